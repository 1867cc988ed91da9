/*
 * The call interface: start-up and shut-down of the library, environment and
 * connection handles, and the raw message dumps.
 *
 * The library starts itself when it is loaded and stops when it is unloaded
 * or the process ends. wpi_init and wpi_deinit may be called besides, in
 * pairs: only the outermost pair does the work. The first wpi_alloc_env
 * starts a library that was shut down.
 *
 * Settings come from the service-name file wv_svc.conf (see wv_svc_conf.h),
 * read at start-up. "WPI_TRACE = (1)" writes a trace of every call to
 * ./wpi_trace.log, another value to that path.
 *
 * Every call on a handle first checks it: a null handle, or one of another
 * kind, gives WSQL_INVALID_HANDLE and leaves its records alone. Otherwise the
 * handle's diagnostic records are emptied and each failure adds one (read
 * them with wpi_get_diag_rec and wpi_get_diag_field, wpi_diag.h).
 */
#ifndef WV_WPI_H
#define WV_WPI_H

#include "wpi_ctype.h"
#include "wpi_diag.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* Handles. */
typedef void *dhandle;
typedef void *dhenv;
typedef void *dhcon;
typedef void *dhstmt;
typedef void *dhdesc;
typedef void *dhloblctr;
typedef void *dhobj;
typedef void *dhobjdesc;
typedef void *dhbfile;

/* Codes of the call interface's records. */
#define WPI_ERR_OUT_OF_MEMORY (-70017)
#define WPI_ERR_INVALID_PARAMETER (-70023)
#define WPI_ERR_CONNECTION_IN_USE (-70024)
#define WPI_ERR_FUNCTION_SEQUENCE (-70026)

/* Always 0. */
WV_EXPORT int32_t wpi_init(void);
WV_EXPORT int32_t wpi_deinit(void);
/* 0 when the library is started (starting it if needed), else -1. */
WV_EXPORT int32_t wpi_module_init(void);
/* Shuts down once when started; always 0. */
WV_EXPORT int32_t wpi_module_deinit(void);
/* 1 while the library is started. */
WV_EXPORT uint8_t wpi_mdl_get_initialized(void);

/* A new environment in *env; WSQL_ERROR without a record when the library
 * cannot start, env is null or memory is short. */
WV_EXPORT int16_t wpi_alloc_env(dhenv *env);
/* Refused (-70026) while the environment has connections. */
WV_EXPORT int16_t wpi_free_env(dhenv env);
/* A new connection of env in *con (null on failure): -70023 for a null con,
 * -70017 when memory is short, both on the environment. */
WV_EXPORT int16_t wpi_alloc_con(dhenv env, dhcon *con);
/* Refused (-70024) while the connection is logged in. */
WV_EXPORT int16_t wpi_free_con(dhcon con);

/* Opens a session: server is a service name of wv_svc.conf, a host with an
 * optional port, or a bracketed IPv6 address with an optional port. 0, or 99
 * when the server sent a challenge (its text is record 1, code 70016; answer
 * with the next login's password), or -1 with records. */
WV_EXPORT int16_t wpi_login(dhcon con, const char *server, const char *user, const char *password);

/* What wpi_login2 applies before the login; empty texts change nothing. */
typedef struct wpi_login_opts {
    uint16_t mpp;      /* not 0 and not 65535: an MPP login */
    uint16_t protocol; /* 0/65535 TCP, 1 UDP, 2 IPC, 3 RDMA, 4 unix socket */
    int16_t osauth;    /* 1..5 that OS authentication, -1 none */
    char cert_dir[257];
    char cert_pwd[513];
    char device_name[129];
    char device_pin[513];
    char shake_crypto[129];
    char new_password[129];
    uint8_t fe;
    char svr_opts[32767];
    uint32_t svr_opts_len;
} wpi_login_opts;

WV_EXPORT int16_t wpi_login2(dhcon con, const char *server, const char *user, const char *password,
                             const wpi_login_opts *options);

/* Reads a connection attribute into buffer (buffer_len bytes for a text,
 * which is cut and terminated with warning 70004 and result 1 when longer);
 * *length gets the value's full length. */
WV_EXPORT int16_t wpi_get_con_attr(dhcon con, int32_t attribute, void *buffer, int32_t buffer_len,
                                   int32_t *length);
#define WSQL_ATTR_SERVER_CODE 12349
#define WSQL_ATTR_LOGIN_USER 12352
#define WSQL_ATTR_CURRENT_SCHEMA 12354
#define WSQL_ATTR_INSTANCE_NAME 12355
#define WSQL_ATTR_LOGIN_SERVER 12356
#define WSQL_ATTR_SERVER_MODE 12360
#define WSQL_ATTR_SERVER_VERSION 12400
#define WSQL_ATTR_TRX_STATE 12404
#define WSQL_ATTR_RWSEPARATE 12408
#define WSQL_ATTR_CONNECTION_DEAD 1209

/* Ends the transaction of a logged-in connection (nothing is sent when none
 * can be open); -70025 when not logged in or disconnected. */
WV_EXPORT int16_t wpi_commit(dhcon con);
WV_EXPORT int16_t wpi_rollback(dhcon con);
/* Cuts the transport at once; the handle stays logged in until logout. */
WV_EXPORT int16_t wpi_kill_con(dhcon con);
/* Frees the session's port and marks the connection logged out. */
WV_EXPORT int16_t wpi_logout(dhcon con);
/* 1 when a transport connection can be opened to any address of server (a
 * service name or an address; port is the default port), else 0. */
WV_EXPORT int32_t wpi_server_is_alive(const char *server, uint16_t port);
/* 1 when a liveness request to the server got a sound reply, else 0. */
WV_EXPORT int32_t wpi_con_is_active(dhcon con);

/* Append one message (length bytes of data) or one receive result to
 * wpi_msg_trc.log in the working directory (created 0600; a symbolic link or
 * a file that is not regular is refused). The library never calls them. */
WV_EXPORT void wpi_trc_smsg(int32_t connection_number, const void *data, int32_t length);
WV_EXPORT void wpi_trc_rmsg(int64_t connection_number, int32_t result);

WV_END_DECLS

#endif /* WV_WPI_H */
