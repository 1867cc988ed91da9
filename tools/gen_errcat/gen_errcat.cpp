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

using gen::Converter;
using gen::Errors;
using gen::parse_int32;
using gen::split;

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

void parse_rows(const std::string &data, Errors &err, Converter &gb, std::vector<Row> &rows)
{
    bool have_prev = false;
    int32_t prev = 0;
    gen::Lines lines(data);
    std::string_view line;
    while (lines.next(line)) {
        const size_t line_no = lines.number();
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
            gen::put_row(
                out, std::to_string(r.code) + ", " + std::to_string(r.nargs) + ", ",
                {{r.zh_gb, true}, {r.tw_gb, true}, {r.en, false}, {r.zh, false}, {r.tw, false}});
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
    if (!gen::read_input("gen_errcat", argv[1], data)) {
        return 2;
    }
    Converter gb("GB18030", "UTF-8");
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
        err.summary(std::string(argv[2]) + " not written");
        return 1;
    }
    if (!gen::write_output("gen_errcat", argv[2], render(rows))) {
        return 2;
    }
    return 0;
}
