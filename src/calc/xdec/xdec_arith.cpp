// Decimal arithmetic: product, sum, difference, quotient, remainder and
// rounding, and the exported steps around them (the cut of a digit string,
// a result from a digit string, the short divisions).
//
// Digits are computed exactly on plain base-100 values and rounded once, at
// the end, to the working length; operands of a sum or difference are cut
// (not rounded) at the working length first. Quotients are developed to the
// working length with exact trial products, remainders exactly.
#include <string.h>

#include <algorithm>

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

void mul_mag(const Mag &a, const Mag &b, Mag *out)
{
    uint32_t acc[Mag::kCap] = {};
    // acc[i + j + 1] holds 100^(wa + wb - i - j); acc[0] takes the carry.
    for (int32_t i = 0; i < a.n; i++) {
        const uint32_t x = a.d[i];
        if (x == 0)
            continue;
        for (int32_t j = 0; j < b.n; j++)
            acc[i + j + 1] += x * b.d[j];
    }
    const int32_t n = a.n + b.n;
    uint32_t carry = 0;
    for (int32_t k = n - 1; k >= 0; k--) {
        const uint32_t s = acc[k] + carry;
        out->d[k] = static_cast<uint8_t>(s % 100);
        carry = s / 100;
    }
    out->n = n;
    out->weight = a.weight + b.weight + 1;
}

// Exact sum of X and Y with Y's digits beyond position L (counted from X's
// first digit) cut off; X has the larger weight.
void add_mag(const Mag &x, const Mag &y, Mag *out)
{
    const int32_t L = calc_len();
    const int32_t s = x.weight - y.weight;
    if (s >= L) {
        *out = x;
        return;
    }
    const int32_t yn = std::min(y.n, L - s);
    const int32_t total = std::max(x.n, s + yn);
    uint8_t acc[Mag::kCap + 1] = {};
    for (int32_t i = 0; i < x.n; i++)
        acc[1 + i] = x.d[i];
    uint32_t carry = 0;
    for (int32_t k = total; k >= 1; k--) {
        const int32_t j = k - 1 - s; // Y's digit at this position
        uint32_t v = acc[k] + carry + (j >= 0 && j < yn ? y.d[j] : 0);
        carry = v >= 100 ? 1 : 0;
        acc[k] = static_cast<uint8_t>(v - carry * 100);
    }
    acc[0] = static_cast<uint8_t>(carry);
    out->n = total + 1;
    memcpy(out->d, acc, static_cast<size_t>(out->n));
    out->weight = x.weight + 1;
}

// Exact X - Y (X > Y) with Y cut as in the sum.
void sub_mag(const Mag &x, const Mag &y, Mag *out)
{
    const int32_t L = calc_len();
    const int32_t s = x.weight - y.weight;
    if (s >= L) {
        *out = x;
        return;
    }
    const int32_t yn = std::min(y.n, L - s);
    const int32_t total = std::max(x.n, s + yn);
    int32_t borrow = 0;
    for (int32_t k = total - 1; k >= 0; k--) {
        const int32_t j = k - s;
        int32_t v = (k < x.n ? x.d[k] : 0) - borrow - (j >= 0 && j < yn ? y.d[j] : 0);
        borrow = v < 0 ? 1 : 0;
        out->d[k] = static_cast<uint8_t>(v + borrow * 100);
    }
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

// |a| / |b| developed to the working length, rounded by the cut.
int32_t div_mag(const Mag &a, const Mag &b, bool negative, xdec *out)
{
    const int32_t L = calc_len();
    Mag q;
    q.weight = a.weight - b.weight;
    int32_t k = 0;
    int32_t skipped = 0;
    int32_t pos = b.n;
    if (b.n <= 8) {
        uint64_t v = 0;
        for (int32_t i = 0; i < b.n; i++)
            v = v * 100 + b.d[i];
        uint64_t r = 0;
        for (int32_t i = 0; i < b.n; i++)
            r = r * 100 + (i < a.n ? a.d[i] : 0);
        for (;;) {
            const uint64_t qd = r / v;
            r %= v;
            if (k == 0 && qd == 0 && skipped == 0)
                skipped = 1;
            else
                q.d[k++] = static_cast<uint8_t>(qd);
            if (k == L || (r == 0 && pos >= a.n))
                break;
            r = r * 100 + (pos < a.n ? a.d[pos] : 0);
            pos++;
        }
    } else {
        LongDivision ld(b.d, b.n);
        ld.start(a.d, a.n);
        for (;;) {
            const uint8_t qd = ld.step();
            if (k == 0 && qd == 0 && skipped == 0)
                skipped = 1;
            else
                q.d[k++] = qd;
            if (k == L || (pos >= a.n && ld.remainder_zero()))
                break;
            ld.shift_in(pos < a.n ? a.d[pos] : 0);
            pos++;
        }
    }
    q.n = k;
    q.weight -= skipped;
    return store(out, negative, &q);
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

WV_EXPORT int32_t xdec_add(const xdec *a, const xdec *b, xdec *out)
{
    Mag x, y;
    bool xn = false, yn = false;
    const bool xz = !load(a, &x, &xn);
    const bool yz = !load(b, &y, &yn);
    return signed_sum(xz, x, xn, yz, y, yn, out);
}

WV_EXPORT int32_t xdec_sub(const xdec *a, const xdec *b, xdec *out)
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

WV_EXPORT int32_t xdec_div(const xdec *a, const xdec *b, xdec *out)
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
    uint32_t r = 0;
    for (int32_t i = 0; i < q.n; i++) {
        r = r * 100 + (i < m.n ? m.d[i] : 0);
        q.d[i] = static_cast<uint8_t>(r / 16);
        r %= 16;
    }
    *rem = static_cast<int32_t>(r);
    return store(out, false, &q);
}

} // extern "C"
