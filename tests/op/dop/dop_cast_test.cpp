// Casts of typed values: the front door, the members and the numeric-only
// cast.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <random>
#include <string>

#include "dop_support.h"
#include "wv_dta_host.h"
#include "wv/dop_cast.h"
#include "wv/dop_life.h"
#include "wv/nstr.h"
#include "wv/ntype_cast.h"
#include "wv/ntype_code.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

namespace dop_cast_test
{
namespace
{

namespace P = wv::dl;

// Value-initialises the ntype so every field not set here is zero. len and prec default to 0, so
// T(7) carries only the code 7.
ntype T(uint16_t code, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    t.prec = prec;
    return t;
}

// Holds what reader reports for PARA_FLOAT_MODE. SetUp puts it back to 0, so a test that sets it
// to 1 does not carry it into the next test.
int32_t g_float_mode = 0;
// Installed by SetUp through para_set_reader. Only PARA_FLOAT_MODE is answered from g_float_mode;
// every other index goes to para_default, so the remaining parameters keep their default values.
int32_t reader(sess_ctx *ctx, int32_t index)
{
    return index == P::PARA_FLOAT_MODE ? g_float_mode : P::para_default(ctx, index);
}

// Every helper passes the Session context and the Tracker's memory object to the library. As a
// result, all cast allocations land in mo, and a test can check mo.live to see that they were
// freed.
class Casts : public doptest::DlTest
{
  protected:
    doptest::Tracker mo;
    doptest::Session s;
    // Resets the float mode before installing the reader, so each test starts in mode 0 whatever
    // the previous test set.
    void SetUp() override
    {
        DlTest::SetUp();
        g_float_mode = 0;
        P::para_set_reader(reader);
    }
    // The strings are cleared before the base TearDown runs, so they are released while the
    // session and memory object still exist.
    void TearDown() override
    {
        for (dop_data *d : owned)
            nstr_clear(s.get(), mo.mo(), &d->str);
        DlTest::TearDown();
    }
    std::vector<dop_data *> owned;
    // Points data at the value's own buf, then lets nstr_assign_const_ex store the exact bytes of
    // t. blanks is set afterwards as n_blank, a count of trailing blanks implied rather than held.
    // The caller must nstr_clear the result.
    dop_data str(const std::string &t, uint32_t blanks = 0)
    {
        dop_data v{};
        v.str.data = v.str.buf;
        EXPECT_EQ(nstr_assign_const_ex(s.get(), mo.mo(), &v.str, uint32_t(t.size()), t.data()), 0);
        v.str.n_blank = blanks;
        return v;
    }
    // Returns the code from dop_data_cast_ex unchanged: 0 when the cast succeeds, a negative code
    // when it is refused.
    int32_t cast(const ntype &st, const ntype &dt, const dop_data &src, dop_data *dst)
    {
        return dop_data_cast_ex(s.get(), mo.mo(), &st, &dt, &src, dst);
    }
    // Takes exactly len bytes, so embedded zero bytes and raw binary compare correctly. Implied
    // blanks counted in n_blank are not included.
    static std::string bytes(const dop_data &v) { return std::string(v.str.data, v.str.len); }
};

// Produces the expected text of a floating cast with "%f". The buffer is 400 bytes because "%f" of
// 1e300 writes 301 integer digits plus ".000000", about 308 characters.
std::string fixed(double x)
{
    char b[400];
    snprintf(b, sizeof b, "%f", x);
    return b;
}

// Each builder sets flag 1, which marks a non-NULL value. A value-initialised dop_data, with flag
// 0, serves as NULL.
dop_data i4(int32_t x)
{
    dop_data v{};
    v.i4.flag = 1;
    v.i4.v = x;
    return v;
}
dop_data i8(int64_t x)
{
    dop_data v{};
    v.i8.flag = 1;
    v.i8.v = x;
    return v;
}
dop_data f4(float x)
{
    dop_data v{};
    v.f4.flag = 1;
    v.f4.v = x;
    return v;
}
dop_data f8(double x)
{
    dop_data v{};
    v.f8.flag = 1;
    v.f8.v = x;
    return v;
}

TEST_F(Casts, FrontDoor)
{
    dop_data dst{};
    // A NULL source reaches any target, also one without a member.
    dop_data nul{};
    EXPECT_EQ(cast(T(7), T(13), nul, &dst), 0);
    EXPECT_EQ(cast(T(7), T(2, 10), nul, &dst), 0);
    EXPECT_EQ(dst.flag, 0u);
    dop_data n2 = i4(4);
    // A flag other than 0 or 1 is treated as NULL here: the cast returns 0 and copies 3 into
    // dst.flag unchanged.
    n2.flag = 3;
    EXPECT_EQ(cast(T(7), T(20), n2, &dst), 0);
    EXPECT_EQ(dst.flag, 3u);
    // No member, and a code beyond the table.
    EXPECT_EQ(cast(T(7), T(13), i4(1), &dst), -6120);
    EXPECT_EQ(s.top_code(), -6120);
    EXPECT_EQ(cast(T(7), T(30), i4(1), &dst), -6120);
    // 0xFFFF is far past 30, yet it gets the same -6120 as a code without a member.
    EXPECT_EQ(cast(T(7), T(0xFFFF), i4(1), &dst), -6120);
    // The same type for assignment is an assignment.
    EXPECT_EQ(cast(T(6), T(7), i4(-3), &dst), 0);
    EXPECT_EQ(dst.i4.v, -3);
    const ntype a = T(7), b = T(2, 5), c = T(30), e = T(13);
    // dop_data_can_cast returns 1 or 0 and matches the cast results above: 13 and 30 refused, the
    // text target accepted.
    EXPECT_EQ(dop_data_can_cast(s.get(), &a, &e), 0);
    EXPECT_EQ(dop_data_can_cast(s.get(), &a, &b), 1);
    EXPECT_EQ(dop_data_can_cast(s.get(), &a, &c), 0);
}

TEST_F(Casts, ToText)
{
    struct Case {
        ntype st;
        dop_data v;
        uint16_t len;
        int32_t rc;
        std::string text;
    } cases[] = {
        {T(7), i4(1234), 3, -6111, ""},
        {T(7), i4(1234), 4, 0, "1234"},
        {T(8), i8(INT64_MIN), 20, 0, "-9223372036854775808"},
        {T(11), f8(1.5), 20, 0, "1.500000"},
        {T(11), f8(1e300), 400, 0, fixed(1e300)},
        {T(10), f4(0.25f), 20, 0, "0.250000"},
        {T(12), i4(0), 20, -2004, ""},
        {T(13), i4(0), 20, -2004, ""},
    };
    for (const Case &c : cases) {
        dop_data dst{};
        // The target length decides the -6111 cases. "1234" has 4 characters, so length 3 is
        // refused and length 4 accepted. INT64_MIN needs exactly 20 characters, and the 1e300 text
        // needs a length of 400.
        EXPECT_EQ(cast(c.st, T(2, c.len), c.v, &dst), c.rc) << c.st.type;
        if (c.rc == 0) {
            EXPECT_EQ(bytes(dst), c.text);
        }
        // dst is cleared on every pass, failures included, so the mo.live check at the end of the
        // test covers every case.
        nstr_clear(s.get(), mo.mo(), &dst.str);
    }
    // CHAR ab with three implied blanks.
    dop_data ab = str("ab", 3), dst{};
    // "ab" plus 3 implied blanks is 5 characters. Length 4 is refused; length 5 stores only "ab"
    // and carries n_blank 3 into dst.
    EXPECT_EQ(cast(T(0, 5), T(2, 4), ab, &dst), -6111);
    EXPECT_EQ(dst.str.len, 0u); // refused before anything is stored
    EXPECT_EQ(cast(T(0, 5), T(2, 5), ab, &dst), 0);
    EXPECT_EQ(bytes(dst), "ab");
    EXPECT_EQ(dst.str.n_blank, 3u);
    // Binary sources as upper-case hex; TEXT stores without a length test.
    dop_data bin = str(std::string("\x0a\xff", 2));
    // Each source byte becomes two upper-case hex digits: 0x0a and 0xff give "0AFF".
    EXPECT_EQ(cast(T(17, 2), T(2, 10), bin, &dst), 0);
    EXPECT_EQ(bytes(dst), "0AFF");
    dop_data big = str(std::string(20000, 'x'));
    // 20000 bytes would need 40000 hex characters, which is more than 32767, so the cast is
    // refused with -6111.
    EXPECT_EQ(cast(T(18, 20000), T(2, 32767), big, &dst), -6111);
    EXPECT_EQ(cast(T(7), T(19), i4(42), &dst), 0);
    // A LOB holds its locator head, then the bytes in the row.
    EXPECT_EQ(bytes(dst).substr(DOP_LOB_HEAD_LEN), "42");
    nstr_clear(s.get(), mo.mo(), &dst.str);
    for (dop_data *v : {&ab, &bin, &big})
        nstr_clear(s.get(), mo.mo(), &v->str);
    // Every string made in this test, sources and results, has been cleared, so the tracker must
    // hold no live allocation.
    EXPECT_TRUE(mo.live.empty());
}

TEST_F(Casts, ToBinary)
{
    dop_data dst{};
    EXPECT_EQ(cast(T(7), T(18, 10), i4(255), &dst), 0);
    // The expected bytes are the decimal digits 2, 5, 5 read as hex with a 0 in front: 02 55.
    EXPECT_EQ(bytes(dst), std::string("\x02\x55", 2));
    dop_data hex = str("0x0A");
    // A leading "0x" is accepted, and "0A" gives the single byte 0x0a.
    EXPECT_EQ(cast(T(2, 4), T(18, 10), hex, &dst), 0);
    EXPECT_EQ(bytes(dst), std::string("\x0a", 1));
    dop_data bad = str("zz");
    // Any negative code counts as a refusal here; no exact code is required.
    EXPECT_LT(cast(T(2, 4), T(18, 10), bad, &dst), 0);
    dop_data four = str("ABCDEF");
    // Six hex digits make three bytes, which exceeds the target length 2, so the cast gives -6111.
    EXPECT_EQ(cast(T(2, 6), T(18, 2), four, &dst), -6111);
    EXPECT_EQ(cast(T(14), T(18, 10), i4(0), &dst), -6105);
    EXPECT_EQ(cast(T(2, 6), T(12), four, &dst), 0);
    EXPECT_EQ(bytes(dst).substr(DOP_LOB_HEAD_LEN), std::string("\xab\xcd\xef", 3));
    nstr_clear(s.get(), mo.mo(), &dst.str);
    for (dop_data *v : {&hex, &bad, &four})
        nstr_clear(s.get(), mo.mo(), &v->str);
}

TEST_F(Casts, ToIntegers)
{
    dop_data dec{};
    dec.dec.flag = 1;
    // Integer 1275 with scale 1 represents 127.5.
    xdec_from_dec_int(&dec.dec.v, 1275, 1); // 127.5
    struct Case {
        ntype st;
        dop_data v;
        uint16_t target;
        int32_t rc;
        int64_t value;
    } cases[] = {
        {T(7), i4(-5), 3, 0, 1},          {T(9, 10, 1), dec, 5, -6102, 0}, // rounds to 128
        {T(9, 10, 1), dec, 6, 0, 128},    {T(8), i8(int64_t(1) << 40), 7, -6102, 0},
        {T(8), i8(-7), 7, 0, -7},         {T(11), f8(NAN), 7, -6102, 0},
        {T(11), f8(3e9), 7, -6102, 0},    {T(11), f8(-2147483648.9), 7, 0, -2147483648},
        {T(11), f8(1e19), 8, -6102, 0},   {T(10), f4(-1e10f), 8, 0, -10000000000},
        {T(11), f8(127.9), 5, 0, 127},    {T(11), f8(128.0), 5, -6102, 0},
        {T(11), f8(-1e300), 6, -6102, 0}, // no undefined conversion on the way
        {T(7), i4(0), 7, 0, 0},           // same type: an assignment
        {T(14), i4(0), 7, -6119, 0},      {T(3), i4(1), 7, 0, 1}, // BIT fits an INT by assignment
    };
    for (const Case &c : cases) {
        dop_data dst{};
        const int32_t rc = cast(c.st, T(c.target), c.v, &dst);
        EXPECT_EQ(rc, c.rc) << c.st.type << "->" << c.target;
        // The value is compared only when both the expected and the actual code are 0. For target
        // 8 the test reads i8; for the other targets it widens i4.
        if (rc == 0 && c.rc == 0) {
            EXPECT_EQ(c.target == 8 ? dst.i8.v : int64_t{dst.i4.v}, c.value) << c.target;
        }
    }
    struct Text {
        std::string t;
        uint16_t target;
        int32_t rc;
        int64_t value;
    } texts[] = {
        {"1", 3, 0, 1},
        {"2", 3, -6102, 0},
        {"x", 3, -2004, 0},
        {"-1", 3, -6102, 0},
        {"300", 5, -6102, 0},
        {"-32768", 6, 0, -32768},
        {"99999999999", 7, -6102, 0},
        {"abc", 5, -2004, 0},
        {"abc", 8, -2004, 0},
        {"9223372036854775807", 8, 0, INT64_MAX},
    };
    for (const Text &c : texts) {
        dop_data v = str(c.t), dst{};
        // Every text is read with source code 2 and length 40, which is wide enough for all of
        // them.
        const int32_t rc = cast(T(2, 40), T(c.target), v, &dst);
        EXPECT_EQ(rc, c.rc) << c.t << "->" << c.target;
        if (rc == 0 && c.rc == 0) {
            EXPECT_EQ(c.target == 8 ? dst.i8.v : int64_t{dst.i4.v}, c.value) << c.t;
        }
        nstr_clear(s.get(), mo.mo(), &v.str);
    }
}

TEST_F(Casts, TextToFloatingAgainstStrtod)
{
    std::mt19937_64 rng(54);
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "1e300",
                                      "1e-300",
                                      "3.4028235e38",
                                      "3.5e38",
                                      "0.1",
                                      "123456789012345678901234567890",
                                      "-2.5e-7"};
    for (int i = 0; i < 300; i++) {
        char b[64];
        // The mantissa is below 1e6/997 and scaled by a power of two from 2^-100 to 2^99. Printing
        // with 1 to 17 significant digits and a random sign yields both short texts and texts long
        // enough to round-trip.
        const double x = std::ldexp(double(rng() % 1000000) / 997.0, int(rng() % 200) - 100);
        snprintf(b, sizeof b, "%.*g", int(rng() % 17) + 1, (rng() & 1) ? -x : x);
        texts.push_back(b);
    }
    for (const std::string &t : texts) {
        dop_data v = str(t), d{}, r{};
        const double want = strtod(t.c_str(), nullptr);
        ASSERT_EQ(cast(T(2, 64), T(11), v, &d), 0) << t;
        // Exact equality requires the cast to round the text just as strtod does.
        EXPECT_EQ(d.f8.v, want) << t;
        const int32_t rc = cast(T(2, 64), T(10), v, &r);
        // Only overflow is refused for the float target. "3.5e38" gives inf as a float and -6102.
        // "3.4028235e38" is above FLT_MAX as a double, but it rounds to FLT_MAX as a float, so it
        // is accepted.
        if (fabs(want) > 3.4028234663852886e38 && std::isinf(float(want))) {
            EXPECT_EQ(rc, -6102) << t;
        } else {
            ASSERT_EQ(rc, 0) << t;
            EXPECT_EQ(r.f4.v, float(want)) << t;
        }
        nstr_clear(s.get(), mo.mo(), &v.str);
    }
    // FLOAT_MODE 1 stores what the conversion gives.
    g_float_mode = 1;
    dop_data v = str("1e300"), r{};
    EXPECT_EQ(cast(T(2, 64), T(10), v, &r), 0);
    EXPECT_TRUE(std::isinf(r.f4.v));
    nstr_clear(s.get(), mo.mo(), &v.str);
}

TEST_F(Casts, TextToIntegerAgainstFromChars)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 500; i++) {
        // An arithmetic shift by 0 to 63 bits spreads the magnitudes across every width, with both
        // signs.
        const int64_t x = int64_t(rng()) >> (rng() % 64);
        const std::string t = std::to_string(x);
        int64_t want = 0;
        std::from_chars(t.data(), t.data() + t.size(), want);
        dop_data v = str(t), d{};
        ASSERT_EQ(cast(T(2, 40), T(8), v, &d), 0) << t;
        EXPECT_EQ(d.i8.v, want);
        const int32_t rc = cast(T(2, 40), T(7), v, &d);
        // Target 7 takes the value only when it lies within the int32 range; otherwise it gives
        // -6102.
        EXPECT_EQ(rc, want >= INT32_MIN && want <= INT32_MAX ? 0 : -6102) << t;
        nstr_clear(s.get(), mo.mo(), &v.str);
    }
}

