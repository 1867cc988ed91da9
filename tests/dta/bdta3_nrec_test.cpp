// Batch cells in stored record form: byte-exact plain and appended fields
// per type, NULL widths, prefix and header boundaries, truncation, the
// refusals, and lengths measured ahead equal to the bytes written.
#include "tuple4_support.h"
#include "wv/bdta3_rec.h"
#include "wv/nrec.h"
#include "wv/ntype_code.h"

#include <math.h>

#include <random>
#include <string>

namespace
{

using dtatest::Bytes;
using tupletest::ty;

struct Val {
    dop_data d{};
    std::string bytes; // the string cell's storage
};

Val str(const std::string &s, uint32_t blanks = 0)
{
    Val v;
    v.bytes = s;
    v.d.str.flag = DOP_FLAG_VALUE;
    v.d.str.len = static_cast<uint32_t>(s.size());
    v.d.str.n_blank = blanks;
    return v;
}
Val i4(int32_t x)
{
    Val v;
    v.d.i4.flag = DOP_FLAG_VALUE;
    v.d.i4.v = x;
    return v;
}
Val i8(int64_t x)
{
    Val v;
    v.d.i8.flag = DOP_FLAG_VALUE;
    v.d.i8.v = x;
    return v;
}
Val f4(float x)
{
    Val v;
    v.d.f4.flag = DOP_FLAG_VALUE;
    v.d.f4.v = x;
    return v;
}
Val f8(double x)
{
    Val v;
    v.d.f8.flag = DOP_FLAG_VALUE;
    v.d.f8.v = x;
    return v;
}
Val null()
{
    return Val{};
}
// Points the string cell at its own storage (after the Val has settled).
dop_data *cell(Val &v)
{
    if (!v.bytes.empty())
        v.d.str.data = v.bytes.data();
    return &v.d;
}

class Bdta3NrecTest : public dtatest::BatchTest
{
  protected:
    // Writes the plain field into a buffer of stale bytes; the field's
    // bytes, or empty with *rc set.
    Bytes plain(Val &v, const ntype &t, int32_t *rc, uint8_t *code, int32_t strict = 1,
                int32_t marked = 0, uint32_t room = 40000)
    {
        Bytes out(room + 8, 0xA5);
        uint16_t len = 0xEEEE;
        *rc = bdta3_to_rec_fld_with_len(s.get(), out.data(), room, cell(v), &t, &len, code, strict,
                                        marked);
        if (*rc < 0)
            return {};
        EXPECT_EQ(out[len], 0xA5) << "written past the reported length";
        out.resize(len);
        return out;
    }
    Bytes app(Val &v, const ntype &t, int32_t *rc, uint8_t *code, int32_t strict = 1)
    {
        Bytes out(40000, 0xA5);
        uint16_t len = 0xEEEE;
        *rc = bdta3_to_rec_app_fld_with_len(s.get(), cell(v), &t, strict, 0, out.data(),
                                            static_cast<uint32_t>(out.size()), &len, code);
        if (*rc < 0)
            return {};
        out.resize(len);
        return out;
    }
    dtatest::Session s;
};

TEST_F(Bdta3NrecTest, PlainFormsPerType)
{
    struct Case {
        const char *name;
        ntype t;
        Val v;
        Bytes want;
    };
    std::vector<Case> cases = {
        {"CHAR(5) pads with blanks", ty(NTYPE_CHAR, 5), str("ab"), {'a', 'b', ' ', ' ', ' '}},
        {"CHAR in variable form", ty(NTYPE_CHAR_VAR, 5), str("ab"), {0x82, 'a', 'b'}},
        {"VARCHAR keeps the blanks that fit",
         ty(NTYPE_VARCHAR, 4),
         str("ab", 5),
         {0x84, 'a', 'b', ' ', ' '}},
        {"BINARY(4) pads with zeros", ty(NTYPE_BINARY, 4), str("\x01\x02"), {1, 2, 0, 0}},
        {"VARBINARY", ty(NTYPE_VARBINARY, 8), str("\x01\x02"), {0x82, 1, 2}},
        {"BIT", ty(NTYPE_BIT), i4(7), {1}},
        {"TINYINT", ty(NTYPE_TINYINT), i4(-2), {0xFE}},
        {"SMALLINT", ty(NTYPE_SMALLINT), i4(0x1234), {0x34, 0x12}},
        {"INTEGER", ty(NTYPE_INT), i4(-1), {0xFF, 0xFF, 0xFF, 0xFF}},
        {"BIGINT", ty(NTYPE_BIGINT), i8(0x0102030405060708), {8, 7, 6, 5, 4, 3, 2, 1}},
        {"REAL", ty(NTYPE_REAL), f4(1.0f), {0, 0, 0x80, 0x3F}},
        {"DOUBLE", ty(NTYPE_DOUBLE), f8(-2.0), {0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"DOUBLE NaN passes", ty(NTYPE_DOUBLE), f8(NAN), {}},
    };
    cases.back().want.resize(8);
    memcpy(cases.back().want.data(), &cases.back().v.d.f8.v, 8);
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t rc = 1;
        uint8_t code = 9;
        EXPECT_EQ(plain(c.v, c.t, &rc, &code), c.want);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(code, NREC_PAIR_VALUE);
    }
}

TEST_F(Bdta3NrecTest, RowidIsBigEndian)
{
    Val v;
    v.d.rowid.flag = DOP_FLAG_VALUE;
    v.d.rowid.p1 = 1;
    v.d.rowid.p2 = 2;
    v.d.rowid.rowno = 3;
    int32_t rc = 1;
    uint8_t code = 9;
    EXPECT_EQ(plain(v, ty(NTYPE_ROWID), &rc, &code), (Bytes{0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3}));
    EXPECT_EQ(rc, 0);
}

TEST_F(Bdta3NrecTest, NullReservesItsWidthZeroed)
{
    struct Case {
        ntype t;
        uint32_t width;
    } cases[] = {
        {ty(NTYPE_CHAR, 10), 10},    {ty(NTYPE_BINARY, 3), 3},     {ty(NTYPE_BIT), 1},
        {ty(NTYPE_TINYINT), 1},      {ty(NTYPE_SMALLINT), 2},      {ty(NTYPE_INT), 4},
        {ty(NTYPE_REAL), 4},         {ty(NTYPE_BOOLEAN), 4},       {ty(NTYPE_DEC4), 4},
        {ty(NTYPE_NULL), 4},         {ty(NTYPE_BIGINT), 8},        {ty(NTYPE_DOUBLE), 8},
        {ty(NTYPE_DATETIME), 8},     {ty(NTYPE_DEC8), 8},          {ty(NTYPE_DATE), 3},
        {ty(NTYPE_TIME), 5},         {ty(NTYPE_INTERVAL_YM), 12},  {ty(NTYPE_ROWID), 12},
        {ty(NTYPE_INTERVAL_DT), 24}, {ty(NTYPE_TIME_TZ), 7},       {ty(NTYPE_DATETIME_TZ), 10},
        {ty(NTYPE_DATETIME2), 9},    {ty(NTYPE_DATETIME2_TZ), 11}, {ty(NTYPE_BTR_POINTER), 6},
        {ty(NTYPE_VARCHAR, 10), 0},  {ty(NTYPE_VARBINARY, 10), 0}, {ty(NTYPE_DEC, 10), 0},
        {ty(NTYPE_BLOB), 0},         {ty(NTYPE_TEXT), 0},          {ty(NTYPE_CHAR_VAR, 10), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t.type);
        Val v = null();
        int32_t rc = 1;
        uint8_t code = 9;
        EXPECT_EQ(plain(v, c.t, &rc, &code, 1, 1), Bytes(c.width, 0));
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(code, NREC_PAIR_NULL);
        uint16_t len = 0xEEEE;
        EXPECT_EQ(bdta3_calc_plain_fld_len(&v.d, &c.t, &len), 0);
        EXPECT_EQ(len, c.width);
        EXPECT_EQ(bdta3_calc_app_fld_len(&v.d, &c.t, &len), 0);
        EXPECT_EQ(len, 1u);
        Bytes raw;
        EXPECT_EQ(app(v, c.t, &rc, &code), raw);
        EXPECT_EQ(code, NREC_PAIR_NULL);
    }
}

TEST_F(Bdta3NrecTest, MarkedValueHasCodeOne)
{
    Val v = i4(5);
    int32_t rc = 1;
    uint8_t code = 9;
    plain(v, ty(NTYPE_INT), &rc, &code, 1, 1);
    EXPECT_EQ(code, NREC_PAIR_CHANGED);
}

TEST_F(Bdta3NrecTest, PrefixBoundaries)
{
    struct Case {
        uint32_t n;
        Bytes prefix;
    } cases[] = {{0, {0x80}}, {127, {0xFF}}, {128, {0x00, 0x80}}, {300, {0x01, 0x2C}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        Val v = str(std::string(c.n, 'x'));
        int32_t rc = 1;
        uint8_t code = 9;
        Bytes got = plain(v, ty(NTYPE_VARBINARY, 1000), &rc, &code);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(got.size(), c.prefix.size() + c.n);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + c.prefix.size()), c.prefix);
    }
}

