// What the file and the message sources of the network-server module share:
// the record, the name rule, the four tables and the lists.
#pragma once

#include <stdint.h>

#include "wv/netsvr_cfg.h"

namespace wv::netsvr
{

extern nts_cfg_sys_t g_nts;

// The name rule of GLOBAL_STR_CASE_SENSITIVE.
bool name_eq(const char *a, const char *b);
// Whether a host passes the file's rule: "localhost", IPv4 or IPv6 text.
bool host_ok(const char *host);

void svr_id_enter(netsvr_cfg *s);
void svr_id_leave(netsvr_cfg *s);
void svr_name_enter(netsvr_cfg *s);
void svr_name_leave(netsvr_cfg *s);
void usr_id_enter(netusr_cfg *u);
void usr_id_leave(netusr_cfg *u);
void usr_name_enter(netusr_cfg *u);
void usr_name_leave(netusr_cfg *u);

netsvr_cfg *svr_alloc();
netusr_cfg *usr_alloc();
void svr_list_append(netsvr_cfg *s);
void svr_list_unlink(netsvr_cfg *s);
void svr_usr_append(netsvr_cfg *s, netusr_cfg *u);
void svr_usr_unlink(netsvr_cfg *s, netusr_cfg *u);
// A server and its users out of every table, then freed.
void svr_free_whole(netsvr_cfg *s);

} // namespace wv::netsvr
