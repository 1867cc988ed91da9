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
#include "wpi_err.h"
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

/* Sets a connection attribute: an integer travels in value itself, a text
 * as a pointer and a length (WSQL_NTS: terminated). The attributes of the
 * next login are refused (-70024) while logged in; a refused attribute
 * changes nothing. */
WV_EXPORT int16_t wpi_set_con_attr(dhcon con, int32_t attribute, void *value, int32_t length);
#define WSQL_ATTR_ACCESS_MODE 101
#define WSQL_ATTR_AUTOCOMMIT 102
#define WSQL_ATTR_LOGIN_TIMEOUT 103
#define WSQL_ATTR_TRACE 104
#define WSQL_ATTR_TRACEFILE 105
#define WSQL_ATTR_TXN_ISOLATION 108
#define WSQL_ATTR_CURRENT_CATALOG 109
#define WSQL_ATTR_PACKET_SIZE 112
#define WSQL_ATTR_CONNECTION_TIMEOUT 113
#define WSQL_ATTR_AUTO_IPD 10001
#define WSQL_ATTR_LOGIN_PORT 12350
#define WSQL_ATTR_STR_CASE_SENSITIVE 12351
#define WSQL_ATTR_MAX_ROW_SIZE 12353
#define WSQL_ATTR_APP_NAME 12357
#define WSQL_ATTR_COMPRESS_MSG 12358
#define WSQL_ATTR_USE_STMT_POOL 12359
#define WSQL_ATTR_SSL_PATH 12401
#define WSQL_ATTR_SSL_PWD 12402
#define WSQL_ATTR_MPP_LOGIN 12403
#define WSQL_ATTR_UKEY_NAME 12405
#define WSQL_ATTR_UKEY_PIN 12406
#define WSQL_ATTR_CLIENT_VERSION 12407
#define WSQL_ATTR_RWSEPARATE_PERCENT 12409
#define WSQL_ATTR_CURSOR_ROLLBACK_BEHAVIOR 12410
#define WSQL_ATTR_UDP_FLAG 12411
#define WSQL_ATTR_OSAUTH_TYPE 12412
#define WSQL_ATTR_INET_TYPE 12413
#define WSQL_ATTR_DDL_AUTOCOMMIT 12414
#define WSQL_ATTR_LOGIN_CERTIFICATE 12415
#define WSQL_ATTR_LAST_LOGIN_IP 12416
#define WSQL_ATTR_LAST_LOGIN_DT 12417
#define WSQL_ATTR_FAILED_LOGIN_ATTEMPT 12418
#define WSQL_ATTR_PASSWORD_GRACE_TIME 12419
#define WSQL_ATTR_PASSWORD_LIFE_REMAINING 12420
#define WSQL_ATTR_SPACE_TRUNC 12422
#define WSQL_ATTR_ORA_DATE_FMT 12423
#define WSQL_ATTR_COMPATIBLE_MODE 12424
#define WSQL_ATTR_TCNAME_LOWER 12425
#define WSQL_ATTR_SHAKE_CRYPTO 12426
#define WSQL_ATTR_QUOTE_REPLACE 12427
#define WSQL_ATTR_FE_MODE 12428
#define WSQL_ATTR_COMPATIBLE_MODE_INI 12432

/* Environment attributes; with a null environment, before the first
 * wpi_alloc_env, they set the library's own settings (WSQL_ERROR without a
 * record when refused). */
WV_EXPORT int16_t wpi_set_env_attr(dhenv env, int32_t attribute, void *value, int32_t length);
WV_EXPORT int16_t wpi_get_env_attr(dhenv env, int32_t attribute, void *buffer, int32_t buffer_len,
                                   int32_t *length);
#define WSQL_ATTR_LOCAL_CODE 12345
#define WSQL_ATTR_LANG_ID 12346
#define WSQL_ATTR_CONNECTION_POOLING 12347
#define WSQL_ATTR_TIME_ZONE 12348
#define WSQL_ATTR_CON_CACHE_SZ 12349
#define WSQL_ATTR_DEC2DOUB_CNVT 12350
#define WSQL_ATTR_CHAR_CHECK 12351
#define WSQL_ATTR_CHAR_TRUNC 12352
#define WSQL_ATTR_FNUM2CHAR_MODE 12353

