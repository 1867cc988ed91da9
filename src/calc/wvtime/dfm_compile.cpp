// Date format model compiler: the literal scanner, the element matcher, the
// node list with its FM/FX/RR flags, the standard-mode checks and the fast
// layouts; also the separator matching that the text reader shares.
#include <string.h>

#include <iterator>
#include "wv/calc_var.h"
#include "wv/mem_heap.h"
#include "wv/wverr.h"
#include "wv/wvtime_fmt.h"

namespace
{

// This is the error kind passed with every push onto the session error stack in this file.
constexpr uint8_t kErrKind = 5;
// This code is returned, and pushed where a session is at hand, when heap allocation fails.
constexpr int32_t kOutOfMemory = -503;

inline char up(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool is_letter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// ASCII punctuation and the blank: 0x20-0x7E other than letters and digits.
inline bool is_punct_or_space(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E && !is_letter(c) && !is_digit(c);
}

inline bool is_punct(unsigned char c)
{
    return c > 0x20 && c <= 0x7E && !is_letter(c) && !is_digit(c);
}

inline bool is_white(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether the text at p (n bytes left) starts with the upper-case spelling s,
// letters in either case.
bool starts(const char *p, int32_t n, const char *s)
{
    // Only p is upper-cased, so s must already be upper case. Running out of text before s ends is
    // a mismatch, so starts("yy", 2, "YYYY") is false.
    int32_t i = 0;
    for (; s[i] != 0; ++i)
        if (i >= n || up(p[i]) != s[i])
            return false;
    return true;
}

// These elements may take a leading minus in the input. The separator matcher uses them to leave a
// '-' for the element instead of counting it as literal text.
bool is_signed_elem(int32_t code)
{
    return code == DFM_SCC || code == DFM_SYEAR || code == DFM_SYYYY || code == DFM_TZH ||
           code == DFM_TZM;
}

// This returns raw heap storage of sizeof(T). Every caller zeroes it before use, and the heap, not
// the caller, owns it.
template <typename T> T *heap_new(sess_ctx *ctx, mem_heap *heap)
{
    return static_cast<T *>(mem_heap_alloc_low(ctx, heap, sizeof(T), 0, __FILE__, __LINE__));
}

} // namespace

// Rows for codes 1-73; a row lists the codes that may not share a format with
// its own code in standard mode.
#define ROW(...)                                                                                   \
    {                                                                                              \
        __VA_ARGS__                                                                                \
    }
// The table is indexed by code - 1, and a 0 ends a row early, so ROW(0) means no conflicts. Rows
// hold at most 11 codes. dfm_semantic_check tests each row against the set of every code in the
// format.
const int32_t global_dfm_conflict_elem_arr[73][11] = {
    ROW(2, 3, 4, 48),                            // 1 AD
    ROW(1, 3, 4, 48),                            // 2 A.D.
    ROW(1, 2, 4, 48),                            // 3 BC
    ROW(1, 2, 3, 48),                            // 4 B.C.
    ROW(5),                                      // 5 CC
    ROW(6),                                      // 6 SCC
    ROW(8, 11, 53),                              // 7 D
    ROW(7, 11),                                  // 8 DAY
    ROW(0),                                      // 9 DD
    ROW(0),                                      // 10 DDD
    ROW(7, 8, 53),                               // 11 DY
    ROW(57, 13, 14, 15, 16, 17, 18, 19, 20, 54), // 12 FF1
    ROW(57, 12, 14, 15, 16, 17, 18, 19, 20, 54), // 13 FF2
    ROW(57, 12, 13, 15, 16, 17, 18, 19, 20, 54), // 14 FF3
    ROW(57, 12, 13, 14, 16, 17, 18, 19, 20, 54), // 15 FF4
    ROW(57, 12, 13, 14, 15, 17, 18, 19, 20, 54), // 16 FF5
    ROW(57, 12, 13, 14, 15, 16, 18, 19, 20, 54), // 17 FF6
    ROW(57, 12, 13, 14, 15, 16, 17, 19, 20, 54), // 18 FF7
    ROW(57, 12, 13, 14, 15, 16, 17, 18, 20, 54), // 19 FF8
    ROW(57, 12, 13, 14, 15, 16, 17, 18, 19, 54), // 20 FF9
    ROW(22, 23),                                 // 21 HH
    ROW(21, 23),                                 // 22 HH24
    ROW(21, 22),                                 // 23 HH12
    ROW(24),                                     // 24 IW
    ROW(25),                                     // 25 I
    ROW(26),                                     // 26 IY
    ROW(27),                                     // 27 IYY
    ROW(28),                                     // 28 IYYY
    ROW(0),                                      // 29 MI
    ROW(31, 32),                                 // 30 MM
    ROW(30, 32),                                 // 31 MONTH
    ROW(30, 31),                                 // 32 MON
    ROW(34, 35, 36),                             // 33 AM
    ROW(33, 35, 36),                             // 34 A.M.
    ROW(33, 34, 36),                             // 35 PM
    ROW(33, 34, 35),                             // 36 P.M.
    ROW(37),                                     // 37 Q
    ROW(39, 48, 49, 50, 51),                     // 38 RR
    ROW(38, 48, 49, 50, 51),                     // 39 RRRR
    ROW(0),                                      // 40 SS
    ROW(0),                                      // 41 SSSSS
    ROW(42),                                     // 42 WW
    ROW(43),                                     // 43 W
    ROW(48, 47, 49, 50, 51, 38, 39, 53),         // 44 Y,YYY
    ROW(45),                                     // 45 YEAR
    ROW(46),                                     // 46 SYEAR
    ROW(48, 49, 50, 51, 38, 39),                 // 47 YYYY
    ROW(47, 49, 50, 51, 38, 39, 1, 2, 3, 4, 53), // 48 SYYYY
    ROW(47, 48, 50, 51, 38, 39, 53),             // 49 YYY
    ROW(47, 48, 49, 51, 38, 39, 53),             // 50 YY
    ROW(47, 48, 49, 50, 38, 39, 53),             // 51 Y
    ROW(9, 31, 32, 30, 39, 53),                  // 52 DS
    ROW(8, 9, 31, 32, 30, 47, 52),               // 53 DL
    ROW(57, 12, 13, 14, 15, 16, 17, 18, 19, 20), // 54 *
    ROW(0),                                      // 55 TZH
    ROW(0),                                      // 56 TZM
    ROW(12, 13, 14, 15, 16, 17, 18, 19, 20, 54), // 57 FF, precision 0
    ROW(57, 12, 13, 14, 15, 16, 17, 18, 19, 54), // 58 FF, unset
    ROW(0),                                      // 59 DDTH
    ROW(0),                                      // 60 FM
    ROW(0),                                      // 61 J
    ROW(0),                                      // 62 FX
    ROW(63),                                     // 63 W1
    ROW(64),                                     // 64 W2
    ROW(65),                                     // 65 D2
    ROW(66),                                     // 66 MM2
    ROW(67),                                     // 67 DD3
    ROW(68),                                     // 68 HHK
    ROW(69),                                     // 69 HHL
    ROW(70),                                     // 70 DD4
    ROW(75, 76, 77),                             // 71 Y2
    ROW(75, 76, 77),                             // 72 Y3
    ROW(75, 76, 77),                             // 73 W3
};
#undef ROW

/* ---- Construction and setters ---------------------------------------------------------- */

dfm_ctx *dfm_ctx_create(sess_ctx *ctx, mem_heap *heap, uint16_t precision)
{
    uint16_t prec = precision;
    // Only the low 12 bits count as the precision, so 0x1003 means 3. Anything above 9 returns
    // null, just as an allocation failure does.
    if (prec != DFM_PREC_UNSET) {
        // A precision the writers cannot honour is the caller's error, not a
        // reason to stop the process.
        prec = static_cast<uint16_t>(prec & 0x0FFF);
        if (prec > 9)
            return nullptr;
    }
    dfm_ctx *c = heap_new<dfm_ctx>(ctx, heap);
    if (c == nullptr)
        return nullptr;
    // The context starts zeroed, so the scan position, token and flags all begin empty.
    memset(c, 0, sizeof *c);
    c->heap = heap;
    c->ff_prec = prec;
    return c;
}

dfm *dfm_create(sess_ctx *ctx, mem_heap *heap)
{
    dfm *f = heap_new<dfm>(ctx, heap);
    if (f == nullptr)
        return nullptr;
    memset(f, 0, sizeof *f);
    // fast_layout stays -1 (no fast path) until dfm_parse computes it. The radix defaults to '.',
    // and compile overwrites it with the caller's radix.
    f->fast_layout = -1;
    f->english = 1;
    f->native_sel = 0;
    f->msec = -1;
    f->dec_char = '.';
    return f;
}

dfm_node *dfm_node_create(sess_ctx *ctx, mem_heap *heap)
{
    dfm_node *n = heap_new<dfm_node>(ctx, heap);
    if (n != nullptr)
        memset(n, 0, sizeof *n);
    return n;
}

void dfm_set_lang(dfm *format, int32_t language, int32_t selector)
{
    // Language 2 is stored as 0, and any other value is stored unchanged.
    format->english = language == 2 ? 0 : language;
    format->native_sel = selector;
}

void dfm_set_msec(dfm *format, int16_t precision)
{
    format->msec = precision;
}

/* ---- Services ---------------------------------------------------------------------------- */

int32_t dfm_elem_is_need_digit_param(int32_t code)
{
    // This returns 1 for elements that read digits from the input. The separator matcher uses it
    // to decide whether a '+' before the element is a sign. FF1-FF9 are caught by the range test
    // in the default branch.
    switch (code) {
    case DFM_D:
    case DFM_DD:
    case DFM_DDD:
    case DFM_HH:
    case DFM_HH24:
    case DFM_HH12:
    case DFM_MI:
    case DFM_MM:
    case DFM_RR:
    case DFM_RRRR:
    case DFM_SS:
    case DFM_SSSSS:
    case DFM_Y_YYY:
    case DFM_YYYY:
    case DFM_SYYYY:
    case DFM_YYY:
    case DFM_YY:
    case DFM_Y:
    case DFM_DL:
    case DFM_TZH:
    case DFM_TZM:
    case DFM_FF_0:
    case DFM_FF_UNSET:
    case DFM_DDTH:
    case DFM_J:
        return 1;
    default:
        return code >= DFM_FF1 && code <= DFM_FF9 ? 1 : 0;
    }
}

int32_t wvtime_is_mysql_fmt(int32_t code)
{
    // W1-W4 are accepted only in MySQL mode; dfm_elem_parse rejects them otherwise.
    return code >= DFM_W1 && code <= DFM_W4 ? 1 : 0;
}

int32_t dfm_result_need_trunc_ff_for_sqlserver(const dfm_node *node, int32_t code,
                                               const wvtime *value)
{
    // This only applies in compatible_mode 3, and only when the node directly follows an unquoted
    // literal that is exactly ".".
    if (global_calc_var.compatible_mode != 3 || node == nullptr || node->prev == nullptr)
        return 0;
    const dfm_node *p = node->prev;
    if (p->exact || p->text_len != 1 || p->text[0] != '.')
        return 0;
    // FF_0 always truncates. Other FF codes truncate only when the fraction is zero.
    if (code == DFM_FF_0)
        return 1;
    // The fraction is rebuilt from three low bytes, least significant first, with frac_high as the
    // top byte.
    const uint32_t ns = static_cast<uint32_t>(value->frac_low[0]) |
                        static_cast<uint32_t>(value->frac_low[1]) << 8 |
                        static_cast<uint32_t>(value->frac_low[2]) << 16 |
                        static_cast<uint32_t>(value->frac_high) << 24;
    return ns == 0 ? 1 : 0;
}

int32_t dfm_split_ignore(int32_t c)
{
    return is_white(static_cast<unsigned char>(c)) ? 1 : 0;
}

int32_t dfm_split_is_space(const char *text, int32_t from, int32_t to)
{
    // An empty range counts as all spaces and a reversed one does not. Only ' ' qualifies, so a
    // tab makes the range non-blank.
    if (from == to)
        return 1;
    if (from > to)
        return 0;
    for (int32_t i = from; i < to; ++i)
        if (text[i] != ' ')
            return 0;
    return 1;
}

/* ---- Element matcher ----------------------------------------------------------------------- */

int32_t dfm_elem_match_low(const char *p, int32_t n, int32_t *out_len)
{
    struct Spelling {
        const char *text;
        int32_t code;
    };
    // Longest spellings first within each initial: the first that matches wins.
    static const Spelling kA[] = {{"A.D.", 2}, {"A.M.", 34}, {"AD", 1}, {"AM", 33}};
    static const Spelling kB[] = {{"B.C.", 4}, {"BC", 3}};
    static const Spelling kC[] = {{"CC", 5}};
    static const Spelling kD[] = {{"DDTH", 59}, {"DDD", 10}, {"DD3", 67}, {"DD4", 70},
                                  {"DAY", 8},   {"DD", 9},   {"DY", 11},  {"DS", 52},
                                  {"DL", 53},   {"D2", 65},  {"D", 7}};
    static const Spelling kI[] = {{"IYYY", 28}, {"IYY", 27}, {"IY", 26}, {"IW", 24}, {"I", 25}};
    static const Spelling kM[] = {{"MONTH", 31}, {"MON", 32}, {"MM2", 66},
                                  {"MM", 30},    {"MI", 29},  {"MS", 14}};
    static const Spelling kP[] = {{"P.M.", 36}, {"PM", 35}};
    static const Spelling kQ[] = {{"Q", 37}};
    static const Spelling kR[] = {{"RRRR", 39}, {"RR", 38}};
    static const Spelling kS[] = {
        {"SSSSS", 41}, {"SYEAR", 46}, {"SYYYY", 48}, {"SCC", 6}, {"SS", 40}};
    static const Spelling kT[] = {{"TZH", 55}, {"TZM", 56}};
    static const Spelling kW[] = {{"WW", 42}, {"W1", 63}, {"W2", 64},
                                  {"W3", 73}, {"W4", 74}, {"W", 43}};
    static const Spelling kY[] = {{"Y,YYY", 44}, {"YEAR", 45}, {"YYYY", 47}, {"YYY", 49},
                                  {"YY", 50},    {"Y2", 71},   {"Y3", 72},   {"Y", 51}};
    *out_len = 0;
    if (n <= 0)
        return 0;
    const Spelling *list = nullptr;
    size_t count = 0;
    auto use = [&](const Spelling *l, size_t c) {
        list = l;
        count = c;
    };
    // The first letter, in either case, chooses the candidate list. Elements with digits or
    // special rules are decided inline and return directly.
    switch (up(p[0])) {
    case 'A':
        use(kA, std::size(kA));
        break;
    case 'B':
        use(kB, std::size(kB));
        break;
    case 'C':
        use(kC, std::size(kC));
        break;
    case 'D':
        use(kD, std::size(kD));
        break;
    case 'I':
        use(kI, std::size(kI));
        break;
    case 'M':
        use(kM, std::size(kM));
        break;
    case 'P':
        use(kP, std::size(kP));
        break;
    case 'Q':
        use(kQ, std::size(kQ));
        break;
    case 'R':
        use(kR, std::size(kR));
        break;
    case 'S':
        use(kS, std::size(kS));
        break;
    case 'T':
        use(kT, std::size(kT));
        break;
    case 'W':
        use(kW, std::size(kW));
        break;
    case 'Y':
        use(kY, std::size(kY));
        break;
    case '*':
        *out_len = 1;
        return DFM_STAR;
    case 'F':
        if (n >= 2 && up(p[1]) == 'F') {
            // FF followed by a digit maps digit d to code d + 11, so FF3 gives 14, the FF3 row of
            // the conflict table. FF0 is not matched here and falls through to a bare FF.
            if (n >= 3 && p[2] >= '1' && p[2] <= '9') {
                *out_len = 3;
                return p[2] - '0' + 11;
            }
            *out_len = 2;
            // A bare FF is left unset here; dfm_elem_match_new may replace it with the context's
            // precision.
            return DFM_FF_UNSET;
        }
        if (n >= 2 && up(p[1]) == 'M') {
            *out_len = 2;
            return DFM_FM;
        }
        if (n >= 2 && up(p[1]) == 'X') {
            *out_len = 2;
            return DFM_FX;
        }
        return 0;
    case 'H':
        if (n < 2 || up(p[1]) != 'H')
            return 0;
        // K and L are the MySQL pseudo-elements in upper case only.
        if (n >= 3 && (p[2] == 'K' || p[2] == 'L')) {
            *out_len = 3;
            return p[2] == 'K' ? DFM_HHK : DFM_HHL;
        }
        // HH24 and HH12 need their digits. "HH2" and "HH1" match only a two-letter HH, whose
        // meaning depends on the hh_is_hh24 setting.
        if (n >= 4 && p[2] == '2' && p[3] == '4') {
            *out_len = 4;
            return DFM_HH24;
        }
        if (n >= 4 && p[2] == '1' && p[3] == '2') {
            *out_len = 4;
            return DFM_HH12;
        }
        *out_len = 2;
        return global_calc_var.hh_is_hh24 != 0 ? DFM_HH24 : DFM_HH;
    case 'J':
        // The case of the spelling picks the code: "jsp" gives the lower-case code, "Jsp" (second
        // letter lower) gives the capitalised code, and anything else gives the upper-case code.
        if (n >= 3 && up(p[1]) == 'S' && up(p[2]) == 'P') {
            *out_len = 3;
            if (p[0] == 'j')
                return DFM_JSP_LOWER;
            return p[1] == 's' ? DFM_JSP_CAP : DFM_JSP_UPPER;
        }
        *out_len = 1;
        return DFM_J;
    default:
        return 0;
    }
    // The lists are tried in order and the first spelling that matches wins, so "DDD" is read
    // before "DD" can claim its first two letters.
    for (size_t i = 0; i < count; ++i) {
        if (starts(p, n, list[i].text)) {
            *out_len = static_cast<int32_t>(strlen(list[i].text));
            return list[i].code;
        }
    }
    return 0;
}

int32_t dfm_elem_match_new(dfm_ctx *c)
{
    int32_t len = 0;
    // The match starts at the scan position and may use all the format text that is left.
    int32_t code = dfm_elem_match_low(c->fmt_text + c->pos, c->fmt_len - c->pos, &len);
    if (code == 0)
        return 0;
    // A bare FF takes the compile precision: 0 gives FF_0 and 3 gives 3 + 11 = 14, which is FF3.
    // An unset precision leaves FF_UNSET.
    if (code == DFM_FF_UNSET && c->ff_prec != DFM_PREC_UNSET)
        code = c->ff_prec == 0 ? DFM_FF_0 : c->ff_prec + 11;
    memcpy(c->token, c->fmt_text + c->pos, static_cast<size_t>(len));
    c->token[len] = 0;
    c->token_len = len;
    // The scan position moves past the element, so the next call to dfm_split_parse_low starts on
    // the literal that follows it.
    c->pos += len;
    return code;
}

/* ---- Literal scanner ---------------------------------------------------------------------- */

int32_t dfm_split_parse_low(dfm_ctx *c, char *out, int32_t *out_len, int32_t *out_quoted,
                            int32_t *out_fx, char radix)
{
    // This scans the literal text between elements, from c->pos up to the next element start. It
    // collects punctuation, blanks and quoted text into out, and it stops at letters, digits and
    // other bytes. FX inside the run is consumed and only recorded in fx.
    const bool standard = c->mode == DFM_MODE_STANDARD;
    const char *t = c->fmt_text;
    const int32_t end = c->fmt_len;
    int32_t pos = c->pos;
    int32_t len = 0;
    bool quoted = false, fx = false, inside = false;
    // Whether the newest radix character collected stood outside quotes.
    bool radix_outside = false;
    out[0] = 0;
    // In standard mode leading whitespace is skipped. If the whole run turns out to be blanks, the
    // step after the loop restores them.
    if (standard)
        while (pos < end && is_white(static_cast<unsigned char>(t[pos])))
            ++pos;
    const int32_t run_start = c->pos;
    auto collect = [&](char ch, bool outside) {
        if (len < DFM_MAX_TEXT)
            out[len++] = ch;
        if (ch == radix)
            radix_outside = outside;
    };
    while (pos < end) {
        const unsigned char ch = static_cast<unsigned char>(t[pos]);
        if (standard && len == 0 && is_white(ch)) {
            ++pos;
            continue;
        }
        // Each double quote toggles quoting and is dropped from the output. Any quote makes the
        // literal exact, even an empty "".
        if (ch == '"') {
            quoted = true;
            inside = !inside;
            ++pos;
            continue;
        }
        if (inside) {
            collect(static_cast<char>(ch), false);
            ++pos;
            continue;
        }
        if (ch == '*') {
            // An element where a fraction or the format itself starts.
            if (pos == 0 || t[pos - 1] == '.')
                break;
            collect('*', true);
            ++pos;
            continue;
        }
        if (ch == '\t' || ch == '\n' || ch == '\r' || is_punct_or_space(ch)) {
            collect(static_cast<char>(ch), true);
            ++pos;
            continue;
        }
        if (up(static_cast<char>(ch)) == 'F' && pos + 1 < end && up(t[pos + 1]) == 'X') {
            fx = true;
            pos += 2;
            continue;
        }
        if (up(static_cast<char>(ch)) == 'X') {
            // An X must begin "XFF". Only the X is consumed, leaving FF for the element matcher,
            // and the X stands for the radix character.
            if (pos + 2 >= end || up(t[pos + 1]) != 'F' || up(t[pos + 2]) != 'F')
                return EC_INVALID_DATE_FMT;
            ++pos;
            if (!standard) {
                collect(radix, true);
            } else if (!quoted) {
                // In unquoted standard mode, text already collected in this run is dropped and the
                // literal becomes just the radix character.
                len = 0;
                collect(radix, true);
            } else if (len > 0 && out[len - 1] == radix && radix_outside) {
                // After quoting, if the last character is a radix that came from outside the
                // quotes, a run of trailing radix characters is cut back to one and no new one is
                // added.
                while (len > 1 && out[len - 2] == radix)
                    --len;
            } else {
                collect(radix, true);
            }
            continue;
        }
        break; // letters, digits, control bytes and bytes of 0x7F or more
    }
    // A quote still open at the end of the format is an invalid format.
    if (inside)
        return EC_INVALID_DATE_FMT;
    // In standard mode, a run made only of ' ' keeps its full width, including the blanks skipped
    // above. So "YYYY  MM" stores two spaces before MM instead of an empty literal.
    if (standard && pos > run_start && dfm_split_is_space(t, run_start, pos)) {
        len = pos - run_start;
        memset(out, ' ', static_cast<size_t>(len));
    }
    out[len] = 0;
    *out_len = len;
    *out_quoted = quoted ? 1 : 0;
    *out_fx = fx ? 1 : 0;
    // The flags are mirrored into the context so callers can read them without the out-parameters.
    c->quoted = *out_quoted;
    c->fx_seen = *out_fx;
    c->pos = pos;
    return 0;
}

int32_t dfm_split_parse(dfm_ctx *c, dfm_node *node, char radix)
{
    int32_t len = 0, quoted = 0, fx = 0;
    // The literal is read into the context's token buffer and then copied, terminator included,
    // into the node.
    int32_t rc = dfm_split_parse_low(c, c->token, &len, &quoted, &fx, radix);
    if (rc != 0)
        return rc;
    c->token_len = len;
    memcpy(node->text, c->token, static_cast<size_t>(len) + 1);
    node->text_len = static_cast<uint16_t>(len);
    node->exact = quoted;
    // fx_in_text is only ever set here, never cleared, so a later FX-free literal cannot undo it.
    if (fx)
        node->fx_in_text = 1;
    return 0;
}

/* ---- Nodes and the compile ----------------------------------------------------------------- */

int32_t dfm_elem_get(sess_ctx *ctx, dfm_ctx *c, dfm *f, int32_t code)
{
    // The node for an element carries the element code and the literal text that follows it, up to
    // the next element.
    dfm_node *n = dfm_node_create(ctx, c->heap);
    if (n == nullptr) {
        wverr_stk_push(ctx, kOutOfMemory, "dfm_elem_get", kErrKind);
        return kOutOfMemory;
    }
    n->code = static_cast<uint16_t>(code);
    int32_t rc = dfm_split_parse(c, n, f->dec_char);
    if (rc != 0) {
        wverr_stk_push(ctx, rc, "dfm_elem_get", kErrKind);
        return rc;
    }
    n->need_digits = dfm_elem_is_need_digit_param(code);
    dfm_node *prev = f->last;
    n->prev = prev;
    if (prev != nullptr)
        prev->next = n;
    else
        f->first = n;
    f->last = n;
    ++f->node_count;
    c->token_len = 0;
    c->token[0] = 0;

    // The FM node sets fm and returns before the inheritance below. Nodes after it copy prev->fm,
    // so fill mode stays on for the rest of the format.
    if (code == DFM_FM) {
        n->fm = 1;
        return 0;
    }
    // rr_no_sep marks an RR with no literal after it.
    if (code == DFM_RR && n->text_len == 0)
        n->rr_no_sep = 1;
    if (prev == nullptr) {
        n->fm = 0;
        // The first node takes FX from the leading literal. Each later node turns FX on when its
        // predecessor had it or had FX in its literal, so FX stays on once seen.
        n->fx = f->lead_fx;
    } else {
        n->fm = prev->fm;
        // An RR followed by a non-FM element is marked as followed. An FM node returns earlier, so
        // RR directly before FM stays unmarked.
        if (prev->code == DFM_RR)
            prev->rr_followed = 1;
        n->fx = (prev->fx || prev->fx_in_text) ? 1 : 0;
    }
    return 0;
}

int32_t dfm_elem_parse(sess_ctx *ctx, dfm_ctx *c, dfm *f)
{
    int32_t code = dfm_elem_match_new(c);
    // An unknown spelling, or a MySQL-only element outside MySQL mode, makes the whole format
    // invalid.
    if (code == 0 || (wvtime_is_mysql_fmt(code) && c->mode != DFM_MODE_MYSQL)) {
        wverr_stk_push(ctx, EC_INVALID_DATE_FMT, "dfm_elem_parse", kErrKind);
        return EC_INVALID_DATE_FMT;
    }
    // In standard mode the three JSP spellings all compile as plain J.
    if (c->mode == DFM_MODE_STANDARD && code >= DFM_JSP_LOWER && code <= DFM_JSP_UPPER)
        code = DFM_J;
    return dfm_elem_get(ctx, c, f, code);
}

int32_t dfm_semantic_check(dfm_ctx *, dfm *f)
{
    bool seen[DFM_JSP_UPPER + 1] = {};
    for (const dfm_node *n = f->first; n != nullptr; n = n->next) {
        // The first pass rejects repeated elements and any code above JSP_UPPER, which also keeps
        // the seen index in range. For example, "DD-DD" fails here.
        if (n->code > DFM_JSP_UPPER || seen[n->code])
            return EC_INVALID_DATE_FMT;
        seen[n->code] = true;
    }
    // The second pass checks each node's conflict row against every code in the format, in either
    // order. For example, "YYYY-MM-DD RR" fails because row 47 (YYYY) lists 38 (RR). Codes outside
    // 1-73 are not checked.
    for (const dfm_node *n = f->first; n != nullptr; n = n->next) {
        if (n->code < 1 || n->code > 73)
            continue;
        for (int32_t other : global_dfm_conflict_elem_arr[n->code - 1]) {
            if (other == 0)
                break;
            if (seen[other])
                return EC_INVALID_DATE_FMT;
        }
    }
    return 0;
}

namespace
{

enum Lit { kNone, kSep, kSpaces, kOther };

Lit literal_kind(const dfm_node *n)
{
    if (n->text_len == 0)
        return kNone;
    // kSep is exactly one of - . / :, while kSpaces is any non-empty run of ' ' only.
    if (n->text_len == 1 && strchr("-./:", n->text[0]) != nullptr)
        return kSep;
    for (int32_t i = 0; i < n->text_len; ++i)
        if (n->text[i] != ' ')
            return kOther;
    return kSpaces;
}

bool is_year4(int32_t c)
{
    return c == DFM_YYYY || c == DFM_SYYYY;
}

bool is_hour(int32_t c)
{
    return c == DFM_HH || c == DFM_HH24 || c == DFM_HH12;
}

// This picks a prebuilt layout for common shapes, or returns -1. Leading literal text, or more
// than seven nodes, rules out every layout.
int16_t fast_layout_of(const dfm *f, int16_t *ff_code)
{
    if (f->lead_len != 0)
        return -1;
    const dfm_node *v[7];
    int32_t k = 0;
    for (const dfm_node *n = f->first; n != nullptr; n = n->next) {
        if (k == 7)
            return -1;
        v[k++] = n;
    }
    int32_t c[7];
    Lit l[7];
    for (int32_t i = 0; i < k; ++i) {
        c[i] = v[i]->code;
        l[i] = literal_kind(v[i]);
    }
    // With three elements, nothing may follow the last one. With no separators, the format is
    // YYYYMMDD (11). With two single separators, the order picks 1-8: "YYYY-MM-DD" gives 1,
    // "DD/MM/YYYY" gives 5 and "HH:MI:SS" gives 7. The two separators need not be the same
    // character.
    if (k == 3) {
        if (l[2] != kNone)
            return -1;
        if (l[0] == kNone && l[1] == kNone)
            return is_year4(c[0]) && c[1] == DFM_MM && c[2] == DFM_DD ? 11 : -1;
        if (l[0] != kSep || l[1] != kSep)
            return -1;
        struct Shape {
            int16_t layout;
            int32_t a, b, c; // 0 stands for YYYY or SYYYY
        } static const shapes[] = {{1, 0, DFM_MM, DFM_DD},      {2, 0, DFM_DD, DFM_MM},
                                   {3, DFM_MM, DFM_DD, 0},      {4, DFM_MM, 0, DFM_DD},
                                   {5, DFM_DD, DFM_MM, 0},      {6, DFM_DD, 0, DFM_MM},
                                   {7, DFM_HH, DFM_MI, DFM_SS}, {8, DFM_SS, DFM_MI, DFM_HH}};
        auto fits = [](int32_t want, int32_t have) {
            return want == 0 ? is_year4(have) : want == have;
        };
        for (const Shape &s : shapes)
            if (fits(s.a, c[0]) && fits(s.b, c[1]) && fits(s.c, c[2]))
                return s.layout;
        return -1;
    }
    if (k != 6 && k != 7)
        return -1;
    // Six or seven elements must start with year, MM, DD, an hour, MI and SS, in that order.
    if (!is_year4(c[0]) || c[1] != DFM_MM || c[2] != DFM_DD || !is_hour(c[3]) || c[4] != DFM_MI ||
        c[5] != DFM_SS)
        return -1;
    if (k == 7) {
        // Layout 10 adds FF1-FF9 or '*' as the seventh element, with nothing after it. The six
        // literals before it must each be a separator or blanks, e.g. "YYYY-MM-DD HH24:MI:SS.FF3".
        if (!((c[6] >= DFM_FF1 && c[6] <= DFM_FF9) || c[6] == DFM_STAR) || l[6] != kNone)
            return -1;
        for (int32_t i = 0; i < 6; ++i)
            if (l[i] != kSep && l[i] != kSpaces)
                return -1;
        *ff_code = static_cast<int16_t>(c[6]);
        return 10;
    }
    // Layout 9 is a separated date, such as "YYYY-MM-DD HH24:MI:SS". Layout 12 is a packed date,
    // such as "YYYYMMDD HH24:MI:SS". Both need a separator or blanks between date and time, and
    // nothing after SS.
    const bool time_tail =
        (l[2] == kSep || l[2] == kSpaces) && l[3] == kSep && l[4] == kSep && l[5] == kNone;
    if (time_tail && l[0] == kSep && l[1] == kSep)
        return 9;
    if (time_tail && l[0] == kNone && l[1] == kNone)
        return 12;
    return -1;
}

} // namespace

int32_t dfm_parse(sess_ctx *ctx, dfm_ctx *c, dfm *f)
{
    int32_t len = 0, quoted = 0, fx = 0;
    // Text before the first element goes into the format's leading literal and its exact and FX
    // flags. Elements are then read until the format text ends.
    int32_t rc = dfm_split_parse_low(c, f->lead_text, &len, &quoted, &fx, f->dec_char);
    if (rc == 0) {
        f->lead_len = len;
        f->lead_exact = quoted;
        f->lead_fx = fx;
        while (rc == 0 && c->pos < c->fmt_len)
            rc = dfm_elem_parse(ctx, c, f);
        // The conflict and duplicate checks run only in standard mode.
        if (rc == 0 && c->mode == DFM_MODE_STANDARD)
            rc = dfm_semantic_check(c, f);
    }
    if (rc != 0) {
        wverr_stk_push(ctx, rc, "dfm_parse", kErrKind);
        return rc;
    }
    int16_t ff = 0;
    f->fast_layout = fast_layout_of(f, &ff);
    // The fraction code is kept only for layout 10, the one layout that ends in FF.
    if (f->fast_layout == 10)
        f->fast_ff_code = ff;
    return 0;
}

/* ---- Entry points ------------------------------------------------------------------------- */

namespace
{

int32_t compile(sess_ctx *ctx, const char *text, uint32_t len, mem_heap *heap, uint16_t precision,
                char radix, int16_t mode, const int32_t *language, int32_t selector, dfm **out)
{
    // Text longer than DFM_MAX_TEXT, or a null text with a non-zero length, is rejected before
    // anything is allocated.
    if (len > DFM_MAX_TEXT || (text == nullptr && len != 0))
        return EC_INVALID_DATE_FMT;
    // This repeats the precision check of dfm_ctx_create, so a null context below can only mean
    // allocation failure.
    if (precision != DFM_PREC_UNSET && (precision & 0x0FFF) > 9)
        return EC_INVALID_DATE_FMT;
    dfm_ctx *c = dfm_ctx_create(ctx, heap, precision);
    if (c == nullptr)
        return kOutOfMemory;
    if (len != 0)
        memcpy(c->fmt_text, text, len);
    c->fmt_text[len] = 0;
    c->fmt_len = static_cast<int32_t>(len);
    c->mode = mode;
    dfm *f = dfm_create(ctx, heap);
    if (f == nullptr)
        return kOutOfMemory;
    f->dec_char = radix;
    if (language != nullptr)
        dfm_set_lang(f, *language, selector);
    // Both objects come from heap, so on failure they are left to the heap's lifetime and *out is
    // not written.
    int32_t rc = dfm_parse(ctx, c, f);
    if (rc != 0)
        return rc;
    *out = f;
    return 0;
}

uint32_t text_len(const char *text)
{
    // Counting stops one byte past DFM_MAX_TEXT. An over-long text is then rejected by compile
    // without scanning all of it.
    return text == nullptr ? 0 : static_cast<uint32_t>(strnlen(text, DFM_MAX_TEXT + 1));
}

} // namespace

int32_t parse_date_fmt_with_len_low(sess_ctx *ctx, const char *text, uint32_t len, mem_heap *heap,
                                    uint16_t precision, char radix, int16_t mode, dfm **out)
{
    int32_t rc = compile(ctx, text, len, heap, precision, radix, mode, nullptr, 0, out);
    if (rc != 0)
        wverr_stk_push(ctx, rc, "parse_date_fmt_with_len_low", kErrKind);
    return rc;
}

int32_t parse_date_fmt_with_len(sess_ctx *ctx, const char *text, uint32_t len, mem_heap *heap,
                                char radix, dfm **out)
{
    // These entry points fix the precision at 9 and standard mode.
    return parse_date_fmt_with_len_low(ctx, text, len, heap, 9, radix, DFM_MODE_STANDARD, out);
}

int32_t parse_date_fmt_low(sess_ctx *ctx, const char *text, mem_heap *heap, uint16_t precision,
                           char radix, dfm **out)
{
    return parse_date_fmt_with_len_low(ctx, text, text_len(text), heap, precision, radix,
                                       DFM_MODE_STANDARD, out);
}

int32_t parse_date_fmt(sess_ctx *ctx, const char *text, mem_heap *heap, dfm **out)
{
    // This uses precision 9 and '.' as the radix.
    return parse_date_fmt_low(ctx, text, heap, 9, '.', out);
}

int32_t parse_date_fmt_lang_with_len_low(sess_ctx *ctx, const char *text, uint32_t len,
                                         mem_heap *heap, int32_t language, int32_t selector,
                                         uint16_t precision, char radix, int16_t mode, dfm **out)
{
    int32_t rc = compile(ctx, text, len, heap, precision, radix, mode, &language, selector, out);
    if (rc != 0)
        wverr_stk_push(ctx, rc, "parse_date_fmt_lang_with_len_low", kErrKind);
    return rc;
}

int32_t parse_date_fmt_prec_lang(sess_ctx *ctx, const char *text, mem_heap *heap, dfm **out,
                                 int32_t language, int32_t selector, uint16_t precision, char radix)
{
    return parse_date_fmt_lang_with_len_low(ctx, text, text_len(text), heap, language, selector,
                                            precision, radix, DFM_MODE_STANDARD, out);
}

int32_t parse_date_fmt_lang_with_len(sess_ctx *ctx, const char *text, uint32_t len, mem_heap *heap,
                                     int32_t language, int32_t selector, char radix, dfm **out)
{
    // This uses precision 9 and standard mode with the given language.
    return parse_date_fmt_lang_with_len_low(ctx, text, len, heap, language, selector, 9, radix,
                                            DFM_MODE_STANDARD, out);
}

/* ---- Separator matching between input fields --------------------------------------------------
 */

namespace
{

int32_t punct_count(const char *lit, int32_t n)
{
    int32_t k = 0;
    // The count covers printable punctuation only; blanks are excluded.
    for (int32_t i = 0; i < n; ++i)
        if (is_punct(static_cast<unsigned char>(lit[i])))
            ++k;
    return k;
}

struct SplitResult {
    int32_t pos;
    int32_t count;
    // pos is where reading resumes and count is how many characters were consumed as the literal.
    int32_t last_at; // position of the last consumed character, -1 none
};

int32_t split_low(int32_t quoted, int32_t fx, const char *lit, int32_t lit_len, const char *text,
                  int32_t text_len, int32_t pos, SplitResult *r)
{
    auto skip_white = [&] {
        while (pos < text_len && is_white(static_cast<unsigned char>(text[pos])))
            ++pos;
    };
    r->last_at = -1;
    int32_t count = 0;
    skip_white();
    // A quoted or FX literal must appear in full, ignoring case, after any whitespace. Its length
    // becomes the count.
    if (quoted || fx) {
        if (lit_len > 0) {
            if (text_len - pos < lit_len)
                return EC_LITERAL_NOT_MATCH;
            for (int32_t i = 0; i < lit_len; ++i)
                if (up(text[pos + i]) != up(lit[i]))
                    return EC_LITERAL_NOT_MATCH;
            pos += lit_len;
            count = lit_len;
            r->last_at = pos - 1;
        }
    } else {
        // Otherwise any run of punctuation is consumed. Inner whitespace is consumed only while
        // the count is below the literal's length, so literal "-" takes "--" from "2024--05" with
        // count 2.
        while (pos < text_len) {
            const unsigned char ch = static_cast<unsigned char>(text[pos]);
            if (is_punct(ch) || (is_white(ch) && count < lit_len)) {
                r->last_at = pos++;
                ++count;
                continue;
            }
            break;
        }
    }
    // Whitespace after the literal is skipped too, and it is not counted.
    skip_white();
    r->pos = pos;
    r->count = count;
    return 0;
}

} // namespace

// This reports the consumed count and new position without checking the count against the
// literal's length.
int32_t dfm_date_set_split_low(int32_t quoted, int32_t fx, const char *literal, int32_t literal_len,
                               const char *text, int32_t text_len, int32_t *pos, int32_t *consumed)
{
    SplitResult r{};
    int32_t rc = split_low(quoted, fx, literal, literal_len, text, text_len, *pos, &r);
    if (rc != 0)
        return rc;
    *pos = r.pos;
    *consumed = r.count;
    return 0;
}

int32_t dfm_date_set_split(int32_t quoted, int32_t fx, const char *literal, int32_t literal_len,
                           const char *text, int32_t text_len, const dfm_node *next, int32_t *pos)
{
    SplitResult r{};
    int32_t rc = split_low(quoted, fx, literal, literal_len, text, text_len, *pos, &r);
    if (rc != 0)
        return rc;
    // After an exact literal, the next character must not be punctuation. The exceptions are a '+'
    // before a digit element, which is skipped, and a '-' before a signed element, which is left
    // for the element to read.
    if (quoted && r.pos < text_len) {
        int32_t at = r.pos;
        bool look = true;
        if (next != nullptr) {
            if (text[at] == '+' && next->need_digits) {
                r.pos = ++at;
            } else if (text[at] == '-' && is_signed_elem(next->code)) {
                ++at;
            }
            look = at < text_len;
        }
        if (look && is_punct(static_cast<unsigned char>(text[at])))
            return EC_LITERAL_NOT_MATCH;
    } else if (!quoted && r.count > 0 && next != nullptr && r.last_at >= 0) {
        const char last = text[r.last_at];
        // A trailing '+' before a digit element stays consumed but is not counted against the
        // literal.
        if (last == '+' && next->need_digits) {
            --r.count;
        } else if (last == '-' && is_signed_elem(next->code) &&
                   r.count > punct_count(literal, literal_len)) {
            // Only a hyphen beyond the literal's own punctuation is the sign:
            // "09-05-1202" read by DD-MM-SYYYY is the year 1202, as the fast
            // reader takes it, and "09-05--1202" the year -1202.
            r.pos = r.last_at;
            --r.count;
        }
    }
    // Consuming more characters than the literal has fails. For example, "--" against literal "-"
    // fails unless the next element is signed.
    if (r.count > literal_len)
        return EC_LITERAL_NOT_MATCH;
    *pos = r.pos;
    return 0;
}
