// The session key of the startup exchange: a key pair as the startup request
// makes it and the secret as the reply reader derives it (both padded to 64
// bytes), beside the crypto library's own DH_generate_key and DH_compute_key
// on the same group, called directly through the same loaded library. The
// peer's public key is fixed. Also: the first key of a new thread.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <thread>

#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/utl_sys.h"

namespace
{

sess_ctx g_ctx{};

const uint8_t kPrime[64] = {
    0xc0, 0x09, 0xd8, 0x77, 0xba, 0xf5, 0xfa, 0xf4, 0x16, 0xb7, 0xf7, 0x78, 0xe6, 0x11, 0x5d, 0xcb,
    0x90, 0xd6, 0x52, 0x17, 0xdc, 0xc2, 0xf0, 0x8a, 0x9d, 0xfc, 0xb5, 0xa1, 0x92, 0xc5, 0x93, 0xeb,
    0xab, 0x02, 0x92, 0x92, 0x66, 0xb8, 0xdb, 0xfc, 0x20, 0x21, 0x03, 0x9f, 0xdb, 0xd4, 0xb7, 0xfd,
    0xe2, 0xb9, 0x96, 0xe0, 0x00, 0x08, 0xf5, 0x7a, 0xe6, 0xef, 0xb4, 0xed, 0x3f, 0x17, 0xb6, 0xd3};

// The raw calls, from the library the crypto module loaded.
struct Raw {
    void *(*dh_new)();
    void (*dh_free)(void *);
    void *(*bin2bn)(const uint8_t *, int, void *);
    void *(*bn_new)();
    int (*bn_set_word)(void *, unsigned long);
    void (*bn_free)(void *);
    int (*set0_pqg)(void *, void *, void *, void *);
    int (*generate)(void *);
    int (*compute)(uint8_t *, const void *, void *);
};

Raw g_raw;
uint8_t g_peer_pub[64];

struct Setup {
    Setup()
    {
        if (cyt_sys_init(&g_ctx) != 0) {
            fprintf(stderr, "the crypto library did not load\n");
            exit(1);
        }
        void *h = cyt_get_ssl_lib()[0];
        auto sym = [&](const char *n) {
            void *p = wv_dlsym(h, n);
            if (p == nullptr) {
                fprintf(stderr, "%s missing\n", n);
                exit(1);
            }
            return p;
        };
        g_raw.dh_new = reinterpret_cast<void *(*)()>(sym("DH_new"));
        g_raw.dh_free = reinterpret_cast<void (*)(void *)>(sym("DH_free"));
        g_raw.bin2bn = reinterpret_cast<void *(*)(const uint8_t *, int, void *)>(sym("BN_bin2bn"));
        g_raw.bn_new = reinterpret_cast<void *(*)()>(sym("BN_new"));
        g_raw.bn_set_word = reinterpret_cast<int (*)(void *, unsigned long)>(sym("BN_set_word"));
        g_raw.bn_free = reinterpret_cast<void (*)(void *)>(sym("BN_free"));
        g_raw.set0_pqg =
            reinterpret_cast<int (*)(void *, void *, void *, void *)>(sym("DH_set0_pqg"));
        g_raw.generate = reinterpret_cast<int (*)(void *)>(sym("DH_generate_key"));
        g_raw.compute =
            reinterpret_cast<int (*)(uint8_t *, const void *, void *)>(sym("DH_compute_key"));
        uint8_t priv[64];
        uint32_t n = 0;
        if (wv_dh_gen_respective_key(priv, g_peer_pub, &n) != 1) {
            fprintf(stderr, "no peer key\n");
            exit(1);
        }
    }
};

void setup()
{
    static Setup once;
}

// What the startup request and its reply reader do: a key pair, then the
// secret from a copy of the private key.
void one_library_key()
{
    uint8_t priv[64], pub[64], copy[64], secret[64];
    uint32_t n = 0;
    if (wv_dh_gen_respective_key(priv, pub, &n) != 1)
        abort();
    memcpy(copy, priv, 64);
    if (wv_dh_gen_common_key(pub, copy, g_peer_pub, secret) != 1)
        abort();
    benchmark::DoNotOptimize(secret);
}

// The same with the library's calls made directly.
void one_raw_key()
{
    const Raw &r = g_raw;
    void *dh = r.dh_new();
    void *p = r.bin2bn(kPrime, 64, nullptr);
    void *g = r.bn_new();
    r.bn_set_word(g, 5);
    r.set0_pqg(dh, p, nullptr, g);
    if (r.generate(dh) != 1)
        abort();
    void *peer = r.bin2bn(g_peer_pub, 64, nullptr);
    uint8_t secret[64];
    if (r.compute(secret, peer, dh) <= 0)
        abort();
    benchmark::DoNotOptimize(secret);
    r.bn_free(peer);
    r.dh_free(dh);
}

void key_library(benchmark::State &st)
{
    setup();
    for (auto _ : st)
        one_library_key();
}

void key_raw(benchmark::State &st)
{
    setup();
    for (auto _ : st)
        one_raw_key();
}

void first_key_library(benchmark::State &st)
{
    setup();
    for (auto _ : st) {
        std::thread t(one_library_key);
        t.join();
    }
}

void first_key_raw(benchmark::State &st)
{
    setup();
    for (auto _ : st) {
        std::thread t(one_raw_key);
        t.join();
    }
}

// The key pair alone, to see which half costs what.
void gen_only_library(benchmark::State &st)
{
    setup();
    uint8_t priv[64], pub[64];
    uint32_t n;
    for (auto _ : st)
        wv_dh_gen_respective_key(priv, pub, &n);
}
void gen_only_raw(benchmark::State &st)
{
    setup();
    const Raw &r = g_raw;
    for (auto _ : st) {
        void *dh = r.dh_new();
        void *p = r.bin2bn(kPrime, 64, nullptr);
        void *g = r.bn_new();
        r.bn_set_word(g, 5);
        r.set0_pqg(dh, p, nullptr, g);
        r.generate(dh);
        r.dh_free(dh);
    }
}
} // namespace
BENCHMARK(gen_only_library);
BENCHMARK(gen_only_raw);

BENCHMARK(key_library);
BENCHMARK(key_raw);
BENCHMARK(first_key_library);
BENCHMARK(first_key_raw);

BENCHMARK_MAIN();
