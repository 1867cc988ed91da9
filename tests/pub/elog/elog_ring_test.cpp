// The ring of the 10,000 most recent lines: set-up through the host's mutex,
// what enters it, reuse of the oldest entry, and tear-down.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "elog_fixture.h"

namespace
{

using elogtest::ElogFixture;

// Handle the host callbacks hand out: host_create allocates one and host_free deletes it, so each
// create needs exactly one matching free.
struct HostMutex {
    std::mutex m;
};
// Call counters for each host callback; they are globals, so SetUp zeroes them before every test.
int g_host_created = 0, g_host_entered = 0, g_host_exited = 0, g_host_freed = 0;
// host_free keeps the pointer it deleted so a test can check that the library returned the same
// handle it got from host_create.
void *g_host_freed_handle = nullptr;

void host_create(void **handle)
{
    g_host_created++;
    *handle = new HostMutex;
}
// Counts and then locks; comparing g_host_entered with g_host_exited shows whether the library
// called enter and exit in pairs.
void host_enter(void *h)
{
    g_host_entered++;
    static_cast<HostMutex *>(h)->m.lock();
}
void host_exit(void *h)
{
    g_host_exited++;
    static_cast<HostMutex *>(h)->m.unlock();
}
void host_free(void *h)
{
    g_host_freed++;
    g_host_freed_handle = h;
    delete static_cast<HostMutex *>(h);
}
// Gives every thread the same name, so each ring entry's thread field can be compared with
// "ring_thread".
void thread_name(int64_t, char *name)
{
    strcpy(name, "ring_thread");
}

class ElogRing : public ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        // Without this reset, counts from an earlier test in the same process would add to this
        // test's counts.
        g_host_created = g_host_entered = g_host_exited = g_host_freed = 0;
        g_host_freed_handle = nullptr;
    }
    // The tests install these before elog_mutex_var_init, which is where host_create is called
    // (the created count is 1 right after it).
    void install_mutex()
    {
        global_elog_hook.mutex_create = host_create;
        global_elog_hook.mutex_enter = host_enter;
        global_elog_hook.mutex_exit = host_exit;
        global_elog_hook.mutex_free = host_free;
    }
    // The used entries from the oldest.
    static std::vector<const elog_history_item_t *> used()
    {
        std::vector<const elog_history_item_t *> out;
        // Follows next from used_first, so the vector is empty when used_first is null and
        // otherwise runs oldest to newest.
        for (const elog_history_item_t *e = global_history_data.used_first; e != nullptr;
             e = e->next)
            out.push_back(e);
        return out;
    }
};

TEST_F(ElogRing, SetUpLinksEveryEntryIntoTheFreeList)
{
    install_mutex();
    elog_mutex_var_init();
    const elog_history_t &h = *elog_mutex_var_get();
    ASSERT_EQ(h.ready, 1u);
    EXPECT_EQ(g_host_created, 1);
    EXPECT_NE(h.mutex, nullptr);
    EXPECT_EQ(h.n_free, 10000u);
    EXPECT_EQ(h.n_used, 0u);
    EXPECT_EQ(h.used_first, nullptr);
    uint32_t n = 0;
    const elog_history_item_t *prev = nullptr;
    // Checks the free list in both directions: each step must land on the next array slot, and its
    // prev must point back to the slot before, from items[0] to items[9999].
    for (const elog_history_item_t *e = h.free_first; e != nullptr; e = e->next, n++) {
        ASSERT_EQ(e, h.items + n);
        ASSERT_EQ(e->prev, prev);
        prev = e;
    }
    EXPECT_EQ(n, 10000u);
    EXPECT_EQ(h.free_last, h.items + 9999);
    // A second set-up keeps the ring.
    const elog_history_item_t *items = h.items;
    // Repeating set-up keeps the same array and calls host_create no second time.
    elog_mutex_var_init();
    EXPECT_EQ(h.items, items);
    EXPECT_EQ(g_host_created, 1);
    // One enter and one leave reach the host callbacks exactly once each.
    elog_enter();
    elog_leave();
    EXPECT_EQ(g_host_entered, 1);
    EXPECT_EQ(g_host_exited, 1);
}

TEST_F(ElogRing, WhatEntersTheRing)
{
    enable();
    install_mutex();
    global_elog_hook.thread_name = thread_name;
    elog_dll_set_ulock_inited(1);
    elog_mutex_var_init();
    // The numbered-message table is needed for elog_st_report(47, 0) below, whose kept text is the
    // fourth entry of msgs.
    ASSERT_EQ(elog_sel_arr_create(), 0);
    // Sequence numbers are checked relative to this value; the two lines that are not kept take no
    // number, so the counter rises by 4, not 6.
    uint32_t seq0 = global_seqno;
    const std::string big(3000, 'g');
    elog_report_ex(ELOG_WARNING, "kept %d", 1);
    elog_report_ex4(ELOG_ERROR, "never kept");
    elog_report_ex(ELOG_DEBUG, "filtered");
    testing::internal::CaptureStdout();
    elog_report_print(ELOG_INFO, "%s", big.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), big + "\n");
    elog_report_ex3(ELOG_FATAL, "fn", "with name");
    elog_st_report(47, 0);
    std::vector<const elog_history_item_t *> u = used();
    ASSERT_EQ(u.size(), 4u);
    EXPECT_EQ(global_history_data.n_used, 4u);
    EXPECT_EQ(global_history_data.n_free, 9996u);
    EXPECT_EQ(global_seqno, seq0 + 4);
    int32_t y, m;
    elog_time_now(&y, &m, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The print line's text is checked separately, so it has no entry here.
    const char *msgs[] = {"kept 1", nullptr, "with name",
                          "ini_set_para_value write file fail! out of space!\n"};
    // elog_report_print is kept at INFO and elog_st_report at FATAL.
    const uint32_t levels[] = {ELOG_WARNING, ELOG_INFO, ELOG_FATAL, ELOG_FATAL};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(u[i]->seqno, static_cast<int32_t>(seq0 + i));
        EXPECT_EQ(u[i]->level, levels[i]);
        EXPECT_EQ(u[i]->process_number, 42u);
        EXPECT_STREQ(u[i]->thread, "ring_thread");
        EXPECT_EQ(u[i]->year, y);
        EXPECT_EQ(u[i]->month, m);
        if (msgs[i] != nullptr) {
            EXPECT_STREQ(u[i]->msg, msgs[i]);
        }
    }
    // The ring keeps only 2048 of the 3000 characters, while stdout received all 3000.
    EXPECT_EQ(std::string(u[1]->msg), std::string(2048, 'g'));
    // One host lock pair for each kept line, four in all.
    EXPECT_EQ(g_host_entered, 4);
    EXPECT_EQ(g_host_exited, 4);
}

