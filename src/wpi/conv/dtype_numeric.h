// Server values into the application's numeric structure: every source is
// made into decimal text and read into the structure under a precision and
// scale preset by source; DEC columns keep their own precision and scale
// (also when fetched as BINARY). One step per source kind serves the
// one-value and the batch cell.
#pragma once

#include <stdio.h>

#include "wpi/conv/dtype_dt.h"
#include "wpi/conv/dtype_ivl.h"
#include "wpi/core/wpi_pub.h"

namespace wpi_cnv
{

constexpr int64_t kNumericSize = 19; // sizeof(wpi_numeric_struct)

// The precision a source kind presets (scale 0); DEC has its own.
constexpr int numeric_prec(int k)
{
    switch (k) {
    case SK_BIT:
        return 1;
    case SK_TINT:
        return 3;
    case SK_SINT:
        return 5;
    case SK_INT:
    case SK_IVYM:
    case SK_IVDT:
        return 10;
    case SK_BINT:
        return 19;
    default:
        return WPI_NUMERIC_MAX_PREC;
    }
}

// 1 when a non-zero digit lies past the first `scale` digits after the
// point: the reader drops those digits, and the row says so with 70005.
inline bool drops_fraction(const char *p, uint32_t len, int scale)
{
    uint32_t k = 0;
    while (k < len && p[k] != '.')
        ++k;
    int seen = 0;
    for (++k; k < len; ++k) {
        if (p[k] < '0' || p[k] > '9')
            break;
        if (seen++ >= scale && p[k] != '0')
            return true;
    }
    return false;
}

// Reads the text into the structure under the preset precision and scale:
// WPI_ERR_CONVERT when it does not read, 70005 when non-zero fraction digits were
// dropped.
inline int32_t read_numeric(const char *p, uint32_t len, uint8_t prec, int8_t scale,
                            wpi_numeric_struct &n)
{
    n.precision = prec;
    n.scale = scale;
    if (len == 0 || wpi_string_to_numeric(p, len, &n) < 0)
        return WPI_ERR_CONVERT;
    return drops_fraction(p, len, scale) ? 70005 : 70000;
}

// Precision and scale of a DEC's structure are the decimal's own; a value
// with only fraction digits has one more precision for its leading 0, within
// the structure's 38. 0 when the decimal has more digits than the structure
// holds.
inline int dec_numeric_prec(const xdec *x)
{
    if (x->ndigits > WPI_NUMERIC_MAX_PREC)
        return 0;
    int prec = x->ndigits;
    if (prec <= x->rscale)
        prec = x->rscale + 1;
    return prec > WPI_NUMERIC_MAX_PREC ? WPI_NUMERIC_MAX_PREC : prec;
}

// A DEC through its canonical text, as any other source: the general way,
// taken by forms the digit reader below leaves alone.
inline int32_t dec_numeric_text(const xdec *x, uint8_t *out)
{
    const int prec = dec_numeric_prec(x);
    if (prec == 0)
        return WPI_ERR_CONVERT;
    char work[520];
    uint32_t len = 0;
    if (xdec_to_char2(x, work, sizeof work, &len) < 0 || len >= sizeof work)
        return WPI_ERR_CONVERT;
    wpi_numeric_struct n;
    memset(&n, 0, sizeof n);
    const int32_t rc =
        read_numeric(work, len, static_cast<uint8_t>(prec), static_cast<int8_t>(x->rscale), n);
    if (rc >= 0)
        memcpy(out, &n, kNumericSize);
    return rc;
}

// 10^0 .. 10^38.
struct Pow10 {
    unsigned __int128 p[39];
    constexpr Pow10() : p()
    {
        p[0] = 1;
        for (int i = 1; i < 39; ++i)
            p[i] = p[i - 1] * 10;
    }
};
inline constexpr Pow10 kPow10{};

// A DEC's structure straight from the base-100 digits of its stored form,
// with the outcome the text would have: the integer part within precision
// minus scale digits, fraction digits past the scale dropped with 70005.
// Zero, damaged and untrimmed forms go through the text.
inline int32_t dec_numeric(const xdec *x, uint8_t *out)
{
    const int prec = dec_numeric_prec(x);
    const int scale = static_cast<int8_t>(x->rscale);
    if (prec == 0 || scale < 0 || scale > prec)
        return WPI_ERR_CONVERT;
    const uint8_t *v = x->value;
    const uint32_t len = x->len;
    unsigned __int128 val = 0;
    bool neg = false, dropped = false;
    if (len == 1 && v[0] == XDEC_SIGN_ZERO) {
        // "0": no digit counts against the precision.
    } else {
        if (len < 2 || len > XDEC_REC_MAX_LEN || v[0] == XDEC_SIGN_ZERO)
            return dec_numeric_text(x, out);
        neg = v[0] < XDEC_SIGN_ZERO;
        const int w = neg ? XDEC_SIGN_NEG - v[0] : v[0] - XDEC_SIGN_POS;
        uint32_t end = len;
        if (neg && v[len - 1] == 102)
            --end;
        if (end < 2 || w < -64 || w > 61)
            return dec_numeric_text(x, out);
        // Digits 0 .. last; a byte outside its sign's range reads above 99.
        const uint8_t bias = neg ? 101 : 255;
        uint8_t d[20];
        const int last = static_cast<int>(end) - 2;
        uint8_t bad = 0;
        for (int i = 0; i <= last; ++i) {
            d[i] = static_cast<uint8_t>(neg ? bias - v[i + 1] : v[i + 1] + bias);
            bad |= d[i] > 99 ? 1 : 0;
        }
        if (bad != 0 || d[0] == 0 || d[last] == 0)
            return dec_numeric_text(x, out);
        const int int_digits = w >= 0 ? 2 * w + 1 + (d[0] >= 10 ? 1 : 0) : 0;
        if (int_digits > prec - scale)
            return WPI_ERR_CONVERT;
        // Pair i's units are 10^(2(w - i) + scale) in the structure's
        // integer: pairs up to `full` count whole, the next one's tens digit
        // when its units fall at 10^-1.
        const int full = w + scale / 2;
        const int top = full < last ? full : last;
        if (top >= 0) {
            if (top < 9) {
                uint64_t acc = 0;
                for (int i = 0; i <= top; ++i)
                    acc = acc * 100 + d[i];
                val = acc;
            } else {
                unsigned __int128 acc = 0;
                for (int i = 0; i <= top; ++i)
                    acc = acc * 100 + d[i];
                val = acc;
            }
            val *= kPow10.p[2 * (w - top) + scale];
        }
        const int next = top + 1 > 0 ? top + 1 : 0;
        if (next <= last) {
            if (2 * (w - next) + scale == -1) {
                val += d[next] / 10;
                dropped = d[next] % 10 != 0 || next < last;
            } else {
                dropped = true;
            }
        }
    }
    // Stored in place, two words for the value: a structure put together
    // byte by byte and copied would be read back before its stores land.
    static_assert(WPI_NUMERIC_VAL_LEN == 16);
    const uint64_t lo = static_cast<uint64_t>(val), hi = static_cast<uint64_t>(val >> 64);
    out[0] = static_cast<uint8_t>(prec);
    out[1] = static_cast<uint8_t>(scale);
    out[2] = neg ? 0 : 1;
    memcpy(out + 3, &lo, 8);
    memcpy(out + 11, &hi, 8);
    return dropped ? 70005 : 70000;
}

// The conversion step of kind K; writes the 19 bytes to out.
template <int K> inline int32_t convert_numeric(const num_src &s, uint8_t *out)
{
    wpi_numeric_struct n;
    memset(&n, 0, sizeof n);
    char work[520];
    int32_t rc;
    if constexpr (K == SK_DEC) {
        return dec_numeric(s.x, out);
    } else if constexpr (K == SK_CHR) {
        uint32_t len = s.len;
        if (!fit_work_area(s.p, &len))
            return WPI_ERR_CONVERT;
        rc = read_numeric(s.p, len, WPI_NUMERIC_MAX_PREC, 0, n);
    } else if constexpr (K == SK_FLOAT || K == SK_DOUB) {
        int32_t len = K == SK_FLOAT ? wpi_float_to_char(0, work, sizeof work, '.', s.f)
                                    : wpi_double_to_char(0, work, sizeof work, '.', s.d);
        if (len <= 0)
            return WPI_ERR_CONVERT;
        rc = read_numeric(work, static_cast<uint32_t>(len), WPI_NUMERIC_MAX_PREC, 0, n);
    } else if constexpr (K == SK_RD || K == SK_BIN) {
        return WPI_ERR_NO_CONVERSION;
    } else {
        // Integers and single-field intervals; INTERVAL SECOND drops its
        // fraction with 70005.
        int len = snprintf(work, sizeof work, "%lld", static_cast<long long>(s.i));
        rc = read_numeric(work, static_cast<uint32_t>(len), numeric_prec(K), 0, n);
        if (rc == 70000 && s.frac != 0)
            rc = 70005;
    }
    if (rc < 0)
        return rc;
    memcpy(out, &n, kNumericSize);
    return rc;
}

// The one-value cell. A null buffer takes the lengths only; a buffer below
// the structure is refused (WPI_ERR_BUFFER_SHORT).
template <int K>
int32_t d2c_numeric(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                    int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                    int64_t *full)
{
    if constexpr (K == SK_IVYM || K == SK_IVDT) {
        if (!qualifier_served<K>(type))
            return WPI_ERR_NO_CONVERSION;
    }
    if (buf != nullptr && cap < kNumericSize)
        return WPI_ERR_BUFFER_SHORT;
    num_src s;
    xdec x;
    int32_t rc = read_rec<K>(value, len, type, zone, s, x);
    if (rc < 0)
        return rc;
    uint8_t out[kNumericSize];
    rc = convert_numeric<K>(s, out);
    if (rc < 0)
        return rc;
    if (buf != nullptr)
        memcpy(buf, out, kNumericSize);
    *consumed = static_cast<int32_t>(len);
    *written = buf != nullptr ? kNumericSize : 0;
    *full = kNumericSize;
    return rc;
}

// The batch cell. An element below the structure fails each row that has a
// value with WPI_ERR_BUFFER_SHORT; NULL rows still get their indicator.
template <int K>
int32_t d2c_ex_numeric(const bdta3_col *col, uint32_t first, uint32_t n, const dtype_info *type,
                       zone_info *zone, int32_t *consumed, int64_t *returned, fill_info *fill,
                       err_info *err)
{
    if constexpr (K == SK_IVYM || K == SK_IVDT) {
        if (!qualifier_served<K>(type))
            return WPI_ERR_NO_CONVERSION;
    }
    int32_t rc = wpi_batch_rows_ok(col, first, n);
    if (rc < 0)
        return rc;
    if (n != 0 && col->data->step != batch_step<K>())
        return WPI_ERR_INVALID_MSG;
    uint8_t *base = static_cast<uint8_t *>(fill->base);
    const int64_t stride = fill->elem_len;
    const bool too_small = base != nullptr && stride < kNumericSize;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t row = first + i;
        if (!row_has_value(col, row, err, fill->ind, i))
            continue;
        if (too_small) {
            wpi_set_err_info_code(err, WPI_ERR_BUFFER_SHORT, i);
            continue;
        }
        num_src s;
        uint32_t blanks = 0;
        int32_t code = read_batch<K>(col->data->values + static_cast<size_t>(row) * batch_step<K>(),
                                     type, zone, s, &blanks);
        uint8_t out[kNumericSize];
        uint8_t *elem = base + static_cast<int64_t>(i) * stride;
        if (code >= 0) {
            // A DEC writes its element only when it converts: straight
            // into the element, not through a copy.
            if constexpr (K == SK_DEC)
                code = dec_numeric(s.x, base != nullptr ? elem : out);
            else
                code = convert_numeric<K>(s, out);
        }
        if (code < 0) {
            wpi_set_err_info_code(err, code, i);
            continue;
        }
        if (K != SK_DEC && base != nullptr)
            memcpy(elem, out, kNumericSize);
        const int64_t placed = base != nullptr ? kNumericSize : 0;
        set_lengths(fill, kNumericSize, placed, i);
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
