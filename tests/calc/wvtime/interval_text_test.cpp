// Interval text: type names, the three writers, complete literals and bare
// field text, and the round trip of every kind through writer and reader.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>

#include "wv/mem_heap.h"
#include "wv/wvtime_ivl.h"

namespace interval_text_test
{
namespace
{

// Packs kind, leading precision and fraction precision into one type word as kind*256 + lead*16 +
// frac, so W(6, 9, 3) = 1536 + 144 + 3 = 1683; lead and frac stay in their own four bits only
// while below 16.
constexpr int32_t W(int32_t kind, int32_t lead, int32_t frac)
{
    return kind * 256 + lead * 16 + frac;
}

std::string dt_str(const interval_dt &v)
{
    // Puts every field, the type word included, into one string, so a single EXPECT_EQ compares
    // whole values and a failure prints all six fields at once.
    return std::to_string(v.days) + " " + std::to_string(v.hours) + ":" +
           std::to_string(v.minutes) + ":" + std::to_string(v.seconds) + "." +
           std::to_string(v.fraction) + " type " + std::to_string(v.type);
}

TEST(IntervalName, EveryKind)
{
    // Indexed by kind 0 to 12, each with leading precision 3 and fraction precision 4; the order
    // of this table is the kind numbering the other tests rely on.
    const char *names[13] = {"INTERVAL YEAR(3)",
                             "INTERVAL YEAR(3) TO MONTH",
                             "INTERVAL MONTH(3)",
                             "INTERVAL DAY(3)",
                             "INTERVAL DAY(3) TO HOUR",
                             "INTERVAL DAY(3) TO MINUTE",
                             "INTERVAL DAY(3) TO SECOND(4)",
                             "INTERVAL HOUR(3)",
                             "INTERVAL HOUR(3) TO MINUTE",
                             "INTERVAL HOUR(3) TO SECOND(4)",
                             "INTERVAL MINUTE(3)",
                             "INTERVAL MINUTE(3) TO SECOND(4)",
                             "INTERVAL SECOND(3, 4)"};
    for (int k = 0; k < 13; ++k) {
        char buf[64];
        const int32_t n = interval_ntype_to_name(W(k, 3, 4), buf);
        EXPECT_STREQ(buf, names[k]);
        // The name writer returns the length it wrote, not counting the terminator.
        EXPECT_EQ(n, static_cast<int32_t>(strlen(names[k])));
    }
    // Kind 13 lies past the last named kind: the writer returns 0 and leaves the buffer as it was.
    char buf[64] = "untouched";
    EXPECT_EQ(interval_ntype_to_name(W(13, 3, 4), buf), 0);
    EXPECT_STREQ(buf, "untouched");
}

TEST(IntervalWriter, ThreeForms)
{
    // plain puts a negative sign before the quote, inner puts it inside the quote, and bare drops
    // the keywords, always prints a sign and zero-pads the leading field to the leading precision,
    // e.g. days -1 at lead 9 becomes -000000001.
    struct Case {
        interval_dt v;
        int32_t word;
        const char *plain, *inner, *bare;
    } dt[] = {
        {{-1, -2, -3, -4, -500000, W(6, 9, 3)},
         0,
         "INTERVAL -'1 2:3:4.500' DAY(9) TO SECOND(3)",
         "INTERVAL '-1 2:3:4.500' DAY(9) TO SECOND(3)",
         "-000000001 02:03:04.500"},
        {{1, 2, 3, 4, 500000, W(6, 9, 6)},
         0,
         "INTERVAL '1 2:3:4.500000' DAY(9) TO SECOND(6)",
         "INTERVAL '1 2:3:4.500000' DAY(9) TO SECOND(6)",
         "+000000001 02:03:04.500000"},
        {{0, 10, 5, 0, 0, W(8, 9, 6)},
         0,
         "INTERVAL '10:5' HOUR(9) TO MINUTE",
         "INTERVAL '10:5' HOUR(9) TO MINUTE",
         "+000000010:05"},
        {{0, 0, 0, 5, 120000, W(12, 9, 6)},
         0,
         "INTERVAL '5.120000' SECOND(9, 6)",
         "INTERVAL '5.120000' SECOND(9, 6)",
         "+000000005.120000"},
        {{0, 0, 0, 0, -500000, W(12, 9, 6)},
         0,
         "INTERVAL -'0.500000' SECOND(9, 6)",
         "INTERVAL '-0.500000' SECOND(9, 6)",
         "-000000000.500000"},
        {{0, 0, 7, 8, 123456, W(11, 2, 2)},
         0,
         "INTERVAL '7:8.12' MINUTE(2) TO SECOND(2)",
         "INTERVAL '7:8.12' MINUTE(2) TO SECOND(2)",
         "+07:08.12"},
        {{3, 4, 0, 0, 0, W(4, 1, 6)},
         0,
         "INTERVAL '3 4' DAY(1) TO HOUR",
         "INTERVAL '3 4' DAY(1) TO HOUR",
         "+3 04"},
        // The word given replaces the value's own; fraction digits cap at 6.
        {{0, 1, 2, 3, 456789, W(9, 9, 6)},
         W(9, 2, 9),
         "INTERVAL '1:2:3.456789' HOUR(2) TO SECOND(9)",
         "INTERVAL '1:2:3.456789' HOUR(2) TO SECOND(9)",
         "+01:02:03.456789"},
    };
    // Word 0 tells each writer to use the value's own type; every writer returns 1 and overwrites
    // the whole buffer.
    for (const Case &c : dt) {
        char buf[INTERVAL_TEXT_MAX + 1];
        EXPECT_EQ(wv_interval_dt_to_char(&c.v, buf, c.word), 1);
        EXPECT_STREQ(buf, c.plain);
        EXPECT_EQ(wv_interval_dt_to_char_ora_fmt(&c.v, buf, c.word), 1);
        EXPECT_STREQ(buf, c.inner);
        EXPECT_EQ(wv_interval_dt_to_char_oracle(&c.v, buf, c.word), 1);
        EXPECT_STREQ(buf, c.bare);
    }
    // Writers do not normalise: -13 months under MONTH(9) prints as 13, not as a year and a month.
    struct YmCase {
        interval_ym v;
        const char *plain, *inner;
    } ym[] = {
        {{1, 2, W(1, 9, 6)}, "INTERVAL '1-2' YEAR(9) TO MONTH", "INTERVAL '1-2' YEAR(9) TO MONTH"},
        {{-1, -2, W(1, 9, 6)},
         "INTERVAL -'1-2' YEAR(9) TO MONTH",
         "INTERVAL '-1-2' YEAR(9) TO MONTH"},
        {{0, -13, W(2, 9, 6)}, "INTERVAL -'13' MONTH(9)", "INTERVAL '-13' MONTH(9)"},
        {{5, 0, W(0, 4, 6)}, "INTERVAL '5' YEAR(4)", "INTERVAL '5' YEAR(4)"},
        {{5, 0, W(6, 4, 6)}, "INTERVAL ", "INTERVAL "},
    };
    // A day-time kind in a year-month value still returns 1 but writes only the keyword, as the
    // last ym case shows.
    for (const YmCase &c : ym) {
        char buf[INTERVAL_TEXT_MAX + 1];
        EXPECT_EQ(wv_interval_ym_to_char(&c.v, buf, 0), 1);
        EXPECT_STREQ(buf, c.plain);
        EXPECT_EQ(wv_interval_ym_to_char_ora_fmt(&c.v, buf, 0), 1);
        EXPECT_STREQ(buf, c.inner);
    }
}

TEST(IntervalWriter, ExactBuffersAndDamagedFields)
{
    // The longest text of a value within its precision fills the buffer.
    const interval_dt longest = {-999999999, -23, -59, -59, -999999, W(6, 9, 6)};
    // Allocated at exactly INTERVAL_TEXT_MAX + 1 bytes, so any write past the terminator leaves
    // the allocation instead of landing in slack on the stack.
    char *buf = new char[INTERVAL_TEXT_MAX + 1];
    EXPECT_EQ(wv_interval_dt_to_char(&longest, buf, 0), 1);
    EXPECT_EQ(strlen(buf), size_t{INTERVAL_TEXT_MAX});
    EXPECT_EQ(wv_interval_dt_to_char_oracle(&longest, buf, 0), 1);
    // Fields beyond the precision (a stored value is not validated) would
    // pass the longest text: nothing is written past it.
    const interval_dt wild = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, W(6, 9, 6)};
    // The plain writer refuses text longer than INTERVAL_TEXT_MAX: it returns 0 and leaves an
    // empty string.
    EXPECT_EQ(wv_interval_dt_to_char(&wild, buf, 0), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(wv_interval_dt_to_char_ora_fmt(&wild, buf, 0), 0);
    // The bare form of the same fields just fits: 56 characters.
    EXPECT_EQ(wv_interval_dt_to_char_oracle(&wild, buf, W(6, 15, 15)), 1);
    EXPECT_STREQ(buf, "-000002147483648 2147483648:2147483648:2147483648.214748");
    const interval_ym ywild = {INT32_MIN, INT32_MIN, W(1, 15, 15)};
    // The year-month writer prints INT32_MIN fields by magnitude, as 2147483648, still within the
    // limit.
    EXPECT_EQ(wv_interval_ym_to_char(&ywild, buf, 0), 1);
    EXPECT_STREQ(buf, "INTERVAL -'2147483648-2147483648' YEAR(15) TO MONTH");
    delete[] buf;
}

TEST(IntervalReader, Literals)
{
    struct Case {
        const char *text;
        int32_t word;
        int32_t rc, y, m;
    } ym[] = {
        {"INTERVAL '1-2' YEAR TO MONTH", W(1, 9, 6), 0, 1, 2},
        {"INTERVAL '1-2' YEAR TO MONTH", W(0, 9, 6), 0, 1, 0},
        {"INTERVAL '1-6' YEAR TO MONTH", W(0, 9, 6), 0, 2, 0},
        {"interval -'1-2' year to month", W(1, 9, 6), 0, -1, -2},
        {"INTERVAL '-1-2' YEAR TO MONTH", W(1, 9, 6), 0, -1, -2},
        {"INTERVAL -'-1-2' YEAR TO MONTH", W(1, 9, 6), 0, 1, 2},
        {"  INTERVAL '14' MONTH(2)   ", W(1, 9, 6), 0, 1, 2},
        {"INTERVAL '123' YEAR(2)", W(0, 9, 6), EC_INVALID_INTERVAL, 0, 0},
        {"INTERVAL '5' DAY", W(0, 9, 6), EC_INVALID_INTERVAL, 0, 0},
        {"INTERVAL '1-2' YEAR TO MONTHS", W(1, 9, 6), EC_INVALID_INTERVAL, 0, 0},
        {"INTERVAL '1-2' YEAR(3 TO MONTH", W(1, 9, 6), EC_INVALID_INTERVAL, 0, 0},
        {"INTERVAL '1-2' MONTH TO YEAR", W(1, 9, 6), EC_INVALID_INTERVAL, 0, 0},
        {"1-2", W(6, 9, 6), EC_INVALID_INTERVAL, 0, 0},
    };
    for (const Case &c : ym) {
        // Prefilled with 77 so a failed read can be shown to leave the output untouched.
        interval_ym out = {77, 77, 77};
        // Reading converts to the word's kind, not the literal's: '1-2' YEAR TO MONTH under a YEAR
        // word keeps 1 year, while '1-6' rounds up to 2, and '14' MONTH becomes 1 year 2 months
        // under YEAR TO MONTH.
        ASSERT_EQ(wv_interval_ym_from_char(nullptr, c.text, &out, c.word), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(out.years, c.y) << c.text;
            EXPECT_EQ(out.months, c.m) << c.text;
            // The stored type is always the word passed in, never the precisions written in the
            // literal.
            EXPECT_EQ(out.type, c.word) << c.text;
        } else {
            EXPECT_EQ(out.years, 77) << c.text;
        }
    }
    struct DtCase {
        const char *text;
        int32_t word, rc;
        interval_dt want;
    } dt[] = {
        {"INTERVAL '1 2:3:4.5' DAY TO SECOND", 0, 0, {1, 2, 3, 4, 500000, W(6, 9, 6)}},
        {"INTERVAL '1 2:3:4.5' DAY TO SECOND(2)", W(6, 9, 6), EC_INVALID_INTERVAL, {}},
        {"INTERVAL '1 2:3:4.5' DAY(9) TO SECOND(2)", 0, 0, {1, 2, 3, 4, 500000, W(6, 9, 2)}},
        {"INTERVAL '10' MINUTE(0)", W(10, 9, 6), EC_INVALID_INTERVAL, {}},
        {"INTERVAL '10' MINUTE(10)", W(10, 9, 6), EC_INVALID_INTERVAL, {}},
        {"INTERVAL '10' MINUTE( 2 )", W(10, 9, 6), 0, {0, 0, 10, 0, 0, W(10, 9, 6)}},
        {"INTERVALX '10' MINUTE", W(10, 9, 6), EC_INVALID_INTERVAL, {}},
        {"INTERVAL '10' MINUTEX", W(10, 9, 6), EC_INVALID_INTERVAL, {}},
        {"INTERVAL '10:20' HOUR TO MINUTE junk", W(8, 9, 6), EC_INVALID_INTERVAL, {}},
        {"'1' DAY", W(3, 9, 6), EC_INVALID_INTERVAL, {}},
        {"INTERVAL '1:30' HOUR TO MINUTE", W(7, 9, 6), 0, {0, 2, 0, 0, 0, W(7, 9, 6)}},
        {"INTERVAL '12.5' SECOND(2, 0)", W(12, 9, 6), 0, {0, 0, 0, 13, 0, W(12, 9, 6)}},
        {"INTERVAL '1.999999' SECOND(9, 6)", W(12, 9, 2), 0, {0, 0, 0, 2, 0, W(12, 9, 2)}},
        {"INTERVAL '36' HOUR", W(3, 9, 6), 0, {2, 0, 0, 0, 0, W(3, 9, 6)}},
        {"INTERVAL '' SECOND", W(12, 9, 6), EC_INVALID_INTERVAL, {}},
        {"INTERVAL '1' SECOND(1, 7)", W(12, 9, 6), EC_INVALID_INTERVAL, {}},
        {"INTERVAL '1", W(12, 9, 6), EC_INVALID_INTERVAL, {}},
        {"INTERVAL '1'", W(12, 9, 6), EC_INVALID_INTERVAL, {}},
        // Word 0 keeps a literal's own type; bare text has none to keep.
        {"1 2:3:4", 0, EC_INVALID_INTERVAL, {}},
        {"INTERVAL '1-2' YEAR TO MONTH", 0, EC_INVALID_INTERVAL, {}},
    };
    for (const DtCase &c : dt) {
        interval_dt out = {77, 77, 77, 77, 77, 77};
        // The day-time reader takes the same literal grammar as the year-month reader; a
        // year-month literal with word 0 fails because its kind is not a day-time one.
        ASSERT_EQ(wv_interval_dt_from_char(nullptr, c.text, &out, c.word), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(dt_str(out), dt_str(c.want)) << c.text;
        } else {
            EXPECT_EQ(out.days, 77) << c.text;
        }
    }
}

TEST(IntervalReader, BareFields)
{
    struct Case {
        const char *text;
        int32_t word, rc;
        interval_dt want;
    } dt[] = {
        {"1 2:3:4.1234567", W(6, 9, 6), 0, {1, 2, 3, 4, 123457, W(6, 9, 6)}},
        {"1 2:3:4.1234565", W(6, 9, 3), 0, {1, 2, 3, 4, 123000, W(6, 9, 3)}},
        {" - 1 23:59:59.9999995", W(6, 9, 6), 0, {-2, 0, 0, 0, 0, W(6, 9, 6)}},
        {"1 24:00:00", W(6, 9, 6), EC_HOUR_RANGE, {}},
        {"1 2:3:60", W(6, 9, 6), EC_SECOND_RANGE, {}},
        {"1 2:60", W(5, 9, 6), EC_MINUTE_RANGE, {}},
        {"999999999 23:59:59.9999999", W(6, 9, 6), EC_INTERVAL_LEAD_OVERFLOW, {}},
        {"1.5", W(12, 9, 0), 0, {0, 0, 0, 2, 0, W(12, 9, 0)}},
        {"1:", W(8, 9, 6), 0, {0, 1, 0, 0, 0, W(8, 9, 6)}},
        {"1   2", W(4, 9, 6), 0, {1, 2, 0, 0, 0, W(4, 9, 6)}},
        {"100", W(3, 2, 6), EC_INVALID_INTERVAL, {}},
        {"99", W(3, 2, 6), 0, {99, 0, 0, 0, 0, W(3, 2, 6)}},
        // Saturation: the low 32 bits of 2^32 + 1 would read as 1.
        {"4294967297", W(3, 9, 6), EC_INVALID_INTERVAL, {}},
        {"1 4294967297", W(4, 9, 6), EC_HOUR_RANGE, {}},
        {"", W(3, 9, 6), EC_INVALID_INTERVAL, {}},
        {"+-", W(3, 9, 6), EC_INVALID_INTERVAL, {}},
        {"1x", W(3, 9, 6), EC_INVALID_INTERVAL, {}},
        {"1 2 3", W(4, 9, 6), EC_INVALID_INTERVAL, {}},
        {"1 2", W(13, 9, 6), EC_INVALID_INTERVAL, {}},
        {"1 2", W(3, 11, 6), EC_INVALID_INTERVAL, {}},
        {"12:34:56.78", W(9, 2, 6), 0, {0, 12, 34, 56, 780000, W(9, 2, 6)}},
        {"90:30.5", W(11, 2, 6), 0, {0, 0, 90, 30, 500000, W(11, 2, 6)}},
    };
    // No prefill check on failure here; only the return code is compared for the error cases.
    for (const Case &c : dt) {
        interval_dt out = {77, 77, 77, 77, 77, 77};
        ASSERT_EQ(wv_interval_dt_from_char(nullptr, c.text, &out, c.word), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(dt_str(out), dt_str(c.want)) << c.text;
        }
    }
    // The extended day-time reader rejects a year-month word.
    EXPECT_EQ(wv_dt_from_char_ex("1-2", nullptr, W(1, 9, 6)), EC_INVALID_INTERVAL);
    struct YmCase {
        const char *text;
        int32_t word, rc, y, m;
    } ym[] = {
        {"1 2", W(1, 9, 6), 0, 1, 2},
        {"1-12", W(1, 9, 6), EC_INTERVAL_MONTH_RANGE, 0, 0},
        {"1-", W(1, 9, 6), 0, 1, 0},
        {"-5", W(0, 9, 6), 0, -5, 0},
        {"--5", W(2, 9, 6), 0, 0, 5},
        {"1000000000", W(0, 9, 6), EC_INVALID_INTERVAL, 0, 0},
        {"1-2-3", W(1, 9, 6), EC_INVALID_INTERVAL, 0, 0},
    };
    for (const YmCase &c : ym) {
        interval_ym out = {77, 77, 77};
        ASSERT_EQ(wv_interval_ym_from_char(nullptr, c.text, &out, c.word), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(out.years, c.y) << c.text;
            EXPECT_EQ(out.months, c.m) << c.text;
        }
    }
    interval_ym o;
    // The extended year-month reader rejects a day-time word.
    EXPECT_EQ(wv_ym_from_char_ex("1", &o, W(3, 9, 6)), EC_INVALID_INTERVAL);
}

TEST(IntervalReader, FieldHelpers)
{
    int32_t sign = 1;
    // Returns the count of sign and blank characters consumed, 4 here; the two minus signs cancel,
    // leaving sign 1.
    EXPECT_EQ(optok("+- -7", &sign), 4);
    EXPECT_EQ(sign, 1);
    int32_t v = 0;
    // Returns the position after the field and its trailing blanks; an empty field reads as 0, and
    // a stray character gives -1.
    EXPECT_EQ(separate_one_from_dtstr("  12:3", &v, ':'), 4);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(separate_one_from_dtstr("12   3", &v, ':'), 4);
    EXPECT_EQ(separate_one_from_dtstr(":", &v, ':'), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(separate_one_from_dtstr("1a", &v, ':'), -1);
    int32_t micro = 0, next = 0;
    // Blanks between fraction digits are skipped: "1 2" reads as .12, that is 120000 microseconds,
    // and the return is the count of digits read.
    EXPECT_EQ(separate_fraction_from_dtstr("1 2", &micro, '\0', &next), 2);
    EXPECT_EQ(micro, 120000);
    // Only six digits go into the microseconds; the seventh digit is handed back in next.
    EXPECT_EQ(separate_fraction_from_dtstr("1234567", &micro, '\0', &next), 6);
    EXPECT_EQ(micro, 123456);
    EXPECT_EQ(next, 7);
    EXPECT_EQ(separate_fraction_from_dtstr("12x", &micro, '\0', &next), -1);
}

TEST(IntervalReader, LiteralPieces)
{
    const char *after = nullptr;
    // Leading blanks are skipped and after points just past the keyword; the keyword must begin
    // the text and end at a word boundary, so INTERVALS and X INTERVAL fail.
    EXPECT_EQ(wv_process_sub_cast_string("  INTERVAL'1'", "INTERVAL", &after), 1);
    EXPECT_STREQ(after, "'1'");
    EXPECT_EQ(wv_process_sub_cast_string("INTERVALS", "INTERVAL", &after), 0);
    EXPECT_EQ(wv_process_sub_cast_string("X INTERVAL", "INTERVAL", &after), 0);
    EXPECT_EQ(wv_process_sub_cast_string("TO(", "TO(", &after), 1);
    int32_t p = 0, s = 0;
    // With no parenthesis the default precision is stored and after is left where it was.
    EXPECT_EQ(wv_process_precison_cast_string(nullptr, " TO MINUTE", &after, &p, 9, 9, nullptr), 1);
    EXPECT_EQ(p, 9);
    EXPECT_STREQ(after, " TO MINUTE");
    EXPECT_EQ(wv_process_precison_cast_string(nullptr, " ( 3 ) TO", &after, &p, 9, 9, nullptr), 1);
    EXPECT_EQ(p, 3);
    EXPECT_STREQ(after, " TO");
    // Parentheses further on decide too: DAY TO SECOND(3) has no DAY(p).
    EXPECT_EQ(wv_process_precison_cast_string(nullptr, " TO SECOND(3)", &after, &p, 9, 9, nullptr),
              0);
    // Whether 0 is accepted depends on the two bounds passed in: it fails with 9, 9 and passes
    // with 6, 6.
    EXPECT_EQ(wv_process_precison_cast_string(nullptr, "(0)", &after, &p, 9, 9, nullptr), 0);
    EXPECT_EQ(wv_process_precison_cast_string(nullptr, "(0)", &after, &p, 6, 6, nullptr), 1);
    EXPECT_EQ(wv_process_precison_cast_string(nullptr, "(1 2)", &after, &p, 9, 9, nullptr), 0);
    EXPECT_EQ(wv_process_precison_cast_string(nullptr, ")(", &after, &p, 9, 9, nullptr), 0);
    // The second form reads a leading and a fraction precision; with only one number the fraction
    // keeps the default 6, and a comma with nothing after it fails.
    EXPECT_EQ(wv_process_precison_second_cast_string(nullptr, "( 0 , 6 )", &after, &p, 9, 9, &s, 6,
                                                     6, nullptr),
              1);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(s, 6);
    EXPECT_EQ(
        wv_process_precison_second_cast_string(nullptr, "(5)", &after, &p, 9, 9, &s, 6, 6, nullptr),
        1);
    EXPECT_EQ(s, 6);
    EXPECT_EQ(wv_process_precison_second_cast_string(nullptr, "(5,)", &after, &p, 9, 9, &s, 6, 6,
                                                     nullptr),
              0);

    // The pieces over a caller's heap; a text longer than the heap's first
    // block takes further blocks.
    alignas(8) uint8_t block[512];
    mem_heap *heap = mem_heap_create_low2(nullptr, nullptr, nullptr, sizeof block, block, __FILE__,
                                          __LINE__, 1, 0);
    ASSERT_NE(heap, nullptr);
    char *copy, *inner, *cursor, *end;
    int32_t sign = 0;
    // Splits a literal into an uppercased copy with trailing blanks removed, the text inside the
    // quotes, a cursor at the unit words, the end of the copy, and the sign written before the
    // quote.
    ASSERT_EQ(wv_interval_cast_str_low(nullptr, "interval - '1 2' day to hour  ", &copy, &inner,
                                       &cursor, &end, &sign, heap),
              1);
    EXPECT_STREQ(copy, "INTERVAL - '1 2' DAY TO HOUR");
    EXPECT_STREQ(inner, "1 2");
    EXPECT_STREQ(cursor, "DAY TO HOUR");
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(sign, -1);
    // 2000 blanks make the copy far longer than the 512-byte block, so the heap must take further
    // blocks.
    std::string longtext = "INTERVAL '" + std::string(2000, ' ') + "1' DAY";
    int32_t word = 0;
    interval_dt dt;
    ASSERT_EQ(wv_interval_cast_dt_string(nullptr, longtext.c_str(), &word, &dt, heap), 1);
    EXPECT_EQ(dt.days, 1);
    EXPECT_EQ(word, W(3, 9, 6));
    interval_ym ym;
    // The year-month caster rejects a DAY literal even though its text parses.
    EXPECT_EQ(wv_interval_cast_ym_string(nullptr, longtext.c_str(), &word, &ym, heap), 0);
    mem_heap_free(nullptr, heap);
    // Without a heap nothing can be copied: no literal, no crash.
    EXPECT_EQ(wv_interval_cast_dt_string(nullptr, "INTERVAL '1' DAY", &word, &dt, nullptr), 0);
    // The reader's own heap grows the same way.
    ASSERT_EQ(wv_interval_dt_from_char(nullptr, longtext.c_str(), &dt, W(7, 9, 6)), 0);
    // Read as HOUR, the literal's 1 day becomes 24 hours.
    EXPECT_EQ(dt.hours, 24);
}

// Every kind and precision: each writer's text reads back to the value.
TEST(IntervalText, RoundTripEveryKind)
{
    // A fixed seed keeps the 20000 cases the same on every run.
    std::mt19937_64 rng(15);
    const int64_t pow10[10] = {1,      10,      100,      1000,      10000,
                               100000, 1000000, 10000000, 100000000, 1000000000};
    for (int iter = 0; iter < 20000; ++iter) {
        const int32_t kind = static_cast<int32_t>(rng() % 13);
        const int32_t lead = 1 + static_cast<int32_t>(rng() % 9);
        const int32_t frac = static_cast<int32_t>(rng() % 7);
        const int32_t word = W(kind, lead, frac);
        const int32_t sign = rng() % 2 ? 1 : -1;
        // A leading value with at most lead digits, so it always fits the precision; the same sign
        // is used for every field.
        const int32_t leadv = static_cast<int32_t>(rng() % pow10[lead]) * sign;
        // Kinds up to INTERVAL_MONTH are the three year-month kinds of the name table.
        if (kind <= INTERVAL_MONTH) {
            interval_ym v = {0, 0, word};
            if (kind == INTERVAL_MONTH)
                v.months = leadv;
            else
                v.years = leadv;
            if (kind == INTERVAL_YEAR_TO_MONTH)
                v.months = static_cast<int32_t>(rng() % 12) * sign;
            char buf[INTERVAL_TEXT_MAX + 1];
            for (int form = 0; form < 2; ++form) {
                ASSERT_EQ(form ? wv_interval_ym_to_char_ora_fmt(&v, buf, 0)
                               : wv_interval_ym_to_char(&v, buf, 0),
                          1);
                interval_ym back;
                ASSERT_EQ(wv_interval_ym_from_char(nullptr, buf, &back, word), 0) << buf;
                EXPECT_EQ(interval_ym_cmp(&v, &back), 0) << buf;
            }
            continue;
        }
        interval_dt v = {0, 0, 0, 0, 0, word};
        int32_t *f[5] = {&v.days, &v.hours, &v.minutes, &v.seconds, &v.fraction};
        // From the name table: kinds 3 to 6 start at days, 7 to 9 at hours, 10 and 11 at minutes,
        // 12 at seconds.
        const int first = kind <= 6 ? 0 : kind <= 9 ? 1 : kind <= 11 ? 2 : 3;
        // Index of the last field: DAY ends at days; DAY TO HOUR and HOUR at hours; DAY TO MINUTE,
        // HOUR TO MINUTE and MINUTE at minutes; every other kind runs through the fraction.
        const int last = (kind == 3)                              ? 0
                         : (kind == 4 || kind == 7)               ? 1
                         : (kind == 5 || kind == 8 || kind == 10) ? 2
                                                                  : 4;
        // lim[0] is never used, because the first field always takes the leading value.
        const int32_t lim[5] = {0, 24, 60, 60, 1000000};
        for (int i = first; i <= last; ++i)
            *f[i] = i == first ? leadv : static_cast<int32_t>(rng() % lim[i]) * sign;
        if (last == 4) {
            // Keep only the digits the precision prints.
            v.fraction = static_cast<int32_t>(v.fraction / pow10[6 - frac] * pow10[6 - frac]);
        }
        char buf[INTERVAL_TEXT_MAX + 1];
        for (int form = 0; form < 3; ++form) {
            ASSERT_EQ(form == 0   ? wv_interval_dt_to_char(&v, buf, 0)
                      : form == 1 ? wv_interval_dt_to_char_ora_fmt(&v, buf, 0)
                                  : wv_interval_dt_to_char_oracle(&v, buf, 0),
                      1);
            interval_dt back;
            // Read back under the same word and compared field by field, type included, for each
            // of the three forms.
            ASSERT_EQ(wv_interval_dt_from_char(nullptr, buf, &back, word), 0) << buf;
            EXPECT_EQ(dt_str(back), dt_str(v)) << buf;
        }
    }
}

} // namespace
} // namespace interval_text_test
