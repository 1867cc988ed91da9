// Reading packed items: golden items of every type code in both forms,
// compressed or not, read back through the accessors; appends; and a table
// of corrupted items, each refused without a leak or an oversized request.
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/ntype_code.h"
#include "wv/wvdt.h"
#include "wv/wvrd.h"
#include "wv_child_log.h"

namespace bdta3_unpack_test
{
namespace
{

using dtatest::BatchTest;
using dtatest::Bytes;
using dtatest::Item;
using dtatest::ItemCol;
using dtatest::Session;
using dtatest::Tracker;
namespace enc = dtatest::enc;

// Parses decimal text, and fails the current test if parsing does not return 0.
xdec dec_of(const char *text)
{
    xdec v;
    EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0);
    return v;
}

// The plain form is encoded from the xdec itself. The extended form is encoded from its record
// bytes, at most XDEC_REC_MAX_LEN long.
Bytes dec_value(const char *text, bool extended)
{
    xdec v = dec_of(text);
    if (!extended)
        return enc::dec_plain(v);
    uint8_t rec[XDEC_REC_MAX_LEN];
    uint16_t len = 0;
    EXPECT_EQ(xdec_write_to_rec(&v, rec, &len), 0);
    return enc::dec_ext(rec, len);
}

// Writes the low n bytes of v, least significant first; le_bytes(7, 8) is 7 followed by seven zero
// bytes.
Bytes le_bytes(uint64_t v, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

// Copies the row's cell out by the column's step, so any fixed-width type can be read whatever the
// alignment of the values buffer.
template <typename T> T cell_as(const bdta3 *b, uint16_t c, uint32_t row)
{
    T v;
    const coldata *d = b->cols[c].data;
    memcpy(&v, d->values + static_cast<size_t>(row) * static_cast<uint32_t>(d->step), sizeof v);
    return v;
}

// Returns the stored bytes only; the cell's blank count is not added back.
std::string str_of(const bdta3 *b, uint16_t c, uint32_t row)
{
    auto s = cell_as<colstr>(b, c, row);
    return std::string(s.data != nullptr ? s.data : "", s.len);
}

using Check = std::function<void(const bdta3 *, uint16_t)>;
// A column to put in an item, with the check that reads it back given the batch and the column's
// index.
struct Golden {
    ItemCol col;
    Check check;
};

interval_dt kIvdt = {1, 2, 3, 4, 5, 0x1234};
const std::string kLong(70, 'L');

// One column per type code, three rows each.
std::vector<Golden> golden_columns(bool ext)
{
    // Each ItemCol gives type, all-not-null word, flags and values. With word 0, a value is listed
    // only for rows whose flag is not 0; word 1 sends no flags and one value per row. ext chooses
    // the decimal and day-time interval encodings.
    std::vector<Golden> g;
    auto flags = [](const bdta3 *b, uint16_t c, std::vector<uint8_t> want) {
        for (uint32_t r = 0; r < want.size(); r++)
            EXPECT_EQ(b->cols[c].data->null_flags[r], want[r]) << "column " << c << " row " << r;
    };
    // "ab " sent with a blank count of 2 reads back as "ab" with n_blank 3, since the sent blank
    // joins the count. Row 1 is NULL and takes no value, so the empty string lands in row 2, which
    // keeps flag 2.
    g.push_back({{NTYPE_CHAR, 0, {1, 0, 2}, {enc::str("ab ", 2), enc::str("", 0)}},
                 [=](const bdta3 *b, uint16_t c) {
                     flags(b, c, {1, 0, 2});
                     EXPECT_EQ(str_of(b, c, 0), "ab");
                     EXPECT_EQ(cell_as<colstr>(b, c, 0).n_blank, 3u);
                     EXPECT_EQ(str_of(b, c, 2), "");
                 }});
    g.push_back({{NTYPE_VARCHAR, 1, {}, {enc::str("x"), enc::str(kLong), enc::str("")}},
                 [=](const bdta3 *b, uint16_t c) {
                     EXPECT_EQ(b->cols[c].all_not_null, 1u);
                     flags(b, c, {1, 1, 1});
                     EXPECT_EQ(str_of(b, c, 1), kLong);
                 }});
    // A flag other than 0 and 1, here 8, is kept as sent.
    g.push_back({{NTYPE_CHAR_VAR, 0, {8, 1, 0}, {enc::str("m"), enc::str("n")}},
                 [=](const bdta3 *b, uint16_t c) {
                     flags(b, c, {8, 1, 0});
                     EXPECT_EQ(str_of(b, c, 0), "m");
                     EXPECT_EQ(str_of(b, c, 1), "n");
                 }});
    // The small integer types, BOOLEAN and NULL are all sent as 4-byte values. Flags 5 and 6 are
    // kept, and the third value lands in row 2.
    for (uint16_t t :
         {NTYPE_BIT, NTYPE_TINYINT, NTYPE_SMALLINT, NTYPE_INT, NTYPE_BOOLEAN, NTYPE_NULL})
        g.push_back({{t, 0, {5, 6, 1}, {enc::i4(0), enc::i4(0), enc::i4(-42)}},
                     [=](const bdta3 *b, uint16_t c) {
                         flags(b, c, {5, 6, 1});
                         EXPECT_EQ(cell_as<int32_t>(b, c, 2), -42);
                     }});
    // With row 1 NULL, the two values go to rows 0 and 2.
    g.push_back({{NTYPE_BIGINT, 0, {1, 0, 1}, {enc::i8(INT64_MIN), enc::i8(77)}},
                 [=](const bdta3 *b, uint16_t c) {
                     EXPECT_EQ(cell_as<int64_t>(b, c, 0), INT64_MIN);
                     EXPECT_EQ(cell_as<int64_t>(b, c, 2), 77);
                 }});
    // Row 2 is flagged 5 yet sent "1"; its cell must read with a zero sign.
    for (uint16_t t : {NTYPE_DEC, NTYPE_DEC4, NTYPE_DEC8})
        g.push_back({{t,
                      0,
                      {1, 2, 5},
                      {dec_value("-12.345", ext), dec_value("0", ext), dec_value("1", ext)}},
                     [=](const bdta3 *b, uint16_t c) {
                         EXPECT_EQ(b->types[c], t);
                         xdec want = dec_of("-12.345");
                         auto got = cell_as<xdec>(b, c, 0);
                         EXPECT_EQ(xdec_cmp(&got, &want), 0);
                         auto marker = cell_as<xdec>(b, c, 2);
                         EXPECT_EQ(marker.sign, XDEC_SIGN_ZERO); // markers hold zero
                     }});
    g.push_back({{NTYPE_REAL, 1, {}, {enc::f4(1.5f), enc::f4(-0.0f), enc::f4(3e38f)}},
                 [=](const bdta3 *b, uint16_t c) { EXPECT_EQ(cell_as<float>(b, c, 2), 3e38f); }});
    g.push_back({{NTYPE_DOUBLE, 1, {}, {enc::f8(1.25), enc::f8(2.5), enc::f8(-1e300)}},
                 [=](const bdta3 *b, uint16_t c) { EXPECT_EQ(cell_as<double>(b, c, 2), -1e300); }});
    // Row 0 is sent with a blank count of 9, yet its cell holds exactly the four bytes and n_blank
    // 0.
    for (uint16_t t : {NTYPE_BLOB, NTYPE_BINARY, NTYPE_VARBINARY, NTYPE_TEXT})
        g.push_back({{t, 0, {1, 0, 1}, {enc::str(std::string("a\0  ", 4), 9), enc::str(kLong)}},
                     [=](const bdta3 *b, uint16_t c) {
                         EXPECT_EQ(str_of(b, c, 0), std::string("a\0  ", 4)); // no blank split
                         EXPECT_EQ(cell_as<colstr>(b, c, 0).n_blank, 0u);
                         EXPECT_EQ(str_of(b, c, 2), kLong);
                     }});
    for (uint16_t t : {NTYPE_DATE, NTYPE_TIME, NTYPE_DATETIME, NTYPE_TIME_TZ, NTYPE_DATETIME_TZ}) {
        // The zone depends on the type code: -480 for codes from 22 up, 1000 below. The value
        // falls on the 29th of February with 999999 microseconds.
        Bytes d0 = enc::date12(2024, 2, 29, 23, 59, 58, 999999, t >= 22 ? -480 : 1000);
        g.push_back({{t, 1, {}, {d0, d0, enc::date12(1, 1, 1, 0, 0, 0, 0, 1000)}},
                     [=](const bdta3 *b, uint16_t c) {
                         wvtime want;
                         // wvtime_from_org_fmt must take all 12 bytes. The first 13 bytes of its
                         // result are then compared with row 1's cell.
                         ASSERT_EQ(wvtime_from_org_fmt(d0.data(), &want), 12);
                         auto got = cell_as<wvtime>(b, c, 1);
                         EXPECT_EQ(memcmp(&got, &want, 13), 0);
                     }});
    }
    for (uint16_t t : {NTYPE_DATETIME2, NTYPE_DATETIME2_TZ}) {
        wvtime w;
        // The time is encoded directly and sent as its 13 raw bytes. Flags {0, 1, 0} put that
        // single value in row 1.
        wvtime_encode_without_check(&w, 1999, 12, 31, 1, 2, 3, 123456789, t == 27 ? 60 : 1000);
        g.push_back({{t, 0, {0, 1, 0}, {enc::raw(&w, 13)}}, [=](const bdta3 *b, uint16_t c) {
                         auto got = cell_as<wvtime>(b, c, 1);
                         EXPECT_EQ(memcmp(&got, &w, 13), 0);
                     }});
    }
    g.push_back(
        {{NTYPE_INTERVAL_YM, 1, {}, {enc::ivym(1, 2, 9), enc::ivym(-3, -4, 9), enc::ivym(0, 0, 9)}},
         [=](const bdta3 *b, uint16_t c) {
             // Negative years and months, and the third field 9, come back as sent.
             auto v = cell_as<interval_ym>(b, c, 1);
             EXPECT_EQ(v.years, -3);
             EXPECT_EQ(v.months, -4);
             EXPECT_EQ(v.type, 9);
         }});
    // Plain and extended items encode the day-time interval differently, but both must read back
    // to the same struct.
    Bytes iv = ext ? enc::ivdt_ext(kIvdt) : enc::ivdt_plain(kIvdt);
    g.push_back({{NTYPE_INTERVAL_DT, 1, {}, {iv, iv, iv}}, [=](const bdta3 *b, uint16_t c) {
                     auto v = cell_as<interval_dt>(b, c, 2);
                     EXPECT_EQ(memcmp(&v, &kIvdt, sizeof v), 0);
                 }});
    g.push_back(
        {{NTYPE_ROWID,
          1,
          {},
          {enc::rowid(1, 2, 0x123456789ABCull), enc::rowid(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFFull),
           enc::rowid(0xFFFF, 0xFFFFFFFF, 5)}},
         [=](const bdta3 *b, uint16_t c) {
             auto r0 = cell_as<wvrd>(b, c, 0);
             EXPECT_EQ(r0.first, 1);
             EXPECT_EQ(r0.second, 2);
             EXPECT_EQ(r0.row, 0x123456789ABCll);
             EXPECT_EQ(cell_as<wvrd>(b, c, 1).row, -1); // all ones: undefined
             // Row 2 also has all ones in its first two fields, yet its row still reads 5.
             EXPECT_EQ(cell_as<wvrd>(b, c, 2).row, 5);
         }});
    // The columns of type codes 4 and 30 carry no values. Only their flags are checked: those sent
    // for 4, and all 1 under the word for 30.
    g.push_back({{4, 0, {0, 1, 1}, {}}, [=](const bdta3 *b, uint16_t c) {
                     flags(b, c, {0, 1, 1});
                 }});
    g.push_back({{30, 1, {}, {}}, [=](const bdta3 *b, uint16_t c) { flags(b, c, {1, 1, 1}); }});
    g.push_back(
        {{NTYPE_BTR_POINTER, 1, {}, {enc::bt_p(7, 8), enc::bt_p(-1, 65535), enc::bt_p(0, 1)}},
         [=](const bdta3 *b, uint16_t c) {
             uint8_t want[6];
             int32_t page = -1;
             uint16_t slot = 65535;
             memcpy(want, &page, 4);
             memcpy(want + 4, &slot, 2);
             // Each cell takes 6 bytes, a 4-byte page then a 2-byte slot in host order, so row 1
             // starts at byte 6.
             EXPECT_EQ(memcmp(b->cols[c].data->values + 6, want, 6), 0);
         }});
    g.push_back({{NTYPE_VERSION, 0, {1, 0, 0}, {enc::mvcc(1, 2, 3, 4, 5)}},
                 [=](const bdta3 *b, uint16_t c) {
                     // Row 0's cell holds 8-byte fields at 0 and 8, a 2-byte field at 16, a 4-byte
                     // field at 20 and a 2-byte field at 24, all little-endian.
                     const uint8_t *p = b->cols[c].data->values;
                     EXPECT_EQ(wv::load_le64(p), 1u);
                     EXPECT_EQ(wv::load_le64(p + 8), 2u);
                     EXPECT_EQ(wv::load_le16(p + 16), 3u);
                     EXPECT_EQ(wv::load_le32(p + 20), 4u);
                     EXPECT_EQ(wv::load_le16(p + 24), 5u);
                 }});
    return g;
}

// Puts every golden column side by side in one three-row item. The checks are taken apart from it,
// from golden_columns with the same ext.
Item golden_item(bool ext)
{
    Item it;
    it.rows = 3;
    for (auto &g : golden_columns(ext))
        it.cols.push_back(g.col);
    return it;
}

class UnpackTest : public BatchTest
{
  protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        // zlib must be ready before compressed items are built or read.
        dtatest::zlib_ready();
    }
};

TEST_F(UnpackTest, GoldenItemsInEveryForm)
{
    for (bool ext : {false, true}) {
        for (bool z : {false, true}) {
            auto cols = golden_columns(ext);
            // The item is built with and without compression; both header readers must report 3
            // rows and the item's full byte length.
            Bytes item = golden_item(ext).build(ext, z);
            EXPECT_EQ(bdta3_unpack_n_rows(item.data()), 3);
            EXPECT_EQ(bdta3_unpack_len(item.data()), item.size());
            Session s;
            Tracker t;
            int32_t code = 1;
            // With capacity 0 the item's row count sets the capacity, 3 here.
            bdta3 *b = bdta3_unpack_low(s.get(), t.mo(), item.data(), 0, ext, &code);
            ASSERT_NE(b, nullptr) << ext << z << " " << code;
            EXPECT_EQ(code, 0);
            EXPECT_EQ(b->n_rows, 3u);
            EXPECT_EQ(b->cols[0].data->capacity, 3u);
            for (uint16_t c = 0; c < cols.size(); c++) {
                SCOPED_TRACE(testing::Message() << "ext " << ext << " zlib " << z << " column " << c
                                                << " type " << b->types[c]);
                cols[c].check(b, c);
            }
            // Cells read back through the accessors as well.
            dop_data v;
            memset(&v, 0, sizeof v);
            // Column 1 row 1 is the VARCHAR kLong cell. The accessor hands back memory from the
            // tracker, which is freed before the batch so the block count can reach 0.
            ASSERT_EQ(bdta3_get_fld_data(s.get(), b, t.mo(), &v, 1, 1), 0);
            EXPECT_EQ(std::string(v.str.data, v.str.len), kLong);
            t.free(nullptr, &t, v.str.data);
            bdta3_free2(s.get(), t.mo(), b);
            EXPECT_EQ(t.blocks(), 0u);
        }
    }
}

// The golden items are the fuzz target's corpus: WV_DTA_CORPUS=<dir> writes them.
TEST_F(UnpackTest, WritesTheCorpusWhenAsked)
{
    const char *dir = getenv("WV_DTA_CORPUS");
    if (dir == nullptr)
        GTEST_SKIP() << "WV_DTA_CORPUS not set";
    int n = 0;
    for (bool ext : {false, true})
        for (bool z : {false, true})
            for (uint8_t mode : {0, 2}) {
                Bytes item = golden_item(ext).build(ext, z);
                std::ofstream f(std::string(dir) + "/golden_" + std::to_string(n++),
                                std::ios::binary);
                // The first byte of each file selects the run: bit 0 is the extended flag and mode
                // adds 0 or 2. The eight files therefore carry the selectors 0 to 3 twice each,
                // once per compression setting.
                uint8_t sel = static_cast<uint8_t>(mode | (ext ? 1 : 0));
                f.write(reinterpret_cast<const char *>(&sel), 1);
                f.write(reinterpret_cast<const char *>(item.data()),
                        static_cast<std::streamsize>(item.size()));
            }
    // Long enough for the vector forms: INT and DATE runs with null bytes,
    // each column its own pattern, fractions up to the last valid one.
    Item it;
    it.rows = 45;
    Bytes fi, fd;
    std::vector<Bytes> ints, dates;
    for (int32_t r = 0; r < it.rows; r++) {
        // INT rows are NULL when r % 5 == 4 and DATE rows when r % 3 == 1, so the two columns'
        // gaps fall in different places. Values are listed only for the valued rows.
        fi.push_back(r % 5 == 4 ? 0 : 1);
        fd.push_back(r % 3 == 1 ? 0 : 1);
        if (fi.back() != 0)
            ints.push_back(enc::i4(r * 7919 - 100000));
        if (fd.back() != 0)
            dates.push_back(
                enc::date12(static_cast<int16_t>(1990 + r), static_cast<uint8_t>(1 + r % 12),
                            static_cast<uint8_t>(1 + r % 28), 23, 59, 59,
                            r % 2 == 0 ? 999999u : static_cast<uint32_t>(r * 1111), 60));
    }
    it.cols.push_back({NTYPE_INT, 0, fi, ints});
    it.cols.push_back({NTYPE_DATE, 0, fd, dates});
    Bytes item = it.build(true);
    std::ofstream f(std::string(dir) + "/nulls_date_int", std::ios::binary);
    // Selector 1: extended form, mode 0.
    uint8_t sel = 1;
    f.write(reinterpret_cast<const char *>(&sel), 1);
    f.write(reinterpret_cast<const char *>(item.data()), static_cast<std::streamsize>(item.size()));
}

TEST_F(UnpackTest, CapacityAndRowCount)
{
    Item it;
    it.rows = 50;
    it.cols.push_back({NTYPE_INT, 1, {}, std::vector<Bytes>(50, enc::i4(3))});
    Bytes item = it.build(true);
    Tracker t;
    int32_t code = 1;
    // With capacity 0 the batch is sized to the item's 50 rows.
    bdta3 *b = bdta3_unpack_low(nullptr, t.mo(), item.data(), 0, 1, &code);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->cols[0].data->capacity, 50u);
    bdta3_free2(nullptr, t.mo(), b);
    // A capacity of 40, below the item's 50 rows, returns no batch yet leaves code at 0.
    EXPECT_EQ(bdta3_unpack_low(nullptr, t.mo(), item.data(), 40, 1, &code), nullptr);
    EXPECT_EQ(code, 0);
    Item empty;
    empty.cols.push_back({NTYPE_INT, 1, {}, {}});
    Bytes e = empty.build(true);
    // An item with no rows gives no batch either, also with code 0.
    EXPECT_EQ(bdta3_unpack_low(nullptr, t.mo(), e.data(), 10, 1, &code), nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(t.blocks(), 0u);
}

// Runs with null bytes of every length and pattern (blocks of eight rows,
// the tail, trailing NULL rows) put each value in its row.
TEST_F(UnpackTest, NullRunsPutEachValueInItsRow)
{
    uint32_t seed = 7;
    for (int32_t rows : {1, 7, 8, 9, 16, 17, 63, 200}) {
        for (int pattern = 0; pattern < 4; pattern++) {
            Bytes flags;
            std::vector<Bytes> ints, dates;
            for (int32_t r = 0; r < rows; r++) {
                // A linear congruential step drives pattern 3's flags of 0, 1 or 2.
                seed = seed * 1103515245u + 12345u;
                // Pattern 0 values every row. Pattern 1 makes every third row NULL. Pattern 2
                // makes the second half NULL after rows flagged 6. Pattern 3 takes mixed flags
                // from the seed.
                uint8_t f = pattern == 0   ? 1
                            : pattern == 1 ? (r % 3 == 2 ? 0 : 1)
                            : pattern == 2 ? (r >= rows / 2 ? 0 : 6)
                                           : static_cast<uint8_t>((seed >> 16) % 3);
                flags.push_back(f);
                if (f != 0) {
                    ints.push_back(enc::i4(r * 1000 + 1));
                    dates.push_back(enc::date12(static_cast<int16_t>(1000 + r), 1, 2, 3, 4, 5,
                                                static_cast<uint32_t>(r), 1000));
                }
            }
            Item it;
            it.rows = rows;
            it.cols.push_back({NTYPE_INT, 0, flags, ints});
            it.cols.push_back({NTYPE_DATE, 0, flags, dates});
            Bytes item = it.build(true);
            Tracker t;
            int32_t code = 0;
            bdta3 *b = bdta3_unpack_low(nullptr, t.mo(), item.data(), 0, 1, &code);
            ASSERT_NE(b, nullptr) << rows << " " << pattern;
            for (int32_t r = 0; r < rows; r++) {
                if (flags[r] == 0)
                    continue;
                EXPECT_EQ(cell_as<int32_t>(b, 0, r), r * 1000 + 1) << rows << " " << pattern;
                // Row r's date year of 1000 + r shows that its value landed in its own row, not
                // shifted by the NULL rows before it.
                EXPECT_EQ(cell_as<wvtime>(b, 1, r).year, 1000 + r) << rows << " " << pattern;
            }
            bdta3_free2(nullptr, t.mo(), b);
        }
    }
}

TEST_F(UnpackTest, ModeTwoEmptyStringsArriveAsNull)
{
    for (int32_t mode : {0, 2}) {
        global_dta_var.compatible_mode = mode;
        Item it;
        it.rows = 2;
        it.cols.push_back({NTYPE_CHAR, 1, {}, {enc::str(""), enc::str("a")}});
        Bytes item = it.build(true);
        Tracker t;
        int32_t code = 0;
        // Capacity 4 holds the two rows read here and the two appended at row 2.
        bdta3 *b = bdta3_unpack_low(nullptr, t.mo(), item.data(), 4, 1, &code);
        ASSERT_NE(b, nullptr);
        // In mode 2 the empty text in row 0 becomes NULL and lowers all_not_null. In mode 0 it
        // stays at flag 1.
        EXPECT_EQ(b->cols[0].data->null_flags[0], mode == 2 ? 0 : 1);
        EXPECT_EQ(b->cols[0].all_not_null, mode == 2 ? 0u : 1u);
        // The same in an appended item.
        ASSERT_EQ(bdta3_unpack_with_bdta_low(nullptr, t.mo(), b, item.data(), 2, 0, 4, 1), 0);
        EXPECT_EQ(b->cols[0].data->null_flags[2], mode == 2 ? 0 : 1);
        EXPECT_EQ(b->cols[0].data->null_flags[3], 1);
        EXPECT_EQ(str_of(b, 0, 3), "a");
        bdta3_free2(nullptr, t.mo(), b);
    }
}

// Running out of memory at every request leaves nothing behind.
TEST_F(UnpackTest, EveryFailedRequestIsGivenBack)
{
    Bytes item = golden_item(true).build(true, true);
    Tracker probe;
    int32_t code = 0;
    // One run with no failures counts, in probe.allocs, the requests the read makes.
    bdta3 *b = bdta3_unpack_low(nullptr, probe.mo(), item.data(), 5, 1, &code);
    ASSERT_NE(b, nullptr);
    bdta3_free2(nullptr, probe.mo(), b);
    for (uint64_t n = 1; n <= probe.allocs; n++) {
        Session s;
        Tracker t;
        // Fails only the n-th request. Each run has a fresh tracker and session, so the count
        // starts again from 1.
        t.fail_at = n;
        EXPECT_EQ(bdta3_unpack_low(s.get(), t.mo(), item.data(), 5, 1, &code), nullptr) << n;
        // Every failing request is reported as -503, and no block is left behind.
        EXPECT_EQ(code, -503) << n;
        EXPECT_EQ(t.blocks(), 0u) << n;
    }
}

/* ---- Appending ------------------------------------------------------------------ */

Item one_col(uint16_t type, int32_t rows, int32_t word, Bytes flags, std::vector<Bytes> values)
{
    Item it;
    it.rows = rows;
    it.cols.push_back({type, word, std::move(flags), std::move(values)});
    return it;
}

TEST_F(UnpackTest, AppendsMergeDecimalCodesAndLowerTheWord)
{
    Session s;
    Tracker t;
    Item first;
    first.rows = 2;
    first.cols.push_back({NTYPE_DEC4, 1, {}, {dec_value("1", true), dec_value("2", true)}});
    first.cols.push_back({NTYPE_VARCHAR, 0, {1, 0}, {enc::str("a")}});
    Bytes a = first.build(true);
    int32_t code = 0;
    // Capacity 8 leaves room for the second item's three rows at row 2.
    bdta3 *b = bdta3_unpack_low(s.get(), t.mo(), a.data(), 8, 1, &code);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->types[0], NTYPE_DEC4);
    Item second;
    second.rows = 3;
    second.cols.push_back({NTYPE_DEC, 0, {1, 1, 0}, {dec_value("3", true), dec_value("4", true)}});
    second.cols.push_back({NTYPE_VARCHAR, 1, {}, {enc::str("b"), enc::str(kLong), enc::str("c")}});
    Bytes z = second.build(true, true);
    // Appending the compressed second item at row 2 widens the column type from DEC4 to DEC. The
    // row count reaches 2 + 3 = 5, and rows_added records the 3 new rows.
    ASSERT_EQ(bdta3_unpack_with_bdta_low(s.get(), t.mo(), b, z.data(), 2, 0, 8, 1), 0);
    EXPECT_EQ(b->types[0], NTYPE_DEC);
    EXPECT_EQ(b->n_rows, 5u);
    EXPECT_EQ(b->rows_added, 3u);
    // The DEC column loses all_not_null through the appended NULL row.
    EXPECT_EQ(b->cols[0].all_not_null, 0u);
    EXPECT_EQ(b->cols[1].all_not_null, 0u); // the word 1 does not raise a lowered flag
    EXPECT_EQ(b->cols[1].data->null_flags[3], 1);
    // Row 3 is the second item's row 1: kLong in the text column and "4" in the decimal.
    EXPECT_EQ(str_of(b, 1, 3), kLong);
    xdec want = dec_of("4");
    auto got = cell_as<xdec>(b, 0, 3);
    EXPECT_EQ(xdec_cmp(&got, &want), 0);
    // An empty item changes nothing.
    Item none = second;
    // Clearing rows, flags and values of a copy keeps its column types, so only the emptiness is
    // new.
    none.rows = 0;
    for (auto &c : none.cols) {
        c.flags.clear();
        c.values.clear();
    }
    Bytes e = none.build(true);
    EXPECT_EQ(bdta3_unpack_with_bdta_low(s.get(), t.mo(), b, e.data(), 5, 0, 8, 1), 0);
    EXPECT_EQ(b->n_rows, 5u);
    bdta3_free2(s.get(), t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);
}

