// Reads one operation a line and prints the library's answer, for the
// Python decimal oracle (xdec_oracle.py):
//   L 20|21                  working length (the xdec_max40 setting)
//   add|sub|mul|div|mod A B  -> code and the result's exponent text
//   text T                   -> the reader's code and the value's text
//   round X PREC SCALE       -> code and text
//   getint X PREC SCALE      -> code and the scaled integer
//   ulint X                  -> code and the unsigned integer
//   scaled N SCALE           -> code and text
//   rec A                    -> the stored form in hex
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <sstream>
#include <string>

#include "wv/calc_var.h"
#include "wv/xdec.h"

namespace
{

// Operands are exact values of up to 40 digits, read under the 40-digit
// limits whatever the working length of the operation.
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

std::string text(const xdec &v)
{
    char buf[XDEC_TEXT_MAX];
    uint32_t n = 0;
    if (xdec_to_char(&v, buf, sizeof buf, &n) != 0)
        return "?";
    return std::string(buf, n);
}

} // namespace

int main()
{
    std::ios::sync_with_stdio(false);
    std::string line;
    std::string out;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        std::string res;
        if (op == "L") {
            int l = 21;
            in >> l;
            global_calc_var.xdec_max40 = l == 21 ? 1 : 0;
            xdec_sys_init();
            res = "ok";
        } else if (op == "add" || op == "sub" || op == "mul" || op == "div" || op == "mod") {
            std::string a, b;
            in >> a >> b;
            const xdec x = read(a), y = read(b);
            xdec r = xdec_zero;
            int32_t code = 0;
            if (op == "add")
                code = xdec_add(&x, &y, &r);
            else if (op == "sub")
                code = xdec_sub(&x, &y, &r);
            else if (op == "mul")
                code = xdec_mul(&x, &y, &r);
            else if (op == "div")
                code = xdec_div(&x, &y, &r);
            else
                code = xdec_mod(&x, &y, &r);
            res = std::to_string(code) + " " + (code == 0 ? text(r) : "-");
        } else if (op == "text") {
            std::string t;
            in >> t;
            xdec r;
            const int32_t code = xdec_from_char(&r, t.data(), static_cast<uint32_t>(t.size()));
            res = std::to_string(code) + " " + (code == 0 ? text(r) : "-");
        } else if (op == "round") {
            std::string x;
            uint32_t prec = 0;
            int32_t scale = 0;
            in >> x >> prec >> scale;
            const xdec v = read(x);
            xdec r = xdec_zero;
            const int32_t code = xdec_round(&v, prec, scale, &r);
            res = std::to_string(code) + " " + text(r);
        } else if (op == "getint") {
            std::string x;
            uint16_t prec = 0, scale = 0;
            in >> x >> prec >> scale;
            const xdec v = read(x);
            int64_t r = 0;
            const int32_t code = xdec_get_dec_int64(&v, prec, scale, &r);
            res = std::to_string(code) + " " + (code == 0 ? std::to_string(r) : "-");
        } else if (op == "ulint") {
            std::string x;
            in >> x;
            const xdec v = read(x);
            uint64_t r = 0;
            const int32_t code = xdec_get_ulint64(&v, &r);
            res = std::to_string(code) + " " + (code == 0 ? std::to_string(r) : "-");
        } else if (op == "scaled") {
            long long n = 0;
            uint16_t scale = 0;
            in >> n >> scale;
            xdec r;
            const int32_t code = xdec_from_dec_int64(&r, n, scale);
            res = std::to_string(code) + " " + text(r);
        } else if (op == "rec") {
            std::string a;
            in >> a;
            const xdec v = read(a);
            uint8_t rec[21];
            uint16_t n = 0;
            (void)xdec_write_to_rec(&v, rec, &n);
            char hex[3];
            for (uint16_t i = 0; i < n; i++) {
                snprintf(hex, sizeof hex, "%02x", rec[i]);
                res += hex;
            }
        } else {
            fprintf(stderr, "unknown operation: %s\n", line.c_str());
            return 2;
        }
        out += res;
        out += '\n';
    }
    fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
