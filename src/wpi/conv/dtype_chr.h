// Server values into character targets (C type NCHAR and the DEFAULT of the
// character and decimal columns): character values converted between code
// pages with their implied trailing blanks, numbers made into text, and
// binaries as hexadecimal digits. As for the number targets, one placing
// step serves the one-value cell and the batch cell.
#pragma once

#include <stdio.h>

#include "npar/ntype_fixed.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/dtype_num.h"
#include "wv/ntype_code.h"
#include "wv/wvdt.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/utl_bfile.h"
#include "wv/utl_str.h"
#include "wv/wv_codepage.h"

namespace wpi_cnv
{

// UTF-16 output of the wide-character callers.
constexpr int32_t kUtf16 = 12;

inline bool oracle_like(const zone_info *z)
{
    return z->client_compat == 7 || z->client_compat == 8;
}

inline int32_t cp_code(int32_t r)
{
    if (r == 0)
        return 70000;
    if (r == 101)
        return 70004;
    if (r == -6819)
        return WPI_ERR_STRING_INCOMPLETE;
    return r;
}

// The outcome of placing one value into a character element.
struct text_res {
    int32_t code = 70000;
    int64_t consumed = 0; // source bytes used
    int64_t written = 0;  // bytes placed, terminator excluded
    int64_t full = 0;     // what the whole value needs
    // The full length was known before the conversion: a batch row whose
    // conversion then fails keeps it as its indicator and octet length.
    bool full_first = false;
};

// Appends the implied blanks after w single-byte characters; the terminator
// follows them when asked.
inline void append_blanks(char *buf, int64_t cap, bool nul, uint32_t blanks, text_res &r)
{
    int64_t w = r.written;
    const int64_t before = w;
    if (nul) {
        if (w + blanks < cap) {
            memset(buf + w, ' ', blanks);
            w += blanks;
        } else {
            memset(buf + w, ' ', static_cast<size_t>(cap - 1 - w));
            w = cap - 1;
            r.code = 70004;
        }
        buf[w] = '\0';
    } else if (w + blanks > cap) {
        memset(buf + w, ' ', static_cast<size_t>(cap - w));
        w = cap;
        r.code = 70004;
    } else {
        memset(buf + w, ' ', blanks);
        w += blanks;
    }
    // The blanks placed count as value bytes used: a reader in pieces goes
    // on after them.
    r.consumed += w - before;
    r.written = w;
}

// A character value of len stored bytes and `blanks` implied trailing blanks
// into buf (cap bytes; null: the full length only). A cut character under
// the character check fails the value.
inline text_res place_chars(const char *p, uint32_t len, uint32_t blanks, int32_t type_code,
                            int32_t declared, char *buf, int64_t cap, const zone_info *z)
{
    text_res r;
    blanks = wpi_chr_blanks(type_code, declared, len, blanks);
    const wpi_cnvt_info *cv = z->cnvt;
    if (z->local_code == kUtf16) {
        int64_t f = 0;
        int32_t c = wv_get_local_to_utf16_byte_num(p, len, cv->svr_code, &f);
        if (c < 0) {
            r.code = c == -6819 ? WPI_ERR_STRING_INCOMPLETE : c;
            return r;
        }
        r.full = f + 2 * static_cast<int64_t>(blanks);
        // No element, or one without room for the terminator: a cut value,
        // even an empty one.
        if (buf == nullptr || cap < 2) {
            r.code = 70004;
            return r;
        }
        uint64_t chars = 0;
        int64_t used = 0, w = 0;
        int32_t rc =
            len == 0 ? 0 : wv_LocalToUtf16(p, len, cv->svr_code, buf, cap - 2, &chars, &used, &w);
        r.code = cp_code(rc);
        if (r.code < 0)
            return r;
        if (used < static_cast<int64_t>(len))
            r.code = 70004;
        if (r.code == 70000 && blanks > 0) {
            int64_t room = (cap - 2 - w) / 2;
            int64_t k = room < blanks ? room : blanks;
            for (int64_t i = 0; i < k; ++i) {
                buf[w + 2 * i] = ' ';
                buf[w + 2 * i + 1] = 0;
            }
            w += 2 * k;
            used += k;
            if (k < blanks)
                r.code = 70004;
        }
        buf[w] = buf[w + 1] = 0;
        r.consumed = used;
        r.written = w;
        return r;
    }
    const bool nul = z->nul_term != 0;
    const int32_t mode = cv->recv_mode;
    if (mode == 1 || mode == 2 || mode == 4) {
        // The full length: from the conversion when it took the whole value,
        // else counted.
        auto count = [&]() -> int32_t {
            int64_t f = 0;
            int32_t c;
            if (mode == 1)
                c = z->chr_chk ? wv_get_utf8_to_local_byte_num(p, len, cv->local_code, &f)
                               : wv_get_utf8_to_local_byte_num_ex2(p, len, cv->local_code, &f);
            else if (mode == 2)
                c = z->chr_chk ? wv_get_local_to_utf8_byte_num(p, len, cv->svr_code, &f)
                               : wv_get_local_to_utf8_byte_num_ex2(p, len, cv->svr_code, &f);
            else
                c = wv_get_gb18030_to_gbk_byte_num(p, len, &f);
            if (c < 0)
                return c == -6819 ? WPI_ERR_STRING_INCOMPLETE : c;
            r.full = f + blanks;
            r.full_first = true;
            return 70000;
        };
        if (buf == nullptr || cap <= 0) {
            int32_t c = count();
            r.code = c < 0 ? c : 70004;
            return r;
        }
        const int64_t room = nul ? cap - 1 : cap;
        uint64_t chars = 0;
        int64_t used = 0, w = 0;
        int32_t rc = 0;
        if (len != 0) {
            if (mode == 1)
                rc = z->chr_chk
                         ? wv_UtfToLocal(p, len, cv->local_code, buf, room, &chars, &used, &w)
                         : wv_UtfToLocal_ex(p, len, cv->local_code, buf, room, &chars, &used, &w);
            else if (mode == 2)
                rc = z->chr_chk
                         ? wv_LocalToUtf(p, len, cv->svr_code, buf, room, &chars, &used, &w)
                         : wv_LocalToUtf_ex(p, len, cv->svr_code, buf, room, &chars, &used, &w);
            else
                rc = wv_Gb18030ToGbk(p, len, buf, room, &chars, &used, &w);
        }
        if (rc == 0 && used == static_cast<int64_t>(len)) {
            r.full = w + blanks;
        } else {
            int32_t c = count();
            if (c < 0) {
                r.code = c;
                return r;
            }
        }
        r.code = cp_code(rc);
        if (r.code < 0)
            return r;
        r.consumed = used;
        r.written = w;
        if (nul)
            buf[w] = '\0';
        if (r.code == 70000 && blanks > 0)
            append_blanks(buf, cap, nul, blanks, r);
        return r;
    }
    // The bytes pass unchanged.
    r.full = static_cast<int64_t>(len) + blanks;
    if (buf == nullptr || cap <= 0) {
        r.code = r.full != 0 ? 70004 : 70000;
        return r;
    }
    const int64_t room = nul ? cap - 1 : cap;
    int64_t n = len;
    if (n > room) {
        n = room;
        if (z->chr_trunc) {
            // The copy ends at the last whole character of the local code
            // page.
            uint32_t nb = 0;
            wv_get_valid_chars(p, static_cast<uint32_t>(n), cv->local_code, nullptr, &nb);
            n = nb;
        }
        r.code = 70004;
    }
    if (n > 0)
        memcpy(buf, p, static_cast<size_t>(n));
    if (nul)
        buf[n] = '\0';
    r.consumed = n;
    r.written = n;
    if (r.code == 70000 && blanks > 0)
        append_blanks(buf, cap, nul, blanks, r);
    return r;
}

// A text the cell made itself (t bytes in the server code page): it fits
// whole with its terminator or, unless the client asks for cut texts, fails
// (WPI_ERR_BUFFER_SHORT). fixed_len (the ROWID) is refused below its length also without
// a terminator.
inline text_res place_made(const char *t, int64_t len, char *buf, int64_t cap, const zone_info *z,
                           bool fixed_len)
{
    text_res r;
    const bool cut_ok = oracle_like(z);
    if (z->local_code == kUtf16) {
        int64_t u = 0;
        wv_get_local_to_utf16_byte_num(t, len, z->cnvt->svr_code, &u);
        r.full = u;
        if (buf == nullptr) {
            r.code = 70004;
            return r;
        }
        if (u >= cap - 1 && !cut_ok) {
            r.code = WPI_ERR_BUFFER_SHORT;
            return r;
        }
        if (cap < 2) {
            r.code = 70004;
            return r;
        }
        uint64_t chars = 0;
        int64_t used = 0, w = 0;
        int32_t rc = wv_LocalToUtf16(t, len, z->cnvt->svr_code, buf, cap - 2, &chars, &used, &w);
        if (rc < 0 && rc != 101) {
            r.code = cp_code(rc);
            return r;
        }
        buf[w] = buf[w + 1] = 0;
        r.written = w;
        r.code = w < u ? 70004 : 70000;
        return r;
    }
    r.full = len;
    if (buf == nullptr) {
        r.code = 70004;
        return r;
    }
    int64_t n;
    if (z->nul_term) {
        if (len >= cap && !cut_ok) {
            r.code = WPI_ERR_BUFFER_SHORT;
            return r;
        }
        if (cap <= 0) {
            r.code = 70004;
            return r;
        }
        n = len < cap - 1 ? len : cap - 1;
        memcpy(buf, t, static_cast<size_t>(n));
        buf[n] = '\0';
    } else {
        if (fixed_len && len > cap && !cut_ok) {
            r.code = WPI_ERR_BUFFER_SHORT;
            return r;
        }
        n = len < cap ? len : (cap < 0 ? 0 : cap);
        memcpy(buf, t, static_cast<size_t>(n));
    }
    r.written = n;
    r.code = n < len ? 70004 : 70000;
    return r;
}

// Binary bytes as two lower-case digits each, whole bytes only.
inline text_res place_hex(const uint8_t *p, uint32_t len, char *buf, int64_t cap,
                          const zone_info *z)
{
    text_res r;
    if (z->local_code != kUtf16) {
        r.full = 2 * static_cast<int64_t>(len);
        if (buf == nullptr) {
            r.code = 70004;
            return r;
        }
        int64_t w = 0;
        r.code = wpi_binary_to_char(p, len, buf, cap, z->nul_term ? 1 : 0, &w);
        if (len == 0 && cap <= 0)
            r.code = 70000;
        r.written = w;
        r.consumed = w / 2;
        return r;
    }
    r.full = 4 * static_cast<int64_t>(len);
    if (buf == nullptr || cap < 2) {
        r.code = len > 0 ? 70004 : 70000;
        return r;
    }
    // Digits are made in pieces on the stack and widened straight into the
    // element: no allocation, whatever the value's length.
    const int64_t fit = (cap - 2) / 4;
    const int64_t k = fit < len ? fit : len;
    char digits[256];
    int64_t w = 0;
    for (int64_t at = 0; at < k; at += 128) {
        int64_t m = k - at < 128 ? k - at : 128;
        int64_t dw = 0;
        wpi_binary_to_char(p + at, m, digits, 2 * m, 0, &dw);
        uint64_t chars = 0;
        int64_t used = 0, ww = 0;
        wv_LocalToUtf16(digits, dw, PG_UTF8, buf + w, cap - 2 - w, &chars, &used, &ww);
        w += ww;
    }
    buf[w] = buf[w + 1] = 0;
    r.written = w;
    r.consumed = k;
    r.code = k < len ? 70004 : 70000;
    return r;
}

// The text of a number source (at most 512 bytes with its terminator).
template <int K>
inline int32_t make_text(const num_src &s, const zone_info *z, char *work, int64_t *len)
{
    if constexpr (K == SK_BIT || K == SK_TINT || K == SK_SINT || K == SK_INT) {
        uint32_t n = 0;
        str_from_int(static_cast<int32_t>(s.i), 11, work, &n);
        *len = n;
    } else if constexpr (K == SK_BINT) {
        *len = snprintf(work, 512, "%lld", static_cast<long long>(s.i));
    } else if constexpr (K == SK_DEC) {
        uint32_t n = 0;
        if (xdec_to_char2_with_nls(s.x, work, 511, z->num_chars[0], &n) < 0)
            return WPI_ERR_CONVERT;
        *len = n;
    } else if constexpr (K == SK_FLOAT) {
        *len = wpi_float_to_char(z->num2char_mode, work, 512, z->num_chars[0], s.f);
    } else {
        *len = wpi_double_to_char(z->num2char_mode, work, 512, z->num_chars[0], s.d);
    }
    return 70000;
}

// ---- One value ----------------------------------------------------------------

inline void give(const text_res &r, int32_t *consumed, int64_t *written, int64_t *full)
{
    *consumed = static_cast<int32_t>(r.consumed);
    *written = r.written;
    *full = r.full;
}

// Character values; a CHAR value carries its blanks up to the declared
// length, as the batch keeps them.
inline int32_t d2c_chr_nchr(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                            int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                            int64_t *full)
{
    if (value == nullptr && len != 0)
        return WPI_ERR_INVALID_MSG;
    text_res r = place_chars(reinterpret_cast<const char *>(value), len, 0, type->type,
                             type->length, static_cast<char *>(buf), cap, zone);
    if (r.code >= 0)
        give(r, consumed, written, full);
    return r.code;
}

template <int K>
int32_t d2c_text(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf, int64_t cap,
                 zone_info *zone, int32_t *consumed, int64_t *written, int64_t *full)
{
    num_src s;
    xdec x;
    int32_t rc = read_rec<K>(value, len, type, zone, s, x);
    if (rc < 0)
        return rc;
    char work[512];
    int64_t n = 0;
    rc = make_text<K>(s, zone, work, &n);
    if (rc < 0)
        return rc;
    text_res r = place_made(work, n, static_cast<char *>(buf), cap, zone, false);
    if (r.code < 0)
        return r.code;
    r.consumed = len;
    give(r, consumed, written, full);
    return r.code;
}

inline int32_t d2c_hex(const uint8_t *value, uint32_t len, const dtype_info *, void *buf,
                       int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                       int64_t *full)
{
    if (value == nullptr && len != 0)
        return WPI_ERR_INVALID_MSG;
    text_res r = place_hex(value, len, static_cast<char *>(buf), cap, zone);
    give(r, consumed, written, full);
    return r.code;
}

// ---- Batch ------------------------------------------------------------------------

// The loop every batch text cell shares around its placing step.
template <typename Step>
inline int32_t text_rows(const bdta3_col *col, uint32_t first, uint32_t n, int16_t step_size,
                         fill_info *fill, err_info *err, int32_t *consumed, int64_t *returned,
                         Step step)
{
    int32_t rc = wpi_batch_rows_ok(col, first, n);
    if (rc < 0)
        return rc;
    if (n != 0 && col->data->step != step_size)
        return WPI_ERR_INVALID_MSG;
    char *base = static_cast<char *>(fill->base);
    const int64_t e = base == nullptr ? 0 : fill->elem_len;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t row = first + i;
        if (!row_has_value(col, row, err, fill->ind, i))
            continue;
        text_res r;
        int32_t used = 0;
        step(col->data->values + static_cast<size_t>(row) * step_size,
             base == nullptr ? nullptr : base + static_cast<int64_t>(i) * e, e, r, used);
        if (r.code < 0) {
            // A length the cell knew before converting stays told: the
            // indicator and octet length, not the lengths of what was
            // placed.
            if (r.full_first) {
                fill_info told = *fill;
                told.written = nullptr;
                set_lengths(&told, r.full, 0, i);
            }
            wpi_set_err_info_code(err, r.code, i);
            continue;
        }
        set_lengths(fill, r.full, r.written, i);
        if (consumed != nullptr)
            consumed[i] = used;
        if (returned != nullptr)
            returned[i] = r.written;
        if (r.code > 70000)
            wpi_set_err_info_code(err, r.code, i);
    }
    return 70000;
}

