// Fixed readers of the fast layouts, both families, on exact-size texts.
#include <string.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "wv/calc_var.h"
#include "wv/mem_heap.h"
#include "wv/wvtime_fmt.h"

namespace dfm_fast_test
{
namespace
{

// Collects every value a reader can write. All fields start at 0, so a field that a layout never
// writes compares equal to the zero defaults in Row.
struct Out {
    int32_t rc = 0, y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, f = 0;
    // Only the length-bounded layout 1 reader gets a pointer to this field, so for every other
    // call it stays 0.
    uint32_t rest = 0;
};

// Each test parses formats into a fresh heap and changes global_calc_var per row. SetUp and
// TearDown make sure both the heap and the global settings come back as they were.
class DfmFast : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Saves the whole global state before any row changes compatible_mode; TearDown restores
        // it from this copy.
        saved_ = global_calc_var;
        // Both flags are pinned to 0 so that results, such as an HH hour of 13 failing while HH24
        // accepts it, do not depend on what an earlier test left behind.
        global_calc_var.hh_is_hh24 = 0;
        global_calc_var.compatible_mode = 0;
        // The parsed dfm objects are allocated in this heap, so pointers returned by fmt stay
        // valid only until TearDown.
        heap_ =
            mem_heap_create_low(nullptr, nullptr, nullptr, 8192, nullptr, __FILE__, __LINE__, 0);
    }
    void TearDown() override
    {
        // Frees every format parsed during the test at once; no dfm pointer may be used after this
        // point.
        mem_heap_free(nullptr, heap_);
        // Restored last, so a compatible_mode set by the final row does not leak into later tests.
        global_calc_var = saved_;
    }
    // Parses a format text and checks that the parser picked the expected fast layout. It returns
    // the dfm even when the layout differs, and returns null when parsing produced nothing;
    // callers ASSERT on null.
    const dfm *fmt(const char *text, int16_t want_layout)
    {
        dfm *f = nullptr;
        // EXPECT rather than ASSERT, so a failed parse still returns to the caller. The caller's
        // ASSERT_NE then stops the row loop before run dereferences null.
        EXPECT_EQ(parse_date_fmt_low(nullptr, text, heap_, 9, '.', &f), 0) << text;
        if (f != nullptr) {
            // The layout number decides which reader run calls, so a mismatch here explains any
            // odd results that follow.
            EXPECT_EQ(f->fast_layout, want_layout) << text;
        }
        return f;
    }
    // Runs the reader of the format's layout on an exact-size copy.
    Out run(const dfm *f, const std::string &text, bool bounded)
    {
        // All fields start at 0, so a reader that fails early leaves zeros rather than garbage.
        // check ignores the fields on failure anyway.
        Out o;
        // The text length includes embedded NULs. For example, "2023-01-15\0"s gives n = 11, and
        // the bounded reader must treat that eleventh byte as text.
        const uint32_t n = static_cast<uint32_t>(text.size());
        // A bounded text gets exactly n bytes with no terminator, so any read past n leaves the
        // allocation. An empty bounded text gets one unused byte. A NUL-terminated text gets n + 1
        // bytes. For example, "2023" bounded is four bytes with nothing after the '3'.
        std::unique_ptr<char[]> exact(new char[bounded ? (n ? n : 1) : n + 1]);
        memcpy(exact.get(), text.data(), n);
        // Only the NUL-terminated readers get a terminator. The bounded readers must stop by the
        // length alone.
        if (!bounded)
            exact[n] = 0;
        const char *t = exact.get();
        // The switch dispatches on the layout the parser stored, not on the row's expected layout;
        // fmt has already compared the two.
        switch (f->fast_layout) {
        case 1:
            // Layout 1 is the only date reader whose bounded form reports the position of unread
            // text through rest, so it cannot share the CASE macro.
            o.rc = bounded ? char_to_date_fast_01_with_alen(t, n, &o.y, &o.m, &o.d, &o.rest, f)
                           : char_to_date_fast_01(t, &o.y, &o.m, &o.d, f);
            break;
// The date-only layouts whose readers share the same (y, m, d, format) signature in both forms.
// Token pasting builds names such as char_to_date_fast_02_with_alen from the second argument.
#define CASE(k, nn)                                                                                \
    case k:                                                                                        \
        o.rc = bounded ? char_to_date_fast_##nn##_with_alen(t, n, &o.y, &o.m, &o.d, f)             \
                       : char_to_date_fast_##nn(t, &o.y, &o.m, &o.d, f);                           \
        break;
            CASE(2, 02)
            CASE(3, 03)
            CASE(4, 04)
            CASE(5, 05)
            CASE(6, 06)
            CASE(11, 11)
#undef CASE
        case 7:
            // Layout 7 reads time only: it writes hour, minute and second and takes no format
            // pointer.
            o.rc = bounded ? char_to_date_fast_07_with_alen(t, n, &o.h, &o.mi, &o.s)
                           : char_to_date_fast_07(t, &o.h, &o.mi, &o.s);
            break;
        case 8:
            // Layout 8 has the same signature as layout 7, but the rows show its texts are read
            // second first, as in SS:MI:HH.
            o.rc = bounded ? char_to_date_fast_08_with_alen(t, n, &o.h, &o.mi, &o.s)
                           : char_to_date_fast_08(t, &o.h, &o.mi, &o.s);
            break;
        case 9:
            // Layout 9 fills date and time fields but no fraction. Its NUL-terminated form has no
            // length argument.
            o.rc = bounded ? char_to_date_fast_09_with_alen(t, n, &o.y, &o.m, &o.d, &o.h, &o.mi,
                                                            &o.s, f)
                           : char_to_date_fast_09(t, &o.y, &o.m, &o.d, &o.h, &o.mi, &o.s, f);
            break;
        case 10:
            // Layout 10 is the only reader that writes a fraction into o.f. The fast_ff_code
            // stored by the parser decides how many fraction digits survive, so "FF3" turns
            // .123456 into 123000000.
            o.rc = bounded ? char_to_date_fast_10_with_alen(t, n, f->fast_ff_code, &o.y, &o.m, &o.d,
                                                            &o.h, &o.mi, &o.s, &o.f, f)
                           : char_to_date_fast_10(t, f->fast_ff_code, &o.y, &o.m, &o.d, &o.h, &o.mi,
                                                  &o.s, &o.f, f);
            break;
        case 12:
            // Layout 12 has the same signature as layout 9; the rows pair it with a YYYYMMDD date
            // part.
            o.rc = bounded ? char_to_date_fast_12_with_alen(t, n, &o.y, &o.m, &o.d, &o.h, &o.mi,
                                                            &o.s, f)
                           : char_to_date_fast_12(t, &o.y, &o.m, &o.d, &o.h, &o.mi, &o.s, f);
            break;
        default:
            // Any other layout fails the test. The returned Out then still has rc 0, so check also
            // compares it against the row.
            ADD_FAILURE() << "no layout";
        }
        return o;
    }
    calc_var saved_{};
    mem_heap *heap_ = nullptr;
};

