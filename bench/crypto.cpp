// Message encryption and digest through the front ends against the library's
// EVP calls made directly: AES256_CFB with the 64-byte session key and a
// SHA-256 digest of 1 KB and 32 KB bodies, the competitor re-initialising one
// cipher context per message with key and vector (no cipher argument) and
// one digest context. Both run on the same loaded library. Also: the first
// message of a thread, the own mode loops against EVP, and key-cache hits
// from 1 and 8 threads.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>

#include <thread>
#include <vector>

#include "crypto/cyt_internal.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"

namespace
{

constexpr uint32_t kAes256Cfb = 2052;
constexpr uint32_t kSha256 = 2304;

sess_ctx g_ctx{};

struct Setup {
    Setup()
    {
        if (cyt_sys_init(&g_ctx) != 0) {
            fprintf(stderr, "the crypto library did not load\n");
            exit(1);
        }
    }
};

void setup()
{
    static Setup once;
}

std::vector<uint8_t> body(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(i * 131 + 7);
    return b;
}

const uint8_t *session_key()
{
    static uint8_t key[64];
    for (int i = 0; i < 64; i++)
        key[i] = static_cast<uint8_t>(i * 3 + 1);
    return key;
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(1024)->Arg(32 * 1024);
}

// One message through the front ends: encrypt, then digest the cipher text.
void message_front(benchmark::State &st)
{
    setup();
    cyt_set_enc_type(1);
    std::vector<uint8_t> in = body(static_cast<size_t>(st.range(0))), out(in.size());
    uint8_t digest[32];
    for (auto _ : st) {
        uint32_t n = cyt_do_encrypt(&g_ctx, kAes256Cfb, session_key(), 64, in.data(),
                                    static_cast<uint32_t>(in.size()), out.data(),
                                    static_cast<uint32_t>(out.size()));
        uint32_t d = cyt_hash_gen_digest(kSha256, out.data(), n, digest, sizeof(digest));
        benchmark::DoNotOptimize(d);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

// The same through the own mode loop over single AES blocks.
void message_own(benchmark::State &st)
{
    setup();
    cyt_set_enc_type(0);
    std::vector<uint8_t> in = body(static_cast<size_t>(st.range(0))), out(in.size());
    uint8_t digest[32];
    for (auto _ : st) {
        uint32_t n = cyt_do_encrypt(&g_ctx, kAes256Cfb, session_key(), 64, in.data(),
                                    static_cast<uint32_t>(in.size()), out.data(),
                                    static_cast<uint32_t>(out.size()));
        uint32_t d = cyt_hash_gen_digest(kSha256, out.data(), n, digest, sizeof(digest));
        benchmark::DoNotOptimize(d);
    }
    cyt_set_enc_type(1);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

struct Evp {
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    EVP_MD_CTX *m = EVP_MD_CTX_new();
    Evp()
    {
        EVP_EncryptInit_ex(c, EVP_aes_256_cfb128(), nullptr, session_key(), cyt_get_default_iv());
    }
    ~Evp()
    {
        EVP_CIPHER_CTX_free(c);
        EVP_MD_CTX_free(m);
    }
    void message(const std::vector<uint8_t> &in, std::vector<uint8_t> &out, uint8_t *digest)
    {
        int n1 = 0, n2 = 0;
        unsigned int dl = 0;
        EVP_EncryptInit_ex(c, nullptr, nullptr, session_key(), cyt_get_default_iv());
        EVP_EncryptUpdate(c, out.data(), &n1, in.data(), static_cast<int>(in.size()));
        EVP_EncryptFinal_ex(c, out.data() + n1, &n2);
        EVP_DigestInit_ex(m, EVP_sha256(), nullptr);
        EVP_DigestUpdate(m, out.data(), static_cast<size_t>(n1 + n2));
        EVP_DigestFinal_ex(m, digest, &dl);
    }
};

void message_evp(benchmark::State &st)
{
    setup();
    std::vector<uint8_t> in = body(static_cast<size_t>(st.range(0))), out(in.size());
    uint8_t digest[32];
    Evp e;
    for (auto _ : st) {
        e.message(in, out, digest);
        benchmark::DoNotOptimize(digest);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

// The first message of a new thread: the front ends make their per-thread
// contexts, EVP its contexts. Both pay for the thread alike.
void first_message_front(benchmark::State &st)
{
    setup();
    cyt_set_enc_type(1);
    std::vector<uint8_t> in = body(1024);
    for (auto _ : st) {
        std::thread t([&] {
            std::vector<uint8_t> out(in.size());
            uint8_t digest[32];
            uint32_t n = cyt_do_encrypt(&g_ctx, kAes256Cfb, session_key(), 64, in.data(), 1024,
                                        out.data(), 1024);
            benchmark::DoNotOptimize(cyt_hash_gen_digest(kSha256, out.data(), n, digest, 32));
        });
        t.join();
    }
}

void first_message_evp(benchmark::State &st)
{
    setup();
    std::vector<uint8_t> in = body(1024);
    for (auto _ : st) {
        std::thread t([&] {
            std::vector<uint8_t> out(in.size());
            uint8_t digest[32];
            Evp e;
            e.message(in, out, digest);
            benchmark::DoNotOptimize(digest);
        });
        t.join();
    }
}

// Key-schedule cache hits, the cache mutex shared by all threads.
void cache_hit(benchmark::State &st)
{
    setup();
    uint8_t key[16] = {9, 8, 7};
    uint8_t area[CYT_KEY_SCH_SIZE];
    cyt_gen_key_set(&g_ctx, 129, key, 16, area, 1, 0);
    for (auto _ : st)
        benchmark::DoNotOptimize(cyt_cache_get_keyset(129, key, 16, 1, area));
}

} // namespace

BENCHMARK(message_front)->Apply(sizes);
BENCHMARK(message_evp)->Apply(sizes);
BENCHMARK(message_own)->Apply(sizes);
BENCHMARK(first_message_front);
BENCHMARK(first_message_evp);
BENCHMARK(cache_hit)->Threads(1)->Threads(8);

BENCHMARK_MAIN();
