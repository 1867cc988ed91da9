// Login through the exported calls against test peers: each protection end
// to end over TCP and the unix socket, wrong passwords, challenges, refusals
// before any network activity; what ends a login (its time-out, a kill);
// address texts and the ranking table; the server choice over three peers.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "start_util.h"
#include "wallet_writer.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/login.h"
#include "wpi/wire/round_trip.h"
#include "wpi/wire/svr_choice.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv_peer.h"
#include "wv_peer_fixture.h"
#include "wv_test.h"

namespace login_test
{
namespace
{

using wvpeer::SessionScript;

struct Rec {
    int32_t code;
    std::string text;
};

std::vector<Rec> recs(void *con)
{
    std::vector<Rec> out;
    for (int16_t i = 1;; ++i) {
        int32_t code = 0;
        char text[1024] = "";
        int16_t len = 0;
        int16_t r = wpi_get_diag_rec(WSQL_HANDLE_DBC, con, i, &code,
                                     reinterpret_cast<uint8_t *>(text), sizeof text, &len);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return out;
        out.push_back({code, text});
    }
}

// The first record, or code 0 and no text when there is none.
Rec first(void *con)
{
    auto r = recs(con);
    return r.empty() ? Rec{0, ""} : r[0];
}

std::string addr(const wvpeer::Peer &p)
{
    return "127.0.0.1:" + std::to_string(p.port());
}

class WpiLogin : public wvpeer::PeerTest
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.write(conf_));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h_);
        script_.accounts = {{"scott", "Tiger12345"}};
        script_.kx = 0; // the file keeps the login plain
    }
    void TearDown() override
    {
        if (con_->logged_in != 0) {
            EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        }
        EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
        PeerTest::TearDown();
        cyt_sys_destroy(&ctx_);
    }
    wvpeer::Peer &session_peer(const SessionScript &s, wvpeer::Options o = {})
    {
        wvpeer::Peer &p = add_peer(std::move(o));
        wvpeer::serve_sessions(p, s);
        return p;
    }

    // A service of the peers' addresses in wv_svc.conf under a fresh name;
    // the file's time moves on so that the next login reads it again.
    std::string service(const std::string &addrs)
    {
        std::string name = "SVC" + std::to_string(++services_);
        conf_ += name + " = (" + addrs + ")\n";
        EXPECT_TRUE(dir_.write(conf_));
        dir_.touch_by(services_);
        return name;
    }

    wpitest::SvcDir dir_;
    // Logout brings the settings back to the file's: the choice tests keep
    // the login plain there.
    std::string conf_ = "LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\n";
    int services_ = 0;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    dhcon h_ = nullptr;
    wpi_con *con_ = nullptr;
    SessionScript script_;
};

TEST_F(WpiLogin, EachProtectionEndToEndOverTcpAndUnixSocket)
{
    struct Case {
        const char *name;
        uint8_t kx;
        uint8_t login_encrypt;
        uint8_t cipher_flag;
        bool digest;
        uint8_t crc;
        int32_t cpr_mode;
        const char *cpr; // "zlib", "snappy" or null
    };
    const Case cases[] = {
        {"plain, login encryption off", 0, 0, 0, false, 0, 0, nullptr},
        {"DH, login enciphered", 1, 1, 0, false, 0, 0, nullptr},
        {"DH, message cipher and digest", 1, 1, 2, true, 0, 0, nullptr},
        {"CRC from the start", 1, 1, 0, false, 1, 0, nullptr},
        {"CRC after the login", 1, 1, 0, false, 2, 0, nullptr},
        {"compression mode 1, zlib", 0, 0, 0, false, 0, 1, "zlib"},
        {"compression mode 2, snappy", 0, 0, 0, false, 0, 2, "snappy"},
    };
    for (bool unix_socket : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (unix_socket ? " over the unix socket" : " over TCP"));
            SessionScript s = script_;
            s.kx = c.kx;
            s.cipher_flag = c.cipher_flag;
            if (c.cipher_flag != 0) {
                s.cipher_id = static_cast<int32_t>(cyt_get_login_cipher_suite_id(0));
                s.digest_id = c.digest ? CYT_ID_SHA256 : -1;
            }
            s.crc = c.crc;
            s.cpr_mode = c.cpr_mode;
            if (c.cpr != nullptr) {
                uint8_t alg = strcmp(c.cpr, "zlib") == 0 ? 0 : 1;
                s.cpr_alg = alg;
            }
            wvpeer::Options o;
            o.unix_socket = unix_socket;
            wvpeer::Peer &peer = session_peer(s, o);
            con_->login_encrypt = c.login_encrypt;
            con_->inet_type = unix_socket ? 4 : 0;
            std::string server = unix_socket ? peer.unix_path() : addr(peer);
            for (int round = 0; round < 2; ++round) {
                // Logout brings the service settings back to the module's.
                con_->login_encrypt = c.login_encrypt;
                con_->inet_type = unix_socket ? 4 : 0;
                ASSERT_EQ(wpi_login(h_, server.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS)
                    << first(h_).text;
                EXPECT_EQ(con_->logged_in, 1);
                EXPECT_EQ(wpi_con_is_active(h_), 1);
                size_t before = peer.request_count();
                ASSERT_EQ(wpi_logout(h_), WSQL_SUCCESS);
                EXPECT_EQ(peer.request_count(), before) << "logout sends nothing";
            }
            auto log = wvpeer::session_log(peer);
            ASSERT_EQ(log.size(), 4u);
            EXPECT_TRUE(log[1].accepted);
            // A message cipher protects the login; it is not enciphered twice.
            EXPECT_EQ(log[1].enciphered, c.login_encrypt == 1 && c.cipher_flag == 0);
            peer.stop();
        }
    }
}

