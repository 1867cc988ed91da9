// System information: the readers over fixture files (well formed,
// malformed, missing) and once over this machine's own files.
#include <math.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>

#include <string>

#include "os_test_util.h"

namespace
{

using namespace wv::os;

// Fixture text in the kB layout; Buffers plus Cached is 3468 + 934640 = 938108 kB, which later
// tests expect back as 938108 * 1024 = 960622592 bytes.
constexpr char kMemInfo[] = "MemTotal:       24682156 kB\n"
                            "MemFree:        21193708 kB\n"
                            "MemAvailable:   21937656 kB\n"
                            "Buffers:            3468 kB\n"
                            "Cached:           934640 kB\n"
                            "SwapCached:        77777 kB\n"
                            "Active:          1000000 kB\n";

// Each test gets its own temporary directory, so fixtures written under one name by one test never
// reach another.
class SysInfo : public ::testing::Test
{
  protected:
    // Writes the text to a file of that name in the temporary directory and returns its path; a
    // failed write is reported but the path is still returned, so the reader under test then meets
    // a missing or short file.
    std::string fixture(const std::string &name, const std::string &text)
    {
        std::string p = dir_.file(name);
        EXPECT_TRUE(wvtest::write_file(p, text));
        return p;
    }
    wvtest::TempDir dir_;
};

TEST_F(SysInfo, MeminfoKeys)
{
    std::string p = fixture("meminfo", kMemInfo);
    // Keys must match the whole name before the colon and are case sensitive: "Mem" is only a
    // prefix of "MemTotal" and "memtotal" differs in case, so both give 0, as do an absent key and
    // the empty key.
    struct Case {
        const char *key;
        uint64_t kb;
    } cases[] = {
        {"MemTotal", 24682156}, {"MemFree", 21193708},
        {"Cached", 934640},     {"SwapCached", 77777},
        {"Active", 1000000},    {"Mem", 0},
        {"Missing", 0},         {"", 0},
        {"memtotal", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mem_info_key_kb(p.c_str(), c.key), c.kb) << c.key;
    // A null key and a missing file both give 0 rather than an error code.
    EXPECT_EQ(mem_info_key_kb(p.c_str(), nullptr), 0u);
    EXPECT_EQ(mem_info_key_kb(dir_.file("none").c_str(), "MemTotal"), 0u);
}

TEST_F(SysInfo, MalformedMeminfo)
{
    // 18014398509481984 kB times 1024 is exactly 2^64 bytes, one past the largest 64-bit value, so
    // it is refused though the kB figure fits. In the last case 8178 '#' bytes, a newline and the
    // 15 bytes "MemTotal: 12345" make 8194 bytes, placing the value at the buffer edge the case
    // names; the reader must give 0 there, not the partial digits.
    struct Case {
        const char *what;
        // The value must stand on the key's own line, a key needs its colon, and a value that ends
        // the file without a newline is still read.
        std::string text;
        uint64_t kb;
    } cases[] = {
        {"empty", "", 0},
        {"no digits", "MemTotal: kB\nMemFree: 5 kB\n", 0},
        {"no digits on its line", "MemTotal:\n12 kB\n", 0},
        {"value past 64 bits", "MemTotal: 99999999999999999999999 kB\n", 0},
        {"value past the byte range", "MemTotal: 18014398509481984 kB\n", 0},
        {"no line end", "MemTotal: 77", 77},
        {"key without colon", "MemTotal 5 kB\n", 0},
        {"late key in a long file", std::string(7000, '#') + "\nMemTotal: 9 kB\n", 9},
        {"value cut by the buffer", std::string(8191 - 13, '#') + "\nMemTotal: 12345", 0},
    };
    for (const Case &c : cases) {
        // Writing the same name each round overwrites the previous case's file.
        std::string p = fixture("meminfo", c.text);
        EXPECT_EQ(mem_info_key_kb(p.c_str(), "MemTotal"), c.kb) << c.what;
    }
}

TEST_F(SysInfo, HostWideMemory)
{
    std::string p = fixture("meminfo", kMemInfo);
    uint64_t total = 0, used = 0, free_bytes = 0, swap_total = 0, swap_free = 0;
    // Only Buffers and Cached come from the fixture: total and swap total are expected to equal
    // sysinfo() of this machine, and the return is (3468 + 934640) * 1024 = 960622592 bytes.
    uint64_t bc = mem_info_get_low(p.c_str(), &total, &used, &free_bytes, &swap_total, &swap_free);
    EXPECT_EQ(bc, (3468u + 934640u) * 1024u);
    struct sysinfo si;
    ASSERT_EQ(sysinfo(&si), 0);
    EXPECT_EQ(total, uint64_t{si.totalram} * si.mem_unit);
    EXPECT_EQ(swap_total, uint64_t{si.totalswap} * si.mem_unit);
    // Used is total minus free minus buffers and cache, clamped at 0 instead of wrapping when the
    // subtraction would go below zero.
    EXPECT_EQ(used, total > free_bytes + bc ? total - free_bytes - bc : 0);
    EXPECT_LE(swap_free, swap_total);

    // Without the file the buffers and cache count as 0; null outs are allowed.
    EXPECT_EQ(
        mem_info_get_low(dir_.file("none").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr),
        0u);
}

TEST_F(SysInfo, ControlGroupMemory)
{
    std::string mi = fixture("meminfo", kMemInfo);
    // The four files are passed in this order: limit, usage, swap limit, swap usage.
    std::string paths[4] = {dir_.file("limit"), dir_.file("usage"), dir_.file("sw_limit"),
                            dir_.file("sw_usage")};
    const char *cp[4] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), paths[3].c_str()};
    uint64_t host_total = 0;
    // Host total read without any control group, the value every non-container case must fall back
    // to.
    mem_info_get_low(mi.c_str(), &host_total, nullptr, nullptr, nullptr, nullptr);

