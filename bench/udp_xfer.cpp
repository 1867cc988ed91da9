// Reliable UDP over loopback: a message sent from one port to another that
// answers with one byte, in the windowed mode (block count 32, 2 MB) and
// stop-and-wait (100 KB), beside the same bytes as raw 512-byte datagrams
// each acknowledged by a 9-byte datagram before the next goes, and beside a
// TCP loopback transfer of the message with a one-byte answer.
//   build/bench/bench_udp_xfer
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <thread>
#include <vector>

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

// The competitor: the same 512-byte datagrams, each acknowledged before the
// next, and a one-byte answer at the end.
void BM_RawDatagramsOneAckEach(benchmark::State &st)
{
    int sa = bound(SOCK_DGRAM), sb = bound(SOCK_DGRAM);
    pair_up(sa, sb);
    const size_t total = static_cast<size_t>(st.range(0));
    const size_t blocks = (total + 498) / 499;
    std::atomic<bool> stop{false};
    std::thread server([&] {
        uint8_t buf[600];
        size_t got = 0;
        while (!stop.load()) {
            ssize_t n = recv(sb, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            send(sb, buf, 9, 0);
            if (++got == blocks) {
                got = 0;
                send(sb, buf, 1, 0);
            }
        }
    });
    uint8_t blk[512] = {};
    uint8_t ack[64];
    for (auto _ : st) {
        for (size_t i = 0; i < blocks; i++) {
            size_t n = i + 1 == blocks ? total - i * 499 + 13 : 512;
            send(sa, blk, n, 0);
            recv(sa, ack, sizeof ack, 0);
        }
        recv(sa, ack, sizeof ack, 0);
    }
    stop = true;
    shutdown(sb, SHUT_RDWR);
    server.join();
    close(sa);
    close(sb);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_RawDatagramsOneAckEach)->Arg(2 << 20)->Arg(100 << 10)->UseRealTime();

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

BENCHMARK_MAIN();
