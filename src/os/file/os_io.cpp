// The asynchronous page I/O engine: a pool of requests, two work queues
// served by I/O threads, merged writes of neighbouring pages, completion
// through the host's callbacks, and the views a host takes of the requests
// in flight.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <vector>

#include "base/codec.h"
#include "os/file/os_file_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_event.h"
#include "wv/os_mem.h"
#include "wv/os_thread.h"
#include "wv/utl_sys.h"

namespace wv::osfile
{

// Microsecond clock behind every request timestamp, wait and merge age; held as a pointer, so the
// time source can be replaced.
int64_t (*g_usec_tick)(void) = wv_get_usec_tick_count;

// Reads the page header little-endian: two 16-bit fields and a 32-bit field, then 20 skipped bytes
// and the 64-bit word at byte 28, which is returned. The result is 0 unless the reader still
// reports ok after the last read. empty_form is set when the first three fields read 0, 0 and 1.
uint64_t page_flush_word(const void *page, size_t len, bool *empty_form)
{
    wv::ByteReader rd(page, len);
    uint16_t w0 = rd.u16le(), w1 = rd.u16le();
    uint32_t w4 = rd.u32le();
    if (empty_form != nullptr)
        *empty_form = rd.ok() && w0 == 0 && w1 == 0 && w4 == 1;
    rd.skip(20);
    uint64_t word = rd.u64le();
    return rd.ok() ? word : 0;
}
// All of the engine's shared state: request pool, free list, both queues, write tasks, thread
// counts and the run and exit flags.
os_sys g_sys;
// Alternation counter for os_io when I/O mode 1 is off.
uint32_t g_queue_counter;

namespace
{

// Pool requests per unit of n_io_thread; each unit starts two threads, one per queue, so n units
// give 64n requests shared by 2n threads.
constexpr int kReqsPerThread = 64;
// A timed request that took longer than 3 seconds is reported by slow_report.
constexpr int64_t kSlowUs = 3000000;
// In collect, a queued request older than these waits (5 s for a write, 0.5 s otherwise) leaves
// alone rather than waiting for neighbours to merge with.
constexpr int64_t kWriteWaitUs = 5000000;
constexpr int64_t kReadWaitUs = 500000;
// Upper bound on the requests behind the oldest one that collect inspects for merge partners.
constexpr int kScanMax = 255;

// Allocation failure in the engine halts the process rather than returning an error.
[[noreturn]] void out_of_memory()
{
    elog_report_ex(ELOG_FATAL, "can not allocate buffer for IO");
    wv_sys_halt("out of memory", -503);
}

// Memory from here is zeroed, so pool requests and write tasks start with null links, null owners
// and zero ticks.
void *must_alloc(size_t n)
{
    void *p = os_malloc(n);
    if (p == nullptr)
        out_of_memory();
    memset(p, 0, n);
    return p;
}

int32_t page_size()
{
    return global_os_var.page_size;
}

// Requests are timestamped only when one of these three settings is on; a request with start_tick
// 0 is then skipped by slow reports, statistics and the timeout listing.
bool timed()
{
    return ini_get(WVINI_IDX_ENABLE_MONITOR, 0) == 1 || ini_get(WVINI_IDX_IO_TIMEOUT, 0) != 0 ||
           ini_get(WVINI_IDX_WSC_SLOW_DEVICE_CHECK, 0) == 1;
}

// Rounds up to the next multiple of 512: 0x1001 becomes 0x1200, and 0x1200 stays as it is. Callers
// allocate at least 512 spare bytes, so the aligned area still fits.
char *align512(void *p)
{
    return reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) + 511) & ~uintptr_t{511});
}

// Appends r at the tail of a doubly linked list; the caller holds the mutex that guards that list.
void list_push(os_io_req *&first, os_io_req *&last, os_io_req *r)
{
    r->next = nullptr;
    r->prev = last;
    if (last != nullptr)
        last->next = r;
    else
        first = r;
    last = r;
}

// r must be on the given list; its own links are cleared, so a later push starts clean.
void list_unlink(os_io_req *&first, os_io_req *&last, os_io_req *r)
{
    if (r->prev != nullptr)
        r->prev->next = r->next;
    else
        first = r->next;
    if (r->next != nullptr)
        r->next->prev = r->prev;
    else
        last = r->prev;
    r->next = r->prev = nullptr;
}

void release(const std::vector<os_io_req *> &done)
{
    int32_t returned = 0;
    os_mutex2_enter(&g_sys.free_mutex);
    // Requests go back under free_mutex, and one post per returned request follows after the
    // unlock, so the semaphore count keeps pace with the length of the free list. A request marked
    // as hanging stays out with its owner still set, so the views below keep listing it.
    for (os_io_req *r : done) {
        // A request that simulates a hang leaves the cycle for good.
        if (r->hang == 1)
            continue;
        r->owner = nullptr;
        r->start_tick = r->end_tick = 0;
        r->hang = 0;
        list_push(g_sys.free_first, g_sys.free_last, r);
        g_sys.free_count++;
        returned++;
    }
    os_mutex2_exit(&g_sys.free_mutex);
    for (int32_t i = 0; i < returned; i++)
        os_semaphore_v(&g_sys.free_sem);
}

void slow_report(const os_io_req *r)
{
    if (r->owner == nullptr || r->start_tick <= 0)
        return;
    // Only timed requests with an owner are measured; for example, ticks 1000000 and 4500000 give
    // 3.5 s, which is reported as 3500 ms.
    int64_t took = r->end_tick - r->start_tick;
    if (took <= kSlowUs)
        return;
    elog_sel_arr_create();
    elog_st_report(104, 5, static_cast<int>(r->owner->group_id),
                   static_cast<int>(r->owner->file_id), static_cast<int>(r->owner->page_no),
                   r->operation == OS_IO_READ ? "disk read" : "disk write",
                   static_cast<int>(took / 1000));
}

// Completion with one end tick for a whole group: read once, at the first
// timed request.
void complete(void *ctx, os_io_req *r, int64_t &tick)
{
    const global_os_hook_t &h = global_os_hook;
    // Scatter transfers report through io_user_done with buffer and length. Page transfers reach
    // page_io_done only when not marked as hanging and when the request is ASYNC_NOTIFY or no I/O
    // threads are configured; the third argument is 1 for a transfer longer than one page.
    if (r->scatter) {
        if (h.io_user_done != nullptr)
            h.io_user_done(r->buffer, static_cast<uint32_t>(r->length));
    } else if (h.page_io_done != nullptr && __atomic_load_n(&r->hang, __ATOMIC_ACQUIRE) == 0 &&
               (r->kind == OS_IO_ASYNC_NOTIFY || global_os_var.n_io_thread == 0)) {
        h.page_io_done(static_cast<sess_ctx *>(ctx), r->buffer, r->length > page_size() ? 1 : 0,
                       r->owner);
    }
    // For a group of four merged requests, g_usec_tick is called once, and all four get the same
    // end tick.
    if (r->start_tick > 0) {
        if (tick == 0)
            tick = g_usec_tick();
        r->end_tick = tick;
    }
}

