// Prepare: the request that sends a statement's text, the reply that
// describes its parameters and columns, and the walk over descriptor records
// and type descriptions that the reply check and the reader share.
#include <string.h>

#include <vector>

#include "wpi/stmt/c2p_stmt.h"
#include "wpi/wire/failover.h"
#include "wpi/stmt/stmt_rebuild.h"
#include "wpi/wire/conn_int.h"
#include "wpi/stmt/cursor_name.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/obj.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/rs_cache.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wpi/wire/xchg.h"
#include "wv/wpi_mem_track.h"

namespace
{

constexpr uint32_t kRecHead = 32;
constexpr uint32_t kTypeFeDescribed = 18;

// Receive conversion into a name field of 129 bytes; a name that does not
// convert whole keeps its bytes as they came (at most 128 of them).
void put_name(const wpi_con *con, std::string_view src, char *dst)
{
    uint32_t n = 0;
    if (wpi_xchg_cnvt(con, 2, src.data(), static_cast<uint32_t>(src.size()), dst,
                      WPI_DESC_NAME_SIZE, &n)) {
        dst[n] = '\0';
        return;
    }
    size_t k = src.size() < WPI_DESC_REC_NAME_MAX ? src.size() : WPI_DESC_REC_NAME_MAX;
    memcpy(dst, src.data(), k);
    dst[k] = '\0';
}

void *mem_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

int32_t attach_type_desc(const wpi_desc_rec_raw &raw, dtype_info *t);

template <class Rec> bool fill_common(wpi_con *con, const wpi_desc_rec_raw &raw, Rec *rec)
{
    wpi_col_desc &c = rec->col;
    // A record described again drops the tree of its earlier type.
    wpi_free_type_desc(&c.dtype);
    wpi_desc_rec_dtype(raw, &c.dtype);
    if (wpi_desc_rec_is_obj(raw))
        attach_type_desc(raw, &c.dtype);
    c.attr_word = static_cast<uint16_t>(raw.attr & 0xFFFFu);
    c.value18 = static_cast<uint16_t>(raw.value18 & 0xFFFFu);
    c.value22 = raw.value22;
    put_name(con, raw.names[0], c.base_name);
    put_name(con, raw.names[1], c.type_name);
    put_name(con, raw.names[2], c.table_name);
    put_name(con, raw.names[3], c.schema_name);
    put_name(con, raw.has_label ? raw.label : raw.names[0], c.name);
    c.unnamed = c.name[0] == '\0' ? 1 : 0;
    if (raw.flags & DESC_FLAG_NULL_UNKNOWN)
        c.nullable = 2;
    else
        c.nullable = raw.type == WPI_DTYPE_UNKNOWN ? 0 : 1;
    c.desc_state = (raw.flags & DESC_FLAG_NULL_UNKNOWN) ? 2 : 1;
    if (raw.flags & DESC_FLAG_IDS) {
        if (rec->lob == nullptr) {
            rec->lob = static_cast<wpi_lob_info *>(mem_alloc(sizeof(wpi_lob_info)));
            if (rec->lob == nullptr)
                return false;
        }
        wpi_init_lob_info(rec->lob);
        rec->has_lob = 1;
        rec->lob->table_id = static_cast<uint32_t>(raw.table_id);
        rec->lob->col_id = raw.col_id;
    }
    if (raw.flags & DESC_FLAG_FE_INFO) {
        if (rec->fe == nullptr) {
            rec->fe = static_cast<wpi_fe_block *>(mem_alloc(sizeof(wpi_fe_block)));
            if (rec->fe == nullptr)
                return false;
        }
        memset(rec->fe, 0, sizeof *rec->fe);
        rec->fe->key_id = raw.fe_key;
        memcpy(rec->fe->name, raw.fe_text.data(), raw.fe_text.size());
        rec->fe_flag = 1;
        if (con->fe_mode != 1) {
            // Without field encryption the client sees the stored bytes.
            c.dtype.type = kTypeFeDescribed;
            c.dtype.length = 32767;
            c.dtype.scale = 0;
            c.dtype.char_length = 0;
        }
    }
    return true;
}

// The tree of an object record's description into its type: a CLASS for a
// BLOB holding a class, the record's own kind otherwise. 70000 or the code
// of a description that does not read.
int32_t attach_type_desc(const wpi_desc_rec_raw &raw, dtype_info *t)
{
    dtype_info tree{};
    uint32_t off = 0;
    int32_t rc = wpi_type_unpack(reinterpret_cast<const uint8_t *>(raw.type_form.data()),
                                 static_cast<uint32_t>(raw.type_form.size()), &off, &tree);
    if (rc != 70000)
        return rc;
    int32_t want = wpi_is_obj_blob(t) ? WPI_TYPE_CLASS : t->type;
    // A description of another kind than the record's is a type the client
    // does not know.
    if (tree.type != want) {
        wpi_free_type_desc(&tree);
        return WPI_ERR_UNKNOWN_TYPE;
    }
    t->type_desc = tree.type_desc;
    return 70000;
}

// The code a type the client cannot handle gets, or 0.
int32_t type_refusal(const wpi_desc_rec_raw &raw, bool parameter)
{
    if (wpi_desc_rec_is_obj(raw)) {
        dtype_info t;
        wpi_desc_rec_dtype(raw, &t);
        int32_t rc = attach_type_desc(raw, &t);
        wpi_free_type_desc(&t);
        return rc == 70000 ? 0 : rc;
    }
    int32_t t = static_cast<int32_t>(raw.type);
    if (wpi_is_support_dtype(t, parameter ? 1 : 0) != 0)
        return 0;
    return t == 13 ? WPI_ERR_BOOLEAN_TYPE : WPI_ERR_UNKNOWN_TYPE;
}

int32_t reply_i32(const msgbuf *buf, uint32_t off)
{
    return static_cast<int32_t>(wv::load_le32(buf->reply + off));
}
uint16_t reply_u16(const msgbuf *buf, uint32_t off)
{
    return wv::load_le16(buf->reply + off);
}

// The records of a reply section, or WPI_ERR_INVALID_MSG; an allocation never passes
// what the bytes received can hold (a record takes at least 32 bytes).
int32_t walk_records(wv::ByteReader &r, uint32_t n, bool labels, std::vector<wpi_desc_rec_raw> &out)
{
    if (static_cast<uint64_t>(n) * kRecHead > r.left())
        return WPI_ERR_INVALID_MSG;
    out.resize(n);
    return wpi_walk_desc_section(r, n, labels, out.data()) ? WPI_CODE_OK : WPI_ERR_INVALID_MSG;
}

} // namespace

