// Batch cells in stored record form: byte-exact plain and appended fields
// per type, NULL widths, prefix and header boundaries, truncation, the
// refusals, and lengths measured ahead equal to the bytes written.
#include "bdta3_nrec_support.h"
#include "cipher_support.h"
#include "tuple4_support.h"
#include "wv/bdta3_rec.h"
#include "wv/cyt.h"
#include "wv/nrec.h"
#include "wv/ntype_code.h"

#include <math.h>

#include <list>
#include <random>
#include <string>

namespace bdta3_nrec_test
{
namespace
{

using dtatest::Bytes;
using tupletest::ty;
using namespace nrecvals;

// Fixture around the two single-field writers: plain returns a field's bytes in its in-record
// form, and app returns only an appended field's value bytes, without its header. Both hand the
// writer cell(v), so a string Val must be a named object that outlives the call. Both report a
// refusal through *rc and return empty bytes, and the shared session s keeps each refusal for
// s.has to check.
class Bdta3NrecTest : public dtatest::BatchTest
{
  protected:
    // Writes the plain field into a buffer of stale bytes; the field's
    // bytes, or empty with *rc set.
    Bytes plain(Val &v, const ntype &t, int32_t *rc, uint8_t *code, int32_t strict = 1,
                int32_t marked = 0, uint32_t room = 40000)
    {
        // Eight stale 0xA5 bytes lie beyond the room the writer is told about, so the check below
        // can see a byte written just past the reported length.
        Bytes out(room + 8, 0xA5);
        // Sentinel length, which a writer that succeeds must overwrite with the field's size.
        uint16_t len = 0xEEEE;
        *rc = bdta3_to_rec_fld_with_len(s.get(), out.data(), room, cell(v), &t, &len, code, strict,
                                        marked);
        // A negative result is a refusal: the caller reads *rc, and the empty result stands for
        // nothing written.
        if (*rc < 0)
            return {};
        // The byte right after the field must still be stale, which shows the writer wrote no more
        // than the length it reported.
        EXPECT_EQ(out[len], 0xA5) << "written past the reported length";
        // Trimming to the reported length lets the tests compare the field byte for byte.
        out.resize(len);
        return out;
    }
    // Same as plain but for the appended writer, with the whole 40000-byte buffer offered as room
    // and no guard bytes. The header is not part of the output, which AppendedValueIsRaw and the
    // measured-length test rely on.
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
    // Session handed to every library call as s.get(); it keeps the errors the library records,
    // each with the name of the function that raised it.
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
    // Worked forms: fixed CHAR and BINARY pad to the declared width with blanks or zeros. Variable
    // forms lead with a one-byte prefix 0x80 | length, so two bytes give 0x82. VARCHAR(4) holding
    // "ab" with five blanks keeps only two of them, four bytes with prefix 0x84. Numbers are
    // little-endian, so SMALLINT 0x1234 is 34 12 and REAL 1.0 is 00 00 80 3F. BIT stores 1 for 7.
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
    // NaN compares unequal to itself, so the expected bytes are copied from the NaN held in the
    // case's own value; the check is that the writer passes its bit pattern through unchanged.
    cases.back().want.resize(8);
    memcpy(cases.back().want.data(), &cases.back().v.d.f8.v, 8);
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Start values the writer must replace, so a call that leaves rc or code alone fails.
        int32_t rc = 1;
        uint8_t code = 9;
        EXPECT_EQ(plain(c.v, c.t, &rc, &code), c.want);
        EXPECT_EQ(rc, 0);
        // An unmarked value (marked = 0 in plain) comes back with the value code.
        EXPECT_EQ(code, NREC_PAIR_VALUE);
    }
}

// ROWID takes 12 bytes, each part high byte first: p1 in two bytes, p2 in four and rowno in six.
// So 1, 2 and 3 give 00 01 | 00 00 00 02 | 00 00 00 00 00 03.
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

// A NULL's plain field is its type's width in zeros; the variable types, BLOB and TEXT reserve
// nothing. The measurers must agree with that width, and the appended form of each NULL in this
// table measures one byte and writes no value bytes.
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
        // The trace is the numeric type code, the only label a case has.
        SCOPED_TRACE(c.t.type);
        Val v = null();
        int32_t rc = 1;
        uint8_t code = 9;
        // Written with marked = 1, yet the code is NULL: for a NULL the null code comes back even
        // when the field is marked.
        EXPECT_EQ(plain(v, c.t, &rc, &code, 1, 1), Bytes(c.width, 0));
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(code, NREC_PAIR_NULL);
        uint16_t len = 0xEEEE;
        // The plain measurer gives the same width the writer reserved.
        EXPECT_EQ(bdta3_calc_plain_fld_len(&v.d, &c.t, &len), 0);
        EXPECT_EQ(len, c.width);
        // One byte, the appended header with nothing after it; app below returns no value bytes.
        EXPECT_EQ(bdta3_calc_app_fld_len(&v.d, &c.t, &len), 0);
        EXPECT_EQ(len, 1u);
        Bytes raw;
        EXPECT_EQ(app(v, c.t, &rc, &code), raw);
        EXPECT_EQ(code, NREC_PAIR_NULL);
    }
}

