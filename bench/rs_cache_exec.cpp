// An execute of a 100-row query answered from the client result-set cache,
// against the same execute served by the test peer over loopback (target:
// at least 10x faster) and against copying the cached result's bytes alone
// (target: within 2x). The peer runs in this process; both queries return
// the same rows, only the cached one's reply carries the table trailer.
// First use (a forked child's first execute) and the steady state.
//
//   build/bench/bench_rs_cache_exec
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/codec.h"
#include "bench_inproc.h"
#include "bench_login.h"
#include "bench_ratio.h"
#include "wpi/core/rs_cache.h"
#include "wpi/core/wpi_mdl.h"
#include "wv/wpi.h"
#include "wv_peer.h"
#include "wv_peer_rscache.h"
#include "wv_peer_stmt.h"

namespace
{

constexpr int kRows = 100;
// The two texts differ only by a trailing comment, so they are two statements, and only kCached's
// reply carries the table trailer.
const char kCached[] = "SELECT ID, NAME, QTY FROM ORDERS WHERE REGION = 'north'";
const char kServed[] = "SELECT ID, NAME, QTY FROM ORDERS WHERE REGION = 'north' /* served */";

std::unique_ptr<wvpeer::Peer> g_peer;
std::unique_ptr<wvbench::Login> g_login;
dhstmt g_stmt = nullptr;
// g_bytes holds the encoded rows of the cached result, appended by result(true); g_copy is the
// destination that copy_bytes writes to.
std::vector<uint8_t> g_bytes, g_copy;

// Returns the n little-endian bytes of v: le(258, 4) is 02 01 00 00.
wvpeer::Bytes le(uint64_t v, size_t n)
{
    wvpeer::Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

// Row r holds ID r, NAME "customer number " followed by 100000 + r, and QTY 7r; r = 3 gives
// customer number 100003 and QTY 21. With trailer set the row bytes are also appended to g_bytes,
// so a second call with true would double them.
wvpeer::SqlResult result(bool trailer)
{
    wvpeer::SqlResult q;
    q.kind = 160;
    wvpeer::DescRec id, name, qty;
    id.type = 7;
    id.prec = 4;
    id.name = "ID";
    name.type = 2;
    name.prec = 40;
    name.name = "NAME";
    qty.type = 8;
    qty.prec = 8;
    qty.name = "QTY";
    q.cols = {id, name, qty};
    std::vector<wvpeer::Bytes> rows;
    for (int r = 0; r < kRows; r++) {
        std::string n = "customer number " + std::to_string(100000 + r);
        rows.push_back(
            wvpeer::row_rec_bytes({std::optional<wvpeer::Bytes>(le(r, 4)),
                                   std::optional<wvpeer::Bytes>(wvpeer::Bytes(n.begin(), n.end())),
                                   std::optional<wvpeer::Bytes>(le(r * 7, 8))},
                                  12));
        if (trailer)
            g_bytes.insert(g_bytes.end(), rows.back().begin(), rows.back().end());
    }
    q.exec = wvpeer::query_reply(q.cols, rows, kRows);
    if (trailer)
        q.exec = wvpeer::with_trailer(q.exec, {{1001, 5}, {1002, 9}});
    q.rows = rows;
    return q;
}

bool start()
{
    g_peer = wvbench::inproc_peer();
    if (!g_peer)
        return false;
    wvpeer::serve_sql(*g_peer, {{kCached, result(true)}, {kServed, result(false)}});
    wvpeer::serve_table_ts(*g_peer);
    g_login = std::make_unique<wvbench::Login>("127.0.0.1:" + std::to_string(g_peer->port()));
    if (!g_login->ok)
        return false;
    // The process's cache, never checked again.
    wpi_mdl_set_enable_rs_cache(nullptr, 1, 20, 0, 1);
    // Sized only after result(true) has filled g_bytes during the serve_sql call above.
    g_copy.resize(g_bytes.size());
    if (wpi_alloc_stmt(g_login->con, &g_stmt) != WSQL_SUCCESS)
        return false;
    // The entry.
    return wpi_exec_direct(g_stmt, kCached) == WSQL_SUCCESS &&
           wpi_close_cursor(g_stmt) == WSQL_SUCCESS;
}

// Each execute closes its cursor, so the one shared statement is ready for the next timed call; a
// failure of either step counts as a failed execute.
bool exec(const char *sql)
{
    return wpi_exec_direct(g_stmt, sql) == WSQL_SUCCESS && wpi_close_cursor(g_stmt) == WSQL_SUCCESS;
}

bool cached()
{
    return exec(kCached);
}

bool served()
{
    return exec(kServed);
}

// DoNotOptimize and ClobberMemory keep the copy from being removed as a store that is never read.
bool copy_bytes()
{
    memcpy(g_copy.data(), g_bytes.data(), g_bytes.size());
    benchmark::DoNotOptimize(g_copy.data());
    benchmark::ClobberMemory();
    return true;
}

using Op = bool (*)();

void steady(benchmark::State &state, Op op)
{
    for (auto _ : state)
        if (!op()) {
            state.SkipWithError("the execute failed");
            return;
        }
}

// In the child, a failed op ends the process with _exit(2), which runs no exit handlers.
void first(benchmark::State &state, Op op)
{
    wvbench::first_use(state, [op] {
        if (!op())
            _exit(2);
    });
}

// The names here are the ones that the report tables in main refer to.
const std::pair<const char *, Op> kOps[] = {
    {"cache_hit", cached},
    {"peer_loopback", served},
    {"copy_bytes", copy_bytes},
};

} // namespace

int main(int argc, char **argv)
{
    // A write to a socket the peer has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    if (!start()) {
        fprintf(stderr, "bench_rs_cache_exec: cannot set up the peer and the entry\n");
        return 1;
    }
    printf("cached result: %d rows, %zu bytes\n", kRows, g_bytes.size());
    wvbench::register_uses(kOps, first, steady, 100, benchmark::kMicrosecond);
    const int rc = wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        wvbench::UseTable t;
        t.ours = 10;
        t.theirs = 14;
        // The cache hit must be at least 10 times faster than the loopback execute; the second
        // table instead shows ours over theirs against a bound of 2.
        rep.use_table({{"cache_hit", "peer_loopback", ">= 10x faster", 10.0}}, t);
        wvbench::UseTable c = t;
        c.speedup = false;
        c.ratio_head = "ours/them";
        rep.use_table({{"cache_hit", "copy_bytes", "<= 2x", 2.0}}, c);
    });
    // The statement is freed before the login's connection goes, and the peer is stopped last.
    wpi_free_stmt(g_stmt);
    g_login.reset();
    g_peer->stop();
    return rc;
}