// dop_data_cast_ex takes the commonest numeric and text-to-integer pairs
// directly; each must give what the front's old route gives: an assignment
// when the types are the same for assignment, else the target's member.
class DirectCasts : public Casts
{
  protected:
    // Copies the flag, assigns when the types are the same for assignment, and otherwise calls the
    // member that dop_data_cast_fun_arr holds at the target's code.
    int32_t general(const ntype &st, const ntype &dt, const dop_data &src, dop_data *dst)
    {
        dst->flag = src.flag;
        if (ntype_is_same_for_assign(s.get(), &dt, &st) != 0)
            return dop_assign(s.get(), mo.mo(), &src, dst, &st);
        return dop_data_cast_fun_arr[dt.type](s.get(), mo.mo(), &st, &dt, &src, dst);
    }
    // Both routes from the same source; the codes and the result's bytes
    // (the width of the target) agree.
    void agree(const ntype &st, const ntype &dt, const dop_data &src, const std::string &what)
    {
        dop_data a{}, b{};
        // Both results start from the same fill. A byte that neither route writes then compares
        // equal, while a byte that only one route writes shows up as a difference.
        memset(&a, 0x5A, sizeof a);
        memset(&b, 0x5A, sizeof b);
        const int32_t ra = cast(st, dt, src, &a);
        const int32_t rb = general(st, dt, src, &b);
        ASSERT_EQ(ra, rb) << what << " " << st.type << "->" << dt.type;
        // When a route refuses, only the codes are compared, because the result is not defined.
        if (ra < 0)
            return;
        EXPECT_EQ(a.flag, b.flag) << what;
        // Compares 8 bytes for BIGINT and DOUBLE and 4 for the other targets, starting at the
        // value's address.
        const size_t width = dt.type == NTYPE_BIGINT || dt.type == NTYPE_DOUBLE ? 8 : 4;
        EXPECT_EQ(memcmp(&a.i8.v, &b.i8.v, width), 0) << what << " " << st.type << "->" << dt.type;
    }
};

