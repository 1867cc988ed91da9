// Positioned changes and bulk operations: ordinary INSERT, UPDATE and DELETE
// texts generated from the result's table and columns, run one row at a
// time on a second statement of the connection with the application's
// bound row buffers as parameters.
//
// The texts never take their shape from data: schema, table and column
// names are quoted identifiers, and the cursor name is written bare only
// when it is a plain identifier. A text is sized from its names and is
// prepared again only when it differs from the previous row's.
#include "wpi/stmt/set_pos.h"

#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/desc.h"
#include "wpi/core/diag.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/fetch.h"
#include "wpi/stmt/put_data.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/wpi.h"
#include "wv/wpi_desc.h"

namespace
{

constexpr int64_t kIgnore = -6;
constexpr int32_t kNeedData = 99;
constexpr int16_t kRowSkipped = 1; // also deleted, and fetched by bookmark
constexpr int16_t kRowUpdated = 2;
constexpr int16_t kRowAdded = 4;
constexpr int16_t kRowError = 5;

// The length of every bookmark parameter: a ROWID holds zero bytes, so its
// length is given, never measured. Only ever read.
int64_t g_bookmark_len = WPI_BOOKMARK_LEN;

int16_t fail(wpi_stmt *stmt, int32_t code)
{
    wpi_stmt_add_err(stmt, code);
    return WSQL_ERROR;
}

void set_status(wpi_stmt *stmt, int64_t row, int16_t status)
{
    if (stmt->ird.array_status != nullptr)
        stmt->ird.array_status[row] = static_cast<uint16_t>(status);
}

bool skipped(const wpi_stmt *stmt, int64_t row)
{
    const uint16_t *ops = stmt->cur_ard->array_status;
    return ops != nullptr && ops[row] == 1;
}

bool plain_ident(const char *name)
{
    if (name[0] == '\0' || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (const char *p = name; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#' || c >= 128;
        if (!ok)
            return false;
    }
    return true;
}

// The address of row `row` of an application record, bind offset applied.
struct RowAddr {
    void *data = nullptr;
    int64_t *ind = nullptr;
    int64_t *oct = nullptr;
    int64_t *second = nullptr;
};

RowAddr row_addr(const wpi_desc *ard, const ad_rec *rec, int64_t row)
{
    RowAddr a;
    const int64_t off = ard->bind_offset != nullptr ? *ard->bind_offset : 0;
    wpi_get_nth_row_ad_data_ptr(rec, ard->bind_type, ard->ind_bind_type, row, off, &a.data, nullptr,
                                &a.ind, &a.oct, &a.second);
    // A fixed-size type is bound with any buffer length (0 often): its
    // column-wise elements lie one type size apart, as the fetch fills them.
    const int16_t ctype = rec->dtype.concise_type;
    if (ard->bind_type == 0 && rec->data_ptr != nullptr && wpi_ctype_is_fix_len(ctype) != 0 &&
        wpi_get_fix_ctype_len(ctype) > 0)
        a.data = static_cast<char *>(rec->data_ptr) + off + row * wpi_get_fix_ctype_len(ctype);
    return a;
}

// The bookmark element of row `row`: null when the bookmark is not bound or
// its element cannot hold the 12 bytes the fill writes.
const uint8_t *bookmark_at(const wpi_desc *ard, int64_t row)
{
    const bookmark_rec &b = ard->bookmark;
    if (b.bound == 0 || b.buffer == nullptr || b.buffer_len < WPI_BOOKMARK_LEN)
        return nullptr;
    const int64_t off = ard->bind_offset != nullptr ? *ard->bind_offset : 0;
    const int64_t stride = ard->bind_type != 0 ? ard->bind_type : b.buffer_len;
    return static_cast<const uint8_t *>(b.buffer) + off + row * stride;
}

// Prepares the internal statement's parameter buffers for one row: record k
// is the ARD record of the k-th chosen column addressed at that row, and in
// bookmark mode a last record carries the row's bookmark as the ROWID.
int32_t copy_desc_for_bulk_op(const wpi_stmt *stmt, int32_t mode, int32_t op, wpi_stmt *inner,
                              const std::vector<uint16_t> &cols, int64_t row)
{
    const wpi_desc *ard = stmt->cur_ard;
    wpi_desc *apd = inner->cur_apd;
    const bool by_bookmark = mode == WPI_BULK_BOOKMARK && op != WPI_BULK_INSERT;
    const uint32_t n = static_cast<uint32_t>(cols.size()) + (by_bookmark ? 1 : 0);
    wpi_reset_desc(apd);
    int32_t r = wpi_set_desc_count(apd, n);
    if (r < 0)
        return r;
    // The rows are addressed here: the internal statement runs one row.
    apd->array_size = 1;
    apd->bind_type = 0;
    apd->ind_bind_type = 0;
    apd->bind_offset = nullptr;
    for (size_t k = 0; k < cols.size(); ++k) {
        const ad_rec *src = wpi_ad_rec(ard, cols[k]);
        ad_rec *dst = wpi_ad_rec(apd, static_cast<uint32_t>(k + 1));
        const RowAddr a = row_addr(ard, src, row);
        dst->bound = 1;
        dst->dtype = src->dtype;
        dst->zone = src->zone;
        dst->text_code = src->text_code;
        dst->obj_desc = src->obj_desc;
        dst->data_ptr = a.data;
        dst->ind_ptr = a.ind;
        dst->oct_len_ptr = a.oct;
        dst->ret_len_ptr = a.second;
        for (int f = 0; f < 2; ++f) {
            const char *text = f == 0 ? src->fmt : src->fmt2;
            char *to = f == 0 ? dst->fmt : dst->fmt2;
            wpi_dtfmt *c = f == 0 ? &dst->fmt_c : &dst->fmt2_c;
            if (text[0] != '\0') {
                memcpy(to, text, WPI_AD_FMT_SIZE);
                if (wpi_parse_dtfmt(to, c, stmt->con->num_chars[0]) < 0)
                    to[0] = '\0';
            }
        }
    }
    if (by_bookmark) {
        ad_rec *dst = wpi_ad_rec(apd, n);
        wpi_set_ad_rec_type_info(dst, WSQL_C_BINARY);
        dst->bound = 1;
        dst->data_ptr = const_cast<uint8_t *>(bookmark_at(ard, row));
        dst->dtype.octet_length = WPI_BOOKMARK_LEN;
        dst->oct_len_ptr = &g_bookmark_len;
        dst->ind_ptr = nullptr;
        wpi_init_zone_info(&dst->zone, stmt->con);
    }
    return WPI_CODE_OK;
}

// One statement for all rows of one call; freed at the end unless paused.
struct Run {
    wpi_stmt *stmt;
    wpi_bulk_op op;
};

bool alloc_inner(wpi_stmt *stmt, wpi_stmt **inner)
{
    wpi_con *con = stmt->con;
    dhstmt h = nullptr;
    if (wpi_alloc_stmt_inner(con, &h) != WSQL_SUCCESS) {
        wpi_copy_diag_info(&con->diag, &stmt->diag);
        return false;
    }
    *inner = static_cast<wpi_stmt *>(h);
    return true;
}

void free_inner(wpi_stmt *inner)
{
    if (inner != nullptr)
        wpi_free_stmt_inner(inner, 0);
}

// The rowset offset the positioned statements read, 0-based in the rowset.
void set_rowset_off(wpi_stmt *stmt, int64_t off)
{
    if (stmt->cursor != nullptr)
        stmt->cursor->rowset_off = off;
}

int64_t rowset_off(const wpi_stmt *stmt)
{
    return stmt->cursor != nullptr ? stmt->cursor->rowset_off : 0;
}

// Runs one row: 0 or 1 done, 99 paused, else failed (status 5 set here).
int32_t run_row(wpi_stmt *stmt, wpi_bulk_op &b)
{
    const int64_t row = b.row;
    const int32_t op = b.op;
    std::vector<uint16_t> cols;
    std::string sql = wpi_bulk_sql(stmt, op, b.mode, b.schema.c_str(), b.table.c_str(), row, &cols);
    if (b.mode == WPI_BULK_BOOKMARK && op != WPI_BULK_INSERT &&
        bookmark_at(stmt->cur_ard, row) == nullptr) {
        wpi_stmt_add_err(b.inner, WPI_ERR_INVALID_DATA_BUFFER);
        return WSQL_ERROR;
    }
    wpi_stmt *inner = b.inner;
    // Each row's records are its own; the statement's are not the call's.
    wpi_diag_clear(&inner->diag);
    if (sql != b.last_sql) {
        b.last_sql.clear();
        int32_t r = wpi_prepare_inner(inner, sql.c_str(), 0);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return WSQL_ERROR;
        b.last_sql = sql;
    }
    // The values of encrypted columns go encrypted: the server describes
    // their markers so, whichever record holds the value.
    if (copy_desc_for_bulk_op(stmt, b.mode, op, inner, cols, row) < 0) {
        wpi_stmt_add_err(inner, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    if (b.mode == WPI_BULK_BOOKMARK && op != WPI_BULK_INSERT && stmt->con->msg_version < 9 &&
        inner->ipd.count != 0) {
        // Old servers describe the ROWID marker vaguely: it is a ROWID.
        ipd_rec *last = wpi_ipd_rec(&inner->ipd, inner->ipd.count);
        last->col.dtype.type = 28;
        last->col.dtype.length = WPI_BOOKMARK_LEN;
        last->col.dtype.scale = 0;
        wpi_dtype_2_desc_type(&last->col.dtype, &last->dtype_fields, stmt->con->dec2doub,
                              stmt->con->vchr_mxsz);
    }
    if (op != WPI_BULK_INSERT)
        set_rowset_off(stmt, row);
    return wpi_exec_low(inner);
}

void row_done(wpi_stmt *stmt, wpi_bulk_op &b, int32_t r)
{
    if (r == WSQL_SUCCESS || r == WSQL_SUCCESS_WITH_INFO) {
        set_status(stmt, b.row,
                   b.op == WPI_BULK_INSERT   ? kRowAdded
                   : b.op == WPI_BULK_UPDATE ? kRowUpdated
                                             : kRowSkipped);
        b.done++;
        b.last_result = r;
    } else {
        set_status(stmt, b.row, kRowError);
        b.not_failed--;
        b.failed = true;
    }
}

uint16_t func_code(const wpi_bulk_op &b)
{
    if (b.op == WPI_BULK_INSERT)
        return 2;
    if (b.op == WPI_BULK_UPDATE)
        return b.mode == WPI_BULK_POSITIONED ? 44 : 4;
    return b.mode == WPI_BULK_POSITIONED ? 43 : 3;
}

// The end of an operation: counts, statuses, the restored rowset offset.
int32_t finish(wpi_stmt *stmt, wpi_bulk_op &b)
{
    if (stmt->ird.rows_processed != nullptr)
        *stmt->ird.rows_processed = b.done;
    stmt->diag.row_count = b.not_failed;
    stmt->diag.func_code = func_code(b);
    if (b.op != WPI_BULK_INSERT)
        set_rowset_off(stmt, b.saved_off);
    free_inner(b.inner);
    b.inner = nullptr;
    if (b.failed) {
        wpi_stmt_add_err(stmt, WPI_ERR_ROW_ERROR);
        return b.not_failed > 0 ? WSQL_SUCCESS_WITH_INFO : WSQL_ERROR;
    }
    return b.last_result;
}

// The rows from b.row on; pauses (keeping the state on the statement) when
// a row waits for data at execution.
int32_t run_rows(wpi_stmt *stmt, wpi_bulk_op &b)
{
    while (b.rows_left > 0) {
        if (skipped(stmt, b.row)) {
            set_status(stmt, b.row, kRowSkipped);
            b.not_failed--;
        } else {
            int32_t r = run_row(stmt, b);
            if (r == kNeedData && b.op != WPI_BULK_DELETE) {
                // Data at execution: the put-data calls continue from here.
                wpi_free_bulk_op(stmt);
                stmt->bulk = new wpi_bulk_op(b);
                return kNeedData;
            }
            row_done(stmt, b, r);
        }
        b.row++;
        b.rows_left--;
    }
    return finish(stmt, b);
}

int32_t bulk(wpi_stmt *stmt, int32_t op, int32_t mode, const char *schema, const char *table,
             int64_t first, int64_t count)
{
    wpi_bulk_op b;
    b.mode = static_cast<int16_t>(mode);
    b.op = static_cast<int16_t>(op);
    b.inner = nullptr;
    b.schema = schema;
    b.table = table;
    b.rows_left = count;
    b.row = first;
    b.saved_off = op == WPI_BULK_INSERT ? -1 : rowset_off(stmt);
    b.done = 0;
    b.not_failed = count;
    b.failed = false;
    b.last_result = WSQL_SUCCESS;
    if (!alloc_inner(stmt, &b.inner))
        return WSQL_ERROR;
    return run_rows(stmt, b);
}

int32_t table_of(const wpi_stmt *stmt, char *schema, char *table)
{
    return wpi_get_table_info(stmt, schema, WPI_DESC_NAME_SIZE, table, WPI_DESC_NAME_SIZE);
}

int16_t set_pos(wpi_stmt *stmt, uint64_t row, uint16_t op)
{
    // A paused operation is finished through the put-data calls first.
    if (stmt->bulk != nullptr)
        return fail(stmt, WPI_ERR_FUNCTION_SEQUENCE);
    if (stmt->cursor_open != 1 || stmt->cursor == nullptr)
        return fail(stmt, WPI_ERR_CURSOR_STATE);
    const uint64_t array = static_cast<uint64_t>(stmt->cur_ard->array_size);
    // Every operation addresses the bound row buffers; an insert of row n
    // reads row n - 1 of them, so it is held to the array as well.
    if (row > array || (op != 4 && row > static_cast<uint64_t>(stmt->cursor->rowset_size)))
        return fail(stmt, WPI_ERR_ROW_RANGE);
    if (op >= 2 && op <= 4 && stmt->rs_updatable == 0)
        return fail(stmt, WPI_ERR_RESULT_READONLY);
    if (stmt->attrs.cursor_type == 0)
        return fail(stmt, WPI_ERR_CURSOR_TYPE);
    if ((op == 2 || op == 3) && stmt->attrs.concurrency == 1)
        return fail(stmt, WPI_ERR_CONCURRENCY);
    char schema[WPI_DESC_NAME_SIZE], table[WPI_DESC_NAME_SIZE];
    if (table_of(stmt, schema, table) < 0)
        return fail(stmt, WPI_ERR_GENERAL);
    const int64_t first = row == 0 ? 0 : static_cast<int64_t>(row) - 1;
    const int64_t count = row == 0 ? static_cast<int64_t>(array) : 1;
    switch (op) {
    case 0:
        if (row == 0)
            return fail(stmt, WPI_ERR_INVALID_OPERATION);
        wpi_reset_desc_ids_for_fetch(&stmt->ird);
        set_rowset_off(stmt, first);
        return WSQL_SUCCESS;
    case 1:
        return fail(stmt, WPI_ERR_NOT_SUPPORTED);
    case 2:
        return static_cast<int16_t>(
            bulk(stmt, WPI_BULK_UPDATE, WPI_BULK_POSITIONED, schema, table, first, count));
    case 3:
        return static_cast<int16_t>(
            bulk(stmt, WPI_BULK_DELETE, WPI_BULK_POSITIONED, schema, table, first, count));
    case 4:
        return static_cast<int16_t>(
            bulk(stmt, WPI_BULK_INSERT, WPI_BULK_POSITIONED, schema, table, first, count));
    default:
        return fail(stmt, WPI_ERR_INVALID_OPERATION);
    }
}

int16_t fetch_by_bookmark(wpi_stmt *stmt)
{
    const wpi_desc *ard = stmt->cur_ard;
    const int64_t n = ard->array_size;
    int64_t fetched = 0;
    bool any_failed = false;
    for (int64_t i = 0; i < n; ++i) {
        if (skipped(stmt, i)) {
            set_status(stmt, i, kRowSkipped);
            continue;
        }
        const uint8_t *bm = bookmark_at(ard, i);
        int32_t r = WSQL_ERROR;
        if (bm == nullptr) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_DATA_BUFFER);
        } else {
            // The fill writes statuses of its own; the row's is set after it.
            uint8_t id[WPI_BOOKMARK_LEN];
            memcpy(id, bm, sizeof id);
            r = wpi_fetch_bookmark(stmt, id, i, 1);
        }
        if (r == WSQL_SUCCESS || r == WSQL_SUCCESS_WITH_INFO) {
            set_status(stmt, i, kRowSkipped);
            fetched++;
        } else {
            set_status(stmt, i, kRowError);
            any_failed = true;
        }
    }
    if (stmt->ird.rows_processed != nullptr)
        *stmt->ird.rows_processed = fetched;
    if (!any_failed)
        return WSQL_SUCCESS;
    return fetched > 0 ? WSQL_SUCCESS_WITH_INFO : WSQL_ERROR;
}

int16_t bulk_operation(wpi_stmt *stmt, uint16_t op)
{
    if (op < 4 || op > 7)
        return fail(stmt, WPI_ERR_INVALID_OPERATION);
    if (stmt->bulk != nullptr)
        return fail(stmt, WPI_ERR_FUNCTION_SEQUENCE);
    if (stmt->cursor_open != 1 || stmt->cursor == nullptr)
        return fail(stmt, WPI_ERR_CURSOR_STATE);
    if (stmt->rs_updatable == 0 && op != 7)
        return fail(stmt, WPI_ERR_RESULT_READONLY);
    if (op == 7)
        return fetch_by_bookmark(stmt);
    char schema[WPI_DESC_NAME_SIZE], table[WPI_DESC_NAME_SIZE];
    if (table_of(stmt, schema, table) < 0)
        return fail(stmt, WPI_ERR_GENERAL);
    const int32_t kind = op == 4 ? WPI_BULK_INSERT : op == 5 ? WPI_BULK_UPDATE : WPI_BULK_DELETE;
    return static_cast<int16_t>(
        bulk(stmt, kind, WPI_BULK_BOOKMARK, schema, table, 0, stmt->cur_ard->array_size));
}

} // namespace

std::string wpi_quote_ident(const char *name)
{
    std::string out;
    out.reserve(strlen(name) + 2);
    out += '"';
    for (const char *p = name; *p != '\0'; ++p) {
        if (*p == '"')
            out += '"';
        out += *p;
    }
    out += '"';
    return out;
}

std::string wpi_cursor_ident(const char *name)
{
    return plain_ident(name) ? std::string(name) : wpi_quote_ident(name);
}

std::string wpi_bulk_sql(const wpi_stmt *stmt, int32_t op, int32_t mode, const char *schema,
                         const char *table, int64_t row, std::vector<uint16_t> *cols)
{
    cols->clear();
    const std::string target = wpi_quote_ident(schema) + "." + wpi_quote_ident(table);
    std::string sql;
    if (op == WPI_BULK_DELETE) {
        sql = "DELETE FROM " + target;
    } else {
        const wpi_desc *ard = stmt->cur_ard;
        const uint32_t n = stmt->ird.count < ard->count ? stmt->ird.count : ard->count;
        std::string names, marks;
        for (uint32_t j = 1; j <= n; ++j) {
            const ad_rec *a = wpi_ad_rec(ard, j);
            const ird_rec *c = wpi_ird_rec(&stmt->ird, j);
            if (a->bound != 1 || c->auto_incr == 1)
                continue;
            const RowAddr at = row_addr(ard, a, row);
            if (at.ind != nullptr && *at.ind == kIgnore)
                continue;
            const std::string q = wpi_quote_ident(c->col.name);
            if (op == WPI_BULK_INSERT) {
                names += cols->empty() ? q : " ," + q;
                marks += cols->empty() ? "?" : ", ?";
            } else {
                names += (cols->empty() ? "" : ", ") + q + " = ?";
            }
            cols->push_back(static_cast<uint16_t>(j));
        }
        if (op == WPI_BULK_INSERT)
            return "INSERT INTO " + target + " (" + names + ") VALUES(" + marks + ")";
        sql = "UPDATE " + target + " SET " + names;
    }
    if (mode == WPI_BULK_POSITIONED)
        sql += " WHERE CURRENT OF " + wpi_cursor_ident(stmt->cursor_name[0]);
    else
        sql += " WHERE ROWID=?";
    return sql;
}

int32_t wpi_resume_exec_bulk_op(wpi_stmt *stmt, int32_t result)
{
    wpi_bulk_op *saved = stmt->bulk;
    if (saved == nullptr)
        return WSQL_ERROR;
    wpi_bulk_op b = *saved;
    delete saved;
    stmt->bulk = nullptr;
    row_done(stmt, b, result);
    b.row++;
    b.rows_left--;
    return run_rows(stmt, b);
}

void wpi_free_bulk_op(wpi_stmt *stmt)
{
    // The internal statement stays the connection's; it goes with it.
    delete stmt->bulk;
    stmt->bulk = nullptr;
}

void wpi_end_bulk_op(wpi_stmt *stmt)
{
    if (stmt->bulk == nullptr)
        return;
    free_inner(stmt->bulk->inner);
    wpi_free_bulk_op(stmt);
}

// ---- The pause for data at execution ------------------------------------------------------

namespace
{

// The paused row's exchange is over (its execute sent, or the exchange
// failed): the row's records go to the statement, the operation resumes,
// and a next row that wants data is handed out at once.
int32_t row_exchange_done(wpi_stmt *stmt, int32_t result, void **value)
{
    for (;;) {
        wpi_stmt *inner = stmt->bulk->inner;
        if (inner->diag.rec_count != 0)
            wpi_copy_diag_info(&inner->diag, &stmt->diag);
        int32_t r = wpi_resume_exec_bulk_op(stmt, result);
        if (r != kNeedData)
            return r;
        r = wpi_param_data_low(stmt->bulk->inner, value);
        if (r == kNeedData)
            return r;
        // The next row's exchange failed before it began: that is the
        // row's result, and the operation goes on.
        result = r;
    }
}

bool exchange_going(const wpi_stmt *inner)
{
    const dyn_info *d = inner->dyn;
    return d != nullptr && d->active == 1 && d->error == 0;
}

} // namespace

int32_t wpi_bulk_param_data(wpi_stmt *stmt, void **value)
{
    wpi_diag_clear(&stmt->diag);
    wpi_stmt *inner = stmt->bulk->inner;
    wpi_diag_clear(&inner->diag);
    // A put-data call that failed ended the row's exchange: the row failed.
    if (!exchange_going(inner))
        return row_exchange_done(stmt, WSQL_ERROR, value);
    const int32_t r = wpi_param_data_low(inner, value);
    if (r == kNeedData)
        return r;
    return row_exchange_done(stmt, r, value);
}

int32_t wpi_bulk_put_data(wpi_stmt *stmt, const void *data, int64_t len)
{
    wpi_diag_clear(&stmt->diag);
    wpi_stmt *inner = stmt->bulk->inner;
    wpi_diag_clear(&inner->diag);
    const int32_t r = wpi_put_data_low(inner, data, len);
    if (inner->diag.rec_count != 0)
        wpi_copy_diag_info(&inner->diag, &stmt->diag);
    return r;
}

WV_EXPORT int16_t wpi_set_pos(dhstmt h, uint64_t row, uint16_t op, uint16_t lock)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_set_pos", h,
        wpi_args(row, wpi_arg::named(op, wpi_trc_get_setpos_op),
                 wpi_arg::named(lock, wpi_trc_get_setpos_locktype)),
        [&](wpi_stmt *stmt) -> int16_t { return set_pos(stmt, row, op); });
}

WV_EXPORT int16_t wpi_bulk_operation(dhstmt h, uint16_t op)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_bulk_operation", h, wpi_args(wpi_arg::named(op, wpi_trc_get_bulk_op)),
        [&](wpi_stmt *stmt) -> int16_t { return bulk_operation(stmt, op); });
}
