// Page checksums against zlib's crc32 and a plain bitwise CRC-32C over the
// same bytes, and the two buffer checksums.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wv/os_file.h"

namespace
{

using Crc32Fn = unsigned long (*)(unsigned long, const unsigned char *, unsigned int);

// Loads zlib's crc32 once, on the first call, through a function-local static; it stays null when
// libz.so.1 or the symbol is missing, which OraclesAgree asserts against first.
Crc32Fn zlib_crc32()
{
    static Crc32Fn fn = [] {
        void *h = dlopen("libz.so.1", RTLD_NOW);
        return h != nullptr ? reinterpret_cast<Crc32Fn>(dlsym(h, "crc32")) : nullptr;
    }();
    return fn;
}

// Standard CRC-32 of the bytes through zlib, starting from 0; the length is cast to unsigned int,
// ample for the 32768-byte pages here.
uint32_t zcrc(const std::vector<uint8_t> &b)
{
    return static_cast<uint32_t>(zlib_crc32()(0, b.data(), static_cast<unsigned>(b.size())));
}

// Bitwise CRC-32C: preset to all ones, the reflected polynomial applied one bit at a time, and the
// result inverted; OraclesAgree checks it against the known value for "123456789".
uint32_t crc32c_bitwise(const std::vector<uint8_t> &b)
{
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t x : b) {
        c ^= x;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    }
    return ~c;
}

// Fills a page from a fixed-seed linear congruential generator, keeping bits 16 to 23 of each
// state, so every run gives the same bytes and a shorter page is a prefix of a longer one.
std::vector<uint8_t> page_of(uint32_t len)
{
    std::vector<uint8_t> p(len);
    uint32_t x = 12345;
    for (auto &b : p) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return p;
}

// The covered bytes of a page: 0 to length - 9, the checksum field zeroed or
// left out.
std::vector<uint8_t> covered(const std::vector<uint8_t> &p, bool leave_out)
{
    // Drops the 8-byte trailer, then zeroes or removes bytes 24 to 27: a 36-byte page leaves 28
    // bytes with the field zeroed, or 24 with it removed.
    std::vector<uint8_t> c(p.begin(), p.end() - 8);
    if (leave_out)
        c.erase(c.begin() + 24, c.begin() + 28);
    else
        std::fill(c.begin() + 24, c.begin() + 28, 0);
    return c;
}

TEST(PageChecksum, OraclesAgree)
{
    ASSERT_NE(zlib_crc32(), nullptr) << "zlib is needed as the CRC-32 oracle";
    ASSERT_EQ(crc32c_bitwise({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xE3069283u);
    for (uint32_t len : {36u, 37u, 44u, 100u, 4096u, 8192u, 32768u}) {
        std::vector<uint8_t> p = page_of(len);
        SCOPED_TRACE(len);
        // Kind 1 matches zlib CRC-32 with the field zeroed, kind 255 matches CRC-32C with the
        // field left out, and every other kind tried matches CRC-32C with it zeroed.
        EXPECT_EQ(os_file_gen_page_checksum(p.data(), 1, len), zcrc(covered(p, false)));
        EXPECT_EQ(os_file_gen_page_checksum(p.data(), 255, len), crc32c_bitwise(covered(p, true)));
        for (uint16_t kind : {0, 2, 256, 0xFFFF})
            EXPECT_EQ(os_file_gen_page_checksum(p.data(), kind, len),
                      crc32c_bitwise(covered(p, false)));
        // The checksum field itself never changes the checksum; the trailer neither.
        std::vector<uint8_t> q = p;
        // Flips a byte of the checksum field and the last trailer byte; neither is covered, so no
        // kind's checksum moves.
        q[24] ^= 0xFF;
        q[len - 1] ^= 0xFF;
        for (uint16_t kind : {1, 255, 3})
            EXPECT_EQ(os_file_gen_page_checksum(q.data(), kind, len),
                      os_file_gen_page_checksum(p.data(), kind, len));
        // Flips the last covered byte, len − 9, unless that falls in the field: for len 36 it
        // would be 27, so byte 0 is flipped instead.
        q[len - 9 >= 28 ? len - 9 : 0] ^= 0x01;
        EXPECT_NE(os_file_gen_page_checksum(q.data(), 1, len),
                  os_file_gen_page_checksum(p.data(), 1, len));
    }
}

TEST(PageChecksum, ZeroPagesGiveTheCrcOfTheirCoveredZeros)
{
    std::vector<uint8_t> page(8192, 0);
    // 8192 − 8 gives 8184 covered bytes for kinds 1 and 7, and 8180 for kind 255 once the 4-byte
    // field is left out.
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 1, 8192), zcrc(std::vector<uint8_t>(8184)));
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 255, 8192),
              crc32c_bitwise(std::vector<uint8_t>(8180)));
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 7, 8192),
              crc32c_bitwise(std::vector<uint8_t>(8184)));
}

