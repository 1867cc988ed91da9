// The bodies of the statement, descriptor, LOB-locator and BFILE handle
// calls, and the connection's walks over its child handles.
#pragma once

#include <stdint.h>

#include "wv/wpi.h"

struct wpi_con;
struct wpi_stmt;
struct wpi_desc;
struct msgbuf;

wpi_stmt *wpi_alloc_stmt_low(wpi_con *con);
int16_t wpi_alloc_stmt_inner(dhcon con, dhstmt *out);
// Body of the free after the handle check: pooling 0 frees without pooling.
int16_t wpi_free_stmt_inner(wpi_stmt *stmt, int32_t pooling);
int32_t wpi_free_svr_stmt(wpi_stmt *stmt, int32_t selector);
int32_t wpi_free_svr_stmt_low(wpi_con *con, int32_t selector, wpi_stmt *stmt, msgbuf *buf,
                              int32_t switch_allowed);
int32_t wpi_con_svr_free_stmt(wpi_stmt *stmt, msgbuf *buf);
int32_t wpi_con_svr_alloc_stmt(wpi_stmt *stmt, msgbuf *buf, int32_t *code);

int16_t wpi_alloc_desc_inner(dhcon con, dhdesc *out);
int16_t wpi_free_desc_inner(dhdesc desc);
void wpi_release_desc_u(wpi_desc *desc);

// Clears the usable flag of every statement and frees the pooled ones.
void wpi_unable_stmts(wpi_con *con);
// After a rollback (1) with the cursor-rollback behaviour 1: every cursor of
// the connection is closed.
void wpi_set_after_commit_rollback(wpi_con *con, int32_t rollback);

// The session isolation request (command 52) and its exchange on both
// servers of a read-write pair: the reply's result, or -1 with a record.
int32_t wpi_req_sessiso(msgbuf *buf, int32_t level);
int32_t wpi_set_con_iso(wpi_con *con, int32_t level);
