// Where control files live and how they are read and written: the registry
// of paths, reading from whichever storage copy answers, writing with a
// safety copy and a read-back check, time-stamped backups and their pruning.
//
// An ordinary file is never rewritten in place: the image goes to a
// temporary file beside it that is read back and then renamed over it, so a
// crash or a full disk leaves the old control file whole. Raw devices, the
// storage manager and the distributed storage are written in place.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/codec.h"
#include "cfg_dll/ctl/ctl_internal.h"
#include "cfg_dll/ctl/ctl_reg.h"
#include "cfg_dll/ini/ini_replace.h"
#include "wv/aq_print.h"
#include "wv/ctl.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/os_file.h"
#include "wv/os_mutex.h"
#include "wv/utl_path.h"

namespace wv::ctl
{
namespace
{
void real_sleep(uint32_t ms)
{
    usleep(ms * 1000u);
}
} // namespace
// Every retry pause in this file goes through this pointer, so pointing it elsewhere changes all
// of these waits at once; by default it sleeps for the given number of milliseconds.
void (*g_sleep)(uint32_t ms) = real_sleep;
} // namespace wv::ctl

namespace
{

constexpr uint32_t kReadBufAlign = 512;
constexpr size_t kStampNameLen = 28; // "wv_" + 21 + ".ctl"

// Startup count and time are set by ctl_info_flush_low from the info being flushed and by
// ctl_set_database_startup_info, and ctl_get_database_startup_info reads them back.
uint64_t g_startup_count;
wvtime g_startup_time;

// Owns one block aligned to kReadBufAlign and frees it on scope exit; p is null when the
// allocation fails, so every user checks p before reading into it.
struct AlignedBuf {
    uint8_t *p = nullptr;
    explicit AlignedBuf(size_t n)
    {
        // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up to
        // the next multiple of 512; for example, 700 becomes 1024 and 512 stays 512.
        p = static_cast<uint8_t *>(aligned_alloc(kReadBufAlign, (n + 511u) & ~size_t{511}));
    }
    ~AlignedBuf() { free(p); }
    AlignedBuf(const AlignedBuf &) = delete;
    AlignedBuf &operator=(const AlignedBuf &) = delete;
};

// Anything that is not on the storage manager, a raw device or the distributed storage counts as
// an ordinary file system path, and is handled with plain POSIX calls.
bool is_ordinary(os_file_type kind)
{
    return kind != OS_FILE_TYPE_ASM && kind != OS_FILE_TYPE_RAW && kind != OS_FILE_TYPE_WFS;
}

std::string dir_part(const char *path)
{
    char dir[1024] = {0};
    // A path that does not fit the buffer yields an empty directory, which make_dirs treats as
    // nothing to create.
    if (strlen(path) >= sizeof dir)
        return std::string();
    utl_cut_path_filename(path, dir);
    return dir;
}

const char *base_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

// Creates every missing directory of `dir`.
bool make_dirs(const std::string &dir)
{
    // An empty directory part means the current directory, so there is nothing to create.
    if (dir.empty())
        return true;
    struct stat st;
    // An existing entry succeeds only if it is a directory; a regular file of that name fails
    // instead of being replaced.
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t cut = dir.find_last_of('/');
    // Parents are created first, recursing from the right; cut > 0 stops before an empty name, so
    // for "/a/b" the recursion ends at "/a" and never tries to create the root.
    if (cut != std::string::npos && cut > 0 && !make_dirs(dir.substr(0, cut)))
        return false;
    // EEXIST is accepted so that another process creating the same directory in between does not
    // count as a failure.
    return mkdir(dir.c_str(), 0750) == 0 || errno == EEXIST;
}

// A name "wv_<stamp>.ctl" in dir that does not exist yet.
std::string stamped_name(const std::string &dir)
{
    // Loops until the name is unused; with microsecond stamps, a clash only happens when two calls
    // land in the same microsecond.
    for (;;) {
        char stamp[32];
        ctl_get_local_time_str(stamp);
        std::string full = dir + "/wv_" + stamp + ".ctl";
        if (!os_file_is_exist(full.c_str()))
            return full;
        // Sleeps at least one microsecond so that the next stamp differs in its fractional part.
        usleep(1);
    }
}

// ---- Reading ------------------------------------------------------------------

enum class ReadEnd { ok, open_failed, bad, bad_sum, no_memory };

// Reads len bytes at off; the count read (short at the end of the file).
int64_t pread_full(int fd, uint8_t *buf, uint32_t len, int64_t off)
{
    // Retries interrupted reads and continues after short reads. A zero return (end of file) stops
    // the loop with the short count, and the caller compares that count with the length it wanted.
    uint32_t done = 0;
    while (done < len) {
        ssize_t n = pread(fd, buf + done, len - done, off + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

// An ordinary file is only read here: a plain descriptor, no flush on close.
ReadEnd read_ordinary(const char *path, std::vector<uint8_t> &whole)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ReadEnd::open_failed;
    whole.assign(CTL_HEADER_LEN, 0);
    ReadEnd end = ReadEnd::ok;
    // A file shorter than the header reads short here and is reported as bad, not as an open
    // failure.
    if (pread_full(fd, whole.data(), CTL_HEADER_LEN, 0) != CTL_HEADER_LEN) {
        elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: read header fail. path: '%s'", path);
        end = ReadEnd::bad;
    } else {
        // The first four bytes of the header hold the body length in little-endian order.
        const uint32_t body_len = wv::load_le32(whole.data());
        // A body length of zero or above CTL_BODY_MAX is not read. The header alone is handed on,
        // and the parser decides about it.
        if (body_len != 0 && body_len <= CTL_BODY_MAX) {
            whole.resize(CTL_HEADER_LEN + size_t{body_len});
            int64_t got = pread_full(fd, whole.data() + CTL_HEADER_LEN, body_len, CTL_HEADER_LEN);
            if (got != body_len) {
                elog_report_ex(ELOG_ERROR,
                               "ctl_read_from_file '%s' failed, ret = %d, len_read = %d, len = %d",
                               path, got < 0 ? 0 : 1, static_cast<int32_t>(got),
                               static_cast<int32_t>(body_len));
                end = ReadEnd::bad;
            }
        }
    }
    close(fd);
    return end;
}

// Storage manager and raw devices: header and body from copy number `copy`;
// distributed storage: the whole file at once.
ReadEnd read_storage(const char *path, os_file_type kind, uint8_t copy, uint8_t *n_copy_out,
                     std::vector<uint8_t> &whole)
{
    os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (h == OS_FILE_INVALID_HANDLE)
        return ReadEnd::open_failed;
    // The copy count is asked of the storage manager only for non-distributed files; n_copy_out
    // keeps the 1 that read_copy set unless more than one copy is reported.
    if (kind != OS_FILE_TYPE_WFS) {
        int16_t copies = 0;
        if (os_asm3_get_file_n_copy(h, &copies, nullptr) >= 0 && copies > 1)
            *n_copy_out = static_cast<uint8_t>(copies);
    }
    ReadEnd end = ReadEnd::ok;
    if (kind == OS_FILE_TYPE_WFS) {
        const uint64_t size = os_file_size_in_bytes(h);
        // The distributed storage is read in one piece, so its size alone is checked: from just
        // the header up to header plus the largest body.
        if (size < CTL_HEADER_LEN || size > CTL_HEADER_LEN + uint64_t{CTL_BODY_MAX}) {
            end = ReadEnd::bad;
        } else {
            whole.resize(size);
            if (!os_file_read_by_offset(h, 0, whole.data(), static_cast<uint32_t>(size)))
                end = ReadEnd::bad;
        }
        if (end != ReadEnd::ok)
            elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: read header fail. path: '%s'",
                           path);
    } else {
        // The extra 512 bytes keep the header buffer larger than the header itself after rounding.
        AlignedBuf head(CTL_HEADER_LEN + 512);
        if (head.p == nullptr) {
            end = ReadEnd::no_memory;
        } else if (!os_file_nth_copy_read_by_offset(nullptr, h, copy, 0, head.p, CTL_HEADER_LEN)) {
            elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: read header fail. path: '%s'",
                           path);
            end = ReadEnd::bad;
        } else {
            // The header is copied out of the aligned buffer, so the body can then be read
            // straight into whole after its resize.
            whole.assign(head.p, head.p + CTL_HEADER_LEN);
            const uint32_t body_len = wv::load_le32(head.p);
            // The same length rule as for ordinary files: a zero or oversized body length skips
            // the body read.
            if (body_len != 0 && body_len <= CTL_BODY_MAX) {
                whole.resize(CTL_HEADER_LEN + size_t{body_len});
                int32_t r = os_file_nth_copy_read_by_offset(
                    nullptr, h, copy, CTL_HEADER_LEN, whole.data() + CTL_HEADER_LEN, body_len);
                if (r == 0) {
                    elog_report_ex(ELOG_ERROR,
                                   "ctl_read_from_file '%s' failed, ret = %d, len_read = %d, len "
                                   "= %d",
                                   path, r, 0, static_cast<int32_t>(body_len));
                    end = ReadEnd::bad;
                }
            }
        }
    }
    os_file_close(h);
    return end;
}

ReadEnd read_copy(const char *path, os_file_type kind, uint8_t copy, uint8_t *n_copy_out,
                  const wvtime &now, ctl_info **out)
{
    *n_copy_out = 1;
    std::vector<uint8_t> whole;
    // Ordinary files ignore copy, since for them n_copy stays 1 and only copy 0 is ever asked for.
    ReadEnd end = is_ordinary(kind) ? read_ordinary(path, whole)
                                    : read_storage(path, kind, copy, n_copy_out, whole);
    if (end != ReadEnd::ok)
        return end;
    bool bad_sum = false;
    int32_t r = ctl_internal_parse(whole.data(), static_cast<uint32_t>(whole.size()), path,
                                   *n_copy_out, &now, out, &bad_sum);
    // -503 from the parser is an allocation failure, kept apart from a bad image; a negative
    // result with bad_sum set is a checksum mismatch.
    if (r == -503)
        return ReadEnd::no_memory;
    if (r < 0)
        return bad_sum ? ReadEnd::bad_sum : ReadEnd::bad;
    return ReadEnd::ok;
}

// ---- Registries --------------------------------------------------------------------

os_mutex2 g_ctl_lock;
os_mutex2 g_temp_lock;
// The registry of control file paths; g_temp is the one for the temporary control file, and each
// has its own lock.
ctl_sys g_ctl;
ctl_sys g_temp;
// Remembers whether the control registry ever held a path, so ctl_info_flush_low can tell "never
// configured" (flush is a no-op) from "every path dropped after failed writes" (flush fails).
bool g_ctl_ever_had_path;

// Creates the lock and empties the list. ts_id_hint is only set here.
void reg_init(ctl_sys *reg, os_mutex2 *lock)
{
    os_mutex2_create(lock);
    reg->lock = lock;
    reg->count = 0;
    reg->head = reg->tail = nullptr;
    reg->ts_id_hint = 5;
}

// The conditional lvalues fix up either the neighbour or the registry's head or tail, so unlinking
// the first, last or only node needs no special case. The node and its path string are freed.
void reg_unlink(ctl_sys *reg, ctl_path_node *n)
{
    (n->prev != nullptr ? n->prev->next : reg->head) = n->next;
    (n->next != nullptr ? n->next->prev : reg->tail) = n->prev;
    free(n->path);
    free(n);
    reg->count--;
}

// Frees every node, then the lock; the lock pointer is cleared so a second destroy does not free
// it again.
void reg_destroy(ctl_sys *reg)
{
    while (reg->head != nullptr)
        reg_unlink(reg, reg->head);
    if (reg->lock != nullptr)
        os_mutex2_free(static_cast<os_mutex2 *>(reg->lock));
    reg->lock = nullptr;
}

} // namespace

