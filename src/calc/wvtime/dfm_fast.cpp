// Fixed readers of the fast layouts of a compiled date format: a strict
// length-bounded family (a first try; the general reader takes every text
// they refuse) and a lenient NUL-terminated family whose result is final.
// Both read through the bounded byte reader and never look past the text.
#include <string.h>

#include "base/codec.h"
#include "wv/wvtime_fmt.h"

namespace
{

// Nonzero result codes; every reader here returns 0 on success and one of these, or a code from
// wvtime_adjust_year, on failure.
constexpr int32_t kInvalidDate = -6123;
constexpr int32_t kTooLong = -6124;
constexpr int32_t kYear = EC_YEAR_RANGE;
constexpr int32_t kMonth = EC_MONTH_RANGE;
constexpr int32_t kDay = EC_DAY_RANGE;
constexpr int32_t kHour = EC_HOUR_RANGE;
constexpr int32_t kMinute = EC_MINUTE_RANGE;
constexpr int32_t kSecond = EC_SECOND_RANGE;
constexpr int32_t kFrac = EC_FRAC_RANGE;
constexpr int32_t kInvalidTime = -6139;
constexpr int32_t kHour12 = -6168;
constexpr int32_t kLiteral = EC_LITERAL_NOT_MATCH;
constexpr int32_t kDatetime = EC_INVALID_DATETIME;

// Only these four bytes count as blanks; a vertical tab or form feed is neither blank nor
// punctuation, so it ends a field with a fault.
inline bool blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
constexpr bool digit(int c)
{
    return c >= '0' && c <= '9';
}
constexpr bool letter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The printable ASCII that is neither a digit nor a letter, as two words of
// bits: a test without branches for the separators of every layout.
constexpr uint64_t punct_bits(int half)
{
    // Word 0 covers codes 0-63 and word 1 covers 64-127; '-' (0x2D) sets bit 45 of word 0 and '_'
    // (0x5F) sets bit 31 of word 1, while the space (0x20) and DEL (0x7F) set nothing.
    uint64_t bits = 0;
    for (int c = half * 64; c < half * 64 + 64; ++c)
        if (c > 0x20 && c <= 0x7E && !digit(c) && !letter(c))
            bits |= uint64_t{1} << (c - half * 64);
    return bits;
}
constexpr uint64_t kPunct[2] = {punct_bits(0), punct_bits(1)};
[[gnu::always_inline]] inline bool punct(int c)
{
    // The cast turns a negative end-of-text value from peek into a large unsigned number, so it
    // and every byte of 128 or more fail the u < 128 test before the table is indexed.
    const unsigned u = static_cast<unsigned>(c);
    return u < 128 && ((kPunct[u >> 6] >> (u & 63)) & 1) != 0;
}
inline bool blank_or_punct(int c)
{
    return blank(c) || punct(c);
}

using wv::ByteReader;

// Walks index links from the first node and returns that node's code; a null format or a list
// shorter than index + 1 nodes falls back to DFM_YYYY.
int32_t year_code(const dfm *f, int index)
{
    const dfm_node *n = f != nullptr ? f->first : nullptr;
    for (int i = 0; i < index && n != nullptr; ++i)
        n = n->next;
    return n != nullptr ? n->code : int32_t{DFM_YYYY};
}

/* ---- Length-bounded pieces ---------------------------------------------------------------- */

void skip_blanks(ByteReader &r)
{
    while (blank(r.peek()))
        r.skip(1);
}

// A digit field of width w; -1 digits read on a fault.
int32_t lb_field(ByteReader &r, int32_t w, int32_t fault, int32_t *value, int32_t *count)
{
    // Reads at most w digits; stopping early is allowed only at the end, a blank or punctuation.
    // When w digits were read the next byte is not checked, so "12345" with w = 4 yields 1234 and
    // leaves '5'. Zero digits are accepted: value 0, count 0. Outputs are untouched on a fault.
    int32_t v = 0, n = 0;
    while (n < w && digit(r.peek())) {
        v = v * 10 + (r.u8() - '0');
        ++n;
    }
    if (n < w && !r.at_end() && !blank_or_punct(r.peek()))
        return fault;
    *value = v;
    if (count != nullptr)
        *count = n;
    return 0;
}

// Blanks and punctuation; the punctuation count, the last byte consumed.
int32_t lb_run(ByteReader &r, int *last = nullptr)
{
    // Blanks are consumed but not counted: " - " gives 1 and leaves last at the final blank, so
    // last is not always punctuation.
    int32_t p = 0;
    while (blank_or_punct(r.peek())) {
        const int c = r.u8();
        if (last != nullptr)
            *last = c;
        if (punct(c))
            ++p;
    }
    return p;
}

// A run before a month or a day (rule of at most `limit` punctuation).
int32_t lb_sep(ByteReader &r, int32_t limit)
{
    // Also fails when the run used up the text, since a field must follow.
    if (lb_run(r) > limit || r.at_end())
        return kInvalidDate;
    return 0;
}

// A '+' is taken for any year code, but '-' only for DFM_SYYYY; the year has up to four digits,
// and their count n goes to wvtime_adjust_year with the value.
int32_t lb_first_year(ByteReader &r, int32_t code, int32_t *year)
{
    bool negative = false;
    if (r.peek() == '+' || r.peek() == '-')
        negative = r.u8() == '-';
    int32_t v = 0, n = 0;
    int32_t rc = lb_field(r, 4, kYear, &v, &n);
    if (rc != 0)
        return rc;
    if (negative) {
        if (code != DFM_SYYYY)
            return kYear;
        v = -v;
    }
    rc = wvtime_adjust_year(&v, n);
    if (rc != 0)
        return rc;
    *year = v;
    return 0;
}

// The run before a later year may hold two punctuation bytes only when the second is the sign:
// "01-02--2024" reads -2024 for DFM_SYYYY. A blank after the sign makes last a blank, and the run
// fails.
int32_t lb_later_year(ByteReader &r, int32_t code, int32_t *year)
{
    int last = 0;
    const int32_t p = lb_run(r, &last);
    if (p > 2 || r.at_end())
        return kInvalidDate;
    bool negative = false;
    if (p == 2) {
        if (last != '+' && last != '-')
            return kInvalidDate;
        negative = last == '-';
    }
    int32_t v = 0, n = 0;
    int32_t rc = lb_field(r, 4, kYear, &v, &n);
    if (rc != 0)
        return rc;
    if (negative) {
        if (code != DFM_SYYYY)
            return kYear;
        v = -v;
    }
    rc = wvtime_adjust_year(&v, n);
    if (rc != 0)
        return rc;
    *year = v;
    return 0;
}

// The values index the ymd output array, so order[i] picks which output each position fills.
enum Field { kY, kM, kD };

// year_node is the index of the format node whose code decides whether a year sign is allowed;
// fault[i] is the code a bad digit field at position i returns.
struct DateLayout {
    Field order[3];
    int year_node;
    int32_t limit[2]; // punctuation before the 2nd and 3rd field
    int32_t fault[3];
};

int32_t field_code(Field f)
{
    return f == kY ? kYear : f == kM ? kMonth : kDay;
}

// The date part of every length-bounded layout; stops after the last field.
int32_t lb_date(ByteReader &r, const DateLayout &l, const dfm *format, int32_t *ymd[3])
{
    // A separator before a year is read by lb_later_year itself, so only month and day go through
    // lb_sep.
    skip_blanks(r);
    const int32_t code = year_code(format, l.year_node);
    for (int i = 0; i < 3; ++i) {
        const Field f = l.order[i];
        int32_t *out = ymd[f];
        int32_t rc;
        // Reaching the end before the second or third field means a field is missing.
        if (i > 0 && r.at_end())
            return kInvalidDate;
        if (f == kY) {
            rc = i == 0 ? lb_first_year(r, code, out) : lb_later_year(r, code, out);
        } else {
            if (i > 0) {
                rc = lb_sep(r, l.limit[i - 1]);
                if (rc != 0)
                    return rc;
            }
            rc = lb_field(r, 2, l.fault[i], out, nullptr);
        }
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Indexed by the which argument; the trailing numbers are the public layout numbers. The last row
// allows no punctuation between fields but still skips blanks, so "20240115" reads 2024, 01, 15.
constexpr DateLayout kDateLayouts[7] = {
    {{kY, kM, kD}, 0, {1, 1}, {kYear, kMonth, kInvalidDate}}, // 1
    {{kY, kD, kM}, 0, {1, 1}, {kYear, kDay, kMonth}},         // 2
    {{kM, kD, kY}, 2, {1, 2}, {kInvalidDate, kDay, kYear}},   // 3
    {{kM, kY, kD}, 1, {2, 1}, {kMonth, kYear, kDay}},         // 4
    {{kD, kM, kY}, 2, {1, 2}, {kDay, kMonth, kYear}},         // 5
    {{kD, kY, kM}, 1, {2, 1}, {kDay, kYear, kMonth}},         // 6
    {{kY, kM, kD}, 0, {0, 0}, {kYear, kMonth, kDay}},         // 11
};

// Blanks after the date are accepted. Other leftover text fails: with rest given, rest gets the
// offset of its first byte and kTooLong is returned; without rest the result is kInvalidDate.
int32_t lb_date_layout(const char *text, uint32_t len, int32_t *year, int32_t *month, int32_t *day,
                       uint32_t *rest, const dfm *format, int which)
{
    *year = *month = *day = 0;
    ByteReader r(text, len);
    int32_t *ymd[3] = {year, month, day};
    int32_t rc = lb_date(r, kDateLayouts[which], format, ymd);
    if (rc != 0)
        return rc;
    skip_blanks(r);
    if (r.at_end())
        return 0;
    if (rest == nullptr)
        return kInvalidDate;
    *rest = static_cast<uint32_t>(r.pos());
    return kTooLong;
}

/* ---- NUL-terminated pieces ---------------------------------------------------------------- */

ByteReader nul_text(const char *text)
{
    // A null text reads as empty.
    return ByteReader(text, text != nullptr ? strlen(text) : 0);
}

// Digits without limit (or up to `limit`); a value past the int32 range
// fails with the field's code rather than wrap. Ends at the end, a blank or
// punctuation; *ended_at_end tells whether the text ran out.
int32_t nt_field(ByteReader &r, int32_t limit, int32_t fault, int32_t *value, int32_t *count)
{
    // Accumulates in 64 bits and checks after each digit, so the value cannot wrap before the
    // test; a limit of 0 means no width limit.
    int64_t v = 0;
    int32_t n = 0;
    while ((limit == 0 || n < limit) && digit(r.peek())) {
        v = v * 10 + (r.u8() - '0');
        if (v > INT32_MAX)
            return fault;
        ++n;
    }
    if ((limit == 0 || n < limit) && !r.at_end() && !blank_or_punct(r.peek()))
        return fault;
    *value = static_cast<int32_t>(v);
    if (count != nullptr)
        *count = n;
    return 0;
}

// Skips only spaces and tabs, not line breaks, and passes no digit count to wvtime_adjust_year,
// unlike the length-bounded year readers.
int32_t nt_year(ByteReader &r, int32_t code, int32_t limit, int32_t *year, int32_t *count)
{
    while (r.peek() == ' ' || r.peek() == '\t')
        r.skip(1);
    bool negative = false;
    if (r.peek() == '+' || r.peek() == '-')
        negative = r.u8() == '-';
    int32_t v = 0;
    int32_t rc = nt_field(r, limit, kYear, &v, count);
    if (rc != 0)
        return rc;
    if (negative) {
        if (code != DFM_SYYYY)
            return kYear;
        v = -v;
    }
    *year = v;
    return 0;
}

// Layouts 1-6: fields without width, one byte stepped over between them.
int32_t nt_date(ByteReader &r, const DateLayout &l, const dfm *format, int32_t *ymd[3],
                bool refuse_zero)
{
    // Exactly one byte is stepped over before the second and third fields, whatever it is. The end
    // of text before a field returns success with the rest left at the caller's zeros: "2024"
    // gives year 2024, month 0, day 0.
    const int32_t code = year_code(format, l.year_node);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (r.at_end())
                return 0;
            r.skip(1);
        }
        const Field f = l.order[i];
        int32_t rc = f == kY ? nt_year(r, code, 0, ymd[f], nullptr)
                             : nt_field(r, 0, field_code(f), ymd[f], nullptr);
        if (rc != 0)
            return rc;
        // Only layout 01 asks for this; the other layouts accept year 0.
        if (f == kY && refuse_zero && *ymd[f] == 0)
            return kYear;
    }
    return 0;
}

// Layout 11's date: 4, 2 and 2 digits with nothing between them. *stop is
// set when a month or day found no digit.
int32_t nt_compact_date(ByteReader &r, const dfm *format, int32_t *year, int32_t *month,
                        int32_t *day, bool *stop)
{
    *stop = false;
    // Year 0 is refused, and the year reads up to four digits, so "20240115" splits into 2024, 01
    // and 15.
    int32_t rc = nt_year(r, year_code(format, 0), 4, year, nullptr);
    if (rc != 0)
        return rc;
    if (*year == 0)
        return kYear;
    int32_t n = 0;
    rc = nt_field(r, 2, kMonth, month, &n);
    if (rc != 0)
        return rc;
    if (n == 0) {
        *stop = true;
        return 0;
    }
    rc = nt_field(r, 2, kDay, day, &n);
    if (rc != 0)
        return rc;
    if (n == 0)
        *stop = true;
    return 0;
}

// Row 6 is layout 11, whose fields have no separators and so cannot go through nt_date.
int32_t nt_date_layout(const char *text, int32_t *year, int32_t *month, int32_t *day,
                       const dfm *format, int which)
{
    *year = *month = *day = 0;
    ByteReader r = nul_text(text);
    if (which == 6) {
        bool stop = false;
        return nt_compact_date(r, format, year, month, day, &stop);
    }
    int32_t *ymd[3] = {year, month, day};
    return nt_date(r, kDateLayouts[which], format, ymd, which == 0);
}

} // namespace

