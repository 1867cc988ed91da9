// See tls_certs.h. Test code: links OpenSSL directly.
#include "tls_certs.h"

#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tlstest
{
namespace
{

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// EVP_EC_gen makes a new P-256 elliptic-curve key on each call, so every certificate written
// carries its own key. The Key owns it and frees it with EVP_PKEY_free; a failed generation leaves
// it null.
Key new_key()
{
    return Key(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// Turns an OpenSSL config-style string such as "critical,CA:TRUE" into an extension and appends
// it. If the string does not convert, the extension is left out with no error.
void add_ext(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context holds both issuer and subject, so extensions that refer to either certificate
    // can be built. With no config database (nodb), only literal values work.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext != nullptr) {
        // Index -1 appends. The certificate keeps its own copy, which is why the local extension
        // is freed right away.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// A certificate for key, signed by issuer_key (self-signed when issuer is
// null), valid from now + from_s to now + to_s seconds.
Cert make_cert(EVP_PKEY *key, const char *cn, X509 *issuer, EVP_PKEY *issuer_key, long from_s,
               long to_s, bool ca, const char *san, long serial)
{
    Cert c(X509_new(), X509_free);
    // The value 2 means X.509 v3, the version that allows extensions.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
    // Both times are now plus an offset in seconds. For example, from_s -3600 and to_s 86400 give
    // a window from one hour ago to one day ahead.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), from_s);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), to_s);
    X509_set_pubkey(c.get(), key);
    X509_NAME *name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    // With no issuer the certificate is self-signed: its issuer name is its own subject name.
    X509_set_issuer_name(c.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509 *iss = issuer != nullptr ? issuer : c.get();
    if (ca) {
        add_ext(c.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
        // A CA gets critical basic constraints plus key usage limited to signing certificates and
        // CRLs. A leaf gets CA:FALSE.
        add_ext(c.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(c.get(), iss, NID_basic_constraints, "CA:FALSE");
    }
    if (san != nullptr)
        add_ext(c.get(), iss, NID_subject_alt_name, san);
    // Signing comes last, after every field and extension is set, because any later change would
    // not be covered by the signature. A self-signed certificate signs with its own key.
    X509_sign(c.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256());
    return c;
}

bool write_cert(const std::string &path, X509 *c)
{
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    bool ok = PEM_write_X509(f, c) == 1;
    // fclose runs even when the PEM write failed. The result is true only if both steps succeeded.
    return fclose(f) == 0 && ok;
}

bool write_key(const std::string &path, EVP_PKEY *k, const std::string &password)
{
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    // An empty password writes a plain PEM key. Any other password writes PKCS#8 encrypted with
    // AES-256-CBC, using the password's bytes as given.
    bool ok =
        password.empty()
            ? PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr) == 1
            : PEM_write_PKCS8PrivateKey(f, k, EVP_aes_256_cbc(), password.data(),
                                        static_cast<int>(password.size()), nullptr, nullptr) == 1;
    return fclose(f) == 0 && ok;
}

} // namespace

// Members are built in declaration order, so each key exists before the certificate that uses it.
// Both CAs are self-signed, valid from one hour ago to 30 days ahead, with serials 1 and 2. The
// "other" CA is never written to any file, so nothing trusts it. Leaf serials start at 10 so they
// never repeat a CA's serial.
struct Pki::Impl {
    Key ca_key = new_key();
    Cert ca = make_cert(ca_key.get(), "wolvek test CA", nullptr, nullptr, -3600, 86400 * 30, true,
                        nullptr, 1);
    Key other_key = new_key();
    Cert other = make_cert(other_key.get(), "unknown test CA", nullptr, nullptr, -3600, 86400 * 30,
                           true, nullptr, 2);
    long serial = 10;
};

Pki::Pki() : impl_(new Impl) {}

Pki::~Pki()
{
    delete impl_;
}

bool Pki::write_ca(const std::string &path) const
{
    return write_cert(path, impl_->ca.get());
}

// The return value of mkdir is ignored, so an existing directory is fine. A real failure shows up
// when the files are written.
bool Pki::write_server(const std::string &dir, ServerCert kind) const
{
    mkdir(dir.c_str(), 0700);
    Key k = new_key();
    X509 *issuer = impl_->ca.get();
    EVP_PKEY *issuer_key = impl_->ca_key.get();
    long from = -3600, to = 86400;
    const char *san = "DNS:localhost,IP:127.0.0.1";
    switch (kind) {
    case ServerCert::Good:
        break;
    // Expired covers two days ago to one day ago. NotYetValid covers one to two days ahead.
    case ServerCert::Expired:
        from = -86400 * 2;
        to = -86400;
        break;
    case ServerCert::NotYetValid:
        from = 86400;
        to = 86400 * 2;
        break;
    // The leaf is signed by the untrusted CA, but ca-cert.pem below still holds the trusted one,
    // so chain verification fails.
    case ServerCert::UnknownIssuer:
        issuer = impl_->other.get();
        issuer_key = impl_->other_key.get();
        break;
    case ServerCert::WrongName:
        // The name matches neither localhost nor 127.0.0.1.
        san = "DNS:other.invalid";
        break;
    }
    Cert c =
        make_cert(k.get(), "wvserver", issuer, issuer_key, from, to, false, san, impl_->serial++);
    // && stops at the first write that fails.
    return write_cert(dir + "/ca-cert.pem", impl_->ca.get()) &&
           write_cert(dir + "/server-cert.pem", c.get()) &&
           write_key(dir + "/server-key.pem", k.get(), "");
}

bool Pki::write_client(const std::string &dir, const std::string &cn, const std::string &password,
                       bool with_ca) const
{
    mkdir(dir.c_str(), 0700);
    Key k = new_key();
    // Client certificates always use the good validity window and the trusted CA, carry no SAN,
    // and hold cn as their subject CN.
    Cert c = make_cert(k.get(), cn.c_str(), impl_->ca.get(), impl_->ca_key.get(), -3600, 86400,
                       false, nullptr, impl_->serial++);
    if (with_ca && !write_cert(dir + "/ca-cert.pem", impl_->ca.get()))
        return false;
    return write_cert(dir + "/client-cert.pem", c.get()) &&
           write_key(dir + "/client-key.pem", k.get(), password);
}

} // namespace tlstest
