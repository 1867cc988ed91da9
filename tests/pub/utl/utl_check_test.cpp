/*
 * Checks the string validators and host helpers: integer syntax and range checks, text-to-ulint64
 * conversion, database, instance, IP, domain and e-mail names, two password policies with the
 * policy mask check, user-name trimming, the OS login name and the first local IPv4 address. Most
 * cases are tables run in a loop under SCOPED_TRACE. The integer checks cut trailing blanks from
 * their argument in place, so table entries go through on_copy; the name checks take the text as
 * it is. Results are 1 or 0 flags, or 0 and an EC_ code for the password checks.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "wv/utl_check.h"
#include "wv/wv_ecode.h"

namespace
{

// The checks cut trailing blanks in place, so every case gets its own copy.
int32_t on_copy(int32_t (*fn)(char *), const char *text)
{
    // The std::string owns a writable copy and data() gives a mutable pointer to it; the trimmed
    // copy is thrown away after the call.
    std::string s(text);
    return fn(s.data());
}

TEST(UtlCheckInteger, IsInteger)
{
    struct Case {
        const char *text;
        int32_t want;
    };
    // Accepted here: an optional sign, a 0x or 0X prefix with at least one hex digit, and trailing
    // blanks; a leading or inner blank, a lone sign or prefix, a '.', and an empty or all-blank
    // string fail.
    const Case cases[] = {
        {"42 ", 1},  {"-0x1F", 1}, {"0x", 0}, {"+", 0},   {"1 2", 0}, {"ab", 0},
        {"12ab", 1}, {"0", 1},     {"00", 1}, {"", 0},    {"   ", 0}, {"+0X0", 1},
        {"0xg", 0},  {" 1", 0},    {"-", 0},  {"1.5", 0}, {"0x0", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(on_copy(utl_is_integer, c.text), c.want);
    }
    EXPECT_EQ(utl_is_integer(nullptr), 0);
    // A writable array shows the trailing blanks removed from the caller's own text.
    char t[] = "42  ";
    EXPECT_EQ(utl_is_integer(t), 1);
    EXPECT_STREQ(t, "42");
}

TEST(UtlCheckInteger, Bounds)
{
    struct Case {
        const char *text;
        int32_t usint, ulint64;
    };
    // The usint bound is 65535 in decimal or hex, with leading zeros free; the ulint64 bound these
    // cases show is 2^63 - 1, so 9223372036854775808 and 0x8000000000000000 fail. A minus sign
    // fails both.
    const Case cases[] = {
        {"65535", 1, 1},
        {"65536", 0, 1},
        {"0xffff", 1, 1},
        {"0x10000", 0, 1},
        {"00001", 1, 1},
        {"-1", 0, 0},
        {"9999", 1, 1},
        {"9999 ", 1, 1}, // the blank is not counted as a digit
        {"0xFFF ", 1, 1},
        {"123456", 0, 1},
        {"9223372036854775807", 0, 1},
        {"9223372036854775808", 0, 0},
        {"18446744073709551615", 0, 0},
        {"0x7FFFFFFFFFFFFFFF", 0, 1},
        {"0x8000000000000000", 0, 0},
        {"0x7fffffffffffffff", 0, 1},
        {"abc", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(on_copy(utl_is_valid_usint, c.text), c.usint);
        EXPECT_EQ(on_copy(utl_is_valid_ulint64, c.text), c.ulint64);
    }
    EXPECT_EQ(utl_is_valid_usint(nullptr), 0);
    EXPECT_EQ(utl_is_valid_ulint64(nullptr), 0);
}

TEST(UtlCheckInteger, ToUlint64)
{
    struct Case {
        const char *text;
        uint64_t value;
        int32_t ok;
    };
    // ok starts at 7 so each case proves it was written; a failed conversion returns 0 with ok 0.
    const Case cases[] = {
        {"0x10", 16, 1},
        {"+5", 5, 1},
        {"0", 0, 1},
        {"-5", 0, 0},
        {"9223372036854775807", 9223372036854775807ull, 1},
        {"0x7FFFFFFFFFFFFFFF", 9223372036854775807ull, 1},
        {"0XaB", 0xAB, 1},
        {"12ab", 12, 1}, // hexadecimal letters without the prefix end the value
        {"x", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string s(c.text);
        int32_t ok = 7;
        EXPECT_EQ(utl_str_to_ulint64(s.data(), &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    // A null ok pointer is accepted and the value still returned.
    char t[] = "3";
    EXPECT_EQ(utl_str_to_ulint64(t, nullptr), 3u);
}

TEST(UtlCheckNames, DbAndInstanceNames)
{
    struct Case {
        const char *name;
        int32_t want;
    };
    // Names beginning with a letter, '_' or '$' pass here; a leading digit, a '-', a blank or
    // non-ASCII bytes make a name fail.
    const Case cases[] = {{"DB_1", 1}, {"$x", 1}, {"_", 1},   {"1DB", 0},
                          {"DB-1", 0}, {"", 0},   {"a b", 0}, {"\xc3\xa9", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utl_is_valid_db_or_ins_name(c.name), c.want);
    }
    EXPECT_EQ(utl_is_valid_db_or_ins_name(nullptr), 0);
}

TEST(UtlCheckNames, IpAddresses)
{
    struct Case {
        const char *text;
        int32_t want;
    };
    // Four dotted parts of 0 to 255, written without leading zeros or signs, or the upper-case
    // word LOCALHOST. One trailing dot is tolerated; two, or a trailing blank, are not.
    const Case cases[] = {
        {"10.0.0.1", 1}, {"010.0.0.1", 0}, {"1.2.3.256", 0}, {"1.2.3", 0},
        {"1.2.3.4.", 1}, {"LOCALHOST", 1}, {"1.2.3.4.5", 0}, {"255.255.255.255", 1},
        {"0.0.0.0", 1},  {"1.2.3.4..", 0}, {"1..2.3.4", 0},  {"1.2.3.1234", 0},
        {"a.b.c.d", 0},  {"1.2.3.4 ", 0},  {"1.2.3", 0},     {"localhos", 0},
        {"1.2.3.-4", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utl_ip_is_valid(c.text), c.want);
    }
    EXPECT_EQ(utl_ip_is_valid(nullptr), 0);
}

TEST(UtlCheckNames, Domains)
{
    struct Case {
        const char *name;
        int32_t check_domain, valid_domain_name;
    };
    // utl_check_domain wants a dot, nonempty labels of letters, digits and '-' with no '-' at
    // either end, and no trailing dot. utl_is_valid_domain_name is looser: it takes a dotless
    // name, '_', a trailing dot, a label ending in '-', the empty string and null, but still
    // refuses empty labels, a label starting with '-', and blanks.
    const Case cases[] = {
        {"a.b", 1, 1},   {"ab", 0, 1},    {"a..b", 0, 0}, {"a-.b", 0, 1},  {"a.-b", 0, 0},
        {"a--b", 0, 1},  {"-a.b", 0, 0},  {"a.b.", 0, 1}, {"a_b.c", 0, 1}, {".a", 0, 0},
        {"a-b.c", 1, 1}, {"a b.c", 0, 0}, {"", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utl_check_domain(c.name), c.check_domain);
        EXPECT_EQ(utl_is_valid_domain_name(c.name), c.valid_domain_name);
    }
    EXPECT_EQ(utl_check_domain(nullptr), 0);
    EXPECT_EQ(utl_is_valid_domain_name(nullptr), 1);

    // Labels hold at most 63 characters, whether first or last in the name.
    std::string label63(63, 'a'), label64(64, 'a');
    EXPECT_EQ(utl_check_domain((label63 + ".b").c_str()), 1);
    EXPECT_EQ(utl_check_domain((label64 + ".b").c_str()), 0);
    EXPECT_EQ(utl_check_domain(("b." + label64).c_str()), 0);
    // 253 characters at most.
    std::string name;
    // Appending "a" and then ".a" grows the name by two characters at a time, 1, 3, ..., 253, so
    // the loop stops exactly at the limit.
    while (name.size() < 253)
        name += name.empty() ? "a" : ".a";
    ASSERT_EQ(name.size(), 253u);
    EXPECT_EQ(utl_check_domain(name.c_str()), 1);
    EXPECT_EQ(utl_check_domain((name + "b").c_str()), 0);
}

TEST(UtlCheckNames, Email)
{
    // An address needs one '@', a nonempty part before it and, after it, a name utl_check_domain
    // accepts, which rules out the dotless ab.
    EXPECT_EQ(utl_check_email("x@a.b"), 1);
    EXPECT_EQ(utl_check_email("@a.b"), 0);
    EXPECT_EQ(utl_check_email("x@"), 0);
    EXPECT_EQ(utl_check_email("x@y@a.b"), 0);
    EXPECT_EQ(utl_check_email("x@ab"), 0);
    EXPECT_EQ(utl_check_email("xa.b"), 0);
    EXPECT_EQ(utl_check_email(nullptr), 0);
}

TEST(UtlCheckPassword, PolicyMask)
{
    const char *user = "Scott";
    struct Case {
        const char *password;
        uint32_t mask, min_len;
        int32_t want;
    };
    // Mask bits as these cases show them: 0x01 compares with the login name ignoring case, 0x02
    // applies min_len, 0x10 asks for a special character, and 0x04 and 0x08 each ask for a
    // character class an empty password lacks. The login check comes first, so sCOTT under 0x1F
    // reports SAME_AS_LOGIN rather than the length.
    const Case cases[] = {
        {"Abcdefg1!", 0x1F, 9, 0},
        {"abcdefg1!", 0x1F, 9, EC_PWD_COMPLEXITY}, // no upper-case letter
        {"Abcdefgh!", 0x1F, 9, EC_PWD_COMPLEXITY}, // no digit
        {"Abcdefg1h", 0x1F, 9, EC_PWD_COMPLEXITY}, // no special character
        {"sCOTT", 0x1F, 9, EC_PWD_SAME_AS_LOGIN},
        {"sCOTT", 0x1E, 9, EC_PWD_LEN_INVALID},
        {"Abcdefg1", 0x02, 9, EC_PWD_LEN_INVALID},
        {"Abcdefg1 ", 0x10, 0, EC_PWD_COMPLEXITY}, // a blank is not special
        {"abc\"", 0x10, 0, EC_PWD_COMPLEXITY},     // nor is the double quote
        {"a~", 0x10, 0, 0},
        {"", 0x04, 0, EC_PWD_COMPLEXITY},
        {"", 0x08, 0, EC_PWD_COMPLEXITY},
        {"", 0x10, 0, EC_PWD_COMPLEXITY},
        {"", 0x02, 0, 0},
        {"x", 0, 99, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.password) + " mask " + std::to_string(c.mask));
        EXPECT_EQ(passwd_policy_check(user, c.password, c.mask, c.min_len), c.want);
    }
    // Whatever the mask, 48 characters is the longest password accepted.
    std::string p48(48, 'a'), p49(49, 'a');
    EXPECT_EQ(passwd_policy_check(user, p49.c_str(), 0, 0), EC_PWD_LEN_INVALID);
    EXPECT_EQ(passwd_policy_check(user, p48.c_str(), 0, 0), 0);
    // A null user skips the login comparison; a null password fails a class check as an empty one
    // would.
    EXPECT_EQ(passwd_policy_check(nullptr, "Scott", 0x01, 0), 0);
    EXPECT_EQ(passwd_policy_check(user, nullptr, 0x04, 0), EC_PWD_COMPLEXITY);

    // Every special character of the policy, and none of the others.
    for (int c = 1; c < 256; c++) {
        // The special set is printable ASCII punctuation except the blank and the double quote:
        // '!' and the blocks 0x23-0x2F, 0x3A-0x40, 0x5B-0x60 and 0x7B-0x7E; control bytes,
        // letters, digits and bytes of 0x80 and up are not special.
        bool special = c == '!' || (c >= 0x23 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
                       (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
        char pw[2] = {static_cast<char>(c), 0};
        EXPECT_EQ(passwd_policy_check(nullptr, pw, 0x10, 0), special ? 0 : EC_PWD_COMPLEXITY) << c;
    }
}

TEST(UtlCheckPassword, PartyPolicy)
{
    struct Case {
        const char *password;
        int32_t want;
    };
    // This policy needs 12 to 48 characters; each passing case mixes two of letters, digits and
    // specials, and each failing case of valid length has one class only, with the blank, the
    // double quote and 0x80 counting as no class.
    const Case cases[] = {
        {"abcdefghijk", EC_PWD_LEN_INVALID},
        {"abcdefghijkl", EC_PWD_COMPLEXITY},
        {"abcdefghijkl1", 0},
        {"123456789012 ", EC_PWD_COMPLEXITY},
        {"123456789012!", 0},
        {"abcdefghijk!", 0},
        {"abcdefghijk\"", EC_PWD_COMPLEXITY},
        {"abcdefghijk\x80", EC_PWD_COMPLEXITY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(passwd_policy_check_for_qx(c.password), c.want);
    }
    // A null password fails on length.
    EXPECT_EQ(passwd_policy_check_for_qx(nullptr), EC_PWD_LEN_INVALID);
    std::string p48 = std::string(47, 'a') + "1", p49 = std::string(48, 'a') + "1";
    EXPECT_EQ(passwd_policy_check_for_qx(p48.c_str()), 0);
    EXPECT_EQ(passwd_policy_check_for_qx(p49.c_str()), EC_PWD_LEN_INVALID);
}

TEST(UtlCheckPassword, MaskCheckAndUserNames)
{
    // Of the masks shown, 15 and 31 pass; 7 lacks bit 0x08, and 32 and 47 carry bit 0x20.
    EXPECT_EQ(wv_check_passwd_policy(15), 1);
    EXPECT_EQ(wv_check_passwd_policy(31), 1);
    EXPECT_EQ(wv_check_passwd_policy(7), 0);
    EXPECT_EQ(wv_check_passwd_policy(32), 0);
    EXPECT_EQ(wv_check_passwd_policy(47), 0);

    char u[] = "sys   ";
    // Trailing blanks are cut in place; the result is 1 only if a name is left.
    EXPECT_EQ(utl_trim_username(u), 1);
    EXPECT_STREQ(u, "sys");
    char blank[] = "   ";
    EXPECT_EQ(utl_trim_username(blank), 0);
    char empty[] = "";
    EXPECT_EQ(utl_trim_username(empty), 0);
    EXPECT_EQ(utl_trim_username(nullptr), 0);
}

TEST(UtlCheckHost, LoginName)
{
    // The junk prefill shows the buffer is overwritten, with the empty string when getpwuid has no
    // entry for the user.
    char out[256] = "junk";
    utl_get_os_login_name(out);
    struct passwd *pw = getpwuid(getuid());
    if (pw != nullptr)
        EXPECT_STREQ(out, pw->pw_name);
    else
        EXPECT_STREQ(out, "");
}

TEST(UtlCheckHost, FirstLocalIpIsReentrant)
{
    char first[UTL_IP_TEXT_SIZE];
    // The call returns its own buffer, and the text must parse as an IPv4 address.
    ASSERT_EQ(ip_get_first_local_ip(first), first);
    struct in_addr a;
    EXPECT_EQ(inet_pton(AF_INET, first, &a), 1) << first;

    // Every thread gets the same text in its own buffer.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); i++) {
        // Each thread writes only its own seen[i], so no lock is needed; it keeps its first answer
        // and turns it to "differs" if any of its 20 calls disagrees, so every thread's result
        // must equal the main thread's.
        threads.emplace_back([&seen, i] {
            for (int k = 0; k < 20; k++) {
                char out[UTL_IP_TEXT_SIZE];
                ip_get_first_local_ip(out);
                if (k == 0 || seen[i] == out)
                    seen[i] = out;
                else
                    seen[i] = "differs";
            }
        });
    }
    for (auto &t : threads)
        t.join();
    for (const std::string &s : seen)
        EXPECT_EQ(s, first);
}

} // namespace
