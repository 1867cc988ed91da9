// Writing packed items: the writers' bytes against the test-side item writer
// (a batch read from an item must pack back to the same bytes), row lists
// and selectors, the marker rule of the all-not-null word, ROWID answers,
// the bounds on random batches, and the refusals of buffers that are too
// small or runs over the row limit.
#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/ntype_code.h"
#include "wv/wvdt.h"
#include "wv/wvrd.h"
#include "wv_dta_host.h"

namespace bdta3_pack_test
{
namespace
{

using dtatest::Bytes;
using dtatest::Item;
using dtatest::ItemCol;
using dtatest::Session;
using dtatest::Tracker;
namespace enc = dtatest::enc;

// Parses the text with xdec_from_char; a parse failure is reported through EXPECT_EQ and does not
// stop the function. The plain form comes from enc::dec_plain. The extended form first writes the
// value's record with xdec_write_to_rec and then hands the first len record bytes to enc::dec_ext.
Bytes dec_value(const char *text, bool extended)
{
    xdec v;
    EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0);
    if (!extended)
        return enc::dec_plain(v);
    // XDEC_REC_MAX_LEN bytes hold any record xdec_write_to_rec can produce, and the writer sets
    // len to the bytes it used.
    uint8_t rec[XDEC_REC_MAX_LEN];
    uint16_t len = 0;
    EXPECT_EQ(xdec_write_to_rec(&v, rec, &len), 0);
    return enc::dec_ext(rec, len);
}

// The one interval value that both non-NULL INTERVAL_DT cells share, in either form.
const interval_dt kIvdt = {1, 2, 3, 4, 5, 0x1234};

// One column per type code that travels, three rows each, in the forms the
// reader keeps unchanged (blanks counted apart, markers of decimals zero).
Item canonical(bool ext, uint16_t rowid_code = NTYPE_ROWID)
{
    Item it;
    it.rows = 3;
    const std::string longer(70, 'L');
    // Word 0 means null bytes travel with the column. Flag 0 in row 1 marks that row NULL, so the
    // column carries only two values, one for each nonzero flag.
    it.cols.push_back({NTYPE_CHAR, 0, {1, 0, 1}, {enc::str("ab", 3), enc::str("z")}});
    // Word 1 with an empty flag list means no row is NULL, so all three rows carry a value. The
    // middle string is 70 bytes long.
    it.cols.push_back({NTYPE_VARCHAR, 1, {}, {enc::str("x"), enc::str(longer), enc::str("y")}});
    // A nonzero flag always carries a value here, so flags 8 and 1 give two strings and row 2
    // gives none.
    it.cols.push_back({NTYPE_CHAR_VAR, 0, {8, 1, 0}, {enc::str("m"), enc::str("n")}});
    for (uint16_t t :
         {NTYPE_BIT, NTYPE_TINYINT, NTYPE_SMALLINT, NTYPE_INT, NTYPE_BOOLEAN, NTYPE_NULL})
        it.cols.push_back({t, 0, {5, 6, 1}, {enc::i4(0), enc::i4(0), enc::i4(-42)}});
    // Row 0 holds the smallest 64-bit value, so the writer's sign handling is exercised at its
    // edge.
    it.cols.push_back({NTYPE_BIGINT, 0, {1, 0, 1}, {enc::i8(INT64_MIN), enc::i8(77)}});
    for (uint16_t t : {NTYPE_DEC, NTYPE_DEC4, NTYPE_DEC8})
        it.cols.push_back(
            {t, 0, {1, 0, 1}, {dec_value("-12.345", ext), dec_value("123456789.5", ext)}});
    // -0.0f and 3e38f check that the float cells are copied bit for bit, keeping the sign of zero
    // and values near the top of the range.
    it.cols.push_back({NTYPE_REAL, 1, {}, {enc::f4(1.5f), enc::f4(-0.0f), enc::f4(3e38f)}});
    it.cols.push_back({NTYPE_DOUBLE, 1, {}, {enc::f8(1.25), enc::f8(2.5), enc::f8(-1e300)}});
    for (uint16_t t : {NTYPE_BLOB, NTYPE_BINARY, NTYPE_VARBINARY, NTYPE_TEXT})
        it.cols.push_back({t, 0, {1, 0, 1}, {enc::str(std::string("a\0  ", 4)), enc::str(longer)}});
    for (uint16_t t : {NTYPE_DATE, NTYPE_TIME, NTYPE_DATETIME, NTYPE_TIME_TZ, NTYPE_DATETIME_TZ})
        it.cols.push_back({t,
                           0,
                           {1, 0, 1},
                           {enc::date12(2024, 2, 29, 23, 59, 58, 999999, t >= 22 ? -480 : 1000),
                            enc::date12(1, 1, 1, 0, 0, 0, 0, 1000)}});
    for (uint16_t t : {NTYPE_DATETIME2, NTYPE_DATETIME2_TZ}) {
        wvtime w;
        // The encoder's result is pushed as 13 raw bytes. Code 27 gets 60 as its last argument
        // instead of 1000. Only row 1 is non-NULL.
        wvtime_encode_without_check(&w, 1999, 12, 31, 1, 2, 3, 123456789, t == 27 ? 60 : 1000);
        it.cols.push_back({t, 0, {0, 1, 0}, {enc::raw(&w, 13)}});
    }
    it.cols.push_back(
        {NTYPE_INTERVAL_YM, 1, {}, {enc::ivym(1, 2, 9), enc::ivym(-3, -4, 9), enc::ivym(0, 0, 9)}});
    // The same interval in the form matching the item, used for rows 0 and 2.
    Bytes iv = ext ? enc::ivdt_ext(kIvdt) : enc::ivdt_plain(kIvdt);
    it.cols.push_back({NTYPE_INTERVAL_DT, 0, {1, 0, 1}, {iv, iv}});
    // The ROWID column is left out for any rowid_code other than NTYPE_ROWID. The default argument
    // keeps it in.
    if (rowid_code == NTYPE_ROWID)
        it.cols.push_back({NTYPE_ROWID,
                           1,
                           {},
                           {enc::rowid(1, 2, 0x123456789ABCull),
                            enc::rowid(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFFull),
                            enc::rowid(0xFFFF, 0xFFFFFFFF, 5)}});
    // Codes 4 and 30 carry flags but no value bytes. Code 4 has a NULL row 0 and code 30 uses the
    // all-not-null word, so both null layouts are covered.
    it.cols.push_back({4, 0, {0, 1, 1}, {}});
    it.cols.push_back({30, 1, {}, {}});
    it.cols.push_back(
        {NTYPE_BTR_POINTER, 1, {}, {enc::bt_p(7, 8), enc::bt_p(-1, 65535), enc::bt_p(0, 1)}});
    // Only row 0 is non-NULL, so the VERSION column carries a single cell.
    it.cols.push_back({NTYPE_VERSION, 0, {1, 0, 0}, {enc::mvcc(1, 2, 3, 4, 5)}});
    return it;
}

// A batch read by the landed reader; freed with its memory object's check.
struct Read {
    // The session and tracker are declared before b, so they are built first and outlive the
    // destructor body that frees b with them.
    Session s;
    Tracker t;
    bdta3 *b = nullptr;
    Read(const Bytes &item, bool ext)
    {
        int32_t code = 0;
        // Reads from offset 0 of the item, in the form given by ext. A failure leaves b null and
        // streams the reader's code into the test log.
        b = bdta3_unpack_low(s.get(), t.mo(), item.data(), 0, ext ? 1 : 0, &code);
        EXPECT_NE(b, nullptr) << code;
    }
    ~Read()
    {
        // Freeing through the same memory object lets the tracker's block count expose any
        // allocation the reader or the writers left behind.
        if (b != nullptr)
            bdta3_free2(s.get(), t.mo(), b);
        EXPECT_EQ(t.blocks(), 0u);
    }
};

Bytes inflate(const uint8_t *item)
{
    // The header holds the item's total length at byte 6 and the uncompressed payload length at
    // byte 10, both little-endian. The compressed stream runs from BDTA3_PACK_HEAD_LEN to the
    // total length.
    uint32_t total = wv::load_le32(item + 6), org = wv::load_le32(item + 10);
    Bytes out(org);
    uint32_t got = org;
    EXPECT_EQ(
        cpr_uncompress(out.data(), &got, item + BDTA3_PACK_HEAD_LEN, total - BDTA3_PACK_HEAD_LEN),
        0);
    // The decompressor must fill exactly the recorded original length, no more and no less.
    EXPECT_EQ(got, org);
    return out;
}

// The item is taken by value, so the caller's copy keeps its codes. Each column of either source
// code is retyped to the target code.
Item with_codes(Item it, uint16_t from1, uint16_t from2, uint16_t to)
{
    for (auto &c : it.cols)
        if (c.type == from1 || c.type == from2)
            c.type = to;
    return it;
}

// Slot 20's answer and slot 21's encoding for the test: the row number
// with the first part in the top bits.
int32_t g_rowid_answer = 1;
int32_t rowid_full(void *, void *, void *)
{
    // Ignores its three arguments. Only the global answer matters.
    return g_rowid_answer;
}
int32_t rowid_encode8(sess_ctx *, const void *cell, uint8_t *dst, uint32_t len)
{
    // The writer must ask for exactly 8 bytes per cell.
    EXPECT_EQ(len, 8u);
    wvrd rd;
    // Copying into a local wvrd avoids reading the cell in place at whatever alignment it has.
    memcpy(&rd, cell, sizeof rd);
    // Example: first part 3 and row 0x123456789ABC give 0x0003123456789ABC, stored little-endian.
    // RowidsTravelAsTheHostAnswers expects exactly this for its BIGINT cases.
    wv::store_le64(dst, static_cast<uint64_t>(rd.row) ^ (static_cast<uint64_t>(rd.first) << 48));
    return 0;
}
int32_t rowid_encode8_fails(sess_ctx *, const void *, uint8_t *, uint32_t)
{
    // Always returns -7. The test case "encoder fails" expects the writer to pass this code up
    // unchanged.
    return -7;
}

int32_t g_cast_varchar = 0, g_cast_digit = 0;
// Installed in SetUp. It answers the two cast-mode parameters from the globals that the marker
// test sets, and sends every other index to para_default.
int32_t para_reader(sess_ctx *ctx, int32_t index)
{
    if (index == wv::dl::PARA_CAST_VARCHAR_MODE)
        return g_cast_varchar;
    if (index == wv::dl::PARA_CAST_DIGIT_MODE)
        return g_cast_digit;
    return wv::dl::para_default(ctx, index);
}

class PackTest : public wvtest::DtaHostTest
{
  protected:
    void SetUp() override
    {
        DtaHostTest::SetUp();
        // zlib must be ready before any compressed pack in the tests below.
        dtatest::zlib_ready();
        // Resetting the globals here keeps values set by one test out of the next.
        g_rowid_answer = 1;
        g_cast_varchar = g_cast_digit = 0;
        wv::dl::para_set_reader(para_reader);
    }
    void TearDown() override
    {
        // The reader is removed before the host fixture tears down, so no later parameter read
        // reaches this test's globals.
        wv::dl::para_set_reader(nullptr);
        DtaHostTest::TearDown();
    }
};

// Packs with bdta3_package_with_space_low into a buffer of the bound.
Bytes pack_space(sess_ctx *ctx, rt_memobj *mo, const bdta3 *b, uint32_t first, uint32_t n,
                 const uint32_t *list, bool ext, bool z, int32_t *code)
{
    // The bound uses the same row range, list, form and rowid mode as the write. The 0xEE fill
    // shows which bytes the writer left untouched.
    uint32_t cap = bdta3_get_byte_len_low_ex(b, first, n, list, ext, g_rowid_answer);
    Bytes out(cap, 0xEE);
    uint32_t len = cap;
    // The writer returns the buffer pointer it was given, on success and on failure alike, and
    // reports its status only through code.
    EXPECT_EQ(bdta3_package_with_space_low(ctx, mo, b, first, n, out.data(), &len, z ? 1 : 0, list,
                                           ext, code),
              out.data());
    // On success the written length must fit in the bound and match the length the header
    // declares. The buffer is then trimmed to it. On failure the full bound-sized buffer is
    // returned.
    if (*code == 0) {
        EXPECT_LE(len, cap);
        EXPECT_EQ(bdta3_unpack_len(out.data()), len);
        out.resize(len);
    }
    return out;
}

// The writers give the test-side writer's bytes for a batch read from them,
// in both forms, compressed (inflated by zlib) or not; the packed items read
// back to the same cells.
TEST_F(PackTest, WritersGiveTheTestWritersBytes)
{
    // Both forms go through the same checks. Only the plain pass continues to the plain-only
    // writers below.
    for (bool ext : {false, true}) {
        SCOPED_TRACE(ext ? "extended" : "plain");
        Item it = canonical(ext);
        Bytes want = it.build(ext);
        Read r(want, ext);
        ASSERT_NE(r.b, nullptr);
        // Starting code at 1 makes the check on 0 prove that the writer set it.
        int32_t code = 1;
        // DEC codes 24 and 25 travel as 9 from these writers.
        Bytes want9 = with_codes(it, 24, 25, 9).build(ext);
        EXPECT_EQ(pack_space(r.s.get(), r.t.mo(), r.b, 0, 3, nullptr, ext, false, &code), want9);
        EXPECT_EQ(code, 0);
        Bytes z = pack_space(r.s.get(), r.t.mo(), r.b, 0, 3, nullptr, ext, true, &code);
        EXPECT_EQ(code, 0);
        // Byte 14 of a compressed item is 1. RefusalsAndFallbacks checks that it is 0 when the
        // item is stored uncompressed.
        EXPECT_EQ(z[14], 1);
        // The canonical item has 70-byte runs of one letter, so compression must shrink it.
        EXPECT_LT(z.size(), want9.size());
        // Compares against the payload of the retyped item, not the whole item, because inflate
        // returns only the bytes after the header.
        EXPECT_EQ(inflate(z.data()), with_codes(it, 24, 25, 9).payload(ext, 0));
        if (ext)
            continue;
        // The plain-only writers: codes unchanged for the buffer writer.
        for (int32_t mode : {0, 1}) {
            // The plain bound, without the extended and rowid-mode arguments.
            uint32_t cap = bdta3_get_byte_len_low(r.b, 0, 3, nullptr);
            Bytes out(cap);
            uint32_t len = cap;
            ASSERT_EQ(bdta3_package_with_buf_ex(r.s.get(), r.t.mo(), r.b, 0, 3, out.data(), &len,
                                                mode, nullptr),
                      0);
            out.resize(len);
            // Mode 0 must reproduce the original item bytes, with codes 24 and 25 kept. Mode 1
            // must inflate to the same payload.
            if (mode == 0)
                EXPECT_EQ(out, want);
            else
                EXPECT_EQ(inflate(out.data()), it.payload(false, 0));
        }
        for (int32_t compress : {0, 1}) {
            uint32_t len = 0;
            // Packs rows 0 to 3 into memory the tracker allocates. This writer retypes codes 24
            // and 25 to 9, unlike the buffer writer.
            uint8_t *p = bdta3_package(r.s.get(), r.t.mo(), r.b, &len, 0, 3, compress);
            ASSERT_NE(p, nullptr);
            Bytes got(p, p + len);
            if (compress == 0)
                EXPECT_EQ(got, want9);
            else
                EXPECT_EQ(inflate(got.data()), with_codes(it, 24, 25, 9).payload(false, 0));
            // Freed here, so the block count checked in Read's destructor comes back to zero.
            r.t.free(nullptr, &r.t, p);
        }
    }
}

// A batch of eight rows (INT with NULLs, VARCHAR) for row lists and selectors.
struct Eight {
    Session s;
    Tracker t;
    bdta3 *b = nullptr;
    // A reversed selector: logical row k reads physical row 7 - k.
    uint16_t sel[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    Eight()
    {
        Item it;
        it.rows = 8;
        Bytes flags;
        std::vector<Bytes> ints, strs;
        for (int32_t r = 0; r < 8; r++) {
            // Rows 1, 4 and 7 (r % 3 == 1) are NULL in the INT column. The other rows hold 100 +
            // r.
            flags.push_back(r % 3 == 1 ? 0 : 1);
            if (r % 3 != 1)
                ints.push_back(enc::i4(100 + r));
            // Row r holds 9·r copies of the letter 'a' + r. Row 0 is an empty string and row 7 is
            // 63 bytes long.
            strs.push_back(enc::str(std::string(static_cast<size_t>(r) * 9, 'a' + r)));
        }
        it.cols.push_back({NTYPE_INT, 0, flags, ints});
        it.cols.push_back({NTYPE_VARCHAR, 1, {}, strs});
        // Built and read in the extended form. The tests then pack the batch in either form.
        Bytes item = it.build(true);
        int32_t code = 0;
        b = bdta3_unpack_low(s.get(), t.mo(), item.data(), 0, 1, &code);
        EXPECT_NE(b, nullptr);
    }
    ~Eight()
    {
        // The tests point row_sel at this object's own sel array. The pointers are cleared before
        // the batch is freed, so it holds nothing that points into sel.
        for (uint16_t c = 0; c < b->n_cols; c++)
            b->cols[c].row_sel = nullptr;
        bdta3_free2(s.get(), t.mo(), b);
        // Any block the writers or the reader left allocated shows up here.
        EXPECT_EQ(t.blocks(), 0u);
    }
    // The item the rows should make, physical rows given.
    static Bytes expect(const std::vector<uint32_t> &rows, bool ext)
    {
        Item it;
        it.rows = static_cast<int32_t>(rows.size());
        Bytes flags;
        std::vector<Bytes> ints, strs;
        // Uses the same rules as the constructor, applied to physical row numbers, so a list or
        // selector mapping only decides which rows appear and in what order.
        for (uint32_t r : rows) {
            flags.push_back(r % 3 == 1 ? 0 : 1);
            if (r % 3 != 1)
                ints.push_back(enc::i4(100 + static_cast<int32_t>(r)));
            strs.push_back(enc::str(std::string(static_cast<size_t>(r) * 9, 'a' + r)));
        }
        it.cols.push_back({NTYPE_INT, 0, flags, ints});
        it.cols.push_back({NTYPE_VARCHAR, 1, {}, strs});
        return it.build(ext);
    }
};

TEST_F(PackTest, RowListsAndSelectorsPickTheRows)
{
    // The list's leading 9 lies past the 8 rows. It is reached only by the second case, and there
    // first = 1 skips it.
    const uint32_t list[] = {9, 5, 3, 0};
    struct Case {
        const char *name;
        const uint32_t *list;
        uint32_t first, n;
        bool selector;
        std::vector<uint32_t> rows;
    } cases[] = {
        {"list {5, 3}", list + 1, 0, 2, false, {5, 3}},
        {"list from its second entry", list, 1, 3, false, {5, 3, 0}},
        {"list then selector", list + 1, 0, 2, true, {2, 4}},
        {"run", nullptr, 2, 4, false, {2, 3, 4, 5}},
        {"run through the selector", nullptr, 1, 3, true, {6, 5, 4}},
    };
    for (const Case &c : cases) {
        for (bool ext : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (ext ? " extended" : " plain"));
            // A fresh batch for each case and form, so neither selectors nor earlier packs carry
            // over.
            Eight e;
            for (uint16_t col = 0; col < 2; col++)
                e.b->cols[col].row_sel = c.selector ? e.sel : nullptr;
            int32_t code = 1;
            Bytes got =
                pack_space(e.s.get(), e.t.mo(), e.b, c.first, c.n, c.list, ext, false, &code);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(got, Eight::expect(c.rows, ext));
            // And read back by the landed reader.
            Read back(got, ext);
            ASSERT_NE(back.b, nullptr);
            // The item read back must hold exactly n rows, whatever the list or selector picked.
            EXPECT_EQ(back.b->n_rows, c.n);
        }
    }
}

// Markers 5 and 6 in a column that says no row is NULL travel in null bytes
// only when both cast modes are 1, and only when a row of the item (through
// the list) holds one; every value is written either way.
TEST_F(PackTest, MarkerRuleOfTheAllNotNullWord)
{
    struct Case {
        int32_t varchar_mode, digit_mode;
        uint16_t type;
        std::vector<uint32_t> list;
        bool keep;
        // word is the expected all-not-null word. 0 means null bytes, and the markers, travel. 1
        // means no null bytes are written.
        int32_t word;
    } cases[] = {
        {1, 1, NTYPE_INT, {}, false, 0},     {1, 1, NTYPE_BIGINT, {}, false, 0},
        {1, 0, NTYPE_INT, {}, false, 1},     {0, 1, NTYPE_INT, {}, false, 1},
        {1, 1, NTYPE_DOUBLE, {}, false, 1},  {1, 1, NTYPE_INT, {}, true, 1},
        {1, 1, NTYPE_INT, {0, 3}, false, 1}, {1, 1, NTYPE_INT, {3, 2}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.varchar_mode << c.digit_mode << " type " << c.type
                                        << " list " << c.list.size() << " keep " << c.keep);
        g_cast_varchar = c.varchar_mode;
        g_cast_digit = c.digit_mode;
        Item it;
        it.rows = 4;
        // INT cells are 4 bytes and BIGINT cells 8. DOUBLE replaces the values on the next lines.
        auto v = [&](int32_t x) { return c.type == NTYPE_INT ? enc::i4(x) : enc::i8(x); };
        std::vector<Bytes> vals = {v(1), v(2), v(0), v(4)};
        if (c.type == NTYPE_DOUBLE)
            vals = {enc::f8(1), enc::f8(2), enc::f8(0), enc::f8(4)};
        // Row 2 carries marker 6 with a zero value. Every row is non-NULL, so all four values
        // travel.
        it.cols.push_back({c.type, 0, {1, 1, 6, 1}, vals});
        Read r(it.build(false), false);
        ASSERT_NE(r.b, nullptr);
        // The column now claims no NULL row while row 2 still holds marker 6, which is the case
        // the rule decides.
        r.b->cols[0].all_not_null = 1; // the flag still says no row is NULL
        const uint32_t *list = c.list.empty() ? nullptr : c.list.data();
        uint32_t n = c.list.empty() ? 4 : static_cast<uint32_t>(c.list.size());
        int32_t code = 1;
        // c.keep is passed as the form flag, so keep true means an extended pack.
        Bytes got = pack_space(r.s.get(), r.t.mo(), r.b, 0, n, list, c.keep, false, &code);
        ASSERT_EQ(code, 0);
        Item want;
        want.rows = static_cast<int32_t>(n);
        Bytes flags;
        std::vector<Bytes> vs;
        for (uint32_t k = 0; k < n; k++) {
            uint32_t row = list != nullptr ? list[k] : k;
            // The expected flags are copied from the column the reader produced, so the check
            // covers what the writer does with them, not how the reader stored them.
            flags.push_back(r.b->cols[0].data->null_flags[row]);
            vs.push_back(vals[row]);
        }
        want.cols.push_back({c.type, c.word, flags, vs});
        EXPECT_EQ(got, want.build(c.keep));
        // The word function takes a start and a count, not a list, so it is checked only for the
        // full run of rows 0 to 3.
        if (list == nullptr) {
            EXPECT_EQ(
                bdta3_pack_coldata_get_is_all_not_null(r.s.get(), &r.b->cols[0], 0, 4, c.keep),
                static_cast<uint32_t>(c.word));
        }
    }
}

TEST_F(PackTest, RowidsTravelAsTheHostAnswers)
{
    Item it;
    it.rows = 2;
    // Two cells with different first parts, so the BIGINT form's top bits differ between rows.
    it.cols.push_back(
        {NTYPE_ROWID, 1, {}, {enc::rowid(3, 2, 0x123456789ABCull), enc::rowid(1, 9, 5)}});
    struct Case {
        const char *name;
        bool ext;
        bool slot20;
        int32_t answer;
        bool slot21;
        bool fails;
        uint16_t code;
        int32_t result;
    } cases[] = {
        {"plain asks nobody", false, true, 0, true, false, NTYPE_ROWID, 0},
        {"answer 1", true, true, 1, true, false, NTYPE_ROWID, 0},
        {"answer 0", true, true, 0, true, false, NTYPE_BIGINT, 0},
        {"empty slot 20: the full form", true, false, 0, false, false, NTYPE_ROWID, 0},
        {"answer 0 without an encoder", true, true, 0, false, false, NTYPE_BIGINT, -543},
        {"encoder fails", true, true, 0, true, true, NTYPE_BIGINT, -7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        global_dta_hook.rowid_full = c.slot20 ? rowid_full : nullptr;
        global_dta_hook.rowid_encode8 =
            c.slot21 ? (c.fails ? rowid_encode8_fails : rowid_encode8) : nullptr;
        g_rowid_answer = c.answer;
        Read r(it.build(false), false);
        ASSERT_NE(r.b, nullptr);
        int32_t code = 1;
        // Only an extended pack with a slot-20 hook takes its mode from the answer. Every other
        // case is sized as mode 1.
        int32_t mode = c.ext && c.slot20 ? c.answer : 1;
        uint32_t cap = bdta3_get_byte_len_low_ex(r.b, 0, 2, nullptr, c.ext, mode);
        // Example: a plain pack in mode 1 gives 15 + 2 + 0 + 4 + 2 + 2·12 = 47, and an extended
        // pack answering 0 gives 15 + 2 + 4 + 4 + 2 + 2·8 = 43.
        EXPECT_EQ(cap, 15u + 2 + 4 * c.ext + 4 + 2 + 2 * (mode == 1 ? 12u : 8u));
        Bytes out(cap);
        uint32_t len = cap;
        bdta3_package_with_space_low(r.s.get(), r.t.mo(), r.b, 0, 2, out.data(), &len, 0, nullptr,
                                     c.ext, &code);
        EXPECT_EQ(code, c.result);
        if (c.result < 0) {
            // A failing code is recorded under both the column writer's name and the outer
            // function's name.
            EXPECT_TRUE(r.s.has(c.result, "bdta3_pack_coldata"));
            EXPECT_TRUE(r.s.has(c.result, "bdta3_package_with_space_low"));
            continue;
        }
        // The first column's type code sits at byte 15, just after the header, as a little-endian
        // 16-bit word.
        EXPECT_EQ(wv::load_le16(out.data() + 15), c.code);
        Item want = it;
        want.cols[0].type = c.code;
        // The expected BIGINT cells follow rowid_encode8: the row XOR the first part shifted left
        // by 48.
        if (c.code == NTYPE_BIGINT)
            want.cols[0].values = {enc::i8(0x123456789ABCll ^ (3ll << 48)),
                                   enc::i8(5 ^ (1ll << 48))};
        out.resize(len);
        EXPECT_EQ(out, want.build(c.ext));
    }
}

// Buffers that cannot hold the item and runs over the row limit are refused
// with -838 and not a byte written; an item that does not shrink is written
// uncompressed.
TEST_F(PackTest, RefusalsAndFallbacks)
{
    Eight e;
    // The exact byte count of the full 8-row plain item.
    uint32_t exact = static_cast<uint32_t>(Eight::expect({0, 1, 2, 3, 4, 5, 6, 7}, false).size());
    struct Case {
        const char *name;
        uint32_t n;
        uint32_t cap;
        int32_t mode;
        int32_t result;
    } cases[] = {
        {"exact", 8, exact, 0, 0},
        {"one byte short", 8, exact - 1, 0, -838},
        {"short, compressed", 8, exact - 1, 1, -838},
        {"no room for the header", 0, 14, 0, -838},
        {"over the row limit", 10001, UINT32_MAX, 0, -838},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The real buffer is capped at 1 MiB. The length passed in still declares the case's
        // capacity.
        Bytes out(std::min<uint32_t>(c.cap, 1u << 20), 0xEE);
        uint32_t len = c.cap;
        // Cleared so that the has check below sees only this call's code.
        e.s.clear();
        int32_t rc = bdta3_package_with_buf_ex(e.s.get(), e.t.mo(), e.b, 0, c.n, out.data(), &len,
                                               c.mode, nullptr);
        EXPECT_EQ(rc, c.result);
        if (rc < 0) {
            // A refusal leaves the length as passed and every byte still 0xEE.
            EXPECT_EQ(len, c.cap);
            EXPECT_EQ(out, Bytes(out.size(), 0xEE));
            EXPECT_TRUE(e.s.has(-838, "bdta3_package_with_buf_ex"));
        }
        int32_t code = 1;
        len = c.cap;
        // The same case through the space writer in the plain form must end with the same code.
        bdta3_package_with_space_low(e.s.get(), e.t.mo(), e.b, 0, c.n, out.data(), &len, c.mode,
                                     nullptr, 0, &code);
        EXPECT_EQ(code, c.result);
    }
    uint32_t len = 0;
    // Over the row limit, the allocating writer returns nullptr.
    EXPECT_EQ(bdta3_package(e.s.get(), e.t.mo(), e.b, &len, 0, 10001, 0), nullptr);
    EXPECT_EQ(bdta3_package(e.s.get(), e.t.mo(), e.b, &len, 0, 10000, 0), nullptr); // past capacity
    // A list entry past the capacity is refused, not read.
    const uint32_t bad[] = {2, 8};
    uint32_t l2 = 4096;
    Bytes out(l2);
    EXPECT_EQ(bdta3_package_with_buf_ex(e.s.get(), e.t.mo(), e.b, 0, 2, out.data(), &l2, 0, bad),
              -838);

    // Random bytes do not shrink: written as they are, flags 0.
    Item it;
    it.rows = 1;
    // Fixed seed. 4000 pseudo-random bytes do not compress below their own size.
    std::mt19937 rng(5);
    std::string noise(4000, '\0');
    for (char &ch : noise)
        ch = static_cast<char>(rng());
    it.cols.push_back({NTYPE_VARBINARY, 1, {}, {enc::str(noise)}});
    Bytes want = it.build(false);
    Read r(want, false);
    ASSERT_NE(r.b, nullptr);
    Bytes o(want.size());
    // The buffer holds exactly the uncompressed item, so the compressed attempt can only fall
    // back.
    uint32_t olen = static_cast<uint32_t>(o.size());
    ASSERT_EQ(
        bdta3_package_with_buf_ex(r.s.get(), r.t.mo(), r.b, 0, 1, o.data(), &olen, 1, nullptr), 0);
    // The fallback must reproduce the plain item byte for byte, with byte 14 at 0.
    EXPECT_EQ(o, want);
    EXPECT_EQ(o[14], 0);
    // The allocating writer keeps a header's room to spare: the stream
    // that grew a little still fits there, and reads back.
    uint8_t *p = bdta3_package(r.s.get(), r.t.mo(), r.b, &len, 0, 1, 1);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p[14], 1);
    EXPECT_EQ(inflate(p), it.payload(false, 0));
    r.t.free(nullptr, &r.t, p);
}

TEST_F(PackTest, EmptyRunsAndTheirBounds)
{
    Eight e;
    e.b->cols[1].all_not_null = 1;
    uint32_t len = 0;
    uint8_t *p = bdta3_package(e.s.get(), e.t.mo(), e.b, &len, 3, 0, 0);
    ASSERT_NE(p, nullptr);
    // 15 header bytes plus 6 per column, for 27 bytes in all when no row is packed.
    EXPECT_EQ(len, 15u + 6 * 2);
    Item want;
    // The empty expected columns keep each word: INT with null bytes (word 0) and VARCHAR without
    // (word 1).
    want.cols.push_back({NTYPE_INT, 0, {}, {}});
    want.cols.push_back({NTYPE_VARCHAR, 1, {}, {}});
    EXPECT_EQ(Bytes(p, p + len), want.build(false));
    e.t.free(nullptr, &e.t, p);
    EXPECT_EQ(bdta3_get_byte_len_low(e.b, 3, 0, nullptr), 15u + 6 * 2);
    // The extended bound allows 10 bytes per column instead of 6, giving 35.
    EXPECT_EQ(bdta3_get_byte_len_low_ex(e.b, 3, 0, nullptr, 1, 1), 15u + 10 * 2);
    // For zero rows the site bound is 0 and the length it reports is set to 0.
    EXPECT_EQ(bdta3_get_byte_len_with_site(e.b, 3, 0, &len), 0u);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(bdta3_get_byte_len(nullptr), 0u);
    EXPECT_EQ(bdta3_get_byte_len(e.b), bdta3_get_byte_len_low(e.b, 0, 8, nullptr));
    // Rows 0 to 7 hold only flags 0 and 1, so no min/max is reported.
    EXPECT_EQ(bdta3_col_has_minmax(&e.b->cols[0], 0, 8), 0);
    e.b->cols[0].data->null_flags[6] = 5;
    // The third argument is a count: rows 0 to 5 leave out row 6, whose flag is now 5, and rows 0
    // to 6 include it.
    EXPECT_EQ(bdta3_col_has_minmax(&e.b->cols[0], 0, 6), 0);
    EXPECT_EQ(bdta3_col_has_minmax(&e.b->cols[0], 0, 7), 1);
}

// Every bound is at least what each writer writes, on random batches of
// every type code with random NULLs, lists and selectors.
TEST_F(PackTest, BoundsCoverRandomBatches)
{
    // Both hooks are installed so ROWID columns can take either answer in any round.
    global_dta_hook.rowid_full = rowid_full;
    global_dta_hook.rowid_encode8 = rowid_encode8;
    std::mt19937 rng(11);
    Item base = canonical(true);
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        // The answer chosen for this round sets both the bound's mode and the writer's choice of
        // ROWID form.
        g_rowid_answer = static_cast<int32_t>(rng() % 2);
        Item it;
        it.rows = 1 + static_cast<int32_t>(rng() % 40);
        for (const ItemCol &c : base.cols) {
            // Each column randomly uses null bytes (word 0) or the all-not-null word (word 1).
            ItemCol col{c.type, static_cast<int32_t>(rng() % 2), {}, {}};
            for (int32_t r = 0; r < it.rows; r++) {
                // Word 1 forces flag 1. Otherwise the flag is 0, 1 or 2, and a nonzero flag takes
                // a value drawn from canonical's cells for that code.
                uint8_t f = col.word != 0 ? 1 : static_cast<uint8_t>(rng() % 3);
                col.flags.push_back(f);
                if ((f != 0 || col.word != 0) && !c.values.empty())
                    col.values.push_back(c.values[rng() % c.values.size()]);
            }
            // Codes 4 and 30 are kept with flags only, since they carry no values.
            if (c.values.empty() && c.type != 4 && c.type != 30)
                continue;
            if (c.values.empty())
                col.values.clear();
            it.cols.push_back(col);
        }
        Read r(it.build(true), true);
        ASSERT_NE(r.b, nullptr);
        auto rows = static_cast<uint32_t>(it.rows);
        std::vector<uint32_t> list(rows);
        for (uint32_t &x : list)
            x = rng() % rows;
        // n runs from 1 to the row count. With a list, only its first n entries are used.
        uint32_t n = 1 + rng() % rows;
        for (const uint32_t *l :
             {static_cast<const uint32_t *>(nullptr), static_cast<const uint32_t *>(list.data())}) {
            for (bool ext : {false, true}) {
                // The bound for this list, form and answer must hold everything the space writer
                // writes, and the bytes it wrote must read back.
                uint32_t bound = bdta3_get_byte_len_low_ex(r.b, 0, n, l, ext, g_rowid_answer);
                Bytes out(bound);
                uint32_t len = bound;
                int32_t code = 1;
                bdta3_package_with_space_low(r.s.get(), r.t.mo(), r.b, 0, n, out.data(), &len, 0, l,
                                             ext, &code);
                ASSERT_EQ(code, 0);
                EXPECT_LE(len, bound);
                Read back(Bytes(out.begin(), out.begin() + len), ext);
                EXPECT_NE(back.b, nullptr);
            }
            // The site bound is used for the buffer writer. Its output must fit both this bound
            // and the plain low bound.
            uint32_t site = bdta3_get_byte_len_with_site_ex(r.b, 0, n, l);
            uint32_t len = site;
            Bytes out(site);
            EXPECT_EQ(
                bdta3_package_with_buf_ex(r.s.get(), r.t.mo(), r.b, 0, n, out.data(), &len, 0, l),
                0);
            EXPECT_LE(len, site);
            EXPECT_LE(len, bdta3_get_byte_len_low(r.b, 0, n, l));
        }
    }
}

