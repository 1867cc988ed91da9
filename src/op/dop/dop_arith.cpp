// Arithmetic on typed values in place, comparison rewriting, value texts.
#include "wv/dop_arith.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "npar/dl_para.h"
#include "wv/elog.h"
#include "wv/nstr.h"
#include "wv/nbin.h"
#include "wv/ntype_code.h"
#include "wv/wverr.h"
#include "wv/wvrd.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"
#include "wv/xdec_cast.h"

namespace
{

// Error codes of this file. The arithmetic routines return them without pushing; only the text and
// plan-constant routines push onto the error stack.
constexpr int32_t kUnsupported = -2004;
constexpr int32_t kOverflow = -6102;
constexpr int32_t kDivZero = -6103;
constexpr int32_t kTruncated = -6108;
constexpr uint8_t kPushKind = 5;

// Overflow checks on float and double results run only when PARA_FLOAT_MODE is 0. In any other
// mode an overflowing result is stored as computed.
bool checked(sess_ctx *ctx)
{
    return wv::dl::para_get(ctx, wv::dl::PARA_FLOAT_MODE) == 0;
}

// The AND of the flags; 0 makes target NULL and ends the operation.
bool null_result(dop_data *target, const dop_data *a, const dop_data *b)
{
    if ((a->flag & b->flag) != 0)
        return false;
    target->flag = DOP_FLAG_NULL;
    return true;
}

// Stores floor(q) as an INT with the ANDed flag, so 3.5 gives 3 and -3.5 gives -4. Out is left
// alone when the floor does not fit.
int32_t store_floor(double q, const dop_data *a, const dop_data *b, dop_data *out)
{
    const double f = floor(q);
    // A floor outside int32 (or NaN) has no INT to hold it.
    if (!(f >= -2147483648.0 && f <= 2147483647.0))
        return kOverflow;
    out->i4.flag = a->flag & b->flag;
    out->i4.v = static_cast<int32_t>(f);
    return 0;
}

// The four codes that dop_data_add accepts as the date operand when an interval of code 20 or 21
// is on the left.
bool is_dt(uint16_t c)
{
    return c == 14 || c == 15 || c == 16 || c == 26;
}

// b_type picks the routine: 20 uses the _ym routines, 21 the _dt routines, and 11 adds or
// subtracts b's f8 as a number. Any other code gives kUnsupported.
int32_t date_op(dop_data *a, const dop_data *b, uint16_t b_type, bool add)
{
    wvtime out{};
    int32_t rc;
    if (b_type == 20)
        rc = add ? datetime_add_interval_ym(&a->time.v, &b->ym.v, &out)
                 : datetime_sub_interval_ym(&a->time.v, &b->ym.v, &out);
    else if (b_type == 21)
        rc = add ? datetime_add_interval_dt(&a->time.v, &b->dt.v, &out)
                 : datetime_sub_interval_dt(&a->time.v, &b->dt.v, &out);
    else if (b_type == 11)
        rc = add ? datetime_add_number(&a->time.v, &out, b->f8.v)
                 : datetime_sub_number(&a->time.v, &out, b->f8.v);
    else
        return kUnsupported;
    // The result is built in out and copied only on success, so a failed call leaves a unchanged.
    if (rc < 0)
        return rc;
    a->time.flag = a->flag & b->flag;
    a->time.v = out;
    return 0;
}

// ---- Comparison rewriting ----

struct Domain {
    int64_t lo, hi;
};
constexpr Domain kInt{INT32_MIN, INT32_MAX};
constexpr Domain kInt64{INT64_MIN, INT64_MAX};

// The domain alone picks the payload: a domain whose hi is INT32_MAX writes i4, and any other
// writes i8. The flag is set to 1 either way.
void set_out(dop_data *out, const Domain &d, int64_t v)
{
    if (d.hi == INT32_MAX) {
        out->i4.flag = 1;
        out->i4.v = static_cast<int32_t>(v);
    } else {
        out->i8.flag = 1;
        out->i8.v = v;
    }
}

struct DecView {
    int below = 0, above = 0; // d < lo, d > hi
    bool at_lo = false, at_hi = false;
    bool integer = false;
    bool negative = false;
    int64_t trunc = 0; // valid when lo <= d <= hi
    bool ok = false;
};

// ok stays false when the bounds cannot be built, or when an in-range d cannot be cut to scale 0
// or read as an int64. trunc is filled only when d lies inside the domain.
DecView view(const xdec *d, const Domain &dom)
{
    DecView v;
    xdec lo{}, hi{}, t{};
    if (xdec_from_int64(&lo, dom.lo, 255) < 0 || xdec_from_int64(&hi, dom.hi, 255) < 0)
        return v;
    const int32_t cl = xdec_cmp(d, &lo), ch = xdec_cmp(d, &hi);
    v.below = cl < 0;
    v.above = ch > 0;
    v.at_lo = cl == 0;
    v.at_hi = ch == 0;
    v.integer = xdec_is_integer(d) != 0;
    v.negative = xdec_cmp(d, &xdec_zero) < 0;
    if (!v.below && !v.above) {
        if (xdec_trunc_scale_with_pos(d, 0, &t) < 0 || xdec_get_int64(&t, &v.trunc) < 0)
            return v;
    }
    v.ok = true;
    return v;
}

// Out starts NULL and stays NULL when no integer bound in the domain expresses the comparison, for
// example '=' against 2.5 or against a value outside the range.
void cvt_dec(const dop_data *value, dop_data *out, const Domain &dom, char op)
{
    out->flag = DOP_FLAG_NULL;
    const DecView v = view(&value->dec.v, dom);
    if (!v.ok)
        return;
    // fl and ce turn trunc into floor and ceiling on the basis that trunc rounds toward zero. For
    // 2.5, trunc is 2, fl 2 and ce 3. For -2.5, trunc is -2, fl -3 and ce -2.
    const int64_t fl = v.integer || !v.negative ? v.trunc : v.trunc - 1;
    const int64_t ce = v.integer || v.negative ? v.trunc : v.trunc + 1;
    switch (op) {
    case '=':
        if (v.integer && !v.below && !v.above)
            set_out(out, dom, v.trunc);
        return;
    // Against 2.5 this gives 2, and against 3 it gives 2. Above hi every value qualifies, so the
    // result is hi. At or below lo no value qualifies, so out stays NULL.
    case '<': // < d becomes <= the greatest integer below d
        if (v.above)
            set_out(out, dom, dom.hi);
        else if (!v.below && !v.at_lo)
            set_out(out, dom, v.integer ? v.trunc - 1 : fl);
        return;
    // Against 2.5 this gives 2, and against -2.5 it gives -3.
    case 'l': // <= d
        if (v.above)
            set_out(out, dom, dom.hi);
        else if (!v.below)
            set_out(out, dom, fl);
        return;
    // Against 2.5 this gives 3, and against 3 it gives 4. At or above hi no value qualifies and
    // out stays NULL.
    case '>': // > d becomes >= the least integer above d
        if (v.below)
            set_out(out, dom, dom.lo);
        else if (!v.above && !v.at_hi)
            set_out(out, dom, v.integer ? v.trunc + 1 : ce);
        return;
    // Every op other than '=', '<', 'l' and '>' lands here, including the 'g' passed by the ge
    // wrappers. Against -2.5 it gives -2.
    default: // >= d
        if (v.below)
            set_out(out, dom, dom.lo);
        else if (!v.above)
            set_out(out, dom, ce);
        return;
    }
}

// Out is NULL when |d| exceeds FLT_MAX or d is NaN. The flag is 1 only when the float converts
// back to exactly d: 0.5 gives 1, 0.1 gives 0.
void to_float(double d, dop_data *out)
{
    out->flag = DOP_FLAG_NULL;
    if (!(fabs(d) <= FLT_MAX))
        return;
    const float f = static_cast<float>(d);
    out->f4.v = f;
    out->f4.flag = static_cast<double>(f) == d ? 1 : 0;
}

// The open bounds admit every double that truncates into int32, so -2147483648.5 becomes
// INT32_MIN. The flag is 1 only for whole values: 3.0 gives 3 with flag 1, and 3.7 gives 3 with
// flag 0.
void to_int(double d, dop_data *out)
{
    out->flag = DOP_FLAG_NULL;
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return;
    const int32_t t = static_cast<int32_t>(trunc(d));
    out->i4.v = t;
    out->i4.flag = static_cast<double>(t) == d ? 1 : 0;
}

} // namespace

