// The TLS layer at the port: client start-up codes by certificate directory,
// streams over a TLS socket pair, time-outs of a silent peer (ended, not
// spun), close and clean end of the stream.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "comm/tls/tls_internal.h"
#include "tls_certs.h"
#include "wv/comm.h"
#include "wv/os_thread.h"
#include "wv/vio_tls.h"
#include "wv_test.h"

namespace
{

using tlstest::ServerCert;

const tlstest::Pki &pki()
{
    static tlstest::Pki p;
    return p;
}

// CPU time of the calling thread, in milliseconds.
long thread_cpu_ms()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

class TlsVio : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(vio_ssl_client_init(nullptr), 1);
        server_dir_ = root_.file("server");
        ASSERT_TRUE(pki().write_server(server_dir_, ServerCert::Good));
        ASSERT_EQ(vio_ssl_server_init_dir(server_dir_.c_str(), 0, 0), 0);
        ca_dir_ = root_.file("ca-only");
        mkdir(ca_dir_.c_str(), 0700);
        ASSERT_TRUE(pki().write_ca(ca_dir_ + "/ca-cert.pem"));
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        comm_port_init(&client_);
        comm_port_init(&server_);
        wv_vio_setsocket(&client_.vio, static_cast<uint64_t>(sv[0]));
        wv_vio_setsocket(&server_.vio, static_cast<uint64_t>(sv[1]));
    }
    void TearDown() override
    {
        comm_server_disconnect_port(&client_);
        comm_port_deinit(nullptr, &client_);
        comm_server_disconnect_port(&server_);
        comm_port_deinit(nullptr, &server_);
        vio_ssl_server_destroy();
        vio_ssl_client_destroy();
    }
    // Kind 4 both sides, the client trusting the test CA.
    void handshake()
    {
        int32_t code = -1;
        void *ctx = vio_ssl_client_startup_only_encryption_ex(nullptr, ca_dir_.c_str(), &code);
        ASSERT_NE(ctx, nullptr);
        auto acc = std::async(std::launch::async,
                              [&] { return vio_ssl_server_accept(&server_.vio, 5000, 4); });
        EXPECT_EQ(vio_ssl_client_connect(ctx, &client_.vio, 5000, 4), 1);
        EXPECT_EQ(acc.get(), 1);
        vio_ssl_client_close(ctx);
        ASSERT_EQ(client_.vio.type, VIO_TYPE_SSL);
        ASSERT_EQ(server_.vio.type, VIO_TYPE_SSL);
    }

    wvtest::TempDir root_;
    std::string server_dir_, ca_dir_;
    comm_port client_{}, server_{};
};