// ---- Shared with the temporary control file ---------------------------------------

int32_t ctl_reg_exist(const ctl_sys *reg, const char *path)
{
    // Comparison is exact and case-sensitive; a null path is never registered.
    if (path == nullptr)
        return 0;
    for (const ctl_path_node *n = reg->head; n != nullptr; n = n->next)
        if (strcmp(n->path, path) == 0)
            return 1;
    return 0;
}

void ctl_reg_add(ctl_sys *reg, const char *path, int32_t force)
{
    // Only the first path is kept: once the registry holds one, later adds return without a word,
    // as do null and empty paths.
    if (path == nullptr || path[0] == '\0' || reg->count > 0)
        return;
    // Storage-manager and distributed-storage paths are taken as given; an ordinary path must
    // already exist unless force is nonzero.
    if (!os_file_path_is_asm(path) && !os_file_path_is_wfs(path) && force == 0 &&
        !os_file_is_exist(path))
        return;
    auto *n = static_cast<ctl_path_node *>(calloc(1, sizeof(ctl_path_node)));
    // strdup is tried only when the node was allocated; on either failure nothing is linked and
    // the registry is left as it was.
    char *copy = n != nullptr ? strdup(path) : nullptr;
    if (copy == nullptr) {
        free(n);
        return;
    }
    n->path = copy;
    n->prev = reg->tail;
    (reg->tail != nullptr ? reg->tail->next : reg->head) = n;
    reg->tail = n;
    reg->count++;
    // Only the control registry sets this flag; adds to the temporary registry leave it alone.
    if (reg == &g_ctl)
        g_ctl_ever_had_path = true;
}

