// Random numbers and key texts, big-number packing, the RSA key blob against
// `openssl rsa -text`, the state word, the storage key records, and the
// public keys and verification of certificates made here with the command
// line.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <string.h>

#include <map>
#include <set>

#include "base/codec.h"
#include "crypto/cyt_internal.h"
#include "cyt_test_util.h"
#include "wv/mem.h"

namespace
{

using cyttest::Bytes;
using cyttest::CytFixture;
using cyttest::hex;
using cyttest::run;
using cyttest::to_hex;

using CytKey = CytFixture;

// Checks key-material helpers: random bytes and alphanumeric key texts, zero-padded big-number
// packing, and the process state word. The RSA private-key blob is a little-endian version word
// followed by eight length-prefixed numbers in the order `openssl rsa -text` prints them; it is
// compared field by field with that output, read back, rewritten and refused in malformed forms.
// Storage key records and page classes are checked as fixed byte layouts. The CytCert suite makes
// its certificates once per suite in a shared temporary directory, then checks CA-file
// verification and the EC and SM2 public keys taken from those certificates.
TEST_F(CytKey, RandomBytesAndTexts)
{
    uint8_t buf[32];
    memset(buf, 0xC3, sizeof(buf));
    EXPECT_EQ(cyt_rand_bytes(nullptr, buf, 0), 1);
    EXPECT_EQ(cyt_rand_bytes("", buf, -5), 1);
    EXPECT_EQ(Bytes(buf, buf + 32), Bytes(32, 0xC3)) << "nothing written";
    EXPECT_EQ(cyt_rand_bytes(nullptr, buf, 32), 1);
    EXPECT_NE(Bytes(buf, buf + 32), Bytes(32, 0xC3));
    EXPECT_EQ(cyt_rand_bytes("NOT-LOADED", buf, 4), 1) << "unknown generator: the library's";

    const cyt_cipher_info *aes256 = cyt_find_cipher_by_id(2050);
    char key[40];
    memset(key, '#', sizeof(key));
    uint32_t n = 0;
    ASSERT_EQ(cyt_generate_rand_key(nullptr, aes256, key, 0, &n), 0);
    EXPECT_EQ(n, 32u);
    std::set<int> classes;
    for (int i = 0; i < 32; i++) {
        ASSERT_TRUE(isalnum(static_cast<unsigned char>(key[i]))) << key[i];
        classes.insert(isdigit(key[i]) ? 0 : isupper(key[i]) ? 1 : 2);
    }
    EXPECT_EQ(key[32], '#') << "no terminating zero";
    EXPECT_EQ(classes.size(), 3u);
    uint8_t small[8];
    EXPECT_EQ(cyt_generate_key(nullptr, aes256, small, sizeof(small), &n), -1) << "no room";
    uint8_t big[40];
    EXPECT_EQ(cyt_generate_key(nullptr, aes256, big, sizeof(big), &n), 0);
    EXPECT_EQ(n, 32u);
    cyt_rand_seed("seed", 4);
    cyt_rand_add("more", 4, 0.0);
}

TEST_F(CytKey, BigNumberPadding)
{
    BIGNUM *bn = BN_new();
    Bytes v(63, 0x81);
    BN_bin2bn(v.data(), 63, bn);
    EXPECT_EQ(cyt_BN_num_bytes(bn), 63);
    Bytes out(65, 0xEE);
    EXPECT_EQ(cyt_BN_bn2binpad(bn, out.data(), 64), 64);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 64), v);
    EXPECT_EQ(out[64], 0xEE);
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(cyt_BN_bn2binpad(bn, out.data(), 62), -1) << "longer than the length";
    EXPECT_EQ(out, Bytes(65, 0xEE));
    EXPECT_EQ(cyt_BN_bn2binpad(bn, out.data(), 0), 63) << "minimal form";
    BN_free(bn);
}