// With marked = 1, a value comes back with the changed code rather than NREC_PAIR_VALUE.
TEST_F(Bdta3NrecTest, MarkedValueHasCodeOne)
{
    Val v = i4(5);
    int32_t rc = 1;
    uint8_t code = 9;
    plain(v, ty(NTYPE_INT), &rc, &code, 1, 1);
    EXPECT_EQ(code, NREC_PAIR_CHANGED);
}

// Prefix rule traced: up to 127 bytes take one byte, 0x80 | n, so 0 gives 0x80 and 127 gives 0xFF.
// From 128 on they take two bytes, high byte first with the top bit clear, so 300 = 0x012C gives
// 01 2C.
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
        // The field is its prefix followed by the n value bytes and nothing more.
        ASSERT_EQ(got.size(), c.prefix.size() + c.n);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + c.prefix.size()), c.prefix);
    }
}

// Appended headers traced: lengths up to 31 take one byte, with the top bit set, the code in the
// next two bits and the length in the low five, so code 1 with 31 is 0x80 | 0x20 | 0x1F = 0xBF.
// From 32 on they take two bytes, with the top bit clear, the code in bits 14 and 13 and the
// length in the low thirteen, so code 1 with 300 is 0x2000 | 0x012C, 21 2C. Code 4 needs a third
// bit and is refused.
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
        // Stale bytes show that a refused header writes nothing.
        uint8_t out[4] = {0xA5, 0xA5, 0xA5, 0xA5};
        uint32_t n = 0;
        EXPECT_EQ(bdta3_write_app_fld_header(out, sizeof out, c.code, c.len, &n), c.rc);
        if (c.rc == 0)
            EXPECT_EQ(Bytes(out, out + n), c.want);
        else
            EXPECT_EQ(out[0], 0xA5);
    }
    // A one-byte buffer cannot hold the two-byte header that length 32 needs: it is refused as too
    // long and the byte stays stale.
    uint8_t one[1] = {0xA5};
    uint32_t n = 0;
    EXPECT_EQ(bdta3_write_app_fld_header(one, 1, 0, 32, &n), NREC_EC_TOO_LONG);
    EXPECT_EQ(one[0], 0xA5);
}

// The appended writer emits no prefix: VARCHAR(4) keeps "ab" and two of its five blanks, and
// CHAR(3) is padded to its width with one blank.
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
    // Six bytes and two blanks against a declared length of three.
    Val v = str("abcdef", 2);
    // Strict: refused with -6108, recorded under the plain writer's name.
    EXPECT_TRUE(plain(v, ty(NTYPE_VARCHAR, 3), &rc, &code, 1).empty());
    EXPECT_EQ(rc, -6108);
    EXPECT_TRUE(s.has(-6108, "bdta3_to_rec_fld_with_len"));
    // The refusal leaves the value's length and blanks as they were.
    EXPECT_EQ(v.d.str.len, 6u);
    EXPECT_EQ(v.d.str.n_blank, 2u);

    // Not strict: the plain writer writes the first three bytes with prefix 0x83 and shortens the
    // value itself to three bytes.
    EXPECT_EQ(plain(v, ty(NTYPE_VARCHAR, 3), &rc, &code, 0), (Bytes{0x83, 'a', 'b', 'c'}));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(v.d.str.len, 3u);

    // A fresh value, since v was cut above.
    Val w = str("abcdef", 2);
    // Not strict, the appended writer cuts only what it writes, and the value keeps its six bytes.
    EXPECT_EQ(app(w, ty(NTYPE_VARCHAR, 3), &rc, &code, 0), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(w.d.str.len, 6u);
    // A strict append refuses with the same code, recorded under its own name.
    EXPECT_TRUE(app(w, ty(NTYPE_VARCHAR, 3), &rc, &code, 1).empty());
    EXPECT_EQ(rc, -6108);
    EXPECT_TRUE(s.has(-6108, "bdta3_to_rec_app_fld_with_len"));

    // The lengths never cut.
    uint16_t len = 0;
    // The measurers take no strictness, so both give -6108 for a value longer than its type, even
    // where a non-strict writer would cut it.
    const ntype vc3 = ty(NTYPE_VARCHAR, 3);
    EXPECT_EQ(bdta3_calc_plain_fld_len(&w.d, &vc3, &len), -6108);
    EXPECT_EQ(bdta3_calc_app_fld_len(&w.d, &vc3, &len), -6108);
}

