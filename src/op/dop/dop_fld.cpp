// Writing one typed value as a stored-row field or an undo-record field.
// Every write is bounded by the room the caller gives: the exported writer
// passes the longest field a column can hold, the record writers the room
// left in their record.
#include <string.h>

#include <algorithm>

#include "dop_fld.h"
#include "wv/dop_life.h"
#include "wv/dta_var.h"
#include "wv/mem_heap.h"
#include "wv/rt_memobj.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/sess_ctx.h"
#include "wv/wv_ecode.h"
#include "wv/wvdt.h"
#include "wv/wverr.h"
#include "wv/xdec_cast.h"

namespace
{

// Passed as the last argument of every error push in this file, whichever writer makes it.
constexpr uint16_t kLocalTz = 0x1000; // precision bit: WITH LOCAL TIME ZONE
constexpr uint8_t kPushKind = 5;
// The room used when a caller gives no smaller bound. It equals the largest uint16_t, the type in
// which every writer reports the field length.
constexpr uint32_t kMaxRoom = 0xFFFF;

// Pushes code under the given function name and returns it unchanged, so a writer can end with
// return fail(...). Without a name, errors from any internal path are reported under the exported
// writer's name.
int32_t fail(sess_ctx *ctx, int32_t code, const char *fn = "dop_to_rec_fld_inner")
{
    wverr_stk_push(ctx, code, fn, kPushKind);
    return code;
}

// These flags carry no payload. The record writers succeed on them without writing anything or
// touching *len, and the undo writer returns -1.
bool is_absent(uint32_t flag)
{
    return DOP_IS_NULL(flag) || flag == DOP_FLAG_NULL2 || flag == DOP_FLAG_SQL_MIN ||
           flag == DOP_FLAG_SQL_MAX;
}

// These codes are written as their bytes plus padding. BLOB and TEXT are not among them: their
// cells hold a locator and go through write_lob.
bool is_str_code(uint16_t c)
{
    return c == NTYPE_CHAR || c == NTYPE_CHAR_VAR || c == NTYPE_VARCHAR || c == NTYPE_BINARY ||
           c == NTYPE_VARBINARY;
}

// The field length of a string or binary value, or -6108 when the value
// does not fit its column.
int32_t str_len(const nstr *c, const ntype *t, uint32_t *out)
{
    // D is the declared length, and a value longer than D is refused before any length is
    // reported. CHAR and BINARY always take all D bytes. VARCHAR takes its bytes plus its recorded
    // blanks, capped so the total stays within D. Other string codes take only their bytes.
    // Example for VARCHAR: D 10, len 4 and n_blank 9 give 4 + min(9, 6) = 10.
    uint32_t d = t->len;
    if (c->len > d)
        return DOP_EC_STR_TRUNC;
    switch (t->type) {
    case NTYPE_CHAR:
    case NTYPE_BINARY:
        *out = d;
        break;
    case NTYPE_VARCHAR:
        *out = c->len + std::min(c->n_blank, d - c->len);
        break;
    default:
        *out = c->len;
        break;
    }
    return 0;
}

// Writes the low n bytes of v, most significant first, and drops any higher bytes. Example: v
// 0x0102 with n 2 gives 01 02.
void put_be(uint8_t *p, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

// Lays the rowid out in 12 big-endian bytes: 2 for p1, 4 for p2 and 6 for the low 48 bits of
// rowno. A rowno of -1 becomes six 0xFF bytes, the case dop_to_rec_blob_fld turns back into -1
// when it reads this layout.
void rowid_to12(const dop_rowid *r, uint8_t *dst)
{
    put_be(dst, static_cast<uint16_t>(r->p1), 2);
    put_be(dst + 2, static_cast<uint32_t>(r->p2), 4);
    put_be(dst + 6, static_cast<uint64_t>(r->rowno) & 0xFFFFFFFFFFFFull, 6);
}

// Local-time-zone columns keep their values in the server's zone.
int32_t shift_to_server(sess_ctx *ctx, const ntype *t, const wvtime *in, wvtime *out)
{
    *out = *in;
    // Only a column whose precision has the local-zone bit is shifted, and only when the session
    // has a memory session to take its zone from. Every other case leaves the copy unchanged.
    if ((t->prec & kLocalTz) == 0 || ctx == nullptr || ctx->mem_sess == nullptr)
        return 0;
    // diff is in minutes: the server zone minus the session zone. Example: server 480 and session
    // 0 add 480 minutes.
    int32_t diff = global_dta_var.server_tz - ctx->mem_sess->time_zone;
    if (diff == 0)
        return 0;
    return wvtime_add_by_fmt(in, WVTIME_UNIT_MINUTE, diff, out);
}

int32_t write_dt(sess_ctx *ctx, uint8_t *dst, uint32_t room, const wvtime *v, const ntype *t,
                 uint16_t *len)
{
    // DATETIME uses the 8-byte encoding. Every other code reaching here, DATETIME2 in the record
    // writers, uses 9.
    uint32_t n = t->type == NTYPE_DATETIME ? 8 : 9;
    // Room is tested before the shift, so a refused value leaves dst untouched.
    if (room < n)
        return DOP_EC_STR_TRUNC;
    wvtime w;
    // The shift works on a local copy, so the caller's value keeps the session's zone.
    if (int32_t rc = shift_to_server(ctx, t, v, &w); rc < 0)
        return rc;
    if (n == 8)
        wvdt_encode_fast(&w, dst);
    else
        wvdt2_encode_fast(&w, dst);
    if (len != nullptr)
        *len = static_cast<uint16_t>(n);
    return 0;
}

int32_t write_lob(sess_ctx *ctx, uint8_t *dst, uint32_t room, const nstr *c, uint32_t *n)
{
    // The string cell's bytes are a LOB locator. Its form is checked before the size it declares
    // is trusted.
    const auto *loc = reinterpret_cast<const uint8_t *>(c->data);
    if (loc == nullptr || dop_lob_check_value_form(loc, c->len) < 0)
        return DOP_EC_INVALID_LOB;
    // need is the size the locator says its record form takes. If it exceeds room, the write is
    // refused before anything reaches dst.
    uint32_t need = dop_lob_size_calc_to_rec(loc);
    if (need > room)
        return DOP_EC_STR_TRUNC;
    int32_t code = 0;
    // The converter reports its own error through code. A failure that leaves code non-negative is
    // reported as an invalid LOB, and a non-negative return is the length written.
    int32_t rc = nstr_lob_to_rec_fld(ctx, loc, c->len, dst, &code);
    if (rc < 0)
        return code < 0 ? code : DOP_EC_INVALID_LOB;
    *n = static_cast<uint32_t>(rc);
    return 0;
}

// The fixed-width codes shared by the record and undo writers; -1 for a
// code not handled here.
int32_t write_fixed(const dop_data *v, uint16_t code, uint8_t *dst, uint32_t *n)
{
    switch (code) {
    case NTYPE_BIT:
        // Any nonzero value is stored as 1.
        dst[0] = v->i4.v != 0 ? 1 : 0;
        *n = 1;
        return 0;
    case NTYPE_TINYINT:
        // The value arrives in a 32-bit slot, so TINYINT and SMALLINT are checked against their
        // signed ranges. Example: 200 as TINYINT gives DOP_EC_OVERFLOW with nothing written.
        if (v->i4.v < -128 || v->i4.v > 127)
            return DOP_EC_OVERFLOW;
        dst[0] = static_cast<uint8_t>(v->i4.v);
        *n = 1;
        return 0;
    case NTYPE_SMALLINT: {
        if (v->i4.v < INT16_MIN || v->i4.v > INT16_MAX)
            return DOP_EC_OVERFLOW;
        int16_t s = static_cast<int16_t>(v->i4.v);
        memcpy(dst, &s, 2);
        *n = 2;
        return 0;
    }
    // Integers and floats are copied in host byte order, unlike the big-endian rowid layout.
    case NTYPE_INT:
        memcpy(dst, &v->i4.v, 4);
        *n = 4;
        return 0;
    case NTYPE_BIGINT:
        memcpy(dst, &v->i8.v, 8);
        *n = 8;
        return 0;
    case NTYPE_REAL:
        memcpy(dst, &v->f4.v, 4);
        *n = 4;
        return 0;
    case NTYPE_DOUBLE:
        memcpy(dst, &v->f8.v, 8);
        *n = 8;
        return 0;
    // The encoders write the lengths set here. fixed_room must give at least as much for each
    // code, since it is the only room test these writes get.
    case NTYPE_DATE:
        wvdt_date_encode_fast(&v->time.v, dst);
        *n = 3;
        return 0;
    case NTYPE_TIME:
        wvdt_time_encode_fast(&v->time.v, dst);
        *n = 5;
        return 0;
    case NTYPE_TIME_TZ:
        wvdt_time_tz_encode_fast(&v->time.v, dst);
        *n = 7;
        return 0;
    case NTYPE_DATETIME_TZ:
        wvdt_tz_encode_fast(&v->time.v, dst);
        *n = 10;
        return 0;
    case NTYPE_DATETIME2_TZ:
        wvdt2_tz_encode_fast(&v->time.v, dst);
        *n = 11;
        return 0;
    default:
        return -1;
    }
}

// The longest form of each fixed-width code, so that room is tested once.
uint32_t fixed_room(uint16_t code)
{
    // Serves as the single room test before write_fixed and the cases that follow it, and as the
    // length dop_get_rec_len reports for codes of fixed width. An unlisted code gives 0, so its
    // room test always passes.
    switch (code) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_BOOLEAN:
        return 1;
    case NTYPE_SMALLINT:
        return 2;
    case NTYPE_DATE:
        return 3;
    case NTYPE_INT:
    case NTYPE_REAL:
    case NTYPE_DEC4:
        return 4;
    case NTYPE_TIME:
        return 5;
    case NTYPE_TIME_TZ:
        return 7;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
    case NTYPE_DEC8:
    case NTYPE_DATETIME:
        return 8;
    case NTYPE_DATETIME2:
        return 9;
    case NTYPE_DATETIME_TZ:
        return 10;
    case NTYPE_DATETIME2_TZ:
        return 11;
    case NTYPE_INTERVAL_YM:
    case NTYPE_ROWID:
        return 12;
    case NTYPE_DEC:
        return 21;
    case NTYPE_INTERVAL_DT:
        return 24;
    default:
        return 0;
    }
}

int32_t write_rowid(sess_ctx *ctx, uint8_t *dst, const dop_rowid *r, int32_t rowid_mode,
                    uint32_t *n)
{
    // The 8-byte form is used only when the caller passes mode 1, the host has set rowid_full, and
    // that hook returns 0. Otherwise the rowid takes 12 bytes.
    if (rowid_mode == 1 && global_dta_hook.rowid_full != nullptr) {
        void *host = ctx != nullptr ? static_cast<void *>(ctx->ini_sess) : nullptr;
        if (global_dta_hook.rowid_full(host, nullptr, nullptr) == 0) {
            // Once the 8-byte form has been chosen, a missing encoder is an internal error; the
            // writer does not fall back to 12 bytes.
            if (global_dta_hook.rowid_encode8 == nullptr)
                return EC_INTERNAL_ERROR;
            int32_t rc = global_dta_hook.rowid_encode8(ctx, r, dst, 8);
            if (rc < 0)
                return rc;
            *n = 8;
            return 0;
        }
    }
    rowid_to12(r, dst);
    *n = 12;
    return 0;
}

// The commonest fixed-width values go down whole, ahead of the general walk
// by code (record writers call the writer once per field); false when the
// general walk must decide.
inline bool write_common(uint8_t *dst, uint32_t room, const dop_data *value, uint16_t code,
                         uint16_t *len)
{
    // Only plain values take the shortcut. NULL, BOOLEAN flags and the marks need the general
    // walk's checks.
    if (value->flag != DOP_FLAG_VALUE)
        return false;
    // REAL and DOUBLE are copied as raw bytes from the i4 and i8 members, just as INT and BIGINT
    // are.
    uint32_t w = code == NTYPE_INT || code == NTYPE_REAL        ? 4
                 : code == NTYPE_BIGINT || code == NTYPE_DOUBLE ? 8
                                                                : 0;
    // A value that does not fit is left to the general walk, which reports the truncation.
    if (w == 0 || room < w)
        return false;
    if (w == 4)
        memcpy(dst, &value->i4.v, 4);
    else
        memcpy(dst, &value->i8.v, 8);
    if (len != nullptr)
        *len = static_cast<uint16_t>(w);
    return true;
}

} // namespace

