// Decimal arithmetic: product, sum, difference, quotient, remainder and
// rounding, and the exported steps around them (the cut of a digit string,
// a result from a digit string, the short divisions).
//
// Digits are computed exactly on plain base-100 values and rounded once, at
// the end, to the working length; operands of a sum or difference are cut
// (not rounded) at the working length first. Quotients are developed to the
// working length as exact integer quotients (on 64-bit words, or on limbs
// of eight digits for digit strings longer than a value's), remainders
// exactly. Sums and differences work on the digits as byte lanes of three
// words, products on limbs of eight digits.
#include <string.h>

#include <algorithm>
#include <bit>

#include "base/codec.h"
#include "xdec_internal.h"

namespace wv::xd
{

namespace
{

// |a| against |b| of two trimmed magnitudes.
int32_t cmp_mag(const Mag &a, const Mag &b)
{
    if (a.weight != b.weight)
        return a.weight < b.weight ? -1 : 1;
    const int32_t n = std::min(a.n, b.n);
    for (int32_t i = 0; i < n; i++)
        if (a.d[i] != b.d[i])
            return a.d[i] < b.d[i] ? -1 : 1;
    return a.n == b.n ? 0 : (a.n < b.n ? -1 : 1);
}

// Wide limbs: the digit strings as integers in base 10^8 (four base-100
// digits a limb, least significant limb first), so that a product or a
// quotient takes a few machine multiplications per limb instead of one per
// digit pair.
constexpr uint32_t kBase = 100000000;
constexpr int32_t kMaxLimbs = 20;

// The integer of n digits d (most significant first) followed by zeros
// more zero digits; returns the number of limbs.
int32_t to_limbs(const uint8_t *d, int32_t n, int32_t zeros, uint32_t *limbs)
{
    // Laid out right-aligned in a padded buffer, every limb is four digits.
    uint8_t buf[4 * (kMaxLimbs + 1)];
    const int32_t total = n + zeros;
    const int32_t nl = (total + 3) / 4;
    const int32_t pad = 4 * nl - total;
    memset(buf, 0, static_cast<size_t>(4 * nl));
    memcpy(buf + pad, d, static_cast<size_t>(n));
    for (int32_t i = 0; i < nl; i++) {
        const uint8_t *p = buf + 4 * (nl - 1 - i);
        limbs[i] = ((static_cast<uint32_t>(p[0]) * 100 + p[1]) * 100 + p[2]) * 100 + p[3];
    }
    return nl;
}

// Limbs back to digits, most significant first: 4 * nl digits.
// The four digits of a limb (below 10^8) in memory order, built in a
// register (little-endian: the first digit in the low byte). The two
// halves of four digits each go in the two 32-bit halves of a word, then
// both are divided by 100 at once: 5243 / 2^19 is 1 / 100 for values below
// 43699, and no product reaches the upper half.
inline uint64_t limb_bytes(uint32_t v)
{
    static_assert(std::endian::native == std::endian::little, "digit words are little-endian");
    const uint64_t hi = v / 10000, lo = v % 10000;
    const uint64_t x = hi | lo << 32;
    const uint64_t q = ((x * 5243) >> 19) & 0x0000007f0000007full;
    const uint64_t y = q | (x - q * 100) << 8; // digit pairs at bytes 0-1 and 4-5
    return (y & 0xffff) | (y >> 16);
}

void from_limbs(const uint32_t *limbs, int32_t nl, uint8_t *d)
{
    // Two limbs a word, written whole: the next reads of the digits take a
    // word at a time, which byte-wise writes could not serve. An odd count
    // ends with a zero limb (zero digits after the last).
    for (int32_t i = 0; i < nl; i += 2) {
        const uint64_t first = limb_bytes(limbs[nl - 1 - i]);
        const uint64_t second = i + 1 < nl ? limb_bytes(limbs[nl - 2 - i]) : 0;
        const uint64_t w = first | second << 32;
        memcpy(d + 4 * i, &w, sizeof w);
    }
}
void mag_from_limbs(const uint32_t *limbs, int32_t nl, int32_t last_place, Mag *out)
{
    int32_t hi = nl - 1;
    while (hi > 0 && limbs[hi] == 0)
        hi--;
    constexpr int32_t kNeeded = 7; // 28 digits: the first limb may hold one
    const int32_t lo = hi - kNeeded + 1 > 0 ? hi - kNeeded + 1 : 0;
    const int32_t count = hi - lo + 1;
    from_limbs(limbs + lo, count, out->d);
    out->n = 4 * count;
    out->weight = last_place + 4 * lo + out->n - 1;
}

int32_t mag_limbs(const Mag &m, uint32_t *limbs);

void mul_mag(const Mag &a, const Mag &b, Mag *out)
{
    uint32_t la[6], lb[6];
    const int32_t na = mag_limbs(a, la);
    const int32_t nb = mag_limbs(b, lb);
    // Each column sums at most five products below 10^16.
    uint64_t acc[12] = {};
    for (int32_t i = 0; i < na; i++)
        for (int32_t j = 0; j < nb; j++)
            acc[i + j] += static_cast<uint64_t>(la[i]) * lb[j];
    uint32_t limbs[12];
    uint64_t carry = 0;
    const int32_t nl = na + nb;
    for (int32_t k = 0; k < nl; k++) {
        const uint64_t v = acc[k] + carry;
        limbs[k] = static_cast<uint32_t>(v % kBase);
        carry = v / kBase;
    }
    // The last digit of the product stands at the sum of the operands'
    // last places.
    mag_from_limbs(limbs, nl, (a.weight - a.n + 1) + (b.weight - b.n + 1), out);
}

// q = u / v (n >= 1 limbs in v, v's top limb not 0; u has m + n limbs),
// truncated; u is destroyed. Knuth's algorithm D in base 10^8.
void divide_limbs(uint32_t *u, int32_t un, const uint32_t *vin, int32_t n, uint32_t *q)
{
    const int32_t m = un - n;
    if (n == 1) {
        uint64_t r = 0;
        for (int32_t j = un - 1; j >= 0; j--) {
            const uint64_t cur = r * kBase + u[j];
            q[j] = static_cast<uint32_t>(cur / vin[0]);
            r = cur % vin[0];
        }
        return;
    }
    // Scale both so that the divisor's top limb is at least half the base:
    // then each estimated quotient limb is at most two too large.
    const uint32_t f = kBase / (vin[n - 1] + 1);
    uint32_t v[kMaxLimbs];
    uint64_t carry = 0;
    for (int32_t i = 0; i < n; i++) {
        const uint64_t t = static_cast<uint64_t>(vin[i]) * f + carry;
        v[i] = static_cast<uint32_t>(t % kBase);
        carry = t / kBase;
    }
    carry = 0;
    for (int32_t i = 0; i < un; i++) {
        const uint64_t t = static_cast<uint64_t>(u[i]) * f + carry;
        u[i] = static_cast<uint32_t>(t % kBase);
        carry = t / kBase;
    }
    u[un] = static_cast<uint32_t>(carry);
    const uint64_t vt = v[n - 1], vs = v[n - 2];
    // The two-limb by one-limb division of each step through a reciprocal
    // in double: an estimate within one of the quotient, then made exact.
    const double inv = 1.0 / static_cast<double>(vt);
    for (int32_t j = m; j >= 0; j--) {
        const uint64_t num = static_cast<uint64_t>(u[j + n]) * kBase + u[j + n - 1];
        uint64_t qh = static_cast<uint64_t>(static_cast<double>(num) * inv);
        while (qh * vt > num)
            qh--;
        while ((qh + 1) * vt <= num)
            qh++;
        uint64_t rh = num - qh * vt;
        while (qh >= kBase || qh * vs > rh * kBase + u[j + n - 2]) {
            qh--;
            rh += vt;
            if (rh >= kBase)
                break;
        }
        // u[j .. j + n] -= qh * v
        int64_t borrow = 0;
        uint64_t mc = 0;
        for (int32_t i = 0; i < n; i++) {
            const uint64_t p = qh * v[i] + mc;
            mc = p / kBase;
            const uint64_t low = p - mc * kBase;
            int64_t t = static_cast<int64_t>(u[i + j]) - static_cast<int64_t>(low) - borrow;
            borrow = t < 0 ? 1 : 0;
            u[i + j] = static_cast<uint32_t>(t + borrow * kBase);
        }
        int64_t t = static_cast<int64_t>(u[j + n]) - static_cast<int64_t>(mc) - borrow;
        if (t < 0) {
            // One too many: add the divisor back.
            qh--;
            uint32_t c = 0;
            for (int32_t i = 0; i < n; i++) {
                const uint32_t s2 = u[i + j] + v[i] + c;
                c = s2 >= kBase ? 1 : 0;
                u[i + j] = s2 - c * kBase;
            }
            t += c;
        }
        u[j + n] = static_cast<uint32_t>(t);
        q[j] = static_cast<uint32_t>(qh);
    }
}

// The operands of a sum or difference as 24-byte lanes held in three words
// (word 0 the most significant bytes), right-aligned: the last digit of the
// longer at byte 23. Built and taken apart by shifts in registers, not by
// copies through memory, which a following wide load could not forward.
constexpr int32_t kLane = 24;

struct Lane {
    uint64_t w0, w1, w2;
};

#define WV_LANE_OP inline __attribute__((always_inline))

// Bytes 0 .. 23 of d (a magnitude's digits and what follows them).
WV_LANE_OP Lane load_lane(const uint8_t *d)
{
    return Lane{wv::load_be64(d), wv::load_be64(d + 8), wv::load_be64(d + 16)};
}

// The masks of a lane's first 0 to 24 bytes.
struct KeepMasks {
    Lane m[kLane + 1];
    constexpr KeepMasks() : m()
    {
        for (int32_t count = 0; count <= kLane; count++) {
            uint64_t w[3] = {};
            for (int32_t i = 0; i < count; i++)
                w[i / 8] |= uint64_t{0xff} << (56 - 8 * (i % 8));
            m[count] = Lane{w[0], w[1], w[2]};
        }
    }
};
constexpr KeepMasks kKeep;

// The first count (0 to 24) bytes kept, the rest zero.
WV_LANE_OP Lane keep_bytes(const Lane &v, int32_t count)
{
    const Lane &k = kKeep.m[count];
    return Lane{v.w0 & k.w0, v.w1 & k.w1, v.w2 & k.w2};
}

// Bytes moved k (0 to 24) places towards the end, zeros coming in; all in
// registers. The shifts by 63 - r and then 1 give zero for r = 0.
WV_LANE_OP Lane shift_right(const Lane &v, int32_t k)
{
    const int32_t q = k >> 3;
    const uint32_t r = 8 * static_cast<uint32_t>(k & 7);
    const uint64_t s0 = v.w0 >> r;
    const uint64_t s1 = (v.w1 >> r) | ((v.w0 << (63 - r)) << 1);
    const uint64_t s2 = (v.w2 >> r) | ((v.w1 << (63 - r)) << 1);
    return Lane{q == 0 ? s0 : 0, q == 0 ? s1 : (q == 1 ? s0 : 0),
                q == 0 ? s2 : (q == 1 ? s1 : (q == 2 ? s0 : 0))};
}

// Bytes moved k (0 to 24) places towards the front, zeros coming in.
WV_LANE_OP Lane shift_left(const Lane &v, int32_t k)
{
    const int32_t q = k >> 3;
    const uint32_t r = 8 * static_cast<uint32_t>(k & 7);
    const uint64_t s0 = (v.w0 << r) | ((v.w1 >> (63 - r)) >> 1);
    const uint64_t s1 = (v.w1 << r) | ((v.w2 >> (63 - r)) >> 1);
    const uint64_t s2 = v.w2 << r;
    return Lane{q == 0 ? s0 : (q == 1 ? s1 : (q == 2 ? s2 : 0)), q == 0 ? s1 : (q == 1 ? s2 : 0),
                q == 0 ? s2 : 0};
}

WV_LANE_OP void store_lane(const Lane &v, uint8_t *d)
{
    wv::store_be64(d, v.w0);
    wv::store_be64(d + 8, v.w1);
    wv::store_be64(d + 16, v.w2);
}

// X and Y as lanes, Y cut at the working length counted from X's first
// digit, X's first digit at byte lead (0 or 1) and Y's in its place after
// it; returns the positions used (0 when Y lies wholly beyond the working
// length). The last used byte is at most 21: the bytes after it are zeros.
WV_LANE_OP int32_t align(const Mag &x, const Mag &y, int32_t lead, Lane *xa, Lane *ya)
{
    const int32_t L = calc_len();
    const int32_t s = x.weight - y.weight;
    if (s >= L)
        return 0;
    const int32_t yn = std::min(y.n, L - s);
    const int32_t total = std::max(x.n, s + yn);
    *xa = shift_right(keep_bytes(load_lane(x.d), x.n), lead);
    *ya = shift_right(keep_bytes(load_lane(y.d), yn), lead + s);
    return total;
}

// x + y (+ 1 when carry_in) over 24 base-100 digits, eight a word: each
// byte of y is biased by 156 so that a byte sum of 100 or more carries into
// the next byte as a binary carry, and bytes that did not carry lose the
// bias again. The carry out of byte 0 is dropped.
WV_LANE_OP Lane add_lanes(const Lane &xa, const Lane &ya, uint64_t carry_in)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kBias = 156 * kOnes;
    // One word: its sum and the carry out of its byte 0.
    const auto word = [](uint64_t x, uint64_t y, uint64_t *carry) {
        const uint64_t yb = y + kBias;
        uint64_t t1 = 0, t = 0;
        const bool o1 = __builtin_add_overflow(x, yb, &t1);
        const bool o2 = __builtin_add_overflow(t1, *carry, &t);
        const uint64_t next = (o1 || o2) ? 1 : 0;
        // Carries out of bytes 0..6 show where t differs from x + yb
        // without them; byte 7's is the word's own.
        const uint64_t outs = (((t ^ x ^ yb) >> 8) & (kOnes >> 8)) | (next << 56);
        *carry = next;
        return t - ((~outs) & kOnes) * 156;
    };
    uint64_t carry = carry_in;
    const uint64_t w2 = word(xa.w2, ya.w2, &carry);
    const uint64_t w1 = word(xa.w1, ya.w1, &carry);
    const uint64_t w0 = word(xa.w0, ya.w0, &carry);
    return Lane{w0, w1, w2};
}

// Exact sum of X and Y with Y's digits beyond position L (counted from X's
// first digit) cut off; X has the larger weight.
void add_mag(const Mag &x, const Mag &y, Mag *out)
{
    Lane xa, ya;
    const int32_t total = align(x, y, 1, &xa, &ya);
    if (total == 0) {
        *out = x;
        return;
    }
    // The carry out of the first digit lands in byte 0; the result starts
    // there only when there was one.
    const Lane r = add_lanes(xa, ya, 0);
    const bool carried = (r.w0 >> 56) != 0;
    store_lane(carried ? r : shift_left(r, 1), out->d);
    out->n = carried ? total + 1 : total;
    out->weight = carried ? x.weight + 1 : x.weight;
}

// Exact X - Y (X > Y) with Y cut as in the sum: X plus the 99-complement
// of Y plus one, the carry out of the first digit dropped. The one enters
// at byte 23 and runs through the complemented zeros after the digits (99
// each) up to the last digit, leaving zeros behind it.
void sub_mag(const Mag &x, const Mag &y, Mag *out)
{
    Lane xa, ya;
    const int32_t total = align(x, y, 0, &xa, &ya);
    if (total == 0) {
        *out = x;
        return;
    }
    constexpr uint64_t k99 = 99 * 0x0101010101010101ull;
    ya = Lane{k99 - ya.w0, k99 - ya.w1, k99 - ya.w2};
    store_lane(add_lanes(xa, ya, 1), out->d);
    out->n = total;
    out->weight = x.weight;
}

// Signed sum of two loaded operands (either may be zero).
int32_t signed_sum(bool a_zero, const Mag &a, bool a_neg, bool b_zero, const Mag &b, bool b_neg,
                   xdec *out)
{
    Mag r;
    if (a_zero && b_zero) {
        set_zero(out);
        return 0;
    }
    if (b_zero) {
        r = a;
        return store(out, a_neg, &r);
    }
    if (a_zero) {
        r = b;
        return store(out, b_neg, &r);
    }
    if (a_neg == b_neg) {
        // The larger exponent byte leads; b when the weights are equal.
        if (a.weight > b.weight)
            add_mag(a, b, &r);
        else
            add_mag(b, a, &r);
        return store(out, a_neg, &r);
    }
    const int32_t c = cmp_mag(a, b);
    if (c == 0) {
        set_zero(out);
        return 0;
    }
    if (c > 0) {
        sub_mag(a, b, &r);
        return store(out, a_neg, &r);
    }
    sub_mag(b, a, &r);
    return store(out, b_neg, &r);
}

// Long division by a divisor of any length: the running remainder R has
// nb + 1 digits (R[0] the one above the divisor's first) and stays below
// the divisor between steps.
class LongDivision
{
  public:
    static constexpr int32_t kMaxDivisor = 160;

