// Casts of typed values in memory.
#include "wv/dop_cast.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "npar/dl_para.h"
#include "wv/dop_life.h"
#include "wv/dta_var.h"
#include "wv/host_sess.h"
#include "wv/nbin.h"
#include "wv/nstr.h"
#include "wv/num_text.h"
#include "wv/ntype_cast.h"
#include "wv/ntype_code.h"
#include "wv/sess_ctx.h"
#include "wv/str2int.h"
#include "wv/wverr.h"
#include "wv/wvrd.h"
#include "wv/wvtime_ivl.h"
#include "wv/wvtime_literal.h"
#include "wv/xdec.h"
#include "wv/xdec_cast.h"

namespace
{

// Error codes returned by the casts below, each pushed with the name of the function that failed
// or, in dop_data_cast_bit, returned without a push.
constexpr int32_t kUnsupported = -2004;
constexpr int32_t kBadRowid = -2300;
constexpr int32_t kInternal = -543;
constexpr int32_t kOutOfMemory = -503;
constexpr int32_t kOverflow = -6102;
constexpr int32_t kMismatch = -6105;
constexpr int32_t kCastString = -6111;
constexpr int32_t kInvalidType = -6119;
constexpr int32_t kForbidden = -6120;
// Passed as the last argument of every error-stack push made in this file.
constexpr uint8_t kPushKind = 5;

// Records code with the function name on the session's error stack and hands the same code back,
// so a caller can fail with a single `return push(...)`.
int32_t push(sess_ctx *ctx, int32_t code, const char *fn)
{
    wverr_stk_push(ctx, code, fn, kPushKind);
    return code;
}

// Every type code up to and including NTYPE_VARCHAR is read as a string source through the value's
// nstr.
bool is_str(uint16_t code)
{
    return code <= NTYPE_VARCHAR;
}

// A pointer and length borrowed from a value's nstr; nothing is owned, so a Text lives only as
// long as the value it came from.
struct Text {
    const char *p;
    uint32_t n;
};
// Only data and len are taken: the trailing blank count n_blank is left out of the text.
Text text_of(const dop_data *v)
{
    return {v->str.data, v->str.len};
}

// A scratch buffer of the heap: long texts do not live on the stack.
struct Buf {
    // Freed with free when the Buf goes out of scope or when make is called again, since reset
    // releases the earlier buffer.
    std::unique_ptr<char, decltype(&free)> p{nullptr, &free};
    bool make(size_t n)
    {
        p.reset(static_cast<char *>(malloc(n)));
        return p != nullptr;
    }
    char *get() { return p.get(); }
};

// The REAL and DOUBLE range checks in cast_real run only while PARA_FLOAT_MODE is 0; any other
// value turns them off.
bool float_checked(sess_ctx *ctx)
{
    return wv::dl::para_get(ctx, wv::dl::PARA_FLOAT_MODE) == 0;
}

// The decimal separator handed to the text-to-DEC reader: the session's NLS setting, or '.' when
// there is no context, no session or the setting is 0.
char dec_char(sess_ctx *ctx)
{
    const ini_host_sess *hs = ctx != nullptr ? ctx->ini_sess : nullptr;
    return hs != nullptr && hs->nls_dec_char != 0 ? hs->nls_dec_char : '.';
}

// The text of a number, date/time, interval, binary or ROWID source, as the
// string targets store it; -2004 for a source without text. Written to buf.
int32_t source_text(const ntype *st, const dop_data *src, Buf &buf, uint32_t *len)
{
    // Short texts are formatted here on the stack and then copied to the heap by the shared tail;
    // n stays -1 only if a formatter fails.
    char small[128];
    int n = -1;
    switch (st->type) {
    case 3:
    case 5:
    case 6:
    case 7:
        // Sources held in i4 print as plain decimal integers.
        n = snprintf(small, sizeof small, "%d", src->i4.v);
        break;
    case 8:
        n = snprintf(small, sizeof small, "%lld", static_cast<long long>(src->i8.v));
        break;
    case 10:
        n = snprintf(small, sizeof small, "%f", static_cast<double>(src->f4.v));
        break;
    case 11: {
        // "%f" of the largest doubles takes over 300 characters.
        const int need = snprintf(nullptr, 0, "%f", src->f8.v);
        // need counts characters without the NUL, so need + 1 bytes are allocated and the text is
        // written straight into the heap buffer, skipping the copy from small.
        if (need < 0 || !buf.make(size_t(need) + 1))
            return kOutOfMemory;
        snprintf(buf.get(), size_t(need) + 1, "%f", src->f8.v);
        *len = static_cast<uint32_t>(need);
        return 0;
    }
    case 9: {
        uint32_t l = 0;
        // The decimal text goes into small and its length into l; a negative code from the DEC
        // formatter is returned as it is.
        if (int32_t rc = xdec_to_char(&src->dec.v, small, sizeof small, &l); rc < 0)
            return rc;
        n = static_cast<int>(l);
        break;
    }
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27: {
        // The time text goes to a zeroed 64-byte buffer and is then copied into small so the
        // shared tail can finish it.
        char t[64] = {};
        if (int32_t rc = wvtime_to_char(&src->time.v, st->type, st->prec, t); rc < 0)
            return rc;
        n = snprintf(small, sizeof small, "%s", t);
        break;
    }
    case 17:
    case 18: {
        // Each byte becomes two hex digits, so at most 16383 bytes (32766 characters) are
        // accepted; 16384 bytes give 32768 > 32767 and are refused with kCastString.
        const uint32_t l = src->str.len;
        if (uint64_t{l} * 2 > 32767)
            return kCastString;
        if (!buf.make(size_t(l) * 2 + 3))
            return kOutOfMemory;
        // The buffer has 2 * l + 3 bytes, while only l * 2 characters are reported as the length.
        nbin_to_char_ex(reinterpret_cast<const uint8_t *>(src->str.data), l, buf.get(), 0);
        *len = l * 2;
        return 0;
    }
    case 20:
    case 21: {
        char t[INTERVAL_TEXT_MAX + 1] = {};
        // Year-month and day-time values take different formatters; a result of zero or below
        // becomes kUnsupported, not the formatter's own code.
        const int32_t ok = st->type == 20 ? wv_interval_ym_to_char(&src->ym.v, t, 0)
                                          : wv_interval_dt_to_char(&src->dt.v, t, 0);
        if (ok <= 0)
            return kUnsupported;
        n = snprintf(small, sizeof small, "%s", t);
        break;
    }
    case 28: {
        // The ROWID's three parts are repacked as a wvrd so the base64 writer can render it into
        // small; a negative length is turned into kUnsupported by the tail.
        const wvrd rd{src->rowid.p1, src->rowid.p2, src->rowid.rowno};
        n = wvrd_base64_from_wvrd(&rd, small, sizeof small);
        break;
    }
    default:
        return kUnsupported;
    }
    // Shared tail for the short texts: a failed formatter gives kUnsupported, a failed allocation
    // kOutOfMemory; otherwise the n characters plus a NUL are copied to the heap.
    if (n < 0 || !buf.make(size_t(n) + 1))
        return n < 0 ? kUnsupported : kOutOfMemory;
    memcpy(buf.get(), small, size_t(n));
    buf.get()[n] = 0;
    *len = static_cast<uint32_t>(n);
    return 0;
}

// Hex text to bytes into out (a scratch buffer); the byte count.
int32_t hex_bytes(const Text &t, Buf &out, uint32_t *n)
{
    // A leading 0x or 0X sets the prefix flag that nbin_from_char_ex is given.
    const int32_t prefix = t.n >= 2 && t.p[0] == '0' && (t.p[1] == 'x' || t.p[1] == 'X') ? 1 : 0;
    // The buffer holds a 4-byte byte count followed by the bytes, so callers skip 4 to reach the
    // data; for "0xABC" (5 characters) 4 + 3 + 1 = 8 bytes are allocated.
    if (!out.make(4 + (size_t(t.n) + 1) / 2 + 1))
        return kOutOfMemory;
    const int32_t rc = nbin_from_char_ex(t.p, t.n, reinterpret_cast<uint8_t *>(out.get()), prefix);
    if (rc < 0)
        return rc;
    uint32_t len = 0;
    // The count is read from the buffer's header only when the parser returns 0; any positive
    // return leaves *n at 0.
    if (rc == 0)
        memcpy(&len, out.get(), sizeof len);
    *n = len;
    return 0;
}

// The integer targets' common steps; width 1, 2, 4 or 8 bytes.
int32_t cast_integer(sess_ctx *ctx, const ntype *st, const dop_data *src, dop_data *dst,
                     uint16_t target, const char *fn)
{
    // Refused here: source codes above 11, codes 3 and 4, and the target's own code, so these
    // functions never copy a value onto its own type.
    const uint16_t S = st->type;
    if (S > 11 || S == 3 || S == 4 || S == target)
        return push(ctx, kInvalidType, fn);
    int64_t v = 0;
    bool range_from_wide = false; // INT checks only what came from 64 bits
    if (is_str(S)) {
        int32_t code = 0;
        const Text t = text_of(src);
        // A string is parsed as a 64-bit integer; on failure TINYINT and SMALLINT targets push the
        // parser's code first, so their error stack holds two entries and the others hold one.
        v = nstr_to_lint64(t.p, t.n, &code);
        if (code < 0) {
            if (target == NTYPE_TINYINT || target == NTYPE_SMALLINT)
                push(ctx, code, fn);
            return push(ctx, kUnsupported, fn);
        }
        range_from_wide = true;
    } else if (S == 3 || (S >= 5 && S <= 7)) {
        // 32-bit sources need no INT range check, since they already fit.
        v = src->i4.v;
    } else if (S == 8) {
        v = src->i8.v;
        range_from_wide = true;
    } else if (S == 9) {
        // For BIGINT the DEC is read as 64 bits; every other target reads it as a 32-bit int, so a
        // DEC beyond 32 bits fails inside xdec_get_int before any range check.
        if (target == NTYPE_BIGINT) {
            if (int32_t rc = xdec_get_int64(&src->dec.v, &v); rc < 0)
                return push(ctx, rc, fn);
        } else {
            int32_t i = 0;
            if (int32_t rc = xdec_get_int(&src->dec.v, &i); rc < 0)
                return push(ctx, rc, fn);
            v = i;
        }
    } else {
        // REAL and DOUBLE: out of range or NaN is an overflow, found in
        // double before truncating.
        const double d = S == 10 ? static_cast<double>(src->f4.v) : src->f8.v;
        if (ntype_is_lint64_overflow(d) != 0)
            return push(ctx, kOverflow, fn);
        // trunc drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
        v = static_cast<int64_t>(trunc(d));
        range_from_wide = true;
    }
    int32_t rc = 0;
    // A nonzero result of the range test is itself the code pushed; BIGINT has no test because v
    // is already 64 bits.
    switch (target) {
    case NTYPE_TINYINT:
        rc = ntype_is_tint_overflow(v);
        break;
    case NTYPE_SMALLINT:
        rc = ntype_is_sint_overflow(v);
        break;
    case NTYPE_INT:
        rc = range_from_wide ? ntype_is_lint_overflow(v) : 0;
        break;
    default:
        break;
    }
    if (rc != 0)
        return push(ctx, rc, fn);
    // BIGINT stores into i8; every narrower target stores into i4.
    if (target == NTYPE_BIGINT)
        dst->i8.v = v;
    else
        dst->i4.v = static_cast<int32_t>(v);
    return 0;
}

// kind is the target's type code, 14, 15 or 16, as passed by the date, time and datetime entries.
int32_t cast_time(sess_ctx *ctx, const ntype *st, const dop_data *src, dop_data *dst, int32_t kind,
                  const char *fn)
{
    const uint16_t S = st->type;
    // Only strings and the integer codes 5 to 8 reach a conversion; everything else is refused as
    // an invalid type.
    if (S > 8 || S == 3 || S == 4)
        return push(ctx, kInvalidType, fn);
    wvtime out{};
    int32_t rc;
    if (is_str(S)) {
        int32_t prec = 0;
        const Text t = text_of(src);
        // The text is parsed for the target's kind; the precision it reports is not used.
        rc = wvtime_from_char_ex2(t.p, static_cast<int32_t>(t.n), kind, &out, &prec);
    } else {
        const int64_t v = S == 8 ? src->i8.v : src->i4.v;
        // Integers are read with the constructor for the kind, and any kind other than 14 or 15 is
        // treated as a datetime.
        rc = kind == 14   ? date_from_long(v, &out)
             : kind == 15 ? time_from_long(v, &out)
                          : datetime_from_long(v, &out);
    }
    if (rc < 0)
        return push(ctx, rc, fn);
    // dst is written only after the conversion succeeded.
    dst->time.v = out;
    return 0;
}

} // namespace

