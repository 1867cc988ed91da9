// Values written as stored-row and undo-record fields and read back: the
// byte forms of strings, binaries and ROWIDs, every fixed-width code round
// trip, the errors of over-long and out-of-range values, damaged stored
// fields, the ROWID host slots and the local-time-zone shift.
#include <string.h>

#include <string>
#include <vector>

#include "dop_support.h"
#include "wv/dop_data.h"
#include "wv/dop_fld.h"
#include "wv/dta_var.h"
#include "wv/ntype_code.h"
#include "wv/nstr.h"
#include "wv/wv_ecode.h"
#include "wv/wvdt.h"
#include "wv/xdec.h"

namespace dop_fld_test
{
namespace
{

using Bytes = std::vector<uint8_t>;
using doptest::DlTest;
using doptest::Session;
using doptest::Tracker;

// Builds a zeroed descriptor carrying only code, length and precision.
ntype type_of(uint16_t code, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    t.prec = prec;
    return t;
}

Bytes write(sess_ctx *ctx, const dop_data &v, const ntype &t, int32_t *rc = nullptr,
            int32_t rowid_mode = 0)
{
    // Writes into a 64 KiB buffer filled with 0xAA. The 0xBEEF sentinel shows whether the call set
    // an output length at all.
    Bytes out(0x10000, 0xAA);
    uint16_t len = 0xBEEF;
    int32_t r = dop_to_rec_fld_inner(ctx, out.data(), &v, &t, &len, rowid_mode);
    if (rc != nullptr)
        *rc = r;
    // Both an error and an untouched length give an empty result. Callers that need to tell these
    // apart pass rc.
    if (r < 0 || len == 0xBEEF)
        return {};
    out.resize(len);
    return out;
}

// Each test gets a fresh session and tracker. Strings built here are allocated against tr.mo() and
// are cleared with it at the end of the tests that keep them.
class DopFld : public DlTest
{
  protected:
    Session s;
    Tracker tr;
    sess_mem_acct host{}; // the session's zone for the local-time-zone shift

