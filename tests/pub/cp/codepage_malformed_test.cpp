// Malformed and cut input, and every output capacity, for every converter and
// code page. Inputs and outputs sit in heap blocks of exactly their size, so
// the sanitizer tree reports any access past either end; the checks here are
// that results stay within their contract, that a smaller capacity gives a
// prefix of the full output and resumes exactly, and that each estimator
// agrees with its converter.
#include <gtest/gtest.h>

#include <random>

#include "codepage_util.h"

using namespace cptest;

namespace
{

using Counter = int32_t (*)(const char *, int64_t, int32_t, int64_t *);

int32_t u16_count(const char *s, int64_t n, int32_t id, int64_t *b)
{
    return wv_get_utf16_to_local_byte_num(s, n, id, b);
}

#define NOID_COUNTER(name, fn)                                                                     \
    int32_t name(const char *s, int64_t n, int32_t, int64_t *b)                                    \
    {                                                                                              \
        return fn(s, n, b);                                                                        \
    }
NOID_COUNTER(gbk_count, wv_get_gbk_to_gb18030_byte_num)
NOID_COUNTER(gbk_count_ex, wv_get_gbk_to_gb18030_byte_num_ex)
NOID_COUNTER(gb_count, wv_get_gb18030_to_gbk_byte_num)
NOID_COUNTER(gb_count_ex, wv_get_gb18030_to_gbk_byte_num_ex)
#undef NOID_COUNTER

struct Conv {
    const char *name;
    Fn fn;
    Counter counter; // the matching estimator, or null
    bool counter_rc; // the estimator reports the converter's result
    std::vector<int32_t> ids;
};

const std::vector<int32_t> kAllIds = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
const std::vector<int32_t> kTableIds = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11};
const std::vector<int32_t> kUtf16Ids = {1, 2, 4, 6, 8, 10, 11};

const Conv kConvs[] = {
    {"LocalToUtf", wv_LocalToUtf, wv_get_local_to_utf8_byte_num, true, kTableIds},
    {"LocalToUtf_ex", wv_LocalToUtf_ex, wv_get_local_to_utf8_byte_num_ex2, true, kTableIds},
    {"LocalToUtf rule", wv_LocalToUtf, wv_get_local_to_utf8_byte_num, true, {8}},
    {"LocalToUtf other", wv_LocalToUtf, nullptr, false, {0, 12, 13}},
    {"UtfToLocal",
     wv_UtfToLocal,
     wv_get_utf8_to_local_byte_num,
     true,
     {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"UtfToLocal_ex",
     wv_UtfToLocal_ex,
     wv_get_utf8_to_local_byte_num_ex2,
     true,
     {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"UtfToLocal other", wv_UtfToLocal, nullptr, false, {0, 1, 12, 13}},
    {"LocalToUtf16", l2u16, wv_get_local_to_utf16_byte_num, true, kAllIds},
    {"Utf16ToLocal", u162l, u16_count, true, kAllIds},
    {"GbkToGb18030", gbk2gb, gbk_count, false, {0}},
    {"GbkToGb18030_ex", gbk2gb_ex, gbk_count_ex, false, {0}},
    {"Gb18030ToGbk", gb2gbk, gb_count, false, {0}},
    {"Gb18030ToGbk_ex", gb2gbk_ex, gb_count_ex, false, {0}},
    {"utf8_to_utf16", u8u16, nullptr, false, {0}},
    {"utf16_to_utf8", u16u8, nullptr, false, {0}},
    {"iso8859_1_to_utf16", l1u16, nullptr, false, {0}},
    {"utf16_to_iso8859_1", u16l1, nullptr, false, {0}},
    {"tis620_to_utf16", tisu16, nullptr, false, {0}},
    {"utf16_to_tis620", u16tis, nullptr, false, {0}},
};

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
    for (const Conv &c : kConvs) {
        for (int32_t id : c.ids) {
            SCOPED_TRACE(std::string(c.name) + " id " + std::to_string(id));
            for (const std::string &in : ins) {
                int64_t big = int64_t(in.size()) * 8 + 16;
                Res full = call(c.fn, id, in, big);
                if (full.rc == EC_CODEPAGE_NOT_SUPPORTED || full.used == 12345)
                    continue; // refused or nothing to do: checked in the edge cases
                ASSERT_TRUE(full.rc == 0 || full.rc == EC_CHAR_CUT_OR_MALFORMED)
                    << full.rc << " " << hex(in);
                ASSERT_GE(full.used, 0);
                ASSERT_LE(full.used, int64_t(in.size()));
                ASSERT_LE(full.nch, uint64_t(full.used));
                bool ex = c.fn == gbk2gb_ex || c.fn == gb2gbk_ex || c.fn == wv_LocalToUtf_ex ||
                          c.fn == wv_UtfToLocal_ex;
                if (full.rc == 0 && !ex) {
                    ASSERT_EQ(full.used, int64_t(in.size())) << hex(in);
                }

                if (c.counter) {
                    int64_t bytes = -1;
                    int32_t rc = c.counter(in.data(), int64_t(in.size()), id, &bytes);
                    if (c.counter_rc) {
                        EXPECT_EQ(rc, full.rc) << hex(in);
                    }
                    if (full.rc == 0) {
                        EXPECT_EQ(bytes, full.written) << hex(in);
                    }
                }

                for (int64_t cap = 0; cap <= full.written; cap++) {
                    Res r = call(c.fn, id, in, cap);
                    ASSERT_LE(r.written, cap);
                    ASSERT_LE(r.used, int64_t(in.size()));
                    ASSERT_EQ(r.out, full.out.substr(0, size_t(r.written)))
                        << hex(in) << " " << cap;
                    if (cap == full.written && full.rc == 0 && full.used == int64_t(in.size())) {
                        ASSERT_EQ(r.rc, 0) << hex(in);
                        continue;
                    }
                    if (r.rc != WV_CP_OUT_FULL)
                        continue; // the same error as with room, met before the end of the room
                    ASSERT_LT(r.used, int64_t(in.size()));
                    // Resuming with the rest gives the rest of the output.
                    Res rest = call(c.fn, id, in.substr(size_t(r.used)), big);
                    ASSERT_EQ(rest.rc, full.rc) << hex(in) << " " << cap;
                    ASSERT_EQ(hex(r.out + rest.out), hex(full.out)) << hex(in) << " " << cap;
                }
            }
        }
    }
}

} // namespace
