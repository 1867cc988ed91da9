// Reliable UDP: the connect exchange, both sending disciplines over a pair
// of ports (directly, or through a relay that drops, repeats and reorders
// datagrams from a seed), the retry policy, probes and idle closing, the
// sequence reset, and whole connections to the test peer.
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "base/codec.h"
#include "comm_test_util.h"
#include "wv/comm_udp.h"
#include "wv/mem.h"
#include "wv/rt_memobj.h"
#include "wv_peer.h"

namespace
{

using commtest::Bytes;
using commtest::make_msg;

// One protocol second in these tests; every wait scales with it.
constexpr uint32_t kUnit = 20;

struct UnitScope {
    explicit UnitScope(uint32_t ms) { vioudp_set_time_unit(ms); }
    ~UnitScope() { vioudp_set_time_unit(kUnit); }
};

class UdpEnv : public ::testing::Environment
{
  public:
    void SetUp() override { vioudp_set_time_unit(kUnit); }
    void TearDown() override { vioudp_set_time_unit(0); }
};
const auto *const g_udp_env = ::testing::AddGlobalTestEnvironment(new UdpEnv);

int udp_socket(const char *ip, uint16_t *port = nullptr)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &sa.sin_addr);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0) << ip;
    socklen_t l = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr *>(&sa), &l);
    if (port != nullptr)
        *port = ntohs(sa.sin_port);
    return s;
}

sockaddr_in addr_of(int s)
{
    sockaddr_in sa{};
    socklen_t l = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr *>(&sa), &l);
    return sa;
}

void connect_to(int s, int other)
{
    sockaddr_in sa = addr_of(other);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
}

// Datagrams between two sockets, with faults from a seed, and a log of
// what went each way (before the faults).
class Relay
{
  public:
    struct Faults {
        uint32_t seed = 1;
        double drop = 0, dup = 0, reorder = 0;
    };
    struct Seen {
        int dir; // 0 from a's side, 1 from b's
        Bytes data;
    };

    Relay(int sa, int sb, Faults f) : f_(f), rng_(f.seed)
    {
        ra_ = udp_socket("127.0.0.1");
        rb_ = udp_socket("127.0.0.1");
        connect_to(ra_, sa);
        connect_to(rb_, sb);
        connect_to(sa, ra_);
        connect_to(sb, rb_);
        EXPECT_EQ(pipe(stop_), 0);
        th_ = std::thread([this] { run(); });
    }
    ~Relay()
    {
        (void)!write(stop_[1], "x", 1);
        th_.join();
        close(ra_);
        close(rb_);
        close(stop_[0]);
        close(stop_[1]);
    }
    std::vector<Seen> log()
    {
        std::lock_guard<std::mutex> g(mu_);
        return log_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(mu_);
        log_.clear();
    }
    // Waits until pred holds over the log; false when the limit passed.
    template <class P> bool wait_for(P pred, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, limit, [&] { return pred(log_); });
    }

  private:
    void run()
    {
        Bytes held;
        int held_to = -1;
        for (;;) {
            pollfd p[3] = {{stop_[0], POLLIN, 0}, {ra_, POLLIN, 0}, {rb_, POLLIN, 0}};
            if (poll(p, 3, -1) < 0)
                continue;
            if (p[0].revents != 0)
                return;
            for (int i = 1; i <= 2; i++) {
                if ((p[i].revents & POLLIN) == 0)
                    continue;
                uint8_t buf[2048];
                ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
                if (n < 0)
                    continue;
                int to = i == 1 ? rb_ : ra_;
                {
                    std::lock_guard<std::mutex> g(mu_);
                    log_.push_back({i - 1, Bytes(buf, buf + n)});
                }
                cv_.notify_all();
                std::uniform_real_distribution<double> u(0, 1);
                if (u(rng_) < f_.drop)
                    continue;
                if (held_to < 0 && u(rng_) < f_.reorder) {
                    held.assign(buf, buf + n);
                    held_to = to;
                    continue;
                }
                send(to, buf, static_cast<size_t>(n), 0);
                if (u(rng_) < f_.dup)
                    send(to, buf, static_cast<size_t>(n), 0);
                if (held_to >= 0) {
                    send(held_to, held.data(), held.size(), 0);
                    held_to = -1;
                }
            }
        }
    }

    Faults f_;
    std::mt19937 rng_;
    int ra_ = -1, rb_ = -1;
    int stop_[2] = {-1, -1};
    std::thread th_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Seen> log_;
};

// Two connected ports: a is the client side (record side 1), b the server
// side (side 0); optionally through a relay.
struct UdpPair {
    vioudp_sys *cs = vioudp_init_sys(1);
    vioudp_sys *ss = vioudp_init_sys(0);
    comm_port a{}, b{};
    std::unique_ptr<Relay> relay;