TEST_F(DirectCasts, NumbersAgreeWithTheGeneralPath)
{
    const uint16_t targets[] = {NTYPE_TINYINT, NTYPE_SMALLINT, NTYPE_INT,
                                NTYPE_BIGINT,  NTYPE_REAL,     NTYPE_DOUBLE};
    // Apart from the narrow-range edges, 16777217 is 2^24+1, the first integer a float cannot hold
    // exactly, so the REAL rounding of the two routes is compared.
    const int32_t words[] = {0,      1,        -1,        127,       -128,     32767,
                             -32769, 16777217, -16777217, INT32_MAX, INT32_MIN};
    for (uint16_t S : {NTYPE_BIT, NTYPE_TINYINT, NTYPE_SMALLINT, NTYPE_INT})
        for (int32_t x : words)
            for (uint16_t D : targets)
                agree(T(S), T(D), i4(x), std::to_string(x));
    // 2^53+1 is the first integer a double cannot hold exactly. INT32_MAX+1 and INT32_MIN-1 lie
    // just outside the int32 range.
    const int64_t longs[] = {0,
                             -1,
                             INT64_MAX,
                             INT64_MIN,
                             (int64_t{1} << 53) + 1,
                             -(int64_t{1} << 53) - 1,
                             int64_t{INT32_MAX} + 1,
                             int64_t{INT32_MIN} - 1};
    for (int64_t x : longs)
        for (uint16_t D : targets)
            agree(T(NTYPE_BIGINT), T(D), i8(x), std::to_string(x));
    // Covers NaN, the infinities, the subnormal 1e-45f and ±3e9, which lies beyond int32.
    const float reals[] = {0.0f,    -0.0f,    1.5f,    -2.5f,  NAN,  INFINITY, -INFINITY,
                           FLT_MAX, -FLT_MAX, FLT_MIN, 1e-45f, 3e9f, -3e9f};
    for (float x : reals)
        for (uint16_t D : targets)
            agree(T(NTYPE_REAL), T(D), f4(x), std::to_string(x));
    const double doubles[] = {0.0, -0.0, 1.5, NAN, INFINITY, -INFINITY, DBL_MAX, 1e300, 3e9};
    for (double x : doubles)
        for (uint16_t D : targets)
            agree(T(NTYPE_DOUBLE), T(D), f8(x), std::to_string(x));
}

