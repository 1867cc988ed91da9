// Encrypted column values against the library's EVP calls made directly:
// nrec_encrypt_it and nrec_decrypt_it on 16-, 64- and 200-byte values under
// AES256_CBC with a SHA256 digest and a prepared descriptor, beside one
// reused EVP cipher context (same key, same vector) and one reused digest
// context; the unprepared descriptor and the session's manual key (slot 6)
// are reported beside the same competitor, and so is the first value of a
// fresh process. Both sides run on the same loaded library.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/dta_cyt.h"
#include "wv/dta_var.h"
#include "wv/sess_ctx.h"

namespace
{

// Algorithm and mode are combined into one cipher id as bit flags; every descriptor and key
// schedule here uses this value.
constexpr uint32_t kCbc = CYT_ALG_AES256 | CYT_MODE_CBC;
constexpr int32_t kSha256 = CYT_ID_SHA256;
const uint8_t kIv[16] = {0x7b, 0x3f, 0x9e, 0x1c, 0x5a, 0x8d, 0x2e, 0x6f,
                         0x4c, 0x9b, 0x9a, 0x7d, 0x3e, 0x5f, 0x1c, 0x8b};

// Shared by every benchmark; Setup fills it through cyt_sys_init before any cipher call.
sess_ctx g_ctx{};
uint8_t g_key[32];
// Key schedules for the prepared descriptor, filled once by cyt_encrypt_init and cyt_decrypt_init
// in Setup. The unprepared and session descriptors leave their schedule pointers null.
alignas(16) uint8_t g_enc_area[CYT_KEY_SCH_SIZE];
alignas(16) uint8_t g_dec_area[CYT_KEY_SCH_SIZE];
cyt_manual_key g_manual{};
cyt_sess_rec g_rec{};

// Setup installs this as global_dta_hook.sess_get. Whatever id it is given, it returns g_rec,
// whose manual_key points at g_manual.
void *session_record(int64_t)
{
    return &g_rec;
}

struct Setup {
    // Any failure exits the process, since every benchmark depends on the loaded library, the
    // schedules and the hook.
    Setup()
    {
        if (cyt_sys_init(&g_ctx) != 0) {
            fprintf(stderr, "the crypto library did not load\n");
            exit(1);
        }
        // A fixed key, so nrec and EVP encrypt under the same 32 bytes.
        for (int i = 0; i < 32; i++)
            g_key[i] = static_cast<uint8_t>(i * 5 + 3);
        // The init calls return 1 on success here, unlike cyt_sys_init, which returns 0.
        if (cyt_encrypt_init(&g_ctx, kCbc, g_key, 32, g_enc_area, 0) != 1 ||
            cyt_decrypt_init(&g_ctx, kCbc, g_key, 32, g_dec_area, 0) != 1) {
            fprintf(stderr, "no key schedule\n");
            exit(1);
        }
        g_manual = cyt_manual_key{9, 32, g_key};
        g_rec.manual_key = &g_manual;
        global_dta_hook.sess_get = session_record;
    }
};

void setup()
{
    // A function-local static, so construction happens once, on the first call. main calls setup
    // before running anything, so every benchmark starts from a finished setup.
    static Setup once;
}

enum class Key { prepared, unprepared, session };

// All three kinds share cipher, SHA-256 digest and key_available. prepared adds the key and both
// schedules. unprepared has the key but null schedules, because d{} zeroes them. session has kind
// 'M' and no key bytes, with key_len left 0.
col_cipher_desc descriptor(Key k)
{
    col_cipher_desc d{};
    d.cipher_id = kCbc;
    d.enc_kind = k == Key::session ? 'M' : 'U';
    if (k != Key::session) {
        memcpy(d.key, g_key, 32);
        d.key_len = 32;
    }
    d.hash_id = kSha256;
    d.hash_len = 32;
    d.key_available = 1;
    if (k == Key::prepared) {
        d.enc_key_sch = g_enc_area;
        d.dec_key_sch = g_dec_area;
    }
    return d;
}

// Deterministic bytes (i * 29 + 1, wrapping at 256), so both sides encrypt the same value for a
// given size.
std::vector<uint8_t> value(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i * 29 + 1);
    return v;
}

// Registers each benchmark as name/16, name/64 and name/200; main's pairs rely on these exact
// suffixes.
void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(16)->Arg(64)->Arg(200);
}

