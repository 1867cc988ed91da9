// Random numbers and key texts, big-number packing, the RSA private-key blob,
// the crypto state word, certificate information and the key records of
// plug-ins that encrypt storage pages.
#include <string.h>
#include <time.h>

#include "base/codec.h"
#include "crypto/cyt_internal.h"
#include "wv/mem.h"
#include "wv/num_text.h"
#include "wv/os_mutex.h"

namespace wv::cyt
{

namespace
{

// Gathers key material for the storage encryption layer, calling the crypto library through entry
// points looked up by slot with fn<>. Random bytes come from a named cipher plug-in when one
// offers them, else from RAND_bytes, and the random key texts and key ids build on them. A big
// number is packed as a 4-byte little-endian length followed by its bytes. The RSA private-key
// blob is a zero header word plus eight such numbers, which the reader checks and hands to the RSA
// setters. Page records pack block numbers and object classes into fixed little-endian layouts
// that the qxmm key builders read back.
constexpr int kRsaNumbers = 8;
// Form value passed to EC_POINT_point2hex; it matches the library's uncompressed point form, so
// the printed point starts with its prefix byte followed by both coordinates.
constexpr int kPointUncompressed = 4;

using get0_3_fn = void (*)(const void *rsa, const void **a, const void **b, const void **c);
using get0_2_fn = void (*)(const void *rsa, const void **a, const void **b);
using set0_3_fn = int (*)(void *rsa, void *a, void *b, void *c);
using set0_2_fn = int (*)(void *rsa, void *a, void *b);
using pkey_of_fn = void *(*)(const void *);
using int_of_fn = int (*)(const void *);
using point2hex_fn = char *(*)(const void *group, const void *point, int form, void *ctx);
using crypto_free_fn = void (*)(void *p, const char *file, int line);
using data_of_fn = const uint8_t *(*)(const void *);

// Hands a key to the caller: into the caller's buffer when it has room,
// else in a new buffer from the environment's allocator that replaces it.
int32_t hand_over(sess_ctx *env, const uint8_t *bytes, uint32_t n, uint8_t **key,
                  uint32_t *capacity)
{
    // The caller's buffer is reused only when it exists and holds n bytes; otherwise a new buffer
    // replaces *key and the old pointer is not freed here. Either way *capacity becomes n, so
    // afterwards it holds the key length, not the buffer size.
    if (*capacity >= n && *key != nullptr) {
        memcpy(*key, bytes, n);
    } else {
        // A zero-length key still gets a 1-byte buffer, so the allocator never sees a zero
        // request.
        auto *p = static_cast<uint8_t *>(mem_malloc_ex(env, n != 0 ? n : 1, __FILE__, __LINE__));
        if (p == nullptr)
            return CYT_E_NO_MEMORY;
        memcpy(p, bytes, n);
        *key = p;
    }
    *capacity = n;
    return 0;
}

// Frees each number that is set and clears every slot, so a second call on the same array frees
// nothing twice.
void free_bns(void *(&bn)[kRsaNumbers])
{
    auto f = fn<free_fn>(kBN_free);
    for (void *&b : bn) {
        if (b != nullptr && f != nullptr)
            f(b);
        b = nullptr;
    }
}

} // namespace

// Verifies a certificate against the CA certificates of one PEM file only.
int32_t verify_with_ca_file(void *cert, const char *ca_path)
{
    // All ten entry points are fetched first; if any is unbound the certificate is rejected with
    // -1 before anything is allocated.
    auto store_new = fn<new_fn>(kX509_STORE_new);
    auto store_free = fn<free_fn>(kX509_STORE_free);
    auto ctx_new = fn<new_fn>(kX509_STORE_CTX_new);
    auto ctx_free = fn<free_fn>(kX509_STORE_CTX_free);
    auto ctx_cleanup = fn<free_fn>(kX509_STORE_CTX_cleanup);
    auto add_lookup = fn<void *(*)(void *, const void *)>(kX509_STORE_add_lookup);
    auto lookup_file = fn<obj_fn>(kX509_LOOKUP_file);
    auto lookup_ctrl = fn<int (*)(void *, int, const char *, long, char **)>(kX509_LOOKUP_ctrl);
    auto ctx_init = fn<int (*)(void *, void *, void *, void *)>(kX509_STORE_CTX_init);
    auto verify = fn<int (*)(void *)>(kX509_verify_cert);
    if (cert == nullptr || ca_path == nullptr || store_new == nullptr || store_free == nullptr ||
        ctx_new == nullptr || ctx_free == nullptr || ctx_cleanup == nullptr ||
        add_lookup == nullptr || lookup_file == nullptr || lookup_ctrl == nullptr ||
        ctx_init == nullptr || verify == nullptr)
        return -1;
    constexpr int kLoadFile = 1;
    constexpr long kPem = 1;
    void *store = store_new();
    void *ctx = ctx_new();
    int32_t rc = -1;
    // rc becomes 0 only when the lookup is added, the file loads, the context initialises and
    // X509_verify_cert returns 1; any failure on the way leaves -1. The store gets no other CA
    // source than this file.
    if (store != nullptr && ctx != nullptr) {
        void *lookup = add_lookup(store, lookup_file());
        if (lookup != nullptr && lookup_ctrl(lookup, kLoadFile, ca_path, kPem, nullptr) == 1 &&
            ctx_init(ctx, store, cert, nullptr) == 1 && verify(ctx) == 1)
            rc = 0;
        // Cleanup runs only when both objects exist, while each is freed on its own below, so a
        // half-made pair is still released.
        ctx_cleanup(ctx);
    }
    if (ctx != nullptr)
        ctx_free(ctx);
    if (store != nullptr)
        store_free(store);
    return rc;
}

} // namespace wv::cyt

