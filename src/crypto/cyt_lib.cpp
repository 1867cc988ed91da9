// Binding of the crypto library loaded at run time: the entry-point table,
// the checker that decides whether the library is usable, the lock callbacks
// of the oldest interface generation and the cipher objects by id.
#include <string.h>

#include "crypto/cyt_internal.h"
#include "wv/elog.h"
#include "wv/os_mem.h"
#include "wv/os_mutex.h"
#include "wv/os_thread.h"
#include "wv/utl_sys.h"

namespace wv::cyt
{

// Binds a run-time loaded crypto library into one table, g_lib, indexed by slot: slot 0 holds the
// library handle, slot 1 an error word and each later slot the symbol named at the same index
// here. cyt_load_ssl_lib opens the first library name that loads, resolves every named slot and
// lets cyt_load_ssl_lib_check_funaddr accept or reject the result; only an accepted table gets its
// handle published. The check also sets g_enc_type, which selects the EVP object path that
// cyt_evp_get_cipher serves. Libraries with the old locking interface get mutex callbacks.
const char *const g_slot_names[kSlotCount] = {
    nullptr, nullptr,
    // 2-6
    "DES_set_key_unchecked", "DES_ecb_encrypt", "AES_set_encrypt_key", "AES_set_decrypt_key",
    "AES_ecb_encrypt",
    // 7-24
    "MD5_Init", "MD5_Update", "MD5_Final", "SHA1_Init", "SHA1_Update", "SHA1_Final", "SHA224_Init",
    "SHA224_Update", "SHA224_Final", "SHA256_Init", "SHA256_Update", "SHA256_Final", "SHA384_Init",
    "SHA384_Update", "SHA384_Final", "SHA512_Init", "SHA512_Update", "SHA512_Final",
    // 25-26
    "RC4_set_key", "RC4",
    // 27-39
    "RSA_new", "RSA_generate_key", "RSA_public_encrypt", "RSA_private_decrypt", "RSA_free",
    "RSAPublicKey_dup", "RSA_generate_key_ex", "RSA_set0_key", "RSA_set0_factors",
    "RSA_set0_crt_params", "RSA_get0_key", "RSA_get0_factors", "RSA_get0_crt_params",
    // 40-53
    "BIO_new", "BIO_s_file", "BIO_ctrl", "BIO_read", "PEM_write_bio_RSA_PUBKEY", "BIO_free",
    "PEM_read_bio_RSA_PUBKEY", "PEM_write_bio_RSAPublicKey", "PEM_read_bio_RSAPublicKey",
    "PEM_write_bio_RSAPrivateKey", "PEM_read_bio_RSAPrivateKey", "PEM_read_bio_PrivateKey",
    "EVP_PKEY_set1_RSA", "PEM_write_bio_PKCS8PrivateKey",
    // 54-71
    "d2i_X509", "d2i_X509_bio", "X509_get_subject_name", "X509_NAME_get_text_by_NID", "X509_free",
    "X509_get0_pubkey", "EVP_PKEY_id", "EVP_PKEY_get0_RSA", "i2d_RSAPublicKey", "EVP_PKEY_free",
    "EVP_PKEY_new", "EVP_PKEY_get1_EC_KEY", "EC_KEY_get0_public_key", "EC_KEY_get0_group",
    "EC_POINT_point2hex", "CRYPTO_free", "BIO_new_mem_buf", "X509_LOOKUP_hash_dir",
    // 72
    nullptr,
    // 73-90
    "X509_get0_pubkey_bitstr", "ASN1_STRING_get0_data", "ASN1_STRING_length", "X509_verify_cert",
    "X509_verify_cert_error_string", "X509_STORE_CTX_get_error", "X509_STORE_new",
    "X509_STORE_CTX_new", "X509_STORE_add_cert", "X509_STORE_CTX_init", "X509_STORE_CTX_cleanup",
    "X509_STORE_CTX_free", "X509_STORE_free", "X509_LOOKUP_ctrl", "X509_STORE_add_lookup",
    "X509_LOOKUP_file", "X509_get_pubkey", "EVP_PKEY_get1_RSA",
    // 91-96
    "BN_new", "BN_bin2bn", "BN_bn2bin", "BN_num_bits", "BN_free", "BN_set_word",
    // 97-104
    "DH_generate_key", "DH_compute_key", "DH_check", "DH_new", "DH_free", "DH_set0_pqg",
    "DH_set0_key", "DH_get0_key",
    // 105-108
    "RAND_seed", "RAND_add", "RAND_bytes", "RAND_cleanup",
    // 109-113
    "CRYPTO_set_locking_callback", "CRYPTO_num_locks", "CRYPTO_set_id_callback",
    "CRYPTO_THREADID_set_callback", "CRYPTO_THREADID_set_numeric",
    // 114-115
    "BIO_new_file", "BIO_s_mem",
    // 116
    nullptr,
    // 117-135
    "EC_KEY_new", "EC_KEY_generate_key", "PEM_write_bio_ECPrivateKey", "EC_KEY_free",
    "EC_GROUP_new_by_curve_name", "EC_KEY_set_group", "EC_GROUP_free", "PEM_write_bio_EC_PUBKEY",
    "EVP_PKEY_set1_EC_KEY", "PEM_read_bio_EC_PUBKEY", "EVP_PKEY_CTX_new", "EVP_PKEY_CTX_free",
    "EVP_PKEY_encrypt_init", "EVP_PKEY_decrypt_init", "EVP_PKEY_encrypt", "EVP_PKEY_decrypt",
    "PEM_read_bio_PUBKEY", "EVP_PKEY_set_alias_type", "EVP_PKEY_is_a",
    // 136-149
    "EVP_sm3", "EVP_MD_CTX_new", "EVP_DigestInit_ex", "EVP_DigestUpdate", "EVP_DigestFinal_ex",
    "EVP_MD_CTX_free", "EVP_CIPHER_CTX_new", "EVP_EncryptInit_ex", "EVP_EncryptUpdate",
    "EVP_EncryptFinal_ex", "EVP_DecryptInit_ex", "EVP_DecryptUpdate", "EVP_DecryptFinal_ex",
    "EVP_CIPHER_CTX_set_padding",
    // 150-154
    "EVP_sm4_ecb", "EVP_CIPHER_CTX_free", "EVP_sm4_cbc", "EVP_sm4_cfb128", "EVP_sm4_ofb",
    // 155: the RC4 object is never used
    nullptr,
    // 156-173
    "EVP_aes_256_ecb", "EVP_aes_256_cbc", "EVP_aes_256_cfb1", "EVP_aes_256_cfb8",
    "EVP_aes_256_cfb128", "EVP_aes_256_ofb", "EVP_aes_192_ecb", "EVP_aes_192_cbc",
    "EVP_aes_192_cfb1", "EVP_aes_192_cfb8", "EVP_aes_192_cfb128", "EVP_aes_192_ofb",
    "EVP_aes_128_ecb", "EVP_aes_128_cbc", "EVP_aes_128_cfb1", "EVP_aes_128_cfb8",
    "EVP_aes_128_cfb128", "EVP_aes_128_ofb",
    // 174-177: DES objects are never used (DES runs on the own path)
    nullptr, nullptr, nullptr, nullptr,
    // 178-187
    "EVP_des_ede", "EVP_des_ede_ecb", "EVP_des_ede_cfb64", "EVP_des_ede_ofb", "EVP_des_ede_cbc",
    "EVP_des_ede3", "EVP_des_ede3_ecb", "EVP_des_ede3_cfb64", "EVP_des_ede3_ofb",
    "EVP_des_ede3_cbc",
    // 188-196
    "EVP_md5", "EVP_md5_sha1", "EVP_sha1", "EVP_sha224", "EVP_sha256", "EVP_sha384", "EVP_sha512",
    "EVP_sha512_224", "EVP_sha512_256"};

// Entries from slot 2 on match g_slot_names position by position, so the slot constants, the names
// and the ranges scanned in full_object_set must keep the same order; a null name leaves its slot
// null.
void *g_lib[kSlotCount];

// A name that begins with '.' would open relative to the working directory.
const char *g_lib_names[4] = {"libcrypto-3.so", "libcrypto.so", "libcrypto.so.3", nullptr};

// 1 selects the EVP object path; cyt_load_ssl_lib_check_funaddr sets it to 0 when any object or
// context entry is missing.
int32_t g_enc_type = 1;
int32_t g_check_flag = 0;

namespace
{

// Entry points the library must have.
constexpr int kRequired[] = {
    kDES_set_key_unchecked, kDES_ecb_encrypt, kAES_set_encrypt_key, kAES_set_decrypt_key,
    kAES_ecb_encrypt, kMD5_Init, kMD5_Update, kMD5_Final, kSHA1_Init, kSHA1_Update, kSHA1_Final,
    kRC4_set_key, kRC4, kRSA_new, kRSA_free, kRSAPublicKey_dup, kRSA_generate_key,
    kRSA_public_encrypt, kRSA_private_decrypt, kRSA_generate_key_ex, kBIO_new, kBIO_s_file,
    kBIO_ctrl, kBIO_read, kBIO_free, kBIO_new_file, kBIO_s_mem, kBIO_new_mem_buf,
    kPEM_write_bio_RSA_PUBKEY, kPEM_read_bio_RSA_PUBKEY, kPEM_write_bio_RSAPublicKey,
    kPEM_read_bio_RSAPublicKey, kPEM_write_bio_RSAPrivateKey, kPEM_read_bio_RSAPrivateKey,
    kPEM_read_bio_PrivateKey, kEVP_PKEY_set1_RSA, kPEM_write_bio_PKCS8PrivateKey, kBN_new,
    kBN_bin2bn, kBN_bn2bin, kBN_num_bits, kBN_free, kBN_set_word, kDH_generate_key, kDH_compute_key,
    kDH_check, kDH_new, kDH_free, kRAND_seed, kRAND_add, kRAND_bytes, kEVP_PKEY_get1_EC_KEY,
    kEC_KEY_get0_public_key, kEC_KEY_get0_group, kEC_POINT_point2hex, kCRYPTO_free, kd2i_X509_bio,
    kX509_LOOKUP_hash_dir, kX509_get0_pubkey_bitstr, kASN1_STRING_get0_data, kASN1_STRING_length,
    kX509_NAME_get_text_by_NID, kX509_get_subject_name, kd2i_X509, kX509_free, kX509_verify_cert,
    kX509_verify_cert_error_string, kX509_STORE_CTX_get_error, kX509_STORE_new, kX509_STORE_CTX_new,
    kX509_STORE_CTX_init, kX509_STORE_CTX_cleanup, kX509_STORE_CTX_free, kX509_STORE_free,
    kX509_LOOKUP_ctrl, kX509_STORE_add_lookup, kX509_LOOKUP_file,
    // Only the accessor generation is bound: the RSA and DH accessors are
    // what the key blob and the key exchange read and write through.
    kRSA_set0_key, kRSA_set0_factors, kRSA_set0_crt_params, kRSA_get0_key, kRSA_get0_factors,
    kRSA_get0_crt_params, kDH_set0_pqg, kDH_set0_key, kDH_get0_key};

// Groups that must be whole once their first member is there.
constexpr int kShaGroups[][3] = {{kSHA224_Init, kSHA224_Update, kSHA224_Final},
                                 {kSHA256_Init, kSHA256_Update, kSHA256_Final},
                                 {kSHA384_Init, kSHA384_Update, kSHA384_Final},
                                 {kSHA512_Init, kSHA512_Update, kSHA512_Final}};

// The objects and context calls of the object path.
bool full_object_set()
{
    // The loops scan slot ranges, so they depend on table order: DigestInit_ex to sm4_ofb is 138
    // to 154, AES runs from 156 up to the unused DES slots, and des_ede to sha512_256 is 178 to
    // 196, which skips the null slots 155 and 174 to 177.
    if (!has(kEVP_MD_CTX_new) || !has(kEVP_sm3))
        return false;
    for (int s = kEVP_DigestInit_ex; s <= kEVP_sm4_ofb; s++)
        if (!has(s))
            return false;
    for (int s = kEVP_aes_256_ecb; s < kEVP_des_ecb; s++)
        if (!has(s))
            return false;
    for (int s = kEVP_des_ede; s <= kEVP_sha512_256; s++)
        if (!has(s))
            return false;
    return true;
}

void set_error(int32_t e)
{
    // The code is stored as a pointer-sized integer through uint32_t, so a negative code comes
    // back zero-extended: -5 becomes 0xFFFFFFFB.
    g_lib[kError] = reinterpret_cast<void *>(static_cast<intptr_t>(static_cast<uint32_t>(e)));
}

void clear_entries()
{
    // Starts at 2 so the handle and error word survive; callers set both themselves.
    for (int s = 2; s < kSlotCount; s++)
        g_lib[s] = nullptr;
}

// The lock array of the oldest generation and the setters used for it.
os_mutex2 *g_lock_arr = nullptr;
// Filled by cyt_multi_thread_setup and read by locking_callback; g_lock_threadid records which id
// setter was installed so cleanup clears the same one.
int g_lock_count = 0;
bool g_lock_threadid = false;

using num_locks_fn = int (*)(void);
using set_locking_fn = void (*)(void (*)(int, int, const char *, int));
using set_id_fn = void (*)(unsigned long (*)(void));
using set_threadid_fn = int (*)(void (*)(void *));
using threadid_numeric_fn = void (*)(void *, unsigned long);

// The lock bit in the mode the library passes to locking_callback; without it the call unlocks.
constexpr int kCryptoLock = 1;

void locking_callback(int mode, int n, const char *, int)
{
    // Lock numbers outside the array made at setup are ignored.
    if (g_lock_arr == nullptr || n < 0 || n >= g_lock_count)
        return;
    // os_mutex2 keeps the subsystem's convention: a dead owner is logged and
    // taken over, any other failure halts.
    if ((mode & kCryptoLock) != 0)
        os_mutex2_enter(&g_lock_arr[n]);
    else
        os_mutex2_exit(&g_lock_arr[n]);
}

unsigned long id_callback(void)
{
    // Installed only when the library lacks CRYPTO_THREADID_set_callback.
    return static_cast<unsigned long>(os_thread_self_id());
}

void threadid_callback(void *id)
{
    // Fills the library's thread-id object with the numeric id of the calling thread.
    auto set = fn<threadid_numeric_fn>(kCRYPTO_THREADID_set_numeric);
    if (set != nullptr)
        set(id, static_cast<unsigned long>(os_thread_self_id()));
}

// Returns the ECB slot of the key size; the other modes of that size follow at fixed offsets: cbc
// +1, cfb1 +2, cfb8 +3, cfb128 +4, ofb +5.
int aes_slot_base(uint32_t alg)
{
    switch (alg) {
    case CYT_ALG_AES256:
        return kEVP_aes_256_ecb;
    case CYT_ALG_AES192:
        return kEVP_aes_192_ecb;
    case CYT_ALG_AES128:
        return kEVP_aes_128_ecb;
    default:
        return -1;
    }
}

// The object slot of an id, or -1.
int cipher_slot(uint32_t id)
{
    // Ids with no algorithm bits are SM4 ids matched whole, so 66 maps to the CBC object; other
    // ids split into algorithm and mode bits.
    uint32_t alg = id & CYT_ALG_MASK;
    if (alg == 0) {
        switch (id) {
        case 65:
        case 96:
            return kEVP_sm4_ecb;
        case 66:
        case 80:
            return kEVP_sm4_cbc;
        case 68:
            return kEVP_sm4_cfb128;
        case 72:
            return kEVP_sm4_ofb;
        default:
            return -1;
        }
    }
    uint32_t mode = id & CYT_MODE_MASK;
    int ecb, cbc, cfb, ofb;
    if (alg == CYT_ALG_DESEDE) {
        ecb = kEVP_des_ede_ecb, cbc = kEVP_des_ede_cbc, cfb = kEVP_des_ede_cfb64,
        ofb = kEVP_des_ede_ofb;
    } else if (alg == CYT_ALG_DESEDE3) {
        ecb = kEVP_des_ede3_ecb, cbc = kEVP_des_ede3_cbc, cfb = kEVP_des_ede3_cfb64,
        ofb = kEVP_des_ede3_ofb;
    } else if (int base = aes_slot_base(alg); base >= 0) {
        // CFB uses the 128-bit feedback object at base + 4; for AES192 that is slot 166,
        // EVP_aes_192_cfb128.
        ecb = base, cbc = base + 1, cfb = base + 4, ofb = base + 5;
    } else {
        return -1;
    }
    switch (mode) {
    case CYT_MODE_ECB:
    // Padding and no-padding variants share one object; the object alone does not tell them apart.
    case CYT_MODE_ECB_NOPAD:
        return ecb;
    case CYT_MODE_CBC:
    case CYT_MODE_CBC_NOPAD:
        return cbc;
    case CYT_MODE_CFB:
        return cfb;
    case CYT_MODE_OFB:
        return ofb;
    default:
        return -1;
    }
}

} // namespace

bool object_path(uint32_t id)
{
    // Needs both the full object set, marked by g_enc_type 1, and an id that
    // cyt_cipher_is_supported accepts.
    return g_enc_type == 1 && cyt_cipher_is_supported(id) != 0;
}

} // namespace wv::cyt

