// Certificates for the TLS tests, made with OpenSSL's API in the test
// process: a CA, a second CA nobody trusts, server certificates (for
// localhost and 127.0.0.1, or a wrong name, expired, not yet valid, from the
// unknown CA) and client certificates by common name, keys plain or
// encrypted. Everything is written as PEM into directories laid out as the
// client ("ca-cert.pem", "client-cert.pem", "client-key.pem") and the server
// ("ca-cert.pem", "server-cert.pem", "server-key.pem") read them.
#pragma once

#include <string>

namespace tlstest
{

enum class ServerCert { Good, Expired, NotYetValid, UnknownIssuer, WrongName };

class Pki
{
  public:
    Pki();
    ~Pki();
    Pki(const Pki &) = delete;
    Pki &operator=(const Pki &) = delete;

    // Writes a server directory; false on failure.
    bool write_server(const std::string &dir, ServerCert kind) const;
    // Writes a client directory with a certificate for cn, its key encrypted
    // with password when that is not empty; with_ca false leaves out
    // "ca-cert.pem".
    bool write_client(const std::string &dir, const std::string &cn,
                      const std::string &password = "", bool with_ca = true) const;
    // The trusted CA alone.
    bool write_ca(const std::string &path) const;

  private:
    struct Impl;
    Impl *impl_;
};

} // namespace tlstest
