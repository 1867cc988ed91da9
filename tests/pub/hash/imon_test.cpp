// The allocation registry: records shared by pool, file and line; the host's
// switch and its generations; release by pool; the listings (the leak check
// output of real pools with the registry installed); the file-name map; the
// lock's take-over and halts.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

#include "../../knl/mem2_test_util.h"
#include "../../os/sync_test_util.h"
#include "wv/aq_print.h"
#include "wv/imon.h"
#include "wv/mem2.h"

namespace
{

using Lines = std::vector<std::string>;

// Prints the address as 0x plus unpadded lowercase hex, the same form the registry and map
// listings use, so expected lines can be built from it; a null pointer gives 0x0, as the
// null-registry listing below expects.
std::string hex(const void *p)
{
    char buf[40];
    snprintf(buf, sizeof buf, "0x%llx",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

// The name passed here is what the listings show in the pool column, for example POOL A; the pool
// is sized at 1 << 20, which is 1,048,576.
mem2_pool *make_pool(const char *name)
{
    return mem2_pool_create_low(nullptr, nullptr, name, 1 << 20, 0, 0, 0, 0, 0, nullptr, __FILE__,
                                __LINE__);
}

// The registry and the map exist for one test; console printing is on so
// that the listings can be read.
class Imon : public ::testing::Test
{
  protected:
    // The file map is made before the registry because each registration looks its file name up in
    // the map, and without a map every file counts as unknown. The registry gets four records and
    // a pointer to sw_, so a test turns the switch off or on just by assigning sw_.
    void SetUp() override
    {
        // Kept so that TearDown can put back whatever print setting the process had.
        saved_print_ = enable_aq_print;
        enable_aq_print = 1;
        ASSERT_EQ(imon_fmap_init(16), 0);
        reg_ = imon_regsys_init(nullptr, &sw_, 4);
        ASSERT_NE(reg_, nullptr);
        pool_a_ = make_pool("POOL A");
        pool_b_ = make_pool("POOL B");
        ASSERT_NE(pool_a_, nullptr);
        ASSERT_NE(pool_b_, nullptr);
    }
    // Undoes SetUp in reverse order: the pools first, then the registry, then the map.
    void TearDown() override
    {
        mem2_pool_destroy(nullptr, pool_a_);
        mem2_pool_destroy(nullptr, pool_b_);
        imon_regsys_destroy();
        imon_fmap_destroy();
        enable_aq_print = saved_print_;
    }

    // Defaults are a length of 100 and a block size of 160 with mark -1. The result is null when
    // no record is free or when the switch is off.
    imon_rec *reg(mem2_pool *pool, const char *file, uint16_t line, uint64_t len = 100,
                  uint64_t size = 160)
    {
        return static_cast<imon_rec *>(imon_reg_it(reg_, pool, file, line, nullptr, len, size, -1));
    }
    // Passes the record's current generation so the release is counted. A null record is sent with
    // generation 0, and imon_unreg_it still answers 0 for it.
    void unreg(imon_rec *rec, uint64_t len = 100, uint64_t size = 160)
    {
        EXPECT_EQ(imon_unreg_it(reg_, rec, len, size, rec != nullptr ? rec->generation : 0), 0);
    }

    // The record lines of the registry's listing.
    Lines listed()
    {
        // The listing goes to stdout only because SetUp turned enable_aq_print on.
        testing::internal::CaptureStdout();
        imon_regsys_print(reg_);
        std::string out = testing::internal::GetCapturedStdout();
        Lines lines = elogtest::split_lines(out);
        // The header has four lines: the title, the registry's address, reg_max_num and free_len.
        // Every later line is one live record. Short output returns an empty list, so callers
        // never index past the end.
        EXPECT_GE(lines.size(), 4u);
        if (lines.size() < 4)
            return {};
        EXPECT_EQ(lines[0], "imon_regsys_info ==>");
        EXPECT_EQ(lines[1], "imon_regsys = " + hex(reg_));
        EXPECT_EQ(lines[2], "reg_max_num = " + std::to_string(reg_->reg_max_num));
        EXPECT_EQ(lines[3], "free_len    = " + std::to_string(reg_->free_len));
        return Lines(lines.begin() + 4, lines.end());
    }

    // The registry reads this through the pointer given to imon_regsys_init; any non-zero value
    // counts as on.
    int32_t sw_ = 1;
    imon_regsys *reg_ = nullptr;
    mem2_pool *pool_a_ = nullptr;
    mem2_pool *pool_b_ = nullptr;

  private:
    int32_t saved_print_ = 0;
};

TEST_F(Imon, RecordLayoutAndSetUp)
{
    EXPECT_EQ(reg_->reg_max_num, 4u);
    EXPECT_EQ(reg_->free_len, 4u);
    EXPECT_EQ(reg_->off, 0u);
    EXPECT_EQ(reg_->sw, &sw_);
    // The record array sits 120 bytes past the registry header, in the same allocation.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(reg_->recs), reinterpret_cast<uint8_t *>(reg_) + 120);
    // The line table is sized by the prime found for the record count, while the pool table has a
    // fixed 1117 buckets.
    EXPECT_EQ(reg_->by_line->size, wv_hash_find_prime(4));
    EXPECT_EQ(reg_->by_pool->size, 1117u);
    EXPECT_EQ(imon_regsys_get(nullptr, nullptr), reg_);
    // A second creation keeps the registry the pools already point at.
    int32_t other = 1;
    // A second init with another switch and another count returns the existing registry and keeps
    // its first switch.
    EXPECT_EQ(imon_regsys_init(nullptr, &other, 9), reg_);
    EXPECT_EQ(reg_->sw, &sw_);
}

TEST_F(Imon, SameSiteSharesARecord)
{
    // r2 resolves to the same file number as r1, so both share one record: refnum 2, bytes 100 +
    // 50 = 150, and blk_bytes 160 + 96 = 256. Only one of the four records is taken, so free_len
    // is 3.
    imon_rec *r1 = reg(pool_a_, "a.c", 10, 100, 160);
    imon_rec *r2 = reg(pool_a_, "A.C", 10, 50, 96); // the map ignores case
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(r1->refnum, 2);
    EXPECT_EQ(r1->bytes, 150);
    EXPECT_EQ(r1->blk_bytes, 256);
    EXPECT_EQ(r1->line, 10u);
    EXPECT_EQ(r1->line2, 10u);
    EXPECT_EQ(r1->mark, -1);
    EXPECT_EQ(r1->pool, pool_a_);
    EXPECT_EQ(reg_->free_len, 3u);
    // Another line, file or pool is another record.
    imon_rec *other_line = reg(pool_a_, "a.c", 11);
    imon_rec *other_file = reg(pool_a_, "b.c", 10);
    imon_rec *other_pool = reg(pool_b_, "a.c", 10);
    EXPECT_NE(other_line, r1);
    EXPECT_NE(other_file, r1);
    EXPECT_NE(other_pool, r1);
    EXPECT_EQ(reg_->free_len, 0u);
    // No free record: not counted, and its release is ignored.
    EXPECT_EQ(reg(pool_b_, "c.c", 1), nullptr);
    unreg(nullptr);

    // Each release takes its length and size back off the record: refnum goes from 2 to 1 and
    // bytes from 150 - 100 to 50.
    unreg(r1, 100, 160);
    EXPECT_EQ(r1->refnum, 1);
    EXPECT_EQ(r1->bytes, 50);
    // At refnum 0 the record goes back to the tail of the free list.
    unreg(r1, 50, 96);
    EXPECT_EQ(r1->refnum, 0);
    EXPECT_EQ(reg_->free_len, 1u);
    EXPECT_EQ(reg_->free_tail, r1);
    // A release too many is not counted below zero.
    unreg(r1);
    EXPECT_EQ(r1->refnum, 0);
    EXPECT_EQ(reg_->free_len, 1u);
    // The freed record serves the next new site.
    EXPECT_EQ(reg(pool_b_, "c.c", 1), r1);
}

TEST_F(Imon, SwitchingOffStartsANewGeneration)
{
    // The generation is kept so a release can later be made in the old generation's name.
    imon_rec *old = reg(pool_a_, "a.c", 10);
    ASSERT_NE(old, nullptr);
    int32_t gen = old->generation;
    sw_ = 0;
    unreg(old); // off: nothing
    EXPECT_EQ(old->refnum, 1);
    // A registration while off returns null and resets the registry: all four records are free
    // again and seen is 0.
    EXPECT_EQ(reg(pool_a_, "a.c", 10), nullptr); // empties the registry
    EXPECT_EQ(reg_->free_len, 4u);
    EXPECT_EQ(reg_->seen, 0);
    EXPECT_EQ(reg(pool_a_, "a.c", 10), nullptr);
    sw_ = 1;
    // Once the switch is back on, the site gets a record of the next generation, and seen counts
    // 1.
    imon_rec *now = reg(pool_a_, "a.c", 10);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->generation, gen + 1);
    EXPECT_EQ(reg_->seen, 1);
    // The block registered before is of the old generation: its release
    // does nothing to the record that now stands for the site.
    EXPECT_EQ(imon_unreg_it(reg_, now, 100, 160, gen), 0);
    EXPECT_EQ(now->refnum, 1);
    // Any non-zero switch value counts as on.
    sw_ = 5;
    EXPECT_EQ(reg(pool_a_, "a.c", 10), now);
    EXPECT_EQ(now->refnum, 2);
}

TEST_F(Imon, ReleaseByPool)
{
    // a1 and b1 share a file and a line but not a pool, so they are two records; b1 is registered
    // twice.
    imon_rec *a1 = reg(pool_a_, "a.c", 1);
    imon_rec *a2 = reg(pool_a_, "b.c", 2);
    imon_rec *b1 = reg(pool_b_, "a.c", 1);
    reg(pool_b_, "a.c", 1);
    ASSERT_NE(a2, nullptr);
    // Releasing pool A zeroes a1 and a2 and frees both their records, so the free count is 1 + 2 =
    // 3, while pool B's b1 keeps refnum 2.
    EXPECT_EQ(imon_unreg_mem_pool(reg_, pool_a_), 0);
    EXPECT_EQ(a1->refnum, 0);
    EXPECT_EQ(a2->refnum, 0);
    EXPECT_EQ(a1->bytes, 0);
    EXPECT_EQ(b1->refnum, 2);
    EXPECT_EQ(reg_->free_len, 3u);
    // A null pool or a null registry is answered with 0 and changes nothing.
    EXPECT_EQ(imon_unreg_mem_pool(reg_, nullptr), 0);
    EXPECT_EQ(imon_unreg_mem_pool(nullptr, pool_b_), 0);
    sw_ = 0;
    EXPECT_EQ(imon_unreg_mem_pool(reg_, pool_b_), 0); // off: nothing
    EXPECT_EQ(b1->refnum, 2);
    sw_ = 1;
    // The records left are still found by line after the others went.
    EXPECT_EQ(reg(pool_b_, "a.c", 1), b1);
    EXPECT_EQ(b1->refnum, 3);
}

TEST_F(Imon, LeakCheckOfRealPools)
{
    // The guard lives until the test ends. The hook call installs the imon functions into mem2, so
    // a pool created after it points at reg_ and is marked as leak checked.
    mem2test::Mem2StateGuard guard;
    mem2_dll_hook_init(imon_reg_it, imon_unreg_it, imon_regsys_get, imon_unreg_mem_pool, nullptr,
                       nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    mem2_pool *pool = make_pool("LEAKY");
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->regsys, reg_);
    EXPECT_EQ(pool->leak_checked, 1u);
    // a1 and a2 come from the same site and so share one record; b has a site of its own.
    void *a1 = mem2_malloc_ex(nullptr, pool, 100, 0, "leak_a.c", 11);
    void *a2 = mem2_malloc_ex(nullptr, pool, 300, 0, "leak_a.c", 11);
    void *b = mem2_malloc_ex(nullptr, pool, 200, 0, "leak_b.c", 22);
    ASSERT_NE(b, nullptr);
    // The pool keeps the record and its generation in each block.
    EXPECT_EQ(mem2_blk_get(a1)->leak_rec, mem2_blk_get(a2)->leak_rec);
    EXPECT_EQ(static_cast<int32_t>(mem2_blk_get(a1)->leak_id),
              static_cast<imon_rec *>(mem2_blk_get(a1)->leak_rec)->generation);
    // The listing's bytes column sums the block sizes, not the requested lengths, so the leak line
    // carries a2's block size.
    uint64_t left = mem2_blk_get(a2)->size;
    mem2_free(nullptr, a1);
    mem2_free(nullptr, b);
    EXPECT_EQ(imon_leak_check(), 1);
    EXPECT_EQ(imon_leak_check_low(), 1);
    EXPECT_EQ(listed(), (Lines{"(refnum, fname, lineno, bytes, pool) = (1, leak_a.c, 11, " +
                               std::to_string(left) + ", LEAKY)"}));
    // Destroying the pool drops what it held.
    mem2_pool_destroy(nullptr, pool);
    EXPECT_EQ(listed(), Lines{});
    EXPECT_EQ(reg_->free_len, 4u);
}

// With the host's share pool in place, every block of the allocation front
// is counted under its caller's source and line: the tables and arrays made
// from general memory carry their creator's.
TEST_F(Imon, CreatorsTagTheirBlocks)
{
    // The share pool is made after the hooks, so the tables and arrays below draw from it and are
    // registered by their creator's file and line.
    mem2test::Mem2StateGuard guard;
    mem2_dll_hook_init(imon_reg_it, imon_unreg_it, imon_regsys_get, imon_unreg_mem_pool, nullptr,
                       nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(mem2_share_pool_create(nullptr, 4, 0, 1, 0), nullptr);
    hash_table *t = wv_hash_create(nullptr, 10, "tab.c", 7);
    darr2 *a = darr2_create_ex(nullptr, nullptr, 4, 8, 0, "arr.c", 8);
    darr2_extend_ex(nullptr, a, "blk.c", 9);
    hash_table3 *rec = hash_create3_ex(nullptr, nullptr, 10, 4, 8, "rec.c", 10);
    ASSERT_NE(rec, nullptr);
    Lines lines = listed();
    // There is one line per creator site. rec.c:10 has refnum 3 because one site made the record,
    // its table and its array.
    ASSERT_EQ(lines.size(), 4u);
    // The combined record's site holds the record, its table and its array.
    for (const char *site :
         {"(1, tab.c, 7, ", "(1, arr.c, 8, ", "(1, blk.c, 9, ", "(3, rec.c, 10, "})
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string &l) {
                                    return l.find(site) != std::string::npos &&
                                           l.find(", SHARE POOL 000)") != std::string::npos;
                                }),
                  1)
            << site;
    wv_hash_table_free(nullptr, t);
    darr2_free(nullptr, a);
    hash_free3(nullptr, rec);
    EXPECT_EQ(listed(), Lines{});
    mem2_share_bak_pools_destroy(nullptr);
}

