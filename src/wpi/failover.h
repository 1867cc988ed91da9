// Fail-over and statement rebuild: a connection that lost its server, or was
// told to go elsewhere, logs in again over its address list (or at the
// listed address a redirect names) and, after a redirect, gets its
// statements back on the new server; and the cursor-name request the
// rebuild sends.
#pragma once

#include <stdint.h>

struct wpi_con;
struct wpi_stmt;
struct msgbuf;

#define WPI_CODE_SWITCHED 70015

// The move over the address list, run without the exchange mutex (or inside
// a redirect, which holds it): WPI_ERR_SWITCHED when the connection is logged in to a
// server again, WPI_ERR_SWITCH_FAILED when not (the connection then disconnected).
int32_t wpi_comm_switch(wpi_con *con);
// Runs with the exchange mutex held: 70000 when no redirect is due, 70015
// after a redirect whose statements were rebuilt, else a negative code.
int32_t wpi_redirect_con_if_necessary(wpi_con *con);

// 70000, or WPI_ERR_NET when a rebuild met a lost connection (WPI_ERR_OUT_OF_MEMORY when no
// buffer could be had for it).
int32_t wpi_rebuild_stmt(wpi_con *con);
int32_t wpi_rebuild_stmt_low(wpi_con *con, wpi_stmt *stmt, msgbuf *buf);
int32_t wpi_realloc_stmt(wpi_con *con, wpi_stmt *stmt, msgbuf *buf);
int32_t wpi_rebuild_curname(wpi_con *con, wpi_stmt *stmt, msgbuf *buf);
uint8_t wpi_stmt_cur_is_def(const wpi_stmt *stmt);
int32_t wpi_notify_free_stmt(wpi_con *con, wpi_stmt *stmt, msgbuf *buf);
int32_t wpi_prepare_for_rebuild_stmt(wpi_stmt *stmt, msgbuf *buf);
// True on the thread that walks a connection's statements for a rebuild
// with the connection mutex held: readers it calls must not take it again.
bool wpi_rebuild_holds_con_mutex(void);

// Command 27: the cursor name (len bytes, not terminated) converted to the
// server's code page, a NUL and the i32 value. 0, WPI_ERR_UTF_INCOMPLETE or
// WPI_ERR_STRING_INCOMPLETE when the name does not convert, WPI_ERR_OUT_OF_MEMORY when no
// conversion buffer can be had; no diagnostic record (the callers add it).
int32_t wpi_req_set_cur_name(msgbuf *buf, wpi_stmt *stmt, const char *name, int32_t len,
                             int32_t value);

// The index of the entry of the connection's address list equal to host
// (ignoring case) and port, or -1. A server may only send the client to an
// address the application configured.
int32_t wpi_con_listed_addr(const wpi_con *con, const char *host, uint16_t port);
// A "host:port" text (split at its last ':') naming a listed address: its
// index, or -1 for anything else (no colon, a port outside 1-65,534, a host
// over 64 characters, an address not listed).
int32_t wpi_con_listed_target(const wpi_con *con, const char *text, uint32_t len);

// Test hook, not exported: called with every wait between attempts (in
// milliseconds) before the thread sleeps it; null stops recording.
typedef void (*wpi_switch_sleep_fn)(void *arg, int64_t ms);
void wpi_set_switch_sleep_recorder(wpi_switch_sleep_fn fn, void *arg);