// A cut last character of a multibyte text under the character check
// (WPI_ERR_STRING_INCOMPLETE) fails its row, not the call: the batch frame reports
// every conversion error per row, the other rows keep their values, and a
// row block's fill and get data, which convert value by value, report the
// same value the same way, so the result does not hang on the form the
// server chose.
inline int32_t d2c_ex_chr_nchr(const bdta3_col *col, uint32_t first, uint32_t n,
                               const dtype_info *type, zone_info *zone, int32_t *consumed,
                               int64_t *returned, fill_info *fill, err_info *err)
{
    // Bytes that pass unchanged, without implied blanks, into an element
    // that holds them whole: the common VARCHAR case, placed here directly;
    // every other row goes through place_chars, which gives the same result.
    const int32_t mode = zone->cnvt->recv_mode;
    const bool plain = zone->local_code != kUtf16 && mode != 1 && mode != 2 && mode != 4 &&
                       type->type != 0 && type->type != 1;
    const int64_t keep = zone->nul_term ? 1 : 0;
    return text_rows(col, first, n, sizeof(colstr), fill, err, consumed, returned,
                     [&](const uint8_t *cell, char *buf, int64_t cap, text_res &r, int32_t &used) {
                         colstr c;
                         memcpy(&c, cell, sizeof c);
                         uint32_t len = c.data == nullptr ? 0 : c.len;
                         if (plain && c.n_blank == 0 && buf != nullptr && len != 0 &&
                             static_cast<int64_t>(len) + keep <= cap) {
                             memcpy(buf, c.data, len);
                             if (keep)
                                 buf[len] = '\0';
                             r.code = 70000;
                             r.full = r.written = r.consumed = len;
                         } else {
                             r = place_chars(c.data, len, c.n_blank, type->type, type->length, buf,
                                             cap, zone);
                         }
                         used = static_cast<int32_t>(r.consumed);
                     });
}