    UdpPair(uint8_t mode, uint8_t blocks = 8, uint8_t idle = 15, bool with_relay = false,
            Relay::Faults f = {})
    {
        int sa = udp_socket("127.0.0.1");
        int sb = udp_socket("127.0.0.1");
        if (with_relay) {
            relay = std::make_unique<Relay>(sa, sb, f);
        } else {
            connect_to(sa, sb);
            connect_to(sb, sa);
        }
        comm_port_init_low(&a, VIO_TYPE_UDP);
        comm_port_init_low(&b, VIO_TYPE_UDP);
        wv_vio_setsocket(&a.vio, static_cast<uint64_t>(sa));
        wv_vio_setsocket(&b.vio, static_cast<uint64_t>(sb));
        EXPECT_EQ(vioudp_udp_create(nullptr, &a.vio, cs, 0, mode, idle, blocks), 1);
        EXPECT_EQ(vioudp_udp_create(nullptr, &b.vio, ss, 0, mode, idle, blocks), 1);
    }
    ~UdpPair()
    {
        comm_server_disconnect_port(&a);
        comm_server_disconnect_port(&b);
        comm_port_deinit(nullptr, &a);
        comm_port_deinit(nullptr, &b);
        relay.reset();
        vioudp_deinit_sys(cs);
        vioudp_deinit_sys(ss);
    }
};

// Receives one message on a port into a vector (0 length and false on failure).
bool recv_msg(comm_port *p, Bytes *out, uint32_t cap = 4096)
{
    Bytes buf(cap);
    uint8_t *m = buf.data();
    uint32_t len = 0;
    if (vioudp_msg_recv(nullptr, nullptr, p, &len, &m, cap) != 1)
        return false;
    out->assign(m, m + len);
    if (m != buf.data())
        mem_free(nullptr, m);
    return true;
}

// a sends msg, b receives it and sends it back, a receives the echo.
void echo_round(UdpPair &p, const Bytes &msg)
{
    Bytes got_b, got_a;
    bool ok_b = false;
    std::thread server([&] {
        ok_b = recv_msg(&p.b, &got_b) &&
               vioudp_msg_send(&p.b, got_b.data(), static_cast<uint32_t>(got_b.size())) == 1;
    });
    bool sent = vioudp_msg_send(&p.a, msg.data(), static_cast<uint32_t>(msg.size())) == 1;
    bool ok_a = sent && recv_msg(&p.a, &got_a);
    if (!sent)
        comm_server_disconnect_port(&p.a); // the server's wait ends with it
    server.join();
    EXPECT_TRUE(sent) << p.a.err_text;
    ASSERT_TRUE(ok_b) << p.b.err_text;
    ASSERT_TRUE(ok_a) << p.a.err_text;
    EXPECT_TRUE(got_b == msg);
    EXPECT_TRUE(got_a == msg);
}

Bytes pattern(size_t n, uint32_t seed)
{
    Bytes b(n);
    std::mt19937 r(seed);
    for (auto &x : b)
        x = static_cast<uint8_t>(r());
    return b;
}

struct DataSeen {
    uint32_t seq, tick, total, payload;
};

std::vector<DataSeen> data_blocks(const std::vector<Relay::Seen> &log, int dir)
{
    std::vector<DataSeen> out;
    for (const auto &s : log) {
        if (s.dir != dir || s.data.size() < VIOUDP_DATA_HDR_LEN || s.data[0] != VIOUDP_DATA)
            continue;
        out.push_back({wv::load_le32(&s.data[1]), wv::load_le32(&s.data[5]),
                       wv::load_le32(&s.data[9]),
                       static_cast<uint32_t>(s.data.size() - VIOUDP_DATA_HDR_LEN)});
    }
    return out;
}

// ---- Connect request and reply ------------------------------------------------------------

TEST(UdpConnectBlocks, RequestAndReplyChecks)
{
    uint8_t req[VIOUDP_REQ_LEN];
    ASSERT_EQ(vioudp_build_req_conn(req, 2, 32, 60), 64u);
    EXPECT_EQ(wv::load_le32(req + 6), VIOUDP_MAGIC);
    uint8_t m = 0, bc = 0, idle = 0;
    EXPECT_EQ(vioudp_parse_req_conn(req, 64, &m, &bc, &idle), 0);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(bc, 32);
    EXPECT_EQ(idle, 60);
    req[6] ^= 1;
    EXPECT_EQ(vioudp_parse_req_conn(req, 64, &m, &bc, &idle), -1) << "wrong magic";
    req[6] ^= 1;
    EXPECT_EQ(vioudp_parse_req_conn(req, 63, &m, &bc, &idle), -1) << "short request";

    struct Case {
        int32_t result;
        uint8_t mode, idle, blocks;
        int32_t want;
    } cases[] = {
        {0, 1, 5, 4, 0},    {0, 2, 60, 32, 0},  {0, 1, 15, 3, -1},
        {0, 1, 4, 8, -1},   {0, 1, 61, 8, -1},  {0, 0, 15, 8, -1},
        {0, 1, 15, 33, -1}, {-7, 1, 15, 8, -7}, {-1, 1, 15, 8, -1},
    };
    for (const Case &c : cases) {
        uint8_t res[VIOUDP_RES_LEN];
        ASSERT_EQ(vioudp_build_res_conn(res, c.result, c.mode, c.idle, c.blocks), 67u);
        uint8_t gm = 0, gi = 0, gb = 0;
        EXPECT_EQ(vioudp_parse_res_conn(res, 67, &gm, &gi, &gb), c.want)
            << "mode " << int(c.mode) << " idle " << int(c.idle) << " blocks " << int(c.blocks);
        if (c.want == 0) {
            EXPECT_EQ(gm, c.mode);
            EXPECT_EQ(gi, c.idle);
            EXPECT_EQ(gb, c.blocks);
        }
        EXPECT_EQ(vioudp_parse_res_conn(res, 66, &gm, &gi, &gb), -1) << "short reply";
    }
}