int32_t dop_to_rec_fld_room(sess_ctx *ctx, uint8_t *dst, uint32_t room, const dop_data *value,
                            const ntype *t, uint16_t *len, int32_t rowid_mode)
{
    // A missing value or type pushes DOP_EC_INVALID_TYPE and writes nothing.
    if (value == nullptr || t == nullptr)
        return fail(ctx, DOP_EC_INVALID_TYPE);
    uint16_t code = t->type;
    if (write_common(dst, room, value, code, len))
        return 0;
    // BOOLEAN writes its flag as the byte. An empty flag writes nothing and leaves *len as the
    // caller set it.
    if (code == NTYPE_BOOLEAN) {
        if (value->flag == DOP_FLAG_EMPTY)
            return 0;
        if (room < 1)
            return fail(ctx, DOP_EC_STR_TRUNC);
        dst[0] = static_cast<uint8_t>(value->flag);
        if (len != nullptr)
            *len = 1;
        return 0;
    }
    if (is_absent(value->flag))
        return 0;
    // Code 4 and every code above ROWID have no record form here. They succeed with a zero length.
    if (code == 4 || code > NTYPE_ROWID) {
        if (len != nullptr)
            *len = 0;
        return 0;
    }
    uint32_t n = 0;
    if (is_str_code(code)) {
        const nstr *c = &value->str;
        if (int32_t rc = str_len(c, t, &n); rc < 0)
            return fail(ctx, rc);
        if (n > room)
            return fail(ctx, DOP_EC_STR_TRUNC);
        if (c->len != 0)
            memcpy(dst, c->data, c->len);
        // BINARY is padded with zeros and every other string code with blanks. The pad count n -
        // c->len is zero for codes whose field length is their byte length.
        memset(dst + c->len, code == NTYPE_BINARY ? 0 : ' ', n - c->len);
    } else if (code == NTYPE_BLOB || code == NTYPE_TEXT) {
        if (int32_t rc = write_lob(ctx, dst, room, &value->str, &n); rc < 0)
            return fail(ctx, rc);
    } else {
        // One test against the longest form covers every fixed code, so the cases below do not
        // test room again. DEC, for example, is tested against 21 bytes even when xdec writes
        // fewer.
        if (room < fixed_room(code))
            return fail(ctx, DOP_EC_STR_TRUNC);
        int32_t rc = write_fixed(value, code, dst, &n);
        // A return of -1 from write_fixed only means the code is one of the cases handled below.
        if (rc == -1) {
            rc = 0;
            switch (code) {
            case NTYPE_DEC: {
                uint16_t dl = 0;
                rc = xdec_move_to_nrec_fld(dst, &value->dec.v, t->len, t->prec, &dl);
                n = dl;
                break;
            }
            case NTYPE_DEC4: {
                int32_t i;
                // DEC4 and DEC8 store the integer that xdec derives from the decimal under the
                // column's len and prec, copied in host byte order.
                rc = xdec_get_dec_int(&value->dec.v, t->len, t->prec, &i);
                memcpy(dst, &i, 4);
                n = 4;
                break;
            }
            case NTYPE_DEC8: {
                int64_t i;
                rc = xdec_get_dec_int64(&value->dec.v, t->len, t->prec, &i);
                memcpy(dst, &i, 8);
                n = 8;
                break;
            }
            case NTYPE_DATETIME:
            case NTYPE_DATETIME2: {
                uint16_t dl = 0;
                rc = write_dt(ctx, dst, room, &value->time.v, t, &dl);
                n = dl;
                break;
            }
            case NTYPE_INTERVAL_YM:
                // The interval is validated against the precision first. A failure writes nothing,
                // and rc stops the call below.
                rc = interval_ym_validate(&value->ym.v, t->prec);
                if (rc == 0)
                    wv_interval_ym_write_to_rec(&value->ym.v, dst);
                n = 12;
                break;
            case NTYPE_INTERVAL_DT:
                rc = interval_dt_validate(&value->dt.v, t->prec);
                if (rc == 0)
                    wv_interval_dt_write_to_rec(&value->dt.v, dst);
                n = 24;
                break;
            default: // NTYPE_ROWID
                rc = write_rowid(ctx, dst, &value->rowid, rowid_mode, &n);
                break;
            }
        }
        if (rc < 0)
            return fail(ctx, rc);
    }
    if (len != nullptr)
        *len = static_cast<uint16_t>(n);
    return 0;
}

