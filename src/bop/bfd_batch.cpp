// Batch folds: one fold per row of a column, by storage class, and the
// merge of per-row column folds.
#include <string.h>

#include "bop/bfd_internal.h"
#include "wv/wvdt.h"
#include "wv/wvtime_cmp.h"

using namespace wv::bfd;

namespace
{

// The row loop of every member: the cell of row r is values + r * width.
template <class F>
inline void each_row(const bdta3_col *slot, uint32_t n, uint32_t *out, uint32_t null_fold,
                     size_t width, F fold)
{
    const coldata *d = slot->data;
    const uint8_t *vals = d->values;
    const uint16_t *sel = slot->row_sel;
    const bool all = slot->all_not_null != 0;
    // With no selector and every row holding a value, cells are folded back to back and no flag is
    // read.
    if (sel == nullptr && all) {
        for (uint32_t i = 0; i < n; ++i)
            out[i] = fold(vals + size_t(i) * width);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // out[i] belongs to the i-th selected row r, so out stays dense while cells are picked by
        // sel: sel {5, 2} fills out[0] from row 5 and out[1] from row 2. Only a flag of exactly 1
        // means a value; any other flag writes null_fold.
        const uint32_t r = sel != nullptr ? sel[i] : i;
        out[i] = all || d->null_flags[r] == 1 ? fold(vals + size_t(r) * width) : null_fold;
    }
}

// The case-sensitive string members: a selector naming one row throughout
// folds that row once.
template <class F>
inline void each_str_row(const bdta3_col *slot, uint32_t n, uint32_t *out, uint32_t null_fold,
                         F fold)
{
    const uint16_t *sel = slot->row_sel;
    // Only a selector of two or more entries is scanned; when all name one row, each_row folds
    // just sel[0] (n = 1) and that fold, or null_fold, is copied: sel {7, 7, 7} folds row 7 once
    // into out[0] and copies it to out[1] and out[2].
    if (sel != nullptr && n >= 2) {
        bool same = true;
        for (uint32_t i = 1; i < n && same; ++i)
            same = sel[i] == sel[0];
        if (same) {
            each_row(slot, 1, out, null_fold, sizeof(colstr), fold);
            for (uint32_t i = 1; i < n; ++i)
                out[i] = out[0];
            return;
        }
    }
    each_row(slot, n, out, null_fold, sizeof(colstr), fold);
}

const colstr &cs_of(const uint8_t *cell)
{
    return *reinterpret_cast<const colstr *>(cell);
}
const uint8_t *bytes_of(const colstr &c)
{
    return reinterpret_cast<const uint8_t *>(c.data);
}

const wvtime &tm_of(const uint8_t *cell)
{
    return *reinterpret_cast<const wvtime *>(cell);
}

uint32_t date_plain(const wvtime &t)
{
    uint32_t d = t.day;
    // Day goes in twice, at bit 17 and at the bottom, and year keeps its low three bits:
    // 2024-05-09 gives (5 << 22) | (9 << 17) | 9 = 22151177, as 2024 & 7 is 0.
    return ((uint32_t(t.year) & 7u) << 26) | (uint32_t(t.month) << 22) | (d << 17) | d;
}

uint32_t datetime_plain(const wvtime &t)
{
    uint32_t d = t.day;
    // The same formula as dt_plain in the single-value folds.
    return ((uint32_t(t.year) & 7u) << 26) | (uint32_t(t.month) << 22) | (d << 17) |
           (uint32_t(t.hour) << 12) | (uint32_t(t.minute) << 6) | (uint32_t(t.second) + d) |
           (uint32_t(t.frac_low[0]) << 29);
}

double dbl(const uint8_t *cell)
{
    double v;
    memcpy(&v, cell, 8);
    return v;
}

// The blank-padding members' source: the bytes and the implied blanks as
// one expansion, read in place. A value whose own bytes end in a blank
// folds untrimmed too, so that "a " and "a" with one implied blank (equal
// under the blank-counting compare) fold alike.
template <bool Fnv, bool Ncs> uint32_t with_blank(const colstr &c)
{
    const uint8_t *p = bytes_of(c);
    // Without implied blanks, a value whose last own byte is not a blank folds its bytes as they
    // are; one ending in a blank falls through to the expansion with t = len. Implied blanks over
    // no bytes (len 0 or no data) fold to 0.
    if (c.n_blank == 0) {
        if (c.len == 0 || p == nullptr || p[c.len - 1] != 0x20) {
            if (Fnv)
                return fnv_str<Ncs>(p, c.len);
            return Ncs ? plain_ncs_str(p, c.len) : plain_cs_str<0xFF>(p, c.len);
        }
    } else if (c.len == 0 || p == nullptr) {
        return 0;
    }
    const uint64_t t = uint64_t(c.len) + c.n_blank;
    const Padded e{p, c.len};
    if (!Fnv)
        return mix<Ncs>(e, t);
    // For FNV a two-position expansion folds as first + 256 * second (each through cf for ncs),
    // one position folds its single own byte, and longer ones carry the fold of the own bytes on
    // over n_blank more positions.
    if (t == 2)
        return Ncs ? cf(e(0)) + 256u * cf(e(1)) : uint32_t(e(0)) + 256u * uint32_t(e(1));
    if (t == 1)
        return fnv_bytes<Ncs>(p, 1);
    return fnv_loop<Ncs>(Padded{nullptr, 0}, c.n_blank, fnv_bytes<Ncs>(p, c.len));
}

uint32_t ge4(const bdta3_col *slot, uint32_t n, uint32_t *out)
{
    // The cell width is the column's step cut to 16 bits, yet each cell folds only its first four
    // bytes through le32; bfd_ge4 and bfd_int64 both come here.
    const size_t step = uint16_t(slot->data->step);
    each_row(slot, n, out, 0, step, [](const uint8_t *c) { return le32(c); });
    return 0;
}

uint32_t double_fnv_cell(const uint8_t *c)
{
    const uint64_t b = double_bits(dbl(c));
    return fnv_image(reinterpret_cast<const uint8_t *>(&b), 8);
}

} // namespace