// Infinities of either width are refused with -6102 by both writers, while NaN passes, as in
// PlainFormsPerType.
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
    // Needs traced: 127 bytes take the one-byte prefix, 128 in all, and 128 bytes take two, 130 in
    // all. CHAR(20) needs 20 whether it holds "ab" or NULL, and BIGINT needs 8.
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
        // With room exactly equal to the need, the field is written whole.
        EXPECT_EQ(plain(c.v, c.t, &rc, &code, 1, 0, c.need).size(), c.need);
        EXPECT_EQ(rc, 0);
        Bytes out(c.need + 8, 0xA5);
        uint16_t len = 0;
        // One byte less is refused as too long.
        EXPECT_EQ(bdta3_to_rec_fld_with_len(s.get(), out.data(), c.need - 1, cell(c.v), &c.t, &len,
                                            &code, 1, 0),
                  NREC_EC_TOO_LONG);
        // Not a byte changed, not even within the room given, so the writer measures before it
        // writes.
        EXPECT_EQ(out, Bytes(c.need + 8, 0xA5));
    }
}

// Fixed seed, so every run draws the same 2000 values.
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
        // About one draw in seven is a NULL.
        if (rng() % 7 == 0) {
            v = null();
        } else if (t.type <= NTYPE_VARCHAR || t.type == NTYPE_BINARY || t.type == NTYPE_VARBINARY) {
            v = str(std::string(rng() % (t.len + 1), static_cast<char>('a' + rng() % 26)),
                    t.type == NTYPE_VARCHAR ? rng() % 100 : 0);
        } else if (t.type == NTYPE_BIGINT) {
            // A 32-bit draw shifted left by 20 stays within 52 bits, so it fits int64.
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
        // cell is called again before each use; it only copies a short string into the cell's
        // buffer and re-points the same Val.
        ASSERT_EQ(bdta3_calc_plain_fld_len(cell(v), &t, &want), 0);
        int32_t rc = 1;
        uint8_t code = 9;
        EXPECT_EQ(plain(v, t, &rc, &code).size(), want);
        // The appended measure must equal the raw bytes plus the header that the writer's code and
        // the raw length take.
        ASSERT_EQ(bdta3_calc_app_fld_len(cell(v), &t, &want), 0);
        Bytes raw = app(v, t, &rc, &code);
        ASSERT_EQ(rc, 0);
        // Two bytes, the largest header, as AppendedHeaders shows.
        uint8_t hdr[2];
        uint32_t n = 0;
        ASSERT_EQ(bdta3_write_app_fld_header(hdr, 2, code, static_cast<uint32_t>(raw.size()), &n),
                  0);
        EXPECT_EQ(raw.size() + n, want);
    }
}

// Inner lengths traced: a NULL VARCHAR gives 0, and each value comes out two above its byte count,
// so "abc" plus four blanks is 7 → 9 and VARBINARY "abc" is 3 → 5.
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

// Header sizes for n fields: the cluster form is 2 at 0, 3 for 1 to 4 and 4 for 5 to 7; the batch
// form is 2 up to 3, 3 for 4 to 6 and 4 at 7.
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

using tupletest::Table;

