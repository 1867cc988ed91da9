// The grammar of the service-name file: lines and line ends, comments,
// section lines, key lines, numbers and trimmed texts, and malformed input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "svc_conf_util.h"
#include "wv/wv_svc_conf.h"

namespace
{

using svcconf::Conf;
using svcconf::dump;
using svcconf::read_text;

// Collects every line conf_read_line reports, taking each as a substring of text from start and
// len. The loop stops when the call returns 0. For example, "x\ry\n" yields "x" and then "y".
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    uint32_t pos = 0, start = 0, len = 0;
    while (conf_read_line(text.data(), static_cast<uint32_t>(text.size()), &pos, &start, &len))
        out.emplace_back(text, start, len);
    // After the last line, the reader's position must sit exactly at the end of the input. This
    // shows that no byte after the final line was left unread, including a trailing line end or
    // blanks.
    EXPECT_EQ(pos, text.size());
    return out;
}

TEST(SvcConfGrammar, LinesAndLineEnds)
{
    using V = std::vector<std::string>;
    // Leading blanks and tabs are dropped from each line, and blank lines are skipped whether they
    // end in LF or CRLF. A final "c\r" gives "c", so LF, CRLF and a lone CR all end a line.
    EXPECT_EQ(lines_of("  a = (1)\r\n\tb\n\n\r\nc\r"), V({"a = (1)", "b", "c"}));
    EXPECT_EQ(lines_of("x\ry\n"), V({"x", "y"})); // a lone CR ends a line, nothing is lost
    EXPECT_EQ(lines_of("last without end"), V({"last without end"}));
    EXPECT_EQ(lines_of(" \t\r\n \n"), V());
    EXPECT_EQ(lines_of(""), V());
    // Trailing blanks are kept, while leading ones are trimmed: "a  \t" comes back with its tab.
    EXPECT_EQ(lines_of("a  \t\nb"), V({"a  \t", "b"}));
    // The length 9 is given explicitly so that the zero byte is part of the text. The reader
    // returns it inside the line instead of ending the line there.
    std::string with_zero("k=(a\0b)\nz", 9);
    EXPECT_EQ(lines_of(with_zero), V({std::string("k=(a\0b)", 7), "z"}));
    uint32_t pos = 0, s, l;
    // A null text returns 0 even with a nonzero length, and no line is reported.
    EXPECT_EQ(conf_read_line(nullptr, 3, &pos, &s, &l), 0);
}

TEST(SvcConfGrammar, EmptyLinesAndComments)
{
    // A line counts as empty when it is blank, or when its first non-blank character is ';' or
    // '#'. A comment mark after other text, as in "a;b", does not make the line empty.
    for (const char *line : {"", "  \t ", "; note", "# note", "  ;x=(1)", "\t# [s]"})
        EXPECT_EQ(conf_is_empty_line(line, static_cast<uint32_t>(strlen(line))), 1) << line;
    for (const char *line : {"x", "a;b", " [s]", "=;"})
        EXPECT_EQ(conf_is_empty_line(line, static_cast<uint32_t>(strlen(line))), 0) << line;
}

TEST(SvcConfGrammar, SectionLines)
{
    // is_section is the expected return of conf_is_svc_name, and name is the name it should report
    // when that return is 1.
    struct Case {
        std::string line;
        int32_t is_section;
        std::string name;
    };
    // 4097 is one past the longest name kept. Such a line is still a section line, but its name
    // comes back with length 0, as does a name holding a zero byte.
    const std::string long_name(4097, 'n');
    const Case cases[] = {
        {"[prod]", 1, "prod"},
        {"[ prod ]", 1, " prod "}, // the name as it stands
        {"[prod]  \t", 1, "prod"},
        {"[prod] ; comment ]", 1, "prod"},
        {"[prod]# comment", 1, "prod"},
        {"[]", 1, ""},
        {"[" + std::string(4096, 'n') + "]", 1, std::string(4096, 'n')},
        {"[" + long_name + "]", 1, ""}, // too long: a name no service has
        {std::string("[a\0b]", 5), 1, ""},
        {"[prod] x", 0, ""},
        {"[prod", 0, ""},
        {"prod]", 0, ""},
        {"[a]b]", 0, ""},
        {"[x]=(1)", 0, ""},
    };
    for (const Case &c : cases) {
        const char *name = nullptr;
        // name_len starts at a nonzero value so an empty expected name proves the call set the
        // length to 0.
        uint32_t name_len = 99;
        int32_t r =
            conf_is_svc_name(c.line.data(), static_cast<uint32_t>(c.line.size()), &name, &name_len);
        EXPECT_EQ(r, c.is_section) << c.line.substr(0, 30);
        if (r == 1) {
            EXPECT_EQ(std::string(name, name_len), c.name) << c.line.substr(0, 30);
        }
    }
}