TEST_F(PackTest, WorkBufferThatCannotBeHad)
{
    Eight e;
    Bytes want = Eight::expect({0, 1, 2, 3, 4, 5, 6, 7}, false);
    Bytes out(want.size() + 100, 0xEE);
    uint32_t len = static_cast<uint32_t>(out.size());
    // Makes the next allocation through the tracker fail. The compressed buffer writer then
    // returns -503 and writes nothing, not even the first header byte.
    e.t.fail_at = e.t.allocs + 1;
    EXPECT_EQ(
        bdta3_package_with_buf_ex(e.s.get(), e.t.mo(), e.b, 0, 8, out.data(), &len, 1, nullptr),
        -503);
    EXPECT_EQ(out[0], 0xEE);
    int32_t code = 1;
    // Under the same armed failure, the space writer still succeeds and gives the uncompressed
    // item.
    bdta3_package_with_space_low(e.s.get(), e.t.mo(), e.b, 0, 8, out.data(), &len, 1, nullptr, 0,
                                 &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + len), want);
    // With the failure still armed, the allocating writer returns nullptr.
    EXPECT_EQ(bdta3_package(e.s.get(), e.t.mo(), e.b, &len, 0, 8, 0), nullptr);
    // Disarmed before Eight's destructor frees the batch.
    e.t.fail_at = 0;
}

