// Typed values from message values: the byte examples, the refusals with
// their codes, and agreement with the batch cell reader over a table of
// inputs (both must accept and refuse the same bytes).
#include <math.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/dop_msg.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/wvdt.h"
#include "wv_dta_host.h"

namespace dop_msg_test
{
namespace
{

using dtatest::Bytes;
using dtatest::Session;
using dtatest::Tracker;

// Shared fixture: s gathers the error stack that tests read with clear, has and top_code; tr.mo()
// supplies the memory object, and tr.live is checked empty at the end of tests, so every string a
// read allocates must be released with nstr_clear before then.
class DopMsg : public wvtest::DtaHostTest
{
  protected:
    Session s;
    Tracker tr;

    // Only code, length and precision are set; every other ntype field stays zero from the
    // value-initialisation.
    ntype type(uint16_t code, uint16_t len = 0, uint16_t prec = 0)
    {
        ntype t{};
        t.type = code;
        t.len = len;
        t.prec = prec;
        return t;
    }
    // The length defaults to the buffer size, but a test may pass another value, such as 0 for an
    // empty buffer or 0xFFFE, which Strings shows is read as NULL whatever the bytes hold.
    int32_t read(const Bytes &b, dop_data *v, const ntype &t, int32_t empty_is_null = 0,
                 uint32_t len = UINT32_MAX)
    {
        return dop_from_msg(s.get(), tr.mo(), b.data(),
                            len == UINT32_MAX ? static_cast<uint32_t>(b.size()) : len, v, &t,
                            empty_is_null);
    }
};

Bytes text(const std::string &s)
{
    // Copies the characters without any terminator, so the byte count equals s.size().
    return Bytes(s.begin(), s.end());
}

// Packs one fixed moment, 2020-01-02 03:04:05 at the given zone, into the form for code, then cuts
// the buffer to that form's width: 7 bytes for TIME WITH TIME ZONE, 10 for DATETIME WITH TIME
// ZONE, and 3 for DATE and every other code.
Bytes packed_time(uint16_t code, int16_t zone)
{
    wvtime t{};
    t.year = 2020;
    t.month = 1;
    t.day = 2;
    t.hour = 3;
    t.minute = 4;
    t.second = 5;
    t.zone = zone;
    Bytes b(11);
    switch (code) {
    case NTYPE_TIME_TZ:
        wvdt_time_tz_encode_fast(&t, b.data());
        b.resize(7);
        break;
    case NTYPE_DATETIME_TZ:
        wvdt_tz_encode_fast(&t, b.data());
        b.resize(10);
        break;
    default:
        wvdt_date_encode_fast(&t, b.data());
        b.resize(3);
        break;
    }
    return b;
}

TEST_F(DopMsg, Strings)
{
    dop_data v{};
    // A CHAR in variable form shorter than its column gets the blanks back.
    ASSERT_EQ(read(text("abc"), &v, type(NTYPE_CHAR_VAR, 5)), 0);
    EXPECT_EQ(std::string(v.str.data, v.str.len), "abc");
    EXPECT_EQ(v.str.n_blank, 2u);
    // Longer than declared.
    s.clear();
    EXPECT_EQ(read(text("abcdef"), &v, type(NTYPE_CHAR_VAR, 5)), -6108);
    EXPECT_TRUE(s.has(-6108, "dop_from_msg"));
    // VARBINARY is refused with the same code; only the CHAR_VAR case checks the stack.
    EXPECT_EQ(read(text("abcdef"), &v, type(NTYPE_VARBINARY, 5)), -6108);
    // CHAR of declared length 0 takes any length; VARCHAR does not.
    EXPECT_EQ(read(text("abcdef"), &v, type(NTYPE_CHAR, 0)), 0);
    EXPECT_EQ(read(text("abcdef"), &v, type(NTYPE_VARCHAR, 0)), -6108);
    // Empty is NULL under the switch, for strings only.
    ASSERT_EQ(read(Bytes{}, &v, type(NTYPE_VARCHAR, 5), 1, 0), 0);
    EXPECT_EQ(v.flag, DOP_FLAG_NULL);
    // The same switch on VARBINARY still yields a value of length 0, not NULL.
    ASSERT_EQ(read(Bytes{}, &v, type(NTYPE_VARBINARY, 5), 1, 0), 0);
    EXPECT_EQ(v.flag, DOP_FLAG_VALUE);
    EXPECT_EQ(v.str.len, 0u);
    // 0xFFFE: NULL, a BOOLEAN's NULL in its flag form.
    ASSERT_EQ(read(text("xx"), &v, type(NTYPE_VARCHAR, 5), 0, 0xFFFE), 0);
    EXPECT_EQ(v.flag, DOP_FLAG_NULL);
    dop_data b{};
    ASSERT_EQ(read(Bytes{}, &b, type(NTYPE_BOOLEAN), 0, 0xFFFE), 0);
    EXPECT_EQ(b.flag, DOP_FLAG_EMPTY);
    // Only v.str is released, so an empty tr.live also shows that the refused reads above left
    // nothing allocated.
    nstr_clear(s.get(), tr.mo(), &v.str);
    EXPECT_TRUE(tr.live.empty());
}

TEST_F(DopMsg, FixedWidthValues)
{
    // Inputs are little-endian: INT {01 00 00 80} is 0x80000001, which is INT32_MIN + 1. BIT reads
    // 0xFF as unsigned 255, while TINYINT reads the same byte as signed -1.
    struct {
        uint16_t code;
        Bytes in;
        int64_t want;
    } ints[] = {
        {NTYPE_BIT, {0xFF}, 255},
        {NTYPE_TINYINT, {0xFF}, -1},
        {NTYPE_SMALLINT, {0x00, 0x80}, -32768},
        {NTYPE_INT, {0x01, 0x00, 0x00, 0x80}, INT32_MIN + 1},
        {NTYPE_BIGINT, {0, 0, 0, 0, 0, 0, 0, 0x80}, INT64_MIN},
    };
    for (auto &c : ints) {
        SCOPED_TRACE(c.code);
        dop_data v{};
        ASSERT_EQ(read(c.in, &v, type(c.code)), 0);
        EXPECT_EQ(v.flag, DOP_FLAG_VALUE);
        // BIGINT lands in the i8 member; every narrower integer lands in i4.
        EXPECT_EQ(c.code == NTYPE_BIGINT ? v.i8.v : v.i4.v, c.want);
    }
    dop_data r{};
    // Twelve 0xFF bytes are accepted, and their row number reads as -1.
    ASSERT_EQ(read(Bytes(12, 0xFF), &r, type(NTYPE_ROWID)), 0);
    EXPECT_EQ(r.rowid.rowno, -1) << "the undefined ROWID";
    dop_data b{};
    ASSERT_EQ(read(Bytes{1}, &b, type(NTYPE_BOOLEAN)), 0);
    // A BOOLEAN's value is carried in its flag, so byte 1 gives flag 1.
    EXPECT_EQ(b.flag, 1u);
}

TEST_F(DopMsg, Refusals)
{
    double nan = std::numeric_limits<double>::quiet_NaN();
    float inf = std::numeric_limits<float>::infinity();
    // The NaN and infinity bit patterns are copied into byte buffers of each type's width: 8 bytes
    // for DOUBLE, 4 for REAL.
    Bytes nan_b(8), inf_b(4);
    memcpy(nan_b.data(), &nan, 8);
    memcpy(inf_b.data(), &inf, 4);
    // pushed tells whether rc must also be the top of the error stack. The two time-zone cases and
    // the bad DATE return their code without pushing it.
    struct {
        const char *what;
        uint16_t code;
        Bytes in;
        int32_t rc;
        bool pushed;
    } cases[] = {
        {"INT of 3 bytes", NTYPE_INT, {1, 2, 3}, -6006, true},
        {"empty INT", NTYPE_INT, {}, -6006, true},
        {"ROWID of 13", NTYPE_ROWID, Bytes(13, 0), -6006, true},
        {"BOOLEAN 2", NTYPE_BOOLEAN, {2}, -6006, true},
        {"code 4", 4, {1}, -6119, true},
        {"code 30", 30, {1}, -6119, true},
        {"DOUBLE NaN", NTYPE_DOUBLE, nan_b, -6102, true},
        {"REAL infinite", NTYPE_REAL, inf_b, -6102, true},
        {"DEC of 0 bytes", NTYPE_DEC, {}, -6151, true},
        {"DEC of 22 bytes", NTYPE_DEC, Bytes(22, 0xC1), -6151, true},
        {"TIME WITH TIME ZONE at +15:00", NTYPE_TIME_TZ, packed_time(NTYPE_TIME_TZ, 900), -6146,
         false},
        {"DATETIME WITH TIME ZONE at -13:00", NTYPE_DATETIME_TZ,
         packed_time(NTYPE_DATETIME_TZ, -780), -6146, false},
        {"DATE 2020-13-02", NTYPE_DATE, {0xE4, 0x8F, 0x02}, 0, false}, // filled in below
    };
    // A month of 13 in the packed DATE.
    Bytes bad_date = packed_time(NTYPE_DATE, 1000);
    // The expected code is taken from wvtime_date_validate on the decoded fields, not written as a
    // literal, and ASSERT_LT makes sure it really is a refusal.
    wv_date_set_month(bad_date.data(), 13);
    cases[12].in = bad_date;
    wvtime t{};
    wv_date_decode_fast(bad_date.data(), &t);
    cases[12].rc = wvtime_date_validate(t.year, t.month, t.day);
    ASSERT_LT(cases[12].rc, 0);
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        s.clear();
        dop_data v{};
        // Every case is read as length 10, precision 2.
        ntype nt = type(c.code, 10, 2);
        EXPECT_EQ(read(c.in, &v, nt), c.rc);
        EXPECT_EQ(s.top_code(), c.pushed ? c.rc : 0);
        // The float check can be switched off by the host.
        if (c.rc == -6102) {
            // The global switch is restored at once, so later reads and tests run with the float
            // check on.
            global_dta_var.float_no_check = 1;
            EXPECT_EQ(read(c.in, &v, nt), 0);
            global_dta_var.float_no_check = 0;
        }
    }
}

TEST_F(DopMsg, AgreesWithTheBatchReader)
{
    // Every code with a message form, each at its width and one byte off,
    // and some bytes that are not valid in it: the typed reader and the
    // batch cell reader give the same code.
    const uint16_t codes[] = {0,  1,  2,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                              15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
    // 15 lengths times 5 fill bytes give 75 uniform inputs, plus two packed times that are out of
    // range or refused.
    std::vector<Bytes> inputs;
    for (size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 24, 25})
        for (uint8_t fill : {0x00, 0x01, 0x7F, 0xC1, 0xFF})
            inputs.push_back(Bytes(n, fill));
    inputs.push_back(packed_time(NTYPE_TIME_TZ, 900));
    inputs.push_back(packed_time(NTYPE_DATE, 1000));
    for (uint16_t code : codes) {
        for (const Bytes &in : inputs) {
            SCOPED_TRACE(code);
            SCOPED_TRACE(in.size());
            ntype nt = type(code, 8, 2);
            dop_data v{};
            const uint8_t none = 0;
            // An empty vector's data() may be null, so both readers get a pointer to one zero byte
            // together with length 0.
            const uint8_t *src = in.empty() ? &none : in.data();
            int32_t a =
                dop_from_msg(s.get(), tr.mo(), src, static_cast<uint32_t>(in.size()), &v, &nt, 0);
            // These codes allocate into v.str on success; freeing the string each round keeps
            // tr.live empty for the final check.
            if (code <= NTYPE_VARCHAR || code == NTYPE_BLOB || code == NTYPE_BINARY ||
                code == NTYPE_VARBINARY || code == NTYPE_TEXT)
                nstr_clear(s.get(), tr.mo(), &v.str);
            // A one-row, one-column batch of the same code; n_rows is set so that cell 0 can be
            // written.
            bdta3 *b = bdta3_create_with_col_data(s.get(), tr.mo(), 1, &code, 1);
            ASSERT_NE(b, nullptr);
            b->n_rows = 1;
            // The batch reader takes a 16-bit length; the longest input here is 25 bytes, so the
            // cast loses nothing.
            int32_t c = bdta3_from_msg(s.get(), tr.mo(), src, static_cast<uint16_t>(in.size()), b,
                                       0, 0, &nt, 0);
            bdta3_free2(s.get(), tr.mo(), b);
            // Only the return codes are compared, not the values that were read.
            EXPECT_EQ(a, c);
        }
    }
    EXPECT_TRUE(tr.live.empty());
}

} // namespace
} // namespace dop_msg_test
