// The round trip against the test peer: each transport fault and reply kind
// to its result and to whether the connection stays; requests refused before
// anything is sent; the resend of an execute; commit and rollback; liveness
// from several threads on one connection; kill and logout.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/codec.h"
#include "start_util.h"
#include "wpi/con_ops.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/wire/xchg.h"
#include "wv/comm.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv_peer.h"
#include "stmt_ids.h"
#include "wv_peer_fixture.h"
#include "wv_taking_send.h"

namespace round_trip_test
{
namespace
{

using wvpeer::Bytes;
using wvpeer::Reply;
using wvpeer::SessionScript;

constexpr int16_t kEchoCmd = 99; // no validator, no transaction: the peer echoes

std::vector<int32_t> codes(wpi_con *con)
{
    std::vector<int32_t> out;
    for (int16_t i = 1;; ++i) {
        int32_t code = 0;
        if (wpi_get_diag_rec(WSQL_HANDLE_DBC, con, i, &code, nullptr, 0, nullptr) != WSQL_SUCCESS)
            return out;
        out.push_back(code);
    }
}

void le32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class WpiRoundTrip : public wvpeer::PeerTest
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h_);
        buf_ = wpi_alloc_con_msgbuf(con_);
        ASSERT_NE(buf_, nullptr);
        script_.accounts = {{"scott", "Tiger12345"}};
        script_.kx = 1;
    }
    void TearDown() override
    {
        wpi_release_con_msgbuf(con_, buf_);
        if (con_->logged_in != 0) {
            EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        }
        EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
        PeerTest::TearDown();
        cyt_sys_destroy(&ctx_);
    }
    // Connect, startup and login through wpi_msg_without_switch, then the
    // login mark; what login itself will do in order.
    void log_in(wvpeer::Peer &peer)
    {
        wvpeer::serve_sessions(peer, script_);
        con_->inet_type = 0;
        con_->login_encrypt = 1;
        ASSERT_EQ(wpi_init_comm_port(con_), 1);
        ASSERT_EQ(comm_server_connect_port(nullptr, con_->svr->port, "127.0.0.1", peer.port()), 1);
        strcpy(con_->svr->key.user, "scott");
        strcpy(con_->svr->key.password, "Tiger12345");
        ASSERT_EQ(wpi_req_startup(con_, buf_, 0), 0);
        ASSERT_EQ(wpi_msg_without_switch(con_, buf_, 0), WPI_CODE_OK);
        ASSERT_EQ(wpi_resp_startup(con_, buf_), 0) << ::testing::PrintToString(codes(con_));
        ASSERT_EQ(wpi_req_login(con_, buf_, nullptr, 0), 0);
        ASSERT_EQ(wpi_msg_without_switch(con_, buf_, 0), WPI_CODE_OK);
        ASSERT_EQ(wpi_resp_login(con_, buf_), 0);
        wpi_set_con_login(con_);
        wpi_diag_clear(&con_->diag);
    }
    // A request of the echo command with a payload, sent by wpi_msg.
    int32_t echo(msgbuf *b, const std::string &payload)
    {
        msgbuf_reset(b);
        msgbuf_set_ncmd(b, kEchoCmd);
        msgbuf_write(b, payload.data(), static_cast<uint32_t>(payload.size()));
        msgbuf_set_nlen(b);
        b->svr_sel = -1;
        b->generation = 0;
        return wpi_msg(con_, b);
    }
    std::string reply_body(const msgbuf *b)
    {
        if (b->reply_len < MSG_HDR_LEN)
            return {};
        return std::string(reinterpret_cast<const char *>(b->reply) + MSG_HDR_LEN,
                           b->reply_len - MSG_HDR_LEN);
    }

    wpitest::SvcDir dir_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    dhcon h_ = nullptr;
    wpi_con *con_ = nullptr;
    msgbuf *buf_ = nullptr;
    SessionScript script_;
};