// Runs of 4- and 8-byte values and of dates, every length up to past the
// vector steps and a long one, under several null patterns (and none): the
// packed item equals the test-side writer's. "" when all agree.
std::string check_null_runs()
{
    std::mt19937 rng(17);
    // Types with 4- and 8-byte cells, and two date codes built from enc::date12 cells.
    for (uint16_t type : {NTYPE_INT, NTYPE_BIGINT, NTYPE_DOUBLE, NTYPE_DATE, NTYPE_DATETIME_TZ}) {
        for (int pattern = 0; pattern < 6; pattern++) {
            // Lengths sit on both sides of 32 and 64, with a long run of 1000 rows.
            for (uint32_t n : {1u, 7u, 31u, 32u, 33u, 63u, 64u, 65u, 97u, 130u, 200u, 1000u}) {
                Item it;
                it.rows = static_cast<int32_t>(n);
                // Pattern 5: no null bytes at all.
                ItemCol col{type, pattern == 5 ? 1 : 0, {}, {}};
                for (uint32_t r = 0; r < n; r++) {
                    // Pattern 0 makes about one row in four NULL, pattern 1 the odd rows, pattern
                    // 2 the last five rows, and pattern 3 every row except each ninth. Patterns 4
                    // and 5 have no NULL row.
                    bool null = pattern == 0   ? rng() % 4 == 0
                                : pattern == 1 ? r % 2 == 1
                                : pattern == 2 ? r + 5 >= n // trailing NULL rows
                                : pattern == 3 ? r % 9 != 0
                                               : false;
                    // A non-NULL row gets flag 2 about one time in seven and flag 1 otherwise, so
                    // flags other than 1 also reach the fast paths.
                    col.flags.push_back(null ? 0 : (rng() % 7 == 0 ? 2 : 1));
                    if (null)
                        continue;
                    // A 64-bit draw from two 32-bit outputs. Each field below is reduced from it
                    // into its valid range.
                    uint64_t v = (static_cast<uint64_t>(rng()) << 32) | rng();
                    if (type == NTYPE_DATE || type == NTYPE_DATETIME_TZ)
                        col.values.push_back(enc::date12(
                            static_cast<int16_t>(1900 + v % 200), static_cast<uint8_t>(1 + v % 12),
                            static_cast<uint8_t>(1 + v % 28), static_cast<uint8_t>(v % 24),
                            static_cast<uint8_t>(v % 60), static_cast<uint8_t>(v % 59),
                            static_cast<uint32_t>((v >> 20) % 1000000),
                            type == NTYPE_DATE ? 1000 : -300));
                    else
                        col.values.push_back(type == NTYPE_INT ? enc::i4(static_cast<int32_t>(v))
                                                               : enc::i8(static_cast<int64_t>(v)));
                }
                it.cols.push_back(col);
                Bytes want = it.build(false);
                Session s;
                Tracker t;
                int32_t code = 0;
                // Read in the plain form, the form the item was built in.
                bdta3 *b = bdta3_unpack_low(s.get(), t.mo(), want.data(), 0, 0, &code);
                if (b == nullptr)
                    return "unreadable item";
                uint32_t cap = bdta3_get_byte_len_low(b, 0, n, nullptr);
                // 64 guard bytes past the bound, while the writer is told only the bound, so any
                // overrun shows up as a changed 0xEE.
                Bytes got(cap + 64, 0xEE);
                uint32_t len = cap;
                int32_t rc = bdta3_package_with_buf_ex(s.get(), t.mo(), b, 0, n, got.data(), &len,
                                                       0, nullptr);
                // Freed before any result is returned, so no early return leaves the batch
                // allocated.
                bdta3_free2(s.get(), t.mo(), b);
                if (rc != 0)
                    return "pack failed";
                // Nothing past the item.
                if (got[len] != 0xEE || got[cap + 63] != 0xEE)
                    return "bytes written past the item";
                got.resize(len);
                if (got != want)
                    return "type " + std::to_string(type) + " pattern " + std::to_string(pattern) +
                           " rows " + std::to_string(n) + ": bytes differ";
            }
        }
    }
    return "";
}

