// TO_NUMBER under a number format: the scan of signs, currencies, digits,
// group and decimal characters and the exponent, the checks against the
// format, and the reading of the plain number text.
#include <string.h>
#include <strings.h>

#include <initializer_list>
#include <string_view>

#include "nfmt_internal.h"
#include "wv/calc_var.h"
#include "wv/nbin.h"
#include "wv/wverr.h"
#include "wv/xdec_fmt.h"

// The exported steps of the scan have their bodies in steps::, where the
// scan calls them directly: a call by an exported name may be interposed,
// so it is never inlined, and the scan would pay a call per character.
namespace
{
namespace steps
{
int32_t char_to_dec_is_digit(int32_t kind, char c);
void char_to_dec_scan_init(char_to_dec_scan *s, const num_to_char_fmt *fmt, const char *text,
                           uint16_t len, char group_char);
int32_t char_to_dec_is_nls_sign(char_to_dec_scan *s, int32_t *code);
int32_t char_to_dec_is_nls_dollar(char_to_dec_scan *s, int32_t *code);
int32_t char_to_dec_check_l_tail(const char_to_dec_scan *s, uint32_t after);
int32_t char_to_dec_is_nls_c_l_currency(char_to_dec_scan *s, int32_t *code);
int32_t char_to_dec_is_nls_eeee_sign(char_to_dec_scan *s, int32_t *code);
int32_t char_to_dec_by_fmt(const char *text, uint16_t text_len, const num_to_char_fmt *fmt,
                           char group_char, xdec *out);
} // namespace steps
} // namespace

