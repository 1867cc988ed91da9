// Shared inside the crypto module: the library table's slots and the
// signatures of the library's entry points, the process-wide records and the
// helpers the Parts share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wv/cyt.h"

namespace wv::cyt
{

// Slots of the library table; callers elsewhere address them by position.
enum Slot : int {
    kHandle = 0,
    kError = 1,
    kDES_set_key_unchecked = 2,
    kDES_ecb_encrypt,
    kAES_set_encrypt_key,
    kAES_set_decrypt_key,
    kAES_ecb_encrypt,
    kMD5_Init = 7,
    kMD5_Update,
    kMD5_Final,
    kSHA1_Init,
    kSHA1_Update,
    kSHA1_Final,
    kSHA224_Init,
    kSHA224_Update,
    kSHA224_Final,
    kSHA256_Init,
    kSHA256_Update,
    kSHA256_Final,
    kSHA384_Init,
    kSHA384_Update,
    kSHA384_Final,
    kSHA512_Init,
    kSHA512_Update,
    kSHA512_Final,
    kRC4_set_key = 25,
    kRC4,
    kRSA_new = 27,
    kRSA_generate_key,
    kRSA_public_encrypt,
    kRSA_private_decrypt,
    kRSA_free,
    kRSAPublicKey_dup,
    kRSA_generate_key_ex,
    kRSA_set0_key,
    kRSA_set0_factors,
    kRSA_set0_crt_params,
    kRSA_get0_key,
    kRSA_get0_factors,
    kRSA_get0_crt_params,
    kBIO_new = 40,
    kBIO_s_file,
    kBIO_ctrl,
    kBIO_read,
    kPEM_write_bio_RSA_PUBKEY,
    kBIO_free,
    kPEM_read_bio_RSA_PUBKEY,
    kPEM_write_bio_RSAPublicKey,
    kPEM_read_bio_RSAPublicKey,
    kPEM_write_bio_RSAPrivateKey,
    kPEM_read_bio_RSAPrivateKey,
    kPEM_read_bio_PrivateKey,
    kEVP_PKEY_set1_RSA,
    kPEM_write_bio_PKCS8PrivateKey,
    kd2i_X509 = 54,
    kd2i_X509_bio,
    kX509_get_subject_name,
    kX509_NAME_get_text_by_NID,
    kX509_free,
    kX509_get0_pubkey,
    kEVP_PKEY_id,
    kEVP_PKEY_get0_RSA,
    ki2d_RSAPublicKey,
    kEVP_PKEY_free,
    kEVP_PKEY_new,
    kEVP_PKEY_get1_EC_KEY,
    kEC_KEY_get0_public_key,
    kEC_KEY_get0_group,
    kEC_POINT_point2hex,
    kCRYPTO_free,
    kBIO_new_mem_buf,
    kX509_LOOKUP_hash_dir,
    kX509_get0_pubkey_bitstr = 73,
    kASN1_STRING_get0_data,
    kASN1_STRING_length,
    kX509_verify_cert,
    kX509_verify_cert_error_string,
    kX509_STORE_CTX_get_error,
    kX509_STORE_new,
    kX509_STORE_CTX_new,
    kX509_STORE_add_cert,
    kX509_STORE_CTX_init,
    kX509_STORE_CTX_cleanup,
    kX509_STORE_CTX_free,
    kX509_STORE_free,
    kX509_LOOKUP_ctrl,
    kX509_STORE_add_lookup,
    kX509_LOOKUP_file,
    kX509_get_pubkey,
    kEVP_PKEY_get1_RSA,
    kBN_new = 91,
    kBN_bin2bn,
    kBN_bn2bin,
    kBN_num_bits,
    kBN_free,
    kBN_set_word,
    kDH_generate_key = 97,
    kDH_compute_key,
    kDH_check,
    kDH_new,
    kDH_free,
    kDH_set0_pqg,
    kDH_set0_key,
    kDH_get0_key,
    kRAND_seed = 105,
    kRAND_add,
    kRAND_bytes,
    kRAND_cleanup,
    kCRYPTO_set_locking_callback = 109,
    kCRYPTO_num_locks,
    kCRYPTO_set_id_callback,
    kCRYPTO_THREADID_set_callback,
    kCRYPTO_THREADID_set_numeric,
    kBIO_new_file = 114,
    kBIO_s_mem,
    kEC_KEY_new = 117,
    kEC_KEY_generate_key,
    kPEM_write_bio_ECPrivateKey,
    kEC_KEY_free,
    kEC_GROUP_new_by_curve_name,
    kEC_KEY_set_group,
    kEC_GROUP_free,
    kPEM_write_bio_EC_PUBKEY,
    kEVP_PKEY_set1_EC_KEY,
    kPEM_read_bio_EC_PUBKEY,
    kEVP_PKEY_CTX_new,
    kEVP_PKEY_CTX_free,
    kEVP_PKEY_encrypt_init,
    kEVP_PKEY_decrypt_init,
    kEVP_PKEY_encrypt,
    kEVP_PKEY_decrypt,
    kPEM_read_bio_PUBKEY,
    kEVP_PKEY_set_alias_type,
    kEVP_PKEY_is_a,
    kEVP_sm3 = 136,
    kEVP_MD_CTX_new,
    kEVP_DigestInit_ex,
    kEVP_DigestUpdate,
    kEVP_DigestFinal_ex,
    kEVP_MD_CTX_free,
    kEVP_CIPHER_CTX_new,
    kEVP_EncryptInit_ex,
    kEVP_EncryptUpdate,
    kEVP_EncryptFinal_ex,
    kEVP_DecryptInit_ex,
    kEVP_DecryptUpdate,
    kEVP_DecryptFinal_ex,
    kEVP_CIPHER_CTX_set_padding,
    kEVP_sm4_ecb = 150,
    kEVP_CIPHER_CTX_free,
    kEVP_sm4_cbc,
    kEVP_sm4_cfb128,
    kEVP_sm4_ofb,
    kEVP_rc4 = 155,
    kEVP_aes_256_ecb = 156, // then cbc, cfb1, cfb8, cfb128, ofb; 192 and 128 follow
    kEVP_aes_192_ecb = 162,
    kEVP_aes_128_ecb = 168,
    kEVP_des_ecb = 174,
    kEVP_des_ede = 178,
    kEVP_des_ede_ecb,
    kEVP_des_ede_cfb64,
    kEVP_des_ede_ofb,
    kEVP_des_ede_cbc,
    kEVP_des_ede3,
    kEVP_des_ede3_ecb,
    kEVP_des_ede3_cfb64,
    kEVP_des_ede3_ofb,
    kEVP_des_ede3_cbc,
    kEVP_md5 = 188,
    kEVP_md5_sha1,
    kEVP_sha1,
    kEVP_sha224,
    kEVP_sha256,
    kEVP_sha384,
    kEVP_sha512,
    kEVP_sha512_224,
    kEVP_sha512_256,
    kSlotCount = 197,
};
static_assert(kEVP_sha512_256 == 196 && kEVP_sm4_ofb == 154 && kEVP_PKEY_is_a == 135 &&
              kBIO_s_mem == 115 && kCRYPTO_THREADID_set_numeric == 113 &&
              kEVP_PKEY_get1_RSA == 90 && kX509_LOOKUP_hash_dir == 71 &&
              kPEM_write_bio_PKCS8PrivateKey == 53 && kRSA_get0_crt_params == 39 &&
              kSHA512_Final == 24);

// The entry-point names in slot order; null for the slots never filled.
extern const char *const g_slot_names[kSlotCount];

extern void *g_lib[kSlotCount];

// The names the loader tries in order; tests point it elsewhere.
extern const char *g_lib_names[4];

// The entry point in a slot, typed; null while the slot is empty.
template <typename Fn> inline Fn fn(int slot)
{
    return reinterpret_cast<Fn>(__atomic_load_n(&g_lib[slot], __ATOMIC_ACQUIRE));
}
inline bool has(int slot)
{
    return __atomic_load_n(&g_lib[slot], __ATOMIC_ACQUIRE) != nullptr;
}
inline bool lib_bound()
{
    return has(kHandle);
}
// The load error word (low 32 bits of slot 1).
inline int32_t lib_error()
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(g_lib[kError]));
}

