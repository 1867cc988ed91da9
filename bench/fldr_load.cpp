// The fast loader's two bulk roads. wpi_fldr_insert of 1 MB of packed rows
// to the test peer program over loopback (a child process) against a raw
// framed send of the same bytes to an echo server answering 64 bytes: what
// the request, the round trip and the reply reader add to moving the rows
// (target: at least 70% of the raw throughput, a time ratio of at most
// 1.43). wpi_fldr_get_bdta handing out a pending 1 MB packed batch against a
// memcpy of the batch (within 10%). Steady state, and a new connection's
// first insert against a new raw connection's first send.
#include <benchmark/benchmark.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_peer.h"
#include "bench_ratio.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "bench_login.h"
#include "wv/wpi.h"
#include "wv/wpi_fldr.h"
#include "wv/wpi_mem_track.h"

namespace
{

constexpr uint32_t kRows = 1u << 20;
constexpr uint32_t kHdr = 64;

wvbench::PeerBench g_bench;
using wvbench::raw_connect;
using wvbench::read_all;
using wvbench::write_all;

// A frame of a 4-byte reply length, a 4-byte request length and the
// request; answered with a frame of the reply length.
void echo_conn(int fd)
{
    std::vector<uint8_t> buf(kRows + 2 * kHdr);
    for (;;) {
        uint32_t want = 0, n = 0;
        if (!read_all(fd, &want, 4) || !read_all(fd, &n, 4) || n > buf.size() ||
            want > buf.size() || !read_all(fd, buf.data(), n) || !write_all(fd, buf.data(), want))
            break;
    }
    close(fd);
}

const std::vector<uint8_t> &rows()
{
    static const std::vector<uint8_t> r = [] {
        std::vector<uint8_t> v(kRows);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = static_cast<uint8_t>(i * 131);
        return v;
    }();
    return r;
}

struct Session : wvbench::Login {
    Session() : Login(g_bench.peer_addr()) {}
    bool insert() { return wpi_fldr_insert(con, 1, rows().data(), kRows) == 0; }
};

void BM_FldrInsert1MB(benchmark::State &state)
{
    Session s;
    if (!s.ok) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) {
        if (!s.insert()) {
            state.SkipWithError("insert failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_FldrInsert1MB)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same bytes behind a header, one frame out and 64 bytes back.
bool raw_send(int fd, std::vector<uint8_t> &req, std::vector<uint8_t> &rep)
{
    return write_all(fd, req.data(), req.size()) && read_all(fd, rep.data(), rep.size());
}

std::vector<uint8_t> raw_request()
{
    std::vector<uint8_t> req(8 + kHdr + kRows, 0);
    uint32_t want = kHdr, n = kHdr + kRows;
    memcpy(req.data(), &want, 4);
    memcpy(req.data() + 4, &n, 4);
    memcpy(req.data() + 8 + kHdr, rows().data(), kRows);
    return req;
}

void BM_RawSend1MB(benchmark::State &state)
{
    int fd = raw_connect(g_bench.echo_port);
    std::vector<uint8_t> req = raw_request(), rep(kHdr);
    for (auto _ : state) {
        if (fd < 0 || !raw_send(fd, req, rep)) {
            state.SkipWithError("raw exchange failed");
            break;
        }
    }
    if (fd >= 0)
        close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_RawSend1MB)->UseRealTime()->Unit(benchmark::kMicrosecond);

// First use: a new connection's first insert (the login outside the timing).
void BM_FirstInsert(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>();
        state.ResumeTiming();
        if (!s->ok || !s->insert()) {
            state.SkipWithError("first insert failed");
            break;
        }
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstInsert)->UseRealTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

void BM_RawFirstSend(benchmark::State &state)
{
    std::vector<uint8_t> req = raw_request(), rep(kHdr);
    for (auto _ : state) {
        state.PauseTiming();
        int fd = raw_connect(g_bench.echo_port);
        state.ResumeTiming();
        if (fd < 0 || !raw_send(fd, req, rep)) {
            state.SkipWithError("raw exchange failed");
            break;
        }
        state.PauseTiming();
        close(fd);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RawFirstSend)->UseRealTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

// A statement holding one pending packed batch of 1 MB, as a fetch of the
// fast loader's select leaves it; each call takes it, the next finds it
// pending again.
void BM_GetBdta1MB(benchmark::State &state)
{
    Session s;
    dhstmt h = nullptr;
    if (!s.ok || wpi_alloc_stmt(s.con, &h) != WSQL_SUCCESS) {
        state.SkipWithError("no statement");
        return;
    }
    auto *stmt = static_cast<wpi_stmt *>(h);
    auto *c =
        static_cast<wpi_cursor *>(di_malloc(&wpi_mem_mgmt, sizeof(wpi_cursor), __FILE__, __LINE__));
    memset(c, 0, sizeof *c);
    wpi_init_cursor(c, 1);
    c->raw = static_cast<uint8_t *>(di_malloc(&wpi_mem_mgmt, kRows, __FILE__, __LINE__));
    memcpy(c->raw, rows().data(), kRows);
    c->raw_cap = kRows;
    c->valid = 1;
    c->total_rows = INT64_MAX;
    stmt->cursor = c;
    std::vector<uint8_t> out(kRows);
    uint8_t *p = out.data();
    for (auto _ : state) {
        c->raw_len = kRows;
        c->block_rows = 1000;
        uint32_t cap = kRows, n = 0;
        if (wpi_fldr_get_bdta(h, &p, &cap, &n) != 0 || n != kRows) {
            state.SkipWithError("batch not handed out");
            break;
        }
        benchmark::DoNotOptimize(out[kRows - 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows);
    wpi_free_stmt(h);
}
BENCHMARK(BM_GetBdta1MB)->Unit(benchmark::kMicrosecond);

void BM_Memcpy1MB(benchmark::State &state)
{
    std::vector<uint8_t> in = rows(), out(kRows);
    for (auto _ : state) {
        memcpy(out.data(), in.data(), kRows);
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(out[kRows - 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_Memcpy1MB)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    rows();
    if (!g_bench.start(
            "fldr",
            {"--account", "SYSDBA/Bench12345", "--plain", "--no-log-bodies", "--time-limit", "900"},
            echo_conn)) {
        fprintf(stderr, "bench_fldr_load: the peer did not start\n");
        return 1;
    }
    const int rc = wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        rep.labelled_ratios({
            {"BM_FldrInsert1MB/real_time", "BM_RawSend1MB/real_time", 1.43,
             "fldr_insert 1 MB / raw framed send"},
            {"BM_FirstInsert/iterations:50/real_time", "BM_RawFirstSend/iterations:50/real_time",
             1.43, "first insert / first raw send"},
            {"BM_GetBdta1MB", "BM_Memcpy1MB", 1.1, "get_bdta 1 MB / memcpy"},
        });
    });
    g_bench.stop();
    return rc;
}