TEST_F(WpiLogin, WrongPasswordLeavesOneRecordAndEmptiesTheCredentials)
{
    wvpeer::Peer &peer = session_peer(script_);
    EXPECT_EQ(wpi_login(h_, addr(peer).c_str(), "scott", "wrong"), WSQL_ERROR);
    auto r = recs(h_);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, -2501);
    EXPECT_EQ(r[0].text, "Invalid username or password");
    EXPECT_EQ(con_->svr->key.user[0], '\0');
    EXPECT_EQ(con_->svr->key.password[0], '\0');
    EXPECT_EQ(con_->logged_in, 0);
    // The handle logs in afterwards.
    EXPECT_EQ(wpi_login(h_, addr(peer).c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
}

// An empty user name and password take both from the wallet, under the
// server name as alias, whichever code page the wallet was written in.
TEST_F(WpiLogin, WalletGivesUserAndPassword)
{
    wvpeer::Peer &peer = session_peer(script_);
    const std::string a = addr(peer);
    wvtest::TempDir wallet;
    struct Case {
        const char *what;
        int32_t code_page;
        const char *alias;
        mode_t mode;
        int16_t result;
        int32_t code;     // of the first record on failure
        const char *sent; // the user the peer saw, null: no login request
    };
    const Case cases[] = {
        {"UTF-8 wallet", 1, nullptr, 0600, WSQL_SUCCESS, 0, "scott"},
        {"GB18030 wallet", 10, nullptr, 0600, WSQL_SUCCESS, 0, "scott"},
        {"wallet open to others", 1, nullptr, 0644, WSQL_ERROR, WPI_ERR_INVALID_PARAMETER, nullptr},
        {"no entry for the server", 1, "elsewhere", 0600, WSQL_ERROR, -2501, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wvtest::WalletShape shape;
        shape.code_page = c.code_page;
        shape.creds = {{"other", "nobody", "Nobody1234"},
                       {c.alias != nullptr ? c.alias : a, "scott", "Tiger12345"}};
        const std::vector<uint8_t> bytes = wvtest::write_wallet(shape);
        const std::string path = wallet.file("wvwallet.prikey");
        ASSERT_TRUE(wvtest::write_file(path, std::string(bytes.begin(), bytes.end())));
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        wpi_mdl_set_wallet_dir(wallet.path().c_str());
        const size_t before = wvpeer::session_log(peer).size();
        EXPECT_EQ(wpi_login(h_, a.c_str(), "", ""), c.result);
        if (c.result == WSQL_SUCCESS) {
            EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        } else {
            EXPECT_EQ(first(h_).code, c.code);
        }
        const auto log = wvpeer::session_log(peer);
        if (c.sent == nullptr) {
            EXPECT_EQ(log.size(), before);
        } else {
            ASSERT_GT(log.size(), before);
            EXPECT_EQ(log.back().user, c.sent);
        }
        // The credentials are not kept on the connection after a failure.
        EXPECT_EQ(con_->svr->key.password[0], '\0');
    }
    // A user name given with an empty password does not open the wallet.
    EXPECT_EQ(wpi_login(h_, a.c_str(), "scott", ""), WSQL_ERROR);
    EXPECT_EQ(first(h_).code, -2501);
    wpi_mdl_set_wallet_dir("");
}

TEST_F(WpiLogin, ChallengeAnsweredOnTheSameConnection)
{
    SessionScript s = script_;
    s.kx = 1;
    s.challenge = "Enter the code";
    s.answer = "424242";
    wvpeer::Peer &peer = session_peer(s);
    con_->login_encrypt = 1;
    EXPECT_EQ(wpi_login(h_, addr(peer).c_str(), "scott", "Tiger12345"), 99);
    auto r = recs(h_);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, WPI_WARN_CHALLENGE);
    EXPECT_EQ(r[0].text, "Enter the code");
    // An answer longer than its field is refused; nothing is sent and the
    // challenge stays due.
    size_t before = peer.request_count();
    EXPECT_EQ(wpi_login(h_, addr(peer).c_str(), "scott", std::string(129, '4').c_str()),
              WSQL_ERROR);
    EXPECT_EQ(first(h_).code, WPI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(peer.request_count(), before);
    EXPECT_EQ(wpi_login(h_, addr(peer).c_str(), "scott", "424242"), WSQL_SUCCESS);
    auto log = wvpeer::session_log(peer);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].password, "424242");
    EXPECT_EQ(log[2].conn, log[1].conn) << "the same connection";
    EXPECT_EQ(peer.connections().size(), 1u);
}

