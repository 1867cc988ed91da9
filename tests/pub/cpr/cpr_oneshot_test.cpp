// One-shot compression with the real zlib and snappy: round trips, outputs
// that do not fit, damaged and cut input, bad arguments and unloaded
// libraries.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cpr_test_util.h"
#include "wv/cpr.h"
#include "wv/wv_ecode.h"

namespace
{

using cprtest::Bytes;
using cprtest::CprLoaded;
using cprtest::GuardedBuf;
using cprtest::random_data;
using cprtest::text_data;

enum class Codec { zlib, zlib_level1, zlib_level9, snappy };

const char *codec_name(Codec c)
{
    switch (c) {
    case Codec::zlib:
        return "zlib";
    case Codec::zlib_level1:
        return "zlib_level1";
    case Codec::zlib_level9:
        return "zlib_level9";
    case Codec::snappy:
        return "snappy";
    }
    return "?";
}

// Enough room for any compressed form of n bytes.
uint32_t bound(Codec c, uint32_t n)
{
    if (c == Codec::snappy)
        return static_cast<uint32_t>(cpr_snpy_max_compressed_length(n));
    return n + n / 4096 + n / 16384 + n / 33554432 + 13; // zlib's compressBound
}

int32_t pack(Codec c, const uint8_t *in, uint32_t n, uint8_t *out, uint32_t *len)
{
    switch (c) {
    case Codec::zlib:
        return cpr_compress(out, len, in, n);
    case Codec::zlib_level1:
        return cpr_compress2(out, len, in, n, 1);
    case Codec::zlib_level9:
        return cpr_compress2(out, len, in, n, 9);
    case Codec::snappy:
        return cpr_snpy_compress(in, n, out, len);
    }
    return -100;
}

int32_t unpack(Codec c, const uint8_t *in, uint32_t n, uint8_t *out, uint32_t *len)
{
    return c == Codec::snappy ? cpr_snpy_uncompress(in, n, out, len)
                              : cpr_uncompress(out, len, in, n);
}

// The compressed form of data, made through the wrapper.
Bytes packed(Codec c, const Bytes &data)
{
    GuardedBuf out(bound(c, static_cast<uint32_t>(data.size())));
    uint32_t len = out.size();
    EXPECT_EQ(pack(c, data.data(), static_cast<uint32_t>(data.size()), out.data(), &len), 0);
    return out.bytes(len);
}

const Codec kCodecs[] = {Codec::zlib, Codec::zlib_level1, Codec::zlib_level9, Codec::snappy};

class CprRoundTrip : public CprLoaded, public ::testing::WithParamInterface<Codec>
{
};

TEST_P(CprRoundTrip, EmptySmallLargeAndIncompressible)
{
    const Codec c = GetParam();
    struct Case {
        const char *what;
        Bytes data;
        bool shrinks;
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"one byte", {'x'}, false},
        {"small text", text_data(100), false},
        {"4 KB text", text_data(4096), true},
        {"1 MB text", text_data(1 << 20), true},
        {"64 KB random", random_data(65536), false},
        {"1 MB random", random_data(1 << 20, 3), false},
        {"1 MB zeros", Bytes(1 << 20, 0), true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const uint32_t n = static_cast<uint32_t>(k.data.size());
        GuardedBuf in(k.data);
        GuardedBuf out(bound(c, n));
        uint32_t len = out.size();
        ASSERT_EQ(pack(c, in.data(), n, out.data(), &len), 0);
        ASSERT_GT(len, 0u);
        ASSERT_LE(len, out.size());
        if (k.shrinks) {
            EXPECT_LT(len, n / 2);
        }

        // Exactly the original size is room enough, and nothing beyond it
        // is touched.
        GuardedBuf packed_in(out.data(), len);
        GuardedBuf back(n);
        uint32_t back_len = back.size();
        ASSERT_EQ(unpack(c, packed_in.data(), len, back.data(), &back_len), 0);
        ASSERT_EQ(back_len, n);
        EXPECT_TRUE(back.bytes(n) == k.data);
    }
}

// An output one byte short of the result is refused without a write past
// it; compress tells it apart from other failures, the others fail.
TEST_P(CprRoundTrip, OutputOneByteShortIsRefused)
{
    const Codec c = GetParam();
    for (const Bytes &data : {text_data(4096), random_data(5000), Bytes{'a', 'b'}}) {
        const uint32_t n = static_cast<uint32_t>(data.size());
        Bytes comp = packed(c, data);
        SCOPED_TRACE(std::to_string(n) + " bytes, " + std::to_string(comp.size()) + " packed");

        // snappy wants its full bound, zlib only the real size.
        uint32_t short_cap =
            c == Codec::snappy ? bound(c, n) - 1 : static_cast<uint32_t>(comp.size()) - 1;
        GuardedBuf small(short_cap);
        uint32_t len = small.size();
        int32_t rc = pack(c, data.data(), n, small.data(), &len);
        EXPECT_EQ(rc, c == Codec::zlib ? CPR_BUF_TOO_SMALL : CPR_FAIL);
        if (c == Codec::snappy) {
            EXPECT_EQ(len, short_cap) << "snappy leaves the length alone on failure";
        } else {
            EXPECT_LE(len, short_cap);
        }

        GuardedBuf comp_in(comp);
        GuardedBuf back(n - 1);
        uint32_t back_len = back.size();
        EXPECT_EQ(unpack(c, comp_in.data(), comp_in.size(), back.data(), &back_len), CPR_FAIL);
        EXPECT_LE(back_len, n - 1);
    }
}

// Every cut of a compressed buffer is read only within its length and
// refused; the output never grows past its capacity.
TEST_P(CprRoundTrip, EveryCutIsRefusedWithinBounds)
{
    const Codec c = GetParam();
    for (const Bytes &data : {text_data(3000), random_data(1500)}) {
        Bytes comp = packed(c, data);
        const uint32_t n = static_cast<uint32_t>(data.size());
        GuardedBuf back(n);
        for (size_t cut = 0; cut < comp.size(); cut++) {
            GuardedBuf in(comp.data(), cut);
            uint32_t len = back.size();
            ASSERT_EQ(unpack(c, in.data(), in.size(), back.data(), &len), CPR_FAIL)
                << "cut at " << cut << " of " << comp.size();
            ASSERT_LE(len, n);
        }
    }
}

// A flipped bit anywhere either fails or, where the format has no check
// over that bit, still stays within the output's capacity.
TEST_P(CprRoundTrip, DamagedByteNeverOverruns)
{
    const Codec c = GetParam();
    const Bytes data = text_data(2000);
    const Bytes comp = packed(c, data);
    const uint32_t n = static_cast<uint32_t>(data.size());
    GuardedBuf back(n);
    GuardedBuf in(comp);
    int failed = 0;
    for (size_t i = 0; i < comp.size(); i++) {
        for (uint8_t bit : {0x01, 0x80}) {
            memcpy(in.data(), comp.data(), comp.size());
            in.data()[i] ^= bit;
            uint32_t len = back.size();
            int32_t rc = unpack(c, in.data(), in.size(), back.data(), &len);
            ASSERT_TRUE(rc == CPR_OK || rc == CPR_FAIL) << rc;
            ASSERT_LE(len, n);
            // zlib's checksum catches every change of the content.
            if (rc == CPR_OK && c != Codec::snappy) {
                ASSERT_TRUE(back.bytes(len) == data) << "byte " << i;
            }
            failed += rc == CPR_FAIL;
        }
    }
    EXPECT_GT(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CprRoundTrip, ::testing::ValuesIn(kCodecs),
                         [](const auto &info) { return std::string(codec_name(info.param)); });

using CprOneShot = CprLoaded;

// Input that is not compressed data at all, and lengths in a snappy header
// that the buffer cannot hold.
TEST_F(CprOneShot, ForeignAndLyingInputIsRefused)
{
    struct Case {
        const char *what;
        Bytes in;
    };
    const Case cases[] = {
        {"empty", {}},
        {"plain text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"4 GB claimed", {0xff, 0xff, 0xff, 0xff, 0x0f, 0x00}},
        {"length past 32 bits", {0xff, 0xff, 0xff, 0xff, 0x7f, 0x00}},
        {"copy before the start", {0x10, 0x09, 0x0a, 0x00}},
    };
    GuardedBuf out(64);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        GuardedBuf in(k.in);
        uint32_t len = out.size();
        EXPECT_EQ(cpr_uncompress(out.data(), &len, in.data(), in.size()), CPR_FAIL);
        EXPECT_LE(len, out.size());
        len = out.size();
        EXPECT_EQ(cpr_snpy_uncompress(in.data(), in.size(), out.data(), &len), CPR_FAIL);
        EXPECT_EQ(len, out.size());
    }

    uint32_t length = 1;
    const uint8_t claim[] = {0xff, 0xff, 0xff, 0xff, 0x0f};
    EXPECT_EQ(cpr_snpy_uncompressed_length(claim, sizeof claim, &length), 0);
    EXPECT_EQ(length, 0xffffffffu);
    const uint8_t too_long[] = {0xff, 0xff, 0xff, 0xff, 0x7f};
    EXPECT_EQ(cpr_snpy_uncompressed_length(too_long, sizeof too_long, &length), CPR_FAIL);
    EXPECT_EQ(cpr_snpy_uncompressed_length(too_long, 0, &length), CPR_FAIL);
    EXPECT_EQ(length, 0xffffffffu) << "left alone on failure";
}

TEST_F(CprOneShot, SnappyLengthAndBound)
{
    const Bytes data = text_data(70000);
    const Bytes comp = packed(Codec::snappy, data);
    uint32_t length = 0;
    GuardedBuf in(comp);
    EXPECT_EQ(cpr_snpy_uncompressed_length(in.data(), in.size(), &length), 0);
    EXPECT_EQ(length, data.size());

    // snappy's own bound: 32 + n + n / 6, also past 32 bits.
    EXPECT_EQ(cpr_snpy_max_compressed_length(0), 32);
    EXPECT_EQ(cpr_snpy_max_compressed_length(600), 32 + 600 + 100);
    EXPECT_EQ(cpr_snpy_max_compressed_length(UINT32_MAX),
              32 + int64_t{UINT32_MAX} + int64_t{UINT32_MAX} / 6);
}

// Null buffers count as empty ones when their length is 0 and are refused
// otherwise; a missing length is refused before anything is touched.
TEST_F(CprOneShot, NullArguments)
{
    uint8_t buf[64];
    uint32_t len = sizeof buf;
    EXPECT_EQ(cpr_compress(buf, nullptr, "abc", 3), CPR_FAIL);
    EXPECT_EQ(cpr_compress2(buf, nullptr, "abc", 3, 6), CPR_FAIL);
    EXPECT_EQ(cpr_uncompress(buf, nullptr, "abc", 3), CPR_FAIL);
    EXPECT_EQ(cpr_snpy_compress("abc", 3, buf, nullptr), CPR_FAIL);
    EXPECT_EQ(cpr_snpy_uncompress("abc", 3, buf, nullptr), CPR_FAIL);
    EXPECT_EQ(cpr_snpy_uncompressed_length("abc", 3, nullptr), CPR_FAIL);

    EXPECT_EQ(cpr_compress(buf, &len, nullptr, 3), CPR_FAIL);
    EXPECT_EQ(len, sizeof buf);
    EXPECT_EQ(cpr_compress(nullptr, &len, "abc", 3), CPR_FAIL);
    EXPECT_EQ(cpr_snpy_compress(nullptr, 3, buf, &len), CPR_FAIL);
    EXPECT_EQ(cpr_snpy_uncompress(buf, 3, nullptr, &len), CPR_FAIL);
    EXPECT_EQ(cpr_snpy_uncompressed_length(nullptr, 3, &len), CPR_FAIL);

    // Empty input from a null pointer compresses like any empty input.
    len = sizeof buf;
    ASSERT_EQ(cpr_compress(buf, &len, nullptr, 0), 0);
    uint32_t zero = 0;
    EXPECT_EQ(cpr_uncompress(nullptr, &zero, buf, len), 0);
    EXPECT_EQ(zero, 0u);
    len = sizeof buf;
    ASSERT_EQ(cpr_snpy_compress(nullptr, 0, buf, &len), 0);
    zero = 0;
    EXPECT_EQ(cpr_snpy_uncompress(buf, len, nullptr, &zero), 0);
    EXPECT_EQ(zero, 0u);

    // No room at all: zlib says the output did not fit.
    zero = 0;
    EXPECT_EQ(cpr_compress(nullptr, &zero, "abc", 3), CPR_BUF_TOO_SMALL);
    EXPECT_EQ(zero, 0u);
}

// The compression calls only read the table and run on many threads at once.
TEST_F(CprOneShot, ConcurrentRoundTrips)
{
    std::vector<std::thread> threads;
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 20; i++) {
                Codec c = kCodecs[(t + i) % 4];
                Bytes data = text_data(10000 + 97 * static_cast<size_t>(i), t * 100 + i);
                Bytes comp(bound(c, static_cast<uint32_t>(data.size())));
                uint32_t len = static_cast<uint32_t>(comp.size());
                Bytes back(data.size());
                uint32_t back_len = static_cast<uint32_t>(back.size());
                if (pack(c, data.data(), static_cast<uint32_t>(data.size()), comp.data(), &len) !=
                        0 ||
                    unpack(c, comp.data(), len, back.data(), &back_len) != 0 || back != data)
                    bad[t]++;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int b : bad)
        EXPECT_EQ(b, 0);
}

// Without the libraries every call answers "not loaded" and leaves the
// caller's length alone; so it does after the last release, although the
// table still holds the old entries.
TEST(CprUnloaded, EveryCallAnswersNotLoaded)
{
    for (bool after_release : {false, true}) {
        SCOPED_TRACE(after_release ? "after release" : "never loaded");
        if (after_release) {
            cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
            ASSERT_EQ(cpr_zlib_loaded(), 1);
            cpr_dll_deinit();
            ASSERT_NE(g_cpr_func.compress, nullptr);
        }
        ASSERT_EQ(cpr_zlib_loaded(), 0);
        ASSERT_EQ(cpr_snap_loaded(), 0);
        uint8_t out[64];
        uint32_t len = 17;
        uint32_t length = 5;
        EXPECT_EQ(cpr_compress(out, &len, "abc", 3), CPR_NOT_LOADED);
        EXPECT_EQ(cpr_compress2(out, &len, "abc", 3, 6), CPR_NOT_LOADED);
        EXPECT_EQ(cpr_uncompress(out, &len, "abc", 3), CPR_NOT_LOADED);
        EXPECT_EQ(cpr_snpy_compress("abc", 3, out, &len), CPR_NOT_LOADED);
        EXPECT_EQ(cpr_snpy_uncompress("abc", 3, out, &len), CPR_NOT_LOADED);
        EXPECT_EQ(cpr_snpy_uncompressed_length("abc", 3, &length), CPR_NOT_LOADED);
        EXPECT_EQ(cpr_snpy_max_compressed_length(100), -1);
        EXPECT_EQ(len, 17u);
        EXPECT_EQ(length, 5u);
        EXPECT_EQ(cpr_zlib_pkg_func_loaded(), EC_COMPRESS_NOT_LOADED);

        cpr_zstream_t s;
        uint32_t in_len = 3, produced = 0, state = CPR_GZ_READY;
        int32_t code = 0;
        EXPECT_EQ(gzip_compress_init(&s, 6), EC_COMPRESS_NOT_LOADED);
        EXPECT_EQ(gzip_compress_init(&s, 0), EC_COMPRESS_NOT_LOADED);
        EXPECT_EQ(gzip_compress(&s, "abc", &in_len, out, 64, &produced, &state, 0),
                  EC_COMPRESS_NOT_LOADED);
        EXPECT_EQ(gzip_uncompress(&s, "abc", &in_len, out, 64, &produced, &state, 0),
                  EC_COMPRESS_NOT_LOADED);
        EXPECT_EQ(gzip_compress_deinit(&s, 1, &code), EC_COMPRESS_DEINIT_FAIL);
        EXPECT_EQ(code, EC_COMPRESS_DEINIT_FAIL);
    }
}

} // namespace
