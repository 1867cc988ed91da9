// TLS end to end: the login against the test peer's server side as one table
// of kind x server certificate x client certificate and key password; a
// loopback relay that sees only TLS records after kind 1 and 4 handshakes
// and plain frames after kind 2.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tls_certs.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/vio_tls.h"
#include "wv/wpi.h"
#include "wv_peer.h"
#include "wv_peer_fixture.h"
#include "wv_test.h"

namespace
{

using tlstest::ServerCert;
using wvpeer::SessionScript;

// A function-local static: the CAs are generated once per process on first use, and every
// directory written by any test chains to the same CA.
const tlstest::Pki &pki()
{
    static tlstest::Pki p;
    return p;
}

// The connection's first diagnostic record: its code (0 when none) and text.
std::pair<int32_t, std::string> first_rec(void *con)
{
    int32_t code = 0;
    char text[1024] = "";
    int16_t len = 0;
    // Asks for record 1, the first record. Any result other than success or success with info
    // returns {0, ""}, so a 0 code can also mean the call itself failed.
    int16_t r = wpi_get_diag_rec(WSQL_HANDLE_DBC, con, 1, &code, reinterpret_cast<uint8_t *>(text),
                                 sizeof text, &len);
    if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
        return {0, ""};
    return {code, text};
}

int32_t first_code(void *con)
{
    return first_rec(con).first;
}

std::string first_text(void *con)
{
    return first_rec(con).second;
}

// Forwards one connection between a client and the peer, keeping what went
// each way.
class Relay
{
  public:
    // Binding loopback to port 0 lets the kernel pick a free port, which getsockname then reads
    // back into port_. The thread starts last, once target_ and lsn_ are set.
    explicit Relay(uint16_t target) : target_(target)
    {
        lsn_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(lsn_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t l = sizeof a;
        getsockname(lsn_, reinterpret_cast<sockaddr *>(&a), &l);
        port_ = ntohs(a.sin_port);
        listen(lsn_, 1);
        th_ = std::thread([this] { run(); });
    }
    ~Relay()
    {
        // The join waits until run has closed both sockets, which happens when either side ends or
        // 20 seconds pass with no traffic.
        th_.join();
        close(lsn_);
    }
    uint16_t port() const { return port_; }
    // Valid once the connection ended (the destructor joined).
    std::vector<uint8_t> up, down;

  private:
    void run()
    {
        // Only one connection is accepted; the relay forwards that one and stops.
        int c = accept(lsn_, nullptr, nullptr);
        if (c < 0)
            return;
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(target_);
        if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(c);
            close(s);
            return;
        }
        pollfd p[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
        uint8_t buf[65536];
        for (;;) {
            // A timeout or a poll error ends the relay, so a stuck login cannot hold the test
            // forever.
            if (poll(p, 2, 20000) <= 0)
                break;
            bool done = false;
            for (int i = 0; i < 2 && !done; ++i) {
                // POLLHUP and POLLERR also lead to a read, so a closed or failed socket returns 0
                // or -1 there and ends the loop.
                if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                ssize_t n = read(p[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    done = true;
                    break;
                }
                // Index 0 is the client's socket, so its bytes go up to the peer. Index 1 is the
                // peer's, so its bytes go down.
                auto &log = i == 0 ? up : down;
                log.insert(log.end(), buf, buf + n);
                // A short write ends the relay. Closing both sockets afterwards shows the end to
                // the client and the peer alike.
                if (write(p[1 - i].fd, buf, static_cast<size_t>(n)) != n)
                    done = true;
            }
            if (done)
                break;
        }
        close(c);
        close(s);
    }
    uint16_t target_;
    int lsn_ = -1;
    uint16_t port_ = 0;
    std::thread th_;
};

// Bytes after the first plain frame (header and body), read as TLS records:
// true when every byte belongs to a record of a TLS content type.
bool only_tls_records_after_first_frame(const std::vector<uint8_t> &w)
{
    if (w.size() < 64)
        return false;
    // The first frame is a 64-byte header whose bytes 6 to 9 hold the body length, little-endian.
    // For example, 10 00 00 00 means a 16-byte body, so the TLS records must start at offset 80.
    uint32_t body = static_cast<uint32_t>(w[6]) | static_cast<uint32_t>(w[7]) << 8 |
                    static_cast<uint32_t>(w[8]) << 16 | static_cast<uint32_t>(w[9]) << 24;
    size_t pos = 64 + static_cast<size_t>(body);
    // Returns false when nothing follows the first frame, so a stream with no TLS at all never
    // passes.
    if (pos >= w.size())
        return false;
    while (pos < w.size()) {
        if (w.size() - pos < 5)
            return false;
        uint8_t type = w[pos];
        // Each record has a 5-byte header: a content type from 20 to 23, major version 3, then a
        // big-endian length in bytes 3 and 4. For example, 17 03 03 00 20 is 32 bytes of
        // application data, so the next record starts 37 bytes later.
        if (type < 20 || type > 23 || w[pos + 1] != 3)
            return false;
        size_t len = static_cast<size_t>(w[pos + 3]) << 8 | w[pos + 4];
        pos += 5 + len;
    }
    // A last record whose length runs past the end moves pos beyond size, so a truncated record
    // gives false.
    return pos == w.size();
}

bool contains(const std::vector<uint8_t> &w, const std::string &s)
{
    // Searches the raw captured bytes, so it finds the user name or password only where they
    // travelled unencrypted.
    return std::search(w.begin(), w.end(), s.begin(), s.end()) != w.end();
}

class TlsLogin : public wvpeer::PeerTest
{
  protected:
    void SetUp() override
    {
        // The old WV_SVC_PATH is saved so TearDown can restore or unset it. The config is written
        // before the environment is allocated, with LOGIN_ENCRYPT off unless a test rewrites it.
        old_svc_ = getenv("WV_SVC_PATH") != nullptr ? getenv("WV_SVC_PATH") : "";
        setenv("WV_SVC_PATH", root_.path().c_str(), 1);
        ASSERT_TRUE(wvtest::write_file(root_.file("wv_svc.conf"),
                                       "LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        // Every peer session accepts only scott / Tiger12345, the pair each login below uses.
        script_.accounts = {{"scott", "Tiger12345"}};
        script_.kx = 0;
    }
    void TearDown() override
    {
        // Logs out only if a test left the connection logged in; the logged_in field is read
        // directly through the handle's struct.
        if (static_cast<wpi_con *>(h_)->logged_in != 0) {
            EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        }
        EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        PeerTest::TearDown();
        // The order matters: handles first, then the peers, then the server TLS context, then the
        // module, and the system context last.
        vio_ssl_server_destroy();
        // wpi_deinit is called as many times as it takes for wpi_mdl_get_initialized to stop
        // returning 1.
        while (wpi_mdl_get_initialized() == 1)
            wpi_deinit();
        cyt_sys_destroy(&ctx_);
        if (old_svc_.empty())
            unsetenv("WV_SVC_PATH");
        else
            setenv("WV_SVC_PATH", old_svc_.c_str(), 1);
    }

    // The peer's server context from a fresh directory with that certificate.
    void serve_with(ServerCert cert)
    {
        // dirs_ numbers server and client directories together, so each call writes into a new
        // directory and never reuses old files. The old server context is destroyed before the new
        // one loads the new certificate.
        std::string dir = root_.file("server" + std::to_string(++dirs_));
        ASSERT_TRUE(pki().write_server(dir, cert));
        vio_ssl_server_destroy();
        ASSERT_EQ(vio_ssl_server_init_dir(dir.c_str(), 0, 0), 0);
    }
    std::string client_dir(const std::string &cn, const std::string &pwd, bool with_ca = true)
    {
        std::string dir = root_.file("client" + std::to_string(++dirs_));
        // This is EXPECT, not ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value. The directory is returned even if writing failed.
        EXPECT_TRUE(pki().write_client(dir, cn, pwd, with_ca));
        return dir;
    }
    void set_cert_attrs(const std::string &dir, const std::string &pwd)
    {
        // Both attributes pass an explicit length. The const_cast is there only because the API
        // takes char *.
        ASSERT_EQ(wpi_set_con_attr(h_, WSQL_ATTR_SSL_PATH, const_cast<char *>(dir.c_str()),
                                   static_cast<int32_t>(dir.size())),
                  WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_con_attr(h_, WSQL_ATTR_SSL_PWD, const_cast<char *>(pwd.c_str()),
                                   static_cast<int32_t>(pwd.size())),
                  WSQL_SUCCESS);
    }

    wvtest::TempDir root_;
    std::string old_svc_;
    int dirs_ = 0;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    dhcon h_ = nullptr;
    SessionScript script_;
};

// One row of the login table. kind is the tls_kind the peer is scripted with, and code is the
// expected first diagnostic code.
struct Case {
    const char *name;
    int32_t kind;
    ServerCert server;
    const char *cn;       // the client certificate's common name
    const char *key_pwd;  // the key file's password, empty: plain key
    const char *attr_pwd; // the password the connection gives
    bool with_ca;         // the client directory holds the CA
    const char *host;
    int32_t code; // 0: the login succeeds
};

TEST_F(TlsLogin, KindCertificateAndKeyPasswordTable)
{
    const Case cases[] = {
        {"kind 1", 1, ServerCert::Good, "scott", "", "", true, "127.0.0.1", 0},
        {"kind 1 by host name", 1, ServerCert::Good, "scott", "", "", true, "localhost", 0},
        {"kind 1, name differs only in case", 1, ServerCert::Good, "SCOTT", "", "", true,
         "127.0.0.1", 0},
        {"kind 2", 2, ServerCert::Good, "scott", "", "", true, "127.0.0.1", 0},
        {"kind 4", 4, ServerCert::Good, "scott", "", "", true, "127.0.0.1", 0},
        {"kind 1 expired", 1, ServerCert::Expired, "scott", "", "", true, "127.0.0.1",
         WPI_ERR_SSL_EXPIRED},
        {"kind 1 not yet valid", 1, ServerCert::NotYetValid, "scott", "", "", true, "127.0.0.1",
         WPI_ERR_SSL_NOT_YET_VALID},
        {"kind 2 expired", 2, ServerCert::Expired, "scott", "", "", true, "127.0.0.1",
         WPI_ERR_SSL_EXPIRED},
        {"kind 4 expired", 4, ServerCert::Expired, "scott", "", "", true, "127.0.0.1",
         WPI_ERR_SSL_EXPIRED},
        {"kind 1 unknown issuer", 1, ServerCert::UnknownIssuer, "scott", "", "", true, "127.0.0.1",
         WPI_ERR_NET},
        {"kind 2 unknown issuer", 2, ServerCert::UnknownIssuer, "scott", "", "", true, "127.0.0.1",
         WPI_ERR_NET},
        {"kind 4 unknown issuer", 4, ServerCert::UnknownIssuer, "scott", "", "", true, "127.0.0.1",
         WPI_ERR_NET},
        {"kind 1 wrong name, by address", 1, ServerCert::WrongName, "scott", "", "", true,
         "127.0.0.1", WPI_ERR_NET},
        {"kind 1 wrong name, by host name", 1, ServerCert::WrongName, "scott", "", "", true,
         "localhost", WPI_ERR_NET},
        {"kind 4 wrong name", 4, ServerCert::WrongName, "scott", "", "", true, "127.0.0.1",
         WPI_ERR_NET},
        {"encrypted key, right password", 1, ServerCert::Good, "scott", "k3y-Pass", "k3y-Pass",
         true, "127.0.0.1", 0},
        {"encrypted key, no password", 1, ServerCert::Good, "scott", "k3y-Pass", "", true,
         "127.0.0.1", WPI_ERR_SSL_CTX},
        {"encrypted key, wrong password", 1, ServerCert::Good, "scott", "k3y-Pass", "wrong", true,
         "127.0.0.1", WPI_ERR_SSL_CTX},
        {"plain key, a password given", 1, ServerCert::Good, "scott", "", "unused", true,
         "127.0.0.1", 0},
        {"certificate of another user", 1, ServerCert::Good, "alice", "", "", true, "127.0.0.1",
         WPI_ERR_SSL_CTX},
        {"no CA in the client directory", 1, ServerCert::Good, "scott", "", "", false, "127.0.0.1",
         WPI_ERR_SSL_CTX},
        // Kind 4 without the directory's CA trusts the system's store,
        // which does not know the test CA.
        {"kind 4, no CA in the client directory", 4, ServerCert::Good, "scott", "", "", false,
         "127.0.0.1", WPI_ERR_NET},
        {"kind 3 with a TLS certificate directory", 3, ServerCert::Good, "scott", "", "", true,
         "127.0.0.1", WPI_ERR_SSL_CTX},
    };
    // Each row gets its own server certificate, peer and client directory. The handle is reused,
    // so a successful row has to log out before the next one runs.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve_with(c.server);
        SessionScript s = script_;
        s.tls_kind = c.kind;
        wvpeer::Peer &p = add_peer();
        wvpeer::serve_sessions(p, s);
        set_cert_attrs(client_dir(c.cn, c.key_pwd, c.with_ca), c.attr_pwd);
        std::string server = std::string(c.host) + ":" + std::to_string(p.port());
        int16_t r = wpi_login(h_, server.c_str(), "scott", "Tiger12345");
        if (c.code == 0) {
            // Streaming first_code makes a failure print the diagnostic code behind it.
            EXPECT_EQ(r, WSQL_SUCCESS) << first_code(h_);
            if (r == WSQL_SUCCESS) {
                // On success, the peer's session log shows the user and password reached the
                // server.
                auto log = wvpeer::session_log(p);
                ASSERT_FALSE(log.empty());
                EXPECT_EQ(log.back().user, "scott");
                EXPECT_EQ(log.back().password, "Tiger12345");
                EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
            }
        } else {
            EXPECT_EQ(r, WSQL_ERROR);
            // A refused row must end in WSQL_ERROR, with the row's code as the first diagnostic
            // record.
            EXPECT_EQ(first_code(h_), c.code);
        }
    }
}

TEST_F(TlsLogin, RelaySeesOnlyTlsRecordsAfterKinds1And4AndPlainFramesAfterKind2)
{
    // One server certificate and one client directory serve all three kinds.
    serve_with(ServerCert::Good);
    const std::string dir = client_dir("scott", "");
    for (int32_t kind : {1, 2, 4}) {
        SCOPED_TRACE(kind);
        // Logout brings the connection's attributes back.
        set_cert_attrs(dir, "");
        SessionScript s = script_;
        s.tls_kind = kind;
        wvpeer::Peer &p = add_peer();
        wvpeer::serve_sessions(p, s);
        std::vector<uint8_t> up, down;
        {
            // The client connects to the relay's port, and the relay forwards to the peer, so the
            // relay records every byte.
            Relay relay(p.port());
            std::string server = "127.0.0.1:" + std::to_string(relay.port());
            ASSERT_EQ(wpi_login(h_, server.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS)
                << first_code(h_);
            EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
            // Logout closed the connection; the relay ends with it.
            up = std::move(relay.up);
            down = std::move(relay.down);
        }
        // Kind 2 keeps plain frames after the handshake, so the user and password are visible in
        // up. Kinds 1 and 4 send only TLS records after the startup frame.
        bool tls = kind != 2;
        EXPECT_EQ(only_tls_records_after_first_frame(up), tls);
        EXPECT_EQ(only_tls_records_after_first_frame(down), tls);
        EXPECT_EQ(contains(up, "Tiger12345"), !tls);
        EXPECT_EQ(contains(up, "scott"), !tls);
        // Every kind ran a handshake: a TLS handshake record follows the
        // startup request.
        ASSERT_GT(up.size(), 64u + 5u);
        // The byte right after the startup frame must be 22, the TLS handshake content type, for
        // kind 2 as well as kinds 1 and 4.
        uint32_t body = up[6] | up[7] << 8 | up[8] << 16 | static_cast<uint32_t>(up[9]) << 24;
        ASSERT_GT(up.size(), 64u + body);
        EXPECT_EQ(up[64 + body], 22);
    }
}

TEST_F(TlsLogin, Kind2LoginIsRefusedWhenLoginEncryptionIsAsked)
{
    // Kind 2 leaves the port in clear: it does not stand in for the login
    // encryption that the connection asked for.
    ASSERT_TRUE(
        wvtest::write_file(root_.file("wv_svc.conf"), "LANGUAGE = (EN)\nLOGIN_ENCRYPT = (1)\n"));
    serve_with(ServerCert::Good);
    set_cert_attrs(client_dir("scott", ""), "");
    SessionScript s = script_;
    s.tls_kind = 2;
    wvpeer::Peer &p = add_peer();
    wvpeer::serve_sessions(p, s);
    std::string server = "127.0.0.1:" + std::to_string(p.port());
    // Fresh environment so the file is read again.
    EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
    // Repeats the TearDown loop, so the wpi_alloc_env below starts with the module uninitialised
    // and reads LOGIN_ENCRYPT = (1).
    while (wpi_mdl_get_initialized() == 1)
        wpi_deinit();
    ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
    set_cert_attrs(client_dir("scott", ""), "");
    // Once refused, no session recorded on the peer may hold the password.
    EXPECT_EQ(wpi_login(h_, server.c_str(), "scott", "Tiger12345"), WSQL_ERROR);
    for (const auto &e : wvpeer::session_log(p))
        EXPECT_NE(e.password, "Tiger12345");
    // Kind 1 carries it.
    SessionScript s1 = script_;
    s1.tls_kind = 1;
    // The same handle and environment with LOGIN_ENCRYPT still on, now against a kind 1 peer.
    wvpeer::Peer &p1 = add_peer();
    wvpeer::serve_sessions(p1, s1);
    std::string server1 = "127.0.0.1:" + std::to_string(p1.port());
    set_cert_attrs(client_dir("scott", ""), "");
    EXPECT_EQ(wpi_login(h_, server1.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS)
        << first_code(h_);
}

// A connection the application gave certificates does not log in in clear
// when the startup reply asks for no TLS (a peer, or anybody in between, may
// answer so); a connection without them does.
TEST_F(TlsLogin, ACertificateDirectoryRefusesAServerAskingForNoTls)
{
    serve_with(ServerCert::Good);
    // true runs first. Its branch replaces the handle with a fresh one, so the false pass logs in
    // with no certificate directory set.
    for (bool with_certs : {true, false}) {
        SCOPED_TRACE(with_certs);
        if (with_certs)
            set_cert_attrs(client_dir("scott", ""), "");
        SessionScript s = script_;
        // tls_kind 0 scripts the peer's startup reply to ask for no TLS.
        s.tls_kind = 0;
        wvpeer::Peer &p = add_peer();
        wvpeer::serve_sessions(p, s);
        std::string server = "127.0.0.1:" + std::to_string(p.port());
        int16_t r = wpi_login(h_, server.c_str(), "scott", "Tiger12345");
        if (with_certs) {
            EXPECT_EQ(r, WSQL_ERROR);
            EXPECT_EQ(first_code(h_), WPI_ERR_NET);
            // Streaming the text shows the whole message if the phrase is missing.
            EXPECT_NE(first_text(h_).find("asked for no TLS"), std::string::npos) << first_text(h_);
            for (const auto &e : wvpeer::session_log(p))
                EXPECT_NE(e.password, "Tiger12345");
            // A fresh handle has no certificate directory.
            EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
            ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        } else {
            EXPECT_EQ(r, WSQL_SUCCESS) << first_code(h_);
            EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        }
    }
}

// A refused server certificate keeps the generic code; its record says why
// in the TLS library's words.
TEST_F(TlsLogin, ARefusedCertificateSaysWhy)
{
    // Every row expects WPI_ERR_NET. The text must hold both the generic "certificate was refused"
    // and the row's reason, a substring of the TLS library's verification message.
    struct Why {
        const char *name;
        ServerCert server;
        const char *host;
        const char *reason;
    } cases[] = {
        {"unknown issuer", ServerCert::UnknownIssuer, "127.0.0.1", "issuer certificate"},
        {"wrong name, by address", ServerCert::WrongName, "127.0.0.1", "IP address mismatch"},
        {"wrong name, by host name", ServerCert::WrongName, "localhost", "hostname mismatch"},
    };
    // One client directory serves all rows; only the server certificate and the host change from
    // row to row.
    const std::string dir = client_dir("scott", "");
    for (const Why &c : cases) {
        SCOPED_TRACE(c.name);
        serve_with(c.server);
        set_cert_attrs(dir, "");
        SessionScript s = script_;
        s.tls_kind = 1;
        wvpeer::Peer &p = add_peer();
        wvpeer::serve_sessions(p, s);
        std::string server = std::string(c.host) + ":" + std::to_string(p.port());
        // Each row scripts a new kind 1 peer, so the failure happens during certificate
        // verification and not before it.
        EXPECT_EQ(wpi_login(h_, server.c_str(), "scott", "Tiger12345"), WSQL_ERROR);
        EXPECT_EQ(first_code(h_), WPI_ERR_NET);
        std::string text = first_text(h_);
        EXPECT_NE(text.find("certificate was refused"), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

} // namespace
