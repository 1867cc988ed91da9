// OpenSSL bound at run time: the entry-point table, library loading and the
// error queue's report.
#include <stddef.h>
#include <stdio.h>

#include <mutex>

#include "comm/tls/tls_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/utl_sys.h"

namespace wv::tls
{

SslLib g_ssl;

namespace
{

std::mutex g_load_mutex;

enum Lib : uint8_t { kCrypto, kSsl };
enum Need : uint8_t { kRequired, kOptional, kInitialiser };

struct Entry {
    const char *name;
    Lib lib;
    Need need;
    size_t offset;
};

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
};

#undef WV_TLS_ENTRY

void *&slot(const Entry &e)
{
    return *reinterpret_cast<void **>(reinterpret_cast<char *>(&g_ssl) + e.offset);
}

void clear_table()
{
    for (const Entry &e : kEntries)
        slot(e) = nullptr;
}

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

} // namespace

bool ssl_loaded()
{
    return __atomic_load_n(&g_ssl.ssl, __ATOMIC_ACQUIRE) != nullptr &&
           __atomic_load_n(&g_ssl.crypto, __ATOMIC_ACQUIRE) != nullptr;
}

} // namespace wv::tls

using namespace wv::tls;

extern "C" {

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
    bool init_ok = g_ssl.OPENSSL_init_ssl != nullptr ||
                   (g_ssl.SSL_library_init != nullptr && g_ssl.SSL_load_error_strings != nullptr);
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

void vio_close_ssl_lib(void)
{
    std::lock_guard<std::mutex> lk(g_load_mutex);
    void *ssl = __atomic_exchange_n(&g_ssl.ssl, nullptr, __ATOMIC_ACQ_REL);
    void *crypto = __atomic_exchange_n(&g_ssl.crypto, nullptr, __ATOMIC_ACQ_REL);
    clear_table();
    if (ssl != nullptr)
        wv_dlclose(ssl);
    if (crypto != nullptr)
        wv_dlclose(crypto);
}

int32_t vio_ssl_libray_init(void)
{
    if (!ssl_loaded())
        return 0;
    if (g_ssl.OPENSSL_init_ssl != nullptr)
        return g_ssl.OPENSSL_init_ssl(0, nullptr);
    return g_ssl.SSL_library_init();
}

int32_t vio_ssl_load_error_strings(void)
{
    if (!ssl_loaded())
        return 0;
    if (g_ssl.OPENSSL_init_ssl != nullptr)
        return g_ssl.OPENSSL_init_ssl(0x200002, nullptr);
    g_ssl.SSL_load_error_strings();
    return 1;
}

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
