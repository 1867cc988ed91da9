// Application numbers into the server's integer, BIT, BOOLEAN, floating and
// decimal forms. A value is read once into what it is (an exact integer, a
// floating value, an exact decimal text) and then meets its target in one
// step, so that a target treats every source of the same nature alike.
#pragma once

#include <math.h>
#include <string.h>

#include "wpi/conv/ctype_map.h"
#include "wpi/conv/dtype_num.h"
#include "wv/wpi_err.h"
#include "wv/xdec.h"
#include "wv/xdec_cast.h"

namespace wpi_c2d
{

// Server slots of the number targets.
enum : int {
    S_BIT = 3,
    S_TINYINT = 5,
    S_SMALLINT = 6,
    S_INT = 7,
    S_BIGINT = 8,
    S_DEC = 9,
    S_REAL = 10,
    S_DOUBLE = 11,
    S_BOOLEAN = 13,
};

constexpr bool c_is_int(int c)
{
    return (c >= WSQL_C_SSHORT && c <= WSQL_C_ULONG) ||
           (c >= WSQL_C_STINYINT && c <= WSQL_C_UBIGINT);
}

constexpr bool c_is_single_ivl(int c)
{
    return c >= WSQL_C_INTERVAL_YEAR && c <= WSQL_C_INTERVAL_SECOND;
}

// The integer C type whose width and range a server integer slot shares.
constexpr int slot_ctype(int s)
{
    switch (s) {
    case S_TINYINT:
        return WSQL_C_STINYINT;
    case S_SMALLINT:
        return WSQL_C_SSHORT;
    case S_INT:
        return WSQL_C_SLONG;
    default:
        return WSQL_C_SBIGINT;
    }
}

constexpr int64_t slot_width(int s)
{
    switch (s) {
    case S_SMALLINT:
        return 2;
    case S_INT:
    case S_REAL:
        return 4;
    case S_BIGINT:
    case S_DOUBLE:
        return 8;
    case S_DEC:
        return XDEC_REC_MAX_LEN;
    default:
        return 1;
    }
}

template <int C> inline __int128 read_int(const void *src)
{
    auto get = [src](auto v) {
        memcpy(&v, src, sizeof v);
        return static_cast<__int128>(v);
    };
    switch (C) {
    case WSQL_C_SSHORT:
        return get(int16_t{});
    case WSQL_C_USHORT:
        return get(uint16_t{});
    case WSQL_C_SLONG:
        return get(int32_t{});
    case WSQL_C_ULONG:
        return get(uint32_t{});
    case WSQL_C_STINYINT:
        return get(int8_t{});
    case WSQL_C_UTINYINT:
        return get(uint8_t{});
    case WSQL_C_SBIGINT:
        return get(int64_t{});
    default:
        return get(uint64_t{});
    }
}

// The field a single-field interval C type names, signed; the fraction of
// a SECOND interval in nanoseconds, signed like the seconds. The fraction is
// kept, not ignored: floating and decimal targets take it, and an integer
// target that drops it warns, so that no part of a value goes unsaid.
struct ivl_field {
    int64_t v;
    int64_t frac_ns;
};

template <int C> inline ivl_field read_ivl(const void *src)
{
    wpi_interval_struct s;
    memcpy(&s, src, sizeof s);
    uint32_t f = 0;
    uint32_t frac = 0;
    switch (C) {
    case WSQL_C_INTERVAL_YEAR:
        f = s.intval.year_month.year;
        break;
    case WSQL_C_INTERVAL_MONTH:
        f = s.intval.year_month.month;
        break;
    case WSQL_C_INTERVAL_DAY:
        f = s.intval.day_second.day;
        break;
    case WSQL_C_INTERVAL_HOUR:
        f = s.intval.day_second.hour;
        break;
    case WSQL_C_INTERVAL_MINUTE:
        f = s.intval.day_second.minute;
        break;
    default:
        f = s.intval.day_second.second;
        frac = s.intval.day_second.fraction;
        break;
    }
    int64_t sign = s.interval_sign == 1 ? -1 : 1;
    return {sign * static_cast<int64_t>(f), sign * static_cast<int64_t>(frac)};
}

// A NUMERIC structure as decimal text; 0 or the structure's error.
inline int32_t numeric_text(const void *src, char *text)
{
    wpi_numeric_struct n;
    memcpy(&n, src, sizeof n);
    int32_t rc = wpi_numeric_to_string(&n, text);
    return rc < 0 ? rc : 0;
}

// The exact integer part of a decimal text as wpi_numeric_to_string writes
// it (at most 38 digits, so it fits), and whether a non-zero fraction
// follows.
inline void text_int_part(const char *t, __int128 *v, bool *frac)
{
    bool neg = *t == '-';
    if (neg)
        ++t;
    // Past 38 digits the value is beyond every target: it stays at a bound
    // out of their ranges rather than overflow.
    constexpr __int128 kBound = static_cast<__int128>(1) << 120;
    __int128 r = 0;
    for (; *t >= '0' && *t <= '9'; ++t)
        r = r < kBound ? r * 10 + (*t - '0') : kBound;
    bool f = false;
    if (*t == '.')
        for (++t; *t != '\0'; ++t)
            f = f || *t != '0';
    *v = neg ? -r : r;
    *frac = f;
}

// Precision and scale the decimal routines get for a DEC column.
inline void dec_prec_scale(const dtype_info *t, uint8_t *prec, uint8_t *scale)
{
    uint32_t p = static_cast<uint32_t>(t->length) & 0xFF;
    uint32_t sw = static_cast<uint32_t>(t->scale);
    *prec = static_cast<uint8_t>(p);
    *scale = (p == 0 && sw == 129) ? 0 : static_cast<uint8_t>(sw & 0xFF);
}

inline int32_t dec_put(const xdec &x, uint8_t *out, int64_t *written)
{
    uint16_t n = 0;
    if (xdec_write_to_rec(&x, out, &n) < 0)
        return WPI_ERR_CONVERT;
    *written = n;
    return 70000;
}

inline int32_t dec_from_text(const char *t, size_t len, const dtype_info *type, uint8_t *out,
                             int64_t *written)
{
    uint8_t p, s;
    dec_prec_scale(type, &p, &s);
    xdec x;
    if (xdec_from_char_with_len_prec(t, static_cast<uint32_t>(len), p, s, '.', &x) < 0)
        return WPI_ERR_CONVERT;
    return dec_put(x, out, written);
}

inline int32_t dec_from_int(__int128 v, const dtype_info *type, uint8_t *out, int64_t *written)
{
    if (v > INT64_MAX || v < INT64_MIN) {
        // Only a UBIGINT from 2^63 up: through its decimal text.
        char buf[24];
        char *e = buf + sizeof buf;
        char *p = e;
        unsigned __int128 u = static_cast<unsigned __int128>(v);
        do {
            *--p = static_cast<char>('0' + static_cast<int>(u % 10));
            u /= 10;
        } while (u != 0);
        return dec_from_text(p, static_cast<size_t>(e - p), type, out, written);
    }
    uint8_t p, s;
    dec_prec_scale(type, &p, &s);
    xdec x;
    if (xdec_from_int64_with_len_prec(static_cast<int64_t>(v), p, s, &x) < 0)
        return WPI_ERR_CONVERT;
    return dec_put(x, out, written);
}

// An integer into an integer-like slot.
template <int S> inline int32_t int_to_slot(__int128 v, uint8_t *out)
{
    if constexpr (S == S_BIT) {
        out[0] = v != 0 ? 1 : 0;
        return 70000;
    } else if constexpr (S == S_BOOLEAN) {
        if (v != 0 && v != 1)
            return WPI_ERR_OUT_OF_RANGE;
        out[0] = static_cast<uint8_t>(v);
        return 70000;
    } else {
        return wpi_cnv::put_int<slot_ctype(S)>(v, out);
    }
}

// A double into REAL: a finite value that rounds beyond the float range is
// refused rather than sent as an infinity, which would store another value
// without a word; NaN and the infinities pass.
inline int32_t put_real(double d, uint8_t *out)
{
    float f = static_cast<float>(d);
    if (isinf(f) && isfinite(d))
        return WPI_ERR_OUT_OF_RANGE;
    memcpy(out, &f, 4);
    return 70000;
}

// A floating value into any number slot.
template <int S>
inline int32_t double_to_slot(double d, bool from_float, const dtype_info *type, uint8_t *out,
                              int64_t *written)
{
    if constexpr (S == S_REAL) {
        return put_real(d, out);
    } else if constexpr (S == S_DOUBLE) {
        memcpy(out, &d, 8);
        return 70000;
    } else if constexpr (S == S_DEC) {
        uint8_t p, s;
        dec_prec_scale(type, &p, &s);
        xdec x;
        int32_t rc = from_float ? xdec_from_float_with_len_prec(p, s, &x, static_cast<float>(d))
                                : xdec_from_double_with_len_prec(p, s, &x, d);
        if (rc < 0)
            return WPI_ERR_CONVERT;
        return dec_put(x, out, written);
    } else if constexpr (S == S_BIT) {
        if (isnan(d))
            return WPI_ERR_OUT_OF_RANGE;
        out[0] = fabs(d) >= 1.0 ? 1 : 0;
        return 70000;
    } else {
        // Cut toward zero first: 127.9 goes into TINYINT as 127 with the
        // warning. The bounds are powers of two that double holds exactly,
        // so the cast below is defined; NaN fails both tests.
        constexpr int bits = static_cast<int>(slot_width(S)) * 8 - 1;
        constexpr double top = static_cast<double>(static_cast<unsigned __int128>(1) << bits);
        double t = trunc(d);
        if (!(t >= -top && t < top))
            return WPI_ERR_OUT_OF_RANGE;
        wpi_cnv::put_int<slot_ctype(S)>(static_cast<int64_t>(t), out);
        return t != d ? 70005 : 70000;
    }
}

// The cell of C type C into slot S.
template <int C, int S>
int32_t c2d_num(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                const dtype_info *type, zone_info *, int64_t *written, int64_t *used_chars,
                int64_t *used_bytes)
{
    uint8_t *out = static_cast<uint8_t *>(dst);
    // Into the stored decimal form through a work area: its length is known
    // only once it is made, and no more than the capacity may be written.
    uint8_t rec[XDEC_REC_MAX_LEN];
    uint8_t *w = S == S_DEC ? rec : out;
    if (S != S_DEC && dst_cap < slot_width(S))
        return WPI_ERR_BUFFER_LEN;
    int64_t n = S == S_DEC ? 0 : slot_width(S);
    int64_t used = src_len;
    int32_t rc;
    if constexpr (c_is_int(C)) {
        __int128 v = read_int<C>(src);
        if constexpr (S == S_REAL || S == S_DOUBLE)
            rc = double_to_slot<S>(static_cast<double>(v), false, type, w, &n);
        else if constexpr (S == S_DEC)
            rc = dec_from_int(v, type, w, &n);
        else
            rc = int_to_slot<S>(v, w);
    } else if constexpr (C == WSQL_C_FLOAT || C == WSQL_C_DOUBLE) {
        double d;
        if constexpr (C == WSQL_C_FLOAT) {
            float f;
            memcpy(&f, src, 4);
            d = f;
        } else {
            memcpy(&d, src, 8);
        }
        if constexpr (S == S_REAL && C == WSQL_C_FLOAT) {
            memcpy(w, src, 4); // a float is sent as it is, NaN payloads too
            rc = 70000;
        } else {
            rc = double_to_slot<S>(d, C == WSQL_C_FLOAT, type, w, &n);
        }
    } else if constexpr (C == WSQL_C_BIT) {
        // A BIT of length 0 holds no byte to read: it counts as 0, into
        // every target alike.
        uint8_t b = 0;
        if (src_len != 0)
            memcpy(&b, src, 1);
        __int128 v = b != 0 ? 1 : 0;
        if constexpr (S == S_BOOLEAN)
            rc = b > 1 ? WPI_ERR_OUT_OF_RANGE : int_to_slot<S>(b, w);
        else if constexpr (S == S_REAL || S == S_DOUBLE)
            rc = double_to_slot<S>(static_cast<double>(v), false, type, w, &n);
        else if constexpr (S == S_DEC)
            rc = dec_from_int(v, type, w, &n);
        else
            rc = int_to_slot<S>(v, w);
    } else if constexpr (C == WSQL_C_BINARY) {
        // The bytes are the target's form; a NUMERIC structure for DEC.
        int64_t need = S == S_DEC ? int64_t(sizeof(wpi_numeric_struct)) : slot_width(S);
        used = need;
        if (src_len != need) {
            rc = WPI_ERR_OUT_OF_RANGE;
        } else if constexpr (S == S_DEC) {
            char t[WPI_NUMERIC_TEXT_SIZE];
            rc = numeric_text(src, t);
            if (rc == 0)
                rc = dec_from_text(t, strlen(t), type, w, &n);
        } else if constexpr (S == S_BIT) {
            const uint8_t *b = static_cast<const uint8_t *>(src);
            w[0] = b[0] != 0 ? 1 : 0;
            rc = 70000;
        } else {
            memcpy(w, src, static_cast<size_t>(need));
            rc = 70000;
        }
    } else if constexpr (C == WSQL_C_NUMERIC) {
        char t[WPI_NUMERIC_TEXT_SIZE];
        rc = numeric_text(src, t);
        if (rc == 0) {
            if constexpr (S == S_DEC) {
                rc = dec_from_text(t, strlen(t), type, w, &n);
            } else if constexpr (S == S_REAL || S == S_DOUBLE) {
                double d;
                int32_t r =
                    wv_double_from_char_with_nls(t, static_cast<uint32_t>(strlen(t)), &d, 1, '.');
                rc = r < 0 ? WPI_ERR_CONVERT : double_to_slot<S>(d, false, type, w, &n);
            } else {
                // The exact integer part; 70005 when a non-zero fraction is
                // dropped, whatever the width (the narrower targets too: a
                // fraction lost without a word is data lost). BIGINT also
                // warns for a fraction of zeros, whenever the structure has
                // a scale.
                __int128 v;
                bool frac;
                text_int_part(t, &v, &frac);
                if constexpr (S == S_BIGINT)
                    frac = frac || strchr(t, '.') != nullptr;
                rc = int_to_slot<S>(v, w);
                if (rc == 70000 && frac && S != S_BIT)
                    rc = 70005;
            }
        }
    } else {
        static_assert(c_is_single_ivl(C));
        ivl_field f = read_ivl<C>(src);
        if constexpr (S == S_REAL || S == S_DOUBLE) {
            rc = double_to_slot<S>(static_cast<double>(f.v) + static_cast<double>(f.frac_ns) / 1e9,
                                   false, type, w, &n);
        } else if constexpr (S == S_DEC) {
            if (f.frac_ns == 0) {
                rc = dec_from_int(f.v, type, w, &n);
            } else {
                char t[40];
                int64_t fr = f.frac_ns < 0 ? -f.frac_ns : f.frac_ns;
                int k = snprintf(t, sizeof t, "%s%lld.%09lld", f.frac_ns < 0 ? "-" : "",
                                 static_cast<long long>(f.v < 0 ? -f.v : f.v),
                                 static_cast<long long>(fr));
                rc = dec_from_text(t, static_cast<size_t>(k), type, w, &n);
            }
        } else {
            rc = int_to_slot<S>(f.v, w);
            if (rc == 70000 && f.frac_ns != 0 && S != S_BIT)
                rc = 70005;
        }
    }
    if (rc < 0)
        return rc;
    if constexpr (S == S_DEC) {
        if (n > dst_cap)
            return WPI_ERR_BUFFER_LEN;
        memcpy(out, rec, static_cast<size_t>(n));
    }
    *written = n;
    *used_chars = used;
    *used_bytes = used;
    return rc;
}

} // namespace wpi_c2d