    struct Case {
        const char *what;
        const char *files[4]; // null: file missing
        bool container;
        // Expected outputs of container cases. For "limited", free = 1000000 - 400000 = 600000,
        // swap free = 3000000 - 500000 = 2500000, and the result is the swap usage 500000; "usage
        // above the limit" clamps free and swap free at 0 and still returns the swap usage 300.
        uint64_t total = 0, used = 0, free_bytes = 0, swap_total = 0, swap_free = 0, result = 0;
    } cases[] = {
        {"limited",
         {"1000000\n", "400000\n", "3000000\n", "500000\n"},
         true,
         1000000,
         400000,
         600000,
         3000000,
         2500000,
         500000},
        {"usage above the limit",
         {"100\n", "150\n", "200\n", "300\n"},
         true,
         100,
         150,
         0,
         200,
         0,
         300},
        {"no limit", {"9223372036854771712\n", "5\n", "9223372036854771712\n", "5\n"}, false},
        {"memsw files missing", {"1000\n", "10\n", nullptr, nullptr}, false},
        {"malformed limit", {"lots\n", "10\n", "10\n", "10\n"}, false},
        {"trailing garbage", {"1000x\n", "10\n", "10\n", "10\n"}, false},
        {"empty usage", {"1000\n", "", "10\n", "10\n"}, false},
        {"value past 64 bits", {"99999999999999999999\n", "10\n", "10\n", "10\n"}, false},
        {"no line end", {"1000", "10", "2000", "20"}, true, 1000, 10, 990, 2000, 1980, 20},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 4; i++) {
            // Removing all four files first keeps a file from an earlier case from standing in for
            // one this case marks missing.
            unlink(cp[i]);
            // fixture takes a bare name, so the base name is cut from the full path and joined
            // back to the same directory.
            if (c.files[i] != nullptr)
                fixture(paths[i].substr(paths[i].rfind('/') + 1), c.files[i]);
        }
        // Outputs start at 1 so a case that leaves one unwritten cannot pass on a zero default.
        uint64_t t = 1, u = 1, f = 1, st = 1, sf = 1;
        uint64_t r = mem_info_in_containered_low(cp, mi.c_str(), &t, &u, &f, &st, &sf);
        // A missing, malformed, garbage-trailed, overflowing or "no limit" value makes the reader
        // fall back to host figures: host total and host buffers plus cache.
        if (c.container) {
            EXPECT_EQ(t, c.total) << c.what;
            EXPECT_EQ(u, c.used) << c.what;
            EXPECT_EQ(f, c.free_bytes) << c.what;
            EXPECT_EQ(st, c.swap_total) << c.what;
            EXPECT_EQ(sf, c.swap_free) << c.what;
            EXPECT_EQ(r, c.result) << c.what;
        } else {
            EXPECT_EQ(t, host_total) << c.what;
            EXPECT_EQ(r, (3468u + 934640u) * 1024u) << c.what;
        }
    }
}

