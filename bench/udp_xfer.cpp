// Reliable UDP over loopback: a message sent from one port to another that
// answers with one byte, in the windowed mode (block count 32, 2 MB) and
// stop-and-wait (100 KB), beside the same bytes as raw 512-byte datagrams
// sent the same way: for the windowed mode up to 32 in flight, each
// acknowledged by a 14-byte datagram (the size of the windowed mode's
// acknowledgement without losses), the sender waiting for one only when
// the window is full; for stop-and-wait each acknowledged by a 9-byte
// datagram before the next goes; and beside a TCP loopback transfer of the
// message with a one-byte answer. The first transfer of a fresh process is
// timed for both protocols as well; a table after the runs gives each
// ratio, the steady ones beside their target (at least half the raw
// exchange's rate: at most twice its time). First use is only reported: in
// a fresh process where the scheduler puts the threads of each side moves
// either contender's time by a third or more.
//   build/bench/bench_udp_xfer --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bench_ratio.h"
#include "wv/comm_udp.h"
#include "wv/mem.h"

namespace
{

int bound(int type)
{
    int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    return s;
}

void pair_up(int a, int b)
{
    sockaddr_in sa{};
    socklen_t l = sizeof sa;
    getsockname(b, reinterpret_cast<sockaddr *>(&sa), &l);
    connect(a, reinterpret_cast<sockaddr *>(&sa), l);
    getsockname(a, reinterpret_cast<sockaddr *>(&sa), &l);
    connect(b, reinterpret_cast<sockaddr *>(&sa), l);
}

// Two ports, b answering every message with one byte from its own thread.
struct Pair {
    vioudp_sys *cs = vioudp_init_sys(1);
    vioudp_sys *ss = vioudp_init_sys(0);
    comm_port a{}, b{};
    std::thread server;

