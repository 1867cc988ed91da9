// Shared-memory segments: layouts, attaching from another process, damaged
// headers, the group version and the three locking schemes.
#include <errno.h>
#include <sys/stat.h>

#include "../../pub/elog/elog_fixture.h"
#include "base/codec.h"
#include "ipc_test_util.h"
#include "os/ipc/ipc_internal.h"
#include "wv/wvshm.h"

using namespace ipctest;

namespace
{

// The expected-entry count whose bucket prime is p.
uint32_t hash_size_for(uint32_t p)
{
    // Scans n from 1 upward for the first expected-entry count whose bucket prime is p. It returns
    // 0 when none below 100000 gives p, and the fixture checks for that case before use.
    for (uint32_t n = 1; n < 100000; ++n)
        if (wv_hash_find_prime(n) == p)
            return n;
    return 0;
}

// SetUp initialises both segment layers. TearDown undoes them without removal and resets both
// locking schemes to 0, so a scheme set by one test does not carry into the next.
class Shm : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(wvshm2_sys_init(), 0);
        ASSERT_EQ(wvshm3_sys_init(), 0);
    }
    void TearDown() override
    {
        wvshm2_sys_deinit(0);
        wvshm3_sys_deinit(0);
        wvshm2_ipc_control_fun_set(0);
        wvshm3_ipc_control_fun_set(0, nullptr, nullptr);
    }

    // Returns a fresh key that is recorded so its segment is removed after the test.
    uint32_t key() { return objs.shm_key(unique_key()); }

    IpcObjects objs;
    uint32_t hash991 = hash_size_for(991);
};

// The offsets for a hash area of 1,009 buckets, as the layout computes them.
TEST(ShmLayout, OffsetsForPrime1009)
{
    // The size is the mode-2 entry offset plus 640,000 bytes, plus three 64-byte entries, plus 10
    // spare bytes.
    const uint64_t size = 124504 + 640000 + 64 * 3 + 10;
    wv::ipc::ShmLayout l2 = wv::ipc::shm_layout(false, 1009, size, false);
    EXPECT_TRUE(l2.ok);
    // For wvshm2 the entries start at 4096 + 80 + 16 x 1009 = 20,320.
    EXPECT_EQ(l2.arr_offset, 20320u);
    // The entry count rounds down, so the spare bytes after the last whole 64-byte entry go
    // unused.
    EXPECT_EQ(l2.arr_count, (size - 20320) / 64);
    wv::ipc::ShmLayout l3 = wv::ipc::shm_layout(true, 1009, size, true);
    // The events begin 8 bytes below the wvshm2 entry offset: 20,312 against 20,320. For 991
    // buckets it is 20,024 against 20,032.
    EXPECT_EQ(l3.event_offset, 20312u);
    // The event area takes 119,648 - 20,312 = 99,336 bytes. The 991-bucket layout gives the same
    // span, 119,360 - 20,024.
    EXPECT_EQ(l3.mutex_offset, 119648u);
    EXPECT_EQ(l3.arr_offset, 124504u);
    // 124,504 to 119,648 is the 4,856-byte mutex area. The count is (640,000 + 192 + 10) / 64 =
    // 10,003, rounded down.
    EXPECT_EQ(l3.arr_count, 10003u);
    wv::ipc::ShmLayout l3n = wv::ipc::shm_layout(true, 1009, size, false);
    EXPECT_EQ(l3n.event_offset, 20312u);
    // Without mutexes the offset is 0, and the entries start where the mutex area would have
    // begun.
    EXPECT_EQ(l3n.mutex_offset, 0u);
    EXPECT_EQ(l3n.arr_offset, 119648u);
    // Offsets that do not fit the header's 32-bit fields or the segment.
    EXPECT_FALSE(wv::ipc::shm_layout(false, 0x20000000u, UINT64_MAX, false).ok);
    // A size one byte below the entry offset leaves no room at all for entries.
    EXPECT_FALSE(wv::ipc::shm_layout(true, 1009, 124503, true).ok);
}

