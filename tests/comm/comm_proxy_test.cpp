// PROXY headers taken off the front of an accepted connection by the frame
// receive: both header forms, split reads, a header and a message in one
// read, no header, and every malformed form the parser must refuse.
#include <gtest/gtest.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comm_test_util.h"
#include "wv/comm.h"
#include "wv/mem.h"

using namespace commtest;

namespace
{

const uint8_t kSig[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};

Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes v2(uint8_t ver_cmd, uint8_t fam, uint16_t block_len, const Bytes &block)
{
    Bytes b(kSig, kSig + 12);
    b.push_back(ver_cmd);
    b.push_back(fam);
    b.push_back(static_cast<uint8_t>(block_len >> 8));
    b.push_back(static_cast<uint8_t>(block_len));
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

Bytes v2_tcp4(const Bytes &extra = {})
{
    Bytes blk = {10, 1, 2, 3, 10, 9, 9, 9, 0x1F, 0x90, 0x01, 0xBB};
    blk.insert(blk.end(), extra.begin(), extra.end());
    return v2(0x21, 0x11, static_cast<uint16_t>(blk.size()), blk);
}

Bytes v2_tcp6()
{
    Bytes blk(36, 0);
    blk[0] = 0x20;
    blk[1] = 0x01;
    blk[2] = 0x0d;
    blk[3] = 0xb8;
    blk[15] = 7;
    blk[31] = 1;
    return v2(0x21, 0x21, 36, blk);
}

Bytes frame()
{
    Bytes m = make_msg(5, 40, 3);
    m.resize(64 + 40);
    return m;
}

// The accepted side is the port under test, in PROXY state; the writer
// sends each chunk only once the receiver has taken everything before it,
// so each chunk reaches the parser in a read of its own.
struct Accepted {
    comm_port port;
    int peer = -1;
    Accepted()
    {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        comm_port_init_low(&port, VIO_TYPE_UNIX);
        wv_vio_setsocket(&port.vio, static_cast<uint64_t>(sv[0]));
        port.vio.proxy_state = 1;
        peer = sv[1];
        own = sv[0];
    }
    ~Accepted()
    {
        comm_server_disconnect_port(&port);
        comm_port_deinit(nullptr, &port);
        close(peer);
    }
    int32_t run(const std::vector<Bytes> &chunks, uint32_t cap, Bytes *got)
    {
        std::atomic<bool> done{false};
        std::thread w([&] {
            for (size_t i = 0; i < chunks.size(); i++) {
                if (i > 0) {
                    int pending = 1;
                    while (!done.load() && ioctl(own, FIONREAD, &pending) == 0 && pending > 0)
                        sched_yield();
                    if (done.load())
                        break;
                }
                (void)!write(peer, chunks[i].data(), chunks[i].size());
            }
            shutdown(peer, SHUT_WR);
        });
        Bytes buf(cap + 4);
        uint8_t *p = buf.data();
        uint32_t len = 0;
        int32_t r = comm_inet_msg_recv(nullptr, nullptr, &port, &len, &p, cap, 6, 64);
        done.store(true);
        w.join();
        got->assign(p, p + len);
        if (p != buf.data())
            mem_free(nullptr, p);
        return r;
    }
    int own = -1;
};

TEST(Proxy, ThroughTheFrameReceive)
{
    const Bytes m = frame();
    const Bytes h4 = v2_tcp4();
    std::string long_rest(200, '9');
    // A text header of exactly the published limit and one byte over it.
    std::string at_limit = "PROXY TCP4 1.2.3.4 5.6.7.8 ";
    at_limit += std::string(107 - 2 - at_limit.size(), '1') + "\r\n";
    std::string over = "PROXY TCP4 1.2.3.4 5.6.7.8 ";
    over += std::string(108 - 2 - over.size(), '1') + "\r\n";
    ASSERT_EQ(at_limit.size(), 107u);

    struct Case {
        const char *name;
        std::vector<Bytes> chunks;
        int32_t r;
        const char *text; // null: no text kept
        uint32_t cap;
    } cases[] = {
        {"tcp4",
         {cat(text("PROXY TCP4 192.168.0.1 192.168.0.11 56324 443\r\n"), m)},
         1,
         "192.168.0.1",
         32768},
        {"tcp6",
         {cat(text("PROXY TCP6 2001:db8::1 2001:db8::2 1 2\r\n"), m)},
         1,
         "2001:db8::1",
         32768},
        {"unknown", {cat(text("PROXY UNKNOWN\r\n"), m)}, 1, "UNKNOWN", 32768},
        {"unknown with addresses",
         {cat(text("PROXY UNKNOWN ::1 ::2 1 2\r\n"), m)},
         1,
         "UNKNOWN",
         32768},
        {"v2 tcp4 with tlv", {cat(v2_tcp4({1, 0, 2, 'h', 'i'}), m)}, 1, "10.1.2.3", 32768},
        {"v2 tcp6", {cat(v2_tcp6(), m)}, 1, "2001:db8::7", 32768},
        {"v1 split",
         {text("PRO"), text("XY TCP4 1.2.3.4 5.6.7.8 1 2\r"), cat(text("\n"), m)},
         1,
         "1.2.3.4",
         32768},
        {"v2 split in the block",
         {Bytes(h4.begin(), h4.begin() + 20), cat(Bytes(h4.begin() + 20, h4.end()), m)},
         1,
         "10.1.2.3",
         32768},
        {"header then message later", {text("PROXY UNKNOWN\r\n"), m}, 1, "UNKNOWN", 32768},
        {"v1 at the limit", {cat(text(at_limit), m)}, 1, "1.2.3.4", 32768},
        {"no header", {m}, 1, nullptr, 32768},
        {"v2 local", {cat(v2(0x20, 0x11, 12, Bytes(12, 0)), m)}, 0, nullptr, 32768},
        {"v2 udp", {cat(v2(0x21, 0x12, 12, Bytes(12, 0)), m)}, 0, nullptr, 32768},
        {"v2 unspec family", {cat(v2(0x21, 0x00, 0, {}), m)}, 0, nullptr, 32768},
        {"v2 short ipv4 block", {cat(v2(0x21, 0x11, 8, Bytes(8, 1)), m)}, 0, nullptr, 32768},
        {"v2 short ipv6 block", {cat(v2(0x21, 0x21, 24, Bytes(24, 1)), m)}, 0, nullptr, 32768},
        {"v2 larger than the buffer", {v2(0x21, 0x11, 0xFFFF, Bytes(100, 0))}, 0, nullptr, 32768},
        {"v1 without cr lf", {text("PROXY TCP4 1.1.1.1 " + long_rest)}, 0, nullptr, 32768},
        {"v1 over the limit", {cat(text(over), m)}, 0, nullptr, 32768},
        {"v1 cr without lf",
         {cat(text("PROXY TCP4 1.2.3.4 5.6.7.8 1 2\rX"), m)},
         0,
         nullptr,
         32768},
        {"v1 bad address",
         {cat(text("PROXY TCP4 999.1.1.1 1.1.1.1 1 2\r\n"), m)},
         0,
         nullptr,
         32768},
        {"v1 address of the other family",
         {cat(text("PROXY TCP4 ::1 ::1 1 2\r\n"), m)},
         0,
         nullptr,
         32768},
        {"v1 tcp6 given ipv4",
         {cat(text("PROXY TCP6 1.2.3.4 1.2.3.4 1 2\r\n"), m)},
         0,
         nullptr,
         32768},
        {"v1 udp", {cat(text("PROXY UDP4 1.2.3.4 1.2.3.4 1 2\r\n"), m)}, 0, nullptr, 32768},
        {"v1 no blank after the address",
         {cat(text("PROXY TCP4 1.2.3.4\r\n"), m)},
         0,
         nullptr,
         32768},
        {"v1 no blank after PROXY",
         {cat(text("PROXYTCP4 1.2.3.4 1.2.3.4 1 2\r\n"), m)},
         0,
         nullptr,
         32768},
        // The reads may not fill more than the buffer less a header's room:
        // a header that cannot end there is refused instead of read forever.
        {"v1 beyond a small buffer", {text("PROXY TCP4 1.1.1.1 " + long_rest)}, 0, nullptr, 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Accepted a;
        Bytes got;
        int32_t r = a.run(c.chunks, c.cap, &got);
        EXPECT_EQ(r, c.r) << a.port.err_text;
        if (c.r == 1) {
            EXPECT_EQ(got, m);
        } else {
            EXPECT_NE(a.port.err_code, 0u);
        }
        EXPECT_EQ(a.port.vio.proxy_state, 2);
        if (c.text != nullptr) {
            ASSERT_NE(a.port.vio.proxy_text, nullptr);
            EXPECT_STREQ(a.port.vio.proxy_text, c.text);
        } else {
            EXPECT_EQ(a.port.vio.proxy_text, nullptr);
        }
    }
}

TEST(Proxy, PortNotInProxyStateReadsAHeaderAsAFrame)
{
    // A host that did not ask for headers gets the text as frame bytes: the
    // length field is then whatever the text holds.
    Accepted a;
    a.port.vio.proxy_state = 0;
    Bytes got;
    Bytes hdr = text("PROXY UNKNOWN\r\n");
    Bytes in = cat(hdr, Bytes(64, 0));
    EXPECT_EQ(a.run({in}, 32768, &got), 0); // "UN" "KN" as a length: too long
    EXPECT_EQ(a.port.vio.proxy_text, nullptr);
}

TEST(Proxy, VersionOfTheFirstBytes)
{
    Bytes sig2 = v2_tcp4();
    Bytes sig1 = sig2;
    sig1[12] = 0x11; // version 1 in the binary form is no header
    struct Case {
        Bytes b;
        int32_t v;
    } cases[] = {
        {text("PROXY TCP4 1.2"), 1}, // 14 bytes cannot tell
        {text("PROXY TCP4 1.2."), 2},    {sig2, 3}, {sig1, 0}, {Bytes(15, 0), 0},
        {text("proxy tcp4 1.2.3.4"), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(comm_proxy_get_version(c.b.data(), static_cast<uint32_t>(c.b.size())), c.v);
    }
}

} // namespace