// ---- Request ------------------------------------------------------------------------------

int32_t wpi_req_prepare(wpi_stmt *stmt, msgbuf *buf, const char *sql, int32_t direct)
{
    wpi_con *con = stmt->con;
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_PREPARE);
    uint8_t *h = buf->send_inline;
    h[PREP_REQ_AUTOCOMMIT] = direct == 1 && con->autocommit == 1 ? 1 : 0;
    h[PREP_REQ_DIRECT] = direct == 1 ? 1 : 0;
    h[PREP_REQ_FWD_ONLY] = stmt->attrs.cursor_type == 0 ? 1 : 0;
    // The result form, the fast loader's batch value and its mark.
    h[PREP_REQ_OPTION22] = stmt->cursor_kind;
    wv::store_le16(h + PREP_REQ_OPTION36, stmt->fldr_value);
    h[PREP_REQ_OPTION45] = stmt->fldr_inner;
    uint64_t max_rows = stmt->attrs.max_rows;
    if (max_rows == 0 || max_rows > static_cast<uint64_t>(INT64_MAX))
        max_rows = static_cast<uint64_t>(INT64_MAX);
    wv::store_le64(h + PREP_REQ_MAX_ROWS, max_rows);
    h[PREP_REQ_STMT_FLAG] = stmt->svr_stmt_byte;
    wv::store_le32(h + PREP_REQ_TIMEOUT, static_cast<uint32_t>(stmt->attrs.query_timeout));
    con_svr_info *blk = wpi_xchg_block(con, __atomic_load_n(&con->svr_selector, __ATOMIC_ACQUIRE));
    if (blk != nullptr && blk->key.prepare_sid != 0)
        wv::store_le64(h + PREP_REQ_SESSION_ID, static_cast<uint64_t>(blk->key.session_id));
    size_t len = strlen(sql);
    // The text is in the statement's SQL code page (statement attribute
    // 20000, UTF-8 under the UTF-16 twins), which may not be the
    // connection's.
    wpi_cnvt_info cv = con->cnvt_info;
    if (stmt->local_code != cv.local_code && stmt->local_code != 0) {
        const int32_t pages[2] = {stmt->local_code, cv.svr_code};
        cv.local_code = stmt->local_code;
        cv.send_mode = wpi_need_cnvt(pages, 1);
    }
    if (cv.send_mode == 0) {
        msgbuf_write(buf, sql, static_cast<uint32_t>(len + 1));
    } else {
        // The stack area serves short texts; a longer one gets four times its
        // length, the most a conversion can grow it.
        char small[2048];
        char *area = small;
        uint64_t cap = 4 * static_cast<uint64_t>(len) + 1;
        if (len > 512) {
            area = static_cast<char *>(mem_alloc(cap));
            if (area == nullptr) {
                wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
        } else {
            cap = sizeof small;
        }
        uint32_t n = 0;
        bool ok = wpi_xchg_cnvt_by(cv, 1, sql, static_cast<uint32_t>(len), area,
                                   static_cast<uint32_t>(cap), &n);
        if (ok)
            msgbuf_write(buf, area, n + 1);
        if (area != small)
            di_free(&wpi_mem_mgmt, area);
        if (!ok) {
            wpi_stmt_add_err(stmt, cv.send_mode == 1 ? WPI_ERR_UTF_INCOMPLETE
                                                     : WPI_ERR_STRING_INCOMPLETE);
            return -1;
        }
    }
    msgbuf_set_nlen(buf);
    return 0;
}

