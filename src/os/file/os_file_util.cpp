// Utilities above the primitives: raw-device listing, renames, path checks,
// mappings, temporary files, whole-file copies between the back-ends and
// the pass-through calls of the two storage clients.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os/file/os_file_internal.h"
#include "wv/elog.h"
#include "wv/utl_path.h"
#include "wv/utl_str.h"

namespace wv::osfile
{
namespace
{

// Permission bits for a destination that local_copy creates: read and write for owner and group,
// nothing for others, before the process umask applies.
constexpr mode_t kFileMode = 0660;
// Size of the buffer for the temporary name in os_dir_exchange_name; both input paths must be
// shorter than this, and a generated name that would not fit ends the exchange with 0.
constexpr size_t kExchangeName = 528;
// Unit of each read and write in local_copy; a local file must also be a multiple of it for
// local_to_wfs to create a fresh storage file from it.
constexpr uint32_t kCopyBlock = 8192;
// One mebibyte: the default transfer size of the storage copies, used unless the kind byte of a
// file sets its own chunk.
constexpr uint32_t kChunk = 1u << 20;

// Negative result codes of the storage copies and the mapping call; the storage client's own
// negative codes are passed through unchanged beside them.
constexpr int32_t EC_INVALID_PARAM = -2206;
constexpr int32_t EC_NO_HANDLE = -4590;
constexpr int32_t EC_INVALID_DIR = -7151;
constexpr int32_t EC_NOT_FOUND = -7153;
constexpr int32_t EC_EXISTS = -4558;
constexpr int32_t EC_OPEN = -4546;
constexpr int32_t EC_OOM = -503;
constexpr int32_t EC_SHARE_ONLY = -14641;
constexpr int32_t EC_TYPE_MISMATCH = -14562;
constexpr int32_t EC_WRITE = -4602;
constexpr int32_t EC_ASM_NOT_INIT = -11005;

// Reports a failed rename, with both paths, the code and a text, through the structured error log.
void rename_failed(const char *from, const char *to, int32_t code, const char *text)
{
    elog_sel_arr_create();
    elog_st_report_print(58, 5, "os_file_rename", from, to, code, text);
}

// errno is saved before perror, which may change it. with_flag says whether fmt takes the flag
// between the path and the error code, so each call site's format string must match the choice it
// passes.
void log_copy(const char *fmt, const char *path, int32_t flag, bool with_flag)
{
    int err = errno;
    perror("copy error in os_file_copy!");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (with_flag)
        elog_report_ex(ELOG_ERROR, fmt, path, flag, err, strerror(err));
    else
        elog_report_ex(ELOG_ERROR, fmt, path, err, strerror(err));
#pragma GCC diagnostic pop
}

// Copies a local file in kCopyBlock pieces and returns 1 on success or 0 on any failure, each
// failure logged. The destination is created with kFileMode or truncated; with fail_if_exists set,
// an existing destination makes the open fail instead. A destination that is partly written when a
// failure occurs stays in place.
int32_t local_copy(const char *source, const char *dest, int32_t fail_if_exists)
{
    int src = open(source, O_RDONLY);
    if (src < 0) {
        log_copy("os_file_copy source open error! path: '%s', code: %d, desc: %s", source, 0,
                 false);
        return 0;
    }
    struct stat sst, dst_st;
    // Compared by device and inode, so two different paths to one file, such as a hard link, are
    // also caught; a destination that does not exist yet fails stat and skips the check.
    if (fstat(src, &sst) == 0 && stat(dest, &dst_st) == 0 && sst.st_dev == dst_st.st_dev &&
        sst.st_ino == dst_st.st_ino) {
        // Truncating the destination would destroy the source itself.
        errno = EINVAL;
        log_copy("os_file_copy dest open[2] error! path: '%s', flag: %d, code: %d, desc: %s", dest,
                 fail_if_exists, true);
        close(src);
        return 0;
    }
    // One exclusive create: no window between a test for the destination
    // and its creation.
    int flags = O_WRONLY | O_CREAT | (fail_if_exists ? O_EXCL : O_TRUNC);
    int dst = open(dest, flags, kFileMode);
    if (dst < 0) {
        // EEXIST selects the open[1] text, so the log tells an existing destination under
        // fail_if_exists apart from any other open failure.
        log_copy(errno == EEXIST
                     ? "os_file_copy dest open[1] error! path: '%s', flag: %d, code: %d, desc: %s"
                     : "os_file_copy dest open[2] error! path: '%s', flag: %d, code: %d, desc: %s",
                 dest, fail_if_exists, true);
        close(src);
        return 0;
    }
    int32_t ok = 1;
    uint64_t size = os_file_size_in_bytes(src);
    // Rounded up: a 20000-byte file gives 2 full blocks plus 1 for the 3616-byte tail, so at most
    // 3 reads are made.
    uint64_t blocks = size / kCopyBlock + (size % kCopyBlock ? 1 : 0);
    std::vector<char> buf(kCopyBlock);
    int64_t at = 0;
    for (uint64_t i = 0; i < blocks; i++) {
        int64_t n = os_pread(src, buf.data(), kCopyBlock, at);
        if (n < 0) {
            log_copy("os_file_copy pread source error! path: '%s', flag: %d, code: %d, desc: %s",
                     source, fail_if_exists, true);
            ok = 0;
            break;
        }
        // A source that shrank after its size was taken ends the loop at end of file; one that
        // grew is copied only up to the size read above.
        if (n == 0)
            break;
        // Only a full write of the n bytes just read counts as success; the next read and write
        // both use the offset advanced by n.
        if (os_pwrite(dst, buf.data(), static_cast<uint32_t>(n), at, 1) != n) {
            log_copy("os_file_copy pwrite dest error! path: '%s', flag: %d, code: %d, desc: %s",
                     dest, fail_if_exists, true);
            ok = 0;
            break;
        }
        at += n;
    }
    // Both descriptors are closed even after a failed transfer, and a failed close also makes the
    // result 0.
    if (close(src) != 0) {
        log_copy("os_file_copy close source error! path: '%s', code: %d, desc: %s", source, 0,
                 false);
        ok = 0;
    }
    if (close(dst) != 0) {
        log_copy("os_file_copy close dest error! path: '%s', code: %d, desc: %s", dest, 0, false);
        ok = 0;
    }
    return ok;
}

// Returns the storage file's size from its info block and, when asked, its kind byte. A failed
// info call returns 0 and leaves *kind untouched, so callers see an empty file of the kind they
// preset.
uint64_t wfs_size(uint64_t conn, os_file_handle h, int *kind)
{
    alignas(8) unsigned char info[OS_WFS_INFO_SIZE] = {};
    if (g_wfs.file_get_info(conn, h, info) < 0)
        return 0;
    if (kind != nullptr)
        *kind = info[OS_WFS_ATTR_KIND_OFF];
    uint64_t size;
    // Copied out with memcpy, which places no alignment demand on the size field's offset within
    // the block.
    memcpy(&size, info + OS_WFS_INFO_SIZE_OFF, sizeof size);
    return size;
}

// Copies one storage file to another on the same connection in kChunk pieces and returns 0 or a
// negative code. An existing destination is truncated to zero when overwrite allows it; a missing
// one is created with the caller's copies value.
int32_t wfs_to_wfs(uint64_t conn, const char *source, const char *dest, uint16_t copies,
                   int32_t overwrite)
{
    if (g_wfs.file_is_exist(conn, source) != 1)
        return EC_NOT_FOUND;
    // A copy onto itself is refused before the truncate below could empty the source.
    if (strcmp(source, dest) == 0)
        return EC_INVALID_PARAM;
    os_file_handle dh = -1, sh = -1;
    int32_t code;
    if (g_wfs.file_is_exist(conn, dest) == 1) {
        if (!overwrite)
            return EC_EXISTS;
        code = g_wfs.file_open(conn, dest, &dh);
        if (code < 0)
            return code;
        code = g_wfs.file_trunc(conn, dh, 0);
    } else {
        code = g_wfs.file_create(conn, dest, 0, copies, 0, &dh);
    }
    // code holds the result of either the truncate or the create; dh is closed only if an open or
    // create filled it in.
    if (code < 0) {
        if (dh != -1)
            g_wfs.file_close(conn, dh);
        return code;
    }
    code = g_wfs.file_open(conn, source, &sh);
    if (code < 0) {
        g_wfs.file_close(conn, dh);
        return code;
    }
    uint64_t size = wfs_size(conn, sh, nullptr);
    // When the allocation fails, the loop does not run, EC_OOM is returned, and both handles are
    // still closed.
    auto *buf = static_cast<char *>(malloc(kChunk + 1));
    if (buf == nullptr)
        code = EC_OOM;
    for (uint64_t at = 0; buf != nullptr && at < size && code >= 0;) {
        // Each pass moves min(remaining, kChunk) bytes: a 2.5 MiB source goes as 1 MiB, 1 MiB and
        // 0.5 MiB. The first negative read or write code ends the loop and becomes the result.
        uint32_t n = static_cast<uint32_t>(size - at < kChunk ? size - at : kChunk);
        code = g_wfs.read_by_offset(conn, sh, static_cast<int64_t>(at), buf, n, 0xFFFF);
        if (code >= 0)
            code = g_wfs.write_by_offset(conn, dh, static_cast<int64_t>(at), n, buf, 1);
        at += n;
    }
    free(buf);
    g_wfs.file_close(conn, sh);
    g_wfs.file_close(conn, dh);
    return code;
}

// Copies a storage file to a local path and returns 0 or a negative code. The kind byte of the
// source picks the chunk size: kind 4 uses a fixed chunk, kind 3 moves the whole file in one
// transfer, and any other kind uses kChunk only when any_kind is set. Otherwise EC_SHARE_ONLY is
// returned.
int32_t wfs_to_local(uint64_t conn, const char *source, const char *dest, uint16_t copy_no,
                     int32_t overwrite, int32_t any_kind)
{
    if (!is_valid_pathname(dest, 1))
        return EC_INVALID_DIR;
    if (g_wfs.file_is_exist(conn, source) != 1)
        return EC_NOT_FOUND;
    os_file_handle sh = -1;
    int32_t code = g_wfs.file_open(conn, source, &sh);
    if (code < 0)
        return code;
    int kind = 0;
    uint64_t size = wfs_size(conn, sh, &kind);
    uint64_t chunk;
    // kind starts at 0, so a source whose info cannot be read takes the any_kind branch. For kind
    // 3, an empty source still gets a chunk of 1, so the allocation below has a nonzero size while
    // the loop does not run.
    if (kind == 4)
        chunk = 0x21000;
    else if (kind == 3)
        chunk = size > 0 ? size : 1;
    else if (any_kind)
        chunk = kChunk;
    else {
        g_wfs.file_close(conn, sh);
        return EC_SHARE_ONLY;
    }
    os_file_handle dh;
    if (os_file_is_exist(dest)) {
        if (!overwrite) {
            g_wfs.file_close(conn, sh);
            return EC_EXISTS;
        }
        dh = os_file_open_normal(dest);
    } else {
        dh = os_file_create_normal(dest);
    }
    if (dh == -1) {
        g_wfs.file_close(conn, sh);
        return EC_OPEN;
    }
    // A whole-file chunk wider than a 32-bit length cannot be moved in one transfer, so it gets no
    // buffer and ends in EC_OOM.
    auto *buf = chunk <= UINT32_MAX ? static_cast<char *>(malloc(chunk + 1)) : nullptr;
    code = buf == nullptr ? EC_OOM : 0;
    uint64_t at = 0;
    while (buf != nullptr && at < size && code >= 0) {
        uint32_t n = static_cast<uint32_t>(size - at < chunk ? size - at : chunk);
        // Each bulk read fills buf with n bytes from offset at, and those bytes are written to the
        // same offset of the local file; copy_no is forwarded unchanged to the read.
        code = g_wfs.bulk_read_by_offset(conn, sh, static_cast<int64_t>(at), buf, n, copy_no);
        if (code < 0)
            break;
        if (!os_file_write_by_offset_normal(dh, static_cast<int64_t>(at), buf, n)) {
            code = EC_WRITE;
            break;
        }
        at += n;
    }
    free(buf);
    // The destination ends where the source did, whatever it held before.
    if (code >= 0 && !os_file_trunc_normal(dh, static_cast<int64_t>(size)))
        code = EC_WRITE;
    os_file_close_normal(dh);
    g_wfs.file_close(conn, sh);
    return code;
}

// Copies a local file into storage and returns 0 or a negative code. An existing destination of
// kind 3 or 4 is written in place; for kind 3 the whole source moves in one transfer. Any other
// existing destination, and a missing one, is deleted if present and then created afresh. Creating
// a fresh file needs any_kind and a size that is a multiple of kCopyBlock.
int32_t local_to_wfs(uint64_t conn, const char *source, const char *dest, uint16_t copies,
                     int32_t overwrite, int32_t any_kind)
{
    if (!is_valid_raw_pathname(dest, 1, '/'))
        return EC_INVALID_DIR;
    if (!os_file_is_exist(source))
        return EC_NOT_FOUND;
    os_file_handle sh = os_file_open_normal_ex_noerr(source);
    if (sh == -1)
        return EC_OPEN;
    uint64_t size = os_file_size_in_bytes(sh);
    os_file_handle dh = -1;
    int32_t code = 0;
    uint64_t chunk = kChunk;
    bool fresh = true;
    if (g_wfs.file_is_exist(conn, dest) == 1) {
        // Written over only when the caller said so: a caller that asked to
        // fail on an existing file keeps that file whole.
        if (!overwrite) {
            os_file_close_normal(sh);
            return EC_EXISTS;
        }
        code = g_wfs.file_open(conn, dest, &dh);
        if (code < 0) {
            os_file_close_normal(sh);
            return code;
        }
        int kind = 0;
        // kind is preset to 0, so a destination whose info cannot be read is treated like one of
        // another kind and is recreated.
        wfs_size(conn, dh, &kind);
        if (kind == 3 || kind == 4) {
            fresh = false;
            if (kind == 3)
                chunk = size > 0 ? size : 1;
        } else {
            g_wfs.file_close(conn, dh);
            dh = -1;
        }
    }
    if (fresh) {
        // For example, a 16384-byte source may create a fresh file, while a 16385-byte one fails
        // with EC_TYPE_MISMATCH before anything in storage changes.
        if (!any_kind)
            code = EC_SHARE_ONLY;
        else if (size % kCopyBlock != 0)
            code = EC_TYPE_MISMATCH;
        else {
            // Reached for an existing destination of another kind: it is deleted first so that the
            // create below does not meet it.
            if (g_wfs.file_is_exist(conn, dest) == 1)
                code = g_wfs.file_delete(conn, nullptr, dest);
            // A copies value of 0xFFFF takes the configured global_os_var.wfs_copy_num instead.
            if (code >= 0)
                code = g_wfs.file_create(
                    conn, dest, 0, copies == 0xFFFF ? global_os_var.wfs_copy_num : copies, 0, &dh);
        }
        if (code < 0) {
            os_file_close_normal(sh);
            return code;
        }
    }
    auto *buf = chunk <= UINT32_MAX ? static_cast<char *>(malloc(chunk + 1)) : nullptr;
    if (buf == nullptr)
        code = EC_OOM;
    // Local reads and storage writes go in chunk-sized steps at matching offsets; the first failed
    // write code ends the loop and is returned.
    for (uint64_t at = 0; buf != nullptr && at < size && code >= 0;) {
        uint32_t n = static_cast<uint32_t>(size - at < chunk ? size - at : chunk);
        if (!os_file_read_by_offset_normal(sh, static_cast<int64_t>(at), buf, n)) {
            code = -4601;
            break;
        }
        code = g_wfs.write_by_offset(conn, dh, static_cast<int64_t>(at), n, buf, 1);
        at += n;
    }
    free(buf);
    // A control or data file already there is written in place and keeps
    // its length: the storage laid it out, and what lies past the source's
    // end is its own.
    g_wfs.file_close(conn, dh);
    os_file_close_normal(sh);
    return code;
}

} // namespace
} // namespace wv::osfile

