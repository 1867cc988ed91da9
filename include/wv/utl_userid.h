/*
 * Connect texts of the command-line tools:
 *
 *   [USERID=] user[/password][@server | :port][#{NAME=value,...}] [AS role]
 *
 * User and password end at '/', ':', '@', '#' or the end, or are written in
 * double quotes (a doubled double quote stands for one); at most 128 bytes
 * each after unquoting. The server runs to '#' or the end (host:port, a
 * service name or a socket path), 1 to 128 bytes; ":port" (1 to 5
 * characters) means LOCALHOST:port; without either the server is
 * LOCALHOST:5236. The option block sets the fields of uid_ext or collects
 * pass-through items. The role is AUTO, USERS, SYSDBA, SYSSSO or SYSAUDITOR.
 *
 * Results: 0 success; 1 syntax error; 2 a part too long, an unknown option or
 * a bad option value; 3 only a user name was given (the caller asks for the
 * password). Nothing is logged or pushed. The parser keeps no state; the role
 * step writes into the caller's text for the duration of the call.
 *
 * The default password, filled in when a login names a server but no
 * password, is a setting of the program: none until it sets one.
 */
#ifndef WV_UTL_USERID_H
#define WV_UTL_USERID_H

#include <stddef.h>

#include "wv_base.h"

WV_BEGIN_DECLS

#define UTL_UID_NAME_MAX 128 /* user, password, server */
#define UTL_UID_PORT_MAX 5
#define UTL_UID_DEFAULT_SERVER "LOCALHOST:5236"
#define UTL_UID_PASSTHROUGH_MAX 32767
#define UTL_UID_EXT_ITEM_COUNT 14
#define UTL_ESVR_TEXT_MAX 128
#define EC_UTL_INVALID_PARAM_VALUE (-2206)

/* Role codes of osauth_type. */
#define UTL_OSAUTH_NONE (-1)
#define UTL_OSAUTH_SYSDBA 1
#define UTL_OSAUTH_SYSSSO 2
#define UTL_OSAUTH_SYSAUDITOR 3
#define UTL_OSAUTH_AUTO 4
#define UTL_OSAUTH_USERS 5

typedef struct uid_ext {
    int16_t mpp_type;    /* -1, 0 GLOBAL, 1 LOCAL */
    int16_t inet_type;   /* -1, 0 TCP, 1 UDP, 2 IPC, 3 RDMA, 4 UNIXSOCKET */
    int16_t osauth_type; /* UTL_OSAUTH_* */
    char ssl_path[257];
    char ssl_pwd[513];
    char ukey_name[129];
    char ukey_pin[513];
    char shake_crypto[129];
    char user_new_pwd[129];
    uint8_t fe_mode;
    char passthrough[UTL_UID_PASSTHROUGH_MAX]; /* items joined by ','; no terminator */
    uint32_t passthrough_len;
} uid_ext;

WV_STATIC_ASSERT(offsetof(uid_ext, ssl_path) == 6, "uid_ext.ssl_path");
WV_STATIC_ASSERT(offsetof(uid_ext, fe_mode) == 1676, "uid_ext.fe_mode");
WV_STATIC_ASSERT(offsetof(uid_ext, passthrough_len) == 34444, "uid_ext.passthrough_len");

typedef struct esvr_option {
    char proxy_client[UTL_ESVR_TEXT_MAX + 1];
    char u[UTL_ESVR_TEXT_MAX + 1];
    char parse_type[UTL_ESVR_TEXT_MAX + 1];
    char schema[UTL_ESVR_TEXT_MAX + 1];
} esvr_option;

/* One row of the option table. */
typedef struct utl_uid_ext_item {
    const char *name;
    uint32_t name_len;
    int32_t id;
    int32_t passthrough; /* 1: collected as written into passthrough */
} utl_uid_ext_item;

WV_EXPORT extern const utl_uid_ext_item utl_uid_ext_item_arr[UTL_UID_EXT_ITEM_COUNT];

/* user_out, password_out and server_out take 129 bytes each; ext must have
   been reset with utl_init_uid_ext. password_given (may be null) receives 0
   when the default password was filled in, else 1. */
WV_EXPORT int32_t utl_resolve_userid(char *text, int32_t allow_userid, int32_t allow_os_auth,
                                     char *user_out, char *password_out, char *server_out,
                                     uid_ext *ext, int32_t *password_given);
/* The login alone; last_state receives the state of the last part read (0
   user, 1 password, 2 server, 3 port, 4 option block). */
WV_EXPORT int32_t utl_resolve_userid_low(const char *text, char *user_out, char *password_out,
                                         char *server_out, uid_ext *ext, uint8_t *last_state);
WV_EXPORT void utl_init_uid_ext(uid_ext *ext);
WV_EXPORT int32_t utl_resolve_uid_ext(const char *text, uint32_t len, uid_ext *ext);
WV_EXPORT int32_t utl_resolve_single_ext(const char *item, uint32_t len, uid_ext *ext);
WV_EXPORT uint32_t utl_get_one_ext_item(const char *text, uint32_t len);
WV_EXPORT const utl_uid_ext_item *utl_find_uid_ext_item(const char *name, uint32_t len);
/* Finds the role clause, cuts it off with a NUL (*cut receives its place,
   where the caller puts the blank back) and resolves it: 0, or 1 for a
   malformed clause (the text is then unchanged). */
WV_EXPORT int32_t utl_resolve_userid_osauth_type(char *text, char **cut, int16_t *role);
WV_EXPORT int32_t utl_resolve_osauth_type(const char *as_word, const char *role_word,
                                          int16_t *role);
WV_EXPORT int32_t utl_get_userid_word(const char *text, int32_t in_server, const char **end);
WV_EXPORT int32_t utl_is_uid_sep(char c, int32_t in_server);
WV_EXPORT int32_t utl_get_uid_cmd(uint8_t *state, char c);
/* Copies len bytes reducing each doubled double quote to one; no terminator. */
WV_EXPORT void utl_userid_remove_filter(const char *src, uint32_t len, char *dst,
                                        uint32_t *len_out);

WV_EXPORT int32_t utl_resolve_esvr_option(const char *list, int32_t len, esvr_option *out);
WV_EXPORT void utl_init_esvr(esvr_option *out);
WV_EXPORT int32_t utl_resolve_single_esvr(const char *item, uint32_t len, esvr_option *out);

/*
 * The program's default password: a copy is kept and the previous one wiped;
 * null or empty unsets it. 0, or 2 when the text is longer than 128 bytes.
 */
WV_EXPORT int32_t utl_set_default_password(const char *password);

/*
 * Help text of the login argument into buf of capacity bytes (cut at a
 * character boundary, always terminated); indent blanks (at most 255) begin
 * every line after the first. Language 0 Simplified Chinese, 1 English,
 * 2 Traditional Chinese (the Chinese texts in the process's code page); any
 * other language leaves buf empty. Both return 0.
 */
WV_EXPORT int32_t utl_get_userid_desc_new(char *buf, uint32_t capacity, uint32_t indent,
                                          int32_t language);
WV_EXPORT int32_t utl_get_userid_desc(char *buf, uint32_t capacity, uint32_t indent,
                                      int32_t language);

WV_END_DECLS

#endif /* WV_UTL_USERID_H */