WV_EXPORT int32_t dop_data_cast_str(sess_ctx *ctx, rt_memobj *memobj, const ntype *st,
                                    const ntype *dt, const dop_data *src, dop_data *dst)
{
    constexpr const char *kFn = "dop_data_cast_str";
    // D, the target's declared length, bounds the stored characters plus trailing blanks.
    const uint32_t D = dt->len;
    nstr *c = &dst->str;
    if (is_str(st->type)) {
        // A string source is refused before any copy if its length plus trailing blanks exceeds D;
        // the same sum is checked again on the assigned cell, whose count the assignment sets.
        if (uint64_t{src->str.len} + src->str.n_blank > D)
            return push(ctx, kCastString, kFn);
        if (int32_t rc = nstr_assign_const_ex(ctx, memobj, c, src->str.len, src->str.data); rc < 0)
            return push(ctx, rc, kFn);
        // The trailing blank count is carried over from the source.
        c->n_blank = src->str.n_blank;
        if (uint64_t{c->len} + c->n_blank > D)
            return push(ctx, kCastString, kFn);
        return 0;
    }
    Buf buf;
    uint32_t len = 0;
    // Other sources are turned into text first; any nonzero code from source_text, including
    // kUnsupported for a source without text, is pushed.
    if (int32_t rc = source_text(st, src, buf, &len); rc != 0)
        return push(ctx, rc, kFn);
    if (int32_t rc = nstr_assign_const_ex(ctx, memobj, c, len, buf.get()); rc < 0)
        return push(ctx, rc, kFn);
    // The length check comes after the assignment, so a too-long text fails only once it has been
    // assigned to dst.
    if (uint64_t{c->len} + c->n_blank > D)
        return push(ctx, kCastString, kFn);
    return 0;
}

