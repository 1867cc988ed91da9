// Startup and login through the test peer: the session key on both sides
// against an OpenSSL big-number oracle, the login forms as the peer decodes
// them, wrong passwords, RADIUS challenges, and a session with message cipher
// and the CRC trailer switched on after the login.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/login.h"
#include "wpi/login_call.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/wv_codepage.h"
#include "wpi/core/wpi_msg.h"
#include "wpi/wire/xchg.h"
#include "wv/comm.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv_peer.h"
#include "wv_peer_fixture.h"

namespace session_test
{
namespace
{

using wvpeer::Bytes;
using wvpeer::SessionScript;

// The shared secret (peer_pub ^ own_priv mod p) computed with OpenSSL's big
// numbers directly: an oracle independent of the library's DH calls.
class BnOracle
{
  public:
    // Loads libcrypto at run time and resolves the seven big-number calls by name; if no library
    // loads, every pointer stays null and ok() reports false, which the test asserts before any
    // secret() call.
    BnOracle()
    {
        // The 3.x soname is tried first and 1.1 only as a fallback; RTLD_LOCAL keeps the library's
        // symbols out of the global lookup scope.
        h_ = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (h_ == nullptr)
            h_ = dlopen("libcrypto.so.1.1", RTLD_NOW | RTLD_LOCAL);
        if (h_ == nullptr)
            return;
        bin2bn_ = reinterpret_cast<bin2bn_fn>(dlsym(h_, "BN_bin2bn"));
        bn2bin_ = reinterpret_cast<bn2binpad_fn>(dlsym(h_, "BN_bn2binpad"));
        modexp_ = reinterpret_cast<modexp_fn>(dlsym(h_, "BN_mod_exp"));
        ctx_new_ = reinterpret_cast<ctx_new_fn>(dlsym(h_, "BN_CTX_new"));
        ctx_free_ = reinterpret_cast<free_fn>(dlsym(h_, "BN_CTX_free"));
        bn_new_ = reinterpret_cast<bn_new_fn>(dlsym(h_, "BN_new"));
        bn_free_ = reinterpret_cast<free_fn>(dlsym(h_, "BN_free"));
    }
    ~BnOracle()
    {
        if (h_ != nullptr)
            dlclose(h_);
    }
    // All seven symbols must resolve; secret() calls them without checking, so it may only run
    // after this returns true.
    bool ok() const
    {
        return bin2bn_ && bn2bin_ && modexp_ && ctx_new_ && ctx_free_ && bn_new_ && bn_free_;
    }
    // Reads the prime, the peer's public value and the private key as 64-byte big-endian numbers
    // and returns peer_pub ^ priv mod p as exactly 64 bytes, or an empty vector if the
    // exponentiation or the export fails.
    Bytes secret(const uint8_t *peer_pub, const uint8_t *priv) const
    {
        void *ctx = ctx_new_();
        void *p = bin2bn_(kPrime, 64, nullptr);
        void *y = bin2bn_(peer_pub, 64, nullptr);
        void *x = bin2bn_(priv, 64, nullptr);
        void *r = bn_new_();
        // BN_bn2binpad left-pads with zero bytes to the full 64, so a secret whose top byte is
        // zero still comes out 64 bytes long with out[0] == 0; that is the case the key test hunts
        // for.
        Bytes out(64);
        // On failure the result is cleared, and an empty vector can never equal a 64-byte key, so
        // the comparison in the test fails rather than passing silently.
        if (modexp_(r, y, x, p, ctx) != 1 || bn2bin_(r, out.data(), 64) != 64)
            out.clear();
        // Every number and the context are created fresh on each call and freed here, so the
        // oracle holds no state between runs.
        for (void *b : {p, y, x, r})
            bn_free_(b);
        ctx_free_(ctx);
        return out;
    }

