// File primitives: positioned reads and writes with their retries, the
// buffered opens, close, flush, size, zero-filling and deletion.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/file/os_file_internal.h"
#include "wv/elog.h"
#include "wv/os_mem.h"
#include "wv/os_thread.h"

namespace wv::osfile
{
namespace
{

// Each of os_pread and os_pwrite makes up to 100 further attempts after the first, sleeping 3 ms
// before each one. A failure that persists therefore costs at least about 300 ms of sleep before
// it is returned.
constexpr int kRetries = 100;
constexpr uint32_t kRetrySleepMs = 3;

// Logs a partial transfer at info level. Each "%39s" is given an empty string, so every
// continuation line is padded with 39 spaces and the fields line up. Only the low 32 bits of the
// buffer address are printed.
void log_part(const char *what, ssize_t ret, int fd, int64_t offset, const void *buf,
              uint32_t count)
{
    elog_report_ex(ELOG_INFO,
                   "%s\n%39sret    : %d\n%39sfd     : %d\n%39soffset : %.lld\n%39sbuf    : "
                   "0x%x\n%39scount  : %d",
                   what, "", static_cast<int>(ret), "", fd, "", static_cast<long long>(offset), "",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(buf)), "",
                   static_cast<int>(count));
}

} // namespace
} // namespace wv::osfile

using namespace wv::osfile;

extern "C" {

// Calls pread until count bytes are in, end of file is reached or a non-EINTR error occurs. It
// returns the bytes read, which is fewer than count at end of file. For example, count 4096 with
// 1000 bytes left gives 1000. On an error it returns -1 with pread's errno, and the bytes already
// read are not reported.
int64_t os_pread_low(int32_t fd, void *buffer, uint32_t count, int64_t offset)
{
    auto *p = static_cast<char *>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t r = pread(fd, p + done, count - done, offset + done);
        if (r < 0) {
            // An interrupted call moved no data and is simply issued again; it does not count as a
            // failure.
            if (errno == EINTR)
                continue;
            return -1;
        }
        // A zero return is end of file, so the loop stops with a short count instead of spinning
        // forever.
        if (r == 0)
            break;
        done += static_cast<uint32_t>(r);
    }
    return done;
}

// Retries only on -1. A short read at end of file is returned at once. Each retry starts again
// from the original offset, so at most 101 reads are made, and errno comes from the last failure.
int64_t os_pread(int32_t fd, void *buffer, uint32_t count, int64_t offset)
{
    int64_t r = os_pread_low(fd, buffer, count, offset);
    for (int i = 0; r < 0 && i < kRetries; i++) {
        os_thread_sleep_low(kRetrySleepMs);
        r = os_pread_low(fd, buffer, count, offset);
    }
    return r;
}

// Same loop as os_pread_low, but every error is logged and returned. When count is a multiple of
// 512, a partial read is trimmed back so that the running total stays on a 512-byte boundary.
int64_t os_pread_err(int32_t fd, void *buffer, uint32_t count, int64_t offset)
{
    auto *p = static_cast<char *>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t r = pread(fd, p + done, count - done, offset + done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            elog_report_ex(ELOG_ERROR,
                           "pread error! err no: %d, ret: %d, fd: %d, offset: %lld, buf: 0x%x, "
                           "count: %d",
                           errno, static_cast<int>(r), fd, static_cast<long long>(offset + done),
                           static_cast<unsigned>(reinterpret_cast<uintptr_t>(p + done)),
                           static_cast<int>(count - done));
            return r;
        }
        if (r == 0)
            break;
        if (count % 512 == 0 && (done + static_cast<uint32_t>(r)) % 512 != 0 &&
            done + static_cast<uint32_t>(r) < count && r > (done + r) % 512) {
            // Kept on a 512-byte boundary for direct I/O; a part below one
            // boundary is taken as it is, or the loop would never move.
            log_part("pread part!", r, fd, offset + done, p + done, count - done);
            // Example: done 0, r 1000, count 4096 gives 1000 % 512 = 488, so r becomes 512. Then
            // done 512 and the next pread starts 512 bytes in. A first part of 300 bytes fails the
            // r > 300 test and is kept. A later r of 1000 then gives 1300 % 512 = 276, trimming r
            // to 724 so that done becomes 1024.
            r -= (done + r) % 512;
        }
        done += static_cast<uint32_t>(r);
    }
    return done;
}

