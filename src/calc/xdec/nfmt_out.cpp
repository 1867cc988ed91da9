// TO_CHAR for decimals under a compiled number format: the writers of each
// kind, then the signs, currencies, blank-zero and fill mode around them.
#include <string.h>

#include <string>

#include "base/c_barrier.h"
#include "wv/wv_ecode.h"
#include "wv/wverr.h"
#include "wv/xdec_cast.h"
#include "wv/xdec_fmt.h"
#include "nfmt_internal.h"

namespace
{

constexpr int32_t kBadFormat = -6129;
constexpr int32_t kBadNumber = -6128;
constexpr int32_t kTooLong = -6108;
constexpr uint8_t kErrKind = 5;
constexpr int32_t kNoMemory = -503;

using wv::nfmt::Flat;

// |x| as integer digits (empty below 1) and fraction digits.
struct Digits {
    std::string int_part;
    std::string frac;
};

int32_t abs_digits(const xdec *x, Digits &d)
{
    char buf[NFMT_OUT_MAX];
    uint32_t n = 0;
    const int32_t rc = xdec_to_char2_low(x, buf, NFMT_OUT_MAX - 1, '.', &n, nullptr);
    if (rc != 0)
        return rc;
    std::string t(buf, n);
    if (!t.empty() && t[0] == '-')
        t.erase(0, 1);
    const size_t dot = t.find('.');
    d.int_part = t.substr(0, dot);
    d.frac = dot == std::string::npos ? std::string() : t.substr(dot + 1);
    if (d.int_part == "0")
        d.int_part.clear();
    return 0;
}

// Adds one to a digit string; true when it gained a digit in front.
bool increment(std::string &s)
{
    for (size_t i = s.size(); i-- > 0;) {
        if (s[i] != '9') {
            s[i]++;
            return false;
        }
        s[i] = '0';
    }
    s.insert(s.begin(), '1');
    return true;
}

// Rounds half away from zero, or pads with zeros, to f fraction digits.
void round_to(Digits &d, uint32_t f)
{
    if (d.frac.size() <= f) {
        d.frac.append(f - d.frac.size(), '0');
        return;
    }
    const bool up = d.frac[f] >= '5';
    d.frac.resize(f);
    if (!up)
        return;
    if (f > 0 && !increment(d.frac))
        return;
    if (f > 0)
        d.frac.erase(0, 1); // the carry moves into the integer part
    if (d.int_part.empty())
        d.int_part = "1";
    else
        increment(d.int_part);
}

bool all_zero(const std::string &s)
{
    return s.find_first_not_of('0') == std::string::npos;
}

char dec_char_of(const Flat *f)
{
    return f->dec_char;
}

std::string hashes(size_t n)
{
    return std::string(n, '#');
}

// The scientific text for EEEE (kinds 1 and 3) and for TME and long TM9
// (kind 2, every digit kept).
std::string eeee_text(const Digits &abs, const Flat *f, int32_t kind)
{
    std::string sig = abs.int_part + abs.frac;
    const size_t first = sig.find_first_not_of('0');
    int32_t e = 0;
    std::string m;
    if (first == std::string::npos) {
        m = "0";
    } else {
        e = abs.int_part.empty() ? -static_cast<int32_t>(abs.frac.find_first_not_of('0')) - 1
                                 : static_cast<int32_t>(abs.int_part.size()) - 1;
        m = sig.substr(first);
        const size_t last = m.find_last_not_of('0');
        m.resize(last + 1);
    }
    const uint32_t fdig = f->n_frac;
    if (kind != NFMT_KIND_TM) {
        if (m.size() > fdig + 1) {
            const bool up = m[fdig + 1] >= '5';
            m.resize(fdig + 1);
            if (up && increment(m)) {
                m.resize(fdig + 1); // 9.99 became 10.00: mantissa 1, exponent + 1
                e++;
            }
        }
        m.append(fdig + 1 - m.size(), '0');
    }
    std::string t(1, m[0]);
    if (kind == NFMT_KIND_COMMON) {
        if (fdig > 0 || f->dec_kind != 0)
            t += dec_char_of(f);
        t += m.substr(1);
    } else if (kind == NFMT_KIND_V) {
        t += m.substr(1);
    } else if (m.size() > 1) {
        t += dec_char_of(f);
        t += m.substr(1);
    }
    t += 'E';
    t += e < 0 ? '-' : '+';
    const std::string ev = std::to_string(e < 0 ? -e : e);
    if (ev.size() < 2)
        t += '0';
    t += ev;
    if (kind != NFMT_KIND_TM) {
        // The group separator of the integer part keeps its place or its width.
        uint32_t lead = 0;
        while (lead < f->n_int && (f->int_elems[lead] & (NFMT_0 | NFMT_9)) != 0)
            lead++;
        if (lead < f->n_int) {
            if (lead == 1)
                t.insert(1, 1, f->group_char);
            else if (lead >= 2)
                t.insert(0, 1, ' ');
        }
        if (ev.size() <= 2)
            t.insert(0, 1, ' ');
    }
    return t;
}

int32_t common_text(const xdec *x, const Flat *f, std::string &out)
{
    Digits d;
    int32_t rc = abs_digits(x, d);
    if (rc != 0)
        return rc;
    if ((f->postfix_set & NFMT_EEEE) != 0) {
        out = eeee_text(d, f, f->kind);
        return 0;
    }
    const uint32_t fdig = f->n_frac;
    round_to(d, fdig);
    const bool zero = all_zero(d.int_part) && all_zero(d.frac);
    if (zero)
        d.int_part.clear();
    std::string tail;
    if (f->kind == NFMT_KIND_COMMON && f->dec_kind != 0) {
        tail += dec_char_of(f);
        tail += d.frac;
    } else if (f->kind == NFMT_KIND_V) {
        tail = d.frac;
    }
    // zero_left[i]: a '0' element stands left of integer element i.
    bool zero_left[NFMT_MAX_LEN + 1];
    zero_left[0] = false;
    for (uint32_t i = 0; i < f->n_int; i++)
        zero_left[i + 1] = zero_left[i] || f->int_elems[i] == NFMT_0;
    int32_t last_digit = -1;
    for (uint32_t i = 0; i < f->n_int; i++)
        if ((f->int_elems[i] & (NFMT_0 | NFMT_9)) != 0)
            last_digit = static_cast<int32_t>(i);
    std::string head(f->n_int, ' ');
    size_t left = d.int_part.size();
    for (uint32_t k = f->n_int; k-- > 0;) {
        const uint32_t e = f->int_elems[k];
        char c = ' ';
        if (e == NFMT_COMMA || e == NFMT_G) {
            if (left > 0 || zero_left[k])
                c = f->group_char;
        } else if (left > 0) {
            c = d.int_part[--left];
        } else if (e == NFMT_0 || zero_left[k]) {
            c = '0';
        } else if (zero && static_cast<int32_t>(k) == last_digit) {
            // Zero shows one '0' unless its fraction digits show it already.
            const bool has_frac = fdig > 0 && f->dec_kind != 0;
            const bool fm_only = f->prefix_set == NFMT_FM;
            const bool v_frac = f->kind == NFMT_KIND_V && fdig > 0;
            if (v_frac ||
                (has_frac && !(fm_only && (k + 1 == f->n_int ||
                                           (f->int_elems[k + 1] & (NFMT_0 | NFMT_9)) == 0))))
                c = ' ';
            else
                c = '0';
        }
        head[k] = c;
    }
    out = head + tail;
    if (left > 0)
        out = hashes(out.size() + 1);
    return 0;
}

int32_t tm_text(const xdec *x, const Flat *f, std::string &out)
{
    Digits d;
    int32_t rc = abs_digits(x, d);
    if (rc != 0)
        return rc;
    const size_t canon =
        (d.int_part.empty() ? 1 : d.int_part.size()) + (d.frac.empty() ? 0 : d.frac.size() + 1);
    if ((f->prefix_set & NFMT_TME) != 0 || canon > 64) {
        out = eeee_text(d, f, NFMT_KIND_TM);
        return 0;
    }
    out = d.int_part.empty() ? "0" : d.int_part;
    if (!d.frac.empty()) {
        out += dec_char_of(f);
        out += d.frac;
    }
    return 0;
}

int32_t x_text(const xdec *x, const Flat *f, std::string &out)
{
    int64_t v = 0;
    const int32_t rc = xdec_get_int64(x, &v);
    if (rc != 0)
        return rc;
    const uint32_t w = f->n_x + f->n_x_zero;
    static const char kUpper[] = "0123456789ABCDEF";
    static const char kLower[] = "0123456789abcdef";
    const char *digits = f->x_upper ? kUpper : kLower;
    std::string h;
    uint64_t u = static_cast<uint64_t>(v);
    do {
        h.insert(h.begin(), digits[u & 0xF]);
        u >>= 4;
    } while (u != 0);
    if (v < 0 || h.size() > w) {
        out = hashes(w + 1);
        return 0;
    }
    if (f->n_x_zero > 0)
        h.insert(0, w - h.size(), '0');
    else if (h.size() < f->n_x)
        h.insert(0, f->n_x - h.size(), ' ');
    out = " " + h;
    return 0;
}

int32_t roman_text(const xdec *x, bool upper, std::string &out)
{
    int32_t v = 0;
    if (xdec_get_int(x, &v) != 0)
        return kBadNumber;
    if (v < 1 || v > 3999) {
        out = hashes(15);
        return 0;
    }
    static const char *const kM[] = {"", "M", "MM", "MMM"};
    static const char *const kC[] = {"", "C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"};
    static const char *const kX[] = {"", "X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
    static const char *const kI[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
    std::string r = std::string(kM[v / 1000]) + kC[v / 100 % 10] + kX[v / 10 % 10] + kI[v % 10];
    if (!upper)
        for (char &c : r)
            c = static_cast<char>(c - 'A' + 'a');
    out = std::string(15 - r.size(), ' ') + r;
    return 0;
}

bool has_digit_1_9(const char *t)
{
    for (; *t != 0; t++)
        if (*t >= '1' && *t <= '9')
            return true;
    return false;
}

#define TRY(expr)                                                                                  \
    do {                                                                                           \
        if (const int32_t rc_ = (expr); rc_ != 0)                                                  \
            return rc_;                                                                            \
    } while (0)

// The signs, currencies, blank zero and fill mode around a writer's text.
int32_t prefix_postfix(uint8_t sign, const Flat *f, char *t, uint32_t cap)
{
    const uint32_t pre = f->prefix_set, post = f->postfix_set;
    const int32_t kind = f->kind;
    const bool neg = sign == XDEC_SIGN_NEG;
    const size_t len = strlen(t);
    if (len > 0 && t[len - 1] == '#') {
        const uint32_t more = (pre & NFMT_DOLLAR) != 0       ? 1
                              : ((pre | post) & NFMT_C) != 0 ? 7
                              : ((pre | post) & NFMT_L) != 0 ? 10
                                                             : 0;
        return ndec_append_postfix_n_char(t, cap, '#', more);
    }
    uint32_t p = 0;
    while (t[p] == ' ')
        p++;
    auto currency = [f](uint32_t which) {
        return which == NFMT_C ? f->iso_currency : f->local_currency;
    };
    auto width = [](uint32_t which) -> uint32_t { return which == NFMT_C ? 7 : 10; };
    auto pad = [&](uint32_t which, const char *c) {
        const auto n = static_cast<uint32_t>(strlen(c));
        return ndec_append_prefix_n_blank(t, cap, &p, width(which) > n ? width(which) - n : 0);
    };
    if ((pre & NFMT_DOLLAR) != 0) {
        TRY(kind == NFMT_KIND_X ? ndec_append_prefix_n_blank(t, cap, &p, 1)
                                : ndec_append_prefix(t, cap, p, "$"));
    } else if ((pre & (NFMT_C | NFMT_L)) != 0) {
        const uint32_t which = (pre & NFMT_C) != 0 ? NFMT_C : NFMT_L;
        if (kind == NFMT_KIND_X) {
            TRY(ndec_append_prefix_n_blank(t, cap, &p, width(which)));
        } else {
            TRY(ndec_append_prefix(t, cap, p, currency(which)));
            TRY(pad(which, currency(which)));
        }
    }
    bool blank = false;
    if ((pre & NFMT_B) != 0 && kind != NFMT_KIND_X &&
        (sign == XDEC_SIGN_ZERO || !has_digit_1_9(t))) {
        const size_t n = strlen(t);
        memset(t, ' ', n);
        p = static_cast<uint32_t>(n);
        blank = true;
    }
    // Prefix sign.
    if (kind != NFMT_KIND_X && kind != NFMT_KIND_RN && kind != NFMT_KIND_RN_LOWER) {
        if ((pre & NFMT_S) != 0) {
            TRY(blank ? ndec_append_prefix_n_blank(t, cap, &p, 1)
                      : ndec_append_prefix(t, cap, p, neg ? "-" : "+"));
        } else if ((post & (NFMT_S | NFMT_MI | NFMT_PR)) == 0) {
            if (neg && !blank)
                TRY(ndec_append_prefix(t, cap, p, "-"));
            else if (kind != NFMT_KIND_TM)
                TRY(ndec_append_prefix_n_blank(t, cap, &p, 1));
        }
    }
    // Postfix currency.
    if ((post & (NFMT_C | NFMT_L)) != 0) {
        const uint32_t which = (post & NFMT_C) != 0 ? NFMT_C : NFMT_L;
        if (kind == NFMT_KIND_X) {
            TRY(ndec_append_prefix_n_blank(t, cap, &p, width(which)));
        } else {
            const char *e = (post & NFMT_EEEE) != 0 ? strrchr(t, 'E') : nullptr;
            TRY(e != nullptr
                    ? ndec_append_prefix(t, cap, static_cast<uint32_t>(e - t), currency(which))
                    : ndec_append_postfix(t, cap, currency(which)));
            TRY(pad(which, currency(which)));
        }
    }
    // Postfix sign.
    if ((post & NFMT_MI) != 0) {
        TRY(ndec_append_postfix(t, cap, neg && !blank ? "-" : " "));
    } else if ((post & NFMT_S) != 0) {
        TRY(ndec_append_postfix(t, cap, blank ? " " : (neg ? "-" : "+")));
    } else if ((post & NFMT_PR) != 0) {
        const bool brackets = neg && !blank;
        TRY(ndec_append_prefix(t, cap, p, brackets ? "<" : " "));
        TRY(ndec_append_postfix(t, cap, brackets ? ">" : " "));
    }
    if ((pre & NFMT_FM) == 0)
        return 0;
    size_t start = p, end = strlen(t);
    while (start < end && t[start] == ' ')
        start++;
    while (end > start && t[end - 1] == ' ')
        end--;
    // Trailing fraction zeros go at '9' positions only, from the end,
    // stopping at the first '0' position.
    if (kind == NFMT_KIND_COMMON && (post & NFMT_EEEE) == 0 && f->dec_kind != 0 &&
        memchr(t + start, f->dec_char, end - start) != nullptr) {
        for (uint32_t k = f->n_frac; k-- > 0 && end > start;) {
            if (t[end - 1] != '0' || f->frac_elems[k] != NFMT_9)
                break;
            end--;
        }
    }
    memmove(t, t + start, end - start);
    t[end - start] = 0;
    return 0;
}

// A writer's text into a buffer of cap bytes.
int32_t emit(const std::string &t, char *out, size_t cap)
{
    if (t.size() >= cap)
        return kTooLong;
    memcpy(out, t.data(), t.size());
    out[t.size()] = 0;
    return 0;
}

int32_t write_kind(const xdec *x, const Flat *f, std::string &t)
{
    switch (f->kind) {
    case NFMT_KIND_COMMON:
    case NFMT_KIND_V:
        return common_text(x, f, t);
    case NFMT_KIND_TM:
        return tm_text(x, f, t);
    case NFMT_KIND_X:
        return x_text(x, f, t);
    case NFMT_KIND_RN:
    case NFMT_KIND_RN_LOWER:
        return roman_text(x, f->kind == NFMT_KIND_RN, t);
    default:
        return kBadFormat;
    }
}

// One writer under fmt: the kinds it serves, its text into out.
template <typename Writer>
int32_t by_kind(const xdec *x, const num_to_char_fmt *fmt, char *out, int32_t k1, int32_t k2,
                Writer w)
{
    return wv_c_barrier<int32_t>(EC_OUT_OF_MEMORY, [&]() -> int32_t {
        Flat f;
        TRY(wv::nfmt::flatten(fmt, &f));
        if (f.kind != k1 && f.kind != k2)
            return kBadFormat;
        std::string t;
        TRY(w(x, &f, t));
        return emit(t, out, NFMT_OUT_MAX);
    });
}

// Room for an insertion of n bytes into text (len bytes) in cap.
bool fits(size_t len, size_t n, uint32_t cap)
{
    return len + n < cap;
}

} // namespace

extern "C" {

WV_EXPORT int32_t ndec_append_prefix(char *text, uint32_t cap, uint32_t pos, const char *add)
{
    const size_t len = strlen(text), n = strlen(add);
    if (pos > len || !fits(len, n, cap))
        return kTooLong;
    memmove(text + pos + n, text + pos, len - pos + 1);
    memcpy(text + pos, add, n);
    return 0;
}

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

WV_EXPORT int32_t ndec_append_postfix(char *text, uint32_t cap, const char *add)
{
    const size_t len = strlen(text), n = strlen(add);
    if (!fits(len, n, cap))
        return kTooLong;
    memcpy(text + len, add, n + 1);
    return 0;
}

WV_EXPORT int32_t ndec_append_postfix_n_char(char *text, uint32_t cap, char c, uint32_t n)
{
    const size_t len = strlen(text);
    if (!fits(len, n, cap))
        return kTooLong;
    memset(text + len, c, n);
    text[len + n] = 0;
    return 0;
}

WV_EXPORT int32_t xdec_to_char_process_prefix_postfix(uint8_t sign, const num_to_char_fmt *fmt,
                                                      char *text, uint32_t cap)
{
    Flat f;
    TRY(wv::nfmt::flatten(fmt, &f));
    if (cap == 0 || memchr(text, 0, cap) == nullptr)
        return kTooLong;
    // The edits leave the text whole when one does not fit: work on a copy.
    char work[2 * NFMT_OUT_MAX];
    const size_t len = strlen(text);
    if (len >= sizeof work)
        return kTooLong;
    memcpy(work, text, len + 1);
    TRY(prefix_postfix(sign, &f, work, cap < sizeof work ? cap : sizeof work));
    memcpy(text, work, strlen(work) + 1);
    return 0;
}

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
    return wv_c_barrier<int32_t>(EC_OUT_OF_MEMORY, [&]() -> int32_t {
        std::string t;
        TRY(roman_text(x, upper != 0, t));
        return emit(t, out, NFMT_OUT_MAX);
    });
}

WV_EXPORT int32_t xdec_to_char_eeee_rule_fmt(const xdec *x, const num_to_char_fmt *fmt, char *work,
                                             int32_t *pos)
{
    return wv_c_barrier<int32_t>(EC_OUT_OF_MEMORY, [&]() -> int32_t {
        Flat f;
        TRY(wv::nfmt::flatten(fmt, &f));
        Digits d;
        TRY(abs_digits(x, d));
        const int32_t kind = f.kind == NFMT_KIND_V    ? NFMT_KIND_V
                             : f.kind == NFMT_KIND_TM ? NFMT_KIND_TM
                                                      : NFMT_KIND_COMMON;
        const std::string t = eeee_text(d, &f, kind);
        if (*pos < 0 || t.size() > static_cast<size_t>(*pos))
            return kTooLong;
        *pos -= static_cast<int32_t>(t.size());
        memcpy(work + *pos, t.data(), t.size());
        return 0;
    });
}

WV_EXPORT int32_t get_xdec_base10_weight(const xdec *x)
{
    if (x->sign == XDEC_SIGN_ZERO || x->len < 2)
        return 0;
    const uint8_t b = x->value[1];
    const int32_t first = x->sign == XDEC_SIGN_NEG ? 101 - b : b - 1;
    return 2 * x->weight + (first >= 10 ? 1 : 0);
}

WV_EXPORT int32_t get_xdec_base10_weight_after_round(const xdec *x, uint32_t places)
{
    int32_t e = get_xdec_base10_weight(x);
    if (x->sign == XDEC_SIGN_ZERO)
        return 0;
    // Rounding the mantissa to places digits after its first is rounding x
    // at 10^(e - places); a carry to the next power makes it one more.
    xdec a, r;
    xdec_abs(x, &a);
    if (xdec_round(&a, 0, static_cast<int32_t>(places) - e, &r) == 0 && r.sign != XDEC_SIGN_ZERO &&
        get_xdec_base10_weight(&r) > e)
        e++;
    return e;
}

WV_EXPORT int32_t xdec_to_char2_without_dot(const xdec *x, char *buf, uint32_t cap,
                                            uint32_t *int_len)
{
    return wv_c_barrier<int32_t>(EC_OUT_OF_MEMORY, [&]() -> int32_t {
        Digits d;
        TRY(abs_digits(x, d));
        std::string s = d.int_part + d.frac;
        if (d.int_part.empty()) {
            const size_t nz = s.find_first_not_of('0');
            s.erase(0, nz == std::string::npos ? s.size() : nz);
        }
        *int_len = static_cast<uint32_t>(d.int_part.size());
        return emit(s, buf, cap);
    });
}

WV_EXPORT int32_t xdec_to_char_with_fmt_low(const xdec *x, char *out, const num_to_char_fmt *fmt,
                                            const num_to_char_fmt_ctx *)
{
    return wv_c_barrier<int32_t>(EC_OUT_OF_MEMORY, [&]() -> int32_t {
        Flat f;
        TRY(wv::nfmt::flatten(fmt, &f));
        std::string t;
        TRY(write_kind(x, &f, t));
        TRY(emit(t, out, NFMT_OUT_MAX));
        return prefix_postfix(x->sign, &f, out, NFMT_OUT_MAX);
    });
}

} // extern "C"

namespace
{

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
    return with_fmt(ctx, x, out, format, format_len, nls != nullptr ? nls : "", nls_len, chars,
                    "xdec_to_char_with_nls");
}

WV_EXPORT int32_t xdec_to_char_with_zero(const xdec *x, char *buf, uint32_t limit, uint16_t prec,
                                         uint16_t scale, char dec_char, uint32_t *len_out)
{
    if ((prec == 0 && scale == 0) || scale == XDEC_SCALE_FLOAT)
        return xdec_to_char2_with_nls(x, buf, limit, dec_char, len_out);
    xdec v = *x;
    int32_t code = 0;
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
    while (frac < scale && n < limit) {
        buf[n++] = '0';
        frac++;
    }
    buf[n] = 0;
    *len_out = n;
    return 0;
}
