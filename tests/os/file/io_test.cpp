// The asynchronous page I/O engine: synchronous and queued transfers, the
// merge rule, tear-down with queued work, hangs, time-outs and the slow
// report through a clock stand-in, and the I/O statistics.
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_test_util.h"
#include "io_fault.h"
#include "os/file/os_file_internal.h"
#include "wv/aq_print.h"
#include "wv/os_mem.h"
#include "wv/utl_sys.h"

using namespace filetest;

namespace
{

// Host callbacks that record what the engine tells them.
struct Host {
    // Completions are counted in done and owners, in arrival order, under mu; cv wakes wait_done.
    std::mutex mu;
    std::condition_variable cv;
    int done = 0;
    std::vector<void *> owners;
    // Returned by the io_pause hook: while 1, the I/O threads hold their queued work.
    std::atomic<int> pause{0};
    // Parameter table indexed by the ini_get hook's index argument; unset entries read 0.
    int ini[1000] = {};
    bool copy = false;
    int set_buf = 0, prepared = 0;
};
Host *g_host;
// Test clock in microseconds, installed in place of g_usec_tick by the timing tests.
std::atomic<int64_t> g_now{1};

void on_done(sess_ctx *, void *, int32_t, void *owner)
{
    std::lock_guard<std::mutex> g(g_host->mu);
    g_host->done++;
    g_host->owners.push_back(owner);
    g_host->cv.notify_all();
}
int32_t on_ini(sess_ctx *, int32_t, int32_t index)
{
    return g_host->ini[index];
}
int32_t on_pause(int32_t)
{
    return g_host->pause.load();
}
int32_t on_need_copy(sess_ctx *, void *, void *)
{
    return g_host->copy ? 1 : 0;
}
// Gives the write a private image: 'P' everywhere, with the page number in the first four bytes,
// so the test can tell it from the caller's buffer.
void on_set_buf(sess_ctx *, void *owner, void *buf)
{
    auto *o = static_cast<os_page_owner *>(owner);
    memset(buf, 'P', static_cast<size_t>(global_os_var.page_size));
    memcpy(buf, &o->page_no, 4);
    g_host->set_buf++;
}
void on_prepare(sess_ctx *, void *, void *)
{
    g_host->prepared++;
}
int64_t test_clock()
{
    return g_now.load();
}

class IoFixture : public FileFixture
{
  protected:
    void SetUp() override
    {
        FileFixture::SetUp();
        g_host = &host_;
        global_os_hook.page_io_done = on_done;
        global_os_hook.ini_get = on_ini;
        global_os_hook.io_pause = on_pause;
        wv::osfile::g_queue_counter = 0;
        file_ = local("data.dbf");
        fd_ = open(file_.c_str(), O_RDWR | O_CREAT, 0600);
        // 64 pages of 8192 bytes, zero-filled, so every page offset used below lies inside the
        // file.
        ASSERT_EQ(ftruncate(fd_, 64 * 8192), 0);
    }
    void TearDown() override
    {
        // The pause is lifted before tear-down so the threads can drain their queues.
        host_.pause = 0;
        if (started_)
            os_file_sys_destory();
        close(fd_);
        wv::osfile::g_usec_tick = wv_get_usec_tick_count;
        // Releases any stall so no thread stays blocked inside the interposer.
        iofault::reset();
        FileFixture::TearDown();
    }
    void start(int threads, int io_mode)
    {
        global_os_var.n_io_thread = threads;
        host_.ini[WVINI_IDX_IO_MODE] = io_mode;
        ASSERT_EQ(os_file_sys_init(nullptr), 1);
        started_ = true;
    }
    void wait_done(int n)
    {
        std::unique_lock<std::mutex> lk(host_.mu);
        host_.cv.wait(lk, [&] { return host_.done >= n; });
    }
    os_page_owner *owner(uint32_t page, int16_t file = 1)
    {
        owners_.push_back(std::make_unique<os_page_owner>());
        os_page_owner *o = owners_.back().get();
        *o = os_page_owner{0, file, page, nullptr, 5, 0};
        return o;
    }
    // A page whose every byte is c.
    char *page(char c)
    {
        // Moving an inner vector when bufs_ grows keeps its heap block, so earlier returned
        // pointers stay valid.
        bufs_.emplace_back(8192, c);
        return bufs_.back().data();
    }
    int write_page(uint32_t no, char c, int kind = OS_IO_ASYNC_NOTIFY, int16_t file = 1)
    {
        return os_file_write(nullptr, fd_, static_cast<int64_t>(no) * 8192, page(c), 8192, kind,
                             owner(no, file), nullptr);
    }
    // One untimed write without a page record, after everything queued on
    // the single merge thread: once it completes, the requests before it
    // are back in the pool and counted.
    void sentinel(int done_after)
    {
        // Monitoring off makes the sentinel untimed, so it adds nothing to the slow report or the
        // write statistics.
        host_.ini[WVINI_IDX_ENABLE_MONITOR] = 0;
        os_file_write(nullptr, fd_, 40 * 8192, page('s'), 8192, OS_IO_ASYNC_NOTIFY, nullptr,
                      nullptr);
        wait_done(done_after);
    }
    std::string on_disk(uint32_t no)
    {
        return wvtest::read_file(file_).substr(static_cast<size_t>(no) * 8192, 8192);
    }

