// Client-side column encryption: the master keys. Their private halves are
// PEM files of the client under "./femks"; each is read once per name while
// it stays cached, and unwraps the column keys the server sends.

#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "wpi/wire/wpi_fenc.h"
#include "wv/cyt.h"
#include "wv/wpi_err.h"

namespace
{

constexpr int kOaepPadding = 4; // RSA_PKCS1_OAEP_PADDING
constexpr int kNidSm2 = 1172;
// OAEP output never exceeds the modulus; 32,768-bit keys are far beyond what
// any library accepts for decryption.
constexpr size_t kRsaOutMax = 4096;

using bio_new_file_fn = void *(*)(const char *path, const char *mode);
using bio_free_fn = int (*)(void *bio);
using pem_cb_fn = int (*)(char *buf, int size, int rwflag, void *u);
using pem_read_key_fn = void *(*)(void *bio, void **x, pem_cb_fn cb, void *u);
using pkey_free_fn = void (*)(void *pkey);
using get1_rsa_fn = void *(*)(void *pkey);
using rsa_decrypt_fn = int (*)(int flen, const uint8_t *from, uint8_t *to, void *rsa, int pad);
using rsa_free_fn = void (*)(void *rsa);
using set_alias_fn = int (*)(void *pkey, int type);
using ctx_new_fn = void *(*)(void *pkey, void *engine);
using ctx_free_fn = void (*)(void *ctx);
using decrypt_init_fn = int (*)(void *ctx);
using decrypt_fn = int (*)(void *ctx, uint8_t *out, size_t *outlen, const uint8_t *in,
                           size_t inlen);

template <typename Fn> Fn entry(int32_t slot)
{
    return reinterpret_cast<Fn>(cyt_lib_entry(slot));
}

// A pass-phrase callback that supplies none: without it the library would
// prompt on the process's terminal for an encrypted key file.
int no_pass_phrase(char *, int, int, void *)
{
    return -1;
}

void wipe(void *p, size_t n)
{
    volatile uint8_t *v = static_cast<volatile uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0;
}

} // namespace

struct fenc_mkey {
    std::string name;
    void *pkey;
    uint8_t kind; // 0 RSA, 1 SM2
    std::atomic<int32_t> use;
    fenc_mkey *older; // towards the least recently used
    fenc_mkey *newer;
};

