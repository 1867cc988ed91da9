// The credential wallet reader: a wallet file "wvwallet.prikey" written by the
// wallet tool holds, per service alias, a user name and a password. Login
// takes both from it for an empty user name and password.
//
// File: the common 64-byte header of type WVF_TYPE_WALLET, 56 header bytes of
// the wallet (version, lengths, times, cipher and digest ids, CRCs, the
// writer's code page), then the stored body: the wallet-password digest in the
// clear, then, enciphered with a key derived from that digest and the
// encipher time, the RSA key, the credentials and (version 2) the key's PEM
// text. Every reader keeps its state in its own control record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wv/cyt.h"
#include "wv/wvtime.h"

struct sess_ctx;

#define MKSTORE_FILE_NAME "wvwallet.prikey"
#define MKSTORE_BAK_NAME "wvwallet.prikey.bak"
#define MKSTORE_HEAD_SIZE 120
#define MKSTORE_BODY_MAX (64u * 1024u * 1024u)
#define MKSTORE_VERSION 2
#define MKSTORE_NAME_MAX 256  // alias and user name
#define MKSTORE_PWD_MAX 96    // plain password
#define MKSTORE_RSA_BLOCK 256 // RSA-enciphered password
#define MKSTORE_KEY_SIZE 32   // body key
#define MKSTORE_PATH_SIZE 257

// Codes of the wallet messages.
enum mkstore_code : int32_t {
    MKSTORE_E_NO_LOCATION = -86500,
    MKSTORE_E_INVALID_CMD = -86501,
    MKSTORE_E_NO_DIR = -86504,
    MKSTORE_E_DIR_TOO_LONG = -86505,
    MKSTORE_E_NO_FILE = -86506,
    MKSTORE_E_NO_MEMORY = -86513,
    MKSTORE_E_OPEN = -86516,
    MKSTORE_E_LOAD = -86520,
    MKSTORE_E_DIGEST = -86521,
    MKSTORE_E_CHECK_DIGEST = -86522,
    MKSTORE_E_DECRYPT = -86524,
    MKSTORE_E_DUP_CMD = -86527,
    MKSTORE_E_CLOSE = -86528,
    MKSTORE_E_CHECK_FILE = -86529,
    MKSTORE_E_CRYPTO = -86530,
    MKSTORE_E_BAD_MAC = -86531,
    MKSTORE_E_CONVERT = -86538,
    MKSTORE_E_LENGTH = -86539,
    MKSTORE_E_VERSION = -86540,
    MKSTORE_CODE_FIRST = -86541,
    MKSTORE_CODE_LAST = -86500,
};

struct mkstore_service {
    int32_t number;
    char alias[MKSTORE_NAME_MAX + 1];
    char user[MKSTORE_NAME_MAX + 1];
    char password[MKSTORE_PWD_MAX + 1];
    uint8_t *enc_pwd; // RSA block and digest
    int32_t enc_len;
    mkstore_service *prev;
    mkstore_service *next;
};

struct mkstore_ctl_info {
    sess_ctx *env;
    int32_t language;         // 0 Simplified Chinese, 1 English, 2 Traditional Chinese
    int32_t code_page;        // the reader's
    int32_t wallet_code_page; // the writer's; -1 until read
    int32_t cvt_out;          // -1, 0 none, 1 GB18030 to UTF-8, 2 UTF-8 to GB18030
    int32_t cvt_in;
    int32_t report;        // 1: messages go to stderr
    const char *typed_pwd; // the wallet password a user typed (wallet tool)
    uint8_t *pwd_digest;
    uint32_t digest_len;
    void *rsa;
    uint8_t *rsa_der;
    uint32_t der_len;
    char *rsa_pem;
    uint32_t pem_len;
    char dir[MKSTORE_PATH_SIZE];
    char path[MKSTORE_PATH_SIZE];
    char bak_path[MKSTORE_PATH_SIZE];
    int32_t version;
    uint32_t plain_crc;
    uint32_t stored_crc;
    int32_t plain_len;
    int32_t stored_len;
    wvtime create_time;
    wvtime encrypt_time;
    uint8_t encrypt_time_form[12]; // as stored: the body key is made over it
    uint8_t body_key[MKSTORE_KEY_SIZE];
    cyt_cipher_info *cipher;
    cyt_cipher_info *digest;
    int32_t count;
    mkstore_service *first;
    mkstore_service *last;
};

// The wallet's message table: 42 rows, codes -86500 to -86541.
struct mkstore_err_info {
    int32_t code;
    int16_t with_arg; // 1: the text takes the argument for its %s
    const char *zh;   // Simplified Chinese, UTF-8
    const char *zht;  // Traditional Chinese, UTF-8
    const char *en;
};
extern const mkstore_err_info mkstore_err_table[42];
// The row of a code, or null.
const mkstore_err_info *mkstore_err_find(int32_t code);

void mkstore_ctl_info_init(sess_ctx *env, mkstore_ctl_info *ctl);
void mkstore_ctl_info_destroy(mkstore_ctl_info *ctl);
int32_t mkstore_parse_cmd_wrl(mkstore_ctl_info *ctl, const char *dir);
int32_t mkstore_ctl_read_from_file(mkstore_ctl_info *ctl);
// The steps after the file is in memory, for a whole file image: the header,
// the stored length against the image size, the body.
int32_t mkstore_ctl_read_image(mkstore_ctl_info *ctl, const uint8_t *image, size_t size);
int32_t mkstore_ctl_read_header(mkstore_ctl_info *ctl, const uint8_t *head);
int32_t mkstore_ctl_read_body(mkstore_ctl_info *ctl, const uint8_t *stored, uint32_t len);
int32_t mkstore_check_wallet_pwd(mkstore_ctl_info *ctl);
mkstore_service *mkstore_find_service_by_name(mkstore_ctl_info *ctl, const char *alias);
int32_t mkstore_ctl_data_cvt(mkstore_ctl_info *ctl, const char *text, size_t len, int32_t direction,
                             char *out, size_t size);

// The body key over the 12-byte encipher time and the wallet-password
// digest; also what a writer needs. 0 or -86521.
int32_t mkstore_make_body_key(const uint8_t *time_form, const uint8_t *digest, uint32_t len,
                              uint8_t *key);

// Messages: with the report switch on, the code's text in the record's
// language goes to stderr. Each answers `code`.
int32_t mkstore_set_errinfo(mkstore_ctl_info *ctl, int32_t code, const char *arg,
                            int32_t with_prefix, int32_t newline);
int32_t mkstore_report_error(mkstore_ctl_info *ctl, int32_t code, const char *arg);
int32_t mkstore_report_info(mkstore_ctl_info *ctl, int32_t code, int32_t newline);
// The message as mkstore_set_errinfo formats it, in UTF-8, into out.
void mkstore_format_msg(int32_t language, int32_t code, const char *arg, int32_t with_prefix,
                        char *out, size_t size);

// Login's lookup: 1 with the credential of `alias` (both outputs empty when
// none matches), 0 when the wallet of `dir` cannot be read. The outputs take
// MKSTORE_NAME_MAX + 1 bytes each.
int32_t mkstore_file_find_service(sess_ctx *env, int32_t code_page, const char *dir,
                                  const char *alias, char *user, char *password);