    Host host_;
    std::string file_;
    int fd_ = -1;
    bool started_ = false;
    std::vector<std::unique_ptr<os_page_owner>> owners_;
    std::vector<std::vector<char>> bufs_;
};

using IoTest = IoFixture;

TEST_F(IoTest, WithoutThreadsEveryTransferIsSynchronous)
{
    // Zero threads: every call below completes before it returns.
    global_os_var.n_io_thread = 0;
    EXPECT_EQ(os_file_sys_init(nullptr), 1);
    for (int kind : {OS_IO_SYNC, OS_IO_ASYNC_NOTIFY, 0}) {
        EXPECT_EQ(write_page(2, 'k', kind), 1);
        EXPECT_EQ(on_disk(2), std::string(8192, 'k'));
    }
    // The synchronous path reports each call to the host, kind 0 included.
    EXPECT_EQ(host_.done, 3);
    char back[8192];
    EXPECT_EQ(os_file_read(nullptr, fd_, 2 * 8192, back, 8192, 0, nullptr, nullptr), 1);
    EXPECT_EQ(back[0], 'k');
    EXPECT_EQ(host_.done, 4);
    EXPECT_EQ(os_file_sys_destory(), 0);
}

TEST_F(IoTest, SynchronousWriteTakesThePrivateImageTheHostGives)
{
    start(1, 0);
    // The hooks are set after start and are consulted by the synchronous write itself.
    global_os_hook.page_need_copy = on_need_copy;
    global_os_hook.page_set_buf = on_set_buf;
    global_os_hook.page_prepare = on_prepare;
    host_.copy = true;
    EXPECT_EQ(write_page(9, 'o', OS_IO_SYNC), 1);
    std::string disk = on_disk(9);
    uint32_t no;
    memcpy(&no, disk.data(), 4);
    // Page 9's number and the 'P' filler on disk prove the host's image was written, not the 'o'
    // buffer.
    EXPECT_EQ(no, 9u);
    EXPECT_EQ(disk[100], 'P');
    EXPECT_EQ(host_.set_buf, 1);
    EXPECT_EQ(host_.prepared, 1);
    EXPECT_EQ(host_.done, 1);
}

TEST_F(IoTest, QueuedReadsAndWritesComplete)
{
    start(2, 0);
    for (uint32_t i = 0; i < 20; i++)
        EXPECT_EQ(write_page(i, static_cast<char>('a' + i)), 1);
    wait_done(20);
    for (uint32_t i = 0; i < 20; i++)
        EXPECT_EQ(on_disk(i), std::string(8192, static_cast<char>('a' + i))) << i;
    std::vector<std::vector<char>> back(20, std::vector<char>(8192));
    for (uint32_t i = 0; i < 20; i++)
        os_file_read(nullptr, fd_, static_cast<int64_t>(i) * 8192, back[i].data(), 8192,
                     OS_IO_ASYNC_NOTIFY, owner(i), nullptr);
    wait_done(40);
    for (uint32_t i = 0; i < 20; i++)
        EXPECT_EQ(back[i][0], static_cast<char>('a' + i));
    // Without a completion callback the host is not told.
    EXPECT_EQ(write_page(30, 'z', 0), 1);
    EXPECT_EQ(write_page(31, 'y'), 1);
    wait_done(41);
}

TEST_F(IoTest, MergedWritesOfNeighbouringPages)
{
    start(1, 1);
    // err 0 with the default short_len and times installs logging only: each pwrite is counted and
    // logged but passes unchanged.
    iofault::on_pwrite(fd_, 0);
    // With the thread paused, all four writes are queued before any is served.
    host_.pause = 1;
    write_page(3, '3');
    write_page(4, '4');
    write_page(5, '5');
    write_page(7, '7');
    host_.pause = 0;
    wait_done(4);
    auto log = iofault::pwrite_log(fd_);
    ASSERT_EQ(log.size(), 2u);
    // Pages 3 to 5 go as one 24576-byte write at 24576; page 7 is not adjacent and goes alone.
    EXPECT_EQ(log[0], std::make_pair(3L * 8192, size_t{3 * 8192}));
    EXPECT_EQ(log[1], std::make_pair(7L * 8192, size_t{8192}));
    for (uint32_t p : {3u, 4u, 5u, 7u})
        EXPECT_EQ(on_disk(p), std::string(8192, static_cast<char>('0' + p)));
}

TEST_F(IoTest, MergeStartsAtTheLowestPageWhateverTheQueueOrder)
{
    start(1, 1);
    iofault::on_pwrite(fd_, 0);
    host_.pause = 1;
    write_page(17, 'b');
    write_page(16, 'a');
    // Another file's page is never merged in.
    write_page(18, 'c', OS_IO_ASYNC_NOTIFY, 2);
    host_.pause = 0;
    wait_done(3);
    auto log = iofault::pwrite_log(fd_);
    ASSERT_EQ(log.size(), 2u);
    // Queued 17 then 16, yet one two-page write starts at 16*8192; page 18 shares the descriptor
    // but not file 1, so it goes separately.
    EXPECT_EQ(log[0], std::make_pair(16L * 8192, size_t{2 * 8192}));
    EXPECT_EQ(log[1], std::make_pair(18L * 8192, size_t{8192}));
}

TEST_F(IoTest, TwoWritesOfOnePageLeaveInQueueOrder)
{
    start(1, 1);
    iofault::on_pwrite(fd_, 0);
    host_.pause = 1;
    write_page(5, 'O');
    write_page(5, 'N');
    write_page(6, 'x');
    host_.pause = 0;
    wait_done(3);
    auto log = iofault::pwrite_log(fd_);
    ASSERT_EQ(log.size(), 2u);
    // The first pass merges the first write of page 5 with page 6; the second write of page 5
    // waits for a later pass.
    EXPECT_EQ(log[0], std::make_pair(5L * 8192, size_t{2 * 8192}));
    EXPECT_EQ(log[1], std::make_pair(5L * 8192, size_t{8192}));
    EXPECT_EQ(on_disk(5), std::string(8192, 'N')) << "the newer write must land last";
}

TEST_F(IoTest, CollectingFromAQueueDirectly)
{
    start(1, 1);
    host_.pause = 1;
    write_page(3, '3');
    write_page(4, '4');
    write_page(7, '7');
    // The thread woke for the first request and now waits for the pause to
    // end; the queue itself is taken here first.
    os_io_req *list = nullptr;
    // In io mode 1 writes sit in queue 1; only the run 3, 4 is taken, leaving page 7.
    EXPECT_EQ(os_io_collect_consecutive_page(&wv::osfile::g_sys.queue[1], &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->offset, 3 * 8192);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->offset, 4 * 8192);
    EXPECT_EQ(list->next->next, nullptr);
    EXPECT_EQ(wv::osfile::g_sys.queue[1].count, 1u);
    // Completing them by hand gives them back to the host.
    os_io_complete(nullptr, list);
    os_io_complete(nullptr, list->next);
    EXPECT_EQ(host_.done, 2);
    // The two taken here are not returned to the pool: the pool stays smaller.
    host_.pause = 0;
    // Page 7 is still served by the thread once the pause ends.
    wait_done(3);
}

TEST_F(IoTest, OnePassServedByTheCaller)
{
    start(1, 1);
    iofault::on_pwrite(fd_, 0);
    host_.pause = 1;
    write_page(10, 'm');
    write_page(11, 'n');
    void *work = nullptr;
    // Work area for up to 16 merged pages.
    ASSERT_EQ(posix_memalign(&work, 512, 16 * 8192), 0);
    // The caller serves one pass of the write queue on its own thread while the I/O thread is
    // paused: pages 10 and 11 in one pwrite.
    os_io_merge_write(nullptr, &wv::osfile::g_sys.queue[1], work);
    EXPECT_EQ(host_.done, 2);
    EXPECT_EQ(iofault::pwrite_log(fd_).size(), 1u);
    os_file_read(nullptr, fd_, 10 * 8192, page('-'), 8192, OS_IO_ASYNC_NOTIFY, owner(10), nullptr);
    // In io mode 1 the read went to queue 0, served here by os_io_fifo with the same work area.
    os_io_fifo(nullptr, &wv::osfile::g_sys.queue[0], work);
    EXPECT_EQ(host_.done, 3);
    free(work);
    host_.pause = 0;
    EXPECT_EQ(on_disk(11), std::string(8192, 'n'));
}

TEST_F(IoTest, TearDownServesQueuedWritesFirst)
{
    start(2, 0);
    host_.pause = 1;
    for (uint32_t i = 0; i < 40; i++)
        write_page(i, static_cast<char>('A' + i % 26));
    // Tear-down runs on its own thread so this one can lift the pause while it is under way.
    std::thread stopper([] { os_file_sys_destory(); });
    host_.pause = 0;
    stopper.join();
    started_ = false;
    // All 40 paused writes completed and reached the disk before tear-down returned.
    EXPECT_EQ(host_.done, 40);
    for (uint32_t i = 0; i < 40; i++)
        EXPECT_EQ(on_disk(i), std::string(8192, static_cast<char>('A' + i % 26))) << i;
}

TEST_F(IoTest, AlternatingQueuesWithoutIoMode)
{
    start(1, 0);
    host_.pause = 1;
    // io mode 0 alternates queues request by request.
    for (uint32_t i = 0; i < 5; i++)
        write_page(i, 'q');
    // First, third and fifth to the second queue.
    EXPECT_EQ(wv::osfile::g_sys.queue[1].count + 0u, 3u);
    EXPECT_EQ(wv::osfile::g_sys.queue[0].count + 0u, 2u);
    host_.pause = 0;
    wait_done(5);
}

TEST_F(IoTest, HungRequestIsNeverCompletedNorReturned)
{
    start(1, 1);
    host_.pause = 1;
    os_page_owner *o = owner(8);
    o->status = 5;
    char *p = page('h');
    os_file_write(nullptr, fd_, 8 * 8192, p, 8192, OS_IO_ASYNC_NOTIFY, o, nullptr);
    int32_t old_print = enable_aq_print;
    aq_enable_print();
    testing::internal::CaptureStdout();
    // Marks the queued page-8 write as hung; the discard line gives its page and status 5.
    EXPECT_EQ(os_io_timeout_simulation(), 0);
    // Restores the print switch so later tests keep their output.
    enable_aq_print = old_print;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "page:(0, 1, 8), status:(5) simulation io timeout discard\n");
    // A second write, of another file, shows the thread still serves requests after the hang.
    write_page(20, 'n', OS_IO_ASYNC_NOTIFY, 9);
    host_.pause = 0;
    wait_done(1);
    sentinel(2);
    std::lock_guard<std::mutex> g(host_.mu);
    EXPECT_EQ(host_.done, 2);
    // The one notified owner is page 20's: the hung write was never reported, and the sentinel has
    // no owner.
    EXPECT_EQ(host_.owners[0], owners_.back().get());
    // The hung request is still counted as in flight.
    EXPECT_EQ(os_io_page_num_get(), 1u);
    EXPECT_EQ(os_page_is_local_io(o), 1);
    EXPECT_EQ(on_disk(8), std::string(8192, 'h')) << "the transfer itself is done";
}

