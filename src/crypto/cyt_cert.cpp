// Certificates: verification against the local CA file, and the subject
// name and public key of a certificate.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "crypto/cyt_internal.h"
#include "wv/mem.h"
#include "wv/os_file.h"
#include "wv/utl_path.h"

namespace wv::cyt
{

namespace
{

// Passed as the name id to the subject text lookup, so only this one entry is copied into the
// caller's buffer.
constexpr int kNidCommonName = 13;
// These key ids are compared with what kEVP_PKEY_id returns, to choose how the public key is
// exported.
constexpr int kPkeyRsa = 6;
constexpr int kPkeyEc = 408;
constexpr int kPkeySm2 = 1172;

using pkey_of_fn = void *(*)(const void *);
using int_of_fn = int (*)(const void *);
using i2d_fn = int (*)(const void *, uint8_t **);
using is_a_fn = int (*)(const void *pkey, const char *name);

// The CA file: "ca-cert.pem" in ./server_ukey, else in ./server_ssl, each
// resolved as the file layer resolves names (also under the home's bin).
bool ca_file(char (&out)[UTL_PATH_BUF_SIZE])
{
    // Tries ./server_ukey first and stops at the first directory where wv_get_valid_file_name
    // reports a file.
    for (const char *dir : {"./server_ukey", "./server_ssl"}) {
        char name[UTL_PATH_BUF_SIZE];
        snprintf(name, sizeof(name), "%s%sca-cert.pem", dir, "/");
        if (wv_get_valid_file_name(name, out) != 0)
            return true;
    }
    return false;
}

// The RSA key in its PKCS#1 form, into the caller's buffer or a new one.
bool rsa_key(sess_ctx *env, void *pkey, uint8_t **pubkey, uint32_t *capacity)
{
    // The library functions are resolved at run time, and a missing one makes the export fail.
    auto rsa_of = fn<pkey_of_fn>(kEVP_PKEY_get0_RSA);
    auto i2d = fn<i2d_fn>(ki2d_RSAPublicKey);
    const void *rsa = rsa_of != nullptr ? rsa_of(pkey) : nullptr;
    // A call with a null output pointer only measures the encoded length.
    int n = rsa != nullptr && i2d != nullptr ? i2d(rsa, nullptr) : -1;
    if (n <= 0)
        return false;
    uint8_t *target = *pubkey;
    // The caller's buffer is reused only if it is non-null and at least n bytes long. Otherwise a
    // new buffer of exactly n bytes is allocated.
    bool fresh = *capacity < static_cast<uint32_t>(n) || target == nullptr;
    if (fresh)
        target = static_cast<uint8_t *>(
            mem_malloc_ex(env, static_cast<uint32_t>(n), __FILE__, __LINE__));
    if (target == nullptr)
        return false;
    uint8_t *p = target;
    // The write advances p and must produce exactly the measured length. On a mismatch only a
    // buffer allocated here is freed, and the caller's outputs are left untouched.
    if (i2d(rsa, &p) != n) {
        if (fresh)
            mem_free(env, target);
        return false;
    }
    *pubkey = target;
    *capacity = static_cast<uint32_t>(n);
    return true;
}

} // namespace

} // namespace wv::cyt

using namespace wv::cyt;

extern "C" {

// Returns -1 for a null certificate or when no CA file is found. Otherwise it returns the
// verifier's result, where 0 counts as verified for cyt_cert_get_info.
int32_t cyt_verify_cert(void *cert)
{
    char path[UTL_PATH_BUF_SIZE];
    if (cert == nullptr || !ca_file(path))
        return -1;
    return verify_with_ca_file(cert, path);
}

// Parses the DER bytes through a memory BIO and copies the common name into subject, which is left
// empty when that fails. The public key is exported by type only when the certificate verifies.
// Returns 1 when the key was exported, 0 otherwise, even after a subject was written.
int32_t cyt_cert_get_info(sess_ctx *env, const uint8_t *der, uint32_t der_len, char *subject,
                          uint8_t **pubkey, uint32_t *capacity)
{
    auto mem_buf = fn<void *(*)(const void *, int)>(kBIO_new_mem_buf);
    auto d2i_bio = fn<void *(*)(void *, void **)>(kd2i_X509_bio);
    auto bio_free = fn<int (*)(void *)>(kBIO_free);
    auto x509_free = fn<free_fn>(kX509_free);
    auto subject_of = fn<pkey_of_fn>(kX509_get_subject_name);
    auto text_by_nid = fn<int (*)(const void *, int, char *, int)>(kX509_NAME_get_text_by_NID);
    auto pkey_id = fn<int_of_fn>(kEVP_PKEY_id);
    // Lengths above INT32_MAX are refused because the memory BIO takes an int length.
    if (der == nullptr || der_len == 0 || der_len > INT32_MAX || subject == nullptr ||
        pubkey == nullptr || capacity == nullptr || mem_buf == nullptr || d2i_bio == nullptr ||
        bio_free == nullptr || x509_free == nullptr || subject_of == nullptr ||
        text_by_nid == nullptr || pkey_id == nullptr)
        return 0;
    void *bio = mem_buf(der, static_cast<int>(der_len));
    if (bio == nullptr)
        return 0;
    void *cert = d2i_bio(bio, nullptr);
    // The BIO is released as soon as parsing is done; the certificate does not depend on it.
    bio_free(bio);
    if (cert == nullptr)
        return 0;
    subject[0] = '\0';
    const void *name = subject_of(cert);
    // subject must hold CYT_CERT_NAME_SIZE bytes. A failed lookup resets it to empty.
    if (name == nullptr || text_by_nid(name, kNidCommonName, subject, CYT_CERT_NAME_SIZE) < 0)
        subject[0] = '\0';
    void *pkey = nullptr;
    bool owned = false;
    // kX509_get0_pubkey is preferred. The kX509_get_pubkey fallback gives a key reference that
    // must be freed, which owned records.
    if (auto get0 = fn<pkey_of_fn>(kX509_get0_pubkey); get0 != nullptr) {
        pkey = get0(cert);
    } else if (auto get1 = fn<pkey_of_fn>(kX509_get_pubkey); get1 != nullptr) {
        pkey = get1(cert);
        owned = true;
    }
    int32_t ok = 0;
    // Every certificate is verified, whatever its key type.
    if (pkey != nullptr && cyt_verify_cert(cert) == 0) {
        int type = pkey_id(pkey);
        if (type == kPkeyRsa) {
            ok = rsa_key(env, pkey, pubkey, capacity) ? 1 : 0;
        } else if (type == kPkeyEc || type == kPkeySm2) {
            ok = cyt_sm2_cert_get_pubkey(env, pkey, pubkey, capacity) >= 0 ? 1 : 0;
        } else if (type == -1) {
            auto is_a = fn<is_a_fn>(kEVP_PKEY_is_a);
            if (is_a != nullptr && is_a(pkey, "SM2") != 0)
                ok = cyt_sm2_cert_get_pubkey_for_KEYMGMT(env, cert, pubkey, capacity) >= 0 ? 1 : 0;
        }
    }
    // Only a key from the kX509_get_pubkey path is freed here. The certificate is freed on every
    // path once it has been parsed.
    if (owned)
        fn<free_fn>(kEVP_PKEY_free)(pkey);
    x509_free(cert);
    return ok;
}

} // extern "C"
