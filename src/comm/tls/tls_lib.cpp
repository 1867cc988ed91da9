// OpenSSL bound at run time: the entry-point table, library loading and the
// error queue's report.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/socket.h>

#include <mutex>

#include "comm/tls/tls_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_mem.h"
#include "wv/os_mutex.h"
#include "wv/os_thread.h"
#include "wv/utl_sys.h"

namespace wv::tls
{

// A global, so every handle and entry point starts as null until vio_load_ssl_lib_low fills them.
SslLib g_ssl;

namespace
{

// Serialises load, close and make_locks; readers check the handles with atomic loads instead of
// taking it.
std::mutex g_load_mutex;

enum Lib : uint8_t { kCrypto, kSsl };
// Initialiser entries are not checked one by one: the load accepts either OPENSSL_init_ssl or the
// older pair of SSL_library_init and SSL_load_error_strings.
enum Need : uint8_t { kRequired, kOptional, kInitialiser };

// offset locates the entry's field inside SslLib, and lib chooses which of the two handles dlsym
// searches.
struct Entry {
    const char *name;
    Lib lib;
    Need need;
    size_t offset;
};

// offsetof ties the looked-up name to the field of the same name, so a misspelt entry fails to
// compile instead of filling the wrong slot.
#define WV_TLS_ENTRY(name, lib, need)                                                              \
    {                                                                                              \
#name, lib, need, offsetof(SslLib, name)                                                   \
    }

// Every entry point this layer calls. The host check and the verification
// mode per connection are required: a TLS connection that cannot check its
// peer's name is not made.
const Entry kEntries[] = {
    WV_TLS_ENTRY(ERR_get_error_line_data, kCrypto, kRequired),
    WV_TLS_ENTRY(ERR_error_string_n, kCrypto, kRequired),
    WV_TLS_ENTRY(ERR_remove_state, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_new_file, kCrypto, kRequired),
    WV_TLS_ENTRY(BIO_free, kCrypto, kRequired),
    WV_TLS_ENTRY(PEM_read_bio_X509, kCrypto, kRequired),
    WV_TLS_ENTRY(X509_STORE_CTX_get_current_cert, kCrypto, kRequired),
    WV_TLS_ENTRY(X509_STORE_CTX_get_error, kCrypto, kRequired),
    WV_TLS_ENTRY(X509_STORE_CTX_get_error_depth, kCrypto, kRequired),
    WV_TLS_ENTRY(X509_verify_cert_error_string, kCrypto, kOptional),
    WV_TLS_ENTRY(X509_get_subject_name, kCrypto, kRequired),
    WV_TLS_ENTRY(X509_NAME_get_text_by_NID, kCrypto, kRequired),
    WV_TLS_ENTRY(X509_free, kCrypto, kRequired),
    WV_TLS_ENTRY(SSL_library_init, kSsl, kInitialiser),
    WV_TLS_ENTRY(SSL_load_error_strings, kSsl, kInitialiser),
    WV_TLS_ENTRY(OPENSSL_init_ssl, kSsl, kInitialiser),
    WV_TLS_ENTRY(SSL_CTX_ctrl, kSsl, kRequired),
    WV_TLS_ENTRY(TLSv1_server_method, kSsl, kOptional),
    WV_TLS_ENTRY(TLSv1_client_method, kSsl, kOptional),
    WV_TLS_ENTRY(TLS_server_method, kSsl, kOptional),
    WV_TLS_ENTRY(TLS_client_method, kSsl, kOptional),
    WV_TLS_ENTRY(SSL_CTX_new, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_CTX_set_verify, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_CTX_load_verify_locations, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_CTX_set_default_verify_paths, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_CTX_free, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_CTX_use_certificate_chain_file, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_CTX_use_PrivateKey_file, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_CTX_check_private_key, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_new, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_clear, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_set_fd, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_set_accept_state, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_set_connect_state, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_do_handshake, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_connect, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_free, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_read, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_peek, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_write, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_pending, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_set_shutdown, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_shutdown, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_get_error, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_get_verify_result, kSsl, kRequired),
    WV_TLS_ENTRY(PEM_read_bio_PrivateKey, kCrypto, kRequired),
    WV_TLS_ENTRY(SSL_CTX_use_PrivateKey, kSsl, kRequired),
    WV_TLS_ENTRY(EVP_PKEY_free, kCrypto, kRequired),
    WV_TLS_ENTRY(SSL_set_not_resumable_session_callback, kSsl, kOptional),
    WV_TLS_ENTRY(SSL_CTX_set_default_passwd_cb, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_CTX_set_security_level, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_CTX_get_security_level, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_set1_host, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_get0_param, kSsl, kRequired),
    WV_TLS_ENTRY(X509_VERIFY_PARAM_set1_ip_asc, kCrypto, kRequired),
    WV_TLS_ENTRY(SSL_set_verify, kSsl, kRequired),
    WV_TLS_ENTRY(SSL_set_num_tickets, kSsl, kOptional),
    WV_TLS_ENTRY(BIO_get_new_index, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_meth_new, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_meth_free, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_meth_set_write, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_meth_set_read, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_meth_set_ctrl, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_new, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_set_data, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_get_data, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_set_init, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_set_flags, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_clear_flags, kCrypto, kOptional),
    WV_TLS_ENTRY(BIO_test_flags, kCrypto, kOptional),
    WV_TLS_ENTRY(SSL_set_bio, kSsl, kOptional),
    WV_TLS_ENTRY(CRYPTO_num_locks, kCrypto, kOptional),
    WV_TLS_ENTRY(CRYPTO_set_id_callback, kCrypto, kOptional),
    WV_TLS_ENTRY(CRYPTO_set_locking_callback, kCrypto, kOptional),
};

#undef WV_TLS_ENTRY

// Every SslLib field an entry names is pointer-sized, so each can be reached as a void* at its
// offset. The returned reference lets callers both read and write the slot.
void *&slot(const Entry &e)
{
    return *reinterpret_cast<void **>(reinterpret_cast<char *>(&g_ssl) + e.offset);
}

// Clears only the fields listed in kEntries; the two handles and nosig_method are reset by their
// own code.
void clear_table()
{
    for (const Entry &e : kEntries)
        slot(e) = nullptr;
}

// Takes a null-terminated list and returns the first library that opens, or null when none does.
void *open_first(const char *const *names)
{
    for (; *names != nullptr; names++) {
        void *h = wv_dlopen2(*names);
        if (h != nullptr)
            return h;
    }
    return nullptr;
}

// Unversioned names first (the -dev packages give them), then the release
// this library is built for. NSS's "libssl3.so" is another library.
const char *const kCryptoNames[] = {"libcrypto.so", "libcrypto.so.3", nullptr};
const char *const kSslNames[] = {"libssl.so", "libssl.so.3", nullptr};

// OpenSSL's socket stage writes with write(): a peer that went away raises
// SIGPIPE, which would end a host program that never asked for it. Holding
// the signal around each call costs two system calls a call, a tenth of a
// small round trip; this stage sends with MSG_NOSIGNAL instead. It keeps the
// socket stage's conventions: the descriptor is the port's (never closed
// here), time-outs and interruptions are retries the caller sees as
// want-read or want-write with errno kept, a read of 0 is the end.
constexpr int kBioFlagsRead = 0x01;
constexpr int kBioFlagsWrite = 0x02;
constexpr int kBioFlagsRetryAll = 0x0F; // read, write, special, should-retry
constexpr int kBioFlagsShouldRetry = 0x08;
constexpr int kBioFlagsInEof = 0x800;
// Combined with the index from BIO_get_new_index to form the stage's type in make_nosig_method.
constexpr int kBioTypeDescriptor = 0x0100;
constexpr int kBioTypeSourceSink = 0x0400;
// The control commands answered by stage_ctrl; every other command gets 0.
constexpr int kBioCtrlEof = 2;
constexpr int kBioCtrlGetClose = 8;
constexpr int kBioCtrlSetClose = 9;
constexpr int kBioCtrlFlush = 11;
constexpr int kBioCGetFd = 105;

// These errno values make a failed call a retry rather than an error. For example, a recv cut
// short by SO_RCVTIMEO fails with EAGAIN, so the stage sets read-retry and the library reports
// want-read.
bool retryable(int e)
{
    return e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == EINPROGRESS || e == EALREADY ||
           e == ENOTCONN;
}

// attach_socket stores the descriptor itself as the stage's data pointer; here it is cast back.
int stage_fd(void *b)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(g_ssl.BIO_get_data(b)));
}