namespace
{

struct MkeyCache {
    std::mutex mutex;
    std::unordered_map<std::string, fenc_mkey *> by_name;
    fenc_mkey *tail = nullptr;
    fenc_mkey *head = nullptr;
};

MkeyCache &mcache()
{
    static MkeyCache c;
    return c;
}

void unlink_lru(MkeyCache &c, fenc_mkey *e)
{
    (e->older != nullptr ? e->older->newer : c.tail) = e->newer;
    (e->newer != nullptr ? e->newer->older : c.head) = e->older;
    e->older = e->newer = nullptr;
}

void push_head(MkeyCache &c, fenc_mkey *e)
{
    e->older = c.head;
    e->newer = nullptr;
    (c.head != nullptr ? c.head->newer : c.tail) = e;
    c.head = e;
}

void free_entry(fenc_mkey *e)
{
    // A library already unbound can no longer free its key objects: the
    // key is left rather than freed through a stale entry point.
    auto pkey_free = entry<pkey_free_fn>(CYT_SLOT_EVP_PKEY_free);
    if (e->pkey != nullptr && pkey_free != nullptr)
        pkey_free(e->pkey);
    delete e;
}

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// Reads the private key of the name's one file: 70000 and a new entry, or
// WPI_ERR_FEMK (no file, both, not a private key), WPI_ERR_FECK (no memory, an SM2 key
// the library cannot mark as such).
int32_t load_key(const char *name, fenc_mkey **out)
{
    char rsa_path[WPI_FENC_PATH_MAX + 1], sm2_path[WPI_FENC_PATH_MAX + 1];
    int32_t rc = wpi_fenc_mkey_paths(name, strlen(name), rsa_path, sm2_path);
    if (rc < 0)
        return rc;
    const bool rsa = exists(rsa_path), sm2 = exists(sm2_path);
    if (rsa == sm2)
        return WPI_ERR_FEMK;
    auto bio_new_file = entry<bio_new_file_fn>(CYT_SLOT_BIO_new_file);
    auto bio_free = entry<bio_free_fn>(CYT_SLOT_BIO_free);
    auto pem_read = entry<pem_read_key_fn>(CYT_SLOT_PEM_read_bio_PrivateKey);
    auto pkey_free = entry<pkey_free_fn>(CYT_SLOT_EVP_PKEY_free);
    if (bio_new_file == nullptr || bio_free == nullptr || pem_read == nullptr ||
        pkey_free == nullptr)
        return WPI_ERR_FECK;
    void *bio = bio_new_file(rsa ? rsa_path : sm2_path, "r");
    if (bio == nullptr)
        return WPI_ERR_FEMK;
    void *pkey = pem_read(bio, nullptr, no_pass_phrase, nullptr);
    bio_free(bio);
    if (pkey == nullptr)
        return WPI_ERR_FEMK;
    if (!rsa) {
        // Marked once here: the cached key object is shared by threads and
        // must not change while another one decrypts with it.
        auto set_alias = entry<set_alias_fn>(CYT_SLOT_EVP_PKEY_set_alias_type);
        if (set_alias == nullptr || set_alias(pkey, kNidSm2) != 1) {
            pkey_free(pkey);
            return WPI_ERR_FECK;
        }
    }
    fenc_mkey *e = new (std::nothrow) fenc_mkey;
    if (e == nullptr) {
        pkey_free(pkey);
        return WPI_ERR_FECK;
    }
    try {
        e->name = name;
    } catch (const std::bad_alloc &) {
        pkey_free(pkey);
        delete e;
        return WPI_ERR_FECK;
    }
    e->pkey = pkey;
    e->kind = rsa ? 0 : 1;
    e->use.store(0);
    e->older = e->newer = nullptr;
    *out = e;
    return 70000;
}

// The cached key of the name, pinned, loading it on a miss.
int32_t get_key(const char *name, fenc_mkey **out)
{
    MkeyCache &c = mcache();
    {
        std::lock_guard<std::mutex> g(c.mutex);
        auto it = c.by_name.find(name);
        if (it != c.by_name.end()) {
            unlink_lru(c, it->second);
            push_head(c, it->second);
            it->second->use.fetch_add(1);
            *out = it->second;
            return 70000;
        }
    }
    fenc_mkey *fresh = nullptr;
    int32_t rc = load_key(name, &fresh);
    if (rc < 0)
        return rc;
    fenc_mkey *used = nullptr, *evicted = nullptr;
    try {
        std::lock_guard<std::mutex> g(c.mutex);
        auto it = c.by_name.find(fresh->name);
        if (it != c.by_name.end()) {
            used = it->second;
            unlink_lru(c, used);
            push_head(c, used);
        } else {
            c.by_name.emplace(fresh->name, fresh);
            push_head(c, fresh);
            used = fresh;
            fresh = nullptr;
            if (c.by_name.size() > WPI_FENC_MAX_MKEYS && c.tail != nullptr && c.tail != used &&
                c.tail->use.load() <= 0) {
                evicted = c.tail;
                c.by_name.erase(evicted->name);
                unlink_lru(c, evicted);
            }
        }
        used->use.fetch_add(1);
    } catch (const std::bad_alloc &) {
        free_entry(fresh);
        return WPI_ERR_FECK;
    }
    if (fresh != nullptr)
        free_entry(fresh);
    if (evicted != nullptr)
        free_entry(evicted);
    *out = used;
    return 70000;
}

int32_t unwrap_rsa(void *pkey, const uint8_t *in, uint32_t len, uint8_t *out, uint32_t *out_len)
{
    auto get1_rsa = entry<get1_rsa_fn>(CYT_SLOT_EVP_PKEY_get1_RSA);
    auto decrypt = entry<rsa_decrypt_fn>(CYT_SLOT_RSA_private_decrypt);
    auto rsa_free = entry<rsa_free_fn>(CYT_SLOT_RSA_free);
    if (get1_rsa == nullptr || decrypt == nullptr || rsa_free == nullptr)
        return WPI_ERR_FECK;
    void *rsa = get1_rsa(pkey);
    if (rsa == nullptr)
        return WPI_ERR_FECK;
    uint8_t plain[kRsaOutMax];
    const int n = decrypt(static_cast<int>(len), in, plain, rsa, kOaepPadding);
    rsa_free(rsa);
    int32_t rc = WPI_ERR_FECK;
    if (n > 0 && n <= WPI_FENC_KEY_MAX) {
        memcpy(out, plain, static_cast<size_t>(n));
        *out_len = static_cast<uint32_t>(n);
        rc = 70000;
    }
    wipe(plain, sizeof plain);
    return rc;
}

int32_t unwrap_sm2(void *pkey, const uint8_t *in, uint32_t len, uint8_t *out, uint32_t *out_len)
{
    auto ctx_new = entry<ctx_new_fn>(CYT_SLOT_EVP_PKEY_CTX_new);
    auto ctx_free = entry<ctx_free_fn>(CYT_SLOT_EVP_PKEY_CTX_free);
    auto init = entry<decrypt_init_fn>(CYT_SLOT_EVP_PKEY_decrypt_init);
    auto decrypt = entry<decrypt_fn>(CYT_SLOT_EVP_PKEY_decrypt);
    if (ctx_new == nullptr || ctx_free == nullptr || init == nullptr || decrypt == nullptr)
        return WPI_ERR_FECK;
    void *ctx = ctx_new(pkey, nullptr);
    if (ctx == nullptr)
        return WPI_ERR_FECK;
    int32_t rc = WPI_ERR_FECK;
    size_t n = 0;
    if (init(ctx) > 0 && decrypt(ctx, nullptr, &n, in, len) > 0 && n <= WPI_FENC_KEY_MAX) {
        // The first call gives a bound; the second the plain length.
        uint8_t plain[WPI_FENC_KEY_MAX];
        size_t got = sizeof plain;
        if (decrypt(ctx, plain, &got, in, len) > 0 && got <= WPI_FENC_KEY_MAX) {
            memcpy(out, plain, got);
            *out_len = static_cast<uint32_t>(got);
            rc = 70000;
        }
        wipe(plain, sizeof plain);
    }
    ctx_free(ctx);
    return rc;
}

} // namespace