  private:
    using bin2bn_fn = void *(*)(const uint8_t *, int, void *);
    using bn2binpad_fn = int (*)(const void *, uint8_t *, int);
    using modexp_fn = int (*)(void *, const void *, const void *, const void *, void *);
    using ctx_new_fn = void *(*)();
    using bn_new_fn = void *(*)();
    using free_fn = void (*)(void *);
    // The group every peer of this protocol uses.
    static constexpr uint8_t kPrime[64] = {
        0xc0, 0x09, 0xd8, 0x77, 0xba, 0xf5, 0xfa, 0xf4, 0x16, 0xb7, 0xf7, 0x78, 0xe6,
        0x11, 0x5d, 0xcb, 0x90, 0xd6, 0x52, 0x17, 0xdc, 0xc2, 0xf0, 0x8a, 0x9d, 0xfc,
        0xb5, 0xa1, 0x92, 0xc5, 0x93, 0xeb, 0xab, 0x02, 0x92, 0x92, 0x66, 0xb8, 0xdb,
        0xfc, 0x20, 0x21, 0x03, 0x9f, 0xdb, 0xd4, 0xb7, 0xfd, 0xe2, 0xb9, 0x96, 0xe0,
        0x00, 0x08, 0xf5, 0x7a, 0xe6, 0xef, 0xb4, 0xed, 0x3f, 0x17, 0xb6, 0xd3};
    // Null when neither library loaded; the destructor closes it only when it was opened.
    void *h_ = nullptr;
    bin2bn_fn bin2bn_ = nullptr;
    bn2binpad_fn bn2bin_ = nullptr;
    modexp_fn modexp_ = nullptr;
    ctx_new_fn ctx_new_ = nullptr;
    free_fn ctx_free_ = nullptr;
    bn_new_fn bn_new_ = nullptr;
    free_fn bn_free_ = nullptr;
};

// Collects the connection's diagnostic codes in record order, starting at record 1 and stopping at
// the first index the call does not answer with success; with no records the result is empty.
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

// Returns the message text of one diagnostic record; the buffer starts as an empty string, so a
// record that writes nothing yields "".
std::string text_of(wpi_con *con, int16_t rec)
{
    char buf[512] = "";
    int16_t len = 0;
    wpi_get_diag_rec(WSQL_HANDLE_DBC, con, rec, nullptr, reinterpret_cast<uint8_t *>(buf),
                     sizeof buf, &len);
    return buf;
}

// Byte-wise search for needle inside hay, used to check that a password or user name never appears
// readable in a captured request.
bool contains(const Bytes &hay, const std::string &needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Each test owns one environment, one connection and its message buffer, drives startup and login
// by hand against peers from PeerTest, and reads results from the connection's fields and
// diagnostics.
class WpiSession : public wvpeer::PeerTest
{
  protected:
    void SetUp() override
    {
        // A service directory holding only the language setting is written before the library is
        // initialised.
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\n"));
        // The order matters: the session context first, then the environment, the connection
        // inside it, and the connection's message buffer last.
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h_);
        buf_ = wpi_alloc_con_msgbuf(con_);
        ASSERT_NE(buf_, nullptr);
    }
    // Teardown runs in reverse: the buffer goes back to the connection before the connection is
    // freed, the environment after it, and the session context only once the peers are shut down.
    void TearDown() override
    {
        wpi_release_con_msgbuf(con_, buf_);
        con_->logged_in = 0;
        EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
        PeerTest::TearDown();
        cyt_sys_destroy(&ctx_);
    }
    // A new port on the primary block, connected to the peer.
    bool connect(wvpeer::Peer &peer)
    {
        // Calling connect again in a loop first drops the previous port, so every call gets a
        // fresh port and with it a fresh key exchange.
        if (con_->svr->port != nullptr) {
            comm_server_disconnect_port(con_->svr->port);
            wpi_deinit_comm_port(con_, con_->svr);
        }
        con_->inet_type = 0;
        // A port that fails to initialise is reported as false without any connection attempt.
        if (wpi_init_comm_port(con_) != 1)
            return false;
        // The peer always listens on the loopback address; the connect call signals success with
        // 1.
        return comm_server_connect_port(nullptr, con_->svr->port, "127.0.0.1", peer.port()) == 1;
    }
    // One exchange as the round trip makes it; the request's bytes are
    // wiped once sent.
    int32_t round(const std::function<int32_t()> &build)
    {
        // A builder that fails returns -1000, a value kept apart from whatever the exchange itself
        // returns, and nothing is sent.
        if (build() != 0)
            return -1000;
        buf_->svr_sel = 0;
        // The reply stays in buf_, so callers follow each round with the matching wpi_resp_* call
        // to parse it.
        int32_t r = wvpeer::exchange(con_->svr->port, buf_);
        wpi_msgbuf_wipe(buf_);
        return r;
    }
    int32_t startup()
    {
        return round([&] { return wpi_req_startup(con_, buf_, 0); });
    }
    int32_t login()
    {
        // A login with no token; tests that need a token build the round themselves.
        return round([&] { return wpi_req_login(con_, buf_, nullptr, 0); });
    }
    void set_login(const char *user, const char *pwd)
    {
        // The user and password are read from the connection's key when the next login request is
        // built.
        strcpy(con_->svr->key.user, user);
        strcpy(con_->svr->key.password, pwd);
    }
    // A peer that refuses the connection's login (a wrong password) with
    // the text given.
    wvpeer::Peer &refusing_peer(const char *text)
    {
        // The peer knows only scott with the right password while the client sends a wrong one,
        // and with key exchange and login encryption on, the refusal comes back to an enciphered
        // login; the caller still has to connect and run the startup.
        SessionScript s;
        s.kx = 1;
        s.accounts = {{"scott", "Tiger12345"}};
        s.refuse_text = text;
        wvpeer::Peer &peer = add_peer();
        wvpeer::serve_sessions(peer, s);
        con_->login_encrypt = 1;
        set_login("scott", "wrong-password");
        return peer;
    }

    wpitest::SvcDir dir_;
    // Zero-initialised before cyt_sys_init fills it in SetUp.
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    // The generic handle and con_ refer to the same connection; con_ is the typed view used to
    // reach its fields.
    dhcon h_ = nullptr;
    wpi_con *con_ = nullptr;
    // Owned by the connection and handed back to it in TearDown.
    msgbuf *buf_ = nullptr;
};

TEST_F(WpiSession, SessionKeysAgreeWithTheOracleAcrossLeadingZeroSecrets)
{
    // The oracle must load, or the comparisons below would be against empty vectors.
    BnOracle oracle;
    ASSERT_TRUE(oracle.ok());
    SessionScript s;
    s.kx = 1;
    wvpeer::Peer &peer = add_peer();
    wvpeer::serve_sessions(peer, s);
    con_->login_encrypt = 1;
    // Counts shared secrets whose first byte is zero; the loop stops after three of them or 5000
    // runs.
    int zero_lead = 0;
    int runs = 0;
    // Until several secrets began with a zero byte (about one in 256): those
    // are the ones a secret written without its padding got wrong.
    while (zero_lead < 3 && runs < 5000) {
        // Each pass reconnects, so the client draws a new private key and the peer a new public
        // value.
        ASSERT_TRUE(connect(peer));
        // The private key is kept for the oracle before the reply replaces it.
        ASSERT_EQ(wpi_req_startup(con_, buf_, 0), 0);
        Bytes priv(con_->svr->port->dh.priv, con_->svr->port->dh.priv + 64);
        buf_->svr_sel = 0;
        ASSERT_EQ(wvpeer::exchange(con_->svr->port, buf_), 0);
        // The peer's public value is the 64 bytes just before the 8-byte tail of the reply; with a
        // 200-byte reply that is bytes 128 to 191.
        Bytes server_pub(buf_->reply + buf_->reply_len - 64 - 8, buf_->reply + buf_->reply_len - 8);
        ASSERT_EQ(wpi_resp_startup(con_, buf_), 0) << text_of(con_, 1);
        // After the reply is processed, the same priv field holds the shared secret instead of the
        // private key.
        const uint8_t *key = con_->svr->port->dh.priv;
        auto log = wvpeer::session_log(peer);
        // The peer logs one entry per startup, so after runs passes the log holds runs + 1
        // entries.
        ASSERT_EQ(log.size(), static_cast<size_t>(runs + 1));
        // The client's secret must match the one the peer derived and the one the oracle computes
        // from the saved private key.
        ASSERT_EQ(Bytes(key, key + 64), log.back().key) << "run " << runs;
        ASSERT_EQ(Bytes(key, key + 64), oracle.secret(server_pub.data(), priv.data()))
            << "run " << runs;
        EXPECT_EQ(con_->svr->port->login_flag, XCHG_LOGIN_ENCRYPT_FLAG);
        if (key[0] == 0)
            zero_lead++;
        runs++;
    }
    // At a chance of 1 in 256 per run, three zero-leading secrets take about 768 runs on average,
    // and 5000 runs would give about 19.
    EXPECT_GE(zero_lead, 3) << "after " << runs << " exchanges";
}

TEST_F(WpiSession, StartupStoresWhatTheReplyFixes)
{
    SessionScript s;
    // No key exchange and no login encryption, so the port's login flag must stay 0.
    s.kx = 0;
    s.code_page = 0;
    s.cpr_mode = 2;
    s.cpr_alg = 1;
    s.crc = 2;
    s.level = 16;
    s.send_session_id = true;
    s.session_id = 0x1122334455;
    s.version = "8.1.2.100";
    wvpeer::Peer &peer = add_peer();
    wvpeer::serve_sessions(peer, s);
    con_->login_encrypt = 0;
    ASSERT_TRUE(connect(peer));
    ASSERT_EQ(startup(), 0);
    ASSERT_EQ(wpi_resp_startup(con_, buf_), 0) << text_of(con_, 1);
    const wpi_key_info &k = con_->svr->key;
    // Reply code page 0 is stored as code 10, both in the key and in the conversion info.
    EXPECT_EQ(k.svr_code, 10);
    EXPECT_EQ(con_->cnvt_info.svr_code, 10);
    EXPECT_EQ(con_->msg_version, 16);
    // The expectation's message gives the rule: level 16 with no suite index in the reply selects
    // login suite 1.
    EXPECT_EQ(con_->login_suite, 1) << "level 16 without an index";
    EXPECT_STREQ(k.svr_version, "8.1.2.100");
    // Each dotted part of the version becomes one byte: 8, 1, 2 and 100 give 0x08, 0x01, 0x02 and
    // 0x64, that is 0x08010264.
    EXPECT_EQ(k.svr_version_num, 0x08010264u);
    // The session id is wider than 32 bits, so the stored field must keep at least its 40 bits.
    EXPECT_EQ(k.session_id, 0x1122334455);
    comm_port *p = con_->svr->port;
    EXPECT_EQ(p->cpr_mode, 2);
    EXPECT_EQ(p->cpr_alg, 1);
    EXPECT_EQ(p->crc_flag, 2);
    EXPECT_EQ(p->login_flag, 0u);
    auto log = wvpeer::session_log(peer);
    ASSERT_EQ(log.size(), 1u);
    char v[32];
    wpi_client_version_text(v);
    // The peer must have received the same text the library produces for its own version.
    EXPECT_EQ(log[0].client_version, v);
    EXPECT_EQ(log[0].kx, 0);
}

TEST_F(WpiSession, StartupRefusalsAndBadReplies)
{
    // Each case gives the peer's script, the single diagnostic code the startup reply must leave,
    // and an optional text.
    struct Case {
        const char *what;
        SessionScript s;
        int32_t code;
        const char *text;
    };
    auto refused = [] {
        SessionScript s;
        // The peer refuses the startup with its own code and a text written in code page 2.
        s.startup_ret = -6001;
        s.refusal_code_page = 2;
        s.startup_text = "服务器拒绝";
        return s;
    };
    auto old = [] {
        SessionScript s;
        s.kx = 0;
        // A server version below what the client accepts; the exchange itself succeeds and the
        // refusal comes from parsing the reply.
        s.version = "6.9.9.9";
        return s;
    };
    auto hmac = [] {
        SessionScript s;
        s.kx = 0;
        s.cipher_flag = 2;
        // Cipher flag 2 with no cipher means a digest only; an unknown digest id fails the reply
        // with a decrypt error.
        s.cipher_id = -1;
        s.digest_id = 0x7FFFFF00; // not in the catalogue
        return s;
    };
    auto bad_cipher = [] {
        SessionScript s;
        s.kx = 0;
        s.cipher_flag = 1;
        // An id with no cipher behind it fails the same way as the unknown digest.
        s.cipher_id = 4999;
        return s;
    };
    const Case cases[] = {
        {"refused", refused(), -6001, nullptr},
        {"old server", old(), WPI_ERR_SVR_VERSION, nullptr},
        {"unknown digest", hmac(), WPI_ERR_DECRYPT, nullptr},
        {"unknown cipher", bad_cipher(), WPI_ERR_DECRYPT, nullptr},
    };
    // Every case gets its own peer and its own port, so one case's state never reaches the next.
    for (const Case &c : cases) {
        wvpeer::Peer &peer = add_peer();
        wvpeer::serve_sessions(peer, c.s);
        con_->login_encrypt = 0;
        // The client speaks GB18030: the refusal's UTF-8 text must be converted.
        con_->cnvt_info.local_code = 10;
        ASSERT_TRUE(connect(peer)) << c.what;
        // The startup round itself succeeds in every case; only parsing the reply fails.
        ASSERT_EQ(startup(), 0) << c.what;
        // Clearing first means the codes read below come only from this reply.
        wpi_diag_clear(&con_->diag);
        EXPECT_EQ(wpi_resp_startup(con_, buf_), -1) << c.what;
        EXPECT_EQ(codes(con_), std::vector<int32_t>{c.code}) << c.what;
        if (c.code == -6001) {
            // "服务器拒绝" in GB18030.
            EXPECT_EQ(text_of(con_, 1), "\xb7\xfe\xce\xf1\xc6\xf7\xbe\xdc\xbe\xf8");
            EXPECT_EQ(con_->svr->key.svr_code, 1) << "refusal code page 2 is UTF-8";
        }
    }
}

TEST_F(WpiSession, CompressedRequestsAreInflatedByThePeer)
{
    // An id of 255 means no compression function is available, so the test is skipped.
    if (wpi_mdl_get_msgcpr_fun_id() == 255)
        GTEST_SKIP() << "no compression library loaded";
    SessionScript s;
    s.kx = 0;
    s.cpr_mode = 1; // every message
    s.cpr_alg = wpi_mdl_get_msgcpr_fun_id();
    s.accounts = {{"scott", "Tiger12345"}};
    wvpeer::Options o;
    // The raw wire bytes, header included, are kept so the compression flag in each header can be
    // read.
    o.record_wire = true;
    wvpeer::Peer &peer = add_peer(o);
    wvpeer::serve_sessions(peer, s);
    con_->login_encrypt = 0;
    set_login("scott", "Tiger12345");
    ASSERT_TRUE(connect(peer));
    ASSERT_EQ(startup(), 0);
    ASSERT_EQ(wpi_resp_startup(con_, buf_), 0) << text_of(con_, 1);
    EXPECT_EQ(con_->svr->port->cpr_mode, 1);
    ASSERT_EQ(login(), 0);
    EXPECT_EQ(wpi_resp_login(con_, buf_), 0) << text_of(con_, 1);
    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The header length is checked before the flag byte is indexed.
    ASSERT_GE(reqs[1].wire.size(), static_cast<size_t>(MSG_HDR_LEN));
    // The startup goes out before the client knows the compression mode from its reply, so only
    // the requests after it are compressed.
    EXPECT_EQ(reqs[0].wire[MSG_HDR_CPR_FLAG], 0) << "the startup goes as it is";
    EXPECT_NE(reqs[1].wire[MSG_HDR_CPR_FLAG], 0) << "the login went compressed";
    auto log = wvpeer::session_log(peer);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].user, "scott");
    EXPECT_TRUE(log[1].accepted);
}