// errno is zeroed first so a stale value is not taken for this send's cause. The retry flags are
// cleared on every call so an earlier want-write does not linger. errno is restored after the flag
// calls so the caller sees the value send left.
int stage_write(void *b, const char *in, int len)
{
    errno = 0;
    ssize_t n = send(stage_fd(b), in, static_cast<size_t>(len), MSG_NOSIGNAL);
    const int e = errno;
    g_ssl.BIO_clear_flags(b, kBioFlagsRetryAll);
    if (n <= 0 && retryable(e))
        g_ssl.BIO_set_flags(b, kBioFlagsWrite | kBioFlagsShouldRetry);
    errno = e;
    return static_cast<int>(n);
}

// A null buffer reads nothing and returns 0. Unlike the write side, only n < 0 can be a retry,
// because recv returning 0 is the peer's end and sets the end-of-file flag that stage_ctrl
// reports.
int stage_read(void *b, char *out, int len)
{
    if (out == nullptr)
        return 0;
    errno = 0;
    ssize_t n = recv(stage_fd(b), out, static_cast<size_t>(len), 0);
    const int e = errno;
    g_ssl.BIO_clear_flags(b, kBioFlagsRetryAll);
    if (n < 0 && retryable(e))
        g_ssl.BIO_set_flags(b, kBioFlagsRead | kBioFlagsShouldRetry);
    else if (n == 0)
        g_ssl.BIO_set_flags(b, kBioFlagsInEof);
    errno = e;
    return static_cast<int>(n);
}

