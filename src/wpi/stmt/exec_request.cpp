// Execute requests: the execute header, the parameter descriptions, the
// parameter rows, and the fetch and more-results requests.
#include <string.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include <stdio.h>

#include "wpi/stmt/bind_param.h"
#include "wpi/stmt/c2p.h"
#include "wpi/stmt/c2p_stmt.h"
#include "wpi/conv/ctype2dtype.h"
#include "wpi/stmt/cursor_name.h"
#include "wpi/wire/conn_int.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/desc.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/get_data.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/core/obj.h"
#include "wpi/wire/login.h"
#include "wpi/stmt/put_data.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/rs_cache.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wpi/wire/xchg.h"
#include "wv/bdta3.h"
#include "wv/wpi_desc.h"
#include "wv/wvrd.h"
#include "wv/wv_codepage.h"
#include "wv/rt_memobj.h"
#include "wv/wpi_mem_track.h"
#include "wpi/wire/exec_shared.h"

using namespace exec_shared;

namespace
{

void *mem_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

} // namespace

// ---- Requests --------------------------------------------------------------------------------

namespace
{

void exec_fields(uint8_t *h, wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    memset(h + MSG_HDR_CMD_FIELDS, 0, MSG_HDR_LEN - MSG_HDR_CMD_FIELDS);
    h[EXEC_REQ_AUTOCOMMIT] = con->autocommit == 1 ? 1 : 0;
    wv::store_le16(h + EXEC_REQ_PARAMS, wpi_get_all_param_count(stmt));
    h[EXEC_REQ_FWD_ONLY] = stmt->attrs.cursor_type == 0 ? 1 : 0;
    if (stmt->related != nullptr && stmt->related->cursor != nullptr)
        wv::store_le64(h + EXEC_REQ_CURSOR_POS,
                       static_cast<uint64_t>(wpi_get_cursor_pos(stmt->related->cursor)));
    uint64_t max_rows = stmt->attrs.max_rows;
    if (max_rows == 0 || max_rows > static_cast<uint64_t>(INT64_MAX))
        max_rows = static_cast<uint64_t>(INT64_MAX);
    wv::store_le64(h + EXEC_REQ_MAX_ROWS, max_rows);
    h[EXEC_REQ_IGNORE_ERRS] = stmt->batch.ignore_errs;
    wv::store_le32(h + EXEC_REQ_TIMEOUT, static_cast<uint32_t>(stmt->attrs.query_timeout));
    wv::store_le32(h + EXEC_REQ_MAX_ERRS, static_cast<uint32_t>(stmt->batch.max_errs));
    h[EXEC_REQ_FLDR_INNER] = stmt->fldr_inner;
}

} // namespace

void wpi_set_req_exec_head(msgbuf *buf, wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, con->svr != nullptr && con->svr->key.svr_version_num > 0x07010280u
                             ? CMD_EXECUTE2
                             : CMD_EXECUTE);
    exec_fields(buf->send_inline, stmt);
}

namespace
{

constexpr int16_t kCChar = 0;
constexpr int16_t kCBinary = 12;
constexpr int16_t kCDefault = 30;
constexpr uint16_t kStatusOk = 0;
constexpr uint16_t kStatusError = 5;
constexpr uint16_t kStatusUnused = 7;
constexpr int32_t kMaxValueLen = 32767;

// Every parameter must carry the type the server described: a type derived
// from the application's binding comes with parameter binding, and
// field-encrypted parameters with field encryption.
bool params_described(const wpi_stmt *stmt)
{
    const bool fe = stmt->con->fe_mode == 1;
    for (const wpi_desc *d : {&stmt->ipd, &stmt->fe_ipd}) {
        if (d == &stmt->fe_ipd && !fe)
            break;
        for (uint32_t i = 1; i <= d->count; i++) {
            const ipd_rec *r = wpi_ipd_rec(d, i);
            if (r == nullptr || r->described != 1)
                return false;
        }
    }
    return true;
}

} // namespace

bool wpi_param_next(const wpi_stmt *stmt, wpi_param_walk *w, wpi_param_ref *out)
{
    if (w->number == 0)
        w->total = wpi_get_all_param_count(stmt);
    if (w->number >= w->total)
        return false;
    const uint32_t i = ++w->number;
    const bool fe = wpi_stmt_get_fe_flag(stmt, static_cast<int32_t>(i)) == 1;
    // Without the rewrite's account of the markers every one is the text's.
    const c2p_info *c = stmt->fe_rewritten != 0 ? stmt->c2p : nullptr;
    const bool constant = c != nullptr && i <= c->marks_len && c->marks[i - 1] == 1;
    out->number = i;
    out->fe = fe;
    out->constant = constant;
    out->ipd_no = fe ? ++w->enc : ++w->plain;
    out->ir = wpi_ipd_rec(fe ? &stmt->fe_ipd : &stmt->ipd, out->ipd_no);
    out->apd = constant ? &stmt->fe_apd : stmt->cur_apd;
    out->apd_no = constant ? ++w->consts : ++w->own;
    return true;
}