WV_EXPORT int32_t dop_data_cast_clob(sess_ctx *ctx, rt_memobj *memobj, const ntype *st,
                                     const ntype * /*dt*/, const dop_data *src, dop_data *dst)
{
    constexpr const char *kFn = "dop_data_cast_clob";
    const uint16_t S = st->type;
    // Codes 4, 12, 13, 19, 24, 25 and everything above 28 are refused; the target type is not read
    // at all.
    if (S == 4 || S == 12 || S == 13 || S == 19 || S == 24 || S == 25 || S > 28)
        return push(ctx, kUnsupported, kFn);
    int32_t rc;
    if (is_str(S)) {
        // A string keeps its trailing blank count in the CLOB; other sources go through
        // source_text and are stored without blanks.
        rc = nblob_assign_const_with_blank(ctx, memobj, &dst->str, src->str.data, src->str.len,
                                           src->str.n_blank);
    } else {
        Buf buf;
        uint32_t len = 0;
        if ((rc = source_text(st, src, buf, &len)) != 0)
            return push(ctx, rc, kFn);
        rc = nblob_assign_const(ctx, memobj, &dst->str, buf.get(), len);
    }
    // Only negative results count as failures; a positive one is reported as success.
    return rc < 0 ? push(ctx, rc, kFn) : 0;
}

