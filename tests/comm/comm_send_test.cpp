// Send-side rules: when a message is compressed, scratch buffer sizes, and
// the handle of the host interface.
#include <errno.h>

#include "comm_test_util.h"
#include "wv_taking_send.h"
#include "wv/cpr.h"
#include "wv/mem.h"
#include "wv/rt_memobj.h"

using namespace commtest;

namespace
{

// Sends one message from a port of these settings to a socket pair and
// gives byte 18 and the length field as they travelled.
struct Sent {
    int32_t rc;
    uint8_t cpr;
    uint32_t len_field;
};

Sent send_one(int16_t mode, uint8_t alg, uint32_t local, uint32_t body, uint32_t kind)
{
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    comm_port p;
    comm_port_init_low(&p, kind);
    wv_vio_setsocket(&p.vio, static_cast<uint64_t>(sv[0]));
    comm_port_set_msg_cpr(&p, mode, alg);
    p.vio.local = local;
    Bytes m = make_msg(100, body, 3);
    // Byte 18 is set to 1 here, so a received 0 proves the send wrote it and did not keep the
    // caller's value.
    m[18] = 1; // whatever the caller left there
    // cpr starts at 0xFF, so a failed send or a short read shows as 0xFF. The length passed is 64
    // + body, which leaves out the 4 spare bytes make_msg adds at the end.
    Sent s{comm_msg_send(nullptr, &p, m.data(), 64 + body), 0xFF, 0};
    uint8_t h[64];
    // The header is read only when the send succeeded; MSG_WAITALL waits for all 64 bytes or an
    // end.
    if (s.rc == 0 && recv(sv[1], h, 64, MSG_WAITALL) == 64) {
        s.cpr = h[18];
        // The length field sits at offset 6 and is copied in host byte order.
        memcpy(&s.len_field, h + 6, 4);
    }
    close(sv[0]);
    close(sv[1]);
    wv_vio_setsocket(&p.vio, 0);
    comm_port_deinit(nullptr, &p);
    return s;
}

} // namespace

TEST(Send, WhenAMessageIsCompressed)
{
    // Loads both libraries, so algorithm 0 and algorithm 1 are both available to the cases.
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    struct Case {
        const char *name;
        int16_t mode;
        uint8_t alg;
        uint32_t local, body;
        int32_t rc;
        uint8_t cpr;
    } cases[] = {
        {"mode 0", 0, 0, 0, 20000, 0, 0},
        {"mode 1, empty body", 1, 0, 0, 0, 0, 0},
        {"mode 1, one byte", 1, 0, 0, 1, 0, 1},
        {"mode 2, 8,192 bytes in all", 2, 0, 0, 8192 - 64, 0, 0},
        {"mode 2, 8,193 bytes in all", 2, 0, 0, 8193 - 64, 0, 1},
        {"mode 2, local peer", 2, 0, 1, 20000, 0, 0},
        {"mode 1, snappy", 1, 1, 0, 20000, 0, 1},
        {"unknown algorithm", 1, 7, 0, 20000, COMM_E_COMPRESS, 0xFF},
        {"unknown algorithm, mode 2", 2, 7, 0, 20000, COMM_E_COMPRESS, 0xFF},
    };
    // Expected outcomes: mode 2 leaves an 8,192-byte message as it is and compresses one of 8,193
    // bytes; mode 2 never compresses for a local peer; algorithm 7 fails with COMM_E_COMPRESS and
    // nothing arrives.
    for (const Case &c : cases) {
        Sent s = send_one(c.mode, c.alg, c.local, c.body, VIO_TYPE_UNIX);
        EXPECT_EQ(s.rc, c.rc) << c.name;
        EXPECT_EQ(s.cpr, c.cpr) << c.name;
        // The length field is checked only for uncompressed sends, where it must still equal the
        // body length.
        if (c.cpr == 0) {
            EXPECT_EQ(s.len_field, c.body) << c.name;
        }
    }
}