using namespace wv::osfile;

extern "C" {

// Writes the names of the raw-device entries of directory into names, up to capacity, and stores
// how many were found through count_out. Returns 1 when all of them fit, and 0 when some were left
// out or the directory could not be opened. Counting goes on past capacity, so a caller can size a
// second call from count_out.
int32_t os_dir_get_raw_dev(const char *directory, char (*names)[257], uint32_t capacity,
                           uint32_t *count_out)
{
    if (count_out != nullptr)
        *count_out = 0;
    DIR *d = directory != nullptr ? opendir(directory) : nullptr;
    if (d == nullptr)
        return 0;
    uint32_t count = 0;
    while (struct dirent *e = readdir(d)) {
        // An entry whose joined path would exceed UTL_PATH_MAX_LEN (the +1 is the slash) is
        // skipped and not counted.
        if (strlen(directory) + strlen(e->d_name) + 1 > UTL_PATH_MAX_LEN)
            continue;
        std::string full = std::string(directory) + "/" + e->d_name;
        // "." and ".." come back from readdir too; the type check on the joined path is what
        // leaves them and every non-raw entry out.
        if (os_file_type_via_path(full.c_str()) != OS_FILE_TYPE_RAW)
            continue;
        // Each slot holds 257 bytes, so a longer name is cut to 256 characters plus the
        // terminator.
        if (count < capacity)
            snprintf(names[count], 257, "%s", e->d_name);
        count++;
    }
    closedir(d);
    if (count_out != nullptr)
        *count_out = count;
    return count <= capacity ? 1 : 0;
}

// Renames within one back-end and returns 1 or 0. Both paths must be storage paths, both
// storage-manager paths, or both local. A mixed pair fails with a logged EC_INVALID_PARAM, and
// every other failure is logged with the code of the back-end that failed.
int32_t os_file_rename(const char *from, const char *to)
{
    if (from == nullptr || to == nullptr)
        return 0;
    bool fw = path_is_wfs(from), tw = path_is_wfs(to), fa = path_is_asm(from), ta = path_is_asm(to);
    if (fw != tw || fa != ta) {
        rename_failed(from, to, EC_INVALID_PARAM, "different path type");
        return 0;
    }
    if (fw) {
        // Storage paths go through wfs_path before the call, while the storage manager is given
        // the paths exactly as passed in.
        int32_t r = g_wfs.rename(wfs_conn(), wfs_path(from), wfs_path(to));
        if (r < 0) {
            rename_failed(from, to, r, " ");
            return 0;
        }
        return 1;
    }
    if (fa) {
        AsmErr e;
        int32_t r = g_asm.file_rename(asm_conn(), from, to, e.eb, &e.el);
        if (r < 0) {
            rename_failed(from, to, r, " ");
            return 0;
        }
        return 1;
    }
    if (rename(from, to) != 0) {
        int err = errno;
        // The text from utl_strerror is released with utl_strerror_free once the report has used
        // it.
        const char *text = utl_strerror(err);
        rename_failed(from, to, err, text);
        utl_strerror_free(text);
        return 0;
    }
    return 1;
}

// Swaps the names of two entries through a third, unused name in first's directory: first to tmp,
// then second to first, then tmp to second. Returns 1 when all three renames succeed. On a failed
// step, the steps already done are reversed in the opposite order and 0 is returned.
int32_t os_dir_exchange_name(const char *first, const char *second)
{
    if (first == nullptr || second == nullptr)
        return 0;
    const char *slash = strrchr(first, '/');
    if (slash == nullptr)
        return 0;
    // Both inputs and the generated name must fit kExchangeName, so each path is checked before
    // the search begins.
    if (strlen(first) >= kExchangeName || strlen(second) >= kExchangeName)
        return 0;
    std::string dir(first, static_cast<size_t>(slash - first));
    char tmp[kExchangeName];
    bool found = false;
    // Suffixes 0 to 99999 are tried in order, and the first name that os_dir_is_exist reports
    // absent is taken: with ...0 and ...1 present, ...2 is used. If all are present, the result is
    // 0.
    for (int i = 0; i <= 99999; i++) {
        int n = snprintf(tmp, sizeof tmp, "%s/tmpABCDEFGXYZPQfilename%d", dir.c_str(), i);
        // A name that snprintf would cut short is refused rather than used truncated.
        if (n < 0 || static_cast<size_t>(n) >= sizeof tmp)
            return 0;
        if (!os_dir_is_exist(tmp)) {
            found = true;
            break;
        }
    }
    if (!found)
        return 0;
    const char *steps[3][2] = {{first, tmp}, {second, first}, {tmp, second}};
    for (int s = 0; s < 3; s++) {
        if (os_file_rename(steps[s][0], steps[s][1]))
            continue;
        elog_report_ex(ELOG_ERROR, "huge exchange dir name failed! src_path: [%s];  dst_path: [%s]",
                       steps[s][0], steps[s][1]);
        // Undo, for example, for a failure at step 2 (second to first): u runs from 0 only,
        // renaming tmp back to first, so both entries return to their starting names.
        for (int u = s - 1; u >= 0; u--)
            os_file_rename(steps[u][1], steps[u][0]);
        return 0;
    }
    return 1;
}

// Reports every path as not in use, whatever it names.
int32_t os_file_is_using(const char *)
{
    return 0;
}

// Dispatches on the path type. Storage-manager and storage paths go to their client's validator,
// or count as valid when the client has none. Every other path goes to is_valid_pathname_raw with
// check.
int32_t is_valid_pathname(const char *path, int32_t check)
{
    if (path == nullptr)
        return 0;
    if (path_is_asm(path))
        return g_asm.path_is_valid == nullptr ? 1 : g_asm.path_is_valid(path);
    if (path_is_wfs(path))
        return g_wfs.path_is_valid == nullptr ? 1 : g_wfs.path_is_valid(wfs_path(path));
    return is_valid_pathname_raw(path, check);
}

// Returns 1 only when both paths validate, both pass utl_file_path_dirchar_covert and the
// resulting strings are equal byte for byte; the strings are handed over non-const, and a zero
// from either conversion gives 0.
int32_t os_fil_path_cmp(char *first, char *second, int32_t check)
{
    if (first == nullptr || second == nullptr || !is_valid_pathname(first, check) ||
        !is_valid_pathname(second, check))
        return 0;
    if (!utl_file_path_dirchar_covert(first) || !utl_file_path_dirchar_covert(second))
        return 0;
    return strcmp(first, second) == 0 ? 1 : 0;
}

// Looks only at the text from the last dot: "a.txt" gives 1, "a.TXT" gives 0 because case matters,
// and "a.txt.bak" gives 0 because the last dot starts ".bak".
int32_t os_file_check_postfix(const char *name)
{
    const char *dot = name != nullptr ? strrchr(name, '.') : nullptr;
    if (dot == nullptr)
        return 0;
    return strcmp(dot, ".txt") == 0 || strcmp(dot, ".log") == 0 || strcmp(dot, ".ini") == 0 ? 1 : 0;
}

// Maps size_mb mebibytes of fd from offset 0 as a private, writable mapping, so writes through it
// are copy-on-write and do not reach the file. Returns the address, or null with the code set.
void *os_create_mem_map_file(os_file_handle fd, uint16_t size_mb, int32_t *code_out)
{
    int32_t dummy;
    // code_out may be null; the code then goes to a local, so the assignments below need no
    // checks.
    int32_t &code = code_out != nullptr ? *code_out : dummy;
    if (fd == -1) {
        code = EC_NO_HANDLE;
        return nullptr;
    }
    if (size_mb == 0) {
        code = EC_INVALID_PARAM;
        return nullptr;
    }
    // The size is widened before the shift: size_mb 16 maps 16 << 20 = 16777216 bytes, and the
    // largest input, 65535, still fits in size_t on a 64-bit build.
    void *p = mmap(nullptr, static_cast<size_t>(size_mb) << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE,
                   fd, 0);
    if (p == MAP_FAILED) {
        code = EC_NO_HANDLE;
        return nullptr;
    }
    code = 0;
    return p;
}

// Returns the descriptor of an anonymous temporary file extended to size_mb MiB, or -1. A size_mb
// of 2047 is the largest accepted and gives 2047 << 20 = 2146435072 bytes.
os_file_handle os_linux_tmp_file_create(sess_ctx *session, int32_t size_mb)
{
    // The size in bytes is a signed 32-bit value in the callers' terms.
    if (size_mb < 0 || size_mb >= 2048)
        return -1;
    FILE *f = tmpfile();
    if (f == nullptr)
        return -1;
    // The duplicate keeps the open file once fclose has released the stream and the stream's own
    // descriptor; a failed dup returns -1 after the stream is closed.
    int fd = dup(fileno(f));
    fclose(f);
    if (fd < 0)
        return -1;
    // A failed extension closes the descriptor, so on any failure the caller holds nothing to
    // release.
    if (!os_file_extend_fast(session, fd, 0, static_cast<int64_t>(size_mb) << 20)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Copies a file between any pair of back-ends and returns 1 or 0. A storage-manager path on either
// side goes to that client; otherwise a storage path on either side goes to os_wfs_file_copy;
// otherwise local_copy handles it.
int32_t os_file_copy(const char *source, const char *destination, int32_t fail_if_exists)
{
    if (source == nullptr || destination == nullptr)
        return 0;
    // Only the value 1 is checked here; any other nonzero fail_if_exists still reaches the
    // back-end, which applies its own rule.
    if (fail_if_exists == 1 && os_file_is_exist(destination))
        return 0;
    if (path_is_asm(source) || path_is_asm(destination)) {
        if (asm_conn() == nullptr)
            return 0;
        AsmErr e;
        int32_t r = g_asm.file_copy(asm_conn(), source, destination, fail_if_exists, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_copy->os_asm_file_copy error.source: %s, dest:%s, "
                           "bFailIfExists:%d, [CODE:%d] %s",
                           source, destination, fail_if_exists, r, e.text());
            return 0;
        }
        return 1;
    }
    if (path_is_wfs(source) || path_is_wfs(destination)) {
        if (os_wfs_conn_is_null())
            return 0;
        // The storage copy takes an overwrite flag, so fail_if_exists is inverted: 0 becomes 1 and
        // any nonzero value becomes 0.
        int32_t r = os_wfs_file_copy(wfs_conn(), source, destination, global_os_var.wfs_copy_num,
                                     fail_if_exists ? 0 : 1);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_copy->os_wfs_file_copy error.source: %s, dest:%s, "
                           "bFailIfExists:%d, [CODE:%d]",
                           source, destination, fail_if_exists, r);
            return 0;
        }
        return 1;
    }
    return local_copy(source, destination, fail_if_exists);
}