// ---- Reply ---------------------------------------------------------------------------------

void wpi_set_ipd_rec_unused(wpi_desc *ipd, uint32_t first)
{
    for (uint32_t i = first; i <= ipd->count; i++) {
        ipd_rec *r = wpi_ipd_rec(ipd, i);
        if (r != nullptr)
            r->described = 0;
    }
}

void wpi_fill_ird_rec(wpi_con *con, const wpi_desc_rec_raw &raw, void *rec, int32_t kind)
{
    if (kind == WPI_DESC_IRD) {
        auto *r = static_cast<ird_rec *>(rec);
        fill_common(con, raw, r);
        r->auto_incr = (raw.flags & DESC_FLAG_COL_PROP) ? 1 : 0;
        r->updatable = 2;
    } else {
        auto *r = static_cast<ipd_rec *>(rec);
        fill_common(con, raw, r);
        r->described = 1;
        if (r->type_follows == 1)
            wpi_dtype_2_desc_type(&r->col.dtype, &r->dtype_fields, con->dec2doub, con->vchr_mxsz);
    }
}

namespace
{

// Stores walked column records; 0 or -1 after a record.
int32_t store_columns(wpi_stmt *stmt, const std::vector<wpi_desc_rec_raw> &cols)
{
    for (const wpi_desc_rec_raw &c : cols) {
        int32_t refusal = type_refusal(c, false);
        if (refusal != 0) {
            wpi_stmt_add_err(stmt, refusal);
            return -1;
        }
    }
    int32_t rc = wpi_set_desc_count(&stmt->ird, static_cast<uint32_t>(cols.size()));
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        return -1;
    }
    for (uint32_t i = 0; i < cols.size(); i++)
        wpi_fill_ird_rec(stmt->con, cols[i], wpi_ird_rec(&stmt->ird, i + 1), WPI_DESC_IRD);
    return 0;
}

} // namespace