/* ---- Fraction digits ------------------------------------------------------------------------ */

void wvtime_fractional_seconds(int64_t digits, int32_t count, int32_t code, int32_t *out)
{
    // digits holds count fraction digits as an integer; the result is the fraction scaled to nine
    // digits. A code of DFM_STAR discards the fraction.
    if (digits == 0 || code == DFM_STAR) {
        *out = 0;
        return;
    }
    static const int64_t kPow[10] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};
    // p is the number of digits kept. Example: digits 12345, count 5, p 3 gives scale 100, q 123,
    // digits 12300, then times 10^4 gives 123000000.
    const int32_t p = code - 11;
    if (count > p && count - p <= 9) {
        const int64_t scale = kPow[count - p];
        const int64_t q = digits / scale;
        // A fraction whose kept digits are all zero, e.g. "00005" with p 3, ends as exactly 0.
        if (q == 0) {
            *out = 0;
            return;
        }
        digits = q * scale;
    }
    // Nine digits need no scaling, so the upper bound stops at 8.
    if (count >= 0 && count <= 8)
        digits *= kPow[9 - count];
    *out = static_cast<int32_t>(digits);
}

/* ---- Date layouts -------------------------------------------------------------------------------
 */

int32_t char_to_date_fast_01_with_alen(const char *text, uint32_t len, int32_t *year,
                                       int32_t *month, int32_t *day, uint32_t *rest,
                                       const dfm *format)
{
    // Only layout 01 passes rest, so only its readers report where leftover text starts.
    return lb_date_layout(text, len, year, month, day, rest, format, 0);
}
// Defines both the length-bounded and the NUL-terminated reader of layout nn, using row which of
// the layout table.
#define WV_LB_DATE(nn, which)                                                                      \
    int32_t char_to_date_fast_##nn##_with_alen(const char *text, uint32_t len, int32_t *year,      \
                                               int32_t *month, int32_t *day, const dfm *format)    \
    {                                                                                              \
        return lb_date_layout(text, len, year, month, day, nullptr, format, which);                \
    }                                                                                              \
    int32_t char_to_date_fast_##nn(const char *text, int32_t *year, int32_t *month, int32_t *day,  \
                                   const dfm *format)                                              \
    {                                                                                              \
        return nt_date_layout(text, year, month, day, format, which);                              \
    }
