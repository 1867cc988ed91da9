// Buffered opens, close and flush, size, zero-filling, buffered reads and
// writes, and deletion of one file on any back-end.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/codec.h"
#include "os/file/os_file_internal.h"
#include "wv/elog.h"
#include "wv/os_mem.h"

namespace wv::osfile
{

// Reads a 32-bit count with i32le after skipping the first 140 bytes of page 0 and multiplies it
// by page_size. A failed reader, a count below one or a page size below one gives 0. For example,
// a count of 131072 with 8192-byte pages gives 1073741824 bytes. Both factors are widened to 64
// bits before the product, so large devices do not overflow 32-bit arithmetic.
uint64_t raw_header_size(const void *page, size_t len, int32_t page_size)
{
    // The page count comes from the device: a count below one means no pages.
    wv::ByteReader rd(page, len);
    rd.skip(140);
    int32_t count = rd.i32le();
    if (!rd.ok() || count <= 0 || page_size <= 0)
        return 0;
    return static_cast<uint64_t>(count) * static_cast<uint64_t>(page_size);
}

namespace
{

// This is the size of the zero buffer that os_file_clear writes per call, 1 MiB. A longer range
// takes several writes.
constexpr uint64_t kClearChunk = 1048576;
// Database files are not for other users whatever the umask.
constexpr mode_t kFileMode = 0660;

// Log lines name the caller by access mode, so read-only and read-write failures can be told
// apart.
const char *io_name(int32_t read_only)
{
    return read_only ? "os_file_open_normal_rd" : "os_file_open_normal_rw";
}

// Opens an existing local file (there is no O_CREAT) and returns the descriptor only if fstat
// shows a regular file. Devices, directories and any other kind are closed and refused with -1.
os_file_handle local_open_normal(const char *path, int32_t read_only, int32_t log)
{
    int fd = open(path, read_only ? O_RDONLY : O_RDWR, kFileMode);
    if (fd < 0) {
        int err = errno;
        // log only silences the open failure and the non-regular case. Permission errors also go
        // to stderr, so they show without reading the log.
        if (log) {
            if (err == EACCES)
                fprintf(stderr, "%s error! path: '%s', code: %d, desc: %s\n", io_name(read_only),
                        path, err, strerror(err));
            elog_report_ex(ELOG_ERROR, "%s error! path: '%s', code: %d, desc: %s",
                           io_name(read_only), path, err, strerror(err));
        }
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // A file whose kind cannot be told is refused, never handed out.
        int err = errno;
        // Unlike an open failure, this is reported whatever log says.
        fprintf(stderr, "%s stat error! path: '%s', code: %d, desc: %s\n", io_name(read_only), path,
                err, strerror(err));
        elog_report_ex(ELOG_ERROR, "%s error! path: '%s', code: %d, desc: %s", io_name(read_only),
                       path, err, strerror(err));
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        if (log)
            elog_report_ex(ELOG_ERROR, "%s error! path: '%s', ISREG(%d)", io_name(read_only), path,
                           static_cast<int>(st.st_mode));
        close(fd);
        return -1;
    }
    if (global_os_var.trace_io == 1)
        elog_report_ex(ELOG_INFO, "%s handle : %d path : %s",
                       read_only ? "os_file_open_normal_ex" : "os_file_open_normal_rw", fd, path);
    return fd;
}

// Shared by the read-only and normal opens for client paths. An asm path goes to the asm client
// and any other path to the wfs client, so callers must test the path before calling. A missing
// connection gives -1 with no log line. who only labels the error text.
os_file_handle client_open(const char *path, int32_t log, const char *who)
{
    os_file_handle h = -1;
    if (path_is_asm(path)) {
        if (asm_conn() == nullptr)
            return -1;
        AsmErr e;
        int32_t r = g_asm.file_open(asm_conn(), path, &h, e.eb, &e.el);
        if (r < 0) {
            if (log)
                elog_report_ex(ELOG_ERROR, "%s->os_asm_file_open: [path: %s]: [CODE:%d] %s", who,
                               path, r, e.text());
            return -1;
        }
        return h;
    }
    if (os_wfs_conn_is_null())
        return -1;
    int32_t r = g_wfs.file_open(wfs_conn(), wfs_path(path), &h);
    if (r < 0) {
        if (log)
            elog_report_ex(ELOG_ERROR, "%s->os_wfs_file_open: [path: %s]: [CODE:%d]", who, path, r);
        return -1;
    }
    return h;
}

} // namespace
} // namespace wv::osfile