#define WV_MEMBER(name)                                                                            \
    WV_EXPORT int32_t name(sess_ctx *, const bdta3_col *slot, uint32_t n, uint32_t *out)

/* ---- Plain family ---- */

WV_MEMBER(bfd_l4)
{
    const coldata *d = slot->data;
    // Without a selector and with every row present, out is the cells copied whole as native
    // 32-bit words.
    if (slot->row_sel == nullptr) {
        if (slot->all_not_null != 0) {
            if (n != 0)
                memcpy(out, d->values, size_t(n) * 4);
            return 0;
        }
        // One pass, the rows without a value masked to 0: no branch a row,
        // so the loop runs in vector registers.
        // Eight rows at a time: eight flags of 1 read as one word copy their
        // cells whole; a block with a row without a value goes row by row.
        const uint8_t *flags = d->null_flags;
        const uint8_t *vals = d->values;
        uint32_t i = 0;
        // n = 19 runs blocks at rows 0 and 8 and leaves rows 16..18 to the tail loop. The flag
        // word reads 0x0101010101010101 in either byte order, so the test needs no swap; a block
        // whose flags differ is still copied, then its rows without flag 1 are zeroed.
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            memcpy(&w, flags + i, 8);
            memcpy(out + i, vals + size_t(i) * 4, 32);
            if (w != 0x0101010101010101ull) {
                for (uint32_t j = i; j < i + 8; ++j)
                    if (flags[j] != 1)
                        out[j] = 0;
            }
        }
        for (; i < n; ++i) {
            uint32_t v;
            memcpy(&v, vals + size_t(i) * 4, 4);
            out[i] = flags[i] == 1 ? v : 0;
        }
        return 0;
    }
    // With a selector the rows go through each_row, 0 standing for a row without a value.
    each_row(slot, n, out, 0, 4, [](const uint8_t *c) { return le32(c); });
    return 0;
}
WV_MEMBER(bfd_ge4)
{
    return int32_t(ge4(slot, n, out));
}
WV_MEMBER(bfd_int64)
{
    return int32_t(ge4(slot, n, out));
}
WV_MEMBER(bfd_double)
{
    each_row(slot, n, out, 0, 8, [](const uint8_t *c) {
        const uint64_t b = double_bits(dbl(c));
        return uint32_t(b) + uint32_t(b >> 32);
    });
    return 0;
}
WV_MEMBER(bfd_double_lpq)
{
    each_row(slot, n, out, 0, 8, [](const uint8_t *c) {
        const uint64_t b = double_bits(dbl(c));
        // Bits 16..31 plus the high half: b = 0x0000000100020003 gives 0x0002 + 1 = 3.
        return uint32_t(b >> 16 & 0xFFFFu) + uint32_t(b >> 32);
    });
    return 0;
}
WV_MEMBER(bfd_float)
{
    each_row(slot, n, out, 0, 4, [](const uint8_t *c) {
        float f;
        memcpy(&f, c, 4);
        return float_bits(f);
    });
    return 0;
}
WV_MEMBER(bfd_dec)
{
    // Byte 6 of the cell is the length and the stored form starts at byte 7; dec_fold skips the
    // form's first byte and holds the length at 21.
    each_row(slot, n, out, 0, sizeof(xdec), [](const uint8_t *c) { return dec_fold(c + 7, c[6]); });
    return 0;
}
WV_MEMBER(bfd_date)
{
    each_row(slot, n, out, 0, sizeof(wvtime),
             [](const uint8_t *c) { return date_plain(tm_of(c)); });
    return 0;
}
WV_MEMBER(bfd_time)
{
    each_row(slot, n, out, 0, sizeof(wvtime), [](const uint8_t *c) { return le32(c + 4); });
    return 0;
}
WV_MEMBER(bfd_datetime)
{
    each_row(slot, n, out, 0, sizeof(wvtime),
             [](const uint8_t *c) { return datetime_plain(tm_of(c)); });
    return 0;
}
WV_MEMBER(bfd_time_with_tz)
{
    each_row(slot, n, out, 0, sizeof(wvtime),
             [](const uint8_t *c) { return wvtime_time_tz_get_hash_fold(&tm_of(c)); });
    return 0;
}
WV_MEMBER(bfd_datetime_with_tz)
{
    each_row(slot, n, out, 0, sizeof(wvtime),
             [](const uint8_t *c) { return wvtime_datetime_tz_get_hash_fold(&tm_of(c)); });
    return 0;
}
WV_MEMBER(bfd_ivym)
{
    each_row(slot, n, out, 0, sizeof(interval_ym),
             [](const uint8_t *c) { return (le32(c) << 4) | le32(c + 4); });
    return 0;
}
WV_MEMBER(bfd_ivdt)
{
    each_row(slot, n, out, 0, sizeof(interval_dt), [](const uint8_t *c) {
        return (le32(c) << 18) | (le32(c + 4) << 12) | (le32(c + 8) << 6) | le32(c + 12);
    });
    return 0;
}
WV_MEMBER(bfd_rowid)
{
    // A rowid cell is 16 bytes with p1 at 0, p2 at 4 and the 64-bit row at 8, as bfd_rowid_fnv1a
    // reads it; this folds le32 of the row's first four bytes.
    each_row(slot, n, out, 0, 16, [](const uint8_t *c) { return le32(c + 8); });
    return 0;
}
WV_MEMBER(bfd_char1)
{
    each_row(slot, n, out, 0, sizeof(colstr), [](const uint8_t *c) {
        const colstr &s = cs_of(c);
        // An empty value or one without data folds to 32, the byte of a blank; any other folds to
        // its first byte.
        return s.len == 0 || s.data == nullptr ? 32u : uint32_t(bytes_of(s)[0]);
    });
    return 0;
}
WV_MEMBER(bfd_varlen_cs)
{
    each_str_row(slot, n, out, 0, [](const uint8_t *c) {
        const colstr &s = cs_of(c);
        return plain_cs_str<0xFF>(bytes_of(s), s.len);
    });
    return 0;
}
WV_MEMBER(bfd_get_binary_fold_in_sqlserver_mode)
{
    each_str_row(slot, n, out, 0, [](const uint8_t *c) {
        const colstr &s = cs_of(c);
        return plain_cs_str<0xDF>(bytes_of(s), s.len);
    });
    return 0;
}
WV_MEMBER(bfd_varlen_ncs)
{
    // The ncs members call each_row directly, so a selector repeating one row folds that row each
    // time.
    each_row(slot, n, out, 0, sizeof(colstr), [](const uint8_t *c) {
        const colstr &s = cs_of(c);
        return plain_ncs_str(bytes_of(s), s.len);
    });
    return 0;
}
WV_MEMBER(bfd_varlen_with_blank_cs)
{
    // The blank-padding members write HC_FNV_NULL_FOLD for a row without a value, in this family
    // too.
    each_str_row(slot, n, out, HC_FNV_NULL_FOLD,
                 [](const uint8_t *c) { return with_blank<false, false>(cs_of(c)); });
    return 0;
}
WV_MEMBER(bfd_varlen_with_blank_ncs)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, sizeof(colstr),
             [](const uint8_t *c) { return with_blank<false, true>(cs_of(c)); });
    return 0;
}
WV_MEMBER(bfd_varlen_cs_with_blank_fnv1a)
{
    each_str_row(slot, n, out, HC_FNV_NULL_FOLD,
                 [](const uint8_t *c) { return with_blank<true, false>(cs_of(c)); });
    return 0;
}
WV_MEMBER(bfd_varlen_ncs_with_blank_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, sizeof(colstr),
             [](const uint8_t *c) { return with_blank<true, true>(cs_of(c)); });
    return 0;
}

