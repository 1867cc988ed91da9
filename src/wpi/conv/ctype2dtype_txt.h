// Application text into the server's numbers, bytes and ROWID. Text is
// outside input: every length is tested before a byte is read or written,
// and a text in UTF-16 is brought into the local code page in a work area
// of fixed size first.
#pragma once

#include <string.h>
#include <strings.h>

#include "wpi/conv/ctype2dtype_num.h"
#include "wpi/core/obj.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/nbin.h"
#include "wv/str2int.h"
#include "wv/wv_codepage.h"
#include "wv/wpi_mem_track.h"
#include "wv/wvrd.h"

namespace wpi_c2d
{

enum : int { S_BLOB = 12, S_BINARY = 17, S_VARBINARY = 18, S_ROWID = 28 };

// Local text of at most `limit` bytes: the source itself, or its UTF-16
// form converted into work (limit + 1 bytes). too_long when it does not fit.
inline int32_t local_text(const void *src, int64_t len, const zone_info *z, char *work,
                          int64_t limit, int32_t too_long, const char **p, int64_t *n)
{
    if (z->local_code != PG_UTF16) {
        if (len > limit)
            return too_long;
        *p = static_cast<const char *>(src);
        *n = len;
        return 70000;
    }
    if (len % 2 != 0)
        return too_long;
    int64_t need = 0;
    if (wv_get_utf16_to_local_byte_num(src, len, z->cnvt->local_code, &need) < 0 || need > limit)
        return too_long;
    uint64_t chars = 0;
    int64_t used = 0, made = 0;
    if (wv_Utf16ToLocal(src, len, z->cnvt->local_code, work, limit + 1, &chars, &used, &made) < 0 ||
        made > limit)
        return too_long;
    *p = work;
    *n = made;
    return 70000;
}

constexpr int64_t kNumTextMax = 1024;
constexpr int64_t kBinTextMax = 65534;

inline bool ieq(const char *p, int64_t n, const char *w)
{
    return static_cast<int64_t>(strlen(w)) == n && strncasecmp(p, w, static_cast<size_t>(n)) == 0;
}

// Text into a number slot S.
template <int S>
int32_t c2d_txt_num(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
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
    uint8_t rec[XDEC_REC_MAX_LEN];
    uint8_t *out = static_cast<uint8_t *>(dst);
    int64_t w = slot_width(S);
    if (S != S_DEC && dst_cap < w)
        return WPI_ERR_BUFFER_LEN;
    char dc = zone->num_chars[0];
    if constexpr (S == S_DEC) {
        uint8_t prec, scale;
        dec_prec_scale(type, &prec, &scale);
        xdec x;
        if (n == 0 ||
            xdec_from_char_with_len_prec2(p, static_cast<uint32_t>(n), prec, scale, dc, &x) < 0)
            return WPI_ERR_INVALID_CONVERT_STRING;
        if (dec_put(x, rec, &w) < 0)
            return WPI_ERR_INVALID_CONVERT_STRING;
        if (w > dst_cap)
            return WPI_ERR_BUFFER_LEN;
        memcpy(out, rec, static_cast<size_t>(w));
    } else if constexpr (S == S_REAL || S == S_DOUBLE) {
        double d;
        if (ieq(p, n, "NAN")) {
            d = NAN;
        } else if (ieq(p, n, "INF")) {
            d = HUGE_VAL;
        } else if (ieq(p, n, "-INF")) {
            d = -HUGE_VAL;
        } else {
            int32_t r =
                n == 0 ? -1 : wv_double_from_char_with_nls(p, static_cast<uint32_t>(n), &d, 1, dc);
            if (r < 0 || r == STR2INT_EMPTY)
                return WPI_ERR_INVALID_CONVERT_STRING;
        }
        rc = double_to_slot<S>(d, false, type, out, &w);
        if (rc < 0)
            return rc;
    } else {
        int64_t v;
        int32_t r = str2int64_with_blank(p, static_cast<uint32_t>(n), dc, &v);
        if (r < 0 || r == STR2INT_EMPTY)
            return WPI_ERR_INVALID_CONVERT_STRING;
        rc = int_to_slot<S>(v, out);
        if (rc < 0)
            return rc;
    }
    *written = w;
    *used_chars = src_len;
    *used_bytes = src_len;
    return 70000;
}

// Hexadecimal text into BLOB, limited by the capacity.
inline int32_t c2d_txt_blob(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                            const dtype_info *, zone_info *zone, int64_t *written,
                            int64_t *used_chars, int64_t *used_bytes)
{
    const char *p = static_cast<const char *>(src);
    int64_t n = src_len;
    char work[2049];
    char *heap = nullptr;
    if (zone->local_code == PG_UTF16) {
        if (src_len % 2 != 0)
            return WPI_ERR_CONVERT;
        int64_t need = 0;
        if (wv_get_utf16_to_local_byte_num(src, src_len, zone->cnvt->local_code, &need) < 0)
            return WPI_ERR_CONVERT;
        char *area = work;
        if (need > 2048) {
            // The one allocation per value: long UTF-16 text.
            heap = static_cast<char *>(di_malloc(&wpi_mem_mgmt, need + 1, __FILE__, __LINE__));
            if (heap == nullptr)
                return WPI_ERR_OUT_OF_MEMORY;
            area = heap;
        }
        uint64_t chars = 0;
        int64_t used = 0;
        int32_t r = wv_Utf16ToLocal(src, src_len, zone->cnvt->local_code, area, need + 1, &chars,
                                    &used, &n);
        if (r < 0 || n > need) {
            if (heap != nullptr)
                di_free(&wpi_mem_mgmt, heap);
            return WPI_ERR_CONVERT;
        }
        p = area;
    }
    int64_t w = 0;
    int32_t rc = wpi_char_to_binary(p, n, static_cast<uint8_t *>(dst), dst_cap, &w);
    if (heap != nullptr)
        di_free(&wpi_mem_mgmt, heap);
    if (rc != 70000)
        return WPI_ERR_CONVERT;
    *written = w;
    *used_chars = src_len;
    *used_bytes = src_len;
    return 70000;
}

// Hexadecimal text into BINARY (zero-filled to its length) or VARBINARY.
template <int S>
int32_t c2d_txt_bin(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                    const dtype_info *type, zone_info *zone, int64_t *written, int64_t *used_chars,
                    int64_t *used_bytes)
{
    char work[kBinTextMax + 1];
    const char *p;
    int64_t n;
    if (zone->local_code != PG_UTF16 && src_len > kBinTextMax)
        return WPI_ERR_STRING_TRUNCATED;
    int32_t rc = local_text(src, src_len, zone, work, kBinTextMax, WPI_ERR_CONVERT, &p, &n);
    if (rc < 0)
        return rc;
    int32_t prefix = n > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') ? 1 : 0;
    int64_t digits = n - 2 * prefix;
    int64_t count = (digits + 1) / 2;
    int64_t L = type->length < 0 ? 0 : type->length;
    if (count > L)
        return WPI_ERR_STRING_TRUNCATED;
    int64_t w = S == S_BINARY ? L : count;
    if (w > dst_cap)
        return WPI_ERR_STRING_TRUNCATED;
    // Straight into the destination, whose room was tested above.
    uint8_t *out = static_cast<uint8_t *>(dst);
    uint32_t got = 0;
    int32_t r = nbin_from_char_ex2(p, static_cast<uint32_t>(n), prefix, out, 0, &got);
    if (r < 0 || (r != 0 && r != STR2INT_EMPTY))
        return WPI_ERR_CONVERT;
    if (w > got)
        memset(out + got, 0, static_cast<size_t>(w - got));
    *written = w;
    *used_chars = src_len;
    *used_bytes = src_len;
    return 70000;
}

// ROWID text: exactly 18 characters.
inline int32_t c2d_txt_rowid(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                             const dtype_info *, zone_info *zone, int64_t *written,
                             int64_t *used_chars, int64_t *used_bytes)
{
    char work[kNumTextMax + 1];
    const char *p;
    int64_t n;
    int32_t rc =
        local_text(src, src_len, zone, work, kNumTextMax, WPI_ERR_INVALID_CONVERT_STRING, &p, &n);
    if (rc < 0)
        return rc;
    if (n != WVRD_TEXT_LEN)
        return WPI_ERR_INVALID_CONVERT_STRING;
    uint8_t bin[WVRD_BIN_LEN];
    if (wvrd_base64_to_wvrd_bin(p, static_cast<uint32_t>(n), bin, 0) < 0)
        return WPI_ERR_INVALID_CONVERT_STRING;
    int64_t w = WVRD_BIN_LEN;
    if (zone->msg_version < 9) {
        int64_t id;
        if (wvrd_bin_to_old_rowid(static_cast<uint16_t>(zone->epno_bits),
                                  static_cast<uint16_t>(zone->real_bits),
                                  static_cast<uint32_t>(zone->max_hpno),
                                  static_cast<uint16_t>(zone->max_epno), bin, &id) < 0)
            return WPI_ERR_ROWID_VERSION;
        w = 8;
        memcpy(bin, &id, 8);
    }
    if (w > dst_cap)
        return WPI_ERR_BUFFER_LEN;
    memcpy(dst, bin, static_cast<size_t>(w));
    *written = w;
    *used_chars = src_len;
    *used_bytes = src_len;
    return 70000;
}

} // namespace wpi_c2d