    // Copies the bytes into the value's string and then sets the implied-blank count, which is
    // kept apart from the stored bytes.
    dop_data str(const std::string &bytes, uint32_t blanks = 0)
    {
        dop_data v{};
        EXPECT_EQ(nstr_assign_const_ex(s.get(), tr.mo(), &v.str,
                                       static_cast<uint32_t>(bytes.size()), bytes.data()),
                  0);
        v.str.n_blank = blanks;
        return v;
    }
    // Holds only the stored bytes; implied blanks are not included.
    Bytes bytes_of(const dop_data &v) const { return Bytes(v.str.data, v.str.data + v.str.len); }
};

TEST_F(DopFld, StringAndBinaryForms)
{
    // d is the declared column length. BINARY pads with zero bytes up to 4, CHAR pads with spaces,
    // and VARBINARY writes its bytes as they are.
    struct {
        uint16_t code, d;
        std::string in;
        uint32_t blanks;
        std::string want;
    } cases[] = {
        {NTYPE_VARCHAR, 5, "ab", 4, "ab   "}, // blanks cut to the column
        {NTYPE_VARCHAR, 5, "ab", 0, "ab"},
        {NTYPE_CHAR, 4, "ab", 0, "ab  "},
        {NTYPE_CHAR_VAR, 4, "ab", 2, "ab"}, // implied blanks are not written
        {NTYPE_BINARY, 4, std::string("\x01", 1), 0, std::string("\x01\0\0\0", 4)},
        {NTYPE_VARBINARY, 4, std::string("\x01\x02", 2), 0, std::string("\x01\x02", 2)},
        {NTYPE_CHAR, 2, "ab", 0, "ab"}, // exactly the column
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(c.want);
        dop_data v = str(c.in, c.blanks);
        ntype t = type_of(c.code, c.d);
        int32_t rc;
        Bytes got = write(s.get(), v, t, &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.want);
        uint32_t len = 0;
        // The length computed without writing matches the bytes written, so a caller can size the
        // field before writing it.
        EXPECT_EQ(dop_get_rec_len(&v, &t, &len), 0);
        EXPECT_EQ(len, got.size());
    }
}

TEST_F(DopFld, StringTooLongForItsColumn)
{
    // For every code, six bytes are written against a column of 5.
    for (uint16_t code :
         {NTYPE_CHAR, NTYPE_CHAR_VAR, NTYPE_VARCHAR, NTYPE_BINARY, NTYPE_VARBINARY}) {
        SCOPED_TRACE(code);
        dop_data v = str("abcdef");
        ntype t = type_of(code, 5);
        // Clears the session errors so top_code reflects only this write.
        s.clear();
        int32_t rc;
        write(s.get(), v, t, &rc);
        EXPECT_EQ(rc, DOP_EC_STR_TRUNC);
        // The error is also pushed on the session under the writing function's name.
        EXPECT_EQ(s.top_code(), DOP_EC_STR_TRUNC);
        EXPECT_STREQ(s.top_func(), "dop_to_rec_fld_inner");
        uint32_t len;
        EXPECT_EQ(dop_get_rec_len(&v, &t, &len), DOP_EC_STR_TRUNC);
        // Cutting to the column is the caller's explicit choice.
        Bytes out(5);
        uint16_t n = 0;
        // The buffer holds exactly 5 bytes. Truncating writes the first five and sets n to 5
        // instead of failing.
        dop_to_rec_fld_with_truncate(out.data(), &v, &t, &n);
        EXPECT_EQ(n, 5);
        EXPECT_EQ(std::string(out.begin(), out.end()), "abcde");
    }
}

TEST_F(DopFld, StringsReadBack)
{
    // A code-1 field shorter than its column gets the missing blanks back.
    ntype t = type_of(NTYPE_CHAR_VAR, 4);
    dop_data v{};
    const uint8_t ab[] = {'a', 'b'};
    // String reads allocate through tr.mo(). The fixed-width reads further on pass a null owner.
    ASSERT_EQ(dop_from_rec_fld(s.get(), tr.mo(), ab, 2, &v, &t), 0);
    EXPECT_EQ(v.str.len, 2u);
    EXPECT_EQ(v.str.n_blank, 2u);
    ntype b = type_of(NTYPE_VARBINARY, 8);
    const uint8_t bin[] = {0, 1, 2};
    dop_data w{};
    ASSERT_EQ(dop_from_rec_fld(s.get(), tr.mo(), bin, 3, &w, &b), 0);
    EXPECT_EQ(bytes_of(w), Bytes(bin, bin + 3));
    // NULL clears a cell that held bytes of its own.
    ASSERT_EQ(dop_from_rec_fld(s.get(), tr.mo(), nullptr, 0xFFFE, &w, &b), 0);
    EXPECT_TRUE(DOP_IS_NULL(w.flag));
    // Frees the string read into v with the same owner it was read with.
    nstr_clear(s.get(), tr.mo(), &v.str);
}

// BIGINT uses the 64-bit cell. Every other code narrows the number into the 32-bit cell.
dop_data int_value(uint16_t code, int64_t n)
{
    dop_data v{};
    v.flag = DOP_FLAG_VALUE;
    if (code == NTYPE_BIGINT)
        v.i8.v = n;
    else
        v.i4.v = static_cast<int32_t>(n);
    return v;
}

TEST_F(DopFld, FixedWidthRoundTrips)
{
    struct {
        uint16_t code;
        int64_t n;
        Bytes want;
    } ints[] = {
        {NTYPE_BIT, 7, {1}},
        {NTYPE_BIT, 0, {0}},
        {NTYPE_TINYINT, -1, {0xFF}},
        {NTYPE_SMALLINT, -2, {0xFE, 0xFF}},
        {NTYPE_INT, 0x01020304, {4, 3, 2, 1}},
        {NTYPE_BIGINT, -2, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    // Integers are written little-endian at their type's width, so 0x01020304 becomes 4 3 2 1 and
    // BIGINT -2 becomes FE followed by seven FF. BIT writes 1 for any nonzero value, so 7 reads
    // back as 1.
    for (auto &c : ints) {
        SCOPED_TRACE(c.code);
        ntype t = type_of(c.code);
        dop_data v = int_value(c.code, c.n);
        Bytes got = write(s.get(), v, t);
        EXPECT_EQ(got, c.want);
        uint32_t len = 0;
        dop_get_rec_len(&v, &t, &len);
        EXPECT_EQ(len, got.size());
        dop_data back{};
        ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, got.data(), static_cast<uint32_t>(got.size()),
                                   &back, &t),
                  0);
        int64_t want = c.code == NTYPE_BIT ? (c.n != 0) : c.n;
        EXPECT_EQ(c.code == NTYPE_BIGINT ? back.i8.v : back.i4.v, want);
        Bytes undo(16);
        // The undo form returns the same byte count as the record form for these codes.
        EXPECT_EQ(dop_to_urec_fld(s.get(), undo.data(), &v, &t), static_cast<int32_t>(got.size()));
    }
    dop_data f{}, d{};
    f.f4.flag = d.f8.flag = DOP_FLAG_VALUE;
    f.f4.v = -0.5f;
    // Both float widths round-trip exactly, including 1e300.
    d.f8.v = 1e300;
    ntype tf = type_of(NTYPE_REAL), td = type_of(NTYPE_DOUBLE);
    Bytes gf = write(s.get(), f, tf), gd = write(s.get(), d, td);
    ASSERT_EQ(gf.size(), 4u);
    ASSERT_EQ(gd.size(), 8u);
    dop_data bf{}, bd{};
    ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, gf.data(), 4, &bf, &tf), 0);
    ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, gd.data(), 8, &bd, &td), 0);
    EXPECT_EQ(bf.f4.v, -0.5f);
    EXPECT_EQ(bd.f8.v, 1e300);
}