// Rows of (INTEGER, VARCHAR(10), CHAR(3) | appended VARBINARY(9000)) with
// the transaction id and ROWID columns behind them.
class Bdta3RecordTest : public dtatest::BatchTest
{
  protected:
    // Each test starts with a fresh batch of six columns allocated through the tracker m.
    void SetUp() override
    {
        dtatest::BatchTest::SetUp();
        batch = bdta3_create_with_col_data(s.get(), m.mo(), 6, types, 4);
        ASSERT_NE(batch, nullptr);
    }
    // Frees the batch and checks that the tracker holds no blocks, so each allocation made through
    // m.mo() was returned.
    void TearDown() override
    {
        bdta3_free2(s.get(), m.mo(), batch);
        EXPECT_EQ(m.blocks(), 0u);
        dtatest::BatchTest::TearDown();
    }
    // The batch may keep pointing at a string's bytes: they live as long as
    // the test.
    void put(uint16_t c, Val v)
    {
        // kept is a list, so stored Vals never move. A short string's bytes live inside the
        // std::string object, and the pointer cell sets would dangle if the container relocated
        // them.
        kept.push_back(std::move(v));
        ASSERT_EQ(bdta3_put_fld_data(s.get(), batch, cell(kept.back()), m.mo(), 0, c), 0);
        // Row 0 counts as present; MismatchesAreRefused clears this to put the row past the batch.
        batch->n_rows = 1;
    }
    // Row 0: INTEGER 5, the VARCHAR, a NULL CHAR(3), the appended VARBINARY, then the BIGINT and
    // ROWID columns. Their values reappear in the short trailer, 0x0A0B0C as 0C 0B 0A and rowno
    // 0x0102 as 02 01, each in six bytes low byte first.
    void fill(const std::string &vc, const std::string &app)
    {
        put(0, i4(5));
        put(1, str(vc));
        put(2, null());
        put(3, str(app));
        put(4, i8(0x0A0B0C));
        Val r;
        r.d.rowid.flag = DOP_FLAG_VALUE;
        r.d.rowid.p1 = 1;
        r.d.rowid.p2 = 2;
        r.d.rowid.rowno = 0x0102;
        put(5, r);
    }
    // Writes into a buffer of limit bytes and a guard of stale bytes.
    Bytes write(uint32_t limit, int32_t *err, int64_t extra = 0)
    {
        // 32 stale bytes past the limit, which the writer must not touch.
        Bytes buf(limit + 32, 0xA5);
        *err = 1;
        // 0x77 and 0x66 are recognisable values that turn up as the row number and transaction id
        // in the rollback trailer forms; extra shows up as the extra id.
        uint8_t *r = bdta3_convert_to_nrec(s.get(), m.mo(), batch, 0, 0, &t.d, buf.data(), limit,
                                           fixed, 0x77, err, 0x66, extra, 1, bitmap, n_fixed, repl);
        // Checked on success and refusal alike.
        EXPECT_EQ(Bytes(buf.begin() + limit, buf.end()), Bytes(32, 0xA5)) << "past the limit";
        if (r == nullptr)
            return {};
        EXPECT_EQ(r, buf.data());
        // The record's own length decides how many bytes are kept.
        buf.resize(nrec_get_len(buf.data()));
        return buf;
    }
    // The writer's further arguments, as a test sets them.
    const int32_t *fixed = nullptr;
    int32_t bitmap = 0;
    uint16_t n_fixed = 0;
    dop_data *const *const *repl = nullptr;
    // Batch column types: the table's four fields, then BIGINT and ROWID behind them.
    const uint16_t types[6] = {NTYPE_INT,       NTYPE_VARCHAR, NTYPE_CHAR,
                               NTYPE_VARBINARY, NTYPE_BIGINT,  NTYPE_ROWID};
    Table t{{ty(NTYPE_INT), ty(NTYPE_VARCHAR, 10), ty(NTYPE_CHAR, 3), ty(NTYPE_VARBINARY, 9000)},
            3};
    dtatest::Session s;
    dtatest::Tracker m;
    bdta3 *batch = nullptr;
    std::list<Val> kept;
};