// A leading '$' marks a storage path and is stripped before the storage calls. The routes are
// storage to storage, local to storage and storage to local, each with any_kind set; two local
// paths give -2004.
int32_t os_wfs_file_copy(uint64_t conn, const char *source, const char *destination,
                         uint16_t copies, int32_t overwrite)
{
    if (source == nullptr || destination == nullptr)
        return EC_INVALID_PARAM;
    // With a storage destination, a copies value with its high bit set is refused with -2048
    // before any file is touched.
    if (destination[0] == '$') {
        if (copies & 0x8000)
            return -2048;
        if (source[0] == '$')
            return wfs_to_wfs(conn, source + 1, destination + 1, copies, overwrite);
        return local_to_wfs(conn, source, destination + 1, copies, overwrite, 1);
    }
    // For this route, copies is passed on as the copy number of the bulk reads, not as a count of
    // copies to create.
    if (source[0] == '$')
        return wfs_to_local(conn, source + 1, destination, copies, overwrite, 1);
    return -2004;
}

/* ---- Distributed-storage calls for the server ---------------------------------------- */

int32_t os_wfs_add_database(void *a, void *b, void *c, void *d, void *e, void *f)
{
    // Forwards all six arguments unchanged on the current storage connection and returns the
    // client's result.
    return g_wfs.add_db(wfs_conn(), a, b, c, d, e, f);
}

