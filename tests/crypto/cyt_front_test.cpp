// Encryption, decryption and digest front ends: the object path against the
// own path, the openssl command line and FIPS 180 / SM3 answers, capacities,
// the guard word, the column calls and the storage-cipher check.
#include <signal.h>
#include <string.h>

#include <fstream>

#include "../pub/elog/elog_fixture.h"
#include "crypto/cyt_internal.h"
#include "cyt_test_util.h"
#include "wv/elog.h"
#include "wv/mem_heap.h"
#include "wv_child_log.h"

namespace
{

using cyttest::Bytes;
using cyttest::CytFixture;
using cyttest::hex;
using cyttest::to_hex;

// Checks the crypto front ends from a session fixture, and most tests switch cyt_set_enc_type
// between 1 (the object path) and 0 (the own path) and compare the two results. The CytFront
// wrappers and the `openssl enc` helper feed cyt_do_encrypt and cyt_do_decrypt, while fixed "abc"
// answers check the digest calls. Capacity, default-key, prepared-area and column-descriptor tests
// check what the calls refuse and that a refusal leaves prefilled output untouched. The death test
// runs the storage-cipher check in a child, which must die on SIGFPE after writing the fatal log
// line. The pattern helper makes deterministic bytes seed + 7·i, cut to 8 bits, so pattern(3, 1)
// gives 01 08 0f and different seeds give different plaintexts and keys.
Bytes pattern(size_t n, uint8_t seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

class CytFront : public CytFixture
{
  protected:
    // Gives 32 bytes beyond the input so padding growth fits. A failed call returns the one-byte
    // marker {0xEE}, so a comparison with real output fails visibly instead of reading an unfilled
    // buffer.
    Bytes encrypt(uint32_t id, const Bytes &key, const Bytes &in)
    {
        Bytes out(in.size() + 32);
        uint32_t n = cyt_do_encrypt(&ctx_, id, key.data(), static_cast<uint32_t>(key.size()),
                                    in.data(), static_cast<uint32_t>(in.size()), out.data(),
                                    static_cast<uint32_t>(out.size()));
        if (n == CYT_FAIL)
            return {0xEE};
        out.resize(n);
        return out;
    }
    // One byte over the cipher text length is always enough, because the decrypt calls demand at
    // least the cipher text's length in room (see CapacityIsCheckedBeforeWriting). A failure gives
    // the same {0xEE} marker as encrypt.
    Bytes decrypt(uint32_t id, const Bytes &key, const Bytes &in)
    {
        Bytes out(in.size() + 1);
        uint32_t n = cyt_do_decrypt(&ctx_, id, key.data(), static_cast<uint32_t>(key.size()),
                                    in.data(), static_cast<uint32_t>(in.size()), out.data(),
                                    static_cast<uint32_t>(out.size()));
        if (n == CYT_FAIL)
            return {0xEE};
        out.resize(n);
        return out;
    }
};

// Walks the system cipher table and, for each encrypting cipher, checks that both paths give the
// same bytes and read each other's output.
TEST_F(CytFront, OwnPathEqualsObjectPathForEveryCipher)
{
    Bytes key = pattern(64, 9);
    uint32_t count = 0;
    const cyt_cipher_info *t = cyt_get_syscips(&count);
    for (uint32_t r = 0; r < count; r++) {
        const cyt_cipher_info &c = t[r];
        uint32_t id = static_cast<uint32_t>(c.id);
        if (cyt_cipher_is_encrypt(&c) == 0 || (id & CYT_ALG_MASK) == 0)
            continue; // digests; SM4 has no own path
        SCOPED_TRACE(c.name);
        bool nopad = cyt_cipher_is_nopad(&c) != 0;
        // The sizes straddle block edges: 0, one under, at and over 16 bytes, and larger
        // multi-block inputs.
        for (size_t n : {0, 1, 8, 15, 16, 17, 100, 1024}) {
            // No-pad ciphers take whole blocks only. With a block size of 16, the sizes 1, 8, 15,
            // 17 and 100 are skipped and 0, 16 and 1024 are kept.
            if (nopad && n % static_cast<size_t>(c.block_size) != 0)
                continue;
            // Seeding with the row index gives each cipher its own plaintext.
            Bytes plain = pattern(n, static_cast<uint8_t>(r));
            cyt_set_enc_type(1);
            Bytes object = encrypt(id, key, plain);
            cyt_set_enc_type(0);
            Bytes own = encrypt(id, key, plain);
            EXPECT_EQ(to_hex(own), to_hex(object)) << n;
            // The own-path length must also equal the size the library predicts for n input bytes.
            EXPECT_EQ(own.size(), cyt_get_cipher_text_size(id, static_cast<uint32_t>(n)));
            // The path is still 0 here, so the own path decrypts the object path's text. Switching
            // to 1 then makes the object path decrypt the own path's text.
            EXPECT_EQ(decrypt(id, key, object), plain) << "own path reads the object path's";
            cyt_set_enc_type(1);
            EXPECT_EQ(decrypt(id, key, own), plain) << "and the other way";
        }
    }
}

TEST_F(CytFront, SessionKeyUnderTheLoginSuite)
{
    // The 64-byte session key: AES256_CFB uses its first 32 bytes.
    Bytes key = pattern(64, 3);
    Bytes first(key.begin(), key.begin() + 32);
    Bytes plain = pattern(10);
    // Ten bytes in and ten out: this mode adds no padding.
    Bytes a = encrypt(2052, key, plain);
    EXPECT_EQ(a.size(), 10u);
    // Cutting the key to its first 32 bytes must not change the result.
    EXPECT_EQ(a, encrypt(2052, first, plain));
    // The default vector stands for a missing one.
    Bytes out(10);
    // Passing the default vector explicitly reproduces the plain call, so a call without a vector
    // uses that default.
    EXPECT_EQ(cyt_do_encrypt_with_iv(&ctx_, 2052, key.data(), 64, plain.data(), 10, out.data(), 10,
                                     cyt_get_default_iv()),
              10u);
    EXPECT_EQ(out, a);
    // An all-zero vector changes the output, which shows the vector argument is really applied.
    Bytes iv(16, 0);
    EXPECT_EQ(cyt_do_encrypt_with_iv(&ctx_, 2052, key.data(), 64, plain.data(), 10, out.data(), 10,
                                     iv.data()),
              10u);
    EXPECT_NE(out, a);
    // Pins the first 32 bytes of the default vector, so any change to it fails here.
    EXPECT_EQ(to_hex(cyt_get_default_iv(), 32),
              "7b3f9e1c5a8d2e6f4c9b9a7d3e5f1c8b6a2d4e9f7c3b5a1e8d6f2c4a9b7e3d5f");
}

// Runs `openssl enc` over the bytes and gives the output.
Bytes openssl_enc(const std::string &cipher, const Bytes &key, const Bytes &iv, const Bytes &in)
{
    // The input and output files live in a temporary directory created for each call.
    wvtest::TempDir dir;
    std::string f = dir.file("in"), g = dir.file("out");
    std::ofstream(f, std::ios::binary)
        .write(reinterpret_cast<const char *>(in.data()), static_cast<std::streamsize>(in.size()));
    // -K and -iv take raw hex, so openssl derives no key from a passphrase. An empty iv leaves out
    // -iv for the modes that need none, and 2>&1 puts openssl's complaints into msg.
    std::string cmd = "openssl enc -" + cipher + " -K " + to_hex(key) +
                      (iv.empty() ? "" : " -iv " + to_hex(iv)) + " -in " + f + " -out " + g +
                      " 2>&1";
    int rc = 0;
    std::string msg = cyttest::run(cmd, &rc);
    EXPECT_EQ(rc, 0) << msg;
    // The output is read even if the command failed; the rc check above already reports that.
    std::string out = wvtest::read_file(g);
    return Bytes(out.begin(), out.end());
}

TEST_F(CytFront, TripleDesAndSm4AgainstTheCommandLine)
{
    // Each row holds a library id, the matching openssl cipher name, the key length and the vector
    // length. A vector length of 0 sends nullptr here and no -iv to openssl.
    struct {
        uint32_t id;
        const char *cli;
        size_t key, iv;
    } cases[] = {
        {257, "des-ede", 16, 0},       {258, "des-ede-cbc", 16, 8},   {260, "des-ede-cfb", 16, 8},
        {264, "des-ede-ofb", 16, 8},   {4865, "des-ede3", 24, 0},     {4866, "des-ede3-cbc", 24, 8},
        {4868, "des-ede3-cfb", 24, 8}, {4872, "des-ede3-ofb", 24, 8}, {65, "sm4-ecb", 16, 0},
        {66, "sm4-cbc", 16, 16},       {68, "sm4-cfb", 16, 16},       {72, "sm4-ofb", 16, 16}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.cli);
        // 37 bytes is not a whole block for 8- or 16-byte blocks, so padding modes grow to at most
        // 48 and still fit out's 64 bytes, while CFB and OFB keep 37.
        Bytes key = pattern(c.key, 0x21), iv = pattern(c.iv, 0x42), plain = pattern(37);
        Bytes want = openssl_enc(c.cli, key, iv, plain);
        Bytes out(64);
        uint32_t n = cyt_do_encrypt_with_iv(&ctx_, c.id, key.data(), static_cast<uint32_t>(c.key),
                                            plain.data(), 37, out.data(), 64,
                                            c.iv != 0 ? iv.data() : nullptr);
        ASSERT_NE(n, CYT_FAIL);
        out.resize(n);
        EXPECT_EQ(to_hex(out), to_hex(want));
        // Only ids with algorithm bits have an own path; that path is checked against openssl
        // directly and then the object path is restored.
        if ((c.id & CYT_ALG_MASK) != 0) {
            cyt_set_enc_type(0);
            Bytes own(64);
            EXPECT_EQ(cyt_do_encrypt_with_iv(&ctx_, c.id, key.data(), static_cast<uint32_t>(c.key),
                                             plain.data(), 37, own.data(), 64,
                                             c.iv != 0 ? iv.data() : nullptr),
                      n);
            own.resize(n);
            EXPECT_EQ(own, want) << "own path";
            cyt_set_enc_type(1);
        }
    }
}

TEST_F(CytFront, Digests)
{
    // Each row pairs a digest id with the hex digest of "abc"; the digest length is half the hex
    // length.
    struct {
        uint32_t id;
        const char *abc;
    } cases[] = {
        {4352, "900150983cd24fb0d6963f7d28e17f72"},
        {4608, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {2176, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {2304, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {2432, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
               "8086072ba1e7cc2358baeca134c825a7"},
        {2560, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
               "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {2688, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
    };
    const uint8_t abc[] = {'a', 'b', 'c'};
    // The object path (1) runs first, then the own path (0).
    for (int path : {1, 0}) {
        cyt_set_enc_type(path);
        for (auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.id << " path " << path);
            uint8_t out[64];
            uint32_t n = cyt_hash_gen_digest(c.id, abc, 3, out, 64);
            // This id fails under the own path with CYT_FAIL, not 0.
            if (path == 0 && c.id == 2688) {
                EXPECT_EQ(n, CYT_FAIL) << "SM3 has no own path";
                continue;
            }
            // For example, 32 hex characters must give n = 16 bytes.
            ASSERT_EQ(n, strlen(c.abc) / 2);
            EXPECT_EQ(to_hex(out, n), c.abc);
            EXPECT_EQ(cyt_hash_check_digest(c.id, abc, 3, out, n), 1);
            // A length one byte short is refused even though those bytes match.
            EXPECT_EQ(cyt_hash_check_digest(c.id, abc, 3, out, n - 1), 0) << "one byte short";
            // Flipping one bit must make the check fail. The keyless _ex call below then rewrites
            // out with the correct digest and must return the same length.
            out[0] ^= 1;
            EXPECT_EQ(cyt_hash_check_digest(c.id, abc, 3, out, n), 0);
            EXPECT_EQ(cyt_hash_gen_digest_ex(c.id, nullptr, 0, abc, 3, out, 64), n);
            // In pieces through the context slot.
            alignas(16) uint8_t area[CYT_HASH_CTX_SIZE];
            void *slot = area;
            ASSERT_EQ(cyt_hash_init(c.id, &slot), 1);
            ASSERT_EQ(cyt_hash_update(c.id, &slot, abc, 1), 1);
            ASSERT_EQ(cyt_hash_update(c.id, &slot, abc + 1, 2), 1);
            EXPECT_EQ(cyt_hash_final(c.id, &slot, out, 64), n);
            cyt_cleanup(c.id, slot);
            EXPECT_EQ(to_hex(out, n), c.abc);
        }
    }
    uint8_t out[64];
    cyt_set_enc_type(1);
    // A 64-byte digest with 63 bytes of room is refused: the object path returns CYT_FAIL, while
    // the own path (below) returns 0.
    EXPECT_EQ(cyt_hash_gen_digest(2560, abc, 3, out, 63), CYT_FAIL);
    EXPECT_EQ(cyt_hash_gen_digest(2560, abc, 3, out, 64), 64u);
    cyt_set_enc_type(0);
    EXPECT_EQ(cyt_hash_gen_digest(2560, abc, 3, out, 63), 0u) << "own path refuses with 0";
    cyt_set_enc_type(1);
    // Cipher ids, ids with no plug-in, and the _ex form with a cipher id are all refused.
    EXPECT_EQ(cyt_hash_gen_digest(2050, abc, 3, out, 64), CYT_FAIL) << "a cipher";
    EXPECT_EQ(cyt_hash_gen_digest(6000, abc, 3, out, 64), CYT_FAIL) << "no plug-in";
    EXPECT_EQ(cyt_hash_gen_digest_ex(2050, nullptr, 0, abc, 3, out, 64), CYT_FAIL);
    Bytes big(2000, 0);
    // An expected digest longer than 1024 bytes is rejected without comparing, even though the
    // buffer holds it.
    EXPECT_EQ(cyt_hash_check_digest(2304, abc, 3, big.data(), 1025), 0) << "expected over 1024";
}

TEST_F(CytFront, CapacityIsCheckedBeforeWriting)
{
    Bytes key(16, 1), plain = pattern(16);
    // Output is prefilled with 0xCC so any write before a refusal shows up.
    Bytes out(48, 0xCC);
    // Sixteen bytes in under id 514 give 32 bytes out (shown by the call that succeeds below).
    // Each capacity tried here sits just under the needed output.
    EXPECT_EQ(cyt_do_encrypt(&ctx_, 514, key.data(), 16, plain.data(), 16, out.data(), 31),
              CYT_FAIL);
    EXPECT_EQ(out, Bytes(48, 0xCC)) << "nothing written";
    cyt_set_enc_type(0);
    EXPECT_EQ(cyt_do_encrypt(&ctx_, 130, key.data(), 8, plain.data(), 16, out.data(), 23),
              CYT_FAIL);
    EXPECT_EQ(out, Bytes(48, 0xCC));
    EXPECT_EQ(cyt_do_encrypt(&ctx_, 4096, key.data(), 16, plain.data(), 16, out.data(), 15),
              CYT_FAIL);
    cyt_set_enc_type(1);
    ASSERT_EQ(cyt_do_encrypt(&ctx_, 514, key.data(), 16, plain.data(), 16, out.data(), 32), 32u);
    Bytes back(32, 0xCC);
    // Decryption wants room for the whole 32-byte cipher text, even though the plaintext would be
    // shorter.
    EXPECT_EQ(cyt_do_decrypt(&ctx_, 514, key.data(), 16, out.data(), 32, back.data(), 31), CYT_FAIL)
        << "decryption needs the cipher text's length";
    EXPECT_EQ(back, Bytes(32, 0xCC));
    // The low calls say 0 and leave the out length alone.
    uint8_t area[CYT_KEY_SCH_SIZE];
    ASSERT_EQ(cyt_encrypt_init(&ctx_, 514, key.data(), 16, area, 0), 1);
    uint32_t n = 31;
    // A short capacity returns 0, not CYT_FAIL, and n is not updated.
    EXPECT_EQ(cyt_encrypt_low(514, plain.data(), 16, out.data(), &n, area, nullptr), 0);
    EXPECT_EQ(n, 31u);
    EXPECT_EQ(cyt_encrypt(514, area, plain.data(), 16, out.data(), 32), 32u);
    // With no prepared area, the same call returns CYT_FAIL.
    EXPECT_EQ(cyt_encrypt(514, nullptr, plain.data(), 16, out.data(), 32), CYT_FAIL);
    Bytes huge(257, 1);
    EXPECT_EQ(cyt_encrypt_init(&ctx_, 129, huge.data(), 257, area, 0), 0) << "key over 256";
    EXPECT_EQ(cyt_do_encrypt(&ctx_, 77, key.data(), 16, plain.data(), 16, out.data(), 48), CYT_FAIL)
        << "unknown id";
}

TEST_F(CytFront, PreparedAreasFromARegionHeap)
{
    // A region heap of 8192 bytes supplies both key-schedule areas, so those areas are freed only
    // with the heap at the end.
    mem_heap *heap =
        mem_heap_create_low(&ctx_, nullptr, nullptr, 8192, nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    auto *enc = static_cast<uint8_t *>(cyt_malloc_key_sch(&ctx_, heap));
    auto *dec = static_cast<uint8_t *>(cyt_malloc_key_sch(&ctx_, heap));
    ASSERT_NE(enc, nullptr);
    ASSERT_NE(dec, nullptr);
    // No heap means no area.
    EXPECT_EQ(cyt_malloc_key_sch(&ctx_, nullptr), nullptr);
    // A 24-byte key and an 8-byte vector; 19 bytes of plaintext pad to 24.
    Bytes key = pattern(24, 0x31), iv = pattern(8, 0x90), plain = pattern(19), out(24), back(24);
    for (int path : {1, 0}) {
        cyt_set_enc_type(path);
        // Both areas are rebuilt in each pass, so each pass runs on schedules made under the
        // current path.
        ASSERT_EQ(cyt_encrypt_init(&ctx_, 4866, key.data(), 24, enc, 0), 1);
        ASSERT_EQ(cyt_decrypt_init(&ctx_, 4866, key.data(), 24, dec, 0), 1);
        uint32_t n = 24;
        ASSERT_EQ(cyt_encrypt_low(4866, plain.data(), 19, out.data(), &n, enc, iv.data()), 1);
        EXPECT_EQ(n, 24u);
        uint32_t m = 24;
        // m comes back as 19, the length after the padding is removed.
        ASSERT_EQ(cyt_decrypt_low(4866, out.data(), n, back.data(), &m, dec, iv.data()), 1);
        EXPECT_EQ(m, 19u);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + 19), plain);
        // Without a vector the default one is used: the first block comes out
        // wrong, the rest (and the padding) right.
        ASSERT_EQ(cyt_decrypt(4866, dec, out.data(), n, back.data(), 24), 19u);
        EXPECT_NE(Bytes(back.begin(), back.begin() + 8), Bytes(plain.begin(), plain.begin() + 8));
        EXPECT_EQ(Bytes(back.begin() + 8, back.begin() + 19),
                  Bytes(plain.begin() + 8, plain.end()));
        // 23 bytes of room are refused even though the 19 plaintext bytes would fit: room must
        // cover the cipher text's 24.
        m = 23;
        EXPECT_EQ(cyt_decrypt_low(4866, out.data(), n, back.data(), &m, dec, iv.data()), 0)
            << "room for the cipher text's length";
    }
    mem_heap_free(&ctx_, heap);
}

TEST_F(CytFront, DefaultKey)
{
    Bytes plain = pattern(16), out(32);
    uint8_t *dk = cyt_get_global_default_key();
    memset(dk, 0, CYT_DEFAULT_KEY_SIZE);
    EXPECT_EQ(cyt_do_encrypt(&ctx_, 2050, nullptr, 0, plain.data(), 16, out.data(), 32), CYT_FAIL)
        << "none supplied";
    // With the global default key filled, a null key must encrypt exactly as the same key passed
    // explicitly, on both paths.
    Bytes key = pattern(32, 0x55);
    memcpy(dk, key.data(), 32);
    Bytes a(32), b(32);
    for (int path : {1, 0}) {
        cyt_set_enc_type(path);
        ASSERT_EQ(cyt_do_encrypt(&ctx_, 2050, nullptr, 0, plain.data(), 16, a.data(), 32), 32u);
        ASSERT_EQ(cyt_do_encrypt(&ctx_, 2050, key.data(), 32, plain.data(), 16, b.data(), 32), 32u);
        EXPECT_EQ(a, b);
    }
    // Clears the global key again so it does not carry into later tests.
    memset(dk, 0, CYT_DEFAULT_KEY_SIZE);
}

TEST_F(CytFront, ObjectCallsAndDesKeys)
{
    Bytes key = pattern(32), plain = pattern(20), out(32), back(32);
    // The object calls take a key length of 0 and no capacity; 20 bytes pad to 32 here.
    uint32_t n = cyt_do_encrypt_evp(&ctx_, 2050, key.data(), 0, plain.data(), 20, out.data());
    ASSERT_EQ(n, 32u);
    EXPECT_EQ(cyt_do_decrypt_evp(&ctx_, 2050, key.data(), 0, out.data(), n, back.data()), 20u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 20), plain);
    EXPECT_EQ(cyt_do_encrypt_evp(&ctx_, 130, key.data(), 0, plain.data(), 20, out.data()), CYT_FAIL)
        << "DES has no object";
    uint8_t area[CYT_KEY_SCH_SIZE];
    // An unknown id and a null area are both refused with 0.
    EXPECT_EQ(cyt_encrypt_init_evp(77, key.data(), 16, area), 0);
    EXPECT_EQ(cyt_encrypt_init_evp(513, key.data(), 16, nullptr), 0);
    // DES keys: a single schedule whatever the path.
    EXPECT_EQ(cyt_gen_des_key(129, key.data(), 8, area), 1);
    uint8_t block[8] = {0x4e, 0x6f, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74}, ct[8];
    // A fixed key, block and expected answer pin the single-block DES output.
    Bytes k = hex("0123456789abcdef");
    ASSERT_EQ(cyt_gen_des_key(129, k.data(), 8, area), 1);
    cyt_encrypt_single_block(CYT_ALG_DES, block, ct, area);
    EXPECT_EQ(to_hex(ct, 8), "3fa40e8a984d4815");
}

TEST_F(CytFront, ColumnCalls)
{
    Bytes key = pattern(16, 0x11);
    alignas(16) uint8_t enc[CYT_KEY_SCH_SIZE], dec[CYT_KEY_SCH_SIZE];
    for (uint32_t id : {514u, 4096u}) {
        SCOPED_TRACE(id);
        // A managed ('M') descriptor carries the raw key, a key id and schedules prepared by the
        // init calls; the _ex calls use those schedules.
        col_cipher_desc d{};
        d.cipher_id = id;
        d.enc_kind = 'M';
        memcpy(d.key, key.data(), 16);
        d.key_len = 16;
        d.key_id = 9;
        ASSERT_EQ(cyt_encrypt_init(&ctx_, id, key.data(), 16, enc, 0), 1);
        ASSERT_EQ(cyt_decrypt_init(&ctx_, id, key.data(), 16, dec, 0), 1);
        d.enc_key_sch = enc;
        d.dec_key_sch = dec;
        Bytes plain = pattern(21), a(48), b(48), back(48);
        uint32_t n = cyt_do_encrypt_ex(&d, plain.data(), 21, a.data(), 48);
        ASSERT_NE(n, CYT_FAIL);
        // A prepared RC4 state does not advance: the same value encrypts alike.
        EXPECT_EQ(cyt_do_encrypt_ex(&d, plain.data(), 21, b.data(), 48), n);
        EXPECT_EQ(a, b);
        Bytes direct(48);
        // The prepared descriptor must give the same bytes as a one-shot call with the raw key.
        EXPECT_EQ(cyt_do_encrypt(&ctx_, id, key.data(), 16, plain.data(), 21, direct.data(), 48),
                  n);
        EXPECT_EQ(Bytes(direct.begin(), direct.begin() + n), Bytes(a.begin(), a.begin() + n));
        EXPECT_EQ(cyt_do_decrypt_ex(&d, a.data(), n, back.data(), 48), 21u);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + 21), plain);
        // Clearing a managed descriptor drops both schedules, the key id and length, and zeroes
        // the key. After that, encryption through it fails.
        cyt_clear_cache_info(&d);
        EXPECT_EQ(d.enc_key_sch, nullptr);
        EXPECT_EQ(d.dec_key_sch, nullptr);
        EXPECT_EQ(d.key_id, 0);
        EXPECT_EQ(d.key_len, 0);
        EXPECT_EQ(d.key[0], 0);
        EXPECT_EQ(cyt_do_encrypt_ex(&d, plain.data(), 21, a.data(), 48), CYT_FAIL);
    }
    // A 'U' descriptor is left untouched by clearing. An id with no plug-in then fails through it
    // as well.
    col_cipher_desc u{};
    u.enc_kind = 'U';
    u.key_len = 4;
    u.key[0] = 7;
    cyt_clear_cache_info(&u);
    EXPECT_EQ(u.key_len, 4) << "only managed keys are emptied";
    u.cipher_id = 6000;
    EXPECT_EQ(cyt_do_encrypt_ex(&u, u.key, 1, u.key, 16), CYT_FAIL);
}

