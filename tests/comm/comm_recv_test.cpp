// Receive refusals: bytes written straight into one end of a socket pair and
// read through a port on the other end.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "comm_test_util.h"
#include "wv/cpr.h"
#include "wv/cyt.h"
#include "wv/mem.h"
#include "wv_test.h"

using namespace commtest;

namespace
{

struct Raw {
    comm_port port;
    int peer = -1;
    Raw()
    {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        comm_port_init_low(&port, VIO_TYPE_UNIX);
        wv_vio_setsocket(&port.vio, static_cast<uint64_t>(sv[0]));
        peer = sv[1];
    }
    ~Raw()
    {
        comm_server_disconnect_port(&port);
        comm_port_deinit(nullptr, &port);
        if (peer >= 0)
            close(peer);
    }
    void put(const Bytes &b) { ASSERT_EQ(write(peer, b.data(), b.size()), (ssize_t)b.size()); }
    int32_t recv_msg(uint32_t *len, uint32_t cap = 32768)
    {
        buf.assign(cap + 4, 0);
        uint8_t *p = buf.data();
        int32_t r = comm_msg_recv_low(nullptr, &port, len, &p, cap, 1);
        if (p != buf.data()) {
            got.assign(p, p + *len);
            mem_free(nullptr, p);
        } else {
            got.assign(p, p + *len);
        }
        return r;
    }
    Bytes buf, got;
};

// A message as it travels without trailer: the check byte set.
Bytes framed(int16_t code, uint32_t body, uint32_t seed = 1)
{
    Bytes m = make_msg(code, body, seed);
    m.resize(64 + body);
    m[19] = comm_msg_check_byte(m.data(), body);
    return m;
}

void set_len(Bytes &m, uint32_t v)
{
    memcpy(&m[6], &v, 4);
}

} // namespace

TEST(Recv, OversizeLengthIsRefusedBeforeAllocatingAndClosesThePort)
{
    for (uint32_t lf : {COMM_FRAME_MAX - 64 + 1, 0xFFFFFFFFu}) {
        Raw r;
        Bytes m = framed(100, 0);
        set_len(m, lf);
        r.put(m);
        uint32_t len = 0;
        EXPECT_EQ(r.recv_msg(&len), COMM_E_NET);
        EXPECT_EQ(r.port.err_code, static_cast<uint32_t>(CR_MSG_TOO_LONG));
        EXPECT_NE(strstr(r.port.err_text, "msg too long to"), nullptr);
        EXPECT_EQ(r.port.vio.type, VIO_TYPE_CLOSED);
    }
}

TEST(Recv, FrameCutMidBodyFailsAndClosesThePort)
{
    // Cut inside the caller's buffer and inside a grown one.
    for (uint32_t body : {1000u, 100000u}) {
        Raw r;
        Bytes m = framed(100, body);
        m.resize(64 + body / 2);
        r.put(m);
        shutdown(r.peer, SHUT_WR);
        uint32_t len = 0;
        EXPECT_EQ(r.recv_msg(&len), COMM_E_NET);
        EXPECT_EQ(r.port.vio.type, VIO_TYPE_CLOSED);
    }
}

TEST(Recv, HeaderCutAfterSomeBytesClosesThePort)
{
    Raw r;
    Bytes m = framed(100, 10);
    m.resize(30);
    r.put(m);
    shutdown(r.peer, SHUT_WR);
    uint32_t len = 0;
    EXPECT_EQ(r.recv_msg(&len), COMM_E_NET);
    EXPECT_EQ(r.port.vio.type, VIO_TYPE_CLOSED);
}

TEST(Recv, TimeOutBeforeTheFirstByteLeavesThePortOpen)
{
    Raw r;
    viosocket_settimeout(&r.port.vio, 0, 50);
    uint32_t len = 0;
    EXPECT_EQ(r.recv_msg(&len), COMM_E_NET);
    EXPECT_EQ(r.port.err_code, static_cast<uint32_t>(ETIMEDOUT));
    EXPECT_EQ(r.port.vio.type, VIO_TYPE_UNIX);
    // The next message is read whole.
    r.put(framed(100, 20));
    EXPECT_EQ(r.recv_msg(&len), 0);
    EXPECT_EQ(len, 84u);
}

