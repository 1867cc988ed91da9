// The TLS layer: client and server contexts, handshakes, the peer
// certificate's validity check and the socket operations of port kind 1.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <optional>

#include "comm/tls/tls_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_file.h"

namespace wv::tls
{
namespace
{

// Flag values for SSL_CTX_set_verify and SSL_set_verify: the server ORs both, so a client without
// a certificate fails the handshake, while client contexts pass only kVerifyPeer.
constexpr int kVerifyPeer = 1;
constexpr int kVerifyFailIfNoPeerCert = 2;
constexpr int kFiletypePem = 1;
constexpr int kNidCommonName = 13;
// Results of SSL_get_error that tls_io, the accept loop and vio_ssl_close compare against: the
// want-read and want-write pair means try again, and the other two end the call.
constexpr int kErrorSsl = 1;
constexpr int kErrorWantRead = 2;
constexpr int kErrorWantWrite = 3;
constexpr int kErrorSyscall = 5;
// Command codes that vio_ssl_server_init_dir hands to SSL_CTX_ctrl: one sets the session cache
// size, the other the minimum protocol version.
constexpr int kCtrlSessCacheSize = 42;
constexpr int kCtrlMinProtoVersion = 123;
// The longest path find_file accepts; every path buffer here is kPathMax + 1 bytes so it also
// holds the terminator.
constexpr size_t kPathMax = 256;

// Validity-period errors of the peer's own certificate: accepted by the
// handshake, reported by the login check.
constexpr long kNotYetValid = 9;
constexpr long kExpired = 10;
constexpr long kBadNotBefore = 13;
constexpr long kBadNotAfter = 14;

// Process-wide state: g_server_ctx is set by vio_ssl_server_init_dir, g_http_ctx by
// vio_ssl_http_init and g_client_init by vio_ssl_client_init. Each destroy function unloads the
// libraries only when the other two are unset.
void *g_server_ctx = nullptr;
void *g_http_ctx = nullptr;
int g_client_init = 0;

// The text goes through a "%s" format, so a percent sign in a message is printed as it is.
void msg(const char *text)
{
    aq_fprintf_inner(stderr, "%s", text);
}

// Keeps OpenSSL's own verdict when the check passed, and overrides a failure only for a time error
// at depth 0, the peer's own certificate. An expired peer certificate still completes the
// handshake and is reported later by login_check; an expired CA (err kExpired at depth 1) returns
// 0 and the handshake fails.
int verify_callback(int preverify_ok, void *store)
{
    if (preverify_ok == 1)
        return 1;
    int err = g_ssl.X509_STORE_CTX_get_error(store);
    int depth = g_ssl.X509_STORE_CTX_get_error_depth(store);
    if (depth == 0 &&
        (err == kNotYetValid || err == kExpired || err == kBadNotBefore || err == kBadNotAfter))
        return 1;
    return 0;
}

// Supplies no password: an encrypted key without a configured one fails.
int password_callback(char *, int, int, void *)
{
    return 0;
}

// Installed by vio_ssl_server_accept for handshake-only connections; returning 1 marks each such
// session as not resumable.
int not_resumable_callback(void *, int)
{
    return 1;
}

// dir "/" file, found where it lies or under WV_HOME's "bin"; false when
// missing or too long.
bool find_file(const char *dir, const char *file, char *out)
{
    char path[kPathMax + 1];
    // snprintf returns the length it would have written, so a longer result is caught even though
    // path was filled. Example: "./server_ssl" and "ca-cert.pem" give "./server_ssl/ca-cert.pem",
    // 24 characters, well within kPathMax.
    int n = snprintf(path, sizeof path, "%s/%s", dir, file);
    if (n < 0 || static_cast<size_t>(n) > kPathMax)
        return false;
    // Only a result of exactly 1 counts as found.
    return wv_get_valid_file_name(path, out) == 1;
}

// Drops one or two leading slashes: "/bob" and "//bob" both give "bob". "/", "//" and any name
// that does not start with a slash come back unchanged.
const char *strip_user(const char *user)
{
    size_t n = strlen(user);
    if (n < 2 || user[0] != '/')
        return user;
    if (user[1] != '/')
        return user + 1;
    return n == 2 ? user : user + 2;
}

// The client directory: the configured one, else "./client_ssl/" + user.
bool client_dir(const char *user, const char *ssl_dir, char *out, size_t cap)
{
    // A non-empty ssl_dir wins over the user. Either way, a result that does not fit in cap fails
    // the call instead of leaving a cut path.
    if (ssl_dir != nullptr && ssl_dir[0] != '\0') {
        int n = snprintf(out, cap, "%s", ssl_dir);
        return n >= 0 && static_cast<size_t>(n) < cap;
    }
    // Example: user "/alice" gives "./client_ssl/alice"; a null user gives "./client_ssl/".
    int n = snprintf(out, cap, "./client_ssl/%s", user != nullptr ? strip_user(user) : "");
    return n >= 0 && static_cast<size_t>(n) < cap;
}

// Uses the version-flexible TLS_client_method when the loaded library exports it, else the TLSv1
// one; server_method makes the same choice for the accepting side.
const void *client_method()
{
    return g_ssl.TLS_client_method != nullptr ? g_ssl.TLS_client_method()
                                              : g_ssl.TLSv1_client_method();
}

const void *server_method()
{
    return g_ssl.TLS_server_method != nullptr ? g_ssl.TLS_server_method()
                                              : g_ssl.TLSv1_server_method();
}

// The server's level only raises the context's own: a peer cannot talk the
// client down to weaker keys than its OpenSSL allows by default.
void apply_security_level(void *ctx, int level)
{
    // Example: a context at level 1 stays at 1 for a requested level 0, and goes to 3 for a
    // requested 3.
    if (level > g_ssl.SSL_CTX_get_security_level(ctx))
        g_ssl.SSL_CTX_set_security_level(ctx, level);
}

// With no callback, PEM_read_bio_PrivateKey takes the password argument as the passphrase itself.
// Returns 0 on success and -1 on any failure. The BIO and the local key reference are released on
// every path that got them, and the context keeps its own reference to the key it accepted.
int use_key_with_password(void *ctx, const char *path, const char *password)
{
    void *bio = g_ssl.BIO_new_file(path, "r");
    if (bio == nullptr)
        return -1;
    void *key = g_ssl.PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char *>(password));
    if (key == nullptr) {
        g_ssl.BIO_free(bio);
        return -1;
    }
    int r = g_ssl.SSL_CTX_use_PrivateKey(ctx, key);
    g_ssl.BIO_free(bio);
    g_ssl.EVP_PKEY_free(key);
    return r >= 1 ? 0 : -1;
}

// The common name of a certificate file; false when unreadable.
bool cert_common_name(const char *path, char *cn, int cap)
{
    // Reads only the first certificate in the file. A subject without a common name makes
    // X509_NAME_get_text_by_NID return -1, so the result is false; cap bounds the text copied into
    // cn.
    void *bio = g_ssl.BIO_new_file(path, "r");
    if (bio == nullptr)
        return false;
    void *x = g_ssl.PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    g_ssl.BIO_free(bio);
    if (x == nullptr)
        return false;
    void *name = g_ssl.X509_get_subject_name(x);
    int n = name != nullptr ? g_ssl.X509_NAME_get_text_by_NID(name, kNidCommonName, cn, cap) : -1;
    g_ssl.X509_free(x);
    return n >= 0;
}

// The shared exit for startup failures: prints text when given, frees a half-built context, stores
// the error code and returns nullptr, so callers can return its result directly.
void *fail_ctx(void *ctx, int32_t *code, int32_t value, const char *text)
{
    if (text != nullptr)
        msg(text);
    if (ctx != nullptr)
        g_ssl.SSL_CTX_free(ctx);
    *code = value;
    return nullptr;
}

// The errno values a receive or send time-out set by set_sock_timeout leaves behind a would-block
// result; tls_io and the accept loop use them to tell a time-out from a plain retry.
bool is_timeout_errno(int e)
{
    return e == EAGAIN || e == EWOULDBLOCK || e == ETIMEDOUT;
}

// Puts back the vio's own receive and send time-outs once a handshake that ran under its own
// time-out has finished, whether it succeeded or not.
void restore_timeouts(vio *v)
{
    set_sock_timeout(v->sd, 0, v->recv_timeout_ms);
    set_sock_timeout(v->sd, 1, v->send_timeout_ms);
}

// The name the server's certificate must carry: an address or a host name.
bool set_expected_host(void *ssl, const char *host)
{
    if (host == nullptr || host[0] == '\0')
        return true;
    unsigned char buf[sizeof(in6_addr)];
    if (inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1)
        return g_ssl.X509_VERIFY_PARAM_set1_ip_asc(g_ssl.SSL_get0_param(ssl), host) == 1;
    return g_ssl.SSL_set1_host(ssl, host) == 1;
}

// Maps the finished handshake's verify result onto the vio's codes: the not-yet-valid kinds give
// VIO_SSL_CERT_NOT_YET_VALID and the expired kinds give VIO_SSL_CERT_EXPIRED. Any other result,
// success included, gives 0. These four are exactly the errors verify_callback lets through.
long login_check(void *ssl)
{
    long r = g_ssl.SSL_get_verify_result(ssl);
    if (r == kNotYetValid || r == kBadNotBefore)
        return VIO_SSL_CERT_NOT_YET_VALID;
    if (r == kExpired || r == kBadNotAfter)
        return VIO_SSL_CERT_EXPIRED;
    return 0;
}

// Frees the connection's TLS object and nulls v->tls, so later calls see no connection and a
// second call does nothing. ERR_remove_state runs only when the loaded library provides it.
void drop_conn(vio *v)
{
    if (v->tls != nullptr) {
        g_ssl.SSL_free(v->tls);
        if (g_ssl.ERR_remove_state != nullptr)
            g_ssl.ERR_remove_state(0);
        v->tls = nullptr;
    }
}

// One TLS call with its retries: a socket time-out ends it as a plain
// socket's time-out (ETIMEDOUT, as the plain receive loop reports it and the
// round trip's TCP detect looks for) instead of spinning.
template <class Call> int64_t tls_io(vio *v, bool read, Call call)
{
    // Precondition for every TLS read, peek and send: a live TLS object and loaded libraries;
    // otherwise the call fails with EBADF.
    if (v->tls == nullptr || !ssl_loaded()) {
        errno = EBADF;
        return -1;
    }
    // A call that reaches the socket may write (a read too: an alert, a key
    // update); one served from what was already decrypted does not.
    std::optional<SigpipeGuard> guard;
    if (g_ssl.nosig_method == nullptr && (!read || g_ssl.SSL_pending(v->tls) == 0))
        guard.emplace();
    for (;;) {
        errno = 0;
        int r = call(v->tls);
        if (r > 0 && guard)
            guard->succeeded();
        // Any non-negative result returns as it is, so 0 from SSL_read on a closed connection
        // reaches the caller as zero bytes.
        if (r >= 0)
            return r;
        int sys = errno;
        int e = g_ssl.SSL_get_error(v->tls, r);
        if (e == kErrorWantRead || e == kErrorWantWrite) {
            // Example: SO_RCVTIMEO runs out, the socket read fails with EAGAIN, SSL_read reports
            // want-read, and the caller sees -1 with ETIMEDOUT. A want result with any other errno
            // yields the CPU and retries.
            if (is_timeout_errno(sys)) {
                errno = ETIMEDOUT;
                return -1;
            }
            sched_yield();
            continue;
        }
        // A failure of the socket keeps its own errno; a TLS failure is a
        // reset of the connection for the layers above.
        errno = e == kErrorSyscall && sys != 0 ? sys : ECONNRESET;
        return -1;
    }
}

// The operation table for VIO_TYPE_SSL. It is filled by position, so the order must follow the
// field order of vio_ops.
const vio_ops kTlsOps = {
    vio_ssl_errno,        vio_ssl_recv,       vio_ssl_peek,         vio_ssl_send,
    vio_ssl_setkeepalive, vio_ssl_setnodelay, vio_ssl_peer_addr,    vio_ssl_close,
    vio_ssl_settimeout,   vio_ssl_free,       vio_ssl_reset_linger,
};

// The kind table register_tls_kind installs for VIO_TYPE_SSL: only the operations and the final
// client-close slot are filled.
const comm_kind_tab kTlsKind = {&kTlsOps, nullptr, nullptr, nullptr, nullptr,
                                nullptr,  nullptr, nullptr, nullptr, vio_ssl_client_close};

// The reason the server's certificate was refused, when it was.
void refusal_reason(void *ssl, char *why, size_t cap)
{
    long r = g_ssl.SSL_get_verify_result(ssl);
    // A verify result of 0 writes nothing, so why stays the empty string connect_low put there.
    // Otherwise it gets the library's text when X509_verify_cert_error_string is exported, else
    // the number.
    if (r == 0)
        return;
    const char *text = g_ssl.X509_verify_cert_error_string != nullptr
                           ? g_ssl.X509_verify_cert_error_string(r)
                           : nullptr;
    if (text != nullptr)
        snprintf(why, cap, "%s", text);
    else
        snprintf(why, cap, "certificate verify error %ld", r);
}

// Runs a client handshake on v's socket and returns 1 or 0. The TLS and encrypt-only kinds switch
// the vio's operations to VIO_TYPE_SSL, so later I/O goes through TLS; handshake-only keeps the
// old operations and drops TLS afterwards. On any failure v->tls is freed and the old type comes
// back. use_connect picks SSL_connect over SSL_do_handshake.
int32_t connect_low(void *ctx, vio *v, uint32_t timeout_ms, int32_t kind, const char *host,
                    int32_t *verify, bool use_connect, char *why = nullptr, size_t why_cap = 0)
{
    if (verify != nullptr)
        *verify = 0;
    if (why != nullptr && why_cap > 0)
        why[0] = '\0';
    // An sd of 0 counts as no socket.
    if (ctx == nullptr || !ssl_loaded() || v->sd == 0)
        return 0;
    register_tls_kind();
    uint32_t old_kind = v->type;
    bool switch_ops = kind == VIO_TLS_KIND_TLS || kind == VIO_TLS_KIND_ENCRYPT_ONLY;
    if (switch_ops)
        wv_vio_reset(v, VIO_TYPE_SSL);
    v->tls = g_ssl.SSL_new(ctx);
    if (v->tls == nullptr) {
        msg("SSL_new failure\n");
        vio_ssl_report_errors();
        if (switch_ops)
            wv_vio_reset(v, old_kind);
        return 0;
    }
    g_ssl.SSL_clear(v->tls);
    bool no_signal = false;
    // The expected name is set before the handshake because the certificate is checked against it
    // during the handshake.
    bool ok = set_expected_host(v->tls, host) &&
              attach_socket(v->tls, static_cast<int>(v->sd), &no_signal) == 1;
    if (ok) {
        std::optional<SigpipeGuard> guard;
        if (!no_signal)
            guard.emplace();
        g_ssl.SSL_set_connect_state(v->tls);
        // Both directions get the handshake time-out, so a silent server ends the handshake as a
        // failure instead of blocking.
        set_sock_timeout(v->sd, 0, timeout_ms);
        set_sock_timeout(v->sd, 1, timeout_ms);
        int r = use_connect ? g_ssl.SSL_connect(v->tls) : g_ssl.SSL_do_handshake(v->tls);
        restore_timeouts(v);
        ok = r > 0;
        if (!ok)
            msg(use_connect ? "SSL_connect failure\n" : "SSL_do_handshake failure\n");
    }
    if (!ok) {
        // The reason is read before drop_conn frees the object whose verify result it comes from.
        if (why != nullptr && why_cap > 0 && v->tls != nullptr)
            refusal_reason(v->tls, why, why_cap);
        vio_ssl_report_errors();
        drop_conn(v);
        if (switch_ops)
            wv_vio_reset(v, old_kind);
        return 0;
    }
    if (kind == VIO_TLS_KIND_HANDSHAKE_ONLY) {
        // The port goes on in clear, as the server does: the connection ends
        // here without a close alert, which the server would read as data.
        if (verify != nullptr)
            *verify = static_cast<int32_t>(login_check(v->tls));
        // After this v->tls is null, so a handshake-only connection's certificate result is
        // available only through *verify.
        drop_conn(v);
    }
    return 1;
}

} // namespace