namespace
{

// Without field encryption every marker is the text's own and its records
// carry its number: no walk is needed.
bool plain_param(const wpi_stmt *stmt, uint32_t number, wpi_param_ref *out)
{
    out->number = number;
    out->fe = false;
    out->constant = false;
    out->ipd_no = number;
    out->ir = wpi_ipd_rec(&stmt->ipd, number);
    out->apd = stmt->cur_apd;
    out->apd_no = number;
    return number != 0 && number <= stmt->ipd.count;
}

template <typename Pred> bool find_param(const wpi_stmt *stmt, wpi_param_ref *out, Pred &&pred)
{
    wpi_param_walk w{};
    while (wpi_param_next(stmt, &w, out))
        if (pred(*out))
            return true;
    return false;
}

} // namespace

bool wpi_param_at(const wpi_stmt *stmt, uint32_t number, wpi_param_ref *out)
{
    if (stmt->con->fe_mode != 1)
        return plain_param(stmt, number, out);
    return find_param(stmt, out, [&](const wpi_param_ref &p) { return p.number == number; });
}

bool wpi_param_bound_as(const wpi_stmt *stmt, uint32_t no, bool constant, wpi_param_ref *out)
{
    if (stmt->con->fe_mode != 1)
        return !constant && plain_param(stmt, no, out);
    return find_param(stmt, out, [&](const wpi_param_ref &p) {
        return p.constant == constant && p.apd_no == no;
    });
}

namespace
{

using param_ref = wpi_param_ref;

// From parameter first on: the ones before it are only counted.
template <typename Fn> int32_t for_each_param(const wpi_stmt *stmt, uint32_t first, Fn &&fn)
{
    wpi_param_walk w{};
    param_ref p{};
    while (wpi_param_next(stmt, &w, &p)) {
        if (p.number < first)
            continue;
        if (p.ir == nullptr)
            return WPI_ERR_NO_CONVERSION;
        int32_t r = fn(p);
        if (r != 0)
            return r;
    }
    return 0;
}

// The type a parameter is sent and converted in (see wpi_param_send_type).
int32_t send_type(const param_ref &p, dtype_info *out)
{
    const ad_rec *ar = p.apd_no <= p.apd->count ? wpi_ad_rec(p.apd, p.apd_no) : nullptr;
    return wpi_param_send_type(p.ir, ar, out);
}

// Whether the type a parameter goes in comes from the application's
// binding rather than from the server's description.
bool from_binding(const param_ref &p)
{
    const ad_rec *ar = p.apd_no <= p.apd->count ? wpi_ad_rec(p.apd, p.apd_no) : nullptr;
    return !p.fe && p.ir->col.desc_state != 1 && ar != nullptr && ar->bound == 1;
}

// An output parameter whose type came from the binding keeps it in its
// record, where the reply's value is read by it; the record owns a copy of
// an object type's tree.
int32_t keep_out_type(const param_ref &p, const dtype_info &t)
{
    auto *r = const_cast<ipd_rec *>(p.ir);
    if (r->col.desc_state == 1 || direction_class(r->direction) == 0)
        return 0;
    dtype_info &own = r->col.dtype;
    if (own.type_desc != t.type_desc &&
        (t.type_desc == nullptr || own.type_desc == nullptr || !wpi_type_is_same(&own, &t))) {
        wpi_free_type_desc(&own);
        if (t.type_desc != nullptr)
            return wpi_copy_dtype_with_new_desc(&own, &t) < 0 ? WPI_ERR_OUT_OF_MEMORY : 0;
    }
    own.type = t.type;
    own.length = t.length;
    own.scale = t.scale;
    return 0;
}

int32_t write_descriptions(wpi_stmt *stmt, msgbuf *buf)
{
    return for_each_param(stmt, 1, [&](const param_ref &p) -> int32_t {
        const ipd_rec *r = p.ir;
        dtype_info t{};
        int32_t rc = send_type(p, &t);
        if (rc < 0)
            return rc;
        if (!p.fe && (rc = keep_out_type(p, t)) < 0)
            return rc;
        int32_t type = t.type, prec = t.length, scale = t.scale;
        if (t.type <= 2 && (t.scale == 7 || t.scale == 8))
            prec = t.char_length;
        if (from_binding(p)) {
            // Older servers know neither the floating decimal nor ROWID
            // parameters.
            const uint16_t level = stmt->con->msg_version;
            if (level <= 1 && type == 9 && scale == 129)
                prec = scale = 0;
            if (level <= 8 && type == 28) {
                type = 8;
                prec = 8;
                scale = 0;
            }
        }
        // The server sees an encrypted parameter as the bytes it stores.
        if (p.fe) {
            type = 18;
            prec = WPI_FENC_VALUE_MAX;
            scale = 0;
        }
        // An object parameter carries its type's client form, whose length
        // stands in the precision word.
        const bool obj = !p.fe && wpi_dtype_is_obj(&t) != 0 && t.type_desc != nullptr;
        if (obj)
            prec = static_cast<int32_t>(wpi_type_pack_to(stmt->con->msg_version, nullptr, &t));
        msgbuf_write_1byte(buf, static_cast<uint8_t>(direction_class(r->direction)));
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(type));
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(prec));
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(scale));
        if (obj)
            wpi_type_pack(stmt->con, buf, &t);
        return 0;
    });
}

