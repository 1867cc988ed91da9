// Every mappable character of every table code page: it converts to Unicode
// and back to itself (or to the code page's preferred code for a shared
// character), agrees with the system's converter wherever this code page set
// follows it, and random texts of such characters survive conversion in
// pieces of random size.
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <random>
#include <set>

#include "codepage_util.h"

using namespace cptest;

namespace
{

// Every candidate code of a code page's multi-byte and high single-byte forms.
std::vector<std::string> candidates(int32_t id)
{
    std::vector<std::string> out;
    auto two = [&](int l0, int l1, int t0, int t1) {
        for (int l = l0; l <= l1; l++)
            for (int t = t0; t <= t1; t++)
                out.push_back(std::string{char(l), char(t)});
    };
    switch (id) {
    case PG_GBK:
        out.push_back("\x80");
        two(0x81, 0xFE, 0x40, 0xFE);
        break;
    case PG_BIG5:
        two(0x80, 0xFF, 0x40, 0xFE);
        break;
    case PG_EUC_KR:
        two(0x81, 0xFF, 0x41, 0xFE);
        break;
    case PG_EUC_JP:
        two(0x8E, 0x8E, 0xA1, 0xFE);
        two(0xA1, 0xFE, 0xA1, 0xFE);
        for (int a = 0xA1; a <= 0xFE; a++)
            for (int b = 0xA1; b <= 0xFE; b++)
                out.push_back(std::string{'\x8F', char(a), char(b)});
        break;
    case PG_GB18030:
        for (int l = 0x81; l <= 0xFE; l++)
            for (int t = 0x40; t <= 0xFE; t++)
                if (t != 0x7F)
                    out.push_back(std::string{char(l), char(t)});
        for (int lin = 0; lin < 39420; lin++)
            out.push_back(std::string{char(0x81 + lin / 12600), char(0x30 + lin / 1260 % 10),
                                      char(0x81 + lin / 10 % 126), char(0x30 + lin % 10)});
        break;
    default:
        for (int b = 0x80; b <= 0xFF; b++)
            out.push_back(std::string(1, char(b)));
    }
    return out;
}

std::string repl_utf8(int32_t id)
{
    return (id == PG_GBK || id == PG_GB18030) ? "\xEF\xBC\x9F" : "?";
}

struct Mapped {
    std::string local;
    std::string utf8;
};

std::vector<Mapped> mapped(int32_t id)
{
    std::vector<Mapped> out;
    for (auto &c : candidates(id)) {
        std::string u = conv(wv_LocalToUtf, id, c);
        // A3 BF is the full-width question mark itself.
        if (u == repl_utf8(id) && !((id == PG_GBK || id == PG_GB18030) && c == "\xA3\xBF"))
            continue;
        // The one-byte forms that are copied or specially treated.
        if (id == PG_GB18030 && c.size() == 1)
            continue;
        out.push_back({c, u});
    }
    return out;
}

struct Page {
    int32_t id;
    const char *iconv_name;
    size_t codes;      // mapped local codes
    size_t characters; // distinct characters among them
};

const Page kPages[] = {
    {PG_GBK, "CP936", 21872, 21872},
    {PG_BIG5, "BIG5-HKSCS", 18466, 18458},
    {PG_EUC_JP, "EUC-JP-MS", 13197, 13174},
    {PG_EUC_KR, "CP949", 17048, 17048},
    {PG_GB18030, "GB18030", 23940 + 39420, 23940 + 39420},
    {PG_ISO_8859_9, "ISO-8859-9", 128, 128},
    {PG_KOI8R, "KOI8-U", 128, 128},
    {PG_ISO_8859_11, "CP874", 97, 97},
};

// Where this code page set departs from the system's converter on purpose.
bool known_departure(int32_t id, const std::string &c)
{
    auto code = [&] {
        uint32_t v = 0;
        for (unsigned char b : c)
            v = v << 8 | b;
        return v;
    }();
    switch (id) {
    case PG_GBK:
        return code >= 0xFE50 && code <= 0xFEA0; // user-defined row
    case PG_EUC_JP:
        return code == 0x8FA2B7;
    case PG_BIG5:
        return code == 0xA15A || code == 0xA1C3 || code == 0xA1C5; // the converter lacks them
    case PG_GB18030:
        // Private-use codes kept by GB 18030-2022, and the four-byte codes of
        // the characters that moved to two-byte codes in 2022.
        return code == 0xFE51 || code == 0xFE52 || code == 0xFE53 || code == 0xFE6C ||
               code == 0xFE76 || code == 0xFE91 || (code >= 0x84318236 && code <= 0x84318335) ||
               (code >= 0x82358F33 && code <= 0x82359134);
    default:
        return false;
    }
}

std::string iconv_to_utf8(iconv_t cd, const std::string &in)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string src = in;
    char out[64];
    char *ip = src.data(), *op = out;
    size_t il = src.size(), ol = sizeof out;
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0)
        return "<none>";
    return std::string(out, size_t(op - out));
}

