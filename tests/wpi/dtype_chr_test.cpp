// Server values into character targets, one value and a batch column: the
// edge tables (rows the decisions change marked [d]), implied
// blanks, code-page conversions checked against iconv, and every capacity of
// mixed texts: nothing past the capacity, a prefix ending at a character,
// pieces that re-join to the whole.
#include <gtest/gtest.h>

#include <math.h>

#include "dtype_support.h"
#include "wpi/conv/dtype_chr.h"
#include "wv/wv_codepage.h"
#include "wv_iconv.h"

namespace dtype_chr_test
{
namespace
{

using namespace dtest;

std::string str(const Out &o)
{
    return std::string(reinterpret_cast<const char *>(o.buf), static_cast<size_t>(o.written));
}

std::string utf16(const std::string &utf8)
{
    return wvtest::iconv_text("UTF-16LE", "UTF-8", utf8);
}

TEST(ValueText, MadeTextsFitWholeOrFail)
{
    struct {
        const char *what;
        dtype_info type;
        Bytes value;
        int64_t cap;
        uint8_t nul;
        // client_compat for the row; with 7 for INT_MIN, or 8 for UTF-16 "123", a value that does
        // not fit is cut and reported with 70004 where the same row without it fails.
        int32_t client;
        // Goes into zone.local_code; 12 gives UTF-16 output with a two-byte terminator, 1 gives
        // one-byte text.
        int32_t text_code;
        int32_t rc;
        std::string want; // written bytes
        // Full length of the converted text in bytes, whatever the cut; for UTF-16 "123" it is 6,
        // not 3.
        int64_t full;
    } const cases[] = {
        {"INT min, 12", col(7, 4), le<int32_t>(INT32_MIN), 12, 1, 0, 1, 70000, "-2147483648", 11},
        {"INT min, 11", col(7, 4), le<int32_t>(INT32_MIN), 11, 1, 0, 1, WPI_ERR_BUFFER_SHORT, "",
         0},
        {"INT min, 11, client 7", col(7, 4), le<int32_t>(INT32_MIN), 11, 1, 7, 1, 70004,
         "-214748364", 11},
        {"INT min, 11, no NUL", col(7, 4), le<int32_t>(INT32_MIN), 11, 0, 0, 1, 70000,
         "-2147483648", 11},
        {"BIT 0, 1", col(3, 1), Bytes{0}, 1, 1, 0, 1, WPI_ERR_BUFFER_SHORT, "", 0},
        {"BIT 0, 1, no NUL", col(3, 1), Bytes{0}, 1, 0, 0, 1, 70000, "0", 1},
        {"BIT 9", col(3, 1), Bytes{9}, 4, 1, 0, 1, 70000, "1", 1},
        {"INT 123 UTF-16, 8", col(7, 4), le<int32_t>(123), 8, 1, 0, 12, 70000, utf16("123"), 6},
        {"INT 123 UTF-16, 7", col(7, 4), le<int32_t>(123), 7, 1, 0, 12, WPI_ERR_BUFFER_SHORT, "",
         0},
        {"INT 123 UTF-16, 7, client 8", col(7, 4), le<int32_t>(123), 7, 1, 8, 12, 70004,
         utf16("12"), 6},
        {"BIGINT 0", col(8, 8), le<int64_t>(0), 4, 1, 0, 1, 70000, "0", 1},
        {"BIGINT min", col(8, 8), le<int64_t>(INT64_MIN), 21, 1, 0, 1, 70000,
         "-9223372036854775808", 20},
        {"TINYINT -5", col(5, 1), Bytes{0xFB}, 4, 1, 0, 1, 70000, "-5", 2},
        {"SMALLINT -300", col(6, 2), le<int16_t>(-300), 8, 1, 0, 1, 70000, "-300", 4},
        {"DEC -12", col(9, 10, 0), dec("-12"), 8, 1, 0, 1, 70000, "-12", 3},
        {"DEC 0", col(9, 10, 0), dec("0"), 8, 1, 0, 1, 70000, "0", 1},
        {"REAL 1.5", col(10, 4), le<float>(1.5f), 8, 1, 0, 1, 70000, "1.5", 3},
        {"DOUBLE NaN", col(11, 8), le<double>(NAN), 8, 1, 0, 1, 70000, "Nan", 3},
    };
    // Worked rows: INT_MIN is 11 characters, so capacity 12 holds it and its NUL, 11 fails whole
    // unless client_compat cuts it to 10 characters, and without a NUL 11 is enough. UTF-16 "123"
    // needs 6 bytes plus 2 for the terminator: 8 fits, 7 fails, or with client 8 gives "12" in 4
    // bytes.
    for (auto &k : cases) {
        // A fresh context per row, so no setting carries over from an earlier row.
        Ctx c;
        c.zone.nul_term = k.nul;
        c.zone.client_compat = k.client;
        c.zone.local_code = k.text_code;
        Out o = one(c, k.type, k.value, WSQL_C_NCHAR, k.cap);
        // ASSERT stops the row on a wrong code, since the buffer checks below only make sense for
        // the expected one.
        ASSERT_EQ(o.rc, k.rc) << k.what;
        // A failing row has only its code to check.
        if (k.rc < 0)
            continue;
        EXPECT_EQ(str(o), k.want) << k.what;
        EXPECT_EQ(o.full, k.full) << k.what;
        // A value read as a whole counts every server byte as used, even when its text was cut.
        EXPECT_EQ(o.consumed, static_cast<int32_t>(k.value.size())) << k.what;
        // UTF-16 output is checked for two zero bytes after the text, one-byte text for one NUL
        // when nul is set.
        if (k.text_code == 12) {
            EXPECT_EQ(o.buf[o.written], 0) << k.what;
            EXPECT_EQ(o.buf[o.written + 1], 0) << k.what;
        } else if (k.nul) {
            EXPECT_EQ(o.buf[o.written], 0) << k.what;
        }
        // The byte at the capacity must keep its 0xEE fill, so nothing was written past the
        // capacity.
        EXPECT_EQ(o.buf[k.cap], 0xEE) << k.what << ": past the capacity";
    }
    // DEC with a comma as the decimal character; DEC as DEFAULT is text.
    Ctx c;
    // Three bytes copy both characters and the literal's terminating zero; the first character,
    // the comma, is the one the outputs show as the decimal character.
    memcpy(c.zone.num_chars, ",.", 3);
    EXPECT_EQ(str(one(c, col(9, 10, 1), dec("0.5"), WSQL_C_NCHAR)), "0,5");
    // WSQL_C_DEFAULT on this DEC gives the same text an NCHAR target would.
    EXPECT_EQ(str(one(c, col(9, 10, 2), dec("1.25"), WSQL_C_DEFAULT)), "1,25");
}

TEST(ValueText, BinaryAsHexadecimal)
{
    Ctx c;
    Bytes v{0x0A, 0xFF};
    // Two bytes become four hex digits; capacity 5 holds them and the NUL.
    Out o = one(c, col(17, 2), v, WSQL_C_NCHAR, 5);
    EXPECT_EQ(o.rc, 70000);
    EXPECT_EQ(str(o), "0aff");
    EXPECT_EQ(o.consumed, 2);
    EXPECT_EQ(o.full, 4);
    // Capacity 4 leaves 3 bytes before the NUL, but a byte's two digits are not split: only "0a"
    // is written and one source byte counts as used.
    o = one(c, col(18, 2), v, WSQL_C_NCHAR, 4);
    EXPECT_EQ(o.rc, 70004);
    EXPECT_EQ(str(o), "0a");
    EXPECT_EQ(o.buf[2], 0);
    EXPECT_EQ(o.consumed, 1);
    // UTF-16: four bytes a byte; a cut one reports 70004 [d].
    c.zone.local_code = 12;
    // 300 bytes running 0 to 255 and on from 0 again, so the hex text is 600 digits, 1200 bytes in
    // UTF-16.
    Bytes big(300);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i);
    std::string hex;
    for (uint8_t b : big) {
        char d[3];
        snprintf(d, sizeof d, "%02x", b);
        hex += d;
    }
    dtype_info t = col(12, INT32_MAX);
    std::vector<uint8_t> buf(1300, 0xEE);
    // Capacities below the terminator, at and around one whole byte's digits, in the middle, and
    // at and past the whole 1200 bytes plus terminator.
    for (int64_t cap : {0, 1, 2, 5, 6, 7, 401, 1202, 1203}) {
        std::fill(buf.begin(), buf.end(), 0xEE);
        int32_t cons;
        int64_t w, full;
        // Called directly with a buffer longer than every capacity, so the byte at the capacity
        // can be checked.
        int32_t rc = wpi_dtype2ctype(&t, big.data(), 300, WSQL_C_NCHAR, buf.data(), cap, &c.zone, 1,
                                     &cons, &w, &full);
        // full stays 1200 (300 bytes, two digits each, two bytes a digit) at every capacity, zero
        // included.
        EXPECT_EQ(full, 1200) << cap;
        // Each source byte needs 4 output bytes after 2 reserved for the terminator: cap 7 gives
        // (7-2)/4 = 1 byte, cap 401 gives 99, cap 1202 gives all 300; below 2 nothing fits.
        int64_t k = cap < 2 ? 0 : std::min<int64_t>(300, (cap - 2) / 4);
        EXPECT_EQ(rc, k < 300 ? 70004 : 70000) << cap;
        EXPECT_EQ(cons, k) << cap;
        EXPECT_EQ(w, 4 * k) << cap;
        // The bytes written are the UTF-16 form of the first 2k hex digits.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.data()), w), utf16(hex.substr(0, 2 * k)))
            << cap;
        EXPECT_EQ(buf[cap], 0xEE) << cap;
    }
}

TEST(ValueText, CharacterValuesUnchanged)
{
    Ctx c;
    // A VARCHAR of 10 bytes read in pieces of 4.
    std::string v = "0123456789";
    std::string got;
    size_t at = 0;
    int pieces = 0;
    while (true) {
        // Each call gets the unread rest of the value; capacity 4 less the NUL takes 3 bytes, so
        // the 10 bytes arrive as 3, 3, 3 and 1 in four calls.
        Out o = one(c, col(2, 10), text(v.substr(at)), WSQL_C_NCHAR, 4);
        ++pieces;
        got += str(o);
        at += static_cast<size_t>(o.consumed);
        if (at == v.size()) {
            EXPECT_EQ(o.rc, 70000);
            break;
        }
        EXPECT_EQ(o.rc, 70004);
        EXPECT_EQ(o.consumed, 3);
        // Bounds the loop if a call stops consuming.
        ASSERT_LT(pieces, 10);
    }
    EXPECT_EQ(got, v);
    // [d] CHAR(10) arriving as 3 bytes: full 10 and the blanks written,
    // which count as used, so that a reader in pieces goes on after them.
    Out o = one(c, col(0, 10), text("abc"), WSQL_C_NCHAR, 16);
    EXPECT_EQ(o.rc, 70000);
    EXPECT_EQ(o.full, 10);
    EXPECT_EQ(str(o), "abc       ");
    EXPECT_EQ(o.consumed, 10);
    // Capacity 6 leaves 5 bytes: "abc" and two of the seven blanks; consumed 5 counts those
    // blanks, so the next piece starts with the remaining five.
    o = one(c, col(0, 10), text("abc"), WSQL_C_NCHAR, 6);
    EXPECT_EQ(o.rc, 70004);
    EXPECT_EQ(str(o), "abc  ");
    EXPECT_EQ(o.consumed, 5);
    // An empty VARCHAR.
    o = one(c, col(2, 10), text(""), WSQL_C_NCHAR, 5);
    EXPECT_EQ(o.rc, 70000);
    EXPECT_EQ(o.written, 0);
    // An empty value still gets its NUL at the start of the buffer.
    EXPECT_EQ(o.buf[0], 0);
    // [d] Cut at the last whole character of the local code page.
    o = one(c, col(2, 10), text("a\xC3\xA9"), WSQL_C_NCHAR, 3);
    EXPECT_EQ(o.rc, 70004);
    EXPECT_EQ(str(o), "a");
    EXPECT_EQ(o.consumed, 1);
    // With chr_trunc cleared the same call writes 2 bytes, ending inside that sequence.
    c.zone.chr_trunc = 0;
    o = one(c, col(2, 10), text("a\xC3\xA9"), WSQL_C_NCHAR, 3);
    EXPECT_EQ(o.written, 2);
}

// One code-page case: local, svr and mode go into cnvt's local_code, svr_code and recv_mode,
// text_code into zone.local_code (12 for UTF-16), and the iconv names build the server bytes and
// the expected output.
struct Conv {
    const char *name;
    int32_t local, svr, mode, text_code;
    const char *iconv_to;   // the application's form
    const char *iconv_from; // the server's form
};

// The two UTF-16 rows and the unchanged row keep local and server codes equal with mode 0; the
// others pair mode 1 or 2 with differing codes.
const Conv kConvs[] = {
    {"UTF-8 into GB18030", PG_GB18030, PG_UTF8, 1, PG_GB18030, "GB18030", "UTF-8"},
    {"UTF-8 into GBK", PG_GBK, PG_UTF8, 1, PG_GBK, "GBK", "UTF-8"},
    {"GB18030 into UTF-8", PG_UTF8, PG_GB18030, 2, PG_UTF8, "UTF-8", "GB18030"},
    {"UTF-8 into UTF-16", PG_UTF8, PG_UTF8, 0, 12, "UTF-16LE", "UTF-8"},
    {"GB18030 into UTF-16", PG_GB18030, PG_GB18030, 0, 12, "UTF-16LE", "GB18030"},
    {"UTF-8 unchanged", PG_UTF8, PG_UTF8, 0, PG_UTF8, "UTF-8", "UTF-8"},
};

TEST(ValueText, MixedTextsIntoEveryCapacity)
{
    const std::string mixed = "a\xC3\xA9\xE4\xB8\xAD b\xF0\x9F\x98\x80z\xE6\x96\x87";
    for (const Conv &cv : kConvs) {
        // GBK has no characters beyond the basic plane.
        const std::string text =
            strcmp(cv.iconv_to, "GBK") == 0 ? "a\xC3\xA9\xE4\xB8\xAD bz\xE6\x96\x87" : mixed;
        // Server bytes and the expected whole output both come from iconv, starting from the same
        // UTF-8 text.
        std::string src = wvtest::iconv_text(cv.iconv_from, "UTF-8", text);
        std::string whole = wvtest::iconv_text(cv.iconv_to, "UTF-8", text);
        // The expectations only mean something if iconv converted, so neither helper marker may
        // appear.
        ASSERT_EQ(whole.find("<bad"), std::string::npos);
        ASSERT_NE(src, "<no iconv>");
        for (uint8_t nul : {0, 1}) {
            Ctx c;
            c.cnvt.local_code = cv.local;
            c.cnvt.svr_code = cv.svr;
            c.cnvt.recv_mode = cv.mode;
            c.zone.local_code = cv.text_code;
            c.zone.nul_term = nul;
            // Width of a code unit and of the terminator: 2 for UTF-16, else 1.
            const int64_t unit = cv.text_code == 12 ? 2 : 1;
            // Every capacity from 0 to a little past the whole text plus its terminator, so each
            // possible cut and the first capacities that fit are tried.
            for (int64_t cap = 0; cap <= static_cast<int64_t>(whole.size()) + 2 * unit + 1; ++cap) {
                SCOPED_TRACE(::testing::Message()
                             << cv.name << " nul " << int(nul) << " cap " << cap);
                // Exact-size heap buffer: the sanitizer sees a byte past it.
                std::vector<uint8_t> exact(static_cast<size_t>(cap));
                dtype_info t = col(2, 100);
                int32_t cons;
                int64_t w, full;
                // Capacity 0 passes no buffer at all.
                int32_t rc = wpi_dtype2ctype(&t, reinterpret_cast<const uint8_t *>(src.data()),
                                             static_cast<uint32_t>(src.size()), WSQL_C_NCHAR,
                                             cap == 0 ? nullptr : exact.data(), cap, &c.zone, 1,
                                             &cons, &w, &full);
                ASSERT_GE(rc, 70000);
                // The full length is the whole converted text's at every capacity.
                EXPECT_EQ(full, static_cast<int64_t>(whole.size()));
                std::string got(reinterpret_cast<char *>(exact.data()), static_cast<size_t>(w));
                // Whatever was written must be a prefix of the whole text.
                EXPECT_EQ(got, whole.substr(0, got.size()));
                // The prefix ends at a character: its source bytes convert to it.
                EXPECT_EQ(wvtest::iconv_text(cv.iconv_to, cv.iconv_from, src.substr(0, cons)), got);
                // 70000 exactly when the whole text was written.
                EXPECT_EQ(rc == 70000, got == whole);
                // The pieces re-join to the whole.
                if (cap >= 4 * unit + (nul || cv.text_code == 12 ? unit : 0)) {
                    std::string joined;
                    size_t at = 0;
                    // Each call resumes at the first unconsumed server byte; the 64-call guard
                    // ends a loop that stops advancing, and the join then differs from whole.
                    for (int guard = 0; at < src.size() && guard < 64; ++guard) {
                        int32_t rc2 =
                            wpi_dtype2ctype(&t, reinterpret_cast<const uint8_t *>(src.data()) + at,
                                            static_cast<uint32_t>(src.size() - at), WSQL_C_NCHAR,
                                            exact.data(), cap, &c.zone, 1, &cons, &w, &full);
                        ASSERT_GE(rc2, 70000);
                        joined.append(reinterpret_cast<char *>(exact.data()),
                                      static_cast<size_t>(w));
                        at += static_cast<size_t>(cons);
                    }
                    EXPECT_EQ(joined, whole);
                }
            }
        }
    }
}

TEST(BatchText, ImpliedBlanksAndTermination)
{
    struct {
        const char *what;
        int32_t type, declared;
        std::string stored;
        // Implied trailing blanks added after the stored bytes, "ab" plus 8 making CHAR(10).
        uint32_t blanks;
        int64_t elem;
        uint8_t nul;
        int32_t text_code;
        std::string want;
        // Octet length is the full length, blanks included: 10 for CHAR(10) even when cut, doubled
        // in UTF-16.
        int64_t oct;
        // The row's one expected code, or 0 for no code.
        int32_t code;
    } const cases[] = {
        {"CHAR(10) 'ab', 11", 0, 10, "ab", 8, 11, 1, 1, "ab        ", 10, 0},
        {"CHAR(10) 'ab', 6", 0, 10, "ab", 8, 6, 1, 1, "ab   ", 10, 70004},
        {"CHAR(10) 'ab', 6, no NUL", 0, 10, "ab", 8, 6, 0, 1, "ab    ", 10, 70004},
        {"VARCHAR empty", 2, 10, "", 0, 4, 1, 1, "", 0, 0},
        {"VARCHAR 'xyz' UTF-16, 8", 2, 10, "xyz", 0, 8, 1, 12, utf16("xyz"), 6, 0},
        {"VARCHAR 'xyz' UTF-16, 6", 2, 10, "xyz", 0, 6, 1, 12, utf16("xy"), 6, 70004},
        {"CHAR(4) 'x' UTF-16, 12", 0, 4, "x", 3, 12, 1, 12, utf16("x   "), 8, 0},
        {"CHAR(4) 'x' UTF-16, 8", 0, 4, "x", 3, 8, 1, 12, utf16("x  "), 8, 70004},
    };
    // Worked rows: element 6 with a NUL holds "ab" and three blanks, without a NUL four; UTF-16
    // CHAR(4) 'x' in 8 bytes keeps 6 after the 2-byte terminator, "x" and two blanks.
    for (auto &k : cases) {
        Ctx c;
        c.zone.nul_term = k.nul;
        c.zone.local_code = k.text_code;
        BatchCol b(sizeof(colstr));
        b.add_str(k.stored, k.blanks);
        // A second row the call, asked for row 0 alone, must leave alone.
        b.add_str("q", 0);
        bdta3_col *bc = b.done();
        Fill f(2, k.elem);
        ASSERT_EQ(f.run(c, col(k.type, k.declared), bc, WSQL_C_NCHAR, 0, 1), 70000) << k.what;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(f.elem(0)), static_cast<size_t>(f.wr[0])),
                  k.want)
            << k.what;
        EXPECT_EQ(f.oct[0], k.oct) << k.what;
        // The returned length equals the written length.
        EXPECT_EQ(f.ret[0], f.wr[0]) << k.what;
        EXPECT_EQ(f.codes(0), k.code ? std::vector<int32_t>{k.code} : std::vector<int32_t>{})
            << k.what;
        if (k.nul) {
            EXPECT_EQ(f.elem(0)[f.wr[0]], 0) << k.what;
        }
        // Element 1 keeps its 0xEE fill: row 0's output stayed inside its element.
        EXPECT_EQ(f.elem(1)[0], 0xEE) << k.what << ": the next element";
    }
}