// The per-type members by their exported names: each writer gives, for a
// column read from the test-side writer's item, exactly that column's value
// bytes; each reader takes those bytes into a fresh column that then writes
// the same bytes again. A buffer one byte short, or a slot of another
// storage class, is refused with nothing written or read.
using UnpackFn = int32_t (*)(sess_ctx *, rt_memobj *, bdta3_col *, uint32_t, uint32_t,
                             const uint8_t *, uint32_t, uint32_t *);
using PackFn = int32_t (*)(uint8_t *, uint32_t, uint32_t *, const bdta3_col *, const uint32_t *,
                           uint32_t, uint32_t);

struct Member {
    // The reader's exported name, which the test later looks up in the session's recorded errors.
    const char *reader;
    std::function<int32_t(sess_ctx *, rt_memobj *, bdta3_col *, const Bytes &, uint32_t *)> read;
    std::function<int32_t(sess_ctx *, uint8_t *, uint32_t, uint32_t *, const bdta3_col *)> write;
};

Member plain_member(const char *name, UnpackFn rd, PackFn wr)
{
    // Binds the member to rows 0 to 3 with no list. The reader takes the whole byte vector and
    // advances off.
    return {name,
            [rd](sess_ctx *s, rt_memobj *mo, bdta3_col *slot, const Bytes &p, uint32_t *off) {
                return rd(s, mo, slot, 0, 3, p.data(), static_cast<uint32_t>(p.size()), off);
            },
            [wr](sess_ctx *, uint8_t *buf, uint32_t size, uint32_t *off, const bdta3_col *slot) {
                return wr(buf, size, off, slot, nullptr, 0, 3);
            }};
}

