// System information for a host's monitoring views and memory targets:
// memory, swap, load, CPU use and disk space from /proc, /etc/mtab and the
// control-group (version 1) files. Every figure read from a file is checked;
// a missing or malformed file gives zero figures (or -1 where noted).
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <mntent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "base/chars.h"
#include "os/os_internal.h"

namespace wv::os
{

namespace
{

constexpr const char *kMemInfo = "/proc/meminfo";
// /proc/meminfo is about 1.5 KB; the whole file is searched, so a key late in
// it is found.
constexpr uint32_t kMemInfoBuf = 8192;
// A control-group file holds one number on one line; read_small keeps at most 511 bytes of it.
constexpr uint32_t kCgroupLineBuf = 512;
// Only the first line of /proc/stat is parsed, so the rest of the file may be cut off by this cap
// without harm.
constexpr uint32_t kStatBuf = 4096;
constexpr uint32_t kLoadBuf = 256;
// parse_cpu_line counts every field on the cpu line but stores at most this many; callers index up
// to f[6].
constexpr int kMaxCpuFields = 16;

using wv::is_digit;
using wv::is_space;

// Writes only through a non-null pointer, so each caller may pass nullptr for any figure it does
// not want.
void put(uint64_t *out, uint64_t v)
{
    if (out != nullptr)
        *out = v;
}

void put(float *out, float v)
{
    if (out != nullptr)
        *out = v;
}

void put3(float *a, float *b, float *c, float va, float vb, float vc)
{
    put(a, va);
    put(b, vb);
    put(c, vc);
}

// Reads decimal digits at p (up to end) into *v; false when there are none or
// the value passes max.
bool parse_digits(const char *&p, const char *end, uint64_t max, uint64_t *v)
{
    // p is left at the first byte that is not a digit, or at the digit that would overflow, so
    // callers can check what follows the number.
    const char *start = p;
    uint64_t r = 0;
    for (; p < end && is_digit(*p); p++) {
        uint64_t d = static_cast<uint64_t>(*p - '0');
        // Refuses a digit before r * 10 + d can pass max: with max 99 and r 9, d 9 gives (99 - 9)
        // / 10 = 9, not above 9, so r becomes 99; a further 0 gives 99 / 10 = 9 < 99 and fails.
        if (r > (max - d) / 10)
            return false;
        r = r * 10 + d;
    }
    *v = r;
    return p != start;
}

// Reads a file into buf (cap bytes, terminated); -1 when it cannot be opened.
int64_t read_small(const char *path, char *buf, uint32_t cap)
{
    // The caller's array is passed, so os_open_and_read_file reads at most cap - 1 bytes into it
    // without growing it and terminates the text; the count excludes the terminator, and an empty
    // file gives 0.
    return os_open_and_read_file(path, &buf, cap);
}

// The first line of a control-group file as one decimal number.
bool read_cgroup_value(const char *path, uint64_t *v)
{
    char buf[kCgroupLineBuf];
    int64_t n = read_small(path, buf, sizeof buf);
    if (n <= 0)
        return false;
    const char *p = buf;
    const char *end = buf + n;
    // Leading spaces are not skipped: the number has to start the file.
    if (!parse_digits(p, end, UINT64_MAX, v))
        return false;
    return p == end || is_space(*p); // a number followed by its line end
}

// The kB value of "key:" at the start of a line of meminfo text; a value cut
// off by a full buffer counts as missing.
bool find_kb(const char *text, size_t len, bool cut, const char *key, uint64_t *kb)
{
    size_t klen = strlen(key);
    const char *end = text + len;
    for (const char *line = text; line < end;) {
        const char *nl = static_cast<const char *>(memchr(line, '\n', end - line));
        const char *line_end = nl != nullptr ? nl : end;
        // The strictly-greater length test keeps line[klen] inside the line, and matching from the
        // line start up to the colon makes "Cached" skip a "SwapCached" line.
        if (static_cast<size_t>(line_end - line) > klen && memcmp(line, key, klen) == 0 &&
            line[klen] == ':') {
            const char *p = line + klen + 1;
            // Skips the blanks between the colon and the number; "   123 kB" stops at the space
            // after the digits, giving 123.
            while (p < line_end && !is_digit(*p))
                p++;
            // A last line with no newline in a buffer read to its cap may hold a number cut in the
            // middle, so it is refused.
            if (nl == nullptr && cut)
                return false;
            // The kB value is capped at UINT64_MAX / 1024 so callers can turn it into bytes by
            // multiplying by 1024 without overflow.
            return parse_digits(p, line_end, UINT64_MAX / 1024, kb);
        }
        line = line_end + 1;
    }
    return false;
}

// Fields of the first line of /proc/stat text, after its "cpu" token; the
// count of fields, or -1 when the line is not a cpu line of numbers.
int parse_cpu_line(const char *line, uint64_t fields[kMaxCpuFields])
{
    const char *p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    // "cpu" matches the aggregate line and also per-CPU tokens such as "cpu0"; the rest of the
    // token is skipped next.
    if (strncmp(p, "cpu", 3) != 0)
        return -1;
    while (*p != '\0' && !is_space(*p))
        p++;
    int n = 0;
    const char *end = p + strcspn(p, "\n");
    while (true) {
        while (p < end && is_space(*p))
            p++;
        if (p >= end)
            break;
        uint64_t v;
        // Each field must be all digits and end at whitespace or the line end: "cpu 10 0 5 85"
        // gives 4 fields 10, 0, 5, 85, while "cpu 10x" gives -1. A cpu line with no numbers gives
        // 0.
        if (!parse_digits(p, end, UINT64_MAX, &v) || (p < end && !is_space(*p)))
            return -1;
        if (n < kMaxCpuFields)
            fields[n] = v;
        n++;
    }
    return n;
}

// Percentage of the growth in total time that one counter took since the last sample: user 1000 to
// 1050 while total goes 4000 to 4200 gives 50 / 200 * 100 = 25. An unchanged counter or a total
// that did not grow gives 0.
float share(uint64_t now, uint64_t before, uint64_t total, uint64_t total_before)
{
    if (now == before || total <= total_before)
        return 0;
    double d = static_cast<double>(now) - static_cast<double>(before);
    return static_cast<float>(d / static_cast<double>(total - total_before) * 100.0);
}

} // namespace

uint64_t mem_info_key_kb(const char *meminfo_path, const char *key)
{
    if (key == nullptr || key[0] == '\0')
        return 0;
    char buf[kMemInfoBuf];
    int64_t n = read_small(meminfo_path, buf, sizeof buf);
    uint64_t kb = 0;
    // n equal to cap - 1 means the buffer filled, which find_kb needs to tell a complete last line
    // from a cut one. The result is in kB, not bytes, and a null or empty key, a missing file, a
    // missing key or a value past the cap all give 0.
    if (n <= 0 || !find_kb(buf, static_cast<size_t>(n), n == sizeof buf - 1, key, &kb))
        return 0;
    return kb;
}

uint64_t mem_info_get_low(const char *meminfo_path, uint64_t *total, uint64_t *used,
                          uint64_t *free_bytes, uint64_t *swap_total, uint64_t *swap_free)
{
    // sysinfo gives RAM and swap in units of mem_unit bytes (a unit of 0 is taken as 1); if the
    // call fails every figure from it becomes 0.
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        memset(&si, 0, sizeof si);
    uint64_t unit = si.mem_unit != 0 ? si.mem_unit : 1;
    uint64_t t = si.totalram * unit;
    uint64_t f = si.freeram * unit;
    char buf[kMemInfoBuf];
    int64_t n = read_small(meminfo_path, buf, sizeof buf);
    uint64_t buffers = 0, cached = 0;
    // Buffers and Cached come from meminfo; a missing file, a missing key or a cut value counts as
    // 0 for that key.
    if (n > 0) {
        bool cut = n == sizeof buf - 1;
        if (!find_kb(buf, static_cast<size_t>(n), cut, "Buffers", &buffers))
            buffers = 0;
        if (!find_kb(buf, static_cast<size_t>(n), cut, "Cached", &cached))
            cached = 0;
    }
    uint64_t bc;
    // Each kB value is at most UINT64_MAX / 1024, so their sum fits; only the byte product can
    // overflow, and then it saturates.
    if (__builtin_mul_overflow(buffers + cached, uint64_t{1024}, &bc))
        bc = UINT64_MAX;
    put(total, t);
    put(free_bytes, f);
    // Used memory leaves out free memory and buffers plus cache and floors at 0: total 8 GiB, free
    // 2 GiB and buffers plus cache 3 GiB give 3 GiB.
    put(used, t > f + bc ? t - f - bc : 0);
    put(swap_total, si.totalswap * unit);
    put(swap_free, si.freeswap * unit);
    // Returns the buffers-plus-cache bytes; the figures go out through the pointers.
    return bc;
}

uint64_t mem_info_in_containered_low(const char *const paths[4], const char *meminfo_path,
                                     uint64_t *total, uint64_t *used, uint64_t *free_bytes,
                                     uint64_t *swap_total, uint64_t *swap_free)
{
    // v follows the order of paths: limit, usage, memory-plus-swap limit, memory-plus-swap usage.
    // The loop stops at the first file that cannot be read.
    uint64_t v[4];
    bool all = true;
    for (int i = 0; i < 4 && all; i++)
        all = read_cgroup_value(paths[i], &v[i]);
    // Any unread file, or a limit equal to OS_MEM_CGROUP_NO_LIMIT, falls back to the host's
    // figures, including that function's return value.
    if (!all || v[0] == OS_MEM_CGROUP_NO_LIMIT)
        return mem_info_get_low(meminfo_path, total, used, free_bytes, swap_total, swap_free);
    put(total, v[0]);
    put(used, v[1]);
    // Free is limit minus usage, floored at 0; swap_total and swap_free come from the
    // memory-plus-swap pair the same way.
    put(free_bytes, v[0] > v[1] ? v[0] - v[1] : 0);
    put(swap_total, v[2]);
    put(swap_free, v[2] > v[3] ? v[2] - v[3] : 0);
    // In the control-group case the return value is the memory-plus-swap usage, not a
    // buffers-and-cache figure.
    return v[3];
}

void disk_info_get_low(const char *mtab_path, uint64_t *total, uint64_t *free_bytes)
{
    // Outputs are zeroed first so an unreadable mount table leaves 0 in both.
    put(total, 0);
    put(free_bytes, 0);
    FILE *fp = setmntent(mtab_path, "r");
    if (fp == nullptr)
        return;
    uint64_t sum_total = 0, sum_free = 0;
    struct mntent ent;
    char line[4096];
    while (getmntent_r(fp, &ent, line, sizeof line) != nullptr) {
        // Entries named "rootfs" and entries without a directory are skipped; a mount whose
        // statvfs fails is skipped too.
        if (ent.mnt_fsname == nullptr || strcmp(ent.mnt_fsname, "rootfs") == 0 ||
            ent.mnt_dir == nullptr)
            continue;
        struct statvfs st;
        if (statvfs(ent.mnt_dir, &st) != 0)
            continue;
        uint64_t t, f;
        // Size is f_frsize times f_blocks; an overflow in the product or the running sum pins the
        // sum at UINT64_MAX, where it stays.
        if (__builtin_mul_overflow(static_cast<uint64_t>(st.f_frsize), st.f_blocks, &t) ||
            __builtin_add_overflow(sum_total, t, &sum_total))
            sum_total = UINT64_MAX;
        // Free space uses f_bfree, which counts blocks free to the superuser as well, not
        // f_bavail.
        if (__builtin_mul_overflow(static_cast<uint64_t>(st.f_frsize), st.f_bfree, &f) ||
            __builtin_add_overflow(sum_free, f, &sum_free))
            sum_free = UINT64_MAX;
    }
    endmntent(fp);
    put(total, sum_total);
    put(free_bytes, sum_free);
}

int32_t load_info_get_low(const char *path, float *one, float *five, float *fifteen)
{
    // Zeros first, so every failure path leaves 0 in all three.
    put3(one, five, fifteen, 0, 0, 0);
    char buf[kLoadBuf];
    if (read_small(path, buf, sizeof buf) <= 0)
        return -1;
    float v[3];
    const char *p = buf;
    for (float &x : v) {
        char *next;
        // errno is cleared so an ERANGE from this strtof is not mistaken for an older error.
        errno = 0;
        x = strtof(p, &next);
        // Each number has to end at whitespace or the end of text: "0.52 0.48 0.40 1/123 4567"
        // gives 0.52, 0.48 and 0.40, and the fields after them are ignored. Outputs are written
        // only after all three parse.
        if (next == p || errno != 0 || (*next != '\0' && !is_space(*next)))
            return -1;
        p = next;
    }
    put3(one, five, fifteen, v[0], v[1], v[2]);
    return 0;
}

int32_t cpu_rate_info_get_low(const char *path, CpuSample &prev, float *user, float *system,
                              float *idle)
{
    put3(user, system, idle, 0, 0, 0);
    char buf[kStatBuf];
    if (read_small(path, buf, sizeof buf) <= 0)
        return -1;
    uint64_t f[kMaxCpuFields] = {};
    int n = parse_cpu_line(buf, f);
    // At least user, nice, system and idle are needed.
    if (n < 4)
        return -1;
    CpuSample now;
    now.user = f[0];
    // System time adds irq and softirq (fields 5 and 6) when the line has more than four fields;
    // nice and iowait count only in the total.
    now.system = f[2] + (n > 4 ? f[5] + f[6] : 0);
    now.idle = f[3];
    now.total = os_total_jiffies(buf, n);
    // On the first call prev is all zero, so the shares cover the time since boot.
    put3(user, system, idle, share(now.user, prev.user, now.total, prev.total),
         share(now.system, prev.system, now.total, prev.total),
         share(now.idle, prev.idle, now.total, prev.total));
    // prev moves only after a successful read, so after a failed call the next shares are measured
    // from the last good sample.
    prev = now;
    return 0;
}

} // namespace wv::os

