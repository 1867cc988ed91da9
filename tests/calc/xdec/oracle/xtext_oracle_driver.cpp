// Reads one operation a line and prints the library's answer, for the
// Python oracle of the decimal text, integers, fitting, powers and binary
// texts (xtext_oracle.py):
//   L 20|21            working length
//   c2 X LIMIT         -> code and the canonical text (limit LIMIT)
//   i64 X | i32 X      -> code and the rounded integer
//   dir X              -> code, the truncated integer and the sign character
//   seq X              -> code, high and low words
//   fmt X P S          -> fit result, its code, xdec_format's code, the text
//   prec X P S         -> xdec_from_char_with_len_prec2's code and text
//   trunc X N          -> the text truncated to N places
//   pow X N            -> code and the canonical text
//   b64 HEX            -> base64 of the bytes
//   hex HEX            -> nbin_to_char_without_ox of the bytes
//   unhex TEXT         -> code and the bytes read back (lower-case hex)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "wv/calc_var.h"
#include "wv/nbin.h"
#include "wv/num_text.h"
#include "wv/xdec_cast.h"

namespace
{

xdec read(const std::string &t)
{
    xdec v;
    const int32_t max_len = g_xdec_max_len, calc_len = g_xdec_calcing_len;
    g_xdec_max_len = 40;
    g_xdec_calcing_len = 21;
    const int32_t code = xdec_from_char(&v, t.data(), static_cast<uint32_t>(t.size()));
    g_xdec_max_len = max_len;
    g_xdec_calcing_len = calc_len;
    if (code != 0) {
        fprintf(stderr, "operand not read: %s\n", t.c_str());
        exit(2);
    }
    return v;
}

std::string canon(const xdec &v)
{
    char buf[256];
    uint32_t n = 0;
    if (xdec_to_char2(&v, buf, 200, &n) != 0)
        return "?";
    return std::string(buf, n);
}

std::vector<uint8_t> unhex(const std::string &h)
{
    std::vector<uint8_t> b(h.size() / 2);
    uint32_t n = 0;
    if (h.size() >= 2 &&
        nbin_from_char_low_with_len(h.data(), static_cast<uint32_t>(h.size()), b.data(), &n) != 0) {
        fprintf(stderr, "bad hex operand\n");
        exit(2);
    }
    return b;
}

} // namespace

int main()
{
    std::ios::sync_with_stdio(false);
    std::string line, out;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, a;
        in >> op >> a;
        std::ostringstream r;
        if (op == "L") {
            g_xdec_calcing_len = atoi(a.c_str());
            g_xdec_max_len = g_xdec_calcing_len == 21 ? 40 : 38;
            continue;
        } else if (op == "c2") {
            uint32_t limit = 0;
            in >> limit;
            const xdec v = read(a);
            std::vector<char> buf(limit + 1);
            uint32_t n = 0;
            const int32_t code = xdec_to_char2(&v, buf.data(), limit, &n);
            r << code << ' ' << (code == 0 ? std::string(buf.data(), n) : "-");
        } else if (op == "i64") {
            const xdec v = read(a);
            int64_t x = 0;
            const int32_t code = xdec_get_int64(&v, &x);
            r << code << ' ' << (code == 0 ? x : 0);
        } else if (op == "i32") {
            const xdec v = read(a);
            int32_t x = 0;
            const int32_t code = xdec_get_int(&v, &x);
            r << code << ' ' << (code == 0 ? x : 0);
        } else if (op == "dir") {
            const xdec v = read(a);
            int64_t x = 0;
            char s = '?';
            const int32_t code = xdec_get_int64_directly(&v, &x, &s);
            r << code << ' ' << (code >= 0 ? x : 0) << ' ' << s;
        } else if (op == "seq") {
            const xdec v = read(a);
            uint64_t h = 0, l = 0;
            const int32_t code = xdec_to_extd_seq(&v, &h, &l);
            r << code << ' ' << (code == 0 ? h : 0) << ' ' << (code == 0 ? l : 0);
        } else if (op == "fmt") {
            uint32_t p = 0, s = 0;
            in >> p >> s;
            xdec v = read(a);
            int32_t code = 0;
            const int32_t fits = xdec_check_format(&v, p, s, &code);
            const int32_t fcode = xdec_format(&v, p, s);
            r << fits << ' ' << code << ' ' << fcode << ' ' << canon(v);
        } else if (op == "prec") {
            uint32_t p = 0, s = 0;
            in >> p >> s;
            // The operand is read as text by the constructor itself.
            xdec v;
            const int32_t code = xdec_from_char_with_len_prec2(
                a.data(), static_cast<uint32_t>(a.size()), static_cast<uint8_t>(p),
                static_cast<uint8_t>(s), '.', &v);
            r << code << ' ' << (code == 0 ? canon(v) : "-");
        } else if (op == "trunc") {
            int32_t n = 0;
            in >> n;
            const xdec v = read(a);
            xdec o;
            (void)xdec_trunc_scale_with_pos(&v, n, &o);
            r << canon(o);
        } else if (op == "pow") {
            int32_t n = 0;
            in >> n;
            const xdec v = read(a);
            xdec o;
            const int32_t code = xdec_pow(&v, n, &o);
            r << code << ' ' << (code == 0 ? canon(o) : "-");
        } else if (op == "b64") {
            const std::vector<uint8_t> b = unhex(a == "-" ? "" : a);
            std::vector<char> t((b.size() + 2) / 3 * 4 + 1);
            const uint32_t n = base64_encode(b.data(), static_cast<uint32_t>(b.size()), t.data(),
                                             static_cast<uint32_t>(t.size()));
            r << (n == 0 && !b.empty() ? "-" : std::string(t.data(), n));
        } else if (op == "hex") {
            const std::vector<uint8_t> b = unhex(a);
            std::vector<char> t(2 * b.size() + 3);
            (void)nbin_to_char_without_ox(b.data(), static_cast<uint32_t>(b.size()), t.data());
            r << t.data();
        } else if (op == "unhex") {
            std::vector<uint8_t> b(a.size() / 2 + 1);
            uint32_t n = 0;
            const int32_t code =
                nbin_from_char_ex2(a.data(), static_cast<uint32_t>(a.size()), 0, b.data(), 0, &n);
            r << code << ' ';
            static const char digits[] = "0123456789abcdef";
            for (uint32_t i = 0; i < n; i++)
                r << digits[b[i] >> 4] << digits[b[i] & 15];
        } else {
            fprintf(stderr, "unknown operation: %s\n", op.c_str());
            return 2;
        }
        out += r.str();
        out += '\n';
    }
    fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
