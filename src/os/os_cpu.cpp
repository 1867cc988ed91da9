// CPU counts from /proc/cpuinfo and the CPU budget of a cgroup v1 control group.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "os/os_internal.h"

namespace
{

constexpr const char *kCpuInfo = "/proc/cpuinfo";
// fgets takes at most 2047 characters of a line per call; the rest of a longer line comes back as
// further pieces.
constexpr int kLineBuf = 2048;

// Reads /proc/cpuinfo line by line; fgets splits lines longer than the buffer,
// and only the first piece of a line may match a key.
template <typename Fn> bool for_each_key_line(FILE *fp, const char *key, uint32_t key_len, Fn &&fn)
{
    char line[kLineBuf];
    // True only after a piece that ended in a newline, so the tail of a long line never matches
    // the key. The loop stops early when fn returns false, and then the result is false.
    bool at_line_start = true;
    while (fgets(line, sizeof line, fp) != nullptr) {
        size_t n = strlen(line);
        bool starts = at_line_start;
        at_line_start = n > 0 && line[n - 1] == '\n';
        if (starts && n >= key_len && strncasecmp(line, key, key_len) == 0) {
            if (!fn(line, static_cast<uint32_t>(n)))
                return false;
        }
    }
    return true;
}

// Skips spaces and tabs, takes one optional sign, then reads digits up to the first other
// character or end. No digits gives 0, and the magnitude sticks at INT32_MAX. Example: " -12 kB"
// gives -12.
int32_t parse_decimal(const char *s, const char *end)
{
    while (s < end && (*s == ' ' || *s == '\t'))
        s++;
    int64_t v = 0;
    bool neg = false;
    if (s < end && (*s == '-' || *s == '+')) {
        neg = *s == '-';
        s++;
    }
    while (s < end && *s >= '0' && *s <= '9') {
        v = v * 10 + (*s - '0');
        if (v > INT32_MAX)
            v = INT32_MAX;
        s++;
    }
    return static_cast<int32_t>(neg ? -v : v);
}

} // namespace

extern "C" {

int32_t cpu_get_value_of_str(const char *text, uint32_t len)
{
    const char *colon = static_cast<const char *>(memchr(text, ':', len));
    if (colon == nullptr)
        return -1;
    return parse_decimal(colon + 1, text + len);
}

// Counts the lines that start with the key, ignoring case. An unopenable file gives -1 and no
// matching line gives 1.
int32_t cpu_get_cpu_num_low(const char *path, const char *key, uint32_t key_len)
{
    FILE *fp = fopen(path, "rt");
    if (fp == nullptr) {
        perror("fopen error");
        return -1;
    }
    int32_t count = 0;
    for_each_key_line(fp, key, key_len, [&](const char *, uint32_t) {
        count++;
        return true;
    });
    fclose(fp);
    return count == 0 ? 1 : count;
}

// Only the first matching line counts. A missing, unparsable or zero value, or an unopenable file,
// gives 1.
int32_t cpu_get_core_num_low(const char *path, const char *key, uint32_t key_len)
{
    FILE *fp = fopen(path, "rt");
    if (fp == nullptr) {
        perror("fopen error");
        return 1;
    }
    int32_t cores = 0;
    for_each_key_line(fp, key, key_len, [&](const char *line, uint32_t n) {
        int32_t v = cpu_get_value_of_str(line, n);
        cores = v < 0 ? 0 : v;
        return false; // the first matching line decides
    });
    fclose(fp);
    return cores == 0 ? 1 : cores;
}

// The highest id plus one, so ids 0 and 1 give 2. With no matching line or no file the result is
// 1, because the maximum starts at 0.
int32_t cpu_get_socket_num_low(const char *path, const char *key, uint32_t key_len)
{
    FILE *fp = fopen(path, "rt");
    if (fp == nullptr)
        return 1;
    int32_t max_id = 0;
    for_each_key_line(fp, key, key_len, [&](const char *line, uint32_t n) {
        max_id = std::max(max_id, cpu_get_value_of_str(line, n));
        return true;
    });
    fclose(fp);
    return max_id + 1;
}

int32_t cpu_get_cpu_num(void)
{
    return cpu_get_cpu_num_low(kCpuInfo, "processor", 9);
}
int32_t cpu_get_core_num(void)
{
    return cpu_get_core_num_low(kCpuInfo, "cpu cores", 9);
}
int32_t cpu_get_socket_num(void)
{
    return cpu_get_socket_num_low(kCpuInfo, "physical id", 11);
}

// Reads only the first line, newline included. Returns 0 when size is 0 or the file will not open;
// an empty file still returns 1 with buf empty.
int32_t cpu_get_file_val(const char *path, char *buf, uint32_t size)
{
    if (size == 0)
        return 0;
    FILE *fp = fopen(path, "rt");
    if (fp == nullptr)
        return 0;
    buf[0] = '\0';
    if (fgets(buf, static_cast<int>(size), fp) == nullptr)
        buf[0] = '\0';
    fclose(fp);
    return 1;
}

int32_t cpu_get_in_containered_low(const char *cpuset_path, const char *period_path,
                                   const char *quota_path)
{
    char cpus[1024], period_txt[1024], quota_txt[1024];
    // If any of the three files is missing, the /proc/cpuinfo processor count is used instead.
    if (!cpu_get_file_val(cpuset_path, cpus, sizeof cpus) ||
        !cpu_get_file_val(period_path, period_txt, sizeof period_txt) ||
        !cpu_get_file_val(quota_path, quota_txt, sizeof quota_txt))
        return cpu_get_cpu_num();

    int64_t set_count = 0;
    const char *p = cpus;
    const char *end = cpus + strcspn(cpus, "\r\n");
    // Counts a list such as "0-3,8": the range adds 4 and the single item adds 1, giving 5. A
    // reversed range adds 0, and an empty line still counts as one item.
    while (p <= end) {
        const char *comma = static_cast<const char *>(memchr(p, ',', end - p));
        const char *item_end = comma ? comma : end;
        const char *dash = static_cast<const char *>(memchr(p, '-', item_end - p));
        if (dash != nullptr) {
            int64_t a = parse_decimal(p, dash);
            int64_t b = parse_decimal(dash + 1, item_end);
            set_count += std::max<int64_t>(0, b - a + 1);
        } else {
            set_count += 1;
        }
        if (comma == nullptr)
            break;
        p = comma + 1;
    }

    int64_t result = set_count;
    // A quota of -1 means no limit. Otherwise the count is whole CPUs of quota over period,
    // rounded down and capped by the set count: 150000 over 100000 gives 1.
    int32_t period = parse_decimal(period_txt, period_txt + strlen(period_txt));
    int32_t quota = parse_decimal(quota_txt, quota_txt + strlen(quota_txt));
    // A zero period would divide by zero; such a file sets no usable quota.
    if (quota != -1 && period > 0)
        result = std::min<int64_t>(set_count, quota / period);
    // A quota smaller than one period still leaves one CPU.
    if (result <= 0)
        result = 1;
    return static_cast<int32_t>(std::min<int64_t>(result, INT32_MAX));
}

int32_t cpu_get_in_containered(void)
{
    return cpu_get_in_containered_low("/sys/fs/cgroup/cpuset/cpuset.cpus",
                                      "/sys/fs/cgroup/cpu/cpu.cfs_period_us",
                                      "/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
}

} // extern "C"
