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

#include "wv/wpi.h"

namespace
{

pid_t g_peer = -1;
uint16_t g_peer_port = 0;
int g_echo_lsn = -1;
uint16_t g_echo_port = 0;
std::string g_dir;

bool read_all(int fd, void *p, size_t n)
{
    auto *b = static_cast<uint8_t *>(p);
    while (n > 0) {
        ssize_t r = read(fd, b, n);
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const void *p, size_t n)
{
    auto *b = static_cast<const uint8_t *>(p);
    while (n > 0) {
        ssize_t r = write(fd, b, n);
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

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

void echo_accept()
{
    for (;;) {
        int fd = accept(g_echo_lsn, nullptr, nullptr);
        if (fd < 0)
            return;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread(echo_conn, fd).detach();
    }
}

int raw_connect(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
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
    char tmpl[] = "/tmp/wvbench_login.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return false;
    g_dir = tmpl;
    FILE *f = fopen((g_dir + "/wv_svc.conf").c_str(), "w");
    if (f == nullptr)
        return false;
    fputs("LOGIN_ENCRYPT = (0)\n", f);
    fclose(f);
    setenv("WV_SVC_PATH", g_dir.c_str(), 1);

    int fd[2];
    if (pipe(fd) != 0)
        return false;
    g_peer = fork();
    if (g_peer == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        execl(WVPEER_PROGRAM, "wvpeer", "--port", "0", "--account", "SYSDBA/Bench12345", "--plain",
              "--time-limit", "600", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fd[1]);
    char line[64] = "";
    FILE *in = fdopen(fd[0], "r");
    if (in == nullptr || fgets(line, sizeof line, in) == nullptr ||
        sscanf(line, "port %hu", &g_peer_port) != 1)
        return false;

    g_echo_lsn = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t al = sizeof a;
    if (bind(g_echo_lsn, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(g_echo_lsn, 128) != 0 ||
        getsockname(g_echo_lsn, reinterpret_cast<sockaddr *>(&a), &al) != 0)
        return false;
    g_echo_port = ntohs(a.sin_port);
    std::thread(echo_accept).detach();
    return true;
}

std::string peer_addr()
{
    return "127.0.0.1:" + std::to_string(g_peer_port);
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
        int fd = raw_connect(g_echo_port);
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
    int fd = raw_connect(g_echo_port);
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
    kill(g_peer, SIGTERM);
    waitpid(g_peer, nullptr, 0);
    unlink((g_dir + "/wv_svc.conf").c_str());
    rmdir(g_dir.c_str());
    return 0;
}
