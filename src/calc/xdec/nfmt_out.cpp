// TO_CHAR for decimals under a compiled number format: the writers of each
// kind, then the signs, currencies, blank-zero and fill mode around them.
// Texts are built in the caller's buffer or a fixed area of the frame;
// nothing is allocated beyond the format's heap.
#include <string.h>

#include <initializer_list>

#include "wv/wverr.h"
#include "wv/xdec_cast.h"
#include "wv/xdec_fmt.h"
#include "nfmt_internal.h"

namespace
{

// Return codes used across this file: kBadFormat for a kind or format that cannot be written,
// kTooLong whenever a text would not fit its capacity, and kBadNumber when roman_text cannot read
// the value as an int. kErrKind is the kind passed with every error pushed on the session's stack.
constexpr int32_t kBadFormat = -6129;
constexpr int32_t kBadNumber = -6128;
constexpr int32_t kTooLong = -6108;
constexpr uint8_t kErrKind = 5;
constexpr int32_t kNoMemory = -503;

using wv::nfmt::Flat;

// Returns the first nonzero code of expr from the enclosing function, so that a failed step stops
// the steps after it. rc_ lives only inside the if, so nested or repeated uses do not clash.
#define TRY(expr)                                                                                  \
    do {                                                                                           \
        if (const int32_t rc_ = (expr); rc_ != 0)                                                  \
            return rc_;                                                                            \
    } while (0)

// In int_elems, a digit place carries the 0 or 9 bit, and every other element is a separator.
bool is_digit_elem(uint32_t e)
{
    return (e & (NFMT_0 | NFMT_9)) != 0;
}

// Appends add (n bytes) to t (len bytes) in cap.
int32_t append(char *t, uint32_t cap, uint32_t *len, const char *add, size_t n)
{
    // The >= keeps one byte for the terminator. With cap 8 and len 5, adding three bytes fails and
    // adding two succeeds, with the terminator at index 7.
    if (*len + n >= cap)
        return kTooLong;
    memcpy(t + *len, add, n);
    *len += static_cast<uint32_t>(n);
    t[*len] = 0;
    return 0;
}

// The integer part under the format's elements, last to first, into out
// (n_int bytes); true when digits are left over (overflow).
bool integer_part(const Flat *f, const char *digits, uint32_t int_len, bool zero, char *out)
{
    // zero_left[k]: a '0' element stands left of integer element k.
    bool zero_left[NFMT_GRP_MAX + 1];
    // zero_left accumulates, so once a '0' element appears, every later element sees it. For
    // elements 9,0,9 the array is false,false,true,true.
    zero_left[0] = false;
    // The rightmost digit place is where a zero value can show its single '0'.
    int32_t last_digit = -1;
    for (uint32_t i = 0; i < f->n_int; i++) {
        zero_left[i + 1] = zero_left[i] || f->int_elems[i] == NFMT_0;
        if (is_digit_elem(f->int_elems[i]))
            last_digit = static_cast<int32_t>(i);
    }
    const uint32_t fdig = f->n_frac;
    // left counts the digits still to place. Walking k from last to first takes digits from the
    // right, so the ones digit lands in the rightmost digit place.
    uint32_t left = int_len;
    for (uint32_t k = f->n_int; k-- > 0;) {
        const uint32_t e = f->int_elems[k];
        char c = ' ';
        if (!is_digit_elem(e)) {
            // A separator shows only when digits remain to its left or a '0' element stands before
            // it; otherwise it is a blank. For example, 5 under 9,999 gives four blanks and then
            // 5.
            if (left > 0 || zero_left[k])
                c = f->group_char;
        } else if (left > 0) {
            c = digits[--left];
        } else if (e == NFMT_0 || zero_left[k]) {
            // A '0' element, or any digit place to the right of one, pads with '0'. For example, 5
            // under 0999 traces to 0005.
            c = '0';
        } else if (zero && static_cast<int32_t>(k) == last_digit) {
            // Zero shows one '0' unless its fraction digits show it already.
            const bool has_frac = fdig > 0 && f->dec_kind != 0;
            // The place stays blank under V with fraction digits, or when fraction digits and a
            // decimal element exist. The exception is a prefix set of exactly FM with this digit
            // ending its group, which shows '0'.
            const bool fm_only = f->prefix_set == NFMT_FM;
            const bool v_frac = f->kind == NFMT_KIND_V && fdig > 0;
            const bool group_end = k + 1 == f->n_int || !is_digit_elem(f->int_elems[k + 1]);
            c = v_frac || (has_frac && !(fm_only && group_end)) ? ' ' : '0';
        }
        out[k] = c;
    }
    // Digits left unplaced mean the integer part had more digits than the format has digit places.
    return left > 0;
}

// The fraction after the integer part: the decimal character and the
// digits (a point format), or the digits alone (V).
int32_t decimal_part(const Flat *f, const char *frac, char *t, uint32_t cap, uint32_t *len)
{
    // Under COMMON with a decimal element, the decimal character and then the digits are appended.
    // V appends the digits with no character between. COMMON without a decimal element appends
    // nothing.
    const size_t n = strlen(frac);
    if (f->kind == NFMT_KIND_COMMON && f->dec_kind != 0) {
        TRY(append(t, cap, len, &f->dec_char, 1));
        return append(t, cap, len, frac, n);
    }
    return f->kind == NFMT_KIND_V ? append(t, cap, len, frac, n) : 0;
}

// The place of the integer part's first separator keeps its width in a
// scientific text: after the first digit when one digit element leads,
// as a blank in front when more do; and a blank in front for a two-digit
// exponent, so that the field keeps its width for three.
int32_t eeee_group(const Flat *f, char *t, uint32_t cap, int32_t exp_digits)
{
    // lead counts the digit places before the first separator. Without any separator, no separator
    // place is kept.
    uint32_t lead = 0;
    while (lead < f->n_int && is_digit_elem(f->int_elems[lead]))
        lead++;
    if (lead < f->n_int) {
        const char g[2] = {f->group_char, 0};
        // With one leading digit place, the group character goes at index 1, right after the
        // mantissa's first character. With two or more, a single blank goes in front instead.
        if (lead == 1)
            TRY(ndec_append_prefix(t, cap, 1, g));
        else if (lead >= 2)
            TRY(ndec_append_prefix(t, cap, 0, " "));
    }
    // A one- or two-digit exponent gets one blank in front, so E+05 takes as many places as E+105.
    return exp_digits <= 2 ? ndec_append_prefix(t, cap, 0, " ") : 0;
}

// The scientific text for EEEE (kinds 1 and 3) and for TME and long TM9
// (kind 2, every digit kept).
int32_t eeee_text(const xdec *x, const Flat *f, int32_t kind, char *t, uint32_t cap)
{
    char m[NFMT_OUT_MAX];
    uint32_t mlen = 0;
    int32_t e = 0;
    TRY(xdec_get_eeee_integer_decimal(x, kind != NFMT_KIND_TM, f->n_frac, m, sizeof m, &mlen, &e));
    uint32_t len = 0;
    t[0] = 0;
    // The text is laid out as the mantissa's first digit, then the point if any, then the rest of
    // the mantissa and the exponent.
    TRY(append(t, cap, &len, m, 1));
    // COMMON shows the point when it has fraction digits or a decimal element. TM shows it only
    // when the mantissa has more than one digit. V never shows it.
    const bool point = kind == NFMT_KIND_COMMON ? (f->n_frac > 0 || f->dec_kind != 0)
                                                : (kind == NFMT_KIND_TM && mlen > 1);
    if (point)
        TRY(append(t, cap, &len, &f->dec_char, 1));
    TRY(append(t, cap, &len, m + 1, mlen - 1));
    char ex[16];
    const uint32_t ue = e < 0 ? static_cast<uint32_t>(-e) : static_cast<uint32_t>(e);
    int32_t exp_digits = 0;
    ex[0] = 'E';
    ex[1] = e < 0 ? '-' : '+';
    char rev[12];
    // Digits are collected in reverse by a do-while, so an exponent of 0 still yields one digit.
    // The result is then padded to two: e = 7 gives E+07, and e = -123 gives E-123.
    uint32_t v = ue;
    do {
        rev[exp_digits++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (exp_digits < 2)
        rev[exp_digits++] = '0';
    for (int32_t i = 0; i < exp_digits; i++)
        ex[2 + i] = rev[exp_digits - 1 - i];
    TRY(append(t, cap, &len, ex, static_cast<size_t>(2 + exp_digits)));
    // TM text is returned without the separator and width step that EEEE formats get.
    return kind == NFMT_KIND_TM ? 0 : eeee_group(f, t, cap, exp_digits);
}

// Writes COMMON and V texts: scientific under EEEE, otherwise the integer field from integer_part
// followed by the fraction from decimal_part.
int32_t common_text(const xdec *x, const Flat *f, char *out, uint32_t cap)
{
    if ((f->postfix_set & NFMT_EEEE) != 0)
        return eeee_text(x, f, f->kind, out, cap);
    char d[NFMT_OUT_MAX + NFMT_GRP_MAX + 2];
    uint32_t ilen = 0;
    // d holds the value's digits without a point, and ilen counts those before it. After the next
    // two calls, d + ilen is the fraction text that decimal_part appends.
    TRY(xdec_to_char2_without_dot(x, d, sizeof d, &ilen));
    TRY(xdec_to_char_trunc_or_fill(d, sizeof d, &ilen, f->n_frac));
    const bool zero = xdec_to_char_trunc_deal_zero(d, &ilen) != 0;
    // Checking n_int against cap first guarantees room for the terminator at out[n_int].
    if (f->n_int >= cap)
        return kTooLong;
    const bool overflow = integer_part(f, d, ilen, zero, out);
    uint32_t len = f->n_int;
    out[len] = 0;
    TRY(decimal_part(f, d + ilen, out, cap, &len));
    // An overflow turns the whole field into '#', plus one more for the place the sign would take.
    // For example, 123 under 9.9 has a three-byte field and becomes four '#'.
    if (overflow) {
        // The whole field, and the sign's place, become '#'.
        if (len + 1 >= cap)
            return kTooLong;
        memset(out, '#', len + 1);
        out[len + 1] = 0;
    }
    return 0;
}

// Writes TM texts from the absolute value, since the sign is added later by prefix_postfix. TME,
// or a plain text longer than 64 bytes, switches to the scientific form.
int32_t tm_text(const xdec *x, const Flat *f, char *out, uint32_t cap)
{
    xdec a;
    xdec_abs(x, &a);
    char t[NFMT_OUT_MAX];
    uint32_t n = 0;
    TRY(xdec_to_char2_low(&a, t, NFMT_OUT_MAX - 1, f->dec_char, &n, nullptr));
    if ((f->prefix_set & NFMT_TME) != 0 || n > 64)
        return eeee_text(x, f, NFMT_KIND_TM, out, cap);
    uint32_t len = 0;
    out[0] = 0;
    return append(out, cap, &len, t, n);
}

// Writes n '#' plus a terminator, so n must be below cap.
int32_t hashes(char *out, uint32_t cap, uint32_t n)
{
    if (n >= cap)
        return kTooLong;
    memset(out, '#', n);
    out[n] = 0;
    return 0;
}

// Writes X texts: hexadecimal digits, right-aligned in the format's X places.
int32_t x_text(const xdec *x, const Flat *f, char *out, uint32_t cap)
{
    int64_t v = 0;
    TRY(xdec_get_int64(x, &v));
    const uint32_t w = f->n_x + f->n_x_zero;
    const char *digits = f->x_upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char h[17];
    uint32_t n = 0;
    uint64_t u = static_cast<uint64_t>(v);
    // Hex digits fill h from its end, right to left, with at most 16. For example, 255 yields "ff"
    // with n = 2.
    do {
        h[16 - ++n] = digits[u & 0xF];
        u >>= 4;
    } while (u != 0 && n < 16);
    // A negative value, or more digits than places, gives w + 1 '#', the extra one for the sign's
    // place.
    if (v < 0 || n > w)
        return hashes(out, cap, w + 1);
    // Right-aligned: zeros to every place after '0' elements, else blanks
    // to the X places; a blank in front for the sign's place.
    const uint32_t width = f->n_x_zero > 0 ? w : (n > f->n_x ? n : f->n_x);
    if (width + 1 >= cap)
        return kTooLong;
    out[0] = ' ';
    memset(out + 1, f->n_x_zero > 0 ? '0' : ' ', width - n);
    memcpy(out + 1 + width - n, h + 16 - n, n);
    out[1 + width] = 0;
    return 0;
}

// Writes the value as Roman numerals, right-aligned in a 15-place field.
int32_t roman_text(const xdec *x, bool upper, char *out, uint32_t cap)
{
    int32_t v = 0;
    if (xdec_get_int(x, &v) != 0)
        return kBadNumber;
    // Values outside 1 to 3999 give 15 '#', the same width as a written numeral.
    if (v < 1 || v > 3999)
        return hashes(out, cap, 15);
    static const char *const kM[] = {"", "M", "MM", "MMM"};
    static const char *const kC[] = {"", "C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"};
    static const char *const kX[] = {"", "X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
    static const char *const kI[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
    char r[16];
    uint32_t n = 0;
    // The four parts come from the thousands, hundreds, tens and units digits. For example, 1994
    // gives M, CM, XC and IV, which is MCMXCIV. Lowercase is formed by shifting each letter from
    // 'A' to 'a'.
    for (const char *part : {kM[v / 1000], kC[v / 100 % 10], kX[v / 10 % 10], kI[v % 10]})
        for (; *part != 0; part++)
            r[n++] = upper ? *part : static_cast<char>(*part - 'A' + 'a');
    // Blanks pad on the left. 3888 (MMMDCCCLXXXVIII) has fifteen letters and fills the field
    // exactly.
    if (cap <= 15)
        return kTooLong;
    memset(out, ' ', 15 - n);
    memcpy(out + 15 - n, r, n);
    out[15] = 0;
    return 0;
}

// Dispatches on the format's kind. Any kind not listed is refused as a bad format.
int32_t write_kind(const xdec *x, const Flat *f, char *out, uint32_t cap)
{
    switch (f->kind) {
    case NFMT_KIND_COMMON:
    case NFMT_KIND_V:
        return common_text(x, f, out, cap);
    case NFMT_KIND_TM:
        return tm_text(x, f, out, cap);
    case NFMT_KIND_X:
        return x_text(x, f, out, cap);
    case NFMT_KIND_RN:
    case NFMT_KIND_RN_LOWER:
        return roman_text(x, f->kind == NFMT_KIND_RN, out, cap);
    default:
        return kBadFormat;
    }
}

// ---- The prefix and postfix step ----

const char *currency(const Flat *f, uint32_t which)
{
    // C takes the ISO currency; L, and anything else, takes the local one.
    return which == NFMT_C ? f->iso_currency : f->local_currency;
}

uint32_t width(uint32_t which)
{
    // The places each currency element reserves: 7 for C, 10 for L and 1 otherwise, which covers
    // $.
    return which == NFMT_C ? 7 : (which == NFMT_L ? 10 : 1);
}

// $, C or L in front (postfix 0), or a postfix C or L (postfix 1); an X
// format gets their width in blanks.
int32_t c_l(const Flat *f, bool postfix, char *t, uint32_t cap, uint32_t *p)
{
    // The prefix step tries $, then C, then L. The postfix step never considers $.
    const uint32_t set = postfix ? f->postfix_set : f->prefix_set;
    const uint32_t which = !postfix && (set & NFMT_DOLLAR) != 0 ? NFMT_DOLLAR
                           : (set & NFMT_C) != 0                ? NFMT_C
                           : (set & NFMT_L) != 0                ? NFMT_L
                                                                : 0;
    if (which == 0)
        return 0;
    // An X format shows no currency, only blanks of that element's width.
    if (f->kind == NFMT_KIND_X)
        return ndec_append_prefix_n_blank(t, cap, p, width(which));
    // '$' goes in at p, but p does not move, so a sign inserted later at p lands in front of the
    // '$'.
    if (which == NFMT_DOLLAR)
        return ndec_append_prefix(t, cap, *p, "$");
    const char *c = currency(f, which);
    // A postfix currency under EEEE goes before the last 'E', between the mantissa and the
    // exponent. Any other postfix currency is appended at the end.
    const char *e = postfix && (f->postfix_set & NFMT_EEEE) != 0 ? strrchr(t, 'E') : nullptr;
    if (!postfix || e != nullptr)
        TRY(ndec_append_prefix(t, cap, postfix ? static_cast<uint32_t>(e - t) : *p, c));
    else
        TRY(ndec_append_postfix(t, cap, c));
    const auto n = static_cast<uint32_t>(strlen(c));
    // Blanks at p make up the rest of the reserved width, and p advances past them. For example, a
    // three-byte currency under L adds seven blanks.
    return ndec_append_prefix_n_blank(t, cap, p, width(which) > n ? width(which) - n : 0);
}

// X and Roman texts get no sign. A prefix S always writes '+', '-' or a blank. Postfix S, MI and
// PR leave the front to postfix_sign. Otherwise a negative value gets '-', and any other value
// gets a blank for the sign's place, except under TM, which reserves none.
int32_t prefix_sign(bool neg, const Flat *f, bool blank, char *t, uint32_t cap, uint32_t *p)
{
    const int32_t kind = f->kind;
    if (kind == NFMT_KIND_X || kind == NFMT_KIND_RN || kind == NFMT_KIND_RN_LOWER)
        return 0;
    if ((f->prefix_set & NFMT_S) != 0)
        return blank ? ndec_append_prefix_n_blank(t, cap, p, 1)
                     : ndec_append_prefix(t, cap, *p, neg ? "-" : "+");
    if ((f->postfix_set & (NFMT_S | NFMT_MI | NFMT_PR)) != 0)
        return 0;
    if (neg && !blank)
        return ndec_append_prefix(t, cap, *p, "-");
    return kind != NFMT_KIND_TM ? ndec_append_prefix_n_blank(t, cap, p, 1) : 0;
}

// MI and S write at the end. PR wraps a negative value in < and > inserted at p and at the end,
// and a non-negative one in blanks, so the width does not change.
int32_t postfix_sign(bool neg, const Flat *f, bool blank, char *t, uint32_t cap, uint32_t *p)
{
    const uint32_t post = f->postfix_set;
    if ((post & NFMT_MI) != 0)
        return ndec_append_postfix(t, cap, neg && !blank ? "-" : " ");
    if ((post & NFMT_S) != 0)
        return ndec_append_postfix(t, cap, blank ? " " : (neg ? "-" : "+"));
    if ((post & NFMT_PR) != 0) {
        const bool brackets = neg && !blank;
        TRY(ndec_append_prefix(t, cap, *p, brackets ? "<" : " "));
        return ndec_append_postfix(t, cap, brackets ? ">" : " ");
    }
    return 0;
}

// FM: the text loses what stands in front of p, its padding blanks, and
// the trailing zeros of the fraction at '9' positions.
void fm_trim(const Flat *f, char *t, uint32_t p)
{
    if ((f->prefix_set & NFMT_FM) == 0)
        return;
    // Trimming starts at p, clamped to the text's length, so everything in front of the prefix
    // position is dropped.
    size_t start = p, end = strlen(t);
    if (start > end)
        start = end;
    while (start < end && t[start] == ' ')
        start++;
    while (end > start && t[end - 1] == ' ')
        end--;
    // From the end, stopping at the first '0' position: a '0' element
    // always shows its digit, so the zeros before it stay (1 under FM9.990
    // is 1.000, not 1.0 as counting the run's '9' positions would give).
    if (f->kind == NFMT_KIND_COMMON && (f->postfix_set & NFMT_EEEE) == 0 && f->dec_kind != 0 &&
        memchr(t + start, f->dec_char, end - start) != nullptr) {
        // k walks the fraction's elements from the last one, in step with the text's last bytes.
        // The decimal character itself stays, so 1 under FM9.99 becomes "1.".
        for (uint32_t k = f->n_frac; k-- > 0 && end > start;) {
            if (t[end - 1] != '0' || f->frac_elems[k] != NFMT_9)
                break;
            end--;
        }
    }
    memmove(t, t + start, end - start);
    t[end - start] = 0;
}

// Applies every prefix and postfix to a written text, in this order: currency in front,
// blank-zero, prefix sign, postfix currency, postfix sign, and the FM trim last.
int32_t prefix_postfix(uint8_t sign, const Flat *f, char *t, uint32_t cap)
{
    const bool neg = sign == XDEC_SIGN_NEG;
    const size_t len = strlen(t);
    // An overflowed text only grows by the currency's reserved width in '#': 1 for $, 7 for C, 10
    // for L. Signs and currencies are then skipped.
    if (len > 0 && t[len - 1] == '#') {
        const uint32_t all = f->prefix_set | f->postfix_set;
        const uint32_t more = (f->prefix_set & NFMT_DOLLAR) != 0 ? 1
                              : (all & NFMT_C) != 0              ? 7
                              : (all & NFMT_L) != 0              ? 10
                                                                 : 0;
        return ndec_append_postfix_n_char(t, cap, '#', more);
    }
    // Prefixes go in at the first non-blank byte, inside any padding that integer_part left.
    uint32_t p = 0;
    while (t[p] == ' ')
        p++;
    TRY(c_l(f, false, t, cap, &p));
    bool blank = false;
    // Under B, a zero value, or a text with no nonzero digit, becomes all blanks. p moves to its
    // end, and blank mode makes each sign step write blanks.
    if ((f->prefix_set & NFMT_B) != 0 && f->kind != NFMT_KIND_X &&
        (sign == XDEC_SIGN_ZERO || xdec_to_char_has_digit_not_zero(t) == 0)) {
        const size_t n = strlen(t);
        memset(t, ' ', n);
        p = static_cast<uint32_t>(n);
        blank = true;
    }
    TRY(prefix_sign(neg, f, blank, t, cap, &p));
    TRY(c_l(f, true, t, cap, &p));
    TRY(postfix_sign(neg, f, blank, t, cap, &p));
    fm_trim(f, t, p);
    return 0;
}

// The flat form of a caller's format, or the refusal of a damaged one.
#define FLAT(fmt, f)                                                                               \
    Flat f;                                                                                        \
    TRY(wv::nfmt::flatten(fmt, &f))

// Edits run on a copy, so that a text that would not fit stays as it was.
template <typename Edit> int32_t on_copy(char *text, uint32_t cap, Edit edit)
{
    // text must hold a terminator within cap. The edit sees the smaller of cap and the work area,
    // and text changes only when the edit returns 0.
    char work[2 * NFMT_OUT_MAX];
    if (cap == 0 || memchr(text, 0, cap) == nullptr)
        return kTooLong;
    const size_t len = strlen(text);
    if (len >= sizeof work)
        return kTooLong;
    memcpy(work, text, len + 1);
    TRY(edit(work, cap < sizeof work ? cap : static_cast<uint32_t>(sizeof work)));
    memcpy(text, work, strlen(work) + 1);
    return 0;
}

// Room for an insertion of n bytes into text (len bytes) in cap.
bool fits(size_t len, size_t n, uint32_t cap)
{
    // The strict comparison keeps a byte for the terminator after the insertion.
    return len + n < cap;
}

} // namespace

// Inserts add at pos and shifts the tail, including its terminator. pos does not change, so "$" at
// 0 in "12" gives "$12", and a later insert at 0 goes before the '$'. A pos past the end fails.
WV_EXPORT int32_t ndec_append_prefix(char *text, uint32_t cap, uint32_t pos, const char *add)
{
    const size_t len = strlen(text), n = strlen(add);
    if (pos > len || !fits(len, n, cap))
        return kTooLong;
    memmove(text + pos + n, text + pos, len - pos + 1);
    memcpy(text + pos, add, n);
    return 0;
}

// Inserts n blanks at *pos and moves *pos past them, so the next prefix goes after the blanks.
WV_EXPORT int32_t ndec_append_prefix_n_blank(char *text, uint32_t cap, uint32_t *pos, uint32_t n)
{
    const size_t len = strlen(text);
    if (*pos > len || !fits(len, n, cap))
        return kTooLong;
    memmove(text + *pos + n, text + *pos, len - *pos + 1);
    memset(text + *pos, ' ', n);
    *pos += n;
    return 0;
}

// Appends add with its terminator, failing when it would not fit with room for the terminator.
WV_EXPORT int32_t ndec_append_postfix(char *text, uint32_t cap, const char *add)
{
    const size_t len = strlen(text), n = strlen(add);
    if (!fits(len, n, cap))
        return kTooLong;
    memcpy(text + len, add, n + 1);
    return 0;
}

// Appends n copies of c and terminates the text, failing when they would not fit.
WV_EXPORT int32_t ndec_append_postfix_n_char(char *text, uint32_t cap, char c, uint32_t n)
{
    const size_t len = strlen(text);
    if (!fits(len, n, cap))
        return kTooLong;
    memset(text + len, c, n);
    text[len + n] = 0;
    return 0;
}

// Returns 1 when a '0' element stands among the first k integer elements, and 0 otherwise or for k
// past the integer part.
WV_EXPORT int32_t xdec_to_char_fmt_has_zero_flag_before(const num_to_char_fmt *fmt, uint32_t k)
{
    FLAT(fmt, f);
    for (uint32_t i = 0; i < k && i < f.n_int; i++)
        if (f.int_elems[i] == NFMT_0)
            return 1;
    return 0;
}

// Returns 1 when the digits overflowed the field (the field is still written), 0 otherwise, or a
// negative code. An int_len longer than digits is refused.
WV_EXPORT int32_t xdec_to_char_integer(const num_to_char_fmt *fmt, const char *digits,
                                       uint32_t int_len, int32_t zero, char *out, uint32_t cap)
{
    FLAT(fmt, f);
    if (int_len > strlen(digits) || f.n_int >= cap)
        return kTooLong;
    const bool overflow = integer_part(&f, digits, int_len, zero != 0, out);
    out[f.n_int] = 0;
    return overflow ? 1 : 0;
}

// Each wrapper below flattens fmt and runs its step on a copy, so the caller's text is left
// unchanged on failure.
WV_EXPORT int32_t xdec_to_char_decimal(const num_to_char_fmt *fmt, const char *frac, char *text,
                                       uint32_t cap)
{
    FLAT(fmt, f);
    return on_copy(text, cap, [&](char *t, uint32_t c) {
        uint32_t len = static_cast<uint32_t>(strlen(t));
        return decimal_part(&f, frac, t, c, &len);
    });
}

WV_EXPORT int32_t xdec_to_char_integer_eeee_group(const num_to_char_fmt *fmt, char *text,
                                                  uint32_t cap, int32_t exp_digits)
{
    FLAT(fmt, f);
    return on_copy(text, cap,
                   [&](char *t, uint32_t c) { return eeee_group(&f, t, c, exp_digits); });
}

// *pos is written back only when the step succeeds.
WV_EXPORT int32_t xdec_to_char_prefix_postfix_c_l_flag(const num_to_char_fmt *fmt, int32_t postfix,
                                                       char *text, uint32_t cap, uint32_t *pos)
{
    FLAT(fmt, f);
    uint32_t p = *pos;
    TRY(on_copy(text, cap, [&](char *t, uint32_t c) { return c_l(&f, postfix != 0, t, c, &p); }));
    *pos = p;
    return 0;
}

WV_EXPORT int32_t xdec_to_char_prefix_sign_flag(uint8_t sign, const num_to_char_fmt *fmt,
                                                int32_t blank, char *text, uint32_t cap,
                                                uint32_t *pos)
{
    FLAT(fmt, f);
    uint32_t p = *pos;
    TRY(on_copy(text, cap, [&](char *t, uint32_t c) {
        return prefix_sign(sign == XDEC_SIGN_NEG, &f, blank != 0, t, c, &p);
    }));
    *pos = p;
    return 0;
}

WV_EXPORT int32_t xdec_to_char_postfix_sign_flag(uint8_t sign, const num_to_char_fmt *fmt,
                                                 int32_t blank, char *text, uint32_t cap,
                                                 uint32_t *pos)
{
    FLAT(fmt, f);
    uint32_t p = *pos;
    TRY(on_copy(text, cap, [&](char *t, uint32_t c) {
        return postfix_sign(sign == XDEC_SIGN_NEG, &f, blank != 0, t, c, &p);
    }));
    *pos = p;
    return 0;
}

// No capacity is needed here, because trimming only shortens the text in place.
WV_EXPORT int32_t xdec_to_char_fm_trunc_blank_and_end_zero(const num_to_char_fmt *fmt, char *text,
                                                           uint32_t pos)
{
    FLAT(fmt, f);
    fm_trim(&f, text, pos);
    return 0;
}

WV_EXPORT int32_t xdec_to_char_process_prefix_postfix(uint8_t sign, const num_to_char_fmt *fmt,
                                                      char *text, uint32_t cap)
{
    FLAT(fmt, f);
    return on_copy(text, cap, [&](char *t, uint32_t c) { return prefix_postfix(sign, &f, t, c); });
}

namespace
{

// One writer under fmt: the kinds it serves, its text into out.
template <typename Writer>
int32_t by_kind(const xdec *x, const num_to_char_fmt *fmt, char *out, int32_t k1, int32_t k2,
                Writer w)
{
    // Refuses a format of any other kind. The writer is given NFMT_OUT_MAX as out's capacity.
    FLAT(fmt, f);
    if (f.kind != k1 && f.kind != k2)
        return kBadFormat;
    return w(x, &f, out, NFMT_OUT_MAX);
}

} // namespace

WV_EXPORT int32_t xdec_to_char_by_common_fmt(const xdec *x, const num_to_char_fmt *fmt, char *out)
{
    return by_kind(x, fmt, out, NFMT_KIND_COMMON, NFMT_KIND_V, common_text);
}

WV_EXPORT int32_t xdec_to_char_by_tm_fmt(const xdec *x, const num_to_char_fmt *fmt, char *out)
{
    return by_kind(x, fmt, out, NFMT_KIND_TM, NFMT_KIND_TM, tm_text);
}

WV_EXPORT int32_t xdec_to_char_by_x_fmt(const xdec *x, const num_to_char_fmt *fmt, char *out)
{
    return by_kind(x, fmt, out, NFMT_KIND_X, NFMT_KIND_X, x_text);
}

WV_EXPORT int32_t xdec_to_rnu_char(const xdec *x, char *out, int32_t upper)
{
    return roman_text(x, upper != 0, out, NFMT_OUT_MAX);
}

// V and TM keep their kind, and every other kind writes as COMMON. The text is placed
// right-aligned ending at *pos in work, and *pos moves back by its length, so a text of 8 bytes at
// pos 40 fills bytes 32 to 39 and leaves pos at 32. No terminator is written.
WV_EXPORT int32_t xdec_to_char_eeee_rule_fmt(const xdec *x, const num_to_char_fmt *fmt, char *work,
                                             int32_t *pos)
{
    FLAT(fmt, f);
    const int32_t kind = f.kind == NFMT_KIND_V    ? NFMT_KIND_V
                         : f.kind == NFMT_KIND_TM ? NFMT_KIND_TM
                                                  : NFMT_KIND_COMMON;
    char t[NFMT_OUT_MAX];
    TRY(eeee_text(x, &f, kind, t, sizeof t));
    const size_t n = strlen(t);
    if (*pos < 0 || n > static_cast<size_t>(*pos))
        return kTooLong;
    *pos -= static_cast<int32_t>(n);
    memcpy(work + *pos, t, n);
    return 0;
}

// first is the leading byte's digit, stored as b - 1 when positive and 101 - b when negative. Each
// weight step is two decimal places, plus one when that digit has two decimal digits; for example,
// weight 1 with first 12 gives 3.
WV_EXPORT int32_t get_xdec_base10_weight(const xdec *x)
{
    if (x->sign == XDEC_SIGN_ZERO || x->len < 2)
        return 0;
    const uint8_t b = x->value[1];
    const int32_t first = x->sign == XDEC_SIGN_NEG ? 101 - b : b - 1;
    return 2 * x->weight + (first >= 10 ? 1 : 0);
}

// Returns the exponent of the value's scientific form with that many mantissa places. When places
// exceed the mantissa buffer or that call fails, it returns the unrounded weight.
WV_EXPORT int32_t get_xdec_base10_weight_after_round(const xdec *x, uint32_t places)
{
    char m[NFMT_OUT_MAX];
    uint32_t len = 0;
    int32_t e = 0;
    // Past the mantissa's room no rounding reaches the exponent.
    if (places + 2 > sizeof m ||
        xdec_get_eeee_integer_decimal(x, 1, places, m, sizeof m, &len, &e) != 0)
        return get_xdec_base10_weight(x);
    return e;
}

// The kind's writer and then the prefix and postfix step, both within NFMT_OUT_MAX bytes. The
// format context is not read.
WV_EXPORT int32_t xdec_to_char_with_fmt_low(const xdec *x, char *out, const num_to_char_fmt *fmt,
                                            const num_to_char_fmt_ctx *)
{
    FLAT(fmt, f);
    TRY(write_kind(x, &f, out, NFMT_OUT_MAX));
    return prefix_postfix(x->sign, &f, out, NFMT_OUT_MAX);
}

namespace
{

// Each step runs only when the one before it returned 0. The format length is checked before
// compiling, and the nls text is parsed into the format before compile. A negative result is
// pushed on ctx's stack under name, and the frame heap is freed on every return.
int32_t with_fmt(sess_ctx *ctx, const xdec *x, char *out, const char *format, uint32_t format_len,
                 const char *nls, uint32_t nls_len, const char *chars, const char *name)
{
    wv::nfmt::FrameHeap h(ctx);
    if (h.heap == nullptr)
        return kNoMemory;
    num_to_char_fmt *f = nullptr;
    num_to_char_fmt_ctx *c = nullptr;
    int32_t rc = wv::nfmt::create(ctx, h.heap, chars, &f, &c);
    if (rc == 0 && format_len > NFMT_MAX_LEN)
        rc = kBadFormat;
    if (rc == 0 && nls != nullptr)
        rc = num_to_char_nls_str_parse(nls, nls_len, f, 1);
    if (rc == 0)
        rc = wv::nfmt::compile(ctx, c, f, format, format_len, "xdec_to_char_fmt_parse");
    if (rc == 0)
        rc = xdec_to_char_with_fmt_low(x, out, f, c);
    if (rc < 0)
        wverr_stk_push(ctx, rc, name, kErrKind);
    return rc;
}

} // namespace

WV_EXPORT int32_t xdec_to_char_with_fmt(sess_ctx *ctx, const xdec *x, char *out, const char *format,
                                        uint32_t format_len, const char *chars)
{
    return with_fmt(ctx, x, out, format, format_len, nullptr, 0, chars, "xdec_to_char_with_fmt");
}

WV_EXPORT int32_t xdec_to_char_with_nls(sess_ctx *ctx, const xdec *x, char *out, const char *format,
                                        uint32_t format_len, const char *nls, uint32_t nls_len,
                                        const char *chars)
{
    // A null nls becomes an empty text, so the nls step in with_fmt still runs.
    return with_fmt(ctx, x, out, format, format_len, nls != nullptr ? nls : "", nls_len, chars,
                    "xdec_to_char_with_nls");
}

// Writes the value as plain text, rounded to prec and scale when it does not already fit them,
// with the fraction padded by zeros to the scale.
WV_EXPORT int32_t xdec_to_char_with_zero(const xdec *x, char *buf, uint32_t limit, uint16_t prec,
                                         uint16_t scale, char dec_char, uint32_t *len_out)
{
    // With no precision and no scale, or a float scale, the value is written as is, without
    // rounding or padding.
    if ((prec == 0 && scale == 0) || scale == XDEC_SCALE_FLOAT)
        return xdec_to_char2_with_nls(x, buf, limit, dec_char, len_out);
    xdec v = *x;
    int32_t code = 0;
    // A nonzero code means the check itself failed. A zero result means the value does not fit
    // prec and scale and must be rounded first.
    const int32_t fits = xdec_check_format(&v, prec, scale, &code);
    if (code != 0)
        return code;
    if (fits == 0) {
        xdec r;
        const int32_t rc = xdec_round(&v, prec, scale, &r);
        if (rc != 0)
            return rc;
        v = r;
    }
    // A zero value writes a single '0', with no decimal character or padding.
    if (v.sign == XDEC_SIGN_ZERO) {
        if (limit < 1)
            return kTooLong;
        buf[0] = '0';
        buf[1] = 0;
        *len_out = 1;
        return 0;
    }
    uint32_t n = 0, frac = 0;
    const int32_t rc = xdec_to_char2_low(&v, buf, limit, dec_char, &n, &frac);
    if (rc != 0)
        return rc;
    // The fraction padded with zeros to the scale, as far as the limit lets.
    if (frac == 0 && scale > 0) {
        if (n + 2 > limit) {
            buf[n] = 0;
            *len_out = n;
            return 0;
        }
        buf[n++] = dec_char;
    }
    // Pads up to the scale, or stops at the limit. For example, 1.5 with scale 3 becomes 1.500.
    while (frac < scale && n < limit) {
        buf[n++] = '0';
        frac++;
    }
    buf[n] = 0;
    *len_out = n;
    return 0;
}