TEST_F(DopFld, IntegersOutOfTheirRange)
{
    // Each value lies one past the signed range of its width: 128 and -129 for the one-byte type,
    // and 32768 and -32769 for the two-byte type.
    struct {
        uint16_t code;
        int32_t n;
    } cases[] = {{NTYPE_TINYINT, 128},
                 {NTYPE_TINYINT, -129},
                 {NTYPE_SMALLINT, 32768},
                 {NTYPE_SMALLINT, -32769}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        ntype t = type_of(c.code);
        dop_data v = int_value(c.code, c.n);
        s.clear();
        int32_t rc;
        write(s.get(), v, t, &rc);
        EXPECT_EQ(rc, DOP_EC_OVERFLOW);
        EXPECT_EQ(s.top_code(), DOP_EC_OVERFLOW);
        Bytes undo(4);
        // The undo form reports the same failure as -1 rather than as the error code.
        EXPECT_EQ(dop_to_urec_fld(s.get(), undo.data(), &v, &t), -1);
    }
}

TEST_F(DopFld, DecimalForms)
{
    dop_data v{};
    v.dec.flag = DOP_FLAG_VALUE;
    ASSERT_EQ(xdec_from_dec_int64(&v.dec.v, -12345, 2), 0); // -123.45
    struct {
        uint16_t code, len;
    } cases[] = {{NTYPE_DEC, 10}, {NTYPE_DEC4, 9}, {NTYPE_DEC8, 18}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        ntype t = type_of(c.code, c.len, 2);
        Bytes got = write(s.get(), v, t);
        ASSERT_FALSE(got.empty());
        // The scaled-integer form holds -123.45 times 10^2, that is -12345, in 4 bytes.
        if (c.code == NTYPE_DEC4) {
            int32_t n;
            ASSERT_EQ(got.size(), 4u);
            memcpy(&n, got.data(), 4);
            EXPECT_EQ(n, -12345);
        }
        dop_data back{};
        ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, got.data(), static_cast<uint32_t>(got.size()),
                                   &back, &t),
                  0);
        // Equality is checked by decimal comparison, not by bytes.
        EXPECT_EQ(xdec_cmp(&back.dec.v, &v.dec.v), 0);
    }
    // A decimal that does not fit a scaled integer column.
    ntype small = type_of(NTYPE_DEC4, 3, 2);
    // With declared length 3 and scale 2, -123.45 overflows in both the record and the undo form.
    int32_t rc;
    write(s.get(), v, small, &rc);
    EXPECT_EQ(rc, DOP_EC_OVERFLOW);
    Bytes undo(8);
    EXPECT_EQ(dop_to_urec_fld(s.get(), undo.data(), &v, &small), -1);
}