/* ---- FNV-1a family ---- */

WV_MEMBER(bfd_l4_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, 4, [](const uint8_t *c) { return fnv_fixed<4>(c); });
    return 0;
}
WV_MEMBER(bfd_ge4_fnv1a)
{
    // Any step other than 4 goes to bfd_double_fnv1a, which reads cells 8 bytes wide and folds
    // them through double_bits.
    if (slot->data->step != 4)
        return bfd_double_fnv1a(nullptr, slot, n, out);
    return bfd_l4_fnv1a(nullptr, slot, n, out);
}
WV_MEMBER(bfd_float_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, 4, [](const uint8_t *c) {
        float f;
        memcpy(&f, c, 4);
        const uint32_t b = float_bits(f);
        return fnv_image(reinterpret_cast<const uint8_t *>(&b), 4);
    });
    return 0;
}
WV_MEMBER(bfd_int64_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, 8, [](const uint8_t *c) { return fnv_fixed<8>(c); });
    return 0;
}
WV_MEMBER(bfd_double_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, 8, double_fnv_cell);
    return 0;
}
WV_MEMBER(bfd_dec_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, sizeof(xdec),
             [](const uint8_t *c) { return fnv_image(c + 7, c[6] > 21 ? 21u : c[6]); });
    return 0;
}
WV_MEMBER(bfd_date_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, sizeof(wvtime),
             [](const uint8_t *c) { return fnv_image(c, 4); });
    return 0;
}
WV_MEMBER(bfd_time_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, sizeof(wvtime), [](const uint8_t *c) {
        uint8_t org[12];
        // wvtime_to_org_fmt fills a 12-byte form; time folds its bytes 4..9 and datetime, below,
        // its bytes 0..9.
        wvtime_to_org_fmt(&tm_of(c), org);
        return fnv_image(org + 4, 6);
    });
    return 0;
}
WV_MEMBER(bfd_datetime_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, sizeof(wvtime), [](const uint8_t *c) {
        uint8_t org[12];
        wvtime_to_org_fmt(&tm_of(c), org);
        return fnv_image(org, 10);
    });
    return 0;
}
WV_MEMBER(bfd_time_with_tz_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, sizeof(wvtime),
             [](const uint8_t *c) { return wvtime_time_tz_get_hash_fold_fnv1a(&tm_of(c)); });
    return 0;
}
WV_MEMBER(bfd_datetime_with_tz_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, sizeof(wvtime),
             [](const uint8_t *c) { return wvtime_datetime_tz_get_hash_fold_fnv1a(&tm_of(c)); });
    return 0;
}
WV_MEMBER(bfd_ivym_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, sizeof(interval_ym),
             [](const uint8_t *c) { return fnv_image(c, 12); });
    return 0;
}
WV_MEMBER(bfd_ivdt_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, sizeof(interval_dt),
             [](const uint8_t *c) { return fnv_image(c, 24); });
    return 0;
}
WV_MEMBER(bfd_rowid_fnv1a)
{
    each_row(slot, n, out, HC_FNV_NULL_FOLD, 16, [](const uint8_t *c) {
        uint16_t p1;
        uint32_t p2;
        uint64_t row;
        // The fields are read in native order at their cell offsets and packed by rowid_fnv_image,
        // the image hc_get_rowid_fnv1_fold also builds.
        memcpy(&p1, c, 2);
        memcpy(&p2, c + 4, 4);
        memcpy(&row, c + 8, 8);
        uint8_t img[12];
        return fnv_image(img, rowid_fnv_image(p1, p2, row, img));
    });
    return 0;
}
WV_MEMBER(bfd_varlen_cs_fnv1a)
{
    each_str_row(slot, n, out, 0, [](const uint8_t *c) {
        const colstr &s = cs_of(c);
        return fnv_str<false>(bytes_of(s), s.len);
    });
    return 0;
}
WV_MEMBER(bfd_varlen_ncs_fnv1a)
{
    each_row(slot, n, out, 0, sizeof(colstr), [](const uint8_t *c) {
        const colstr &s = cs_of(c);
        return fnv_str<true>(bytes_of(s), s.len);
    });
    return 0;
}

WV_EXPORT void bfd_makeup_folds(uint32_t **row_folds, uint16_t m, uint32_t *out, uint32_t count)
{
    // Each row's fold is multiplied by 4 and gets the next column's fold added, over the m entries
    // of row_folds[i] in order, wrapping at 32 bits: out 1 with folds {2, 3} gives 1*4 + 2 = 6,
    // then 6*4 + 3 = 27. m = 0 leaves out as it is, and swapping columns changes the result.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t f = out[i];
        for (uint16_t j = 0; j < m; ++j)
            f = f * 4u + row_folds[i][j];
        out[i] = f;
    }
}