/* Statements, explicit descriptors, LOB locators and BFILEs of a logged-in
 * connection. A freed statement is kept for the next allocation on the same
 * connection (at most 15, not under read-write separation, not when the
 * application named its cursor, not with WSQL_ATTR_USE_STMT_POOL 0): that
 * allocation sends nothing to the server. After a logout the connection's
 * statements answer WSQL_INVALID_HANDLE to every call but wpi_free_stmt;
 * its descriptors, LOB locators and BFILEs are freed. */
WV_EXPORT int16_t wpi_alloc_stmt(dhcon con, dhstmt *stmt);
WV_EXPORT int16_t wpi_free_stmt(dhstmt stmt);
WV_EXPORT int16_t wpi_alloc_desc(dhcon con, dhdesc *desc);
/* Refused (-70043) for a statement's own descriptors. Statements that use it
 * get their own descriptors back. */
WV_EXPORT int16_t wpi_free_desc(dhdesc desc);
/* Copies the records and header of source into target, converting types
 * between the implementation and application sides; -70048 into an
 * implementation row descriptor, -70057 from one of a statement that has no
 * description. */
WV_EXPORT int16_t wpi_copy_desc(dhdesc source, dhdesc target);
WV_EXPORT int16_t wpi_alloc_lob_locator(dhstmt stmt, dhloblctr *lob);
WV_EXPORT int16_t wpi_alloc_lob_locator2(dhcon con, dhloblctr *lob);
WV_EXPORT int16_t wpi_free_lob_locator(dhloblctr lob);
WV_EXPORT int16_t wpi_alloc_bfile(dhcon con, dhbfile *bfile);
WV_EXPORT int16_t wpi_free_bfile(dhbfile bfile);
/* By kind: 1 environment (parent null), 2 connection, 3 statement, 4
 * descriptor, 5 LOB locator (parent a statement), 8 BFILE; any other kind
 * WSQL_INVALID_HANDLE. */
WV_EXPORT int16_t wpi_alloc_handle(int16_t kind, dhandle parent, dhandle *out);
WV_EXPORT int16_t wpi_free_handle(int16_t kind, dhandle handle);

/* Prepare, execute and fetch. wpi_prepare may defer the prepare to the first
 * execute when the connection's prepare optimisation is on and the text has
 * no parameter markers; wpi_prepare2 always asks the server. */
WV_EXPORT int16_t wpi_prepare(dhstmt stmt, const char *sql);
WV_EXPORT int16_t wpi_prepare2(dhstmt stmt, const char *sql);
/* Runs a prepared statement; WSQL_ERROR with -70026 when it is not prepared
 * (an execute-direct leaves it unprepared). Bound parameter values are
 * converted to the types the server described; data at execution, LOB
 * locators and LOB values over 16,384 bytes are refused with -70008 in the
 * row they are in. Out values go into the bound buffers; 101 when streamed
 * out values wait to be handed out. */
WV_EXPORT int16_t wpi_exec(dhstmt stmt);
WV_EXPORT int16_t wpi_exec_direct(dhstmt stmt, const char *sql);
/* The same for the catalog calls: always on the primary server, and never
 * through the rewrite of constants into parameters. */
WV_EXPORT int16_t wpi_exec_direct_catalog(dhstmt stmt, const char *sql);
/* The next result of the statement (a procedure's further result sets):
 * 0 with the next result open, 100 when none is left (the cursor closed),
 * 101 when streamed out values of the next row wait. */
WV_EXPORT int16_t wpi_more_results(dhstmt stmt);
/* The server's plan of the prepared statement, into the statement's
 * diagnostic field WSQL_DIAG_EXPLAIN. */
WV_EXPORT int16_t wpi_get_explain(dhstmt stmt);
/* From another thread while a request of the statement's connection runs:
 * a second session asks the server to end it, and that request ends with
 * the server's error. With nothing running only the cursor is closed. */
WV_EXPORT int16_t wpi_cancel(dhstmt stmt);

