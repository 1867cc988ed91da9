// The session exchanges: startup (command 200) and login (1, 25), their
// replies, the checks of those replies, and the entries of the crypto-device
// and handshake plug-ins they call.
#pragma once

#include <stdint.h>

#include "wpi/core/msgbuf.h"

struct wpi_cnvt_info;

struct wpi_con;
struct con_svr_info;
struct external_crypto;

// Header fields of the startup request and reply.
// The table time-stamp request and reply: the count of tables (u16).
#define TS_MSG_COUNT 20
#define STARTUP_REQ_VALUE20 20 // i32
#define STARTUP_REQ_COMPRESS 24
#define STARTUP_REQ_KX1 28
#define STARTUP_REQ_KX2 29
#define STARTUP_REQ_VALUE30 30 // u8
#define STARTUP_REQ_CPR_ALG 31
#define STARTUP_REQ_CERT 32
#define STARTUP_REQ_VALUE34 34 // u8
#define STARTUP_REQ_VALUE35 35 // i16
#define STARTUP_RSP_TLS_KIND 20
#define STARTUP_RSP_VALUE24 24
#define STARTUP_RSP_CODE_PAGE 28
#define STARTUP_RSP_CPR_MODE 32
#define STARTUP_RSP_CASE 36
#define STARTUP_RSP_KX_KIND 40
#define STARTUP_RSP_CIPHER_FLAG 41
#define STARTUP_RSP_STMT_FLAG 42
#define STARTUP_RSP_CPR_ALG 43
#define STARTUP_RSP_CRC 45
#define STARTUP_RSP_ENV_FLAG 47
#define STARTUP_RSP_LEVEL 48
#define STARTUP_RSP_TLS_FLAG 50

// Header fields of the login request.
#define LOGIN_REQ_ENV_FLAG 20    // i32
#define LOGIN_REQ_ISOLATION 24   // i32
#define LOGIN_REQ_LANG 28        // i32
#define LOGIN_REQ_ACCESS_MODE 32 // u8
#define LOGIN_REQ_TIME_ZONE 33   // i16
#define LOGIN_REQ_TIMEOUT 35     // i32
#define LOGIN_REQ_MPP 39         // u8
#define LOGIN_REQ_RW_SEPARATE 40 // u8
#define LOGIN_REQ_VALUE41 41     // u8
#define LOGIN_REQ_OSAUTH 42      // u8
#define LOGIN_REQ_VALUE43 43     // u8
#define LOGIN_REQ_VALUE44 44     // u8
// Header fields of the login reply; the challenge reply carries the
// server's mode, state, control node and flag at the same places.
#define LOGIN_RSP_MAX_ROW 20     // i32
#define LOGIN_RSP_VALUE24 24     // i32
#define LOGIN_RSP_DDL_COMMIT 28  // u8
#define LOGIN_RSP_ISOLATION 29   // i32
#define LOGIN_RSP_CASE 33        // u8
#define LOGIN_RSP_VALUE34 34     // u8
#define LOGIN_RSP_SVR_MODE 35    // i16
#define LOGIN_RSP_SVR_STATE 37   // i16
#define LOGIN_RSP_VALUE39 39     // u8
#define LOGIN_RSP_TIME_ZONE 40   // i16: minutes
#define LOGIN_RSP_RW_ACTIVE 42   // u8: the body then names the standby
#define LOGIN_RSP_LOB_LOCATOR 43 // u8
#define LOGIN_RSP_PKG_SIZE 44    // i32
#define LOGIN_RSP_PWD_LIFE 48    // u16
#define LOGIN_RSP_CTL_NODE 50    // u8
#define LOGIN_RSP_WIDE_LOB 51    // u8
#define LOGIN_RSP_SVR_FLAG 52    // u8
#define LOGIN_RSP_NOTICE_SECS 53 // u8: 0 for none
#define LOGIN_RSP_VALUE54 54     // u8
#define LOGIN_RSP_PREPARE_SID 63 // u8

// Bounds of what the replies carry.
#define XCHG_VERSION_MAX 128
#define XCHG_KEY_BLOB_MAX 128
#define XCHG_CHALLENGE2_MAX 128
#define XCHG_CHALLENGE1_LEN 16
#define XCHG_UNSEALED_MAX 32704
#define XCHG_RADIUS_MAX 512
#define XCHG_DEVICE_OUT_MAX 4096