TEST_F(Imon, ListingNamesEveryLiveSite)
{
    // Two 64-byte blocks at one site are listed as 128. The b.c record is released before the
    // listing, so it does not appear.
    reg(pool_a_, "a.c", 10, 1, 64);
    reg(pool_a_, "a.c", 10, 1, 64);
    imon_rec *gone = reg(pool_b_, "b.c", 20, 1, 32);
    // A null pool is listed as NULL. 5,000,000,000 is more than 2^32 (4,294,967,296) and is still
    // printed in full.
    reg(nullptr, "c.c", 30, 1, 5000000000ull); // blocks beyond 32 bits
    unreg(gone, 1, 32);
    EXPECT_EQ(listed(), (Lines{
                            "(refnum, fname, lineno, bytes, pool) = (2, a.c, 10, 128, POOL A)",
                            "(refnum, fname, lineno, bytes, pool) = (1, c.c, 30, 5000000000, NULL)",
                        }));
    testing::internal::CaptureStdout();
    // With no registry, only the title and a 0x0 address are printed.
    imon_regsys_print(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "imon_regsys_info ==>\nimon_regsys = 0x0\n");
}

TEST_F(Imon, FileNameMap)
{
    // The map was made in SetUp with 16 names. Its hash table begins 72 bytes past the map header.
    imon_fmap *m = imon_fmap_get();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->n_max_fname, 16u);
    EXPECT_EQ(m->table->size, wv_hash_find_prime(16));
    EXPECT_EQ(reinterpret_cast<uint8_t *>(m->table), reinterpret_cast<uint8_t *>(m) + 72);
    const char *names[] = {"x.c", "dir/y.cpp", "Z.H"};
    for (uint16_t i = 0; i < 3; ++i)
        EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(m, names[i]), i);
    // Lookups ignore case: z.h finds Z.H and X.C finds x.c, and neither adds an entry.
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(m, "z.h"), 2u);
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(m, "X.C"), 0u);
    // The map keeps the caller's pointer, so a name must outlive the map; string literals do.
    EXPECT_EQ(m->items[1].fname, names[1]); // the caller's text, not a copy
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(m, nullptr), IMON_FNO_UNKNOWN);
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(nullptr, "x.c"), IMON_FNO_UNKNOWN);
    // A second init with another size leaves the existing map of 16 in place.
    EXPECT_EQ(imon_fmap_init(3), 0); // kept
    EXPECT_EQ(imon_fmap_get(), m);

    testing::internal::CaptureStdout();
    // Entries print in number order with the spelling first inserted, so Z.H appears, not z.h.
    imon_fmap_print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "===================== imon_fmap_info =======================\n"
              "g_imon_fmap = " +
                  hex(m) +
                  "\n"
                  "n_fname         = 3\n"
                  "n_max_fname     = 16\n"
                  "0: (fno = 0, fname = x.c)\n"
                  "1: (fno = 1, fname = dir/y.cpp)\n"
                  "2: (fno = 2, fname = Z.H)\n");
}

