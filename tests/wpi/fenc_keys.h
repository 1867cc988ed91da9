// Keys of the column-encryption tests, made once by the openssl command,
// and the column keys it wraps with them.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "wpi/wire/wpi_fenc.h"
#include "wv_test.h"

namespace fenctest
{

using Bytes = std::vector<uint8_t>;

inline std::string sh(const std::string &cmd, int *rc)
{
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        *rc = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *rc = pclose(p);
    return out;
}

// The keys of every test, made once: an RSA key, an SM2 key, an RSA key
// protected by a pass phrase, and a file that is no key.
class Keys
{
  public:
    Keys()
    {
        int rc = 0;
        const std::string d = dir_.path();
        log_ = sh("openssl genrsa -out " + d +
                      "/rsa.pem 2048 && openssl genpkey -algorithm SM2 -out " + d +
                      "/sm2.pem && openssl genrsa -aes128 -passout pass:secret -out " + d +
                      "/locked.pem 2048",
                  &rc);
        ok_ = rc == 0 && wvtest::write_file(d + "/junk.pem", "-----BEGIN NOTHING-----\n");
    }
    bool ok() const { return ok_; }
    const std::string &log() const { return log_; }
    std::string file(const std::string &n) const { return dir_.file(n); }

    // The plain bytes wrapped with the public half of the key file, with the
    // padding the client unwraps with (OAEP) unless told otherwise.
    Bytes wrap(const std::string &key, const Bytes &plain, const std::string &opts = "") const
    {
        wvtest::TempDir t;
        std::string in = t.file("in"), out = t.file("out");
        EXPECT_TRUE(wvtest::write_file(in, std::string(plain.begin(), plain.end())));
        int rc = 0;
        std::string msg = sh("openssl pkeyutl -encrypt -inkey " + file(key) + " " +
                                 (opts.empty() ? "-pkeyopt rsa_padding_mode:oaep" : opts) +
                                 " -in " + in + " -out " + out,
                             &rc);
        EXPECT_EQ(rc, 0) << msg;
        std::string w = wvtest::read_file(out);
        return Bytes(w.begin(), w.end());
    }

  private:
    wvtest::TempDir dir_;
    std::string log_;
    bool ok_ = false;
};

inline const Keys &keys()
{
    static Keys k;
    return k;
}

// Field encryption started afresh in `dir`, an empty "./femks" made there;
// *old_cwd is the directory left, for the way back.
inline void enter_key_dir(const std::string &dir, std::string *old_cwd)
{
    wpi_fenc_deinit();
    ASSERT_EQ(wpi_fenc_init(), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    *old_cwd = cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(mkdir("femks", 0700), 0);
}

// Copies a key file of the suite under a master-key file name.
inline void place_key(const std::string &key, const std::string &as)
{
    ASSERT_TRUE(wvtest::write_file("femks/" + as, wvtest::read_file(keys().file(key))));
}

inline std::string to_hex(const Bytes &b)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s.push_back(d[c >> 4]);
        s.push_back(d[c & 15]);
    }
    return s;
}

// What `openssl enc` makes of the bytes: the oracle of value encryption.
inline Bytes openssl_enc(const std::string &cipher, const Bytes &key, const std::string &iv_hex,
                         const Bytes &in, bool decrypt = false)
{
    wvtest::TempDir t;
    std::string f = t.file("in"), g = t.file("out");
    EXPECT_TRUE(wvtest::write_file(f, std::string(in.begin(), in.end())));
    int rc = 0;
    std::string msg =
        sh("openssl enc " + std::string(decrypt ? "-d " : "") + "-" + cipher + " -K " +
               to_hex(key) + (iv_hex.empty() ? "" : " -iv " + iv_hex) + " -in " + f + " -out " + g,
           &rc);
    EXPECT_EQ(rc, 0) << msg;
    std::string out = wvtest::read_file(g);
    return Bytes(out.begin(), out.end());
}

} // namespace fenctest
