// Execute-direct of a one-row query over loopback against the test peer
// program (a child process), beside a raw TCP ping-pong of the same sizes
// with an echo server: what the library adds to a statement's round trip.
// First use (the first execute of a new connection's first statement, the
// execute alone on the clock) and the steady state of one statement are
// measured apart; the ratios of ours to the raw exchange close the run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "bench_peer.h"
#include "bench_login.h"
#include "bench_ratio.h"
#include "wv/wpi.h"

namespace
{

const char kSql[] = "select n from one_row";
// Request: header and the text with its zero. Reply: header, one column
// record with its label, one row record of one 4-byte field.
constexpr uint32_t kReqLen = 64 + sizeof kSql;
constexpr uint32_t kRepLen = 64 + 36 + 2 + 12 + 2 + 2 + 4;

wvbench::PeerBench g_bench;
using wvbench::raw_connect;
using wvbench::read_all;
using wvbench::write_all;

// A frame of a 4-byte reply length, a 4-byte request length and the
// request; answered with a frame of the reply length.
void echo_conn(int fd)
{
    std::vector<uint8_t> buf(1 << 16);
    for (;;) {
        uint32_t want = 0, n = 0;
        if (!read_all(fd, &want, 4) || !read_all(fd, &n, 4) || n > buf.size() ||
            want > buf.size() || !read_all(fd, buf.data(), n) || !write_all(fd, buf.data(), want))
            break;
    }
    close(fd);
}

bool raw_exchange(int fd)
{
    uint8_t buf[8 + kReqLen] = {};
    uint32_t want = kRepLen, n = kReqLen;
    memcpy(buf, &want, 4);
    memcpy(buf + 4, &n, 4);
    uint8_t rep[kRepLen];
    return write_all(fd, buf, sizeof buf) && read_all(fd, rep, kRepLen);
}

bool start()
{
    return g_bench.start(
        "exec",
        {"--account", "SYSDBA/Bench12345", "--plain", "--query", kSql, "--time-limit", "600"},
        echo_conn);
}

struct Session : wvbench::Login {
    Session() : Login(g_bench.peer_addr()) {}
};

// One statement executed again and again; the idle cancel closes its
// cursor locally between runs (nothing goes to the server).
void BM_ExecDirectOneRow(benchmark::State &state)
{
    Session s;
    dhstmt st = nullptr;
    if (!s.ok || wpi_alloc_stmt(s.con, &st) != WSQL_SUCCESS) {
        state.SkipWithError("no statement");
        return;
    }
    for (auto _ : state) {
        if (wpi_exec_direct(st, kSql) != WSQL_SUCCESS) {
            state.SkipWithError("execute failed");
            break;
        }
        wpi_cancel(st);
    }
    wpi_free_stmt(st);
}
BENCHMARK(BM_ExecDirectOneRow)->UseRealTime();

// First use: the first execute of a new connection's first statement. The
// login and the statement's allocation (a round trip of its own) stay out
// of the timing, as the raw path's connect and greeting do, and so do the
// statement's release, the logout and the connection's end: only the
// execute is on the clock.
void BM_FirstExecDirect(benchmark::State &state)
{
    for (auto _ : state) {
        Session s;
        dhstmt st = nullptr;
        const bool ok = s.ok && wpi_alloc_stmt(s.con, &st) == WSQL_SUCCESS;
        const double t0 = wvbench::now_ns();
        if (!ok || wpi_exec_direct(st, kSql) != WSQL_SUCCESS) {
            state.SkipWithError("first execute failed");
            break;
        }
        state.SetIterationTime((wvbench::now_ns() - t0) * 1e-9);
        wpi_free_stmt(st);
    }
}
BENCHMARK(BM_FirstExecDirect)->UseManualTime()->Iterations(200);

void BM_RawPingPongSameBytes(benchmark::State &state)
{
    int fd = raw_connect(g_bench.echo_port);
    for (auto _ : state) {
        if (fd < 0 || !raw_exchange(fd)) {
            state.SkipWithError("raw exchange failed");
            break;
        }
    }
    close(fd);
}
BENCHMARK(BM_RawPingPongSameBytes)->UseRealTime();

// First use of the raw path: the first exchange of these sizes on a new
// connection the echo server has already taken up (one byte each way, as
// the library's login has been answered before its first execute).
void BM_RawFirstPingPong(benchmark::State &state)
{
    for (auto _ : state) {
        int fd = raw_connect(g_bench.echo_port);
        uint32_t hello[3] = {1, 1, 0};
        uint8_t back = 0;
        const bool ok = fd >= 0 && write_all(fd, hello, 9) && read_all(fd, &back, 1);
        const double t0 = wvbench::now_ns();
        if (!ok || !raw_exchange(fd)) {
            state.SkipWithError("raw exchange failed");
            close(fd);
            break;
        }
        state.SetIterationTime((wvbench::now_ns() - t0) * 1e-9);
        close(fd);
    }
}
BENCHMARK(BM_RawFirstPingPong)->UseManualTime()->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (!start()) {
        fprintf(stderr, "bench_exec: cannot start the peer or the echo server\n");
        return 1;
    }
    const int rc = wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        rep.ratios({{"BM_ExecDirectOneRow/real_time", "BM_RawPingPongSameBytes/real_time", 0},
                    {"BM_FirstExecDirect/iterations:200/manual_time",
                     "BM_RawFirstPingPong/iterations:200/manual_time", 0}});
    });
    g_bench.stop();
    return rc;
}