int32_t wpi_fill_ird_info(wpi_stmt *stmt, wv::ByteReader &r, uint32_t count)
{
    std::vector<wpi_desc_rec_raw> cols;
    if (walk_records(r, count, stmt->svr_stmt_byte != 0, cols) < 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    return store_columns(stmt, cols);
}

int32_t wpi_resp_prepare_low(wpi_stmt *stmt, const msgbuf *buf, int32_t *trx_state)
{
    wpi_con *con = stmt->con;
    // A body length that is not the body received is a damaged reply, also
    // when the round trip's check is off.
    if (buf->reply == nullptr || buf->reply_len < MSG_HDR_LEN ||
        static_cast<uint64_t>(wv::load_le32(buf->reply + MSG_HDR_LEN_FIELD)) + MSG_HDR_LEN !=
            buf->reply_len) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    stmt->diag.func_code = wpi_sqlret2fcode(reply_u16(buf, PREP_RSP_KIND));
    *trx_state = reply_i32(buf, PREP_RSP_TRX);
    int32_t rc = reply_i32(buf, MSG_HDR_RET_CODE);
    if (rc < 0) {
        char text[WPI_ERRMSG_TEXT_MAX + 1];
        if (wpi_resp_get_err_msg(buf, &con->cnvt_info, text) < 0)
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        else
            wpi_stmt_add_err(stmt, rc, text);
        return -1;
    }
    // The whole reply is walked before anything is stored: a damaged one
    // leaves the descriptors as the reset left them.
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(MSG_HDR_LEN);
    uint32_t n_params = reply_u16(buf, PREP_RSP_PARAMS);
    uint32_t n_cols = reply_u16(buf, PREP_RSP_COLUMNS);
    std::vector<wpi_desc_rec_raw> params, cols;
    if (walk_records(r, n_params, false, params) < 0 ||
        walk_records(r, n_cols, stmt->svr_stmt_byte != 0, cols) < 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    for (const wpi_desc_rec_raw &p : params) {
        int32_t refusal = type_refusal(p, true);
        if (refusal != 0) {
            wpi_stmt_add_err(stmt, refusal);
            return -1;
        }
    }
    int32_t result = 0;
    if (rc != 0 && rc != 121 && wpi_is_valid_warn_code(rc)) {
        wpi_stmt_add_err(stmt, rc);
        result = 1;
    }
    uint16_t fcode = stmt->diag.func_code;
    if (fcode == 43 || fcode == 44) {
        int32_t id = reply_i32(buf, MSG_HDR_STMT_ID);
        int32_t side = buf->svr_sel == 1 ? 1 : 0;
        stmt->related = nullptr;
        // A statement rebuild reads this reply with the mutex already held.
        bool lock = !wpi_rebuild_holds_con_mutex();
        if (lock)
            os_mutex2_enter(&con->mutex);
        for (wpi_stmt *s = con->stmts.first; s != nullptr; s = s->next)
            if (s != stmt && s->svr_stmt_id[side] == id) {
                stmt->related = s;
                break;
            }
        if (lock)
            os_mutex2_exit(&con->mutex);
    }
    const bool fe = con->fe_mode == 1;
    if (n_params == 0) {
        wpi_set_ipd_rec_unused(&stmt->ipd, 1);
        stmt->ipd.count = 0;
        if (fe) {
            wpi_set_ipd_rec_unused(&stmt->fe_ipd, 1);
            stmt->fe_ipd.count = 0;
        }
    } else {
        int32_t c = wpi_set_desc_count(&stmt->ipd, n_params);
        if (c >= 0 && fe)
            c = wpi_set_desc_count(&stmt->fe_ipd, n_params);
        if (c >= 0)
            c = wpi_stmt_init_fe_flag(stmt, static_cast<int32_t>(n_params));
        if (c < 0) {
            wpi_stmt_add_err(stmt, c);
            return -1;
        }
        uint32_t plain = 0, enc = 0;
        for (const wpi_desc_rec_raw &p : params) {
            if (fe && (p.flags & DESC_FLAG_FE_PARAM)) {
                ipd_rec *rec = wpi_ipd_rec(&stmt->fe_ipd, ++enc);
                wpi_fill_ird_rec(con, p, rec, WPI_DESC_IPD);
                rec->fe_param = 1;
                wpi_stmt_set_fe_flag(stmt, static_cast<int32_t>(plain + enc));
            } else {
                wpi_fill_ird_rec(con, p, wpi_ipd_rec(&stmt->ipd, ++plain), WPI_DESC_IPD);
            }
        }
        wpi_set_ipd_rec_unused(&stmt->ipd, plain + 1);
        stmt->ipd.count = static_cast<uint16_t>(plain);
        if (fe) {
            wpi_set_ipd_rec_unused(&stmt->fe_ipd, enc + 1);
            stmt->fe_ipd.count = static_cast<uint16_t>(enc);
        }
    }
    if (n_cols != 0 && store_columns(stmt, cols) < 0)
        return -1;
    stmt_set_cur_svr_prepared(stmt, buf->svr_sel == 1 ? 1 : 0);
    return result;
}

int32_t wpi_resp_prepare(wpi_stmt *stmt, const msgbuf *buf)
{
    int32_t trx = 0;
    int32_t r = wpi_resp_prepare_low(stmt, buf, &trx);
    wpi_resp_switch_con_svr(stmt->con, buf->svr_sel, trx);
    return r;
}

// ---- The road ------------------------------------------------------------------------------

namespace
{

} // namespace

int32_t wpi_prepare_inner(wpi_stmt *stmt, const char *sql, int32_t deferrable)
{
    wpi_con *con = stmt->con;
    bool defer = deferrable == 1 && con->prepare_opt == 1;
    if (sql == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_PARAMETER);
        return WSQL_ERROR;
    }
    if (stmt->cursor_open == 1) {
        wpi_stmt_add_err(stmt, WPI_ERR_CURSOR_STATE);
        return WSQL_ERROR;
    }
    stmt_reset_for_prepare(stmt);
    if (stmt->quote_replace == 1) {
        if (wpi_sql_quote_replace(stmt, sql) < 0)
            return WSQL_ERROR;
        sql = stmt->c2p->sql;
    }
    int32_t c = wpi_stmt_cache_sql(stmt, sql);
    if (c < 0) {
        wpi_stmt_add_err(stmt, c);
        return WSQL_ERROR;
    }
    // Field encryption: the constants leave the text, to be bound below as
    // encrypted parameters; the prepare of such a text is never deferred.
    const bool fe = con->fe_mode == 1;
    // A text whose result the cache keeps is prepared by the cache.
    if (!fe && wpi_rs_prepare_from_cache(stmt))
        return WSQL_SUCCESS;
    const char *text = stmt->sql;
    bool rewritten = false, explain = false;
    stmt->fe_rewritten = 0;
    if (fe) {
        const int32_t g = wpi_exec_c2p_opt(stmt, stmt->sql);
        if (g == -1 || g == kC2pFailed)
            return WSQL_ERROR;
        if (g == kC2pDone) {
            text = stmt->c2p->sql;
            rewritten = true;
            stmt->fe_rewritten = 1;
        }
        explain = stmt->c2p != nullptr && stmt->c2p->explain != 0;
    }
    // A text whose markers the client cannot count goes to the server,
    // which reports what is wrong with it.
    if (!fe && defer && wpi_get_param_nums_by_parse(stmt, stmt->sql) >= 0) {
        stmt->prepared_client = 1;
        return WSQL_SUCCESS;
    }
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    int32_t result = wpi_req_prepare(stmt, buf, text, 0);
    if (result == 0) {
        int32_t rc = wpi_msg(con, buf);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            result = WSQL_ERROR;
        } else if (explain) {
            // The server runs an explained text at once: its reply is an
            // execute reply.
            result = wpi_resp_exec(stmt, buf);
            if (result == WSQL_SUCCESS || result == WSQL_SUCCESS_WITH_INFO)
                stmt_set_cur_svr_prepared(stmt, buf->svr_sel == 1 ? 1 : 0);
        } else {
            result = wpi_resp_prepare(stmt, buf);
            if (rewritten && (result == WSQL_SUCCESS || result == WSQL_SUCCESS_WITH_INFO) &&
                wpi_fenc_bind_consts(stmt) < 0)
                result = WSQL_ERROR;
        }
    }
    wpi_release_con_msgbuf(con, buf);
    return result;
}

namespace
{

int16_t prepare_call(const char *name, dhstmt h, const char *sql, int32_t deferrable)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        name, h, wpi_args(sql), [&](wpi_stmt *stmt) -> int16_t {
            return static_cast<int16_t>(wpi_prepare_inner(stmt, sql, deferrable));
        });
}

} // namespace

WV_EXPORT int16_t wpi_prepare(dhstmt stmt, const char *sql)
{
    return prepare_call("wpi_prepare", stmt, sql, 1);
}

WV_EXPORT int16_t wpi_prepare2(dhstmt stmt, const char *sql)
{
    return prepare_call("wpi_prepare2", stmt, sql, 0);
}
