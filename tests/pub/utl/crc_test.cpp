#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "pub/utl/utl_crc_internal.h"
#include "wv/utl_crc.h"

namespace
{

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPoly32 = 0xEDB88320u;
constexpr uint32_t kPoly32c = 0x82F63B78u;

// Bit by bit, the textbook way: the yardstick for every table and
// instruction path.
uint32_t ref_crc(uint32_t poly, const Bytes &b)
{
    uint32_t r = 0xFFFFFFFFu;
    for (uint8_t c : b) {
        r ^= c;
        for (int k = 0; k < 8; k++)
            r = (r & 1) ? (r >> 1) ^ poly : r >> 1;
    }
    return ~r;
}

// The byte stream that the big-endian forms feed: 4-byte units reversed for
// every whole 8-byte block, then a 4-byte, a 2-byte unit and a byte.
Bytes be_stream(const uint8_t *p, size_t n)
{
    Bytes out;
    auto unit = [&](size_t len) {
        for (size_t k = len; k > 0; k--)
            out.push_back(p[k - 1]);
        p += len;
        n -= len;
    };
    while (n >= 8) {
        unit(4);
        unit(4);
    }
    if (n >= 4)
        unit(4);
    if (n >= 2)
        unit(2);
    if (n >= 1)
        unit(1);
    return out;
}

Bytes plain_stream(const uint8_t *p, size_t n)
{
    return Bytes(p, p + n);
}

// The stream of a field variant: the part before the field, the field as
// zeros (or nothing), then the part after it as a sequence of its own.
Bytes field_stream(const Bytes &b, uint32_t off, bool leave_out, bool be)
{
    auto conv = be ? be_stream : plain_stream;
    if (off >= b.size())
        return conv(b.data(), b.size());
    size_t field = std::min<size_t>(4, b.size() - off);
    Bytes out = conv(b.data(), off);
    if (!leave_out)
        out.insert(out.end(), field, 0);
    Bytes tail = conv(b.data() + off + field, b.size() - off - field);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &c : b)
        c = static_cast<uint8_t>(rng());
    return b;
}

TEST(Crc, SliceTables)
{
    EXPECT_EQ(crc32_arr[0][1], 0x77073096u);
    EXPECT_EQ(crc32_arr[0][255], 0x2D02EF8Du);
    EXPECT_EQ(crc32c_arr[0][1], 0xF26B8303u);
    struct {
        const uint32_t (*t)[256];
        uint32_t poly;
    } tabs[] = {{crc32_arr, kPoly32}, {crc32c_arr, kPoly32c}};
    for (auto &tab : tabs) {
        for (uint32_t i = 0; i < 256; i++) {
            // Row k is the CRC register of byte i followed by k zero bytes.
            uint32_t r = i;
            for (int k = 0; k < 8; k++) {
                for (int bit = 0; bit < 8; bit++)
                    r = (r & 1) ? (r >> 1) ^ tab.poly : r >> 1;
                ASSERT_EQ(tab.t[k][i], r) << "row " << k << " index " << i;
            }
        }
    }
}

using Plain = uint32_t (*)(const void *, uint32_t);

struct PlainCase {
    const char *name;
    Plain fn;
    uint32_t check; // over "123456789"
};

const PlainCase kPlain[] = {
    {"utl_calc_crc32", utl_calc_crc32, 0xCBF43926u},
    {"utl_calc_crc32_soft", utl_calc_crc32_soft, 0xCBF43926u},
    {"utl_calc_crc32_general", utl_calc_crc32_general, 0xCBF43926u},
    {"utl_calc_crc32_bEndian", utl_calc_crc32_bEndian, 0x4F33515Eu},
    {"utl_calc_crc32_soft_bEndian", utl_calc_crc32_soft_bEndian, 0x4F33515Eu},
    {"utl_calc_crc32c_soft", utl_calc_crc32c_soft, 0xE3069283u},
    {"utl_calc_crc32c_fast", utl_calc_crc32c_fast, 0xE3069283u},
    {"utl_calc_crc32c_soft_bEndian", utl_calc_crc32c_soft_bEndian, 0x10065321u},
    {"utl_calc_crc32c_fast_bEndian", utl_calc_crc32c_fast_bEndian, 0x10065321u},
};

