// Listener sockets and accepted ports, the cluster-registry frame and the
// ICMP checksum.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm_test_util.h"
#include "wv/comm.h"
#include "wv/mem.h"

using namespace commtest;

namespace
{

// sockaddr_storage holds either family, and the port is read from the field that matches
// ss_family.
uint16_t bound_port(int64_t s)
{
    sockaddr_storage sa{};
    socklen_t l = sizeof sa;
    getsockname(static_cast<int>(s), reinterpret_cast<sockaddr *>(&sa), &l);
    return sa.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in *>(&sa)->sin_port)
                                   : ntohs(reinterpret_cast<sockaddr_in6 *>(&sa)->sin6_port);
}

// A listener of the transport on an ephemeral port.
struct Lsnr {
    // s4 and s6 are the IPv4 and IPv6 listener sockets, with -1 meaning not made. l4 and l6 are
    // the address lengths the call fills in for accept, and r is the call's return code.
    int64_t s4 = -1, s6 = -1;
    uint32_t l4 = 0, l6 = 0;
    int32_t r;
    // With port 0 the kernel picks an ephemeral port, and a null ip leaves the address choice to
    // the callee.
    explicit Lsnr(int32_t ipv6, uint16_t port = 0, const char *ip = nullptr)
    {
        r = comm_create_lsnr_sockets_low_ex(ip, port, &s4, &s6, &l4, &l6, SOCK_STREAM, ipv6);
    }
    // When an IPv6 socket exists it is preferred, and len() follows the same choice, so accept
    // always gets the length that matches the socket.
    int64_t sock() const { return s6 >= 0 ? s6 : s4; }
    uint32_t len() const { return s6 >= 0 ? l6 : l4; }
    ~Lsnr()
    {
        if (s4 >= 0)
            close(static_cast<int>(s4));
        if (s6 >= 0)
            close(static_cast<int>(s6));
    }
};

TEST(Listen, CheckIp)
{
    struct Case {
        const char *ip;
        const char *want;
    } cases[] = {
        {nullptr, nullptr},     {"", nullptr},          {"localhost", nullptr},
        {"LocalHost", nullptr}, {"127.0.0.1", nullptr}, {"::1", "::1"},
        {"0.0.0.0", "0.0.0.0"}, {"no such", nullptr},   {"1.2.3", nullptr},
    };
    for (const Case &c : cases) {
        const char *got = comm_lsnr_check_ip(c.ip);
        if (c.want == nullptr)
            EXPECT_EQ(got, nullptr) << (c.ip ? c.ip : "(null)");
        else
            EXPECT_STREQ(got, c.want);
    }
}

TEST(Listen, AcceptsIntoAPortAndCompletesIt)
{
    // With ipv6 set to 1 only an IPv6 listener is made, yet the client connects to 127.0.0.1. The
    // accept must therefore succeed across families.
    for (int32_t ipv6 : {0, 1}) {
        SCOPED_TRACE(ipv6);
        Lsnr l(ipv6);
        ASSERT_EQ(l.r, 0);
        ASSERT_GE(l.sock(), 0);
        EXPECT_EQ(l.s6 >= 0, ipv6 == 1);
        // The set is a bit array in 64-bit words, where descriptor sd lives in word sd/64 at bit
        // sd%64. For example, descriptor 70 is word 1, bit 6.
        uint64_t set[FD_SETSIZE / 64] = {};
        ASSERT_EQ(comm_listen_one_sock(set, l.sock()), 1);
        EXPECT_NE(set[l.sock() / 64] & (uint64_t{1} << (l.sock() % 64)), 0u);
        comm_port client;
        comm_port_init(&client);
        ASSERT_EQ(comm_server_connect_port(nullptr, &client, "127.0.0.1", bound_port(l.sock())), 1);
        comm_port srv;
        ASSERT_EQ(comm_lsnr_accept_sock(l.sock(), l.len(), &srv), 1);
        // Completing the accepted port is what fills peer_text with the client's address and gives
        // port_no a value.
        ASSERT_EQ(check_new_connection(&srv, 5, 0), 1);
        EXPECT_NE(strstr(srv.vio.peer_text, "127.0.0.1"), nullptr) << srv.vio.peer_text;
        EXPECT_NE(srv.port_no, 0);
        // A frame through the accepted port.
        Bytes m = make_msg(7, 10);
        ASSERT_EQ(comm_inet_msg_send(&client, m.data(), 74), 1);
        Bytes buf(1024);
        uint8_t *p = buf.data();
        uint32_t len = 0;
        ASSERT_EQ(comm_inet_msg_recv(nullptr, nullptr, &srv, &len, &p, 1000, 6, 64), 1);
        EXPECT_EQ(len, 74u);
        comm_server_disconnect_port(&client);
        comm_server_disconnect_port(&srv);
        comm_port_deinit(nullptr, &client);
        comm_port_deinit(nullptr, &srv);
    }
}