TEST_F(DopFld, DamagedStoredDecimals)
{
    ntype t = type_of(NTYPE_DEC, 10, 2);
    Bytes junk(22, 0xC1);
    dop_data out{};
    // Without the validation switch, lengths 0 and 22 are refused outright, and the error names
    // the reading function.
    for (uint32_t len : {0u, 22u}) {
        s.clear();
        EXPECT_EQ(dop_from_rec_fld(s.get(), nullptr, junk.data(), len, &out, &t),
                  DOP_EC_INVALID_DEC)
            << len;
        EXPECT_STREQ(s.top_func(), "dop_from_rec_fld");
    }
    // With the switch on the whole form is checked: an exponent byte and a
    // digit out of their ranges.
    s.ctx.flags |= SESS_FLAG_DATA_VALIDATE;
    const uint8_t bad[] = {0xFF, 0xFF, 0xFF};
    s.clear();
    // A three-byte form of all 0xFF is refused once the switch is on.
    EXPECT_EQ(dop_from_rec_fld(s.get(), nullptr, bad, 3, &out, &t), DOP_EC_INVALID_DEC);
}

TEST_F(DopFld, RowidForms)
{
    dop_data v{};
    v.rowid.flag = DOP_FLAG_VALUE;
    v.rowid.p1 = -1;
    v.rowid.p2 = -1;
    v.rowid.rowno = -1;
    ntype t = type_of(NTYPE_ROWID);
    // A ROWID whose three parts are all -1 writes twelve 0xFF bytes.
    Bytes got = write(s.get(), v, t);
    EXPECT_EQ(got, Bytes(12, 0xFF));
    dop_data back{};
    ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, got.data(), 12, &back, &t), 0);
    EXPECT_EQ(back.rowid.rowno, -1) << "the undefined ROWID keeps all 64 bits";
    v.rowid.p1 = 1;
    v.rowid.p2 = 0x02030405;
    v.rowid.rowno = 0x060708090A0Bll;
    got = write(s.get(), v, t);
    // The parts are big-endian, unlike the integers above: p1 in two bytes (0 1), p2 in four (2 3
    // 4 5) and rowno in six (6 to 11), 2 + 4 + 6 = 12.
    EXPECT_EQ(got, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, got.data(), 12, &back, &t), 0);
    EXPECT_EQ(back.rowid.p1, 1);
    EXPECT_EQ(back.rowid.p2, 0x02030405);
    EXPECT_EQ(back.rowid.rowno, 0x060708090A0Bll);
}

// Host stubs for the rowid_full slot answer 0 or 1 whatever they are given.
int32_t full_no(void *, void *, void *)
{
    return 0;
}
int32_t full_yes(void *, void *, void *)
{
    return 1;
}
// The encode stub writes eight 0x5A bytes, so its output is easy to recognise.
int32_t enc8(sess_ctx *, const void *, uint8_t *dst, uint32_t)
{
    memset(dst, 0x5A, 8);
    return 0;
}