// Row 0's fields as fill("ab", "\x01") stores them: INTEGER 5 low byte first, VARCHAR 0x82 a b,
// the NULL CHAR(3) as three zeros, and the appended value as the one-byte header 0x81 (code 0,
// length 1) followed by its byte.
const Bytes kFields = {5, 0, 0, 0, 0x82, 'a', 'b', 0, 0, 0, 0x81, 0x01};

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Every record here is the three-byte header, kFields and a trailer chosen by three table flags
// and the extra id.
TEST_F(Bdta3RecordTest, TrailerForms)
{
    const Bytes rb = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF};
    const Bytes rowno = {0x77, 0, 0, 0, 0, 0}, trx = {0x66, 0, 0, 0, 0, 0};
    const Bytes extra = {0x55, 0, 0, 0, 0, 0};
    // Values from the batch's ROWID and BIGINT columns, six bytes each, low byte first.
    const Bytes batch_rowno = {0x02, 0x01, 0, 0, 0, 0}, batch_trx = {0x0C, 0x0B, 0x0A, 0, 0, 0};
    struct Case {
        const char *name;
        uint8_t trx_trailer, rowid_not_stored, empty_rollback;
        int64_t extra;
        Bytes trailer;
    } cases[] = {
        {"short", 0, 0, 0, 0, cat({batch_rowno, batch_trx})},
        {"short with placeholder", 0, 0, 1, 0, cat({rb, batch_rowno, batch_trx})},
        {"rollback", 1, 0, 0, 0, cat({rowno, rb, trx})},
        {"rollback with extra id", 1, 0, 0, 0x55, cat({extra, rowno, rb, trx})},
        {"no row number", 0, 1, 0, 0, cat({rb, trx})},
        {"no row number, extra id", 1, 1, 0, 0x55, cat({extra, rb, trx})},
    };
    fill("ab", "\x01");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Flags set per case on the table description; each case writes the same row afresh.
        t.d.trx_trailer = c.trx_trailer;
        t.d.rowid_not_stored = c.rowid_not_stored;
        t.d.empty_rollback = c.empty_rollback;
        int32_t err = 0;
        Bytes rec = write(4096, &err, c.extra);
        ASSERT_EQ(err, 0);
        // Total = 3 header bytes + 12 field bytes + the trailer. Each total here is under 256, so
        // it sits in the second header byte after a zero.
        const uint32_t total = 3 + static_cast<uint32_t>(kFields.size() + c.trailer.size());
        EXPECT_EQ(rec, cat({{0, static_cast<uint8_t>(total), 0x30}, kFields, c.trailer}));
    }
}

// 27 = 3 header + 12 fields + the 12-byte short trailer. A limit of exactly 27 writes the record,
// and 26 refuses it, recorded under bdta3_convert_to_nrec.
TEST_F(Bdta3RecordTest, LimitAtEqualityAndOneOver)
{
    fill("ab", "\x01");
    int32_t err = 0;
    EXPECT_EQ(write(27, &err).size(), 27u);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(write(26, &err).empty());
    EXPECT_EQ(err, NREC_EC_TOO_LONG);
    EXPECT_TRUE(s.has(NREC_EC_TOO_LONG, "bdta3_convert_to_nrec"));
}

TEST_F(Bdta3RecordTest, LongFieldIsRefusedBeforeItIsWritten)
{
    // As written the field went in first and the length was tested after,
    // so the buffer had to hold the largest field beyond the limit.
    fill("ab", std::string(3000, 'x'));
    int32_t err = 0;
    EXPECT_TRUE(write(1000, &err).empty());
    EXPECT_EQ(err, NREC_EC_TOO_LONG);
}

// 8191 is the longest appended value a header can carry; 8192 must be refused even with the limit
// at NREC_LEN_MAX.
TEST_F(Bdta3RecordTest, AppendedValueOver8191IsRefused)
{
    ntype big = ty(NTYPE_VARBINARY, 9000);
    t.flds[3].type = big;
    for (uint32_t n : {8191u, 8192u}) {
        SCOPED_TRACE(n);
        // A new batch each round, so nothing of the previous value remains.
        bdta3_free2(s.get(), m.mo(), batch);
        batch = bdta3_create_with_col_data(s.get(), m.mo(), 6, types, 4);
        ASSERT_NE(batch, nullptr);
        fill("ab", std::string(n, 'x'));
        int32_t err = 0;
        Bytes rec = write(NREC_LEN_MAX, &err);
        if (n == 8191) {
            ASSERT_EQ(err, 0);
            // Offset 13 is the appended header: 3 header bytes, INTEGER 4, VARCHAR "ab" 3 and NULL
            // CHAR 3. Code 0 with 8191 gives 1F FF.
            EXPECT_EQ(rec[13], 0x1F);
            EXPECT_EQ(rec[14], 0xFF);
        } else {
            EXPECT_EQ(err, NREC_EC_TOO_LONG);
        }
    }
}