// The library's types are opaque here.
using des_set_key_fn = void (*)(const uint8_t *key, void *schedule);
using des_ecb_fn = void (*)(const uint8_t *in, uint8_t *out, void *schedule, int enc);
using aes_set_key_fn = int (*)(const uint8_t *key, int bits, void *aes_key);
using aes_ecb_fn = void (*)(const uint8_t *in, uint8_t *out, const void *aes_key, int enc);
using md_init_fn = int (*)(void *ctx);
using md_update_fn = int (*)(void *ctx, const void *data, size_t len);
using md_final_fn = int (*)(uint8_t *out, void *ctx);
using rc4_set_key_fn = void (*)(void *key, int len, const uint8_t *data);
using rc4_fn = void (*)(void *key, size_t len, const uint8_t *in, uint8_t *out);
using obj_fn = const void *(*)(void);
using new_fn = void *(*)(void);
using free_fn = void (*)(void *);
using ctx_init_fn = int (*)(void *ctx, const void *cipher, void *engine, const uint8_t *key,
                            const uint8_t *iv);
using ctx_update_fn = int (*)(void *ctx, uint8_t *out, int *out_len, const uint8_t *in, int in_len);
using ctx_final_fn = int (*)(void *ctx, uint8_t *out, int *out_len);
using ctx_set_padding_fn = int (*)(void *ctx, int pad);
using digest_init_fn = int (*)(void *ctx, const void *md, void *engine);
using digest_update_fn = int (*)(void *ctx, const void *data, size_t len);
using digest_final_fn = int (*)(void *ctx, uint8_t *out, unsigned int *len);
using bn_bin2bn_fn = void *(*)(const uint8_t *s, int len, void *ret);
using bn_bn2bin_fn = int (*)(const void *bn, uint8_t *to);
using bn_num_bits_fn = int (*)(const void *bn);
using bn_set_word_fn = int (*)(void *bn, unsigned long w);
using rand_bytes_fn = int (*)(uint8_t *buf, int num);
using rand_add_fn = void (*)(const void *buf, int num, double entropy);
using void_fn = void (*)(void);