int32_t dop_to_rec_fld_inner(sess_ctx *ctx, uint8_t *dst, const dop_data *value, const ntype *t,
                             uint16_t *len, int32_t rowid_mode)
{
    // The shortcut is tried here before the general writer runs. dst is taken to hold kMaxRoom
    // bytes.
    if (value != nullptr && t != nullptr && write_common(dst, kMaxRoom, value, t->type, len))
        return 0;
    return dop_to_rec_fld_room(ctx, dst, kMaxRoom, value, t, len, rowid_mode);
}

int32_t dop_get_rec_len(const dop_data *value, const ntype *t, uint32_t *len)
{
    *len = 0;
    // *len is zeroed first, so every early return reports a zero length.
    if (value == nullptr || t == nullptr)
        return 0;
    // BOOLEAN keeps its truth in the flag (0 false, 1 true, 2 NULL) and its
    // field is the one byte the writer puts down for either truth.
    if (t->type == NTYPE_BOOLEAN) {
        *len = value->flag == 2 ? 0 : 1;
        return 0;
    }
    if (DOP_IS_NULL(value->flag))
        return 0;
    uint16_t code = t->type;
    if (is_str_code(code))
        return str_len(&value->str, t, len);
    switch (code) {
    // DEC reports the decimal's own length, not its 21-byte longest form. BLOB and TEXT report the
    // locator cell's length.
    case NTYPE_DEC:
        *len = value->dec.v.len;
        return 0;
    case NTYPE_BLOB:
    case NTYPE_TEXT:
        *len = value->str.len;
        return 0;
    default:
        *len = fixed_room(code);
        return 0;
    }
}