    LongDivision(const uint8_t *b, int32_t nb) : b_(b), nb_(nb)
    {
        const int32_t t = std::min(nb, 8);
        top_len_ = t;
        for (int32_t i = 0; i < t; i++)
            b_top_ = b_top_ * 100 + b[i];
    }

    // R = the next nb digits given (a missing digit counts 0).
    void start(const uint8_t *a, int32_t na)
    {
        r_[0] = 0;
        for (int32_t i = 0; i < nb_; i++)
            r_[i + 1] = i < na ? a[i] : 0;
    }

    // The quotient digit of R / B; R becomes the remainder.
    uint8_t step()
    {
        uint64_t r_top = 0;
        for (int32_t i = 0; i <= top_len_; i++)
            r_top = r_top * 100 + static_cast<uint64_t>(r_[i]);
        uint64_t q = r_top / b_top_;
        if (q > 99)
            q = 99;
        if (q > 0)
            sub_times(static_cast<int32_t>(q));
        while (r_[0] < 0) {
            q--;
            add_back();
        }
        while (!below_divisor()) {
            q++;
            sub_times(1);
        }
        return static_cast<uint8_t>(q);
    }

    // R = R * 100 + digit; R is below the divisor, so R[0] is 0.
    void shift_in(uint8_t digit)
    {
        memmove(r_, r_ + 1, static_cast<size_t>(nb_) * sizeof r_[0]);
        r_[nb_] = digit;
    }