TEST_F(Bdta3NrecTest, AppendedHeaders)
{
    struct Case {
        uint8_t code;
        uint32_t len;
        int32_t rc;
        Bytes want;
    } cases[] = {
        {3, 0, 0, {0xE0}},
        {0, 31, 0, {0x9F}},
        {1, 31, 0, {0xBF}},
        {0, 32, 0, {0x00, 0x20}},
        {1, 300, 0, {0x21, 0x2C}},
        {0, 8191, 0, {0x1F, 0xFF}},
        // One over: the length would reach the code bits.
        {0, 8192, NREC_EC_TOO_LONG, {}},
        {0, 65535, NREC_EC_TOO_LONG, {}},
        {4, 1, -543, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.len);
        uint8_t out[4] = {0xA5, 0xA5, 0xA5, 0xA5};
        uint32_t n = 0;
        EXPECT_EQ(bdta3_write_app_fld_header(out, sizeof out, c.code, c.len, &n), c.rc);
        if (c.rc == 0)
            EXPECT_EQ(Bytes(out, out + n), c.want);
        else
            EXPECT_EQ(out[0], 0xA5);
    }
    uint8_t one[1] = {0xA5};
    uint32_t n = 0;
    EXPECT_EQ(bdta3_write_app_fld_header(one, 1, 0, 32, &n), NREC_EC_TOO_LONG);
    EXPECT_EQ(one[0], 0xA5);
}

