// Fail-over, redirects and TCP detect against test peers: where a lost or
// redirected connection goes, what its statements look like afterwards, and
// how the detect thread ends the waits on servers that went silent.
#include <gtest/gtest.h>
#include <string.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/codec.h"
#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/failover.h"
#include "wpi/stmt/stmt_rebuild.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/tcp_detect.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/comm.h"
#include "wv/cyt.h"
#include "wv/os_mutex.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv_peer.h"
#include "wv_peer_failover.h"
#include "wv_peer_fixture.h"
#include "wv_peer_stmt.h"

namespace failover_test
{
namespace
{

using wvpeer::Peer;
using wvpeer::Reply;
using wvpeer::SessionScript;

constexpr int16_t kEcho = 99; // no validator, no transaction: the peer echoes

std::string addr(const Peer &p)
{
    return "127.0.0.1:" + std::to_string(p.port());
}

// Logins a peer accepted (a login request that got 163).
// Requests a login makes on its session: startup, login, and the query of
// the server's parameters a server at protocol level 15 or below is asked
// (its statement's allocation, the text the peer does not know, the
// statement's release).
constexpr uint32_t kLoginRequests = 5;

size_t logins(const Peer &p)
{
    size_t n = 0;
    for (const auto &l : wvpeer::session_log(p))
        n += l.accepted ? 1 : 0;
    return n;
}

// Login requests a peer received, accepted or not.
size_t login_requests(const Peer &p)
{
    size_t n = 0;
    for (const auto &r : p.requests())
        n += r.code == 1 ? 1 : 0;
    return n;
}

std::vector<int16_t> codes_of(const Peer &p, uint32_t conn)
{
    std::vector<int16_t> out;
    for (const auto &r : p.requests())
        if (r.conn == conn)
            out.push_back(r.code);
    return out;
}

// The waits between attempts, and whether the connection's locks were free
// during each: other threads must not be held up by a sleeping move.
struct Sleeps {
    std::mutex mu;
    std::vector<int64_t> ms;
    wpi_con *con = nullptr;
    bool locks_free = true;
    static void record(void *arg, int64_t ms)
    {
        auto *s = static_cast<Sleeps *>(arg);
        bool exchange = os_shared_mutex_try_enter(&s->con->exchange_mutex) == 1;
        if (exchange)
            os_shared_mutex_exit(&s->con->exchange_mutex);
        bool con_mutex = os_mutex2_try_enter(&s->con->mutex) == 1;
        if (con_mutex)
            os_mutex2_exit(&s->con->mutex);
        std::lock_guard<std::mutex> g(s->mu);
        s->ms.push_back(ms);
        s->locks_free = s->locks_free && exchange && con_mutex;
    }
};

// Short time-outs for the detect thread; the defaults come back afterwards.
struct ShortDetect {
    explicit ShortDetect(uint32_t sock_ms = 150)
    {
        wpi_detect_hooks h{sock_ms, 5000, 15000, 1000};
        wpi_set_detect_hooks(&h);
    }
    ~ShortDetect() { wpi_set_detect_hooks(nullptr); }
};

class WpiFailoverBase : public wvpeer::PeerTest
{
  public: // the cases' lambdas change settings through a reference
    void start(const std::string &extra_conf = "")
    {
        conf_ += extra_conf;
        ASSERT_TRUE(dir_.write(conf_));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h_);
        script_.accounts = {{"scott", "Tiger12345"}};
        script_.kx = 0;
        sleeps_.con = con_;
        wpi_set_switch_sleep_recorder(&Sleeps::record, &sleeps_);
    }
    void TearDown() override
    {
        if (con_ != nullptr) {
            if (con_->logged_in != 0) {
                EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
            }
            EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
            EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        }
        wpi_set_switch_sleep_recorder(nullptr, nullptr);
        wpitest::shut_down_fully();
        PeerTest::TearDown();
        cyt_sys_destroy(&ctx_);
    }
    Peer &session_peer(const SessionScript &s, int32_t first_id = 1)
    {
        Peer &p = add_peer();
        wvpeer::serve_sessions(p, s);
        wvpeer::serve_stmt_ids_from(p, first_id);
        return p;
    }
    std::string service(const std::string &addrs)
    {
        std::string name = "SVC" + std::to_string(++services_);
        conf_ += name + " = (" + addrs + ")\n";
        EXPECT_TRUE(dir_.write(conf_));
        dir_.touch_by(services_);
        return name;
    }
    // Logs in at the first address of the list, then the fail-over settings.
    void log_in(const std::string &svc)
    {
        con_->ep_selector = 1;
        con_->switch_time = 1;
        ASSERT_EQ(wpi_login(h_, svc.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        wpi_diag_clear(&con_->diag);
    }
    int32_t echo(msgbuf *b, const std::string &payload)
    {
        msgbuf_reset(b);
        msgbuf_set_stmt(b, nullptr);
        msgbuf_set_ncmd(b, kEcho);
        msgbuf_write(b, payload.data(), static_cast<uint32_t>(payload.size()));
        msgbuf_set_nlen(b);
        b->svr_sel = -1;
        b->generation = 0;
        return wpi_msg(con_, b);
    }
    int32_t echo(const std::string &payload)
    {
        msgbuf *b = wpi_alloc_con_msgbuf(con_);
        int32_t r = echo(b, payload);
        wpi_release_con_msgbuf(con_, b);
        return r;
    }
    wpi_stmt *stmt()
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(h_, &h), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(h);
    }

    wpitest::SvcDir dir_;
    // Logins and moves start at the first address.
    std::string conf_ = "LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\nEP_SELECTOR = (1)\n";
    int services_ = 0;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    dhcon h_ = nullptr;
    wpi_con *con_ = nullptr;
    SessionScript script_;
    Sleeps sleeps_;
};

class WpiFailover : public WpiFailoverBase
{
};

// A fault of server A after the login there, the settings of the move, and
// where the connection ends up.
TEST_F(WpiFailover, MovesOverTheAddressList)
{
    ShortDetect detect;
    start();
    enum Fault { kClose, kStall, kRefuse, kAllRefuse };
    struct Case {
        const char *name;
        Fault fault;
        int32_t auto_reconnect;
        // Changes A's (and B's) answers to the next logins and the settings.
        std::function<void(WpiFailover &, Peer &, Peer &)> then;
        int32_t result;
        int reached; // 0 A, 1 B, -1 none
        std::vector<int64_t> sleeps;
    };
    auto nothing = [](WpiFailover &, Peer &, Peer &) {};
    auto refuse_a = [](int32_t code) {
        return [code](WpiFailover &t, Peer &a, Peer &) {
            SessionScript s = t.script_;
            s.accounts.clear();
            s.refuse_code = code;
            s.refuse_text = "refused";
            wvpeer::serve_sessions(a, s);
        };
    };
    std::vector<Case> cases = {
        {"A closes, no reconnect", kClose, 0, nothing, WPI_ERR_NET, -1, {}},
        {"A stalls and stops listening, no reconnect", kStall, 0, nothing, WPI_ERR_NET, -1, {}},
        {"A refuses, no reconnect", kRefuse, 0, nothing, WPI_ERR_NET, -1, {}},
        {"A closes: back to A", kClose, 1, nothing, WPI_ERR_SWITCHED, 0, {}},
        {"A stalls and stops listening: B", kStall, 1, nothing, WPI_ERR_SWITCHED, 1, {}},
        {"A refuses: B", kRefuse, 1, nothing, WPI_ERR_SWITCHED, 1, {}},
        {"all refuse, no reconnect", kAllRefuse, 0, nothing, WPI_ERR_NET, -1, {}},
        {"all refuse", kAllRefuse, 1, nothing, WPI_ERR_SWITCH_FAILED, -1, {}},
        {"A answers -6001: B", kClose, 1, refuse_a(-6001), WPI_ERR_SWITCHED, 1, {}},
        {"A answers an unlisted code: the move ends",
         kClose,
         1,
         refuse_a(-2504),
         WPI_ERR_SWITCH_FAILED,
         -1,
         {}},
        {"A answers a code RECONNECTERRORS lists: B",
         kClose,
         1,
         [refuse_a](WpiFailover &t, Peer &a, Peer &b) {
             refuse_a(-2504)(t, a, b);
             static int32_t listed[] = {-2504};
             t.con_->reconnect_errors = listed;
             t.con_->n_reconnect_errors = 1;
         },
         WPI_ERR_SWITCHED,
         1,
         {}},
        {"login mode 4 meets a primary on A, then a normal open B",
         kClose,
         1,
         [](WpiFailover &t, Peer &a, Peer &) {
             SessionScript s = t.script_;
             s.svr_mode = 1;
             wvpeer::serve_sessions(a, s);
             t.con_->login_mode = 4;
         },
         WPI_ERR_SWITCHED,
         1,
         {}},
        {"EP_SELECTOR 2 starts at B",
         kClose,
         1,
         [](WpiFailover &t, Peer &, Peer &) { t.con_->ep_selector = 2; },
         WPI_ERR_SWITCHED,
         1,
         {}},
        {"SWITCH_TIME 3, both answer -6001: six attempts, two waits",
         kClose,
         1,
         [](WpiFailover &t, Peer &a, Peer &b) {
             SessionScript s = t.script_;
             s.accounts.clear();
             s.refuse_code = -6001;
             s.refuse_text = "Exceed maximum session limitation";
             wvpeer::serve_sessions(a, s);
             wvpeer::serve_sessions(b, s);
             t.con_->switch_time = 3;
             t.con_->switch_interval = 7;
         },
         WPI_ERR_SWITCH_FAILED,
         -1,
         {7, 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Peer &a = session_peer(script_);
        Peer &b = session_peer(script_);
        std::string svc = service(addr(a) + "," + addr(b));
        if (c.fault == kClose)
            a.faults_for(1, {.close_after = kLoginRequests});
        if (c.fault == kStall)
            a.faults_for(1, {.stall_at = kLoginRequests + 1});
        log_in(svc);
        con_->auto_reconnect = c.auto_reconnect;
        con_->switch_interval = 1;
        c.then(*this, a, b);
        if (c.fault == kStall)
            a.stop_listening();
        if (c.fault == kRefuse || c.fault == kAllRefuse)
            a.stop();
        if (c.fault == kAllRefuse)
            b.stop();
        size_t a_logins = logins(a), b_logins = logins(b);
        size_t a_tries = login_requests(a), b_tries = login_requests(b);
        sleeps_.ms.clear();
        EXPECT_EQ(echo("x"), c.result);
        EXPECT_EQ(con_->switching, 0);
        EXPECT_EQ(con_->logged_in, 1) << "only logout ends the login";
        EXPECT_EQ(con_->connected != 0, c.reached >= 0);
        // The server reached took a login; B none when it was not reached
        // (A may have taken one that did not rank).
        if (c.reached == 0) {
            EXPECT_EQ(logins(a) - a_logins, 1u);
        }
        EXPECT_EQ(logins(b) - b_logins, c.reached == 1 ? 1u : 0u);
        EXPECT_EQ(sleeps_.ms, c.sleeps);
        EXPECT_TRUE(sleeps_.locks_free) << "a wait between attempts holds no lock";
        if (!c.sleeps.empty()) {
            EXPECT_EQ(login_requests(a) - a_tries, 3u);
            EXPECT_EQ(login_requests(b) - b_tries, 3u);
        }
        if (c.reached >= 0) {
            EXPECT_EQ(con_->svr->key.port, (c.reached == 0 ? a : b).port());
            EXPECT_EQ(echo("after"), WPI_CODE_OK) << "the connection works on";
        } else {
            EXPECT_EQ(con_->svr->port, nullptr) << "a failed move disconnects";
        }
        con_->reconnect_errors = nullptr;
        con_->n_reconnect_errors = 0;
        EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        a.stop();
        b.stop();
    }
}

// After a move over the list: statements are refused until prepared again,
// and a request built before the move is refused without being sent.
TEST_F(WpiFailover, StatementsAndOldRequestsAfterAMove)
{
    start();
    Peer &a = session_peer(script_);
    Peer &b = session_peer(script_, 100);
    log_in(service(addr(a) + "," + addr(b)));
    con_->auto_reconnect = 1;
    wpi_stmt *st = stmt();
    ASSERT_GT(st->svr_stmt_id[0], 0);
    ASSERT_LT(st->svr_stmt_id[0], 100) << "allocated on A";
    a.stop();
    msgbuf *old = wpi_alloc_con_msgbuf(con_);
    ASSERT_EQ(echo(old, "built before"), WPI_ERR_SWITCHED);
    EXPECT_EQ(con_->svr->key.port, b.port());
    EXPECT_EQ(st->usable, 0);
    // The same buffer, sent again as it stands: its generation is the old one.
    EXPECT_EQ(wpi_msg(con_, old), WPI_ERR_SWITCHED);
    wpi_release_con_msgbuf(con_, old);
    msgbuf *b2 = wpi_alloc_con_msgbuf(con_);
    wpi_req_nsimple(b2, CMD_STMT_FREE, st);
    b2->svr_sel = -1;
    b2->generation = 0;
    EXPECT_EQ(wpi_msg(con_, b2), WPI_ERR_STMT_INVALID);
    wpi_release_con_msgbuf(con_, b2);
    // B got only the login's requests (its own parameter query among them),
    // not the old echo.
    for (const auto &r : b.requests()) {
        EXPECT_TRUE(r.code == 200 || r.code == 1 || r.code == 3 || r.code == 5 ||
                    r.code == CMD_STMT_FREE)
            << "B got only the login, not " << r.code;
    }
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// ---- Redirects --------------------------------------------------------------------------------

class WpiRedirect : public WpiFailoverBase
{
};

// What a reply that names another place does, and the statements rebuilt on
// the new server after a redirect.
TEST_F(WpiRedirect, NotesAndNodeErrors)
{
    start();
    struct Case {
        const char *name;
        int n_addrs; // 1: A alone, 2: A and B
        // The reply to the first echo, given A, B and an unlisted C.
        std::function<Reply(Peer &, Peer &, Peer &)> reply;
        int32_t auto_reconnect;
        int32_t first, second; // the echo with the reply, the next one
        int reached;           // -1 none, 0 A (a new session), 1 B, 2 stays on A's session
        bool rebuilt;          // the statements are whole on the new server
        bool rw = false;       // read-write separation in force
    };
    auto note = [](std::function<std::string(Peer &, Peer &, Peer &)> target) {
        return [target](Peer &a, Peer &b, Peer &c) { return wvpeer::switch_note(target(a, b, c)); };
    };
    auto node = [](std::function<std::string(Peer &, Peer &, Peer &)> n, bool us = true) {
        return [n, us](Peer &a, Peer &b, Peer &c) { return wvpeer::redirect_613(n(a, b, c), us); };
    };
    const std::vector<Case> cases = {
        {"SWITCH to a listed address", 2, note([](Peer &, Peer &b, Peer &) { return addr(b); }), 0,
         WPI_CODE_OK, WPI_CODE_OK, 1, true},
        {"SWITCH to an unlisted address moves over the list", 2,
         note([](Peer &, Peer &, Peer &c) { return addr(c); }), 0, WPI_CODE_OK, WPI_CODE_OK, 0,
         true},
        {"SWITCH to a target without a port", 2,
         note([](Peer &, Peer &, Peer &) { return std::string("127.0.0.1"); }), 0, WPI_CODE_OK,
         WPI_CODE_OK, 0, true},
        {"SWITCH to port 65535", 2,
         note([](Peer &, Peer &, Peer &) { return std::string("127.0.0.1:65535"); }), 0,
         WPI_CODE_OK, WPI_CODE_OK, 0, true},
        {"SWITCH without target, two addresses", 2,
         note([](Peer &, Peer &, Peer &) { return std::string(); }), 0, WPI_CODE_OK, WPI_CODE_OK, 0,
         true},
        {"SWITCH without target, one address", 1,
         note([](Peer &, Peer &, Peer &) { return std::string(); }), 0, WPI_CODE_OK, WPI_ERR_NET,
         -1, false},
        {"-613 naming a listed host:port", 2, node([](Peer &, Peer &b, Peer &) { return addr(b); }),
         1, WPI_ERR_SWITCHED, WPI_CODE_OK, 1, false},
        {"-613 naming an unlisted host:port", 2,
         node([](Peer &, Peer &, Peer &c) { return addr(c); }), 1, WPI_CODE_OK, WPI_CODE_OK, 2,
         false},
        {"-613 naming index 1", 2, node([](Peer &, Peer &, Peer &) { return std::string("1"); }), 1,
         WPI_ERR_SWITCHED, WPI_CODE_OK, 1, false},
        {"-613 naming an index past the list", 2,
         node([](Peer &, Peer &, Peer &) { return std::string("2"); }), 1, WPI_CODE_OK, WPI_CODE_OK,
         2, false},
        {"-613 without \"_\"", 2, node([](Peer &, Peer &b, Peer &) { return addr(b); }, false), 1,
         WPI_CODE_OK, WPI_CODE_OK, 2, false},
        {"-613 with reconnect off", 2, node([](Peer &, Peer &b, Peer &) { return addr(b); }), 0,
         WPI_CODE_OK, WPI_CODE_OK, 2, false},
        {"server mode changed under read-write separation", 2,
         [](Peer &, Peer &, Peer &) {
             Reply r;
             r.fields = {{MSG_HDR_SVR_MODE, 2, 1}};
             return r;
         },
         0, WPI_ERR_SWITCHED, WPI_CODE_OK, 0, false, true},
        {"same server mode under read-write separation", 2,
         [](Peer &, Peer &, Peer &) { return Reply{}; }, 0, WPI_CODE_OK, WPI_CODE_OK, 2, false,
         true},
    };
    SessionScript on_c = script_;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Peer &a = session_peer(script_, 1);
        Peer &b = session_peer(script_, 100);
        Peer &unlisted = session_peer(script_, 500);
        std::string list = addr(a) + (c.n_addrs == 2 ? "," + addr(b) : "");
        log_in(service(list));
        con_->auto_reconnect = c.auto_reconnect;
        uint16_t a_port = a.port();
        wpi_stmt *plain = stmt();
        wpi_stmt *named = stmt();
        strcpy(named->cursor_name[0], "MY_CURSOR");
        a.script_once(kEcho, c.reply(a, b, unlisted));
        size_t a_sessions = a.connections().size();
        con_->rw_active = c.rw ? 1 : 0;
        EXPECT_EQ(echo("first"), c.first);
        EXPECT_EQ(echo("second"), c.second);
        con_->rw_active = 0;
        EXPECT_TRUE(unlisted.connections().empty()) << "nothing goes to an unlisted address";
        switch (c.reached) {
        case -1:
            EXPECT_EQ(con_->connected, 0);
            EXPECT_EQ(con_->svr->port, nullptr);
            break;
        case 0:
            EXPECT_EQ(con_->svr->key.port, a_port);
            EXPECT_EQ(a.connections().size(), a_sessions + 1);
            break;
        case 1:
            EXPECT_EQ(con_->svr->key.port, b.port());
            break;
        case 2:
            EXPECT_EQ(a.connections().size(), a_sessions);
            EXPECT_EQ(con_->connected, 1);
            break;
        }
        EXPECT_EQ(plain->usable == 1, c.rebuilt || c.reached == 2);
        EXPECT_EQ(named->usable == 1, c.rebuilt || c.reached == 2);
        if (c.rebuilt) {
            char def[32];
            snprintf(def, sizeof def, "WV7CUR%d", plain->svr_stmt_id[0]);
            EXPECT_STREQ(plain->cursor_name[0], def);
            EXPECT_STREQ(named->cursor_name[0], "MY_CURSOR");
        }
        EXPECT_EQ(wpi_free_stmt(plain), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_stmt(named), WSQL_SUCCESS);
        EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        a.stop();
        b.stop();
        unlisted.stop();
    }
}

// The rebuild as the new server sees it: one allocation per statement, the
// cursor name only for application names, a prepare for prepared ones.
TEST_F(WpiRedirect, RebuildOnTheNewServer)
{
    start();
    Peer &a = session_peer(script_, 1);
    Peer &b = session_peer(script_, 100);
    wvpeer::SqlResult q;
    q.kind = 160;
    q.cols = {wvpeer::DescRec{}};
    wvpeer::serve_sql(a, {{"select 1", q}});
    wvpeer::serve_sql(b, {{"select 1", q}});
    // serve_sql does not touch command 3: the id ranges stay.
    log_in(service(addr(a) + "," + addr(b)));
    wpi_stmt *plain = stmt();
    wpi_stmt *named = stmt();
    wpi_stmt *prepared = stmt();
    wpi_stmt *named_prepared = stmt();
    strcpy(named->cursor_name[0], "NAMED");
    strcpy(named_prepared->cursor_name[0], "NAMED2");
    ASSERT_EQ(wpi_prepare2(prepared, "select 1"), WSQL_SUCCESS);
    ASSERT_EQ(wpi_prepare2(named_prepared, "select 1"), WSQL_SUCCESS);
    a.script_once(kEcho, wvpeer::switch_note(addr(b)));
    ASSERT_EQ(echo("note"), WPI_CODE_OK);
    uint64_t gen = con_->generation;
    msgbuf *buf = wpi_alloc_con_msgbuf(con_);
    ASSERT_EQ(echo(buf, "after"), WPI_CODE_OK);
    EXPECT_EQ(con_->generation, gen + 1);
    EXPECT_EQ(buf->generation, con_->generation) << "the request went under the new session";
    wpi_release_con_msgbuf(con_, buf);
    std::vector<int16_t> expect = {200, 1, 3, 3, 27, 3, 5, 3, 27, 5, kEcho};
    EXPECT_EQ(codes_of(b, 1), expect);
    for (wpi_stmt *s : {plain, named, prepared, named_prepared}) {
        EXPECT_EQ(s->usable, 1);
        EXPECT_GE(s->svr_stmt_id[0], 100);
    }
    EXPECT_EQ(plain->svr_stmt_id[0], 100);
    EXPECT_STREQ(plain->cursor_name[0], "WV7CUR100");
    EXPECT_STREQ(prepared->cursor_name[0], "WV7CUR102");
    EXPECT_EQ(stmt_is_prepared(prepared), 2);
    EXPECT_EQ(stmt_is_prepared(named_prepared), 2);
    // The cursor-name requests: the name, a NUL and 1, under the new id.
    std::vector<std::string> names;
    for (const auto &r : b.requests()) {
        if (r.code != 27)
            continue;
        ASSERT_EQ(r.body.size() >= 5, true);
        names.emplace_back(reinterpret_cast<const char *>(r.body.data()));
        EXPECT_EQ(wv::load_le32(r.body.data() + r.body.size() - 4), 1u);
        EXPECT_EQ(r.body[r.body.size() - 5], 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"NAMED", "NAMED2"}));
    // Each statement answers on B again.
    for (wpi_stmt *s : {plain, named, prepared, named_prepared})
        EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
}

// The rebuild when the new server refuses a cursor name: that statement is
// freed there again and stays unusable; the others are whole.
TEST_F(WpiRedirect, RefusedCursorNameLeavesThatStatementUnusable)
{
    start();
    Peer &a = session_peer(script_, 1);
    Peer &b = session_peer(script_, 100);
    Reply refused;
    refused.ret_code = -2121;
    b.script(27, refused);
    log_in(service(addr(a) + "," + addr(b)));
    wpi_stmt *named = stmt();
    wpi_stmt *plain = stmt();
    strcpy(named->cursor_name[0], "TAKEN");
    a.script_once(kEcho, wvpeer::switch_note(addr(b)));
    ASSERT_EQ(echo("note"), WPI_CODE_OK);
    ASSERT_EQ(echo("after"), WPI_CODE_OK);
    std::vector<int16_t> expect = {200, 1, 3, 27, 4, 3, kEcho};
    EXPECT_EQ(codes_of(b, 1), expect);
    EXPECT_EQ(named->usable, 0);
    EXPECT_EQ(plain->usable, 1);
    EXPECT_EQ(wpi_free_stmt(named), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_stmt(plain), WSQL_SUCCESS);
}

// The cursor-name request converts the name as SQL text does.
TEST_F(WpiRedirect, CursorNameRequest)
{
    start();
    Peer &a = session_peer(script_, 1);
    log_in(service(addr(a)));
    wpi_stmt *st = stmt();
    wvpeer::Msg m;
    struct Case {
        const char *name;
        int32_t send_mode;
        std::string text;
        int32_t result;
        size_t body; // bytes before the NUL
    };
    const Case cases[] = {
        {"plain", 0, "CUR1", 0, 4},
        {"converted, short", 1, "CUR2", 0, 4},
        {"converted, over the scratch area", 1, std::string(3000, 'c'), 0, 3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        con_->cnvt_info.send_mode = c.send_mode;
        ASSERT_EQ(wpi_req_set_cur_name(m.get(), st, c.text.data(),
                                       static_cast<int32_t>(c.text.size()), 1),
                  c.result);
        EXPECT_EQ(wv::load_le16(m->send_inline + MSG_HDR_CMD), 27);
        EXPECT_EQ(m->written, MSG_HDR_LEN + c.body + 1 + 4);
        EXPECT_EQ(wv::load_le32(m->send_inline + MSG_HDR_LEN_FIELD), c.body + 5);
    }
    con_->cnvt_info.send_mode = 0;
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// ---- TCP detect -------------------------------------------------------------------------------

struct Observed {
    std::mutex mu;
    std::condition_variable cv;
    uint32_t max_rounds = 0;
    size_t calls = 0;
    size_t visits = 0;
    bool hold = false; // the thread waits in its wake-up while set
    bool held = false;

    static void round(void *arg, comm_port *, uint32_t rounds)
    {
        auto *o = static_cast<Observed *>(arg);
        std::lock_guard<std::mutex> g(o->mu);
        o->calls++;
        if (rounds > o->max_rounds)
            o->max_rounds = rounds;
        o->cv.notify_all();
    }
    static void woken(void *arg)
    {
        auto *o = static_cast<Observed *>(arg);
        std::unique_lock<std::mutex> g(o->mu);
        o->held = o->hold;
        o->cv.notify_all();
        o->cv.wait(g, [&] { return !o->hold; });
        o->held = false;
    }
    static void stop_requested(void *arg) { static_cast<Observed *>(arg)->let_go(); }
    static void visited(void *arg)
    {
        auto *o = static_cast<Observed *>(arg);
        std::lock_guard<std::mutex> g(o->mu);
        o->visits++;
        o->cv.notify_all();
    }
    void let_go()
    {
        std::lock_guard<std::mutex> g(mu);
        hold = false;
        cv.notify_all();
    }
    bool wait(const std::function<bool()> &pred)
    {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, std::chrono::seconds(60), pred);
    }
};

// The observers live as long as the fixture: the detect thread may call one
// until the library is shut down in TearDown.
class WpiTcpDetect : public WpiFailoverBase
{
  public:
    WpiTcpDetect()
    {
        wpi_detect_observers obs{&Observed::round, &Observed::woken, &Observed::stop_requested,
                                 &Observed::visited, &o};
        wpi_set_detect_observers(&obs);
    }
    void TearDown() override
    {
        WpiFailoverBase::TearDown();
        wpi_set_detect_observers(nullptr);
    }
    Observed o;
};

// DETECT_TIMEOUT 40: a live server that never answers loses the waiting
// port once it has met more than 40 / 8 time-outs in a row.
TEST_F(WpiTcpDetect, LiveSilentServerLosesThePortAfterItsSixthTimeOut)
{
    ShortDetect detect(100);
    start("DETECT_TIMEOUT = (40)\n");
    ASSERT_EQ(wpi_tcp_detect_state(), 1);
    Peer &a = session_peer(script_);
    a.faults_for(1, {.stall_at = kLoginRequests + 1});
    log_in(service(addr(a)));
    EXPECT_EQ(echo("silence"), WPI_ERR_NET);
    std::lock_guard<std::mutex> g(o.mu);
    EXPECT_GE(o.max_rounds, 6u);
    EXPECT_LE(o.max_rounds, 7u) << "one visit late at most";
    EXPECT_EQ(con_->svr->port, nullptr);
}

// Each socket time-out is one wait of its length, not two: with
// DETECT_TIMEOUT 8 the port goes at its second time-out in a row, so a
// stalled request ends after two socket time-outs.
TEST_F(WpiTcpDetect, DetectTimeoutEightEndsAStalledRequestAfterTwoTimeOuts)
{
    constexpr int kSockMs = 300;
    ShortDetect detect(kSockMs);
    start("DETECT_TIMEOUT = (8)\n");
    Peer &a = session_peer(script_);
    a.faults_for(1, {.stall_at = kLoginRequests + 1});
    log_in(service(addr(a)));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(echo("silence"), WPI_ERR_NET);
    auto spent = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(spent, std::chrono::milliseconds(2 * kSockMs - 20));
    // Time-outs waited twice would take four.
    EXPECT_LT(spent, std::chrono::milliseconds(4 * kSockMs - 100)) << "a time-out waited twice";
    std::lock_guard<std::mutex> g(o.mu);
    EXPECT_EQ(o.max_rounds, 2u);
}

// A reply that started ends within its bounds however long the server keeps
// the connection silent: the rest of its header within the socket's
// time-out from its first byte, and a silence within its body after one
// socket time-out (bytes that trickle in have the frame's time, 10 s up to
// 10 MB, as the transport's tests show). Each is one wait, not two. The
// stream is then lost: -70019.
TEST_F(WpiTcpDetect, AReplyCutShortEndsAtItsBound)
{
    constexpr int kSockMs = 400;
    struct Case {
        const char *name;
        uint32_t bytes; // of the reply sent before the silence
        int bound_ms;
    } const cases[] = {
        {"header of 10 bytes", 10, kSockMs},
        {"header and part of the body", 64 + 3, kSockMs},
    };
    ShortDetect detect(kSockMs);
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Peer &a = session_peer(script_);
        a.faults_for(1, {.hold_at = kLoginRequests + 1, .hold_bytes = c.bytes});
        log_in(service(addr(a)));
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(echo("a reply longer than what comes of it"), WPI_ERR_NET);
        auto spent = std::chrono::steady_clock::now() - t0;
        EXPECT_GE(spent, std::chrono::milliseconds(c.bound_ms - 20));
        EXPECT_LT(spent, std::chrono::milliseconds(2 * c.bound_ms)) << "a wait went past its bound";
        EXPECT_EQ(con_->connected, 0);
        wpi_logout(h_);
    }
}

// DETECT_TIMEOUT 0: a live server's port is never shut; the reply that comes
// after several rounds is read.
TEST_F(WpiTcpDetect, LiveServerWithoutDetectTimeoutKeepsThePort)
{
    ShortDetect detect(100);
    start();
    Peer &a = session_peer(script_);
    wvpeer::Gate gate;
    wvpeer::hold_replies(a, kEcho, gate);
    log_in(service(addr(a)));
    int32_t rc = 0;
    std::thread t([&] { rc = echo("late"); });
    EXPECT_TRUE(o.wait([&] { return o.max_rounds >= 3; })) << "three time-outs in a row";
    gate.release();
    t.join();
    EXPECT_EQ(rc, WPI_CODE_OK);
    EXPECT_EQ(con_->connected, 1);
}

// WPI_TCP_DETECT 0: no thread, and a time-out ends the wait.
TEST_F(WpiTcpDetect, SwitchedOffStartsNoThreadAndRepeatsNothing)
{
    start("WPI_TCP_DETECT = (0)\n");
    EXPECT_EQ(wpi_tcp_detect_state(), 0);
    EXPECT_EQ(wpi_tcp_detect_owner(), -1);
    Peer &a = session_peer(script_);
    a.faults_for(1, {.stall_at = kLoginRequests + 1});
    log_in(service(addr(a)));
    comm_port *port = con_->svr->port;
    EXPECT_EQ(port->vio.recv_timeout_ms, 0u) << "login sets no time-out";
    port->vio.ops.settimeout(&port->vio, 0, 100);
    EXPECT_EQ(echo("silence"), WPI_ERR_NET);
    std::lock_guard<std::mutex> g(o.mu);
    EXPECT_EQ(o.calls, 0u);
}

// A child forked after the start registers no port and frees the registry
// without stopping the parent's thread.
TEST_F(WpiTcpDetect, ForkedChildRegistersNothing)
{
    start();
    Peer &a = session_peer(script_);
    log_in(service(addr(a)));
    ASSERT_EQ(wpi_tcp_detect_owner(), static_cast<int32_t>(getpid()));
    comm_port *port = con_->svr->port;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        wpi_add_port_tcp_detect(port);
        int code = wpi_port_registered(port) != 0 ? 2 : 0;
        wpi_destroy_tcp_detect_thread();
        if (wpi_tcp_detect_state() != 0)
            code = 3;
        _exit(code);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(wpi_tcp_detect_state(), 1) << "the parent's thread runs on";
    EXPECT_EQ(echo("still"), WPI_CODE_OK);
}

// Stopping the thread while a port is listed clears the port's flag: its
// owner can free it afterwards instead of waiting for a visit that never
// comes.
TEST_F(WpiTcpDetect, ShutDownWhilePortsWait)
{
    start();
    Peer &a = session_peer(script_);
    log_in(service(addr(a)));
    comm_port *port = con_->svr->port;
    {
        std::lock_guard<std::mutex> g(o.mu);
        o.hold = true;
    }
    wpi_add_port_tcp_detect(port);
    ASSERT_TRUE(o.wait([&] { return o.held; })) << "the thread holds before its visit";
    ASSERT_EQ(wpi_port_registered(port), 1u);
    std::thread stopper([] { wpi_destroy_tcp_detect_thread(); });
    stopper.join();
    EXPECT_EQ(wpi_tcp_detect_state(), 0);
    EXPECT_EQ(wpi_port_registered(port), 0u);
    EXPECT_EQ(echo("on"), WPI_CODE_OK) << "the port itself was not touched";
}

// A connection freed while its port is listed waits for the thread's visit;
// nothing touches the port after it is freed (ASan).
TEST_F(WpiTcpDetect, FreeingAConnectionWhosePortIsListed)
{
    start();
    Peer &a = session_peer(script_);
    log_in(service(addr(a)));
    comm_port *port = con_->svr->port;
    {
        std::lock_guard<std::mutex> g(o.mu);
        o.hold = true;
    }
    wpi_add_port_tcp_detect(port);
    ASSERT_TRUE(o.wait([&] { return o.held; }));
    std::thread out([&] {
        EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
    });
    o.let_go();
    out.join();
    EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
    con_ = nullptr;
}

// A port of a server that refuses the test connect is shut down in both
// directions, not closed: its descriptor stays the owner's, and a read on it
// ends at once.
TEST_F(WpiTcpDetect, RefusingServersPortIsShutNotClosed)
{
    start();
    Peer &a = session_peer(script_);
    log_in(service(addr(a)));
    comm_port *port = con_->svr->port;
    int fd = static_cast<int>(port->vio.sd);
    a.stop_listening();
    wpi_add_port_tcp_detect(port);
    ASSERT_TRUE(o.wait([&] { return o.visits >= 1; }));
    EXPECT_EQ(wpi_port_registered(port), 0u) << "the visit's last touch";
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the descriptor is still open";
    char b;
    EXPECT_EQ(recv(fd, &b, 1, MSG_DONTWAIT), 0) << "and shut down";
    EXPECT_EQ(echo("gone"), WPI_ERR_NET);
}

// When no thread can be started the environment is still made, at once, and
// time-outs are simply not watched.
TEST_F(WpiTcpDetect, ThreadThatCannotStartLeavesNothing)
{
    wpi_set_detect_start_failure(true);
    start();
    wpi_set_detect_start_failure(false);
    EXPECT_EQ(wpi_tcp_detect_state(), 0);
    EXPECT_EQ(wpi_tcp_detect_owner(), -1);
    Peer &a = session_peer(script_);
    log_in(service(addr(a)));
    wpi_add_port_tcp_detect(con_->svr->port);
    EXPECT_EQ(wpi_port_registered(con_->svr->port), 0u);
    EXPECT_EQ(echo("works"), WPI_CODE_OK);
}

// What counts as an address the application configured.
TEST_F(WpiTcpDetect, ListedTargets)
{
    start();
    wpi_reset_con_svc(&con_->svc);
    ASSERT_EQ(wpi_con_svc_add(&con_->svc, "db1.example", 5236, 5236), 0);
    ASSERT_EQ(wpi_con_svc_add(&con_->svc, "10.0.0.2", 65534, 5236), 0);
    struct Case {
        std::string text;
        int32_t index;
    };
    const Case cases[] = {
        {"db1.example:5236", 0},
        {"DB1.Example:5236", 0},
        {"10.0.0.2:65534", 1},
        {"db1.example:5237", -1},
        {"db1.example", -1},
        {"db1.example:", -1},
        {":5236", -1},
        {"db1.example:0", -1},
        {"10.0.0.2:65535", -1},
        {"db1.example:+5236", -1},
        {"db1.example:05236x", -1},
        {"db1.example:523600", -1},
        {std::string("db1.example\0:5236", 17), -1},
        {std::string(65, 'h') + ":5236", -1},
        {"other:5236", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wpi_con_listed_target(con_, c.text.data(), static_cast<uint32_t>(c.text.size())),
                  c.index);
    }
    wpi_reset_con_svc(&con_->svc);
}

} // namespace
} // namespace failover_test
