// String and binary cells: blank splitting, the compatibility-mode rules,
// cutting at character boundaries, conversions and the compares of cells
// and rows.
#include <string>

#include "dta_support.h"
#include "wv/ntype_code.h"

namespace bdta3_str_test
{
namespace
{

using dtatest::BatchTest;
using dtatest::Session;
using dtatest::Tracker;

// Holds one single-column batch of the given type, capacity 8 unless set, built on the session and
// the tracker's memory functions. Each case builds its own, so no cell state carries over from one
// case to the next.
struct Fixture {
    Session s;
    Tracker t;
    bdta3 *b;
    explicit Fixture(uint16_t type = NTYPE_VARCHAR, uint32_t cap = 8)
    {
        b = bdta3_create_with_col_data(s.get(), t.mo(), 1, &type, cap);
    }
    // Raising n_rows to the full capacity lets bdta3_free2 reach every cell a test set, including
    // rows past those counted. The tracker must then show no blocks left, so any string a setter
    // took and the free did not release fails the test.
    ~Fixture()
    {
        b->n_rows = b->cols[0].data->capacity;
        bdta3_free2(s.get(), t.mo(), b);
        EXPECT_EQ(t.blocks(), 0u);
    }
    bdta3_col *col() { return &b->cols[0]; }
    // Reads the cell in place: the column's values array holds one colstr record per row.
    const colstr *cell(uint32_t r) const
    {
        return reinterpret_cast<const colstr *>(b->cols[0].data->values) + r;
    }
    uint8_t flag(uint32_t r) const { return b->cols[0].data->null_flags[r]; }
    // A cell with no data pointer reads as empty. Trailing blanks held in n_blank are not part of
    // the returned bytes.
    std::string bytes(uint32_t r) const
    {
        return std::string(cell(r)->data != nullptr ? cell(r)->data : "", cell(r)->len);
    }
};

TEST_F(BatchTest, TextSettersSplitTrailingBlanks)
{
    struct Case {
        int32_t mode;
        const char *text;
        uint8_t flag;
        const char *stored;
        uint32_t n_blank;
    };
    // Each row gives mode, input text, expected flag, stored bytes and blank count. In mode 0,
    // "abc  " keeps "abc" with n_blank 2, and an all-blank text keeps nothing with n_blank 3. In
    // mode 2, an empty text gives flag 0 while "x" is stored as usual. Stored bytes are checked
    // only when the flag is 1.
    const Case cases[] = {
        {0, "abc  ", 1, "abc", 2}, {0, "   ", 1, "", 3},       {0, "", 1, "", 0},
        {2, "", 0, "", 0},         {0, " a b ", 1, " a b", 1}, {2, "x", 1, "x", 0},
    };
    for (const Case &c : cases) {
        // compatible_mode is a global that the setter reads when called, so it is set before each
        // case's fixture.
        global_dta_var.compatible_mode = c.mode;
        Fixture f;
        ASSERT_EQ(bdta3_set_str_from_str(f.s.get(), f.t.mo(), f.col(), 0, c.text), 0);
        EXPECT_EQ(f.flag(0), c.flag) << c.text;
        if (c.flag == 1) {
            EXPECT_EQ(f.bytes(0), c.stored) << c.text;
            EXPECT_EQ(f.cell(0)->n_blank, c.n_blank) << c.text;
        }
    }
    Fixture f;
    // A null text pointer leaves the row at flag 0; the return value is not checked here.
    bdta3_set_str_from_str(f.s.get(), f.t.mo(), f.col(), 1, nullptr);
    EXPECT_EQ(f.flag(1), 0);
    // A run of length 0 is an empty value whatever the mode.
    global_dta_var.compatible_mode = 2;
    bdta3_set_str_from_str_with_len(f.s.get(), f.t.mo(), f.col(), 2, "", 0);
    EXPECT_EQ(f.flag(2), 1);
    // The binary setter stores all three bytes, blanks included, and moves nothing into n_blank.
    bdta3_set_str_from_binary(f.s.get(), f.t.mo(), f.col(), 3, "a  ", 3);
    EXPECT_EQ(f.bytes(3), "a  ");
    EXPECT_EQ(f.cell(3)->n_blank, 0u);
}

TEST_F(BatchTest, CutTextKeepsWholeCharacters)
{
    struct Case {
        int32_t charset; // 0 GB18030, 1 UTF-8
        const char *text;
        uint32_t max;
        const char *stored;
        uint32_t n_blank;
    };
    // max counts bytes. "ab  cd" cut at 4 keeps "ab" and moves its two blanks into n_blank. "abc
    // " cut at 3 still reports the three blanks past the cut. Where the limit would fall inside a
    // multibyte character, the expected rows keep only the bytes before that character, in both
    // charsets.
    const Case cases[] = {
        {1, "abcdef", 4, "abcd", 0},
        {1, "ab  cd", 4, "ab", 2},
        {1, "abc   ", 3, "abc", 3},
        {1, "a\xE4\xB8\xAD\xE4\xB8\xAD", 5, "a\xE4\xB8\xAD", 0},
        {1, "a\xE4\xB8\xAD", 3, "a", 0},
        {0, "a\xD6\xD0\xD6\xD0", 4, "a\xD6\xD0", 0},
        {0, "\xD6\xD0\xD6\xD0", 3, "\xD6\xD0", 0},
    };
    for (const Case &c : cases) {
        // The charset is set before the fixture so that the cut follows it.
        dtatest::set_charset(c.charset);
        Fixture f;
        ASSERT_EQ(bdta3_set_str_from_str_ex(f.s.get(), f.t.mo(), f.col(), 0, c.text, c.max), 0);
        EXPECT_EQ(f.bytes(0), c.stored) << c.text;
        EXPECT_EQ(f.cell(0)->n_blank, c.n_blank) << c.text;
    }
}

TEST_F(BatchTest, SettersReportMemoryTheirWay)
{
    // Setting fail_at one past the current allocation count makes the tracker refuse the next
    // request, here the one for the 200-byte text.
    Fixture f(NTYPE_VARCHAR, 1);
    std::string big(200, 'b');
    f.t.fail_at = f.t.allocs + 1;
    // Both setters return -503 and record it in the session under their own names, but they leave
    // the flag differently: bdta3_set_str_from_str keeps flag 1, while the _ex form sets 0.
    EXPECT_EQ(bdta3_set_str_from_str(f.s.get(), f.t.mo(), f.col(), 0, big.c_str()), -503);
    EXPECT_EQ(f.flag(0), 1);
    EXPECT_TRUE(f.s.has(-503, "bdta3_set_str_from_str"));
    EXPECT_EQ(bdta3_set_str_from_str_ex(f.s.get(), f.t.mo(), f.col(), 0, big.c_str(), 150), -503);
    EXPECT_EQ(f.flag(0), 0);
    EXPECT_TRUE(f.s.has(-503, "bdta3_set_str_from_str_ex"));
    f.t.fail_at = 0;
}

TEST_F(BatchTest, AssignInModeTwoTurnsEmptyIntoNull)
{
    global_dta_var.compatible_mode = 2;
    Fixture f;
    // all_not_null is raised first so the test can see the empty assignment lower it.
    f.col()->all_not_null = 1;
    f.col()->data->null_flags[0] = 1;
    ASSERT_EQ(bdta3_col_assign_str(f.s.get(), f.t.mo(), f.col(), 0, "", 0, 0), 0);
    EXPECT_EQ(f.flag(0), 0);
    EXPECT_EQ(f.col()->all_not_null, 0u);
    f.col()->data->null_flags[1] = 2;
    // A row already at flag 2 keeps that flag when assigned an empty text; only its length drops
    // to 0.
    ASSERT_EQ(bdta3_col_assign_str(f.s.get(), f.t.mo(), f.col(), 1, "", 0, 0), 0);
    EXPECT_EQ(f.flag(1), 2);
    EXPECT_EQ(f.cell(1)->len, 0u);
    f.col()->data->null_flags[2] = 1;
    // The last argument adds to the blanks the text already ends with: "ab  " has 2 trailing
    // blanks, plus 3, which gives "ab" with n_blank 5.
    ASSERT_EQ(bdta3_col_assign_str(f.s.get(), f.t.mo(), f.col(), 2, "ab  ", 4, 3), 0);
    EXPECT_EQ(f.bytes(2), "ab");
    EXPECT_EQ(f.cell(2)->n_blank, 5u);
    f.col()->data->null_flags[3] = 1;
    ASSERT_EQ(bdta3_col_assign_bin(f.s.get(), f.t.mo(), f.col(), 3, "", 0), 0);
    EXPECT_EQ(f.flag(3), 0);
    // Trimming a row down to nothing makes it NULL too.
    f.col()->data->null_flags[2] = 1;
    f.col()->all_not_null = 1;
    bdta3_colstr_trim_with_blank(f.col(), 2, 0, 0);
    EXPECT_EQ(f.flag(2), 0);
    EXPECT_EQ(f.col()->all_not_null, 0u);
}

TEST_F(BatchTest, IntegratedAssignRefusesABrokenLastCharacter)
{
    dtatest::set_charset(1);
    Fixture f;
    f.col()->data->null_flags[0] = 1;
    // The same 3 bytes end in an incomplete character. With the first integer argument 2 the call
    // refuses them with -6819 and records that in the session; with 0 it stores only "a" and drops
    // the broken tail.
    EXPECT_EQ(
        bdta3_col_assign_str_integrated(f.s.get(), f.t.mo(), 2, f.col(), 0, "a\xE4\xB8", 3, 0),
        -6819);
    EXPECT_TRUE(f.s.has(-6819, "bdta3_col_assign_str_integrated"));
    ASSERT_EQ(
        bdta3_col_assign_str_integrated(f.s.get(), f.t.mo(), 0, f.col(), 0, "a\xE4\xB8", 3, 0), 0);
    EXPECT_EQ(f.bytes(0), "a");
}

TEST_F(BatchTest, TextCellsAndClobsCarryALocatorHead)
{
    Fixture f(NTYPE_TEXT);
    ASSERT_EQ(bdta3_col_assign_text(f.s.get(), f.t.mo(), f.col(), 0, "hello", 5), 0);
    const colstr *c = f.cell(0);
    // A TEXT cell holds a 47-byte head followed by the text, so "hello" takes 52 bytes. Byte 0 is
    // 1, bytes 1 to 8 are all ones, bytes 9 to 12 hold the length 5 little-endian, and the text
    // starts at byte 47. dop_lob_check_value_form accepts this layout.
    ASSERT_EQ(c->len, 52u);
    const auto *p = reinterpret_cast<const uint8_t *>(c->data);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(wv::load_le64(p + 1), UINT64_MAX);
    EXPECT_EQ(wv::load_le32(p + 9), 5u);
    EXPECT_EQ(std::string(c->data + 47, 5), "hello");
    EXPECT_EQ(dop_lob_check_value_form(p, c->len), 0);

    // bdta3_set_clob_from_str builds the same 52-byte layout and sets flag 1. In mode 2 an empty
    // text gives a NULL row instead.
    ASSERT_EQ(bdta3_set_clob_from_str(f.s.get(), f.t.mo(), f.col(), 1, "world"), 0);
    EXPECT_EQ(f.flag(1), 1);
    EXPECT_EQ(f.cell(1)->len, 52u);
    EXPECT_EQ(std::string(f.cell(1)->data + 47, 5), "world");
    global_dta_var.compatible_mode = 2;
    ASSERT_EQ(bdta3_set_clob_from_str(f.s.get(), f.t.mo(), f.col(), 2, ""), 0);
    EXPECT_EQ(f.flag(2), 0);
}

TEST_F(BatchTest, StringAndBinaryOrder)
{
    // Builds a cell over d with the given blank count by way of bdta3_colstr_assign_fast.
    auto cs = [](const char *d, uint32_t n_blank) {
        colstr c;
        bdta3_colstr_assign_fast(&c, d, static_cast<uint32_t>(strlen(d)), n_blank);
        return c;
    };
    struct Case {
        const char *a;
        uint32_t ab;
        const char *b;
        uint32_t bb;
        int32_t plain;
        int32_t with_blank;
    };
    // plain is what bdta3_colstr_cmp returns; it ignores n_blank. with_blank counts the blanks:
    // "ab" with 1 blank is above "ab" with none, and "" with none is below "" with 2. A shorter
    // prefix sorts first. Each equality form must give 1 exactly when its compare gives 0.
    const Case cases[] = {
        {"ab", 1, "ab", 0, 0, 1},    {"ab", 0, "ab", 0, 0, 0}, {"abc", 0, "abd", 0, -1, -1},
        {"ab", 0, "abc", 0, -1, -1}, {"b", 0, "abc", 0, 1, 1}, {"", 0, "", 2, 0, -1},
    };
    for (const Case &c : cases) {
        colstr a = cs(c.a, c.ab), b = cs(c.b, c.bb);
        EXPECT_EQ(bdta3_colstr_cmp(&a, &b, 0x100, 0, 0), c.plain) << c.a << "|" << c.b;
        EXPECT_EQ(bdta3_colstr_cmp_with_blank(&a, &b, 0x100, 0, 0), c.with_blank) << c.a;
        EXPECT_EQ(bdta3_colstr_is_equ_cs(&a, &b), c.plain == 0 ? 1 : 0);
        EXPECT_EQ(bdta3_colstr_is_equ_cs_with_blank(&a, &b), c.with_blank == 0 ? 1 : 0);
    }
    colstr up = cs("ABC", 0), low = cs("abc", 0);
    // With 0x200, "ABC" and "abc" are equal; with 0x100 they are not.
    EXPECT_EQ(bdta3_colstr_is_equ(&up, &low, 0x200, 0, 0), 1);
    EXPECT_EQ(bdta3_colstr_is_equ(&up, &low, 0x100, 0, 0), 0);

    auto bin = [](const std::string &s) {
        colstr c;
        bdta3_colstr_assign_fast(&c, s.data(), static_cast<uint32_t>(s.size()), 0);
        return c;
    };
    struct BinCase {
        int32_t mode;
        std::string a, b;
        int32_t want;
    };
    // In mode 3, "A\0" equals "A" and "\0" equals "\0\0", yet the empty value stays below "\0". In
    // mode 0 the longer value is greater. "\x01" below "\x80" shows that bytes compare as
    // unsigned. Both binary compares must give the same result.
    const BinCase bins[] = {
        {3, std::string("A\0", 2), "A", 0},
        {0, std::string("A\0", 2), "A", 1},
        {3, "", std::string("\0", 1), -1},
        {3, std::string("\0", 1), std::string("\0\0", 2), 0},
        {0, "\x01", "\x80", -1},
        {0, "ab", "", 1},
    };
    for (const BinCase &c : bins) {
        // The compares read the mode from the global, so it is set before each case.
        global_dta_var.compatible_mode = c.mode;
        colstr a = bin(c.a), b = bin(c.b);
        EXPECT_EQ(bdta3_col_bin_cmp(&a, &b), c.want) << c.mode;
        EXPECT_EQ(bdta3_colbin_cmp(&a, &b), c.want) << c.mode;
    }
}

TEST_F(BatchTest, CellsToTypedStringsAndBack)
{
    Session s;
    Tracker t;
    std::string big(60, 'v');
    colstr c;
    bdta3_colstr_assign_fast(&c, big.data(), 60, 2);
    nstr out;
    memset(&out, 0, sizeof out);
    out.data = out.buf;
    // The string form keeps the blanks apart from the bytes: len 60 and n_blank 2.
    ASSERT_EQ(bdta3_colstr_to_nstr_for_trv(s.get(), t.mo(), &c, &out), 0);
    EXPECT_EQ(out.len, 60u);
    EXPECT_EQ(out.n_blank, 2u);
    size_t blocks = t.blocks();
    // Already showing these bytes? Only when it points at them; a copy is refilled.
    bdta3_colstr_to_nstr_fast(&c, &out);
    ASSERT_EQ(bdta3_colstr_to_nstr_for_trv(s.get(), t.mo(), &c, &out), 0);
    // An unchanged block count shows the refill took no new memory.
    EXPECT_EQ(t.blocks(), blocks);
    nstr bin;
    memset(&bin, 0, sizeof bin);
    bin.data = bin.buf;
    // The binary form writes the blanks out: 60 + 2 gives len 62, with a blank as the last byte.
    ASSERT_EQ(bdta3_colstr_to_bin_for_trv(s.get(), t.mo(), &c, &bin), 0);
    EXPECT_EQ(bin.len, 62u);
    EXPECT_EQ(bin.data[61], ' ');
    colstr back;
    // bdta3_colstr_from_nstr puts the 62 bytes in memory from the tracker. back therefore points
    // elsewhere and is given back by hand before nstr_clear releases bin.
    ASSERT_EQ(bdta3_colstr_from_nstr(s.get(), t.mo(), &bin, &back), 0);
    EXPECT_EQ(std::string(back.data, back.len), big + "  ");
    EXPECT_NE(back.data, bin.data);
    t.free(nullptr, &t, back.data);
    nstr_clear(s.get(), t.mo(), &bin);
}

TEST_F(BatchTest, RowEquality)
{
    Session s;
    Tracker t;
    const uint16_t types[] = {NTYPE_INT, NTYPE_VARCHAR, NTYPE_DEC, NTYPE_ROWID};
    // Rows 0 and 1 differ only by a trailing blank in the text. Rows 2 and 3 hold 6 in the INT
    // column instead of 5. The decimal 1.50 and rowid 7 are the same in every row.
    bdta3 *b = bdta3_create_with_col_data(s.get(), t.mo(), 4, types, 4);
    for (uint32_t r = 0; r < 4; r++) {
        dop_data v{};
        v.i4 = {1, r < 2 ? 5 : 6};
        bdta3_set_int(s.get(), t.mo(), &b->cols[0], r, &v);
        bdta3_set_str_from_str(s.get(), t.mo(), &b->cols[1], r, r == 1 ? "same " : "same");
        dop_data d{};
        d.flag = 1;
        xdec_from_char(&d.dec.v, "1.50", 4);
        bdta3_set_dec(s.get(), t.mo(), &b->cols[2], r, &d);
        dop_data rd{};
        rd.flag = 1;
        rd.rowid.rowno = 7;
        bdta3_set_rowid(s.get(), t.mo(), &b->cols[3], r, &rd);
    }
    b->n_rows = 4;
    EXPECT_EQ(bdat3_row_is_equ(s.get(), b, 0, b, 1, nullptr), 1); // blanks are implied
    EXPECT_EQ(bdat3_row_is_equ(s.get(), b, 0, b, 2, nullptr), 0);
    // blank_pad_mode 1 makes the trailing blank count, so rows 0 and 1 no longer match. It is set
    // back to 0 before the next compare.
    global_dta_var.blank_pad_mode = 1;
    EXPECT_EQ(bdat3_row_is_equ(s.get(), b, 0, b, 1, nullptr), 0);
    global_dta_var.blank_pad_mode = 0;
    b->cols[1].data->null_flags[3] = 2;
    EXPECT_EQ(bdat3_row_is_equ(s.get(), b, 3, b, 3, nullptr), 0); // empty never equals
    bdta3_free2(s.get(), t.mo(), b);

    // LOB rows go to the sorting module's comparator; without one they are
    // unequal and the failure is reported.
    const uint16_t lob[] = {NTYPE_TEXT};
    bdta3 *l = bdta3_create_with_col_data(s.get(), t.mo(), 1, lob, 2);
    bdta3_col_assign_text(s.get(), t.mo(), &l->cols[0], 0, "x", 1);
    l->cols[0].data->null_flags[0] = 1;
    l->n_rows = 1;
    // The sorting code fills the table; an entry a host empties is refused.
    const bdta3_lob_cmp_fn filled = bdta3_lob_cmp_arr[BDTA3_LOB_CMP_CLOB];
    ASSERT_NE(filled, nullptr);
    bdta3_lob_cmp_arr[BDTA3_LOB_CMP_CLOB] = nullptr;
    EXPECT_EQ(bdat3_row_is_equ(s.get(), l, 0, l, 0, nullptr), 0);
    EXPECT_TRUE(s.has(-543, "bdat3_row_is_equ"));
    // With a plain byte compare in the table, the TEXT row equals itself again.
    bdta3_lob_cmp_arr[BDTA3_LOB_CMP_CLOB] = [](sess_ctx *, const colstr *a, const colstr *b2,
                                               uint16_t) { return bdta3_col_bin_cmp(a, b2); };
    EXPECT_EQ(bdat3_row_is_equ(s.get(), l, 0, l, 0, nullptr), 1);
    bdta3_lob_cmp_arr[BDTA3_LOB_CMP_CLOB] = filled;
    bdta3_free2(s.get(), t.mo(), l);
    EXPECT_EQ(t.blocks(), 0u);
}

} // namespace
} // namespace bdta3_str_test