/* Parameters. wpi_bind_param ties marker number (from 1) to a buffer of a
 * C type with a direction (WSQL_PARAM_*) and the SQL type, column size and
 * digits the server shall see; len_ind is the one length and indicator
 * (WSQL_NULL_DATA, WSQL_NTS). wpi_bind_param2 also takes a returned-length
 * pointer. A binding survives prepares and executes; wpi_unbind_params drops
 * them all.
 *
 * Data at execution: a length/indicator of WSQL_DATA_AT_EXEC (-2) or
 * WSQL_LEN_DATA_AT_EXEC(n) (-100 and below) makes the execute stop with
 * WSQL_NEED_DATA. wpi_param_data then names the parameter wanted (the
 * address of its element, into *value) and wpi_put_data hands its value
 * over in pieces (WSQL_NULL_DATA for NULL, WSQL_NTS for a terminated text;
 * a fixed-size C type in one piece, whatever its length); the next
 * wpi_param_data takes the value and asks for the next parameter or ends
 * the execute with its result. After an execute that left streamed output
 * parameters (WSQL_PARAM_DATA_AVAILABLE) each wpi_param_data names the next
 * one, with 101, and then answers 0. */
#define WSQL_NEED_DATA 99
#define WSQL_DATA_AT_EXEC (-2)
#define WSQL_LEN_DATA_AT_EXEC(n) (-100 - (n))
#ifndef WSQL_NULL_DATA
#define WSQL_NULL_DATA (-1)
#endif
#define WSQL_PARAM_INPUT 1
#define WSQL_PARAM_INPUT_OUTPUT 2
#define WSQL_PARAM_OUTPUT 4
#define WSQL_PARAM_INPUT_OUTPUT_STREAM 8
#define WSQL_PARAM_OUTPUT_STREAM 16
WV_EXPORT int16_t wpi_bind_param(dhstmt stmt, uint16_t number, int16_t direction, int16_t c_type,
                                 int16_t sql_type, uint64_t size, int16_t digits, void *data,
                                 int64_t buffer_len, int64_t *len_ind);
WV_EXPORT int16_t wpi_bind_param2(dhstmt stmt, uint16_t number, int16_t direction, int16_t c_type,
                                  int16_t sql_type, uint64_t size, int16_t digits, void *data,
                                  int64_t buffer_len, int64_t *len_ind, int64_t *ret_len);
WV_EXPORT int16_t wpi_unbind_params(dhstmt stmt);
WV_EXPORT int16_t wpi_param_data(dhstmt stmt, void **value);
WV_EXPORT int16_t wpi_put_data(dhstmt stmt, void *data, int64_t len);

/* Rows of a result. wpi_bind_col ties column (0 the bookmark, at most 2048)
 * to a buffer of a C type: column-wise arrays of fixed-size C types step by
 * the type's size, whatever buffer_len says; len_ind is the one length and
 * indicator array. wpi_bind_col2 also takes the bytes placed per row. A
 * null data pointer unbinds the column. */
WV_EXPORT int16_t wpi_bind_col(dhstmt stmt, uint16_t column, int16_t c_type, void *data,
                               int64_t buffer_len, int64_t *len_ind);
WV_EXPORT int16_t wpi_bind_col2(dhstmt stmt, uint16_t column, int16_t c_type, void *data,
                                int64_t buffer_len, int64_t *len_ind, int64_t *ret_len);
WV_EXPORT int16_t wpi_unbind_columns(dhstmt stmt);
/* The next rowset (WSQL_ATTR_ROW_ARRAY_SIZE rows) into the bound buffers;
 * WSQL_NO_DATA past the end. Row statuses (WSQL_ATTR_ROW_STATUS_PTR): 0
 * success, 5 error, 6 success with information, 3 no row. */
WV_EXPORT int16_t wpi_fetch(dhstmt stmt, uint64_t *rows);
WV_EXPORT int16_t wpi_fetch_scroll(dhstmt stmt, int16_t orientation, int64_t offset,
                                   uint64_t *rows);
