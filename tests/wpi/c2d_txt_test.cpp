// Application text into the server's numbers, bytes and ROWID.
#include <math.h>

#include <gtest/gtest.h>

#include <string>

#include "dtype_support.h"
#include "wpi/conv/ctype2dtype.h"
#include "wv/wv_codepage.h"
#include "wv/wvrd.h"

namespace c2d_txt_test
{
namespace
{

using namespace dtest;

// Outcome of one wpi_ctype2dtype call: its return code, the whole output buffer and the three
// counts the call reports back.
struct W {
    int32_t rc;
    Bytes out;
    int64_t written = 0, used_chars = 0, used_bytes = 0;
    // Only the first `written` bytes are the value; anything past them is still the 0xEE filler
    // from put.
    Bytes bytes() const { return Bytes(out.begin(), out.begin() + written); }
};

// Converts the bytes of s, read as C type ctype, into a buffer of cap bytes for the column t,
// using the context's zone for decimal marks, code page and protocol level.
W put(Ctx &c, const std::string &s, const dtype_info &t, int64_t cap = 64,
      int16_t ctype = WSQL_C_NCHAR)
{
    W w;
    // The 0xEE filler keeps bytes the call never touched apart from bytes it wrote as zero, such
    // as BINARY padding.
    w.out.assign(static_cast<size_t>(cap), 0xEE);
    w.rc = wpi_ctype2dtype(s.data(), static_cast<int64_t>(s.size()), ctype,
                           cap == 0 ? nullptr : w.out.data(), cap, &t, &c.zone, &w.written,
                           &w.used_chars, &w.used_bytes);
    return w;
}

// Copies the first sizeof(T) bytes of the output into a T, so the buffer needs no alignment; the
// buffer must be at least that long, and the return code is not checked.
template <typename T> T as(const W &w)
{
    T v;
    memcpy(&v, w.out.data(), sizeof v);
    return v;
}

// Widens each char to one UTF-16 unit, so only ASCII text maps faithfully.
std::u16string u16(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

TEST(C2dFromText, Integers)
{
    Ctx c;
    // Each row gives a text, the type code handed to col, the expected return code and, for
    // successes, the value; fractions round to the nearest whole number with halves away from
    // zero, so 2.5 gives 3, -2.5 gives -3 and 1.45 gives 1.
    struct Case {
        const char *text;
        int32_t type;
        int32_t rc;
        int64_t v;
    } const cases[] = {
        {" \t", 7, WPI_ERR_INVALID_CONVERT_STRING, 0},
        {"", 8, 70001, 0},
        {"2.5", 7, 70000, 3},
        {"-2.5", 7, 70000, -3},
        {"2.49", 7, 70000, 2},
        {"2.51", 7, 70000, 3},
        {"1.45", 7, 70000, 1},
        {"1e3", 7, 70000, 1000},
        {"128", 5, WPI_ERR_OUT_OF_RANGE, 0},
        {"-128", 5, 70000, -128},
        {" 42 ", 6, 70000, 42},
        {"+7", 8, 70000, 7},
        {"0007", 8, 70000, 7},
        {"1.5.5", 7, WPI_ERR_INVALID_CONVERT_STRING, 0},
        {"12a", 7, WPI_ERR_INVALID_CONVERT_STRING, 0},
        {"99999999999999999999", 8, WPI_ERR_INVALID_CONVERT_STRING, 0},
        {"9223372036854775807", 8, 70000, INT64_MAX},
        {"-9223372036854775808", 8, 70000, INT64_MIN},
        {"2147483648", 7, WPI_ERR_OUT_OF_RANGE, 0},
        {"0", 3, 70000, 0},
        {"-3", 3, 70000, 1},
        {"-", 7, WPI_ERR_INVALID_CONVERT_STRING, 0},
    };
    for (auto &k : cases) {
        W w = put(c, k.text, col(k.type));
        ASSERT_EQ(w.rc, k.rc) << k.text;
        // Only rows expecting 70000 go on to check the width and the value.
        if (k.rc != 70000)
            continue;
        // Type 6 is written in 2 bytes, 7 in 4, 8 in 8, and any other type in 1.
        int64_t width = k.type == 6 ? 2 : k.type == 7 ? 4 : k.type == 8 ? 8 : 1;
        EXPECT_EQ(w.written, width);
        // Type 5 is read as a signed byte and any other one-byte type as unsigned, so the expected
        // values follow that signedness.
        int64_t got = k.type == 6   ? as<int16_t>(w)
                      : k.type == 7 ? as<int32_t>(w)
                      : k.type == 8 ? as<int64_t>(w)
                      : k.type == 5 ? as<int8_t>(w)
                                    : as<uint8_t>(w);
        EXPECT_EQ(got, k.v) << k.text;
        // The whole text is consumed, spaces included: " 42 " reports 4 used bytes.
        EXPECT_EQ(w.used_bytes, static_cast<int64_t>(strlen(k.text)));
    }
    // The decimal character of the context.
    memcpy(c.zone.num_chars, ",.", 3);
    // The first of num_chars is the decimal mark, and the copy of 3 bytes takes its NUL too; with
    // a comma, "1,5" is 1.5 and rounds to 2, while the dot is no longer accepted.
    EXPECT_EQ(as<int32_t>(put(c, "1,5", col(7))), 2);
    EXPECT_EQ(put(c, "1.5", col(7)).rc, WPI_ERR_INVALID_CONVERT_STRING);
    // A text past 1,024 bytes is refused before it is read.
    memcpy(c.zone.num_chars, ".,", 3);
    // 1023 spaces and a final '1' make exactly 1024 bytes, which is still read.
    EXPECT_EQ(put(c, std::string(1024, '1').replace(0, 1023, std::string(1023, ' ')), col(7)).rc,
              70000);
    // 1025 spaces and a digit make 1026 bytes and are refused, though the number inside is valid.
    EXPECT_EQ(put(c, std::string(1025, ' ') + "1", col(7)).rc, WPI_ERR_INVALID_CONVERT_STRING);
}

TEST(C2dFromText, FloatsAndDecimals)
{
    Ctx c;
    // NaN and infinity are matched without regard to case and may carry a sign.
    EXPECT_TRUE(isnan(as<double>(put(c, "nAn", col(11)))));
    EXPECT_EQ(as<double>(put(c, "inf", col(11))), HUGE_VAL);
    EXPECT_EQ(as<double>(put(c, "InF", col(11))), HUGE_VAL);
    EXPECT_EQ(as<double>(put(c, "-Inf", col(11))), -HUGE_VAL);
    EXPECT_EQ(as<float>(put(c, "-INF", col(10))), -HUGE_VALF);
    // A leading space is not allowed before "inf": the call either fails or does not yield
    // infinity.
    EXPECT_EQ(put(c, " inf", col(11)).rc == 70000 && isinf(as<double>(put(c, " inf", col(11)))),
              false);
    EXPECT_EQ(as<double>(put(c, "0.1", col(11))), 0.1);
    EXPECT_EQ(as<float>(put(c, "0.1", col(10))), 0.1f);
    EXPECT_EQ(put(c, "abc", col(11)).rc, WPI_ERR_INVALID_CONVERT_STRING);
    // Decision: text beyond the float range into REAL is refused.
    EXPECT_EQ(put(c, "1e39", col(10)).rc, WPI_ERR_OUT_OF_RANGE);
    EXPECT_EQ(put(c, "1e38", col(10)).rc, 70000);
    memcpy(c.zone.num_chars, ",.", 3);
    // The decimal comma applies to doubles as well, and the dot is restored right after.
    EXPECT_EQ(as<double>(put(c, "2,25", col(11))), 2.25);
    memcpy(c.zone.num_chars, ".,", 3);

    W w = put(c, "123.456", col(9, 5, 2));
    ASSERT_EQ(w.rc, 70000);
    // 123.456 is rounded to two places, giving 123.46.
    EXPECT_EQ(w.bytes(), dec("123.46"));
    // 1234.5 is refused with the invalid-text code, not the range code.
    EXPECT_EQ(put(c, "1234.5", col(9, 5, 2)).rc, WPI_ERR_INVALID_CONVERT_STRING);
    EXPECT_EQ(put(c, "12x", col(9, 5, 2)).rc, WPI_ERR_INVALID_CONVERT_STRING);
    // WSQL_C_DEFAULT into DEC is text.
    w = put(c, "-0.5", col(9, 3, 1), 64, WSQL_C_DEFAULT);
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(w.bytes(), dec("-0.5"));
}

TEST(C2dFromText, Bytes)
{
    Ctx c;
    // Hex digits go two to a byte, with an optional 0x or 0X prefix; an odd count gets a leading
    // zero, so "0XaBc" and "ABC" both give 0A BC, type 17 pads to its length with zeros and type
    // 18 keeps only the given bytes.
    struct Case {
        const char *text;
        dtype_info t;
        int32_t rc;
        Bytes want;
    } const cases[] = {
        {"0x1", col(12), 70000, {0x01}},
        {"0XaBc", col(12), 70000, {0x0A, 0xBC}},
        {"0G", col(12), WPI_ERR_CONVERT, {}},
        {"010203", col(17, 5), 70000, {1, 2, 3, 0, 0}},
        {"010203", col(18, 5), 70000, {1, 2, 3}},
        {"0x0102", col(18, 5), 70000, {1, 2}},
        {"0x", col(18, 5), 70000, {0x0}}, // two bytes: no prefix, the digits 0 and x
        {"ABC", col(18, 5), 70000, {0x0A, 0xBC}},
        {"0102030405060708", col(18, 5), WPI_ERR_STRING_TRUNCATED, {}},
        {"01g2", col(18, 5), WPI_ERR_CONVERT, {}},
    };
    for (auto &k : cases) {
        W w = put(c, k.text, k.t);
        // The "0x" row is checked here against WPI_ERR_CONVERT instead of against its row: with no
        // digits after it, "0x" is not a prefix, and 'x' is read as a digit.
        if (strcmp(k.text, "0x") == 0) {
            EXPECT_EQ(w.rc, WPI_ERR_CONVERT) << k.text; // 'x' is no digit
            continue;
        }
        ASSERT_EQ(w.rc, k.rc) << k.text;
        if (k.rc == 70000) {
            EXPECT_EQ(w.bytes(), k.want) << k.text;
        }
    }
    // The capacity limits BLOB bytes; past it the value is refused.
    EXPECT_EQ(put(c, "010203", col(12), 2).rc, WPI_ERR_CONVERT);
    EXPECT_EQ(put(c, "010203", col(12), 3).rc, 70000);
    // BINARY of length L needs L bytes of room.
    EXPECT_EQ(put(c, "01", col(17, 5), 4).rc, WPI_ERR_STRING_TRUNCATED);
    // A text over 65,534 bytes.
    EXPECT_EQ(put(c, std::string(65536, '0'), col(18, 40000), 40000).rc, WPI_ERR_STRING_TRUNCATED);
    // 65534 digits make 32767 bytes, exactly filling the room.
    W w = put(c, std::string(65534, 'f'), col(18, 32767), 32767);
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(w.written, 32767);
}

TEST(C2dFromText, Rowid)
{
    Ctx c;
    char text[WVRD_TEXT_LEN + 1];
    // The encoded text is WVRD_TEXT_LEN characters long and converts to WVRD_BIN_LEN bytes.
    ASSERT_EQ(wvrd_base64_encode(text, sizeof text, 3, 77, 123456), 0);
    W w = put(c, text, col(28));
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(w.written, WVRD_BIN_LEN);
    // Read back through the fetch side.
    Out o = one(c, col(28), w.bytes(), WSQL_C_NCHAR);
    // Fetching the bytes back as NCHAR must give the very same text.
    ASSERT_EQ(o.rc, 70000);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(o.buf), static_cast<size_t>(o.written)), text);
    // One character short, one character over, or the right length made of '!' are each refused as
    // invalid text.
    EXPECT_EQ(put(c, std::string(text, 17), col(28)).rc, WPI_ERR_INVALID_CONVERT_STRING);
    EXPECT_EQ(put(c, std::string(text) + "A", col(28)).rc, WPI_ERR_INVALID_CONVERT_STRING);
    EXPECT_EQ(put(c, "!!!!!!!!!!!!!!!!!!", col(28)).rc, WPI_ERR_INVALID_CONVERT_STRING);
    // The old form below protocol level 9.
    c.zone.msg_version = 8;
    w = put(c, text, col(28));
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(w.written, 8);
    char big[WVRD_TEXT_LEN + 1];
    ASSERT_EQ(wvrd_base64_encode(big, sizeof big, 200, 77, 1), 0);
    // Encoded with 200 as its first argument in place of 3, the text cannot be written at level 8
    // and gives the version error.
    EXPECT_EQ(put(c, big, col(28)).rc, WPI_ERR_ROWID_VERSION);
}

TEST(C2dFromText, Utf16Text)
{
    Ctx c;
    // With the UTF-16 code page, each input unit is two bytes, which is why put16 passes twice the
    // unit count as the length.
    c.zone.local_code = PG_UTF16;
    auto put16 = [&](const std::u16string &s, const dtype_info &t) {
        W w;
        w.out.assign(64, 0xEE);
        w.rc = wpi_ctype2dtype(s.data(), static_cast<int64_t>(s.size() * 2), WSQL_C_NCHAR,
                               w.out.data(), 64, &t, &c.zone, &w.written, &w.used_chars,
                               &w.used_bytes);
        return w;
    };
    EXPECT_EQ(as<int32_t>(put16(u16("-42"), col(7))), -42);
    EXPECT_EQ(as<double>(put16(u16("2.5"), col(11))), 2.5);
    EXPECT_EQ(put16(u16("0A0B"), col(18, 4)).bytes(), (Bytes{0x0A, 0x0B}));
    EXPECT_EQ(put16(u16("0A0B"), col(12)).bytes(), (Bytes{0x0A, 0x0B}));
    // 1025 digits are refused here as in the narrow case.
    EXPECT_EQ(put16(u16(std::string(1025, '1')), col(8)).rc, WPI_ERR_INVALID_CONVERT_STRING);
    // NUL-terminated UTF-16 text.
    std::u16string z = u16("17");
    z.push_back(0);
    W w;
    w.out.assign(8, 0);
    dtype_info t = col(7);
    // With WPI_NTS the length comes from the terminating NUL unit, and the reported 4 used bytes
    // cover the two digits but not the terminator.
    w.rc = wpi_ctype2dtype(z.data(), WPI_NTS, WSQL_C_NCHAR, w.out.data(), 8, &t, &c.zone,
                           &w.written, &w.used_chars, &w.used_bytes);
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(as<int32_t>(w), 17);
    EXPECT_EQ(w.used_bytes, 4);
    // A long UTF-16 hexadecimal text into BLOB goes through a buffer of its
    // own size.
    std::u16string hex = u16(std::string(5000, 'a'));
    // 5000 'a' units are 10000 bytes of input and decode to 2500 bytes of 0xAA, exactly filling
    // the output, as the check on its last byte confirms.
    W b;
    b.out.assign(2500, 0);
    t = col(12);
    b.rc = wpi_ctype2dtype(hex.data(), 10000, WSQL_C_NCHAR, b.out.data(), 2500, &t, &c.zone,
                           &b.written, &b.used_chars, &b.used_bytes);
    ASSERT_EQ(b.rc, 70000);
    EXPECT_EQ(b.written, 2500);
    EXPECT_EQ(b.out[2499], 0xAA);
}

TEST(C2dBytes, BinaryTargetsAndRowid)
{
    Ctx c;
    auto putb = [&](const Bytes &b, int16_t ctype, const dtype_info &t, int64_t cap) {
        W w;
        w.out.assign(static_cast<size_t>(cap), 0xEE);
        // An empty input still passes a non-null pointer, the empty literal, with length 0.
        w.rc = wpi_ctype2dtype(b.empty() ? "" : static_cast<const void *>(b.data()),
                               static_cast<int64_t>(b.size()), ctype,
                               cap == 0 ? nullptr : w.out.data(), cap, &t, &c.zone, &w.written,
                               &w.used_chars, &w.used_bytes);
        return w;
    };
    // Rows of raw input, C type, column, capacity, expected code and expected bytes; the object
    // BLOB, CLASS and ARRAY columns refuse plain bytes, and a ROWID refuses 11 bytes.
    struct Case {
        const char *what;
        Bytes in;
        int16_t ctype;
        dtype_info t;
        int64_t cap;
        int32_t rc;
        Bytes want;
    } const cases[] = {
        {"into BINARY(5)", {1, 2, 3}, WSQL_C_BINARY, col(17, 5), 5, 70000, {1, 2, 3, 0, 0}},
        {"into BINARY(2)", {1, 2, 3}, WSQL_C_BINARY, col(17, 2), 5, WPI_ERR_STRING_TRUNCATED, {}},
        {"BINARY(5) with room for 4",
         {1},
         WSQL_C_BINARY,
         col(17, 5),
         4,
         WPI_ERR_STRING_TRUNCATED,
         {}},
        {"into VARBINARY(5)", {1, 2, 3}, WSQL_C_BINARY, col(18, 5), 5, 70000, {1, 2, 3}},
        {"empty into VARBINARY", {}, WSQL_C_BINARY, col(18, 5), 5, 70000, {}},
        {"DEFAULT into VARBINARY", {9}, WSQL_C_DEFAULT, col(18, 5), 5, 70000, {9}},
        {"into BLOB", {1, 2, 3}, WSQL_C_BINARY, col(12), 3, 70000, {1, 2, 3}},
        // Decision: a plain BLOB honours the capacity.
        {"into BLOB past the capacity",
         {1, 2, 3},
         WSQL_C_BINARY,
         col(12),
         2,
         WPI_ERR_STRING_TRUNCATED,
         {}},
        // Object columns take only tagged object data of their type.
        {"into an object BLOB", {1, 2, 3}, WSQL_C_BINARY, col(12, 0, 5), 8, WPI_ERR_CONVERT, {}},
        {"into CLASS", {1, 2, 3}, WSQL_C_BINARY, col(119), 8, WPI_ERR_CONVERT, {}},
        {"into ARRAY", {1, 2, 3}, WSQL_C_BINARY, col(117), 8, WPI_ERR_CONVERT, {}},
        {"11 bytes into ROWID",
         Bytes(11, 0),
         WSQL_C_BINARY,
         col(28),
         16,
         WPI_ERR_INVALID_CONVERT_STRING,
         {}},
    };
    for (auto &k : cases) {
        W w = putb(k.in, k.ctype, k.t, k.cap);
        ASSERT_EQ(w.rc, k.rc) << k.what;
        if (k.rc == 70000) {
            EXPECT_EQ(w.bytes(), k.want) << k.what;
            // On success the used bytes equal the input size, 0 for the empty input.
            EXPECT_EQ(w.used_bytes, static_cast<int64_t>(k.in.size())) << k.what;
        }
    }

    // Integers are old row ids: written as the 12-byte form, they read back
    // through the fetch side as the same old row id.
    char text[WVRD_TEXT_LEN + 1];
    // The ROWID bytes come from the text form, and fetching them as SBIGINT yields the integer id
    // that the loop below feeds back in.
    ASSERT_EQ(wvrd_base64_encode(text, sizeof text, 3, 77, 123456), 0);
    W t = put(c, text, col(28));
    ASSERT_EQ(t.rc, 70000);
    Out old = one(c, col(28), t.bytes(), WSQL_C_SBIGINT);
    ASSERT_EQ(old.rc, 70000);
    int64_t id;
    memcpy(&id, old.buf, 8);
    // The id given as either signed or unsigned 64 bits produces the same 12 bytes as the text
    // did.
    for (int16_t ct : {WSQL_C_SBIGINT, WSQL_C_UBIGINT}) {
        W w = putb(le(id), ct, col(28), 16);
        ASSERT_EQ(w.rc, 70000);
        EXPECT_EQ(w.bytes(), t.bytes());
    }
    // SLONG widens with its sign: -1 is every part at its largest.
    W w = putb(le(int32_t{-1}), WSQL_C_SLONG, col(28), 16);
    ASSERT_EQ(w.rc, 70000);
    old = one(c, col(28), w.bytes(), WSQL_C_SBIGINT);
    ASSERT_EQ(old.rc, 70000);
    int64_t back;
    memcpy(&back, old.buf, 8);
    EXPECT_EQ(back, -1);
    // The 12 bytes themselves, then the old form below level 9.
    w = putb(t.bytes(), WSQL_C_BINARY, col(28), 16);
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(w.bytes(), t.bytes());
    EXPECT_EQ(w.used_bytes, 12);
    c.zone.msg_version = 8;
    // At level 8 the same 12 bytes come out as the id's 8 little-endian bytes, and an SBIGINT id
    // is written as those bytes directly.
    w = putb(t.bytes(), WSQL_C_BINARY, col(28), 16);
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(w.bytes(), le(id));
    w = putb(le(id), WSQL_C_SBIGINT, col(28), 16);
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(w.bytes(), le(id));
}

} // namespace
} // namespace c2d_txt_test
