/*
 * Cryptography: the cipher catalogue, the binding of the crypto library that
 * is loaded at run time, key schedules with their process-wide cache, the
 * block-cipher modes, the encryption, decryption and digest front ends,
 * cipher plug-ins, random numbers, RSA key blobs, certificates, the
 * Diffie-Hellman session key and the start-up of the whole.
 *
 * Every cipher and digest is named by a 32-bit id: built-in ids combine the
 * algorithm bits (id & 0x1FFFFF80) with the work-mode bits (id & 0x7F) and
 * stay below 5000; plug-in ids are 5000 and above. Lengths are unsigned
 * 32-bit; CYT_FAIL (0xFFFFFFFF) is failure. Checks return 1 or 0.
 *
 * Buffers: an encryption needs a destination of cyt_get_cipher_text_size(id,
 * n) bytes, a decryption one of n bytes; a smaller capacity is refused before
 * anything is written. Keys are at most CYT_KEY_MAX bytes.
 *
 * The library is loaded by cyt_sys_init and unloaded by the last
 * cyt_sys_destroy; between the two every call may run on any thread.
 */
#ifndef WV_CYT_H
#define WV_CYT_H

#include "os_mutex.h"
#include "wv_base.h"

/* Declares the interface of a cryptography layer: a catalogue that maps 32-bit ids and names to
   cipher rows, a slot table that binds a crypto library at run time, key schedules with a shared
   cache, block-mode primitives, and front ends that encrypt, decrypt and digest by id. Built-in
   rows and plug-in rows share one record type. A plug-in row points back to the external_crypto
   record whose entry points serve it. Plug-in records and rows hang off the lists of the single
   wv_external_ciphers_t record. A name check yields an id, cyt_get_cipher_text_size sizes the
   output, and the id then goes either to a one-shot cyt_do_* call or to an init call whose
   prepared key_sch is handed to later calls. */
WV_BEGIN_DECLS

typedef struct sess_ctx sess_ctx;
/* Only pointed to here, by cyt_malloc_key_sch, so an incomplete declaration is enough. */
struct mem_heap;

/* Failure shares the range of real lengths, so a caller must compare a returned length against
   this value before using it as a size or an offset. */
#define CYT_FAIL 0xFFFFFFFFu
#define CYT_KEY_MAX 256            /* longest key in bytes */
#define CYT_KEY_SCH_SIZE 1032      /* a key-schedule area */
#define CYT_SYSCIPS_COUNT 50       /* rows of the built-in table */
/* Comparing id >= CYT_EXT_ID_MIN tells the two id spaces apart. For example, AES128 in CBC mode is
   0x200 | 2 = 0x202 = 514, which is below the limit, while a plug-in may report an id such as
   5001. */
#define CYT_EXT_ID_MIN 5000        /* first plug-in id */
#define CYT_EXT_NAME_MAX 128       /* longest plug-in or cipher name */
#define CYT_CHECK_DIGEST_MAX 1024  /* longest expected digest of the check calls */
#define CYT_DEFAULT_KEY_SIZE 32    /* wv_default_key */
#define CYT_DH_KEY_SIZE 64         /* Diffie-Hellman keys and secrets */
#define CYT_RSA_BLOB_MIN 36        /* an RSA blob without numbers */
/* Holds 128 characters plus the terminating zero. */
#define CYT_CERT_NAME_SIZE 129     /* subject-name buffer of cyt_cert_get_info */
#define CYT_GUARD_WORD 0x0756B5B3u /* written behind the capacity when checking */
/* Indices run from 0 to 196. Slot 0 is the handle and slot 1 the error word, so the CYT_SLOT_
   numbers below, 30 to 134, all fall in the entry-point range 2 to 196. */
#define CYT_LIB_SLOTS 197          /* slots of the library table */

/* Error words and codes. */
#define CYT_E_NO_LIB (-115)         /* no crypto library could be loaded */
#define CYT_E_LIB_INCOMPLETE (-116) /* the library lacks required entry points */
#define CYT_E_USER_CHECK (-200)
#define CYT_E_NO_MEMORY (-503)
#define CYT_E_BLOCK_ALG (-2165) /* cipher unusable for storage pages */
#define CYT_E_NOT_CIPHER (-2183)
#define CYT_E_EXT_LEN (-2276)
#define CYT_E_EXT_ENC_ALG (-2277)
#define CYT_E_EXT_HASH_ALG (-2278)
#define CYT_E_FREE_KID (-2294)
#define CYT_E_GEN_KID (-2295)
#define CYT_E_NO_SM2_KEY (-2421)

/* Kinds. */
#define CYT_KIND_BLOCK 1
#define CYT_KIND_STREAM 2
#define CYT_KIND_HASH 4
#define CYT_KIND_HMAC 5

/* Work modes. */
#define CYT_MODE_ECB 1
#define CYT_MODE_CBC 2
#define CYT_MODE_CFB 4
#define CYT_MODE_OFB 8
#define CYT_MODE_CBC_NOPAD 16
#define CYT_MODE_ECB_NOPAD 32
#define CYT_MODE_EXTKEY 64
#define CYT_MODE_STOREKEY 65
#define CYT_MODE_TRANS 66
#define CYT_MODE_KEY_ID 67
#define CYT_MODE_HASH_AUTH 68
#define CYT_MODE_STOREKEY_UPD 69
#define CYT_MODE_QXMM 70

