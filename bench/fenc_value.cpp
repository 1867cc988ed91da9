// Column encryption of 100-byte values on a cached column key
// (wpi_fenc_encrypt and wpi_fenc_decrypt, AES128_CBC) against OpenSSL's EVP
// calls made directly with the same cipher, key and vector; first use in a
// fresh process and the steady state. Both sides run on the same loaded
// library. As the library keeps the column key's schedule, EVP keeps one
// context for each direction, keyed once: a value only sets the vector.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

#include "bench_ratio.h"
#include "wpi/core/desc.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"

namespace
{

// Caches one column key (AES-128 CBC, key id 7) for the server, instance and user of a statement
// built from zero-filled records, and keys two EVP contexts once with the same key. Setup runs at
// static initialisation and exits unless the library's cipher text for the 100-byte value equals
// EVP's byte for byte and EVP decrypts it back to the plaintext. The four timed operations reuse
// these globals without further setup, and main registers each for first-use and steady runs and
// reports each library operation against its EVP counterpart.
constexpr uint32_t kCipher = CYT_ALG_AES128 | CYT_MODE_CBC;
constexpr uint32_t kKeyId = 7;
const uint8_t kIv[16] = {0x7b, 0x3f, 0x9e, 0x1c, 0x5a, 0x8d, 0x2e, 0x6f,
                         0x4c, 0x9b, 0x9a, 0x7d, 0x3e, 0x5f, 0x1c, 0x8b};
const uint8_t kKey[16] = {'c', 'o', 'l', 'u', 'm', 'n', '-', 'k',
                          'e', 'y', '-', '0', '0', '0', '0', '7'};

sess_ctx g_ctx{};
wpi_stmt *g_stmt = nullptr;
// The column's encryption block; Setup gives it the same key id as the cached key entry.
wpi_fe_block g_fe{};
uint8_t g_plain[100];
// 100 plaintext bytes padded to whole 16-byte AES blocks: 100 rounds up to 7 blocks, 112 bytes.
uint8_t g_cipher[112];
uint8_t g_out[WPI_FENC_VALUE_MAX];
// Keyed once in Setup with no vector; each EVP operation then passes only kIv, so the key schedule
// is not rebuilt per value.
EVP_CIPHER_CTX *g_evp_enc = nullptr;
EVP_CIPHER_CTX *g_evp_dec = nullptr;

// A statement of a connection whose column key is already cached: the
// steady state of an application that wrote the column before.
struct Setup {
    Setup()
    {
        if (cyt_sys_init(&g_ctx) != 0 || wpi_fenc_init() != 0) {
            fprintf(stderr, "the crypto library did not load\n");
            exit(1);
        }
        // calloc zero-fills the records, so every field Setup does not set is zero.
        auto *con = static_cast<wpi_con *>(calloc(1, sizeof(wpi_con)));
        auto *svr = static_cast<con_svr_info *>(calloc(1, sizeof(con_svr_info)));
        g_stmt = static_cast<wpi_stmt *>(calloc(1, sizeof(wpi_stmt)));
        strcpy(svr->key.server, "10.0.0.1");
        svr->key.port = 5236;
        strcpy(svr->key.instance_name, "INST");
        strcpy(svr->key.user, "SCOTT");
        con->svr = svr;
        g_stmt->con = con;
        g_fe.key_id = kKeyId;
        strcpy(g_fe.name, "MK1");
        // The cache entry is keyed by the same server, port, instance and user that the
        // connection's server info holds.
        const fenc_srv srv{svr->key.server, svr->key.port, svr->key.instance_name};
        fenc_col_key *e = wpi_fenc_ck_new(srv, "SCOTT", kKeyId);
        memcpy(wpi_fenc_ck_key(e), kKey, sizeof kKey);
        *wpi_fenc_ck_cipher(e) = kCipher;
        // The entry gets its key and cipher before insertion; insert's returned entry goes
        // straight to unpin, so Setup holds nothing on it.
        wpi_fenc_ck_unpin(wpi_fenc_ck_insert(e));
        // Byte i is 'a' + i % 26: byte 26 is 'a' again and byte 99 is 'v' (99 % 26 = 21).
        for (int i = 0; i < 100; i++)
            g_plain[i] = static_cast<uint8_t>('a' + i % 26);
        g_evp_enc = EVP_CIPHER_CTX_new();
        g_evp_dec = EVP_CIPHER_CTX_new();
        if (g_evp_enc == nullptr || g_evp_dec == nullptr ||
            EVP_EncryptInit_ex(g_evp_enc, EVP_aes_128_cbc(), nullptr, kKey, nullptr) != 1 ||
            EVP_DecryptInit_ex(g_evp_dec, EVP_aes_128_cbc(), nullptr, kKey, nullptr) != 1) {
            fprintf(stderr, "no EVP context\n");
            exit(1);
        }
        uint32_t n = 0;
        // Requires the return value 70000 and exactly 112 bytes; g_cipher then serves as decrypt's
        // input and as EVP's reference.
        if (wpi_fenc_encrypt(g_stmt, g_plain, 100, &g_fe, g_cipher, &n) != 70000 || n != 112) {
            fprintf(stderr, "no cipher text\n");
            exit(1);
        }
        // The same bytes from the competitor, or the comparison is void.
        int a = 0, b = 0;
        uint8_t check[128];
        // A null cipher and key keep the context's key and only set the vector, the same pattern
        // the timed EVP calls use.
        EVP_EncryptInit_ex(g_evp_enc, nullptr, nullptr, nullptr, kIv);
        EVP_EncryptUpdate(g_evp_enc, check, &a, g_plain, 100);
        EVP_EncryptFinal_ex(g_evp_enc, check + a, &b);
        if (a + b != 112 || memcmp(check, g_cipher, 112) != 0) {
            fprintf(stderr, "the two sides disagree\n");
            exit(1);
        }
        EVP_DecryptInit_ex(g_evp_dec, nullptr, nullptr, nullptr, kIv);
        EVP_DecryptUpdate(g_evp_dec, check, &a, g_cipher, 112);
        // Decryption must also strip the padding back to exactly 100 bytes; EVP_DecryptFinal_ex
        // returns a value other than 1 on bad padding.
        if (EVP_DecryptFinal_ex(g_evp_dec, check + a, &b) != 1 || a + b != 100 ||
            memcmp(check, g_plain, 100) != 0) {
            fprintf(stderr, "EVP does not decrypt its own cipher text\n");
            exit(1);
        }
    }
};
// Constructed before main, so every check above has passed before any benchmark is registered.
const Setup g_setup;

void fenc_encrypt()
{
    uint32_t n = 0;
    // The status and length are discarded: DoNotOptimize keeps the call, and ClobberMemory makes
    // the writes to g_out count.
    benchmark::DoNotOptimize(wpi_fenc_encrypt(g_stmt, g_plain, 100, &g_fe, g_out, &n));
    benchmark::ClobberMemory();
}

void fenc_decrypt()
{
    uint32_t n = 0;
    // Always decrypts the same Setup cipher text, so every iteration does identical work.
    benchmark::DoNotOptimize(wpi_fenc_decrypt(g_stmt, g_cipher, 112, &g_fe, g_out, &n));
    benchmark::ClobberMemory();
}

void evp_encrypt()
{
    int a = 0, b = 0;
    // Each value resets only the vector on the prekeyed context; the lengths in a and b are not
    // checked, as Setup already compared the bytes.
    EVP_EncryptInit_ex(g_evp_enc, nullptr, nullptr, nullptr, kIv);
    EVP_EncryptUpdate(g_evp_enc, g_out, &a, g_plain, 100);
    EVP_EncryptFinal_ex(g_evp_enc, g_out + a, &b);
    benchmark::ClobberMemory();
}

void evp_decrypt()
{
    int a = 0, b = 0;
    EVP_DecryptInit_ex(g_evp_dec, nullptr, nullptr, nullptr, kIv);
    EVP_DecryptUpdate(g_evp_dec, g_out, &a, g_cipher, 112);
    EVP_DecryptFinal_ex(g_evp_dec, g_out + a, &b);
    benchmark::ClobberMemory();
}

using Op = void (*)();

void first(benchmark::State &state, Op op)
{
    wvbench::first_use(state, op);
}

// One call per iteration on the warm key cache and contexts.
void steady(benchmark::State &state, Op op)
{
    for (auto _ : state)
        op();
}

// The names here are the strings main's ratio table pairs up.
const std::pair<const char *, Op> kOps[] = {{"fenc_encrypt", fenc_encrypt},
                                            {"evp_encrypt", evp_encrypt},
                                            {"fenc_decrypt", fenc_decrypt},
                                            {"evp_decrypt", evp_decrypt}};

} // namespace

int main(int argc, char **argv)
{
    wvbench::register_uses(kOps, first, steady, 100, benchmark::kNanosecond);
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &r) {
        wvbench::UseTable t;
        t.speedup = false;
        // Each row names a library operation, its EVP counterpart, a label and the bound 1.5 that
        // the label states.
        r.use_table({{"fenc_encrypt", "evp_encrypt", "<= 1.5x", 1.5},
                     {"fenc_decrypt", "evp_decrypt", "<= 1.5x", 1.5}},
                    t);
    });
}