// A new buffer for 10 bytes reports a capacity of 32,640. An old buffer is kept while length + 4
// fits: 39996 + 4 = 40000 fits, but 39997 + 4 does not, so the buffer is remade at 39,997.
TEST(Send, ScratchBufferSizes)
{
    struct Case {
        uint32_t have_cap, want;
        bool kept;
        uint32_t cap_after;
    } cases[] = {
        {0, 10, false, 32640},        // new: never under 32,644 bytes
        {0, 40000, false, 40000},     // new, larger
        {40000, 39996, true, 40000},  // length + 4 fits
        {40000, 39997, false, 39997}, // it does not: remade at the length
    };
    for (const Case &c : cases) {
        uint8_t *buf = nullptr;
        uint32_t cap = 0;
        // A have_cap of 0 starts from a null buffer with no prior allocation.
        if (c.have_cap != 0)
            comm_alloc_msg_buf(nullptr, &buf, &cap, c.have_cap);
        ASSERT_EQ(cap, c.have_cap);
        uint8_t *before = buf;
        comm_alloc_msg_buf(nullptr, &buf, &cap, c.want);
        ASSERT_NE(buf, nullptr);
        // Pointer identity is checked only where the old buffer must be reused.
        if (c.kept) {
            EXPECT_EQ(buf, before);
        }
        EXPECT_EQ(cap, c.cap_after) << c.want;
        mem_free(nullptr, buf);
    }
    uint8_t *buf = nullptr;
    uint32_t cap = 0;
    comm_alloc_msg_buf(nullptr, &buf, &cap, 1000);
    // Asking for more than COMM_FRAME_MAX leaves the buffer null and its capacity 0, even though
    // it held 1,000 bytes before.
    comm_alloc_msg_buf(nullptr, &buf, &cap, COMM_FRAME_MAX + 1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(cap, 0u);
}

// The trailer is 4 bytes only when crc_flag is 1 on a port that is not IPC; a crc_flag of 2 gives
// 0.
TEST(Send, TrailerLength)
{
    comm_port p;
    comm_port_init(&p);
    EXPECT_EQ(comm_msg_tail_len_get(&p), 0u);
    p.crc_flag = 2;
    EXPECT_EQ(comm_msg_tail_len_get(&p), 0u);
    p.crc_flag = 1;
    EXPECT_EQ(comm_msg_tail_len_get(&p), 4u);
    p.vio.type = VIO_TYPE_IPC;
    EXPECT_EQ(comm_msg_tail_len_get(&p), 0u);
}

TEST(Send, ABufferOfTwoMessagesGoesWithoutTrailer)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    comm_port p;
    comm_port_init_low(&p, VIO_TYPE_UNIX);
    wv_vio_setsocket(&p.vio, static_cast<uint64_t>(sv[0]));
    p.crc_flag = 1;
    Bytes a = make_msg(100, 10), b = make_msg(100, 5);
    // Message a is cut to 74 bytes (64 + 10), dropping its spare bytes. Message b is then appended
    // whole: 64 + 5 = 69 bytes plus its spare 4.
    a.resize(74);
    a.insert(a.end(), b.begin(), b.end());
    // Byte 19 must arrive unchanged. The receive takes exactly 143 bytes with crc_flag set, and
    // the length field still holds a's 10.
    uint8_t before19 = a[19];
    ASSERT_EQ(comm_msg_send(nullptr, &p, a.data(), 74 + 69), 0);
    Bytes got(143);
    ASSERT_EQ(recv(sv[1], got.data(), got.size(), MSG_WAITALL), 143);
    EXPECT_EQ(got[19], before19);
    uint32_t lf;
    memcpy(&lf, &got[6], 4);
    EXPECT_EQ(lf, 10u);
    close(sv[1]);
    comm_server_disconnect_port(&p);
    comm_port_deinit(nullptr, &p);
}

namespace
{

// The counters are never reset, so the Handle test expects exactly 2 of each.
int g_allocs, g_frees;
void *counting_alloc(sess_ctx *, void *, uint64_t len, const char *, uint32_t)
{
    g_allocs++;
    return malloc(len);
}
int32_t counting_free(sess_ctx *, void *, void *p)
{
    g_frees++;
    free(p);
    return 0;
}

} // namespace