namespace
{

constexpr int32_t kBadNumber = -6128;
constexpr int32_t kBadFormat = -6129;
constexpr int32_t kBadNls = -4038;
constexpr int32_t kOverflow = -6102;
constexpr int32_t kNoMemory = -503;
constexpr uint8_t kErrKind = 5;
constexpr uint32_t kTextMax = 1014;
constexpr size_t kNumberMax = 40;

using wv::nfmt::Flat;
using wv::nfmt::Table;

// The scan's state is the exported record; its texts have fixed capacity,
// so the scan allocates nothing. number[0] is kept free for a sign in
// front of the text, so that the number is read where it was collected
// (copying bytes just stored one at a time would stall on store
// forwarding). Appends beyond the capacity are dropped; the callers bound
// their texts below it.
using Scan = char_to_dec_scan;
static_assert(sizeof(Scan::number) >= kNumberMax + 2, "room for the number and its sign");
static_assert(sizeof(Scan::groups) >= kTextMax + 2, "room for every group character");

void add_number(Scan &s, char c)
{
    if (s.n_number + 1u < sizeof s.number)
        s.number[1 + s.n_number++] = c;
}

void add_group(Scan &s, char c)
{
    if (s.n_groups + 1u < sizeof s.groups)
        s.groups[1 + s.n_groups++] = c;
}

bool is_digit(int32_t kind, char c)
{
    return steps::char_to_dec_is_digit(kind, c) != 0;
}

// Records an element shown in front of or behind the digits; compatible
// mode 2 holds the order of signs and currencies to the restriction tables.
int32_t record_prefix(int32_t mode, uint32_t elem, uint32_t *pre)
{
    if (mode == 2 && wv::nfmt::restrict_check(Table::Prefix, elem, *pre) != 0)
        return kBadNumber;
    *pre |= elem;
    return 0;
}

int32_t record_postfix(int32_t mode, uint32_t elem, uint32_t pre, uint32_t *post)
{
    if (mode == 2 && (wv::nfmt::restrict_check(Table::PostfixPrefix, elem, pre) != 0 ||
                      wv::nfmt::restrict_check(Table::PostfixPostfix, elem, *post) != 0))
        return kBadNumber;
    *post |= elem;
    return 0;
}

int32_t found_prefix(Scan &s, uint32_t elem)
{
    auto pre = static_cast<uint32_t>(s.pre_found);
    const int32_t rc = record_prefix(s.mode, elem, &pre);
    s.pre_found = static_cast<int32_t>(pre);
    return rc;
}

int32_t found_postfix(Scan &s, uint32_t elem)
{
    auto post = static_cast<uint32_t>(s.post_found);
    const int32_t rc = record_postfix(s.mode, elem, static_cast<uint32_t>(s.pre_found), &post);
    s.post_found = static_cast<int32_t>(post);
    return rc;
}

bool starts_with_ci(const Scan &s, uint32_t at, const char *text)
{
    const size_t n = strlen(text);
    return n > 0 && at + n <= s.end && strncasecmp(s.text + at, text, n) == 0;
}

// One step of the scan: consumes at least one character or fails.
// A digit, group or decimal character, or the exponent, once no sign or
// currency was taken at the position.
int32_t scan_char(Scan &s)
{
    const num_to_char_fmt *f = s.fmt;
    int32_t rc = 0;
    const char c = s.text[s.pos];
    const bool in_exp = s.exp_index >= 0;
    if (is_digit(f->kind, c)) {
        if (s.trailing_currency != 0)
            return kBadNumber;
        add_number(s, c);
        if (f->kind == NFMT_KIND_COMMON && !in_exp && s.dec_index < 0)
            add_group(s, c);
    } else if (c == s.group_char && f->kind != NFMT_KIND_X) {
        if (s.dec_index >= 0 || s.trailing_currency != 0 || in_exp)
            return kBadNumber;
        add_group(s, c);
    } else if (c == s.group_char) {
        // Hexadecimal digits may be grouped; the separators carry nothing.
    } else if (c == s.dec_char) {
        if (f->kind == NFMT_KIND_X || s.dec_index >= 0 || s.trailing_currency != 0 || in_exp)
            return kBadNumber;
        s.dec_index = static_cast<int32_t>(s.n_number);
        add_number(s, c);
    } else if (steps::char_to_dec_is_nls_eeee_sign(&s, &rc) != 0) {
        return rc;
    } else {
        return kBadNumber;
    }
    s.pos++;
    s.at_start = 0;
    return s.n_number > kNumberMax ? kBadNumber : 0;
}

int32_t scan_step(Scan &s)
{
    int32_t rc = 0;
    if (steps::char_to_dec_is_nls_sign(&s, &rc) != 0 ||
        steps::char_to_dec_is_nls_dollar(&s, &rc) != 0 ||
        steps::char_to_dec_is_nls_c_l_currency(&s, &rc) != 0)
        return rc;
    return scan_char(s);
}

// What the format requires around the digits against what the text
// showed (the exponent shows as EEEE, a trailing sign as S or MI).
int32_t check_prefix_postfix(const Flat *f, int32_t mode, uint32_t pre, uint32_t post)
{
    if ((f->prefix_set & NFMT_DOLLAR) != 0 && (pre & NFMT_DOLLAR) == 0)
        return kBadNumber;
    if ((f->postfix_set & NFMT_EEEE) != 0 && (post & NFMT_EEEE) == 0)
        return kBadNumber;
    for (uint32_t cur : {static_cast<uint32_t>(NFMT_C), static_cast<uint32_t>(NFMT_L)}) {
        // An empty currency text (no local currency set) cannot be shown:
        // TO_CHAR writes only its blanks, so the text is not required.
        if ((cur == NFMT_C ? f->iso_currency : f->local_currency)[0] == 0)
            continue;
        if ((f->prefix_set & cur) != 0 && (pre & cur) == 0)
            return kBadNumber;
        if ((f->postfix_set & cur) != 0 && (post & cur) == 0)
            return kBadNumber;
    }
    if (mode == 2) {
        if ((f->postfix_set & (NFMT_MI | NFMT_PR)) != 0 && (pre & NFMT_S) != 0)
            return kBadNumber;
        if ((f->postfix_set & NFMT_S) != 0 && (post & NFMT_S) == 0)
            return kBadNumber;
    }
    return 0;
}

// The digits and group characters read before the decimal character,
// matched from the right against the format's integer part: a run of digit
// elements is a group, each separator element stands alone. Walked element
// by element, without building the groups first.
int32_t check_groups(const Flat *f, int32_t mode, char group_char, const char *g, size_t n)
{
    auto is_sep = [f](long e) { return (f->int_elems[e] & (NFMT_0 | NFMT_9)) == 0; };
    long e = static_cast<long>(f->n_int) - 1; // the next element to fill
    for (size_t i = n; i-- > 0;) {
        if (g[i] == group_char) {
            if (e >= 0 && is_sep(e))
                e--;
            continue;
        }
        if (e >= 0 && is_sep(e)) {
            if (mode != 7)
                return kBadNumber;
            while (e >= 0 && is_sep(e))
                e--;
        }
        if (e < 0)
            return kBadNumber; // more digits than positions
        e--;
        // The group is full: a group character must stand before it.
        if ((e < 0 || is_sep(e)) && i > 0 && mode != 7 && g[i - 1] != group_char)
            return kBadNumber;
    }
    if (mode == 7)
        return 0;
    // A '0' position needs a digit.
    for (; e >= 0; e--)
        if (f->int_elems[e] == NFMT_0)
            return kBadNumber;
    return 0;
}

// The number text's integer and fraction lengths against the format's.
int32_t check_lengths(const Flat *f, size_t n, long dec_index, long exp_index)
{
    const size_t int_end = dec_index >= 0   ? static_cast<size_t>(dec_index)
                           : exp_index >= 0 ? static_cast<size_t>(exp_index)
                                            : n;
    if (dec_index >= 0) {
        const size_t frac_end = exp_index >= 0 ? static_cast<size_t>(exp_index) : n;
        if (frac_end < static_cast<size_t>(dec_index) + 1)
            return kBadNumber;
        const size_t k = frac_end - static_cast<size_t>(dec_index) - 1;
        if (f->dec_kind == 0 || k > f->n_frac)
            return kBadNumber;
    }
    return int_end > f->n_int ? kBadNumber : 0;
}

// Kind 4: as many digits as X elements at most, or exactly as many as X
// and '0' elements together when '0' elements lead.
int32_t check_x_body(const Flat *f, size_t n)
{
    if (f->n_x_zero == 0 ? n > f->n_x : n != static_cast<size_t>(f->n_x + f->n_x_zero))
        return kBadNumber;
    return 0;
}

int32_t read_hex(const char *text, size_t n, xdec *out)
{
    if (n == 0)
        return kBadNumber;
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        const char c = text[i];
        const int16_t d = convert_hex(c);
        if (d < 0)
            return kBadNumber;
        // Beyond int64 the value would wrap: refuse it as X output does.
        if (v > (static_cast<uint64_t>(INT64_MAX) >> 4))
            return kOverflow;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    if (v > static_cast<uint64_t>(INT64_MAX))
        return kOverflow;
    return xdec_from_int64(out, static_cast<int64_t>(v), 255);
}

// The scan and the checks; s.number then holds the plain number text,
// s.sign its sign.
int32_t run_scan(const char *text, uint16_t text_len, const num_to_char_fmt *pfmt, const Flat *fmt,
                 char group_char, Scan &s)
{
    if (text_len > kTextMax)
        return kBadNumber;
    if (fmt->kind != NFMT_KIND_COMMON && fmt->kind != NFMT_KIND_X)
        return kBadFormat;
    int32_t rc = 0;
    {
        steps::char_to_dec_scan_init(&s, pfmt, text, text_len, group_char);
        while (s.pos < s.end && text[s.pos] == ' ')
            s.pos++;
        if (s.pos == s.end)
            rc = kBadNumber;
        // Past the start of a decimal format without a trailing currency a
        // run of digits only adds to the number (and to the groups before
        // the decimal character): the digit steps of scan_step, taken a run
        // at a time in registers.
        const bool runs =
            fmt->kind == NFMT_KIND_COMMON && (fmt->postfix_set & (NFMT_L | NFMT_C)) == 0;
        while (rc == 0 && s.pos < s.end) {
            if (runs && !s.at_start && !s.trailing_currency) {
                uint32_t p = s.pos;
                size_t nn = s.n_number, gn = s.n_groups;
                const bool grouped = s.exp_index < 0 && s.dec_index < 0;
                while (p < s.end && text[p] >= '0' && text[p] <= '9' && nn < kNumberMax) {
                    s.number[1 + nn++] = text[p];
                    if (grouped)
                        s.groups[1 + gn++] = text[p];
                    p++;
                }
                if (p != s.pos) {
                    s.pos = p;
                    s.n_number = nn;
                    s.n_groups = gn;
                    continue;
                }
                // Past the start no sign, '$' or leading currency is taken,
                // and a format without C or L behind takes no currency
                // behind: the recognisers would all decline.
                rc = scan_char(s);
                continue;
            }
            rc = scan_step(s);
        }
        if (rc == 0)
            rc = check_prefix_postfix(fmt, s.mode, static_cast<uint32_t>(s.pre_found),
                                      static_cast<uint32_t>(s.post_found));
        if (rc == 0 && fmt->kind == NFMT_KIND_COMMON) {
            if (!(s.n_groups == 0))
                rc = check_groups(fmt, s.mode, s.group_char, s.groups + 1, s.n_groups);
            if (rc == 0 && !(s.n_number == 0))
                rc = check_lengths(fmt, s.n_number, s.dec_index, s.exp_index);
        } else if (rc == 0) {
            rc = check_x_body(fmt, s.n_number);
        }
    }
    return rc;
}

// The plain text of a scan: the sign slot in front used for a negative one.
std::string_view plain_text(Scan &s)
{
    if (s.sign < 0) {
        s.number[0] = '-';
        return std::string_view(s.number, s.n_number + 1);
    }
    return std::string_view((s.number + 1), s.n_number);
}

int32_t read_common(std::string_view plain, char dec_char, xdec *out)
{
    xdec v;
    int32_t rc =
        xdec_from_char_with_nls(&v, plain.data(), static_cast<uint32_t>(plain.size()), dec_char);
    if (rc == 0)
        *out = v;
    else if (rc > 0)
        rc = kBadNumber; // nothing but signs and currencies: no number
    return rc;
}

} // namespace