WV_EXPORT int32_t dop_data_cast_binary(sess_ctx *ctx, rt_memobj *memobj, const ntype *st,
                                       const ntype *dt, const dop_data *src, dop_data *dst)
{
    constexpr const char *kFn = "dop_data_cast_binary";
    const uint16_t S = st->type;
    const uint32_t D = dt->len;
    Buf bytes;
    const char *p = nullptr;
    uint32_t n = 0;
    // A string source is parsed as hex, optionally prefixed with 0x; the data starts after the
    // 4-byte count.
    if (is_str(S)) {
        if (int32_t rc = hex_bytes(text_of(src), bytes, &n); rc != 0)
            return push(ctx, rc, kFn);
        p = bytes.get() + 4;
    } else if ((S >= 5 && S <= 8)) {
        char t[32];
        const int k = S == 8 ? snprintf(t, sizeof t, "%lld", static_cast<long long>(src->i8.v))
                             : snprintf(t, sizeof t, "%d", src->i4.v);
        // The decimal text is read as hex digits (255: 02 55).
        if (int32_t rc = hex_bytes({t, static_cast<uint32_t>(k)}, bytes, &n); rc != 0)
            return push(ctx, rc, kFn);
        p = bytes.get() + 4;
    } else if (S == 17 || S == 18) {
        // A binary source is refused up front if it is longer than the target's declared length;
        // hex results are checked only after the assignment.
        if (src->str.len > D)
            return push(ctx, kCastString, kFn);
        p = src->str.data;
        n = src->str.len;
    } else {
        // Any other source, floats and DEC included, is refused as a mismatch.
        return push(ctx, kMismatch, kFn);
    }
    if (int32_t rc = binary_assign_const_ex(ctx, memobj, &dst->str, n, p); rc < 0)
        return push(ctx, rc, kFn);
    if (dst->str.len > D)
        return push(ctx, kCastString, kFn);
    return 0;
}

// Unlike the BINARY cast there is no length limit and integers are not accepted: only hex text and
// binary values.
WV_EXPORT int32_t dop_data_cast_blob(sess_ctx *ctx, rt_memobj *memobj, const ntype *st,
                                     const ntype * /*dt*/, const dop_data *src, dop_data *dst)
{
    constexpr const char *kFn = "dop_data_cast_blob";
    const uint16_t S = st->type;
    Buf bytes;
    const char *p;
    uint32_t n = 0;
    if (is_str(S)) {
        if (int32_t rc = hex_bytes(text_of(src), bytes, &n); rc != 0)
            return push(ctx, rc, kFn);
        p = bytes.get() + 4;
    } else if (S == 17 || S == 18) {
        p = src->str.data;
        n = src->str.len;
    } else {
        return push(ctx, kMismatch, kFn);
    }
    const int32_t rc = nblob_assign_const(ctx, memobj, &dst->str, p, n);
    return rc < 0 ? push(ctx, rc, kFn) : 0;
}

// This entry pushes nothing and returns its codes bare; through dop_data_cast_ex a negative code
// is pushed under that function's name.
WV_EXPORT int32_t dop_data_cast_bit(sess_ctx * /*ctx*/, rt_memobj * /*memobj*/, const ntype *st,
                                    const ntype * /*dt*/, const dop_data *src, dop_data *dst)
{
    const uint16_t S = st->type;
    if (S > 8 || S == 3 || S == 4)
        return kInvalidType;
    if (is_str(S)) {
        int32_t code = 0;
        const Text t = text_of(src);
        const int64_t v = nstr_to_lint64(t.p, t.n, &code);
        if (code < 0)
            return kUnsupported;
        // Read as unsigned, a negative value such as -1 becomes huge, so only the texts "0" and
        // "1" (in any form the parser accepts) pass; "5" is an overflow.
        if (static_cast<uint64_t>(v) > 1)
            return kOverflow;
        dst->i4.v = static_cast<int32_t>(v);
        // code is not negative here, so the parser's own non-negative result is what is returned.
        return code;
    }
    // Integer sources map any nonzero value to 1: 5 gives 1, 0 gives 0.
    const int64_t v = S == 8 ? src->i8.v : src->i4.v;
    dst->i4.v = v != 0 ? 1 : 0;
    return 0;
}

// Each integer entry passes its own target code and name to cast_integer; the memory object and
// target type are not read.
WV_EXPORT int32_t dop_data_cast_tinyint(sess_ctx *ctx, rt_memobj *, const ntype *st, const ntype *,
                                        const dop_data *src, dop_data *dst)
{
    return cast_integer(ctx, st, src, dst, NTYPE_TINYINT, "dop_data_cast_tinyint");
}

WV_EXPORT int32_t dop_data_cast_smallint(sess_ctx *ctx, rt_memobj *, const ntype *st, const ntype *,
                                         const dop_data *src, dop_data *dst)
{
    return cast_integer(ctx, st, src, dst, NTYPE_SMALLINT, "dop_data_cast_smallint");
}

