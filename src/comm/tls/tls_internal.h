// Shared inside the TLS and TLCP layers: the OpenSSL entry points as this
// layer calls them (no OpenSSL header: the library is bound at run time).
#pragma once

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <time.h>

#include "wv/vio_tls.h"

namespace wv::tls
{

using CbVerify = int (*)(int, void *);
using CbPassword = int (*)(char *, int, int, void *);

struct SslLib {
    void *crypto;
    void *ssl;
    unsigned long (*ERR_get_error_line_data)(const char **, int *, const char **, int *);
    void (*ERR_error_string_n)(unsigned long, char *, size_t);
    void (*ERR_remove_state)(unsigned long);
    void *(*BIO_new_file)(const char *, const char *);
    int (*BIO_free)(void *);
    void *(*PEM_read_bio_X509)(void *, void **, void *, void *);
    void *(*X509_STORE_CTX_get_current_cert)(void *);
    int (*X509_STORE_CTX_get_error)(void *);
    int (*X509_STORE_CTX_get_error_depth)(void *);
    const char *(*X509_verify_cert_error_string)(long);
    void *(*X509_get_subject_name)(const void *);
    int (*X509_NAME_get_text_by_NID)(void *, int, char *, int);
    void (*X509_free)(void *);
    int (*OPENSSL_init_ssl)(uint64_t, const void *);
    int (*SSL_library_init)(void);
    void (*SSL_load_error_strings)(void);
    long (*SSL_CTX_ctrl)(void *, int, long, void *);
    const void *(*TLSv1_server_method)(void);
    const void *(*TLSv1_client_method)(void);
    const void *(*TLS_server_method)(void);
    const void *(*TLS_client_method)(void);
    void *(*SSL_CTX_new)(const void *);
    void (*SSL_CTX_set_verify)(void *, int, CbVerify);
    int (*SSL_CTX_load_verify_locations)(void *, const char *, const char *);
    int (*SSL_CTX_set_default_verify_paths)(void *);
    void (*SSL_CTX_free)(void *);
    int (*SSL_CTX_use_certificate_chain_file)(void *, const char *);
    int (*SSL_CTX_use_PrivateKey_file)(void *, const char *, int);
    int (*SSL_CTX_check_private_key)(const void *);
    void *(*SSL_new)(void *);
    int (*SSL_clear)(void *);
    int (*SSL_set_fd)(void *, int);
    void (*SSL_set_accept_state)(void *);
    void (*SSL_set_connect_state)(void *);
    int (*SSL_do_handshake)(void *);
    int (*SSL_connect)(void *);
    void (*SSL_free)(void *);
    int (*SSL_read)(void *, void *, int);
    int (*SSL_peek)(void *, void *, int);
    int (*SSL_write)(void *, const void *, int);
    int (*SSL_pending)(const void *);
    void (*SSL_set_shutdown)(void *, int);
    int (*SSL_shutdown)(void *);
    int (*SSL_get_error)(const void *, int);
    long (*SSL_get_verify_result)(const void *);
    void *(*PEM_read_bio_PrivateKey)(void *, void **, void *, void *);
    int (*SSL_CTX_use_PrivateKey)(void *, void *);
    void (*EVP_PKEY_free)(void *);
    void (*SSL_set_not_resumable_session_callback)(void *, int (*)(void *, int));
    void (*SSL_CTX_set_default_passwd_cb)(void *, CbPassword);
    void (*SSL_CTX_set_security_level)(void *, int);
    int (*SSL_CTX_get_security_level)(const void *);
    // The host check and the per-connection verification mode.
    int (*SSL_set1_host)(void *, const char *);
    void *(*SSL_get0_param)(void *);
    int (*X509_VERIFY_PARAM_set1_ip_asc)(void *, const char *);
    void (*SSL_set_verify)(void *, int, CbVerify);
    int (*SSL_set_num_tickets)(void *, size_t);
    // The socket stage of our own (see attach_socket).
    int (*BIO_get_new_index)(void);
    void *(*BIO_meth_new)(int, const char *);
    void (*BIO_meth_free)(void *);
    int (*BIO_meth_set_write)(void *, int (*)(void *, const char *, int));
    int (*BIO_meth_set_read)(void *, int (*)(void *, char *, int));
    int (*BIO_meth_set_ctrl)(void *, long (*)(void *, int, long, void *));
    void *(*BIO_new)(const void *);
    void (*BIO_set_data)(void *, void *);
    void *(*BIO_get_data)(void *);
    void (*BIO_set_init)(void *, int);
    void (*BIO_set_flags)(void *, int);
    void (*BIO_clear_flags)(void *, int);
    int (*BIO_test_flags)(const void *, int);
    void (*SSL_set_bio)(void *, void *, void *);
    // Only the libraries that need lock callbacks (before 1.1) have these.
    int (*CRYPTO_num_locks)(void);
    void (*CRYPTO_set_id_callback)(unsigned long (*)(void));
    void (*CRYPTO_set_locking_callback)(void (*)(int, int, const char *, int));
    // Made at load when every entry above is there, freed before unload.
    void *nosig_method;
};

// The bound table; its handles are null while the libraries are not loaded.
extern SslLib g_ssl;
bool ssl_loaded();

// Gives the connection its socket: through a stage that sends with
// MSG_NOSIGNAL when the library has what it takes (then true is left in
// *no_signal), else through OpenSSL's own socket stage. 1 on success.
int attach_socket(void *ssl, int fd, bool *no_signal);

// The lock array of a library that needs lock callbacks, made once by
// whichever of the client, server and HTTPS initialisations comes first and
// installed with its callbacks; removed and freed when the libraries are
// closed, so never while a side still uses them. A library of 1.1 or later
// gets none.
void make_locks();

// The TLS kind's table registered with the transport (once).
void register_tls_kind();

// SO_RCVTIMEO (which 0) or SO_SNDTIMEO on a descriptor; 0 ms is none.
int set_sock_timeout(uint64_t sd, int which, uint32_t ms);

// The TLS and TLCP libraries write to the socket with write(): a peer that
// went away would end a host program that never asked for SIGPIPE. The signal is held for
// the call and a SIGPIPE it raised is taken back.
class SigpipeGuard
{
  public:
    SigpipeGuard()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
        // Blocked already (the call interface's start-up blocks it): a
        // SIGPIPE raised now stays pending for the thread, as it would have.
        // Unblocked, none can be pending now: it would have been delivered.
        active_ = sigismember(&old_, SIGPIPE) == 0;
    }
    // The call succeeded: it met no broken pipe, so no SIGPIPE to take back.
    void succeeded() { raised_ = false; }
    ~SigpipeGuard()
    {
        if (!active_)
            return;
        int e = errno;
        if (raised_) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                timespec zero = {0, 0};
                while (sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
        errno = e;
    }
    SigpipeGuard(const SigpipeGuard &) = delete;
    SigpipeGuard &operator=(const SigpipeGuard &) = delete;

  private:
    sigset_t old_;
    bool active_ = false;
    bool raised_ = true;
};

} // namespace wv::tls