// Pages whose 32-bit words are stored the other way round give with the
// big-endian form what the plain form gives for the original page.
TEST(PageChecksum, BigEndianFormReadsSwappedWords)
{
    for (uint32_t len : {64u, 8192u}) {
        std::vector<uint8_t> p = page_of(len);
        std::vector<uint8_t> s = p;
        // Reverses each 4-byte group, so the page holds every 32-bit word in the opposite byte
        // order.
        for (size_t i = 0; i + 4 <= s.size(); i += 4)
            std::reverse(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(i) + 4);
        for (uint16_t kind : {1, 255, 0})
            EXPECT_EQ(os_file_gen_page_checksum_bEndian(s.data(), kind, len),
                      os_file_gen_page_checksum(p.data(), kind, len))
                << "kind " << kind << " len " << len;
    }
}

TEST(PageChecksum, DistributedStorageForm)
{
    for (uint32_t len : {44u, 45u, 8192u}) {
        std::vector<uint8_t> p = page_of(len);
        // The storage form is zlib CRC-32 over the covered bytes with byte 21 zeroed as well as
        // the field.
        std::vector<uint8_t> c(p.begin(), p.end() - 8);
        c[21] = 0;
        std::fill(c.begin() + 24, c.begin() + 28, 0);
        EXPECT_EQ(os_file_gen_page_checksum_for_wfs(p.data(), 0, len), zcrc(c)) << len;
    }
}

TEST(PageChecksum, ShortPagesGiveZero)
{
    std::vector<uint8_t> p = page_of(64);
    // Lengths below 36 give 0 from both page forms, 36 being the shortest page checked in
    // OraclesAgree; the storage form gives 0 up to 43 and is checked from 44.
    for (uint32_t len : {0u, 8u, 28u, 35u}) {
        EXPECT_EQ(os_file_gen_page_checksum(p.data(), 1, len), 0u);
        EXPECT_EQ(os_file_gen_page_checksum_bEndian(p.data(), 255, len), 0u);
    }
    for (uint32_t len : {0u, 36u, 43u})
        EXPECT_EQ(os_file_gen_page_checksum_for_wfs(p.data(), 0, len), 0u);
    EXPECT_EQ(os_file_gen_page_checksum(nullptr, 1, 8192), 0u);
}

TEST(BufferChecksum, SimpleAndStrict)
{
    // The simple values equal start plus the bytes at offsets 0, 8, 16 and so on, kept to 31 bits:
    // 'a' + 'i' = 97 + 105 = 202 = 0xCA, and 0x7FFFFFFF + 'a' wraps to 'a' − 1. Strict values have
    // bit 31 set, even for empty input.
    struct Case {
        std::string text;
        uint32_t start, simple, strict;
    } cases[] = {
        {"abcdefghijk", 0, 0xCA, 0},
        {"abc", 0, 'a', 0x80009618u},
        // CRC-16/ARC of "123456789" is 0xBB3D; the strict form reads backwards.
        {"987654321", 0, '9' + '1', 0x8000BB3Du},
        {"", 5, 5, 0x80000000u},
        {"a", 0x7FFFFFFF, ('a' - 1) & 0x7FFFFFFF, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(os_file_calc_checksum_simple(c.text.data(), static_cast<uint32_t>(c.text.size()),
                                               c.start),
                  c.simple)
            << c.text;
        // A strict value of 0 in the table means that case has no strict expectation.
        if (c.strict != 0) {
            EXPECT_EQ(
                os_file_calc_checksum_strict(c.text.data(), static_cast<uint32_t>(c.text.size())),
                c.strict)
                << c.text;
        }
    }
}

} // namespace
