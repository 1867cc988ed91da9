// Console printing behind the host's switch, and the checked wrappers of
// system-library calls that the modules use.
#include "wv/aq_print.h"

#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pub/utl/utl_internal.h"
#include "wv/utl_str.h"

int32_t enable_aq_print = 0;

namespace
{

constexpr uint32_t kMaxListPaths = 8;
constexpr size_t kResolvedMax = PATH_MAX; // realpath writes up to this many bytes

// The standard streams stay silent until the host switches printing on.
int32_t console_vprintf(FILE *stream, const char *fmt, va_list args) WV_PRINTF(2, 0);
int32_t console_vprintf(FILE *stream, const char *fmt, va_list args)
{
    if (stream == nullptr || fmt == nullptr)
        return -1;
    // Written once by the host, read from any thread.
    bool on = __atomic_load_n(&enable_aq_print, __ATOMIC_RELAXED) == 1;
    if ((stream == stdout || stream == stderr) && !on)
        return 0;
    return vfprintf(stream, fmt, args);
}

bool fits(int64_t capacity, uint64_t len)
{
    return capacity < 0 || len <= static_cast<uint64_t>(capacity);
}

char *refuse_text(char *dst, int64_t capacity)
{
    if (capacity > 0)
        dst[0] = '\0';
    return nullptr;
}

} // namespace

extern "C" {

void aq_enable_print(void)
{
    __atomic_store_n(&enable_aq_print, 1, __ATOMIC_RELAXED);
}

int32_t aq_fprintf_inner(FILE *stream, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int32_t r = console_vprintf(stream, fmt, args);
    va_end(args);
    return r;
}

int32_t aq_printf_inner(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int32_t r = console_vprintf(stdout, fmt, args);
    va_end(args);
    return r;
}

int32_t aq_sprintf_inner(char *buffer, int32_t capacity, const char *fmt, ...)
{
    // -1 is the callers' "no limit"; any other negative capacity is no room.
    uint32_t size = capacity == -1 ? 2147483647u : (capacity < 0 ? 0u : uint32_t(capacity));
    va_list args;
    va_start(args, fmt);
    int32_t r = wv_vsnprintf(buffer, size, fmt, args);
    va_end(args);
    return r;
}

void *aq_memcpy_inner(void *dst, int64_t capacity, const void *src, uint32_t len)
{
    return fits(capacity, len) ? memcpy(dst, src, len) : nullptr;
}

void *aq_memcpy_large_inner(void *dst, int64_t capacity, const void *src, uint64_t len)
{
    return fits(capacity, len) ? memcpy(dst, src, len) : nullptr;
}

void *aq_memmove_inner(void *dst, int64_t capacity, const void *src, uint32_t len)
{
    return fits(capacity, len) ? memmove(dst, src, len) : nullptr;
}

void *aq_memset_inner(void *dst, int64_t capacity, int32_t value, uint64_t len)
{
    return fits(capacity, len) ? memset(dst, value, len) : nullptr;
}

char *aq_strcpy_inner(char *dst, int64_t capacity, const char *src)
{
    if (capacity < 0)
        return strcpy(dst, src);
    size_t n = strnlen(src, static_cast<size_t>(capacity));
    if (n >= static_cast<uint64_t>(capacity))
        return refuse_text(dst, capacity);
    memmove(dst, src, n + 1);
    return dst;
}

char *aq_strcat_inner(char *dst, int64_t capacity, const char *src)
{
    if (capacity < 0)
        return strcat(dst, src);
    size_t have = strnlen(dst, static_cast<size_t>(capacity));
    size_t room = static_cast<size_t>(capacity) - have; // bytes from dst's terminator on
    size_t n = strnlen(src, room);
    if (have >= static_cast<uint64_t>(capacity) || n >= room)
        return refuse_text(dst, capacity);
    memmove(dst + have, src, n + 1);
    return dst;
}

char *realpath_inner(const char *list, char *out, int32_t capacity)
{
    if (list == nullptr || out == nullptr || capacity <= 0)
        return nullptr;
    char paths[kMaxListPaths][wv::kPathMax + 1];
    uint32_t count = 0;
    if (wv::path_list_decode(list, list + strlen(list), ',', kMaxListPaths, 0, &count, paths[0]) !=
            0 ||
        count == 0)
        return nullptr;
    char joined[kMaxListPaths * (kResolvedMax + 1)];
    size_t jl = 0;
    for (uint32_t i = 0; i < count; i++) {
        // Resolved straight into out: on failure glibc leaves there the
        // resolved prefix with the first missing component, which callers use.
        if (realpath(paths[i], out) == nullptr)
            return nullptr;
        size_t rl = strlen(out);
        if (rl + jl >= static_cast<size_t>(capacity))
            return nullptr;
        memcpy(joined + jl, out, rl);
        jl += rl;
        joined[jl++] = ',';
    }
    memcpy(out, joined, jl - 1);
    out[jl - 1] = '\0';
    return out;
}

char *aq_realpath_inner(const char *list, char *out, int32_t capacity)
{
    return realpath_inner(list, out, capacity);
}

int32_t aq_execv_inner(const char *path, char *const argv[])
{
    return execv(path, argv);
}

DIR *aq_opendir_inner(const char *path)
{
    return opendir(path);
}

int32_t aq_unlink_inner(const char *path)
{
    return unlink(path);
}

int32_t aq_open_2_inner(const char *path, int32_t flags)
{
    // open reads a mode whenever it may create; a caller that gave none gets
    // a file only its owner can use instead of whatever the stack held.
    if (flags & (O_CREAT | O_TMPFILE))
        return open(path, flags, 0600);
    return open(path, flags);
}

int32_t aq_open_3_inner(const char *path, int32_t flags, mode_t mode)
{
    return open(path, flags, mode);
}

int32_t aq_mkdir_inner(const char *path, mode_t mode)
{
    return mkdir(path, mode);
}

FILE *aq_fopen_inner(const char *path, const char *mode)
{
    return fopen(path, mode);
}

int32_t aq_system_inner(const char *command)
{
    return system(command);
}

int32_t aq_rename_inner(const char *from, const char *to)
{
    return rename(from, to);
}

void *wv_sys_memcpy(void *dst, const void *src, uint32_t len)
{
    return memcpy(dst, src, len);
}

} // extern "C"