TEST_F(Bdta3RecordTest, EncipheredFields)
{
    // The library's column cipher, OpenSSL the oracle of what is stored.
    dtatest::RealCipher rc(s.get());
    // Only the VARCHAR and the appended VARBINARY are enciphered; rc.stored gives the bytes stored
    // for a plaintext.
    t.flds[1].encrypted = 1;
    t.flds[1].cipher = &rc.d;
    t.flds[3].encrypted = 1;
    t.flds[3].cipher = &rc.d;
    fill("ab", "\x01");
    int32_t err = 0;
    Bytes rec = write(4096, &err);
    ASSERT_EQ(err, 0);
    // INTEGER 5; VARCHAR: its prefix, one block and the digest; CHAR(3)
    // NULL; the appended VARBINARY with its two-byte prefix.
    Bytes fields = {5, 0, 0, 0, 0x80 | 48};
    fields = coltest::cat(fields, rc.stored({'a', 'b'}));
    // Three zeros for the NULL CHAR(3), then the appended header for 48 bytes: over 31, so two
    // bytes, code 0, 00 30.
    fields = coltest::cat(fields, {0, 0, 0, 0, 48});
    fields = coltest::cat(fields, rc.stored({0x01}));
    // The record minus its 3 header bytes and its 12-byte short trailer.
    EXPECT_EQ(Bytes(rec.begin() + 3, rec.end() - 12), fields);

    // A cipher that gives no size is refused before anything is written,
    // and so is one that gives no stored form (a manual key the host does
    // not give).
    col_cipher_desc no_size = rc.without_size();
    col_cipher_desc manual = rc.manual_without_key();
    for (col_cipher_desc *c : {&no_size, &manual}) {
        // Only the VARCHAR's cipher is swapped; the appended field keeps the real one.
        t.flds[1].cipher = c;
        // Drops earlier errors so that has() sees only this round's.
        s.clear();
        EXPECT_TRUE(write(4096, &err).empty());
        EXPECT_EQ(err, NREC_EC_ENCRYPT);
        EXPECT_TRUE(s.has(NREC_EC_ENCRYPT, "bdta3_write_data_to_nrec"));
    }
}

TEST_F(Bdta3RecordTest, EncipheredFixedFieldTakesItsNullWidth)
{
    dtatest::RealCipher rc(s.get());
    t.flds[2].encrypted = 1;
    t.flds[2].cipher = &rc.d;
    fill("ab", "\x01");
    int32_t err = 0;
    Bytes rec = write(4096, &err);
    ASSERT_EQ(err, 0);
    // The NULL's three reserved bytes are enciphered whole.
    EXPECT_EQ(Bytes(rec.begin() + 10, rec.begin() + 58), rc.stored({0, 0, 0}));
}

// Each case breaks one thing and restores it before the next, so each -543 comes from a single
// mismatch.
TEST_F(Bdta3RecordTest, MismatchesAreRefused)
{
    fill("ab", "\x01");
    int32_t err = 0;
    t.pos[0] = 9; // no such field
    EXPECT_TRUE(write(4096, &err).empty());
    EXPECT_EQ(err, -543);
    t.pos = {3, 1, 2, 0}; // the appended field in a map-covered position
    EXPECT_TRUE(write(4096, &err).empty());
    EXPECT_EQ(err, -543);
    t.pos = {0, 1, 2, 3};
    t.flds[0].type = ty(NTYPE_BIGINT); // the batch column is INTEGER
    EXPECT_TRUE(write(4096, &err).empty());
    EXPECT_EQ(err, -543);
    t.flds[0].type = ty(NTYPE_INT);
    batch->n_rows = 0; // the row is past the batch
    EXPECT_TRUE(write(4096, &err).empty());
    EXPECT_EQ(err, -543);
    batch->n_rows = 1;
}

// Random rows: each record's length must equal the header size for t.d.n_stored, plus the 12-byte
// short trailer, plus each field's measured length.
TEST_F(Bdta3RecordTest, MeasuredLengthsAddUpToRandomRecords)
{
    std::mt19937 rng(61);
    for (int i = 0; i < 300; i++) {
        SCOPED_TRACE(i);
        bdta3_free2(s.get(), m.mo(), batch);
        batch = bdta3_create_with_col_data(s.get(), m.mo(), 6, types, 4);
        ASSERT_NE(batch, nullptr);
        // Lengths stay within their types: VARCHAR up to 10, CHAR up to 3 and the appended value
        // under 300.
        const std::string vc(rng() % 11, 'v'), app(rng() % 300, 'w'), ch(rng() % 4, 'c');
        put(0, i4(static_cast<int32_t>(rng())));
        put(1, rng() % 3 == 0 ? null() : str(vc));
        put(2, rng() % 2 == 0 ? null() : str(ch));
        put(3, rng() % 3 == 0 ? null() : str(app));
        put(4, i8(7));
        Val r;
        r.d.rowid.flag = DOP_FLAG_VALUE;
        put(5, r);
        // 12 is the short trailer, as the trailer flags are left at their start values.
        uint32_t want = bdta3_get_header_size_for_nrec_cluster(t.d.n_stored) + 12;
        for (uint16_t f = 0; f < 4; f++) {
            dop_data v{};
            // Reads row 0 back from the batch, so the measurers see the values the writer will
            // see.
            ASSERT_NE(bdta3_col_get_fld_data2(s.get(), &batch->cols[f], &v, 0), nullptr);
            uint16_t len = 0;
            // Fields before t.d.n_stored are measured in plain form, and the rest in appended
            // form.
            ASSERT_EQ(f < t.d.n_stored ? bdta3_calc_plain_fld_len(&v, &t.flds[f].type, &len)
                                       : bdta3_calc_app_fld_len(&v, &t.flds[f].type, &len),
                      0);
            want += len;
        }
        int32_t err = 0;
        EXPECT_EQ(write(4096, &err).size(), want);
        EXPECT_EQ(err, 0);
    }
}

