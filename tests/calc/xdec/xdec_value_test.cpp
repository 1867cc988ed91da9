/*
 * Checks the decimal value type against fixed expectations: texts are read into values and
 * compared with their stored bytes and derived fields, then the constants, filled maxima,
 * negation, ordering, zero trimming, stored-form checks, round trips, damaged input at each
 * validation level, dumps and the limits chosen by the settings. Every value comes from the
 * support helper dec, which fails the test when xdec_from_char fails, so each case also rests on
 * that reader. Tests that change global_calc_var or the length limits hold a LimitsGuard, so the
 * next test starts from the same settings. The death test runs each damaging action in a child
 * process at level 2 and reads the child's log afterwards.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "wv_child_log.h"
#include "xdec_support.h"

namespace
{

using xdtest::bytes;
using xdtest::dec;
using xdtest::text;

using Bytes = std::vector<uint8_t>;

// Each case fixes the whole stored form and the three derived fields; 1E-128 and 1E122 sit at
// weights -64 and 61, the two edges that SmallPredicates shows xdec_is_overflow still accepts.
TEST(XdecValue, StoredFormsOfKnownNumbers)
{
    struct {
        const char *number;
        Bytes form;
        int ndigits, rscale, weight;
    } cases[] = {
        {"0", {0x80}, 0, 0, 0},
        {"1", {0xC1, 0x02}, 1, 0, 0},
        {"123.45", {0xC2, 0x02, 0x18, 0x2E}, 5, 2, 1},
        {"0.05", {0xC0, 0x06}, 2, 2, -1},
        {"0.5", {0xC0, 0x33}, 1, 1, -1},
        {"10", {0xC1, 0x0B}, 2, 0, 0},
        {"-1", {0x3E, 0x64, 0x66}, 1, 0, 0},
        {"-12.5", {0x3E, 0x59, 0x33, 0x66}, 3, 1, 0},
        {"1E-128", {0x81, 0x02}, 128, 128, -64},
        {"1E122", {0xFE, 0x02}, 123, 0, 61},
        {"9223372036854775808",
         {0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x09},
         19,
         0,
         9},
    };
    for (const auto &c : cases) {
        const xdec v = dec(c.number);
        EXPECT_EQ(bytes(v), c.form) << c.number;
        EXPECT_EQ(v.ndigits, c.ndigits) << c.number;
        EXPECT_EQ(v.rscale, c.rscale) << c.number;
        EXPECT_EQ(v.weight, c.weight) << c.number;
        // The byte just past len must be zero, so the value array keeps a zero after the stored
        // form.
        EXPECT_EQ(v.value[v.len], 0) << c.number;
        EXPECT_EQ(v.reserved, 0) << c.number;
        // The sign field follows the first stored byte: 0x80 for zero, 0xC1 when that byte is
        // above 0x80, 0x3E when it is below.
        EXPECT_EQ(v.sign, c.form[0] == 0x80 ? 0x80 : (c.form[0] > 0x80 ? 0xC1 : 0x3E));
    }
}

TEST(XdecValue, Constants)
{
    // same() compares the stored bytes and every header field, so each constant must match the
    // value read from its text exactly, not just compare equal.
    EXPECT_TRUE(xdtest::same(xdec_min_int64_val, dec("-9223372036854775808")));
    EXPECT_TRUE(xdtest::same(xdec_max_ulint64_val, dec("18446744073709551615")));
    EXPECT_TRUE(xdtest::same(dec_str, dec("9223372036854775808")));
    EXPECT_TRUE(xdtest::same(xdec_zero, dec("0")));
    xdec one;
    xdec_fill_one(&one);
    EXPECT_TRUE(xdtest::same(one, dec("1")));
    xdec z;
    xdec_fill_zero(&z);
    EXPECT_TRUE(xdtest::same(z, xdec_zero));
    // Index b of xdec_low_zero_arr is 1 exactly for b = 1, 11, 21, ..., 91 and 0 everywhere else
    // up to 100.
    for (int b = 0; b <= 100; b++)
        EXPECT_EQ(xdec_low_zero_arr[b], b >= 1 && (b - 1) % 10 == 0 ? 1 : 0) << b;
}

TEST(XdecValue, FillMaxOfPrecisionAndScale)
{
    struct {
        uint8_t prec, scale;
        const char *want;
    } cases[] = {
        {5, 2, "999.99"},
        {5, 3, "99.999"},
        {3, 3, "0.999"},
        {1, 0, "9"},
        {1, 1, "0.9"},
        {4, 0, "9999"},
        {6, 4, "99.9999"},
        {40, 0, "9999999999999999999999999999999999999999"},
        {40, 40, "0.9999999999999999999999999999999999999999"},
        {39, 3, "999999999999999999999999999999999999.999"},
    };
    // ndigits and rscale must come out as the requested precision and scale, not recounted from
    // the digits.
    for (const auto &c : cases) {
        xdec v;
        xdec_fill_max_with_len_prec(&v, c.prec, c.scale);
        EXPECT_TRUE(xdtest::same(v, dec(c.want))) << c.want << " got " << text(v);
        EXPECT_EQ(v.ndigits, c.prec) << c.want;
        EXPECT_EQ(v.rscale, c.scale) << c.want;
    }
    // 37 integer digits and 3 after the point need 21 digit bytes: the
    // largest value that fits is kept, below the bound, never above it.
    xdec v;
    // Only the number is compared here, through xdec_cmp, not the stored fields.
    xdec_fill_max_with_len_prec(&v, 40, 3);
    const xdec want = dec("9999999999999999999999999999999999999.99");
    EXPECT_EQ(xdec_cmp(&v, &want), 0) << text(v);
}

TEST(XdecValue, DerivedPrecisionAndScale)
{
    struct {
        const char *number;
        int ndigits, rscale;
    } cases[] = {
        {"0.05", 2, 2}, {"0.5", 1, 1},    {"10", 2, 0},        {"1E-128", 128, 128}, {"100", 3, 0},
        {"1.5", 2, 1},  {"-0.001", 3, 3}, {"12345.678", 8, 3}, {"1E-127", 127, 127},
    };
    for (const auto &c : cases) {
        xdec v = dec(c.number);
        // Zeroing both fields makes xdec_set_len_prec recompute them from the stored form instead
        // of passing the read values through.
        v.ndigits = 0;
        v.rscale = 0;
        EXPECT_EQ(xdec_set_len_prec(&v), 0);
        EXPECT_EQ(v.ndigits, c.ndigits) << c.number;
        EXPECT_EQ(v.rscale, c.rscale) << c.number;
    }
    // The largest scale: 20 digit bytes from the smallest weight on.
    const xdec v = dec("1.00000000000000000000000000000000000001E-128");
    // One leading byte plus 20 digit bytes gives len 21; every digit lies after the point, so
    // ndigits equals the scale of 166.
    EXPECT_EQ(v.len, 21);
    EXPECT_EQ(v.rscale, 166);
    EXPECT_EQ(v.ndigits, 166);
}

TEST(XdecValue, NegationAndAbsoluteValue)
{
    xdec one = dec("1");
    xdec n;
    // Negating 1 turns its two stored bytes into three, so len grows by one.
    xdec_neg(&one, &n);
    EXPECT_EQ(bytes(n), (Bytes{0x3E, 0x64, 0x66}));
    EXPECT_EQ(n.len, 3);
    EXPECT_EQ(n.sign, 0x3E);
    xdec back;
    xdec_neg(&n, &back);
    EXPECT_TRUE(xdtest::same(back, one));

    // 20 digit bytes: the negative has no terminator, and comes back whole.
    const xdec full = dec("1.234567890123456789012345678901234567891");
    ASSERT_EQ(full.len, 21);
    xdec fn = full;
    xdec_neg(&fn, &fn); // in place
    EXPECT_EQ(fn.len, 21);
    EXPECT_NE(fn.value[20], 102);
    EXPECT_TRUE(xdtest::same(fn, dec("-1.234567890123456789012345678901234567891")));
    xdec_neg(&fn, &fn);
    EXPECT_TRUE(xdtest::same(fn, full));

    // Zero negates to itself, in place as well.
    xdec z = xdec_zero;
    xdec_neg(&z, &z);
    EXPECT_TRUE(xdtest::same(z, xdec_zero));

    // abs of the negative gives the positive back; abs of a positive leaves it unchanged.
    xdec a;
    xdec_abs(&n, &a);
    EXPECT_TRUE(xdtest::same(a, one));
    xdec_abs(&one, &a);
    EXPECT_TRUE(xdtest::same(a, one));
}

TEST(XdecValue, ByteOrderIsNumericOrder)
{
    const char *ascending[] = {"-1E122", "-1.5", "-1", "-0.5", "-1E-128", "0",
                               "1E-128", "0.5",  "1",  "1.5",  "1.05",    "1E122"};
    // (1.05 is below 1.5: sort the list by number first.)
    std::vector<std::pair<double, xdec>> vals;
    // Each text is paired with its atof value, so the list can be put in numeric order before the
    // pairwise checks.
    for (const char *t : ascending)
        vals.push_back({atof(t), dec(t)});
    std::sort(vals.begin(), vals.end(),
              [](const auto &x, const auto &y) { return x.first < y.first; });
    // For each adjacent pair the comparison is -1, it is 1 with the operands swapped, and each
    // value equals itself.
    for (size_t i = 0; i + 1 < vals.size(); i++) {
        EXPECT_EQ(xdec_cmp(&vals[i].second, &vals[i + 1].second), -1) << i;
        EXPECT_EQ(xdec_cmp(&vals[i + 1].second, &vals[i].second), 1) << i;
        EXPECT_EQ(xdec_cmp(&vals[i].second, &vals[i].second), 0) << i;
    }
    // Random values: the stored forms under memcmp agree with the numbers,
    // compared through their exact difference.
    std::mt19937_64 rng(3);
    for (int i = 0; i < 3000; i++) {
        // Random texts carry an optional minus, 1 to 40 digits and an exponent from -120 to 79.
        auto random_text = [&rng]() {
            std::string t = rng() % 2 ? "-" : "";
            const int nd = 1 + static_cast<int>(rng() % 40);
            for (int k = 0; k < nd; k++)
                t += static_cast<char>('0' + rng() % 10);
            t += "E" + std::to_string(static_cast<int>(rng() % 200) - 120);
            return t;
        };
        xdec a = dec(random_text());
        xdec b = dec(random_text());
        xdec d;
        // Pairs whose difference cannot be formed are skipped rather than checked.
        if (xdec_sub(&a, &b, &d) != 0)
            continue;
        // The sign of a - b gives the expected order: 0 when equal, 1 when a is larger, -1
        // otherwise.
        const int want = d.sign == 0x80 ? 0 : (d.sign == 0xC1 ? 1 : -1);
        // 21 bytes holds the longest stored form.
        uint8_t ra[21], rb[21];
        uint16_t la = 0, lb = 0;
        ASSERT_EQ(xdec_write_to_rec(&a, ra, &la), 0);
        ASSERT_EQ(xdec_write_to_rec(&b, rb, &lb), 0);
        // Lexicographic order: the common prefix decides, and on a tie the shorter form sorts
        // first.
        int c = memcmp(ra, rb, std::min(la, lb));
        if (c == 0)
            c = la == lb ? 0 : (la < lb ? -1 : 1);
        EXPECT_EQ(c < 0 ? -1 : (c > 0 ? 1 : 0), want) << text(a) << " vs " << text(b);
        EXPECT_EQ(xdec_cmp(&a, &b), want);
    }
}

TEST(XdecValue, RemoveZero)
{
    // The value is built by hand, so every field not set below stays zero.
    xdec v{};
    v.sign = 0xC1;
    v.weight = 2;
    const uint8_t form[] = {0xC3, 1, 1, 13, 24, 1, 1};
    memcpy(v.value, form, sizeof form);
    v.len = sizeof form;
    // The two leading and two trailing bytes of 1 are dropped: the weight falls from 2 to 0, the
    // first byte from 0xC3 to 0xC1, and a zero is written after the new length.
    xdec_remove_zero(&v);
    EXPECT_EQ(bytes(v), (Bytes{0xC1, 13, 24}));
    EXPECT_EQ(v.weight, 0);
    EXPECT_EQ(v.value[v.len], 0);

    // A negative: zeros before the terminator stay.
    xdec n{};
    n.sign = 0x3E;
    n.weight = 1;
    const uint8_t nform[] = {0x3D, 101, 90, 101, 102};
    memcpy(n.value, nform, sizeof nform);
    n.len = sizeof nform;
    // The leading 101 goes, so the weight falls by one and the first byte rises from 0x3D to 0x3E;
    // the 101 before the closing 102 is kept.
    xdec_remove_zero(&n);
    EXPECT_EQ(bytes(n), (Bytes{0x3E, 90, 101, 102}));
    EXPECT_EQ(n.weight, 0);

    xdec zeros{};
    zeros.sign = 0xC1;
    const uint8_t zform[] = {0xC1, 1, 1};
    memcpy(zeros.value, zform, sizeof zform);
    zeros.len = 3;
    // A form with no other digit collapses to xdec_zero in every field.
    xdec_remove_zero(&zeros);
    EXPECT_TRUE(xdtest::same(zeros, xdec_zero));
}

TEST(XdecValue, Is8000000000000000)
{
    // Only the positive 9223372036854775808 answers 1; its negative and both of its neighbours
    // answer 0.
    EXPECT_EQ(xdec_is_8000000000000000(&dec_str), 1);
    const xdec plus = dec("9223372036854775808");
    EXPECT_EQ(xdec_is_8000000000000000(&plus), 1);
    for (const char *t : {"-9223372036854775808", "9223372036854775807", "9223372036854775809"}) {
        const xdec v = dec(t);
        EXPECT_EQ(xdec_is_8000000000000000(&v), 0) << t;
    }
}

TEST(XdecValue, SmallPredicates)
{
    // Weights from -64 to 61 are in range; one step past either end is reported.
    EXPECT_EQ(xdec_is_overflow(-64), 0);
    EXPECT_EQ(xdec_is_overflow(61), 0);
    EXPECT_EQ(xdec_is_overflow(-65), 1);
    EXPECT_EQ(xdec_is_overflow(62), 1);
    const xdec i = dec("100"), f = dec("1.5");
    EXPECT_EQ(xdec_is_integer(&i), 1);
    EXPECT_EQ(xdec_is_integer(&f), 0);
    EXPECT_EQ(xdec_is_integer(&xdec_zero), 1);
    xdec c;
    xdec_copy(&c, &f);
    // The copy must match over the whole struct, including the bytes past len.
    EXPECT_EQ(memcmp(&c, &f, sizeof c), 0);
}

TEST(XdecValue, Validate)
{
    Bytes good[] = {
        {0x80},
        {0xC1, 0x02},
        {0x3E, 0x64, 0x66},
        {0xC2, 0x02, 0x18, 0x2E},
    };
    for (const Bytes &b : good)
        EXPECT_EQ(xdec_validate(b.data(), static_cast<uint16_t>(b.size())), 0);
    // 21-byte negatives with and without a final 102.
    Bytes neg21(21, 50);
    neg21[0] = 0x3E;
    // A 21-byte negative is valid both without a closing 102 and with one.
    EXPECT_EQ(xdec_validate(neg21.data(), 21), 0);
    neg21[20] = 102;
    EXPECT_EQ(xdec_validate(neg21.data(), 21), 0);

    Bytes bad[] = {
        {0x80, 0x01},
        {0xC1},
        {0xC1, 0x01, 0x02},
        {0xC1, 0x02, 0x01},
        {0xC1, 0x65},
        {0x3E, 0x64},
        {0x3E, 0x65, 0x64, 0x66},
        {0x3E, 0x01, 0x66},
        {0x7F, 0x32, 0x66},
        {0xFF, 0x02},
        {0x00, 0x32, 0x66},
        {},
        {0x3E, 0x66},
        {0x64, 0x66},             // a negative without a digit
        {0x3E, 0x35, 0x65, 0x66}, // a zero last digit before the terminator
    };
    // Every bad form gives -6151, the empty one included.
    for (const Bytes &b : bad)
        EXPECT_EQ(xdec_validate(b.data(), static_cast<uint16_t>(b.size())), -6151)
            << testing::PrintToString(b);
    // 22 bytes, and a null pointer with length 0, also give -6151, while xdec_move_from_nrec
    // answers -6122 for these lengths.
    Bytes too_long(22, 2);
    too_long[0] = 0xC1;
    EXPECT_EQ(xdec_validate(too_long.data(), 22), -6151);
    EXPECT_EQ(xdec_validate(nullptr, 0), -6151);
}

TEST(XdecValue, StoredFormRoundTrip)
{
    for (const char *t : {"0", "1", "-1", "123.45", "-12.5", "1E-128", "-9.9E123",
                          "-1.234567890123456789012345678901234567891"}) {
        const xdec v = dec(t);
        uint8_t rec[21];
        uint16_t n = 0;
        ASSERT_EQ(xdec_write_to_rec(&v, rec, &n), 0);
        // The written record is exactly len bytes long.
        EXPECT_EQ(n, v.len);
        EXPECT_EQ(xdec_validate(rec, n), 0) << t;
        xdec back;
        // back is filled with 0x5A first, so any field the read leaves unset shows up in same().
        memset(&back, 0x5A, sizeof back);
        ASSERT_EQ(xdec_move_from_nrec(&back, rec, n), 0) << t;
        EXPECT_TRUE(xdtest::same(back, v)) << t;
        uint8_t copy[21];
        uint16_t m = 0;
        EXPECT_EQ(xdec_compress(rec, n, copy, &m), 0);
        // xdec_compress keeps the form at its length.
        EXPECT_EQ(m, n);
        // xdec_decompress is called with its first two arguments null; it returns its output
        // buffer, which then holds the record again.
        EXPECT_EQ(xdec_decompress(nullptr, nullptr, rec, n, copy, &m), copy);
        EXPECT_EQ(memcmp(copy, rec, n), 0);
    }
}

// Damaged forms at the levels that go on: logged, zero, a code.
TEST(XdecValue, DamagedFormsGoOnWithZero)
{
    xdtest::LimitsGuard guard;
    // Levels 0 and 1 both answer with a code and leave zero behind; at level 2 the same damage
    // halts, as the death test shows.
    for (int level : {0, 1}) {
        global_calc_var.data_validate = level;
        const Bytes cases[] = {
            {},                 // length 0
            Bytes(22, 0xC1),    // length 22
            {0xC1, 0x00},       // positive digit byte 0
            {0xC1, 0xC8},       // positive digit byte above 100
            {0x3E, 0x01, 0x66}, // negative digit byte 1
            {0x3E, 0x67},       // negative digit byte 103
            {0x80, 0x02},       // zero with a digit
            {0xFF, 0x02},       // weight 62
            {0x7F, 0x33, 0x66}, // weight -65
            {0xC1},             // no digit
        };
        for (const Bytes &b : cases) {
            // v starts as 5, so the zero afterwards shows that the failed read overwrote it.
            xdec v = dec("5");
            // Empty and over-long input give -6122; every other damage gives -6151.
            const int32_t want = b.empty() || b.size() > 21 ? -6122 : -6151;
            EXPECT_EQ(xdec_move_from_nrec(&v, b.data(), static_cast<uint16_t>(b.size())), want)
                << testing::PrintToString(b);
            EXPECT_TRUE(xdtest::same(v, xdec_zero));
        }
        xdec bad = dec("7");
        // A held len of 0, and below one of 30, is written as the one-byte zero form with success
        // and a written length of 1.
        bad.len = 0;
        uint8_t rec[21] = {0x55};
        uint16_t n = 9;
        EXPECT_EQ(xdec_write_to_rec(&bad, rec, &n), 0);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(rec[0], 0x80);
        bad.len = 30;
        // The length pointer may be null; the zero form is still written.
        EXPECT_EQ(xdec_write_to_rec(&bad, rec, nullptr), 0);
        EXPECT_EQ(rec[0], 0x80);
    }
}

TEST(XdecValue, ValidateForCalc)
{
    xdtest::LimitsGuard guard;
    xdec v = dec("7");
    v.len = 0;
    global_calc_var.data_validate = 0;
    EXPECT_EQ(xdec_validate_for_calc(&v, "xdec_check_format"), 0);
    EXPECT_EQ(v.len, 0); // level 0 skips the check
    global_calc_var.data_validate = 1;
    // At level 1 the damaged value is replaced by zero, and the call still returns 0.
    EXPECT_EQ(xdec_validate_for_calc(&v, "xdec_check_format"), 0);
    EXPECT_TRUE(xdtest::same(v, xdec_zero));
    xdec good = dec("7");
    // An intact value passes and is left as it was read.
    EXPECT_EQ(xdec_validate_for_calc(&good, "x"), 0);
    EXPECT_TRUE(xdtest::same(good, dec("7")));
}

TEST(XdecValue, Dumps)
{
    char buf[216];
    const xdec one = dec("1");
    xdec_dump(&one, buf);
    // The value list shows len + 1 bytes, the zero after the form included, printed unsigned.
    EXPECT_STREQ(buf, "sign:193, ndigits:1, rscale:0, weight:0, len:2, value:{193, 2, 0}");
    xdec_value_dump(one.value, 2, buf);
    // xdec_value_dump prints the bytes signed, so 0xC1 shows as -63, and it also shows one byte
    // past the given length.
    EXPECT_STREQ(buf, "len:2, value:{-63, 2, 0}");
    xdec_value_dump(nullptr, 0, buf);
    // A null pointer with length 0 prints a single zero.
    EXPECT_STREQ(buf, "len:0, value:{0}");
    // The longest texts fit the buffer.
    xdec wild;
    // With every byte 0xFF, len lies far above 21; the dump is cut with "...}" and stays shorter
    // than the buffer.
    memset(&wild, 0xFF, sizeof wild);
    xdec_dump(&wild, buf);
    EXPECT_NE(strstr(buf, "...}"), nullptr);
    EXPECT_LT(strlen(buf), sizeof buf);
    uint8_t raw[30];
    memset(raw, 0x80, sizeof raw);
    // 30 bytes of 0x80 each print as -128 and still fit in the buffer.
    xdec_value_dump(raw, 30, buf);
    EXPECT_NE(strstr(buf, "-128, -128"), nullptr);
    EXPECT_LT(strlen(buf), sizeof buf);
}

TEST(XdecValue, LimitsFromSettings)
{
    xdtest::LimitsGuard guard;
    // Under the settings the suite starts with, the default maximum length is 40.
    EXPECT_EQ(xdec_get_max_def_len(), 40);
    global_calc_var.xdec_max40 = 0;
    global_calc_var.char_code = 1;
    // With xdec_max40 cleared, xdec_sys_init sets the limits to 38 and 20 and also picks
    // local_currency for char_code.
    xdec_sys_init();
    EXPECT_EQ(g_xdec_max_len, 38);
    EXPECT_EQ(g_xdec_calcing_len, 20);
    EXPECT_STREQ(local_currency, "\xEF\xBF\xA5");
    global_calc_var.char_code = 0;
    // xdec_init_rmb_flag alone picks local_currency again for the new char_code, without touching
    // the limits.
    xdec_init_rmb_flag();
    EXPECT_STREQ(local_currency, "\xA3\xA4");
    global_calc_var.char_code = 2;
    xdec_init_rmb_flag();
    EXPECT_STREQ(local_currency, "\xA3\xDC");
    global_calc_var.xdec_max40 = 1;
    // Setting xdec_max40 back gives limits of 40 and 21 again.
    xdec_sys_init();
    EXPECT_EQ(g_xdec_max_len, 40);
    EXPECT_EQ(g_xdec_calcing_len, 21);
}

TEST(XdecValueDeath, DamageHaltsAtLevelTwo)
{
    // Each case gives the FATAL reason, the ERROR line expected before it (or null), and the
    // action that must halt.
    struct {
        const char *reason;
        const char *logged; // the ERROR line before the halt
        void (*act)();
    } cases[] = {
        {"xdec_move_from_nrec error", "xdec_move_from_nrec error. len:2, value:{-63, 0, 0}",
         [] {
             const uint8_t b[] = {0xC1, 0x00};
             xdec v;
             (void)xdec_move_from_nrec(&v, b, 2);
         }},
        {"xdec_move_from_nrec error", "xdec_move_from_nrec error. len:0, value:{0}",
         [] {
             xdec v;
             (void)xdec_move_from_nrec(&v, nullptr, 0);
         }},
        {"xdec_check_format error",
         "xdec_write_to_rec error. sign:128, ndigits:0, rscale:0, weight:0, len:0, value:{0}",
         [] {
             xdec v = xdec_zero;
             v.len = 0;
             uint8_t rec[21];
             (void)xdec_write_to_rec(&v, rec, nullptr);
         }},
        {"xdec_check_format", nullptr,
         [] {
             xdec v = xdec_zero;
             v.len = 40;
             (void)xdec_validate_for_calc(&v, "xdec_check_format");
         }},
    };
    for (const auto &c : cases) {
        // The log is enabled inside the child; log.has then reads what the child wrote before it
        // died.
        wvtest::ChildLog log;
        // data_validate is set to 2 inside the child only, so the parent's settings stay as they
        // were; each action must end by SIGFPE.
        EXPECT_EXIT(
            {
                log.enable();
                global_calc_var.data_validate = 2;
                c.act();
            },
            ::testing::KilledBySignal(SIGFPE), "");
        EXPECT_TRUE(log.has("FATAL", c.reason)) << c.reason << "\n" << log.text();
        // The case with a null line checks only the FATAL reason.
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.has("ERROR", c.logged)) << log.text();
        }
    }
}

} // namespace
