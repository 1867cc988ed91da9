// The fold algorithms and the single-value folds of both families.
#include <math.h>
#include <string.h>

#include "bop/bfd_internal.h"
#include "wv/wvtime_cmp.h"

using namespace wv::bfd;

namespace wv::bfd
{

uint32_t dec_fold(const uint8_t *stored, uint32_t len)
{
    // The exponent byte stays out, so 1 and 100 fold alike; a length past
    // the stored form's 21 bytes is held there (the cell's array ends).
    if (len > 21)
        len = 21;
    uint32_t sum = 0;
    // Sums le32 of 4-byte words taken from byte 1 on, wrapping modulo 2^32; a short last word is
    // zero-padded in w. With len 7 the words are bytes 1..4, then bytes 5..6 followed by two
    // zeros; len 0 or 1 sums nothing and gives 0.
    for (uint32_t i = 1; i < len; i += 4) {
        uint8_t w[4] = {0, 0, 0, 0};
        memcpy(w, stored + i, len - i < 4 ? len - i : 4);
        sum += le32(w);
    }
    return sum;
}

// Packs a rowid into 12 bytes, most significant byte first: p1 in two, p2 in four and only the low
// 48 bits of row in six, so rows differing only above bit 47 give one image. Returns the length
// written; the single and the batch rowid FNV folds both build their image here.
uint32_t rowid_fnv_image(uint16_t p1, uint32_t p2, uint64_t row, uint8_t img[12])
{
    img[0] = uint8_t(p1 >> 8);
    img[1] = uint8_t(p1);
    for (int i = 0; i < 4; ++i)
        img[2 + i] = uint8_t(p2 >> (24 - 8 * i));
    for (int i = 0; i < 6; ++i)
        img[6 + i] = uint8_t(row >> (40 - 8 * i));
    return 12;
}

} // namespace wv::bfd

namespace
{

bool is_null(const dop_data *v)
{
    return DOP_IS_NULL(v->flag);
}

uint32_t fnv_u(const void *img, uint32_t m)
{
    return fnv_image(static_cast<const uint8_t *>(img), m);
}

// ORs the fields in at fixed shifts: the low three bits of year at 26, month at 22, day at 17,
// hour at 12, minute at 6, second plus day at the bottom, and the first fraction byte from bit 29,
// of which only the low three bits survive. datetime_plain in the batch folds uses the same
// formula, so a datetime folds alike alone and in a batch.
uint32_t dt_plain(const wvtime &t)
{
    uint32_t y = uint32_t(t.year) & 7u, d = t.day;
    return (y << 26) | (uint32_t(t.month) << 22) | (d << 17) | (uint32_t(t.hour) << 12) |
           (uint32_t(t.minute) << 6) | (uint32_t(t.second) + d) | (uint32_t(t.frac_low[0]) << 29);
}

// The two 32-bit halves of double_bits added with wrap, the same sum bfd_double makes per row.
uint32_t double_plain(double v)
{
    const uint64_t b = double_bits(v);
    return uint32_t(b) + uint32_t(b >> 32);
}

} // namespace

/* ---- Byte workers ---- */

WV_EXPORT uint32_t hc_get_varlen_fold_cs_low(const void *p, uint32_t n)
{
    // Byte workers over a raw buffer and length; the template flag picks the cs (false) or the ncs
    // (true) form of each helper.
    return mix<false>(Bytes{static_cast<const uint8_t *>(p)}, n);
}
WV_EXPORT uint32_t hc_get_varlen_fold_ncs_low(const void *p, uint32_t n)
{
    return mix<true>(Bytes{static_cast<const uint8_t *>(p)}, n);
}
WV_EXPORT uint32_t bfd_varlen_low_cs_max(const void *p, uint32_t n)
{
    return sampled<false>(Bytes{static_cast<const uint8_t *>(p)}, n);
}
WV_EXPORT uint32_t bfd_varlen_low_ncs_max(const void *p, uint32_t n)
{
    return sampled<true>(Bytes{static_cast<const uint8_t *>(p)}, n);
}
WV_EXPORT uint32_t bfd_varlen_low_cs_for_wvhash2(const void *p, uint32_t n)
{
    return fnv_str<false>(static_cast<const uint8_t *>(p), n);
}
WV_EXPORT uint32_t bfd_varlen_low_ncs_for_wvhash2(const void *p, uint32_t n)
{
    return fnv_str<true>(static_cast<const uint8_t *>(p), n);
}
WV_EXPORT uint32_t hc_get_varlen_cs_fold_fnv1a_low(const void *p, uint32_t n)
{
    // The same rules; a null pointer with bytes is the caller's fault and
    // folds like an empty value rather than being followed.
    return fnv_str<false>(static_cast<const uint8_t *>(p), n);
}
// The int's bytes in native order, the same bytes hc_get_int_fnv1_fold reads in place, so both
// give one fold for one value.
WV_EXPORT uint32_t hc_get_int_fnv1_fold_low(int32_t v)
{
    uint8_t b[4];
    memcpy(b, &v, 4);
    return fnv_fixed<4>(b);
}
WV_EXPORT uint32_t hc_get_int64_fnv1_fold_low(int64_t v)
{
    uint8_t b[8];
    memcpy(b, &v, 8);
    return fnv_fixed<8>(b);
}
WV_EXPORT uint32_t bfd_calc_dec_fold_single(const xdec *d)
{
    return dec_fold(d->value, d->len);
}
WV_EXPORT uint32_t bfd_calc_rowid_fold_single(const wvrd *r)
{
    return uint32_t(uint64_t(r->row));
}