constexpr int16_t kCRset = 1000;
// LOB locators as parameters: servers above this version take them, from
// the second one on also a locator that holds no LOB yet.
constexpr uint32_t kLobParamVersion = 0x0701032Bu;
constexpr uint32_t kEmptyLocatorVersion = 0x07010590u;
// Length words of a parameter row that mark a locator form and an empty
// locator.
constexpr uint16_t kLenLocator = 0xFFFB;
constexpr uint16_t kLenEmptyLocator = 0xFFFA;
// The conversion writes at most this much of one value: the row buffer's
// largest size.
constexpr int64_t kConvertCap = 67141632;

// The byte length of a NUL-terminated text: a 16-bit NUL ends UTF-16 text.
int64_t terminated_len(const void *data, int32_t local_code)
{
    if (data == nullptr)
        return 0;
    if (local_code == PG_UTF16) {
        const auto *p = static_cast<const uint8_t *>(data);
        int64_t n = 0;
        while (p[n] != 0 || p[n + 1] != 0)
            n += 2;
        return n;
    }
    return static_cast<int64_t>(strlen(static_cast<const char *>(data)));
}

// The value of a result-set parameter: the bound statement's id on the
// primary. 0, or the code of a handle that cannot stand for a result set.
int32_t rset_value(const wpi_stmt *stmt, const void *data, std::vector<uint8_t> &out)
{
    if (data == nullptr || stmt->con->rw_active == 1)
        return WPI_ERR_INVALID_DATA_BUFFER;
    void *h = nullptr;
    memcpy(&h, data, sizeof h);
    if (h == nullptr || hhead_magic_valid(h, WSQL_HANDLE_STMT) == 0)
        return WPI_ERR_INVALID_DATA_BUFFER;
    const auto *bound = static_cast<const wpi_stmt *>(h);
    if (bound->usable == 0 || bound->svr_stmt_id[0] < 0)
        return WPI_ERR_INVALID_DATA_BUFFER;
    uint8_t v[6];
    wv::store_le16(v, 4);
    wv::store_le32(v + 2, static_cast<uint32_t>(bound->svr_stmt_id[0]));
    out.insert(out.end(), v, v + 6);
    return 0;
}

// The entry of a LOB locator handle bound as a parameter value, appended to
// out: 0, *null when the locator's LOB is NULL (the caller writes NULL), or
// the code of the refusal.
int32_t lob_locator_value(const wpi_stmt *stmt, const ipd_rec *ir, const ad_rec *ar,
                          const dtype_info &type, const void *data, std::vector<uint8_t> &out,
                          bool *null)
{
    const wpi_con *con = stmt->con;
    const uint32_t version = con->svr != nullptr ? con->svr->key.svr_version_num : 0;
    if (wpi_dtype_is_lob(type.type) != 1 || version <= kLobParamVersion)
        return WPI_ERR_NO_CONVERSION;
    void *h = nullptr;
    if (data != nullptr)
        memcpy(&h, data, sizeof h);
    if (h == nullptr || hhead_magic_valid(h, WSQL_HANDLE_LOB_LOCATOR) == 0)
        return WPI_ERR_INVALID_DATA_BUFFER;
    const auto *lob = static_cast<const wpi_lob *>(h);
    if (lob->bound == 0) {
        // No LOB yet: servers before the empty-locator mark take an empty
        // value.
        const uint16_t word = version >= kEmptyLocatorVersion ? kLenEmptyLocator : 0;
        out.push_back(static_cast<uint8_t>(word));
        out.push_back(static_cast<uint8_t>(word >> 8));
        return 0;
    }
    if (lob->info.null_flag != 0) {
        *null = true;
        return 0;
    }
    // The LOB kind the application bound the parameter as, then the one
    // the server described for it.
    dtype_info bound{};
    if (wpi_set_dtype_info(&bound, ar, ir) < 0 || bound.type != lob->dtype.type)
        return WPI_ERR_INVALID_DB_TYPE;
    if (ir->col.desc_state == 1 && ir->col.dtype.type != lob->dtype.type)
        return WPI_ERR_NO_CONVERSION;
    const size_t at = out.size();
    out.push_back(static_cast<uint8_t>(kLenLocator));
    out.push_back(static_cast<uint8_t>(kLenLocator >> 8));
    if (int32_t rc = wpi_append_lob_locator_form(con, &lob->info, out); rc < 0) {
        out.resize(at);
        return rc;
    }
    return 0;
}

