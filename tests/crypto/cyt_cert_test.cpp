// Certificate information: the CA file found under ./server_ukey or
// ./server_ssl, verification of every key type, the subject's common name
// and the public key in the form of its type.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>

#include "cyt_test_util.h"
#include "wv/mem.h"

namespace
{

namespace fs = std::filesystem;
using cyttest::Bytes;

// Certificates are made once for the suite; each test then runs from its own empty working
// directory, because the CA file is looked up relative to it, and TearDown returns to the old
// directory.
class CytCertInfo : public cyttest::CytFixture
{
  protected:
    static void SetUpTestSuite()
    {
        certs_ = new wvtest::TempDir;
        int rc = 0;
        std::string out = cyttest::make_certificates(certs_->path(), &rc);
        ASSERT_EQ(rc, 0) << out;
    }
    static void TearDownTestSuite()
    {
        delete certs_;
        certs_ = nullptr;
    }
    void SetUp() override
    {
        CytFixture::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        old_cwd_ = cwd;
        // server_ukey and server_ssl are later created under this directory by place_ca.
        ASSERT_EQ(chdir(work_.path().c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
        CytFixture::TearDown();
    }
    // Puts a CA certificate where the check looks for it.
    void place_ca(const char *dir, const char *ca)
    {
        fs::create_directories(work_.file(dir));
        // The CA is always copied as ca-cert.pem and overwrites any earlier one.
        fs::copy_file(certs_->file(std::string(ca) + ".pem"),
                      work_.file(std::string(dir) + "/ca-cert.pem"),
                      fs::copy_options::overwrite_existing);
    }
    static Bytes file_bytes(const std::string &name)
    {
        std::string s = wvtest::read_file(certs_->file(name));
        return Bytes(s.begin(), s.end());
    }
    // The expected key is the raw subject public key bit string, read back from the DER form
    // through OpenSSL.
    static Bytes bitstring_of(const std::string &name)
    {
        Bytes der = file_bytes(name + ".der");
        const uint8_t *p = der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        const ASN1_BIT_STRING *bs = X509_get0_pubkey_bitstr(x);
        Bytes out(bs->data, bs->data + bs->length);
        X509_free(x);
        return out;
    }
    // Runs the call with a caller's buffer of cap bytes.
    int32_t info(const std::string &name, std::string &subject, Bytes &key, uint32_t cap = 600)
    {
        Bytes der = file_bytes(name + ".der");
        char subj[CYT_CERT_NAME_SIZE] = "unset";
        // One byte more than cap is allocated, but the call is told cap.
        Bytes buf(cap + 1);
        uint8_t *p = buf.data();
        uint32_t c = cap;
        int32_t r =
            cyt_cert_get_info(&ctx_, der.data(), static_cast<uint32_t>(der.size()), subj, &p, &c);
        subject = subj;
        // On failure the returned length is not used and the key is left empty.
        key.assign(p, p + (r == 1 ? c : 0));
        // A pointer that has moved away from buf means the call put the key in memory of its own;
        // it is released with mem_free on the session context, after the copy above.
        handed_over_ = p != buf.data();
        if (handed_over_)
            mem_free(&ctx_, p);
        return r;
    }

    static inline wvtest::TempDir *certs_ = nullptr;
    wvtest::TempDir work_;
    std::string old_cwd_;
    bool handed_over_ = false;
};

// The 600-byte buffer takes the EC, SM2 and RSA keys; with only 10 bytes the key comes back in a
// new buffer and still equals the bit string.
TEST_F(CytCertInfo, EveryKeyTypeIsVerifiedAndRead)
{
    place_ca("server_ssl", "ca");
    std::string subject;
    Bytes key;
    ASSERT_EQ(info("ec", subject, key), 1);
    EXPECT_EQ(subject, "ec-leaf");
    EXPECT_EQ(key, bitstring_of("ec")) << "the hexadecimal path";
    EXPECT_EQ(key.size(), 65u);
    ASSERT_EQ(info("sm2", subject, key), 1);
    EXPECT_EQ(subject, "sm2-leaf");
    EXPECT_EQ(key, bitstring_of("sm2")) << "the bit-string path";
    EXPECT_EQ(key.size(), 65u);
    ASSERT_EQ(info("rsa", subject, key), 1);
    EXPECT_EQ(subject, "rsa-leaf");
    EXPECT_EQ(key, bitstring_of("rsa")) << "PKCS#1 form";
    EXPECT_FALSE(handed_over_);
    ASSERT_EQ(info("rsa", subject, key, 10), 1);
    EXPECT_TRUE(handed_over_) << "a small buffer is replaced";
    EXPECT_EQ(key, bitstring_of("rsa"));
    ASSERT_EQ(info("ec", subject, key, 10), 1);
    EXPECT_TRUE(handed_over_);
    EXPECT_EQ(key, bitstring_of("ec"));
}

// An expired certificate, one from an unknown CA, malformed DER and a null input are all refused
// with 0.
TEST_F(CytCertInfo, RefusedCertificates)
{
    place_ca("server_ssl", "ca");
    std::string subject;
    Bytes key;
    EXPECT_EQ(info("expired", subject, key), 0);
    EXPECT_EQ(info("stranger", subject, key), 0) << "unknown CA, EC key included";
    Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x01};
    char subj[CYT_CERT_NAME_SIZE];
    uint8_t *p = nullptr;
    uint32_t c = 0;
    EXPECT_EQ(cyt_cert_get_info(&ctx_, junk.data(), 5, subj, &p, &c), 0);
    EXPECT_EQ(cyt_cert_get_info(&ctx_, nullptr, 0, subj, &p, &c), 0);
}

TEST_F(CytCertInfo, CaFileLocations)
{
    std::string subject;
    Bytes key;
    EXPECT_EQ(info("ec", subject, key), 0) << "no CA file at all";
    // With no certificate given at all, the bare verify call returns -1 rather than 0.
    EXPECT_EQ(cyt_verify_cert(nullptr), -1);
    // The ukey directory comes first: with the other CA there, only the
    // stranger verifies.
    place_ca("server_ukey", "other");
    place_ca("server_ssl", "ca");
    EXPECT_EQ(info("ec", subject, key), 0);
    EXPECT_EQ(info("stranger", subject, key), 1);
    fs::remove(work_.file("server_ukey/ca-cert.pem"));
    EXPECT_EQ(info("ec", subject, key), 1);
}

} // namespace