// A raw server for connect tests: the listener the client's request goes to.
struct RawServer {
    int lsn;
    uint16_t port = 0;
    RawServer() { lsn = udp_socket("127.0.0.1", &port); }
    ~RawServer() { close(lsn); }
    // Waits for the request; false when none came.
    bool take_request(sockaddr_in *from)
    {
        pollfd p = {lsn, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1)
            return false;
        uint8_t in[1024];
        socklen_t fl = sizeof *from;
        ssize_t n = recvfrom(lsn, in, sizeof in, 0, reinterpret_cast<sockaddr *>(from), &fl);
        uint8_t m, b, i;
        return n == VIOUDP_REQ_LEN && vioudp_parse_req_conn(in, 64, &m, &b, &i) == 0;
    }
};

struct Client {
    vioudp_sys *rec = vioudp_init_sys(1);
    comm_port port{};
    Client(uint8_t mode = 1)
    {
        comm_port_init_low(&port, VIO_TYPE_UDP);
        EXPECT_EQ(vioudp_udp_create(nullptr, &port.vio, rec, 0, mode, 15, 8), 1);
    }
    ~Client()
    {
        comm_server_disconnect_port(&port);
        comm_port_deinit(nullptr, &port);
        vioudp_deinit_sys(rec);
    }
};

