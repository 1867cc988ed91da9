// The default date/time literal reader: plain text, digit runs, time-only
// text and the keyword forms, and the entries that fit its value to a
// target type. Text from outside: it is copied once through the bounds-
// checked reader into a fixed work buffer, and every later index stays
// inside that buffer.
#include <string.h>

#include "base/codec.h"
#include "wv/calc_var.h"
#include "wv/wvtime.h"
#include "wv/wvtime_ivl.h"
#include "wv/wvtime_literal.h"
#include "wvtime_internal.h"

namespace
{

// Longest text accepted after its outer spaces are cut; the work buffer holds one byte more for
// the terminator, so 127 characters fit and 128 are refused.
constexpr size_t kMaxText = 127;
// The state that scan reaches after the zone minutes; usual_layout reports it when it has read a
// zone, so both paths give the same state for the same text.
constexpr int32_t kStateComplete = 10;

// Bits of *flags. kTimeOnly and kDateOnly also go in as requests from callers; kEmpty marks blank
// text, and kZone marks text that gave its own zone.
enum Flags : int32_t { kTimeOnly = 1, kDateOnly = 2, kEmpty = 4, kZone = 8 };

// The global is read on every call, so a mode change applies from the next parse on.
inline int32_t mode()
{
    return global_calc_var.compatible_mode;
}

inline bool is_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

inline bool is_alpha(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool is_blank(uint8_t c)
{
    return c == ' ' || c == '\r' || c == '\n';
}

inline uint8_t upper(uint8_t c)
{
    // Works only on ASCII: subtracting 32 maps 'a'..'z' onto 'A'..'Z', and every other byte is
    // returned unchanged.
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

// The text with its outer spaces cut, copied into buf; false when it is
// too long. The copy goes through the byte reader: the caller's length is
// the only bound on the caller's bytes.
bool load(const char *text, size_t len, char (&buf)[kMaxText + 1], size_t *n)
{
    wv::ByteReader r(text, len);
    const uint8_t *all = r.bytes(len);
    // A null from the reader means len bytes could not be had, so the text is refused before
    // anything is copied.
    if (all == nullptr)
        return false;
    size_t b = 0, e = len;
    // Only spaces are cut here, not CR or LF. Example: "  2024-01-02 " with len 13 gives b 2, e 12
    // and n 10.
    while (b < e && all[b] == ' ')
        ++b;
    while (e > b && all[e - 1] == ' ')
        --e;
    if (e - b > kMaxText)
        return false;
    memcpy(buf, all + b, e - b);
    buf[e - b] = '\0';
    *n = e - b;
    return true;
}

// Reads up to width bytes from *i, stopping at n, and builds their decimal value without checking
// them, so every byte in that range must be a digit. *count reports how many were read. Example:
// "20240102" with width 4 from 0 gives 2024, *i 4, *count 4.
int32_t take(const char *d, size_t *i, size_t n, size_t width, size_t *count)
{
    int32_t v = 0;
    size_t c = 0;
    while (*i < n && c < width) {
        v = v * 10 + (d[*i] - '0');
        ++*i;
        ++c;
    }
    *count = c;
    return v;
}

// Whether a text whose last field ended in this state is complete enough:
// a date needs its day; a lone year passes only in mode 3 written with four
// digits, its month and day then 1. The field reader asks it for a final
// run, the scan for a text that ends in a separator (its last field absent).
bool final_state_ok(wvtime *v, int32_t state, bool four_digit_year)
{
    if (state == 2 && mode() == 3 && four_digit_year) {
        v->month = 1;
        v->day = 1;
        return true;
    }
    return state >= 4;
}

// A leading '+' always passes. A leading '-' passes except when the scan starts at the hour (state
// 4), so "-10:00" read as a time is refused.
bool first_char_ok(uint8_t ch, int32_t state)
{
    return ch == '+' || (ch == '-' && state != 4);
}

} // namespace

// The colon's index is the count of characters before the first colon. Two or fewer means the text
// is read as a time, and *flags is overwritten with kTimeOnly. Otherwise the result is 1 unless
// mode 4 finds three digits just before the colon. Example: "2024-01-02 123:00" has its colon at
// 14, buf[11..13] is "123", so the result is 0.
WV_EXPORT int32_t wvtime_check_hour_valid_by_colon(const char *buf, int32_t colon, int32_t *flags)
{
    if (colon <= 2) {
        *flags = kTimeOnly;
        return 1;
    }
    // Mode 4 reads no hour of three digits.
    const size_t k = static_cast<size_t>(colon);
    return mode() == 4 && is_digit(static_cast<uint8_t>(buf[k - 1])) &&
                   is_digit(static_cast<uint8_t>(buf[k - 2])) &&
                   is_digit(static_cast<uint8_t>(buf[k - 3]))
               ? 0
               : 1;
}

// Reads one digit run of count bytes and moves *state through the fields it covers, so one run can
// fill several fields. States: 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second, 7 fraction, 8
// zone hour, 9 zone minute, 10 a signed year or the end. final marks the text's last run. The
// result is 1 when the run is accepted, 0 when it is refused. Example: "20240102" sets year 2024,
// month 1 and day 2, and leaves state 4.
WV_EXPORT int32_t wvtime_from_char_ex_new2_low(const char *digits, wvtime *v, int32_t count,
                                               int32_t *state, int32_t *prec, char zsign, char dec,
                                               int32_t *zone, int32_t *flags, int32_t final)
{
    if (count < 0)
        return 0;
    const size_t n = static_cast<size_t>(count);
    size_t i = 0;
    size_t c = 0;
    bool four_digit_year = false;
    while (i < n) {
        switch (*state) {
        case 1: {
            size_t width = 4;
            if (mode() == 3 && i == 0) {
                // Mode 3 accepts only whole runs of 2, 4, 6 or 8 digits; runs of 2 or 6 start with
                // a two-digit year. Example: "240102" is read as year 24, month 01, day 02.
                if (n != 2 && n != 4 && n != 6 && n != 8)
                    return 0;
                if (n == 2 || n == 6)
                    width = 2;
            }
            int32_t year = take(digits, &i, n, width, &c);
            // Set only when the run is exactly the four year digits, as in the text "2024" alone;
            // final_state_ok then lets mode 3 accept it.
            four_digit_year = c == 4 && n == 4;
            if (wvtime_adjust_year(&year, static_cast<int32_t>(c)) != 0 ||
                wvtime_set_year(v, year) != 0)
                return 0;
            *state = 2;
            break;
        }
        case 10: {
            // After the zone minutes nothing more; at the start of the text
            // the run is a sign and up to four digits of a year.
            if (digits[0] != '-' && digits[0] != '+')
                return 0;
            // Here digits[0] is the sign, because scan passes the run from the start of the text.
            // Example: "-2024" gives i 1, c 4 and year -2024, and the sign is counted in the
            // length given to wvtime_adjust_year.
            const bool neg = digits[0] == '-';
            i = 1;
            int32_t year = take(digits, &i, n, 4, &c);
            if (c == 0)
                return 0;
            year = neg ? -year : year;
            if (wvtime_adjust_year(&year, static_cast<int32_t>(c + 1)) != 0 ||
                wvtime_set_year(v, year) != 0)
                return 0;
            *state = 2;
            break;
        }
        case 2:
            if (wvtime_set_month(v, take(digits, &i, n, 2, &c)) != 0)
                return 0;
            *state = 3;
            break;
        case 3: {
            int32_t day = take(digits, &i, n, 2, &c);
            // When wvtime_cmp_with_glgl reports 0 for this year, month and day, the day becomes 15
            // before the range check.
            if (wvtime_cmp_with_glgl(v->year, v->month, day) == 0)
                day = 15;
            if (wvtime_set_day(v, day) != 0)
                return 0;
            *state = 4;
            break;
        }
        case 4:
            if (wvtime_set_hour(v, take(digits, &i, n, 2, &c)) != 0)
                return 0;
            *state = 5;
            break;
        case 5:
            if (wvtime_set_min(v, take(digits, &i, n, 2, &c)) != 0)
                return 0;
            *state = 6;
            break;
        case 6:
            if (wvtime_set_sec(v, take(digits, &i, n, 2, &c)) != 0)
                return 0;
            // The run's end in the work buffer: the character after it is
            // there whenever the run is not the last.
            *state = (i == n && !final && digits[n] != dec) ? 8 : 7;
            break;
        case 7: {
            // At most nine fraction digits. They are scaled up to nanoseconds: ".5" gives c 1, so
            // ns becomes 500000000. Outside datetime9 mode 1 the value is cut to microseconds:
            // ".1234567" gives 123456700, then 123456000, with prec 6.
            if (n - i > 9)
                return 0;
            int32_t ns = take(digits, &i, n, 9, &c);
            for (size_t k = c; k < 9; ++k)
                ns *= 10;
            if (global_calc_var.datetime9_mode == 1) {
                *prec = 9;
            } else {
                ns -= ns % 1000;
                *prec = 6;
            }
            if (wvtime_set_msec(v, ns) != 0)
                return 0;
            *state = 8;
            break;
        }
        case 8: {
            const int32_t h = take(digits, &i, n, 2, &c);
            // zsign must have been set by the separator before this run. The hours become signed
            // minutes. Example: "-12" gives -720, which is accepted, while "-13" gives -780, which
            // is below -779 and refused.
            if (h > 14 || (zsign != '+' && zsign != '-'))
                return 0;
            *zone = zsign == '-' ? -h * 60 : h * 60;
            if (*zone < -779 || *zone > 840)
                return 0;
            v->zone = static_cast<int16_t>(*zone);
            *flags |= kZone;
            *state = 9;
            break;
        }
        case 9: {
            // At most two minute digits, each no more than 59. The minutes take the hours' sign:
            // "+05:30" gives 300 + 30 = 330, and "-05:30" gives -330.
            if (n - i > 2)
                return 0;
            const int32_t m = take(digits, &i, n, 2, &c);
            if (m > 59)
                return 0;
            *zone += zsign == '-' ? -m : m;
            if (*zone < -779 || *zone > 840)
                return 0;
            v->zone = static_cast<int16_t>(*zone);
            *state = 10;
            break;
        }
        default:
            return 0;
        }
    }
    if (final && !final_state_ok(v, *state, four_digit_year))
        return 0;
    return 1;
}

// Skips the gap from *pos to the next digit run, or to the end, and stores where it stopped in
// *pos. The gap may hold any number of blanks but only one other character, and state (the field
// read next) decides which character that may be. 'T' is allowed once, only before the hour. A
// sign is allowed before the zone hour and sets *zsign, ':' only before the zone minutes, and dec
// only before the fraction. Any non-letter is allowed before the date and time fields, except '-'
// before the hour.
WV_EXPORT int32_t wvtime_from_char_jump_separator(const char *buf, int32_t len, int32_t *pos,
                                                  char dec, int32_t state, int32_t *t_mark,
                                                  char *zsign)
{
    if (len < 0 || *pos < 0 || *pos > len)
        return 0;
    const size_t n = static_cast<size_t>(len);
    size_t i = static_cast<size_t>(*pos);
    // Handles a non-digit at the very start of the text: a single sign is skipped and the scan
    // goes on at index 1.
    if (i == 0 && i < n && !is_digit(static_cast<uint8_t>(buf[0]))) {
        if (!first_char_ok(static_cast<uint8_t>(buf[0]), state))
            return 0;
        *pos = 1;
        return 1;
    }
    bool other = false;
    for (; i < n && !is_digit(static_cast<uint8_t>(buf[i])); ++i) {
        const uint8_t ch = static_cast<uint8_t>(buf[i]);
        if (is_blank(ch))
            continue;
        if (other)
            return 0; // one character besides the blanks
        other = true;
        if (ch == 'T' || ch == 't') {
            if (state != 4 || *t_mark)
                return 0;
            *t_mark = 1;
            continue;
        }
        // A letter is no separator, wherever it stands in the run.
        if (is_alpha(ch))
            return 0;
        if (state >= 7 && state <= 9) {
            if (ch == '+' || ch == '-') {
                if (state == 7)
                    return 0;
                *zsign = static_cast<char>(ch);
            } else if (ch == ':') {
                if (state != 9)
                    return 0;
            } else if (ch != static_cast<uint8_t>(dec) || state != 7) {
                return 0;
            }
            continue;
        }
        if (state < 1 || state > 6 || (ch == '-' && state == 4))
            return 0; // after the zone minutes, or a minus before the hour
    }
    *pos = static_cast<int32_t>(i);
    return 1;
}

namespace
{

// What carries over between run reads and separator jumps: state is the next field to read, zsign
// is set by the jump and used by the zone reads, zone adds up the hours and then the minutes, and
// t_mark records a 'T' already seen.
struct Scan {
    wvtime *v;
    int32_t state;
    int32_t flags;
    int32_t prec;
    char zsign; // '+', '-' or 0
    int32_t zone;
    char dec;
    int32_t t_mark;
};

// Alternates between reading the digit run at pos and jumping the separator after it, until a run
// reaches the end of the text or a separator does.
bool scan(Scan &s, const char *buf, size_t n)
{
    size_t pos = 0;
    bool four_digit_year = false;
    // A leading sign with the year next: mode 3 refuses signed years; otherwise state 10 makes the
    // low reader take the sign together with the year digits.
    if (n > 0 && s.state == 1 && (buf[0] == '+' || buf[0] == '-')) {
        if (mode() == 3)
            return false;
        s.state = 10; // the sign belongs to the year's run
    }
    while (true) {
        const size_t start = pos;
        if (s.state == 10 && start == 0)
            ++pos;
        while (pos < n && is_digit(static_cast<uint8_t>(buf[pos])))
            ++pos;
        const bool final = pos >= n;
        // Example: "2024/" in mode 3 reads the run "2024", leaves state 2, jumps the '/' to the
        // end, and final_state_ok then sets month 1 and day 1.
        if (s.state == 1)
            four_digit_year = pos - start == 4;
        // An empty run is passed on only when it is final, so that the completeness check still
        // runs. A non-final empty run happens when the text starts with a non-digit.
        if ((pos > start || final) &&
            !wvtime_from_char_ex_new2_low(buf + start, s.v, static_cast<int32_t>(pos - start),
                                          &s.state, &s.prec, s.zsign, s.dec, &s.zone, &s.flags,
                                          final))
            return false;
        if (final)
            return true;
        int32_t p = static_cast<int32_t>(pos);
        if (!wvtime_from_char_jump_separator(buf, static_cast<int32_t>(n), &p, s.dec, s.state,
                                             &s.t_mark, &s.zsign))
            return false;
        pos = static_cast<size_t>(p);
        if (pos >= n) // a trailing separator: the last field is absent
            return final_state_ok(s.v, s.state, four_digit_year);
    }
}

// Matches kw as an upper-case prefix, ignoring the case of buf, so the keyword table must list
// longer words before their own prefixes.
bool match_keyword(const char *buf, size_t n, const char *kw)
{
    const size_t k = strlen(kw);
    if (n < k)
        return false;
    for (size_t i = 0; i < k; ++i)
        if (upper(static_cast<uint8_t>(buf[i])) != static_cast<uint8_t>(kw[i]))
            return false;
    return true;
}

// The usual layout "YYYY-MM-DD HH:MI:SS[.f…] [+HH:MM]" read at fixed places,
// with the same field checks in the same order as the scan: the same value,
// flags, precision and state. Anything else, and any field the checks
// refuse, returns false before a result is given, and the full reader then
// starts again from the text (it sets every field it reads).
bool two_digits(const char *b, size_t i, int32_t *out)
{
    // Subtracting as unsigned makes bytes below '0' wrap to large values, so the single check
    // against 10 rejects both sides. The value is used only when the result is true.
    const uint32_t h = static_cast<uint8_t>(b[i]) - uint32_t{'0'};
    const uint32_t l = static_cast<uint8_t>(b[i + 1]) - uint32_t{'0'};
    *out = static_cast<int32_t>(h * 10 + l);
    return h < 10 && l < 10;
}

// Checks the separators at indexes 4, 7, 10, 13 and 16 and the two-digit pairs between them. State
// 7 means no fraction was read, 8 that a fraction was, and kStateComplete that a zone was.
// Example: "2024-01-02 03:04:05.5 +05:30" gives ns 500000000, then a zone of 330 from the
// seven-byte tail, and state kStateComplete.
bool usual_layout(const char *b, size_t n, wvtime *v, int32_t *flags, int32_t *prec, int32_t *state)
{
    int32_t y1, y2, mo, d, h, mi, sec;
    if (n < 19 || b[4] != '-' || b[7] != '-' || b[10] != ' ' || b[13] != ':' || b[16] != ':' ||
        !two_digits(b, 0, &y1) || !two_digits(b, 2, &y2) || !two_digits(b, 5, &mo) ||
        !two_digits(b, 8, &d) || !two_digits(b, 11, &h) || !two_digits(b, 14, &mi) ||
        !two_digits(b, 17, &sec))
        return false;
    size_t i = 19;
    int32_t ns = 0, pr = 0, st = 7;
    if (i < n && b[i] == '.') {
        size_t c = 0;
        for (++i; i < n && is_digit(static_cast<uint8_t>(b[i])); ++i, ++c) {
            // A tenth digit is for the full reader; stopping here also keeps
            // the sum inside 32 bits.
            if (c == 9)
                return false;
            ns = ns * 10 + (b[i] - '0');
        }
        if (c == 0)
            return false;
        for (; c < 9; ++c)
            ns *= 10;
        if (global_calc_var.datetime9_mode == 1) {
            pr = 9;
        } else {
            ns -= ns % 1000;
            pr = 6;
        }
        st = 8;
    }
    int32_t zone = WVTIME_NO_ZONE;
    if (i < n) {
        int32_t zh, zm;
        if (n - i != 7 || b[i] != ' ' || (b[i + 1] != '+' && b[i + 1] != '-') || b[i + 4] != ':' ||
            !two_digits(b, i + 2, &zh) || !two_digits(b, i + 5, &zm) || zh > 14 || zm > 59)
            return false;
        zone = zh * 60 + zm;
        if (b[i + 1] == '-') {
            // Each step's own range check: the hours alone first.
            if (zh * 60 > 779)
                return false;
            zone = -zone;
        }
        if (zone < -779 || zone > 840)
            return false;
        st = kStateComplete;
    }
    int32_t year = y1 * 100 + y2;
    // The gap's days of October 1582 become the 15th: the full reader's
    // business.
    if (wvtime_adjust_year(&year, 4) != 0 || year == 1582 || wvtime_set_year(v, year) != 0 ||
        wvtime_set_month(v, mo) != 0 || wvtime_set_day(v, d) != 0 || wvtime_set_hour(v, h) != 0 ||
        wvtime_set_min(v, mi) != 0 || wvtime_set_sec(v, sec) != 0)
        return false;
    // pr is nonzero only when a fraction was read. Otherwise the fraction is cleared, since v may
    // still hold an earlier value.
    if (pr != 0) {
        if (wvtime_set_msec(v, ns) != 0)
            return false;
    } else {
        wvt::set_frac(v, 0);
    }
    v->zone = static_cast<int16_t>(zone);
    *flags = zone == WVTIME_NO_ZONE ? 0 : kZone;
    *prec = pr;
    if (state != nullptr)
        *state = st;
    return true;
}

} // namespace

WV_EXPORT void wvtime_fill_empty(wvtime *v)
{
    wvt::fill(v, 1900, 1, 1, 0, 0, 0, 0, WVTIME_NO_ZONE);
}

WV_EXPORT int32_t wvtime_is_empty(const wvtime *v)
{
    // The value counts as empty only when every byte equals a freshly filled empty value.
    wvtime e{};
    wvtime_fill_empty(&e);
    return memcmp(v, &e, sizeof e) == 0 ? 1 : 0;
}

// After a keyword of keyword_len bytes, expects optional spaces, then a quote, and a closing quote
// as the last byte. The inside, less its trailing spaces, is moved to the start of buf; its
// leading spaces stay. Example: "DATE '2024-01-02 '" has open 5, end 16 and len 10, leaving
// "2024-01-02". "DATE '" is refused because n < open + 2.
WV_EXPORT int32_t wvtime_cut_prefix(char *buf, int32_t keyword_len)
{
    const size_t n = strlen(buf);
    size_t i = static_cast<size_t>(keyword_len);
    if (keyword_len < 0 || i > n)
        return 0;
    while (i < n && buf[i] == ' ')
        ++i;
    if (i >= n || buf[i] != '\'')
        return 0;
    const size_t open = i;
    if (n < open + 2 || buf[n - 1] != '\'')
        return 0;
    size_t end = n - 1;
    while (end > open + 1 && buf[end - 1] == ' ')
        --end;
    const size_t len = end - (open + 1);
    memmove(buf, buf + open + 1, len);
    buf[len] = '\0';
    return 1;
}

// Removes one trailing Z or z, then the spaces before it, and returns the new length without
// changing the text. Example: "10:00 Z" with len 7 gives *z 1 and a length of 5.
WV_EXPORT int32_t wvtime_from_char_skip_end_z(const char *text, int32_t len, int32_t *z)
{
    *z = 0;
    if (len > 0 && (text[len - 1] == 'Z' || text[len - 1] == 'z')) {
        *z = 1;
        --len;
        while (len > 0 && text[len - 1] == ' ')
            --len;
    }
    return len;
}

// Gives a time value its date: today from wvtime_now(0) when adjust is 1 in modes 2 or 4,
// otherwise 1900-01-01. Only the plain TIME type loses its zone here.
WV_EXPORT void wvtime_reset_time_ymd(wvtime *v, int32_t type, int32_t adjust)
{
    if (adjust == 1 && (mode() == 2 || mode() == 4)) {
        const wvtime now = wvtime_now(0);
        v->year = now.year;
        v->month = now.month;
        v->day = now.day;
    } else {
        v->year = 1900;
        v->month = 1;
        v->day = 1;
    }
    if (type == WVTIME_TYPE_TIME)
        v->zone = WVTIME_NO_ZONE;
}

// Clears the parts a target type does not carry. DATE loses its time and zone, the TIME types get
// their date reset, and DATETIME and DATETIME9 lose their zone. Any other type is left as it is.
WV_EXPORT void wvtime_reset_low(wvtime *v, int32_t type, int32_t adjust)
{
    switch (type) {
    case WVTIME_TYPE_DATE:
        v->hour = v->minute = v->second = 0;
        wvt::set_frac(v, 0);
        v->zone = WVTIME_NO_ZONE;
        break;
    case WVTIME_TYPE_TIME:
    case WVTIME_TYPE_TIME_TZ:
        wvtime_reset_time_ymd(v, type, adjust);
        break;
    case WVTIME_TYPE_DATETIME:
    case WVTIME_TYPE_DATETIME9:
        v->zone = WVTIME_NO_ZONE;
        break;
    default:
        break;
    }
}

WV_EXPORT void wvtime_reset(wvtime *v, int32_t type)
{
    wvtime_reset_low(v, type, 0);
}

WV_EXPORT void wvtime_reset_ex(wvtime *v, int32_t type)
{
    wvtime_reset_low(v, type, 1);
}

// *flags is both a request (kTimeOnly or kDateOnly) and the result. dec is the fraction separator.
// The path is: load, the fixed-layout fast path, keyword rounds, a trailing Z, then the scan.
// Returns 1 on success and 0 on refusal.
WV_EXPORT int32_t wvtime_from_char_ex_new2_with_nls(const char *text, int32_t len, wvtime *v,
                                                    int32_t *flags, int32_t *prec, int32_t *state,
                                                    char dec)
{
    if (text == nullptr || v == nullptr || flags == nullptr || prec == nullptr || len < 0)
        return 0;
    char buf[kMaxText + 1];
    size_t n = 0;
    if (!load(text, static_cast<size_t>(len), buf, &n))
        return 0;
    if (*flags != kTimeOnly && *flags != kDateOnly && dec == '.' && n > 0 &&
        is_digit(static_cast<uint8_t>(buf[0])) && usual_layout(buf, n, v, flags, prec, state))
        return 1;
    // Each keyword round reads a strictly shorter inner text.
    while (true) {
        // Each round cuts leading spaces, because a quoted inner text may start with them. The
        // move of n - b + 1 bytes carries the terminator along.
        size_t b = 0;
        while (b < n && buf[b] == ' ')
            ++b;
        if (b > 0) {
            memmove(buf, buf + b, n - b + 1);
            n -= b;
        }
        // Reached for blank text or an empty quoted text. Example: "DATE ''" has open 5 and n 7;
        // the inside is empty, so the result is the empty value with kEmpty and state 1.
        if (n == 0) {
            wvtime_fill_empty(v);
            *flags = kEmpty;
            *prec = 0;
            if (state != nullptr)
                *state = 1;
            return 1;
        }
        v->zone = WVTIME_NO_ZONE;
        // Example: "9:30" has its colon at index 1, so *flags becomes kTimeOnly and the scan
        // starts at the hour.
        if (*flags != kDateOnly) {
            const char *colon = static_cast<const char *>(memchr(buf, ':', n));
            if (colon != nullptr &&
                !wvtime_check_hour_valid_by_colon(buf, static_cast<int32_t>(colon - buf), flags))
                return 0;
        }
        struct Kw {
            const char *word;
            int32_t flags;
        } const kws[] = {
            {"DATETIME", 0}, {"TIMESTAMP", 0}, {"DATE", kDateOnly}, {"TIME", kTimeOnly}};
        const Kw *hit = nullptr;
        for (const Kw &k : kws) {
            // Only a letter can start a keyword.
            if (!is_alpha(static_cast<uint8_t>(buf[0])))
                break;
            if (match_keyword(buf, n, k.word)) {
                hit = &k;
                break;
            }
        }
        if (hit == nullptr)
            break;
        // Text that starts with a keyword must go on to a quoted text: "DATE 2024-01-02" and
        // "DATEX" are refused.
        if (!wvtime_cut_prefix(buf, static_cast<int32_t>(strlen(hit->word))))
            return 0;
        n = strlen(buf);
        *flags = hit->flags;
        if (hit->flags == kDateOnly)
            *prec = 0;
    }
    *prec = 0;
    int32_t z = 0;
    n = static_cast<size_t>(wvtime_from_char_skip_end_z(buf, static_cast<int32_t>(n), &z));
    // The terminator puts '\0' right after the text, which is the byte the seconds step reads
    // after a final run.
    buf[n] = '\0';
    Scan s{v, 1, 0, 0, 0, 0, dec, 0};
    // A date-only literal keeps its mark so that a TIME target can refuse it.
    const int32_t date_only = *flags == kDateOnly ? kDateOnly : 0;
    // Time-only text takes its date from wvtime_reset_time_ymd and starts scanning at the hour.
    // Mode 3 drops the kTimeOnly mark, so a DATE target does not refuse time text there.
    if (*flags == kTimeOnly) {
        wvtime_reset_time_ymd(v, 0, 1);
        s.flags = mode() == 3 ? 0 : kTimeOnly;
        s.state = 4;
    } else {
        v->year = 0;
        v->month = 0;
        v->day = 0;
        s.flags = date_only;
    }
    // The time fields are cleared first, so a date without a time gives midnight.
    v->hour = v->minute = v->second = 0;
    wvt::set_frac(v, 0);
    const bool ok = scan(s, buf, n);
    *flags = s.flags;
    *prec = s.prec;
    if (!ok)
        return 0;
    // A 'T' needs at least the minute: "2024-01-02T10" stops at state 5 and is refused, while
    // "2024-01-02T10:20" reaches state 6.
    if (s.t_mark && s.state <= 5)
        return 0;
    // A trailing Z gives zone 0, unless the text already gave a zone, in which case it is refused.
    if (z) {
        if (s.flags & kZone)
            return 0;
        s.flags |= kZone;
        v->zone = 0;
    }
    *flags = s.flags;
    if (state != nullptr)
        *state = s.state;
    return 1;
}

WV_EXPORT int32_t wvtime_from_char_ex_new2(const char *text, int32_t len, wvtime *v, int32_t *flags,
                                           int32_t *prec, int32_t *state)
{
    return wvtime_from_char_ex_new2_with_nls(text, len, v, flags, prec, state, '.');
}

WV_EXPORT int32_t wvtime_from_char(const char *text, int32_t len, wvtime *v)
{
    int32_t flags = 0, prec = 0;
    return wvtime_from_char_ex_new2(text, len, v, &flags, &prec, nullptr);
}

// Null or zero-length text gives the empty value without any parsing. Blank text gives the same
// code through kEmpty, and a negative len is refused by the parser.
WV_EXPORT int32_t wvtime_from_char_ex(const char *text, int32_t len, wvtime *v)
{
    if (text == nullptr || len == 0) {
        wvtime_fill_empty(v);
        return WVTIME_EMPTY_TEXT;
    }
    int32_t flags = 0, prec = 0;
    if (!wvtime_from_char_ex_new2(text, len, v, &flags, &prec, nullptr))
        return EC_INVALID_DATETIME;
    return (flags & kEmpty) ? WVTIME_EMPTY_TEXT : 0;
}

namespace
{

// Empty text for a target: 109, or in mode 3 with adjust the empty value
// (zone 0 for the zoned date/times) and 0.
int32_t empty_for(wvtime *v, int32_t type, int32_t adjust)
{
    if (adjust != 1 || mode() != 3 || type == WVTIME_TYPE_TIME_TZ)
        return WVTIME_EMPTY_TEXT;
    if (type == WVTIME_TYPE_DATETIME_TZ || type == WVTIME_TYPE_DATETIME9_TZ)
        v->zone = 0;
    return 0;
}

bool kind_refused(int32_t type, int32_t flags)
{
    // In mode 3 time text carries no kTimeOnly, so a DATE target accepts it.
    return (type == WVTIME_TYPE_DATE && (flags & kTimeOnly)) ||
           (type == WVTIME_TYPE_TIME && (flags & kDateOnly));
}

// Text without its own zone gets zone 480 before wvtime_reset_low, which then drops the zone for
// the types that do not keep it. *prec is written even for empty text.
int32_t from_char_ex2_low(const char *text, int32_t len, int32_t type, wvtime *v, int32_t *prec,
                          int32_t adjust)
{
    int32_t flags = 0;
    int32_t p = 0;
    if (!wvtime_from_char_ex_new2(text, len, v, &flags, &p, nullptr))
        return EC_INVALID_DATETIME;
    if (prec != nullptr)
        *prec = p;
    if (flags & kEmpty)
        return empty_for(v, type, adjust);
    if (kind_refused(type, flags))
        return EC_INVALID_DATETIME;
    if (!(flags & kZone))
        v->zone = 480;
    wvtime_reset_low(v, type, adjust);
    return 0;
}

int32_t chg_dtype_low(const char *text, int32_t len, int32_t *type, wvtime *v, int32_t *prec,
                      int32_t adjust)
{
    int32_t flags = 0;
    int32_t p = 0;
    int32_t state = 0;
    const bool time_target = *type == WVTIME_TYPE_TIME || *type == WVTIME_TYPE_TIME_TZ;
    // With time_text_mode 1 in modes 2 or 4, a time target has its text read as time-only, from
    // the hour.
    if (time_target && global_calc_var.time_text_mode == 1 && (mode() == 4 || mode() == 2))
        flags = kTimeOnly;
    if (!wvtime_from_char_ex_new2(text, len, v, &flags, &p, &state))
        return EC_INVALID_DATETIME;
    if (flags & kEmpty)
        return empty_for(v, *type, adjust);
    // Under mode 7 a time target refuses text that stops before the minute: "10" ends at state 5,
    // while "10:20" reaches state 6.
    if (time_target && global_calc_var.time_text_mode == 1 && mode() == 7 && state <= 5)
        return EC_INVALID_DATETIME;
    if (kind_refused(*type, flags))
        return EC_INVALID_DATETIME;
    int32_t t = *type;
    const bool zoned = (flags & kZone) != 0;
    const bool dt = t == WVTIME_TYPE_DATETIME || t == WVTIME_TYPE_DATETIME_TZ ||
                    t == WVTIME_TYPE_DATETIME9 || t == WVTIME_TYPE_DATETIME9_TZ;
    if (t == WVTIME_TYPE_TIME || t == WVTIME_TYPE_TIME_TZ) {
        t = zoned ? WVTIME_TYPE_TIME_TZ : WVTIME_TYPE_TIME;
        p = 6;
    } else if (dt) {
        if (zoned)
            t = p > 6 ? WVTIME_TYPE_DATETIME9_TZ : WVTIME_TYPE_DATETIME_TZ;
        else
            t = p > 6 ? WVTIME_TYPE_DATETIME9 : WVTIME_TYPE_DATETIME;
    }
    if (t == WVTIME_TYPE_DATETIME || t == WVTIME_TYPE_DATETIME_TZ) {
        p = 6;
        if (global_calc_var.datetime9_mode == 1) {
            t = t == WVTIME_TYPE_DATETIME ? WVTIME_TYPE_DATETIME9 : WVTIME_TYPE_DATETIME9_TZ;
            p = 9;
        }
    } else if (t == WVTIME_TYPE_DATETIME9 || t == WVTIME_TYPE_DATETIME9_TZ) {
        p = 9;
        if (global_calc_var.datetime9_mode == 0) {
            // Example: 123456789 nanoseconds become 123456000.
            const uint32_t ns = wvt::frac_of(v);
            wvt::set_frac(v, ns - ns % 1000);
            t = t == WVTIME_TYPE_DATETIME9 ? WVTIME_TYPE_DATETIME : WVTIME_TYPE_DATETIME_TZ;
            p = 6;
        }
    } else if (p > 9) {
        p = 9;
    }
    wvtime_reset_low(v, t, adjust);
    *type = t;
    if (prec != nullptr)
        *prec = p;
    return 0;
}

} // namespace

WV_EXPORT int32_t wvtime_from_char_ex2(const char *text, int32_t len, int32_t type, wvtime *v,
                                       int32_t *prec)
{
    return from_char_ex2_low(text, len, type, v, prec, 0);
}

WV_EXPORT int32_t wvtime_from_char_ex2_with_adjust(const char *text, int32_t len, int32_t type,
                                                   wvtime *v, int32_t *prec)
{
    return from_char_ex2_low(text, len, type, v, prec, 1);
}

WV_EXPORT int32_t wvtime_from_char_ex2_low(const char *text, int32_t len, int32_t type, wvtime *v,
                                           int32_t *prec, int32_t adjust)
{
    return from_char_ex2_low(text, len, type, v, prec, adjust);
}

WV_EXPORT int32_t wvtime_from_char_ex3(const char *text, int32_t len, int32_t type, wvtime *v,
                                       int32_t *prec)
{
    int32_t flags = 0;
    int32_t p = 0;
    if (!wvtime_from_char_ex_new2(text, len, v, &flags, &p, nullptr))
        return EC_INVALID_DATETIME;
    if (prec != nullptr)
        *prec = p;
    if (flags & kEmpty)
        return WVTIME_EMPTY_TEXT;
    if (kind_refused(type, flags))
        return EC_INVALID_DATETIME;
    wvtime_reset(v, type);
    return 0;
}

WV_EXPORT int32_t wvtime_from_char_with_chg_dtype(const char *text, int32_t len, int32_t *type,
                                                  wvtime *v, int32_t *prec)
{
    return chg_dtype_low(text, len, type, v, prec, 0);
}

WV_EXPORT int32_t wvtime_from_char_with_chg_dtype_with_adjust(const char *text, int32_t len,
                                                              int32_t *type, wvtime *v,
                                                              int32_t *prec)
{
    return chg_dtype_low(text, len, type, v, prec, 1);
}

WV_EXPORT int32_t wvtime_from_char_with_chg_dtype_low(const char *text, int32_t len, int32_t *type,
                                                      wvtime *v, int32_t *prec, int32_t adjust)
{
    return chg_dtype_low(text, len, type, v, prec, adjust);
}

// The zone range is checked before parsing, and the results are 1 or 0. Text without its own zone
// takes the given zone; that includes empty text, whose zone is replaced too.
WV_EXPORT int32_t wvtime_from_char_with_tz(const char *text, int32_t len, int32_t zone, wvtime *v)
{
    int32_t flags = 0, prec = 0;
    if (zone < -779 || zone > 840)
        return 0;
    if (!wvtime_from_char_ex_new2(text, len, v, &flags, &prec, nullptr))
        return 0;
    if (!(flags & kZone))
        v->zone = static_cast<int16_t>(zone);
    return 1;
}

// Errors come in this order: a parse failure first, then empty text, then the zone range. An
// out-of-range zone is therefore reported only for text that parsed and was not empty.
WV_EXPORT int32_t wvtime_from_char_with_tz2(const char *text, int32_t len, int32_t zone, wvtime *v)
{
    int32_t flags = 0, prec = 0;
    if (!wvtime_from_char_ex_new2(text, len, v, &flags, &prec, nullptr))
        return EC_INVALID_DATETIME;
    if (flags & kEmpty)
        return WVTIME_EMPTY_TEXT;
    if (zone < -779 || zone > 840)
        return EC_TIME_ZONE_RANGE;
    if (!(flags & kZone))
        v->zone = static_cast<int16_t>(zone);
    return 0;
}

WV_EXPORT int32_t wvtime_ltz_from_char(const char *text, int32_t len, wvtime *v, int32_t word,
                                       int32_t session_zone)
{
    int32_t type = WVTIME_TYPE_DATETIME;
    int32_t prec = 0;
    const int32_t rc = wvtime_from_char_with_chg_dtype(text, len, &type, v, &prec);
    if (rc != 0)
        return rc;
    // A zoned result is shifted by session_zone minus the text's zone, in minutes, and keeps the
    // text's zone field. Example: with text zone 330 and session_zone 60, the shift is -270
    // minutes.
    if (type != WVTIME_TYPE_DATETIME && type != WVTIME_TYPE_DATETIME9) {
        wvtime moved{};
        const int32_t r2 = wvtime_add_by_fmt(v, WVTIME_UNIT_MINUTE,
                                             static_cast<int16_t>(session_zone) - v->zone, &moved);
        if (r2 != 0)
            return r2;
        moved.zone = v->zone;
        *v = moved;
    }
    // The low twelve bits of word give the target precision. Rounding happens only when that is
    // below the parsed precision, and wvtime_round_by_prec gets word with bit 0x1000 cleared.
    const int32_t target = word & 0xFFF;
    if (target < prec) {
        wvtime rounded{};
        const int32_t r3 = wvtime_round_by_prec(v, word & ~0x1000, &rounded);
        if (r3 != 0)
            return r3;
        *v = rounded;
    }
    return 0;
}