Member member_of(uint16_t t, bool ext)
{
    switch (t) {
    case 0:
    case 1:
    case 2:
    case 12:
    case 17:
    case 18:
    case 19: {
        // Codes 12 and 17 to 19 use the binary reader. The writer's last argument is 0 for these
        // and 1 for codes 0 to 2.
        bool bin = t >= 12;
        UnpackFn rd = bin ? bdta3_unpack_col_bin : bdta3_unpack_col_str;
        return {
            bin ? "bdta3_unpack_col_bin" : "bdta3_unpack_col_str",
            [rd](sess_ctx *s, rt_memobj *mo, bdta3_col *slot, const Bytes &p, uint32_t *off) {
                return rd(s, mo, slot, 0, 3, p.data(), static_cast<uint32_t>(p.size()), off);
            },
            [bin](sess_ctx *, uint8_t *buf, uint32_t size, uint32_t *off, const bdta3_col *slot) {
                return bdat3_pack_coldata_str(buf, size, off, slot, nullptr, 0, 3, bin ? 0 : 1);
            }};
    }
    case 8:
        return plain_member("bdta3_unpack_col_int64", bdta3_unpack_col_int64,
                            bdat3_pack_coldata_int64);
    // Codes 9, 24 and 25 share one member, plain or extended according to the form.
    case 9:
    case 24:
    case 25:
        return ext ? plain_member("bdta3_unpack_col_xdec_ex", bdta3_unpack_col_xdec_ex,
                                  bdat3_pack_coldata_xdec_ex)
                   : plain_member("bdta3_unpack_col_xdec", bdta3_unpack_col_xdec,
                                  bdat3_pack_coldata_xdec);
    case 10:
        return plain_member("bdta3_unpack_col_float", bdta3_unpack_col_float,
                            bdat3_pack_coldata_float);
    case 11:
        return plain_member("bdta3_unpack_col_double", bdta3_unpack_col_double,
                            bdat3_pack_coldata_double);
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27: {
        // is13 is 1 only for codes 26 and 27 and is passed to both the date reader and the time
        // writer.
        int32_t is13 = t >= 26 ? 1 : 0;
        return {
            "bdta3_unpack_col_date",
            [is13](sess_ctx *s, rt_memobj *mo, bdta3_col *slot, const Bytes &p, uint32_t *off) {
                return bdta3_unpack_col_date(s, mo, slot, 0, 3, p.data(),
                                             static_cast<uint32_t>(p.size()), off, is13);
            },
            [is13](sess_ctx *, uint8_t *buf, uint32_t size, uint32_t *off, const bdta3_col *slot) {
                return bdat3_pack_coldata_time(buf, size, off, slot, nullptr, 0, 3, is13);
            }};
    }
    case 20:
        return plain_member("bdta3_unpack_col_ivym", bdta3_unpack_col_ivym,
                            bdat3_pack_coldata_ivym);
    case 21:
        return ext ? plain_member("bdta3_unpack_col_ivdt_ex", bdta3_unpack_col_ivdt_ex,
                                  bdat3_pack_coldata_ivdt_ex)
                   : plain_member("bdta3_unpack_col_ivdt", bdta3_unpack_col_ivdt,
                                  bdat3_pack_coldata_ivdt);
    case 28:
        return {
            "bdta3_unpack_col_rowid",
            [](sess_ctx *s, rt_memobj *mo, bdta3_col *slot, const Bytes &p, uint32_t *off) {
                return bdta3_unpack_col_rowid(s, mo, slot, 0, 3, p.data(),
                                              static_cast<uint32_t>(p.size()), off);
            },
            [ext](sess_ctx *s, uint8_t *buf, uint32_t size, uint32_t *off, const bdta3_col *slot) {
                return bdat3_pack_coldata_rowid(s, buf, size, off, slot, nullptr, 0, 3,
                                                ext ? 1 : 0);
            }};
    case 52:
        return plain_member("bdta3_unpack_col_ptr", bdta3_unpack_col_ptr, bdat3_pack_coldata_ptr);
    case 53:
        return plain_member("bdta3_unpack_col_mvcc", bdta3_unpack_col_mvcc,
                            bdat3_pack_coldata_mvcc);
    // Every code not listed falls here, including the 4-byte group built by canonical.
    default:
        return plain_member("bdta3_unpack_col_int", bdta3_unpack_col_int, bdat3_pack_coldata_int);
    }
}