TEST_F(WpiRoundTrip, EchoTravelsAndTheLoginBodyIsWipedOnceSent)
{
    wvpeer::Peer &peer = add_peer();
    log_in(peer);
    // The login request's texts left the buffer when it was sent.
    std::string sent(reinterpret_cast<const char *>(buf_->send_inline), MSGBUF_INLINE_SIZE);
    EXPECT_EQ(sent.find("Tiger12345"), std::string::npos);
    ASSERT_EQ(echo(buf_, "hello"), WPI_CODE_OK);
    EXPECT_EQ(reply_body(buf_), "hello");
    EXPECT_EQ(buf_->generation, con_->generation);
}

// Each fault of the peer on the request after the login, with the result
// and whether the connection is still connected and holds its port.
TEST_F(WpiRoundTrip, TransportFaultsMapToResultAndConnectionState)
{
    struct Case {
        const char *name;
        wvpeer::Faults faults;
        int32_t auto_reconnect;
        int32_t result;
        bool stays;
    };
    // Requests 1 and 2 are startup and login; 3 is the one under test.
    std::vector<Case> cases = {
        {"closed", {.close_after = 2}, 0, WPI_ERR_NET, false},
        {"closed, reconnect due", {.close_after = 2}, 1, WPI_ERR_SWITCH_FAILED, false},
        {"bad check byte", {.bad_check_at = 3}, 0, WPI_ERR_NET, false},
        {"oversize length", {.oversize_at = 3}, 0, WPI_ERR_NET, false},
        {"cut reply", {.cut_at = 3}, 0, WPI_ERR_NET, false},
        {"none", {}, 0, WPI_CODE_OK, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wvpeer::Options o;
        o.faults = c.faults;
        wvpeer::Peer &peer = add_peer(o);
        log_in(peer);
        con_->auto_reconnect = c.auto_reconnect;
        EXPECT_EQ(echo(buf_, "x"), c.result);
        EXPECT_EQ(con_->connected != 0, c.stays);
        EXPECT_EQ(con_->svr->port != nullptr, c.stays);
        EXPECT_EQ(con_->switching, 0);
        EXPECT_EQ(con_->logged_in, 1) << "only logout ends the login";
        EXPECT_EQ(wpi_con_is_active(h_), c.stays ? 1 : 0);
        EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        peer.stop();
    }
}

// A body damaged in its travelling form: the compression's or the cipher's
// own check finds it, and the connection stays.
TEST_F(WpiRoundTrip, DamagedBodiesMapToTheirFormsFailure)
{
    if (wpi_mdl_get_msgcpr_fun_id() == 255)
        GTEST_SKIP() << "no compression library loaded";
    struct Case {
        const char *name;
        int32_t cpr_mode;
        uint8_t cipher_flag;
        int32_t result;
    };
    const Case cases[] = {
        {"compressed", 1, 0, WPI_ERR_DECOMPRESS},
        {"enciphered with a digest", 0, 2, WPI_ERR_DECRYPT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script_.cpr_mode = c.cpr_mode;
        script_.cpr_alg = wpi_mdl_get_msgcpr_fun_id();
        script_.cipher_flag = c.cipher_flag;
        if (c.cipher_flag != 0) {
            script_.cipher_id = static_cast<int32_t>(cyt_get_login_cipher_suite_id(0));
            script_.digest_id = CYT_ID_SHA256;
        }
        wvpeer::Options o;
        o.faults.corrupt_body_at = 3;
        wvpeer::Peer &peer = add_peer(o);
        log_in(peer);
        EXPECT_EQ(echo(buf_, std::string(2000, 'z')), c.result);
        EXPECT_EQ(con_->connected, 1);
        ASSERT_EQ(echo(buf_, "after"), WPI_CODE_OK);
        EXPECT_EQ(reply_body(buf_), "after");
        EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        peer.stop();
    }
}

// Replies the round trip examines: validation, redirect texts and notes.
TEST_F(WpiRoundTrip, ReplyKindsMapToResultAndConnectionState)
{
    Bytes note;
    le32(note, 6);
    for (char ch : std::string("switch"))
        note.push_back(static_cast<uint8_t>(ch));
    le32(note, 0);
    Bytes long_target = note;
    long_target.resize(long_target.size() - 4);
    le32(long_target, 65);
    long_target.resize(long_target.size() + 65, 'h');

    struct Case {
        const char *name;
        int16_t cmd;
        Reply reply;
        int32_t auto_reconnect;
        int32_t first;  // result of the request
        int32_t second; // result of the next one
        bool stays;
    };
    Reply oversized_text;
    oversized_text.ret_code = -2501;
    oversized_text.err = wvpeer::ErrBlock{"", "", "", std::string(3000, 'e')};
    Reply server_error;
    server_error.ret_code = -2501;
    server_error.err = wvpeer::ErrBlock{"", "", "", "table missing"};
    Reply redirect;
    redirect.ret_code = -613;
    redirect.err = wvpeer::ErrBlock{"", "", "", "go to node_10.0.0.9:5237"};
    Reply redirect_no_node;
    redirect_no_node.ret_code = -613;
    redirect_no_node.err = wvpeer::ErrBlock{"", "", "", "go elsewhere"};
    Reply switch_note;
    switch_note.fields = {{MSG_HDR_NOTE_OFF, 2, MSG_HDR_LEN}};
    switch_note.body = note;
    Reply note_past_end;
    note_past_end.fields = {{MSG_HDR_NOTE_OFF, 2, 4000}};
    Reply long_note_target;
    long_note_target.fields = {{MSG_HDR_NOTE_OFF, 2, MSG_HDR_LEN}};
    long_note_target.body = long_target;

    std::vector<Case> cases = {
        {"commit reply with an error text past its bound", CMD_COMMIT, oversized_text, 0,
         WPI_ERR_INVALID_MSG, WPI_ERR_NOT_OPENED, false},
        {"server error kept for the reader", CMD_COMMIT, server_error, 0, WPI_CODE_OK, WPI_CODE_OK,
         true},
        // The node is no address of the connection's list: the reply is the
        // server's error for the caller, and the client goes nowhere.
        {"-613 naming an unlisted node, reconnect on", kEchoCmd, redirect, 1, WPI_CODE_OK,
         WPI_CODE_OK, true},
        {"-613 naming a node, reconnect off", kEchoCmd, redirect, 0, WPI_CODE_OK, WPI_CODE_OK,
         true},
        {"-613 without a node", kEchoCmd, redirect_no_node, 1, WPI_CODE_OK, WPI_CODE_OK, true},
        // Without a target and without a second address there is nowhere
        // to go: the next round trip disconnects.
        {"switch note, empty target", kEchoCmd, switch_note, 0, WPI_CODE_OK, WPI_ERR_NET, false},
        {"note offset past the reply", kEchoCmd, note_past_end, 0, WPI_CODE_OK, WPI_CODE_OK, true},
        {"switch note with a target over 64", kEchoCmd, long_note_target, 0, WPI_CODE_OK,
         WPI_CODE_OK, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wvpeer::Peer &peer = add_peer();
        peer.script_once(c.cmd, c.reply);
        log_in(peer);
        con_->auto_reconnect = c.auto_reconnect;
        con_->msg_chk = 1;
        msgbuf_reset(buf_);
        wpi_req_nsimple(buf_, c.cmd, nullptr);
        buf_->svr_sel = -1;
        buf_->generation = 0;
        EXPECT_EQ(wpi_msg(con_, buf_), c.first);
        EXPECT_EQ(echo(buf_, "next"), c.second);
        EXPECT_EQ(con_->connected != 0, c.stays);
        EXPECT_EQ(con_->svr->port != nullptr, c.stays);
        EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        peer.stop();
    }
}

TEST_F(WpiRoundTrip, RefusedRequestsSendNothing)
{
    wvpeer::Peer &peer = add_peer();
    log_in(peer);
    size_t before = peer.request_count();

    // Built before the connection moved: the generation no longer matches.
    msgbuf_reset(buf_);
    msgbuf_set_ncmd(buf_, kEchoCmd);
    msgbuf_set_nlen(buf_);
    buf_->svr_sel = 0;
    buf_->generation = con_->generation;
    wpi_set_con_login(con_);
    EXPECT_EQ(wpi_msg(con_, buf_), WPI_ERR_SWITCHED);

    // Too long, by one byte: refused, and the mutex is free afterwards.
    msgbuf_reset(buf_);
    msgbuf_set_ncmd(buf_, kEchoCmd);
    msgbuf_set_nlen(buf_);
    buf_->written = MSGBUF_MAX_WRITTEN + 1;
    EXPECT_EQ(wpi_msg(con_, buf_), WPI_ERR_MSG_TOO_LONG);
    msgbuf_reset(buf_);

    // A statement the server has not allocated.
    auto st_owner = wvpeer::stmt_ids(-1, -1, 0);
    wpi_stmt &st = *st_owner;
    msgbuf_reset(buf_);
    wpi_req_nsimple(buf_, CMD_CLOSE_STMT, &st);
    buf_->svr_sel = -1;
    buf_->generation = 0;
    EXPECT_EQ(wpi_msg(con_, buf_), WPI_ERR_STMT_INVALID);
    buf_->stmt = nullptr;

    EXPECT_EQ(peer.request_count(), before);
    ASSERT_EQ(echo(buf_, "still usable"), WPI_CODE_OK);

    // Not connected.
    con_->connected = 0;
    EXPECT_EQ(echo(buf_, "x"), WPI_ERR_NOT_OPENED);
    EXPECT_EQ(peer.request_count(), before + 1);
    con_->connected = 1;
}

TEST_F(WpiRoundTrip, ExecuteAskedToResendIsSentOnceMore)
{
    struct Case {
        int16_t mark;
        uint8_t ignore; // the statement's setting on parameter errors
        size_t sends;
    };
    for (const Case &c : {Case{159, 0, 2}, Case{159, 1, 2}, Case{158, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.mark << " ignore " << int{c.ignore});
        wvpeer::Peer &peer = add_peer();
        Reply again;
        again.ret_code = -5004;
        again.fields = {{MSG_HDR_CMD_FIELDS, 2, c.mark}};
        // Every execute gets the same answer: the resend happens once.
        peer.script(CMD_EXECUTE2, again);
        log_in(peer);
        con_->msg_chk = 0; // the execute reply's own validator comes later
        size_t before = peer.request_count();
        auto st = wvpeer::stmt_ids(7, -1, 0);
        st->batch.ignore_errs = c.ignore;
        msgbuf_reset(buf_);
        msgbuf_set_stmt(buf_, st.get());
        msgbuf_set_ncmd(buf_, CMD_EXECUTE2);
        buf_->send_inline[49] = c.ignore; // as the execute request carries it
        msgbuf_set_nlen(buf_);
        buf_->svr_sel = 0;
        buf_->generation = 0;
        EXPECT_EQ(wpi_msg(con_, buf_), WPI_CODE_OK);
        buf_->stmt = nullptr;
        EXPECT_EQ(static_cast<int32_t>(wv::load_le32(buf_->reply + MSG_HDR_RET_CODE)), -5004);
        auto reqs = peer.requests();
        ASSERT_EQ(reqs.size(), before + c.sends);
        EXPECT_EQ(reqs.back().header[49], c.sends == 2 ? (c.ignore | 0x80) : c.ignore);
        EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        peer.stop();
    }
}

TEST_F(WpiRoundTrip, CommitAndRollback)
{
    wvpeer::Peer &peer = add_peer();
    Reply refused;
    refused.ret_code = -6402;
    refused.err = wvpeer::ErrBlock{"", "", "", "transaction aborted"};
    peer.script_once(CMD_ROLLBACK, refused);
    log_in(peer);
    size_t before = peer.request_count();

    // Autocommit on and nothing pending: no request.
    con_->autocommit = 1;
    EXPECT_EQ(wpi_commit(h_), WSQL_SUCCESS);
    EXPECT_EQ(peer.request_count(), before);

    // An echo (no transaction) leaves trx_clean; a put-data opens one.
    con_->autocommit = 0;
    con_->trx_clean = 1;
    ASSERT_EQ(echo(buf_, "x"), WPI_CODE_OK);
    EXPECT_EQ(con_->trx_clean, 1);
    EXPECT_EQ(wpi_rollback(h_), WSQL_SUCCESS);
    EXPECT_EQ(peer.request_count(), before + 1);
    con_->trx_clean = 0;
    EXPECT_EQ(wpi_rollback(h_), WSQL_ERROR);
    EXPECT_EQ(codes(con_), std::vector<int32_t>{-6402});
    EXPECT_EQ(con_->trx_clean, 0) << "a refused rollback leaves the transaction open";
    EXPECT_EQ(wpi_commit(h_), WSQL_SUCCESS);
    EXPECT_EQ(con_->trx_clean, 1);
    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), before + 3);
    EXPECT_EQ(reqs[before + 1].code, CMD_ROLLBACK);
    EXPECT_EQ(reqs[before + 2].code, CMD_COMMIT);

    con_->trx_clean = 0;
    con_->connected = 0;
    EXPECT_EQ(wpi_commit(h_), WSQL_ERROR);
    EXPECT_EQ(codes(con_), std::vector<int32_t>{WPI_ERR_NOT_OPENED});
    con_->connected = 1;
}

// Threads sharing a connection: every reply goes back to its own request.
TEST_F(WpiRoundTrip, ThreadsSharingAConnectionGetTheirOwnReplies)
{
    wvpeer::Peer &peer = add_peer();
    log_in(peer);
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<std::thread> ts;
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&, t] {
            msgbuf *b = wpi_alloc_con_msgbuf(con_);
            for (int i = 0; i < kRounds; ++i) {
                std::string p = "thread " + std::to_string(t) + " round " + std::to_string(i);
                if (echo(b, p) != WPI_CODE_OK || reply_body(b) != p)
                    mismatches[t]++;
                if (wpi_con_is_active(h_) != 1)
                    mismatches[t]++;
            }
            wpi_release_con_msgbuf(con_, b);
        });
    }
    for (auto &th : ts)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST_F(WpiRoundTrip, KillAndLogout)
{
    wvpeer::Peer &peer = add_peer();
    EXPECT_EQ(wpi_kill_con(h_), WSQL_ERROR);
    EXPECT_EQ(codes(con_), std::vector<int32_t>{WPI_ERR_NOT_OPENED});
    EXPECT_EQ(wpi_logout(h_), WSQL_ERROR);
    EXPECT_EQ(wpi_con_is_active(h_), 0);
    EXPECT_EQ(wpi_con_is_active(nullptr), 0);
    EXPECT_EQ(wpi_con_is_active(env_), 0) << "another kind of handle";

    log_in(peer);
    EXPECT_EQ(wpi_con_is_active(h_), 1);
    size_t before = peer.request_count();
    EXPECT_EQ(wpi_kill_con(h_), WSQL_SUCCESS);
    EXPECT_EQ(con_->connected, 0);
    EXPECT_EQ(con_->logged_in, 1);
    EXPECT_EQ(echo(buf_, "x"), WPI_ERR_NOT_OPENED);
    EXPECT_EQ(wpi_con_is_active(h_), 0);
    EXPECT_TRUE(peer.wait_closed(1));
    // Over TCP logout sends nothing: closing the port ends the session.
    EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
    EXPECT_EQ(peer.request_count(), before);
    EXPECT_EQ(con_->logged_in, 0);
    EXPECT_EQ(con_->svr->key.password[0], '\0');
}