TEST_F(WpiLogin, RefusedBeforeAnyNetworkActivity)
{
    wvpeer::Peer &peer = session_peer(script_);
    std::string a = addr(peer);
    std::string long_text(129, 'u');
    struct Case {
        const char *name;
        const char *server;
        const char *user;
        const char *password;
        int32_t code;
    };
    const Case cases[] = {
        {"user of 129 characters", a.c_str(), long_text.c_str(), "x", WPI_ERR_INVALID_PARAMETER},
        {"password of 129 characters", a.c_str(), "scott", long_text.c_str(),
         WPI_ERR_INVALID_PARAMETER},
        {"server of 129 characters", long_text.c_str(), "scott", "x", WPI_ERR_INVALID_PARAMETER},
        {"null user", a.c_str(), nullptr, "x", WPI_ERR_INVALID_PARAMETER},
        {"null server", nullptr, "scott", "x", WPI_ERR_INVALID_PARAMETER},
        {"port above 65534", "127.0.0.1:65535", "scott", "x", WPI_ERR_CONFIG_VALUE},
        {"six-digit port", "127.0.0.1:123456", "scott", "x", WPI_ERR_CONFIG_VALUE},
        {"Kerberos name", a.c_str(), "///scott", "x", WPI_ERR_KERBEROS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wpi_login(h_, c.server, c.user, c.password), WSQL_ERROR);
        auto r = recs(h_);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r[0].code, c.code);
    }
    // The Kerberos name got as far as the startup exchange only.
    for (const auto &l : wvpeer::session_log(peer))
        EXPECT_TRUE(l.user.empty());
    EXPECT_EQ(wpi_login(h_, a.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
    EXPECT_EQ(wpi_login(h_, a.c_str(), "scott", "Tiger12345"), WSQL_ERROR);
    EXPECT_EQ(first(h_).code, WPI_ERR_CONNECTION_IN_USE);
}

// LOGIN_TIMEOUT bounds the whole login: a server that accepts the
// connection and never answers the startup or the login request ends the
// login within it, as a failure, even with the TCP detect thread (which
// finds the server alive) waiting again after each socket time-out.
TEST_F(WpiLogin, ASilentServerEndsTheLoginWithinItsTimeOut)
{
    for (uint32_t stall : {1u, 2u}) {
        SCOPED_TRACE(stall);
        wvpeer::Options o;
        o.faults.stall_at = stall;
        wvpeer::Peer &peer = session_peer(script_, o);
        ASSERT_EQ(wpi_set_con_attr(h_, 103, reinterpret_cast<void *>(intptr_t{400}), 0),
                  WSQL_SUCCESS);
        auto t0 = std::chrono::steady_clock::now();
        auto login = std::async(std::launch::async, [&] {
            return wpi_login(h_, addr(peer).c_str(), "scott", "Tiger12345");
        });
        bool ended = login.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the login waited past its time-out";
        if (!ended)
            peer.stop(); // ends the wait, so that the test ends
        EXPECT_EQ(login.get(), WSQL_ERROR);
        auto spent = std::chrono::steady_clock::now() - t0;
        // Each round over the address list makes one such attempt.
        EXPECT_LT(spent, std::chrono::seconds(15));
        EXPECT_EQ(con_->logged_in, 0);
        peer.stop();
    }
}

// What ends a login: LOGIN_TIMEOUT for the call as a whole (every attempt,
// the pauses between them and the query of the server's parameters after
// the login reply), and wpi_kill_con from another thread. The limits are
// tight enough to catch a wait taken twice or a pause taken past the end.
// Requests of a login on its session: startup, login, then the query of the
// server's parameters (its statement's allocation, the query, the release).
constexpr uint32_t kStartup = 1;
constexpr uint32_t kLogin = 2;
constexpr uint32_t kQuery = 4;

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class WpiLoginBound : public WpiLogin
{
  protected:
    // A peer serving sessions that never answers request n of its first
    // connection.
    wvpeer::Peer &silent_at(uint32_t n)
    {
        wvpeer::Options o;
        o.faults.stall_at = n;
        return session_peer(script_, o);
    }
    void login_timeout(intptr_t ms)
    {
        ASSERT_EQ(wpi_set_con_attr(h_, WSQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<void *>(ms), 0),
                  WSQL_SUCCESS);
    }
    // Logs in on another thread.
    struct Login {
        std::future<int16_t> f;
        Clock::time_point t0;
    };
    Login start_login(const std::string &server)
    {
        Login l;
        l.t0 = Clock::now();
        l.f = std::async(std::launch::async, [this, server] {
            return wpi_login(h_, server.c_str(), "scott", "Tiger12345");
        });
        return l;
    }
    // The result; a login that did not end within the limit fails the test,
    // and the peers are stopped, which ends it.
    int16_t finish(Login &l, milliseconds limit, Clock::duration *spent)
    {
        const bool ended = l.f.wait_for(limit) == std::future_status::ready;
        *spent = Clock::now() - l.t0;
        EXPECT_TRUE(ended) << "the login did not end";
        if (!ended) {
            for (auto &p : peers_)
                p->stop();
        }
        return l.f.get();
    }
};

// LOGIN_TIMEOUT ends the login wherever the server falls silent: at the
// startup reply, the login reply, or the query of its parameters that
// follows the login reply. Nothing waits twice, and no pause runs past the
// end: the call ends at the bound.
TEST_F(WpiLoginBound, ASilentServerEndsTheLoginAtItsTimeOut)
{
    constexpr int kTimeoutMs = 1000;
    for (uint32_t n : {kStartup, kLogin, kQuery}) {
        SCOPED_TRACE(n);
        wvpeer::Peer &p = silent_at(n);
        login_timeout(kTimeoutMs);
        Login l = start_login(addr(p));
        Clock::duration spent;
        EXPECT_EQ(finish(l, milliseconds(20000), &spent), WSQL_ERROR);
        EXPECT_GE(spent, milliseconds(kTimeoutMs - 20));
        // A wait taken twice, or a pause past the end, reaches twice the time.
        EXPECT_LT(spent, milliseconds(kTimeoutMs * 2)) << "the login ran past its time-out";
        const Rec r = first(h_);
        EXPECT_EQ(r.code, WPI_ERR_NET);
        EXPECT_EQ(r.text, "The login did not end within LOGIN_TIMEOUT");
        EXPECT_EQ(con_->logged_in, 0);
        EXPECT_EQ(con_->connected, 0);
        p.stop();
    }
}

// The time-out is the whole login's, however many addresses it tries: two
// silent servers share it.
TEST_F(WpiLoginBound, TheTimeOutBoundsEveryAddressTogether)
{
    constexpr int kTimeoutMs = 800;
    wvpeer::Peer &a = silent_at(kStartup);
    wvpeer::Peer &b = silent_at(kStartup);
    con_->switch_time = 2; // and a second round with its pause
    login_timeout(kTimeoutMs);
    Login l = start_login(service(addr(a) + "," + addr(b)));
    Clock::duration spent;
    EXPECT_EQ(finish(l, milliseconds(20000), &spent), WSQL_ERROR);
    EXPECT_LT(spent, milliseconds(kTimeoutMs * 2)) << "each address had a time-out of its own";
    EXPECT_EQ(first(h_).text, "The login did not end within LOGIN_TIMEOUT");
    EXPECT_EQ(con_->logged_in, 0);
}

// LOGIN_TIMEOUT 0 is no time-out: only the server, TCP detect or a kill
// ends the wait. A kill from another thread cuts a login in progress
// wherever it waits, the query after the login reply included, and the
// login fails with a record that says so; the kill itself succeeds.
TEST_F(WpiLoginBound, AKillCutsALoginInProgress)
{
    for (uint32_t n : {kStartup, kLogin, kQuery}) {
        SCOPED_TRACE(n);
        wvpeer::Peer &p = silent_at(n);
        login_timeout(0);
        Login l = start_login(addr(p));
        // The login waits on the request the peer will not answer.
        ASSERT_TRUE(p.wait_requests(n));
        auto t0 = Clock::now();
        EXPECT_EQ(wpi_kill_con(h_), WSQL_SUCCESS);
        Clock::duration spent;
        EXPECT_EQ(finish(l, milliseconds(10000), &spent), WSQL_ERROR)
            << "a killed login is no success";
        EXPECT_LT(Clock::now() - t0, milliseconds(3000)) << "the kill did not end the wait";
        const Rec r = first(h_);
        EXPECT_EQ(r.code, WPI_ERR_NET);
        EXPECT_EQ(r.text, "The login was cut by wpi_kill_con");
        EXPECT_EQ(con_->logged_in, 0);
        EXPECT_EQ(con_->connected, 0);
        p.stop();
    }
    // Without a login in progress, a kill of a connection not logged in is
    // refused as before.
    EXPECT_EQ(wpi_kill_con(h_), WSQL_ERROR);
    EXPECT_EQ(first(h_).code, WPI_ERR_NOT_OPENED);
}

// A cut login does not hold on to the next one: the connection logs in
// again at once.
TEST_F(WpiLoginBound, ALoginAfterACutOneSucceeds)
{
    wvpeer::Peer &p = silent_at(kStartup);
    login_timeout(0);
    Login l = start_login(addr(p));
    ASSERT_TRUE(p.wait_requests(1));
    EXPECT_EQ(wpi_kill_con(h_), WSQL_SUCCESS);
    Clock::duration spent;
    EXPECT_EQ(finish(l, milliseconds(10000), &spent), WSQL_ERROR);
    wvpeer::Peer &good = session_peer(script_);
    login_timeout(5000);
    EXPECT_EQ(wpi_login(h_, addr(good).c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
    EXPECT_EQ(con_->logged_in, 1);
}

TEST(WpiAddress, TextsParse)
{
    struct Case {
        const char *text;
        int32_t rc;
        const char *host;
        int32_t port;
    };
    const Case cases[] = {
        {"[fe80::1%eth0]:5236", WPI_CODE_OK, "fe80::1%eth0", 5236},
        {"[fe80::1]", WPI_CODE_OK, "fe80::1", -1},
        {"fe80::1", WPI_ERR_CONFIG_VALUE, "", -1},
        {"[fe80::1", WPI_ERR_CONFIG_VALUE, "", -1},
        {"[fe80::1]x", WPI_ERR_CONFIG_VALUE, "", -1},
        {"[]:5236", WPI_ERR_CONFIG_VALUE, "", -1},
        {"  host.example:5237  ", WPI_CODE_OK, "host.example", 5237},
        {"host:123456", WPI_ERR_CONFIG_VALUE, "", -1},
        {"host:65534", WPI_CODE_OK, "host", 65534},
        {"host:65535", WPI_ERR_CONFIG_VALUE, "", -1},
        {"host:65536", WPI_ERR_CONFIG_VALUE, "", -1},
        {"host:", WPI_ERR_CONFIG_VALUE, "", -1},
        {"host:52a", WPI_ERR_CONFIG_VALUE, "", -1},
        {":5236", WPI_ERR_CONFIG_VALUE, "", -1},
        {"plainword  ", WPI_CODE_OK, "plainword", -1},
        {"", WPI_ERR_CONFIG_VALUE, "", -1},
        {"    ", WPI_ERR_CONFIG_VALUE, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char host[WPI_SVC_HOST_MAX + 1];
        int32_t port = 0;
        EXPECT_EQ(wpi_resolve_ip_port(c.text, strlen(c.text), host, &port), c.rc);
        if (c.rc == WPI_CODE_OK) {
            EXPECT_STREQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
    std::string h64(64, 'h'), h65(65, 'h');
    char host[WPI_SVC_HOST_MAX + 1];
    int32_t port = 0;
    EXPECT_EQ(wpi_resolve_ip_port(h64.c_str(), h64.size(), host, &port), WPI_CODE_OK);
    EXPECT_EQ(wpi_resolve_ip_port(h65.c_str(), h65.size(), host, &port), WPI_ERR_CONFIG_VALUE);
}

TEST(WpiAddress, ListsSplitAtCommas)
{
    struct Case {
        const char *text;
        int32_t rc;
        std::vector<std::pair<std::string, uint16_t>> addrs;
    };
    const Case cases[] = {
        {"a:1,b:2,", WPI_CODE_OK, {{"a", 1}, {"b", 2}}},
        {"a:1,,b:2", WPI_ERR_CONFIG_VALUE, {}},
        {"a,[fe80::1]", WPI_CODE_OK, {{"a", 5236}, {"fe80::1", 5236}}},
        {"[fe80::1],a", WPI_ERR_CONFIG_VALUE, {}},
        {"a:1, b:2 ", WPI_CODE_OK, {{"a", 1}, {"b", 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        wpi_con_svc l;
        wpi_init_con_svc(&l);
        EXPECT_EQ(wpi_deal_conf_ip_strs(&l, c.text, 5236), c.rc);
        if (c.rc == WPI_CODE_OK) {
            ASSERT_EQ(l.count, c.addrs.size());
            for (size_t i = 0; i < c.addrs.size(); ++i) {
                EXPECT_EQ(l.addrs[i].host, c.addrs[i].first);
                EXPECT_EQ(l.addrs[i].port, c.addrs[i].second);
            }
        }
        wpi_reset_con_svc(&l);
    }
}

TEST(WpiChoice, SwitchLevelTable)
{
    constexpr uint16_t N = WPI_SWITCH_LEVEL_NONE;
    // [login mode][server mode: normal, primary, standby][state: open, mount,
    // suspend][flag]
    struct Row {
        int32_t login_mode, svr_mode, state, flag;
        uint16_t level;
    };
    const Row rows[] = {
        {0, 1, 4, 0, 0}, {0, 1, 3, 0, 1}, {0, 1, 5, 0, 2},  {0, 0, 4, 0, 3},  {0, 0, 5, 0, 5},
        {0, 2, 4, 0, 6}, {0, 2, 4, 1, 7}, {0, 2, 3, 1, 9},  {0, 2, 5, 0, 10}, {1, 1, 3, 0, 1},
        {1, 0, 4, 0, N}, {1, 2, 4, 0, N}, {2, 1, 4, 0, N},  {2, 0, 4, 0, N},  {2, 2, 4, 0, 0},
        {2, 2, 5, 1, 5}, {3, 1, 4, 0, 6}, {3, 0, 5, 0, 11}, {3, 2, 3, 0, 2},  {4, 1, 4, 0, 3},
        {4, 0, 4, 0, 0}, {4, 0, 3, 0, 1}, {4, 2, 5, 1, 11}, {5, 1, 4, 0, N},  {0, 1, 2, 0, N},
        {0, 3, 4, 0, N},
    };
    for (const Row &r : rows)
        EXPECT_EQ(wpi_adjust_switch_level(r.login_mode, r.svr_mode, r.state, r.flag), r.level)
            << r.login_mode << " " << r.svr_mode << " " << r.state << " " << r.flag;
}

// Three peers with scripted mode, state and flag: which server the login
// ends at and which peers saw a login request.
TEST_F(WpiLogin, RankingOverThreePeers)
{
    struct Srv {
        int16_t mode, state;
        uint8_t flag;
    };
    struct Case {
        const char *name;
        uint16_t login_mode;
        Srv a, b, c;
        int result;                 // index of the server logged in to, -1 failure
        std::vector<int> logged_at; // peers that got a login request
    };
    const Srv primary{1, 4, 0}, normal{0, 4, 0}, standby{2, 4, 0}, standby_flag{2, 4, 1},
        primary_mount{1, 3, 0};
    const std::vector<Case> cases = {
        {"mode 4: a normal open server ends the choice", 4, primary, normal, standby, 1, {0, 1}},
        {"mode 4: the primary is best among the rest", 4, standby, primary, standby, 1, {0, 1, 2}},
        {"mode 1: standbys are passed over", 1, standby, standby, standby, -1, {0, 1, 2}},
        {"mode 1: the primary", 1, standby, primary_mount, standby, 1, {0, 1, 2}},
        {"mode 2: a standby without the flag wins", 2, standby_flag, standby, primary, 1, {0, 1}},
        {"mode 0: equal levels, the later one", 0, standby, standby, standby_flag, 1, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<wvpeer::Peer *> peers;
        std::string list;
        for (const Srv &s : {c.a, c.b, c.c}) {
            SessionScript sc = script_;
            sc.kx = 0;
            sc.svr_mode = s.mode;
            sc.svr_state = s.state;
            sc.svr_flag = s.flag;
            peers.push_back(&session_peer(sc));
            list += (list.empty() ? "" : ",") + addr(*peers.back());
        }
        con_->login_encrypt = 0;
        con_->ep_selector = 1; // start at the first
        con_->login_mode = c.login_mode;
        con_->switch_time = 1;
        std::string svc = service(list);
        int16_t r = wpi_login(h_, svc.c_str(), "scott", "Tiger12345");
        EXPECT_EQ(r, c.result >= 0 ? WSQL_SUCCESS : WSQL_ERROR) << first(h_).text;
        if (c.result >= 0) {
            EXPECT_EQ(con_->svr->key.port, peers[c.result]->port());
            ASSERT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        } else {
            auto rs = recs(h_);
            ASSERT_FALSE(rs.empty());
            EXPECT_EQ(rs[0].code, WPI_ERR_NET);
            EXPECT_EQ(rs[0].text, "No matching server to login");
        }
        std::vector<int> logged;
        for (int i = 0; i < 3; ++i) {
            for (const auto &l : wvpeer::session_log(*peers[i])) {
                if (!l.user.empty()) {
                    logged.push_back(i);
                    break;
                }
            }
        }
        EXPECT_EQ(logged, c.logged_at);
        for (auto *p : peers)
            p->stop();
    }
}

// A refused connect is marked for the process: the next login within 20 s
// skips it in the first pass; consecutive logins start at consecutive
// addresses; -6001 and the listed server codes move to the next address.
TEST_F(WpiLogin, MarksStartsAndServerCodes)
{
    SessionScript sc = script_;
    sc.kx = 0;
    con_->login_encrypt = 0;
    wvpeer::Peer &a = session_peer(sc);
    wvpeer::Peer &b = session_peer(sc);
    uint16_t dead_port = a.port();
    a.stop(); // refuses connects from now on
    std::string list =
        service("127.0.0.1:" + std::to_string(dead_port) + "," + addr(b) + "," + addr(b));
    con_->ep_selector = 1;
    con_->switch_time = 1;
    ASSERT_EQ(wpi_login(h_, list.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS) << first(h_).text;
    EXPECT_EQ(con_->svc.marks[0], 1);
    ASSERT_EQ(wpi_logout(h_), WSQL_SUCCESS);
    // The mark holds for the next login: the first pass skips the address,
    // the second retries it (and fails again).
    con_->ep_selector = 1;
    ASSERT_EQ(wpi_login(h_, list.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS) << first(h_).text;
    EXPECT_EQ(con_->svr->key.port, b.port());
    ASSERT_EQ(wpi_logout(h_), WSQL_SUCCESS);

    // ep_selector 5 over three addresses starts at index 1.
    con_->ep_selector = 5;
    ASSERT_EQ(wpi_login(h_, list.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
    ASSERT_EQ(wpi_logout(h_), WSQL_SUCCESS);

    // Consecutive start indexes from the process's counter.
    con_->ep_selector = 0;
    std::string three = addr(b) + "," + addr(b) + ",127.0.0.2:" + std::to_string(b.port());
    wpi_con_svc l;
    wpi_init_con_svc(&l);
    ASSERT_EQ(wpi_deal_conf_ip_strs(&l, three.c_str(), 5236), WPI_CODE_OK);
    wpi_reset_con_svc(&con_->svc);
    ASSERT_EQ(wpi_deal_conf_ip_strs(&con_->svc, three.c_str(), 5236), WPI_CODE_OK);
    strcpy(con_->svc.name, "three");
    uint32_t s1 = wpi_svc_start_index(con_);
    uint32_t s2 = wpi_svc_start_index(con_);
    EXPECT_EQ(s2, (s1 + 1) % 3);
    wpi_reset_con_svc(&l);

    // -6001 moves on without a mark; another server code ends the choice
    // unless RECONNECTERRORS lists it.
    SessionScript busy = sc;
    busy.refuse_code = -6001;
    busy.refuse_text = "Exceed maximum session limitation";
    busy.accounts.clear();
    SessionScript locked = busy;
    locked.refuse_code = -2504;
    locked.refuse_text = "User locked";
    wvpeer::Peer &p_busy = session_peer(busy);
    wvpeer::Peer &p_locked = session_peer(locked);
    con_->ep_selector = 1;
    con_->switch_time = 1;
    std::string l1 = service(addr(p_busy) + "," + addr(b));
    ASSERT_EQ(wpi_login(h_, l1.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
    EXPECT_EQ(con_->svc.marks[0], 0);
    ASSERT_EQ(wpi_logout(h_), WSQL_SUCCESS);
    std::string l2 = service(addr(p_locked) + "," + addr(b));
    size_t b_seen = wvpeer::session_log(b).size();
    con_->ep_selector = 1;
    EXPECT_EQ(wpi_login(h_, l2.c_str(), "scott", "Tiger12345"), WSQL_ERROR);
    // Two addresses: the report is the choice's, not the server's.
    ASSERT_FALSE(recs(h_).empty());
    EXPECT_EQ(first(h_).code, WPI_ERR_NET);
    EXPECT_EQ(first(h_).text, "No matching server to login");
    EXPECT_EQ(wvpeer::session_log(b).size(), b_seen) << "the choice ended";
    con_->ep_selector = 1;
    int32_t listed[] = {-2504};
    con_->reconnect_errors = listed;
    con_->n_reconnect_errors = 1;
    EXPECT_EQ(wpi_login(h_, l2.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
    ASSERT_EQ(wpi_logout(h_), WSQL_SUCCESS);
    con_->reconnect_errors = nullptr;
    con_->n_reconnect_errors = 0;

    // A single address reports its own failure.
    std::string one = service(addr(p_locked));
    EXPECT_EQ(wpi_login(h_, one.c_str(), "scott", "Tiger12345"), WSQL_ERROR);
    ASSERT_FALSE(recs(h_).empty());
    EXPECT_EQ(first(h_).code, -2504);
    EXPECT_EQ(first(h_).text, "User locked");

    // SWITCH_TIME 2: a server that is not acceptable is tried in each sweep.
    SessionScript sb = sc;
    sb.svr_mode = 2;
    wvpeer::Peer &p_standby = session_peer(sb);
    std::string two_sweeps = service(addr(p_standby));
    con_->switch_time = 2;
    con_->switch_interval = 1;
    con_->login_mode = 1;
    EXPECT_EQ(wpi_login(h_, two_sweeps.c_str(), "scott", "Tiger12345"), WSQL_ERROR);
    size_t logins = 0;
    for (const auto &l : wvpeer::session_log(p_standby))
        logins += l.accepted ? 1 : 0;
    EXPECT_EQ(logins, 2u);

    // SWITCH_TIME 0: nothing is tried.
    con_->switch_time = 0;
    size_t before = wvpeer::session_log(b).size();
    EXPECT_EQ(wpi_login(h_, addr(b).c_str(), "scott", "Tiger12345"), WSQL_ERROR);
    EXPECT_EQ(wvpeer::session_log(b).size(), before);
}

using wpitest::run;

TEST_F(WpiLogin, ProbeLogsInAndReportsRecords)
{
    SessionScript s = script_;
    s.version = "8.1.4.200";
    s.login_items = wvpeer::login_items("PROBE_INST", "");
    wvpeer::Peer &peer = session_peer(s);
    std::string out;
    EXPECT_EQ(run(std::string(WPI_PROBE) + " login " + addr(peer) + " scott Tiger12345", &out), 0)
        << out;
    EXPECT_EQ(out, "server version 8.1.4.200\ninstance PROBE_INST\n");
    out.clear();
    EXPECT_EQ(run(std::string(WPI_PROBE) + " login " + addr(peer) + " scott wrong", &out), 1);
    EXPECT_EQ(out, "-2501\tInvalid username or password\n");
}

void put32(wvpeer::Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A primary whose login reply names a standby of a read-write pair: a
// standby that refuses leaves the connection on the primary alone.
TEST_F(WpiLogin, StandbyOfAReadWritePair)
{
    for (bool accepts : {true, false}) {
        SCOPED_TRACE(accepts ? "standby accepts" : "standby refuses");
        SessionScript sb = script_;
        sb.svr_mode = 2;
        if (!accepts)
            sb.accounts.clear();
        wvpeer::Peer &standby = session_peer(sb);
        SessionScript pr = script_;
        pr.svr_mode = 1;
        pr.login_fields = {{42, 1, 1}};
        wvpeer::Bytes items = wvpeer::login_items("PRIMARY", "");
        std::string host = "127.0.0.1";
        put32(items, static_cast<uint32_t>(host.size()));
        items.insert(items.end(), host.begin(), host.end());
        put32(items, standby.port());
        items.push_back(0);
        items.push_back(0);
        pr.login_items = items;
        wvpeer::Peer &primary = session_peer(pr);
        ASSERT_EQ(wpi_login(h_, addr(primary).c_str(), "scott", "Tiger12345"), WSQL_SUCCESS)
            << first(h_).text;
        EXPECT_EQ(con_->rw_active, accepts ? 1 : 0);
        EXPECT_EQ(con_->standby_svr != nullptr, accepts);
        int32_t rw = -1;
        ASSERT_EQ(wpi_get_con_attr(h_, WSQL_ATTR_RWSEPARATE, &rw, 4, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(rw, accepts ? 1 : 0);
        auto log = wvpeer::session_log(standby);
        ASSERT_EQ(log.size(), 2u) << "startup and login on the standby";
        EXPECT_EQ(log[1].accepted, accepts);
        EXPECT_EQ(wpi_con_is_active(h_), 1);
        ASSERT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        EXPECT_EQ(con_->standby_svr, nullptr);
        primary.stop();
        standby.stop();
    }
}

// The session values the login reply filled, through the exported reader.
TEST_F(WpiLogin, ConnectionAttributesOfTheSession)
{
    SessionScript s = script_;
    s.version = "8.1.4.128";
    s.login_items = wvpeer::login_items("INST_A", "SCHEMA_A");
    wvpeer::Peer &peer = session_peer(s);
    char text[129];
    int32_t len = 0;
    EXPECT_EQ(wpi_get_con_attr(h_, WSQL_ATTR_INSTANCE_NAME, text, sizeof text, &len), WSQL_ERROR);
    EXPECT_EQ(first(h_).code, WPI_ERR_NOT_OPENED);
    ASSERT_EQ(wpi_login(h_, addr(peer).c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
    struct Case {
        int32_t attr;
        const char *text;
    };
    for (Case c :
         {Case{WSQL_ATTR_INSTANCE_NAME, "INST_A"}, Case{WSQL_ATTR_CURRENT_SCHEMA, "SCHEMA_A"},
          Case{WSQL_ATTR_SERVER_VERSION, "8.1.4.128"}, Case{WSQL_ATTR_LOGIN_USER, "scott"},
          Case{WSQL_ATTR_LOGIN_SERVER, "127.0.0.1"}, Case{12416, "10.0.0.9"}}) {
        SCOPED_TRACE(c.attr);
        EXPECT_EQ(wpi_get_con_attr(h_, c.attr, text, sizeof text, &len), WSQL_SUCCESS);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(len, static_cast<int32_t>(strlen(c.text)));
    }
    // A short buffer: cut, terminated, warned, the full length reported.
    char small[5];
    EXPECT_EQ(wpi_get_con_attr(h_, WSQL_ATTR_INSTANCE_NAME, small, sizeof small, &len),
              WSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "INST");
    EXPECT_EQ(len, 6);
    EXPECT_EQ(first(h_).code, 70004);
    int32_t v = -1;
    EXPECT_EQ(wpi_get_con_attr(h_, WSQL_ATTR_CONNECTION_DEAD, &v, 4, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(wpi_get_con_attr(h_, WSQL_ATTR_TRX_STATE, &v, 4, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(wpi_get_con_attr(h_, WSQL_ATTR_INSTANCE_NAME, nullptr, 10, &len), WSQL_ERROR);
    EXPECT_EQ(first(h_).code, WPI_ERR_INVALID_DATA_BUFFER);
    EXPECT_EQ(wpi_kill_con(h_), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_con_attr(h_, WSQL_ATTR_CONNECTION_DEAD, &v, 4, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(v, 1);
}

TEST_F(WpiLogin, ServerIsAliveWhenAnyAddressConnects)
{
    wvpeer::Peer &live = session_peer(script_);
    wvpeer::Peer &dead = session_peer(script_);
    uint16_t dead_port = dead.port();
    dead.stop();
    std::string dead_addr = "127.0.0.1:" + std::to_string(dead_port);
    EXPECT_EQ(wpi_server_is_alive(addr(live).c_str(), 5236), 1);
    EXPECT_EQ(wpi_server_is_alive(dead_addr.c_str(), 5236), 0);
    // The port given is the default of an address without one.
    EXPECT_EQ(wpi_server_is_alive("127.0.0.1", live.port()), 1);
    std::string both = service(dead_addr + "," + addr(live));
    EXPECT_EQ(wpi_server_is_alive(both.c_str(), 5236), 1);
    EXPECT_EQ(wpi_server_is_alive("127.0.0.1:65535", 5236), 0);
    EXPECT_EQ(wpi_server_is_alive(nullptr, 5236), 0);
}

} // namespace
} // namespace login_test
