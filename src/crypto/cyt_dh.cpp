// The Diffie-Hellman session key of the login over the fixed 512-bit group.
#include <string.h>

#include <mutex>

#include "crypto/cyt_internal.h"

namespace wv::cyt
{

namespace
{

// The group's prime: peers derive their session keys under it, so it stays.
const uint8_t kDhPrime[CYT_DH_KEY_SIZE] = {
    0xc0, 0x09, 0xd8, 0x77, 0xba, 0xf5, 0xfa, 0xf4, 0x16, 0xb7, 0xf7, 0x78, 0xe6, 0x11, 0x5d, 0xcb,
    0x90, 0xd6, 0x52, 0x17, 0xdc, 0xc2, 0xf0, 0x8a, 0x9d, 0xfc, 0xb5, 0xa1, 0x92, 0xc5, 0x93, 0xeb,
    0xab, 0x02, 0x92, 0x92, 0x66, 0xb8, 0xdb, 0xfc, 0x20, 0x21, 0x03, 0x9f, 0xdb, 0xd4, 0xb7, 0xfd,
    0xe2, 0xb9, 0x96, 0xe0, 0x00, 0x08, 0xf5, 0x7a, 0xe6, 0xef, 0xb4, 0xed, 0x3f, 0x17, 0xb6, 0xd3};
constexpr unsigned long kDhGenerator = 5;

// Mixed into the generator before each key pair; it adds no entropy of its
// own and is counted as none.
const char kRndSeed[19] = "wv-dh-session-seed";

using dh_set0_pqg_fn = int (*)(void *dh, void *p, void *q, void *g);
using dh_set0_key_fn = int (*)(void *dh, void *pub, void *priv);
using dh_get0_key_fn = void (*)(const void *dh, const void **pub, const void **priv);
using dh_generate_fn = int (*)(void *dh);
using dh_compute_fn = int (*)(uint8_t *key, const void *peer, void *dh);

bool usable()
{
    return lib_bound() && lib_error() >= 0 && has(kDH_new) && has(kDH_free) && has(kBN_bin2bn) &&
           has(kBN_new) && has(kBN_set_word) && has(kBN_free) && has(kDH_set0_pqg) &&
           has(kDH_set0_key) && has(kDH_get0_key) && has(kDH_generate_key) && has(kDH_compute_key);
}

// A DH object holding the group, or null.
void *new_group()
{
    void *dh = fn<new_fn>(kDH_new)();
    if (dh == nullptr)
        return nullptr;
    void *p = fn<bn_bin2bn_fn>(kBN_bin2bn)(kDhPrime, CYT_DH_KEY_SIZE, nullptr);
    void *g = fn<new_fn>(kBN_new)();
    if (p != nullptr && g != nullptr && fn<bn_set_word_fn>(kBN_set_word)(g, kDhGenerator) == 1 &&
        fn<dh_set0_pqg_fn>(kDH_set0_pqg)(dh, p, nullptr, g) >= 1)
        return dh;
    auto bn_free = fn<free_fn>(kBN_free);
    if (p != nullptr)
        bn_free(p);
    if (g != nullptr)
        bn_free(g);
    fn<free_fn>(kDH_free)(dh);
    return nullptr;
}

// Group objects for the shared secret, kept between calls: each caches the
// group's Montgomery form, which costs about as much to make as a tenth of
// the whole exchange. An object goes back only with its keys replaced by
// the number 1, so no key outlives the call that used it.
constexpr size_t kPoolMax = 8;
std::mutex g_pool_mu;
void *g_pool[kPoolMax];
size_t g_pool_n = 0;

void *take_group()
{
    {
        std::lock_guard<std::mutex> g(g_pool_mu);
        if (g_pool_n > 0)
            return g_pool[--g_pool_n];
    }
    return new_group();
}

void give_back(void *dh)
{
    auto bn_new = fn<new_fn>(kBN_new);
    auto set_word = fn<bn_set_word_fn>(kBN_set_word);
    void *one_pub = bn_new();
    void *one_priv = bn_new();
    bool cleared = one_pub != nullptr && one_priv != nullptr && set_word(one_pub, 1) == 1 &&
                   set_word(one_priv, 1) == 1 &&
                   fn<dh_set0_key_fn>(kDH_set0_key)(dh, one_pub, one_priv) >= 1;
    if (!cleared) {
        auto bn_free = fn<free_fn>(kBN_free);
        if (one_pub != nullptr)
            bn_free(one_pub);
        if (one_priv != nullptr)
            bn_free(one_priv);
        fn<free_fn>(kDH_free)(dh); // frees the keys it holds with it
        return;
    }
    {
        std::lock_guard<std::mutex> g(g_pool_mu);
        if (g_pool_n < kPoolMax) {
            g_pool[g_pool_n++] = dh;
            return;
        }
    }
    fn<free_fn>(kDH_free)(dh);
}

} // namespace

void dh_pool_drain()
{
    std::lock_guard<std::mutex> g(g_pool_mu);
    auto dh_free = has(kDH_free) ? fn<free_fn>(kDH_free) : nullptr;
    for (size_t i = 0; i < g_pool_n; ++i)
        if (dh_free != nullptr)
            dh_free(g_pool[i]);
    g_pool_n = 0;
}

} // namespace wv::cyt

