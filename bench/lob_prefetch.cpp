// 10,000 rows of the test peer program with a 2 KB TEXT column bound to a
// buffer, fetched in rowsets of 100 with the block's values read ahead
// (the login's 32 KB fetch package) and one by one (the statement's package
// set to 0): rows/s and the requests each sends (counter "requests", every
// round trip counted through a wrapper of the library's exchange).
#include <benchmark/benchmark.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "bench_peer.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi.h"

std::atomic<int64_t> g_requests{0};

// The exchange of the library, counted (linked with --wrap).
extern "C" int32_t __real__Z7wpi_msgP7wpi_conP6msgbuf(wpi_con *con, msgbuf *buf);
extern "C" int32_t __wrap__Z7wpi_msgP7wpi_conP6msgbuf(wpi_con *con, msgbuf *buf)
{
    g_requests.fetch_add(1, std::memory_order_relaxed);
    return __real__Z7wpi_msgP7wpi_conP6msgbuf(con, buf);
}

namespace
{

constexpr int64_t kRows = 10000;
constexpr int64_t kRowset = 100;
constexpr int64_t kBuf = 4096;

wvbench::PeerBench g_bench;

bool start()
{
    return g_bench.start("prefetch",
                         {"--account", "SYSDBA/Bench12345", "--plain", "--clob-rows", "10000:2048",
                          "--time-limit", "900"},
                         [](int fd) { close(fd); });
}

void run(benchmark::State &state, bool ahead)
{
    dhenv env = nullptr;
    dhcon con = nullptr;
    wpi_alloc_env(&env);
    wpi_alloc_con(env, &con);
    const std::string a = g_bench.peer_addr();
    if (wpi_login(con, a.c_str(), "SYSDBA", "Bench12345") != WSQL_SUCCESS) {
        state.SkipWithError("no session");
        return;
    }
    std::vector<char> text(static_cast<size_t>(kBuf * kRowset));
    std::vector<int64_t> ind(kRowset);
    int64_t requests = 0, rows = 0;
    for (auto _ : state) {
        dhstmt h = nullptr;
        wpi_alloc_stmt(con, &h);
        auto *st = static_cast<wpi_stmt *>(h);
        if (!ahead)
            st->fetch_pkg_size = 0;
        wpi_set_stmt_attr(h, WSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<void *>(kRowset), 0);
        wpi_bind_col(h, 2, WSQL_C_NCHAR, text.data(), kBuf, ind.data());
        const int64_t before = g_requests.load();
        if (wpi_exec_direct(h, "select clobs") != WSQL_SUCCESS) {
            state.SkipWithError("execute failed");
            return;
        }
        for (;;) {
            uint64_t n = 0;
            int16_t r = wpi_fetch(h, &n);
            if (r == WSQL_NO_DATA)
                break;
            if (r != WSQL_SUCCESS || ind[0] != 2048) {
                state.SkipWithError("fetch failed");
                return;
            }
            rows += static_cast<int64_t>(n);
        }
        requests += g_requests.load() - before;
        wpi_free_stmt(h);
    }
    state.counters["requests"] = static_cast<double>(requests) / state.iterations();
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    wpi_logout(con);
    wpi_free_con(con);
    wpi_free_env(env);
}

void BM_TextRowsReadAhead(benchmark::State &state)
{
    run(state, true);
}
BENCHMARK(BM_TextRowsReadAhead)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TextRowsOneByOne(benchmark::State &state)
{
    run(state, false);
}
BENCHMARK(BM_TextRowsOneByOne)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (!start()) {
        fprintf(stderr, "bench_lob_prefetch: the peer did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    g_bench.stop();
    benchmark::Shutdown();
    return 0;
}
