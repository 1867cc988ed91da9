// The test peer against the library's client side: scripted replies, the
// request log, the CRC switch, the faults, the script file and several peers
// at once.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "base/codec.h"
#include "wpi/wire/response.h"
#include "wv/cpr.h"
#include "stmt_ids.h"
#include "wpi/core/wpi_stmt.h"
#include "wv_peer_fixture.h"
#include "wv_peer_lob.h"
#include "wv_peer_rows.h"

using namespace wvpeer;

namespace
{

// Reads the little-endian return code from the reply header.
int32_t ret_of(const uint8_t *reply)
{
    return static_cast<int32_t>(wv::load_le32(reply + MSG_HDR_RET_CODE));
}

// Reads the little-endian command code from the reply header, which a scripted reply may set apart
// from the request's code.
int16_t code_of(const uint8_t *reply)
{
    return static_cast<int16_t>(wv::load_le16(reply + MSG_HDR_CMD));
}

// Builds a request with an arbitrary code and body. The length is set last, after any body is
// written, and an empty body writes nothing.
void request(Msg &m, int16_t code, const Bytes &body)
{
    msgbuf_reset(m.get());
    msgbuf_set_ncmd(m.get(), code);
    if (!body.empty())
        msgbuf_write(m.get(), body.data(), static_cast<uint32_t>(body.size()));
    msgbuf_set_nlen(m.get());
}

// An empty fixture that gives these tests their own name. Peers come from PeerTest's add_peer.
class Peer_ : public PeerTest
{
};

} // namespace

TEST_F(Peer_, HeaderOnlyCommandsAnswerAHeaderWithTheirCode)
{
    // Each command here gets back only a header carrying the command's code and return code 0,
    // with no body.
    Peer &p = add_peer();
    Client c(p);
    ASSERT_TRUE(c.ok);
    Msg m;
    for (int16_t code : {CMD_LOGOUT, CMD_STMT_FREE, CMD_COMMIT, CMD_ROLLBACK, CMD_CLOSE_STMT,
                         CMD_EXPLAIN, CMD_CHECK_TAB_FAST_INS, CMD_IS_ALIVE}) {
        SCOPED_TRACE(code);
        wpi_req_nsimple(m.get(), code, nullptr);
        ASSERT_EQ(c.exchange(m), 0);
        EXPECT_EQ(m->reply_len, static_cast<uint32_t>(MSG_HDR_LEN));
        EXPECT_EQ(code_of(m.reply()), code);
        EXPECT_EQ(ret_of(m.reply()), 0);
    }
    // There are eight codes, so eight requests are expected. All of them come from the first
    // connection, numbered 1, and none carries a body.
    ASSERT_TRUE(p.wait_requests(8));
    for (const Request &r : p.requests()) {
        EXPECT_EQ(r.conn, 1u);
        EXPECT_TRUE(r.body.empty());
        EXPECT_TRUE(r.answered);
    }
}

TEST_F(Peer_, ScriptedRepliesAsATable)
{
    Peer &p = add_peer();
    Client c(p);
    ASSERT_TRUE(c.ok);
    wpi_cnvt_info cv{};
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    struct Case {
        const char *name;
        int16_t code;
        Bytes request_body;
        Reply reply;
        // What the client reads.
        int32_t ret;
        int16_t reply_code;
        Bytes body;
        // A nonzero err_end is the value returned by the error-block reader. The empty block gives
        // 80 (64 + 16). "s1" and "abc" add their lengths, 2 and 3. The raft case adds 17, the
        // length of the prefixed text "[raft:3, inst:1]x".
        int32_t err_end; // 0: no error block read
        const char *err_text;
    };
    Reply fail;
    fail.ret_code = -6001;
    fail.err = ErrBlock{"s1", "", "", "abc", false, 0, 0};
    Reply empty_fail;
    empty_fail.ret_code = -2;
    Reply raft;
    raft.ret_code = -7;
    raft.err = ErrBlock{"", "", "", "x", true, 3, 1};
    Reply fields;
    fields.ret_code = 121;
    fields.reply_code = 228;
    // Each field is an offset, a width and a value written into the reply header. They are checked
    // after the loop, against the last reply.
    fields.fields = {{20, 2, 0x1234}, {24, 4, -5}, {14, 2, 2}};
    fields.body = {9, 8, 7};
    Reply echo_over;
    // An echo reply returns the request body, as the first row expects.
    echo_over.echo = true;
    const Case cases[] = {
        {"echo by default", 100, {1, 2, 3}, echo_over, 0, 100, {1, 2, 3}, 0, ""},
        {"error block", CMD_COMMIT, {}, fail, -6001, CMD_COMMIT, {}, 64 + 16 + 2 + 3, "abc"},
        {"empty block for a bare failure", 100, {5}, empty_fail, -2, 100, {}, 80, ""},
        {"raft prefix",
         CMD_ROLLBACK,
         {},
         raft,
         -7,
         CMD_ROLLBACK,
         {},
         64 + 16 + 17,
         "[raft:3, inst:1]x"},
        {"fields, code and body", 101, {}, fields, 121, 228, {9, 8, 7}, 0, ""},
    };
    Msg m;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A once reply has to be scripted before its request is sent, because the peer consumes it
        // when that request arrives.
        p.script_once(k.code, k.reply);
        request(m, k.code, k.request_body);
        ASSERT_EQ(c.exchange(m), 0);
        EXPECT_EQ(ret_of(m.reply()), k.ret);
        EXPECT_EQ(code_of(m.reply()), k.reply_code);
        if (k.err_end != 0) {
            EXPECT_EQ(wpi_resp_get_err_msg(m.get(), &cv, text), k.err_end);
            EXPECT_STREQ(text, k.err_text);
        } else {
            // Rows without an error block compare the raw body after the header instead.
            Bytes got(m.reply() + MSG_HDR_LEN, m.reply() + m->reply_len);
            EXPECT_EQ(got, k.body);
        }
    }
    // The header fields of the last case.
    EXPECT_EQ(wv::load_le16(m.reply() + 20), 0x1234);
    EXPECT_EQ(static_cast<int32_t>(wv::load_le32(m.reply() + 24)), -5);
    EXPECT_EQ(wv::load_le16(m.reply() + 14), 2);
}