TEST_F(DirectCasts, TextsAgreeWithTheGeneralPath)
{
    // Covers blanks, signs alone and repeated, spaces in the middle and at either end, a tab, a
    // hex prefix, fractions, an exponent, an embedded zero byte and the values on either side of
    // the 32-bit and 64-bit limits.
    const std::string texts[] = {"",
                                 " ",
                                 "   ",
                                 "0",
                                 "-0",
                                 "+0",
                                 "+",
                                 "-",
                                 "+-1",
                                 "--1",
                                 "42",
                                 "+42",
                                 "-42",
                                 "007",
                                 " 12",
                                 "12 ",
                                 "\t12",
                                 "1 2",
                                 "12a",
                                 "0x10",
                                 "1.5",
                                 "-2.5",
                                 "1.",
                                 ".5",
                                 "1e3",
                                 std::string("1\0002", 3),
                                 "127",
                                 "-129",
                                 "2147483647",
                                 "2147483648",
                                 "-2147483648",
                                 "-2147483649",
                                 "999999999999999999",
                                 "-999999999999999999",
                                 "0000000000000000001",
                                 "9223372036854775807",
                                 "9223372036854775808",
                                 "-9223372036854775808",
                                 "-9223372036854775809",
                                 "99999999999999999999999"};
    const uint16_t targets[] = {NTYPE_TINYINT, NTYPE_SMALLINT, NTYPE_INT,
                                NTYPE_BIGINT,  NTYPE_REAL,     NTYPE_DOUBLE};
    for (const std::string &t : texts) {
        // The bytes as they are (blanks kept), and as an assignment stores
        // them (trailing blanks counted, not held).
        dop_data raw{};
        raw.str.flag = 1;
        raw.str.len = uint32_t(t.size());
        // raw points straight at t's bytes, with no copy. stored goes through str().
        raw.str.data = const_cast<char *>(t.data());
        dop_data stored = str(t);
        // Source codes 0, 1 and VARCHAR are each tried with length 40 against every target.
        for (uint16_t S : {uint16_t(0), uint16_t(1), uint16_t(NTYPE_VARCHAR)})
            for (uint16_t D : targets) {
                agree(T(S, 40), T(D), raw, "'" + t + "'");
                agree(T(S, 40), T(D), stored, "stored '" + t + "'");
            }
        nstr_clear(s.get(), mo.mo(), &stored.str);
    }
    // A cell that says it holds bytes but has none is refused, not read.
    dop_data empty{};
    // flag 1 with len 0 and a null data pointer: a non-NULL value that has no bytes.
    empty.str.flag = 1;
    empty.str.len = 0;
    empty.str.data = nullptr;
    agree(T(NTYPE_VARCHAR, 40), T(NTYPE_INT), empty, "no bytes");
}