    Pair(uint8_t mode, uint8_t blocks)
    {
        int sa = bound(SOCK_DGRAM), sb = bound(SOCK_DGRAM);
        int big = 4 << 20;
        setsockopt(sa, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        setsockopt(sb, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        pair_up(sa, sb);
        comm_port_init_low(&a, VIO_TYPE_UDP);
        comm_port_init_low(&b, VIO_TYPE_UDP);
        wv_vio_setsocket(&a.vio, static_cast<uint64_t>(sa));
        wv_vio_setsocket(&b.vio, static_cast<uint64_t>(sb));
        vioudp_udp_create(nullptr, &a.vio, cs, 0, mode, 60, blocks);
        vioudp_udp_create(nullptr, &b.vio, ss, 0, mode, 60, blocks);
        server = std::thread([this] {
            std::vector<uint8_t> buf(4096);
            for (;;) {
                uint8_t *p = buf.data();
                uint32_t len = 0;
                if (vioudp_msg_recv(nullptr, nullptr, &b, &len, &p, 4096) != 1)
                    return;
                if (p != buf.data())
                    mem_free(nullptr, p);
                uint8_t one = 1;
                if (vioudp_msg_send(&b, &one, 1) != 1)
                    return;
            }
        });
    }
    ~Pair()
    {
        comm_server_disconnect_port(&a);
        server.join();
        comm_server_disconnect_port(&b);
        comm_port_deinit(nullptr, &a);
        comm_port_deinit(nullptr, &b);
        vioudp_deinit_sys(cs);
        vioudp_deinit_sys(ss);
    }
    bool round(const std::vector<uint8_t> &m)
    {
        if (vioudp_msg_send(&a, m.data(), static_cast<uint32_t>(m.size())) != 1)
            return false;
        uint8_t buf[64];
        uint8_t *p = buf;
        uint32_t len = 0;
        return vioudp_msg_recv(nullptr, nullptr, &a, &len, &p, sizeof buf) == 1 && len == 1;
    }
};

// The competitor: the same 512-byte datagrams, each acknowledged by the
// receiver, up to `window` of them unacknowledged at a time, and a one-byte
// answer at the end. A window of 1 is stop-and-wait.
struct RawPair {
    int sa = bound(SOCK_DGRAM), sb = bound(SOCK_DGRAM);
    size_t total, blocks, window, ack_len;
    std::atomic<bool> stop{false};
    std::thread server;

    RawPair(size_t bytes, size_t win, size_t ack)
        : total(bytes), blocks((bytes + 498) / 499), window(win), ack_len(ack)
    {
        int big = 4 << 20;
        setsockopt(sa, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        setsockopt(sb, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        pair_up(sa, sb);
        server = std::thread([this] {
            uint8_t buf[600] = {};
            size_t got = 0;
            while (!stop.load()) {
                ssize_t n = recv(sb, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                send(sb, buf, ack_len, 0);
                if (++got == blocks) {
                    got = 0;
                    send(sb, buf, 1, 0);
                }
            }
        });
    }
    ~RawPair()
    {
        stop = true;
        shutdown(sb, SHUT_RDWR);
        server.join();
        close(sa);
        close(sb);
    }
    // Sends while the window has room, else waits for the oldest block's
    // acknowledgement: once the window is full every send follows one
    // acknowledgement, with the rest of the window still in flight, and no
    // call is spent asking for acknowledgements that have not come.
    bool round(const std::vector<uint8_t> &m)
    {
        size_t sent = 0, acked = 0;
        uint8_t ack[64];
        while (acked < blocks) {
            if (sent < blocks && sent - acked < window) {
                const size_t n = sent + 1 == blocks ? total - sent * 499 + 13 : 512;
                if (send(sa, m.data(), n, 0) != static_cast<ssize_t>(n))
                    return false;
                sent++;
                continue;
            }
            if (recv(sa, ack, sizeof ack, 0) != static_cast<ssize_t>(ack_len))
                return false;
            acked++;
        }
        return recv(sa, ack, sizeof ack, 0) == 1;
    }
};

// The raw counterpart of each mode.
constexpr size_t kRawWindow = 32, kRawWindowAck = 14, kRawStopAck = 9;

// The first message of a fresh process: each iteration a forked child makes
// the two ports and the answering thread, then times one message (the
// transport's code cold there). Registered ahead of the steady runs, so that
// no transfer has run in this process before the forks.
template <typename Link> void first_round(benchmark::State &st, Link make)
{
    const std::vector<uint8_t> m(static_cast<size_t>(st.range(0)), 0x5A);
    for (auto _ : st) {
        const double ns = wvbench::in_child_ns([&] {
            auto link = make();
            const double t0 = wvbench::now_ns();
            return link->round(m) ? wvbench::now_ns() - t0 : -1.0;
        });
        if (ns < 0) {
            st.SkipWithError("the child process failed");
            return;
        }
        st.SetIterationTime(ns * 1e-9);
    }
}

void BM_FirstUdpWindowed32(benchmark::State &st)
{
    first_round(st, [] { return std::make_unique<Pair>(2, 32); });
}
void BM_FirstUdpStopAndWait(benchmark::State &st)
{
    first_round(st, [] { return std::make_unique<Pair>(1, 8); });
}
void BM_FirstRawWindowed32(benchmark::State &st)
{
    first_round(st, [&st] {
        return std::make_unique<RawPair>(static_cast<size_t>(st.range(0)), kRawWindow,
                                         kRawWindowAck);
    });
}
void BM_FirstRawStopAndWait(benchmark::State &st)
{
    first_round(st, [&st] {
        return std::make_unique<RawPair>(static_cast<size_t>(st.range(0)), 1, kRawStopAck);
    });
}
// One child per iteration; fewer for the 2 MB message, whose one transfer
// takes 50 to 100 ms.
void first_2mb(benchmark::internal::Benchmark *b)
{
    b->Arg(2 << 20)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
}
void first_100kb(benchmark::internal::Benchmark *b)
{
    b->Arg(100 << 10)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_FirstUdpWindowed32)->Apply(first_2mb);
BENCHMARK(BM_FirstUdpStopAndWait)->Apply(first_100kb);
BENCHMARK(BM_FirstRawWindowed32)->Apply(first_2mb);
BENCHMARK(BM_FirstRawStopAndWait)->Apply(first_100kb);

void run_udp(benchmark::State &st, uint8_t mode, uint8_t blocks)
{
    std::vector<uint8_t> m(static_cast<size_t>(st.range(0)), 0x5A);
    Pair p(mode, blocks);
    for (auto _ : st) {
        if (!p.round(m)) {
            st.SkipWithError("transfer failed");
            break;
        }
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_UdpWindowed32(benchmark::State &st)
{
    run_udp(st, 2, 32);
}
BENCHMARK(BM_UdpWindowed32)->Arg(2 << 20)->UseRealTime();

void BM_UdpStopAndWait(benchmark::State &st)
{
    run_udp(st, 1, 8);
}
BENCHMARK(BM_UdpStopAndWait)->Arg(100 << 10)->UseRealTime();

void run_raw(benchmark::State &st, size_t window, size_t ack_len)
{
    const std::vector<uint8_t> m(static_cast<size_t>(st.range(0)), 0x5A);
    RawPair p(m.size(), window, ack_len);
    for (auto _ : st) {
        if (!p.round(m)) {
            st.SkipWithError("transfer failed");
            break;
        }
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_RawWindowed32(benchmark::State &st)
{
    run_raw(st, kRawWindow, kRawWindowAck);
}
BENCHMARK(BM_RawWindowed32)->Arg(2 << 20)->UseRealTime();

void BM_RawStopAndWait(benchmark::State &st)
{
    run_raw(st, 1, kRawStopAck);
}
BENCHMARK(BM_RawStopAndWait)->Arg(100 << 10)->UseRealTime();

// TCP loopback beside them: the message and a one-byte answer.
void BM_TcpLoopback(benchmark::State &st)
{
    int lsn = bound(SOCK_STREAM);
    listen(lsn, 1);
    sockaddr_in sa{};
    socklen_t l = sizeof sa;
    getsockname(lsn, reinterpret_cast<sockaddr *>(&sa), &l);
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(c, reinterpret_cast<sockaddr *>(&sa), l);
    int s = accept(lsn, nullptr, nullptr);
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const size_t total = static_cast<size_t>(st.range(0));
    std::thread server([&] {
        std::vector<uint8_t> buf(65536);
        size_t got = 0;
        for (;;) {
            ssize_t n = recv(s, buf.data(), buf.size(), 0);
            if (n <= 0)
                return;
            got += static_cast<size_t>(n);
            if (got >= total) {
                got -= total;
                send(s, buf.data(), 1, 0);
            }
        }
    });
    std::vector<uint8_t> m(total, 0x5A);
    for (auto _ : st) {
        size_t off = 0;
        while (off < total) {
            ssize_t w = send(c, m.data() + off, total - off, 0);
            if (w <= 0)
                break;
            off += static_cast<size_t>(w);
        }
        uint8_t b;
        recv(c, &b, 1, 0);
    }
    shutdown(c, SHUT_RDWR);
    server.join();
    close(c);
    close(s);
    close(lsn);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_TcpLoopback)->Arg(2 << 20)->Arg(100 << 10)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        // At least half the raw exchange's rate is at most twice its time.
        rep.ratios(
            {{"BM_UdpWindowed32/2097152/real_time", "BM_RawWindowed32/2097152/real_time", 2.0},
             {"BM_UdpStopAndWait/102400/real_time", "BM_RawStopAndWait/102400/real_time", 2.0},
             {"BM_FirstUdpWindowed32/2097152/iterations:5/manual_time",
              "BM_FirstRawWindowed32/2097152/iterations:5/manual_time", 0},
             {"BM_FirstUdpStopAndWait/102400/iterations:15/manual_time",
              "BM_FirstRawStopAndWait/102400/iterations:15/manual_time", 0},
             {"BM_UdpWindowed32/2097152/real_time", "BM_TcpLoopback/2097152/real_time", 0},
             {"BM_UdpStopAndWait/102400/real_time", "BM_TcpLoopback/102400/real_time", 0}},
            {.ours = 54, .theirs = 62});
    });
}