template <int K>
int32_t d2c_ex_text(const bdta3_col *col, uint32_t first, uint32_t n, const dtype_info *type,
                    zone_info *zone, int32_t *consumed, int64_t *returned, fill_info *fill,
                    err_info *err)
{
    return text_rows(col, first, n, batch_step<K>(), fill, err, consumed, returned,
                     [&](const uint8_t *cell, char *buf, int64_t cap, text_res &r, int32_t &used) {
                         num_src s;
                         uint32_t blanks = 0;
                         r.code = read_batch<K>(cell, type, zone, s, &blanks);
                         if (r.code < 0)
                             return;
                         char work[512];
                         int64_t len = 0;
                         r.code = make_text<K>(s, zone, work, &len);
                         if (r.code < 0)
                             return;
                         r = place_made(work, len, buf, cap, zone, false);
                         if constexpr (K == SK_DEC)
                             used = s.x->len;
                         else
                             used = batch_consumed<K>(type, s, 0);
                     });
}

inline int32_t d2c_ex_hex(const bdta3_col *col, uint32_t first, uint32_t n, const dtype_info *,
                          zone_info *zone, int32_t *consumed, int64_t *returned, fill_info *fill,
                          err_info *err)
{
    return text_rows(col, first, n, sizeof(colstr), fill, err, consumed, returned,
                     [&](const uint8_t *cell, char *buf, int64_t cap, text_res &r, int32_t &used) {
                         colstr c;
                         memcpy(&c, cell, sizeof c);
                         uint32_t len = c.data == nullptr ? 0 : c.len;
                         r = place_hex(reinterpret_cast<const uint8_t *>(c.data), len, buf, cap,
                                       zone);
                         used = static_cast<int32_t>(r.consumed);
                     });
}