// Layout 11 maps to row 6, the last table row.
WV_LB_DATE(02, 1)
WV_LB_DATE(03, 2)
WV_LB_DATE(04, 3)
WV_LB_DATE(05, 4)
WV_LB_DATE(06, 5)
WV_LB_DATE(11, 6)
#undef WV_LB_DATE

int32_t char_to_date_fast_01(const char *text, int32_t *year, int32_t *month, int32_t *day,
                             const dfm *format)
{
    return nt_date_layout(text, year, month, day, format, 0);
}

/* ---- Time services ----------------------------------------------------------------------------
 */

int32_t char_to_date_fast_skip_split(const char *text, uint32_t len, int32_t end_allowed,
                                     uint32_t *pos)
{
    // pos is both input and output: on success it moves past a run of blanks holding at most one
    // punctuation byte; the end of text is accepted only when end_allowed is nonzero.
    if (*pos > len)
        return kInvalidTime;
    ByteReader r(text, len);
    r.skip(*pos);
    if (lb_run(r) > 1 || (r.at_end() && !end_allowed))
        return kInvalidTime;
    *pos = static_cast<uint32_t>(r.pos());
    return 0;
}

// Up to nine digits are read; after fewer than nine the next byte must be the end, a blank or
// punctuation. Everything after must be blanks: "123  " gives 123 with count 3, while "1234567890"
// stops after nine digits and fails on the tenth.
int32_t char_to_date_fast_fraction(const char *text, uint32_t len, int32_t code, int32_t *out)
{
    ByteReader r(text, len);
    int64_t v = 0;
    int32_t n = 0;
    while (n < 9 && digit(r.peek())) {
        v = v * 10 + (r.u8() - '0');
        ++n;
    }
    if (n < 9 && !r.at_end() && !blank_or_punct(r.peek()))
        return kFrac;
    while (!r.at_end())
        if (!blank(r.u8()))
            return kDatetime;
    wvtime_fractional_seconds(v, n, code, out);
    return 0;
}