void PrintTo(const Page &p, std::ostream *os)
{
    *os << wv_get_code_str_by_id(p.id);
}

class PageTest : public ::testing::TestWithParam<Page>
{
};

TEST_P(PageTest, EveryCharacterRoundTrips)
{
    const Page &pg = GetParam();
    auto all = mapped(pg.id);
    EXPECT_EQ(all.size(), pg.codes);
    std::map<std::string, std::string> back; // UTF-8 -> the code it converts to
    for (auto &m : all) {
        std::string l = conv(wv_UtfToLocal, pg.id, m.utf8);
        back[m.utf8] = l;
        // A Big5 letter with a combining mark comes back as the letter and an
        // unmapped mark: UTF-8 is converted a character at a time.
        if (pg.id == PG_BIG5 && m.utf8.size() == 4 && m.utf8[2] == '\xCC') {
            EXPECT_EQ(l.substr(2), "?");
            continue;
        }
        // Either itself, or another code of the same character.
        if (l != m.local) {
            EXPECT_EQ(hex(conv(wv_LocalToUtf, pg.id, l)), hex(m.utf8)) << hex(m.local);
        }
    }
    EXPECT_EQ(back.size(), pg.characters);
}

TEST_P(PageTest, AgreesWithTheSystemConverter)
{
    const Page &pg = GetParam();
    iconv_t cd = iconv_open("UTF-8", pg.iconv_name);
    if (cd == iconv_t(-1))
        GTEST_SKIP() << "no converter for " << pg.iconv_name;
    size_t departures = 0;
    for (auto &m : mapped(pg.id)) {
        if (known_departure(pg.id, m.local)) {
            departures++;
            continue;
        }
        EXPECT_EQ(hex(iconv_to_utf8(cd, m.local)), hex(m.utf8)) << hex(m.local);
    }
    iconv_close(cd);
    EXPECT_LE(departures, 80u);
}

class Utf16PageTest : public ::testing::TestWithParam<Page>
{
};

TEST_P(Utf16PageTest, Utf16RoundTrips)
{
    const Page &pg = GetParam();
    for (auto &m : mapped(pg.id)) {
        // The UTF-16 tables hold the characters of the UTF-8 ones.
        std::string w = conv(l2u16, pg.id, m.local);
        EXPECT_EQ(hex(w), hex(conv(u8u16, 0, m.utf8))) << hex(m.local);
        EXPECT_EQ(hex(conv(u162l, pg.id, w)), hex(conv(wv_UtfToLocal, pg.id, m.utf8)));
    }
}