// ---- Dates, intervals and ROWIDs as text ----------------------------------------

// Text sources that are not numbers.
enum text_kind : int { TK_DATE, TK_IVYM, TK_IVDT, TK_RD };

// The record length of a date/time type code, one held as a wvtime in
// memory; 0 for another code.
inline uint32_t datetime_rec_len(int32_t type)
{
    if (type < 0 || type > UINT16_MAX)
        return 0;
    const uint16_t code = static_cast<uint16_t>(type);
    return ntype_get_mem_len_low(code) == sizeof(wvtime) ? ntype_get_fixed_len_low(code) : 0;
}

// A date/time value in its record form as text. A TIMESTAMP WITH LOCAL TIME
// ZONE is first moved from the database's zone to the session's.
inline int32_t date_text(const uint8_t *rec, const dtype_info *t, zone_info *z, char *work,
                         int64_t *len)
{
    wvtime v = wvtime_from_rec4(rec, t->type, t->scale & 0x1000, z->client_tz - z->server_tz);
    wpi_dtype_info d{t->type, t->scale};
    work[0] = '\0';
    int32_t rc = wpi_ddatetime_to_char(&v, z, work, &d);
    if (rc < 0)
        return rc;
    *len = static_cast<int64_t>(strlen(work));
    return 70000;
}

