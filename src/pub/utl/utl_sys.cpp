// Clock ticks, the assertion trap, the product's environment variables and
// the loader wrappers with the library search.
#include "base/clock.h"
#include "wv/utl_sys.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include <initializer_list>

#include "pub/utl/utl_internal.h"
#include "wv/aq_print.h"
#include "wv/utl_path.h"

namespace
{

// RTLD_NOW resolves every symbol while loading, so a library with a missing symbol fails in dlopen
// rather than at its first call.
constexpr int kLoadFlags = RTLD_NOW;
constexpr char kUnknownDlError[20] = "Unknown error code";

// Only one leading "./" is removed: "./a.so" gives "a.so", and ".//a.so" gives "/a.so".
const char *skip_dot_slash(const char *name)
{
    return (name[0] == '.' && name[1] == '/') ? name + 2 : name;
}

// Joins the parts into buf of PATH_MAX bytes; false when they do not fit.
bool join(char *buf, std::initializer_list<const char *> parts)
{
    size_t len = 0;
    for (const char *p : parts) {
        size_t n = strlen(p);
        // The >= keeps one byte free for the terminator. On failure buf holds a partial,
        // unterminated copy, and load_joined then skips dlopen.
        if (len + n >= PATH_MAX)
            return false;
        memcpy(buf + len, p, n);
        len += n;
    }
    buf[len] = '\0';
    return true;
}

void *load_joined(std::initializer_list<const char *> parts)
{
    char path[PATH_MAX];
    return join(path, parts) ? dlopen(path, kLoadFlags) : nullptr;
}

bool name_fits(const char *name)
{
    // Rejects null and any name longer than kPathMax characters. strnlen reads at most kPathMax +
    // 1 bytes, so an overlong name is not scanned to its end.
    return name != nullptr && strnlen(name, wv::kPathMax + 1) <= wv::kPathMax;
}

// WV_HOME with "bin/" or "bin/dependencies/" under it, then the name.
void *load_from_home(const char *name, const char *subdir)
{
    char home[wv::kPathMax + 1];
    if (!get_env_wvhome(home))
        return nullptr;
    // get_env_path refuses an empty WV_HOME, so strlen(home) - 1 cannot underflow. A '/' is added
    // only when home lacks a trailing one: "/opt/x" with "bin/" and "a.so" gives
    // "/opt/x/bin/a.so".
    const char *slash = home[strlen(home) - 1] == '/' ? "" : "/";
    return load_joined({home, slash, subdir, name});
}

void *load_from_cwd(const char *name)
{
    char cwd[PATH_MAX];
    if (!get_current_dir(cwd, sizeof cwd))
        return nullptr;
    // The directory and the name are joined as they stand; only a leading "./" is removed from the
    // name.
    return load_joined({cwd, skip_dot_slash(name)});
}

constexpr const char *kBin = "bin/";
constexpr const char *kBinDeps = "bin/dependencies/";

} // namespace

