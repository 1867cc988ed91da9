// The parameter store: a getter by index and a role predicate against an
// exported function that returns one global int32 (the floor of any call
// into the library), and the parameter file reader on a 1 MB file against
// reading the same file and splitting its lines with memchr. Steady state
// and first use (the reader's first call also builds the name index).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "wv/ini.h"
#include "wv/os_hook.h"

namespace
{

const std::string &ini_path()
{
    static const std::string path = [] {
        // The file record is read (no path checks), so any folder serves.
        std::string p = "/tmp/bench_wv_" + std::to_string(getpid()) + ".ini";
        std::string text;
        const uint32_t names[] = {WVINI_IDX_PORT_NUM,     WVINI_IDX_BUFFER,
                                  WVINI_IDX_SORT_FLAG,    WVINI_IDX_OPTIMIZER_MODE,
                                  WVINI_IDX_MAX_SESSIONS, WVINI_IDX_NO_USE_2,
                                  WVINI_IDX_CTL_BAK_NUM};
        for (size_t i = 0; text.size() < (1u << 20); ++i) {
            const char *n = ini_get_para_name(names[i % 7]);
            text += std::string(n) + "                 = " + std::to_string(i % 100 + 1) +
                    "     # comment\n";
            if (i % 10 == 0) {
                text += "# a comment line of the file\n";
            }
        }
        FILE *f = fopen(p.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return p;
    }();
    return path;
}

// First use: one read in a fresh state of the name index is not repeatable
// in one process, so the first iteration alone is timed.
void BM_ReaderFirstUse(benchmark::State &state)
{
    ini_mutex_create();
    const std::string &p = ini_path();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ini_read_info_for_posix(nullptr, p.c_str(), ini_global_temp_ini_info_get(), 1, 0));
    }
}
BENCHMARK(BM_ReaderFirstUse)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GetValue2(benchmark::State &state)
{
    // The call cannot be inlined (the library is another object), so a
    // constant index is as opaque to the loop as the competitor's call.
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini_get_value2(nullptr, WVINI_IDX_CAST_VARCHAR_MODE));
    }
}
BENCHMARK(BM_GetValue2);

void BM_IsWpcMp(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(is_wpc_mp());
    }
}
BENCHMARK(BM_IsWpcMp);

// The competitor: an exported call that loads one global int32.
void BM_ExportedGlobalInt(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(os_io_timeout_get());
    }
}
BENCHMARK(BM_ExportedGlobalInt);

void BM_ReaderOneMegabyte(benchmark::State &state)
{
    ini_mutex_create();
    const std::string &p = ini_path();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ini_read_info_for_posix(nullptr, p.c_str(), ini_global_temp_ini_info_get(), 1, 0));
        ini_set_infile_value();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ReaderOneMegabyte)->Unit(benchmark::kMillisecond);

// The competitor: read the file whole and split it into lines with memchr.
void BM_ReadAndSplitLines(benchmark::State &state)
{
    const std::string &p = ini_path();
    for (auto _ : state) {
        FILE *f = fopen(p.c_str(), "rb");
        fseek(f, 0, SEEK_END);
        long n = ftell(f);
        rewind(f);
        std::vector<char> buf(static_cast<size_t>(n));
        size_t got = fread(buf.data(), 1, buf.size(), f);
        fclose(f);
        size_t lines = 0;
        const char *s = buf.data(), *e = s + got;
        while (s < e) {
            const char *nl = static_cast<const char *>(memchr(s, '\n', size_t(e - s)));
            ++lines;
            s = nl == nullptr ? e : nl + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ReadAndSplitLines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    unlink(ini_path().c_str());
    return 0;
}