TEST_F(CytFront, Rc4KeyLengthByCall)
{
    // Each with a key the cache has not seen: 16 bytes in the first form, all
    // 20 in the second.
    Bytes k20 = pattern(20, 0x71), k16(k20.begin(), k20.begin() + 16);
    Bytes zeros(24), a(24), b(24), c(24);
    // a, b and c hold keystreams, since the input is all zeros.
    ASSERT_EQ(cyt_do_encrypt(&ctx_, 4096, k20.data(), 20, zeros.data(), 24, a.data(), 24), 24u);
    ASSERT_EQ(cyt_do_encrypt_with_iv(&ctx_, 4096, k20.data(), 20, zeros.data(), 24, b.data(), 24,
                                     nullptr),
              24u);
    ASSERT_EQ(cyt_do_encrypt(&ctx_, 4096, k16.data(), 16, zeros.data(), 24, c.data(), 24), 24u);
    // a matching c shows the plain call used only the first 16 of the 20 key bytes. b differing
    // shows the call with a vector used all 20.
    EXPECT_EQ(a, c);
    EXPECT_NE(a, b);
    // The call with a vector refuses an id with no plug-in, even with a null vector.
    EXPECT_EQ(cyt_do_encrypt_with_iv(&ctx_, 6000, k20.data(), 20, zeros.data(), 24, b.data(), 24,
                                     nullptr),
              CYT_FAIL)
        << "no plug-ins through this call";
}