TEST(BatchText, CutCharacterFailsTheRow)
{
    Ctx c;
    c.cnvt.local_code = PG_GB18030;
    c.cnvt.recv_mode = 1;
    c.zone.local_code = PG_GB18030;
    // With chr_chk set, the first value, which ends in a cut character, fails its row with
    // WPI_ERR_STRING_INCOMPLETE.
    c.zone.chr_chk = 1;
    BatchCol b(sizeof(colstr));
    b.add_str("a\xE4\xB8");
    b.add_str("ok");
    bdta3_col *bc = b.done();
    Fill f(2, 8);
    // [d] The row fails; the call and the next row go on.
    ASSERT_EQ(f.run(c, col(2, 10), bc, WSQL_C_NCHAR, 0, 2), 70000);
    EXPECT_EQ(f.codes(0), std::vector<int32_t>{WPI_ERR_STRING_INCOMPLETE});
    EXPECT_EQ(std::string(reinterpret_cast<char *>(f.elem(1))), "ok");
    c.zone.chr_chk = 0;
    Fill g(2, 8);
    // With chr_chk cleared the same row converts, keeping "a" without the incomplete bytes.
    ASSERT_EQ(g.run(c, col(2, 10), bc, WSQL_C_NCHAR, 0, 2), 70000);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g.elem(0))), "a");
    // No buffer: 70004 and the full length.
    Fill h(2, 0);
    ASSERT_EQ(h.run(c, col(2, 10), bc, WSQL_C_NCHAR, 0, 2), 70000);
    EXPECT_EQ(h.codes(1), std::vector<int32_t>{70004});
    EXPECT_EQ(h.oct[1], 2);
}

