// Helpers of the small configuration files: refusal texts, numbers and
// default paths.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cfg_dll/misc/misc_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"

namespace wv::misc
{

int32_t g_cpu_num_override = 0;

void say(const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    aq_fprintf_inner(stderr, "%s", text);
}

void tell(int32_t level, const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    aq_fprintf_inner(stderr, "%s", text);
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n') {
        text[n - 1] = '\0';
    }
    elog_report_ex(level, "%s", text);
}

bool read_u32(char *text, uint32_t *out)
{
    if (ini_is_integer(text) == 0) {
        return false;
    }
    // Base 0 takes a leading 0 as octal: "08" stops at the 8 and is refused
    // here rather than read as 0.
    errno = 0;
    char *end = nullptr;
    unsigned long long v = strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull) {
        return false;
    }
    *out = uint32_t(v);
    return true;
}

std::string file_path(const char *given, const char *name)
{
    if (given != nullptr) {
        // Cut, a longer path could name another file: it is refused instead.
        return strnlen(given, 257) > 256 ? std::string() : std::string(given);
    }
    const char *dir = ini_get_str_value(nullptr, WVINI_IDX_CONFIG_PATH);
    if (dir == nullptr || dir[0] == '\0') {
        return name;
    }
    return std::string(dir) + "/" + name;
}

} // namespace wv::misc