TEST_F(Bdta3NrecTest, AppendedValueIsRaw)
{
    int32_t rc = 1;
    uint8_t code = 9;
    Val v = str("ab", 5);
    EXPECT_EQ(app(v, ty(NTYPE_VARCHAR, 4), &rc, &code), (Bytes{'a', 'b', ' ', ' '}));
    EXPECT_EQ(code, NREC_PAIR_VALUE);
    Val c = str("ab");
    EXPECT_EQ(app(c, ty(NTYPE_CHAR, 3), &rc, &code), (Bytes{'a', 'b', ' '}));
}

TEST_F(Bdta3NrecTest, TruncationByStrictness)
{
    // The plain writer cuts the value itself; the appended writer only its
    // output; strict refuses and leaves the value alone.
    int32_t rc = 1;
    uint8_t code = 9;
    Val v = str("abcdef", 2);
    EXPECT_TRUE(plain(v, ty(NTYPE_VARCHAR, 3), &rc, &code, 1).empty());
    EXPECT_EQ(rc, -6108);
    EXPECT_TRUE(s.has(-6108, "bdta3_to_rec_fld_with_len"));
    EXPECT_EQ(v.d.str.len, 6u);
    EXPECT_EQ(v.d.str.n_blank, 2u);

    EXPECT_EQ(plain(v, ty(NTYPE_VARCHAR, 3), &rc, &code, 0), (Bytes{0x83, 'a', 'b', 'c'}));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(v.d.str.len, 3u);

    Val w = str("abcdef", 2);
    EXPECT_EQ(app(w, ty(NTYPE_VARCHAR, 3), &rc, &code, 0), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(w.d.str.len, 6u);
    EXPECT_TRUE(app(w, ty(NTYPE_VARCHAR, 3), &rc, &code, 1).empty());
    EXPECT_EQ(rc, -6108);
    EXPECT_TRUE(s.has(-6108, "bdta3_to_rec_app_fld_with_len"));

    // The lengths never cut.
    uint16_t len = 0;
    const ntype vc3 = ty(NTYPE_VARCHAR, 3);
    EXPECT_EQ(bdta3_calc_plain_fld_len(&w.d, &vc3, &len), -6108);
    EXPECT_EQ(bdta3_calc_app_fld_len(&w.d, &vc3, &len), -6108);
}

TEST_F(Bdta3NrecTest, InfiniteFloatsAreRefused)
{
    int32_t rc = 1;
    uint8_t code = 9;
    Val d = f8(INFINITY);
    EXPECT_TRUE(plain(d, ty(NTYPE_DOUBLE), &rc, &code).empty());
    EXPECT_EQ(rc, -6102);
    Val r = f4(-INFINITY);
    EXPECT_TRUE(app(r, ty(NTYPE_REAL), &rc, &code).empty());
    EXPECT_EQ(rc, -6102);
}

TEST_F(Bdta3NrecTest, FieldIsMeasuredBeforeItIsWritten)
{
    // Room at equality is written; one byte short is refused untouched.
    struct Case {
        ntype t;
        Val v;
        uint32_t need;
    };
    std::vector<Case> cases = {
        {ty(NTYPE_VARBINARY, 1000), str(std::string(127, 'x')), 128},
        {ty(NTYPE_VARBINARY, 1000), str(std::string(128, 'x')), 130},
        {ty(NTYPE_CHAR, 20), str("ab"), 20},
        {ty(NTYPE_BIGINT), i8(1), 8},
        {ty(NTYPE_CHAR, 20), null(), 20},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.need);
        int32_t rc = 1;
        uint8_t code = 9;
        EXPECT_EQ(plain(c.v, c.t, &rc, &code, 1, 0, c.need).size(), c.need);
        EXPECT_EQ(rc, 0);
        Bytes out(c.need + 8, 0xA5);
        uint16_t len = 0;
        EXPECT_EQ(bdta3_to_rec_fld_with_len(s.get(), out.data(), c.need - 1, cell(c.v), &c.t, &len,
                                            &code, 1, 0),
                  NREC_EC_TOO_LONG);
        EXPECT_EQ(out, Bytes(c.need + 8, 0xA5));
    }
}