int32_t os_wfs_add_db_file_map(void *a, void *b, void *c, const char *path)
{
    // As with the copy routes, the storage call gets the path without its first character, so path
    // must be non-null and at least one character long.
    return g_wfs.add_dbf_map(wfs_conn(), a, b, c, path + 1);
}

int32_t os_get_wfs_ep_lsn(void *x, uint16_t ep, int64_t *o1, int64_t *o2, uint16_t *o3,
                          uint16_t *o4, uint32_t *o5, uint32_t *o6, uint32_t *o7)
{
    int64_t a = 0, b = 0;
    uint16_t c = 0, d = 0;
    uint32_t e = 0, f = 0, g = 0;
    // All seven values land in locals first and are copied out only on success, so a failed call
    // leaves the caller's outputs untouched and any output pointer may be null.
    int32_t r = g_wfs.get_ep_lsn(wfs_conn(), x, ep, &a, &b, &c, &d, &e, &f, &g);
    if (r < 0)
        return r;
    if (o1 != nullptr)
        *o1 = a;
    if (o2 != nullptr)
        *o2 = b;
    if (o3 != nullptr)
        *o3 = c;
    if (o4 != nullptr)
        *o4 = d;
    if (o5 != nullptr)
        *o5 = e;
    if (o6 != nullptr)
        *o6 = f;
    if (o7 != nullptr)
        *o7 = g;
    return 0;
}

