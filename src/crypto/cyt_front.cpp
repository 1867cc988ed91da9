// Encryption, decryption and digest front ends: each call goes to a plug-in,
// to the library's cipher and digest objects, or to the own key schedules and
// mode loops, and every destination is checked against its capacity first.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <mutex>
#include <vector>

#include "crypto/cyt_internal.h"
#include "wv/elog.h"
#include "wv/mem.h"

namespace wv::cyt
{

// Filled by the caller through cyt_get_global_default_key. key_or_default uses it only once any
// byte is nonzero, so an untouched key never stands in for a missing one.
uint8_t g_default_key[CYT_DEFAULT_KEY_SIZE];

// The server and stored values use this vector; it cannot change.
const uint8_t g_default_iv[32] = {0x7b, 0x3f, 0x9e, 0x1c, 0x5a, 0x8d, 0x2e, 0x6f, 0x4c, 0x9b, 0x9a,
                                  0x7d, 0x3e, 0x5f, 0x1c, 0x8b, 0x6a, 0x2d, 0x4e, 0x9f, 0x7c, 0x3b,
                                  0x5a, 0x1e, 0x8d, 0x6f, 0x2c, 0x4a, 0x9b, 0x7e, 0x3d, 0x5f};

// Builds the own-path key schedule. init passes direction 1 for encryption and 0 for decryption.
int32_t gen_key_set(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                    uint8_t *key_sch, int32_t direction, int32_t rc4_full);

namespace
{

// Size of the stack buffers used by the digest checks and the round-trip test. Longer expected
// digests, and longer test cipher texts, are refused rather than written past these buffers.
constexpr uint32_t kCheckMax = 1024;

// ---- Per-thread object contexts -------------------------------------------------------
//
// Initialising a context with a cipher object makes the library look the
// algorithm up again; a context kept per thread and id is initialised with
// the object once and afterwards with the key and vector only.

struct ThreadContexts {
    // One pair of contexts for each built-in cipher row: index 0 for encryption, 1 for decryption.
    // md holds one digest context per row. registered tells whether this object is listed in
    // g_ctx_threads.
    void *cipher[CYT_SYSCIPS_COUNT][2] = {};
    void *md[CYT_SYSCIPS_COUNT] = {};
    bool registered = false;
    ~ThreadContexts();
    void release();
};

// Guards g_ctx_threads and every registered flag, so thread exit and free_thread_contexts on
// another thread do not release the same contexts twice.
std::mutex g_ctx_lock;
std::vector<ThreadContexts *> g_ctx_threads;

// Frees every context and nulls its slot, so the next use on this thread creates a fresh one. If a
// free function is missing, the pointers are dropped unfreed.
void ThreadContexts::release()
{
    auto cfree = fn<free_fn>(kEVP_CIPHER_CTX_free);
    auto mfree = fn<free_fn>(kEVP_MD_CTX_free);
    for (auto &pair : cipher)
        for (void *&c : pair) {
            if (c != nullptr && cfree != nullptr)
                cfree(c);
            c = nullptr;
        }
    for (void *&m : md) {
        if (m != nullptr && mfree != nullptr)
            mfree(m);
        m = nullptr;
    }
}

// Runs at thread exit. If free_thread_contexts already released this object and cleared
// registered, it returns without touching the list.
ThreadContexts::~ThreadContexts()
{
    std::lock_guard<std::mutex> g(g_ctx_lock);
    if (!registered)
        return;
    release();
    std::erase(g_ctx_threads, this);
}

thread_local ThreadContexts t_ctx;

// Lists the thread's contexts on first use, so free_thread_contexts can reach them from another
// thread. After that function has cleared the flag, the next use lists them again.
ThreadContexts &thread_contexts()
{
    ThreadContexts &t = t_ctx;
    if (!t.registered) {
        std::lock_guard<std::mutex> g(g_ctx_lock);
        g_ctx_threads.push_back(&t);
        t.registered = true;
    }
    return t;
}

int row_index(uint32_t id)
{
    return syscip_row(id);
}

// With a caller key, the caller's length is kept. With a null key, the default key is used, and
// key_len is overwritten with its size.
uint8_t *key_or_default(const uint8_t *key, uint32_t &key_len)
{
    if (key != nullptr)
        return const_cast<uint8_t *>(key);
    for (uint8_t b : g_default_key)
        if (b != 0) {
            key_len = CYT_DEFAULT_KEY_SIZE;
            return g_default_key;
        }
    return nullptr; // no default key was supplied
}

// Plug-in ids never count here; only a catalogue row of hash kind does.
bool is_builtin_digest(uint32_t id)
{
    const cyt_cipher_info *c = id < CYT_EXT_ID_MIN ? cyt_find_cipher_by_id(id) : nullptr;
    return c != nullptr && c->kind == CYT_KIND_HASH;
}

// Room the destination must have before anything is written.
bool room_ok(uint32_t id, bool decrypt, uint32_t len, uint32_t capacity)
{
    // Decryption needs a capacity of at least the source length. Encryption needs the cipher-text
    // size of len, so if that size for 20 bytes is 32, a capacity of 31 fails before anything is
    // written.
    if (decrypt)
        return capacity >= len;
    uint32_t need = cyt_get_cipher_text_size(id, len);
    return need != CYT_FAIL && capacity >= need;
}

// On entry *inout_len is the destination capacity; on success it is the number of bytes written,
// the update output plus the final output. Each thread reuses one context per cipher row and
// direction.
bool evp_crypt(bool decrypt, uint32_t id, const uint8_t *src, uint32_t len, uint8_t *dst,
               uint32_t *inout_len, uint8_t *key_sch, const uint8_t *iv)
{
    if (key_sch == nullptr || inout_len == nullptr || (src == nullptr && len != 0) ||
        dst == nullptr || len > INT32_MAX)
        return false;
    if (!room_ok(id, decrypt, len, *inout_len))
        return false;
    const void *cipher = cyt_evp_get_cipher(id);
    int row = row_index(id);
    auto init = fn<ctx_init_fn>(decrypt ? kEVP_DecryptInit_ex : kEVP_EncryptInit_ex);
    auto update = fn<ctx_update_fn>(decrypt ? kEVP_DecryptUpdate : kEVP_EncryptUpdate);
    auto final = fn<ctx_final_fn>(decrypt ? kEVP_DecryptFinal_ex : kEVP_EncryptFinal_ex);
    auto set_padding = fn<ctx_set_padding_fn>(kEVP_CIPHER_CTX_set_padding);
    auto ctx_new = fn<new_fn>(kEVP_CIPHER_CTX_new);
    if (cipher == nullptr || row < 0 || init == nullptr || update == nullptr || final == nullptr ||
        set_padding == nullptr || ctx_new == nullptr)
        return false;
    ThreadContexts &t = thread_contexts();
    // A reference into the thread's table, so creating or freeing the context here updates the
    // cache too.
    void *&ctx = t.cipher[row][decrypt ? 1 : 0];
    const void *with = nullptr;
    // Only a newly created context is initialised with the cipher object. Later calls pass null,
    // and the library keeps the cipher set earlier while taking the new key and vector.
    if (ctx == nullptr) {
        ctx = ctx_new();
        if (ctx == nullptr)
            return false;
        with = cipher;
    }
    const auto *k = reinterpret_cast<const EvpKey *>(key_sch);
    if (init(ctx, with, nullptr, k->key, iv != nullptr ? iv : g_default_iv) != 1) {
        // A context left half-initialised is not reused.
        fn<free_fn>(kEVP_CIPHER_CTX_free)(ctx);
        ctx = nullptr;
        return false;
    }
    // Each id has contexts of its own, which keep padding on from their
    // creation: only the no-padding ids switch it off.
    uint32_t mode = id < 0x80 ? (id & 0x3F) : (id & CYT_MODE_MASK);
    if ((mode == CYT_MODE_CBC_NOPAD || mode == CYT_MODE_ECB_NOPAD) && set_padding(ctx, 0) != 1)
        return false;
    int n1 = 0;
    int n2 = 0;
    // src is null only for empty input, and then dst is passed as a non-null input pointer with
    // length 0.
    if (update(ctx, dst, &n1, src != nullptr ? src : dst, static_cast<int>(len)) != 1 ||
        final(ctx, dst + n1, &n2) != 1)
        return false;
    *inout_len = static_cast<uint32_t>(n1 + n2);
    return true;
}

// Checks the room first, then runs RC4 directly or one of the own mode loops for the six listed
// block algorithms. Any other algorithm or mode returns false.
bool own_crypt(bool decrypt, uint32_t id, const uint8_t *src, uint32_t len, uint8_t *dst,
               uint32_t *inout_len, uint8_t *key_sch, const uint8_t *iv)
{
    if (inout_len == nullptr || !room_ok(id, decrypt, len, *inout_len))
        return false;
    if (iv == nullptr)
        iv = g_default_iv;
    // An empty text may come without a buffer; the mode loops want one.
    static const uint8_t kNothing[1] = {0};
    if (src == nullptr && len == 0)
        src = kNothing;
    if (id == CYT_ID_RC4) {
        auto rc4 = fn<rc4_fn>(kRC4);
        if (rc4 == nullptr || (src == nullptr && len != 0) || dst == nullptr)
            return false;
        // An empty input skips the RC4 call but still reports 0 bytes written.
        if (len != 0)
            rc4(key_sch, len, src, dst);
        *inout_len = len;
        return true;
    }
    uint32_t alg = id & CYT_ALG_MASK;
    switch (alg) {
    case CYT_ALG_DES:
    case CYT_ALG_DESEDE:
    case CYT_ALG_DESEDE3:
    case CYT_ALG_AES128:
    case CYT_ALG_AES192:
    case CYT_ALG_AES256:
        break;
    default:
        return false;
    }
    int32_t ok = 0;
    switch (id & CYT_MODE_MASK) {
    case CYT_MODE_ECB:
        ok = decrypt ? cyt_ecb_decrypt(alg, src, len, dst, inout_len, key_sch)
                     : cyt_ecb_encrypt(alg, src, len, dst, inout_len, key_sch);
        break;
    case CYT_MODE_CBC:
        ok = decrypt ? cyt_cbc_decrypt(alg, src, len, dst, inout_len, key_sch, iv)
                     : cyt_cbc_encrypt(alg, src, len, dst, inout_len, key_sch, iv);
        break;
    case CYT_MODE_CFB:
        ok = decrypt ? cyt_cfb_decrypt(alg, src, len, dst, key_sch, iv)
                     : cyt_cfb_encrypt(alg, src, len, dst, key_sch, iv);
        // The CFB and OFB loops take no length argument; the output is as long as the input, so it
        // is set here.
        if (ok != 0)
            *inout_len = len;
        break;
    case CYT_MODE_OFB:
        ok = decrypt ? cyt_ofb_decrypt(alg, src, len, dst, key_sch, iv)
                     : cyt_ofb_encrypt(alg, src, len, dst, key_sch, iv);
        if (ok != 0)
            *inout_len = len;
        break;
    case CYT_MODE_CBC_NOPAD:
        ok = decrypt ? cyt_cbc_decrypt_nopad(alg, src, len, dst, inout_len, key_sch, iv)
                     : cyt_cbc_encrypt_nopad(alg, src, len, dst, inout_len, key_sch, iv);
        break;
    case CYT_MODE_ECB_NOPAD:
        // An empty text decrypts to an empty one, as on the object path.
        if (decrypt && len == 0) {
            *inout_len = 0;
            return true;
        }
        ok = decrypt ? cyt_ecb_decrypt_nopad(alg, src, len, dst, inout_len, key_sch)
                     : cyt_ecb_encrypt_nopad(alg, src, len, dst, inout_len, key_sch);
        break;
    default:
        break;
    }
    return ok != 0;
}

// Chooses between the library's cipher objects and the own code for this id. A null key schedule
// fails on both paths.
int32_t low(bool decrypt, uint32_t id, const uint8_t *src, uint32_t len, uint8_t *dst,
            uint32_t *inout_len, uint8_t *key_sch, const uint8_t *iv)
{
    if (key_sch == nullptr)
        return 0;
    if (object_path(id))
        return evp_crypt(decrypt, id, src, len, dst, inout_len, key_sch, iv) ? 1 : 0;
    return own_crypt(decrypt, id, src, len, dst, inout_len, key_sch, iv) ? 1 : 0;
}

// The key length limit applies after default substitution, so a null key is bounded by the default
// key's size. The object path only copies the key into the schedule area; the own path builds a
// full schedule in the given direction.
int32_t init(bool decrypt, sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
             uint8_t *key_sch, int32_t rc4_full)
{
    const uint8_t *k = key_or_default(key, key_len);
    if (k == nullptr || key_sch == nullptr || key_len > CYT_KEY_MAX)
        return 0;
    if (object_path(id))
        return cyt_encrypt_init_evp(id, k, key_len, key_sch);
    return gen_key_set(env, id, k, key_len, key_sch, decrypt ? 0 : 1, rc4_full);
}

// Gives the capacity as the starting length and returns the bytes written, or CYT_FAIL.
uint32_t run(bool decrypt, uint32_t id, uint8_t *key_sch, const uint8_t *src, uint32_t len,
             uint8_t *dst, uint32_t capacity, const uint8_t *iv)
{
    uint32_t n = capacity;
    return low(decrypt, id, src, len, dst, &n, key_sch, iv) != 0 ? n : CYT_FAIL;
}

// Cleanup runs after every successful init, whether or not the operation succeeded. A failed init
// returns at once with nothing to clean up.
uint32_t plugin_crypt(bool decrypt, const cyt_cipher_info *c, const uint8_t *key, uint32_t key_len,
                      const uint8_t *src, uint32_t len, uint8_t *dst, uint32_t capacity)
{
    external_crypto *e = c != nullptr ? c->crypto : nullptr;
    if (e == nullptr)
        return CYT_FAIL;
    void *ctx = nullptr;
    int32_t id = c->id;
    int32_t ok = decrypt ? e->cipher_decrypt_init(id, key, key_len, &ctx)
                         : e->cipher_encrypt_init(id, key, key_len, &ctx);
    if (ok == 0)
        return CYT_FAIL;
    int32_t r = decrypt ? e->cipher_decrypt(id, ctx, src, len, dst, capacity)
                        : e->cipher_encrypt(id, ctx, src, len, dst, capacity);
    e->cipher_cleanup(id, ctx);
    // A length past the capacity is never handed on as a result.
    if (r < 0 || static_cast<uint32_t>(r) > capacity)
        return CYT_FAIL;
    return static_cast<uint32_t>(r);
}

// Stores the guard word low byte first, whatever the host byte order, so guard_intact compares the
// same four bytes.
void guard_write(uint8_t *p)
{
    p[0] = static_cast<uint8_t>(CYT_GUARD_WORD);
    p[1] = static_cast<uint8_t>(CYT_GUARD_WORD >> 8);
    p[2] = static_cast<uint8_t>(CYT_GUARD_WORD >> 16);
    p[3] = static_cast<uint8_t>(CYT_GUARD_WORD >> 24);
}

bool guard_intact(const uint8_t *p)
{
    uint8_t g[4];
    guard_write(g);
    return memcmp(p, g, 4) == 0;
}

// Built-in ids have their room checked here; plug-in ids hand the capacity to the plug-in, and
// plugin_crypt checks the length it returns. The key schedule lives on the stack and is wiped
// before return.
uint32_t do_crypt(bool decrypt, sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                  const uint8_t *src, uint32_t len, uint8_t *dst, uint32_t capacity)
{
    if (dst == nullptr || (src == nullptr && len != 0))
        return CYT_FAIL;
    const cyt_cipher_info *ext = nullptr;
    if (id >= CYT_EXT_ID_MIN) {
        ext = find_ext(id);
        if (ext == nullptr)
            return CYT_FAIL;
    } else if (!room_ok(id, decrypt, len, capacity)) {
        return CYT_FAIL;
    }
    uint8_t *out = dst;
    uint8_t *work = nullptr;
    // In check mode, output goes to a scratch buffer with a 4-byte guard just past capacity. For
    // capacity 100 the buffer is 104 bytes, with the guard in bytes 100 to 103. A successful call
    // that changed the guard halts the process.
    if (g_check_flag != 0) {
        // Keeps capacity + 4 from wrapping around to a small allocation.
        if (capacity > UINT32_MAX - 4)
            return CYT_FAIL;
        work = static_cast<uint8_t *>(mem_malloc_ex(env, capacity + 4, __FILE__, __LINE__));
        if (work == nullptr)
            wv_sys_halt("Out of memory!", -1);
        memset(work, 0, capacity);
        guard_write(work + capacity);
        out = work;
    }
    uint32_t r = CYT_FAIL;
    if (ext != nullptr) {
        r = plugin_crypt(decrypt, ext, key, key_len, src, len, out, capacity);
    } else {
        uint8_t area[CYT_KEY_SCH_SIZE] __attribute__((aligned(16)));
        if (init(decrypt, env, id, key, key_len, area, 0) != 0) {
            r = run(decrypt, id, area, src, len, out, capacity, nullptr);
            cyt_cleanup(id, area);
        }
        // The object path keeps the key in the area's first bytes only.
        wipe(area, object_path(id) ? sizeof(EvpKey) : sizeof(area));
    }
    if (work != nullptr) {
        if (r != CYT_FAIL) {
            if (!guard_intact(work + capacity))
                wv_sys_halt(decrypt ? "DECRYPT ERROR!" : "ENCRYPT ERROR!", -1);
            // Only a successful result is copied, and r is at most capacity on every path, so the
            // guard bytes are never copied.
            memcpy(dst, work, r);
        }
        wipe(work, capacity);
        mem_free(env, work);
    }
    return r;
}

// The vector variant has no plug-in path and no guard buffer. It passes rc4_full as 1 and wipes
// the whole schedule area.
uint32_t do_crypt_iv(bool decrypt, sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                     const uint8_t *src, uint32_t len, uint8_t *dst, uint32_t capacity,
                     const uint8_t *iv)
{
    if (id >= CYT_EXT_ID_MIN || dst == nullptr || (src == nullptr && len != 0))
        return CYT_FAIL;
    uint8_t area[CYT_KEY_SCH_SIZE] __attribute__((aligned(16)));
    uint32_t r = CYT_FAIL;
    if (init(decrypt, env, id, key, key_len, area, 1) != 0)
        r = run(decrypt, id, area, src, len, dst, capacity, iv);
    wipe(area, sizeof(area));
    return r;
}

// Uses the schedules prepared in the descriptor rather than building new ones. Plug-in ciphers get
// the descriptor's raw key instead.
uint32_t do_crypt_ex(bool decrypt, col_cipher_desc *d, const uint8_t *src, uint32_t len,
                     uint8_t *dst, uint32_t capacity)
{
    if (d == nullptr)
        return CYT_FAIL;
    uint32_t id = d->cipher_id;
    if (id >= CYT_EXT_ID_MIN)
        return plugin_crypt(decrypt, find_ext(id), d->key, d->key_len, src, len, dst, capacity);
    auto *area = static_cast<uint8_t *>(decrypt ? d->dec_key_sch : d->enc_key_sch);
    if (area == nullptr)
        return CYT_FAIL;
    if (id == CYT_ID_RC4 && !object_path(id)) {
        // The prepared state must not advance: every value starts afresh.
        uint8_t copy[CYT_KEY_SCH_SIZE] __attribute__((aligned(16)));
        // The whole schedule area is copied, so RC4 advances only the copy, and the copy is wiped
        // afterwards.
        memcpy(copy, area, sizeof(copy));
        uint32_t r = run(decrypt, id, copy, src, len, dst, capacity, nullptr);
        wipe(copy, sizeof(copy));
        return r;
    }
    return run(decrypt, id, area, src, len, dst, capacity, nullptr);
}

// ---- Digests -------------------------------------------------------------------------

int md_slot(uint32_t id)
{
    // Maps an id to the slot of the library function that returns its digest object. An id without
    // one gives -1, which the object path treats as failure.
    switch (id) {
    case CYT_ID_SHA224:
        return kEVP_sha224;
    case CYT_ID_SHA256:
        return kEVP_sha256;
    case CYT_ID_SHA384:
        return kEVP_sha384;
    case CYT_ID_SHA512:
        return kEVP_sha512;
    case CYT_ID_SM3:
        return kEVP_sm3;
    case CYT_ID_MD5:
        return kEVP_md5;
    case CYT_ID_SHA1:
        return kEVP_sha1;
    default:
        return -1;
    }
}

// A catalogue row's key_size holds the digest length. An unknown id gives 0, which no capacity
// test can fail.
uint32_t digest_len(uint32_t id)
{
    const cyt_cipher_info *c = cyt_find_cipher_by_id(id);
    return c != nullptr ? static_cast<uint32_t>(c->key_size) : 0;
}

// Slot numbers of the low-level init, update and final functions for one digest. SM3 has none, so
// the own path refuses it.
struct OwnMd {
    int init, update, final;
};

bool own_md(uint32_t id, OwnMd &m)
{
    switch (id) {
    case CYT_ID_MD5:
        m = {kMD5_Init, kMD5_Update, kMD5_Final};
        return true;
    case CYT_ID_SHA1:
        m = {kSHA1_Init, kSHA1_Update, kSHA1_Final};
        return true;
    case CYT_ID_SHA224:
        m = {kSHA224_Init, kSHA224_Update, kSHA224_Final};
        return true;
    case CYT_ID_SHA256:
        m = {kSHA256_Init, kSHA256_Update, kSHA256_Final};
        return true;
    case CYT_ID_SHA384:
        m = {kSHA384_Init, kSHA384_Update, kSHA384_Final};
        return true;
    case CYT_ID_SHA512:
        m = {kSHA512_Init, kSHA512_Update, kSHA512_Final};
        return true;
    default:
        return false;
    }
}

// The thread's cached digest context is initialised again with the digest object on every call, so
// nothing carries over between digests. An empty input with null data passes out as a non-null
// pointer.
uint32_t evp_digest_once(uint32_t id, const uint8_t *data, uint32_t len, uint8_t *out,
                         uint32_t capacity)
{
    int slot = md_slot(id);
    int row = row_index(id);
    auto md = slot >= 0 ? fn<obj_fn>(slot) : nullptr;
    auto ctx_new = fn<new_fn>(kEVP_MD_CTX_new);
    auto dinit = fn<digest_init_fn>(kEVP_DigestInit_ex);
    auto dupdate = fn<digest_update_fn>(kEVP_DigestUpdate);
    auto dfinal = fn<digest_final_fn>(kEVP_DigestFinal_ex);
    if (md == nullptr || row < 0 || ctx_new == nullptr || dinit == nullptr || dupdate == nullptr ||
        dfinal == nullptr || out == nullptr || (data == nullptr && len != 0))
        return CYT_FAIL;
    if (capacity < digest_len(id))
        return CYT_FAIL;
    ThreadContexts &t = thread_contexts();
    void *&ctx = t.md[row];
    if (ctx == nullptr && (ctx = ctx_new()) == nullptr)
        return CYT_FAIL;
    unsigned int n = 0;
    if (dinit(ctx, md(), nullptr) != 1 || dupdate(ctx, data != nullptr ? data : out, len) != 1 ||
        dfinal(ctx, out, &n) != 1)
        return CYT_FAIL;
    return n;
}

// The own path needs caller storage in *ctx, so the context lives in this stack area and is wiped
// on every exit after init.
uint32_t own_digest_once(uint32_t id, const uint8_t *data, uint32_t len, uint8_t *out,
                         uint32_t capacity)
{
    alignas(16) uint8_t area[CYT_HASH_CTX_SIZE];
    void *slot = area;
    if (cyt_hash_init(id, &slot) == 0)
        return CYT_FAIL;
    if (cyt_hash_update(id, &slot, data, len) == 0) {
        wipe(area, sizeof(area));
        return CYT_FAIL;
    }
    uint32_t r = cyt_hash_final(id, &slot, out, capacity);
    wipe(area, sizeof(area));
    return r;
}

// The update result is not checked; a failure there shows only if final fails. A length above
// capacity is refused.
uint32_t plugin_digest(const cyt_cipher_info *c, const uint8_t *data, uint32_t len, uint8_t *out,
                       uint32_t capacity)
{
    external_crypto *e = c != nullptr ? c->crypto : nullptr;
    if (e == nullptr)
        return CYT_FAIL;
    void *ctx = nullptr;
    if (e->cipher_hash_init(c->id, &ctx) == 0)
        return CYT_FAIL;
    e->cipher_hash_update(c->id, ctx, data, len);
    int32_t r = e->cipher_hash_final(c->id, ctx, out, capacity);
    e->cipher_cleanup(c->id, ctx);
    return r < 0 || static_cast<uint32_t>(r) > capacity ? CYT_FAIL : static_cast<uint32_t>(r);
}

void report(const char *fmt, const char *name, int32_t value)
{
    fprintf(stderr, fmt, name, value);
}

} // namespace

// Releases every listed thread's contexts from the calling thread and clears their flags, so their
// destructors skip them. A thread that keeps working afterwards creates and lists new contexts.
void free_thread_contexts()
{
    std::lock_guard<std::mutex> g(g_ctx_lock);
    for (ThreadContexts *t : g_ctx_threads) {
        t->release();
        t->registered = false;
    }
    g_ctx_threads.clear();
}

} // namespace wv::cyt