TEST_F(WpiSession, LoginFormsAsThePeerDecodesThem)
{
    // Each case gives the client's settings and what the peer must decode: whether the login was
    // enciphered and whether a password travelled.
    struct Case {
        const char *what;
        uint8_t login_encrypt;
        uint8_t kx;
        int32_t osauth;
        const char *user;
        bool enciphered;
        bool password_sent;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, "scott", false, true},
        {"session key", 1, 1, 0, "scott", true, true},
        {"os authentication", 1, 1, 3, "scott", true, false},
        {"kerberos user", 1, 1, 0, "///svc", true, true},
    };
    for (const Case &c : cases) {
        SessionScript s;
        s.kx = c.kx;
        // With OS authentication the account has no password, and the expected form carries none.
        s.accounts = {{c.user, c.osauth != 0 ? "" : "Tiger12345"}};
        wvpeer::Peer &peer = add_peer();
        wvpeer::serve_sessions(peer, s);
        con_->login_encrypt = c.login_encrypt;
        con_->osauth_type = c.osauth;
        set_login(c.user, "Tiger12345");
        ASSERT_TRUE(connect(peer)) << c.what;
        ASSERT_EQ(startup(), 0) << c.what;
        ASSERT_EQ(wpi_resp_startup(con_, buf_), 0) << c.what << text_of(con_, 1);
        const uint8_t token[] = {1, 2, 3};
        // A three-byte token is passed in every case, but only the user that begins with '/' must
        // see it arrive as the Kerberos field; all others must show an empty one.
        wpi_token kt{3, token};
        ASSERT_EQ(round([&] { return wpi_req_login(con_, buf_, &kt, 0); }), 0) << c.what;
        EXPECT_EQ(wpi_resp_login(con_, buf_), 0) << c.what << " " << text_of(con_, 1);
        auto log = wvpeer::session_log(peer);
        ASSERT_EQ(log.size(), 2u) << c.what;
        const wvpeer::SessionLog &l = log[1];
        EXPECT_EQ(l.user, c.user) << c.what;
        EXPECT_EQ(l.password, c.password_sent ? "Tiger12345" : "") << c.what;
        EXPECT_EQ(l.enciphered, c.enciphered) << c.what;
        // The peer must decode the client's OS name as it stands on the connection.
        EXPECT_EQ(l.os, con_->os_name) << c.what;
        EXPECT_EQ(l.kerberos, c.user[0] == '/' ? Bytes({1, 2, 3}) : Bytes()) << c.what;
        EXPECT_TRUE(l.accepted) << c.what;
        if (c.enciphered) {
            // The raw request never holds the password.
            for (const auto &r : peer.requests()) {
                // In the enciphered forms neither the password nor the user name may appear in any
                // request body.
                EXPECT_FALSE(contains(r.body, "Tiger12345")) << c.what;
                EXPECT_FALSE(contains(r.body, c.user)) << c.what;
            }
        }
        // The connection is reused by the next case, so the OS authentication setting is put back.
        con_->osauth_type = 0;
    }
}