// One parameter row into out from parameter first on: 0, 1 with a record
// naming the parameter and the row, -1 a hard failure, 99 when parameter
// *stop wants its data at execution (*ord and *fe_ord the numbers of the
// next ordinary and encrypted records, one of them its own). Values are
// converted from the bound C type into the server form of the parameter's
// described type; warnings of the conversion are recorded and the value
// goes; an encrypted parameter's value is encrypted after its conversion.
int32_t fill_row(wpi_stmt *stmt, msgbuf *buf, int64_t row, uint32_t first,
                 std::vector<uint8_t> &out, std::vector<uint8_t> &scratch,
                 std::vector<uint8_t> &enc, uint32_t *stop, uint32_t *ord, uint32_t *fe_ord)
{
    wpi_con *con = stmt->con;
    const int32_t r = for_each_param(stmt, first, [&](const param_ref &p) -> int32_t {
        const uint32_t i = p.number;
        const ipd_rec *ir = p.ir;
        const wpi_desc *apd = p.apd;
        auto fail = [&](int32_t code) {
            wpi_stmt_add_err(stmt, code, nullptr, static_cast<int32_t>(i), row + 1);
            return 1;
        };
        if (direction_class(ir->direction) == 1)
            return 0;
        const ad_rec *ar = p.apd_no <= apd->count ? wpi_ad_rec(apd, p.apd_no) : nullptr;
        if (ar == nullptr || ar->bound != 1)
            return fail(WPI_ERR_INVALID_DATA_BUFFER);
        int16_t ctype = ar->dtype.concise_type;
        dtype_info type{};
        if (int32_t rc = wpi_param_send_type(ir, ar, &type); rc < 0)
            return fail(rc);
        if (ctype == kCDefault)
            ctype = static_cast<int16_t>(wpi_dtype_ctype_mapping(type.type, type.scale));
        void *data = nullptr;
        // The constants bound as encrypted parameters are one value each,
        // the same in every parameter set.
        const int64_t at = p.constant ? 0 : row;
        int64_t len = wpi_param_elem(apd, ar, ctype, at, &data);
        const bool var_len = wpi_ctype_is_fix_len(ctype) == 0;
        if (data == nullptr && len != -1 && !wpi_is_need_data_len(len) && !(len == 0 && var_len))
            return fail(WPI_ERR_INVALID_DATA_BUFFER);
        if (ctype == kCChar && ar->zone.local_code == PG_UTF16 && len > 0 && (len & 1) != 0)
            len--;
        if (ctype == kCLobHandle && len != -1) {
            bool null = false;
            if (int32_t rc = lob_locator_value(stmt, ir, ar, type, data, out, &null); rc < 0)
                return fail(rc);
            if (!null)
                return 0;
            len = -1;
        }
        if (wpi_is_need_data_len(len)) {
            // The records of the other kind before this one: the number
            // less its own kind's.
            *stop = i;
            *ord = p.fe ? i - p.ipd_no + 1 : p.ipd_no;
            *fe_ord = p.fe ? p.ipd_no : i - p.ipd_no + 1;
            return WSQL_NEED_DATA;
        }
        if (len == WPI_NTS && var_len)
            len = terminated_len(data, ctype == kCChar ? ar->zone.local_code : 0);
        if (len == -5)
            return fail(WPI_ERR_DEFAULT_PARAM);
        // An encrypted LOB value stays in the row, encrypted: the server
        // knows the parameter as the bytes it stores, and the pieces sent
        // ahead of the execute would carry it in the clear.
        if (len > kLobInRowMax && wpi_dtype_is_lob(type.type) == 1 && !p.fe) {
            if (len > INT32_MAX)
                return fail(WPI_ERR_LOB_TOO_LONG);
            if (ctype == kCChar) {
                uint32_t whole = 0;
                wv_get_valid_chars(static_cast<const char *>(data), static_cast<uint32_t>(len),
                                   ar->zone.local_code, nullptr, &whole);
                len = whole;
            }
            zone_info zone = wpi_param_zone(stmt, ar);
            uint8_t entry[2 + WPI_LOB_HEAD_MAX];
            uint32_t entry_len = 0;
            int32_t rc = wpi_bind_lob_inrow_to_out(stmt, buf, ctype, &type, data, len,
                                                   static_cast<int32_t>(i), row + 1, &zone, entry,
                                                   &entry_len);
            if (rc != 0)
                return rc;
            out.insert(out.end(), entry, entry + 2 + entry_len);
            return 0;
        }
        if (len == -1) {
            out.push_back(0xFE);
            out.push_back(0xFF);
            return 0;
        }
        if (ctype == kCRset) {
            int32_t rc = rset_value(stmt, data, out);
            if (rc < 0)
                return fail(rc);
            return 0;
        }
        if (len < 0 && len != WPI_NTS)
            return fail(WPI_ERR_INVALID_DATA_BUFFER);
        // The room: every conversion of a value of len bytes fits in four
        // times as many; what passes the length word fails below.
        // The scratch area grows once to the largest need and is reused for
        // every value after it.
        const int64_t src = len > 0 ? len : 0;
        const int64_t cap = std::min<int64_t>(kConvertCap, 4 * src + kMaxValueLen + 1);
        if (scratch.size() < static_cast<size_t>(cap))
            scratch.resize(static_cast<size_t>(cap));
        zone_info zone = wpi_param_zone(stmt, ar);
        wpi_desc_rec_fmt fmts{ar->fmt_c.format, ar->fmt2_c.format};
        wpi_set_dynamic_zone_info(&zone, con, &fmts);
        int64_t written = 0, used_chars = 0, used_bytes = 0;
        int32_t rc = wpi_ctype2dtype(data, len, ctype, scratch.data(), cap, &type, &zone, &written,
                                     &used_chars, &used_bytes);
        wpi_release_dynamic_zone_info(&zone, con);
        if (rc < 0)
            return fail(rc);
        if (rc == 70001) {
            // An empty text into a type that has no empty value: NULL.
            out.push_back(0xFE);
            out.push_back(0xFF);
            return 0;
        }
        // The length word's top values are markers: a longer value would
        // read as one. An encrypted value is measured by its cipher text,
        // never shorter than the plain bytes.
        if (written > kMaxValueLen || written < 0)
            return fail(p.fe ? WPI_ERR_FE_TOO_LONG : WPI_ERR_STRING_TRUNCATED);
        // Below level 9 a ROWID parameter is described as BIGINT: its value
        // goes in the old 8-byte form that type holds.
        if (type.type == 28 && written == WPI_ROWID_SIZE && con->msg_version <= 8 &&
            from_binding(p)) {
            int64_t old = 0;
            if (wvrd_bin_to_old_rowid(
                    static_cast<uint16_t>(con->epno_bits), static_cast<uint16_t>(con->real_bits),
                    static_cast<uint32_t>(con->max_hpno), static_cast<uint16_t>(con->max_epno),
                    scratch.data(), &old) < 0)
                return fail(WPI_ERR_ROWID_VERSION);
            wv::store_le64(scratch.data(), static_cast<uint64_t>(old));
            written = 8;
        }
        if (rc != 70000)
            wpi_stmt_add_err(stmt, rc, nullptr, static_cast<int32_t>(i), row + 1);
        const uint8_t *value = scratch.data();
        if (p.fe) {
            if (enc.size() < WPI_FENC_VALUE_MAX)
                enc.resize(WPI_FENC_VALUE_MAX);
            uint32_t n = 0;
            int32_t e = wpi_fenc_encrypt(stmt, scratch.data(), static_cast<uint32_t>(written),
                                         ir->fe, enc.data(), &n);
            if (e < 0)
                return fail(e);
            value = enc.data();
            written = n;
        }
        out.push_back(static_cast<uint8_t>(written));
        out.push_back(static_cast<uint8_t>(written >> 8));
        out.insert(out.end(), value, value + written);
        return 0;
    });
    // Below -1: a parameter without its records, the row fails.
    return r < -1 ? (wpi_stmt_add_err(stmt, r), 1) : r;
}

