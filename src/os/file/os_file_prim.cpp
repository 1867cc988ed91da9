// File primitives: opens with the direct-I/O rule, creation with a size,
// record locks, sequential I/O, bulk and mirror reads, the page transfers of
// the I/O engine, extension and truncation.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <vector>

#include "os/file/os_file_internal.h"
#include "wv/elog.h"
#include "wv/os_mem.h"
#include "wv/utl_path.h"

namespace wv::osfile
{

// Both fstatfs callers below, os_file_is_s3fs and trunc_common, go through this pointer, so
// assigning another function changes how both learn the file-system type.
int (*g_fstatfs)(int fd, struct statfs *buf) = fstatfs;

namespace
{

// Database files are not for other users whatever the umask.
constexpr mode_t kFileMode = 0660;
constexpr long kFuseMagic = 0x65735546;
// trunc_common compares this with the file-system type, cut to 32 bits, to decide whether its
// extra ioctl runs.
constexpr long kVxfsMagic = 0xA501FCF5;
constexpr unsigned long kVxfsIoctl = 0x56584627;
// This is the size of the zeroed tail that os_file_extend_fast writes when it falls back to
// writing.
constexpr uint32_t kExtendBlock = 8192;
// The offset of the page count in the raw header. It must match the 140 bytes skipped by
// raw_header_size.
constexpr int kRawCountOff = 140;
// The number of lock slots. Only descriptors below this value get one.
constexpr int kFileLocks = 100;

// One mutex per descriptor number, used by the scatter path of os_io_low_real so an lseek and the
// readv or writev after it run as a pair. The file offset is shared by every user of the
// descriptor, and a thread moving it between the two steps would send the transfer elsewhere.
os_mutex2 g_file_locks[kFileLocks] = {};

// A buffer aligned to 512 bytes for direct I/O, freed on scope exit.
struct AlignedBuf {
    // Null when allocation failed. Callers test data() before use.
    void *p = nullptr;
    // The block is zero-filled, so zero-tail and header writes put zeros in every byte they do not
    // set.
    explicit AlignedBuf(size_t n)
    {
        if (posix_memalign(&p, 512, n) != 0)
            p = nullptr;
        else
            memset(p, 0, n);
    }
    // free of a null pointer does nothing, so a failed allocation needs no check here.
    ~AlignedBuf() { free(p); }
    // Copying is deleted so two objects never free the same block.
    AlignedBuf(const AlignedBuf &) = delete;
    AlignedBuf &operator=(const AlignedBuf &) = delete;
    char *data() { return static_cast<char *>(p); }
};

// Returns the size from fstat, or -1 when fstat fails.
int64_t local_size(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Zeros [start, end) where the file has no bytes yet; existing bytes are
// never written over.
int32_t write_zero_tail(int fd, int64_t start, int64_t end, const char *who)
{
    // Example: start 1000, end 1512 and size 1200 move start to 1200, and 312 zero bytes are
    // written at 1200. With size 2000, nothing is written and 1 is returned. A size of -1 passes
    // neither test, so the whole range is written.
    int64_t size = local_size(fd);
    if (size >= end)
        return 1;
    if (size > start)
        start = size;
    // The buffer is sized to the range, so a large range needs an allocation of the same size.
    AlignedBuf buf(static_cast<size_t>(end - start));
    if (buf.data() == nullptr)
        return 0;
    int64_t n = os_pwrite(fd, buf.data(), static_cast<uint32_t>(end - start), start, 0);
    if (n == end - start)
        return 1;
    int err = errno;
    elog_report_ex(ELOG_ERROR, "%s error! handle: %d, offset: %lld, code: %d, desc: %s", who, fd,
                   static_cast<long long>(end), err, strerror(err));
    perror("write error in os_file_extend!");
    return 0;
}

// os_file_close_normal flushes each descriptor before closing it.
void held_close(const os_file_handle *held, int n)
{
    for (int i = 0; i < n; i++)
        os_file_close_normal(held[i]);
}

// Applies a POSIX record lock with fcntl on [offset, offset+length); a length of 0 runs to end of
// file and beyond. F_SETLKW waits until the region is free, while F_SETLK does not wait. A
// negative fd gives 1 with nothing locked. On failure with close_on_fail, the descriptor is
// closed, so the caller must not use or close it again.
int32_t lock_op(os_file_handle fd, int64_t offset, int32_t length, int cmd, short type,
                const char *fail, const char *trace, bool close_on_fail)
{
    if (fd < 0)
        return 1;
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    if (fcntl(fd, cmd, &fl) == -1) {
        int err = errno;
        elog_report_ex(ELOG_ERROR,
                       "%s error! desc: %s, code: %d, handle: %d, offset: %lld, len: %d", fail,
                       strerror(err), err, fd, static_cast<long long>(offset), length);
        if (close_on_fail)
            close(fd);
        return 0;
    }
    if (global_os_var.trace_io == 1)
        elog_report_ex(ELOG_INFO, "%s handle : %d offset : %lld len: %d", trace, fd,
                       static_cast<long long>(offset), length);
    return 1;
}

// Returns init only when the ini hook is set and the async-init setting is 1, otherwise 0. ini_get
// is called only after the hook has been tested.
int32_t asm_init_flag(int32_t init)
{
    if (global_os_hook.ini_get == nullptr)
        return 0;
    return ini_get(WVINI_IDX_WSC_FILE_INIT_ASYNC, 0) == 1 ? init : 0;
}

// Writes the page-0 header of a raw device: its page count at byte 140.
int32_t write_raw_header(int fd, int64_t size)
{
    // The page must reach the count field, byte 143, or no header is written.
    int32_t page = global_os_var.page_size;
    if (page < kRawCountOff + 4)
        return 0;
    AlignedBuf buf(static_cast<size_t>(page));
    if (buf.data() == nullptr)
        return 0;
    // Integer division drops any partial page. For example, 1073741824 bytes with 8192-byte pages
    // stores 131072. The rest of the page stays zero from AlignedBuf.
    int32_t count = static_cast<int32_t>(size / page);
    memcpy(buf.data() + kRawCountOff, &count, sizeof count);
    return os_file_write_by_offset(fd, 0, buf.data(), static_cast<uint32_t>(page));
}

struct CreateNames {
    const char *raw_info;
    const char *open_err;
    const char *too_small;
    const char *type_err;
    const char *trace;
    const char *asm_err;
    const char *wfs_err;
};

// This trace format takes the path, then the handle.
constexpr CreateNames kCreate = {
    "os_file_create_low file: %s is raw",
    "os_file_create error! desc: %s, code: %d, path: %s",
    "os_file_create_low error! desc: file %s is raw and parameter %lld is bigger than file size "
    "%lld",
    "os_file_create type error! path : %s",
    "os_file_create : path: %s, handle: %d",
    "os_file_create_with_init->os_asm_file_create: [path: %s]: [CODE:%d] %s",
    "os_file_create_with_init->os_wfs_file_create: [path: %s]: [CODE:%d]"};
// This trace format takes the handle, then the path, which is why create_local passes them in the
// other order when ex is set.
constexpr CreateNames kCreateEx = {
    "os_file_create_ex file: %s is raw",
    "os_file_create_ex error! desc: %s, code: %d, path: %s",
    "os_file_create_ex error! desc: file %s is raw and parameter %lld is bigger than file size "
    "%lld",
    "os_file_create_ex type error! path : %s",
    "os_file_create_ex : handle : %d path : %s",
    "os_file_create_ex->os_asm_file_create: [path: %s]: [CODE:%d] %s",
    "os_file_create_ex: os_wfs_file_create: [path: %s]: [CODE:%d]"};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

// The local part of both creates with a size: raw devices are taken as
// they are, ordinary files made exclusively.
os_file_handle create_local(const char *path, int64_t size, bool direct, bool raw_init,
                            const CreateNames &n, bool ex)
{
    // The type is judged by path before opening. A raw device must already exist and is opened
    // read-write, without create or direct flags.
    bool raw = os_file_type_via_path(path) == OS_FILE_TYPE_RAW;
    int fd;
    if (raw) {
        elog_report_ex(ELOG_INFO, n.raw_info, path);
        fd = open(path, O_RDWR);
    } else {
        // O_EXCL makes an existing file fail with EEXIST rather than be reused. direct adds
        // O_DIRECT | O_SYNC.
        fd = open(path, O_RDWR | O_CREAT | O_EXCL | (direct ? O_DIRECT | O_SYNC : 0), kFileMode);
    }
    if (fd < 0) {
        int err = errno;
        // Permission failures also go to stderr in the caller's format, with the newline added
        // after it.
        if (err == EACCES) {
            fprintf(stderr, n.open_err, strerror(err), err, path);
            fputc('\n', stderr);
        }
        elog_report_ex(ELOG_ERROR, n.open_err, strerror(err), err, path);
        return -1;
    }
    if (raw) {
        uint64_t dev_size = 0;
        // The device is refused when it is smaller than size. If BLKGETSIZE64 fails, the check is
        // skipped.
        if (ioctl(fd, BLKGETSIZE64, &dev_size) == 0 && dev_size < static_cast<uint64_t>(size)) {
            close(fd);
            fprintf(stderr, n.too_small, path, static_cast<long long>(size),
                    static_cast<long long>(dev_size));
            fputc('\n', stderr);
            elog_report_ex(ELOG_ERROR, n.too_small, path, static_cast<long long>(size),
                           static_cast<long long>(dev_size));
            return -1;
        }
        // The steps run in order: size check, then optional data init, then the header. Any
        // failure closes the device and returns -1.
        if (raw_init && !os_file_data_init(fd, 0, size)) {
            close(fd);
            return -1;
        }
        if (!write_raw_header(fd, size)) {
            close(fd);
            return -1;
        }
    } else {
        struct stat st;
        // A newly created path that fstat does not show as a regular file is closed and refused.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            elog_report_ex(ELOG_ERROR, n.type_err, path);
            close(fd);
            return -1;
        }
    }
    if (global_os_var.trace_io == 1) {
        if (ex)
            elog_report_ex(ELOG_INFO, n.trace, fd, path);
        else
            elog_report_ex(ELOG_INFO, n.trace, path, fd);
    }
    return fd;
}

// Creates the file on the back-end chosen by path, then sizes it, returning the handle or -1. asm
// creates with the size in one call and returns without the extend step. wfs and local files are
// created empty, extended to size with os_file_extend_fast, then flushed. If the extension fails,
// the handle is closed and the path deleted. os_file_delete keeps raw devices in place.
os_file_handle create_sized(void *context, const char *path, int64_t size, bool direct,
                            int32_t init, uint16_t copies, int32_t region_mode, uint8_t attr8,
                            uint16_t attr16, const CreateNames &n, bool ex)
{
    if (path == nullptr)
        return -1;
    os_file_handle h = -1;
    if (path_is_asm(path)) {
        if (asm_conn() == nullptr)
            return -1;
        AsmErr e;
        // ex always asks for init 1, and other callers pass their own init. Both pass through
        // asm_init_flag, so without the async setting the flag is 0.
        int32_t flag = ex ? asm_init_flag(1) : asm_init_flag(init);
        int32_t r =
            g_asm.file_create(asm_conn(), 1, path, size, &h, flag, attr16, attr8, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR, n.asm_err, path, r, e.text());
            asm_halt_if(r, ex ? "os_file_create_ex->os_asm_file_create error!"
                              : "os_file_create_with_init->os_asm_file_create error!");
            return -1;
        }
        return h;
    }
    if (path_is_wfs(path)) {
        if (os_wfs_conn_is_null())
            return -1;
        int32_t r = g_wfs.file_create(wfs_conn(), wfs_path(path), 0, copies, region_mode, &h);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR, n.wfs_err, path, r);
            return -1;
        }
    } else {
        // Raw data init is asked for by every ex create and by any create with init == 1.
        h = create_local(path, size, direct, ex || init == 1, n, ex);
        if (h == -1)
            return -1;
    }
    // A size of 0 skips both the extension and the flush.
    if (size == 0)
        return h;
    if (os_file_extend_fast(context, h, 0, size)) {
        os_file_flush(h);
        return h;
    }
    os_file_close(h);
    os_file_delete(path);
    return -1;
}

