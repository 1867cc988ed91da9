// The result-set cache on the statement road: entries made from execute
// replies that carry the table trailer, the check of an entry's tables
// against the server (command 71), and the cursor opened on a cached result
// by prepare, execute and execute-direct.
//
// An entry keeps copies of everything it serves (texts, parameter values,
// descriptors, result bytes), so that it outlives the statement and the
// connection that made it; a hit copies out of it again.
#include <string.h>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/rs_cache.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/wire/xchg.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_mem_track.h"

namespace
{

constexpr int16_t kParamOutput = 4;
constexpr int32_t kUtf16Code = 12;
constexpr size_t kTableEntry = 12; // i32 table id, i64 time stamp

void *heap_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

void heap_free(void *p)
{
    di_free(&wpi_mem_mgmt, p);
}

template <class T> T *zeroed()
{
    auto *p = static_cast<T *>(heap_alloc(sizeof(T)));
    if (p != nullptr)
        memset(static_cast<void *>(p), 0, sizeof(T));
    return p;
}

bool at_exec(int64_t len)
{
    return len == -2 || len <= -100;
}

// The owner of an entry's descriptors: they belong to no statement, and a
// copy into them reads no connection setting.
wpi_stmt &node_owner()
{
    static wpi_stmt owner{};
    return owner;
}

// The name and schema of a block, as every key takes them.
struct BlockTexts {
    char name[WPI_RS_NAME_SIZE];
    const char *schema;
};

BlockTexts texts_of(const wpi_con *con)
{
    BlockTexts t{};
    t.schema = "";
    if (con == nullptr || con->svr == nullptr)
        return t;
    const wpi_key_info &k = con->svr->key;
    const size_t n = strnlen(k.instance_name, WPI_RS_NAME_SIZE - 1);
    memcpy(t.name, k.instance_name, n);
    t.name[n] = '\0';
    t.schema = k.schema;
    return t;
}

// The records of src into dst, whose own header (array size, status and
// length pointers, bind type) stays: those belong to whoever bound dst.
// Only those fields are kept aside, not the whole descriptor: a hit copies
// the row descriptor every time.
int32_t copy_records(const wpi_desc *src, wpi_desc *dst, bool ird)
{
    const auto array_size = dst->array_size;
    const auto array_status = dst->array_status;
    const auto bind_offset = dst->bind_offset;
    const auto bind_type = dst->bind_type;
    const auto ind_bind_type = dst->ind_bind_type;
    const auto rows_processed = dst->rows_processed;
    const auto affect_rows = dst->affect_rows;
    const auto bookmark = dst->bookmark;
    int32_t rc = ird ? wpi_copy_ird(src, dst) : wpi_copy_desc_low(src, dst);
    dst->array_size = array_size;
    dst->array_status = array_status;
    dst->bind_offset = bind_offset;
    dst->bind_type = bind_type;
    dst->ind_bind_type = ind_bind_type;
    dst->rows_processed = rows_processed;
    dst->affect_rows = affect_rows;
    dst->bookmark = bookmark;
    return rc;
}

wpi_desc *new_desc(int32_t kind)
{
    auto *d = static_cast<wpi_desc *>(heap_alloc(sizeof(wpi_desc)));
    if (d != nullptr)
        wpi_init_desc(d, &node_owner(), kind);
    return d;
}

// Row 0 of parameter i (from 1) as the application bound it; false
// without both records.
bool bound_value(const wpi_stmt *stmt, uint16_t i, const ad_rec **ad, const ipd_rec **ipd,
                 void **data, int64_t *len)
{
    const wpi_desc *apd = stmt->cur_apd;
    *ad = wpi_ad_rec(apd, i);
    *ipd = wpi_ipd_rec(&stmt->ipd, i);
    if (*ad == nullptr || *ipd == nullptr)
        return false;
    const int64_t off = apd->bind_offset != nullptr ? *apd->bind_offset : 0;
    wpi_get_nth_row_ad_data(*ad, apd->bind_type, apd->ind_bind_type, 0, off, data, len);
    return true;
}

// The parameters an entry of the statement counts: the application's bound
// ones. A described parameter without an application record (a constant
// the rewrite took out) keys nothing, and nothing past the application
// descriptor is read.
uint16_t entry_params(const wpi_stmt *stmt)
{
    const uint32_t apd = stmt->cur_apd != nullptr ? wpi_get_desc_count(stmt->cur_apd) : 0;
    return static_cast<uint16_t>(stmt->ipd.count < apd ? stmt->ipd.count : apd);
}

// A parameter array keys nothing: an entry holds the result of row 0 only.
bool single_row(const wpi_stmt *stmt)
{
    return stmt->cur_apd == nullptr || stmt->cur_apd->array_size <= 1;
}

// The layout the cursor's fill found for the row block the node copies
// (the statement's cursor holds that block now). Without it a hit walks
// the block as a fetch would.
void keep_layout(const wpi_stmt *stmt, wpi_cr_node *node)
{
    const wpi_cursor *c = stmt->cursor;
    if (node->cursor_kind != 0 || node->rows == 0 || c == nullptr)
        return;
    const wpi_rowbuf &b = c->rb;
    const uint64_t rows = static_cast<uint64_t>(node->rows);
    if (b.len != node->len || c->block_first != 0 || c->block_rows != node->rows ||
        b.arr_cap < node->rows || b.ncols != stmt->ird.count || b.rec_off == nullptr)
        return;
    const uint64_t cells = rows * b.ncols;
    const uint64_t words = rows + 2 * cells;
    auto *o = static_cast<uint32_t *>(heap_alloc(sizeof(uint32_t) * words));
    if (o == nullptr)
        return;
    memcpy(o, b.rec_off, sizeof(uint32_t) * rows);
    memcpy(o + rows, b.fld_off, sizeof(uint32_t) * cells);
    memcpy(o + rows + cells, b.fld_len, sizeof(int32_t) * cells);
    node->offsets = o;
    node->ncols = b.ncols;
}

} // namespace