namespace
{
namespace steps
{

int32_t char_to_dec_is_digit(int32_t kind, char c)
{
    if (c >= '0' && c <= '9')
        return 1;
    return kind == NFMT_KIND_X && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) ? 1 : 0;
}

int32_t char_to_dec_by_fmt(const char *text, uint16_t text_len, const num_to_char_fmt *fmt,
                           char group_char, xdec *out)
{
    Flat f;
    int32_t rc = wv::nfmt::flatten(fmt, &f);
    Scan s;
    if (rc == 0)
        rc = run_scan(text, text_len, fmt, &f, group_char, s);
    if (rc != 0)
        return rc;
    if (f.kind == NFMT_KIND_X) {
        xdec v;
        rc = read_hex((s.number + 1), s.n_number, &v);
        if (rc == 0)
            *out = v;
        return rc;
    }
    return read_common(plain_text(s), f.dec_char, out);
}

} // namespace steps
} // namespace

WV_EXPORT int32_t char_to_dec_is_digit(int32_t kind, char c)
{
    return steps::char_to_dec_is_digit(kind, c);
}

WV_EXPORT void char_to_dec_scan_init(char_to_dec_scan *s, const num_to_char_fmt *fmt,
                                     const char *text, uint16_t len, char group_char)
{
    steps::char_to_dec_scan_init(s, fmt, text, len, group_char);
}