WV_EXPORT int32_t dop_data_add_int(dop_data *a, const dop_data *b)
{
    if (null_result(a, a, b))
        return 0;
    // The sum is formed in 64 bits, so two INT32_MAX operands are caught as overflow rather than
    // wrapping. a is unchanged on overflow.
    const int64_t r = int64_t{a->i4.v} + b->i4.v;
    if (r < INT32_MIN || r > INT32_MAX)
        return kOverflow;
    a->i4.flag = a->flag & b->flag;
    a->i4.v = static_cast<int32_t>(r);
    return 0;
}

WV_EXPORT int32_t dop_data_sub_int(dop_data *a, const dop_data *b)
{
    if (null_result(a, a, b))
        return 0;
    const int64_t r = int64_t{a->i4.v} - b->i4.v;
    if (r < INT32_MIN || r > INT32_MAX)
        return kOverflow;
    a->i4.flag = a->flag & b->flag;
    a->i4.v = static_cast<int32_t>(r);
    return 0;
}

WV_EXPORT int32_t dop_data_add_int64(dop_data *a, const dop_data *b)
{
    if (null_result(a, a, b))
        return 0;
    int64_t r;
    if (__builtin_add_overflow(a->i8.v, b->i8.v, &r))
        return kOverflow;
    a->i8.flag = a->flag & b->flag;
    a->i8.v = r;
    return 0;
}