using namespace wv::cyt;

extern "C" {

uint8_t *cyt_get_global_default_key(void)
{
    return g_default_key;
}

const uint8_t *cyt_get_default_iv(void)
{
    return g_default_iv;
}

// Returns the flag's address as well as setting it, so the caller can change it later without
// calling again.
int32_t *cyt_set_check_flag(int32_t value)
{
    g_check_flag = value;
    return &g_check_flag;
}

uint32_t cyt_do_encrypt(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                        const uint8_t *src, uint32_t len, uint8_t *dst, uint32_t capacity)
{
    return do_crypt(false, env, id, key, key_len, src, len, dst, capacity);
}

uint32_t cyt_do_decrypt(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                        const uint8_t *src, uint32_t len, uint8_t *dst, uint32_t capacity)
{
    return do_crypt(true, env, id, key, key_len, src, len, dst, capacity);
}

uint32_t cyt_do_encrypt_with_iv(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                                const uint8_t *src, uint32_t len, uint8_t *dst, uint32_t capacity,
                                const uint8_t *iv)
{
    return do_crypt_iv(false, env, id, key, key_len, src, len, dst, capacity, iv);
}

uint32_t cyt_do_decrypt_with_iv(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                                const uint8_t *src, uint32_t len, uint8_t *dst, uint32_t capacity,
                                const uint8_t *iv)
{
    return do_crypt_iv(true, env, id, key, key_len, src, len, dst, capacity, iv);
}

uint32_t cyt_do_encrypt_ex(col_cipher_desc *desc, const uint8_t *src, uint32_t len, uint8_t *dst,
                           uint32_t capacity)
{
    return do_crypt_ex(false, desc, src, len, dst, capacity);
}

uint32_t cyt_do_decrypt_ex(col_cipher_desc *desc, const uint8_t *src, uint32_t len, uint8_t *dst,
                           uint32_t capacity)
{
    return do_crypt_ex(true, desc, src, len, dst, capacity);
}

int32_t cyt_encrypt_init(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                         uint8_t *key_sch, int32_t rc4_full)
{
    return init(false, env, id, key, key_len, key_sch, rc4_full);
}

int32_t cyt_decrypt_init(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                         uint8_t *key_sch, int32_t rc4_full)
{
    return init(true, env, id, key, key_len, key_sch, rc4_full);
}

uint32_t cyt_encrypt(uint32_t id, uint8_t *key_sch, const uint8_t *src, uint32_t len, uint8_t *dst,
                     uint32_t capacity)
{
    return run(false, id, key_sch, src, len, dst, capacity, nullptr);
}

uint32_t cyt_decrypt(uint32_t id, uint8_t *key_sch, const uint8_t *src, uint32_t len, uint8_t *dst,
                     uint32_t capacity)
{
    return run(true, id, key_sch, src, len, dst, capacity, nullptr);
}

int32_t cyt_encrypt_low(uint32_t id, const uint8_t *src, uint32_t len, uint8_t *dst,
                        uint32_t *inout_len, uint8_t *key_sch, const uint8_t *iv)
{
    return low(false, id, src, len, dst, inout_len, key_sch, iv);
}

int32_t cyt_decrypt_low(uint32_t id, const uint8_t *src, uint32_t len, uint8_t *dst,
                        uint32_t *inout_len, uint8_t *key_sch, const uint8_t *iv)
{
    return low(true, id, src, len, dst, inout_len, key_sch, iv);
}

// Stores at most the catalogue key size, with the rest zeroed. For example, a key size of 16 with
// key_len 32 keeps 16 bytes and records 16. Only built-in ids have a row here.
int32_t cyt_encrypt_init_evp(uint32_t id, const uint8_t *key, uint32_t key_len, uint8_t *key_sch)
{
    const cyt_cipher_info *c = id < CYT_EXT_ID_MIN ? cyt_find_cipher_by_id(id) : nullptr;
    if (c == nullptr || key_sch == nullptr || (key == nullptr && key_len != 0))
        return 0;
    auto *k = reinterpret_cast<EvpKey *>(key_sch);
    memset(k, 0, sizeof(*k));
    uint32_t n =
        key_len < static_cast<uint32_t>(c->key_size) ? key_len : static_cast<uint32_t>(c->key_size);
    if (n != 0)
        memcpy(k->key, key, n);
    k->key_len = static_cast<uint16_t>(n);
    return 1;
}

int32_t cyt_encrypt_low_evp(uint32_t id, const uint8_t *src, uint32_t len, uint8_t *dst,
                            uint32_t *inout_len, uint8_t *key_sch, const uint8_t *iv)
{
    return evp_crypt(false, id, src, len, dst, inout_len, key_sch, iv) ? 1 : 0;
}

int32_t cyt_decrypt_low_evp(uint32_t id, const uint8_t *src, uint32_t len, uint8_t *dst,
                            uint32_t *inout_len, uint8_t *key_sch, const uint8_t *iv)
{
    return evp_crypt(true, id, src, len, dst, inout_len, key_sch, iv) ? 1 : 0;
}

// Without a capacity argument the caller's destination is taken to be sized
// as required: the cipher text size, or the source length for decryption.
uint32_t cyt_do_encrypt_evp(sess_ctx *, uint32_t id, const uint8_t *key, uint32_t,
                            const uint8_t *src, uint32_t len, uint8_t *dst)
{
    // The key-length argument is ignored; the catalogue key size is used instead, so key must hold
    // at least that many bytes.
    alignas(16) uint8_t area[CYT_KEY_SCH_SIZE];
    const cyt_cipher_info *c = cyt_find_cipher_by_id(id);
    uint32_t r = CYT_FAIL;
    // Starting n at the cipher-text size makes the room check pass exactly, which is why the
    // destination must be that large.
    uint32_t n = cyt_get_cipher_text_size(id, len);
    if (c != nullptr && key != nullptr && n != CYT_FAIL &&
        cyt_encrypt_init_evp(id, key, static_cast<uint32_t>(c->key_size), area) != 0 &&
        evp_crypt(false, id, src, len, dst, &n, area, nullptr))
        r = n;
    wipe(area, sizeof(area));
    return r;
}

uint32_t cyt_do_decrypt_evp(sess_ctx *, uint32_t id, const uint8_t *key, uint32_t,
                            const uint8_t *src, uint32_t len, uint8_t *dst)
{
    alignas(16) uint8_t area[CYT_KEY_SCH_SIZE];
    const cyt_cipher_info *c = cyt_find_cipher_by_id(id);
    uint32_t r = CYT_FAIL;
    // For decryption, the source length stands in as the capacity.
    uint32_t n = len;
    if (c != nullptr && key != nullptr &&
        cyt_encrypt_init_evp(id, key, static_cast<uint32_t>(c->key_size), area) != 0 &&
        evp_crypt(true, id, src, len, dst, &n, area, nullptr))
        r = n;
    wipe(area, sizeof(area));
    return r;
}

int32_t cyt_gen_des_key(uint32_t id, const uint8_t *key, uint32_t key_len, uint8_t *key_sch)
{
    if (key_sch == nullptr || (key == nullptr && key_len != 0))
        return 0;
    // With g_enc_type set and the id supported, only the key is stored, for the object path.
    if (g_enc_type != 0 && cyt_cipher_is_supported(id) != 0)
        return cyt_encrypt_init_evp(id, key, key_len, key_sch) != 0 ? 1 : 0;
    auto set = fn<des_set_key_fn>(kDES_set_key_unchecked);
    if (set == nullptr)
        return 0;
    // The DES key is always 8 bytes: a 5-byte key gets three zero bytes, and a longer key is cut
    // to 8.
    uint8_t k[8] = {};
    memcpy(k, key, key_len < 8 ? key_len : 8);
    set(k, key_sch);
    wipe(k, sizeof(k));
    return 1;
}

void cyt_cleanup(uint32_t id, void *ctx)
{
    // Only a built-in digest on the object path owns a library context to free. For cipher ids and
    // own-path digests this returns without acting.
    if (ctx == nullptr || !is_builtin_digest(id) || !object_path(id))
        return;
    if (auto f = fn<free_fn>(kEVP_MD_CTX_free); f != nullptr)
        f(ctx);
}

// On the object path a new context is allocated into *ctx, and it must later be freed with
// cyt_cleanup. The own path instead needs *ctx to point at caller storage.
int32_t cyt_hash_init(uint32_t id, void **ctx)
{
    if (ctx == nullptr || !is_builtin_digest(id))
        return 0;
    if (object_path(id))
        return cyt_hash_init_evp(id, ctx);
    OwnMd m;
    if (*ctx == nullptr || !own_md(id, m))
        return 0;
    auto f = fn<md_init_fn>(m.init);
    return f != nullptr && f(*ctx) == 1 ? 1 : 0;
}

int32_t cyt_hash_update(uint32_t id, void **ctx, const uint8_t *data, uint32_t len)
{
    if (ctx == nullptr || *ctx == nullptr || (data == nullptr && len != 0))
        return 0;
    if (object_path(id))
        return cyt_hash_update_evp(id, ctx, data, len);
    OwnMd m;
    if (!own_md(id, m))
        return 0;
    auto f = fn<md_update_fn>(m.update);
    return f != nullptr && f(*ctx, data, len) == 1 ? 1 : 0;
}

// The own path reports failure as 0 and the object path as CYT_FAIL. Neither frees the context.
uint32_t cyt_hash_final(uint32_t id, void **ctx, uint8_t *out, uint32_t capacity)
{
    if (object_path(id))
        return cyt_hash_final_evp(id, ctx, out, capacity);
    OwnMd m;
    if (ctx == nullptr || *ctx == nullptr || out == nullptr || !own_md(id, m))
        return 0;
    uint32_t n = digest_len(id);
    auto f = fn<md_final_fn>(m.final);
    if (capacity < n || f == nullptr || f(out, *ctx) != 1)
        return 0;
    return n;
}

int32_t cyt_hash_init_evp(uint32_t id, void **ctx)
{
    int slot = md_slot(id);
    auto md = slot >= 0 ? fn<obj_fn>(slot) : nullptr;
    auto ctx_new = fn<new_fn>(kEVP_MD_CTX_new);
    auto dinit = fn<digest_init_fn>(kEVP_DigestInit_ex);
    if (ctx == nullptr || md == nullptr || ctx_new == nullptr || dinit == nullptr)
        return 0;
    void *c = ctx_new();
    if (c == nullptr)
        return 0;
    // A context that fails to initialise is freed, and *ctx is left unchanged on every failure.
    if (dinit(c, md(), nullptr) != 1) {
        fn<free_fn>(kEVP_MD_CTX_free)(c);
        return 0;
    }
    *ctx = c;
    return 1;
}

int32_t cyt_hash_update_evp(uint32_t, void **ctx, const uint8_t *data, uint32_t len)
{
    auto f = fn<digest_update_fn>(kEVP_DigestUpdate);
    if (ctx == nullptr || *ctx == nullptr || f == nullptr || (data == nullptr && len != 0))
        return 0;
    // With empty input and null data, a non-null empty string stands in as the pointer.
    return f(*ctx, data != nullptr ? data : reinterpret_cast<const uint8_t *>(""), len) == 1 ? 1
                                                                                             : 0;
}

uint32_t cyt_hash_final_evp(uint32_t id, void **ctx, uint8_t *out, uint32_t capacity)
{
    auto f = fn<digest_final_fn>(kEVP_DigestFinal_ex);
    // The md_slot test keeps a non-object digest id from finishing a context it did not start.
    if (ctx == nullptr || *ctx == nullptr || out == nullptr || f == nullptr ||
        capacity < digest_len(id) || md_slot(id) < 0)
        return CYT_FAIL;
    unsigned int n = 0;
    return f(*ctx, out, &n) == 1 ? n : CYT_FAIL;
}

// Plug-in ids go to the plug-in. Built-in ids must be of hash kind and take the object or own path
// by id.
uint32_t cyt_hash_gen_digest(uint32_t id, const uint8_t *data, uint32_t len, uint8_t *out,
                             uint32_t capacity)
{
    if (id >= CYT_EXT_ID_MIN)
        return plugin_digest(find_ext(id), data, len, out, capacity);
    if (!is_builtin_digest(id) || (data == nullptr && len != 0) || out == nullptr)
        return CYT_FAIL;
    if (object_path(id))
        return evp_digest_once(id, data, len, out, capacity);
    return own_digest_once(id, data, len, out, capacity);
}

uint32_t cyt_hash_mac_gen_digest(uint32_t id, const uint8_t *key, uint32_t key_len,
                                 const uint8_t *data, uint32_t len, uint8_t *out, uint32_t capacity)
{
    const cyt_cipher_info *c = find_ext(id);
    external_crypto *e = c != nullptr ? c->crypto : nullptr;
    if (e == nullptr || e->cipher_hash_mac_init == nullptr ||
        e->cipher_hash_mac_update == nullptr || e->cipher_hash_mac_final == nullptr)
        return CYT_FAIL;
    void *ctx = nullptr;
    if (e->cipher_hash_mac_init(c->id, key, key_len, &ctx) == 0)
        return CYT_FAIL;
    e->cipher_hash_mac_update(c->id, data, len, ctx);
    int32_t r = e->cipher_hash_mac_final(c->id, ctx, out, capacity);
    if (r < 0)
        return CYT_FAIL;
    // A cleanup happens only after a non-negative final result.
    e->cipher_cleanup(c->id, ctx);
    return static_cast<uint32_t>(r) > capacity ? CYT_FAIL : static_cast<uint32_t>(r);
}

// A keyed-hash id goes to the plug-in MAC functions, which are reached only through find_ext. A
// hash id goes to the plain digest. Any other kind fails.
uint32_t cyt_hash_gen_digest_ex(uint32_t id, const uint8_t *key, uint32_t key_len,
                                const uint8_t *data, uint32_t len, uint8_t *out, uint32_t capacity)
{
    const cyt_cipher_info *c = cyt_find_cipher_by_id(id);
    if (c == nullptr)
        return CYT_FAIL;
    if (c->kind == CYT_KIND_HMAC)
        return cyt_hash_mac_gen_digest(id, key, key_len, data, len, out, capacity);
    if (c->kind == CYT_KIND_HASH)
        return cyt_hash_gen_digest(id, data, len, out, capacity);
    return CYT_FAIL;
}

int32_t cyt_hash_check_digest(uint32_t id, const uint8_t *data, uint32_t len,
                              const uint8_t *expected, uint32_t expected_len)
{
    if (expected == nullptr || expected_len > kCheckMax)
        return 0;
    uint8_t buf[kCheckMax];
    // The capacity given is expected_len, so a digest longer than expected fails. For example, 16
    // expected bytes against a 32-byte digest gives CYT_FAIL on the object path and 0 on the own
    // path, and neither equals 16.
    uint32_t r = cyt_hash_gen_digest(id, data, len, buf, expected_len);
    return r == expected_len && memcmp(buf, expected, expected_len) == 0 ? 1 : 0;
}

int32_t cyt_hash_check_digest_ex(uint32_t id, const uint8_t *key, uint32_t key_len,
                                 const uint8_t *data, uint32_t len, const uint8_t *expected,
                                 uint32_t expected_len)
{
    if (expected == nullptr || expected_len > kCheckMax)
        return 0;
    uint8_t buf[kCheckMax];
    uint32_t r = cyt_hash_gen_digest_ex(id, key, key_len, data, len, buf, expected_len);
    return r == expected_len && memcmp(buf, expected, expected_len) == 0 ? 1 : 0;
}

// A name counts only if it names a hash of the auth work mode with a key size within CYT_KEY_MAX.
// Otherwise it is ignored with a warning, and default_id, or SHA-512 when that is 0, is used.
uint32_t cyt_get_user_passwd_def_hash_id(const char *name, uint32_t default_id)
{
    if (name != nullptr && name[0] != '\0') {
        const cyt_cipher_info *c = cyt_find_cipher_by_name(name);
        if (c != nullptr && c->kind == CYT_KIND_HASH && c->work_mode == CYT_MODE_HASH_AUTH &&
            c->key_size <= CYT_KEY_MAX)
            return static_cast<uint32_t>(c->id);
        elog_report_ex(ELOG_WARNING, "Invalid AUTH_ENCRYPT_NAME, ignore it.\n");
    }
    if (default_id != 0)
        return default_id;
    elog_report_ex(ELOG_INFO, "Using SHA512 as password hash!");
    return CYT_ID_SHA512;
}

void cyt_clear_cache_info(col_cipher_desc *desc)
{
    if (desc == nullptr)
        return;
    if (desc->enc_key_sch != nullptr) {
        cyt_cleanup(desc->cipher_id, desc->enc_key_sch);
        wipe(desc->enc_key_sch, CYT_KEY_SCH_SIZE);
    }
    // When both pointers share one area, it is cleaned only once. Both pointers are then nulled,
    // so a repeat call does nothing to the schedules.
    if (desc->dec_key_sch != nullptr && desc->dec_key_sch != desc->enc_key_sch) {
        cyt_cleanup(desc->cipher_id, desc->dec_key_sch);
        wipe(desc->dec_key_sch, CYT_KEY_SCH_SIZE);
    }
    desc->enc_key_sch = nullptr;
    desc->dec_key_sch = nullptr;
    desc->key_id = 0;
    // Only descriptors of kind 'M' have their raw key wiped.
    if (desc->enc_kind == 'M') {
        wipe(desc->key, sizeof(desc->key));
        desc->key_len = 0;
    }
}

// Returns 0 if the cipher passes, or a negative code. slice_size 0 applies one set of static
// limits and a test length of 496 (no padding) or 508. A nonzero slice_size applies another set
// and uses 512. Either way, a patterned buffer of that length must survive an encrypt and decrypt
// round trip.
int32_t cyt_check_block_algrorithm(sess_ctx *env, const uint8_t *key, uint32_t key_len, uint32_t id,
                                   uint32_t slice_size, int32_t strict)
{
    const cyt_cipher_info *c = cyt_find_cipher_by_id(id);
    if (c == nullptr || cyt_cipher_is_encrypt(c) == 0)
        return CYT_E_NOT_CIPHER;
    const char *name = c->name != nullptr ? c->name : "";
    int32_t b = c->block_size;
    int32_t x = c->extend_size;
    uint32_t mode = c->work_mode;
    // same_len holds when one block encrypts to exactly one block, so the cipher does not lengthen
    // its text.
    bool same_len = b >= 0 && cyt_get_cipher_text_size(id, static_cast<uint32_t>(b)) ==
                                  static_cast<uint32_t>(b);
    uint32_t test_len;
    if (slice_size == 0) {
        if (b > 16 && !same_len) {
            report("%s can not be used, corresponding algorithm max block size is %d.\n", name, 16);
            return CYT_E_BLOCK_ALG;
        }
        // Small extend sizes fail only against a smaller positive block, and sizes of 5 or more
        // need a block at least that large. For example, x = 4, b = 2 fails reporting 2, and x =
        // 8, b = 0 fails reporting 4.
        if ((x < 5 && 0 < b && b < x) || (x >= 5 && (b <= 0 || b < x))) {
            report("%s can not be used, corresponding algorithm max extend size is %d.\n", name,
                   b > 0 ? b : 4);
            return CYT_E_BLOCK_ALG;
        }
        if (mode == CYT_MODE_EXTKEY) {
            fprintf(stderr,
                    "%s can not be used for its work_mode is WORK_MODE_EXTKEY and slice_size is "
                    "0.\n",
                    name);
            return CYT_E_BLOCK_ALG;
        }
        test_len = cyt_cipher_is_nopad(c) != 0 ? 496 : 508;
    } else {
        bool ecb_cbc = mode == CYT_MODE_ECB || mode == CYT_MODE_CBC;
        // With strict set and a nonzero extend size, this always refuses. Without strict and with
        // x = 0, it refuses only ECB and CBC ids or ciphers that lengthen their text.
        if ((x == 0 || strict == 1) && (ecb_cbc || !same_len || x != 0)) {
            fprintf(stderr,
                    "Because the cipher text length is not equal to plain text length and the "
                    "extension length of the algorithm is 0,the encryption algorithm %s cannot be "
                    "used.\n",
                    name);
            return CYT_E_EXT_LEN;
        }
        if (b > 16) {
            if (mode == CYT_MODE_EXTKEY && b > 64) {
                report("%s can not be used, because block size must be less than %d\n", name, 64);
                return CYT_E_BLOCK_ALG;
            }
            if (mode != CYT_MODE_EXTKEY && mode != CYT_MODE_STOREKEY && mode != CYT_MODE_QXMM) {
                report(
                    "%s can not be used, because corresponding algorithm max block size is %d.\n",
                    name, 16);
                return CYT_E_BLOCK_ALG;
            }
        }
        if (mode == CYT_MODE_TRANS) {
            fprintf(stderr, "%s can not be used\n", name);
            return CYT_E_BLOCK_ALG;
        }
        // The widening keeps the comparison signed, so a negative extend size never refuses.
        if (static_cast<int64_t>(slice_size) <= x) {
            fprintf(stderr,
                    "Because the extension length(%d) of the algorithm is greater than the page "
                    "slice size, the encryption algorithm %s can not be used.\n",
                    x, name);
            return CYT_E_BLOCK_ALG;
        }
        test_len = 512;
    }
    uint32_t text = cyt_get_cipher_text_size(id, test_len);
    // The test text must fit the kCheckMax-sized enc buffer below.
    if (text == CYT_FAIL || text > kCheckMax)
        return CYT_E_BLOCK_ALG;

    uint8_t plain[kCheckMax];
    for (uint32_t i = 0; i < test_len; i++)
        plain[i] = static_cast<uint8_t>(i);
    uint8_t own_key[CYT_KEY_MAX] = {};
    const uint8_t *k = key;
    uint32_t klen = key_len;
    uint32_t kid_len = 0;
    // Extended-key and store-key modes test with an all-zero key of 8 and 9 bytes. Key-id and QXMM
    // modes generate a key of their own. Every other mode uses the caller's key.
    switch (mode) {
    case CYT_MODE_EXTKEY:
        k = own_key, klen = 8;
        break;
    case CYT_MODE_STOREKEY:
        k = own_key, klen = 9;
        break;
    case CYT_MODE_KEY_ID: {
        int32_t rc = cyt_generate_kid(c, own_key, sizeof(own_key), &kid_len);
        if (rc < 0)
            return rc;
        k = own_key, klen = kid_len;
        break;
    }
    case CYT_MODE_QXMM: {
        int32_t rc = cyt_generate_qxmm_key(c, nullptr, own_key, nullptr);
        if (rc < 0)
            return rc;
        k = own_key, klen = c->key_size > 0 ? static_cast<uint32_t>(c->key_size) : 0;
        break;
    }
    default:
        break;
    }
    uint8_t enc[kCheckMax];
    uint8_t dec[kCheckMax];
    uint32_t n = cyt_do_encrypt(env, id, k, klen, plain, test_len, enc, kCheckMax);
    bool pass = false;
    if (n != CYT_FAIL && n <= kCheckMax) {
        uint32_t m = cyt_do_decrypt(env, id, k, klen, enc, n, dec, kCheckMax);
        pass = m == test_len && memcmp(dec, plain, test_len) == 0;
    }
    int32_t rc = pass ? 0 : CYT_E_BLOCK_ALG;
    // A failure to free the generated key id overrides the round-trip result.
    if (mode == CYT_MODE_KEY_ID) {
        int32_t fr = cyt_free_kid(c, own_key, kid_len);
        if (fr < 0)
            rc = fr;
    }
    wipe(own_key, sizeof(own_key));
    return rc;
}

// Skips the check when no key is given, and halts the process when the check fails.
void cyt_check_encrypt_card(sess_ctx *env, const uint8_t *key, uint32_t key_len, uint32_t id,
                            uint32_t slice_size)
{
    if (key == nullptr || key_len == 0)
        return;
    if (cyt_check_block_algrorithm(env, key, key_len, id, slice_size, 0) < 0) {
        fprintf(stderr, "Server block encrypt error!!\n");
        fprintf(stderr, "Server exit!!\n");
        wv_sys_halt("Server block encrypt error!", -1);
    }
}

} // extern "C"