TEST_F(PackTest, PerTypeMembersByExportedName)
{
    for (bool ext : {false, true}) {
        Item it = canonical(ext);
        Read r(it.build(ext), ext);
        ASSERT_NE(r.b, nullptr);
        for (size_t c = 0; c < it.cols.size(); c++) {
            const ItemCol &ic = it.cols[c];
            // Codes 4 and 30 carry no values, so member_of has nothing to test for them.
            if (ic.type == 4 || ic.type == 30)
                continue; // codes that carry no values have no member
            SCOPED_TRACE(std::string(ext ? "extended" : "plain") + " code " +
                         std::to_string(ic.type));
            Member m = member_of(ic.type, ext);
            Bytes want;
            // The expected bytes are the column's cells in order, with nothing between them.
            for (const Bytes &v : ic.values)
                want.insert(want.end(), v.begin(), v.end());
            const bdta3_col *src = &r.b->cols[c];

            Bytes out(want.size() + 4, 0xEE);
            // Starting at offset 2 checks that the writer begins at off and advances it by exactly
            // the bytes written.
            uint32_t off = 2;
            ASSERT_EQ(m.write(r.s.get(), out.data(), static_cast<uint32_t>(out.size()), &off, src),
                      0);
            EXPECT_EQ(off, 2 + want.size());
            EXPECT_EQ(Bytes(out.begin() + 2, out.begin() + off), want);
            if (!want.empty()) {
                // One byte too small: the writer must return -838, leave off at 0 and leave every
                // byte at 0xEE.
                Bytes shorter(want.size() - 1, 0xEE);
                off = 0;
                EXPECT_EQ(m.write(r.s.get(), shorter.data(), static_cast<uint32_t>(shorter.size()),
                                  &off, src),
                          -838);
                EXPECT_EQ(off, 0u);
                EXPECT_EQ(shorter, Bytes(want.size() - 1, 0xEE));
            }

            // Into a fresh column with the item's null part.
            Tracker t;
            bdta3 *nb = bdta3_create(r.s.get(), t.mo(), 1, &ic.type);
            ASSERT_NE(nb, nullptr);
            // A fresh column with room for 3 rows. Its null flags are copied from the item, or set
            // to 1 when the item uses the all-not-null word.
            ASSERT_EQ(bdta3_col_data_create_low(r.s.get(), t.mo(), &nb->cols[0], ic.type, 3), 0);
            nb->cols[0].all_not_null = ic.word != 0 ? 1 : 0;
            for (uint32_t row = 0; row < 3; row++)
                nb->cols[0].data->null_flags[row] = ic.word != 0 ? 1 : ic.flags[row];
            nb->n_rows = 3;
            if (!want.empty()) {
                Bytes cut(want.begin(), want.end() - 1);
                off = 0;
                // A cut payload is refused with -6006, recorded under the reader's name, with off
                // unchanged.
                EXPECT_EQ(m.read(r.s.get(), t.mo(), &nb->cols[0], cut, &off), -6006);
                EXPECT_TRUE(r.s.has(-6006, m.reader));
                EXPECT_EQ(off, 0u);
                // The flags are restored before the full read, so that read starts from the same
                // state whatever the failed attempt did.
                for (uint32_t row = 0; row < 3; row++)
                    nb->cols[0].data->null_flags[row] = ic.word != 0 ? 1 : ic.flags[row];
            }
            // Three 0x55 bytes ahead of the values check that the reader starts at off and ends
            // exactly at the payload's end.
            Bytes payload(3, 0x55);
            payload.insert(payload.end(), want.begin(), want.end());
            off = 3;
            ASSERT_EQ(m.read(r.s.get(), t.mo(), &nb->cols[0], payload, &off), 0);
            EXPECT_EQ(off, payload.size());
            Bytes again(want.size());
            off = 0;
            ASSERT_EQ(m.write(r.s.get(), again.data(), static_cast<uint32_t>(again.size()), &off,
                              &nb->cols[0]),
                      0);
            // Writing the freshly read column must give the same bytes, which closes the round
            // trip.
            EXPECT_EQ(again, want);

            // Another storage class's member refuses the slot.
            bool is_str = ic.type <= 2 || ic.type == 12 || (ic.type >= 17 && ic.type <= 19);
            Member other = member_of(is_str ? NTYPE_INT : NTYPE_VARCHAR, ext);
            off = 0;
            EXPECT_EQ(other.read(r.s.get(), t.mo(), &nb->cols[0], payload, &off), -838);
            EXPECT_EQ(other.write(r.s.get(), again.data(), static_cast<uint32_t>(again.size()),
                                  &off, &nb->cols[0]),
                      -838);
            EXPECT_EQ(off, 0u);
            bdta3_free2(r.s.get(), t.mo(), nb);
            // Cleared so that the next column's has check sees only its own codes.
            r.s.clear();
        }
    }
}