// Each case converts a run of fraction digits, given as a value and a digit count, to nanoseconds
// under one code. For example, 12 with count 2 reads as .12 and yields 120000000. The same
// 123456789 with count 9 gives 123456789 under code 20 but 123456000 under code 17.
TEST(DfmFraction, DigitsToNanoseconds)
{
    struct Case {
        int64_t digits;
        int32_t count, code, want;
    } cases[] = {
        {123456, 6, 14, 123000000},
        {5, 1, 18, 500000000},
        {1, 3, 13, 0},
        {12, 2, 58, 120000000},
        {123456789, 9, 20, 123456789},
        {999, 3, 54, 0},
        {0, 5, 17, 0},
        {123456789, 9, 17, 123456000},
        {7, 9, 57, 7},
    };
    for (const Case &c : cases) {
        // Starts at -1, which no expected value equals (all are 0 or more), so a call that never
        // writes out fails the comparison.
        int32_t out = -1;
        // The return code is not checked here; only the written nanoseconds are compared.
        wvtime_fractional_seconds(c.digits, c.count, c.code, &out);
        EXPECT_EQ(out, c.want) << c.digits << " " << c.count << " " << c.code;
    }
}

// One table entry: a format, its expected layout, the reading mode, the text, and the expected
// code and fields. Fields after rc default to 0, so rows that expect an error list only the code.
struct Row {
    const char *fmt;
    int16_t layout;
    bool bounded;
    // Copied into global_calc_var.compatible_mode before the format is parsed and the text is
    // read.
    int32_t mode;
    std::string text;
    int32_t rc, y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, f = 0;
    // Compared only when rc is -6124; the length-bounded layout 1 reader is the only one that
    // writes it.
    uint32_t rest = 0;
};

void check(DfmFast *t, const Row &r, const dfm *f, const Out &o)
{
    (void)t;
    (void)f;
    // The return code is always compared, whatever it is.
    EXPECT_EQ(o.rc, r.rc);
    // Fields are compared only for code 0 and -6124. For any other code the row constrains only
    // the code, and whatever the reader left in Out is ignored.
    if (r.rc == 0 || r.rc == -6124) {
        EXPECT_EQ(o.y, r.y);
        EXPECT_EQ(o.m, r.m);
        EXPECT_EQ(o.d, r.d);
        EXPECT_EQ(o.h, r.h);
        EXPECT_EQ(o.mi, r.mi);
        EXPECT_EQ(o.s, r.s);
        EXPECT_EQ(o.f, r.f);
    }
    if (r.rc == -6124) {
        EXPECT_EQ(o.rest, r.rest);
    }
}