// ---- Entries -----------------------------------------------------------------------------

wpi_sql_info_node *wpi_gen_sql_info_node(wpi_stmt *stmt, uint16_t n_params)
{
    if (!single_row(stmt))
        return nullptr;
    auto *n = zeroed<wpi_sql_info_node>();
    if (n == nullptr)
        return nullptr;
    wpi_rs_ident_of_con(stmt->con, &n->ident);
    const BlockTexts t = texts_of(stmt->con);
    memcpy(n->name, t.name, sizeof n->name);
    const size_t sn = strnlen(t.schema, WPI_RS_SCHEMA_SIZE - 1);
    memcpy(n->schema, t.schema, sn);
    n->schema[sn] = '\0';
    const char *sql = stmt->sql != nullptr ? stmt->sql : "";
    const size_t len = strlen(sql);
    n->sql = static_cast<char *>(heap_alloc(len + 1));
    n->ird = new_desc(WPI_DESC_IRD);
    if (n->sql == nullptr || n->ird == nullptr) {
        wpi_free_sql_info_node(n);
        return nullptr;
    }
    memcpy(n->sql, sql, len + 1);
    n->key = wpi_rs_text_key(n->name, n->schema, n->sql);
    if (copy_records(&stmt->ird, n->ird, true) != WPI_CODE_OK) {
        wpi_free_sql_info_node(n);
        return nullptr;
    }
    if (n_params == 0)
        return n;
    n->n_params = n_params;
    n->ipd = new_desc(WPI_DESC_IPD);
    n->params = static_cast<wpi_cr_param *>(heap_alloc(sizeof(wpi_cr_param) * n_params));
    if (n->ipd == nullptr || n->params == nullptr ||
        copy_records(&stmt->ipd, n->ipd, false) != WPI_CODE_OK) {
        heap_free(n->params);
        n->params = nullptr;
        wpi_free_sql_info_node(n);
        return nullptr;
    }
    memset(n->params, 0, sizeof(wpi_cr_param) * n_params);
    for (uint16_t i = 0; i < n_params; ++i) {
        const ad_rec *ad = nullptr;
        const ipd_rec *ipd = nullptr;
        void *data = nullptr;
        int64_t vlen = 0;
        wpi_cr_param &p = n->params[i];
        const bool ok = bound_value(stmt, static_cast<uint16_t>(i + 1), &ad, &ipd, &data, &vlen);
        const int32_t ctype = ok ? ad->dtype.concise_type : 0;
        // Only input values key a result: an output parameter's result is
        // never answered from the cache, so it is never stored either.
        if (!ok || ad->bound == 0 || ipd->direction == kParamOutput || at_exec(vlen) ||
            ctype == WSQL_C_LOB_HANDLE) {
            wpi_free_sql_info_node(n);
            return nullptr;
        }
        p.ctype = static_cast<uint16_t>(ctype);
        p.sql_type = static_cast<uint16_t>(ipd->dtype_fields.concise_type);
        if (vlen == -1) {
            p.len = -1;
            continue;
        }
        const bool fixed = wpi_ctype_is_fix_len(ctype) != 0;
        if (ctype == WSQL_C_NCHAR && ad->zone.local_code == kUtf16Code && vlen > 0 && vlen % 2 != 0)
            vlen -= 1;
        int64_t copy = fixed ? wpi_get_fix_ctype_len(ctype) : vlen;
        // A length marker (the NUL-terminated one among them) or bytes that
        // are not there cannot be copied: the statement is not cached.
        if (vlen < 0 || copy < 0 || (copy > 0 && data == nullptr)) {
            wpi_free_sql_info_node(n);
            return nullptr;
        }
        p.len = copy;
        if (copy > 0) {
            p.data = static_cast<uint8_t *>(heap_alloc(static_cast<size_t>(copy)));
            if (p.data == nullptr) {
                wpi_free_sql_info_node(n);
                return nullptr;
            }
            memcpy(p.data, data, static_cast<size_t>(copy));
        }
    }
    return n;
}

