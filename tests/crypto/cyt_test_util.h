// Shared by the crypto tests: a fixture that starts the subsystem, hex
// helpers and a runner for the openssl command line.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv_test.h"

namespace cyttest
{

using Bytes = std::vector<uint8_t>;

inline Bytes hex(const std::string &text)
{
    Bytes out;
    std::string digits;
    for (char c : text)
        if (isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string to_hex(const uint8_t *p, size_t n)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::string to_hex(const Bytes &b)
{
    return to_hex(b.data(), b.size());
}

inline Bytes text_bytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// Runs a shell command and gives its standard output; the exit status in rc.
inline std::string run(const std::string &cmd, int *rc = nullptr)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    if (rc != nullptr)
        *rc = status;
    return out;
}

// Certificates made with the command line in dir: a CA ("ca"), another CA
// ("other"), and leaves signed by the CA: "rsa", "ec" (P-256), "sm2",
// "expired" (the EC key, ended yesterday) and "stranger" (the EC key signed
// by the other CA); each as name.pem and name.der. The output in case of
// failure; rc the exit status.
inline std::string make_certificates(const std::string &dir, int *rc)
{
    std::string script =
        "cd " + dir + " && " +
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 "
        "-subj /CN=test-ca && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 30 "
        "-subj /CN=other-ca && "
        "openssl req -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.csr -subj /CN=rsa-leaf && "
        "openssl x509 -req -in rsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out rsa.pem "
        "-days 10 && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ec.key "
        "-out ec.csr -subj /CN=ec-leaf && "
        "openssl x509 -req -in ec.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out ec.pem "
        "-days 10 && "
        "openssl x509 -req -in ec.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out "
        "expired.pem -days -1 && "
        "openssl x509 -req -in ec.csr -CA other.pem -CAkey other.key -CAcreateserial -out "
        "stranger.pem -days 10 && "
        "openssl genpkey -algorithm SM2 -out sm2.key && "
        "openssl req -new -key sm2.key -sm3 -sigopt distid:1234567812345678 -out sm2.csr "
        "-subj /CN=sm2-leaf && "
        "openssl x509 -req -in sm2.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out sm2.pem "
        "-days 10 -vfyopt distid:1234567812345678 && "
        "for c in ca rsa ec sm2 expired stranger; do "
        "openssl x509 -in $c.pem -outform DER -out $c.der || exit 1; done";
    return run("(" + script + ") 2>&1", rc);
}

// The subsystem started for each test and stopped after it.
class CytFixture : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_EQ(cyt_sys_init(&ctx_), 0); }
    void TearDown() override
    {
        cyt_set_check_flag(0);
        cyt_set_enc_type(1);
        cyt_sys_destroy(&ctx_);
    }
    sess_ctx ctx_{};
};

} // namespace cyttest