TEST(UdpConnect, AdoptsTheReplyFromTheAddressAskedEvenFromAnotherPort)
{
    RawServer srv;
    Client cl;
    std::atomic<int32_t> rc{-1};
    std::thread t(
        [&] { rc = vioudp_connect_server(nullptr, &cl.port, "127.0.0.1", srv.port, nullptr); });
    sockaddr_in from{};
    ASSERT_TRUE(srv.take_request(&from));
    uint8_t res[VIOUDP_RES_LEN];
    // Another address answers first: it is not the server asked.
    int other = udp_socket("127.0.0.2");
    vioudp_build_res_conn(res, 0, 2, 60, 32);
    sendto(other, res, sizeof res, 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
    uint16_t hand_port = 0;
    int hand = udp_socket("127.0.0.1", &hand_port);
    vioudp_build_res_conn(res, 0, 1, 7, 5);
    sendto(hand, res, sizeof res, 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
    t.join();
    ASSERT_EQ(rc.load(), 1) << cl.port.err_text;
    uint8_t m = 0, i = 0, b = 0;
    vioudp_get_params(&cl.port.vio, &m, &i, &b);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(b, 5);
    EXPECT_GT(cl.port.vio.sd, 2u);
    // Later blocks go to the socket that answered.
    uint8_t disc[VIOUDP_HDR_LEN];
    comm_server_disconnect_port(&cl.port);
    pollfd p = {hand, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    ASSERT_EQ(recv(hand, disc, sizeof disc, 0), 9);
    EXPECT_EQ(disc[0], VIOUDP_DISCONN);
    close(other);
    close(hand);
}

TEST(UdpConnect, RefusedInvalidOrMissingRepliesFail)
{
    struct Case {
        const char *what;
        int32_t result;
        uint8_t mode, idle, blocks;
        bool answer;
    } cases[] = {
        {"refused", -1, 1, 15, 8, true}, {"block count 3", 0, 1, 15, 3, true},
        {"idle 4", 0, 1, 4, 8, true},    {"idle 61", 0, 1, 61, 8, true},
        {"mode 0", 0, 0, 15, 8, true},   {"no answer", 0, 1, 15, 8, false},
    };
    for (const Case &c : cases) {
        RawServer srv;
        Client cl;
        std::atomic<int32_t> rc{-1};
        std::thread t(
            [&] { rc = vioudp_connect_server(nullptr, &cl.port, "127.0.0.1", srv.port, nullptr); });
        sockaddr_in from{};
        ASSERT_TRUE(srv.take_request(&from)) << c.what;
        if (c.answer) {
            uint8_t res[VIOUDP_RES_LEN];
            vioudp_build_res_conn(res, c.result, c.mode, c.idle, c.blocks);
            sendto(srv.lsn, res, sizeof res, 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
        }
        t.join();
        EXPECT_EQ(rc.load(), 0) << c.what;
        EXPECT_NE(cl.port.err_code, 0u) << c.what;
        EXPECT_EQ(cl.port.vio.type, VIO_TYPE_CLOSED) << c.what;
    }
}

// ---- Both disciplines over a pair of ports -------------------------------------------------

struct ModeCase {
    uint8_t mode;
    uint8_t blocks;
};

class UdpModes : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(UdpModes, MessagesOfEverySizeTravelWhole)
{
    UdpPair p(GetParam().mode, GetParam().blocks);
    for (size_t n : {size_t(1), size_t(498), size_t(499), size_t(500), size_t(998), size_t(4096),
                     size_t(65536), size_t(2) << 20}) {
        SCOPED_TRACE(n);
        echo_round(p, pattern(n, static_cast<uint32_t>(n)));
    }
    EXPECT_EQ(vioudp_get_seq(&p.a.vio), vioudp_get_seq(&p.b.vio));
}

TEST_P(UdpModes, LossyRelayStillDeliversWholeBytes)
{
    Relay::Faults f;
    f.seed = 47;
    f.drop = 0.04;
    f.dup = 0.03;
    f.reorder = 0.05;
    UdpPair p(GetParam().mode, GetParam().blocks, 15, true, f);
    // A lost last acknowledgement is made good by the probes of the side
    // that finished receiving, as between a client and a server.
    ASSERT_EQ(vioudp_detect_thread_start(p.cs), 1);
    ASSERT_EQ(vioudp_detect_thread_start(p.ss), 1);
    for (size_t n : {size_t(1000), size_t(100) << 10}) {
        SCOPED_TRACE(n);
        echo_round(p, pattern(n, 9));
    }
}

TEST_P(UdpModes, ThousandBytesAreThreeBlocksNumberedFromTheCurrentNumber)
{
    UdpPair p(GetParam().mode, GetParam().blocks, 15, true);
    vioudp_set_seq(&p.a.vio, 41);
    vioudp_set_seq(&p.b.vio, 41);
    Bytes msg = pattern(1000, 3);
    Bytes got;
    std::thread t([&] { EXPECT_TRUE(recv_msg(&p.b, &got)); });
    ASSERT_EQ(vioudp_msg_send(&p.a, msg.data(), 1000), 1) << p.a.err_text;
    t.join();
    EXPECT_TRUE(got == msg);
    EXPECT_EQ(vioudp_get_seq(&p.a.vio), 44u);
    EXPECT_EQ(vioudp_get_seq(&p.b.vio), 44u);
    std::vector<DataSeen> d = data_blocks(p.relay->log(), 0);
    ASSERT_GE(d.size(), 3u);
    // The first sending of each block, in order.
    EXPECT_EQ(d[0].seq, 41u);
    EXPECT_EQ(d[1].seq, 42u);
    EXPECT_EQ(d[2].seq, 43u);
    EXPECT_EQ(d[0].payload, 499u);
    EXPECT_EQ(d[1].payload, 499u);
    EXPECT_EQ(d[2].payload, 2u);
    for (const auto &x : d)
        EXPECT_EQ(x.total, 1000u);
    if (GetParam().mode != 1) {
        // No-wait blocks carry the tick stamped once for the message.
        EXPECT_EQ(d[0].tick, d[1].tick);
    }
}

TEST_P(UdpModes, EmptyMessageSendsNothing)
{
    UdpPair p(GetParam().mode, GetParam().blocks, 15, true);
    uint8_t dummy = 0;
    EXPECT_EQ(vioudp_msg_send(&p.a, &dummy, 0), 1);
    EXPECT_EQ(vioudp_get_seq(&p.a.vio), 0u);
    // A message after it proves the relay had the chance to see anything.
    echo_round(p, pattern(10, 1));
    EXPECT_EQ(data_blocks(p.relay->log(), 0).front().seq, 0u);
}

INSTANTIATE_TEST_SUITE_P(StopAndWaitAndWindowed, UdpModes,
                         ::testing::Values(ModeCase{1, 8}, ModeCase{2, 4}, ModeCase{2, 8},
                                           ModeCase{2, 32}),
                         [](const auto &i) {
                             return "mode" + std::to_string(i.param.mode) + "_blocks" +
                                    std::to_string(i.param.blocks);
                         });

TEST(UdpWindowed, SequenceResetBeforeTheTop)
{
    UdpPair p(2, 8, 15, true);
    uint32_t s = VIOUDP_SEQ_TOP - 10;
    vioudp_set_seq(&p.a.vio, s);
    vioudp_set_seq(&p.b.vio, s);
    Bytes msg = pattern(20 * 499, 5);
    Bytes got;
    std::thread t([&] { EXPECT_TRUE(recv_msg(&p.b, &got, 64)); });
    ASSERT_EQ(vioudp_msg_send(&p.a, msg.data(), static_cast<uint32_t>(msg.size())), 1)
        << p.a.err_text;
    t.join();
    EXPECT_TRUE(got == msg);
    EXPECT_EQ(vioudp_get_seq(&p.a.vio), 20u);
    EXPECT_EQ(vioudp_get_seq(&p.b.vio), 20u);
    auto log = p.relay->log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].dir, 0);
    EXPECT_EQ(log[0].data[0], VIOUDP_RESET);
    EXPECT_EQ(wv::load_le32(&log[0].data[1]), s);
    std::vector<DataSeen> d = data_blocks(log, 0);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.front().seq, 0u);
    uint32_t top = 0;
    for (const auto &x : d)
        top = std::max(top, x.seq);
    EXPECT_EQ(top, 19u);
    // Ten blocks of room are enough for a 10-block message: no reset then.
    p.relay->clear();
    vioudp_set_seq(&p.a.vio, s);
    vioudp_set_seq(&p.b.vio, s);
    msg.resize(10 * 499);
    std::thread t2([&] { EXPECT_TRUE(recv_msg(&p.b, &got, 64)); });
    ASSERT_EQ(vioudp_msg_send(&p.a, msg.data(), static_cast<uint32_t>(msg.size())), 1);
    t2.join();
    EXPECT_TRUE(got == msg);
    EXPECT_EQ(vioudp_get_seq(&p.a.vio), VIOUDP_SEQ_TOP);
    EXPECT_EQ(data_blocks(p.relay->log(), 0).front().seq, s);
}

// A receiving port fed by hand: the acknowledgements it sends, block by block.
struct HandFed {
    vioudp_sys *rec = vioudp_init_sys(0);
    comm_port port{};
    int raw;
    HandFed(uint8_t mode, uint8_t blocks)
    {
        int s = udp_socket("127.0.0.1");
        raw = udp_socket("127.0.0.1");
        connect_to(s, raw);
        connect_to(raw, s);
        comm_port_init_low(&port, VIO_TYPE_UDP);
        wv_vio_setsocket(&port.vio, static_cast<uint64_t>(s));
        EXPECT_EQ(vioudp_udp_create(nullptr, &port.vio, rec, 0, mode, 15, blocks), 1);
    }
    ~HandFed()
    {
        comm_server_disconnect_port(&port);
        comm_port_deinit(nullptr, &port);
        vioudp_deinit_sys(rec);
        close(raw);
    }
    void data(uint32_t seq, uint32_t total, const uint8_t *payload, uint32_t n)
    {
        uint8_t b[VIOUDP_BLOCK_MAX + 64];
        vioudp_init_hdr(b, VIOUDP_DATA, seq, 1000 + seq);
        wv::store_le32(b + 9, total);
        memcpy(b + 13, payload, n);
        send(raw, b, n + 13, 0);
    }
    // A windowed acknowledgement of block seq whose loss list starts at first.
    void ack(uint32_t seq, uint32_t first)
    {
        uint8_t a[14];
        vioudp_init_hdr(a, VIOUDP_ACK, seq, 0);
        a[9] = 1;
        wv::store_le32(a + 10, first);
        send(raw, a, sizeof a, 0);
    }
    // The next datagram the port sends, or empty after the limit.
    Bytes next(int ms = 20000)
    {
        pollfd p = {raw, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return {};
        uint8_t b[1024];
        ssize_t n = recv(raw, b, sizeof b, 0);
        return n > 0 ? Bytes(b, b + n) : Bytes{};
    }
};

TEST(UdpWindowed, ReceiverNamesItsMissingBlocks)
{
    HandFed h(2, 8);
    const uint32_t s = 100;
    vioudp_set_seq(&h.port.vio, s);
    Bytes msg = pattern(6 * 499 - 17, 11);
    const auto total = static_cast<uint32_t>(msg.size());
    auto piece = [&](uint32_t i) {
        uint32_t n = std::min<uint32_t>(499, total - i * 499);
        h.data(s + i, total, msg.data() + i * 499, n);
    };
    Bytes got;
    std::atomic<bool> done{false};
    std::thread t([&] {
        EXPECT_TRUE(recv_msg(&h.port, &got));
        done = true;
    });
    struct Ack {
        uint32_t seq, first;
        std::vector<uint8_t> more;
    };
    auto ack = [&]() -> Ack {
        Bytes a = h.next();
        Ack r{};
        if (a.size() < 14 || a[0] != VIOUDP_ACK)
            return {0xFFFFFFFF, 0, {}};
        r.seq = wv::load_le32(&a[1]);
        r.first = wv::load_le32(&a[10]);
        r.more.assign(a.begin() + 14, a.end());
        EXPECT_EQ(a[9], 1 + r.more.size());
        return r;
    };
    piece(0);
    Ack a0 = ack();
    EXPECT_EQ(a0.seq, s);
    EXPECT_EQ(a0.first, s + 1);
    EXPECT_TRUE(a0.more.empty());
    piece(2);
    Ack a2 = ack();
    EXPECT_EQ(a2.seq, s + 2);
    EXPECT_EQ(a2.first, s + 1);
    EXPECT_TRUE(a2.more.empty());
    piece(4);
    Ack a4 = ack();
    EXPECT_EQ(a4.first, s + 1);
    EXPECT_EQ(a4.more, std::vector<uint8_t>{2});
    // A duplicate is not stored again; the same acknowledgement goes again.
    piece(4);
    Ack d = ack();
    EXPECT_EQ(d.seq, s + 4);
    EXPECT_EQ(d.more, std::vector<uint8_t>{2});
    // Blocks that do not fit their place are ignored: far ahead, a wrong
    // total, a payload short of its place. A correct block follows each, and
    // its acknowledgement is the next datagram.
    h.data(s + 200, total, msg.data(), 499);
    piece(1);
    Ack a1 = ack();
    EXPECT_EQ(a1.seq, s + 1);
    EXPECT_EQ(a1.first, s + 3);
    h.data(s + 3, total + 1, msg.data() + 3 * 499, 499);
    h.data(s + 3, total, msg.data() + 3 * 499, 498);
    piece(5);
    Ack a5 = ack();
    EXPECT_EQ(a5.seq, s + 5);
    EXPECT_EQ(a5.first, s + 3);
    EXPECT_FALSE(done.load());
    piece(3);
    Ack last = ack();
    EXPECT_EQ(last.first, s + 6);
    t.join();
    EXPECT_TRUE(got == msg);
    EXPECT_EQ(vioudp_get_seq(&h.port.vio), s + 6);
}

// The sender's modes follow its window: no-wait while the window has room
// (the blocks carry the message's tick), wait once it is full, no-wait
// again when an acknowledgement frees a slot, finished when the loss list
// names the block after the last.
TEST(UdpWindowed, SenderModesFollowTheWindow)
{
    HandFed h(2, 4);
    vioudp_set_seq(&h.port.vio, 0);
    Bytes msg = pattern(8 * 499, 5);
    std::atomic<int32_t> rc{-1};
    std::thread t(
        [&] { rc = vioudp_msg_send(&h.port, msg.data(), static_cast<uint32_t>(msg.size())); });
    auto data = [&](uint32_t *tick) {
        Bytes d = h.next();
        if (d.size() < 13 || d[0] != VIOUDP_DATA)
            return 0xFFFFFFFFu;
        *tick = wv::load_le32(&d[5]);
        return wv::load_le32(&d[1]);
    };
    auto ack = [&](uint32_t seq, uint32_t first) { h.ack(seq, first); };
    uint32_t ticks[5] = {};
    // No-wait: blocks 0 to 3 fill the window of four.
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(data(&ticks[i]), i);
    // The window is full: the sender waits. Block 0 acknowledged frees a
    // slot, and block 4 goes without waiting.
    ack(0, 1);
    uint32_t n = 0;
    do // a slow acknowledgement may meet block 0 sent again after a wait
        n = data(&ticks[4]);
    while (n == 0);
    EXPECT_EQ(n, 4u);
    for (uint32_t i = 1; i < 5; i++)
        EXPECT_EQ(ticks[i], ticks[0]) << "block " << i << " went in wait mode";
    // The loss list names the block after the last: the peer has it all.
    ack(4, 8);
    t.join();
    EXPECT_EQ(rc.load(), 1) << h.port.err_text;
    EXPECT_EQ(vioudp_get_seq(&h.port.vio), 8u);
}

TEST(UdpWindowed, RepeatedAcknowledgementsDoNotHoldBackTheMissingBlock)
{
    // The receiver lacks block 1 and, waiting itself, repeats its last
    // acknowledgement faster than the sender's wait runs out: the sender must
    // still send block 1 again rather than wait afresh at each repetition.
    HandFed h(2, 4);
    Bytes msg = pattern(4 * 499, 6);
    std::atomic<int32_t> rc{-1};
    std::thread t(
        [&] { rc = vioudp_msg_send(&h.port, msg.data(), static_cast<uint32_t>(msg.size())); });
    auto ack = [&](uint32_t seq, uint32_t first) { h.ack(seq, first); };
    int sent_1 = 0;
    uint32_t last = 0xFFFFFFFF;
    for (int i = 0; i < 400 && sent_1 < 3; i++) {
        Bytes d = h.next(static_cast<int>(kUnit));
        if (d.empty()) {
            // A protocol second without news: the acknowledgement again.
            if (last != 0xFFFFFFFF)
                ack(last, 1);
            continue;
        }
        ASSERT_EQ(d[0], VIOUDP_DATA);
        uint32_t n = wv::load_le32(&d[1]);
        if (n == 1) {
            // The first two sendings are lost; the second follows at once when
            // the window fills, the third only after a wait.
            if (++sent_1 == 3)
                ack(1, 4);
            continue;
        }
        last = n;
        ack(n, 1);
    }
    t.join();
    EXPECT_EQ(sent_1, 3);
    EXPECT_EQ(rc.load(), 1) << h.port.err_text;
}

TEST(UdpStopAndWait, ReceiverIgnoresBlocksThatDoNotFitTheirPlace)
{
    HandFed h(1, 8);
    Bytes msg = pattern(1000, 2);
    Bytes got;
    std::thread t([&] { EXPECT_TRUE(recv_msg(&h.port, &got)); });
    // A first block whose payload is short of its place is ignored.
    h.data(0, 1000, msg.data(), 400);
    h.data(0, 1000, msg.data(), 499);
    Bytes a = h.next();
    ASSERT_EQ(a.size(), 9u);
    EXPECT_EQ(a[0], VIOUDP_ACK);
    EXPECT_EQ(wv::load_le32(&a[1]), 0u);
    // A second block claiming another total is ignored like a wrong number.
    h.data(1, 1001, msg.data() + 499, 499);
    h.data(1, 1000, msg.data() + 499, 499);
    a = h.next();
    EXPECT_EQ(wv::load_le32(&a[1]), 1u);
    h.data(2, 1000, msg.data() + 998, 2);
    a = h.next();
    EXPECT_EQ(wv::load_le32(&a[1]), 2u);
    t.join();
    EXPECT_TRUE(got == msg);
}

TEST(UdpStopAndWait, OversizeMessageIsRefused)
{
    HandFed h(1, 8);
    std::atomic<int32_t> rc{-1};
    std::thread t([&] {
        Bytes got;
        rc = recv_msg(&h.port, &got) ? 1 : 0;
    });
    uint8_t pay[499] = {};
    h.data(0, VIOUDP_MSG_MAX + 1, pay, 499);
    t.join();
    EXPECT_EQ(rc.load(), 0);
    EXPECT_EQ(h.port.err_code, static_cast<uint32_t>(CR_MSG_TOO_LONG));
}

// The largest block a receive asked of its memory object.
std::atomic<uint64_t> g_largest{0};
void *noting_alloc(sess_ctx *, void *, uint64_t len, const char *, uint32_t)
{
    if (len > g_largest.load())
        g_largest = len;
    return malloc(len);
}
int32_t noting_free(sess_ctx *, void *, void *p)
{
    free(p);
    return 0;
}

// One first block announcing the largest message makes the receiver take
// room for what arrived, not for the announced total; a message that does
// arrive whole still lands whole in a block of its own.
TEST(UdpReceive, AnnouncedTotalReservesNothingAheadOfItsData)
{
    rt_memobj mo{};
    mo.alloc = noting_alloc;
    mo.free = noting_free;
    for (uint8_t mode : {1, 2}) {
        SCOPED_TRACE(static_cast<int>(mode));
        g_largest = 0;
        HandFed h(mode, 8);
        std::atomic<int32_t> rc{-1};
        std::thread t([&] {
            Bytes buf(4096);
            uint8_t *m = buf.data();
            uint32_t len = 0;
            rc = vioudp_msg_recv(nullptr, &mo, &h.port, &len, &m, 4096);
            if (m != buf.data())
                free(m);
        });
        uint8_t pay[VIOUDP_PAYLOAD_MAX] = {};
        h.data(0, VIOUDP_MSG_MAX, pay, VIOUDP_PAYLOAD_MAX);
        Bytes a = h.next();
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a[0], VIOUDP_ACK) << "the block was taken";
        EXPECT_LE(g_largest.load(), 1u << 20);
        uint8_t bye[VIOUDP_HDR_LEN];
        vioudp_init_hdr(bye, VIOUDP_DISCONN, 1, 0);
        send(h.raw, bye, sizeof bye, 0);
        t.join();
        EXPECT_EQ(rc.load(), 0);
    }
    for (uint8_t mode : {1, 2}) {
        SCOPED_TRACE(static_cast<int>(mode));
        UdpPair p(mode);
        Bytes msg = pattern(3u << 20, 11);
        Bytes got;
        std::thread t([&] {
            Bytes buf(4096);
            uint8_t *m = buf.data();
            uint32_t len = 0;
            if (vioudp_msg_recv(nullptr, &mo, &p.b, &len, &m, 4096) == 1)
                got.assign(m, m + len);
            if (m != buf.data())
                free(m);
        });
        EXPECT_EQ(vioudp_msg_send(&p.a, msg.data(), static_cast<uint32_t>(msg.size())), 1);
        t.join();
        EXPECT_TRUE(got == msg);
    }
}

TEST(UdpStopAndWait, SilentPeerGetsFiveSendingsWithGrowingWaits)
{
    const uint32_t unit = 5;
    UnitScope u(unit);
    HandFed h(1, 8);
    // The hand-fed side sends from the port; its raw partner stays silent.
    // Each sending carries the sender's tick of that moment: the gaps are
    // read from there, not from when this thread saw the datagrams.
    std::vector<uint32_t> at;
    std::atomic<int32_t> rc{-1};
    uint8_t b = 7;
    std::thread t([&] { rc = vioudp_msg_send(&h.port, &b, 1); });
    for (;;) {
        Bytes d = h.next(20000);
        if (d.empty() || d[0] != VIOUDP_DATA)
            break;
        at.push_back(wv::load_le32(&d[5]));
        EXPECT_EQ(wv::load_le32(&d[1]), 0u);
        if (at.size() == 5)
            break;
    }
    t.join();
    EXPECT_EQ(rc.load(), 0);
    ASSERT_EQ(at.size(), 5u);
    // Waits of 3, 6, 10 and 10 protocol seconds lie between the sendings.
    const uint32_t want[] = {3, 6, 10, 10};
    for (int i = 0; i < 4; i++)
        EXPECT_GE(at[i + 1] - at[i], want[i] * unit) << "gap " << i;
}

TEST(UdpStopAndWait, ProbesKeepAWaitingReceiverBeyondItsRetries)
{
    // Probes come 12 units apart against an idle limit of 15: the unit is
    // long enough that a loaded machine's scheduling delay stays inside the
    // 3 units between them.
    const uint32_t unit = 20;
    UnitScope u(unit);
    HandFed h(1, 8);
    std::atomic<bool> ok{false};
    Bytes got;
    std::thread t([&] { ok = recv_msg(&h.port, &got); });
    // 60 protocol seconds of probes, more than five waits (39) would last:
    // each probe is answered with its own number and tick.
    auto start = std::chrono::steady_clock::now();
    uint32_t probes = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(60 * unit)) {
        uint8_t d[VIOUDP_HDR_LEN];
        vioudp_init_hdr(d, VIOUDP_DETECT, 0, 5000 + probes);
        send(h.raw, d, sizeof d, 0);
        Bytes a = h.next();
        ASSERT_EQ(a.size(), 9u);
        EXPECT_EQ(a[0], VIOUDP_ACK_DETECT);
        EXPECT_EQ(wv::load_le32(&a[5]), 5000 + probes);
        probes++;
        // Probes further apart than the longest wait: the receiver's waits
        // end without a block in between and the retry policy is asked.
        std::this_thread::sleep_for(std::chrono::milliseconds(12 * unit));
    }
    EXPECT_FALSE(ok.load());
    uint8_t pay[3] = {1, 2, 3};
    h.data(0, 3, pay, 3);
    t.join();
    EXPECT_TRUE(ok.load());
    EXPECT_EQ(got, Bytes(pay, pay + 3));

    // A probe, then silence: the receive ends once the idle limit (15)
    // passed since the probe, not after five waits.
    std::atomic<int32_t> rc{-1};
    std::thread t2([&] {
        Bytes m;
        rc = recv_msg(&h.port, &m) ? 1 : 0;
    });
    uint8_t d[VIOUDP_HDR_LEN];
    vioudp_init_hdr(d, VIOUDP_DETECT, 1, 1);
    send(h.raw, d, sizeof d, 0);
    auto probed = std::chrono::steady_clock::now();
    ASSERT_EQ(h.next().size(), 9u);
    t2.join();
    EXPECT_EQ(rc.load(), 0);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - probed)
                  .count(),
              15 * static_cast<int>(unit));
}