TEST(SvcConfGrammar, KeyLines)
{
    // ok is the expected return of conf_decode_line; key and value are the texts it should hand
    // back on success.
    struct Case {
        std::string line;
        int32_t ok;
        std::string key, value;
    };
    const std::string k4096(4096, 'K'), k4097(4097, 'K');
    // For most keys the value ends at the first ')', so "a(b)c" gives "a(b". SSL_CONFIG, in any
    // letter case, counts nested parentheses and refuses an unbalanced value. Outer blanks are
    // trimmed and inner ones kept. A 4096-character key passes and 4097 fails. Empty or all-blank
    // values and any zero byte are refused.
    const Case cases[] = {
        {"KEY=(v)", 1, "KEY", "v"},
        {" KEY \t= \t( \t v w \t) trailing ; ignored", 1, "KEY", "v w"},
        {"KEY=(a(b)c)", 1, "KEY", "a(b"},
        {"SSL_CONFIG=(a(b)c)", 1, "SSL_CONFIG", "a(b)c"},
        {"ssl_config=((a)(b))", 1, "ssl_config", "(a)(b)"},
        {"SSL_CONFIG=((a)", 0, "", ""},
        {"K=(x=(y))", 1, "K", "x=(y"},
        {"A B=(1)", 1, "A B", "1"},
        {k4096 + "=(1)", 1, k4096, "1"},
        {k4097 + "=(1)", 0, "", ""},
        {"no equals", 0, "", ""},
        {"=(1)", 0, "", ""},
        {"  \t=(1)", 0, "", ""},
        {"KEY=1", 0, "", ""},
        {"KEY= x(1)", 0, "", ""},
        {"KEY=(1", 0, "", ""},
        {"KEY=()", 0, "", ""},
        {"KEY=( \t )", 0, "", ""},
        {"KEY(1)=", 0, "", ""},
        {std::string("K\0Y=(1)", 7), 0, "", ""},
        {std::string("KEY=(1\0002)", 9), 0, "", ""},
    };
    for (const Case &c : cases) {
        // The call takes a non-const buffer and hands back char pointers that are read as
        // zero-terminated strings. It therefore works on a writable copy, leaving c.line intact
        // for the failure message.
        std::string line = c.line;
        char *key = nullptr, *value = nullptr;
        int32_t r = conf_decode_line(line.data(), static_cast<uint32_t>(line.size()), &key, &value);
        EXPECT_EQ(r, c.ok) << c.line.substr(0, 40);
        if (r == 1) {
            EXPECT_EQ(std::string(key), c.key);
            EXPECT_EQ(std::string(value), c.value);
        }
    }
}