TEST(Crc, CheckValuesAndEmptyInput)
{
    for (const auto &c : kPlain) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fn("123456789", 9), c.check);
        EXPECT_EQ(c.fn("123456789", 0), 0u);
        EXPECT_EQ(c.fn(nullptr, 0), 0u);
        EXPECT_EQ(c.fn(nullptr, 100), 0u); // a null buffer counts as empty
    }
    // The big-endian check value is the CRC of the bytes 4321 8765 9.
    EXPECT_EQ(utl_calc_crc32("432187659", 9), 0x4F33515Eu);
}

TEST(Crc, ContinuedRegister)
{
    const char *s = "123456789";
    uint32_t first = utl_calc_crc32(s, 4);
    EXPECT_EQ(utl_calc_crc32_with_crc(s + 4, 5, ~first), 0xCBF43926u);
    EXPECT_EQ(utl_calc_crc32_with_crc(s, 9, 0xFFFFFFFFu), 0xCBF43926u);
    EXPECT_EQ(utl_calc_crc32_with_crc(s, 0, 0x12345678u), ~0x12345678u);
    EXPECT_EQ(utl_calc_crc32_with_crc(nullptr, 7, 0x12345678u), ~0x12345678u);
}

// Field variants, all through one signature; the CRC-32 ones ignore the flag
// and always take the field as zero.
using Field = uint32_t (*)(const void *, uint32_t, uint32_t, int32_t);

template <uint32_t (*F)(const void *, uint32_t, uint32_t)>
uint32_t zero_field(const void *b, uint32_t n, uint32_t off, int32_t)
{
    return F(b, n, off);
}

struct FieldCase {
    const char *name;
    Field fn;
    uint32_t poly;
    bool be;
    bool can_leave_out;
    uint32_t zero_check; // "123456789ABCDEFGHIJK", field at 8
    uint32_t out_check;
};

const FieldCase kField[] = {
    {"utl_calc_crc32_ex", zero_field<utl_calc_crc32_ex>, kPoly32, false, false, 0xB65B9A03u, 0},
    {"utl_calc_crc32_soft_ex", zero_field<utl_calc_crc32_soft_ex>, kPoly32, false, false,
     0xB65B9A03u, 0},
    {"utl_calc_crc32_ex_bEndian", zero_field<utl_calc_crc32_ex_bEndian>, kPoly32, true, false,
     0xE7D98E5Eu, 0},
    {"utl_calc_crc32_soft_ex_bEndian", zero_field<utl_calc_crc32_soft_ex_bEndian>, kPoly32, true,
     false, 0xE7D98E5Eu, 0},
    {"utl_calc_crc32c_soft_ex", utl_calc_crc32c_soft_ex, kPoly32c, false, true, 0x245AB2DCu,
     0x41FAD587u},
    {"utl_calc_crc32c_fast_ex", utl_calc_crc32c_fast_ex, kPoly32c, false, true, 0x245AB2DCu,
     0x41FAD587u},
    {"utl_calc_crc32c_soft_ex_bEndian", utl_calc_crc32c_soft_ex_bEndian, kPoly32c, true, true,
     0x1329DFEEu, 0xB1E5A715u},
    {"utl_calc_crc32c_fast_ex_bEndian", utl_calc_crc32c_fast_ex_bEndian, kPoly32c, true, true,
     0x1329DFEEu, 0xB1E5A715u},
};

TEST(Crc, FieldCheckValues)
{
    const char *s = "123456789ABCDEFGHIJK";
    EXPECT_EQ(utl_calc_crc32(s, 20), 0x554DB8E6u);
    EXPECT_EQ(utl_calc_crc32c_soft(s, 20), 0x32CEACB1u);
    EXPECT_EQ(utl_calc_crc32c_fast(s, 20), 0x32CEACB1u);
    for (const auto &c : kField) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fn(s, 20, 8, 0), c.zero_check);
        if (c.can_leave_out) {
            EXPECT_EQ(c.fn(s, 20, 8, 1), c.out_check);
        }
        EXPECT_EQ(c.fn(s, 0, 8, 0), 0u);
        EXPECT_EQ(c.fn(nullptr, 20, 8, 0), 0u);
    }
}

TEST(Crc, FieldContentsDoNotMatter)
{
    std::mt19937 rng(7);
    Bytes b = random_bytes(rng, 64);
    for (const auto &c : kField) {
        SCOPED_TRACE(c.name);
        for (int leave_out = 0; leave_out <= (c.can_leave_out ? 1 : 0); leave_out++) {
            Bytes z = b;
            memset(&z[24], 0, 4);
            uint32_t want = c.fn(z.data(), 64, 24, leave_out);
            for (int i = 0; i < 20; i++) {
                Bytes v = b;
                for (int k = 0; k < 4; k++)
                    v[24 + k] = static_cast<uint8_t>(rng());
                EXPECT_EQ(c.fn(v.data(), 64, 24, leave_out), want);
            }
        }
    }
}