TEST_F(Imon, FullFileNameMapCountsUnderOneNumber)
{
    imon_fmap_destroy();
    // A map of only two names, so the third is refused.
    ASSERT_EQ(imon_fmap_init(2), 0);
    imon_fmap *m = imon_fmap_get();
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(m, "one.c"), 0u);
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(m, "two.c"), 1u);
    // A name that does not fit gets IMON_FNO_UNKNOWN and is not counted in n_fname.
    EXPECT_EQ(imon_fmap_search_and_insert_if_necessary(m, "three.c"), IMON_FNO_UNKNOWN);
    EXPECT_EQ(m->n_fname, 2u);
    // three.c and four.c both fall to the unknown number, and with the same line and pool they
    // share one record: refnum 2, 8 + 8 = 16 bytes, listed as unknown.
    reg(pool_a_, "three.c", 3, 1, 8);
    reg(pool_a_, "four.c", 3, 1, 8);
    EXPECT_EQ(listed(),
              (Lines{"(refnum, fname, lineno, bytes, pool) = (2, unknown, 3, 16, POOL A)"}));

    // Without a map every file is unknown.
    imon_fmap_destroy();
    EXPECT_EQ(imon_fmap_get(), nullptr);
    imon_rec *r = reg(pool_b_, "one.c", 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->fno, IMON_FNO_UNKNOWN);
    // This destroy finds no map, and TearDown calls destroy once more.
    imon_fmap_destroy();
}