/* Algorithm bits and digest ids. */
#define CYT_ALG_MASK 0x1FFFFF80u
#define CYT_MODE_MASK 0x7Fu
#define CYT_ALG_SM4 0x40u
#define CYT_ALG_DES 0x80u
#define CYT_ALG_DESEDE 0x100u
#define CYT_ALG_AES128 0x200u
#define CYT_ALG_AES192 0x400u
#define CYT_ALG_AES256 0x800u
#define CYT_ALG_DESEDE3 0x1300u
#define CYT_ID_RC4 0x1000u
#define CYT_ID_MD5 0x1100u
#define CYT_ID_SHA1 0x1200u
#define CYT_ID_SHA224 0x880u
#define CYT_ID_SHA256 0x900u
#define CYT_ID_SHA384 0x980u
#define CYT_ID_SHA512 0xA00u
#define CYT_ID_SM3 0xA80u

/* Declared ahead so that cyt_cipher_info can point to its plug-in before external_crypto is
   defined below. */
struct external_crypto;

/* One cipher or digest. Built-in rows are static; plug-in rows live until the
   plug-ins are unloaded. */
typedef struct cyt_cipher_info {
    /* Stored signed while the API passes ids as uint32_t. CYT_ALG_MASK | CYT_MODE_MASK is
       0x1FFFFFFF, below bit 31, so a built-in id keeps its value in int32_t. Plug-in ids from 5000
       upward keep their value too, as long as they stay below 2^31. */
    int32_t id;
    const char *name;
    uint8_t kind;
    int32_t block_size;
    int32_t key_size; /* digest length for digests */
    int32_t extend_size;
    uint8_t work_mode;
    struct external_crypto *crypto; /* owning plug-in, null for built-in rows */
} cyt_cipher_info;

/* A node of the plug-in lists. */
typedef struct cyt_list_node {
    /* Points at the listed record: an external_crypto in libs, or a cyt_cipher_info in ciphers and
       in refused. */
    void *elem;
    void *unused;
    /* The list is linked both ways, so a node can be unlinked without walking from the head. The
       owning cyt_list's first, last and count must be changed together with the links. */
    struct cyt_list_node *prev;
    struct cyt_list_node *next;
} cyt_list_node;

typedef struct cyt_list {
    /* Number of nodes reachable from first through next; it must stay in step with the links
       whenever a node is added or removed. */
    int32_t count;
    cyt_list_node *first;
    cyt_list_node *last;
} cyt_list;

/* The process-wide plug-in record. */
typedef struct wv_external_ciphers_t {
    cyt_list libs;    /* external_crypto records */
    int32_t present;  /* 1 once a plug-in library was loaded */
    cyt_list ciphers; /* usable plug-in rows */
    cyt_list refused; /* refused rows, never found */
    os_mutex2 mutex;  /* guards state */
    int32_t state;
} wv_external_ciphers_t;

/* ---- Plug-in interface ------------------------------------------------------------- */

typedef int32_t (*cipher_get_count_fn)(void);
typedef int32_t (*cipher_get_info_fn)(int32_t number, int32_t *id, char **name, uint8_t *kind,
                                      int32_t *block_size, int32_t *key_size);
/* Reports the same fields as cipher_get_info plus work_mode. A plug-in reached only through
   cipher_get_info reports no mode. */
typedef int32_t (*cipher_get_info_ex_fn)(int32_t number, int32_t *id, char **name, uint8_t *kind,
                                         int32_t *block_size, int32_t *key_size,
                                         uint8_t *work_mode);
typedef int32_t (*cipher_get_para_fn)(int32_t id, int32_t para, void *value);
/* capacity bounds the write into key, and key_len receives the length produced. The same id, key
   and length are later handed to cipher_free_key_id. */
typedef int32_t (*cipher_get_key_id_fn)(int32_t id, uint8_t *key, uint32_t capacity,
                                        uint32_t *key_len);
typedef int32_t (*cipher_free_key_id_fn)(int32_t id, uint8_t *key, uint32_t key_len);
/* Serves both cipher_encrypt_init and cipher_decrypt_init. The plug-in returns its state through
   ctx, and the size, crypt and cleanup entries then receive that pointer by value. */
typedef int32_t (*cipher_init_fn)(int32_t id, const uint8_t *key, uint32_t key_len, void **ctx);
/* Needs the ctx from an init entry, so the ciphertext size can only be asked for after
   initialisation. */
typedef uint32_t (*cipher_get_cipher_text_size_fn)(int32_t id, void *ctx, uint32_t plain_len);
/* Serves both cipher_encrypt and cipher_decrypt. capacity bounds the write into dst. */
typedef int32_t (*cipher_crypt_fn)(int32_t id, void *ctx, const uint8_t *src, uint32_t len,
                                   uint8_t *dst, uint32_t capacity);
/* Digest entries run in the order init, update any number of times, final. final is told capacity,
   the room in out. */