    bool remainder_zero() const
    {
        for (int32_t i = 0; i <= nb_; i++)
            if (r_[i] != 0)
                return false;
        return true;
    }

    // The remainder's digits R[1] .. R[nb].
    const int32_t *remainder() const { return r_ + 1; }

  private:
    void sub_times(int32_t q)
    {
        int32_t borrow = 0;
        for (int32_t i = nb_ - 1; i >= 0; i--) {
            int32_t t = r_[i + 1] - q * b_[i] - borrow;
            borrow = 0;
            if (t < 0) {
                borrow = (-t + 99) / 100;
                t += borrow * 100;
            }
            r_[i + 1] = t;
        }
        r_[0] -= borrow;
    }
    void add_back()
    {
        int32_t carry = 0;
        for (int32_t i = nb_ - 1; i >= 0; i--) {
            int32_t t = r_[i + 1] + b_[i] + carry;
            carry = t >= 100 ? 1 : 0;
            r_[i + 1] = t - carry * 100;
        }
        r_[0] += carry;
    }
    bool below_divisor() const
    {
        if (r_[0] != 0)
            return r_[0] < 0;
        for (int32_t i = 0; i < nb_; i++)
            if (r_[i + 1] != b_[i])
                return r_[i + 1] < b_[i];
        return false;
    }

