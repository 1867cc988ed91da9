// Server values into the numeric structure: one value alone and as a
// one-row batch column must agree; decimals and decimal texts are checked
// against Python's decimal.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <random>
#include <string>

#include "dtype_support.h"
#include "wpi/conv/dtype_numeric.h"
#include "wv_test.h"

namespace dtype_numeric_test
{
namespace
{

using namespace dtest;

// One test value in both forms the two paths read. rec goes to the per-value call and cell is the
// raw batch cell. str is the text a string source adds instead, and is_text chooses between
// add_str and add_raw in run_both.
struct Val {
    dtype_info type;
    Bytes rec;
    Bytes cell;
    std::string str;
    bool is_text = false;
};

// The record keeps T's own width, while widen stores the cell as an int32_t, and run_both steps
// the batch by cell.size(). So fixed<int16_t>(t, -32768, true) gives a 2-byte record but a 4-byte
// cell holding -32768.
template <typename T> Val fixed(dtype_info t, T v, bool widen = false)
{
    Val x{t, le<T>(v), {}, {}, false};
    if (widen)
        x.cell = le<int32_t>(static_cast<int32_t>(v));
    else
        x.cell = le<T>(v);
    return x;
}

// Both forms come from one record: the DEC record is decoded with xdec_move_from_nrec and that
// xdec is copied byte for byte into a cell of sizeof(xdec) bytes.
Val v_dec(const std::string &s)
{
    Val v{col(9, 38, 6), dec(s.c_str()), {}, {}, false};
    xdec x;
    xdec_move_from_nrec(&x, v.rec.data(), static_cast<uint16_t>(v.rec.size()));
    v.cell.resize(sizeof x);
    memcpy(v.cell.data(), &x, sizeof x);
    return v;
}

Val v_txt(const std::string &s)
{
    return {col(2, 40000), text(s), {}, s, true};
}

// Qualifiers up to 2 take the year-month layout, with n in the year field for Q_YEAR and in the
// month field otherwise. Higher qualifiers take the day-time layout, with n in the field matching
// q. The cell is the structure read back from that record.
Val v_ivl(int q, int32_t n, int32_t frac = 0)
{
    Val v;
    if (q <= 2) {
        v.type = col(20, 12, ivl_scale(q));
        v.rec = ivym(q == Q_YEAR ? n : 0, q == Q_YEAR ? 0 : n, q);
        interval_ym y;
        wv_interval_ym_read_from_rec(v.rec.data(), &y);
        v.cell.resize(sizeof y);
        memcpy(v.cell.data(), &y, sizeof y);
    } else {
        v.type = col(21, 24, ivl_scale(q));
        v.rec = ivdt(q == Q_DAY ? n : 0, q == Q_HOUR ? n : 0, q == Q_MINUTE ? n : 0,
                     q == Q_SECOND ? n : 0, frac, q);
        interval_dt d;
        wv_interval_dt_read_from_rec(v.rec.data(), &d);
        v.cell.resize(sizeof d);
        memcpy(v.cell.data(), &d, sizeof d);
    }
    return v;
}

// The per-value return code and the 19 output bytes seen as the structure; n stays zero when the
// code is negative.
struct Res {
    int32_t rc;
    wpi_numeric_struct n;
};

// Converts v once through one() into 19 bytes and once as a one-row batch column with 19-byte
// elements. A negative call-level return must equal the per-value code and ends the check.
// Otherwise a negative per-value code must be the row's only code. A non-negative one must match
// in code, written and octet lengths and all 19 bytes.
Res run_both(const Val &v, int16_t ctype = WSQL_C_NUMERIC)
{
    Ctx c;
    Out o = one(c, v.type, v.rec, ctype, 19);
    BatchCol b(v.is_text ? static_cast<int16_t>(sizeof(colstr))
                         : static_cast<int16_t>(v.cell.size()));
    if (v.is_text)
        b.add_str(v.str);
    else
        b.add_raw(v.cell.data());
    Fill f(1, 19);
    int32_t call = f.run(c, v.type, b.done(), ctype, 0, 1);
    Res r{o.rc, {}};
    if (call < 0) {
        EXPECT_EQ(call, o.rc);
        return r;
    }
    std::vector<int32_t> codes = f.codes(0);
    if (o.rc < 0) {
        EXPECT_EQ(codes, std::vector<int32_t>{o.rc});
    } else {
        // 70000 leaves the row without a code; any other non-negative return, such as the table's
        // 70005, is recorded as its single code.
        EXPECT_EQ(codes, o.rc == 70000 ? std::vector<int32_t>{} : std::vector<int32_t>{o.rc});
        EXPECT_EQ(o.written, 19);
        EXPECT_EQ(f.oct[0], 19);
        EXPECT_EQ(Bytes(f.elem(0), f.elem(0) + 19), Bytes(o.buf, o.buf + 19));
        memcpy(&r.n, o.buf, 19);
    }
    return r;
}

// The mantissa as decimal text.
std::string mantissa(const wpi_numeric_struct &n)
{
    // Bytes are folded from the highest index down, so val[0] is least significant: val[0] = 0x39
    // and val[1] = 0x30 give 0x3039, printed "12345". The do-while still prints "0" for the -0.5
    // row.
    unsigned __int128 v = 0;
    for (int i = WPI_NUMERIC_VAL_LEN - 1; i >= 0; --i)
        v = v << 8 | n.val[i];
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return s;
}

// Precision, scale, sign and mantissa are read only when rc is non-negative; the table gives sign
// 1 for positive values and 0 for negative ones.
struct Case {
    const char *what;
    Val v;
    int32_t rc;
    int prec, scale, sign;
    const char *mant;
};

TEST(NumericTarget, EdgeRows)
{
    // The two long texts differ only after the leading 7. Trailing blanks alone, 40000 of them,
    // are accepted. A digit after 32766 blanks, at offset 32767, is refused.
    const Case cases[] = {
        {"INT -123", fixed<int32_t>(col(7, 4), -123), 70000, 10, 0, 0, "123"},
        {"SMALLINT -32768", fixed<int16_t>(col(6, 2), -32768, true), 70000, 5, 0, 0, "32768"},
        {"TINYINT 127", fixed<int8_t>(col(5, 1), 127, true), 70000, 3, 0, 1, "127"},
        {"BIGINT INT64_MIN", fixed<int64_t>(col(8, 8), INT64_MIN), 70000, 19, 0, 0,
         "9223372036854775808"},
        {"BIT 1", fixed<uint8_t>(col(3, 1), 1, true), 70000, 1, 0, 1, "1"},
        {"DOUBLE 12.75 drops its fraction (decision)", fixed<double>(col(11, 8), 12.75), 70005, 38,
         0, 1, "12"},
        {"DOUBLE -0.5", fixed<double>(col(11, 8), -0.5), 70005, 38, 0, 0, "0"},
        {"DOUBLE 1e20 prints an exponent", fixed<double>(col(11, 8), 1e20), WPI_ERR_CONVERT, 0, 0,
         0, ""},
        {"DOUBLE NaN", fixed<double>(col(11, 8), NAN), WPI_ERR_CONVERT, 0, 0, 0, ""},
        {"DOUBLE inf", fixed<double>(col(11, 8), INFINITY), WPI_ERR_CONVERT, 0, 0, 0, ""},
        {"DOUBLE -inf", fixed<double>(col(11, 8), -INFINITY), WPI_ERR_CONVERT, 0, 0, 0, ""},
        {"DOUBLE 1e300", fixed<double>(col(11, 8), 1e300), WPI_ERR_CONVERT, 0, 0, 0, ""},
        {"REAL 3", fixed<float>(col(10, 4), 3.0f), 70000, 38, 0, 1, "3"},
        {"text 42.9 (decision)", v_txt("42.9"), 70005, 38, 0, 1, "42"},
        {"text 42.0", v_txt(" 42.0 "), 70000, 38, 0, 1, "42"},
        {"text 4 2", v_txt("4 2"), WPI_ERR_CONVERT, 0, 0, 0, ""},
        {"text abc", v_txt("abc"), WPI_ERR_CONVERT, 0, 0, 0, ""},
        {"text 1e5", v_txt("1e5"), WPI_ERR_CONVERT, 0, 0, 0, ""},
        {"text past the work area only blanks", v_txt("7" + std::string(40000, ' ')), 70000, 38, 0,
         1, "7"},
        {"text past the work area a digit (decision)", v_txt("7" + std::string(32766, ' ') + "8"),
         WPI_ERR_CONVERT, 0, 0, 0, ""},
        {"INTERVAL SECOND 7.25 (decision)", v_ivl(Q_SECOND, 7, 250000), 70005, 10, 0, 1, "7"},
        {"INTERVAL DAY -5", v_ivl(Q_DAY, -5), 70000, 10, 0, 0, "5"},
        {"INTERVAL MONTH 14", v_ivl(Q_MONTH, 14), 70000, 10, 0, 1, "14"},
        {"DEC 12.345", v_dec("12.345"), 70000, 5, 3, 1, "12345"},
        {"DEC 0.05", v_dec("0.05"), 70000, 3, 2, 1, "5"},
        {"DEC -7", v_dec("-7"), 70000, 1, 0, 0, "7"},
        {"DEC a 38-digit fraction stays within 38 (decision)", v_dec("0." + std::string(38, '1')),
         70000, 38, 38, 1, "11111111111111111111111111111111111111"},
        {"DEC of 39 digits", v_dec(std::string(39, '1')), WPI_ERR_CONVERT, 0, 0, 0, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Res r = run_both(k.v);
        // ASSERT ends the table at the first wrong code, since the field checks would read a zero
        // structure.
        ASSERT_EQ(r.rc, k.rc);
        if (k.rc < 0)
            continue;
        EXPECT_EQ(r.n.precision, k.prec);
        EXPECT_EQ(r.n.scale, k.scale);
        EXPECT_EQ(r.n.sign, k.sign);
        EXPECT_EQ(mantissa(r.n), k.mant);
    }
    // A composite interval, and a DEC column fetched as BINARY: the same
    // structure.
    EXPECT_EQ(run_both(v_ivl(Q_DH, 1)).rc, WPI_ERR_NO_CONVERSION);
    Res b = run_both(v_dec("-123.45"), WSQL_C_BINARY);
    ASSERT_EQ(b.rc, 70000);
    EXPECT_EQ(b.n.precision, 5);
    EXPECT_EQ(b.n.scale, 2);
    EXPECT_EQ(b.n.sign, 0);
    EXPECT_EQ(mantissa(b.n), "12345");
}

// An 18-byte element is one short of the 19 bytes the structure takes, for both C types. The batch
// call still returns 70000 and records the short-buffer code on row 0 only, while null row 1 gets
// indicator -1. The first element byte must keep 0xEE, so no partial bytes are written.
TEST(NumericTarget, ShortElements)
{
    Ctx c;
    Val v = v_dec("1.5");
    for (int16_t ct : {WSQL_C_NUMERIC, WSQL_C_BINARY}) {
        EXPECT_EQ(one(c, v.type, v.rec, ct, 18).rc, WPI_ERR_BUFFER_SHORT);
        BatchCol b(sizeof(xdec));
        b.add_raw(v.cell.data());
        b.add_null();
        Fill f(2, 18);
        ASSERT_EQ(f.run(c, v.type, b.done(), ct, 0, 2), 70000);
        EXPECT_EQ(f.codes(0), std::vector<int32_t>{WPI_ERR_BUFFER_SHORT});
        EXPECT_EQ(f.ind[1], -1);
        EXPECT_EQ(f.elems[0], 0xEE);
    }
}

TEST(NumericTarget, AsPythonDecimal)
{
    std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/wpi/oracle/numeric.py";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char kind[4], t[128], mant[64];
    int prec, scale, sign, rc;
    int rows = 0;
    // Each row holds kind, value text, precision, scale, sign, mantissa and code. A kind starting
    // with 'D' becomes a DEC record and any other kind becomes text. Widths 3, 127 and 63 leave
    // room for the terminators, and the loop stops at the first line lacking seven fields.
    while (fscanf(p, "%3s %127s %d %d %d %63s %d", kind, t, &prec, &scale, &sign, mant, &rc) == 7) {
        ++rows;
        SCOPED_TRACE(::testing::Message() << kind << " " << t);
        Val v = kind[0] == 'D' ? v_dec(t) : v_txt(t);
        ASSERT_FALSE(v.rec.empty());
        Res r = run_both(v);
        ASSERT_EQ(r.rc, rc);
        if (rc < 0)
            continue;
        EXPECT_EQ(r.n.precision, prec);
        EXPECT_EQ(r.n.scale, scale);
        EXPECT_EQ(r.n.sign, sign);
        EXPECT_EQ(mantissa(r.n), mant);
    }
    pclose(p);
    // A script that cannot start or fails prints no rows, which this bound catches.
    EXPECT_GT(rows, 2000) << "python3 oracle did not run";
}

// The structure built from a decimal's digits must be what its text gives:
// random decimals of every length and point position, signs, zero and the
// range's ends, under their own precision and scale and under scales that
// cut their digits (a batch cell carries its own), and damaged forms, which
// both must refuse or read alike.
TEST(NumericTarget, DigitsAsTheText)
{
    // A fixed seed draws the same decimals on every run, so a failing value recurs.
    std::mt19937_64 g(20261215);
    std::vector<xdec> values;
    // A text that xdec_from_char refuses fails the test and returns from the lambda without adding
    // a value.
    auto add = [&](const std::string &s) {
        xdec x;
        ASSERT_GE(xdec_from_char(&x, s.c_str(), static_cast<uint32_t>(s.size())), 0) << s;
        values.push_back(x);
    };
    for (const char *s : {"0", "1", "-1", "0.01", "-0.01", "99.99", "1E-128", "-1E-128",
                          "9.999999999999999999999999999999999999999E123", "1E37", "1E38",
                          "12345678901234567890123456789012345678", "0.1", "10", "100.5"})
        add(s);
    for (int k = 0; k < 20000; ++k) {
        std::string s = g() % 2 ? "-" : "";
        const int digits = 1 + static_cast<int>(g() % 40);
        // point runs from -1 to digits+1. Below zero it gives "0." plus up to 29 zeros before the
        // digits, and at or past the last digit it gives an integer. Otherwise it splits the
        // digits, so "12345" with point 2 becomes "12.345".
        const int point = static_cast<int>(g() % (digits + 3)) - 1;
        std::string ds;
        for (int i = 0; i < digits; ++i)
            ds.push_back(static_cast<char>('0' + g() % 10));
        if (point < 0)
            s += "0." + std::string(g() % 30, '0') + ds;
        else if (point >= digits)
            s += ds;
        else
            s += ds.substr(0, point) + "." + ds.substr(point);
        add(s);
    }
    int text_only = 0;
    // At k % 3 == 1 a random rscale from 0 to 41 is set, and one time in four a random ndigits. Of
    // the rest, k % 7 == 3 gets one random byte at index 1 to len-1, or index 1 when len is at
    // most 1. One time in three these also get a len from 0 to 21.
    for (size_t k = 0; k < values.size(); ++k) {
        xdec x = values[k];
        if (k % 3 == 1) {
            // Another scale than the digits have: digits dropped, or zeros
            // added.
            x.rscale = static_cast<uint8_t>(g() % 42);
            if (g() % 4 == 0)
                x.ndigits = static_cast<uint8_t>(g() % 42);
        } else if (k % 7 == 3) {
            // A damaged or untrimmed form: the text's own reading.
            x.value[1 + g() % (x.len > 1 ? x.len - 1 : 1)] = static_cast<uint8_t>(g() % 256);
            if (g() % 3 == 0)
                x.len = static_cast<uint8_t>(g() % 22);
        }
        SCOPED_TRACE(::testing::Message() << "value " << k << " rscale " << int{x.rscale}
                                          << " ndigits " << int{x.ndigits});
        // Presetting both to 0xAA makes the byte comparison catch a byte one path writes and the
        // other leaves.
        uint8_t a[19], b[19];
        memset(a, 0xAA, sizeof a);
        memset(b, 0xAA, sizeof b);
        // dec_numeric must give dec_numeric_text's code and the same 19 bytes, even when both
        // refuse.
        const int32_t want = wpi_cnv::dec_numeric_text(&x, a);
        ASSERT_EQ(wpi_cnv::dec_numeric(&x, b), want);
        EXPECT_EQ(Bytes(a, a + 19), Bytes(b, b + 19));
        text_only += want < 0 ? 1 : 0;
    }
    // Both outcomes are represented.
    EXPECT_GT(text_only, 100);
    EXPECT_LT(text_only, static_cast<int>(values.size()) / 2);
}

} // namespace
} // namespace dtype_numeric_test