TEST_F(Imon, ThreadsCountExactly)
{
    const int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Two sites shared by all threads, so records are taken,
                // counted and retired concurrently.
                uint16_t line = static_cast<uint16_t>(1 + (i + t) % 2);
                void *rec = imon_reg_it(reg_, pool_a_, "t.c", line, nullptr, 8, 16, -1);
                if (rec != nullptr)
                    imon_unreg_it(reg_, rec, 8, 16, static_cast<imon_rec *>(rec)->generation);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(reg_->free_len, 4u);
    EXPECT_EQ(listed(), Lines{});
}

TEST(ImonFlags, ReportFlagKeepsTheLowByte)
{
    // Only the low byte is kept: 0x1234 is stored as 0x34.
    imon_report_flag_set(0x1234);
    EXPECT_EQ(g_imon_report_flag, 0x34);
    imon_report_flag_set(0);
    EXPECT_EQ(g_imon_report_flag, 0);
    // Without a registry the leak check only answers.
    EXPECT_EQ(imon_leak_check(), 1);
    // This test has no fixture, so no registry exists yet, and a registration with a null registry
    // returns null.
    EXPECT_EQ(imon_regsys_get(nullptr, nullptr), nullptr);
    EXPECT_EQ(imon_reg_it(nullptr, nullptr, "x.c", 1, nullptr, 1, 1, -1), nullptr);
    int32_t sw = 1;
    // Init without a switch pointer creates nothing. With a count of 0 it does create a registry,
    // but one that has no record to give out.
    EXPECT_EQ(imon_regsys_init(nullptr, nullptr, 4), nullptr);
    imon_regsys *r = imon_regsys_init(nullptr, &sw, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(imon_reg_it(r, nullptr, "x.c", 1, nullptr, 1, 1, -1), nullptr); // no records
    // With off set, registration also returns null.
    r->off = 1;
    EXPECT_EQ(imon_reg_it(r, nullptr, "x.c", 1, nullptr, 1, 1, -1), nullptr);
    imon_regsys_destroy();
    imon_regsys_destroy();
}

// ---- The registry's lock ----------------------------------------------------------

void remake_mutex(imon_regsys *r, int type, bool robust)
{
    // Replaces the registry's mutex in place with one of the given type, robust if asked, so the
    // tests can bring about lock errors on demand.
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, type);
    if (robust)
        pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_destroy(&r->mutex.mutex);
    pthread_mutex_init(&r->mutex.mutex, &a);
    pthread_mutexattr_destroy(&a);
}