void ctl_reg_drop(ctl_sys *reg, ctl_path_node *n)
{
    reg_unlink(reg, n);
}

bool ctl_reg_registered_anywhere(const char *path)
{
    // Backup pruning asks this before it considers a file, so a live control file that happens to
    // have a backup-style name is never collected or deleted.
    return ctl_reg_exist(&g_ctl, path) || ctl_reg_exist(&g_temp, path);
}

ctl_sys *ctl_reg_temp(void)
{
    return &g_temp;
}

void ctl_reg_temp_init(void)
{
    reg_init(&g_temp, &g_temp_lock);
}

void ctl_reg_temp_destroy(void)
{
    reg_destroy(&g_temp);
}

int32_t ctl_reg_halt_code(void)
{
    // Used as the halt code by ctl_info_get and ctl_info_flush.
    return os_asm_conn_connected() ? -1 : 0;
}

extern "C" {

void ctl_get_local_time_str(char *buf)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    localtime_r(&tv.tv_sec, &tm);
    char text[64];
    // The year is taken modulo 10000 and the microseconds modulo a million, so the fields always
    // keep their width: 14 date and time digits, an underscore and 6 digits, 21 characters in all.
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d_%06d", (tm.tm_year + 1900) % 10000,
             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
             static_cast<int>(tv.tv_usec % 1000000));
    // The caller's buffer must hold at least 22 bytes.
    memcpy(buf, text, 22); // always 21 characters and the terminator
}

