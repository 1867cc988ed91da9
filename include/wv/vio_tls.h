/*
 * The TLS layer of the transport: a client context from a certificate
 * directory, the handshake on a connected TCP port (which then runs with the
 * TLS socket operations of port kind 1), the peer certificate's validity
 * check, and a server side for host programs. OpenSSL (libssl 1.1 or later
 * and libcrypto) is loaded at run time by name, never linked.
 *
 * Client start-up codes: 2021 not initialised, 2022 CA file missing, 2023
 * client certificate missing or unreadable, 2024 common name differs from the
 * user, 2025 key file missing, 2026 context not made, 2027 CA file not
 * loadable, 2028 certificate chain not usable, 2029 private key not usable,
 * 2030 key does not match the certificate.
 */
#ifndef WV_VIO_TLS_H
#define WV_VIO_TLS_H

#include "comm.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* Secure transport kinds of the startup reply. */
#define VIO_TLS_KIND_NONE 0
#define VIO_TLS_KIND_TLS 1
#define VIO_TLS_KIND_HANDSHAKE_ONLY 2
#define VIO_TLS_KIND_TLCP 3
#define VIO_TLS_KIND_ENCRYPT_ONLY 4

#define VIO_SSL_E_NOT_INIT 2021
#define VIO_SSL_E_NO_CA 2022
#define VIO_SSL_E_NO_CERT 2023
#define VIO_SSL_E_USER 2024
#define VIO_SSL_E_NO_KEY 2025
#define VIO_SSL_E_CTX 2026
#define VIO_SSL_E_CA_LOAD 2027
#define VIO_SSL_E_CHAIN 2028
#define VIO_SSL_E_KEY 2029
#define VIO_SSL_E_KEY_MISMATCH 2030

/* Login check results. */
#define VIO_SSL_CERT_EXPIRED (-990)
#define VIO_SSL_CERT_NOT_YET_VALID (-991)

/* ---- Library ---- */
/* 1 when both libraries are (or become) loaded. A non-empty path must be
   absolute and is opened exactly for libssl. */
WV_EXPORT int32_t vio_load_ssl_lib_low(const char *libssl_path);
WV_EXPORT int32_t vio_load_ssl_lib(void);
WV_EXPORT int32_t vio_load_ssl_lib_client(const char *libssl_path);
WV_EXPORT void vio_close_ssl_lib(void);
WV_EXPORT int32_t vio_ssl_libray_init(void);
WV_EXPORT int32_t vio_ssl_load_error_strings(void);
WV_EXPORT void vio_ssl_report_errors(void);

/* ---- Client ---- */
WV_EXPORT int32_t vio_ssl_client_init(const char *libssl_path);
WV_EXPORT void vio_ssl_client_destroy(void);
/* A context with the client's certificate; the server's certificate is
   verified against the directory's "ca-cert.pem". */
WV_EXPORT void *vio_ssl_client_startup(const char *user, int32_t case_sensitive, int32_t *out_code,
                                       const char *ssl_dir, const char *key_password,
                                       int32_t security_level);
/* A context without a certificate of its own; it verifies the server against
   the system's trust store. */
WV_EXPORT void *vio_ssl_client_startup_only_encryption(int32_t *out_code);
/* The same, verifying against the client directory's "ca-cert.pem" when that
   file exists (the directory as for vio_ssl_client_startup; both may be null). */
WV_EXPORT void *vio_ssl_client_startup_only_encryption_ex(const char *user, const char *ssl_dir,
                                                          int32_t *out_code);
WV_EXPORT void *vio_ssl_client_init_ex(int32_t *out_code);
/* Handshake on the port's socket, bounded by timeout_ms; the port's own
   time-outs are restored afterwards. Kinds 1 and 4 switch the port to the TLS
   operations; kind 2 keeps the plain ones and ends the TLS connection after
   the handshake. 1 on success. */
WV_EXPORT int32_t vio_ssl_client_connect(void *ctx, vio *v, uint32_t timeout_ms, int32_t kind);
/* As vio_ssl_client_connect, also checking that the server's certificate
   names host (a name, or an IPv4 or IPv6 address); null host checks no name.
   For kind 2 the validity check runs before the TLS connection ends, its
   result in *verify (may be null). */
WV_EXPORT int32_t vio_ssl_client_connect_host(void *ctx, vio *v, uint32_t timeout_ms, int32_t kind,
                                              const char *host, int32_t *verify);
/* As vio_ssl_client_connect_host; when the handshake fails because the
   server's certificate was refused, why (of why_cap bytes, may be null)
   receives the reason as the library words it, else an empty text. */
WV_EXPORT int32_t vio_ssl_client_connect_why(void *ctx, vio *v, uint32_t timeout_ms, int32_t kind,
                                             const char *host, int32_t *verify, char *why,
                                             size_t why_cap);
WV_EXPORT int32_t vio_ssl_client_connect_ex(void *ctx, vio *v, uint32_t timeout_ms);
/* 0, VIO_SSL_CERT_EXPIRED or VIO_SSL_CERT_NOT_YET_VALID. */
WV_EXPORT int32_t vio_ssl_client_login_verify(vio *v, int32_t kind);
WV_EXPORT void vio_ssl_client_close(void *ctx);

/* ---- Server ---- */
/* From "./server_ssl": ca-cert.pem, server-cert.pem, server-key.pem. */
WV_EXPORT int32_t vio_ssl_server_init(int32_t min_protocol_version, int32_t security_level);
/* The same from another directory. */
WV_EXPORT int32_t vio_ssl_server_init_dir(const char *dir, int32_t min_protocol_version,
                                          int32_t security_level);