TEST_F(UnpackTest, AppendedBooleanRowsTakeTheColumnsForm)
{
    // A BOOLEAN column filled from message values holds its state in the
    // flag (0 false, 1 true, 2 NULL); rows appended from an item, which
    // arrive as flag 1 and the value or NULL, take that form, so that the
    // whole column reads and packs alike.
    Session s;
    Tracker t;
    const uint16_t types[] = {NTYPE_BOOLEAN};
    bdta3 *b = bdta3_create_with_col_data(s.get(), t.mo(), 1, types, 9);
    ASSERT_NE(b, nullptr);
    ntype bt{};
    bt.type = NTYPE_BOOLEAN;
    const uint8_t yes = 1, no = 0;
    ASSERT_EQ(bdta3_from_msg(s.get(), t.mo(), &yes, 1, b, 0, 0, &bt, 0), 0);
    ASSERT_EQ(bdta3_from_msg(s.get(), t.mo(), &no, 1, b, 1, 0, &bt, 0), 0);
    // A null value with length 0xFFFE makes row 2 NULL, held as flag 2 in this form.
    ASSERT_EQ(bdta3_from_msg(s.get(), t.mo(), nullptr, 0xFFFE, b, 2, 0, &bt, 0), 0);
    b->n_rows = 3;
    ASSERT_NE(b->cols[0].data->bool_in_flag, 0);
    Bytes want = {1, 0, 2};
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended);
        Item more;
        more.rows = 3;
        more.cols.push_back({NTYPE_BOOLEAN, 0, {1, 1, 0}, {enc::i4(1), enc::i4(0)}});
        Bytes item = more.build(extended);
        // Each pass appends at the current row count, 3 and then 6, so the nine rows fill the
        // capacity of 9.
        ASSERT_EQ(bdta3_unpack_with_bdta_low(s.get(), t.mo(), b, item.data(), b->n_rows, 0, 9,
                                             extended ? 1 : 0),
                  0);
        want.insert(want.end(), {1, 0, 2});
        const uint8_t *flags = b->cols[0].data->null_flags;
        EXPECT_EQ(Bytes(flags, flags + b->n_rows), want);
        EXPECT_EQ(b->cols[0].all_not_null, 0u);
    }
    // Packed and read back, every row keeps its state.
    Bytes buf(4096);
    uint32_t len = static_cast<uint32_t>(buf.size());
    // All nine rows are packed into the 4096-byte buffer and read back in the plain form.
    ASSERT_EQ(bdta3_package_with_buf(s.get(), t.mo(), b, 0, b->n_rows, buf.data(), &len, b->n_rows,
                                     0, nullptr),
              0);
    int32_t code = 0;
    bdta3 *back = bdta3_unpack_low(s.get(), t.mo(), buf.data(), 0, 0, &code);
    ASSERT_NE(back, nullptr);
    for (uint32_t r = 0; r < b->n_rows; r++) {
        SCOPED_TRACE(r);
        const uint8_t f = back->cols[0].data->null_flags[r];
        // After the round trip, the NULL rows (every third) have flag 0. The others have flag 1
        // and a value of 1 or 0, so the state held in the flag is back in value form.
        if (r % 3 == 2) {
            EXPECT_EQ(f, 0);
        } else {
            EXPECT_EQ(f, 1);
            EXPECT_EQ(cell_as<int32_t>(back, 0, r), r % 3 == 0 ? 1 : 0);
        }
    }
    bdta3_free2(s.get(), t.mo(), back);
    bdta3_free2(s.get(), t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);
}