// Every entry point against the bit-by-bit yardstick on the byte stream it is
// defined to feed, over all short lengths and offsets: legal field offsets
// (multiples of 8 with 12 bytes after them) and ones a caller got wrong
// (unaligned, too close to the end, past the end).
TEST(Crc, AgreesWithReferenceOnRandomBuffers)
{
    std::mt19937 rng(12345);
    for (uint32_t n = 0; n <= 120; n++) {
        Bytes b = random_bytes(rng, n);
        for (const auto &c : kPlain) {
            bool be = strstr(c.name, "bEndian") != nullptr;
            uint32_t poly = strstr(c.name, "crc32c") != nullptr ? kPoly32c : kPoly32;
            Bytes s = be ? be_stream(b.data(), n) : b;
            ASSERT_EQ(c.fn(b.data(), n), ref_crc(poly, s)) << c.name << " length " << n;
        }
        for (uint32_t off = 0; off <= n + 2; off++) {
            for (const auto &c : kField) {
                for (int lo = 0; lo <= (c.can_leave_out ? 1 : 0); lo++) {
                    uint32_t want = ref_crc(c.poly, field_stream(b, off, lo != 0, c.be));
                    ASSERT_EQ(c.fn(b.data(), n, off, lo), want)
                        << c.name << " length " << n << " offset " << off << " leave out " << lo;
                }
            }
        }
    }
}

TEST(Crc, ContinuationSplitsAnywhere)
{
    std::mt19937 rng(99);
    Bytes b = random_bytes(rng, 300);
    uint32_t whole = utl_calc_crc32(b.data(), 300);
    for (uint32_t cut = 0; cut <= 300; cut++) {
        uint32_t first = utl_calc_crc32(b.data(), cut);
        ASSERT_EQ(utl_calc_crc32_with_crc(b.data() + cut, 300 - cut, ~first), whole) << cut;
    }
}

// The instruction path (each way of joining its streams that this processor
// runs) against the table path, both called directly, on every length 0..300
// at every alignment 0..15, and on long buffers that run the three-stream
// blocks and their joins.
class CrcHardware : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        using wv::crc::Crc32cPath;
        switch (wv::crc::crc32c_path()) {
        case Crc32cPath::instruction_clmul:
            paths_ = {Crc32cPath::instruction, Crc32cPath::instruction_clmul};
            break;
        case Crc32cPath::instruction:
            paths_ = {Crc32cPath::instruction};
            break;
        case Crc32cPath::soft:
            GTEST_SKIP() << "no SSE4.2 CRC-32C instruction on this processor";
        }
    }

    void expect_same(const uint8_t *p, uint32_t n)
    {
        using namespace wv::crc;
        for (Crc32cPath path : paths_) {
            SCOPED_TRACE(static_cast<int>(path));
            ASSERT_EQ(crc32c_hw(path, p, n), utl_calc_crc32c_soft(p, n)) << "length " << n;
            ASSERT_EQ(crc32c_hw_bEndian(path, p, n), utl_calc_crc32c_soft_bEndian(p, n))
                << "length " << n;
            for (uint32_t off :
                 {0u, 8u, 24u, n / 2 & ~7u, n >= 12 ? (n - 12) & ~7u : 0u, n - 3, n + 5}) {
                for (int lo = 0; lo <= 1; lo++) {
                    ASSERT_EQ(crc32c_hw_ex(path, p, n, off, lo),
                              utl_calc_crc32c_soft_ex(p, n, off, lo))
                        << "length " << n << " offset " << off << " leave out " << lo;
                    ASSERT_EQ(crc32c_hw_ex_bEndian(path, p, n, off, lo),
                              utl_calc_crc32c_soft_ex_bEndian(p, n, off, lo))
                        << "length " << n << " offset " << off << " leave out " << lo;
                }
            }
        }
    }

    std::vector<wv::crc::Crc32cPath> paths_;
};