TEST_F(CytFront, CheckingOnLeavesResultsAlone)
{
    // The check flag is process-wide; it is switched off again before the test ends.
    cyt_set_check_flag(1);
    Bytes key(32, 3), plain = pattern(33), out(48, 0xCC), back(48);
    // 33 bytes pad to 48 under this id.
    uint32_t n = cyt_do_encrypt(&ctx_, 2050, key.data(), 32, plain.data(), 33, out.data(), 48);
    ASSERT_EQ(n, 48u);
    EXPECT_EQ(cyt_do_decrypt(&ctx_, 2050, key.data(), 32, out.data(), n, back.data(), 48), 33u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 33), plain);
    cyt_set_check_flag(0);
    Bytes again(48);
    // With checking off, the same key and input give identical bytes, so the checking step changes
    // neither length nor content.
    EXPECT_EQ(cyt_do_encrypt(&ctx_, 2050, key.data(), 32, plain.data(), 33, again.data(), 48), n);
    EXPECT_EQ(again, out);
}

TEST_F(CytFront, StorageCipherCheck)
{
    Bytes key(32, 5);
    // The arguments after the key are the id, a slice length and a strict flag. A padding mode
    // passes with no slice or a non-strict one, but the strict flag gives CYT_E_EXT_LEN.
    EXPECT_EQ(cyt_check_block_algrorithm(&ctx_, key.data(), 16, 514, 0, 0), 0);
    EXPECT_EQ(cyt_check_block_algrorithm(&ctx_, key.data(), 16, 514, 8192, 0), 0);
    EXPECT_EQ(cyt_check_block_algrorithm(&ctx_, key.data(), 16, 514, 8192, 1), CYT_E_EXT_LEN);
    // CFB keeps the length, so even the strict check passes it.
    EXPECT_EQ(cyt_check_block_algrorithm(&ctx_, key.data(), 16, 516, 8192, 1), 0);
    EXPECT_EQ(cyt_check_block_algrorithm(&ctx_, key.data(), 16, 528, 0, 0), 0) << "496 bytes";
    // Digest ids and unknown ids are not ciphers.
    EXPECT_EQ(cyt_check_block_algrorithm(&ctx_, key.data(), 16, 2304, 0, 0), CYT_E_NOT_CIPHER);
    EXPECT_EQ(cyt_check_block_algrorithm(&ctx_, key.data(), 16, 77, 0, 0), CYT_E_NOT_CIPHER);
    EXPECT_EQ(cyt_check_block_algrorithm(&ctx_, key.data(), 16, 130, 8, 0), CYT_E_BLOCK_ALG)
        << "slice not above the extension";
    // For id 130, a slice of 8 is refused and 9 accepted.
    EXPECT_EQ(cyt_check_block_algrorithm(&ctx_, key.data(), 16, 130, 9, 0), 0);
    cyt_check_encrypt_card(&ctx_, nullptr, 0, 2304, 0); // no key: nothing checked
    // A usable storage cipher returns normally.
    cyt_check_encrypt_card(&ctx_, key.data(), 16, 514, 0);
}

