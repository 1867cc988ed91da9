// The parallel I/O engine of the version-3 voting disk: five workers, one per
// copy index, each serving its own FIFO queue, so that the I/O on one copy
// keeps submission order while the copies proceed in parallel. Requests wait
// only for their own tasks; a write returns once enough copies wrote and
// leaves the rest to finish in their workers.
#include "vtdsk3_dll/vtd3_engine.h"

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "base/codec.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_thread.h"

using wv::load_le32;
using wv::load_le64;
using wv::store_le;
using namespace wv::vtd3;

namespace
{

// The one engine record, shared by requesting threads and workers; engine_start fills it and
// engine_stop tears it down.
vtd3_sys g_vtd_sys;

constexpr uint32_t kSector = VTD3_SECTOR;

// The acquire/release pairs match the workers' writes of result and refs, which requesters read
// without a lock.
int32_t load_i32(const int32_t *p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
void store_i32(int32_t *p, int32_t v)
{
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

// Ticks are 32-bit milliseconds. elapsed_since subtracts unsigned, so a wrap still gives the right
// span: start 0xFFFFFFF0 and now 0x10 give 32.
uint32_t now()
{
    return wv::wcr::tick_ms();
}

// The slot serving worker w, or null (a removed copy keeps its index).
vtd3_io_obj *slot_of_worker(uint16_t w)
{
    // Found by copy_index rather than position, because a slot's place in slots need not match its
    // worker; unused slots are skipped.
    for (vtd3_io_obj &s : g_vtd_sys.slots)
        if (s.copy_index == static_cast<int16_t>(w) && s.state != VTD3_WCRV_UNUSED)
            return &s;
    return nullptr;
}

// Pushing at the front and popping at the back makes each list FIFO, which keeps a worker's I/O in
// submission order.
void list_push_front(vtd3_io_list &l, vtd3_io_tsk *t)
{
    t->prev = nullptr;
    t->next = l.front;
    if (l.front != nullptr)
        l.front->prev = t;
    l.front = t;
    if (l.back == nullptr)
        l.back = t;
    l.count++;
}

vtd3_io_tsk *list_pop_back(vtd3_io_list &l)
{
    vtd3_io_tsk *t = l.back;
    if (t == nullptr)
        return nullptr;
    l.back = t->prev;
    if (l.back != nullptr)
        l.back->next = nullptr;
    else
        l.front = nullptr;
    t->prev = t->next = nullptr;
    l.count--;
    return t;
}

void task_destroy(vtd3_io_tsk *t)
{
    os_event2_free(&t->done);
    delete t;
}

// Puts a spare whose references are gone back in the pool, or destroys it.
void pool_put(vtd3_io_tsk *t)
{
    os_mutex2_enter(&g_vtd_sys.pool_lock);
    // The pool keeps at most kPoolTasks spares; any surplus task is destroyed after the lock is
    // dropped.
    bool keep = static_cast<uint32_t>(g_vtd_sys.pool.count) < kPoolTasks;
    if (keep)
        list_push_front(g_vtd_sys.pool, t);
    os_mutex2_exit(&g_vtd_sys.pool_lock);
    if (!keep)
        task_destroy(t);
}

void task_arm(vtd3_io_tsk *t, uint8_t type, uint16_t copy_index, os_file_handle h, uint64_t base,
              uint32_t length)
{
    t->type = type;
    t->copy_index = copy_index;
    t->handle = h;
    t->offset = base;
    t->length = length;
    // Result 2 marks a task not yet done, distinct from 1 (success) and 0 (failure). Of the two
    // references, the requester drops one through release_all and the worker drops the other after
    // the I/O, so whichever finishes last returns the task.
    store_i32(&t->result, 2);
    store_i32(&t->refs, 2);
    // A pooled task may still carry the signal from its last use; resetting it keeps poll_once
    // from seeing that task as finished.
    os_event2_reset(&t->done);
}

bool sector_sound(const uint8_t *s)
{
    // The 4 bytes at offset 508 hold the checksum of the 508 bytes before them, the layout that
    // vtd3_write_buf stamps.
    return load_le32(s + 508) == wv::wcr::storage_checksum(s, 508);
}

// Waits on the pending tasks in slot order, at most kPollMs each; the first
// that finished is returned (its position), -1 when none did.
int poll_once(uint16_t n, vtd3_io_tsk *const *tasks, const bool *pending)
{
    for (int i = 0; i < n; i++) {
        if (!pending[i])
            continue;
        // Pending tasks are waited on one after another, so a pass can take up to kPollMs per
        // pending task before returning -1.
        if (os_event2_wait_timeout(&tasks[i]->done, kPollMs) == 1)
            return i;
    }
    return -1;
}

void release_all(uint16_t n, vtd3_io_tsk **tasks)
{
    for (int i = 0; i < n; i++) {
        // This drops only the requester's reference; a task still running keeps its buffer until
        // its worker frees it too.
        vtd3_io_tsk_free(tasks[i]);
        tasks[i] = nullptr;
    }
}

uint64_t sector_version(const vtd3_io_tsk *t, uint32_t s)
{
    // The first 8 bytes of a sector carry the write version that vtd3_write_buf stamps.
    return load_le64(t->buf + s);
}

} // namespace

// ---- Copy slots ---------------------------------------------------------------------------

void vtd3_io_obj_init(vtd3_io_obj *slot)
{
    if (slot == nullptr)
        return;
    memset(slot, 0, sizeof *slot);
    // -1 marks an absent copy index or handle; vtd3_io_obj_deinit relies on it to skip closing.
    slot->copy_index = -1;
    slot->handle = -1;
    slot->wait_handle = -1;
    slot->state = VTD3_WCRV_UNUSED;
    slot->base = ~0ull;
}

void vtd3_io_obj_deinit(vtd3_io_obj *slot)
{
    if (slot == nullptr)
        return;
    if (slot->handle != -1)
        os_file_close(slot->handle);
    if (slot->wait_handle != -1)
        os_file_close(slot->wait_handle);
    vtd3_io_obj_init(slot);
}

void vtd3_io_obj_info_set(vtd3_io_obj *slot, int32_t n_in_flight, int16_t copy_index,
                          os_file_handle handle, os_file_handle wait_handle, uint8_t state,
                          const char *path, uint64_t base)
{
    if (slot == nullptr)
        return;
    slot->n_in_flight = n_in_flight;
    slot->copy_index = copy_index;
    slot->handle = handle;
    slot->wait_handle = wait_handle;
    slot->state = state;
    memset(slot->path, 0, sizeof slot->path);
    if (path != nullptr)
        snprintf(slot->path, sizeof slot->path, "%.256s", path);
    slot->base = base;
}

void vtd3_io_obj_copy(const vtd3_io_obj *from, vtd3_io_obj *to)
{
    // A self-copy is skipped because memcpy must not overlap.
    if (from != nullptr && to != nullptr && from != to)
        memcpy(to, from, sizeof *to);
}

// ---- Tasks and queues -------------------------------------------------------------------

const char *vtd3_io_type_str_get(uint8_t type)
{
    static const char *const names[] = {"NONE",      "EXIT",     "WRITE", "READ",
                                        "WRITE_LOW", "READ_LOW", "INIT",  "READ_NO_CHECK"};
    // The table is indexed by type value, so its order must follow the type numbering;
    // out-of-range types read "UNKNOWN".
    return type < sizeof names / sizeof names[0] ? names[type] : "UNKNOWN";
}

vtd3_io_tsk *vtd3_io_tsk_create()
{
    vtd3_io_tsk *t = new (std::nothrow) vtd3_io_tsk;
    if (t == nullptr)
        wv_sys_halt("vtd create io tsk out of memory.", -1);
    // Only the fields before inline_buf are cleared; the inline buffer is left as it is.
    memset(static_cast<void *>(t), 0, offsetof(vtd3_io_tsk, inline_buf));
    t->buf = t->inline_buf;
    os_event2_create(&t->done);
    return t;
}

void vtd3_io_tsk_free(vtd3_io_tsk *task)
{
    if (task == nullptr)
        return;
    // Only the last of the two references returns the task.
    if (__atomic_sub_fetch(&task->refs, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    // The heap buffer is released here, so a pooled task always starts with its inline buffer.
    if (task->heap_raw != nullptr) {
        free(task->heap_raw);
        task->heap_raw = nullptr;
        task->buf = task->inline_buf;
    }
    pool_put(task);
}

void vtd3_sys_io_tsk_enqueue(vtd3_io_tsk *task)
{
    uint16_t w = task->copy_index;
    os_mutex2_enter(&g_vtd_sys.queue_lock[w]);
    list_push_front(g_vtd_sys.queues[w], task);
    os_mutex2_exit(&g_vtd_sys.queue_lock[w]);
    // There is one post per queued task, made after unlocking, so each wait in
    // vtd3_sys_io_tsk_check matches one entry.
    os_semaphore_v(&g_vtd_sys.sems[w]);
}

vtd3_io_tsk *vtd3_sys_io_tsk_check(uint16_t worker)
{
    os_semaphore_p(&g_vtd_sys.sems[worker]);
    os_mutex2_enter(&g_vtd_sys.queue_lock[worker]);
    vtd3_io_tsk *t = list_pop_back(g_vtd_sys.queues[worker]);
    os_mutex2_exit(&g_vtd_sys.queue_lock[worker]);
    return t;
}

int32_t vtd3_file_write_by_offset(os_file_handle handle, uint64_t offset, const void *buffer,
                                  uint32_t length)
{
    // A zero length succeeds without any I/O.
    if (length == 0)
        return 1;
    const auto *p = static_cast<const uint8_t *>(buffer);
    if ((static_cast<uint32_t>(handle) & 0x40000000u) != 0) {
        // The distributed storage writes whole sectors only; a failed piece
        // ends the write so that later sectors never land past a hole.
        for (uint32_t done = 0; done < length; done += kSector) {
            // Example: three sectors plus 100 bytes take four writes, the last of 100 bytes.
            uint32_t n = length - done < kSector ? length - done : kSector;
            if (os_file_write_by_offset(handle, static_cast<int64_t>(offset + done), p + done, n) !=
                1)
                return 0;
        }
        return 1;
    }
    return os_file_write_by_offset(handle, static_cast<int64_t>(offset), p, length) == 1 ? 1 : 0;
}

// ---- Engine ---------------------------------------------------------------------------------

void vtd3_pll_io_prepare(uint8_t type, uint32_t length, uint16_t *n_out, vtd3_io_tsk **tasks_out)
{
    vtd3_sys &sys = g_vtd_sys;
    vtd3_io_tsk *spare[VTD3_MAX_COPIES] = {};
    os_mutex2_enter(&sys.pool_lock);
    // All spares are taken under a single lock; any shortfall in the pool is made up outside it
    // with new tasks.
    for (vtd3_io_tsk *&t : spare)
        t = list_pop_back(sys.pool);
    os_mutex2_exit(&sys.pool_lock);
    for (vtd3_io_tsk *&t : spare)
        if (t == nullptr)
            t = vtd3_io_tsk_create();
    for (int i = 0; i < VTD3_MAX_COPIES; i++)
        tasks_out[i] = nullptr;

    // An exit task goes to every worker index whether or not a copy uses it; it carries no handle
    // and no length.
    if (type == VTD3_IO_EXIT) {
        for (uint16_t i = 0; i < VTD3_MAX_COPIES; i++) {
            task_arm(spare[i], type, i, -1, 0, 0);
            tasks_out[i] = spare[i];
        }
        *n_out = VTD3_MAX_COPIES;
        return;
    }

    os_mutex2_enter(&sys.copies_lock);
    uint16_t n = sys.n_copy;
    for (uint16_t i = 0; i < n; i++) {
        vtd3_io_obj &s = sys.slots[i];
        // A copy with VTD3_IN_FLIGHT_MAX requests outstanding counts as hung: it is marked failed
        // and gets no more work.
        if (s.n_in_flight >= VTD3_IN_FLIGHT_MAX) {
            s.state = VTD3_WCRV_FAILED;
            continue;
        }
        // A copy that is not OK leaves a null in tasks_out[i]; callers count that slot as finished
        // without success.
        if (s.state != VTD3_WCRV_OK)
            continue;
        s.n_in_flight++;
        // tasks_out is indexed by slot, while copy_index picks the worker queue. n_in_flight rises
        // here under copies_lock and falls in vtd3_pll_io_finish.
        task_arm(spare[i], type, static_cast<uint16_t>(s.copy_index), s.handle, s.base, length);
        tasks_out[i] = spare[i];
        spare[i] = nullptr;
    }
    os_mutex2_exit(&sys.copies_lock);
    *n_out = n;

    // A request larger than VTD3_INLINE_BUF gets a heap buffer rounded up to a sector boundary,
    // which needs kSector to be a power of two; the extra kSector bytes cover the rounding. With a
    // 512-byte sector, address 0x1010 becomes 0x1200.
    if (length > VTD3_INLINE_BUF) {
        for (uint16_t i = 0; i < n; i++) {
            vtd3_io_tsk *t = tasks_out[i];
            if (t == nullptr)
                continue;
            t->heap_raw = malloc(static_cast<size_t>(length) + kSector);
            if (t->heap_raw == nullptr)
                wv_sys_halt("vtd3 IO alloc buf out of memory.", -1);
            auto a = reinterpret_cast<uintptr_t>(t->heap_raw);
            t->buf = reinterpret_cast<uint8_t *>((a + kSector - 1) & ~uintptr_t{kSector - 1});
        }
    }
    // Spares not handed out, those of skipped copies, go back to the pool.
    for (vtd3_io_tsk *t : spare)
        if (t != nullptr)
            pool_put(t);
}

void vtd3_pll_io_finish(uint16_t worker, int32_t ok)
{
    vtd3_sys &sys = g_vtd_sys;
    os_mutex2_enter(&sys.copies_lock);
    // The slot is found by worker because its position in slots may have changed since the task
    // was queued.
    vtd3_io_obj *s = slot_of_worker(worker);
    if (s != nullptr) {
        s->n_in_flight--;
        // Only the first failure of a healthy copy is logged; after it, vtd3_pll_io_prepare gives
        // the copy no new tasks.
        if (ok == 0 && s->state == VTD3_WCRV_OK) {
            elog_report_ex(ELOG_WARNING,
                           "vtd3_pll_io_finish set wcrv[%d]'s state to error, disk path: %s",
                           s->copy_index, s->path);
            s->state = VTD3_WCRV_FAILED;
        }
        // Handles change only once nothing is in flight, so no queued task still uses a handle
        // that is closed or replaced.
        if (s->n_in_flight == 0) {
            if (s->state == VTD3_WCRV_FAILED && s->handle != -1) {
                os_file_close(s->handle);
                s->handle = -1;
            }
            // A waiting handle replaces the current one and returns the copy to OK.
            if (s->wait_handle != -1) {
                if (s->handle != -1)
                    os_file_close(s->handle);
                s->handle = s->wait_handle;
                s->wait_handle = -1;
                s->state = VTD3_WCRV_OK;
            }
            // A slot beyond n_copy belongs to a removed copy; when its last task finishes, whoever
            // waits on delete_event is woken.
            if (s - sys.slots >= sys.n_copy)
                os_event2_set(&sys.delete_event);
        }
    }
    os_mutex2_exit(&sys.copies_lock);
}

void *vtd3_pll_io_thread(void *arg)
{
    vtd3_sys &sys = g_vtd_sys;
    // The worker index arrives as the thread argument set in engine_start.
    auto worker = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(arg));
    os_thread_vtab_reg_ex(nullptr, nullptr, OS_THRD_KIND_IO, "vtd_pll_io_thread",
                          "Thread for vtd pll io", -1, __FILE__, __LINE__);
    for (;;) {
        vtd3_io_tsk *t = vtd3_sys_io_tsk_check(worker);
        // A null here means the semaphore was granted while the queue was empty; the worker simply
        // waits again.
        if (t == nullptr)
            continue;
        // The exit task is signalled and freed like any other task, but vtd3_pll_io_finish is
        // skipped because the task came without a copy.
        if (t->type == VTD3_IO_EXIT) {
            os_event2_set(&t->done);
            vtd3_io_tsk_free(t);
            break;
        }
        uint32_t start = now();
        // 0 means idle to the watcher of hung copies.
        __atomic_store_n(&sys.io_start_tick[worker], start == 0 ? 1u : start, __ATOMIC_RELEASE);
        int32_t ok;
        if (t->type == VTD3_IO_READ || t->type == VTD3_IO_READ_LOW ||
            t->type == VTD3_IO_READ_NO_CHECK) {
            ok = os_file_read_by_offset(t->handle, static_cast<int64_t>(t->offset), t->buf,
                                        t->length) == 1;
        } else {
            ok = vtd3_file_write_by_offset(t->handle, t->offset, t->buf, t->length) == 1 &&
                 os_file_flush(t->handle) == 1;
        }
        uint32_t end = now();
        __atomic_store_n(&sys.io_start_tick[worker], 0u, __ATOMIC_RELEASE);
        const char *name = vtd3_io_type_str_get(t->type);
        // The result is stored before done is set, so a waiter that sees the event also sees the
        // final result.
        store_i32(&t->result, ok ? 1 : 0);
        if (!ok)
            elog_report_ex(ELOG_WARNING,
                           "vtd3_pll_io_thread[thr_no:%d] IO %s failed, disk handle:%u, "
                           "offset:%llu, len:%u.",
                           worker, name, static_cast<unsigned>(t->handle),
                           static_cast<unsigned long long>(t->offset), t->length);
        // The subtraction is unsigned, so a tick wrap between start and end still gives the true
        // span.
        if (end - start > 1000)
            elog_report_ex(ELOG_WARNING,
                           "vtd3_pll_io_thread[thr_no:%d] IO %s time > 1s, (%u-%u)ms, disk "
                           "handle:%u, offset:%llu, len:%u.",
                           worker, name, end, start, static_cast<unsigned>(t->handle),
                           static_cast<unsigned long long>(t->offset), t->length);
        // Signalling before vtd3_pll_io_finish lets the requester continue while the slot's counts
        // catch up; the worker's reference is dropped last.
        os_event2_set(&t->done);
        vtd3_pll_io_finish(worker, ok);
        vtd3_io_tsk_free(t);
    }
    // The count drops after the worker's last use of a task; engine_stop waits for it to reach 0.
    __atomic_sub_fetch(&sys.n_running, 1, __ATOMIC_ACQ_REL);
    os_thread_exit_ex(nullptr);
    return nullptr;
}

void vtd3_pll_io_exit()
{
    vtd3_io_tsk *tasks[VTD3_MAX_COPIES];
    uint16_t n = 0;
    vtd3_pll_io_prepare(VTD3_IO_EXIT, 0, &n, tasks);
    for (uint16_t i = 0; i < n; i++)
        vtd3_sys_io_tsk_enqueue(tasks[i]);
    // Waits, without a time limit, for every worker to take its exit task.
    for (uint16_t i = 0; i < n; i++)
        os_event2_wait(&tasks[i]->done);
    release_all(n, tasks);
}

int32_t vtd3_pll_write_exec(uint8_t type, uint64_t offset, const void *buffer, uint32_t length)
{
    vtd3_io_tsk *tasks[VTD3_MAX_COPIES];
    uint16_t n = 0;
    uint32_t start = now();
    vtd3_pll_io_prepare(type, length, &n, tasks);
    bool pending[VTD3_MAX_COPIES] = {};
    int finished = 0;
    for (uint16_t i = 0; i < n; i++) {
        vtd3_io_tsk *t = tasks[i];
        // A skipped copy counts as finished but never as a success.
        if (t == nullptr) {
            finished++;
            continue;
        }
        memcpy(t->buf, buffer, length);
        // Low writes use an absolute offset; the others are relative to each copy's base.
        t->offset = type == VTD3_IO_WRITE_LOW ? offset : t->offset + offset;
        pending[i] = true;
        vtd3_sys_io_tsk_enqueue(t);
    }
    // INIT needs every copy; other writes need a strict majority: 2 of 3, 3 of 4, 3 of 5.
    int needed = type == VTD3_IO_INIT ? n : n / 2 + 1;
    int succ = 0;
    // The loop ends as soon as the target is met; writes still queued complete in their workers,
    // which free the tasks there.
    while (finished < n && succ < needed) {
        int i = poll_once(n, tasks, pending);
        if (i < 0)
            continue;
        pending[i] = false;
        finished++;
        if (load_i32(&tasks[i]->result) == 1)
            succ++;
    }
    uint32_t used = elapsed_since(start);
    if (used > 5000)
        elog_report_ex(
            ELOG_WARNING, "vtd3_pll_write_exec %s(> 5s) offset: %llu, len:%u, used time: %u",
            vtd3_io_type_str_get(type), static_cast<unsigned long long>(offset), length, used);
    release_all(n, tasks);
    // If every copy has answered without the target being met, the write fails.
    return succ >= needed ? 1 : 0;
}

int32_t vtd3_pll_read_get_max_ver_idx(uint16_t n, vtd3_io_tsk *const *tasks, uint32_t s,
                                      const int32_t *results)
{
    int best = -1;
    uint64_t best_v = 0;
    for (int i = 0; i < n; i++) {
        if (results[i] != 1 || tasks[i] == nullptr)
            continue;
        uint64_t v = sector_version(tasks[i], s);
        // Ties keep the lowest slot; the result is -1 when no copy read successfully.
        if (best < 0 || v > best_v) {
            best = i;
            best_v = v;
        }
    }
    return best;
}

int32_t vtd3_pll_read_get_most_ver_idx(uint16_t n, vtd3_io_tsk *const *tasks, uint32_t s,
                                       const int32_t *results)
{
    int newest = vtd3_pll_read_get_max_ver_idx(n, tasks, s, results);
    if (newest < 0)
        return -1;
    uint32_t kind = 0;
    bool command = false;
    for (int i = 0; i < n; i++) {
        if (results[i] != 1 || tasks[i] == nullptr)
            continue;
        const uint8_t *p = tasks[i]->buf + s;
        // The sector kind is read only from the first successful copy, at offset 504.
        if (kind == 0)
            kind = load_le32(p + 504);
        // A request carrying the copy-change command is taken from the newest
        // copy: the copies disagree by design while it is being carried out.
        if (kind == VTD3_KIND_REQUEST && load_le32(p + 16) == 34)
            command = true;
    }
    uint64_t newest_v = sector_version(tasks[newest], s);
    // A heartbeat sector with a nonzero version always takes the newest copy.
    if ((newest_v != 0 && kind == VTD3_KIND_HEARTBEAT) || command)
        return newest;
    // The majority counts all n slots, not only the copies that answered. Outside the two rules
    // above, versions 7, 7, 9 on three copies give the first 7, while 7 and 9 with one copy failed
    // give -1.
    int need = n / 2 + 1;
    for (int i = 0; i < n; i++) {
        if (results[i] != 1 || tasks[i] == nullptr)
            continue;
        uint64_t v = sector_version(tasks[i], s);
        int holders = 0;
        for (int j = 0; j < n; j++)
            if (results[j] == 1 && tasks[j] != nullptr && sector_version(tasks[j], s) == v)
                holders++;
        if (holders >= need)
            return i;
    }
    return -1;
}

namespace
{

bool all_sectors_chosen(uint16_t n, vtd3_io_tsk *const *tasks, uint32_t length,
                        const int32_t *results)
{
    // Only whole sectors are checked; a trailing partial sector is not.
    for (uint32_t s = 0; s + kSector <= length; s += kSector)
        if (vtd3_pll_read_get_most_ver_idx(n, tasks, s, results) < 0)
            return false;
    return true;
}

// Reads one request on every live copy and polls it: stops when all copies
// finished, or a majority answered and the grace has passed, or (checked
// reads) a majority answered and every sector has a decision. results[i]: 1
// read (and, checked, sound), 0 failed or pending.
struct ReadRun {
    // Both arrays are indexed by slot, as vtd3_pll_io_prepare fills them.
    vtd3_io_tsk *tasks[VTD3_MAX_COPIES] = {};
    int32_t results[VTD3_MAX_COPIES] = {};
    uint16_t n = 0;
    int succ = 0;
    // Set only for checked reads, and only when every sector has a majority version.
    bool consistent = false;
};

void read_run(ReadRun &r, uint8_t type, uint64_t offset, uint32_t length, uint32_t start)
{
    vtd3_pll_io_prepare(type, length, &r.n, r.tasks);
    bool pending[VTD3_MAX_COPIES] = {};
    int finished = 0;
    for (uint16_t i = 0; i < r.n; i++) {
        vtd3_io_tsk *t = r.tasks[i];
        if (t == nullptr) {
            finished++;
            continue;
        }
        // As with writes, low reads use an absolute offset and the others are relative to each
        // copy's base.
        t->offset = type == VTD3_IO_READ_LOW ? offset : t->offset + offset;
        pending[i] = true;
        vtd3_sys_io_tsk_enqueue(t);
    }
    for (;;) {
        if (finished >= r.n)
            break;
        // Once a majority has answered, slower copies are waited for only until kGraceMs after
        // start.
        if (r.succ > r.n / 2 && elapsed_since(start) >= kGraceMs)
            break;
        int i = poll_once(r.n, r.tasks, pending);
        if (i < 0)
            continue;
        pending[i] = false;
        finished++;
        vtd3_io_tsk *t = r.tasks[i];
        // A failed read counts as finished but leaves results[i] at 0.
        if (load_i32(&t->result) != 1)
            continue;
        if (type == VTD3_IO_READ) {
            bool sound = true;
            for (uint32_t s = 0; s + kSector <= length; s += kSector) {
                // One bad sector rejects the whole copy: it is logged and dumped, and its result
                // stays 0.
                if (sector_sound(t->buf + s))
                    continue;
                elog_report_ex(
                    ELOG_WARNING, "vtd3 read offset:%llu disk:%d off_in_blk:%d checksum failed.",
                    static_cast<unsigned long long>(offset), t->copy_index, static_cast<int>(s));
                elog_report_binary(t->buf, length, nullptr);
                sound = false;
                break;
            }
            if (!sound)
                continue;
        }
        r.results[i] = 1;
        r.succ++;
        // Once a majority has answered and every sector is decided, the remaining copies are not
        // waited for.
        if (type == VTD3_IO_READ && r.succ > r.n / 2 &&
            all_sectors_chosen(r.n, r.tasks, length, r.results)) {
            r.consistent = true;
            break;
        }
    }
    // When the run ended on the grace period or on all copies finishing, consistency is judged
    // from what arrived.
    if (type == VTD3_IO_READ && !r.consistent && r.succ > r.n / 2)
        r.consistent = all_sectors_chosen(r.n, r.tasks, length, r.results);
}

} // namespace

int32_t vtd3_pll_read_exec(uint8_t type, uint64_t offset, void *buffer, uint32_t length,
                           int32_t dump, uint64_t *versions_out)
{
    vtd3_sys &sys = g_vtd_sys;
    uint32_t start = now();
    ReadRun r;
    read_run(r, type, offset, length, start);
    uint32_t used = elapsed_since(start);
    const char *name = vtd3_io_type_str_get(type);
    if (used > 5000)
        elog_report_ex(ELOG_WARNING, "vtd3_pll_read_exec %s offset: %llu, len: %u, used time: %u",
                       name, static_cast<unsigned long long>(offset), length, used);
    bool majority = r.succ > r.n / 2;
    // With the no-halt flag any single success is enough; otherwise a strict majority is needed.
    if (r.succ == 0 || (!majority && sys.no_halt == 0)) {
        elog_report_ex(ELOG_WARNING,
                       "vtd3_pll_read_exec %s fail offset: %llu, len: %u, n_succ: %d, n_copy: %d, "
                       "used time: %u",
                       name, static_cast<unsigned long long>(offset), length, r.succ, r.n, used);
        for (int i = 0; i < r.n; i++) {
            if (r.tasks[i] == nullptr)
                elog_report_ex(ELOG_WARNING,
                               "vtd3_pll_read_exec->vtd3_io_tsk_free[%d], io_tsk is NULL", i);
            else
                elog_report_ex(ELOG_WARNING,
                               "vtd3_pll_read_exec->vtd3_io_tsk_free[%d], type: %d, result: %d", i,
                               load_i32(&r.tasks[i]->refs), load_i32(&r.tasks[i]->result));
        }
        release_all(r.n, r.tasks);
        return 0;
    }
    auto *out = static_cast<uint8_t *>(buffer);
    for (uint32_t s = 0; s + kSector <= length; s += kSector) {
        // idx is never -1 here: a consistent run has a majority version for every sector, and
        // otherwise at least one copy succeeded, so a newest copy exists.
        int idx = r.consistent ? vtd3_pll_read_get_most_ver_idx(r.n, r.tasks, s, r.results)
                               : vtd3_pll_read_get_max_ver_idx(r.n, r.tasks, s, r.results);
        memcpy(out + s, r.tasks[idx]->buf + s, kSector);
    }
    if (versions_out != nullptr) {
        for (int i = 0; i < VTD3_MAX_COPIES; i++)
            versions_out[i] = 0;
        for (int i = 0; i < r.n; i++)
            if (r.results[i] == 1)
                versions_out[i] = sector_version(r.tasks[i], 0);
    }
    if (dump != 0 && type == VTD3_IO_READ && !r.consistent) {
        for (int i = 0; i < r.n; i++) {
            if (r.results[i] != 1)
                continue;
            elog_report_ex(ELOG_WARNING,
                           "vtd3_pll_read_exec can't read most consistent copies n_copy:%d dump "
                           "disk %d handle %u.",
                           r.n, r.tasks[i]->copy_index, static_cast<unsigned>(r.tasks[i]->handle));
            // Each dump follows a pause of 100.
            wv::wcr::sleep_ms(100);
            elog_report_binary(r.tasks[i]->buf, length, nullptr);
        }
    }
    release_all(r.n, r.tasks);
    // A minority answer (allowed only with the no-halt flag) is never
    // reported as current data.
    if (!majority)
        return 2;
    // Consistency is only ever established for checked reads, so an unchecked read with a majority
    // returns 1.
    return type == VTD3_IO_READ && !r.consistent ? 2 : 1;
}

int32_t vtd3_pll_read_exec_ex(uint64_t offset, void **buffers, uint32_t length, int32_t *ok_out,
                              uint16_t *n_out)
{
    for (int i = 0; i < VTD3_MAX_COPIES; i++)
        ok_out[i] = 0;
    ReadRun r;
    // Low reads are absolute and unchecked, so every copy that read counts; each buffers[i] must
    // hold length bytes.
    read_run(r, VTD3_IO_READ_LOW, offset, length, now());
    for (int i = 0; i < r.n; i++) {
        if (r.results[i] != 1)
            continue;
        memcpy(buffers[i], r.tasks[i]->buf, length);
        ok_out[i] = 1;
    }
    *n_out = r.n;
    release_all(r.n, r.tasks);
    // This is the number of copies that read, not a success flag.
    return r.succ;
}

int32_t vtd3_pll_recover_exec(uint64_t offset, uint32_t length, void *buffer)
{
    vtd3_sys &sys = g_vtd_sys;
    uint32_t start = now();
    vtd3_io_tsk *tasks[VTD3_MAX_COPIES];
    uint16_t n = 0;
    // Only the first sector is read back for the repair.
    vtd3_pll_io_prepare(VTD3_IO_READ, kSector, &n, tasks);
    bool pending[VTD3_MAX_COPIES] = {};
    int32_t results[VTD3_MAX_COPIES] = {};
    int finished = 0, good = 0, bad = 0;
    for (uint16_t i = 0; i < n; i++) {
        if (tasks[i] == nullptr) {
            finished++;
            continue;
        }
        // The offset is relative to each copy's base.
        tasks[i]->offset += offset;
        pending[i] = true;
        vtd3_sys_io_tsk_enqueue(tasks[i]);
    }
    // Stops when a strict majority has returned sound sectors, when every copy has answered, or
    // when read_timeout_ms has passed.
    while (finished < n && good <= n / 2 && elapsed_since(start) < sys.read_timeout_ms) {
        int i = poll_once(n, tasks, pending);
        if (i < 0)
            continue;
        pending[i] = false;
        finished++;
        if (load_i32(&tasks[i]->result) != 1)
            continue;
        if (sector_sound(tasks[i]->buf)) {
            results[i] = 1;
            good++;
        } else {
            bad++;
        }
    }
    // Fewer than a majority of copies answered at all.
    if (good + bad <= n / 2) {
        release_all(n, tasks);
        return kReadError;
    }
    // A majority answered, but the sound answers are not a majority; this is reported before the
    // repair.
    if (good <= n / 2)
        elog_st_report(50, 5, static_cast<unsigned long long>(offset), length, n, good + bad, bad);
    // Without a sound copy there is nothing to repair from: a zero sector
    // fails its checksum as well and would only destroy what the copies hold.
    if (good == 0) {
        release_all(n, tasks);
        return kReadError;
    }
    // results holds 1 only for sound copies, so the source is the newest sound copy.
    int src = vtd3_pll_read_get_max_ver_idx(n, tasks, 0, results);
    // Only the first kSector bytes of buffer come from the copies; length bytes of buffer are then
    // written to every live copy, keeping the version the source carried.
    memcpy(buffer, tasks[src]->buf, kSector);
    release_all(n, tasks);

    start = now();
    vtd3_pll_io_prepare(VTD3_IO_WRITE, length, &n, tasks);
    finished = 0;
    int wrote = 0;
    for (uint16_t i = 0; i < n; i++) {
        pending[i] = false;
        if (tasks[i] == nullptr) {
            finished++;
            continue;
        }
        memcpy(tasks[i]->buf, buffer, length);
        tasks[i]->offset += offset;
        pending[i] = true;
        vtd3_sys_io_tsk_enqueue(tasks[i]);
    }
    // Nothing stops this early: every copy is waited for until the timeout.
    while (finished < n && elapsed_since(start) < sys.read_timeout_ms) {
        int i = poll_once(n, tasks, pending);
        if (i < 0)
            continue;
        pending[i] = false;
        finished++;
        if (load_i32(&tasks[i]->result) == 1)
            wrote++;
    }
    release_all(n, tasks);
    // Returns 0 only when a strict majority wrote.
    return wrote > n / 2 ? 0 : kWriteError;
}

// ---- Stamped sectors ----------------------------------------------------------------------

int32_t vtd3_write_buf(uint64_t offset, void *buffer, uint32_t length, int32_t init,
                       uint64_t *version_out)
{
    vtd3_sys &sys = g_vtd_sys;
    // Refused once engine_stop has cleared inited.
    if (sys.inited == 0)
        return kNotOpen;
    // Init writes carry version 0. Other writes take the next value of a counter shared by all
    // writers, so a later write always carries a larger version.
    uint64_t version = init != 0 ? 0 : __atomic_add_fetch(&sys.write_version, 1, __ATOMIC_ACQ_REL);
    if (version_out != nullptr)
        *version_out = version;
    auto *p = static_cast<uint8_t *>(buffer);
    // The caller's buffer is stamped in place, with the version in bytes 0 to 7 and the checksum
    // at 508 of each whole sector; a trailing partial sector gets neither.
    for (uint32_t s = 0; s + kSector <= length; s += kSector) {
        store_le<uint64_t>(p + s, version);
        store_le<uint32_t>(p + s + 508, wv::wcr::storage_checksum(p + s, 508));
    }
    int32_t ok =
        vtd3_pll_write_exec(init != 0 ? VTD3_IO_INIT : VTD3_IO_WRITE, offset, buffer, length);
    if (init != 0)
        return ok == 1 ? 0 : kInitFail;
    // A failed normal write halts the system instead of returning.
    if (ok != 1)
        wv_sys_halt("[!!!WSC INFO!!!]vtd write buf fail.disk may be not mounted, suggest to check "
                    "shared storage.",
                    -1);
    return 0;
}

int32_t vtd3_read_buf_low(uint64_t offset, void *buffer, uint32_t length, int32_t unchecked,
                          int32_t dump, uint64_t *versions_out)
{
    vtd3_sys &sys = g_vtd_sys;
    if (sys.inited == 0)
        return kNotOpen;
    int32_t r = vtd3_pll_read_exec(unchecked != 0 ? VTD3_IO_READ_NO_CHECK : VTD3_IO_READ, offset,
                                   buffer, length, dump, versions_out);
    if (r == 1)
        return 0;
    if (r == 2) {
        elog_report_ex(ELOG_ERROR, "vtd3_read_buf_low can't read most consistent copies!");
        // 100 means a majority read but the copies did not agree; vtd3_read_buf retries on it.
        return 100;
    }
    elog_report_ex(ELOG_ERROR, "vtd3_read_buf_low can't read most wcrv disk!");
    // With the no-halt flag a failure is returned; otherwise the system halts.
    if (sys.no_halt != 0)
        return kReadFail;
    wv_sys_halt("vtd3 read buf low fail.", -1);
}

int32_t vtd3_read_buf(uint64_t offset, void *buffer, uint32_t length)
{
    vtd3_sys &sys = g_vtd_sys;
    // With the no-halt flag one attempt is made and its result returned, 100 included.
    if (sys.no_halt != 0)
        return vtd3_read_buf_low(offset, buffer, length, 0, 0, nullptr);
    uint32_t start = now();
    // Retries while the copies disagree, until read_timeout_ms passes.
    while (elapsed_since(start) < sys.read_timeout_ms) {
        int32_t r = vtd3_read_buf_low(offset, buffer, length, 0, 0, nullptr);
        if (r != 100)
            return r;
    }
    // The final attempt dumps the copies it read before the halt.
    int32_t r = vtd3_read_buf_low(offset, buffer, length, 0, 1, nullptr);
    if (r != 100)
        return r;
    elog_report_ex(ELOG_FATAL, "vtd3 read off %llu len %d res %d.",
                   static_cast<unsigned long long>(offset), static_cast<int>(length), r);
    wv_sys_halt("vtd3 read timeout.", -1);
}

// ---- The record ---------------------------------------------------------------------------

uint32_t vtd3_sys_inited()
{
    return g_vtd_sys.inited;
}

vtd3_sys *vtd3_sys_get()
{
    return &g_vtd_sys;
}

namespace wv::vtd3
{

uint32_t elapsed_since(uint32_t start)
{
    return now() - start;
}

void engine_start(uint32_t timeout_ms, uint32_t no_halt)
{
    vtd3_sys &sys = g_vtd_sys;
    // The pool is filled up front, so early requests need no allocation.
    for (uint32_t i = 0; i < kPoolTasks; i++) {
        vtd3_io_tsk *t = vtd3_io_tsk_create();
        list_push_front(sys.pool, t);
    }
    sys.n_group_cache = -1;
    sys.no_halt = no_halt;
    // A timeout of 0 selects kDefaultTimeoutMs.
    sys.read_timeout_ms = timeout_ms == 0 ? kDefaultTimeoutMs : timeout_ms;
    os_mutex2_create(&sys.copies_lock);
    os_mutex2_create(&sys.pool_lock);
    os_mutex2_create(&sys.link_lost_lock);
    os_event2_create(&sys.delete_event);
    for (int i = 0; i < VTD3_MAX_COPIES; i++) {
        sys.copy_counters[i] = 0;
        sys.io_start_tick[i] = 0;
        sys.queues[i] = vtd3_io_list{};
        os_mutex2_create(&sys.queue_lock[i]);
        // Semaphores start at 0, so each worker blocks until its first task arrives.
        os_semaphore_create2(&sys.sems[i], 0);
    }
    // Set before any worker starts, so every worker's final decrement finds the full count in
    // place.
    __atomic_store_n(&sys.n_running, VTD3_MAX_COPIES, __ATOMIC_RELEASE);
    for (uintptr_t i = 0; i < VTD3_MAX_COPIES; i++) {
        uint32_t id = 0;
        // Thread ids are not kept; workers leave only through exit tasks.
        os_thread_create(vtd3_pll_io_thread, reinterpret_cast<void *>(i), &id,
                         "vtd3_pll_io_thread");
    }
    // Set last, so requests are accepted only once the workers are running.
    sys.inited = 1;
}

void engine_stop()
{
    vtd3_sys &sys = g_vtd_sys;
    // The cache is reset even when the engine is not running.
    sys.n_group_cache = -1;
    if (sys.inited == 0)
        return;
    // Cleared first, so new stamped reads and writes are refused while the workers shut down.
    sys.inited = 0;
    vtd3_pll_io_exit();
    // The workers' last step after their exit task is the count: once it is
    // 0 none of them touches the record again.
    for (int i = 0; i < 3000 && load_i32(&sys.n_running) != 0; i++) {
        if (i < 100)
            sched_yield();
        else
            os_thread_sleep(1);
    }
    // Only tasks that are in the pool are destroyed here.
    while (vtd3_io_tsk *t = list_pop_back(sys.pool))
        task_destroy(t);
    os_mutex2_free(&sys.copies_lock);
    os_mutex2_free(&sys.pool_lock);
    os_mutex2_free(&sys.link_lost_lock);
    os_event2_free(&sys.delete_event);
    for (int i = 0; i < VTD3_MAX_COPIES; i++) {
        os_mutex2_free(&sys.queue_lock[i]);
        os_semaphore_free(&sys.sems[i]);
        // Closes any handles the slots still hold and resets them.
        vtd3_io_obj_deinit(&sys.slots[i]);
    }
}

} // namespace wv::vtd3

uint32_t vtd3_sys_get_version()
{
    return vtd3_sys_get()->version;
}

uint32_t vtd3_sys_get_au_size()
{
    return vtd3_sys_get()->au_size;
}
