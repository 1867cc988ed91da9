// The statement side of the constants-to-parameters rewrite, the client-side
// marker count and the quote replacement (the text work is in c2p.h).
#pragma once

#include <stdint.h>

#include "wpi/stmt/c2p.h"

struct wpi_stmt;
struct msgbuf;

// What the statement and its connection give the rewrite.
c2p_settings wpi_stmt_c2p_settings(const wpi_stmt *stmt);
// The session's switch from the login reply: execute-direct without bound
// parameters goes through the rewrite.
bool wpi_stmt_c2p_wanted(const wpi_stmt *stmt);
// Makes the statement's c2p_info, or with reset re-reads its settings and
// empties it: 0 or WPI_ERR_OUT_OF_MEMORY.
int32_t wpi_stmt_c2p(wpi_stmt *stmt, bool reset);
void wpi_stmt_free_c2p(wpi_stmt *stmt);

// Rewrites sql and, unless field encryption binds the values itself, runs it
// as command 91 or 93: the execute's result, or 0xFFFE / 0xFFFF (not
// rewritten, failed) for the caller's plain road; -1 with a record.
int32_t wpi_exec_c2p_opt(wpi_stmt *stmt, const char *sql);
int32_t wpi_req_exec_c2p(wpi_stmt *stmt, msgbuf *buf);
// Whether the last rewritten text holds more than one statement.
bool wpi_c2p_several_stmts(const wpi_stmt *stmt);

// The deferred prepare's count: 0 when the text has no marker character,
// 70000 with the IPD count, described flags and names set, or an error code
// (WPI_ERR_LEXICAL, WPI_ERR_DESC_INDEX, WPI_ERR_INVALID_PARAMETER, WPI_ERR_OUT_OF_MEMORY).
int32_t wpi_get_param_nums_by_parse(wpi_stmt *stmt, const char *sql);
int32_t wpi_get_param_nums_opt(wpi_stmt *stmt, const char *sql);

// The quote replacement of sql into the statement's c2p_info text: 0, or -1
// with one record.
int32_t wpi_sql_quote_replace(wpi_stmt *stmt, const char *sql);
