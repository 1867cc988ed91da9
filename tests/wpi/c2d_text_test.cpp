// Application text into CHAR, VARCHAR and TEXT.
#include <stdio.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dtype_support.h"
#include "wpi/conv/ctype2dtype.h"
#include "wpi/conv/ctype2dtype_txt.h"
#include "wpi/core/diag.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wv/wv_codepage.h"
#include "wv_test.h"

namespace c2d_text_test
{
namespace
{

using namespace dtest;

struct W {
    int32_t rc;
    Bytes out;
    int64_t written = 0, used_chars = 0, used_bytes = 0;
    // Only the first written bytes count as the sent text; the fill after them is ignored.
    std::string text() const { return std::string(out.begin(), out.begin() + written); }
};

// The destination is exactly cap bytes long, so that AddressSanitizer sees
// any write past it.
W put(Ctx &c, const std::string &s, const dtype_info &t, int64_t cap = 64)
{
    W w;
    w.out.assign(static_cast<size_t>(cap), 0xEE);
    // A capacity of 0 passes a null destination, which the capacity loop below checks with both
    // CHAR and VARCHAR.
    w.rc = wpi_ctype2dtype(s.data(), static_cast<int64_t>(s.size()), WSQL_C_NCHAR,
                           cap == 0 ? nullptr : w.out.data(), cap, &t, &c.zone, &w.written,
                           &w.used_chars, &w.used_bytes);
    return w;
}

// "-" stands for empty; otherwise each pair of hex digits becomes a byte, and a last odd digit is
// dropped by the h[i + 1] check.
Bytes unhex(const char *h)
{
    Bytes b;
    if (strcmp(h, "-") == 0)
        return b;
    for (size_t i = 0; h[i] != 0 && h[i + 1] != 0; i += 2)
        b.push_back(static_cast<uint8_t>(std::stoi(std::string(h + i, 2), nullptr, 16)));
    return b;
}

// Maps the script's codec names to code page ids; any name not listed falls through to PG_UTF16.
int32_t cp_id(const std::string &name)
{
    if (name == "utf-8")
        return PG_UTF8;
    if (name == "gbk")
        return PG_GBK;
    if (name == "gb18030")
        return PG_GB18030;
    return PG_UTF16;
}

// With space_trunc, trailing spaces (not tabs) beyond the column length may be dropped; CHAR pads
// with spaces up to its length while VARCHAR does not. With chr_trunc, an incomplete last
// multibyte character is dropped, and TEXT drops it even with chr_trunc 0.
TEST(C2dTextToText, FittingAndBlanks)
{
    Ctx c;
    struct Case {
        const char *what;
        std::string text;
        dtype_info t;
        uint8_t space_trunc, chr_trunc;
        int32_t rc;
        std::string sent;
    } const cases[] = {
        {"two letters and three blanks into CHAR(3)", "ab   ", col(0, 3), 1, 1, 70000, "ab "},
        {"the same without space_trunc", "ab   ", col(0, 3), 0, 1, WPI_ERR_STRING_TRUNCATED, ""},
        {"three letters into VARCHAR(2)", "abc", col(2, 2), 1, 1, WPI_ERR_STRING_TRUNCATED, ""},
        {"tab is no blank", "ab\t", col(2, 2), 1, 1, WPI_ERR_STRING_TRUNCATED, ""},
        {"blanks cut in VARCHAR", "ab  ", col(2, 2), 1, 1, 70000, "ab"},
        {"short text padded in CHAR", "a", col(1, 4), 1, 1, 70000, "a   "},
        {"VARCHAR not padded", "a", col(2, 4), 1, 1, 70000, "a"},
        {"empty text into VARCHAR", "", col(2, 4), 1, 1, 70000, ""},
        {"empty text into CHAR(2)", "", col(0, 2), 1, 1, 70000, "  "},
        // Decision: a CHAR of declared length 0 takes the text as it is.
        {"CHAR of length 0", "abc  ", col(0, 0), 0, 1, 70000, "abc  "},
        {"cut character dropped", "a\xE4\xB8", col(2, 8), 1, 1, 70000, "a"},
        {"cut character kept", "a\xE4\xB8", col(2, 8), 1, 0, 70000, "a\xE4\xB8"},
        {"TEXT drops a cut character", "a\xE4\xB8", col(19), 1, 0, 70000, "a"},
        {"multibyte whole", "\xE4\xB8\xAD", col(2, 3), 1, 1, 70000, "\xE4\xB8\xAD"},
    };
    for (auto &k : cases) {
        c.zone.space_trunc = k.space_trunc;
        c.zone.chr_trunc = k.chr_trunc;
        W w = put(c, k.text, k.t);
        ASSERT_EQ(w.rc, k.rc) << k.what;
        if (k.rc < 0)
            continue;
        EXPECT_EQ(w.text(), k.sent) << k.what;
        // used_bytes is the whole source length even when blanks or a cut character were not sent:
        // "ab   " into CHAR(3) sends "ab " yet counts 5 bytes.
        EXPECT_EQ(w.used_bytes, static_cast<int64_t>(k.text.size())) << k.what;
    }
}

// The bytes a cut UTF-8 text keeps follow the lead-byte rule walked one
// character at a time (0xC0-0xDF lead two bytes, 0xE0-0xEF three, 0xF0-0xF7
// four, any other byte stands alone; a character running past the end goes),
// whatever the text: well formed, mixed, with stray continuation bytes,
// leads cut short, and across 64-byte blocks.
TEST(C2dTextToText, CutCharactersByTheLeadByteRule)
{
    // The reference for the lead-byte rule: it returns how many bytes stay whole. For "a\xE4\xB8",
    // 'a' takes 1; 0xE4 needs 3 but only 2 remain, so it returns 1.
    auto walk = [](const std::string &t) {
        size_t i = 0;
        while (i < t.size()) {
            const uint8_t b = static_cast<uint8_t>(t[i]);
            const size_t l = b >= 0xC0 && b <= 0xDF   ? 2
                             : b >= 0xE0 && b <= 0xEF ? 3
                             : b >= 0xF0 && b <= 0xF7 ? 4
                                                      : 1;
            if (i + l > t.size())
                return i;
            i += l;
        }
        return t.size();
    };
    static const char *const kWell[] = {
        "a", "Z", " ", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    static const char *const kBad[] = {"\x80",     "\xBF", "\xC3", "\xE4\xB8",
                                       "\xF0\x9F", "\xF8", "\xFF", "\xE4\xC3\xA9"};
    Ctx c;
    c.zone.chr_trunc = 1;
    c.zone.space_trunc = 1;
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator, so each run makes the same texts; the shift
    // drops the weakest low bits.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    // Characters across and cut at the 64-byte block boundaries.
    for (size_t k = 56; k <= 132; ++k)
        for (const char *ch : {"\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC3\xA9"})
            for (size_t cut = 0; cut <= strlen(ch); ++cut) {
                // k runs from 56 to 132, so the last character (whole or cut short by cut)
                // straddles the 64- and 128-byte block edges.
                const std::string t = std::string(k, 'a') + std::string(ch, cut);
                // All three forms of utf8_whole_bytes_form must keep exactly as many bytes as
                // walk.
                for (int form = 0; form <= 2; ++form)
                    ASSERT_EQ(static_cast<size_t>(wpi_c2d::utf8_whole_bytes_form(
                                  t.data(), static_cast<int64_t>(t.size()), form)),
                              walk(t))
                        << k << " " << cut << " form " << form;
            }
    // Every third round mixes in malformed pieces about one time in eight: stray continuation
    // bytes, leads cut short and bytes that never start a character.
    for (int round = 0; round < 4000; ++round) {
        std::string t;
        const size_t want = next() % 200;
        const bool bad = round % 3 == 0;
        while (t.size() < want)
            t += bad && next() % 8 == 0 ? kBad[next() % 8] : kWell[next() % 6];
        // Cut at any byte, often inside a character.
        if (!t.empty() && next() % 2 == 0)
            t.resize(next() % t.size());
        // VARCHAR(1000) in a 1024-byte buffer is larger than any text made here (under 200 bytes
        // plus one piece of at most 4), so only the cut-character rule shortens what is sent.
        W w = put(c, t, col(2, 1000), 1024);
        ASSERT_EQ(w.rc, 70000) << round;
        ASSERT_EQ(static_cast<size_t>(w.written), walk(t)) << round << " length " << t.size();
        EXPECT_EQ(w.text(), t.substr(0, walk(t))) << round;
        // Each form the processor may get, from a buffer exactly the text's
        // size so that AddressSanitizer sees a read past it.
        std::vector<char> exact(t.begin(), t.end());
        // Each form reads from a vector exactly the text's size, matching the existing comment's
        // intent of catching a read past it.
        for (int form = 0; form <= 2; ++form)
            ASSERT_EQ(static_cast<size_t>(wpi_c2d::utf8_whole_bytes_form(
                          exact.data(), static_cast<int64_t>(exact.size()), form)),
                      walk(t))
                << round << " form " << form;
    }
}

// Every capacity from 0 to n + 2: CHAR and VARCHAR give the whole value or
// WPI_ERR_STRING_TRUNCATED; TEXT gives pieces that re-join to the whole. The destination is
// exactly the capacity long.
TEST(C2dTextToText, PiecesAtEveryCapacity)
{
    // For a 25-byte text, VARCHAR(30) needs a capacity of at least 25 and CHAR(27) at least 27,
    // since CHAR pads to its length; TEXT instead sends pieces of cap bytes with 70002 until a
    // last piece returns 70000.
    Ctx c;
    const std::string text = "0123456789abcdefghijklmno"; // 25 bytes
    const int64_t n = static_cast<int64_t>(text.size());
    for (int64_t cap = 0; cap <= n + 2; ++cap) {
        W v = put(c, text, col(2, 30), cap);
        EXPECT_EQ(v.rc, cap < n ? WPI_ERR_STRING_TRUNCATED : 70000) << cap;
        W ch = put(c, text, col(0, 27), cap);
        EXPECT_EQ(ch.rc, cap < 27 ? WPI_ERR_STRING_TRUNCATED : 70000) << cap;
        // A capacity of 0 would let the TEXT loop never advance, so only the CHAR and VARCHAR
        // checks run for it.
        if (cap == 0)
            continue;
        std::string joined;
        int64_t pos = 0;
        int calls = 0;
        while (true) {
            W w = put(c, text.substr(static_cast<size_t>(pos)), col(19), cap);
            ASSERT_TRUE(w.rc == 70002 || w.rc == 70000) << cap << " " << w.rc;
            ASSERT_LE(w.written, cap);
            joined += w.text();
            ++calls;
            if (w.rc == 70000)
                break;
            // Each 70002 piece consumes exactly cap bytes, and the next call starts that far into
            // the text.
            ASSERT_EQ(w.used_bytes, cap);
            pos += w.used_bytes;
        }
        EXPECT_EQ(joined, text) << cap;
        // The call count is the ceiling of n / cap: with cap 10 the pieces are 10, 10 and 5, three
        // calls.
        EXPECT_EQ(calls, static_cast<int>((n + cap - 1) / cap)) << cap;
    }
    // The Part's example: 25 bytes through 10 bytes, three calls.
    W w = put(c, text, col(19), 10);
    EXPECT_EQ(w.rc, 70002);
    EXPECT_EQ(w.written, 10);
    EXPECT_EQ(w.used_chars, 10);
}

TEST(C2dTextToText, CodePagesAsPythonEncodes)
{
    std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/wpi/oracle/c2d_codecs.py";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char src[16], dst[16], a[512], b[512];
    int rows = 0;
    while (fscanf(p, "%15s %15s %511s %511s", src, dst, a, b) == 4) {
        ++rows;
        Ctx c;
        // A UTF-16 source sets the converter's local code to UTF-8 while the zone keeps UTF-16;
        // any other source sets both to its own code.
        c.cnvt.local_code = cp_id(src) == PG_UTF16 ? PG_UTF8 : cp_id(src);
        c.cnvt.svr_code = cp_id(dst);
        c.zone.local_code = cp_id(src);
        // The send mode is derived from the pair just set, so it must come after both codes.
        c.cnvt.send_mode = wpi_get_cnvt_mode(c.cnvt.local_code, c.cnvt.svr_code);
        Bytes in = unhex(a), want = unhex(b);
        std::string s(in.begin(), in.end());
        W w = put(c, s, col(2, 200), 200);
        ASSERT_EQ(w.rc, 70000) << src << " " << dst << " " << a;
        EXPECT_EQ(Bytes(w.out.begin(), w.out.begin() + w.written), want)
            << src << " " << dst << " " << a;
        // Too little room for the converted text.
        if (!want.empty()) {
            W s2 = put(c, s, col(2, 200), static_cast<int64_t>(want.size()) - 1);
            EXPECT_EQ(s2.rc, WPI_ERR_STRING_TRUNCATED) << src << " " << dst << " " << a;
        }
    }
    pclose(p);
    EXPECT_GT(rows, 500) << "python3 oracle did not run";
}

// Seven UTF-16 units (14 bytes) become "ab", a three-byte character and two spaces in UTF-8;
// CHAR(5) keeps the first five bytes and drops the blanks, counting 5 characters and 10 source
// bytes consumed.
TEST(C2dTextToText, Utf16IntoChar)
{
    Ctx c;
    c.zone.local_code = PG_UTF16;
    std::u16string s = u"ab\u4e2d  "; // 2 + 3 + 2 bytes in UTF-8
    W w;
    w.out.assign(16, 0xEE);
    dtype_info t = col(0, 5);
    w.rc = wpi_ctype2dtype(s.data(), static_cast<int64_t>(s.size() * 2), WSQL_C_NCHAR, w.out.data(),
                           16, &t, &c.zone, &w.written, &w.used_chars, &w.used_bytes);
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(w.text(), "ab\xE4\xB8\xAD");
    EXPECT_EQ(w.used_chars, 5);
    EXPECT_EQ(w.used_bytes, 10);
    // Without space_trunc, the two dropped blanks make the same call a truncation.
    c.zone.space_trunc = 0;
    w.rc = wpi_ctype2dtype(s.data(), static_cast<int64_t>(s.size() * 2), WSQL_C_NCHAR, w.out.data(),
                           16, &t, &c.zone, &w.written, &w.used_chars, &w.used_bytes);
    EXPECT_EQ(w.rc, WPI_ERR_STRING_TRUNCATED);
    // Into TEXT the destination must hold it all.
    t = col(19);
    // A UTF-16 text into TEXT with capacity 4 is refused outright, where the UTF-8 text above was
    // sent in 70002 pieces.
    w.rc = wpi_ctype2dtype(s.data(), static_cast<int64_t>(s.size() * 2), WSQL_C_NCHAR, w.out.data(),
                           4, &t, &c.zone, &w.written, &w.used_chars, &w.used_bytes);
    EXPECT_EQ(w.rc, WPI_ERR_STRING_TRUNCATED);
}

// Into the BFILE column the text must be "directory:file" with exactly one colon, trailing blanks
// removed. An empty directory or file name gives 70001, a directory may be up to 128 characters
// and a file name up to 256.
TEST(C2dTextToText, BfileNames)
{
    Ctx c;
    const dtype_info bfile = col(2, 512, 6);
    // Builds a name of dir 'd's, then mid, then file 'f's, to probe the length limits.
    auto name = [](size_t dir, const char *mid, size_t file) {
        std::string t(dir, 'd');
        t.append(mid);
        t.append(file, 'f');
        return t;
    };
    struct Case {
        std::string text;
        int32_t rc;
        std::string sent;
    } const cases[] = {
        {"DIR:file.txt", 70000, "DIR:file.txt"},
        {"DIR:file.txt   ", 70000, "DIR:file.txt"},
        {":file.txt", 70001, ""},
        {"DIR:", 70001, ""},
        {"DIRfile", WPI_ERR_INVALID_CONVERT_STRING, ""},
        {"D:f:x", WPI_ERR_INVALID_CONVERT_STRING, ""},
        {name(129, ":", 1), WPI_ERR_INVALID_CONVERT_STRING, ""},
        {name(128, ":", 257), WPI_ERR_INVALID_CONVERT_STRING, ""},
        {name(128, ":", 256), 70000, name(128, ":", 256)},
        {std::string(600, 'd'), WPI_ERR_INVALID_CONVERT_STRING, ""},
    };
    for (auto &k : cases) {
        W w = put(c, k.text, bfile, 600);
        ASSERT_EQ(w.rc, k.rc) << k.text;
        if (k.rc == 70000) {
            EXPECT_EQ(w.text(), k.sent);
        }
    }
    // NUL-terminated, and lengths the dispatcher refuses.
    W w;
    w.out.assign(64, 0);
    int64_t a, b, d;
    // With WPI_NTS the length comes from the NUL, so "D:f" writes 3 bytes; -4 is refused and a
    // non-text C type has no BFILE cell.
    EXPECT_EQ(wpi_ctype2dtype("D:f", WPI_NTS, WSQL_C_NCHAR, w.out.data(), 64, &bfile, &c.zone, &a,
                              &b, &d),
              70000);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(
        wpi_ctype2dtype("D:f", -4, WSQL_C_NCHAR, w.out.data(), 64, &bfile, &c.zone, &a, &b, &d),
        WPI_ERR_BUFFER_LEN);
    int16_t v = 1;
    EXPECT_EQ(wpi_ctype2dtype(&v, 2, WSQL_C_SSHORT, w.out.data(), 64, &bfile, &c.zone, &a, &b, &d),
              WPI_ERR_NO_CONVERSION);
}

// A BFILE handle as the server takes it: "directory:file:" and the id in ten
// right-aligned characters. The handle is the application's pointer: one
// without the BFILE tag is refused before a field of it is read.
TEST(C2dTextToText, BfileHandles)
{
    // The source is the address of the handle pointer with length sizeof h. The output is
    // "dir:file:" followed by the id right-aligned in ten characters: "D1:f.txt:" is 9 bytes plus
    // 10, so 18 bytes is one short and 19 is exact.
    Ctx c;
    const dtype_info bfile = col(2, 512, 6);
    struct Case {
        const char *what;
        const char *dir, *file;
        uint32_t id;
        int16_t ctype;
        bool tagged;
        int64_t cap;
        int32_t rc;
        std::string sent;
    } const cases[] = {
        {"id 7", "D1", "f.txt", 7, WSQL_C_BFILE, true, 600, 70000, "D1:f.txt:         7"},
        {"DEFAULT is a handle", "D1", "f.txt", 0, WSQL_C_DEFAULT, true, 600, 70000,
         "D1:f.txt:         0"},
        {"ten-digit id", "D", "f", 4294967295u, WSQL_C_BFILE, true, 600, 70000, "D:f:4294967295"},
        {"empty file name is NULL", "D1", "", 7, WSQL_C_BFILE, true, 600, 70001, ""},
        {"empty directory is NULL", "", "f", 7, WSQL_C_BFILE, true, 600, 70001, ""},
        {"not a BFILE handle", "D1", "f.txt", 7, WSQL_C_BFILE, false, 600,
         WPI_ERR_INVALID_DATA_BUFFER, ""},
        {"destination one short", "D1", "f.txt", 7, WSQL_C_BFILE, true, 18,
         WPI_ERR_STRING_TRUNCATED, ""},
        {"destination exact", "D1", "f.txt", 7, WSQL_C_BFILE, true, 19, 70000,
         "D1:f.txt:         7"},
    };
    for (auto &k : cases) {
        wpi_bfile b{};
        // Only the BFILE magic is accepted; the other tag must be refused as
        // WPI_ERR_INVALID_DATA_BUFFER.
        if (k.tagged)
            hhead_set_magic(&b, WPI_HANDLE_BFILE);
        else
            hhead_set_magic(&b, 5); // a LOB locator
        snprintf(b.dir, sizeof b.dir, "%s", k.dir);
        snprintf(b.name, sizeof b.name, "%s", k.file);
        b.id = k.id;
        void *h = &b;
        std::string out(600, '\xEE');
        int64_t w = 0, uc = 0, ub = 0;
        int32_t rc = wpi_ctype2dtype(&h, sizeof h, k.ctype, out.data(), k.cap, &bfile, &c.zone, &w,
                                     &uc, &ub);
        ASSERT_EQ(rc, k.rc) << k.what;
        if (rc == 70000) {
            EXPECT_EQ(out.substr(0, static_cast<size_t>(w)), k.sent) << k.what;
        }
    }
    // A null handle pointer gets the same refusal as an untagged handle.
    void *none = nullptr;
    int64_t w, uc, ub;
    char out[64];
    EXPECT_EQ(
        wpi_ctype2dtype(&none, sizeof none, WSQL_C_BFILE, out, 64, &bfile, &c.zone, &w, &uc, &ub),
        WPI_ERR_INVALID_DATA_BUFFER);
}

} // namespace
} // namespace c2d_text_test