using namespace wv::cyt;

extern "C" {

int32_t wv_dh_gen_respective_key(uint8_t *priv, uint8_t *pub, uint32_t *pub_len)
{
    if (pub_len != nullptr)
        *pub_len = 0;
    if (priv == nullptr || pub == nullptr || pub_len == nullptr || !usable())
        return 0;
    cyt_rand_add(kRndSeed, sizeof(kRndSeed), 0.0);
    void *dh = new_group();
    if (dh == nullptr)
        return 0;
    int32_t ok = 0;
    if (fn<dh_generate_fn>(kDH_generate_key)(dh) != 0) {
        const void *pub_key = nullptr;
        const void *priv_key = nullptr;
        fn<dh_get0_key_fn>(kDH_get0_key)(dh, &pub_key, &priv_key);
        // Both are kept as 64 bytes: the peer and the caller read exactly that.
        if (pub_key != nullptr && priv_key != nullptr &&
            cyt_BN_bn2binpad(priv_key, priv, CYT_DH_KEY_SIZE) == CYT_DH_KEY_SIZE &&
            cyt_BN_bn2binpad(pub_key, pub, CYT_DH_KEY_SIZE) == CYT_DH_KEY_SIZE) {
            *pub_len = CYT_DH_KEY_SIZE;
            ok = 1;
        }
    }
    fn<free_fn>(kDH_free)(dh);
    return ok;
}

int32_t wv_dh_gen_common_key(const uint8_t *own_pub, const uint8_t *own_priv,
                             const uint8_t *peer_pub, uint8_t *secret)
{
    if (own_pub == nullptr || own_priv == nullptr || peer_pub == nullptr || secret == nullptr ||
        !usable())
        return 0;
    void *dh = take_group();
    if (dh == nullptr)
        return 0;
    auto from = fn<bn_bin2bn_fn>(kBN_bin2bn);
    auto bn_free = fn<free_fn>(kBN_free);
    void *pub = from(own_pub, CYT_DH_KEY_SIZE, nullptr);
    void *priv = from(own_priv, CYT_DH_KEY_SIZE, nullptr);
    void *peer = from(peer_pub, CYT_DH_KEY_SIZE, nullptr);
    int32_t ok = 0;
    if (pub != nullptr && priv != nullptr && fn<dh_set0_key_fn>(kDH_set0_key)(dh, pub, priv) >= 1) {
        pub = priv = nullptr; // the object owns them now
        uint8_t buf[CYT_DH_KEY_SIZE];
        int n = peer != nullptr ? fn<dh_compute_fn>(kDH_compute_key)(buf, peer, dh) : -1;
        if (n > 0 && n <= CYT_DH_KEY_SIZE) {
            // The secret is left-padded to 64 bytes, as both sides use it.
            memset(secret, 0, CYT_DH_KEY_SIZE - static_cast<size_t>(n));
            memcpy(secret + (CYT_DH_KEY_SIZE - n), buf, static_cast<size_t>(n));
            ok = 1;
        }
        wipe(buf, sizeof(buf));
    }
    if (pub != nullptr)
        bn_free(pub);
    if (priv != nullptr)
        bn_free(priv);
    if (peer != nullptr)
        bn_free(peer);
    give_back(dh);
    return ok;
}

} // extern "C"
