// The statement exchanges: prepare (command 5) and its descriptor records,
// execute, fetch, more results and explain, and the statement logic around
// them. The walks over their reply layouts are in reply_walk.h.
#pragma once

#include <stdint.h>

#include <string_view>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/reply_walk.h"
#include "wpi/wire/xchg.h"

struct wpi_con;
struct wpi_stmt;
struct wpi_desc;
struct ipd_rec;

// A statement's parameter by number and the records it is read from: the
// IPD record the server's description put it in (the field-encryption pair
// for an encrypted one, each kind numbered from 1 in number order), and the
// record of its value: a constant the rewrite took out of the text in the
// field-encryption APD, by its place among the constants; any marker the
// text had in the current APD, by its place among the text's own markers,
// whether or not its column is encrypted.
struct wpi_param_ref {
    uint32_t number;
    bool fe;       // encrypted: the IPD record is of the field-encryption pair
    bool constant; // a constant of the rewrite
    ipd_rec *ir;   // null when the description holds no record for it
    uint32_t ipd_no;
    const wpi_desc *apd;
    uint32_t apd_no;
};

// Where a walk over a statement's parameters stands: all 0 before the
// first; plain and enc count the IPD records of each pair so far, total is
// the statement's parameter count, taken at the first step.
struct wpi_param_walk {
    uint32_t number, plain, enc, own, consts, total;
};

// The walk's next parameter into *out: false past the statement's last.
bool wpi_param_next(const wpi_stmt *stmt, wpi_param_walk *w, wpi_param_ref *out);
// Parameter number (from 1) into *out: false when the statement has none
// of that number.
bool wpi_param_at(const wpi_stmt *stmt, uint32_t number, wpi_param_ref *out);
// The parameter whose value record is number no of its kind (constant: of
// the rewrite's constants, else of the text's own markers): false when
// there is none.
bool wpi_param_bound_as(const wpi_stmt *stmt, uint32_t no, bool constant, wpi_param_ref *out);

// ---- Prepare -------------------------------------------------------------------------

// 0, or -1 after a record on the statement.
int32_t wpi_req_prepare(wpi_stmt *stmt, msgbuf *buf, const char *sql, int32_t direct);
int32_t wpi_resp_prepare(wpi_stmt *stmt, const msgbuf *buf);
// 0, 1 with a server warning, -1 after a record on the statement.
int32_t wpi_resp_prepare_low(wpi_stmt *stmt, const msgbuf *buf, int32_t *trx_state);
// Stores one walked record into a descriptor's record.
void wpi_fill_ird_rec(wpi_con *con, const wpi_desc_rec_raw &raw, void *rec, int32_t kind);
// The column section at r: count records into the statement's row
// descriptor; 0, or -1 after a record.
int32_t wpi_fill_ird_info(wpi_stmt *stmt, wv::ByteReader &r, uint32_t count);
void wpi_set_ipd_rec_unused(wpi_desc *ipd, uint32_t first);

int32_t wpi_prepare_inner(wpi_stmt *stmt, const char *sql, int32_t deferrable);

// ---- Execute and fetch ---------------------------------------------------------------------

void wpi_set_req_exec_head(msgbuf *buf, wpi_stmt *stmt);
int32_t wpi_req_exec(wpi_stmt *stmt, msgbuf *buf);
int32_t wpi_req_prepare_opt_exec(wpi_stmt *stmt, msgbuf *buf);
// Command 6 or 13 from the statement's add-batch record: the execute
// header, the parameter descriptions, the collected row bytes as they stand
// and their row count. 0, or -1 after a record.
int32_t wpi_req_add_batch_exec_low(wpi_stmt *stmt, msgbuf *buf);
void wpi_req_fetch(wpi_stmt *stmt, int64_t start_row, int64_t rows, msgbuf *buf);
// Command 90 with the parameter descriptions: 0, or -1 after a record.
int32_t wpi_req_pre_exec(msgbuf *buf, wpi_stmt *stmt);
// Command 57: the server frees the statement's temporary LOB data.
void wpi_req_clear_blob(msgbuf *buf, wpi_stmt *stmt);
// The plan request on the primary: 0 or 1 with the server and the
// connection generation it went under, or -1 after a record.
int32_t wpi_generate_pln(wpi_stmt *stmt, int32_t *server, uint64_t *generation);
// The release of the LOB data put for the statement on server under the
// generation of its plan request: the reply's result, -1 after a record
// (WPI_ERR_SWITCHED when the connection was established anew since).
int32_t wpi_clear_svr_blob(wpi_stmt *stmt, int32_t server, uint64_t generation);

// 0, 1 with information, 100, or -1 after a record.
int32_t wpi_resp_exec_low(wpi_stmt *stmt, const msgbuf *buf, int32_t *balance);
int32_t wpi_resp_exec(wpi_stmt *stmt, const msgbuf *buf);
// 0 with rows stored from start_row, 100 at the end (total rows set), -1.
int32_t wpi_resp_fetch(wpi_stmt *stmt, int64_t start_row, const msgbuf *buf, uint32_t *rows);
// A fetch reply of column batches (cursor kinds 1 and 2).
int32_t wpi_resp_fetch_bdta(wpi_stmt *stmt, int64_t start_row, const msgbuf *buf, uint32_t *rows);
int32_t wpi_fetch_data(wpi_stmt *stmt, int64_t first_row, int64_t rows, uint32_t *received);