// A request whose send timed out after part of it left is never sent again
// from its start: the connection is lost instead.
TEST_F(WpiRoundTrip, ARequestPartlySentIsNeverRepeated)
{
    ASSERT_EQ(wpi_mdl_get_tcp_detect(), 1);
    wvpeer::Peer &peer = add_peer();
    log_in(peer);
    comm_port *port = con_->svr->port;
    port->vio.ops.send = wvtest::TakingSend::send;
    port->vio.send_timeout_ms = 20;
    wvtest::TakingSend::start(40);
    EXPECT_EQ(echo(buf_, std::string(1000, 'p')), WPI_ERR_NET);
    EXPECT_FALSE(wvtest::TakingSend::state().repeated);
    EXPECT_EQ(wvtest::TakingSend::state().taken, 40u);
    EXPECT_EQ(con_->connected, 0);
}

// A kill from another thread cuts a request the server never answers at
// once: the waiting round trip ends as a lost connection and starts no
// fail-over, even with automatic reconnect on.
TEST_F(WpiRoundTrip, KillCutsARequestTheServerNeverAnswers)
{
    for (int32_t reconnect : {0, 1}) {
        SCOPED_TRACE(reconnect);
        wvpeer::Options o;
        o.faults.stall_at = 3; // 1 and 2 are startup and login
        wvpeer::Peer &peer = add_peer(o);
        log_in(peer);
        con_->auto_reconnect = reconnect;
        size_t before = peer.request_count();
        int32_t waited = 0;
        std::thread waiting([&] {
            msgbuf *b = wpi_alloc_con_msgbuf(con_);
            waited = echo(b, "never answered");
            wpi_release_con_msgbuf(con_, b);
        });
        ASSERT_TRUE(peer.wait_requests(before + 1));
        auto kill = std::async(std::launch::async, [&] { return wpi_kill_con(h_); });
        bool returned = kill.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the kill waited for the stalled request";
        if (!returned)
            peer.stop(); // ends the wait, so that the test ends
        EXPECT_EQ(kill.get(), WSQL_SUCCESS);
        waiting.join();
        EXPECT_EQ(waited, WPI_ERR_NET);
        EXPECT_EQ(con_->connected, 0);
        EXPECT_EQ(con_->switching, 0);
        EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        peer.stop();
    }
}

