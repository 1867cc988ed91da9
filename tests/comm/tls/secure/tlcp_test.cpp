// The TLCP layer against the test tree's stand-in library (not TLCP: it
// checks what the layer hands it and frames records in clear): the kind-3
// login through the test peer, pieces of a long send, a failed piece that
// keeps the stream whole, time-outs after the handshake, client start-up
// codes, an unknown release, and no library at all.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wv/comm.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/vio_tls.h"
#include "wv/wpi.h"
#include "wv_peer.h"
#include "wv_peer_fixture.h"
#include "wv_test.h"

namespace
{

// The stand-in's own calls, from the library the layer loaded.
struct Standin {
    int (*calls)(const char *) = nullptr;
    void (*fail)(const char *, int) = nullptr;
    int (*send_sizes)(size_t *, int) = nullptr;
    void (*reset)(void) = nullptr;
    bool bind()
    {
        void *h = dlopen("libgmssl.so", RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr)
            return false;
        calls = reinterpret_cast<int (*)(const char *)>(dlsym(h, "standin_tlcp_calls"));
        fail = reinterpret_cast<void (*)(const char *, int)>(dlsym(h, "standin_tlcp_fail"));
        send_sizes = reinterpret_cast<int (*)(size_t *, int)>(dlsym(h, "standin_tlcp_send_sizes"));
        reset = reinterpret_cast<void (*)(void)>(dlsym(h, "standin_tlcp_reset"));
        dlclose(h);
        return calls != nullptr && fail != nullptr && send_sizes != nullptr && reset != nullptr;
    }
};

// Writes the three files the client start-up reads, into a directory made if absent; the key file
// holds the password as text, so a start-up given another password fails with 2026 (see
// ClientStartupCodes). An ASSERT here ends only this helper, not the calling test.
void write_client(const std::string &dir, const std::string &pwd)
{
    mkdir(dir.c_str(), 0700);
    ASSERT_TRUE(wvtest::write_file(dir + "/rootcacert.pem", "stand-in root\n"));
    ASSERT_TRUE(wvtest::write_file(dir + "/clientcert.pem", "stand-in certificate\n"));
    ASSERT_TRUE(wvtest::write_file(dir + "/clientkey.pem", "password=" + pwd + "\n"));
}

// Writes the files the server set-up reads; with_ca false leaves out cacert.pem, so a server
// without a CA can be set up (see ServerWithoutCaAcceptsAndNeedsBothPasswords).
void write_server(const std::string &dir, bool with_ca)
{
    mkdir(dir.c_str(), 0700);
    ASSERT_TRUE(wvtest::write_file(dir + "/double_certs.pem", "stand-in certificates\n"));
    ASSERT_TRUE(wvtest::write_file(dir + "/signkey.pem", "password=sign-pw\n"));
    ASSERT_TRUE(wvtest::write_file(dir + "/enckey.pem", "password=enc-pw\n"));
    if (with_ca) {
        ASSERT_TRUE(wvtest::write_file(dir + "/cacert.pem", "stand-in CA\n"));
    }
}

class Tlcp : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(vio_gmssl_client_init(), 1) << "the stand-in is not on LD_LIBRARY_PATH";
        ASSERT_TRUE(standin_.bind());
        standin_.reset();
        client_dir_ = root_.file("client");
        write_client(client_dir_, "key-pw");
        server_dir_ = root_.file("server");
        write_server(server_dir_, true);
        // Success is 0 here; a failed server set-up gives -1 (see the password checks further
        // down).
        ASSERT_EQ(vio_gmssl_server_init_dir(server_dir_.c_str(), "sign-pw", "enc-pw"), 0);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        comm_port_init(&client_);
        comm_port_init(&server_);
        // The two ends of the socket pair become the ports' sockets, so whatever one port writes
        // the other reads.
        wv_vio_setsocket(&client_.vio, static_cast<uint64_t>(sv[0]));
        wv_vio_setsocket(&server_.vio, static_cast<uint64_t>(sv[1]));
    }
    void TearDown() override
    {
        comm_server_disconnect_port(&client_);
        comm_port_deinit(nullptr, &client_);
        comm_server_disconnect_port(&server_);
        comm_port_deinit(nullptr, &server_);
        vio_gmssl_server_destroy();
        vio_gmssl_client_destroy();
    }
    // The accept runs on a second thread because both ends of the pair must make progress at once;
    // run in turn on one thread, the first call would wait for the other side until its 5000 ms
    // time-out.
    void handshake()
    {
        int32_t code = -1;
        void *ctx = vio_gmssl_client_startup("scott", 0, &code, client_dir_.c_str(), "key-pw");
        ASSERT_NE(ctx, nullptr) << code;
        client_.tlcp_sess = ctx; // freed with the port
        auto acc = std::async(std::launch::async,
                              [&] { return vio_gmssl_server_accept(&server_.vio, 5000); });
        EXPECT_EQ(vio_gmssl_client_connect(ctx, &client_.vio, 5000), 1);
        EXPECT_EQ(acc.get(), 1);
        ASSERT_EQ(client_.vio.type, VIO_TYPE_TLCP);
        ASSERT_EQ(server_.vio.type, VIO_TYPE_TLCP);
    }
    // Holds at most 64 sizes; send_sizes returns how many it filled.
    std::vector<size_t> sizes()
    {
        size_t s[64];
        int n = standin_.send_sizes(s, 64);
        return std::vector<size_t>(s, s + n);
    }

    Standin standin_;
    wvtest::TempDir root_;
    std::string client_dir_, server_dir_;
    comm_port client_{}, server_{};
};