TEST(Listen, DescriptorOutsideTheSetIsRefused)
{
    // The array has one spare word beyond FD_SETSIZE bits, so a stray write for descriptor
    // FD_SETSIZE would land inside it. The loop then proves that no bit was set.
    uint64_t set[FD_SETSIZE / 64 + 1] = {};
    EXPECT_EQ(comm_listen_one_sock(set, FD_SETSIZE), 0);
    EXPECT_EQ(comm_listen_one_sock(set, -1), 0);
    for (uint64_t w : set)
        EXPECT_EQ(w, 0u);
}

// These globals are shared by count_wait and the retry test. g_holder is the socket that keeps the
// port busy, and g_free_at is the retry number at which that socket is closed.
int g_waits = 0;
int g_holder = -1;
int g_free_at = 0;
// The hook checks that the retry numbers passed in are 1, 2, 3 and so on. At retry g_free_at it
// closes the holder, so the next bind can succeed.
void count_wait(int32_t repeat)
{
    g_waits++;
    EXPECT_EQ(repeat, g_waits);
    if (repeat == g_free_at && g_holder >= 0) {
        close(g_holder);
        g_holder = -1;
    }
}

// A port held by a socket of another owner (no SO_REUSEADDR, listening).
int hold_port(uint16_t *port)
{
    // The socket binds to any address on port 0 and then listens, which keeps the chosen port in
    // use without SO_REUSEADDR.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    EXPECT_EQ(listen(s, 1), 0);
    socklen_t l = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr *>(&sa), &l);
    *port = ntohs(sa.sin_port);
    return s;
}

// When freed at the second wait, the third attempt binds: r is 0 after 2 waits. When never freed,
// 6 waits pass and the call gives -2129 with no socket. The hook is reset at the end so other
// tests use the default wait.
TEST(Listen, PortInUseIsRetriedSixTimes)
{
    comm_lsnr_set_in_use_wait(count_wait);
    struct Case {
        int free_at; // 0: held throughout
        int32_t r;
        int waits;
    } cases[] = {{2, 0, 2}, {0, -2129, 6}};
    for (const Case &c : cases) {
        uint16_t port = 0;
        g_holder = hold_port(&port);
        g_waits = 0;
        g_free_at = c.free_at;
        Lsnr l(0, port);
        EXPECT_EQ(l.r, c.r);
        EXPECT_EQ(g_waits, c.waits);
        EXPECT_EQ(l.sock() >= 0, c.r == 0);
        // The holder is closed if the case left it open, so no port leaks into the next case.
        if (g_holder >= 0)
            close(g_holder);
    }
    comm_lsnr_set_in_use_wait(nullptr);
}

// Forking keeps descriptor limits and closed standard descriptors inside the child. The body
// reports failure through _exit codes, a normal end gives 0, and a child killed by a signal maps
// to 100.
int run_child(void (*body)())
{
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
}