// The byte the port keeps in login_flag when the login must encipher the
// user name and password itself.
#define XCHG_LOGIN_ENCRYPT_FLAG 1u

// ---- Plug-in entries ----------------------------------------------------------------
// What this library relies on: each answers 0 on success.
typedef int32_t (*xchg_crypto_login_fn)(void **device, const char *pin);
typedef int32_t (*xchg_get_auth_type_fn)(void *device);
typedef int32_t (*xchg_read_cert_fn)(void *device, uint8_t *out, uint32_t *len);
typedef int32_t (*xchg_user_auth_gen_key_fn)(void **key, const char *user, uint32_t user_len,
                                             uint8_t *out, uint32_t *len);
typedef int32_t (*xchg_gen_respective_key_fn)(void **key, uint8_t *blob, uint32_t *len);
typedef int32_t (*xchg_gen_common_key_fn)(void *key, const uint8_t *blob, uint32_t len);
typedef int32_t (*xchg_asym_sign_fn)(void *device, const uint8_t *challenge, uint32_t len,
                                     uint8_t *out, uint32_t *out_len);
typedef int32_t (*xchg_user_auth_sign_fn)(void *key, const char *password, uint32_t pwd_len,
                                          const uint8_t *challenge, uint32_t len, uint8_t *out,
                                          uint32_t *out_len);
typedef int32_t (*xchg_user_auth_check_digest_fn)(void *key, const uint8_t *sealed, uint32_t len,
                                                  uint8_t *out, uint32_t *out_len);
typedef int32_t (*xchg_user_auth_update_fn)(void *key, const char *password, uint32_t pwd_len,
                                            uint8_t *out, uint32_t *out_len);
typedef int32_t (*xchg_crypto_logout_fn)(void *device);
typedef int32_t (*xchg_user_auth_free_fn)(void *key);

// ---- Startup -------------------------------------------------------------------------

// 0, or -1 after a record on the connection.
int32_t wpi_req_startup(wpi_con *con, msgbuf *buf, int32_t second);
int32_t wpi_resp_startup(wpi_con *con, msgbuf *buf);
// The client's version text (digits and dots) into out of 32 bytes.
void wpi_client_version_text(char *out);

// ---- Login -----------------------------------------------------------------------------

struct wpi_token {
    uint32_t len;
    const uint8_t *data;
};

int32_t wpi_req_login(wpi_con *con, msgbuf *buf, const wpi_token *kerberos, int32_t second);
// 0 with out_len 256, or -1 after WPI_ERR_ENCRYPT on the connection.
int32_t wpi_enc_with_login_cert(wpi_con *con, const char *text, uint32_t len, uint8_t *out,
                                uint32_t *out_len);
void wpi_req_passwd_chg(msgbuf *buf, const uint8_t *data, uint32_t len);
// 0, 1 with a warning record, 99 after a RADIUS challenge, -1 after a record.
int32_t wpi_resp_login(wpi_con *con, msgbuf *buf);
int32_t wpi_resp_radius_challenge(wpi_con *con, msgbuf *buf);
// Zeroes what a sent request held (the login's texts).
void wpi_msgbuf_wipe(msgbuf *buf);
// Closes the crypto-device sessions of the block's device, when any.
void wpi_logout_ukey(wpi_con *con, int32_t standby);

// ---- Checks ------------------------------------------------------------------------------

// The position after the error block at 64, or -1.
int64_t wpi_validate_err_msg(const uint8_t *reply, uint32_t len);
// 70000 or WPI_ERR_INVALID_MSG.
int32_t wpi_validate_startup(const wpi_con *con, const uint8_t *reply, uint32_t len);
int32_t wpi_validate_login(const wpi_con *con, const uint8_t *reply, uint32_t len);

// The server block a buffer names: the first for 0, the second for any other.
con_svr_info *wpi_xchg_block(wpi_con *con, int32_t svr_sel);
// A record on the connection in its message language and local code page.
void wpi_xchg_rec(wpi_con *con, int32_t code, const char *text);
// Converts a text with the connection's send (1) or receive (2) conversion
// into out (cap bytes, terminated); false when it does not convert whole.
bool wpi_xchg_cnvt(const wpi_con *con, int32_t direction, const char *src, uint32_t len, char *out,
                   uint32_t cap, uint32_t *out_len);