// Random texts of mapped characters and ASCII, converted with random
// capacities and resumed after each 101, equal the one-call result and come
// back unchanged.
TEST_P(PageTest, RandomTextsInPieces)
{
    const Page &pg = GetParam();
    auto all = mapped(pg.id);
    std::mt19937 rng(uint32_t(pg.id) * 7919u);
    for (int round = 0; round < 200; round++) {
        std::string local, utf8;
        int n = int(rng() % 40);
        for (int i = 0; i < n; i++) {
            if (rng() % 3 == 0) {
                char c = char(0x20 + rng() % 0x5F);
                local += c, utf8 += c;
            } else {
                auto &m = all[rng() % all.size()];
                if (pg.id == PG_BIG5 && m.utf8.size() == 4 && m.utf8[2] == '\xCC')
                    continue;
                std::string canon = conv(wv_UtfToLocal, pg.id, m.utf8);
                local += canon, utf8 += m.utf8;
            }
        }
        for (auto [fn, from, to] : {std::tuple{Fn(wv_LocalToUtf), local, utf8},
                                    std::tuple{Fn(wv_UtfToLocal), utf8, local}}) {
            std::string got;
            size_t pos = 0;
            int calls = 0;
            while (true) {
                int64_t cap = int64_t(rng() % 9);
                Res r = call(fn, pg.id, from.substr(pos), cap);
                ASSERT_TRUE(r.rc == 0 || r.rc == 101) << r.rc;
                got += r.out;
                pos += size_t(r.used);
                if (r.rc == 0)
                    break;
                ASSERT_LT(++calls, 10000);
            }
            EXPECT_EQ(hex(got), hex(to));
        }
    }
}

std::string page_name(const ::testing::TestParamInfo<Page> &info)
{
    return std::string(wv_get_code_str_by_id(info.param.id)).substr(3);
}

INSTANTIATE_TEST_SUITE_P(All, PageTest, ::testing::ValuesIn(kPages), page_name);
// The code pages with UTF-16 tables.
INSTANTIATE_TEST_SUITE_P(All, Utf16PageTest,
                         ::testing::Values(kPages[0], kPages[3], kPages[4], kPages[5]), page_name);

// The Big5 codes of the standard set that the system's converter lacks map
// both ways, in texts and as code points, without disturbing their
// neighbours; a character with two codes keeps converting to the one this
// code page set prefers.
TEST(CodepageRoundTrip, Big5CodesTheConverterLacks)
{
    struct {
        const char *big5;
        const char *utf8;
        int32_t cp;
    } cases[] = {
        {"A15A", "E295B4", 0x2574},
        {"A1C3", "EFBFA3", 0xFFE3},
        {"A1C5", "CB8D", 0x02CD},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.big5);
        std::string local = bytes(c.big5), utf8 = bytes(c.utf8);
        EXPECT_EQ(hex(conv(wv_LocalToUtf, PG_BIG5, local)), c.utf8);
        EXPECT_EQ(hex(conv(wv_UtfToLocal, PG_BIG5, utf8)), c.big5);
        std::string text = "A" + local + "\xA4\x40" + local;
        EXPECT_EQ(hex(conv(wv_LocalToUtf, PG_BIG5, text)),
                  "41" + std::string(c.utf8) + "E4B880" + c.utf8);
        EXPECT_EQ(hex(conv(wv_UtfToLocal, PG_BIG5, conv(wv_LocalToUtf, PG_BIG5, text))), hex(text));
        int32_t vals[4] = {-1, -1, -1, -1}, n = -1;
        ASSERT_EQ(wv_get_char_unicode_vals(local.data(), 2, PG_BIG5, vals, &n), 0);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(vals[0], c.cp);
    }
    const std::pair<const char *, const char *> preferred[] = {
        {"E29590", "F9F9"}, {"E2959E", "A2A5"}, {"E295A1", "F9EB"}, {"E295AA", "A2A6"},
        {"E295AD", "F9FA"}, {"E295AE", "A2A1"}, {"E295AF", "A2A3"}, {"E295B0", "F9FC"},
    };
    for (auto [utf8, big5] : preferred)
        EXPECT_EQ(hex(conv(wv_UtfToLocal, PG_BIG5, bytes(utf8))), big5) << utf8;
}