void dop_to_rec_fld_with_truncate(uint8_t *dst, const dop_data *value, const ntype *t,
                                  uint16_t *len)
{
    // Only string codes are written. Anything else writes nothing and leaves *len unchanged.
    if (value == nullptr || t == nullptr || !is_str_code(t->type))
        return;
    // The caller promises at least D bytes; a shorter value is padded as its
    // column pads, never read past its end.
    const nstr *c = &value->str;
    uint32_t d = t->len;
    // k is the value's length capped at D. Example: with D 5, "abcdefg" copies "abcde" with no
    // pad, while "ab" copies 2 bytes and pads 3.
    uint32_t k = std::min(c->len, d);
    if (k != 0)
        memcpy(dst, c->data, k);
    // Unlike the room writer, this always fills exactly D bytes, so VARCHAR and VARBINARY are
    // padded too. Truncation here is silent.
    memset(dst + k, t->type == NTYPE_BINARY || t->type == NTYPE_VARBINARY ? 0 : ' ', d - k);
    if (len != nullptr)
        *len = static_cast<uint16_t>(d);
}

int32_t dop_dt_to_rec_fld(sess_ctx *ctx, uint8_t *dst, const wvtime *v, const ntype *t,
                          uint16_t *len)
{
    // Errors are pushed under this function's own name, not the record writer's.
    if (v == nullptr || t == nullptr)
        return fail(ctx, DOP_EC_INVALID_TYPE, "dop_dt_to_rec_fld");
    if (int32_t rc = write_dt(ctx, dst, kMaxRoom, v, t, len); rc < 0)
        return fail(ctx, rc, "dop_dt_to_rec_fld");
    return 0;
}

