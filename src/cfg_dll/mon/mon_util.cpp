// Helpers of the monitor files: refusal texts, numbers, addresses, paths.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cfg_dll/mon/mon_internal.h"
#include "wv/aq_print.h"
#include "wv/comm.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_other.h"
#include "wv/os_file.h"

namespace wv::mon
{

namespace
{

// Formats into a 1,024-byte buffer, so longer text is cut, then prints it through "%s" so that any
// percent signs in the formatted text are not read as a format a second time.
void vsay(FILE *to, const char *fmt, va_list ap)
{
    char text[1024];
    vsnprintf(text, sizeof text, fmt, ap);
    aq_fprintf_inner(to, "%s", text);
}

} // namespace

void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsay(stderr, fmt, ap);
    va_end(ap);
}

void say_out(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsay(stdout, fmt, ap);
    va_end(ap);
}

void tell(const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    aq_fprintf_inner(stderr, "%s", text);
    // Only one trailing line end is removed, and only from the copy sent to the event log;
    // standard error has already received the text with it.
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n') {
        text[n - 1] = '\0';
    }
    elog_report_ex(ELOG_ERROR, "%s", text);
}

namespace
{

// With no caller buffer the text goes to the stream. With a buffer, the text and its terminator
// must both fit. For example, a size of 10 and a 10-character text give n = 10 >= 10, so the
// buffer is left empty and overflow is set. A size of 0 only sets overflow.
void sink_put(Sink &s, FILE *to, const char *fmt, va_list ap)
{
    char text[1024];
    int n = vsnprintf(text, sizeof text, fmt, ap);
    if (s.buf == nullptr) {
        aq_fprintf_inner(to, "%s", text);
        return;
    }
    if (n < 0 || uint32_t(n) >= s.size) {
        if (s.size > 0) {
            s.buf[0] = '\0';
        }
        s.overflow = true;
        return;
    }
    memcpy(s.buf, text, size_t(n) + 1);
}

} // namespace

void Sink::put(bool to_stdout, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    sink_put(*this, to_stdout ? stdout : stderr, fmt, ap);
    va_end(ap);
}

// Unlike put, err has no choice of stream: without a buffer the text always goes to standard
// error.
void Sink::err(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    sink_put(*this, stderr, fmt, ap);
    va_end(ap);
}

bool read_u32(char *text, uint32_t *out)
{
    if (ini_is_integer(text) == 0) {
        return false;
    }
    // A text made only of zeros, such as "000", is answered directly as 0 without reaching
    // strtoull.
    if (strspn(text, "0") == strlen(text)) {
        *out = 0;
        return true;
    }
    errno = 0;
    char *end = nullptr;
    // Base 0 gives "0x1F" = 31 and "017" = 15. "09" fails because 9 is not an octal digit, which
    // leaves end on a character other than the terminator.
    unsigned long long v = strtoull(text, &end, 0);
    // A value such as "4294967296" parses but is refused here because it exceeds 32 bits.
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull) {
        return false;
    }
    *out = uint32_t(v);
    return true;
}

int32_t key_row(const char *key, int32_t *kind)
{
    int32_t row = ini_get_other_ini_array_index(key);
    // kind is written only for a known key and a non-null pointer. An unknown key leaves it
    // untouched.
    if (row >= 0 && kind != nullptr) {
        *kind = ini_get_other_ini_info_by_index(row)->kind;
    }
    return row;
}

int32_t split_addr(const char *text, char *host, uint16_t *port)
{
    if (text == nullptr) {
        return kBadValue;
    }
    // The last colon is used so that the colons inside an IPv6 host stay in the host. A colon at
    // the very start means an empty host and is refused.
    const char *colon = strrchr(text, ':');
    if (colon == nullptr || colon == text) {
        return kBadValue;
    }
    const char *digits = colon + 1;
    size_t nd = strlen(digits);
    if (nd == 0 || nd > 5 || strspn(digits, "0123456789") != nd) {
        return kBadValue;
    }
    unsigned long p = strtoul(digits, nullptr, 10);
    // Five digits allow up to 99999, so this test also refuses 65535 and above.
    if (p > 65534) {
        return kBadValue;
    }
    std::string h(text, size_t(colon - text));
    // h cannot be empty here because the colon is not the first character. For example, "[::1]:80"
    // gives host "::1" and port 80.
    if (h[0] == '[') {
        if (h.size() < 2 || h.back() != ']') {
            return kBadValue;
        }
        h = h.substr(1, h.size() - 2);
        if (ipv6_validate(h.c_str()) == 0) {
            return kBadValue;
        }
    }
    // The 64-character limit applies after the brackets are removed.
    if (h.empty() || h.size() > 64) {
        return kBadValue;
    }
    memcpy(host, h.c_str(), h.size() + 1);
    *port = uint16_t(p);
    return 0;
}

bool path_value(const char *value, char *out)
{
    std::string v(value);
    if (v.empty() || is_valid_pathname(v.c_str(), 0) == 0) {
        return false;
    }
    // A lone "/" is kept as it is. Only one separator is cut, so "/a//" becomes "/a/".
    if (v.size() > 1 && (v.back() == '/' || v.back() == '\\')) {
        v.pop_back();
    }
    // The length is checked after the cut, so a 257-character path ending in a separator is still
    // accepted.
    if (v.size() > 256) {
        return false;
    }
    memcpy(out, v.c_str(), v.size() + 1);
    return true;
}

} // namespace wv::mon