TEST_F(WpiSession, PasswordNeverTravelsReadableWhenEncryptionWasAsked)
{
    // The server offers no key exchange and no TLS; with no cipher, or with
    // a cipher that would run under a key of zero bytes.
    for (int32_t cipher : {-1, static_cast<int32_t>(cyt_get_login_cipher_suite_id(1))}) {
        SessionScript s;
        s.kx = 0;
        s.cipher_flag = 1;
        s.cipher_id = cipher;
        s.accounts = {{"scott", "Tiger12345"}};
        wvpeer::Peer &peer = add_peer();
        wvpeer::serve_sessions(peer, s);
        con_->login_encrypt = 1;
        set_login("scott", "Tiger12345");
        ASSERT_TRUE(connect(peer));
        ASSERT_EQ(startup(), 0);
        ASSERT_EQ(wpi_resp_startup(con_, buf_), 0);
        wpi_diag_clear(&con_->diag);
        // The request is refused while it is being built, with a single encryption error.
        EXPECT_EQ(wpi_req_login(con_, buf_, nullptr, 0), -1) << cipher;
        EXPECT_EQ(codes(con_), std::vector<int32_t>{WPI_ERR_ENCRYPT}) << cipher;
        // One request means only the startup ever reached the peer.
        EXPECT_EQ(peer.request_count(), 1u) << "nothing sent after the startup";
    }
}