TEST(Listen, OutOfDescriptorsAnswersZeroAndKeepsTheConnectionWaiting)
{
    EXPECT_EQ(run_child([] {
                  Lsnr l(0);
                  if (l.r != 0 || comm_listen_one_sock(nullptr, l.sock()) != 1)
                      _exit(2);
                  int c = socket(AF_INET, SOCK_STREAM, 0);
                  sockaddr_in sa{};
                  sa.sin_family = AF_INET;
                  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                  sa.sin_port = htons(bound_port(l.sock()));
                  if (connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
                      _exit(3);
                  rlimit rl{};
                  getrlimit(RLIMIT_NOFILE, &rl);
                  // With the soft limit at 64, descriptors 0 to 63 are allowed, and the dup loop
                  // fills every free slot until dup fails. The accept then has no descriptor to
                  // use, returns 0, and leaves the connection queued.
                  rl.rlim_cur = 64;
                  setrlimit(RLIMIT_NOFILE, &rl);
                  while (dup(c) >= 0) {
                  }
                  comm_port p;
                  if (comm_lsnr_accept_sock(l.sock(), l.len(), &p) != 0)
                      _exit(4);
                  // One descriptor back: the same connection is accepted.
                  close(63);
                  if (comm_lsnr_accept_sock(l.sock(), l.len(), &p) != 1)
                      _exit(5);
              }),
              0);
}

TEST(Listen, AcceptedDescriptorMovesAboveTheStandardOnes)
{
    EXPECT_EQ(run_child([] {
                  Lsnr l(0);
                  if (l.r != 0 || comm_listen_one_sock(nullptr, l.sock()) != 1)
                      _exit(2);
                  comm_port c;
                  comm_port_init(&c);
                  if (comm_server_connect_port(nullptr, &c, "127.0.0.1", bound_port(l.sock())) != 1)
                      _exit(3);
                  // With 0 free, accept would hand out descriptor 0. The checks require the port's
                  // descriptor to be above 2 and descriptor 0 to stay closed, so the accepted
                  // socket is moved up and its low slot is released.
                  close(0);
                  comm_port p;
                  if (comm_lsnr_accept_sock(l.sock(), l.len(), &p) != 1 || p.vio.sd <= 2)
                      _exit(4);
                  if (fcntl(0, F_GETFD) != -1)
                      _exit(5);
              }),
              0);
}

TEST(Listen, AcceptOnABadDescriptorTouchesNothing)
{
    comm_port p;
    // A failed accept is expected to leave the port's descriptor field at 0.
    EXPECT_EQ(comm_lsnr_accept_sock(-1, 16, &p), 0);
    EXPECT_EQ(p.vio.sd, 0u);
}

// ---- Cluster-registry frames ----

Bytes wcrs_frame()
{
    // len 19, version 1, the users' "ABCD", CRC 0, body "hello"; the CRC of
    // these bytes (zlib) is 0x476D47CA.
    Bytes f = {19, 0, 0, 0, 1, 0, 'A', 'B', 'C', 'D', 0, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    return f;
}

TEST(Wcrs, CrcValidity)
{
    Bytes f = wcrs_frame();
    // The header is 14 bytes: a 4-byte length, a 2-byte version, the 4 user bytes and the 4-byte
    // CRC field at offset 10.
    EXPECT_EQ(wcrs_msg_calc_crc(f.data(), 19), 0x476D47CAu);
    uint32_t crc = 0x476D47CA;
    memcpy(&f[10], &crc, 4);
    EXPECT_EQ(wcrs_msg_calc_crc(f.data(), 19), 0x476D47CAu); // the field counts as zero
    // Validity needs the length field to equal the bytes given, so two frames read as 38 bytes
    // fail. Byte 4 is the version, byte 18 is the last body byte, and byte 13 lies in the CRC
    // field. 13 bytes are shorter than the header.
    struct Case {
        const char *name;
        Bytes b;
        int32_t valid;
    } cases[] = {
        {"good", f, 1},
        {"two frames in one read", cat(f, f), 0},
        {"version 2",
         [&] {
             Bytes x = f;
             x[4] = 2;
             return x;
         }(),
         0},
        {"body changed",
         [&] {
             Bytes x = f;
             x[18] ^= 1;
             return x;
         }(),
         0},
        {"crc changed",
         [&] {
             Bytes x = f;
             x[13] ^= 0x80;
             return x;
         }(),
         0},
        {"13 bytes", Bytes(f.begin(), f.begin() + 13), 0},
        {"empty", {}, 0},
    };
    for (const Case &c : cases) {
        Bytes before = c.b;
        EXPECT_EQ(wcrs_msg_is_valid(c.b.data(), static_cast<uint32_t>(c.b.size())), c.valid)
            << c.name;
        // The check must leave the frame unchanged, even though it computes the CRC over a zeroed
        // field.
        EXPECT_EQ(c.b, before) << c.name;
    }
}

TEST(Wcrs, SendWritesTheCrc)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    comm_port p;
    comm_port_init_low(&p, VIO_TYPE_UNIX);
    wv_vio_setsocket(&p.vio, static_cast<uint64_t>(sv[0]));
    Bytes f = wcrs_frame();
    // Byte 12 lies inside the CRC field, so the send has to overwrite a stale value instead of
    // trusting it.
    f[12] = 0x55; // whatever was there is replaced
    ASSERT_EQ(wcrs_msg_send(&p, f.data(), 19), 1);
    uint8_t got[19];
    ASSERT_EQ(read(sv[1], got, 19), 19);
    EXPECT_EQ(
        [&] {
            uint32_t v;
            memcpy(&v, got + 10, 4);
            return v;
        }(),
        0x476D47CAu);
    EXPECT_EQ(wcrs_msg_is_valid(got, 19), 1);
    comm_server_disconnect_port(&p);
    comm_port_deinit(nullptr, &p);
    close(sv[1]);
}

TEST(Icmp, Checksum)
{
    // RFC 1071's example: the sum in network order is 0xDDF2.
    const uint8_t rfc[8] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    uint16_t c = comm_icmp_checksum(rfc, 8);
    uint8_t out[2];
    memcpy(out, &c, 2);
    // 0x22 then 0x0D is the ones' complement of 0xDDF2, stored in network byte order.
    EXPECT_EQ(out[0], 0x22);
    EXPECT_EQ(out[1], 0x0D);
    // Stored into the data, the whole sums to zero.
    uint8_t pkt[10];
    memcpy(pkt, rfc, 8);
    memcpy(pkt + 8, &c, 2);
    EXPECT_EQ(comm_icmp_checksum(pkt, 10), 0);
    const uint8_t odd[5] = {1, 2, 3, 4, 5};
    const uint8_t padded[6] = {1, 2, 3, 4, 5, 0};
    EXPECT_EQ(comm_icmp_checksum(odd, 5), comm_icmp_checksum(padded, 6));
    // An empty buffer sums to 0, and its complement is 0xFFFF.
    EXPECT_EQ(comm_icmp_checksum(nullptr, 0), 0xFFFF);
    // Carries fold back in.
    std::vector<uint8_t> ff(1032, 0xFF);
    // 1032 bytes of 0xFF form 516 words of 0xFFFF. Each carry folds back in, so the sum stays
    // 0xFFFF and its complement is 0.
    EXPECT_EQ(comm_icmp_checksum(ff.data(), 1032), 0);
}

} // namespace