typedef int32_t (*cipher_hash_init_fn)(int32_t id, void **ctx);
typedef int32_t (*cipher_hash_update_fn)(int32_t id, void *ctx, const uint8_t *data, uint32_t len);
typedef int32_t (*cipher_hash_final_fn)(int32_t id, void *ctx, uint8_t *out, uint32_t capacity);
typedef void (*cipher_cleanup_fn)(int32_t id, void *ctx);
typedef int32_t (*cipher_gen_random_fn)(uint8_t *out, uint32_t len);
/* Both outputs are set by the plug-in; the caller supplies no buffer. */
typedef int32_t (*crypto_get_name_fn)(char **name, uint32_t *len);
typedef int32_t (*crypto_get_type_fn)(int32_t *type);
/* Takes the first piece of data together with the key, so the context starts out already loaded
   with data. */
typedef int32_t (*cipher_encrypt_update_init_fn)(int32_t id, void **ctx, const uint8_t *key,
                                                 uint32_t key_len, const uint8_t *data,
                                                 uint32_t len);
/* No capacity is passed, so out must already hold whatever the plug-in writes for len bytes. */
typedef int32_t (*cipher_encrypt_update_fn)(int32_t id, void *ctx, const uint8_t *data,
                                            uint32_t len, uint8_t *out);
typedef int32_t (*cipher_user_auth_verify_fn)(int32_t flag, void *key, const char *text1,
                                              uint32_t len1, const char *text2, uint32_t len2,
                                              void *reserved1, uint32_t reserved2);
typedef int32_t (*cipher_user_auth_destroy_key_fn)(int32_t flag, void *key);
typedef int32_t (*cipher_hash_mac_init_fn)(int32_t id, const uint8_t *key, uint32_t key_len,
                                           void **ctx);
/* Unlike cipher_hash_update_fn, this update takes ctx last, after data and len. Calling it with
   the plain digest order would pass the data pointer where the context belongs. */
typedef int32_t (*cipher_hash_mac_update_fn)(int32_t id, const uint8_t *data, uint32_t len,
                                             void *ctx);
typedef int32_t (*cipher_hash_mac_final_fn)(int32_t id, void *ctx, uint8_t *out, uint32_t capacity);
/* A pointer of this type carries no parameters, so a caller must convert it to the entry's true
   signature before calling through it. */
typedef void (*cipher_other_fn)(void); /* kept for other subsystems */

#define CYT_EXT_FILE_SIZE 260
#define CYT_CRYPTO_TYPE_CIPHER 1
#define CYT_CRYPTO_TYPE_DEVICE 2

/* One loaded plug-in library. */
typedef struct external_crypto {
    void *handle;
    const char *name; /* owned by the plug-in; null without name entry points */
    int32_t type;
    char file[CYT_EXT_FILE_SIZE];
    /* Entry points looked up in the plug-in library. Some may be absent, which is why name is null
       when the name entry points are missing. */
    cipher_get_count_fn cipher_get_count;
    cipher_get_info_fn cipher_get_info;
    cipher_get_info_ex_fn cipher_get_info_ex;
    cipher_get_para_fn cipher_get_para;
    cipher_get_key_id_fn cipher_get_key_id;
    cipher_free_key_id_fn cipher_free_key_id;
    cipher_init_fn cipher_encrypt_init;
    cipher_get_cipher_text_size_fn cipher_get_cipher_text_size;
    cipher_crypt_fn cipher_encrypt;
    cipher_init_fn cipher_decrypt_init;
    cipher_crypt_fn cipher_decrypt;
    cipher_hash_init_fn cipher_hash_init;
    cipher_hash_update_fn cipher_hash_update;
    cipher_hash_final_fn cipher_hash_final;
    cipher_cleanup_fn cipher_cleanup;
    cipher_other_fn cipher_asym_sign;
    cipher_other_fn cipher_asym_verify;
    cipher_other_fn cipher_asym_sign_ex;
    cipher_other_fn cipher_asym_verify_ex;
    cipher_other_fn crypto_login;
    cipher_other_fn crypto_logout;
    cipher_other_fn crypto_read_cert;
    cipher_gen_random_fn cipher_gen_random;
    crypto_get_name_fn crypto_get_name;
    crypto_get_type_fn crypto_get_type;
    cipher_other_fn crypto_encrypt;
    cipher_other_fn crypto_decrypt;
    cipher_other_fn cipher_gen_respective_key;
    cipher_other_fn cipher_gen_common_key;
    cipher_other_fn cipher_trans_destroy_key;
    cipher_encrypt_update_init_fn cipher_encrypt_update_init;
    cipher_encrypt_update_fn cipher_encrypt_update;
    cipher_other_fn cipher_user_auth_gen_key;
    cipher_user_auth_destroy_key_fn cipher_user_auth_destroy_key;
    cipher_other_fn cipher_user_auth_sign;
    cipher_user_auth_verify_fn cipher_user_auth_verify;
    cipher_other_fn cipher_user_auth_gen_digest;
    cipher_other_fn cipher_user_auth_check_digest;
    cipher_other_fn cipher_user_auth_update;
    cipher_other_fn cipher_user_auth_final;
    cipher_other_fn cipher_get_auth_type;
    cipher_hash_mac_init_fn cipher_hash_mac_init;
    cipher_hash_mac_update_fn cipher_hash_mac_update;
    cipher_hash_mac_final_fn cipher_hash_mac_final;
} external_crypto;

