// Writing a control file (atomic replace with read-back, safety copy, backup
// and pruning with CTL_BAK_NUM 2) against a plain pwrite and fsync of the
// same bytes, for the smallest 3,072-byte file and a 1 MiB one; steady state
// and first use in a fresh process. Target: at most 5x.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/ctl.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"

namespace
{

// Temporary directory made by prepare; every control file, plain copy and backup is written under
// it, and main removes it after the runs.
std::string g_dir;

// Builds a control info holding `files` data files, 20 per table space. For 1850 files that is
// table spaces 0 to 92, the last with 10 files; for 1 file, a single table space with one file.
ctl_info *make_info(uint32_t files)
{
    ctl_info *info = ctl_info_create();
    strcpy(info->name, "BENCH");
    info->global_version = 1;
    info->db_version = 1;
    info->next_ts_id = 200;
    const wvtime now = wvtime_now(6);
    const uint32_t per_ts = 20;
    // The `t == 0` test keeps at least one table space even when no files are asked for.
    for (uint32_t t = 0; t * per_ts < files || t == 0; t++) {
        char name[32];
        snprintf(name, sizeof name, "TS%u", t);
        ctl_add_table_space_low(info, static_cast<uint16_t>(t), 0, 0, 0, name, "", "", nullptr, 0,
                                &now, &now, 0);
        for (uint32_t f = 0; f < per_ts && t * per_ts + f < files; f++) {
            char path[128], mirror[128];
            snprintf(path, sizeof path, "/data/ts%u/file%u.dbf", t, f);
            snprintf(mirror, sizeof mirror, "/mirror/ts%u/file%u.dbf", t, f);
            ctl_add_file_low(info, static_cast<uint16_t>(t), 0, f, path, mirror, 0, 0, 0, &now,
                             &now, 0);
        }
    }
    return info;
}

struct Case {
    const char *name;
    ctl_info *info;
    std::vector<uint8_t> image;
};

Case g_cases[2];

void prepare()
{
    char tmpl[] = "/tmp/wv_bench_ctl.XXXXXX";
    g_dir = mkdtemp(tmpl);
    // Backups go under the temporary directory, and at most two are kept, so pruning runs during
    // the steady loop.
    ini_set_str_value(WVINI_IDX_CTL_BAK_PATH, (g_dir + "/bak").c_str());
    ini_set_ini_info_value(ini_global_ini_info_get(), WVINI_IDX_CTL_BAK_NUM, 2);
    g_cases[0] = {"3072", make_info(1), {}};
    g_cases[1] = {"1MiB", make_info(1850), {}};
    for (Case &c : g_cases) {
        uint8_t *img = nullptr;
        uint32_t len = 0;
        // The image is built once from the same info, so the plain writer puts out exactly the
        // bytes the control-file writer encodes, and both report that byte count.
        ctl_image_build(c.info, &img, &len);
        c.image.assign(img, img + len);
        ctl_mem_free(img);
    }
}

void write_ctl(const Case &c)
{
    // Each writer has its own file name, so the two never rewrite each other's file.
    const std::string path = g_dir + "/wv_" + c.name + ".ctl";
    if (ctl_write_to_file(nullptr, path.c_str(), c.info) != 0)
        abort();
}

void write_plain(const Case &c)
{
    const std::string path = g_dir + "/plain_" + c.name + ".ctl";
    // Every iteration writes the whole image at offset 0 and waits for fsync before closing.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0640);
    if (fd < 0 ||
        pwrite(fd, c.image.data(), c.image.size(), 0) != static_cast<ssize_t>(c.image.size()) ||
        fsync(fd) != 0)
        abort();
    close(fd);
}

void BM_Steady(benchmark::State &state, int which, bool ours)
{
    const Case &c = g_cases[which];
    for (auto _ : state)
        ours ? write_ctl(c) : write_plain(c);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.image.size()));
}

void BM_First(benchmark::State &state, int which, bool ours)
{
    const Case &c = g_cases[which];
    wvbench::first_use(state, [&c, ours] { ours ? write_ctl(c) : write_plain(c); });
}

} // namespace

int main(int argc, char **argv)
{
    // Must run before registration: the benchmark names are built from the case names that prepare
    // sets.
    prepare();
    std::vector<wvbench::Pair> pairs;
    for (int w = 0; w < 2; w++) {
        const std::string n = g_cases[w].name;
        for (const char *kind : {"steady", "first"}) {
            const bool first = strcmp(kind, "first") == 0;
            for (bool ours : {true, false}) {
                std::string name =
                    std::string(kind) + "/" + (ours ? "ctl_write_to_file/" : "pwrite_fsync/") + n;
                // First-use runs report manually measured time over 20 iterations; steady runs are
                // timed by the library as usual.
                auto *b = first ? benchmark::RegisterBenchmark(name.c_str(), BM_First, w, ours)
                                      ->UseManualTime()
                                      ->Iterations(20)
                                : benchmark::RegisterBenchmark(name.c_str(), BM_Steady, w, ours);
                b->Unit(benchmark::kMicrosecond);
            }
            // The benchmark library appends this suffix to the names of runs with fixed iterations
            // and manual time, so the pairs must carry it to find their results.
            const std::string tail = first ? "/iterations:20/manual_time" : "";
            pairs.push_back({std::string(kind) + "/ctl_write_to_file/" + n + tail,
                             std::string(kind) + "/pwrite_fsync/" + n + tail, 5.0});
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    wvbench::RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    rep.ratios(pairs);
    benchmark::Shutdown();
    std::string rm = "rm -rf '" + g_dir + "'";
    // The exit status reports whether the temporary directory was removed.
    return system(rm.c_str()) == 0 ? 0 : 1;
}