TEST_F(CrcHardware, EqualsTablePathAtEveryLengthAndAlignment)
{
    std::mt19937 rng(2024);
    Bytes store = random_bytes(rng, 300 + 16);
    for (uint32_t align = 0; align < 16; align++)
        for (uint32_t n = 0; n <= 300; n++)
            expect_same(store.data() + align, n);
}

TEST_F(CrcHardware, EqualsTablePathOnLongBuffers)
{
    std::mt19937 rng(77);
    Bytes store = random_bytes(rng, 3 * 4096 * 3 + 1000);
    for (uint32_t n : {143u, 144u, 145u, 12287u, 12288u, 12289u, 2 * 12288u + 143u,
                       2 * 12288u + 12287u, static_cast<uint32_t>(store.size() - 3)})
        expect_same(store.data() + 3, n);
    for (int i = 0; i < 300; i++) {
        uint32_t n = rng() % (store.size() - 16);
        expect_same(store.data() + rng() % 16, n);
    }
}

// The CRC-32 paths this processor runs other than the tables, each called
// directly: every one of them must equal the table path on every input.
std::vector<wv::crc::Crc32Path> fold_paths()
{
    using wv::crc::Crc32Path;
    std::vector<Crc32Path> out;
    for (Crc32Path p : {Crc32Path::fold128, Crc32Path::fold256, Crc32Path::fold512})
        if (wv::crc::crc32_path_supported(p))
            out.push_back(p);
    return out;
}

const char *path_name(wv::crc::Crc32Path p)
{
    switch (p) {
    case wv::crc::Crc32Path::soft:
        return "soft";
    case wv::crc::Crc32Path::fold128:
        return "fold128";
    case wv::crc::Crc32Path::fold256:
        return "fold256";
    case wv::crc::Crc32Path::fold512:
        return "fold512";
    }
    return "?";
}

class CrcFold : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        paths_ = fold_paths();
        if (paths_.empty())
            GTEST_SKIP() << "no carry-less multiply on this processor";
    }

    // Whole buffer, continued from a register, and with a field, along every
    // path against the tables.
    void expect_same(const uint8_t *p, uint32_t n, uint32_t reg)
    {
        using namespace wv::crc;
        uint32_t want = utl_calc_crc32_soft(p, n);
        uint32_t cut = n / 3;
        uint32_t first = utl_calc_crc32_soft(p, cut);
        uint32_t off = n >= 12 ? (n / 2) & ~7u : 0;
        uint32_t want_ex = utl_calc_crc32_soft_ex(p, n, off);
        for (Crc32Path path : paths_) {
            ASSERT_EQ(crc32_on(path, p, n), want) << path_name(path) << " length " << n;
            ASSERT_EQ(crc32_on_with_crc(path, p + cut, n - cut, ~first), want)
                << path_name(path) << " length " << n;
            ASSERT_EQ(crc32_on_ex(path, p, n, off), want_ex)
                << path_name(path) << " length " << n << " offset " << off;
            // A register that is not the start value reaches every bit of the
            // first block.
            ASSERT_EQ(crc32_on_with_crc(path, p, n, reg), with_crc_soft(p, n, reg))
                << path_name(path) << " length " << n << " register " << reg;
        }
    }

    // The continuation on the tables: a register r over the bytes is the
    // table CRC of four bytes that bring the start value to r, then the bytes.
    static uint32_t with_crc_soft(const uint8_t *p, uint32_t n, uint32_t reg)
    {
        uint32_t r = reg;
        for (uint32_t i = 0; i < n; i++) {
            r ^= p[i];
            for (int k = 0; k < 8; k++)
                r = (r & 1) ? (r >> 1) ^ kPoly32 : r >> 1;
        }
        return ~r;
    }

    std::vector<wv::crc::Crc32Path> paths_;
};

TEST_F(CrcFold, CheckValues)
{
    for (auto path : paths_) {
        SCOPED_TRACE(path_name(path));
        EXPECT_EQ(wv::crc::crc32_on(path, "123456789", 9), 0xCBF43926u);
        EXPECT_EQ(wv::crc::crc32_on(path, "123456789ABCDEFGHIJK", 20), 0x554DB8E6u);
        EXPECT_EQ(wv::crc::crc32_on_ex(path, "123456789ABCDEFGHIJK", 20, 8), 0xB65B9A03u);
        EXPECT_EQ(wv::crc::crc32_on(path, nullptr, 100), 0u);
        EXPECT_EQ(wv::crc::crc32_on_with_crc(path, nullptr, 7, 0x12345678u), ~0x12345678u);
    }
}