TEST(Recv, TwoRepliesInOneReadAreRefused)
{
    Raw r;
    Bytes a = framed(100, 10), b = framed(101, 5);
    a.insert(a.end(), b.begin(), b.end());
    r.put(a);
    // Both are in the socket before the read.
    uint32_t len = 0;
    EXPECT_EQ(r.recv_msg(&len), COMM_E_NET);
    // The stream layer alone answers both.
    Raw r2;
    r2.put(a);
    Bytes buf(32768);
    uint8_t *p = buf.data();
    uint32_t n = 0;
    EXPECT_EQ(comm_inet_msg_recv_low(nullptr, nullptr, &r2.port, &n, &p, 32768, 6, 64), 1);
    EXPECT_EQ(n, a.size());
}

// Whether or not the login announced notices (the port's flag), a notice
// in the same read as the reply is dropped and the reply comes back.
TEST(Recv, NoticesAreDroppedBeforeTheReply)
{
    for (uint8_t flag : {1, 0}) {
        SCOPED_TRACE(static_cast<int>(flag));
        Raw r;
        r.port.notices = flag;
        Bytes a = framed(COMM_CODE_NOTICE, 7), b = framed(100, 9, 4);
        a.insert(a.end(), b.begin(), b.end());
        r.put(a);
        uint32_t len = 0;
        ASSERT_EQ(r.recv_msg(&len), 0);
        ASSERT_EQ(len, b.size());
        EXPECT_EQ(memcmp(r.got.data(), b.data(), b.size()), 0);
    }
}

TEST(Recv, StartupRequestWithTrailingBytesIsRefused)
{
    Raw r;
    Bytes a = framed(COMM_CODE_STARTUP, 10), b = framed(100, 3);
    a.insert(a.end(), b.begin(), b.end());
    r.put(a);
    Bytes buf(32768);
    uint8_t *p = buf.data();
    uint32_t n = 0;
    EXPECT_EQ(comm_inet_msg_recv_low(nullptr, nullptr, &r.port, &n, &p, 32768, 6, 64), 0);
}

TEST(Recv, CapacityNotAboveTheHeaderIsRefusedBeforeReading)
{
    Raw r;
    r.put(framed(100, 3));
    for (uint32_t cap : {1u, 64u}) {
        Bytes buf(128);
        uint8_t *p = buf.data();
        uint32_t n = 0;
        EXPECT_EQ(comm_inet_msg_recv_low(nullptr, nullptr, &r.port, &n, &p, cap, 6, 64), 0);
    }
    // Nothing was taken: the message is still there whole.
    uint32_t len = 0;
    EXPECT_EQ(r.recv_msg(&len), 0);
    EXPECT_EQ(len, 67u);
}

TEST(Recv, SmallCapacityStillReadsTheHeaderAndGrows)
{
    Raw r;
    Bytes m = framed(100, 500);
    r.put(m);
    Bytes buf(100);
    uint8_t *p = buf.data();
    uint32_t n = 0;
    ASSERT_EQ(comm_inet_msg_recv_low(nullptr, nullptr, &r.port, &n, &p, 100, 6, 64), 1);
    ASSERT_EQ(n, m.size());
    ASSERT_NE(p, buf.data());
    EXPECT_EQ(memcmp(p, m.data(), m.size()), 0);
    mem_free(nullptr, p);
}

