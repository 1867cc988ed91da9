// Local IPC between two processes: 64-byte round trips and 2 MiB replies
// through the transport's segment, beside a pipe ping-pong of the same
// sizes and a TCP loopback exchange. The server is a child process serving
// one connection from the library's own pieces (listener objects under a
// private WV_HOME, a port of kind 2 whose block it made).
// After the runs a table gives each ratio beside its target, and the copies
// a 2 MiB reply cannot do without beside TCP's time (the limit: two copies in
// one thread, or one when they overlap).
//   build/bench/bench_ipc_ping --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/comm_ipc.h"
#include "wv/mem.h"

namespace
{

constexpr uint32_t kBig = IPC_SEG_SIZE; // a whole segment, header included

// The server: the listener's objects, one client, then echo of the size the
// request names in its first body word (64 bytes, or a whole segment).
void serve_child(int ready_fd)
{
    ipc_info info;
    ipc_info_init(&info);
    ipc_sema lw{-1, -1}, lr{-1, -1}, mx{-1, -1};
    if (ipc_info_create(&info, IPC_LSNR_INFO_KEY, IPC_LSNR_INFO_SIZE, 1) != 0 ||
        ipc_info_attach(&info) != 0 || !ipc_sema_create(&lw, IPC_LSNR_WRITE_KEY, 1) ||
        !ipc_sema_create(&lr, IPC_LSNR_READ_KEY, 1) ||
        !ipc_mutex_create(&mx, IPC_LSNR_MUTEX_KEY, 1))
        _exit(2);
    comm_port port;
    comm_port_init_low(&port, VIO_TYPE_IPC);
    ipc_info *b = comm_ipc_info(&port);
    if (b == nullptr || ipc_info_create(b, 16, static_cast<int32_t>(IPC_SEG_SIZE), 1) != 0 ||
        ipc_info_attach(b) != 0 || !ipc_sema_create(&b->read, 17, 1) ||
        !ipc_sema_create(&b->write, 18, 1))
        _exit(2);
    // Its buffers are made before it is ready, as the pipe server's are.
    std::vector<uint8_t> big(kBig, 0x33);
    std::vector<uint8_t> in(kBig);
    (void)!write(ready_fd, "R", 1);
    ipc_sema_p(&lw);
    int32_t pid = 0;
    memcpy(&pid, info.addr, 4);
    b->peer_pid = pid;
    int32_t keys[4] = {static_cast<int32_t>(getpid()), 16, 17, 18};
    memcpy(info.addr, keys, sizeof keys);
    ipc_sema_v(&lr);
    for (;;) {
        uint8_t *p = in.data();
        uint32_t len = 0;
        if (comm_ipc_msg_recv(nullptr, nullptr, &port, &len, &p, kBig) != 1)
            break;
        uint32_t want = 0;
        memcpy(&want, p + COMM_MSG_HDR_LEN, 4);
        if (want == 1)
            break; // the client is done
        uint8_t *out = want == kBig ? big.data() : p;
        uint32_t n = want == kBig ? kBig : len;
        uint32_t body = n - COMM_MSG_HDR_LEN;
        memcpy(out + COMM_MSG_LEN_OFF, &body, 4);
        if (comm_ipc_msg_send(&port, out, n) != 1)
            break;
    }
    comm_port_deinit(nullptr, &port);
    ipc_info_deinit(&info);
    ipc_sema_free(&lw);
    ipc_sema_free(&lr);
    ipc_mutex_free(&mx);
    _exit(0);
}

struct IpcServer {
    pid_t pid = -1;
    comm_port port{};
    std::string home;
    bool ok = false;
    IpcServer()
    {
        char tmpl[] = "/tmp/wvipcbenchXXXXXX";
        home = mkdtemp(tmpl);
        setenv("WV_HOME", home.c_str(), 1);
        int rd[2];
        if (pipe(rd) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(rd[0]);
            serve_child(rd[1]);
        }
        close(rd[1]);
        char c = 0;
        ok = read(rd[0], &c, 1) == 1;
        close(rd[0]);
        comm_port_init_low(&port, VIO_TYPE_IPC);
        port.ipc.side = 'C';
        ok = ok && comm_server_connect_port(nullptr, &port, "localhost", 0) == 1;
    }
    ~IpcServer()
    {
        // Told to stop, the server removes its objects itself.
        std::vector<uint8_t> req(COMM_MSG_HDR_LEN + 64, 0);
        uint32_t body = 64, quit = 1;
        memcpy(req.data() + COMM_MSG_LEN_OFF, &body, 4);
        memcpy(req.data() + COMM_MSG_HDR_LEN, &quit, 4);
        if (!ok || comm_ipc_msg_send(&port, req.data(), static_cast<uint32_t>(req.size())) != 1)
            kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        comm_port_deinit(nullptr, &port);
        rmdir(home.c_str());
    }
};

bool rw_all(int fd, uint8_t *p, size_t n, bool w)
{
    while (n > 0) {
        ssize_t r = w ? write(fd, p, n) : read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// A child answering on two pipes: the request on up, a reply of the size it
// asks for on down. This side keeps up[1] and down[0]; -1 when none started.
// It returns once the child is ready to serve.
pid_t start_pipe_server(int up[2], int down[2])
{
    if (pipe(up) != 0 || pipe(down) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(up[1]);
        close(down[0]);
        std::vector<uint8_t> buf(kBig);
        // Ready only once its buffer is made, as the IPC server is.
        uint8_t ready = 'R';
        if (!rw_all(down[1], &ready, 1, true))
            _exit(0);
        for (;;) {
            uint32_t want = 0;
            if (!rw_all(up[0], buf.data(), 128, false))
                _exit(0);
            memcpy(&want, buf.data() + COMM_MSG_HDR_LEN, 4);
            if (!rw_all(down[1], buf.data(), want, true))
                _exit(0);
        }
    }
    close(up[0]);
    close(down[1]);
    uint8_t ready = 0;
    if (pid < 0 || !rw_all(down[0], &ready, 1, false)) {
        close(up[1]);
        close(down[0]);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// The first exchange of a fresh process: a client forked from here (its
// code cold) starts its server, waits until the server reported ready and
// then times its first 64-byte round trip (ns, or -1). Each side has one
// client and one server process. The figure is the median of kFirstRuns
// such clients: a forked process that waits for a core now and then (other
// work on the machine) would otherwise make the mean a measure of the
// scheduler, not of the first use. Registered ahead of the steady runs, so
// that (without random interleaving) no client code has run in this process
// before the forks.
constexpr int kFirstRuns = 75;

template <typename Fn> void first_exchange(benchmark::State &st, Fn fn)
{
    for (auto _ : st) {
        std::vector<double> runs;
        for (int i = 0; i < kFirstRuns; i++) {
            const double ns = wvbench::in_child_ns(fn);
            if (ns < 0) {
                st.SkipWithError("the client process failed");
                return;
            }
            runs.push_back(ns);
        }
        std::sort(runs.begin(), runs.end());
        st.counters["min_us"] = runs.front() / 1e3;
        st.counters["max_us"] = runs.back() / 1e3;
        st.SetIterationTime(runs[runs.size() / 2] * 1e-9);
    }
}

void BM_FirstIpcRoundTrip(benchmark::State &st)
{
    first_exchange(st, [] {
        IpcServer s;
        if (!s.ok)
            return -1.0;
        std::vector<uint8_t> req(COMM_MSG_HDR_LEN + 64, 0);
        uint32_t body = 64, reply = 128;
        memcpy(req.data() + COMM_MSG_LEN_OFF, &body, 4);
        memcpy(req.data() + COMM_MSG_HDR_LEN, &reply, 4);
        std::vector<uint8_t> in(kBig);
        uint8_t *p = in.data();
        uint32_t len = 0;
        const double t0 = wvbench::now_ns();
        if (comm_ipc_msg_send(&s.port, req.data(), static_cast<uint32_t>(req.size())) != 1 ||
            comm_ipc_msg_recv(nullptr, nullptr, &s.port, &len, &p, kBig) != 1)
            return -1.0;
        return wvbench::now_ns() - t0;
    });
}
BENCHMARK(BM_FirstIpcRoundTrip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_FirstPipePingPong(benchmark::State &st)
{
    first_exchange(st, [] {
        int up[2], down[2];
        const pid_t pid = start_pipe_server(up, down);
        if (pid < 0)
            return -1.0;
        std::vector<uint8_t> buf(kBig, 0);
        const uint32_t reply = 128;
        memcpy(buf.data() + COMM_MSG_HDR_LEN, &reply, 4);
        const double t0 = wvbench::now_ns();
        const bool ok =
            rw_all(up[1], buf.data(), 128, true) && rw_all(down[0], buf.data(), reply, false);
        const double ns = wvbench::now_ns() - t0;
        close(up[1]);
        close(down[0]);
        waitpid(pid, nullptr, 0);
        return ok ? ns : -1.0;
    });
}
BENCHMARK(BM_FirstPipePingPong)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_IpcRoundTrip(benchmark::State &st)
{
    IpcServer s;
    if (!s.ok) {
        st.SkipWithError("IPC server did not start");
        return;
    }
    const uint32_t reply = static_cast<uint32_t>(st.range(0));
    std::vector<uint8_t> req(COMM_MSG_HDR_LEN + 64, 0);
    uint32_t body = 64;
    memcpy(req.data() + COMM_MSG_LEN_OFF, &body, 4);
    memcpy(req.data() + COMM_MSG_HDR_LEN, &reply, 4);
    std::vector<uint8_t> in(kBig);
    for (auto _ : st) {
        uint8_t *p = in.data();
        uint32_t len = 0;
        if (comm_ipc_msg_send(&s.port, req.data(), static_cast<uint32_t>(req.size())) != 1 ||
            comm_ipc_msg_recv(nullptr, nullptr, &s.port, &len, &p, kBig) != 1) {
            st.SkipWithError("exchange failed");
            break;
        }
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_IpcRoundTrip)->Arg(128)->Arg(kBig)->UseRealTime();

// Two pipes between two processes: the request, then a reply of the size asked.
void BM_PipePingPong(benchmark::State &st)
{
    int up[2], down[2];
    const pid_t pid = start_pipe_server(up, down);
    if (pid < 0)
        return;
    const uint32_t reply = static_cast<uint32_t>(st.range(0));
    std::vector<uint8_t> buf(kBig, 0);
    for (auto _ : st) {
        memcpy(buf.data() + COMM_MSG_HDR_LEN, &reply, 4);
        if (!rw_all(up[1], buf.data(), 128, true) || !rw_all(down[0], buf.data(), reply, false)) {
            st.SkipWithError("pipe failed");
            break;
        }
    }
    close(up[1]);
    close(down[0]);
    waitpid(pid, nullptr, 0);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_PipePingPong)->Arg(128)->Arg(kBig)->UseRealTime();

// TCP loopback between two processes, the same exchange.
void BM_TcpPingPong(benchmark::State &st)
{
    int lsn = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof sa;
    bind(lsn, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    getsockname(lsn, reinterpret_cast<sockaddr *>(&sa), &l);
    listen(lsn, 1);
    pid_t pid = fork();
    if (pid == 0) {
        int s = accept(lsn, nullptr, nullptr);
        int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<uint8_t> buf(kBig);
        for (;;) {
            uint32_t want = 0;
            if (!rw_all(s, buf.data(), 128, false))
                _exit(0);
            memcpy(&want, buf.data() + COMM_MSG_HDR_LEN, 4);
            if (!rw_all(s, buf.data(), want, true))
                _exit(0);
        }
    }
    int c = socket(AF_INET, SOCK_STREAM, 0);
    connect(c, reinterpret_cast<sockaddr *>(&sa), l);
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const uint32_t reply = static_cast<uint32_t>(st.range(0));
    std::vector<uint8_t> buf(kBig, 0);
    for (auto _ : st) {
        memcpy(buf.data() + COMM_MSG_HDR_LEN, &reply, 4);
        if (!rw_all(c, buf.data(), 128, true) || !rw_all(c, buf.data(), reply, false)) {
            st.SkipWithError("tcp failed");
            break;
        }
    }
    close(c);
    waitpid(pid, nullptr, 0);
    close(lsn);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_TcpPingPong)->Arg(128)->Arg(kBig)->UseRealTime();

// What limits a 2 MiB reply through a segment: its bytes copied into the
// segment and out of it. Both copies in one thread are what a reply costs
// when the receiver starts only once the whole reply is in; one copy is the
// least when the two copies run side by side on two cores.
void BM_SegmentCopies(benchmark::State &st)
{
    const int copies = static_cast<int>(st.range(0));
    std::vector<uint8_t> src(kBig, 0x33), dst(kBig);
    auto *seg = static_cast<uint8_t *>(
        mmap(nullptr, kBig, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (seg == MAP_FAILED) {
        st.SkipWithError("mmap failed");
        return;
    }
    memset(seg, 0, kBig);
    for (auto _ : st) {
        if (copies == 2)
            memcpy(seg, src.data(), kBig);
        memcpy(dst.data(), seg, kBig);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    munmap(seg, kBig);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * kBig);
}
BENCHMARK(BM_SegmentCopies)->ArgName("copies")->Arg(2)->Arg(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Buffers of 2 MiB go back to the system when freed. Left to glibc, the
    // first one freed raises the mapping threshold, and the later ones then
    // stay in this process's heap: every first-use client forked after a
    // steady run would inherit megabytes of copy-on-write pages that a fresh
    // application does not have, and pay for them inside its timed exchange.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        // 3x faster than TCP is a time at most a third of its.
        const std::string big = "/" + std::to_string(kBig) + "/real_time";
        rep.ratios({{"BM_IpcRoundTrip/128/real_time", "BM_PipePingPong/128/real_time", 1.2},
                    {"BM_FirstIpcRoundTrip/iterations:1/manual_time",
                     "BM_FirstPipePingPong/iterations:1/manual_time", 1.2},
                    {"BM_IpcRoundTrip/128/real_time", "BM_TcpPingPong/128/real_time", 0},
                    {"BM_IpcRoundTrip" + big, "BM_TcpPingPong" + big, 1.0 / 3},
                    {"BM_IpcRoundTrip" + big, "BM_PipePingPong" + big, 0},
                    {"BM_SegmentCopies/copies:2/real_time", "BM_TcpPingPong" + big, 0},
                    {"BM_SegmentCopies/copies:1/real_time", "BM_TcpPingPong" + big, 0},
                    {"BM_IpcRoundTrip" + big, "BM_SegmentCopies/copies:1/real_time", 0}},
                   {.ours = 34, .theirs = 34});
    });
}
