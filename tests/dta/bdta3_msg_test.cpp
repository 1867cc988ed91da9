// Batch cells from message values: every type code against its width,
// short and long values, NULL and empty values; strings against their
// declared length; range checks of floats, dates and zones; a failed store
// left NULL; the BOOLEAN state surviving packing; and the text dumps.
#include <signal.h>
#include <stdio.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/ntype.h"
#include "wv/ntype_code.h"
#include "wv/wvdt.h"
#include "wv/wvrd.h"
#include "wv/wvtime.h"
#include "wv_child_log.h"
#include "wv_dta_host.h"

namespace bdta3_msg_test
{
namespace
{

using dtatest::Bytes;
using dtatest::Session;
using dtatest::Tracker;

// Calls dtatest::zlib_ready after the base fixture's setup.
class MsgTest : public wvtest::DtaHostTest
{
  protected:
    void SetUp() override
    {
        DtaHostTest::SetUp();
        dtatest::zlib_ready();
    }
};

// One column of the type, 4 rows, every flag 7 (none the reader sets).
struct One {
    // Declared before b, so the session and tracker are built first and outlive the destructor
    // body that frees the batch.
    Session s;
    Tracker t;
    bdta3 *b = nullptr;
    // Describes the column to bdta3_from_msg; prec matters for DEC.
    ntype nt{};
    explicit One(uint16_t type, uint16_t len = 0, uint16_t prec = 0)
    {
        nt.type = type;
        nt.len = len;
        nt.prec = prec;
        // One column of capacity 4 whose row count is already 4.
        b = bdta3_create_with_col_data(s.get(), t.mo(), 1, &type, 4);
        EXPECT_NE(b, nullptr);
        b->n_rows = 4;
        // 7 marks rows nothing has written; every store below overwrites it.
        memset(b->cols[0].data->null_flags, 7, 4);
    }
    ~One()
    {
        // Rows left with flag 7 were never written.
        for (uint32_t r = 0; r < 4; r++)
            if (b->cols[0].data->null_flags[r] == 7)
                b->cols[0].data->null_flags[r] = 0;
        // Each One checks that its batch left no tracker blocks.
        bdta3_free2(s.get(), t.mo(), b);
        EXPECT_EQ(t.blocks(), 0u);
    }
    // The value length is narrowed to 16 bits, and the row defaults to 1.
    int32_t put(const Bytes &v, uint32_t row = 1, int32_t empty_is_null = 0)
    {
        return bdta3_from_msg(s.get(), t.mo(), v.data(), static_cast<uint16_t>(v.size()), b, row, 0,
                              &nt, empty_is_null);
    }
    // nullptr with length 0xFFFE is the NULL form used throughout.
    int32_t put_null(uint32_t row = 1)
    {
        return bdta3_from_msg(s.get(), t.mo(), nullptr, 0xFFFE, b, row, 0, &nt, 0);
    }
    uint8_t flag(uint32_t row = 1) const { return b->cols[0].data->null_flags[row]; }
    // Address of the row's cell at row * step.
    const uint8_t *cell(uint32_t row = 1) const
    {
        const coldata *d = b->cols[0].data;
        return d->values + row * static_cast<uint32_t>(d->step);
    }
    // Renders "bytes+blanks"; a null data pointer is treated as empty.
    std::string str(uint32_t row = 1) const
    {
        const colstr *c = reinterpret_cast<const colstr *>(b->cols[0].data->values) + row;
        return std::string(c->data != nullptr ? c->data : "", c->len) + "+" +
               std::to_string(c->n_blank);
    }
};

// n little-endian bytes of v: le(0x8000, 2) is {0x00, 0x80}.
Bytes le(uint64_t v, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

// Every fixed-width type: its width stores, one byte short or long and the
// empty value give -6006 (with or without the empty-is-null switch) and
// leave the row NULL; 0xFFFE gives NULL (BOOLEAN: its state 2).
TEST_F(MsgTest, FixedWidthsAgainstLengths)
{
    // One instant for every date and time type: 2024-02-29 13:14:15 with a fraction and zone 60.
    wvtime tm{};
    wvtime_encode_without_check(&tm, 2024, 2, 29, 13, 14, 15, 123456000, 60);
    // Encodes tm into a zeroed 16-byte buffer and keeps the first n bytes.
    auto packed = [&](void (*enc)(const wvtime *, uint8_t *), size_t n) {
        uint8_t out[16] = {};
        enc(&tm, out);
        return Bytes(out, out + n);
    };
    struct Case {
        uint16_t type;
        Bytes value;
        std::function<bool(const One &)> stored;
    };
    interval_dt iv = {1, 2, 3, 4, 5, 0x1234};
    uint8_t ivrec[24];
    wv_interval_dt_write_to_rec(&iv, ivrec);
    // The one-byte 0xFF reads back as 255 for BIT but as −1 for TINYINT, and SMALLINT 0x8000 as
    // −32768, each in a 4-byte cell.
    const std::vector<Case> cases = {
        {NTYPE_BIT, {0xFF}, [](const One &o) { return wv::load_le32(o.cell()) == 255; }},
        {NTYPE_TINYINT,
         {0xFF},
         [](const One &o) { return static_cast<int32_t>(wv::load_le32(o.cell())) == -1; }},
        {NTYPE_SMALLINT, le(0x8000, 2),
         [](const One &o) { return static_cast<int32_t>(wv::load_le32(o.cell())) == -32768; }},
        {NTYPE_INT, le(0x80000001u, 4),
         [](const One &o) {
             return static_cast<int32_t>(wv::load_le32(o.cell())) == INT32_MIN + 1;
         }},
        {NTYPE_BIGINT, le(0x8000000000000001ull, 8),
         [](const One &o) { return wv::load_le64(o.cell()) == 0x8000000000000001ull; }},
        {NTYPE_REAL, dtatest::enc::f4(2.5f),
         [](const One &o) { return memcmp(o.cell(), dtatest::enc::f4(2.5f).data(), 4) == 0; }},
        {NTYPE_DOUBLE, dtatest::enc::f8(-2.5),
         [](const One &o) { return memcmp(o.cell(), dtatest::enc::f8(-2.5).data(), 8) == 0; }},
        {NTYPE_BOOLEAN, {1}, [](const One &o) { return o.flag() == 1; }},
        {NTYPE_DATE, packed(wvdt_date_encode_fast, 3),
         [](const One &o) {
             // The first 13 bytes of the cell are read into a wvtime.
             wvtime v;
             memcpy(&v, o.cell(), 13);
             return v.year == 2024 && v.month == 2 && v.day == 29;
         }},
        {NTYPE_TIME, packed(wvdt_time_encode_fast, 5),
         [](const One &o) {
             wvtime v;
             memcpy(&v, o.cell(), 13);
             return v.hour == 13 && v.minute == 14 && v.second == 15;
         }},
        {NTYPE_DATETIME, packed(wvdt_encode_fast, 8),
         [](const One &o) { return o.cell()[0] != 0 || o.cell()[1] != 0; }},
        {NTYPE_TIME_TZ, packed(wvdt_time_tz_encode_fast, 7),
         [](const One &o) {
             wvtime v;
             memcpy(&v, o.cell(), 13);
             return v.zone == 60;
         }},
        {NTYPE_DATETIME_TZ, packed(wvdt_tz_encode_fast, 10),
         [](const One &o) {
             wvtime v;
             memcpy(&v, o.cell(), 13);
             return v.zone == 60 && v.year == 2024;
         }},
        {NTYPE_DATETIME2, packed(wvdt2_encode_fast, 9),
         [](const One &o) {
             wvtime v;
             memcpy(&v, o.cell(), 13);
             return v.frac_low[0] != 0 || v.frac_low[1] != 0;
         }},
        {NTYPE_DATETIME2_TZ, packed(wvdt2_tz_encode_fast, 11),
         [](const One &o) {
             wvtime v;
             memcpy(&v, o.cell(), 13);
             return v.zone == 60;
         }},
        {NTYPE_INTERVAL_YM, dtatest::enc::ivym(3, 4, 9),
         [](const One &o) { return wv::load_le32(o.cell()) == 3; }},
        {NTYPE_INTERVAL_DT, Bytes(ivrec, ivrec + 24),
         [&](const One &o) { return memcmp(o.cell(), &iv, sizeof iv) == 0; }},
        {NTYPE_ROWID, Bytes(12, 0xFF),
         [](const One &o) {
             wvrd rd;
             memcpy(&rd, o.cell(), sizeof rd);
             return rd.first == -1 && rd.second == -1 && rd.row == -1;
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.type);
        One o(k.type);
        // A value of exactly its width stores with flag 1.
        ASSERT_EQ(o.put(k.value), 0);
        EXPECT_EQ(o.flag(), 1);
        EXPECT_TRUE(k.stored(o));
        // One byte short drops the last byte; one byte long appends a zero.
        Bytes shorter(k.value.begin(), k.value.end() - 1), longer = k.value;
        longer.push_back(0);
        for (const Bytes &bad : {shorter, longer, Bytes{}}) {
            for (int32_t empty_is_null : {0, 1}) {
                // Reset to 7 before each attempt, so the flag 0 that follows proves the failed
                // store wrote NULL.
                o.b->cols[0].data->null_flags[2] = 7;
                EXPECT_EQ(o.put(bad, 2, empty_is_null), -6006) << bad.size();
                EXPECT_EQ(o.flag(2), 0);
            }
        }
        EXPECT_TRUE(o.s.has(-6006, "bdta3_from_msg"));
        EXPECT_EQ(o.put_null(3), 0);
        // NULL gives BOOLEAN flag 2 and every other type flag 0.
        EXPECT_EQ(o.flag(3), k.type == NTYPE_BOOLEAN ? 2 : 0);
    }
}

// Strings and binaries against the declared length, the blanks of CHAR
// kinds, empty values, and the codes without a message form.
TEST_F(MsgTest, StringsAndTypesWithoutAForm)
{
    struct Case {
        const char *name;
        uint16_t type, len;
        std::string value;
        int32_t empty_is_null;
        int32_t rc;
        uint8_t flag;
        std::string stored; // bytes + blank count
    };
    // CHAR_VAR pads "ab" to 8 blanks for length 10, CHAR counts only the given 2, VARBINARY keeps
    // blanks as bytes, and BLOB ignores its length of 1.
    const Case cases[] = {
        {"VARCHAR(5) of 6 bytes", NTYPE_VARCHAR, 5, "abcdef", 0, -6108, 0, ""},
        {"VARCHAR(5) of 5 with blanks", NTYPE_VARCHAR, 5, "ab   ", 0, 0, 1, "ab+3"},
        {"CHAR(10) kept variable, ab", NTYPE_CHAR_VAR, 10, "ab", 0, 0, 1, "ab+8"},
        {"CHAR(10), ab and two blanks", NTYPE_CHAR, 10, "ab  ", 0, 0, 1, "ab+2"},
        {"CHAR empty, empty is NULL", NTYPE_CHAR, 10, "", 1, 0, 0, ""},
        {"CHAR empty, kept", NTYPE_CHAR, 10, "", 0, 0, 1, "+0"},
        {"BINARY(2) of 3 bytes", NTYPE_BINARY, 2, "abc", 0, -6108, 0, ""},
        {"VARBINARY keeps its blanks", NTYPE_VARBINARY, 4, "a  ", 0, 0, 1, "a  +0"},
        {"BLOB without a length check", NTYPE_BLOB, 1, std::string(60, 'z'), 0, 0, 1,
         std::string(60, 'z') + "+0"},
        {"type 4", 4, 0, "x", 0, -6119, 0, ""},
        {"type 29", 29, 0, "x", 0, -6119, 0, ""},
        {"type 53", 53, 0, "x", 0, -6119, 0, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        One o(k.type, k.len);
        Bytes v(k.value.begin(), k.value.end());
        EXPECT_EQ(o.put(v, 1, k.empty_is_null), k.rc);
        EXPECT_EQ(o.flag(), k.flag);
        // On failure the code must be logged; on success a non-NULL cell is compared as
        // "bytes+blanks".
        if (k.rc != 0) {
            EXPECT_TRUE(o.s.has(k.rc, "bdta3_from_msg"));
        } else if (k.flag == 1) {
            EXPECT_EQ(o.str(), k.stored);
        }
    }
    // A string whose space cannot be had: -503, the row NULL, nothing lost.
    One o(NTYPE_VARCHAR, 400);
    // The 300-byte value needs an allocation, and that allocation is made to fail.
    o.t.fail_at = o.t.allocs + 1;
    EXPECT_EQ(o.put(Bytes(300, 'q')), -503);
    o.t.fail_at = 0;
    // The row is left NULL; the destructor's block check covers anything leaked.
    EXPECT_EQ(o.flag(), 0);
}

// Range checks: floats (unless unchecked), dates, zones, decimals.
TEST_F(MsgTest, RangeChecks)
{
    {
        One o(NTYPE_REAL);
        float nan = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(o.put(dtatest::enc::f4(nan)), -6102);
        EXPECT_EQ(o.flag(), 0);
        EXPECT_EQ(o.put(dtatest::enc::f4(std::numeric_limits<float>::infinity())), -6102);
        // This global switch stays set into the next block, which relies on it to accept a DOUBLE
        // NaN before 814 clears it.
        global_dta_var.float_no_check = 1;
        EXPECT_EQ(o.put(dtatest::enc::f4(nan)), 0);
        EXPECT_EQ(o.flag(), 1);
    }
    {
        One o(NTYPE_DOUBLE);
        EXPECT_EQ(o.put(dtatest::enc::f8(std::numeric_limits<double>::quiet_NaN())), 0)
            << "unchecked";
        global_dta_var.float_no_check = 0;
        EXPECT_EQ(o.put(dtatest::enc::f8(std::numeric_limits<double>::quiet_NaN())), -6102);
        EXPECT_EQ(o.flag(), 0);
    }
    {
        // A date of month 13 and a zone of 900 minutes.
        wvtime v{};
        // Month 13 on a date; zone 1000 here, then 900 on the TIME_TZ below.
        wvtime_encode_without_check(&v, 2024, 13, 1, 0, 0, 0, 0, 1000);
        uint8_t d[3];
        wvdt_date_encode_fast(&v, d);
        One o(NTYPE_DATE);
        EXPECT_LT(o.put(Bytes(d, d + 3)), 0);
        EXPECT_EQ(o.flag(), 0);
        wvtime_encode_without_check(&v, 2024, 1, 1, 1, 2, 3, 0, 900);
        uint8_t tz[7];
        wvdt_time_tz_encode_fast(&v, tz);
        One z(NTYPE_TIME_TZ);
        // The zone of 900 minutes is refused with -6146.
        EXPECT_EQ(z.put(Bytes(tz, tz + 7)), -6146);
        EXPECT_EQ(z.flag(), 0);
    }
    {
        // DEC(5,1): 12.34 fitted to 12.3; a damaged stored form refused.
        xdec v;
        ASSERT_EQ(xdec_from_char(&v, "12.34", 5), 0);
        uint8_t rec[XDEC_REC_MAX_LEN];
        uint16_t len = 0;
        ASSERT_EQ(xdec_write_to_rec(&v, rec, &len), 0);
        // DEC(5,1): the stored 12.34 must read back with the same text as 12.3.
        One o(NTYPE_DEC, 5, 1);
        ASSERT_EQ(o.put(Bytes(rec, rec + len)), 0);
        xdec got;
        memcpy(&got, o.cell(), sizeof got);
        xdec want;
        ASSERT_EQ(xdec_from_char(&want, "12.3", 4), 0);
        char text[XDEC_TEXT_MAX], want_text[XDEC_TEXT_MAX];
        uint32_t tl = 0, wl = 0;
        ASSERT_EQ(xdec_to_char(&got, text, sizeof text, &tl), 0);
        ASSERT_EQ(xdec_to_char(&want, want_text, sizeof want_text, &wl), 0);
        EXPECT_EQ(std::string(text, tl), std::string(want_text, wl));
        // A three-byte form and 22 bytes of 0xC1 are both refused, and the row is NULL.
        EXPECT_LT(o.put(Bytes{0x00, 0xFF, 0xFF}), 0);
        EXPECT_EQ(o.flag(), 0);
        EXPECT_LT(o.put(Bytes(22, 0xC1)), 0);
        // Too many integer digits for DEC(3,1).
        One small(NTYPE_DEC, 3, 1);
        ASSERT_EQ(xdec_from_char(&v, "123.4", 5), 0);
        ASSERT_EQ(xdec_write_to_rec(&v, rec, &len), 0);
        // 123.4 has three integer digits, too many for DEC(3,1).
        EXPECT_EQ(small.put(Bytes(rec, rec + len)), -6102);
        EXPECT_EQ(small.flag(), 0);
    }
    {
        One o(NTYPE_BOOLEAN);
        // BOOLEAN accepts only the bytes 0 and 1.
        EXPECT_EQ(o.put(Bytes{2}), -6006);
        EXPECT_EQ(o.flag(), 0);
        EXPECT_EQ(o.put(Bytes{0}), 0);
        // False is kept in the flag, as 0.
        EXPECT_EQ(o.flag(), 0) << "false in the flag";
    }
}

TEST_F(MsgTest, RowBeyondTheCapacityHalts)
{
    wvtest::ChildLog log;
    // Row 4 of a capacity-4 column: the child must die by SIGFPE after logging a FATAL line with
    // BDTA3_HALT_ROW.
    EXPECT_EXIT(
        {
            log.enable();
            One o(NTYPE_INT);
            o.put(le(5, 4), 4);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_TRUE(log.has("FATAL", BDTA3_HALT_ROW)) << log.text();
}

// A BOOLEAN column from messages (false, true, NULL in its flags) packs in
// the ordinary form in every writer: false arrives as a value.
TEST_F(MsgTest, BooleanStateSurvivesPacking)
{
    One o(NTYPE_BOOLEAN);
    // Rows hold false, true, NULL, false; after packing, the flags must be 1, 1, 0, 1 and rows 0,
    // 1, 3 hold values 0, 1, 0.
    ASSERT_EQ(o.put(Bytes{0}, 0), 0);
    ASSERT_EQ(o.put(Bytes{1}, 1), 0);
    ASSERT_EQ(o.put_null(2), 0);
    ASSERT_EQ(o.put(Bytes{0}, 3), 0);
    const std::vector<uint8_t> want_flags = {1, 1, 0, 1};
    const std::vector<int32_t> want_values = {0, 1, 0};
    auto check = [&](bdta3 *got) {
        ASSERT_NE(got, nullptr);
        const coldata *d = got->cols[0].data;
        EXPECT_EQ(std::vector<uint8_t>(d->null_flags, d->null_flags + 4), want_flags);
        EXPECT_EQ(static_cast<int32_t>(wv::load_le32(d->values)), 0);
        EXPECT_EQ(static_cast<int32_t>(wv::load_le32(d->values + 4)), 1);
        EXPECT_EQ(static_cast<int32_t>(wv::load_le32(d->values + 12)), 0);
        bdta3_free2(o.s.get(), o.t.mo(), got);
    };
    // Both ext settings through the low-level pair; the size query gives the buffer length before
    // packing.
    for (int32_t ext : {0, 1}) {
        uint32_t cap = bdta3_get_byte_len_low_ex(o.b, 0, 4, nullptr, ext, 1);
        Bytes item(cap);
        uint32_t len = cap;
        int32_t code = 0;
        bdta3_package_with_space_low(o.s.get(), o.t.mo(), o.b, 0, 4, item.data(), &len, 0, nullptr,
                                     ext, &code);
        ASSERT_EQ(code, 0);
        // check frees the unpacked batch.
        check(bdta3_unpack_low(o.s.get(), o.t.mo(), item.data(), 0, ext, &code));
    }
    // The context's work and col_bitmap buffers are freed by the caller below, through the
    // tracker.
    bdta3_pack_ctx pc{};
    uint32_t cap = bdta3_get_byte_len_low(o.b, 0, 4, nullptr);
    Bytes item(cap);
    uint32_t len = cap;
    ASSERT_EQ(
        bdta3_package_with_buf_auto_mode(o.s.get(), o.t.mo(), o.b, 0, 4, item.data(), &len, &pc),
        0);
    int32_t code = 0;
    check(bdta3_unpack(o.s.get(), o.t.mo(), item.data(), 0, &code, &pc));
    o.t.free(nullptr, &o.t, pc.work);
    o.t.free(nullptr, &o.t, pc.col_bitmap);
}

std::string through_stream(const std::function<int32_t(FILE *)> &fn)
{
    // Zeroed, and the stream gets one byte less, so buf still ends in a NUL after fclose. fn's
    // return value is ignored.
    char buf[8192] = {};
    FILE *f = fmemopen(buf, sizeof buf - 1, "w");
    fn(f);
    fclose(f);
    return buf;
}

// The dumps: a single-row line, the batch dump and a typed value.
TEST_F(MsgTest, Dumps)
{
    Session s;
    Tracker t;
    // Type 30 is included to show how a code without a printed form appears.
    uint16_t types[] = {NTYPE_INT, NTYPE_INT, NTYPE_VARCHAR, NTYPE_DOUBLE, NTYPE_BOOLEAN, 30};
    bdta3 *b = bdta3_create_with_col_data(s.get(), t.mo(), 6, types, 2);
    ASSERT_NE(b, nullptr);
    b->n_rows = 2;
    // Flags 1 everywhere, then column 1 at row 0 is made NULL.
    for (uint16_t c = 0; c < 6; c++)
        memset(b->cols[c].data->null_flags, 1, 2);
    int32_t seven = 7, zero = 0;
    memcpy(b->cols[0].data->values, &seven, 4);
    memcpy(b->cols[0].data->values + 4, &zero, 4);
    memcpy(b->cols[1].data->values + 4, &zero, 4);
    b->cols[1].data->null_flags[0] = 0;
    ASSERT_EQ(bdta3_set_str_from_str_with_len(s.get(), t.mo(), &b->cols[2], 0, "x", 1), 0);
    const std::string long49(49, 'L');
    ASSERT_EQ(bdta3_set_str_from_str_with_len(s.get(), t.mo(), &b->cols[2], 1, long49.c_str(), 49),
              0);
    // The most negative DOUBLE, whose %f text is the longest one.
    double big = -1.7976931348623157e308, half = 0.5;
    memcpy(b->cols[3].data->values, &half, 8);
    memcpy(b->cols[3].data->values + 8, &big, 8);

    // Three columns: "7|NULL|x", length 8.
    bdta3 three = *b;
    three.n_cols = 3;
    std::vector<char> line(BDTA3_PRINT_LINE_LEN(3), '#');
    // The return is the line length without its newline: "7|NULL|x" is 8.
    EXPECT_EQ(bdta3_print_single_row(line.data(), &three, 0), 8);
    EXPECT_STREQ(line.data(), "7|NULL|x\n");
    // All six on row 1: the 49-byte string not shown, the largest DOUBLE
    // in full within the line's bound, BOOLEAN and type 30 as "-".
    std::vector<char> wide(BDTA3_PRINT_LINE_LEN(6) + 16, '#');
    int32_t n = bdta3_print_single_row(wide.data(), b, 1);
    std::string got(wide.data());
    // n counts everything but the newline.
    EXPECT_EQ(static_cast<size_t>(n) + 1, got.size());
    EXPECT_LE(got.size() + 1, BDTA3_PRINT_LINE_LEN(6));
    EXPECT_NE(got.find("|too long to show|"), std::string::npos);
    char dbl[400];
    snprintf(dbl, sizeof dbl, "%f", big);
    // %f of −DBL_MAX is 309 digits plus the sign, the point and 6 decimals: 317 characters.
    EXPECT_EQ(strlen(dbl), 317u);
    EXPECT_NE(got.find(std::string("|") + dbl + "|-|-\n"), std::string::npos) << got;
    EXPECT_EQ(wide[BDTA3_PRINT_LINE_LEN(6)], '#');

    // Row numbers start at 10 and columns are tab-separated; the 49-byte string is shown in full
    // here, unlike in the single-row line.
    std::string dump = through_stream([&](FILE *f) { return bdta3_print_ex(f, &three, 10); });
    EXPECT_EQ(dump, "rows: 2, cols: 3\n 10  7\tNULL\tx\t\n 11  0\t0\t" + long49 + "\t\n");
    EXPECT_EQ(through_stream([&](FILE *f) {
                  bdta3 none = three;
                  none.n_rows = 0;
                  return bdta3_print(f, &none);
              }),
              "rows: 0, cols: 3\n");
    // Four columns, so the DOUBLE is included; its cells print as %63.52lf.
    std::string d2 = through_stream([&](FILE *f) {
        bdta3 dcol = *b;
        dcol.n_cols = 4;
        return bdta3_print(f, &dcol);
    });
    char want_half[100];
    snprintf(want_half, sizeof want_half, "%63.52lf", 0.5);
    EXPECT_NE(d2.find(want_half), std::string::npos) << d2;

    dop_data v{};
    v.i4.flag = 1;
    v.i4.v = -42;
    // INT prints its value and a blank; BOOLEAN and code 40 print "- ".
    EXPECT_EQ(through_stream([&](FILE *f) { return dop_data_print(f, NTYPE_INT, &v); }), "-42 ");
    EXPECT_EQ(through_stream([&](FILE *f) { return dop_data_print(f, NTYPE_BOOLEAN, &v); }), "- ");
    EXPECT_EQ(through_stream([&](FILE *f) { return dop_data_print(f, 40, &v); }), "- ");
    dop_data r{};
    r.rowid.p1 = 1;
    r.rowid.p2 = 2;
    r.rowid.rowno = 3;
    std::string rid = through_stream([&](FILE *f) { return dop_data_print(f, NTYPE_ROWID, &r); });
    // The ROWID text is expected to be 19 characters long.
    EXPECT_EQ(rid.size(), 19u) << rid;
    bdta3_free2(s.get(), t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);
}

} // namespace
} // namespace bdta3_msg_test