/* The per-column cipher descriptor of the column layer. */
typedef struct col_cipher_desc {
    uint32_t cipher_id;
    uint8_t enc_kind; /* 'M': keys managed per session */
    uint8_t key[CYT_KEY_MAX];
    /* 256 (CYT_KEY_MAX) does not fit in eight bits, so the key length needs a uint16_t. */
    uint16_t key_len;
    int32_t hash_id; /* -1 none */
    uint16_t hash_len;
    int32_t key_id;
    void *enc_key_sch; /* prepared areas of CYT_KEY_SCH_SIZE bytes, or null */
    /* Kept apart from enc_key_sch because cyt_gen_key_set builds a schedule for one direction at a
       time. */
    void *dec_key_sch;
    uint8_t key_available;
} col_cipher_desc;

/* ---- Catalogue ------------------------------------------------------------------------ */

WV_EXPORT cyt_cipher_info *cyt_find_cipher_by_id(uint32_t id);
WV_EXPORT cyt_cipher_info *cyt_find_cipher_by_name(const char *name);
/* Hands out the built-in table and stores its row count through count. */
WV_EXPORT cyt_cipher_info *cyt_get_syscips(uint32_t *count);
WV_EXPORT uint32_t cyt_get_syscips_length(void);
WV_EXPORT wv_external_ciphers_t *cyt_get_external_ciphers(void);
WV_EXPORT wv_external_ciphers_t *cyp_get_external_ciphers(void);
WV_EXPORT int32_t cyt_get_block_size(uint32_t alg);
WV_EXPORT int32_t cyt_get_key_size(uint32_t id);
WV_EXPORT uint32_t cyt_get_login_cipher_suite_id(uint32_t index);
WV_EXPORT const char *cyt_get_work_mode(uint32_t mode);
WV_EXPORT int32_t cyt_is_hash_inner(const char *text);

