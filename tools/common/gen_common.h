// Pieces the generators of committed tables share: error reporting against
// the data file, whole-file reads, the data file's lines, strict integers,
// GB18030 character lengths, iconv conversion, field splitting, C string
// literals and the write-beside-then-rename of the output.
#pragma once

#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <initializer_list>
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
    // The closing line of a refused run; `outcome` says what was not written.
    void summary(const std::string &outcome) const
    {
        fprintf(stderr, "%s: %d fault(s); %s\n", tool_, count_, outcome.c_str());
    }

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

// Reads the data file, or says why not.
inline bool read_input(const char *tool, const char *path, std::string &out)
{
    if (read_all(path, out)) {
        return true;
    }
    fprintf(stderr, "%s: cannot read %s: %s\n", tool, path, strerror(errno));
    return false;
}

// The lines of a data file that hold something: empty lines and '#'
// comments are passed over, but counted, so that number() is the line
// number of the last line returned.
class Lines
{
  public:
    explicit Lines(std::string_view text) : text_(text) {}

    bool next(std::string_view &line)
    {
        while (pos_ < text_.size()) {
            size_t nl = text_.find('\n', pos_);
            size_t end = nl == std::string_view::npos ? text_.size() : nl;
            line = text_.substr(pos_, end - pos_);
            pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
            ++number_;
            if (!line.empty() && line[0] != '#') {
                return true;
            }
        }
        return false;
    }
    size_t number() const { return number_; }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    size_t number_ = 0;
};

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

// One iconv direction; a text converts whole or not at all.
class Converter
{
  public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    bool convert(const std::string &in, std::string &out)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> src(in.begin(), in.end());
        // No character of the encodings the tools write takes more than four
        // times its UTF-8 bytes.
        std::vector<char> dst(in.size() * 4 + 16);
        char *ip = src.data();
        size_t il = src.size();
        char *op = dst.data();
        size_t ol = dst.size();
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) {
            return false;
        }
        if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) {
            return false;
        }
        out.assign(dst.data(), static_cast<size_t>(op - dst.data()));
        return true;
    }

  private:
    iconv_t cd_;
};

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

// A C++ string literal holding exactly the bytes of s, in plain ASCII. With
// gb set, s is GB18030 and every byte of a multi-byte character is escaped,
// also a trail byte that happens to be printable ASCII; otherwise each byte
// outside printable ASCII is. A hex escape swallows every hex digit after it,
// so a plain digit or letter a-f that follows one starts a new literal piece.
inline void put_literal(std::string &out, std::string_view s, bool gb)
{
    out += '"';
    bool after_hex = false;
    size_t i = 0;
    while (i < s.size()) {
        size_t len = gb ? gb18030_char_len(s, i) : 1;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (len == 1 && c >= 0x20 && c < 0x7F) {
            if (c == '"' || c == '\\' || c == '?') {
                // '?' too, so that no sequence of the text reads as a trigraph.
                out += '\\';
            } else if (after_hex && is_hex_digit(c)) {
                out += "\" \"";
            }
            out += static_cast<char>(c);
            after_hex = false;
        } else {
            for (size_t k = 0; k < len; ++k) {
                char b[8];
                snprintf(b, sizeof b, "\\x%02x", static_cast<unsigned char>(s[i + k]));
                out += b;
            }
            after_hex = true;
        }
        i += len;
    }
    out += '"';
}

// One row of a generated table of texts: "    {", the prefix (the row's
// other fields with their separators), the literals separated by ", ", and
// "},".
struct Literal {
    std::string_view text;
    bool gb; // as put_literal's
};
inline void put_row(std::string &out, const std::string &prefix,
                    std::initializer_list<Literal> literals)
{
    out += "    {" + prefix;
    const char *sep = "";
    for (const Literal &l : literals) {
        out += sep;
        put_literal(out, l.text, l.gb);
        sep = ", ";
    }
    out += "},\n";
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

// write_file, or says why not.
inline bool write_output(const char *tool, const char *path, const std::string &text)
{
    if (write_file(path, text)) {
        return true;
    }
    fprintf(stderr, "%s: cannot write %s: %s\n", tool, path, strerror(errno));
    return false;
}

} // namespace gen