os_file_handle os_wfs_file_open_with_format(const char *path, int32_t format)
{
    if (!path_is_wfs(path))
        return -1;
    // Truncated to 16 bits first, so a format of 65533 also counts as -3.
    int16_t f = static_cast<int16_t>(format);
    if (f == -3 || f == -6)
        f = -6;
    else if (f == -4 || f == -7)
        f = -7;
    // -3 and -6 both become -6, and -4 and -7 both become -7; other values pass unchanged. The
    // result is then reinterpreted as unsigned, so -6 reaches the create as 65530.
    return os_file_create_normal_with_copy(path, static_cast<uint16_t>(f), 1, 0);
}

int32_t os_wfs_read_log(void *a, void *b, void *c, void *d, void *e, void *f, void *g)
{
    return g_wfs.read_log_from_wrs(wfs_conn(), a, b, c, d, e, f, g);
}

int32_t os_wfs_check_log(void *a, void *b, void *c)
{
    return g_wfs.check_log_from_wrs(wfs_conn(), a, b, c);
}

int32_t os_wfs_restore(int32_t a, int32_t b, void *c)
{
    // a is cut to 16 bits and b to 8 bits before the call, so, for example, b = 300 arrives as 44.
    return g_wfs.restore_fun(wfs_conn(), static_cast<uint16_t>(a), static_cast<uint8_t>(b), c);
}