TEST_F(Peer_, OnceRepliesComeBeforeTheStandingOne)
{
    Peer &p = add_peer();
    Client c(p);
    ASSERT_TRUE(c.ok);
    Reply standing;
    standing.ret_code = 5;
    Reply once;
    once.ret_code = 6;
    // The standing reply stays in force, while each once reply is used up by one request. The two
    // queued once replies answer first, 6 and 6, and then the standing reply answers 5 for every
    // later request.
    p.script(CMD_COMMIT, standing);
    p.script_once(CMD_COMMIT, once);
    p.script_once(CMD_COMMIT, once);
    Msg m;
    for (int32_t want : {6, 6, 5, 5}) {
        wpi_req_nsimple(m.get(), CMD_COMMIT, nullptr);
        ASSERT_EQ(c.exchange(m), 0);
        EXPECT_EQ(ret_of(m.reply()), want);
    }
}

TEST_F(Peer_, StatementAllocationCountsPerConnection)
{
    Peer &p = add_peer();
    Client a(p), b(p);
    ASSERT_TRUE(a.ok && b.ok);
    wpi_cnvt_info cv{};
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    Msg m;
    // Statement ids are counted per connection: clients a and b each get 1 on the first round and
    // 2 on the second, even though they interleave.
    for (int32_t want : {1, 2}) {
        for (Client *c : {&a, &b}) {
            // The statement starts with id -1. This lets the failure case below show that a
            // refused allocation writes no id.
            auto st_owner = wvpeer::stmt_ids(-1, -1, 0);
            wpi_stmt &st = *st_owner;
            wpi_req_alloc_stmt(m.get());
            m->svr_sel = 0;
            ASSERT_EQ(c->exchange(m), 0);
            EXPECT_EQ(wpi_resp_alloc_stmt(&st, m.get(), text, &cv), WPI_CODE_SUCCESS);
            EXPECT_EQ(st.svr_stmt_id[0], want);
            EXPECT_EQ(st.svr_stmt_byte, 1);
        }
    }
    // A failed allocation carries no id, and the reader gives the code.
    Reply fail;
    fail.ret_code = -6404;
    fail.err = ErrBlock{"", "", "", "no more statements", false, 0, 0};
    p.script_once(CMD_STMT_ALLOCATE, fail);
    auto st_owner = wvpeer::stmt_ids(-1, -1, 0);
    wpi_stmt &st = *st_owner;
    wpi_req_alloc_stmt(m.get());
    ASSERT_EQ(a.exchange(m), 0);
    EXPECT_EQ(wpi_resp_alloc_stmt(&st, m.get(), text, &cv), -6404);
    EXPECT_STREQ(text, "no more statements");
    EXPECT_EQ(st.svr_stmt_id[0], -1);
}

// The request log keeps the header as sent and the body. With record_wire it also keeps the bytes
// of both directions on the wire.
TEST_F(Peer_, LogHoldsHeaderBodyAndOnRequestTheWire)
{
    Options o;
    o.record_wire = true;
    o.unix_socket = true;
    Peer &p = add_peer(o);
    Client c(p, true);
    ASSERT_TRUE(c.ok);
    Msg m;
    // A body of 40000 bytes holding the low byte of i * 13, so any shift or dropped byte changes
    // the comparison.
    Bytes body(40000);
    for (size_t i = 0; i < body.size(); i++)
        body[i] = static_cast<uint8_t>(i * 13);
    request(m, 77, body);
    // The byte is set after the builder has written the header, so the log's header[30] shows that
    // the peer records the header exactly as it arrived.
    m->send_inline[30] = 0xEE; // a header field of the builder
    ASSERT_EQ(c.exchange(m), 0);
    ASSERT_EQ(m->reply_len, MSG_HDR_LEN + body.size());
    EXPECT_EQ(memcmp(m.reply() + MSG_HDR_LEN, body.data(), body.size()), 0);
    ASSERT_TRUE(p.wait_requests(1));
    Request r = p.requests()[0];
    EXPECT_EQ(r.code, 77);
    // Request indexes start at 1.
    EXPECT_EQ(r.index, 1u);
    EXPECT_EQ(r.header[30], 0xEE);
    EXPECT_EQ(r.body, body);
    // Uncompressed and without trailer the wire is the message itself.
    ASSERT_EQ(r.wire.size(), MSG_HDR_LEN + body.size());
    EXPECT_EQ(memcmp(r.wire.data() + MSG_HDR_LEN, body.data(), body.size()), 0);
    EXPECT_EQ(r.reply_wire.size(), MSG_HDR_LEN + body.size());
    EXPECT_TRUE(p.connections()[0].unix_socket);
}