using namespace wv::cyt;
using namespace wv;

extern "C" {

int32_t cyt_rand_bytes(const char *generator, uint8_t *out, int32_t len)
{
    // A non-positive length asks for nothing and reports success (1) before out is even checked; a
    // null out with a positive length fails with 0.
    if (len <= 0)
        return 1;
    if (out == nullptr)
        return 0;
    // A named generator is tried first; if it is unknown or has no random callback, RAND_bytes is
    // used instead of failing.
    if (generator != nullptr && generator[0] != '\0') {
        external_crypto *e = cyt_find_crypto(generator, CYT_CRYPTO_TYPE_CIPHER);
        if (e != nullptr && e->cipher_gen_random != nullptr)
            return e->cipher_gen_random(out, static_cast<uint32_t>(len));
    }
    auto f = fn<rand_bytes_fn>(kRAND_bytes);
    return f != nullptr ? f(out, len) : 0;
}

void cyt_rand_add(const void *data, int32_t len, double entropy)
{
    if (auto f = fn<rand_add_fn>(kRAND_add); f != nullptr && data != nullptr && len > 0)
        f(data, len, entropy);
}

void cyt_rand_seed(const void *data, int32_t len)
{
    // The entropy estimate equals len, so every seed byte counts as one full byte of entropy.
    cyt_rand_add(data, len, static_cast<double>(len));
}

void cyt_rand_init(void)
{
    // The library's lock callbacks are set up before the first draw from the generator.
    cyt_multi_thread_setup();
    uint8_t discard[128];
    // Draws and discards between 0 and 127 bytes, the low seven bits of the clock, which always
    // fits the 128-byte buffer; at 0 cyt_rand_bytes returns without drawing.
    cyt_rand_bytes(nullptr, discard, static_cast<int32_t>(time(nullptr) & 0x7F));
    wipe(discard, sizeof(discard));
}

void cyt_rand_destroy(sess_ctx *env)
{
    // Lock callbacks are removed before RAND_cleanup runs; env is passed on but
    // cyt_multi_thread_cleanup does not use it.
    cyt_multi_thread_cleanup(env);
    if (auto f = fn<void_fn>(kRAND_cleanup); f != nullptr)
        f();
}

void cyt_gen_rand_str(const char *generator, char *out, uint32_t len)
{
    if (out == nullptr)
        return;
    // Writes exactly len characters and adds no terminator. Each character takes two random bytes:
    // the first picks digit, upper or lower case by its remainder mod 3, the second picks the
    // character. Example: bytes 5 and 37 give 5 % 3 = 2, lower case, and 37 % 26 = 11, so 'l'.
    for (uint32_t i = 0; i < len; i++) {
        uint8_t r[2] = {};
        cyt_rand_bytes(generator, r, 2);
        switch (r[0] % 3) {
        case 0:
            out[i] = static_cast<char>('0' + r[1] % 10);
            break;
        case 1:
            out[i] = static_cast<char>('A' + r[1] % 26);
            break;
        default:
            out[i] = static_cast<char>('a' + r[1] % 26);
            break;
        }
    }
}

// The capacity argument is unnamed and unchecked here; cyt_generate_key checks it before calling.
// A negative key_size is rejected, otherwise key_size random characters are written with no
// terminator.
int32_t cyt_generate_rand_key(const char *generator, const cyt_cipher_info *c, char *out, uint32_t,
                              uint32_t *out_len)
{
    if (c == nullptr || out == nullptr || c->key_size < 0)
        return -1;
    cyt_gen_rand_str(generator, out, static_cast<uint32_t>(c->key_size));
    if (out_len != nullptr)
        *out_len = static_cast<uint32_t>(c->key_size);
    return 0;
}

int32_t cyt_generate_key(const char *generator, const cyt_cipher_info *c, uint8_t *out,
                         uint32_t capacity, uint32_t *out_len)
{
    if (c == nullptr || out == nullptr)
        return -1;
    // Key-id ciphers get their key from the plug-in instead of random text, and the capacity check
    // below does not apply to them.
    if (c->work_mode == CYT_MODE_KEY_ID)
        return cyt_generate_kid(c, out, capacity, out_len);
    if (c->key_size < 0 || static_cast<uint32_t>(c->key_size) > capacity)
        return -1;
    return cyt_generate_rand_key(generator, c, reinterpret_cast<char *>(out), capacity, out_len);
}

// Asks the cipher's plug-in for a key id and accepts it only if its length equals key_size and
// fits the buffer. Otherwise the id goes back to the plug-in through cyt_free_kid, with the length
// capped at capacity, and CYT_E_GEN_KID is returned, or the free error if that fails.
int32_t cyt_generate_kid(const cyt_cipher_info *c, uint8_t *out, uint32_t capacity,
                         uint32_t *out_len)
{
    external_crypto *e = c != nullptr ? c->crypto : nullptr;
    if (e == nullptr || e->cipher_get_key_id == nullptr || out == nullptr)
        return CYT_E_GEN_KID;
    uint32_t n = 0;
    if (e->cipher_get_key_id(c->id, out, capacity, &n) < 0)
        return CYT_E_GEN_KID;
    if (n == static_cast<uint32_t>(c->key_size) && n <= capacity) {
        if (out_len != nullptr)
            *out_len = n;
        return 0;
    }
    int32_t fr = cyt_free_kid(c, out, n <= capacity ? n : capacity);
    return fr < 0 ? fr : CYT_E_GEN_KID;
}

int32_t cyt_free_kid(const cyt_cipher_info *c, uint8_t *kid, uint32_t len)
{
    // Gives CYT_E_FREE_KID when there is no plug-in or free callback, or the callback returns a
    // negative value.
    external_crypto *e = c != nullptr ? c->crypto : nullptr;
    if (e == nullptr || e->cipher_free_key_id == nullptr ||
        e->cipher_free_key_id(c->id, kid, len) < 0)
        return CYT_E_FREE_KID;
    return 0;
}

int32_t cyt_BN_num_bytes(const void *bn)
{
    auto bits = fn<bn_num_bits_fn>(kBN_num_bits);
    // Bits are rounded up to whole bytes: 2048 bits give 256, 9 bits give 2; a null number or
    // unbound BN_num_bits gives 0.
    return bn != nullptr && bits != nullptr ? (bits(bn) + 7) / 8 : 0;
}

int32_t cyt_BN_bn2binpad(const void *bn, uint8_t *out, int32_t len)
{
    auto to = fn<bn_bn2bin_fn>(kBN_bn2bin);
    if (bn == nullptr || out == nullptr || to == nullptr)
        return -1;
    int32_t n = cyt_BN_num_bytes(bn);
    // A non-positive len writes the number unpadded and returns BN_bn2bin's byte count.
    if (len <= 0)
        return to(bn, out);
    if (n > len) // the number does not fit: nothing is written
        return -1;
    // Left-pads with zeros to len bytes: a 3-byte number with len 8 gets 5 zero bytes, then its
    // big-endian bytes from offset 5, and 8 is returned.
    memset(out, 0, static_cast<size_t>(len - n));
    to(bn, out + (len - n));
    return len;
}

// Writes the number at offset as a 4-byte little-endian length and then its big-endian bytes,
// returning the offset just past them. A null number is written as length 0 with no bytes.
// Example: offset 4 and a 256-byte number fill bytes 4 to 263 and return 264. The 64-bit sum makes
// an offset near UINT32_MAX fail with -1 instead of wrapping.
int64_t cyt_write_bn2bin(const void *bn, uint8_t *out, uint32_t capacity, uint32_t offset)
{
    uint64_t n = bn != nullptr ? static_cast<uint64_t>(cyt_BN_num_bytes(bn)) : 0;
    if (out == nullptr || uint64_t{offset} + 4 + n > capacity)
        return -1;
    store_le32(out + offset, static_cast<uint32_t>(n));
    if (n != 0)
        fn<bn_bn2bin_fn>(kBN_bn2bin)(bn, out + offset + 4);
    return static_cast<int64_t>(uint64_t{offset} + 4 + n);
}

// Reads one entry written by cyt_write_bn2bin and returns the offset after it, or -1 when offset
// exceeds len, the reader reports failure or the number cannot be built. A length of 0 leaves *bn
// null, matching how the writer stores an absent number.
int64_t cyt_read_bin2bin(void **bn, const uint8_t *blob, uint32_t len, uint32_t offset)
{
    if (bn == nullptr || offset > len)
        return -1;
    ByteReader r(blob, len);
    r.skip(offset);
    uint32_t n = r.u32le();
    const uint8_t *bytes = r.bytes(n);
    if (!r.ok())
        return -1;
    *bn = nullptr;
    if (n != 0) {
        auto from = fn<bn_bin2bn_fn>(kBN_bin2bn);
        if (from == nullptr || n > INT32_MAX ||
            (*bn = from(bytes, static_cast<int>(n), nullptr)) == nullptr)
            return -1;
    }
    return static_cast<int64_t>(r.pos());
}

// Writes a zero header word, then the eight numbers in the order the get0 accessors give them: n,
// e, d, p, q, dmp1, dmq1, iqmp, with absent ones as zero-length entries. Returns 1 with the blob
// size in *out_len, or 0 when the buffer is too small, leaving *out_len untouched.
int32_t cyt_rsa_write_private_key(const void *rsa, uint8_t *out, uint32_t capacity,
                                  uint32_t *out_len)
{
    auto key = fn<get0_3_fn>(kRSA_get0_key);
    auto factors = fn<get0_2_fn>(kRSA_get0_factors);
    auto crt = fn<get0_3_fn>(kRSA_get0_crt_params);
    if (rsa == nullptr || out == nullptr || key == nullptr || factors == nullptr || crt == nullptr)
        return 0;
    const void *bn[kRsaNumbers] = {};
    key(rsa, &bn[0], &bn[1], &bn[2]);
    factors(rsa, &bn[3], &bn[4]);
    crt(rsa, &bn[5], &bn[6], &bn[7]);
    if (capacity < 4)
        return 0;
    store_le32(out, 0);
    int64_t off = 4;
    // Each write starts at the offset the previous one returned, so the entries lie back to back.
    for (const void *b : bn) {
        off = cyt_write_bn2bin(b, out, capacity, static_cast<uint32_t>(off));
        if (off < 0)
            return 0;
    }
    if (out_len != nullptr)
        *out_len = static_cast<uint32_t>(off);
    return 1;
}

namespace
{
bool is_zero_number(const uint8_t *bytes, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (bytes[i] != 0)
            return false;
    return true;
}
} // namespace

// Parses a blob made by cyt_rsa_write_private_key into rsa, returning 1, or 0 with every number
// built so far freed. The header word must be 0, and the numbers are read in writer order into
// bn[0] to bn[7].
int32_t cyt_rsa_read_private_key(void *rsa, const uint8_t *blob, uint32_t len)
{
    auto set_key = fn<set0_3_fn>(kRSA_set0_key);
    auto set_factors = fn<set0_2_fn>(kRSA_set0_factors);
    auto set_crt = fn<set0_3_fn>(kRSA_set0_crt_params);
    if (rsa == nullptr || blob == nullptr || len < CYT_RSA_BLOB_MIN || set_key == nullptr ||
        set_factors == nullptr || set_crt == nullptr)
        return 0;
    ByteReader r(blob, len);
    if (r.u32le() != 0)
        return 0;
    void *bn[kRsaNumbers] = {};
    int64_t off = 4;
    for (int i = 0; i < kRsaNumbers; i++) {
        // at marks where this entry starts, so its bytes run from at + 4 to the new off. For the
        // bound below: after bn[0], seven length fields remain, so at least 28 bytes must be left.
        const int64_t at = off;
        off = cyt_read_bin2bin(&bn[i], blob, len, static_cast<uint32_t>(off));
        // The length fields of the numbers still to come must fit as well.
        if (off < 0 || uint64_t(len) - static_cast<uint64_t>(off) <
                           4 * static_cast<uint64_t>(kRsaNumbers - 1 - i)) {
            free_bns(bn);
            return 0;
        }
        // A number written out as zero bytes is no part of any key, and the
        // writer could not give it back: it writes zero as an absent number.
        if (bn[i] != nullptr && is_zero_number(blob + at + 4, static_cast<size_t>(off - at - 4))) {
            free_bns(bn);
            return 0;
        }
    }
    // Each setter takes its numbers over only when it succeeds.
    if (set_key(rsa, bn[0], bn[1], bn[2]) != 1) {
        free_bns(bn);
        return 0;
    }
    // Cleared after success, so free_bns on a later failure leaves alone the numbers rsa now owns;
    // a failure of set_crt then frees only bn[5] to bn[7].
    bn[0] = bn[1] = bn[2] = nullptr;
    if (set_factors(rsa, bn[3], bn[4]) != 1) {
        free_bns(bn);
        return 0;
    }
    bn[3] = bn[4] = nullptr;
    if (set_crt(rsa, bn[5], bn[6], bn[7]) != 1) {
        free_bns(bn);
        return 0;
    }
    return 1;
}

int32_t cyt_get_state(void)
{
    // The state word is read and written only under g_ext.mutex.
    os_mutex2_enter(&g_ext.mutex);
    int32_t s = g_ext.state;
    os_mutex2_exit(&g_ext.mutex);
    return s;
}

int32_t cyt_set_state(int32_t value)
{
    os_mutex2_enter(&g_ext.mutex);
    // Returns 1 when the stored word changed and 0 when it already held value; the word is written
    // in both cases.
    int32_t changed = g_ext.state != value ? 1 : 0;
    g_ext.state = value;
    os_mutex2_exit(&g_ext.mutex);
    return changed;
}

// Returns the SM2 public key as the bytes of the uncompressed EC point, got by printing the point
// as hex and decoding the hex back. As in hand_over, the bytes are copied into *key when *capacity
// allows, otherwise *key is replaced by the decoded buffer, and *capacity becomes the length.
int32_t cyt_sm2_cert_get_pubkey(sess_ctx *env, void *pkey, uint8_t **key, uint32_t *capacity)
{
    auto ec_of = fn<pkey_of_fn>(kEVP_PKEY_get1_EC_KEY);
    auto point_of = fn<pkey_of_fn>(kEC_KEY_get0_public_key);
    auto group_of = fn<pkey_of_fn>(kEC_KEY_get0_group);
    auto point2hex = fn<point2hex_fn>(kEC_POINT_point2hex);
    auto cfree = fn<crypto_free_fn>(kCRYPTO_free);
    auto ec_free = fn<free_fn>(kEC_KEY_free);
    if (pkey == nullptr || key == nullptr || capacity == nullptr || ec_of == nullptr ||
        point_of == nullptr || group_of == nullptr || point2hex == nullptr || cfree == nullptr)
        return CYT_E_NO_SM2_KEY;
    void *ec = ec_of(pkey);
    const void *point = ec != nullptr ? point_of(ec) : nullptr;
    const void *group = ec != nullptr ? group_of(ec) : nullptr;
    char *hex = point != nullptr && group != nullptr
                    ? point2hex(group, point, kPointUncompressed, nullptr)
                    : nullptr;
    // get1 hands out a counted reference, so the EC key is released as soon as the hex text
    // exists.
    if (ec != nullptr && ec_free != nullptr)
        ec_free(ec);
    if (hex == nullptr)
        return CYT_E_NO_SM2_KEY;
    size_t hex_len = strlen(hex);
    int32_t rc = CYT_E_NO_MEMORY;
    // hex_len / 2 + 1 bytes hold the decoded bytes of any hex text of that length; an over-long
    // text leaves rc at CYT_E_NO_MEMORY.
    auto *bytes = hex_len <= UINT32_MAX - 1
                      ? static_cast<uint8_t *>(mem_malloc_ex(
                            env, static_cast<uint32_t>(hex_len / 2 + 1), __FILE__, __LINE__))
                      : nullptr;
    if (bytes != nullptr) {
        memset(bytes, 0, hex_len / 2 + 1);
        uint32_t n = 0;
        rc = nbin_from_char_low(hex, bytes, &n);
        if (rc == 0) {
            if (*capacity >= n && *key != nullptr) {
                memcpy(*key, bytes, n);
                mem_free(env, bytes);
            } else {
                *key = bytes; // handed over; the caller frees it
            }
            *capacity = n;
            // Marks the buffer as consumed, so the free below runs only when decoding failed.
            bytes = nullptr;
        }
        if (bytes != nullptr)
            mem_free(env, bytes);
    }
    // The hex text came from the library and is released through CRYPTO_free on every path once it
    // exists.
    cfree(hex, __FILE__, __LINE__);
    return rc;
}

// Returns the raw contents of the certificate's public-key bit string, not a decoded point,
// through hand_over.
int32_t cyt_sm2_cert_get_pubkey_for_KEYMGMT(sess_ctx *env, void *cert, uint8_t **key,
                                            uint32_t *capacity)
{
    auto bitstr = fn<pkey_of_fn>(kX509_get0_pubkey_bitstr);
    auto data_of = fn<data_of_fn>(kASN1_STRING_get0_data);
    auto len_of = fn<int_of_fn>(kASN1_STRING_length);
    if (cert == nullptr || key == nullptr || capacity == nullptr || bitstr == nullptr ||
        data_of == nullptr || len_of == nullptr)
        return CYT_E_NO_SM2_KEY;
    const void *bs = bitstr(cert);
    const uint8_t *data = bs != nullptr ? data_of(bs) : nullptr;
    int n = bs != nullptr ? len_of(bs) : -1;
    if (data == nullptr || n < 0)
        return CYT_E_NO_SM2_KEY;
    return hand_over(env, data, static_cast<uint32_t>(n), key, capacity);
}

// Builds a 12-byte record: part1 and part2 as little-endian 16-bit values at 0 and 2, part3 as a
// 32-bit value at 4, and a zero slice id at 8 that cyt_update_store_slice_id fills later.
void cyt_write_key(uint16_t part1, uint16_t part2, uint32_t part3, uint8_t *out)
{
    if (out == nullptr)
        return;
    store_le16(out, part1);
    store_le16(out + 2, part2);
    store_le32(out + 4, part3);
    store_le32(out + 8, 0);
}

int32_t cyt_get_extkey(uint32_t id, uint16_t part1, uint16_t part2, uint32_t part3, uint8_t *out)
{
    const cyt_cipher_info *c = cyt_find_cipher_by_id(id);
    // Writes the record only for ciphers in EXTKEY or STOREKEY work mode and returns 1; otherwise
    // 0 with out untouched.
    if (c == nullptr || out == nullptr ||
        (c->work_mode != CYT_MODE_EXTKEY && c->work_mode != CYT_MODE_STOREKEY))
        return 0;
    cyt_write_key(part1, part2, part3, out);
    return 1;
}

void cyt_update_store_slice_id(int32_t slice_id, uint8_t *record)
{
    if (record != nullptr)
        store_le32(record + 8, static_cast<uint32_t>(slice_id));
}

uint64_t cyt_get_enc_blkno(const uint8_t *record)
{
    if (record == nullptr)
        return 0;
    // Recombines the first eight bytes into a 64-bit block number with part1 on top: parts 1, 2
    // and 3 give 0x0001000200000003.
    return (uint64_t{load_le16(record)} << 48) | (uint64_t{load_le16(record + 2)} << 32) |
           load_le32(record + 4);
}

// Maps the type byte at offset 20 of a page to an object class, 1 for unlisted types, and returns
// that byte. Types 20 to 23 and 26 read a 32-bit id at offset 58: ids below 1000 or from 0x2000000
// to 0x20003E7 give class 1, except 5 and 0x200006F, which keep 4; so id 42 gives 1, ids 5 and
// 5000 give 4. Types 32, 34 and 35 build the id from the 16-bit values at 0 and 2. obj_id is not
// touched for other types.
uint8_t cyt_get_enc_obj(const uint8_t *page, int32_t *obj_class, uint32_t *obj_id)
{
    if (page == nullptr)
        return 0;
    uint8_t t = page[20];
    int32_t cls = 1;
    switch (t) {
    case 17:
    case 33:
        cls = 2;
        break;
    case 20:
    case 21:
    case 22:
    case 23:
    case 26: {
        uint32_t id = load_le32(page + 58);
        cls = 4;
        bool system = id < 1000 || (id >= 0x2000000 && id <= 0x20003E7);
        if (system && id != 5 && id != 0x200006F)
            cls = 1;
        if (obj_id != nullptr)
            *obj_id = id;
        break;
    }
    case 29:
    case 30:
    case 31:
    case 36:
        cls = 3;
        break;
    case 32:
    case 34:
    case 35:
        cls = 5;
        if (obj_id != nullptr)
            *obj_id = (uint32_t{load_le16(page)} << 16) | load_le16(page + 2);
        break;
    default:
        break;
    }
    if (obj_class != nullptr)
        *obj_class = cls;
    return t;
}

// Builds a 16-byte key from a page: class, id and the block number read from the page's first
// eight bytes, all little-endian. Class 1 pages are reported as plain through *plain and leave out
// untouched. A null page zero-fills key_size bytes. Every path returns 0.
int32_t cyt_generate_qxmm_key(const cyt_cipher_info *c, const uint8_t *page, uint8_t *out,
                              int32_t *plain)
{
    if (out == nullptr)
        return 0;
    if (page == nullptr) {
        if (c != nullptr && c->key_size > 0)
            memset(out, 0, static_cast<size_t>(c->key_size));
        return 0;
    }
    int32_t cls = 1;
    // id stays 0 for classes whose page types carry no id, such as 2 and 3.
    uint32_t id = 0;
    cyt_get_enc_obj(page, &cls, &id);
    if (plain != nullptr)
        *plain = cls == 1 ? 1 : 0;
    if (cls == 1)
        return 0;
    store_le32(out, static_cast<uint32_t>(cls));
    store_le32(out + 4, id);
    store_le64(out + 8, cyt_get_enc_blkno(page));
    return 0;
}

void cyt_generate_qxmm_rlogkey(uint8_t *out, uint64_t blkno)
{
    if (out == nullptr)
        return;
    // Same 16-byte layout as the page key, with class and id 0, so only the block number varies.
    store_le32(out, 0);
    store_le32(out + 4, 0);
    store_le64(out + 8, blkno);
}

int32_t cyt_enc_obj_user_check(uint32_t id, const char *text1, const char *text2, void *key)
{
    const cyt_cipher_info *c = find_ext(id);
    external_crypto *e = c != nullptr ? c->crypto : nullptr;
    if (e == nullptr || e->cipher_user_auth_verify == nullptr)
        return CYT_E_USER_CHECK;
    // Both texts go to the verify callback with their strlen lengths, 0 for null; a nonzero
    // callback result means success (0), and anything else or a missing plug-in gives
    // CYT_E_USER_CHECK.
    uint32_t l1 = text1 != nullptr ? static_cast<uint32_t>(strlen(text1)) : 0;
    uint32_t l2 = text2 != nullptr ? static_cast<uint32_t>(strlen(text2)) : 0;
    return e->cipher_user_auth_verify(0, key, text1, l1, text2, l2, nullptr, 0) != 0
               ? 0
               : CYT_E_USER_CHECK;
}

int32_t cyt_enc_obj_user_free(uint32_t id, void *key)
{
    const cyt_cipher_info *c = find_ext(id);
    external_crypto *e = c != nullptr ? c->crypto : nullptr;
    // The key is destroyed through the plug-in when it offers that callback; the result is 0 in
    // every case.
    if (e != nullptr && e->cipher_user_auth_destroy_key != nullptr)
        e->cipher_user_auth_destroy_key(0, key);
    return 0;
}

} // extern "C"