WV_EXPORT int32_t char_to_dec_is_nls_sign(char_to_dec_scan *s, int32_t *code)
{
    return steps::char_to_dec_is_nls_sign(s, code);
}

WV_EXPORT int32_t char_to_dec_is_nls_dollar(char_to_dec_scan *s, int32_t *code)
{
    return steps::char_to_dec_is_nls_dollar(s, code);
}

WV_EXPORT int32_t char_to_dec_check_l_tail(const char_to_dec_scan *s, uint32_t after)
{
    return steps::char_to_dec_check_l_tail(s, after);
}

WV_EXPORT int32_t char_to_dec_is_nls_c_l_currency(char_to_dec_scan *s, int32_t *code)
{
    return steps::char_to_dec_is_nls_c_l_currency(s, code);
}

WV_EXPORT int32_t char_to_dec_is_nls_eeee_sign(char_to_dec_scan *s, int32_t *code)
{
    return steps::char_to_dec_is_nls_eeee_sign(s, code);
}

WV_EXPORT int32_t char_to_dec_by_fmt(const char *text, uint16_t text_len,
                                     const num_to_char_fmt *fmt, char group_char, xdec *out)
{
    return steps::char_to_dec_by_fmt(text, text_len, fmt, group_char, out);
}

WV_EXPORT int32_t char_to_dec_process_prefix_postfix(char *text, uint16_t *len, uint16_t cap,
                                                     const num_to_char_fmt *fmt, char group_char)
{
    Flat f;
    int32_t rc = wv::nfmt::flatten(fmt, &f);
    Scan s;
    if (rc == 0)
        rc = run_scan(text, *len, fmt, &f, group_char, s);
    if (rc != 0)
        return rc;
    const std::string_view plain = plain_text(s);
    if (plain.size() >= cap)
        return kBadNumber;
    memcpy(text, plain.data(), plain.size());
    text[plain.size()] = 0;
    *len = static_cast<uint16_t>(plain.size());
    return 0;
}