wpi_cr_node *wpi_gen_cr_node(wpi_sql_info_node *info, int32_t svr)
{
    auto *n = zeroed<wpi_cr_node>();
    if (n == nullptr)
        return nullptr;
    n->info = info;
    info->cr = n;
    uint32_t key = static_cast<uint32_t>(info->key);
    // The folds the execute look-up adds for the statement's values: a
    // NULL adds its two type codes only.
    for (uint16_t i = 0; i < info->n_params; ++i) {
        const wpi_cr_param &p = info->params[i];
        key += static_cast<uint32_t>(static_cast<int16_t>(p.ctype)) +
               static_cast<uint32_t>(static_cast<int16_t>(p.sql_type));
        if (p.len != -1 && p.data != nullptr)
            key += wpi_get_param_val_fold(static_cast<int16_t>(p.ctype), p.data, p.len);
    }
    n->key = static_cast<int32_t>(key);
    n->svr = svr;
    n->bookmark_col = 0xFFFF;
    return n;
}

void wpi_rs_cache_reply(wpi_stmt *stmt, const wpi_rs_reply *r)
{
    wpi_rs_cache_info *cache = wpi_mdl_get_enable_rs_cache(stmt->con);
    if (cache == nullptr || r->trailer == nullptr || (r->format != 0 && r->format != 2))
        return;
    wv::ByteReader t(r->trailer, r->trailer_len);
    const uint16_t n_tables = t.u16le();
    // More tables than an entry holds, or a reply that does not hold the
    // whole result (its total says more rows than it carried): the result
    // would be answered wrong from the cache.
    if (!t.ok() || n_tables > WPI_RS_MAX_TABLES || r->total != static_cast<int64_t>(r->rows) ||
        static_cast<uint64_t>(n_tables) * kTableEntry > t.left())
        return;
    wpi_sql_info_node *info = wpi_gen_sql_info_node(stmt, entry_params(stmt));
    if (info == nullptr)
        return;
    wpi_cr_node *node = wpi_gen_cr_node(info, r->svr);
    if (node == nullptr) {
        wpi_free_sql_info_node(info);
        return;
    }
    node->cursor_kind = r->format;
    node->bookmark_col = r->format == 2 ? r->value44 : 0xFFFF;
    node->n_tables = n_tables;
    for (uint16_t i = 0; i < n_tables; ++i) {
        node->table_ids[i] = t.i32le();
        node->table_ts[i] = t.i64le();
    }
    node->rows = r->rows;
    node->len = r->len;
    if (r->len != 0) {
        node->data = static_cast<uint8_t *>(heap_alloc(r->len));
        if (node->data == nullptr) {
            wpi_free_cr_node(node);
            return;
        }
        memcpy(node->data, r->data, r->len);
    }
    keep_layout(stmt, node);
    wpi_add_cr_node(cache, node);
}