// A real segment laid out for 991 buckets (the prime the table picks for
// 872 expected entries): entries at 4096 + 80 + 16 x 991 = 20,032 in wvshm2;
// events at 20,024, mutexes at 119,360 and entries at 124,216 in wvshm3.
TEST_F(Shm, LayoutOfARealSegment)
{
    // 0 means hash_size_for found no count for 991, and every layout below would be wrong.
    ASSERT_NE(hash991, 0u);
    const uint64_t size = 124216 + 640000 + 64 * 3 + 10; // room for every layout
    int32_t err = 0;

    wvshm2_t d2{};
    ASSERT_EQ(wvshm2_create(&d2, key(), size, hash991, 0, &err), 0);
    // The creator attaches with 1; openers in later tests pass 0.
    ASSERT_EQ(wvshm2_attach(&d2, nullptr, 1), 0);
    EXPECT_EQ(d2.arr_offset, 20032u);
    EXPECT_EQ(d2.arr_size, (size - 20032) / 64);
    EXPECT_EQ(d2.hash_area, d2.addr + 4096);
    EXPECT_EQ(d2.arr, d2.addr + 20032);
    // The bucket array starts 72 bytes into the hash area, after the table header.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(d2.hash.arr), d2.addr + 4096 + 72);
    const uint8_t *h = d2.addr;
    EXPECT_EQ(wvshm2_get_hdr_size(h), size);
    EXPECT_EQ(wvshm2_get_hdr_id(h), static_cast<uint64_t>(d2.id));
    EXPECT_EQ(wvshm2_get_hdr_hash_tab_offset(h), 4096u);
    EXPECT_EQ(wvshm2_get_hdr_hash_tab_size(h), hash991);
    EXPECT_EQ(wvshm2_get_hdr_extent_arr_offset(h), 20032u);
    EXPECT_EQ(wvshm2_get_hdr_extent_arr_size(h), d2.arr_size);
    EXPECT_EQ(wvshm2_get_hdr_key(h), d2.key);
    // The header records the address at which the creator attached. An attacher reads the
    // creator's value, as the cross-process test checks.
    EXPECT_EQ(wvshm2_get_hdr_base(h), reinterpret_cast<uint64_t>(d2.addr));
    EXPECT_EQ(wvshm2_get_hdr_group_version(h), 1u);
    // The base is stored unaligned at 36, little-endian.
    EXPECT_EQ(wv::load_le64(h + 36), reinterpret_cast<uint64_t>(d2.addr));
    EXPECT_EQ(wvshm2_remove(&d2), 0);
    EXPECT_EQ(wvshm2_detach(&d2), 0);

    // Mode 2 lays out the mutex area and mode 0 leaves it out, so only the mutex and entry offsets
    // differ between the passes.
    for (int mode : {2, 0}) {
        SCOPED_TRACE(mode);
        wvshm3_t d3{};
        ASSERT_EQ(wvshm3_create(&d3, key(), size, hash991, 0, &err), 0);
        ASSERT_EQ(wvshm3_attach(&d3, nullptr, 1, mode), 0);
        EXPECT_EQ(d3.event_offset, 20024u);
        EXPECT_EQ(d3.event_area, d3.addr + 20024);
        // The first event sits 1,024 bytes into the event area.
        EXPECT_EQ(d3.event_first, d3.addr + 20024 + 1024);
        EXPECT_EQ(wvshm3_get_hdr_event_arr_offset(d3.addr), 20024u);
        if (mode == 2) {
            EXPECT_EQ(d3.mutex_offset, 119360u);
            EXPECT_EQ(reinterpret_cast<uint8_t *>(d3.mutex_arr), d3.addr + 119360);
            EXPECT_EQ(d3.arr_offset, 124216u);
        } else {
            EXPECT_EQ(d3.mutex_offset, 0u);
            EXPECT_EQ(d3.mutex_arr, nullptr);
            EXPECT_EQ(d3.arr_offset, 119360u);
        }
        EXPECT_EQ(wvshm3_get_hdr_mutex_arr_offset(d3.addr), d3.mutex_offset);
        EXPECT_EQ(wvshm3_get_hdr_au_arr_offset(d3.addr), d3.arr_offset);
        EXPECT_EQ(wvshm3_get_hdr_au_arr_size(d3.addr), (size - d3.arr_offset) / 64);
        EXPECT_EQ(wvshm3_remove(&d3), 0);
        EXPECT_EQ(wvshm3_detach(&d3), 0);
    }
}