bool wpi_can_exec_retry(wpi_stmt *stmt, int32_t *count);
int32_t wpi_exec_low(wpi_stmt *stmt);
int32_t wpi_exec_direct_inner(wpi_stmt *stmt, const char *sql, int32_t catalog, int32_t server);

int32_t wpi_close_cursor_low(wpi_stmt *stmt);
// WPI_ERR_CURSOR_STATE when no cursor is open.
int32_t wpi_close_cursor_inner(wpi_stmt *stmt);
int32_t wpi_resp_get_explain(wpi_stmt *stmt, const msgbuf *buf);
int32_t wpi_get_explain_inner(wpi_stmt *stmt);
int32_t wpi_cancel_svr_op(wpi_stmt *stmt);
int32_t wpi_cancel_inner(wpi_stmt *stmt);

// ---- Out values -------------------------------------------------------------------------------
// The out values of the last execute reply in the server's byte form: the
// section as received and one cell per output parameter and request row.
// Delivery into the application's buffers (the conversion to the bound C
// type) reads them through wpi_get_out_value.

#define WPI_OUT_NULL (-2)
#define WPI_OUT_NO_VALUE (-3)

struct wpi_out_vals {
    uint8_t *section;
    uint32_t section_len;
    uint32_t params; // output parameters, in parameter order
    uint32_t rows;   // rows of the request
    uint32_t *off;   // per parameter, then row: data offset in the section
    int32_t *len;    // its length, WPI_OUT_NULL or WPI_OUT_NO_VALUE
    uint32_t *count; // per parameter: the value count as sent (from level 12)
};

void wpi_free_out_values(wpi_stmt *stmt);
// Delivers the kept out values into the application's bound buffers through
// the application parameter descriptor: 0, 1 when some value came with a
// warning, -1 when some value failed (its record names parameter and row)
// or WPI_ERR_PARAM_BIND_TYPE ended the delivery. per_row: the values came with affected
// counts (counts, one per request row).
int32_t wpi_deliver_out_values(wpi_stmt *stmt, bool per_row, const int64_t *counts);
// The value of output parameter out_no (from 1, counting output records
// only) for request row row (from 0): 0 with data and len, or -1 when the
// reply carried no such cell.
int32_t wpi_get_out_value(const wpi_stmt *stmt, uint32_t out_no, uint32_t row, const uint8_t **data,
                          int32_t *len);

// The replay of a session-changing statement on the other server of a
// read-write pair: 0, or -1 when the request could not be sent; what the
// other server refused is queued as a sync task, or with no_queue answered
// as WPI_SYNC_REFUSED.
int32_t wpi_syn_rw_sql(wpi_stmt *stmt, int32_t svr_sel, uint64_t generation, int32_t no_queue);
// The server an execute goes to; -1 after a record.
int32_t stmt_choose_server(wpi_stmt *stmt);
// A prepare on the server of a statement prepared on the client only: the
// prepare reply's result, -1 after a record.
int32_t wpi_reprepare(wpi_stmt *stmt);
// 0, or -1 with WPI_ERR_FUNCTION_SEQUENCE for a statement not prepared at all (a statement
// prepared on the client only is prepared on the server first).
int32_t wpi_check_reprepare(wpi_stmt *stmt);
// Before an execute of a statement prepared on the client only: prepares it
// on the server when its binding needs the server's parameter description.
int32_t wpi_check_whether_to_reprepare(wpi_stmt *stmt);
// For the round trip that moves an execute from the standby to the primary:
// the statement is prepared there first. 70000 or more, or the negative
// code of the failure.
int32_t wpi_msg_reprepare_if_necessary(msgbuf *buf);
// Replays a queued sync task's SQL text on the server it names, through a
// statement of its own: 0 done, WPI_SYNC_REFUSED when the server refused it,
// -1 when it could not be sent.
int32_t wpi_replay_sync_task(wpi_con *con, uint8_t svr_sel, uint64_t generation, const char *sql);

// Column batches of a query reply into the statement's cursor: 0, or -1
// after a record (WPI_ERR_INVALID_MSG damaged items, a row count they do not carry or
// fewer columns than described, WPI_ERR_OUT_OF_MEMORY, WPI_ERR_INVALID_DATA_BUFFER a first item
// that does not unpack, or the item's code).
int32_t wpi_resp_rs_bdta_data(wpi_stmt *stmt, int64_t total, uint32_t rows, const uint8_t *data,
                              uint32_t len);

// The execute of a statement that works on another statement's cursor,
// after the server's 107: 0, 1, or -1 after a record (WPI_ERR_INVALID_MSG when the
// cursor the reply names is not one of the connection's).
int32_t wpi_exec_cursor_stmt(wpi_stmt *stmt, const msgbuf *reply);

// ---- More results ---------------------------------------------------------------------------

void wpi_req_more_result(msgbuf *buf, wpi_stmt *stmt, int16_t value);
// 0, 100 (no further result), -1 after a record.
int32_t wpi_resp_more_result(wpi_stmt *stmt, const msgbuf *buf);
// 0, 1, 100, 101 (streamed out values to hand out), -1.
int32_t wpi_more_results_low(wpi_stmt *stmt, int32_t mode);
