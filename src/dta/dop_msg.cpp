// A typed value from one value of the message encoding. The widths, dates,
// zones, decimals and floats are checked by the same pieces as the batch
// cell reader's, so that a value refused in a batch is refused here too.
#include <string.h>

#include "base/codec.h"
#include "dta/bdta3_internal.h"
#include "op/dop/dop_bytes.h"
#include "wv/dop_msg.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/wverr.h"
#include "wv/wvtime_ivl.h"

using namespace wv::dta;

namespace
{

constexpr uint32_t kNullLen = 0xFFFE;
constexpr int32_t kInvalidType = -6119;
constexpr int32_t kTruncated = -6108;
constexpr int32_t kOverflow = -6102;
constexpr const char *kFn = "dop_from_msg";

// Records the code under this function's name on the session, then hands it back, so each error
// path can push and return in one statement.
int32_t fail(sess_ctx *ctx, int32_t code)
{
    push(ctx, code, kFn);
    return code;
}

// Codes whose payload lives in the nstr member: every code up to VARCHAR, plus the binaries, LOBs
// and REF. Their null is an emptied string, not a flag.
bool is_cell(uint16_t t)
{
    return t <= NTYPE_VARCHAR || t == NTYPE_BLOB || t == NTYPE_BINARY || t == NTYPE_VARBINARY ||
           t == NTYPE_TEXT || t == NTYPE_REF;
}

void set_null(sess_ctx *ctx, rt_memobj *memobj, dop_data *v, uint16_t t)
{
    if (is_cell(t)) {
        nstr_clear(ctx, memobj, &v->str);
        return;
    }
    v->flag = t == NTYPE_BOOLEAN ? DOP_FLAG_EMPTY : DOP_FLAG_NULL;
}

} // namespace