// The descriptor query returns the descriptor and also stores it when ptr is given. Set-close and
// flush report success: send is direct, so there is nothing buffered.
long stage_ctrl(void *b, int cmd, long, void *ptr)
{
    switch (cmd) {
    case kBioCGetFd: {
        const int fd = stage_fd(b);
        if (ptr != nullptr)
            *static_cast<int *>(ptr) = fd;
        return fd;
    }
    case kBioCtrlEof:
        return g_ssl.BIO_test_flags(b, kBioFlagsInEof) != 0 ? 1 : 0;
    case kBioCtrlGetClose:
        return 0; // the port closes the descriptor
    case kBioCtrlSetClose:
    case kBioCtrlFlush:
        return 1;
    default:
        return 0;
    }
}

// Called with the table bound; null when an entry is missing.
void *make_nosig_method()
{
    if (g_ssl.BIO_get_new_index == nullptr || g_ssl.BIO_meth_new == nullptr ||
        g_ssl.BIO_meth_free == nullptr || g_ssl.BIO_meth_set_write == nullptr ||
        g_ssl.BIO_meth_set_read == nullptr || g_ssl.BIO_meth_set_ctrl == nullptr ||
        g_ssl.BIO_new == nullptr || g_ssl.BIO_set_data == nullptr ||
        g_ssl.BIO_get_data == nullptr || g_ssl.BIO_set_init == nullptr ||
        g_ssl.BIO_set_flags == nullptr || g_ssl.BIO_clear_flags == nullptr ||
        g_ssl.BIO_test_flags == nullptr || g_ssl.SSL_set_bio == nullptr)
        return nullptr;
    const int index = g_ssl.BIO_get_new_index();
    if (index < 0)
        return nullptr;
    void *m = g_ssl.BIO_meth_new(index | kBioTypeSourceSink | kBioTypeDescriptor, "wv socket");
    if (m == nullptr)
        return nullptr;
    if (g_ssl.BIO_meth_set_write(m, stage_write) != 1 ||
        g_ssl.BIO_meth_set_read(m, stage_read) != 1 ||
        g_ssl.BIO_meth_set_ctrl(m, stage_ctrl) != 1) {
        g_ssl.BIO_meth_free(m);
        return nullptr;
    }
    return m;
}

// The lock array (lock_cs) and its size; null when none was made.
os_mutex2 *g_locks = nullptr;
int g_lock_count = 0;

// The bit of the callback's mode that asks for a lock; when it is clear, the call is an unlock.
constexpr int kCryptoLock = 1;

// A lock or unlock of the library's lock n; a lock failure follows the
// mutex convention (a dead owner is taken over, any other failure halts).
void locking_callback(int mode, int n, const char *, int)
{
    if (g_locks == nullptr || n < 0 || n >= g_lock_count)
        return;
    if ((mode & kCryptoLock) != 0)
        os_mutex2_enter(&g_locks[n]);
    else
        os_mutex2_exit(&g_locks[n]);
}

// The thread identity the library asks for through the id callback.
unsigned long thread_id()
{
    return static_cast<unsigned long>(os_thread_self_id());
}