TEST_F(IoTest, TimedOutViewsAndTheSlowReport)
{
    wv::osfile::g_usec_tick = test_clock;
    host_.ini[WVINI_IDX_ENABLE_MONITOR] = 1;
    start(1, 1);
    host_.pause = 1;
    // Both writes are queued at t = 1,000,000 and read at t = 4,000,000, an age of 3,000,000 µs
    // each.
    g_now = 1000000;
    write_page(7, 'w');
    os_page_owner *local = owner(9);
    local->status = 4;
    os_file_write(nullptr, fd_, 9 * 8192, page('l'), 8192, OS_IO_ASYNC_NOTIFY, local, nullptr);
    g_now = 4000000;
    os_io_page_id one[1];
    os_io_page_id *arr = one;
    uint32_t cap = 1;
    int64_t longest = 0;
    // Threshold 2,000,000: both pages exceed it, so the one-slot array is replaced by one of two;
    // the page numbers 7 and 9 sum to 16.
    os_io_page_id *got = os_io_timeout_page_get(2000000, &cap, &arr, &longest);
    EXPECT_EQ(cap, 2u);
    ASSERT_NE(got, one) << "the array grew";
    EXPECT_EQ(got, arr);
    EXPECT_EQ(longest, 3000000);
    EXPECT_EQ(got[0].page_no + got[1].page_no, 16u);
    os_free(got);
    cap = 1;
    arr = one;
    // Threshold 3,000,001 is above both ages: nothing found, cap 0, and the caller's own array
    // comes back.
    EXPECT_EQ(os_io_timeout_page_get(3000001, &cap, &arr, &longest), one);
    EXPECT_EQ(cap, 0u);
    EXPECT_EQ(longest, 0);

    os_page_owner *small[1];
    cap = 1;
    os_page_owner **w = os_io_writing_page_get(&cap, small);
    // One writing page fits the caller's one slot, so that array is kept.
    EXPECT_EQ(cap, 1u);
    EXPECT_EQ(w, small);
    cap = 1;
    os_page_owner **l = os_local_io_page_get(&cap, small);
    // Two local pages exceed one slot, so a new array is returned and must be freed.
    EXPECT_EQ(cap, 2u);
    EXPECT_NE(l, small);
    os_free(l);
    EXPECT_EQ(os_io_page_num_get(), 2u);

    g_now = 4500000;
    host_.pause = 0;
    wait_done(2);
    sentinel(3);
    // 4,500,000 − 1,000,000 µs is the 3500ms logged for page 7.
    EXPECT_TRUE(logged("page[0, 1, 7] disk write uses 3500ms"));
    EXPECT_EQ(os_io_page_num_get(), 0u);
    uint64_t ops = 0, pages = 0, usec = 0, rops = 0, rpages = 0, rusec = 0;
    os_iostat st = {};
    os_iostat_get_ex(&st);
    // Two timed writes, split between single and merged passes; the untimed sentinel is not
    // counted.
    EXPECT_EQ(st.single_write.n_ops + st.multi_write.n_ops, 2u);
    EXPECT_EQ(os_iostat_get(&ops, &pages, &usec, &rops, &rpages, &rusec), 0);
    // os_iostat_get's totals stay 0 after writes only.
    EXPECT_EQ(ops, 0u);
}