int32_t os_wfs_recover(int32_t a, void *b, void *c, void *d, void *e)
{
    return g_wfs.recover_fun(wfs_conn(), static_cast<uint16_t>(a), b, c, d, e);
}

int32_t os_wfs_ep_flush(uint16_t ep, void *x)
{
    // 0xFFFF selects the entry point number that the client reports for the current connection.
    if (ep == 0xFFFF)
        ep = static_cast<uint16_t>(g_wfs.get_ep_no(wfs_conn()));
    return g_wfs.flush_ep(wfs_conn(), ep, x);
}

int32_t os_hfs_file_read(os_file_handle handle, int64_t offset, void *buffer, uint32_t length)
{
    if (handle_is_wfs(handle)) {
        int32_t r = g_wfs.file_read_for_hfs(wfs_conn(), handle, offset, buffer, length, 0xFFFF);
        // The storage client's code -14534 is returned as 100; local reads give 0 on success and
        // -4601 on failure.
        return r == -14534 ? 100 : r;
    }
    return os_file_read_by_offset(handle, offset, buffer, length) ? 0 : -4601;
}

int32_t os_wfs_set_wfi_page_size(int64_t size)
{
    // Storage system attribute 0 takes the page size, and attribute 1 takes the extra read-check
    // flag below; neither call uses a connection.
    return g_wfs.set_sys_attr(0, size);
}