TEST_F(WpiSession, WrongPasswordRecordsThePeersCodeAndText)
{
    wvpeer::Peer &peer = refusing_peer("用户名或口令错误");
    // The client speaks GB18030, the server UTF-8: the text is converted.
    con_->cnvt_info.local_code = 10;
    ASSERT_TRUE(connect(peer));
    ASSERT_EQ(startup(), 0);
    ASSERT_EQ(wpi_resp_startup(con_, buf_), 0);
    ASSERT_EQ(login(), 0);
    wpi_diag_clear(&con_->diag);
    EXPECT_EQ(wpi_resp_login(con_, buf_), -1);
    // The peer's own refusal code is recorded, not a library code.
    EXPECT_EQ(codes(con_), std::vector<int32_t>{-2501});
    // "用户名或口令错误" in GB18030.
    const char gb[] = "\xd3\xc3\xbb\xa7\xc3\xfb\xbb\xf2\xbf\xda\xc1\xee\xb4\xed\xce\xf3";
    EXPECT_EQ(text_of(con_, 1), gb);
}

// A switch to another address reports its own login's failure: a record
// left on the connection from before never stands in for it (it would
// steer the choice of the next address), and none stays behind.
TEST_F(WpiSession, SwitchReportsItsOwnLoginsFailure)
{
    wvpeer::Peer &peer = refusing_peer("wrong user or password");
    ASSERT_TRUE(connect(peer));
    // The service list is emptied and holds only the peer's address, so the switch can try nothing
    // else.
    wpi_reset_con_svc(&con_->svc);
    ASSERT_GE(wpi_con_svc_add(&con_->svc, "127.0.0.1", static_cast<uint16_t>(peer.port()), 5236),
              0);
    // A leftover record with a different code, which must neither be reported nor survive the
    // switch.
    wpi_diag_add_rec(&con_->diag, -6001, -1, -1, "a stale record", WPI_LANG_EN, PG_UTF8);
    char text[4097] = "";
    // The switch returns the failed login's code and copies its text into the caller's buffer.
    EXPECT_EQ(wpi_switch_server(con_, text, sizeof text, 0), -2501);
    EXPECT_STREQ(text, "wrong user or password");
    EXPECT_TRUE(codes(con_).empty());
}

TEST_F(WpiSession, RadiusChallengeAnsweredOnTheSamePort)
{
    SessionScript s;
    s.kx = 1;
    s.accounts = {{"scott", "Tiger12345"}};
    // The peer answers the first login with this challenge and accepts only the given answer.
    s.challenge = "Enter the code";
    s.answer = "424242";
    wvpeer::Peer &peer = add_peer();
    wvpeer::serve_sessions(peer, s);
    con_->login_encrypt = 1;
    set_login("scott", "Tiger12345");
    ASSERT_TRUE(connect(peer));
    ASSERT_EQ(startup(), 0);
    ASSERT_EQ(wpi_resp_startup(con_, buf_), 0);
    ASSERT_EQ(login(), 0);
    wpi_diag_clear(&con_->diag);
    // A challenge is not an error: the reply returns 99 with one warning carrying the challenge
    // text and marks an answer as due.
    EXPECT_EQ(wpi_resp_login(con_, buf_), 99);
    EXPECT_EQ(codes(con_), std::vector<int32_t>{WPI_WARN_CHALLENGE});
    EXPECT_EQ(text_of(con_, 1), "Enter the code");
    EXPECT_EQ(con_->challenge_due, 1);
    // The answer goes into the key, and a second login on the same connection carries it.
    strcpy(con_->svr->key.answer, "424242");
    ASSERT_EQ(login(), 0);
    wpi_diag_clear(&con_->diag);
    EXPECT_EQ(wpi_resp_login(con_, buf_), 0) << text_of(con_, 1);
    EXPECT_EQ(con_->challenge_due, 0);
    auto log = wvpeer::session_log(peer);
    // Three log entries: the startup, the first login and the answer.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].password, "424242");
    // Same port: the answer is sent without reconnecting or a new startup.
    EXPECT_EQ(log[2].conn, log[1].conn) << "the same port";
}

