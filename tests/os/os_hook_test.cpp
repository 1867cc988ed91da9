/*
 * Tests the layer's process-wide settings record, its callback table, the magic-byte filler and
 * the CPU counters. Tests that change the global records first copy them and assign the copy back
 * at the end, so later tests still see the built-in defaults. The CPU counters are tested through
 * their `_low` forms, which take a file path and a key with its length, against fixture files
 * written to a temporary directory. The argument-free forms are checked only for sane results on
 * the real machine.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "os/os_internal.h"
#include "wv_test.h"

namespace
{

TEST(OsVar, BuiltInDefaults)
{
    // The pointer must equal the global's own address, so callers read and write the live record
    // rather than a copy.
    const global_os_var_t *v = global_os_var_get();
    EXPECT_EQ(v, &global_os_var);
    EXPECT_EQ(v->page_size, 8192);
    EXPECT_EQ(v->io_merge_pages, 16);
    EXPECT_EQ(v->n_io_thread, 2);
    EXPECT_EQ(v->spin_count, 3000);
    EXPECT_EQ(v->worker_stack_kb, 512);
    EXPECT_EQ(v->io_timeout, 60);
    EXPECT_EQ(v->asm_conn, nullptr);
    EXPECT_EQ(os_get_n_io_thread(), 2);
    EXPECT_EQ(os_io_timeout_get(), 60);
    EXPECT_EQ(is_wss_env(), 0);
}

TEST(OsVar, VarInitTakesArgumentsInItsOwnOrder)
{
    global_os_var_t saved = global_os_var;
    // Each argument is a distinct number, so a swapped pair shows up as a wrong field below. The
    // fourteenth is 1 rather than 14, so the field and is_wss_env() can both expect 1.
    os_dll_var_init(1, 2, 4096, 8, 5, 6, 7, 256, 9, 10, 11, 12, 13, 1, 15, 16, 17);
    const global_os_var_t &v = global_os_var;
    EXPECT_EQ(v.direct_io, 1);
    EXPECT_EQ(v.clear_on_release, 2);
    EXPECT_EQ(v.page_size, 4096);
    EXPECT_EQ(v.io_merge_pages, 8);
    EXPECT_EQ(v.trace_io, 5);
    EXPECT_EQ(v.n_io_thread, 6);
    EXPECT_EQ(v.spin_count, 7);
    EXPECT_EQ(v.worker_stack_kb, 256);
    EXPECT_EQ(v.worker_index, 9);
    EXPECT_EQ(v.thrd_info_on, 10);
    EXPECT_EQ(v.mem_check, 11);
    EXPECT_EQ(v.cpu_percent, 12);
    EXPECT_EQ(v.page_check, 13);
    EXPECT_EQ(v.wss_env, 1);
    EXPECT_EQ(v.fast_extend, 15);
    EXPECT_EQ(v.io_timeout, 16);
    EXPECT_EQ(v.mem_stat, 17);
    EXPECT_EQ(os_dll_get_worker_index(), 9);
    EXPECT_EQ(is_wss_env(), 1);
    // Restoring the copy keeps the odd values above, such as a page size of 4096, out of later
    // tests.
    global_os_var = saved;
}

TEST(OsVar, Setters)
{
    global_os_var_t saved = global_os_var;
    os_dll_set_direct_io(3);
    os_dll_set_page_check(4);
    os_dll_set_cpu_percent(50);
    os_dll_set_fast_extend_with_ds(2);
    os_set_region_mode(7);
    // Takes no value; the check below expects mem_check to become 1.
    os_set_mem_check();
    vm_set_mem_pool_extend_mode2();
    EXPECT_EQ(global_os_var.direct_io, 3);
    EXPECT_EQ(global_os_var.page_check, 4);
    EXPECT_EQ(global_os_var.cpu_percent, 50);
    EXPECT_EQ(global_os_var.fast_extend, 2);
    EXPECT_EQ(global_os_var.region_mode, 7);
    EXPECT_EQ(global_os_var.mem_check, 1);
    global_os_var = saved;
}

// Returns the index it is given, so calling it through the table shows which index the caller
// passed.
int32_t ini_get(sess_ctx *, int32_t, int32_t idx)
{
    return idx;
}
int32_t io_pause(int32_t)
{
    return 0;
}
int32_t status()
{
    return 2;
}

TEST(OsHook, HookInitFillsItsSlots)
{
    // A non-null handler is planted first, so the null check below proves the init clears slot 0
    // rather than leaving it untouched.
    global_os_hook_t saved = global_os_hook;
    global_os_hook.io_user_done = [](void *, uint32_t) {};
    int data = 0;
    os_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ini_get, &data,
                     nullptr, nullptr, io_pause, nullptr, nullptr, nullptr);
    EXPECT_EQ(global_os_hook.io_user_done, nullptr); // slot 0 is cleared
    EXPECT_EQ(global_os_hook.ini_get, &ini_get);
    EXPECT_EQ(global_os_hook.host_data, &data);
    EXPECT_EQ(global_os_hook.io_pause, &io_pause);
    // The stub echoes its index, so this check pins WVINI_IDX_IO_MODE at 975.
    EXPECT_EQ(global_os_hook.ini_get(nullptr, 0, WVINI_IDX_IO_MODE), 975);

    // Of the seventeen slots, only the fifteenth is set; it must land in hpc_status_get while the
    // slot after it stays null.
    os_dll_hook_init_for_exe(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, status, nullptr,
                             nullptr);
    EXPECT_EQ(global_os_hook.hpc_status_get, &status);
    EXPECT_EQ(global_os_hook.hpc_sub_status_get, nullptr);
    global_os_hook = saved;
}

// For example, start 254 with count 4 must wrap to 254, 255, 0, 1. The 0xEE fill catches any byte
// written past the count, and count 0 must leave buf[0] untouched.
TEST(OsMagic, WrapsModulo256)
{
    struct Case {
        uint8_t start, count;
        std::vector<uint8_t> want;
    } cases[] = {
        {254, 4, {254, 255, 0, 1}},
        {0, 3, {0, 1, 2}},
        {9, 0, {}},
    };
    for (const Case &c : cases) {
        uint8_t buf[8];
        memset(buf, 0xEE, sizeof buf);
        os_make_magic(buf, c.start, c.count);
        for (size_t i = 0; i < c.want.size(); i++)
            EXPECT_EQ(buf[i], c.want[i]) << "start " << int(c.start) << " at " << i;
        EXPECT_EQ(buf[c.want.size()], 0xEE) << "wrote past the count";
    }
}

// The third record spells "Processor" with a capital and must still be counted, giving 4. Missing
// keys, a key line without a colon and a zero core count must each give 1.
TEST(Cpu, CountsFromCpuinfoFixtures)
{
    wvtest::TempDir dir;
    struct Case {
        const char *name;
        const char *text;
        int32_t cpus, cores, sockets;
    } cases[] = {
        {"two sockets",
         "processor\t: 0\nphysical id\t: 0\ncpu cores\t: 2\n\n"
         "processor\t: 1\nphysical id\t: 0\ncpu cores\t: 2\n\n"
         "Processor\t: 2\nphysical id\t: 1\ncpu cores\t: 2\n\n"
         "processor\t: 3\nphysical id\t: 1\ncpu cores\t: 2\n",
         4, 2, 2},
        {"no topology lines", "processor : 0\nprocessor : 1\n", 2, 1, 1},
        {"no processor lines", "model name : x\n", 1, 1, 1},
        {"cpu cores without colon", "processor : 0\ncpu cores 8\ncpu cores : 4\n", 1, 1, 1},
        {"cpu cores zero", "processor : 0\ncpu cores : 0\n", 1, 1, 1},
    };
    for (const Case &c : cases) {
        std::string p = dir.file("cpuinfo");
        ASSERT_TRUE(wvtest::write_file(p, c.text));
        EXPECT_EQ(cpu_get_cpu_num_low(p.c_str(), "processor", 9), c.cpus) << c.name;
        EXPECT_EQ(cpu_get_core_num_low(p.c_str(), "cpu cores", 9), c.cores) << c.name;
        EXPECT_EQ(cpu_get_socket_num_low(p.c_str(), "physical id", 11), c.sockets) << c.name;
    }
}

TEST(Cpu, LongLineContinuationIsNotAKey)
{
    wvtest::TempDir dir;
    // Place the key right at the split point of the 2,048-byte line buffer.
    std::string text = "flags : " + std::string(2047 - 8, 'x') + "processor : 9\nprocessor : 0\n";
    std::string p = dir.file("cpuinfo");
    ASSERT_TRUE(wvtest::write_file(p, text));
    EXPECT_EQ(cpu_get_cpu_num_low(p.c_str(), "processor", 9), 1);
}

// A missing file gives -1 CPUs but 1 core and 1 socket. Only the core call's stderr is captured,
// and it must report the failed fopen.
TEST(Cpu, UnreadableFile)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu_get_cpu_num_low("/nonexistent/cpuinfo", "processor", 9), -1);
    EXPECT_EQ(cpu_get_core_num_low("/nonexistent/cpuinfo", "cpu cores", 9), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("fopen error"), std::string::npos);
    EXPECT_EQ(cpu_get_socket_num_low("/nonexistent/cpuinfo", "physical id", 11), 1);
}

TEST(Cpu, RealMachineIsConsistent)
{
    EXPECT_GE(cpu_get_cpu_num(), 1);
    EXPECT_GE(cpu_get_core_num(), 1);
    EXPECT_GE(cpu_get_socket_num(), 1);
    EXPECT_GE(cpu_get_in_containered(), 1);
}

// "0-3,8,10-11" covers 4+1+2 = 7 CPUs, and a quota of -1 leaves all 7. 250000/100000 truncates to
// 2. 50000 gives 0, which is raised to 1.
TEST(Cpu, ControlGroupBudget)
{
    wvtest::TempDir dir;
    struct Case {
        const char *cpus, *period, *quota;
        int32_t want;
    } cases[] = {
        {"0-3,8,10-11\n", "100000\n", "-1\n", 7},
        {"0-3,8,10-11\n", "100000\n", "250000\n", 2},
        {"0-3,8,10-11\n", "100000\n", "50000\n", 1}, // below the period: 0 becomes 1
        {"0-1\n", "100000\n", "800000\n", 2},        // the cpuset is the smaller
        {"5\n", "100000\n", "-1\n", 1},
        {"0-3\n", "0\n", "100000\n", 4},  // zero period sets no quota
        {"3-1\n", "100000\n", "-1\n", 1}, // reversed range counts nothing
    };
    std::string cs = dir.file("cpus"), pe = dir.file("period"), qu = dir.file("quota");
    for (const Case &c : cases) {
        ASSERT_TRUE(wvtest::write_file(cs, c.cpus));
        ASSERT_TRUE(wvtest::write_file(pe, c.period));
        ASSERT_TRUE(wvtest::write_file(qu, c.quota));
        EXPECT_EQ(cpu_get_in_containered_low(cs.c_str(), pe.c_str(), qu.c_str()), c.want)
            << c.cpus << " " << c.quota;
    }
    // Without a quota file, the result must equal the machine's CPU count, even though the cpuset
    // file still holds "3-1" from the last case.
    EXPECT_EQ(cpu_get_in_containered_low(cs.c_str(), pe.c_str(), dir.file("none").c_str()),
              cpu_get_cpu_num());
}

} // namespace
