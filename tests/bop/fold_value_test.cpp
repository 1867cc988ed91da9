// The fold algorithms and the single-value folds of both families.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>

#include "fold_support.h"
#include "wv/wvtime_cmp.h"

using namespace foldtest;

namespace
{

TEST(FoldReference, FnvLoopMatchesPublishedVectorsAtTheUsualOffset)
{
    // The reference loop is right before it stands in for the library's.
    EXPECT_EQ(0x811c9dc5u, ref_fnv("", 2166136261u));
    // An empty input leaves the offset basis unchanged, so the first check covers only the
    // starting value and the other two cover the xor-then-multiply order.
    EXPECT_EQ(0xe40c292cu, ref_fnv("a", 2166136261u));
    EXPECT_EQ(0xbf9cf968u, ref_fnv("foobar", 2166136261u));
}

// One row per input: the expected results of the plain and the FNV-1a family, each case-sensitive
// and case-insensitive.
struct StrCase {
    std::string s;
    uint32_t plain_cs, plain_ncs, fnv_cs, fnv_ncs;
};

TEST(FoldString, VectorsOfTheFourStringFolds)
{
    // "ABC" case-sensitive has no hand value, so ref_mix and ref_fnv from 0 supply it, while its
    // insensitive folds must equal those of "abc". Trailing blanks drop out ("abc  " folds as
    // "abc"), but a lone byte folds as itself before any strip: "a" gives 97, while "a " strips to
    // "a" and takes the worker's loop, 1 ^ (256 + 97 * 5) = 740. Two bytes fold as a pair, "ab" =
    // 97 + 256 * 98 = 25185.
    const StrCase cases[] = {
        {"abc", 49572422u, 38198726u, 2796870176u, 3908013440u},
        {"ABC", ref_mix("ABC", false), 38198726u, ref_fnv("ABC", 0), 3908013440u},
        {"abc  ", 49572422u, 38198726u, 2796870176u, 3908013440u},
        {"a", 97u, 65u, 97u, 65u},
        {"A", 65u, 65u, 65u, 65u},
        {"a ", 740u, 65u, 1627429043u, 65u},
        {"ab", 25185u, 16961u, 25185u, 16961u},
        {"", 0u, 0u, 0u, 0u},
        {" ", 32u, 1u, 32u, 0u},
        {"  ", 1u, 1u, 0u, 0u},
        {"    ", 1u, 1u, 0u, 0u},
    };
    // err starts at 7, so the check after the first fold shows that the call wrote 0 into it.
    int32_t err = 7;
    for (const auto &c : cases) {
        StrValue v(c.s);
        EXPECT_EQ(c.plain_cs, hc_get_varlen_cs_fold(nullptr, v.get(), &err)) << '"' << c.s << '"';
        EXPECT_EQ(0, err);
        EXPECT_EQ(c.plain_ncs, hc_get_varlen_ncs_fold(nullptr, v.get(), &err)) << '"' << c.s << '"';
        EXPECT_EQ(c.fnv_cs, hc_get_varlen_cs_fold_fnv1a(nullptr, v.get(), &err))
            << '"' << c.s << '"';
        EXPECT_EQ(c.fnv_ncs, hc_get_varlen_ncs_fold_fnv1a(nullptr, v.get(), &err))
            << '"' << c.s << '"';
        // The raw-byte entry points take a pointer and a length instead of a dop_data and must
        // agree with the FNV-1a members.
        EXPECT_EQ(c.fnv_cs, bfd_varlen_low_cs_for_wvhash2(c.s.data(), uint32_t(c.s.size())));
        EXPECT_EQ(c.fnv_ncs, bfd_varlen_low_ncs_for_wvhash2(c.s.data(), uint32_t(c.s.size())));
        EXPECT_EQ(c.fnv_cs, hc_get_varlen_cs_fold_fnv1a_low(c.s.data(), uint32_t(c.s.size())));
    }
    // A null pointer folds to 0 whatever length comes with it.
    EXPECT_EQ(0u, bfd_varlen_low_cs_for_wvhash2(nullptr, 5));
    EXPECT_EQ(0u, bfd_varlen_low_ncs_for_wvhash2(nullptr, 5));
}

TEST(FoldString, WorkersFollowTheirShortRulesAndTheReferenceLoops)
{
    // The worker has no lone-byte rule of its own: the empty input returns the loop's starting
    // value 1 untouched, while two bytes still fold as the pair 0x61 + 256 * 0x20.
    EXPECT_EQ(1u, hc_get_varlen_fold_cs_low("", 0));
    EXPECT_EQ(740u, hc_get_varlen_fold_cs_low("a", 1)); // one byte takes the loop
    EXPECT_EQ(65u, hc_get_varlen_fold_ncs_low("a", 1)); // the case-folded byte
    EXPECT_EQ(0x2061u, hc_get_varlen_fold_cs_low("a ", 2));
    // The case fold moves every byte from 0x61 up, not only letters.
    EXPECT_EQ(0x5Bu + 256u * 0xC1u, hc_get_varlen_fold_ncs_low("\x7B\xE1", 2));
    // Lengths 3 to 64 with arbitrary bytes, so the sign extension of bytes above 0x7F in the
    // case-sensitive loop and the case fold of bytes from 0x61 up are both exercised; no length
    // here reaches the sampled range.
    std::mt19937 rng(11);
    for (int k = 0; k < 300; ++k) {
        std::string s(3 + rng() % 62, '\0');
        for (auto &ch : s)
            ch = static_cast<char>(rng());
        EXPECT_EQ(ref_mix(s, false), hc_get_varlen_fold_cs_low(s.data(), uint32_t(s.size())));
        EXPECT_EQ(ref_mix(s, true), hc_get_varlen_fold_ncs_low(s.data(), uint32_t(s.size())));
    }
}

TEST(FoldString, LongStringsFoldTheirSampleOnly)
{
    // Lengths from just past 64 up to 70000: the long-string entry points and the general worker
    // must all give ref_sampled's value.
    std::mt19937 rng(5);
    for (size_t n : {65u, 66u, 100u, 127u, 128u, 129u, 200u, 1000u, 4097u, 70000u}) {
        std::string s(n, '\0');
        for (auto &ch : s)
            ch = static_cast<char>(rng());
        EXPECT_EQ(ref_sampled(s, false), bfd_varlen_low_cs_max(s.data(), uint32_t(n))) << n;
        EXPECT_EQ(ref_sampled(s, true), bfd_varlen_low_ncs_max(s.data(), uint32_t(n))) << n;
        EXPECT_EQ(ref_sampled(s, false), hc_get_varlen_fold_cs_low(s.data(), uint32_t(n))) << n;
    }
    // Which bytes enter: 65 bytes use 0-63; 100 all; 128 the odd ones below
    // 64 and the even ones from 64.
    auto enters = [](size_t n, size_t i) {
        std::string s(n, 'x');
        uint32_t a = hc_get_varlen_fold_cs_low(s.data(), uint32_t(n));
        s[i] = 'y';
        return a != hc_get_varlen_fold_cs_low(s.data(), uint32_t(n));
    };
    // enters sets one byte of an all-'x' string to 'y' and reports whether the fold moves. In
    // ref_sampled 65 bytes give step 1 and 32 rounds, positions 31 - r and 32 + r, so 0 to 63; 100
    // bytes give 32 + 36 / 2 = 50 rounds, reaching 0 and 99; 128 bytes give step 2 and 32 rounds,
    // from 63 down by twos and from 64 up by twos.
    EXPECT_TRUE(enters(65, 0));
    EXPECT_TRUE(enters(65, 63));
    EXPECT_FALSE(enters(65, 64));
    EXPECT_TRUE(enters(100, 0));
    EXPECT_TRUE(enters(100, 99));
    for (size_t i : {1u, 63u, 64u, 126u})
        EXPECT_TRUE(enters(128, i)) << i;
    for (size_t i : {0u, 2u, 62u, 65u, 127u})
        EXPECT_FALSE(enters(128, i)) << i;
}

// Strings that end at the last byte of a readable page, the next page
// unmapped: the eight-byte blank scan and the four-byte FNV loop read
// nothing beyond the value and give the byte loops' folds.
TEST(FoldString, WordLoopsStopAtThePageEnd)
{
    // The second page is made inaccessible, so any read past the end of a value placed flush
    // against it faults and kills the test.
    const long page = sysconf(_SC_PAGESIZE);
    auto *map = static_cast<char *>(mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, map);
    ASSERT_EQ(0, mprotect(map + page, size_t(page), PROT_NONE));
    char *end = map + page;
    std::mt19937 rng(3);
    for (int k = 0; k < 2000; ++k) {
        // Bodies of up to 39 bytes drawn from an upper and a lower letter, a blank, a control byte
        // and a high byte, then up to 19 trailing blanks or zero bytes.
        size_t body = rng() % 40, blanks = rng() % 20;
        std::string s;
        for (size_t i = 0; i < body; ++i)
            s.push_back("aZ \x01\xE9"[rng() % 5]);
        s.append(blanks, rng() % 3 == 0 ? '\0' : ' ');
        // The value's last byte is the last readable byte of the first page.
        char *p = end - s.size();
        memcpy(p, s.data(), s.size());
        const uint32_t n = uint32_t(s.size());
        std::string t = rtrim(s);
        // The length is tested before any strip, so one byte, blank or not, folds as itself; only
        // spaces are stripped, so trailing zero bytes stay and enter the FNV-1a loop from 0.
        uint32_t want_cs = n == 0          ? 0
                           : n == 1        ? uint8_t(s[0])
                           : t.empty()     ? 0
                           : t.size() == 2 ? uint8_t(t[0]) + 256u * uint8_t(t[1])
                                           : ref_fnv(t, 0);
        EXPECT_EQ(want_cs, bfd_varlen_low_cs_for_wvhash2(p, n));
        std::string tz = rtrim(s, true);
        StrValue v(s);
        int32_t err;
        // The binary fold strips zero bytes as well as blanks and applies the one- and two-byte
        // rules to what remains; a value that strips to nothing falls through to ref_mix of the
        // empty string, which is 1.
        uint32_t want_bin = n == 0           ? 0
                            : tz.size() == 1 ? uint8_t(tz[0])
                            : tz.size() == 2 ? uint8_t(tz[0]) + 256u * uint8_t(tz[1])
                            : tz.size() > 64 ? 0
                                             : ref_mix(tz, false);
        // Only values of at most 64 bytes after the strip are compared.
        if (n > 0 && tz.size() <= 64) {
            EXPECT_EQ(want_bin, hc_get_binary_fold_in_sqlserver_mode(nullptr, v.get(), &err));
        }
        // The worker is called on the space-trimmed length; two trimmed bytes are skipped because
        // the worker folds them as a pair rather than by ref_mix.
        if (n > 1 && t.size() != 2 && t.size() <= 64) {
            EXPECT_EQ(ref_mix(t, false), hc_get_varlen_fold_cs_low(p, uint32_t(t.size())));
        }
    }
    munmap(map, size_t(page) * 2);
}

TEST(FoldString, BinaryInModeThreeStripsZeroBytesToo)
{
    // The binary fold strips the trailing zero, blank and zero, leaving "ab" = 97 + 256 * 98 =
    // 25185, while the varlen fold, which strips only blanks, gives a different value.
    const std::string s("ab\0 \0", 5);
    StrValue v(s);
    int32_t err;
    EXPECT_EQ(25185u, hc_get_binary_fold_in_sqlserver_mode(nullptr, v.get(), &err));
    EXPECT_EQ(1717666674u, hc_get_varlen_cs_fold(nullptr, v.get(), &err));
    // These binaries compare without their trailing zero bytes, so the
    // one-byte rule applies to what is left: "a" and "a\0" fold alike, and
    // a value of zero bytes only folds as none left.
    const std::pair<std::string, uint32_t> cases[] = {
        {"a", 97u},
        {std::string("a\0", 2), 97u},
        {std::string("a\0\0\0\0\0\0\0\0\0", 10), 97u},
        {std::string(1, '\0'), 1u},
        {std::string(3, '\0'), 1u},
        {"", 0u},
    };
    for (const auto &[bytes, want] : cases) {
        StrValue one(bytes);
        EXPECT_EQ(want, hc_get_binary_fold_in_sqlserver_mode(nullptr, one.get(), &err))
            << bytes.size();
    }
}

// Each builder zeroes the whole union, then sets one member's flag (1 unless given) and its
// payload.
dop_data i4(int32_t x, uint32_t flag = 1)
{
    dop_data d{};
    d.i4.flag = flag;
    d.i4.v = x;
    return d;
}
dop_data i8(int64_t x)
{
    dop_data d{};
    d.i8.flag = 1;
    d.i8.v = x;
    return d;
}
dop_data f8(double x)
{
    dop_data d{};
    d.f8.flag = 1;
    d.f8.v = x;
    return d;
}
// The nanoseconds are spread over the three frac_low bytes, lowest first, with the top byte in
// frac_high; zone is always set to 1000.
dop_data time_datum(int y, int mo, int d, int h, int mi, int s, uint32_t ns = 0)
{
    dop_data v{};
    v.time.flag = 1;
    v.time.v.year = int16_t(y);
    v.time.v.month = uint8_t(mo);
    v.time.v.day = uint8_t(d);
    v.time.v.hour = uint8_t(h);
    v.time.v.minute = uint8_t(mi);
    v.time.v.second = uint8_t(s);
    v.time.v.frac_low[0] = uint8_t(ns);
    v.time.v.frac_low[1] = uint8_t(ns >> 8);
    v.time.v.frac_low[2] = uint8_t(ns >> 16);
    v.time.v.frac_high = uint8_t(ns >> 24);
    v.time.v.zone = 1000;
    return v;
}
// The stored bytes are copied as given and len records how many there are.
dop_data dec(std::initializer_list<uint8_t> stored)
{
    dop_data d{};
    d.dec.flag = 1;
    d.dec.v.len = uint8_t(stored.size());
    memcpy(d.dec.v.value, stored.begin(), stored.size());
    return d;
}
dop_data rowid(int16_t p1, int32_t p2, int64_t row)
{
    dop_data d{};
    d.rowid.flag = 1;
    d.rowid.p1 = p1;
    d.rowid.p2 = p2;
    d.rowid.rowno = row;
    return d;
}

struct FixedCase {
    const char *what;
    hc_fold_fn f;
    dop_data v;
    uint32_t want;
};

TEST(FoldFixed, VectorsOfThePlainAndFnvFolds)
{
    // The NaN row's expected fold is the sum of the two 32-bit halves of whatever bits NAN has
    // here.
    dop_data nan = f8(NAN);
    uint64_t nb;
    memcpy(&nb, &nan.f8.v, 8);
    dop_data ym{}, dt{};
    ym.ym.flag = dt.dt.flag = 1;
    ym.ym.v = {2, 3, 7};
    dt.dt.v = {1, 2, 3, 4, 999, 9};
    // The plain double fold adds the 32-bit halves, so 1.0 gives 0x3FF00000; the plain int64 and
    // rowid folds keep only the low word (2 and 5); the plain decimal fold skips the leading byte,
    // so 1 and 100 both give 2. The FNV-1a fixed folds follow the string rules over the value's
    // bytes, low first: 0x20000000 is 00 00 00 20, the trailing blank goes and the loop from 0
    // over three zeros stays 0, while 0x20204142 strips to 42 41, the pair 0x4142.
    const FixedCase cases[] = {
        {"l4 -1", hc_get_l4_fold, i4(-1), 0xFFFFFFFFu},
        {"int64 2^32+2", hc_get_int64_fold, i8((int64_t(1) << 32) + 2), 2u},
        {"double 1.0", hc_get_double_fold, f8(1.0), 0x3FF00000u},
        {"double 0.1", hc_get_double_fold, f8(0.1), 0xD9533333u},
        {"double -0.0", hc_get_double_fold, f8(-0.0), 0u},
        {"double NaN", hc_get_double_fold, nan, uint32_t(nb) + uint32_t(nb >> 32)},
        {"date 2024-03-15", hc_get_datetime_fold, time_datum(2024, 3, 15, 0, 0, 0), 14549007u},
        {"ts 2024-03-15 12:34:56", hc_get_datetime_fold, time_datum(2024, 3, 15, 12, 34, 56),
         14600391u},
        {"time 12:34:56", hc_get_time_fold, time_datum(0, 0, 0, 12, 34, 56), 0x0038220Cu},
        {"ivym 2-3", hc_get_ivym_fold, ym, 35u},
        {"ivdt 1 02:03:04", hc_get_ivdt_fold, dt, 0x000420C4u},
        {"dec 1", hc_get_dec_fold, dec({0xC1, 2}), 2u},
        {"dec 100", hc_get_dec_fold, dec({0xC2, 2}), 2u},
        {"dec 0", hc_get_dec_fold, dec({0x80}), 0u},
        {"dec 6 digit bytes", hc_get_dec_fold, dec({0xC3, 1, 2, 3, 4, 5, 6}),
         0x04030201u + 0x0605u},
        {"rowid", hc_get_rowid_fold, rowid(1, 2, 0x100000005LL), 5u},
        {"fnv int 1", hc_get_int_fnv1_fold, i4(1), 1345077009u},
        {"fnv int 0", hc_get_int_fnv1_fold, i4(0), 0u},
        {"fnv int 0x20000000", hc_get_int_fnv1_fold, i4(0x20000000), 0u},
        {"fnv int 0x20204142", hc_get_int_fnv1_fold, i4(0x20204142), 0x4142u},
        {"fnv int64 1", hc_get_int64_fnv1_fold, i8(1), 1566662433u},
        {"fnv double -0.0", hc_get_double_fnv1_fold, f8(-0.0), 0u},
        {"fnv time 12:34:56", hc_get_time_fnv1_fold, time_datum(0, 0, 0, 12, 34, 56), 92494890u},
        {"fnv rowid (1,2,33)", hc_get_rowid_fnv1_fold, rowid(1, 2, 33), 777746350u},
        {"fnv dec 1", hc_get_dec_fnv1_fold, dec({0xC1, 2}), 0xC1u + 256u * 2u},
        {"fnv ivym", hc_get_ivym_fnv1_fold, ym,
         ref_fnv(std::string("\3\0\0\0\7\0\0\0\2\0\0\0", 12), 0)},
        {"fnv flag 2 from payload", hc_get_int_fnv1_fold, i4(1, 2), 1345077009u},
        {"plain flag 5 from payload", hc_get_l4_fold, i4(9, 5), 9u},
        {"plain flag 6 from payload", hc_get_l4_fold, i4(9, 6), 9u},
        {"plain NULL", hc_get_l4_fold, i4(9, 0), 0u},
        {"plain NULL with mark", hc_get_int_fold, i4(9, 8), 0u},
        {"fnv NULL", hc_get_int_fnv1_fold, i4(9, 0), HC_FNV_NULL_FOLD},
        {"fnv NULL date", hc_get_datetime_fnv1_fold, dop_data{}, HC_FNV_NULL_FOLD},
    };
    // Flags 2, 5 and 6 still fold the payload; 0 and 8 count as null, giving 0 in the plain family
    // and HC_FNV_NULL_FOLD in the FNV-1a one, and an all-zero dop_data has flag 0.
    for (const auto &c : cases) {
        // err starts at 99 so each call must write 0 for the check to pass.
        int32_t err = 99;
        EXPECT_EQ(c.want, c.f(nullptr, &c.v, &err)) << c.what;
        EXPECT_EQ(0, err) << c.what;
    }
    // A string with flag 0 folds to 0 in both families, unlike the fixed FNV-1a folds, which
    // return HC_FNV_NULL_FOLD for null.
    StrValue null_str("x", 0);
    int32_t err;
    EXPECT_EQ(0u, hc_get_varlen_cs_fold_fnv1a(nullptr, null_str.get(), &err));
    EXPECT_EQ(0u, hc_get_varlen_cs_fold(nullptr, null_str.get(), &err));
}

TEST(FoldFixed, ZonedValuesFoldTheirInstant)
{
    // 12:00 at zone 0 and 14:00 at zone 120 must fold alike in both families, so the zoned folds
    // depend on the instant and not on the local fields.
    dop_data a = time_datum(2024, 3, 15, 12, 0, 0), b = time_datum(2024, 3, 15, 14, 0, 0);
    a.time.v.zone = 0;
    b.time.v.zone = 120;
    int32_t err;
    EXPECT_EQ(hc_get_datetime_with_tz_fold(nullptr, &a, &err),
              hc_get_datetime_with_tz_fold(nullptr, &b, &err));
    EXPECT_EQ(hc_get_datetime_with_tz_fnv1_fold(nullptr, &a, &err),
              hc_get_datetime_with_tz_fnv1_fold(nullptr, &b, &err));
    // The time-with-zone member must return what wvtime_time_tz_get_hash_fold gives for the same
    // time value.
    EXPECT_EQ(wvtime_time_tz_get_hash_fold(&a.time.v), hc_get_time_with_tz_fold(nullptr, &a, &err));
}

// The FNV-1a string rules written out byte by byte: a lone byte as itself
// (case-sensitive), trailing blanks off, one byte case-folded (insensitive),
// two bytes as a pair, else the loop from 0.
uint32_t fnv_rules(const std::string &s, bool ncs)
{
    // An empty value gives 0 in both forms.
    if (s.empty())
        return 0;
    // The case-sensitive lone byte is taken before the strip, so " " gives 32; the
    // case-insensitive form strips first, so " " gives 0 and "a " gives 65.
    if (!ncs && s.size() == 1)
        return static_cast<unsigned char>(s[0]);
    size_t t = s.size();
    while (t > 0 && s[t - 1] == ' ')
        --t;
    auto b = [&](size_t i) {
        const auto c = static_cast<unsigned char>(s[i]);
        return ncs ? cf(c) : uint32_t{c};
    };
    if (t == 0)
        return 0;
    if (ncs && t == 1)
        return b(0);
    // Two bytes left after the strip form a little-endian pair, case-folded in the insensitive
    // form.
    if (t == 2)
        return b(0) + 256u * b(1);
    // Longer values run FNV-1a from an offset of 0, not the usual basis.
    uint32_t h = 0;
    for (size_t i = 0; i < t; ++i)
        h = (h ^ b(i)) * 16777619u;
    return h;
}

TEST(FoldFixed, ShortcutsKeepTheRules)
{
    // Values ending in a non-blank skip the strip: every length around the
    // cell's 48 bytes, with and without trailing blanks, folds by the rules.
    std::mt19937 rng(12);
    // Characters run from 'A' to 'h' (65 plus up to 39), with about one blank in four, so the case
    // fold changes the lowercase ones; lengths up to 59 plus up to three extra blanks go past the
    // inline limit of StrValue.
    for (int k = 0; k < 2000; ++k) {
        std::string s(rng() % 60, '\0');
        for (auto &ch : s)
            ch = static_cast<char>(rng() % 4 == 0 ? ' ' : 'A' + rng() % 40);
        if (rng() % 3 == 0)
            s.append(rng() % 4, ' ');
        StrValue v(s);
        int32_t err = 7;
        EXPECT_EQ(fnv_rules(s, false), hc_get_varlen_cs_fold_fnv1a(nullptr, v.get(), &err))
            << '"' << s << '"';
        EXPECT_EQ(fnv_rules(s, true), hc_get_varlen_ncs_fold_fnv1a(nullptr, v.get(), &err))
            << '"' << s << '"';
    }
    // Fixed images: the bits as they lie (zeros and NaNs made one), then
    // the same rules; an image ending in blanks loses them.
    struct Bits {
        uint64_t bits;
        uint64_t image;
    } doubles[] = {
        {0x3FF0000000000000ull, 0x3FF0000000000000ull},
        {0x8000000000000000ull, 0},                     // -0.0
        {0x7FF0000000000000ull, 0x7FF0000000000000ull}, // infinity stays
        {0xFFF0000000000000ull, 0xFFF0000000000000ull},
        {0x7FF0000000000001ull, 0x7FF8000000000000ull}, // NaNs as the quiet NaN
        {0xFFF8000000000123ull, 0x7FF8000000000000ull},
        {0x0000000000000001ull, 0x0000000000000001ull}, // subnormal
        {0x20000000000000ABull, 0x20000000000000ABull}, // ends in a blank
        {0x2020202020204142ull, 0x2020202020204142ull},
    };
    // Each double must fold as fnv_rules over its normalised image, case-sensitive:
    // 0x20000000000000AB has the blank 0x20 as its top byte, so seven bytes enter the loop, and
    // 0x2020202020204142 strips to the pair 0x4142.
    for (const Bits &c : doubles) {
        double d;
        memcpy(&d, &c.bits, 8);
        const dop_data v = f8(d);
        std::string img(8, '\0');
        memcpy(img.data(), &c.image, 8);
        int32_t err = 7;
        EXPECT_EQ(fnv_rules(img, false), hc_get_double_fnv1_fold(nullptr, &v, &err)) << c.bits;
    }
    // Integers are not normalised, so their raw eight bytes are the image: 0x2000000000000001
    // loses its top byte to the strip, while 0x20 ends in zero bytes and keeps all eight.
    for (int64_t x :
         {int64_t{0x2020202020204142}, int64_t{0x2000000000000001}, int64_t{-1}, int64_t{0x20}}) {
        const dop_data v = i8(x);
        std::string img(8, '\0');
        memcpy(img.data(), &x, 8);
        int32_t err = 7;
        EXPECT_EQ(fnv_rules(img, false), hc_get_int64_fnv1_fold(nullptr, &v, &err)) << x;
    }
}

TEST(FoldFixed, WorkersOverTheirImages)
{
    // The bare-value workers must give the same results as the i4(1) and i8(1) rows of the table.
    EXPECT_EQ(1345077009u, hc_get_int_fnv1_fold_low(1));
    EXPECT_EQ(1566662433u, hc_get_int64_fnv1_fold_low(1));
    // The rowid worker keeps only the low 32 bits of the row number, 7 here, and the decimal
    // worker folds the one-byte zero 0x80 to 0.
    wvrd r{1, 2, 0x1234500000007LL};
    EXPECT_EQ(7u, bfd_calc_rowid_fold_single(&r));
    xdec d{};
    d.len = 1;
    d.value[0] = 0x80;
    EXPECT_EQ(0u, bfd_calc_dec_fold_single(&d));
}

} // namespace