// Parameter no waits for its data; ord and fe_ord number the next records
// of each kind, one of them its own.
void stop_at(wpi_stmt *stmt, msgbuf *buf, int64_t row, uint32_t no, uint32_t ord, uint32_t fe_ord)
{
    dyn_info *d = stmt->dyn;
    d->active = 1;
    d->awaiting = 1;
    d->data_put = 0;
    d->is_null = 0;
    d->error = 0;
    d->streamed = 0;
    d->pending = buf;
    d->row_no = static_cast<uint64_t>(row);
    d->base_row = 0;
    d->param_no = static_cast<uint16_t>(no);
    d->ord_no = static_cast<uint16_t>(ord);
    d->fe_no = static_cast<uint16_t>(fe_ord);
}

} // namespace

void wpi_free_exec_build(wpi_exec_build *b)
{
    delete b;
}

int64_t wpi_param_elem(const wpi_desc *apd, const ad_rec *ar, int16_t ctype, int64_t row,
                       void **data)
{
    const int64_t offset = apd->bind_offset != nullptr ? *apd->bind_offset : 0;
    int64_t len = 0;
    wpi_get_nth_row_ad_data(ar, apd->bind_type, apd->ind_bind_type, row, offset, data, &len);
    // An application leaves the buffer length of a fixed-size type 0: its
    // elements lie one type size apart.
    if (apd->bind_type == 0 && wpi_ctype_is_fix_len(ctype) != 0 && ar->data_ptr != nullptr) {
        const int64_t size = wpi_get_fix_ctype_len(ctype);
        if (size > 0)
            *data = static_cast<char *>(ar->data_ptr) + offset + row * size;
    }
    return len;
}

namespace
{

std::atomic<uint32_t> msg_len_mark{WPI_MSG_LEN_NEARLY_MAX};

} // namespace

bool wpi_msg_len_nearly_max(const msgbuf *buf)
{
    return buf->written > msg_len_mark.load(std::memory_order_relaxed);
}

uint32_t wpi_set_msg_len_mark(uint32_t mark)
{
    return msg_len_mark.exchange(mark, std::memory_order_relaxed);
}