TEST_F(Peer_, CrcTurnsOnRightAfterTheClientsNextRequest)
{
    // From the start (a client port with flag 2) and after a scripted reply.
    for (bool scripted : {false, true}) {
        SCOPED_TRACE(scripted);
        Options o;
        o.record_wire = true;
        // In one pass the peer starts with CRC option 2. In the other it starts with 0 and a
        // scripted crc_next reply turns the CRC on.
        o.crc = scripted ? 0 : 2;
        Peer &p = add_peer(o);
        Client c(p);
        ASSERT_TRUE(c.ok);
        Msg m;
        size_t first = 0;
        if (scripted) {
            Reply r;
            r.crc_next = true;
            p.script_once(CMD_IS_ALIVE, r);
            wpi_req_nsimple(m.get(), CMD_IS_ALIVE, nullptr);
            ASSERT_EQ(c.exchange(m), 0);
            // The log entry for the IS_ALIVE request is skipped when the log is checked below.
            first = 1;
        }
        c.port.crc_flag = 2;
        for (int i = 0; i < 3; i++) {
            request(m, 100, {1, 2, 3});
            ASSERT_EQ(c.exchange(m), 0);
            EXPECT_EQ(m->reply_len, MSG_HDR_LEN + 3u);
        }
        // After the exchanges the client's flag has gone from 2 to 1, which shows that CRC is now
        // on for both sides.
        EXPECT_EQ(c.port.crc_flag, 1);
        ASSERT_TRUE(p.wait_requests(first + 3));
        std::vector<Request> log = p.requests();
        // The first request after the switch is sent plain, but its reply already carries a 4-byte
        // trailer. From then on, messages in both directions carry the trailer.
        EXPECT_EQ(log[first].wire.size(), MSG_HDR_LEN + 3u);
        EXPECT_EQ(log[first].reply_wire.size(), MSG_HDR_LEN + 3u + 4u);
        for (size_t i = first + 1; i < log.size(); i++) {
            EXPECT_EQ(log[i].wire.size(), MSG_HDR_LEN + 3u + 4u);
            EXPECT_EQ(log[i].reply_wire.size(), MSG_HDR_LEN + 3u + 4u);
        }
    }
}