TEST(Recv, BadCheckFailsAndDumpsTheMessage)
{
    wvtest::TempDir tmp;
    std::string work = tmp.path() + "/work";
    mkdir(work.c_str(), 0700);
    mkdir((tmp.path() + "/log").c_str(), 0700);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(work.c_str()), 0);
    struct Case {
        const char *name;
        uint8_t crc;
        int16_t code;
    } cases[] = {{"check byte", 0, 100}, {"crc", 1, 100}, {"login request", 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Raw r;
        r.port.crc_flag = c.crc;
        Bytes m = framed(c.code, 40);
        if (c.crc) {
            // A trailer that does not match.
            set_len(m, 44);
            m.resize(m.size() + 4, 0xEE);
        } else {
            m[19] ^= 0x5A;
        }
        r.put(m);
        uint32_t len = 0;
        EXPECT_EQ(r.recv_msg(&len), COMM_E_NET);
        usleep(2000); // distinct dump names: they carry the millisecond
    }
    ASSERT_EQ(chdir(old), 0);
    std::vector<std::pair<std::string, off_t>> dumps;
    DIR *d = opendir((tmp.path() + "/log").c_str());
    ASSERT_NE(d, nullptr);
    while (dirent *e = readdir(d)) {
        if (strncmp(e->d_name, "comm_msg_", 9) != 0)
            continue;
        struct stat st;
        stat((tmp.path() + "/log/" + e->d_name).c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        dumps.emplace_back(e->d_name, st.st_size);
    }
    closedir(d);
    std::sort(dumps.begin(), dumps.end());
    ASSERT_EQ(dumps.size(), 3u);
    EXPECT_EQ(dumps[0].second, 104);
    EXPECT_EQ(dumps[1].second, 108);
    EXPECT_EQ(dumps[2].second, 64); // a login request: its header only
}

TEST(Recv, CrcModeLengthBelowTheTrailerFailsTheCheck)
{
    Raw r;
    r.port.crc_flag = 1;
    Bytes m = framed(100, 0);
    set_len(m, 3);
    m.resize(67, 0);
    r.put(m);
    uint32_t len = 0;
    EXPECT_EQ(r.recv_msg(&len), COMM_E_NET);
}

namespace
{

// A compressed message: byte 18 set, announced length, compressed bytes.
Bytes compressed(uint32_t announced, const Bytes &payload)
{
    Bytes m = make_msg(100, 0);
    m.resize(64);
    m[18] = 1;
    Bytes body(4);
    memcpy(body.data(), &announced, 4);
    body.insert(body.end(), payload.begin(), payload.end());
    uint32_t lf = static_cast<uint32_t>(body.size());
    memcpy(&m[6], &lf, 4);
    m.insert(m.end(), body.begin(), body.end());
    m[19] = comm_msg_check_byte(m.data(), lf);
    return m;
}

} // namespace

TEST(Recv, InflateRefusals)
{
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    Bytes plain(100, 'a');
    Bytes z(200);
    uint32_t zl = 200;
    ASSERT_EQ(cpr_compress(z.data(), &zl, plain.data(), 100), 0);
    z.resize(zl);
    struct Case {
        const char *name;
        Bytes msg;
        int16_t mode;
        int32_t want;
    } cases[] = {
        {"a 1 GB claim", compressed(1u << 30, z), 1, COMM_E_UNCOMPRESS},
        {"just above the limit", compressed(COMM_FRAME_MAX - 64 + 1, z), 2, COMM_E_UNCOMPRESS},
        {"another length than announced", compressed(99, z), 1, COMM_E_UNCOMPRESS},
        {"garbage", compressed(100, Bytes(20, 0x33)), 1, COMM_E_UNCOMPRESS},
        {"body under 4 bytes", compressed(0, {}), 1, COMM_E_UNCOMPRESS},
        {"the right length", compressed(100, z), 2, 0},
        {"mode 0 ignores byte 18", compressed(100, z), 0, 0},
        // Mode 1 inflates every message with a body, whatever byte 18 says;
        // mode 2 only those it marks.
        {"mode 1 without byte 18", compressed(100, z), 1, 0},
        {"mode 1, a plain body without byte 18", framed(100, 100, 4), 1, COMM_E_UNCOMPRESS},
        {"mode 2 without byte 18", compressed(100, z), 2, 0},
    };
    for (size_t i : {7, 9}) {
        cases[i].msg[18] = 0;
        cases[i].msg[19] = comm_msg_check_byte(cases[i].msg.data(), zl + 4);
    }
    // The plain body read as a compressed one: 100 announced, no zlib stream.
    const uint32_t hundred = 100;
    memcpy(&cases[8].msg[64], &hundred, 4);
    cases[8].msg[18] = 0;
    cases[8].msg[19] = comm_msg_check_byte(cases[8].msg.data(), 100);
    // The body under 4 bytes: cut the announced length to 2 bytes.
    cases[4].msg.resize(66);
    uint32_t two = 2;
    memcpy(&cases[4].msg[6], &two, 4);
    cases[4].msg[19] = comm_msg_check_byte(cases[4].msg.data(), 2);
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Raw r;
        comm_port_set_msg_cpr(&r.port, c.mode, 0);
        r.put(c.msg);
        uint32_t len = 0;
        EXPECT_EQ(r.recv_msg(&len), c.want);
        // Inflated, or as it came when neither the mode nor byte 18 asks.
        if (c.want == 0) {
            const bool inflated = c.mode == 1 || (c.mode == 2 && c.msg[18] != 0);
            EXPECT_EQ(len, inflated ? 164u : c.msg.size());
        }
    }
}