/* ---- Single-value folds, plain family ---- */

#define WV_FOLD(name) WV_EXPORT uint32_t name(sess_ctx *, const dop_data *v, int32_t *error)
// *error is cleared on every path; in this family a null folds to 0, the same as any value whose
// own fold is 0.
#define WV_PLAIN(expr)                                                                             \
    *error = 0;                                                                                    \
    return is_null(v) ? 0u : (expr)

WV_FOLD(hc_get_l4_fold)
{
    WV_PLAIN(uint32_t(v->i4.v));
}
WV_FOLD(hc_get_int_fold)
{
    WV_PLAIN(uint32_t(v->i4.v));
}
WV_FOLD(hc_get_int64_fold)
{
    WV_PLAIN(uint32_t(uint64_t(v->i8.v)));
}
WV_FOLD(hc_get_double_fold)
{
    WV_PLAIN(double_plain(v->f8.v));
}
WV_FOLD(hc_get_dec_fold)
{
    WV_PLAIN(bfd_calc_dec_fold_single(&v->dec.v));
}
WV_FOLD(hc_get_datetime_fold)
{
    WV_PLAIN(dt_plain(v->time.v));
}
WV_FOLD(hc_get_time_fold)
{
    // Hour, minute and second in successive bytes and the first fraction byte in the top one:
    // 12:34:56 with a zero fraction byte gives 12 + 34*256 + 56*65536 = 3678732.
    WV_PLAIN(uint32_t(v->time.v.hour) + 256u * v->time.v.minute + 65536u * v->time.v.second +
             (uint32_t(v->time.v.frac_low[0]) << 24));
}
WV_FOLD(hc_get_time_with_tz_fold)
{
    WV_PLAIN(wvtime_time_tz_get_hash_fold(&v->time.v));
}
WV_FOLD(hc_get_datetime_with_tz_fold)
{
    WV_PLAIN(wvtime_datetime_tz_get_hash_fold(&v->time.v));
}
WV_FOLD(hc_get_ivym_fold)
{
    // Months fill the low four bits under years: 2 years 3 months gives 32 | 3 = 35.
    WV_PLAIN((uint32_t(v->ym.v.years) << 4) | uint32_t(v->ym.v.months));
}
WV_FOLD(hc_get_ivdt_fold)
{
    // Days from bit 18, hours from 12, minutes from 6, seconds lowest: 1 day 2:03:04 gives 262144
    // + 8192 + 192 + 4 = 270532.
    WV_PLAIN((uint32_t(v->dt.v.days) << 18) | (uint32_t(v->dt.v.hours) << 12) |
             (uint32_t(v->dt.v.minutes) << 6) | uint32_t(v->dt.v.seconds));
}
WV_FOLD(hc_get_rowid_fold)
{
    WV_PLAIN(uint32_t(uint64_t(v->rowid.rowno)));
}
WV_FOLD(hc_get_varlen_cs_fold)
{
    WV_PLAIN(plain_cs_str<0xFF>(nstr_bytes(v->str), v->str.len));
}
WV_FOLD(hc_get_binary_fold_in_sqlserver_mode)
{
    WV_PLAIN(plain_cs_str<0xDF>(nstr_bytes(v->str), v->str.len));
}
WV_FOLD(hc_get_varlen_ncs_fold)
{
    WV_PLAIN(plain_ncs_str(nstr_bytes(v->str), v->str.len));
}