WV_EXPORT int32_t dop_data_sub_int64(dop_data *a, const dop_data *b)
{
    if (null_result(a, a, b))
        return 0;
    int64_t r;
    if (__builtin_sub_overflow(a->i8.v, b->i8.v, &r))
        return kOverflow;
    a->i8.flag = a->flag & b->flag;
    a->i8.v = r;
    return 0;
}

// Plain accumulator with no NULL handling. *total is left unchanged when the sum leaves int64.
WV_EXPORT int32_t dop_data_add_int64_int(int64_t *total, int32_t v)
{
    int64_t r;
    if (__builtin_add_overflow(*total, int64_t{v}, &r))
        return kOverflow;
    *total = r;
    return 0;
}

namespace
{
// Shared body of the float add and sub entry points; add selects the operator. The overflow test
// applies only in checked mode.
int32_t float_op(sess_ctx *ctx, dop_data *a, const dop_data *b, bool add)
{
    if (null_result(a, a, b))
        return 0;
    const float r = add ? a->f4.v + b->f4.v : a->f4.v - b->f4.v;
    if (checked(ctx) && ntype_is_float_overflow(r) != 0)
        return kOverflow;
    a->f4.flag = a->flag & b->flag;
    a->f4.v = r;
    return 0;
}
int32_t double_op(sess_ctx *ctx, dop_data *a, const dop_data *b, bool add)
{
    if (null_result(a, a, b))
        return 0;
    const double r = add ? a->f8.v + b->f8.v : a->f8.v - b->f8.v;
    if (checked(ctx) && ntype_is_double_overflow(r) != 0)
        return kOverflow;
    a->f8.flag = a->flag & b->flag;
    a->f8.v = r;
    return 0;
}
} // namespace

WV_EXPORT int32_t dop_data_add_float(sess_ctx *ctx, dop_data *a, const dop_data *b)
{
    return float_op(ctx, a, b, true);
}
WV_EXPORT int32_t dop_data_sub_float(sess_ctx *ctx, dop_data *a, const dop_data *b)
{
    return float_op(ctx, a, b, false);
}
WV_EXPORT int32_t dop_data_add_double(sess_ctx *ctx, dop_data *a, const dop_data *b)
{
    return double_op(ctx, a, b, true);
}
WV_EXPORT int32_t dop_data_sub_double(sess_ctx *ctx, dop_data *a, const dop_data *b)
{
    return double_op(ctx, a, b, false);
}

WV_EXPORT int32_t dop_data_add_dec(dop_data *a, const dop_data *b)
{
    if (null_result(a, a, b))
        return 0;
    xdec r{};
    if (int32_t rc = xdec_add(&a->dec.v, &b->dec.v, &r); rc < 0)
        return rc;
    a->dec.flag = a->flag & b->flag;
    a->dec.v = r;
    return 0;
}

WV_EXPORT int32_t dop_data_sub_dec(dop_data *a, const dop_data *b)
{
    if (null_result(a, a, b))
        return 0;
    xdec r{};
    if (int32_t rc = xdec_sub(&a->dec.v, &b->dec.v, &r); rc < 0)
        return rc;
    a->dec.flag = a->flag & b->flag;
    a->dec.v = r;
    return 0;
}

WV_EXPORT int32_t dop_data_add_ivym(dop_data *a, const dop_data *b)
{
    if (null_result(a, a, b))
        return 0;
    interval_ym r{};
    if (int32_t rc = interval_ym_add(&a->ym.v, &b->ym.v, &r); rc < 0)
        return rc;
    a->ym.flag = a->flag & b->flag;
    a->ym.v = r;
    return 0;
}

WV_EXPORT int32_t dop_data_sub_ivym(dop_data *a, const dop_data *b)
{
    if (null_result(a, a, b))
        return 0;
    interval_ym r{};
    if (int32_t rc = interval_ym_sub(&a->ym.v, &b->ym.v, &r); rc < 0)
        return rc;
    a->ym.flag = a->flag & b->flag;
    a->ym.v = r;
    return 0;
}

WV_EXPORT int32_t dop_data_add_ivdt(dop_data *a, const dop_data *b)
{
    if (null_result(a, a, b))
        return 0;
    interval_dt r{};
    if (int32_t rc = interval_dt_add(&a->dt.v, &b->dt.v, &r); rc < 0)
        return rc;
    a->dt.flag = a->flag & b->flag;
    a->dt.v = r;
    return 0;
}