namespace
{

// Minute, second and the fraction after an hour already read (rules 2-4).
int32_t lb_time_rest(ByteReader &r, const char *text, uint32_t len, int32_t run_fault,
                     int32_t frac_code, int32_t *minute, int32_t *second, int32_t *fraction)
{
    // Minute and second are optional: reaching the end before either returns success with it left
    // at zero. Each may be preceded by a run of at most one punctuation byte.
    int32_t *fields[2] = {minute, second};
    const int32_t faults[2] = {kMinute, kSecond};
    for (int i = 0; i < 2; ++i) {
        if (r.at_end())
            return 0;
        if (lb_run(r) > 1)
            return run_fault;
        if (r.at_end())
            return 0;
        int32_t rc = lb_field(r, 2, faults[i], fields[i], nullptr);
        if (rc != 0)
            return rc;
    }
    // After "10:20:30.5" has given the hour, this step consumes '.', and the fraction reader gets
    // "5".
    uint32_t pos = static_cast<uint32_t>(r.pos());
    int32_t rc = char_to_date_fast_skip_split(text, len, 1, &pos);
    if (rc != 0)
        return rc;
    if (pos == len)
        return 0;
    int32_t ns = 0;
    rc = char_to_date_fast_fraction(text + pos, len - pos, frac_code, &ns);
    if (rc != 0)
        return rc;
    if (fraction != nullptr)
        *fraction = ns;
    return 0;
}

// One '+' may lead; then a digit must start the first field.
int32_t lb_plus(ByteReader &r, int32_t fault)
{
    // The digit is only tested, not consumed, so the hour reader that follows sees it.
    skip_blanks(r);
    if (r.peek() == '+')
        r.skip(1);
    if (!digit(r.peek()))
        return fault;
    return 0;
}

// Output pointers of a date-time reader; fraction may be null, and then no fraction is stored.
struct DateTime {
    int32_t *year, *month, *day, *hour, *minute, *second, *fraction;
};

// Layouts 9, 10 and 12 (which = 9, 10, 12).
// The canonical text of layouts 9 and 10, "dddd-dd-dd dd:dd:dd" with an
// optional fraction after one punctuation character, read in one straight
// pass; 1 when taken (the fields and *rc then hold the result), 0 when the
// text needs the general rules. What it accepts those rules read the same.
int canonical(const char *t, uint32_t len, int32_t frac_code, const DateTime &o, int32_t clock,
              int32_t *rc)
{
    // Nineteen bytes hold the date and time; up to ten more hold one punctuation byte and at most
    // nine fraction digits. The length test also guarantees the sixteen bytes loaded below.
    if (len < 19 || len > 29)
        return 0;
    // The digits of bytes 0-15 are checked eight at a time: a byte is a digit
    // when its high nibble is 3 both as it is and with 6 added. A carry out
    // of a byte at or above 0xFA only reaches the next one when that byte
    // itself fails the first test.
    constexpr uint64_t kHigh = UINT64_C(0xF0F0F0F0F0F0F0F0), kThrees = UINT64_C(0x3030303030303030),
                       kSix = UINT64_C(0x0606060606060606);
    // Little-endian byte masks of the digit positions 0-3, 5-6 and 8-9,
    // 11-12 and 14-15.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the masks are little-endian");
    constexpr uint64_t kDigits0 = UINT64_C(0x00FFFF00FFFFFFFF),
                       kDigits1 = UINT64_C(0xFFFF00FFFF00FFFF);
    uint64_t w0, w1;
    // memcpy loads the words without any alignment requirement on the text.
    memcpy(&w0, t, 8);
    memcpy(&w1, t + 8, 8);
    auto digits = [&](uint64_t w, uint64_t m) {
        // '7' (0x37) has high nibble 3 and 0x37 + 6 = 0x3D still has 3, so it passes; ':' (0x3A)
        // becomes 0x40 and '/' (0x2F) fails the first test.
        return ((w & kHigh & m) == (kThrees & m)) && (((w + kSix) & kHigh & m) == (kThrees & m));
    };
    if (!digits(w0, kDigits0) || !digits(w1, kDigits1) ||
        !digit(static_cast<unsigned char>(t[17])) || !digit(static_cast<unsigned char>(t[18])))
        return 0;
    // The byte between date and time may be a space as well as punctuation; the other separators
    // must be punctuation.
    if (!punct(static_cast<unsigned char>(t[4])) || !punct(static_cast<unsigned char>(t[7])) ||
        !(t[10] == ' ' || punct(static_cast<unsigned char>(t[10]))) ||
        !punct(static_cast<unsigned char>(t[13])) || !punct(static_cast<unsigned char>(t[16])))
        return 0;
    int32_t ns = 0;
    // A length of exactly 20 leaves punctuation with no digits, which gives count 0 and a fraction
    // of 0.
    if (len > 19) {
        if (!punct(static_cast<unsigned char>(t[19])))
            return 0;
        int64_t v = 0;
        for (uint32_t i = 20; i < len; ++i) {
            const unsigned d = static_cast<unsigned char>(t[i]) - unsigned{'0'};
            if (d > 9)
                return 0;
            v = v * 10 + d;
        }
        wvtime_fractional_seconds(v, static_cast<int32_t>(len - 20), frac_code, &ns);
    }
    // Each pair of ASCII digits becomes a number: the bytes "2024" give 20 * 100 + 24 = 2024.
    auto two = [t](int i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); };
    int32_t year = two(0) * 100 + two(2);
    const int32_t hour = two(11);
    // Year 0 or an hour out of the clock's range makes this return 0, so the general path below
    // reads the text and reports the fault.
    if (year == 0 || (clock == DFM_HH24 ? hour > 23 : hour > 12))
        return 0;
    *o.year = year;
    *o.month = two(5);
    *o.day = two(8);
    *o.hour = hour;
    *o.minute = two(14);
    *o.second = two(17);
    if (o.fraction != nullptr)
        *o.fraction = ns;
    *rc = 0;
    return 1;
}

