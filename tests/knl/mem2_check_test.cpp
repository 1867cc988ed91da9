// Block checks: damaged guard words, checksums and prefixes halt with their
// texts after the dump; the dump is made afresh for this user only and never
// through a link; guard pages catch a write past the caller's bytes.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "mem2_test_util.h"

namespace mem2_check_test
{
namespace
{

using mem2test::ChildLog;
using mem2test::file_mode;
using mem2test::is_regular;
using mem2test::Mem2StateGuard;

void *alloc(mem2_pool *pool, uint64_t n)
{
    return mem2_malloc_ex(nullptr, pool, n, 0, __FILE__, __LINE__);
}

// A pool whose only free block of 400 bytes is handed out whole, so that a
// request of 250 bytes gets a checksum area behind its trailing guard word.
struct SlackPool {
    std::vector<uint64_t> buf = std::vector<uint64_t>((320 + 6504 + 48 + 400) / 8);
    mem2_pool *pool = mem2_pool_create_low(nullptr, nullptr, "SLACK", buf.size() * 8, 0, 0, 0, 0, 0,
                                           buf.data(), __FILE__, __LINE__);
};

enum class Src { os, pool1, slack2 };

struct Damage {
    const char *what;
    Src src;
    uint64_t n;
    void (*damage)(uint8_t *p, mem2_blk *blk);
    const char *text;
    bool dumped;
    bool via_check; // mem2_magic_check_ex instead of mem2_free
};

const Damage kDamages[] = {
    {"os trailing word", Src::os, 24, [](uint8_t *p, mem2_blk *) { p[24] ^= 1; }, MEM2_HALT_MAGIC,
     true, false},
    {"os head word", Src::os, 24, [](uint8_t *, mem2_blk *b) { b->magic ^= 0x100; },
     MEM2_HALT_MAGIC, true, false},
    {"os trailing word, check only", Src::os, 8, [](uint8_t *p, mem2_blk *) { p[9] ^= 0x10; },
     MEM2_HALT_MAGIC, true, true},
    {"pool trailing word", Src::pool1, 100, [](uint8_t *p, mem2_blk *) { p[104] ^= 0x80; },
     MEM2_HALT_MAGIC, true, false},
    {"length beyond the block", Src::pool1, 100,
     [](uint8_t *p, mem2_blk *b) {
         b->len = 1 << 20;
         wv::store_le64(p - 16, b->len);
     },
     MEM2_HALT_MAGIC, true, false},
    {"checksum fill", Src::slack2, 250,
     [](uint8_t *, mem2_blk *b) { reinterpret_cast<uint8_t *>(b)[380] = 0; }, MEM2_HALT_XCODE, true,
     false},
    {"checksum pad", Src::slack2, 250,
     [](uint8_t *, mem2_blk *b) { reinterpret_cast<uint8_t *>(b)[357] = 0; }, MEM2_HALT_XCODE, true,
     false},
    {"checksum header address", Src::slack2, 250,
     [](uint8_t *, mem2_blk *b) {
         uint8_t *rec = reinterpret_cast<uint8_t *>(b) + 332;
         // Another address, with the check word made to match it.
         uint64_t old = wv::load_le64(rec + 16);
         wv::store_le64(rec + 16, old + 8);
         wv::store_le64(rec, wv::load_le64(rec) ^ old ^ (old + 8));
     },
     MEM2_HALT_XCODE, true, true},
    {"prefix length", Src::os, 24, [](uint8_t *p, mem2_blk *) { p[-16] ^= 1; }, MEM2_HALT_PREFIX,
     false, false},
    {"prefix length, pool", Src::pool1, 24, [](uint8_t *p, mem2_blk *) { p[-10] = 0x55; },
     MEM2_HALT_PREFIX, false, true},
};

class Mem2CheckDeath : public ::testing::Test
{
  protected:
    Mem2StateGuard guard_;
    wvtest::TempDir dir_;
};

TEST_F(Mem2CheckDeath, DamageDumpsAndHalts)
{
    for (const Damage &d : kDamages) {
        ChildLog log;
        std::string dump = dir_.file(std::string("dump-") + std::to_string(&d - kDamages));
        mem2_pool *pool = nullptr;
        SlackPool slack;
        if (d.src == Src::pool1) {
            pool = mem2_pool_create_low(nullptr, nullptr, "CHECKED", 65536, 0, 0, 0, 0, 0, nullptr,
                                        __FILE__, __LINE__);
            mem2_pool_set_check(pool, 0, 1);
        } else if (d.src == Src::slack2) {
            pool = slack.pool;
            mem2_pool_set_check(pool, 0, 2);
        }
        auto *p = static_cast<uint8_t *>(alloc(pool, d.n));
        ASSERT_NE(p, nullptr);
        mem2_blk *blk = mem2_blk_get(p);
        uint64_t size = blk->size;
        EXPECT_EXIT(
            {
                log.enable();
                wv::mem2::g_dump_path = dump.c_str();
                d.damage(p, blk);
                if (d.via_check)
                    mem2_magic_check_ex(nullptr, p);
                else
                    mem2_free(nullptr, p);
            },
            ::testing::KilledBySignal(SIGFPE), "")
            << d.what;
        EXPECT_TRUE(log.has("FATAL", d.text)) << d.what << "\n" << log.text();
        if (d.dumped) {
            EXPECT_TRUE(is_regular(dump)) << d.what;
            EXPECT_EQ(file_mode(dump), 0600) << d.what;
            std::string bytes = wvtest::read_file(dump);
            ASSERT_EQ(bytes.size(), size) << d.what;
            EXPECT_EQ(wv::load_le64(bytes.data()), size) << d.what;
        } else {
            EXPECT_EQ(file_mode(dump), -1) << d.what;
        }
        // The parent's block is intact and goes back normally.
        EXPECT_EQ(mem2_magic_check_ex(nullptr, p), nullptr);
        mem2_free(nullptr, p);
        if (d.src == Src::pool1)
            mem2_pool_destroy(nullptr, pool);
    }
}

// The dump's real name: created with mode 0600 whatever the umask.
TEST_F(Mem2CheckDeath, DumpFileInTmp)
{
    ChildLog log;
    auto *p = static_cast<uint8_t *>(alloc(nullptr, 16));
    EXPECT_EXIT(
        {
            log.enable();
            umask(0);
            p[16] ^= 0xFF;
            mem2_free(nullptr, p);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_TRUE(log.has("FATAL", MEM2_HALT_MAGIC)) << log.text();
    EXPECT_TRUE(is_regular(MEM2_DUMP_FILE));
    EXPECT_EQ(file_mode(MEM2_DUMP_FILE), 0600);
    mem2_free(nullptr, p);
}

TEST_F(Mem2CheckDeath, DumpNeverFollowsALink)
{
    auto *p = static_cast<uint8_t *>(alloc(nullptr, 16));
    mem2_blk *blk = mem2_blk_get(p);
    std::string target = dir_.file("target");
    std::string link = dir_.file("dump");
    ASSERT_TRUE(wvtest::write_file(target, "keep"));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    wv::mem2::g_dump_path = link.c_str();
    EXPECT_EQ(mem2_blk_dump_to_tmp(blk), 0);
    EXPECT_EQ(wvtest::read_file(target), "keep");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A stale dump of ours is replaced by a fresh private file.
    std::string stale = dir_.file("stale");
    ASSERT_TRUE(wvtest::write_file(stale, "old contents of another dump"));
    chmod(stale.c_str(), 0644);
    wv::mem2::g_dump_path = stale.c_str();
    EXPECT_EQ(mem2_blk_dump_to_tmp(blk), 1);
    EXPECT_EQ(file_mode(stale), 0600);
    EXPECT_EQ(wvtest::read_file(stale).size(), blk->size);
    // A directory in the way: no dump.
    wv::mem2::g_dump_path = dir_.path().c_str();
    EXPECT_EQ(mem2_blk_dump_to_tmp(blk), 0);
    mem2_free(nullptr, p);
}

TEST_F(Mem2CheckDeath, UndetectedAndSwitchedOffDamage)
{
    // One byte past a length that is not a multiple of 8 lands in the
    // rounding slack.
    auto *p = static_cast<uint8_t *>(alloc(nullptr, 20));
    p[20] = 0xCC;
    EXPECT_EQ(mem2_magic_check_ex(nullptr, p), nullptr);
    mem2_free(nullptr, p);
    // After mem2_avaiable_size the whole block is the caller's, trailing
    // word included.
    auto *q = static_cast<uint8_t *>(alloc(nullptr, 24));
    // size - 60, then size - 56 once the block has no guard words.
    EXPECT_EQ(mem2_avaiable_size(q), 24u + 16);
    EXPECT_EQ(mem2_avaiable_size(q), 24u + 16 + 4);
    memset(q, 0xDD, 24 + 4);
    mem2_free(nullptr, q);
    EXPECT_EQ(mem2_avaiable_size(nullptr), 0u);
}

// Guard pages.
class Mem2GuardPage : public ::testing::Test
{
  protected:
    void SetUp() override { mem2_sess_max_mem_set(0, 0, 3, 0, 0); }
    Mem2StateGuard guard_;
};

// In the child: the write past the end must end the process by the fault
// itself, whatever handler a sanitizer installed.
void write_past(uint8_t *p, uint64_t n)
{
    signal(SIGSEGV, SIG_DFL);
    p[n - 1] = 1;
    *static_cast<volatile uint8_t *>(p + n) = 1;
}

TEST_F(Mem2GuardPage, WritePastTheEndFaults)
{
    uint32_t page = g_mem2_page_size;
    for (uint64_t n : {1u, 24u, 4096u, 5000u}) {
        auto *p = static_cast<uint8_t *>(alloc(nullptr, n));
        ASSERT_NE(p, nullptr);
        uint64_t r = wv::round8(n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p + r) % page, 0u) << n;
        mem2_blk *blk = mem2_blk_get(p);
        EXPECT_EQ(blk->len, r + 16 + 2 * page);
        EXPECT_EQ(mem2_avaiable_size(p), blk->len);
        // The guard page names the inner start.
        mem2_unprotect(p + r, page);
        EXPECT_EQ(wv::load_le64(p + r), reinterpret_cast<uintptr_t>(blk + 1));
        mem2_protect(p + r, page);
        EXPECT_EXIT(write_past(p, r), ::testing::KilledBySignal(SIGSEGV), "") << n;
        EXPECT_EQ(mem2_magic_check_ex(nullptr, p), nullptr);
        memset(p, 0x42, r);
        mem2_free(nullptr, p);
    }
}

TEST_F(Mem2GuardPage, PoolRecordsItsPages)
{
    mem2_pool *pool = mem2_pool_create_low(nullptr, nullptr, "GUARDED", 1 << 20, 0, 0, 1, 0, 0,
                                           nullptr, __FILE__, __LINE__);
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->protected_pages, reinterpret_cast<uint8_t *>(pool) + 320);
    EXPECT_EQ(static_cast<uint8_t *>(pool->buf), reinterpret_cast<uint8_t *>(pool) + 320 + 81928);
    mem2_pool_set_check(pool, 0, 1);
    auto *a = static_cast<uint8_t *>(alloc(pool, 100));
    auto *b = static_cast<uint8_t *>(alloc(pool, 200));
    EXPECT_EQ(pool->n_protected, 2u);
    void **slots = static_cast<void **>(pool->protected_pages);
    EXPECT_EQ(slots[0], a + 104);
    EXPECT_EQ(slots[1], b + 200);
    EXPECT_EXIT(write_past(b, 200), ::testing::KilledBySignal(SIGSEGV), "");
    mem2_free(nullptr, a);
    EXPECT_EQ(pool->n_protected, 2u); // an inner slot is emptied, the count stays
    EXPECT_EQ(slots[0], nullptr);
    auto *c = static_cast<uint8_t *>(alloc(pool, 8));
    EXPECT_EQ(slots[0], c + 8); // the first empty slot is reused
    mem2_free(nullptr, b);
    EXPECT_EQ(pool->n_protected, 1u);
    mem2_free(nullptr, c);
    EXPECT_EQ(pool->n_protected, 0u);
    EXPECT_EQ(pool->requested, 0u);

    // A full list leaves the page of a new block accessible.
    void *spare =
        mmap(nullptr, g_mem2_page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(spare, MAP_FAILED);
    for (uint32_t i = 0; i < MEM2_PROTECT_MAX; i++)
        slots[i] = spare;
    pool->n_protected = MEM2_PROTECT_MAX;
    auto *d = static_cast<uint8_t *>(alloc(pool, 64));
    EXPECT_EQ(wv::load_le32(d + 64 + 8), MEM2_PROTECT_MAX);
    d[64] = 1; // not protected: no fault
    d[64] = 0;
    mem2_free(nullptr, d);
    EXPECT_EQ(pool->n_protected, MEM2_PROTECT_MAX);
    mem2_pool_clear(nullptr, pool);
    EXPECT_EQ(pool->n_protected, 0u);
    mem2_pool_destroy(nullptr, pool);
    munmap(spare, g_mem2_page_size);
}

} // namespace
} // namespace mem2_check_test