WV_EXPORT int32_t dop_data_sub_ivdt(dop_data *a, const dop_data *b)
{
    if (null_result(a, a, b))
        return 0;
    interval_dt r{};
    if (int32_t rc = interval_dt_sub(&a->dt.v, &b->dt.v, &r); rc < 0)
        return rc;
    a->dt.flag = a->flag & b->flag;
    a->dt.v = r;
    return 0;
}

// Appends b to a inside a's inline buffer. n_blank counts trailing blanks held apart from the
// bytes: a's pending blanks are written out before b's bytes, and b's become the new pending
// count. Example: a "ab" with 2 blanks and b "c" with 1 gives "ab  c", len 5 and n_blank 1.
WV_EXPORT int32_t dop_data_add_str(dop_data *a, const dop_data *b)
{
    if (DOP_IS_NULL(a->flag) || DOP_IS_NULL(b->flag)) {
        a->flag = DOP_FLAG_NULL;
        return 0;
    }
    nstr *s = &a->str;
    const uint64_t total = uint64_t{s->n_blank} + s->len + b->str.len;
    // total covers everything written into buf. Adding b's pending blanks must also stay within
    // 32767.
    if (total > NSTR_INLINE_MAX || total + b->str.n_blank > 32767)
        return kTruncated;
    // Bytes held outside buf are first pulled into buf so that the append happens in one place.
    if (s->data != s->buf) {
        // Only borrowed bytes may be left behind; owned ones would leak.
        if (s->borrow != NSTR_BORROW_MARK)
            return kTruncated;
        memmove(s->buf, s->data, s->len);
        s->data = s->buf;
        s->borrow = 0;
    }
    memset(s->buf + s->len, ' ', s->n_blank);
    memmove(s->buf + s->len + s->n_blank, b->str.data, b->str.len);
    s->flag = DOP_FLAG_VALUE;
    s->len = static_cast<uint32_t>(total);
    s->n_blank = b->str.n_blank;
    return 0;
}

// The result goes to out, and a and b are only read. The 64-bit quotient catches INT32_MIN / -1,
// which is 2147483648.
WV_EXPORT int32_t dop_data_div_int(const dop_data *a, const dop_data *b, dop_data *out)
{
    if (null_result(out, a, b))
        return 0;
    if (b->i4.v == 0)
        return kDivZero;
    const int64_t q = int64_t{a->i4.v} / b->i4.v;
    if (q < INT32_MIN || q > INT32_MAX)
        return kOverflow;
    out->i4.flag = a->flag & b->flag;
    out->i4.v = static_cast<int32_t>(q);
    return 0;
}

// The quotient is narrowed to an INT in out, so 2^40 / 2 gives kOverflow. INT64_MIN / -1 is
// rejected before dividing because that division is undefined in C++.
WV_EXPORT int32_t dop_data_div_int64(const dop_data *a, const dop_data *b, dop_data *out)
{
    if (null_result(out, a, b))
        return 0;
    if (b->i8.v == 0)
        return kDivZero;
    if (a->i8.v == INT64_MIN && b->i8.v == -1)
        return kOverflow;
    const int64_t q = a->i8.v / b->i8.v;
    if (q < INT32_MIN || q > INT32_MAX)
        return kOverflow;
    out->i4.flag = a->flag & b->flag;
    out->i4.v = static_cast<int32_t>(q);
    return 0;
}

// The decimal quotient goes through a double and store_floor, so the result is an INT: 7 / 2 gives
// 3.
WV_EXPORT int32_t dop_data_div_dec(const dop_data *a, const dop_data *b, dop_data *out)
{
    if (null_result(out, a, b))
        return 0;
    xdec q{};
    if (int32_t rc = xdec_div(&a->dec.v, &b->dec.v, &q); rc < 0)
        return rc;
    int32_t code = 0;
    return store_floor(xdec_get_double(&q, &code, 0), a, b, out);
}

WV_EXPORT int32_t dop_data_div_float(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                     dop_data *out)
{
    if (null_result(out, a, b))
        return 0;
    // A zero or NaN divisor counts as division by zero. The quotient is then floored to an INT: 7
    // / 2 gives 3 and -7 / 2 gives -4.
    if (b->f4.v == 0 || isnan(b->f4.v))
        return kDivZero;
    const float q = a->f4.v / b->f4.v;
    if (checked(ctx) && ntype_is_float_overflow(q) != 0)
        return kOverflow;
    return store_floor(q, a, b, out);
}

WV_EXPORT int32_t dop_data_div_double(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                      dop_data *out)
{
    if (null_result(out, a, b))
        return 0;
    if (b->f8.v == 0 || isnan(b->f8.v))
        return kDivZero;
    const double q = a->f8.v / b->f8.v;
    if (checked(ctx) && ntype_is_double_overflow(q) != 0)
        return kOverflow;
    return store_floor(q, a, b, out);
}