// The bytes repeat only every 256 positions, so a lost, repeated or swapped piece makes the
// comparison fail.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> d(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>(i * 13 + 1);
    return d;
}

// 40000 bytes go out as 16352 + 16352 + 7296. The receive runs on its own thread so the sender
// cannot stall on a full socket buffer. A send of zero bytes returns 0.
TEST_F(Tlcp, LongSendGoesInPiecesOf16352)
{
    handshake();
    standin_.reset();
    auto data = pattern(40000);
    auto got = std::async(std::launch::async, [&] {
        std::vector<uint8_t> b(data.size());
        return data_recv_inet(&server_, b.data(), static_cast<uint32_t>(b.size())) == 1
                   ? b
                   : std::vector<uint8_t>();
    });
    EXPECT_EQ(vio_gmssl_send(&client_.vio, data.data(), 40000), 40000);
    EXPECT_EQ(got.get(), data);
    EXPECT_EQ(sizes(), (std::vector<size_t>{16352, 16352, 7296}));
    EXPECT_EQ(vio_gmssl_send(&client_.vio, data.data(), 0), 0);
}

TEST_F(Tlcp, FailedSecondPieceKeepsTheStreamWhole)
{
    handshake();
    standin_.reset();
    standin_.fail("tls_send", 2);
    auto data = pattern(40000);
    auto got = std::async(std::launch::async, [&] {
        std::vector<uint8_t> b(data.size());
        return data_recv_inet(&server_, b.data(), static_cast<uint32_t>(b.size())) == 1
                   ? b
                   : std::vector<uint8_t>();
    });
    // The first piece went: it is answered, not sent again.
    EXPECT_EQ(vio_gmssl_send(&client_.vio, data.data(), 40000), 16352);
    // The transport's send goes on with the rest.
    EXPECT_EQ(data_send_inet(&client_, data.data() + 16352, 40000 - 16352), 1);
    EXPECT_EQ(got.get(), data);
    EXPECT_EQ(sizes(), (std::vector<size_t>{16352, 16352, 16352, 7296}));
}

// Both time-outs are set to 8000 ms before the handshake, which runs with 5000 ms. Reading 8
// seconds back from the socket afterwards shows that the handshake's own time-out was not left
// behind.
TEST_F(Tlcp, HandshakeRestoresThePortsTimeOuts)
{
    client_.vio.ops.settimeout(&client_.vio, 0, 8000);
    client_.vio.ops.settimeout(&client_.vio, 1, 8000);
    handshake();
    timeval tv{};
    socklen_t l = sizeof tv;
    getsockopt(static_cast<int>(client_.vio.sd), SOL_SOCKET, SO_RCVTIMEO, &tv, &l);
    EXPECT_EQ(tv.tv_sec, 8);
    getsockopt(static_cast<int>(client_.vio.sd), SOL_SOCKET, SO_SNDTIMEO, &tv, &l);
    EXPECT_EQ(tv.tv_sec, 8);
    // Data both ways, then a clean end.
    EXPECT_EQ(data_send_inet(&server_, "ping", 4), 1);
    char b[4];
    EXPECT_EQ(data_recv_inet(&client_, b, 4), 1);
    EXPECT_EQ(std::string(b, 4), "ping");
    EXPECT_EQ(comm_server_disconnect_port(&client_), 1);
    EXPECT_EQ(client_.vio.type, VIO_TYPE_CLOSED);
    // After the client disconnects, the server's receive returns 0, the end of the stream.
    EXPECT_EQ(vio_gmssl_recv(&server_.vio, b, 1), 0);
}

// No accept runs on the server end, so the connect gives up after 200 ms. The port stays a plain
// TCP/IP port with no TLCP session attached.
TEST_F(Tlcp, SilentServerEndsTheHandshakeAtTheTimeOut)
{
    int32_t code = -1;
    void *ctx = vio_gmssl_client_startup("scott", 0, &code, client_dir_.c_str(), "key-pw");
    ASSERT_NE(ctx, nullptr);
    client_.tlcp_sess = ctx;
    EXPECT_EQ(vio_gmssl_client_connect(ctx, &client_.vio, 200), 0);
    EXPECT_EQ(client_.vio.type, VIO_TYPE_TCPIP);
    EXPECT_EQ(client_.vio.tlcp, nullptr);
}