// The image to write of a page: the host's private copy in work when it
// asks for one, then prepared by the host.
char *write_image(sess_ctx *sess, os_io_req *r, char *work)
{
    const global_os_hook_t &h = global_os_hook;
    char *img = static_cast<char *>(r->buffer);
    // When the host asks for a private copy, it is first told where the copy lives through
    // page_set_buf, and page_prepare then works on that copy instead of the shared buffer.
    if (h.page_need_copy != nullptr && h.page_need_copy(sess, r->owner, r->buffer)) {
        if (h.page_set_buf != nullptr)
            h.page_set_buf(sess, r->owner, work);
        img = work;
    }
    if (h.page_prepare != nullptr)
        h.page_prepare(sess, r->owner, img);
    return img;
}

// A storage read that os_io started asynchronously only waits for its token here, and a failed
// wait halts the process. A write with an owner goes out as the image from write_image; everything
// else goes out from the request's own buffer.
void serve_one(sess_ctx *ctx, os_io_req *r, char *work, uint8_t check)
{
    if (handle_is_wfs(r->handle) && r->async_token != 0) {
        int32_t code = g_wfs.async_wait(wfs_conn(), r->handle, r->async_token);
        if (code < 0) {
            elog_report_ex(
                ELOG_ERROR,
                "os_wfs_file_async_wait error! handle: 0x%x, offset: %lld, %d, [CODE: %d]",
                static_cast<unsigned>(r->handle), static_cast<long long>(r->offset), r->length,
                code);
            wv_sys_halt("os_wfs_file_async_wait failed", code);
        }
        return;
    }
    char *buf = static_cast<char *>(r->buffer);
    if (r->operation == OS_IO_WRITE && r->owner != nullptr)
        buf = write_image(ctx, r, work);
    os_io_low(ctx, r->handle, r->offset, buf, static_cast<uint32_t>(r->length), r->operation,
              r->scatter, r->multi_page, check);
}

void io_fifo(sess_ctx *ctx, IoQueue &q, char *work)
{
    // A post can find the queue already emptied by another thread of the same queue; the thread
    // then returns with nothing done.
    os_mutex2_enter(&q.mutex);
    os_io_req *r = q.first;
    if (r != nullptr) {
        list_unlink(q.first, q.last, r);
        q.count--;
    }
    os_mutex2_exit(&q.mutex);
    if (r == nullptr)
        return;
    // A request without an owner is served with check 1, while merge_write serves with check 0.
    serve_one(ctx, r, work, r->owner != nullptr ? r->owner->check : 1);
    int64_t tick = 0;
    complete(ctx, r, tick);
    slow_report(r);
    os_iostat_record(r);
    // Statistics and the slow report run before release, because release clears the owner and both
    // ticks.
    release({r});
}

// The merge rule; the group comes out in ascending page order.
void collect(IoQueue &q, std::vector<os_io_req *> &group)
{
    // Removes from the queue, under its mutex, either the oldest request alone or a run of
    // requests for neighbouring pages; group receives them, and an empty queue leaves group empty.
    group.clear();
    os_mutex2_enter(&q.mutex);
    os_io_req *oldest = q.first;
    if (oldest == nullptr) {
        os_mutex2_exit(&q.mutex);
        return;
    }
    // io_merge_pages sets m, the number of pages per merge block; a value of 0 or less means 1,
    // which disables merging.
    const uint32_t m =
        global_os_var.io_merge_pages > 0 ? static_cast<uint32_t>(global_os_var.io_merge_pages) : 1;
    // A request without an owner, a length other than one page, or merging turned off means the
    // oldest request leaves alone.
    bool alone = oldest->owner == nullptr || oldest->length != page_size() || m == 1;
    if (!alone && oldest->start_tick != 0) {
        int64_t waited = g_usec_tick() - oldest->start_tick;
        alone = waited > (oldest->operation == OS_IO_WRITE ? kWriteWaitUs : kReadWaitUs);
    }
    if (alone) {
        list_unlink(q.first, q.last, oldest);
        q.count--;
        os_mutex2_exit(&q.mutex);
        group.push_back(oldest);
        return;
    }
    // Pages are grouped in aligned blocks of m: with m 4, page 13 lies in block 3 (pages 12 to 15)
    // and takes slot 1.
    std::vector<os_io_req *> slot(m, nullptr);
    const uint32_t block = oldest->owner->page_no / m;
    slot[oldest->owner->page_no % m] = oldest;
    uint32_t placed = 0;
    int scanned = 0;
    // Up to kScanMax requests behind the oldest are inspected, stopping once all m slots are
    // filled; the oldest already holds one slot.
    for (os_io_req *r = oldest->next; r != nullptr && scanned < kScanMax && placed + 1 < m;
         r = r->next, scanned++) {
        if (r->owner == nullptr || r->handle != oldest->handle || r->length != page_size() ||
            r->operation != oldest->operation || r->scatter ||
            r->owner->group_id != oldest->owner->group_id ||
            r->owner->file_id != oldest->owner->file_id || r->owner->page_no / m != block)
            continue;
        // The earlier request of a page keeps its slot: one page's writes
        // leave in queue order.
        uint32_t s = r->owner->page_no % m;
        if (slot[s] != nullptr)
            continue;
        slot[s] = r;
        placed++;
    }
    // Only the unbroken run of filled slots from the lowest one leaves the queue: with pages 12,
    // 13 and 15 present, 12 and 13 form the group and 15 stays queued.
    uint32_t i = 0;
    while (i < m && slot[i] == nullptr)
        i++;
    for (; i < m && slot[i] != nullptr; i++) {
        list_unlink(q.first, q.last, slot[i]);
        q.count--;
        group.push_back(slot[i]);
    }
    os_mutex2_exit(&q.mutex);
}