extern "C" {

uint64_t wv_get_tick_count(void)
{
    struct timespec ts = wv::mono_now();
    // Example: 2 s and 345678901 ns give 2345 ms; the sub-millisecond part is truncated, not
    // rounded.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int64_t wv_get_usec_tick_count(void)
{
    struct timespec ts = wv::mono_now();
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t wv_get_nsec_tick_count(void)
{
    struct timespec ts = wv::mono_now();
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t wv_get_sec_tick_count(void)
{
    // Whole seconds, truncated, taken from the nanosecond reading so that all the monotonic counts
    // share one clock.
    return wv_get_nsec_tick_count() / 1000000000;
}

uint32_t wv_get_tick_count_sys(void)
{
    struct timeval tv;
    // This is wall-clock time, so it jumps when the system time is set.
    gettimeofday(&tv, nullptr);
    // Only the low 32 bits of the millisecond product are kept, so the value wraps every 2^32 ms
    // (about 49.7 days); wv_get_tick_count_interval allows for one wrap.
    return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000u) +
           static_cast<uint32_t>(tv.tv_usec / 1000);
}

int64_t wv_get_usec_tick_count_sys(void)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

uint32_t wv_get_tick_count_interval(uint32_t first, uint32_t second)
{
    // A backward step is one wrap, counted from the largest value: the
    // result is one less than the modular difference.
    if (second >= first)
        return second - first;
    return (0xFFFFFFFFu - first) + second;
}

int64_t wv_get_usec_tick_count_interval(int64_t first, int64_t second)
{
    uint64_t d = static_cast<uint64_t>(second) - static_cast<uint64_t>(first);
    // Follows the 32-bit interval rule: first 5 and second 3 give a modular difference of -2 and a
    // result of -3.
    return static_cast<int64_t>(second >= first ? d : d - 1);
}

int32_t wv_tc_is_overlap(int64_t start, int64_t now)
{
    if (now < start)
        return 1;
    // Returns 1 when now lies before start or more than WV_TICK_OVERLAP_LIMIT after it; either
    // case counts as a clock step rather than elapsed time.
    return static_cast<uint64_t>(now) - static_cast<uint64_t>(start) > WV_TICK_OVERLAP_LIMIT;
}

int32_t wv_is_timeout(int64_t start, int64_t now, int64_t limit)
{
    // A step flagged by wv_tc_is_overlap never counts as a timeout, so a clock jump cannot fire
    // one.
    if (wv_tc_is_overlap(start, now))
        return 0;
    return now - start > limit;
}

int32_t wv_tc_is_overlap_ex(int64_t start, int64_t now)
{
    return now < start;
}

int32_t wv_is_timeout_ex(int64_t start, int64_t now, int64_t limit)
{
    if (now < start)
        return 0;
    uint64_t d = static_cast<uint64_t>(now) - static_cast<uint64_t>(start);
    // A negative limit makes every forward difference a timeout, zero included. Otherwise the
    // comparison is unsigned, so it covers the whole range of differences.
    return limit < 0 || d > static_cast<uint64_t>(limit);
}

void err_none(void)
{
    // The time and the ticks are taken for whoever reads the core image;
    // nothing prints them.
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    localtime_r(&secs, &tm);
    char stamp[96];
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
             static_cast<int>(tv.tv_usec / 1000));
    uint64_t msec = wv_get_tick_count();
    int64_t usec = wv_get_usec_tick_count();
    (void)msec;
    (void)usec;
    // The message is flushed before abort, because abort is not required to flush stdio buffers.
    aq_printf_inner("assert fault %d\n", 0);
    fflush(stdout);
    abort();
}

int32_t get_env_path(const char *name, char *dst)
{
    if (name == nullptr || dst == nullptr)
        return 0;
    const char *v = getenv(name);
    if (v == nullptr)
        return 0;
    size_t n = strnlen(v, wv::kPathMax + 1);
    // An empty value counts as unset. A value of more than kPathMax characters is refused rather
    // than cut. dst needs kPathMax + 1 bytes, because the terminator is copied too.
    if (n == 0 || n > wv::kPathMax)
        return 0;
    memcpy(dst, v, n + 1);
    return 1;
}

int32_t get_env_wvhome(char *dst)
{
    return get_env_path("WV_HOME", dst);
}

int32_t get_env_wvsvc_path(char *dst)
{
    return get_env_path("WV_SVC_PATH", dst);
}

const char *wv_dlerror(void)
{
    const char *e = dlerror();
    // dlerror returns null when no error is pending; the fixed text ensures callers never receive
    // null.
    return e != nullptr ? e : kUnknownDlError;
}

// There is nothing to release: the text comes from dlerror or from a constant.
void wv_dlmsg_free(const char *) {}

void *wv_dlsym(void *handle, const char *name)
{
    return dlsym(handle, name);
}

int32_t wv_dlclose(void *handle)
{
    return dlclose(handle);
}

// A null name would make dlopen hand out the main program; it loads nothing.
void *wv_dlopen_without_path(const char *name)
{
    return name != nullptr ? dlopen(name, kLoadFlags) : nullptr;
}

void *wv_dlopen_curr_path(const char *name)
{
    // Unlike the _ex form, this refuses a name of more than kPathMax characters before any path is
    // built.
    return name_fits(name) ? load_from_cwd(name) : nullptr;
}

void *wv_dlopen_from_wvhome(const char *name)
{
    return name_fits(name) ? load_from_home(name, kBin) : nullptr;
}

void *wv_dlopen_from_wvhome_dll(const char *name)
{
    return name_fits(name) ? load_from_home(name, kBinDeps) : nullptr;
}

void *wv_dlopen2(const char *name)
{
    if (name == nullptr)
        return nullptr;
    // The working directory is not searched: whoever can write there would
    // otherwise run code in every program that loads the library.
    if (!is_absolute_dir(name) && name[0] != '.') {
        if (void *h = wv_dlopen_from_wvhome(name))
            return h;
        if (void *h = wv_dlopen_from_wvhome_dll(name))
            return h;
    }
    // Last, dlopen gets the name unchanged, so the dynamic loader's own search applies.
    return dlopen(name, kLoadFlags);
}

void *wv_dlopen(const char *name)
{
    return wv_dlopen2(name);
}

void *wv_dlopen_curr_path_ex(const char *name)
{
    // No length check is made here; join still refuses a path that does not fit in PATH_MAX.
    return name != nullptr ? load_from_cwd(name) : nullptr;
}

void *wv_dlopen_from_wvhome_ex(const char *name)
{
    // A leading "./" is dropped, so "./a.so" is looked up as WV_HOME/bin/a.so.
    return name != nullptr ? load_from_home(skip_dot_slash(name), kBin) : nullptr;
}

void *wv_dlopen2_ex(const char *name)
{
    // Only WV_HOME/bin/ is tried. Unlike wv_dlopen2, there is no fallback to the dynamic loader's
    // own search.
    if (name == nullptr)
        return nullptr;
    // As in wv_dlopen2, the working directory is not searched.
    return wv_dlopen_from_wvhome_ex(name);
}

} // extern "C"
