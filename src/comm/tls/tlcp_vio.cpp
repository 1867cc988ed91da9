// The TLCP layer: the TLCP library bound at run time, client and server
// contexts, handshakes and the socket operations of port kind 7.
//
// The library's contexts and connections are records this layer allocates
// at the sizes of the library's interface that the product was built
// against. The library's version is not asked: a release is not refused for
// its number, so the sizes are those of the interface this layer speaks.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <mutex>

#include "comm/tls/tls_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_file.h"
#include "wv/utl_sys.h"

namespace
{

using wv::tls::set_sock_timeout;
using wv::tls::SigpipeGuard;

constexpr int kProtocolTlcp = 0x0101;
constexpr int kSuiteEccSm4CbcSm3 = 0xE013;
constexpr int kVerifyDepth = 4;
constexpr size_t kPathMax = 256;

constexpr size_t kCtxRecordSize = 504;
constexpr size_t kConnRecordSize = 61288;

struct GmLib {
    void *handle;
    int (*tls_recv)(void *, uint8_t *, size_t, size_t *);
    int (*tls_send)(void *, const uint8_t *, size_t, size_t *);
    int (*tls_ctx_init)(void *, int, int);
    int (*tls_shutdown)(void *);
    int (*tls_init)(void *, const void *);
    int (*tls_set_socket)(void *, int);
    int (*tls_do_handshake)(void *);
    int (*tls_ctx_set_cipher_suites)(void *, const int *, size_t);
    int (*tls_ctx_set_tlcp_server_certificate_and_keys)(void *, const char *, const char *,
                                                        const char *, const char *, const char *);
    int (*tls_ctx_set_ca_certificates)(void *, const char *, int);
    int (*tls_ctx_set_certificate_and_key)(void *, const char *, const char *, const char *);
    int (*gmssl_version_num)(void);
    void (*tls_ctx_cleanup)(void *);
    void (*tls_cleanup)(void *);
};

GmLib g_gm;
std::mutex g_gm_mutex;
void *g_server_ctx = nullptr;
int g_client_init = 0;

#define WV_GM_ENTRY(name)                                                                          \
    {                                                                                              \
#name, reinterpret_cast < void **>(&g_gm.name), true                                       \
    }
struct GmEntry {
    const char *name;
    void **slot;
    // Entries the layer calls; the others are bound when present only.
    bool called;
};
const GmEntry kGmEntries[] = {
    WV_GM_ENTRY(tls_recv),
    WV_GM_ENTRY(tls_send),
    WV_GM_ENTRY(tls_ctx_init),
    WV_GM_ENTRY(tls_shutdown),
    WV_GM_ENTRY(tls_init),
    WV_GM_ENTRY(tls_set_socket),
    WV_GM_ENTRY(tls_do_handshake),
    WV_GM_ENTRY(tls_ctx_set_cipher_suites),
    WV_GM_ENTRY(tls_ctx_set_tlcp_server_certificate_and_keys),
    WV_GM_ENTRY(tls_ctx_set_ca_certificates),
    WV_GM_ENTRY(tls_ctx_set_certificate_and_key),
    {"gmssl_version_num", reinterpret_cast<void **>(&g_gm.gmssl_version_num), false},
    WV_GM_ENTRY(tls_ctx_cleanup),
    WV_GM_ENTRY(tls_cleanup),
};
#undef WV_GM_ENTRY

bool gm_loaded()
{
    return __atomic_load_n(&g_gm.handle, __ATOMIC_ACQUIRE) != nullptr;
}

void msg(const char *text)
{
    aq_fprintf_inner(stderr, "%s", text);
}

bool find_file(const char *dir, const char *file, char *out)
{
    char path[kPathMax + 1];
    int n = snprintf(path, sizeof path, "%s/%s", dir, file);
    if (n < 0 || static_cast<size_t>(n) > kPathMax)
        return false;
    return wv_get_valid_file_name(path, out) == 1;
}

// One leading slash goes when another character follows; a name beginning
// with two slashes or shorter than two characters stays.
const char *strip_user(const char *user)
{
    if (strlen(user) < 2 || user[0] != '/' || user[1] == '/')
        return user;
    return user + 1;
}

void *alloc_record(size_t size)
{
    return calloc(1, size);
}

void restore_timeouts(vio *v)
{
    set_sock_timeout(v->sd, 0, v->recv_timeout_ms);
    set_sock_timeout(v->sd, 1, v->send_timeout_ms);
}

// The handshake on a connection record: both sides alike.
int32_t handshake(void *ctx, vio *v, uint32_t timeout_ms, bool server)
{
    uint32_t old_kind = v->type;
    wv_vio_reset(v, VIO_TYPE_TLCP);
    v->tlcp = nullptr;
    void *conn = alloc_record(kConnRecordSize);
    if (conn == nullptr) {
        msg(server ? "GmSSL malloc tls_conn failed\n" : "GmSSL malloc failure\n");
        wv_vio_reset(v, old_kind);
        return 0;
    }
    SigpipeGuard guard;
    const char *fail = nullptr;
    if (g_gm.tls_init(conn, ctx) != 1)
        fail = "GmSSL tls_init failed\n";
    else if (g_gm.tls_set_socket(conn, static_cast<int>(v->sd)) != 1)
        fail = "GmSSL tls_set_socket failed\n";
    if (fail == nullptr) {
        // Bounded by the time-out, then the port's own time-outs again.
        set_sock_timeout(v->sd, 0, timeout_ms);
        set_sock_timeout(v->sd, 1, timeout_ms);
        int r = g_gm.tls_do_handshake(conn);
        restore_timeouts(v);
        if (r != 1)
            fail = "GmSSL tls_do_handshake failed\n";
    }
    if (fail != nullptr) {
        msg(fail);
        g_gm.tls_cleanup(conn);
        free(conn);
        wv_vio_reset(v, old_kind);
        return 0;
    }
    v->tlcp = conn;
    return 1;
}

void ctx_free(void *ctx)
{
    if (ctx == nullptr)
        return;
    if (gm_loaded())
        g_gm.tls_ctx_cleanup(ctx);
    free(ctx);
}

void server_ctx_drop()
{
    ctx_free(g_server_ctx);
    g_server_ctx = nullptr;
}

void conn_free(vio *v)
{
    if (v->tlcp == nullptr)
        return;
    if (gm_loaded())
        g_gm.tls_cleanup(v->tlcp);
    free(v->tlcp);
    v->tlcp = nullptr;
}

const vio_ops kTlcpOps = {
    vio_gmssl_errno,        vio_gmssl_recv,       vio_gmssl_peek,         vio_gmssl_send,
    vio_gmssl_setkeepalive, vio_gmssl_setnodelay, vio_gmssl_peer_addr,    vio_gmssl_close,
    vio_gmssl_settimeout,   vio_gmssl_free,       vio_gmssl_reset_linger,
};

const comm_kind_tab kTlcpKind = {&kTlcpOps, nullptr, nullptr, nullptr, nullptr,
                                 nullptr,   nullptr, nullptr, nullptr, ctx_free};

} // namespace

