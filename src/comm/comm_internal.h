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

// The hosts a connect tries into tries (their count): the host itself, or a
// link-local IPv6 address without a zone with the matching zone of the list,
// else with each zone id of the list (zone[t] naming it, *by_zone set).
int connect_tries(const char *host, comm_zid_adapt *zids, char (*tries)[COMM_ZID_SIZE],
                  char (*zone)[COMM_ZID_SIZE], bool *by_zone);

// Closes a stream that can no longer be trusted (part of a message left or
// arrived), keeping the error that ended it for the layers above.
void close_stream(comm_port *port);

// A joinable thread of the OS layer (os_thread_create_2_ex under name),
// registered with the thread registry as reg_name with its description
// while body runs.
struct CommThread {
    uint64_t id = 0;
    bool started = false;
};
bool thread_start(CommThread *t, const char *name, const char *reg_name, const char *desc,
                  void (*body)(void *), void *arg);
// Waits for the thread's end; nothing when it was not started.
void thread_wait(CommThread *t);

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

// Test seam: false silences what the transport writes on the standard output
// and error (its notes of each connection, listener and failure), for a
// program that makes connections by the thousand; the event log keeps its
// lines. True, as every process starts, writes them.
void set_console(bool on);
} // namespace wv::rdma