TEST_F(UnpackTest, CompositeColumnsAreRefused)
{
    // ARR, RECORD and SARR values have no form in an item: a column of one
    // of them is refused, never skipped over (which read the next column
    // from its bytes).
    for (uint16_t code : {NTYPE_ARR, NTYPE_RECORD, NTYPE_SARR}) {
        SCOPED_TRACE(code);
        Session s;
        Tracker t;
        Item it;
        it.rows = 2;
        // The composite column carries 8-byte values; the INT column after it must not be read
        // from them.
        it.cols.push_back({code, 1, {}, {le_bytes(7, 8), le_bytes(9, 8)}});
        it.cols.push_back({NTYPE_INT, 1, {}, {enc::i4(1), enc::i4(2)}});
        for (bool extended : {true, false}) {
            Bytes item = it.build(extended);
            int32_t code_out = 0;
            EXPECT_EQ(bdta3_unpack_low(s.get(), t.mo(), item.data(), 4, extended, &code_out),
                      nullptr);
            // Both forms refuse with -6119, record it under bdta3_unpack_low, and leave no block.
            EXPECT_EQ(code_out, -6119);
            EXPECT_TRUE(s.has(-6119, "bdta3_unpack_low"));
        }
        EXPECT_EQ(t.blocks(), 0u);
    }
}

