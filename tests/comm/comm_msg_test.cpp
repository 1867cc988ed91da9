// Framing over loopback: round trips through every setting against an echo
// peer framing with the same calls, the wire bytes checked with the real
// libraries, and the refusals of a receive.
#include <openssl/evp.h>
#include <snappy-c.h>
#include <zlib.h>

#include <thread>

#include "comm_test_util.h"
#include "wv/cpr.h"
#include "wv/cyt.h"
#include "wv/mem.h"
#include "wv/sess_ctx.h"
#include "wv_peer.h"

using namespace commtest;

namespace
{

struct Env : ::testing::Environment {
    void SetUp() override
    {
        cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
        cyt_sys_init(nullptr);
    }
};
const auto *g_codec_env = ::testing::AddGlobalTestEnvironment(new Env);

struct Setting {
    const char *name;
    int16_t cpr_mode;
    uint8_t cpr_alg;
    bool cipher;
    uint8_t crc;
    bool notices;
};

void apply(comm_port *p, const Setting &s)
{
    comm_port_set_msg_cpr(p, s.cpr_mode, s.cpr_alg);
    if (s.cipher) {
        p->cipher_id = static_cast<int32_t>(cyt_get_login_cipher_suite_id(1));
        p->digest_id = static_cast<int32_t>(CYT_ID_SHA256);
        p->digest_len = 32;
        for (int i = 0; i < 64; i++)
            p->dh.priv[i] = static_cast<uint8_t>(i * 7 + 3);
    }
}

// Receives, answers with a notice first when asked, echoes; its trailer
// goes on after the first message when the client asked for one.
void echo(comm_port *srv, const Setting &s, int rounds)
{
    for (int i = 0; i < rounds; i++) {
        Bytes buf(32768 + 4);
        uint8_t *p = buf.data();
        uint32_t len = 0;
        if (comm_msg_recv_low(nullptr, srv, &len, &p, 32768, 0) != 0)
            return;
        if (s.crc != 0)
            srv->crc_flag = 1;
        if (s.notices) {
            Bytes n = make_msg(COMM_CODE_NOTICE, 5);
            comm_msg_send(nullptr, srv, n.data(), static_cast<uint32_t>(n.size() - 4));
        }
        Bytes out(p, p + len);
        out.resize(len + 4);
        if (p != buf.data())
            mem_free(nullptr, p);
        comm_msg_send(nullptr, srv, out.data(), len);
    }
}

const Setting kSettings[] = {
    {"plain", 0, 255, false, 0, false},
    {"zlib mode 1", 1, 0, false, 0, false},
    {"zlib mode 2", 2, 0, false, 0, false},
    {"snappy mode 1", 1, 1, false, 0, false},
    {"snappy mode 2", 2, 1, false, 0, false},
    {"cipher and digest", 0, 255, true, 0, false},
    {"zlib with cipher", 1, 0, true, 0, false},
    {"crc from the next message", 0, 255, false, 2, false},
    {"crc with zlib and cipher", 1, 0, true, 2, false},
    {"notices", 0, 255, false, 0, true},
    {"notices with crc", 1, 1, false, 2, true},
};
const uint32_t kBodies[] = {0, 1, 8129, 40 * 1024, 20 * 1024 * 1024};

// The client's side of one setting: every body size sent and read back.
void client_rounds(comm_port *client, const Setting &s, bool inet)
{
    apply(client, s);
    client->crc_flag = s.crc;
    client->notices = s.notices ? 1 : 0;
    if (inet) {
        // Loopback is the same host; mode 2 skips such peers, so the mark
        // is taken off by hand to make it compress.
        ASSERT_EQ(comm_port_set_local_flag(client), 0);
        EXPECT_EQ(comm_port_get_local_flag(client), 1u);
        client->vio.local = 0;
    }
    uint32_t seed = 7;
    for (uint32_t body : kBodies) {
        SCOPED_TRACE(body);
        Bytes m = make_msg(100, body, seed++);
        Bytes sent(m.begin(), m.end() - 4);
        ASSERT_EQ(comm_msg_send(nullptr, client, m.data(), static_cast<uint32_t>(sent.size())), 0);
        // The caller's buffer reads as before the send, byte 18 aside.
        EXPECT_EQ(memcmp(m.data() + 20, sent.data() + 20, sent.size() - 20), 0);
        Bytes buf(32768 + 4);
        uint8_t *p = buf.data();
        uint32_t len = 0;
        ASSERT_EQ(comm_msg_recv_low(nullptr, client, &len, &p, 32768, 1), 0);
        ASSERT_EQ(len, sent.size());
        EXPECT_EQ(memcmp(p + 20, sent.data() + 20, len - 20), 0);
        EXPECT_EQ(memcmp(p, sent.data(), 18), 0);
        if (p != buf.data())
            mem_free(nullptr, p);
    }
    EXPECT_GE(client->msgs_recv, std::size(kBodies));
}

} // namespace

