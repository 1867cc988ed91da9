// Shared inside the transport module.
#pragma once

#include <stdarg.h>

#include "wv/comm.h"

namespace wv::comm
{

// The kinds other modules brought (comm_kind_register).
const comm_kind_tab *kind_tab(uint32_t kind);

// err_code and a formatted err_text of at most 511 characters.
void set_error(comm_port *port, uint32_t code, const char *fmt, ...) WV_PRINTF(3, 4);

// The socket operation table of kind 0 and of kind 6.
extern const vio_ops socket_ops;
extern const vio_ops unix_ops;

} // namespace wv::comm

namespace wv::ipc
{
// The local IPC kind's table, used unless a host registered one.
const comm_kind_tab *kind();
} // namespace wv::ipc

namespace wv::rdma
{
// The RDMA kind's table, used unless a host registered one.
const comm_kind_tab *kind();
} // namespace wv::rdma