// Creating the handle makes two allocations through the memory object, and destroying it after a
// connect frees both. The null destroy comes after the counts are checked.
TEST(Handle, CreateAndDestroyThroughAMemoryObject)
{
    rt_memobj mo{};
    mo.alloc = counting_alloc;
    mo.free = counting_free;
    comm_hdl *h = nullptr;
    ASSERT_EQ(comm_hdl_create(nullptr, &mo, &h), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->port->mark, COMM_PORT_MARK);
    EXPECT_EQ(h->port->vio.type, VIO_TYPE_TCPIP);
    Listener l(Net::tcp4);
    ASSERT_EQ(comm_server_connect_port(nullptr, h->port, "127.0.0.1", l.port), 1);
    comm_hdl_destory(nullptr, &mo, h);
    EXPECT_EQ(g_allocs, 2);
    EXPECT_EQ(g_frees, 2);
    comm_hdl_destory(nullptr, &mo, nullptr);
}

// With a length of 5, four bytes are read and the buffer is NUL-terminated ("abcd"), and the call
// returns 1. A length of 0 returns 0. ex2 then takes the next 4 bytes.
TEST(Recv, ExReadsAtMostOneByteUnderTheLengthAndTerminates)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    comm_port p;
    comm_port_init_low(&p, VIO_TYPE_UNIX);
    wv_vio_setsocket(&p.vio, static_cast<uint64_t>(sv[0]));
    ASSERT_EQ(write(sv[1], "abcdefgh", 8), 8);
    char buf[5];
    memset(buf, 'X', sizeof buf);
    ASSERT_EQ(data_recv_inet_ex(&p, buf, 5), 1);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(data_recv_inet_ex(&p, buf, 0), 0);
    uint32_t n = 0;
    ASSERT_EQ(data_recv_inet_ex2(nullptr, &p, buf, 4, &n), 0);
    EXPECT_EQ(n, 4u);
    close(sv[1]);
    EXPECT_EQ(data_recv_inet_ex2(nullptr, &p, buf, 4, &n), 0); // ended without error
    EXPECT_EQ(n, 0u);
    comm_server_disconnect_port(&p);
    comm_port_deinit(nullptr, &p);
}

// A send that times out may be repeated by the caller only when nothing of
// it left: once part of it did, the stream is closed with the time-out kept.
TEST(Send, AGivenUpSendClosesTheStreamOncePartOfItLeft)
{
    struct Case {
        const char *name;
        uint32_t kind;
        uint32_t take; // bytes the socket takes
        bool rio;
        bool closed;
    } cases[] = {
        {"nothing left", VIO_TYPE_TCPIP, 0, false, false},
        {"part of the message left", VIO_TYPE_TCPIP, 30, false, true},
        {"one byte left", VIO_TYPE_UNIX, 1, false, true},
        // A record layer may have put part of a record out when it failed.
        {"record layer, nothing known to have left", VIO_TYPE_SSL, 0, false, true},
        {"remote I/O, nothing left", VIO_TYPE_TCPIP, 0, true, false},
        {"remote I/O, message left, side data not", VIO_TYPE_TCPIP, 64 + 10, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        comm_port p;
        comm_port_init_low(&p, VIO_TYPE_TCPIP);
        wv_vio_setsocket(&p.vio, static_cast<uint64_t>(sv[0]));
        // The port is set up as TCPIP, then gets the case's type, and its send is replaced by one
        // that takes only c.take bytes.
        p.vio.type = c.kind;
        p.vio.ops.send = wvtest::TakingSend::send;
        // The 20 ms time-out makes the stalled send give up quickly, with ETIMEDOUT.
        p.vio.send_timeout_ms = 20;
        wvtest::TakingSend::start(c.take);
        Bytes m = make_msg(100, 10);
        Bytes side(500, 7);
        // The remote-I/O send puts the 74-byte message out first and the 500 side bytes after it.
        // A take of 64 + 10 lets the whole message leave but none of the side data.
        int32_t rc = c.rio ? comm_msg_send_rio(nullptr, &p, m.data(), 74, side.data(), 500)
                           : comm_msg_send(nullptr, &p, m.data(), 74);
        EXPECT_EQ(rc, COMM_E_NET);
        EXPECT_EQ(p.err_code, static_cast<uint32_t>(ETIMEDOUT));
        EXPECT_EQ(p.vio.type == VIO_TYPE_CLOSED, c.closed);
        close(sv[1]);
        // When the send closed the port, the test does not close sv[0] itself.
        if (!c.closed)
            close(sv[0]);
        wv_vio_setsocket(&p.vio, 0);
        comm_port_deinit(nullptr, &p);
    }
}