TEST_F(IoTest, UntimedWithoutTheParameterCallback)
{
    // Without the parameter callback monitoring stays off: no request is timed, whatever the
    // clock.
    global_os_hook.ini_get = nullptr;
    wv::osfile::g_usec_tick = test_clock;
    start(1, 0);
    g_now = 1;
    host_.pause = 1;
    write_page(7, 'w');
    g_now = 100000000;
    uint32_t cap = 0;
    os_io_page_id *arr = nullptr;
    int64_t longest = 5;
    // Threshold 0 against an age of 99,999,999 µs still finds nothing.
    os_io_timeout_page_get(0, &cap, &arr, &longest);
    EXPECT_EQ(cap, 0u);
    host_.pause = 0;
    wait_done(1);
    EXPECT_FALSE(logged("uses"));
}

TEST_F(IoTest, DistributedStorageReadsAndFlushes)
{
    start(1, 0);
    wvtest::write_file(fake::wfs_root() + "/p", std::string(16384, 'r'));
    os_file_handle h = os_file_open_normal("$/p");
    ASSERT_NE(h, -1);
    char back[8192] = {};
    // Token 0: the read is done before the call returns.
    EXPECT_EQ(os_file_read(nullptr, h, 0, back, 8192, OS_IO_ASYNC_NOTIFY, owner(0), nullptr), 1);
    EXPECT_EQ(host_.done, 1);
    EXPECT_EQ(back[0], 'r');
    fake::set_async_token(5);
    EXPECT_EQ(os_file_read(nullptr, h, 8192, back, 8192, OS_IO_ASYNC_NOTIFY, owner(1), nullptr), 1);
    wait_done(2);
    // A non-zero token makes the layer wait for the read, once.
    EXPECT_EQ(fake::calls("wfs:async_wait"), 1);
    // Page writes go to the client's flush with the page's checksum when asked.
    host_.ini[WVINI_IDX_WFS_PAGE_FLUSH_VALIDATE] = 1;
    char *p = page('c');
    EXPECT_EQ(os_wfs_io_low(nullptr, h, 0, p, 8192, OS_IO_WRITE, 0, 0), 1);
    // The flush is given the page's distributed-storage checksum, computed here with 1 and the
    // page length.
    EXPECT_EQ(fake::last_flush_checksum(), os_file_gen_page_checksum_for_wfs(p, 1, 8192));
    // The empty form carries no checksum.
    memset(p, 0, 8192);
    p[4] = 1;
    EXPECT_EQ(os_wfs_io_low(nullptr, h, 0, p, 8192, OS_IO_WRITE, 0, 0), 1);
    EXPECT_EQ(fake::last_flush_checksum(), 0u);
    os_file_close(h);
}

