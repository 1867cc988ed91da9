// Client-side column encryption: the parts that stand alone from the exec
// road. The master keys' private halves are PEM files of the client; the
// column keys come from the server wrapped under them (command 80).
#pragma once

#include <stddef.h>
#include <stdint.h>

#define WPI_FENC_PATH_MAX 256
// The plain column key's area; the unwrapped key must fit it.
#define WPI_FENC_KEY_MAX 128
// The wrapped key a reply may carry, in bytes after decoding (a 4,096-bit
// RSA wrap), and its key text in bytes of UTF-16: two prefix characters,
// two digits a byte, the terminator. Message checking holds a reply to the
// same bound: a bound of 1,024 bytes would refuse the 1,030 of a 2,048-bit
// RSA wrap.
#define WPI_FENC_WRAPPED_MAX 512
#define WPI_FENC_KEY_TEXT_MAX (2 * (2 * WPI_FENC_WRAPPED_MAX + 3))

// The two private-key files a master key may have, under "./femks":
// name + "_rsa_private.pem" and name + "_sm2_private.pem". The name comes
// from the server and must name a file of that directory: an empty name,
// "." or "..", one holding "/" or a zero byte, or a path over 256 bytes is
// refused with WPI_ERR_FEMK (never cut). 70000 and both paths (each
// WPI_FENC_PATH_MAX + 1 bytes) otherwise.
int32_t wpi_fenc_mkey_paths(const char *name, size_t name_len, char *rsa_path, char *sm2_path);

// The body of a command-80 reply that carries no error (header return code
// not negative): at 64 the i32 cipher id, at 68 the u16 byte length of the
// key text, at 70 the key text in UTF-16 with its 16-bit terminator: two
// prefix characters, then the wrapped key as hexadecimal digits (an odd
// count gets a leading zero). 70000 with *cipher_id and the key bytes in
// out (capacity WPI_FENC_WRAPPED_MAX) and *out_len; WPI_ERR_FECK for a reply too
// short for its lengths, a text without its terminator, with a character
// that is not an ASCII hexadecimal digit after the prefix, or without
// digits; WPI_ERR_INVALID_MSG when the reply is shorter than its fixed fields.
int32_t wpi_fenc_read_feck(const uint8_t *reply, size_t reply_len, int32_t *cipher_id, uint8_t *out,
                           uint32_t *out_len);

// ---- The column-key cache ----------------------------------------------------------------------
//
// Plain column keys by server (address, port, instance name), login user
// (compared without case) and key id: the same key id on two databases
// names two keys. At most WPI_FENC_MAX_KEYS entries while the least recently
// used one is unpinned; an entry in use is never evicted. Plain keys are
// wiped when an entry leaves the cache or is dropped.

#define WPI_FENC_MAX_KEYS 1000

struct fenc_srv {
    const char *host;
    uint16_t port;
    const char *instance;
};

struct fenc_col_key;

// The plain key of an entry (WPI_FENC_KEY_MAX bytes) and its cipher id.
uint8_t *wpi_fenc_ck_key(fenc_col_key *e);
uint32_t *wpi_fenc_ck_cipher(fenc_col_key *e);

// Starts and ends the cache (the library's start-up and last shut-down):
// 0; the end wipes and frees every entry.
int32_t wpi_fenc_init(void);
void wpi_fenc_deinit(void);

// The cached entry, pinned and made the most recently used, or null.
fenc_col_key *wpi_fenc_ck_find(const fenc_srv &srv, const char *user, uint32_t key_id);
// A new entry for the key, zeroed and not yet cached; null without memory.
fenc_col_key *wpi_fenc_ck_new(const fenc_srv &srv, const char *user, uint32_t key_id);
// Caches a new entry: when another thread cached the same key meanwhile,
// the new one is dropped and the cached one used. The entry used comes back
// pinned; the least recently used entry leaves when the cache is over its
// limit and that entry is not pinned.
fenc_col_key *wpi_fenc_ck_insert(fenc_col_key *fresh);
// Drops an entry that was never cached (its key wiped).
void wpi_fenc_ck_drop(fenc_col_key *e);
void wpi_fenc_ck_unpin(fenc_col_key *e);
uint32_t wpi_fenc_ck_count(void);