TEST_F(UnpackTest, AppendRefusals)
{
    Session s;
    Tracker t;
    // A one-row VARCHAR batch holding "keep", capacity 4. The block count taken after it lets each
    // refusal below be checked for leaks.
    Bytes a = one_col(NTYPE_VARCHAR, 1, 1, {}, {enc::str("keep")}).build(true);
    int32_t code = 0;
    bdta3 *b = bdta3_unpack_low(s.get(), t.mo(), a.data(), 4, 1, &code);
    ASSERT_NE(b, nullptr);
    size_t blocks = t.blocks();

    Item two;
    two.rows = 1;
    two.cols.push_back({NTYPE_VARCHAR, 1, {}, {enc::str("x")}});
    two.cols.push_back({NTYPE_INT, 1, {}, {enc::i4(1)}});
    Bytes w = two.build(true);
    // Two columns against one gives -9523, recorded in the session.
    EXPECT_EQ(bdta3_unpack_with_bdta_low(s.get(), t.mo(), b, w.data(), 1, 0, 4, 1), -9523);
    EXPECT_TRUE(s.has(-9523, "bdta3_unpack_with_bdta_low"));

    Bytes other = one_col(NTYPE_INT, 1, 1, {}, {enc::i4(1)}).build(true);
    // The same column count but INT against VARCHAR gives -838.
    EXPECT_EQ(bdta3_unpack_with_bdta_low(s.get(), t.mo(), b, other.data(), 1, 0, 4, 1), -838);

    Bytes many = one_col(NTYPE_VARCHAR, 4, 1, {}, std::vector<Bytes>(4, enc::str("m"))).build(true);
    // Four rows appended at row 1 would fill rows 1 to 4, one past the capacity of 4, so the
    // result is -9505.
    EXPECT_EQ(bdta3_unpack_with_bdta_low(s.get(), t.mo(), b, many.data(), 1, 0, 4, 1), -9505);
    // The capacity the caller claims is not trusted beyond the column's own.
    EXPECT_EQ(bdta3_unpack_with_bdta_low(s.get(), t.mo(), b, many.data(), 1, 0, 100, 1), -9505);

    // A bad item after good strings gives them back and keeps the row count.
    Bytes bad =
        one_col(NTYPE_VARCHAR, 3, 1, {}, {enc::str(kLong), enc::str(kLong + kLong)}).build(true);
    // The item claims three rows with the word set but carries only two string values. Its read
    // runs short after the two long strings, giving -6006.
    EXPECT_EQ(bdta3_unpack_with_bdta_low(s.get(), t.mo(), b, bad.data(), 1, 0, 4, 1), -6006);
    EXPECT_EQ(b->n_rows, 1u);
    EXPECT_EQ(t.blocks(), blocks);
    // The string area holds "keep" alone again: str_used sits 4 bytes past str_start.
    EXPECT_EQ(b->cols[0].data->str_used, b->cols[0].data->str_start + 4);
    EXPECT_EQ(str_of(b, 0, 0), "keep");
    bdta3_free2(s.get(), t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);
}

