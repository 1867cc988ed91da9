// Compiling a number format model: tokenizer, phase machine, restriction
// tables and the NLS parameter string.
#include <stddef.h>
#include <string.h>
#include <strings.h>

#include <string_view>

#include "base/codec.h"
#include "wv/mbs_pad.h"
#include "wv/mem_heap.h"
#include "wv/wverr.h"
#include "wv/xdec_fmt.h"
#include "nfmt_internal.h"

namespace
{

constexpr int32_t kBadFormat = -6129;
constexpr int32_t kBadNls = -4038;
constexpr uint8_t kErrKind = 5;

// One table row: when elem arrives, any bit of forbidden already present in the set being checked
// makes the format invalid.
struct Restrict {
    uint32_t elem;
    uint32_t forbidden;
};

// These masks let a single row forbid all currency elements, or all sign elements, at once.
constexpr uint32_t kCur = NFMT_DOLLAR | NFMT_C | NFMT_L;
constexpr uint32_t kSigns = NFMT_S | NFMT_MI | NFMT_PR;

// Checked against prefix_set for an element before the digits, and for a $ or B in the middle of
// the digits. S after a leading $ fails because $ is in kCur; a second B fails because B forbids
// itself.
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

// Checked for an element after the digits against the elements before them: a trailing MI after a
// leading S fails, and so does a trailing C after a leading L.
constexpr Restrict kPostfixPrefixRestrict[] = {
    {NFMT_L, kCur},   {NFMT_C, kCur},    {NFMT_DOLLAR, kCur | NFMT_MI | NFMT_PR},
    {NFMT_S, NFMT_S}, {NFMT_PR, NFMT_S}, {NFMT_MI, NFMT_S},
    {NFMT_B, NFMT_B},
};

// Checked against the elements already after the digits, so at most one of S, MI and PR may come
// there, and EEEE only ahead of them: "9EEEEMI" passes, "9MIEEEE" fails. A currency element after
// EEEE or a sign also fails.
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

// An empty set passes at once, an element with no row passes, and only the first row naming elem
// counts.
template <size_t N> int32_t restrict_check(const Restrict (&table)[N], uint32_t elem, uint32_t set)
{
    if (set == 0)
        return 0;
    for (const Restrict &r : table)
        if (r.elem == elem)
            return (r.forbidden & set) != 0 ? kBadFormat : 0;
    return 0;
}

constexpr int32_t kNoMemory = -503;

// Only a negative rc is recorded on the session's error stack under name; every rc is returned
// unchanged, so a call can be written as return push(...).
int32_t push(sess_ctx *ctx, int32_t rc, const char *name)
{
    if (rc < 0)
        wverr_stk_push(ctx, rc, name, kErrKind);
    return rc;
}

// Whether an element of mask came before in the format.
// The elements so far, as one set.
uint32_t seen_set(const num_to_char_fmt_ctx *c)
{
    // The loop also stops at NFMT_GRP_MAX whatever n_elems says. The flags are single bits, so the
    // OR keeps which elements occurred and loses only their order and repeats.
    uint32_t set = 0;
    for (int32_t i = 0; i < c->n_elems && i < NFMT_GRP_MAX; i++)
        set |= static_cast<uint32_t>(c->elems[i]);
    return set;
}

bool seen(const num_to_char_fmt_ctx *c, uint32_t mask)
{
    return (seen_set(c) & mask) != 0;
}

// The element being handled is the text's last.
bool is_last(const num_to_char_fmt_ctx *c)
{
    // pos already points past the element just read, so this holds when that element ends the
    // text.
    return c->pos >= c->text_len;
}

void list_append(num_to_char_fmt_ctx *c, num_to_char_fmt_grp *g)
{
    // A doubly linked list appended at its tail; n_grps counts its nodes, and flatten walks that
    // many.
    g->prev = c->grp_last;
    g->next = nullptr;
    if (c->grp_last != nullptr)
        c->grp_last->next = g;
    else
        c->grp_first = g;
    c->grp_last = g;
    c->n_grps++;
}

void close_group(num_to_char_fmt_ctx *c)
{
    // Leaves no group open, so the next digit starts a fresh node.
    if (c->cur_grp != nullptr)
        list_append(c, c->cur_grp);
    c->cur_grp = nullptr;
}

// The group list becomes the integer part; a new list starts.
void list_to_int(num_to_char_fmt_ctx *c, num_to_char_fmt *f)
{
    // Called at V, at the decimal point, or when a body without a point ends. The digits after V
    // or the point collect in one open group, which after_body_parse records as frac_grp instead
    // of listing it.
    f->n_int_grps = c->n_grps;
    f->int_first = c->grp_first;
    f->int_last = c->grp_last;
    c->n_grps = 0;
    c->grp_first = nullptr;
    c->grp_last = nullptr;
}

int32_t grp_add(num_to_char_fmt_grp *g, uint32_t flag)
{
    // Fails once the group holds NFMT_GRP_MAX elements, before writing.
    if (g->n_elems < 0 || g->n_elems >= NFMT_GRP_MAX)
        return kBadFormat;
    g->elems[g->n_elems++] = static_cast<int32_t>(flag);
    return 0;
}

// The compiler's own nodes and contexts set their counts, links and
// scalars but not the element slots past the count, which nothing reads:
// clearing the 300 bytes of slots of every node was most of the cost of
// compiling a short format once per call.
num_to_char_fmt_grp *new_grp(sess_ctx *ctx, mem_heap *heap)
{
    auto *g = static_cast<num_to_char_fmt_grp *>(
        mem_heap_alloc_low(ctx, heap, sizeof(num_to_char_fmt_grp), 0, __FILE__, __LINE__));
    if (g != nullptr) {
        g->n_elems = 0;
        g->prev = nullptr;
        g->next = nullptr;
    }
    return g;
}

num_to_char_fmt_ctx *new_ctx(sess_ctx *ctx, mem_heap *heap)
{
    auto *c = static_cast<num_to_char_fmt_ctx *>(
        mem_heap_alloc_low(ctx, heap, sizeof(num_to_char_fmt_ctx), 0, __FILE__, __LINE__));
    if (c == nullptr)
        return nullptr;
    // Only the bytes before elems are cleared; elems is left uncleared because reads stop at
    // n_elems.
    memset(c, 0, offsetof(num_to_char_fmt_ctx, elems));
    c->n_elems = 0;
    // In str_parse_low, phases 1 and 2 accept prefix elements, digits are accepted in phases 1 to
    // 3, and postfix elements from phase 3 on; phase 5 accepts nothing more.
    c->phase = 1;
    c->heap = heap;
    return c;
}

// The open digit group, opened when none is.
int32_t open_group(sess_ctx *ctx, num_to_char_fmt_ctx *c, num_to_char_fmt_grp **g)
{
    // Consecutive digits reuse the open node; a new one is allocated only for the first digit at
    // the start or after a separator, V or point.
    if (c->cur_grp == nullptr) {
        c->cur_grp = new_grp(ctx, c->heap);
        if (c->cur_grp == nullptr)
            return kNoMemory;
    }
    *g = c->cur_grp;
    return 0;
}

// A separator node holding one ',' or G, appended to the group list.
int32_t add_separator(sess_ctx *ctx, num_to_char_fmt_ctx *c, uint32_t flag)
{
    // For "9,999" the list ends up as the nodes [9] [,] [999], digit groups alternating with
    // separator nodes.
    num_to_char_fmt_grp *g = new_grp(ctx, c->heap);
    if (g == nullptr)
        return kNoMemory;
    g->elems[0] = static_cast<int32_t>(flag);
    g->n_elems = 1;
    list_append(c, g);
    return 0;
}

bool is_only(const num_to_char_fmt_grp *g, uint32_t flag)
{
    // An empty group counts as only zeros.
    for (int32_t i = 0; i < g->n_elems && i < NFMT_GRP_MAX; i++)
        if (static_cast<uint32_t>(g->elems[i]) != flag)
            return false;
    return true;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Copies v into buf of size bytes with its NUL; false when it does not fit.
bool put_text(std::string_view v, char *buf, int32_t size)
{
    // size has to exceed the text length to leave room for the terminator; a size of zero or less
    // always fails.
    if (size <= 0 || v.size() >= static_cast<size_t>(size))
        return false;
    memcpy(buf, v.data(), v.size());
    buf[v.size()] = 0;
    return true;
}

struct Territory {
    const char *name;
    const char *code;
};

// Names are matched ignoring case, and several territories share one code.
constexpr Territory kTerritories[] = {
    {"CHINA", "CNY"},    {"TAIWAN", "TWD"}, {"AMERICA", "USD"}, {"UNITED KINGDOM", "GBP"},
    {"CANADA", "CAD"},   {"FRANCE", "EUR"}, {"GERMANY", "EUR"}, {"ITALY", "EUR"},
    {"PORTUGAL", "EUR"}, {"SPAIN", "EUR"},  {"JAPAN", "JPY"},   {"KOREA", "KRW"},
    {"BRAZIL", "BRL"},
};

} // namespace

int32_t wv::nfmt::restrict_check(Table table, uint32_t elem, uint32_t set)
{
    // A Table value with no case passes with 0.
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

namespace
{
namespace steps
{

void fun_get_fmt_element_flag(const char *token, uint32_t *flag, uint32_t *cls)
{
    *flag = 0;
    *cls = 0;
    // Only the first five characters are examined. flag and cls stay 0 when the token is not a
    // whole element: "EE" gives 0, while "EEEE" gives NFMT_EEEE. Class bit 1 marks an element
    // allowed before the digits, 2 a body element and 4 one allowed after them, so class 5 may
    // come on either side.
    size_t n = 0;
    while (n < 5 && token[n] != 0)
        n++;
    // Every element's first character tells it apart from the others but
    // for T (TM9, TME): a switch instead of comparing the whole table.
    auto up = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    const char c0 = up(token[0]);
    auto set = [&](const char *text, uint32_t f, uint32_t k) {
        // The token and the element's text must end together, so "F" and "FMX" match nothing.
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

} // namespace steps
} // namespace

WV_EXPORT const char *ndec_get_currency(const char *territory)
{
    // territory has to be a string for strcasecmp; null is returned for a territory not in the
    // table.
    for (const Territory &t : kTerritories)
        if (strcasecmp(territory, t.name) == 0)
            return t.code;
    return nullptr;
}

WV_EXPORT void num_to_char_fmt_init(num_to_char_fmt *fmt)
{
    // The defaults are ',' for grouping, '.' for the decimal point and "CNY" for the ISO currency.
    // local_currency is copied at its full size, and the static_assert checks that this size fits
    // the field.
    memset(fmt, 0, sizeof *fmt);
    fmt->kind = NFMT_KIND_NONE;
    fmt->group_char = ',';
    fmt->dec_char = '.';
    static_assert(sizeof local_currency < sizeof fmt->local_currency, "currency fits");
    memcpy(fmt->local_currency, local_currency, sizeof local_currency);
    memcpy(fmt->iso_currency, "CNY", 4);
}

WV_EXPORT num_to_char_fmt *num_to_char_fmt_create(sess_ctx *ctx, mem_heap *heap)
{
    auto *f = static_cast<num_to_char_fmt *>(
        mem_heap_alloc_low(ctx, heap, sizeof(num_to_char_fmt), 0, __FILE__, __LINE__));
    if (f != nullptr)
        num_to_char_fmt_init(f);
    return f;
}

WV_EXPORT num_to_char_fmt_ctx *num_to_char_fmt_ctx_create(sess_ctx *ctx, mem_heap *heap)
{
    num_to_char_fmt_ctx *c = new_ctx(ctx, heap);
    // Unlike the compiler's own new_ctx, this also clears elems.
    if (c != nullptr)
        memset(c->elems, 0, sizeof c->elems);
    return c;
}

WV_EXPORT num_to_char_fmt_grp *num_to_char_new_fmt_grp(sess_ctx *ctx, mem_heap *heap)
{
    num_to_char_fmt_grp *g = new_grp(ctx, heap);
    if (g != nullptr)
        memset(g->elems, 0, sizeof g->elems);
    return g;
}

namespace
{
namespace steps
{

int32_t num_to_char_prefix_fmt_restrict_check(int32_t flag, int32_t set)
{
    return restrict_check(kPrefixRestrict, static_cast<uint32_t>(flag), static_cast<uint32_t>(set));
}

int32_t num_to_char_postfix_fmt_prefix_restrict_check(int32_t flag, int32_t set)
{
    return restrict_check(kPostfixPrefixRestrict, static_cast<uint32_t>(flag),
                          static_cast<uint32_t>(set));
}

int32_t num_to_char_postfix_fmt_postfix_restrict_check(int32_t flag, int32_t set)
{
    return restrict_check(kPostfixPostfixRestrict, static_cast<uint32_t>(flag),
                          static_cast<uint32_t>(set));
}

int32_t num_to_char_postfix_fmt_body_restrict_check(const num_to_char_fmt *fmt)
{
    // An X format accepts no element after its digits.
    return fmt->kind == NFMT_KIND_X ? kBadFormat : 0;
}

int32_t num_to_char_fmt_prefix_parse(num_to_char_fmt_ctx *c, num_to_char_fmt *f)
{
    const auto flag = static_cast<uint32_t>(c->flag);
    const auto pre = static_cast<uint32_t>(f->prefix_set);
    const bool roman = (flag & (NFMT_RN | NFMT_RN_LOWER)) != 0;
    // Roman numerals admit only FM and S before them.
    if (roman && (pre & ~static_cast<uint32_t>(NFMT_FM | NFMT_S)) != 0)
        return kBadFormat;
    if (steps::num_to_char_prefix_fmt_restrict_check(c->flag, f->prefix_set) != 0)
        return kBadFormat;
    // TM9, TME and RN decide the whole kind and must end the text: "FMRN" gives NFMT_KIND_RN,
    // while "RN9" fails.
    if ((flag & (NFMT_TM9 | NFMT_TME)) != 0) {
        if (!is_last(c))
            return kBadFormat;
        f->kind = NFMT_KIND_TM;
    }
    if (roman) {
        if (!is_last(c))
            return kBadFormat;
        f->kind = flag == NFMT_RN ? NFMT_KIND_RN : NFMT_KIND_RN_LOWER;
    }
    f->prefix_set |= c->flag;
    return 0;
}

int32_t num_to_char_x_fmt_check_body_and_prefix(num_to_char_fmt_ctx *c, num_to_char_fmt *f)
{
    // Called for each X. The first converts a format still of kind NONE; later ones pass here at
    // once.
    if (f->kind != NFMT_KIND_NONE && f->kind != NFMT_KIND_X)
        return kBadFormat;
    if (f->kind == NFMT_KIND_X)
        return 0;
    // The digits before the first X may only be its leading zeros.
    if (c->cur_grp != nullptr && !is_only(c->cur_grp, NFMT_0))
        return kBadFormat;
    // When prefix elements other than FM are present, X must follow FM or a '0' directly: "S0XX"
    // passes, "SXX" fails.
    if ((static_cast<uint32_t>(f->prefix_set) & ~static_cast<uint32_t>(NFMT_FM)) != 0) {
        const int32_t prev =
            c->n_elems > 0 && c->n_elems <= NFMT_GRP_MAX ? c->elems[c->n_elems - 1] : 0;
        if (prev != NFMT_FM && prev != NFMT_0)
            return kBadFormat;
    }
    return 0;
}

int32_t num_to_char_fmt_body_parse(sess_ctx *ctx, num_to_char_fmt_ctx *c, num_to_char_fmt *f)
{
    const auto flag = static_cast<uint32_t>(c->flag);
    const bool xkind = f->kind == NFMT_KIND_X;
    num_to_char_fmt_grp *g = nullptr;
    int32_t rc = 0;
    // Digits, most elements of most formats, look at nothing before them.
    if (flag == NFMT_0 || flag == NFMT_9) {
        if (xkind)
            return kBadFormat;
        rc = open_group(ctx, c, &g);
        return rc != 0 ? rc : grp_add(g, flag);
    }
    // One pass over the elements so far answers every question below.
    const uint32_t before = seen_set(c);
    const bool after_dot = (before & (NFMT_DOT | NFMT_D)) != 0;
    const bool after_v = (before & NFMT_V) != 0;
    switch (flag) {
    case NFMT_X:
        rc = steps::num_to_char_x_fmt_check_body_and_prefix(c, f);
        if (rc != 0)
            return rc;
        // The first X sets the letter case; a later lowercase x switches it to lower, so "XXx"
        // prints lowercase.
        if (!xkind) {
            // The open '0' group leads; the X elements get their own.
            f->x_zero_grp = c->cur_grp;
            c->cur_grp = nullptr;
            f->x_grp = nullptr;
            f->x_upper = c->token[0] == 'X' ? 1 : 0;
            f->kind = NFMT_KIND_X;
        } else if (c->token[0] == 'x') {
            f->x_upper = 0;
        }
        rc = open_group(ctx, c, &g);
        return rc != 0 ? rc : grp_add(g, flag);
    case NFMT_V:
        // Only one V is allowed, and never after a decimal point.
        if (xkind || after_dot || after_v)
            return kBadFormat;
        close_group(c);
        f->kind = NFMT_KIND_V;
        list_to_int(c, f);
        return 0;
    case NFMT_COMMA:
    case NFMT_G: {
        const bool comma = flag == NFMT_COMMA;
        // ',' pairs with '.', G with D: each refuses the other's partner.
        if (xkind || after_dot || after_v || (before & (comma ? NFMT_G : NFMT_COMMA)) != 0)
            return kBadFormat;
        // A format cannot start its digits with a separator.
        if (c->cur_grp == nullptr && (before & (comma ? NFMT_COMMA | NFMT_G : NFMT_G)) == 0)
            return kBadFormat;
        // The group character is reset only for a literal ','; G keeps whatever create or the NLS
        // text set. sep_kind 1 means ',' and 2 means G.
        if (comma)
            f->group_char = ',';
        f->sep_kind = comma ? 1 : 2;
        f->kind = NFMT_KIND_COMMON;
        close_group(c);
        return add_separator(ctx, c, flag);
    }
    case NFMT_DOT:
    case NFMT_D:
        // Only one decimal marker is allowed, and not after V; '.' refuses an earlier G and D
        // refuses an earlier ','.
        if (xkind || after_dot || after_v ||
            (before & (flag == NFMT_DOT ? NFMT_G : NFMT_COMMA)) != 0)
            return kBadFormat;
        if (flag == NFMT_DOT)
            f->dec_char = '.';
        f->dec_kind = flag == NFMT_DOT ? 1 : 2;
        f->kind = NFMT_KIND_COMMON;
        close_group(c);
        list_to_int(c, f);
        return 0;
    default:
        return kBadFormat;
    }
}

int32_t num_to_char_fmt_after_body_parse(num_to_char_fmt_ctx *c, num_to_char_fmt *f,
                                         int32_t element_follows)
{
    // Called when the body ends: at the first element after the digits (element_follows 1) or at
    // the end of the text (0).
    switch (f->kind) {
    case NFMT_KIND_COMMON:
        if (seen(c, NFMT_DOT | NFMT_D)) {
            f->frac_grp = c->cur_grp;
        } else {
            close_group(c);
            list_to_int(c, f);
        }
        break;
    case NFMT_KIND_V:
        f->frac_grp = c->cur_grp;
        break;
    // X formats may not go on after their digits; phase 5 makes str_parse_low refuse any further
    // element.
    case NFMT_KIND_X:
        f->x_grp = c->cur_grp;
        if (element_follows != 0)
            return kBadFormat;
        c->phase = 5;
        break;
    // A body of digits only, such as "999", becomes a common format with one integer group.
    case NFMT_KIND_NONE:
        close_group(c);
        list_to_int(c, f);
        f->kind = NFMT_KIND_COMMON;
        break;
    default:
        break;
    }
    // Clearing the open group keeps frac_grp or x_grp from also being appended to the list by a
    // later close_group.
    c->cur_grp = nullptr;
    return 0;
}

int32_t num_to_char_fmt_postfix_parse(num_to_char_fmt_ctx *c, num_to_char_fmt *f)
{
    // All three checks must pass: "9$" stores $ in prefix_set, and "9MI" stores MI in postfix_set.
    if (steps::num_to_char_postfix_fmt_prefix_restrict_check(c->flag, f->prefix_set) != 0 ||
        steps::num_to_char_postfix_fmt_postfix_restrict_check(c->flag, f->postfix_set) != 0 ||
        steps::num_to_char_postfix_fmt_body_restrict_check(f) != 0)
        return kBadFormat;
    // A $ or B after the digits prints where a leading one prints.
    if ((static_cast<uint32_t>(c->flag) & (NFMT_DOLLAR | NFMT_B)) != 0)
        f->prefix_set |= c->flag;
    else
        f->postfix_set |= c->flag;
    return 0;
}

int32_t num_to_char_fmt_str_parse_low(sess_ctx *ctx, num_to_char_fmt_ctx *c, num_to_char_fmt *f)
{
    const auto flag = static_cast<uint32_t>(c->flag);
    const int32_t cls = c->cls;
    auto body = [&]() {
        c->phase = 3;
        return push(ctx, steps::num_to_char_fmt_body_parse(ctx, c, f),
                    "num_to_char_fmt_body_parse");
    };
    auto to_postfix = [&]() {
        int32_t rc = push(ctx, steps::num_to_char_fmt_after_body_parse(c, f, 1),
                          "num_to_char_fmt_after_body_parse");
        if (rc != 0)
            return rc;
        c->phase = 4;
        return push(ctx, steps::num_to_char_fmt_postfix_parse(c, f),
                    "num_to_char_fmt_postfix_parse");
    };
    // Phase 2 sees prefix elements only, phase 3 the body, and phase 4 the elements after it.
    // "MI9" fails because a class-4 element cannot come first, and "9MI9" fails because a digit
    // reaches phase 4.
    switch (c->phase) {
    case 1:
    case 2:
        if ((cls & 1) != 0) {
            c->phase = 2;
            return push(ctx, steps::num_to_char_fmt_prefix_parse(c, f),
                        "num_to_char_fmt_prefix_parse");
        }
        if (cls == 2)
            return body();
        break;
    case 3:
        if (cls == 2)
            return body();
        // A $ or B inside the digits, as in "99$99", is checked as a prefix; at the end of the
        // text, as in "99$", it goes the postfix way.
        if (cls == 5 && (flag & (NFMT_DOLLAR | NFMT_B)) != 0 && !is_last(c)) {
            const int32_t rc = steps::num_to_char_prefix_fmt_restrict_check(c->flag, f->prefix_set);
            if (rc != 0)
                return push(ctx, rc, "num_to_char_prefix_fmt_restrict_check");
            f->prefix_set |= c->flag;
            return 0;
        }
        if ((cls & 4) != 0)
            return to_postfix();
        break;
    case 4:
        if ((cls & 4) != 0)
            return push(ctx, steps::num_to_char_fmt_postfix_parse(c, f),
                        "num_to_char_fmt_postfix_parse");
        break;
    default:
        break;
    }
    return push(ctx, kBadFormat, "num_to_char_fmt_str_parse_low");
}

// A digit before the postfix, and the run of digits after it: each only
// joins the open group (the body step's first case) and the elements, so
// the run is taken at once with its counts in locals, without the steps'
// calls or a store and reload of every count per character.
int32_t digit_run(sess_ctx *ctx, num_to_char_fmt_ctx *c, uint32_t flag)
{
    c->phase = 3;
    num_to_char_fmt_grp *g = nullptr;
    const int32_t rc = open_group(ctx, c, &g);
    if (rc != 0)
        return push(ctx, rc, "num_to_char_fmt_body_parse");
    // For "0099.9" the caller reads the first '0' and this loop takes "099", stopping at '.' with
    // pos 4 and the group holding four digits.
    int32_t pos = c->pos, gn = g->n_elems, en = c->n_elems;
    auto e = static_cast<int32_t>(flag);
    int32_t bad = 0;
    const char *name = nullptr;
    for (;;) {
        if (gn < 0 || gn >= NFMT_GRP_MAX) {
            bad = kBadFormat;
            name = "num_to_char_fmt_body_parse";
            break;
        }
        g->elems[gn++] = e;
        if (en < 0 || en >= NFMT_GRP_MAX) {
            bad = kBadFormat;
            name = "num_to_char_fmt_str_parse";
            break;
        }
        c->elems[en++] = e;
        const char next = pos < c->text_len ? c->text[pos] : 0;
        if (next != '9' && next != '0')
            break;
        e = next == '9' ? NFMT_9 : NFMT_0;
        // token keeps the last digit taken, matching flag, when the run stops.
        c->token[0] = next;
        pos++;
    }
    c->pos = pos;
    g->n_elems = gn;
    c->n_elems = en;
    c->flag = e;
    // The run adds its own elements to c->elems, so on success the caller skips that step and
    // starts a new token.
    c->token_len = bad != 0 ? 1 : 0;
    return bad != 0 ? push(ctx, bad, name) : 0;
}

int32_t num_to_char_fmt_str_parse(sess_ctx *ctx, num_to_char_fmt_ctx *c, num_to_char_fmt *f)
{
    if (c->text_len < 0 || c->text_len > NFMT_TEXT_MAX)
        return push(ctx, kBadFormat, "num_to_char_fmt_str_parse");
    c->token_len = 0;
    c->cls = 0;
    while (c->pos < c->text_len) {
        // A token is built one character at a time and never grows past four, which leaves room in
        // token for the terminator.
        if (c->token_len < 0 || c->token_len >= 4)
            return push(ctx, kBadFormat, "num_to_char_fmt_str_parse");
        const char ch = c->text[c->pos++];
        const int32_t n = c->token_len;
        c->token[n] = ch;
        c->token[n + 1] = 0;
        c->token_len = n + 1;
        uint32_t flag = 0, cls = 0;
        // A digit alone is its element: no lookup for the commonest token.
        const bool digit = n == 0 && (ch == '9' || ch == '0');
        if (digit) {
            flag = ch == '9' ? NFMT_9 : NFMT_0;
            cls = 2;
        } else {
            steps::fun_get_fmt_element_flag(c->token, &flag, &cls);
        }
        c->flag = static_cast<int32_t>(flag);
        c->cls = static_cast<int32_t>(cls);
        // An unknown character such as 'Q' waits for up to four characters and then fails here.
        if (cls == 0) {
            // E, EE and EEE wait for the fourth E; T and TM for 9 or E.
            if (c->token_len == 4)
                return push(ctx, kBadFormat, "num_to_char_fmt_str_parse");
            continue;
        }
        if (digit && c->phase >= 1 && c->phase <= 3 && f->kind != NFMT_KIND_X) {
            const int32_t rc = digit_run(ctx, c, flag);
            if (rc != 0)
                return rc;
            continue;
        }
        const int32_t rc = steps::num_to_char_fmt_str_parse_low(ctx, c, f);
        if (rc != 0)
            return rc;
        // elems records every element in order, for seen_set and for the X check of the previous
        // element.
        if (c->n_elems < 0 || c->n_elems >= NFMT_GRP_MAX)
            return push(ctx, kBadFormat, "num_to_char_fmt_str_parse");
        c->elems[c->n_elems++] = c->flag;
        c->token_len = 0;
    }
    // A text that ends on an unfinished token fails here, and so does an empty one, because cls
    // then stays 0.
    if (c->token_len != 0 || c->cls == 0)
        return push(ctx, kBadFormat, "num_to_char_fmt_str_parse");
    // Only a text ending inside the body needs the body closed; one ending in phase 2, such as
    // "FM", keeps the kind the prefix steps set.
    if (c->phase == 3)
        return push(ctx, steps::num_to_char_fmt_after_body_parse(c, f, 0),
                    "num_to_char_fmt_after_body_parse");
    return 0;
}

} // namespace steps
} // namespace

// The exported steps of the compiler. Their bodies live in steps::, where
// the compiler's own calls reach them directly: an exported function may
// be interposed, so a call to it by name is never inlined, and the per-
// character loop of the compile would pay a call for every step.
WV_EXPORT void fun_get_fmt_element_flag(const char *token, uint32_t *flag, uint32_t *cls)
{
    steps::fun_get_fmt_element_flag(token, flag, cls);
}

WV_EXPORT int32_t num_to_char_prefix_fmt_restrict_check(int32_t flag, int32_t set)
{
    return steps::num_to_char_prefix_fmt_restrict_check(flag, set);
}

WV_EXPORT int32_t num_to_char_postfix_fmt_prefix_restrict_check(int32_t flag, int32_t set)
{
    return steps::num_to_char_postfix_fmt_prefix_restrict_check(flag, set);
}

WV_EXPORT int32_t num_to_char_postfix_fmt_postfix_restrict_check(int32_t flag, int32_t set)
{
    return steps::num_to_char_postfix_fmt_postfix_restrict_check(flag, set);
}

WV_EXPORT int32_t num_to_char_postfix_fmt_body_restrict_check(const num_to_char_fmt *fmt)
{
    return steps::num_to_char_postfix_fmt_body_restrict_check(fmt);
}

WV_EXPORT int32_t num_to_char_fmt_prefix_parse(num_to_char_fmt_ctx *c, num_to_char_fmt *f)
{
    return steps::num_to_char_fmt_prefix_parse(c, f);
}

WV_EXPORT int32_t num_to_char_x_fmt_check_body_and_prefix(num_to_char_fmt_ctx *c,
                                                          num_to_char_fmt *f)
{
    return steps::num_to_char_x_fmt_check_body_and_prefix(c, f);
}

WV_EXPORT int32_t num_to_char_fmt_body_parse(sess_ctx *ctx, num_to_char_fmt_ctx *c,
                                             num_to_char_fmt *f)
{
    return steps::num_to_char_fmt_body_parse(ctx, c, f);
}

WV_EXPORT int32_t num_to_char_fmt_after_body_parse(num_to_char_fmt_ctx *c, num_to_char_fmt *f,
                                                   int32_t element_follows)
{
    return steps::num_to_char_fmt_after_body_parse(c, f, element_follows);
}

WV_EXPORT int32_t num_to_char_fmt_postfix_parse(num_to_char_fmt_ctx *c, num_to_char_fmt *f)
{
    return steps::num_to_char_fmt_postfix_parse(c, f);
}

WV_EXPORT int32_t num_to_char_fmt_str_parse_low(sess_ctx *ctx, num_to_char_fmt_ctx *c,
                                                num_to_char_fmt *f)
{
    return steps::num_to_char_fmt_str_parse_low(ctx, c, f);
}

WV_EXPORT int32_t num_to_char_fmt_str_parse(sess_ctx *ctx, num_to_char_fmt_ctx *c,
                                            num_to_char_fmt *f)
{
    return steps::num_to_char_fmt_str_parse(ctx, c, f);
}

int32_t wv::nfmt::create(sess_ctx *ctx, mem_heap *heap, const char *chars, num_to_char_fmt **fmt,
                         num_to_char_fmt_ctx **pctx)
{
    *pctx = new_ctx(ctx, heap);
    *fmt = *pctx != nullptr ? num_to_char_fmt_create(ctx, heap) : nullptr;
    // A failure returns kNoMemory, even when *pctx was allocated and only *fmt is null.
    if (*fmt == nullptr)
        return kNoMemory;
    // chars, when it has at least two characters, gives the decimal character and then the group
    // character, e.g. ",." swaps the defaults.
    if (chars != nullptr && chars[0] != 0 && chars[1] != 0) {
        (*fmt)->dec_char = chars[0];
        (*fmt)->group_char = chars[1];
    }
    return 0;
}

int32_t wv::nfmt::compile(sess_ctx *ctx, num_to_char_fmt_ctx *c, num_to_char_fmt *f,
                          const char *format, uint32_t len, const char *name)
{
    // The text and its elements must fit the context and its groups.
    if (len == 0 || len > NFMT_MAX_LEN || format == nullptr)
        return push(ctx, kBadFormat, name);
    memcpy(c->text, format, len);
    c->text_len = static_cast<int32_t>(len);
    // Only the text, its length and the position are set here; phase, groups and elements come
    // from create, so each context compiles one format.
    c->pos = 0;
    int32_t rc = steps::num_to_char_fmt_str_parse(ctx, c, f);
    // Prefix elements alone (FM, S or $ by itself) make no format.
    if (rc == 0 && (f->kind < NFMT_KIND_COMMON || f->kind > NFMT_KIND_RN_LOWER))
        rc = kBadFormat;
    return push(ctx, rc, name);
}

WV_EXPORT int32_t xdec_to_char_fmt_parse(sess_ctx *ctx, const char *format, uint32_t len,
                                         num_to_char_fmt **fmt_out, num_to_char_fmt_ctx **pctx_out,
                                         mem_heap *heap, const char *chars)
{
    num_to_char_fmt *f = nullptr;
    num_to_char_fmt_ctx *c = nullptr;
    int32_t rc = wv::nfmt::create(ctx, heap, chars, &f, &c);
    if (rc != 0)
        return push(ctx, rc, "xdec_to_char_fmt_parse");
    *fmt_out = f;
    *pctx_out = c;
    return wv::nfmt::compile(ctx, c, f, format, len, "xdec_to_char_fmt_parse");
}

int32_t wv::nfmt::flatten(const num_to_char_fmt *f, Flat *out)
{
    out->prefix_set = static_cast<uint32_t>(f->prefix_set);
    out->postfix_set = static_cast<uint32_t>(f->postfix_set);
    out->kind = f->kind;
    out->sep_kind = f->sep_kind;
    out->dec_kind = f->dec_kind;
    out->group_char = f->group_char;
    out->dec_char = f->dec_char;
    out->local_currency = f->local_currency;
    out->iso_currency = f->iso_currency;
    out->x_upper = false;
    // Counts are kept in locals: stored through the record one element at
    // a time, every copied element would wait on the count's store.
    uint32_t n_int = 0, n_frac = 0;
    // Appends a group's elements at to[n] (or counts them, to null); false
    // when the group is damaged or the format would hold too many.
    auto take = [](const num_to_char_fmt_grp *g, uint32_t *to, uint32_t &n) {
        const int32_t k = g->n_elems;
        // The running total n never exceeds NFMT_GRP_MAX, so the subtraction cannot wrap.
        if (k < 0 || static_cast<uint32_t>(k) > NFMT_GRP_MAX - n)
            return false;
        if (to != nullptr)
            for (int32_t i = 0; i < k; i++)
                to[n + static_cast<uint32_t>(i)] = static_cast<uint32_t>(g->elems[i]);
        n += static_cast<uint32_t>(k);
        return true;
    };
    // An X format passes on only its counts of leading zeros and X elements; x_upper is false for
    // every other kind.
    if (f->kind == NFMT_KIND_X) {
        out->x_upper = f->x_upper != 0;
        uint32_t n_zero = 0, n_x = 0;
        if ((f->x_zero_grp != nullptr && !take(f->x_zero_grp, nullptr, n_zero)) ||
            (f->x_grp != nullptr && !take(f->x_grp, nullptr, n_x)))
            return kBadFormat;
        out->n_int = out->n_frac = 0;
        out->n_x_zero = static_cast<uint8_t>(n_zero);
        out->n_x = static_cast<uint8_t>(n_x);
        return 0;
    }
    out->n_x_zero = out->n_x = 0;
    // Separator nodes are in the integer list, so "9,999.99" gives int_elems 9 , 9 9 9 (five
    // elements) and frac_elems 9 9.
    if (f->kind == NFMT_KIND_COMMON || f->kind == NFMT_KIND_V) {
        // The list is walked as far as its count says: a damaged link
        // cannot make the walk run on.
        const num_to_char_fmt_grp *g = f->int_first;
        for (int32_t i = 0; i < f->n_int_grps && g != nullptr; i++, g = g->next)
            if (!take(g, out->int_elems, n_int))
                return kBadFormat;
    }
    // A TM format's frac_grp is ignored.
    if (f->frac_grp != nullptr && f->kind != NFMT_KIND_TM &&
        !take(f->frac_grp, out->frac_elems, n_frac))
        return kBadFormat;
    out->n_int = static_cast<uint8_t>(n_int);
    out->n_frac = static_cast<uint8_t>(n_frac);
    return 0;
}

// ---- NLS parameter strings -----------------------------------------------

WV_EXPORT int32_t nls_get_name_tok(const char *text, char *name, int32_t size)
{
    // Empty text gives an empty name and 0, which nls_pair takes as the end of the pairs. Blanks
    // around the name are dropped; a missing '=' or an empty or oversized name gives -1. The
    // returned offset is where nls_get_val_tok, which needs '=' there, starts.
    wv::ByteReader r(text, strlen(text));
    if (r.at_end()) {
        if (size > 0)
            name[0] = 0;
        return size > 0 ? 0 : -1;
    }
    r.take_while(is_blank);
    const size_t start = r.pos();
    std::string_view stretch = r.until('=');
    if (r.failed())
        return -1;
    while (!stretch.empty() && is_blank(stretch.back()))
        stretch.remove_suffix(1);
    if (stretch.empty() || !put_text(stretch, name, size))
        return -1;
    return static_cast<int32_t>(start + (r.pos() - 1 - start));
}

WV_EXPORT int32_t nls_get_val_tok_with_quote(const char *text, int32_t pos, char *value,
                                             int32_t size)
{
    const size_t len = strlen(text);
    // pos must point at the opening quote inside text, and the result is the position after the
    // closing quote.
    if (pos < 0 || static_cast<size_t>(pos) >= len || text[pos] != '\'' || size <= 0)
        return -1;
    wv::ByteReader r(text, len);
    r.skip(static_cast<size_t>(pos) + 1);
    int32_t n = 0;
    for (;;) {
        const int c = r.peek();
        if (c < 0)
            return -1; // unterminated quote
        r.skip(1);
        // A doubled quote stands for one; a single one ends the value.
        if (c == '\'' && r.peek() != '\'')
            break;
        if (c == '\'')
            r.skip(1);
        // Value and terminator must fit size, or the read fails.
        if (n + 1 >= size)
            return -1;
        value[n++] = static_cast<char>(c);
    }
    value[n] = 0;
    return static_cast<int32_t>(r.pos());
}

WV_EXPORT int32_t nls_get_val_tok_without_quote(const char *text, int32_t pos, char *value,
                                                int32_t size)
{
    const size_t len = strlen(text);
    // The value runs up to the next blank or the end, may be empty, and fails if it holds a quote
    // anywhere.
    if (pos < 0 || static_cast<size_t>(pos) > len)
        return -1;
    wv::ByteReader r(text, len);
    r.skip(static_cast<size_t>(pos));
    const std::string_view v = r.take_while([](char c) { return !is_blank(c); });
    if (v.find('\'') != std::string_view::npos || !put_text(v, value, size))
        return -1;
    return static_cast<int32_t>(r.pos());
}

WV_EXPORT int32_t nls_get_val_tok(const char *text, char *value, int32_t size)
{
    const size_t len = strlen(text);
    // text must start at the '='; blanks after it are skipped, and a quote then chooses the quoted
    // form.
    if (len == 0 || text[0] != '=')
        return -1;
    wv::ByteReader r(text, len);
    r.skip(1);
    r.take_while(is_blank);
    const auto at = static_cast<int32_t>(r.pos());
    const int32_t end = text[at] == '\'' ? nls_get_val_tok_with_quote(text, at, value, size)
                                         : nls_get_val_tok_without_quote(text, at, value, size);
    if (end < 0)
        return -1;
    wv::ByteReader rest(text, len);
    rest.skip(static_cast<size_t>(end));
    // Skipping the blanks after the value lets the next name read see empty text at the end of the
    // string and stop there.
    rest.take_while(is_blank);
    return static_cast<int32_t>(rest.pos());
}

namespace
{

// The NLS text zero-terminated in a work buffer; false for one too long or
// holding a zero byte, which the token readers would stop at.
bool nls_copy(const char *text, uint32_t len, char (&buf)[NFMT_NLS_MAX_LEN + 16])
{
    if (len > NFMT_NLS_MAX_LEN || (len > 0 && (text == nullptr || memchr(text, 0, len) != nullptr)))
        return false;
    if (len > 0)
        memcpy(buf, text, len);
    buf[len] = 0;
    return true;
}

// The next pair from buf at *off: 0 with an empty name at the end, 1 with a
// pair, -4038.
int32_t nls_pair(const char *buf, int32_t *off, char *name, int32_t name_size, char *value,
                 uint32_t *value_len)
{
    const int32_t eq = nls_get_name_tok(buf + *off, name, name_size);
    if (eq < 0)
        return kBadNls;
    if (name[0] == 0)
        return 0;
    // value can hold NFMT_NLS_MAX_LEN characters and its terminator; *off then moves past the
    // value and its trailing blanks, so repeated calls walk the pairs.
    const int32_t next = nls_get_val_tok(buf + *off + eq, value, NFMT_NLS_MAX_LEN + 1);
    if (next < 0)
        return kBadNls;
    *off += eq + next;
    *value_len = static_cast<uint32_t>(strlen(value));
    return 1;
}

} // namespace

WV_EXPORT int32_t num_to_char_nls_str_parse(const char *text, uint32_t len, num_to_char_fmt *fmt,
                                            int32_t allow_any)
{
    char buf[NFMT_NLS_MAX_LEN + 16];
    if (!nls_copy(text, len, buf))
        return kBadNls;
    // Each of the three names may appear once; a repeat or any other name fails. Fields of fmt are
    // written as their pairs are read, so a later failure leaves earlier pairs applied. An empty
    // text returns 0 with fmt unchanged.
    bool seen_num = false, seen_iso = false, seen_cur = false;
    int32_t off = 0;
    char name[32];
    char value[NFMT_NLS_MAX_LEN + 1];
    for (;;) {
        uint32_t vlen = 0;
        const int32_t rc = nls_pair(buf, &off, name, sizeof name, value, &vlen);
        // The loop leaves only here: with 0 at the end of the text or with an error.
        if (rc <= 0)
            return rc;
        if (strcasecmp(name, "NLS_NUMERIC_CHARACTERS") == 0) {
            if (seen_num || !nls_numeric_character_is_valid(value, vlen, allow_any))
                return kBadNls;
            seen_num = true;
            fmt->dec_char = value[0];
            fmt->group_char = value[1];
        } else if (strcasecmp(name, "NLS_ISO_CURRENCY") == 0) {
            // An empty value or an unknown territory leaves code null and fails.
            const char *code = vlen == 0 ? nullptr : ndec_get_currency(value);
            if (seen_iso || code == nullptr)
                return kBadNls;
            seen_iso = true;
            memcpy(fmt->iso_currency, code, strlen(code) + 1);
        } else if (strcasecmp(name, "NLS_CURRENCY") == 0) {
            // cut is passed to the check and comes back as the length to copy, which must be 1 to
            // 10 characters.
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
    char buf[NFMT_NLS_MAX_LEN + 16];
    if (!nls_copy(text, len, buf))
        return kBadNls;
    // Written to the caller only once the whole text is read.
    int32_t lang = *language;
    char dec = *dec_char;
    int32_t off = 0;
    char name[33];
    char value[NFMT_NLS_MAX_LEN + 1];
    for (;;) {
        uint32_t vlen = 0;
        const int32_t rc = nls_pair(buf, &off, name, sizeof name, value, &vlen);
        if (rc < 0)
            return rc;
        if (rc == 0)
            break;
        if (strcasecmp(name, "NLS_NUMERIC_CHARACTERS") == 0) {
            if (!nls_numeric_character_is_valid(value, vlen, allow_any))
                return kBadNls;
            dec = value[0];
        } else if (strcasecmp(name, "NLS_DATE_LANGUAGE") == 0) {
            // AMERICAN and ENGLISH set language 1, SIMPLIFIED CHINESE sets 0, and any other value
            // fails.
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