namespace
{

// A raw peer writing into the port under test.
struct RawPeer {
    // port wraps one end of a unix socketpair. peer is the raw other end that the test writes to
    // and closes itself.
    comm_port port;
    int peer = -1;
    RawPeer()
    {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        comm_port_init_low(&port, VIO_TYPE_UNIX);
        wv_vio_setsocket(&port.vio, static_cast<uint64_t>(sv[0]));
        peer = sv[1];
    }
    ~RawPeer()
    {
        comm_server_disconnect_port(&port);
        comm_port_deinit(nullptr, &port);
        close(peer);
    }
};

Bytes ecs(uint32_t len, uint16_t code)
{
    // The buffer starts at least 6 bytes long so the length and code always fit before resize. A
    // len below 6 therefore cuts those fields short.
    Bytes f(len < 6 ? 6 : len, 0x33);
    memcpy(f.data(), &len, 4);
    memcpy(f.data() + 4, &code, 2);
    f.resize(len);
    return f;
}

TEST(Ecs, FramesThroughTheReceive)
{
    // The receive is given a minimum of 14. tiny at 8 bytes falls below it, and zero is a bare
    // length field of 0.
    Bytes a = ecs(20, 1), b = ecs(30, 2), tiny = ecs(8, 3), zero = Bytes(4, 0);
    struct Case {
        const char *name;
        Bytes in;
        uint32_t cap;
        int32_t r;
        uint32_t len;
    } cases[] = {
        {"one", a, 64, 1, 20},
        {"two in one read", cat(a, b), 128, 1, 50},
        {"one and a cut one", cat(a, Bytes(b.begin(), b.begin() + 10)), 128, 0, 0},
        {"grown past the buffer", ecs(300, 4), 64, 1, 300},
        {"below the minimum", tiny, 64, 0, 0},
        {"a following one below the minimum ends the walk", cat(a, tiny), 128, 1, 20},
        {"a following zero length ends the walk", cat(a, zero), 128, 1, 20},
        {"cut short", Bytes(a.begin(), a.begin() + 12), 64, 0, 0},
    };
    for (const Case &c : cases) {
        RawPeer p;
        ASSERT_EQ(write(p.peer, c.in.data(), c.in.size()), static_cast<ssize_t>(c.in.size()));
        // Shutting down the write side turns a short input into end of stream, so the receive
        // fails instead of waiting.
        shutdown(p.peer, SHUT_WR);
        Bytes buf(c.cap);
        uint8_t *bp = buf.data();
        uint32_t len = 0;
        EXPECT_EQ(comm_inet_msg_recv_for_ecs(nullptr, nullptr, &p.port, 14, &len, &bp, c.cap), c.r)
            << c.name;
        EXPECT_EQ(len, c.len) << c.name;
        if (c.r == 1) {
            EXPECT_EQ(Bytes(bp, bp + len), Bytes(c.in.begin(), c.in.begin() + len)) << c.name;
        }
        // A frame longer than cap makes the receive allocate a new buffer, which the caller must
        // free with mem_free.
        if (bp != buf.data())
            mem_free(nullptr, bp);
    }
}

// With the port's timing on, the receive adds the time it spent, as the
// frame receive of the call interface's ports does; off, nothing.
TEST(Ecs, ReceiveTimeIsCountedWhenTimingIsOn)
{
    constexpr int kHoldMs = 30;
    for (uint32_t timing : {0u, 1u}) {
        SCOPED_TRACE(timing);
        RawPeer p;
        p.port.timing = timing;
        Bytes f = ecs(40, 7);
        std::thread writer([&] {
            ASSERT_EQ(write(p.peer, f.data(), 4), 4);
            // The receive has taken the length: the rest is held back for
            // the time the receive must count.
            int queued = 1;
            // FIONREAD on the port's own socket shows 0 once the receive has taken the length.
            // Only then does the hold start, so the time counted covers the wait for the body.
            while (ioctl(static_cast<int>(p.port.vio.sd), FIONREAD, &queued) == 0 && queued > 0)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
            ASSERT_EQ(write(p.peer, f.data() + 4, f.size() - 4),
                      static_cast<ssize_t>(f.size() - 4));
        });
        Bytes buf(64);
        uint8_t *bp = buf.data();
        uint32_t len = 0;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(comm_inet_msg_recv_for_ecs(nullptr, nullptr, &p.port, 14, &len, &bp, 64), 1);
        auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - t0)
                         .count();
        writer.join();
        EXPECT_EQ(len, 40u);
        EXPECT_EQ(p.port.msgs_recv, 1u);
        if (timing == 1) {
            // The counted time must be at least the 30 ms hold, given in microseconds, and no more
            // than the wall time the call took.
            EXPECT_GE(p.port.recv_us, static_cast<uint64_t>(kHoldMs) * 1000);
            EXPECT_LE(p.port.recv_us, static_cast<uint64_t>(spent));
        } else {
            EXPECT_EQ(p.port.recv_us, 0u);
        }
    }
}

