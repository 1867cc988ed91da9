// Fitting batch column values to column definitions, in place.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/bdta3_rec.h"

namespace bdta3_fit_test
{
namespace
{

// A column of string cells over the test's own bytes.
struct StrCol {
    // Each string is owned here; the cells point into these copies, so this vector must not grow
    // after construction.
    std::vector<std::string> bytes;
    std::vector<colstr> cells;
    std::vector<uint8_t> flags;
    coldata data{};
    bdta3_col slot{};
    // Each pair gives a cell's bytes and its implied blank count, and every row starts with flag
    // 1.
    StrCol(std::initializer_list<std::pair<std::string, uint32_t>> vals)
    {
        // All bytes are stored before any pointer is taken. A later push_back could reallocate and
        // move short strings held inside the std::string objects.
        for (auto &[s, k] : vals) {
            bytes.push_back(s);
            flags.push_back(1);
        }
        size_t i = 0;
        for (auto &[s, k] : vals) {
            // An empty string gets a null data pointer, and k becomes the cell's implied blank
            // count.
            cells.push_back({uint32_t(s.size()), k, s.empty() ? nullptr : bytes[i].data()});
            ++i;
        }
        data.values = reinterpret_cast<uint8_t *>(cells.data());
        data.null_flags = flags.data();
        // Cells are packed back to back, so the step is the size of one colstr.
        data.step = sizeof(colstr);
        slot.data = &data;
    }
    uint32_t n() const { return uint32_t(cells.size()); }
};

// Only code, len, prec and clen are set; every other field of the ntype stays zero.
ntype type_of(uint16_t code, uint16_t len, uint16_t prec = 0, uint16_t clen = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    t.prec = prec;
    t.clen = clen;
    return t;
}

class Fit : public dtatest::BatchTest
{
  protected:
    // The session collects pushed error codes so tests can check which function reported them.
    dtatest::Session sess;
};

TEST_F(Fit, GeneralPathStrings)
{
    struct Case {
        const char *what;
        ntype t;
        std::string s;
        uint32_t k;
        int32_t trunc, mode;
        int32_t want_rc;
        uint32_t want_n, want_k;
    };
    const std::string bf = "dir:file.txt:0123456789";
    // With CHAR(5), "ab" plus 3 implied blanks fills 5, and 6 given blanks are cut to 3 unless
    // mode 2 refuses. CHAR(3) with truncation keeps "ab " and turns its blank into one implied
    // blank. The BFILE case drops 11 bytes, ":" and ten digits, from 23 to leave 12.
    const Case cases[] = {
        {"CHAR(5) padded", type_of(0, 5), "ab", 0, 0, 0, 0, 2, 3},
        {"CHAR(5) excess blanks dropped", type_of(0, 5), "ab", 6, 0, 0, 0, 2, 3},
        {"CHAR(5) excess blanks mode 2", type_of(0, 5), "ab", 6, 0, 2, -6108, 2, 6},
        {"CHAR(3) cut", type_of(0, 3), "ab  c", 0, 1, 0, 0, 2, 1},
        {"CHAR(3) refused", type_of(1, 3), "ab  c", 0, 0, 0, -6108, 5, 0},
        {"VARCHAR(5) blanks to fit", type_of(2, 5), "abc", 4, 0, 0, 0, 3, 2},
        {"VARCHAR(5) blanks mode 2", type_of(2, 5), "abc", 4, 0, 2, -6108, 3, 4},
        {"VARCHAR(5) no padding", type_of(2, 5), "abc", 0, 0, 0, 0, 3, 0},
        {"VARCHAR(3) cut", type_of(2, 3), "abcd", 1, 1, 0, 0, 3, 0},
        {"VARCHAR(3) at the limit", type_of(2, 3), "abc", 0, 0, 0, 0, 3, 0},
        {"BFILE id dropped", type_of(2, 512, 6), bf, 2, 0, 0, 0, uint32_t(bf.size() - 11), 0},
        {"BFILE nine digits", type_of(2, 512, 6), "dir:file.txt:012345678", 0, 0, 0, -2255, 22, 0},
        {"BFILE without id", type_of(2, 512, 6), "dir:file.txt", 0, 0, 0, 0, 12, 0},
        {"fixed characters padded", type_of(2, 20, 8, 4),
         "\xC3\xA9"
         "a",
         0, 0, 0, 0, 3, 2},
        {"fixed characters cut", type_of(2, 20, 8, 2),
         "\xC3\xA9"
         "ab",
         0, 1, 0, 0, 3, 0},
        {"fixed characters refused", type_of(2, 20, 8, 2),
         "\xC3\xA9"
         "ab",
         0, 0, 0, -6108, 4, 0},
        {"characters checked", type_of(2, 20, 7, 2),
         "\xC3\xA9"
         "ab",
         0, 0, 0, -6108, 4, 0},
        {"characters fit", type_of(2, 20, 7, 3),
         "\xC3\xA9"
         "ab",
         0, 0, 0, 0, 4, 0},
    };
    // Charset 1 counts the two bytes C3 A9 as one character. So "éa" is 3 bytes but 2 characters,
    // and clen 4 pads it with 2 blanks.
    dtatest::set_charset(1);
    for (const auto &c : cases) {
        // Truncation and compatibility are global settings, so each case sets both before building
        // its own single-row column.
        global_dta_var.trunc_mode = c.trunc;
        global_dta_var.compatible_mode = c.mode;
        StrCol col{{c.s, c.k}};
        EXPECT_EQ(c.want_rc, bdta3_col_adjust_values(sess.get(), &col.slot, 1, &c.t)) << c.what;
        EXPECT_EQ(c.want_n, col.cells[0].len) << c.what;
        EXPECT_EQ(c.want_k, col.cells[0].n_blank) << c.what;
    }
}

TEST_F(Fit, RowsNullsSelectorsAndTheFirstFailure)
{
    global_dta_var.trunc_mode = 0;
    StrCol col{{"ab", 0}, {"toolong", 0}, {"cd", 0}, {"ef", 9}};
    col.flags[3] = 0; // NULL: never touched
    const ntype t = type_of(0, 4);
    // Row 1 "toolong" exceeds CHAR(4) and stops the pass with -6108. Row 0 was already padded with
    // 2 blanks, row 2 was not reached, and NULL row 3 is skipped.
    EXPECT_EQ(-6108, bdta3_col_adjust_values(sess.get(), &col.slot, 4, &t));
    EXPECT_EQ(2u, col.cells[0].n_blank); // fitted before the failure
    EXPECT_EQ(0u, col.cells[2].n_blank); // after it: unchanged
    uint16_t sel[] = {2, 3, 0};
    // With a selector, the 3 rows handled are rows 2, 3 and 0. Row 2 gains its 2 blanks, and NULL
    // row 3 keeps its 9.
    col.slot.row_sel = sel;
    EXPECT_EQ(0, bdta3_col_adjust_values(sess.get(), &col.slot, 3, &t));
    EXPECT_EQ(2u, col.cells[2].n_blank);
    EXPECT_EQ(9u, col.cells[3].n_blank);
    EXPECT_EQ(0, bdta3_col_adjust_values(sess.get(), &col.slot, 0, &t));
}

TEST_F(Fit, BitsDecimalsAndFractions)
{
    int32_t bits[] = {5, -1, 0, 7};
    uint8_t flags[] = {1, 1, 1, 0};
    coldata d{};
    d.values = reinterpret_cast<uint8_t *>(bits);
    d.null_flags = flags;
    bdta3_col slot{};
    slot.data = &d;
    const ntype bit = type_of(3, 1);
    // For the bit column, any nonzero value becomes 1 and 0 stays 0. The NULL row keeps 7.
    EXPECT_EQ(0, bdta3_col_adjust_values(sess.get(), &slot, 4, &bit));
    EXPECT_EQ(1, bits[0]);
    EXPECT_EQ(1, bits[1]);
    EXPECT_EQ(0, bits[2]);
    EXPECT_EQ(7, bits[3]);

    // Nanoseconds are packed into three low bytes and one high byte; frac reverses that packing.
    auto ts = [](uint32_t ns) {
        wvtime t{};
        t.year = 2024;
        t.month = 3;
        t.day = 15;
        t.hour = 12;
        t.minute = 34;
        t.second = 56;
        t.frac_low[0] = uint8_t(ns);
        t.frac_low[1] = uint8_t(ns >> 8);
        t.frac_low[2] = uint8_t(ns >> 16);
        t.frac_high = uint8_t(ns >> 24);
        t.zone = 1000;
        return t;
    };
    auto frac = [](const wvtime &t) {
        return uint32_t(t.frac_low[0]) | uint32_t(t.frac_low[1]) << 8 |
               uint32_t(t.frac_low[2]) << 16 | uint32_t(t.frac_high) << 24;
    };
    wvtime cells[] = {ts(123456789), ts(999500000)};
    uint8_t tf[] = {1, 1};
    coldata td{};
    td.values = reinterpret_cast<uint8_t *>(cells);
    td.null_flags = tf;
    bdta3_col tslot{};
    tslot.data = &td;
    const ntype p9 = type_of(16, 8, 9);
    EXPECT_EQ(0, bdta3_col_adjust_values(sess.get(), &tslot, 2, &p9));
    EXPECT_EQ(123456789u, frac(cells[0]));
    const ntype p3 = type_of(16, 8, 3);
    // Precision 3 cuts 123456789 to 123000000. 999500000 rounds half up to a full second, so its
    // fraction becomes 0 and the seconds go from 56 to 57.
    EXPECT_EQ(0, bdta3_col_adjust_values(sess.get(), &tslot, 2, &p3));
    EXPECT_EQ(123000000u, frac(cells[0]));
    EXPECT_EQ(0u, frac(cells[1])); // half up, carried into the seconds
    EXPECT_EQ(57, cells[1].second);

    xdec x[1]{};
    ASSERT_EQ(0, xdec_from_dec_int64(x, 12345, 3));
    uint8_t xf[] = {1};
    coldata xd{};
    xd.values = reinterpret_cast<uint8_t *>(x);
    xd.null_flags = xf;
    bdta3_col xslot{};
    xslot.data = &xd;
    const ntype dec = type_of(9, 10, 2);
    // 12.345 fitted to scale 2 rounds to 12.35, stored as 1235 at scale 2. Precision 1 cannot hold
    // it and gives a negative code.
    EXPECT_EQ(0, bdta3_col_adjust_values(sess.get(), &xslot, 1, &dec));
    xdec want{};
    ASSERT_EQ(0, xdec_from_dec_int64(&want, 1235, 2));
    EXPECT_EQ(want.len, x[0].len);
    EXPECT_EQ(0, memcmp(want.value, x[0].value, want.len));
    const ntype narrow = type_of(9, 1, 0);
    EXPECT_GT(0, bdta3_col_adjust_values(sess.get(), &xslot, 1, &narrow));
}

// The builder reads these two parameters through this reader, so installing it switches it from
// refusing to cutting.
int32_t tolerant_reader(sess_ctx *, int32_t index)
{
    if (index == wv::dl::PARA_COMPATIBLE_MODE)
        return 4;
    if (index == wv::dl::PARA_MY_STRICT_TABLES)
        return 0;
    return 0;
}

TEST_F(Fit, BuilderPath)
{
    const ntype bin = type_of(17, 3);
    StrCol b{{std::string("abcdef"), 0}};
    // Under default parameters, six bytes in a 3-byte binary type are refused and pushed under the
    // fixed-binary builder step.
    EXPECT_EQ(-6108, bdta3_col_adjust_values_for_bldr(sess.get(), &b.slot, 1, &bin));
    EXPECT_TRUE(sess.has(-6108, "bdta3_col_adjust_fix_bin_values_for_bldr"));
    wv::dl::para_set_reader(tolerant_reader);
    EXPECT_EQ(0, bdta3_col_adjust_values_for_bldr(sess.get(), &b.slot, 1, &bin));
    EXPECT_EQ(3u, b.cells[0].len);
    const ntype vbin = type_of(18, 2);
    EXPECT_EQ(0, bdta3_col_adjust_values_for_bldr(sess.get(), &b.slot, 1, &vbin));
    EXPECT_EQ(2u, b.cells[0].len);
    const ntype chr = type_of(0, 5);
    StrCol c{{"ab", 0}, {"abcdefg", 0}};
    EXPECT_EQ(0, bdta3_col_adjust_values_for_bldr(sess.get(), &c.slot, 2, &chr));
    EXPECT_EQ(3u, c.cells[0].n_blank);
    EXPECT_EQ(5u, c.cells[1].len);
    wv::dl::para_set_reader(nullptr);
    StrCol c2{{"abcdefg", 0}};
    // The session is cleared so the check that follows sees only the error from the refused CHAR
    // value.
    sess.clear();
    EXPECT_EQ(-6108, bdta3_col_adjust_values_for_bldr(sess.get(), &c2.slot, 1, &chr));
    EXPECT_TRUE(sess.has(-6108, "bdta3_col_adjust_fix_char_values_for_bldr"));
}

// A VARCHAR counted in characters is cut to them even without the
// fault-tolerant mode; a cut leaves no implied blanks, else a 5-character
// value with 3 implied blanks cut to 4 characters would hold 7.
TEST_F(Fit, BuilderCutsVarcharToItsCharactersWithoutBlanks)
{
    dtatest::set_charset(1);
    const ntype vc = type_of(2, 20, 7, 4);
    StrCol c{{"\xC3\xA9"
              "bcde",
              3},
             {"ab", 5},
             {"abcd", 0}};
    // Row 0, "ébcde", is 6 bytes and 5 characters; it is cut to 4 characters (5 bytes) and its 3
    // blanks are dropped. Row 1 keeps only the 2 blanks that bring it to 4 characters.
    EXPECT_EQ(0, bdta3_col_adjust_values_for_bldr(sess.get(), &c.slot, 3, &vc));
    EXPECT_EQ(5u, c.cells[0].len); // four characters
    EXPECT_EQ(0u, c.cells[0].n_blank);
    EXPECT_EQ(2u, c.cells[1].len);
    EXPECT_EQ(2u, c.cells[1].n_blank); // blanks to the limit
    EXPECT_EQ(4u, c.cells[2].len);
    EXPECT_EQ(0u, c.cells[2].n_blank);
    // A BFILE text that is not one: pushed under the value step's name.
    const ntype bf = type_of(2, 512, 6);
    StrCol b{{"nocolon", 0}};
    // A BFILE text with no colon is refused, and the error is pushed by both the value step and
    // the column step.
    EXPECT_EQ(-2255, bdta3_col_adjust_values_for_bldr(sess.get(), &b.slot, 1, &bf));
    EXPECT_TRUE(sess.has(-2255, "bdta3_adjust_varchar_value_for_bldr"));
    EXPECT_TRUE(sess.has(-2255, "bdta3_col_adjust_varchar_values_for_bldr"));
}

TEST(FitTypes, SameStorageClass)
{
    const struct {
        uint16_t a, b;
        int32_t same;
    } cases[] = {{0, 2, 1}, {24, 9, 1},  {4, 4, 1},   {7, 8, 0}, {16, 23, 0}, {17, 18, 1},
                 {3, 7, 1}, {26, 16, 1}, {27, 23, 1}, {4, 5, 0}, {2, 17, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(c.same, bdta3_plsql_type_is_same(c.a, c.b)) << c.a << "," << c.b;
}

TEST(FitTrunc, TrailingBlanksOfTheKeptBytesBecomeImplied)
{
    std::string s = "ab  cd";
    colstr c{uint32_t(s.size()), 0, s.data()};
    // Cutting "ab  cd" to 4 keeps "ab  ". Its two trailing blanks become implied, leaving a length
    // of 2, which is also what the function returns.
    EXPECT_EQ(2u, bdta3_trunc_value(&c, 4));
    EXPECT_EQ(2u, c.n_blank);
    colstr d{uint32_t(s.size()), 0, s.data()};
    // A limit of 9 exceeds the 6 bytes, so nothing is cut and the full length comes back.
    EXPECT_EQ(6u, bdta3_trunc_value(&d, 9));
}

} // namespace
} // namespace bdta3_fit_test
