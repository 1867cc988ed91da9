// A heartbeat write of the version-3 voting disk on 1, 3 and 5 copies (the
// engine's five workers write the copies in parallel, each with its data
// sync) against the system calls it stands on done one copy after another:
// pwrite of the same 512-byte sector and fdatasync, on the same files. The
// copies are sparse files in the working directory (the build tree).
// First use: starting the engine and one heartbeat, against opening the
// files and one pwrite/fdatasync each. The steady-state runs also report the
// allocations per request (0: the requests are served from the pool).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "vtdsk3_dll/vtd3_engine.h"
#include "wv/os_file.h"
#include "wv/vtdsk3.h"

// Every allocation of the process is counted while g_counting is set, so
// that the steady-state benchmark can show that a request allocates nothing
// (tasks come from the engine's pool with their inline buffers).
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);
extern "C" void *__libc_memalign(size_t, size_t);

namespace
{
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocs{0};
void count()
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocs.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" void *malloc(size_t n)
{
    count();
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t a, size_t b)
{
    count();
    return __libc_calloc(a, b);
}
extern "C" void *realloc(void *p, size_t n)
{
    count();
    return __libc_realloc(p, n);
}
extern "C" void free(void *p)
{
    __libc_free(p);
}
extern "C" void *memalign(size_t a, size_t n)
{
    count();
    return __libc_memalign(a, n);
}
extern "C" void *aligned_alloc(size_t a, size_t n)
{
    count();
    return __libc_memalign(a, n);
}
extern "C" int posix_memalign(void **out, size_t a, size_t n)
{
    count();
    void *p = __libc_memalign(a, n);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

namespace
{

constexpr uint64_t kBase = 0x10000;
// Group 0, endpoint 1: its heartbeat sector within the voting area.
constexpr uint64_t kBeat = 4096 + 4096 + 4096 + 512;

std::string copy_path(int i)
{
    return "bench_vtd3_copy" + std::to_string(i) + ".disk";
}

bool make_copies()
{
    for (int i = 0; i < 5; i++) {
        int fd = open(copy_path(i).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ftruncate(fd, 2 << 20) != 0)
            return false;
        close(fd);
    }
    return true;
}

void remove_copies()
{
    for (int i = 0; i < 5; i++)
        unlink(copy_path(i).c_str());
}

bool start_engine(int n)
{
    vtd3_sys *s = vtd3_sys_get();
    for (vtd3_io_obj &o : s->slots)
        vtd3_io_obj_init(&o);
    for (int i = 0; i < n; i++) {
        os_file_handle h = os_file_open_real(copy_path(i).c_str(), 0, 0, __FILE__, __LINE__);
        if (h == -1)
            return false;
        vtd3_io_obj_info_set(&s->slots[i], 0, static_cast<int16_t>(i), h, -1, VTD3_WCRV_OK,
                             copy_path(i).c_str(), kBase);
    }
    s->n_copy = static_cast<uint16_t>(n);
    s->version = 0x3001;
    wv::vtd3::engine_start(0, 0);
    return vtd3_n_group_set(1) == 0;
}

void stop_engine()
{
    wv::vtd3::engine_stop();
    vtd3_sys_get()->version = 0;
}

void BM_Heartbeat(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    if (!make_copies()) {
        state.SkipWithError("cannot set up the copies");
        return;
    }
    g_allocs = 0;
    g_counting = true;
    bool started = start_engine(n);
    g_counting = false;
    state.counters["allocs_at_start"] = static_cast<double>(g_allocs.load());
    if (!started) {
        state.SkipWithError("cannot start the engine");
        return;
    }
    uint64_t v = 0;
    // Warm: the group count is cached and the pool has served requests.
    for (int i = 0; i < 10; i++)
        (void)vtd3_blk_timestamp_flush(0, 1, 0, 1, 1, nullptr, &v);
    g_allocs = 0;
    g_counting = true;
    for (auto _ : state) {
        if (vtd3_blk_timestamp_flush(0, 1, 0, 1, 1, nullptr, &v) != 0) {
            state.SkipWithError("heartbeat failed");
            break;
        }
        benchmark::DoNotOptimize(v);
    }
    g_counting = false;
    state.counters["allocs_per_request"] =
        static_cast<double>(g_allocs.load()) / static_cast<double>(state.iterations());
    stop_engine();
    remove_copies();
}

void BM_PwriteSync(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    if (!make_copies()) {
        state.SkipWithError("cannot set up the copies");
        return;
    }
    std::vector<int> fds;
    for (int i = 0; i < n; i++)
        fds.push_back(open(copy_path(i).c_str(), O_RDWR));
    alignas(512) uint8_t sector[512];
    memset(sector, 0x5A, sizeof sector);
    for (auto _ : state) {
        for (int fd : fds) {
            if (pwrite(fd, sector, 512, static_cast<off_t>(kBase + kBeat)) != 512 ||
                fdatasync(fd) != 0) {
                state.SkipWithError("pwrite failed");
                break;
            }
        }
    }
    for (int fd : fds)
        close(fd);
    remove_copies();
}

void BM_HeartbeatFirstUse(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    if (!make_copies()) {
        state.SkipWithError("cannot set up the copies");
        return;
    }
    wvbench::first_use(state, [n] {
        if (!start_engine(n) || vtd3_blk_timestamp_flush(0, 1, 0, 1, 1, nullptr, nullptr) != 0)
            _exit(1);
    });
    remove_copies();
}

void BM_PwriteSyncFirstUse(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    if (!make_copies()) {
        state.SkipWithError("cannot set up the copies");
        return;
    }
    wvbench::first_use(state, [n] {
        alignas(512) uint8_t sector[512] = {};
        for (int i = 0; i < n; i++) {
            int fd = open(copy_path(i).c_str(), O_RDWR);
            if (fd < 0 || pwrite(fd, sector, 512, static_cast<off_t>(kBase + kBeat)) != 512 ||
                fdatasync(fd) != 0)
                _exit(1);
            close(fd);
        }
    });
    remove_copies();
}

BENCHMARK(BM_Heartbeat)->Arg(1)->Arg(3)->Arg(5)->UseRealTime();
BENCHMARK(BM_PwriteSync)->Arg(1)->Arg(3)->Arg(5)->UseRealTime();
BENCHMARK(BM_HeartbeatFirstUse)->Arg(1)->Arg(3)->Arg(5)->UseManualTime()->Iterations(20);
BENCHMARK(BM_PwriteSyncFirstUse)->Arg(1)->Arg(3)->Arg(5)->UseManualTime()->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    wvbench::RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    rep.ratios({
        {"BM_Heartbeat/3/real_time", "BM_PwriteSync/3/real_time", 1.5},
        {"BM_Heartbeat/1/real_time", "BM_PwriteSync/1/real_time", 0},
        {"BM_Heartbeat/5/real_time", "BM_PwriteSync/5/real_time", 0},
        {"BM_HeartbeatFirstUse/3/iterations:20/manual_time",
         "BM_PwriteSyncFirstUse/3/iterations:20/manual_time", 0},
        {"BM_HeartbeatFirstUse/1/iterations:20/manual_time",
         "BM_PwriteSyncFirstUse/1/iterations:20/manual_time", 0},
        {"BM_HeartbeatFirstUse/5/iterations:20/manual_time",
         "BM_PwriteSyncFirstUse/5/iterations:20/manual_time", 0},
    });
    benchmark::Shutdown();
    return 0;
}