// ---- Command 71 ----------------------------------------------------------------------------

void wpi_req_table_ts(msgbuf *buf, wpi_stmt *stmt, uint16_t count, const int32_t *ids)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_TABLE_TS);
    memset(buf->send_inline + MSG_HDR_CMD_FIELDS, 0, MSG_HDR_LEN - MSG_HDR_CMD_FIELDS);
    wv::store_le16(buf->send_inline + TS_MSG_COUNT, count);
    for (uint16_t i = 0; i < count; ++i)
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(ids[i]));
    msgbuf_set_nlen(buf);
}

int32_t wpi_resp_table_ts(const msgbuf *buf, uint16_t *count, int64_t *stamps, uint16_t cap)
{
    *count = 0;
    if (buf->reply == nullptr || buf->reply_len < MSG_HDR_LEN)
        return WPI_ERR_INVALID_MSG;
    const int32_t rc = static_cast<int32_t>(wv::load_le32(buf->reply + MSG_HDR_RET_CODE));
    if (rc < 0)
        return rc;
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(TS_MSG_COUNT);
    const uint16_t n = r.u16le();
    r.skip(MSG_HDR_LEN - TS_MSG_COUNT - 2);
    // Every stamp the count announces must be there, also those past the
    // ones kept.
    if (!r.ok() || static_cast<uint64_t>(n) * 8 > r.left())
        return WPI_ERR_INVALID_MSG;
    for (uint16_t i = 0; i < n && i < cap; ++i)
        stamps[i] = r.i64le();
    *count = n;
    return WPI_CODE_OK;
}

bool wpi_chk_cached_rs_is_valid(wpi_stmt *stmt, wpi_rs_cache_info *cache, wpi_cr_node *node)
{
    wpi_con *con = stmt->con;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_dec_cr_ref(cache, node, 1);
        return false;
    }
    wpi_req_table_ts(buf, stmt, node->n_tables, node->table_ids);
    buf->svr_sel = node->svr;
    bool valid = false;
    if (wpi_msg(con, buf) >= 0) {
        uint16_t n = 0;
        int64_t stamps[WPI_RS_MAX_TABLES];
        valid = wpi_resp_table_ts(buf, &n, stamps, WPI_RS_MAX_TABLES) == WPI_CODE_OK &&
                n == node->n_tables &&
                memcmp(stamps, node->table_ts, sizeof(int64_t) * node->n_tables) == 0;
    }
    wpi_release_con_msgbuf(con, buf);
    if (!valid)
        wpi_dec_cr_ref(cache, node, 1);
    return valid;
}

// ---- The fill ------------------------------------------------------------------------------

