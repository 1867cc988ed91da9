// Whole-character counts of GB18030 and UTF-8 text against a walk of one
// character at a time by encoding_mblen: every byte value at every place
// around the places where the count changes its step, runs of leads of every
// length and parity across those places, random and adversarial text, and
// characters cut by the end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "wv/wv_codepage.h"

namespace
{

using Bytes = std::vector<uint8_t>;

struct Count {
    int32_t rc;
    uint32_t chars;
    uint32_t bytes;
    bool operator==(const Count &o) const
    {
        return rc == o.rc && chars == o.chars && bytes == o.bytes;
    }
};

// The walk the count must agree with.
Count walked(const Bytes &t, int32_t id)
{
    const char *s = reinterpret_cast<const char *>(t.data());
    const int64_t n = static_cast<int64_t>(t.size());
    Count c{0, 0, 0};
    int64_t pos = 0;
    while (pos < n) {
        const int32_t len = encoding_mblen(id, s, pos, n);
        if (len > n - pos) {
            c.rc = EC_CHAR_CUT_OR_MALFORMED;
            break;
        }
        pos += len;
        c.chars++;
    }
    c.bytes = static_cast<uint32_t>(pos);
    return c;
}

Count counted(const Bytes &t, int32_t id)
{
    Count c{0, 0, 0};
    c.rc = wv_get_valid_chars(reinterpret_cast<const char *>(t.data()),
                              static_cast<uint32_t>(t.size()), id, &c.chars, &c.bytes);
    return c;
}

void expect_same(const Bytes &t, const std::string &what, int32_t id = PG_GB18030)
{
    const Count want = walked(t, id), got = counted(t, id);
    EXPECT_TRUE(got == want) << what << ": got " << got.rc << "/" << got.chars << "/" << got.bytes
                             << ", walked " << want.rc << "/" << want.chars << "/" << want.bytes;
    if (id == PG_UTF8 && !t.empty()) {
        // The UTF-8 count of its own gives the same.
        uint64_t chars = 0, bytes = 0;
        const int32_t rc = wv_utf8_char_number(reinterpret_cast<const char *>(t.data()),
                                               static_cast<int64_t>(t.size()), &chars, &bytes);
        EXPECT_TRUE(rc == want.rc && chars == want.chars && bytes == want.bytes)
            << what << ": UTF-8 count " << rc << "/" << chars << "/" << bytes;
    }
}

// Text of the units repeated to n bytes.
Bytes repeated(const Bytes &unit, size_t n)
{
    Bytes b;
    while (b.size() < n)
        b.insert(b.end(), unit.begin(), unit.end());
    b.resize(n);
    return b;
}

// Backgrounds the bytes under test sit in: ASCII, two-byte characters, a
// mix with four-byte ones, and leads alone.
std::vector<Bytes> backgrounds(size_t n)
{
    std::vector<Bytes> v;
    for (const Bytes &u : std::vector<Bytes>{
             {'a'},
             {0xD6, 0xD0},
             {0xD6, 0xD0, 0xCE, 0xC4, 'z'},
             {0x81, 0x30, 0x81, 0x30, 0xB0, 0xA1},
             {0xB0},
         })
        v.push_back(repeated(u, n));
    return v;
}

// The places where the count's steps meet: the ends of its 64-byte blocks
// and a character before and after them.
const size_t kPlaces[] = {0, 1, 2, 3, 60, 61, 62, 63, 64, 65, 66, 67, 126, 127, 128, 129, 130};

TEST(CodePageCount, EveryByteAtEveryStepBoundary)
{
    for (const Bytes &bg : backgrounds(200)) {
        for (size_t at : kPlaces) {
            for (int b = 0; b < 256; b++) {
                Bytes t = bg;
                t[at] = static_cast<uint8_t>(b);
                // The whole text, and the text ending just after the byte.
                expect_same(t, "byte " + std::to_string(b) + " at " + std::to_string(at));
                expect_same(Bytes(t.begin(), t.begin() + static_cast<long>(at) + 1),
                            "cut after byte " + std::to_string(b) + " at " + std::to_string(at));
            }
        }
    }
}

// A lead and every second byte after it, at every place around a step's end:
// two-byte, four-byte and characters of either length cut by the end.
TEST(CodePageCount, EveryLeadAndSecondByteAcrossAStep)
{
    const Bytes bg = backgrounds(140)[1];
    for (size_t at : {61u, 62u, 63u, 64u, 65u}) {
        for (int lead : {0x80, 0x81, 0xA1, 0xFE, 0xFF}) {
            for (int second = 0; second < 256; second++) {
                Bytes t = bg;
                t[at] = static_cast<uint8_t>(lead);
                t[at + 1] = static_cast<uint8_t>(second);
                const std::string what = std::to_string(lead) + " " + std::to_string(second) +
                                         " at " + std::to_string(at);
                expect_same(t, what);
                for (size_t end = at + 1; end <= at + 4; end++)
                    expect_same(Bytes(t.begin(), t.begin() + static_cast<long>(end)),
                                what + " ending at " + std::to_string(end));
            }
        }
    }
}

// Runs of leads of every length and every start across a block's end: the
// count must pair each run's bytes from its first, whatever its parity.
TEST(CodePageCount, EveryPatternOfLeadsAcrossAStep)
{
    std::mt19937 rng(7);
    for (uint32_t pattern = 0; pattern < (1u << 16); pattern++) {
        Bytes t(160);
        for (auto &b : t)
            b = static_cast<uint8_t>(rng() % 2 ? 'a' : 0xB0);
        for (int k = 0; k < 16; k++)
            t[56 + k] = (pattern >> k) & 1 ? 0xB0 : 'a';
        expect_same(t, "pattern " + std::to_string(pattern));
    }
}

// Random text of the bytes that matter (ASCII, 0x80, leads, 0xFF, second
// bytes of both lengths) in every mix, lengths around the blocks.
TEST(CodePageCount, RandomAndAdversarialText)
{
    std::mt19937 rng(20261216);
    const std::vector<std::vector<uint8_t>> alphabets = {
        {'a', 0x80, 0x81, 0xB0, 0xFE, 0xFF, 0x30, 0x39, 0x3F, 0x40, 0x7E, 0x7F, 0xA1},
        {0xB0, 0xA1, 'a'},
        {0x81, 0x30},
        {0x80, 0xFF, 0x7F, 0x00},
        {0xB0, 0x7F, 0xFF},
    };
    for (const auto &alpha : alphabets) {
        for (int round = 0; round < 3000; round++) {
            Bytes t(rng() % 400);
            for (auto &b : t)
                b = alpha[rng() % alpha.size()];
            expect_same(t, "round " + std::to_string(round));
        }
    }
    // Valid text of every form, long enough for many blocks, cut at every
    // place of its last characters.
    Bytes v;
    const Bytes units[] = {{'a'}, {0xB0, 0xA1}, {0x81, 0x30, 0x81, 0x30}, {0x95, 0x32, 0x82, 0x36}};
    while (v.size() < 100000) {
        const Bytes &u = units[rng() % 4];
        v.insert(v.end(), u.begin(), u.end());
    }
    for (size_t cut = 0; cut < 8; cut++)
        expect_same(Bytes(v.begin(), v.end() - static_cast<long>(cut)),
                    "valid cut by " + std::to_string(cut));
}

// UTF-8: the sixteen-byte steps begin wherever the walk leaves off, so every
// place of the first hundred bytes meets every alignment of a step.
std::vector<Bytes> utf8_backgrounds(size_t n)
{
    std::vector<Bytes> v;
    for (const Bytes &u : std::vector<Bytes>{
             {'a'},
             {0xD0, 0xB0},
             {0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87, 'z'},
             {0xF0, 0x9F, 0x98, 0x80, 'a', 0xC3, 0xA9},
         })
        v.push_back(repeated(u, n));
    return v;
}

TEST(CodePageCount, Utf8EveryByteAtEveryPlace)
{
    for (const Bytes &bg : utf8_backgrounds(160)) {
        for (size_t at = 0; at < 100; at++) {
            for (int b = 0; b < 256; b++) {
                Bytes t = bg;
                t[at] = static_cast<uint8_t>(b);
                const std::string what = "byte " + std::to_string(b) + " at " + std::to_string(at);
                expect_same(t, what, PG_UTF8);
                expect_same(Bytes(t.begin(), t.begin() + static_cast<long>(at) + 1),
                            "cut after " + what, PG_UTF8);
                expect_same(Bytes(t.begin(), t.begin() + static_cast<long>(at) + 3),
                            "cut two after " + what, PG_UTF8);
            }
        }
    }
}

// Two bytes of every value side by side at the places where the first step
// can begin and across a step's end.
TEST(CodePageCount, Utf8EveryPairNearTheSteps)
{
    const Bytes bg = utf8_backgrounds(80)[2];
    for (size_t at : {0u, 1u, 2u, 3u, 4u, 17u, 18u, 19u}) {
        for (int a = 0x80; a < 256; a++) {
            for (int b = 0; b < 256; b++) {
                Bytes t = bg;
                t[at] = static_cast<uint8_t>(a);
                t[at + 1] = static_cast<uint8_t>(b);
                expect_same(
                    t, std::to_string(a) + " " + std::to_string(b) + " at " + std::to_string(at),
                    PG_UTF8);
            }
        }
    }
}

TEST(CodePageCount, Utf8RandomAndAdversarialText)
{
    std::mt19937 rng(8);
    const std::vector<std::vector<uint8_t>> alphabets = {
        {'a', 0x80, 0xBF, 0xC0, 0xC3, 0xDF, 0xE0, 0xE4, 0xEF, 0xF0, 0xF4, 0xF7, 0xF8, 0xFF},
        {0xE4, 0xB8, 0xAD, 'z'},
        {0x80, 0xBF, 'a'},
        {0xC3, 0xA9, 0xF0, 0x9F, 0x98},
        {0xF8, 0xFE, 0xFF, 0x80, 0xE4},
    };
    for (const auto &alpha : alphabets) {
        for (int round = 0; round < 3000; round++) {
            Bytes t(rng() % 400);
            for (auto &b : t)
                b = alpha[rng() % alpha.size()];
            expect_same(t, "round " + std::to_string(round), PG_UTF8);
        }
    }
    // Valid text with a wrong byte now and then, long enough for many
    // steps, cut at every place of its last characters.
    Bytes v;
    const Bytes units[] = {{'a'}, {0xC3, 0xA9}, {0xE4, 0xB8, 0xAD}, {0xF0, 0x9F, 0x98, 0x80}};
    while (v.size() < 100000) {
        const Bytes &u = units[rng() % 4];
        v.insert(v.end(), u.begin(), u.end());
        if (rng() % 500 == 0)
            v.push_back(static_cast<uint8_t>(0x80 + rng() % 128));
    }
    for (size_t cut = 0; cut < 8; cut++)
        expect_same(Bytes(v.begin(), v.end() - static_cast<long>(cut)),
                    "valid cut by " + std::to_string(cut), PG_UTF8);
}

} // namespace