struct wpi_stmt;
// One command 80 on the statement's connection (its primary server): the
// cipher id and the wrapped key bytes (WPI_FENC_WRAPPED_MAX) of the key id.
// 70000; or a negative code with a record on the statement: the round
// trip's code, the server's code and text for a refusal, WPI_ERR_FECK for a key
// text that does not read.
int32_t wpi_fe_get_feck(wpi_stmt *stmt, uint32_t key_id, int32_t *cipher_id, uint8_t *out,
                        uint32_t *out_len);

// ---- Master keys -------------------------------------------------------------------------------
//
// Private keys by master-key name (compared exactly, as the file names
// are), each read from its one PEM file once while cached: at most
// WPI_FENC_MAX_MKEYS while the least recently used is unpinned. A key file
// protected by a pass phrase fails to load; nothing prompts.

#define WPI_FENC_MAX_MKEYS 100

// Unwraps a column key with the named master key into out (capacity
// WPI_FENC_KEY_MAX): 70000 and *out_len; WPI_ERR_FEMK when the name is refused, the
// key has no file or both kinds, or the file holds no readable private key;
// WPI_ERR_FECK without the crypto library, without memory, when unwrapping fails
// or the plain key is longer than WPI_FENC_KEY_MAX.
int32_t wpi_decrypt_feck(const char *mkey_name, const uint8_t *wrapped, uint32_t len, uint8_t *out,
                         uint32_t *out_len);
uint32_t wpi_fenc_mk_count(void);
// Frees every cached private key (part of wpi_fenc_deinit).
void wpi_fenc_mk_deinit(void);

// ---- Values ------------------------------------------------------------------------------------

// The value areas of both directions.
#define WPI_FENC_VALUE_MAX 32767
// The login user name a column key is cached for.
#define WPI_FENC_USER_MAX 128

struct wpi_fe_block;

// Encrypts a value's server form under the column key of the block (the
// key fetched and unwrapped on first use per server, user and key id) into
// out (WPI_FENC_VALUE_MAX bytes): 70000 and *out_len; WPI_ERR_FECK when the key
// cannot be had (a record of the failed command 80 is on the statement),
// WPI_ERR_FE_TOO_LONG when the cipher text would exceed WPI_FENC_VALUE_MAX (nothing
// written), WPI_ERR_FE_ENCRYPT when the cipher fails. A NULL value never comes here.
int32_t wpi_fenc_encrypt(wpi_stmt *stmt, const uint8_t *src, uint32_t len, const wpi_fe_block *fe,
                         uint8_t *out, uint32_t *out_len);
// The reverse: WPI_ERR_FE_DECRYPT when the cipher text does not decrypt.
int32_t wpi_fenc_decrypt(wpi_stmt *stmt, const uint8_t *src, uint32_t len, const wpi_fe_block *fe,
                         uint8_t *out, uint32_t *out_len);

// ---- On a statement ----------------------------------------------------------------------------
//
// Which parameters are encrypted, by number, is the statement's one bit
// array of wpi/stmt/cursor_name.h, filled by the prepare.
//
// Frees the lengths of the constants bound as encrypted parameters.
void wpi_fenc_free_consts(wpi_stmt *stmt);
// Binds the constants the rewrite took out of the statement's text as its
// encrypted parameters 1..n (input, the C type of each constant's server
// type): 0, or -1 with a record.
int32_t wpi_fenc_bind_consts(wpi_stmt *stmt);
// The text the server knows the statement by: its rewritten text when the
// constants left it as encrypted parameters, else its SQL text. A prepare
// sent again must never carry the constants in the clear.
const char *wpi_fenc_prepare_text(const wpi_stmt *stmt);