WV_EXPORT int32_t dop_data_cast_int(sess_ctx *ctx, rt_memobj *, const ntype *st, const ntype *,
                                    const dop_data *src, dop_data *dst)
{
    return cast_integer(ctx, st, src, dst, NTYPE_INT, "dop_data_cast_int");
}

WV_EXPORT int32_t dop_data_cast_int64(sess_ctx *ctx, rt_memobj *, const ntype *st, const ntype *,
                                      const dop_data *src, dop_data *dst)
{
    return cast_integer(ctx, st, src, dst, NTYPE_BIGINT, "dop_data_cast_int64");
}

WV_EXPORT int32_t dop_data_cast_xdec(sess_ctx *ctx, rt_memobj *, const ntype *st, const ntype *dt,
                                     const dop_data *src, dop_data *dst)
{
    constexpr const char *kFn = "dop_data_cast_xdec";
    const uint16_t S = st->type;
    // The target's precision comes from the low byte of dt->len and its scale from the low byte of
    // dt->prec; 0 and 0 mean no declaration.
    const uint8_t prec = static_cast<uint8_t>(dt->len & 0xFF);
    const uint8_t scale = static_cast<uint8_t>(dt->prec & 0xFF);
    xdec out{};
    int32_t rc;
    // Codes 9, 24 and 25 are all read through the dec field.
    if (S == 9 || S == 24 || S == 25) {
        // A DEC that does not fit the target's declaration is fitted to it
        // (rounded, or refused as an overflow).
        xdec_copy(&out, &src->dec.v);
        rc = prec == 0 && scale == 0 ? 0 : xdec_format(&out, prec, scale);
    } else if (S > 18 || S == 4 || (S >= 12 && S <= 16)) {
        return push(ctx, kUnsupported, kFn);
    } else if (is_str(S)) {
        const Text t = text_of(src);
        // Text is read with the session's decimal separator, so a ',' session parses "1,5" as one
        // and a half.
        rc = xdec_from_char_with_len_prec(t.p, t.n, prec, scale, dec_char(ctx), &out);
    } else if (S == 3 || (S >= 5 && S <= 7)) {
        rc = xdec_from_int64_with_len_prec(src->i4.v, prec, scale, &out);
    } else if (S == 8) {
        rc = xdec_from_int64_with_len_prec(src->i8.v, prec, scale, &out);
    } else if (S == 10) {
        // REAL and DOUBLE sources are tested for overflow before conversion; the test's code
        // becomes the result when nonzero.
        rc = ntype_is_float_overflow(src->f4.v);
        if (rc == 0)
            rc = xdec_from_float_with_len_prec(prec, scale, &out, src->f4.v);
    } else if (S == 11) {
        rc = ntype_is_double_overflow(src->f8.v);
        if (rc == 0)
            rc = xdec_from_double_with_len_prec(prec, scale, &out, src->f8.v);
    } else {
        // What is left after the refusals, such as 17 and 18, is read as bytes forming an unsigned
        // 64-bit number and then reinterpreted as signed.
        uint64_t u = 0;
        rc = nbin_to_lint64(reinterpret_cast<const uint8_t *>(src->str.data), src->str.len, &u);
        if (rc >= 0)
            rc = xdec_from_int64_with_len_prec(static_cast<int64_t>(u), prec, scale, &out);
    }
    // Some constructors leave a scale of 0 unchecked: the declared precision
    // is enforced here for every source.
    if (rc >= 0 && prec != 0)
        rc = xdec_format(&out, prec, scale);
    if (rc < 0)
        return push(ctx, rc, kFn);
    dst->dec.v = out;
    return 0;
}

namespace
{

// Shared by the REAL (real true) and DOUBLE targets; the function name recorded with any push
// follows real.
int32_t cast_real(sess_ctx *ctx, const ntype *st, const dop_data *src, dop_data *dst, bool real)
{
    const char *fn = real ? "dop_data_cast_float" : "dop_data_cast_double";
    const uint16_t S = st->type;
    // The setting is read only by the conversions that can leave the range.
    const bool check = (S <= 2 || S == 9 || S == 11 || S >= 17) && float_checked(ctx);
    // Refused: codes above 18, code 4, codes 12 to 16 and the target's own code; REAL reports
    // kUnsupported, DOUBLE kInvalidType.
    if (S > 18 || S == 4 || (S >= 12 && S <= 16) || S == (real ? 10 : 11))
        return push(ctx, real ? kUnsupported : kInvalidType, fn);
    double d = 0;
    bool range = false; // whether the REAL range is checked
    if (is_str(S)) {
        const Text t = text_of(src);
        if (int32_t rc = wv_double_from_char(t.p, t.n, &d, 0); rc < 0)
            return push(ctx, rc, fn);
        // Parsed text is checked against the target's own range, REAL or DOUBLE, when checks are
        // on.
        if (check) {
            const int32_t rc = real ? ntype_is_float_overflow(d) : ntype_is_double_overflow(d);
            if (rc != 0)
                return push(ctx, rc, fn);
        }
    } else if (S == 3 || (S >= 5 && S <= 7)) {
        d = src->i4.v;
    } else if (S == 8) {
        d = static_cast<double>(src->i8.v);
    } else if (S == 9) {
        int32_t code = 0;
        // The DEC reader is told whether to check the range, and a negative code from it is
        // pushed.
        d = xdec_get_double(&src->dec.v, &code, check ? 1 : 0);
        if (code < 0)
            return push(ctx, code, fn);
        // Only a REAL target asks for the REAL range check of the result; for DOUBLE the DEC
        // reader's check stands alone.
        range = real;
    } else if (S == 10) {
        d = src->f4.v;
    } else if (S == 11) {
        d = src->f8.v;
        range = true;
    } else {
        uint64_t u = 0;
        if (int32_t rc =
                nbin_to_lint64(reinterpret_cast<const uint8_t *>(src->str.data), src->str.len, &u);
            rc < 0)
            return push(ctx, rc, fn);
        // The bytes are read as an unsigned 64-bit number and converted as signed, as in the DEC
        // cast.
        d = static_cast<double>(static_cast<int64_t>(u));
        range = real;
    }
    // One REAL range check covers DEC, DOUBLE and binary sources; integer sources need none, as
    // even the largest 64-bit integer is far inside the float range.
    if (real && range && check) {
        if (int32_t rc = ntype_is_float_overflow(d); rc != 0)
            return push(ctx, rc, fn);
    }
    if (real)
        dst->f4.v = static_cast<float>(d);
    else
        dst->f8.v = d;
    return 0;
}

} // namespace