TEST(CodepageRoundTrip, Gb18030Supplementary)
{
    std::mt19937 rng(18030);
    for (int i = 0; i < 20000; i++) {
        uint32_t cp = 0x10000 + rng() % 0x100000;
        uint8_t u[4] = {uint8_t(0xF0 | cp >> 18), uint8_t(0x80 | (cp >> 12 & 0x3F)),
                        uint8_t(0x80 | (cp >> 6 & 0x3F)), uint8_t(0x80 | (cp & 0x3F))};
        std::string utf8(reinterpret_cast<char *>(u), 4);
        std::string gb = conv(wv_UtfToLocal, PG_GB18030, utf8);
        ASSERT_EQ(gb.size(), 4u);
        EXPECT_EQ(hex(conv(wv_LocalToUtf, PG_GB18030, gb)), hex(utf8));
        std::string w = conv(l2u16, PG_GB18030, gb);
        EXPECT_EQ(hex(w), hex(conv(u8u16, 0, utf8)));
        EXPECT_EQ(hex(conv(u162l, PG_GB18030, w)), hex(gb));
    }
}

TEST(CodepageRoundTrip, Utf8AndUtf16)
{
    // Every BMP code point and a sample of the others.
    for (uint32_t cp = 0; cp < 0x110000; cp += cp < 0x10000 ? 1 : 97) {
        std::string u;
        if (cp < 0x80)
            u = std::string(1, char(cp));
        else if (cp < 0x800)
            u = {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
        else if (cp < 0x10000)
            u = {char(0xE0 | cp >> 12), char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
        else
            u = {char(0xF0 | cp >> 18), char(0x80 | (cp >> 12 & 0x3F)),
                 char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
        std::string w = conv(u8u16, 0, u);
        ASSERT_EQ(w.size(), cp < 0x10000 ? 2u : 4u) << cp;
        uint16_t first;
        memcpy(&first, w.data(), 2);
        EXPECT_EQ(first, cp < 0x10000 ? cp : 0xD800 + ((cp - 0x10000) >> 10));
        EXPECT_EQ(hex(conv(u16u8, 0, w)), hex(u)) << cp;
    }
}

// Characters past the basic plane, checked against iconv both ways, and the
// three-byte surrogate form that such text took before still reads back.
TEST(CodepageRoundTrip, Utf16SupplementaryAgainstIconv)
{
    iconv_t to8 = iconv_open("UTF-8", "UTF-16LE");
    if (to8 == iconv_t(-1))
        GTEST_SKIP() << "no UTF-16 converter";
    for (uint32_t cp = 0x10000; cp < 0x110000; cp += 251) {
        uint16_t units[2] = {uint16_t(0xD800 + ((cp - 0x10000) >> 10)),
                             uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))};
        std::string w(reinterpret_cast<const char *>(units), 4);
        std::string u = conv(u16u8, 0, w);
        ASSERT_EQ(hex(u), hex(iconv_to_utf8(to8, w))) << cp;
        EXPECT_EQ(hex(conv(u162l, PG_UTF8, w)), hex(u));
        EXPECT_EQ(hex(conv(wv_UtfToLocal, PG_GB18030, u)), hex(conv(u162l, PG_GB18030, w)));
        std::string cesu;
        for (uint16_t x : units)
            cesu += {char(0xE0 | x >> 12), char(0x80 | (x >> 6 & 0x3F)), char(0x80 | (x & 0x3F))};
        EXPECT_EQ(hex(conv(u8u16, 0, cesu)), hex(w));
    }
    iconv_close(to8);
}

TEST(CodepageRoundTrip, GbkThroughGb18030)
{
    // GBK -> GB18030 by the difference rules agrees with GBK -> Unicode -> GB18030.
    for (auto &m : mapped(PG_GBK)) {
        std::string direct = conv(gbk2gb, 0, m.local);
        std::string via = conv(wv_UtfToLocal, PG_GB18030, m.utf8);
        bool kept = m.local == "\xFE\x59" || m.local == "\xFE\x61" || m.local == "\xFE\x66" ||
                    m.local == "\xFE\x67" || m.local == "\xFE\x6D" || m.local == "\xFE\x7E" ||
                    m.local == "\xFE\x90" || m.local == "\xFE\xA0";
        // The kept codes stay although GB 18030-2022 gave them standard characters.
        if (!kept) {
            EXPECT_EQ(hex(direct), hex(via)) << hex(m.local);
        }
        EXPECT_EQ(hex(conv(gb2gbk, 0, direct)), hex(m.local));
    }
}

} // namespace
