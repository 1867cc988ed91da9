// The process's language and code page: the locale table, the i18n file and
// the service-name file's overrides.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pub/mout/mout_internal.h"
#include "wv/mout.h"
#include "wv/wv_codepage.h"
#include "wv_test.h"

namespace
{

using wv::mout::locale_code;
using wv::mout::os_code_from;

// One lookup result: the code page and the language number.
struct Code {
    int32_t cp;
    int32_t lang;
    bool operator==(const Code &) const = default;
};

// Lets gtest print a Code in its failure messages.
std::ostream &operator<<(std::ostream &os, const Code &c)
{
    return os << "{cp " << c.cp << ", lang " << c.lang << "}";
}

// Both outputs start at -1, so an output the call leaves unwritten shows up in a failure.
Code from_name(const char *name)
{
    Code c{-1, -1};
    locale_code(name, &c.cp, &c.lang);
    return c;
}

TEST(MoutLocale, TableGivesCodePageAndLanguageIgnoringCase)
{
    struct Case {
        const char *name;
        Code want;
    };
    // Language is 0 for the zh_CN rows, 1 for en_US and 2 for zh_HK and zh_TW. Any name matching
    // no row gives the default of PG_GB18030 with language 1. That covers a trailing blank, an '@'
    // suffix, another language, C.UTF-8, the empty string and null.
    const Case cases[] = {
        {"zh_CN.GB2312", {PG_GBK, 0}},
        {"zh_CN.GBK", {PG_GBK, 0}},
        {"zh_CN.GB18030", {PG_GB18030, 0}},
        {"zh_CN", {PG_GB18030, 0}},
        {"en_US", {PG_ISO_8859_9, 1}},
        {"en_US.en", {PG_ISO_8859_9, 1}},
        {"en_US.UTF-8", {PG_UTF8, 1}},
        {"en_US.UTF8", {PG_UTF8, 1}},
        {"zh_CN.UTF-8", {PG_UTF8, 0}},
        {"zh_CN.UTF8", {PG_UTF8, 0}},
        {"zh_en.utf8", {PG_UTF8, 0}},
        {"zh_HK", {PG_BIG5, 2}},
        {"zh_HK.big5hkscs", {PG_BIG5, 2}},
        {"zh_HK.utf-8", {PG_UTF8, 2}},
        {"zh_HK.utf8", {PG_UTF8, 2}},
        {"zh_TW", {PG_BIG5, 2}},
        {"zh_TW.big5", {PG_BIG5, 2}},
        {"zh_TW.utf-8", {PG_UTF8, 2}},
        {"zh_TW.utf8", {PG_UTF8, 2}},
        // Case does not matter; the whole text must match.
        {"zh_cn.utf8", {PG_UTF8, 0}},
        {"ZH_CN.UTF8", {PG_UTF8, 0}},
        {"ZH_tw.BIG5", {PG_BIG5, 2}},
        {"fr_FR.UTF-8", {PG_GB18030, 1}},
        {"zh_CN.UTF-8 ", {PG_GB18030, 1}},
        {"zh_CN.utf-8@x", {PG_GB18030, 1}},
        {"C.UTF-8", {PG_GB18030, 1}},
        {"", {PG_GB18030, 1}},
        {nullptr, {PG_GB18030, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(from_name(c.name), c.want) << (c.name ? c.name : "(null)");
}

class MoutI18n : public ::testing::Test
{
  protected:
    // Writes text as the i18n file and reads it with a null LANG, so only the file decides the
    // result.
    Code read(const std::string &text)
    {
        EXPECT_TRUE(wvtest::write_file(dir_.file("i18n"), text));
        Code c{-1, -1};
        os_code_from(nullptr, dir_.file("i18n").c_str(), &c.cp, &c.lang);
        return c;
    }
    wvtest::TempDir dir_;
};

TEST_F(MoutI18n, FirstQualifyingLangLineIsUsed)
{
    struct Case {
        const char *name;
        const char *text;
        Code want;
    };
    // The "key inside a word" row still finds LANG within XLANGY, with blanks around '=', and its
    // language 0 differs from the default's 1, so zh_CN was read. A missing closing quote or a
    // CRLF ending still yields the value.
    const Case cases[] = {
        {"plain", "LANG=\"zh_CN.GB18030\"\n", {PG_GB18030, 0}},
        {"after other lines", "SYSFONT=\"latarcyrheb\"\nLANG=\"zh_TW.utf8\"\n", {PG_UTF8, 2}},
        {"line without quote skipped", "LANG=zh_CN.UTF-8\nLANG=\"zh_HK\"\n", {PG_BIG5, 2}},
        {"line without '=' skipped", "LANG \"zh_CN\"\nLANG=\"en_US.UTF-8\"\n", {PG_UTF8, 1}},
        {"first one wins", "LANG=\"zh_CN.GBK\"\nLANG=\"en_US\"\n", {PG_GBK, 0}},
        {"no closing quote", "LANG=\"zh_CN.UTF8\n", {PG_UTF8, 0}},
        {"CRLF line", "LANG=\"zh_CN.UTF8\r\n", {PG_UTF8, 0}},
        {"key inside a word", "XLANGY = \"zh_CN\"\n", {PG_GB18030, 0}},
        {"unknown value", "LANG=\"de_DE.UTF-8\"\n", {PG_GB18030, 1}},
        {"no LANG line", "SYSFONT=\"x\"\n", {PG_GB18030, 1}},
        {"empty file", "", {PG_GB18030, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read(c.text), c.want) << c.name;
}

TEST_F(MoutI18n, LangVariableWinsAndMissingFileGivesDefault)
{
    ASSERT_TRUE(wvtest::write_file(dir_.file("i18n"), "LANG=\"zh_CN.UTF8\"\n"));
    Code c{-1, -1};
    // The LANG argument is used before the file; the file's zh_CN.UTF8 would give PG_UTF8 with
    // language 0 instead.
    os_code_from("zh_TW.big5", dir_.file("i18n").c_str(), &c.cp, &c.lang);
    EXPECT_EQ(c, (Code{PG_BIG5, 2}));
    // A set but empty LANG is still the value used.
    os_code_from("", dir_.file("i18n").c_str(), &c.cp, &c.lang);
    // The default follows from the empty value, so the file's zh_CN.UTF8 line is not consulted.
    EXPECT_EQ(c, (Code{PG_GB18030, 1}));
    // With a null LANG and no file, the default is given.
    os_code_from(nullptr, dir_.file("missing").c_str(), &c.cp, &c.lang);
    EXPECT_EQ(c, (Code{PG_GB18030, 1}));
}

TEST_F(MoutI18n, OverlongLineIsReadInPieces)
{
    // The value begins beyond the first 1,023 bytes of its line: the reader
    // sees the rest as a line of its own.
    std::string text = "LANG=" + std::string(1100, ' ') + "\"zh_CN.UTF8\"\n";
    EXPECT_EQ(read(text), (Code{PG_GB18030, 1}));
    // This first line qualifies through LANG=" and its unknown value gives the default. The zh_CN
    // line after it, which would give language 0, is never reached.
    text = "LANG=\"" + std::string(1100, 'x') + "\"\nLANG=\"zh_CN\"\n";
    EXPECT_EQ(read(text), (Code{PG_GB18030, 1}));
}

// The environment and service-name file of one case: LANG, and the global
// lines of a wv_svc.conf in a directory WV_SVC_PATH points at.
class MoutLocalCode : public ::testing::Test
{
  protected:
    // emplace destroys any previous ScopedEnv before making the new one, so one fixture can set
    // several cases in turn. WV_SVC_PATH names the temporary directory where wv_svc.conf was just
    // written.
    void set(const char *lang, const std::string &conf)
    {
        lang_.emplace("LANG", lang);
        ASSERT_TRUE(wvtest::write_file(dir_.file("wv_svc.conf"), conf));
        svc_.emplace("WV_SVC_PATH", dir_.path().c_str());
    }
    wvtest::TempDir dir_;
    std::optional<wvtest::ScopedEnv> lang_;
    std::optional<wvtest::ScopedEnv> svc_;
};

// Each wrapper fills a Code from one of the four calls under test, starting from -1 so an
// unwritten output shows.
Code os_ex()
{
    Code c{-1, -1};
    mout_get_os_code_ex(&c.cp, &c.lang);
    return c;
}
Code os_plain()
{
    Code c{-1, -1};
    mout_get_os_code(&c.cp, &c.lang);
    return c;
}
Code local_ex()
{
    Code c{-1, -1};
    mout_get_local_code_ex(&c.cp, &c.lang);
    return c;
}
Code local_plain()
{
    Code c{-1, -1};
    mout_get_local_code(&c.cp, &c.lang);
    return c;
}

TEST_F(MoutLocalCode, OsCodeReportsGbkAsGb18030)
{
    set("zh_CN.GBK", "");
    // For zh_CN.GBK the ex form keeps PG_GBK while the plain form reports PG_GB18030; a UTF-8
    // locale reads the same in both.
    EXPECT_EQ(os_ex(), (Code{PG_GBK, 0}));
    EXPECT_EQ(os_plain(), (Code{PG_GB18030, 0}));
    set("zh_cn.utf8", "");
    EXPECT_EQ(os_ex(), (Code{PG_UTF8, 0}));
    EXPECT_EQ(os_plain(), (Code{PG_UTF8, 0}));
    // Null outputs are skipped.
    mout_get_os_code(nullptr, nullptr);
    int32_t cp = -1;
    // The code page is still written when the language pointer is null.
    mout_get_os_code(&cp, nullptr);
    EXPECT_EQ(cp, PG_UTF8);
}

TEST_F(MoutLocalCode, ConfigurationOverridesTheLocale)
{
    struct Case {
        const char *lang;
        const char *conf;
        Code ex;
        Code plain;
    };
    // CHAR_CODE and LANGUAGE each replace the locale's own value. In these rows the plain form
    // keeps the language only where the code page suits it: GB18030 or GBK with 0, Big5 with 2,
    // UTF-8 with any. Otherwise it reports 1. The PG_EUC_KR row gives 1 in both forms even with
    // LANGUAGE CN.
    const Case cases[] = {
        {"zh_TW.big5", "", {PG_BIG5, 2}, {PG_BIG5, 2}},
        {"zh_TW.big5", "CHAR_CODE = (PG_UTF8)\n", {PG_UTF8, 2}, {PG_UTF8, 2}},
        {"zh_TW.big5", "CHAR_CODE = (PG_GB18030)\n", {PG_GB18030, 2}, {PG_GB18030, 1}},
        {"zh_CN.GBK", "", {PG_GBK, 0}, {PG_GB18030, 0}},
        {"en_US.UTF-8", "CHAR_CODE = (PG_GBK)\nLANGUAGE = (CN)\n", {PG_GBK, 0}, {PG_GB18030, 0}},
        {"en_US.UTF-8", "LANGUAGE = (CNT_HK)\n", {PG_UTF8, 2}, {PG_UTF8, 2}},
        {"zh_CN.UTF8", "CHAR_CODE = (PG_BIG5)\n", {PG_BIG5, 0}, {PG_BIG5, 1}},
        {"zh_CN.UTF8", "CHAR_CODE = (PG_ISO_8859_9)\n", {PG_ISO_8859_9, 1}, {PG_ISO_8859_9, 1}},
        {"zh_HK.utf8", "LANGUAGE = (EN)\n", {PG_UTF8, 1}, {PG_UTF8, 1}},
        {"zh_CN", "CHAR_CODE = (PG_EUC_KR)\nLANGUAGE = (CN)\n", {PG_EUC_KR, 1}, {PG_EUC_KR, 1}},
        // Values the reader refuses leave the locale's.
        {"zh_CN.UTF8", "CHAR_CODE = (PG_WHATEVER)\nLANGUAGE = (FR)\n", {PG_UTF8, 0}, {PG_UTF8, 0}},
    };
    for (const Case &c : cases) {
        set(c.lang, c.conf);
        EXPECT_EQ(local_ex(), c.ex) << c.lang << " / " << c.conf;
        EXPECT_EQ(local_plain(), c.plain) << c.lang << " / " << c.conf;
    }
}

TEST_F(MoutLocalCode, PlainLocalCodeSkipsNullOutputs)
{
    set("zh_TW.big5", "");
    int32_t lang = -1;
    // The language is written even though the code page pointer is null, and the next call with
    // both null just returns.
    mout_get_local_code(nullptr, &lang);
    EXPECT_EQ(lang, 2);
    mout_get_local_code(nullptr, nullptr);
}

} // namespace