WV_EXPORT int32_t vio_ssl_server_destroy(void);
/* Kinds 1 and 2 demand a client certificate, kind 4 does not. */
WV_EXPORT int32_t vio_ssl_server_accept(vio *v, uint32_t timeout_ms, int32_t kind);
WV_EXPORT int32_t vio_ssl_server_login_verify(vio *v, int32_t kind);

/* ---- HTTPS client ---- */
/* One process-wide client context trusting the default locations (the
   system store, or what SSL_CERT_FILE / SSL_CERT_DIR name). 1 when it exists
   or was made, 0 otherwise. */
WV_EXPORT int32_t vio_ssl_http_init(void);
/* The handshake on a connected TCP socket: 1 after it succeeded, 0
   otherwise (also without a context; the port keeps its kind). The server's
   certificate must name the address the socket is connected to. */
WV_EXPORT int32_t vio_ssl_http_connect(vio *v, uint32_t timeout_ms);
/* The same, the certificate naming host (a name or an address) instead. */
WV_EXPORT int32_t vio_ssl_http_connect_host(vio *v, uint32_t timeout_ms, const char *host);
/* Frees the context; the libraries close when nothing else uses them. */
WV_EXPORT void vio_ssl_http_destroy(void);

/* ---- Socket operations of port kind 1 ---- */
WV_EXPORT int32_t vio_ssl_errno(vio *v);
WV_EXPORT int64_t vio_ssl_recv(vio *v, void *buf, uint32_t len);
WV_EXPORT int64_t vio_ssl_peek(vio *v, void *buf, uint32_t len);
WV_EXPORT int64_t vio_ssl_send(vio *v, const void *data, uint32_t len);
WV_EXPORT int32_t vio_ssl_setkeepalive(vio *v, int32_t on);
WV_EXPORT int32_t vio_ssl_setnodelay(vio *v);
WV_EXPORT int32_t vio_ssl_peer_addr(vio *v, char *text, uint16_t *port, int32_t mac);
WV_EXPORT int32_t vio_ssl_close(vio *v);
WV_EXPORT void vio_ssl_settimeout(vio *v, int32_t which, uint32_t ms);
WV_EXPORT void vio_ssl_free(vio *v);
WV_EXPORT int32_t vio_ssl_reset_linger(vio *v);
WV_EXPORT uint32_t vio_ssl_type(vio *v);
WV_EXPORT uint64_t vio_ssl_fd(vio *v);

/* ---- TLCP (port kind 7), over the TLCP library loaded by name ---- */
/* The largest piece one send hands to the library. */
#define VIO_TLCP_PIECE 16352u
/* 1 when the library is (or becomes) loaded and is a release whose record
   sizes are known. */
WV_EXPORT int32_t vio_load_gmssl_lib(void);
WV_EXPORT void vio_close_gmssl_lib(void);
WV_EXPORT int32_t vio_gmssl_client_init(void);
WV_EXPORT void vio_gmssl_client_destroy(void);
/* A client context from the directory's "rootcacert.pem", "clientcert.pem"
   and "clientkey.pem" (the key's password is required: 2029 without one). */
WV_EXPORT void *vio_gmssl_client_startup(const char *user, int32_t case_sensitive,
                                         int32_t *out_code, const char *ssl_dir,
                                         const char *key_password);
/* The handshake bounded by timeout_ms; the port's own time-outs are restored
   afterwards. On success the port runs with kind 7's operations. */
WV_EXPORT int32_t vio_gmssl_client_connect(void *ctx, vio *v, uint32_t timeout_ms);
WV_EXPORT void vio_gmssl_client_close(void *ctx);
/* From "./server_gmssl": double_certs.pem, signkey.pem, enckey.pem and, when
   present, cacert.pem to verify clients. */
WV_EXPORT int32_t vio_gmssl_server_init(const char *sign_key_password,
                                        const char *enc_key_password);
WV_EXPORT int32_t vio_gmssl_server_init_dir(const char *dir, const char *sign_key_password,
                                            const char *enc_key_password);
WV_EXPORT int32_t vio_gmssl_server_destroy(void);
WV_EXPORT int32_t vio_gmssl_server_accept(vio *v, uint32_t timeout_ms);
WV_EXPORT int32_t vio_gmssl_errno(vio *v);
WV_EXPORT int64_t vio_gmssl_recv(vio *v, void *buf, uint32_t len);
/* Peeks the socket itself, not the TLCP stream, and never waits. */
WV_EXPORT int64_t vio_gmssl_peek(vio *v, void *buf, uint32_t len);
/* In pieces of at most VIO_TLCP_PIECE bytes; when a later piece fails, the
   bytes already sent are answered. */
WV_EXPORT int64_t vio_gmssl_send(vio *v, const void *data, uint32_t len);
WV_EXPORT int32_t vio_gmssl_setkeepalive(vio *v, int32_t on);
WV_EXPORT int32_t vio_gmssl_setnodelay(vio *v);
WV_EXPORT int32_t vio_gmssl_peer_addr(vio *v, char *text, uint16_t *port, int32_t mac);
WV_EXPORT int32_t vio_gmssl_close(vio *v);
WV_EXPORT void vio_gmssl_settimeout(vio *v, int32_t which, uint32_t ms);
WV_EXPORT void vio_gmssl_free(vio *v);
WV_EXPORT int32_t vio_gmssl_reset_linger(vio *v);

WV_END_DECLS

#endif /* WV_VIO_TLS_H */
