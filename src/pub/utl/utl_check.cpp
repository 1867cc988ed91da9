// Checks of integer texts, names, addresses and passwords, and two facts about
// the host. Nothing here logs or pushes on the error stack.
#include "wv/utl_check.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "pub/utl/utl_internal.h"
#include "wv/wv_ecode.h"

namespace
{

bool is_hex_digit(char c)
{
    return wv::is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Valid only for a hex digit. Letters are folded to lower case by setting bit 0x20, so 'B' (0x42)
// becomes 'b' and gives 11.
int hex_value(char c)
{
    if (wv::is_digit(c))
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// p[1] is read only when p[0] is '0', so a one-character text ends the test at its terminator.
bool has_hex_prefix(const char *p)
{
    return p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

// Cuts trailing blanks in place; returns the remaining length.
size_t cut_trailing_blanks(char *text)
{
    // Only spaces are cut, not tabs, and the text is changed in place.
    size_t len = strlen(text);
    while (len > 0 && text[len - 1] == ' ')
        text[--len] = '\0';
    return len;
}

// The bounded test shared by the 16-bit and 64-bit checks. A text as long as
// the bound is compared as text with the largest value; longer ones fail.
// The length is taken after the blanks are cut, so that a trailing blank does
// not turn a short value into a comparison at full length.
int32_t valid_bounded(char *text, size_t hex_len, const char *hex_max, size_t dec_len,
                      const char *dec_max)
{
    // A '-' anywhere rejects the text, as both callers check unsigned ranges.
    if (text == nullptr || strchr(text, '-') != nullptr)
        return 0;
    if (!utl_is_integer(text))
        return 0;
    // utl_is_integer has already cut trailing blanks from text, so this is the length of the value
    // alone.
    size_t len = strlen(text);
    if (has_hex_prefix(text)) {
        // "0xFFF" (5 bytes) passes on length. "0xfff0" compares case-insensitively with "0xFFFF"
        // and passes. "0x10000" (7 bytes) fails.
        if (len < hex_len)
            return 1;
        return len == hex_len && strcasecmp(text, hex_max) <= 0;
    }
    // "65536" has length 5 but compares above "65535" and fails; "9999" passes on length alone.
    if (len < dec_len)
        return 1;
    return len == dec_len && strcmp(text, dec_max) <= 0;
}

// Printable ASCII punctuation: 0x21, 0x23 to 0x2F, 0x3A to 0x40, 0x5B to 0x60 and 0x7B to 0x7E.
// The double quote (0x22) and the space are not in the set.
bool is_special(uint8_t c)
{
    return c == '!' || (c >= 0x23 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

} // namespace

extern "C" {

// Accepts an optional sign, an optional 0x prefix, then hex digits only. Trailing blanks are cut
// from the caller's text, and a leading blank fails the digit loop.
int32_t utl_is_integer(char *text)
{
    if (text == nullptr)
        return 0;
    if (cut_trailing_blanks(text) == 0)
        return 0;
    const char *p = text;
    if (*p == '+' || *p == '-')
        p++;
    if (has_hex_prefix(p))
        p += 2;
    if (*p == '\0')
        return 0; // a lone sign or a lone prefix
    // Hex letters pass here even without the prefix, and strtol with base 0 then decides. "12ab"
    // stops after 12 and passes because end moved; "ab" parses nothing, leaves end at text and
    // fails.
    for (const char *q = p; *q != '\0'; q++) {
        if (!is_hex_digit(*q))
            return 0;
    }
    char *end = nullptr;
    long v = strtol(text, &end, 0);
    return v != 0 || end != text;
}

int32_t utl_is_valid_usint(char *text)
{
    return valid_bounded(text, 6, "0xFFFF", 5, "65535");
}

// The bound is the signed 64-bit maximum, so 9223372036854775808 fails on comparison.
int32_t utl_is_valid_ulint64(char *text)
{
    return valid_bounded(text, 18, "0x7FFFFFFFFFFFFFFF", 19, "9223372036854775807");
}

// Returns 0 and sets *ok to 0 when the text fails utl_is_valid_ulint64; ok may be null. That check
// has cut trailing blanks, so the loops below stop at the terminator.
uint64_t utl_str_to_ulint64(char *text, int32_t *ok)
{
    if (!utl_is_valid_ulint64(text)) {
        if (ok != nullptr)
            *ok = 0;
        return 0;
    }
    if (ok != nullptr)
        *ok = 1;
    const char *p = text;
    // A '-' was already rejected, so only '+' can come before the digits.
    if (*p == '+')
        p++;
    uint64_t v = 0;
    if (has_hex_prefix(p)) {
        // Each hex digit shifts in four bits: "0x1F" gives (1 << 4) | 15 = 31.
        for (p += 2; *p != '\0'; p++)
            v = (v << 4) | static_cast<uint64_t>(hex_value(*p));
        return v;
    }
    // Hexadecimal letters without the prefix end the value where the integer
    // test's own conversion stopped reading.
    for (; wv::is_digit(*p); p++)
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    return v;
}

// The first character must be a letter, '_' or '$', and the rest letters, digits, '_' or '$'. No
// length limit is checked.
int32_t utl_is_valid_db_or_ins_name(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    if (!wv::is_alpha(name[0]) && name[0] != '_' && name[0] != '$')
        return 0;
    for (const char *p = name + 1; *p != '\0'; p++) {
        if (!wv::is_alnum(*p) && *p != '_' && *p != '$')
            return 0;
    }
    return 1;
}

int32_t utl_ip_is_valid(const char *text)
{
    if (text == nullptr || strnlen(text, 7) < 7)
        return 0;
    if (strcasecmp(text, "localhost") == 0)
        return 1;
    const char *p = text;
    for (int part = 0; part < 4; part++) {
        int digits = 0;
        int value = 0;
        while (wv::is_digit(p[digits])) {
            if (++digits > 3)
                return 0;
            value = value * 10 + (p[digits - 1] - '0');
        }
        if (digits == 0 || (digits > 1 && p[0] == '0') || value > 255)
            return 0;
        p += digits;
        if (part < 3) {
            if (*p != '.')
                return 0;
            p++;
        }
    }
    // One trailing dot is allowed, so "10.0.0.1." passes but "10.0.0.1.." fails.
    if (*p == '.')
        p++;
    return *p == '\0';
}

// Looser than utl_check_domain. A null or empty name counts as valid, underscores are allowed and
// no dot is needed. Only the first character and the one after each dot are checked for '-' or
// '.'.
int32_t utl_is_valid_domain_name(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return 1;
    if (name[0] == '-' || name[0] == '.')
        return 0;
    for (const char *p = name; *p != '\0'; p++) {
        if (*p == '.') {
            if (p[1] == '-' || p[1] == '.')
                return 0;
        } else if (!wv::is_alnum(*p) && *p != '_' && *p != '-') {
            return 0;
        }
    }
    return 1;
}

// Accepts 1 to 253 bytes of letters, digits, '-' and '.', with at least one dot and labels of at
// most 63 characters. strnlen stops at 254, so a longer name is not read to its end.
int32_t utl_check_domain(const char *name)
{
    if (name == nullptr)
        return 0;
    size_t len = strnlen(name, 254);
    if (len == 0 || len > 253)
        return 0;
    // Checking the ends here lets the hyphen test below read name[i - 1], since a '-' at index 0
    // has already returned.
    if (name[0] == '-' || name[0] == '.' || name[len - 1] == '-' || name[len - 1] == '.')
        return 0;
    bool has_dot = false;
    size_t label = 0;
    for (size_t i = 0; i < len; i++) {
        char c = name[i];
        // len is below 254 and strnlen stopped at the terminator, so name[i + 1] of the last
        // character is that terminator.
        char next = name[i + 1];
        if (c == '.') {
            if (next == '.')
                return 0;
            has_dot = true;
            label = 0;
            continue;
        }
        if (c == '-') {
            // A hyphen may not follow a dot or come before another hyphen or a dot, so "a--b.com"
            // and "a.-b.com" fail.
            if (name[i - 1] == '.' || next == '-' || next == '.')
                return 0;
        } else if (!wv::is_alnum(c)) {
            return 0;
        }
        if (++label > 63)
            return 0;
    }
    return has_dot;
}

// Needs exactly one '@', at least one character before it and a domain after it that passes
// utl_check_domain. "a@localhost" fails because that domain has no dot.
int32_t utl_check_email(const char *text)
{
    if (text == nullptr)
        return 0;
    const char *at = strchr(text, '@');
    if (at == nullptr || at == text || at[1] == '\0' || strchr(at + 1, '@') != nullptr)
        return 0;
    return utl_check_domain(at + 1);
}

// Checks run in this order: length over PWD_MAX_LEN (even with mask 0), then mask 0 passes, then a
// password equal to the user ignoring case, minimum length, mixed case and digit, and last a
// special character. A null password counts as length 0.
int32_t passwd_policy_check(const char *user, const char *password, uint32_t mask, uint32_t min_len)
{
    size_t len = password == nullptr ? 0 : strnlen(password, PWD_MAX_LEN + 1);
    if (len > PWD_MAX_LEN)
        return EC_PWD_LEN_INVALID;
    if (mask == 0)
        return EC_SUCCESS;
    if ((mask & PWD_POLICY_NOT_USER) && user != nullptr && user[0] != '\0' && password != nullptr &&
        strcasecmp(user, password) == 0)
        return EC_PWD_SAME_AS_LOGIN;
    if ((mask & PWD_POLICY_MIN_LEN) && len < min_len)
        return EC_PWD_LEN_INVALID;
    bool lower = false, upper = false, digit = false, special = false;
    for (size_t i = 0; i < len; i++) {
        uint8_t c = static_cast<uint8_t>(password[i]);
        lower |= c >= 'a' && c <= 'z';
        upper |= c >= 'A' && c <= 'Z';
        digit |= c >= '0' && c <= '9';
        special |= is_special(c);
    }
    if (((mask & PWD_POLICY_MIXED_CASE) && !(lower && upper)) ||
        ((mask & PWD_POLICY_DIGIT) && !digit))
        return EC_PWD_COMPLEXITY;
    if ((mask & PWD_POLICY_SPECIAL) && !special)
        return EC_PWD_COMPLEXITY;
    return EC_SUCCESS;
}

// Needs a length from 12 to PWD_MAX_LEN and at least two of three classes: letters, digits, and
// other printable ASCII except '"'. A space counts for no class. "abcdefghijk1" passes with
// letters and digits.
int32_t passwd_policy_check_for_qx(const char *password)
{
    if (password == nullptr)
        return EC_PWD_LEN_INVALID;
    size_t len = strnlen(password, PWD_MAX_LEN + 1);
    if (len < 12 || len > PWD_MAX_LEN)
        return EC_PWD_LEN_INVALID;
    bool letter = false, digit = false, other = false;
    for (size_t i = 0; i < len; i++) {
        uint8_t c = static_cast<uint8_t>(password[i]);
        if (wv::is_alpha(static_cast<char>(c)))
            letter = true;
        else if (wv::is_digit(static_cast<char>(c)))
            digit = true;
        else if (c >= 0x21 && c <= 0x7E && c != '"')
            other = true;
    }
    int classes = int(letter) + int(digit) + int(other);
    return classes >= 2 ? EC_SUCCESS : EC_PWD_COMPLEXITY;
}

// Returns 1 only for masks below 32 with the four lowest bits set, that is 15 or 31, and 0
// otherwise.
int32_t wv_check_passwd_policy(uint32_t mask)
{
    return mask < 32 && (mask & 0xF) == 0xF;
}

// Cuts trailing blanks in place. Returns 0 for a null, empty or all-blank name, which then becomes
// empty.
int32_t utl_trim_username(char *name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    return cut_trailing_blanks(name) != 0;
}

// out is left empty on any failure or when no entry exists for the uid, and it must have room for
// the login name.
void utl_get_os_login_name(char *out)
{
    if (out == nullptr)
        return;
    out[0] = '\0';
    constexpr size_t kStackBuf = 16 * 1024;
    constexpr int kMaxCalls = 6; // 16 KB on the stack, then 32 KB .. 512 KB from the heap
    char stack_buf[kStackBuf];
    std::unique_ptr<char[]> heap_buf;
    char *buf = stack_buf;
    size_t size = kStackBuf;
    uid_t uid = getuid();
    // getpwuid_r reports ERANGE when buf is too small. The buffer then doubles, through 32 KB and
    // 64 KB up to 512 KB on the sixth call, and reset frees the previous heap buffer.
    for (int call = 0; call < kMaxCalls; call++) {
        struct passwd pw;
        struct passwd *entry = nullptr;
        int rc = getpwuid_r(uid, &pw, buf, size, &entry);
        if (rc == 0) {
            if (entry != nullptr && entry->pw_name != nullptr)
                strcpy(out, entry->pw_name);
            return;
        }
        if (rc != ERANGE || call + 1 == kMaxCalls)
            return;
        size *= 2;
        heap_buf.reset(new (std::nothrow) char[size]);
        if (heap_buf == nullptr)
            return;
        buf = heap_buf.get();
    }
}

char *ip_get_first_local_ip(char *out)
{
    if (out == nullptr)
        return nullptr;
    // The loopback text stays as the answer whenever the host name or its lookup fails. out needs
    // room for it and for UTL_IP_TEXT_SIZE bytes.
    strcpy(out, "127.0.0.1");
    char host[129];
    if (gethostname(host, sizeof host) != 0)
        return out;
    // gethostname need not terminate a name it truncates, so the last byte is set here.
    host[sizeof host - 1] = '\0';
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *res = nullptr;
    // Only IPv4 stream results are asked for, and only the first one is used.
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr)
        return out;
    char text[UTL_IP_TEXT_SIZE];
    if (res->ai_family == AF_INET && res->ai_addr != nullptr) {
        const auto *sin = reinterpret_cast<const struct sockaddr_in *>(res->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr &&
            strlen(text) < UTL_IP_TEXT_SIZE)
            strcpy(out, text);
    }
    freeaddrinfo(res);
    return out;
}

} // extern "C"