WV_EXPORT int32_t char_to_dec_by_common_fmt(const char *text, uint16_t len,
                                            const num_to_char_fmt *fmt, xdec *out)
{
    return read_common(std::string_view(text, len), fmt->dec_char, out);
}

WV_EXPORT int32_t char_to_dec_by_x_fmt(const char *text, uint16_t len, const num_to_char_fmt *,
                                       xdec *out)
{
    return read_hex(text, len, out);
}

namespace
{
namespace steps
{

void char_to_dec_scan_init(char_to_dec_scan *s, const num_to_char_fmt *fmt, const char *text,
                           uint16_t len, char group_char)
{
    s->fmt = fmt;
    s->text = text;
    s->pos = 0;
    s->end = len;
    s->mode = global_calc_var.compatible_mode;
    s->group_char = group_char;
    s->dec_char = fmt->dec_char;
    s->at_start = 1;
    s->sign = 0;
    s->pre_found = 0;
    s->post_found = 0;
    s->dec_index = -1;
    s->exp_index = -1;
    s->trailing_currency = 0;
    s->exp_sign_seen = 0;
    s->n_number = 0;
    s->n_groups = 0;
}

int32_t char_to_dec_is_nls_sign(char_to_dec_scan *s, int32_t *code)
{
    const num_to_char_fmt *f = s->fmt;
    if (s->at_start == 0 || f->kind != NFMT_KIND_COMMON || s->sign != 0 || s->pre_found != 0 ||
        s->pos >= s->end)
        return 0;
    const char c = s->text[s->pos];
    const char last = s->text[s->end - 1];
    if (c == '+' || c == '-') {
        s->sign = c == '-' ? -1 : 1;
        s->pos++;
        *code = found_prefix(*s, NFMT_S);
        return 1;
    }
    if (c == '<' && last == '>' && s->end - s->pos >= 2 && (f->postfix_set & NFMT_PR) != 0) {
        s->sign = -1;
        s->pos++;
        s->end--;
        *code = found_postfix(*s, NFMT_PR);
        return 1;
    }
    if ((last == '-' || last == '+') && s->end - s->pos >= 2 &&
        (f->postfix_set & (NFMT_S | NFMT_MI)) != 0) {
        s->sign = last == '+' ? 1 : -1;
        s->end--;
        *code = found_postfix(*s, (f->postfix_set & NFMT_S) != 0 ? NFMT_S : NFMT_MI);
        return 1;
    }
    return 0;
}

int32_t char_to_dec_is_nls_dollar(char_to_dec_scan *s, int32_t *code)
{
    if (s->at_start == 0 || s->pos >= s->end || s->text[s->pos] != '$' ||
        (s->fmt->prefix_set & NFMT_DOLLAR) == 0 || (s->pre_found & NFMT_DOLLAR) != 0)
        return 0;
    s->pos++;
    *code = found_prefix(*s, NFMT_DOLLAR);
    return 1;
}

int32_t char_to_dec_check_l_tail(const char_to_dec_scan *s, uint32_t after)
{
    for (uint32_t i = after; i < s->end; i++) {
        const char c = s->text[i];
        if (c == 'E' || c == 'e')
            return 1;
        if (is_digit(s->fmt->kind, c) || c == s->group_char || c == s->dec_char ||
            starts_with_ci(*s, i, s->fmt->local_currency))
            return 0;
    }
    return 1;
}

int32_t char_to_dec_is_nls_c_l_currency(char_to_dec_scan *s, int32_t *code)
{
    const num_to_char_fmt *f = s->fmt;
    if (s->pos >= s->end)
        return 0;
    if (s->at_start != 0) {
        const uint32_t which = (f->prefix_set & NFMT_L) != 0   ? NFMT_L
                               : (f->prefix_set & NFMT_C) != 0 ? NFMT_C
                                                               : 0;
        const char *cur = which == NFMT_L ? f->local_currency : f->iso_currency;
        if (which == 0 || (s->pre_found & static_cast<int32_t>(which)) != 0 ||
            !starts_with_ci(*s, s->pos, cur))
            return 0;
        s->pos += static_cast<uint32_t>(strlen(cur));
        *code = found_prefix(*s, which);
        return 1;
    }
    if (f->kind != NFMT_KIND_COMMON || s->exp_index >= 0 || s->trailing_currency != 0)
        return 0;
    const uint32_t which = (f->postfix_set & NFMT_L) != 0   ? NFMT_L
                           : (f->postfix_set & NFMT_C) != 0 ? NFMT_C
                                                            : 0;
    const char *cur = which == NFMT_L ? f->local_currency : f->iso_currency;
    if (which == 0 || !starts_with_ci(*s, s->pos, cur))
        return 0;
    const uint32_t after = s->pos + static_cast<uint32_t>(strlen(cur));
    if (which == NFMT_L && steps::char_to_dec_check_l_tail(s, after) == 0)
        return 0;
    s->pos = after;
    s->trailing_currency = 1;
    *code = found_postfix(*s, which);
    return 1;
}

int32_t char_to_dec_is_nls_eeee_sign(char_to_dec_scan *s, int32_t *code)
{
    if (s->pos >= s->end)
        return 0;
    const char c = s->text[s->pos];
    const bool in_exp = s->exp_index >= 0;
    if (s->at_start == 0 && s->fmt->kind == NFMT_KIND_COMMON &&
        (s->fmt->postfix_set & NFMT_EEEE) != 0 && (c == 'E' || c == 'e') && !in_exp) {
        s->exp_index = static_cast<int32_t>(s->n_number);
        add_number(*s, 'E');
        *code = found_postfix(*s, NFMT_EEEE);
    } else if (in_exp && (c == '+' || c == '-') && s->exp_sign_seen == 0 &&
               static_cast<uint32_t>(s->exp_index) + 1 == s->n_number) {
        s->exp_sign_seen = 1;
        add_number(*s, c);
        *code = 0;
    } else {
        return 0;
    }
    s->pos++;
    s->at_start = 0;
    if (*code == 0 && s->n_number > kNumberMax)
        *code = kBadNumber;
    return 1;
}

} // namespace steps
} // namespace