// Serves one group from collect. A single request is written as it is. Several requests have their
// prepared images laid end to end in work and go out as one write of the summed length at the
// lowest page's offset.
void merge_write(sess_ctx *ctx, IoQueue &q, char *work)
{
    std::vector<os_io_req *> group;
    collect(q, group);
    if (group.empty())
        return;
    // A lone request is served with check 0 and completed like any io_fifo request.
    if (group.size() == 1) {
        os_io_req *r = group[0];
        serve_one(ctx, r, work, 0);
        int64_t tick = 0;
        complete(ctx, r, tick);
        slow_report(r);
        os_iostat_record(r);
        release(group);
        return;
    }
    // work holds io_merge_pages pages (thread_loop sizes it that way), enough for a full group of
    // m. Each image lands at the running offset, either placed there by the host through
    // page_set_buf or copied in with memcpy.
    uint32_t at = 0;
    for (os_io_req *r : group) {
        char *pos = work + at;
        const global_os_hook_t &h = global_os_hook;
        if (h.page_need_copy != nullptr && h.page_need_copy(ctx, r->owner, r->buffer)) {
            if (h.page_set_buf != nullptr)
                h.page_set_buf(ctx, r->owner, pos);
        } else {
            memcpy(pos, r->buffer, static_cast<size_t>(r->length));
        }
        if (h.page_prepare != nullptr)
            h.page_prepare(ctx, r->owner, pos);
        at += static_cast<uint32_t>(r->length);
    }
    os_io_req *low = group[0];
    os_io_low(ctx, low->handle, low->offset, work, at, low->operation, low->scatter,
              low->multi_page, 0);
    int64_t tick = 0;
    for (os_io_req *r : group) {
        complete(ctx, r, tick);
        slow_report(r);
    }
    // For the merge record, the head carries the summed length and links to the rest of the group:
    // four 8192-byte pages are recorded as one operation of 32768 bytes. The links are cleared
    // again before release.
    low->length = static_cast<int32_t>(at);
    for (size_t k = 0; k + 1 < group.size(); k++) {
        group[k]->next = group[k + 1];
        group[k + 1]->prev = group[k];
    }
    os_iostat_record_merge(low);
    for (os_io_req *r : group)
        r->next = r->prev = nullptr;
    release(group);
}

// The serving loop of one thread on one queue.
void thread_loop(sess_ctx *ctx, IoQueue &q)
{
    // Merged writes happen only in I/O mode 1 on queue 1, which in that mode receives only writes
    // from os_io; every other case serves requests one at a time, oldest first.
    const bool second = &q == &g_sys.queue[1];
    const bool mode1 = ini_get(WVINI_IDX_IO_MODE, 0) == 1;
    size_t pages = mode1 && global_os_var.io_merge_pages > 0
                       ? static_cast<size_t>(global_os_var.io_merge_pages)
                       : 1;
    // One page per merge slot, plus 512 bytes so that align512 leaves the full area usable.
    void *raw = os_malloc(static_cast<size_t>(page_size()) * pages + 512);
    if (raw == nullptr)
        out_of_memory();
    char *work = align512(raw);
    for (;;) {
        // Each queued request and each shutdown post wakes the thread once; while the host's pause
        // hook returns true, the thread sleeps in 100-unit steps before serving.
        os_semaphore_p(&q.sem);
        while (global_os_hook.io_pause != nullptr && global_os_hook.io_pause(32))
            os_thread_sleep(100);
        // Queued requests are served before the thread stops.
        os_mutex2_enter(&q.mutex);
        bool empty = q.first == nullptr;
        os_mutex2_exit(&q.mutex);
        if (empty) {
            if (__atomic_load_n(&g_sys.exit_flag, __ATOMIC_ACQUIRE))
                break;
            continue;
        }
        // An empty wake-up ends the thread only after the exit flag is set; otherwise the thread
        // goes back to waiting.
        if (mode1 && second)
            merge_write(ctx, q, work);
        else
            io_fifo(ctx, q, work);
    }
    os_free(raw);
}

void *io_thread(void *arg)
{
    IoQueue &q = *static_cast<IoQueue *>(arg);
    // The thread's record and the context every transfer of the thread is
    // given: the storage-manager client reaches the tasks and the page check
    // through ctx.thrd, whether or not a host registers the thread.
    os_io_thrd_rec rec{};
    sess_ctx ctx{};
    ctx.sess_no = -1;
    ctx.sess_id = -1;
    os_thread_vtab_reg_ex(&ctx, &rec, 'O', "wv_osio_thd", "os io thread", -1, __FILE__, __LINE__);
    ctx.thrd = &rec;
    // Storage-manager I/O tasks are created only when both a buffer check and the task creator
    // exist, and they are freed on exit only when the freeing entry point exists.
    if (g_buf_check != nullptr && g_asm3.io_tsk_create != nullptr) {
        rec.check = g_buf_check;
        while (rec.n_tasks < OS_ASM_IO_TASKS)
            rec.tasks[rec.n_tasks++] = g_asm3.io_tsk_create();
    }
    thread_loop(&ctx, q);
    if (g_asm3.io_tsk_free_real != nullptr)
        for (uint32_t i = 0; i < rec.n_tasks; i++)
            g_asm3.io_tsk_free_real(rec.tasks[i]);
    rec.n_tasks = 0;
    // The thread leaves the host's registry before it counts itself as
    // ended: once the tear-down has seen every count, no thread touches the
    // host's table or the engine again.
    os_thread_exit_ex(&ctx);
    // n_stopped is counted under task_mutex, the same lock under which os_file_sys_destory
    // compares it with n_started.
    os_mutex2_enter(&g_sys.task_mutex);
    g_sys.n_stopped++;
    os_mutex2_exit(&g_sys.task_mutex);
    return nullptr;
}

// Each queue's semaphore starts at 0, so a thread blocks until os_io or the tear-down posts to it.
void queue_init(IoQueue &q)
{
    os_mutex2_create(&q.mutex);
    os_cond_create(&q.cond, 0);
    os_semaphore_create2(&q.sem, 0);
    q.count = 0;
    q.first = q.last = nullptr;
}

void queue_free(IoQueue &q)
{
    os_mutex2_free(&q.mutex);
    os_cond_free(&q.cond);
    os_semaphore_free(&q.sem);
    q.first = q.last = nullptr;
}