int32_t wpi_req_exec_from(wpi_stmt *stmt, msgbuf *buf, wpi_exec_build *b)
{
    uint16_t *status = stmt->ipd.array_status;
    const uint16_t *op = stmt->cur_apd->array_status;
    int64_t *affected = stmt->cur_apd->affect_rows;
    const bool low_level = level_of(stmt->con) < 10;
    for (; b->row < b->rows; b->row++, b->param = 1) {
        const int64_t r = b->row;
        if (stmt->ipd.rows_processed != nullptr)
            *stmt->ipd.rows_processed = r + 1;
        uint16_t st = kStatusOk;
        if (op != nullptr && op[r] == 1) {
            st = kStatusUnused;
        } else {
            if (b->param == 1)
                b->row_bytes.clear();
            uint32_t stop = 0, ord = 0, fe_ord = 0;
            int32_t rc = fill_row(stmt, buf, r, b->param, b->row_bytes, b->scratch, b->enc, &stop,
                                  &ord, &fe_ord);
            if (rc == WSQL_NEED_DATA) {
                b->param = stop;
                wv::store_le64(buf->send_inline + EXEC_REQ_ROWS, stmt->batch.n_rows);
                if (wpi_create_stmt_dyn_info(stmt) < 0)
                    return -1;
                stop_at(stmt, buf, r, stop, ord, fe_ord);
                return WSQL_NEED_DATA;
            }
            if (rc < 0) {
                wv::store_le64(buf->send_inline + EXEC_REQ_ROWS, stmt->batch.n_rows);
                return -1;
            }
            if (rc != 0) {
                // The LOB data this row put on the server goes with it.
                if (stmt->svr_obj_to_clear == 1) {
                    stmt->svr_obj_to_clear = 0;
                    if (wpi_clear_svr_blob(stmt, buf->svr_sel == 1 ? 1 : 0, buf->generation) < 0)
                        return -1;
                }
                st = kStatusError;
                b->failed++;
                b->result = 1;
            } else {
                msgbuf_write(buf, b->row_bytes.data(), static_cast<uint32_t>(b->row_bytes.size()));
                stmt->row_idx[stmt->batch.n_rows++] = static_cast<uint64_t>(r);
                // Data put with command 14 belongs to the execute that
                // follows it, and a request near the message limit takes
                // no further row: the rows so far go now.
                const bool put = low_level && stmt->svr_obj_to_clear == 1;
                if ((put || wpi_msg_len_nearly_max(buf)) && r + 1 < b->rows) {
                    stmt->svr_obj_to_clear = 0;
                    int32_t x = wpi_exec_for_put_data(stmt, buf);
                    if (x != 0 && x != 1)
                        return -1;
                }
            }
        }
        if (status != nullptr)
            status[r] = st;
        if (affected != nullptr && st != kStatusOk)
            affected[r] = 0;
        if (st == kStatusError && (stmt->batch.ignore_errs == 0 || b->failed == b->rows)) {
            wv::store_le64(buf->send_inline + EXEC_REQ_ROWS, stmt->batch.n_rows);
            return -1;
        }
    }
    wv::store_le64(buf->send_inline + EXEC_REQ_ROWS, stmt->batch.n_rows);
    msgbuf_set_nlen(buf);
    return b->result;
}

