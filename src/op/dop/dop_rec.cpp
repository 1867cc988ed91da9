// Reading one stored field into a typed value: the date, time and interval
// codes. Stored fields come from records on disk, so each length is checked
// against its code's fixed form before a decoder reads a byte.
#include <string.h>

#include "wv/dop_data.h"
#include "wv/dop_life.h"
#include "wv/nstr.h"
#include "wv/xdec.h"
#include "wv/ntype_code.h"
#include "wv/dta_var.h"
#include "wv/ntype_code.h"
#include "wv/sess_ctx.h"
#include "wv/wvdt.h"
#include "wv/wverr.h"
#include "wv/wv_ecode.h"

namespace
{

// A field length equal to this marks a stored null. It is tested before any pointer or width
// check, so a null field may come with no bytes at all and never reaches a decoder.
constexpr uint32_t kNullField = 0xFFFE;
// Tested only in shift_to_session against the column's prec. A DATETIME or DATETIME2 column with
// this bit set is moved into the session's zone after decoding.
constexpr uint16_t kLocalTz = 0x1000; // precision bit: WITH LOCAL TIME ZONE
constexpr uint8_t kPushKind = 5;
// Every error from this file is pushed under this one name, so errors raised in the helpers report
// the public entry point.
constexpr const char *kFn = "dop_from_rec_fld";

// Pushes code onto the session's error stack and hands the same code back, so a caller can push
// and return in one statement: return fail(ctx, rc).
int32_t fail(sess_ctx *ctx, int32_t code)
{
    wverr_stk_push(ctx, code, kFn, kPushKind);
    return code;
}

// Stored values of local-time-zone columns are in the server's zone; a
// session elsewhere reads them moved into its own.
int32_t shift_to_session(sess_ctx *ctx, const ntype *t, wvtime *v)
{
    // Without the bit, a context or a session, the decoded value is returned unmoved.
    if ((t->prec & kLocalTz) == 0 || ctx == nullptr || ctx->mem_sess == nullptr)
        return 0;
    // The difference is added as minutes. For example, a session zone of 480 and a server zone of
    // 60 give 420, moving the value seven hours later. A zero difference skips the add.
    int32_t diff = ctx->mem_sess->time_zone - global_dta_var.server_tz;
    if (diff == 0)
        return 0;
    // The value is both source and destination of the add. A negative result is passed back, and
    // read_time pushes it.
    return wvtime_add_by_fmt(v, WVTIME_UNIT_MINUTE, diff, v);
}

} // namespace

namespace
{

// Reads the date, time, datetime and interval codes; any other code fails as an invalid type.
// dop_from_rec_fld calls this last, after its own switch has handled every other code.
int32_t read_time(sess_ctx *ctx, const uint8_t *bytes, uint32_t len, dop_data *value,
                  const ntype *t)
{
    // The first switch only fixes the width each code must have, so that no decoder runs on a
    // field shorter or longer than its form.
    uint32_t need;
    switch (t->type) {
    case NTYPE_DATE:
        need = 3;
        break;
    case NTYPE_TIME:
        need = 5;
        break;
    case NTYPE_DATETIME:
        need = 8;
        break;
    case NTYPE_DATETIME2:
        need = 9;
        break;
    case NTYPE_INTERVAL_YM:
        need = 12;
        break;
    case NTYPE_INTERVAL_DT:
        need = 24;
        break;
    default:
        return fail(ctx, DOP_EC_INVALID_TYPE);
    }
    // A missing pointer or any other length fails before a byte is read. For example, a 4-byte
    // DATE gives EC_INVALID_DATETIME and a 23-byte INTERVAL_DT gives DOP_EC_INTERVAL.
    if (bytes == nullptr || len != need) {
        bool ivl = t->type == NTYPE_INTERVAL_YM || t->type == NTYPE_INTERVAL_DT;
        return fail(ctx, ivl ? DOP_EC_INTERVAL : EC_INVALID_DATETIME);
    }
    switch (t->type) {
    case NTYPE_DATE:
        value->time.flag = DOP_FLAG_VALUE;
        wv_date_decode_fast(bytes, &value->time.v);
        return 0;
    case NTYPE_TIME:
        value->time.flag = DOP_FLAG_VALUE;
        wv_time_decode_fast(bytes, &value->time.v);
        return 0;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2: {
        // The value is decoded into a local first, so value is written and flagged only once the
        // zone shift has succeeded.
        wvtime v;
        if (t->type == NTYPE_DATETIME)
            wvdt_decode_fast(bytes, &v);
        else
            wvdt2_decode_fast(bytes, &v);
        if (int32_t rc = shift_to_session(ctx, t, &v); rc < 0)
            return fail(ctx, rc);
        value->time.flag = DOP_FLAG_VALUE;
        value->time.v = v;
        return 0;
    }
    case NTYPE_INTERVAL_YM:
        value->ym.flag = DOP_FLAG_VALUE;
        wv_interval_ym_read_from_rec(bytes, &value->ym.v);
        return 0;
    // Only INTERVAL_DT can reach here: the first switch already returned for every code not listed
    // in it.
    default: // NTYPE_INTERVAL_DT
        value->dt.flag = DOP_FLAG_VALUE;
        wv_interval_dt_read_from_rec(bytes, &value->dt.v);
        return 0;
    }
}

} // namespace

