// The decimal working value and its stored form: constants, limits,
// normalisation, comparison, sign changes, the stored form in and out with
// its damage checks, and the diagnostic dumps.
#include <stdio.h>
#include <string.h>

#include <bit>

#include "base/codec.h"
#include "wv/calc_var.h"
#include "wv/elog.h"
#include "xdec_internal.h"

namespace wv::xd
{

namespace
{

int32_t setting(const int32_t *field)
{
    return __atomic_load_n(field, __ATOMIC_RELAXED);
}

// Whether a form's digit bytes lie in the range of its sign and its
// exponent byte stands for a weight in range: what a value read from
// outside must meet before any operation reads its digits. (xdec_validate
// is stricter: it also refuses leading and trailing zero digits and a
// missing terminator.)
bool digits_in_range(const uint8_t *b, size_t n)
{
    const uint8_t e = b[0];
    if (e == XDEC_SIGN_ZERO)
        return n == 1;
    if (n < 2)
        return false;
    if (e > XDEC_SIGN_ZERO) {
        const int32_t w = e - XDEC_SIGN_POS;
        if (w > kMaxWeight)
            return false;
        for (size_t i = 1; i < n; i++)
            if (b[i] < 1 || b[i] > 100)
                return false;
        return true;
    }
    const int32_t w = XDEC_SIGN_NEG - e;
    if (w < kMinWeight || w > kMaxWeight)
        return false;
    const size_t last = b[n - 1] == kTerminator ? n - 1 : n;
    if (last < 2)
        return false;
    for (size_t i = 1; i < last; i++)
        if (b[i] < 2 || b[i] > 101)
            return false;
    return true;
}

} // namespace

namespace
{

// Sixteen lanes of bytes: load and encode take the up to 20 digit bytes of
// a stored form as two overlapping blocks of 16 (digits 0 to 15 and 5 to
// 20, read and written in place), each lane masked by its place against
// the length, so that they take a few vector operations and no copy of
// variable length. A magnitude's digits are written as whole blocks at d
// and d + 16 and read a word at a time, so that the next read of them is
// always served by one earlier write.
typedef uint8_t Lanes __attribute__((vector_size(16)));
typedef uint64_t Words __attribute__((vector_size(16)));
// Words and lanes share their bytes as on a little-endian machine: the
// first digit is the low byte of the first word.
static_assert(std::endian::native == std::endian::little, "digit words are little-endian");

constexpr Lanes kIndexLo = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr Lanes kIndexHi = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
constexpr size_t kHi = 5; // the first digit of the second block

typedef int8_t SignedLanes __attribute__((vector_size(16)));

// Lanes whose place is below n (at most 21): places and n fit a signed
// byte, whose comparison is one instruction.
inline Lanes below(const Lanes &index, size_t n)
{
    return reinterpret_cast<Lanes>(reinterpret_cast<SignedLanes>(index) < static_cast<int8_t>(n));
}

} // namespace

bool load(const xdec *v, Mag *m, bool *negative)
{
    const size_t len = v->len;
    if (len < 2 || len > XDEC_REC_MAX_LEN)
        return false;
    const uint8_t e = v->value[0];
    if (e == XDEC_SIGN_ZERO)
        return false;
    const bool neg = e < XDEC_SIGN_ZERO;
    const int32_t w = neg ? XDEC_SIGN_NEG - e : e - XDEC_SIGN_POS;
    if (w < kMinWeight || w > kMaxWeight)
        return false;
    size_t end = len;
    if (neg && v->value[len - 1] == kTerminator)
        end--;
    if (end < 2)
        return false;
    // Digit values, checked as they are made: a byte outside its sign's
    // range gives a value above 99, and the form reads as zero. The bytes
    // past the form count as zero digits whatever they hold.
    const size_t n = end - 1;
    static_assert(sizeof v->value == 1 + kHi + 16, "the second block ends with the value");
    Lanes lo, hi;
    memcpy(&lo, v->value + 1, 16);
    memcpy(&hi, v->value + 1 + kHi, 16);
    const Lanes mlo = below(kIndexLo, n), mhi = below(kIndexHi, n);
    if (neg) {
        lo = 101 - lo;
        hi = 101 - hi;
    } else {
        lo = lo - 1;
        hi = hi - 1;
    }
    lo &= mlo;
    hi &= mhi;
    const Lanes bad = reinterpret_cast<Lanes>(lo > 99) | reinterpret_cast<Lanes>(hi > 99);
    uint64_t bad_words[2];
    memcpy(bad_words, &bad, sizeof bad_words);
    if ((bad_words[0] | bad_words[1]) != 0)
        return false;
    // Digits 16 to 31 (zeros past 20): bytes 3 to 7 of the second block's
    // upper word.
    const Lanes top = reinterpret_cast<Lanes>(Words{reinterpret_cast<Words>(hi)[1] >> 24, 0});
    memcpy(m->d, &lo, 16);
    memcpy(m->d + 16, &top, 16);
    m->n = static_cast<int32_t>(n);
    m->weight = w;
    *negative = neg;
    // Stored forms have no zero digit at either end; trim only when one
    // (from a hand-made value) is there.
    if (m->d[0] == 0 || m->d[n - 1] == 0)
        return trim(m);
    return true;
}

bool trim(Mag *m)
{
    int32_t lead = 0;
    while (lead < m->n && m->d[lead] == 0)
        lead++;
    if (lead == m->n) {
        m->n = 0;
        return false;
    }
    if (lead > 0) {
        memmove(m->d, m->d + lead, static_cast<size_t>(m->n - lead));
        m->n -= lead;
        m->weight -= lead;
    }
    while (m->d[m->n - 1] == 0)
        m->n--;
    return true;
}

void cut(Mag *m)
{
    const int32_t L = calc_len();
    if (m->n < L)
        return;
    // Keep positions 1 .. L - 1 (1-based); with the 38-digit length and a
    // one-digit first digit also the tens of position L.
    int32_t keep = L - 1;
    int32_t add = 0;
    if (L == 21 || m->d[0] >= 10) {
        add = m->d[keep] >= 50 ? 1 : 0;
    } else {
        const uint8_t at = m->d[keep];
        m->d[keep] = static_cast<uint8_t>(at / 10 * 10);
        add = at % 10 >= 5 ? 10 : 0;
        keep++;
    }
    m->n = keep;
    for (int32_t i = keep - 1; add != 0 && i >= 0; i--) {
        const int32_t s = m->d[i] + add;
        m->d[i] = static_cast<uint8_t>(s % 100);
        add = s / 100;
    }
    if (add != 0) {
        // Every kept digit carried over: the value is one unit of the next
        // base-100 place.
        m->d[0] = 1;
        m->n = 1;
        m->weight++;
    }
    while (m->n > 0 && m->d[m->n - 1] == 0)
        m->n--;
}

void derive(const Mag &m, uint8_t *ndigits, uint8_t *rscale)
{
    const int32_t n = m.n;
    const int32_t w = m.weight;
    int32_t scale;
    if (w >= 0 && w + 1 >= n)
        scale = 0;
    else
        scale = 2 * (n - w - 1) - (m.d[n - 1] % 10 == 0 ? 1 : 0);
    const int32_t integer = w >= 0 ? 2 * w + 1 + (m.d[0] >= 10 ? 1 : 0) : 0;
    *ndigits = static_cast<uint8_t>(integer + scale);
    *rscale = static_cast<uint8_t>(scale);
}

void encode(xdec *out, bool negative, const Mag &m)
{
    WV_ASSERT(m.n >= 1 && m.n <= kMaxDigitBytes);
    WV_ASSERT(m.weight >= kMinWeight && m.weight <= kMaxWeight);
    out->reserved = 0;
    out->weight = static_cast<int16_t>(m.weight);
    derive(m, &out->ndigits, &out->rscale);
    uint8_t *v = out->value;
    size_t len = static_cast<size_t>(m.n) + 1;
    // The digit bytes and zeros after them (a value copied whole carries no
    // stale bytes); a magnitude's digits past n are not read for their
    // values.
    uint64_t w0, w1, w2;
    memcpy(&w0, m.d, 8);
    memcpy(&w1, m.d + 8, 8);
    memcpy(&w2, m.d + 16, 8);
    Lanes lo = reinterpret_cast<Lanes>(Words{w0, w1});
    // Digits 5 to 20 from the words of digits 0 to 23.
    Lanes hi = reinterpret_cast<Lanes>(Words{(w0 >> 40) | (w1 << 24), (w1 >> 40) | (w2 << 24)});
    const size_t n = static_cast<size_t>(m.n);
    if (!negative) {
        out->sign = XDEC_SIGN_POS;
        v[0] = static_cast<uint8_t>(XDEC_SIGN_POS + m.weight);
        lo = lo + 1;
        hi = hi + 1;
    } else {
        out->sign = XDEC_SIGN_NEG;
        v[0] = static_cast<uint8_t>(XDEC_SIGN_NEG - m.weight);
        lo = 101 - lo;
        hi = 101 - hi;
    }
    lo &= below(kIndexLo, n);
    hi &= below(kIndexHi, n);
    memcpy(v + 1 + kHi, &hi, 16);
    memcpy(v + 1, &lo, 16);
    if (negative && len < XDEC_REC_MAX_LEN)
        v[len++] = kTerminator;
    out->len = static_cast<uint8_t>(len);
}

// Flattened: the trim, cut and encode of every result are one body.
__attribute__((flatten)) int32_t store(xdec *out, bool negative, Mag *m, bool underflow_zero)
{
    if (!trim(m)) {
        set_zero(out);
        return 0;
    }
    cut(m);
    if (m->weight > kMaxWeight)
        return kOverflow;
    if (m->weight < kMinWeight) {
        if (!underflow_zero)
            return kOverflow;
        set_zero(out);
        return 0;
    }
    encode(out, negative, *m);
    return 0;
}

} // namespace wv::xd