#pragma GCC diagnostic pop

[[noreturn]] void io_fault_halt(void *context, int32_t event, const char *text)
{
    // The host hears of the fault before the process stops; a host that
    // gave no report slot only loses the report.
    if (global_os_hook.io_fault != nullptr)
        global_os_hook.io_fault(static_cast<sess_ctx *>(context), event);
    // The host report comes first because wv_sys_halt ends the process.
    wv_sys_halt(text, 0);
}

} // namespace
} // namespace wv::osfile

using namespace wv::osfile;

extern "C" {

// Local open under the direct rule: O_DIRECT | O_SYNC is added when the flags ask for it, global
// direct_io is on, or the path is raw. There is no O_CREAT, so the file must exist. The third,
// fifth and sixth parameters are unused.
os_file_handle os_file_open_low_real(const char *path, int32_t flags, int32_t, int32_t read_only,
                                     const char *, int32_t)
{
    if (path == nullptr)
        return -1;
    int oflag = read_only ? O_RDONLY : O_RDWR;
    if ((flags & OS_FILE_FLAG_DIRECT) || global_os_var.direct_io != 0 ||
        os_file_type_via_path(path) == OS_FILE_TYPE_RAW)
        oflag |= O_DIRECT | O_SYNC;
    int fd = open(path, oflag, kFileMode);
    if (fd >= 0) {
        struct stat st, lst;
        // The open is refused when fstat fails, when the mode test on st_mode matches, or when
        // lstat shows the path itself is a symbolic link. open follows links, so the link check
        // has to use the path.
        bool refused = fstat(fd, &st) != 0 || (st.st_mode & 0x7000) == 0x4000 ||
                       (lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode));
        if (refused) {
            elog_report_ex(ELOG_ERROR, "os_file_open_low_real type error! path : %s", path);
            close(fd);
            return -1;
        }
        if (global_os_var.trace_io == 1)
            elog_report_ex(ELOG_INFO, "os_file_open_low_real handle : %d path : %s", fd, path);
        return fd;
    }
    // errno is saved before strlen and the path calls can change it.
    int err = errno;
    char dir[UTL_PATH_BUF_SIZE] = "";
    // A failure on a path whose directory part is exactly /dev returns -1 with no log line. The
    // length test runs first, so only paths within UTL_PATH_MAX_LEN are cut into dir.
    if (strlen(path) <= UTL_PATH_MAX_LEN && utl_cut_path_filename(path, dir) &&
        strcmp(dir, "/dev") == 0)
        return -1;
    if (err == EACCES)
        fprintf(stderr, "os_file_open_low_real error! desc: %s, path: %s, code: %d\n",
                strerror(err), path, err);
    elog_report_ex(ELOG_ERROR, "os_file_open_low_real error! desc: %s, path: %s, code: %d",
                   strerror(err), path, err);
    return -1;
}

