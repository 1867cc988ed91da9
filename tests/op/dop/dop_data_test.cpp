// The typed value record: node sizes, stored lengths, character lengths and
// the two forms of a LOB locator.
#include <string.h>

#include <string>
#include <vector>

#include "dop_support.h"
#include "wv/calc_var.h"
#include "wv/dop_data.h"
#include "wv/mbs.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"

namespace doptest
{

// Stores the character-set code in the global calculation variable and only then runs both
// multibyte setup calls, so any setup that reads it sees the new code. The setting is global, so
// it stays in force for every later test until it is set again.
void set_charset(int32_t code)
{
    global_calc_var.char_code = code;
    wv_init_mb_char_fun();
    wv_init_mb_char_fun_ex();
}

} // namespace doptest

namespace dop_data_test
{
namespace
{

using doptest::DlTest;

// Builds a zeroed type descriptor with only the type code and declared length filled in. Every
// other field stays zero.
ntype desc(uint16_t type, uint16_t len = 0)
{
    ntype t{};
    t.type = type;
    t.len = len;
    return t;
}

TEST(DopData, NodeSizesMatchThePayloadLayouts)
{
    // Each case groups the type codes that share one node size. A size of 0 marks codes that get
    // no node at all.
    struct Case {
        std::vector<uint16_t> codes;
        size_t size;
    } cases[] = {
        {{0, 1, 2, 12, 17, 18, 19}, sizeof(nstr)},
        {{3, 5, 6, 7}, sizeof(dop_i4)},
        {{10}, sizeof(dop_f4)},
        {{8}, sizeof(dop_i8)},
        {{11}, sizeof(dop_f8)},
        {{20}, sizeof(dop_ivl_ym)},
        {{9, 24, 25}, sizeof(dop_dec)},
        {{14, 15, 16, 22, 23, 26, 27}, sizeof(dop_time)},
        {{21}, sizeof(dop_ivl_dt)},
        {{28}, sizeof(dop_rowid)},
        {{4, 13, 29}, 0},
    };
    for (const Case &c : cases) {
        for (uint16_t code : c.codes) {
            ntype t = desc(code);
            EXPECT_EQ(dop_calc_node_size(&t), c.size) << code;
            // The per-code length lookup is compared only for codes that have a node. The
            // zero-size group is checked against the node size alone.
            if (c.size != 0) {
                EXPECT_EQ(ntype_get_dop_length_by_plsql_type(code), c.size) << code;
            }
        }
    }
    // The value record, whichever payload it holds, must stay within 80 bytes.
    EXPECT_LE(sizeof(dop_data), 80u);
    // Code 30 lies past every code listed above, and it gets no node.
    ntype past = desc(30);
    EXPECT_EQ(dop_calc_node_size(&past), 0u);
    ntype row[] = {desc(7), desc(2, 100), desc(17, 10), desc(11)};
    // The expected total is written term by term. The declared lengths 100 and 10 of the two sized
    // descriptors appear on top of fixed amounts. A count of 0 gives 0 whatever the array holds.
    EXPECT_EQ(dop_estimate_row_max_size(row, 4), 8u + 80 + 100 + 80 + 10 + 16);
    EXPECT_EQ(dop_estimate_row_max_size(row, 0), 0u);
}

TEST(DopData, StoredLengthByType)
{
    // One value serves every case: flag 1, five stored bytes and three implied blanks. A result of
    // 8 therefore shows length plus blanks, 5 + 3.
    dop_data v{};
    v.flag = 1;
    v.str.len = 5;
    v.str.n_blank = 3;
    struct Case {
        uint16_t code, len;
        uint32_t want;
    } cases[] = {
        {0, 10, 10}, {17, 10, 10}, {1, 10, 8},  {2, 6, 6},  {2, 100, 8}, {12, 0, 5},
        {18, 0, 5},  {19, 0, 5},   {3, 0, 1},   {6, 0, 2},  {10, 0, 4},  {24, 0, 4},
        {16, 0, 8},  {25, 0, 8},   {14, 0, 3},  {15, 0, 5}, {20, 0, 12}, {28, 0, 12},
        {21, 0, 24}, {22, 0, 7},   {23, 0, 10}, {26, 0, 9}, {27, 0, 11}, {53, 0, 14},
        {4, 0, 0},   {29, 0, 0},   {52, 0, 0},  {54, 0, 0}, {5, 0, 1},   {7, 0, 4},
        {8, 0, 8},   {11, 0, 8},   {31, 0, 0},  {41, 0, 0}, {119, 0, 0}, {500, 0, 0},
    };
    // Code 2 gives the smaller of its declared length and 5 + 3: length 6 gives 6, and length 100
    // gives 8. Codes 12, 18 and 19 give the stored 5 alone. Unlisted codes such as 31, 119 or 500
    // give 0.
    for (const Case &c : cases) {
        ntype t = desc(c.code, c.len);
        EXPECT_EQ(dop_data_get_len(&v, &t), c.want) << c.code;
    }
    // Code 13 is measured under several flags because its result depends on the flag, not on any
    // payload.
    ntype b = desc(13);
    for (uint32_t flag : {0u, 1u, 8u}) {
        // The comma expression stores the flag first, then measures with it, so each iteration
        // reports its own flag.
        EXPECT_EQ((v.flag = flag, dop_data_get_len(&v, &b)), 4u) << "BOOLEAN flag " << flag;
    }
    v.flag = 2;
    // Flag 2 gives the all-ones length rather than 4.
    EXPECT_EQ(dop_data_get_len(&v, &b), 0xFFFFFFFFu);
    ntype i = desc(7);
    // For code 7, flags 0 and 8 give the all-ones length, while flags 2, 3 and 9 below give 4.
    for (uint32_t flag : {0u, 8u}) {
        EXPECT_EQ((v.flag = flag, dop_data_get_len(&v, &i)), 0xFFFFFFFFu) << flag;
    }
    for (uint32_t flag : {2u, 3u, 9u}) {
        EXPECT_EQ((v.flag = flag, dop_data_get_len(&v, &i)), 4u) << flag;
    }
}

TEST(DopData, DecimalLengthIsTheStoredByteNeverPastTheCell)
{
    dop_data v{};
    v.flag = 1;
    // Parses the six-character text into the decimal cell; 0 means the parse succeeded.
    ASSERT_EQ(xdec_from_char(&v.dec.v, "123.45", 6), 0);
    ntype t = desc(9, 10);
    // For an intact cell the result is the cell's own length byte, and the byte after the stored
    // digits is zero.
    EXPECT_EQ(dop_data_get_len(&v, &t), v.dec.v.len);
    EXPECT_EQ(v.dec.v.value[v.dec.v.len], 0);
    v.dec.v.len = 200; // damaged
    // Filling the whole value area with 0x55 leaves no zero byte that could end a scan early.
    memset(v.dec.v.value, 0x55, sizeof v.dec.v.value);
    // The result is capped at 21 instead of following the damaged 200, so the length never reaches
    // past the cell.
    EXPECT_EQ(dop_data_get_len(&v, &t), 21u);
}

TEST(DopData, BlobLengthAndInRow)
{
    dop_data v{};
    // A head-sized locator, 47 bytes, with 1 in its first byte and zeros elsewhere.
    char loc[DOP_LOB_HEAD_LEN] = {1};
    nstr_assign_fast(&v.str, sizeof loc, loc);
    ntype blob = desc(12), vb = desc(18), ch = desc(2);
    // Codes 12 and 18 both report the 47 stored bytes, while code 2 reports 0.
    EXPECT_EQ(dop_data_get_blob_len(&v, &blob), 47u);
    EXPECT_EQ(dop_data_get_blob_len(&v, &vb), 47u);
    EXPECT_EQ(dop_data_get_blob_len(&v, &ch), 0u);
    EXPECT_EQ(dop_lob_is_in_row(&v), 1);
    // With first byte 2 the locator no longer counts as in-row.
    v.str.data[0] = 2;
    EXPECT_EQ(dop_lob_is_in_row(&v), 0);
    // Flag 8 makes the value count as in-row whatever its first byte, and its blob length drops to
    // 0.
    v.flag = 8;
    EXPECT_EQ(dop_lob_is_in_row(&v), 1);
    EXPECT_EQ(dop_data_get_blob_len(&v, &blob), 0u);
}

using CharLen = DlTest;

TEST_F(CharLen, IncompleteBytesCountOneEach)
{
    // Character-set code 1 is set before any case, so every length below is measured under it.
    doptest::set_charset(1);
    struct Case {
        std::string text;
        uint32_t chars, incomplete;
    } cases[] = {
        {"", 0, 0},
        {"ab", 2, 0},
        {"\xe4\xb8\xad\xe6\x96\x87", 2, 0},
        {"\xe4\xb8\xad\xe6\x96\x87\xe5", 3, 1},
        {"\xe4\xb8\xad\xe6\x96\x87\xe5\xad", 4, 2},
        {"a\xf0\x9f\x98", 4, 3},
    };
    // Each byte of an unfinished trailing sequence counts as one character. Six complete bytes
    // give 2 characters, adding one stray lead byte gives 3 with 1 incomplete, and "a" followed by
    // three bytes of an unfinished sequence gives 4 with 3 incomplete.
    for (const Case &c : cases) {
        // Starting at 99 proves that a case with no incomplete bytes writes 0 rather than leaving
        // the count alone.
        uint32_t inc = 99;
        EXPECT_EQ(dop_data_get_clen(c.text.data(), static_cast<uint32_t>(c.text.size()), &inc),
                  c.chars)
            << c.text.size();
        EXPECT_EQ(inc, c.incomplete);
        // A null pointer for the incomplete count is accepted and gives the same character count.
        EXPECT_EQ(dop_data_get_clen(c.text.data(), static_cast<uint32_t>(c.text.size()), nullptr),
                  c.chars);
    }
}

// ---- Locator forms ----

std::vector<uint8_t> value_form(uint8_t kind, const std::string &data = "")
{
    // Builds a value-form locator: a head of DOP_LOB_HEAD_LEN bytes, followed by the in-row data
    // only for kind 1.
    std::vector<uint8_t> v(DOP_LOB_HEAD_LEN + (kind == 1 ? data.size() : 0));
    // Gives each head byte a distinct value, 0xA0 plus its offset, so a round trip shows which
    // bytes came back, were reset or were kept.
    for (size_t i = 0; i < DOP_LOB_HEAD_LEN; ++i)
        v[i] = static_cast<uint8_t>(0xA0 + i);
    v[0] = kind;
    if (kind == 1) {
        uint32_t n = static_cast<uint32_t>(data.size());
        // For kind 1 the data length is copied in host byte order at offset 9, and the data itself
        // goes right after the head.
        memcpy(&v[9], &n, 4);
        memcpy(v.data() + DOP_LOB_HEAD_LEN, data.data(), data.size());
    }
    return v;
}

TEST(LobForms, RoundTripOfEachKind)
{
    struct Case {
        uint8_t kind;
        std::string data;
        uint32_t rec_len;
    } cases[] = {
        {1, "", 13},
        {1, "in-row data", 24},
        {2, "", 21},
        {4, "", 29},
    };
    // Kind 1 records take 13 bytes plus the data, so 13 + 11 = 24. Kind 2 takes 21 bytes, matching
    // bytes 13-20 coming back. Kind 4 takes 29, adding bytes 39-46.
    for (const Case &c : cases) {
        std::vector<uint8_t> v = value_form(c.kind, c.data);
        EXPECT_EQ(dop_lob_check_value_form(v.data(), static_cast<uint32_t>(v.size())), 0);
        ASSERT_EQ(dop_lob_size_calc_to_rec(v.data()), c.rec_len);
        // The 8 spare 0xEE bytes catch any write past the reported record length.
        std::vector<uint8_t> rec(c.rec_len + 8, 0xEE);
        ASSERT_EQ(dop_lob_data_to_rec(rec.data(), v.data(), 0), c.rec_len);
        EXPECT_EQ(rec[c.rec_len], 0xEE) << "nothing past the record form";
        // Reading the record back reports the full value-form size again, head included.
        int32_t back_len = dop_lob_size_calc_from_rec(rec.data(), c.rec_len);
        ASSERT_EQ(back_len, static_cast<int32_t>(v.size()));
        std::vector<uint8_t> back(back_len + 8, 0xEE);
        ASSERT_EQ(dop_lob_data_from_rec(back.data(), rec.data(), c.rec_len), back_len);
        EXPECT_EQ(back[back_len], 0xEE);
        // Head bytes 0-12 and the data come back; 13-20 for kinds 2 and 4;
        // the extension reads as invalid, its word kept for kind 4.
        EXPECT_EQ(memcmp(back.data(), v.data(), 13), 0);
        for (int i = 13; i < 21; ++i) {
            EXPECT_EQ(back[i], c.kind == 1 ? 0 : v[i]) << i;
        }
        for (int i = 21; i < 39; ++i) {
            EXPECT_EQ(back[i], 0xFF) << i;
        }
        for (int i = 39; i < 47; ++i) {
            EXPECT_EQ(back[i], c.kind == 4 ? v[i] : 0) << i;
        }
        EXPECT_EQ(memcmp(back.data() + 47, c.data.data(), c.data.size()), 0);
    }
    std::vector<uint8_t> wide = value_form(1);
    memset(&wide[9], 0xFF, 4);
    // A length field of 0xFFFFFFFF would wrap 13 + n around to 12. The calculation reports
    // 0xFFFFFFFF instead.
    EXPECT_EQ(dop_lob_size_calc_to_rec(wide.data()), 0xFFFFFFFFu) << "never wraps";
    std::vector<uint8_t> v = value_form(1, "xyz");
    uint8_t head[13];
    // With last argument 1 only the 13-byte head is written, even though this value carries three
    // data bytes.
    EXPECT_EQ(dop_lob_data_to_rec(head, v.data(), 1), 13u);
    EXPECT_EQ(memcmp(head, v.data(), 13), 0);
}

TEST(LobForms, DamagedRecordFormsAreRefused)
{
    // Builds a record of the given size filled with 0x11. Byte 0 is set to kind 1, and the length
    // field goes at offset 9 only when 13 bytes exist to hold it.
    auto rec1 = [](uint32_t field, size_t total) {
        std::vector<uint8_t> r(total, 0x11);
        if (total > 0)
            r[0] = 1;
        if (total >= 13)
            memcpy(&r[9], &field, 4);
        return r;
    };
    // A kind-1 length field must match the record exactly: 5 or 3 data bytes against 17 - 13 = 4
    // are both refused. Kind 2 needs 21 bytes and kind 4 needs 29. Kinds 0 and 3 are refused at
    // this size.
    struct Case {
        const char *what;
        std::vector<uint8_t> rec;
    } cases[] = {
        {"empty", {}},
        {"kind 1 without its head", rec1(0, 12)},
        {"kind 1 length beyond the record", rec1(5, 17)},
        {"kind 1 length short of the record", rec1(3, 17)},
        {"kind 1 length wrapping", rec1(0xFFFFFFFFu, 13)},
        {"kind 2 short", std::vector<uint8_t>(20, 2)},
        {"kind 4 short", std::vector<uint8_t>(28, 4)},
        {"kind 0", std::vector<uint8_t>(29, 0)},
        {"kind 3", std::vector<uint8_t>(29, 3)},
    };
    for (const Case &c : cases) {
        // An empty record is passed as a null pointer with length 0.
        const uint8_t *p = c.rec.empty() ? nullptr : c.rec.data();
        uint32_t n = static_cast<uint32_t>(c.rec.size());
        EXPECT_EQ(dop_lob_size_calc_from_rec(p, n), DOP_EC_INVALID_LOB) << c.what;
        uint8_t dst[64];
        // The 0xEE fill shows that a refused record leaves the destination untouched.
        memset(dst, 0xEE, sizeof dst);
        EXPECT_EQ(dop_lob_data_from_rec(dst, p, n), DOP_EC_INVALID_LOB) << c.what;
        EXPECT_EQ(dst[0], 0xEE) << c.what << ": nothing written";
    }
    std::vector<uint8_t> ok = rec1(4, 17);
    // A 17-byte kind-1 record declaring 4 data bytes reads back as 47 + 4 = 51.
    EXPECT_EQ(dop_lob_size_calc_from_rec(ok.data(), 17), 51);
    std::vector<uint8_t> long2(40, 2);
    // A 40-byte kind-2 record, longer than its 21, is still accepted and yields the 47-byte head.
    EXPECT_EQ(dop_lob_size_calc_from_rec(long2.data(), 40), 47) << "longer kind-2 forms read";
}

TEST(LobForms, DamagedValueForms)
{
    std::vector<uint8_t> v = value_form(1, "abcd");
    // The size passed must equal head plus declared data, 47 + 4 = 51. One byte short (50) is
    // refused, and so is a size below the head (46).
    EXPECT_EQ(dop_lob_check_value_form(v.data(), 51), 0);
    EXPECT_EQ(dop_lob_check_value_form(v.data(), 50), DOP_EC_INVALID_LOB);
    EXPECT_EQ(dop_lob_check_value_form(v.data(), 46), DOP_EC_INVALID_LOB);
    // Kind 7 is refused even when the size is right.
    v[0] = 7;
    EXPECT_EQ(dop_lob_check_value_form(v.data(), 51), DOP_EC_INVALID_LOB);
    // A null locator with size 0 is refused rather than read.
    EXPECT_EQ(dop_lob_check_value_form(nullptr, 0), DOP_EC_INVALID_LOB);
}

} // namespace
} // namespace dop_data_test