// Returns 0, or a negative code that has also been pushed on the session. The checks run in order:
// null, type code, width, then the switch on the code. The integer, interval and rowid cases break
// to the shared tail that sets the flag. Every other case returns early with its own flag or
// string setting. d is the declared length from the type and bounds the character and binary
// codes.
int32_t dop_from_msg(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *bytes, uint32_t len,
                     dop_data *v, const ntype *type, int32_t empty_is_null)
{
    if (v == nullptr || type == nullptr)
        return fail(ctx, kInvalidType);
    const uint16_t t = type->type;
    const uint32_t d = type->len;
    // Empty as null applies only to codes up to VARCHAR, and only when empty_is_null is nonzero.
    // For example, a 0-byte VARCHAR becomes null, while a 0-byte BINARY is kept as an empty value.
    if (len == kNullLen || (len == 0 && empty_is_null != 0 && t <= NTYPE_VARCHAR)) {
        set_null(ctx, memobj, v, t);
        return 0;
    }
    // Code 4 and every code past ROWID except REF are refused here, so only date/time codes can
    // reach the default case.
    if (t == 4 || (t > NTYPE_ROWID && t != NTYPE_REF))
        return fail(ctx, kInvalidType);
    if (bytes == nullptr && len != 0)
        return fail(ctx, kInternal);
    // msg_width gives 0 for variable-length codes. For the others it pins len exactly, and the
    // fixed-size loads and memcpy reads in the switch depend on that.
    if (uint32_t w = msg_width(t); w != 0 && len != w)
        return fail(ctx, kInvalidMessage);
    // The cell setters never see a null source: an empty value is "".
    static const uint8_t kEmpty[1] = {0};
    // kEmpty gives the setters a readable pointer of one zero byte even when the message carried
    // no bytes.
    if (len == 0)
        bytes = kEmpty;
    const char *text = reinterpret_cast<const char *>(bytes);
    int32_t rc = 0;
    switch (t) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
    case NTYPE_VARCHAR:
    case NTYPE_REF:
        // CHAR of length 0 has no declared bound to hold the value to.
        if (t != NTYPE_REF && (t != NTYPE_CHAR || d != 0) && d < len)
            return fail(ctx, kTruncated);
        rc = nstr_assign_const_ex(ctx, memobj, &v->str, len, text);
        if (rc < 0)
            return fail(ctx, rc);
        // The blank count is taken from the stored length. For example, with d 10 and 6 stored
        // bytes, n_blank becomes 4.
        if (t == NTYPE_CHAR_VAR && v->str.len < d)
            v->str.n_blank = d - v->str.len;
        return 0;
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
    case NTYPE_BLOB:
    case NTYPE_TEXT:
        // Only BINARY and VARBINARY are held to d; BLOB and TEXT take any length.
        if ((t == NTYPE_BINARY || t == NTYPE_VARBINARY) && d < len)
            return fail(ctx, kTruncated);
        rc = binary_assign_const_ex(ctx, memobj, &v->str, len, bytes);
        if (rc < 0)
            return fail(ctx, rc);
        return 0;
    case NTYPE_BIT:
        v->i4.v = bytes[0];
        break;
    case NTYPE_TINYINT:
        v->i4.v = static_cast<int8_t>(bytes[0]);
        break;
    case NTYPE_SMALLINT:
        // Little-endian on the wire whatever the host order; the cast then sign-extends, so 0xFFFF
        // gives -1.
        v->i4.v = static_cast<int16_t>(wv::load_le16(bytes));
        break;
    case NTYPE_INT:
        v->i4.v = static_cast<int32_t>(wv::load_le32(bytes));
        break;
    case NTYPE_BIGINT:
        v->i8.v = static_cast<int64_t>(wv::load_le64(bytes));
        break;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        v->dec.flag = DOP_FLAG_VALUE;
        if ((rc = msg_dec(bytes, len, d, type->prec, &v->dec.v)) < 0)
            return fail(ctx, rc);
        return 0;
    case NTYPE_REAL: {
        float f;
        // memcpy copies the four bytes in host byte order, with no alignment needed on bytes.
        memcpy(&f, bytes, 4);
        v->f4.flag = DOP_FLAG_VALUE;
        // msg_float_ok decides which floats are accepted; a refused one is reported as kOverflow.
        if (!msg_float_ok(f))
            return fail(ctx, kOverflow);
        v->f4.v = f;
        return 0;
    }
    case NTYPE_DOUBLE: {
        double x;
        memcpy(&x, bytes, 8);
        v->f8.flag = DOP_FLAG_VALUE;
        if (!msg_float_ok(x))
            return fail(ctx, kOverflow);
        v->f8.v = x;
        return 0;
    }
    case NTYPE_BOOLEAN:
        // The state lives in the flag: only false and true travel.
        if (bytes[0] > 1)
            return fail(ctx, kInvalidMessage);
        // Both the payload and the flag take the byte, 0 or 1. Returning here keeps the shared
        // tail from overwriting the flag with DOP_FLAG_VALUE.
        v->i4.v = bytes[0];
        v->flag = bytes[0];
        return 0;
    case NTYPE_INTERVAL_YM:
        wv_interval_ym_read_from_rec(bytes, &v->ym.v);
        break;
    case NTYPE_INTERVAL_DT:
        wv_interval_dt_read_from_rec(bytes, &v->dt.v);
        break;
    case NTYPE_ROWID:
        dop_rowid_from_be12(bytes, &v->rowid);
        break;
    default: { // the date/time codes
        v->time.flag = DOP_FLAG_VALUE;
        wvtime w{};
        // msg_time decodes by the type code t, writing into a zeroed local before the value is
        // stored.
        if ((rc = msg_time(t, bytes, &w)) < 0)
            return rc;
        v->time.v = w;
        return 0;
    }
    }
    // Reached only by the cases that break: BIT, the integers, the two intervals and ROWID.
    v->flag = DOP_FLAG_VALUE;
    return 0;
}
