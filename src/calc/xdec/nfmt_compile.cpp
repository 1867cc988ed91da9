// Compiling a number format model: tokenizer, phase machine, restriction
// tables and the NLS parameter string.
#include <stddef.h>
#include <string.h>
#include <strings.h>

#include <string_view>

#include "base/codec.h"
#include "wv/mbs_pad.h"
#include "wv/wverr.h"
#include "wv/xdec_fmt.h"
#include "nfmt_internal.h"

namespace
{

constexpr int32_t kBadFormat = -6129;
constexpr int32_t kBadNls = -4038;
constexpr uint8_t kErrKind = 5;

struct Restrict {
    uint32_t elem;
    uint32_t forbidden;
};

constexpr uint32_t kCur = NFMT_DOLLAR | NFMT_C | NFMT_L;
constexpr uint32_t kSigns = NFMT_S | NFMT_MI | NFMT_PR;

constexpr Restrict kPrefixRestrict[] = {
    {NFMT_DOLLAR, kCur},
    {NFMT_B, NFMT_B},
    {NFMT_S, kCur | NFMT_B | NFMT_S},
    {NFMT_TM9, kCur | NFMT_B},
    {NFMT_TME, kCur | NFMT_B},
    {NFMT_FM, kCur | NFMT_B | NFMT_TM9 | NFMT_TME},
    {NFMT_C, kCur},
    {NFMT_L, kCur},
};

constexpr Restrict kPostfixPrefixRestrict[] = {
    {NFMT_L, kCur},   {NFMT_C, kCur},    {NFMT_DOLLAR, kCur | NFMT_MI | NFMT_PR},
    {NFMT_S, NFMT_S}, {NFMT_PR, NFMT_S}, {NFMT_MI, NFMT_S},
    {NFMT_B, NFMT_B},
};

constexpr Restrict kPostfixPostfixRestrict[] = {
    {NFMT_EEEE, kSigns | NFMT_EEEE},
    {NFMT_S, kSigns},
    {NFMT_PR, kSigns},
    {NFMT_MI, kSigns},
    {NFMT_C, kCur | kSigns | NFMT_EEEE},
    {NFMT_L, kCur | kSigns | NFMT_EEEE},
    {NFMT_DOLLAR, kCur | kSigns | NFMT_EEEE},
    {NFMT_B, NFMT_EEEE},
};

template <size_t N> int32_t restrict_check(const Restrict (&table)[N], uint32_t elem, uint32_t set)
{
    if (set == 0)
        return 0;
    for (const Restrict &r : table)
        if (r.elem == elem)
            return (r.forbidden & set) != 0 ? kBadFormat : 0;
    return 0;
}

// The state of one compilation; the compiled format receives the result.
struct Parse {
    num_to_char_fmt *fmt;
    int32_t phase = 1;       // 1 start, 2 prefix, 3 body, 4 postfix, 5 after an X body
    bool last = false;       // the element being handled ends the text
    uint32_t prev = 0;       // flag of the previous element
    bool open_group = false; // the previous body element was a digit
    bool open_zero_only = true;
    uint8_t open_len = 0;
    bool sep_seen = false; // a ',' or G stands in the current list
    bool after_dot = false;
    bool after_v = false;
    bool in_frac = false; // digits go to the fraction part
};

// The elements by their first character (upper case), for the compiler's
// tokenizer: no element is the start of another, so the element at a
// position is the one of its candidates whose whole text stands there.
struct Element {
    char text[5];
    uint8_t len;
    uint32_t flag;
    uint32_t cls;
};

constexpr Element kElements[] = {
    {"0", 1, NFMT_0, 2},      {"9", 1, NFMT_9, 2},     {"X", 1, NFMT_X, 2},
    {"V", 1, NFMT_V, 2},      {",", 1, NFMT_COMMA, 2}, {".", 1, NFMT_DOT, 2},
    {"G", 1, NFMT_G, 2},      {"D", 1, NFMT_D, 2},     {"FM", 2, NFMT_FM, 1},
    {"$", 1, NFMT_DOLLAR, 5}, {"B", 1, NFMT_B, 5},     {"S", 1, NFMT_S, 5},
    {"TM9", 3, NFMT_TM9, 1},  {"TME", 3, NFMT_TME, 1}, {"EEEE", 4, NFMT_EEEE, 4},
    {"MI", 2, NFMT_MI, 4},    {"PR", 2, NFMT_PR, 4},   {"C", 1, NFMT_C, 5},
    {"L", 1, NFMT_L, 5},      {"RN", 2, NFMT_RN, 1},
};
constexpr size_t kElementCount = sizeof kElements / sizeof kElements[0];

// First index into kElements of each character (0xFF none); T has two
// elements, which follow each other.
struct FirstIndex {
    uint8_t at[256];
    constexpr FirstIndex() : at{}
    {
        for (uint8_t &a : at)
            a = 0xFF;
        for (size_t i = kElementCount; i-- > 0;) {
            const auto c = static_cast<uint8_t>(kElements[i].text[0]);
            at[c] = static_cast<uint8_t>(i);
            if (c >= 'A' && c <= 'Z')
                at[c + 32] = static_cast<uint8_t>(i);
        }
    }
};
constexpr FirstIndex kFirst;

inline char upper(char c)
{
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
}

// Takes the element at the reader's position, as fun_get_fmt_element_flag
// names it; false (nothing taken) when none starts there. token_char is the
// element's first character as written.
bool take_element(wv::ByteReader &r, uint32_t *flag, uint32_t *cls, char *token_char)
{
    const int c = r.peek();
    if (c < 0)
        return false;
    const uint8_t first = kFirst.at[c];
    if (first == 0xFF)
        return false;
    *token_char = static_cast<char>(c);
    // Digits and separators, most of any format, are one character long.
    if (kElements[first].len == 1) {
        r.skip(1);
        *flag = kElements[first].flag;
        *cls = kElements[first].cls;
        return true;
    }
    for (size_t k = first; k < kElementCount && kElements[k].text[0] == kElements[first].text[0];
         k++) {
        const Element &e = kElements[k];
        wv::ByteReader t = r;
        const uint8_t *at = t.bytes(e.len);
        if (at == nullptr)
            continue;
        uint32_t j = 1;
        while (j < e.len && upper(static_cast<char>(at[j])) == e.text[j])
            j++;
        if (j < e.len)
            continue;
        r = t;
        *flag = e.flag;
        // The letter case of the R chooses upper- or lower-case numerals.
        if (e.flag == NFMT_RN && c == 'r')
            *flag = NFMT_RN_LOWER;
        *cls = e.cls;
        return true;
    }
    return false;
}

int32_t prefix_rule(Parse &p, uint32_t flag)
{
    num_to_char_fmt *f = p.fmt;
    if ((flag & (NFMT_RN | NFMT_RN_LOWER)) != 0 && (f->prefix_set & ~(NFMT_FM | NFMT_S)) != 0)
        return kBadFormat;
    if (restrict_check(kPrefixRestrict, flag, f->prefix_set) != 0)
        return kBadFormat;
    if ((flag & (NFMT_TM9 | NFMT_TME)) != 0) {
        if (!p.last)
            return kBadFormat;
        f->kind = NFMT_KIND_TM;
    }
    if ((flag & (NFMT_RN | NFMT_RN_LOWER)) != 0) {
        if (!p.last)
            return kBadFormat;
        f->kind = flag == NFMT_RN ? NFMT_KIND_RN : NFMT_KIND_RN_LOWER;
    }
    f->prefix_set |= flag;
    return 0;
}

void close_group(Parse &p)
{
    p.open_group = false;
    p.open_zero_only = true;
    p.open_len = 0;
}

int32_t body_rule(Parse &p, uint32_t flag, char token_char)
{
    num_to_char_fmt *f = p.fmt;
    const bool xkind = f->kind == NFMT_KIND_X;
    switch (flag) {
    case NFMT_0:
    case NFMT_9:
        if (xkind)
            return kBadFormat;
        if (p.in_frac)
            f->frac_elems[f->n_frac++] = flag;
        else
            f->int_elems[f->n_int++] = flag;
        p.open_group = true;
        p.open_len++;
        if (flag != NFMT_0)
            p.open_zero_only = false;
        return 0;
    case NFMT_X:
        if (f->kind != NFMT_KIND_NONE && !xkind)
            return kBadFormat;
        if (!xkind) {
            // The digits before the first X may only be its leading zeros.
            if (p.open_group && !p.open_zero_only)
                return kBadFormat;
            if ((f->prefix_set & ~NFMT_FM) != 0 && p.prev != NFMT_FM && p.prev != NFMT_0)
                return kBadFormat;
            f->n_x_zero = p.open_len;
            f->n_int = 0;
            f->x_upper = token_char == 'X';
            f->kind = NFMT_KIND_X;
        } else if (token_char == 'x') {
            f->x_upper = 0;
        }
        f->n_x++;
        p.open_group = true;
        return 0;
    case NFMT_V:
        if (xkind || p.after_dot || p.after_v)
            return kBadFormat;
        close_group(p);
        f->kind = NFMT_KIND_V;
        p.after_v = true;
        p.in_frac = true;
        return 0;
    case NFMT_COMMA:
    case NFMT_G: {
        // ',' pairs with '.', G with D: the other separator refuses it.
        const int32_t other_kind = flag == NFMT_COMMA ? 2 : 1;
        if (xkind || p.after_dot || p.after_v || f->sep_kind == other_kind)
            return kBadFormat;
        // A format cannot start its digits with a separator.
        if (!p.open_group && !p.sep_seen)
            return kBadFormat;
        if (flag == NFMT_COMMA) {
            f->group_char = ',';
            f->sep_kind = 1;
        } else {
            f->sep_kind = 2;
        }
        f->kind = NFMT_KIND_COMMON;
        close_group(p);
        p.sep_seen = true;
        f->int_elems[f->n_int++] = flag;
        return 0;
    }
    case NFMT_DOT:
    case NFMT_D:
        if (xkind || p.after_dot || p.after_v)
            return kBadFormat;
        if ((flag == NFMT_DOT && f->sep_kind == 2) || (flag == NFMT_D && f->sep_kind == 1))
            return kBadFormat;
        if (flag == NFMT_DOT) {
            f->dec_char = '.';
            f->dec_kind = 1;
        } else {
            f->dec_kind = 2;
        }
        f->kind = NFMT_KIND_COMMON;
        close_group(p);
        p.after_dot = true;
        p.in_frac = true;
        return 0;
    default:
        return kBadFormat;
    }
}

int32_t after_body_rule(Parse &p, bool element_follows)
{
    num_to_char_fmt *f = p.fmt;
    if (f->kind == NFMT_KIND_X) {
        if (element_follows)
            return kBadFormat;
        p.phase = 5;
        return 0;
    }
    if (f->kind == NFMT_KIND_NONE)
        f->kind = NFMT_KIND_COMMON;
    return 0;
}

int32_t postfix_rule(Parse &p, uint32_t flag)
{
    num_to_char_fmt *f = p.fmt;
    if (restrict_check(kPostfixPrefixRestrict, flag, f->prefix_set) != 0 ||
        restrict_check(kPostfixPostfixRestrict, flag, f->postfix_set) != 0 ||
        f->kind == NFMT_KIND_X)
        return kBadFormat;
    // A $ or B after the digits prints where a leading one prints.
    if ((flag & (NFMT_DOLLAR | NFMT_B)) != 0)
        f->prefix_set |= flag;
    else
        f->postfix_set |= flag;
    return 0;
}

int32_t step(Parse &p, uint32_t flag, uint32_t cls, char token_char)
{
    int32_t rc = 0;
    switch (p.phase) {
    case 1:
    case 2:
        if ((cls & 1) != 0) {
            p.phase = 2;
            rc = prefix_rule(p, flag);
        } else if (cls == 2) {
            p.phase = 3;
            rc = body_rule(p, flag, token_char);
        } else {
            rc = kBadFormat;
        }
        break;
    case 3:
        if (cls == 2) {
            rc = body_rule(p, flag, token_char);
        } else if (cls == 5) {
            if ((flag & (NFMT_DOLLAR | NFMT_B)) != 0 && !p.last) {
                rc = restrict_check(kPrefixRestrict, flag, p.fmt->prefix_set);
                if (rc == 0)
                    p.fmt->prefix_set |= flag;
            } else {
                rc = after_body_rule(p, true);
                if (rc == 0) {
                    p.phase = 4;
                    rc = postfix_rule(p, flag);
                }
            }
        } else if (cls == 4) {
            rc = after_body_rule(p, true);
            if (rc == 0) {
                p.phase = 4;
                rc = postfix_rule(p, flag);
            }
        } else {
            rc = kBadFormat;
        }
        break;
    case 4:
        rc = (cls & 4) != 0 ? postfix_rule(p, flag) : kBadFormat;
        break;
    default:
        rc = kBadFormat;
        break;
    }
    p.prev = flag;
    return rc;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next NAME = VALUE pair from the reader; an empty name when the text
// is used up. 0 or -4038.
int32_t next_pair(wv::ByteReader &r, char *name, uint32_t name_max, char *value, uint32_t value_max,
                  uint32_t &value_len)
{
    name[0] = 0;
    value_len = 0;
    // Only a text used up ends the pairs: blanks alone are no pair.
    if (r.at_end())
        return 0;
    r.take_while(is_blank);
    const std::string_view stretch = r.until('=');
    if (r.failed())
        return kBadNls;
    size_t n = stretch.size();
    while (n > 0 && is_blank(stretch[n - 1]))
        n--;
    if (n == 0 || n > name_max)
        return kBadNls;
    memcpy(name, stretch.data(), n);
    name[n] = 0;
    r.take_while(is_blank);
    if (r.peek() == '\'') {
        r.skip(1);
        for (;;) {
            const int c = r.peek();
            if (c < 0)
                return kBadNls; // unterminated quote
            r.skip(1);
            // A doubled quote stands for one; a single one ends the value.
            if (c == '\'' && r.peek() != '\'')
                break;
            if (c == '\'')
                r.skip(1);
            if (value_len >= value_max)
                return kBadNls;
            value[value_len++] = static_cast<char>(c);
        }
    } else {
        const std::string_view v = r.take_while([](char c) { return !is_blank(c); });
        if (v.find('\'') != std::string_view::npos || v.size() > value_max)
            return kBadNls;
        memcpy(value, v.data(), v.size());
        value_len = static_cast<uint32_t>(v.size());
    }
    value[value_len] = 0;
    r.take_while(is_blank);
    return 0;
}

struct Territory {
    const char *name;
    const char *code;
};

constexpr Territory kTerritories[] = {
    {"CHINA", "CNY"},    {"TAIWAN", "TWD"}, {"AMERICA", "USD"}, {"UNITED KINGDOM", "GBP"},
    {"CANADA", "CAD"},   {"FRANCE", "EUR"}, {"GERMANY", "EUR"}, {"ITALY", "EUR"},
    {"PORTUGAL", "EUR"}, {"SPAIN", "EUR"},  {"JAPAN", "JPY"},   {"KOREA", "KRW"},
    {"BRAZIL", "BRL"},
};

} // namespace

int32_t wv::nfmt::restrict_check(Table table, uint32_t elem, uint32_t set)
{
    switch (table) {
    case Table::Prefix:
        return ::restrict_check(kPrefixRestrict, elem, set);
    case Table::PostfixPrefix:
        return ::restrict_check(kPostfixPrefixRestrict, elem, set);
    case Table::PostfixPostfix:
        return ::restrict_check(kPostfixPostfixRestrict, elem, set);
    }
    return 0;
}

WV_EXPORT void fun_get_fmt_element_flag(const char *token, uint32_t *flag, uint32_t *cls)
{
    *flag = 0;
    *cls = 0;
    size_t n = 0;
    while (n < 5 && token[n] != 0)
        n++;
    // Every element's first character tells it apart from the others but
    // for T (TM9, TME): a switch instead of comparing the whole table.
    auto up = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    const char c0 = up(token[0]);
    auto set = [&](const char *text, uint32_t f, uint32_t k) {
        size_t i = 0;
        while (i < n && text[i] != 0 && up(token[i]) == text[i])
            i++;
        if (i == n && text[i] == 0) {
            *flag = f;
            *cls = k;
        }
    };
    switch (c0) {
    case '0':
        set("0", NFMT_0, 2);
        break;
    case '9':
        set("9", NFMT_9, 2);
        break;
    case 'X':
        set("X", NFMT_X, 2);
        break;
    case 'V':
        set("V", NFMT_V, 2);
        break;
    case ',':
        set(",", NFMT_COMMA, 2);
        break;
    case '.':
        set(".", NFMT_DOT, 2);
        break;
    case 'G':
        set("G", NFMT_G, 2);
        break;
    case 'D':
        set("D", NFMT_D, 2);
        break;
    case 'F':
        set("FM", NFMT_FM, 1);
        break;
    case '$':
        set("$", NFMT_DOLLAR, 5);
        break;
    case 'B':
        set("B", NFMT_B, 5);
        break;
    case 'S':
        set("S", NFMT_S, 5);
        break;
    case 'T':
        set("TM9", NFMT_TM9, 1);
        set("TME", NFMT_TME, 1);
        break;
    case 'E':
        set("EEEE", NFMT_EEEE, 4);
        break;
    case 'M':
        set("MI", NFMT_MI, 4);
        break;
    case 'P':
        set("PR", NFMT_PR, 4);
        break;
    case 'C':
        set("C", NFMT_C, 5);
        break;
    case 'L':
        set("L", NFMT_L, 5);
        break;
    case 'R':
        // The letter case of the R chooses upper- or lower-case numerals.
        if (n == 2 && up(token[1]) == 'N') {
            *flag = token[0] == 'R' ? NFMT_RN : NFMT_RN_LOWER;
            *cls = 1;
        }
        break;
    default:
        break;
    }
}

WV_EXPORT const char *ndec_get_currency(const char *territory)
{
    for (const Territory &t : kTerritories)
        if (strcasecmp(territory, t.name) == 0)
            return t.code;
    return nullptr;
}

void wv::nfmt::init_for_call(num_to_char_fmt *fmt)
{
    memset(fmt, 0, offsetof(num_to_char_fmt, int_elems));
    fmt->kind = NFMT_KIND_NONE;
    fmt->group_char = ',';
    fmt->dec_char = '.';
    static_assert(sizeof local_currency < sizeof fmt->local_currency, "currency fits");
    memset(fmt->local_currency, 0, sizeof fmt->local_currency);
    memcpy(fmt->local_currency, local_currency, sizeof local_currency);
    memset(fmt->iso_currency, 0, sizeof fmt->iso_currency);
    memcpy(fmt->iso_currency, "CNY", 4);
}

WV_EXPORT void num_to_char_fmt_init(num_to_char_fmt *fmt)
{
    memset(fmt->int_elems, 0, sizeof fmt->int_elems);
    memset(fmt->frac_elems, 0, sizeof fmt->frac_elems);
    wv::nfmt::init_for_call(fmt);
}

WV_EXPORT int32_t num_to_char_nls_str_parse(const char *text, uint32_t len, num_to_char_fmt *fmt,
                                            int32_t allow_any)
{
    if (len > NFMT_NLS_MAX_LEN)
        return kBadNls;
    bool seen_num = false, seen_iso = false, seen_cur = false;
    wv::ByteReader r(text, len);
    char name[32];
    char value[NFMT_NLS_MAX_LEN + 1];
    for (;;) {
        uint32_t vlen = 0;
        const int32_t rc = next_pair(r, name, 31, value, NFMT_NLS_MAX_LEN, vlen);
        if (rc != 0)
            return rc;
        if (name[0] == 0)
            return 0;
        if (strcasecmp(name, "NLS_NUMERIC_CHARACTERS") == 0) {
            if (seen_num || !nls_numeric_character_is_valid(value, vlen, allow_any))
                return kBadNls;
            seen_num = true;
            fmt->dec_char = value[0];
            fmt->group_char = value[1];
        } else if (strcasecmp(name, "NLS_ISO_CURRENCY") == 0) {
            const char *code = vlen == 0 ? nullptr : ndec_get_currency(value);
            if (seen_iso || code == nullptr)
                return kBadNls;
            seen_iso = true;
            memcpy(fmt->iso_currency, code, strlen(code) + 1);
        } else if (strcasecmp(name, "NLS_CURRENCY") == 0) {
            uint32_t cut = vlen;
            if (seen_cur || vlen == 0 || !nls_get_l_currency_with_check(value, &cut, allow_any) ||
                cut == 0 || cut > 10)
                return kBadNls;
            seen_cur = true;
            memcpy(fmt->local_currency, value, cut);
            fmt->local_currency[cut] = 0;
        } else {
            return kBadNls;
        }
    }
}

WV_EXPORT int32_t to_char_nls_parse(const char *text, uint32_t len, int32_t allow_any,
                                    int32_t *language, char *dec_char)
{
    if (len > NFMT_NLS_MAX_LEN || (len > 0 && text == nullptr))
        return kBadNls;
    // Written to the caller only once the whole text is read.
    int32_t lang = *language;
    char dec = *dec_char;
    wv::ByteReader r(text, len);
    char name[33];
    char value[NFMT_NLS_MAX_LEN + 1];
    for (;;) {
        uint32_t vlen = 0;
        const int32_t rc = next_pair(r, name, 32, value, NFMT_NLS_MAX_LEN, vlen);
        if (rc != 0)
            return rc;
        if (name[0] == 0)
            break;
        if (strcasecmp(name, "NLS_NUMERIC_CHARACTERS") == 0) {
            if (!nls_numeric_character_is_valid(value, vlen, allow_any))
                return kBadNls;
            dec = value[0];
        } else if (strcasecmp(name, "NLS_DATE_LANGUAGE") == 0) {
            if (strcasecmp(value, "AMERICAN") == 0 || strcasecmp(value, "ENGLISH") == 0)
                lang = 1;
            else if (strcasecmp(value, "SIMPLIFIED CHINESE") == 0)
                lang = 0;
            else
                return kBadNls;
        } else {
            return kBadNls;
        }
    }
    *language = lang;
    *dec_char = dec;
    return 0;
}

WV_EXPORT int32_t xdec_to_char_fmt_compile(sess_ctx *ctx, const char *format, uint32_t len,
                                           num_to_char_fmt *fmt)
{
    int32_t rc = 0;
    Parse p;
    p.fmt = fmt;
    if (len > NFMT_MAX_LEN || len == 0) {
        rc = kBadFormat;
    } else {
        wv::ByteReader r(format, len);
        while (rc == 0 && !r.at_end()) {
            // A digit inside the body of a decimal format, most elements of
            // most formats: what step and body_rule do for it.
            const int c = r.peek();
            if ((c == '9' || c == '0') && p.phase == 3 && fmt->kind != NFMT_KIND_X) {
                r.skip(1);
                const uint32_t digit = c == '0' ? NFMT_0 : NFMT_9;
                if (p.in_frac)
                    fmt->frac_elems[fmt->n_frac++] = digit;
                else
                    fmt->int_elems[fmt->n_int++] = digit;
                p.open_group = true;
                p.open_len++;
                p.open_zero_only = p.open_zero_only && digit == NFMT_0;
                p.prev = digit;
                continue;
            }
            uint32_t flag = 0, cls = 0;
            char token_char = 0;
            if (!take_element(r, &flag, &cls, &token_char)) {
                rc = kBadFormat;
                break;
            }
            p.last = r.at_end();
            rc = step(p, flag, cls, token_char);
        }
        if (rc == 0 && p.phase == 3)
            rc = after_body_rule(p, false);
        if (rc == 0 && (fmt->kind < NFMT_KIND_COMMON || fmt->kind > NFMT_KIND_RN_LOWER))
            rc = kBadFormat;
    }
    if (rc < 0)
        wverr_stk_push(ctx, rc, "xdec_to_char_fmt_parse", kErrKind);
    return rc;
}

WV_EXPORT int32_t xdec_to_char_fmt_parse(sess_ctx *ctx, const char *format, uint32_t len,
                                         num_to_char_fmt *fmt, const char *chars)
{
    num_to_char_fmt_init(fmt);
    if (chars != nullptr && chars[0] != 0 && chars[1] != 0) {
        fmt->dec_char = chars[0];
        fmt->group_char = chars[1];
    }
    return xdec_to_char_fmt_compile(ctx, format, len, fmt);
}