int32_t dop_to_urec_fld(sess_ctx *ctx, uint8_t *dst, const dop_data *value, const ntype *t)
{
    // The result is the written length, or -1. Missing arguments and absent values give -1 without
    // pushing anything.
    if (value == nullptr || t == nullptr || is_absent(value->flag))
        return -1;
    uint16_t code = t->type;
    // BOOLEAN, code 4 and codes above ROWID have no undo form.
    if (code == 4 || code == NTYPE_BOOLEAN || code > NTYPE_ROWID)
        return -1;
    uint32_t n = 0;
    switch (code) {
    case NTYPE_CHAR:
    case NTYPE_VARCHAR:
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
    case NTYPE_CHAR_VAR: {
        const nstr *c = &value->str;
        // CHAR_VAR writes no recorded blanks. The other string codes write their blanks out as
        // spaces, BINARY included. dst has to hold len + blank bytes, since no room is tested.
        uint32_t blank = code == NTYPE_CHAR_VAR ? 0 : c->n_blank;
        // The undo form's length is 16 bits: a longer one would be cut.
        if (uint64_t{c->len} + blank > 0xFFFF)
            return -1;
        if (c->len != 0)
            memcpy(dst, c->data, c->len);
        memset(dst + c->len, ' ', blank);
        return static_cast<int32_t>(c->len + blank);
    }
    case NTYPE_BLOB:
    case NTYPE_TEXT:
        // LOBs get DOP_LOB_REC_MAX as room. Any failure is pushed as DOP_EC_INVALID_LOB rather
        // than the underlying code.
        if (int32_t rc = write_lob(ctx, dst, DOP_LOB_REC_MAX, &value->str, &n); rc < 0) {
            wverr_stk_push(ctx, DOP_EC_INVALID_LOB, "dop_to_urec_fld", kPushKind);
            return -1;
        }
        return static_cast<int32_t>(n);
    case NTYPE_DEC: {
        uint16_t dl = 0;
        if (xdec_move_to_nrec_fld(dst, &value->dec.v, t->len, t->prec, &dl) < 0)
            return -1;
        return dl;
    }
    case NTYPE_DEC4: {
        int32_t i;
        if (xdec_get_dec_int(&value->dec.v, t->len, t->prec, &i) < 0)
            return -1;
        memcpy(dst, &i, 4);
        return 4;
    }
    case NTYPE_DEC8: {
        int64_t i;
        if (xdec_get_dec_int64(&value->dec.v, t->len, t->prec, &i) < 0)
            return -1;
        memcpy(dst, &i, 8);
        return 8;
    }
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2: {
        uint16_t dl = 0;
        if (write_dt(ctx, dst, kMaxRoom, &value->time.v, t, &dl) < 0)
            return -1;
        return dl;
    }
    // The intervals use the same 12- and 24-byte forms as the record writer.
    case NTYPE_INTERVAL_YM:
        wv_interval_ym_write_to_rec(&value->ym.v, dst);
        return 12;
    case NTYPE_INTERVAL_DT:
        wv_interval_dt_write_to_rec(&value->dt.v, dst);
        return 24;
    // Rowids always take the 12-byte form here, whatever the host's rowid hooks say.
    case NTYPE_ROWID:
        rowid_to12(&value->rowid, dst);
        return 12;
    default:
        // An unhandled code (-1) and an overflow from write_fixed both become -1.
        if (write_fixed(value, code, dst, &n) < 0)
            return -1;
        return static_cast<int32_t>(n);
    }
}

