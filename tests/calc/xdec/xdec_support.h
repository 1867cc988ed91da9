// Helpers of the decimal tests: values from text, their texts and stored
// bytes, and a guard that puts the settings and limits back.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "wv/calc_var.h"
#include "wv/xdec.h"

namespace xdtest
{

inline xdec dec(const std::string &text)
{
    xdec v;
    memset(&v, 0xAB, sizeof v);
    const int32_t code = xdec_from_char(&v, text.data(), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(code, 0) << "reading " << text;
    return v;
}

inline std::string text(const xdec &v)
{
    char buf[XDEC_TEXT_MAX];
    uint32_t n = 0;
    EXPECT_EQ(xdec_to_char(&v, buf, sizeof buf, &n), 0);
    return std::string(buf, n);
}

// s written n times: the long digit strings of the cases.
inline std::string rep(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

inline std::vector<uint8_t> bytes(const xdec &v)
{
    return std::vector<uint8_t>(v.value, v.value + v.len);
}

// Same number and same stored form.
inline bool same(const xdec &a, const xdec &b)
{
    return a.len == b.len && memcmp(a.value, b.value, a.len) == 0 && a.sign == b.sign &&
           a.weight == b.weight && a.ndigits == b.ndigits && a.rscale == b.rscale;
}

// Restores the settings and the two length limits.
class LimitsGuard
{
  public:
    LimitsGuard() : var_(global_calc_var), max_(g_xdec_max_len), calc_(g_xdec_calcing_len) {}
    ~LimitsGuard()
    {
        global_calc_var = var_;
        g_xdec_max_len = max_;
        g_xdec_calcing_len = calc_;
    }
    // The 38-digit setting.
    static void use38()
    {
        global_calc_var.xdec_max40 = 0;
        xdec_sys_init();
    }

  private:
    calc_var var_;
    int32_t max_;
    int32_t calc_;
};

} // namespace xdtest