TEST_F(Tlcp, ClientStartupCodes)
{
    const std::string d = root_.path();
    write_client(d + "/noca", "pw");
    unlink((d + "/noca/rootcacert.pem").c_str());
    write_client(d + "/nocert", "pw");
    unlink((d + "/nocert/clientcert.pem").c_str());
    write_client(d + "/nokey", "pw");
    unlink((d + "/nokey/clientkey.pem").c_str());
    standin_.reset(); // the server context of the set-up lives on
    struct Row {
        const char *dir;
        const char *pwd;
        const char *fail; // a stand-in call made to fail
        int32_t code;
    } rows[] = {
        {"client", "key-pw", nullptr, 0},
        {"client", "", nullptr, 2029}, // before any file is looked at
        {"missing", "", nullptr, 2029},
        {"noca", "pw", nullptr, 2022},
        {"nocert", "pw", nullptr, 2023},
        {"nokey", "pw", nullptr, 2025},
        {"client", "wrong", nullptr, 2026},
        {"client", "key-pw", "tls_ctx_init", 2026},
        {"client", "key-pw", "tls_ctx_set_cipher_suites", 2026},
        {"client", "key-pw", "tls_ctx_set_ca_certificates", 2026},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.dir) + " " + r.pwd + " " + (r.fail ? r.fail : ""));
        if (r.fail != nullptr) {
            standin_.fail(r.fail, 1);
        }
        int32_t code = -1;
        std::string dir = d + "/" + r.dir;
        void *ctx = vio_gmssl_client_startup("scott", 0, &code, dir.c_str(), r.pwd);
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(ctx != nullptr, r.code == 0);
        // The failed rows pass a null context here as well.
        vio_gmssl_client_close(ctx);
    }
    // Every context made was cleaned up (made: the rows that got past the
    // files).
    EXPECT_EQ(standin_.calls("tls_ctx_cleanup"), standin_.calls("tls_ctx_init"));
}

// The server is rebuilt from a directory without cacert.pem. A handshake still succeeds, and an
// empty sign password or a wrong enc password makes the set-up return -1.
TEST_F(Tlcp, ServerWithoutCaAcceptsAndNeedsBothPasswords)
{
    vio_gmssl_server_destroy();
    ASSERT_EQ(vio_gmssl_client_init(), 1);
    std::string plain = root_.file("server-no-ca");
    write_server(plain, false);
    ASSERT_EQ(vio_gmssl_server_init_dir(plain.c_str(), "sign-pw", "enc-pw"), 0);
    handshake();
    // Passwords are required and checked.
    EXPECT_EQ(vio_gmssl_server_init_dir(plain.c_str(), "", "enc-pw"), -1);
    EXPECT_EQ(vio_gmssl_server_init_dir(plain.c_str(), "sign-pw", "wrong"), -1);
}

// The library's version number decides nothing: a release reporting any
// number loads, is never asked its number, and makes its records at the
// interface's sizes (the stand-in writes their last bytes).
TEST_F(Tlcp, AnyReleaseLoadsWithoutAskingItsVersion)
{
    for (const char *version : {"-1", "900", "901", "30101"}) {
        SCOPED_TRACE(version);
        vio_gmssl_server_destroy();
        vio_gmssl_client_destroy();
        setenv("WV_STANDIN_TLCP_VERSION", version, 1);
        EXPECT_EQ(vio_load_gmssl_lib(), 1);
        EXPECT_EQ(vio_gmssl_client_init(), 1);
        ASSERT_EQ(vio_gmssl_server_init_dir(server_dir_.c_str(), "sign-pw", "enc-pw"), 0);
    }
    unsetenv("WV_STANDIN_TLCP_VERSION");
    handshake();
    // The version entry point was never called, across every load in the loop and the handshake.
    EXPECT_EQ(standin_.calls("gmssl_version_num"), 0);
}

// ---- kind-3 login through the peer ----