TEST_F(Casts, DecimalsDatesAndRowids)
{
    dop_data dst{};
    // A DEC that does not fit is fitted, not refused as unsupported.
    dop_data d{};
    d.dec.flag = 1;
    // Integer 12345 with scale 3 represents 12.345.
    xdec_from_dec_int(&d.dec.v, 12345, 3); // 12.345
    // Fitting to (5,2) gives 12.35, which the next cast turns into the integer 12.
    ASSERT_EQ(cast(T(9, 10, 3), T(9, 5, 2), d, &dst), 0);
    int64_t scaled = 0;
    dop_data back{};
    ASSERT_EQ(cast(T(9, 5, 2), T(8), dst, &back), 0);
    EXPECT_EQ(back.i8.v, 12); // 12.35 rounds to 12
    (void)scaled;
    // The same value fitted to (3,2) is refused with -6102, although (5,2) succeeded.
    EXPECT_EQ(cast(T(9, 10, 3), T(9, 3, 2), d, &dst), -6102);
    // Source 14 to a DEC target gives -2004, not -6102.
    EXPECT_EQ(cast(T(14), T(9, 10), i4(0), &dst), -2004);
    // DATE from 0 is 1900-01-01.
    ASSERT_EQ(cast(T(7), T(14), i4(0), &dst), 0);
    char text[64] = {};
    wvtime_to_char(&dst.time.v, NTYPE_DATE, 0, text);
    EXPECT_STREQ(text, "1900-01-01");
    dop_data lit = str("2024-02-29");
    ASSERT_EQ(cast(T(2, 20), T(14), lit, &dst), 0);
    // A double source for target 14 is refused with -6119, while the integer and text sources
    // above are accepted.
    EXPECT_EQ(cast(T(11), T(14), f8(1), &dst), -6119);
    // The zone-carrying targets need the host's slot 23.
    EXPECT_EQ(cast(T(7), T(23), i4(0), &dst), -543);
    // ROWID texts: 18 base-64 characters.
    dop_data rid{};
    rid.rowid.flag = 1;
    rid.rowid.p1 = 3;
    rid.rowid.p2 = 77;
    rid.rowid.rowno = 123456;
    // The ROWID with p1 3, p2 77 and rowno 123456 becomes exactly 18 characters. Casting those
    // characters back must return the same p2 and rowno.
    ASSERT_EQ(cast(T(28), T(2, 18), rid, &dst), 0);
    ASSERT_EQ(dst.str.len, 18u);
    dop_data txt = str(bytes(dst)), out{};
    ASSERT_EQ(cast(T(2, 18), T(28), txt, &out), 0);
    EXPECT_EQ(out.rowid.p2, 77);
    EXPECT_EQ(out.rowid.rowno, 123456);
    dop_data shortr = str("AAAA");
    // A text of 4 characters gives -2300, and so does an integer source.
    EXPECT_EQ(cast(T(2, 18), T(28), shortr, &out), -2300);
    EXPECT_EQ(cast(T(7), T(28), i4(1), &out), -2300);
    for (dop_data *v : {&lit, &txt, &shortr, &dst})
        nstr_clear(s.get(), mo.mo(), &v->str);
}