TEST(Recv, ShortEncipheredBodyIsRefused)
{
    cyt_sys_init(nullptr);
    for (uint32_t body : {1u, 32u}) {
        Raw r;
        r.port.cipher_id = static_cast<int32_t>(cyt_get_login_cipher_suite_id(1));
        r.port.digest_id = static_cast<int32_t>(CYT_ID_SHA256);
        r.port.digest_len = 32;
        r.put(framed(100, body));
        uint32_t len = 0;
        EXPECT_EQ(r.recv_msg(&len), COMM_E_DECRYPT);
    }
}

TEST(Recv, ZeroCapacityAnswersAtOnce)
{
    Raw r;
    uint8_t b[8];
    uint8_t *p = b;
    uint32_t n = 7;
    EXPECT_EQ(comm_inet_msg_recv_low(nullptr, nullptr, &r.port, &n, &p, 0, 6, 64), 1);
    EXPECT_EQ(n, 0u);
}

TEST(Recv, KindAboveSevenAnswersMinusOne)
{
    Raw r;
    r.port.vio.type = 9;
    uint32_t len;
    EXPECT_EQ(r.recv_msg(&len), -1);
    r.port.vio.type = VIO_TYPE_UNIX;
}

TEST(Recv, NoticesBetweenTwoRepliesDoNotHideTheSecond)
{
    Raw r;
    r.port.notices = 1;
    Bytes a = framed(COMM_CODE_NOTICE, 7), b = framed(100, 9, 4), c = framed(101, 3, 5);
    Bytes n2 = framed(COMM_CODE_NOTICE, 2);
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), n2.begin(), n2.end());
    a.insert(a.end(), c.begin(), c.end());
    r.put(a);
    uint32_t len = 0;
    // Two real replies in one read: refused, never one of them dropped unseen.
    EXPECT_EQ(r.recv_msg(&len), COMM_E_NET);
    Raw r2;
    r2.port.notices = 1;
    Bytes d = framed(100, 9, 4);
    d.insert(d.end(), n2.begin(), n2.end());
    r2.put(d);
    ASSERT_EQ(r2.recv_msg(&len), 0);
    EXPECT_EQ(len, 73u);
}

namespace
{

// The receive time-outs a port's socket is given, in order, through its
// operation table; the socket still gets each one.
std::vector<uint32_t> g_recv_timeouts;
void (*g_real_settimeout)(vio *, int32_t, uint32_t);

void record_settimeout(vio *v, int32_t which, uint32_t ms)
{
    if (which == 0)
        g_recv_timeouts.push_back(ms);
    g_real_settimeout(v, which, ms);
}

void record_timeouts(comm_port *port)
{
    g_recv_timeouts.clear();
    g_real_settimeout = port->vio.ops.settimeout;
    port->vio.ops.settimeout = record_settimeout;
}

} // namespace