// Own-path key-schedule sizes inside the 1032-byte area.
constexpr size_t kDesSchSize = 128;
constexpr size_t kRc4StateSize = 1032;

// The object path's layout of a key-schedule area.
struct EvpKey {
    uint64_t zero;
    uint8_t key[CYT_KEY_MAX];
    uint16_t key_len;
};
static_assert(sizeof(EvpKey) <= CYT_KEY_SCH_SIZE);

// Whether the id runs on the library's cipher and digest objects.
bool object_path(uint32_t id);

// The external-cipher record and the built-in table.
extern wv_external_ciphers_t g_ext;
extern cyt_cipher_info g_syscips[CYT_SYSCIPS_COUNT];
extern int32_t g_enc_type;
extern int32_t g_check_flag;
extern uint8_t g_default_key[CYT_DEFAULT_KEY_SIZE];
extern const uint8_t g_default_iv[32];

// The row of a built-in id in the table, or -1.
int syscip_row(uint32_t id);

// A plug-in row usable for calls: the id is 5000 or more, plug-ins are
// present and the id is found among the usable rows.
cyt_cipher_info *find_ext(uint32_t id);

// Wipes key material before release; the compiler may not drop it.
void wipe(void *p, size_t n);
// Frees the Diffie-Hellman group objects kept between calls (before unload).
void dh_pool_drain();

// Frees the object path's per-thread contexts (the library is going away).
void free_thread_contexts();

// Plug-in unloading of the last shutdown.
void unload_plugins();
// The plug-in directory of the start-up; false when there is none.
bool plugin_dir(char (&out)[257]);
// Loads every plug-in of that directory.
void load_plugin_dir();
// Verifies a certificate against the CA certificates of one PEM file.
int32_t verify_with_ca_file(void *cert, const char *ca_path);

} // namespace wv::cyt

// Entries in the key-schedule cache (tests see the cache through it; it is
// not exported).
extern "C" uint32_t cyt_cache_count(void);
// The fixed vector used when a caller gives none; for tests, not exported.
extern "C" const uint8_t *cyt_get_default_iv(void);
