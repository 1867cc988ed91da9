// Certificates for the directory and Kerberos tests, made with the OpenSSL
// API: a CA, a server certificate for localhost and 127.0.0.1 signed by it,
// and a second CA that signed nothing the servers show.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdio.h>

#include <string>

namespace authtest
{

inline EVP_PKEY *new_key()
{
    // Makes a fresh EC key on the P-256 curve for each certificate; the library answers null on
    // failure.
    return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
}

inline void add_ext(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    // Passing the issuer and subject certificates lets extension values that refer to either be
    // resolved; the self-signed CA passes itself as both.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // Index -1 appends; X509_add_ext stores its own copy, so the local extension is freed right
    // after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

inline X509 *make_cert(EVP_PKEY *key, const char *cn, X509 *issuer, EVP_PKEY *issuer_key,
                       long serial)
{
    X509 *c = X509_new();
    // Version value 2 means X.509 v3, which certificates need to carry extensions.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // Validity starts an hour back so a verifier whose clock lags a little still accepts it, and
    // ends 30 days (2592000 seconds) ahead.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400L * 30);
    X509_set_pubkey(c, key);
    X509_NAME *name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const uint8_t *>(cn), -1,
                               -1, 0);
    X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    if (issuer == nullptr) {
        add_ext(c, c, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(c, issuer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        add_ext(c, issuer, NID_ext_key_usage, "serverAuth");
    }
    X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256());
    return c;
}

inline bool write_pem(const std::string &path, X509 *cert, EVP_PKEY *key)
{
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    // A certificate is written when one is given; otherwise the key is written unencrypted.
    bool ok = cert != nullptr
                  ? PEM_write_X509(f, cert) == 1
                  : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose is checked too, since buffered write errors can appear only at close.
    return fclose(f) == 0 && ok;
}

// ca.pem, server.pem, server.key and other-ca.pem in dir.
inline bool write_test_pki(const std::string &dir)
{
    EVP_PKEY *ca_key = new_key();
    EVP_PKEY *srv_key = new_key();
    EVP_PKEY *other_key = new_key();
    X509 *ca = make_cert(ca_key, "wv test CA", nullptr, nullptr, 1);
    X509 *srv = make_cert(srv_key, "localhost", ca, ca_key, 2);
    // The second CA is self-signed with its own key and serial 3, so nothing the server presents
    // chains to it.
    X509 *other = make_cert(other_key, "wv other CA", nullptr, nullptr, 3);
    // The && chain stops at the first failed write, leaving later files unwritten.
    const bool ok = write_pem(dir + "/ca.pem", ca, nullptr) &&
                    write_pem(dir + "/server.pem", srv, nullptr) &&
                    write_pem(dir + "/server.key", nullptr, srv_key) &&
                    write_pem(dir + "/other-ca.pem", other, nullptr);
    // Every object is freed whether or not the writes succeeded.
    X509_free(ca);
    X509_free(srv);
    X509_free(other);
    EVP_PKEY_free(ca_key);
    EVP_PKEY_free(srv_key);
    EVP_PKEY_free(other_key);
    return ok;
}

} // namespace authtest