namespace
{

// A new execute ends any exchange an earlier one left. false after a
// record when some parameter has no record to be sent by.
bool exec_begin(wpi_stmt *stmt, uint16_t n)
{
    wpi_reset_dyn_info(stmt);
    stmt->batch.n_rows = 0;
    stmt->batch.n_sent = 0;
    stmt->plan_sent = 0;
    stmt->svr_obj_to_clear = 0;
    if (n != 0 && !params_described(stmt)) {
        wpi_stmt_add_err(stmt, WPI_ERR_NO_CONVERSION);
        return false;
    }
    return true;
}

int64_t param_sets(const wpi_stmt *stmt)
{
    const wpi_desc *apd = stmt->cur_apd;
    return apd->array_size > 0 ? apd->array_size : 1;
}

// After the header: the parameter descriptions and one row per parameter
// set (see wpi_req_exec).
int32_t exec_params(wpi_stmt *stmt, msgbuf *buf, int32_t server)
{
    if (int32_t rc = write_descriptions(stmt, buf); rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        return -1;
    }
    const int64_t rows = param_sets(stmt);
    if (stmt->row_idx_cap < static_cast<uint64_t>(rows)) {
        auto *idx = static_cast<uint64_t *>(mem_alloc(sizeof(uint64_t) * rows));
        if (idx == nullptr) {
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (stmt->row_idx != nullptr)
            di_free(&wpi_mem_mgmt, stmt->row_idx);
        stmt->row_idx = idx;
        stmt->row_idx_cap = static_cast<uint64_t>(rows);
    }
    wpi_exec_build local;
    local.rows = rows;
    local.server = server;
    int32_t r = wpi_req_exec_from(stmt, buf, &local);
    if (r == WSQL_NEED_DATA) {
        auto *kept = new (std::nothrow) wpi_exec_build(std::move(local));
        if (kept == nullptr) {
            stmt->dyn->pending = nullptr;
            stmt->dyn->active = 0;
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
        wpi_free_exec_build(stmt->dyn->build);
        stmt->dyn->build = kept;
    }
    return r;
}

} // namespace

// Command 6 or 13: the execute header, the parameter descriptions and one
// row per parameter set; 0, 1 when some rows failed and were left out, -1
// after a record, 99 when the builder stopped for data at execution (its
// place is kept in the statement's data-at-execution record).
int32_t wpi_req_exec(wpi_stmt *stmt, msgbuf *buf)
{
    const uint16_t n = wpi_get_all_param_count(stmt);
    if (!exec_begin(stmt, n))
        return -1;
    const int32_t server = buf->svr_sel;
    wpi_set_req_exec_head(buf, stmt);
    buf->svr_sel = server;
    if (n == 0) {
        msgbuf_set_nlen(buf);
        return 0;
    }
    return exec_params(stmt, buf, server);
}

int32_t wpi_exec_for_put_data(wpi_stmt *stmt, msgbuf *buf)
{
    wv::store_le64(buf->send_inline + EXEC_REQ_ROWS, stmt->batch.n_rows);
    msgbuf_set_nlen(buf);
    if (buf->svr_sel == -1)
        buf->svr_sel = 0;
    int32_t rc = wpi_msg(stmt->con, buf);
    int32_t r;
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        r = -1;
    } else {
        r = wpi_resp_exec(stmt, buf);
    }
    // A prepare-and-execute that went has prepared the statement there:
    // the rest goes as plain executes.
    if ((r == 0 || r == 1) &&
        static_cast<int16_t>(wv::load_le16(buf->send_inline + MSG_HDR_CMD)) == CMD_PREPARE_EXEC)
        stmt_set_cur_svr_prepared(stmt, buf->svr_sel);
    stmt->batch.n_sent++;
    const int32_t now_sel = buf->svr_sel;
    const uint64_t now_gen = buf->generation;
    wpi_set_req_exec_head(buf, stmt);
    // The same descriptions as the request before this one, which took them.
    (void)write_descriptions(stmt, buf);
    buf->svr_sel = now_sel;
    buf->generation = now_gen;
    stmt->batch.n_rows = 0;
    return r;
}

// Command 90: the parameter count and descriptions, for the server to hold
// the statement's plan before LOB data is put for its parameters.
int32_t wpi_req_pre_exec(msgbuf *buf, wpi_stmt *stmt)
{
    const uint16_t n = wpi_get_all_param_count(stmt);
    if (n != 0 && !params_described(stmt)) {
        wpi_stmt_add_err(stmt, WPI_ERR_NO_CONVERSION);
        return -1;
    }
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_BUILD_PLAN);
    wv::store_le16(buf->send_inline + PLAN_REQ_PARAMS, n);
    if (n != 0) {
        if (int32_t rc = write_descriptions(stmt, buf); rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            return -1;
        }
    }
    msgbuf_set_nlen(buf);
    return 0;
}

void wpi_req_clear_blob(msgbuf *buf, wpi_stmt *stmt)
{
    wpi_req_nsimple(buf, CMD_FREE_LOB_DATA, stmt);
}

// Command 91 for a statement prepared on the client only: the execute
// header, the SQL text as the prepare writes it (converted, with its zero),
// then the parameters as wpi_req_exec writes them. The parameter-set size
// stands at 24 until the rows that went are counted.
int32_t wpi_req_prepare_opt_exec(wpi_stmt *stmt, msgbuf *buf)
{
    const uint16_t n = wpi_get_all_param_count(stmt);
    if (!exec_begin(stmt, n))
        return -1;
    const int32_t server = buf->svr_sel;
    if (wpi_req_prepare(stmt, buf, stmt->sql, 0) < 0)
        return -1;
    buf->svr_sel = server;
    exec_fields(buf->send_inline, stmt);
    msgbuf_set_ncmd(buf, CMD_PREPARE_EXEC);
    if (n == 0) {
        msgbuf_set_nlen(buf);
        return 0;
    }
    wv::store_le64(buf->send_inline + EXEC_REQ_ROWS, static_cast<uint64_t>(param_sets(stmt)));
    return exec_params(stmt, buf, server);
}

int32_t wpi_req_add_batch_exec_low(wpi_stmt *stmt, msgbuf *buf)
{
    const add_batch_info *ab = stmt->add_batch;
    if (stmt_is_prepared(stmt) == 0 || ab == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_FUNCTION_SEQUENCE);
        return -1;
    }
    const bool empty = ab->first < 0;
    const uint64_t rows = empty ? 0 : ab->value;
    const uint32_t bytes = empty ? 0 : ab->counters[0];
    if (bytes > WPI_ADD_BATCH_AREA || (rows == 0 && bytes != 0)) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_DATA_BUFFER);
        return -1;
    }
    const uint16_t n = wpi_get_all_param_count(stmt);
    if (n != 0 && !params_described(stmt)) {
        wpi_stmt_add_err(stmt, WPI_ERR_NO_CONVERSION);
        return -1;
    }
    const int32_t server = buf->svr_sel;
    wpi_set_req_exec_head(buf, stmt);
    buf->svr_sel = server;
    if (n != 0) {
        if (int32_t rc = write_descriptions(stmt, buf); rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            return -1;
        }
    }
    msgbuf_write(buf, ab->area, bytes);
    wv::store_le64(buf->send_inline + EXEC_REQ_ROWS, rows);
    msgbuf_set_nlen(buf);
    if (buf->fault != 0) {
        wpi_stmt_add_err(stmt, buf->fault);
        return -1;
    }
    return 0;
}

