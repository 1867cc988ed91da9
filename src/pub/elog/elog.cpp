// The event log: settings, host callbacks, the line writer and its plain
// writers, the recent-lines ring and the path check of the log files.
#include "wv/elog.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "pub/elog/elog_internal.h"
#include "wv/aq_print.h"
#include "wv/utl_check.h"
#include "wv/utl_path.h"
#include "wv/utl_str.h"
#include "wv/wv_ecode.h"

elog_var_t global_elog_var = {
    0, 0, 0, "unknown", "unknown", "..", 4294967295u, 0, "", "", 0,
};

// Indexed by level number. elog_get_level_desc checks the range, so an out-of-range level gives a
// null name and the line writer drops the line.
const char *const global_elog_level_desc[ELOG_LEVEL_COUNT] = {"TRACE",   "DEBUG", "INFO",
                                                              "WARNING", "ERROR", "FATAL"};

// In a line the process prefix is cut to 9 characters by %.9s. thread_text cuts the thread prefix
// the same way.
char elog_process_name_prefix[ELOG_PREFIX_SIZE] = "P";
char elog_thread_name_prefix[ELOG_PREFIX_SIZE] = "T";

elog_hook_t global_elog_hook = {};
elog_history_t global_history_data = {};
uint32_t global_seqno = 0;