    const uint8_t *b_;
    int32_t nb_;
    int32_t top_len_ = 0;
    uint64_t b_top_ = 0;
    int32_t r_[kMaxDivisor + 1];
};

// ---- Quotients in binary ----
// A quotient of two values of up to 20 digit bytes is found on 64-bit
// words: the dividend, scaled by the zeros, is below 10^84 (5 words), the
// divisor below 10^40 (3 words), the quotient below 10^46 (3 words), so
// that the division takes a few word divisions instead of one step per
// eight digits.

using u128 = unsigned __int128;
constexpr uint64_t k1e16 = 10000000000000000ull;

// Eight base-100 digits in a word, the first in the top byte, as their
// integer: pairs of digits, then of pairs, then of quads.
inline uint64_t word_value(uint64_t x)
{
    constexpr uint64_t m8 = 0x00ff00ff00ff00ffull, m16 = 0x0000ffff0000ffffull;
    x = ((x >> 8) & m8) * 100 + (x & m8);
    x = ((x >> 16) & m16) * 10000 + (x & m16);
    return (x >> 32) * 100000000 + (x & 0xffffffffull);
}

// The integer of a magnitude's digits (1 to 20) as little-endian words;
// returns the words used.
int32_t to_binary(const Mag &m, uint64_t *w)
{
    const Lane l = shift_right(keep_bytes(load_lane(m.d), m.n), kLane - m.n);
    const uint64_t c0 = word_value(l.w0), c1 = word_value(l.w1), c2 = word_value(l.w2);
    const u128 t = static_cast<u128>(c0) * k1e16 + c1; // below 10^32
    const u128 lo = static_cast<u128>(static_cast<uint64_t>(t)) * k1e16 + c2;
    const u128 hi =
        static_cast<u128>(static_cast<uint64_t>(t >> 64)) * k1e16 + static_cast<uint64_t>(lo >> 64);
    w[0] = static_cast<uint64_t>(lo);
    w[1] = static_cast<uint64_t>(hi);
    w[2] = static_cast<uint64_t>(hi >> 64);
    return w[2] != 0 ? 3 : (w[1] != 0 ? 2 : 1);
}

// The limbs of a magnitude's digits (to_limbs without zeros); those of 1
// to 20 digits converted in registers, eight digits a word.
int32_t mag_limbs(const Mag &m, uint32_t *limbs)
{
    if (m.n > kMaxDigitBytes)
        return to_limbs(m.d, m.n, 0, limbs);
    const Lane l = shift_right(keep_bytes(load_lane(m.d), m.n), kLane - m.n);
    constexpr uint64_t m8 = 0x00ff00ff00ff00ffull, m16 = 0x0000ffff0000ffffull;
    const uint64_t words[3] = {l.w2, l.w1, l.w0};
    for (int32_t c = 0; c < 3; c++) {
        uint64_t x = words[c];
        x = ((x >> 8) & m8) * 100 + (x & m8);
        x = ((x >> 16) & m16) * 10000 + (x & m16);
        limbs[2 * c] = static_cast<uint32_t>(x);
        limbs[2 * c + 1] = static_cast<uint32_t>(x >> 32);
    }
    return (m.n + 3) / 4;
}

// w (n words) times f; returns the words used.
int32_t mul_word(uint64_t *w, int32_t n, uint64_t f)
{
    uint64_t carry = 0;
    for (int32_t i = 0; i < n; i++) {
        const u128 p = static_cast<u128>(w[i]) * f + carry;
        w[i] = static_cast<uint64_t>(p);
        carry = static_cast<uint64_t>(p >> 64);
    }
    if (carry != 0)
        w[n++] = carry;
    return n;
}

// (hi:lo) / d for hi < d; *r gets the remainder.
inline uint64_t div_words(uint64_t hi, uint64_t lo, uint64_t d, uint64_t *r)
{
#if defined(__x86_64__)
    uint64_t q, rem;
    __asm__("divq %4" : "=a"(q), "=d"(rem) : "a"(lo), "d"(hi), "rm"(d) : "cc");
    *r = rem;
    return q;
#else
    const u128 n = static_cast<u128>(hi) << 64 | lo;
    *r = static_cast<uint64_t>(n % d);
    return static_cast<uint64_t>(n / d);
#endif
}

// The reciprocal of a normalised divisor d (top bit set): floor((2^128 -
// 1) / d) - 2^64, with which a two-word by one-word division takes two
// multiplications instead of a divide instruction.
constexpr uint64_t reciprocal(uint64_t d)
{
    return static_cast<uint64_t>((static_cast<u128>(~d) << 64 | ~uint64_t{0}) / d);
}

// (u1:u0) / d for u1 < d, d normalised, inv its reciprocal; *r gets the
// remainder (Moller and Granlund's division by an invariant integer).
inline uint64_t div_preinv(uint64_t u1, uint64_t u0, uint64_t d, uint64_t inv, uint64_t *r)
{
    const u128 p = static_cast<u128>(inv) * u1 + (static_cast<u128>(u1) << 64 | u0);
    uint64_t q1 = static_cast<uint64_t>(p >> 64) + 1;
    const uint64_t q0 = static_cast<uint64_t>(p);
    uint64_t rr = u0 - q1 * d;
    if (rr > q0) {
        q1--;
        rr += d;
    }
    if (rr >= d) {
        q1++;
        rr -= d;
    }
    *r = rr;
    return q1;
}

// (hi:lo) / 10^16 for hi < 10^16, through the normalised divisor.
constexpr int32_t k1e16Shift = 10; // 10^16 < 2^54
constexpr uint64_t k1e16Norm = k1e16 << k1e16Shift;
constexpr uint64_t k1e16Inv = reciprocal(k1e16Norm);
static_assert((k1e16Norm >> 63) == 1, "10^16 normalised");

inline uint64_t div_1e16(uint64_t hi, uint64_t lo, uint64_t *r)
{
    uint64_t rn = 0;
    const uint64_t q = div_preinv(hi << k1e16Shift | lo >> (64 - k1e16Shift), lo << k1e16Shift,
                                  k1e16Norm, k1e16Inv, &rn);
    *r = rn >> k1e16Shift;
    return q;
}

} // namespace