// Fixture for bdta3_calc_rec_len_arr over several rows. It reorders record positions so that the
// two variable fields, VARCHAR and VARBINARY, come last.
class Bdta3RecLenTest : public Bdta3RecordTest
{
  protected:
    void SetUp() override
    {
        Bdta3RecordTest::SetUp();
        // CHAR before VARCHAR: record positions INT, CHAR | VARCHAR, VARBINARY.
        t.pos = {0, 2, 1, 3};
        t.fix();
    }
    // Like put, but into any row and without setting the row count.
    void put_at(uint32_t row, uint16_t c, Val v)
    {
        kept.push_back(std::move(v));
        ASSERT_EQ(bdta3_put_fld_data(s.get(), batch, cell(kept.back()), m.mo(), row, c), 0);
    }
    // Each row holds INTEGER 1, the pair's VARCHAR, CHAR "c", the pair's appended value, BIGINT 2
    // and a zero ROWID; n_rows is set once all rows are in.
    void rows(const std::vector<std::pair<Val, Val>> &vals)
    {
        uint32_t r = 0;
        for (const auto &[vc, app] : vals) {
            put_at(r, 0, i4(1));
            put_at(r, 1, vc);
            put_at(r, 2, str("c"));
            put_at(r, 3, app);
            put_at(r, 4, i8(2));
            Val rid;
            rid.d.rowid.flag = DOP_FLAG_VALUE;
            put_at(r, 5, rid);
            r++;
        }
        batch->n_rows = r;
    }
    // Seeds each row's total with the fixed share and fills the lengths and offsets with sentinels
    // (0xEEEE, -1), so any entry the call leaves unset shows. Inner totals and the flags {0, 1, 0,
    // 1} are passed only when inner is asked for. 40 is where the first variable field begins, as
    // offs[0] shows.
    int32_t calc(uint32_t n, const bdta3_rec_limits &lim, bool inner = false)
    {
        rec.assign(n, kFixedShare);
        in.assign(n, 0);
        for (auto &l : lens)
            l.assign(n, 0xEEEE);
        for (auto &o : offs)
            o.assign(n, -1);
        uint16_t *lp[2] = {lens[0].data(), lens[1].data()};
        int16_t *op[2] = {offs[0].data(), offs[1].data()};
        const uint8_t flags[4] = {0, 1, 0, 1};
        return bdta3_calc_rec_len_arr(s.get(), batch, 0, n, &t.d, 2, rec.data(),
                                      inner ? in.data() : nullptr, inner ? flags : nullptr, lp, op,
                                      40, &lim, bitmap);
    }
    // Header, INTEGER, CHAR(3) and the short trailer.
    static constexpr uint32_t kFixedShare = 3 + 4 + 3 + 12;
    // Limits wide enough that no row here is refused.
    static constexpr bdta3_rec_limits kWide = {32767, 65535, 32767, 32767};
    std::vector<uint32_t> rec;
    std::vector<uint16_t> in;
    std::vector<uint16_t> lens[2];
    std::vector<int16_t> offs[2];
};

