// Statement rebuild after a redirect, and the cursor-name request it sends.
#pragma once

#include <stdint.h>

struct wpi_con;
struct wpi_stmt;
struct msgbuf;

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