#define WSQL_FETCH_NEXT 1
#define WSQL_FETCH_FIRST 2
#define WSQL_FETCH_LAST 3
#define WSQL_FETCH_PRIOR 4
#define WSQL_FETCH_ABSOLUTE 5
#define WSQL_FETCH_RELATIVE 6
#define WSQL_FETCH_BOOKMARK 8
/* One column of the current row (0 the bookmark) into buffer, in pieces:
 * each call continues where the last one of the same value stopped, and
 * the call after the last piece gives WSQL_NO_DATA. *length_or_ind: the
 * length still available before this piece, or -1 for NULL; a cut piece
 * gives WSQL_SUCCESS_WITH_INFO. While output values are handed out
 * (WSQL_PARAM_DATA_AVAILABLE) it reads the current output parameter. */
WV_EXPORT int16_t wpi_get_data(dhstmt stmt, uint16_t column, int16_t c_type, void *buffer,
                               int64_t buffer_length, int64_t *length_or_ind);
/* As wpi_get_data; *returned_length receives the bytes placed. */
WV_EXPORT int16_t wpi_get_data2(dhstmt stmt, uint16_t column, int16_t c_type, void *buffer,
                                int64_t buffer_length, int64_t *length_or_ind,
                                int64_t *returned_length);
/* As wpi_get_data with text in UTF-16 (lengths in bytes). */
WV_EXPORT int16_t wpi_get_dataW(dhstmt stmt, uint16_t column, int16_t c_type, void *buffer,
                                int64_t buffer_length, int64_t *length_or_ind);
/* An output parameter of the last execute, in pieces as wpi_get_data. It
 * keeps the statement's records. */
WV_EXPORT int16_t wpi_get_output_data(dhstmt stmt, uint16_t parameter, int16_t c_type, void *buffer,
                                      int64_t buffer_length, int64_t *length_or_ind,
                                      int64_t *returned_length);
WV_EXPORT int16_t wpi_close_cursor(dhstmt stmt);
WV_EXPORT int16_t wpi_number_columns(dhstmt stmt, int16_t *count);
/* One attribute of a result column (field identifiers WSQL_DESC_*): texts
 * into buffer, numbers into num. */
WV_EXPORT int16_t wpi_col_attr(dhstmt stmt, uint16_t column, uint16_t field, void *buffer,
                               int16_t buffer_len, int16_t *text_len, int64_t *num);
WV_EXPORT int16_t wpi_desc_column(dhstmt stmt, int16_t column, uint8_t *name, int16_t buffer_len,
                                  int16_t *name_len, int16_t *type, uint64_t *size, int16_t *digits,
                                  int16_t *nullable);
#define WSQL_DESC_CONCISE_TYPE 2
#define WSQL_COLUMN_LENGTH 3
#define WSQL_COLUMN_PRECISION 4
#define WSQL_COLUMN_SCALE 5
#define WSQL_DESC_DISPLAY_SIZE 6
#define WSQL_DESC_UNSIGNED 8
#define WSQL_DESC_FIXED_PREC_SCALE 9
#define WSQL_DESC_UPDATABLE 10
#define WSQL_DESC_AUTO_UNIQUE_VALUE 11
#define WSQL_DESC_CASE_SENSITIVE 12
#define WSQL_DESC_SEARCHABLE 13
#define WSQL_DESC_TYPE_NAME 14
#define WSQL_DESC_TABLE_NAME 15
#define WSQL_DESC_SCHEMA_NAME 16
#define WSQL_DESC_CATALOG_NAME 17
#define WSQL_DESC_LABEL 18
#define WSQL_DESC_BASE_COLUMN_NAME 22
#define WSQL_DESC_BASE_TABLE_NAME 23
#define WSQL_DESC_LITERAL_PREFIX 27
#define WSQL_DESC_LITERAL_SUFFIX 28
#define WSQL_DESC_LOCAL_TYPE_NAME 29
#define WSQL_DESC_NUM_PREC_RADIX 32
#define WSQL_DESC_COUNT 1001
#define WSQL_DESC_TYPE 1002
#define WSQL_DESC_LENGTH 1003
#define WSQL_DESC_PRECISION 1005
#define WSQL_DESC_SCALE 1006
#define WSQL_DESC_NULLABLE 1008
#define WSQL_DESC_NAME 1011
#define WSQL_DESC_UNNAMED 1012
#define WSQL_DESC_OCTET_LENGTH 1013