using namespace wv::osfile;

extern "C" {

// Opens read-write through the local open only, with no asm or wfs routing. A null path gives -1.
os_file_handle os_file_open_normal_rw(const char *path, int32_t log)
{
    if (path == nullptr)
        return -1;
    return local_open_normal(path, 0, log);
}

// Read-only open. asm and wfs paths go through the client open, whose call carries no access mode.
// Every other path is opened locally with O_RDONLY.
os_file_handle os_file_open_normal_rd(const char *path, int32_t log)
{
    if (path == nullptr)
        return -1;
    if (path_is_asm(path) || path_is_wfs(path))
        return client_open(path, log, "os_file_open_low");
    return local_open_normal(path, 1, log);
}

os_file_handle os_file_open_normal_ex(const char *path)
{
    return os_file_open_normal_rd(path, 1);
}

os_file_handle os_file_open_normal_ex_noerr(const char *path)
{
    return os_file_open_normal_rd(path, 0);
}

// Tries read-write, then read-only, both without logging, so a read-only file still opens. The
// result is -1 only when both attempts fail.
os_file_handle os_file_open_normal_noerr(const char *path)
{
    os_file_handle h = os_file_open_normal_rw(path, 0);
    return h != -1 ? h : os_file_open_normal_ex_noerr(path);
}

os_file_handle os_file_open_normal(const char *path)
{
    if (path == nullptr)
        return -1;
    if (path_is_asm(path) || path_is_wfs(path))
        return client_open(path, 1, "os_file_open_normal");
    // A process started with its standard descriptors closed would get a
    // data file as one of them, and console output would land in it: such
    // descriptors are held while the file is opened again.
    os_file_handle held[3];
    int n_held = 0;
    os_file_handle h;
    // Worked trace with descriptors 0 and 1 closed: the first pass returns 0 and the second
    // returns 1, and both are held. The third pass returns 3 and ends the loop. Then 0 and 1 are
    // closed and 3 is returned. Each pass tries read-write first, then read-only.
    for (;;) {
        h = os_file_open_normal_rw(path, 1);
        if (h == -1)
            h = os_file_open_normal_ex(path);
        // The n_held == 3 test bounds the loop to the three slots of held.
        if (h == -1 || h > 2 || n_held == 3)
            break;
        elog_report_ex(ELOG_INFO, "os_file_open_normal, handle = %d, file_path: %s", h, path);
        held[n_held++] = h;
    }
    // Held descriptors are closed through os_file_close_normal, which flushes them first. The
    // returned handle stays open.
    for (int i = 0; i < n_held; i++)
        os_file_close_normal(held[i]);
    return h;
}

// Returns 1 on success and 0 on failure. wfs handles count as flushed without any call. asm
// handles skip the flush when direct I/O is on and the asm version is past OS_ASM_VERSION_2_MAX.
// Local files use fdatasync, which writes file data and only the metadata needed to read it back.
int32_t os_file_flush(os_file_handle handle)
{
    if (handle_is_wfs(handle))
        return 1;
    if (handle_is_asm(handle)) {
        if (global_os_var.direct_io != 0 && g_asm_version > OS_ASM_VERSION_2_MAX)
            return 1;
        if (asm_conn() == nullptr)
            return 0;
        AsmErr e;
        // The asm client's result is returned as it stands, not mapped to 0 or 1.
        return g_asm.file_flush(asm_conn(), handle, e.eb, &e.el);
    }
    int r = fdatasync(handle);
    if (r == 0)
        return 1;
    // errno is saved here, before os_file_type_via_id can change it.
    int err = errno;
    // On a raw handle, a failed fdatasync still counts as flushed and is not logged.
    if (os_file_type_via_id(handle) == OS_FILE_TYPE_RAW)
        return 1;
    elog_report_ex(ELOG_ERROR, "os_file_flush error! handle: %d, ret: %d, code: %d, desc: %s",
                   handle, r, err, strerror(err));
    fprintf(stderr, "os_file_flush error! handle: %d, ret: %d, code: %d, desc: %s\n", handle, r,
            err, strerror(err));
    return 0;
}

// A handle of -1 is refused with 0. The flush runs before the close because the handle is gone
// afterwards. The flush result does not affect the return value; only the close decides between 1
// and 0.
int32_t os_file_close_with_flush_flag(os_file_handle handle, int32_t flush)
{
    if (handle == -1)
        return 0;
    if (flush)
        os_file_flush(handle);
    if (handle_is_asm(handle)) {
        if (asm_conn() == nullptr)
            return 0;
        return g_asm.file_close(asm_conn(), handle) >= 0 ? 1 : 0;
    }
    if (handle_is_wfs(handle)) {
        if (os_wfs_conn_is_null())
            return 0;
        int32_t r = g_wfs.file_close(wfs_conn(), handle);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR, "os_wfs_file_close [CODE:%d]", r);
            return 0;
        }
        return 1;
    }
    return os_file_close_low(handle);
}