TEST_F(TlsVio, ClientStartupCodesByDirectory)
{
    const std::string d = root_.path();
    ASSERT_TRUE(pki().write_client(d + "/good", "scott"));
    ASSERT_TRUE(pki().write_client(d + "/enc", "scott", "pw1"));
    ASSERT_TRUE(pki().write_client(d + "/noca", "scott", "", false));
    ASSERT_TRUE(pki().write_client(d + "/nocert", "scott"));
    unlink((d + "/nocert/client-cert.pem").c_str());
    ASSERT_TRUE(pki().write_client(d + "/nokey", "scott"));
    unlink((d + "/nokey/client-key.pem").c_str());
    ASSERT_TRUE(pki().write_client(d + "/badcert", "scott"));
    ASSERT_TRUE(wvtest::write_file(d + "/badcert/client-cert.pem", "not a certificate\n"));
    ASSERT_TRUE(pki().write_client(d + "/badca", "scott"));
    ASSERT_TRUE(wvtest::write_file(d + "/badca/ca-cert.pem", "not a certificate\n"));
    // The key of another certificate.
    ASSERT_TRUE(pki().write_client(d + "/mismatch", "scott"));
    ASSERT_TRUE(pki().write_client(d + "/other", "scott"));
    ASSERT_EQ(
        rename((d + "/other/client-key.pem").c_str(), (d + "/mismatch/client-key.pem").c_str()), 0);
    struct Row {
        const char *dir;
        const char *user;
        int32_t case_sensitive;
        const char *pwd;
        int32_t code;
    } rows[] = {
        {"good", "scott", 0, "", 0},
        {"good", "SCOTT", 0, "", 0},
        {"good", "SCOTT", 1, "", 2024},
        {"good", "alice", 0, "", 2024},
        {"enc", "scott", 0, "pw1", 0},
        {"enc", "scott", 0, "", 2029},
        {"enc", "scott", 0, "bad", 2029},
        {"noca", "scott", 0, "", 2022},
        {"nocert", "scott", 0, "", 2023},
        {"badcert", "scott", 0, "", 2023},
        {"nokey", "scott", 0, "", 2025},
        {"badca", "scott", 0, "", 2027},
        // OpenSSL refuses a key that does not match the certificate already
        // in the context when it is loaded, before the separate check.
        {"mismatch", "scott", 0, "", 2029},
        {"missing", "scott", 0, "", 2022},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.dir) + " " + r.user + " " + r.pwd);
        int32_t code = -1;
        std::string dir = d + "/" + r.dir;
        void *ctx = vio_ssl_client_startup(r.user, r.case_sensitive, &code, dir.c_str(), r.pwd, 0);
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(ctx != nullptr, r.code == 0);
        vio_ssl_client_close(ctx);
    }
}