inline int32_t ivl_text_code(int32_t r)
{
    // A value whose fields pass its own precision has no text.
    return r == 1 ? 70000 : WPI_ERR_CONVERT;
}

template <int T>
inline int32_t rec_text(const uint8_t *v, uint32_t len, const dtype_info *t, zone_info *z,
                        char *work, int64_t *n)
{
    if (v == nullptr)
        return WPI_ERR_INVALID_MSG;
    if constexpr (T == TK_DATE) {
        if (len != datetime_rec_len(t->type))
            return WPI_ERR_INVALID_MSG;
        return date_text(v, t, z, work, n);
    } else if constexpr (T == TK_IVYM) {
        if (len != 12)
            return WPI_ERR_INVALID_MSG;
        interval_ym y;
        wv_interval_ym_read_from_rec(v, &y);
        int32_t rc = ivl_text_code(wv_interval_ym_to_char(&y, work, 0));
        *n = static_cast<int64_t>(strlen(work));
        return rc;
    } else if constexpr (T == TK_IVDT) {
        if (len != 24)
            return WPI_ERR_INVALID_MSG;
        interval_dt d;
        wv_interval_dt_read_from_rec(v, &d);
        int32_t rc = ivl_text_code(wv_interval_dt_to_char(&d, work, 0));
        *n = static_cast<int64_t>(strlen(work));
        return rc;
    } else {
        if (len != WVRD_BIN_LEN)
            return WPI_ERR_INVALID_MSG;
        *n = wvrd_base64_from_wvrd_bin(v, len, work, WVRD_TEXT_LEN);
        return 70000;
    }
}

