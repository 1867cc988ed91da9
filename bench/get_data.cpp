// A 100 MB BLOB of a result row, from the test peer program over loopback,
// read into 1 MB buffers through get data and through a locator bound with
// C type 999, beside a memcpy of the same bytes into the same buffer: the
// client thread's CPU time per MB of each (the counter "cpu_ns_per_MB"; the
// peer's own work is in another process and not counted). First use (the
// first piece of a new statement) is measured apart.
#include <benchmark/benchmark.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "bench_peer.h"
#include "bench_login.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_lob.h"

namespace
{

constexpr int64_t kLobBytes = 100LL << 20;
constexpr int64_t kBuf = 1LL << 20;

wvbench::PeerBench g_bench;

int64_t thread_ns()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool start()
{
    static std::string lob = "1:" + std::to_string(kLobBytes);
    return g_bench.start("getdata",
                         {"--account", "SYSDBA/Bench12345", "--plain", "--lob", lob.c_str(),
                          "--lob-query", "select lobs", "--time-limit", "900"},
                         [](int fd) { close(fd); });
}

struct Session : wvbench::Login {
    Session() : Login(g_bench.peer_addr()) {}
    // A statement on the row of the LOB.
    dhstmt row()
    {
        dhstmt s = nullptr;
        if (wpi_alloc_stmt(con, &s) != WSQL_SUCCESS ||
            wpi_exec_direct(s, "select lobs") != WSQL_SUCCESS ||
            wpi_fetch(s, nullptr) != WSQL_SUCCESS)
            return nullptr;
        return s;
    }
};

void report(benchmark::State &state, int64_t cpu)
{
    const double mb = static_cast<double>(state.iterations()) * kLobBytes / (1 << 20);
    state.counters["cpu_ns_per_MB"] = static_cast<double>(cpu) / mb;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLobBytes);
}

void BM_GetData100MB(benchmark::State &state)
{
    Session s;
    std::vector<uint8_t> buf(kBuf);
    int64_t cpu = 0;
    for (auto _ : state) {
        dhstmt h = s.ok ? s.row() : nullptr;
        if (h == nullptr) {
            state.SkipWithError("no row");
            return;
        }
        const int64_t t0 = thread_ns();
        int64_t total = 0;
        for (;;) {
            int64_t ind = 0, ret = 0;
            int16_t r = wpi_get_data2(h, 2, WSQL_C_BINARY, buf.data(), kBuf, &ind, &ret);
            if (r == WSQL_NO_DATA)
                break;
            if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO) {
                state.SkipWithError("get data failed");
                return;
            }
            total += ret;
            benchmark::DoNotOptimize(buf[0]);
        }
        cpu += thread_ns() - t0;
        wpi_free_stmt(h);
        if (total != kLobBytes) {
            state.SkipWithError("short read");
            return;
        }
    }
    report(state, cpu);
}
BENCHMARK(BM_GetData100MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LocatorRead100MB(benchmark::State &state)
{
    Session s;
    std::vector<uint8_t> buf(kBuf);
    int64_t cpu = 0;
    for (auto _ : state) {
        dhstmt h = s.ok ? s.row() : nullptr;
        dhloblctr lob = nullptr;
        int64_t ind = 0;
        if (h == nullptr || wpi_alloc_lob_locator2(s.con, &lob) != WSQL_SUCCESS ||
            wpi_get_data(h, 2, WSQL_C_LOB_HANDLE, &lob, 8, &ind) != WSQL_SUCCESS) {
            state.SkipWithError("no locator");
            return;
        }
        const int64_t t0 = thread_ns();
        int64_t total = 0;
        while (total < kLobBytes) {
            int64_t n = 0;
            int16_t r = wpi_lob_read(lob, static_cast<uint64_t>(total) + 1, WSQL_C_BINARY, 0,
                                     buf.data(), kBuf, &n);
            if ((r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO) || n <= 0) {
                state.SkipWithError("locator read failed");
                return;
            }
            total += n;
            benchmark::DoNotOptimize(buf[0]);
        }
        cpu += thread_ns() - t0;
        wpi_free_lob_locator(lob);
        wpi_free_stmt(h);
    }
    report(state, cpu);
}
BENCHMARK(BM_LocatorRead100MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The competitor: the same bytes moved with memcpy in pieces of the size the
// reads take from the wire into the same 1 MB buffer.
void BM_MemcpySameBytes(benchmark::State &state)
{
    std::vector<uint8_t> src(32768, 7), buf(kBuf);
    int64_t cpu = 0;
    for (auto _ : state) {
        const int64_t t0 = thread_ns();
        for (int64_t done = 0; done < kLobBytes;) {
            const int64_t at = done % kBuf;
            const int64_t n = std::min<int64_t>(31616, std::min(kBuf - at, kLobBytes - done));
            memcpy(buf.data() + at, src.data(), static_cast<size_t>(n));
            benchmark::DoNotOptimize(buf[static_cast<size_t>(at)]);
            done += n;
        }
        cpu += thread_ns() - t0;
    }
    report(state, cpu);
}
BENCHMARK(BM_MemcpySameBytes)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// First use: the first 1 MB piece of a new statement's value.
void BM_FirstPiece(benchmark::State &state)
{
    Session s;
    std::vector<uint8_t> buf(kBuf);
    for (auto _ : state) {
        state.PauseTiming();
        dhstmt h = s.ok ? s.row() : nullptr;
        state.ResumeTiming();
        int64_t ind = 0;
        if (h == nullptr ||
            wpi_get_data(h, 2, WSQL_C_BINARY, buf.data(), kBuf, &ind) != WSQL_SUCCESS_WITH_INFO) {
            state.SkipWithError("first piece failed");
            return;
        }
        state.PauseTiming();
        wpi_free_stmt(h);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPiece)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (!start()) {
        fprintf(stderr, "bench_get_data: the peer did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    g_bench.stop();
    benchmark::Shutdown();
    return 0;
}
