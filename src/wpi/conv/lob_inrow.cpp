// The in-row copy of a LOB: reads, writes and cuts. Every change is built
// in a scratch area first and copied in whole, so that a failure leaves the
// copy as it was; a result longer than the in-row area is refused rather
// than cut.
#include "wpi/conv/lob_inrow.h"

#include <string.h>

#include "wpi/conv/ctype2dtype.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wv/wpi_mem_track.h"
#include "wv/wv_codepage.h"

namespace
{

constexpr int32_t kCut = 70004;
constexpr int32_t kNoData = 100;
constexpr int64_t kWork = WPI_LOB_WORK_SIZE;
static_assert(WPI_LOB_WORK_SIZE == WPI_LOB_INROW_SIZE);

int32_t rec(wpi_lob *lob, int32_t code)
{
    wpi_diag_add_rec(&lob->diag, code, -1, -1, nullptr, lob->con->language, lob->con->local_code);
    return code < 0 ? -1 : 1;
}

int32_t svr_cp(const wpi_lob *lob)
{
    return lob->con->cnvt_info.svr_code;
}

const char *inrow(const wpi_lob *lob)
{
    return reinterpret_cast<const char *>(lob->info.inrow);
}

// Finds character position (from 1) of len bytes at src: 0 with its
// address, 100 beyond the data, or -1 after WPI_ERR_ILLEGAL_CHAR for a
// character cut at the end.
int32_t locate_in(wpi_lob *lob, const char *src, uint32_t len, int64_t position, const char **at)
{
    int32_t res = 70000;
    int32_t rc = wpi_locate_pos(src, len, position, svr_cp(lob), at, &res);
    if (rc == kNoData)
        return kNoData;
    if (rc < 0)
        return rec(lob, WPI_ERR_ILLEGAL_CHAR);
    return 0;
}

// The same in the copy.
int32_t locate(wpi_lob *lob, int64_t position, const char **at)
{
    return locate_in(lob, inrow(lob), lob->info.inrow_len, position, at);
}

// The application's data in the LOB's server form, into work (kWork
// bytes). A conversion that needs more room than the work area is
// WPI_ERR_LOB_TOO_LONG: it is tried once more in a larger area to tell that apart from a
// value that does not convert at all.
int32_t to_server(wpi_lob *lob, const void *data, int64_t len, int16_t ctype, zone_info *zone,
                  uint8_t *work, int64_t *written)
{
    int64_t used_chars = 0, used_bytes = 0;
    int32_t rc = wpi_ctype2dtype(data, len, ctype, work, kWork, &lob->dtype, zone, written,
                                 &used_chars, &used_bytes);
    if (rc == kCut || (rc >= 0 && rc != 70001 && len >= 0 && used_bytes < len))
        return rec(lob, WPI_ERR_LOB_TOO_LONG);
    if (rc == 70001) { // the value goes as NULL: nothing to write
        *written = 0;
        return 0;
    }
    if (rc >= 0)
        return 0;
    const int64_t cap = (len > kWork ? len : kWork) * 8 + 64;
    auto *big = static_cast<uint8_t *>(di_malloc(&wpi_mem_mgmt, cap, __FILE__, __LINE__));
    if (big == nullptr)
        return rec(lob, WPI_ERR_OUT_OF_MEMORY);
    int64_t w = 0;
    int32_t again = wpi_ctype2dtype(data, len, ctype, big, cap, &lob->dtype, zone, &w, &used_chars,
                                    &used_bytes);
    di_free(&wpi_mem_mgmt, big);
    return rec(lob, again >= 0 && w > kWork ? WPI_ERR_LOB_TOO_LONG : rc);
}

void set_len(wpi_lob *lob, int64_t n)
{
    lob->info.inrow_len = static_cast<uint32_t>(n);
}

} // namespace

namespace
{

// UTF-16 units into out (room bytes), at most max_units of them (0: no
// limit), a character past the basic plane (a pair of units) whole or not
// at all: handing out one half would be a lone surrogate. *short_room: a
// unit or pair the limit allowed did not fit. The bytes copied.
int64_t copy_utf16(char *out, int64_t room, const uint8_t *src, int64_t len, int64_t max_units,
                   bool *short_room, int64_t *units)
{
    auto unit = [src](int64_t at) { return static_cast<uint16_t>(src[at] | (src[at + 1] << 8)); };
    int64_t pos = 0, count = 0;
    while (pos + 2 <= len) {
        const uint16_t u = unit(pos);
        int64_t w = 2;
        if (u >= 0xD800 && u <= 0xDBFF && pos + 4 <= len && unit(pos + 2) >= 0xDC00 &&
            unit(pos + 2) <= 0xDFFF)
            w = 4;
        if (max_units > 0 && count + w / 2 > max_units)
            break;
        if (pos + w > room) {
            *short_room = true;
            break;
        }
        memcpy(out + pos, src + pos, static_cast<size_t>(w));
        pos += w;
        count += w / 2;
    }
    *units = count;
    return pos;
}

} // namespace