// Appends to a caller's growing array: a full one is replaced by one twice
// the count, the caller's own never freed.
template <typename T> void grow_push(T *&arr, T *caller, uint32_t &cap, uint32_t &n, const T &v)
{
    if (n == cap) {
        // The array doubles when full: capacity 4 with 4 entries becomes 8, and an empty one grows
        // to 1. The caller's capacity must match the real length of its array.
        uint32_t ncap = n > 0 ? 2 * n : 1;
        T *bigger = static_cast<T *>(os_malloc(sizeof(T) * ncap));
        // If the bigger allocation fails, v is not added and n stays as it was.
        if (bigger == nullptr)
            return;
        if (n > 0)
            memcpy(bigger, arr, sizeof(T) * n);
        if (arr != caller)
            os_free(arr);
        arr = bigger;
        cap = ncap;
    }
    arr[n++] = v;
}

// Collects, from the whole pool, the owners of requests in status 5, and also those in status 4
// when local is set; owners in group 3 are skipped. Returns the caller's array or a grown
// replacement, and *capacity becomes the number of entries.
os_page_owner **pages_by_status(uint32_t *capacity, os_page_owner **array, bool local)
{
    uint32_t cap = capacity != nullptr ? *capacity : 0, n = 0;
    os_page_owner **out = array;
    if (g_sys.reqs == nullptr) {
        if (capacity != nullptr)
            *capacity = 0;
        return out;
    }
    // free_mutex is the lock under which os_io sets owners and release clears them, so no owner
    // changes during the scan.
    os_mutex2_enter(&g_sys.free_mutex);
    for (uint32_t i = 0; i < g_sys.n_reqs; i++) {
        os_page_owner *o = g_sys.reqs[i].owner;
        if (o == nullptr || o->group_id == 3)
            continue;
        if (o->status == 5 || (local && o->status == 4))
            grow_push(out, array, cap, n, o);
    }
    os_mutex2_exit(&g_sys.free_mutex);
    if (capacity != nullptr)
        *capacity = n;
    return out;
}

} // namespace
} // namespace wv::osfile

using namespace wv::osfile;