// asm paths go to the asm client and wfs paths to the wfs client, and neither client call takes
// flags or read_only. Every other path goes to os_file_open_low_real.
os_file_handle os_file_open_low(const char *path, int32_t flags, int32_t reserved,
                                int32_t read_only, const char *file, int32_t line)
{
    if (path_is_asm(path)) {
        if (asm_conn() == nullptr)
            return -1;
        os_file_handle h = -1;
        AsmErr e;
        int32_t r = g_asm.file_open(asm_conn(), path, &h, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_open_low->os_asm_file_open: [path: %s]: [CODE:%d] %s", path, r,
                           e.text());
            return -1;
        }
        return h;
    }
    if (path_is_wfs(path)) {
        if (os_wfs_conn_is_null())
            return -1;
        os_file_handle h = -1;
        int32_t r = g_wfs.file_open(wfs_conn(), wfs_path(path), &h);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR, "os_file_open_low->os_wfs_file_open: [path: %s]: [CODE:%d]",
                           path, r);
            return -1;
        }
        return h;
    }
    return os_file_open_low_real(path, flags, reserved, read_only, file, line);
}

// Tries read-write first and falls back to read-only. -1 only when both attempts fail.
os_file_handle os_file_open_real(const char *path, int32_t flags, int32_t reserved,
                                 const char *file, int32_t line)
{
    os_file_handle h = os_file_open_low(path, flags, reserved, 0, file, line);
    return h != -1 ? h : os_file_open_low(path, flags, reserved, 1, file, line);
}

