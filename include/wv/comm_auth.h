/*
 * Optional authentication services, each over a library loaded at run time
 * by name and never linked: Kerberos through the GSSAPI library (a client
 * token for a server and the caller's principal; a server's acceptance of a
 * token) and an LDAP directory bind over TLS for host programs. A missing
 * library leaves its service unavailable: its operations answer as failed.
 *
 * Both services keep process-wide state set up once at start-up and torn
 * down at shut-down; the LDAP session is one per process and is not to be
 * shared between threads at the same time.
 */
#ifndef WV_COMM_AUTH_H
#define WV_COMM_AUTH_H

#include <stdint.h>

#include "wv/wv_base.h"

WV_BEGIN_DECLS

#define AUTH_KIND_KERBEROS 2
#define AUTH_SERVICE_NAME_MAX 256 /* canonical host name of a service name */
#define WV_LDAP_ERR (-2513)

/* One login attempt's or one accepted token's record. */
typedef struct auth_info {
    uint32_t token_len;
    uint8_t *token; /* the client token, an allocated copy */
    void *cred;     /* the accepting credential; none for a client record */
    void *ctx;      /* the security context */
    uint32_t cred_set;
    uint32_t ctx_set;
    void *peer; /* the initiator's name of an accepted context */
} auth_info;

/* Kerberos. wv_auth_init answers 1 when the library and all its entries
   were found, else 0 (the service is then unavailable). */
WV_EXPORT int32_t wv_auth_init(void);
WV_EXPORT void wv_auth_destroy(void);
/* 1 while the service is available. */
WV_EXPORT int32_t wv_auth_available(void);
/* "wvserver@" and the host's canonical name into out (at least
   AUTH_SERVICE_NAME_MAX + 10 bytes); 1, or 0 when the host has none. */
WV_EXPORT int32_t auth_get_service_name(const char *host, char *out);
WV_EXPORT auth_info *auth_gen_client_auth_info(int32_t kind, const char *host);
WV_EXPORT auth_info *auth_gen_server_auth_info(int32_t kind, uint32_t token_len,
                                               const uint8_t *token);
/* The user part of the record's principal (the caller's default credential
   for a client record, the initiator for an accepted one): 1, or 0 when it
   is longer than max_len or cannot be had. */
WV_EXPORT int32_t auth_get_cred_user_name(auth_info *info, uint32_t max_len, char *out);
WV_EXPORT void auth_info_free(auth_info *info);

/* LDAP (host programs). The host may carry ":port" (389 otherwise). The
   server certificate is checked against OpenLDAP's own TLS settings (its
   configuration file and LDAPTLS_* variables): a session that cannot start
   verified TLS never binds. */
WV_EXPORT int32_t vio_load_ldap_lib(const char *path);
WV_EXPORT int32_t vio_ldap_init(const char *host);
WV_EXPORT int32_t wv_ldap_auth_ssl(const char *name, const char *password);
WV_EXPORT void vio_ldap_destroy(void);

WV_END_DECLS

#endif