TEST_F(DopFld, RowidModeAsksTheHost)
{
    dop_data v{};
    v.rowid.flag = DOP_FLAG_VALUE;
    ntype t = type_of(NTYPE_ROWID);
    // No slot 20: the 12-byte form.
    EXPECT_EQ(write(s.get(), v, t, nullptr, 1).size(), 12u);
    global_dta_hook.rowid_full = full_yes;
    // A host answer of 1 keeps the 12-byte form.
    EXPECT_EQ(write(s.get(), v, t, nullptr, 1).size(), 12u);
    global_dta_hook.rowid_full = full_no;
    int32_t rc;
    // An answer of 0 makes the write need rowid_encode8, and with that slot empty it fails.
    write(s.get(), v, t, &rc, 1);
    EXPECT_EQ(rc, EC_INTERNAL_ERROR) << "slot 21 needed but empty";
    global_dta_hook.rowid_encode8 = enc8;
    // With the encoder set, the field is exactly the 8 bytes it produced.
    EXPECT_EQ(write(s.get(), v, t, nullptr, 1), Bytes(8, 0x5A));
    // Other modes never ask, and the undo form is always 12 bytes.
    EXPECT_EQ(write(s.get(), v, t, nullptr, 0).size(), 12u);
    Bytes undo(12);
    EXPECT_EQ(dop_to_urec_fld(s.get(), undo.data(), &v, &t), 12);
}

TEST_F(DopFld, LocalTimeZoneShiftOnWrite)
{
    // The server zone and the host pointer are set before writing; both stay set after this test.
    global_dta_var.server_tz = 480;
    s.ctx.mem_sess = &host;
    dop_data v{};
    v.time.flag = DOP_FLAG_VALUE;
    v.time.v.year = 2023;
    v.time.v.month = 7;
    v.time.v.day = 14;
    v.time.v.hour = 13;
    v.time.v.minute = 45;
    v.time.v.zone = WVTIME_NO_ZONE;
    for (uint16_t code : {NTYPE_DATETIME, NTYPE_DATETIME2}) {
        SCOPED_TRACE(code);
        ntype t = type_of(code, 0, 6 | 0x1000);
        Bytes got = write(s.get(), v, t);
        // DATETIME stores 8 bytes and DATETIME2 stores 9.
        ASSERT_EQ(got.size(), code == NTYPE_DATETIME ? 8u : 9u);
        wvtime stored;
        if (code == NTYPE_DATETIME)
            wvdt_decode_fast(got.data(), &stored);
        else
            wvdt2_decode_fast(got.data(), &stored);
        // The value is shifted only on write: 13 + 480 / 60 = 21. Reading back with the same
        // descriptor returns 13:45.
        EXPECT_EQ(wvtime_get_hour(&stored), 21) << "480 minutes later";
        dop_data back{};
        ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, got.data(), static_cast<uint32_t>(got.size()),
                                   &back, &t),
                  0);
        EXPECT_EQ(wvtime_get_hour(&back.time.v), 13);
        EXPECT_EQ(wvtime_get_min(&back.time.v), 45);
    }
}

TEST_F(DopFld, TimeZoneCodesRoundTrip)
{
    dop_data v{};
    v.time.flag = DOP_FLAG_VALUE;
    v.time.v.year = 2001;
    v.time.v.month = 2;
    v.time.v.day = 3;
    v.time.v.hour = 4;
    v.time.v.minute = 5;
    v.time.v.second = 6;
    // The zone is a signed count of minutes, here -330.
    v.time.v.zone = -330;
    for (uint16_t code : {NTYPE_TIME_TZ, NTYPE_DATETIME_TZ, NTYPE_DATETIME2_TZ}) {
        SCOPED_TRACE(code);
        ntype t = type_of(code);
        Bytes got = write(s.get(), v, t);
        uint32_t len = 0;
        dop_get_rec_len(&v, &t, &len);
        ASSERT_EQ(len, got.size());
        dop_data back{};
        ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, got.data(), len, &back, &t), 0);
        EXPECT_EQ(back.time.v.zone, -330);
        // The zone codes keep the zone in the stored form, so the hour comes back unshifted as 4.
        EXPECT_EQ(wvtime_get_hour(&back.time.v), 4);
    }
}