// Every length up to past two rounds of the widest path, so that each number
// of whole vectors, blocks and tail bytes meets each way in; at alignments
// that split vectors and cache lines.
TEST_F(CrcFold, EqualsTablePathAtEveryLengthAndAlignment)
{
    std::mt19937 rng(31);
    Bytes store = random_bytes(rng, 1100 + 64);
    for (uint32_t align : {0u, 1u, 7u, 8u, 15u, 33u, 63u})
        for (uint32_t n = 0; n <= 1100; n++)
            expect_same(store.data() + align, n, static_cast<uint32_t>(rng()));
}

TEST_F(CrcFold, EqualsTablePathOnLongBuffers)
{
    std::mt19937 rng(4242);
    Bytes store = random_bytes(rng, 300000);
    for (int i = 0; i < 200; i++) {
        uint32_t n = rng() % (store.size() - 64);
        expect_same(store.data() + rng() % 64, n, static_cast<uint32_t>(rng()));
    }
    expect_same(store.data(), static_cast<uint32_t>(store.size()), 0xFFFFFFFFu);
}

// Runs of zeros and of ones leave the products of the folds empty or full,
// where a dropped carry bit or a wrong constant still shows.
TEST_F(CrcFold, UniformBuffers)
{
    for (uint8_t fill : {0x00, 0xFF, 0x80, 0x01}) {
        Bytes b(5000, fill);
        for (uint32_t n : {16u, 17u, 31u, 64u, 255u, 256u, 257u, 1024u, 4999u})
            expect_same(b.data() + 1, n, 0xFFFFFFFFu);
    }
}

// The last partial block is read with a 16-byte load that ends at the end of
// the buffer: with an unreadable page right after the buffer, and right
// before it, no path reads outside it.
TEST_F(CrcFold, ReadsNothingOutsideTheBuffer)
{
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *m = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    uint8_t *base = static_cast<uint8_t *>(m);
    ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_NONE), 0);
    uint8_t *lo = base + page, *hi = base + 2 * page;
    std::mt19937 rng(8);
    for (size_t i = 0; i < page; i++)
        lo[i] = static_cast<uint8_t>(rng());
    for (uint32_t n = 0; n <= 600; n++) {
        expect_same(hi - n, n, 0xFFFFFFFFu);
        expect_same(lo, n, 0xFFFFFFFFu);
    }
    munmap(m, 3 * page);
}

// The entry points take the widest path that this processor runs.
TEST(Crc, EntryPointsTakeTheWidestPath)
{
    using wv::crc::Crc32Path;
    Crc32Path want = Crc32Path::soft;
    for (Crc32Path p : fold_paths())
        want = p;
    EXPECT_EQ(wv::crc::crc32_path(), want);
}

// CRC-32 is zlib's CRC: same results as the zlib of this machine, loaded the
// way the library loads it, on the entry points and on each path.
TEST(Crc, EqualsZlib)
{
    void *h = dlopen("libz.so", RTLD_NOW);
    if (h == nullptr)
        h = dlopen("libz.so.1", RTLD_NOW);
    if (h == nullptr)
        GTEST_SKIP() << "zlib is not installed";
    using zcrc_t = unsigned long (*)(unsigned long, const unsigned char *, unsigned int);
    auto zcrc = reinterpret_cast<zcrc_t>(dlsym(h, "crc32"));
    ASSERT_NE(zcrc, nullptr);
    std::vector<wv::crc::Crc32Path> paths = fold_paths();
    paths.push_back(wv::crc::Crc32Path::soft);
    std::mt19937 rng(5);
    for (int i = 0; i < 500; i++) {
        uint32_t n = i < 300 ? i : rng() % 70000;
        Bytes b = random_bytes(rng, n);
        uint32_t align = rng() % 8;
        b.insert(b.begin(), align, 0xAA);
        const uint8_t *p = b.data() + align;
        uint32_t z = static_cast<uint32_t>(zcrc(0, p, n));
        ASSERT_EQ(utl_calc_crc32(p, n), z) << n;
        uint32_t cut = n / 3;
        uint32_t first = utl_calc_crc32(p, cut);
        ASSERT_EQ(utl_calc_crc32_with_crc(p + cut, n - cut, ~first), z) << n;
        for (auto path : paths)
            ASSERT_EQ(wv::crc::crc32_on(path, p, n), z) << path_name(path) << " length " << n;
    }
    dlclose(h);
}

} // namespace