// The numbers of a key as `openssl rsa -text` prints them, by field name.
std::map<std::string, std::string> rsa_text(const std::string &pem_file)
{
    // Header lines start in column 0 and give the field name before the colon; the indented lines
    // after them carry hex pairs, which are joined under that name.
    std::map<std::string, std::string> fields;
    std::string text = run("openssl rsa -in " + pem_file + " -text -noout");
    std::string name;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl - pos);
        // A last line without a newline ends the loop.
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (!line.empty() && line[0] != ' ') {
            name = line.substr(0, line.find(':'));
            size_t open = line.find('(');
            if (name == "publicExponent" && open != std::string::npos) {
                // "publicExponent: 65537 (0x10001)"
                std::string h = line.substr(open + 3, line.find(')') - open - 3);
                fields[name] = (h.size() % 2 ? "0" : "") + h;
            }
            continue;
        }
        for (char c : line)
            if (isxdigit(static_cast<unsigned char>(c)))
                fields[name] += c;
    }
    // openssl prefixes a 00 byte when a number's top bit is set, so "00c3…" becomes "c3…". A lone
    // "00" is kept.
    for (auto &f : fields)
        while (f.second.size() > 2 && f.second.compare(0, 2, "00") == 0)
            f.second.erase(0, 2); // the sign byte
    return fields;
}