TEST_F(DopFld, NothingWrittenForAbsentValues)
{
    ntype t = type_of(NTYPE_INT);
    // For each absent-value flag the writer returns 0, leaves len at 77 and the destination
    // untouched, while the undo form returns -1.
    for (uint32_t flag :
         {DOP_FLAG_NULL, DOP_FLAG_MARK, DOP_FLAG_NULL2, DOP_FLAG_SQL_MIN, DOP_FLAG_SQL_MAX}) {
        dop_data v{};
        v.flag = flag;
        uint8_t dst[4] = {9, 9, 9, 9};
        uint16_t len = 77;
        EXPECT_EQ(dop_to_rec_fld_inner(s.get(), dst, &v, &t, &len, 0), 0);
        EXPECT_EQ(len, 77) << flag;
        EXPECT_EQ(dst[0], 9);
        EXPECT_EQ(dop_to_urec_fld(s.get(), dst, &v, &t), -1);
    }
    // BOOLEAN keeps its truth in the flag; flag 2 is its NULL.
    ntype b = type_of(NTYPE_BOOLEAN);
    for (uint32_t flag : {0u, 1u, 2u}) {
        dop_data v{};
        v.flag = flag;
        uint8_t dst[1] = {9};
        uint16_t len = 77;
        EXPECT_EQ(dop_to_rec_fld_inner(s.get(), dst, &v, &b, &len, 0), 0);
        // Flags 0 and 1 are written as the single byte itself; flag 2 writes nothing and leaves
        // len alone.
        EXPECT_EQ(len, flag == 2 ? 77 : 1);
        EXPECT_EQ(dst[0], flag == 2 ? 9 : flag);
        // The size a record writer reserves is the byte written.
        uint32_t want = 77;
        EXPECT_EQ(dop_get_rec_len(&v, &b, &want), 0);
        EXPECT_EQ(want, flag == 2 ? 0u : 1u) << flag;
    }
    // Codes without a record form write nothing and say so.
    dop_data v = int_value(NTYPE_INT, 1);
    ntype none = type_of(30);
    uint16_t len = 77;
    // Code 30 sets len to 0 and never touches the null destination.
    EXPECT_EQ(dop_to_rec_fld_inner(s.get(), nullptr, &v, &none, &len, 0), 0);
    EXPECT_EQ(len, 0);
}

TEST_F(DopFld, UndoFormCarriesBlanks)
{
    dop_data v = str("ab", 3);
    for (uint16_t code : {NTYPE_CHAR, NTYPE_VARCHAR, NTYPE_BINARY, NTYPE_VARBINARY}) {
        ntype t = type_of(code, 2); // no test against the column length
        Bytes out(8);
        // The undo form writes "ab" plus its 3 blanks, 5 bytes, even past the column of 2.
        ASSERT_EQ(dop_to_urec_fld(s.get(), out.data(), &v, &t), 5) << code;
        EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "ab   ");
    }
    ntype t1 = type_of(NTYPE_CHAR_VAR, 2);
    Bytes out(8);
    // For NTYPE_CHAR_VAR the undo form writes only the 2 stored bytes.
    EXPECT_EQ(dop_to_urec_fld(s.get(), out.data(), &v, &t1), 2);
}