// The interval routine yields an integer quotient, which is stored as an INT in out.
WV_EXPORT int32_t dop_data_div_ivym(const dop_data *a, const dop_data *b, dop_data *out)
{
    if (null_result(out, a, b))
        return 0;
    int32_t q = 0;
    if (int32_t rc = interval_ym_division(&a->ym.v, &b->ym.v, &q); rc < 0)
        return rc;
    out->i4.flag = a->flag & b->flag;
    out->i4.v = q;
    return 0;
}

WV_EXPORT int32_t dop_data_div_ivdt(const dop_data *a, const dop_data *b, dop_data *out)
{
    if (null_result(out, a, b))
        return 0;
    int32_t q = 0;
    if (int32_t rc = interval_dt_division(&a->dt.v, &b->dt.v, &q); rc < 0)
        return rc;
    out->i4.flag = a->flag & b->flag;
    out->i4.v = q;
    return 0;
}

// at picks the routine. bt is consulted only for the string, date and interval cases; the numeric
// cases read b with the same layout as a.
WV_EXPORT int32_t dop_data_add(sess_ctx *ctx, dop_data *a, uint16_t at, const dop_data *b,
                               uint16_t bt)
{
    switch (at) {
    case 0:
    case 1:
    case 2:
    case 19:
        // Only the string codes 0, 1, 2 and 19 concatenate, and only with one another.
        return bt <= 2 || bt == 19 ? dop_data_add_str(a, b) : kUnsupported;
    case 5:
    case 6:
    case 7:
        return dop_data_add_int(a, b);
    case 8:
        return dop_data_add_int64(a, b);
    case 9:
    case 24:
    case 25:
        return dop_data_add_dec(a, b);
    case 10:
        return dop_data_add_float(ctx, a, b);
    case 11:
        return dop_data_add_double(ctx, a, b);
    case 14:
    case 15:
    case 16:
    case 26:
        // A date on the left takes an interval or a number from bt through date_op.
        if (null_result(a, a, b))
            return 0;
        return date_op(a, b, bt, true);
    case 20:
    case 21: {
        // Two intervals add only when both have the same code. Mixing 20 with 21 falls to the date
        // test and gives kUnsupported.
        if (at == bt)
            return at == 20 ? dop_data_add_ivym(a, b) : dop_data_add_ivdt(a, b);
        if (!is_dt(bt))
            return kUnsupported;
        if (null_result(a, a, b))
            return 0;
        wvtime out{};
        // Date plus interval is computed with the operands swapped, because the date is in b.
        const int32_t rc = at == 20 ? datetime_add_interval_ym(&b->time.v, &a->ym.v, &out)
                                    : datetime_add_interval_dt(&b->time.v, &a->dt.v, &out);
        if (rc < 0)
            return rc;
        // The date/time result replaces the interval: a is a 20-byte node.
        const uint32_t flag = a->flag & b->flag;
        a->time.flag = flag;
        a->time.v = out;
        return 0;
    }
    default:
        return kUnsupported;
    }
}

// There is no string case here. Code 27 is accepted as a date on the left, which dop_data_add does
// not do.
WV_EXPORT int32_t dop_data_sub(sess_ctx *ctx, dop_data *a, uint16_t at, const dop_data *b,
                               uint16_t bt)
{
    switch (at) {
    case 5:
    case 6:
    case 7:
        return dop_data_sub_int(a, b);
    case 8:
        return dop_data_sub_int64(a, b);
    case 9:
    case 24:
    case 25:
        return dop_data_sub_dec(a, b);
    case 10:
        return dop_data_sub_float(ctx, a, b);
    case 11:
        return dop_data_sub_double(ctx, a, b);
    case 14:
    case 15:
    case 16:
    case 26:
    case 27:
        if (null_result(a, a, b))
            return 0;
        return date_op(a, b, bt, false);
    case 20:
        return bt == 20 ? dop_data_sub_ivym(a, b) : kUnsupported;
    case 21:
        return bt == 21 ? dop_data_sub_ivdt(a, b) : kUnsupported;
    // A NULL-typed left operand makes a NULL whatever b holds.
    case NTYPE_NULL:
        a->flag = DOP_FLAG_NULL;
        return 0;
    default:
        return kUnsupported;
    }
}

// Every case writes its result to out, except the NULL-typed left operand, which sets a's flag.
WV_EXPORT int32_t dop_data_div(sess_ctx *ctx, dop_data *a, uint16_t at, const dop_data *b,
                               uint16_t bt, dop_data *out)
{
    switch (at) {
    case 5:
    case 6:
    case 7:
        return dop_data_div_int(a, b, out);
    case 8:
        return dop_data_div_int64(a, b, out);
    case 9:
    case 24:
    case 25:
        return dop_data_div_dec(a, b, out);
    case 10:
        return dop_data_div_float(ctx, a, b, out);
    case 11:
        return dop_data_div_double(ctx, a, b, out);
    case 20:
        return bt == 20 ? dop_data_div_ivym(a, b, out) : kUnsupported;
    case 21:
        return bt == 21 ? dop_data_div_ivdt(a, b, out) : kUnsupported;
    case NTYPE_NULL:
        a->flag = DOP_FLAG_NULL;
        return 0;
    default:
        return kUnsupported;
    }
}