TEST_F(WpiSession, CipheredSessionWithCrcAfterTheLoginPerSuite)
{
    // Per login cipher suite: its cipher as the message cipher under the DH
    // key, a digest, and the CRC trailer switched on by the login request.
    for (uint16_t suite : {0, 1}) {
        // Each suite names its login cipher, which the peer is then told to use as the message
        // cipher.
        uint32_t cipher = cyt_get_login_cipher_suite_id(suite);
        ASSERT_NE(cyt_find_cipher_by_id(cipher), nullptr) << suite;
        SessionScript s;
        s.kx = 1;
        s.cipher_flag = 2;
        s.cipher_id = static_cast<int32_t>(cipher);
        s.digest_id = CYT_ID_SHA256;
        s.crc = 2;
        s.suite = suite;
        s.accounts = {{"scott", "Tiger12345"}};
        wvpeer::Options o;
        o.record_wire = true;
        wvpeer::Peer &peer = add_peer(o);
        wvpeer::serve_sessions(peer, s);
        con_->login_encrypt = 1;
        set_login("scott", "Tiger12345");
        ASSERT_TRUE(connect(peer));
        ASSERT_EQ(startup(), 0);
        ASSERT_EQ(wpi_resp_startup(con_, buf_), 0) << text_of(con_, 1);
        comm_port *p = con_->svr->port;
        EXPECT_EQ(con_->login_suite, suite);
        EXPECT_EQ(p->cipher_id, s.cipher_id);
        EXPECT_EQ(p->digest_id, s.digest_id);
        // A SHA-256 digest is 32 bytes.
        EXPECT_EQ(p->digest_len, 32u);
        // With a message cipher in force, no separate login encryption is applied to the password.
        EXPECT_EQ(p->login_flag, 0u) << "the message cipher protects the login";
        EXPECT_EQ(p->crc_flag, 2);
        ASSERT_EQ(login(), 0);
        // Flag 2 from the reply turns into 1 once the login request is built, so the trailer
        // applies from the next message on.
        EXPECT_EQ(p->crc_flag, 1) << "on from the message after the login";
        EXPECT_EQ(wpi_resp_login(con_, buf_), 0) << text_of(con_, 1);
        // Further requests run with cipher, digest and trailer on both sides.
        for (int i = 0; i < 3; ++i) {
            // The builder ignores what wpi_req_nsimple returns and always reports 0.
            ASSERT_EQ(round([&] {
                          wpi_req_nsimple(buf_, CMD_COMMIT, nullptr);
                          return 0;
                      }),
                      0);
            EXPECT_EQ(wpi_resp_nsimple(&con_->diag, buf_, &con_->cnvt_info), 0);
        }
        auto reqs = peer.requests();
        // Five requests: the startup, the login and three commits.
        ASSERT_EQ(reqs.size(), 5u);
        EXPECT_EQ(reqs[4].code, CMD_COMMIT);
        // Index 0 is the startup, which carries no password; every later wire capture must not
        // hold it readable.
        for (size_t i = 1; i < reqs.size(); ++i)
            EXPECT_FALSE(contains(reqs[i].wire, "Tiger12345")) << i;
        auto log = wvpeer::session_log(peer);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].password, "Tiger12345");
        // The peer read the password in the login's plain form, because the message cipher carried
        // it.
        EXPECT_FALSE(log[1].enciphered) << "the message cipher carried it";
    }
}

TEST_F(WpiSession, LoginEncryptionUnderEachSuite)
{
    for (uint16_t suite : {0, 1}) {
        SessionScript s;
        s.kx = 1;
        s.suite = suite;
        s.accounts = {{"scott", "Tiger12345"}};
        wvpeer::Peer &peer = add_peer();
        wvpeer::serve_sessions(peer, s);
        con_->login_encrypt = 1;
        set_login("scott", "Tiger12345");
        ASSERT_TRUE(connect(peer));
        ASSERT_EQ(startup(), 0);
        ASSERT_EQ(wpi_resp_startup(con_, buf_), 0) << text_of(con_, 1);
        // The login suite is the one the peer's reply selected.
        EXPECT_EQ(con_->login_suite, suite);
        ASSERT_EQ(login(), 0);
        EXPECT_EQ(wpi_resp_login(con_, buf_), 0) << text_of(con_, 1);
        auto log = wvpeer::session_log(peer);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_TRUE(log[1].enciphered) << suite;
        EXPECT_EQ(log[1].password, "Tiger12345") << suite;
        for (const auto &r : peer.requests())
            EXPECT_FALSE(contains(r.body, "Tiger12345")) << suite;
    }
}

// ---- Crypto device and handshake engine (fixture/wpi_plugin.c) ----------------------

class WpiSessionPlugin : public WpiSession
{
  protected:
    // Loads the crypto device and the handshake engine from the fixture directory on top of the
    // base setup and marks external ciphers as present; if the count check fails, the base
    // TearDown still runs.
    void SetUp() override
    {
        WpiSession::SetUp();
        cyt_load_one_external_lib(WPIFX_DIR, WPIFX_DEVICE);
        cyt_load_one_external_lib(WPIFX_DIR, WPIFX_ENGINE);
        wv_external_ciphers_t *ext = cyt_get_external_ciphers();
        ASSERT_EQ(ext->libs.count, 2);
        ext->present = 1;
    }
    // A peer for kind-2 device logins of "scott", whose replies are sealed.
    wvpeer::Peer &kind_two_peer()
    {
        // No key exchange, a challenge that reaches the client as three bytes "abc", an account
        // with no password, and a sealed login reply whose items become the instance name and
        // schema.
        SessionScript s;
        s.kx = 0;
        s.device_challenge = {3, 0, 'a', 'b', 'c'};
        s.accounts = {{"scott", ""}};
        s.seal_login = true;
        s.login_items = wvpeer::login_items("SEALED", "S1");
        wvpeer::Peer &peer = add_peer();
        wvpeer::serve_sessions(peer, s);
        return peer;
    }
    // Reads the device library's own logout counter through its exported symbol; the tests compare
    // it before and after an action, and it needs the device loaded in SetUp.
    int32_t device_logouts()
    {
        external_crypto *c = cyt_find_crypto("WPIDEV", CYT_CRYPTO_TYPE_DEVICE);
        auto f = reinterpret_cast<int32_t (*)()>(dlsym(c->handle, "wpifx_logouts"));
        return f();
    }
};

