// Format model input (TO_DATE): the fast layouts first, then the general
// reader that walks the element nodes into a work record, matches the
// literals between them, reconciles the fields and builds the value. The
// reader never looks past the text's length.
#include <string.h>

#include "calc/wvtime/wvtime_internal.h"
#include "wv/calc_var.h"
#include "wv/mem_heap.h"
#include "wv/wverr.h"
#include "wv/wvtime_fmt.h"
#include "wv/wvtime_ivl.h"
#include "wv/wvtime_literal.h"
#include "wv/wvtime_week.h"

namespace
{

// Error kind that with_heap passes with every error it pushes onto the session's error stack.
constexpr uint8_t kErrKind = 5;
// Longest digit run the year and count readers accept; they look at one digit more, so a run of
// kMaxRun + 1 or more digits is refused with kYear.
constexpr int32_t kMaxRun = 74;
constexpr int32_t kDatetime = EC_INVALID_DATETIME;
constexpr int32_t kLiteral = EC_LITERAL_NOT_MATCH;
constexpr int32_t kYear = EC_YEAR_RANGE;
// Returned when a 12-hour reading meets an hour above 12, from HH/HH12 or from a meridian that
// follows an HH24 hour.
constexpr int32_t kHour12 = -6168;

inline bool digit(char c)
{
    return c >= '0' && c <= '9';
}
// ASCII-only uppercasing, so same() ignores case only for the letters a-z; every other byte must
// match exactly.
inline char up(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// Compares n bytes of each side with no length check of its own; every caller first makes sure n
// bytes remain in the text.
inline bool same(const char *t, const char *s, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (up(t[i]) != up(s[i]))
            return false;
    return true;
}

// Read cursor over len bytes of text: pos is the next byte to read, and left() and end() are what
// keep the readers inside len.
struct Cur {
    const char *t;
    int32_t len;
    int32_t pos;
    int32_t left() const { return len - pos; }
    bool end() const { return pos >= len; }
    char at() const { return t[pos]; }
};

// The digit run at the position: its count (at most kMaxRun + 1 looked at)
// and value, saturated so that it never wraps into range.
int32_t run(const Cur &c, int32_t max, int64_t *value)
{
    int32_t n = 0;
    int64_t v = 0;
    while (n < max && c.pos + n < c.len && digit(c.t[c.pos + n])) {
        // Saturation: once v reaches 10^11, later digits are counted but not added, so a 20-digit
        // run stays below 10^12 instead of overflowing int64, and every range check later refuses
        // it.
        if (v < INT64_C(100000000000))
            v = v * 10 + (c.t[c.pos + n] - '0');
        ++n;
    }
    *value = v;
    return n;
}

// Reads and consumes a whole digit run. A run over kMaxRun digits is refused with kYear and
// consumes nothing. No digits gives a count of 0 and a value of 0, and the position stays put.
int32_t digit_run(Cur &c, int64_t *value, int32_t *count)
{
    int32_t n = run(c, kMaxRun + 1, value);
    if (n > kMaxRun)
        return kYear;
    *count = n;
    c.pos += n;
    return 0;
}

// One or two digits; FX requires two.
int32_t one_or_two(Cur &c, bool fx, int32_t *value)
{
    if (c.end() || !digit(c.at()))
        return kLiteral;
    int64_t v = 0;
    // At most two digits are taken, so in "123" the value is 12 and the "3" is left for the next
    // element.
    const int32_t n = run(c, 2, &v);
    if (fx && n != 2)
        return kLiteral;
    c.pos += n;
    *value = static_cast<int32_t>(v);
    return 0;
}

int32_t current_year()
{
    return wvtime_now(0).year;
}

// RR century rule. The century comes from the current year and moves by one when v and the last
// two digits of `before` fall on opposite sides of 50. With current year 2024 and before 2024: v
// 75 gives 1975, and v 10 gives 2010.
int32_t two_digit_rule(int32_t v, int32_t before)
{
    const int32_t c = current_year() / 100;
    // The double modulo keeps y in 0..99 for negative years, so before -1 gives y 99.
    const int32_t y = ((before % 100) + 100) % 100;
    if (v >= 50 && y <= 49)
        return (c - 1) * 100 + v;
    if (v <= 49 && y >= 50)
        return (c + 1) * 100 + v;
    return c * 100 + v;
}

// Meridian and the 12-hour clock (both orders give the same hour).
int32_t set_meridian(dfm_date_fields *f, char m)
{
    // If the hour was read first, it is converted at once: 3 PM gives 15, 12 PM stays 12, 12 AM
    // gives 0. An HH24 hour above 12 is refused.
    if (f->hour_given) {
        if (f->hour > 12)
            return kHour12;
        if (m == 'P' && f->hour != 12)
            f->hour += 12;
        else if (m == 'A' && f->hour == 12)
            f->hour = 0;
    } else if (m == 'P') {
        // With no hour yet, PM stores 12 so that a later HH12 adds to it: set_hour12 then turns 12
        // and 3 into 15, and keeps 12 for v 12.
        f->hour = 12;
    }
    f->meridian = m;
    return 0;
}

void set_hour12(dfm_date_fields *f, int32_t v)
{
    // An hour of 0 means nothing is held yet, so v is stored. Otherwise the hour is 12 from an
    // earlier PM, and v is added to it unless v is 12.
    if (f->hour == 0)
        f->hour = v;
    else if (v != 12)
        f->hour += v;
    // AM read before the hour: a 12 o'clock reading becomes 0.
    if (f->meridian == 'A' && f->hour == 12)
        f->hour = 0;
    f->hour_given = 1;
}

// Matches an era word at the cursor without regard to case. English uses fixed spellings, and the
// dotted elements also accept the plain ones. Other languages use the bc/ad strings of the
// selected character table. A BC match negates whatever year the record holds at that moment.
int32_t read_era(Cur &c, int32_t english, int32_t sel, bool dotted, dfm_date_fields *f)
{
    if (english) {
        static const char *const kPlain[] = {"BC", "AD"};
        static const char *const kDotted[] = {"BC", "AD", "B.C.", "A.D."};
        const char *const *list = dotted ? kDotted : kPlain;
        const int n = dotted ? 4 : 2;
        for (int i = 0; i < n; ++i) {
            const int32_t k = static_cast<int32_t>(strlen(list[i]));
            if (c.left() >= k && same(c.t + c.pos, list[i], k)) {
                if (list[i][0] == 'B')
                    f->year = -f->year;
                c.pos += k;
                return 0;
            }
        }
        return kDatetime;
    }
    const dtfmt_chars *t = wvtime_get_global_dtfmt_chars(sel);
    if (c.left() >= t->bc_len && same(c.t + c.pos, t->bc, t->bc_len)) {
        f->year = -f->year;
        c.pos += t->bc_len;
        return 0;
    }
    if (c.left() >= t->ad_len && same(c.t + c.pos, t->ad, t->ad_len)) {
        c.pos += t->ad_len;
        return 0;
    }
    return kDatetime;
}

// English needs exactly 2 bytes, or 4 for the dotted forms ("A.M."). Other languages compare the
// table's am and pm strings, which share one length. On a match the hour is reconciled through
// set_meridian.
int32_t read_meridian(Cur &c, int32_t english, int32_t sel, bool dotted, dfm_date_fields *f)
{
    if (english) {
        const int32_t k = dotted ? 4 : 2;
        if (c.left() < k)
            return kDatetime;
        const char *p = c.t + c.pos;
        char m = 0;
        if (dotted ? (same(p, "A.M.", 4)) : same(p, "AM", 2))
            m = 'A';
        else if (dotted ? (same(p, "P.M.", 4)) : same(p, "PM", 2))
            m = 'P';
        if (m == 0)
            return kDatetime;
        c.pos += k;
        return set_meridian(f, m);
    }
    const dtfmt_chars *t = wvtime_get_global_dtfmt_chars(sel);
    if (c.left() < t->am_pm_len)
        return kDatetime;
    char m = 0;
    if (same(c.t + c.pos, t->am, t->am_pm_len))
        m = 'A';
    else if (same(c.t + c.pos, t->pm, t->am_pm_len))
        m = 'P';
    if (m == 0)
        return kDatetime;
    c.pos += t->am_pm_len;
    return set_meridian(f, m);
}

// Looks at up to 10 digits so that a tenth one can be seen; more than 9 digits gives EC_FRAC_RANGE
// without consuming anything. The digits are converted with digits_kept, and for DFM_STAR they are
// consumed but the fraction is stored as 0.
int32_t read_fraction(Cur &c, int32_t digits_kept, dfm_date_fields *f, int32_t code)
{
    int64_t v = 0;
    const int32_t n = run(c, 10, &v);
    if (n > 9)
        return EC_FRAC_RANGE;
    c.pos += n;
    int32_t ns = 0;
    wvtime_fractional_seconds(v, n, digits_kept, &ns);
    f->fraction = code == DFM_STAR ? 0 : ns;
    return 0;
}

// A suffix of DL, matched like a quoted literal.
int32_t exact_literal(Cur &c, const char *lit)
{
    if (c.end())
        return kDatetime; // the text ends inside DL

    // The suffix is matched as an exact literal with no following node. The cursor moves only when
    // the match succeeds.
    const int32_t k = static_cast<int32_t>(strlen(lit));
    int32_t pos = c.pos;
    int32_t rc = dfm_date_set_split(1, 0, lit, k, c.t, c.len, nullptr, &pos);
    if (rc != 0)
        return rc;
    c.pos = pos;
    return 0;
}

// Reads one element at c.pos and moves c.pos past what it consumed, storing the value and its
// given flag in f. Returns 0 or an error code. dfm_date_set makes sure text remains, except for
// the two FF codes that read nothing.
int32_t element(Cur &c, int32_t english, int32_t sel, int16_t msec, const dfm_node *node,
                dfm_date_fields *f)
{
    const bool fx = node->fx != 0;
    int32_t rc = 0;
    int64_t v = 0;
    int32_t n = 0;
    switch (node->code) {
    case DFM_AD:
    case DFM_BC:
        return read_era(c, english, sel, false, f);
    case DFM_A_D_:
    case DFM_B_C_:
        return read_era(c, english, sel, true, f);
    case DFM_D: {
        // One byte is consumed whatever it holds; a non-digit reads as 0 and fails the 1..7 check.
        const int32_t d = digit(c.at()) ? c.at() - '0' : 0;
        c.pos += 1;
        if (d < 1 || d > 7)
            return kDatetime;
        f->day_of_week = d;
        f->day_of_week_given = 1;
        return 0;
    }
    case DFM_DAY:
    case DFM_DY: {
        int32_t used = 0;
        // The name readers return 0 when nothing matches, and report in used the number of bytes
        // they took.
        const int32_t d = node->code == DFM_DAY
                              ? wvtime_dfm_get_day_no(english, sel, c.t + c.pos, c.left(), &used)
                              : wvtime_dfm_get_dy_no(english, sel, c.t + c.pos, c.left(), &used);
        if (d == 0)
            return kDatetime;
        c.pos += used;
        f->day_of_week = d;
        f->day_of_week_given = 1;
        return 0;
    }
    case DFM_DD:
    case DFM_DDTH:
        return wvtime_dfm_get_dd_no(c.t, c.len, &c.pos, f, fx);
    case DFM_DDD: {
        // Up to three digits. A non-digit first byte starts d at -1000, so d stays below 1 and
        // fails the range check. "45x" reads 45 with k 2, which FX refuses because it needs all
        // three digits.
        int32_t d = digit(c.at()) ? c.at() - '0' : -1000;
        int32_t k = 1;
        while (k < 3 && c.pos + k < c.len && digit(c.t[c.pos + k])) {
            d = d * 10 + (c.t[c.pos + k] - '0');
            ++k;
        }
        if (fx && k < 3)
            return kLiteral;
        c.pos += k;
        if (d < 1 || d > 366)
            return kDatetime;
        f->day_of_year = d;
        f->day_of_year_given = 1;
        return 0;
    }
    case DFM_FF_0:
        f->fraction = 0;
        return 0;
    case DFM_FF_UNSET: {
        // A zero msec reads no digits and leaves the fraction at 0.
        if (msec == 0) {
            f->fraction = 0;
            return 0;
        }
        if (msec < 0 || msec > 9)
            f->fraction = 0;
        // digits_kept is 20 when the record's fraction is 0, otherwise msec + 11; for msec 3 with
        // a nonzero fraction that is 14.
        const int32_t keep = f->fraction == 0 ? 20 : msec + 11;
        return read_fraction(c, keep, f, node->code);
    }
    case DFM_STAR:
        return read_fraction(c, DFM_STAR, f, DFM_STAR);
    case DFM_HH:
    case DFM_HH12: {
        int32_t h = 0;
        rc = one_or_two(c, fx, &h);
        if (rc != 0)
            return rc;
        // A 12-hour value above 12 is refused before it meets any meridian; the hour given flag is
        // set in set_hour12.
        if (h > 12)
            return kHour12;
        set_hour12(f, h);
        return 0;
    }
    case DFM_HH24: {
        int32_t h = 0;
        rc = one_or_two(c, fx, &h);
        if (rc == 0 && h > 23)
            rc = kDatetime;
        if (rc != 0)
            return rc;
        // HH24 stores the hour directly, without looking at a meridian read earlier.
        f->hour = h;
        f->hour_given = 1;
        return 0;
    }
    case DFM_MI: {
        int32_t m = 0;
        rc = one_or_two(c, fx, &m);
        if (rc == 0 && m > 59)
            rc = kDatetime;
        if (rc != 0)
            return rc;
        f->minute = m;
        f->minute_given = 1;
        return 0;
    }
    case DFM_SS: {
        int32_t s = 0;
        rc = one_or_two(c, fx, &s);
        if (rc == 0 && s > 59)
            rc = EC_SECOND_RANGE;
        if (rc != 0)
            return rc;
        f->second = s;
        f->second_given = 1;
        return 0;
    }
    case DFM_SSSSS:
        rc = digit_run(c, &v, &n);
        if (rc != 0)
            return rc;
        // With FX, runs of 1 to 4 digits are refused. A run of no digits still reads as 0 second
        // past midnight.
        if (fx && n >= 1 && n <= 4)
            return kLiteral;
        if (v > 86399)
            return kDatetime;
        f->secs_of_day = static_cast<int32_t>(v);
        f->secs_of_day_given = 1;
        return 0;
    case DFM_MM:
        return wvtime_dfm_get_mm_no(english, sel, c.t, c.len, &c.pos, f, fx);
    case DFM_MONTH:
    case DFM_MON: {
        int32_t used = 0;
        const int32_t m =
            wvtime_dfm_get_month_no(english ? 1 : 0, sel, c.t + c.pos, c.left(), &used);
        if (m == 0)
            return kDatetime;
        c.pos += used;
        f->month = m;
        f->month_given = 1;
        return 0;
    }
    case DFM_AM:
    case DFM_PM:
        return read_meridian(c, english, sel, false, f);
    case DFM_A_M_:
    case DFM_P_M_:
        return read_meridian(c, english, sel, true, f);
    case DFM_RR: {
        if (c.end() || !digit(c.at()))
            return kLiteral;
        // RR followed at once by another digit element: exactly two digits are taken and resolved
        // with two_digit_rule against the year already in the record. With current year 2024 and
        // that year, "2403" under RRMM reads 2024 for "24".
        if (node->rr_followed && node->rr_no_sep) {
            const int32_t k = run(c, 2, &v);
            if (fx && k != 2)
                return kLiteral;
            if (k < 2)
                return kYear;
            c.pos += 2;
            f->year = two_digit_rule(static_cast<int32_t>(v), f->year);
            return 0;
        }
        // Otherwise the full run is only measured, with FX needing exactly 2 digits, and
        // wvtime_dfm_get_rrrr_no reads it from the unmoved cursor.
        const int32_t k = run(c, kMaxRun + 1, &v);
        if (k > kMaxRun)
            return kYear;
        if (fx && k != 2)
            return kLiteral;
        return wvtime_dfm_get_rrrr_no(c.t, c.len, &c.pos, f);
    }
    case DFM_RRRR:
        return wvtime_dfm_get_rrrr_no(c.t, c.len, &c.pos, f);
    case DFM_WW:
    case DFM_W:
        rc = digit_run(c, &v, &n);
        if (rc != 0)
            return rc;
        // WW takes 1..53 and W takes 1..7. W's value goes into day_of_week without setting
        // day_of_week_given, so final_checks never compares it.
        if (v < 1 || v > (node->code == DFM_WW ? 53 : 7))
            return kDatetime;
        if (node->code == DFM_WW) {
            f->week_of_year = static_cast<int32_t>(v);
            f->week_of_year_given = 1;
        } else {
            f->day_of_week = static_cast<int32_t>(v);
        }
        return 0;
    case DFM_Y_YYY: {
        int32_t y = 0, k = 0;
        // Commas may appear anywhere among the digits and are consumed. More than four digits is
        // refused, "1,998" reads 1998, and a run with no digits reads year 0.
        while (!c.end() && (digit(c.at()) || c.at() == ',')) {
            if (digit(c.at())) {
                if (++k > 4)
                    return kDatetime;
                y = y * 10 + (c.at() - '0');
            }
            ++c.pos;
        }
        f->year = y;
        return 0;
    }
    case DFM_YYYY:
        return wvtime_dfm_get_yyyy_no(c.t, c.len, &c.pos, f, fx);
    case DFM_SYYYY: {
        bool negative = false;
        if (!c.end() && (c.at() == '+' || c.at() == '-')) {
            negative = c.at() == '-';
            ++c.pos;
        }
        if (c.end() || !digit(c.at()))
            return kLiteral;
        const int32_t k = run(c, kMaxRun + 1, &v);
        if (k > kMaxRun)
            return kYear;
        // At most the first four digits of the run are taken; any further digits are left for the
        // next element. wvtime_adjust_year is told how many digits were read.
        const int32_t take = k < 4 ? k : 4;
        int32_t y = 0;
        for (int32_t i = 0; i < take; ++i)
            y = y * 10 + (c.t[c.pos + i] - '0');
        c.pos += take;
        if (negative)
            y = -y;
        rc = wvtime_adjust_year(&y, take);
        if (rc != 0)
            return rc;
        f->year = y;
        return 0;
    }
    case DFM_YYY:
    case DFM_YY:
    case DFM_Y: {
        const int32_t width = node->code == DFM_YYY ? 3 : node->code == DFM_YY ? 2 : 1;
        if (c.end() || !digit(c.at()))
            return kYear;
        const int32_t k = run(c, kMaxRun + 1, &v);
        if (k > kMaxRun)
            return kYear;
        if (fx && k < width)
            return kLiteral;
        // Up to width digits are read, and the higher digits come from the current year. With
        // 2024: YY "7" gives 2007, Y "5" gives 2025, YYY "123" gives 2123.
        const int32_t take = k < width ? k : width;
        int32_t y = 0;
        for (int32_t i = 0; i < take; ++i)
            y = y * 10 + (c.t[c.pos + i] - '0');
        c.pos += take;
        const int32_t scale = width == 3 ? 1000 : width == 2 ? 100 : 10;
        f->year = current_year() / scale * scale + y;
        return 0;
    }
    case DFM_DS: {
        // Year, "-", month, "-", day, each read without FX. The first failure stops the chain and
        // its code is returned.
        rc = wvtime_dfm_get_rrrr_no(c.t, c.len, &c.pos, f);
        if (rc == 0)
            rc = dfm_date_set_split(0, 0, "-", 1, c.t, c.len, nullptr, &c.pos);
        if (rc == 0)
            rc = wvtime_dfm_get_mm_no(english, sel, c.t, c.len, &c.pos, f, 0);
        if (rc == 0)
            rc = dfm_date_set_split(0, 0, "-", 1, c.t, c.len, nullptr, &c.pos);
        if (rc == 0)
            rc = c.end() ? kDatetime : wvtime_dfm_get_dd_no(c.t, c.len, &c.pos, f, 0);
        return rc;
    }
    case DFM_DL: {
        // Year, month and day, each followed by the selected table's suffix, then a full day name.
        // Each step runs only if the one before it succeeded.
        const dtfmt_chars *t = wvtime_get_global_dtfmt_chars(sel);
        rc = wvtime_dfm_get_yyyy_no(c.t, c.len, &c.pos, f, 0);
        if (rc == 0)
            rc = exact_literal(c, t->year_suffix);
        if (rc == 0)
            rc = wvtime_dfm_get_mm_no(english, sel, c.t, c.len, &c.pos, f, 0);
        if (rc == 0)
            rc = exact_literal(c, t->month_suffix);
        // The day and its suffix: the text ending inside DL is refused
        // rather than read past.
        if (rc == 0)
            rc = c.end() ? kDatetime : wvtime_dfm_get_dd_no(c.t, c.len, &c.pos, f, 0);
        if (rc == 0)
            rc = exact_literal(c, t->day_suffix);
        if (rc != 0)
            return rc;
        int32_t used = 0;
        const int32_t d = wvtime_dfm_get_day_no(english, sel, c.t + c.pos, c.left(), &used);
        if (d == 0)
            return kDatetime;
        c.pos += used;
        f->day_of_week = d;
        f->day_of_week_given = 1;
        return 0;
    }
    case DFM_TZH:
    case DFM_TZM: {
        // Optional sign, then up to two digits, where no digits reads 0. The sign is kept only
        // while tz_sign still holds 2, so the first zone element decides it: "-" gives 1, anything
        // else 0.
        int32_t sign = 0;
        if (!c.end() && (c.at() == '+' || c.at() == '-')) {
            sign = c.at() == '-' ? 1 : 0;
            ++c.pos;
        }
        const int32_t k = run(c, 2, &v);
        c.pos += k;
        if (node->code == DFM_TZH)
            f->tz_hour = static_cast<uint8_t>(v);
        else
            f->tz_minute = static_cast<uint8_t>(v);
        if (f->tz_sign == 2)
            f->tz_sign = static_cast<uint8_t>(sign);
        return 0;
    }
    case DFM_J:
        return dfm_dt_set_JDI(c.t, c.len, &c.pos, 0, f);
    default:
        // For FF1..FF9 the node code itself is passed as the digits_kept argument.
        if (node->code >= DFM_FF1 && node->code <= DFM_FF9)
            return read_fraction(c, node->code, f, node->code);
        return 0; // elements that read nothing
    }
}

// The node whose sign or digits a separator is matched for: FM reads
// nothing, so the element after it is the one that follows the text (else
// "FMSYYYY" could not read back the "-1879" it writes).
const dfm_node *reading_next(const dfm_node *n)
{
    while (n != nullptr && n->code == DFM_FM)
        n = n->next;
    return n;
}

} // namespace

// Starts a record from the first day of the current month: now, zone-adjusted when zone_default is
// set, or the empty value in mode 3. The weekday and day of year are those of that first day.
// week_of_year is day_of_year / 7 + 1, so a day of year of 60 gives week 9.
int32_t wvtime_dfm_default(dfm_date_fields *f, int32_t zone_default)
{
    memset(f, 0, sizeof *f);
    // Mode 3 starts from the empty value, every other mode from now.
    wvtime base;
    if (global_calc_var.compatible_mode == 3)
        wvtime_fill_empty(&base);
    else
        base = zone_default ? wvtime_now_tz(6) : wvtime_now(6);
    const int32_t year = base.year, month = base.month;
    wvtime first;
    // Encoding the first of the month checks the year and month; a failure there is returned
    // before the record is filled.
    int32_t rc = wvtime_encode(&first, year, month, 1, 0, 0, 0, 0, 1000);
    if (rc != 0)
        return rc;
    f->year = year;
    f->month = month;
    f->day = 1;
    // tz_sign 2 marks "no zone read": the zone readers overwrite only that value, and
    // char_to_date_simple_low ignores the zone while it stays 2.
    f->tz_sign = (global_calc_var.compatible_mode == 3 && zone_default) ? 0 : 2;
    // Shifted by one to the 1..7 range that D reads and that dfm_day_of_week_check compares
    // against.
    f->day_of_week = wvtime_day_of_week(&first) + 1;
    f->day_of_year = wvtime_day_of_year(&first);
    f->week_of_year = f->day_of_year / 7 + 1;
    return 0;
}

// Encodes the fields read and compares the weekday, shifted by one, with day_of_week. A mismatch
// gives EC_DATETIME_PARAM_CHECK, and an encoding failure is returned as it is.
int32_t dfm_day_of_week_check(dfm_date_fields *f)
{
    wvtime v;
    int32_t rc = wvtime_encode(&v, f->year, f->month, f->day, f->hour, f->minute, f->second,
                               f->fraction, 1000);
    if (rc != 0)
        return rc;
    return wvtime_day_of_week(&v) + 1 == f->day_of_week ? 0 : EC_DATETIME_PARAM_CHECK;
}

// Reads one node at *pos, then the literal written after it. *pos moves only when both succeed. A
// starting position past len is refused.
int32_t dfm_date_set(int32_t english, int32_t selector, int16_t msec, const char *text, int32_t len,
                     uint32_t *pos, const dfm_node *node, dfm_date_fields *fields)
{
    if (*pos > static_cast<uint32_t>(len))
        return kDatetime;
    Cur c{text, len, static_cast<int32_t>(*pos)};
    // Every element reads at the position; none is reached with no text left
    // (the general road stops at the end), but D and the name readers are
    // kept from looking past it all the same.
    if (c.end() && node->code != DFM_FF_0 && node->code != DFM_FF_UNSET)
        return kDatetime;
    int32_t rc = element(c, english, selector, msec, node, fields);
    if (rc != 0)
        return rc;
    // The literal is matched only while text remains. It is matched against the next node that
    // reads text, so the separator logic knows which sign or digit comes next.
    if (c.pos < c.len) {
        int32_t p = c.pos;
        rc = dfm_date_set_split(node->exact, node->fx, node->text, node->text_len, text, len,
                                reading_next(node->next), &p);
        if (rc != 0)
            return rc;
        c.pos = p;
    }
    // Both steps together must leave the position within len before it is published.
    if (c.pos > c.len)
        return kDatetime;
    *pos = static_cast<uint32_t>(c.pos);
    return 0;
}

namespace
{

// The day must exist in its month. After that, each derived field that was read (day of year,
// weekday, seconds of day) is checked against the date built, in that order, and the first failure
// is returned.
int32_t final_checks(dfm_date_fields *f)
{
    if (dfm_day_check_by_month(f->year, f->month, f->day) != 0)
        return EC_DATETIME_PARAM_CHECK;
    int32_t rc = 0;
    if (f->day_of_year_given && (rc = dfm_day_of_year_check(f)) != 0)
        return rc;
    if (f->day_of_week_given && (rc = dfm_day_of_week_check(f)) != 0)
        return rc;
    if (f->secs_of_day_given && (rc = dfm_secs_elapse_from_mid_night_check(f)) != 0)
        return rc;
    return 0;
}

// Types 22, 23 and 27 are the ones whose reading keeps the zone taken from the text.
bool zoned(uint16_t type)
{
    return type == 22 || type == 23 || type == 27;
}

// The elements whose readers set only their own fields and never look at
// the year, month or the day counts beforehand: with only these in a
// format, the current date (a clock read and a zone conversion) is wanted
// only when the text leaves the year or the month unread.
bool reads_no_default(int32_t code)
{
    switch (code) {
    case DFM_YYYY:
    case DFM_MM:
    case DFM_DD:
    case DFM_HH:
    case DFM_HH24:
    case DFM_HH12:
    case DFM_MI:
    case DFM_SS:
    case DFM_FF_0:
    case DFM_FF_UNSET:
    case DFM_FM:
        return true;
    default:
        return code >= DFM_FF1 && code <= DFM_FF9;
    }
}

// Not a year any reader can give; positive, as YYYY takes a negative year
// before it for a sign.
constexpr int32_t kYearUnread = INT32_MAX;

// A text that spells a format of plain numeric elements exactly: each
// element's full digit count (1-9 for a last FFn) in range, each literal
// byte for byte with no blanks in it, the next element's digit after it.
// Read in one pass into *f; false (*f then partly written) when the text needs the
// element readers (a short or long digit run, a blank, a sign, a year below
// 100, a value out of range, the text ending early): what this takes, they
// read the same.
bool straight(const char *t, int32_t len, const dfm *fmt, dfm_date_fields *f)
{
    if (fmt->lead_len != 0)
        return false;
    // Printable ASCII, not blank, not a digit and not a letter.
    auto punct = [](unsigned char c) {
        return c > 0x20 && c <= 0x7E && !digit(static_cast<char>(c)) &&
               !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    };
    dfm_date_fields &g = *f;
    int32_t pos = 0;
    for (const dfm_node *n = fmt->first; n != nullptr; n = n->next) {
        // FX elements need the readers' exact-width checks.
        if (n->fx)
            return false;
        // FFn must be the last element, and its 1..9 digits must run to the end of the text; "5"
        // under FF3 reads k 1.
        if (n->code >= DFM_FF1 && n->code <= DFM_FF9) {
            int32_t k = 0;
            int64_t v = 0;
            while (pos + k < len && k < 10 && digit(t[pos + k]))
                v = v * 10 + (t[pos + k++] - '0');
            if (n->next != nullptr || k == 0 || k > 9 || pos + k != len)
                return false;
            wvtime_fractional_seconds(v, k, n->code, &g.fraction);
            return true;
        }
        const int32_t w = n->code == DFM_YYYY ? 4 : 2;
        // Fewer than w bytes left, or a digit just past the width, means a short or long run,
        // which is left to the readers.
        if (len - pos < w || (len - pos > w && digit(t[pos + w])))
            return false;
        // Unsigned subtraction makes every non-digit wrap to a large value, so one comparison with
        // 9 rejects it.
        const unsigned d0 = static_cast<unsigned char>(t[pos]) - unsigned{'0'},
                       d1 = static_cast<unsigned char>(t[pos + 1]) - unsigned{'0'};
        if (d0 > 9 || d1 > 9)
            return false;
        int32_t v = static_cast<int32_t>(d0 * 10 + d1);
        if (w == 4) {
            const unsigned d2 = static_cast<unsigned char>(t[pos + 2]) - unsigned{'0'},
                           d3 = static_cast<unsigned char>(t[pos + 3]) - unsigned{'0'};
            if (d2 > 9 || d3 > 9)
                return false;
            v = v * 100 + static_cast<int32_t>(d2 * 10 + d3);
        }
        switch (n->code) {
        case DFM_YYYY:
            // Years below 100 are left to the YYYY reader.
            if (v < 100)
                return false;
            g.year = v;
            break;
        case DFM_MM:
            if (v < 1 || v > 12)
                return false;
            g.month = v, g.month_given = 1;
            break;
        case DFM_DD:
            if (v < 1 || v > 31)
                return false;
            g.day = v, g.day_given = 1;
            break;
        case DFM_HH24:
            if (v > 23)
                return false;
            g.hour = v, g.hour_given = 1;
            break;
        case DFM_MI:
            if (v > 59)
                return false;
            g.minute = v, g.minute_given = 1;
            break;
        case DFM_SS:
            if (v > 59)
                return false;
            g.second = v, g.second_given = 1;
            break;
        default:
            return false;
        }
        pos += w;
        if (n->next == nullptr) {
            if (pos != len)
                return false;
            break;
        }
        // The literal must fit in the text. Each of its bytes must be non-blank, must be
        // punctuation unless the node is exact, and must equal the text byte for byte.
        if (len - pos < n->text_len)
            return false;
        for (int32_t i = 0; i < n->text_len; ++i) {
            const unsigned char c = static_cast<unsigned char>(n->text[i]);
            if (c <= 0x20 || (!n->exact && !punct(c)) || t[pos + i] != n->text[i])
                return false;
        }
        pos += n->text_len;
        // The next element must start on a digit, or the readers take over.
        if (pos >= len || !digit(t[pos]))
            return false;
    }
    return true;
}

// The clock is read only if the year or month stayed unread; only those fields are filled from it,
// together with the weekday and day counts of that default. Then final_checks runs.
int32_t lazy_defaults_and_checks(int32_t zone_default, dfm_date_fields *f)
{
    if (f->year == kYearUnread || !f->month_given) {
        dfm_date_fields d;
        const int32_t rc = wvtime_dfm_default(&d, zone_default);
        if (rc != 0)
            return rc;
        if (f->year == kYearUnread)
            f->year = d.year;
        if (!f->month_given)
            f->month = d.month;
        f->day_of_week = d.day_of_week;
        f->day_of_year = d.day_of_year;
        f->week_of_year = d.week_of_year;
    }
    return final_checks(f);
}

int32_t general_road(const char *text, int32_t len, uint16_t type, const dfm *fmt,
                     int32_t zone_default, dfm_date_fields *f)
{
    // What the defaults hold apart from the current date, field by field:
    // a memset of the record compiles to a string store,
    // whose start-up alone is a good part of a short reading.
    auto lazy_start = [&] {
        f->year = kYearUnread;
        f->month = 0, f->day = 1;
        f->hour = f->minute = f->second = f->fraction = 0;
        f->tz_hour = f->tz_minute = 0;
        f->month_given = f->day_given = f->hour_given = f->minute_given = f->second_given = 0;
        f->meridian = 0;
        f->day_of_week = f->day_of_week_given = 0;
        f->day_of_year = f->day_of_year_given = 0;
        f->week_of_year = f->week_of_year_given = 0;
        f->secs_of_day = f->secs_of_day_given = 0;
        f->tz_sign = (global_calc_var.compatible_mode == 3 && zone_default) ? 0 : 2;
    };
    // Only elements of the lazy kind are read straight.
    lazy_start();
    // On success only the year and month may still need the clock.
    if (straight(text, len, fmt, f))
        return lazy_defaults_and_checks(zone_default, f);
    bool lazy = true;
    // Lazy only if every node is of a kind that ignores the defaults record.
    for (const dfm_node *n = fmt->first; n != nullptr && lazy; n = n->next)
        lazy = reads_no_default(n->code);
    int32_t rc = 0;
    if (lazy) {
        // Started again because a failed straight() can leave the record partly written.
        lazy_start();
    } else if ((rc = wvtime_dfm_default(f, zone_default)) != 0) {
        return rc;
    }
    uint32_t pos = 0;
    // A single-node format that needs digits skips leading blanks.
    if (fmt->node_count == 1 && fmt->first->need_digits)
        while (pos < static_cast<uint32_t>(len) && text[pos] == ' ')
            ++pos;
    if (pos < static_cast<uint32_t>(len)) {
        int32_t p = static_cast<int32_t>(pos);
        // The format's leading literal is matched before the first element.
        rc = dfm_date_set_split(fmt->lead_exact, fmt->lead_fx, fmt->lead_text, fmt->lead_len, text,
                                len, reading_next(fmt->first), &p);
        if (rc != 0)
            return rc;
        pos = static_cast<uint32_t>(p);
    }
    const dfm_node *n = fmt->first;
    // Nodes are read while text remains. Nodes left over when the text runs out keep their
    // defaults.
    for (; n != nullptr && pos < static_cast<uint32_t>(len); n = n->next) {
        rc = dfm_date_set(fmt->english, fmt->native_sel, fmt->msec, text, len, &pos, n, f);
        if (rc != 0)
            return rc;
    }
    // Only when every node was read must anything left over be blanks.
    if (n == nullptr)
        for (; pos < static_cast<uint32_t>(len); ++pos)
            if (text[pos] != ' ')
                return kDatetime;
    (void)type;
    if (lazy)
        return lazy_defaults_and_checks(zone_default, f);
    return final_checks(f);
}

} // namespace

// Tries the fast reader for fmt->fast_layout. Any nonzero result, including -1 for layouts with no
// fast reader, rereads the whole text with the general reader. The outputs are written only on
// success.
int32_t char_to_date_simple_low(const char *text, uint32_t len, uint16_t type, const dfm *fmt,
                                int32_t *year, int32_t *month, int32_t *day, int32_t *hour,
                                int32_t *minute, int32_t *second, int32_t *fraction, int16_t *zone,
                                int32_t zone_default)
{
    // A null text is read as empty.
    if (text == nullptr)
        len = 0;
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, fr = 0;
    int32_t rc = -1;
    switch (fmt->fast_layout) {
    case 1: {
        uint32_t rest = 0;
        rc = char_to_date_fast_01_with_alen(text, len, &y, &mo, &d, &rest, fmt);
        // For this one code and with datetime_fast_restricts off, the rest of the text is tried as
        // layout 7. Its hour, minute and second are not kept: only its result code decides whether
        // the general reader runs.
        if (rc == -6124 && global_calc_var.datetime_fast_restricts == 0) {
            int32_t th, tm, ts;
            rc = char_to_date_fast_07_with_alen(text + rest, len - rest, &th, &tm, &ts);
        }
        break;
    }
    case 2:
        rc = char_to_date_fast_02_with_alen(text, len, &y, &mo, &d, fmt);
        break;
    case 3:
        rc = char_to_date_fast_03_with_alen(text, len, &y, &mo, &d, fmt);
        break;
    case 4:
        rc = char_to_date_fast_04_with_alen(text, len, &y, &mo, &d, fmt);
        break;
    case 5:
        rc = char_to_date_fast_05_with_alen(text, len, &y, &mo, &d, fmt);
        break;
    case 6:
        rc = char_to_date_fast_06_with_alen(text, len, &y, &mo, &d, fmt);
        break;
    case 11:
        rc = char_to_date_fast_11_with_alen(text, len, &y, &mo, &d, fmt);
        break;
    case 7:
    case 8: {
        // Layouts 7 and 8 read only a time; the date is taken from the default record, which is
        // the first of the current month.
        dfm_date_fields base;
        rc = wvtime_dfm_default(&base, zone_default);
        if (rc != 0)
            return rc;
        rc = fmt->fast_layout == 7 ? char_to_date_fast_07_with_alen(text, len, &h, &mi, &s)
                                   : char_to_date_fast_08_with_alen(text, len, &h, &mi, &s);
        y = base.year, mo = base.month, d = base.day;
        break;
    }
    case 9:
        rc = char_to_date_fast_09_with_alen(text, len, &y, &mo, &d, &h, &mi, &s, fmt);
        break;
    case 10:
        rc = char_to_date_fast_10_with_alen(text, len, fmt->fast_ff_code, &y, &mo, &d, &h, &mi, &s,
                                            &fr, fmt);
        break;
    case 12:
        rc = char_to_date_fast_12_with_alen(text, len, &y, &mo, &d, &h, &mi, &s, fmt);
        break;
    default:
        break;
    }
    if (rc != 0) {
        dfm_date_fields f;
        rc = general_road(text, static_cast<int32_t>(len), type, fmt, zone_default, &f);
        if (rc != 0)
            return rc;
        y = f.year, mo = f.month, d = f.day, h = f.hour, mi = f.minute, s = f.second,
        fr = f.fraction;
        if (zoned(type) && f.tz_sign != 2) {
            // The offset is in minutes and its sign comes from tz_sign: "-05:30" gives tz_sign 1
            // and z 330, so -330. *zone is written only for zoned types and only when a sign was
            // recorded.
            const int32_t z = f.tz_hour * 60 + f.tz_minute;
            *zone = static_cast<int16_t>(f.tz_sign == 1 ? -z : z);
        }
    }
    *year = y, *month = mo, *day = d, *hour = h, *minute = mi, *second = s, *fraction = fr;
    return 0;
}

namespace
{

// The types accepted by the simple entry points.
bool plain_type(uint16_t type)
{
    return type == 14 || type == 15 || type == 16 || type == 26;
}

// Type 14 drops the time and type 15 drops the date. With gap_rule, a date for which
// wvtime_cmp_with_glgl returns 0 has its day set to 15. The fields are then encoded with the given
// zone.
int32_t build(uint16_t type, int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s,
              int32_t fr, int16_t zone, bool gap_rule, wvtime *out)
{
    if (type == 14)
        h = mi = s = fr = 0;
    if (type == 15)
        y = mo = d = 0;
    if (gap_rule && type != 15 && wvtime_cmp_with_glgl(y, mo, d) == 0)
        d = 15;
    return wvtime_encode(out, y, mo, d, h, mi, s, fr, zone);
}

} // namespace

int32_t char_to_date_simple_with_alen(const char *text, uint32_t len, const dfm *fmt, uint16_t type,
                                      wvtime *out, int32_t zone_default)
{
    // Other types are refused with -6803.
    if (!plain_type(type))
        return -6803;
    int32_t y, mo, d, h, mi, s, fr;
    int16_t zone = 1000;
    int32_t rc = char_to_date_simple_low(text, len, type, fmt, &y, &mo, &d, &h, &mi, &s, &fr, &zone,
                                         zone_default);
    if (rc != 0)
        return rc;
    // Any zone read from the text is dropped: the value is built with zone 1000.
    return build(type, y, mo, d, h, mi, s, fr, 1000, true, out);
}

int32_t char_to_datetime_tz_simple_with_alen(const char *text, uint32_t len, const dfm *fmt,
                                             uint16_t type, wvtime *out, int16_t default_zone)
{
    int32_t y, mo, d, h, mi, s, fr;
    // The zone starts at default_zone, and char_to_date_simple_low replaces it only for zoned
    // types when the text carried a sign.
    int16_t zone = default_zone;
    int32_t rc =
        char_to_date_simple_low(text, len, type, fmt, &y, &mo, &d, &h, &mi, &s, &fr, &zone, 1);
    if (rc != 0)
        return rc;
    if (!zoned(type))
        zone = default_zone;
    // Built as type 16 whatever the requested type, so date and time are both kept.
    return build(16, y, mo, d, h, mi, s, fr, zone, true, out);
}

int32_t wvtime_ltz_from_char_with_fmt(const char *text, uint32_t len, const dfm *fmt, wvtime *out,
                                      uint32_t precision, int16_t zone)
{
    wvtime v;
    // Read as type 23, so the zone from the text, or else the default, lands in v.zone.
    int32_t rc = char_to_datetime_tz_simple_with_alen(text, len, fmt, 23, &v, zone);
    if (rc != 0)
        return rc;
    const int16_t read_zone = v.zone;
    wvtime moved;
    // The shift's failure is the result, not success with an unshifted value.
    rc = wvtime_add_by_fmt(&v, 5, static_cast<int64_t>(zone) - read_zone, &moved);
    if (rc != 0)
        return rc;
    moved.zone = read_zone;
    wvtime rounded;
    // Bit 0x1000 is cleared from the precision; only a negative result from rounding counts as an
    // error.
    rc = wvtime_round_by_prec(&moved, static_cast<int32_t>(precision & ~0x1000u), &rounded);
    if (rc < 0)
        return rc;
    *out = rounded;
    return 0;
}

namespace
{

// An 8096-byte stack buffer backs a heap for the parsed format. The format is parsed, read is
// called, and the heap is freed on every path after it is created. Any failure is pushed onto the
// error stack under name. nul_fmt selects the NUL-terminated parser, which ignores fmt_len,
// language, selector and radix.
int32_t with_heap(sess_ctx *ctx, const char *name, int32_t language, int32_t selector,
                  const char *fmt_text, uint32_t fmt_len, char radix, bool nul_fmt,
                  int32_t (*read)(const dfm *, void *), void *arg)
{
    alignas(16) uint8_t buf[8096];
    mem_heap *heap =
        mem_heap_create_low2(ctx, nullptr, nullptr, sizeof buf, buf, __FILE__, __LINE__, 0, 1);
    if (heap == nullptr) {
        wverr_stk_push(ctx, -503, name, kErrKind);
        return -503;
    }
    dfm *f = nullptr;
    int32_t rc = nul_fmt ? parse_date_fmt(ctx, fmt_text, heap, &f)
                         : parse_date_fmt_lang_with_len(ctx, fmt_text, fmt_len, heap, language,
                                                        selector, radix, &f);
    if (rc == 0)
        rc = read(f, arg);
    mem_heap_free(ctx, heap);
    if (rc != 0)
        wverr_stk_push(ctx, rc, name, kErrKind);
    return rc;
}

// Carries the arguments through a void pointer into the capture-free lambdas: flag holds
// zone_default, and zone holds the default zone used by the tz path.
struct ReadArgs {
    const char *text;
    uint32_t len;
    uint16_t type;
    wvtime *out;
    int32_t flag;
    int16_t zone;
};

} // namespace

int32_t char_to_date_with_alen(sess_ctx *ctx, int32_t language, int32_t selector, const char *text,
                               uint32_t len, const char *fmt_text, uint32_t fmt_len, uint16_t type,
                               char radix, wvtime *out, int32_t zone_default)
{
    // The zone member is unused on this path.
    ReadArgs a{text, len, type, out, zone_default, 0};
    return with_heap(
        ctx, "char_to_date_with_alen", language, selector, fmt_text, fmt_len, radix, false,
        [](const dfm *f, void *p) {
            auto *r = static_cast<ReadArgs *>(p);
            return char_to_date_simple_with_alen(r->text, r->len, f, r->type, r->out, r->flag);
        },
        &a);
}

int32_t char_to_datetime_tz_with_alen(sess_ctx *ctx, int32_t language, int32_t selector,
                                      const char *text, uint32_t len, const char *fmt_text,
                                      uint32_t fmt_len, uint16_t type, char radix, wvtime *out,
                                      int16_t default_zone)
{
    // The tz path always reads with zone_default set to 1.
    ReadArgs a{text, len, type, out, 1, default_zone};
    return with_heap(
        ctx, "char_to_datetime_tz_with_alen", language, selector, fmt_text, fmt_len, radix, false,
        [](const dfm *f, void *p) {
            auto *r = static_cast<ReadArgs *>(p);
            return char_to_datetime_tz_simple_with_alen(r->text, r->len, f, r->type, r->out,
                                                        r->zone);
        },
        &a);
}

// The format text must be NUL-terminated, and is read in English with selector 0 and '.' as radix.
int32_t char_to_date(sess_ctx *ctx, const char *text, uint32_t len, const char *fmt_text,
                     uint16_t type, wvtime *out, int32_t zone_default)
{
    ReadArgs a{text, len, type, out, zone_default, 0};
    return with_heap(
        ctx, "char_to_date", 1, 0, fmt_text, 0, '.', true,
        [](const dfm *f, void *p) {
            auto *r = static_cast<ReadArgs *>(p);
            return char_to_date_simple_with_alen(r->text, r->len, f, r->type, r->out, r->flag);
        },
        &a);
}

namespace
{

// CR, tab, LF, and printable ASCII that is neither a digit nor a letter; the space 0x20 counts.
inline bool nul_separator(char ch)
{
    const unsigned char u = static_cast<unsigned char>(ch);
    return ch == '\r' || ch == '\t' || ch == '\n' ||
           (u >= 0x20 && u <= 0x7E && !digit(ch) &&
            !((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')));
}

// Elements that take a leading sign.
bool signed_elem(int32_t code)
{
    return code == DFM_SCC || code == DFM_SYEAR || code == DFM_SYYYY || code == DFM_TZH ||
           code == DFM_TZM;
}

} // namespace

// Reads NUL-terminated text. Fast layouts report their failure directly, with no second try. Only
// a format with no fast layout runs the element readers, on a full default record with
// zone_default 1. Leading and trailing separators are skipped there.
int32_t char_to_date_simple(const char *text, const dfm *fmt, uint16_t type, wvtime *out)
{
    if (!plain_type(type))
        return -6803;
    if (text == nullptr)
        text = "";
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, fr = 0;
    int32_t rc;
    switch (fmt->fast_layout) {
    case 1:
        rc = char_to_date_fast_01(text, &y, &mo, &d, fmt);
        break;
    case 2:
        rc = char_to_date_fast_02(text, &y, &mo, &d, fmt);
        break;
    case 3:
        rc = char_to_date_fast_03(text, &y, &mo, &d, fmt);
        break;
    case 4:
        rc = char_to_date_fast_04(text, &y, &mo, &d, fmt);
        break;
    case 5:
        rc = char_to_date_fast_05(text, &y, &mo, &d, fmt);
        break;
    case 6:
        rc = char_to_date_fast_06(text, &y, &mo, &d, fmt);
        break;
    case 11:
        rc = char_to_date_fast_11(text, &y, &mo, &d, fmt);
        break;
    case 7:
        rc = char_to_date_fast_07(text, &h, &mi, &s);
        break;
    case 8:
        rc = char_to_date_fast_08(text, &h, &mi, &s);
        break;
    case 9:
        rc = char_to_date_fast_09(text, &y, &mo, &d, &h, &mi, &s, fmt);
        break;
    case 10:
        rc = char_to_date_fast_10(text, fmt->fast_ff_code, &y, &mo, &d, &h, &mi, &s, &fr, fmt);
        break;
    case 12:
        rc = char_to_date_fast_12(text, &y, &mo, &d, &h, &mi, &s, fmt);
        break;
    default: {
        dfm_date_fields f;
        rc = wvtime_dfm_default(&f, 1);
        if (rc != 0)
            return rc;
        const int32_t len = static_cast<int32_t>(strlen(text));
        uint32_t pos = 0;
        while (pos < static_cast<uint32_t>(len) && nul_separator(text[pos]))
            ++pos;
        // If the first element takes a sign, the skip steps back onto a "+" or "-": " -1879" under
        // SYYYY stops on the "-" rather than on the "1".
        if (pos > 0 && fmt->first != nullptr && signed_elem(fmt->first->code) &&
            (text[pos - 1] == '+' || text[pos - 1] == '-'))
            --pos;
        for (const dfm_node *n = fmt->first; n != nullptr && pos < static_cast<uint32_t>(len);
             n = n->next) {
            rc = dfm_date_set(fmt->english, fmt->native_sel, fmt->msec, text, len, &pos, n, &f);
            if (rc != 0)
                return rc;
        }
        // Everything left after the last element read must be separators.
        for (; pos < static_cast<uint32_t>(len); ++pos)
            if (!nul_separator(text[pos]))
                return kDatetime;
        rc = final_checks(&f);
        if (rc != 0)
            return rc;
        y = f.year, mo = f.month, d = f.day, h = f.hour, mi = f.minute, s = f.second,
        fr = f.fraction;
        break;
    }
    }
    if (rc != 0)
        return rc;
    // Unlike the length-based path, no gap rule is applied here.
    return build(type, y, mo, d, h, mi, s, fr, 1000, false, out);
}