namespace
{

// The steps for a divisor of VN (2 or 3) words: with the length fixed, the
// compiler unrolls the word loops.
template <int32_t VN> void divide_words_n(uint64_t *u, int32_t un, const uint64_t *vin, uint64_t *q)
{
    constexpr int32_t vn = VN;
    // Normalised so that the divisor's top bit is set: each estimate is
    // then at most two too large.
    const int32_t s = __builtin_clzll(vin[vn - 1]);
    const auto up = [s](uint64_t high, uint64_t low) {
        return s == 0 ? high : (high << s) | (low >> (64 - s));
    };
    uint64_t v[3];
    for (int32_t i = vn - 1; i > 0; i--)
        v[i] = up(vin[i], vin[i - 1]);
    v[0] = vin[0] << s;
    u[un] = s == 0 ? 0 : u[un - 1] >> (64 - s);
    for (int32_t i = un - 1; i > 0; i--)
        u[i] = up(u[i], u[i - 1]);
    u[0] <<= s;
    const uint64_t vt = v[vn - 1], vs = v[vn - 2];
    uint64_t unused = 0;
    const uint64_t inv = div_words(~vt, ~uint64_t{0}, vt, &unused); // the reciprocal
    int32_t jtop = un - vn;
    if (u[un] == 0 && u[un - 1] < vt) {
        // The first quotient word is 0: its step would change nothing.
        q[jtop--] = 0;
    }
    for (int32_t j = jtop; j >= 0; j--) {
        const uint64_t ut = u[j + vn], u1 = u[j + vn - 1], u2 = u[j + vn - 2];
        uint64_t qhat, rhat;
        bool rhat_wide = false; // rhat is 2^64 or more: the estimate stands
        if (ut >= vt) {
            // ut == vt: the estimate is the largest word.
            qhat = ~uint64_t{0};
            const u128 rr = static_cast<u128>(u1) + vt;
            rhat_wide = (rr >> 64) != 0;
            rhat = static_cast<uint64_t>(rr);
        } else {
            qhat = div_preinv(ut, u1, vt, inv, &rhat);
        }
        while (!rhat_wide && static_cast<u128>(qhat) * vs > (static_cast<u128>(rhat) << 64 | u2)) {
            qhat--;
            const u128 rr = static_cast<u128>(rhat) + vt;
            rhat_wide = (rr >> 64) != 0;
            rhat = static_cast<uint64_t>(rr);
        }
        // u[j .. j + vn] -= qhat * v
        uint64_t borrow = 0, carry = 0;
        for (int32_t i = 0; i < vn; i++) {
            const u128 p = static_cast<u128>(qhat) * v[i] + carry;
            carry = static_cast<uint64_t>(p >> 64);
            const uint64_t pl = static_cast<uint64_t>(p);
            const uint64_t x = u[i + j];
            const uint64_t t = x - pl;
            const uint64_t t2 = t - borrow;
            borrow = static_cast<uint64_t>(x < pl) + static_cast<uint64_t>(t < borrow);
            u[i + j] = t2;
        }
        const uint64_t x = u[j + vn];
        const uint64_t t = x - carry;
        const uint64_t t2 = t - borrow;
        const bool negative = x < carry || t < borrow;
        u[j + vn] = t2;
        if (negative) {
            // One too many: add the divisor back.
            qhat--;
            uint64_t c = 0;
            for (int32_t i = 0; i < vn; i++) {
                const u128 s2 = static_cast<u128>(u[i + j]) + v[i] + c;
                u[i + j] = static_cast<uint64_t>(s2);
                c = static_cast<uint64_t>(s2 >> 64);
            }
            u[j + vn] += c;
        }
        q[j] = qhat;
    }
}

} // namespace

// Knuth's algorithm D in base 2^64 (see xdec_internal.h).
void divide_words(uint64_t *u, int32_t un, const uint64_t *vin, int32_t vn, uint64_t *q)
{
    if (vn == 1) {
        uint64_t r = 0;
        for (int32_t j = un - 1; j >= 0; j--)
            q[j] = div_words(r, u[j], vin[0], &r);
        return;
    }
    if (vn == 2)
        divide_words_n<2>(u, un, vin, q);
    else
        divide_words_n<3>(u, un, vin, q);
}