// The same by the conversions of a record of the caller's (a statement's
// own SQL code page).
bool wpi_xchg_cnvt_by(const wpi_cnvt_info &c, int32_t direction, const char *src, uint32_t len,
                      char *out, uint32_t cap, uint32_t *out_len);

// Header fields of the prepare request and reply.
#define PREP_REQ_AUTOCOMMIT 20
#define PREP_REQ_DIRECT 21
#define PREP_REQ_OPTION22 22
#define PREP_REQ_FWD_ONLY 23
#define PREP_REQ_MAX_ROWS 27
#define PREP_REQ_STMT_FLAG 35
#define PREP_REQ_OPTION36 36
#define PREP_REQ_TIMEOUT 41
#define PREP_REQ_OPTION45 45
#define PREP_REQ_SESSION_ID 56
#define PREP_RSP_KIND 20
#define PREP_RSP_PARAMS 22
#define PREP_RSP_COLUMNS 24
#define PREP_RSP_TRX 34

// Header fields of the execute request (both its forms and the prepare's
// execute), the resend mark included.
#define EXEC_REQ_AUTOCOMMIT 20  // u8
#define EXEC_REQ_PARAMS 21      // u16: parameters of the statement
#define EXEC_REQ_FWD_ONLY 23    // u8
#define EXEC_REQ_ROWS 24        // i64: rows of values that follow
#define EXEC_REQ_CURSOR_POS 32  // i64: the related cursor's position
#define EXEC_REQ_MAX_ROWS 40    // i64
#define EXEC_REQ_IGNORE_ERRS 49 // u8; bit 7 marks a resend
#define EXEC_REQ_TIMEOUT 52     // i32
#define EXEC_REQ_MAX_ERRS 56    // i32
#define EXEC_REQ_FLDR_INNER 60  // u8
// Header fields of the execute request with 32-bit value counts.
#define EXEC32_REQ_FLAGS 20      // u8: autocommit 1, forward-only 2, loader's own 4
#define EXEC32_REQ_VALUES 21     // u32
#define EXEC32_REQ_ROWS 25       // u32
#define EXEC32_REQ_CURSOR_POS 29 // i64
#define EXEC32_REQ_MAX_ROWS 37   // i64
#define EXEC32_REQ_TIMEOUT 46    // i32
#define EXEC32_REQ_MAX_ERRS 50   // i32
// Header fields of the fetch, next-result and plan requests.
#define FETCH_REQ_START 20    // i64
#define FETCH_REQ_ROWS 28     // i64
#define FETCH_REQ_PKG_SIZE 38 // i32
#define MORE_REQ_VALUE 20     // i16
#define PLAN_REQ_PARAMS 20    // u16

// Header fields of the execute and next-result replies; the explain reply
// carries the statement kind too.
#define EXEC_RSP_KIND 20      // u16: the statement kind the function code comes from
#define EXEC_RSP_COLUMNS 22   // u16
#define EXEC_RSP_AFFECTED 24  // i64
#define EXEC_RSP_HAS_OUT 32   // u16
#define EXEC_RSP_MORE 34      // u8: another result follows
#define EXEC_RSP_ROWS 35      // u32: rows that came with the reply
#define EXEC_RSP_PRINT_LEN 39 // u32: the printed text at the body's start
#define EXEC_RSP_FORMAT 43    // u8
// Row-changing kinds below protocol level 9: the old 8-byte row id.
#define EXEC_RSP_OLD_ROWID 43 // i64
#define EXEC_RSP_VALUE44 44   // u16, kept with a cached result
#define EXEC_RSP_EXEC_ID 51   // i32
#define EXEC_RSP_DATA_END 55  // u32
#define EXEC_RSP_FLAGS 59     // u8
#define EXEC_RSP_BALANCE 60   // i32
// Header fields of a fetch reply.
#define FETCH_RSP_TOTAL 20 // i64: the result's total rows
#define FETCH_RSP_ROWS 28  // u32: rows that came with the reply