int32_t ctl_read_from_file(const char *path, ctl_info **out, int32_t halt_mode)
{
    *out = nullptr;
    if (path == nullptr)
        return -105;
    // The storage kind is decided once from the path and holds for every retry below.
    const os_file_type kind = os_file_type_via_path(path);
    uint8_t copy = 0;
    uint8_t n_copy = 1;
    int32_t rounds = 0;
    // Each pass reads one copy. The clock is taken afresh for each attempt, and out is cleared
    // first, so a failed parse leaves no stale pointer behind.
    for (;;) {
        *out = nullptr;
        const wvtime now = wvtime_now(6);
        ReadEnd end = read_copy(path, kind, copy, &n_copy, now, out);
        if (end == ReadEnd::ok)
            return 0;
        if (end == ReadEnd::open_failed) {
            // With halt_mode set, a file that cannot be opened stops the process instead of
            // returning.
            if (halt_mode != 0) {
                elog_report_ex(ELOG_FATAL, "ctl_read_from_file open file[%s] failed!!!", path);
                wv_sys_halt("ctl_read_from_file open file failed, halt now!!!", -4546);
            }
            if (kind == OS_FILE_TYPE_ASM) {
                aq_fprintf_inner(stderr,
                                 "ctl file:[%s] is on asm file system, please check the wcr_ini "
                                 "parameter is correct or wvasmsvr is active, then try again.\n",
                                 path);
                elog_report_ex(ELOG_ERROR,
                               "ctl file:[%s] is on asm file system, please check the wcr_ini "
                               "parameter is correct or wvasmsvr is active, then try again.",
                               path);
            }
            // Unlike a bad image, an open failure is returned at once without trying the other
            // copies.
            return -2191;
        }
        const bool bad_sum = end == ReadEnd::bad_sum;
        if (bad_sum && halt_mode != 0)
            elog_report_ex(ELOG_ERROR, "ctl_read_from_file fail: check sum fail. path: '%s'", path);
        // Bad images, checksum failures and allocation failures all move on to the next copy. For
        // example, with n_copy 3, copies 0, 1 and 2 are tried in turn before giving up.
        if (copy + 1 < n_copy) {
            copy++;
            elog_report_ex(ELOG_INFO, "Try to read wv.ctl from [%d]th copy.", copy);
            continue;
        }
        // Without halt_mode, or when the last copy failed for a reason other than the checksum,
        // the read fails with -105 after the last copy.
        if (!(bad_sum && halt_mode != 0))
            return -105;
        // A checksum failure with halt_mode restarts from copy 0 after a 50 ms pause; rounds
        // reaches 4 at the end of the fourth full pass, and the process then halts.
        if (++rounds > 3)
            wv_sys_halt("ctl_read_from_file fail: check sum failed", -1);
        wv::ctl::g_sleep(50);
        copy = 0;
    }
}

// ---- Registry ----------------------------------------------------------------------

void ctl_sys_init(void)
{
    // The parameter store is pointed at this module in every mode, but the registry itself is not
    // set up in wpc_sp mode, where ctl_sys_get returns null and destroy does nothing.
    ctl_internal_register_with_ini();
    if (is_wpc_sp())
        return;
    reg_init(&g_ctl, &g_ctl_lock);
    g_ctl_ever_had_path = false;
}

ctl_sys *ctl_sys_get(void)
{
    return is_wpc_sp() ? nullptr : &g_ctl;
}

void ctl_sys_enter(void)
{
    os_mutex2_enter(&g_ctl_lock);
}

void ctl_sys_exit(void)
{
    os_mutex2_exit(&g_ctl_lock);
}

int32_t ctl_sys_file_exist(const char *path)
{
    return ctl_reg_exist(&g_ctl, path);
}

void ctl_sys_add_file(const char *path, int32_t force)
{
    ctl_reg_add(&g_ctl, path, force);
}

void ctl_sys_destory(void)
{
    if (is_wpc_sp())
        return;
    reg_destroy(&g_ctl);
}

// On success this returns with the registry lock still held; the caller releases it through
// ctl_info_destory. Only on failure is the lock released here.
int32_t ctl_info_get_low(ctl_info **out, int32_t halt_mode)
{
    ctl_sys_enter();
    *out = nullptr;
    // Paths are tried in registry order, and the first one that reads is used.
    for (ctl_path_node *n = g_ctl.head; n != nullptr; n = n->next)
        if (ctl_read_from_file(n->path, out, halt_mode) == 0)
            return 0;
    ctl_sys_exit();
    return -105;
}

int32_t ctl_info_get(ctl_info **out)
{
    int32_t r = ctl_info_get_low(out, 0);
    // Up to six attempts in all, 500 ms apart, before the process halts.
    for (int i = 0; r < 0 && i < 5; i++) {
        wv::ctl::g_sleep(500);
        r = ctl_info_get_low(out, 0);
    }
    if (r < 0)
        wv_sys_halt("ctl_info_get failed! Check if wv.ctl exists and verify wvserver user has "
                    "privilege to access it. Maybe can repair it by using backup control file "
                    "wv.ctl.bak in ctl_path or system_path",
                    ctl_reg_halt_code());
    return r;
}