TEST(Ecs, RegistryFramesAreCheckedAfterTheReceive)
{
    Bytes f = wcrs_frame();
    uint32_t crc = 0x476D47CA;
    memcpy(&f[10], &crc, 4);
    struct Case {
        const char *name;
        Bytes in;
        int32_t r;
    } cases[] = {{"valid", f, 1}, {"two frames in one read", cat(f, f), 0}};
    for (const Case &c : cases) {
        RawPeer p;
        ASSERT_EQ(write(p.peer, c.in.data(), c.in.size()), static_cast<ssize_t>(c.in.size()));
        Bytes buf(256);
        uint8_t *bp = buf.data();
        uint32_t len = 0;
        // Two frames read together are refused, yet len still reports all 38 bytes read.
        EXPECT_EQ(wcrs_msg_recv(nullptr, &p.port, &bp, 256, &len), c.r) << c.name;
        EXPECT_EQ(len, c.in.size()) << c.name;
    }
}

} // namespace

namespace
{

TEST(Icmp, SelfLinkCheck)
{
    EXPECT_EQ(comm_self_link_check(1000, ""), 1);
    EXPECT_EQ(comm_self_link_check(1000, nullptr), 1);
    EXPECT_EQ(comm_self_link_check(1000, "host.invalid"), 1); // cannot be checked
    // Opening a raw ICMP socket needs privilege. The probe decides whether the loopback checks can
    // run at all.
    int probe = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (probe < 0)
        GTEST_SKIP() << "raw sockets are not allowed here";
    close(probe);
    // The loopback answers at once: the echo (or its own request) is seen.
    EXPECT_EQ(comm_self_link_check(5000, "127.0.0.1"), 1);
    // Even with a wait of 0, the loopback check is expected to return 1.
    EXPECT_EQ(comm_self_link_check(0, "127.0.0.1"), 1);
}

} // namespace

