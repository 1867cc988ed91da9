// Malformed and cut input, and every output capacity, for every converter and
// code page. Inputs and outputs sit in heap blocks of exactly their size, so
// the sanitizer tree reports any access past either end; the checks here are
// that results stay within their contract, that a smaller capacity gives a
// prefix of the full output and resumes exactly, and that each estimator
// agrees with its converter.
#include <gtest/gtest.h>

#include <random>

#include "codepage_contract.h"

using namespace cptest;

namespace
{

// Texts that reach every branch: valid characters of the code pages, cut at
// every position, and random bytes drawn from the interesting ones.
std::vector<std::string> inputs()
{
    std::vector<std::string> out;
    const char *valid[] = {
        "41 B0A1 80 FF 8130 8130 9439FC36 FE50 A2E3 42",
        "E4B880 F09F9880 C3A9 EDA0BD 41 C080 E08080 F4908080 F888808080",
        "8FA2F1 8EB1 A1C1 8862 A440 FA40 8740",
        "u:0041 4E00 D83D DE00 DE00 D83D 0E01 0E3B 00E9 0100 20AC",
    };
    for (const char *v : valid) {
        std::string s = bytes(v);
        for (size_t n = 0; n <= s.size(); n++)
            out.push_back(s.substr(0, n));
        out.push_back(s.substr(1));
    }
    const uint8_t pool[] = {0x00, 0x20, 0x30, 0x35, 0x39, 0x3F, 0x40, 0x41, 0x7E, 0x7F,
                            0x80, 0x81, 0x84, 0x8E, 0x8F, 0x90, 0xA0, 0xA1, 0xA2, 0xA3,
                            0xBF, 0xC0, 0xC2, 0xC3, 0xD8, 0xDC, 0xDF, 0xE0, 0xE3, 0xE4,
                            0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF};
    std::mt19937 rng(6819);
    for (int i = 0; i < 400; i++) {
        std::string s;
        size_t n = rng() % 24;
        for (size_t k = 0; k < n; k++)
            s += char(rng() % 4 ? pool[rng() % sizeof pool] : rng() % 256);
        out.push_back(s);
    }
    // Long ASCII runs with one odd byte, for the sixteen-byte paths.
    for (size_t at = 0; at < 40; at += 3) {
        std::string s(40, 'a');
        s[at] = char(0xB0);
        out.push_back(s);
        s[at] = char(0x00);
        out.push_back(s);
    }
    return out;
}

TEST(CodepageMalformed, EveryConverterEveryCapacity)
{
    auto ins = inputs();
    for (const Conv &c : conversions()) {
        for (int32_t id : c.ids) {
            for (const std::string &in : ins) {
                Res full;
                ASSERT_EQ(check_full(c, id, in, full), "");
                if (!ran(full))
                    continue; // refused or nothing to do: checked in the edge cases
                for (int64_t cap = 0; cap <= full.written; cap++)
                    ASSERT_EQ(check_capped(c, id, in, full, cap), "");
            }
        }
    }
}

} // namespace