int32_t os_file_close(os_file_handle handle)
{
    return os_file_close_with_flush_flag(handle, 1);
}

// Closes a local descriptor directly, returning 1 on success and 0 on failure with errno logged.
int32_t os_file_close_low(int32_t fd)
{
    if (close(fd) != 0) {
        elog_report_ex(ELOG_ERROR, "os_file_close error! code: %d, handle: %d", errno, fd);
        return 0;
    }
    if (global_os_var.trace_io == 1)
        elog_report_ex(ELOG_INFO, "os_file_close : handle: %d", fd);
    return 1;
}

// Flushes every handle except -1, then closes. Only the close result is returned.
int32_t os_file_close_real(os_file_handle handle)
{
    if (handle != -1)
        os_file_flush(handle);
    return os_file_close_low(handle);
}

// asm and wfs handles go to os_file_close, which always flushes whatever flush says. For local
// handles, -1 gives 0, and the flush runs only when asked. who names the caller in the log lines.
static int32_t close_normal(os_file_handle handle, bool flush, const char *who)
{
    if (handle_is_asm(handle) || handle_is_wfs(handle))
        return os_file_close(handle);
    if (handle == -1)
        return 0;
    if (flush)
        os_file_flush(handle);
    if (close(handle) != 0) {
        int err = errno;
        perror("close error in os_file_close_normal!");
        elog_report_ex(ELOG_ERROR, "%s error! code: %d, handle: %d", who, err, handle);
        return 0;
    }
    if (global_os_var.trace_io == 1)
        elog_report_ex(ELOG_INFO, "%s : handle: %d", who, handle);
    return 1;
}

int32_t os_file_close_normal(os_file_handle handle)
{
    return close_normal(handle, true, "os_file_close_normal");
}

int32_t os_file_close_normal_ex(os_file_handle handle)
{
    return close_normal(handle, false, "os_file_close_normal_ex");
}