TEST(UdpKeepAlive, IdleConnectionWithoutAnswersIsClosed)
{
    UdpPair p(1, 8, 5, true);
    ASSERT_EQ(vioudp_detect_thread_start(p.cs), 1);
    echo_round(p, pattern(100, 1));
    // The client waits for its next request; nobody answers its probes, so
    // after the idle limit the thread closes the port, which says DISCONN.
    ASSERT_TRUE(p.relay->wait_for([](const std::vector<Relay::Seen> &log) {
        for (const auto &s : log)
            if (s.dir == 0 && !s.data.empty() && s.data[0] == VIOUDP_DISCONN)
                return true;
        return false;
    }));
    uint32_t probes = 0;
    for (const auto &s : p.relay->log())
        probes += s.dir == 0 && s.data[0] == VIOUDP_DETECT ? 1 : 0;
    // The thread wakes once a protocol second; a probe goes when the last is
    // older than that, so the count of probes before the limit varies.
    EXPECT_GE(probes, 2u);
    // The framing reads the port's kind without the list mutex while the
    // thread may still be closing it (ThreadSanitizer watches the pair).
    Bytes m = make_msg(100, 10);
    EXPECT_EQ(comm_msg_send(nullptr, &p.a, m.data(), 74), COMM_E_NET);
    uint8_t x = 1;
    EXPECT_EQ(vioudp_msg_send(&p.a, &x, 1), 0);
    EXPECT_EQ(vioudp_detect_count(p.cs), 0u);
}