int32_t wpi_fill_cursor_by_cached_rs(wpi_stmt *stmt, wpi_cr_node *node)
{
    auto fail = [&](int32_t code) {
        wpi_diag_add_rec(&stmt->diag, code, -1, -1, nullptr, stmt->con->language,
                         stmt->con->local_code);
        return -1;
    };
    stmt->diag.row_count = node->rows;
    stmt->diag.func_code = 1;
    stmt->rs_updatable = 0;
    if (stmt->cursor == nullptr) {
        stmt->cursor = zeroed<wpi_cursor>();
        if (stmt->cursor == nullptr)
            return fail(WPI_ERR_OUT_OF_MEMORY);
    }
    wpi_cursor *c = stmt->cursor;
    wpi_init_cursor(c, node->cursor_kind);
    stmt->cursor_svr = node->svr;
    const int32_t rc = copy_records(node->info->ird, &stmt->ird, true);
    if (rc != WPI_CODE_OK)
        return fail(rc);
    c->total_rows = node->rows;
    const uint32_t rows = static_cast<uint32_t>(node->rows);
    if (node->cursor_kind == 2) {
        if (wpi_resp_rs_bdta_data(stmt, node->rows, rows, node->data, node->len) < 0)
            return -1;
    } else if (node->offsets != nullptr && node->ncols == stmt->ird.count) {
        const uint64_t cells = static_cast<uint64_t>(rows) * node->ncols;
        wpi_rowbuf from{};
        from.data = node->data;
        from.cap = from.len = node->len;
        from.arr_cap = rows;
        from.ncols = node->ncols;
        from.rec_off = node->offsets;
        from.fld_off = node->offsets + rows;
        from.fld_len = reinterpret_cast<int32_t *>(node->offsets + rows + cells);
        const int32_t f = wpi_fill_cursor_walked(c, from, 0, rows);
        if (f < 0)
            return fail(f);
    } else {
        const int32_t f =
            wpi_fill_cursor(c, stmt->con->msg_version, static_cast<uint16_t>(stmt->ird.count), 0,
                            rows, node->data, node->len);
        if (f < 0)
            return fail(f);
    }
    c->valid = 1;
    stmt->cursor_open = 1;
    return 0;
}

// ---- The road ------------------------------------------------------------------------------

bool wpi_rs_prepare_from_cache(wpi_stmt *stmt)
{
    wpi_rs_cache_info *cache = wpi_mdl_get_enable_rs_cache(stmt->con);
    if (cache == nullptr || stmt->sql == nullptr)
        return false;
    wpi_rs_ident ident;
    wpi_rs_ident_of_con(stmt->con, &ident);
    const BlockTexts t = texts_of(stmt->con);
    wpi_sql_info_node *info = wpi_chk_sql_exists(cache, &ident, t.name, t.schema, stmt->sql);
    if (info == nullptr)
        return false;
    wpi_cr_node *node = info->cr;
    bool ok = copy_records(info->ird, &stmt->ird, true) == WPI_CODE_OK;
    if (ok && info->n_params != 0)
        ok = copy_records(info->ipd, &stmt->ipd, false) == WPI_CODE_OK;
    if (ok) {
        stmt_set_cur_svr_prepared(stmt, node->svr);
        stmt->from_cache = 1;
        stmt->cached_params = info->n_params;
        stmt->diag.func_code = 1;
    } else {
        // The statement goes to the server as if nothing had been found.
        wpi_reset_desc(&stmt->ird);
        wpi_reset_desc(&stmt->ipd);
    }
    wpi_dec_cr_ref(cache, node, 0);
    return ok;
}

bool wpi_rs_exec_from_cache(wpi_stmt *stmt, uint16_t n_params, int32_t *result)
{
    wpi_rs_cache_info *cache = wpi_mdl_get_enable_rs_cache(stmt->con);
    if (cache == nullptr || stmt->sql == nullptr || !single_row(stmt))
        return false;
    const BlockTexts t = texts_of(stmt->con);
    int32_t check = 0;
    wpi_cr_node *node =
        wpi_chk_cr_node_exists_with_param(stmt, n_params, cache, t.name, t.schema, &check);
    if (node == nullptr)
        return false;
    if (check != 0 && !wpi_chk_cached_rs_is_valid(stmt, cache, node))
        return false;
    stmt_reset_for_close_cursor(stmt);
    int32_t r = wpi_fill_cursor_by_cached_rs(stmt, node);
    wpi_dec_cr_ref(cache, node, 0);
    if (r == 0 && stmt->diag.rec_count != 0)
        r = WSQL_SUCCESS_WITH_INFO;
    *result = r;
    return true;
}