// The write counterpart of os_pread_err. It logs and returns -1 with errno set on any failure. The
// 512-byte trimming applies only when normal is 0. Because the loop ends only at done == count,
// the result is always either count or -1.
int64_t os_pwrite_low(int32_t fd, const void *buffer, uint32_t count, int64_t offset,
                      int32_t normal)
{
    const auto *p = static_cast<const char *>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t r = pwrite(fd, p + done, count - done, offset + done);
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            // errno is saved before the logging calls, so the value restored just before returning
            // is the one that caused the failure.
            int err = r < 0 ? errno : ENOSPC;
            elog_report_ex(ELOG_ERROR,
                           "pwrite error! err no: %d, ret: %d, fd: %d, offset: %lld, buf: 0x%x, "
                           "count: %d, desc: %s",
                           err, static_cast<int>(r), fd, static_cast<long long>(offset + done),
                           static_cast<unsigned>(reinterpret_cast<uintptr_t>(p + done)),
                           static_cast<int>(count - done), strerror(err));
            // A write that moves nothing would loop for ever; it fails like
            // a full device.
            errno = err;
            return -1;
        }
        // The trim condition, with its worked example, is the same as in os_pread_err, but it is
        // skipped entirely when normal is non-zero.
        if (normal == 0 && count % 512 == 0 && (done + static_cast<uint32_t>(r)) % 512 != 0 &&
            done + static_cast<uint32_t>(r) < count && r > (done + r) % 512) {
            log_part("pwrite part!", r, fd, offset + done, p + done, count - done);
            r -= (done + r) % 512;
        }
        done += static_cast<uint32_t>(r);
    }
    return done;
}

// Retries the whole write from the original offset while the result is not count, which in
// practice means while it is -1. Each retry is preceded by a 3 ms sleep, up to kRetries times.
int64_t os_pwrite(int32_t fd, const void *buffer, uint32_t count, int64_t offset, int32_t normal)
{
    int64_t r = os_pwrite_low(fd, buffer, count, offset, normal);
    // With normal set to 1, a full device is reported immediately rather than after up to 100
    // sleeps. With normal set to 0, ENOSPC is retried like any other error.
    if (r != count && normal == 1 && errno == ENOSPC)
        return r;
    for (int i = 0; r != count && i < kRetries; i++) {
        os_thread_sleep_low(kRetrySleepMs);
        r = os_pwrite_low(fd, buffer, count, offset, normal);
    }
    // The EIO hint is added only once the retries are used up, so it is logged at most once per
    // call.
    if (r < 0 && errno == EIO)
        elog_report_ex(ELOG_ERROR,
                       "pwrite error! fd: %d, offset: %lld, buf: 0x%x, count: %d, disk may be not "
                       "mounted, suggest to check shared storage",
                       fd, static_cast<long long>(offset),
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)),
                       static_cast<int>(count));
    return r;
}

// Returns 1 only when the full length was read, and 0 otherwise.
int32_t os_file_read_by_offset_real(int32_t fd, int64_t offset, void *buffer, uint32_t length)
{
    int64_t n = os_pread(fd, buffer, length, offset);
    if (n == static_cast<int64_t>(length))
        return 1;
    // errno is consulted only for a -1 result. A short read at end of file is logged as an error
    // with code 0.
    int err = n < 0 ? errno : 0;
    // An ENOMEM failure is reported as a warning; every other failure is reported as an error.
    elog_report_ex(err == ENOMEM ? ELOG_WARNING : ELOG_ERROR,
                   "os_file_read_by_offset [pread] error! handle: %d, offset: %lld, "
                   "bytes_to_read: [%d], bytes_read: %d, buffer:%p, code: %d, desc: %s",
                   fd, static_cast<long long>(offset), static_cast<int>(length),
                   static_cast<int>(n), buffer, err, strerror(err));
    if (err == EIO)
        elog_report_ex(ELOG_ERROR,
                       "os_file_read_by_offset [pread] error! handle: %d, disk may be not mounted, "
                       "suggest to check shared storage",
                       fd);
    perror("read error in os_file_read_by_offset!");
    return 0;
}

// Dispatches on the handle kind. Storage-manager handles go through g_asm and pass context along.
// Distributed-storage handles go through g_wfs. Every other handle is a descriptor read with pread
// plus retries. The result is 1 on success and 0 on failure.
int32_t os_file_read_by_offset_low(void *context, os_file_handle handle, int64_t offset,
                                   void *buffer, uint32_t length)
{
    if (handle_is_asm(handle)) {
        AsmErr e;
        int32_t r =
            g_asm.read_by_offset(context, asm_conn(), handle, offset, buffer, length, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_read_by_offset->os_asm_file_read_by_offset error! handle: "
                           "0x%x, [CODE: %d]: %s",
                           static_cast<unsigned>(handle), r, e.text());
            // Only the codes that asm_code_halts selects stop the system. Any other code makes
            // this read return 0.
            asm_halt_if(r, "os_file_read_by_offset->os_asm_file_read_by_offset error!");
            return 0;
        }
        return 1;
    }
    if (handle_is_wfs(handle)) {
        int32_t r = g_wfs.read_by_offset(wfs_conn(), handle, offset, buffer, length, 0xFFFF);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_read_by_offset->os_wfs_file_read_by_offset error! handle: "
                           "0x%x, offset: %lld, %d, [CODE: %d]",
                           static_cast<unsigned>(handle), static_cast<long long>(offset),
                           static_cast<int>(length), r);
            // A failed distributed-storage read goes to wv_sys_halt; this branch never returns 0.
            wv_sys_halt("os_file_read_by_offset failed", r);
        }
        return 1;
    }
    return os_file_read_by_offset_real(handle, offset, buffer, length);
}