// UTF-16 output into no element, or one below the terminator's two bytes,
// is a cut value even when the text is empty: 70004 and the full length;
// one value alone the same.
TEST(BatchText, Utf16WithoutRoomIsAlwaysCut)
{
    Ctx c;
    c.zone.local_code = 12;
    // Capacity 0 or 1 cannot hold the two-byte terminator, so even the empty value is cut.
    for (int64_t cap : {0, 1}) {
        const Out o = one(c, col(2, 10), Bytes{}, WSQL_C_NCHAR, cap);
        EXPECT_EQ(o.rc, 70004) << cap;
        EXPECT_EQ(o.full, 0) << cap;
    }
    BatchCol b(sizeof(colstr));
    b.add_str("");
    b.add_str("ab");
    // An empty stored value with two implied blanks, 4 bytes in UTF-16.
    b.add_str("", 2);
    bdta3_col *bc = b.done();
    for (int64_t elem : {0, 1}) {
        SCOPED_TRACE(elem);
        Fill f(3, elem);
        ASSERT_EQ(f.run(c, col(2, 10), bc, WSQL_C_NCHAR, 0, 3), 70000);
        // Full UTF-16 lengths: 0 for "", 4 for "ab", 4 for the two blanks.
        const int64_t want_oct[] = {0, 4, 4};
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(f.codes(i), std::vector<int32_t>{70004}) << i;
            EXPECT_EQ(f.status[i], WPI_ROW_SUCCESS_WITH_INFO) << i;
            EXPECT_EQ(f.oct[i], want_oct[i]) << i;
            // The indicator is 0 in each row, not the full length kept in oct.
            EXPECT_EQ(f.ind[i], 0) << i;
        }
    }
}