namespace
{

// The compare holds -0.0 equal to 0.0 and every NaN equal to every NaN;
// REAL and DOUBLE fold so, in both families and both forms.
TEST(FoldFloating, EqualUnderTheCompareFoldsAlike)
{
    // These build REAL and DOUBLE values from exact bit patterns, so signed zeros and NaN payloads
    // reach the folds unchanged.
    auto dbits = [](uint64_t b) {
        dop_data d{};
        d.f8.flag = 1;
        memcpy(&d.f8.v, &b, 8);
        return d;
    };
    auto fbits = [](uint32_t b) {
        dop_data d{};
        d.f4.flag = 1;
        memcpy(&d.f4.v, &b, 4);
        return d;
    };
    // Quiet and signalling NaNs of both signs, one with a payload; each must fold like the first.
    const dop_data nans[] = {dbits(0x7FF8000000000000ull), dbits(0xFFF8000000000000ull),
                             dbits(0x7FF8000000001234ull), dbits(0x7FF0000000000001ull)};
    const dop_data fnans[] = {fbits(0x7FC00000u), fbits(0xFFC00000u), fbits(0x7F800001u)};
    int32_t err;
    for (hc_fold_fn f : {hc_get_double_fold, hc_get_double_fnv1_fold}) {
        for (const auto &n : nans)
            EXPECT_EQ(f(nullptr, &nans[0], &err), f(nullptr, &n, &err));
        dop_data z = dbits(0), mz = dbits(0x8000000000000000ull);
        EXPECT_EQ(f(nullptr, &z, &err), f(nullptr, &mz, &err));
    }
    // A payload NaN folds to the high word of 0x7FF8000000000000 plus a zero low word, so its
    // payload leaves no trace.
    EXPECT_EQ(0x7FF80000u, hc_get_double_fold(nullptr, &nans[2], &err));
    for (hc_fold_fn f : {hc_get_float_fold, hc_get_float_fnv1_fold}) {
        for (const auto &n : fnans)
            EXPECT_EQ(f(nullptr, &fnans[0], &err), f(nullptr, &n, &err));
        dop_data z = fbits(0), mz = fbits(0x80000000u);
        EXPECT_EQ(f(nullptr, &z, &err), f(nullptr, &mz, &err));
    }
    dop_data one = fbits(0x3F800000u);
    EXPECT_EQ(0x3F800000u, hc_get_float_fold(nullptr, &one, &err)); // its bit pattern
    // The REAL FNV-1a fold equals the integer worker over the float's bit pattern.
    EXPECT_EQ(hc_get_int_fnv1_fold_low(0x3F800000), hc_get_float_fnv1_fold(nullptr, &one, &err));
    // Code 10 selects the REAL folds in this lookup and in the three checked after it.
    EXPECT_EQ(&hc_get_float_fold, hc_get_fold_fun(10));
    EXPECT_EQ(&hc_get_float_fnv1_fold, hc_get_fold_fnv1_fun(10));
    // The batch members agree.
    Column c(4);
    for (uint32_t b : {0u, 0x80000000u, 0x7FC00000u, 0xFFC00000u, 0x3F800000u})
        c.add(b);
    auto p = c.fold(bfd_float), q = c.fold(bfd_float_fnv1a);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[2], p[3]);
    EXPECT_EQ(q[0], q[1]);
    EXPECT_EQ(q[2], q[3]);
    EXPECT_EQ(0x3F800000u, p[4]);
    EXPECT_EQ(&bfd_float, bfd_get_fold_fun(10, 0));
    EXPECT_EQ(&bfd_float_fnv1a, bfd_get_fold_fun2(10, 0));
    // Three NaN doubles differing in sign and payload; each DOUBLE batch member must give one
    // value for all three.
    Column d(8);
    for (uint64_t b : {0x7FF8000000000000ull, 0x7FF8000000001234ull, 0xFFF8000000000000ull})
        d.add(b);
    for (bfd_fold_fn f : {bfd_double, bfd_double_lpq, bfd_double_fnv1a}) {
        auto v = d.fold(f);
        EXPECT_EQ(v[0], v[1]);
        EXPECT_EQ(v[0], v[2]);
    }
}

} // namespace