WV_EXPORT int32_t cyt_cipher_is_encrypt(const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_cipher_is_sym_block_encrypt(const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_cipher_is_hash(const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_cipher_is_hash_auth(const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_cipher_is_hmac(const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_cipher_is_nopad(const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_cipher_is_ECB(const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_cipher_is_trans(const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_cipher_is_extkey(const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_cipher_is_storekey(const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_cipher_is_qxmm(const cyt_cipher_info *c);
/* Takes a bare id instead of a row, for callers that have not looked the row up. */
WV_EXPORT int32_t cyt_cipherid_is_qxmm(uint32_t id);
WV_EXPORT int32_t cyt_check_update_key(const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_is_valid_on_pad(const cyt_cipher_info *c, uint32_t pad_filter);
WV_EXPORT int32_t cyt_cipher_is_supported(uint32_t id);

/* The two shorter checks below take the same name and key length but return only the id. */
WV_EXPORT int32_t cyt_check_encrypt_name_low(const char *name, uint32_t key_len, uint32_t *id,
                                             uint32_t *extend_size, int32_t allow_nopad);
WV_EXPORT int32_t cyt_check_encrypt_name(const char *name, uint32_t key_len, uint32_t *id);
WV_EXPORT int32_t cyt_check_external_encrypt_name(const char *name, uint32_t key_len, uint32_t *id);
/* digest_size receives the digest length; a digest row keeps that length in key_size. */
WV_EXPORT int32_t cyt_check_hash_name(const char *name, uint32_t len, uint32_t *id,
                                      uint32_t *digest_size);

/* Listings; each name buffer holds CYT_EXT_NAME_MAX + 1 bytes. */
WV_EXPORT uint32_t dll_cyt_lst_len(uint32_t flags);
WV_EXPORT void dll_cyt_get_cipher_name(uint32_t *count, char (*names)[CYT_EXT_NAME_MAX + 1],
                                       uint32_t flags);
WV_EXPORT void dll_cyt_get_hash_name(uint32_t *count, char (*names)[CYT_EXT_NAME_MAX + 1],
                                     uint32_t selector);
WV_EXPORT uint32_t dll_cyt_get_crypto_len(void);
WV_EXPORT void dll_cyt_get_crypto_name(uint32_t *count, char (*names)[CYT_EXT_NAME_MAX + 1]);

WV_EXPORT uint32_t cyt_get_cipher_text_size(uint32_t id, uint32_t plain_len);
WV_EXPORT uint32_t cyt_get_cipher_hash_col_size(uint32_t id, int32_t hash_id, uint32_t plain_len,
                                                char kind);
WV_EXPORT uint32_t cyt_get_lob_size(uint32_t id, int32_t hash_id, uint32_t len, const uint8_t *head,
                                    char kind);

/* Zero-free 7-bit packing and text scrambling. */
WV_EXPORT int32_t cyt_str_need_encode(const uint8_t *bytes, uint32_t len);
/* Works in 64 bits, so an encoded size for a large n can exceed 0xFFFFFFFF and still be seen
   before it is narrowed to the uint32_t capacity of cyt_encode_str. */
WV_EXPORT uint64_t cyt_calc_encode_size(uint64_t n);
/* capacity bounds dst, and out_len receives the number of bytes written. cyt_decode_str has the
   same shape in the other direction. */
WV_EXPORT int32_t cyt_encode_str(sess_ctx *env, const uint8_t *src, uint32_t src_len, uint8_t *dst,
                                 uint32_t capacity, uint32_t *out_len);
WV_EXPORT int32_t cyt_decode_str(sess_ctx *env, const uint8_t *src, uint32_t src_len, uint8_t *dst,
                                 uint32_t capacity, uint32_t *out_len);
WV_EXPORT uint8_t cyt_encryption_char(uint8_t c);
/* No capacity is passed for dst, so the caller must size it for the whole scrambled text. */
WV_EXPORT uint32_t cyt_encryption_for_txt(const char *text, char *dst);

/* ---- Library binding ------------------------------------------------------------------ */

WV_EXPORT int32_t cyt_load_ssl_lib(void);
WV_EXPORT int32_t cyt_load_ssl_lib_check_funaddr(void);
WV_EXPORT void cyt_ssl_lib_destroy(void);
/* The table: slot 0 the handle, slot 1 the load error word in its low 32
   bits, then the entry points in their fixed order. */
WV_EXPORT void **cyt_get_ssl_lib(void);
WV_EXPORT int32_t *cyt_set_enc_type(int32_t value);
WV_EXPORT int32_t cyt_get_enc_type(void);
WV_EXPORT int32_t cyt_multi_thread_setup(void);
WV_EXPORT int32_t cyt_multi_thread_cleanup(sess_ctx *env);
WV_EXPORT const void *cyt_evp_get_cipher(uint32_t id);

/* Entry points of the bound library for callers outside this module, by
   slot: the entry, or null while the library is not bound, the slot is empty
   or the number is no slot. The numbers are the table's own. */
#define CYT_SLOT_RSA_private_decrypt 30
#define CYT_SLOT_RSA_free 31
#define CYT_SLOT_BIO_free 45
#define CYT_SLOT_PEM_read_bio_PrivateKey 51
#define CYT_SLOT_EVP_PKEY_free 63
#define CYT_SLOT_EVP_PKEY_get1_RSA 90
#define CYT_SLOT_BIO_new_file 114
#define CYT_SLOT_EVP_PKEY_CTX_new 127
#define CYT_SLOT_EVP_PKEY_CTX_free 128
#define CYT_SLOT_EVP_PKEY_decrypt_init 130
#define CYT_SLOT_EVP_PKEY_decrypt 132
#define CYT_SLOT_EVP_PKEY_set_alias_type 134
/* Callers must convert the returned void * to the entry's real signature before calling it, and
   must check it for null first. */
WV_EXPORT void *cyt_lib_entry(int32_t slot);

/* ---- Key schedules, cache and modes --------------------------------------------------- */

WV_EXPORT void cyt_cache_init(sess_ctx *env);
WV_EXPORT void cyt_cache_deinit(sess_ctx *env);
/* Fills key_sch with a stored schedule keyed by id, key bytes and direction. The encrypt and
   decrypt schedules of one key are therefore separate entries. */
WV_EXPORT int32_t cyt_cache_get_keyset(uint32_t id, const uint8_t *key, uint32_t key_len,
                                       int32_t direction, uint8_t *key_sch);
/* Stores key_sch under the same id, key and direction that cyt_cache_get_keyset looks up; key_sch
   is only read. */
WV_EXPORT void cyt_cache_insert_keyset(sess_ctx *env, uint32_t id, const uint8_t *key,
                                       uint32_t key_len, const uint8_t *key_sch, int32_t direction);
WV_EXPORT void *cyt_search_key_set(const uint8_t *key_sch, uint32_t id, int32_t direction);
WV_EXPORT void cyt_enter(void);
WV_EXPORT void cyt_leave(void);
/* Builds one direction's schedule into key_sch. rc4_full takes the same value that
   cyt_encrypt_init and cyt_decrypt_init receive. */
WV_EXPORT int32_t cyt_gen_key_set(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                                  uint8_t *key_sch, int32_t direction, int32_t rc4_full);
/* Handles exactly one block, so in and out each hold one block of the algorithm's block size.
   There is no length argument. */
WV_EXPORT void cyt_encrypt_single_block(uint32_t alg, const uint8_t *in, uint8_t *out,
                                        const uint8_t *key_sch);
WV_EXPORT void cyt_decrypt_single_block(uint32_t alg, const uint8_t *in, uint8_t *out,
                                        const uint8_t *key_sch);
WV_EXPORT void *cyt_malloc_key_sch(sess_ctx *env, struct mem_heap *heap);

/* ECB and CBC report the written length through out_len because a padded encryption can write more
   than len and a padded decryption fewer. */
WV_EXPORT int32_t cyt_ecb_encrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                                  uint32_t *out_len, const uint8_t *key_sch);
WV_EXPORT int32_t cyt_ecb_encrypt_nopad(uint32_t alg, const uint8_t *src, uint32_t len,
                                        uint8_t *dst, uint32_t *out_len, const uint8_t *key_sch);
WV_EXPORT int32_t cyt_ecb_decrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                                  uint32_t *out_len, const uint8_t *key_sch);
WV_EXPORT int32_t cyt_ecb_decrypt_nopad(uint32_t alg, const uint8_t *src, uint32_t len,
                                        uint8_t *dst, uint32_t *out_len, const uint8_t *key_sch);
/* The iv holds one block of the algorithm. */
WV_EXPORT int32_t cyt_cbc_encrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                                  uint32_t *out_len, const uint8_t *key_sch, const uint8_t *iv);
WV_EXPORT int32_t cyt_cbc_encrypt_nopad(uint32_t alg, const uint8_t *src, uint32_t len,
                                        uint8_t *dst, uint32_t *out_len, const uint8_t *key_sch,
                                        const uint8_t *iv);
WV_EXPORT int32_t cyt_cbc_decrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                                  uint32_t *out_len, const uint8_t *key_sch, const uint8_t *iv);
WV_EXPORT int32_t cyt_cbc_decrypt_nopad(uint32_t alg, const uint8_t *src, uint32_t len,
                                        uint8_t *dst, uint32_t *out_len, const uint8_t *key_sch,
                                        const uint8_t *iv);
/* CFB and OFB report no length: their output is as long as the input, so dst needs len bytes. */
WV_EXPORT int32_t cyt_cfb_encrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                                  const uint8_t *key_sch, const uint8_t *iv);
WV_EXPORT int32_t cyt_cfb_decrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                                  const uint8_t *key_sch, const uint8_t *iv);
WV_EXPORT int32_t cyt_ofb_encrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                                  const uint8_t *key_sch, const uint8_t *iv);
WV_EXPORT int32_t cyt_ofb_decrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                                  const uint8_t *key_sch, const uint8_t *iv);

/* ---- Front ends ----------------------------------------------------------------------- */

WV_EXPORT uint8_t *cyt_get_global_default_key(void);
WV_EXPORT int32_t *cyt_set_check_flag(int32_t value);

/* One-shot call that takes the raw key. A caller who reuses one key can instead prepare key_sch
   once with cyt_encrypt_init and pass it to cyt_encrypt for each value. */
WV_EXPORT uint32_t cyt_do_encrypt(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                                  const uint8_t *src, uint32_t len, uint8_t *dst,
                                  uint32_t capacity);
WV_EXPORT uint32_t cyt_do_decrypt(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                                  const uint8_t *src, uint32_t len, uint8_t *dst,
                                  uint32_t capacity);
/* Same as cyt_do_encrypt and cyt_do_decrypt, but the iv is passed in explicitly. */
WV_EXPORT uint32_t cyt_do_encrypt_with_iv(sess_ctx *env, uint32_t id, const uint8_t *key,
                                          uint32_t key_len, const uint8_t *src, uint32_t len,
                                          uint8_t *dst, uint32_t capacity, const uint8_t *iv);
WV_EXPORT uint32_t cyt_do_decrypt_with_iv(sess_ctx *env, uint32_t id, const uint8_t *key,
                                          uint32_t key_len, const uint8_t *src, uint32_t len,
                                          uint8_t *dst, uint32_t capacity, const uint8_t *iv);
/* Takes the id, the key and the prepared schedules from desc, so only the data and the destination
   are passed. */
WV_EXPORT uint32_t cyt_do_encrypt_ex(col_cipher_desc *desc, const uint8_t *src, uint32_t len,
                                     uint8_t *dst, uint32_t capacity);
WV_EXPORT uint32_t cyt_do_decrypt_ex(col_cipher_desc *desc, const uint8_t *src, uint32_t len,
                                     uint8_t *dst, uint32_t capacity);
WV_EXPORT int32_t cyt_encrypt_init(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                                   uint8_t *key_sch, int32_t rc4_full);
WV_EXPORT int32_t cyt_decrypt_init(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                                   uint8_t *key_sch, int32_t rc4_full);
/* key_sch must come from the matching init: cyt_encrypt_init for cyt_encrypt and cyt_decrypt_init
   for cyt_decrypt. */
WV_EXPORT uint32_t cyt_encrypt(uint32_t id, uint8_t *key_sch, const uint8_t *src, uint32_t len,
                               uint8_t *dst, uint32_t capacity);
WV_EXPORT uint32_t cyt_decrypt(uint32_t id, uint8_t *key_sch, const uint8_t *src, uint32_t len,
                               uint8_t *dst, uint32_t capacity);
WV_EXPORT int32_t cyt_encrypt_low(uint32_t id, const uint8_t *src, uint32_t len, uint8_t *dst,
                                  uint32_t *inout_len, uint8_t *key_sch, const uint8_t *iv);
WV_EXPORT int32_t cyt_decrypt_low(uint32_t id, const uint8_t *src, uint32_t len, uint8_t *dst,
                                  uint32_t *inout_len, uint8_t *key_sch, const uint8_t *iv);
WV_EXPORT int32_t cyt_encrypt_init_evp(uint32_t id, const uint8_t *key, uint32_t key_len,
                                       uint8_t *key_sch);
WV_EXPORT int32_t cyt_encrypt_low_evp(uint32_t id, const uint8_t *src, uint32_t len, uint8_t *dst,
                                      uint32_t *inout_len, uint8_t *key_sch, const uint8_t *iv);
WV_EXPORT int32_t cyt_decrypt_low_evp(uint32_t id, const uint8_t *src, uint32_t len, uint8_t *dst,
                                      uint32_t *inout_len, uint8_t *key_sch, const uint8_t *iv);
/* These two take no capacity, so nothing in the call can refuse a short dst. The caller alone must
   provide the size the file comment requires. */
WV_EXPORT uint32_t cyt_do_encrypt_evp(sess_ctx *env, uint32_t id, const uint8_t *key,
                                      uint32_t key_len, const uint8_t *src, uint32_t len,
                                      uint8_t *dst);
WV_EXPORT uint32_t cyt_do_decrypt_evp(sess_ctx *env, uint32_t id, const uint8_t *key,
                                      uint32_t key_len, const uint8_t *src, uint32_t len,
                                      uint8_t *dst);
WV_EXPORT int32_t cyt_gen_des_key(uint32_t id, const uint8_t *key, uint32_t key_len,
                                  uint8_t *key_sch);
WV_EXPORT void cyt_cleanup(uint32_t id, void *ctx);

/* Digests. The context slot is a pointer the caller keeps; on the own path
   it points at a caller area of CYT_HASH_CTX_SIZE bytes. */
#define CYT_HASH_CTX_SIZE 256
/* Per context, call cyt_hash_init first, then cyt_hash_update any number of times, then
   cyt_hash_final. cyt_hash_final returns the digest length, with CYT_FAIL as failure. */
WV_EXPORT int32_t cyt_hash_init(uint32_t id, void **ctx);
WV_EXPORT int32_t cyt_hash_update(uint32_t id, void **ctx, const uint8_t *data, uint32_t len);
WV_EXPORT uint32_t cyt_hash_final(uint32_t id, void **ctx, uint8_t *out, uint32_t capacity);
/* The _evp digest calls follow the same three-step order on their own context slot. */
WV_EXPORT int32_t cyt_hash_init_evp(uint32_t id, void **ctx);
WV_EXPORT int32_t cyt_hash_update_evp(uint32_t id, void **ctx, const uint8_t *data, uint32_t len);
WV_EXPORT uint32_t cyt_hash_final_evp(uint32_t id, void **ctx, uint8_t *out, uint32_t capacity);
/* Computes a digest over data in one call, with no context kept by the caller. */
WV_EXPORT uint32_t cyt_hash_gen_digest(uint32_t id, const uint8_t *data, uint32_t len, uint8_t *out,
                                       uint32_t capacity);
WV_EXPORT uint32_t cyt_hash_mac_gen_digest(uint32_t id, const uint8_t *key, uint32_t key_len,
                                           const uint8_t *data, uint32_t len, uint8_t *out,
                                           uint32_t capacity);
WV_EXPORT uint32_t cyt_hash_gen_digest_ex(uint32_t id, const uint8_t *key, uint32_t key_len,
                                          const uint8_t *data, uint32_t len, uint8_t *out,
                                          uint32_t capacity);
/* expected_len may not exceed CYT_CHECK_DIGEST_MAX. */
WV_EXPORT int32_t cyt_hash_check_digest(uint32_t id, const uint8_t *data, uint32_t len,
                                        const uint8_t *expected, uint32_t expected_len);
WV_EXPORT int32_t cyt_hash_check_digest_ex(uint32_t id, const uint8_t *key, uint32_t key_len,
                                           const uint8_t *data, uint32_t len,
                                           const uint8_t *expected, uint32_t expected_len);
WV_EXPORT uint32_t cyt_get_user_passwd_def_hash_id(const char *name, uint32_t default_id);
WV_EXPORT void cyt_clear_cache_info(col_cipher_desc *desc);
WV_EXPORT int32_t cyt_check_block_algrorithm(sess_ctx *env, const uint8_t *key, uint32_t key_len,
                                             uint32_t id, uint32_t slice_size, int32_t strict);
WV_EXPORT void cyt_check_encrypt_card(sess_ctx *env, const uint8_t *key, uint32_t key_len,
                                      uint32_t id, uint32_t slice_size);

/* ---- Plug-ins ------------------------------------------------------------------------- */

WV_EXPORT void cyt_load_one_external_lib(const char *dir, const char *file);
WV_EXPORT int32_t external_ciphers_load(external_crypto *crypto, const char *path);
WV_EXPORT void crypto_engine_unload(external_crypto *crypto);
WV_EXPORT external_crypto *cyt_find_crypto(const char *name, int32_t type);
WV_EXPORT int32_t cyt_check_external_crypto_info(const char *name, int32_t type);
WV_EXPORT int32_t cyt_check_external_cipher_info(const cyt_cipher_info *c, const char *file);
WV_EXPORT int32_t cyt_check_external_work_mode(const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_check_external_encryption_algrorithm(void *ignored, const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_check_external_hash_algrorithm(void *ignored, const cyt_cipher_info *c);
WV_EXPORT int32_t cyt_do_update(void *ignored, uint32_t id, const uint8_t *key, uint32_t key_len,
                                const uint8_t *data1, uint32_t len1, const uint8_t *data2,
                                uint32_t len2, uint8_t *out);
WV_EXPORT int32_t cyt_check_random_crypto(const char *name);

/* ---- Random numbers, RSA, certificates, key records ----------------------------------- */

WV_EXPORT int32_t cyt_rand_bytes(const char *generator, uint8_t *out, int32_t len);
WV_EXPORT void cyt_rand_add(const void *data, int32_t len, double entropy);
WV_EXPORT void cyt_rand_seed(const void *data, int32_t len);
WV_EXPORT void cyt_rand_init(void);
WV_EXPORT void cyt_rand_destroy(sess_ctx *env);
WV_EXPORT void cyt_gen_rand_str(const char *generator, char *out, uint32_t len);
WV_EXPORT int32_t cyt_generate_rand_key(const char *generator, const cyt_cipher_info *c, char *out,
                                        uint32_t ignored, uint32_t *out_len);
/* capacity bounds out, and out_len receives the key length. cyt_generate_rand_key writes to a char
   buffer instead and has an ignored argument in place of a capacity. */
WV_EXPORT int32_t cyt_generate_key(const char *generator, const cyt_cipher_info *c, uint8_t *out,
                                   uint32_t capacity, uint32_t *out_len);
/* A key id produced here is handed back through cyt_free_kid with the same row and length. */
WV_EXPORT int32_t cyt_generate_kid(const cyt_cipher_info *c, uint8_t *out, uint32_t capacity,
                                   uint32_t *out_len);
WV_EXPORT int32_t cyt_free_kid(const cyt_cipher_info *c, uint8_t *kid, uint32_t len);

WV_EXPORT int32_t cyt_BN_num_bytes(const void *bn);
WV_EXPORT int32_t cyt_BN_bn2binpad(const void *bn, uint8_t *out, int32_t len);
/* Even a blob without numbers takes CYT_RSA_BLOB_MIN bytes, so a capacity below 36 can never hold
   one. */
WV_EXPORT int32_t cyt_rsa_write_private_key(const void *rsa, uint8_t *out, uint32_t capacity,
                                            uint32_t *out_len);
WV_EXPORT int32_t cyt_rsa_read_private_key(void *rsa, const uint8_t *blob, uint32_t len);
/* The int64_t result is wider than the uint32_t offset, so it can carry any offset as well as a
   negative value. */
WV_EXPORT int64_t cyt_write_bn2bin(const void *bn, uint8_t *out, uint32_t capacity,
                                   uint32_t offset);
WV_EXPORT int64_t cyt_read_bin2bin(void **bn, const uint8_t *blob, uint32_t len, uint32_t offset);

WV_EXPORT int32_t cyt_get_state(void);
WV_EXPORT int32_t cyt_set_state(int32_t value);

WV_EXPORT int32_t cyt_verify_cert(void *cert);
/* subject must hold CYT_CERT_NAME_SIZE bytes. pubkey and capacity are outputs set through their
   pointers. */
WV_EXPORT int32_t cyt_cert_get_info(sess_ctx *env, const uint8_t *der, uint32_t der_len,
                                    char *subject, uint8_t **pubkey, uint32_t *capacity);
WV_EXPORT int32_t cyt_sm2_cert_get_pubkey(sess_ctx *env, void *pkey, uint8_t **key,
                                          uint32_t *capacity);
WV_EXPORT int32_t cyt_sm2_cert_get_pubkey_for_KEYMGMT(sess_ctx *env, void *cert, uint8_t **key,
                                                      uint32_t *capacity);

/* Key records of plug-ins that encrypt storage pages. */
#define CYT_EXTKEY_SIZE 12
#define CYT_QXMM_KEY_SIZE 16
/* Packs two 16-bit parts and one 32-bit part into out. No capacity is passed. */
WV_EXPORT void cyt_write_key(uint16_t part1, uint16_t part2, uint32_t part3, uint8_t *out);
WV_EXPORT int32_t cyt_get_extkey(uint32_t id, uint16_t part1, uint16_t part2, uint32_t part3,
                                 uint8_t *out);
WV_EXPORT void cyt_update_store_slice_id(int32_t slice_id, uint8_t *record);
WV_EXPORT uint64_t cyt_get_enc_blkno(const uint8_t *record);
WV_EXPORT uint8_t cyt_get_enc_obj(const uint8_t *page, int32_t *obj_class, uint32_t *obj_id);
WV_EXPORT int32_t cyt_generate_qxmm_key(const cyt_cipher_info *c, const uint8_t *page, uint8_t *out,
                                        int32_t *plain);
WV_EXPORT void cyt_generate_qxmm_rlogkey(uint8_t *out, uint64_t blkno);
WV_EXPORT int32_t cyt_enc_obj_user_check(uint32_t id, const char *text1, const char *text2,
                                         void *key);
WV_EXPORT int32_t cyt_enc_obj_user_free(uint32_t id, void *key);

/* ---- Diffie-Hellman ------------------------------------------------------------------- */

WV_EXPORT int32_t wv_dh_gen_respective_key(uint8_t *priv, uint8_t *pub, uint32_t *pub_len);
/* own_pub and own_priv come from this side's wv_dh_gen_respective_key and peer_pub from the other
   side's. secret receives CYT_DH_KEY_SIZE bytes. */
WV_EXPORT int32_t wv_dh_gen_common_key(const uint8_t *own_pub, const uint8_t *own_priv,
                                       const uint8_t *peer_pub, uint8_t *secret);

/* ---- Start-up ------------------------------------------------------------------------- */

WV_EXPORT int32_t cyt_sys_init(sess_ctx *env);
WV_EXPORT void cyt_sys_destroy(sess_ctx *env);
WV_EXPORT int32_t cyt_load_external_libs(void);
WV_EXPORT void cyt_unload_external_libs(sess_ctx *env);
WV_EXPORT int32_t cyt_get_g_cyt_inited(void);

WV_END_DECLS

#endif