// Rows past the column's capacity are refused before a byte is read.
TEST_F(PackTest, PerTypeReaderRowsPastTheCapacity)
{
    Session s;
    Tracker t;
    uint16_t type = NTYPE_INT;
    // A single INT column with room for 2 rows.
    bdta3 *b = bdta3_create_with_col_data(s.get(), t.mo(), 1, &type, 2);
    ASSERT_NE(b, nullptr);
    b->cols[0].all_not_null = 1;
    Bytes p(12, 1);
    uint32_t off = 0;
    // Asking for 3 rows against a capacity of 2 is refused with -9505 before any byte is read.
    EXPECT_EQ(bdta3_unpack_col_int(s.get(), t.mo(), &b->cols[0], 0, 3, p.data(), 12, &off), -9505);
    EXPECT_TRUE(s.has(-9505, "bdta3_unpack_col_int"));
    EXPECT_EQ(off, 0u);
    // An offset of 13 lies past the 12-byte payload, so even 2 rows are refused, with -6006.
    off = 13;
    EXPECT_EQ(bdta3_unpack_col_int(s.get(), t.mo(), &b->cols[0], 0, 2, p.data(), 12, &off), -6006);
    bdta3_free2(s.get(), t.mo(), b);
}

TEST(PackNullRuns, EqualTheTestWritersBytes)
{
    EXPECT_EQ(check_null_runs(), "");
}