TEST_F(Peer_, FaultsAsSeenByTheClient)
{
    struct Case {
        const char *name;
        Faults f;
        int notices;       // the client's port skips notices
        // With close_after = 2 the third exchange fails. double_at, oversize_at and cut_at fail
        // the exchange at their own index. A skipped notice fails nothing, whether or not the port
        // was told to expect one.
        int fail_at;       // the first exchange that fails, 0 none of three
        uint32_t err_code; // the client's err_code then, 0 not checked
    };
    // The designated initializers leave every other fault at its default.
    const Case cases[] = {
        {"close after two", {.close_after = 2}, 0, 3, 0},
        {"notice skipped", {.notice_first = true}, 1, 0, 0},
        {"notice skipped, none announced", {.notice_first = true}, 0, 0, 0},
        {"two replies in one write", {.double_at = 2}, 0, 2, 0},
        {"bad check byte", {.bad_check_at = 1}, 0, 1, 0},
        {"oversize length", {.oversize_at = 2}, 0, 2, CR_MSG_TOO_LONG},
        {"frame cut short", {.cut_at = 1}, 0, 1, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Options o;
        o.faults = k.f;
        Peer &p = add_peer(o);
        Client c(p);
        ASSERT_TRUE(c.ok);
        c.port.notices = static_cast<uint8_t>(k.notices);
        Msg m;
        for (int i = 1; i <= 3; i++) {
            request(m, 100, {static_cast<uint8_t>(i)});
            int32_t rc = c.exchange(m);
            if (i == k.fail_at) {
                EXPECT_NE(rc, 0) << i;
                if (k.err_code != 0) {
                    EXPECT_EQ(c.port.err_code, k.err_code);
                }
                break;
            }
            ASSERT_EQ(rc, 0) << i;
            EXPECT_EQ(m->reply_len, MSG_HDR_LEN + 1u);
            // The peer echoes the one-byte body i, so a stale or misplaced reply would show up
            // here.
            EXPECT_EQ(m.reply()[MSG_HDR_LEN], i);
        }
    }
}

TEST_F(Peer_, StalledRequestIsLoggedAndNeverAnswered)
{
    Options o;
    o.faults.stall_at = 2;
    Peer &p = add_peer(o);
    Client c(p);
    ASSERT_TRUE(c.ok);
    Msg m;
    wpi_req_nsimple(m.get(), CMD_COMMIT, nullptr);
    ASSERT_EQ(c.exchange(m), 0);
    // The second request is sent with comm_msg_send rather than exchange, because exchange would
    // wait for a reply that never comes.
    Bytes req(MSG_HDR_LEN + 4);
    wpi_req_nsimple(m.get(), CMD_COMMIT, nullptr);
    msgbuf_copy_out(m.get(), req.data());
    ASSERT_EQ(comm_msg_send(nullptr, c.get(), req.data(), MSG_HDR_LEN), 0);
    // Waiting for the second logged request makes sure the peer has read it before the
    // non-blocking recv checks that nothing was sent back.
    ASSERT_TRUE(p.wait_requests(2));
    EXPECT_FALSE(p.requests()[1].answered);
    uint8_t b;
    EXPECT_EQ(recv(static_cast<int>(c.port.vio.sd), &b, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    // The client leaving ends the stall.
    comm_server_disconnect_port(c.get());
    ASSERT_TRUE(p.wait_closed(1));
    EXPECT_EQ(p.connections()[0].end, "closed by the client");
}

// A held reply: its first bytes go out, then nothing more, and the
// connection stays open until the client leaves.
TEST_F(Peer_, HeldReplySendsItsFirstBytesOnly)
{
    Options o;
    o.faults.hold_at = 1;
    o.faults.hold_bytes = 10;
    Peer &p = add_peer(o);
    Client c(p);
    ASSERT_TRUE(c.ok);
    Msg m;
    wpi_req_nsimple(m.get(), CMD_COMMIT, nullptr);
    Bytes req(MSG_HDR_LEN + 4);
    msgbuf_copy_out(m.get(), req.data());
    ASSERT_EQ(comm_msg_send(nullptr, c.get(), req.data(), MSG_HDR_LEN), 0);
    const int fd = static_cast<int>(c.port.vio.sd);
    uint8_t got[MSG_HDR_LEN];
    // MSG_WAITALL blocks until all 10 bytes arrive, so the held part is read in full before the
    // request log is checked.
    ASSERT_EQ(recv(fd, got, 10, MSG_WAITALL), 10);
    ASSERT_TRUE(p.wait_requests(1));
    EXPECT_TRUE(p.requests()[0].answered);
    // The 10 bytes cover the command field, which already holds the reply's code.
    EXPECT_EQ(wv::load_le16(got + MSG_HDR_CMD), CMD_COMMIT);
    // The peer serves the connection no further: nothing more comes.
    EXPECT_EQ(recv(fd, got, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    comm_server_disconnect_port(c.get());
    ASSERT_TRUE(p.wait_closed(1));
    EXPECT_EQ(p.connections()[0].end, "closed by the client");
}

TEST_F(Peer_, ClientWithoutTrailerFailsThePeersCrcCheck)
{
    Options o;
    // With CRC option 1 the peer expects a trailer from the start. The client sends none, so the
    // peer's check fails and it closes the connection before logging any request.
    o.crc = 1;
    Peer &p = add_peer(o);
    Client c(p);
    ASSERT_TRUE(c.ok);
    Msg m;
    wpi_req_nsimple(m.get(), CMD_COMMIT, nullptr);
    EXPECT_NE(c.exchange(m), 0);
    ASSERT_TRUE(p.wait_closed(1));
    EXPECT_EQ(p.connections()[0].recv_rc, COMM_E_NET);
    EXPECT_EQ(p.connections()[0].end, "message check failed");
    EXPECT_EQ(p.request_count(), 0u);
}

// Each connection's thread has a stack mapping of its own; the peer must give
// those of ended connections back while it runs, or a long run of logins
// exhausts the process's mappings.
TEST_F(Peer_, EndedConnectionsGiveBackTheirThreads)
{
    // Counts the lines in /proc/self/maps, one per mapping of the process.
    auto mappings = [] {
        std::ifstream in("/proc/self/maps");
        return size_t(
            std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    };
    Peer &p = add_peer();
    const size_t kConns = 200;
    size_t before = 0;
    for (size_t i = 0; i < kConns; i++) {
        // One exchange first: a connection that ends before the peer has
        // looked at it is dropped without a record.
        Client c(p);
        ASSERT_TRUE(c.ok);
        Msg m;
        wpi_req_nsimple(m.get(), CMD_COMMIT, nullptr);
        ASSERT_EQ(c.exchange(m), 0);
        comm_server_disconnect_port(c.get());
        // Each connection must be closed on the peer's side before the next starts, so the count
        // of ended connections grows by one per pass.
        ASSERT_TRUE(p.wait_closed(i + 1)) << "connection " << i;
        if (i == 1)
            before = mappings();
    }
    // Every connection is in the record; fewer than a quarter of the threads
    // may still hold a stack.
    EXPECT_EQ(p.connections().size(), kConns);
    // Any growth of 50 mappings or more over 200 connections fails.
    EXPECT_LT(mappings(), before + kConns / 4);
}

TEST_F(Peer_, SeveralPeersAtOnceKeepTheirOwnLogs)
{
    Peer &a = add_peer();
    Peer &b = add_peer();
    // Each peer has its own port, script and log. Only b answers 42, and each counts just its own
    // request.
    EXPECT_NE(a.port(), b.port());
    Reply r;
    r.ret_code = 42;
    b.script(CMD_COMMIT, r);
    Client ca(a), cb(b);
    ASSERT_TRUE(ca.ok && cb.ok);
    Msg m;
    wpi_req_nsimple(m.get(), CMD_COMMIT, nullptr);
    ASSERT_EQ(ca.exchange(m), 0);
    EXPECT_EQ(ret_of(m.reply()), 0);
    wpi_req_nsimple(m.get(), CMD_COMMIT, nullptr);
    ASSERT_EQ(cb.exchange(m), 0);
    EXPECT_EQ(ret_of(m.reply()), 42);
    EXPECT_EQ(a.request_count(), 1u);
    EXPECT_EQ(b.request_count(), 1u);
}

TEST_F(Peer_, AHandlerAddedForACode)
{
    Peer &p = add_peer();
    // The handler writes the request body size as a 4-byte body and puts the request index in
    // header byte 21. For the 9-byte request below, the reply is 9 and 1.
    p.handle(55, [](ReplyCtx &c) {
        msgbuf_write_4bytes(c.out, static_cast<uint32_t>(c.req.body.size()));
        c.out->send_inline[21] = static_cast<uint8_t>(c.req.index);
    });
    Client c(p);
    ASSERT_TRUE(c.ok);
    Msg m;
    request(m, 55, Bytes(9, 1));
    ASSERT_EQ(c.exchange(m), 0);
    ASSERT_EQ(m->reply_len, MSG_HDR_LEN + 4u);
    EXPECT_EQ(wv::load_le32(m.reply() + MSG_HDR_LEN), 9u);
    EXPECT_EQ(m.reply()[21], 1);
}

TEST_F(Peer_, AHandlerChangesTheFramingAfterItsReply)
{
    cpr_dll_init(CPR_LOAD_ZLIB);
    // Compression depends on zlib being loaded, so the test stops here if the load fails.
    ASSERT_EQ(cpr_zlib_loaded(), 1);
    Options o;
    o.record_wire = true;
    Peer &p = add_peer(o);
    // Like a startup reply: sent plain, then both sides compress.
    p.handle(200, [](ReplyCtx &c) {
        comm_port *port = c.port;
        // after_send runs once the reply is on the wire, so this reply goes out plain and only
        // later traffic is compressed. Switching inside the handler would compress the reply
        // itself.
        c.after_send = [port] { comm_port_set_msg_cpr(port, 1, 0); };
    });
    Client c(p);
    ASSERT_TRUE(c.ok);
    Msg m;
    request(m, 200, {});
    ASSERT_EQ(c.exchange(m), 0);
    // The client switches only after reading the plain reply, matching the peer's order.
    comm_port_set_msg_cpr(c.get(), 1, 0);
    // A body of 5000 'a' compresses well, so the compressed reply is smaller than the body. The
    // log still holds the body uncompressed.
    Bytes body(5000, 'a');
    request(m, 100, body);
    ASSERT_EQ(c.exchange(m), 0);
    ASSERT_EQ(m->reply_len, MSG_HDR_LEN + body.size());
    EXPECT_EQ(memcmp(m.reply() + MSG_HDR_LEN, body.data(), body.size()), 0);
    ASSERT_TRUE(p.wait_requests(2));
    std::vector<Request> log = p.requests();
    EXPECT_EQ(log[0].reply_wire[MSG_HDR_CPR_FLAG], 0);
    EXPECT_EQ(log[1].wire[MSG_HDR_CPR_FLAG], 1);
    EXPECT_EQ(log[1].reply_wire[MSG_HDR_CPR_FLAG], 1);
    EXPECT_LT(log[1].reply_wire.size(), body.size());
    EXPECT_EQ(log[1].body, body);
    cpr_dll_deinit();
}

TEST_F(Peer_, ProxyHeaderInFrontOfTheFirstRequest)
{
    Options o;
    o.proxy = true;
    Peer &p = add_peer(o);
    Client c(p);
    ASSERT_TRUE(c.ok);
    // The proxy line is written raw on the socket before the first request. The peer must take it
    // off the stream, record its source address and still read the request that follows.
    const char hdr[] = "PROXY TCP4 192.0.2.7 127.0.0.1 40000 5236\r\n";
    ASSERT_EQ(send(static_cast<int>(c.port.vio.sd), hdr, strlen(hdr), MSG_NOSIGNAL),
              static_cast<ssize_t>(strlen(hdr)));
    Msg m;
    wpi_req_nsimple(m.get(), CMD_COMMIT, nullptr);
    ASSERT_EQ(c.exchange(m), 0);
    comm_server_disconnect_port(c.get());
    ASSERT_TRUE(p.wait_closed(1));
    EXPECT_EQ(p.connections()[0].proxy_text, "192.0.2.7");
    EXPECT_EQ(p.requests()[0].code, CMD_COMMIT);
}

TEST(PeerScript, Lines)
{
    struct Case {
        const char *text;
        bool ok;
        const char *err;
    };
    // Errors name their line counting from 1, blank lines included. Connection numbers start at 1,
    // so conn=0 is rejected. Field widths of 1, 2 and 4 are accepted and 3 is not.
    const Case cases[] = {
        {"", true, ""},
        {"# a comment\n\nreply 8 ret=-6001 err=\"no \\\"such\\\" thing\" s1=a\n", true, ""},
        {"reply * echo\nreply 3 once field=20:1:2 body=0aFF code=187 crc_next raft=3:1", true, ""},
        {"faults conn=2 close_after=3 notice_first\nfaults cut_at=1 stall_at=2 double_at=3 "
         "bad_check_at=4 oversize_at=5 hold_at=6 hold_bytes=10",
         true, ""},
        {"reply", false, "line 1: reply needs a command code or *"},
        {"\nreply 70000", false, "line 2: bad command code 70000"},
        {"reply 8 ret=x", false, "line 1: bad reply item ret=x"},
        {"reply 8 body=abc", false, "line 1: bad reply item body=abc"},
        {"reply 8 field=62:4:1", false, "line 1: bad field 62:4:1"},
        {"reply 8 field=0:3:1", false, "line 1: bad field 0:3:1"},
        {"reply 8 err=\"open", false, "line 1: unterminated quote"},
        {"faults conn=0", false, "line 1: bad fault item conn=0"},
        {"faults wobble=1", false, "line 1: bad fault item wobble=1"},
        {"serve", false, "line 1: unknown item serve"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        // A default peer that is never started, because load_script only configures it.
        Peer p;
        std::string err;
        EXPECT_EQ(load_script(p, k.text, &err), k.ok);
        EXPECT_EQ(err, k.err);
    }
}

TEST(PeerScript, ScriptDrivesTheReplies)
{
    // The peer is built outside the fixture, so the test starts it and stops it itself.
    Peer p;
    std::string err;
    ASSERT_TRUE(load_script(p,
                            "reply 8 ret=-6001 err=\"no \\\"such\\\" thing\"\n"
                            "reply 9 once ret=7 field=20:2:513 body=0a0b\n",
                            &err))
        << err;
    ASSERT_TRUE(p.start());
    Client c(p);
    ASSERT_TRUE(c.ok);
    wpi_cnvt_info cv{};
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    Msg m;
    wpi_req_nsimple(m.get(), CMD_COMMIT, nullptr);
    ASSERT_EQ(c.exchange(m), 0);
    EXPECT_EQ(ret_of(m.reply()), -6001);
    wpi_resp_get_err_msg(m.get(), &cv, text);
    EXPECT_STREQ(text, "no \"such\" thing");
    // Command 9 is header-only: the scripted body is not written.
    wpi_req_nsimple(m.get(), CMD_ROLLBACK, nullptr);
    ASSERT_EQ(c.exchange(m), 0);
    EXPECT_EQ(ret_of(m.reply()), 7);
    // The scripted field lands in the header: a 2-byte little-endian 513 at offset 20.
    EXPECT_EQ(wv::load_le16(m.reply() + 20), 513);
    EXPECT_EQ(m->reply_len, static_cast<uint32_t>(MSG_HDR_LEN));
    p.stop();
}

namespace
{

// The wvpeer program with a script, its standard output on a pipe.
struct Program {
    // Remains -1 once the child has been reaped by wait, so the destructor does not kill it again.
    pid_t pid = -1;
    FILE *out = nullptr;
    // Runs the wvpeer program with --port 0 and the given time limit.
    Program(const std::string &script_path, const char *limit)
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid = fork();
        if (pid == 0) {
            // The child writes its standard output into the pipe. Both original ends are closed,
            // so that the parent sees end of file when the child exits.
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execl(WVPEER_PROGRAM, "wvpeer", "--port", "0", "--script", script_path.c_str(),
                  "--time-limit", limit, static_cast<char *>(nullptr));
            // Exit code 127 marks a failed exec.
            _exit(127);
        }
        // The parent closes its write end, otherwise line() would never see end of file.
        close(fds[1]);
        out = fdopen(fds[0], "r");
    }
    std::string line()
    {
        char b[256];
        // Returns an empty string at end of file.
        return fgets(b, sizeof b, out) != nullptr ? std::string(b) : std::string();
    }
    int wait()
    {
        int st = 0;
        waitpid(pid, &st, 0);
        pid = -1;
        // Returns the exit code, or 128 plus the signal number for a child ended by a signal.
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    ~Program()
    {
        // A child that was never waited for is killed and reaped, so no test leaves a process
        // behind.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out != nullptr)
            fclose(out);
    }
};

std::string write_temp(const std::string &text)
{
    // mkstemp replaces the XXXXXX and creates the file. The caller must unlink the path.
    char path[] = "/tmp/wvpeer_scriptXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return path;
}

} // namespace

TEST(PeerProgram, ServesItsScriptAndStopsAtTheLimitOrOnTerm)
{
    std::string script = write_temp("reply 8 ret=-6001 err=scripted\n");
    for (bool by_limit : {true, false}) {
        SCOPED_TRACE(by_limit);
        // A limit of 1 ends the program by itself. A limit of 300 leaves SIGTERM as the only way
        // out within the test.
        Program prog(script, by_limit ? "1" : "300");
        std::string first = prog.line();
        // With port 0 the program picks a port and reports it on a first line "port N", which is
        // read here.
        ASSERT_EQ(first.rfind("port ", 0), 0u) << first;
        uint16_t port = static_cast<uint16_t>(atoi(first.c_str() + 5));
        comm_port c;
        comm_port_init_low(&c, VIO_TYPE_TCPIP);
        ASSERT_EQ(comm_server_connect_port(nullptr, &c, "127.0.0.1", port), 1);
        Msg m;
        wpi_req_nsimple(m.get(), CMD_COMMIT, nullptr);
        ASSERT_EQ(exchange(&c, m.get()), 0);
        EXPECT_EQ(ret_of(m.reply()), -6001);
        wpi_cnvt_info cv{};
        char text[WPI_ERRMSG_TEXT_MAX + 1];
        wpi_resp_get_err_msg(m.get(), &cv, text);
        EXPECT_STREQ(text, "scripted");
        comm_server_disconnect_port(&c);
        comm_port_deinit(nullptr, &c);
        if (!by_limit)
            kill(prog.pid, SIGTERM);
        EXPECT_EQ(prog.wait(), 0);
    }
    unlink(script.c_str());
    // A script it cannot read, and one with a bad line, stop it at once.
    std::string bad = write_temp("reply 8 ret=oops\n");
    // Each temporary's wait reaps its child, so its destructor has nothing to kill.
    EXPECT_EQ(Program(bad, "300").wait(), 1);
    EXPECT_EQ(Program("/nonexistent/script", "300").wait(), 1);
    unlink(bad.c_str());
}

// The result items the peer sends come from the library's item writer; the
// items written by hand from the layout are the oracle it must meet byte
// for byte: every kind the peer serves, NULL rows and all-NULL columns,
// strings empty, with trailing blanks and past the inline 48 bytes, the
// bookmark column, items of one row and of several.
TEST(PeerItems, WriterMeetsTheHandWrittenItems)
{
    const std::string long_text(70, 'q');
    const std::vector<Col> lobs = {
        {"V", Kind::Vch}, {"B", Kind::Blob}, {"C", Kind::Clob}, {"F", Kind::Bfile}};
    const std::vector<Row> lob_rows = {{"", std::string("\0\1\2", 3), "clob", "DIR:file"},
                                       {"tail  ", long_text, std::nullopt, long_text + "x"},
                                       {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                       {long_text, "", "", ""}};
    struct Case {
        const char *name;
        std::vector<Col> cols;
        std::vector<Row> rows;
    };
    const Case cases[] = {{"demo", demo_columns(), demo_rows()},
                          {"anchor", anchor_columns(), anchor_rows(40)},
                          {"strings", lobs, lob_rows}};
    for (const Case &c : cases) {
        for (bool ids : {false, true}) {
            // Batches of 1 row, of 3 rows and of all rows. The last batch may be shorter: with the
            // four string rows and a batch of 3, the chunks are rows 0 to 2 and then row 3.
            for (size_t per : {size_t{1}, size_t{3}, c.rows.size()}) {
                SCOPED_TRACE(std::string(c.name) + (ids ? " ids " : " ") + std::to_string(per));
                for (size_t r = 0; r < c.rows.size(); r += per) {
                    size_t n = std::min(per, c.rows.size() - r);
                    EXPECT_EQ(batch_item(c.cols, c.rows, r, n, ids),
                              hand_item(c.cols, c.rows, r, n, ids))
                        << "rows from " << r;
                }
            }
            // Single rows are compared separately, each with its own row number.
            for (size_t r = 0; r < c.rows.size(); r++)
                EXPECT_EQ(batch_row(c.cols, c.rows[r], r, ids), hand_row(c.cols, c.rows[r], r, ids))
                    << c.name << " row " << r;
        }
    }
}

namespace
{

// A BLOB piece request (command 32) as a login with the wide and locator
// flags has the client build it.
Bytes blob_piece_request(uint64_t id, uint64_t offset)
{
    Bytes b;
    // Writes the low w bytes of v in little-endian order. The request below totals 61 bytes.
    auto put = [&](uint64_t v, int w) {
        for (int k = 0; k < w; ++k)
            b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    put(0, 1);                  // BLOB
    put(1001, 4);               // table id
    put(1, 2);                  // column id
    put(id, 8);                 // LOB id
    put(0, 8);                  // page address
    put(0, 6);                  // current page
    put(0, 8);                  // current position
    put(offset, 8);             // wanted offset
    put(32768, 4);              // piece size
    b.resize(b.size() + 12, 0); // row id
    return b;
}

Bytes reply_bytes(Msg &m)
{
    return Bytes(m.reply(), m.reply() + m->reply_len);
}

} // namespace

// A BLOB piece leaves the peer from the store in one gathered write; a
// recording peer joins it into the message and sends through the
// transport's framing. Both must put the same bytes on the wire: the
// recorded frame is the oracle for what the gathering peer's client read.
TEST_F(Peer_, BlobPiecesAreTheSameBytesGatheredOrJoined)
{
    auto store = std::make_shared<LobStore>();
    Bytes value(100000);
    // Adding i >> 11 keeps the pattern from repeating at the piece size, so a piece read from the
    // wrong offset does not match.
    for (size_t i = 0; i < value.size(); i++)
        value[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    store->put(5, value, false);
    Peer &gathering = add_peer();
    Options rec;
    rec.record_wire = true;
    Peer &joining = add_peer(rec);
    serve_lobs(gathering, store);
    serve_lobs(joining, store);
    Client a(gathering), b(joining);
    ASSERT_TRUE(a.ok && b.ok);
    Msg m;
    struct Case {
        uint64_t offset;
        int32_t ret;
        size_t data; // piece bytes in the reply
    };
    // A whole piece, the short last one, one past the end (no piece).
    const Case cases[] = {{0, 0, 32768}, {32768, 0, 32768}, {98304, 0, 1696}, {100000, 100, 0}};
    size_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        request(m, CMD_GET_LOB_DATA, blob_piece_request(5, c.offset));
        ASSERT_EQ(a.exchange(m), 0);
        const Bytes got = reply_bytes(m);
        request(m, CMD_GET_LOB_DATA, blob_piece_request(5, c.offset));
        ASSERT_EQ(b.exchange(m), 0);
        // n counts the requests the joining peer has received, so the wait always covers the
        // request just sent.
        ASSERT_TRUE(joining.wait_requests(++n));
        EXPECT_EQ(got, reply_bytes(m));
        // With no compression or CRC, the recorded reply wire equals the reply the client read,
        // which makes it the oracle for the gathering peer.
        EXPECT_EQ(got, joining.requests().back().reply_wire);
        EXPECT_EQ(ret_of(got.data()), c.ret);
        if (c.data == 0) {
            EXPECT_EQ(got.size(), static_cast<size_t>(MSG_HDR_LEN));
            continue;
        }
        // Each piece reply has 19 bytes before the data, and the length field at MSG_HDR_LEN_FIELD
        // counts both: 19 + 1696 for the last piece.
        ASSERT_EQ(got.size(), MSG_HDR_LEN + 19 + c.data);
        EXPECT_EQ(wv::load_le32(got.data() + MSG_HDR_LEN_FIELD), 19 + c.data);
        EXPECT_TRUE(std::equal(got.end() - static_cast<ptrdiff_t>(c.data), got.end(),
                               value.begin() + static_cast<ptrdiff_t>(c.offset)));
    }
}

// A reply may still be sending a piece of a value from the store while
// another connection writes the value: the write changes a copy.
TEST(PeerLobStore, AWriteToASharedValueChangesACopy)
{
    LobStore store;
    store.put(1, Bytes(64, 7), false);
    // Holding a second reference makes the value shared, so mut must copy it. held keeps the old
    // byte 7, while the store now holds 9.
    std::shared_ptr<LobValue> held = store.lobs[1];
    store.mut(1).data[0] = 9;
    EXPECT_EQ(held->data[0], 7);
    EXPECT_EQ(store.get(1).data[0], 9);
    // Shared no longer: the value changes where it is.
    held.reset();
    const LobValue *at = store.lobs[1].get();
    store.mut(1).data[1] = 9;
    // Once held is released, the store is the only owner, so mut changes the value in place and
    // the pointer stays the same.
    EXPECT_EQ(store.lobs[1].get(), at);
    EXPECT_EQ(store.get(1).data[1], 9);
    // An id without a value gets a new one.
    store.mut(2).data.push_back(1);
    EXPECT_EQ(store.get(2).data, Bytes{1});
}

// A peer that keeps no log still counts what it answered, for the waits.
TEST_F(Peer_, AnUnkeptLogStillCounts)
{
    Options o;
    // With keep_log off, requests() stays empty while request_count still grows. clear_log resets
    // the count to 0.
    o.keep_log = false;
    Peer &p = add_peer(o);
    Client c(p);
    ASSERT_TRUE(c.ok);
    Msg m;
    for (int i = 0; i < 3; i++) {
        wpi_req_nsimple(m.get(), CMD_COMMIT, nullptr);
        ASSERT_EQ(c.exchange(m), 0);
    }
    ASSERT_TRUE(p.wait_requests(3));
    EXPECT_EQ(p.request_count(), 3u);
    EXPECT_TRUE(p.requests().empty());
    p.clear_log();
    EXPECT_EQ(p.request_count(), 0u);
}
