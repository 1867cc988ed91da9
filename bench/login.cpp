// Login and logout over loopback against the test peer program (a child
// process), beside what the same round trips cost without the library: a
// bare TCP connect, then the five request/reply exchanges a login and
// logout make, each of the same request and reply sizes, with a raw server,
// then close. Also the liveness round trip beside a raw 64-byte ping-pong.
// Login encryption is off (the file says so) and the peer offers no key
// exchange: what is measured is the library's own path. A second peer does
// the key exchange, reached through a service name whose section turns
// login encryption on: the same logins with the session key made and the
// credentials enciphered, beside raw round trips of those sizes.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_peer.h"
#include "bench_ratio.h"
#include "wv/wpi.h"

namespace
{

wvbench::PeerBench g_bench;
wvbench::PeerBench g_kx;
const char kKxService[] = "wvbench_kx";
using wvbench::raw_connect;
using wvbench::read_all;
using wvbench::write_all;

// The request and reply sizes of what a login and logout put on the wire
// with this peer: the startup, the login, the allocation of the statement
// that reads the server's parameters, its execute (the reply carries the
// rows), and its free. The logout of a TCP connection sends nothing: it
// closes the socket.
struct Trip {
    uint32_t request, reply;
};
constexpr Trip kLoginTrips[] = {{84, 101}, {121, 149}, {64, 64}, {185, 184}, {64, 64}};
// With the key exchange the startup carries the public keys and the login
// the enciphered credentials.
constexpr Trip kKxTrips[] = {{152, 169}, {121, 149}, {64, 64}, {185, 184}, {64, 64}};
// The largest frame either side makes.
constexpr uint32_t kFrameMax = 4096;

// Each request starts with its own length and the length of the reply it
// asks for, so that the request on the wire is no longer than the
// library's; the reply is that many bytes. The server takes a request with
// one read where the stream allows, as the peer does.
void raw_server_conn(int fd)
{
    uint8_t buf[kFrameMax] = {};
    for (;;) {
        uint32_t have = 0, len[2] = {sizeof len, 0};
        while (have < sizeof len || have < len[0]) {
            const ssize_t r = read(fd, buf + have, kFrameMax - have);
            if (r <= 0)
                break;
            have += static_cast<uint32_t>(r);
            if (have >= sizeof len)
                memcpy(len, buf, sizeof len);
        }
        if (have < sizeof len || len[0] < sizeof len || len[0] > kFrameMax || have != len[0] ||
            len[1] > kFrameMax || !write_all(fd, buf, len[1]))
            break;
    }
    close(fd);
}

// One exchange of the raw client; the request's bytes after its two lengths
// are whatever the buffer holds.
bool raw_trip(int fd, uint32_t request, uint32_t reply)
{
    static uint8_t out[kFrameMax], in[kFrameMax];
    const uint32_t len[2] = {request, reply};
    memcpy(out, len, sizeof len);
    return write_all(fd, out, request) && read_all(fd, in, reply);
}

// The raw competitor of one login and logout.
template <size_t N> bool raw_login_logout(const wvbench::PeerBench &b, const Trip (&trips)[N])
{
    int fd = raw_connect(b.echo_port);
    if (fd < 0)
        return false;
    bool ok = true;
    for (const Trip &t : trips)
        ok = ok && raw_trip(fd, t.request, t.reply);
    close(fd);
    return ok;
}

// The key-exchange peer starts last: the file of service names the library
// reads is its, and names it with login encryption on.
bool start()
{
    if (!g_bench.start("login",
                       {"--account", "SYSDBA/Bench12345", "--plain", "--time-limit", "600"},
                       raw_server_conn) ||
        !g_kx.start("login_kx", {"--account", "SYSDBA/Bench12345", "--time-limit", "600"},
                    raw_server_conn))
        return false;
    FILE *f = fopen((g_kx.dir + "/wv_svc.conf").c_str(), "a");
    if (f == nullptr)
        return false;
    fprintf(f, "%s = (127.0.0.1:%u)\n[%s]\nLOGIN_ENCRYPT = (1)\n", kKxService, g_kx.peer_port,
            kKxService);
    return fclose(f) == 0;
}

struct Handles {
    dhenv env = nullptr;
    dhcon con = nullptr;
    std::string addr;
    explicit Handles(std::string a) : addr(std::move(a))
    {
        wpi_alloc_env(&env);
        wpi_alloc_con(env, &con);
    }
    ~Handles()
    {
        wpi_free_con(con);
        wpi_free_env(env);
    }
    Handles(const Handles &) = delete;
    Handles &operator=(const Handles &) = delete;