int32_t dop_from_outtext_fld(sess_ctx *ctx, struct rt_memobj *memobj, const uint8_t *bytes,
                             uint32_t len, dop_data *value, const ntype *)
{
    if (value == nullptr)
        return fail(ctx, DOP_EC_INVALID_TYPE, "dop_from_outtext_fld");
    // A length of 0xFFFE clears the string cell instead of assigning bytes.
    if (len == 0xFFFE) {
        nstr_clear(ctx, memobj, &value->str);
        return 0;
    }
    // A null byte pointer is accepted only with a zero length.
    if (bytes == nullptr && len != 0)
        return fail(ctx, EC_INTERNAL_ERROR, "dop_from_outtext_fld");
    int32_t rc = binary_assign_const_ex(ctx, memobj, &value->str, len, bytes);
    if (rc < 0)
        return fail(ctx, rc, "dop_from_outtext_fld");
    return 0;
}

int32_t dop_to_rec_blob_fld(sess_ctx *ctx, uint8_t *dst, const dop_data *value, const ntype *t,
                            int32_t keep_value_form, int32_t no_rowid_recode, uint32_t *len)
{
    *len = 0;
    // For absent values and codes other than BLOB and TEXT, *len stays 0 and the call succeeds.
    if (value == nullptr || t == nullptr || is_absent(value->flag) ||
        (t->type != NTYPE_BLOB && t->type != NTYPE_TEXT))
        return 0;
    const nstr *c = &value->str;
    const auto *loc = reinterpret_cast<const uint8_t *>(c->data);
    // A damaged locator is refused, not halted on: it came from a value
    // that may have been read from outside.
    if (loc == nullptr || dop_lob_check_value_form(loc, c->len) < 0)
        return fail(ctx, DOP_EC_INVALID_LOB, "dop_to_rec_blob_fld");
    // The whole locator is copied first; the steps below rewrite that copy in place.
    uint32_t n = c->len;
    memcpy(dst, loc, n);
    if (no_rowid_recode == 0) {
        dop_rowid r{};
        r.flag = DOP_FLAG_VALUE;
        // Locator bytes 27 to 38 are read in the same layout rowid_to12 writes: 2 bytes of p1, 4
        // of p2 and 6 of rowno, all big-endian.
        r.p1 = static_cast<int16_t>((loc[27] << 8) | loc[28]);
        uint64_t row = 0;
        uint32_t p2 = 0;
        for (int i = 29; i < 33; ++i)
            p2 = (p2 << 8) | loc[i];
        for (int i = 33; i < 39; ++i)
            row = (row << 8) | loc[i];
        r.p2 = static_cast<int32_t>(p2);
        r.rowno = static_cast<int64_t>(row);
        // With every part all ones, rowno is set back to -1; otherwise the 48 bits would read as
        // 0xFFFFFFFFFFFF.
        if (r.p1 == -1 && r.p2 == -1 && row == 0xFFFFFFFFFFFFull)
            r.rowno = -1;
        if (global_dta_hook.rowid_encode8 == nullptr)
            return fail(ctx, EC_INTERNAL_ERROR, "dop_to_rec_blob_fld");
        uint8_t eight[8];
        if (int32_t rc = global_dta_hook.rowid_encode8(ctx, &r, eight, 8); rc < 0)
            return rc;
        // The 8-byte encoding replaces the 12 bytes at offset 27, and the 8 bytes that followed
        // them (39 to 46) move up to 35. The locator shrinks by 4, which n -= 4 records.
        memcpy(dst + 27, eight, 8);
        memcpy(dst + 35, loc + 39, 8);
        // When the locator's first byte is 1, the bytes after the header also move up to offset
        // 43.
        if (loc[0] == 1)
            memmove(dst + 43, dst + DOP_LOB_HEAD_LEN, n - DOP_LOB_HEAD_LEN);
        n -= 4;
    }
    // When keep_value_form is 0, the length is whatever dop_lob_data_to_rec returns for dst and
    // the source locator. Otherwise it is the locator length, shortened by 4 if the rowid was
    // re-encoded.
    if (keep_value_form == 0) {
        *len = dop_lob_data_to_rec(dst, loc, 0);
        return 0;
    }
    *len = n;
    return 0;
}