// Returns the size in bytes, or 0 on any failure, so 0 can mean either an empty file or an unknown
// size.
uint64_t os_file_size_in_bytes_low(os_file_handle handle, int32_t page_size)
{
    if (handle_is_asm(handle)) {
        if (asm_conn() == nullptr)
            return 0;
        // The buffer is zeroed and aligned, so load_le64 reads a defined, aligned value.
        alignas(8) unsigned char info[OS_ASM_INFO_SIZE] = {};
        AsmErr e;
        int32_t r = g_asm.file_get_info(asm_conn(), handle, info, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_size_in_bytes->os_asm_file_get_info error,handle: 0x%x, "
                           "[CODE:%d] %s",
                           static_cast<unsigned>(handle), r, e.text());
            // asm_halt_if decides from the code whether the process stops. If it returns, the size
            // is 0.
            asm_halt_if(r, "os_file_size_in_bytes->os_asm_file_get_info error!");
            return 0;
        }
        return wv::load_le64(info + OS_ASM_INFO_SIZE_OFF);
    }
    if (handle_is_wfs(handle)) {
        if (os_wfs_conn_is_null())
            return 0;
        alignas(8) unsigned char info[OS_WFS_INFO_SIZE] = {};
        int32_t r = g_wfs.file_get_info(wfs_conn(), handle, info);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_size_in_bytes->os_wfs_file_get_info error,handle: 0x%x, "
                           "[CODE:%d]",
                           static_cast<unsigned>(handle), r);
            // Any wfs info failure goes to wv_sys_halt.
            wv_sys_halt("os_file_size_in_bytes->os_wfs_file_get_info error! code=-6007, "
                        "wv_sys_halt!!!",
                        r);
        }
        return wv::load_le64(info + OS_WFS_INFO_SIZE_OFF);
    }
    // A raw device takes its size from the count in its page-0 header rather than from fstat.
    if (os_file_type_via_id(handle) == OS_FILE_TYPE_RAW) {
        // The page must reach past byte 143, the end of the count field at offset 140. Smaller
        // pages give 0.
        if (page_size < 144)
            return 0;
        void *page = nullptr;
        // The 512-byte alignment suits reads from a device opened for direct I/O.
        if (posix_memalign(&page, 512, static_cast<size_t>(page_size)) != 0)
            return 0;
        uint64_t size = 0;
        // Anything but a full page read leaves size at 0.
        if (os_pread(handle, page, static_cast<uint32_t>(page_size), 0) == page_size) {
            size = raw_header_size(page, static_cast<size_t>(page_size), page_size);
        }
        free(page);
        return size;
    }
    struct stat st;
    if (fstat(handle, &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

// Uses the global page size for the raw-header case.
uint64_t os_file_size_in_bytes(os_file_handle handle)
{
    return os_file_size_in_bytes_low(handle, global_os_var.page_size);
}

// Returns 1 on success and 0 on failure. count_out, when given, gets the byte count. For asm and
// wfs it is the full length whenever the call succeeds. For local files it is the pread result and
// may be short: 4096 bytes requested at offset 1000 of a 3000-byte file gives 2000, with a return
// of 1.
int32_t os_file_read_by_offset_normal_low(os_file_handle handle, int64_t offset, void *buffer,
                                          uint32_t length, int32_t *count_out)
{
    if (handle_is_asm(handle)) {
        if (asm_conn() == nullptr)
            return 0;
        AsmErr e;
        int32_t r =
            g_asm.read_by_offset_normal(asm_conn(), handle, offset, buffer, length, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_read_by_offset_normal->os_asm_file_read_by_offset error! "
                           "handle: 0x%x, offset: %lld, [CODE: %d]: %s",
                           static_cast<unsigned>(handle), static_cast<long long>(offset), r,
                           e.text());
            asm_halt_if(r, "os_file_read_by_offset_normal->os_asm_file_read_by_offset error!");
            return 0;
        }
        // The client call reports no byte count, so a successful call is taken as a full transfer.
        if (count_out != nullptr)
            *count_out = static_cast<int32_t>(length);
        return 1;
    }
    if (handle_is_wfs(handle)) {
        if (os_wfs_conn_is_null())
            return 0;
        int32_t r = g_wfs.read_by_offset_normal(wfs_conn(), handle, offset, buffer, length, 0xFFFF);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_read_by_offset_normal->os_wfs_file_read_by_offset error! "
                           "handle: 0x%x, offset: %lld, [CODE: %d]",
                           static_cast<unsigned>(handle), static_cast<long long>(offset), r);
            // A wfs read failure goes to wv_sys_halt.
            wv_sys_halt("os_file_read_by_offset_normal->os_wfs_file_read_by_offset error! "
                        "code=-6007, wv_sys_halt!!!",
                        r);
        }
        if (count_out != nullptr)
            *count_out = static_cast<int32_t>(length);
        return 1;
    }
    int64_t n = os_pread(handle, buffer, length, offset);
    if (count_out != nullptr)
        *count_out = static_cast<int32_t>(n);
    // A failed local read is a failure, not a read of -1 bytes.
    return n < 0 ? 0 : 1;
}