TEST(WpiRoundTripCodes, Classifiers)
{
    struct Case {
        int32_t code;
        uint8_t net;
        uint8_t rw;
    };
    for (Case c : {Case{WPI_ERR_NET, 1, 1}, Case{WPI_ERR_SWITCHED, 1, 1},
                   Case{WPI_ERR_SWITCH_FAILED, 1, 1}, Case{WPI_ERR_CRC, 0, 1}, Case{-7036, 0, 0},
                   Case{0, 0, 0}, Case{70000, 0, 0}, Case{-1, 0, 1}}) {
        EXPECT_EQ(wpi_retcode_is_net_error(c.code), c.net) << c.code;
        EXPECT_EQ(wpi_rw_sqlcode_need_switch(c.code), c.rw) << c.code;
    }
}

// Which check a reply meets is chosen by the request's command code: a reply
// with a damaged error block fails the check of every command that has one,
// while a code without a check lets any reply through to its reader.
TEST(WpiRoundTripCodes, RepliesCheckedByCommandCode)
{
    auto con = std::make_unique<wpi_con>();
    con->msg_chk = 1;
    auto buf = std::make_unique<msgbuf>();
    msgbuf_init(buf.get(), MSGBUF_KIND_OTHER);
    // An error reply whose first string claims 200 bytes (at most 128 pass).
    std::vector<uint8_t> damaged(MSG_HDR_LEN + 4, 0);
    wv::store_le32(damaged.data() + MSG_HDR_LEN_FIELD, 4);
    wv::store_le32(damaged.data() + MSG_HDR_RET_CODE, static_cast<uint32_t>(-1));
    wv::store_le32(damaged.data() + MSG_HDR_LEN, 200);
    std::vector<uint8_t> bare(MSG_HDR_LEN, 0);
    auto check = [&](int16_t code, std::vector<uint8_t> &reply) {
        buf->reply = reply.data();
        buf->reply_len = static_cast<uint32_t>(reply.size());
        return wpi_msg_validate(code, buf.get(), con.get());
    };
    struct Case {
        int16_t code;
        int32_t damaged;
    };
    const Case cases[] = {// Replies that carry nothing but a possible error block.
                          {CMD_STMT_ALLOCATE, WPI_ERR_INVALID_MSG},
                          {CMD_COMMIT, WPI_ERR_INVALID_MSG},
                          {CMD_ROLLBACK, WPI_ERR_INVALID_MSG},
                          {CMD_PUT_DATA, WPI_ERR_INVALID_MSG},
                          {CMD_CLOSE_STMT, WPI_ERR_INVALID_MSG},
                          {CMD_CHANGE_PWD_CRYPTO, WPI_ERR_INVALID_MSG},
                          {CMD_CURSOR_SET_NAME, WPI_ERR_INVALID_MSG},
                          {CMD_SET_ISO_LEVEL, WPI_ERR_INVALID_MSG},
                          {CMD_FLDR_INSERT, WPI_ERR_INVALID_MSG},
                          {CMD_FLDR_CLR, WPI_ERR_INVALID_MSG},
                          {CMD_FREE_LOB_DATA, WPI_ERR_INVALID_MSG},
                          {CMD_FLDR_INTERVAL, WPI_ERR_INVALID_MSG},
                          {CMD_BUILD_PLAN, WPI_ERR_INVALID_MSG},
                          {CMD_FLDR_SET2, WPI_ERR_INVALID_MSG},
                          {CMD_FLDR_GET_TABLE_MPP_INFO, WPI_ERR_INVALID_MSG},
                          {CMD_FLDR_REFRESH_IDENT, WPI_ERR_INVALID_MSG},
                          {CMD_FLDR_SET_HUGE_SUB, WPI_ERR_INVALID_MSG},
                          {CMD_FLDR_GET_INDEX_INFO, WPI_ERR_INVALID_MSG},
                          {CMD_SET_SUBSCRIBE_LOG, WPI_ERR_INVALID_MSG},
                          {CMD_CLEAR_SUBSCRIBE, WPI_ERR_INVALID_MSG},
                          {CMD_GET_SUBSCRIBE_ORDERLY, WPI_ERR_INVALID_MSG},
                          {CMD_GET_SUBSCRIBE_SINGLELY, WPI_ERR_INVALID_MSG},
                          {CMD_DBLINK_TAB_DESC, WPI_ERR_INVALID_MSG},
                          {CMD_DBLINK_PROC_DESC, WPI_ERR_INVALID_MSG},
                          // Replies with checks of their own look at the error block too.
                          {CMD_XA, WPI_ERR_INVALID_MSG},
                          {CMD_EXPLAIN, WPI_ERR_INVALID_MSG},
                          {CMD_GET_DATA, WPI_ERR_INVALID_MSG},
                          {CMD_STARTUP, WPI_ERR_INVALID_MSG},
                          {CMD_FLD_ENC_KEY, WPI_ERR_INVALID_MSG},
                          // Codes without a check: the reply goes to its reader as it came.
                          {CMD_LOGOUT, WPI_CODE_OK},
                          {CMD_STMT_FREE, WPI_CODE_OK},
                          {CMD_CANCLE, WPI_CODE_OK},
                          {CMD_EXEC_RETURN_AUTO_VALUE, WPI_CODE_OK},
                          {CMD_IS_ALIVE, WPI_CODE_OK},
                          {CMD_FLDR_INS_HUGE_SUB, WPI_CODE_OK},
                          {0, WPI_CODE_OK},
                          {-1, WPI_CODE_OK},
                          {999, WPI_CODE_OK},
                          {INT16_MAX, WPI_CODE_OK}};
    for (const Case &c : cases) {
        EXPECT_EQ(check(c.code, damaged), c.damaged) << c.code;
        con->msg_chk = 0;
        EXPECT_EQ(check(c.code, damaged), WPI_CODE_OK) << c.code;
        con->msg_chk = 1;
    }
    // A header-only reply without error passes every check that reads only
    // the error block.
    for (int16_t code : {CMD_COMMIT, CMD_CLOSE_STMT, CMD_DBLINK_PROC_DESC, CMD_LOGOUT})
        EXPECT_EQ(check(code, bare), WPI_CODE_OK) << code;
    // A sealed login reply is checked once the login has unsealed it.
    EXPECT_EQ(check(CMD_LOGIN, bare), WPI_ERR_INVALID_MSG);
    con->ukey_kind = 2;
    EXPECT_EQ(check(CMD_LOGIN, bare), WPI_CODE_OK);
    EXPECT_EQ(check(CMD_LOGIN, damaged), WPI_ERR_INVALID_MSG);
    buf->reply = nullptr;
    buf->reply_len = 0;
}

} // namespace
} // namespace round_trip_test