WV_EXPORT int16_t wpi_req_add_batch_exec(dhstmt h, uint8_t *request, uint32_t capacity,
                                         uint32_t *length)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_req_add_batch_exec", h, wpi_args(wpi_arg::bin(request), capacity, length),
        [&](wpi_stmt *stmt) -> int16_t {
            if (length == nullptr) {
                wpi_stmt_add_err(stmt, WPI_ERR_NULL_POINTER);
                return WSQL_ERROR;
            }
            msgbuf *buf = wpi_alloc_con_msgbuf(stmt->con);
            if (buf == nullptr) {
                wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
                return WSQL_ERROR;
            }
            int16_t r = WSQL_SUCCESS;
            if (wpi_req_add_batch_exec_low(stmt, buf) < 0) {
                r = WSQL_ERROR;
            } else {
                *length = buf->written;
                if (request == nullptr || capacity < buf->written) {
                    wpi_stmt_add_err(stmt, WPI_ERR_BUFFER_SHORT);
                    r = WSQL_ERROR;
                } else {
                    // The statement's id, which the round trip writes into
                    // what it sends, goes with it.
                    msgbuf_copy_out(buf, request);
                    wv::store_le32(request + MSG_HDR_STMT_ID,
                                   static_cast<uint32_t>(stmt->svr_stmt_id[0]));
                }
            }
            wpi_release_con_msgbuf(stmt->con, buf);
            return r;
        });
}

// Command 91 (93 beyond 65,535 values) from the rewrite: the rewritten text
// as the prepare writes it, then the value descriptions and the one row of
// values as the rewrite built them.
int32_t wpi_req_exec_c2p(wpi_stmt *stmt, msgbuf *buf)
{
    const c2p_info *c = stmt->c2p;
    wpi_con *con = stmt->con;
    const bool wide = c->n_vals > 0xFFFF;
    if (wide && con->msg_version < 14) {
        wpi_stmt_add_err(stmt, WPI_ERR_SVR_VERSION);
        return -1;
    }
    if (wpi_req_prepare(stmt, buf, c->sql, 0) < 0)
        return -1;
    uint8_t *h = buf->send_inline;
    if (!wide) {
        exec_fields(h, stmt);
        wv::store_le16(h + EXEC_REQ_PARAMS, static_cast<uint16_t>(c->n_vals));
        wv::store_le64(h + EXEC_REQ_ROWS, 1);
        msgbuf_set_ncmd(buf, CMD_PREPARE_EXEC);
    } else {
        memset(h + MSG_HDR_CMD_FIELDS, 0, MSG_HDR_LEN - MSG_HDR_CMD_FIELDS);
        h[EXEC32_REQ_FLAGS] = static_cast<uint8_t>((con->autocommit == 1 ? 1 : 0) |
                                                   (stmt->attrs.cursor_type == 0 ? 2 : 0) |
                                                   (stmt->fldr_inner != 0 ? 4 : 0));
        wv::store_le32(h + EXEC32_REQ_VALUES, c->n_vals);
        wv::store_le32(h + EXEC32_REQ_ROWS, 1);
        if (stmt->related != nullptr && stmt->related->cursor != nullptr)
            wv::store_le64(h + EXEC32_REQ_CURSOR_POS,
                           static_cast<uint64_t>(wpi_get_cursor_pos(stmt->related->cursor)));
        uint64_t max_rows = stmt->attrs.max_rows;
        if (max_rows == 0 || max_rows > static_cast<uint64_t>(INT64_MAX))
            max_rows = static_cast<uint64_t>(INT64_MAX);
        wv::store_le64(h + EXEC32_REQ_MAX_ROWS, max_rows);
        wv::store_le32(h + EXEC32_REQ_TIMEOUT, static_cast<uint32_t>(stmt->attrs.query_timeout));
        wv::store_le32(h + EXEC32_REQ_MAX_ERRS, static_cast<uint32_t>(stmt->batch.max_errs));
        msgbuf_set_ncmd(buf, CMD_PREPARE_EXEC32);
    }
    msgbuf_write(buf, c->desc, c->desc_len);
    msgbuf_write(buf, c->data, c->data_len);
    stmt->batch.n_rows = 1;
    msgbuf_set_nlen(buf);
    return 0;
}

void wpi_req_fetch(wpi_stmt *stmt, int64_t start_row, int64_t rows, msgbuf *buf)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_FETCH);
    wv::store_le64(buf->send_inline + FETCH_REQ_START, static_cast<uint64_t>(start_row));
    wv::store_le64(buf->send_inline + FETCH_REQ_ROWS, static_cast<uint64_t>(rows));
    wv::store_le32(buf->send_inline + FETCH_REQ_PKG_SIZE,
                   static_cast<uint32_t>(stmt->fetch_pkg_size));
    msgbuf_set_nlen(buf);
}

void wpi_req_more_result(msgbuf *buf, wpi_stmt *stmt, int16_t value)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_MORE_RESULT);
    wv::store_le16(buf->send_inline + MORE_REQ_VALUE, static_cast<uint16_t>(value));
    msgbuf_set_nlen(buf);
}
