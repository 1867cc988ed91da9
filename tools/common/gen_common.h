// Pieces the generators of committed tables share: error reporting against
// the data file, whole-file reads, strict integers, GB18030 character
// lengths, field splitting and the write-beside-then-rename of the output.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace gen
{

// Reports a refused line and remembers that the run failed; the tool goes on
// so that one run lists every fault of the file.
class Errors
{
  public:
    Errors(const char *tool, const char *path) : tool_(tool), path_(path) {}

    void at(size_t line, const std::string &msg)
    {
        fprintf(stderr, "%s: %s:%zu: %s\n", tool_, path_, line, msg.c_str());
        ++count_;
    }
    void file(const std::string &msg)
    {
        fprintf(stderr, "%s: %s: %s\n", tool_, path_, msg.c_str());
        ++count_;
    }
    int count() const { return count_; }

  private:
    const char *tool_;
    const char *path_;
    int count_ = 0;
};

inline bool read_all(const char *path, std::string &out)
{
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

// Strict decimal integer: optional '-', then 1 to 10 digits, within int32.
inline bool parse_int32(std::string_view s, int32_t &out)
{
    bool neg = !s.empty() && s[0] == '-';
    std::string_view digits = neg ? s.substr(1) : s;
    if (digits.empty() || digits.size() > 10) {
        return false;
    }
    int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    if (neg) {
        v = -v;
    }
    if (v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    out = static_cast<int32_t>(v);
    return true;
}

inline bool is_hex_digit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Byte length of the GB18030 character that starts at s[i]: 1 for ASCII,
// 4 when the second byte is a digit, else 2 (cut short at the end of s).
inline size_t gb18030_char_len(std::string_view s, size_t i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || i + 1 >= s.size()) {
        return 1;
    }
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    size_t len = (d >= '0' && d <= '9') ? 4 : 2;
    return len < s.size() - i ? len : s.size() - i;
}

inline std::vector<std::string_view> split(std::string_view line, char sep)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t p = line.find(sep, start);
        if (p == std::string_view::npos) {
            parts.push_back(line.substr(start));
            return parts;
        }
        parts.push_back(line.substr(start, p - start));
        start = p + 1;
    }
}

// Writes beside the target and renames, so a failed run never leaves a
// half-written table in the source tree.
inline bool write_file(const char *path, const std::string &text)
{
    std::string tmp = std::string(path) + ".tmp." + std::to_string(getpid());
    FILE *f = fopen(tmp.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    if (ok && rename(tmp.c_str(), path) != 0) {
        ok = false;
    }
    if (!ok) {
        unlink(tmp.c_str());
    }
    return ok;
}

} // namespace gen