WV_EXPORT void dop_cvt_for_e_float_to_e_int(const dop_data *v, dop_data *out)
{
    to_int(v->f4.v, out);
}
WV_EXPORT void dop_cvt_for_e_double_to_e_int(const dop_data *v, dop_data *out)
{
    to_int(v->f8.v, out);
}
WV_EXPORT void dop_cvt_for_e_dec_to_e_int(const dop_data *v, dop_data *out)
{
    cvt_dec(v, out, kInt, '=');
}
WV_EXPORT void dop_cvt_for_e_dec_to_e_int64(const dop_data *v, dop_data *out)
{
    cvt_dec(v, out, kInt64, '=');
}
// Out stays NULL when the INT64 value lies outside int32. Otherwise it is written as an INT with
// flag 1.
WV_EXPORT void dop_cvt_for_e_int64_to_e_int(const dop_data *v, dop_data *out)
{
    out->flag = DOP_FLAG_NULL;
    if (v->i8.v >= INT32_MIN && v->i8.v <= INT32_MAX)
        set_out(out, kInt, v->i8.v);
}
// A failed conversion, shown by a negative code, leaves out NULL. Otherwise to_float applies its
// range and exactness rules.
WV_EXPORT void dop_cvt_for_e_dec_to_e_float(const dop_data *v, dop_data *out)
{
    int32_t code = 0;
    const double d = xdec_get_double(&v->dec.v, &code, 1);
    if (code < 0) {
        out->flag = DOP_FLAG_NULL;
        return;
    }
    to_float(d, out);
}
WV_EXPORT void dop_cvt_for_e_double_to_e_float(const dop_data *v, dop_data *out)
{
    to_float(v->f8.v, out);
}
WV_EXPORT void dop_cvt_for_l_dec_to_le_int(const dop_data *v, dop_data *out)
{
    cvt_dec(v, out, kInt, '<');
}
WV_EXPORT void dop_cvt_for_l_dec_to_le_int64(const dop_data *v, dop_data *out)
{
    cvt_dec(v, out, kInt64, '<');
}
WV_EXPORT void dop_cvt_for_le_dec_to_le_int(const dop_data *v, dop_data *out)
{
    cvt_dec(v, out, kInt, 'l');
}
WV_EXPORT void dop_cvt_for_le_dec_to_le_int64(const dop_data *v, dop_data *out)
{
    cvt_dec(v, out, kInt64, 'l');
}
WV_EXPORT void dop_cvt_for_g_dec_to_ge_int(const dop_data *v, dop_data *out)
{
    cvt_dec(v, out, kInt, '>');
}
WV_EXPORT void dop_cvt_for_g_dec_to_ge_int64(const dop_data *v, dop_data *out)
{
    cvt_dec(v, out, kInt64, '>');
}
WV_EXPORT void dop_cvt_for_ge_dec_to_ge_int(const dop_data *v, dop_data *out)
{
    // 'g' reaches the default branch of cvt_dec, which handles >=.
    cvt_dec(v, out, kInt, 'g');
}
WV_EXPORT void dop_cvt_for_ge_dec_to_ge_int64(const dop_data *v, dop_data *out)
{
    cvt_dec(v, out, kInt64, 'g');
}