WV_EXPORT int32_t dop_data_cast_float(sess_ctx *ctx, rt_memobj *, const ntype *st, const ntype *,
                                      const dop_data *src, dop_data *dst)
{
    return cast_real(ctx, st, src, dst, true);
}

WV_EXPORT int32_t dop_data_cast_double(sess_ctx *ctx, rt_memobj *, const ntype *st, const ntype *,
                                       const dop_data *src, dop_data *dst)
{
    return cast_real(ctx, st, src, dst, false);
}

WV_EXPORT int32_t dop_data_cast_date(sess_ctx *ctx, rt_memobj *, const ntype *st, const ntype *,
                                     const dop_data *src, dop_data *dst)
{
    return cast_time(ctx, st, src, dst, 14, "dop_data_cast_date");
}

WV_EXPORT int32_t dop_data_cast_time(sess_ctx *ctx, rt_memobj *, const ntype *st, const ntype *,
                                     const dop_data *src, dop_data *dst)
{
    return cast_time(ctx, st, src, dst, 15, "dop_data_cast_time");
}

WV_EXPORT int32_t dop_data_cast_datetime(sess_ctx *ctx, rt_memobj *, const ntype *st, const ntype *,
                                         const dop_data *src, dop_data *dst)
{
    return cast_time(ctx, st, src, dst, 16, "dop_data_cast_datetime");
}

WV_EXPORT int32_t dop_data_cast_datetime_tz(sess_ctx *ctx, rt_memobj *memobj, const ntype *st,
                                            const ntype *dt, const dop_data *src, dop_data *dst)
{
    // The zoned datetime cast is supplied through a hook; while it is unset every call fails with
    // kInternal.
    dta_cast_dttz_fn f = global_dta_hook.cast_dttz;
    if (f == nullptr)
        return push(ctx, kInternal, "dop_data_cast_datetime_tz");
    // The hook takes non-const pointers, hence the casts; its result is returned unpushed.
    return f(ctx, memobj, const_cast<ntype *>(st), const_cast<ntype *>(dt),
             const_cast<dop_data *>(src), dst);
}

WV_EXPORT int32_t dop_data_cast_rowid(sess_ctx *ctx, rt_memobj *, const ntype *st, const ntype *,
                                      const dop_data *src, dop_data *dst)
{
    // Only string sources are read: the text must be valid ROWID base64 and decode to exactly
    // WVRD_BIN_LEN bytes.
    if (is_str(st->type)) {
        const Text t = text_of(src);
        wvrd rd{};
        if (wvrd_base64_is_valid(t.p, t.n, 0) != 0 &&
            wvrd_base64_to_wvrd(t.p, t.n, &rd) == WVRD_BIN_LEN) {
            dst->rowid.p1 = rd.first;
            dst->rowid.p2 = rd.second;
            dst->rowid.rowno = rd.row;
            return 0;
        }
    }
    // Every other case, any non-string source included, ends in kBadRowid.
    return push(ctx, kBadRowid, "dop_data_cast_rowid");
}