extern "C" {

os_sys_t *os_sys_get(void)
{
    return &g_sys;
}

// Runs a full I/O thread on the given queue: it registers, serves until shutdown, then counts
// itself as stopped.
void *os_io_thread(void *queue)
{
    return io_thread(queue);
}

// Runs the serving loop on the caller's own session, with no thread registration and no stop
// count.
void os_io_thread_sema(sess_ctx *session, void *, void *queue)
{
    thread_loop(session, *static_cast<IoQueue *>(queue));
}

void os_io_fifo(sess_ctx *session, void *queue, void *buffer)
{
    io_fifo(session, *static_cast<IoQueue *>(queue), static_cast<char *>(buffer));
}

void os_io_merge_write(sess_ctx *session, void *queue, void *buffer)
{
    merge_write(session, *static_cast<IoQueue *>(queue), static_cast<char *>(buffer));
}

// Starts the engine. With n_io_thread at 0 or below, only the exit flag is cleared, running stays
// unset and os_io serves everything synchronously. Otherwise the function allocates 64n pool
// requests, an index and 64n write tasks, fills both free lists and starts n threads on each of
// the two queues.
int32_t os_file_sys_init(void *context)
{
    g_sys.n_stopped = 0;
    const int32_t n = global_os_var.n_io_thread;
    if (n <= 0) {
        g_sys.exit_flag = 0;
        return 1;
    }
    os_mutex2_create(&g_sys.task_mutex);
    os_event2_create(&g_sys.task_event);
    os_event2_reset(&g_sys.task_event);
    g_sys.task_free = g_sys.task_queued = nullptr;
    share_state_reset();
    g_sys.n_task_free = g_sys.n_task_queued = 0;
    // The hash exists only when the host supplies a creator; its mutex is created either way.
    g_sys.hash = global_os_hook.hash_create != nullptr ? global_os_hook.hash_create(1000) : nullptr;
    os_mutex2_create(&g_sys.hash_mutex);
    const uint32_t total = static_cast<uint32_t>(n) * kReqsPerThread;
    g_sys.n_threads = static_cast<uint32_t>(n);
    g_sys.n_reqs = total;
    g_sys.reqs = static_cast<os_io_req *>(must_alloc(sizeof(os_io_req) * total));
    g_sys.exit_flag = 0;
    os_mutex2_create(&g_sys.free_mutex);
    os_cond_create(&g_sys.free_cond, 0);
    os_semaphore_create2(&g_sys.free_sem, 0);
    g_sys.free_first = g_sys.free_last = nullptr;
    g_sys.free_count = 0;
    os_iostat_init(context);
    g_sys.index = static_cast<uint32_t *>(must_alloc(sizeof(uint32_t) * total));
    queue_init(g_sys.queue[0]);
    queue_init(g_sys.queue[1]);
    g_sys.tasks = static_cast<WriteTask *>(must_alloc(sizeof(WriteTask) * total));
    // Every push onto the free list is matched by one post, so free_sem starts equal to the pool
    // size.
    for (uint32_t i = 0; i < total; i++) {
        os_io_req *r = &g_sys.reqs[i];
        os_mutex2_enter(&g_sys.free_mutex);
        list_push(g_sys.free_first, g_sys.free_last, r);
        g_sys.free_count++;
        os_mutex2_exit(&g_sys.free_mutex);
        os_semaphore_v(&g_sys.free_sem);
        // The index groups requests by i mod n: with n 2, requests 0, 1, 2 and 3 are stored at
        // positions 0, 64, 1 and 65.
        g_sys
            .index[i / static_cast<uint32_t>(n) + (i % static_cast<uint32_t>(n)) * kReqsPerThread] =
            i;
        // Write tasks are pushed at the head of their free list, so after the loop the last task
        // is at the head.
        WriteTask *t = &g_sys.tasks[i];
        t->next = g_sys.task_free;
        t->prev = nullptr;
        if (g_sys.task_free != nullptr)
            g_sys.task_free->prev = t;
        g_sys.task_free = t;
        g_sys.n_task_free++;
    }
    for (int32_t i = 0; i < n; i++) {
        os_thread_create_with_cpu_bind(static_cast<sess_ctx *>(context), "wv_osio_thd", -1,
                                       io_thread, &g_sys.queue[0], nullptr, "os_io_thread", 1);
        os_thread_create_with_cpu_bind(static_cast<sess_ctx *>(context), "wv_osio_thd", -1,
                                       io_thread, &g_sys.queue[1], nullptr, "os_io_thread", 1);
    }
    // Every started thread counts once in n_stopped on exit, so the tear-down waits for exactly
    // 2n.
    g_sys.n_started = 2 * n;
    g_sys.running = 1;
    os_thread_sleep(50);
    return 1;
}

// Sets the exit flag before anything else so that threads woken from here on can end. If the
// engine never started, it returns at once, with nothing freed.
int32_t os_file_sys_destory(void)
{
    __atomic_store_n(&g_sys.exit_flag, 1, __ATOMIC_RELEASE);
    if (!g_sys.running)
        return 0;
    // One post per thread on each queue, so each thread can see the flag once its queue is empty.
    for (uint32_t i = 0; i < g_sys.n_threads; i++) {
        os_semaphore_v(&g_sys.queue[0].sem);
        os_semaphore_v(&g_sys.queue[1].sem);
    }
    for (;;) {
        os_mutex2_enter(&g_sys.task_mutex);
        bool all = g_sys.n_stopped == g_sys.n_started;
        os_mutex2_exit(&g_sys.task_mutex);
        if (all)
            break;
        // A thread can spend a post on a round that finds the request it was
        // posted for already taken by another thread of its queue; one post
        // a thread is then one too few and that thread would wait forever.
        os_semaphore_v(&g_sys.queue[0].sem);
        os_semaphore_v(&g_sys.queue[1].sem);
        os_thread_sleep(1);
    }
    // Freed only after every thread has counted itself as stopped, so no thread still touches the
    // queues or the pool.
    os_free(g_sys.index);
    queue_free(g_sys.queue[0]);
    queue_free(g_sys.queue[1]);
    if (global_os_hook.hash_free != nullptr && g_sys.hash != nullptr)
        global_os_hook.hash_free(g_sys.hash);
    g_sys.hash = nullptr;
    os_mutex2_free(&g_sys.hash_mutex);
    os_mutex2_free(&g_sys.free_mutex);
    os_cond_free(&g_sys.free_cond);
    os_semaphore_free(&g_sys.free_sem);
    os_free(g_sys.reqs);
    g_sys.reqs = nullptr;
    g_sys.n_reqs = 0;
    os_mutex2_free(&g_sys.task_mutex);
    os_event2_free(&g_sys.task_event);
    os_free(g_sys.tasks);
    g_sys.tasks = nullptr;
    g_sys.running = 0;
    os_iostat_deinit();
    return 0;
}

// Dispatches on the handle type: storage-manager handles, storage handles, or the local transfer.
// The scatter flag reaches only the storage manager and the local path, and multi_page only the
// storage back-end.
int32_t os_io_low(sess_ctx *session, os_file_handle handle, int64_t offset, void *buffer,
                  uint32_t length, int32_t operation, int32_t scatter, int32_t multi_page,
                  uint8_t check)
{
    if (handle_is_asm(handle))
        return os_asm_io_low(session, handle, offset, buffer, length, operation, scatter, check);
    if (handle_is_wfs(handle))
        return os_wfs_io_low(session, handle, offset, buffer, length, operation, 0, multi_page);
    return os_io_low_real(session, handle, offset, buffer, length, operation, scatter);
}

int32_t os_wfs_io_low(sess_ctx *, os_file_handle handle, int64_t offset, void *buffer,
                      uint32_t length, int32_t operation, int32_t, int32_t multi_page)
{
    // Multi-page reads use the client's multi-page reader when it has one. A failed read halts the
    // process, so the function returns 1 whenever it returns at all.
    if (operation == OS_IO_READ) {
        os_wfs_file_read_fn rd = multi_page && g_wfs.file_read_for_multi_page != nullptr
                                     ? g_wfs.file_read_for_multi_page
                                     : g_wfs.read_by_offset;
        int32_t code = rd(wfs_conn(), handle, offset, buffer, length, 0xFFFF);
        if (code < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_wfs_io_low->os_wfs_file_read_by_offset error! handle: 0x%x, "
                           "offset:%lld, length:%d, [CODE: %d]",
                           static_cast<unsigned>(handle), static_cast<long long>(offset),
                           static_cast<int>(length), code);
            wv_sys_halt("os_wfs_io_low read failed", code);
        }
        return 1;
    }
    // With a flush entry point, the page data is not sent: the client gets only the offset, the
    // header word at byte 28 and a checksum.
    if (g_wfs.file_flush != nullptr) {
        const auto *p = static_cast<const unsigned char *>(buffer);
        bool empty_form = false;
        uint64_t word = page_flush_word(p, length, &empty_form);
        uint32_t checksum = 0;
        // The checksum stays 0 unless validation is configured, the transfer has at least 8 bytes
        // and the page is not in the empty form; it covers at most one page.
        if (ini_get(WVINI_IDX_WFS_PAGE_FLUSH_VALIDATE, 0) != 0 && length >= 8) {
            if (!empty_form)
                checksum =
                    os_file_gen_page_checksum_for_wfs(buffer, 1,
                                                      length < static_cast<uint32_t>(page_size())
                                                          ? length
                                                          : static_cast<uint32_t>(page_size()));
        }
        int32_t code = g_wfs.file_flush(wfs_conn(), handle, offset, word, checksum);
        // Code -14595 first produces a page validation report with the checksum and buffer, then
        // halts like any other failure below.
        if (code == -14595)
            elog_report_validate_page_error(global_os_var.wfs_sys, checksum, 0, 0, buffer, length);
        if (code < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_wfs_io_low->os_wfs_file_flush error! handle: 0x%x, offset:%lld, "
                           "length:%d, [CODE: %d]",
                           static_cast<unsigned>(handle), static_cast<long long>(offset),
                           static_cast<int>(length), code);
            wv_sys_halt("os_wfs_io_low write failed", code);
        }
        return 1;
    }
    // Without a flush entry point, the page is written as data; a failure halts the process here
    // too.
    int32_t code = g_wfs.write_by_offset(wfs_conn(), handle, offset, length, buffer, 1);
    if (code < 0) {
        elog_report_ex(ELOG_ERROR,
                       "os_wfs_io_low->os_wfs_file_write_by_offset error! handle: 0x%x, "
                       "offset:%lld, length:%d, [CODE: %d]",
                       static_cast<unsigned>(handle), static_cast<long long>(offset),
                       static_cast<int>(length), code);
        wv_sys_halt("os_wfs_io_low write failed", code);
    }
    return 1;
}