os_file_handle os_file_open_readonly_real(const char *path, int32_t flags, const char *file,
                                          int32_t line)
{
    return os_file_open_low(path, flags, 0, 1, file, line);
}

// Opens with os_file_open_normal and takes an exclusive write lock, waiting for it if needed.
// error_out gets 0, -4546 when the open fails, or -6402 when the lock fails. After a lock failure,
// lock_op has already closed the descriptor, so -1 leaves nothing open.
os_file_handle os_file_open_exclusive(const char *path, int64_t offset, int32_t length,
                                      int32_t *error_out)
{
    os_file_handle h = os_file_open_normal(path);
    if (h == -1) {
        if (error_out != nullptr)
            *error_out = -4546;
        return -1;
    }
    if (!os_file_lock_file(h, offset, length)) {
        if (error_out != nullptr)
            *error_out = -6402;
        return -1;
    }
    if (error_out != nullptr)
        *error_out = 0;
    return h;
}

int32_t os_file_close_exclusive(os_file_handle handle, int64_t offset, int32_t length)
{
    if (handle == -1)
        return 0;
    // The unlock result is ignored. Only the close result is returned.
    os_file_unlock_file(handle, offset, length);
    return os_file_close_normal(handle);
}

// Creates an empty file and returns its handle or -1. asm creates with size 0 and flag 1, and wfs
// creates with the given number of copies. A local file is created exclusively, so an existing
// path fails.
os_file_handle os_file_create_normal_with_copy(const char *path, uint16_t copies, uint8_t attr8,
                                               uint16_t attr16)
{
    if (path == nullptr)
        return -1;
    os_file_handle h = -1;
    if (path_is_asm(path)) {
        if (asm_conn() == nullptr)
            return -1;
        AsmErr e;
        int32_t r = g_asm.file_create(asm_conn(), 1, path, 0, &h, 1, attr16, attr8, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_create_normal->os_asm_file_create: [path: %s]: [CODE:%d] %s",
                           path, r, e.text());
            return -1;
        }
        return h;
    }
    if (path_is_wfs(path)) {
        if (os_wfs_conn_is_null())
            return -1;
        int32_t r = g_wfs.file_create(wfs_conn(), wfs_path(path), 0, copies, 0, &h);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_create_normal->os_wfs_file_create: [path: %s]: [CODE:%d]", path,
                           r);
            return -1;
        }
        return h;
    }
    // attr8 and attr16 reach only the asm create, and copies reaches only the wfs create.
    h = open(path, O_RDWR | O_CREAT | O_EXCL, kFileMode);
    // Standard descriptors that were closed are held while the new file is
    // opened again, so no console output can land in it.
    os_file_handle held[3];
    int n_held = 0;
    // Example with descriptor 0 closed: the create returns 0, which is held, and the reopen
    // returns 3. The reopen drops O_CREAT and O_EXCL because the file now exists.
    while (h >= 0 && h <= 2 && n_held < 3) {
        elog_report_ex(ELOG_INFO, "os_file_create_normal_with_copy, handle = %d, file_path: %s", h,
                       path);
        held[n_held++] = h;
        h = open(path, O_RDWR, kFileMode);
    }
    if (h < 0) {
        int err = errno;
        if (err == EACCES)
            fprintf(stderr, "os_file_create_normal error! desc: %s, code: %d, path: %s\n",
                    strerror(err), err, path);
        elog_report_ex(ELOG_ERROR, "os_file_create_normal error! desc: %s, code: %d, path: %s",
                       strerror(err), err, path);
        // Held descriptors are closed on both the failure and the success path.
        held_close(held, n_held);
        return -1;
    }
    held_close(held, n_held);
    struct stat st;
    // A result that fstat does not show as a regular file is closed and refused.
    if (fstat(h, &st) != 0 || !S_ISREG(st.st_mode)) {
        perror("open error in os_file_create_normal!");
        close(h);
        elog_report_ex(ELOG_ERROR, "os_file_create_normal error! path: '%s', ISREG(%d)", path,
                       static_cast<int>(st.st_mode));
        return -1;
    }
    if (global_os_var.trace_io == 1)
        elog_report_ex(ELOG_INFO, "os_file_create_normal : handle : 0x%x, path: %s",
                       static_cast<unsigned>(h), path);
    return h;
}

os_file_handle os_file_create_normal(const char *path)
{
    return os_file_create_normal_with_copy(path, global_os_var.wfs_copy_num, 1, 0);
}

// A nonzero plain turns direct I/O off whatever flags or direct_io say. A copies value of 0 takes
// the global default. Region mode is 0 and the messages come from kCreate.
os_file_handle os_file_create_with_copy(void *context, const char *path, int64_t size,
                                        int32_t flags, int32_t init, uint16_t copies, int32_t plain,
                                        uint8_t attr8, uint16_t attr16)
{
    bool direct = !plain && ((flags & OS_FILE_FLAG_DIRECT) || global_os_var.direct_io != 0);
    if (copies == 0)
        copies = global_os_var.wfs_copy_num;
    return create_sized(context, path, size, direct, init, copies, 0, attr8, attr16, kCreate,
                        false);
}