WV_EXPORT int32_t char_to_dec_string_prefix_parse(int32_t flag, int32_t *pre_found,
                                                  int32_t *post_found)
{
    (void)post_found; // an element in front is checked against the front only
    auto pre = static_cast<uint32_t>(*pre_found);
    const int32_t rc =
        record_prefix(global_calc_var.compatible_mode, static_cast<uint32_t>(flag), &pre);
    *pre_found = static_cast<int32_t>(pre);
    return rc;
}

WV_EXPORT int32_t char_to_dec_string_postfix_parse(int32_t flag, int32_t *pre_found,
                                                   int32_t *post_found)
{
    auto post = static_cast<uint32_t>(*post_found);
    const int32_t rc = record_postfix(global_calc_var.compatible_mode, static_cast<uint32_t>(flag),
                                      static_cast<uint32_t>(*pre_found), &post);
    *post_found = static_cast<int32_t>(post);
    return rc;
}

WV_EXPORT int32_t char_to_dec_check_prefix_postfix(const num_to_char_fmt *fmt, int32_t pre_found,
                                                   int32_t post_found)
{
    Flat f;
    if (wv::nfmt::flatten(fmt, &f) != 0)
        return kBadFormat;
    return check_prefix_postfix(&f, global_calc_var.compatible_mode,
                                static_cast<uint32_t>(pre_found),
                                static_cast<uint32_t>(post_found));
}

