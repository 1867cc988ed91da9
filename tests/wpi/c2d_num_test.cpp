// Application values into the server's number forms, and the dispatcher in
// front of every C-to-server cell.
#include <math.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <string>

#include "dtype_support.h"
#include "wpi/conv/ctype2dtype.h"
#include "wv_test.h"

namespace c2d_num_test
{
namespace
{

using namespace dtest;

// One source value as handed to the converter: the bytes and the length argument, which rows set
// apart from v.size() (0, WPI_NTS, -4) to test how the dispatcher reads lengths.
struct In {
    Bytes v;
    int64_t len;
};

// Takes the value's little-endian bytes from le and uses sizeof as the length, so
// val(int16_t{300}) gives two bytes and length 2.
template <typename T> In val(T v)
{
    return {le(v), static_cast<int64_t>(sizeof v)};
}

// Passes raw bytes with their own count as the length, so an empty vector gives length 0 and,
// through put, a null source pointer.
In bytes(Bytes b)
{
    int64_t n = static_cast<int64_t>(b.size());
    return {std::move(b), n};
}

// Adds a trailing NUL so a WPI_NTS length still finds an end; a len of -2 means the text's own
// size, and any other len, such as WPI_NTS or -4, is passed unchanged.
In str(const std::string &s, int64_t len = -2)
{
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return {b, len == -2 ? static_cast<int64_t>(s.size()) : len};
}

// Builds a NUMERIC struct with sign 1 for zero and positive values and 0 for negative ones, and
// the magnitude as 16 little-endian bytes; numeric(-125, 3) has sign 0, val[0] = 125 and scale 3,
// which the rows read as -0.125.
wpi_numeric_struct numeric(__int128 v, int scale, int prec = 38)
{
    wpi_numeric_struct n{};
    n.precision = static_cast<uint8_t>(prec);
    n.scale = static_cast<int8_t>(scale);
    n.sign = v < 0 ? 0 : 1;
    unsigned __int128 m = static_cast<unsigned __int128>(v < 0 ? -v : v);
    // Each pass stores the low byte and shifts right by 8, so 16 passes cover all 128 bits, lowest
    // byte first.
    for (int i = 0; i < 16; ++i, m >>= 8)
        n.val[i] = static_cast<uint8_t>(m);
    return n;
}

// Sets only the field that kind picks: 1 year, 2 month, 3 day, 4 hour, 5 minute, and any other
// kind the seconds plus fraction. The rows use kind 6 with fraction 500000000 for the half second
// in "SECOND 5.5". neg sets interval_sign to 1.
wpi_interval_struct ivl(int kind, bool neg, uint32_t field, uint32_t frac = 0)
{
    wpi_interval_struct s{};
    s.interval_type = kind;
    s.interval_sign = neg ? 1 : 0;
    switch (kind) {
    case 1:
        s.intval.year_month.year = field;
        break;
    case 2:
        s.intval.year_month.month = field;
        break;
    case 3:
        s.intval.day_second.day = field;
        break;
    case 4:
        s.intval.day_second.hour = field;
        break;
    case 5:
        s.intval.day_second.minute = field;
        break;
    default:
        s.intval.day_second.second = field;
        s.intval.day_second.fraction = frac;
    }
    return s;
}

// What one conversion gives back: the result code, the destination buffer, the bytes written and
// the characters and bytes taken from the source.
struct W {
    int32_t rc;
    Bytes out;
    int64_t written, used_chars, used_bytes;
};

// The buffer is cap + 8 bytes of 0xEE, so a test can check that the byte just after the written
// value, or just after the capacity, is untouched. A negative cap still gets an 8-byte buffer
// while the converter receives the negative cap.
W put(Ctx &c, const In &in, int16_t ctype, const dtype_info &t, int64_t cap = 64)
{
    W w;
    w.out.assign(static_cast<size_t>(cap < 0 ? 0 : cap) + 8, 0xEE);
    // An empty source vector becomes a null pointer, which is how the "no source" rows reach the
    // length checks.
    w.rc = wpi_ctype2dtype(in.v.empty() ? nullptr : in.v.data(), in.len, ctype, w.out.data(), cap,
                           &t, &c.zone, &w.written, &w.used_chars, &w.used_bytes);
    return w;
}

// Reads the first sizeof(T) destination bytes as a T in host byte order; memcpy avoids an
// unaligned read.
template <typename T> T got(const W &w)
{
    T v;
    memcpy(&v, w.out.data(), sizeof v);
    return v;
}

// Treats the written bytes as a stored DEC value and reads them back through the fetch side as
// NCHAR text from a DEC(38,38) column, so a row's expectation is the decimal as text, such as
// "123.45".
std::string dec_text(Ctx &c, const W &w)
{
    Bytes rec(w.out.begin(), w.out.begin() + w.written);
    Out o = one(c, col(9, 38, 38), rec, WSQL_C_NCHAR);
    EXPECT_EQ(o.rc, 70000);
    return std::string(reinterpret_cast<char *>(o.buf), static_cast<size_t>(o.written));
}

// A quiet NaN, shared by the rows that send NaN as DOUBLE or FLOAT.
const double kNaN = nan("");

// Checks the dispatcher's first gates: a null source or a bad length gives WPI_ERR_BUFFER_LEN, an
// unknown C type or a pair with no cell gives WPI_ERR_NO_CONVERSION, and the rows named as NULL
// give 70001.
TEST(C2dDispatch, LengthsEmptyValuesAndTypes)
{
    Ctx c;
    int16_t one16 = 1;
    struct Case {
        const char *what;
        In in;
        int16_t ctype;
        dtype_info t;
        int32_t compat;
        int32_t rc;
    } const cases[] = {
        {"positive length, no source", {{}, 2}, WSQL_C_SSHORT, col(6), 0, WPI_ERR_BUFFER_LEN},
        {"fixed C type, no source", {{}, 0}, WSQL_C_SSHORT, col(6), 0, WPI_ERR_BUFFER_LEN},
        {"NUL-terminated, no source",
         {{}, WPI_NTS},
         WSQL_C_NCHAR,
         col(2, 10),
         0,
         WPI_ERR_BUFFER_LEN},
        {"length -4", str("12", -4), WSQL_C_NCHAR, col(2, 10), 0, WPI_ERR_BUFFER_LEN},
        {"C type 35", val(one16), 35, col(6), 0, WPI_ERR_NO_CONVERSION},
        {"C type 999", val(one16), 999, col(6), 0, WPI_ERR_NO_CONVERSION},
        {"C type 1001", val(one16), 1001, col(6), 0, WPI_ERR_NO_CONVERSION},
        {"C type 1003", val(one16), 1003, col(6), 0, WPI_ERR_NO_CONVERSION},
        {"C type -1", val(one16), -1, col(6), 0, WPI_ERR_NO_CONVERSION},
        {"BFILE handle into plain VARCHAR", val(one16), WSQL_C_BFILE, col(2, 512), 0,
         WPI_ERR_NO_CONVERSION},
        {"type code without slot", val(one16), WSQL_C_SSHORT, col(4), 0, WPI_ERR_NO_CONVERSION},
        {"pair without cell", val(one16), WSQL_C_SSHORT, col(14), 0, WPI_ERR_NO_CONVERSION},
        {"DEFAULT into DAY-TIME interval", str("1"), WSQL_C_DEFAULT, col(21), 0,
         WPI_ERR_NO_CONVERSION},
        {"SSHORT of length 0 converts", {le(one16), 0}, WSQL_C_SSHORT, col(6), 0, 70000},
        {"DEFAULT of length 0 is NULL", {le(one16), 0}, WSQL_C_DEFAULT, col(6), 0, 70001},
        {"empty text into INT is NULL", str(""), WSQL_C_NCHAR, col(7), 0, 70001},
        {"empty text into VARCHAR, compat 2", str(""), WSQL_C_NCHAR, col(2, 10), 2, 70001},
        {"empty NUL-terminated text, compat 2", str("", WPI_NTS), WSQL_C_NCHAR, col(2, 10), 2,
         70001},
        {"empty bytes into BINARY, compat 2", bytes({}), WSQL_C_BINARY, col(17, 4), 2, 70001},
    };
    // Each row sets its compat mode first, since the rows with compat 2 are the ones where empty
    // text into VARCHAR or empty bytes into BINARY count as NULL.
    for (auto &k : cases) {
        c.zone.svr_compat_mode = k.compat;
        W w = put(c, k.in, k.ctype, k.t);
        EXPECT_EQ(w.rc, k.rc) << k.what;
        // A NULL result or any refusal must leave the written count at 0.
        if (k.rc == 70001 || k.rc < 0) {
            EXPECT_EQ(w.written, 0) << k.what;
        }
    }
    // Resets to 0 so the checks below do not run with the compat 2 left by the last row.
    c.zone.svr_compat_mode = 0;
    // A fixed-width C type ignores the length: SSHORT with length 0 still reads its two bytes,
    // giving -7 and two bytes written.
    W w = put(c, {le(int16_t{-7}), 0}, WSQL_C_SSHORT, col(6));
    EXPECT_EQ(got<int16_t>(w), -7);
    EXPECT_EQ(w.written, 2);
    // The default C type of SMALLINT is SSHORT, with the buffer length given.
    w = put(c, val(int16_t{300}), WSQL_C_DEFAULT, col(6));
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(got<int16_t>(w), 300);
}

// With WSQL_C_DEFAULT the C type follows the target, so each value is sent at its natural width.
// BIT and BOOLEAN store a single byte 1 for sources 5 and 1; every other target holds the source
// bytes unchanged.
TEST(C2dDispatch, DefaultTypeNamesTheNaturalCell)
{
    const dtype_info tbool = col(13);
    Ctx c;
    struct Case {
        In in;
        dtype_info t;
        int64_t written;
    } const cases[] = {
        {val(uint8_t{5}), col(3), 1},  {val(int8_t{-5}), col(5), 1}, {val(int32_t{-5}), col(7), 4},
        {val(int64_t{-5}), col(8), 8}, {val(1.5f), col(10), 4},      {val(1.5), col(11), 8},
        {val(int32_t{1}), tbool, 1},
    };
    for (auto &k : cases) {
        W w = put(c, k.in, WSQL_C_DEFAULT, k.t);
        ASSERT_EQ(w.rc, 70000) << k.t.type;
        EXPECT_EQ(w.written, k.written) << k.t.type;
        // For targets 3 and 13 the expected bytes are {1}; for all others they are the input
        // bytes, so DEFAULT copies those values byte for byte.
        EXPECT_EQ(Bytes(w.out.begin(), w.out.begin() + w.written),
                  k.t.type == 3 || k.t.type == 13 ? Bytes{1} : k.in.v)
            << k.t.type;
    }
}

// Each row: a source, its C type, the target; the result, and the value read
// back through the fetch side as a 64-bit integer when the result is not
// negative.
TEST(C2dNumbers, IntegerBitAndBooleanTargets)
{
    Ctx c;
    struct Case {
        const char *what;
        In in;
        int16_t ctype;
        int32_t type;
        int32_t rc;
        int64_t back;
    } const cases[] = {
        {"SSHORT -1 into BOOLEAN", val(int16_t{-1}), WSQL_C_SSHORT, 13, WPI_ERR_OUT_OF_RANGE, 0},
        {"SSHORT 2 into BOOLEAN", val(int16_t{2}), WSQL_C_SSHORT, 13, WPI_ERR_OUT_OF_RANGE, 0},
        {"SSHORT 1 into BOOLEAN", val(int16_t{1}), WSQL_C_SSHORT, 13, 70000, 1},
        {"USHORT 128 into TINYINT", val(uint16_t{128}), WSQL_C_USHORT, 5, WPI_ERR_OUT_OF_RANGE, 0},
        {"STINYINT -128 into TINYINT", val(int8_t{-128}), WSQL_C_STINYINT, 5, 70000, -128},
        {"ULONG 3e9 into INT", val(uint32_t{3000000000u}), WSQL_C_ULONG, 7, WPI_ERR_OUT_OF_RANGE,
         0},
        {"ULONG 3e9 into BIGINT", val(uint32_t{3000000000u}), WSQL_C_ULONG, 8, 70000, 3000000000},
        {"UBIGINT 2^63 into BIGINT", val(uint64_t{1} << 63), WSQL_C_UBIGINT, 8,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"UBIGINT 2^63-1 into BIGINT", val(uint64_t{INT64_MAX}), WSQL_C_UBIGINT, 8, 70000,
         INT64_MAX},
        {"SBIGINT min into BIGINT", val(int64_t{INT64_MIN}), WSQL_C_SBIGINT, 8, 70000, INT64_MIN},
        {"SLONG -32769 into SMALLINT", val(int32_t{-32769}), WSQL_C_SLONG, 6, WPI_ERR_OUT_OF_RANGE,
         0},
        {"SLONG -2 into BIT", val(int32_t{-2}), WSQL_C_SLONG, 3, 70000, 1},
        {"DOUBLE 127.9 into TINYINT", val(127.9), WSQL_C_DOUBLE, 5, 70005, 127},
        {"DOUBLE 127.0 into TINYINT", val(127.0), WSQL_C_DOUBLE, 5, 70000, 127},
        {"DOUBLE 128.0 into TINYINT", val(128.0), WSQL_C_DOUBLE, 5, WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE -128.9 into TINYINT", val(-128.9), WSQL_C_DOUBLE, 5, 70005, -128},
        {"FLOAT 2^31 into INT", val(2147483648.0f), WSQL_C_FLOAT, 7, WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE 2^31-1 into INT", val(2147483647.0), WSQL_C_DOUBLE, 7, 70000, 2147483647},
        {"DOUBLE 2^63 into BIGINT", val(9223372036854775808.0), WSQL_C_DOUBLE, 8,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"FLOAT 2^63 into BIGINT", val(9223372036854775808.0f), WSQL_C_FLOAT, 8,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE -2^63 into BIGINT", val(-9223372036854775808.0), WSQL_C_DOUBLE, 8, 70000,
         INT64_MIN},
        // Decision: NaN into integer and BIT targets is refused.
        {"DOUBLE NaN into INT", val(kNaN), WSQL_C_DOUBLE, 7, WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE NaN into BIT", val(kNaN), WSQL_C_DOUBLE, 3, WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE inf into BIGINT", val(HUGE_VAL), WSQL_C_DOUBLE, 8, WPI_ERR_OUT_OF_RANGE, 0},
        // Decision: float into BIT is 1 when |x| >= 1, no 32-bit cast.
        {"DOUBLE 0.5 into BIT", val(0.5), WSQL_C_DOUBLE, 3, 70000, 0},
        {"DOUBLE -1.5 into BIT", val(-1.5), WSQL_C_DOUBLE, 3, 70000, 1},
        {"DOUBLE 2^32 into BIT", val(4294967296.0), WSQL_C_DOUBLE, 3, 70000, 1},
        {"DOUBLE 1e300 into BIT", val(1e300), WSQL_C_DOUBLE, 3, 70000, 1},
        {"DOUBLE inf into BIT", val(-HUGE_VAL), WSQL_C_DOUBLE, 3, 70000, 1},
        {"BIT 2 into BIT", val(uint8_t{2}), WSQL_C_BIT, 3, 70000, 1},
        {"BIT 7 into INT", val(uint8_t{7}), WSQL_C_BIT, 7, 70000, 1},
        {"BIT 2 into BOOLEAN", val(uint8_t{2}), WSQL_C_BIT, 13, WPI_ERR_OUT_OF_RANGE, 0},
        {"BIT 1 into BOOLEAN", val(uint8_t{1}), WSQL_C_BIT, 13, 70000, 1},
        // A BIT of length 0 has no byte: it counts as 0 into every target.
        {"BIT of length 0 into INT", {Bytes{1}, 0}, WSQL_C_BIT, 7, 70000, 0},
        {"BIT of length 0 into TINYINT", {Bytes{1}, 0}, WSQL_C_BIT, 5, 70000, 0},
        {"BIT of length 0 into BIGINT", {Bytes{1}, 0}, WSQL_C_BIT, 8, 70000, 0},
        {"BIT of length 0 into BIT", {Bytes{1}, 0}, WSQL_C_BIT, 3, 70000, 0},
        {"BIT of length 0 into BOOLEAN", {Bytes{7}, 0}, WSQL_C_BIT, 13, 70000, 0},
        {"BINARY 3 bytes into INT", bytes({1, 2, 3}), WSQL_C_BINARY, 7, WPI_ERR_OUT_OF_RANGE, 0},
        {"BINARY 4 bytes into INT", bytes({1, 2, 0, 0}), WSQL_C_BINARY, 7, 70000, 0x0201},
        {"BINARY 2 bytes into SMALLINT", bytes({0xFF, 0xFF}), WSQL_C_BINARY, 6, 70000, -1},
        {"BINARY 1 byte into BIT", bytes({0x40}), WSQL_C_BINARY, 3, 70000, 1},
        {"BINARY 2 bytes into TINYINT", bytes({1, 2}), WSQL_C_BINARY, 5, WPI_ERR_OUT_OF_RANGE, 0},
        {"negative DAY 128 into TINYINT", val(ivl(3, true, 128)), WSQL_C_INTERVAL_DAY, 5, 70000,
         -128},
        {"positive DAY 128 into TINYINT", val(ivl(3, false, 128)), WSQL_C_INTERVAL_DAY, 5,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"YEAR u32 max, negative, into BIGINT", val(ivl(1, true, UINT32_MAX)), WSQL_C_INTERVAL_YEAR,
         8, 70000, -int64_t{UINT32_MAX}},
        {"negative MINUTE into BIT", val(ivl(5, true, 3)), WSQL_C_INTERVAL_MINUTE, 3, 70000, 1},
        {"HOUR 0 into BIT", val(ivl(4, true, 0)), WSQL_C_INTERVAL_HOUR, 3, 70000, 0},
        // Decision: a dropped non-zero fraction of SECOND warns.
        {"SECOND 5.5 into INT", val(ivl(6, false, 5, 500000000)), WSQL_C_INTERVAL_SECOND, 7, 70005,
         5},
        {"SECOND -5.5 into SMALLINT", val(ivl(6, true, 5, 500000000)), WSQL_C_INTERVAL_SECOND, 6,
         70005, -5},
        {"SECOND 5.0 into INT", val(ivl(6, false, 5)), WSQL_C_INTERVAL_SECOND, 7, 70000, 5},
        // Decision: 70005 when a non-zero fraction is dropped, every width;
        // INT takes the exact integer part. BIGINT warns for any scale.
        {"NUMERIC 12.50 into BIGINT", val(numeric(1250, 2, 4)), WSQL_C_NUMERIC, 8, 70005, 12},
        {"NUMERIC 12.50 into INT", val(numeric(1250, 2, 4)), WSQL_C_NUMERIC, 7, 70005, 12},
        {"NUMERIC 12.00 into BIGINT", val(numeric(1200, 2, 4)), WSQL_C_NUMERIC, 8, 70005, 12},
        {"NUMERIC 12.00 into INT", val(numeric(1200, 2, 4)), WSQL_C_NUMERIC, 7, 70000, 12},
        {"NUMERIC 12 into BIGINT", val(numeric(12, 0, 4)), WSQL_C_NUMERIC, 8, 70000, 12},
        {"NUMERIC -12.5 into TINYINT", val(numeric(-125, 1)), WSQL_C_NUMERIC, 5, 70005, -12},
        {"NUMERIC 2147483647.99999999999 into INT",
         val(numeric(static_cast<__int128>(21474836479) * 10000000000 + 9999999999, 11)),
         WSQL_C_NUMERIC, 7, 70005, 2147483647},
        {"NUMERIC 2147483648 into INT", val(numeric(2147483648, 0)), WSQL_C_NUMERIC, 7,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"NUMERIC 0.5 into BIT", val(numeric(5, 1)), WSQL_C_NUMERIC, 3, 70000, 0},
        {"NUMERIC 1.5 into BIT", val(numeric(15, 1)), WSQL_C_NUMERIC, 3, 70000, 1},
        {"NUMERIC precision 0 is 38", val(numeric(12345, 0, 0)), WSQL_C_NUMERIC, 8, 70000, 12345},
        {"NUMERIC precision 39", val(numeric(1, 0, 39)), WSQL_C_NUMERIC, 8,
         WPI_ERR_INVALID_PRECISION, 0},
        {"NUMERIC scale above precision", val(numeric(1, 5, 4)), WSQL_C_NUMERIC, 8,
         WPI_ERR_INVALID_SCALE, 0},
        {"NUMERIC 10^20 into BIGINT",
         val(numeric(static_cast<__int128>(10000000000) * 10000000000, 0)), WSQL_C_NUMERIC, 8,
         WPI_ERR_OUT_OF_RANGE, 0},
    };
    // Every accepted row is checked for width, for no write past it, for the amounts consumed, and
    // for its value read back as SBIGINT.
    for (auto &k : cases) {
        W w = put(c, k.in, k.ctype, col(k.type));
        ASSERT_EQ(w.rc, k.rc) << k.what;
        if (k.rc < 0)
            continue;
        // Stored width by target code: 6 gives 2 bytes, 7 gives 4, 8 gives 8, and the rest here
        // (3, 5, 13) give 1.
        int64_t width = k.type == 6 ? 2 : k.type == 7 ? 4 : k.type == 8 ? 8 : 1;
        EXPECT_EQ(w.written, width) << k.what;
        // The byte at index width must still be the 0xEE fill, showing nothing past the target
        // width was written.
        EXPECT_EQ(w.out[static_cast<size_t>(width)], 0xEE) << k.what;
        // A BINARY source counts as consumed up to the target width; other sources count their
        // declared length, so a BIT of length 0 expects 0 and an SSHORT expects 2.
        int64_t want_used = k.ctype == WSQL_C_BINARY ? width : k.in.len;
        EXPECT_EQ(w.used_bytes, want_used) << k.what;
        EXPECT_EQ(w.used_chars, want_used) << k.what;
        // BOOLEAN reads back as TINYINT does.
        Out o = one(c, col(k.type == 13 ? 5 : k.type), Bytes(w.out.begin(), w.out.begin() + width),
                    WSQL_C_SBIGINT);
        ASSERT_EQ(o.rc, 70000) << k.what;
        int64_t back;
        // The fetch side wrote an SBIGINT, so the first 8 bytes of its buffer hold the value read
        // back.
        memcpy(&back, o.buf, 8);
        EXPECT_EQ(back, k.back) << k.what;
    }
}

// For each fixed-width target, a capacity one byte short is refused with WPI_ERR_BUFFER_LEN before
// anything lands past it, and the exact width succeeds and writes exactly that many bytes.
TEST(C2dNumbers, FixedTargetsHonourTheCapacity)
{
    Ctx c;
    for (int32_t type : {3, 5, 6, 7, 8, 9, 10, 11, 13}) {
        // Widths are 2 for 6, 4 for 7 and 10, 8 for 8 and 11, and 1 for the others; 9 is then set
        // apart below.
        int64_t width = type == 6                 ? 2
                        : type == 7 || type == 10 ? 4
                        : type == 8 || type == 11 ? 8
                                                  : 1;
        if (type == 9)
            width = 2; // the stored form of 1: a header and one digit
        // Only the DEC target gets a declared precision, 10; the others pass 0.
        W w = put(c, val(int32_t{1}), WSQL_C_SLONG, col(type, type == 9 ? 10 : 0), width - 1);
        EXPECT_EQ(w.rc, WPI_ERR_BUFFER_LEN) << type;
        // Index width - 1 is the first byte past a capacity of width - 1, so it must still be 0xEE
        // after the refusal.
        EXPECT_EQ(w.out[static_cast<size_t>(width - 1)], 0xEE) << type;
        w = put(c, val(int32_t{1}), WSQL_C_SLONG, col(type, type == 9 ? 10 : 0), width);
        EXPECT_EQ(w.rc, 70000) << type;
        EXPECT_EQ(w.written, width) << type;
    }
}

// Values into DEC are rounded to the target scale and refused with WPI_ERR_CONVERT when too many
// integer digits remain. For example, 1.25 into DEC(3,1) reads back "1.3", 123.45 into DEC(4,1)
// gives "123.5", and 123456 into DEC(5,0) is refused. DEC(0,0) takes the full 20 digits of
// UINT64_MAX.
TEST(C2dNumbers, FloatingAndDecimalTargets)
{
    Ctx c;
    struct Case {
        const char *what;
        In in;
        int16_t ctype;
        dtype_info t;
        int32_t rc;
        const char *back; // the value read back as text
    } const cases[] = {
        {"SLONG 123456 into DEC(5,0)", val(int32_t{123456}), WSQL_C_SLONG, col(9, 5, 0),
         WPI_ERR_CONVERT, ""},
        {"SLONG 123456 into DEC(12,0)", val(int32_t{123456}), WSQL_C_SLONG, col(9, 12, 0), 70000,
         "123456"},
        {"SLONG -5 into DEC(3,2)", val(int32_t{-5}), WSQL_C_SLONG, col(9, 3, 2), 70000, "-5"},
        {"DOUBLE 1.25 into DEC(3,1)", val(1.25), WSQL_C_DOUBLE, col(9, 3, 1), 70000, "1.3"},
        {"DOUBLE 123.4 into DEC(3,1)", val(123.4), WSQL_C_DOUBLE, col(9, 3, 1), WPI_ERR_CONVERT,
         ""},
        {"DOUBLE NaN into DEC", val(kNaN), WSQL_C_DOUBLE, col(9, 10, 2), WPI_ERR_CONVERT, ""},
        {"FLOAT 0.5 into DEC(2,1)", val(0.5f), WSQL_C_FLOAT, col(9, 2, 1), 70000, "0.5"},
        {"UBIGINT max into DEC", val(UINT64_MAX), WSQL_C_UBIGINT, col(9, 0, 0), 70000,
         "18446744073709551615"},
        {"UBIGINT 2^63 into DEC(19,0)", val(uint64_t{1} << 63), WSQL_C_UBIGINT, col(9, 19, 0),
         70000, "9223372036854775808"},
        {"UBIGINT max into DEC(19,0)", val(UINT64_MAX), WSQL_C_UBIGINT, col(9, 19, 0),
         WPI_ERR_CONVERT, ""},
        {"BIT into DEC", val(uint8_t{9}), WSQL_C_BIT, col(9, 1, 0), 70000, "1"},
        {"BIT of length 0 into DEC", {Bytes{9}, 0}, WSQL_C_BIT, col(9, 1, 0), 70000, "0"},
        {"NUMERIC 123.45 into DEC(5,2)", val(numeric(12345, 2)), WSQL_C_NUMERIC, col(9, 5, 2),
         70000, "123.45"},
        {"NUMERIC 123.45 into DEC(4,1)", val(numeric(12345, 2)), WSQL_C_NUMERIC, col(9, 4, 1),
         70000, "123.5"},
        {"BINARY NUMERIC 123.45 into DEC", val(numeric(12345, 2)), WSQL_C_BINARY, col(9, 5, 2),
         70000, "123.45"},
        {"BINARY 18 bytes into DEC", bytes(Bytes(18, 0)), WSQL_C_BINARY, col(9, 5, 2),
         WPI_ERR_OUT_OF_RANGE, ""},
        {"negative HOUR 5 into DEC", val(ivl(4, true, 5)), WSQL_C_INTERVAL_HOUR, col(9, 4, 0),
         70000, "-5"},
        // Decision: SECOND keeps its fraction into DEC.
        {"SECOND -5.5 into DEC(4,2)", val(ivl(6, true, 5, 500000000)), WSQL_C_INTERVAL_SECOND,
         col(9, 4, 2), 70000, "-5.5"},
        {"SECOND 5.5 into DEC(4,0)", val(ivl(6, false, 5, 500000000)), WSQL_C_INTERVAL_SECOND,
         col(9, 4, 0), 70000, "6"},
    };
    for (auto &k : cases) {
        W w = put(c, k.in, k.ctype, k.t);
        ASSERT_EQ(w.rc, k.rc) << k.what;
        if (k.rc < 0)
            continue;
        // The byte just past the stored DEC must still be the fill, since DEC has no fixed width
        // to check against.
        EXPECT_EQ(w.out[static_cast<size_t>(w.written)], 0xEE) << k.what;
        EXPECT_EQ(dec_text(c, w), k.back) << k.what;
    }

    // Every source into target 11 writes 8 bytes; BIT counts any non-zero byte as 1.0, a BIT of
    // length 0 as 0.0, and SECOND keeps its fraction, giving 5.5.
    struct Flt {
        const char *what;
        In in;
        int16_t ctype;
        int32_t rc;
        double back;
    } const flts[] = {
        {"UBIGINT max", val(UINT64_MAX), WSQL_C_UBIGINT, 70000, 18446744073709551615.0},
        {"SBIGINT -1", val(int64_t{-1}), WSQL_C_SBIGINT, 70000, -1.0},
        {"negative HOUR 5", val(ivl(4, true, 5)), WSQL_C_INTERVAL_HOUR, 70000, -5.0},
        {"SECOND 5.5", val(ivl(6, false, 5, 500000000)), WSQL_C_INTERVAL_SECOND, 70000, 5.5},
        {"BIT 3", val(uint8_t{3}), WSQL_C_BIT, 70000, 1.0},
        {"BIT 0", val(uint8_t{0}), WSQL_C_BIT, 70000, 0.0},
        {"BIT of length 0", {Bytes{1}, 0}, WSQL_C_BIT, 70000, 0.0},
        {"NUMERIC -0.125", val(numeric(-125, 3)), WSQL_C_NUMERIC, 70000, -0.125},
        {"FLOAT 0.1", val(0.1f), WSQL_C_FLOAT, 70000, static_cast<double>(0.1f)},
        {"DOUBLE 1e300", val(1e300), WSQL_C_DOUBLE, 70000, 1e300},
        {"BINARY 8 bytes", val(2.5), WSQL_C_BINARY, 70000, 2.5},
    };
    for (auto &k : flts) {
        W w = put(c, k.in, k.ctype, col(11));
        ASSERT_EQ(w.rc, k.rc) << k.what;
        EXPECT_EQ(w.written, 8);
        EXPECT_EQ(got<double>(w), k.back) << k.what;
    }
    // BINARY into a floating target needs that target's exact width: 4 bytes into 11 and 8 bytes
    // into 10 are refused, while the 4 bytes of 2.5f into 10 come through bit for bit.
    EXPECT_EQ(put(c, bytes({1, 2, 3, 4}), WSQL_C_BINARY, col(11)).rc, WPI_ERR_OUT_OF_RANGE);
    EXPECT_EQ(put(c, bytes({1, 2, 3, 4, 5, 6, 7, 8}), WSQL_C_BINARY, col(10)).rc,
              WPI_ERR_OUT_OF_RANGE);
    W w = put(c, val(2.5f), WSQL_C_BINARY, col(10));
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(got<float>(w), 2.5f);
    // Decision: beyond the float range is refused from DOUBLE and NUMERIC
    // alike; NaN and the infinities pass as themselves.
    EXPECT_EQ(put(c, val(1e300), WSQL_C_DOUBLE, col(10)).rc, WPI_ERR_OUT_OF_RANGE);
    // The range test is on the value, not on the source type: small NUMERIC values pass.
    EXPECT_EQ(put(c, val(numeric(1, 0) /* 1 */), WSQL_C_NUMERIC, col(10)).rc, 70000);
    // 2^126 is about 8.5e37, below the float maximum of about 3.4e38, so it is accepted even
    // though it has 38 digits.
    wpi_numeric_struct big = numeric(static_cast<__int128>(1) << 126, 0);
    EXPECT_EQ(put(c, val(big), WSQL_C_NUMERIC, col(10)).rc, 70000); // 8.5e37 fits a float
    // UINT64_MAX is about 1.8e19, well inside the float range, so it converts with rounding and no
    // refusal.
    EXPECT_EQ(put(c, val(UINT64_MAX), WSQL_C_UBIGINT, col(10)).rc, 70000);
    // NaN must stay NaN, since NaN never equals itself; the infinities are compared after the same
    // narrowing cast.
    for (double d : {kNaN, HUGE_VAL, -HUGE_VAL}) {
        w = put(c, val(d), WSQL_C_DOUBLE, col(10));
        ASSERT_EQ(w.rc, 70000);
        float f = got<float>(w);
        EXPECT_TRUE(isnan(d) ? isnan(f) : f == static_cast<float>(d));
    }
}

// Each line of the script's output holds a double as 16 hex digits and either "out" or the
// expected float's 32-bit pattern in hex; every value is sent as DOUBLE into target 10 and checked
// against that line.
TEST(C2dNumbers, RealNarrowingAsStructDoes)
{
    std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/wpi/oracle/c2d_real.py";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    Ctx c;
    char a[32], b[32];
    int rows = 0;
    while (fscanf(p, "%31s %31s", a, b) == 2) {
        ++rows;
        // The hex is the double's bit pattern, turned back into a double with memcpy so that NaN
        // payloads and signed zeros come through exactly.
        uint64_t bits = strtoull(a, nullptr, 16);
        double d;
        memcpy(&d, &bits, 8);
        W w = put(c, val(d), WSQL_C_DOUBLE, col(10));
        if (strcmp(b, "out") == 0) {
            EXPECT_EQ(w.rc, WPI_ERR_OUT_OF_RANGE) << a;
        } else {
            ASSERT_EQ(w.rc, 70000) << a;
            // The result is compared as raw 32 bits, so a NaN or a -0.0 must match the expected
            // bits exactly, not just compare equal.
            EXPECT_EQ(got<uint32_t>(w), static_cast<uint32_t>(strtoul(b, nullptr, 16))) << a;
        }
    }
    pclose(p);
    // If python3 or the script fails, fscanf ends the loop at once; the row count makes that a
    // failure instead of a silent pass.
    EXPECT_GT(rows, 4000) << "python3 oracle did not run";
}

// Each row gives unscaled digits, their scale, a target DEC precision and scale, the same value as
// text, the expected stored DEC (or "out") and the expected BIGINT from the text (or "out"). The
// NUMERIC and the text source must both produce the same stored bytes.
TEST(C2dNumbers, DecimalsAsPythonRoundsThem)
{
    std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/wpi/oracle/c2d_dec.py";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    Ctx c;
    char v[64], txt[96], want[96], want_int[32];
    int sc, prec, s;
    int rows = 0;
    while (fscanf(p, "%63s %d %d %d %95s %95s %31s", v, &sc, &prec, &s, txt, want, want_int) == 7) {
        ++rows;
        // The sign is taken off first and the digits are built into an unsigned-style magnitude:
        // "-125" gives neg and m = 125, then numeric(-125, sc).
        bool neg = v[0] == '-';
        __int128 m = 0;
        for (const char *q = v + (neg ? 1 : 0); *q != 0; ++q)
            m = m * 10 + (*q - '0');
        W w = put(c, val(numeric(neg ? -m : m, sc)), WSQL_C_NUMERIC, col(9, prec, s));
        std::string what = std::string(v) + " scale " + std::to_string(sc) + " into DEC(" +
                           std::to_string(prec) + "," + std::to_string(s) + ")";
        // The same value as text: into DEC, and into BIGINT by the first
        // fraction digit.
        In t{Bytes(txt, txt + strlen(txt)), static_cast<int64_t>(strlen(txt))};
        W wt = put(c, t, WSQL_C_NCHAR, col(9, prec, s));
        W wi = put(c, t, WSQL_C_NCHAR, col(8));
        // Text the script marks "out" for BIGINT must be refused as a bad conversion string;
        // otherwise the eight bytes written are the expected integer.
        if (strcmp(want_int, "out") == 0) {
            EXPECT_EQ(wi.rc, WPI_ERR_INVALID_CONVERT_STRING) << txt;
        } else {
            ASSERT_EQ(wi.rc, 70000) << txt;
            EXPECT_EQ(got<int64_t>(wi), strtoll(want_int, nullptr, 10)) << txt;
        }
        // An overflow is reported differently by source: WPI_ERR_CONVERT from NUMERIC,
        // WPI_ERR_INVALID_CONVERT_STRING from text.
        if (strcmp(want, "out") == 0) {
            EXPECT_EQ(w.rc, WPI_ERR_CONVERT) << what;
            EXPECT_EQ(wt.rc, WPI_ERR_INVALID_CONVERT_STRING) << what;
            continue;
        }
        ASSERT_EQ(w.rc, 70000) << what;
        // dec builds the expected stored form from the script's decimal text, so the stored bytes
        // are compared, not a value read back.
        EXPECT_EQ(Bytes(w.out.begin(), w.out.begin() + w.written), dec(want)) << what;
        ASSERT_EQ(wt.rc, 70000) << txt;
        EXPECT_EQ(Bytes(wt.out.begin(), wt.out.begin() + wt.written), dec(want)) << txt;
    }
    pclose(p);
    EXPECT_GT(rows, 3000) << "python3 oracle did not run";
}

// Every integer C type through every integer-like server type and back
// through the fetch side: the same value, or a refusal on the way in exactly
// when the target's range does not hold it.
TEST(C2dNumbers, IntegersRoundTrip)
{
    Ctx c;
    // The probes sit on each target's bounds and one step past them, so each range is tested from
    // both sides.
    const int64_t probes[] = {
        0,      1,     -1,         127,           -128,         128,       255,      32767,
        -32768, 65535, 2147483647, -2147483648LL, 4294967295LL, INT64_MAX, INT64_MIN};
    // Targets paired with the inclusive range they must accept; for 11 the range is ±2^53, where a
    // double holds every integer exactly.
    struct Target {
        int32_t type;
        int64_t lo, hi;
    } const targets[] = {{5, -128, 127},
                         {6, -32768, 32767},
                         {7, INT32_MIN, INT32_MAX},
                         {8, INT64_MIN, INT64_MAX},
                         {11, -(int64_t{1} << 53), int64_t{1} << 53}};
    for (int64_t v : probes)
        for (auto &t : targets) {
            W w = put(c, val(v), WSQL_C_SBIGINT, col(t.type));
            bool fits = v >= t.lo && v <= t.hi;
            // Past ±2^53 the DOUBLE result is not checked at all, neither its result code nor its
            // value.
            if (t.type == 11 && !fits)
                continue; // DOUBLE takes them, rounded
            ASSERT_EQ(w.rc, fits ? 70000 : WPI_ERR_OUT_OF_RANGE) << v << " into " << t.type;
            if (!fits)
                continue;
            // Values that fit are read back as SBIGINT and must equal the probe exactly, so
            // nothing is lost either way.
            Out o = one(c, col(t.type), Bytes(w.out.begin(), w.out.begin() + w.written),
                        WSQL_C_SBIGINT);
            ASSERT_EQ(o.rc, 70000) << v << " into " << t.type;
            int64_t back;
            memcpy(&back, o.buf, 8);
            EXPECT_EQ(back, v) << v << " into " << t.type;
        }
}

// The table's shape: every listed pair has a cell, and none answers WPI_ERR_NO_CONVERSION
// as a pair still to be built (the object pairs were the last).
TEST(C2dDispatch, TableShape)
{
    // C types with cells still marked wpi_c2d_unserved, one bit per slot. The only row uses C type
    // -1, which the loop below never reaches, so every C type expects mask 0.
    struct Pending {
        int ctype;
        uint64_t slots;
    } const pending[] = {
        {-1, 0},
    };
    // With every mask at 0, the check demands that no non-null cell in the whole table is
    // wpi_c2d_unserved.
    for (int c = 0; c < WPI_MAP_CTYPES; ++c) {
        uint64_t want = 0;
        for (auto &p : pending)
            if (p.ctype == c)
                want = p.slots;
        for (int s = 0; s < WPI_MAP_SLOTS; ++s) {
            // The map is flat and row-major: C type c, slot s is entry c * WPI_MAP_SLOTS + s.
            c2d_cell cell = c2d_map[c * WPI_MAP_SLOTS + s];
            // A null cell is a pair with no conversion and is left out of this check.
            if (cell == nullptr)
                continue;
            EXPECT_EQ(cell == &wpi_c2d_unserved, ((want >> s) & 1) != 0)
                << "C type " << c << " slot " << s;
        }
    }
}

} // namespace
} // namespace c2d_num_test