using IoDeathTest = IoFixture;

// Each EXPECT_EXIT runs in a child process; the log lines checked after it were written by that
// child to the shared log file.
TEST_F(IoDeathTest, DistributedStorageFailuresHalt)
{
    wvtest::write_file(fake::wfs_root() + "/p", std::string(16384, 'r'));
    os_file_handle h = os_file_open_normal("$/p");
    char buf[8192] = {};
    fake::fail("wfs:read_by_offset", -70);
    EXPECT_EXIT(os_wfs_io_low(nullptr, h, 0, buf, 8192, OS_IO_READ, 0, 0),
                ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_TRUE(logged("os_wfs_io_low->os_wfs_file_read_by_offset error! handle: 0x"));
    fake::fail("wfs:file_flush", -14595);
    EXPECT_EXIT(os_wfs_io_low(nullptr, h, 0, buf, 8192, OS_IO_WRITE, 0, 0),
                ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_TRUE(logged("os_wfs_io_low->os_wfs_file_flush error!"));
    // The asynchronous read path needs the I/O threads started.
    start(1, 0);
    fake::fail("wfs:async_read", -71);
    EXPECT_EXIT(os_file_read(nullptr, h, 0, buf, 8192, OS_IO_ASYNC_NOTIFY, nullptr, nullptr),
                ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_TRUE(logged("os_wfs_file_async_read_by_offset error! handle: 0x"));
}

TEST_F(IoTest, ExtensionByFillerAndDiskInformation)
{
    EXPECT_EQ(os_file_extend_normal(nullptr, fd_, 100, 70000, OS_IO_SYNC), 1);
    std::string disk = wvtest::read_file(file_);
    // Filler 0xFA covers bytes 100 to 70099 exactly; the zeros on either side come from the
    // ftruncate in SetUp.
    EXPECT_EQ(disk.substr(100, 70000), std::string(70000, '\xFA'));
    EXPECT_EQ(disk[99], '\0');
    EXPECT_EQ(disk[70100], '\0');
    iofault::on_pwrite(fd_, 0);
    // Offset 32758, length 32788: a 10-byte head up to 32768, one aligned 32768-byte middle, and a
    // 10-byte tail at 65536 (10 + 32768 + 10 = 32788).
    EXPECT_EQ(os_file_extend_normal(nullptr, fd_, 32768 - 10, 32768 + 20, 0), 1);
    auto log = iofault::pwrite_log(fd_);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], std::make_pair(32758L, size_t{10}));
    EXPECT_EQ(log[1], std::make_pair(32768L, size_t{32768}));
    EXPECT_EQ(log[2], std::make_pair(65536L, size_t{10}));
    iofault::on_pwrite(fd_, EIO);
    // A failing pwrite makes the extension return 0.
    EXPECT_EQ(os_file_extend_normal(nullptr, fd_, 0, 10, OS_IO_SYNC), 0);

    uint64_t total = 1, free_bytes = 1;
    EXPECT_EQ(os_disk_info(root_.c_str(), &total, &free_bytes), 1);
    EXPECT_GT(total, 0u);
    EXPECT_EQ(os_disk_info(local("none").c_str(), &total, &free_bytes), 0);
    // A failed query zeroes total, with errno 2 in the log.
    EXPECT_EQ(total, 0u);
    EXPECT_TRUE(logged("Fail to get disk information. errno is 2"));
    fake::uninstall();
    EXPECT_EQ(os_disk_info("+disk", &total, &free_bytes), 0) << "no storage-manager connection";
}

TEST_F(IoTest, DiskInformationOfABlockDevice)
{
    std::string img = dir_.file("blk.img");
    int b = open(img.c_str(), O_RDWR | O_CREAT, 0600);
    // 3 MiB image, the size the device must report.
    ASSERT_EQ(ftruncate(b, 3 << 20), 0);
    int ctl = open("/dev/loop-control", O_RDWR);
    int n = ctl >= 0 ? ioctl(ctl, LOOP_CTL_GET_FREE) : -1;
    if (ctl >= 0)
        close(ctl);
    std::string dev = "/dev/loop" + std::to_string(n);
    int d = n >= 0 ? open(dev.c_str(), O_RDWR) : -1;
    // Skips where loop devices are missing or not permitted, releasing what was opened.
    if (d < 0 || ioctl(d, LOOP_SET_FD, b) != 0) {
        close(b);
        if (d >= 0)
            close(d);
        GTEST_SKIP() << "no loop device can be attached here";
    }
    close(b);
    uint64_t total = 0, free_bytes = 1;
    EXPECT_EQ(os_disk_info(dev.c_str(), &total, &free_bytes), 1);
    EXPECT_EQ(total, 3u << 20);
    // A raw block device reports its size and 0 free bytes.
    EXPECT_EQ(free_bytes, 0u);
    ioctl(d, LOOP_CLR_FD, 0);
    close(d);
}

TEST_F(IoTest, WriteTasksAndBufferChecksums)
{
    start(1, 0);
    uint32_t word = 0xA1B2C3D4;
    struct Case {
        uint8_t length;
        bool made;
    } cases[] = {{0, true}, {1, true}, {71, true}, {72, false}, {254, false}, {255, true}};
    for (const Case &c : cases) {
        char data[80] = {};
        memcpy(data, &word, 4);
        void *t = os_io_pwr_task_gen(1, 2, 3, 4, c.length, data);
        EXPECT_EQ(t != nullptr, c.made) << int(c.length);
    }
    // One queued task per made one: four.
    EXPECT_EQ(wv::osfile::g_sys.n_task_queued, 4u);
    EXPECT_EQ(os_file_gen_checksum("abcdefghijk", 11, 3), 0xCAu);
    EXPECT_EQ(os_file_gen_checksum("abc", 3, 1), 0x80009618u);
}

// Storage-manager I/O tasks of a version-3 client: each made task is a
// distinct address; frees are counted against what was made.
struct AsmTasks {
    std::mutex mu;
    // Each task is a distinct heap int kept alive until the test ends, so its address can be
    // matched; frees are only recorded.
    std::vector<std::unique_ptr<int>> made;
    std::vector<void *> freed;
};
AsmTasks *g_tasks;

void *task_create()
{
    std::lock_guard<std::mutex> g(g_tasks->mu);
    g_tasks->made.push_back(std::make_unique<int>(0));
    return g_tasks->made.back().get();
}
void task_free(void *t)
{
    std::lock_guard<std::mutex> g(g_tasks->mu);
    g_tasks->freed.push_back(t);
}
int32_t page_check(void *, uint32_t)
{
    return 1;
}

// Every page transfer of an I/O thread on the storage manager is given the
// thread's context: a session context whose thread record holds the twelve
// tasks the thread made and the host's page check. Without a page check no
// task is made, and the context still names the thread.
TEST_F(IoTest, StorageManagerTransfersFindTheThreadsTasks)
{
    for (bool with_check : {true, false}) {
        SCOPED_TRACE(with_check ? "page check registered" : "no page check");
        AsmTasks tasks;
        g_tasks = &tasks;
        os_asm3_fun_reg(nullptr, nullptr, nullptr, task_create, task_free);
        os_buf_check_fun_reg(with_check ? page_check : nullptr);
        os_file_handle h =
            os_file_create(nullptr, with_check ? "+tasks.dbf" : "+plain.dbf", 4 * 8192, 0);
        ASSERT_NE(h, OS_FILE_INVALID_HANDLE);
        // A negative handle is the storage manager's, so transfers go through its client.
        ASSERT_LT(h, 0); // the storage manager's
        start(1, 0);
        // Tasks are made at start: two sets of OS_ASM_IO_TASKS with a page check, none without.
        const size_t made = with_check ? 2 * OS_ASM_IO_TASKS : 0;
        {
            std::lock_guard<std::mutex> g(tasks.mu);
            EXPECT_EQ(tasks.made.size(), made);
        }
        for (int op : {OS_IO_WRITE, OS_IO_READ}) {
            int done_before = host_.done;
            if (op == OS_IO_WRITE)
                os_file_write(nullptr, h, 8192, page('t'), 8192, OS_IO_ASYNC_NOTIFY, owner(1),
                              nullptr);
            else
                os_file_read(nullptr, h, 8192, page('x'), 8192, OS_IO_ASYNC_NOTIFY, owner(1),
                             nullptr);
            wait_done(done_before + 1);
            fake::AsmIoSeen seen = fake::last_asm_io();
            ASSERT_NE(seen.context, nullptr) << op;
            EXPECT_EQ(seen.kind, 'O') << op;
            EXPECT_EQ(seen.check, with_check ? page_check : nullptr) << op;
            // Only one set is seen per transfer, and each task in it must be one task_create made.
            ASSERT_EQ(seen.tasks.size(), with_check ? size_t{OS_ASM_IO_TASKS} : 0) << op;
            std::lock_guard<std::mutex> g(tasks.mu);
            for (void *t : seen.tasks) {
                bool known = false;
                for (const auto &m : tasks.made)
                    known = known || m.get() == t;
                EXPECT_TRUE(known) << op;
            }
        }
        EXPECT_EQ(bufs_.back()[0], 't');
        ASSERT_EQ(os_file_sys_destory(), 0);
        started_ = false;
        {
            // The tear-down waits for the threads, which free their tasks.
            std::lock_guard<std::mutex> g(tasks.mu);
            // Every made task is freed by tear-down.
            EXPECT_EQ(tasks.freed.size(), made);
        }
        os_file_close(h);
        // Clears both registrations so the next pass and later tests start without them.
        os_asm3_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr);
        os_buf_check_fun_reg(nullptr);
    }
}