TEST(SvcConfGrammar, Numbers)
{
    struct Case {
        std::string text;
        int32_t ok;
        int64_t value;
    };
    // The accepted forms are an optional sign, surrounding blanks and leading zeros, up to
    // INT64_MAX. Length is capped at 64 characters without the blanks. For example, 62 zeros plus
    // "123" is 65 characters and fails, while 61 zeros plus "123" is 64 and passes even with four
    // blanks around it.
    const Case cases[] = {
        {"0", 1, 0},
        {" \t42\t ", 1, 42},
        {"+7", 1, 7},
        {"-7", 1, -7},
        {"007", 1, 7},
        {"-0", 1, 0},
        {"9223372036854775807", 1, INT64_MAX},
        {"9223372036854775808", 0, 0},
        {"-922337203685477580", 1, -922337203685477580},
        {"-1000000000000000000", 0, 0}, // 19 digits must be positive
        {"99999999999999999999", 0, 0},
        {std::string(40, '0') + "123", 1, 123}, // leading zeros do not count
        {std::string(62, '0') + "123", 0, 0},   // but more than 64 characters do
        {"  " + std::string(61, '0') + "123  ", 1, 123},
        {"", 0, 0},
        {" \t ", 0, 0},
        {"+", 0, 0},
        {"-", 0, 0},
        {"1 2", 0, 0},
        {"1e3", 0, 0},
        {"0x10", 0, 0},
        {"--1", 0, 0},
        {"12a", 0, 0},
    };
    for (const Case &c : cases) {
        // v starts at -99 so that a success shows the call actually wrote the result.
        int64_t v = -99;
        EXPECT_EQ(conf_str2int64(c.text.data(), static_cast<uint32_t>(c.text.size()), &v), c.ok)
            << "[" << c.text << "]";
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    int64_t v = 0;
    EXPECT_EQ(conf_str2int64("123456", 3, &v), 1); // only the given length is read
    EXPECT_EQ(v, 123);
    // A null text fails even though a length is given.
    EXPECT_EQ(conf_str2int64(nullptr, 3, &v), 0);
}

TEST(SvcConfGrammar, TrimmedCopies)
{
    // conf_trim_str takes the first and the last character, both inclusive, plus a limit and a
    // destination. It returns 1 after copying the trimmed text, 2 when nothing but blanks remains
    // (leaving an empty destination), and 0 when the trimmed text is longer than the limit. For
    // example, " abcde " trims to 5 characters, which is over the limit of 4.
    struct Case {
        std::string text;
        uint32_t max;
        int32_t result;
        std::string out;
    };
    const Case cases[] = {
        {"  ab c\t", 8, 1, "ab c"}, {"abcd", 4, 1, "abcd"}, {" abcde ", 4, 0, "keep"},
        {" \t ", 4, 2, ""},         {"x", 0, 0, "keep"},
    };
    for (const Case &c : cases) {
        // The destination starts as "keep", so a refused case shows it was left untouched.
        char dst[16] = "keep";
        EXPECT_EQ(conf_trim_str(c.text.data(), c.text.data() + c.text.size() - 1, c.max, dst),
                  c.result)
            << c.text;
        EXPECT_EQ(std::string(dst), c.out) << c.text;
    }
    char dst[4] = "abc";
    const char *t = "xyz";
    EXPECT_EQ(conf_trim_str(t + 1, t, 3, dst), 2); // last before first: nothing
    EXPECT_STREQ(dst, "");
}

// This file mixes comment lines, a blank line, global keys with blanks, trailing comments and
// leading tabs, and two service lines each followed by its own section. Both line-end tests read
// it.
const char kRichFile[] = "; the service-name file of the tests\n"
                         "# global values\n"
                         "LANGUAGE = (en)\n"
                         "TIME_ZONE=(+480)   # Beijing\n"
                         "\tCOMPRESS_MSG = ( 1 ) ; on\n"
                         "KEYWORDS=(select, from)\n"
                         "ADDRESS_REMAP=(a:1,b:2)\n"
                         "RECONNECTERRORS=(-1,-2)\n"
                         "prod=(10.0.0.1:5236,10.0.0.2:5236)\n"
                         "test=(127.0.0.1)\n"
                         "\n"
                         "[prod]\n"
                         "LOGIN_MODE=(1)\n"
                         "KEYWORDS=(x)\n"
                         "   \n"
                         "[test] ; its own section\n"
                         "RW_SEPARATE=(1)\n";

// Puts a CR before every LF, turning each LF ending into CRLF.
std::string with_crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

TEST(SvcConfGrammar, CrLfReadsLikeLf)
{
    // The same content is read three times, with LF, CRLF and lone CR endings. The dumps must
    // match, and the LF result must hold the listed values, such as "en" read as language 1 and
    // exactly two services.
    Conf lf, crlf, cr;
    ASSERT_EQ(read_text(lf, kRichFile), 1);
    ASSERT_EQ(read_text(crlf, with_crlf(kRichFile)), 1);
    std::string only_cr = kRichFile;
    for (char &c : only_cr)
        if (c == '\n')
            c = '\r';
    ASSERT_EQ(read_text(cr, only_cr), 1);
    EXPECT_EQ(dump(crlf.c), dump(lf.c));
    EXPECT_EQ(dump(cr.c), dump(lf.c));
    EXPECT_EQ(lf->svc.language, 1);
    EXPECT_EQ(lf->svc.time_zone, 480);
    EXPECT_EQ(lf->svc.compress_msg, 1);
    EXPECT_STREQ(lf->svc.key_words, "select, from");
    EXPECT_EQ(lf->services.count, 2u);
    ASSERT_NE(lf.svc("prod")->conf, nullptr);
    EXPECT_EQ(lf.svc("prod")->conf->login_mode, 1);
    EXPECT_EQ(lf.svc("test")->conf->rw_separate, 1);
}

// A CR as the very last byte ends the final line just as having no line end at all does.
TEST(SvcConfGrammar, CarriageReturnAsLastByte)
{
    Conf conf;
    read_text(conf, "LANGUAGE=(EN)\r");
    EXPECT_EQ(conf->svc.language, 1);
    read_text(conf, "LANGUAGE=(EN)");
    EXPECT_EQ(conf->svc.language, 1);
}

TEST(SvcConfGrammar, CompressMsgWithBlanksAndComment)
{
    Conf conf;
    // Blanks around '=' and inside the parentheses, plus a trailing '#' comment, still give 1. A
    // non-digit value such as "yes" leaves the unset flag.
    read_text(conf, "COMPRESS_MSG \t=  ( 1 )  # on\n");
    EXPECT_EQ(conf->svc.compress_msg, 1);
    read_text(conf, "COMPRESS_MSG=(yes)\n");
    EXPECT_EQ(conf->svc.compress_msg, CONF_UNSET_FLAG);
}

TEST(SvcConfGrammar, BadLinesAreSkippedAndReadingGoesOn)
{
    // Each line up to the 5000-character key is malformed in its own way. "[prod] junk" is not a
    // section line, so CHAR_CHK still lands in the global record. Only "prod=(h:1)" defines a
    // service, and the read as a whole still succeeds.
    const std::string text = "no equals sign at all\n"
                             "=(1)\n"
                             "LANGUAGE EN\n"
                             "LANGUAGE=EN\n"
                             "LANGUAGE=(EN\n"
                             "LANGUAGE=()\n"
                             "LANGUAGE= x (CN)\n"
                             "COMPRESS_MSG(1)=\n" +
                             std::string(5000, 'K') +
                             "=(h)\n"        // key too long: not a service
                             "[prod] junk\n" // not a section line
                             "CHAR_CHK=(1)\n"
                             "prod=(h:1)\n";
    Conf conf;
    ASSERT_EQ(read_text(conf, text), 1);
    EXPECT_EQ(conf->svc.language, CONF_UNSET_CODE);
    EXPECT_EQ(conf->svc.compress_msg, CONF_UNSET_FLAG);
    EXPECT_EQ(conf->svc.char_chk, 1); // still before the first section
    ASSERT_EQ(conf->services.count, 1u);
    EXPECT_STREQ(conf->services.head->name, "prod");
}

TEST(SvcConfGrammar, LongValuesAreWholeOrRefused)
{
    // Service addresses and KEYWORDS values are kept whole at 200000 and 300000 characters.
    // LOGIN_CERTIFICATE, whose limit is 256 characters, refuses 100000 and keeps an empty text.
    const std::string addr(200000, 'a');
    const std::string words(300000, 'w');
    Conf conf;
    read_text(conf, "big=(" + addr + ")\nKEYWORDS=(" + words + ")\n" + "LOGIN_CERTIFICATE=(" +
                        std::string(100000, 'c') + ")\n");
    ASSERT_NE(conf.svc("big"), nullptr);
    EXPECT_EQ(std::string(conf.svc("big")->addr_list), addr);
    EXPECT_EQ(std::string(conf->svc.key_words), words);
    EXPECT_STREQ(conf->svc.login_certificate, "");
}

TEST(SvcConfGrammar, ZeroBytesNeverShortenAValue)
{
    // The KEYWORDS line and the "svc\0x" line are refused because of their zero bytes. "[ok\0]" is
    // a section with an empty name, so LOGIN_MODE after it never reaches the "ok" service, and
    // that service's record stays null.
    Conf conf;
    std::string text = "LANGUAGE=(EN)\n";
    text += std::string("KEYWORDS=(ab\0cd)\n", 17);
    text += std::string("svc\0x=(h)\n", 10);
    text += "ok=(h)\n";
    text += std::string("[ok\0]\n", 6);
    text += "LOGIN_MODE=(1)\n";
    ASSERT_EQ(read_text(conf, text), 1);
    EXPECT_EQ(conf->svc.language, 1);
    EXPECT_EQ(conf->svc.key_words, nullptr);
    ASSERT_EQ(conf->services.count, 1u);
    EXPECT_EQ(conf.svc("ok")->conf, nullptr);
}

TEST(SvcConfGrammar, BinaryJunkNeverBreaksTheReader)
{
    // A fixed seed makes all 300 rounds repeat identically. Bytes are drawn from the grammar's
    // special characters plus a zero byte: sizeof minus 1 drops only the terminating zero. About a
    // third of the bytes are arbitrary.
    std::mt19937 rng(20240611);
    const char alphabet[] = "=()[];#,\r\n\t \0ab-19";
    for (int round = 0; round < 300; round++) {
        size_t n = rng() % 2000;
        std::string text;
        for (size_t i = 0; i < n; i++) {
            if (rng() % 3 == 0)
                text += static_cast<char>(rng() & 0xFF);
            else
                text += alphabet[rng() % (sizeof alphabet - 1)];
        }
        // Some real lines in between, so that sections and services happen.
        if (round % 2 == 0)
            text = "s=(h)\n" + text + "\n[s]\nKEYWORDS=(k)\nRECONNECTERRORS=(-1,-2)\n" + text;
        for (uint32_t options : {0u, 1u, 0x1FFu}) {
            Conf conf;
            // read_text is expected to return 1 for any non-empty text and 0 for empty text, under
            // each of the three option sets. The service count must stay within 2000.
            EXPECT_EQ(read_text(conf, text, options), n > 0 || round % 2 == 0 ? 1 : 0);
            EXPECT_LE(conf->services.count, 2000u);
        }
    }
}

} // namespace
