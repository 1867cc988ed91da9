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
