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

// The product table: digit bytes in, {low digit byte, high digit byte} of
// the two digits' product out; row and column 0 (no digit) give zero.
constexpr xdec_digit_cells make_mul()
{
    xdec_digit_cells t{};
    for (int r = 0; r < 102; r++)
        for (int col = 0; col < 102; col++) {
            const int p = (r >= 1 && r <= 100 && col >= 1 && col <= 100) ? (r - 1) * (col - 1) : 0;
            t.cell[r][col][0] = static_cast<uint8_t>(p % 100 + 1);
            t.cell[r][col][1] = static_cast<uint8_t>(p / 100 + 1);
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
constinit const xdec_digit_cells xdec_mul_arr = make_mul();
const char xdec_to_char_arr[100][2] = {
    {'0', '0'}, {'0', '1'}, {'0', '2'}, {'0', '3'}, {'0', '4'}, {'0', '5'}, {'0', '6'}, {'0', '7'},
    {'0', '8'}, {'0', '9'}, {'1', '0'}, {'1', '1'}, {'1', '2'}, {'1', '3'}, {'1', '4'}, {'1', '5'},
    {'1', '6'}, {'1', '7'}, {'1', '8'}, {'1', '9'}, {'2', '0'}, {'2', '1'}, {'2', '2'}, {'2', '3'},
    {'2', '4'}, {'2', '5'}, {'2', '6'}, {'2', '7'}, {'2', '8'}, {'2', '9'}, {'3', '0'}, {'3', '1'},
    {'3', '2'}, {'3', '3'}, {'3', '4'}, {'3', '5'}, {'3', '6'}, {'3', '7'}, {'3', '8'}, {'3', '9'},
    {'4', '0'}, {'4', '1'}, {'4', '2'}, {'4', '3'}, {'4', '4'}, {'4', '5'}, {'4', '6'}, {'4', '7'},
    {'4', '8'}, {'4', '9'}, {'5', '0'}, {'5', '1'}, {'5', '2'}, {'5', '3'}, {'5', '4'}, {'5', '5'},
    {'5', '6'}, {'5', '7'}, {'5', '8'}, {'5', '9'}, {'6', '0'}, {'6', '1'}, {'6', '2'}, {'6', '3'},
    {'6', '4'}, {'6', '5'}, {'6', '6'}, {'6', '7'}, {'6', '8'}, {'6', '9'}, {'7', '0'}, {'7', '1'},
    {'7', '2'}, {'7', '3'}, {'7', '4'}, {'7', '5'}, {'7', '6'}, {'7', '7'}, {'7', '8'}, {'7', '9'},
    {'8', '0'}, {'8', '1'}, {'8', '2'}, {'8', '3'}, {'8', '4'}, {'8', '5'}, {'8', '6'}, {'8', '7'},
    {'8', '8'}, {'8', '9'}, {'9', '0'}, {'9', '1'}, {'9', '2'}, {'9', '3'}, {'9', '4'}, {'9', '5'},
    {'9', '6'}, {'9', '7'}, {'9', '8'}, {'9', '9'}};
const uint8_t xdec_char_to_digit_arr[100] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60,
    61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80,
    81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100};
// Decimal literals: each power correctly rounded by the compiler.
const double power100_arr[149] = {
    1e-166, 1e-164, 1e-162, 1e-160, 1e-158, 1e-156, 1e-154, 1e-152, 1e-150, 1e-148, 1e-146, 1e-144,
    1e-142, 1e-140, 1e-138, 1e-136, 1e-134, 1e-132, 1e-130, 1e-128, 1e-126, 1e-124, 1e-122, 1e-120,
    1e-118, 1e-116, 1e-114, 1e-112, 1e-110, 1e-108, 1e-106, 1e-104, 1e-102, 1e-100, 1e-98,  1e-96,
    1e-94,  1e-92,  1e-90,  1e-88,  1e-86,  1e-84,  1e-82,  1e-80,  1e-78,  1e-76,  1e-74,  1e-72,
    1e-70,  1e-68,  1e-66,  1e-64,  1e-62,  1e-60,  1e-58,  1e-56,  1e-54,  1e-52,  1e-50,  1e-48,
    1e-46,  1e-44,  1e-42,  1e-40,  1e-38,  1e-36,  1e-34,  1e-32,  1e-30,  1e-28,  1e-26,  1e-24,
    1e-22,  1e-20,  1e-18,  1e-16,  1e-14,  1e-12,  1e-10,  1e-8,   1e-6,   1e-4,   1e-2,   1e0,
    1e2,    1e4,    1e6,    1e8,    1e10,   1e12,   1e14,   1e16,   1e18,   1e20,   1e22,   1e24,
    1e26,   1e28,   1e30,   1e32,   1e34,   1e36,   1e38,   1e40,   1e42,   1e44,   1e46,   1e48,
    1e50,   1e52,   1e54,   1e56,   1e58,   1e60,   1e62,   1e64,   1e66,   1e68,   1e70,   1e72,
    1e74,   1e76,   1e78,   1e80,   1e82,   1e84,   1e86,   1e88,   1e90,   1e92,   1e94,   1e96,
    1e98,   1e100,  1e102,  1e104,  1e106,  1e108,  1e110,  1e112,  1e114,  1e116,  1e118,  1e120,
    1e122,  1e124,  1e126,  1e128,  1e130};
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