/* Statement attributes: integers travel in value itself, pointers as
 * themselves; a read writes 8 bytes for 64-bit values and pointers, 4 for
 * 32-bit ones. A statement made unusable (its connection logged out or lost
 * its server) answers WSQL_INVALID_HANDLE. */
WV_EXPORT int16_t wpi_set_stmt_attr(dhstmt stmt, int32_t attribute, void *value, int32_t length);
WV_EXPORT int16_t wpi_get_stmt_attr(dhstmt stmt, int32_t attribute, void *buffer,
                                    int32_t buffer_len, int32_t *length);
#define WSQL_ATTR_CURSOR_SENSITIVITY (-2)
#define WSQL_ATTR_CURSOR_SCROLLABLE (-1)
#define WSQL_ATTR_QUERY_TIMEOUT 0
#define WSQL_ATTR_MAX_ROWS 1
#define WSQL_ATTR_NOSCAN 2
#define WSQL_ATTR_MAX_LENGTH 3
#define WSQL_ATTR_ASYNC_ENABLE 4
#define WSQL_ATTR_ROW_BIND_TYPE 5
#define WSQL_ATTR_CURSOR_TYPE 6
#define WSQL_ATTR_CONCURRENCY 7
#define WSQL_ATTR_KEYSET_SIZE 8
#define WSQL_ATTR_ROWSET_SIZE 9
#define WSQL_ATTR_SIMULATE_CURSOR 10
#define WSQL_ATTR_RETRIEVE_DATA 11
#define WSQL_ATTR_USE_BOOKMARKS 12
#define WSQL_ATTR_ROW_NUMBER 14
#define WSQL_ATTR_ENABLE_AUTO_IPD 15
#define WSQL_ATTR_FETCH_BOOKMARK_PTR 16
#define WSQL_ATTR_PARAM_BIND_OFFSET_PTR 17
#define WSQL_ATTR_PARAM_BIND_TYPE 18
#define WSQL_ATTR_PARAM_OPERATION_PTR 19
#define WSQL_ATTR_PARAM_STATUS_PTR 20
#define WSQL_ATTR_PARAMS_PROCESSED_PTR 21
#define WSQL_ATTR_PARAMSET_SIZE 22
#define WSQL_ATTR_ROW_BIND_OFFSET_PTR 23
#define WSQL_ATTR_ROW_OPERATION_PTR 24
#define WSQL_ATTR_ROW_STATUS_PTR 25
#define WSQL_ATTR_ROWS_FETCHED_PTR 26
#define WSQL_ATTR_ROW_ARRAY_SIZE 27
#define WSQL_ATTR_APP_ROW_DESC 10010
#define WSQL_ATTR_APP_PARAM_DESC 10011
#define WSQL_ATTR_IMP_ROW_DESC 10012
#define WSQL_ATTR_IMP_PARAM_DESC 10013
#define WSQL_ATTR_METADATA_ID 10014
#define WSQL_ATTR_SQL_CHARSET 20000
#define WSQL_ATTR_IGN_BP_ERR 20001
#define WSQL_ATTR_BP_MAX_ERRS 20002
#define WSQL_ATTR_ROW_IND_BIND_TYPE 20003
#define WSQL_ATTR_PARAM_IND_BIND_TYPE 20004
#define WSQL_ATTR_FETCH_PACKAGE_SIZE 20005
#define WSQL_ATTR_PARAM_AFFECT_ROWS_PTR 20006

#define WSQL_COMMIT 0
#define WSQL_ROLLBACK 1
/* kind 2: wpi_commit or wpi_rollback of the connection; kind 1: of every
 * connection of the environment, WSQL_ERROR with -70022 on the environment
 * when any of them failed or there is none (their records stay on them). */
WV_EXPORT int16_t wpi_end_tran(int16_t kind, dhandle handle, int16_t type);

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