// The fixture collects log lines through logged(); TearDown destroys whatever registry the test
// made.
class ImonLock : public synctest::LogFixture
{
  protected:
    void TearDown() override
    {
        imon_regsys_destroy();
        LogFixture::TearDown();
    }
    int32_t sw_ = 1;
};

TEST_F(ImonLock, DeadOwnerIsTakenOver)
{
    imon_regsys *r = imon_regsys_init(nullptr, &sw_, 4);
    ASSERT_NE(r, nullptr);
    remake_mutex(r, PTHREAD_MUTEX_NORMAL, true);
    // The thread ends while still holding the robust mutex, so the next enter sees EOWNERDEAD.
    std::thread([r] { imon_regsys_enter(r); }).join(); // ends holding the lock
    int pool = 0;
    // The int's address serves only as a pool key and is never used as a pool. The registration
    // takes the lock over, succeeds, and logs one INFO line.
    void *rec = imon_reg_it(r, reinterpret_cast<mem2_pool *>(&pool), "x.c", 1, nullptr, 1, 1, -1);
    EXPECT_NE(rec, nullptr);
    EXPECT_EQ(logged(), (Lines{"INFO|os_mutex2_enter return EOWNERDEAD"}));
}

TEST_F(ImonLock, LockFailuresHalt)
{
    WV_SKIP_LOCK_MISUSE_UNDER_TSAN();
    struct Case {
        const char *name;
        void (*run)(imon_regsys *);
        const char *reason;
    };
    const Case cases[] = {
        {"entered twice",
         [](imon_regsys *r) {
             // An error-checking mutex, so a second enter from the same thread reports an error
             // rather than blocking.
             remake_mutex(r, PTHREAD_MUTEX_ERRORCHECK, false);
             imon_regsys_enter(r);
             int pool = 0;
             imon_reg_it(r, reinterpret_cast<mem2_pool *>(&pool), "x.c", 1, nullptr, 1, 1, -1);
         },
         "os_mutex_enter failure, code = 35"},
        {"left without holding",
         [](imon_regsys *r) {
             remake_mutex(r, PTHREAD_MUTEX_ERRORCHECK, false);
             // Leaving a mutex that is not held reports an error on an error-checking mutex.
             imon_regsys_leave(r);
         },
         "os_mutex_exit failure, code = 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is removed before each case so that logged() shows only that case's lines.
        remove(current_log().c_str());
        // Each case runs in a child process. A halt ends it by SIGFPE after the three FATAL lines;
        // reaching _exit(0) means no halt happened, and the expectation fails.
        EXPECT_EXIT(
            {
                imon_regsys *r = imon_regsys_init(nullptr, &sw_, 4);
                c.run(r);
                _exit(0);
            },
            ::testing::KilledBySignal(SIGFPE), "");
        EXPECT_EQ(logged(),
                  (Lines{"FATAL|[for wem]SYSTEM SHUTDOWN ABORT.", std::string("FATAL|") + c.reason,
                         "FATAL|code = -1, wv_sys_halt now!!!"}));
    }
}

} // namespace