TEST(Recv, RestOfALargeFrameGetsOneSecondPerMegabyte)
{
    // The peer is gone, so each read fails at once: what matters is the
    // time-out set for it and that the port's own one comes back.
    constexpr uint32_t kMb = 1048576;
    struct Case {
        const char *name;
        uint32_t port_timeout;
        uint32_t wanted;
        std::vector<uint32_t> set;
    } cases[] = {
        {"small frame, 5 s", 5000, 100000, {10000, 5000}},
        {"just under 10 MB", 5000, 10 * kMb - 1, {10000, 5000}},
        {"10 MB", 5000, 10 * kMb, {10000, 5000}},
        {"20 MB, 5 s", 5000, 20 * kMb, {20000, 5000}},
        {"20 MB and a bit: whole megabytes only", 5000, 20 * kMb + kMb - 1, {20000, 5000}},
        {"port time-out already enough", 30000, 20 * kMb, {}},
        {"no port time-out", 0, 20 * kMb, {}},
    };
    for (const Case &c : cases) {
        Raw r;
        close(r.peer);
        r.peer = -1;
        r.port.recv_timeout_ms = c.port_timeout;
        record_timeouts(&r.port);
        Bytes hdr = framed(100, 0);
        uint8_t *buf = hdr.data();
        EXPECT_EQ(comm_inet_msg_recv_more(nullptr, nullptr, &r.port, &buf, 64, 64, c.wanted), 0)
            << c.name;
        EXPECT_EQ(buf, hdr.data()) << c.name; // the grown buffer was given back
        EXPECT_EQ(g_recv_timeouts, c.set) << c.name;
    }
}

TEST(Recv, TwentyMegabyteFrameIsReadWithTheRaisedTimeOut)
{
    Raw r;
    r.port.recv_timeout_ms = 5000;
    record_timeouts(&r.port);
    const uint32_t body = 20u * 1048576u;
    Bytes m = framed(100, body, 7);
    std::thread writer([&] {
        size_t off = 0;
        while (off < m.size()) {
            ssize_t n = write(r.peer, m.data() + off, m.size() - off);
            if (n <= 0)
                break;
            off += static_cast<size_t>(n);
        }
    });
    uint32_t len = 0;
    EXPECT_EQ(r.recv_msg(&len), 0) << r.port.err_text;
    writer.join();
    EXPECT_EQ(len, m.size());
    EXPECT_TRUE(r.got == m);
    // The rest was read under 20 s and the port's 5 s came back after it.
    std::vector<uint32_t> want = {20000, 5000};
    EXPECT_EQ(g_recv_timeouts, want);
}

// A reply that started must go on to its end: bytes that trickle in, each
// well within the socket's receive time-out, do not hold the receive past
// the time-outs. The header has the receive time-out from its first byte;
// the rest of a frame has the time its size is given (10 s up to 10 MB).
TEST(Recv, ATricklingReplyEndsWithinItsTimeOuts)
{
    struct Case {
        const char *name;
        uint32_t whole_first; // bytes written at once before the trickle
        uint32_t gap_ms;      // between the trickled bytes
        int max_s;            // the receive ends within this
    } cases[] = {
        {"within the header", 10, 60, 3},
        {"within the body", 64 + 10, 100, 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Raw r;
        // The unix kind sets no time-outs of its own: the socket's, as TCP
        // detect gives a TCP port.
        viosocket_settimeout(&r.port.vio, 0, 300);
        Bytes m = framed(100, 200);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            // The trickle's own pace, not a wait for another thread.
            ASSERT_EQ(send(r.peer, m.data(), c.whole_first, MSG_NOSIGNAL), (ssize_t)c.whole_first);
            for (size_t i = c.whole_first; i < m.size() && !stop.load(); i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.gap_ms));
                if (send(r.peer, &m[i], 1, MSG_NOSIGNAL) != 1)
                    break;
            }
        });
        auto t0 = std::chrono::steady_clock::now();
        uint32_t len = 0;
        EXPECT_EQ(r.recv_msg(&len), COMM_E_NET);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(c.max_s));
        EXPECT_EQ(r.port.err_code, static_cast<uint32_t>(ETIMEDOUT));
        EXPECT_EQ(r.port.vio.type, static_cast<uint32_t>(VIO_TYPE_CLOSED)) << "the stream is lost";
        stop = true;
        writer.join();
    }
}
