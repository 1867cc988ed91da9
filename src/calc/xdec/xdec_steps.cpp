// The digit tables of the stored encoding and the single steps that host
// code built on them calls: the next digit of a long division and the tail
// of a value below a rounding position. The library's own sum, difference
// and quotient compute on plain digit values (xdec_arith.cpp); these steps
// keep the table form for the hosts that run the digit loops themselves.
#include <string.h>

#include "xdec_internal.h"

namespace
{

constexpr int32_t kBadParam = -6803;

// Row r, column c of the sum table: r + c - 2 as {result byte, carry
// byte}; row 0 passes the column through, column 0 the row.
constexpr xdec_digit_cells make_add()
{
    xdec_digit_cells t{};
    for (int r = 0; r < 102; r++)
        for (int col = 0; col < 102; col++) {
            if (r == 0 || col == 0) {
                t.cell[r][col][0] = static_cast<uint8_t>(r == 0 ? col : r);
                t.cell[r][col][1] = 1;
                continue;
            }
            const int s = (r - 1) + (col - 1);
            t.cell[r][col][0] = static_cast<uint8_t>(s % 100 + 1);
            t.cell[r][col][1] = static_cast<uint8_t>(s / 100 + 1);
        }
    return t;
}

// The difference table: {result byte, borrow byte}; column 0 passes the
// row through, and [0][0], never read, keeps the borrow form.
constexpr xdec_digit_cells make_sub()
{
    xdec_digit_cells t{};
    for (int r = 0; r < 102; r++)
        for (int col = 0; col < 102; col++) {
            if (col == 0) {
                t.cell[r][col][0] = static_cast<uint8_t>(r == 0 ? 102 : r);
                t.cell[r][col][1] = static_cast<uint8_t>(r == 0 ? 2 : 1);
                continue;
            }
            const int d = ((r < 1 ? 1 : r) - 1) - (col - 1);
            t.cell[r][col][0] = static_cast<uint8_t>(d >= 0 ? d + 1 : d + 101);
            t.cell[r][col][1] = static_cast<uint8_t>(d >= 0 ? 1 : 2);
        }
    return t;
}

// T set to the one-digit value m (0 to 99); zero for 0.
void set_digit(xdec *t, uint8_t m)
{
    if (m == 0) {
        *t = xdec_zero;
        return;
    }
    memset(t, 0, sizeof *t);
    t->sign = XDEC_SIGN_POS;
    t->weight = 0;
    t->len = 2;
    t->value[0] = XDEC_SIGN_POS;
    t->value[1] = static_cast<uint8_t>(m + 1);
    (void)xdec_set_len_prec(t); // always 0
}

// R x 100: one position ahead, the digits unchanged.
void times_hundred(xdec *r)
{
    if (r->sign == XDEC_SIGN_ZERO)
        return;
    r->weight = static_cast<int16_t>(r->weight + 1);
    r->value[0] = static_cast<uint8_t>(r->value[0] + 1);
    (void)xdec_set_len_prec(r); // always 0
}

// P = D x m; the comparison of P with R as stored forms.
int32_t trial(const xdec *r, const xdec *d, xdec *t, uint8_t m, xdec *p)
{
    set_digit(t, m);
    if (xdec_mul_abs(d, t, p) != 0)
        *p = xdec_zero; // the product of weight-0 operands stays in range
    return xdec_cmp(p, r);
}

} // namespace

extern "C" {

constinit const xdec_digit_cells xdec_add_arr = make_add();
constinit const xdec_digit_cells xdec_sub_arr = make_sub();
const char xdec_to_char_arr[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445"
    "464748495051525354555657585960616263646566676869707172737475767778798081828384858687888990"
    "919293949596979899";
const char xdec_to_div_arr[101] = "000000000011111111112222222222333333333344444444445555555555"
                                  "6666666666777777777788888888889999999999";

WV_EXPORT uint8_t xdec_div_get_sub_count(xdec *rem, const xdec *divisor, xdec *t, uint32_t a3,
                                         int32_t *done)
{
    *done = 0;
    const int32_t c = xdec_cmp(rem, divisor);
    if (c == 0) {
        *rem = xdec_zero;
        *done = 1;
        return 2;
    }
    if (c < 0) {
        times_hundred(rem);
        return 1;
    }
    uint8_t hi_b = 0, lo_b = 0;
    xdec_div_get_high_low(rem, divisor, a3, &hi_b, &lo_b);
    uint8_t hi = static_cast<uint8_t>(hi_b - 1), lo = static_cast<uint8_t>(lo_b - 1);
    if (lo > hi)
        lo = hi;
    xdec p;
    for (uint8_t m = static_cast<uint8_t>((lo + hi) / 2); hi > m + 1;
         m = static_cast<uint8_t>((lo + hi) / 2)) {
        const int32_t k = trial(rem, divisor, t, m, &p);
        if (k == 0) {
            *rem = xdec_zero;
            *done = 1;
            return static_cast<uint8_t>(m + 1);
        }
        if (k < 0)
            lo = m;
        else
            hi = m;
    }
    const uint8_t cand[3] = {hi, static_cast<uint8_t>((lo + hi) / 2), lo};
    uint8_t digit = 0;
    bool found = false;
    for (uint8_t m : cand) {
        const int32_t k = trial(rem, divisor, t, m, &p);
        if (k <= 0) {
            digit = m;
            found = true;
            if (k == 0) {
                *rem = xdec_zero;
                *done = 1;
                return static_cast<uint8_t>(m + 1);
            }
            break;
        }
    }
    if (!found) {
        // Bounds from a damaged a3: the digit is below them; take 0.
        digit = 0;
        p = xdec_zero;
    }
    xdec diff;
    (void)xdec_sub_abs(rem, &p, &diff); // always 0
    *rem = diff;
    times_hundred(rem);
    return static_cast<uint8_t>(digit + 1);
}

WV_EXPORT int32_t xdec_round_subtmp(const xdec *v, int32_t pos, int32_t partial, xdec *out)
{
    const int32_t k = v->sign == XDEC_SIGN_POS ? v->len - 1 : 0;
    if (k < 1 || k > 20 || pos < 1 || pos > k || partial < 0 || partial > 9)
        return kBadParam;
    xdec r;
    memset(&r, 0, sizeof r);
    r.sign = XDEC_SIGN_POS;
    int32_t first = pos + 1; // the value's first digit that follows in out
    int32_t n = 0;
    if (partial != 0) {
        r.value[1] = static_cast<uint8_t>(partial + 1);
        n = 1;
        r.weight = static_cast<int16_t>(v->weight - pos + 1);
    } else {
        while (first <= k && v->value[first] == 1)
            first++;
        if (first > k) {
            *out = xdec_zero;
            return 0;
        }
        r.weight = static_cast<int16_t>(v->weight - (first - 1));
    }
    for (int32_t i = first; i <= k; i++)
        r.value[1 + n++] = v->value[i];
    r.value[0] = static_cast<uint8_t>(0xC1 + r.weight);
    r.len = static_cast<uint8_t>(n + 1);
    (void)xdec_set_len_prec(&r); // always 0
    *out = r;
    return 0;
}

} // extern "C"