TEST_F(DopFld, LobFieldsGoThroughTheLocatorChecks)
{
    // A kind-1 locator with 10 bytes of in-row data: record length 23.
    Bytes loc(DOP_LOB_HEAD_LEN + 10, 0);
    loc[0] = 1;
    // Byte 9 is the low byte of the host-order length field, giving 10 data bytes.
    loc[9] = 10;
    for (int i = 0; i < 10; ++i)
        loc[DOP_LOB_HEAD_LEN + i] = static_cast<uint8_t>('a' + i);
    dop_data v{};
    ASSERT_EQ(binary_assign_const_ex(s.get(), tr.mo(), &v.str, static_cast<uint32_t>(loc.size()),
                                     loc.data()),
              0);
    ntype t = type_of(NTYPE_BLOB);
    Bytes got = write(s.get(), v, t);
    // Record length 23 is 13 + 10.
    ASSERT_EQ(got.size(), 23u);
    dop_data back{};
    ASSERT_EQ(dop_from_rec_fld(s.get(), tr.mo(), got.data(), 23, &back, &t), 0);
    // Reading back restores the value form: 47 + 10 = 57.
    EXPECT_EQ(back.str.len, 57u);
    // A locator cut short is refused, never read past.
    dop_data cut{};
    // Twenty bytes fall short of the 47-byte head.
    ASSERT_EQ(binary_assign_const_ex(s.get(), tr.mo(), &cut.str, 20, loc.data()), 0);
    s.clear();
    int32_t rc;
    write(s.get(), cut, t, &rc);
    EXPECT_EQ(rc, DOP_EC_INVALID_LOB);
    Bytes undo(64);
    s.clear();
    // The undo form returns -1 and still pushes the locator error on the session.
    EXPECT_EQ(dop_to_urec_fld(s.get(), undo.data(), &cut, &t), -1);
    EXPECT_EQ(s.top_code(), DOP_EC_INVALID_LOB);
    const uint8_t junk[] = {7, 1, 2};
    // A record of kind 7 is refused on read.
    EXPECT_EQ(dop_from_rec_fld(s.get(), tr.mo(), junk, 3, &back, &t), DOP_EC_INVALID_LOB);
    nstr_clear(s.get(), tr.mo(), &v.str);
    nstr_clear(s.get(), tr.mo(), &cut.str);
    nstr_clear(s.get(), tr.mo(), &back.str);
}

TEST_F(DopFld, OutOfRowTextReadsAsBinary)
{
    dop_data v{};
    ntype t = type_of(NTYPE_TEXT);
    const uint8_t txt[] = {'x', 0, 'y'};
    ASSERT_EQ(dop_from_outtext_fld(s.get(), tr.mo(), txt, 3, &v, &t), 0);
    EXPECT_EQ(bytes_of(v), Bytes(txt, txt + 3));
    ASSERT_EQ(dop_from_outtext_fld(s.get(), tr.mo(), nullptr, 0xFFFE, &v, &t), 0);
    EXPECT_TRUE(DOP_IS_NULL(v.flag));
}

// Writes rowno + i into byte i, so a row number of 0x40 comes out as 0x40 through 0x47.
int32_t enc8_seq(sess_ctx *, const void *rowid, uint8_t *dst, uint32_t)
{
    // The slot sees the ROWID the locator carried.
    const auto *r = static_cast<const dop_rowid *>(rowid);
    for (int i = 0; i < 8; ++i)
        dst[i] = static_cast<uint8_t>(r->rowno + i);
    return 0;
}

// Fails with -7001, which the caller passes back unchanged.
int32_t enc8_fail(sess_ctx *, const void *, uint8_t *, uint32_t)
{
    return -7001;
}