/* ---- Statistics ---- */

class IoStatTest : public FileFixture
{
  protected:
    void SetUp() override
    {
        FileFixture::SetUp();
        os_iostat_init(nullptr);
    }
    void TearDown() override
    {
        os_iostat_deinit();
        FileFixture::TearDown();
    }
    static void record(int op, int32_t length, int64_t start, int64_t end)
    {
        // Only the fields the statistics read are set; the rest stay zero.
        os_io_req r = {};
        r.operation = op;
        r.length = length;
        r.start_tick = start;
        r.end_tick = end;
        os_iostat_record(&r);
    }
};

TEST_F(IoStatTest, RecordsAndRings)
{
    uint64_t v[6];
    auto get = [&] { os_iostat_get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]); };
    record(1, 8192, 0, 100); // not timed
    get();
    EXPECT_EQ(v[0], 0u);
    // Counted as an op and a page but adds no time: the totals below are 3 ops, 1 + 0 + 3 = 4
    // pages and 10 + 20 = 30 µs.
    record(1, 8192, 100, 50); // end before start
    record(1, 4096, 10, 20);  // shorter than a page: 0 pages
    record(1, 3 * 8192, 10, 30);
    get();
    EXPECT_EQ(v[0], 3u);
    EXPECT_EQ(v[1], 4u);
    EXPECT_EQ(v[2], 30u);
    EXPECT_EQ(v[3], 3u);
    os_iostat_set_recent_count(4);
    get();
    EXPECT_EQ(v[3], 0u) << "new rings start empty";
    // Nine reads last 0 to 8 µs; the four-slot ring keeps the last four, 5 + 6 + 7 + 8 = 26.
    for (int i = 0; i < 4 + 5; i++)
        record(1, 8192, 1, 1 + i);
    record(2, 8192, 1, 1000); // writes have their own ring
    get();
    EXPECT_EQ(v[3], 4u);
    EXPECT_EQ(v[5], 5u + 6 + 7 + 8) << "the last four reads";
    os_iostat_clear();
    get();
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[3], 4u) << "clearing keeps the recent sums";
    // A count of 0 leaves the ring size at 4.
    os_iostat_set_recent_count(0);
    os_iostat st = {};
    os_iostat_get_ex(&st);
    EXPECT_EQ(st.ring_size, 4u);
    // The one write recorded above moved the write ring's index to 1.
    EXPECT_EQ(st.write_index, 1u);
}

TEST_F(IoStatTest, RingSizeFromTheParameterElseOneThousand)
{
    os_iostat st = {};
    os_iostat_get_ex(&st);
    EXPECT_EQ(st.ring_size, 1000u);
    os_iostat_deinit();
    // A captureless lambda converts to the hook's function-pointer type.
    global_os_hook.ini_get = [](sess_ctx *, int32_t, int32_t i) {
        return i == WVINI_IDX_WSC_IOSPEED_RECENT_COUNT ? 7 : 0;
    };
    os_iostat_init(nullptr);
    os_iostat_get_ex(&st);
    EXPECT_EQ(st.ring_size, 7u);
}

} // namespace