namespace wv::elog
{

namespace
{

// Resolution buffer of the path check: realpath writes up to PATH_MAX bytes.
constexpr int32_t kResolveSize = 4097;
// Longest resolved name of a log file or directory.
constexpr size_t kResolvedMax = 256;

// Lock of the ring and the watch list when the host gave no mutex: without
// one, concurrent writers would corrupt the ring's lists.
std::mutex g_fallback_lock;
// Whether the ring's mutex is the host's; fixed while the ring exists so that
// every enter and leave pair takes the same lock.
std::atomic<bool> g_host_lock{false};
// Set while this thread takes or holds the ring's lock: a halt raised from
// inside the host's lock callbacks must not try to take that lock again.
thread_local bool t_in_ring = false;

// A null source leaves dst unchanged. A longer source is cut to N-1 bytes and the result is always
// terminated. Example: N 4 and "abcdef" give "abc".
template <size_t N> void copy_text(char (&dst)[N], const char *src)
{
    if (src == nullptr)
        return;
    size_t n = strnlen(src, N - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

const char *last_component(const char *path)
{
    const char *s = strrchr(path, '/');
    return s == nullptr ? path : s + 1;
}

// A directory must be named exactly "log". A file must start with "wv" and its first dot must
// begin ".log" (for ELOG_PATH_LOG) or ".trc" (for any other kind). Example: "wv_a.log" fits
// ELOG_PATH_LOG, but "wv.a.log" does not, because its first dot begins ".a.l".
bool name_fits_kind(const char *name, int32_t kind)
{
    if (kind == ELOG_PATH_DIR)
        return strcmp(name, "log") == 0;
    if (strncmp(name, "wv", 2) != 0)
        return false;
    const char *dot = strchr(name, '.');
    return dot != nullptr && strncmp(dot, kind == ELOG_PATH_LOG ? ".log" : ".trc", 4) == 0;
}

// The host's name is used only when its hook exists and thread_name_flag is 1. The result is
// forced terminated, and an empty name becomes "main_thread". Otherwise the name is the prefix
// plus the tid zero-padded to 19 digits: prefix "T" and tid 42 give T, then seventeen zeros, then
// 42.
void thread_text(int64_t tid, char (&out)[ELOG_NAME_SIZE])
{
    elog_hook_thread_name_t fn = __atomic_load_n(&global_elog_hook.thread_name, __ATOMIC_RELAXED);
    if (fn != nullptr && global_elog_var.thread_name_flag == 1) {
        out[0] = '\0';
        fn(tid, out);
        out[ELOG_NAME_SIZE - 1] = '\0';
        if (out[0] == '\0')
            strcpy(out, "main_thread");
        return;
    }
    snprintf(out, sizeof(out), "%.9s%019lld", elog_thread_name_prefix, static_cast<long long>(tid));
}

// first and last are references, so unlinking the head or the tail also moves that end of the
// list. Each conditional picks either the neighbour's link or the list end to rewrite.
void ring_unlink(elog_history_item_t *&first, elog_history_item_t *&last, elog_history_item_t *e)
{
    (e->prev != nullptr ? e->prev->next : first) = e->next;
    (e->next != nullptr ? e->next->prev : last) = e->prev;
    e->prev = e->next = nullptr;
}

// Items are always added at the tail, so the head of the used list is the oldest line.
void ring_append(elog_history_item_t *&first, elog_history_item_t *&last, elog_history_item_t *e)
{
    e->next = nullptr;
    e->prev = last;
    (last != nullptr ? last->next : first) = e;
    last = e;
}

// The lock-free ready test and t_in_ring keep lines from a halt inside the host's lock callbacks
// out of the ring. ready is tested again under the lock because elog_sys_destroy may clear it in
// between. A free item is taken first; once none are left the oldest used line is recycled, so the
// ring holds the latest ELOG_HISTORY_COUNT lines.
void ring_keep(const Clock &c, uint32_t level, const char *thread, const char *msg, size_t mlen)
{
    elog_history_t &h = global_history_data;
    if (__atomic_load_n(&h.ready, __ATOMIC_ACQUIRE) != 1 || t_in_ring)
        return;
    elog_enter();
    if (h.ready == 1) {
        elog_history_item_t *e;
        if (h.free_first != nullptr) {
            e = h.free_first;
            ring_unlink(h.free_first, h.free_last, e);
            h.n_free--;
        } else {
            e = h.used_first;
            ring_unlink(h.used_first, h.used_last, e);
            h.n_used--;
        }
        // global_seqno changes only under the ring's lock, which keeps the numbers unique and
        // ordered along the used list.
        e->seqno = static_cast<int32_t>(global_seqno++);
        e->year = c.year;
        e->month = c.month;
        e->day = c.day;
        e->hour = c.hour;
        e->minute = c.minute;
        e->second = c.second;
        e->msec = c.msec;
        e->process_number = global_elog_var.process_number;
        e->level = level;
        copy_text(e->thread, thread);
        // mlen comes from expand_message, which caps it at ELOG_MSG_MAX.
        memcpy(e->msg, msg, mlen);
        e->msg[mlen] = '\0';
        ring_append(h.used_first, h.used_last, e);
        h.n_used++;
    }
    elog_leave();
}

// {log path}/log
void log_dir_name(char (&out)[ELOG_FILE_NAME_SIZE])
{
    snprintf(out, sizeof(out), "%s/log", global_elog_var.log_path);
}

} // namespace

Clock clock_now()
{
    Clock c;
    elog_time_now(&c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second, &c.msec);
    return c;
}

namespace
{

// The call is repeated when a signal interrupts it. how adds O_APPEND or O_TRUNC, and new files
// get kFileMode.
int open_for_write(const char *path, int how)
{
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | how, kFileMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

int open_append(const char *path)
{
    return open_for_write(path, O_APPEND);
}

int open_replace(const char *path)
{
    return open_for_write(path, O_TRUNC);
}

// Partial writes continue from where they stopped, and EINTR is retried. A zero result or any
// other error returns false after part of the data may already be written.
bool write_whole(int fd, const void *data, size_t len)
{
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// The path check rewrites name to its resolved form and returns -1 when it fails. After a failed
// open, the host's dir_create hook gets the checked {log path}/log directory. Then fallback, if
// given and it passes its own check, is opened instead of name. When no hook is set, the open is
// simply tried once more.
int open_log_file(char *name, int32_t kind, char *fallback)
{
    if (!elog_get_real_path(name, kind))
        return -1;
    int fd = open_append(name);
    if (fd >= 0)
        return fd;
    elog_hook_dir_create_t mk = global_elog_hook.dir_create;
    if (mk != nullptr) {
        char dir[ELOG_FILE_NAME_SIZE];
        log_dir_name(dir);
        if (!elog_get_real_path(dir, ELOG_PATH_DIR))
            return -1;
        mk(dir);
    }
    if (fallback != nullptr) {
        if (!elog_get_real_path(fallback, kind))
            return -1;
        name = fallback;
    }
    return open_append(name);
}

// A zero or negative result from wv_vsnprintf leaves an empty message. With print set, the whole
// expanded text goes to stdout before it is cut to ELOG_MSG_MAX, so the console can show more than
// the file.
size_t expand_message(char (&msg)[ELOG_EXPAND_SIZE], const char *fmt, va_list args, int32_t print)
{
    int32_t n = wv_vsnprintf(msg, sizeof(msg), fmt, args);
    size_t mlen = n > 0 ? strnlen(msg, sizeof(msg)) : 0;
    msg[mlen] = '\0';
    if (print != 0)
        puts(msg);
    if (mlen > ELOG_MSG_MAX) {
        mlen = ELOG_MSG_MAX;
        msg[mlen] = '\0';
    }
    return mlen;
}

// A newline is added only when the text does not already end in one. An empty line becomes a lone
// newline. The caller adds the terminator.
size_t end_line(char *line, size_t pos, const char *msg, size_t mlen)
{
    memcpy(line + pos, msg, mlen);
    pos += mlen;
    if (pos == 0 || line[pos - 1] != '\n')
        line[pos++] = '\n';
    return pos;
}

// Example: log path "/srv/x", instance "db1" and tail ".trc" give "/srv/x/log/wv_db1.trc".
void instance_file_name(char *out, const char *tail)
{
    snprintf(out, ELOG_FILE_NAME_SIZE, "%s/log/wv_%s%s", global_elog_var.log_path,
             global_elog_var.inst_name, tail);
}

} // namespace wv::elog

using namespace wv::elog;

namespace
{

// The plain writers: levels below INFO are dropped before anything is done.
void plain_report(int32_t number, int32_t level, int32_t print, const char *func, const char *fmt,
                  va_list args, int32_t keep) WV_PRINTF(5, 0);
void plain_report(int32_t number, int32_t level, int32_t print, const char *func, const char *fmt,
                  va_list args, int32_t keep)
{
    if (level < ELOG_INFO)
        return;
    elog_report_with_func_name(number, level, print, func, fmt, nullptr, args, keep);
}

} // namespace

extern "C" {

/* ---- Set-up and settings ---- */

void elog_dll_hook_init(elog_hook_dir_create_t dir_create, elog_hook_rfil_count_t rfil_count,
                        elog_hook_halt_ctx_t halt_first, elog_hook_mutex_create_t mutex_create,
                        elog_hook_mutex_t mutex_enter, elog_hook_mutex_t mutex_exit,
                        elog_hook_mutex_t mutex_free, elog_hook_thread_name_t thread_name,
                        elog_hook_exe_path_t exe_path, void *reserved9,
                        elog_hook_convert_t cvt_to_local, elog_hook_convert_t cvt_from_local,
                        elog_hook_halt_ctx_t halt_last, elog_hook_void_t shared_storage,
                        elog_hook_halt_arg_t halt_second, elog_hook_void_t halt_third,
                        void *reserved16)
{
    // Every hook is replaced, null ones included. Callers in this file check dir_create, exe_path,
    // mutex_create and thread_name for null. Without mutex_enter or mutex_exit the ring uses the
    // fallback lock.
    elog_hook_t &h = global_elog_hook;
    h.dir_create = dir_create;
    h.rfil_count = rfil_count;
    h.halt_first = halt_first;
    h.mutex_create = mutex_create;
    h.mutex_enter = mutex_enter;
    h.mutex_exit = mutex_exit;
    h.mutex_free = mutex_free;
    h.thread_name = thread_name;
    h.exe_path = exe_path;
    h.reserved9 = reserved9;
    h.cvt_to_local = cvt_to_local;
    h.cvt_from_local = cvt_from_local;
    h.halt_last = halt_last;
    h.shared_storage = shared_storage;
    h.halt_second = halt_second;
    h.halt_third = halt_third;
    h.reserved16 = reserved16;
}

void elog_dll_var_init(uint32_t enable, uint32_t gdb_flag, const char *program,
                       const char *inst_name, uint32_t process_number, int32_t with_ring)
{
    elog_var_t &v = global_elog_var;
    v.listen_ip[0] = '\0';
    v.gdb_flag = gdb_flag;
    // Host thread names stay off until elog_dll_set_ulock_inited sets 1.
    v.thread_name_flag = 0;
    v.process_number = process_number;
    v.single_file = 0;
    copy_text(v.program, program);
    copy_text(v.inst_name, inst_name);
    // elog_set_log_path needs the exe_path hook already in place; otherwise the log path keeps its
    // default.
    elog_set_log_path();
    utl_get_os_login_name(v.os_user);
    // Enabled only once the names are in place, so no line shows stale ones.
    __atomic_store_n(&v.enable, enable, __ATOMIC_RELEASE);
    // Failing to create the selection array is fatal: the reason is logged first, then the process
    // is halted.
    if (elog_sel_arr_create() != EC_SUCCESS) {
        static const char kReason[] = "elog_sel_arr_create fail! out of memory!";
        elog_report_ex(ELOG_FATAL, "%s", kReason);
        wv_sys_halt(kReason, 0);
    }
    if (with_ring == 1)
        elog_mutex_var_init();
}

void elog_set_log_path(void)
{
    elog_hook_exe_path_t fn = global_elog_hook.exe_path;
    if (fn == nullptr)
        return;
    char exe[ELOG_EXE_PATH_SIZE] = {};
    // A zero result from the hook leaves the log path unchanged.
    if (fn(exe) == 0)
        return;
    exe[ELOG_EXE_PATH_SIZE - 1] = '\0';
    // The parent is formed in a buffer of the executable path's size: it may
    // not fit the log path, which then stays as it was.
    char parent[ELOG_EXE_PATH_SIZE];
    utl_get_parent_dir(exe, 2, parent);
    if (strlen(parent) < ELOG_PATH_SIZE)
        strcpy(global_elog_var.log_path, parent);
}

void elog_dll_set_inst_name(const char *inst_name)
{
    copy_text(global_elog_var.inst_name, inst_name);
}

void elog_dll_set_elog_flag(uint32_t single_file)
{
    global_elog_var.single_file = single_file;
}

void elog_dll_set_elog_language_flag(uint32_t language)
{
    global_elog_var.language = language;
}

void elog_dll_set_gdb_flag(uint32_t gdb_flag)
{
    global_elog_var.gdb_flag = gdb_flag;
}

void elog_dll_set_ulock_inited(uint32_t flag)
{
    // Only the value 1 lets thread_text use the host's thread names.
    global_elog_var.thread_name_flag = flag;
}

const char *elog_dll_get_inst_name(void)
{
    return global_elog_var.inst_name;
}

const char *elog_dll_get_log_path(void)
{
    return global_elog_var.log_path;
}

uint32_t elog_dll_get_flag(void)
{
    return global_elog_var.single_file;
}

const char *elog_get_os_user_name(void)
{
    return global_elog_var.os_user;
}

// Each text is added after a separating blank, so the field starts with a blank. An addition that
// would bring the length to 256 or more is dropped whole.
void elog_listen_ip_init(const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return;
    char *ip = global_elog_var.listen_ip;
    size_t have = strlen(ip);
    size_t add = strnlen(text, ELOG_LISTEN_IP_SIZE);
    if (have + add >= 256)
        return;
    ip[have] = ' ';
    memcpy(ip + have + 1, text, add);
    ip[have + 1 + add] = '\0';
}

void elog_record_user_ip(void) {}

/* ---- Ring ---- */

void elog_mutex_var_init(void)
{
    elog_history_t &h = global_history_data;
    // A second set-up keeps the ring that exists rather than leaking it and
    // its mutex.
    if (h.ready == 1)
        return;
    // A mutex left by a set-up whose allocation failed is used again.
    void *mutex = h.mutex;
    // The ring is rebuilt from zero, keeping only the mutex saved above.
    h = elog_history_t{};
    h.mutex = mutex;
    if (h.mutex == nullptr && global_elog_hook.mutex_create != nullptr)
        global_elog_hook.mutex_create(&h.mutex);
    // The host lock is chosen only when a mutex exists and both the enter and exit hooks do. The
    // choice stays fixed until elog_sys_destroy resets it.
    g_host_lock.store(h.mutex != nullptr && global_elog_hook.mutex_enter != nullptr &&
                          global_elog_hook.mutex_exit != nullptr,
                      std::memory_order_relaxed);
    auto *items = static_cast<elog_history_item_t *>(
        malloc(sizeof(elog_history_item_t) * ELOG_HISTORY_COUNT));
    // On failure ready stays 0, so ring_keep skips every line. A later call tries again and reuses
    // the mutex.
    if (items == nullptr)
        return;
    h.items = items;
    // Every item starts on one free list in index order.
    for (uint32_t i = 0; i < ELOG_HISTORY_COUNT; i++) {
        items[i].prev = i == 0 ? nullptr : &items[i - 1];
        items[i].next = i + 1 == ELOG_HISTORY_COUNT ? nullptr : &items[i + 1];
    }
    h.free_first = &items[0];
    h.free_last = &items[ELOG_HISTORY_COUNT - 1];
    h.n_free = ELOG_HISTORY_COUNT;
    // The release store publishes the finished lists, pairing with the acquire load in ring_keep.
    __atomic_store_n(&h.ready, 1u, __ATOMIC_RELEASE);
}

void elog_sys_destroy(void)
{
    elog_history_t &h = global_history_data;
    // ready is cleared under the ring's lock, so a writer already inside ring_keep finishes before
    // the items are freed. Later writers stop at their check. The selection array is freed whether
    // or not a ring existed, and the exchange leaves null behind, so a second call frees nothing.
    if (h.ready == 1) {
        elog_enter();
        __atomic_store_n(&h.ready, 0u, __ATOMIC_RELEASE);
        elog_leave();
        if (h.mutex != nullptr && global_elog_hook.mutex_free != nullptr)
            global_elog_hook.mutex_free(h.mutex);
        __atomic_store_n(&global_elog_hook.thread_name, nullptr, __ATOMIC_RELAXED);
        free(h.items);
        h = elog_history_t{};
        g_host_lock.store(false, std::memory_order_relaxed);
    }
    free(__atomic_exchange_n(&elog_sel_arr, nullptr, __ATOMIC_ACQ_REL));
}

elog_history_t *elog_mutex_var_get(void)
{
    return &global_history_data;
}

// t_in_ring stays set until elog_leave has released the lock, so it covers both host callbacks.
void elog_enter(void)
{
    // Marked before the host's callback runs: if that callback fails and
    // halts, the halt's lines must not come back for this lock.
    t_in_ring = true;
    if (g_host_lock.load(std::memory_order_relaxed))
        global_elog_hook.mutex_enter(global_history_data.mutex);
    else
        g_fallback_lock.lock();
}

void elog_leave(void)
{
    if (g_host_lock.load(std::memory_order_relaxed))
        global_elog_hook.mutex_exit(global_history_data.mutex);
    else
        g_fallback_lock.unlock();
    t_in_ring = false;
}

/* ---- The line writer ---- */

void elog_report_with_func_name(int32_t number, int32_t level, int32_t print,
                                const char *function_name, const char *fmt, char *out_line,
                                va_list args, int32_t keep)
{
    // Lines are dropped while logging is disabled, when fmt is null, or when the level has no
    // name. The message goes to the ring before the file is opened, so a line that cannot reach
    // the file is still kept.
    if (!enabled() || fmt == nullptr)
        return;
    const char *level_name = elog_get_level_desc(level);
    if (level_name == nullptr)
        return;
    Clock c = clock_now();
    int64_t tid = elog_thread_self_id();
    char thread[ELOG_NAME_SIZE];
    thread_text(tid, thread);

    char msg[ELOG_EXPAND_SIZE];
    size_t mlen = expand_message(msg, fmt, args, print);
    if (keep == 1)
        ring_keep(c, static_cast<uint32_t>(level), thread, msg, mlen);

    // Header, number and message always fit: the header is at most about 330
    // bytes. A function name takes what is left and is cut to it.
    char line[ELOG_LINE_SIZE];
    int h = snprintf(
        line, sizeof(line), "%04d-%02d-%02d %02d:%02d:%02d.%03d [%s] %.128s %.9s%010u %s  ", c.year,
        c.month, c.day, c.hour, c.minute, c.second, c.msec, level_name, global_elog_var.program,
        elog_process_name_prefix, global_elog_var.process_number, thread);
    size_t pos = static_cast<size_t>(h);
    // An event number is shown only for WARNING and above, and only when it is not ELOG_NO_EID.
    if (number != ELOG_NO_EID && level >= ELOG_WARNING)
        pos += static_cast<size_t>(snprintf(line + pos, sizeof(line) - pos, "[EID:%d]", number));
    if (function_name != nullptr) {
        // The function name gets only the space left after the message, a blank, the newline and
        // the terminator, and is cut to that space.
        size_t room = sizeof(line) - pos - mlen - 3; // blank, newline, terminator
        size_t fl = strnlen(function_name, room);
        memcpy(line + pos, function_name, fl);
        pos += fl;
        line[pos++] = ' ';
    }
    pos = end_line(line, pos, msg, mlen);
    line[pos] = '\0';

    char name[ELOG_FILE_NAME_SIZE];
    // With single_file set the name gets -1 for year and month; otherwise the name follows the
    // current year and month.
    if (global_elog_var.single_file != 0)
        elog_dll_gen_cur_file_name(name, -1, -1);
    else
        elog_dll_gen_cur_file_name(name, c.year, c.month);
    int fd = open_log_file(name, ELOG_PATH_LOG, nullptr);
    if (fd < 0)
        return;
    // A line that cannot be written has nowhere else to go: the log is where
    // failures are reported. The caller still gets the line's text.
    (void)write_whole(fd, line, pos);
    close(fd);
    // The caller's buffer receives pos+1 bytes, the line with its terminator.
    if (out_line != nullptr)
        memcpy(out_line, line, pos + 1);
}

// Levels below INFO are dropped. The line has no function name and is always kept in the ring.
void elog_report_low(int32_t number, int32_t level, int32_t print, const char *fmt, char *out_line,
                     va_list args)
{
    if (level < ELOG_INFO)
        return;
    elog_report_with_func_name(number, level, print, nullptr, fmt, out_line, args, 1);
}

// Each writer has fixed print and keep values: elog_report_print also echoes to stdout, and
// elog_report_ex4 keeps its lines out of the ring.
#define WV_PLAIN_WRITER(name, print, keep)                                                         \
    void name(int32_t level, const char *fmt, ...)                                                 \
    {                                                                                              \
        if (!enabled() || fmt == nullptr)                                                          \
            return;                                                                                \
        va_list args;                                                                              \
        va_start(args, fmt);                                                                       \
        plain_report(ELOG_NO_EID, level, print, nullptr, fmt, args, keep);                         \
        va_end(args);                                                                              \
    }

WV_PLAIN_WRITER(elog_report_ex, 0, 1)
WV_PLAIN_WRITER(elog_report_ex2, 0, 1)
WV_PLAIN_WRITER(elog_report_print, 1, 1)
WV_PLAIN_WRITER(elog_report_ex4, 0, 0)

#undef WV_PLAIN_WRITER

void elog_report_ex3(int32_t level, const char *function_name, const char *fmt, ...)
{
    if (!enabled() || fmt == nullptr)
        return;
    va_list args;
    va_start(args, fmt);
    plain_report(ELOG_NO_EID, level, 0, function_name, fmt, args, 1);
    va_end(args);
}

const char *elog_get_level_desc(int32_t level)
{
    return level >= 0 && level < ELOG_LEVEL_COUNT ? global_elog_level_desc[level] : nullptr;
}

const char *elog_get_error_type(int32_t level)
{
    return elog_get_level_desc(level);
}

/* ---- Small operations ---- */

void elog_time_now(int32_t *year, int32_t *month, int32_t *day, int32_t *hour, int32_t *minute,
                   int32_t *second, int32_t *msec)
{
    // Local time, with milliseconds taken from the microseconds. A null out pointer skips that
    // field.
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm = {};
    time_t t = tv.tv_sec;
    localtime_r(&t, &tm);
    int32_t *out[] = {year, month, day, hour, minute, second, msec};
    int32_t val[] = {tm.tm_year + 1900,
                     tm.tm_mon + 1,
                     tm.tm_mday,
                     tm.tm_hour,
                     tm.tm_min,
                     tm.tm_sec,
                     static_cast<int32_t>(tv.tv_usec / 1000)};
    for (size_t i = 0; i < 7; i++)
        if (out[i] != nullptr)
            *out[i] = val[i];
}

int64_t elog_thread_self_id(void)
{
    // This is the kernel's thread id, the same number thread_text shows.
    return static_cast<int64_t>(syscall(SYS_gettid));
}

// Null, an unknown kind, and an empty resolution or one longer than kResolvedMax return 0. When
// the last component fits the kind, path is rewritten in place with the resolved name. Example:
// "/x/log/wv_a.log" with no "/x/log" directory resolves to "/x/log". Its last component is "log"
// and "wv_a.log" fits, so 1 is returned with path unchanged.
int32_t elog_get_real_path(char *path, int32_t kind)
{
    if (path == nullptr || kind < ELOG_PATH_DIR || kind > ELOG_PATH_TRC)
        return 0;
    char resolved[kResolveSize];
    resolved[0] = '\0';
    // A path that does not exist yet still leaves its resolved prefix and
    // first missing component in the buffer, which is what is checked.
    realpath_inner(path, resolved, kResolveSize);
    size_t rl = strnlen(resolved, sizeof(resolved));
    if (rl == 0 || rl > kResolvedMax)
        return 0;
    const char *last = last_component(resolved);
    if (name_fits_kind(last, kind)) {
        memcpy(path, resolved, rl + 1);
        return 1;
    }
    if (kind == ELOG_PATH_DIR)
        return 0;
    // The directory "log" itself is missing: the original name is kept so
    // that the file can be created once the directory is.
    return strcmp(last, "log") == 0 && name_fits_kind(last_component(path), kind);
}

} // extern "C"