// Indexed by target type code; a null entry means no cast to that target, so cast_general refuses
// it with kForbidden and dop_data_can_cast reports 0. Codes 0 to 2, 17 and 18, and 22, 23 and 27
// share entries, and 26 uses the plain datetime cast.
const dop_data_cast_fn dop_data_cast_fun_arr[DOP_CAST_FUN_ARR_LEN] = {
    dop_data_cast_str,         // 0
    dop_data_cast_str,         // 1
    dop_data_cast_str,         // 2
    dop_data_cast_bit,         // 3
    nullptr,                   // 4
    dop_data_cast_tinyint,     // 5
    dop_data_cast_smallint,    // 6
    dop_data_cast_int,         // 7
    dop_data_cast_int64,       // 8
    dop_data_cast_xdec,        // 9
    dop_data_cast_float,       // 10
    dop_data_cast_double,      // 11
    dop_data_cast_blob,        // 12
    nullptr,                   // 13
    dop_data_cast_date,        // 14
    dop_data_cast_time,        // 15
    dop_data_cast_datetime,    // 16
    dop_data_cast_binary,      // 17
    dop_data_cast_binary,      // 18
    dop_data_cast_clob,        // 19
    nullptr,                   // 20
    nullptr,                   // 21
    dop_data_cast_datetime_tz, // 22
    dop_data_cast_datetime_tz, // 23
    nullptr,                   // 24
    nullptr,                   // 25
    dop_data_cast_datetime,    // 26
    dop_data_cast_datetime_tz, // 27
    dop_data_cast_rowid,       // 28
    nullptr,                   // 29
};

namespace
{

// A text that is only an optional sign and one to eighteen digits: its value,
// which no range check of a 64-bit target can refuse. Anything else (blanks,
// a fraction, an exponent, more digits) is left to the general reading.
inline bool plain_integer_text(const char *p, uint32_t n, int64_t *out)
{
    // A null pointer or an empty text is never taken.
    if (n == 0 || p == nullptr)
        return false;
    const char *e = p + n;
    // The sign is noted before it is skipped, so "-7" yields -7 and "+7" yields 7.
    const bool neg = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // A bare sign or more than 18 digits goes to the general path; 18 digits stay below 10^18, so
    // v cannot overflow.
    if (p == e || e - p > 18)
        return false;
    // Unsigned subtraction turns any character below '0' into a large value, so one test of > 9
    // rejects every non-digit.
    auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; };
    int64_t v = 0;
    // An odd digit count takes one digit first, so the loop always finds pairs: "-12345" gives 1,
    // then 123, then 12345, and -12345 at the end.
    if ((e - p) % 2 != 0) {
        const unsigned d = digit(*p++);
        if (d > 9)
            return false;
        v = d;
    }
    // Two digits a step: half as long a chain of multiplications.
    for (; p < e; p += 2) {
        const unsigned hi = digit(p[0]), lo = digit(p[1]);
        if (hi > 9 || lo > 9)
            return false;
        v = v * 100 + static_cast<int64_t>(hi * 10 + lo);
    }
    *out = neg ? -v : v;
    return true;
}

// The casts met most often, done without the sameness test and the table:
// widening between numbers held in machine words and plain integer texts to
// INT or BIGINT. These pairs are never the same type for assignment, and
// each result equals the one the target's own cast gives (the tables of the
// tests compare them); false leaves the cast to the general path.
inline bool direct_cast(uint16_t S, uint16_t T, const dop_data *src, dop_data *dst)
{
    // Word sources hold their value in i4: BIT and TINYINT through INT.
    const bool word = S == NTYPE_BIT || (S >= NTYPE_TINYINT && S <= NTYPE_INT);
    switch (T) {
    // DOUBLE takes word, BIGINT and REAL sources; only BIGINT can lose digits, above 2^53.
    case NTYPE_DOUBLE:
        if (word)
            dst->f8.v = src->i4.v;
        else if (S == NTYPE_BIGINT)
            dst->f8.v = static_cast<double>(src->i8.v);
        else if (S == NTYPE_REAL)
            dst->f8.v = src->f4.v;
        else
            return false;
        return true;
    // REAL goes through double before narrowing to float; REAL from DOUBLE or DEC is left to the
    // general path and its range check.
    case NTYPE_REAL:
        if (word)
            dst->f4.v = static_cast<float>(static_cast<double>(src->i4.v));
        else if (S == NTYPE_BIGINT)
            dst->f4.v = static_cast<float>(static_cast<double>(src->i8.v));
        else
            return false;
        return true;
    case NTYPE_BIGINT:
    case NTYPE_INT: {
        int64_t v = 0;
        // BIT is refused by the integer casts, so it is not taken here.
        if (T == NTYPE_BIGINT && S >= NTYPE_TINYINT && S <= NTYPE_INT) {
            v = src->i4.v;
        } else if (is_str(S)) {
            if (!plain_integer_text(src->str.data, src->str.len, &v))
                return false;
            // An INT target is taken only when the text's value fits in 32 bits; larger values go
            // to the general path, which reports the overflow.
            if (T == NTYPE_INT && (v < INT32_MIN || v > INT32_MAX))
                return false;
        } else {
            // Word sources to INT, BIGINT to INT, DEC and floats are all left to the general path.
            return false;
        }
        if (T == NTYPE_BIGINT)
            dst->i8.v = v;
        else
            dst->i4.v = static_cast<int32_t>(v);
        return true;
    }
    default:
        return false;
    }
}

// The name recorded for errors of both dop_data_cast_ex and cast_general.
constexpr const char *kCastEx = "dop_data_cast_ex";