TEST_F(SysInfo, DiskSpaceOverMountTable)
{
    struct statvfs root, tmp;
    ASSERT_EQ(statvfs("/", &root), 0);
    ASSERT_EQ(statvfs(dir_.path().c_str(), &tmp), 0);
    // Expected total is "/" once plus the temporary directory's filesystem, each as blocks times
    // fragment size; the two lines for "/" must not be counted twice, and the comment, blank,
    // fieldless, missing-mount and 5000-byte lines add nothing.
    uint64_t want_total =
        uint64_t{root.f_frsize} * root.f_blocks + uint64_t{tmp.f_frsize} * tmp.f_blocks;
    std::string p = fixture("mtab", "rootfs / rootfs rw 0 0\n"
                                    "/dev/x / ext4 rw 0 0\n"
                                    "# a comment line\n"
                                    "\n"
                                    "broken-line-without-fields\n"
                                    "/dev/gone /no/such/mount ext4 rw 0 0\n"
                                    "tmp " +
                                        dir_.path() + " tmpfs rw 0 0\n" + std::string(5000, 'x') +
                                        " /very/long ext4 rw 0 0\n");
    // Outputs start at 1 so the missing-table call below must visibly set both to 0.
    uint64_t total = 1, free_bytes = 1;
    disk_info_get_low(p.c_str(), &total, &free_bytes);
    // Free space moves while other programs run; the totals do not.
    EXPECT_EQ(total, want_total);
    EXPECT_GT(free_bytes, 0u);
    EXPECT_LE(free_bytes, total);

    disk_info_get_low(dir_.file("none").c_str(), &total, &free_bytes);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(free_bytes, 0u);
}