int32_t lb_date_time(const char *text, uint32_t len, int32_t frac_code, const DateTime &o,
                     const dfm *format, int which)
{
    // Layout 12 never takes the straight pass. The third format node must exist with at least one
    // byte of text before a following node, and that following node's code is the clock.
    if (which != 12 && format != nullptr && format->first != nullptr) {
        // Only a literal after DD that allows one character between date and time.
        const dfm_node *dd = format->first->next != nullptr ? format->first->next->next : nullptr;
        if (dd != nullptr && dd->next != nullptr && dd->text_len >= 1) {
            int32_t rc = 0;
            if (canonical(text, len, which == 10 ? frac_code : int32_t{DFM_STAR}, o, dd->next->code,
                          &rc))
                return rc;
        }
    }
    *o.year = *o.month = *o.day = *o.hour = *o.minute = *o.second = 0;
    if (o.fraction != nullptr)
        *o.fraction = 0;
    ByteReader r(text, len);
    const int32_t code = year_code(format, 0);
    skip_blanks(r);
    int32_t rc;
    // Unlike lb_first_year, a '+' here is also refused unless the code is DFM_SYYYY: "+2024" under
    // DFM_YYYY gives kLiteral.
    if (which == 10) {
        // Nothing but the year's sign may stand before its digits.
        bool negative = false;
        uint32_t run = 0;
        int last = 0;
        while (blank_or_punct(r.peek())) {
            last = r.u8();
            ++run;
        }
        if (run > 1 || (run == 1 && !(code == DFM_SYYYY && (last == '+' || last == '-'))))
            return kLiteral;
        negative = run == 1 && last == '-';
        int32_t v = 0, n = 0;
        rc = lb_field(r, 4, kYear, &v, &n);
        if (rc != 0)
            return rc;
        if (negative)
            v = -v;
        rc = wvtime_adjust_year(&v, n);
        if (rc != 0)
            return rc;
        *o.year = v;
    } else {
        rc = lb_first_year(r, code, o.year);
        if (rc != 0)
            return rc;
    }
    // Layout 12 allows no punctuation between year, month and day; the others allow one.
    const int32_t limit = which == 12 ? 0 : 1;
    int32_t *md[2] = {o.month, o.day};
    const int32_t faults[2] = {kMonth, kDay};
    for (int i = 0; i < 2; ++i) {
        if (r.at_end())
            return kInvalidDate;
        rc = lb_sep(r, limit);
        if (rc != 0)
            return rc;
        rc = lb_field(r, 2, faults[i], md[i], nullptr);
        if (rc != 0)
            return rc;
    }
    // Layouts 9 and 10 accept a date alone, with or without trailing blanks and punctuation;
    // layout 12 requires a time.
    if (r.at_end())
        return which == 12 ? kDatetime : 0;
    const int32_t p = lb_run(r);
    if (r.at_end())
        return which == 12 ? kDatetime : 0;
    // dd is the third format node, whose text separates date and time: if that text is all spaces,
    // up to text_len punctuation bytes may stand between date and time, otherwise one. A layout 9
    // text of length 14 skips this count.
    const dfm_node *dd =
        format != nullptr && format->first != nullptr ? format->first->next : nullptr;
    dd = dd != nullptr ? dd->next : nullptr;
    if (dd != nullptr && (which != 9 || len != 14)) {
        const bool spaces = dfm_split_is_space(dd->text, 0, dd->text_len) != 0;
        if (p > (spaces ? dd->text_len : 1))
            return kDatetime;
    }
    rc = lb_field(r, 2, kHour, o.hour, nullptr);
    if (rc != 0)
        return rc;
    // The clock is the fourth node's code, DFM_HH24 when absent; hour 0 passes on either clock,
    // and a 12-hour clock refuses 13 and above.
    const int32_t clock = dd != nullptr && dd->next != nullptr ? dd->next->code : int32_t{DFM_HH24};
    if (clock == DFM_HH24 ? *o.hour > 23 : *o.hour > 12)
        return clock == DFM_HH24 ? kHour : kHour12;
    // Only layout 10 reads a fraction with its own code; layouts 9 and 12 pass DFM_STAR, so any
    // fraction there becomes 0 and their fraction pointer is null.
    return lb_time_rest(r, text, len, which == 10 ? kDatetime : kInvalidTime,
                        which == 10 ? frac_code : DFM_STAR, o.minute, o.second, o.fraction);
}