namespace wpi_c2d
{

// The bytes of the whole characters of a UTF-8 text, by the same lead-byte
// rule as wpi_cacl_chars: a byte 0xC0-0xDF leads two bytes, 0xE0-0xEF three,
// 0xF0-0xF7 four, any other byte stands alone; a character that runs past the
// end is left out. Form 0 walks the characters, 1 uses 16-byte vectors, 2
// 64-byte ones (when the processor has them; else form 1); the default is
// the widest the processor has, chosen at first use.
int64_t utf8_whole_bytes_form(const char *text, int64_t n, int form);
int64_t utf8_whole_bytes(const char *text, int64_t n);

// Text into CHAR (slots 0, 1), VARCHAR (2) or TEXT (19): converted from the
// application's code page straight into the destination, then fitted to
// the column. TEXT goes in pieces when the destination is the smaller.
template <int S>
int32_t c2d_txt_chr(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                    const dtype_info *type, zone_info *zone, int64_t *written, int64_t *used_chars,
                    int64_t *used_bytes)
{
    constexpr bool is_text = S == 19;
    const char *in = static_cast<const char *>(src);
    char *out = static_cast<char *>(dst);
    int64_t cap = dst_cap < 0 ? 0 : dst_cap;
    const wpi_cnvt_info *cv = zone->cnvt;
    int64_t n = 0;
    uint64_t chars = 0;
    int64_t consumed = src_len;
    bool piece = false;
    bool utf16 = zone->local_code == PG_UTF16;
    int32_t r = 0;
    if (utf16) {
        int64_t su = 0;
        r = wv_Utf16ToLocal(src, src_len, cv->svr_code, out, cap, &chars, &su, &n);
        if (r < 0)
            return WPI_ERR_CONVERT;
        if (r == 101 || su < src_len)
            return WPI_ERR_STRING_TRUNCATED;
    } else if (cv->send_mode == 1 || cv->send_mode == 2 || cv->send_mode == 3) {
        int64_t su = 0;
        if (cv->send_mode == 1)
            r = wv_UtfToLocal_ex(in, src_len, cv->svr_code, out, cap, &chars, &su, &n);
        else if (cv->send_mode == 2)
            r = wv_LocalToUtf_ex(in, src_len, cv->local_code, out, cap, &chars, &su, &n);
        else if (is_text || zone->chr_trunc == 1)
            r = wv_GbkToGb18030_ex(in, src_len, out, cap, &chars, &su, &n);
        else
            r = wv_GbkToGb18030(in, src_len, out, cap, &chars, &su, &n);
        if (r < 0)
            return WPI_ERR_CONVERT;
        if (r == 101) {
            if (!is_text)
                return WPI_ERR_STRING_TRUNCATED;
            piece = true;
            consumed = su;
        }
    } else {
        n = src_len;
        if (is_text || zone->chr_trunc == 1) {
            if (cv->local_code == PG_UTF8) {
                n = utf8_whole_bytes(in, src_len);
            } else {
                int64_t whole = 0, c = 0;
                wpi_cacl_chars(in, src_len, cv->local_code, &c, &whole);
                n = whole;
            }
        }
        if (n > cap) {
            if (!is_text)
                return WPI_ERR_STRING_TRUNCATED;
            // The piece may end inside a character: the next call carries on
            // from the byte after it.
            n = cap;
            piece = true;
            consumed = cap;
            chars = static_cast<uint64_t>(cap);
        }
        if (n > 0)
            memcpy(out, in, static_cast<size_t>(n));
    }
    int64_t L = type->length < 0 ? 0 : type->length;
    if (is_text && utf16)
        L = INT32_MAX;
    if (!is_text || utf16) {
        // A CHAR of declared length 0 takes the text as it is.
        bool char_slot = S == 0 || S == 1;
        if (!(char_slot && L == 0) && n > L) {
            bool blanks = zone->space_trunc == 1;
            for (int64_t i = L; blanks && i < n; ++i)
                blanks = out[i] == ' ';
            if (!blanks)
                return WPI_ERR_STRING_TRUNCATED;
            n = L;
        }
        if (char_slot && n < L) {
            if (L > cap)
                return WPI_ERR_STRING_TRUNCATED;
            memset(out + n, ' ', static_cast<size_t>(L - n));
            n = L;
        }
    }
    *written = n;
    if (piece) {
        *used_chars = static_cast<int64_t>(chars);
        *used_bytes = consumed;
        return 70002;
    }
    *used_chars = utf16 ? static_cast<int64_t>(chars) : src_len;
    *used_bytes = src_len;
    return 70000;
}

} // namespace wpi_c2d

