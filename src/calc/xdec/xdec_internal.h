// What the decimal sources share: a magnitude as plain base-100 digit
// values, its loading from a working value and its storing back with the
// cut to the working length.
#pragma once

#include <stdint.h>
#include <string.h>

#include "base/check.h"
#include "wv/xdec.h"

namespace wv::xd
{

constexpr int32_t kOverflow = -6102;
constexpr int32_t kDivideZero = -6103;
constexpr int32_t kTruncated = -6108;
constexpr int32_t kBadLength = -6122;
constexpr int32_t kInvalidNumber = -6128;
constexpr int32_t kDataLose = -6149;
constexpr int32_t kInvalidDecimal = -6151;
constexpr int32_t kEmpty = 109;

constexpr int32_t kMinWeight = -64;
constexpr int32_t kMaxWeight = 61;
constexpr int32_t kMaxDigitBytes = 20;
constexpr uint8_t kTerminator = 102;

// A magnitude: d[0] .. d[n - 1] are base-100 digit values, d[0] standing
// at 100^weight. Room for an exact product of two full values and a carry.
struct Mag {
    static constexpr int32_t kCap = 44;
    int32_t weight = 0;
    int32_t n = 0;
    uint8_t d[kCap];
};

// The working length, 21 or 20; a host that wrote something else into the
// exported global gets the nearer of the two, never a cut outside the room.
inline int32_t calc_len()
{
    return g_xdec_calcing_len <= 20 ? 20 : 21;
}

// The magnitude of a value and whether it is negative; false for zero and
// for a value whose bytes are not a readable form (a damaged length, digit
// bytes out of range), which the operations then take as zero.
bool load(const xdec *v, Mag *m, bool *negative);

// Drops leading and trailing zero digits (the weight follows the leading
// ones); false when nothing is left.
bool trim(Mag *m);

// Rounds a trimmed magnitude half up to the working length: 20 digit bytes
// (working length 21), or 38 significant decimal digits (20).
void cut(Mag *m);

// Builds out from a magnitude: trimmed, cut, range-checked. A weight above
// 61 gives -6102; below -64 as well, or zero with 0 when underflow_zero.
// On -6102 out is left as it was.
int32_t store(xdec *out, bool negative, Mag *m, bool underflow_zero = false);

// Writes a trimmed magnitude that fits (1 to 20 digits, weight in range).
void encode(xdec *out, bool negative, const Mag &m);

// ndigits and rscale of a trimmed magnitude.
void derive(const Mag &m, uint8_t *ndigits, uint8_t *rscale);

// q = u / v, truncated, on 64-bit words (least significant first): u of
// un words with room for un + 1, v of vn (1 to 3) words whose top word is
// not 0, un >= vn; q gets un - vn + 1 words; u is destroyed. The quotient
// step of a division.
void divide_words(uint64_t *u, int32_t un, const uint64_t *v, int32_t vn, uint64_t *q);

inline void set_zero(xdec *v)
{
    *v = xdec_zero;
}

} // namespace wv::xd
