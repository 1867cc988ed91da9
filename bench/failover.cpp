// Fail-over and TCP detect over loopback against the test peer program (a
// child process):
// - the liveness round trip with the TCP detect thread running, beside the
//   same with TCP detect off (each run starts the library anew with its
//   setting);
// - a fail-over from a server A that closed the session and refuses new
//   connections to server B, beside a fresh login to B. A is a relay in this
//   process in front of the same peer: it forwards a login, then drops its
//   connections and stops listening. The timed part of the fail-over is the
//   request that meets the lost connection, which includes the move (its
//   switch interval never comes: two addresses, B is the second attempt).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_peer.h"
#include "wv/wpi.h"

namespace
{

wvbench::PeerBench g_bench;

void no_echo(int fd)
{
    close(fd);
}

// A relay on a fixed loopback port in front of the peer.
class Relay
{
  public:
    bool listen_on(uint16_t port)
    {
        lsn_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(lsn_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t al = sizeof a;
        if (bind(lsn_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(lsn_, 16) != 0 ||
            getsockname(lsn_, reinterpret_cast<sockaddr *>(&a), &al) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this, lsn = lsn_] {
            for (;;) {
                int c = accept(lsn, nullptr, nullptr);
                if (c < 0)
                    return;
                int s = wvbench::raw_connect(g_bench.peer_port);
                if (s < 0) {
                    close(c);
                    continue;
                }
                int one = 1;
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                {
                    std::lock_guard<std::mutex> g(mu_);
                    fds_.push_back(c);
                    fds_.push_back(s);
                }
                pumps_.emplace_back([c, s] { pump(c, s); });
                pumps_.emplace_back([c, s] { pump(s, c); });
            }
        });
        return true;
    }
    // Every session ends and connects are refused from now on.
    void drop()
    {
        shutdown(lsn_, SHUT_RDWR);
        close(lsn_);
        acceptor_.join();
        {
            std::lock_guard<std::mutex> g(mu_);
            for (int fd : fds_)
                shutdown(fd, SHUT_RDWR);
        }
        for (auto &t : pumps_)
            t.join();
        pumps_.clear();
        for (int fd : fds_)
            close(fd);
        fds_.clear();
    }
    uint16_t port() const { return port_; }

  private:
    static void pump(int from, int to)
    {
        uint8_t buf[16384];
        for (;;) {
            ssize_t n = read(from, buf, sizeof buf);
            if (n <= 0 || !wvbench::write_all(to, buf, static_cast<size_t>(n)))
                break;
        }
        shutdown(to, SHUT_WR);
    }

    int lsn_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> pumps_;
    std::mutex mu_;
    std::vector<int> fds_;
};

Relay g_relay;

bool write_conf(const std::string &extra)
{
    FILE *f = fopen((g_bench.dir + "/wv_svc.conf").c_str(), "w");
    if (f == nullptr)
        return false;
    fprintf(f, "LOGIN_ENCRYPT = (0)\nEP_SELECTOR = (1)\nFO = (127.0.0.1:%u,%s)\n%s",
            static_cast<unsigned>(g_relay.port()), g_bench.peer_addr().c_str(), extra.c_str());
    fclose(f);
    return true;
}

struct Session {
    dhenv env = nullptr;
    dhcon con = nullptr;
    Session()
    {
        wpi_alloc_env(&env);
        wpi_alloc_con(env, &con);
    }
    ~Session()
    {
        wpi_free_con(con);
        wpi_free_env(env);
        wpi_deinit(); // the next run reads its own settings
    }
};

void liveness(benchmark::State &state, const char *detect)
{
    if (!write_conf(std::string("WPI_TCP_DETECT = (") + detect + ")\n")) {
        state.SkipWithError("cannot write the service-name file");
        return;
    }
    Session s;
    std::string a = g_bench.peer_addr();
    if (wpi_login(s.con, a.c_str(), "SYSDBA", "Bench12345") != WSQL_SUCCESS) {
        state.SkipWithError("login failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(wpi_con_is_active(s.con));
    wpi_logout(s.con);
}

void BM_LivenessDetectOn(benchmark::State &state)
{
    liveness(state, "1");
}
BENCHMARK(BM_LivenessDetectOn)->UseRealTime();

void BM_LivenessDetectOff(benchmark::State &state)
{
    liveness(state, "0");
}
BENCHMARK(BM_LivenessDetectOff)->UseRealTime();

void BM_FailoverClosedAToB(benchmark::State &state)
{
    uint16_t relay_port = g_relay.port();
    if (!write_conf("AUTO_RECONNECT = (1)\n")) {
        state.SkipWithError("cannot write the service-name file");
        return;
    }
    Session s;
    for (auto _ : state) {
        state.PauseTiming();
        if (wpi_login(s.con, "FO", "SYSDBA", "Bench12345") != WSQL_SUCCESS) {
            state.SkipWithError("login at A failed");
            break;
        }
        g_relay.drop();
        state.ResumeTiming();
        dhstmt st = nullptr;
        // The lost connection, then the move: A refuses, B takes the login.
        int16_t r = wpi_alloc_stmt(s.con, &st);
        state.PauseTiming();
        int32_t code = 0;
        wpi_get_diag_rec(WSQL_HANDLE_DBC, s.con, 1, &code, nullptr, 0, nullptr);
        wpi_logout(s.con);
        bool relisten = g_relay.listen_on(relay_port);
        state.ResumeTiming();
        if (r != WSQL_ERROR || code != WPI_ERR_SWITCHED) {
            state.SkipWithError("the move did not reach B");
            break;
        }
        if (!relisten) {
            state.SkipWithError("the relay cannot listen again");
            break;
        }
    }
}
BENCHMARK(BM_FailoverClosedAToB)->UseRealTime();

void BM_FreshLoginToB(benchmark::State &state)
{
    if (!write_conf("")) {
        state.SkipWithError("cannot write the service-name file");
        return;
    }
    Session s;
    std::string b = g_bench.peer_addr();
    for (auto _ : state) {
        if (wpi_login(s.con, b.c_str(), "SYSDBA", "Bench12345") != WSQL_SUCCESS) {
            state.SkipWithError("login at B failed");
            break;
        }
        state.PauseTiming();
        wpi_logout(s.con);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FreshLoginToB)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (!g_bench.start("failover",
                       {"--account", "SYSDBA/Bench12345", "--plain", "--time-limit", "600"},
                       no_echo) ||
        !g_relay.listen_on(0)) {
        fprintf(stderr, "bench_failover: cannot start the peer or the relay\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_relay.drop();
    g_bench.stop();
    return 0;
}
