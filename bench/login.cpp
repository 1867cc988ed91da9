// Login and the liveness round trip over loopback against the test peer
// program (a child process), beside what the same bytes cost without the
// library: a bare TCP connect plus two request/reply exchanges of the
// startup's and login's sizes with a raw echo server, and a raw 64-byte
// ping-pong. Login encryption is off (the file says so) and the peer offers
// no key exchange: what is measured is the library's own path.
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

#include "bench_peer.h"
#include "wv/wpi.h"

namespace
{

wvbench::PeerBench g_bench;
using wvbench::raw_connect;
using wvbench::read_all;
using wvbench::write_all;

// Frames of a 4-byte length and that many bytes, echoed back.
void echo_conn(int fd)
{
    uint8_t buf[4100];
    for (;;) {
        uint32_t n = 0;
        if (!read_all(fd, buf, 4))
            break;
        memcpy(&n, buf, 4);
        if (n > sizeof buf - 4 || !read_all(fd, buf + 4, n) || !write_all(fd, buf, n + 4))
            break;
    }
    close(fd);
}

// One write each way, as the transport sends a frame.
bool raw_exchange(int fd, uint32_t n)
{
    uint8_t buf[4100] = {};
    memcpy(buf, &n, 4);
    return write_all(fd, buf, n + 4) && read_all(fd, buf, 4) && read_all(fd, buf + 4, n);
}

bool start()
{
    return g_bench.start(
        "login", {"--account", "SYSDBA/Bench12345", "--plain", "--time-limit", "600"}, echo_conn);
}

std::string peer_addr()
{
    return g_bench.peer_addr();
}

void BM_LoginLogout(benchmark::State &state)
{
    dhenv env = nullptr;
    dhcon con = nullptr;
    wpi_alloc_env(&env);
    wpi_alloc_con(env, &con);
    std::string a = peer_addr();
    for (auto _ : state) {
        if (wpi_login(con, a.c_str(), "SYSDBA", "Bench12345") != WSQL_SUCCESS) {
            state.SkipWithError("login failed");
            break;
        }
        wpi_logout(con);
    }
    wpi_free_con(con);
    wpi_free_env(env);
}
BENCHMARK(BM_LoginLogout)->UseRealTime();

// The same socket work without the library: connect, a startup-sized and a
// login-sized exchange, close.
void BM_RawConnectTwoExchanges(benchmark::State &state)
{
    for (auto _ : state) {
        int fd = raw_connect(g_bench.echo_port);
        if (fd < 0 || !raw_exchange(fd, 160) || !raw_exchange(fd, 300)) {
            state.SkipWithError("raw exchange failed");
            break;
        }
        close(fd);
    }
}
BENCHMARK(BM_RawConnectTwoExchanges)->UseRealTime();

void BM_Liveness(benchmark::State &state)
{
    dhenv env = nullptr;
    dhcon con = nullptr;
    wpi_alloc_env(&env);
    wpi_alloc_con(env, &con);
    std::string a = peer_addr();
    if (wpi_login(con, a.c_str(), "SYSDBA", "Bench12345") != WSQL_SUCCESS) {
        state.SkipWithError("login failed");
    } else {
        for (auto _ : state)
            benchmark::DoNotOptimize(wpi_con_is_active(con));
        wpi_logout(con);
    }
    wpi_free_con(con);
    wpi_free_env(env);
}
BENCHMARK(BM_Liveness)->UseRealTime();

void BM_RawPingPong64(benchmark::State &state)
{
    int fd = raw_connect(g_bench.echo_port);
    for (auto _ : state) {
        if (!raw_exchange(fd, 60)) { // 4 + 60: the header-only request
            state.SkipWithError("raw exchange failed");
            break;
        }
    }
    close(fd);
}
BENCHMARK(BM_RawPingPong64)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (!start()) {
        fprintf(stderr, "bench_login: cannot start the peer or the echo server\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench.stop();
    return 0;
}