int32_t os_io(sess_ctx *session, os_file_handle handle, int64_t offset, void *buffer,
              uint32_t length, int32_t operation, int32_t kind, os_page_owner *owner, void *)
{
    const global_os_hook_t &h = global_os_hook;
    // The scatter bit travels apart from the operation, so the queues and statistics see only the
    // plain read or write.
    const int32_t op = operation & ~OS_IO_SCATTER;
    const int32_t scatter = (operation & OS_IO_SCATTER) ? 1 : 0;
    // A transfer counts as multi-page when it has an owner, uses a buffer other than the owner's
    // page buffer and is not exactly one page long.
    const int32_t multi =
        owner != nullptr && buffer != owner->buf && length != static_cast<uint32_t>(page_size());
    const uint8_t check = owner != nullptr ? owner->check : 0;
    // Without running threads nothing would serve a queue.
    if (!g_sys.running)
        kind = OS_IO_SYNC;
    // The synchronous path serves on the caller's thread and reports through page_io_done before
    // returning.
    if (kind == OS_IO_SYNC) {
        void *priv = nullptr;
        char *wbuf = static_cast<char *>(buffer);
        // operation still holds the scatter bit here, so only a plain write with an owner is
        // prepared by the host; the private copy is one page plus room for alignment and is freed
        // after the transfer.
        if (operation == OS_IO_WRITE && owner != nullptr) {
            if (h.page_need_copy != nullptr && h.page_need_copy(session, owner, buffer)) {
                priv = os_malloc(static_cast<size_t>(page_size()) + 520);
                if (priv == nullptr)
                    out_of_memory();
                wbuf = align512(priv);
                if (h.page_set_buf != nullptr)
                    h.page_set_buf(session, owner, wbuf);
            }
            if (h.page_prepare != nullptr)
                h.page_prepare(session, owner, wbuf);
        }
        int32_t r = os_io_low(session, handle, offset, wbuf, length, op, scatter, multi, check);
        // The multi-page flag given to page_io_done is set only for reads longer than one page.
        if (r && !scatter && h.page_io_done != nullptr)
            h.page_io_done(session, buffer,
                           op == OS_IO_READ && length > static_cast<uint32_t>(page_size()) ? 1 : 0,
                           owner);
        os_free(priv);
        return r;
    }
    int64_t token = 0;
    // A storage read is started asynchronously here, and its token travels with the request for
    // serve_one to wait on. A token of 0 means the read finished at once, so it completes now,
    // without a pool request.
    if (op == OS_IO_READ && handle_is_wfs(handle) && g_wfs.async_read_by_offset != nullptr) {
        int32_t code =
            g_wfs.async_read_by_offset(wfs_conn(), handle, offset, buffer, length, &token);
        if (code < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_wfs_file_async_read_by_offset error! handle: 0x%x, offset: %lld, "
                           "%d, [CODE: %d]",
                           static_cast<unsigned>(handle), static_cast<long long>(offset),
                           static_cast<int>(length), code);
            wv_sys_halt("os_wfs_file_async_read_by_offset failed", code);
        }
        if (token == 0) {
            if (h.page_io_done != nullptr)
                h.page_io_done(session, buffer, length > static_cast<uint32_t>(page_size()) ? 1 : 0,
                               owner);
            return 1;
        }
    }
    // start_tick is also what marks a request as timed for the slow report, statistics and
    // timeouts; it stays 0 when timing is off.
    int64_t start = timed() ? g_usec_tick() : 0;
    os_io_req *r = nullptr;
    // Blocks until a pool request is free. If the list is empty after a post, the thread sleeps
    // briefly and waits for another post.
    for (;;) {
        os_semaphore_p(&g_sys.free_sem);
        os_mutex2_enter(&g_sys.free_mutex);
        r = g_sys.free_first;
        if (r != nullptr) {
            list_unlink(g_sys.free_first, g_sys.free_last, r);
            g_sys.free_count--;
            r->end_tick = 0;
            r->owner = owner;
            r->start_tick = start;
        }
        os_mutex2_exit(&g_sys.free_mutex);
        if (r != nullptr)
            break;
        os_thread_sleep(1);
    }
    // The request belongs to the engine until release, so buffer and owner must stay valid until
    // completion.
    r->kind = kind;
    r->operation = op;
    r->scatter = scatter;
    r->handle = handle;
    r->buffer = buffer;
    r->offset = offset;
    r->length = static_cast<int32_t>(length);
    r->async_token = token;
    r->multi_page = multi;
    IoQueue *q;
    // In I/O mode 1, reads go to queue 0 and writes to queue 1, the one that merge_write serves.
    if (ini_get(WVINI_IDX_IO_MODE, 0) == 1) {
        q = &g_sys.queue[op == OS_IO_READ ? 0 : 1];
    } else {
        // A plain counter: a race only changes the alternation.
        uint32_t v = __atomic_add_fetch(&g_queue_counter, 1, __ATOMIC_RELAXED);
        // An odd counter value picks queue 1: values 1, 2 and 3 give queues 1, 0 and 1.
        q = &g_sys.queue[(v & 1) ? 1 : 0];
    }
    os_mutex2_enter(&q->mutex);
    list_push(q->first, q->last, r);
    q->count++;
    os_mutex2_exit(&q->mutex);
    // One post per queued request, made after the unlock, wakes exactly one thread of that queue.
    os_semaphore_v(&q->sem);
    return 1;
}

int32_t os_file_read(sess_ctx *session, os_file_handle handle, int64_t offset, void *buffer,
                     uint32_t length, int32_t kind, os_page_owner *owner, void *reserved)
{
    // With no I/O threads configured, every request is served synchronously, whatever kind the
    // caller asked for.
    if (global_os_var.n_io_thread == 0)
        kind = OS_IO_SYNC;
    return os_io(session, handle, offset, buffer, length, OS_IO_READ, kind, owner, reserved);
}

int32_t os_file_write(sess_ctx *session, os_file_handle handle, int64_t offset, void *buffer,
                      uint32_t length, int32_t kind, os_page_owner *owner, void *reserved)
{
    if (global_os_var.n_io_thread == 0)
        kind = OS_IO_SYNC;
    return os_io(session, handle, offset, buffer, length, OS_IO_WRITE, kind, owner, reserved);
}

int32_t os_io_complete(void *context, os_io_req *request)
{
    // A fresh tick for each call, so each request completed this way reads the clock on its own.
    int64_t tick = 0;
    complete(context, request, tick);
    return 1;
}

// The collected group has already left the queue, so the caller holds the only references to it;
// it is returned linked in ascending page order, or as null when the queue was empty. The result
// is always 0.
int32_t os_io_collect_consecutive_page(void *queue, os_io_req **list)
{
    std::vector<os_io_req *> group;
    collect(*static_cast<IoQueue *>(queue), group);
    os_io_req *prev = nullptr;
    for (os_io_req *r : group) {
        r->prev = prev;
        r->next = nullptr;
        if (prev != nullptr)
            prev->next = r;
        prev = r;
    }
    if (list != nullptr)
        *list = group.empty() ? nullptr : group[0];
    return 0;
}