// A row whose conversion fails after its full length was known keeps that
// length as its indicator and octet length; its written and returned
// lengths are not touched, and the other rows go on.
TEST(BatchText, FailedConversionKeepsTheLengthKnownBefore)
{
    BatchCol b(sizeof(colstr));
    b.add_str("abc");
    b.add_str("defg");
    bdta3_col *bc = b.done();
    Fill f(2, 8);
    // text_rows with a converter of its own, so the row bookkeeping around a conversion is tested
    // without converting anything.
    ASSERT_EQ(wpi_cnv::text_rows(
                  bc, 0, 2, sizeof(colstr), &f.fill, &f.err, f.used.data(), f.ret.data(),
                  [](const uint8_t *, char *, int64_t, wpi_cnv::text_res &r, int32_t &used) {
                      // The static counter makes the first call report full 10 with
                      // WPI_ERR_STRING_INCOMPLETE and the second full 11 with 70000; both claim 3
                      // bytes used.
                      static int k = 0;
                      r.full = 10 + k;
                      // full_first set in both calls; the failed row still gets oct 10 below.
                      r.full_first = true;
                      r.code = k++ == 0 ? WPI_ERR_STRING_INCOMPLETE : 70000;
                      used = 3;
                  }),
              70000);
    EXPECT_EQ(f.codes(0), std::vector<int32_t>{WPI_ERR_STRING_INCOMPLETE});
    EXPECT_EQ(f.status[0], WPI_ROW_ERROR);
    EXPECT_EQ(f.ind[0], 0);
    EXPECT_EQ(f.oct[0], 10);
    // The failed row's wr, ret and used read -7; only ind and oct are written.
    EXPECT_EQ(f.wr[0], -7);
    EXPECT_EQ(f.ret[0], -7);
    EXPECT_EQ(f.used[0], -7);
    EXPECT_EQ(f.status[1], 0);
    // The passing row gets its full length 11 and the 3 bytes its converter used.
    EXPECT_EQ(f.oct[1], 11);
    EXPECT_EQ(f.used[1], 3);
}