class TlcpLogin : public wvpeer::PeerTest
{
  protected:
    // The service path is saved so TearDown can restore it, then pointed at a temporary directory
    // holding a minimal configuration, before the environment and connection handles are made.
    void SetUp() override
    {
        old_svc_ = getenv("WV_SVC_PATH") != nullptr ? getenv("WV_SVC_PATH") : "";
        setenv("WV_SVC_PATH", root_.path().c_str(), 1);
        ASSERT_TRUE(wvtest::write_file(root_.file("wv_svc.conf"),
                                       "LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
    }
    void TearDown() override
    {
        // Logout is called only when a case left the connection logged in.
        if (static_cast<wpi_con *>(h_)->logged_in != 0) {
            EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        }
        EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        PeerTest::TearDown();
        vio_gmssl_server_destroy();
        // Deinit is repeated until the module no longer reports itself initialized, so no
        // initialization remains for the next test.
        while (wpi_mdl_get_initialized() == 1)
            wpi_deinit();
        cyt_sys_destroy(&ctx_);
        if (old_svc_.empty())
            unsetenv("WV_SVC_PATH");
        else
            setenv("WV_SVC_PATH", old_svc_.c_str(), 1);
    }
    wvtest::TempDir root_;
    std::string old_svc_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    dhcon h_ = nullptr;
};

// Returns the code of the connection's first diagnostic record, or 0 when no record can be read.
int32_t first_code(void *con)
{
    int32_t code = 0;
    char text[1024] = "";
    int16_t len = 0;
    int16_t r = wpi_get_diag_rec(WSQL_HANDLE_DBC, con, 1, &code, reinterpret_cast<uint8_t *>(text),
                                 sizeof text, &len);
    return r == WSQL_SUCCESS || r == WSQL_SUCCESS_WITH_INFO ? code : 0;
}

// The peer serves kind-3 TLS sessions for one account. The rows try the right key password, an
// empty one and a wrong one, then the right one again. That last row shows a failed login leaves
// the handle usable.
TEST_F(TlcpLogin, Kind3LoginOverTheStandin)
{
    std::string server_dir = root_.file("server");
    write_server(server_dir, true);
    ASSERT_EQ(vio_gmssl_server_init_dir(server_dir.c_str(), "sign-pw", "enc-pw"), 0);
    std::string client_dir = root_.file("client");
    write_client(client_dir, "key-pw");
    wvpeer::SessionScript s;
    s.accounts = {{"scott", "Tiger12345"}};
    s.kx = 0;
    s.tls_kind = 3;
    wvpeer::Peer &p = add_peer();
    wvpeer::serve_sessions(p, s);
    std::string server = "127.0.0.1:" + std::to_string(p.port());
    struct Row {
        const char *pwd;
        int32_t code;
    } rows[] = {{"key-pw", 0}, {"", WPI_ERR_SSL_CTX}, {"wrong", WPI_ERR_SSL_CTX}, {"key-pw", 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pwd);
        ASSERT_EQ(wpi_set_con_attr(h_, WSQL_ATTR_SSL_PATH, const_cast<char *>(client_dir.c_str()),
                                   static_cast<int32_t>(client_dir.size())),
                  WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_con_attr(h_, WSQL_ATTR_SSL_PWD, const_cast<char *>(r.pwd),
                                   static_cast<int32_t>(strlen(r.pwd))),
                  WSQL_SUCCESS);
        int16_t rc = wpi_login(h_, server.c_str(), "scott", "Tiger12345");
        if (r.code == 0) {
            // On failure the first diagnostic code is printed.
            ASSERT_EQ(rc, WSQL_SUCCESS) << first_code(h_);
            auto log = wvpeer::session_log(p);
            ASSERT_FALSE(log.empty());
            // The peer logs the account password it received over the secure channel.
            EXPECT_EQ(log.back().password, "Tiger12345");
            EXPECT_EQ(static_cast<wpi_con *>(h_)->svr->port->vio.type, VIO_TYPE_TLCP);
            EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
        } else {
            EXPECT_EQ(rc, WSQL_ERROR);
            EXPECT_EQ(first_code(h_), r.code);
        }
    }
}

// Run by CTest without the stand-in on the library path (skipped with it).
TEST(TlcpNoLibrary, UnavailableCleanly)
{
    // With a library present this case cannot check the absent path, so it closes the library
    // again and skips.
    if (vio_load_gmssl_lib() == 1) {
        vio_close_gmssl_lib();
        GTEST_SKIP() << "a TLCP library is on the library path";
    }
    EXPECT_EQ(vio_gmssl_client_init(), 0);
    int32_t code = -1;
    EXPECT_EQ(vio_gmssl_client_startup("scott", 0, &code, "/tmp", "pw"), nullptr);
    // Start-up without a library reports 2021 and returns no context. The server set-up, accept,
    // connect and destroy below each return their failure value instead of stopping the process.
    EXPECT_EQ(code, 2021);
    EXPECT_EQ(vio_gmssl_server_init_dir("/tmp", "a", "b"), -1);
    comm_port p;
    comm_port_init(&p);
    EXPECT_EQ(vio_gmssl_server_accept(&p.vio, 100), 0);
    EXPECT_EQ(vio_gmssl_client_connect(nullptr, &p.vio, 100), 0);
    EXPECT_EQ(vio_gmssl_server_destroy(), 0);
}

} // namespace