TEST_F(TlsVio, LargeStreamBothWaysAndCleanEnd)
{
    handshake();
    std::vector<uint8_t> data(300000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    auto sent = std::async(std::launch::async, [&] {
        return data_send_inet(&client_, data.data(), static_cast<uint32_t>(data.size()));
    });
    std::vector<uint8_t> got(data.size());
    EXPECT_EQ(data_recv_inet(&server_, got.data(), static_cast<uint32_t>(got.size())), 1);
    EXPECT_EQ(sent.get(), 1);
    EXPECT_EQ(got, data);
    // Back the other way, and the peer sees a clean end after the close.
    EXPECT_EQ(data_send_inet(&server_, "pong", 4), 1);
    char four[4];
    EXPECT_EQ(data_recv_inet(&client_, four, 4), 1);
    EXPECT_EQ(std::string(four, 4), "pong");
    EXPECT_EQ(comm_server_disconnect_port(&server_), 1);
    EXPECT_EQ(server_.vio.type, VIO_TYPE_CLOSED);
    // A second close does nothing.
    EXPECT_EQ(vio_ssl_close(&server_.vio), 0);
    char one;
    EXPECT_EQ(vio_ssl_recv(&client_.vio, &one, 1), 0);
}

TEST_F(TlsVio, SilentPeerEndsWithATimeOutNotASpin)
{
    // The handshake with a peer that never answers.
    {
        int32_t code = -1;
        void *ctx = vio_ssl_client_startup_only_encryption_ex(nullptr, ca_dir_.c_str(), &code);
        ASSERT_NE(ctx, nullptr);
        long cpu0 = thread_cpu_ms();
        EXPECT_EQ(vio_ssl_client_connect(ctx, &client_.vio, 200, 4), 0);
        EXPECT_LT(thread_cpu_ms() - cpu0, 100);
        vio_ssl_client_close(ctx);
        // The port went back to its kind and its own time-outs (none).
        EXPECT_EQ(client_.vio.type, VIO_TYPE_TCPIP);
        timeval tv{1, 1};
        socklen_t l = sizeof tv;
        getsockopt(static_cast<int>(client_.vio.sd), SOL_SOCKET, SO_RCVTIMEO, &tv, &l);
        EXPECT_EQ(tv.tv_sec, 0);
        EXPECT_EQ(tv.tv_usec, 0);
    }
    // The server's handshake with a client that went silent after its
    // hello (the failed client above) ends as well.
    long cpu0 = thread_cpu_ms();
    EXPECT_EQ(vio_ssl_server_accept(&server_.vio, 200, 4), 0);
    EXPECT_LT(thread_cpu_ms() - cpu0, 100);
}

TEST_F(TlsVio, SilentPeerAfterTheHandshakeTimesOutReceive)
{
    handshake();
    client_.vio.ops.settimeout(&client_.vio, 0, 200);
    EXPECT_EQ(client_.vio.recv_timeout_ms, 200u);
    char buf[16];
    long cpu0 = thread_cpu_ms();
    EXPECT_EQ(data_recv_inet(&client_, buf, sizeof buf), 0);
    EXPECT_LT(thread_cpu_ms() - cpu0, 100);
    // As a plain socket's receive loop reports it, so the round trip's TCP
    // detect sees it.
    EXPECT_EQ(client_.err_code, static_cast<uint32_t>(ETIMEDOUT));
    // A peek with nothing there answers at once.
    errno = 0;
    EXPECT_EQ(vio_ssl_peek(&client_.vio, buf, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    // The stream still works afterwards.
    EXPECT_EQ(data_send_inet(&server_, "late", 4), 1);
    EXPECT_EQ(data_recv_inet(&client_, buf, 4), 1);
    EXPECT_EQ(std::string(buf, 4), "late");
}

// Sending to a peer that went away fails the send; the process, whose
// SIGPIPE is left at its default (which would end it), lives on and holds no
// pending signal.
TEST_F(TlsVio, SendToAPeerGoneAwayFailsWithoutASignal)
{
    // Earlier cases of this process may have ignored the signal: put the
    // default back for this case only.
    struct DefaultPipe {
        void (*before)(int) = signal(SIGPIPE, SIG_DFL);
        ~DefaultPipe() { signal(SIGPIPE, before); }
    } pipe_default;
    ASSERT_NE(pipe_default.before, SIG_ERR);
    handshake();
    comm_server_disconnect_port(&server_);
    std::vector<char> block(16384, 'x');
    int64_t r = 1;
    for (int i = 0; i < 64 && r > 0; ++i)
        r = vio_ssl_send(&client_.vio, block.data(), static_cast<uint32_t>(block.size()));
    EXPECT_LE(r, 0);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(TlsVio, Kind4AcceptNeedsNoClientCertificateKind1Does)
{
    int32_t code = -1;
    void *ctx = vio_ssl_client_startup_only_encryption_ex(nullptr, ca_dir_.c_str(), &code);
    ASSERT_NE(ctx, nullptr);
    // Kind 1 on the server demands a certificate the client does not have.
    auto acc = std::async(std::launch::async,
                          [&] { return vio_ssl_server_accept(&server_.vio, 5000, 1); });
    int32_t c = vio_ssl_client_connect(ctx, &client_.vio, 5000, 4);
    char b;
    // With TLS 1.3 the client learns of the refusal at its first read.
    if (c == 1) {
        EXPECT_LE(vio_ssl_recv(&client_.vio, &b, 1), 0);
    }
    EXPECT_EQ(acc.get(), 0);
    EXPECT_EQ(server_.vio.type, VIO_TYPE_TCPIP);
    vio_ssl_client_close(ctx);
}

} // namespace

namespace
{

// A connected TCP pair over loopback: [0] the client's end, [1] the server's.
bool tcp_pair(int fds[2])
{
    int lsn = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof sa;
    bool ok = lsn >= 0 && bind(lsn, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
              getsockname(lsn, reinterpret_cast<sockaddr *>(&sa), &l) == 0 && listen(lsn, 1) == 0;
    fds[0] = ok ? socket(AF_INET, SOCK_STREAM, 0) : -1;
    ok = ok && fds[0] >= 0 && connect(fds[0], reinterpret_cast<sockaddr *>(&sa), l) == 0;
    fds[1] = ok ? accept(lsn, nullptr, nullptr) : -1;
    if (lsn >= 0)
        close(lsn);
    return ok && fds[1] >= 0;
}

} // namespace

// The HTTPS client context trusts the default locations (here SSL_CERT_FILE
// naming the test CA) and takes only a certificate that names the server
// meant: the connected address, or the host given.
TEST(TlsHttps, TrustedAndNamedServersOnly)
{
    wvtest::TempDir root;
    const std::string ca = root.file("ca.pem");
    ASSERT_TRUE(pki().write_ca(ca));
    setenv("SSL_CERT_FILE", ca.c_str(), 1);
    EXPECT_EQ(vio_ssl_http_connect_host(nullptr, 1000, "localhost"), 0) << "no context yet";
    ASSERT_EQ(vio_ssl_http_init(), 1);
    EXPECT_EQ(vio_ssl_http_init(), 1);
    struct Row {
        ServerCert cert;
        const char *host; // null: the connected address
        int32_t ok;
    } const rows[] = {
        {ServerCert::Good, nullptr, 1},
        {ServerCert::Good, "localhost", 1},
        {ServerCert::Good, "127.0.0.1", 1},
        {ServerCert::Good, "other.example", 0},
        {ServerCert::Good, "", 0},
        {ServerCert::WrongName, nullptr, 0},
        {ServerCert::WrongName, "localhost", 0},
        {ServerCert::UnknownIssuer, nullptr, 0},
        {ServerCert::Expired, nullptr, 0},
        {ServerCert::NotYetValid, nullptr, 0},
    };
    int n = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(n) + " " + (r.host != nullptr ? r.host : "(address)"));
        const std::string dir = root.file("server" + std::to_string(n++));
        ASSERT_TRUE(pki().write_server(dir, r.cert));
        ASSERT_EQ(vio_ssl_server_init_dir(dir.c_str(), 0, 0), 0);
        int fds[2];
        ASSERT_TRUE(tcp_pair(fds));
        comm_port client{}, server{};
        comm_port_init(&client);
        comm_port_init(&server);
        wv_vio_setsocket(&client.vio, static_cast<uint64_t>(fds[0]));
        wv_vio_setsocket(&server.vio, static_cast<uint64_t>(fds[1]));
        auto acc = std::async(std::launch::async,
                              [&] { return vio_ssl_server_accept(&server.vio, 5000, 4); });
        const int32_t c = r.host != nullptr ? vio_ssl_http_connect_host(&client.vio, 5000, r.host)
                                            : vio_ssl_http_connect(&client.vio, 5000);
        EXPECT_EQ(c, r.ok);
        if (c != 1) // the refusal's alert ends the server's handshake
            comm_server_disconnect_port(&client);
        const int32_t a = acc.get();
        if (c == 1) {
            ASSERT_EQ(a, 1);
            EXPECT_EQ(client.vio.type, VIO_TYPE_SSL);
            EXPECT_EQ(vio_ssl_send(&client.vio, "hello", 5), 5);
            char buf[8] = {};
            EXPECT_EQ(vio_ssl_recv(&server.vio, buf, 5), 5);
            EXPECT_STREQ(buf, "hello");
        } else {
            EXPECT_NE(client.vio.type, VIO_TYPE_SSL);
        }
        comm_server_disconnect_port(&client);
        comm_port_deinit(nullptr, &client);
        comm_server_disconnect_port(&server);
        comm_port_deinit(nullptr, &server);
        vio_ssl_server_destroy();
    }
    // A socket with no address to check against is refused.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    comm_port local{};
    comm_port_init(&local);
    wv_vio_setsocket(&local.vio, static_cast<uint64_t>(sv[0]));
    EXPECT_EQ(vio_ssl_http_connect(&local.vio, 1000), 0);
    comm_server_disconnect_port(&local);
    comm_port_deinit(nullptr, &local);
    close(sv[1]);
    vio_ssl_http_destroy();
    EXPECT_EQ(vio_ssl_http_connect_host(&local.vio, 1000, "localhost"), 0) << "destroyed";
    unsetenv("SSL_CERT_FILE");
}

namespace
{

// Stand-ins for the lock entry points of a library that needs lock
// callbacks (before 1.1), put into the bound table's slots.
struct FakeLocks {
    static inline void (*locking)(int, int, const char *, int) = nullptr;
    static inline unsigned long (*id)(void) = nullptr;
    static inline int installs = 0;
    static int num_locks() { return 4; }
    static void set_locking(void (*f)(int, int, const char *, int))
    {
        locking = f;
        installs += f != nullptr ? 1 : 0;
    }
    static void set_id(unsigned long (*f)(void)) { id = f; }
};

void close_every_side()
{
    vio_ssl_client_destroy();
    vio_ssl_server_destroy();
    vio_ssl_http_destroy();
    vio_close_ssl_lib();
}

} // namespace

// The lock array is made once, by whichever of the client, server and
// HTTPS initialisations runs first, with the library's callbacks installed;
// it goes, callbacks removed, only when the last side closes the libraries.
TEST(TlsLocks, MadeOnceByWhicheverInitialisationComesFirst)
{
    wvtest::TempDir root;
    const std::string dir = root.file("server");
    ASSERT_TRUE(pki().write_server(dir, ServerCert::Good));
    using namespace wv::tls;
    const std::function<bool()> inits[] = {
        [] { return vio_ssl_client_init(nullptr) == 1; },
        [&] { return vio_ssl_server_init_dir(dir.c_str(), 0, 0) == 0; },
        [] { return vio_ssl_http_init() == 1; },
    };
    for (size_t first = 0; first < std::size(inits); first++) {
        SCOPED_TRACE(first);
        close_every_side();
        ASSERT_EQ(vio_load_ssl_lib(), 1);
        EXPECT_EQ(g_ssl.CRYPTO_num_locks, nullptr) << "this library needs no callbacks";
        g_ssl.CRYPTO_num_locks = &FakeLocks::num_locks;
        g_ssl.CRYPTO_set_id_callback = &FakeLocks::set_id;
        g_ssl.CRYPTO_set_locking_callback = &FakeLocks::set_locking;
        FakeLocks::installs = 0;
        ASSERT_TRUE(inits[first]());
        ASSERT_NE(FakeLocks::locking, nullptr);
        ASSERT_NE(FakeLocks::id, nullptr);
        EXPECT_EQ(FakeLocks::installs, 1);
        EXPECT_EQ(FakeLocks::id(), static_cast<unsigned long>(os_thread_self_id()));
        for (size_t i = 0; i < std::size(inits); i++)
            ASSERT_TRUE(inits[i]());
        EXPECT_EQ(FakeLocks::installs, 1) << "made once";
        // Lock 3 is held: another thread takes it only once it is released.
        FakeLocks::locking(1, 3, __FILE__, __LINE__);
        std::atomic<int> state{0};
        std::thread other([&] {
            state = 1;
            FakeLocks::locking(1, 3, __FILE__, __LINE__);
            state = 2;
            FakeLocks::locking(0, 3, __FILE__, __LINE__);
        });
        while (state.load() == 0)
            std::this_thread::yield();
        EXPECT_NE(state.load(), 2);
        FakeLocks::locking(0, 3, __FILE__, __LINE__);
        other.join();
        EXPECT_EQ(state.load(), 2);
        FakeLocks::locking(1, 4, __FILE__, __LINE__); // beyond the array: ignored
        // Sides closing while another still uses the libraries keep them.
        vio_ssl_http_destroy();
        vio_ssl_server_destroy();
        EXPECT_NE(FakeLocks::locking, nullptr);
        vio_ssl_client_destroy();
        EXPECT_EQ(FakeLocks::locking, nullptr);
        EXPECT_EQ(FakeLocks::id, nullptr);
    }
    close_every_side();
}