// Date cells whose nanoseconds are no whole microseconds (a cell set by the
// host, not read from an item): the vector forms divide by 1,000 with a
// multiply, which must give the quotient for every 32-bit word, the edges
// around each multiple of 1,000 and the largest words included. Rows with
// and without NULL rows, long enough for the 64-row steps. Empty: the bytes
// are the quotient's.
std::string check_date_fractions()
{
    std::mt19937 rng(11);
    // Edges on both sides of multiples of 1000 and at the signed and unsigned 32-bit limits.
    const uint32_t edges[] = {0,          1,          999,        1000,       1001,
                              999999,     1000000,    999999999,  1000000000, 2147483647,
                              2147483648, 4294966999, 4294967000, 4294967295};
    const uint16_t type = NTYPE_DATETIME;
    for (bool nulls : {false, true}) {
        // 517 rows exceed several 64-row steps and leave a tail.
        const uint32_t n = 517;
        Session s;
        Tracker t;
        bdta3 *b = bdta3_create_with_col_data(s.get(), t.mo(), 1, &type, n);
        if (b == nullptr)
            return "no batch";
        Bytes want;
        for (uint32_t r = 0; r < n; r++) {
            bool null = nulls && r % 4 == 3;
            b->cols[0].data->null_flags[r] = null ? 0 : 1;
            // The first 42 rows cycle through the 14 edges three times. The rest are random words.
            uint32_t ns = r < 3 * std::size(edges) ? edges[r % std::size(edges)]
                                                   : static_cast<uint32_t>(rng());
            uint8_t c[13] = {0xE8,
                             0x07,
                             static_cast<uint8_t>(1 + r % 12),
                             static_cast<uint8_t>(1 + r % 28),
                             static_cast<uint8_t>(r % 24),
                             static_cast<uint8_t>(r % 60),
                             static_cast<uint8_t>(r % 59)};
            // The nanosecond word is split: bytes 7 to 9 hold its low three bytes and byte 12 its
            // top byte. Bytes 10 and 11 carry the row number.
            c[7] = static_cast<uint8_t>(ns);
            c[8] = static_cast<uint8_t>(ns >> 8);
            c[9] = static_cast<uint8_t>(ns >> 16);
            c[10] = static_cast<uint8_t>(r);
            c[11] = static_cast<uint8_t>(r >> 8);
            c[12] = static_cast<uint8_t>(ns >> 24);
            coldata *d = b->cols[0].data;
            // Written straight into the column's storage at row·step, bypassing any reader, so the
            // fractions need not be whole microseconds.
            memcpy(d->values + static_cast<size_t>(r) * static_cast<size_t>(d->step), c, 13);
            if (null)
                continue;
            // Each non-NULL row is expected as 12 bytes: the first 7 cell bytes, the low three
            // bytes of ns / 1000, then bytes 10 and 11. Example: ns 4294967295 gives 4294967.
            uint32_t us = ns / 1000u;
            want.insert(want.end(), c, c + 7);
            want.insert(want.end(), {static_cast<uint8_t>(us), static_cast<uint8_t>(us >> 8),
                                     static_cast<uint8_t>(us >> 16), c[10], c[11]});
        }
        // The all-not-null flag is set only in the pass without NULL rows.
        b->cols[0].all_not_null = nulls ? 0 : 1;
        b->n_rows = n;
        uint32_t cap = bdta3_get_byte_len_low(b, 0, n, nullptr);
        Bytes got(cap, 0);
        uint32_t len = cap;
        int32_t rc =
            bdta3_package_with_buf_ex(s.get(), t.mo(), b, 0, n, got.data(), &len, 0, nullptr);
        bdta3_free2(s.get(), t.mo(), b);
        if (rc != 0)
            return "pack failed";
        // The values end the item.
        if (len < want.size() ||
            !std::equal(want.begin(), want.end(), got.begin() + (len - want.size())))
            return std::string("quotients differ, ") + (nulls ? "with" : "without") + " NULL rows";
    }
    return "";
}

TEST(PackNullRuns, DateFractionsAreExactQuotients)
{
    EXPECT_EQ(check_date_fractions(), "");
}

// The same in the plain and the AVX2 forms: a fresh process each, as the
// form is chosen once per process.
TEST(PackNullRuns, EveryFormAgrees)
{
    // The threadsafe style runs each child afresh, so the environment variable is set before any
    // form is chosen in that process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // "0" selects the plain form. The child writes "form <name>: ok" to stderr and exits 0 only
    // when both checks return empty.
    for (const char *form : {"0", "avx2", "avx512"}) {
        EXPECT_EXIT(
            {
                setenv("WV_DTA_SIMD", form, 1);
                std::string e = check_null_runs();
                if (e.empty())
                    e = check_date_fractions();
                fprintf(stderr, "form %s: %s\n", form, e.empty() ? "ok" : e.c_str());
                _exit(e.empty() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "ok")
            << form;
    }
}

} // namespace
} // namespace bdta3_pack_test
