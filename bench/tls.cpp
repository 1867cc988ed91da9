// A framed 8 KB ping-pong over the TLS layer (frames sent and received by the
// transport over port kind 1) against SSL_read/SSL_write called directly on
// one socket pair, same certificate, same OpenSSL. Steady state and first
// use (the first exchange on a fresh connection in a fresh process) must stay
// within 10%. Both ends run in the one thread (the socket pair holds a whole
// frame), so that the times are those of the two paths and not of waking an
// echo thread on a busy machine.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "bench_ratio.h"
#include "wv/comm.h"
#include "wv/vio_tls.h"

namespace
{

constexpr uint32_t kBody = 8192;
constexpr uint32_t kFrame = 64 + kBody;

std::string g_dir;

// A self-signed certificate and key in a server directory whose CA file is
// the certificate itself.
void make_certificates()
{
    char tmpl[] = "/tmp/bench_tls_XXXXXX";
    g_dir = mkdtemp(tmpl);
    EVP_PKEY *k = EVP_EC_gen("P-256");
    X509 *c = X509_new();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400);
    X509_set_pubkey(c, k);
    X509_NAME *n = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("b"),
                               -1, -1, 0);
    X509_set_issuer_name(c, n);
    X509_sign(c, k, EVP_sha256());
    for (const char *f : {"/ca-cert.pem", "/server-cert.pem"}) {
        FILE *o = fopen((g_dir + f).c_str(), "w");
        PEM_write_X509(o, c);
        fclose(o);
    }
    FILE *o = fopen((g_dir + "/server-key.pem").c_str(), "w");
    PEM_write_PrivateKey(o, k, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(o);
    X509_free(c);
    EVP_PKEY_free(k);
}

std::vector<uint8_t> frame()
{
    std::vector<uint8_t> m(kFrame + 4, 0);
    int16_t code = 100;
    memcpy(&m[4], &code, 2);
    memcpy(&m[6], &kBody, 4);
    for (uint32_t i = 64; i < kFrame; ++i)
        m[i] = static_cast<uint8_t>(i * 31);
    return m;
}

// ---- Ours: frames over the TLS layer ----
struct Ours {
    comm_port cp{}, sp{};
    std::vector<uint8_t> m = frame(), in = std::vector<uint8_t>(32768 + 4),
                         echo_buf = std::vector<uint8_t>(32768 + 4);
    bool ok = false;

    Ours()
    {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        vio_ssl_client_init(nullptr);
        vio_ssl_server_init_dir(g_dir.c_str(), 0, 0);
        comm_port_init(&cp);
        comm_port_init(&sp);
        wv_vio_setsocket(&cp.vio, static_cast<uint64_t>(sv[0]));
        wv_vio_setsocket(&sp.vio, static_cast<uint64_t>(sv[1]));
        int32_t code = 0;
        void *ctx = vio_ssl_client_startup_only_encryption_ex(nullptr, g_dir.c_str(), &code);
        int32_t acc = 0;
        std::thread a(
            [&] { acc = vio_ssl_server_accept(&sp.vio, 5000, VIO_TLS_KIND_ENCRYPT_ONLY); });
        int32_t con = vio_ssl_client_connect(ctx, &cp.vio, 5000, VIO_TLS_KIND_ENCRYPT_ONLY);
        a.join();
        vio_ssl_client_close(ctx);
        ok = con == 1 && acc == 1;
    }
    bool exchange()
    {
        if (comm_msg_send(nullptr, &cp, m.data(), kFrame) != 0)
            return false;
        uint8_t *p = echo_buf.data();
        uint32_t len = 0;
        if (comm_msg_recv_low(nullptr, &sp, &len, &p, 32768, 0) != 0 ||
            comm_msg_send(nullptr, &sp, p, len) != 0)
            return false;
        p = in.data();
        len = 0;
        return comm_msg_recv_low(nullptr, &cp, &len, &p, 32768, 0) == 0 && len == kFrame;
    }
    ~Ours()
    {
        comm_server_disconnect_port(&cp);
        comm_server_disconnect_port(&sp);
        comm_port_deinit(nullptr, &cp);
        comm_port_deinit(nullptr, &sp);
    }
};