int32_t wpi_decrypt_feck(const char *mkey_name, const uint8_t *wrapped, uint32_t len, uint8_t *out,
                         uint32_t *out_len)
{
    *out_len = 0;
    // Without the crypto library the feature is off.
    if (cyt_lib_entry(CYT_SLOT_BIO_new_file) == nullptr)
        return WPI_ERR_FECK;
    if (mkey_name == nullptr || wrapped == nullptr || len == 0 || len > WPI_FENC_WRAPPED_MAX)
        return WPI_ERR_FECK;
    fenc_mkey *key = nullptr;
    int32_t rc = get_key(mkey_name, &key);
    if (rc < 0)
        return rc;
    rc = key->kind == 0 ? unwrap_rsa(key->pkey, wrapped, len, out, out_len)
                        : unwrap_sm2(key->pkey, wrapped, len, out, out_len);
    key->use.fetch_sub(1);
    return rc;
}

uint32_t wpi_fenc_mk_count(void)
{
    MkeyCache &c = mcache();
    std::lock_guard<std::mutex> g(c.mutex);
    return static_cast<uint32_t>(c.by_name.size());
}

void wpi_fenc_mk_deinit(void)
{
    MkeyCache &c = mcache();
    std::lock_guard<std::mutex> g(c.mutex);
    for (auto &[name, e] : c.by_name)
        free_entry(e);
    c.by_name.clear();
    c.head = c.tail = nullptr;
}