void encrypt(benchmark::State &st, Key k)
{
    setup();
    col_cipher_desc d = descriptor(k);
    // The 64 spare bytes hold padding and the appended digest.
    std::vector<uint8_t> in = value(static_cast<size_t>(st.range(0))), out(in.size() + 64);
    for (auto _ : st) {
        uint16_t n = 0;
        nrec_encrypt_it(&g_ctx, &d, nullptr, in.data(), static_cast<uint32_t>(in.size()),
                        out.data(), &n);
        benchmark::DoNotOptimize(n);
        // nrec_encrypt_it reports failure only through this sentinel in n.
        if (n == CYT_COL_ENC_FAIL) {
            st.SkipWithError("encryption failed");
            return;
        }
    }
}

void decrypt(benchmark::State &st, Key k)
{
    setup();
    col_cipher_desc d = descriptor(k);
    // Encrypted once before timing, so only decryption is measured; m receives the plaintext
    // length.
    std::vector<uint8_t> in = value(static_cast<size_t>(st.range(0))), stored(in.size() + 64),
                         out(stored.size());
    uint16_t n = 0;
    nrec_encrypt_it(&g_ctx, &d, nullptr, in.data(), static_cast<uint32_t>(in.size()), stored.data(),
                    &n);
    for (auto _ : st) {
        uint16_t m = 0;
        int32_t rc = nrec_decrypt_it(&g_ctx, &d, nullptr, stored.data(), n, &m, out.data());
        benchmark::DoNotOptimize(m);
        if (rc != 0) {
            st.SkipWithError("decryption failed");
            return;
        }
    }
}

void BM_NrecEncrypt(benchmark::State &st)
{
    encrypt(st, Key::prepared);
}
void BM_NrecEncryptUnprepared(benchmark::State &st)
{
    encrypt(st, Key::unprepared);
}
void BM_NrecEncryptSession(benchmark::State &st)
{
    encrypt(st, Key::session);
}
void BM_NrecDecrypt(benchmark::State &st)
{
    decrypt(st, Key::prepared);
}
void BM_NrecDecryptUnprepared(benchmark::State &st)
{
    decrypt(st, Key::unprepared);
}
void BM_NrecDecryptSession(benchmark::State &st)
{
    decrypt(st, Key::session);
}
BENCHMARK(BM_NrecEncrypt)->Apply(sizes);
BENCHMARK(BM_NrecEncryptUnprepared)->Apply(sizes);
BENCHMARK(BM_NrecEncryptSession)->Apply(sizes);
BENCHMARK(BM_NrecDecrypt)->Apply(sizes);
BENCHMARK(BM_NrecDecryptUnprepared)->Apply(sizes);
BENCHMARK(BM_NrecDecryptSession)->Apply(sizes);

// The competitor: one cipher context keyed once, the vector set again per
// value, and one digest context.
struct Evp {
    // Both contexts are created in the member initializers, before the constructor body keys c.
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    EVP_MD_CTX *m = EVP_MD_CTX_new();
    // Keys c once for one direction only, so decrypting needs a separate Evp(true).
    explicit Evp(bool dec)
    {
        if (dec)
            EVP_DecryptInit_ex(c, EVP_aes_256_cbc(), nullptr, g_key, kIv);
        else
            EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, g_key, kIv);
    }
    ~Evp()
    {
        EVP_CIPHER_CTX_free(c);
        EVP_MD_CTX_free(m);
    }
    int digest(const uint8_t *p, size_t n, uint8_t *out)
    {
        unsigned int len = 0;
        EVP_DigestInit_ex(m, EVP_sha256(), nullptr);
        EVP_DigestUpdate(m, p, n);
        EVP_DigestFinal_ex(m, out, &len);
        return static_cast<int>(len);
    }
    int encrypt(const uint8_t *in, size_t n, uint8_t *out)
    {
        int a = 0, b = 0;
        // Null cipher and key keep the existing key schedule and reset only the vector to kIv.
        // Each value therefore starts from the same vector without rekeying.
        EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, kIv);
        EVP_EncryptUpdate(c, out, &a, in, static_cast<int>(n));
        EVP_EncryptFinal_ex(c, out + a, &b);
        // Output is the ciphertext, then the 32-byte SHA-256 of the plaintext. With CBC padding,
        // 16 bytes give 32 + 32 = 64, 64 give 80 + 32 = 112, and 200 give 208 + 32 = 240. Each
        // fits in the caller's size + 64.
        return a + b + digest(in, n, out + a + b);
    }
    int decrypt(const uint8_t *in, size_t n, uint8_t *out)
    {
        int a = 0, b = 0;
        EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, kIv);
        // The last 32 bytes of in are the digest, so only n - 32 bytes are deciphered.
        EVP_DecryptUpdate(c, out, &a, in, static_cast<int>(n - 32));
        // Fails on bad padding. Otherwise the recomputed digest must match the stored one, or the
        // result is -1.
        if (EVP_DecryptFinal_ex(c, out + a, &b) != 1)
            return -1;
        uint8_t d[32];
        digest(out, static_cast<size_t>(a + b), d);
        return memcmp(d, in + n - 32, 32) == 0 ? a + b : -1;
    }
};