TEST_F(DfmFast, DateLayouts)
{
    // These are the four whitespace bytes put before a year. The bounded layout 1 row shows all of
    // them skipped, while a NUL-terminated row starting with "\n" fails with -6132.
    const std::string ws = "\t\n\r ";
    // Length-bounded readers cut each field at its width, but NUL-terminated ones take a digit run
    // whole. For example, "20230115" under YYYY-MM-DD gives 2023, 1, 15 bounded but y = 20230115
    // NUL-terminated. Mode matters too: "23-01-15" gives year 23 in mode 0 but 2023 in modes 3 and
    // 4.
    const Row rows[] = {
        // Layout 1, length-bounded.
        {"YYYY-MM-DD", 1, true, 0, "2023-01-15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, true, 0, ws + "2023-01-15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, true, 0, " 2023/1/5", 0, 2023, 1, 5, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, true, 0, "2023 . 01 . 15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, true, 0, "2023-0115", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, true, 0, "20230115", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, true, 0, "2023,01,15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, true, 0, "2023 - 01 - 15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, true, 0, "2023-01-15 10:20", -6124, 2023, 1, 15, 0, 0, 0, 0, 11},
        {"YYYY-MM-DD", 1, true, 0, "2023-01-15x", -6124, 2023, 1, 15, 0, 0, 0, 0, 10},
        {"YYYY-MM-DD", 1, true, 0, "02023-01-15", -6124, 202, 3, 1, 0, 0, 0, 0, 8},
        {"YYYY-MM-DD", 1, true, 0, "2023--01-15", -6123},
        {"YYYY-MM-DD", 1, true, 0, "2023-/01-/15", -6123},
        {"YYYY-MM-DD", 1, true, 0, "+2023-01-15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, true, 0, "-2023-01-15", -6132},
        {"SYYYY-MM-DD", 1, true, 0, "-2023-01-15", 0, -2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, true, 0, "++2023-01-15", -6132},
        {"YYYY-MM-DD", 1, true, 0, "+ 2023-01-15", -6132},
        {"YYYY-MM-DD", 1, true, 0, "2023", -6123},
        {"YYYY-MM-DD", 1, true, 0, "2023-01-", -6123},
        {"YYYY-MM-DD", 1, true, 0, "2023-a1-15", -6133},
        {"YYYY-MM-DD", 1, true, 0, "2023-01-1x", -6123},
        {"YYYY-MM-DD", 1, true, 0, "", -6132},
        {"YYYY-MM-DD", 1, true, 0, "23-01-15", 0, 23, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, true, 3, "23-01-15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, true, 4, "23-01-15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        // Other length-bounded date layouts.
        {"YYYY-DD-MM", 2, true, 0, "2023-15-01", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-DD-MM", 2, true, 0, "2023-15-01 x", -6123},
        {"YYYY-DD-MM", 2, true, 0, "2023-1x-01", -6134},
        {"MM-DD-SYYYY", 3, true, 0, "05-12--2020", 0, -2020, 5, 12, 0, 0, 0, 0, 0},
        {"MM-DD-YYYY", 3, true, 0, "05-12--2020", -6132},
        {"MM-DD-YYYY", 3, true, 0, "05-12-+2020", 0, 2020, 5, 12, 0, 0, 0, 0, 0},
        {"MM-DD-YYYY", 3, true, 0, "05-12-2020", 0, 2020, 5, 12, 0, 0, 0, 0, 0},
        {"MM-DD-YYYY", 3, true, 0, "05-12-- 2020", -6123},
        {"MM-DD-YYYY", 3, true, 0, "5-1-20", 0, 20, 5, 1, 0, 0, 0, 0, 0},
        {"MM-DD-SYYYY", 3, true, 0, "-5-2020", 0, 2020, 0, 5, 0, 0, 0, 0, 0},
        {"MM-DD-YYYY", 3, true, 0, "x5-12-2020", -6123},
        {"MM-SYYYY-DD", 4, true, 0, "05--2020-12", 0, -2020, 5, 12, 0, 0, 0, 0, 0},
        {"MM-YYYY-DD", 4, true, 0, "05- 2020-12", 0, 2020, 5, 12, 0, 0, 0, 0, 0},
        {"MM-YYYY-DD", 4, true, 0, "05---2020-12", -6123},
        {"MM-YYYY-DD", 4, true, 0, "05-2020-", -6123},
        {"DD-MM-YYYY", 5, true, 0, "15.01.2023", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"DD-MM-YYYY", 5, true, 0, "1x.01.2023", -6134},
        {"DD-YYYY-MM", 6, true, 0, "15/2023/01", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"DD-YYYY-MM", 6, true, 0, "15/2023/0x", -6133},
        {"YYYYMMDD", 11, true, 0, "2023011", 0, 2023, 1, 1, 0, 0, 0, 0, 0},
        {"YYYYMMDD", 11, true, 0, "2023 01 15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYYMMDD", 11, true, 0, "2023-01-15", -6123},
        {"YYYYMMDD", 11, true, 0, "202301", -6123},
        {"YYYYMMDD", 11, true, 0, "0000 01 15", -6132},
        {"YYYYMMDD", 11, true, 3, "0000 01 15", -6132},
        {"YYYYMMDD", 11, true, 4, "0000 01 15", 0, 0, 1, 15, 0, 0, 0, 0, 0},
        // NUL-terminated.
        {"YYYY-MM-DD", 1, false, 0, "2023-01-15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, false, 0, "2023/1/5 10:00", 0, 2023, 1, 5, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, false, 0, "2023-01-15 x", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, false, 0, "20230115", 0, 20230115, 0, 0, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, false, 0, "2023 - 01 - 15", 0, 2023, 0, 0, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, false, 0, "2023-01-15x", -6134},
        {"YYYY-MM-DD", 1, false, 0, "\n2023-01-15", -6132},
        {"YYYY-MM-DD", 1, false, 0, "2023-001-15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, false, 0, "2023-01-0015", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, false, 0, "2023", 0, 2023, 0, 0, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD", 1, false, 0, "0000-01-01", -6132},
        {"YYYY-MM-DD", 1, false, 0, "-2023-01-01", -6132},
        {"SYYYY-MM-DD", 1, false, 0, " \t-2023-01-01", 0, -2023, 1, 1, 0, 0, 0, 0, 0},
        // Values past the int32 range fail instead of wrapping into range.
        {"YYYY-MM-DD", 1, false, 0, "2023-01-4294967311", -6134},
        {"YYYY-MM-DD", 1, false, 0, "2023-4294967297-15", -6133},
        {"YYYY-MM-DD", 1, false, 0, "4294969319-01-15", -6132},
        {"YYYY-DD-MM", 2, false, 0, "0000-01-01", 0, 0, 1, 1, 0, 0, 0, 0, 0},
        {"MM-DD-YYYY", 3, false, 0, " 05-12-2020", 0, 12, 0, 5, 0, 0, 0, 0, 0},
        {"MM-DD-YYYY", 3, false, 0, "05-12-2020x", -6132},
        {"MM-YYYY-DD", 4, false, 0, "05-2020-12", 0, 2020, 5, 12, 0, 0, 0, 0, 0},
        {"DD-MM-YYYY", 5, false, 0, "15.01.2023", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"DD-YYYY-MM", 6, false, 0, "15/2023/01", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYYMMDD", 11, false, 0, "20230115", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYYMMDD", 11, false, 0, "20230115xyz", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYYMMDD", 11, false, 0, "2023011", 0, 2023, 1, 1, 0, 0, 0, 0, 0},
        {"YYYYMMDD", 11, false, 0, "202301", 0, 2023, 1, 0, 0, 0, 0, 0, 0},
        {"YYYYMMDD", 11, false, 0, "2023-01-15", 0, 2023, 0, 0, 0, 0, 0, 0, 0},
        {"YYYYMMDD", 11, false, 0, "0000", -6132},
    };
    // Every row parses its own format, so a row's mode is in effect for both parsing and reading.
    for (const Row &r : rows) {
        // The trace puts format, form, text and mode on each failure message, so the failing row
        // can be found in the table.
        SCOPED_TRACE(std::string(r.fmt) + (r.bounded ? " bounded [" : " nul [") + r.text +
                     "] mode " + std::to_string(r.mode));
        // Set before fmt and run, and left in place for the next row to overwrite. TearDown
        // restores the saved value.
        global_calc_var.compatible_mode = r.mode;
        const dfm *f = fmt(r.fmt, r.layout);
        // ASSERT stops the whole test at the first missing format, because run and check
        // dereference f.
        ASSERT_NE(f, nullptr);
        check(this, r, f, run(f, r.text, r.bounded));
    }
}

TEST_F(DfmFast, TimeAndDateTimeLayouts)
{
    // The rows show that minutes and seconds are not range-checked (99:99:99 is accepted), while
    // an hour of 13 or 25 fails outside HH24. Blanks inside a NUL-terminated text join digits: "10
    // 20 30" gives hour 102030, but bounded it gives 10, 20, 30.
    const Row rows[] = {
        // Layout 7, length-bounded.
        {"HH:MI:SS", 7, true, 0, "99:99:99", 0, 0, 0, 0, 99, 99, 99, 0, 0},
        {"HH:MI:SS", 7, true, 0, "10:20", 0, 0, 0, 0, 10, 20, 0, 0, 0},
        {"HH:MI:SS", 7, true, 0, "10", 0, 0, 0, 0, 10, 0, 0, 0, 0},
        {"HH:MI:SS", 7, true, 0, "+10:20:30", 0, 0, 0, 0, 10, 20, 30, 0, 0},
        {"HH:MI:SS", 7, true, 0, "10 : 20", 0, 0, 0, 0, 10, 20, 0, 0, 0},
        {"HH:MI:SS", 7, true, 0, "10 20 30", 0, 0, 0, 0, 10, 20, 30, 0, 0},
        {"HH:MI:SS", 7, true, 0, "102030", 0, 0, 0, 0, 10, 20, 30, 0, 0},
        {"HH:MI:SS", 7, true, 0, "10-20-30", 0, 0, 0, 0, 10, 20, 30, 0, 0},
        {"HH:MI:SS", 7, true, 0, "10:20:30.123456789", 0, 0, 0, 0, 10, 20, 30, 0, 0},
        {"HH:MI:SS", 7, true, 0, "10:20:30:40", 0, 0, 0, 0, 10, 20, 30, 0, 0},
        {"HH:MI:SS", 7, true, 0, "10:", 0, 0, 0, 0, 10, 0, 0, 0, 0},
        {"HH:MI:SS", 7, true, 0, "10:20:30.", 0, 0, 0, 0, 10, 20, 30, 0, 0},
        {"HH:MI:SS", 7, true, 0, "10:20:30.5 ", 0, 0, 0, 0, 10, 20, 30, 0, 0},
        {"HH:MI:SS", 7, true, 0, "10:20:30.5 x", -6118},
        {"HH:MI:SS", 7, true, 0, "10::20", -6139},
        {"HH:MI:SS", 7, true, 0, "10:20:30..", -6139},
        {"HH:MI:SS", 7, true, 0, "10:20:30.1234567890", -6118},
        {"HH:MI:SS", 7, true, 0, "10:20:30.12x", -6138},
        {"HH:MI:SS", 7, true, 0, "10:20:30 x", -6138},
        {"HH:MI:SS", 7, true, 0, "10:2x", -6136},
        {"HH:MI:SS", 7, true, 0, "", -6168},
        {"HH:MI:SS", 7, true, 0, "x", -6168},
        {"HH:MI:SS", 7, true, 0, "++10", -6168},
        {"HH:MI:SS", 7, true, 0, "+ 10", -6168},
        // Layout 8, length-bounded.
        {"SS:MI:HH", 8, true, 0, "30:20:10", 0, 0, 0, 0, 10, 20, 30, 0, 0},
        {"SS:MI:HH", 8, true, 0, "+30:20:10", 0, 0, 0, 0, 10, 20, 30, 0, 0},
        {"SS:MI:HH", 8, true, 0, "30:20", 0, 0, 0, 0, 0, 20, 30, 0, 0},
        {"SS:MI:HH", 8, true, 0, "30:20:", 0, 0, 0, 0, 0, 20, 30, 0, 0},
        {"SS:MI:HH", 8, true, 0, "30", -6139},
        {"SS:MI:HH", 8, true, 0, "30:", -6139},
        {"SS:MI:HH", 8, true, 0, "30:20:10.5", -6139},
        {"SS:MI:HH", 8, true, 0, "30:20:10x", -6139},
        {"SS:MI:HH", 8, true, 0, "++30", -6137},
        {"SS:MI:HH", 8, true, 0, "30::20", -6139},
        // Layout 9, length-bounded.
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15 10:20:30", 0, 2023, 1, 15, 10, 20, 30, 0,
         0},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15-10:20:30", 0, 2023, 1, 15, 10, 20, 30, 0,
         0},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15 - 10:20:30", 0, 2023, 1, 15, 10, 20, 30,
         0, 0},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "20230115 102030", 0, 2023, 1, 15, 10, 20, 30, 0, 0},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15 -- 10:20:30", -6118},
        {"YYYY-MM-DD  HH24:MI:SS", 9, true, 0, "2023-01-15 -- 10:20:30", 0, 2023, 1, 15, 10, 20, 30,
         0, 0},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-1-5--1:23", 0, 2023, 1, 5, 1, 23, 0, 0, 0},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-1-5--1:2:3", -6118},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15T10:20:30", -6135},
        {"YYYY-MM-DD HH:MI:SS", 9, true, 0, "2023-01-15 13:00", -6168},
        {"YYYY-MM-DD HH12:MI:SS", 9, true, 0, "2023-01-15 13:00", -6168},
        {"YYYY-MM-DD HH:MI:SS", 9, true, 0, "2023-01-15 12:00", 0, 2023, 1, 15, 12, 0, 0, 0, 0},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15 13:00", 0, 2023, 1, 15, 13, 0, 0, 0, 0},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15 25:00:00", -6135},
        {"YYYY-MM-DD HH:MI:SS", 9, true, 0, "2023-01-15 25:00:00", -6168},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15 10", 0, 2023, 1, 15, 10, 0, 0, 0, 0},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15 10::20", -6139},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15 10:20:30.123", 0, 2023, 1, 15, 10, 20, 30,
         0, 0},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15 10:20:30 x", -6138},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01", -6123},
        // Layout 12, length-bounded.
        {"YYYYMMDD HH24:MI:SS", 12, true, 0, "20230115 10:20:30", 0, 2023, 1, 15, 10, 20, 30, 0, 0},
        {"YYYYMMDD HH24:MI:SS", 12, true, 0, "2023 01 15 10:20:30", 0, 2023, 1, 15, 10, 20, 30, 0,
         0},
        {"YYYYMMDD HH24:MI:SS", 12, true, 0, "20230115", -6118},
        {"YYYYMMDD HH24:MI:SS", 12, true, 0, "20230115  ", -6118},
        {"YYYYMMDD HH24:MI:SS", 12, true, 0, "2023-01-15 10:20:30", -6123},
        {"YYYYMMDD HH24:MI:SS", 12, true, 0, "20230115 25", -6135},
        // Layout 10, length-bounded.
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "2023-01-15 10:20:30.123456", 0, 2023, 1, 15, 10,
         20, 30, 123456000, 0},
        {"YYYY-MM-DD HH24:MI:SS.FF3", 10, true, 0, "2023-01-15 10:20:30.123456", 0, 2023, 1, 15, 10,
         20, 30, 123000000, 0},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "2023-01-15 10:20:30 5", 0, 2023, 1, 15, 10, 20,
         30, 500000000, 0},
        {"SYYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "-2023-01-15 10:20:30.5", 0, -2023, 1, 15, 10,
         20, 30, 500000000, 0},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "-2023-01-15 10:20:30.5", -6130},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "+2023-01-15 10:20:30", -6130},
        {"SYYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "+2023-01-15 10:20:30", 0, 2023, 1, 15, 10, 20,
         30, 0, 0},
        {"SYYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "--2023-01-15", -6130},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "2023-01-15 10::20", -6118},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "2023-01-15", 0, 2023, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "2023-01-15 10:20:30..5", -6139},
        {"YYYY-MM-DD HH24:MI:SS.*", 10, true, 0, "2023-01-15 10:20:30.5", 0, 2023, 1, 15, 10, 20,
         30, 0, 0},
        {"YYYY-MM-DD  HH24:MI:SS.FF6", 10, true, 0, "2023-01-15 -- 10:20:30", 0, 2023, 1, 15, 10,
         20, 30, 0, 0},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "2023-01-15 -- 10:20:30", -6118},
        // NUL-terminated.
        {"HH:MI:SS", 7, false, 0, "10:20:30", 0, 0, 0, 0, 10, 20, 30, 0, 0},
        {"HH:MI:SS", 7, false, 0, "10 20 30", 0, 0, 0, 0, 102030, 0, 0, 0, 0},
        {"HH:MI:SS", 7, false, 0, "10::20", 0, 0, 0, 0, 10, 0, 20, 0, 0},
        {"HH:MI:SS", 7, false, 0, "-10", 0, 0, 0, 0, 0, 10, 0, 0, 0},
        {"HH:MI:SS", 7, false, 0, "+10", -6135},
        {"HH:MI:SS", 7, false, 0, "10:20:30 5", 0, 0, 0, 0, 10, 20, 305, 0, 0},
        {"HH:MI:SS", 7, false, 0, "10:20:30x", -6137},
        {"HH:MI:SS", 7, false, 0, "10:20:30:junk", 0, 0, 0, 0, 10, 20, 30, 0, 0},
        {"HH:MI:SS", 7, false, 0, "99999999999:00", -6135},
        {"SS:MI:HH", 8, false, 0, "30::20", 0, 0, 0, 0, 20, 0, 30, 0, 0},
        {"YYYY-MM-DD HH24:MI:SS", 9, false, 0, "2023-01-15 10:20:30", 0, 2023, 1, 15, 10, 20, 30, 0,
         0},
        {"YYYY-MM-DD HH24:MI:SS", 9, false, 0, "2023-01-15 1 0:2 0", 0, 2023, 1, 15, 10, 20, 0, 0,
         0},
        {"YYYY-MM-DD HH24:MI:SS", 9, false, 0, "0000-01-15", 0, 0, 1, 15, 0, 0, 0, 0, 0},
        {"YYYY-MM-DD HH24:MI:SS", 9, false, 0, "2023-01-15 10:20:30.5", -6139},
        {"YYYY-MM-DD HH24:MI:SS", 9, false, 0, "2023-01-15T10:20:30", -6134},
        {"YYYY-MM-DD HH24:MI:SS.FF3", 10, false, 0, "2023-01-15 10:20:30.5", 0, 2023, 1, 15, 10, 20,
         30, 500000000, 0},
        {"YYYY-MM-DD HH24:MI:SS.FF9", 10, false, 0, "2023-01-15 10:20:30.12 34", 0, 2023, 1, 15, 10,
         20, 30, 123400000, 0},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, false, 0, "2023-01-15 10:20:30.000000001", 0, 2023, 1, 15,
         10, 20, 30, 0, 0},
        {"YYYY-MM-DD HH24:MI:SS.FF9", 10, false, 0, "2023-01-15 10:20:30.1234567890", -6138},
        {"YYYY-MM-DD HH24:MI:SS.FF9", 10, false, 0, "2023-01-15 10:20:30.1x", -6138},
        {"YYYYMMDD HH24:MI:SS", 12, false, 0, "20230115 10:20:30", 0, 2023, 1, 15, 10, 20, 30, 0,
         0},
        {"YYYYMMDD HH24:MI:SS", 12, false, 0, "2023011510:20:30", 0, 2023, 1, 15, 0, 20, 30, 0, 0},
        {"YYYYMMDD HH24:MI:SS", 12, false, 0, "00000115 10:20:30", -6132},
        {"YYYYMMDD HH24:MI:SS", 12, false, 0, "20230115 10:20:30.5", -6139},
    };
    for (const Row &r : rows) {
        // Every row in this table uses mode 0, so the trace leaves the mode out.
        SCOPED_TRACE(std::string(r.fmt) + (r.bounded ? " bounded [" : " nul [") + r.text + "]");
        // Still reset per row, so the mode left by an earlier test in this fixture cannot apply.
        global_calc_var.compatible_mode = r.mode;
        const dfm *f = fmt(r.fmt, r.layout);
        ASSERT_NE(f, nullptr);
        check(this, r, f, run(f, r.text, r.bounded));
    }
}