// Like ctl_info_get_low, success leaves the lock held for ctl_info_destory to release.
int32_t ctl_info_get_for_backup(ctl_info **out)
{
    // The pause before each further pass, in milliseconds; the second entry retries at once.
    static const uint32_t kPause[5] = {30, 0, 10, 60, 70};
    *out = nullptr;
    ctl_sys_enter();
    // A further pass is made only when the last registered path was missing, which allows for a
    // control file being renamed into place. If it exists but fails to read, there is no retry.
    for (int pass = 0; pass < 6; pass++) {
        bool last_missing = false;
        for (ctl_path_node *n = g_ctl.head; n != nullptr; n = n->next) {
            last_missing = !os_file_is_exist(n->path);
            if (last_missing) {
                elog_report_ex(ELOG_WARNING, "ctl_info_get_for_backup, ctl_file[%s] not exist!",
                               n->path);
                continue;
            }
            if (ctl_read_from_file(n->path, out, 0) == 0)
                return 0;
            elog_report_ex(ELOG_WARNING, "ctl_info_get_for_backup, ctl_file[%s] exist, but failed",
                           n->path);
        }
        // Passes 0 to 4 can each be followed by a pause; pass 5 ends the loop, so the pauses add
        // up to 170 ms at most.
        if (!last_missing || pass == 5)
            break;
        wv::ctl::g_sleep(kPause[pass]);
    }
    ctl_sys_exit();
    elog_report_ex(ELOG_WARNING, "ctl_info_get_for_backup failed");
    return -105;
}

void ctl_info_destory(ctl_info *info)
{
    ctl_info_destory_low(info);
    ctl_sys_exit();
}

// ---- Backups --------------------------------------------------------------------------

void ctl_free_bak_files(ctl_bak_list *list)
{
    // A null list is ignored; afterwards the list is empty and may be reused.
    if (list == nullptr)
        return;
    for (ctl_bak_node *n = list->head; n != nullptr;) {
        ctl_bak_node *next = n->next;
        free(n->name);
        free(n);
        n = next;
    }
    list->head = list->tail = nullptr;
    list->count = 0;
}

} // extern "C"