int32_t os_wfs_set_wfi_read_extra_check_flag(int64_t flag)
{
    return g_wfs.set_sys_attr(1, flag);
}

int32_t os_wfs_reg_res_info(void *a, uint8_t *byte_out)
{
    uint8_t byte = 0;
    // *byte_out is written even when the call fails, holding whatever the client left in the
    // local, which starts at 0.
    int32_t r = g_wfs.reg_res_info_fun(wfs_conn(), a, &byte);
    if (byte_out != nullptr)
        *byte_out = byte;
    return r;
}

int32_t os_wfs_reset_res_info(void *p, void *q, void *r)
{
    // The configured copy number is inserted between the caller's arguments.
    return g_wfs.reset_res_info_fun(p, q, global_os_var.wfs_copy_num, r);
}

/* ---- Version-3 storage-manager calls ------------------------------------------------- */

int32_t os_asm3_file_au_repair(void *x, void *a, void *b)
{
    AsmErr e;
    return g_asm3.file_au_repair(x, asm_conn(), a, b, e.eb, &e.el);
}

// Outputs are set to 0 copies and flag 1 before any check, so each early return leaves those
// values behind.
int32_t os_asm3_get_file_n_copy(os_file_handle handle, int16_t *copies_out, uint8_t *flag_out)
{
    if (copies_out != nullptr)
        *copies_out = 0;
    if (flag_out != nullptr)
        *flag_out = 1;
    // Only negative handles go on to the storage manager; any other handle returns 0 at once.
    if (handle >= 0)
        return 0;
    // An uninitialised client, a missing entry point or no connection gives EC_ASM_NOT_INIT; a
    // client at version OS_ASM_VERSION_2_MAX or below returns 0 with the defaults.
    if (g_asm_version == 0 || g_asm3.get_file_n_copy == nullptr || asm_conn() == nullptr)
        return EC_ASM_NOT_INIT;
    if (g_asm_version <= OS_ASM_VERSION_2_MAX)
        return 0;
    AsmErr e;
    return g_asm3.get_file_n_copy(asm_conn(), handle, copies_out, flag_out, e.eb, &e.el);
}

int32_t os_asm3_get_au_rbl_history(void *x, void *a, void *b, void *c, void *d, void *e, void *f,
                                   void *g, void *h, void *i)
{
    return g_asm3.get_au_rbl_history(x, asm_conn(), a, b, c, d, e, f, g, h, i);
}

} // extern "C"