TEST_F(Casts, NumericOnly)
{
    struct Case {
        uint16_t st, dt;
        dop_data v;
        int32_t rc;
        double value;
    } cases[] = {
        {7, 5, i4(200), -6102, 0},       {7, 5, i4(-128), 0, -128},
        {8, 7, i8(1ll << 31), -6102, 0}, {6, 7, i4(-3), 0, -3},
        {7, 8, i4(-9), 0, -9},           {8, 11, i8(1ll << 53), 0, 9007199254740992.0},
        {11, 10, f8(1e39), -6102, 0},    {11, 10, f8(0.5), 0, 0.5},
        {10, 11, f4(0.25f), 0, 0.25},    {11, 7, f8(3.0), -2004, 0},
        {10, 8, f4(3.0f), -2004, 0},     {7, 9, i4(1), -2004, 0},
        {3, 7, i4(1), -2004, 0},         {7, 7, i4(77), 0, 77},
        {11, 11, f8(-2.5), 0, -2.5},
    };
    for (const Case &c : cases) {
        dop_data dst{};
        const ntype st = T(c.st), dt = T(c.dt);
        // dop_data_cast is the numeric-only cast. Floating sources to integers, any cast to code 9
        // and source 3 all give -2004, although dop_data_cast_ex accepts several of these pairs in
        // ToIntegers.
        const int32_t rc = dop_data_cast(s.get(), mo.mo(), &st, &dt, &c.v, &dst);
        EXPECT_EQ(rc, c.rc) << c.st << "->" << c.dt;
        if (rc != 0 || c.rc != 0)
            continue;
        // Reads the member that matches the target: i8 for 8, f4 for 10, f8 for 11, otherwise i4.
        const double got = c.dt == 8    ? double(dst.i8.v)
                           : c.dt == 10 ? double(dst.f4.v)
                           : c.dt == 11 ? dst.f8.v
                                        : double(dst.i4.v);
        EXPECT_EQ(got, c.value) << c.st << "->" << c.dt;
    }
    dop_data nul{}, dst{};
    const ntype a = T(7), b = T(9);
    EXPECT_EQ(dop_data_cast(s.get(), mo.mo(), &a, &b, &nul, &dst), 0); // NULL first
}