namespace
{

// "wv_" 14 digits "_" 6 digits ".ctl": the only names pruning may delete.
bool is_backup_name(const char *name)
{
    // The length is exactly kStampNameLen: "wv_" at 0 to 2, digits at 3 to 16, '_' at 17, digits
    // at 18 to 23, and ".ctl", in any case, at 24 to 27.
    if (strlen(name) != kStampNameLen || strncmp(name, "wv_", 3) != 0 ||
        strcasecmp(name + 24, ".ctl") != 0 || name[17] != '_')
        return false;
    for (int i = 3; i < 24; i++)
        if (i != 17 && !isdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

} // namespace

extern "C" {

int32_t ctl_collect_bak_files(const char *dir, ctl_bak_list *list)
{
    list->count = 0;
    list->head = list->tail = nullptr;
    // 100, not a negative code, marks "no directory to look at"; the list is emptied first, so the
    // caller can free it either way.
    if (dir == nullptr)
        return 100;
    std::vector<std::string> names;
    // A file is listed only if it has a backup name, is not a registered control file and reads
    // back as a valid control file. Anything unreadable is left in place and never counted against
    // the limit.
    auto consider = [&names, dir](const char *name) {
        if (!is_backup_name(name))
            return;
        std::string full = std::string(dir) + "/" + name;
        if (ctl_reg_registered_anywhere(full.c_str()))
            return;
        ctl_info *info = nullptr;
        if (ctl_read_from_file(full.c_str(), &info, 0) != 0)
            return;
        ctl_info_destory_low(info);
        names.push_back(name);
    };
    // Ordinary directories are walked with readdir; the storage managers list their files through
    // the os_dir calls with a ".ctl" filter.
    if (is_ordinary(os_file_type_via_path(dir))) {
        DIR *d = opendir(dir);
        if (d == nullptr)
            return 100;
        while (struct dirent *e = readdir(d)) {
            struct stat st;
            std::string full = std::string(dir) + "/" + e->d_name;
            // Links and other kinds are never backups of ours.
            if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                consider(e->d_name);
        }
        closedir(d);
    } else {
        if (!os_dir_is_exist(dir))
            return 100;
        char name[1024] = {0};
        // name is filled by each first or next call, and the loop ends when the next call returns
        // anything but 1.
        void *d = os_dir_get_first_file(dir, ".ctl", name);
        for (bool more = d != nullptr; more; more = os_dir_get_next_file(d, dir, ".ctl", name) == 1)
            consider(name);
        if (d != nullptr)
            os_dir_close(d);
    }
    // Names are gathered first and linked afterwards, so an allocation failure frees the partial
    // list and returns -503.
    for (const std::string &name : names) {
        auto *n = static_cast<ctl_bak_node *>(calloc(1, sizeof(ctl_bak_node)));
        char *copy = n != nullptr ? strdup(name.c_str()) : nullptr;
        if (copy == nullptr) {
            free(n);
            ctl_free_bak_files(list);
            return -503;
        }
        n->name = copy;
        // Behind every name that compares equal: a stable insertion.
        ctl_bak_node *after = list->tail;
        // Scanning from the tail keeps the list sorted ascending, case-insensitively. Fixed-width
        // stamps make that oldest first; for example, if "b" and "d" are listed, inserting "c"
        // stops at "b" and links after it.
        while (after != nullptr && strcasecmp(after->name, copy) > 0)
            after = after->prev;
        n->prev = after;
        n->next = after != nullptr ? after->next : list->head;
        (n->next != nullptr ? n->next->prev : list->tail) = n;
        (after != nullptr ? after->next : list->head) = n;
        list->count++;
    }
    return 0;
}

int32_t ctl_del_bak_files_if_necessary(sess_ctx *ctx, const char *dir)
{
    ctl_bak_list list;
    int32_t r = ctl_collect_bak_files(dir, &list);
    if (r != 0)
        return r;
    // The configured number of backups to keep; with a limit of 5 and 7 valid backups, the two
    // oldest go.
    const uint32_t keep = ini_get_value2(ctx, WVINI_IDX_CTL_BAK_NUM);
    while (list.count > keep) {
        ctl_bak_node *oldest = list.head;
        std::string full = std::string(dir) + "/" + oldest->name;
        // Deleting stops at the first file that cannot be removed, and the function still returns
        // 0.
        if (is_ordinary(os_file_type_via_path(dir)) ? unlink(full.c_str()) != 0
                                                    : !os_file_delete(full.c_str()))
            break;
        list.head = oldest->next;
        (list.head != nullptr ? list.head->prev : list.tail) = nullptr;
        free(oldest->name);
        free(oldest);
        list.count--;
    }
    ctl_free_bak_files(&list);
    return 0;
}

int32_t ctl_backup(const char *path, const char *bak_dir, uint16_t n_copy, const uint8_t *image,
                   uint32_t len)
{
    // Files whose base name begins with "wvtemp", in any case, get no backup.
    if (strncasecmp(base_name(path), "wvtemp", 6) == 0)
        return 0;
    // The directory, a slash and the 28-character backup name must fit in 256 bytes, so bak_dir
    // may be at most 227 characters.
    if (bak_dir == nullptr || strlen(bak_dir) + kStampNameLen + 1 > 256) {
        elog_report_ex(ELOG_ERROR, "path of backup control file %s is too long",
                       bak_dir != nullptr ? bak_dir : "");
        return -4552;
    }
    const bool ordinary = is_ordinary(os_file_type_via_path(bak_dir));
    // Ordinary directories are created with all their parents; on the storage managers only the
    // last level is created.
    if (ordinary ? !make_dirs(bak_dir) : !os_dir_is_exist(bak_dir) && !os_dir_create(bak_dir))
        return -1;
    std::string bak = stamped_name(bak_dir);
    bool ok = true;
    if (ordinary) {
        // O_EXCL keeps an existing file from being overwritten even if a same-named file appears
        // after stamped_name checked.
        int fd = open(bak.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
        if (fd < 0)
            return -1;
        // Writes until the image is complete. A zero-byte write counts as failure, so the loop
        // cannot spin.
        for (uint32_t done = 0; ok && done < len;) {
            ssize_t n = pwrite(fd, image + done, len - done, done);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? static_cast<uint32_t>(n) : 0;
        }
        // The data is synced before close, and a failed close also fails the backup, so a partial
        // or unsynced file is removed instead of kept.
        ok = ok && fsync(fd) == 0;
        ok = (close(fd) == 0) && ok;
        if (!ok)
            unlink(bak.c_str());
    } else {
        os_file_handle h =
            os_file_create_with_copy(nullptr, bak.c_str(), len, 0, 0, n_copy, 0, 0, 0);
        if (h == OS_FILE_INVALID_HANDLE)
            return -1;
        // Both the write and the flush must succeed, and a failed close counts as failure too; a
        // failed copy is deleted.
        ok = os_file_write_by_offset_no_halt(h, 0, image, len, 0) == 0 && os_file_flush(h) != 0;
        ok = os_file_close(h) != 0 && ok;
        if (!ok)
            os_file_delete(bak.c_str());
    }
    if (!ok) {
        elog_report_ex(ELOG_INFO, "backup control file %s to file %s failed", path, bak.c_str());
        return -4548;
    }
    elog_info_report(52, 0, 2, "backup control file %s to file %s succeed", path, bak.c_str());
    return 0;
}

} // extern "C"

namespace
{

// Passed through ini_file_replace's opaque argument so that the read-back callback knows the
// expected length and path.
struct ReadBack {
    uint32_t len;
    const char *path;
    bool ordinary;
};

// The image as it lies on the storage must carry a matching check byte; a
// mismatch means the storage lies, and the process stops before it uses it.
int32_t check_read_back(const uint8_t *buf, const ReadBack &rb)
{
    const uint32_t body = wv::load_le32(buf);
    // The body length read back must fit in what was written before the checksum is computed, and
    // the low byte of the checksum must equal the byte at offset 134.
    if (body > rb.len - CTL_HEADER_LEN ||
        static_cast<uint8_t>(ctl_calc_chksum(0, buf + CTL_HEADER_LEN, body)) != buf[134]) {
        elog_report_ex(ELOG_ERROR, "ctl_write_to_file check sum failed. path: '%s'", rb.path);
        wv_sys_halt("ctl_write_to_file check sum failed", -1);
    }
    return 0;
}

int32_t read_back_temp(int fd, const char *, void *arg)
{
    const auto *rb = static_cast<const ReadBack *>(arg);
    // The temporary file is read through its own descriptor before the rename, so a mismatch halts
    // the process while the old control file is still in place.
    AlignedBuf buf(rb->len);
    if (buf.p == nullptr)
        return -503;
    uint32_t done = 0;
    // Retries interrupted reads; a zero or failed read before len bytes is a failure.
    while (done < rb->len) {
        ssize_t n = pread(fd, buf.p + done, rb->len - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            elog_report_ex(ELOG_INFO,
                           "ctl_write_to_file: os_file_read_by_offset_normal failed when "
                           "calculate checksum(path: %s, len: %d)",
                           rb->path, static_cast<int32_t>(rb->len));
            return -1;
        }
        done += static_cast<uint32_t>(n);
    }
    return check_read_back(buf.p, *rb);
}

int32_t write_ordinary(const char *path, const uint8_t *image, uint32_t len)
{
    // Missing parent directories are created first, so a fresh location can receive its first
    // control file.
    if (!make_dirs(dir_part(path))) {
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: create directory failed(path: %s)", path);
        return -2191;
    }
    ReadBack rb{len, path, true};
    // ini_file_replace writes the image to a temporary file, calls read_back_temp on it and only
    // then renames it over path.
    int32_t r = ini_file_replace(path, image, len, read_back_temp, &rb);
    if (r == 0)
        return 0;
    // A temporary file that cannot be created maps to the same -2191 as an open failure, so
    // ctl_write_to_file drops its safety copy.
    if (r == INI_REPLACE_NO_TEMP) {
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: os file create failed(path: %s)", path);
        return -2191;
    }
    // Read-back failures and allocation failures give -1; any other failure is treated as a failed
    // write, -4548.
    if (r == -1 || r == -503)
        return -1;
    elog_report_ex(ELOG_INFO,
                   "ctl_write_to_file: os_file_write_by_offset_normal failed(path: %s, write_len: "
                   "%d)",
                   path, static_cast<int32_t>(len));
    return -4548;
}

int32_t write_in_place(const char *path, os_file_type kind, const ctl_info *info,
                       const uint8_t *image, uint32_t len)
{
    elog_report_ex(ELOG_INFO, "ctl_write_to_file file: %s", path);
    os_file_handle h = OS_FILE_INVALID_HANDLE;
    // Raw devices are always opened, never created; other storage is created only when the file is
    // missing.
    if (kind == OS_FILE_TYPE_RAW || os_file_is_exist(path)) {
        h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
        if (h == OS_FILE_INVALID_HANDLE) {
            elog_report_ex(ELOG_INFO, "ctl_write_to_file: os file open failed(path: %s)", path);
            return -2191;
        }
    } else {
        std::string dir = dir_part(path);
        if (!dir.empty() && !os_dir_is_exist(dir.c_str()) && !os_dir_create(dir.c_str())) {
            elog_report_ex(ELOG_INFO, "ctl_write_to_file: create directory failed(path: %s)", path);
            return -2191;
        }
        // A new file is created at the image's size with as many copies as the info asks for.
        h = os_file_create_with_copy(nullptr, path, len, 0, 0, info->n_copy, 0, 0, 0);
        if (h == OS_FILE_INVALID_HANDLE) {
            elog_report_ex(ELOG_INFO, "ctl_write_to_file: os file create failed(path: %s)", path);
            return -2191;
        }
    }
    int32_t code = 0;
    // Storage-manager files are cut to the new length so that no tail of a longer old image
    // remains; a failed cut is only logged.
    if (kind == OS_FILE_TYPE_ASM && !os_file_trunc(path, h, len))
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: os_file_trunc failed(path: %s, offset: %d)",
                       path, static_cast<int32_t>(len));
    if (os_file_write_by_offset_no_halt(h, 0, image, len, 0) != 0) {
        elog_report_ex(ELOG_INFO,
                       "ctl_write_to_file: os_file_write_by_offset failed(path: %s, write_len: %d)",
                       path, static_cast<int32_t>(len));
        code = -4548;
    } else if (!os_file_flush(h)) {
        code = -4548;
    } else {
        // After the flush, the image is read back through the same handle and checked.
        AlignedBuf buf(len);
        if (buf.p == nullptr || !os_file_read_by_offset(h, 0, buf.p, len)) {
            elog_report_ex(ELOG_INFO,
                           "ctl_write_to_file: os_file_read_by_offset failed when calculate "
                           "checksum(path: %s, len: %d)",
                           path, static_cast<int32_t>(len));
            code = -1;
        } else {
            ReadBack rb{len, path, false};
            // The result is not needed: a mismatch halts the process inside check_read_back.
            check_read_back(buf.p, rb);
        }
    }
    // A failed close turns success into -1 but keeps an earlier, more specific failure code.
    if (!os_file_close(h)) {
        elog_report_ex(ELOG_INFO, "ctl_write_to_file: os_file_close failed(path: %s)", path);
        if (code == 0)
            code = -1;
    }
    return code;
}

} // namespace

extern "C" {

int32_t ctl_write_to_file(sess_ctx *ctx, const char *path, ctl_info *info)
{
    // A missing path or info is reported with the open-failure code.
    if (path == nullptr || info == nullptr)
        return -2191;
    std::string bak_dir;
    if (const char *b = ini_get_str_value(ctx, WVINI_IDX_CTL_BAK_PATH); b != nullptr)
        bak_dir = b;
    // Old backups are pruned before every write, whether or not this write ends up making a new
    // backup.
    if (!bak_dir.empty())
        ctl_del_bak_files_if_necessary(ctx, bak_dir.c_str());

    const os_file_type kind = os_file_type_via_path(path);
    std::string safety;
    // The existing file is copied aside before a write, except on the distributed storage or a raw
    // device.
    if (kind != OS_FILE_TYPE_WFS && kind != OS_FILE_TYPE_RAW && os_file_is_exist(path)) {
        std::string dir = dir_part(path);
        // Same limit as in ctl_backup: directory, slash and the 28-character name within 256
        // bytes.
        if (dir.size() + 29 > 256) {
            elog_report_ex(ELOG_ERROR, "path of backup control file %s is too long", path);
            return -4552;
        }
        // The safety copy is placed beside the control file, in the current directory when the
        // path has no directory part.
        std::string name = stamped_name(dir.empty() ? "." : dir);
        // An ordinary file is replaced, never written in place, so a second
        // name of the old file is a copy that no later write can touch.
        bool linked = is_ordinary(kind) && link(path, name.c_str()) == 0;
        // On the storage managers, or when linking fails, the file is copied instead; if both
        // fail, the write still goes ahead without a safety copy.
        if (linked || os_file_copy(path, name.c_str(), 1)) {
            elog_info_report(51, 0, 2, "backup control file %s to file %s", path, name.c_str());
            safety = name;
        }
    }

    uint8_t *image = nullptr;
    uint32_t len = 0;
    // The image is built once and used for both the write and the backup.
    int32_t code = ctl_image_build(info, &image, &len);
    if (code == 0)
        code = is_ordinary(kind) ? write_ordinary(path, image, len)
                                 : write_in_place(path, kind, info, image, len);
    // A backup is made only after a successful write of an info with a nonzero version and
    // tablespace count; its own failure does not change the result.
    if (code >= 0 && info->db_version != 0 && info->ts_count != 0 && !bak_dir.empty())
        ctl_backup(path, bak_dir.c_str(), info->n_copy, image, len);
    free(image);
    // A failed open leaves nothing to keep; a failed write keeps the copy
    // beside the file for whoever repairs it.
    if (!safety.empty() && (code >= 0 || code == -2191))
        os_file_delete(safety.c_str());
    return code;
}

int32_t ctl_info_flush_low(sess_ctx *ctx, ctl_info *info)
{
    // The startup details are recorded before any write, even if none of the writes succeed.
    g_startup_count = info->startup_count;
    g_startup_time = info->last_startup_time;
    // An empty registry is success only if no path was ever added; once every path has been
    // dropped, each flush fails.
    if (g_ctl.head == nullptr)
        return g_ctl_ever_had_path ? -2191 : 0;
    int32_t last = 0;
    bool written = false;
    for (ctl_path_node *n = g_ctl.head; n != nullptr;) {
        // next is saved first because dropping a node frees it.
        ctl_path_node *next = n->next;
        int32_t r = ctl_write_to_file(ctx, n->path, info);
        if (r < 0) {
            elog_report_ex(ELOG_INFO,
                           "ctl_write_to_file failed in ctl_info_flush, code: %d, path: %s\n", r,
                           n->path);
            last = r;
            // A path that fails once is removed from the registry, so later flushes and reads no
            // longer use it.
            ctl_reg_drop(&g_ctl, n);
        } else {
            written = true;
        }
        n = next;
    }
    // One successful write is enough; otherwise the code of the last failure is returned.
    return written ? 0 : last;
}

int32_t ctl_info_flush(sess_ctx *ctx, ctl_info *info)
{
    int32_t r = ctl_info_flush_low(ctx, info);
    // Any flush failure stops the process; the halt code depends on whether the storage-manager
    // client is connected.
    if (r < 0) {
        char reason[64];
        snprintf(reason, sizeof reason, "ctl_info_flush failed! code: %d", r);
        wv_sys_halt(reason, ctl_reg_halt_code());
    }
    return r;
}

void ctl_set_database_startup_info(uint64_t count, const wvtime *time)
{
    g_startup_count = count;
    // A null time updates only the count and keeps the earlier time.
    if (time != nullptr)
        g_startup_time = *time;
}

// Either output may be null, and that value is then not reported.
void ctl_get_database_startup_info(uint64_t *count_out, wvtime *time_out)
{
    if (count_out != nullptr)
        *count_out = g_startup_count;
    if (time_out != nullptr)
        *time_out = g_startup_time;
}

} // extern "C"