// A new segment must leave 640,000 bytes for its entries.
TEST_F(Shm, TooSmallForTheLayoutRefused)
{
    // Each case sits at the smallest size its layout accepts, so the loop below tries one byte
    // short and then exactly enough.
    int32_t err = 0;
    struct Case {
        const char *name;
        uint64_t need; // entry offset + 640,000
        int mode;
    } cases[] = {{"wvshm2", 20032 + 640000, -1},
                 {"wvshm3", 119360 + 640000, 0},
                 {"wvshm3 mode 2", 124216 + 640000, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (uint64_t size : {c.need - 1, c.need}) {
            // The create succeeds at either size. Only attach compares the size with the layout,
            // returning WVSHM_EC_NO_MEMORY when short.
            int32_t want = size < c.need ? WVSHM_EC_NO_MEMORY : 0;
            if (c.mode < 0) {
                wvshm2_t d{};
                ASSERT_EQ(wvshm2_create(&d, key(), size, hash991, 0, &err), 0);
                // A non-null address is planted so that the check below proves a failed attach
                // sets addr to null.
                d.addr = reinterpret_cast<uint8_t *>(&d); // stale, from an earlier use
                EXPECT_EQ(wvshm2_attach(&d, nullptr, 1), want);
                if (want != 0) {
                    EXPECT_EQ(d.addr, nullptr);
                }
                // Only a successful attach is detached. The segment is removed in both cases.
                if (want == 0) {
                    EXPECT_EQ(wvshm2_detach(&d), 0);
                }
                EXPECT_EQ(wvshm2_remove(&d), 0);
            } else {
                wvshm3_t d{};
                ASSERT_EQ(wvshm3_create(&d, key(), size, hash991, 0, &err), 0);
                d.addr = reinterpret_cast<uint8_t *>(&d);
                EXPECT_EQ(wvshm3_attach(&d, nullptr, 1, c.mode), want);
                if (want != 0) {
                    EXPECT_EQ(d.addr, nullptr);
                }
                if (want == 0) {
                    EXPECT_EQ(wvshm3_detach(&d), 0);
                }
                EXPECT_EQ(wvshm3_remove(&d), 0);
            }
        }
    }
}

TEST_F(Shm, CreateFailuresAndMode)
{
    int32_t err = 0;
    wvshm2_t d2{};
    // A segment of that key exists smaller than asked: the kernel refuses.
    uint32_t k = key();
    mode_t old = umask(0);
    // A segment of 800,000 bytes is made first. Asking for 900,000 under the same key then fails
    // in shmget with EINVAL, which err passes back.
    ASSERT_EQ(wvshm2_create(&d2, k, 800000, 10, 0, &err), 0);
    umask(old);
    shmid_ds ds{};
    ASSERT_EQ(shmctl(static_cast<int>(d2.id), IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0660u);
    wvshm2_t big{};
    EXPECT_EQ(wvshm2_create(&big, k, 900000, 10, 0, &err), WVSHM_EC_CREATE);
    EXPECT_EQ(err, EINVAL);
    EXPECT_EQ(wvshm2_open(&big, k, 900000, &err), WVSHM_EC_OPEN);
    wvshm3_t d3{};
    EXPECT_EQ(wvshm3_create(&d3, k, 900000, 10, 0, &err), WVSHM_EC_CREATE);
    EXPECT_EQ(wvshm2_remove(&d2), 0);
    // Attaching a removed segment fails.
    EXPECT_EQ(wvshm2_attach(&d2, nullptr, 0), WVSHM_EC_OPEN);
}

// The creator lays the segment out; a second process opens and attaches it
// and reads the same header, hash table header and group version.
TEST_F(Shm, AttacherReadsTheCreatorsHeader)
{
    // The entries get 640,000 + 320 bytes, which is 10,005 entries, the count the child expects.
    const uint64_t size = 20032 + 640000 + 64 * 5;
    uint32_t k = key();
    int32_t err = 0;
    wvshm2_t d{};
    ASSERT_EQ(wvshm2_create(&d, k, size, hash991, 0, &err), 0);
    ASSERT_EQ(wvshm2_attach(&d, nullptr, 1), 0);
    // The host fills the table header of the hash area.
    hash_table *t = reinterpret_cast<hash_table *>(d.hash_area);
    t->size = 991;
    t->count = 77;
    // The increment changes both the process's value and the header, as the next two checks show.
    wvshm2_inc_group_version();
    EXPECT_EQ(wvshm2_get_group_version(), 2u);
    EXPECT_EQ(wvshm2_get_hdr_group_version(d.addr), 2u);

    pid_t c = fork_child(objs, [&] {
        // The forked child runs wvshm2_sys_init itself before it opens the segment by key.
        if (wvshm2_sys_init() != 0)
            return 1;
        wvshm2_t a{};
        int32_t e = 0;
        if (wvshm2_open(&a, k, size, &e) != 0 || wvshm2_attach(&a, nullptr, 0) != 0)
            return 2;
        // base equals the parent's address, not the child's own mapping, because the header keeps
        // the creator's value.
        bool same = a.size == size && a.id == d.id && a.key == k && a.hash_size == hash991 &&
                    a.arr_offset == 20032 && a.arr_size == 10005 && a.group_version == 2 &&
                    a.base == reinterpret_cast<uint64_t>(d.addr) && a.hash.size == 991 &&
                    a.hash.count == 77 &&
                    reinterpret_cast<uint8_t *>(a.hash.arr) == a.addr + 4096 + 72;
        if (!same)
            return 3;
        if (wvshm2_get_group_version() != 2)
            return 4;
        // The child's increment to 3 reaches the parent only through the header. d.group_version
        // changes only after wvshm2_get_hdr_info reads it.
        wvshm2_inc_group_version();
        wvshm2_sys_deinit(0);
        return 0;
    });
    EXPECT_EQ(wait_child(objs, c), 0);
    EXPECT_EQ(wvshm2_get_hdr_group_version(d.addr), 3u);
    wvshm2_get_hdr_info(&d);
    EXPECT_EQ(d.group_version, 3u);
    wvshm2_sys_deinit(1);
    // After wvshm2_sys_deinit(1) the key no longer names a segment.
    EXPECT_EQ(shmget(static_cast<key_t>(k), 0, 0), -1);
}

// Every offset and count of the header is checked against the segment.
TEST_F(Shm, DamagedHeaderRefused)
{
    const uint64_t size = 124216 + 640000 + 64 * 2;
    struct Case {
        const char *name;
        bool v3;
        // The callback damages one header field after the creator has attached. A second process's
        // open still succeeds, but its attach must fail.
        std::function<void(uint8_t *)> damage;
        int attach_mode;
    } cases[] = {
        {"size", false, [](uint8_t *h) { wvshm2_set_hdr_size(h, wvshm2_get_hdr_size(h) + 64); }, 0},
        {"size below", false, [](uint8_t *h) { wvshm2_set_hdr_size(h, 4096); }, 0},
        {"hash offset", false, [](uint8_t *h) { wvshm2_set_hdr_hash_tab_offset(h, 4160); }, 0},
        {"hash size", false, [](uint8_t *h) { wvshm2_set_hdr_hash_tab_size(h, 1000000); }, 0},
        {"hash size too big", false,
         [](uint8_t *h) { wvshm2_set_hdr_hash_tab_size(h, 0xFFFFFFFFu); }, 0},
        {"entry offset", false, [](uint8_t *h) { wvshm2_set_hdr_extent_arr_offset(h, 20032 + 64); },
         0},
        {"entry offset beyond", false,
         [](uint8_t *h) { wvshm2_set_hdr_extent_arr_offset(h, 0xFFFFFF00u); }, 0},
        {"entry count", false,
         [](uint8_t *h) {
             wvshm2_set_hdr_extent_arr_size(h, wvshm2_get_hdr_extent_arr_size(h) + 1);
         },
         0},
        {"event offset", true, [](uint8_t *h) { wvshm3_set_event_arr_offset(h, 20024 + 8); }, 0},
        {"mutex offset", true, [](uint8_t *h) { wvshm3_set_mutex_arr_offset(h, 4096); }, 0},
        {"mutexes asked, none there", true, [](uint8_t *h) { wvshm3_set_mutex_arr_offset(h, 0); },
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t err = 0;
        uint32_t k = key();
        if (!c.v3) {
            wvshm2_t d{};
            ASSERT_EQ(wvshm2_create(&d, k, size, hash991, 0, &err), 0);
            ASSERT_EQ(wvshm2_attach(&d, nullptr, 1), 0);
            c.damage(d.addr);
            wvshm2_t a{};
            ASSERT_EQ(wvshm2_open(&a, k, size, &err), 0);
            EXPECT_EQ(wvshm2_attach(&a, nullptr, 0), WVSHM_EC_OPEN);
            // A refused attach leaves the record without an address.
            EXPECT_EQ(a.addr, nullptr);
            EXPECT_EQ(wvshm2_detach(&d), 0);
            EXPECT_EQ(wvshm2_remove(&d), 0);
        } else {
            wvshm3_t d{};
            ASSERT_EQ(wvshm3_create(&d, k, size, hash991, 0, &err), 0);
            ASSERT_EQ(wvshm3_attach(&d, nullptr, 1, 2), 0);
            c.damage(d.addr);
            wvshm3_t a{};
            ASSERT_EQ(wvshm3_open(&a, k, size, &err), 0);
            EXPECT_EQ(wvshm3_attach(&a, nullptr, 0, c.attach_mode), WVSHM_EC_OPEN);
            EXPECT_EQ(a.addr, nullptr);
            EXPECT_EQ(wvshm3_detach(&d), 0);
            EXPECT_EQ(wvshm3_remove(&d), 0);
        }
    }
}

TEST(ShmMutexIndex, ItemsSharingAMutex)
{
    // For every first argument tried, second arguments 8 and 11 give the same index and 12 gives
    // another, and every index stays below 101.
    for (uint32_t a : {0u, 1u, 7u, 65535u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(wvshm3_mutex_index(a, 8), wvshm3_mutex_index(a, 11));
        EXPECT_NE(wvshm3_mutex_index(a, 8), wvshm3_mutex_index(a, 12));
        EXPECT_LT(wvshm3_mutex_index(a, 8), 101u);
    }
    // ((1 << 16) + 2) XOR 0x62946A4F = 0x62956A4D, mod 101.
    EXPECT_EQ(wvshm3_mutex_index(1, 8), 0x62956A4Du % 101);
}

// The decoder copies bits 0, 1 and 2 of flags into three bytes as 0 or 1, and ignores every higher
// bit.
TEST(ShmAuFlag, Bits)
{
    struct Case {
        uint32_t flags;
        uint8_t b0, b1, b2;
    } cases[] = {{0, 0, 0, 0},           {1, 1, 0, 0}, {2, 0, 1, 0}, {4, 0, 0, 1},
                 {0xFFFFFFF8u, 0, 0, 0}, {7, 1, 1, 1}, {5, 1, 0, 1}};
    for (const Case &c : cases) {
        // The outputs start at 9, so each row proves that all three are written.
        uint8_t a = 9, b = 9, d = 9;
        shm3_au_flag_decode(c.flags, &a, &b, &d);
        EXPECT_EQ(a, c.b0) << c.flags;
        EXPECT_EQ(b, c.b1) << c.flags;
        EXPECT_EQ(d, c.b2) << c.flags;
    }
}

// ---- Two processes under each locking scheme ----

constexpr int kRounds = 20000;

// Adds kRounds to a counter in the segment's entries, one non-atomic
// increment per round under the segment lock; lost updates show a lock that
// does not exclude.
template <typename Enter, typename Exit> void count_under(uint8_t *entries, Enter enter, Exit exit)
{
    // The counter is the first 8 bytes of the entries. volatile makes each round read and write
    // the shared memory, so the read-then-write splits the increment in two.
    auto *n = reinterpret_cast<volatile uint64_t *>(entries);
    for (int i = 0; i < kRounds; ++i) {
        enter();
        uint64_t v = *n;
        *n = v + 1;
        exit();
    }
}

TEST_F(Shm, TwoProcessesUnderTheSemaphoreAndMutexSchemes)
{
    const uint64_t size = 20032 + 640000;
    for (int32_t scheme : {0, 1}) {
        SCOPED_TRACE(scheme);
        uint32_t k = key();
        std::string name = unique_name("L");
        // The lock key comes from the name and id 7. objs records both the semaphore key and the
        // POSIX name "WVSHM" plus the signed key, covering whichever object the scheme makes.
        uint32_t lock_key = wvshm2_sema_key_get(name.c_str(), 7);
        objs.sem_key(lock_key);
        objs.posix("WVSHM" + std::to_string(static_cast<int32_t>(lock_key)));
        wvshm2_ipc_control_fun_set(scheme);
        os_sema2 lock{};
        int32_t err = 0;
        // The parent creates the lock. The child opens it by the same name and id.
        ASSERT_EQ(wvshm2_mutex_create(&lock, name.c_str(), 7, &err), 1) << err;
        wvshm2_t d{};
        ASSERT_EQ(wvshm2_create(&d, k, size, hash991, 0, &err), 0);
        ASSERT_EQ(wvshm2_attach(&d, nullptr, 1), 0);
        Signal go;
        pid_t c = fork_child(objs, [&] {
            wvshm2_t a{};
            os_sema2 l{};
            int32_t e = 0;
            if (wvshm2_open(&a, k, size, &e) != 0 || wvshm2_attach(&a, nullptr, 0) != 0)
                return 1;
            if (wvshm2_mutex_open(&l, name.c_str(), 7, &e) != 1)
                return 2;
            // Both processes start counting only after go, so their rounds overlap.
            go.wait();
            count_under(
                a.arr, [&] { wvshm2_mutex_enter(&l); }, [&] { wvshm2_mutex_exit(&l); });
            return 0;
        });
        go.send();
        count_under(
            d.arr, [&] { wvshm2_mutex_enter(&lock); }, [&] { wvshm2_mutex_exit(&lock); });
        EXPECT_EQ(wait_child(objs, c), 0);
        // Any round lost to a lock that did not exclude leaves the total below 2 x kRounds.
        EXPECT_EQ(*reinterpret_cast<uint64_t *>(d.arr), uint64_t{2} * kRounds);
        EXPECT_EQ(wvshm2_mutex_free(&lock), 1);
        EXPECT_EQ(wvshm2_detach(&d), 0);
        EXPECT_EQ(wvshm2_remove(&d), 0);
    }
}

TEST_F(Shm, TwoProcessesUnderEachWvshm3Scheme)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer follows a process-shared mutex within one process
    // only: a lock held by a forked child or left by a killed holder looks
    // like a deadlock or a misuse to it, and the test hangs.
    GTEST_SKIP() << "process-shared mutexes across processes are not followed by ThreadSanitizer";
#endif
    const uint64_t size = 124216 + 640000;
    for (int32_t scheme : {0, 1, 2}) {
        SCOPED_TRACE(scheme);
        uint32_t k = key();
        std::string name = unique_name("L3");
        uint32_t lock_key = wvshm3_sema_key_get(name.c_str(), 9);
        objs.sem_key(lock_key);
        objs.posix("WVSHM" + std::to_string(static_cast<int32_t>(lock_key)));
        int32_t err = 0;
        wvshm3_t d{};
        ASSERT_EQ(wvshm3_create(&d, k, size, hash991, 0, &err), 0);
        // Only scheme 2 needs the in-segment mutex area, so only it attaches in mode 2.
        ASSERT_EQ(wvshm3_attach(&d, nullptr, 1, scheme == 2 ? 2 : 0), 0);
        os_sema2 lock{};
        // The scheme is set before the create, with the lock record and this process's mutex
        // array.
        wvshm3_ipc_control_fun_set(scheme, &lock, d.mutex_arr);
        ASSERT_EQ(wvshm3_mutex_create(name.c_str(), 9, &err), 1) << err;
        Signal go;
        pid_t c = fork_child(objs, [&] {
            wvshm3_t a{};
            os_sema2 l{};
            int32_t e = 0;
            if (wvshm3_open(&a, k, size, &e) != 0 ||
                wvshm3_attach(&a, nullptr, 0, scheme == 2 ? 2 : 0) != 0)
                return 1;
            // The child passes its own mapping's mutex array, since its address can differ from
            // the parent's.
            wvshm3_ipc_control_fun_set(scheme, &l, a.mutex_arr);
            if (wvshm3_mutex_open(name.c_str(), 9, &e) != 1)
                return 2;
            go.wait();
            // The child locks the item, the parent the whole segment: both
            // must exclude each other.
            count_under(
                a.arr, [] { wvshm3_mutex_enter(3, 8); }, [] { wvshm3_mutex_exit(3, 8); });
            return 0;
        });
        go.send();
        count_under(
            d.arr, [] { wvshm3_mutex_enter(UINT32_MAX, 0); },
            [] { wvshm3_mutex_exit(UINT32_MAX, 0); });
        EXPECT_EQ(wait_child(objs, c), 0);
        EXPECT_EQ(*reinterpret_cast<uint64_t *>(d.arr), uint64_t{2} * kRounds);
        EXPECT_EQ(wvshm3_mutex_free(), 1);
        EXPECT_EQ(wvshm3_detach(&d), 0);
        EXPECT_EQ(wvshm3_remove(&d), 0);
    }
}

// A holder of the in-segment mutexes or of the scheme-1 mutex that dies is
// taken over by the next locker.
TEST_F(Shm, KilledHolderTakenOver)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer follows a process-shared mutex within one process
    // only: a lock held by a forked child or left by a killed holder looks
    // like a deadlock or a misuse to it, and the test hangs.
    GTEST_SKIP() << "process-shared mutexes across processes are not followed by ThreadSanitizer";
#endif
    const uint64_t size = 124216 + 640000;
    // Scheme 0 is left out here. Its recovery is covered by the semaphore-lock tests below.
    for (int32_t scheme : {1, 2}) {
        SCOPED_TRACE(scheme);
        uint32_t k = key();
        std::string name = unique_name("K");
        // Only the POSIX object name is recorded for this lock.
        objs.posix("WVSHM" +
                   std::to_string(static_cast<int32_t>(wvshm3_sema_key_get(name.c_str(), 1))));
        int32_t err = 0;
        wvshm3_t d{};
        ASSERT_EQ(wvshm3_create(&d, k, size, hash991, 0, &err), 0);
        ASSERT_EQ(wvshm3_attach(&d, nullptr, 1, 2), 0);
        os_sema2 lock{};
        wvshm3_ipc_control_fun_set(scheme, &lock, d.mutex_arr);
        ASSERT_EQ(wvshm3_mutex_create(name.c_str(), 1, &err), 1);
        Signal held, never;
        pid_t c = fork_child(objs, [&] {
            // The child takes the whole-segment lock and dies holding it.
            wvshm3_mutex_enter(UINT32_MAX, 0);
            held.send();
            never.wait();
            return 0;
        });
        ASSERT_EQ(held.wait(), 1);
        kill_child(objs, c);
        // Both an item lock and the whole-segment lock must be taken after the death. If the dead
        // holder's lock were not recovered, these calls would block and the test would hang.
        wvshm3_mutex_enter(5, 20);
        wvshm3_mutex_exit(5, 20);
        wvshm3_mutex_enter(UINT32_MAX, 0);
        wvshm3_mutex_exit(UINT32_MAX, 0);
        EXPECT_EQ(wvshm3_mutex_free(), 1);
        EXPECT_EQ(wvshm3_detach(&d), 0);
        EXPECT_EQ(wvshm3_remove(&d), 0);
    }
}

// The semaphore-scheme lock outlives its creator free: the creator's end
// takes nothing back (with its undo it would leave the lock held by nobody,
// at 0, and every other process would wait for good). A second creator
// shares the lock, and a holder that dies gives it back.
TEST_F(Shm, SemaphoreLockStaysFreeWhenItsCreatorEnds)
{
    std::string name = unique_name("S");
    uint32_t lock_key = objs.sem_key(wvshm2_sema_key_get(name.c_str(), 4));
    wvshm2_ipc_control_fun_set(0);
    pid_t c = fork_child(objs, [&] {
        os_sema2 made{};
        int32_t e = -1;
        // The child creates the lock and exits without freeing it.
        return wvshm2_mutex_create(&made, name.c_str(), 4, &e) == 1 && e == 0 ? 0 : 1;
    });
    ASSERT_EQ(wait_child(objs, c), 0);
    // The value is still 1 after the creator has gone.
    EXPECT_EQ(sem_value(lock_key), 1);

    os_sema2 second{};
    int32_t code = -1;
    // A second create of the same name succeeds, with code 0, and joins the existing set rather
    // than being refused.
    ASSERT_EQ(wvshm2_mutex_create(&second, name.c_str(), 4, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(second.key, lock_key);
    EXPECT_STREQ(second.name,
                 ("Global\\WVSHM" + std::to_string(static_cast<int32_t>(lock_key))).c_str());
    EXPECT_EQ(sem_value(lock_key), 1);

    Signal held, never;
    c = fork_child(objs, [&] {
        os_sema2 l{};
        int32_t e = 0;
        if (wvshm2_mutex_open(&l, name.c_str(), 4, &e) != 1)
            return 1;
        wvshm2_mutex_enter(&l);
        held.send();
        never.wait();
        return 0;
    });
    ASSERT_EQ(held.wait(), 1);
    // The holder's enter brought the value to 0, and its death restores it to 1.
    EXPECT_EQ(sem_value(lock_key), 0);
    kill_child(objs, c);
    EXPECT_EQ(sem_value(lock_key), 1);
    // The parent can still take and release the lock through its own record.
    wvshm2_mutex_enter(&second);
    wvshm2_mutex_exit(&second);
    EXPECT_EQ(wvshm2_mutex_free(&second), 1);
}

// A set left by a creator that died before making it free has seen no
// operation; the next creator makes it free.
TEST_F(Shm, SemaphoreLockLeftUnmadeIsMadeFree)
{
    std::string name = unique_name("U");
    uint32_t lock_key = objs.sem_key(wvshm2_sema_key_get(name.c_str(), 5));
    // The set is made directly with IPC_EXCL and never operated on, so its value is 0.
    ASSERT_GE(semget(static_cast<key_t>(lock_key), 1, IPC_CREAT | IPC_EXCL | 0660), 0);
    EXPECT_EQ(sem_value(lock_key), 0);
    wvshm2_ipc_control_fun_set(0);
    os_sema2 lock{};
    int32_t code = -1;
    ASSERT_EQ(wvshm2_mutex_create(&lock, name.c_str(), 5, &code), 1);
    // The create makes that untouched set free, at 1.
    EXPECT_EQ(sem_value(lock_key), 1);
    wvshm2_mutex_enter(&lock);
    wvshm2_mutex_exit(&lock);
    EXPECT_EQ(wvshm2_mutex_free(&lock), 1);
}

// ---- Halts ----

class ShmHalt : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        enable();
    }
    IpcObjects objs;
};

// Each case runs in a child under EXPECT_EXIT. A failed lock call must log a FATAL line with the
// reason and end the process with SIGFPE. Reaching _exit(0) means no halt occurred.
TEST_F(ShmHalt, LockFailuresHalt)
{
    struct Case {
        const char *reason;
        std::function<void()> run;
    } cases[] = {
        {"wvshm2_mutex_enter failure, errno=22",
         [] {
             wvshm2_ipc_control_fun_set(0);
             os_sema2 l{};
             // sem_id -1 makes the semaphore operation fail. The reason carries errno 22 (EINVAL).
             l.sem_id = -1;
             wvshm2_mutex_enter(&l);
         }},
        {"wvshm2_mutex_exit failure, errno=22",
         [] {
             wvshm2_ipc_control_fun_set(0);
             os_sema2 l{};
             l.sem_id = -1;
             wvshm2_mutex_exit(&l);
         }},
        {"wvshm3_mutex_enter failure, errno=22",
         [] {
             // Scheme 0 is given a record with sem_id -1, so wvshm3's enter fails the same way.
             static os_sema2 l{};
             l.sem_id = -1;
             wvshm3_ipc_control_fun_set(0, &l, nullptr);
             wvshm3_mutex_enter(0, 0);
         }},
        {"wvshm2_mutex_enter_ex failure, errno=22",
         [] {
             // Under scheme 1 a zeroed record makes both enter and exit fail, each reporting errno
             // 22.
             wvshm2_ipc_control_fun_set(1);
             os_sema2 l{};
             wvshm2_mutex_enter(&l);
         }},
        {"pthread_mutex_unlock failure, errno=22",
         [] {
             wvshm2_ipc_control_fun_set(1);
             os_sema2 l{};
             wvshm2_mutex_exit(&l);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        // The log is removed before each case, so read_log shows only that case's lines.
        remove(current_log().c_str());
        EXPECT_EXIT(
            {
                c.run();
                _exit(0);
            },
            ::testing::KilledBySignal(SIGFPE), "");
        EXPECT_NE(read_log().find(std::string("[FATAL]")), std::string::npos);
        EXPECT_NE(read_log().find(c.reason), std::string::npos) << read_log();
    }
}

} // namespace