namespace
{

// The digits of a quotient between 10^40 and 10^46 (three words, the top
// one below 10^16) as a magnitude whose last digit stands at 100^last_place:
// three chunks of sixteen decimal digits, their digit bytes in a lane
// without the leading zero bytes (one to three: the first chunk lies
// between 10^8 and 10^14).
void quotient_mag(const uint64_t *q, int32_t last_place, Mag *out)
{
    uint64_t r = q[2];
    const uint64_t h1 = div_1e16(r, q[1], &r);
    const uint64_t h0 = div_1e16(r, q[0], &r);
    uint64_t r2 = 0;
    const uint64_t top = div_1e16(h1, h0, &r2); // h1 < 10^16: the rest is below 10^30
    const auto chunk = [](uint64_t c) {
        // Memory order to a lane word: the first digit in the top byte.
        const uint64_t le = limb_bytes(static_cast<uint32_t>(c / kBase)) |
                            limb_bytes(static_cast<uint32_t>(c % kBase)) << 32;
        return __builtin_bswap64(le);
    };
    const Lane lane{chunk(top), chunk(r2), chunk(r)};
    const int32_t lz = __builtin_clzll(lane.w0) / 8;
    store_lane(shift_left(lane, lz), out->d);
    out->n = kLane - lz;
    out->weight = last_place + out->n - 1;
}

// 10^0 .. 10^18.
struct Pow10 {
    uint64_t v[19];
    constexpr Pow10() : v()
    {
        uint64_t p = 1;
        for (uint64_t &x : v) {
            x = p;
            p *= 10;
        }
    }
    constexpr uint64_t operator[](int32_t i) const { return v[i]; }
};
constexpr Pow10 kPow10;

// 100^0 .. 100^41 in words: the scales of a dividend (its zeros).
constexpr int32_t kMaxScale = 41;
struct Scale {
    uint64_t w[5];
    int32_t n;
};
struct Scales {
    Scale s[kMaxScale + 1];
    constexpr Scales() : s()
    {
        uint64_t w[5] = {1, 0, 0, 0, 0};
        for (Scale &x : s) {
            int32_t n = 5;
            while (n > 1 && w[n - 1] == 0)
                n--;
            for (int32_t i = 0; i < 5; i++)
                x.w[i] = w[i];
            x.n = n;
            u128 carry = 0;
            for (uint64_t &word : w) {
                const u128 t = static_cast<u128>(word) * 100 + carry;
                word = static_cast<uint64_t>(t);
                carry = t >> 64;
            }
        }
    }
};
constexpr Scales kScales;
static_assert(kScales.s[kMaxScale].n == 5, "100^41 takes five words");

// The binary division for operands of up to 20 digits (see div_mag).
void div_binary(const Mag &a, const Mag &b, int32_t zeros, Mag *out)
{
    uint64_t u[8] = {}, v[3] = {}, q[8] = {};
    uint64_t x[3] = {};
    const int32_t xn = to_binary(a, x);
    const int32_t vn = to_binary(b, v);
    int32_t un;
    if (zeros <= kMaxScale) {
        // x times 100^zeros from the table, in one product.
        const Scale &p = kScales.s[zeros];
        for (int32_t i = 0; i < xn; i++) {
            uint64_t carry = 0;
            for (int32_t j = 0; j < p.n; j++) {
                const u128 t = static_cast<u128>(x[i]) * p.w[j] + u[i + j] + carry;
                u[i + j] = static_cast<uint64_t>(t);
                carry = static_cast<uint64_t>(t >> 64);
            }
            u[i + p.n] = carry;
        }
        un = xn + p.n;
        while (un > 1 && u[un - 1] == 0)
            un--;
    } else {
        memcpy(u, x, sizeof x);
        un = xn;
        constexpr uint64_t k1e19 = 10000000000000000000ull;
        int32_t e = 2 * zeros;
        for (; e >= 19; e -= 19)
            un = mul_word(u, un, k1e19);
        if (e > 0)
            un = mul_word(u, un, kPow10[e]);
    }
    // The scaled dividend is above the divisor: it has L + 1 more digits.
    divide_words(u, un, v, vn, q);
    quotient_mag(q, (a.weight - a.n + 1) - (b.weight - b.n + 1) - zeros, out);
}

// |a| / |b| developed to the working length, rounded by the cut: the
// integer quotient of a's digits, followed by enough zeros for L + 1
// digits, by b's digits. Its first L digits are those of the exact
// quotient, so the cut rounds on the L-th exactly as a digit-by-digit
// division stopping there would. Operands of a value's length (all that
// the exported calls pass) are divided on words, longer ones on limbs.
int32_t div_mag(const Mag &a, const Mag &b, bool negative, xdec *out)
{
    const int32_t L = calc_len();
    int32_t zeros = L + 1 + b.n - a.n;
    if (zeros < 0)
        zeros = 0;
    Mag r;
    if (a.n <= kMaxDigitBytes && b.n <= kMaxDigitBytes) {
        div_binary(a, b, zeros, &r);
        return store(out, negative, &r);
    }
    uint32_t u[kMaxLimbs + 1], v[6], q[kMaxLimbs];
    const int32_t un = to_limbs(a.d, a.n, zeros, u);
    const int32_t vn = to_limbs(b.d, b.n, 0, v);
    if (un < vn) {
        set_zero(out); // not reached: the dividend has more limbs
        return 0;
    }
    divide_limbs(u, un, v, vn, q);
    const int32_t qn = un - vn + 1;
    // The quotient's last digit stands at a's last place less b's, less the
    // zeros added.
    mag_from_limbs(q, qn, (a.weight - a.n + 1) - (b.weight - b.n + 1) - zeros, &r);
    return store(out, negative, &r);
}

// |a| mod |b| exactly, for |a| >= |b|: both scaled to integers at the
// place of the finer last digit.
void mod_mag(const Mag &a, const Mag &b, Mag *out)
{
    const int32_t ea = a.weight - a.n + 1;
    const int32_t eb = b.weight - b.n + 1;
    const int32_t e = std::min(ea, eb);
    // a and b as digit strings down to 100^e; at most 61 + 83 + 1 digits.
    uint8_t ad[LongDivision::kMaxDivisor] = {};
    uint8_t bd[LongDivision::kMaxDivisor] = {};
    const int32_t na = a.weight - e + 1;
    const int32_t nb = b.weight - e + 1;
    memcpy(ad, a.d, static_cast<size_t>(a.n));
    memcpy(bd, b.d, static_cast<size_t>(b.n));
    LongDivision ld(bd, nb);
    ld.start(ad, na);
    for (int32_t pos = nb;; pos++) {
        (void)ld.step();
        if (pos >= na)
            break;
        ld.shift_in(ad[pos]);
    }
    const int32_t *r = ld.remainder();
    out->n = nb;
    out->weight = e + nb - 1;
    for (int32_t i = 0; i < nb; i++)
        out->d[i] = static_cast<uint8_t>(r[i]);
}

// Magnitude digits as decimal digits, the first at place 2 * weight + 1.
int32_t to_decimal(const Mag &m, uint8_t *dd)
{
    for (int32_t i = 0; i < m.n; i++) {
        dd[2 * i] = static_cast<uint8_t>(m.d[i] / 10);
        dd[2 * i + 1] = static_cast<uint8_t>(m.d[i] % 10);
    }
    return 2 * m.n;
}

int32_t floor_half(int32_t p)
{
    return p >= 0 ? p / 2 : -((1 - p) / 2);
}

// Decimal digits dd[0 .. n) with dd[0] at the given place, as a magnitude.
void from_decimal(const uint8_t *dd, int32_t n, int32_t first_place, Mag *m)
{
    m->weight = floor_half(first_place);
    m->n = 0;
    int32_t w = m->weight + 1;
    for (int32_t i = 0; i < n; i++) {
        const int32_t p = first_place - i;
        const int32_t pw = floor_half(p);
        if (pw != w) {
            m->d[m->n++] = 0;
            w = pw;
        }
        m->d[m->n - 1] = static_cast<uint8_t>(m->d[m->n - 1] + dd[i] * ((p & 1) != 0 ? 10 : 1));
    }
}

// The digit at position i of a magnitude, 0 beyond the stored ones.
inline uint32_t digit_at(const Mag &m, int32_t i)
{
    return i >= 0 && i < m.n ? m.d[i] : 0;
}

// One step of the short division: r takes the dividend's first m digits
// at position 0 (m the divisor's digit count), one more digit later.
uint8_t short_step(const xdec *dividend, const xdec *divisor, uint64_t v, uint64_t *rem,
                   int32_t *pos, int32_t *done)
{
    Mag a, b;
    bool neg = false;
    if (v == 0)
        return 0;
    if (!load(dividend, &a, &neg))
        a.n = 0;
    if (!load(divisor, &b, &neg))
        b.n = 1;
    uint64_t r = *rem;
    int32_t p = *pos;
    if (p == 0) {
        r = 0;
        for (; p < b.n; p++)
            r = r * 100 + digit_at(a, p);
    } else {
        r = r * 100 + digit_at(a, p++);
    }
    const uint64_t q = r / v;
    *rem = r % v;
    *pos = p;
    *done = *rem == 0 && p >= a.n ? 1 : 0;
    return static_cast<uint8_t>(q + 1);
}

} // namespace

} // namespace wv::xd

