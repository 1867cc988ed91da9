// Server values into the application's interval structure: numbers and
// intervals into the thirteen interval C types, and intervals into BINARY
// as the structure of their own qualifier. As for the number targets, one
// step per pair of source kind and target serves the one-value cell and the
// batch cell; only the reading of the source differs.
//
// Every magnitude is computed in 64 bits (128 for a day-time total in
// microseconds) before it meets a u32 field: a value a field cannot hold is
// refused with WPI_ERR_OUT_OF_RANGE rather than kept in its low 32 bits, and a non-zero
// part that the target cannot carry (a fraction, lower units) is dropped
// with 70005.
#pragma once

#include "wpi/conv/dtype_dt.h"
#include "wpi/conv/dtype_num.h"

namespace wpi_cnv
{

constexpr int64_t kIvlSize = 28; // sizeof(wpi_interval_struct)

// The interval structure as it is filled; put() lays it out.
struct ivl_out {
    int32_t kind = 0;
    int16_t sign = 0;
    uint32_t f[5] = {}; // year, month or day, hour, minute, second, fraction
    // The bytes of the union the kind uses: 8 for year-month, 20 for
    // day-time.
    int32_t used = 0;
};

inline bool ym_kind(int32_t kind)
{
    return kind == 1 || kind == 2 || kind == 7;
}

// The whole structure: the bytes the kind does not use are 0.
inline void put_whole(const ivl_out &o, uint8_t *dst)
{
    uint8_t b[kIvlSize] = {};
    memcpy(b, &o.kind, 4);
    memcpy(b + 4, &o.sign, 2);
    memcpy(b + 8, o.f, ym_kind(o.kind) ? 8 : 20);
    memcpy(dst, b, kIvlSize);
}

// Only the kind, the sign and the fields of the kind: what else the element
// held stays (the binary target's form).
inline void put_fields(const ivl_out &o, uint8_t *dst, int first_field, int n_fields)
{
    memcpy(dst, &o.kind, 4);
    memcpy(dst + 4, &o.sign, 2);
    memcpy(dst + 8 + 4 * first_field, o.f + first_field, 4 * static_cast<size_t>(n_fields));
}

// ---- Day-time re-expression ---------------------------------------------------

// Units, largest first, in microseconds.
constexpr uint64_t kUnitUs[4] = {86400000000ull, 3600000000ull, 60000000ull, 1000000ull};

// The first and last unit (0 day to 3 second) of a day-time kind (3 to 6,
// 8 to 13); -1 for any other kind.
constexpr int dt_lead(int kind)
{
    switch (kind) {
    case 3:
    case 8:
    case 9:
    case 10:
        return 0;
    case 4:
    case 11:
    case 12:
        return 1;
    case 5:
    case 13:
        return 2;
    case 6:
        return 3;
    default:
        return -1;
    }
}

constexpr int dt_last(int kind)
{
    switch (kind) {
    case 3:
        return 0;
    case 4:
    case 8:
        return 1;
    case 5:
    case 9:
    case 11:
        return 2;
    case 6:
    case 10:
    case 12:
    case 13:
        return 3;
    default:
        return -1;
    }
}

// The kind whose fields are those of a day-time column qualifier (3 to 12),
// and the qualifier's first and last unit; false for any other qualifier.
inline bool dt_qualifier(int32_t q, int32_t *kind, int *lead, int *last)
{
    static const int8_t kinds[13] = {0, 0, 0, 3, 8, 9, 10, 4, 11, 12, 5, 13, 6};
    if (q < 3 || q > 12)
        return false;
    *kind = kinds[q];
    *lead = dt_lead(*kind);
    *last = dt_last(*kind);
    return true;
}

inline int32_t ivl_qualifier(const dtype_info *t)
{
    return (t->scale >> 8) & 0xFF;
}

// A day-time value read by its column's qualifier: the magnitudes of the
// fields the qualifier carries (the others count as 0) and whether any of
// them is negative.
struct dt_abs {
    uint64_t v[5] = {}; // days, hours, minutes, seconds, microseconds
    bool neg = false;
};

inline uint64_t mag(int64_t x)
{
    return x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
}

inline dt_abs dt_read(const interval_dt &v, int lead, int last)
{
    const int32_t src[5] = {v.days, v.hours, v.minutes, v.seconds, v.fraction};
    dt_abs a;
    for (int u = lead; u <= last; ++u) {
        a.v[u] = mag(src[u]);
        a.neg = a.neg || src[u] < 0;
    }
    if (last == 3) {
        a.v[4] = mag(v.fraction);
        a.neg = a.neg || v.fraction < 0;
    }
    return a;
}

// Re-expresses a day-time value in the fields of a day-time kind: the whole
// magnitude in the kind's leading unit, the remainders in its lower units,
// the fraction in nanoseconds when the kind ends in SECOND. 70005 when a
// non-zero lower part is dropped; WPI_ERR_OUT_OF_RANGE when the leading field passes the
// u32 range. The sign is set only when something written is not 0.
inline int32_t divdt_low(const dt_abs &a, int32_t kind, ivl_out &o)
{
    const int lead = dt_lead(kind), last = dt_last(kind);
    unsigned __int128 total = a.v[4];
    for (int u = 0; u < 4; ++u)
        total += static_cast<unsigned __int128>(a.v[u]) * kUnitUs[u];
    o.kind = kind;
    o.used = 20;
    unsigned __int128 lead_val = total / kUnitUs[lead];
    if (lead_val > UINT32_MAX)
        return WPI_ERR_OUT_OF_RANGE;
    uint64_t rem = static_cast<uint64_t>(total % kUnitUs[lead]);
    o.f[lead] = static_cast<uint32_t>(lead_val);
    for (int u = lead + 1; u <= last; ++u) {
        o.f[u] = static_cast<uint32_t>(rem / kUnitUs[u]);
        rem %= kUnitUs[u];
    }
    if (last == 3) {
        o.f[4] = static_cast<uint32_t>(rem * 1000);
        rem = 0;
    }
    bool any = false;
    for (uint32_t x : o.f)
        any = any || x != 0;
    o.sign = a.neg && any ? 1 : 0;
    return rem != 0 ? 70005 : 70000;
}

// A day-time value as the structure of its own qualifier: each field its
// magnitude, the fraction in nanoseconds; sign 1 when any field is
// negative.
inline int32_t divdt_cbin_low(const dt_abs &a, int32_t kind, ivl_out &o)
{
    o.kind = kind;
    o.used = 20;
    for (int u = 0; u < 4; ++u) {
        if (a.v[u] > UINT32_MAX)
            return WPI_ERR_OUT_OF_RANGE;
        o.f[u] = static_cast<uint32_t>(a.v[u]);
    }
    if (a.v[4] * 1000 > UINT32_MAX)
        return WPI_ERR_OUT_OF_RANGE;
    o.f[4] = static_cast<uint32_t>(a.v[4] * 1000);
    o.sign = a.neg ? 1 : 0;
    return 70000;
}

// ---- Year-month -----------------------------------------------------------------

// Years and months by the column's qualifier (0 YEAR, 1 YEAR TO MONTH,
// 2 MONTH) into kind 1, 2 or 7, by total months; WPI_ERR_NO_CONVERSION for a qualifier of
// another class.
inline int32_t divym_low(const interval_ym &v, int32_t q, int32_t kind, ivl_out &o)
{
    if (q != 0 && q != 1 && q != 2)
        return WPI_ERR_NO_CONVERSION;
    const uint64_t y = q == 2 ? 0 : mag(v.years);
    const uint64_t m = q == 0 ? 0 : mag(v.months);
    const bool neg = (q != 2 && v.years < 0) || (q != 0 && v.months < 0);
    const uint64_t total = 12 * y + m;
    o.kind = kind;
    o.used = 8;
    o.sign = neg ? 1 : 0;
    int32_t rc = 70000;
    uint64_t a = 0, b = 0;
    if (kind == 1) {
        a = total / 12;
        rc = total % 12 != 0 ? 70005 : 70000;
    } else if (kind == 2) {
        b = total;
    } else {
        a = total / 12;
        b = total % 12;
    }
    if (a > UINT32_MAX || b > UINT32_MAX)
        return WPI_ERR_OUT_OF_RANGE;
    o.f[0] = static_cast<uint32_t>(a);
    o.f[1] = static_cast<uint32_t>(b);
    return rc;
}

// The structure of the value's own qualifier: YEAR kind 1, MONTH kind 2,
// YEAR TO MONTH kind 7; the fields are the magnitudes as stored.
inline int32_t divym_cbin_low(const interval_ym &v, int32_t q, ivl_out &o, int *first, int *count)
{
    if (q != 0 && q != 1 && q != 2)
        return WPI_ERR_NO_CONVERSION;
    o.kind = q == 0 ? 1 : q == 2 ? 2 : 7;
    o.used = 8;
    o.f[0] = static_cast<uint32_t>(mag(v.years));
    o.f[1] = static_cast<uint32_t>(mag(v.months));
    o.sign = ((q != 2 && v.years < 0) || (q != 0 && v.months < 0)) ? 1 : 0;
    *first = q == 2 ? 1 : 0;
    *count = q == 1 ? 2 : 1;
    return 70000;
}

// ---- Numbers into a single-field kind ----------------------------------------------

// The field of a single-field kind (1 to 6) in ivl_out::f.
constexpr int single_field(int kind)
{
    return kind == 1 ? 0 : kind == 2 ? 1 : kind - 3;
}

inline int32_t put_single(uint64_t m, bool neg, int32_t kind, ivl_out &o)
{
    o.kind = kind;
    o.used = kind <= 2 ? 8 : 20;
    if (m > UINT32_MAX)
        return WPI_ERR_OUT_OF_RANGE;
    o.f[single_field(kind)] = static_cast<uint32_t>(m);
    o.sign = neg ? 1 : 0;
    return 70000;
}

inline int32_t put_single_double(double d, int32_t kind, ivl_out &o)
{
    if (!isfinite(d))
        return WPI_ERR_OUT_OF_RANGE;
    double a = fabs(d);
    if (!(a < 4294967296.0))
        return WPI_ERR_OUT_OF_RANGE;
    double t = trunc(a);
    int32_t rc = put_single(static_cast<uint64_t>(t), d < 0, kind, o);
    return rc == 70000 && t != a ? 70005 : rc;
}

// A number of kind K into single-field kind `kind`.
template <int K> inline int32_t num2ivl(const num_src &s, int32_t kind, ivl_out &o)
{
    if constexpr (is_int_kind(K)) {
        return put_single(mag(s.i), s.i < 0, kind, o);
    } else if constexpr (K == SK_FLOAT) {
        return put_single_double(static_cast<double>(s.f), kind, o);
    } else if constexpr (K == SK_DOUB) {
        return put_single_double(s.d, kind, o);
    } else {
        static_assert(K == SK_DEC, "numbers only");
        int64_t v;
        o.kind = kind;
        o.used = kind <= 2 ? 8 : 20;
        if (xdec_get_int64(s.x, &v) < 0)
            return WPI_ERR_OUT_OF_RANGE;
        int32_t rc = put_single(mag(v), s.x->sign == XDEC_SIGN_NEG, kind, o);
        return rc == 70000 && xdec_is_integer(s.x) == 0 ? 70005 : rc;
    }
}

// ---- Cells ------------------------------------------------------------------------

// Source families of these cells: numbers (a src_kind), the two interval
// classes.
enum ivl_src : int { IS_YM = 100, IS_DT = 101, IS_CHR = 102 };

// The column qualifier whose fields a kind (1 to 13) has.
constexpr int32_t kind_qualifier(int32_t kind)
{
    constexpr int8_t q[14] = {-1, 0, 2, 3, 7, 10, 12, 1, 4, 5, 6, 8, 9, 11};
    return q[kind];
}

// Text read as an interval of the target kind's qualifier with the widest
// precisions (leading 9, fraction 6), then re-expressed in the kind's fields
// as a stored interval is. WPI_ERR_NO_CONVERSION when it does not read. The readers take a
// terminated text: one holding a NUL is refused rather than cut there, and
// a text past the work area only when the rest is blanks.
inline int32_t text2ivl(const char *p, uint32_t len, int32_t kind, ivl_out &o)
{
    o.kind = kind;
    o.used = ym_kind(kind) ? 8 : 20;
    if (!fit_work_area(p, &len) || (len != 0 && memchr(p, '\0', len) != nullptr))
        return WPI_ERR_NO_CONVERSION;
    char small[256];
    std::vector<char> big;
    char *work = small;
    if (len >= sizeof small) {
        big.resize(static_cast<size_t>(len) + 1);
        work = big.data();
    }
    if (len != 0)
        memcpy(work, p, len);
    work[len] = '\0';
    const int32_t q = kind_qualifier(kind);
    const int32_t word = q << 8 | 0x96;
    // No session: the readers' error stack is not shared between threads.
    if (ym_kind(kind)) {
        interval_ym v{};
        if (wv_interval_ym_from_char(nullptr, work, &v, word) < 0)
            return WPI_ERR_NO_CONVERSION;
        int32_t rc = divym_low(v, 1, kind, o);
        if (rc >= 0 && o.f[0] == 0 && o.f[1] == 0)
            o.sign = 0; // a negative zero is positive
        return rc;
    }
    interval_dt v{};
    if (wv_interval_dt_from_char(nullptr, work, &v, word) < 0)
        return WPI_ERR_NO_CONVERSION;
    return divdt_low(dt_read(v, 0, 3), kind, o);
}

// The step of source S into C type C (12 BINARY, or 17 to 29): fills o and
// says which fields the binary target writes. A source the cell cannot
// read is refused before.
template <int S, int C> struct ivl_step {
    static int32_t run(const num_src &s, const interval_ym *ym, const interval_dt *dt, int32_t q,
                       ivl_out &o, int *first, int *count)
    {
        if constexpr (S == IS_YM) {
            if constexpr (C == WSQL_C_BINARY)
                return divym_cbin_low(*ym, q, o, first, count);
            else
                return divym_low(*ym, q, C - 16, o);
        } else if constexpr (S == IS_CHR) {
            (void)ym;
            (void)dt;
            (void)q;
            (void)first;
            (void)count;
            return text2ivl(s.p, s.len, C - 16, o);
        } else if constexpr (S == IS_DT) {
            int32_t own;
            int lead, last;
            if (!dt_qualifier(q, &own, &lead, &last))
                return WPI_ERR_NO_CONVERSION;
            dt_abs a = dt_read(*dt, lead, last);
            if constexpr (C == WSQL_C_BINARY) {
                *first = lead;
                *count = (last == 3 ? 5 : last + 1) - lead;
                return divdt_cbin_low(a, own, o);
            } else {
                return divdt_low(a, C - 16, o);
            }
        } else {
            (void)ym;
            (void)dt;
            (void)q;
            (void)first;
            (void)count;
            return num2ivl<S>(s, C - 16, o);
        }
    }
};

template <int S> constexpr uint32_t ivl_rec_len()
{
    return S == IS_YM ? 12 : 24;
}

// The one-value cell. A null buffer takes the lengths only; a buffer below
// the structure is refused (WPI_ERR_BUFFER_SHORT) rather than written past.
template <int S, int C>
int32_t d2c_ivl(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf, int64_t cap,
                zone_info *zone, int32_t *consumed, int64_t *written, int64_t *full)
{
    if (buf != nullptr && cap < kIvlSize)
        return WPI_ERR_BUFFER_SHORT;
    num_src s;
    xdec x;
    interval_ym ym{};
    interval_dt dt{};
    if constexpr (S == IS_YM || S == IS_DT) {
        if (value == nullptr || len != ivl_rec_len<S>())
            return WPI_ERR_INVALID_MSG;
        if constexpr (S == IS_YM)
            wv_interval_ym_read_from_rec(value, &ym);
        else
            wv_interval_dt_read_from_rec(value, &dt);
    } else if constexpr (S == IS_CHR) {
        s.p = reinterpret_cast<const char *>(value);
        s.len = len;
    } else {
        int32_t rc = read_rec<S>(value, len, type, zone, s, x);
        if (rc < 0)
            return rc;
    }
    ivl_out o;
    int first = 0, count = 0;
    int32_t rc = ivl_step<S, C>::run(s, &ym, &dt, ivl_qualifier(type), o, &first, &count);
    if (rc < 0) {
        // A text that does not read leaves the cleared structure with its
        // kind.
        if (S == IS_CHR && buf != nullptr)
            put_whole(ivl_out{C - 16}, static_cast<uint8_t *>(buf));
        return rc;
    }
    if (buf != nullptr) {
        if constexpr (C == WSQL_C_BINARY)
            put_fields(o, static_cast<uint8_t *>(buf), first, count);
        else
            put_whole(o, static_cast<uint8_t *>(buf));
    }
    *consumed = static_cast<int32_t>(len);
    *written = buf != nullptr ? kIvlSize : 0;
    *full = kIvlSize;
    return rc;
}

template <int S> constexpr int ivl_batch_step()
{
    if constexpr (S == IS_YM)
        return sizeof(interval_ym);
    else if constexpr (S == IS_DT)
        return sizeof(interval_dt);
    else if constexpr (S == IS_CHR)
        return sizeof(colstr);
    else
        return batch_step<S>();
}

// The batch cell: the frame's loop around the same step. An element below
// the structure fails each row that has a value with WPI_ERR_BUFFER_SHORT; NULL rows
// still get their indicator.
template <int S, int C>
int32_t d2c_ex_ivl(const bdta3_col *col, uint32_t first, uint32_t n, const dtype_info *type,
                   zone_info *zone, int32_t *consumed, int64_t *returned, fill_info *fill,
                   err_info *err)
{
    int32_t rc = wpi_batch_rows_ok(col, first, n);
    if (rc < 0)
        return rc;
    if (n != 0 && col->data->step != ivl_batch_step<S>())
        return WPI_ERR_INVALID_MSG;
    const uint8_t *values = col->data->values;
    uint8_t *base = static_cast<uint8_t *>(fill->base);
    const int64_t stride = fill->elem_len;
    const bool too_small = base != nullptr && stride < kIvlSize;
    const int32_t q = ivl_qualifier(type);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t row = first + i;
        if (!row_has_value(col, row, err, fill->ind, i))
            continue;
        if (too_small) {
            wpi_set_err_info_code(err, WPI_ERR_BUFFER_SHORT, i);
            continue;
        }
        const uint8_t *cell = values + static_cast<size_t>(row) * ivl_batch_step<S>();
        num_src s;
        interval_ym ym{};
        interval_dt dt{};
        int32_t code = 70000;
        uint32_t blanks = 0;
        if constexpr (S == IS_YM) {
            memcpy(&ym, cell, sizeof ym);
        } else if constexpr (S == IS_DT) {
            memcpy(&dt, cell, sizeof dt);
        } else if constexpr (S == IS_CHR) {
            colstr c;
            memcpy(&c, cell, sizeof c);
            s.p = c.data;
            s.len = c.data == nullptr ? 0 : c.len;
            blanks = c.n_blank;
        } else {
            code = read_batch<S>(cell, type, zone, s, &blanks);
        }
        ivl_out o;
        int f0 = 0, cnt = 0;
        if (code >= 0)
            code = ivl_step<S, C>::run(s, &ym, &dt, q, o, &f0, &cnt);
        if (code < 0) {
            if (S == IS_CHR && base != nullptr)
                put_whole(ivl_out{C - 16}, base + static_cast<int64_t>(i) * stride);
            wpi_set_err_info_code(err, code, i);
            continue;
        }
        if (base != nullptr) {
            uint8_t *dst = base + static_cast<int64_t>(i) * stride;
            if constexpr (C == WSQL_C_BINARY)
                put_fields(o, dst, f0, cnt);
            else
                put_whole(o, dst);
        }
        const int64_t placed = base != nullptr ? kIvlSize : 0;
        set_lengths(fill, kIvlSize, placed, i);
        if (consumed != nullptr) {
            if constexpr (S == IS_YM)
                consumed[i] = 12;
            else if constexpr (S == IS_DT)
                consumed[i] = 24;
            else if constexpr (S == IS_CHR)
                consumed[i] = static_cast<int32_t>(s.len + blanks);
            else
                consumed[i] = batch_consumed<S>(type, s, blanks);
        }
        if (returned != nullptr)
            returned[i] = placed;
        if (code > 70000)
            wpi_set_err_info_code(err, code, i);
    }
    return 70000;
}

} // namespace wpi_cnv