/* ---- NUL-terminated time -------------------------------------------------------------------- */

inline bool time_sep(int c)
{
    // Only these four bytes end a time field; any other punctuation is rejected by nt_time_field
    // as a non-digit.
    return c == '-' || c == '.' || c == '/' || c == ':';
}

// Rule 11: *at_end when the field ended at the end of the text.
int32_t nt_time_field(ByteReader &r, int32_t fault, int32_t *value, bool *at_end)
{
    // The separator is consumed with the field, and spaces or tabs inside a field are skipped, so
    // "1 2:" reads 12; an empty field reads 0.
    int64_t v = 0;
    for (;;) {
        const int c = r.peek();
        if (c < 0) {
            *at_end = true;
            break;
        }
        r.skip(1);
        if (time_sep(c)) {
            *at_end = false;
            break;
        }
        if (c == ' ' || c == '\t')
            continue;
        if (!digit(c))
            return fault;
        v = v * 10 + (c - '0');
        if (v > INT32_MAX)
            return fault;
    }
    *value = static_cast<int32_t>(v);
    return 0;
}

// Hour, minute, second in the order given; *sep_after when the last ended
// at a separator.
int32_t nt_time(ByteReader &r, int32_t *f[3], const int32_t faults[3], bool *sep_after)
{
    *sep_after = false;
    // "10:20:30" ends at the text's end in the third field, leaving sep_after false; "10:20:30."
    // sets it.
    for (int i = 0; i < 3; ++i) {
        bool end = false;
        int32_t rc = nt_time_field(r, faults[i], f[i], &end);
        if (rc != 0)
            return rc;
        if (end)
            return 0;
    }
    *sep_after = true;
    return 0;
}

