// gen_errcat: turns the error catalogue's data file (src/err/wverr_catalogue.tsv)
// into the C++ source of its two constant tables (src/err/wverr_table.cpp).
//
//   gen_errcat <catalogue.tsv> <output.cpp>
//
// A development tool: the generated source is committed, so building the
// library never runs it, and the library itself never needs iconv. The output
// depends on nothing but the input, so a fresh run must reproduce the
// committed file byte for byte.
//
// Exit status: 0 written, 1 the data file is refused (nothing is written),
// 2 usage or I/O failure.

#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "../common/gen_common.h"

namespace
{

using gen::Errors;
using gen::gb18030_char_len;
using gen::is_hex_digit;
using gen::parse_int32;
using gen::read_all;
using gen::split;
using gen::write_file;

constexpr int kTables = 2;
constexpr int kFields = 6;

struct Row {
    int32_t code;
    int table;
    int nargs;
    std::string en;
    std::string zh;
    std::string tw;
    std::string zh_gb;
    std::string tw_gb;
};

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool valid_utf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i < static_cast<size_t>(len)) {
            return false;
        }
        for (int k = 1; k < len; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (t & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

// Checks one text and counts its "%s". Returns an empty string when the text
// is acceptable, else the reason.
std::string check_text(std::string_view s, bool ascii_only, int &nargs)
{
    if (s.empty()) {
        return "empty text";
    }
    if (!valid_utf8(s)) {
        return "text is not valid UTF-8";
    }
    nargs = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            return "control character in text";
        }
        if (ascii_only && c >= 0x80) {
            return "English text must be ASCII";
        }
        if (c == '%') {
            // The texts are printf formats fed with text arguments only; any
            // other conversion would read an argument of the wrong type.
            if (i + 1 >= s.size() || s[i + 1] != 's') {
                return "'%' not followed by 's'";
            }
            ++nargs;
            ++i;
        }
    }
    return std::string();
}

class Gb18030
{
  public:
    Gb18030() : cd_(iconv_open("GB18030", "UTF-8")) {}
    ~Gb18030()
    {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    Gb18030(const Gb18030 &) = delete;
    Gb18030 &operator=(const Gb18030 &) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    bool convert(const std::string &in, std::string &out)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> src(in.begin(), in.end());
        // GB18030 takes at most 4 bytes for any character, never more than
        // UTF-8 needs for it times two.
        std::vector<char> dst(in.size() * 2 + 16);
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

// A C++ string literal holding exactly the bytes of s, in plain ASCII. With
// gb set, s is GB18030 and every byte of a multi-byte character is escaped,
// also a trail byte that happens to be printable ASCII; otherwise each byte
// outside printable ASCII is. A hex escape swallows every hex digit after it,
// so a plain digit or letter a-f that follows one starts a new literal piece.
void put_literal(std::string &out, std::string_view s, bool gb)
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

void parse_rows(const std::string &data, Errors &err, Gb18030 &gb, std::vector<Row> &rows)
{
    size_t line_no = 0;
    size_t pos = 0;
    bool have_prev = false;
    int32_t prev = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        size_t end = nl == std::string::npos ? data.size() : nl;
        std::string_view line(data.data() + pos, end - pos);
        pos = nl == std::string::npos ? data.size() : nl + 1;
        ++line_no;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string_view> f = split(line, '\t');
        if (f.size() != kFields) {
            err.at(line_no, "expected " + std::to_string(kFields) +
                                " tab-separated fields, found " + std::to_string(f.size()));
            continue;
        }
        Row r;
        int32_t v;
        if (!parse_int32(f[0], r.code)) {
            err.at(line_no, "code is not a 32-bit decimal integer");
            continue;
        }
        if (f[1] != "0" && f[1] != "1") {
            err.at(line_no, "table must be 0 or 1");
            continue;
        }
        r.table = f[1][0] - '0';
        if (!parse_int32(f[2], v) || v < 0 || v > 99) {
            err.at(line_no, "argument count must be 0 to 99");
            continue;
        }
        r.nargs = v;
        bool bad = false;
        const char *names[3] = {"English", "Simplified-Chinese", "Traditional-Chinese"};
        for (int k = 0; k < 3; ++k) {
            int n = 0;
            std::string why = check_text(f[3 + k], k == 0, n);
            if (!why.empty()) {
                err.at(line_no, std::string(names[k]) + " " + why);
                bad = true;
            } else if (n != r.nargs) {
                err.at(line_no, std::string(names[k]) + " text has " + std::to_string(n) +
                                    " \"%s\", argument count says " + std::to_string(r.nargs));
                bad = true;
            }
        }
        if (bad) {
            continue;
        }
        r.en = f[3];
        r.zh = f[4];
        r.tw = f[5];
        if (!gb.convert(r.zh, r.zh_gb) || !gb.convert(r.tw, r.tw_gb)) {
            err.at(line_no, "Chinese text has no GB18030 form");
            continue;
        }
        if (have_prev && r.code <= prev) {
            err.at(line_no, "code " + std::to_string(r.code) +
                                (r.code == prev ? " given twice" : " out of ascending order"));
            continue;
        }
        have_prev = true;
        prev = r.code;
        rows.push_back(std::move(r));
    }
}

std::string render(const std::vector<Row> &rows)
{
    std::string out;
    out += "// Generated by tools/gen_errcat from src/err/wverr_catalogue.tsv. Do not edit:\n"
           "// change the data file and regenerate (target gen_errcat_update).\n"
           "// clang-format off\n"
           "#include \"err/wverr_table.h\"\n";
    for (int t = 0; t < kTables; ++t) {
        size_t n = 0;
        for (const Row &r : rows) {
            n += r.table == t ? 1 : 0;
        }
        // The explicit bound makes a row count other than the header's a
        // compile error instead of silently zero-filled rows.
        out += "\nconst wverr_row wverr_rows_" + std::to_string(t) + "[" + std::to_string(n) +
               "] = {\n";
        for (const Row &r : rows) {
            if (r.table != t) {
                continue;
            }
            out += "    {" + std::to_string(r.code) + ", " + std::to_string(r.nargs) + ", ";
            put_literal(out, r.zh_gb, true);
            out += ", ";
            put_literal(out, r.tw_gb, true);
            out += ", ";
            put_literal(out, r.en, false);
            out += ", ";
            put_literal(out, r.zh, false);
            out += ", ";
            put_literal(out, r.tw, false);
            out += "},\n";
        }
        out += "};\n";
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: gen_errcat <catalogue.tsv> <output.cpp>\n");
        return 2;
    }
    std::string data;
    if (!read_all(argv[1], data)) {
        fprintf(stderr, "gen_errcat: cannot read %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    Gb18030 gb;
    if (!gb.ok()) {
        fprintf(stderr, "gen_errcat: this C library offers no UTF-8 to GB18030 conversion\n");
        return 2;
    }
    Errors err("gen_errcat", argv[1]);
    std::vector<Row> rows;
    parse_rows(data, err, gb, rows);
    for (int t = 0; t < kTables; ++t) {
        bool any = false;
        for (const Row &r : rows) {
            any = any || r.table == t;
        }
        if (!any) {
            err.file("table " + std::to_string(t) + " has no rows");
        }
    }
    if (err.count() > 0) {
        fprintf(stderr, "gen_errcat: %d fault(s); %s not written\n", err.count(), argv[2]);
        return 1;
    }
    if (!write_file(argv[2], render(rows))) {
        fprintf(stderr, "gen_errcat: cannot write %s: %s\n", argv[2], strerror(errno));
        return 2;
    }
    return 0;
}