using namespace wv::cyt;

extern "C" {

int32_t cyt_load_ssl_lib(void)
{
    // Once a handle is published, later calls return 1 without reopening.
    if (lib_bound())
        return 1;
    void *h = nullptr;
    // Names are tried in g_lib_names order and the first that opens is used.
    for (const char *const *name = g_lib_names; *name != nullptr && h == nullptr; name++)
        h = wv_dlopen2(*name);
    if (h == nullptr) {
        elog_report_dlerror("libcrypto.so");
        clear_entries();
        set_error(CYT_E_NO_LIB);
        return 0;
    }
    for (int s = 2; s < kSlotCount; s++)
        g_lib[s] = g_slot_names[s] != nullptr ? wv_dlsym(h, g_slot_names[s]) : nullptr;
    // Falls back to EVP_PKEY_get_id for libraries that export the id getter only under that name.
    if (g_lib[kEVP_PKEY_id] == nullptr)
        g_lib[kEVP_PKEY_id] = wv_dlsym(h, "EVP_PKEY_get_id");
    // The table is checked before the handle is stored; on rejection the library is closed and
    // every entry cleared, so a partly bound table is not left behind.
    if (cyt_load_ssl_lib_check_funaddr() == 0) {
        wv_dlclose(h);
        clear_entries();
        set_error(CYT_E_LIB_INCOMPLETE);
        return 0;
    }
    set_error(0);
    // Publishing the handle last, with release order, marks the table bound only after every entry
    // is written.
    __atomic_store_n(&g_lib[kHandle], h, __ATOMIC_RELEASE);
    return 1;
}

// Every kRequired entry must be bound, each SHA-2 group may be missing whole but not in part, and
// a library with EVP_PKEY_set_alias_type must have every entry from EC_KEY_new to
// PEM_read_bio_PUBKEY. Returns 1 and sets g_enc_type when all hold, else 0 with g_enc_type
// unchanged.
int32_t cyt_load_ssl_lib_check_funaddr(void)
{
    for (int s : kRequired)
        if (!has(s))
            return 0;
    for (const auto &g : kShaGroups)
        if (has(g[0]) && (!has(g[1]) || !has(g[2])))
            return 0;
    if (has(kEVP_PKEY_set_alias_type))
        for (int s = kEC_KEY_new; s <= kPEM_read_bio_PUBKEY; s++)
            if (!has(s))
                return 0;
    g_enc_type = full_object_set() ? 1 : 0;
    return 1;
}

void cyt_ssl_lib_destroy(void)
{
    // Thread contexts and the DH pool are released first, while the entry points are still bound.
    free_thread_contexts();
    dh_pool_drain();
    void *h = g_lib[kHandle];
    __atomic_store_n(&g_lib[kHandle], nullptr, __ATOMIC_RELEASE);
    if (h != nullptr)
        wv_dlclose(h);
    clear_entries();
    set_error(0);
}

void **cyt_get_ssl_lib(void)
{
    // Returns the live table, slots 0 and 1 included, so the error word left by a failed load can
    // be read through it.
    return g_lib;
}

// The public slot numbers must equal the internal ones, since callers index the table with them
// through cyt_get_ssl_lib or cyt_lib_entry.
static_assert(CYT_SLOT_RSA_private_decrypt == kRSA_private_decrypt &&
              CYT_SLOT_RSA_free == kRSA_free && CYT_SLOT_BIO_free == kBIO_free &&
              CYT_SLOT_PEM_read_bio_PrivateKey == kPEM_read_bio_PrivateKey &&
              CYT_SLOT_EVP_PKEY_free == kEVP_PKEY_free &&
              CYT_SLOT_EVP_PKEY_get1_RSA == kEVP_PKEY_get1_RSA &&
              CYT_SLOT_BIO_new_file == kBIO_new_file &&
              CYT_SLOT_EVP_PKEY_CTX_new == kEVP_PKEY_CTX_new &&
              CYT_SLOT_EVP_PKEY_CTX_free == kEVP_PKEY_CTX_free &&
              CYT_SLOT_EVP_PKEY_decrypt_init == kEVP_PKEY_decrypt_init &&
              CYT_SLOT_EVP_PKEY_decrypt == kEVP_PKEY_decrypt &&
              CYT_SLOT_EVP_PKEY_set_alias_type == kEVP_PKEY_set_alias_type);

void *cyt_lib_entry(int32_t slot)
{
    // The handle and the error word are no entry points.
    if (slot < 2 || slot >= kSlotCount || !lib_bound())
        return nullptr;
    return __atomic_load_n(&g_lib[slot], __ATOMIC_ACQUIRE);
}

int32_t *cyt_set_enc_type(int32_t value)
{
    g_enc_type = value;
    // Returns the address of the word so callers can keep reading the current setting.
    return &g_enc_type;
}

int32_t cyt_get_enc_type(void)
{
    return g_enc_type;
}

int32_t cyt_multi_thread_setup(void)
{
    auto num_locks = fn<num_locks_fn>(kCRYPTO_num_locks);
    auto set_locking = fn<set_locking_fn>(kCRYPTO_set_locking_callback);
    auto set_threadid = fn<set_threadid_fn>(kCRYPTO_THREADID_set_callback);
    auto set_id = fn<set_id_fn>(kCRYPTO_set_id_callback);
    // Returns 0 and does nothing when the library lacks the old locking interface, reports no
    // locks or the locks already exist; only a failed allocation returns an error.
    if (num_locks == nullptr || set_locking == nullptr ||
        (set_threadid == nullptr && set_id == nullptr) || g_lock_arr != nullptr)
        return 0;
    int n = num_locks();
    if (n <= 0)
        return 0;
    auto *arr = static_cast<os_mutex2 *>(os_malloc(sizeof(os_mutex2) * static_cast<uint64_t>(n)));
    if (arr == nullptr)
        return CYT_E_NO_MEMORY;
    for (int i = 0; i < n; i++)
        os_mutex2_create(&arr[i]);
    // The array and count are stored before any callback is installed, so the first locking call
    // finds them ready; the THREADID setter is preferred over the older id setter.
    g_lock_arr = arr;
    g_lock_count = n;
    g_lock_threadid = set_threadid != nullptr;
    if (g_lock_threadid)
        set_threadid(threadid_callback);
    else
        set_id(id_callback);
    set_locking(locking_callback);
    return 0;
}

int32_t cyt_multi_thread_cleanup(sess_ctx *)
{
    if (g_lock_arr == nullptr)
        return 0;
    // Callbacks are removed before the mutexes are freed, so the library stops calling into the
    // array first; the id setter chosen at setup is the one cleared.
    if (g_lock_threadid) {
        if (auto set = fn<set_threadid_fn>(kCRYPTO_THREADID_set_callback); set != nullptr)
            set(nullptr);
    } else if (auto set = fn<set_id_fn>(kCRYPTO_set_id_callback); set != nullptr) {
        set(nullptr);
    }
    if (auto set = fn<set_locking_fn>(kCRYPTO_set_locking_callback); set != nullptr)
        set(nullptr);
    for (int i = 0; i < g_lock_count; i++)
        os_mutex2_free(&g_lock_arr[i]);
    os_free(g_lock_arr);
    g_lock_arr = nullptr;
    g_lock_count = 0;
    return 0;
}

const void *cyt_evp_get_cipher(uint32_t id)
{
    int s = cipher_slot(id);
    if (s < 0)
        return nullptr;
    // Each object slot holds a getter with no arguments that returns the cipher object; an unknown
    // id or unbound getter gives null.
    auto get = fn<obj_fn>(s);
    return get != nullptr ? get() : nullptr;
}

} // extern "C"
