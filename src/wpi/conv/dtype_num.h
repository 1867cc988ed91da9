// Server values into the fixed-size number targets: the eight integer C
// types, BIT, FLOAT and DOUBLE. One conversion step per pair of source kind
// and target serves both the one-value cell and the batch cell, so that a
// value's outcome never depends on the form the server sent it in; only the
// reading of the source differs (a record from the message, or a batch
// cell).
#pragma once

#include <float.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "wpi/conv/dtype_ex.h"
#include "wv/nbin.h"
#include "wv/num_text.h"
#include "wv/str2int.h"
#include "wv/wpi_err.h"
#include "wv/wvrd.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"
#include "wv/xdec_cast.h"

namespace wpi_cnv
{

// Source kinds: how a value reads.
enum src_kind : int {
    SK_BIT,  // one byte, any non-zero byte is 1 (batch: int32)
    SK_TINT, // i8 (batch: int32); also BOOLEAN
    SK_SINT, // i16 (batch: int32)
    SK_INT,  // i32
    SK_BINT, // i64
    SK_FLOAT,
    SK_DOUB,
    SK_DEC,  // stored decimal (batch: xdec)
    SK_CHR,  // text
    SK_IVYM, // year-month interval of a single-field qualifier
    SK_IVDT, // day-time interval of a single-field qualifier
    SK_RD,   // ROWID, read as the old 64-bit row id
    SK_BIN,  // big-endian bytes, at most 8 significant
};

constexpr bool is_int_kind(int k)
{
    return k == SK_BIT || k == SK_TINT || k == SK_SINT || k == SK_INT || k == SK_BINT;
}

// What one value reads as before it meets its target.
struct num_src {
    int64_t i = 0;    // integers, the interval's field, the old row id, binary bits
    int32_t frac = 0; // INTERVAL SECOND: microseconds, signed like the seconds
    double d = 0;
    float f = 0;
    const xdec *x = nullptr;
    const char *p = nullptr;
    uint32_t len = 0;
};

// ---- Targets ------------------------------------------------------------------

template <int C> constexpr int width()
{
    if constexpr (C == WSQL_C_SSHORT || C == WSQL_C_USHORT)
        return 2;
    else if constexpr (C == WSQL_C_SLONG || C == WSQL_C_ULONG || C == WSQL_C_FLOAT)
        return 4;
    else if constexpr (C == WSQL_C_DOUBLE || C == WSQL_C_SBIGINT || C == WSQL_C_UBIGINT)
        return 8;
    else
        return 1;
}

template <int C> constexpr __int128 lo()
{
    switch (C) {
    case WSQL_C_SSHORT:
        return INT16_MIN;
    case WSQL_C_SLONG:
        return INT32_MIN;
    case WSQL_C_STINYINT:
        return INT8_MIN;
    case WSQL_C_SBIGINT:
        return INT64_MIN;
    default:
        return 0;
    }
}

template <int C> constexpr __int128 hi()
{
    switch (C) {
    case WSQL_C_SSHORT:
        return INT16_MAX;
    case WSQL_C_USHORT:
        return UINT16_MAX;
    case WSQL_C_SLONG:
        return INT32_MAX;
    case WSQL_C_ULONG:
        return UINT32_MAX;
    case WSQL_C_STINYINT:
        return INT8_MAX;
    case WSQL_C_UTINYINT:
        return UINT8_MAX;
    case WSQL_C_SBIGINT:
        return INT64_MAX;
    default:
        return UINT64_MAX;
    }
}

// Stores an integer that lies in the target's range; WPI_ERR_OUT_OF_RANGE otherwise.
template <int C> inline int32_t put_int(__int128 v, uint8_t *out)
{
    if (v < lo<C>() || v > hi<C>())
        return WPI_ERR_OUT_OF_RANGE;
    if constexpr (width<C>() == 1) {
        uint8_t b = static_cast<uint8_t>(v);
        out[0] = b;
    } else if constexpr (width<C>() == 2) {
        uint16_t b = static_cast<uint16_t>(v);
        memcpy(out, &b, 2);
    } else if constexpr (width<C>() == 4) {
        uint32_t b = static_cast<uint32_t>(v);
        memcpy(out, &b, 4);
    } else {
        uint64_t b = static_cast<uint64_t>(v);
        memcpy(out, &b, 8);
    }
    return 70000;
}

// A floating value into an integer target: the value itself, before it is
// cut toward zero, must lie in the target's range, tested in double against
// bounds that double holds exactly (2^63 and 2^64 are out), so the cast
// below is always defined; NaN and the infinities are out. 70005 exactly
// when a fraction was dropped.
template <int C> inline int32_t put_from_double(double d, uint8_t *out)
{
    if (!isfinite(d))
        return WPI_ERR_OUT_OF_RANGE;
    if constexpr (C == WSQL_C_SBIGINT) {
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            return WPI_ERR_OUT_OF_RANGE;
    } else if constexpr (C == WSQL_C_UBIGINT) {
        if (!(d >= 0.0 && d < 18446744073709551616.0))
            return WPI_ERR_OUT_OF_RANGE;
    } else {
        if (!(d >= static_cast<double>(lo<C>()) && d <= static_cast<double>(hi<C>())))
            return WPI_ERR_OUT_OF_RANGE;
    }
    double t = trunc(d);
    __int128 v = C == WSQL_C_UBIGINT ? static_cast<__int128>(static_cast<uint64_t>(t))
                                     : static_cast<__int128>(static_cast<int64_t>(t));
    put_int<C>(v, out);
    return t != d ? 70005 : 70000;
}

// A double that FLOAT cannot hold: non-zero and below the smallest normal
// float, or above the largest (the infinities included). NaN passes.
inline bool float_refuses(double d)
{
    double m = fabs(d);
    return d != 0.0 && !isnan(d) && (m < static_cast<double>(FLT_MIN) || m > FLT_MAX);
}

template <int C> inline int32_t put_real(double d, uint8_t *out)
{
    if constexpr (C == WSQL_C_FLOAT) {
        if (float_refuses(d))
            return WPI_ERR_OUT_OF_RANGE;
        float f = static_cast<float>(d);
        memcpy(out, &f, 4);
    } else {
        memcpy(out, &d, 8);
    }
    return 70000;
}

// Text read as an integer with the context's decimal character; a fraction is
// rounded half away from zero.
inline int32_t text_int(const num_src &s, const zone_info *z, int64_t *v)
{
    int32_t r = str2int64_with_blank(s.p, s.len, z->num_chars[0], v);
    return (r < 0 || r == STR2INT_EMPTY) ? WPI_ERR_INVALID_CONVERT_STRING : 70000;
}

inline int32_t text_double(const num_src &s, const zone_info *z, double *d)
{
    int32_t r = wv_double_from_char_with_nls(s.p, s.len, d, 1, z->num_chars[0]);
    if (r == -6102)
        return WPI_ERR_OUT_OF_RANGE;
    return (r < 0 || r == STR2INT_EMPTY) ? WPI_ERR_INVALID_CONVERT_STRING : 70000;
}

// The conversion step of kind K into C type C; writes width<C>() bytes to out.
template <int K, int C> inline int32_t convert(const num_src &s, const zone_info *z, uint8_t *out)
{
    if constexpr (C == WSQL_C_BIT) {
        bool one;
        if constexpr (is_int_kind(K) || K == SK_RD || K == SK_BIN) {
            one = s.i != 0;
        } else if constexpr (K == SK_FLOAT) {
            one = s.f != 0.0f; // NaN gives 1
        } else if constexpr (K == SK_DOUB) {
            one = s.d != 0.0;
        } else if constexpr (K == SK_DEC) {
            one = s.x->sign != XDEC_SIGN_ZERO;
        } else if constexpr (K == SK_CHR) {
            int64_t v;
            int32_t r = text_int(s, z, &v);
            if (r < 0)
                return r;
            one = v != 0;
        } else {
            one = s.i != 0 || s.frac != 0;
        }
        out[0] = one ? 1 : 0;
        return 70000;
    } else if constexpr (C == WSQL_C_FLOAT || C == WSQL_C_DOUBLE) {
        if constexpr (is_int_kind(K)) {
            return put_real<C>(static_cast<double>(s.i), out);
        } else if constexpr (K == SK_FLOAT) {
            if constexpr (C == WSQL_C_FLOAT) {
                memcpy(out, &s.f, 4);
                return 70000;
            } else {
                return put_real<C>(static_cast<double>(s.f), out);
            }
        } else if constexpr (K == SK_DOUB) {
            return put_real<C>(s.d, out);
        } else if constexpr (K == SK_DEC) {
            int32_t code = 0;
            double d = xdec_get_double(s.x, &code, 1);
            if (code < 0)
                return WPI_ERR_CONVERT;
            return put_real<C>(d, out);
        } else if constexpr (K == SK_CHR) {
            double d;
            int32_t r = text_double(s, z, &d);
            return r < 0 ? r : put_real<C>(d, out);
        } else if constexpr (K == SK_IVYM || K == SK_IVDT) {
            // INTERVAL SECOND keeps its fraction.
            return put_real<C>(static_cast<double>(s.i) + s.frac / 1e6, out);
        } else {
            return WPI_ERR_NO_CONVERSION; // ROWID and binary have no floating targets in the tables
        }
    } else {
        if constexpr (is_int_kind(K)) {
            return put_int<C>(s.i, out);
        } else if constexpr (K == SK_FLOAT) {
            return put_from_double<C>(static_cast<double>(s.f), out);
        } else if constexpr (K == SK_DOUB) {
            return put_from_double<C>(s.d, out);
        } else if constexpr (K == SK_DEC) {
            if constexpr (C == WSQL_C_UBIGINT) {
                uint64_t u;
                if (xdec_get_ulint64(s.x, &u) < 0)
                    return WPI_ERR_CONVERT;
                return put_int<C>(u, out);
            } else {
                int64_t v;
                if (xdec_get_int64(s.x, &v) < 0)
                    return WPI_ERR_CONVERT;
                return put_int<C>(v, out);
            }
        } else if constexpr (K == SK_CHR) {
            int64_t v;
            int32_t r = text_int(s, z, &v);
            return r < 0 ? r : put_int<C>(v, out);
        } else if constexpr (K == SK_IVYM || K == SK_IVDT) {
            int32_t r = put_int<C>(s.i, out);
            return r == 70000 && s.frac != 0 ? 70005 : r;
        } else if constexpr (K == SK_RD) {
            // The old row id: the 64-bit targets take it as it is.
            if constexpr (C == WSQL_C_SBIGINT || C == WSQL_C_UBIGINT)
                return put_int<C>(C == WSQL_C_UBIGINT ? __int128(uint64_t(s.i)) : __int128(s.i),
                                  out);
            else
                return put_int<C>(s.i, out);
        } else {
            // Binary: SBIGINT takes the 64 bits, UBIGINT refuses a top bit.
            if constexpr (C == WSQL_C_SBIGINT)
                return put_int<C>(s.i, out);
            else
                return s.i < 0 ? WPI_ERR_OUT_OF_RANGE : put_int<C>(s.i, out);
        }
    }
}

// ---- Reading the source -------------------------------------------------------

// The qualifier of an interval column: the high byte of the scale word's low
// 16 bits. Only single-field qualifiers of the source's class convert.
template <int K> inline bool qualifier_served(const dtype_info *t)
{
    int32_t q = (t->scale >> 8) & 0xFF;
    if constexpr (K == SK_IVYM)
        return q == 0 || q == 2;
    else if constexpr (K == SK_IVDT)
        return q == 3 || q == 7 || q == 10 || q == 12;
    else
        return true;
}

inline void take_ym(const interval_ym &v, const dtype_info *t, num_src &s)
{
    s.i = ((t->scale >> 8) & 0xFF) == 0 ? v.years : v.months;
}

inline void take_dt(const interval_dt &v, const dtype_info *t, num_src &s)
{
    switch ((t->scale >> 8) & 0xFF) {
    case 3:
        s.i = v.days;
        break;
    case 7:
        s.i = v.hours;
        break;
    case 10:
        s.i = v.minutes;
        break;
    default:
        s.i = v.seconds;
        s.frac = v.fraction;
        break;
    }
}

inline int32_t old_rowid(const zone_info *z, const wvrd *rd, int64_t *out)
{
    return wvrd_to_old_rowid(
               static_cast<uint16_t>(z->epno_bits), static_cast<uint16_t>(z->real_bits),
               static_cast<uint32_t>(z->max_hpno), static_cast<uint16_t>(z->max_epno), rd, out) < 0
               ? WPI_ERR_OUT_OF_RANGE
               : 70000;
}

inline int32_t bin_bits(const char *p, uint32_t len, num_src &s)
{
    uint64_t u = 0;
    if (nbin_to_lint64(reinterpret_cast<const uint8_t *>(p), len, &u) < 0)
        return WPI_ERR_CONVERT;
    s.i = static_cast<int64_t>(u);
    return 70000;
}

template <typename T> inline T load(const uint8_t *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// One value as the message carries it. A length that does not fit the
// server form is a malformed reply (WPI_ERR_INVALID_MSG); x holds a decimal for s.x.
template <int K>
inline int32_t read_rec(const uint8_t *value, uint32_t len, const dtype_info *t, const zone_info *z,
                        num_src &s, xdec &x)
{
    if (value == nullptr && len != 0)
        return WPI_ERR_INVALID_MSG;
    auto need = [len](uint32_t n) { return len == n; };
    if constexpr (K == SK_BIT) {
        if (!need(1))
            return WPI_ERR_INVALID_MSG;
        s.i = value[0] != 0;
    } else if constexpr (K == SK_TINT) {
        if (!need(1))
            return WPI_ERR_INVALID_MSG;
        s.i = static_cast<int8_t>(value[0]);
    } else if constexpr (K == SK_SINT) {
        if (!need(2))
            return WPI_ERR_INVALID_MSG;
        s.i = load<int16_t>(value);
    } else if constexpr (K == SK_INT) {
        if (!need(4))
            return WPI_ERR_INVALID_MSG;
        s.i = load<int32_t>(value);
    } else if constexpr (K == SK_BINT) {
        if (!need(8))
            return WPI_ERR_INVALID_MSG;
        s.i = load<int64_t>(value);
    } else if constexpr (K == SK_FLOAT) {
        if (!need(4))
            return WPI_ERR_INVALID_MSG;
        s.f = load<float>(value);
    } else if constexpr (K == SK_DOUB) {
        if (!need(8))
            return WPI_ERR_INVALID_MSG;
        s.d = load<double>(value);
    } else if constexpr (K == SK_DEC) {
        if (len < 1 || len > XDEC_REC_MAX_LEN ||
            xdec_validate(value, static_cast<uint16_t>(len)) != 0)
            return WPI_ERR_INVALID_MSG;
        xdec_move_from_nrec(&x, value, static_cast<uint16_t>(len));
        s.x = &x;
    } else if constexpr (K == SK_CHR) {
        s.p = reinterpret_cast<const char *>(value);
        s.len = len;
    } else if constexpr (K == SK_IVYM) {
        if (!need(12))
            return WPI_ERR_INVALID_MSG;
        interval_ym v;
        wv_interval_ym_read_from_rec(value, &v);
        take_ym(v, t, s);
    } else if constexpr (K == SK_IVDT) {
        if (!need(24))
            return WPI_ERR_INVALID_MSG;
        interval_dt v;
        wv_interval_dt_read_from_rec(value, &v);
        take_dt(v, t, s);
    } else if constexpr (K == SK_RD) {
        if (!need(WVRD_BIN_LEN))
            return WPI_ERR_INVALID_MSG;
        if (wvrd_bin_to_old_rowid(static_cast<uint16_t>(z->epno_bits),
                                  static_cast<uint16_t>(z->real_bits),
                                  static_cast<uint32_t>(z->max_hpno),
                                  static_cast<uint16_t>(z->max_epno), value, &s.i) < 0)
            return WPI_ERR_OUT_OF_RANGE;
    } else {
        return bin_bits(reinterpret_cast<const char *>(value), len, s);
    }
    return 70000;
}

// The size of one cell of a batch column of kind K.
template <int K> constexpr int batch_step()
{
    if constexpr (K == SK_BIT || K == SK_TINT || K == SK_SINT || K == SK_INT || K == SK_FLOAT)
        return 4;
    else if constexpr (K == SK_BINT || K == SK_DOUB)
        return 8;
    else if constexpr (K == SK_DEC)
        return sizeof(xdec);
    else if constexpr (K == SK_CHR || K == SK_BIN)
        return sizeof(colstr);
    else if constexpr (K == SK_IVYM)
        return sizeof(interval_ym);
    else if constexpr (K == SK_IVDT)
        return sizeof(interval_dt);
    else
        return sizeof(wvrd);
}

// One row of a batch column (its step checked by the caller).
template <int K>
inline int32_t read_batch(const uint8_t *cell, const dtype_info *t, const zone_info *z, num_src &s,
                          uint32_t *extra_blanks)
{
    if constexpr (K == SK_BIT) {
        s.i = load<int32_t>(cell) != 0;
    } else if constexpr (K == SK_TINT || K == SK_SINT || K == SK_INT) {
        s.i = load<int32_t>(cell);
    } else if constexpr (K == SK_BINT) {
        s.i = load<int64_t>(cell);
    } else if constexpr (K == SK_FLOAT) {
        s.f = load<float>(cell);
    } else if constexpr (K == SK_DOUB) {
        s.d = load<double>(cell);
    } else if constexpr (K == SK_DEC) {
        s.x = reinterpret_cast<const xdec *>(cell);
    } else if constexpr (K == SK_CHR || K == SK_BIN) {
        colstr c;
        memcpy(&c, cell, sizeof c);
        s.p = c.data;
        s.len = c.data == nullptr ? 0 : c.len;
        *extra_blanks = c.n_blank;
        if constexpr (K == SK_BIN)
            return bin_bits(s.p, s.len, s);
    } else if constexpr (K == SK_IVYM) {
        take_ym(load<interval_ym>(cell), t, s);
    } else if constexpr (K == SK_IVDT) {
        take_dt(load<interval_dt>(cell), t, s);
    } else {
        wvrd rd = load<wvrd>(cell);
        return old_rowid(z, &rd, &s.i);
    }
    return 70000;
}

// ---- Cells ----------------------------------------------------------------------

// The one-value cell of kind K into C. A null buffer takes the lengths only;
// a buffer below the target's size is refused (WPI_ERR_BUFFER_SHORT) rather than written
// past.
template <int K, int C>
int32_t d2c_num(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf, int64_t cap,
                zone_info *zone, int32_t *consumed, int64_t *written, int64_t *full)
{
    if constexpr (K == SK_IVYM || K == SK_IVDT) {
        if (!qualifier_served<K>(type))
            return WPI_ERR_NO_CONVERSION;
    }
    constexpr int w = width<C>();
    if (buf != nullptr && cap < w)
        return WPI_ERR_BUFFER_SHORT;
    num_src s;
    xdec x;
    int32_t rc = read_rec<K>(value, len, type, zone, s, x);
    if (rc < 0)
        return rc;
    uint8_t out[8] = {};
    rc = convert<K, C>(s, zone, out);
    if (rc < 0)
        return rc;
    if (buf != nullptr)
        memcpy(buf, out, w);
    *consumed = static_cast<int32_t>(len);
    *written = buf != nullptr ? w : 0; // bytes placed
    *full = w;
    return rc;
}

// Lengths of a converted row.
inline void set_lengths(const fill_info *f, int64_t len, int64_t written, uint32_t i)
{
    if (f->ind != f->oct_len) {
        if (f->ind != nullptr)
            f->ind[i] = 0;
        if (f->oct_len != nullptr)
            f->oct_len[i] = len;
    } else if (f->ind != nullptr) {
        f->ind[i] = len;
    }
    if (f->written != nullptr)
        f->written[i] = written;
}

// The row test of the frame, with the common case (no earlier failure, a
// value) inline.
inline bool row_has_value(const bdta3_col *col, uint32_t row, err_info *err, int64_t *ind,
                          uint32_t i)
{
    if (err->row_flags[i] == 0 &&
        (col->all_not_null != 0 || wpi_batch_flag_class(col->data->null_flags[row]) == 1))
        return true;
    return wpi_check_data_valid(col, row, err, ind, i) == 1;
}

// Source bytes a batch row used, by source kind.
template <int K> inline int32_t batch_consumed(const dtype_info *t, const num_src &s, uint32_t b)
{
    if constexpr (K == SK_CHR || K == SK_BIN)
        return static_cast<int32_t>(s.len + b);
    else if constexpr (K == SK_BIT || K == SK_TINT || K == SK_SINT || K == SK_INT)
        return t->length;
    else if constexpr (K == SK_FLOAT)
        return 4;
    else if constexpr (K == SK_BINT || K == SK_DOUB)
        return 8;
    else if constexpr (K == SK_DEC)
        return 30;
    else if constexpr (K == SK_IVYM)
        return 12;
    else if constexpr (K == SK_IVDT)
        return 24;
    else
        return 16;
}

// Pairs whose step is a plain copy or widening that no value fails.
template <int K, int C> constexpr bool cannot_fail()
{
    return (K == SK_INT && (C == WSQL_C_SLONG || C == WSQL_C_SBIGINT || C == WSQL_C_DOUBLE)) ||
           (K == SK_BINT && C == WSQL_C_SBIGINT) ||
           (K == SK_FLOAT && (C == WSQL_C_FLOAT || C == WSQL_C_DOUBLE)) ||
           (K == SK_DOUB && C == WSQL_C_DOUBLE);
}

// Rows [from, end) one at a time; returns end.
template <typename Src, typename Dst>
uint32_t row_by_row(const bdta3_col *col, uint32_t first, uint32_t from, uint32_t end,
                    fill_info *fill, err_info *err, const uint8_t *src, const uint8_t *nf)
{
    constexpr int64_t w = sizeof(Dst);
    uint8_t *dst = static_cast<uint8_t *>(fill->base);
    const int64_t stride = fill->elem_len;
    int64_t *ind = fill->ind, *oct = fill->oct_len, *wr = fill->written;
    const bool shared = ind == oct;
    const uint8_t *failed = err->row_flags;
    for (uint32_t i = from; i < end; ++i) {
        if (failed[i] != 0)
            continue;
        if (nf != nullptr && wpi_batch_flag_class(nf[i]) != 1) {
            wpi_check_data_valid(col, first + i, err, ind, i);
            continue;
        }
        Src v;
        memcpy(&v, src + static_cast<size_t>(i) * sizeof(Src), sizeof v);
        const Dst d = static_cast<Dst>(v);
        memcpy(dst + static_cast<int64_t>(i) * stride, &d, sizeof d);
        if (shared) {
            if (ind != nullptr)
                ind[i] = w;
        } else {
            if (ind != nullptr)
                ind[i] = 0;
            if (oct != nullptr)
                oct[i] = w;
        }
        if (wr != nullptr)
            wr[i] = w;
    }
    return end;
}

// The loop of those pairs when only the element and the length arrays are
// wanted: one load, one store and the lengths per row, the row test inline.
template <int K, int C>
int32_t plain_rows(const bdta3_col *col, uint32_t first, uint32_t n, fill_info *fill, err_info *err)
{
    using Src =
        std::conditional_t<K == SK_INT, int32_t,
                           std::conditional_t<K == SK_BINT, int64_t,
                                              std::conditional_t<K == SK_FLOAT, float, double>>>;
    using Dst = std::conditional_t<
        C == WSQL_C_SLONG, int32_t,
        std::conditional_t<C == WSQL_C_SBIGINT, int64_t,
                           std::conditional_t<C == WSQL_C_FLOAT, float, double>>>;
    constexpr int64_t w = sizeof(Dst);
    const uint8_t *src = col->data->values + static_cast<size_t>(first) * sizeof(Src);
    const uint8_t *nf = col->all_not_null != 0 ? nullptr : col->data->null_flags + first;
    uint8_t *dst = static_cast<uint8_t *>(fill->base);
    const int64_t stride = fill->elem_len;
    int64_t *ind = fill->ind, *oct = fill->oct_len, *wr = fill->written;
    const bool shared = ind == oct;
    const uint8_t *failed = err->row_flags;
    // Rows are looked at in runs of a fixed count. Consecutive runs whose rows
    // did not fail before and are values or plain NULLs form a stretch,
    // written with one store stream per array: NULL rows are passed over by
    // mask, so their elements and lengths stay as they were and their
    // indicators become -1. A run with any other row, and the last short one,
    // go row by row.
    constexpr uint32_t kRun = 64;
    constexpr uint32_t kMaxStretch = 64 * kRun;
    // Flags read eight at a time: a word of eight 1s (values) is the common
    // case and needs no look at its bytes.
    constexpr uint64_t kAllValues = 0x0101010101010101ull;
    uint32_t i = 0;
    while (i < n) {
        if (n - i < kRun) {
            i = row_by_row<Src, Dst>(col, first, i, n, fill, err, src, nf);
            break;
        }
        uint32_t end = i;
        bool any_null = false;
        while (n - end >= kRun && end - i < kMaxStretch) {
            uint8_t mark = 0, nulls = 0;
            const uint8_t *fr = failed + end;
            for (uint32_t k = 0; k < kRun; ++k)
                mark |= fr[k];
            if (mark != 0)
                break;
            if (nf != nullptr) {
                for (uint32_t k = 0; k < kRun; k += 8) {
                    uint64_t word;
                    memcpy(&word, nf + end + k, 8);
                    nulls |= static_cast<uint8_t>(word != kAllValues);
                }
            }
            if (nulls != 0) {
                // Every byte 0, 1, 2 or 8, eight at a time: no bit outside
                // 0x0B, not bits 0 and 1 together, not bit 3 with either.
                constexpr uint64_t kLow = 0x0101010101010101ull;
                uint64_t bad = 0;
                for (uint32_t k = 0; k < kRun; k += 8) {
                    uint64_t x;
                    memcpy(&x, nf + end + k, 8);
                    bad |= (x & 0xF4F4F4F4F4F4F4F4ull) | (x & (x >> 1) & kLow) |
                           ((x >> 3) & (x | (x >> 1)) & kLow);
                }
                if (bad != 0 || stride != w)
                    break;
                any_null = true;
            }
            end += kRun;
        }
        if (end == i) {
            i = row_by_row<Src, Dst>(col, first, i, i + kRun, fill, err, src, nf);
            continue;
        }
        const uint32_t len = end - i;
        const uint8_t *f = any_null ? nf + i : nullptr;
        if (stride == w && reinterpret_cast<uintptr_t>(dst) % alignof(Dst) == 0) {
            // The batch's value array is aligned for its cells; the bound
            // array is tested.
            const Src *__restrict in = reinterpret_cast<const Src *>(src) + i;
            Dst *__restrict out = reinterpret_cast<Dst *>(dst) + i;
            if constexpr (std::is_same_v<Src, Dst>) {
                if (f != nullptr)
                    wpi_copy_flags(out, in, f, len, sizeof(Dst));
                else
                    memcpy(out, in, len * sizeof(Dst));
            } else {
                if (f != nullptr) {
                    for (uint32_t k = 0; k < len; ++k)
                        if (wpi_batch_flag_class(f[k]) == 1)
                            out[k] = static_cast<Dst>(in[k]);
                } else {
                    for (uint32_t k = 0; k < len; ++k)
                        out[k] = static_cast<Dst>(in[k]);
                }
            }
        } else {
            for (uint32_t k = i; k < end; ++k) {
                if (f != nullptr && wpi_batch_flag_class(nf[k]) != 1)
                    continue;
                Src v;
                memcpy(&v, src + static_cast<size_t>(k) * sizeof(Src), sizeof v);
                const Dst d = static_cast<Dst>(v);
                memcpy(dst + static_cast<int64_t>(k) * stride, &d, sizeof d);
            }
        }
        auto put = [&](int64_t *a, int64_t v, bool keep_null) {
            if (f != nullptr)
                wpi_fill_i64_flags(a + i, f, len, v, -1, keep_null);
            else
                wpi_fill_i64(a + i, len, v);
        };
        if (shared) {
            if (ind != nullptr)
                put(ind, w, false);
        } else {
            if (ind != nullptr)
                put(ind, 0, false);
            if (oct != nullptr)
                put(oct, w, true);
        }
        if (wr != nullptr)
            put(wr, w, true);
        // Without an indicator array a NULL row is an error of its own.
        if (f != nullptr && ind == nullptr) {
            for (uint32_t k = i; k < end; ++k)
                if (wpi_batch_flag_class(nf[k]) != 1)
                    wpi_check_data_valid(col, first + k, err, ind, k);
        }
        i = end;
    }
    return 70000;
}

// The batch cell of kind K into C: the frame's loop around the same step.
template <int K, int C>
int32_t d2c_ex_num(const bdta3_col *col, uint32_t first, uint32_t n, const dtype_info *type,
                   zone_info *zone, int32_t *consumed, int64_t *returned, fill_info *fill,
                   err_info *err)
{
    if constexpr (K == SK_IVYM || K == SK_IVDT) {
        if (!qualifier_served<K>(type))
            return WPI_ERR_NO_CONVERSION;
    }
    constexpr int w = width<C>();
    if (fill->base != nullptr && fill->elem_len < w)
        return WPI_ERR_BUFFER_SHORT;
    int32_t rc = wpi_batch_rows_ok(col, first, n);
    if (rc < 0)
        return rc;
    if (n != 0 && col->data->step != batch_step<K>())
        return WPI_ERR_INVALID_MSG;
    const uint8_t *values = col->data->values;
    uint8_t *base = static_cast<uint8_t *>(fill->base);
    const int64_t stride = fill->elem_len;
    if constexpr (cannot_fail<K, C>()) {
        if (base != nullptr && consumed == nullptr && returned == nullptr)
            return plain_rows<K, C>(col, first, n, fill, err);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t row = first + i;
        if (!row_has_value(col, row, err, fill->ind, i))
            continue;
        num_src s;
        uint32_t blanks = 0;
        int32_t code = read_batch<K>(values + static_cast<size_t>(row) * batch_step<K>(), type,
                                     zone, s, &blanks);
        uint8_t out[8] = {};
        if (code >= 0)
            code = convert<K, C>(s, zone, out);
        if (code < 0) {
            wpi_set_err_info_code(err, code, i);
            continue;
        }
        if (base != nullptr)
            memcpy(base + static_cast<int64_t>(i) * stride, out, w);
        const int64_t placed = base != nullptr ? w : 0;
        set_lengths(fill, w, placed, i);
        if (consumed != nullptr)
            consumed[i] = batch_consumed<K>(type, s, blanks);
        if (returned != nullptr)
            returned[i] = placed;
        if (code > 70000)
            wpi_set_err_info_code(err, code, i);
    }
    return 70000;
}

} // namespace wpi_cnv