// Out of line, so that the direct pairs pay for no saved registers.
[[gnu::noinline]] int32_t cast_general(sess_ctx *ctx, rt_memobj *memobj, const ntype *st,
                                       const ntype *dt, const dop_data *src, dop_data *dst)
{
    constexpr const char *kFn = kCastEx;
    const uint16_t T = dt->type;
    // A target held as an nstr has its string cell reset to an empty state on its own inline
    // buffer before the null test, so even a NULL source leaves a consistent cell.
    if (ntype_represent_nstr_flag_arr[T] != 0) {
        nstr *c = &dst->str;
        c->flag = DOP_FLAG_NULL;
        c->len = 0;
        c->n_blank = 0;
        c->borrow = 0;
        c->data = c->buf;
        c->memobj = nullptr;
    }
    // The flag is copied before the null test; NULL and NULL2 sources return with only the flag
    // set.
    dst->flag = src->flag;
    if (DOP_IS_NULL(src->flag) || src->flag == DOP_FLAG_NULL2)
        return 0;
    // Types equal for assignment skip the table and are copied by dop_assign.
    if (ntype_is_same_for_assign(ctx, dt, st) != 0)
        return dop_assign(ctx, memobj, src, dst, st);
    // T was bounded by dop_data_cast_ex before this call, so the table index is in range.
    dop_data_cast_fn f = dop_data_cast_fun_arr[T];
    if (f == nullptr)
        return push(ctx, kForbidden, kFn);
    const int32_t rc = f(ctx, memobj, st, dt, src, dst);
    // A failed cast is pushed again under this name, so a cast that pushed its own entry leaves
    // two on the stack.
    if (rc < 0)
        return push(ctx, rc, kFn);
    return 0;
}

} // namespace

WV_EXPORT int32_t dop_data_cast_ex(sess_ctx *ctx, rt_memobj *memobj, const ntype *st,
                                   const ntype *dt, const dop_data *src, dop_data *dst)
{
    const uint16_t T = dt->type;
    // Bounded before either table is read; out-of-range targets are forbidden.
    if (T >= DOP_CAST_FUN_ARR_LEN)
        return push(ctx, kForbidden, kCastEx);
    // Numeric targets are not string cells: nothing of dst to prepare.
    if (T >= NTYPE_TINYINT && T <= NTYPE_DOUBLE && !DOP_IS_NULL(src->flag) &&
        src->flag != DOP_FLAG_NULL2 && direct_cast(st->type, T, src, dst)) {
        // direct_cast writes only the value, so the flag is copied here once it succeeds.
        dst->flag = src->flag;
        return 0;
    }
    return cast_general(ctx, memobj, st, dt, src, dst);
}

WV_EXPORT int32_t dop_data_can_cast(sess_ctx *ctx, const ntype *st, const ntype *dt)
{
    // Types equal by ntype_is_same are always castable; any other pair depends only on the target
    // having a table entry, not on the source.
    if (ntype_is_same(ctx, st, dt) != 0)
        return 1;
    return dt->type < DOP_CAST_FUN_ARR_LEN && dop_data_cast_fun_arr[dt->type] != nullptr ? 1 : 0;
}

WV_EXPORT int32_t dop_data_cast(sess_ctx *ctx, rt_memobj *, const ntype *st, const ntype *dt,
                                const dop_data *src, dop_data *dst)
{
    constexpr const char *kFn = "dop_data_cast";
    dst->flag = src->flag;
    if (DOP_IS_NULL(src->flag) || src->flag == DOP_FLAG_NULL2)
        return 0;
    const uint16_t S = st->type, T = dt->type;
    // Only the integer codes 5 to 8 and the float codes 10 and 11 take part in this narrow cast.
    auto numeric = [](uint16_t c) { return (c >= 5 && c <= 8) || c == 10 || c == 11; };
    if (!numeric(S) || !numeric(T))
        return push(ctx, kUnsupported, kFn);
    if (S == T) {
        // Same type: the whole value node of dop_node_size(S) bytes is copied.
        memcpy(dst, src, dop_node_size(S));
        return 0;
    }
    const bool int_src = S <= 8;
    if (T <= 8 && !int_src)
        return push(ctx, kUnsupported, kFn); // a float to an integer needs the full cast
    // Float sources leave v at 0; their value is read directly when a float target is written.
    const int64_t v = S == 8 ? src->i8.v : (int_src ? src->i4.v : 0);
    int32_t rc = 0;
    // BIGINT and DOUBLE targets need no test, and REAL is tested only from DOUBLE; unlike
    // cast_real, PARA_FLOAT_MODE is not consulted.
    switch (T) {
    case 5:
        rc = ntype_is_tint_overflow(v);
        break;
    case 6:
        rc = ntype_is_sint_overflow(v);
        break;
    case 7:
        rc = ntype_is_lint_overflow(v);
        break;
    case 10:
        if (S == 11)
            rc = ntype_is_float_overflow(src->f8.v);
        break;
    default:
        break;
    }
    if (rc != 0)
        return push(ctx, rc, kFn);
    switch (T) {
    case 5:
    case 6:
    case 7:
        dst->i4.v = static_cast<int32_t>(v);
        break;
    case 8:
        dst->i8.v = v;
        break;
    case 10:
        dst->f4.v = S == 11 ? static_cast<float>(src->f8.v) : static_cast<float>(v);
        break;
    default:
        // The DOUBLE target: a REAL source widens directly, integers go through v.
        dst->f8.v = S == 10 ? static_cast<double>(src->f4.v) : static_cast<double>(v);
        break;
    }
    return 0;
}