// Takes a free write task, fills it and pushes it at the head of the queued list, setting
// task_event when that list was empty. Returns null when the engine has no tasks or none is free.
void *os_io_pwr_task_gen(uint16_t a, uint16_t b, uint32_t c, uint64_t d, uint8_t length,
                         const void *data)
{
    // The data area holds 71 bytes; 0 and 255 are the two special lengths.
    if (length > 71 && length != 255)
        return nullptr;
    if (g_sys.tasks == nullptr)
        return nullptr;
    os_mutex2_enter(&g_sys.task_mutex);
    WriteTask *t = g_sys.task_free;
    if (t == nullptr) {
        os_mutex2_exit(&g_sys.task_mutex);
        return nullptr;
    }
    g_sys.task_free = t->next;
    if (g_sys.task_free != nullptr)
        g_sys.task_free->prev = nullptr;
    g_sys.n_task_free--;
    t->a = a;
    t->b = b;
    t->c = c;
    t->d = d;
    t->length = length;
    // A length of 0 copies 4 bytes of data, 255 copies nothing, and 1 to 71 copy that many bytes;
    // data must be non-null unless the length is 255.
    if (length == 0)
        memcpy(t->data, data, 4);
    else if (length != 255)
        memcpy(t->data, data, length);
    bool was_empty = g_sys.task_queued == nullptr;
    t->prev = nullptr;
    t->next = g_sys.task_queued;
    if (g_sys.task_queued != nullptr)
        g_sys.task_queued->prev = t;
    g_sys.task_queued = t;
    g_sys.n_task_queued++;
    if (was_empty)
        os_event2_set(&g_sys.task_event);
    os_mutex2_exit(&g_sys.task_mutex);
    return t;
}

int32_t os_file_extend_normal(sess_ctx *session, os_file_handle handle, int64_t offset,
                              int64_t length, int32_t kind)
{
    constexpr int64_t kFill = 32768;
    const int64_t ps = page_size() > 0 ? page_size() : 8192;
    void *raw = os_malloc(static_cast<size_t>(ps + kFill));
    if (raw == nullptr)
        return 0;
    // Rounds raw up to a page boundary; ps + kFill bytes were allocated, so kFill bytes remain
    // after the rounding. With ps 8192, raw 0x10010 becomes 0x12000.
    char *buf = reinterpret_cast<char *>(
        (reinterpret_cast<uintptr_t>(raw) + static_cast<uintptr_t>(ps) - 1) /
        static_cast<uintptr_t>(ps) * static_cast<uintptr_t>(ps));
    memset(buf, 0xFA, kFill);
    // Storage-manager files are extended through their client before the fill writes below.
    const bool is_asm = handle_is_asm(handle);
    if (is_asm)
        g_asm.file_extend(asm_conn(), handle, offset, length, 0, nullptr, nullptr);
    int64_t au = 0;
    // For ASYNC_NOTIFY on a storage-manager file, writes also stop at multiples of au. Newer
    // clients take 1 MiB shifted by bits 17 to 19 of the handle, times the unit count: with those
    // bits at 2 and one unit, au is 4 MiB.
    if (is_asm && kind == OS_IO_ASYNC_NOTIFY)
        au = g_asm_version > OS_ASM_VERSION_2_MAX
                 ? (int64_t{1} << 20 << ((handle >> 17) & 7)) * global_os_var.asm_au_num
                 : static_cast<int64_t>(global_os_var.asm_au_num) * global_os_var.asm_au_size;
    const int64_t end = offset + length;
    for (int64_t at = offset; at < end;) {
        // Each write ends at the next 32 KiB multiple or at the end: offset 40000 with end 100000
        // gives writes of 25536, 32768 and 1696 bytes.
        int64_t stop = (at / kFill + 1) * kFill;
        if (au > 0 && (at / au + 1) * au < stop)
            stop = (at / au + 1) * au;
        if (stop > end)
            stop = end;
        uint32_t n = static_cast<uint32_t>(stop - at);
        // The synchronous kind writes directly; any other kind goes through os_file_write, forced
        // synchronous and without an owner.
        int32_t ok = kind == OS_IO_SYNC
                         ? os_file_write_by_offset(handle, at, buf, n)
                         : os_file_write(session, handle, at, buf, n, OS_IO_SYNC, nullptr, nullptr);
        if (!ok) {
            os_free(raw);
            return 0;
        }
        at = stop;
    }
    // The flush runs only after every write has succeeded; a failed write returns 0 without it.
    os_file_flush(handle);
    os_free(raw);
    return 1;
}

// Kind 3 uses the simple checksum with seed 0; every other kind uses the strict one.
uint32_t os_file_gen_checksum(const void *buffer, uint32_t length, int32_t kind)
{
    return kind == 3 ? os_file_calc_checksum_simple(buffer, length, 0)
                     : os_file_calc_checksum_strict(buffer, length);
}

// The outputs are zeroed before the checks, so each 0 return leaves zeros behind.
int32_t os_disk_info_asm(const char *path, uint64_t *total_out, uint64_t *free_out)
{
    *total_out = *free_out = 0;
    if (asm_conn() == nullptr || g_asm.disk_info == nullptr)
        return 0;
    return g_asm.disk_info(asm_conn(), path, total_out, free_out);
}

int32_t os_disk_info_normal(const char *path, uint64_t *total_out, uint64_t *free_out)
{
    *total_out = *free_out = 0;
    struct stat st;
    if (stat(path, &st) == 0) {
        // For a character or block device, the total comes from BLKGETSIZE64 and free stays 0;
        // other paths use statfs.
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            int fd = open(path, O_RDONLY);
            uint64_t size = 0;
            if (fd >= 0 && ioctl(fd, BLKGETSIZE64, &size) == 0) {
                close(fd);
                *total_out = size;
                return 1;
            }
            if (fd >= 0)
                close(fd);
        } else {
            // Free space is taken from f_bfree, which also counts blocks reserved for the
            // superuser.
            struct statfs sfs;
            if (statfs(path, &sfs) == 0) {
                *total_out = static_cast<uint64_t>(sfs.f_bsize) * sfs.f_blocks;
                *free_out = static_cast<uint64_t>(sfs.f_bsize) * sfs.f_bfree;
                return 1;
            }
        }
    }
    // errno is that of whichever call failed last: stat, open, ioctl or statfs.
    elog_report_ex(ELOG_ERROR, "Fail to get disk information. errno is %d", errno);
    return 0;
}