// Called with the load mutex held, before the table is cleared.
void free_locks()
{
    if (g_locks == nullptr)
        return;
    if (g_ssl.CRYPTO_set_id_callback != nullptr)
        g_ssl.CRYPTO_set_id_callback(nullptr);
    if (g_ssl.CRYPTO_set_locking_callback != nullptr)
        g_ssl.CRYPTO_set_locking_callback(nullptr);
    for (int i = 0; i < g_lock_count; i++)
        os_mutex2_free(&g_locks[i]);
    os_free(g_locks);
    g_locks = nullptr;
    g_lock_count = 0;
}

} // namespace

// Does nothing when the array exists, the libraries are not loaded, or any of the three lock
// entries is missing. A count of 0 or less, or a failed allocation, likewise leaves no locks
// without reporting. The callbacks are installed only after the array and its count are stored.
void make_locks()
{
    std::lock_guard<std::mutex> lk(g_load_mutex);
    if (g_locks != nullptr || !ssl_loaded() || g_ssl.CRYPTO_num_locks == nullptr ||
        g_ssl.CRYPTO_set_id_callback == nullptr || g_ssl.CRYPTO_set_locking_callback == nullptr)
        return;
    const int n = g_ssl.CRYPTO_num_locks();
    if (n <= 0)
        return;
    auto *arr = static_cast<os_mutex2 *>(os_malloc(sizeof(os_mutex2) * static_cast<uint64_t>(n)));
    if (arr == nullptr)
        return;
    for (int i = 0; i < n; i++)
        os_mutex2_create(&arr[i]);
    g_locks = arr;
    g_lock_count = n;
    g_ssl.CRYPTO_set_id_callback(thread_id);
    g_ssl.CRYPTO_set_locking_callback(locking_callback);
}

// Returns 1 on success. With the no-signal stage available, the only failure is BIO_new returning
// null; otherwise the result is SSL_set_fd's.
int attach_socket(void *ssl, int fd, bool *no_signal)
{
    *no_signal = false;
    void *m = g_ssl.nosig_method;
    if (m != nullptr) {
        void *b = g_ssl.BIO_new(m);
        if (b == nullptr)
            return 0;
        g_ssl.BIO_set_data(b, reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
        g_ssl.BIO_set_init(b, 1);
        // The connection owns the stage from here, and frees it with itself.
        g_ssl.SSL_set_bio(ssl, b, b);
        *no_signal = true;
        return 1;
    }
    return g_ssl.SSL_set_fd(ssl, fd);
}

// Both handles must be non-null. Close clears ssl before crypto, so this turns false as soon as
// close begins.
bool ssl_loaded()
{
    return __atomic_load_n(&g_ssl.ssl, __ATOMIC_ACQUIRE) != nullptr &&
           __atomic_load_n(&g_ssl.crypto, __ATOMIC_ACQUIRE) != nullptr;
}

} // namespace wv::tls

using namespace wv::tls;