int32_t os_file_read_by_offset(os_file_handle handle, int64_t offset, void *buffer, uint32_t length)
{
    return os_file_read_by_offset_low(nullptr, handle, offset, buffer, length);
}

// log only silences the reports. Storage-manager halting codes still halt, and a
// distributed-storage failure always halts, whatever log is set to.
int32_t os_file_write_by_offset_low(void *context, os_file_handle handle, int64_t offset,
                                    const void *buffer, uint32_t length, int32_t log)
{
    if (handle_is_asm(handle)) {
        AsmErr e;
        int32_t r =
            g_asm.write_by_offset(context, asm_conn(), handle, offset, buffer, length, e.eb, &e.el);
        if (r < 0) {
            if (log == 1)
                elog_report_ex(ELOG_ERROR,
                               "os_file_write_by_offset->os_asm_file_write_by_offset error! "
                               "handle: 0x%x, [CODE: %d]: %s",
                               static_cast<unsigned>(handle), r, e.text());
            asm_halt_if(r, "os_file_write_by_offset->os_asm_file_write_by_offset error!");
            return 0;
        }
        return 1;
    }
    if (handle_is_wfs(handle)) {
        // The g_wfs write entry takes the length before the buffer, the reverse of the
        // storage-manager call above.
        int32_t r = g_wfs.write_by_offset(wfs_conn(), handle, offset, length, buffer, 1);
        if (r < 0) {
            char text[256];
            snprintf(text, sizeof text,
                     "os_file_write_by_offset->os_wfs_file_write_by_offset error! handle: 0x%x, "
                     "offset: %lld, [CODE: %d]",
                     static_cast<unsigned>(handle), static_cast<long long>(offset), r);
            wv_sys_halt(text, r);
        }
        return 1;
    }
    // Passing normal = 0 turns on the 512-byte trimming and makes os_pwrite retry even when the
    // device is full.
    int64_t n = os_pwrite(handle, buffer, length, offset, 0);
    if (n != static_cast<int64_t>(length)) {
        if (log == 1) {
            // errno is captured before elog_report_ex runs, so the logged code is the pwrite
            // failure itself.
            int err = errno;
            elog_report_ex(ELOG_ERROR,
                           "os_file_write_by_offset [pwrite] error! handle: %d, offset: %lld, "
                           "bytes_to_write: %d, bytes_writen:%d, code: %d, desc: %s",
                           handle, static_cast<long long>(offset), static_cast<int>(length),
                           static_cast<int>(n), err, strerror(err));
            perror("write error in os_file_write_by_offset!");
        }
        return 0;
    }
    return 1;
}

int32_t os_file_write_by_offset(os_file_handle handle, int64_t offset, const void *buffer,
                                uint32_t length)
{
    return os_file_write_by_offset_low(nullptr, handle, offset, buffer, length, 1);
}

// Never halts. The result is 0 on success, the client's negative code for storage-manager and
// distributed-storage handles, or a positive errno for plain descriptors. extra goes to the
// distributed-storage write where the halting variant passes 1.
int32_t os_file_write_by_offset_low_no_halt(os_file_handle handle, int64_t offset,
                                            const void *buffer, uint32_t length, int32_t log,
                                            int32_t extra)
{
    if (handle_is_asm(handle)) {
        AsmErr e;
        int32_t r =
            g_asm.write_by_offset(nullptr, asm_conn(), handle, offset, buffer, length, e.eb, &e.el);
        if (r < 0) {
            if (log == 1)
                elog_report_ex(ELOG_ERROR,
                               "os_file_write_by_offset->os_asm_file_write_by_offset error! "
                               "handle: 0x%x, [CODE: %d]: %s",
                               static_cast<unsigned>(handle), r, e.text());
            return r;
        }
        return 0;
    }
    if (handle_is_wfs(handle)) {
        int32_t r = g_wfs.write_by_offset(wfs_conn(), handle, offset, length, buffer, extra);
        return r < 0 ? r : 0;
    }
    // A single pwrite with no retry loop, so an EINTR or a partial write is reported as failure.
    ssize_t n = pwrite(handle, buffer, length, offset);
    if (n == static_cast<ssize_t>(length))
        return 0;
    // A short write without an error code still failed.
    int err = n < 0 ? errno : ENOSPC;
    if (log == 1) {
        elog_report_ex(ELOG_ERROR,
                       "os_file_write_by_offset [pwrite] error! handle: %d, offset: %lld, "
                       "bytes_to_write: %d, bytes_writen:%d, code: %d, desc: %s",
                       handle, static_cast<long long>(offset), static_cast<int>(length),
                       static_cast<int>(n), err, strerror(err));
        perror("write error in os_file_write_by_offset!");
    }
    return err;
}

// Reports are always logged; extra is passed through unchanged.
int32_t os_file_write_by_offset_no_halt(os_file_handle handle, int64_t offset, const void *buffer,
                                        uint32_t length, int32_t extra)
{
    return os_file_write_by_offset_low_no_halt(handle, offset, buffer, length, 1, extra);
}

} // extern "C"