TEST(ValueText, DatesIntervalsAndRowids)
{
    Ctx c;
    // For values expected not to fail: converts with capacity 64 unless given and returns the text
    // written.
    auto s = [&](const dtype_info &t, const Bytes &v, int64_t cap = 64) {
        Out o = one(c, t, v, WSQL_C_NCHAR, cap);
        EXPECT_GE(o.rc, 70000);
        return str(o);
    };
    EXPECT_EQ(s(col(14, 3), dt_rec(14, 2024, 1, 2, 0, 0, 0, 0)), "2024-01-02");
    EXPECT_EQ(s(col(15, 5, 0), dt_rec(15, 1900, 1, 1, 3, 4, 5, 0)), "03:04:05");
    // The nanoseconds 120456789 print as .120 with col's third argument 3 and not at all with 0.
    EXPECT_EQ(s(col(16, 8, 3), dt_rec(16, 2024, 1, 2, 3, 4, 5, 120456789)),
              "2024-01-02 03:04:05.120");
    EXPECT_EQ(s(col(16, 8, 0), dt_rec(16, 2024, 1, 2, 3, 4, 5, 120456789)), "2024-01-02 03:04:05");
    // WITH LOCAL TIME ZONE: moved from the database's zone to the session's.
    c.zone.client_tz = 480;
    c.zone.server_tz = 0;
    EXPECT_EQ(s(col(16, 8, 0x1000), dt_rec(16, 2024, 1, 2, 10, 0, 0, 0)), "2024-01-02 18:00:00");
    // Reset so the later values are not moved.
    c.zone.client_tz = 0;
    // A zone type as DEFAULT is text.
    Out o = one(c, col(23, 10, 0), dt_rec(23, 2024, 1, 2, 3, 4, 5, 0, 480), WSQL_C_DEFAULT);
    EXPECT_EQ(o.rc, 70000);
    EXPECT_EQ(str(o), "2024-01-02 03:04:05 +08:00");
    // A record of another length is malformed.
    EXPECT_EQ(one(c, col(16, 8, 0), Bytes(5), WSQL_C_NCHAR).rc, WPI_ERR_INVALID_MSG);
    // Intervals as literals.
    EXPECT_EQ(s(col(20, 12, ivl_scale(Q_YM)), ivym(-1, 2, Q_YM)).substr(0, 8), "INTERVAL");
    EXPECT_EQ(s(col(21, 24, ivl_scale(Q_DAY)), ivdt(3, 0, 0, 0, 0, Q_DAY)).substr(0, 8),
              "INTERVAL");
    // ROWIDs: 18 characters, which must fit whole.
    Bytes rd{0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3};
    struct {
        int64_t cap;
        uint8_t nul;
        int32_t text_code;
        int32_t rc;
    } const rows[] = {
        {18, 1, 1, WPI_ERR_BUFFER_SHORT},  {19, 1, 1, 70000},
        {17, 0, 1, WPI_ERR_BUFFER_SHORT},  {18, 0, 1, 70000},
        {37, 1, 12, WPI_ERR_BUFFER_SHORT}, {38, 1, 12, 70000},
    };
    // ROWID text must fit whole: 18 characters need 19 bytes with a NUL, 18 without, and in UTF-16
    // 36 plus the 2-byte terminator, 38; one byte less fails.
    for (auto &r : rows) {
        Ctx k;
        k.zone.nul_term = r.nul;
        k.zone.local_code = r.text_code;
        Out q = one(k, col(28, 12), rd, WSQL_C_NCHAR, r.cap);
        EXPECT_EQ(q.rc, r.rc) << r.cap;
        // Successful rows wrote the whole text, never a cut.
        if (r.rc > 0) {
            EXPECT_EQ(q.full, r.text_code == 12 ? 36 : 18);
            EXPECT_EQ(q.written, q.full);
        }
    }
    Ctx k;
    // client_compat 7 lets capacity 10 cut the ROWID with 70004 where it otherwise fails.
    k.zone.client_compat = 7;
    EXPECT_EQ(one(k, col(28, 12), rd, WSQL_C_NCHAR, 10).rc, 70004);
}