WV_EXPORT int32_t char_to_dec_check_common_body_group(const char *groups, uint16_t len,
                                                      const num_to_char_fmt *fmt, char group_char)
{
    Flat f;
    if (wv::nfmt::flatten(fmt, &f) != 0)
        return kBadFormat;
    return check_groups(&f, global_calc_var.compatible_mode, group_char, groups, len);
}

WV_EXPORT int32_t char_to_dec_check_common_body_len(const char *number, uint16_t len,
                                                    const num_to_char_fmt *fmt, int32_t exp_index,
                                                    int32_t dec_index)
{
    (void)number; // only the places of the point and the exponent count
    Flat f;
    if (wv::nfmt::flatten(fmt, &f) != 0)
        return kBadFormat;
    if (dec_index >= len || exp_index >= len ||
        (dec_index >= 0 && exp_index >= 0 && exp_index < dec_index))
        return kBadNumber;
    return check_lengths(&f, len, dec_index, exp_index);
}

WV_EXPORT int32_t char_to_dec_x_body_check(const char *number, uint16_t len,
                                           const num_to_char_fmt *fmt)
{
    (void)number; // the count of digits is what is checked
    Flat f;
    if (wv::nfmt::flatten(fmt, &f) != 0 || f.kind != NFMT_KIND_X)
        return kBadFormat;
    return check_x_body(&f, len);
}

WV_EXPORT int32_t char_to_dec_with_fmt_nls(sess_ctx *ctx, const char *text, uint16_t text_len,
                                           const char *format, uint16_t format_len, const char *nls,
                                           uint16_t nls_len, const char *chars, xdec *out)
{
    int32_t rc = 0;
    if (text_len > kTextMax)
        rc = kBadNumber;
    else if (format_len > NFMT_MAX_LEN)
        rc = kBadFormat;
    else if (nls != nullptr && nls_len > NFMT_NLS_MAX_LEN)
        rc = kBadNls;
    wv::nfmt::FrameHeap h(ctx);
    if (rc == 0 && h.heap == nullptr)
        rc = kNoMemory;
    num_to_char_fmt *fmt = nullptr;
    num_to_char_fmt_ctx *c = nullptr;
    if (rc == 0)
        rc = wv::nfmt::create(ctx, h.heap, chars, &fmt, &c);
    if (rc == 0 && nls != nullptr && nls_len > 0)
        rc = num_to_char_nls_str_parse(nls, nls_len, fmt, 0);
    const char pre_group = fmt != nullptr ? fmt->group_char : ',';
    if (rc == 0)
        rc = wv::nfmt::compile(ctx, c, fmt, format, format_len, "xdec_to_char_fmt_parse");
    if (rc == 0) {
        memset(out, 0, sizeof *out);
        if (fmt->kind != NFMT_KIND_COMMON && fmt->kind != NFMT_KIND_X)
            rc = kBadFormat;
    }
    if (rc == 0) {
        // ',' in the format reads as ',' (what TO_CHAR writes for it); G
        // keeps the NLS group character.
        const char group_char = (fmt->dec_kind == 1 || fmt->sep_kind == 1) ? ',' : pre_group;
        rc = steps::char_to_dec_by_fmt(text, text_len, fmt, group_char, out);
    }
    if (rc < 0)
        wverr_stk_push(ctx, rc, "char_to_dec_with_fmt_nls", kErrKind);
    return rc;
}

WV_EXPORT int32_t char_to_dec_with_fmt(sess_ctx *ctx, const char *text, uint16_t text_len,
                                       const char *format, uint16_t format_len, xdec *out,
                                       const char *chars)
{
    return char_to_dec_with_fmt_nls(ctx, text, text_len, format, format_len, nullptr, 0, chars,
                                    out);
}