namespace
{

// The record width of each fixed-width code; 0 for a code of variable width.
uint32_t fixed_width(uint16_t code)
{
    // Each width matches what dop_from_rec_fld reads for that code. For example, BIT reads
    // bytes[0] and DEC8 copies 8 bytes. A result of 0 means no width check is made, and the code's
    // own reader judges the length.
    switch (code) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_BOOLEAN:
        return 1;
    case NTYPE_SMALLINT:
        return 2;
    case NTYPE_INT:
    case NTYPE_REAL:
    case NTYPE_DEC4:
        return 4;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
    case NTYPE_DEC8:
        return 8;
    case NTYPE_TIME_TZ:
        return 7;
    case NTYPE_DATETIME_TZ:
        return 10;
    case NTYPE_DATETIME2_TZ:
        return 11;
    case NTYPE_ROWID:
        return 12;
    default:
        return 0;
    }
}

// The length must be 1 to 21 bytes. Only a session with SESS_FLAG_DATA_VALIDATE also runs
// xdec_validate. xdec_move_from_nrec then builds the decimal from the stored bytes.
int32_t read_dec(sess_ctx *ctx, const uint8_t *bytes, uint32_t len, dop_data *value)
{
    // A damaged stored decimal is refused here, whatever the switch: the
    // decimal reader would halt on it when validation is strict.
    if (len < 1 || len > 21)
        return fail(ctx, DOP_EC_INVALID_DEC);
    if (ctx != nullptr && (ctx->flags & SESS_FLAG_DATA_VALIDATE) != 0) {
        if (int32_t rc = xdec_validate(bytes, static_cast<uint16_t>(len)); rc < 0)
            return fail(ctx, rc);
    }
    value->dec.flag = DOP_FLAG_VALUE;
    if (int32_t rc = xdec_move_from_nrec(&value->dec.v, bytes, static_cast<uint16_t>(len)); rc < 0)
        return fail(ctx, rc);
    return 0;
}

// Binary codes are copied as they are. String codes go through nstr_assign_const_ex, which moves
// trailing blanks into n_blank. The two branches below then reset n_blank from the column's
// declared length.
int32_t read_str(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *bytes, uint32_t len,
                 dop_data *value, const ntype *t)
{
    nstr *c = &value->str;
    const char *p = reinterpret_cast<const char *>(bytes);
    int32_t rc;
    if (t->type == NTYPE_BINARY || t->type == NTYPE_VARBINARY)
        rc = binary_assign_const_ex(ctx, memobj, c, len, p);
    else
        rc = nstr_assign_const_ex(ctx, memobj, c, len, p);
    if (rc < 0)
        return fail(ctx, rc);
    if (t->type == NTYPE_CHAR_VAR) {
        // The blanks make up the declared byte length. For example, t->len 10 and 6 stored bytes
        // give 4 blanks; a field at or over t->len gives none.
        c->n_blank = len < t->len ? t->len - len : 0;
    } else if (t->type == NTYPE_VARCHAR && ntype_is_fix_clen(ctx, t)) {
        // A fixed character length counts characters rather than bytes. For example, clen 5 with 3
        // characters stored gives 2 blanks.
        uint32_t have = dop_data_get_clen(p, len, nullptr);
        c->n_blank = have < t->clen ? t->clen - have : 0;
    }
    return 0;
}

