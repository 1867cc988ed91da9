// Format model output (TO_CHAR): one walk over the compiled nodes, each
// element written at the position followed by its literal; and the longest
// output of a format, by which callers size their areas.
#include <string.h>

#include "calc/wvtime/wvtime_internal.h"
#include "wv/calc_var.h"
#include "wv/mem_heap.h"
#include "wv/wverr.h"
#include "wv/wvtime_fmt.h"
#include "wv/wvtime_ivl.h"
#include "wv/wvtime_week.h"

namespace
{

// Error kind passed with both wverr_stk_push calls in this file.
constexpr uint8_t kErrKind = 5;
// Size of the stack area each parsing call below lends to mem_heap_create_low as the backing store
// for the compiled format.
constexpr uint32_t kHeapBuffer = 8096;

// Write cursor over the caller's area: p is the start and n the count written so far. Every writer
// appends at p + n with no bound check, so the area must first be sized by dfm_char_get_len.
struct Out {
    char *p;
    int32_t n;
    void put(const char *s, size_t k)
    {
        memcpy(p + n, s, k);
        n += static_cast<int32_t>(k);
    }
    void put(const char *s) { put(s, strlen(s)); }
    void ch(char c) { p[n++] = c; }
    // v (non-negative) with at least `width` digits.
    void num(int64_t v, int32_t width)
    {
        char tmp[24];
        int32_t k = 0;
        // Digits come out least significant first into tmp, are padded with zeros up to width,
        // then are copied out in reverse; e.g. v 7 with width 3 fills tmp with "700" and writes
        // "007".
        do {
            tmp[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k < width)
            tmp[k++] = '0';
        while (k > 0)
            p[n++] = tmp[--k];
    }
};

// Decoded fields of one value, filled once per call by wvtime_decode and read by every element.
// zone is in minutes, with 1000 meaning the value has no zone (see TZH and TZM).
struct Fields {
    int32_t year, month, day, hour, minute, second, ns;
    int16_t zone;
    wvtime value; // the value the week and day-of-year elements see
};

int32_t abs32(int32_t v)
{
    return v < 0 ? -v : v;
}

// English ordinal suffix. 11 to 13 are tested first, so 11 gives "th" rather than "st", while 21
// gives "st" and 22 gives "nd".
const char *ordinal(int32_t day)
{
    if (day >= 11 && day <= 13)
        return "th";
    switch (day % 10) {
    case 1:
        return "st";
    case 2:
        return "nd";
    case 3:
        return "rd";
    default:
        return "th";
    }
}

// Maps 0 to 12 and 13..23 to 1..11, leaving 1..12 unchanged; e.g. 0 -> 12, 12 -> 12, 15 -> 3.
int32_t hour12(int32_t h)
{
    return h == 0 ? 12 : h > 12 ? h - 12 : h;
}

// The value is checked before anything is written: a damaged month or
// year would read past the name tables and outgrow the longest output.
int32_t check_value(const wvtime *v)
{
    int32_t rc = wvtime_date_validate(v->year, v->month, v->day);
    if (rc == 0)
        rc = wvtime_time_validate(v->hour, v->minute, v->second,
                                  static_cast<int32_t>(wvt::frac_of(v)));
    // 1000 marks a value without a zone and is let through; any other zone outside the accepted
    // minute range fails.
    if (rc == 0 && v->zone != 1000 && (v->zone < -779 || v->zone > 840))
        rc = EC_DATETIME_OVERFLOW;
    return rc;
}

// f.ns first goes through wvtime_fractional_seconds for this element (digits + 11 is the FF code
// again, since element() sets digits = code - 11). It is then printed as nine zero-padded digits,
// of which only the leading ones are kept; e.g. a reduced value of 5000 prints as "000005000", so
// FF6 writes "000005".
void fraction(Out &o, const Fields &f, int32_t digits)
{
    int32_t ns = 0;
    wvtime_fractional_seconds(f.ns, 9, digits + 11, &ns);
    char nine[10];
    Out t{nine, 0};
    t.num(ns, 9);
    o.put(nine, static_cast<size_t>(digits));
}

// Writes the element of one node at o's cursor from the decoded fields. The only errors are year 0
// for an era element and a missing zone for TZH or TZM, and each is returned before that element
// writes anything.
int32_t element(Out &o, const dfm *fmt, const dfm_node *node, const Fields &f)
{
    const bool fm = node->fm != 0;
    // FM drops the zero padding: two() and pad() then write the bare number, e.g. day 5 as "5"
    // instead of "05".
    auto two = [&](int32_t v) { o.num(v, fm ? 1 : 2); };
    auto pad = [&](int32_t v, int32_t w) { o.num(v, fm ? 1 : w); };
    const int32_t ay = abs32(f.year);
    // english and native_sel pick the name tables that every named element reads.
    const int32_t eng = fmt->english, sel = fmt->native_sel;
    wvtime w = f.value;
    switch (node->code) {
    case DFM_AD:
    case DFM_A_D_:
    case DFM_BC:
    case DFM_B_C_:
        // There is no year 0 for an era indicator.
        if (f.year == 0)
            return EC_YEAR_RANGE;
        o.put(wvtime_dfm_get_ad_bc(eng, sel, f.year));
        break;
    case DFM_CC:
        two(ay / 100 + 1);
        break;
    case DFM_SCC:
        // Sign column: '-' for year 0 and below, a space otherwise, so the width stays fixed.
        o.ch(f.year <= 0 ? '-' : ' ');
        pad(ay / 100 + 1, 2);
        break;
    case DFM_D:
        // One is added to wvtime_day_of_week's result; D2 below writes it unchanged.
        o.num(wvtime_day_of_week(&w) + 1, 1);
        break;
    case DFM_DAY:
        o.put(wvtime_dfm_get_day(eng, sel, wvtime_day_of_week(&w) + 1));
        break;
    case DFM_DD:
        two(f.day);
        break;
    case DFM_DDD:
        pad(wvtime_day_of_year(&w), 3);
        break;
    case DFM_DY:
        o.put(wvtime_dfm_get_dy(eng, sel, wvtime_day_of_week(&w) + 1));
        break;
    case DFM_HH:
    case DFM_HH12:
        two(hour12(f.hour));
        break;
    case DFM_HH24:
        two(f.hour);
        break;
    case DFM_IW:
        two(wvtime_week(&w));
        break;
    case DFM_I:
    case DFM_IY:
    case DFM_IYY:
    case DFM_IYYY: {
        int32_t iy = f.year;
        // wvtime_year may replace iy, which starts as the calendar year. Its absolute value then
        // gives the last one to four digits, e.g. 2026 gives "6", "26", "026" and "2026".
        wvtime_year(&w, &iy);
        iy = abs32(iy);
        if (node->code == DFM_I)
            o.num(iy % 10, 1);
        else if (node->code == DFM_IY)
            pad(iy % 100, 2);
        else if (node->code == DFM_IYY)
            pad(iy % 1000, 3);
        else
            pad(iy % 10000, 4);
        break;
    }
    case DFM_MI:
        two(f.minute);
        break;
    case DFM_MM:
        two(f.month);
        break;
    case DFM_MONTH:
        o.put(wvtime_dfm_get_month(eng, sel, f.month));
        break;
    case DFM_MON:
        o.put(wvtime_dfm_get_mon(eng, sel, f.month));
        break;
    case DFM_AM:
    case DFM_A_M_:
    case DFM_PM:
    case DFM_P_M_:
        // Hours 12 to 23 choose the P text and 0 to 11 the A text, whichever of the four elements
        // is used.
        o.put(wvtime_dfm_get_am_pm(eng, sel, f.hour > 11 ? 'P' : 'A'));
        break;
    case DFM_Q:
        // Quarter: months 1-3 give 1, months 4-6 give 2; e.g. (5 + 2) / 3 = 2.
        o.num((f.month + 2) / 3, 1);
        break;
    case DFM_RR:
        two(ay % 100);
        break;
    case DFM_RRRR:
        pad(ay % 10000, 4);
        break;
    case DFM_SS:
        two(f.second);
        break;
    case DFM_SSSSS:
        // Seconds since midnight, at most 86399, so five digits; e.g. 01:02:03 gives 03723.
        pad(f.hour * 3600 + f.minute * 60 + f.second, 5);
        break;
    case DFM_WW:
        // Week of year in blocks of seven days from January 1: days 1-7 are week 01, and day 8
        // starts week 02.
        two((wvtime_day_of_year(&w) - 1) / 7 + 1);
        break;
    case DFM_W:
        // Week of month counted the same way from the 1st: days 1-7 give 1, and day 29 gives 5.
        o.num((f.day - 1) / 7 + 1, 1);
        break;
    case DFM_Y_YYY:
        // Thousands, a comma, then three zero-padded digits: 2026 gives "2,026" and 987 gives
        // "0,987".
        o.num(ay / 1000, 1);
        o.ch(',');
        o.num(ay % 1000, 3);
        break;
    case DFM_YEAR:
        // Spelled-out absolute year. wvtime_syear_to_str writes at o.p + o.n and moves o.n past
        // its own text.
        wvtime_syear_to_str(ay, o.p, &o.n, 0);
        break;
    case DFM_SYEAR:
        // Signed form: a '-' or a space comes before the words.
        wvtime_syear_to_str(f.year, o.p, &o.n, 1);
        break;
    case DFM_YYYY:
        pad(ay % 10000, 4);
        break;
    case DFM_SYYYY:
        o.ch(f.year < 0 ? '-' : ' ');
        pad(ay % 10000, 4);
        break;
    case DFM_YYY:
        pad(ay % 1000, 3);
        break;
    case DFM_YY:
        pad(ay % 100, 2);
        break;
    case DFM_Y:
        o.num(ay % 10, 1);
        break;
    case DFM_DS:
        // Year unpadded, month and day as two digits unless FM is set, e.g. 2026-03-09.
        o.num(ay, 1);
        o.ch('-');
        two(f.month);
        o.ch('-');
        two(f.day);
        break;
    case DFM_DL: {
        // Long date: the numbers joined by the year, month and day suffixes of the selected native
        // table, then a space and the day name.
        const dtfmt_chars *t = wvtime_get_global_dtfmt_chars(sel);
        o.num(ay, 1);
        o.put(t->year_suffix);
        o.num(f.month, 1);
        o.put(t->month_suffix);
        o.num(f.day, 1);
        o.put(t->day_suffix);
        o.ch(' ');
        o.put(wvtime_dfm_get_day(eng, sel, wvtime_day_of_week(&w) + 1));
        break;
    }
    case DFM_STAR:
        o.ch('*');
        break;
    case DFM_TZH:
        // 1000 is the no-zone mark, so a zone element on such a value is a format error.
        if (f.zone == 1000)
            return EC_INVALID_DATE_FMT;
        o.ch(f.zone < 0 ? '-' : '+');
        // zone / 60 truncates toward zero, so -330 minutes gives sign '-' and hours 05, and TZM
        // gives abs(-330 % 60) = 30.
        two(abs32(f.zone / 60));
        break;
    case DFM_TZM:
        if (f.zone == 1000)
            return EC_INVALID_DATE_FMT;
        two(abs32(f.zone % 60));
        break;
    case DFM_DDTH:
        two(f.day);
        o.put(ordinal(f.day));
        break;
    case DFM_J:
        // dfm_dt2JDI returns the count of digits it wrote, at least seven, and o.n is moved by
        // that count.
        o.n += dfm_dt2JDI(o.p + o.n, f.year, f.month, f.day);
        break;
    case DFM_W1:
        pad(wvtime_week_U(&w, 1), 2);
        break;
    case DFM_W2:
        pad(wvtime_week_U(&w, 0), 2);
        break;
    case DFM_D2:
        o.num(wvtime_day_of_week(&w), 1);
        break;
    case DFM_MM2:
        o.num(f.month, 1);
        break;
    case DFM_DD3:
        o.num(f.day, 1);
        break;
    case DFM_HHK:
        o.num(f.hour, 1);
        break;
    case DFM_HHL:
        o.num(hour12(f.hour), 1);
        break;
    case DFM_DD4:
        o.num(f.day, 1);
        o.put(ordinal(f.day));
        break;
    case DFM_Y2:
        pad(abs32(wvtime_week_X(&w, 1)), 4);
        break;
    case DFM_Y3:
        pad(abs32(wvtime_week_X(&w, 0)), 4);
        break;
    case DFM_W3:
        pad(wvtime_week_V(&w, 1), 2);
        break;
    case DFM_W4:
        pad(wvtime_week_V(&w, 0), 2);
        break;
    case DFM_JSP_LOWER:
    case DFM_JSP_CAP:
    case DFM_JSP_UPPER:
        // Spelled-out Julian day number in the letter case the code selects; wvtime_jsp_to_str
        // moves o.n itself.
        wvtime_jsp_to_str(f.year, f.month, f.day, node->code, o.p, &o.n);
        break;
    default: {
        // Fraction elements, with the separator rule of compatibility mode 3.
        int32_t digits;
        // digits is code - 11, so FF1..FF9 give 1..9 digits.
        if (node->code >= DFM_FF1 && node->code <= DFM_FF9)
            digits = node->code - 11;
        else if (node->code == DFM_FF_UNSET)
            // No precision set: all nine digits, as the reader takes them.
            digits = fmt->msec >= 0 && fmt->msec <= 9 ? fmt->msec : 9;
        else if (node->code == DFM_FF_0)
            digits = 0;
        else
            break; // FM, FX: nothing
        // A zero-digit fraction is checked as FF_0 whatever its own code, e.g. FF_UNSET when msec
        // is 0.
        const int32_t code = digits == 0 ? int32_t{DFM_FF_0} : node->code;
        // When the compatibility rule applies and something has already been written, the
        // character just before this element (such as the '.' of "SS.FF") is taken back and no
        // digits follow. With o.n at 0 there is nothing to take back, so the digits are written.
        if (dfm_result_need_trunc_ff_for_sqlserver(node, code, &f.value) && o.n > 0) {
            --o.n;
            break;
        }
        // A zero count writes no digits, but the literal after the node is still written.
        if (digits > 0)
            fraction(o, f, digits);
        break;
    }
    }
    return 0;
}

} // namespace

// Renders value by format into out, which must hold the length dfm_char_get_len gives plus one for
// the NUL. adjust chooses whether the fields come from the adjusted copy or from the value as
// given. On an element error, out is left without a terminator.
int32_t dfm_char_get_low(const wvtime *value, const dfm *format, int32_t adjust, char *out)
{
    // Checked before any table lookup or write.
    int32_t rc = check_value(value);
    if (rc != 0)
        return rc;
    Fields f{};
    f.value = *value;
    if (wvtime_glgl_need_adjust_by_zero(&f.value)) {
        wvtime_glgl_adjust_ignore(&f.value);
        // Without adjustment the fields stay; only the computed elements see the 15th.
    }
    // f.value stays the adjusted copy either way, so the week, weekday and day-of-year elements
    // always see it; only the decoded fields follow adjust.
    const wvtime &src = adjust ? f.value : *value;
    wvtime_decode(&src, &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second, &f.ns, &f.zone);
    Out o{out, 0};
    // Text before the first element, then each element followed by its own literal.
    o.put(format->lead_text, static_cast<size_t>(format->lead_len));
    for (const dfm_node *n = format->first; n != nullptr; n = n->next) {
        rc = element(o, format, n, f);
        if (rc != 0)
            return rc;
        o.put(n->text, n->text_len);
    }
    // The NUL is not counted in o.n.
    out[o.n] = 0;
    return 0;
}

int32_t dfm_char_get(const wvtime *value, const dfm *format, char *out)
{
    return dfm_char_get_low(value, format, 1, out);
}

int32_t dfm_char_get_without_adjust(const wvtime *value, const dfm *format, char *out)
{
    return dfm_char_get_low(value, format, 0, out);
}

// Adds to *length, without resetting it, the width counted for one element; the first argument is
// not used. Each width here must be at least what element() writes for that code, or the area
// dfm_char_get_len sizes is too small. Always returns 0.
int32_t dfm_get_len_by_dfm_elem(int32_t, int32_t selector, uint16_t precision, const dfm_node *node,
                                int32_t *length)
{
    int32_t add = 0;
    switch (node->code) {
    case DFM_STAR:
        add = 1;
        break;
    case DFM_D:
    case DFM_DD:
    case DFM_HH:
    case DFM_HH24:
    case DFM_HH12:
    case DFM_IY:
    case DFM_MI:
    case DFM_MM:
    case DFM_Q:
    case DFM_RR:
    case DFM_SS:
    case DFM_YY:
    case DFM_TZM:
        add = 2;
        break;
    case DFM_DDD:
    case DFM_IW:
    case DFM_I:
    case DFM_IYY:
    case DFM_YYY:
    case DFM_Y:
    case DFM_TZH:
        add = 3;
        break;
    case DFM_CC:
    case DFM_SCC:
    case DFM_IYYY:
    case DFM_RRRR:
    case DFM_WW:
    case DFM_W:
    case DFM_YYYY:
    case DFM_DDTH:
        add = 4;
        break;
    case DFM_SSSSS:
    case DFM_SYYYY:
        add = 5;
        break;
    case DFM_AM:
    case DFM_A_M_:
    case DFM_PM:
    case DFM_P_M_:
    case DFM_Y_YYY:
    case DFM_J:
        add = 7;
        break;
    case DFM_MONTH:
    case DFM_MON:
        add = 9;
        break;
    case DFM_AD:
    case DFM_A_D_:
    case DFM_BC:
    case DFM_B_C_:
    case DFM_DAY:
    case DFM_DY:
    case DFM_DS:
        add = 10;
        break;
    case DFM_YEAR:
    case DFM_SYEAR:
        add = 35;
        break;
    case DFM_JSP_LOWER:
    case DFM_JSP_CAP:
    case DFM_JSP_UPPER:
        add = 78;
        break;
    case DFM_DL: {
        const dtfmt_chars *t = wvtime_get_global_dtfmt_chars(selector);
        // A fixed 19 plus the lengths of the selected table's three suffixes, which element()
        // writes between the numbers.
        add = 19 + static_cast<int32_t>(strlen(t->year_suffix) + strlen(t->month_suffix) +
                                        strlen(t->day_suffix));
        break;
    }
    case DFM_FF_UNSET:
        // The precision word is used as the digit count just as it is passed in.
        add = precision;
        break;
    // The MySQL pseudo-elements write digits too; counting them as nothing
    // would size an area too small for a format compiled in MySQL mode.
    case DFM_D2:
        add = 1;
        break;
    case DFM_W1:
    case DFM_W2:
    case DFM_W3:
    case DFM_W4:
    case DFM_MM2:
    case DFM_DD3:
    case DFM_HHK:
    case DFM_HHL:
        add = 2;
        break;
    case DFM_DD4:
    case DFM_Y2:
    case DFM_Y3:
        add = 4;
        break;
    default:
        // FF1..FF9 count their own digits, code - 11; FF_0, FM and FX add nothing.
        if (node->code >= DFM_FF1 && node->code <= DFM_FF9)
            add = node->code - 11;
        break;
    }
    *length += add;
    return 0;
}

// Parses text into a throwaway format on a stack-backed heap. It then sums the lead text, each
// element's counted width and each literal into *length. Returns 0, or the parse error, which is
// also pushed on the error stack; *length is written only on success.
int32_t dfm_char_get_len(sess_ctx *ctx, int32_t language, int32_t selector, uint16_t precision,
                         char radix, const char *text, int32_t *length)
{
    alignas(16) uint8_t buf[kHeapBuffer];
    mem_heap *heap =
        mem_heap_create_low(ctx, nullptr, nullptr, sizeof buf, buf, __FILE__, __LINE__, 0);
    // -503 when the heap cannot be made; nothing is pushed on the error stack in that case.
    if (heap == nullptr)
        return -503;
    dfm *f = nullptr;
    // strnlen stops one past DFM_MAX_TEXT, so any longer text reaches the parser with a length
    // over the limit. A null text is parsed as length 0.
    const uint32_t n = text != nullptr ? static_cast<uint32_t>(strnlen(text, DFM_MAX_TEXT + 1)) : 0;
    int32_t rc = parse_date_fmt_lang_with_len_low(ctx, text, n, heap, language, selector, precision,
                                                  radix, DFM_MODE_PLAIN, &f);
    if (rc != 0) {
        // The heap is freed before the error is pushed, and f is not used after this.
        mem_heap_free(ctx, heap);
        wverr_stk_push(ctx, rc, "dfm_char_get_len", kErrKind);
        return rc;
    }
    // Nothing set the format's precision: an FF without digits counts its
    // precision word as unsigned, 65535 when unset.
    const uint16_t prec = static_cast<uint16_t>(f->msec);
    int32_t len = f->lead_len;
    for (const dfm_node *node = f->first; node != nullptr; node = node->next) {
        // The format's own english and native_sel are passed here, not the caller's language and
        // selector.
        dfm_get_len_by_dfm_elem(f->english, f->native_sel, prec, node, &len);
        len += node->text_len;
    }
    mem_heap_free(ctx, heap);
    *length = len;
    return 0;
}

// Parses text with the given radix and mode, then renders value into out with adjustment. out is
// made empty first, so a parse failure or a value rejected by check_value leaves an empty string.
int32_t date_to_char_with_nls(sess_ctx *ctx, int32_t language, int32_t selector,
                              const wvtime *value, const char *text, uint16_t precision, char radix,
                              int16_t mode, char *out)
{
    out[0] = 0;
    alignas(16) uint8_t buf[kHeapBuffer];
    mem_heap *heap =
        mem_heap_create_low(ctx, nullptr, nullptr, sizeof buf, buf, __FILE__, __LINE__, 0);
    if (heap == nullptr)
        return -503;
    dfm *f = nullptr;
    const uint32_t n = text != nullptr ? static_cast<uint32_t>(strnlen(text, DFM_MAX_TEXT + 1)) : 0;
    int32_t rc = parse_date_fmt_lang_with_len_low(ctx, text, n, heap, language, selector, precision,
                                                  radix, mode, &f);
    if (rc == 0)
        rc = dfm_char_get(value, f, out);
    // Freed on both paths; any error is pushed afterwards under this function's name.
    mem_heap_free(ctx, heap);
    if (rc != 0)
        wverr_stk_push(ctx, rc, "date_to_char_with_nls", kErrKind);
    return rc;
}

int32_t date_to_char(sess_ctx *ctx, int32_t language, int32_t selector, const wvtime *value,
                     const char *text, uint16_t precision, char *out)
{
    // '.' as the radix and the plain mode.
    return date_to_char_with_nls(ctx, language, selector, value, text, precision, '.',
                                 DFM_MODE_PLAIN, out);
}