extern "C" {

// Returns 1 when the libraries are loaded or already were, else 0. libcrypto always comes from the
// name list, and libssl comes from the given absolute path or the list. Any missing required
// entry, no initialiser, or a side without a method clears the table and closes both handles, so a
// failed load leaves nothing bound.
int32_t vio_load_ssl_lib_low(const char *libssl_path)
{
    std::lock_guard<std::mutex> lk(g_load_mutex);
    if (ssl_loaded())
        return 1;
    bool with_path = libssl_path != nullptr && libssl_path[0] != '\0';
    // A relative path would depend on the working directory of whatever
    // program loads the library.
    if (with_path && libssl_path[0] != '/') {
        aq_fprintf_inner(stderr, "LIBSSL_LOAD_PATH must be an absolute path: %s\n", libssl_path);
        elog_report_ex(ELOG_ERROR, "LIBSSL_LOAD_PATH must be an absolute path: %s", libssl_path);
        return 0;
    }
    void *crypto = open_first(kCryptoNames);
    if (crypto == nullptr) {
        elog_report_dlerror("libcrypto.so");
        return 0;
    }
    void *ssl = with_path ? wv_dlopen_without_path(libssl_path) : open_first(kSslNames);
    if (ssl == nullptr) {
        elog_report_dlerror("libssl.so");
        wv_dlclose(crypto);
        return 0;
    }
    bool ok = true;
    for (const Entry &e : kEntries) {
        slot(e) = wv_dlsym(e.lib == kCrypto ? crypto : ssl, e.name);
        if (slot(e) == nullptr && e.need == kRequired)
            ok = false;
    }
    // For example, a library that exports OPENSSL_init_ssl but not SSL_library_init passes; one
    // with neither form fails.
    bool init_ok = g_ssl.OPENSSL_init_ssl != nullptr ||
                   (g_ssl.SSL_library_init != nullptr && g_ssl.SSL_load_error_strings != nullptr);
    // Each side, client and server, needs either the generic TLS method or the TLSv1 one.
    bool method_ok = (g_ssl.TLS_client_method != nullptr || g_ssl.TLSv1_client_method != nullptr) &&
                     (g_ssl.TLS_server_method != nullptr || g_ssl.TLSv1_server_method != nullptr);
    if (!ok || !init_ok || !method_ok) {
        aq_fprintf_inner(stderr, "libssl or libcrypto lacks an entry point of TLS (libssl 1.1 or "
                                 "later is needed)\n");
        clear_table();
        wv_dlclose(ssl);
        wv_dlclose(crypto);
        return 0;
    }
    // Made before the handles are published; a null result is accepted and only means sockets are
    // attached with SSL_set_fd.
    g_ssl.nosig_method = make_nosig_method();
    __atomic_store_n(&g_ssl.crypto, crypto, __ATOMIC_RELEASE);
    __atomic_store_n(&g_ssl.ssl, ssl, __ATOMIC_RELEASE);
    return 1;
}

int32_t vio_load_ssl_lib(void)
{
    return vio_load_ssl_lib_low(nullptr);
}

int32_t vio_load_ssl_lib_client(const char *libssl_path)
{
    return vio_load_ssl_lib_low(libssl_path);
}

// The handles are swapped out first so ssl_loaded() turns false. The method is freed while
// BIO_meth_free is still bound, and the locks go before clear_table, which free_locks relies on.
void vio_close_ssl_lib(void)
{
    std::lock_guard<std::mutex> lk(g_load_mutex);
    void *ssl = __atomic_exchange_n(&g_ssl.ssl, nullptr, __ATOMIC_ACQ_REL);
    void *crypto = __atomic_exchange_n(&g_ssl.crypto, nullptr, __ATOMIC_ACQ_REL);
    if (g_ssl.nosig_method != nullptr && g_ssl.BIO_meth_free != nullptr)
        g_ssl.BIO_meth_free(g_ssl.nosig_method);
    g_ssl.nosig_method = nullptr;
    free_locks();
    clear_table();
    if (ssl != nullptr)
        wv_dlclose(ssl);
    if (crypto != nullptr)
        wv_dlclose(crypto);
}

// Returns 0 when the libraries are not loaded. OPENSSL_init_ssl with no options is preferred, and
// SSL_library_init is the fallback.
int32_t vio_ssl_libray_init(void)
{
    if (!ssl_loaded())
        return 0;
    if (g_ssl.OPENSSL_init_ssl != nullptr)
        return g_ssl.OPENSSL_init_ssl(0, nullptr);
    return g_ssl.SSL_library_init();
}

// Without OPENSSL_init_ssl, the older call returns nothing, so success is reported as 1.
int32_t vio_ssl_load_error_strings(void)
{
    if (!ssl_loaded())
        return 0;
    if (g_ssl.OPENSSL_init_ssl != nullptr)
        return g_ssl.OPENSSL_init_ssl(0x200002, nullptr);
    g_ssl.SSL_load_error_strings();
    return 1;
}

// Drains the library's error queue, one log entry per error, until the queue returns 0. The extra
// data is appended only when flag bit 0x02 is set and data is not null; the text is cut to the
// 512-byte buffer.
void vio_ssl_report_errors(void)
{
    if (!ssl_loaded())
        return;
    const char *file = nullptr;
    const char *data = nullptr;
    int line = 0;
    int flags = 0;
    unsigned long e;
    while ((e = g_ssl.ERR_get_error_line_data(&file, &line, &data, &flags)) != 0) {
        char text[512];
        g_ssl.ERR_error_string_n(e, text, sizeof text);
        const char *extra = (flags & 0x02) != 0 && data != nullptr ? data : "";
        elog_report_ex(ELOG_ERROR, "OpenSSL: %s:%s", text, extra);
    }
}

} // extern "C"