int32_t os_file_read_by_offset_normal_ex(os_file_handle handle, int64_t offset, void *buffer,
                                         uint32_t length, int32_t *count_out)
{
    return os_file_read_by_offset_normal_low(handle, offset, buffer, length, count_out);
}

// The strict form: a short local read counts as failure and is logged, so 1 means all length bytes
// arrived.
int32_t os_file_read_by_offset_normal(os_file_handle handle, int64_t offset, void *buffer,
                                      uint32_t length)
{
    int32_t count = 0;
    if (!os_file_read_by_offset_normal_low(handle, offset, buffer, length, &count))
        return 0;
    if (count != static_cast<int32_t>(length)) {
        elog_report_ex(ELOG_ERROR,
                       "os_file_read_by_offset_normal error! handle: %d, code: %d, offset: %lld",
                       handle, errno, static_cast<long long>(offset));
        perror("read error in os_file_read_by_offset_normal!");
        return 0;
    }
    return 1;
}

// Returns 1 only when the whole buffer is written. A local write shorter than length fails with 0.
// An asm failure may halt through asm_halt_if, and a wfs failure goes to wv_sys_halt.
int32_t os_file_write_by_offset_normal(os_file_handle handle, int64_t offset, const void *buffer,
                                       uint32_t length)
{
    if (handle_is_asm(handle)) {
        if (asm_conn() == nullptr)
            return 0;
        AsmErr e;
        int32_t r =
            g_asm.write_by_offset_normal(asm_conn(), handle, offset, buffer, length, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_write_by_offset_normal->os_asm_file_write_by_offset error! "
                           "handle: 0x%x, offset: %lld, [CODE: %d]: %s",
                           static_cast<unsigned>(handle), static_cast<long long>(offset), r,
                           e.text());
            asm_halt_if(r, "os_file_write_by_offset_normal->os_asm_file_write_by_offset error!");
            return 0;
        }
        return 1;
    }
    if (handle_is_wfs(handle)) {
        if (os_wfs_conn_is_null())
            return 0;
        int32_t r = g_wfs.write_by_offset_normal(wfs_conn(), handle, offset, length, buffer, 1);
        if (r < 0) {
            char text[256];
            snprintf(text, sizeof text,
                     "os_file_write_by_offset_normal->os_wfs_file_write_by_offset error! handle: "
                     "0x%x, offset: %lld, [CODE: %d]",
                     static_cast<unsigned>(handle), static_cast<long long>(offset), r);
            // snprintf cuts the message to the 256-byte buffer rather than overrunning it.
            wv_sys_halt(text, r);
        }
        return 1;
    }
    int64_t n = os_pwrite(handle, buffer, length, offset, 1);
    if (n != static_cast<int64_t>(length)) {
        int err = errno;
        elog_report_ex(ELOG_ERROR,
                       "os_file_write_by_offset_normal [pwrite] error! handle: %d, offset: %lld, "
                       "bytes_to_write: %d, bytes_written: %d, code: %d, desc: %s",
                       handle, static_cast<long long>(offset), static_cast<int>(length),
                       static_cast<int>(n), err, strerror(err));
        perror("write error in os_file_write_by_offset_normal!");
        return 0;
    }
    return 1;
}