os_file_handle os_file_create_with_init(void *context, const char *path, int64_t size,
                                        int32_t flags, int32_t init)
{
    // The defaults are global copies, plain 0, attr8 1 and attr16 0.
    return os_file_create_with_copy(context, path, size, flags, init, global_os_var.wfs_copy_num, 0,
                                    1, 0);
}

os_file_handle os_file_create(void *context, const char *path, int64_t size, int32_t flags)
{
    // Always asks for init 1.
    return os_file_create_with_init(context, path, size, flags, 1);
}

// The three int32 parameters after size are ignored. Direct I/O comes only from global direct_io,
// init is always 1, and the messages come from kCreateEx.
os_file_handle os_file_create_with_copy_ex(void *context, const char *path, int64_t size, int32_t,
                                           int32_t, int32_t, uint16_t copies, int32_t region_mode,
                                           uint16_t attr16, uint8_t attr8)
{
    return create_sized(context, path, size, global_os_var.direct_io != 0, 1, copies, region_mode,
                        attr8, attr16, kCreateEx, true);
}

os_file_handle os_file_create_ex(void *context, const char *path, int64_t size, int32_t flags,
                                 int32_t attr_a, int32_t attr_b, uint16_t attr16, uint8_t attr8)
{
    // Takes copies and region mode from the globals. attr_a and attr_b are passed on, where they
    // are ignored.
    return os_file_create_with_copy_ex(context, path, size, flags, attr_a, attr_b,
                                       global_os_var.wfs_copy_num, global_os_var.region_mode,
                                       attr16, attr8);
}

os_file_handle os_file_create_ex1(void *context, const char *path, int64_t size, int32_t flags,
                                  int32_t attr_a, int32_t attr_b, uint16_t copies,
                                  int32_t region_mode, uint16_t attr16, uint8_t attr8)
{
    return os_file_create_with_copy_ex(context, path, size, flags, attr_a, attr_b, copies,
                                       region_mode, attr16, attr8);
}

int32_t os_file_lock_file(os_file_handle fd, int64_t offset, int32_t length)
{
    // An exclusive write lock. F_SETLKW waits while another process holds a conflicting lock.
    return lock_op(fd, offset, length, F_SETLKW, F_WRLCK, "os_file_lock_file", "os_file_lock_file",
                   true);
}

int32_t os_file_lock_file_share(os_file_handle fd, int64_t offset, int32_t length)
{
    // A shared read lock, also waiting on conflicts.
    return lock_op(fd, offset, length, F_SETLKW, F_RDLCK, "os_file_lock_file_share",
                   "os_file_lock_file_share", true);
}

int32_t os_file_unlock_file(os_file_handle fd, int64_t offset, int32_t length)
{
    return lock_op(fd, offset, length, F_SETLK, F_UNLCK, "os_file_unlock_file",
                   "os_file_unlock_file", false);
}

int32_t os_file_unlock_file_share(os_file_handle fd, int64_t offset, int32_t length)
{
    // F_UNLCK releases either kind of lock, so the shared unlock is the same call.
    return os_file_unlock_file(fd, offset, length);
}

// Reads from the descriptor's current offset and advances it. A negative or wfs handle gives 0
// without reading. count_out gets the byte count, -1 on error. A short read, or 0 bytes at end of
// file, still returns 1.
int32_t os_file_read_normal(os_file_handle fd, void *buffer, uint32_t size, int32_t *count_out)
{
    if (fd < 0 || handle_is_wfs(fd))
        return 0;
    ssize_t n = read(fd, buffer, size);
    if (count_out != nullptr)
        *count_out = static_cast<int32_t>(n);
    if (n < 0) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, "os_file_read_normal error! handle: %d, code: %d, desc: %s", fd,
                       err, strerror(err));
        return 0;
    }
    return 1;
}

// Writes at the current offset with the same rules: 0 for negative or wfs handles, count_out gets
// -1 on error, and a short write still returns 1.
int32_t os_file_write_normal(os_file_handle fd, const void *buffer, uint32_t size,
                             int32_t *count_out)
{
    if (fd < 0 || handle_is_wfs(fd))
        return 0;
    ssize_t n = write(fd, buffer, size);
    if (count_out != nullptr)
        *count_out = static_cast<int32_t>(n);
    if (n < 0) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, "os_file_write_normal error! handle: %d, code: %d, desc: %s", fd,
                       err, strerror(err));
        return 0;
    }
    return 1;
}

// Non-wfs handles go through os_file_read_by_offset. A wfs failure goes to wv_sys_halt.
int32_t os_file_bulk_read_by_offset(os_file_handle handle, int64_t offset, void *buffer,
                                    uint32_t length)
{
    if (!handle_is_wfs(handle))
        return os_file_read_by_offset(handle, offset, buffer, length);
    int32_t r = g_wfs.bulk_read_by_offset(wfs_conn(), handle, offset, buffer, length, 0xFFFF);
    if (r < 0) {
        elog_report_ex(
            ELOG_ERROR,
            "os_file_bulk_read_by_offset->os_wfs_file_bulk_read_by_offset error! handle: "
            "0x%x, offset: %lld, %d, [CODE: %d]",
            static_cast<unsigned>(handle), static_cast<long long>(offset), static_cast<int>(length),
            r);
        wv_sys_halt("os_file_bulk_read_by_offset failed", r);
    }
    return 1;
}