// Called by each init and before each handshake, so the table is in place whichever entry runs
// first.
void register_tls_kind()
{
    comm_kind_register(VIO_TYPE_SSL, &kTlsKind);
}

// which 0 sets the receive time-out and any other value the send time-out. Example: ms 2500 gives
// tv_sec 2 and tv_usec 500000; ms 0 gives a zero timeval, which means no time-out. An sd of 0
// returns -1 without a call.
int set_sock_timeout(uint64_t sd, int which, uint32_t ms)
{
    if (sd == 0)
        return -1;
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return setsockopt(static_cast<int>(sd), SOL_SOCKET, which == 0 ? SO_RCVTIMEO : SO_SNDTIMEO, &tv,
                      sizeof tv);
}

} // namespace wv::tls

using namespace wv::tls;

extern "C" {

// Repeated calls return 1 at once. The flag is set only after every step succeeded, so a failed
// call can simply be retried.
int32_t vio_ssl_client_init(const char *libssl_path)
{
    if (g_client_init == 1)
        return 1;
    if (vio_load_ssl_lib_client(libssl_path) != 1)
        return 0;
    if (vio_ssl_libray_init() != 1 || vio_ssl_load_error_strings() != 1)
        return 0;
    register_tls_kind();
    make_locks();
    g_client_init = 1;
    return 1;
}

// Clears the flag first; the libraries are closed only when no server or HTTPS context remains.
void vio_ssl_client_destroy(void)
{
    if (g_client_init != 1)
        return;
    g_client_init = 0;
    // A server or HTTPS context of a host program still uses the libraries.
    if (g_server_ctx == nullptr && g_http_ctx == nullptr)
        vio_close_ssl_lib();
}

// Builds a client context for mutual authentication from one directory, which must hold
// ca-cert.pem, client-cert.pem and client-key.pem. The certificate's common name must equal the
// user with its leading slashes stripped: user "/Alice" with CN "alice" passes when case_sensitive
// is 0 and fails when it is 1. Each failure stores its own code and returns nullptr.
void *vio_ssl_client_startup(const char *user, int32_t case_sensitive, int32_t *out_code,
                             const char *ssl_dir, const char *key_password, int32_t security_level)
{
    // The scratch slot lets callers pass a null out_code.
    int32_t scratch = 0;
    int32_t *code = out_code != nullptr ? out_code : &scratch;
    *code = 0;
    if (g_client_init != 1 || !ssl_loaded())
        return fail_ctx(nullptr, code, VIO_SSL_E_NOT_INIT, nullptr);
    if (user == nullptr)
        user = "";
    char dir[kPathMax + 1];
    char ca[kPathMax + 1], cert[kPathMax + 1], key[kPathMax + 1];
    if (!client_dir(user, ssl_dir, dir, sizeof dir) || !find_file(dir, "ca-cert.pem", ca))
        return fail_ctx(nullptr, code, VIO_SSL_E_NO_CA, "stat private key fail.\n");
    if (!find_file(dir, "client-cert.pem", cert))
        return fail_ctx(nullptr, code, VIO_SSL_E_NO_CERT, "stat private cert fail.\n");
    // Room for a 128-character common name and its terminator.
    char cn[129] = "";
    if (!cert_common_name(cert, cn, sizeof cn))
        return fail_ctx(nullptr, code, VIO_SSL_E_NO_CERT, "read private cert fail.\n");
    const char *name = strip_user(user);
    if (case_sensitive != 0 && strcmp(cn, name) != 0)
        return fail_ctx(nullptr, code, VIO_SSL_E_USER, "case sense user compare fail.\n");
    if (case_sensitive == 0 && strcasecmp(cn, name) != 0)
        return fail_ctx(nullptr, code, VIO_SSL_E_USER, "case insense user compare fail.\n");
    if (!find_file(dir, "client-key.pem", key))
        return fail_ctx(nullptr, code, VIO_SSL_E_NO_KEY, "stat key file fail.\n");
    void *ctx = g_ssl.SSL_CTX_new(client_method());
    if (ctx == nullptr) {
        vio_ssl_report_errors();
        return fail_ctx(nullptr, code, VIO_SSL_E_CTX, nullptr);
    }
    // With verify_callback, an expired server certificate still connects and is reported by the
    // login check instead.
    g_ssl.SSL_CTX_set_verify(ctx, kVerifyPeer, verify_callback);
    g_ssl.SSL_CTX_set_default_passwd_cb(ctx, password_callback);
    // Only the directory's CA is trusted: falling back to the system store
    // would accept any server a public CA certified.
    if (g_ssl.SSL_CTX_load_verify_locations(ctx, ca, nullptr) != 1) {
        vio_ssl_report_errors();
        return fail_ctx(ctx, code, VIO_SSL_E_CA_LOAD, "SSL_CTX_load_verify_locations fail.\n");
    }
    apply_security_level(ctx, security_level);
    if (g_ssl.SSL_CTX_use_certificate_chain_file(ctx, cert) < 1) {
        vio_ssl_report_errors();
        return fail_ctx(ctx, code, VIO_SSL_E_CHAIN, "SSL_CTX_use_certificate_chain_file fail.\n");
    }
    // A non-empty password takes the BIO path, which hands it to the PEM reader; otherwise the
    // file loader runs with password_callback, which supplies none.
    if (key_password != nullptr && key_password[0] != '\0') {
        if (use_key_with_password(ctx, key, key_password) < 0) {
            vio_ssl_report_errors();
            return fail_ctx(ctx, code, VIO_SSL_E_KEY,
                            "vio_ssl_ctx_use_privatekey_file_pass fail.\n");
        }
    } else if (g_ssl.SSL_CTX_use_PrivateKey_file(ctx, key, kFiletypePem) < 1) {
        vio_ssl_report_errors();
        return fail_ctx(ctx, code, VIO_SSL_E_KEY, "SSL_CTX_use_PrivateKey_file fail.\n");
    }
    // Fails when the loaded key does not belong to the certificate just loaded.
    if (g_ssl.SSL_CTX_check_private_key(ctx) != 1) {
        vio_ssl_report_errors();
        return fail_ctx(ctx, code, VIO_SSL_E_KEY_MISMATCH, "SSL_CTX_check_private_key fail.\n");
    }
    return ctx;
}

void *vio_ssl_client_startup_only_encryption_ex(const char *user, const char *ssl_dir,
                                                int32_t *out_code)
{
    int32_t scratch = 0;
    int32_t *code = out_code != nullptr ? out_code : &scratch;
    *code = 0;
    if (!ssl_loaded())
        return fail_ctx(nullptr, code, VIO_SSL_E_NOT_INIT, nullptr);
    void *ctx = g_ssl.SSL_CTX_new(client_method());
    if (ctx == nullptr) {
        vio_ssl_report_errors();
        return fail_ctx(nullptr, code, VIO_SSL_E_CTX, nullptr);
    }
    g_ssl.SSL_CTX_set_verify(ctx, kVerifyPeer, verify_callback);
    char dir[kPathMax + 1];
    char ca[kPathMax + 1];
    // Example: a null user with an empty ssl_dir skips the directory and uses the default paths;
    // an empty but non-null user still looks in "./client_ssl/".
    bool have_dir = (user != nullptr || (ssl_dir != nullptr && ssl_dir[0] != '\0')) &&
                    client_dir(user, ssl_dir, dir, sizeof dir);
    int r = have_dir && find_file(dir, "ca-cert.pem", ca)
                ? g_ssl.SSL_CTX_load_verify_locations(ctx, ca, nullptr)
                : g_ssl.SSL_CTX_set_default_verify_paths(ctx);
    if (r != 1) {
        vio_ssl_report_errors();
        return fail_ctx(ctx, code, VIO_SSL_E_CA_LOAD, "SSL_CTX_load_verify_locations fail.\n");
    }
    return ctx;
}

void *vio_ssl_client_startup_only_encryption(int32_t *out_code)
{
    return vio_ssl_client_startup_only_encryption_ex(nullptr, nullptr, out_code);
}

// Loads the libraries itself, then builds a context trusting the system store with no callback, so
// any verify failure, expiry included, fails the handshake.
void *vio_ssl_client_init_ex(int32_t *out_code)
{
    int32_t scratch = 0;
    int32_t *code = out_code != nullptr ? out_code : &scratch;
    *code = 0;
    if (vio_ssl_client_init(nullptr) != 1)
        return fail_ctx(nullptr, code, VIO_SSL_E_NOT_INIT, nullptr);
    void *ctx = g_ssl.SSL_CTX_new(client_method());
    if (ctx == nullptr) {
        vio_ssl_report_errors();
        return fail_ctx(nullptr, code, VIO_SSL_E_CTX, nullptr);
    }
    g_ssl.SSL_CTX_set_verify(ctx, kVerifyPeer, nullptr);
    if (g_ssl.SSL_CTX_set_default_verify_paths(ctx) != 1) {
        vio_ssl_report_errors();
        return fail_ctx(ctx, code, VIO_SSL_E_CA_LOAD, nullptr);
    }
    return ctx;
}

int32_t vio_ssl_client_connect_host(void *ctx, vio *v, uint32_t timeout_ms, int32_t kind,
                                    const char *host, int32_t *verify)
{
    return connect_low(ctx, v, timeout_ms, kind, host, verify, false);
}

int32_t vio_ssl_client_connect_why(void *ctx, vio *v, uint32_t timeout_ms, int32_t kind,
                                   const char *host, int32_t *verify, char *why, size_t why_cap)
{
    return connect_low(ctx, v, timeout_ms, kind, host, verify, false, why, why_cap);
}

// With no host the server's certificate is checked only against the trusted CAs, not against a
// name.
int32_t vio_ssl_client_connect(void *ctx, vio *v, uint32_t timeout_ms, int32_t kind)
{
    return connect_low(ctx, v, timeout_ms, kind, nullptr, nullptr, false);
}

// The one client entry that runs SSL_connect, always with the full TLS kind and no name check.
int32_t vio_ssl_client_connect_ex(void *ctx, vio *v, uint32_t timeout_ms)
{
    return connect_low(ctx, v, timeout_ms, VIO_TLS_KIND_TLS, nullptr, nullptr, true);
}

// Only the TLS and encrypt-only kinds keep a TLS object after the handshake; handshake-only
// returns 0 here.
int32_t vio_ssl_client_login_verify(vio *v, int32_t kind)
{
    if (kind != VIO_TLS_KIND_TLS && kind != VIO_TLS_KIND_ENCRYPT_ONLY)
        return 0;
    if (v->tls == nullptr || !ssl_loaded())
        return 0;
    return static_cast<int32_t>(login_check(v->tls));
}

// Frees a context made by the client startup functions; kTlsKind's client-close slot also points
// here.
void vio_ssl_client_close(void *ctx)
{
    if (ctx != nullptr && ssl_loaded())
        g_ssl.SSL_CTX_free(ctx);
}

// Returns 0 on success or when a server context already exists, and -1 on failure. The library
// load runs before that check, so it runs again on every call.
int32_t vio_ssl_server_init_dir(const char *dir, int32_t min_protocol_version,
                                int32_t security_level)
{
    if (vio_load_ssl_lib() != 1)
        return -1;
    if (g_server_ctx != nullptr)
        return 0;
    char ca[kPathMax + 1], cert[kPathMax + 1], key[kPathMax + 1];
    if (!find_file(dir, "ca-cert.pem", ca) || !find_file(dir, "server-cert.pem", cert) ||
        !find_file(dir, "server-key.pem", key))
        return -1;
    vio_ssl_libray_init();
    vio_ssl_load_error_strings();
    register_tls_kind();
    void *ctx = g_ssl.SSL_CTX_new(server_method());
    if (ctx == nullptr) {
        vio_ssl_report_errors();
        return -1;
    }
    // Sets the server's session cache size to 128.
    g_ssl.SSL_CTX_ctrl(ctx, kCtrlSessCacheSize, 128, nullptr);
    // The client must show a certificate; verify_callback still lets an expired one through for
    // the login check to report.
    g_ssl.SSL_CTX_set_verify(ctx, kVerifyPeer | kVerifyFailIfNoPeerCert, verify_callback);
    g_ssl.SSL_CTX_set_default_passwd_cb(ctx, password_callback);
    if (g_ssl.SSL_CTX_load_verify_locations(ctx, ca, nullptr) != 1) {
        vio_ssl_report_errors();
        g_ssl.SSL_CTX_free(ctx);
        return -1;
    }
    apply_security_level(ctx, security_level);
    if (g_ssl.SSL_CTX_use_certificate_chain_file(ctx, cert) < 1) {
        vio_ssl_report_errors();
        g_ssl.SSL_CTX_free(ctx);
        return -1;
    }
    if (g_ssl.SSL_CTX_use_PrivateKey_file(ctx, key, kFiletypePem) < 1) {
        aq_fprintf_inner(stderr, "get private key from '%s' fail.\n", key);
        vio_ssl_report_errors();
        g_ssl.SSL_CTX_free(ctx);
        return -1;
    }
    if (g_ssl.SSL_CTX_check_private_key(ctx) != 1) {
        vio_ssl_report_errors();
        g_ssl.SSL_CTX_free(ctx);
        return -1;
    }
    make_locks();
    // A rejected minimum version only warns: the context is still installed and keeps the
    // library's default minimum.
    if (min_protocol_version != 0 &&
        g_ssl.SSL_CTX_ctrl(ctx, kCtrlMinProtoVersion, min_protocol_version, nullptr) < 1) {
        aq_fprintf_inner(stderr,
                         "set SSL_CTRL_SET_MIN_PROTO_VERSION: 0x%x failed, please upgrade %s and "
                         "%s version\n",
                         static_cast<unsigned>(min_protocol_version), "libcrypto.so", "libssl.so");
        elog_report_ex(ELOG_WARNING,
                       "set SSL_CTRL_SET_MIN_PROTO_VERSION: 0x%x failed, please upgrade  %s and "
                       "%s version\n",
                       static_cast<unsigned>(min_protocol_version), "libcrypto.so", "libssl.so");
    }
    // Published only after every step, so a failed init leaves g_server_ctx null and a later call
    // starts over.
    g_server_ctx = ctx;
    return 0;
}

int32_t vio_ssl_server_init(int32_t min_protocol_version, int32_t security_level)
{
    return vio_ssl_server_init_dir("./server_ssl", min_protocol_version, security_level);
}

// Always returns 0, even when no context existed.
int32_t vio_ssl_server_destroy(void)
{
    if (g_server_ctx != nullptr && ssl_loaded())
        g_ssl.SSL_CTX_free(g_server_ctx);
    g_server_ctx = nullptr;
    // The client side of the same process still uses the libraries.
    if (g_client_init != 1 && g_http_ctx == nullptr)
        vio_close_ssl_lib();
    return 0;
}

// Loads the libraries only when neither the server nor the client side already did. The context
// trusts the system store with no callback, so an expired site certificate fails the handshake.
int32_t vio_ssl_http_init(void)
{
    if (g_http_ctx != nullptr)
        return 1;
    if (g_server_ctx == nullptr && g_client_init != 1) {
        if (vio_load_ssl_lib() != 1 || vio_ssl_libray_init() != 1 ||
            vio_ssl_load_error_strings() != 1)
            return 0;
        make_locks();
    }
    register_tls_kind();
    void *ctx = g_ssl.SSL_CTX_new(client_method());
    if (ctx == nullptr) {
        vio_ssl_report_errors();
        return 0;
    }
    g_ssl.SSL_CTX_set_verify(ctx, kVerifyPeer, nullptr);
    if (g_ssl.SSL_CTX_set_default_verify_paths(ctx) != 1) {
        vio_ssl_report_errors();
        g_ssl.SSL_CTX_free(ctx);
        return 0;
    }
    g_http_ctx = ctx;
    return 1;
}

int32_t vio_ssl_http_connect_host(vio *v, uint32_t timeout_ms, const char *host)
{
    // A trusted certificate proves nothing unless it names the server meant:
    // without a name to check, any site a public CA certified would do.
    if (g_http_ctx == nullptr || host == nullptr || host[0] == '\0')
        return 0;
    // Runs SSL_connect with the full TLS kind; the name check comes from the host passed in.
    return connect_low(g_http_ctx, v, timeout_ms, VIO_TLS_KIND_TLS, host, nullptr, true);
}

int32_t vio_ssl_http_connect(vio *v, uint32_t timeout_ms)
{
    if (g_http_ctx == nullptr || v->sd == 0)
        return 0;
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    char host[INET6_ADDRSTRLEN] = "";
    if (getpeername(static_cast<int>(v->sd), reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    const void *addr = nullptr;
    if (sa.ss_family == AF_INET)
        addr = &reinterpret_cast<const sockaddr_in *>(&sa)->sin_addr;
    else if (sa.ss_family == AF_INET6)
        addr = &reinterpret_cast<const sockaddr_in6 *>(&sa)->sin6_addr;
    // Peers of other address families cannot be named and fail.
    if (addr == nullptr || inet_ntop(sa.ss_family, addr, host, sizeof host) == nullptr) {
        msg("SSL_connect failure\n");
        return 0;
    }
    return vio_ssl_http_connect_host(v, timeout_ms, host);
}

void vio_ssl_http_destroy(void)
{
    if (g_http_ctx != nullptr && ssl_loaded())
        g_ssl.SSL_CTX_free(g_http_ctx);
    g_http_ctx = nullptr;
    // The libraries close only when no server context and no client init remain.
    if (g_server_ctx == nullptr && g_client_init != 1)
        vio_close_ssl_lib();
}

// The accepting mirror of connect_low, with its own retry loop in place of tls_io. Returns 1 or 0;
// on failure v->tls is freed and the vio's old type is restored.
int32_t vio_ssl_server_accept(vio *v, uint32_t timeout_ms, int32_t kind)
{
    if (g_server_ctx == nullptr || !ssl_loaded() || v->sd == 0)
        return 0;
    uint32_t old_kind = v->type;
    bool switch_ops = kind == VIO_TLS_KIND_TLS || kind == VIO_TLS_KIND_ENCRYPT_ONLY;
    if (switch_ops)
        wv_vio_reset(v, VIO_TYPE_SSL);
    v->tls = g_ssl.SSL_new(g_server_ctx);
    if (v->tls == nullptr) {
        msg("SSL_new failure\n");
        vio_ssl_report_errors();
        if (switch_ops)
            wv_vio_reset(v, old_kind);
        return 0;
    }
    g_ssl.SSL_clear(v->tls);
    // No session tickets: the client never resumes, and after a kind-2
    // handshake a ticket would arrive where the client reads plain frames.
    if (g_ssl.SSL_set_num_tickets != nullptr)
        g_ssl.SSL_set_num_tickets(v->tls, 0);
    // Handshake-only sessions are marked not resumable when the loaded library offers the setter.
    if (kind == VIO_TLS_KIND_HANDSHAKE_ONLY && g_ssl.SSL_set_not_resumable_session_callback)
        g_ssl.SSL_set_not_resumable_session_callback(v->tls, not_resumable_callback);
    // Encryption only: the client has no certificate to show.
    if (kind == VIO_TLS_KIND_ENCRYPT_ONLY)
        g_ssl.SSL_set_verify(v->tls, 0, nullptr);
    bool no_signal = false;
    bool ok = attach_socket(v->tls, static_cast<int>(v->sd), &no_signal) == 1;
    if (ok) {
        std::optional<SigpipeGuard> guard;
        if (!no_signal)
            guard.emplace();
        g_ssl.SSL_set_accept_state(v->tls);
        set_sock_timeout(v->sd, 0, timeout_ms);
        set_sock_timeout(v->sd, 1, timeout_ms);
        // A want-read or want-write result retries after a yield unless errno shows a time-out.
        // Example: a client silent past timeout_ms makes the read fail with EAGAIN, and the accept
        // fails.
        for (;;) {
            errno = 0;
            int r = g_ssl.SSL_do_handshake(v->tls);
            if (r > 0)
                break;
            int sys = errno;
            int e = g_ssl.SSL_get_error(v->tls, r);
            if ((e == kErrorWantRead || e == kErrorWantWrite) && !is_timeout_errno(sys)) {
                sched_yield();
                continue;
            }
            msg("SSL_do_handshake failure\n");
            ok = false;
            break;
        }
        restore_timeouts(v);
    }
    if (!ok) {
        vio_ssl_report_errors();
        drop_conn(v);
        if (switch_ops)
            wv_vio_reset(v, old_kind);
        return 0;
    }
    // As on the client side, the port goes on in clear after a handshake-only exchange.
    if (kind == VIO_TLS_KIND_HANDSHAKE_ONLY)
        drop_conn(v);
    return 1;
}

// Needs a server context, then applies the same certificate check as the client side.
int32_t vio_ssl_server_login_verify(vio *v, int32_t kind)
{
    if (g_server_ctx == nullptr)
        return 0;
    return vio_ssl_client_login_verify(v, kind);
}

// Returns the calling thread's errno, which tls_io set on failure.
int32_t vio_ssl_errno(vio *)
{
    return errno;
}

int64_t vio_ssl_recv(vio *v, void *buf, uint32_t len)
{
    // SSL_read takes an int, so a length above INT_MAX is clamped: len 0x80000000 reads at most
    // 0x7FFFFFFF bytes.
    int n = len > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(len);
    return tls_io(v, true, [&](void *s) { return g_ssl.SSL_read(s, buf, n); });
}

int64_t vio_ssl_peek(vio *v, void *buf, uint32_t len)
{
    if (v->tls == nullptr || !ssl_loaded()) {
        errno = EBADF;
        return -1;
    }
    // A peek must not wait: with nothing decrypted and nothing on the socket
    // it answers as a non-blocking socket does.
    if (g_ssl.SSL_pending(v->tls) == 0) {
        // A zero poll time-out checks without waiting. Only a result of 0 gives EAGAIN; readiness
        // or a poll error falls through to SSL_peek.
        pollfd p = {static_cast<int>(v->sd), POLLIN, 0};
        if (poll(&p, 1, 0) == 0) {
            errno = EAGAIN;
            return -1;
        }
    }
    int n = len > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(len);
    return tls_io(v, true, [&](void *s) { return g_ssl.SSL_peek(s, buf, n); });
}

int64_t vio_ssl_send(vio *v, const void *data, uint32_t len)
{
    // The same clamp as the receive side, since SSL_write also takes an int length.
    int n = len > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(len);
    return tls_io(v, false, [&](void *s) { return g_ssl.SSL_write(s, data, n); });
}

int32_t vio_ssl_setkeepalive(vio *v, int32_t on)
{
    // Any non-zero on turns keepalive on; a failure prints a warning and returns -1.
    int flag = on != 0 ? 1 : 0;
    if (setsockopt(static_cast<int>(v->sd), SOL_SOCKET, SO_KEEPALIVE, &flag, sizeof flag) != 0) {
        msg("warning: Couldn't set socket option for set keeplive.\n");
        return -1;
    }
    return 0;
}

int32_t vio_ssl_setnodelay(vio *v)
{
    int one = 1;
    // Sets TCP_NODELAY on the raw socket, under the TLS layer; a failure prints a warning and
    // returns -1.
    if (setsockopt(static_cast<int>(v->sd), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        msg("warning: Couldn't set socket option for set nodelay.\n");
        return -1;
    }
    return 0;
}

int32_t vio_ssl_peer_addr(vio *v, char *text, uint16_t *port, int32_t)
{
    // The peer address is stored in v->peer_sockaddr, which must hold a sockaddr_in6. text gets
    // the numeric address, or an empty string for other families, and port is always set to 0.
    // Returns 1 when getpeername fails.
    socklen_t sl = sizeof(sockaddr_in6);
    auto *sa = reinterpret_cast<sockaddr *>(v->peer_sockaddr);
    if (getpeername(static_cast<int>(v->sd), sa, &sl) != 0) {
        aq_fprintf_inner(stderr, "getpeername, error: %d", errno);
        return 1;
    }
    char buf[INET6_ADDRSTRLEN] = "";
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(sa)->sin_addr, buf, sizeof buf);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(sa)->sin6_addr, buf, sizeof buf);
    snprintf(text, VIO_PEER_TEXT_SIZE, "%s", buf);
    *port = 0;
    return 0;
}

int32_t vio_ssl_close(vio *v)
{
    // A second close of the same vio returns 0 and does nothing.
    if (v->type == VIO_TYPE_CLOSED)
        return 0;
    int32_t r = 0;
    if (v->tls != nullptr && ssl_loaded()) {
        std::optional<SigpipeGuard> guard;
        if (g_ssl.nosig_method == nullptr)
            guard.emplace();
        // A close alert is sent only when the last TLS error was not a fatal SSL or system one.
        int e = g_ssl.SSL_get_error(v->tls, 0);
        if (e != kErrorSsl && e != kErrorSyscall) {
            g_ssl.SSL_set_shutdown(v->tls, 3);
            r = g_ssl.SSL_shutdown(v->tls);
        }
    }
    // When there is a socket, the release result replaces the shutdown result as the return value.
    if (static_cast<int64_t>(v->sd) > 0)
        r = vio_release_sock(v);
    if (r < 0) {
        aq_fprintf_inner(stderr, "close() failed, error: %d\n", errno);
        vio_ssl_report_errors();
    }
    // Marked closed even when the release failed; the TLS object itself is freed later by
    // vio_ssl_free.
    v->type = VIO_TYPE_CLOSED;
    return r;
}

void vio_ssl_settimeout(vio *v, int32_t which, uint32_t ms)
{
    // Stored in the vio so restore_timeouts can put it back after a handshake.
    if (which == 0)
        v->recv_timeout_ms = ms;
    else
        v->send_timeout_ms = ms;
    set_sock_timeout(v->sd, which, ms);
}

void vio_ssl_free(vio *v)
{
    // Drops the TLS object only while the libraries are loaded.
    if (ssl_loaded())
        drop_conn(v);
}

// There is no linger setting to reset; this always returns 0.
int32_t vio_ssl_reset_linger(vio *)
{
    return 0;
}

uint32_t vio_ssl_type(vio *v)
{
    return v->type;
}

uint64_t vio_ssl_fd(vio *v)
{
    return v->sd;
}

} // extern "C"