extern "C" {

int32_t vio_load_gmssl_lib(void)
{
    std::lock_guard<std::mutex> lk(g_gm_mutex);
    if (gm_loaded())
        return 1;
    void *h = wv_dlopen2("libgmssl.so");
    if (h == nullptr) {
        elog_report_dlerror("libgmssl.so");
        return 0;
    }
    bool ok = true;
    for (const GmEntry &e : kGmEntries) {
        *e.slot = wv_dlsym(h, e.name);
        // A name is missing only when dlsym gave null. Only entries marked as called make the load
        // fail when missing, so gmssl_version_num may be absent.
        ok = ok && (*e.slot != nullptr || !e.called);
    }
    if (!ok) {
        for (const GmEntry &e : kGmEntries)
            *e.slot = nullptr;
        wv_dlclose(h);
        return 0;
    }
    comm_kind_register(VIO_TYPE_TLCP, &kTlcpKind);
    // The handle is published last, with release order. A reader whose gm_loaded() returns true
    // therefore sees every slot stored above and the registered kind.
    __atomic_store_n(&g_gm.handle, h, __ATOMIC_RELEASE);
    return 1;
}

// The handle is swapped to null before the slots are cleared, so gm_loaded() turns false first.
// Callers that check it skip the pointers that are about to vanish.
void vio_close_gmssl_lib(void)
{
    std::lock_guard<std::mutex> lk(g_gm_mutex);
    void *h = __atomic_exchange_n(&g_gm.handle, nullptr, __ATOMIC_ACQ_REL);
    for (const GmEntry &e : kGmEntries)
        *e.slot = nullptr;
    if (h != nullptr)
        wv_dlclose(h);
}

// Client init only loads the library and raises the flag; contexts are made later by
// vio_gmssl_client_startup. A failed load leaves the flag at 0, so a later call tries again.
int32_t vio_gmssl_client_init(void)
{
    if (g_client_init == 1)
        return 1;
    if (vio_load_gmssl_lib() != 1)
        return 0;
    g_client_init = 1;
    return 1;
}

// The library stays loaded while a server context exists; vio_gmssl_server_destroy mirrors this by
// unloading only when the client flag is 0.
void vio_gmssl_client_destroy(void)
{
    if (g_client_init != 1)
        return;
    g_client_init = 0;
    if (g_server_ctx == nullptr)
        vio_close_gmssl_lib();
}

// Returns a new context that the caller owns and frees with vio_gmssl_client_close, or null with
// *code set. A null out_code is redirected to a local scratch value. The second integer argument
// is ignored.
void *vio_gmssl_client_startup(const char *user, int32_t, int32_t *out_code, const char *ssl_dir,
                               const char *key_password)
{
    int32_t scratch = 0;
    int32_t *code = out_code != nullptr ? out_code : &scratch;
    *code = 0;
    if (g_client_init != 1 || !gm_loaded()) {
        *code = VIO_SSL_E_NOT_INIT;
        return nullptr;
    }
    if (key_password == nullptr || key_password[0] == '\0') {
        msg("must provide ssl client key file password!\n");
        *code = VIO_SSL_E_KEY;
        return nullptr;
    }
    char dir[kPathMax + 1];
    // An explicit ssl_dir is used as given; otherwise the directory is ./client_gmssl/ followed by
    // the user with one leading slash stripped. For example, user "/db" gives "./client_gmssl/db",
    // and a null user gives "./client_gmssl/".
    int n = ssl_dir != nullptr && ssl_dir[0] != '\0'
                ? snprintf(dir, sizeof dir, "%s", ssl_dir)
                : snprintf(dir, sizeof dir, "./client_gmssl/%s",
                           strip_user(user != nullptr ? user : ""));
    char ca[kPathMax + 1], cert[kPathMax + 1], key[kPathMax + 1];
    // n at or beyond sizeof dir means snprintf truncated the directory. The three files are then
    // looked up in the order CA, certificate, key, and each missing one reports its own code.
    if (n < 0 || static_cast<size_t>(n) >= sizeof dir || !find_file(dir, "rootcacert.pem", ca)) {
        msg("stat private key fail.\n");
        *code = VIO_SSL_E_NO_CA;
        return nullptr;
    }
    if (!find_file(dir, "clientcert.pem", cert)) {
        msg("stat private cert fail.\n");
        *code = VIO_SSL_E_NO_CERT;
        return nullptr;
    }
    if (!find_file(dir, "clientkey.pem", key)) {
        msg("stat key file fail.\n");
        *code = VIO_SSL_E_NO_KEY;
        return nullptr;
    }
    void *ctx = alloc_record(kCtxRecordSize);
    if (ctx == nullptr) {
        msg("GmSSL client malloc TLS_CTX fail.\n");
        *code = VIO_SSL_E_CTX;
        return nullptr;
    }
    // Exactly one cipher suite is offered, the same one the server context uses.
    const int suites[1] = {kSuiteEccSm4CbcSm3};
    const char *fail = nullptr;
    // Each step runs only if the previous one returned 1, and the first failure picks the message.
    // The third argument is 1 here and 0 in the server init; that is the only difference in how
    // the two contexts are started.
    if (g_gm.tls_ctx_init(ctx, kProtocolTlcp, 1) != 1)
        fail = "GmSSL tls_ctx_init fail.\n";
    else if (g_gm.tls_ctx_set_cipher_suites(ctx, suites, 1) != 1)
        fail = "GmSSL tls_ctx_set_cipher_suites fail.\n";
    else if (g_gm.tls_ctx_set_ca_certificates(ctx, ca, kVerifyDepth) != 1)
        fail = "GmSSL tls_ctx_set_ca_certificates fail.\n";
    else if (g_gm.tls_ctx_set_certificate_and_key(ctx, cert, key, key_password) != 1)
        fail = "GmSSL tls_ctx_set_certificate_and_key fail.\n";
    // ctx_free runs the library's context cleanup before freeing the record, even when the failure
    // came from tls_ctx_init itself.
    if (fail != nullptr) {
        msg(fail);
        ctx_free(ctx);
        *code = VIO_SSL_E_CTX;
        return nullptr;
    }
    return ctx;
}

// A descriptor of 0 is taken to mean the port has no socket. All three checks return 0 without
// touching the port.
int32_t vio_gmssl_client_connect(void *ctx, vio *v, uint32_t timeout_ms)
{
    if (ctx == nullptr || !gm_loaded() || v->sd == 0)
        return 0;
    return handshake(ctx, v, timeout_ms, false);
}

void vio_gmssl_client_close(void *ctx)
{
    ctx_free(ctx);
}

// Returns 0 on success and -1 on any failure. Both passwords are checked before the library is
// even loaded. The three files double_certs.pem, signkey.pem and enckey.pem are required;
// cacert.pem is optional and, when present, turns on CA loading.
int32_t vio_gmssl_server_init_dir(const char *dir, const char *sign_key_password,
                                  const char *enc_key_password)
{
    if (sign_key_password == nullptr || sign_key_password[0] == '\0' ||
        enc_key_password == nullptr || enc_key_password[0] == '\0') {
        msg("GmSSL: must provide password for signkey.pem and enckey.pem\n");
        return -1;
    }
    if (vio_load_gmssl_lib() != 1)
        return -1;
    char certs[kPathMax + 1], sign[kPathMax + 1], enc[kPathMax + 1], ca[kPathMax + 1];
    if (!find_file(dir, "double_certs.pem", certs) || !find_file(dir, "signkey.pem", sign) ||
        !find_file(dir, "enckey.pem", enc))
        return -1;
    bool with_ca = find_file(dir, "cacert.pem", ca);
    // A second init replaces the context; the old one is no longer used for
    // new connections.
    server_ctx_drop();
    // The old context has already been dropped, so from here on any failure leaves no server
    // context and accepts return 0 until a later init succeeds.
    void *ctx = alloc_record(kCtxRecordSize);
    if (ctx == nullptr) {
        msg("GmSSL malloc TLS_CTX failed\n");
        return -1;
    }
    const int suites[1] = {kSuiteEccSm4CbcSm3};
    const char *fail = nullptr;
    if (g_gm.tls_ctx_init(ctx, kProtocolTlcp, 0) != 1)
        fail = "GmSSL tls_ctx_init failed\n";
    else if (g_gm.tls_ctx_set_cipher_suites(ctx, suites, 1) != 1)
        fail = "GmSSL tls_ctx_set_cipher_suites failed\n";
    else if (g_gm.tls_ctx_set_tlcp_server_certificate_and_keys(ctx, certs, sign, sign_key_password,
                                                               enc, enc_key_password) != 1)
        fail = "GmSSL tls_ctx_set_tlcp_server_certificate_and_keys failed\n";
    else if (with_ca && g_gm.tls_ctx_set_ca_certificates(ctx, ca, kVerifyDepth) != 1)
        fail = "GmSSL tls_ctx_set_ca_certificates failed\n";
    if (fail != nullptr) {
        msg(fail);
        ctx_free(ctx);
        return -1;
    }
    // Publishing the context is the last step, so g_server_ctx never points at a half-configured
    // context.
    g_server_ctx = ctx;
    return 0;
}

int32_t vio_gmssl_server_init(const char *sign_key_password, const char *enc_key_password)
{
    return vio_gmssl_server_init_dir("./server_gmssl", sign_key_password, enc_key_password);
}

// Always returns 0. The library is unloaded only when no client side is initialised.
int32_t vio_gmssl_server_destroy(void)
{
    server_ctx_drop();
    if (g_client_init != 1)
        vio_close_gmssl_lib();
    return 0;
}

// Every accepted connection shares the single server context set by the last successful init.
int32_t vio_gmssl_server_accept(vio *v, uint32_t timeout_ms)
{
    if (g_server_ctx == nullptr || !gm_loaded() || v->sd == 0)
        return 0;
    return handshake(g_server_ctx, v, timeout_ms, true);
}

int32_t vio_gmssl_errno(vio *)
{
    return errno;
}

// The library reports success as 1 and puts the byte count in got. Any other result is passed back
// unchanged as a negative or zero length. Without a connection, errno is EBADF and the result is
// -1.
int64_t vio_gmssl_recv(vio *v, void *buf, uint32_t len)
{
    if (v->tlcp == nullptr || !gm_loaded()) {
        errno = EBADF;
        return -1;
    }
    size_t got = 0;
    int r = g_gm.tls_recv(v->tlcp, static_cast<uint8_t *>(buf), len, &got);
    if (r == 1)
        return static_cast<int64_t>(got);
    return r;
}

// Peeks at the bytes waiting on the socket itself, below the TLCP layer and without blocking;
// returns -1 when the port has no descriptor.
int64_t vio_gmssl_peek(vio *v, void *buf, uint32_t len)
{
    if (v->sd == 0)
        return -1;
    return recv(static_cast<int>(v->sd), buf, len, MSG_PEEK | MSG_DONTWAIT);
}

int64_t vio_gmssl_send(vio *v, const void *data, uint32_t len)
{
    if (v->tlcp == nullptr || !gm_loaded()) {
        errno = EBADF;
        return -1;
    }
    SigpipeGuard guard;
    const auto *p = static_cast<const uint8_t *>(data);
    uint32_t sent = 0;
    // The data goes out in pieces of at most VIO_TLCP_PIECE bytes. For example,
    // 2*VIO_TLCP_PIECE+10 bytes take three tls_send calls of PIECE, PIECE and 10 bytes.
    while (sent < len) {
        uint32_t piece = len - sent < VIO_TLCP_PIECE ? len - sent : VIO_TLCP_PIECE;
        size_t now = 0;
        int r = g_gm.tls_send(v->tlcp, p + sent, piece, &now);
        // A count larger than the piece asked for is treated like a failure. Once some bytes went
        // out, the partial count is returned instead of the error, so that a caller's retry does
        // not resend them.
        if (r != 1 || now > piece) {
            // What went already must not be sent again by the caller's retry.
            return sent > 0 ? static_cast<int64_t>(sent) : (r != 1 ? r : -1);
        }
        sent += static_cast<uint32_t>(now);
        // A successful send of 0 bytes ends the loop and returns the partial count, rather than
        // looping forever.
        if (now == 0)
            break;
    }
    return sent;
}

// Keep-alive, no-delay, peer address and time-outs act on the descriptor alone, so they reuse the
// TLS layer's functions.
int32_t vio_gmssl_setkeepalive(vio *v, int32_t on)
{
    return vio_ssl_setkeepalive(v, on);
}

int32_t vio_gmssl_setnodelay(vio *v)
{
    return vio_ssl_setnodelay(v);
}

int32_t vio_gmssl_peer_addr(vio *v, char *text, uint16_t *port, int32_t mac)
{
    return vio_ssl_peer_addr(v, text, port, mac);
}

void vio_gmssl_settimeout(vio *v, int32_t which, uint32_t ms)
{
    vio_ssl_settimeout(v, which, ms);
}

// Does nothing for this kind and reports 0.
int32_t vio_gmssl_reset_linger(vio *)
{
    return 0;
}

// Repeated calls are harmless: the first sets the kind to VIO_TYPE_CLOSED and later calls return 0
// at once.
int32_t vio_gmssl_close(vio *v)
{
    if (v->type == VIO_TYPE_CLOSED)
        return 0;
    int32_t r = 0;
    if (v->tlcp != nullptr && gm_loaded()) {
        SigpipeGuard guard;
        // The shutdown message is skipped when this process has a server context and no client
        // side, and a shutdown failure is only logged. In every case the connection record is
        // freed next.
        bool server_side = g_client_init != 1 && g_server_ctx != nullptr;
        if (!server_side && g_gm.tls_shutdown(v->tlcp) != 1)
            msg("gmssl shutdown failed\n");
    }
    conn_free(v);
    // The descriptor is released only when positive. A negative result is logged with errno, but
    // the port is still marked closed.
    if (static_cast<int64_t>(v->sd) > 0)
        r = vio_release_sock(v);
    if (r < 0)
        aq_fprintf_inner(stderr, "close() failed, error: %d\n", errno);
    v->type = VIO_TYPE_CLOSED;
    return r;
}

// Frees only the TLCP connection record; the socket and the port's kind are left untouched.
void vio_gmssl_free(vio *v)
{
    conn_free(v);
}

} // extern "C"