// For an asm handle with the nth_copy function set, reads the given copy. Otherwise it does a
// plain read and copy is ignored. An asm failure may halt through asm_halt_if, and if that
// returns, the result is 0.
int32_t os_file_nth_copy_read_by_offset(void *context, os_file_handle handle, uint8_t copy,
                                        int64_t offset, void *buffer, uint32_t length)
{
    if (!handle_is_asm(handle) || g_asm.nth_copy_read_by_offset == nullptr)
        return os_file_read_by_offset(handle, offset, buffer, length);
    AsmErr e;
    int32_t r = g_asm.nth_copy_read_by_offset(context, asm_conn(), handle, copy, offset, buffer,
                                              length, e.eb, &e.el);
    if (r >= 0)
        return 1;
    asm_halt_if(r, "os_file_nth_copy_read_by_offset error!");
    return 0;
}

// Transfers one page run at offset and returns 1 only after a full transfer. A failed read or
// write is logged as fatal and stops the process through io_fault_halt, which tells the host
// first. operation 1 reads, and any other value writes.
int32_t os_io_low_real(void *context, int32_t fd, int64_t offset, void *buffer, uint32_t length,
                       int32_t operation, int32_t scatter)
{
    const bool read_op = operation == 1;
    if (scatter) {
        // The lock table has one entry per descriptor below 100; other
        // descriptors end in the halt without a transfer.
        int32_t page = global_os_var.page_size;
        if (fd >= 0 && fd < kFileLocks && page > 0) {
            os_mutex2_enter(&g_file_locks[fd]);
            auto *vec = static_cast<struct iovec *>(buffer);
            // In this path buffer holds an iovec array. The vector count is length over page size:
            // 32768 with 8192-byte pages gives 4.
            int n = static_cast<int>(length / static_cast<uint32_t>(page));
            if (lseek(fd, offset, SEEK_SET) == offset) {
                ssize_t done = read_op ? readv(fd, vec, n) : writev(fd, vec, n);
                (void)done;
            }
            os_mutex2_exit(&g_file_locks[fd]);
        }
        wv_sys_halt(read_op ? "scatter_flag, read\n" : "scatter_flag, write\n", 0);
    }
    if (read_op) {
        int64_t n = os_pread(fd, buffer, length, offset);
        if (n == static_cast<int64_t>(length))
            return 1;
        int err = errno;
        elog_report_ex(ELOG_FATAL,
                       "os_io_low read error! read err cause sys halt. err no: %d, handle: %d, "
                       "offset: %lld, buffer: 0x%x, length: %d",
                       err, fd, static_cast<long long>(offset),
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)),
                       static_cast<int>(length));
        // A failed pread with EIO adds a hint about unmounted storage before the halt.
        if (n < 0 && err == EIO)
            elog_report_ex(ELOG_ERROR,
                           "os_io_low read error! handle: %d, disk may be not mounted, suggest to "
                           "check shared storage",
                           fd);
        io_fault_halt(context, 242,
                      "os_io_low read error! disk may be not mounted, suggest to check shared "
                      "storage");
    }
    int64_t n = os_pwrite(fd, buffer, length, offset, 0);
    if (n == static_cast<int64_t>(length))
        return 1;
    elog_report_ex(ELOG_FATAL,
                   "os_io_low write error! write err cause sys halt. err no: %d, handle: %d, "
                   "offset: %lld, buffer: 0x%x, length: %d",
                   errno, fd, static_cast<long long>(offset),
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)),
                   static_cast<int>(length));
    io_fault_halt(
        context, 243,
        "os_io_low write error! disk may be not mounted, suggest to check shared storage");
}

// Success is judged by done == length, not by r. Any shortfall is logged as fatal and followed by
// wv_sys_halt, so the only return is 1 after a full transfer. A scatter request halts before any
// transfer. A hint other than 1 passes 1 to the read.
int32_t os_asm_io_low(void *context, os_file_handle handle, int64_t offset, void *buffer,
                      uint32_t length, int32_t operation, int32_t scatter, uint8_t hint)
{
    const bool read_op = operation == 1;
    if (scatter)
        wv_sys_halt(read_op ? "scatter_flag, read\n" : "scatter_flag, write\n", 0);
    AsmErr e;
    uint32_t done = 0;
    int32_t last_errno = 0;
    int32_t r;
    if (read_op)
        r = g_asm.async_read_by_offset(context, asm_conn(), handle, 0, offset, buffer, length,
                                       &done, 0, hint != 1 ? 1 : 0, &last_errno, e.eb, &e.el);
    else
        r = g_asm.async_write_by_offset(context, asm_conn(), handle, 0, offset, buffer, length,
                                        &done, 0, &last_errno, e.eb, &e.el);
    if (done == length)
        return 1;
    elog_report_ex(ELOG_FATAL,
                   read_op ? "os_asm_io_low read error! handle: 0x%x, offset: %lld, buffer: 0x%x, "
                             "length: %d, read bytes: %d, code: %d, last_errno: %d"
                           : "os_asm_io_low write error! handle: 0x%x, offset: %lld, buffer: 0x%x, "
                             "length: %d, write bytes: %d, code: %d, last_errno: %d",
                   static_cast<unsigned>(handle), static_cast<long long>(offset),
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)),
                   static_cast<int>(length), static_cast<int>(done), r, last_errno);
    // A write failing with this code gets an extra out-of-space line.
    if (!read_op && r == -11003)
        elog_report_ex(ELOG_FATAL, "ASM disk may be out of space, please check and try again.");
    wv_sys_halt("", 0);
}