// Row 0: "abcde" is 6 with its prefix, at 40, and 200 appended bytes take a two-byte header, 202
// at 40 + 6 = 46. Row 1: a NULL VARCHAR gives 0 and a NULL appended value gives 1, both at 40. Row
// 2: 10 bytes give 11, and 31 bytes take a one-byte header, 32 at 51. Inner totals are (5 + 2) +
// (200 + 2) and (10 + 2) + (31 + 2), with nothing for NULLs.
TEST_F(Bdta3RecLenTest, LengthsAndOffsets)
{
    rows({{str("abcde"), str(std::string(200, 'x'))},
          {null(), null()},
          {str(std::string(10, 'y')), str(std::string(31, 'z'))}});
    ASSERT_EQ(calc(3, kWide, true), 0);
    EXPECT_EQ(lens[0], (std::vector<uint16_t>{6, 0, 11}));
    EXPECT_EQ(lens[1], (std::vector<uint16_t>{202, 1, 32}));
    EXPECT_EQ(offs[0], (std::vector<int16_t>{40, 40, 40}));
    EXPECT_EQ(offs[1], (std::vector<int16_t>{46, 40, 51}));
    EXPECT_EQ(in, (std::vector<uint16_t>{7 + 202, 0, 12 + 33}));
}

TEST_F(Bdta3RecLenTest, LengthsEqualTheRecordsWritten)
{
    // Fixed seed: four rows of random VARCHAR and appended values, a quarter of them NULL on
    // average.
    std::mt19937 rng(62);
    std::vector<std::pair<Val, Val>> vals;
    for (int r = 0; r < 4; r++)
        vals.push_back({rng() % 4 == 0 ? null() : str(std::string(rng() % 11, 'v')),
                        rng() % 4 == 0 ? null() : str(std::string(rng() % 400, 'w'))});
    rows(vals);
    ASSERT_EQ(calc(4, kWide), 0);
    for (uint32_t r = 0; r < 4; r++) {
        SCOPED_TRACE(r);
        Bytes buf(4096);
        int32_t err = 0;
        // Writes row r alone; its length must match the total calc gave that row.
        ASSERT_NE(bdta3_convert_to_nrec(s.get(), m.mo(), batch, r, 0, &t.d, buf.data(), 4096,
                                        nullptr, 0, &err, 0, 0, 1, bitmap, 0, nullptr),
                  nullptr);
        EXPECT_EQ(nrec_get_len(buf.data()), rec[r]);
    }
}

// One row, with each limit in turn set at its value and one below. At the value it passes, and one
// below is too long, recorded under bdta3_calc_rec_len_arr.
TEST_F(Bdta3RecLenTest, LimitsAtEqualityAndOneOver)
{
    rows({{str("abcde"), str(std::string(200, 'x'))}});
    ASSERT_EQ(calc(1, kWide, true), 0);
    const uint32_t L = rec[0], D = L - 2 - (4 + 2) / 4, I = in[0];
    struct Case {
        const char *name;
        bdta3_rec_limits lim;
        uint8_t trx_trailer;
        int32_t rc;
    } cases[] = {
        {"record at its limit", {L, 65535, 32767, 32767}, 0, 0},
        {"record one over", {L - 1, 65535, 32767, 32767}, 0, NREC_EC_TOO_LONG},
        {"data at its limit", {32767, 65535, 32767, D}, 0, 0},
        {"data one over", {32767, 65535, 32767, D - 1}, 0, NREC_EC_TOO_LONG},
        {"index size at its limit", {32767, 65535, D, 32767}, 0, 0},
        {"index size one over", {32767, 65535, D - 1, 32767}, 0, NREC_EC_TOO_LONG},
        {"index size skipped with rollback addresses", {32767, 65535, D - 1, 32767}, 1, 0},
        {"inner at its limit", {32767, I, 32767, 32767}, 0, 0},
        {"inner one over", {32767, I - 1, 32767, 32767}, 0, NREC_EC_TOO_LONG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With the rollback trailer, the index-size limit is not applied, even one below.
        t.d.trx_trailer = c.trx_trailer;
        // Each case sees only its own errors.
        s.clear();
        EXPECT_EQ(calc(1, c.lim, true), c.rc);
        if (c.rc != 0) {
            EXPECT_TRUE(s.has(c.rc, "bdta3_calc_rec_len_arr"));
        }
    }
}

// Twelve bytes for VARCHAR(10). The length pass takes no strictness to cut with, so it refuses
// with -6108, recorded under both the column measurer and bdta3_calc_rec_len_arr.
TEST_F(Bdta3RecLenTest, LongStringFailsHereThoughTheWriterMightCut)
{
    Val v = str(std::string(12, 'v'));
    rows({{v, null()}});
    EXPECT_EQ(calc(1, kWide), -6108);
    EXPECT_TRUE(s.has(-6108, "bdta3_calc_1st_var_col_len_for_rec"));
    EXPECT_TRUE(s.has(-6108, "bdta3_calc_rec_len_arr"));
}

} // namespace
} // namespace bdta3_nrec_test