int32_t os_disk_info(const char *path, uint64_t *total_out, uint64_t *free_out)
{
    if (path == nullptr || total_out == nullptr || free_out == nullptr)
        return 0;
    if (path_is_asm(path))
        return os_disk_info_asm(path, total_out, free_out);
    return os_disk_info_normal(path, total_out, free_out);
}

// Adds one operation to the read or write totals, split by single-page or multi-page, and to a
// ring of recent operations when one is configured. Untimed requests are not counted.
void os_iostat_record(const os_io_req *r)
{
    if (r->start_tick == 0)
        return;
    int64_t elapsed = r->end_tick - r->start_tick;
    if (elapsed < 0)
        elapsed = 0;
    const int32_t ps = page_size();
    bool single = r->length == ps;
    // A multi-page length counts whole pages: 32768 bytes at page size 8192 is 4 pages, and a page
    // size of 0 counts none.
    uint64_t pages =
        single ? 1 : (ps > 0 ? static_cast<uint64_t>(r->length) / static_cast<uint64_t>(ps) : 0);
    os_iostat *s = &g_iostat;
    // Bit 0 of operation picks the read buckets; elapsed time below 0 is counted as 0.
    bool rd = (r->operation & 1) != 0;
    os_mutex2_enter(&s->mutex);
    os_iostat_triple &t = rd ? (single ? s->single_read : s->multi_read)
                             : (single ? s->single_write : s->multi_write);
    t.n_ops += 1;
    t.n_pages += pages;
    t.usec += static_cast<uint64_t>(elapsed);
    // The ring keeps the last ring_size operations of each direction, the index wrapping through
    // the modulo.
    if (s->ring_size > 0) {
        uint32_t &idx = rd ? s->read_index : s->write_index;
        os_iostat_triple *ring = rd ? s->read_ring : s->write_ring;
        ring[idx % s->ring_size] = os_iostat_triple{1, pages, static_cast<uint64_t>(elapsed)};
        idx++;
    }
    os_mutex2_exit(&s->mutex);
}

// Only the head of a merged group is recorded, carrying the summed length that merge_write set.
void os_iostat_record_merge(const os_io_req *list)
{
    if (list != nullptr)
        os_iostat_record(list);
}

/* ---- Views on the requests in flight ------------------------------------------------ */

os_page_owner **os_io_writing_page_get(uint32_t *capacity, os_page_owner **array)
{
    // Lists the owners of pool requests in status 5; the array and capacity rules are those of
    // pages_by_status.
    return pages_by_status(capacity, array, false);
}

// Lists the owners of pool requests in status 4 or 5.
os_page_owner **os_local_io_page_get(uint32_t *capacity, os_page_owner **array)
{
    return pages_by_status(capacity, array, true);
}

// Returns 1 when any pool request, including one marked as hanging, names this owner, whatever its
// status.
int32_t os_page_is_local_io(const os_page_owner *owner)
{
    if (g_sys.reqs == nullptr || owner == nullptr)
        return 0;
    int32_t found = 0;
    os_mutex2_enter(&g_sys.free_mutex);
    for (uint32_t i = 0; i < g_sys.n_reqs && !found; i++)
        found = g_sys.reqs[i].owner == owner;
    os_mutex2_exit(&g_sys.free_mutex);
    return found;
}

// Counts the pool requests that have an owner, including those marked as hanging.
uint32_t os_io_page_num_get(void)
{
    if (g_sys.reqs == nullptr)
        return 0;
    uint32_t n = 0;
    os_mutex2_enter(&g_sys.free_mutex);
    for (uint32_t i = 0; i < g_sys.n_reqs; i++)
        n += g_sys.reqs[i].owner != nullptr;
    os_mutex2_exit(&g_sys.free_mutex);
    return n;
}

// Lists the group, file and page of every timed request that has waited at least timeout_us, and
// reports the longest wait. *array is replaced when the list outgrows the caller's capacity.
os_io_page_id *os_io_timeout_page_get(int64_t timeout_us, uint32_t *capacity, os_io_page_id **array,
                                      int64_t *longest_out)
{
    os_io_page_id *caller = array != nullptr ? *array : nullptr;
    os_io_page_id *out = caller;
    uint32_t cap = capacity != nullptr ? *capacity : 0, n = 0;
    int64_t longest = 0;
    if (g_sys.reqs != nullptr) {
        int64_t now = g_usec_tick();
        os_mutex2_enter(&g_sys.free_mutex);
        for (uint32_t i = 0; i < g_sys.n_reqs; i++) {
            const os_io_req &r = g_sys.reqs[i];
            if (r.owner == nullptr || r.start_tick == 0)
                continue;
            // For example, with timeout_us 1000000, a request waiting for 1500000 is listed and
            // one waiting for 900000 is not.
            int64_t waited = now - r.start_tick;
            if (waited < timeout_us)
                continue;
            if (waited > longest)
                longest = waited;
            grow_push(out, caller, cap, n,
                      os_io_page_id{r.owner->group_id, r.owner->file_id, r.owner->page_no});
        }
        os_mutex2_exit(&g_sys.free_mutex);
    }
    if (capacity != nullptr)
        *capacity = n;
    if (array != nullptr)
        *array = out;
    if (longest_out != nullptr)
        *longest_out = longest;
    return out;
}

int32_t os_io_timeout_simulation(void)
{
    os_io_req *hit = nullptr;
    if (g_sys.reqs != nullptr) {
        os_mutex2_enter(&g_sys.free_mutex);
        // Marks the first pool request that has an owner as hanging: its completion skips
        // page_io_done, and release never returns it to the pool.
        for (uint32_t i = 0; i < g_sys.n_reqs && hit == nullptr; i++)
            if (g_sys.reqs[i].owner != nullptr) {
                hit = &g_sys.reqs[i];
                __atomic_store_n(&hit->hang, 1, __ATOMIC_RELEASE);
            }
        os_mutex2_exit(&g_sys.free_mutex);
    }
    if (hit == nullptr) {
        aq_fprintf_inner(stdout, "simulation failed\n");
        return 0;
    }
    // Returns 0 whether or not a request was marked; the outcome shows only in the message printed
    // to stdout.
    aq_fprintf_inner(stdout, "page:(%d, %d, %d), status:(%d) simulation io timeout discard\n",
                     hit->owner->group_id, hit->owner->file_id,
                     static_cast<int>(hit->owner->page_no), hit->owner->status);
    return 0;
}

} // extern "C"
