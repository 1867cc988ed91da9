// Date language tables (English and the native names of four character
// sets), the name and digit readers of the text reader, the day-of-year and
// seconds-of-day reconciliation, the default NLS formats and the conversion
// of MySQL DATE_FORMAT patterns.
#include <string.h>

#include "calc/wvtime/wvtime_internal.h"
#include "wv/calc_var.h"
#include "wv/mem_heap.h"
#include "wv/wvtime_fmt.h"

namespace
{

// The first four arrays hold the full and three-letter month and day names. The last two hold the
// byte length of each full month name and each full day name, such as 7 for JANUARY and 9 for
// WEDNESDAY. The readers compare exactly that many bytes, so each length must match its name.
constexpr dtfmt_en_chars kEnglish = {
    {"JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST", "SEPTEMBER",
     "OCTOBER", "NOVEMBER", "DECEMBER"},
    {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"},
    {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"},
    {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"},
    {7, 8, 5, 5, 3, 4, 4, 6, 9, 7, 8, 8},
    {6, 6, 7, 9, 8, 6, 8},
};

// The native words, encoded once per character set.
constexpr dtfmt_chars kNative[3] = {
    // GB18030
    {
        {"1\xd4\xc2", "2\xd4\xc2", "3\xd4\xc2", "4\xd4\xc2", "5\xd4\xc2", "6\xd4\xc2", "7\xd4\xc2",
         "8\xd4\xc2", "9\xd4\xc2", "10\xd4\xc2", "11\xd4\xc2", "12\xd4\xc2"},
        "\xc9\xcf\xce\xe7",
        "\xcf\xc2\xce\xe7",
        "\xb9\xab\xd4\xaa\xc7\xb0",
        "\xb9\xab\xd4\xaa",
        {"\xd0\xc7\xc6\xda\xc8\xd5", "\xd0\xc7\xc6\xda\xd2\xbb", "\xd0\xc7\xc6\xda\xb6\xfe",
         "\xd0\xc7\xc6\xda\xc8\xfd", "\xd0\xc7\xc6\xda\xcb\xc4", "\xd0\xc7\xc6\xda\xce\xe5",
         "\xd0\xc7\xc6\xda\xc1\xf9"},
        "\xc4\xea",
        "\xd4\xc2",
        "\xc8\xd5",
        {3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4},
        4,
        6,
        4,
        6,
    },
    // UTF-8
    {
        {"1\xe6\x9c\x88", "2\xe6\x9c\x88", "3\xe6\x9c\x88", "4\xe6\x9c\x88", "5\xe6\x9c\x88",
         "6\xe6\x9c\x88", "7\xe6\x9c\x88", "8\xe6\x9c\x88", "9\xe6\x9c\x88", "10\xe6\x9c\x88",
         "11\xe6\x9c\x88", "12\xe6\x9c\x88"},
        "\xe4\xb8\x8a\xe5\x8d\x88",
        "\xe4\xb8\x8b\xe5\x8d\x88",
        "\xe5\x85\xac\xe5\x85\x83\xe5\x89\x8d",
        "\xe5\x85\xac\xe5\x85\x83",
        {"\xe6\x98\x9f\xe6\x9c\x9f\xe6\x97\xa5", "\xe6\x98\x9f\xe6\x9c\x9f\xe4\xb8\x80",
         "\xe6\x98\x9f\xe6\x9c\x9f\xe4\xba\x8c", "\xe6\x98\x9f\xe6\x9c\x9f\xe4\xb8\x89",
         "\xe6\x98\x9f\xe6\x9c\x9f\xe5\x9b\x9b", "\xe6\x98\x9f\xe6\x9c\x9f\xe4\xba\x94",
         "\xe6\x98\x9f\xe6\x9c\x9f\xe5\x85\xad"},
        "\xe5\xb9\xb4",
        "\xe6\x9c\x88",
        "\xe6\x97\xa5",
        {4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5},
        6,
        9,
        6,
        9,
    },
    // EUC-KR
    {
        {"1\xbf\xf9", "2\xbf\xf9", "3\xbf\xf9", "4\xbf\xf9", "5\xbf\xf9", "6\xbf\xf9", "7\xbf\xf9",
         "8\xbf\xf9", "9\xbf\xf9", "10\xbf\xf9", "11\xbf\xf9", "12\xbf\xf9"},
        "\xbf\xc0\xc0\xfc",
        "\xbf\xc0\xc8\xc4",
        "\xb1\xe2\xbf\xf8\xc0\xfc",
        "\xb1\xe2\xbf\xf8",
        {"\xc0\xcf\xbf\xe4\xc0\xcf", "\xbf\xf9\xbf\xe4\xc0\xcf", "\xc8\xad\xbf\xe4\xc0\xcf",
         "\xbc\xf6\xbf\xe4\xc0\xcf", "\xb8\xf1\xbf\xe4\xc0\xcf", "\xb1\xdd\xbf\xe4\xc0\xcf",
         "\xc5\xe4\xbf\xe4\xc0\xcf"},
        "\xb3\xe2",
        "\xbf\xf9",
        "\xc0\xcf",
        {3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4},
        4,
        6,
        4,
        6,
    },
};
// Picked by selector 1000 only. The bc literal is split in two so that the hex escape ends before
// the letter e; if the pieces were joined, e would be read as a further hex digit of the escape.
constexpr dtfmt_chars kBig5 = {
    {"1\xa4\xeb", "2\xa4\xeb", "3\xa4\xeb", "4\xa4\xeb", "5\xa4\xeb", "6\xa4\xeb", "7\xa4\xeb",
     "8\xa4\xeb", "9\xa4\xeb", "10\xa4\xeb", "11\xa4\xeb", "12\xa4\xeb"},
    "\xa4W\xa4\xc8",
    "\xa4U\xa4\xc8",
    "\xa4\xbd\xa4\xb8\xab"
    "e",
    "\xa4\xbd\xa4\xb8",
    {"\xacP\xb4\xc1\xa4\xe9", "\xacP\xb4\xc1\xa4@", "\xacP\xb4\xc1\xa4G", "\xacP\xb4\xc1\xa4T",
     "\xacP\xb4\xc1\xa5|", "\xacP\xb4\xc1\xa4\xad", "\xacP\xb4\xc1\xa4\xbb"},
    "\xa6~",
    "\xa4\xeb",
    "\xa4\xe9",
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4},
    4,
    6,
    4,
    6,
};

} // namespace

// Filled statically as well, so that a lookup before start-up already sees
// the names; wvtime_init_date_str writes the same bytes again.
dtfmt_en_chars global_dtfmt_en_chars = kEnglish;
// The indexes match the selectors 0 and 1 of wvtime_get_global_dtfmt_chars; index 2 takes every
// other selector except 1000.
dtfmt_chars global_dtfmt_chars[3] = {kNative[0], kNative[1], kNative[2]};
dtfmt_chars global_dtfmt_big5_chars = kBig5;
// Starts zeroed, so the heap and every format pointer stay null until wvtime_fmts_init runs;
// wvtime_fmt_init refuses to work while the heap is null.
ora_dfms global_ora_dfms = {};

// Copies the constant tables back over the writable globals, undoing any change made to them since
// start-up.
void wvtime_init_date_str(void)
{
    global_dtfmt_en_chars = kEnglish;
    for (int i = 0; i < 3; ++i)
        global_dtfmt_chars[i] = kNative[i];
    global_dtfmt_big5_chars = kBig5;
}

const dtfmt_chars *wvtime_get_global_dtfmt_chars(int32_t selector)
{
    // Any selector outside the four tables reads the Korean one, as the
    // settings' char_code does, instead of past the array.
    if (selector == 1000)
        return &global_dtfmt_big5_chars;
    // Selectors 0 and 1 index the array directly; 1000 was handled above.
    if (selector == 0 || selector == 1)
        return &global_dtfmt_chars[selector];
    return &global_dtfmt_chars[2];
}

/* ---- Lookups ------------------------------------------------------------------------------ */

const char *wvtime_dfm_get_month(int32_t english, int32_t selector, int32_t month)
{
    // month is 1-based (1 to 12) and is used unchecked as month - 1.
    return english ? global_dtfmt_en_chars.month[month - 1]
                   : wvtime_get_global_dtfmt_chars(selector)->month[month - 1];
}

// The native tables have one month list only, so outside English the short form returns the same
// entry as the full form.
const char *wvtime_dfm_get_mon(int32_t english, int32_t selector, int32_t month)
{
    return english ? global_dtfmt_en_chars.mon[month - 1]
                   : wvtime_get_global_dtfmt_chars(selector)->month[month - 1];
}

// day is 1-based with Sunday as 1, matching the order of the day arrays.
const char *wvtime_dfm_get_day(int32_t english, int32_t selector, int32_t day)
{
    return english ? global_dtfmt_en_chars.day[day - 1]
                   : wvtime_get_global_dtfmt_chars(selector)->day[day - 1];
}

// As with months, the native short day form is the full native day name.
const char *wvtime_dfm_get_dy(int32_t english, int32_t selector, int32_t day)
{
    return english ? global_dtfmt_en_chars.dy[day - 1]
                   : wvtime_get_global_dtfmt_chars(selector)->day[day - 1];
}

const char *wvtime_dfm_get_am_pm(int32_t english, int32_t selector, char indicator)
{
    // Any indicator other than 'A' gives the afternoon form.
    if (english)
        return indicator == 'A' ? "AM" : "PM";
    const dtfmt_chars *t = wvtime_get_global_dtfmt_chars(selector);
    return indicator == 'A' ? t->am : t->pm;
}

const char *wvtime_dfm_get_ad_bc(int32_t english, int32_t selector, int32_t year)
{
    // Years below 1 count as before the era, so year 0 gives BC.
    if (english)
        return year < 1 ? "BC" : "AD";
    const dtfmt_chars *t = wvtime_get_global_dtfmt_chars(selector);
    return year < 1 ? t->bc : t->ad;
}

int32_t wvtime_dfm_get_day_len(int32_t english, int32_t selector)
{
    // 9 is the longest English day name; native day names all share the single length day_len.
    return english ? 9 : wvtime_get_global_dtfmt_chars(selector)->day_len;
}

int32_t wvtime_dfm_get_am_pm_len(int32_t english, int32_t selector)
{
    // The native AM/PM length is read from am_pm_len; the English forms are always two letters.
    return english ? 2 : wvtime_get_global_dtfmt_chars(selector)->am_pm_len;
}

int32_t wvtime_dfm_get_ad_bc_len(int32_t english, int32_t selector)
{
    // Only the bc length is returned; in all four native tables it is at least as long as the ad
    // length.
    return english ? 2 : wvtime_get_global_dtfmt_chars(selector)->bc_len;
}

/* ---- Recognisers -------------------------------------------------------------------------- */

namespace
{

// Folds ASCII a-z only; all other bytes, including the high bytes of multibyte native names, pass
// unchanged and must match exactly.
inline char up(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The first n bytes of text equal name, ASCII letter case aside.
bool same(const char *text, const char *name, int32_t n)
{
    // Reads n bytes of text unchecked; every caller compares n with the available length first.
    for (int32_t i = 0; i < n; ++i)
        if (up(text[i]) != up(name[i]))
            return false;
    return true;
}

int32_t native_day_no(int32_t selector, const char *text, int32_t len, int32_t *consumed)
{
    // All seven native day names share one byte length, so a single length check covers the whole
    // loop.
    const dtfmt_chars *t = wvtime_get_global_dtfmt_chars(selector);
    if (len < t->day_len)
        return 0;
    for (int32_t d = 0; d < 7; ++d) {
        if (same(text, t->day[d], t->day_len)) {
            *consumed = t->day_len;
            return d + 1;
        }
    }
    return 0;
}

// The run of digits at pos; its length, at most limit + 1 counted.
int32_t digit_run(const char *text, int32_t len, int32_t pos, int32_t limit)
{
    // Counting stops after limit + 1 digits, so a caller sees run > limit for any longer run
    // without scanning all of it.
    int32_t n = 0;
    while (pos + n < len && is_digit(text[pos + n]) && n <= limit)
        ++n;
    return n;
}

// A digit run longer than this is rejected by the year readers as a year range error.
constexpr int32_t kMaxDigitRun = 74;

int32_t current_year()
{
    // Supplies the leading digits that one-, two- and three-digit years leave out.
    return wvtime_now(0).year;
}

} // namespace

// consumed is cleared first, so it stays 0 on every failure. English day names are matched in full
// using their own lengths: "Monday," matches MONDAY and consumes 6.
int32_t wvtime_dfm_get_day_no(int32_t english, int32_t selector, const char *text, int32_t len,
                              int32_t *consumed)
{
    *consumed = 0;
    if (!english)
        return native_day_no(selector, text, len, consumed);
    for (int32_t d = 0; d < 7; ++d) {
        const int32_t n = global_dtfmt_en_chars.day_len[d];
        if (len >= n && same(text, global_dtfmt_en_chars.day[d], n)) {
            *consumed = n;
            return d + 1;
        }
    }
    return 0;
}

int32_t wvtime_dfm_get_dy_no(int32_t english, int32_t selector, const char *text, int32_t len,
                             int32_t *consumed)
{
    *consumed = 0;
    if (!english)
        return native_day_no(selector, text, len, consumed);
    // English short forms are always three letters, so shorter text cannot match any of them.
    if (len < 3)
        return 0;
    for (int32_t d = 0; d < 7; ++d) {
        if (same(text, global_dtfmt_en_chars.dy[d], 3)) {
            *consumed = 3;
            return d + 1;
        }
    }
    return 0;
}

int32_t wvtime_dfm_get_month_no(int32_t english, int32_t selector, const char *text, int32_t len,
                                int32_t *consumed)
{
    *consumed = 0;
    // The empty-text check also guards the read of text[0] below.
    if (len <= 0)
        return 0;
    // Only english == 1 uses the English names; any other value reads the native table for
    // selector.
    if (english == 1) {
        // For each first letter, up to three candidate month numbers, with 0 ending the list. The
        // month is then checked by name only, and at most three comparisons are made.
        static const int8_t kByLetter[26][3] = {
            /*A*/ {4, 8, 0},  {0}, {0},
            /*D*/ {12, 0, 0}, {0},
            /*F*/ {2, 0, 0},  {0}, {0}, {0},
            /*J*/ {1, 6, 7},  {0}, {0},
            /*M*/ {3, 5, 0},
            /*N*/ {11, 0, 0},
            /*O*/ {10, 0, 0}, {0}, {0}, {0},
            /*S*/ {9, 0, 0},  {0}, {0}, {0}, {0}, {0}, {0}, {0}};
        const char first = up(text[0]);
        if (first < 'A' || first > 'Z')
            return 0;
        const int8_t *cand = kByLetter[first - 'A'];
        // Full names are tried before short ones, so "MARCH" consumes 5 bytes, not 3. "MAYDAY"
        // fails MARCH, then matches MAY and gives 5 with 3 consumed. "JUNE" is too short for
        // JANUARY and matches JUNE as 6.
        for (int i = 0; i < 3 && cand[i] != 0; ++i) {
            const int32_t m = cand[i];
            const int32_t n = global_dtfmt_en_chars.month_len[m - 1];
            if (len >= n && same(text, global_dtfmt_en_chars.month[m - 1], n)) {
                *consumed = n;
                return m;
            }
        }
        // Second pass over the same candidates: "Jul." matches neither JANUARY nor JUNE in full,
        // then matches JUL and gives 7 with 3 consumed.
        if (len < 3)
            return 0;
        for (int i = 0; i < 3 && cand[i] != 0; ++i) {
            const int32_t m = cand[i];
            if (same(text, global_dtfmt_en_chars.mon[m - 1], 3)) {
                *consumed = 3;
                return m;
            }
        }
        return 0;
    }
    const dtfmt_chars *t = wvtime_get_global_dtfmt_chars(selector);
    // Each native month name begins with its month number in ASCII digits, so the first byte
    // limits the candidates.
    if (text[0] < '1' || text[0] > '9')
        return 0;
    int32_t cand[4] = {text[0] - '0', 0, 0, 0};
    // A leading 1 may start 1, 10, 11 or 12. Month 1 is tried first, but its name needs the suffix
    // right after the 1, so "12..." falls through to 12.
    if (text[0] == '1') {
        cand[1] = 10;
        cand[2] = 11;
        cand[3] = 12;
    }
    for (int32_t m : cand) {
        if (m == 0)
            break;
        const int32_t n = t->month_len[m - 1];
        if (len >= n && same(text, t->month[m - 1], n)) {
            *consumed = n;
            return m;
        }
    }
    return 0;
}

int32_t wvtime_dfm_get_month_no_by_digital(const char *text, int32_t len, int32_t *digits)
{
    *digits = 0;
    // Reads one or two leading digits with no range check; "13" gives 13 and "7-" gives 7. The
    // caller rejects months outside 1 to 12.
    if (len <= 0 || !is_digit(text[0]))
        return 0;
    if (len >= 2 && is_digit(text[1])) {
        *digits = 2;
        return (text[0] - '0') * 10 + (text[1] - '0');
    }
    *digits = 1;
    return text[0] - '0';
}

/* ---- Years ------------------------------------------------------------------------------- */

void dfm_year_convert_for_begin_with_zero(char *digits, int32_t *count)
{
    // Parses the digits as a number and gives up on any non-digit, leaving the text untouched.
    int32_t v = 0;
    for (int32_t i = 0; i < *count; ++i) {
        if (!is_digit(digits[i]) || v > 9999)
            return; // only short digit texts have leading zeros worth dropping
        v = v * 10 + (digits[i] - '0');
    }
    // s is the digit count of the value without leading zeros. "0007" (count 4) becomes "7" with
    // count 1, and "00" becomes "0". "2024" already has s equal to count and is left as it is.
    const int32_t s = v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : 4;
    if (v > 9999 || s >= *count)
        return;
    // Writes the value back right-aligned from the last kept position, overwriting the leading
    // zeros in place.
    for (int32_t i = s - 1, x = v; i >= 0; --i, x /= 10)
        digits[i] = static_cast<char>('0' + x % 10);
    *count = s;
}

int32_t dfm_year_convert(char *digits, int32_t *count, dfm_date_fields *fields, int32_t rr)
{
    // n counts a leading sign as well as digits. The switch below picks the expansion by this
    // count, not by the value.
    const int32_t n = *count;
    if (n <= 0)
        return EC_YEAR_RANGE;
    int32_t i = 0;
    const bool negative = digits[0] == '-';
    if (negative || digits[0] == '+')
        i = 1;
    // A lone sign with no digits is rejected.
    if (i == n)
        return EC_YEAR_RANGE;
    int64_t v = 0;
    for (; i < n; ++i) {
        if (!is_digit(digits[i]))
            return EC_YEAR_RANGE;
        // Saturate: anything past 99999 is out of range anyway.
        if (v < 100000)
            v = v * 10 + (digits[i] - '0');
    }
    if (negative)
        v = -v;
    if (v < wvt::kMinYear || v > wvt::kMaxYear)
        return EC_YEAR_RANGE;
    // Negative years are stored as given, with no century or decade filled in.
    if (v < 0) {
        fields->year = static_cast<int32_t>(v);
        return 0;
    }
    const int32_t y = current_year();
    switch (n) {
    case 1:
        // One digit takes the decade of the current year: 5 read in 2024 gives 2025.
        fields->year = static_cast<int32_t>(v) + (y / 10) * 10;
        break;
    case 2: {
        const int32_t c = y / 100;
        // Without rr, two digits take the current century: 95 read in 2024 gives 2095.
        if (!rr) {
            fields->year = static_cast<int32_t>(v) + c * 100;
            break;
        }
        // With rr, the split is measured against the last two digits p of the year already in
        // fields, folded into 0 to 99. With c = 20 and p = 24, 95 gives 1995; with p = 60, 10
        // gives 2110.
        const int32_t p = ((fields->year % 100) + 100) % 100;
        if (v >= 50 && p < 50)
            fields->year = (c - 1) * 100 + static_cast<int32_t>(v);
        else if (v < 50 && p >= 50)
            fields->year = (c + 1) * 100 + static_cast<int32_t>(v);
        else
            fields->year = c * 100 + static_cast<int32_t>(v);
        break;
    }
    case 3:
        // Three digits take the current millennium: 024 read in 2024 gives 2024.
        fields->year = static_cast<int32_t>(v) + (y / 1000) * 1000;
        break;
    case 4:
    case 5:
        // Four or five characters are taken as the full year. Longer counts leave fields->year
        // unchanged and still return 0.
        fields->year = static_cast<int32_t>(v);
        break;
    default:
        break;
    }
    return 0;
}

int32_t wvtime_dfm_get_rrrr_no(const char *text, int32_t len, int32_t *pos, dfm_date_fields *fields)
{
    int32_t at = *pos;
    if (at >= len || !is_digit(text[at]))
        return EC_LITERAL_NOT_MATCH;
    // The run includes every following digit, but only four at most become the year; the rest are
    // left for the next element.
    const int32_t run = digit_run(text, len, at, kMaxDigitRun);
    if (run > kMaxDigitRun)
        return EC_YEAR_RANGE;
    char buf[4];
    int32_t count;
    int32_t rc;
    // Four or more digits are an explicit year, converted without rr. at moves past exactly four
    // digits.
    if (run >= 4) {
        memcpy(buf, text + at, 4);
        count = 4;
        rc = dfm_year_convert(buf, &count, fields, 0);
        at += 4;
    } else {
        memcpy(buf, text + at, static_cast<size_t>(run));
        count = run;
        // Leading zeros are dropped first, so "05" becomes "5" and is then padded back to "05".
        // Any one- or two-digit value therefore reaches the rr branch as a two-digit year.
        dfm_year_convert_for_begin_with_zero(buf, &count);
        if (count == 1) {
            buf[1] = buf[0];
            buf[0] = '0';
            count = 2;
        }
        // A three-digit value with no leading zero is kept as is, so 987 stays year 987.
        if (count == 3) {
            fields->year = (buf[0] - '0') * 100 + (buf[1] - '0') * 10 + (buf[2] - '0');
            rc = 0;
        } else {
            rc = dfm_year_convert(buf, &count, fields, 1);
        }
        at += run;
    }
    // *pos advances only on success, so a failed read leaves the caller's position where it was.
    if (rc != 0)
        return rc;
    *pos = at;
    return 0;
}

int32_t wvtime_dfm_get_yyyy_no(const char *text, int32_t len, int32_t *pos, dfm_date_fields *fields,
                               int32_t fx)
{
    int32_t at = *pos;
    if (at >= len || !is_digit(text[at]))
        return EC_YEAR_RANGE;
    const int32_t run = digit_run(text, len, at, kMaxDigitRun);
    if (run > kMaxDigitRun)
        return EC_YEAR_RANGE;
    // With fx set, the year must be written with at least four digits.
    if (fx && run < 4)
        return EC_LITERAL_NOT_MATCH;
    const int32_t take = run < 4 ? run : 4;
    int32_t v = 0;
    for (int32_t i = 0; i < take; ++i)
        v = v * 10 + (text[at + i] - '0');
    // The sign comes from fields->year, which a sign element read earlier may have made negative.
    const bool was_negative = fields->year < 0;
    int32_t year = was_negative ? -v : v;
    if (year < wvt::kMinYear || year > wvt::kMaxYear)
        return EC_YEAR_RANGE;
    // wvtime_adjust_year gets the digit count, so a short year can be widened there; fields and
    // *pos change only if it returns 0.
    int32_t rc = wvtime_adjust_year(&year, take);
    if (rc != 0)
        return rc;
    fields->year = year;
    *pos = at + take;
    return 0;
}

int32_t wvtime_dfm_get_mm_no(int32_t english, int32_t selector, const char *text, int32_t len,
                             int32_t *pos, dfm_date_fields *fields, int32_t fx)
{
    const int32_t at = *pos;
    const int32_t left = len - at;
    int32_t used = 0;
    // Digits come first. Month names are tried only for english == 1, so native month names are
    // not read here.
    int32_t m = wvtime_dfm_get_month_no_by_digital(text + at, left, &used);
    if (used == 0 && english == 1)
        m = wvtime_dfm_get_month_no(english, selector, text + at, left, &used);
    // With fx set, a single-digit month is rejected, but a name read through the fallback above
    // passes.
    if (fx && used == 1)
        return EC_LITERAL_NOT_MATCH;
    if (used == 0 || m < 1 || m > 12)
        return EC_INVALID_DATETIME;
    fields->month = m;
    fields->month_given = 1;
    *pos = at + used;
    return 0;
}

int32_t wvtime_dfm_get_dd_no(const char *text, int32_t len, int32_t *pos, dfm_date_fields *fields,
                             int32_t fx)
{
    const int32_t at = *pos;
    // The first character is taken whatever it is, but only when there is one.
    if (at >= len)
        return EC_INVALID_DATETIME;
    int32_t used = 1;
    // A non-digit first character forces d to 0, so the day is rejected. The second character
    // still counts toward used, and fx can still reject it first.
    int32_t d = is_digit(text[at]) ? text[at] - '0' : 0;
    const bool first_digit = is_digit(text[at]);
    // "07" gives 7 with 2 bytes used. "7/" gives 7 with 1 used, unless fx requires two digits.
    if (at + 1 < len && is_digit(text[at + 1])) {
        if (first_digit)
            d = d * 10 + (text[at + 1] - '0');
        used = 2;
    } else if (fx) {
        return EC_LITERAL_NOT_MATCH;
    }
    if (!first_digit)
        d = 0;
    // Only the range 1 to 31 is checked here; whether that day exists in the month is checked
    // elsewhere.
    if (d < 1 || d > 31)
        return EC_INVALID_DATETIME;
    fields->day = d;
    fields->day_given = 1;
    *pos = at + used;
    return 0;
}

/* ---- Day of year and seconds of the day ---------------------------------------------------- */

int32_t wvtime_info_from_day_of_year(int32_t day_of_year, int32_t year, int32_t *month,
                                     int32_t *day)
{
    // Returns -6174, writing neither output, for a day number outside the year; day 366 is
    // accepted only in a leap year.
    const int32_t leap = wvtime_is_leap_year(year) ? 1 : 0;
    if (day_of_year < 1 || day_of_year > 365 + leap)
        return -6174;
    int32_t m = 12;
    // Walks down from December until day_of_year exceeds the days stored before month m, adding
    // one extra day for months after February in a leap year. The day is whatever remains after
    // that offset.
    while (m > 1 && day_of_year <= global_days_befor_month[m - 1] + (m > 2 ? leap : 0))
        --m;
    *month = m;
    *day = day_of_year - global_days_befor_month[m - 1] - (m > 2 ? leap : 0);
    return 0;
}

int32_t dfm_day_of_year_check(dfm_date_fields *f)
{
    // When month and day are both given, wvtime_encode first checks that the date exists, for
    // example rejecting 31 April. The day of the year computed from them must then equal the one
    // read.
    if (f->month_given && f->day_given) {
        wvtime v;
        int32_t rc = wvtime_encode(&v, f->year, f->month, f->day, 0, 0, 0, 0, 1000);
        if (rc != 0)
            return rc;
        const int32_t leap = wvtime_is_leap_year(f->year) ? 1 : 0;
        const int32_t doy =
            global_days_befor_month[f->month - 1] + (f->month > 2 ? leap : 0) + f->day;
        return doy == f->day_of_year ? 0 : EC_DATETIME_PARAM_CHECK;
    }
    // Otherwise the day of the year decides the date, and any single part that was also given must
    // agree with it.
    int32_t m = 0, d = 0;
    int32_t rc = wvtime_info_from_day_of_year(f->day_of_year, f->year, &m, &d);
    if (rc != 0)
        return rc;
    if (f->month_given) {
        if (m != f->month)
            return EC_DATETIME_PARAM_CHECK;
        f->day = d;
    } else if (f->day_given) {
        if (d != f->day)
            return EC_DATETIME_PARAM_CHECK;
        f->month = m;
    } else {
        f->month = m;
        f->day = d;
    }
    return 0;
}

int32_t wvtime_dfm_get_secs_elapse_from_mid_night(const dfm_date_fields *f)
{
    // No range check is made; the fields are taken as already read and checked.
    return f->hour * 3600 + f->minute * 60 + f->second;
}

// seconds is taken as non-negative: 3725 gives 1 hour, 2 minutes and 5 seconds.
void wvtime_dfm_get_hour_info_by_secs_elapse(int32_t seconds, int32_t *hour, int32_t *minute,
                                             int32_t *second)
{
    *hour = seconds / 3600;
    *minute = seconds % 3600 / 60;
    *second = seconds % 60;
}

int32_t dfm_secs_elapse_from_mid_night_check(dfm_date_fields *f)
{
    // With all three parts given, only their total is compared: 01:02:05 must go with seconds of
    // the day 3725.
    if (f->hour_given && f->minute_given && f->second_given)
        return wvtime_dfm_get_secs_elapse_from_mid_night(f) == f->secs_of_day
                   ? 0
                   : EC_DATETIME_PARAM_CHECK;
    // Each part that was given must equal the part derived from secs_of_day. Each part that was
    // not given is filled in from it.
    int32_t h, m, s;
    wvtime_dfm_get_hour_info_by_secs_elapse(f->secs_of_day, &h, &m, &s);
    const struct {
        int32_t given;
        int32_t *field;
        int32_t part;
    } parts[] = {{f->hour_given, &f->hour, h},
                 {f->minute_given, &f->minute, m},
                 {f->second_given, &f->second, s}};
    for (const auto &p : parts) {
        if (p.given && *p.field != p.part)
            return EC_DATETIME_PARAM_CHECK;
        *p.field = p.part;
    }
    return 0;
}

/* ---- Default formats ----------------------------------------------------------------------- */

namespace
{

const char *const kDefaultFmts[5] = {"DD-MON-YY", "HH12.MI.SS.FF AM", "DD-MON-YY HH12.MI.SS.FF AM",
                                     "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM",
                                     "HH12.MI.SS.FF AM TZH:TZM"};

} // namespace

// Parses the same text twice, once for each variant, into fmt[variant][index] on the shared heap.
// A failed parse leaves that slot null, and the other variant is still tried. The first error is
// returned. Needs the heap made by wvtime_fmts_init, and otherwise returns -6803.
int32_t wvtime_fmt_init(sess_ctx *ctx, const char *text, int32_t index, char radix)
{
    if (index < 0 || index > 4 || global_ora_dfms.heap == nullptr)
        return -6803;
    int32_t first = 0;
    for (int32_t variant = 0; variant < 2; ++variant) {
        dfm *f = nullptr;
        int32_t rc = parse_date_fmt_prec_lang(ctx, text, global_ora_dfms.heap, &f, variant,
                                              global_calc_var.char_code, DFM_PREC_UNSET, radix);
        global_ora_dfms.fmt[variant][index] = rc == 0 ? f : nullptr;
        if (rc != 0 && first == 0)
            first = rc;
    }
    return first;
}

int32_t wvtime_fmts_init(sess_ctx *ctx, const char *text0, const char *text1, const char *text2,
                         const char *text3, const char *text4, const char *radix)
{
    // A second start-up replaces the formats; the heap of the first goes.
    wvtime_fmts_deinit(ctx);
    // All formats live on this one heap, so wvtime_fmts_deinit frees them together.
    global_ora_dfms.heap =
        mem_heap_create_low(ctx, nullptr, nullptr, 2048, nullptr, __FILE__, __LINE__, 0);
    if (global_ora_dfms.heap == nullptr)
        return -503;
    const char *texts[5] = {text0, text1, text2, text3, text4};
    // The radix character defaults to '.' when none is given.
    const char r = radix != nullptr ? *radix : '.';
    int32_t first = 0;
    for (int32_t i = 0; i < 5; ++i) {
        // A null or empty text uses the default format of the same index. A failed index does not
        // stop the rest; only the first error code is returned.
        const char *t = texts[i] == nullptr || texts[i][0] == 0 ? kDefaultFmts[i] : texts[i];
        int32_t rc = wvtime_fmt_init(ctx, t, i, r);
        if (rc != 0 && first == 0)
            first = rc;
    }
    return first;
}

// Returns null for an index or variant out of range, and also for a format that failed to parse or
// was never set up.
dfm *wvtime_fmt_get(int32_t index, int32_t variant)
{
    if (index < 0 || index > 4 || variant < 0 || variant > 1)
        return nullptr;
    return global_ora_dfms.fmt[variant][index];
}

void wvtime_fmts_deinit(sess_ctx *ctx)
{
    if (global_ora_dfms.heap == nullptr)
        return;
    // Freeing the heap releases every parsed format. The reset then clears the dangling pointers
    // and makes a second call do nothing.
    mem_heap_free(ctx, global_ora_dfms.heap);
    global_ora_dfms = ora_dfms{};
}

/* ---- MySQL patterns ------------------------------------------------------------------------- */

int32_t wvtime_convert_fmt(const char *pattern, char *out)
{
    // out gets no length, so the caller must size it. One two-character code can expand to
    // thirteen bytes (%r).
    out[0] = 0;
    if (pattern == nullptr)
        return 0;
    size_t n = 0;
    for (const char *p = pattern; *p != 0; ++p) {
        // Text outside % codes is copied as is: "%Y-%m-%d" becomes "YYYY-MM-DD".
        if (*p != '%') {
            out[n++] = *p;
            continue;
        }
        // A lone % at the very end is dropped.
        if (p[1] == 0)
            break;
        const char c = *++p;
        const char *text = nullptr;
        switch (c) {
        case '%':
            text = "%";
            break;
        case 'a':
            text = "DY";
            break;
        case 'b':
            text = "MON";
            break;
        case 'c':
            text = "MM2";
            break;
        case 'D':
            text = "DD4";
            break;
        case 'd':
            text = "DD";
            break;
        case 'e':
            text = "DD3";
            break;
        case 'f':
            text = "FF";
            break;
        case 'H':
            text = "HH24";
            break;
        case 'h':
        case 'I':
            text = "HH12";
            break;
        case 'i':
            text = "MI";
            break;
        case 'j':
            text = "DDD";
            break;
        case 'k':
            text = "HHK";
            break;
        case 'l':
            text = "HHL";
            break;
        case 'M':
            text = "MONTH";
            break;
        case 'm':
            text = "MM";
            break;
        case 'p':
            text = "AM";
            break;
        case 'r':
            text = "hh12:mi:ss AM";
            break;
        case 'S':
        case 's':
            text = "SS";
            break;
        case 'T':
            text = "hh24:mi:ss";
            break;
        case 'U':
            text = "W1";
            break;
        case 'u':
            text = "W2";
            break;
        case 'V':
            text = "W3";
            break;
        case 'v':
            text = "W4";
            break;
        case 'W':
            text = "DAY";
            break;
        case 'w':
            text = "D2";
            break;
        case 'X':
            text = "Y2";
            break;
        case 'x':
            text = "Y3";
            break;
        case 'Y':
            text = "YYYY";
            break;
        case 'y':
            text = "YY";
            break;
        default:
            // An unknown code keeps its letter but loses the %, so %Q gives Q.
            out[n++] = c;
            continue;
        }
        const size_t k = strlen(text);
        memcpy(out + n, text, k);
        n += k;
    }
    // The result is always terminated and 0 is always returned; a null pattern gives an empty
    // string.
    out[n] = 0;
    return 0;
}