// Returns 1 when the file-system type equals kFuseMagic. Returns 0 for any other type, or when
// fstatfs fails, with a warning.
int32_t os_file_is_s3fs(int32_t fd)
{
    struct statfs sfs;
    if (g_fstatfs(fd, &sfs) != 0) {
        int err = errno;
        elog_report_ex(ELOG_WARNING,
                       "os_file_is_s3fs [fstatfs] error! handle: %d, code: %d, desc: %s", fd, err,
                       strerror(err));
        return 0;
    }
    return static_cast<long>(sfs.f_type) == kFuseMagic ? 1 : 0;
}

// Reserves blocks for [offset, offset+length) and grows the file when the range passes its end.
// Returns 1 on success and 0 on failure. error_out gets the error number, 0 on success.
int32_t os_file_wv_fallocate(int32_t fd, int64_t offset, int64_t length, int32_t *error_out)
{
    // The size is taken before the call so an out-of-space failure can restore it.
    int64_t before = local_size(fd);
    int err = posix_fallocate(fd, offset, length);
    if (error_out != nullptr)
        *error_out = err;
    if (err == 0)
        return 1;
    elog_report_ex(ELOG_ERROR,
                   "os_file_wv_fallocate error! handle: %d, offset: %lld, len: %lld, code: %d, "
                   "desc: %s",
                   fd, static_cast<long long>(offset), static_cast<long long>(length), err,
                   strerror(err));
    // posix_fallocate returns its error rather than setting errno, so the error is copied into
    // errno for perror.
    errno = err;
    perror("posix_fallocate error in os_file_extend!");
    if (err == ENOSPC) {
        // Only what this call added is given back; bytes the file held
        // before stay.
        if (before >= 0 && ftruncate(fd, before) != 0)
            perror("ftruncate");
        fprintf(stderr, "No space left on device!\n");
    }
    return 0;
}

// Zeros at most the last 512 bytes of [offset, offset+length), and only where the file has no
// bytes yet. Writing the last byte sets the file's end. Example: offset 0 with length 1048576
// writes 512 bytes from 1048064, and length 100 covers all 100 bytes.
int32_t os_file_extend_fast_ex(int32_t fd, int64_t offset, int64_t length)
{
    int64_t end = offset + length;
    int64_t start = end - (length < 512 ? length : 512);
    return write_zero_tail(fd, start, end, "os_file_extend [pwrite]");
}

// Grows a file to cover offset+length, returning 1 or 0. asm extends with the async-init flag, wfs
// extends to the absolute end offset+length, and raw devices are left as they are and succeed. For
// a local file not on FUSE, fast_extend 1 tries posix_fallocate and any other nonzero value fails
// with EINVAL. fast_extend 0, or a FUSE file system, writes zeros.
int32_t os_file_extend_fast(void *, os_file_handle handle, int64_t offset, int64_t length)
{
    if (handle_is_asm(handle)) {
        if (asm_conn() == nullptr)
            return 0;
        AsmErr e;
        int32_t flag = ini_get(WVINI_IDX_WSC_FILE_INIT_ASYNC, 0) == 1 ? 1 : 0;
        int32_t r = g_asm.file_extend(asm_conn(), handle, offset, length, flag, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_extend_fast->os_asm_file_extend len:%d [CODE:%d] %s",
                           static_cast<int>(length), r, e.text());
            asm_halt_if(r, "os_file_extend_fast->os_asm_file_extend error!");
            return 0;
        }
        return 1;
    }
    if (handle_is_wfs(handle)) {
        if (os_wfs_conn_is_null())
            return 0;
        int32_t r = g_wfs.file_extend(wfs_conn(), handle, offset + length);
        if (r < 0) {
            elog_report_print(ELOG_ERROR, "os_file_extend_fast->os_wfs_file_extend: [CODE:%d]\n",
                              r);
            return 0;
        }
        return 1;
    }
    if (os_file_type_via_id(handle) == OS_FILE_TYPE_RAW)
        return 1;
    bool fuse = os_file_is_s3fs(handle) != 0;
    if (global_os_var.fast_extend == 1 && !fuse) {
        int32_t err = 0;
        if (os_file_wv_fallocate(handle, offset, length, &err))
            return 1;
        // EINVAL and EOPNOTSUPP fall through to writing zeros. Any other fallocate error fails the
        // call.
        if (global_os_var.fast_extend != 0 && err != EINVAL && err != EOPNOTSUPP) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_extend error! handle: %d, offset: %lld, code: %d, desc: %s",
                           handle, static_cast<long long>(offset), err, strerror(err));
            perror("write error in os_file_extend!");
            return 0;
        }
    } else if (global_os_var.fast_extend != 0 && !fuse) {
        elog_report_ex(ELOG_ERROR,
                       "os_file_extend error! handle: %d, offset: %lld, code: %d, desc: %s", handle,
                       static_cast<long long>(offset), EINVAL, strerror(EINVAL));
        perror("write error in os_file_extend!");
        return 0;
    }
    // Example: offset 0 with length 20000 gives start 11808 and end 20000, a block of 8192. Offset
    // 100 with length 100 has an end below 8192, so the range becomes 100 to 8292, a full block
    // from offset. write_zero_tail skips bytes already present.
    int64_t end = offset + length;
    int64_t start = end - kExtendBlock;
    if (start < offset)
        start = offset;
    if (end < static_cast<int64_t>(kExtendBlock)) {
        start = offset;
        end = offset + kExtendBlock;
    }
    return write_zero_tail(handle, start, end, "os_file_extend");
}