// ---- Theirs: SSL_write and SSL_read on the same kind of socket pair ----
bool ssl_read_all(SSL *s, uint8_t *p, size_t n)
{
    while (n > 0) {
        int r = SSL_read(s, p, static_cast<int>(n));
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

struct Theirs {
    SSL_CTX *cctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX *sctx = SSL_CTX_new(TLS_server_method());
    SSL *c = nullptr, *s = nullptr;
    int sv[2] = {-1, -1};
    std::vector<uint8_t> m = frame(), in = std::vector<uint8_t>(kFrame),
                         echo_buf = std::vector<uint8_t>(kFrame);
    bool ok = false;

    Theirs()
    {
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        SSL_CTX_use_certificate_chain_file(sctx, (g_dir + "/server-cert.pem").c_str());
        SSL_CTX_use_PrivateKey_file(sctx, (g_dir + "/server-key.pem").c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_set_verify(cctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_load_verify_locations(cctx, (g_dir + "/ca-cert.pem").c_str(), nullptr);
        c = SSL_new(cctx);
        s = SSL_new(sctx);
        SSL_set_num_tickets(s, 0);
        SSL_set_fd(c, sv[0]);
        SSL_set_fd(s, sv[1]);
        int acc = 0;
        std::thread a([&] { acc = SSL_accept(s); });
        int con = SSL_connect(c);
        a.join();
        ok = con == 1 && acc == 1;
    }
    bool exchange()
    {
        if (SSL_write(c, m.data(), static_cast<int>(kFrame)) <= 0)
            return false;
        // The echo: a header, then the body its length names.
        if (!ssl_read_all(s, echo_buf.data(), 64))
            return false;
        uint32_t body = static_cast<uint32_t>(echo_buf[6]) | echo_buf[7] << 8 | echo_buf[8] << 16 |
                        static_cast<uint32_t>(echo_buf[9]) << 24;
        if (body > kBody || !ssl_read_all(s, echo_buf.data() + 64, body) ||
            SSL_write(s, echo_buf.data(), static_cast<int>(64 + body)) <= 0)
            return false;
        return ssl_read_all(c, in.data(), kFrame);
    }
    ~Theirs()
    {
        SSL_shutdown(c);
        shutdown(sv[0], SHUT_RDWR);
        SSL_free(c);
        SSL_free(s);
        SSL_CTX_free(cctx);
        SSL_CTX_free(sctx);
        close(sv[0]);
        close(sv[1]);
    }
};

template <class Link> void steady(benchmark::State &state)
{
    Link l;
    if (!l.ok) {
        state.SkipWithError("handshake failed");
        return;
    }
    for (auto _ : state) {
        if (!l.exchange()) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * 2 * kFrame);
}

// The first exchange on a fresh connection, in a child where neither
// contender ran before; the connection is made before the clock starts.
template <class Link> void first(benchmark::State &state)
{
    for (auto _ : state) {
        const double ns = wvbench::in_child_ns([] {
            Link l;
            if (!l.ok)
                return -1.0;
            const double t0 = wvbench::now_ns();
            return l.exchange() ? wvbench::now_ns() - t0 : -1.0;
        });
        if (ns < 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(ns / 1e9);
    }
}

void print_ratios(const wvbench::RatioReporter &rep)
{
    rep.ratios({
        {"BM_First_TlsFramed/iterations:200/manual_time",
         "BM_First_SslDirect/iterations:200/manual_time", 1.1},
        {"BM_TlsFramed/real_time", "BM_SslDirect/real_time", 1.1},
    });
}

} // namespace

int main(int argc, char **argv)
{
    make_certificates();
    // First use before anything ran in this process.
    benchmark::RegisterBenchmark("BM_First_TlsFramed", first<Ours>)
        ->Iterations(200)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_First_SslDirect", first<Theirs>)
        ->Iterations(200)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_TlsFramed", steady<Ours>)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SslDirect", steady<Theirs>)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    int r = wvbench::run_and_report(argc, argv, print_ratios);
    for (const char *f : {"/ca-cert.pem", "/server-cert.pem", "/server-key.pem"})
        unlink((g_dir + f).c_str());
    rmdir(g_dir.c_str());
    return r;
}