TEST_F(WpiSessionPlugin, DeviceKindOneSignsTheChallenge)
{
    SessionScript s;
    s.kx = 1;
    s.device_challenge = Bytes(16, 'c');
    s.accounts = {{"scott", "Tiger12345"}};
    wvpeer::Peer &peer = add_peer();
    wvpeer::serve_sessions(peer, s);
    con_->login_encrypt = 1;
    set_login("scott", "Tiger12345");
    // Naming the device and its PIN makes the startup request go through the device.
    strcpy(con_->svr->key.ukey_name, "WPIDEV");
    strcpy(con_->svr->key.ukey_pin, "1111");
    ASSERT_TRUE(connect(peer));
    ASSERT_EQ(startup(), 0) << text_of(con_, 1);
    ASSERT_EQ(wpi_resp_startup(con_, buf_), 0) << text_of(con_, 1);
    // The device reports kind 1, and all 16 challenge bytes are kept.
    EXPECT_EQ(con_->ukey_kind, 1);
    EXPECT_EQ(con_->svr->key.challenge_len, 16);
    ASSERT_EQ(login(), 0) << text_of(con_, 1);
    EXPECT_EQ(wpi_resp_login(con_, buf_), 0) << text_of(con_, 1);
    auto log = wvpeer::session_log(peer);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].device_kind, 1);
    EXPECT_EQ(log[0].device_name, "WPIDEV");
    // The startup carries the device's certificate data, and the login its signature over the
    // challenge.
    EXPECT_EQ(std::string(log[0].device_data.begin(), log[0].device_data.end()), "CERT-WPIDEV");
    EXPECT_EQ(std::string(log[1].device_answer.begin(), log[1].device_answer.end()),
              "SIG:" + std::string(16, 'c'));
    // Kind 1 still sends the password alongside the signature.
    EXPECT_EQ(log[1].password, "Tiger12345");
    int32_t before = device_logouts();
    // Logging out device session 0 must reach the device exactly once and clear its handle.
    wpi_logout_ukey(con_, 0);
    EXPECT_EQ(device_logouts(), before + 1);
    EXPECT_EQ(con_->ukey_hdl[0], nullptr);
}

TEST_F(WpiSessionPlugin, DeviceKindTwoLogin)
{
    wvpeer::Peer &peer = kind_two_peer();
    con_->login_encrypt = 0;
    // Fifteen characters, inside the 12 to 48 a kind-2 password must have.
    set_login("scott", "a-long-password");
    strcpy(con_->svr->key.ukey_name, "WPIDEV");
    strcpy(con_->svr->key.ukey_pin, "2222");
    ASSERT_TRUE(connect(peer));
    ASSERT_EQ(startup(), 0) << text_of(con_, 1);
    ASSERT_EQ(wpi_resp_startup(con_, buf_), 0) << text_of(con_, 1);
    EXPECT_EQ(con_->ukey_kind, 2);
    EXPECT_EQ(con_->svr->key.challenge_len, 3);
    ASSERT_EQ(login(), 0) << text_of(con_, 1);
    ASSERT_EQ(wpi_resp_login(con_, buf_), 0) << text_of(con_, 1);
    EXPECT_STREQ(con_->svr->key.instance_name, "SEALED");
    EXPECT_STREQ(con_->svr->key.schema, "S1");
    auto log = wvpeer::session_log(peer);
    ASSERT_EQ(log.size(), 2u);
    // Kind 2 sends device data naming the user in the startup and a signature over "abc" in the
    // login.
    EXPECT_EQ(std::string(log[0].device_data.begin(), log[0].device_data.end()), "UAK:scott");
    EXPECT_EQ(log[1].password, "") << "kind 2 in the plain form sends no password";
    EXPECT_EQ(std::string(log[1].device_answer.begin(), log[1].device_answer.end()), "USIG:abc");

    // A kind-2 password outside 12 to 48 characters is refused.
    set_login("scott", "short");
    wpi_diag_clear(&con_->diag);
    // The five-character password is refused while the request is built, before anything is sent.
    EXPECT_EQ(wpi_req_login(con_, buf_, nullptr, 0), -1);
    EXPECT_EQ(codes(con_), std::vector<int32_t>{WPI_ERR_USER_PWD});
}