TEST_F(DopFld, LobFieldForHostCallers)
{
    // A 50-byte locator: kind 1 with 3 data bytes, row number byte 0x40 at offset 38, and distinct
    // bytes 0xB0 to 0xB7 at 39-46.
    Bytes loc(DOP_LOB_HEAD_LEN + 3, 0);
    loc[0] = 1;
    loc[9] = 3;
    loc[38] = 0x40; // ROWID row number 0x40
    for (int i = 39; i < 47; ++i)
        loc[i] = static_cast<uint8_t>(0xB0 + i - 39);
    loc[47] = 'x';
    loc[48] = 'y';
    loc[49] = 'z';
    dop_data v{};
    ASSERT_EQ(binary_assign_const_ex(s.get(), tr.mo(), &v.str, static_cast<uint32_t>(loc.size()),
                                     loc.data()),
              0);
    ntype t = type_of(NTYPE_BLOB);
    Bytes dst(loc.size(), 0xEE);
    uint32_t len = 99;
    // With no encoder the call fails with EC_INTERNAL_ERROR.
    global_dta_hook.rowid_encode8 = nullptr;
    EXPECT_EQ(dop_to_rec_blob_fld(s.get(), dst.data(), &v, &t, 1, 0, &len), EC_INTERNAL_ERROR);
    global_dta_hook.rowid_encode8 = enc8_fail;
    EXPECT_EQ(dop_to_rec_blob_fld(s.get(), dst.data(), &v, &t, 1, 0, &len), -7001);
    global_dta_hook.rowid_encode8 = enc8_seq;
    ASSERT_EQ(dop_to_rec_blob_fld(s.get(), dst.data(), &v, &t, 1, 0, &len), 0);
    // The output is 50 - 4 = 46 bytes. The 8 encoded bytes land at 27-34, locator bytes 39-46 move
    // to 35-42, and the data moves to 43-45.
    EXPECT_EQ(len, loc.size() - 4);
    EXPECT_EQ(dst[27], 0x40);
    EXPECT_EQ(dst[34], 0x47);
    EXPECT_EQ(dst[35], 0xB0);
    EXPECT_EQ(dst[42], 0xB7);
    EXPECT_EQ(std::string(dst.begin() + 43, dst.begin() + 46), "xyz");
    // Not recoded: the locator as it is; not kept: its record form.
    ASSERT_EQ(dop_to_rec_blob_fld(s.get(), dst.data(), &v, &t, 1, 1, &len), 0);
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + len), loc);
    ASSERT_EQ(dop_to_rec_blob_fld(s.get(), dst.data(), &v, &t, 0, 1, &len), 0);
    // The output is 16 = 13 + 3 bytes, with the data right after the 13-byte head.
    EXPECT_EQ(len, 16u);
    EXPECT_EQ(std::string(dst.begin() + 13, dst.begin() + 16), "xyz");
    // A locator cut short is refused; other codes and NULL write nothing.
    dop_data cut{};
    ASSERT_EQ(binary_assign_const_ex(s.get(), tr.mo(), &cut.str, 30, loc.data()), 0);
    // A 30-byte locator, shorter than its head, is refused.
    EXPECT_EQ(dop_to_rec_blob_fld(s.get(), dst.data(), &cut, &t, 1, 1, &len), DOP_EC_INVALID_LOB);
    ntype other = type_of(NTYPE_VARCHAR, 10);
    len = 5;
    // A non-LOB code sets len to 0 and writes nothing.
    EXPECT_EQ(dop_to_rec_blob_fld(s.get(), dst.data(), &v, &other, 1, 1, &len), 0);
    EXPECT_EQ(len, 0u);
    nstr_clear(s.get(), tr.mo(), &v.str);
    nstr_clear(s.get(), tr.mo(), &cut.str);
}

TEST_F(DopFld, ReadBackCheckKeepsTheFlagWordAndTheReadErrors)
{
    dop_data v{};
    v.rowid.flag = DOP_FLAG_VALUE;
    ntype t = type_of(NTYPE_ROWID);
    Bytes rec = write(s.get(), v, t);
    // Runs once without the pad flag and once with it, each time alongside SESS_FLAG_WPI.
    for (uint64_t bit : {uint64_t{0}, uint64_t{SESS_FLAG_STR_PAD_EQUAL}}) {
        s.ctx.flags = bit | SESS_FLAG_WPI;
        s.clear();
        // The check returns 1, raises no error and leaves the flag word exactly as it was set.
        EXPECT_EQ(dop_to_rec_fld_validate(s.get(), &t, &v, rec.data(), 12, 0), 1);
        EXPECT_EQ(s.ctx.flags, bit | SESS_FLAG_WPI);
        EXPECT_EQ(s.top_code(), 0);
        // A damaged field still gives 1, with the read's error kept.
        EXPECT_EQ(dop_to_rec_fld_validate(s.get(), &t, &v, rec.data(), 4, 0), 1);
        EXPECT_EQ(s.top_code(), EC_INTERNAL_ERROR);
        EXPECT_EQ(s.ctx.flags, bit | SESS_FLAG_WPI);
    }
    // A string read back into the check's own heap, freed with it.
    dop_data c = str("abc");
    ntype tc = type_of(NTYPE_VARCHAR, 10);
    Bytes rc = write(s.get(), c, tc);
    EXPECT_EQ(dop_to_rec_fld_validate(s.get(), &tc, &c, rc.data(), 3, 0), 1);
    nstr_clear(s.get(), tr.mo(), &c.str);
}

} // namespace
} // namespace dop_fld_test
