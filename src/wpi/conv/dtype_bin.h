// Server values as bytes (C type BINARY, and the default of the binary
// columns): binary values and text copied (text read as hexadecimal digits
// under compatibility mode 1), numbers as their machine image, ROWIDs in
// their 12-byte form. Dates, intervals and decimals write their structures
// (dtype_dt.h, dtype_ivl.h, dtype_numeric.h). One step per source serves the
// one-value and the batch cell.
#pragma once

#include <vector>

#include "wpi/conv/dtype_num.h"
#include "wv/nbin.h"
#include "wv/wpi_err.h"
#include "wv/wvrd.h"

namespace wpi_cnv
{

// Sources of variable length.
enum bin_src : int { BS_BIN = 200, BS_CHR = 201, BS_RD = 202 };

// The fixed image of a number kind: its size.
template <int K> constexpr int64_t bin_width()
{
    if constexpr (K == SK_BIT || K == SK_TINT)
        return 1;
    else if constexpr (K == SK_SINT)
        return 2;
    else if constexpr (K == SK_INT || K == SK_FLOAT)
        return 4;
    else
        return 8;
}

template <int K> inline void put_image(const num_src &s, uint8_t *out)
{
    if constexpr (K == SK_BIT) {
        out[0] = s.i != 0 ? 1 : 0;
    } else if constexpr (K == SK_TINT) {
        out[0] = static_cast<uint8_t>(s.i);
    } else if constexpr (K == SK_SINT) {
        int16_t v = static_cast<int16_t>(s.i);
        memcpy(out, &v, 2);
    } else if constexpr (K == SK_INT) {
        int32_t v = static_cast<int32_t>(s.i);
        memcpy(out, &v, 4);
    } else if constexpr (K == SK_BINT) {
        memcpy(out, &s.i, 8);
    } else if constexpr (K == SK_FLOAT) {
        memcpy(out, &s.f, 4);
    } else {
        memcpy(out, &s.d, 8);
    }
}

// The 12-byte ROWID form: the first part as a big-endian int16, the second
// as a big-endian int32, the row number as a big-endian 48-bit value.
inline void rowid_bin(const wvrd &rd, uint8_t *out)
{
    const uint16_t f = static_cast<uint16_t>(rd.first);
    const uint32_t s = static_cast<uint32_t>(rd.second);
    const uint64_t r = static_cast<uint64_t>(rd.row);
    out[0] = static_cast<uint8_t>(f >> 8);
    out[1] = static_cast<uint8_t>(f);
    for (int k = 0; k < 4; ++k)
        out[2 + k] = static_cast<uint8_t>(s >> (24 - 8 * k));
    for (int k = 0; k < 6; ++k)
        out[6 + k] = static_cast<uint8_t>(r >> (40 - 8 * k));
}

// The bytes of a value of variable length: a view of the source, or the
// bytes its hexadecimal digits stand for, followed by `blanks` blanks.
struct bin_bytes {
    const uint8_t *p = nullptr;
    uint32_t len = 0;
    uint32_t blanks = 0;
    std::vector<uint8_t> own; // decoded digits
    uint32_t digits = 0;      // hexadecimal text: the digits read
    uint32_t prefix = 0;      // and the length of its 0x prefix
    uint64_t full() const { return static_cast<uint64_t>(len) + blanks; }
};

// Text under compatibility mode 1: hexadecimal digits with an optional 0x
// prefix; an odd count reads as if a 0 led. A non-digit is WPI_ERR_HEX_DIGITS, a text
// over 65,534 digits WPI_ERR_CONVERT.
inline int32_t hex_bytes(const char *p, uint32_t len, bin_bytes &b)
{
    b.prefix = len >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') ? 2 : 0;
    b.digits = len - b.prefix;
    if (b.digits > 65534)
        return WPI_ERR_CONVERT;
    if (b.digits == 0) {
        b.len = 0;
        return 70000;
    }
    // The reader stops at a NUL inside the text; such a text is not digits.
    if (memchr(p, '\0', len) != nullptr)
        return WPI_ERR_HEX_DIGITS;
    b.own.assign(4 + (static_cast<size_t>(len) + 1) / 2, 0);
    int32_t r = nbin_from_char_ex(p, len, b.own.data(), b.prefix != 0 ? 1 : 0);
    if (r == -6147)
        return WPI_ERR_HEX_DIGITS;
    if (r < 0)
        return WPI_ERR_CONVERT;
    uint32_t n = 0;
    if (r != 109)
        memcpy(&n, b.own.data(), 4);
    if (n > b.own.size() - 4)
        return WPI_ERR_CONVERT;
    b.p = b.own.data() + 4;
    b.len = n;
    return 70000;
}

inline bool is_fixed_char(int32_t type)
{
    return type == 0 || type == 1;
}

// Text as bytes. Fixed-length CHAR carries its blanks up to the declared
// length; under compatibility mode 1 those blanks are padding, not digits,
// and only the stored characters are read.
inline int32_t text_bytes(const char *p, uint32_t len, uint32_t blanks, const dtype_info *t,
                          const zone_info *z, bin_bytes &b)
{
    if (z->compatible_mode == 1) {
        if (is_fixed_char(t->type))
            while (len > 0 && p[len - 1] == ' ')
                --len;
        return hex_bytes(p, len, b);
    }
    b.p = reinterpret_cast<const uint8_t *>(p);
    b.len = len;
    b.blanks = blanks;
    return 70000;
}

// Places as much of the bytes as the capacity takes: 70004 when cut.
inline int32_t place_bytes(const bin_bytes &b, uint8_t *dst, int64_t cap, int64_t *placed)
{
    const uint64_t full = b.full();
    const uint64_t n = cap <= 0 || dst == nullptr ? 0 : std::min<uint64_t>(full, cap);
    const uint64_t from_p = std::min<uint64_t>(n, b.len);
    if (from_p != 0)
        memcpy(dst, b.p, from_p);
    if (n > from_p)
        memset(dst + from_p, ' ', n - from_p);
    *placed = static_cast<int64_t>(n);
    return n < full ? 70004 : 70000;
}

// Source characters behind the bytes placed.
inline int32_t used_chars(const bin_bytes &b, int64_t placed, uint32_t text_len)
{
    if (b.digits == 0 || static_cast<uint64_t>(placed) == b.full())
        return static_cast<int32_t>(b.digits == 0 ? placed : text_len);
    int64_t c = 2 * placed - (b.digits % 2 == 1 && placed > 0 ? 1 : 0);
    return static_cast<int32_t>(c + (placed > 0 ? b.prefix : 0));
}

// ---- Cells ----------------------------------------------------------------------

// Variable-length sources, one value.
template <int S>
int32_t d2c_bin(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf, int64_t cap,
                zone_info *zone, int32_t *consumed, int64_t *written, int64_t *full)
{
    if (value == nullptr && len != 0)
        return WPI_ERR_INVALID_MSG;
    bin_bytes b;
    uint8_t rd[WVRD_BIN_LEN];
    if constexpr (S == BS_RD) {
        if (buf != nullptr && cap < WVRD_BIN_LEN)
            return WPI_ERR_BUFFER_SHORT;
        if (len == WVRD_BIN_LEN) {
            memcpy(rd, value, WVRD_BIN_LEN);
        } else if (len == 8) {
            // The old row id of a peer below protocol 9.
            int64_t id;
            memcpy(&id, value, 8);
            wvrd_bin_from_old_rowid(static_cast<uint16_t>(zone->epno_bits),
                                    static_cast<uint16_t>(zone->real_bits),
                                    static_cast<uint32_t>(zone->max_hpno),
                                    static_cast<uint16_t>(zone->max_epno), id, rd);
        } else {
            return WPI_ERR_INVALID_MSG;
        }
        b.p = rd;
        b.len = WVRD_BIN_LEN;
    } else if constexpr (S == BS_CHR) {
        uint32_t blanks = 0;
        if (is_fixed_char(type->type) && type->length > 0 &&
            static_cast<uint32_t>(type->length) > len)
            blanks = static_cast<uint32_t>(type->length) - len;
        int32_t rc = text_bytes(reinterpret_cast<const char *>(value), len, blanks, type, zone, b);
        if (rc < 0)
            return rc;
    } else {
        b.p = value;
        b.len = len;
    }
    int64_t placed = 0;
    int32_t rc = place_bytes(b, static_cast<uint8_t *>(buf), buf == nullptr ? 0 : cap, &placed);
    if (S == BS_RD && buf == nullptr)
        rc = 70000; // a fixed form: the lengths only
    // The blanks a CHAR value is padded with are not source bytes.
    *consumed = S == BS_CHR
                    ? std::min<int32_t>(used_chars(b, placed, len), static_cast<int32_t>(len))
                    : static_cast<int32_t>(placed);
    if constexpr (S == BS_RD)
        *consumed = static_cast<int32_t>(len);
    *written = placed;
    *full = static_cast<int64_t>(b.full());
    return rc;
}

// Numbers as their machine image, one value.
template <int K>
int32_t d2c_image(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                  int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written, int64_t *full)
{
    constexpr int64_t w = bin_width<K>();
    if (buf != nullptr && cap < w)
        return WPI_ERR_BUFFER_SHORT;
    num_src s;
    xdec x;
    int32_t rc = read_rec<K>(value, len, type, zone, s, x);
    if (rc < 0)
        return rc;
    if (buf != nullptr)
        put_image<K>(s, static_cast<uint8_t *>(buf));
    *consumed = static_cast<int32_t>(len);
    *written = buf != nullptr ? w : 0;
    *full = w;
    return 70000;
}

// The batch cell of source S: a number kind, or one of the variable-length
// sources. Fixed forms fail each row that has a value with WPI_ERR_BUFFER_SHORT when the
// element is below their size.
template <int S>
int32_t d2c_ex_bin(const bdta3_col *col, uint32_t first, uint32_t n, const dtype_info *type,
                   zone_info *zone, int32_t *consumed, int64_t *returned, fill_info *fill,
                   err_info *err)
{
    constexpr bool var = S == BS_BIN || S == BS_CHR;
    constexpr int16_t step = var ? sizeof(colstr) : S == BS_RD ? sizeof(wvrd) : batch_step<S>();
    int32_t rc = wpi_batch_rows_ok(col, first, n);
    if (rc < 0)
        return rc;
    if (n != 0 && col->data->step != step)
        return WPI_ERR_INVALID_MSG;
    uint8_t *base = static_cast<uint8_t *>(fill->base);
    const int64_t stride = fill->elem_len;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t row = first + i;
        if (!row_has_value(col, row, err, fill->ind, i))
            continue;
        const uint8_t *cell = col->data->values + static_cast<size_t>(row) * step;
        uint8_t *dst = base == nullptr ? nullptr : base + static_cast<int64_t>(i) * stride;
        int64_t full_len, placed;
        int32_t used, code = 70000;
        if constexpr (var || S == BS_RD) {
            bin_bytes b;
            uint8_t rd[WVRD_BIN_LEN];
            uint32_t text_len = 0;
            if constexpr (S == BS_RD) {
                if (dst != nullptr && stride < WVRD_BIN_LEN) {
                    wpi_set_err_info_code(err, WPI_ERR_BUFFER_SHORT, i);
                    continue;
                }
                wvrd v;
                memcpy(&v, cell, sizeof v);
                rowid_bin(v, rd);
                b.p = rd;
                b.len = WVRD_BIN_LEN;
            } else {
                colstr c;
                memcpy(&c, cell, sizeof c);
                text_len = c.data == nullptr ? 0 : c.len;
                if constexpr (S == BS_CHR) {
                    code = text_bytes(c.data, text_len, c.n_blank, type, zone, b);
                } else {
                    b.p = reinterpret_cast<const uint8_t *>(c.data);
                    b.len = text_len;
                }
            }
            if (code >= 0)
                code = place_bytes(b, dst, dst == nullptr ? 0 : stride, &placed);
            if (S == BS_RD && dst == nullptr)
                code = 70000;
            if (code < 0) {
                wpi_set_err_info_code(err, code, i);
                continue;
            }
            full_len = static_cast<int64_t>(b.full());
            used = S == BS_RD    ? 16
                   : S == BS_CHR ? used_chars(b, placed, text_len)
                                 : static_cast<int32_t>(placed);
        } else {
            constexpr int64_t w = bin_width<S>();
            if (dst != nullptr && stride < w) {
                wpi_set_err_info_code(err, WPI_ERR_BUFFER_SHORT, i);
                continue;
            }
            num_src s;
            uint32_t blanks = 0;
            read_batch<S>(cell, type, zone, s, &blanks);
            if (dst != nullptr)
                put_image<S>(s, dst);
            full_len = w;
            placed = dst != nullptr ? w : 0;
            used = batch_consumed<S>(type, s, 0);
        }
        set_lengths(fill, full_len, placed, i);
        if (consumed != nullptr)
            consumed[i] = used;
        if (returned != nullptr)
            returned[i] = placed;
        if (code > 70000)
            wpi_set_err_info_code(err, code, i);
    }
    return 70000;
}

} // namespace wpi_cnv