/* ---- Single-value folds, FNV-1a family ---- */

#define WV_FNV(expr)                                                                               \
    *error = 0;                                                                                    \
    return is_null(v) ? HC_FNV_NULL_FOLD : (expr)

WV_FOLD(hc_get_int_fnv1_fold)
{
    // The value's own bytes, read where they lie (little-endian).
    WV_FNV(fnv_fixed<4>(reinterpret_cast<const uint8_t *>(&v->i4.v)));
}
WV_FOLD(hc_get_int64_fnv1_fold)
{
    WV_FNV(fnv_fixed<8>(reinterpret_cast<const uint8_t *>(&v->i8.v)));
}
WV_FOLD(hc_get_double_fnv1_fold)
{
    *error = 0;
    if (is_null(v))
        return HC_FNV_NULL_FOLD;
    // Every value but the zeros and NaNs folds its own bytes, read where
    // they lie: one load a byte, no shifting them out of a register.
    const auto *raw = reinterpret_cast<const uint8_t *>(&v->f8.v);
    uint64_t b;
    memcpy(&b, raw, 8);
    const uint64_t a = b << 1;
    // Dropping the sign makes both zeros 0, which the minus one wraps to the largest value, and
    // makes a at least 0xFFE0000000000000 exactly when the exponent is all ones; infinity equals
    // it and still passes. So 1.0 (a = 0x7FE0000000000000) folds its bytes in place, while ±0 and
    // the NaNs go through double_bits.
    if (a - 1 < 0xFFE0000000000000ull) [[likely]]
        return fnv_fixed<8>(raw);
    const uint64_t n = double_bits(v->f8.v);
    return fnv_fixed<8>(reinterpret_cast<const uint8_t *>(&n));
}
WV_FOLD(hc_get_float_fold)
{
    WV_PLAIN(float_bits(v->f4.v));
}
WV_FOLD(hc_get_float_fnv1_fold)
{
    const uint32_t b = float_bits(v->f4.v);
    WV_FNV(fnv_fixed<4>(reinterpret_cast<const uint8_t *>(&b)));
}
WV_FOLD(hc_get_dec_fnv1_fold)
{
    // Unlike dec_fold this takes in the first stored byte too; the length is held at 21 the same
    // way.
    WV_FNV(fnv_u(v->dec.v.value, v->dec.v.len > 21 ? 21u : v->dec.v.len));
}
WV_FOLD(hc_get_datetime_fnv1_fold)
{
    WV_FNV(fnv_u(&v->time.v, 10));
}
WV_FOLD(hc_get_time_fnv1_fold)
{
    WV_FNV(fnv_u(&v->time.v.hour, 6));
}
WV_FOLD(hc_get_time_with_tz_fnv1_fold)
{
    WV_FNV(wvtime_time_tz_get_hash_fold_fnv1a(&v->time.v));
}
WV_FOLD(hc_get_datetime_with_tz_fnv1_fold)
{
    WV_FNV(wvtime_datetime_tz_get_hash_fold_fnv1a(&v->time.v));
}
WV_FOLD(hc_get_ivym_fnv1_fold)
{
    // Folds the 12 bytes of months, type and years in that order, each as a native int32.
    int32_t w[3] = {v->ym.v.months, v->ym.v.type, v->ym.v.years};
    WV_FNV(fnv_u(w, 12));
}
WV_FOLD(hc_get_ivdt_fnv1_fold)
{
    WV_FNV(fnv_u(&v->dt.v, 24));
}
WV_FOLD(hc_get_rowid_fnv1_fold)
{
    uint8_t img[12];
    rowid_fnv_image(uint16_t(v->rowid.p1), uint32_t(v->rowid.p2), uint64_t(v->rowid.rowno), img);
    // All twelve bytes, without the string rules.
    WV_FNV(fnv_bytes<false>(img, 12));
}
WV_FOLD(hc_get_varlen_cs_fold_fnv1a)
{
    *error = 0;
    // A null folds to 0 here, not HC_FNV_NULL_FOLD, as in both string FNV-1a functions and the
    // bfd_varlen_cs_fnv1a and bfd_varlen_ncs_fnv1a batch members.
    return is_null(v) ? 0u : nstr_fnv<false>(v->str);
}
WV_FOLD(hc_get_varlen_ncs_fold_fnv1a)
{
    *error = 0;
    return is_null(v) ? 0u : nstr_fnv<true>(v->str);
}