TEST_F(DfmFast, RulesBeyondTheSampleTexts)
{
    using namespace std::string_literals;
    // The readers' rules one by one on texts the sample lists leave out:
    // control bytes (NUL among them) in and after fields, blanks after the
    // last field, two punctuation characters before a later year, a blank
    // or sign before the first field, the 14-byte exception of layout 9.
    const Row rows[] = {
        // Length-bounded date layouts.
        {"YYYY-MM-DD", 1, true, 0, "2023-01-15\0"s, -6124, 2023, 1, 15, 0, 0, 0, 0, 10},
        {"YYYY-MM-DD", 1, true, 0, "202\x01-01-15", -6132},
        // A field that has its width is done: the byte after it is the
        // next run's (an empty one here), and the month finds it.
        {"YYYY-MM-DD", 1, true, 0, "2023\x01-01-15", -6133},
        {"YYYY-MM-DD", 1, true, 0, "2023-0\x01-15", -6133},
        {"YYYY-MM-DD", 1, true, 0, "2023-01-1\x01", -6123},
        {"YYYY-MM-DD", 1, true, 0, "2023-01", -6123},
        {"YYYY-MM-DD", 1, true, 0, "2023 ", -6123},
        {"YYYY-MM-DD", 1, true, 0, "2023-01-15 ", 0, 2023, 1, 15},
        {"YYYY-DD-MM", 2, true, 0, "2023-15-01 \t", 0, 2023, 1, 15},
        {"DD-MM-YYYY", 5, true, 0, "15.01.202x", -6132},
        {"DD-MM-YYYY", 5, true, 0, "15.01.2023x", -6123},
        {"DD-MM-YYYY", 5, true, 0, "15.01.2023 x", -6123},
        {"MM-DD-YYYY", 3, true, 0, "05-12-/2020", -6123},
        {"MM-DD-YYYY", 3, true, 0, "05-12-2020\0"s, -6123},
        {"MM-YYYY-DD", 4, true, 0, "0x-2020-12", -6133},
        {"DD-YYYY-MM", 6, true, 0, "15-+2020-01", 0, 2020, 1, 15},
        {"DD-YYYY-MM", 6, true, 0, "15 -2020-01", 0, 2020, 1, 15}, // one '-' only separates
        {"DD-SYYYY-MM", 6, true, 0, "15--2020-01", 0, -2020, 1, 15},
        {"YYYYMMDD", 11, true, 0, "2023\t01\n15 ", 0, 2023, 1, 15},
        {"YYYYMMDD", 11, true, 0, "2023 01 1x", -6134},
        {"YYYYMMDD", 11, true, 0, "2023 01 15x", -6123},
        // NUL-terminated date layouts.
        {"YYYY-MM-DD", 1, false, 0, " \t2023-01-15", 0, 2023, 1, 15},
        {"YYYY-MM-DD", 1, false, 0, "\r2023-01-15", -6132},
        {"YYYY-DD-MM", 2, false, 0, "\n2023-01-15", 0, 0, 1, 2023},
        {"YYYY-MM-DD", 1, false, 0, "2023-01-15\x01", -6134},
        {"YYYY-MM-DD", 1, false, 0, "2023-01-15 \x01", 0, 2023, 1, 15},
        {"YYYY-MM-DD", 1, false, 0, "2023x01-15", -6132},
        {"YYYY-MM-DD", 1, false, 0, "2023-", 0, 2023},
        {"YYYYMMDD", 11, false, 0, "2023", 0, 2023},
        {"YYYYMMDD", 11, false, 0, "+2023011", 0, 2023, 1, 1},
        {"MM-YYYY-DD", 4, false, 0, "05-+2020-12", 0, 2020, 5, 12},
        {"MM-YYYY-DD", 4, false, 0, "05--2020-12", -6132},
        {"MM-SYYYY-DD", 4, false, 0, "05--2020-12", 0, -2020, 5, 12},
        {"DD-MM-YYYY", 5, false, 0, "15.01.0", 0, 0, 1, 15},
        // Length-bounded time and date-time layouts.
        {"HH:MI:SS", 7, true, 0, " +10:20:30", 0, 0, 0, 0, 10, 20, 30},
        {"HH:MI:SS", 7, true, 0, "10:20:30 ", 0, 0, 0, 0, 10, 20, 30},
        {"HH:MI:SS", 7, true, 0, "10:20:30 .5", 0, 0, 0, 0, 10, 20, 30},
        {"HH:MI:SS", 7, true, 0, "10:20:30 .. 5", -6139},
        {"HH:MI:SS", 7, true, 0, "10-20", 0, 0, 0, 0, 10, 20},
        {"HH:MI:SS", 7, true, 0, "10:20:3\x01", -6137},
        {"HH:MI:SS", 7, true, 0, "1\x01", -6135},
        {"SS:MI:HH", 8, true, 0, "30:20 ", 0, 0, 0, 0, 0, 20, 30},
        {"SS:MI:HH", 8, true, 0, "30:20:10 ", 0, 0, 0, 0, 10, 20, 30},
        {"SS:MI:HH", 8, true, 0, "30:20::10", -6139},
        {"SS:MI:HH", 8, true, 0, "", -6137},
        {"SS:MI:HH", 8, true, 0, "30 ", -6139},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15 10:20:30 ", 0, 2023, 1, 15, 10, 20, 30},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15 10:20:30.1234567890", -6118},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15  ", 0, 2023, 1, 15},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-1-5 - 1:23", 0, 2023, 1, 5, 1, 23},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15--10", 0, 2023, 1, 15, 10},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15--10 ", -6118},
        {"YYYY-MM-DD HH12:MI:SS", 9, true, 0, "2023-01-15 12:00", 0, 2023, 1, 15, 12},
        {"YYYY-MM-DD HH24:MI:SS", 9, true, 0, "2023-01-15 24:00", -6135},
        {"YYYYMMDD HH24:MI:SS", 12, true, 0, "20230115  10:20:30", 0, 2023, 1, 15, 10, 20, 30},
        {"YYYYMMDD HH24:MI:SS", 12, true, 0, "20230115 -- 10:20:30", -6118},
        {"SYYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, " +2023-01-15", 0, 2023, 1, 15},
        {"SYYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, " /2023-01-15", -6130},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "2023-01-15 10:20:30.1234567", 0, 2023, 1, 15,
         10, 20, 30, 123456000},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "2023-01-15 10:20:30.5x", -6138},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "2023-01-15 10:20:30.5 x", -6118},
        {"YYYY-MM-DD HH24:MI:SS.FF6", 10, true, 0, "2023-01-15 10:20:30 ", 0, 2023, 1, 15, 10, 20,
         30},
        // NUL-terminated time and date-time layouts.
        {"HH:MI:SS", 7, false, 0, "10:20", 0, 0, 0, 0, 10, 20},
        {"HH:MI:SS", 7, false, 0, "10,20", -6135},
        {"HH:MI:SS", 7, false, 0, "1\t0:2 0:3 0", 0, 0, 0, 0, 10, 20, 30},
        {"HH:MI:SS", 7, false, 0, "10\n", -6135},
        {"SS:MI:HH", 8, false, 0, "30:20:10", 0, 0, 0, 0, 10, 20, 30},
        {"YYYY-MM-DD HH24:MI:SS", 9, false, 0, "2023-01-15", 0, 2023, 1, 15},
        {"YYYY-MM-DD HH24:MI:SS", 9, false, 0, "2023-01-15x10:20:30", -6134},
        {"YYYY-MM-DD HH24:MI:SS", 9, false, 0, "2023-01-15 10:20:30-", -6139},
        {"YYYY-MM-DD HH24:MI:SS.FF3", 10, false, 0, "2023-01-15 10:20:30", 0, 2023, 1, 15, 10, 20,
         30},
        {"YYYY-MM-DD HH24:MI:SS.FF3", 10, false, 0, "2023-01-15 10:20:30.5-junk", 0, 2023, 1, 15,
         10, 20, 30, 500000000},
        {"YYYYMMDD HH24:MI:SS", 12, false, 0, "20230115", 0, 2023, 1, 15},
        {"YYYYMMDD HH24:MI:SS", 12, false, 0, "2023 0115 10:20:30", 0, 2023, 0, 0, 11510, 20, 30},
    };
    // The same per-row steps as the other tables: set the mode, parse, check the layout, read an
    // exact-size copy and compare.
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.fmt) + (r.bounded ? " bounded [" : " nul [") + r.text + "]");
        global_calc_var.compatible_mode = r.mode;
        const dfm *f = fmt(r.fmt, r.layout);
        ASSERT_NE(f, nullptr);
        check(this, r, f, run(f, r.text, r.bounded));
    }
    // Layout 1 writes the rest's position only with -6124.
    const dfm *f = fmt("YYYY-MM-DD", 1);
    // The rest check below calls the layout 1 bounded reader directly, outside run, so it can
    // choose the starting value of rest.
    ASSERT_NE(f, nullptr);
    // The first and third texts are read with code 0 and the second with a nonzero code; none of
    // them is expected to end with -6124.
    for (const char *text : {"2023-01-15", "2023-01-", "2023-01-15  "}) {
        int32_t y, m, d;
        // Starts at 77, a value these texts never produce as a position, so any write by the
        // reader changes it and fails the check.
        uint32_t rest = 77;
        (void)char_to_date_fast_01_with_alen(text, static_cast<uint32_t>(strlen(text)), &y, &m, &d,
                                             &rest, f);
        // Unchanged means the reader did not touch rest for this text.
        EXPECT_EQ(rest, 77u) << text;
    }
}

