// Texts converted by the C library's iconv, as the reference that the
// library's own code-page conversions are checked against.
#pragma once

#include <iconv.h>

#include <string>

namespace wvtest
{

// text converted from one iconv code set to another; "<no iconv>" when the
// pair is unknown, "<bad text>" when the text does not convert.
inline std::string iconv_text(const char *to, const char *from, const std::string &text)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no iconv>";
    std::string in = text;
    std::string out(in.size() * 4 + 8, '\0');
    char *ip = in.data();
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return "<bad text>";
    out.resize(out.size() - ol);
    return out;
}

// A UTF-8 text in GB18030 and in Big5.
inline std::string gb(const std::string &utf8)
{
    return iconv_text("GB18030", "UTF-8", utf8);
}
inline std::string big5(const std::string &utf8)
{
    return iconv_text("BIG5", "UTF-8", utf8);
}

} // namespace wvtest