TEST_F(CytKey, RsaBlobAgainstTheCommandLine)
{
    wvtest::TempDir dir;
    std::string pem = dir.file("k.pem");
    int rc = 0;
    // A fresh 1024-bit key each run; its fields are read from openssl's text output.
    run("openssl genrsa -out " + pem + " 1024 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    auto want = rsa_text(pem);
    FILE *f = fopen(pem.c_str(), "r");
    ASSERT_NE(f, nullptr);
    RSA *rsa = PEM_read_RSAPrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    ASSERT_NE(rsa, nullptr);

    Bytes blob(2048);
    uint32_t len = 0;
    ASSERT_EQ(cyt_rsa_write_private_key(rsa, blob.data(), 2048, &len), 1);
    blob.resize(len);
    const char *order[] = {"modulus", "publicExponent", "privateExponent", "prime1",
                           "prime2",  "exponent1",      "exponent2",       "coefficient"};
    // The layout is a u32le version, then eight pairs of (u32le length, bytes) in this order.
    wv::ByteReader r(blob.data(), blob.size());
    EXPECT_EQ(r.u32le(), 0u) << "version";
    for (const char *name : order) {
        uint32_t n = r.u32le();
        const uint8_t *p = r.bytes(n);
        ASSERT_TRUE(r.ok()) << name;
        EXPECT_EQ(to_hex(p, n), want[name]) << name;
    }
    EXPECT_TRUE(r.at_end());

    Bytes short_cap(len);
    uint32_t l2 = 0;
    // One byte less room than the blob needs is refused.
    EXPECT_EQ(cyt_rsa_write_private_key(rsa, short_cap.data(), len - 1, &l2), 0);

    RSA *back = RSA_new();
    // Reading and writing the blob again must reproduce it exactly, and the rebuilt key must pass
    // RSA_check_key.
    ASSERT_EQ(cyt_rsa_read_private_key(back, blob.data(), len), 1);
    Bytes again(2048);
    ASSERT_EQ(cyt_rsa_write_private_key(back, again.data(), 2048, &l2), 1);
    EXPECT_EQ(Bytes(again.begin(), again.begin() + l2), blob);
    EXPECT_EQ(RSA_check_key(back), 1);
    RSA_free(back);

    // A number stored as zero bytes would write back as an absent number,
    // which no longer reads: such a blob is refused when it is read.
    Bytes zeroed = blob;
    {
        // Walks the eight numbers to find the last one (the coefficient), then zeroes its bytes
        // while keeping its length.
        wv::ByteReader walk(zeroed.data(), zeroed.size());
        walk.u32le();
        size_t last = 0, last_n = 0;
        for (int i = 0; i < 8; i++) {
            last = walk.pos();
            last_n = walk.u32le();
            walk.bytes(last_n);
        }
        ASSERT_TRUE(walk.ok());
        std::fill(zeroed.begin() + last + 4, zeroed.begin() + last + 4 + last_n, 0);
    }
    RSA *zero = RSA_new();
    EXPECT_EQ(cyt_rsa_read_private_key(zero, zeroed.data(), len), 0);
    RSA_free(zero);
    RSA_free(rsa);
}

TEST_F(CytKey, RsaBlobRefusals)
{
    // Eight empty numbers: 36 bytes; the key refuses having no modulus.
    Bytes empty(36, 0);
    RSA *rsa = RSA_new();
    struct {
        const char *what;
        Bytes blob;
    } bad[] = {
        {"35 bytes", Bytes(35, 0)},
        {"version 1",
         [] {
             Bytes b(36, 0);
             b[0] = 1;
             return b;
         }()},
        {"number past the end",
         [] {
             Bytes b(36, 0);
             // The first length, 200, runs past the 36 bytes.
             b[4] = 200;
             return b;
         }()},
        {"length near 4 GiB",
         [] {
             Bytes b(40, 0);
             // A length of 0xFFFFFFFF must be refused, not wrapped around in the bounds
             // arithmetic.
             b[4] = b[5] = b[6] = b[7] = 0xFF;
             return b;
         }()},
        {"no room for the lengths still to come",
         [] {
             Bytes b(36, 0);
             b[4] = 28; // n takes every byte the last seven lengths need
             b.resize(36);
             return b;
         }()},
        {"no modulus", empty},
    };
    for (auto &c : bad)
        EXPECT_EQ(
            cyt_rsa_read_private_key(rsa, c.blob.data(), static_cast<uint32_t>(c.blob.size())), 0)
            << c.what;
    RSA_free(rsa);
    void *bn = nullptr;
    uint8_t b[8] = {2, 0, 0, 0, 1, 2, 9, 9};
    // The last argument is a byte offset, and the return is the offset just past the number.
    // Reading from 0 covers a 4-byte length plus two bytes and returns 6.
    EXPECT_EQ(cyt_read_bin2bin(&bn, b, 8, 0), 6);
    ASSERT_NE(bn, nullptr);
    EXPECT_EQ(cyt_BN_num_bytes(bn), 2);
    uint8_t w[8];
    // Writing at offset 2 ends at 2 + 4 + 2 = 8, which fits. Offset 3 would end at 9, past the 8
    // bytes, so it gives -1. A missing number at offset 4 ends at 4 + 4 + 0 = 8.
    EXPECT_EQ(cyt_write_bn2bin(bn, w, 8, 2), 8);
    EXPECT_EQ(cyt_write_bn2bin(bn, w, 8, 3), -1);
    EXPECT_EQ(cyt_write_bn2bin(nullptr, w, 8, 4), 8) << "a missing number has length 0";
    // An offset of 9 lies past the 8 bytes.
    EXPECT_EQ(cyt_read_bin2bin(&bn == nullptr ? nullptr : &bn, b, 8, 9), -1);
    BN_free(static_cast<BIGNUM *>(bn));
}

TEST_F(CytKey, StateWord)
{
    EXPECT_EQ(cyt_get_state(), 0);
    // Setting returns 1 when the value changes and 0 when it is already set; the test returns the
    // word to 0.
    EXPECT_EQ(cyt_set_state(5), 1);
    EXPECT_EQ(cyt_set_state(5), 0);
    EXPECT_EQ(cyt_get_state(), 5);
    EXPECT_EQ(cyt_set_state(0), 1);
}

TEST(CytKeyRecords, ExternalAndQxmmKeys)
{
    uint8_t rec[CYT_EXTKEY_SIZE];
    memset(rec, 0xEE, sizeof(rec));
    // The record holds u16le 1, u16le 2 and u32le 3. The block number packs these as 1 << 48 | 2
    // << 32 | 3.
    cyt_write_key(1, 2, 3, rec);
    EXPECT_EQ(to_hex(rec, 12), "010002000300000000000000");
    EXPECT_EQ(cyt_get_enc_blkno(rec), 0x0001000200000003ull);
    // The slice id is written as u32le at offset 8, so -2 becomes fe ff ff ff.
    cyt_update_store_slice_id(-2, rec);
    EXPECT_EQ(to_hex(rec + 8, 4), "feffffff");
    EXPECT_EQ(cyt_get_extkey(2050, 1, 2, 3, rec), 0) << "not an external-key cipher";

    // The page classes by page type, with the object id at 58.
    auto page_of = [](uint8_t type, uint32_t obj) {
        // Bytes 0–3 hold two u16le halves, 0x0012 and 0x0034; the page type sits at byte 20 and
        // the object id at byte 58 in host order.
        Bytes p(64, 0);
        p[0] = 0x12;
        p[1] = 0x00;
        p[2] = 0x34;
        p[3] = 0x00;
        p[20] = type;
        memcpy(p.data() + 58, &obj, 4);
        return p;
    };
    struct {
        uint8_t type;
        uint32_t obj;
        int32_t cls;
        uint32_t id;
    } pages[] = {{17, 0, 2, 0},
                 {33, 0, 2, 0},
                 {20, 1500, 4, 1500},
                 {20, 5, 4, 5},
                 {20, 7, 1, 7},
                 {26, 0x2000000, 1, 0x2000000},
                 {21, 0x200006F, 4, 0x200006F},
                 {22, 0x20003E8, 4, 0x20003E8},
                 {29, 0, 3, 0},
                 {36, 0, 3, 0},
                 {32, 0, 5, 0x00120034},
                 {35, 0, 5, 0x00120034},
                 {0, 0, 1, 0},
                 {99, 0, 1, 0}};
    // The call returns the page type and fills the class and id. For the class-5 rows, the id is
    // built from the first four bytes, with 0x0012 high and 0x0034 low giving 0x00120034.
    for (auto &c : pages) {
        Bytes p = page_of(c.type, c.obj);
        int32_t cls = -1;
        uint32_t id = 0;
        EXPECT_EQ(cyt_get_enc_obj(p.data(), &cls, &id), c.type);
        EXPECT_EQ(cls, c.cls) << int(c.type) << " " << c.obj;
        EXPECT_EQ(id, c.id) << int(c.type);
    }

    cyt_cipher_info q{};
    q.key_size = 16;
    q.work_mode = CYT_MODE_QXMM;
    uint8_t key[16];
    memset(key, 0xEE, 16);
    // With no page, the key is zeroed and the call returns 0.
    EXPECT_EQ(cyt_generate_qxmm_key(&q, nullptr, key, nullptr), 0);
    EXPECT_EQ(Bytes(key, key + 16), Bytes(16, 0));
    int32_t plain = -1;
    Bytes sys_page = page_of(20, 7);
    memset(key, 0xEE, 16);
    EXPECT_EQ(cyt_generate_qxmm_key(&q, sys_page.data(), key, &plain), 0);
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(Bytes(key, key + 16), Bytes(16, 0xEE)) << "class 1 writes nothing";
    Bytes user_page = page_of(20, 1500);
    // A class-4 page sets plain to 0. The key is then u32le class 4, u32le id 1500 (dc 05 00 00),
    // four zero bytes, and the u32le block 0x00120034.
    EXPECT_EQ(cyt_generate_qxmm_key(&q, user_page.data(), key, &plain), 0);
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(to_hex(key, 16), "04000000dc050000"
                               "0000000034001200")
        << "class, id, block";
    // The redo-log key is eight zero bytes followed by the value in u64le.
    cyt_generate_qxmm_rlogkey(key, 0x0102030405060708ull);
    EXPECT_EQ(to_hex(key, 16), "00000000000000000807060504030201");
}

// Certificates made with the command line: a CA, an EC leaf, an SM2 leaf, an
// expired leaf and a leaf of another CA.
class CytCert : public CytFixture
{
  protected:
    static void SetUpTestSuite()
    {
        // Certificates are made once for the whole suite and removed in TearDownTestSuite.
        dir_ = new wvtest::TempDir;
        int rc = 0;
        std::string out = cyttest::make_certificates(dir_->path(), &rc);
        ASSERT_EQ(rc, 0) << out;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static X509 *load(const std::string &name)
    {
        // Gives nullptr if the file is missing or does not parse as a PEM certificate.
        FILE *f = fopen(dir_->file(name).c_str(), "r");
        X509 *x = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
        if (f != nullptr)
            fclose(f);
        return x;
    }
    static Bytes bitstring_of(X509 *x)
    {
        // The raw subjectPublicKey bits, which the bit-string path must reproduce.
        const ASN1_BIT_STRING *bs = X509_get0_pubkey_bitstr(x);
        return Bytes(bs->data, bs->data + bs->length);
    }
    static inline wvtest::TempDir *dir_ = nullptr;
};

TEST_F(CytCert, VerificationAgainstTheCaFileOnly)
{
    // Every certificate fails against a missing CA file. Against the real CA, the expired leaf and
    // the other CA's leaf fail while the EC and SM2 leaves pass.
    std::string ca = dir_->file("ca.pem");
    struct {
        const char *cert;
        int32_t result;
    } cases[] = {{"ec.pem", 0}, {"sm2.pem", 0}, {"expired.pem", -1}, {"stranger.pem", -1}};
    for (auto &c : cases) {
        X509 *x = load(c.cert);
        ASSERT_NE(x, nullptr) << c.cert;
        EXPECT_EQ(wv::cyt::verify_with_ca_file(x, ca.c_str()), c.result) << c.cert;
        EXPECT_EQ(wv::cyt::verify_with_ca_file(x, dir_->file("missing.pem").c_str()), -1);
        X509_free(x);
    }
}

TEST_F(CytCert, EcAndSm2PublicKeys)
{
    for (const char *name : {"ec.pem", "sm2.pem"}) {
        SCOPED_TRACE(name);
        X509 *x = load(name);
        ASSERT_NE(x, nullptr);
        Bytes want = bitstring_of(x);
        // 65 bytes is a 0x04 prefix plus two 32-byte coordinates.
        ASSERT_EQ(want.size(), 65u);
        EXPECT_EQ(want[0], 4) << "uncompressed point";
        sess_ctx ctx{};
        uint8_t buf[80];
        uint8_t *p = buf;
        uint32_t cap = sizeof(buf);
        uint8_t tiny[4];
        EVP_PKEY *pkey = X509_get0_pubkey(x);
        bool sm2 = strcmp(name, "sm2.pem") == 0;
        // This library generation names the SM2 key only through its key
        // management, with no EC key to take the point from: the bit string
        // serves it.
        EXPECT_EQ(EVP_PKEY_get_id(pkey), sm2 ? -1 : 408);
        if (sm2) {
            EXPECT_EQ(EVP_PKEY_is_a(pkey, "SM2"), 1);
            EXPECT_EQ(cyt_sm2_cert_get_pubkey(&ctx, pkey, &p, &cap), CYT_E_NO_SM2_KEY);
        }
        if (!sm2) {
            // The hexadecimal path over the EC key.
            ASSERT_EQ(cyt_sm2_cert_get_pubkey(&ctx, pkey, &p, &cap), 0);
            EXPECT_EQ(p, buf);
            EXPECT_EQ(cap, 65u);
            EXPECT_EQ(Bytes(buf, buf + 65), want);
            // A small capacity hands over a new buffer with the bytes and their count.
            p = tiny;
            cap = sizeof(tiny);
            ASSERT_EQ(cyt_sm2_cert_get_pubkey(&ctx, pkey, &p, &cap), 0);
            ASSERT_NE(p, tiny);
            EXPECT_EQ(cap, 65u) << "the byte count, not the hex length";
            EXPECT_EQ(Bytes(p, p + 65), want);
            // The buffer handed over comes from the session's allocator, so it is freed through
            // the same context.
            mem_free(&ctx, p);
        }
        // The bit-string path.
        p = buf;
        cap = sizeof(buf);
        // The bit-string path works for both certificates, with the same buffer rules as above.
        ASSERT_EQ(cyt_sm2_cert_get_pubkey_for_KEYMGMT(&ctx, x, &p, &cap), 0);
        EXPECT_EQ(cap, 65u);
        EXPECT_EQ(Bytes(buf, buf + 65), want);
        p = tiny;
        cap = sizeof(tiny);
        ASSERT_EQ(cyt_sm2_cert_get_pubkey_for_KEYMGMT(&ctx, x, &p, &cap), 0);
        ASSERT_NE(p, tiny);
        EXPECT_EQ(cap, 65u);
        EXPECT_EQ(Bytes(p, p + 65), want) << "the key is copied into the buffer handed over";
        mem_free(&ctx, p);
        X509_free(x);
    }
    sess_ctx ctx{};
    uint8_t *p = nullptr;
    uint32_t cap = 0;
    // A null key or a null certificate is refused with CYT_E_NO_SM2_KEY.
    EXPECT_EQ(cyt_sm2_cert_get_pubkey(&ctx, nullptr, &p, &cap), CYT_E_NO_SM2_KEY);
    EXPECT_EQ(cyt_sm2_cert_get_pubkey_for_KEYMGMT(&ctx, nullptr, &p, &cap), CYT_E_NO_SM2_KEY);
}

TEST_F(CytCert, RsaKeyOfACertificateIsNoSm2Key)
{
    X509 *x = load("ca.pem");
    ASSERT_NE(x, nullptr);
    sess_ctx ctx{};
    uint8_t buf[80];
    uint8_t *p = buf;
    uint32_t cap = sizeof(buf);
    // An RSA key is refused with the same code as a missing key.
    EXPECT_EQ(cyt_sm2_cert_get_pubkey(&ctx, X509_get0_pubkey(x), &p, &cap), CYT_E_NO_SM2_KEY);
    X509_free(x);
}

} // namespace
