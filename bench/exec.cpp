// Execute-direct of a one-row query over loopback against the test peer
// program (a child process), beside a raw TCP ping-pong of the same sizes
// with an echo server: what the library adds to a statement's round trip.
// First use (a new statement's first execute, its allocation included) and
// the steady state of one statement are measured apart.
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

#include "wv/wpi.h"

namespace
{

const char kSql[] = "select n from one_row";
// Request: header and the text with its zero. Reply: header, one column
// record with its label, one row record of one 4-byte field.
constexpr uint32_t kReqLen = 64 + sizeof kSql;
constexpr uint32_t kRepLen = 64 + 36 + 2 + 12 + 2 + 2 + 4;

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
    char tmpl[] = "/tmp/wvbench_exec.XXXXXX";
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
              "--query", kSql, "--time-limit", "600", static_cast<char *>(nullptr));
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

struct Session {
    dhenv env = nullptr;
    dhcon con = nullptr;
    bool ok = false;
    Session()
    {
        wpi_alloc_env(&env);
        wpi_alloc_con(env, &con);
        std::string a = "127.0.0.1:" + std::to_string(g_peer_port);
        ok = wpi_login(con, a.c_str(), "SYSDBA", "Bench12345") == WSQL_SUCCESS;
    }
    ~Session()
    {
        wpi_logout(con);
        wpi_free_con(con);
        wpi_free_env(env);
    }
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

// First use: a new connection's first statement (its allocation goes to
// the server) and its first execute.
void BM_FirstExecDirect(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Session s;
        state.ResumeTiming();
        dhstmt st = nullptr;
        if (!s.ok || wpi_alloc_stmt(s.con, &st) != WSQL_SUCCESS ||
            wpi_exec_direct(st, kSql) != WSQL_SUCCESS) {
            state.SkipWithError("first execute failed");
            break;
        }
        state.PauseTiming();
        wpi_free_stmt(st);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstExecDirect)->UseRealTime()->Iterations(200);

void BM_RawPingPongSameBytes(benchmark::State &state)
{
    int fd = raw_connect(g_echo_port);
    for (auto _ : state) {
        if (fd < 0 || !raw_exchange(fd)) {
            state.SkipWithError("raw exchange failed");
            break;
        }
    }
    close(fd);
}
BENCHMARK(BM_RawPingPongSameBytes)->UseRealTime();

// First use of the raw path: a new connection and its first exchange.
void BM_RawFirstPingPong(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        int fd = raw_connect(g_echo_port);
        state.ResumeTiming();
        if (fd < 0 || !raw_exchange(fd)) {
            state.SkipWithError("raw exchange failed");
            break;
        }
        state.PauseTiming();
        close(fd);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RawFirstPingPong)->UseRealTime()->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (!start()) {
        fprintf(stderr, "bench_exec: cannot start the peer or the echo server\n");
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