int32_t nt_date_time(const char *text, int32_t frac_code, const DateTime &o, const dfm *format,
                     int which)
{
    *o.year = *o.month = *o.day = *o.hour = *o.minute = *o.second = 0;
    if (o.fraction != nullptr)
        *o.fraction = 0;
    ByteReader r = nul_text(text);
    int32_t rc;
    // Layout 12 reads a compact date with year 0 refused; the others read year, month and day with
    // one byte stepped over between them, and year 0 is accepted there.
    if (which == 12) {
        rc = nt_year(r, year_code(format, 0), 4, o.year, nullptr);
        if (rc != 0)
            return rc;
        if (*o.year == 0)
            return kYear;
        rc = nt_field(r, 2, kMonth, o.month, nullptr);
        if (rc == 0)
            rc = nt_field(r, 2, kDay, o.day, nullptr);
        if (rc != 0)
            return rc;
    } else {
        int32_t *ymd[3] = {o.year, o.month, o.day};
        rc = nt_date(r, kDateLayouts[0], format, ymd, false);
        if (rc != 0)
            return rc;
    }
    // A date alone is accepted; otherwise exactly one byte, whatever it is, stands between date
    // and time.
    if (r.at_end())
        return 0;
    r.skip(1);
    int32_t *f[3] = {o.hour, o.minute, o.second};
    const int32_t faults[3] = {kHour, kMinute, kSecond};
    bool sep = false;
    rc = nt_time(r, f, faults, &sep);
    if (rc != 0 || !sep)
        return rc;
    // Only layout 10 may have a separator after the second, where the fraction follows; the others
    // refuse it.
    if (which != 10)
        return kInvalidTime;
    int64_t v = 0;
    int32_t n = 0;
    for (;;) {
        const int c = r.peek();
        if (c < 0)
            break;
        r.skip(1);
        if (time_sep(c))
            break;
        if (c == ' ' || c == '\t')
            continue;
        // Up to nine fraction digits; a tenth, or any byte that is neither digit, blank nor
        // separator, gives kFrac. Spaces and tabs inside the digits are skipped.
        if (!digit(c) || n == 9)
            return kFrac;
        v = v * 10 + (c - '0');
        ++n;
    }
    wvtime_fractional_seconds(v, n, frac_code, o.fraction);
    return 0;
}

} // namespace

/* ---- Time and date-time layouts
 * ------------------------------------------------------------------ */

int32_t char_to_date_fast_07_with_alen(const char *text, uint32_t len, int32_t *hour,
                                       int32_t *minute, int32_t *second)
{
    *hour = *minute = *second = 0;
    ByteReader r(text, len);
    // A text that does not reach a digit after blanks and one optional '+' gives kHour12 rather
    // than kHour.
    int32_t rc = lb_plus(r, kHour12);
    if (rc == 0)
        rc = lb_field(r, 2, kHour, hour, nullptr);
    if (rc == 0)
        rc = lb_time_rest(r, text, len, kInvalidTime, DFM_STAR, minute, second, nullptr);
    return rc;
}