// Writes a display text of v into buf, always NUL-terminated and cut to buf_len - 1 characters. It
// returns 0 except when decimal formatting fails. Unknown codes leave buf empty.
WV_EXPORT int32_t dop_value_to_str(sess_ctx *ctx, uint16_t code, const dop_data *v, char *buf,
                                   uint32_t buf_len)
{
    constexpr const char *kFn = "dop_value_to_str";
    if (buf == nullptr || buf_len == 0)
        return 0;
    buf[0] = 0;
    auto put = [&](const char *text, size_t n) {
        const size_t k = std::min<size_t>(n, buf_len - 1);
        memcpy(buf, text, k);
        buf[k] = 0;
    };
    if (DOP_IS_NULL(v->flag)) {
        put("NULL", 4);
        return 0;
    }
    char t[160];
    int n = -1;
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 19: {
        // A string of 129 bytes or more is shown as its first 125 bytes plus "..", giving 127
        // characters.
        if (v->str.len >= 129) {
            memcpy(t, v->str.data, 125);
            memcpy(t + 125, "..", 2);
            put(t, 127);
        } else {
            put(v->str.data, v->str.len);
        }
        return 0;
    }
    case 3:
    case 5:
    case 6:
    case 7:
    case 13:
        n = snprintf(t, sizeof t, "%d", v->i4.v);
        break;
    case 8:
        n = snprintf(t, sizeof t, "%lld", static_cast<long long>(v->i8.v));
        break;
    case 9:
    case 24:
    case 25: {
        uint32_t len = 0;
        // Decimals are formatted straight into buf, bypassing t and put.
        if (int32_t rc = xdec_to_char2(&v->dec.v, buf, buf_len, &len); rc < 0) {
            wverr_stk_push(ctx, rc, kFn, kPushKind);
            return rc;
        }
        return 0;
    }
    case 10:
        n = snprintf(t, sizeof t, "%1.7E", static_cast<double>(v->f4.v));
        break;
    case 11:
        n = snprintf(t, sizeof t, "%1.15E", v->f8.v);
        break;
    case 12:
    case 17:
    case 18: {
        // At most 48 bytes are rendered, and the text is taken as 2 * k + 2 characters long. For
        // 48 bytes that is 98, which fits in t.
        const uint32_t k = std::min<uint32_t>(v->str.len, 48);
        nbin_to_char_ex(reinterpret_cast<const uint8_t *>(v->str.data), k, t, 1);
        n = static_cast<int>(2 * k + 2);
        break;
    }
    case 20:
        wv_interval_ym_to_char(&v->ym.v, t, 0);
        n = static_cast<int>(strlen(t));
        break;
    case 21:
        wv_interval_dt_to_char(&v->dt.v, t, 0);
        n = static_cast<int>(strlen(t));
        break;
    case 28: {
        const wvrd rd{v->rowid.p1, v->rowid.p2, v->rowid.rowno};
        n = wvrd_base64_from_wvrd(&rd, t, sizeof t);
        // Any text length other than WVRD_TEXT_LEN is replaced by a fixed error text.
        if (n != WVRD_TEXT_LEN) {
            strcpy(t, "ROWID data error");
            n = static_cast<int>(strlen(t));
        }
        break;
    }
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27:
        wvtime_to_char(&v->time.v, code, -1, t);
        n = static_cast<int>(strlen(t));
        break;
    default:
        return 0;
    }
    // A non-positive n, such as a failed snprintf, leaves buf empty.
    if (n > 0)
        put(t, static_cast<size_t>(n));
    return 0;
}

WV_EXPORT int32_t dop_is_supstore(uint16_t code)
{
    return code == 419 || code == 420 ? 1 : 0;
}

WV_EXPORT int32_t dop_lea_need_rt_cls(uint16_t code)
{
    return code >= 441 && code <= 444 ? 1 : 0;
}

namespace
{

constexpr int32_t kInternal = -543;

// Logs the function name and line, pushes kInternal under that name and returns it. Both imd
// loaders use it for codes they cannot handle.
int32_t unsupported_imd(sess_ctx *ctx, const char *fn, int line)
{
    elog_report_ex(ELOG_ERROR, "EC_INTERNAL_ERR_DURING_EXEC raise at %s:%d", fn, line);
    wverr_stk_push(ctx, kInternal, fn, kPushKind);
    return kInternal;
}

// Resets a cell to an empty NULL string that points at its own inline buffer and holds no memobj.
// Every path in this file that assigns into a cell calls it first.
void cell_init(nstr *c)
{
    c->flag = DOP_FLAG_NULL;
    c->len = 0;
    c->n_blank = 0;
    c->borrow = 0;
    c->data = c->buf;
    c->memobj = nullptr;
}

bool is_str_code(uint16_t c)
{
    // String-like codes: 0, 1, 2 and 19, plus 12, 17 and 18, which dop_value_to_str renders with
    // nbin_to_char_ex.
    return c <= 2 || c == 12 || c == 17 || c == 18 || c == 19;
}

bool is_time_code(uint16_t c)
{
    return c == 14 || c == 15 || c == 16 || c == 22 || c == 23 || c == 26 || c == 27;
}

// Bytes of the fixed payloads of a plan constant; 0 for the other codes.
size_t imd_size(uint16_t c)
{
    // Code 28 also has a size here, although the loaders handle it before asking.
    switch (c) {
    case 3:
    case 5:
    case 6:
    case 7:
    case 10:
        return 4;
    case 8:
    case 11:
        return 8;
    case 9:
    case 24:
    case 25:
        return sizeof(xdec);
    case 20:
        return sizeof(interval_ym);
    case 21:
        return sizeof(interval_dt);
    case 28:
        return sizeof(wvrd);
    default:
        return is_time_code(c) ? sizeof(wvtime) : 0;
    }
}

// Where the payload of code c sits in a value node.
void *payload(dop_data *v, uint16_t c)
{
    // Codes not listed, including 10, resolve to &v->i4.v. Code 11 shares &v->i8.v with code 8.
    switch (c) {
    case 8:
    case 11:
        return &v->i8.v;
    case 9:
    case 24:
    case 25:
        return &v->dec.v;
    case 20:
        return &v->ym.v;
    case 21:
        return &v->dt.v;
    default:
        return is_time_code(c) ? static_cast<void *>(&v->time.v) : static_cast<void *>(&v->i4.v);
    }
}

} // namespace

