// The call interface's allocation tracker: switched off as the call interface
// starts it, and switched on with its table, its leak file and its retreat
// when memory runs out.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pub/di/di_mem_internal.h"
#include "wv_test.h"

namespace
{

using wv::di::add_to_mgmt;
using wv::di::bucket_of;
using wv::di::remove_from_mgmt;

// An address that is only recorded, never dereferenced.
void *fake(uint64_t v)
{
    // The value passes through uintptr_t so addresses above four bytes, such as 0x500000000, keep
    // their high bits.
    return reinterpret_cast<void *>(static_cast<uintptr_t>(v));
}

// Only complete lines are returned: a last piece with no trailing '\n' is dropped, and empty text
// gives an empty vector.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0, nl;
    while ((nl = text.find('\n', start)) != std::string::npos) {
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Builds the line the leak file is expected to hold. Here %p prints its own "0x", so each line
// starts with "0x0x", as the literal "0x0x1000 : 5 : (fixed.c : 50)" expectation below shows.
std::string leak_line(const void *p, long long size, const char *file, int line)
{
    char buf[512];
    snprintf(buf, sizeof(buf), "0x%p : %lld : (%s : %d)", p, size, file, line);
    return buf;
}

// True only when every bucket has no array and zero capacity. Both deinit and the out-of-memory
// retreat must leave the tables in this state.
bool tables_empty(const wpi_mem_mgmt_t &m)
{
    return std::all_of(std::begin(m.buckets), std::end(m.buckets), [](const di_mem_bucket_t &b) {
        return b.recs == nullptr && b.capacity == 0;
    });
}

// Each test gets a fresh value-initialised struct, so its flag is 0 and no bucket has an array.
// TearDown runs deinit so tables built in a test are freed even when an assertion ends it early.
class Tracker : public ::testing::Test
{
  protected:
    void SetUp() override { mgmt_ = std::make_unique<wpi_mem_mgmt_t>(); }
    void TearDown() override { di_mem_deinit(mgmt_.get()); }

    // leak_ is read when this is called, so a test that reassigns leak_ before start() reports to
    // the new path.
    void start() { di_mem_init(1, mgmt_.get(), leak_.c_str()); }

    wvtest::TempDir dir_;
    // dir_ is declared before leak_, so it is already built when this initializer calls dir_.file.
    std::string leak_ = dir_.file("wpi_leak.log");
    std::unique_ptr<wpi_mem_mgmt_t> mgmt_;
};

// Exercises the process-wide tracker with flag 0. Allocations and mutexes still work, but nothing
// is recorded and deinit writes no report.
TEST(TrackerOff, AsTheCallInterfaceStartsIt)
{
    EXPECT_EQ(wpi_mem_mgmt.flag, 0);
    wvtest::TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // The leak name is relative, so working in the temp dir makes any stray report land there,
    // where lstat can look for it. The old directory is restored at the end.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);

    di_mem_init(0, &wpi_mem_mgmt, "wpi_leak.log");
    EXPECT_EQ(wpi_mem_mgmt.flag, 0);
    EXPECT_TRUE(tables_empty(wpi_mem_mgmt));
    // A negative size is refused even while tracking is off.
    EXPECT_EQ(di_malloc(&wpi_mem_mgmt, -1, "x.c", 1), nullptr);
    void *p = di_malloc(&wpi_mem_mgmt, 32, "x.c", 2);
    ASSERT_NE(p, nullptr);
    memset(p, 1, 32);
    os_mutex2 m;
    di_create_mutex(&wpi_mem_mgmt, &m, "x.c", 3);
    os_shared_mutex sm{};
    char err[OS_SHARED_MUTEX_ERR_SIZE];
    EXPECT_EQ(di_create_shared_mutex(&wpi_mem_mgmt, &sm, err, "x.c", 4), 1);
    EXPECT_TRUE(tables_empty(wpi_mem_mgmt));
    di_free_shared_mutex(&wpi_mem_mgmt, &sm);
    di_free_mutex(&wpi_mem_mgmt, &m);
    di_free(&wpi_mem_mgmt, nullptr);
    di_free(&wpi_mem_mgmt, p);
    di_mem_deinit(&wpi_mem_mgmt);

    struct stat st;
    EXPECT_NE(lstat("wpi_leak.log", &st), 0);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Tracker, StartBuildsEveryBucket)
{
    // After start, every bucket holds 256 empty records; the test checks the first and last of
    // each.
    start();
    EXPECT_EQ(mgmt_->flag, 1);
    EXPECT_STREQ(mgmt_->leak_file, leak_.c_str());
    for (const di_mem_bucket_t &b : mgmt_->buckets) {
        ASSERT_EQ(b.capacity, 256u);
        ASSERT_NE(b.recs, nullptr);
        EXPECT_EQ(b.recs[0].ptr, nullptr);
        EXPECT_EQ(b.recs[255].ptr, nullptr);
    }
}

TEST_F(Tracker, LeakFileListsWhatWasNotReleased)
{
    start();
    void *kept = di_malloc(mgmt_.get(), 24, "conn.c", 10);
    void *freed = di_malloc(mgmt_.get(), 7, "stmt.c", 20);
    // A refused negative-size allocation leaves no record.
    EXPECT_EQ(di_malloc(mgmt_.get(), -5, "neg.c", 1), nullptr);
    di_free(mgmt_.get(), freed);
    os_mutex2 kept_mutex, freed_mutex;
    di_create_mutex(mgmt_.get(), &kept_mutex, "env.c", 30);
    di_create_mutex(mgmt_.get(), &freed_mutex, "env.c", 31);
    di_free_mutex(mgmt_.get(), &freed_mutex);
    os_shared_mutex sm{};
    char err[OS_SHARED_MUTEX_ERR_SIZE];
    ASSERT_EQ(di_create_shared_mutex(mgmt_.get(), &sm, err, "xchg.c", 40), 1);
    // Records an address with no memory behind it, so it can only ever show up as a leak.
    add_to_mgmt(mgmt_.get(), fake(0x1000), 5, "fixed.c", 50);

    di_mem_deinit(mgmt_.get());
    EXPECT_EQ(mgmt_->flag, 0);
    EXPECT_TRUE(tables_empty(*mgmt_));

    std::vector<std::string> got = lines_of(wvtest::read_file(leak_));
    // Mutex records carry size -1. The expected lines are those never released: one allocation,
    // one mutex, the shared mutex and the fake record. The freed allocation, the freed mutex and
    // the refused allocation must be absent.
    std::set<std::string> want = {
        leak_line(kept, 24, "conn.c", 10), leak_line(&kept_mutex, -1, "env.c", 30),
        leak_line(&sm, -1, "xchg.c", 40), "0x0x1000 : 5 : (fixed.c : 50)"};
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
    // Comparing the counts as well catches duplicate lines that the set comparison would hide.
    EXPECT_EQ(got.size(), want.size());
    // Written bucket by bucket.
    std::vector<uint32_t> buckets;
    // Bucket numbers are compared rather than addresses, so records within one bucket may come in
    // any order.
    for (const void *p :
         {kept, static_cast<void *>(&kept_mutex), static_cast<void *>(&sm), fake(0x1000)})
        buckets.push_back(bucket_of(p));
    std::sort(buckets.begin(), buckets.end());
    std::vector<uint32_t> order;
    for (const std::string &l : got) {
        void *p = nullptr;
        // The literal "0x" matches the first prefix, and %p parses the rest.
        ASSERT_EQ(sscanf(l.c_str(), "0x%p", &p), 1) << l;
        order.push_back(bucket_of(p));
    }
    EXPECT_EQ(order, buckets);

    struct stat st;
    ASSERT_EQ(stat(leak_.c_str(), &st), 0);
    // umask can only be read by setting it, so it is restored at once. The report must be created
    // as 0640 filtered through the process umask.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0640 & ~mask);

    // Deinit only reports these, so the test releases them itself with the plain calls.
    free(kept);
    os_mutex2_free(&kept_mutex);
    os_shared_mutex_free(&sm);
}

TEST_F(Tracker, LeakFileReplacesAnOldOneButNotThroughALink)
{
    // The old file is longer than the report, so the exact-content check below proves the file is
    // truncated, not overwritten in place.
    wvtest::write_file(leak_, "old contents that are longer than the report\n");
    start();
    add_to_mgmt(mgmt_.get(), fake(0x2000), 1, "a.c", 1);
    di_mem_deinit(mgmt_.get());
    EXPECT_EQ(wvtest::read_file(leak_), "0x0x2000 : 1 : (a.c : 1)\n");

    const std::string target = dir_.file("target");
    wvtest::write_file(target, "keep\n");
    remove(leak_.c_str());
    // With the leak path a symlink, the report must not be written through it. The target keeps
    // its content, and the tables are still freed.
    ASSERT_EQ(symlink(target.c_str(), leak_.c_str()), 0);
    start();
    add_to_mgmt(mgmt_.get(), fake(0x2000), 1, "a.c", 1);
    di_mem_deinit(mgmt_.get());
    EXPECT_EQ(wvtest::read_file(target), "keep\n");
    EXPECT_TRUE(tables_empty(*mgmt_));
}

TEST_F(Tracker, UnopenableLeakFileStillFreesTheTables)
{
    // The parent directory does not exist, so the report cannot be opened; deinit must still free
    // the tables and clear the flag.
    leak_ = dir_.file("missing/wpi_leak.log");
    start();
    add_to_mgmt(mgmt_.get(), fake(0x3000), 1, "a.c", 1);
    di_mem_deinit(mgmt_.get());
    EXPECT_TRUE(tables_empty(*mgmt_));
    EXPECT_EQ(mgmt_->flag, 0);
}

TEST_F(Tracker, LeakFileNameThatDoesNotFitSwitchesTrackingOff)
{
    // Names of up to 259 characters are accepted; 260 characters, or a null name, leave tracking
    // off.
    const std::string longest(259, 'x'), too_long(260, 'x');
    di_mem_init(1, mgmt_.get(), too_long.c_str());
    EXPECT_EQ(mgmt_->flag, 0);
    di_mem_init(1, mgmt_.get(), nullptr);
    EXPECT_EQ(mgmt_->flag, 0);
    di_mem_init(1, mgmt_.get(), longest.c_str());
    EXPECT_EQ(mgmt_->flag, 1);
    EXPECT_EQ(std::string(mgmt_->leak_file), longest);
    di_mem_init(0, mgmt_.get(), nullptr); // leaves the tables for deinit
    // The flag is set back so the fixture's deinit frees the tables that the accepted call built,
    // and the long name is cleared before that deinit.
    mgmt_->flag = 1;
    mgmt_->leak_file[0] = '\0';
}

TEST_F(Tracker, SourceFileNameIsCut)
{
    start();
    const std::string name(300, 'f');
    // Both addresses have four zero low bytes, so they go to bucket 0 as records 0 and 1. The long
    // source name is cut to 259 characters, and a null one is stored as "".
    void *p = fake(UINT64_C(0x500000000));
    add_to_mgmt(mgmt_.get(), p, 3, name.c_str(), 7);
    add_to_mgmt(mgmt_.get(), fake(UINT64_C(0x600000000)), 3, nullptr, 8);
    const di_mem_rec_t &r = mgmt_->buckets[0].recs[0];
    EXPECT_EQ(r.ptr, p);
    EXPECT_EQ(std::string(r.src_file), name.substr(0, 259));
    EXPECT_STREQ(mgmt_->buckets[0].recs[1].src_file, "");
}

// The bucket is the XOR of the four low address bytes, so it lies in 0..255. For example,
// 0x01020304 gives 1^2^3^4 = 4. 0xFFFFFFFF gives 0 because equal bytes cancel, and bytes above the
// fourth are ignored.
TEST(TrackerBucket, XorOfTheFourLowBytes)
{
    struct Case {
        uint64_t addr;
        uint32_t bucket;
    };
    const Case cases[] = {
        {0, 0},
        {0x01020304, 0x01 ^ 0x02 ^ 0x03 ^ 0x04},
        {0xFFFFFFFF, 0},
        {UINT64_C(0x1234567890ABCDEF), 0x90 ^ 0xAB ^ 0xCD ^ 0xEF},
        {UINT64_C(0x700000000), 0},
        {0x80, 0x80},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bucket_of(fake(c.addr)), c.bucket) << std::hex << c.addr;
}

TEST_F(Tracker, FullBucketGrowsByTwoHundredFiftySix)
{
    start();
    // k << 32 keeps the low four bytes at zero, so all 300 records go to bucket 0. The 257th
    // overflows the first 256 records and doubles the array to 512, keeping insertion order, while
    // bucket 1 is untouched.
    for (uint64_t k = 1; k <= 300; k++)
        add_to_mgmt(mgmt_.get(), fake(k << 32), static_cast<int64_t>(k), "many.c",
                    static_cast<int32_t>(k));
    const di_mem_bucket_t &b = mgmt_->buckets[0];
    ASSERT_EQ(b.capacity, 512u);
    for (uint32_t i = 0; i < 300; i++) {
        EXPECT_EQ(b.recs[i].ptr, fake(uint64_t{i + 1} << 32));
        EXPECT_EQ(b.recs[i].line, static_cast<int32_t>(i + 1));
    }
    EXPECT_EQ(b.recs[300].ptr, nullptr);
    EXPECT_EQ(mgmt_->buckets[1].capacity, 256u);

    // A removed record is emptied and is the first to be reused.
    remove_from_mgmt(mgmt_.get(), fake(uint64_t{10} << 32));
    EXPECT_EQ(b.recs[9].ptr, nullptr);
    EXPECT_EQ(b.recs[9].size, 0);
    EXPECT_EQ(b.recs[9].line, -1);
    EXPECT_STREQ(b.recs[9].src_file, "");
    // Removing an address that was never recorded changes nothing.
    remove_from_mgmt(mgmt_.get(), fake(uint64_t{999} << 32)); // never recorded
    // The new record takes emptied slot 9 rather than slot 300, and the capacity stays 512.
    add_to_mgmt(mgmt_.get(), fake(uint64_t{1000} << 32), 1, "again.c", 1);
    EXPECT_EQ(b.recs[9].ptr, fake(uint64_t{1000} << 32));
    EXPECT_EQ(b.capacity, 512u);
}

TEST_F(Tracker, ThreadsAllocatingTogetherKeepTheTableWhole)
{
    start();
    constexpr int kThreads = 8, kRounds = 3000;
    std::vector<std::thread> ts;
    // Each of 8 threads frees every third allocation at once and the rest at the end. Everything
    // is released, so a record left behind by a lost update would show up as a report line.
    for (int t = 0; t < kThreads; t++)
        ts.emplace_back([&] {
            std::vector<void *> ps;
            for (int i = 0; i < kRounds; i++) {
                ps.push_back(di_malloc(mgmt_.get(), 16 + i % 64, "thread.c", i));
                if (i % 3 == 2) {
                    di_free(mgmt_.get(), ps.back());
                    ps.pop_back();
                }
            }
            for (void *p : ps)
                di_free(mgmt_.get(), p);
        });
    for (std::thread &t : ts)
        t.join();
    di_mem_deinit(mgmt_.get());
    EXPECT_EQ(wvtest::read_file(leak_), "");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCanLimitMemory = false; // the sanitizer reserves the address space
#else
constexpr bool kCanLimitMemory = true;
#endif

// When a bucket cannot grow, tracking ends: every table is freed, the flag
// drops to 0, and allocations go on untracked. Run in a child whose address
// space is capped just above what it uses.
TEST_F(Tracker, OutOfMemorySwitchesTrackingOff)
{
    if (!kCanLimitMemory)
        GTEST_SKIP() << "address-space limits do not work under a sanitizer";
    start();
    // Forking confines the address-space cap and the hand-built bucket to the child. _exit skips
    // the child's gtest and fixture teardown, and each exit code marks the step that failed.
    pid_t pid = fork();
    if (pid == 0) {
        // A full bucket 0 so large that no free memory left in the heap can
        // hold its grown array.
        constexpr uint32_t kFull = 262144;
        // Every one of the 262144 records is non-null, so bucket 0 counts as full and the next add
        // must allocate a larger array. That array cannot fit under the cap set below.
        auto *recs = static_cast<di_mem_rec_t *>(malloc(sizeof(di_mem_rec_t) * kFull));
        if (recs == nullptr)
            _exit(2);
        for (uint32_t i = 0; i < kFull; i++)
            recs[i].ptr = fake(uint64_t{i + 1} << 32);
        // The 256-record array from start() is freed before it is replaced.
        free(mgmt_->buckets[0].recs);
        mgmt_->buckets[0].recs = recs;
        mgmt_->buckets[0].capacity = kFull;
        uint64_t k = kFull + 1;
        long pages = 0;
        // The first field of statm is the process size in pages. The cap allows only 512 KiB
        // beyond it, far less than the grown array needs.
        FILE *f = fopen("/proc/self/statm", "r");
        if (f == nullptr || fscanf(f, "%ld", &pages) != 1)
            _exit(3);
        fclose(f);
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(pages) * 4096 + 512 * 1024;
        if (setrlimit(RLIMIT_AS, &lim) != 0)
            _exit(4);
        // Address (kFull+1) << 32 also maps to bucket 0, forcing the failing growth. Tracking must
        // end with the flag at 0 and every table freed.
        add_to_mgmt(mgmt_.get(), fake(k << 32), 1, "grow.c", 1);
        if (mgmt_->flag != 0 || !tables_empty(*mgmt_))
            _exit(5);
        // After the retreat, allocation still works, and it is not recorded.
        void *p = di_malloc(mgmt_.get(), 16, "after.c", 1);
        if (p == nullptr || mgmt_->flag != 0 || !tables_empty(*mgmt_))
            _exit(6);
        di_free(mgmt_.get(), p);
        _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(TrackerCounters, AtomicAcrossThreads)
{
    // Every iteration adds a net 1, so 8 threads of 20000 rounds end at 160000 unless an update is
    // lost. Both calls return the value after the change and wrap modulo 2^32: decrementing 0
    // gives 0xFFFFFFFF, and incrementing that gives 0.
    uint32_t c = 0;
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; t++)
        ts.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                di_interlock_inc(&c);
                di_interlock_inc(&c);
                di_interlock_dec(&c);
            }
        });
    for (std::thread &t : ts)
        t.join();
    EXPECT_EQ(c, 8u * 20000u);
    EXPECT_EQ(di_interlock_dec(&c), 8u * 20000u - 1);
    uint32_t zero = 0;
    EXPECT_EQ(di_interlock_dec(&zero), 0xFFFFFFFFu);
    EXPECT_EQ(di_interlock_inc(&zero), 0u);
}

} // namespace