TEST_F(SysInfo, LoadAverages)
{
    struct Case {
        const char *what;
        const char *text; // null: missing file
        int32_t rc;
        // On failure each average becomes 0, not the caller's 9, and the return is -1; three
        // numbers with no trailing fields or newline suffice, while two numbers, letters, or
        // digits with glued letters fail.
        float one, five, fifteen;
    } cases[] = {
        {"usual", "0.52 0.58 1.59 1/345 12345\n", 0, 0.52f, 0.58f, 1.59f},
        {"three values only", "3.00 2.00 1.00", 0, 3, 2, 1},
        {"two values", "0.52 0.58\n", -1, 0, 0, 0},
        {"not numbers", "a b c d\n", -1, 0, 0, 0},
        {"glued garbage", "0.5x 0.5 0.5\n", -1, 0, 0, 0},
        {"empty", "", -1, 0, 0, 0},
        {"missing", nullptr, -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        std::string p = dir_.file("loadavg");
        // The file is removed first so the missing case really has none left from the previous
        // round.
        unlink(p.c_str());
        if (c.text != nullptr)
            fixture("loadavg", c.text);
        float a = 9, b = 9, d = 9;
        EXPECT_EQ(load_info_get_low(p.c_str(), &a, &b, &d), c.rc) << c.what;
        EXPECT_FLOAT_EQ(a, c.one) << c.what;
        EXPECT_FLOAT_EQ(b, c.five) << c.what;
        EXPECT_FLOAT_EQ(d, c.fifteen) << c.what;
    }
}

TEST_F(SysInfo, CpuRatesBetweenSamples)
{
    std::string p = dir_.file("stat");
    // prev carries the last sample between calls; a fresh CpuSample makes the first call measure
    // everything since boot.
    CpuSample prev;
    float u, s, i;
    // First sample: measured since boot.
    fixture("stat", "cpu  100 0 50 800 20 10 20 0 0 0\ncpu0 100 0 50 800 20 10 20 0 0 0\n");
    // The total is the first seven fields, 100 + 0 + 50 + 800 + 20 + 10 + 20 = 1000; user 100
    // gives 10%, system 50 + irq 10 + softirq 20 = 80 gives 8%, idle 800 gives 80%, and iowait
    // counts only toward the total.
    ASSERT_EQ(cpu_rate_info_get_low(p.c_str(), prev, &u, &s, &i), 0);
    EXPECT_FLOAT_EQ(u, 100.0f / 1000 * 100);
    EXPECT_FLOAT_EQ(s, 80.0f / 1000 * 100); // system + irq + softirq
    EXPECT_FLOAT_EQ(i, 800.0f / 1000 * 100);
    EXPECT_EQ(prev.total, 1000u);

    // 200 more jiffies: 50 user, 100 idle, 50 system.
    fixture("stat", "cpu  150 0 100 900 20 10 20 0 0 0\nintr 1 2 3\n");
    // Against prev the deltas are user 50, system 50, idle 100 and total 1200 - 1000 = 200, so the
    // shares are 25, 25 and 50 percent; the trailing intr line does not disturb them.
    ASSERT_EQ(cpu_rate_info_get_low(p.c_str(), prev, &u, &s, &i), 0);
    EXPECT_FLOAT_EQ(u, 25);
    EXPECT_FLOAT_EQ(s, 25);
    EXPECT_FLOAT_EQ(i, 50);

    // Nothing moved: every share is 0.
    ASSERT_EQ(cpu_rate_info_get_low(p.c_str(), prev, &u, &s, &i), 0);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(i, 0);

    // A line of four fields: no iowait, irq or softirq.
    CpuSample fresh;
    fixture("stat", "cpu 10 10 20 60\n");
    // The fields 10 10 20 60 sum to 100; nice counts only toward the total, so user is 10%, system
    // 20%, idle 60%.
    ASSERT_EQ(cpu_rate_info_get_low(p.c_str(), fresh, &u, &s, &i), 0);
    EXPECT_FLOAT_EQ(u, 10);
    EXPECT_FLOAT_EQ(s, 20);
    EXPECT_FLOAT_EQ(i, 60);

    struct Bad {
        const char *what;
        const char *text;
    } bad[] = {
        {"three fields", "cpu 1 2 3\n"},
        {"not a cpu line", "intr 1 2 3 4 5\n"},
        {"letters among the fields", "cpu 1 2 x 4 5\n"},
        {"value past 64 bits", "cpu 1 2 3 99999999999999999999999\n"},
        {"empty", ""},
    };
    for (const Bad &b : bad) {
        fixture("stat", b.text);
        // A failed read must zero the shares and leave the stored sample as it was, so the next
        // good read still measures from the last good one.
        CpuSample keep = prev;
        u = s = i = 9;
        EXPECT_EQ(cpu_rate_info_get_low(p.c_str(), prev, &u, &s, &i), -1) << b.what;
        EXPECT_EQ(u, 0) << b.what;
        EXPECT_EQ(s, 0) << b.what;
        EXPECT_EQ(i, 0) << b.what;
        EXPECT_EQ(prev.total, keep.total) << b.what;
    }
    EXPECT_EQ(cpu_rate_info_get_low(dir_.file("none").c_str(), prev, &u, &s, &i), -1);
}

TEST(SysInfoText, TotalJiffies)
{
    // n_fields limits how many numbers after the cpu label are summed, and at most seven are ever
    // summed: ten fields of 1..10 give 1 + ... + 7 = 28. Absent fields add 0, a per-CPU label such
    // as cpu0 is accepted, and a non-cpu, empty or null line gives 0.
    struct Case {
        const char *line;
        int32_t n_fields;
        uint64_t total;
    } cases[] = {
        {"cpu  1 2 3 4 5 6 7 8 9 10", 10, 28},
        {"cpu  1 2 3 4 5 6 7 8 9 10", 4, 10},
        {"cpu 1 2 3 4", 4, 10},
        {"cpu 1 2 3 4", 7, 10}, // fields that are not there count 0
        {"cpu0 10 0 0 5", 4, 15},
        {"intr 1 2 3 4", 4, 0},
        {"", 4, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(os_total_jiffies(c.line, c.n_fields), c.total) << c.line;
    EXPECT_EQ(os_total_jiffies(nullptr, 7), 0u);
}

TEST_F(SysInfo, ReadWholeFile)
{
    // 10000 bytes with a newline every 97 bytes, so any misplaced chunk in a grown buffer shows in
    // the string compare.
    std::string text(10000, 'a');
    for (size_t i = 0; i < text.size(); i += 97)
        text[i] = '\n';
    std::string p = fixture("text", text);

    char small[16];
    char *b = small;
    // A caller buffer of 16 bytes holds 15 bytes plus the terminating NUL; the call returns 15 and
    // keeps the caller's buffer.
    EXPECT_EQ(os_open_and_read_file(p.c_str(), &b, sizeof small), 15);
    EXPECT_EQ(b, small);
    EXPECT_EQ(std::string(small), text.substr(0, 15));

    for (uint32_t step : {1u, 7u, 100u, 4096u, 20000u}) {
        // A null buffer makes the reader allocate; every step from 1 byte to more than the file
        // size must still yield all 10000 bytes, and the result is released with os_free.
        char *grown = nullptr;
        EXPECT_EQ(os_open_and_read_file(p.c_str(), &grown, step), 10000) << step;
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(std::string(grown), text) << step;
        os_free(grown);
    }

    std::string e = fixture("empty", "");
    char *eb = nullptr;
    // An empty file returns 0 and still allocates a buffer holding an empty string, which must be
    // freed.
    EXPECT_EQ(os_open_and_read_file(e.c_str(), &eb, 8), 0);
    ASSERT_NE(eb, nullptr);
    EXPECT_EQ(eb[0], '\0');
    os_free(eb);

    char *none = nullptr;
    // Failures return -1: a missing file, which leaves the pointer null, a zero size, a null
    // buffer pointer and a null path.
    EXPECT_EQ(os_open_and_read_file(dir_.file("none").c_str(), &none, 8), -1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(os_open_and_read_file(p.c_str(), &none, 0), -1);
    EXPECT_EQ(os_open_and_read_file(p.c_str(), nullptr, 8), -1);
    EXPECT_EQ(os_open_and_read_file(nullptr, &none, 8), -1);
    char one[1];
    b = one;
    // A one-byte buffer has room only for the NUL, so 0 bytes are read.
    EXPECT_EQ(os_open_and_read_file(p.c_str(), &b, 1), 0);
    EXPECT_EQ(one[0], '\0');

    // A file of /proc comes in pieces; the whole of it is read.
    char *maps = nullptr;
    int64_t n = os_open_and_read_file("/proc/self/maps", &maps, 64);
    ASSERT_GT(n, 0);
    EXPECT_EQ(static_cast<size_t>(n), strlen(maps));
    EXPECT_EQ(maps[n - 1], '\n');
    os_free(maps);
}

TEST(SysInfoText, Helpers)
{
    const char *t = " \t\n word  next";
    // skip_space passes spaces, tabs and newlines; skip_token passes leading blanks and then the
    // word, stopping at the blank after it; both return null for null.
    EXPECT_STREQ(os_mem_skip_space(t), "word  next");
    EXPECT_STREQ(os_mem_skip_token(t), "  next");
    EXPECT_STREQ(os_mem_skip_token("last"), "");
    EXPECT_STREQ(os_mem_skip_space(""), "");
    EXPECT_EQ(os_mem_skip_space(nullptr), nullptr);
    EXPECT_EQ(os_mem_skip_token(nullptr), nullptr);
    // Only space and tab count as blank; a newline does not.
    EXPECT_EQ(os_char_blank(' '), 1);
    EXPECT_EQ(os_char_blank('\t'), 1);
    EXPECT_EQ(os_char_blank('\n'), 0);
    EXPECT_EQ(os_char_blank('x'), 0);

    struct timeval a = {10, 250000}, b = {8, 750000};
    // The difference is a minus b in seconds: 10.25 - 8.75 = 1.5; a null argument gives 0.
    EXPECT_FLOAT_EQ(os_time_dif(&a, &b), 1.5f);
    EXPECT_FLOAT_EQ(os_time_dif(&b, &a), -1.5f);
    EXPECT_EQ(os_time_dif(nullptr, &a), 0);

    uint64_t v[6] = {1, 2, 3, 4, 5, 6};
    // Each network figure comes back as 0, and all-null outputs are accepted.
    os_net_info_get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (uint64_t x : v)
        EXPECT_EQ(x, 0u);
    os_net_info_get(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Once over this machine's own files.
TEST(SysInfoMachine, RealFiles)
{
    uint64_t total = 0, used = 0, free_bytes = 0, swap_total = 0, swap_free = 0;
    uint64_t bc = os_mem_info_get(&total, &used, &free_bytes, &swap_total, &swap_free);
    EXPECT_GT(total, 0u);
    EXPECT_GT(free_bytes, 0u);
    EXPECT_LE(free_bytes, total);
    EXPECT_LE(bc, total);
    EXPECT_LE(swap_free, swap_total);
    // Installed memory is in kB and total in bytes, so both are cut to whole MiB before comparing.
    EXPECT_EQ(os_mem_installed() * 1024 / 1048576, total / 1048576);
    EXPECT_GT(os_mem_get_free_space(), 0u);
    EXPECT_GT(os_mem_get_mem_info("MemAvailable"), 0u);
    EXPECT_GT(os_mem_get_mem_info("Hugepagesize"), 0u); // past the first kilobyte
    EXPECT_EQ(os_mem_get_mem_info("NoSuchKey"), 0u);

    uint64_t ct = 0, cu = 0, cf = 0, cst = 0, csf = 0;
    // Whether or not a control group limits this process, the figures must be positive and
    // consistent.
    os_mem_info_get_in_containered(&ct, &cu, &cf, &cst, &csf);
    EXPECT_GT(ct, 0u);
    EXPECT_LE(cf, ct);

    uint64_t disk_total = 0, disk_free = 0;
    os_disk_info_get(&disk_total, &disk_free);
    EXPECT_GT(disk_total, 0u);
    EXPECT_LE(disk_free, disk_total);

    float l1 = -1, l5 = -1, l15 = -1;
    EXPECT_EQ(os_load_info_get(&l1, &l5, &l15), 0);
    EXPECT_GE(l1, 0);
    EXPECT_GE(l5, 0);
    EXPECT_GE(l15, 0);

    float u = -1, s = -1, i = -1;
    EXPECT_EQ(os_cpu_rate_info_get(&u, &s, &i), 0);
    EXPECT_GE(u, 0);
    EXPECT_GE(s, 0);
    EXPECT_GT(i + u + s, 0); // since boot, something was counted
    // Allows the three float shares to add up to a little over 100.
    EXPECT_LE(u + s + i, 100.5f);
}

} // namespace