TEST(UdpKeepAlive, AnsweredProbesKeepTheConnectionBeyondTheIdleLimit)
{
    UdpPair p(2, 8, 5, true);
    ASSERT_EQ(vioudp_detect_thread_start(p.cs), 1);
    Bytes first = pattern(700, 4);
    Bytes got;
    std::atomic<bool> ok{false};
    // The server waits for the next request and answers every probe.
    std::thread server([&] {
        Bytes m;
        if (!recv_msg(&p.b, &m) ||
            vioudp_msg_send(&p.b, m.data(), static_cast<uint32_t>(m.size())) != 1)
            return;
        ok = recv_msg(&p.b, &got);
    });
    ASSERT_EQ(vioudp_msg_send(&p.a, first.data(), 700), 1);
    Bytes echo;
    ASSERT_TRUE(recv_msg(&p.a, &echo));
    // Twice the idle limit in answered probes.
    ASSERT_TRUE(p.relay->wait_for([](const std::vector<Relay::Seen> &log) {
        int n = 0;
        for (const auto &s : log)
            n += s.dir == 1 && s.data[0] == VIOUDP_ACK_DETECT ? 1 : 0;
        return n >= 10;
    }));
    Bytes second = pattern(1500, 8);
    ASSERT_EQ(vioudp_msg_send(&p.a, second.data(), 1500), 1) << p.a.err_text;
    server.join();
    EXPECT_TRUE(ok.load());
    EXPECT_TRUE(got == second);
}