// Writes zeros over [from, to) in chunks of at most kClearChunk. Returns 1 when every write
// succeeds or the range is empty (to <= from, with no allocation), and 0 on an allocation or write
// failure. normal chooses os_file_write_by_offset_normal over os_file_write_by_offset.
int32_t os_file_clear(os_file_handle handle, int64_t from, int64_t to, int32_t normal)
{
    if (to <= from)
        return 1;
    // The 512 extra bytes leave room to round the start up to a 512-byte boundary and still hold a
    // full chunk.
    void *raw = os_malloc(kClearChunk + 512);
    if (raw == nullptr)
        return 0;
    // For example, raw at 0x1008 rounds up to 0x1200, which is 504 bytes in, so the whole chunk
    // stays inside the allocation.
    auto *buf =
        reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(raw) + 511) & ~uintptr_t{511});
    memset(buf, 0, kClearChunk);
    int32_t ok = 1;
    // For example, from 0 to 2621440 writes 1048576 bytes at 0, 1048576 at 1048576, then 524288 at
    // 2097152.
    for (int64_t at = from; at < to;) {
        uint32_t n = static_cast<uint32_t>(to - at < static_cast<int64_t>(kClearChunk)
                                               ? to - at
                                               : static_cast<int64_t>(kClearChunk));
        int32_t r = normal ? os_file_write_by_offset_normal(handle, at, buf, n)
                           : os_file_write_by_offset(handle, at, buf, n);
        // Stops at the first failed write. Zeros already written stay.
        if (!r) {
            ok = 0;
            break;
        }
        at += n;
    }
    // The allocation is freed through the unrounded pointer, not buf.
    os_free(raw);
    return ok;
}

// Returns 1 when the file is gone, including when it was never there, and 0 on failure or a null
// path. asm and wfs paths go to their clients. A local path may be zeroed first, and a raw device
// is kept in place.
int32_t os_file_delete(const char *path)
{
    if (path == nullptr)
        return 0;
    if (path_is_asm(path)) {
        if (asm_conn() == nullptr)
            return 0;
        AsmErr e;
        int32_t r = g_asm.file_delete(asm_conn(), path, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_delete->os_asm_file_delete error.path: %s, [CODE:%d] %s", path,
                           r, e.text());
            return 0;
        }
        return 1;
    }
    if (path_is_wfs(path)) {
        if (os_wfs_conn_is_null())
            return 0;
        int32_t r = g_wfs.file_delete(wfs_conn(), nullptr, wfs_path(path));
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_delete->os_wfs_file_delete error.path: %s, [CODE:%d]", path, r);
            return 0;
        }
        return 1;
    }
    struct stat lst;
    // lstat does not follow links, so a link is seen as itself, not as its target.
    bool found = lstat(path, &lst) == 0;
    bool is_link = found && S_ISLNK(lst.st_mode);
    // errno is read right after lstat, before any other call can change it. A failure other than
    // ENOENT, such as EACCES, counts as existing, so the clear is still tried.
    bool exists = found || errno != ENOENT;
    // Removing a link gives no space back, and clearing through it would
    // zero a file elsewhere.
    if (global_os_var.clear_on_release != 0 && exists && !is_link) {
        // If this open fails, deletion stops with 0 and the file stays.
        os_file_handle h = os_file_open_normal(path);
        if (h == -1)
            return 0;
        // The whole file is zeroed through os_file_write_by_offset (normal is 0), from 0 to the
        // size reported now.
        int32_t ok = os_file_clear(h, 0, static_cast<int64_t>(os_file_size_in_bytes(h)), 0);
        os_file_close_normal(h);
        if (!ok)
            return 0;
    }
    // A raw device is never unlinked. The call reports success after any clearing above.
    if (!is_link && os_file_type_via_path(path) == OS_FILE_TYPE_RAW) {
        elog_report_ex(ELOG_INFO, "os_file_delete file: %s is raw", path);
        return 1;
    }
    // ENOENT from unlink counts as success, so deleting a missing file returns 1.
    if (unlink(path) != 0 && errno != ENOENT) {
        int err = errno;
        elog_report_ex(ELOG_ERROR, "os_file_delete file error! name: %s, code: %d, desc: %s", path,
                       err, strerror(err));
        perror(strerror(err));
        return 0;
    }
    if (global_os_var.trace_io != 0)
        elog_report_ex(ELOG_INFO, "os_file_delete file: %s", path);
    return 1;
}

} // extern "C"