void BM_EvpEncrypt(benchmark::State &st)
{
    setup();
    Evp e(false);
    std::vector<uint8_t> in = value(static_cast<size_t>(st.range(0))), out(in.size() + 64);
    for (auto _ : st)
        benchmark::DoNotOptimize(e.encrypt(in.data(), in.size(), out.data()));
}

void BM_EvpDecrypt(benchmark::State &st)
{
    setup();
    // e makes the stored value and dec decrypts it, because each context is keyed for one
    // direction in its constructor.
    Evp e(false), dec(true);
    std::vector<uint8_t> in = value(static_cast<size_t>(st.range(0))), stored(in.size() + 64),
                         out(stored.size());
    int n = e.encrypt(in.data(), in.size(), stored.data());
    for (auto _ : st) {
        int m = dec.decrypt(stored.data(), static_cast<size_t>(n), out.data());
        benchmark::DoNotOptimize(m);
        if (m < 0) {
            st.SkipWithError("EVP decryption failed");
            return;
        }
    }
}
BENCHMARK(BM_EvpEncrypt)->Apply(sizes);
BENCHMARK(BM_EvpDecrypt)->Apply(sizes);

// The first value of a process: the library's key schedule and contexts
// made in the call, against EVP's context made and keyed in the call.
void BM_First_NrecEncrypt(benchmark::State &st)
{
    setup();
    // Unprepared, so the key schedule is built inside the timed call.
    col_cipher_desc d = descriptor(Key::unprepared);
    // A 64-byte value encrypts to 112 bytes with its digest, within the 160 given.
    std::vector<uint8_t> in = value(64), out(160);
    wvbench::first_use(st, [&] {
        uint16_t n = 0;
        nrec_encrypt_it(&g_ctx, &d, nullptr, in.data(), 64, out.data(), &n);
        benchmark::DoNotOptimize(n);
    });
}
void BM_First_EvpEncrypt(benchmark::State &st)
{
    setup();
    std::vector<uint8_t> in = value(64), out(160);
    wvbench::first_use(st, [&] {
        // Made inside the timed call, so context creation and keying are counted.
        Evp e(false);
        benchmark::DoNotOptimize(e.encrypt(in.data(), 64, out.data()));
    });
}
// These names gain the suffix /iterations:100/manual_time, which main's last pair spells out.
BENCHMARK(BM_First_NrecEncrypt)->Iterations(100)->UseManualTime();
BENCHMARK(BM_First_EvpEncrypt)->Iterations(100)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    setup();
    benchmark::Initialize(&argc, argv);
    // Collects results while the benchmarks run, so ratios can be reported after
    // RunSpecifiedBenchmarks returns.
    wvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<wvbench::Pair> pairs;
    for (const char *n : {"16", "64", "200"}) {
        std::string s(n);
        // The prepared pairs carry 1.5 as their third value. The unprepared, session and first-use
        // pairs below carry 0.
        pairs.push_back({"BM_NrecEncrypt/" + s, "BM_EvpEncrypt/" + s, 1.5});
        pairs.push_back({"BM_NrecDecrypt/" + s, "BM_EvpDecrypt/" + s, 1.5});
    }
    for (const char *n : {"16", "64", "200"}) {
        std::string s(n);
        pairs.push_back({"BM_NrecEncryptUnprepared/" + s, "BM_EvpEncrypt/" + s, 0});
        pairs.push_back({"BM_NrecDecryptUnprepared/" + s, "BM_EvpDecrypt/" + s, 0});
        pairs.push_back({"BM_NrecEncryptSession/" + s, "BM_EvpEncrypt/" + s, 0});
        pairs.push_back({"BM_NrecDecryptSession/" + s, "BM_EvpDecrypt/" + s, 0});
    }
    pairs.push_back({"BM_First_NrecEncrypt/iterations:100/manual_time",
                     "BM_First_EvpEncrypt/iterations:100/manual_time", 0});
    reporter.ratios(pairs);
    benchmark::Shutdown();
    return 0;
}
