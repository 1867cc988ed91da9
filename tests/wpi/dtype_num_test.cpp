// One server value into the number C types through the dispatcher: the
// routing the dispatcher does before any cell, then the number targets by
// source, with the rows the decisions change marked, and stored
// decimals against Python's decimal rounding.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <map>
#include <string>

#include "dtype_support.h"
#include "wpi/core/wpi_mdl.h"
#include "wv_test.h"

namespace dtype_num_test
{
namespace
{

using namespace dtest;

// Reads the first sizeof(T) bytes of the output buffer as a T. memcpy is used so the buffer's
// alignment does not matter.
template <typename T> T as(const Out &o)
{
    T v;
    memcpy(&v, o.buf, sizeof v);
    return v;
}

const int32_t kDtBfile = 2;

TEST(ValueDispatch, RoutingBeforeTheCells)
{
    // One context serves every call below; nothing in this test changes it.
    Ctx c;
    // A negative buffer length is refused before the C type is read.
    EXPECT_EQ(one(c, col(7, 4), le<int32_t>(1), 1001, -1).rc, WPI_ERR_BUFFER_LEN);
    EXPECT_EQ(one(c, col(7, 4), le<int32_t>(1), WSQL_C_SLONG, -1).rc, WPI_ERR_BUFFER_LEN);
    // None of these C type numbers has a conversion from an INT value.
    for (int16_t ct : {999, 1000, 1001, 1003})
        EXPECT_EQ(one(c, col(7, 4), le<int32_t>(1), ct).rc, WPI_ERR_NO_CONVERSION) << ct;
    // A BFILE column converts to nothing numeric, even a text that reads as
    // a number.
    EXPECT_EQ(one(c, col(kDtBfile, 512, 6), text("12"), WSQL_C_SLONG).rc, WPI_ERR_NO_CONVERSION);
    // Blank and empty texts into non-character targets.
    for (int32_t type : {0, 1, 2, 19})
        for (int16_t ct :
             {WSQL_C_SLONG, WSQL_C_DATE, WSQL_C_INTERVAL_DAY, WSQL_C_BIT, WSQL_C_DOUBLE}) {
            // For types 0, 1, 2 and 19, an all-blank text and an empty text both give
            // ILLEGAL_CHAR. This holds for number, date, interval and bit targets alike.
            EXPECT_EQ(one(c, col(type, 10), text("   "), ct).rc, WPI_ERR_ILLEGAL_CHAR)
                << type << " " << ct;
            EXPECT_EQ(one(c, col(type, 10), text(""), ct).rc, WPI_ERR_ILLEGAL_CHAR)
                << type << " " << ct;
        }
    // Character, binary and default targets take the same blank text without that code. Only
    // ILLEGAL_CHAR is ruled out here, not other outcomes.
    for (int16_t ct : {WSQL_C_NCHAR, WSQL_C_BINARY, WSQL_C_DEFAULT})
        EXPECT_NE(one(c, col(2, 10), text("   "), ct).rc, WPI_ERR_ILLEGAL_CHAR) << ct;
    // Types without a slot, INTERVAL and ROWID as DEFAULT.
    EXPECT_EQ(one(c, col(29, 4), le<int32_t>(1), WSQL_C_SLONG).rc, WPI_ERR_NO_CONVERSION);
    // Type 24 is refused even for BINARY, a target that other interval values accept.
    EXPECT_EQ(one(c, col(24, 4), le<int32_t>(1), WSQL_C_BINARY).rc, WPI_ERR_NO_CONVERSION);
    EXPECT_EQ(one(c, col(20, 12, ivl_scale(Q_YEAR)), ivym(1, 0, Q_YEAR), WSQL_C_DEFAULT).rc,
              WPI_ERR_NO_CONVERSION);
    // A 12-byte record of zeros is enough here, since the refusal comes from the type and DEFAULT
    // target, not from the bytes.
    EXPECT_EQ(one(c, col(28, 12), Bytes(12), WSQL_C_DEFAULT).rc, WPI_ERR_NO_CONVERSION);
    // BOOLEAN: DEFAULT is a 4-byte SLONG; no text.
    Out b = one(c, col(13, 1), Bytes{1}, WSQL_C_DEFAULT);
    EXPECT_EQ(b.rc, 70000);
    EXPECT_EQ(b.full, 4);
    EXPECT_EQ(as<int32_t>(b), 1);
    // NCHAR is refused for BOOLEAN while DEFAULT succeeds, so BOOLEAN has no character form.
    EXPECT_EQ(one(c, col(13, 1), Bytes{1}, WSQL_C_NCHAR).rc, WPI_ERR_NO_CONVERSION);
}

TEST(ValueDispatch, UndeclaredDecimalAsDefault)
{
    Ctx c;
    // The dec2doub setting is global, so it is saved here and restored at the end. Only EXPECT
    // checks sit in between, so a failing check cannot skip the restore.
    uint8_t saved = wpi_mdl_get_dec2doub();
    wpi_mdl_set_dec2doub(1);
    // col(9, 0, 0) is the undeclared decimal. With the setting on, DEFAULT gives an 8-byte double
    // holding 1.25.
    Out o = one(c, col(9, 0, 0), dec("1.25"), WSQL_C_DEFAULT);
    EXPECT_EQ(o.rc, 70000);
    EXPECT_EQ(o.full, 8);
    EXPECT_EQ(as<double>(o), 1.25);
    // A declared decimal stays text (the character cells answer for it).
    EXPECT_NE(one(c, col(9, 10, 2), dec("1.25"), WSQL_C_DEFAULT).full, 8);
    wpi_mdl_set_dec2doub(0);
    // With the setting off, the same undeclared decimal no longer comes out as 8 bytes.
    EXPECT_NE(one(c, col(9, 0, 0), dec("1.25"), WSQL_C_DEFAULT).full, 8);
    wpi_mdl_set_dec2doub(saved);
}

// Expected: a result code and, on success, the value as a 64-bit pattern of
// the target (doubles and floats compared by value).
struct NumCase {
    const char *what;
    dtype_info type;
    Bytes value;
    int16_t ctype;
    // A negative code means want is not read and the buffer must stay untouched.
    int32_t rc;
    double want; // integers fit a double exactly in these rows
};

// Turns the target bytes into a double according to the C type, so one want column serves every
// target. BIT and UTINYINT share the unsigned byte read, and any C type not listed, UBIGINT
// included, is read as uint64.
double read_target(const Out &o, int16_t ct)
{
    switch (ct) {
    case WSQL_C_SSHORT:
        return as<int16_t>(o);
    case WSQL_C_USHORT:
        return as<uint16_t>(o);
    case WSQL_C_SLONG:
        return as<int32_t>(o);
    case WSQL_C_ULONG:
        return as<uint32_t>(o);
    case WSQL_C_FLOAT:
        return as<float>(o);
    case WSQL_C_DOUBLE:
        return as<double>(o);
    case WSQL_C_BIT:
    case WSQL_C_UTINYINT:
        return as<uint8_t>(o);
    case WSQL_C_STINYINT:
        return as<int8_t>(o);
    case WSQL_C_SBIGINT:
        // The 64-bit wants in the table, such as -2^63, -3 and 1, are exact as doubles, so
        // comparing as double loses nothing.
        return static_cast<double>(as<int64_t>(o));
    default:
        return static_cast<double>(as<uint64_t>(o));
    }
}

TEST(ValueNumbers, EdgeTable)
{
    Ctx c;
    // Floating targets also refuse 1e-40, which is nonzero yet below the smallest normal float,
    // about 1.18e-38. They refuse -3.5e38, past the largest float, about 3.40e38. They accept 1e38
    // as its nearest float.
    const double kNan = NAN, kInf = INFINITY;
    // Floating sources drop the fraction (-1.7 gives -1 with 70005), but the range check looks at
    // the value before that, so 32767.5 misses SSHORT and 127.9 misses STINYINT. -0.5 still gives
    // 0 for SLONG, yet it is refused for ULONG. Decimals and texts round half away from zero: 2.5
    // gives 3, -2.5 gives -3 and '12.5' gives 13. BIT gives 1 for any nonzero source, NaN and 0.4
    // included, and 0 for zero and -0.0. INT64_MAX into FLOAT rounds to 2^63.
    const NumCase cases[] = {
        // Integer sources. [d] marks rows the decisions change.
        {"SMALLINT -1 ULONG", col(6, 2), le<int16_t>(-1), WSQL_C_ULONG, WPI_ERR_OUT_OF_RANGE, 0},
        {"[d] INT -1 ULONG", col(7, 4), le<int32_t>(-1), WSQL_C_ULONG, WPI_ERR_OUT_OF_RANGE, 0},
        {"[d] TINYINT -1 ULONG", col(5, 1), Bytes{0xFF}, WSQL_C_ULONG, WPI_ERR_OUT_OF_RANGE, 0},
        {"[d] INT -1 UBIGINT", col(7, 4), le<int32_t>(-1), WSQL_C_UBIGINT, WPI_ERR_OUT_OF_RANGE, 0},
        {"SMALLINT -1 UBIGINT", col(6, 2), le<int16_t>(-1), WSQL_C_UBIGINT, WPI_ERR_OUT_OF_RANGE,
         0},
        {"INT 65535 USHORT", col(7, 4), le<int32_t>(65535), WSQL_C_USHORT, 70000, 65535},
        {"INT 65536 USHORT", col(7, 4), le<int32_t>(65536), WSQL_C_USHORT, WPI_ERR_OUT_OF_RANGE, 0},
        {"BIGINT min SBIGINT", col(8, 8), le<int64_t>(INT64_MIN), WSQL_C_SBIGINT, 70000,
         -9223372036854775808.0},
        {"BIGINT 2^31 SLONG", col(8, 8), le<int64_t>(2147483648LL), WSQL_C_SLONG,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"BIT 7 SLONG", col(3, 1), Bytes{7}, WSQL_C_SLONG, 70000, 1},
        {"BIT 0 DOUBLE", col(3, 1), Bytes{0}, WSQL_C_DOUBLE, 70000, 0},
        {"INT -5 BIT", col(7, 4), le<int32_t>(-5), WSQL_C_BIT, 70000, 1},
        {"BIGINT max FLOAT", col(8, 8), le<int64_t>(INT64_MAX), WSQL_C_FLOAT, 70000,
         9223372036854775808.0},
        // Floating sources into integers.
        {"[d] DOUBLE 3.0 SLONG", col(11, 8), le<double>(3.0), WSQL_C_SLONG, 70000, 3},
        {"DOUBLE -1.7 SLONG", col(11, 8), le<double>(-1.7), WSQL_C_SLONG, 70005, -1},
        {"DOUBLE 32767.5 SSHORT", col(11, 8), le<double>(32767.5), WSQL_C_SSHORT,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE 32767.0 SSHORT", col(11, 8), le<double>(32767.0), WSQL_C_SSHORT, 70000, 32767},
        {"[d] DOUBLE 127.9 STINYINT", col(11, 8), le<double>(127.9), WSQL_C_STINYINT,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"[d] DOUBLE -0.9 UTINYINT", col(11, 8), le<double>(-0.9), WSQL_C_UTINYINT,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE -0.5 SLONG", col(11, 8), le<double>(-0.5), WSQL_C_SLONG, 70005, 0},
        {"DOUBLE -0.5 ULONG", col(11, 8), le<double>(-0.5), WSQL_C_ULONG, WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE -0.0 UBIGINT", col(11, 8), le<double>(-0.0), WSQL_C_UBIGINT, 70000, 0},
        {"REAL 2^31 SLONG", col(10, 4), le<float>(2147483648.0f), WSQL_C_SLONG,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"[d] DOUBLE 2^31-1 SLONG", col(11, 8), le<double>(2147483647.0), WSQL_C_SLONG, 70000,
         2147483647},
        {"DOUBLE 2^31-0.5 SLONG", col(11, 8), le<double>(2147483647.5), WSQL_C_SLONG,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE 2^63 SBIGINT", col(11, 8), le<double>(9223372036854775808.0), WSQL_C_SBIGINT,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE -2^63 SBIGINT", col(11, 8), le<double>(-9223372036854775808.0), WSQL_C_SBIGINT,
         70000, -9223372036854775808.0},
        {"DOUBLE 2^63 UBIGINT", col(11, 8), le<double>(9223372036854775808.0), WSQL_C_UBIGINT,
         70000, 9223372036854775808.0},
        {"DOUBLE 2^64 UBIGINT", col(11, 8), le<double>(18446744073709551616.0), WSQL_C_UBIGINT,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE 2^32 ULONG", col(11, 8), le<double>(4294967296.0), WSQL_C_ULONG,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"[d] DOUBLE NaN SLONG", col(11, 8), le<double>(kNan), WSQL_C_SLONG, WPI_ERR_OUT_OF_RANGE,
         0},
        {"[d] REAL NaN UBIGINT", col(10, 4), le<float>(NAN), WSQL_C_UBIGINT, WPI_ERR_OUT_OF_RANGE,
         0},
        {"[d] DOUBLE inf SBIGINT", col(11, 8), le<double>(kInf), WSQL_C_SBIGINT,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE NaN BIT", col(11, 8), le<double>(kNan), WSQL_C_BIT, 70000, 1},
        {"DOUBLE 0.4 BIT", col(11, 8), le<double>(0.4), WSQL_C_BIT, 70000, 1},
        {"DOUBLE -0.0 BIT", col(11, 8), le<double>(-0.0), WSQL_C_BIT, 70000, 0},
        // Floating targets.
        {"DOUBLE 1e-40 FLOAT", col(11, 8), le<double>(1e-40), WSQL_C_FLOAT, WPI_ERR_OUT_OF_RANGE,
         0},
        {"DOUBLE 0.0 FLOAT", col(11, 8), le<double>(0.0), WSQL_C_FLOAT, 70000, 0},
        {"DOUBLE -3.5e38 FLOAT", col(11, 8), le<double>(-3.5e38), WSQL_C_FLOAT,
         WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE inf FLOAT", col(11, 8), le<double>(kInf), WSQL_C_FLOAT, WPI_ERR_OUT_OF_RANGE, 0},
        {"DOUBLE 1e38 FLOAT", col(11, 8), le<double>(1e38), WSQL_C_FLOAT, 70000,
         static_cast<double>(1e38f)},
        {"REAL 1.5 DOUBLE", col(10, 4), le<float>(1.5f), WSQL_C_DOUBLE, 70000, 1.5},
        // Decimals.
        {"DEC 2.5 SLONG", col(9, 10, 2), dec("2.5"), WSQL_C_SLONG, 70000, 3},
        {"DEC -2.5 SLONG", col(9, 10, 2), dec("-2.5"), WSQL_C_SLONG, 70000, -3},
        {"DEC 32767.5 SSHORT", col(9, 10, 2), dec("32767.5"), WSQL_C_SSHORT, WPI_ERR_OUT_OF_RANGE,
         0},
        {"DEC 1e20 SBIGINT", col(9, 30, 0), dec("100000000000000000000"), WSQL_C_SBIGINT,
         WPI_ERR_CONVERT, 0},
        {"DEC -1 UBIGINT", col(9, 10, 0), dec("-1"), WSQL_C_UBIGINT, WPI_ERR_CONVERT, 0},
        {"[d] DEC 0.4 BIT", col(9, 10, 2), dec("0.4"), WSQL_C_BIT, 70000, 1},
        {"DEC 0.00 BIT", col(9, 10, 2), dec("0.00"), WSQL_C_BIT, 70000, 0},
        {"DEC 1E-50 FLOAT", col(9, 0, 0), dec("1E-50"), WSQL_C_FLOAT, WPI_ERR_OUT_OF_RANGE, 0},
        {"DEC 1E-50 DOUBLE", col(9, 0, 0), dec("1E-50"), WSQL_C_DOUBLE, 70000, 1e-50},
        {"DEC broken record", col(9, 10, 2), Bytes{0xC1, 0xFF, 0xFF}, WSQL_C_SLONG,
         WPI_ERR_INVALID_MSG, 0},
        {"DEC 22-byte record", col(9, 10, 2), Bytes(22, 0xC1), WSQL_C_SLONG, WPI_ERR_INVALID_MSG,
         0},
        // Texts.
        {"' 42 ' STINYINT", col(2, 10), text(" 42 "), WSQL_C_STINYINT, 70000, 42},
        {"'128' STINYINT", col(2, 10), text("128"), WSQL_C_STINYINT, WPI_ERR_OUT_OF_RANGE, 0},
        {"'12.5' STINYINT", col(2, 10), text("12.5"), WSQL_C_STINYINT, 70000, 13},
        {"'abc' STINYINT", col(2, 10), text("abc"), WSQL_C_STINYINT, WPI_ERR_INVALID_CONVERT_STRING,
         0},
        {"'-1' ULONG", col(2, 10), text("-1"), WSQL_C_ULONG, WPI_ERR_OUT_OF_RANGE, 0},
        {"'7' BIT", col(2, 10), text("7"), WSQL_C_BIT, 70000, 1},
        {"' 0 ' BIT", col(2, 10), text(" 0 "), WSQL_C_BIT, 70000, 0},
        {"'yes' BIT", col(2, 10), text("yes"), WSQL_C_BIT, WPI_ERR_INVALID_CONVERT_STRING, 0},
        {"'1.5' DOUBLE", col(2, 10), text("1.5"), WSQL_C_DOUBLE, 70000, 1.5},
        {"[d] '1e39' FLOAT", col(2, 10), text("1e39"), WSQL_C_FLOAT, WPI_ERR_OUT_OF_RANGE, 0},
        {"'1e400' DOUBLE", col(2, 10), text("1e400"), WSQL_C_DOUBLE, WPI_ERR_OUT_OF_RANGE, 0},
        {"TEXT '3' SSHORT", col(19, INT32_MAX), text("3"), WSQL_C_SSHORT, 70000, 3},
        // Intervals.
        {"DAY TO HOUR SLONG", col(21, 24, ivl_scale(Q_DH)), ivdt(1, 2, 0, 0, 0, Q_DH), WSQL_C_SLONG,
         WPI_ERR_NO_CONVERSION, 0},
        {"[d] YEAR TO MONTH SLONG", col(20, 12, ivl_scale(Q_YM)), ivym(1, 2, Q_YM), WSQL_C_SLONG,
         WPI_ERR_NO_CONVERSION, 0},
        {"[d] qualifier 13 SLONG", col(21, 24, ivl_scale(13)), ivdt(1, 0, 0, 0, 0, 13),
         WSQL_C_SLONG, WPI_ERR_NO_CONVERSION, 0},
        {"MONTH 14 SLONG", col(20, 12, ivl_scale(Q_MONTH)), ivym(0, 14, Q_MONTH), WSQL_C_SLONG,
         70000, 14},
        {"[d] SECOND 5.75 DOUBLE", col(21, 24, ivl_scale(Q_SECOND)),
         ivdt(0, 0, 0, 5, 750000, Q_SECOND), WSQL_C_DOUBLE, 70000, 5.75},
        {"[d] SECOND 5.75 SLONG", col(21, 24, ivl_scale(Q_SECOND)),
         ivdt(0, 0, 0, 5, 750000, Q_SECOND), WSQL_C_SLONG, 70005, 5},
        {"SECOND 90 DOUBLE", col(21, 24, ivl_scale(Q_SECOND)), ivdt(0, 0, 0, 90, 0, Q_SECOND),
         WSQL_C_DOUBLE, 70000, 90},
        {"DAY -3 UBIGINT", col(21, 24, ivl_scale(Q_DAY)), ivdt(-3, 0, 0, 0, 0, Q_DAY),
         WSQL_C_UBIGINT, WPI_ERR_OUT_OF_RANGE, 0},
        {"DAY -3 SBIGINT", col(21, 24, ivl_scale(Q_DAY)), ivdt(-3, 0, 0, 0, 0, Q_DAY),
         WSQL_C_SBIGINT, 70000, -3},
        {"[d] DAY -3 ULONG", col(21, 24, ivl_scale(Q_DAY)), ivdt(-3, 0, 0, 0, 0, Q_DAY),
         WSQL_C_ULONG, WPI_ERR_OUT_OF_RANGE, 0},
        // Binaries.
        {"BINARY 9 bytes 1 SBIGINT", col(17, 9), Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1}, WSQL_C_SBIGINT,
         70000, 1},
        {"BINARY 9 bytes lead 1 SBIGINT", col(17, 9), Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0},
         WSQL_C_SBIGINT, WPI_ERR_CONVERT, 0},
        {"BINARY 0x80.. SBIGINT", col(17, 8), Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}, WSQL_C_SBIGINT,
         70000, -9223372036854775808.0},
        {"BINARY 0x80.. UBIGINT", col(17, 8), Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}, WSQL_C_UBIGINT,
         WPI_ERR_OUT_OF_RANGE, 0},
        // Records that do not fit their server form.
        {"INT of 3 bytes", col(7, 4), Bytes{1, 2, 3}, WSQL_C_SLONG, WPI_ERR_INVALID_MSG, 0},
        {"DOUBLE of 4 bytes", col(11, 8), Bytes{1, 2, 3, 4}, WSQL_C_DOUBLE, WPI_ERR_INVALID_MSG, 0},
        {"DAY of 12 bytes", col(21, 24, ivl_scale(Q_DAY)), Bytes(12), WSQL_C_SLONG,
         WPI_ERR_INVALID_MSG, 0},
    };
    // Binary sources read big-endian: nine bytes ending in 1 give 1, a nonzero leading ninth byte
    // gives CONVERT, and 0x80 followed by zeros is -2^63 for SBIGINT but out of range for UBIGINT.
    // Records shorter than their type's size give INVALID_MSG.
    for (const NumCase &k : cases) {
        Out o = one(c, k.type, k.value, k.ctype);
        // ASSERT ends the whole test at the first wrong code, naming the case.
        ASSERT_EQ(o.rc, k.rc) << k.what;
        if (k.rc < 0) {
            // An error must leave the buffer's first byte at its 0xEE fill.
            EXPECT_EQ(o.buf[0], 0xEE) << k.what << ": written after an error";
            continue;
        }
        // Success means the value matches and every record byte was consumed. written must equal
        // the target's full size, and the byte just past the target must still be 0xEE.
        EXPECT_EQ(read_target(o, k.ctype), k.want) << k.what;
        EXPECT_EQ(o.consumed, static_cast<int32_t>(k.value.size())) << k.what;
        EXPECT_EQ(o.written, o.full) << k.what;
        EXPECT_EQ(o.buf[o.full], 0xEE) << k.what << ": past the target's size";
    }
}

TEST(ValueNumbers, BufferBelowTheTargetSize)
{
    Ctx c;
    // 7 bytes is one short of SBIGINT's 8, so the call refuses and the buffer keeps its fill.
    Out o = one(c, col(8, 8), le<int64_t>(5), WSQL_C_SBIGINT, 7);
    EXPECT_EQ(o.rc, WPI_ERR_BUFFER_SHORT);
    EXPECT_EQ(o.buf[0], 0xEE);
    // No buffer: the lengths alone.
    dtype_info t = col(7, 4);
    Bytes v = le<int32_t>(5);
    int32_t consumed;
    int64_t written, full;
    // With a null buffer and length 0 the call succeeds. full reports the target's 8 bytes, not
    // the INT source's 4.
    EXPECT_EQ(wpi_dtype2ctype(&t, v.data(), 4, WSQL_C_SBIGINT, nullptr, 0, &c.zone, 1, &consumed,
                              &written, &full),
              70000);
    EXPECT_EQ(full, 8);
}

TEST(ValueNumbers, TextReadsTheConnectionsDecimalCharacter)
{
    Ctx c;
    // Copies the two characters and the terminator. With this setting '1,5' reads as 1.5 for
    // DOUBLE and FLOAT, and '2,5' rounds half away from zero to 3 for SLONG.
    memcpy(c.zone.num_chars, ",.", 3);
    EXPECT_EQ(as<double>(one(c, col(2, 10), text("1,5"), WSQL_C_DOUBLE)), 1.5);
    EXPECT_EQ(as<float>(one(c, col(2, 10), text("1,5"), WSQL_C_FLOAT)), 1.5f);
    EXPECT_EQ(as<int32_t>(one(c, col(2, 10), text("2,5"), WSQL_C_SLONG)), 3);
}

TEST(ValueNumbers, DecimalsRoundAsPythonDoes)
{
    // Each output line gives a decimal as text, its rounded integer, and the exact text the NCHAR
    // target must produce.
    std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/wpi/oracle/dec_round.py";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    Ctx c;
    char a[128], b[128], t[128];
    int rows = 0;
    // The %127s widths keep each field within the 128-byte arrays.
    while (fscanf(p, "%127s %127s %127s", a, b, t) == 3) {
        ++rows;
        Bytes v = dec(a);
        // An empty record means dec could not build the oracle's input, which would make every
        // later check meaningless.
        ASSERT_FALSE(v.empty()) << a;
        // The stored decimal uses type 9 with arguments 38 and 6; its NCHAR text must equal the
        // written bytes exactly, within a 64-byte buffer.
        Out txt = one(c, col(9, 38, 6), v, WSQL_C_NCHAR, 64);
        ASSERT_EQ(txt.rc, 70000) << a;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(txt.buf), static_cast<size_t>(txt.written)),
                  t)
            << a;
        // want is parsed as long double so that values past the 64-bit range can still be
        // compared.
        long double want = strtold(b, nullptr);
        bool fits64 = want >= -9223372036854775808.0L && want <= 9223372036854775807.0L;
        Out o = one(c, col(9, 38, 6), v, WSQL_C_SBIGINT);
        // Outside the SBIGINT range the code is CONVERT, not OUT_OF_RANGE.
        if (!fits64) {
            EXPECT_EQ(o.rc, WPI_ERR_CONVERT) << a;
        } else {
            ASSERT_EQ(o.rc, 70000) << a;
            EXPECT_EQ(as<int64_t>(o), strtoll(b, nullptr, 10)) << a;
        }
        o = one(c, col(9, 38, 6), v, WSQL_C_SSHORT);
        // SSHORT tells two failures apart. A value within 64 bits but outside -32768..32767 is
        // OUT_OF_RANGE, and a value past 64 bits is CONVERT.
        if (fits64 && want >= -32768 && want <= 32767) {
            ASSERT_EQ(o.rc, 70000) << a;
            EXPECT_EQ(as<int16_t>(o), strtoll(b, nullptr, 10)) << a;
        } else {
            EXPECT_EQ(o.rc, fits64 ? WPI_ERR_OUT_OF_RANGE : WPI_ERR_CONVERT) << a;
        }
        // UBIGINT is tried only for inputs without a leading minus. Above 2^64-1 they give
        // CONVERT.
        if (a[0] != '-') {
            o = one(c, col(9, 38, 6), v, WSQL_C_UBIGINT);
            if (want <= 18446744073709551615.0L) {
                ASSERT_EQ(o.rc, 70000) << a;
                EXPECT_EQ(as<uint64_t>(o), strtoull(b, nullptr, 10)) << a;
            } else {
                EXPECT_EQ(o.rc, WPI_ERR_CONVERT) << a;
            }
        }
    }
    pclose(p);
    // The row minimum is the only sign that the oracle produced output, since a python3 that
    // cannot start still leaves popen a valid, empty stream.
    EXPECT_GT(rows, 3000) << "python3 oracle did not run";
}

TEST(ValueNumbers, DoublesNarrowAsPythonDoes)
{
    std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/wpi/oracle/narrow.py";
    // Each output line gives a double's bit pattern in hex, then either the float's bit pattern in
    // hex or 'out' for a value that must be refused.
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    Ctx c;
    char a[32], b[32];
    int rows = 0;
    while (fscanf(p, "%31s %31s", a, b) == 2) {
        ++rows;
        uint64_t bits = strtoull(a, nullptr, 16);
        double d;
        // memcpy rebuilds the exact double from its bits, signed zeros and subnormals included.
        memcpy(&d, &bits, 8);
        Out o = one(c, col(11, 8), le<double>(d), WSQL_C_FLOAT);
        if (strcmp(b, "out") == 0) {
            EXPECT_EQ(o.rc, WPI_ERR_OUT_OF_RANGE) << a;
        } else {
            ASSERT_EQ(o.rc, 70000) << a;
            // Comparing bit patterns rather than values tells 0.0 from -0.0 and checks the
            // rounding down to the last bit.
            EXPECT_EQ(as<uint32_t>(o), static_cast<uint32_t>(strtoul(b, nullptr, 16))) << a;
        }
    }
    pclose(p);
    EXPECT_GT(rows, 4000) << "python3 oracle did not run";
}

} // namespace
} // namespace dtype_num_test