TEST(UdpKeepAlive, ShutDownWaitsForTheThread)
{
    commtest::ThreadRegistry reg;
    vioudp_sys *rec = vioudp_init_sys(1);
    ASSERT_EQ(vioudp_detect_thread_start(rec), 1);
    EXPECT_EQ(vioudp_detect_thread_state(rec), VIOUDP_THREAD_RUNNING);
    EXPECT_EQ(vioudp_detect_thread_start(rec), 1) << "started once";
    // A thread of the OS layer, in the host's registry under its name.
    EXPECT_TRUE(reg.wait_for("vioudp_detect_thread", "Thread for vioudp detect"));
    // Returns once the thread ended; the record is gone with it.
    vioudp_deinit_sys(rec);
    EXPECT_EQ(reg.left_count(), 1);
}

TEST(UdpPeer, EchoesThroughTheTestPeerInBothModes)
{
    for (uint8_t mode : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(mode));
        wvpeer::Options o;
        o.tcp = false;
        o.udp = true;
        wvpeer::Peer peer;
        ASSERT_TRUE(peer.start(o)) << peer.error();
        Client cl(mode);
        ASSERT_EQ(comm_server_connect_port(nullptr, &cl.port, "127.0.0.1", peer.udp_port()), 1)
            << cl.port.err_text;
        for (uint32_t n : {0u, 100u, 2u << 20}) {
            Bytes m = make_msg(99, n, n + 1);
            ASSERT_EQ(
                comm_msg_send(nullptr, &cl.port, m.data(), static_cast<uint32_t>(m.size() - 4)), 0)
                << cl.port.err_text;
            Bytes buf(4096);
            uint8_t *r = buf.data();
            uint32_t len = 0;
            ASSERT_EQ(comm_msg_recv(nullptr, &cl.port, &len, &r, 4096), 0) << cl.port.err_text;
            ASSERT_EQ(len, m.size() - 4);
            EXPECT_EQ(memcmp(r + COMM_MSG_HDR_LEN, m.data() + COMM_MSG_HDR_LEN, n), 0);
            if (r != buf.data())
                mem_free(nullptr, r);
        }
        ASSERT_TRUE(peer.wait_requests(3));
        auto log = peer.requests();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[2].body.size(), 2u << 20);
        comm_server_disconnect_port(&cl.port);
        ASSERT_TRUE(peer.wait_closed(1));
        EXPECT_EQ(peer.connections()[0].end, "closed by the client");
    }
}

} // namespace