using namespace wv::xd;

namespace
{

constexpr xdec make_const(uint8_t sign, uint8_t ndigits, int16_t weight,
                          std::initializer_list<uint8_t> bytes)
{
    xdec v{};
    v.sign = sign;
    v.ndigits = ndigits;
    v.weight = weight;
    v.len = static_cast<uint8_t>(bytes.size());
    size_t i = 0;
    for (uint8_t b : bytes)
        v.value[i++] = b;
    return v;
}

void damage(const char *what, const char *dump)
{
    elog_report_ex(4, "%s error. %s", what, dump);
}

} // namespace

extern "C" {

const xdec xdec_zero = make_const(XDEC_SIGN_ZERO, 0, 0, {0x80});
const xdec xdec_min_int64_val = make_const(
    XDEC_SIGN_NEG, 19, 9, {0x35, 0x5C, 0x4F, 0x44, 0x1D, 0x62, 0x21, 0x2F, 0x18, 0x2B, 0x5D, 0x66});
const xdec xdec_max_ulint64_val = make_const(
    XDEC_SIGN_POS, 20, 9, {0xCA, 0x13, 0x2D, 0x44, 0x2D, 0x08, 0x26, 0x0A, 0x38, 0x11, 0x10});
const xdec dec_str = make_const(XDEC_SIGN_POS, 19, 9,
                                {0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x09});

const int32_t xdec_low_zero_arr[101] = {
    0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

int32_t g_xdec_max_len = 40;
int32_t g_xdec_calcing_len = 21;
char local_currency[4] = {0, 0, 0, 0};

WV_EXPORT void xdec_fill_zero(xdec *v)
{
    *v = xdec_zero;
}

WV_EXPORT void xdec_fill_one(xdec *v)
{
    *v = make_const(XDEC_SIGN_POS, 1, 0, {0xC1, 0x02});
}

WV_EXPORT void xdec_fill_max_with_len_prec(xdec *v, uint8_t prec, uint8_t scale)
{
    if (prec > XDEC_MAX_DIGITS)
        prec = XDEC_MAX_DIGITS;
    if (scale > prec)
        scale = prec;
    if (prec == 0) {
        *v = xdec_zero;
        return;
    }
    // prec nines at the decimal places 10^(integer - 1) down to 10^-scale,
    // gathered into the base-100 digits that hold those places.
    const int32_t top = prec - scale - 1;
    const int32_t bottom = -static_cast<int32_t>(scale);
    auto floor_half = [](int32_t p) { return p >= 0 ? p / 2 : -((1 - p) / 2); };
    Mag m;
    m.weight = floor_half(top);
    m.n = 0;
    for (int32_t w = m.weight; w >= floor_half(bottom); w--) {
        const bool tens = 2 * w + 1 <= top && 2 * w + 1 >= bottom;
        const bool units = 2 * w <= top && 2 * w >= bottom;
        m.d[m.n++] = static_cast<uint8_t>((tens ? 90 : 0) + (units ? 9 : 0));
    }
    // 40 digits whose integer part and scale are both odd need 21 digit
    // bytes: the last place is dropped, keeping the largest value below the
    // bound that fits.
    if (m.n > kMaxDigitBytes)
        m.n = kMaxDigitBytes;
    (void)trim(&m); // prec > 0: a nine is always there
    encode(v, false, m);
}

WV_EXPORT void xdec_init_rmb_flag(void)
{
    const int32_t code = setting(&global_calc_var.char_code);
    memset(local_currency, 0, sizeof local_currency);
    if (code == 1)
        memcpy(local_currency, "\xEF\xBF\xA5", 3);
    else if (code == 0)
        memcpy(local_currency, "\xA3\xA4", 2);
    else
        memcpy(local_currency, "\xA3\xDC", 2);
}

WV_EXPORT void xdec_sys_init(void)
{
    xdec_init_rmb_flag();
    const bool forty = setting(&global_calc_var.xdec_max40) != 0;
    g_xdec_max_len = forty ? 40 : 38;
    g_xdec_calcing_len = forty ? 21 : 20;
}

WV_EXPORT int32_t xdec_get_max_def_len(void)
{
    return g_xdec_max_len;
}

WV_EXPORT int32_t xdec_is_overflow(int16_t weight)
{
    return weight < kMinWeight || weight > kMaxWeight ? 1 : 0;
}

WV_EXPORT void xdec_copy(xdec *dst, const xdec *src)
{
    memmove(dst, src, sizeof *dst);
}

WV_EXPORT int32_t xdec_is_integer(const xdec *v)
{
    return v->sign == XDEC_SIGN_ZERO || v->rscale == 0 ? 1 : 0;
}

WV_EXPORT int32_t xdec_cmp(const xdec *a, const xdec *b)
{
    // The value fields as zero-terminated byte strings; a damaged value
    // without its zero byte is compared over its 22 bytes only.
    for (size_t i = 0; i < sizeof a->value; i++) {
        const uint8_t x = a->value[i];
        const uint8_t y = b->value[i];
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
    return 0;
}

WV_EXPORT void xdec_neg(const xdec *src, xdec *dst)
{
    if (dst != src)
        *dst = *src;
    if (dst->value[0] == XDEC_SIGN_ZERO || dst->len == 0)
        return;
    const size_t len = dst->len > XDEC_REC_MAX_LEN ? XDEC_REC_MAX_LEN : dst->len;
    const bool was_positive = dst->value[0] > XDEC_SIGN_ZERO;
    dst->sign = static_cast<uint8_t>(~dst->sign);
    dst->value[0] = static_cast<uint8_t>(~dst->value[0]);
    for (size_t i = 1; i < len; i++)
        dst->value[i] = static_cast<uint8_t>(102 - dst->value[i]);
    size_t n = len;
    if (was_positive && n <= 20) {
        dst->value[n++] = kTerminator;
    } else if (n > 1 && dst->value[n - 1] == 0) {
        n--;
    }
    dst->len = static_cast<uint8_t>(n);
    dst->value[n] = 0;
}

WV_EXPORT void xdec_abs(const xdec *src, xdec *dst)
{
    if (src->value[0] < XDEC_SIGN_ZERO)
        xdec_neg(src, dst);
    else if (dst != src)
        *dst = *src;
}

WV_EXPORT int32_t xdec_set_len_prec(xdec *v)
{
    Mag m;
    bool neg = false;
    if (!load(v, &m, &neg)) {
        v->ndigits = 0;
        v->rscale = 0;
        return 0;
    }
    derive(m, &v->ndigits, &v->rscale);
    return 0;
}

WV_EXPORT void xdec_remove_zero(xdec *v)
{
    if (v->sign == XDEC_SIGN_ZERO || v->len < 2 || v->len > XDEC_REC_MAX_LEN) {
        *v = xdec_zero;
        return;
    }
    const bool neg = v->value[0] < XDEC_SIGN_ZERO;
    const uint8_t zero_byte = neg ? 101 : 1;
    size_t len = v->len;
    size_t lead = 0;
    while (1 + lead < len && v->value[1 + lead] == zero_byte)
        lead++;
    const size_t digits_end = neg && v->value[len - 1] == kTerminator ? len - 1 : len;
    if (1 + lead >= digits_end) {
        *v = xdec_zero;
        return;
    }
    // Trailing zero digits; a terminator is not one, so the zeros before
    // it stay.
    while (len > 1 + lead && v->value[len - 1] == zero_byte)
        len--;
    memmove(v->value + 1, v->value + 1 + lead, len - 1 - lead);
    len -= lead;
    v->len = static_cast<uint8_t>(len);
    v->value[len] = 0;
    if (lead > 0) {
        v->weight = static_cast<int16_t>(v->weight - static_cast<int16_t>(lead));
        v->value[0] = static_cast<uint8_t>(neg ? v->value[0] + lead : v->value[0] - lead);
    }
}

WV_EXPORT int32_t xdec_is_8000000000000000(const xdec *v)
{
    return v->sign == XDEC_SIGN_POS && v->ndigits == 19 && v->rscale == 0 && v->weight == 9 &&
                   v->len == dec_str.len && memcmp(v->value, dec_str.value, dec_str.len) == 0
               ? 1
               : 0;
}

WV_EXPORT void xdec_dump(const xdec *v, char *buf)
{
    int n = snprintf(buf, 216, "sign:%d, ndigits:%d, rscale:%d, weight:%d, len:%d, value:{",
                     v->sign, v->ndigits, v->rscale, v->weight, v->len);
    const size_t shown = v->len > XDEC_REC_MAX_LEN ? XDEC_REC_MAX_LEN : v->len;
    for (size_t i = 0; i < shown; i++)
        n += snprintf(buf + n, static_cast<size_t>(216 - n), "%d, ", v->value[i]);
    snprintf(buf + n, static_cast<size_t>(216 - n), "%s", v->len < 22 ? "0}" : "...}");
}

WV_EXPORT void xdec_value_dump(const uint8_t *src, uint16_t len, char *buf)
{
    int n = snprintf(buf, 216, "len:%d, value:{", len);
    const size_t shown = len > XDEC_REC_MAX_LEN ? XDEC_REC_MAX_LEN : len;
    for (size_t i = 0; i < shown; i++)
        n += snprintf(buf + n, static_cast<size_t>(216 - n), "%d, ", static_cast<int8_t>(src[i]));
    snprintf(buf + n, static_cast<size_t>(216 - n), "%s", len < 22 ? "0}" : "...}");
}

WV_EXPORT int32_t xdec_write_to_rec(const xdec *v, uint8_t *dst, uint16_t *len_out)
{
    size_t len = v->len;
    const uint8_t *src = v->value;
    if (len == 0 || len > XDEC_REC_MAX_LEN) {
        char dump[216];
        xdec_dump(v, dump);
        damage("xdec_write_to_rec", dump);
        if (setting(&global_calc_var.data_validate) == 2)
            wv_sys_halt("xdec_check_format error", -1);
        src = xdec_zero.value;
        len = 1;
    }
    memcpy(dst, src, len);
    if (len_out != nullptr)
        *len_out = static_cast<uint16_t>(len);
    return 0;
}

WV_EXPORT int32_t xdec_move_from_nrec(xdec *v, const uint8_t *src, uint16_t len)
{
    wv::ByteReader in(src, len);
    const uint8_t *bytes = len >= 1 && len <= XDEC_REC_MAX_LEN ? in.bytes(len) : nullptr;
    int32_t code = 0;
    if (bytes == nullptr)
        code = kBadLength;
    else if (!digits_in_range(bytes, len))
        code = kInvalidDecimal;
    if (code != 0) {
        char dump[216];
        xdec_value_dump(src, src != nullptr ? len : 0, dump);
        damage("xdec_move_from_nrec", dump);
        if (setting(&global_calc_var.data_validate) == 2)
            wv_sys_halt("xdec_move_from_nrec error", -1);
        *v = xdec_zero;
        return code;
    }
    xdec r{};
    memcpy(r.value, bytes, len);
    r.len = static_cast<uint8_t>(len);
    const uint8_t e = bytes[0];
    if (e == XDEC_SIGN_ZERO) {
        r.sign = XDEC_SIGN_ZERO;
    } else if (e & 0x80) {
        r.sign = XDEC_SIGN_POS;
        r.weight = static_cast<int16_t>(e - XDEC_SIGN_POS);
    } else {
        r.sign = XDEC_SIGN_NEG;
        r.weight = static_cast<int16_t>(XDEC_SIGN_NEG - e);
    }
    (void)xdec_set_len_prec(&r);
    *v = r;
    return 0;
}

WV_EXPORT int32_t xdec_validate(const uint8_t *src, uint16_t len)
{
    wv::ByteReader in(src, len);
    if (len == 0 || len >= 22)
        return kInvalidDecimal;
    const uint8_t *b = in.bytes(len);
    if (b == nullptr)
        return kInvalidDecimal;
    const uint8_t e = b[0];
    if ((e == XDEC_SIGN_ZERO) != (len == 1))
        return kInvalidDecimal;
    if (e == 0x00 || e == 0x7F || e == 0xFF)
        return kInvalidDecimal;
    if (e == XDEC_SIGN_ZERO)
        return 0;
    const uint8_t last = b[len - 1];
    if (e > XDEC_SIGN_ZERO) {
        if (b[1] == 1 || last == 1)
            return kInvalidDecimal;
        for (size_t i = 1; i < len; i++)
            if (b[i] < 1 || b[i] > 100)
                return kInvalidDecimal;
        return 0;
    }
    // A negative needs a digit before its terminator (3E 66 is no number),
    // and its last digit, the one before a terminator, is not zero (3E 35
    // 65 66 would be -48 with a trailing zero, and sort apart from -48).
    if (len == 2 && last == kTerminator)
        return kInvalidDecimal;
    const uint8_t last_digit = last == kTerminator ? b[len - 2] : last;
    if (b[1] == 101 || last_digit == 101)
        return kInvalidDecimal;
    if (last != kTerminator && len != XDEC_REC_MAX_LEN)
        return kInvalidDecimal;
    for (size_t i = 1; i + 1 < len; i++)
        if (b[i] < 2 || b[i] > 101)
            return kInvalidDecimal;
    if (last != kTerminator && (last < 2 || last > 101))
        return kInvalidDecimal;
    return 0;
}

WV_EXPORT int32_t xdec_validate_for_calc(xdec *v, const char *caller)
{
    if ((v->len >= 1 && v->len <= XDEC_REC_MAX_LEN) || setting(&global_calc_var.data_validate) == 0)
        return 0;
    char dump[216];
    xdec_dump(v, dump);
    damage(caller != nullptr ? caller : "xdec", dump);
    if (setting(&global_calc_var.data_validate) == 2)
        wv_sys_halt(caller != nullptr ? caller : "xdec", -1);
    *v = xdec_zero;
    return 0;
}

WV_EXPORT int32_t xdec_compress(const uint8_t *src, uint16_t len, uint8_t *dst, uint16_t *len_out)
{
    memmove(dst, src, len);
    *len_out = len;
    return 0;
}

WV_EXPORT uint8_t *xdec_decompress(void *ignored1, void *ignored2, const uint8_t *src, uint16_t len,
                                   uint8_t *dst, uint16_t *len_out)
{
    (void)ignored1;
    (void)ignored2;
    memmove(dst, src, len);
    *len_out = len;
    return dst;
}

} // extern "C"