    bool login_logout()
    {
        if (wpi_login(con, addr.c_str(), "SYSDBA", "Bench12345") != WSQL_SUCCESS)
            return false;
        return wpi_logout(con) == WSQL_SUCCESS;
    }
};

// The nanoseconds op took, or -1 when it failed.
template <typename Op> double timed(Op op)
{
    const double t0 = wvbench::now_ns();
    const bool ok = op();
    const double t = wvbench::now_ns() - t0;
    return ok ? t : -1;
}

// Each iteration's time is what run gives back from a fresh child.
template <typename Run> void first_use_of(benchmark::State &state, Run run)
{
    for (auto _ : state) {
        const double ns = wvbench::in_child_ns(run);
        if (ns < 0) {
            state.SkipWithError("first use failed");
            return;
        }
        state.SetIterationTime(ns * 1e-9);
    }
}

// First use: one login and logout in a fresh child in which the library has
// never logged in; the handles are allocated there before the timing, as an
// application has them before it logs in.
void first_login_logout(benchmark::State &state, const std::string &addr)
{
    first_use_of(state, [&addr] {
        Handles h(addr);
        return timed([&h] { return h.login_logout(); });
    });
}

void BM_FirstLoginLogout(benchmark::State &state)
{
    first_login_logout(state, g_bench.peer_addr());
}

void BM_FirstLoginLogoutKx(benchmark::State &state)
{
    first_login_logout(state, kKxService);
}

template <size_t N>
void first_raw_trips(benchmark::State &state, const wvbench::PeerBench &b, const Trip (&trips)[N])
{
    first_use_of(state, [&] { return timed([&] { return raw_login_logout(b, trips); }); });
}

void BM_FirstRawLoginTrips(benchmark::State &state)
{
    first_raw_trips(state, g_bench, kLoginTrips);
}

void BM_FirstRawKxTrips(benchmark::State &state)
{
    first_raw_trips(state, g_kx, kKxTrips);
}

void steady_login_logout(benchmark::State &state, const std::string &addr)
{
    Handles h(addr);
    for (auto _ : state) {
        if (!h.login_logout()) {
            state.SkipWithError("login failed");
            break;
        }
    }
}

void BM_LoginLogout(benchmark::State &state)
{
    steady_login_logout(state, g_bench.peer_addr());
}

void BM_LoginLogoutKx(benchmark::State &state)
{
    steady_login_logout(state, kKxService);
}

template <size_t N>
void steady_raw_trips(benchmark::State &state, const wvbench::PeerBench &b, const Trip (&trips)[N])
{
    for (auto _ : state) {
        if (!raw_login_logout(b, trips)) {
            state.SkipWithError("raw exchange failed");
            break;
        }
    }
}

void BM_RawLoginTrips(benchmark::State &state)
{
    steady_raw_trips(state, g_bench, kLoginTrips);
}

void BM_RawKxTrips(benchmark::State &state)
{
    steady_raw_trips(state, g_kx, kKxTrips);
}

// Both contenders in turn within each iteration, so that they meet the
// same load of a shared machine; the counters are the medians of their
// times (a stall of the machine in either does not move them) and their
// ratio.
double median(std::vector<double> &v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

template <size_t N>
void paired(benchmark::State &state, const std::string &addr, const wvbench::PeerBench &b,
            const Trip (&trips)[N])
{
    Handles h(addr);
    std::vector<double> ours, raw;
    for (auto _ : state) {
        const double a = timed([&h] { return h.login_logout(); });
        const double r = timed([&] { return raw_login_logout(b, trips); });
        if (a < 0 || r < 0) {
            state.SkipWithError("login or raw exchange failed");
            return;
        }
        ours.push_back(a);
        raw.push_back(r);
    }
    if (ours.empty())
        return;
    const double o = median(ours), w = median(raw);
    state.counters["ours_us"] = o / 1e3;
    state.counters["raw_us"] = w / 1e3;
    state.counters["ours/raw"] = o / w;
}

void BM_PairedLoginLogout(benchmark::State &state)
{
    paired(state, g_bench.peer_addr(), g_bench, kLoginTrips);
}

void BM_PairedLoginLogoutKx(benchmark::State &state)
{
    paired(state, kKxService, g_kx, kKxTrips);
}

void BM_Liveness(benchmark::State &state)
{
    Handles h(g_bench.peer_addr());
    if (wpi_login(h.con, h.addr.c_str(), "SYSDBA", "Bench12345") != WSQL_SUCCESS) {
        state.SkipWithError("login failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(wpi_con_is_active(h.con));
    wpi_logout(h.con);
}

// The liveness request is the header alone, and so is its reply.
void BM_RawPingPong64(benchmark::State &state)
{
    int fd = raw_connect(g_bench.echo_port);
    for (auto _ : state) {
        if (fd < 0 || !raw_trip(fd, 64, 64)) {
            state.SkipWithError("raw exchange failed");
            break;
        }
    }
    close(fd);
}

using Fn = void (*)(benchmark::State &);
struct Named {
    const char *name;
    Fn fn;
};

void register_all()
{
    // First use ahead of the steady runs: no login has run in this process
    // before the forks.
    for (const Named &b : {Named{"first/login_logout", BM_FirstLoginLogout},
                           Named{"first/raw_connect_5_trips", BM_FirstRawLoginTrips},
                           Named{"first/login_logout_kx", BM_FirstLoginLogoutKx},
                           Named{"first/raw_connect_5_trips_kx", BM_FirstRawKxTrips}})
        benchmark::RegisterBenchmark(b.name, b.fn)
            ->UseManualTime()
            ->Iterations(100)
            ->Unit(benchmark::kMicrosecond);
    for (const Named &b : {Named{"steady/login_logout", BM_LoginLogout},
                           Named{"steady/raw_connect_5_trips", BM_RawLoginTrips},
                           Named{"steady/login_logout_kx", BM_LoginLogoutKx},
                           Named{"steady/raw_connect_5_trips_kx", BM_RawKxTrips},
                           Named{"paired/login_logout", BM_PairedLoginLogout},
                           Named{"paired/login_logout_kx", BM_PairedLoginLogoutKx},
                           Named{"steady/liveness", BM_Liveness},
                           Named{"steady/raw_ping_pong_64", BM_RawPingPong64}})
        benchmark::RegisterBenchmark(b.name, b.fn)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (!start()) {
        g_kx.stop();
        g_bench.stop();
        fprintf(stderr, "bench_login: cannot start the peer or the raw server\n");
        return 1;
    }
    register_all();
    const int rc = wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        wvbench::UseTable t;
        t.ours = 16;
        t.theirs = 25;
        t.speedup = false;
        t.ratio_head = "ours/raw";
        t.decimals = 0;
        rep.use_table({{"login_logout", "raw_connect_5_trips", "<= 2x", 2.0},
                       {"login_logout_kx", "raw_connect_5_trips_kx", "<= 2x", 2.0},
                       {"liveness", "raw_ping_pong_64", "(reported)", 1e9}},
                      t);
    });
    g_kx.stop();
    g_bench.stop();
    return rc;
}