int32_t dop_to_rec_fld_validate_same(sess_ctx *ctx, const ntype *t, const dop_data *a,
                                     const dop_data *b, int32_t)
{
    // The check reports through what the comparison pushes; the write it
    // follows has already succeeded and is never undone by it.
    if (t != nullptr && a != nullptr && b != nullptr)
        (void)dop_is_same(ctx, t->type, a, b);
    // The result is always 1, whatever the comparison finds.
    return 1;
}

int32_t dop_to_rec_fld_validate(sess_ctx *ctx, const ntype *t, const dop_data *value,
                                const uint8_t *rec, uint32_t rec_len, int32_t mode)
{
    // Every path returns 1. Mode 3 and missing arguments skip the check altogether.
    if (t == nullptr || value == nullptr || mode == 3)
        return 1;
    // Values of these codes are not read back and compared.
    switch (t->type) {
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_BIGINT:
    case NTYPE_REAL:
    case NTYPE_DOUBLE:
    case NTYPE_BLOB:
    case NTYPE_BINARY:
    case NTYPE_TEXT:
        return 1;
    default:
        break;
    }
    // Only the session's STR_PAD_EQUAL bit is saved. It is cleared for the read-back and the
    // comparison, then restored to its saved state, and the other flag bits are kept.
    uint64_t saved = ctx != nullptr ? ctx->flags & SESS_FLAG_STR_PAD_EQUAL : 0;
    if (ctx != nullptr)
        ctx->flags &= ~SESS_FLAG_STR_PAD_EQUAL;
    // A scratch heap holds the decoded field. If the heap cannot be made, the check is skipped.
    mem_heap *heap =
        mem_heap_create_low2(ctx, nullptr, nullptr, 4096, nullptr, __FILE__, __LINE__, 0, 0);
    if (heap != nullptr) {
        rt_memobj mo{};
        rt_memobj_init(&mo, RT_MEMOBJ_HEAP, heap);
        dop_data scratch{};
        int32_t rc = dop_from_rec_fld(ctx, &mo, rec, rec_len, &scratch, t);
        // A return of -503 skips the comparison; any other result from the read-back is still
        // compared.
        if (rc != -503)
            dop_to_rec_fld_validate_same(ctx, t, &scratch, value, mode);
        mem_heap_free(ctx, heap);
    }
    if (ctx != nullptr)
        ctx->flags = (ctx->flags & ~SESS_FLAG_STR_PAD_EQUAL) | saved;
    return 1;
}