namespace wpi_c2d
{

// Bytes into BINARY (zero-filled to its length), VARBINARY or a BLOB that
// holds no object; every target honours the capacity.
template <int S>
int32_t c2d_bin_bin(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                    const dtype_info *type, zone_info *zone, int64_t *written, int64_t *used_chars,
                    int64_t *used_bytes)
{
    (void)zone;
    int64_t w = src_len;
    if constexpr (S == S_BLOB) {
        // A BLOB holding an object takes only tagged object data of its type.
        if ((type->scale & 0xFFFF) == 5)
            return wpi_cbin2dblob_obj(src, src_len, dst, dst_cap, type, zone, written, used_chars,
                                      used_bytes);
    } else {
        int64_t L = type->length < 0 ? 0 : type->length;
        if (src_len > L)
            return WPI_ERR_STRING_TRUNCATED;
        if (S == S_BINARY)
            w = L;
    }
    if (w > dst_cap)
        return WPI_ERR_STRING_TRUNCATED;
    uint8_t *out = static_cast<uint8_t *>(dst);
    if (src_len > 0)
        memcpy(out, src, static_cast<size_t>(src_len));
    if (w > src_len)
        memset(out + src_len, 0, static_cast<size_t>(w - src_len));
    *written = w;
    *used_chars = src_len;
    *used_bytes = src_len;
    return 70000;
}

// An old 64-bit row id (an integer C type) or the 12-byte binary into ROWID.
template <int C>
int32_t c2d_rowid(const void *src, int64_t src_len, void *dst, int64_t dst_cap, const dtype_info *,
                  zone_info *zone, int64_t *written, int64_t *used_chars, int64_t *used_bytes)
{
    uint8_t bin[WVRD_BIN_LEN];
    int64_t w;
    int64_t used = src_len;
    if constexpr (C == WSQL_C_BINARY) {
        if (src_len != WVRD_BIN_LEN)
            return WPI_ERR_INVALID_CONVERT_STRING;
        used = WVRD_BIN_LEN;
        memcpy(bin, src, WVRD_BIN_LEN);
        w = WVRD_BIN_LEN;
        if (zone->msg_version < 9) {
            int64_t id;
            if (wvrd_bin_to_old_rowid(static_cast<uint16_t>(zone->epno_bits),
                                      static_cast<uint16_t>(zone->real_bits),
                                      static_cast<uint32_t>(zone->max_hpno),
                                      static_cast<uint16_t>(zone->max_epno), bin, &id) < 0)
                return WPI_ERR_ROWID_VERSION;
            memcpy(bin, &id, 8);
            w = 8;
        }
    } else {
        int64_t id = static_cast<int64_t>(read_int<C>(src));
        if (zone->msg_version > 8) {
            if (wvrd_bin_from_old_rowid(static_cast<uint16_t>(zone->epno_bits),
                                        static_cast<uint16_t>(zone->real_bits),
                                        static_cast<uint32_t>(zone->max_hpno),
                                        static_cast<uint16_t>(zone->max_epno), id, bin) < 0)
                return WPI_ERR_OUT_OF_RANGE;
            w = WVRD_BIN_LEN;
        } else {
            memcpy(bin, &id, 8);
            w = 8;
        }
    }
    if (w > dst_cap)
        return WPI_ERR_BUFFER_LEN;
    memcpy(dst, bin, static_cast<size_t>(w));
    *written = w;
    *used_chars = used;
    *used_bytes = used;
    return 70000;
}

} // namespace wpi_c2d