template <int T> constexpr int16_t text_step()
{
    if constexpr (T == TK_DATE)
        return sizeof(wvtime);
    else if constexpr (T == TK_IVYM)
        return sizeof(interval_ym);
    else if constexpr (T == TK_IVDT)
        return sizeof(interval_dt);
    else
        return sizeof(wvrd);
}

template <int T>
inline int32_t batch_text(const uint8_t *cell, const dtype_info *t, zone_info *z, char *work,
                          int64_t *n)
{
    if constexpr (T == TK_DATE) {
        // Through the record form, so that the zone move is the one-value
        // path's.
        wvtime v;
        memcpy(&v, cell, sizeof v);
        uint8_t rec[16];
        if (wvtime_write_to_rec4(&v, t->type, rec, 0, 0) !=
            static_cast<int32_t>(datetime_rec_len(t->type)))
            return WPI_ERR_CONVERT;
        return date_text(rec, t, z, work, n);
    } else if constexpr (T == TK_IVYM) {
        interval_ym y;
        memcpy(&y, cell, sizeof y);
        int32_t rc = ivl_text_code(wv_interval_ym_to_char(&y, work, 0));
        *n = static_cast<int64_t>(strlen(work));
        return rc;
    } else if constexpr (T == TK_IVDT) {
        interval_dt d;
        memcpy(&d, cell, sizeof d);
        int32_t rc = ivl_text_code(wv_interval_dt_to_char(&d, work, 0));
        *n = static_cast<int64_t>(strlen(work));
        return rc;
    } else {
        wvrd rd;
        memcpy(&rd, cell, sizeof rd);
        *n = wvrd_base64_from_wvrd(&rd, work, WVRD_TEXT_LEN);
        return *n == WVRD_TEXT_LEN ? 70000 : WPI_ERR_CONVERT;
    }
}

template <int T>
int32_t d2c_text2(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                  int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written, int64_t *full)
{
    char work[WPI_DT_TEXT_SIZE + INTERVAL_TEXT_MAX + 1];
    int64_t n = 0;
    int32_t rc = rec_text<T>(value, len, type, zone, work, &n);
    if (rc < 0)
        return rc;
    text_res r = place_made(work, n, static_cast<char *>(buf), cap, zone, T == TK_RD);
    if (r.code < 0)
        return r.code;
    r.consumed = len;
    give(r, consumed, written, full);
    return r.code;
}