class RoundTrip : public ::testing::TestWithParam<Net>
{
};

TEST_P(RoundTrip, EverySettingAndBodySize)
{
    for (const Setting &s : kSettings) {
        SCOPED_TRACE(s.name);
        Pair pr(GetParam());
        apply(&pr.server, s);
        std::thread peer(echo, &pr.server, s, static_cast<int>(std::size(kBodies)));
        client_rounds(&pr.client, s, GetParam() != Net::unix_sock);
        if (::testing::Test::HasFatalFailure())
            comm_server_disconnect_port(&pr.client);
        peer.join();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loopback, RoundTrip, ::testing::Values(Net::tcp4, Net::tcp6, Net::unix_sock),
    [](const auto &i) {
        return std::string(i.param == Net::tcp4 ? "tcp4" : i.param == Net::tcp6 ? "tcp6" : "unix");
    });

// The same against the test peer, which frames with the same calls but
// builds its echo in a message buffer and follows its own CRC rule.
// It listens on IPv4 loopback and a unix socket.
class PeerRoundTrip : public ::testing::TestWithParam<Net>
{
};

TEST_P(PeerRoundTrip, EverySettingAndBodySize)
{
    bool on_unix = GetParam() == Net::unix_sock;
    for (const Setting &s : kSettings) {
        SCOPED_TRACE(s.name);
        wvpeer::Options o;
        o.unix_socket = on_unix;
        o.crc = s.crc;
        o.faults.notice_first = s.notices;
        o.on_accept = [s](comm_port *port) { apply(port, s); };
        wvpeer::Peer peer;
        ASSERT_TRUE(peer.start(o)) << peer.error();
        comm_port client;
        ASSERT_TRUE(wvpeer::connect_client(&client, peer, on_unix)) << client.err_text;
        client_rounds(&client, s, !on_unix);
        comm_server_disconnect_port(&client);
        comm_port_deinit(nullptr, &client);
        ASSERT_TRUE(peer.wait_closed(1));
        std::vector<wvpeer::Request> log = peer.requests();
        ASSERT_EQ(log.size(), std::size(kBodies));
        // The peer saw each request's plain body, whatever the framing.
        for (size_t i = 0; i < log.size(); i++) {
            Bytes m = make_msg(100, kBodies[i], static_cast<uint32_t>(7 + i));
            EXPECT_TRUE(log[i].body == Bytes(m.begin() + 64, m.end() - 4)) << kBodies[i];
        }
        EXPECT_EQ(peer.connections()[0].end, "closed by the client");
        peer.stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Loopback, PeerRoundTrip, ::testing::Values(Net::tcp4, Net::unix_sock),
                         [](const auto &i) {
                             return std::string(i.param == Net::tcp4 ? "tcp4" : "unix");
                         });

namespace
{

// What the client port put on the wire for one message.
Bytes wire_of(comm_port *client, int raw, Bytes msg)
{
    EXPECT_EQ(comm_msg_send(nullptr, client, msg.data(), static_cast<uint32_t>(msg.size() - 4)), 0);
    Bytes hdr(64);
    EXPECT_EQ(recv(raw, hdr.data(), 64, MSG_WAITALL), 64);
    uint32_t lf;
    memcpy(&lf, &hdr[6], 4);
    Bytes all(hdr);
    all.resize(64 + lf);
    if (lf > 0) {
        EXPECT_EQ(recv(raw, all.data() + 64, lf, MSG_WAITALL), static_cast<ssize_t>(lf));
    }
    return all;
}

} // namespace

TEST(Wire, CompressedBodiesInflateWithTheRealLibraries)
{
    for (uint8_t alg : {uint8_t{0}, uint8_t{1}}) {
        Pair pr(Net::tcp4);
        int raw = static_cast<int>(pr.server.vio.sd);
        comm_port_set_msg_cpr(&pr.client, 1, alg);
        Bytes m = make_msg(100, 40000, 3);
        Bytes w = wire_of(&pr.client, raw, m);
        ASSERT_EQ(w[18], 1);
        uint32_t plain;
        memcpy(&plain, &w[64], 4);
        ASSERT_EQ(plain, 40000u);
        Bytes out(plain);
        if (alg == 0) {
            uLongf ol = plain;
            ASSERT_EQ(uncompress(out.data(), &ol, &w[68], w.size() - 68), Z_OK);
            ASSERT_EQ(ol, plain);
        } else {
            size_t ol = plain;
            ASSERT_EQ(snappy_uncompress(reinterpret_cast<const char *>(&w[68]), w.size() - 68,
                                        reinterpret_cast<char *>(out.data()), &ol),
                      SNAPPY_OK);
            ASSERT_EQ(ol, plain);
        }
        EXPECT_EQ(memcmp(out.data(), &m[64], plain), 0);
        // The check byte covers header bytes 0 to 18.
        uint8_t x = 0;
        for (int i = 0; i < 19; i++)
            x ^= w[i];
        EXPECT_EQ(w[19], x);
    }
}

TEST(Wire, CrcTrailerAndDigestMatchTheRealLibraries)
{
    Pair pr(Net::tcp4);
    int raw = static_cast<int>(pr.server.vio.sd);
    Setting s{"", 0, 255, true, 0, false};
    apply(&pr.client, s);
    pr.client.crc_flag = 2;
    // The first message goes with a check byte and no trailer.
    Bytes m1 = make_msg(100, 300, 5);
    Bytes w1 = wire_of(&pr.client, raw, m1);
    EXPECT_EQ(pr.client.crc_flag, 1);
    uint32_t lf1;
    memcpy(&lf1, &w1[6], 4);
    EXPECT_EQ(lf1, w1.size() - 64);
    // The second carries the trailer: a CRC-32 of all before it.
    Bytes m2 = make_msg(100, 300, 5);
    Bytes w2 = wire_of(&pr.client, raw, m2);
    ASSERT_EQ(w2.size(), w1.size() + 4);
    uint32_t trailer;
    memcpy(&trailer, &w2[w2.size() - 4], 4);
    EXPECT_EQ(trailer, crc32(0, w2.data(), static_cast<uInt>(w2.size() - 4)));
    // The digest behind the cipher text is SHA-256 of the plain body.
    size_t body = w2.size() - 4 - 64;
    const uint8_t *dig = &w2[64 + body - 32];
    uint8_t want[32];
    unsigned int wl = 0;
    EVP_Digest(&m2[64], 300, want, &wl, EVP_sha256(), nullptr);
    EXPECT_EQ(memcmp(dig, want, 32), 0);
    // And the cipher text deciphers to the body under the shared key.
    Bytes plain(body);
    uint32_t pl = cyt_do_decrypt(nullptr, static_cast<uint32_t>(pr.client.cipher_id),
                                 pr.client.dh.priv, 64, &w2[64], static_cast<uint32_t>(body - 32),
                                 plain.data(), static_cast<uint32_t>(plain.size()));
    ASSERT_EQ(pl, 300u);
    EXPECT_EQ(memcmp(plain.data(), &m2[64], 300), 0);
}

// Remote I/O travels without compression, cipher or trailer, in CRC mode
// too: the receiver checks its check byte instead of a CRC and takes the
// whole of it, the side data to the last byte, with its length field as
// sent. A received length lowered by a trailer the message never had would
// cut the last 4 bytes of the data.
TEST(Wire, RemoteIoArrivesWholeInCrcMode)
{
    for (bool notices : {false, true}) {
        SCOPED_TRACE(notices);
        Pair pr(Net::tcp4);
        pr.client.crc_flag = 1;
        pr.server.crc_flag = 1;
        pr.server.notices = notices ? 1 : 0;
        Bytes m = make_msg(COMM_CODE_NO_CRC, 10, 3);
        Bytes side(500);
        for (size_t i = 0; i < side.size(); i++)
            side[i] = static_cast<uint8_t>(i * 13 + 1);
        const uint32_t lf = 10 + 500;
        memcpy(&m[COMM_MSG_LEN_OFF], &lf, 4);
        ASSERT_EQ(comm_msg_send_rio(nullptr, &pr.client, m.data(), 74, side.data(), 500), 0);
        Bytes buf(32768 + 4);
        uint8_t *p = buf.data();
        uint32_t len = 0;
        ASSERT_EQ(comm_msg_recv_low(nullptr, &pr.server, &len, &p, 32768, notices ? 1 : 0), 0);
        EXPECT_EQ(len, 64 + lf);
        uint32_t got_lf = 0;
        memcpy(&got_lf, p + COMM_MSG_LEN_OFF, 4);
        EXPECT_EQ(got_lf, lf);
        EXPECT_EQ(memcmp(p + 64, &m[64], 10), 0);
        EXPECT_EQ(Bytes(p + 74, p + 64 + lf), side);
        // A message of another code in the same mode sheds its trailer.
        Bytes other = make_msg(100, 30, 4);
        ASSERT_EQ(comm_msg_send(nullptr, &pr.client, other.data(), 94), 0);
        ASSERT_EQ(comm_msg_recv_low(nullptr, &pr.server, &len, &p, 32768, notices ? 1 : 0), 0);
        EXPECT_EQ(len, 94u);
        EXPECT_EQ(memcmp(p + 20, &other[20], 74), 0);
    }
}

TEST(Wire, CheckByteRules)
{
    struct Case {
        int16_t code;
        uint32_t body;
    } cases[] = {{379, 0}, {379, 10}, {398, 3}, {100, 10}, {378, 10}, {399, 10}};
    for (const Case &c : cases) {
        Bytes m = make_msg(c.code, c.body, 9);
        uint8_t want = 0;
        if (c.code >= 379 && c.code <= 398) {
            for (uint32_t i = 0; i < c.body; i++)
                want = static_cast<uint8_t>(want + m[64 + i]);
        } else {
            for (int i = 0; i < 19; i++)
                want ^= m[i];
        }
        EXPECT_EQ(comm_msg_check_byte(m.data(), c.body), want) << c.code << " " << c.body;
    }
}

TEST(Wire, NeverCompressFlagLeavesByte18AsSet)
{
    Pair pr(Net::tcp4);
    int raw = static_cast<int>(pr.server.vio.sd);
    comm_port_set_msg_cpr(&pr.client, 1, 0);
    sess_ctx ctx{};
    ctx.flags = SESS_FLAG_WPI; // the call interface's own bit compresses as usual
    Bytes m = make_msg(100, 4000, 2);
    ASSERT_EQ(comm_msg_send(&ctx, &pr.client, m.data(), 4064), 0);
    Bytes h(64);
    ASSERT_EQ(recv(raw, h.data(), 64, MSG_WAITALL), 64);
    EXPECT_EQ(h[18], 1);
    uint32_t lf;
    memcpy(&lf, &h[6], 4);
    Bytes rest(lf);
    recv(raw, rest.data(), lf, MSG_WAITALL);
    ctx.flags = SESS_FLAG_WPI | SESS_FLAG_MSG_NO_COMPRESS;
    Bytes m2 = make_msg(100, 4000, 2);
    m2[18] = 0;
    ASSERT_EQ(comm_msg_send(&ctx, &pr.client, m2.data(), 4064), 0);
    ASSERT_EQ(recv(raw, h.data(), 64, MSG_WAITALL), 64);
    EXPECT_EQ(h[18], 0);
    memcpy(&lf, &h[6], 4);
    EXPECT_EQ(lf, 4000u);
}