int32_t wpi_copy_chars_from_pos(wpi_lob *lob, int64_t position, int16_t ctype, int64_t max_chars,
                                zone_info *zone, void *buffer, int64_t size, int32_t *consumed,
                                int64_t *length, int64_t *full_length, int64_t *chars)
{
    return wpi_copy_chars_from_piece(lob, lob->info.inrow, lob->info.inrow_len, position, ctype,
                                     max_chars, zone, buffer, size, consumed, length, full_length,
                                     chars);
}

int32_t wpi_copy_chars_from_piece(wpi_lob *lob, const uint8_t *piece, uint32_t piece_len,
                                  int64_t position, int16_t ctype, int64_t max_chars,
                                  zone_info *zone, void *buffer, int64_t size, int32_t *consumed,
                                  int64_t *length, int64_t *full_length, int64_t *chars)
{
    *length = 0;
    *chars = 0;
    if (position < 1)
        return rec(lob, WPI_ERR_DESC_INDEX);
    const char *src = reinterpret_cast<const char *>(piece);
    const char *at = nullptr;
    if (int32_t rc = locate_in(lob, src, piece_len, position, &at); rc != 0)
        return rc;
    const int64_t tail = piece_len - (at - src);
    zone->stmt_id = lob->svr_sel;
    uint8_t work[kWork];
    int32_t used = 0;
    int64_t written = 0, full = 0;
    int32_t rc = wpi_dtype2ctype(&lob->dtype, reinterpret_cast<const uint8_t *>(at),
                                 static_cast<uint32_t>(tail), ctype, work, kWork, zone, 0, &used,
                                 &written, &full);
    if (rc < 0)
        return rec(lob, rc);
    *consumed = used;
    *full_length = full;
    // A tail longer than the work area delivers what fitted, as a cut.
    bool cut = rc == kCut;
    const bool utf16 = zone->local_code == PG_UTF16;
    const int32_t cp = utf16 ? PG_UTF16 : zone->local_code;
    char *out = static_cast<char *>(buffer);
    int32_t res = 70000;
    int64_t n = 0;
    if (utf16) {
        // Two terminator bytes; the characters go in the room before them.
        bool short_room = false;
        n = size >= 2 ? copy_utf16(out, size - 2, work, written, max_chars, &short_room, chars) : 0;
        if (short_room)
            res = kCut;
        if (size >= 2) {
            out[n] = out[n + 1] = 0;
        } else if (written > 0) {
            res = kCut;
        }
    } else {
        n = wpi_strcpy_n_chars(out, size, reinterpret_cast<const char *>(work), written, max_chars,
                               cp, 1, &res, nullptr, chars);
        if (size <= 0 && written > 0)
            res = kCut;
    }
    *length = n;
    cut = cut || res != 70000;
    return cut ? rec(lob, kCut) : 0;
}

int32_t wpi_copy_bytes_from_pos(wpi_lob *lob, int64_t position, int16_t ctype, int64_t limit,
                                zone_info *zone, void *buffer, int64_t size, int32_t *consumed,
                                int64_t *length, int64_t *full_length, int64_t *copied)
{
    return wpi_copy_bytes_from_piece(lob, lob->info.inrow, lob->info.inrow_len, position, ctype,
                                     limit, zone, buffer, size, consumed, length, full_length,
                                     copied);
}

int32_t wpi_copy_bytes_from_piece(wpi_lob *lob, const uint8_t *piece, uint32_t piece_len,
                                  int64_t position, int16_t ctype, int64_t limit, zone_info *zone,
                                  void *buffer, int64_t size, int32_t *consumed, int64_t *length,
                                  int64_t *full_length, int64_t *copied)
{
    *length = *copied = 0;
    if (position < 1)
        return rec(lob, WPI_ERR_DESC_INDEX);
    if (position > piece_len)
        return kNoData;
    zone->stmt_id = lob->svr_sel;
    uint8_t work[kWork];
    int32_t used = 0;
    int64_t written = 0, full = 0;
    int32_t rc = wpi_dtype2ctype(&lob->dtype, piece + position - 1,
                                 static_cast<uint32_t>(piece_len - (position - 1)), ctype, work,
                                 kWork, zone, 0, &used, &written, &full);
    if (rc < 0)
        return rec(lob, rc);
    *consumed = used;
    *full_length = full;
    int32_t res = 70000;
    const int64_t n = wpi_strcpy_n(static_cast<char *>(buffer), size,
                                   reinterpret_cast<const char *>(work), written, limit, 0, &res);
    *length = *copied = n;
    return rc == kCut || res != 70000 ? rec(lob, kCut) : 0;
}