TEST(CytFrontDeath, BadStorageCipherHalts)
{
    // The child enables the log itself, so the parent can read the fatal line it wrote after the
    // child dies on SIGFPE.
    wvtest::ChildLog log;
    EXPECT_EXIT(
        {
            log.enable();
            sess_ctx ctx{};
            cyt_sys_init(&ctx);
            uint8_t key[16] = {1};
            cyt_check_encrypt_card(&ctx, key, 16, 2304, 0);
        },
        ::testing::KilledBySignal(SIGFPE), "Server block encrypt error!!\nServer exit!!");
    EXPECT_TRUE(log.has("FATAL", "Server block encrypt error!")) << log.text();
}

class CytHashLog : public elogtest::ElogFixture
{
  protected:
    // Turns on log capture after the base setup, so each test can search read_log().
    void SetUp() override
    {
        ElogFixture::SetUp();
        enable();
    }
};

TEST_F(CytHashLog, PasswordHashChoice)
{
    // An empty name with a default of 0 selects 2560 and logs the choice.
    EXPECT_EQ(cyt_get_user_passwd_def_hash_id("", 0), 2560u);
    EXPECT_NE(read_log().find("Using SHA512 as password hash!"), std::string::npos) << read_log();
    // A null name keeps the given default and logs no warning.
    EXPECT_EQ(cyt_get_user_passwd_def_hash_id(nullptr, 2304), 2304u);
    EXPECT_EQ(read_log().find("Invalid AUTH_ENCRYPT_NAME"), std::string::npos);
    // A plain digest is no authentication digest.
    EXPECT_EQ(cyt_get_user_passwd_def_hash_id("SHA256", 4352), 4352u);
    EXPECT_NE(read_log().find("Invalid AUTH_ENCRYPT_NAME, ignore it."), std::string::npos);
}

} // namespace