namespace
{

TEST(Ecs, OneFrameExactly)
{
    Bytes a = ecs(20, 1);
    struct Case {
        const char *name;
        Bytes in;
        uint32_t first;
        int32_t wait;
        int32_t r;
        uint32_t len;
        uint32_t err;
    } cases[] = {
        {"one, waited", cat(a, ecs(30, 2)), 8, 1, 1, 20, 0},
        {"one, not waited", a, 8, 0, 1, 20, 0},
        {"first length is the frame", a, 20, 0, 1, 20, 0},
        {"over the maximum", ecs(100, 1), 8, 0, 0, 0, CR_MSG_TOO_LONG},
        {"shorter than what was read", cat(ecs(6, 1), Bytes(10, 0)), 8, 0, 0, 0, CR_MSG_TOO_LONG},
        {"nothing within the wait", {}, 8, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        RawPeer p;
        if (!c.in.empty()) {
            ASSERT_EQ(write(p.peer, c.in.data(), c.in.size()), static_cast<ssize_t>(c.in.size()));
        }
        if (c.in.empty() || c.r == 0) {
            shutdown(p.peer, SHUT_WR); // a read never waits for bytes that will not come
        }
        uint8_t buf[64];
        // len starts at 99 so the checks prove that every case writes it.
        uint32_t len = 99;
        EXPECT_EQ(comm_inet_msg_recv_one_mlet(&p.port, buf, 64, c.first, c.wait, &len), c.r)
            << c.name;
        EXPECT_EQ(len, c.len) << c.name;
        if (c.err != 0) {
            EXPECT_EQ(p.port.err_code, c.err) << c.name;
        }
        if (c.r == 1 && c.len != 0) {
            // Only the first frame's 20 bytes may be taken. In the first case the 30-byte frame
            // stays queued behind it.
            EXPECT_EQ(Bytes(buf, buf + len), a) << c.name;
        }
    }
}

} // namespace