// Loads the plan constant at imd into v. Strings and class values are copied through their assign
// routines into memobj. A rowid is copied field by field. Fixed payloads are copied with the size
// from imd_size, and any other code gives kInternal.
WV_EXPORT int32_t dop_from_imd(sess_ctx *ctx, rt_memobj *memobj, dop_data *v, uint16_t code,
                               const void *imd)
{
    constexpr const char *kFn = "dop_from_imd";
    if (is_str_code(code)) {
        cell_init(&v->str);
        const int32_t rc = nstr_assign(ctx, memobj, &v->str, static_cast<const nstr *>(imd));
        if (rc < 0) {
            wverr_stk_push(ctx, rc, kFn, kPushKind);
            return rc;
        }
        v->flag = DOP_FLAG_VALUE;
        return 0;
    }
    if (code == NTYPE_CLASS) {
        // A class value is handled through the nblob_obj layout placed over v.
        auto *o = reinterpret_cast<nblob_obj *>(v);
        cell_init(&o->str);
        const int32_t rc = nblob_obj_assign(ctx, memobj, o, static_cast<const nblob_obj *>(imd));
        if (rc < 0) {
            wverr_stk_push(ctx, rc, kFn, kPushKind);
            return rc;
        }
        o->flag = DOP_FLAG_VALUE;
        return 0;
    }
    if (code == 28) {
        wvrd rd;
        memcpy(&rd, imd, sizeof rd);
        v->rowid.flag = DOP_FLAG_VALUE;
        v->rowid.p1 = rd.first;
        v->rowid.p2 = rd.second;
        v->rowid.rowno = rd.row;
        return 0;
    }
    const size_t n = imd_size(code);
    if (n == 0)
        return unsupported_imd(ctx, kFn, __LINE__);
    v->flag = DOP_FLAG_VALUE;
    memcpy(payload(v, code), imd, n);
    return 0;
}

// Marks v NULL in the shape its code needs, without allocating. Strings get an empty cell, and a
// rowid gets the payload of wvrd_undef_create. Codes 3, 5 to 11, 14 to 16 and 20 to 27 only get
// the flag, and any other code gives kInternal.
WV_EXPORT int32_t dop_null_from_imd(sess_ctx *ctx, void * /*ignored*/, dop_data *v, uint16_t code)
{
    if (is_str_code(code)) {
        cell_init(&v->str);
        return 0;
    }
    if (code == NTYPE_CLASS) {
        auto *o = reinterpret_cast<nblob_obj *>(v);
        o->flag = DOP_FLAG_NULL;
        cell_init(&o->str);
        return 0;
    }
    if (code == 28) {
        const wvrd rd = wvrd_undef_create();
        v->rowid.flag = DOP_FLAG_NULL;
        v->rowid.p1 = rd.first;
        v->rowid.p2 = rd.second;
        v->rowid.rowno = rd.row;
        return 0;
    }
    if (code == 3 || (code >= 5 && code <= 11) || (code >= 14 && code <= 16) ||
        (code >= 20 && code <= 27)) {
        v->flag = DOP_FLAG_NULL;
        return 0;
    }
    return unsupported_imd(ctx, "dop_null_from_imd", __LINE__);
}

// Writes v into the constant slot at imd, the reverse of dop_from_imd. Strings and class values go
// through their assign routines. A code with no fixed size writes nothing and still returns 0.
WV_EXPORT int32_t dop_to_imd(sess_ctx *ctx, rt_memobj *memobj, const dop_data *v, uint16_t code,
                             void *imd)
{
    constexpr const char *kFn = "dop_to_imd";
    int32_t rc = 0;
    if (is_str_code(code)) {
        auto *c = static_cast<nstr *>(imd);
        cell_init(c);
        rc = nstr_assign(ctx, memobj, c, &v->str);
    } else if (code == NTYPE_CLASS) {
        auto *o = static_cast<nblob_obj *>(imd);
        o->flag = DOP_FLAG_NULL;
        o->len = 0;
        cell_init(&o->str);
        rc = nblob_obj_assign(ctx, memobj, o, reinterpret_cast<const nblob_obj *>(v));
    } else if (code == 28) {
        const wvrd rd{v->rowid.p1, v->rowid.p2, v->rowid.rowno};
        memcpy(imd, &rd, sizeof rd);
    } else if (const size_t n = imd_size(code); n != 0) {
        memcpy(imd, payload(const_cast<dop_data *>(v), code), n);
    }
    // Only the two assign paths can set rc.
    if (rc < 0) {
        wverr_stk_push(ctx, rc, kFn, kPushKind);
        return rc;
    }
    return 0;
}
