// Years and Julian day numbers in English words and digits, and the reading
// of a Julian day number.
#include <string.h>

#include "wv/wvtime_fmt.h"

// English words for 1 to 20, indexed by value minus one.
const char global_year_str[20][10] = {"ONE",     "TWO",       "THREE",    "FOUR",     "FIVE",
                                      "SIX",     "SEVEN",     "EIGHT",    "NINE",     "TEN",
                                      "ELEVEN",  "TWELVE",    "THIRTEEN", "FOURTEEN", "FIFTEEN",
                                      "SIXTEEN", "SEVENTEEN", "EIGHTEEN", "NINETEEN", "TWENTY"};
// Tens words, indexed by tens digit minus one: index 3 is FORTY.
const char global_year_ex_str[9][10] = {"TEN",   "TWENTY",  "THIRTY", "FORTY", "FIFTY",
                                        "SIXTY", "SEVENTY", "EIGHTY", "NINETY"};
// Offset added in wvtime_calc_JDI to the day count from zero, and taken off again in
// dfm_dt_set_JDI.
const int32_t n_days_of_JD = 1721056;

namespace
{

// Appends s at out[*n]; the callers' texts are bounded by construction (the
// longest group, 777, takes 27 characters).
void put(char *out, size_t *n, const char *s)
{
    const size_t k = strlen(s);
    memcpy(out + *n, s, k);
    *n += k;
    // The text stays NUL-terminated after every append.
    out[*n] = 0;
}

// Writes nothing for 0 or below. 1..20 become one word, and 21..99 become tens and units joined by
// '-'; e.g. 42 gives "FORTY-TWO" and 30 gives "THIRTY".
void below_100(char *out, size_t *n, int32_t v)
{
    if (v <= 0)
        return;
    if (v <= 20) {
        put(out, n, global_year_str[v - 1]);
        return;
    }
    put(out, n, global_year_ex_str[v / 10 - 1]);
    if (v % 10 != 0) {
        put(out, n, "-");
        put(out, n, global_year_str[v % 10 - 1]);
    }
}

// Hundreds word, then the rest below 100; e.g. 342 gives "THREE HUNDRED FORTY-TWO".
void below_1000(char *out, size_t *n, int32_t v)
{
    if (v > 99) {
        put(out, n, global_year_str[v / 100 - 1]);
        put(out, n, " HUNDRED ");
        v %= 100;
    }
    below_100(out, n, v);
}

// Reads v (1..99) as a thousands digit and a hundreds digit: 19 gives "ONE THOUSAND NINE HUNDRED",
// 20 gives "TWO THOUSAND" and 5 gives "FIVE HUNDRED".
void hundreds(char *out, size_t *n, int32_t v)
{
    const int32_t t = v / 10, u = v % 10;
    if (t != 0) {
        put(out, n, global_year_str[t - 1]);
        put(out, n, u != 0 ? " THOUSAND " : " THOUSAND");
    }
    if (u != 0) {
        put(out, n, global_year_str[u - 1]);
        put(out, n, " HUNDRED");
    }
}

// Characters that, when they come before a lowercase letter, keep it from being capitalised in the
// CAP form.
inline bool lower_or_digit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

// Only 1..99 are spelled; anything else leaves buffer empty. buffer itself is returned, here and
// in the two functions below.
char *wvtime_year_num_to_str(int32_t n, char *buffer)
{
    size_t k = 0;
    buffer[0] = 0;
    if (n > 0 && n <= 99)
        below_100(buffer, &k, n);
    return buffer;
}

char *wvtime_year_num_to_str_ex(int32_t n, char *buffer)
{
    size_t k = 0;
    buffer[0] = 0;
    if (n >= 1 && n <= 99)
        hundreds(buffer, &k, n);
    return buffer;
}

char *wvtime_year_num_to_str_hundred(int32_t n, char *buffer)
{
    size_t k = 0;
    buffer[0] = 0;
    if (n > 0 && n <= 999)
        below_1000(buffer, &k, n);
    return buffer;
}

// Writes at text + *pos and moves *pos by the count, which is also returned. The year splits into
// b, its hundreds below 100, and c, its last two digits. b 0 gives c alone (50 -> "FIFTY"). c
// under 10 reads b as thousands and hundreds (2005 -> "TWO THOUSAND FIVE", 1905 -> "ONE THOUSAND
// NINE HUNDRED FIVE"). Otherwise the year is read as two pairs (1999 -> "NINETEEN NINETY-NINE").
int32_t wvtime_syear_to_str(int32_t year, char *text, int32_t *pos, int32_t is_signed)
{
    char *out = text + *pos;
    size_t n = 0;
    out[0] = 0;
    if (year < 0)
        put(out, &n, "-");
    else if (is_signed == 1)
        put(out, &n, " ");
    const int32_t a = year < 0 ? -year : year;
    const int32_t b = (a / 100) % 100, c = a % 100;
    if (b == 0) {
        below_100(out, &n, c);
    } else if (c < 10) {
        hundreds(out, &n, b);
        put(out, &n, " ");
        below_100(out, &n, c);
    } else {
        below_100(out, &n, b);
        put(out, &n, " ");
        below_100(out, &n, c);
    }
    *pos += static_cast<int32_t>(n);
    return static_cast<int32_t>(n);
}

int32_t wvtime_calc_JDI(int32_t year, int32_t month, int32_t day)
{
    // When wvtime_cmp_with_glgl returns 0 the day number is 0. Dates on the side below get one
    // added, and the others get nine taken off.
    const int32_t side = wvtime_cmp_with_glgl(year, month, day);
    if (side == 0)
        return 0;
    return wvtime_calc_n_days_from_zero(year, month, day) + n_days_of_JD + (side < 0 ? 1 : -9);
}

int32_t dfm_dt2JDI(char *text, int32_t year, int32_t month, int32_t day)
{
    // Writes the number zero-padded to at least seven digits with its NUL, and returns the count
    // without the NUL; e.g. 12345 gives "0012345" and 7.
    char digits[16];
    int32_t n = wvtime_itoa(digits, wvtime_calc_JDI(year, month, day));
    int32_t pad = n < 7 ? 7 - n : 0;
    memset(text, '0', static_cast<size_t>(pad));
    memcpy(text + pad, digits, static_cast<size_t>(n) + 1);
    return pad + n;
}

int32_t wvtime_jsp_to_str(int32_t year, int32_t month, int32_t day, int32_t code, char *text,
                          int32_t *pos)
{
    const int32_t j = wvtime_calc_JDI(year, month, day);
    // Groups of three digits: 2460000 splits into 2, 460 and 0 and reads "TWO MILLION FOUR HUNDRED
    // SIXTY THOUSAND". Zero groups are skipped, so day number 0 writes nothing.
    const int32_t parts[3] = {j / 1000000, j / 1000 % 1000, j % 1000};
    static const char *const kScale[3] = {" MILLION", " THOUSAND", ""};
    char *out = text + *pos;
    size_t n = 0;
    out[0] = 0;
    for (int i = 0; i < 3; ++i) {
        if (parts[i] == 0)
            continue;
        if (n != 0)
            put(out, &n, " ");
        below_1000(out, &n, parts[i]);
        put(out, &n, kScale[i]);
    }
    // LOWER and CAP first become all lowercase. CAP then capitalises each letter that follows
    // neither a lowercase letter nor a digit, so "forty-two" becomes "Forty-Two".
    if (code == DFM_JSP_LOWER || code == DFM_JSP_CAP) {
        for (size_t i = 0; i < n; ++i)
            if (out[i] >= 'A' && out[i] <= 'Z')
                out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
    if (code == DFM_JSP_CAP) {
        // Backwards, so that each test sees its neighbour before any change.
        for (size_t i = n; i-- > 0;)
            if ((i == 0 || !lower_or_digit(out[i - 1])) && out[i] >= 'a' && out[i] <= 'z')
                out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
    *pos += static_cast<int32_t>(n);
    // Always 0; *pos has been moved by the written count.
    return 0;
}

// Reads a Julian day number of one to seven digits at text[*pos] into f's year, month and day; the
// fourth argument is unused. Returns -6128 when no digit is there; *pos and f change only on
// success.
int32_t dfm_dt_set_JDI(const char *text, int32_t len, int32_t *pos, int32_t, dfm_date_fields *f)
{
    int32_t at = *pos;
    if (at >= len || text[at] < '0' || text[at] > '9')
        return -6128;
    int32_t j = 0, k = 0;
    // Digits after the seventh are left for whatever reads next.
    while (k < 7 && at + k < len && text[at + k] >= '0' && text[at + k] <= '9') {
        j = j * 10 + (text[at + k] - '0');
        ++k;
    }
    const int32_t x = j - n_days_of_JD;
    // Undoes wvtime_calc_JDI's offsets: x - 1 reverses the one added below n_days_of_1582_10_15 -
    // 10, and x + 9 reverses the nine taken off above it.
    const int32_t count = x - 1 < n_days_of_1582_10_15 - 10 ? x - 1 : x + 9;
    int32_t y = 0, m = 0, d = 0;
    int32_t rc = wvtime_get_date_by_ndays_from_zero(count, &y, &m, &d);
    if (rc != 0)
        return rc;
    f->year = y;
    f->month = m;
    f->day = d;
    *pos = at + k;
    return 0;
}

// Writes n in decimal with its NUL and returns the length without it; e.g. -42 gives "-42" and 3.
int32_t wvtime_itoa(char *buffer, int32_t n)
{
    char tmp[12];
    int32_t k = 0;
    // Work in the negative range so that the smallest int32 has no overflow.
    int32_t v = n < 0 ? n : -n;
    do {
        // v % 10 is 0 to -9 here, so '0' minus it gives the digit; e.g. -42 yields '2', then '4'.
        tmp[k++] = static_cast<char>('0' - v % 10);
        v /= 10;
    } while (v != 0);
    int32_t i = 0;
    if (n < 0)
        buffer[i++] = '-';
    while (k > 0)
        buffer[i++] = tmp[--k];
    buffer[i] = 0;
    return i;
}
