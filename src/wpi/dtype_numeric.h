// Server values into the application's numeric structure: every source is
// made into decimal text and read into the structure under a precision and
// scale preset by source; DEC columns keep their own precision and scale
// (also when fetched as BINARY). One step per source kind serves the
// one-value and the batch cell.
#pragma once

#include <stdio.h>

#include "wpi/dtype_dt.h"
#include "wpi/dtype_ivl.h"
#include "wpi/wpi_pub.h"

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
// -70013 when it does not read, 70005 when non-zero fraction digits were
// dropped.
inline int32_t read_numeric(const char *p, uint32_t len, uint8_t prec, int8_t scale,
                            wpi_numeric_struct &n)
{
    n.precision = prec;
    n.scale = scale;
    if (len == 0 || wpi_string_to_numeric(p, len, &n) < 0)
        return -70013;
    return drops_fraction(p, len, scale) ? 70005 : 70000;
}

// The conversion step of kind K; writes the 19 bytes to out.
template <int K> inline int32_t convert_numeric(const num_src &s, uint8_t *out)
{
    wpi_numeric_struct n;
    memset(&n, 0, sizeof n);
    char work[520];
    int32_t rc;
    if constexpr (K == SK_DEC) {
        // Precision and scale are the decimal's own; a value with only
        // fraction digits has one more precision for its leading 0, within
        // the structure's 38.
        const xdec *x = s.x;
        if (x->ndigits > WPI_NUMERIC_MAX_PREC)
            return -70013;
        int prec = x->ndigits;
        if (prec <= x->rscale)
            prec = x->rscale + 1;
        if (prec > WPI_NUMERIC_MAX_PREC)
            prec = WPI_NUMERIC_MAX_PREC;
        uint32_t len = 0;
        if (xdec_to_char2(x, work, sizeof work, &len) < 0 || len >= sizeof work)
            return -70013;
        rc = read_numeric(work, len, static_cast<uint8_t>(prec), static_cast<int8_t>(x->rscale), n);
    } else if constexpr (K == SK_CHR) {
        uint32_t len = s.len;
        if (!fit_work_area(s.p, &len))
            return -70013;
        rc = read_numeric(s.p, len, WPI_NUMERIC_MAX_PREC, 0, n);
    } else if constexpr (K == SK_FLOAT || K == SK_DOUB) {
        int32_t len = K == SK_FLOAT ? wpi_float_to_char(0, work, sizeof work, '.', s.f)
                                    : wpi_double_to_char(0, work, sizeof work, '.', s.d);
        if (len <= 0)
            return -70013;
        rc = read_numeric(work, static_cast<uint32_t>(len), WPI_NUMERIC_MAX_PREC, 0, n);
    } else if constexpr (K == SK_RD || K == SK_BIN) {
        return -70008;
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
// the structure is refused (-70018).
template <int K>
int32_t d2c_numeric(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                    int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                    int64_t *full)
{
    if constexpr (K == SK_IVYM || K == SK_IVDT) {
        if (!qualifier_served<K>(type))
            return -70008;
    }
    if (buf != nullptr && cap < kNumericSize)
        return -70018;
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
// value with -70018; NULL rows still get their indicator.
template <int K>
int32_t d2c_ex_numeric(const bdta3_col *col, uint32_t first, uint32_t n, const dtype_info *type,
                       zone_info *zone, int32_t *consumed, int64_t *returned, fill_info *fill,
                       err_info *err)
{
    if constexpr (K == SK_IVYM || K == SK_IVDT) {
        if (!qualifier_served<K>(type))
            return -70008;
    }
    int32_t rc = wpi_batch_rows_ok(col, first, n);
    if (rc < 0)
        return rc;
    if (n != 0 && col->data->step != batch_step<K>())
        return -70101;
    uint8_t *base = static_cast<uint8_t *>(fill->base);
    const int64_t stride = fill->elem_len;
    const bool too_small = base != nullptr && stride < kNumericSize;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t row = first + i;
        if (!row_has_value(col, row, err, fill->ind, i))
            continue;
        if (too_small) {
            wpi_set_err_info_code(err, -70018, i);
            continue;
        }
        num_src s;
        uint32_t blanks = 0;
        int32_t code = read_batch<K>(col->data->values + static_cast<size_t>(row) * batch_step<K>(),
                                     type, zone, s, &blanks);
        uint8_t out[kNumericSize];
        if (code >= 0)
            code = convert_numeric<K>(s, out);
        if (code < 0) {
            wpi_set_err_info_code(err, code, i);
            continue;
        }
        if (base != nullptr)
            memcpy(base + static_cast<int64_t>(i) * stride, out, kNumericSize);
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