int32_t char_to_date_fast_08_with_alen(const char *text, uint32_t len, int32_t *hour,
                                       int32_t *minute, int32_t *second)
{
    *hour = *minute = *second = 0;
    ByteReader r(text, len);
    // The fields run second, minute, hour; "30:20:10" gives second 30, minute 20 and hour 10.
    int32_t rc = lb_plus(r, kSecond);
    if (rc == 0)
        rc = lb_field(r, 2, kSecond, second, nullptr);
    if (rc != 0)
        return rc;
    // The minute is required: the end before or after its separator run fails.
    if (r.at_end() || lb_run(r) > 1 || r.at_end())
        return kInvalidTime;
    rc = lb_field(r, 2, kMinute, minute, nullptr);
    // A text ending after the minute is complete; the hour is optional.
    if (rc != 0 || r.at_end())
        return rc;
    if (lb_run(r) > 1)
        return kInvalidTime;
    if (r.at_end())
        return 0;
    rc = lb_field(r, 2, kHour, hour, nullptr);
    if (rc != 0)
        return rc;
    skip_blanks(r);
    // Only blanks may follow the hour.
    return r.at_end() ? 0 : kInvalidTime;
}

int32_t char_to_date_fast_07(const char *text, int32_t *hour, int32_t *minute, int32_t *second)
{
    *hour = *minute = *second = 0;
    ByteReader r = nul_text(text);
    int32_t *f[3] = {hour, minute, second};
    const int32_t faults[3] = {kHour, kMinute, kSecond};
    bool sep = false;
    // A trailing separator after the second is accepted here, since sep_after is not looked at.
    return nt_time(r, f, faults, &sep);
}

int32_t char_to_date_fast_08(const char *text, int32_t *hour, int32_t *minute, int32_t *second)
{
    *hour = *minute = *second = 0;
    ByteReader r = nul_text(text);
    // The reversed pointer order makes nt_time read second, minute, hour from left to right.
    int32_t *f[3] = {second, minute, hour};
    const int32_t faults[3] = {kSecond, kMinute, kHour};
    bool sep = false;
    return nt_time(r, f, faults, &sep);
}

int32_t char_to_date_fast_09_with_alen(const char *text, uint32_t len, int32_t *year,
                                       int32_t *month, int32_t *day, int32_t *hour, int32_t *minute,
                                       int32_t *second, const dfm *format)
{
    // Layout 9 reads no fraction, so the fraction code is DFM_STAR and the pointer is null.
    return lb_date_time(text, len, DFM_STAR, {year, month, day, hour, minute, second, nullptr},
                        format, 9);
}

int32_t char_to_date_fast_12_with_alen(const char *text, uint32_t len, int32_t *year,
                                       int32_t *month, int32_t *day, int32_t *hour, int32_t *minute,
                                       int32_t *second, const dfm *format)
{
    return lb_date_time(text, len, DFM_STAR, {year, month, day, hour, minute, second, nullptr},
                        format, 12);
}

int32_t char_to_date_fast_10_with_alen(const char *text, uint32_t len, int32_t frac_code,
                                       int32_t *year, int32_t *month, int32_t *day, int32_t *hour,
                                       int32_t *minute, int32_t *second, int32_t *fraction,
                                       const dfm *format)
{
    // Layout 10 is the only date-time layout with a fraction, kept to the precision given by
    // frac_code.
    return lb_date_time(text, len, frac_code, {year, month, day, hour, minute, second, fraction},
                        format, 10);
}

int32_t char_to_date_fast_09(const char *text, int32_t *year, int32_t *month, int32_t *day,
                             int32_t *hour, int32_t *minute, int32_t *second, const dfm *format)
{
    // Same field order as the length-bounded layout 9, but read with the lenient one-byte steps
    // and no length.
    return nt_date_time(text, DFM_STAR, {year, month, day, hour, minute, second, nullptr}, format,
                        9);
}

int32_t char_to_date_fast_12(const char *text, int32_t *year, int32_t *month, int32_t *day,
                             int32_t *hour, int32_t *minute, int32_t *second, const dfm *format)
{
    return nt_date_time(text, DFM_STAR, {year, month, day, hour, minute, second, nullptr}, format,
                        12);
}

int32_t char_to_date_fast_10(const char *text, int32_t frac_code, int32_t *year, int32_t *month,
                             int32_t *day, int32_t *hour, int32_t *minute, int32_t *second,
                             int32_t *fraction, const dfm *format)
{
    return nt_date_time(text, frac_code, {year, month, day, hour, minute, second, fraction}, format,
                        10);
}