// Reads n bytes as one big-endian number, so bytes 01 02 give 0x0102. Callers narrow the result:
// two bytes FF FF read as 0xFFFF, which becomes -1 once cast to int16_t.
int64_t be_read(const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}

} // namespace

// Fills value from a stored field of len bytes under type t. Returns 0, or a negative code that
// has already been pushed.
int32_t dop_from_rec_fld(sess_ctx *ctx, struct rt_memobj *memobj, const uint8_t *bytes,
                         uint32_t len, dop_data *value, const ntype *t)
{
    // Nothing is read without a target and a type.
    if (value == nullptr || t == nullptr)
        return fail(ctx, DOP_EC_INVALID_TYPE);
    uint16_t code = t->type;
    // The commonest fixed-width fields, read whole when they have their
    // width (any other length takes the checks below).
    if (bytes != nullptr) [[likely]] {
        // These are the raw bytes in host order. Any other length skips this path and is refused
        // by the width check further down.
        if ((code == NTYPE_INT || code == NTYPE_REAL) && len == 4) {
            value->i4.flag = DOP_FLAG_VALUE;
            memcpy(&value->i4.v, bytes, 4);
            return 0;
        }
        if ((code == NTYPE_BIGINT || code == NTYPE_DOUBLE) && len == 8) {
            value->i8.flag = DOP_FLAG_VALUE;
            memcpy(&value->i8.v, bytes, 8);
            return 0;
        }
    }
    // Every code numbered up to NTYPE_VARCHAR counts as a string, along with the listed LOB,
    // binary and REF codes. Their null is made with nstr_clear, so any storage they hold out of
    // line is given back.
    bool is_str = code <= NTYPE_VARCHAR || code == NTYPE_BLOB || code == NTYPE_TEXT ||
                  code == NTYPE_BINARY || code == NTYPE_VARBINARY || code == NTYPE_REF;
    if (len == kNullField) {
        if (is_str) {
            nstr_clear(ctx, memobj, &value->str);
        } else {
            // Only the node of this code: nodes of a row lie back to back,
            // and the largest node's size would clear the next value too.
            const uint32_t node = dop_node_size(code);
            // At least sizeof(uint32_t) bytes are zeroed, so a code whose node is smaller still
            // has its first word cleared before the flag is set.
            memset(value, 0, node > sizeof(uint32_t) ? node : sizeof(uint32_t));
        }
        value->flag = DOP_FLAG_NULL;
        return 0;
    }
    // Code 4, and every code above NTYPE_ROWID other than REF, returns success with value left as
    // it was.
    if (code == 4 || (code > NTYPE_ROWID && code != NTYPE_REF))
        return 0; // no record form: nothing is read
    // A zero length with no bytes passes on to the readers; any other length needs bytes.
    if (bytes == nullptr && len != 0)
        return fail(ctx, EC_INTERNAL_ERROR);
    uint32_t need = fixed_width(code);
    // For example, a 3-byte SMALLINT fails here. Codes of width 0 (strings, DEC, dates, intervals)
    // skip this check.
    if (need != 0 && len != need)
        return fail(ctx, EC_INTERNAL_ERROR);
    switch (code) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
    case NTYPE_VARCHAR:
    case NTYPE_REF:
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        return read_str(ctx, memobj, bytes, len, value, t);
    case NTYPE_BLOB:
    case NTYPE_TEXT:
        if (int32_t rc = nstr_lob_assign_const_ex(ctx, memobj, &value->str, len, bytes); rc < 0)
            return fail(ctx, rc);
        return 0;
    case NTYPE_BIT:
        value->i4.flag = DOP_FLAG_VALUE;
        // BIT is read unsigned and TINYINT or BOOLEAN signed: a byte of 0xFF gives 255 for BIT and
        // -1 for TINYINT.
        value->i4.v = bytes[0];
        return 0;
    case NTYPE_TINYINT:
    case NTYPE_BOOLEAN:
        value->i4.flag = DOP_FLAG_VALUE;
        value->i4.v = static_cast<int8_t>(bytes[0]);
        return 0;
    case NTYPE_SMALLINT: {
        int16_t v;
        // memcpy reads the bytes at any alignment, in host byte order.
        memcpy(&v, bytes, 2);
        value->i4.flag = DOP_FLAG_VALUE;
        value->i4.v = v;
        return 0;
    }
    case NTYPE_INT:
        value->i4.flag = DOP_FLAG_VALUE;
        memcpy(&value->i4.v, bytes, 4);
        return 0;
    case NTYPE_BIGINT:
        value->i8.flag = DOP_FLAG_VALUE;
        memcpy(&value->i8.v, bytes, 8);
        return 0;
    case NTYPE_REAL:
        value->f4.flag = DOP_FLAG_VALUE;
        memcpy(&value->f4.v, bytes, 4);
        return 0;
    case NTYPE_DOUBLE:
        value->f8.flag = DOP_FLAG_VALUE;
        memcpy(&value->f8.v, bytes, 8);
        return 0;
    case NTYPE_DEC:
        return read_dec(ctx, bytes, len, value);
    case NTYPE_DEC4: {
        int32_t n;
        // The stored 4-byte integer and the column's prec are handed to xdec_from_dec_int, which
        // builds the decimal; DEC8 does the same with 8 bytes.
        memcpy(&n, bytes, 4);
        value->dec.flag = DOP_FLAG_VALUE;
        if (int32_t rc = xdec_from_dec_int(&value->dec.v, n, t->prec); rc < 0)
            return fail(ctx, rc);
        return 0;
    }
    case NTYPE_DEC8: {
        int64_t n;
        memcpy(&n, bytes, 8);
        value->dec.flag = DOP_FLAG_VALUE;
        if (int32_t rc = xdec_from_dec_int64(&value->dec.v, n, t->prec); rc < 0)
            return fail(ctx, rc);
        return 0;
    }
    case NTYPE_TIME_TZ:
        value->time.flag = DOP_FLAG_VALUE;
        wv_time_tz_decode_fast(bytes, &value->time.v);
        return 0;
    case NTYPE_DATETIME_TZ:
        value->time.flag = DOP_FLAG_VALUE;
        wvdt_tz_decode_fast(bytes, &value->time.v);
        return 0;
    case NTYPE_DATETIME2_TZ:
        value->time.flag = DOP_FLAG_VALUE;
        wvdt2_tz_decode_fast(bytes, &value->time.v);
        return 0;
    case NTYPE_ROWID: {
        value->rowid.flag = DOP_FLAG_VALUE;
        // The 12 bytes are a 2-byte p1, a 4-byte p2 and a 6-byte row number, all big-endian.
        value->rowid.p1 = static_cast<int16_t>(be_read(bytes, 2));
        value->rowid.p2 = static_cast<int32_t>(be_read(bytes + 2, 4));
        // A 6-byte read is at most 0xFFFFFFFFFFFF and never negative.
        int64_t row = be_read(bytes + 6, 6);
        // All ones in every part is the undefined ROWID, whose row number is
        // all ones in 64 bits, not only in the 48 stored.
        if (value->rowid.p1 == -1 && value->rowid.p2 == -1 && row == 0xFFFFFFFFFFFFll)
            row = -1;
        value->rowid.rowno = row;
        return 0;
    }
    default:
        break;
    }
    // Every code that leaves the switch here is left to read_time, which checks its own widths.
    return read_time(ctx, bytes, len, value, t);
}
