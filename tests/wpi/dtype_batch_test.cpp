// One batch column into the bound array: the frame's row protocol (NULLs,
// failed rows passed over, warnings, diagnostics' row numbers, call-level
// refusals), the number cells' edge rows, and the property that a value's
// outcome does not depend on whether it came alone or in a batch.
#include <gtest/gtest.h>
#include <math.h>

#include <random>

#include "dtype_support.h"
#include "wpi/core/wpi_mdl.h"
#include "wv/wpi_conv.h"
#include "wv/wvrd.h"

namespace dtype_batch_test
{
namespace
{

using namespace dtest;

// Builds a batch column from integers, with step as the cell width. With step 4, each value is
// narrowed to int32_t, so the cell holds its low 32 bits: ints({-1}) stores -1. With any other
// step, the full int64_t is stored, so callers pass 8 for BIGINT cells, as in
// ints({10000000000LL}, 8).
BatchCol ints(std::initializer_list<int64_t> v, int16_t step = 4)
{
    BatchCol b(step);
    for (int64_t x : v) {
        if (step == 4) {
            int32_t y = static_cast<int32_t>(x);
            b.add_raw(&y);
        } else {
            b.add_raw(&x);
        }
    }
    return b;
}

// Reads element i of the bound array through memcpy instead of a pointer cast, so it also works
// when the element is not aligned for T. It always reads sizeof(T) bytes, whatever elem_len the
// Fill was given.
template <typename T> T at(Fill &f, uint32_t i)
{
    T v;
    memcpy(&v, f.elem(i), sizeof v);
    return v;
}

// The three dispatchers a host program calls by name (wv/wpi_conv.h): an
// application value into the server form, that form back into a C buffer,
// and a batch column of it into a bound array, each as its cells decide.
TEST(Dispatchers, ExportedByName)
{
    Ctx c;
    const dtype_info t = col(7, 4);
    // Each row goes from an application SLONG into the 8-byte server form, then back out as
    // out_ctype, and is compared with want after reading it in that type's width.
    struct Row {
        int32_t in;
        int16_t out_ctype;
        int64_t want; // read back as the out C type
    } const rows[] = {{42, WSQL_C_SBIGINT, 42}, {-7, WSQL_C_SLONG, -7}, {300, WSQL_C_DOUBLE, 300}};
    BatchCol b(4);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        uint8_t form[8] = {};
        int64_t written = 0, chars = 0, bytes = 0;
        ASSERT_EQ(wpi_ctype2dtype(&r.in, 4, WSQL_C_SLONG, form, sizeof form, &t, &c.zone, &written,
                                  &chars, &bytes),
                  70000);
        EXPECT_EQ(written, 4);
        EXPECT_EQ(bytes, 4);
        uint8_t back[8] = {};
        int32_t used = 0;
        int64_t put = 0, full = 0;
        ASSERT_EQ(wpi_dtype2ctype(&t, form, 4, r.out_ctype, back, sizeof back, &c.zone, 0, &used,
                                  &put, &full),
                  70000);
        int64_t got = 0;
        // The read-back width follows the out C type. A DOUBLE is 8 bytes truncated to int64
        // (300.0 gives 300). An SLONG is 4 bytes, sign-extended (-7 stays -7). Anything else is
        // read as 8 bytes.
        if (r.out_ctype == WSQL_C_DOUBLE) {
            double d;
            memcpy(&d, back, 8);
            got = static_cast<int64_t>(d);
        } else if (r.out_ctype == WSQL_C_SLONG) {
            int32_t v;
            memcpy(&v, back, 4);
            got = v;
        } else {
            memcpy(&got, back, 8);
        }
        EXPECT_EQ(got, r.want);
        // Appending each input as a 4-byte cell gives the batch column the values 42, -7 and 300,
        // in the same order as rows, which the loop below relies on.
        int32_t cell = r.in;
        b.add_raw(&cell);
    }
    // The batch column into an array of SBIGINT, and a pair with no cell.
    bdta3_col *bc = b.done();
    // Three rows of 8-byte elements, wide enough for SBIGINT, and the used and ret arrays are
    // passed in. The next call passes null for both and only checks the call-level code.
    Fill f(3, 8);
    ASSERT_EQ(wpi_dtype2ctype_ex(&t, bc, 0, 3, WSQL_C_SBIGINT, &c.zone, f.used.data(), f.ret.data(),
                                 &f.fill, &f.err),
              70000);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(at<int64_t>(f, i), rows[i].in);
    Fill g(3, 8);
    EXPECT_EQ(
        wpi_dtype2ctype_ex(&t, bc, 0, 3, WSQL_C_DATE, &c.zone, nullptr, nullptr, &g.fill, &g.err),
        WPI_ERR_NO_CONVERSION);
}

TEST(BatchFrame, NullRowsAndIndicators)
{
    Ctx c;
    // Four rows: a value, a NULL with flag 0, a NULL with flag 8, and the value again.
    BatchCol b(4);
    int32_t v = 5;
    b.add_raw(&v);
    b.add_null(0);
    b.add_null(8); // NULL with the mark bit: not a value with an empty payload
    b.add_raw(&v);
    bdta3_col *bc = b.done();
    {
        // The checks rely on the untouched markers: 0xEE in element bytes and -7 in length slots.
        // A NULL row changes only its indicator, to -1, and records nothing.
        Fill f(4, 4);
        ASSERT_EQ(f.run(c, col(7, 4), bc, WSQL_C_SLONG, 0, 4), 70000);
        EXPECT_EQ(at<int32_t>(f, 0), 5);
        for (uint32_t i : {1u, 2u}) {
            EXPECT_EQ(f.ind[i], -1);
            EXPECT_EQ(f.oct[i], -7) << "octet length of a NULL row stays";
            EXPECT_EQ(f.status[i], 0);
            EXPECT_EQ(f.elem(i)[0], 0xEE);
        }
        EXPECT_EQ(f.ind[3], 0);
        EXPECT_EQ(f.oct[3], 4);
        EXPECT_EQ(f.wr[3], 4);
        EXPECT_EQ(f.ret[3], 4);
        EXPECT_EQ(f.used[3], 4);
        EXPECT_EQ(f.diag.rec_count, 0);
    }
    {
        // Without an indicator array a NULL is an error of its row.
        Fill f(4, 4);
        // Both NULL rows (1 and 2) fail, so err_count is 2, while row 3 is still converted.
        f.fill.ind = nullptr;
        ASSERT_EQ(f.run(c, col(7, 4), bc, WSQL_C_SLONG, 0, 4), 70000);
        EXPECT_EQ(f.codes(1), std::vector<int32_t>{WPI_ERR_IND_PTR});
        EXPECT_EQ(f.status[1], WPI_ROW_ERROR);
        EXPECT_EQ(f.err.err_count, 2u);
        EXPECT_EQ(at<int32_t>(f, 3), 5);
    }
    {
        // A flag that carries no payload in a result column.
        b.flags[1] = 3;
        Fill f(4, 4);
        ASSERT_EQ(f.run(c, col(7, 4), bc, WSQL_C_SLONG, 0, 4), 70000);
        EXPECT_EQ(f.codes(1), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
        EXPECT_EQ(f.elem(1)[0], 0xEE);
        b.flags[1] = 0;
    }
}

TEST(BatchFrame, RowProtocolAcrossColumns)
{
    Ctx c;
    // The same Fill is reused for three calls on these five-row columns, so per-row codes,
    // statuses and counters build up across the calls.
    BatchCol text(sizeof(colstr));
    text.add_str("abc");
    text.add_str("");
    text.add_str("   ");
    text.add_str("70000");
    text.add_str("12");
    bdta3_col *tcol = text.done();
    BatchCol dbl(8);
    for (double d : {1.5, 2.0, 3.0, 4.0, 32767.9}) {
        dbl.add_raw(&d);
    }
    bdta3_col *dcol = dbl.done();

    // Room for the widest element of the three calls.
    Fill f(5, 4);
    // Elements are 2 bytes wide for the SSHORT target here, and 4 for the SLONG call below, inside
    // the 4 bytes that Fill reserved.
    f.fill.elem_len = 2;
    // A diagnostic's row is base_row plus the one-based position: position 1 is recorded as 100 +
    // 2 = 102.
    f.err.base_row = 100;
    ASSERT_EQ(f.run(c, col(2, 10), tcol, WSQL_C_SSHORT, 0, 5), 70000);
    EXPECT_EQ(f.codes(0), std::vector<int32_t>{WPI_ERR_INVALID_CONVERT_STRING});
    EXPECT_EQ(f.codes(1), std::vector<int32_t>{WPI_ERR_ILLEGAL_CHAR});
    EXPECT_EQ(f.codes(2), std::vector<int32_t>{WPI_ERR_ILLEGAL_CHAR});
    // "70000" parses but does not fit SSHORT. "12" converts, and used reports its 2 characters.
    EXPECT_EQ(f.codes(3), std::vector<int32_t>{WPI_ERR_OUT_OF_RANGE});
    EXPECT_EQ(at<int16_t>(f, 4), 12);
    EXPECT_EQ(f.used[4], 2);
    // The empty texts are refused before the cell runs: position 1 first.
    EXPECT_EQ(wpi_get_diag_nth_rec(&f.diag, 1)->row, 102);
    EXPECT_EQ(wpi_get_diag_nth_rec(&f.diag, 1)->column, 1);
    EXPECT_EQ(f.err.err_count, 4u);

    // A later column passes over the failed rows; a warning row takes its
    // status 6 until an error in a later column overwrites it.
    f.fill.elem_len = 4;
    // On the doubles into SLONG, rows 0-3, failed by the text column, are passed over and gain no
    // second record. Row 4 truncates 32767.9 to 32767 and records warning 70005.
    ASSERT_EQ(f.run(c, col(11, 8), dcol, WSQL_C_SLONG, 0, 5), 70000);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(f.codes(i).size(), 1u) << "one record for a failed row, row " << i;
        EXPECT_EQ(f.status[i], WPI_ROW_ERROR);
    }
    EXPECT_EQ(at<int32_t>(f, 4), 32767);
    EXPECT_EQ(f.codes(4), std::vector<int32_t>{70005});
    EXPECT_EQ(f.status[4], WPI_ROW_SUCCESS_WITH_INFO);
    // The same doubles into SSHORT: 32767.9 is out of range, so row 4 appends the error after its
    // warning and its status becomes an error. Totals: one warning, and five errors (four from the
    // first call plus this one).
    ASSERT_EQ(f.run(c, col(11, 8), dcol, WSQL_C_SSHORT, 0, 5), 70000);
    EXPECT_EQ(f.codes(4), (std::vector<int32_t>{70005, WPI_ERR_OUT_OF_RANGE}));
    EXPECT_EQ(f.status[4], WPI_ROW_ERROR);
    EXPECT_EQ(f.err.warn_count, 1u);
    EXPECT_EQ(f.err.err_count, 5u);
}

TEST(BatchFrame, CallLevelRefusals)
{
    Ctx c;
    BatchCol ym(12);
    interval_ym v{1, 2, ivl_scale(Q_YM)};
    ym.add_raw(&v);
    bdta3_col *ycol = ym.done();
    BatchCol i4 = ints({1, 2, 3});
    bdta3_col *icol = i4.done();
    // Each case must be refused, or accepted, as a whole call. Element 0 and indicator 0 must keep
    // their markers, so nothing is written, even for the cases with no rows.
    struct {
        const char *what;
        dtype_info type;
        bdta3_col *col;
        int16_t ctype;
        uint32_t first, n;
        int64_t elem;
        int32_t rc;
    } const cases[] = {
        {"YEAR TO MONTH into SLONG, no rows", col(20, 12, ivl_scale(Q_YM)), ycol, WSQL_C_SLONG, 0,
         0, 4, WPI_ERR_NO_CONVERSION},
        {"YEAR TO MONTH into DOUBLE", col(20, 12, ivl_scale(Q_YM)), ycol, WSQL_C_DOUBLE, 0, 1, 8,
         WPI_ERR_NO_CONVERSION},
        {"DAY TO SECOND into BIT", col(21, 24, ivl_scale(6)), ycol, WSQL_C_BIT, 0, 1, 1,
         WPI_ERR_NO_CONVERSION},
        {"element below the target", col(7, 4), icol, WSQL_C_SBIGINT, 0, 3, 4,
         WPI_ERR_BUFFER_SHORT},
        {"element below the target, no rows", col(7, 4), icol, WSQL_C_SBIGINT, 0, 0, 4,
         WPI_ERR_BUFFER_SHORT},
        {"rows past the batch", col(7, 4), icol, WSQL_C_SLONG, 2, 2, 4, WPI_ERR_INVALID_MSG},
        {"cell size of another class", col(8, 8), icol, WSQL_C_SLONG, 0, 1, 4, WPI_ERR_INVALID_MSG},
        {"BFILE column", col(2, 512, 6), icol, WSQL_C_SSHORT, 0, 1, 2, WPI_ERR_NO_CONVERSION},
        {"C type 35", col(7, 4), icol, 35, 0, 1, 4, WPI_ERR_NO_CONVERSION},
        {"C type 1002", col(7, 4), icol, 1002, 0, 1, 4, WPI_ERR_NO_CONVERSION},
        {"BOOLEAN slot", col(13, 1), icol, WSQL_C_SLONG, 0, 1, 4, WPI_ERR_NO_CONVERSION},
        {"n = 0", col(7, 4), icol, WSQL_C_SLONG, 3, 0, 4, 70000},
    };
    // Cases to note: a 4-byte element below the SBIGINT target is refused even when n is 0. first
    // 2 with n 2 runs past the three-row column. first 3 with n 0 ends exactly at the column's end
    // and succeeds.
    for (auto &k : cases) {
        Fill f(3, k.elem);
        EXPECT_EQ(f.run(c, k.type, k.col, k.ctype, k.first, k.n), k.rc) << k.what;
        EXPECT_EQ(f.elems[0], 0xEE) << k.what;
        EXPECT_EQ(f.ind[0], -7) << k.what;
    }
}

// dec2doub is a process-wide model setting. It is saved and restored so other tests see its prior
// value. With it set to 1, a DEFAULT target on this decimal column yields a double.
TEST(BatchFrame, UndeclaredDecimalAsDefault)
{
    Ctx c;
    BatchCol b(sizeof(xdec));
    xdec x;
    xdec_from_char(&x, "2.5", 3);
    b.add_raw(&x);
    bdta3_col *bc = b.done();
    uint8_t saved = wpi_mdl_get_dec2doub();
    wpi_mdl_set_dec2doub(1);
    Fill f(1, 8);
    ASSERT_EQ(f.run(c, col(9, 0, 0), bc, WSQL_C_DEFAULT, 0, 1), 70000);
    EXPECT_EQ(at<double>(f, 0), 2.5);
    EXPECT_EQ(f.used[0], 30);
    wpi_mdl_set_dec2doub(saved);
}

TEST(BatchNumbers, EdgeRows)
{
    Ctx c;
    struct Row {
        const char *what;
        dtype_info type;
        BatchCol col;
        int16_t ctype;
        int32_t code; // the row's recorded code, 0 for none
        double want;
    };
    auto dbl = [](double d) {
        BatchCol b(8);
        b.add_raw(&d);
        return b;
    };
    auto dec1 = [](const char *s) {
        BatchCol b(sizeof(xdec));
        xdec x;
        xdec_from_char(&x, s, static_cast<uint32_t>(strlen(s)));
        b.add_raw(&x);
        return b;
    };
    auto str = [](const char *s) {
        BatchCol b(sizeof(colstr));
        b.add_str(s);
        return b;
    };
    std::vector<Row> rows;
    rows.push_back({"DEC 32767.4 SSHORT", col(9, 10, 1), dec1("32767.4"), WSQL_C_SSHORT, 0, 32767});
    rows.push_back({"DEC 32767.5 SSHORT", col(9, 10, 1), dec1("32767.5"), WSQL_C_SSHORT,
                    WPI_ERR_OUT_OF_RANGE, 0});
    rows.push_back({"DEC -0.5 SSHORT", col(9, 10, 1), dec1("-0.5"), WSQL_C_SSHORT, 0, -1});
    rows.push_back({"DOUBLE 32767.9 SSHORT", col(11, 8), dbl(32767.9), WSQL_C_SSHORT,
                    WPI_ERR_OUT_OF_RANGE, 0});
    rows.push_back({"[d] DOUBLE -1.7 SSHORT", col(11, 8), dbl(-1.7), WSQL_C_SSHORT, 70005, -1});
    rows.push_back(
        {"DOUBLE -0.5 UBIGINT", col(11, 8), dbl(-0.5), WSQL_C_UBIGINT, WPI_ERR_OUT_OF_RANGE, 0});
    rows.push_back({"INT -1 ULONG", col(7, 4), ints({-1}), WSQL_C_ULONG, WPI_ERR_OUT_OF_RANGE, 0});
    rows.push_back(
        {"INT -1 UBIGINT", col(7, 4), ints({-1}), WSQL_C_UBIGINT, WPI_ERR_OUT_OF_RANGE, 0});
    rows.push_back(
        {"TINYINT -5 UTINYINT", col(5, 1), ints({-5}), WSQL_C_UTINYINT, WPI_ERR_OUT_OF_RANGE, 0});
    rows.push_back({"TINYINT -5 STINYINT", col(5, 1), ints({-5}), WSQL_C_STINYINT, 0, -5});
    rows.push_back({"' 42 ' SSHORT", col(2, 10), str(" 42 "), WSQL_C_SSHORT, 0, 42});
    rows.push_back(
        {"'70000' SSHORT", col(2, 10), str("70000"), WSQL_C_SSHORT, WPI_ERR_OUT_OF_RANGE, 0});
    rows.push_back(
        {"[d] '1e39' FLOAT", col(2, 10), str("1e39"), WSQL_C_FLOAT, WPI_ERR_OUT_OF_RANGE, 0});
    rows.push_back(
        {"DOUBLE 1e-40 FLOAT", col(11, 8), dbl(1e-40), WSQL_C_FLOAT, WPI_ERR_OUT_OF_RANGE, 0});
    rows.push_back({"DOUBLE -0.0 BIT", col(11, 8), dbl(-0.0), WSQL_C_BIT, 0, 0});
    rows.push_back({"DOUBLE 0.4 BIT", col(11, 8), dbl(0.4), WSQL_C_BIT, 0, 1});
    rows.push_back({"DEC 0.001 BIT", col(9, 10, 3), dec1("0.001"), WSQL_C_BIT, 0, 1});
    rows.push_back({"BIGINT 1e10 BIT", col(8, 8), ints({10000000000LL}, 8), WSQL_C_BIT, 0, 1});
    for (Row &r : rows) {
        bdta3_col *bc = r.col.done();
        Fill f(1, 8);
        ASSERT_EQ(f.run(c, r.type, bc, r.ctype, 0, 1), 70000) << r.what;
        std::vector<int32_t> want_codes;
        if (r.code != 0)
            want_codes.push_back(r.code);
        EXPECT_EQ(f.codes(0), want_codes) << r.what;
        // Only error codes stop the value check. A row with warning 70005 must still hold its
        // value.
        if (r.code < 0)
            continue;
        double got;
        switch (r.ctype) {
        case WSQL_C_SSHORT:
            got = at<int16_t>(f, 0);
            break;
        case WSQL_C_STINYINT:
            got = at<int8_t>(f, 0);
            break;
        case WSQL_C_BIT:
            got = at<uint8_t>(f, 0);
            break;
        case WSQL_C_FLOAT:
            got = at<float>(f, 0);
            break;
        default:
            got = static_cast<double>(at<int64_t>(f, 0));
        }
        EXPECT_EQ(got, r.want) << r.what;
    }
}

// ROWID parts combine as first << 60 | second << 44 | row. The bytes hold first in 2 bytes, second
// in 4 and row in 6, big-endian, so bin gives 1, 2, 3.
TEST(BatchNumbers, RowidsAsOldRowNumbers)
{
    Ctx c;
    // first 1, second 2, row 3: (1 << 60) | (2 << 44) | 3.
    const int64_t old = (int64_t(1) << 60) | (int64_t(2) << 44) | 3;
    Bytes bin{0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3};
    Out o = one(c, col(28, 12), bin, WSQL_C_SBIGINT);
    ASSERT_EQ(o.rc, 70000);
    int64_t got;
    memcpy(&got, o.buf, 8);
    EXPECT_EQ(got, old);
    // That combined number does not fit 32 bits. The small row id 9 does, as ULONG.
    EXPECT_EQ(one(c, col(28, 12), bin, WSQL_C_SLONG).rc, WPI_ERR_OUT_OF_RANGE);
    Bytes small{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    o = one(c, col(28, 12), small, WSQL_C_ULONG);
    ASSERT_EQ(o.rc, 70000);
    uint32_t got32;
    memcpy(&got32, o.buf, 4);
    EXPECT_EQ(got32, 9u);
    // A part beyond the layout.
    Bytes wide{0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(one(c, col(28, 12), wide, WSQL_C_SBIGINT).rc, WPI_ERR_OUT_OF_RANGE);

    // A call that starts past row 0 reads its own rows.
    BatchCol b(sizeof(wvrd));
    // Rows hold row ids 5, 6 and 7. With first 1 and n 2, output positions 0 and 1 get rows 6 and
    // 7.
    for (int64_t r : {5, 6, 7}) {
        wvrd rd{0, 0, r};
        b.add_raw(&rd);
    }
    bdta3_col *bc = b.done();
    Fill f(2, 8);
    ASSERT_EQ(f.run(c, col(28, 12), bc, WSQL_C_SBIGINT, 1, 2), 70000);
    EXPECT_EQ(at<int64_t>(f, 0), 6);
    EXPECT_EQ(at<int64_t>(f, 1), 7);
    EXPECT_EQ(f.used[0], 16);
}

TEST(BatchNumbers, LongRunsOfCopiedValues)
{
    // More rows than one run of the copy loop, with NULLs, a malformed flag
    // and rows failed by an earlier column, in every length-array layout and
    // with a wider stride: each row as the row-by-row rule says.
    Ctx c;
    // A fixed seed keeps the column reproducible. About 2 in 100 rows are NULLs (pick 0 gives flag
    // 0, pick 1 gives flag 8). vals is drawn for every row, so the sequence stays the same
    // whatever the pick.
    const uint32_t n = 1000;
    std::mt19937 g(5);
    BatchCol b(4);
    std::vector<int32_t> vals(n);
    for (uint32_t r = 0; r < n; ++r) {
        vals[r] = static_cast<int32_t>(g());
        uint32_t pick = g() % 100;
        if (pick < 2)
            b.add_null(pick == 0 ? 0 : 8);
        else
            b.add_raw(&vals[r]);
        // One malformed flag in each of the first runs, among them bytes one
        // bit away from a value's or a NULL's, which the copy loop's
        // eight-at-a-time test must refuse.
        static const uint8_t kBad[] = {3, 4, 9, 10, 11, 0x10, 0x81, 0xFF};
        // Rows 10, 74, ..., 458 (r % 64 == 10 in the first eight blocks of 64) have their
        // just-added flag replaced by kBad, in order.
        if (r % 64 == 10 && r / 64 < 8)
            b.flags.back() = kBad[r / 64];
    }
    bdta3_col *bc = b.done();
    const dtype_info kInt = col(7, 4);
    // Sixteen runs: four layouts, two strides, and aligned or 1-byte-skewed bases. In layout 1,
    // Fill gets true, and the checks expect the length in the indicator slot and skip the octet
    // array. Layout 2 drops the indicator array and layout 3 the written array.
    for (int layout = 0; layout < 4; ++layout)
        for (int64_t stride : {4, 12})
            for (int skew : {0, 1}) {
                SCOPED_TRACE(::testing::Message()
                             << "layout " << layout << " stride " << stride << " skew " << skew);
                Fill f(n, stride, layout == 1);
                // A bound array that is not aligned for its type.
                f.fill.base = f.elems.data() + skew;
                auto elem = [&](uint32_t r) { return f.elems.data() + skew + r * stride; };
                if (layout == 2)
                    f.fill.ind = nullptr;
                if (layout == 3)
                    f.fill.written = nullptr;
                // Rows 0, 300, 600 and 900 are marked as failed by an earlier column. They must
                // stay untouched and gain no record.
                for (uint32_t r = 0; r < n; r += 300) {
                    f.flags[r] = 1; // failed in an earlier column
                }
                ASSERT_EQ(wpi_dtype2ctype_ex(&kInt, bc, 0, n, WSQL_C_SLONG, &c.zone, nullptr,
                                             nullptr, &f.fill, &f.err),
                          70000);
                for (uint32_t r = 0; r < n; ++r) {
                    uint8_t flag = b.flags[r];
                    // Only flags 1 and 2 carry a value, and only on rows not already failed.
                    bool value = f.flags[r] == 0 && (flag == 1 || flag == 2);
                    if (r % 300 == 0) {
                        EXPECT_EQ(elem(r)[0], 0xEE) << r;
                        EXPECT_TRUE(f.codes(r).empty()) << r;
                        continue;
                    }
                    if (value) {
                        int32_t got;
                        memcpy(&got, elem(r), 4);
                        EXPECT_EQ(got, vals[r]) << r;
                        if (layout == 1) {
                            EXPECT_EQ(f.ind[r], 4) << r;
                        } else if (layout != 2) {
                            EXPECT_EQ(f.ind[r], 0) << r;
                        }
                        if (layout != 1) {
                            EXPECT_EQ(f.oct[r], 4) << r;
                        }
                        if (layout != 3) {
                            EXPECT_EQ(f.wr[r], 4) << r;
                        }
                        continue;
                    }
                    // NULL or malformed: the element and the lengths untouched.
                    EXPECT_EQ(elem(r)[0], 0xEE) << r;
                    // The written slot keeps -7 on every non-value row. Without an indicator
                    // array, a NULL becomes a WPI_ERR_IND_PTR error instead.
                    EXPECT_EQ(f.wr[r], -7) << r;
                    if (flag != 0 && flag != 8) {
                        EXPECT_EQ(f.codes(r), std::vector<int32_t>{WPI_ERR_INVALID_MSG}) << r;
                    } else if (layout == 2) {
                        EXPECT_EQ(f.codes(r), std::vector<int32_t>{WPI_ERR_IND_PTR}) << r;
                        EXPECT_EQ(f.oct[r], -7) << r;
                    } else {
                        EXPECT_EQ(f.ind[r], -1) << r;
                        if (layout != 1) {
                            EXPECT_EQ(f.oct[r], -7) << r;
                        }
                    }
                }
            }
}

TEST(BatchFrame, InterfaceCodesOfRowRoutines)
{
    // Codes whose low 16 bits are 0 or 1 are successes; others fail the row
    // without a record.
    struct {
        int32_t code;
        bool fails;
    } const cases[] = {{0, false}, {1, false},  {0x10000, false}, {0x10001, false},
                       {-1, true}, {100, true}, {99, true},       {2, true}};
    for (auto &k : cases) {
        Fill f(1, 4);
        wpi_set_err_info_code_ex(&f.err, k.code, 0);
        // A failing code marks row 0 failed (flag 1, error status) and counts one error, but adds
        // no diagnostic record.
        EXPECT_EQ(f.flags[0], k.fails ? 1 : 0) << k.code;
        EXPECT_EQ(f.status[0], k.fails ? WPI_ROW_ERROR : 0) << k.code;
        EXPECT_EQ(f.err.err_count, k.fails ? 1u : 0u) << k.code;
        EXPECT_EQ(f.diag.rec_count, 0) << k.code;
    }
}

} // namespace
} // namespace dtype_batch_test
