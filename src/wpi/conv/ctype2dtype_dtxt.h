// Application text into the server's date/time, time-zone and interval
// records. The text is outside input: it is brought into the local code page
// within a fixed work area, read by the value library's readers (with the
// connection's compiled formats when the caller attached them) and written
// only once it has read whole, so a refused text leaves nothing behind.
#pragma once

#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/conv/ctype2dtype_dt.h"
#include "wpi/conv/ctype2dtype_ivl.h"
#include "wpi/conv/ctype2dtype_txt.h"
#include "wv/wvdt.h"
#include "wv/wvtime_fmt.h"
#include "wv/wvtime_ivl.h"
#include "wv/wvtime_literal.h"

namespace wpi_c2d
{

constexpr int32_t kTsLocalZone = 0x1000; // WITH LOCAL TIME ZONE
constexpr int32_t kTsDateOnly = 0x2000;  // a timestamp holding dates only

// The ODBC escape forms {d '...'}, {t '...'} and {ts '...'} as the keyword
// literals they stand for; any other text unchanged. Trailing NULs are not
// part of the text. out holds n + 9 bytes.
inline int64_t copy_escape(const char *p, int64_t n, char *out)
{
    while (n > 0 && p[n - 1] == '\0')
        --n;
    if (n >= 2 && p[0] == '{' && p[n - 1] == '}') {
        int64_t k = 1;
        while (k < n - 1 && k <= 5 && p[k] != ' ')
            ++k;
        const int64_t kw = k - 1;
        const char *word = nullptr;
        if (kw == 1 && (p[1] == 'd' || p[1] == 'D'))
            word = "date";
        else if (kw == 1 && (p[1] == 't' || p[1] == 'T'))
            word = "time";
        else if (kw == 2 && (p[1] == 't' || p[1] == 'T') && (p[2] == 's' || p[2] == 'S'))
            word = "timestamp";
        if (word != nullptr) {
            const int64_t wl = static_cast<int64_t>(strlen(word));
            memcpy(out, word, static_cast<size_t>(wl));
            const int64_t rest = n - 1 - k; // between the keyword and the brace
            memcpy(out + wl, p + k, static_cast<size_t>(rest));
            return wl + rest;
        }
    }
    memcpy(out, p, static_cast<size_t>(n));
    return n;
}

// The format of a slot completed for this reading, or null when the caller
// attached none: date names in the connection's language, the text in the
// local code page.
inline const dfm *text_format(zone_info *z, int slot, int32_t fraction_digits)
{
    zone_dtfmt_slot &s = z->slots[slot];
    if (s.used == 0)
        return nullptr;
    const int32_t lang = z->cnvt != nullptr ? z->cnvt->lang_id2 : 0;
    const int32_t code = z->cnvt != nullptr ? z->cnvt->local_code : z->local_code;
    wpi_set_dfm_info(&s.format, lang, code, fraction_digits, z->num_chars[0]);
    return &s.format;
}

inline bool read_failed(int32_t r)
{
    return r < 0 || r == WVTIME_EMPTY_TEXT;
}

// Text into DATE, TIME or TIMESTAMP (slot S; the column's type code decides
// TIMESTAMP's width).
template <int S>
int32_t c2d_txt_dt(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                   const dtype_info *type, zone_info *zone, int64_t *written, int64_t *used_chars,
                   int64_t *used_bytes)
{
    char work[kNumTextMax + 1];
    const char *p;
    int64_t n;
    int32_t rc =
        local_text(src, src_len, zone, work, kNumTextMax, WPI_ERR_INVALID_CONVERT_STRING, &p, &n);
    if (rc < 0)
        return rc;
    char text[kNumTextMax + 16];
    const uint32_t len = static_cast<uint32_t>(copy_escape(p, n, text));
    const int32_t s = type->scale;
    wvtime v;
    int32_t r;
    bool round = false;
    if constexpr (S == S_DATE) {
        const dfm *f = text_format(zone, WPI_DTFMT_SLOT_DATE, -1);
        int32_t prec = 0;
        r = f != nullptr ? char_to_date_simple_with_alen(text, len, f, 14, &v, 0)
                         : wvtime_from_char_ex2(text, static_cast<int32_t>(len), 14, &v, &prec);
    } else if constexpr (S == S_TIME) {
        const dfm *f = text_format(zone, WPI_DTFMT_SLOT_TIME, s & 0xFFFF);
        int32_t prec = 0;
        r = f != nullptr ? char_to_date_simple_with_alen(text, len, f, 15, &v, 0)
                         : wvtime_from_char_ex2(text, static_cast<int32_t>(len), 15, &v, &prec);
        round = true;
    } else {
        int32_t prec = 0;
        const uint16_t own = static_cast<uint16_t>(type->type);
        if ((s & kTsLocalZone) != 0) {
            const int32_t ps = s & ~kTsLocalZone;
            const dfm *f = text_format(zone, WPI_DTFMT_SLOT_TIMESTAMP, ps);
            r = f != nullptr ? wvtime_ltz_from_char_with_fmt(
                                   text, len, f, &v, static_cast<uint32_t>(ps), zone->client_tz)
                             : wvtime_ltz_from_char(text, static_cast<int32_t>(len), &v, ps,
                                                    zone->client_tz);
        } else if ((s & kTsDateOnly) != 0) {
            const dfm *f = text_format(zone, WPI_DTFMT_SLOT_DATE, -1);
            r = f != nullptr ? char_to_date_simple_with_alen(text, len, f, 16, &v, 0)
                             : wvtime_from_char_ex2(text, static_cast<int32_t>(len), 16, &v, &prec);
        } else {
            const dfm *f = text_format(zone, WPI_DTFMT_SLOT_TIMESTAMP, s);
            r = f != nullptr
                    ? char_to_date_simple_with_alen(text, len, f, own, &v, 0)
                    : wvtime_from_char_ex2(text, static_cast<int32_t>(len), own, &v, &prec);
        }
        round = (s & 0xFFF) <= 8;
    }
    if (read_failed(r))
        return WPI_ERR_DATE_STRING;
    return put_dt_rec(v, round, type, WPI_ERR_DATE_STRING, dst, dst_cap, src_len, written,
                      used_chars, used_bytes);
}

// Text into TIME WITH TIME ZONE or TIMESTAMP WITH TIME ZONE: no escape forms;
// a text without a zone takes the session's.
template <int S>
int32_t c2d_txt_tz(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                   const dtype_info *type, zone_info *zone, int64_t *written, int64_t *used_chars,
                   int64_t *used_bytes)
{
    char work[kNumTextMax + 1];
    const char *p;
    int64_t n;
    int32_t rc =
        local_text(src, src_len, zone, work, kNumTextMax, WPI_ERR_INVALID_CONVERT_STRING, &p, &n);
    if (rc < 0)
        return rc;
    const int32_t s = type->scale;
    const int slot = S == S_TIME_TZ ? WPI_DTFMT_SLOT_TIME_TZ : WPI_DTFMT_SLOT_TIMESTAMP_TZ;
    const dfm *f = text_format(zone, slot, s & 0xFFFF);
    wvtime v;
    const int32_t r =
        f != nullptr ? char_to_datetime_tz_simple_with_alen(p, static_cast<uint32_t>(n), f,
                                                            static_cast<uint16_t>(type->type), &v,
                                                            zone->client_tz)
                     : wvtime_from_char_with_tz2(p, static_cast<int32_t>(n), zone->client_tz, &v);
    if (read_failed(r))
        return WPI_ERR_INVALID_CONVERT_STRING;
    return put_dt_rec(v, S == S_TIME_TZ || (s & 0xFFF) <= 8, type, WPI_ERR_INVALID_CONVERT_STRING,
                      dst, dst_cap, src_len, written, used_chars, used_bytes);
}

// Text into an interval record of the column's interval type. The readers
// take a NUL-terminated text, so a NUL with text after it is refused rather
// than read as the shorter text before it.
template <int S>
int32_t c2d_txt_ivl(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                    const dtype_info *type, zone_info *zone, int64_t *written, int64_t *used_chars,
                    int64_t *used_bytes)
{
    char work[kNumTextMax + 1];
    const char *p;
    int64_t n;
    int32_t rc =
        local_text(src, src_len, zone, work, kNumTextMax, WPI_ERR_INVALID_CONVERT_STRING, &p, &n);
    if (rc < 0)
        return rc;
    char text[kNumTextMax + 1];
    memcpy(text, p, static_cast<size_t>(n));
    text[n] = '\0';
    const size_t shown = strlen(text);
    for (int64_t k = static_cast<int64_t>(shown); k < n; ++k)
        if (text[k] != '\0')
            return WPI_ERR_INVALID_CONVERT_STRING;
    uint8_t rec[24];
    int32_t w;
    // A null session: a refused text must not push onto an error stack that
    // every thread of the process shares.
    if constexpr (S == S_IVYM) {
        interval_ym v;
        if (wv_interval_ym_from_char(nullptr, text, &v, type->scale) != 0)
            return WPI_ERR_INVALID_CONVERT_STRING;
        wv_interval_ym_write_to_rec(&v, rec);
        w = 12;
    } else {
        interval_dt v;
        if (wv_interval_dt_from_char(nullptr, text, &v, type->scale) != 0)
            return WPI_ERR_INVALID_CONVERT_STRING;
        wv_interval_dt_write_to_rec(&v, rec);
        w = 24;
    }
    return put_rec(rec, w, dst, dst_cap, src_len, written, used_chars, used_bytes);
}

} // namespace wpi_c2d
