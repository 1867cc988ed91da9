// Shared by the multibyte text tests: a scope that configures the character
// set the way the host's start-up does (and puts the settings back), the
// Python oracle's lines, hex and exact-size buffers.
#pragma once

#include <stdio.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pub/mbs/mbs_internal.h"
#include "wv/calc_var.h"
#include "wv/mbs.h"
#include "wv_test.h"

namespace mbstest
{

// Maps the char_code values in kCodes to the codec name handed to the oracle script: 0 is gb18030,
// 1 is utf-8, and any other value is cp949.
inline const char *codec_of(int32_t char_code)
{
    return char_code == 0 ? "gb18030" : char_code == 1 ? "utf-8" : "cp949";
}

// Saves the whole global_calc_var while it lives, so each test sees one character set and the next
// test finds the earlier settings again. Copying is deleted so the restore runs only once.
class Charset
{
  public:
    explicit Charset(int32_t code, int32_t ext = 1, int32_t case_sensitive = 0)
        : saved_(global_calc_var)
    {
        global_calc_var.char_code = code;
        global_calc_var.ext_case_letters = ext;
        global_calc_var.case_sensitive = case_sensitive;
        // Both init calls run after the fields are set, and the destructor runs them again after
        // the restore, so whatever they set up follows the values in force at that moment.
        wv_init_mb_char_fun();
        wv_init_mb_char_fun_ex();
    }
    ~Charset()
    {
        global_calc_var = saved_;
        wv_init_mb_char_fun();
        wv_init_mb_char_fun_ex();
    }
    Charset(const Charset &) = delete;
    Charset &operator=(const Charset &) = delete;

  private:
    calc_var saved_;
};

// "-" stands for no bytes. Otherwise each pair of hex digits becomes one byte and a trailing odd
// digit is dropped, so "4a6" gives the single byte 0x4a. A pair that is not hex makes std::stoi
// throw.
inline std::string unhex(const std::string &h)
{
    std::string out;
    if (h == "-")
        return out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// Two lowercase digits per byte, high nibble first; the byte 0xA5 gives "a5".
inline std::string hex(const std::string &b)
{
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// "-" stands for an empty list. Otherwise the fields are decimal numbers split at commas, so
// "3,-1" gives {3, -1}.
inline std::vector<int32_t> ints(const std::string &f)
{
    std::vector<int32_t> out;
    if (f == "-")
        return out;
    std::stringstream ss(f);
    std::string x;
    while (std::getline(ss, x, ','))
        out.push_back(std::stoi(x));
    return out;
}

// The oracle's lines, each split at blanks.
inline std::vector<std::vector<std::string>> oracle(const char *kind, int32_t char_code, int seed,
                                                    int count)
{
    // The script is given the kind, the codec name, the seed and the count, and its standard
    // output is read one character at a time.
    std::string cmd = std::string("python3 ") + wvtest::source_dir() +
                      "/tests/pub/mbs/mbs_oracle.py " + kind + " " + codec_of(char_code) + " " +
                      std::to_string(seed) + " " + std::to_string(count);
    std::vector<std::vector<std::string>> lines;
    FILE *f = popen(cmd.c_str(), "r");
    if (f == nullptr) {
        ADD_FAILURE() << "cannot run " << cmd;
        return lines;
    }
    std::string cur;
    int c;
    while ((c = fgetc(f)) != EOF) {
        // Only a newline ends a line, so text after the last newline is dropped. The >> split
        // treats runs of blanks as one separator, so an empty line becomes an empty field vector.
        if (c == '\n') {
            std::stringstream ss(cur);
            std::vector<std::string> fields;
            std::string w;
            while (ss >> w)
                fields.push_back(w);
            lines.push_back(fields);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(c));
        }
    }
    // A non-zero exit status or no lines at all fails the test, but the lines read so far are
    // still returned.
    EXPECT_EQ(pclose(f), 0) << cmd;
    EXPECT_FALSE(lines.empty()) << cmd;
    return lines;
}

// A heap copy of exactly the given bytes, so that the sanitizers see any
// read past them.
class Exact
{
  public:
    // Copies the first n bytes of b, which may be fewer than b holds. For n of zero the buffer is
    // replaced by a zero-length allocation, so reading even one byte lands outside it.
    Exact(const std::string &b, size_t n) : n_(n), p_(new char[n == 0 ? 1 : n])
    {
        if (n != 0)
            memcpy(p_.get(), b.data(), n);
        if (n == 0)
            p_.reset(new char[0]);
    }
    explicit Exact(const std::string &b) : Exact(b, b.size()) {}
    char *get() { return p_.get(); }
    std::string str() const { return std::string(p_.get(), n_); }
    uint32_t size() const { return static_cast<uint32_t>(n_); }

  private:
    size_t n_;
    std::unique_ptr<char[]> p_;
};

// The three char codes the tests run over, in the order codec_of maps them.
inline const int32_t kCodes[] = {0, 1, 2};

} // namespace mbstest
