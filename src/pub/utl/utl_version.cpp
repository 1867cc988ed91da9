// Version texts and numbers, and the stamps of the library's build description.
#include <stdio.h>
#include <string.h>

#include "pub/utl/utl_build.h"
#include "pub/utl/utl_version_internal.h"
#include "wv/utl_version.h"
#include "wv/aq_print.h"

namespace
{

// Digits from p up to end into a value that must stay within limit after
// every digit; false for any other character or a value beyond it.
bool read_part(const char *p, const char *end, uint32_t limit, uint32_t &value)
{
    // Checking after each digit keeps v from overflowing: with limit 99, "100" fails at its third
    // digit. An empty range passes with value 0.
    uint32_t v = 0;
    for (; p < end; p++) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(*p - '0');
        if (v > limit)
            return false;
    }
    value = v;
    return true;
}

// The compile stamp: "%02d%d-%s%s%s-%s-%s" from 3, the version number, the
// build date's year, month and day, the build number and the host number.
int32_t compile_stamp(char *buf, size_t capacity)
{
    using wv::version::kBuildDescription;
    // The date copy is split in place at its dots, and year, month and day point into it. They are
    // printed without separators, so "aaaa.bb.cc" becomes "aaaabbcc".
    char date[UTL_BUILD_DATE_LEN] = "";
    char svn[UTL_BUILD_SVN_LEN] = "";
    utl_get_build_date(kBuildDescription, date);
    utl_get_build_svn(kBuildDescription, svn);
    const char *year = date;
    const char *month = "";
    const char *day = "";
    if (char *dot = strchr(date, '.')) {
        *dot = '\0';
        month = dot + 1;
        if (char *dot2 = strchr(dot + 1, '.')) {
            *dot2 = '\0';
            day = dot2 + 1;
        }
    }
    // The 3 prints as "03". The return value is the length snprintf reports, which can exceed
    // capacity when the text was cut.
    int n = snprintf(buf, capacity, "%02d%d-%s%s%s-%s-%s", 3,
                     static_cast<int32_t>(utl_global_version_to_number()), year, month, day, svn,
                     wv::version::kBuildHostNo);
    return n < 0 ? 0 : n;
}

} // namespace

namespace wv::version
{

int32_t tool_version_line(char *buf, size_t capacity)
{
    // A stamp too long for this buffer is cut; the line is still written.
    char stamp[UTL_COMPILE_SSN_LEN];
    compile_stamp(stamp, sizeof stamp);
    int n = snprintf(buf, capacity, "version: %s Pack%d\n", stamp, kPackNo);
    return n < 0 ? 0 : n;
}

} // namespace wv::version

const char *utl_build_description(void)
{
    return wv::version::kBuildDescription;
}

extern "C" {

int32_t utl_tool_print_version(void)
{
    // The 32 extra bytes hold "version: ", " Pack", the pack number and the newline that surround
    // the stamp.
    char line[UTL_COMPILE_SSN_LEN + 32];
    wv::version::tool_version_line(line, sizeof line);
    aq_printf_inner("%s", line);
    return 0;
}

uint32_t utl_version_to_number(const char *text)
{
    if (text == nullptr)
        return 0;
    const char *p = text;
    // The 'V' prefix is optional.
    if (*p == 'V')
        p++;
    uint32_t parts[3];
    for (uint32_t &part : parts) {
        const char *dot = strchr(p, '.');
        if (dot == nullptr || !read_part(p, dot, 99, part))
            return 0;
        p = dot + 1;
    }
    const char *dash = strchr(p, '-');
    uint32_t build;
    if (dash == nullptr || !read_part(p, dash, 9999, build))
        return 0;
    return parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | (build & 0xFF);
}

char *utl_number_to_version(uint32_t number, char *buf)
{
    if (buf == nullptr)
        return nullptr;
    snprintf(buf, UTL_VERSION_TEXT_LEN, "V%u.%u.%u.%u", number >> 24, (number >> 16) & 0xFF,
             (number >> 8) & 0xFF, number & 0xFF);
    return buf;
}

uint32_t utl_global_version_to_number(void)
{
    return utl_version_to_number(wv::version::kBuildDescription);
}

int32_t utl_get_build_date(const char *text, char *out)
{
    if (text == nullptr || out == nullptr)
        return 0;
    const char *open = strchr(text, '(');
    // The '-' is only checked to exist; the length of the copy is set by UTL_BUILD_DATE_LEN alone.
    if (open == nullptr || strchr(open + 1, '-') == nullptr)
        return 0;
    size_t n = strnlen(open + 1, UTL_BUILD_DATE_LEN - 1);
    memcpy(out, open + 1, n);
    out[n] = '\0';
    return 1;
}

int32_t utl_get_build_svn(const char *text, char *out)
{
    if (text == nullptr || out == nullptr)
        return 0;
    const char *open = strchr(text, '(');
    if (open == nullptr)
        return 0;
    const char *dash = strchr(open + 1, '-');
    if (dash == nullptr)
        return 0;
    const char *start = dash + 1;
    // The build number ends at the next '-', or at ')' when there is none. A number too long to
    // fit with its terminator is refused.
    const char *end = strchr(start, '-');
    if (end == nullptr)
        end = strchr(start, ')');
    if (end == nullptr)
        return 0;
    size_t n = static_cast<size_t>(end - start);
    if (n >= UTL_BUILD_SVN_LEN)
        return 0;
    memcpy(out, start, n);
    out[n] = '\0';
    return 1;
}

int32_t utl_get_compile_ssn(char *buf)
{
    if (buf == nullptr)
        return 0;
    // buf must hold UTL_COMPILE_SSN_LEN bytes.
    return compile_stamp(buf, UTL_COMPILE_SSN_LEN);
}

int32_t wv_version_check_bug657435(int16_t code, int32_t version)
{
    // Returns 1 only for code 120 together with this single version value.
    return code == 120 && static_cast<uint32_t>(version) == 0x0701081Au ? 1 : 0;
}

int32_t wv_version_check_bug675638(int16_t code, int32_t version)
{
    // Returns 1 for code 116 with any version except this one.
    return code == 116 && static_cast<uint32_t>(version) != 0x0701080Cu ? 1 : 0;
}

} // extern "C"