// These checks call the helpers directly. skip_split takes a text, its length, a flag and a
// position. The flag decides whether a separator that runs to the end of the text is accepted: " :
// " fails with 0 but succeeds with 1.
TEST(DfmFastServices, SkipSplitAndFraction)
{
    uint32_t pos = 0;
    // Skips the blank, the colon and the blank, so pos ends at 3, the index of the '5'.
    EXPECT_EQ(char_to_date_fast_skip_split(" : 5", 4, 0, &pos), 0);
    EXPECT_EQ(pos, 3u);
    pos = 0;
    // Two colons in one separator fail, and pos keeps its earlier value of 0.
    EXPECT_EQ(char_to_date_fast_skip_split(" :: 5", 5, 1, &pos), -6139);
    EXPECT_EQ(pos, 0u);
    // The separator runs to the end of the text, which flag 0 refuses.
    EXPECT_EQ(char_to_date_fast_skip_split(" : ", 3, 0, &pos), -6139);
    EXPECT_EQ(char_to_date_fast_skip_split(" : ", 3, 1, &pos), 0);
    // With flag 1 the same text is accepted, and pos is left at its length, 3.
    EXPECT_EQ(pos, 3u);
    int32_t out = -1;
    // An empty fraction succeeds and writes 0.
    EXPECT_EQ(char_to_date_fast_fraction("", 0, 20, &out), 0);
    EXPECT_EQ(out, 0);
    out = -1;
    // A non-digit inside the fraction fails, and out keeps its preset -1, so nothing is written on
    // this failure.
    EXPECT_EQ(char_to_date_fast_fraction("12x", 3, 20, &out), -6138);
    EXPECT_EQ(out, -1);
    // Ten digits fail with a different code than a bad byte does.
    EXPECT_EQ(char_to_date_fast_fraction("1234567890", 10, 20, &out), -6118);
    // Trailing blanks end the fraction without error. "25" reads as .25, and under code 20 it
    // becomes 250000000.
    EXPECT_EQ(char_to_date_fast_fraction("25  ", 4, 20, &out), 0);
    EXPECT_EQ(out, 250000000);
}

} // namespace
} // namespace dfm_fast_test
