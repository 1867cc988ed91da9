// Application values that are not text into the server's character forms:
// the value is made into text once, then placed by the one rule of its
// target (CHAR padded to its length, VARCHAR checked against it, TEXT as it
// is). Nothing is written past the capacity the caller gives.
#pragma once

#include <string.h>

#include <charconv>

#include "wpi/wire/conn_int.h"
#include "wpi/conv/ctype2dtype_num.h"
#include "wpi/core/wpi_hndl.h"

namespace wpi_c2d
{

enum : int { S_CHAR = 0, S_CHAR1 = 1, S_VARCHAR = 2, S_TEXT = 19 };

constexpr bool is_char_slot(int s)
{
    return s == S_CHAR || s == S_CHAR1 || s == S_VARCHAR || s == S_TEXT;
}

// Places n bytes of text at dst by the rule of slot S. free_len: the text
// goes into VARCHAR whatever its declared length (a BIT, an integer zero).
template <int S>
inline int32_t place_text(const char *t, int64_t n, bool free_len, void *dst, int64_t dst_cap,
                          const dtype_info *type, int64_t *written)
{
    int64_t L = type->length < 0 ? 0 : type->length;
    int64_t total = n;
    if constexpr (S == S_CHAR || S == S_CHAR1) {
        if (L != 0 && n > L)
            return WPI_ERR_STRING_TRUNCATED;
        if (L != 0)
            total = L;
    } else if constexpr (S == S_VARCHAR) {
        if (n > L && !free_len)
            return WPI_ERR_STRING_TRUNCATED;
    }
    if (total > dst_cap)
        return WPI_ERR_STRING_TRUNCATED;
    char *out = static_cast<char *>(dst);
    if (n > 0)
        memcpy(out, t, static_cast<size_t>(n));
    if (total > n)
        memset(out + n, ' ', static_cast<size_t>(total - n));
    *written = total;
    return 70000;
}

inline int32_t dt_code(int32_t r)
{
    return (r >= 0 || (r <= -70000 && r > -80000)) ? r : WPI_ERR_DATE_OVERFLOW;
}

// Bytes placed as hexadecimal text, written straight into the destination.
template <int S>
inline int32_t place_hex(const uint8_t *b, int64_t len, void *dst, int64_t dst_cap,
                         const dtype_info *type, int64_t *written)
{
    static const char digits[] = "0123456789ABCDEF";
    int64_t n = 2 * len;
    int64_t L = type->length < 0 ? 0 : type->length;
    int64_t total = n;
    if (S != S_VARCHAR && L != 0 && n > L)
        return WPI_ERR_STRING_TRUNCATED;
    if (S == S_VARCHAR && n > L)
        return WPI_ERR_STRING_TRUNCATED;
    if (S != S_VARCHAR && L != 0)
        total = L;
    if (total > dst_cap)
        return WPI_ERR_STRING_TRUNCATED;
    char *out = static_cast<char *>(dst);
    for (int64_t i = 0; i < len; ++i) {
        out[2 * i] = digits[b[i] >> 4];
        out[2 * i + 1] = digits[b[i] & 15];
    }
    if (total > n)
        memset(out + n, ' ', static_cast<size_t>(total - n));
    *written = total;
    return 70000;
}

// The cell of C type C into character slot S.
template <int C, int S>
int32_t c2d_chr(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                const dtype_info *type, zone_info *zone, int64_t *written, int64_t *used_chars,
                int64_t *used_bytes)
{
    int32_t rc = 70000;
    int64_t w = 0;
    if constexpr (C == WSQL_C_BINARY) {
        const uint8_t *b = static_cast<const uint8_t *>(src);
        if (S != S_TEXT && zone->compatible_mode == 1) {
            rc = place_hex<S>(b, src_len, dst, dst_cap, type, &w);
        } else {
            // The bytes themselves, up to the last whole character of the
            // server code page; a partial one dropped is reported.
            int64_t chars = 0, whole = 0;
            if (src_len > 0)
                wpi_cacl_chars(reinterpret_cast<const char *>(b), src_len, zone->cnvt->svr_code,
                               &chars, &whole);
            rc = place_text<S>(reinterpret_cast<const char *>(b), whole, false, dst, dst_cap, type,
                               &w);
            if (rc == 70000 && whole < src_len)
                rc = 70004;
        }
    } else {
        if constexpr (c_is_int(C) && S == S_VARCHAR) {
            // Any 64-bit value with its sign fits in 20 bytes: into a column
            // and a buffer that hold them the digits go straight in, with no
            // room or length left to check and no staging copy.
            constexpr int64_t kMaxDigits = 20;
            if (type->length >= kMaxDigits && dst_cap >= kMaxDigits) {
                char *out = static_cast<char *>(dst);
                __int128 v = read_int<C>(src);
                // 32-bit values take the 32-bit digit loop, which is cheaper.
                std::to_chars_result r;
                if (v >= INT32_MIN && v <= UINT32_MAX)
                    r = v < 0 ? std::to_chars(out, out + kMaxDigits, static_cast<int32_t>(v))
                              : std::to_chars(out, out + kMaxDigits, static_cast<uint32_t>(v));
                else
                    r = v < 0 ? std::to_chars(out, out + kMaxDigits, static_cast<int64_t>(v))
                              : std::to_chars(out, out + kMaxDigits, static_cast<uint64_t>(v));
                *written = r.ptr - out;
                *used_chars = src_len;
                *used_bytes = src_len;
                return 70000;
            }
        }
        char t[512];
        int64_t n = 0;
        bool free_len = false;
        if constexpr (c_is_int(C)) {
            __int128 v = read_int<C>(src);
            auto r = v < 0 ? std::to_chars(t, t + sizeof t, static_cast<int64_t>(v))
                           : std::to_chars(t, t + sizeof t, static_cast<uint64_t>(v));
            n = r.ptr - t;
            free_len = v == 0;
        } else if constexpr (C == WSQL_C_BIT) {
            // Length 0 holds no byte: "0".
            uint8_t b = 0;
            if (src_len != 0)
                memcpy(&b, src, 1);
            t[0] = b != 0 ? '1' : '0';
            n = 1;
            free_len = true;
        } else if constexpr (C == WSQL_C_FLOAT) {
            float f;
            memcpy(&f, src, 4);
            n = wpi_float_to_char(zone->num2char_mode, t, sizeof t, zone->num_chars[0], f);
        } else if constexpr (C == WSQL_C_DOUBLE) {
            double d;
            memcpy(&d, src, 8);
            n = wpi_double_to_char(zone->num2char_mode, t, sizeof t, zone->num_chars[0], d);
        } else if constexpr (C == WSQL_C_NUMERIC) {
            rc = numeric_text(src, t);
            n = rc < 0 ? 0 : static_cast<int64_t>(strlen(t));
            rc = rc < 0 ? rc : 70000;
        } else if constexpr (C == WSQL_C_DATE) {
            wpi_cdate d;
            memcpy(&d, src, sizeof d);
            rc = dt_code(wpi_cdate_to_char(&d, zone, t));
        } else if constexpr (C == WSQL_C_TIME) {
            wpi_ctime d;
            memcpy(&d, src, sizeof d);
            rc = dt_code(wpi_ctime_to_char(&d, zone, t));
        } else if constexpr (C == WSQL_C_TIMESTAMP) {
            wpi_ctimestamp d;
            memcpy(&d, src, sizeof d);
            rc = dt_code(wpi_ctimestamp_to_char(&d, zone, t));
        } else {
            static_assert(C >= WSQL_C_INTERVAL_YEAR && C <= WSQL_C_INTERVAL_MINUTE_TO_SECOND);
            // The structure's own kind decides the literal, not the C type.
            wpi_interval_struct s;
            memcpy(&s, src, sizeof s);
            rc = wpi_cinterval_to_char(&s, t);
        }
        if (rc < 0)
            return rc;
        if constexpr (C == WSQL_C_DATE || C == WSQL_C_TIME || C == WSQL_C_TIMESTAMP ||
                      (C >= WSQL_C_INTERVAL_YEAR && C <= WSQL_C_INTERVAL_MINUTE_TO_SECOND))
            n = static_cast<int64_t>(strlen(t));
        rc = place_text<S>(t, n, free_len, dst, dst_cap, type, &w);
    }
    if (rc < 0)
        return rc;
    *written = w;
    *used_chars = src_len;
    *used_bytes = src_len;
    return rc;
}

} // namespace wpi_c2d
