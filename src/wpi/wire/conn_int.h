// The connection's routines that the login, the round trip, the statement
// code and the exchanges share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wpi/core/conn.h"
#include "wpi/core/conn_nls.h"
#include "wpi/core/msgbuf.h"
#include "wv/os_mutex.h"
#include "wv/wv_svc_conf.h"

struct wpi_con;
struct wpi_key_info;
struct con_svr_info;
typedef struct comm_port comm_port;

// Zeroes memory the compiler may not drop: secrets.
void wpi_wipe(void *p, size_t n);
void wpi_wipe_key_secrets(wpi_key_info *key);

// ---- Record -----------------------------------------------------------------------

void wpi_init_key_info(wpi_key_info *key);
// A server block without a port, null when memory is short. Its key is
// unset: the maker runs wpi_init_key_info before the block is reachable.
con_svr_info *wpi_alloc_con_svr_info(void);
// Wipes the key's secrets and frees the block.
void wpi_free_svr_block(con_svr_info *block);
uint8_t wpi_key_info_is_equ(const wpi_key_info *a, const wpi_key_info *b);
// The session part of wpi_init_con: 0, or -1 with WPI_ERR_INTERNAL on the environment
// when the exchange mutex cannot be made.
int32_t wpi_init_con_session(wpi_con *con);
void wpi_deinit_con_session(wpi_con *con);
void wpi_init_con_cnvt_info(wpi_con *con);
void wpi_reset_con(wpi_con *con);
void wpi_free_con_svr(wpi_con *con, int32_t keep_primary);

// Null when memory is short; the caller records WPI_ERR_OUT_OF_MEMORY.
msgbuf *wpi_alloc_con_msgbuf(wpi_con *con);
int32_t wpi_release_con_msgbuf(wpi_con *con, msgbuf *buf);
void wpi_deinit_msgbuf(msgbuf *buf);
void wpi_free_msgbuf_all(msgbuf *buf);

// Always 0; a task that cannot be queued makes the next wpi_deal_sync_tsks
// answer 0 (the round trip's WPI_ERR_RW_INCONSISTENT).
int32_t wpi_add_one_sync_tsk(wpi_con *con, uint8_t kind, uint8_t svr_sel, uint64_t generation,
                             const char *sql);
// 1 when the queue is empty or fully replayed, 0 when a replay failed or a
// task was lost. A task the other server refused again is dropped: replaying
// it cannot help, and the 0 it gives reports the pair as apart.
uint8_t wpi_deal_sync_tsks(wpi_con *con, wpi_sync_replay_fn replay);
void wpi_destroy_all_sync_tsk(wpi_con *con);
void wpi_destroy_all_sync_tsk_low(wpi_con *con);

void wpi_set_con_login(wpi_con *con);
void wpi_set_con_logout(wpi_con *con);
// 70000, or WPI_ERR_OUT_OF_MEMORY.
int32_t wpi_extend_con_svr_opt(wpi_con *con, uint32_t size);

// ---- Connection-side routines ---------------------------------------------------------

void wpi_init_svc_conf(wpi_con *con);
void wpi_set_svc_conf(const conf_svc_node *service, wpi_con *con);
void wpi_reset_svc_conf(wpi_con *con);
// Remembers the connection's current value of one setting (a bit of
// wpi_app_setting) as the application's, after an attribute set it.
void wpi_keep_app_setting(wpi_con *con, uint32_t setting);
void wpi_init_comm_port_low(comm_port *port, wpi_con *con);
// 1 with a new port on the block svr_selector names; 0 when the block has
// none (no memory) or there is no such block.
int32_t wpi_init_comm_port(wpi_con *con);
void wpi_deinit_comm_port(wpi_con *con, con_svr_info *block);
void wpi_clear_con_port(wpi_con *con);
void wpi_clear_rw_run_info(wpi_con *con);
// Disconnects and frees the standby block, if any (its pointer cleared first).
void wpi_free_standby_block(wpi_con *con);
// The spin lock of the connection's block and port pointers; held briefly,
// never while a round trip's exchange could need it.
void wpi_ports_lock(wpi_con *con);
void wpi_ports_unlock(wpi_con *con);
int32_t wpi_get_host_name(char *buffer, size_t size);
int32_t wpi_init_rw_lock(os_rwlock *lock);
int32_t wpi_deinit_rw_lock(os_rwlock *lock);
int32_t wpi_rw_lock_r(os_rwlock *lock);
// wpi_rw_unlock_r is the module's (wpi_mdl.h).
int32_t wpi_rw_lock_w(os_rwlock *lock);
int32_t wpi_rw_unlock_w(os_rwlock *lock);