// The host's slots 23 and 24, through the fixture that plays them.
TEST_F(Casts, HostSlotsForZonesAndLobs)
{
    wvtest::CastLobHost host;
    wvtest::CastLobHost::install();
    dop_data dst{};
    const dop_data src = i4(5);
    // cast_answer is the code that slot 23 returns. The cast returns it, and the slot sees the
    // caller's source by its address.
    host.cast_answer = 0;
    EXPECT_EQ(cast(T(7), T(27), src, &dst), 0);
    EXPECT_EQ(host.cast_calls, 1);
    EXPECT_EQ(host.last_src, &src);
    host.cast_answer = -6118;
    EXPECT_EQ(cast(T(7), T(22), src, &dst), -6118);
    EXPECT_EQ(s.top_code(), -6118);

    // Fitting a LOB hands its locator to slot 24, direction 0.
    dop_data lob{};
    lob.str.flag = 1;
    lob.str.len = 10;
    lob.str.data = lob.str.buf;
    const ntype blob = T(12), text = T(19);
    // dop_adjust_value on code 12 calls slot 24 once, with the locator's length 10 and direction
    // 0.
    EXPECT_EQ(dop_adjust_value(s.get(), mo.mo(), &blob, &lob, nullptr), 0);
    EXPECT_EQ(host.lob_calls, 1);
    EXPECT_EQ(host.last_lob_len, 10u);
    EXPECT_EQ(host.last_dir, 0);
    host.lob_answer = -9114;
    // A negative answer from the slot is returned as it is.
    EXPECT_EQ(dop_adjust_value(s.get(), mo.mo(), &text, &lob, nullptr), -9114);
    host.lob_answer = 3; // a positive answer is no failure
    EXPECT_EQ(dop_adjust_value(s.get(), mo.mo(), &text, &lob, nullptr), 0);
}

} // namespace
} // namespace dop_cast_test