template <int T>
int32_t d2c_ex_text2(const bdta3_col *col, uint32_t first, uint32_t n, const dtype_info *type,
                     zone_info *zone, int32_t *consumed, int64_t *returned, fill_info *fill,
                     err_info *err)
{
    return text_rows(col, first, n, text_step<T>(), fill, err, consumed, returned,
                     [&](const uint8_t *cell, char *buf, int64_t cap, text_res &r, int32_t &used) {
                         char work[WPI_DT_TEXT_SIZE + INTERVAL_TEXT_MAX + 1];
                         int64_t len = 0;
                         r.code = batch_text<T>(cell, type, zone, work, &len);
                         if (r.code < 0)
                             return;
                         r = place_made(work, len, buf, cap, zone, T == TK_RD);
                         if constexpr (T == TK_DATE)
                             used = type->length;
                         else if constexpr (T == TK_IVYM)
                             used = 12;
                         else if constexpr (T == TK_IVDT)
                             used = 24;
                         else
                             used = 16;
                     });
}

// ---- BFILE names ------------------------------------------------------------------

// The locator text of a BFILE column without its trailing id.
inline int32_t bfile_name_len(const char *p, uint32_t len, uint32_t *out)
{
    if (len > 0xFFFF)
        return WPI_ERR_INVALID_MSG;
    uint16_t n = static_cast<uint16_t>(len);
    if (p != nullptr)
        utl_trunc_bfile_id(p, &n);
    *out = n;
    return 70000;
}

// A cut name reports its cut like any text.
inline int32_t d2c_bfile_nchr(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                              int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                              int64_t *full)
{
    if (value == nullptr && len != 0)
        return WPI_ERR_INVALID_MSG;
    uint32_t n = 0;
    int32_t rc = bfile_name_len(reinterpret_cast<const char *>(value), len, &n);
    if (rc < 0)
        return rc;
    text_res r = place_chars(reinterpret_cast<const char *>(value), n, 0, type->type, 0,
                             static_cast<char *>(buf), cap, zone);
    if (r.code >= 0)
        give(r, consumed, written, full);
    return r.code;
}

inline int32_t d2c_ex_bfile_nchr(const bdta3_col *col, uint32_t first, uint32_t n,
                                 const dtype_info *type, zone_info *zone, int32_t *consumed,
                                 int64_t *returned, fill_info *fill, err_info *err)
{
    return text_rows(col, first, n, sizeof(colstr), fill, err, consumed, returned,
                     [&](const uint8_t *cell, char *buf, int64_t cap, text_res &r, int32_t &used) {
                         colstr c;
                         memcpy(&c, cell, sizeof c);
                         uint32_t len = c.data == nullptr ? 0 : c.len, name = 0;
                         r.code = bfile_name_len(c.data, len, &name);
                         if (r.code < 0)
                             return;
                         r = place_chars(c.data, name, 0, type->type, 0, buf, cap, zone);
                         used = static_cast<int32_t>(r.consumed);
                     });
}

// A BFILE handle per row: the per-value cell over the row's stored bytes;
// the consumed count takes the row's implied blanks too.
template <class Cell>
inline int32_t d2c_ex_bfile_hndl(const bdta3_col *col, uint32_t first, uint32_t n,
                                 const dtype_info *type, zone_info *zone, int32_t *consumed,
                                 int64_t *returned, fill_info *fill, err_info *err, Cell cell)
{
    int32_t rc = wpi_batch_rows_ok(col, first, n);
    if (rc < 0)
        return rc;
    if (n != 0 && col->data->step != static_cast<int16_t>(sizeof(colstr)))
        return WPI_ERR_INVALID_MSG;
    char *base = static_cast<char *>(fill->base);
    const int64_t e = base == nullptr ? 0 : fill->elem_len;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t row = first + i;
        if (!row_has_value(col, row, err, fill->ind, i))
            continue;
        colstr c;
        memcpy(&c, col->data->values + static_cast<size_t>(row) * sizeof(colstr), sizeof c);
        const uint32_t len = c.data == nullptr ? 0 : c.len;
        int32_t used = 0;
        int64_t written = 0, full = 0;
        int32_t code = cell(reinterpret_cast<const uint8_t *>(c.data), len, type,
                            base == nullptr ? nullptr : base + static_cast<int64_t>(i) * e, e, zone,
                            &used, &written, &full);
        if (code < 0) {
            wpi_set_err_info_code(err, code, i);
            continue;
        }
        set_lengths(fill, full, written, i);
        if (consumed != nullptr)
            consumed[i] = used + static_cast<int32_t>(c.n_blank);
        if (returned != nullptr)
            returned[i] = written;
        if (code > 70000)
            wpi_set_err_info_code(err, code, i);
    }
    return 70000;
}

} // namespace wpi_cnv