TEST_F(ElogRing, OldestEntryIsReusedAndNumbersKeepRising)
{
    // No "log" directory and no slot 0: every line is lost, yet kept.
    enable(false);
    install_mutex();
    elog_mutex_var_init();
    uint32_t seq0 = global_seqno;
    for (int i = 0; i < 10005; i++)
        elog_report_ex(ELOG_INFO, "line %d", i);
    EXPECT_EQ(read_log(), "");
    const elog_history_t &h = global_history_data;
    EXPECT_EQ(h.n_used, 10000u);
    EXPECT_EQ(h.n_free, 0u);
    EXPECT_EQ(h.free_first, nullptr);
    std::vector<const elog_history_item_t *> u = used();
    ASSERT_EQ(u.size(), 10000u);
    EXPECT_STREQ(u.front()->msg, "line 5");
    EXPECT_STREQ(u.back()->msg, "line 10004");
    EXPECT_EQ(h.used_last, u.back());
    for (size_t i = 0; i < u.size(); i++)
        ASSERT_EQ(u[i]->seqno, static_cast<int32_t>(seq0 + 5 + i));
    // The first five entries were the ones reused.
    EXPECT_EQ(u.back(), h.items + 4);
}

TEST_F(ElogRing, DestroyFreesTheRingAndTheSelector)
{
    enable();
    install_mutex();
    global_elog_hook.thread_name = thread_name;
    elog_mutex_var_init();
    ASSERT_EQ(elog_sel_arr_create(), 0);
    void *handle = global_history_data.mutex;
    // Destroy hands the host handle back to host_free and clears the ring, the thread-name hook
    // and the selector table.
    elog_sys_destroy();
    EXPECT_EQ(g_host_freed, 1);
    EXPECT_EQ(g_host_freed_handle, handle);
    EXPECT_EQ(global_history_data.ready, 0u);
    EXPECT_EQ(global_history_data.items, nullptr);
    EXPECT_EQ(global_elog_hook.thread_name, nullptr);
    EXPECT_EQ(elog_sel_arr, nullptr);
    // With the selector table gone, this numbered report writes no line, so only the next one
    // appears in the log.
    elog_st_report(47, 0);
    elog_report_ex(ELOG_INFO, "still written");
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(elogtest::body_of(lines[0]), "still written");
    // Destroying again only finds nothing to free.
    elog_sys_destroy();
    EXPECT_EQ(g_host_freed, 1);
}

TEST_F(ElogRing, WithoutHostMutexConcurrentWritersKeepTheListsWhole)
{
    enable(false);
    // No host mutex is installed, so set-up leaves mutex null and the ring still becomes ready.
    elog_mutex_var_init();
    ASSERT_EQ(global_history_data.ready, 1u);
    EXPECT_EQ(global_history_data.mutex, nullptr);
    std::vector<std::thread> threads;
    // 6 threads × 3000 lines is 18000, enough to wrap the 10000 entries.
    for (int t = 0; t < 6; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 3000; i++)
                elog_report_ex(ELOG_INFO, "t%d i%d", t, i);
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(global_history_data.n_used, 10000u);
    EXPECT_EQ(used().size(), 10000u);
    std::vector<const elog_history_item_t *> u = used();
    // Consecutive numbers in list order mean each entry was linked in the order its number was
    // taken.
    for (size_t i = 1; i < u.size(); i++)
        ASSERT_EQ(u[i]->seqno, u[i - 1]->seqno + 1);
}

// A host whose lock callback writes a line (as a failing lock does when it
// halts) must not recurse into its own lock.
int g_depth = 0;
// g_depth counts calls; only the first two calls report, which keeps a nested call from recursing
// without end.
void logging_enter(void *h)
{
    g_depth++;
    if (g_depth < 3)
        elog_report_ex(ELOG_FATAL, "lock callback line %d", g_depth);
    host_enter(h);
}

TEST_F(ElogRing, LineFromInsideTheHostLockSkipsTheRing)
{
    enable();
    install_mutex();
    global_elog_hook.mutex_enter = logging_enter;
    elog_mutex_var_init();
    // g_depth is global, so it is reset before the line under test.
    g_depth = 0;
    elog_report_ex(ELOG_INFO, "outer");
    // Depth 1 shows the line written from inside the callback did not call mutex_enter again.
    EXPECT_EQ(g_depth, 1);
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(elogtest::body_of(lines[0]), "lock callback line 1");
    EXPECT_EQ(elogtest::body_of(lines[1]), "outer");
    // The callback's line reaches the log file but not the ring.
    ASSERT_EQ(used().size(), 1u);
    EXPECT_STREQ(used()[0]->msg, "outer");
}

} // namespace