// A new password given with a kind-2 device login is sealed by the login's
// user-authentication session, which stays open for it and ends with it.
TEST_F(WpiSessionPlugin, DeviceKindTwoChangesThePassword)
{
    wvpeer::Peer &peer = kind_two_peer();
    // The handler answers a sealed password change with the bytes 'O' and 'K' each XORed with 0x5A
    // and a return code of 0.
    peer.handle(CMD_CHANGE_PWD_CRYPTO, [](wvpeer::ReplyCtx &c) {
        const uint8_t sealed[] = {'O' ^ 0x5A, 'K' ^ 0x5A};
        msgbuf_write(c.out, sealed, sizeof sealed);
        c.conn.ret_code = 0;
    });
    con_->login_encrypt = 0;
    con_->inet_type = 0;
    // A fresh port aimed at the peer, with the device's login.
    auto aim = [&] {
        // A fatal assertion inside the lambda returns only from the lambda, not from the test.
        ASSERT_EQ(wpi_init_comm_port(con_), 1);
        strcpy(con_->svr->key.server, "127.0.0.1");
        con_->svr->key.port = peer.port();
        set_login("scott", "a-long-password");
        strcpy(con_->svr->key.ukey_name, "WPIDEV");
        strcpy(con_->svr->key.ukey_pin, "2222");
    };
    aim();
    // Setting a new password before the login keeps the device's user-authentication session open.
    strcpy(con_->new_password, "the-new-password");
    ASSERT_EQ(wpi_try_login(con_, 0), 0) << text_of(con_, 1);
    EXPECT_EQ(con_->ukey_kind, 2);
    EXPECT_NE(con_->ukey_hdl[1], nullptr);
    const int32_t before = device_logouts();
    EXPECT_EQ(wpi_chg_user_pwd(con_), 0) << text_of(con_, 1);
    EXPECT_TRUE(codes(con_).empty());
    auto reqs = peer.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().code, CMD_CHANGE_PWD_CRYPTO);
    const std::string sealed = "UPD:the-new-password";
    // The body is a 4-byte little-endian length followed by the sealed text: the 20-character text
    // gives 20, 0, 0, 0.
    Bytes want = {static_cast<uint8_t>(sealed.size()), 0, 0, 0};
    want.insert(want.end(), sealed.begin(), sealed.end());
    EXPECT_EQ(reqs.back().body, want);
    // The change ends the open device session: one logout, both handles cleared and the new
    // password emptied.
    EXPECT_EQ(device_logouts(), before + 1);
    EXPECT_EQ(con_->ukey_hdl[0], nullptr);
    EXPECT_EQ(con_->ukey_hdl[1], nullptr);
    EXPECT_EQ(con_->new_password[0], '\0');

    // Without a new password the login ends the device's sessions itself.
    comm_server_disconnect_port(con_->svr->port);
    wpi_deinit_comm_port(con_, con_->svr);
    aim();
    ASSERT_EQ(wpi_try_login(con_, 0), 0) << text_of(con_, 1);
    EXPECT_EQ(con_->ukey_hdl[1], nullptr);
    comm_server_disconnect_port(con_->svr->port);
}

// No peer is needed: each PIN is refused while the startup request is built, with the device's own
// code.
TEST_F(WpiSessionPlugin, DeviceRefusals)
{
    struct Case {
        const char *pin;
        int32_t code;
    } const cases[] = {{"9999", WPI_ERR_UKEY_PIN}, {"3333", WPI_ERR_UKEY_NAME}};
    con_->inet_type = 0;
    // The port is initialised but never connected, since nothing is sent.
    ASSERT_EQ(wpi_init_comm_port(con_), 1);
    strcpy(con_->svr->key.ukey_name, "WPIDEV");
    for (const Case &c : cases) {
        strcpy(con_->svr->key.ukey_pin, c.pin);
        wpi_diag_clear(&con_->diag);
        EXPECT_EQ(wpi_req_startup(con_, buf_, 0), -1) << c.pin;
        EXPECT_EQ(codes(con_), std::vector<int32_t>{c.code}) << c.pin;
    }
}

TEST_F(WpiSessionPlugin, HandshakeEngineKey)
{
    SessionScript s;
    // Key exchange kind 2 hands the handshake to the engine named on the connection.
    s.kx = 2;
    s.plugin_blob = {'P', 'E', 'E', 'R', 'B', 'L', 'O', 'B'};
    wvpeer::Peer &peer = add_peer();
    wvpeer::serve_sessions(peer, s);
    strcpy(con_->shake_crypto, "WPIENG");
    ASSERT_TRUE(connect(peer));
    ASSERT_EQ(startup(), 0) << text_of(con_, 1);
    ASSERT_EQ(wpi_resp_startup(con_, buf_), 0) << text_of(con_, 1);
    ASSERT_NE(con_->svr->port->plugin_key, nullptr);
    // The engine's session key is the first 8 bytes the port holds.
    EXPECT_EQ(memcmp(con_->svr->port->plugin_key, "SESSION!", 8), 0);
    auto log = wvpeer::session_log(peer);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kx, 2);
    EXPECT_EQ(std::string(log[0].plugin_name.begin(), log[0].plugin_name.end()), "WPIENG");
    // The peer saw the engine's name and the blob the engine produced, not its own blob echoed
    // back.
    EXPECT_EQ(std::string(log[0].plugin_blob.begin(), log[0].plugin_blob.end()), "ENGBLOB");

    // A peer blob the engine refuses: no session key.
    SessionScript bad = s;
    bad.plugin_blob = {'X'};
    wvpeer::Peer &peer2 = add_peer();
    wvpeer::serve_sessions(peer2, bad);
    // Connecting replaces the first port with a fresh one aimed at the second peer.
    ASSERT_TRUE(connect(peer2));
    ASSERT_EQ(startup(), 0);
    wpi_diag_clear(&con_->diag);
    // The engine refuses the blob, so no session key is set and the reply fails with a network
    // error.
    EXPECT_EQ(wpi_resp_startup(con_, buf_), -1);
    EXPECT_EQ(codes(con_), std::vector<int32_t>{WPI_ERR_NET});
}

TEST_F(WpiSessionPlugin, KeyedDigestIsRefused)
{
    SessionScript s;
    s.kx = 0;
    s.cipher_flag = 2;
    s.cipher_id = -1;
    // The engine's keyed digest is refused in the startup reply like an unknown digest.
    s.digest_id = 5900; // the engine's keyed digest
    wvpeer::Peer &peer = add_peer();
    wvpeer::serve_sessions(peer, s);
    con_->login_encrypt = 0;
    ASSERT_TRUE(connect(peer));
    ASSERT_EQ(startup(), 0);
    EXPECT_EQ(wpi_resp_startup(con_, buf_), -1);
    EXPECT_EQ(codes(con_), std::vector<int32_t>{WPI_ERR_DECRYPT});
}

} // namespace
} // namespace session_test