int32_t wpi_set_chars_from_pos(wpi_lob *lob, int64_t position, int16_t ctype, zone_info *zone,
                               const void *data, int64_t data_length, int64_t *full_length)
{
    if (position < 1)
        return rec(lob, WPI_ERR_DESC_INDEX);
    const char *at = nullptr;
    if (int32_t rc = locate(lob, position, &at); rc != 0)
        return rc;
    const int64_t before = at - inrow(lob);
    const int64_t tail = lob->info.inrow_len - before;
    zone->stmt_id = lob->svr_sel;
    uint8_t work[kWork];
    int64_t w = 0;
    if (to_server(lob, data, data_length, ctype, zone, work, &w) < 0)
        return -1;
    const int32_t cp = svr_cp(lob);
    int64_t new_chars = 0, tail_chars = 0;
    wpi_cacl_chars(reinterpret_cast<const char *>(work), w, cp, &new_chars, nullptr);
    wpi_cacl_chars(at, tail, cp, &tail_chars, nullptr);
    // Fewer new characters than the tail holds: the ones after the
    // overwritten characters stay behind the new bytes.
    const char *rest = at + tail;
    if (new_chars < tail_chars) {
        int32_t res = 70000;
        if (wpi_locate_pos(at, tail, new_chars + 1, cp, &rest, &res) != 0)
            return rec(lob, WPI_ERR_ILLEGAL_CHAR);
    }
    const int64_t rest_len = inrow(lob) + lob->info.inrow_len - rest;
    const int64_t n = before + w + rest_len;
    if (n > WPI_LOB_INROW_SIZE)
        return rec(lob, WPI_ERR_LOB_TOO_LONG);
    uint8_t out[kWork];
    memcpy(out, inrow(lob), static_cast<size_t>(before));
    memcpy(out + before, work, static_cast<size_t>(w));
    memcpy(out + before + w, rest, static_cast<size_t>(rest_len));
    memcpy(lob->info.inrow, out, static_cast<size_t>(n));
    set_len(lob, n);
    *full_length = n;
    return 0;
}

int32_t wpi_set_bytes_from_pos(wpi_lob *lob, int64_t position, int16_t ctype, zone_info *zone,
                               const void *data, int64_t data_length, int64_t *full_length)
{
    // Writing right at the end appends; further on would leave a hole.
    if (position < 1 || position > static_cast<int64_t>(lob->info.inrow_len) + 1)
        return rec(lob, WPI_ERR_DESC_INDEX);
    zone->stmt_id = lob->svr_sel;
    uint8_t work[kWork];
    int64_t w = 0;
    if (to_server(lob, data, data_length, ctype, zone, work, &w) < 0)
        return -1;
    const int64_t end = position - 1 + w;
    if (end > WPI_LOB_INROW_SIZE)
        return rec(lob, WPI_ERR_LOB_TOO_LONG);
    memcpy(lob->info.inrow + position - 1, work, static_cast<size_t>(w));
    const int64_t n = end > lob->info.inrow_len ? end : lob->info.inrow_len;
    set_len(lob, n);
    *full_length = n;
    return 0;
}

int32_t wpi_trunc_lob_to_pos(wpi_lob *lob, int64_t length)
{
    if (length < 0)
        return rec(lob, WPI_ERR_DESC_INDEX);
    if (lob->dtype.type != 19) {
        if (length > lob->info.inrow_len)
            return rec(lob, WPI_ERR_DESC_INDEX);
        set_len(lob, length);
        return 0;
    }
    const char *at = nullptr;
    int32_t res = 70000;
    int32_t rc =
        wpi_locate_pos(inrow(lob), lob->info.inrow_len, length + 1, svr_cp(lob), &at, &res);
    if (rc == kNoData)
        return rec(lob, WPI_ERR_DESC_INDEX);
    if (rc < 0)
        return rec(lob, WPI_ERR_ILLEGAL_CHAR);
    set_len(lob, at - inrow(lob));
    return 0;
}