using namespace wv::os;

extern "C" {

uint64_t os_mem_info_get(uint64_t *total, uint64_t *used, uint64_t *free_bytes,
                         uint64_t *swap_total, uint64_t *swap_free)
{
    return mem_info_get_low(kMemInfo, total, used, free_bytes, swap_total, swap_free);
}

uint64_t os_mem_info_get_in_containered(uint64_t *total, uint64_t *used, uint64_t *free_bytes,
                                        uint64_t *swap_total, uint64_t *swap_free)
{
    // The order must stay limit, usage, memory-plus-swap limit, memory-plus-swap usage, as
    // mem_info_in_containered_low indexes it.
    static const char *const kPaths[4] = {
        "/sys/fs/cgroup/memory/memory.limit_in_bytes",
        "/sys/fs/cgroup/memory/memory.usage_in_bytes",
        "/sys/fs/cgroup/memory/memory.memsw.limit_in_bytes",
        "/sys/fs/cgroup/memory/memory.memsw.usage_in_bytes",
    };
    return mem_info_in_containered_low(kPaths, kMemInfo, total, used, free_bytes, swap_total,
                                       swap_free);
}

// Returns kB as read from meminfo, not bytes.
uint64_t os_mem_get_free_space(void)
{
    return mem_info_key_kb(kMemInfo, "MemFree");
}
uint64_t os_mem_installed(void)
{
    return mem_info_key_kb(kMemInfo, "MemTotal");
}
// The key is given without its colon, as in "MemAvailable".
uint64_t os_mem_get_mem_info(const char *key)
{
    return mem_info_key_kb(kMemInfo, key);
}

void os_disk_info_get(uint64_t *total, uint64_t *free_bytes)
{
    disk_info_get_low("/etc/mtab", total, free_bytes);
}

int32_t os_load_info_get(float *one, float *five, float *fifteen)
{
    return load_info_get_low("/proc/loadavg", one, five, fifteen);
}

int32_t os_cpu_rate_info_get(float *user, float *system, float *idle)
{
    // One monitoring thread calls this; the sample is its own.
    static CpuSample prev;
    return cpu_rate_info_get_low("/proc/stat", prev, user, system, idle);
}

uint64_t os_total_jiffies(const char *line, int32_t n_fields)
{
    if (line == nullptr)
        return 0;
    uint64_t f[kMaxCpuFields] = {};
    int n = parse_cpu_line(line, f);
    if (n < 0)
        return 0;
    // Sums user, nice, system and idle, plus iowait, irq and softirq when n_fields, the caller's
    // count rather than the parsed one, is above 4; fields past those seven are not counted. "cpu
    // 10 2 5 80 3 0 0" gives 100.
    uint64_t sum = f[0] + f[1] + f[2] + f[3];
    if (n_fields > 4)
        sum += f[4] + f[5] + f[6];
    return sum;
}

int64_t os_open_and_read_file(const char *path, char **buf, uint32_t size)
{
    if (path == nullptr || buf == nullptr || size == 0)
        return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // A non-null *buf is a caller buffer of size bytes that is never grown; a null *buf makes the
    // function allocate size bytes with os_malloc, grow by size while the file lasts and hand the
    // buffer back through *buf.
    char *b = *buf;
    uint64_t cap = size;
    bool own = b == nullptr;
    if (own && (b = static_cast<char *>(os_malloc(cap))) == nullptr) {
        close(fd);
        return -1;
    }
    uint64_t used = 0;
    while (true) {
        // The buffer is full when only the terminator's byte is left; a caller buffer stops the
        // read here, so its text is cut at size - 1 bytes.
        if (used == cap - 1) {
            if (!own)
                break;
            // Grow by the caller's step; a file read through /proc may come
            // in pieces, so only the end of the file ends the text.
            uint64_t next = cap + size;
            char *nb = static_cast<char *>(os_malloc(next));
            // A failed growth ends the read with the text gathered so far.
            if (nb == nullptr)
                break;
            memcpy(nb, b, used);
            os_free(b);
            b = nb;
            cap = next;
        }
        ssize_t r = read(fd, b + used, cap - 1 - used);
        // A read interrupted by a signal is retried; any other error or end of file ends the loop,
        // keeping the bytes already read.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        used += static_cast<uint64_t>(r);
    }
    close(fd);
    b[used] = '\0';
    *buf = b;
    return static_cast<int64_t>(used);
}

const char *os_mem_skip_space(const char *text)
{
    if (text == nullptr)
        return nullptr;
    while (is_space(*text))
        text++;
    return text;
}

const char *os_mem_skip_token(const char *text)
{
    text = os_mem_skip_space(text);
    if (text == nullptr)
        return nullptr;
    // Returns the position just past one token, at whitespace or the terminator, after skipping
    // the whitespace before it.
    while (*text != '\0' && !is_space(*text))
        text++;
    return text;
}

int32_t os_char_blank(int32_t c)
{
    // Only space and tab count; a newline does not.
    return c == ' ' || c == '\t' ? 1 : 0;
}

float os_time_dif(const struct timeval *a, const struct timeval *b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    // Difference a - b in seconds: a = {5 s, 200000 us} and b = {3 s, 700000 us} give 2 - 0.5 =
    // 1.5.
    double s = static_cast<double>(a->tv_sec) - static_cast<double>(b->tv_sec);
    double us = static_cast<double>(a->tv_usec) - static_cast<double>(b->tv_usec);
    return static_cast<float>(s + us / 1e6);
}

void os_net_info_get(uint64_t *a, uint64_t *b, uint64_t *c, uint64_t *d, uint64_t *e, uint64_t *f)
{
    // Network figures are not read: every non-null output is set to 0.
    for (uint64_t *p : {a, b, c, d, e, f})
        put(p, 0);
}

} // extern "C"