#include <stdio.h>

#include "wpi/core/diag.h"
#include "wpi/core/lob_hndl.h"
#include "wv/utl_bfile.h"

namespace wpi_c2d
{

// A BFILE name as text, "directory:file": converted as for a VARCHAR of
// 512 bytes, then checked; an empty directory or file name is NULL.
inline int32_t c2d_txt_bfile(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                             const dtype_info *, zone_info *zone, int64_t *written,
                             int64_t *used_chars, int64_t *used_bytes)
{
    char work[512];
    const dtype_info vc{2, 512, 0, nullptr, 0};
    int64_t n = 0, uc = 0, ub = 0;
    if (c2d_txt_chr<2>(src, src_len, work, sizeof work, &vc, zone, &n, &uc, &ub) != 70000)
        return WPI_ERR_INVALID_CONVERT_STRING;
    uint32_t len = static_cast<uint32_t>(n);
    int32_t empty = 0;
    int32_t ok = utl_is_valid_bfile_str(work, &len, &empty);
    if (ok != 1)
        return WPI_ERR_INVALID_CONVERT_STRING;
    if (empty == 1)
        return 70001;
    if (static_cast<int64_t>(len) > dst_cap)
        return WPI_ERR_STRING_TRUNCATED;
    memcpy(dst, work, len);
    *written = len;
    *used_chars = src_len;
    *used_bytes = src_len;
    return 70000;
}

// A BFILE handle (the source holds its pointer) as the server takes a BFILE:
// "directory:file:" and the handle's id right-aligned in ten characters. The
// pointer comes from the application, so its tag is checked before a field
// is read.
inline int32_t c2d_bfile_hndl(const void *src, int64_t, void *dst, int64_t dst_cap,
                              const dtype_info *, zone_info *, int64_t *written,
                              int64_t *used_chars, int64_t *used_bytes)
{
    if (src == nullptr)
        return WPI_ERR_BUFFER_LEN;
    void *h;
    memcpy(&h, src, sizeof h);
    if (h == nullptr || hhead_magic_valid(h, WPI_HANDLE_BFILE) == 0)
        return WPI_ERR_INVALID_DATA_BUFFER;
    const wpi_bfile *b = static_cast<const wpi_bfile *>(h);
    const size_t dl = strnlen(b->dir, WPI_BFILE_DIR_SIZE - 1);
    const size_t fl = strnlen(b->name, WPI_BFILE_NAME_SIZE - 1);
    if (dl == 0 || fl == 0)
        return 70001;
    const int64_t total = static_cast<int64_t>(dl + fl) + 12;
    if (total > dst_cap)
        return WPI_ERR_STRING_TRUNCATED;
    char *o = static_cast<char *>(dst);
    memcpy(o, b->dir, dl);
    o[dl] = ':';
    memcpy(o + dl + 1, b->name, fl);
    o[dl + 1 + fl] = ':';
    char id[11];
    snprintf(id, sizeof id, "%10u", b->id);
    memcpy(o + dl + fl + 2, id, 10);
    *written = total;
    *used_chars = sizeof h;
    *used_bytes = sizeof h;
    return 70000;
}

} // namespace wpi_c2d