TEST(ValueText, BfileNames)
{
    Ctx c;
    const dtype_info t = col(2, 512, 6);
    // Only the part before the second colon becomes text: "DIR:file.txt", full 12.
    Bytes v = text("DIR:file.txt:0000000001");
    Out o = one(c, t, v, WSQL_C_NCHAR, 64);
    EXPECT_EQ(o.rc, 70000);
    EXPECT_EQ(str(o), "DIR:file.txt");
    EXPECT_EQ(o.full, 12);
    // [d] A cut name reports its cut.
    o = one(c, t, v, WSQL_C_NCHAR, 6);
    EXPECT_EQ(o.rc, 70004);
    EXPECT_EQ(str(o), "DIR:f");
    EXPECT_EQ(o.full, 12);
    // Neither a number nor binary is a conversion this column has.
    for (int16_t ct : {WSQL_C_SLONG, WSQL_C_BINARY})
        EXPECT_EQ(one(c, t, v, ct).rc, WPI_ERR_NO_CONVERSION) << ct;
    // The default and BFILE types fill a BFILE handle: a buffer that holds
    // none is refused.
    for (int16_t ct : {WSQL_C_DEFAULT, 1002}) {
        // The buffer passed is the address of a null pointer, with capacity 8.
        void *none = nullptr;
        int32_t used = 0;
        int64_t written = 0, full = 0;
        EXPECT_EQ(wpi_dtype2ctype(&t, v.data(), static_cast<uint32_t>(v.size()), ct, &none, 8,
                                  &c.zone, 1, &used, &written, &full),
                  WPI_ERR_INVALID_DATA_BUFFER)
            << ct;
    }
    // The batch gives the same.
    BatchCol b(sizeof(colstr));
    b.add_str("DIR:file.txt:0000000001");
    bdta3_col *bc = b.done();
    Fill f(1, 6);
    ASSERT_EQ(f.run(c, t, bc, WSQL_C_NCHAR, 0, 1), 70000);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(f.elem(0))), "DIR:f");
    EXPECT_EQ(f.oct[0], 12);
    EXPECT_EQ(f.codes(0), std::vector<int32_t>{70004});
    // Into WSQL_C_SSHORT the batch call itself fails, not just its row.
    Fill g(1, 2);
    EXPECT_EQ(g.run(c, t, bc, WSQL_C_SSHORT, 0, 1), WPI_ERR_NO_CONVERSION);
}

// The record length a date/time value must have to be read at all; every
// other code has none.
TEST(ValueText, DateRecordLengths)
{
    const struct {
        int32_t type;
        uint32_t len;
    } dates[] = {{14, 3}, {15, 5}, {16, 8}, {22, 7}, {23, 10}, {26, 9}, {27, 11}};
    // Every code from -2 to 0x10010 is checked: 0 except the seven listed lengths.
    for (int32_t type = -2; type <= 0x10010; ++type) {
        uint32_t want = 0;
        for (const auto &d : dates) {
            if (d.type == type)
                want = d.len;
        }
        ASSERT_EQ(wpi_cnv::datetime_rec_len(type), want) << type;
    }
    // The two ends of the int32 range have no length either.
    EXPECT_EQ(wpi_cnv::datetime_rec_len(INT32_MIN), 0u);
    EXPECT_EQ(wpi_cnv::datetime_rec_len(INT32_MAX), 0u);
}

} // namespace
} // namespace dtype_chr_test