TEST_F(Bdta3NrecTest, MeasuredLengthsEqualWrittenBytes)
{
    std::mt19937 rng(60);
    const ntype types[] = {ty(NTYPE_CHAR, 40),
                           ty(NTYPE_CHAR_VAR, 300),
                           ty(NTYPE_VARCHAR, 200),
                           ty(NTYPE_BINARY, 9),
                           ty(NTYPE_VARBINARY, 500),
                           ty(NTYPE_INT),
                           ty(NTYPE_BIGINT),
                           ty(NTYPE_SMALLINT),
                           ty(NTYPE_DOUBLE),
                           ty(NTYPE_REAL),
                           ty(NTYPE_BIT)};
    for (int i = 0; i < 2000; i++) {
        const ntype &t = types[rng() % std::size(types)];
        Val v;
        if (rng() % 7 == 0) {
            v = null();
        } else if (t.type <= NTYPE_VARCHAR || t.type == NTYPE_BINARY || t.type == NTYPE_VARBINARY) {
            v = str(std::string(rng() % (t.len + 1), static_cast<char>('a' + rng() % 26)),
                    t.type == NTYPE_VARCHAR ? rng() % 100 : 0);
        } else if (t.type == NTYPE_BIGINT) {
            v = i8(static_cast<int64_t>(rng()) << 20);
        } else if (t.type == NTYPE_DOUBLE) {
            v = f8(static_cast<double>(rng()) / 7);
        } else if (t.type == NTYPE_REAL) {
            v = f4(static_cast<float>(rng() % 1000));
        } else {
            v = i4(static_cast<int32_t>(rng() % 100));
        }
        SCOPED_TRACE(i);
        uint16_t want = 0;
        ASSERT_EQ(bdta3_calc_plain_fld_len(cell(v), &t, &want), 0);
        int32_t rc = 1;
        uint8_t code = 9;
        EXPECT_EQ(plain(v, t, &rc, &code).size(), want);
        ASSERT_EQ(bdta3_calc_app_fld_len(cell(v), &t, &want), 0);
        Bytes raw = app(v, t, &rc, &code);
        ASSERT_EQ(rc, 0);
        uint8_t hdr[2];
        uint32_t n = 0;
        ASSERT_EQ(bdta3_write_app_fld_header(hdr, 2, code, static_cast<uint32_t>(raw.size()), &n),
                  0);
        EXPECT_EQ(raw.size() + n, want);
    }
}

TEST_F(Bdta3NrecTest, InnerLengths)
{
    struct Case {
        ntype t;
        Val v;
        uint16_t want;
    };
    std::vector<Case> cases = {
        {ty(NTYPE_VARCHAR, 10), null(), 0},
        {ty(NTYPE_VARCHAR, 10), str("abc", 4), 9},
        {ty(NTYPE_VARBINARY, 10), str("abc"), 5},
    };
    for (Case &c : cases) {
        uint16_t len = 0xEEEE;
        EXPECT_EQ(bdta3_calc_var_data_inner_len(cell(c.v), &c.t, &len), 0);
        EXPECT_EQ(len, c.want);
    }
}

TEST(Bdta3NrecHeader, Sizes)
{
    struct Case {
        uint32_t n;
        uint32_t cluster;
        uint32_t batch;
    } cases[] = {{0, 2, 2}, {1, 3, 2}, {2, 3, 2}, {4, 3, 3}, {5, 4, 3}, {6, 4, 3}, {7, 4, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(bdta3_get_header_size_for_nrec_cluster(c.n), c.cluster);
        EXPECT_EQ(bdta3_get_header_size_for_nrec(c.n), c.batch);
    }
}

} // namespace