int32_t wpc_on(sess_ctx *, int32_t index)
{
    // Answers 1 for PARA_WPC_MODE and passes every other index to para_default, so only that
    // parameter changes.
    return index == wv::dl::PARA_WPC_MODE ? 1 : wv::dl::para_default(nullptr, index);
}

TEST(UnpackDeath, ColumnCountMismatchInClusterModeHalts)
{
    Tracker t;
    Bytes a = one_col(NTYPE_INT, 1, 1, {}, {enc::i4(1)}).build(true);
    int32_t code = 0;
    bdta3 *b = bdta3_unpack_low(nullptr, t.mo(), a.data(), 4, 1, &code);
    ASSERT_NE(b, nullptr);
    Item two;
    two.rows = 1;
    two.cols.push_back({NTYPE_INT, 1, {}, {enc::i4(1)}});
    two.cols.push_back({NTYPE_INT, 1, {}, {enc::i4(1)}});
    Bytes w = two.build(true);
    wvtest::ChildLog log;
    // In the child, with that reader installed, a column count mismatch ends the process with exit
    // code 255 instead of returning -9523. The child's log must then hold the FATAL line.
    EXPECT_EXIT(
        {
            log.enable();
            wv::dl::para_set_reader(wpc_on);
            bdta3_unpack_with_bdta_low(nullptr, t.mo(), b, w.data(), 1, 0, 4, 1);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(log.has("FATAL", "bdta flds mismatch in mpp")) << log.text();
    // The death test ran in a child process, so the parent's batch is untouched and is freed here.
    bdta3_free2(nullptr, t.mo(), b);
}

/* ---- Corrupted items ---------------------------------------------------------- */

// The base item: a string, an integer and a decimal column with null bytes.
Item base_item()
{
    // Three rows with NULLs in the first two columns and a word-1 decimal column, so the
    // corruptions below reach strings, integers and decimals.
    Item it;
    it.rows = 3;
    it.cols.push_back({NTYPE_VARCHAR, 0, {1, 0, 1}, {enc::str("abc"), enc::str(kLong)}});
    it.cols.push_back({NTYPE_INT, 0, {1, 1, 0}, {enc::i4(1), enc::i4(2)}});
    it.cols.push_back(
        {NTYPE_DEC, 1, {}, {dec_value("1.5", true), dec_value("2", true), dec_value("3", true)}});
    return it;
}

void set_total(Bytes &b, uint32_t total)
{
    // Writes the same total to both length fields, at bytes 6 and 10; a plain item needs the two
    // to agree.
    wv::store_le32(b.data() + 6, total);
    wv::store_le32(b.data() + 10, total);
}

struct Bad {
    const char *name;
    std::function<Bytes()> make;
    int32_t code;
    // Left at 0, the item sets the capacity; only the huge-capacity case passes its own.
    uint32_t capacity = 0;
};

TEST_F(UnpackTest, CorruptedItemsAreRefused)
{
    const uint8_t dec_rec_bad[] = {0xC1, 0xFF, 0xFF};
    const std::vector<Bad> cases = {
        {"total below the header",
         [] {
             Bytes b = base_item().build(true);
             // 14 is one byte short of the 15-byte header.
             set_total(b, 14);
             return b;
         },
         -6006},
        {"negative total",
         [] {
             Bytes b = base_item().build(true);
             set_total(b, 0x80000000u);
             return b;
         },
         -6006},
        {"lengths disagree",
         [] {
             Bytes b = base_item().build(true);
             // Only the field at byte 10 changes, so the two lengths disagree.
             wv::store_le32(b.data() + 10, 16);
             return b;
         },
         -6006},
        {"adaptive flag",
         [] {
             Bytes b = base_item().build(true);
             // Byte 14 holds the form flag; both 2 and 0x80 are refused.
             b[14] = 2;
             return b;
         },
         -6006},
        {"unknown flag",
         [] {
             Bytes b = base_item().build(true);
             b[14] = 0x80;
             return b;
         },
         -6006},
        {"row count -1",
         [] {
             Bytes b = base_item().build(true);
             wv::store_le32(b.data(), 0xFFFFFFFFu);
             return b;
         },
         -6006},
        {"row count 65536",
         [] {
             Bytes b = base_item().build(true);
             // 65536 rows is refused outright; 60 is refused because the payload runs out.
             wv::store_le32(b.data(), 65536);
             return b;
         },
         -6006},
        {"more rows than the payload holds",
         [] {
             Bytes b = base_item().build(true);
             wv::store_le32(b.data(), 60);
             return b;
         },
         -6006},
        {"string length -1",
         [] {
             Item it = base_item();
             it.cols[0].values[0] = enc::str("abc");
             wv::store_le32(it.cols[0].values[0].data() + 4, 0xFFFFFFFFu);
             return it.build(true);
         },
         -6006},
        {"string past the end",
         [] {
             Item it = base_item();
             wv::store_le32(it.cols[0].values[1].data() + 4, 100000);
             return it.build(true);
         },
         -6006},
        {"blank count -1",
         [] {
             Item it = base_item();
             // The second argument of enc::str is the blank count; -1 and 32765 are both refused.
             it.cols[0].values[0] = enc::str("abc", -1);
             return it.build(true);
         },
         -6006},
        {"excess blanks",
         [] {
             Item it = base_item();
             it.cols[0].values[0] = enc::str("abc", 32765);
             return it.build(true);
         },
         -6006},
        {"decimal length 22",
         [] {
             Item it = base_item();
             // An extended decimal record of 22 bytes is refused with -6006, while a record of 0
             // bytes or with bad digits gets -6151.
             uint8_t r[22] = {0xC1, 2};
             it.cols[2].values[0] = enc::dec_ext(r, 22);
             return it.build(true);
         },
         -6006},
        {"decimal length 0",
         [] {
             Item it = base_item();
             it.cols[2].values[1] = enc::dec_ext(nullptr, 0);
             return it.build(true);
         },
         -6151},
        {"decimal bad digits",
         [&] {
             Item it = base_item();
             it.cols[2].values[2] = enc::dec_ext(dec_rec_bad, 3);
             return it.build(true);
         },
         -6151},
        {"plain decimal length 22",
         [] {
             Item it;
             it.rows = 1;
             xdec v = dec_of("1");
             // Forcing len to 22 in the plain form gives -6006 as well.
             v.len = 22;
             it.cols.push_back({NTYPE_DEC, 1, {}, {enc::dec_plain(v)}});
             return it.build(false);
         },
         -6006},
        {"microseconds past a second",
         [] {
             Item it;
             it.rows = 1;
             // 1,000,000 microseconds makes a full second and is refused with -6006.
             it.cols.push_back(
                 {NTYPE_DATE, 1, {}, {enc::date12(2000, 1, 1, 0, 0, 0, 1000000, 1000)}});
             return it.build(true);
         },
         -6006},
        {"garbage zlib",
         [] {
             Bytes b = base_item().build(true);
             Bytes g = {0, 1, 2, 3, 4, 5, 6, 7};
             // The first 15 bytes of a plain item are kept as header, followed by eight junk
             // bytes. Byte 6 gets the new size, byte 10 gets 200, and byte 14 gets 1, so the junk
             // is read as a compressed stream and its failure comes back as -2.
             Bytes out(b.begin(), b.begin() + 15);
             out.insert(out.end(), g.begin(), g.end());
             wv::store_le32(out.data() + 6, static_cast<uint32_t>(out.size()));
             wv::store_le32(out.data() + 10, 200);
             out[14] = 1;
             return out;
         },
         -2},
        {"short zlib",
         [] {
             Bytes b = base_item().build(true, true);
             // Dropping the last 4 bytes of a compressed item, with byte 6 updated, ends its
             // stream early and gives -2.
             b.resize(b.size() - 4);
             wv::store_le32(b.data() + 6, static_cast<uint32_t>(b.size()));
             return b;
         },
         -2},
        {"stream shorter than announced",
         [] {
             Bytes p = base_item().payload(true, 0);
             // Announcing 10 bytes more than the stream inflates to gives -6006; announcing one
             // byte less, in the next case, gives -2.
             return dtatest::compressed_item(3, 3, p, static_cast<int32_t>(p.size() + 10));
         },
         -6006},
        {"stream longer than announced",
         [] {
             Bytes p = base_item().payload(true, 0);
             return dtatest::compressed_item(3, 3, p, static_cast<int32_t>(p.size() - 1));
         },
         -2},
        {"2^31-1 announced by a tiny stream",
         [] {
             Bytes p = base_item().payload(true, 0);
             // Announcing INT32_MAX is refused with -6006, and with no request above the 1 MiB
             // bound checked below.
             return dtatest::compressed_item(3, 3, p, INT32_MAX);
         },
         -6006},
        {"huge capacity", [] { return base_item().build(true); }, -503, 0x7FFFFFFFu},
        {"type codes past the end",
         [] {
             Bytes b = base_item().build(true);
             // Setting the 16-bit field at byte 4 to 5000 makes the type codes run past the item's
             // end.
             wv::store_le16(b.data() + 4, 5000);
             return b;
         },
         -6006},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes item = c.make();
        Session s;
        Tracker t;
        int32_t code = 0;
        // The reader is held to the item's total length: an exact copy lets
        // the sanitizer see any read past it.
        uint32_t total = static_cast<uint32_t>(item.size());
        std::vector<uint8_t> exact(item.begin(), item.begin() + total);
        bdta3 *b = bdta3_unpack_low(s.get(), t.mo(), exact.data(), c.capacity, 1, &code);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(t.blocks(), 0u);
        // In every case no single request may exceed 1 MiB, whatever sizes the item or the
        // capacity claim; t.largest records the biggest one.
        EXPECT_LE(t.largest, 1u << 20);
    }
}

// Cut anywhere, an item is refused, never read past its end.
TEST_F(UnpackTest, EveryTruncationIsRefused)
{
    for (bool ext : {false, true}) {
        Bytes full = golden_item(ext).build(ext);
        // Tries every cut from the 15-byte header up to one byte short. Both length fields are
        // rewritten to the cut, so only the content is short.
        for (size_t cut = 15; cut < full.size(); cut++) {
            std::vector<uint8_t> item(full.begin(), full.begin() + static_cast<ptrdiff_t>(cut));
            set_total(item, static_cast<uint32_t>(cut));
            Tracker t;
            int32_t code = 0;
            EXPECT_EQ(bdta3_unpack_low(nullptr, t.mo(), item.data(), 0, ext, &code), nullptr)
                << cut;
            // Each cut must give -6006 and leave no block.
            EXPECT_EQ(code, -6006) << cut;
            EXPECT_EQ(t.blocks(), 0u) << cut;
        }
    }
}

} // namespace
} // namespace bdta3_unpack_test