using namespace wv::xd;

extern "C" {

WV_EXPORT int32_t xdec_mul(const xdec *a, const xdec *b, xdec *out)
{
    Mag x, y;
    bool xn = false, yn = false;
    if (!load(a, &x, &xn) || !load(b, &y, &yn)) {
        set_zero(out);
        return 0;
    }
    Mag p;
    mul_mag(x, y, &p);
    return store(out, xn != yn, &p);
}

WV_EXPORT int32_t xdec_mul_abs(const xdec *a, const xdec *b, xdec *out)
{
    Mag x, y;
    bool xn = false, yn = false;
    if (!load(a, &x, &xn) || !load(b, &y, &yn)) {
        set_zero(out);
        return 0;
    }
    Mag p;
    mul_mag(x, y, &p);
    return store(out, false, &p);
}

WV_EXPORT __attribute__((flatten)) int32_t xdec_add(const xdec *a, const xdec *b, xdec *out)
{
    Mag x, y;
    bool xn = false, yn = false;
    const bool xz = !load(a, &x, &xn);
    const bool yz = !load(b, &y, &yn);
    return signed_sum(xz, x, xn, yz, y, yn, out);
}

WV_EXPORT __attribute__((flatten)) int32_t xdec_sub(const xdec *a, const xdec *b, xdec *out)
{
    Mag x, y;
    bool xn = false, yn = false;
    const bool xz = !load(a, &x, &xn);
    const bool yz = !load(b, &y, &yn);
    return signed_sum(xz, x, xn, yz, y, !yn, out);
}

WV_EXPORT int32_t xdec_add_abs(const xdec *a, const xdec *b, xdec *out)
{
    Mag x, y;
    bool xn = false, yn = false;
    const bool xz = !load(a, &x, &xn);
    const bool yz = !load(b, &y, &yn);
    return signed_sum(xz, x, false, yz, y, false, out);
}

WV_EXPORT int32_t xdec_sub_abs(const xdec *a, const xdec *b, xdec *out)
{
    Mag x, y;
    bool xn = false, yn = false;
    const bool xz = !load(a, &x, &xn);
    const bool yz = !load(b, &y, &yn);
    return signed_sum(xz, x, false, yz, y, true, out);
}

WV_EXPORT int32_t xdec_abs_move_over(const xdec *x, int32_t shift, xdec *out)
{
    Mag m;
    bool neg = false;
    if (!load(x, &m, &neg)) {
        set_zero(out);
        return 0;
    }
    const int32_t keep = calc_len() - shift;
    if (keep <= 0) {
        set_zero(out);
        return 0;
    }
    m.n = std::min(m.n, keep);
    if (!trim(&m)) {
        set_zero(out);
        return 0;
    }
    encode(out, neg, m);
    return 0;
}

WV_EXPORT __attribute__((flatten)) int32_t xdec_div(const xdec *a, const xdec *b, xdec *out)
{
    Mag x, y;
    bool xn = false, yn = false;
    if (!load(b, &y, &yn))
        return kDivideZero;
    if (!load(a, &x, &xn)) {
        set_zero(out);
        return 0;
    }
    return div_mag(x, y, xn != yn, out);
}

WV_EXPORT int32_t xdec_div_abs(const xdec *a, const xdec *b, xdec *out)
{
    Mag x, y;
    bool xn = false, yn = false;
    if (!load(b, &y, &yn))
        return kDivideZero;
    if (!load(a, &x, &xn)) {
        set_zero(out);
        return 0;
    }
    return div_mag(x, y, false, out);
}

WV_EXPORT int32_t xdec_div_get_quotient_ex(const xdec *a, const xdec *b, xdec *out)
{
    return xdec_div_abs(a, b, out);
}

WV_EXPORT int32_t xdec_div_get_quotient_int(const xdec *dividend, const xdec *divisor, xdec *out)
{
    return xdec_div_abs(dividend, divisor, out);
}

WV_EXPORT int32_t xdec_div_get_quotient_int64(const xdec *dividend, const xdec *divisor, xdec *out)
{
    return xdec_div_abs(dividend, divisor, out);
}

WV_EXPORT int32_t xdec_mod(const xdec *a, const xdec *b, xdec *out)
{
    Mag x, y;
    bool xn = false, yn = false;
    if (!load(b, &y, &yn))
        return kDivideZero;
    if (!load(a, &x, &xn)) {
        set_zero(out);
        return 0;
    }
    Mag r;
    if (cmp_mag(x, y) < 0)
        r = x; // the integer quotient is 0
    else
        mod_mag(x, y, &r);
    return store(out, xn, &r);
}

WV_EXPORT void xdec_trunc_scale(xdec *v)
{
    Mag m;
    bool neg = false;
    if (!load(v, &m, &neg)) {
        if (v->sign != XDEC_SIGN_ZERO)
            set_zero(v);
        return;
    }
    if (m.weight < 0) {
        set_zero(v);
        return;
    }
    if (m.n <= m.weight + 1)
        return;
    m.n = m.weight + 1;
    if (!trim(&m)) {
        set_zero(v);
        return;
    }
    encode(v, neg, m);
}

WV_EXPORT int32_t xdec_round(const xdec *x, uint32_t prec, int32_t scale, xdec *out)
{
    Mag m;
    bool neg = false;
    if (!load(x, &m, &neg)) {
        set_zero(out);
        return 0;
    }
    uint8_t ndigits = 0, rscale = 0;
    derive(m, &ndigits, &rscale);
    if (rscale <= scale) {
        encode(out, neg, m);
        return 0;
    }
    uint8_t dd[2 * Mag::kCap + 2];
    const int32_t n = to_decimal(m, dd);
    const int32_t first_place = 2 * m.weight + 1;
    // Decimal digits kept: those at places down to 10^-scale.
    const int64_t keep = static_cast<int64_t>(first_place) + scale + 1;
    const bool up = keep >= 0 && keep < n && dd[keep] >= 5;
    Mag r;
    if (keep >= n) {
        // Every digit lies at or above the place: nothing to drop (a
        // negative scale over an integer whose low places are zero).
        r = m;
    } else if (keep <= 0) {
        if (!up) {
            set_zero(out);
            return 0;
        }
        const uint8_t one = 1;
        from_decimal(&one, 1, -scale, &r);
    } else {
        const int32_t k = static_cast<int32_t>(keep);
        if (up) {
            int32_t i = k - 1;
            while (i >= 0 && dd[i] == 9)
                dd[i--] = 0;
            if (i >= 0) {
                dd[i]++;
                from_decimal(dd, k, first_place, &r);
            } else {
                // 9s all through: one unit of the next place up.
                dd[0] = 1;
                from_decimal(dd, 1, first_place + 1, &r);
            }
        } else {
            from_decimal(dd, k, first_place, &r);
        }
    }
    if (!trim(&r)) {
        set_zero(out);
        return 0;
    }
    if (r.weight > kMaxWeight || r.weight < kMinWeight)
        return kOverflow;
    encode(out, neg, r);
    const uint32_t integer = static_cast<uint32_t>(out->ndigits - out->rscale);
    if (prec != 0 && integer > prec - static_cast<uint32_t>(scale))
        return kOverflow;
    return 0;
}

WV_EXPORT int32_t xdec_abs_calc_over(xdec *res, uint8_t *digits)
{
    const int32_t L = calc_len();
    Mag m;
    m.weight = res->weight;
    m.n = L;
    for (int32_t i = 0; i < L; i++) {
        const uint8_t b = digits[i + 1];
        m.d[i] = static_cast<uint8_t>(b >= 1 && b <= 100 ? b - 1 : 0);
    }
    cut(&m);
    res->weight = static_cast<int16_t>(m.weight);
    for (int32_t i = 0; i < m.n; i++)
        digits[i + 1] = static_cast<uint8_t>(m.d[i] + 1);
    return m.n + 1;
}

WV_EXPORT int32_t xdec_set_result(xdec *out, uint8_t *digits, int32_t n, int32_t shift)
{
    Mag m;
    m.weight = out->weight - shift;
    m.n = std::clamp(n, 0, Mag::kCap);
    for (int32_t i = 0; i < m.n; i++) {
        const uint8_t b = digits[i + 1];
        m.d[i] = static_cast<uint8_t>(b >= 1 && b <= 100 ? b - 1 : 0);
    }
    return store(out, false, &m);
}

WV_EXPORT int32_t xdec_div_get_quotient_int_by_16(const xdec *value, xdec *out, int32_t *rem)
{
    Mag m;
    bool neg = false;
    if (!load(value, &m, &neg) || m.weight < 0) {
        set_zero(out);
        *rem = 0;
        return 0;
    }
    Mag q;
    q.weight = m.weight;
    q.n = m.weight + 1;
    int32_t r = 0, done = 0;
    for (int32_t i = 0; i < q.n; i++)
        q.d[i] =
            static_cast<uint8_t>(xdec_div_get_quotient_bytes_int_by_16(value, &r, i, &done) - 1);
    *rem = r;
    return store(out, false, &q);
}

WV_EXPORT uint8_t xdec_div_get_quotient_bytes_int(const xdec *dividend, const xdec *divisor,
                                                  uint32_t v, uint32_t *rem, int32_t *pos,
                                                  int32_t *done)
{
    uint64_t r = *rem;
    const uint8_t digit = short_step(dividend, divisor, v, &r, pos, done);
    *rem = static_cast<uint32_t>(r);
    return digit;
}

WV_EXPORT uint8_t xdec_div_get_quotient_bytes_int64(const xdec *dividend, const xdec *divisor,
                                                    uint64_t v, uint64_t *rem, int32_t *pos,
                                                    int32_t *done)
{
    return short_step(dividend, divisor, v, rem, pos, done);
}

WV_EXPORT uint8_t xdec_div_get_quotient_bytes_int_by_16(const xdec *value, int32_t *rem,
                                                        int32_t pos, int32_t *done)
{
    Mag m;
    bool neg = false;
    if (!load(value, &m, &neg))
        m.n = 0;
    const uint32_t r = static_cast<uint32_t>(*rem) * 100 + digit_at(m, pos);
    *rem = static_cast<int32_t>(r % 16);
    *done = *rem == 0 && pos + 1 >= m.n ? 1 : 0;
    return static_cast<uint8_t>(r / 16 + 1);
}

WV_EXPORT void xdec_div_get_high_low(const xdec *rem, const xdec *, uint32_t a3, uint8_t *high,
                                     uint8_t *low)
{
    Mag r;
    bool neg = false;
    uint64_t b = 0;
    if (load(rem, &r, &neg)) {
        const int32_t count = r.weight == 1 ? 4 : 3;
        for (int32_t i = 0; i < count; i++)
            b = b * 100 + digit_at(r, i);
    }
    if (a3 == 0) {
        *high = 100;
        *low = 1;
        return;
    }
    const uint64_t hi = b / a3;
    *high = static_cast<uint8_t>((hi < 99 ? hi : 99) + 1);
    *low = static_cast<uint8_t>(b / (uint64_t{a3} + 1) + 1);
}

} // extern "C"