int32_t os_file_extend(void *context, os_file_handle handle, int64_t offset, int64_t length)
{
    return os_file_extend_fast(context, handle, offset, length);
}

// Does nothing and returns 1 unless the handle is asm, offset and length are multiples of 512, the
// connection is local, the version is past OS_ASM_VERSION_2_MAX and a connection exists. A client
// failure returns 0 with a warning.
int32_t os_file_data_init(os_file_handle handle, int64_t offset, int64_t length)
{
    if (!handle_is_asm(handle) || offset % 512 != 0 || length % 512 != 0 ||
        !os_asm_con_is_local() || g_asm_version <= OS_ASM_VERSION_2_MAX || asm_conn() == nullptr)
        return 1;
    AsmErr e;
    int32_t r = g_asm.data_init(asm_conn(), handle, offset, length, e.eb, &e.el);
    if (r < 0) {
        elog_report_ex(ELOG_WARNING, "os_file_data_init error! handle: 0x%x, [CODE: %d]: %s",
                       static_cast<unsigned>(handle), r, e.text());
        return 0;
    }
    return 1;
}

// Always returns 1 without touching the file.
int32_t os_file_data_init_normal(os_file_handle, int64_t, int64_t)
{
    return 1;
}

// Sets the file length, returning 1 or 0. An asm failure may halt through asm_halt_if, and a wfs
// failure goes to wv_sys_halt. Raw devices are refused with 0. Local files are optionally zeroed
// past the new length, truncated with ftruncate, then flushed.
static int32_t trunc_common(os_file_handle handle, int64_t length, bool normal)
{
    if (handle_is_asm(handle)) {
        if (asm_conn() == nullptr)
            return 0;
        AsmErr e;
        int64_t ignored = 0;
        int32_t r = g_asm.file_trunc(asm_conn(), handle, length, &ignored, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR, "%s->os_asm_file_trunc error.handle: 0x%x, [CODE:%d] %s",
                           normal ? "os_file_trunc_normal" : "os_file_trunc",
                           static_cast<unsigned>(handle), r, e.text());
            asm_halt_if(r, normal ? "os_file_trunc_normal->os_asm_file_trunc error!"
                                  : "os_file_trunc->os_asm_file_trunc error!");
            return 0;
        }
        return 1;
    }
    if (handle_is_wfs(handle)) {
        if (os_wfs_conn_is_null())
            return 0;
        int32_t r = g_wfs.file_trunc(wfs_conn(), handle, length);
        if (r < 0) {
            char text[200];
            snprintf(text, sizeof text, "%s->os_wfs_file_trunc error.handle: 0x%x, [CODE:%d]",
                     normal ? "os_file_trunc_normal" : "os_file_trunc",
                     static_cast<unsigned>(handle), r);
            wv_sys_halt(text, r);
        }
        return 1;
    }
    if (os_file_type_via_id(handle) == OS_FILE_TYPE_RAW)
        return 0;
    // With clear_on_release, the bytes past the new length are zeroed before ftruncate gives them
    // back. Size 10000 with length 4096 clears [4096, 10000). A size of -1 fails the test, so
    // nothing is cleared.
    if (global_os_var.clear_on_release != 0) {
        int64_t size = local_size(handle);
        if (length < size && !os_file_clear(handle, length, size, normal ? 1 : 0))
            return 0;
    }
    if (ftruncate(handle, length) != 0) {
        int err = errno;
        if (normal) {
            // The offset is printed as a 64-bit value whatever the format's
            // letters suggest.
            elog_report_ex(ELOG_ERROR,
                           "os_file_trunc_normal [SetEndOfFile] error! handle: %d, offset: %lld, "
                           "code: %d, desc: %s",
                           handle, static_cast<long long>(length), err, strerror(err));
            perror("lseek error in os_file_trunc_normal");
        } else {
            elog_report_ex(ELOG_ERROR,
                           "os_file_trunc [ftruncate] error! handle: %d, offset: %lld, code: %d, "
                           "desc: %s",
                           handle, static_cast<long long>(length), err, strerror(err));
            perror("lseek error in os_file_trunc");
        }
        return 0;
    }
    // The flush result is ignored.
    os_file_flush(handle);
    // Only os_file_trunc checks the file system afterwards. On the Vxfs type it issues an ioctl
    // with a zeroed argument. Failures there are only warnings, and 1 is still returned.
    if (!normal) {
        struct statfs sfs;
        if (g_fstatfs(handle, &sfs) != 0) {
            int err = errno;
            elog_report_ex(ELOG_WARNING,
                           "os_file_trunc [fstatfs] error! handle: %d, code: %d, desc: %s", handle,
                           err, strerror(err));
        } else if (static_cast<long>(static_cast<uint32_t>(sfs.f_type)) == kVxfsMagic) {
            struct {
                uint64_t a;
                uint64_t b;
                uint32_t c;
            } arg = {};
            if (ioctl(handle, kVxfsIoctl, &arg) != 0) {
                int err = errno;
                elog_report_ex(ELOG_WARNING,
                               "os_file_trunc [vx_ioctl] error! handle: %d, code: %d, desc: %s",
                               handle, err, strerror(err));
            }
        }
    }
    return 1;
}

int32_t os_file_trunc(const char *, os_file_handle handle, int64_t length)
{
    // The path argument is ignored.
    return trunc_common(handle, length, false);
}

int32_t os_file_trunc_normal(os_file_handle handle, int64_t length)
{
    return trunc_common(handle, length, true);
}

} // extern "C"
