// The catalogue: start-up in each locale, lookups of known and unknown codes,
// the texts in each language, descriptions, the substitution map.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <string>

#include "../pub/elog/elog_fixture.h"
#include "err/wverr_table.h"
#include "wv/hash.h"
#include "wv/wv_codepage.h"
#include "wv/wv_ecode.h"
#include "wverr_util.h"

namespace
{

using wverrtest::big5;
using wverrtest::Catalogue;
using wverrtest::gb;

// Scans both row tables for the code. A code found in neither gives the first row of wverr_rows_0
// rather than a failure, so callers must pass a code that exists.
const wverr_row &find_row(int32_t code)
{
    for (const wverr_row &r : wverr_rows_0)
        if (r.code == code)
            return r;
    for (const wverr_row &r : wverr_rows_1)
        if (r.code == code)
            return r;
    return wverr_rows_0[0];
}

std::string desc(int32_t code, int32_t language, uint32_t capacity = 512)
{
    char text[1024];
    // len starts at 9999 so that the check below proves the call overwrites it with the text's
    // length. The call returns the code it was given.
    uint32_t len = 9999;
    EXPECT_EQ(wverr_get_err_desc_with_langage(code, language, &len, text, capacity), code);
    EXPECT_EQ(len, strlen(text));
    return text;
}

TEST_F(Catalogue, NothingBeforeStartUp)
{
    // Before start-up nothing can be looked up. A description comes back empty with length 0, but
    // the code is still returned.
    EXPECT_EQ(wverr_sys_is_inited(), 0);
    EXPECT_EQ(wverr_lookup(-503), nullptr);
    char text[64] = "old";
    uint32_t len = 7;
    EXPECT_EQ(wverr_get_err_desc(-503, &len, text, sizeof text), -503);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(len, 0u);
    // The tables are filled from load on, with the stored texts in use.
    wverr_inf *t0 = nullptr, *t1 = nullptr;
    uint32_t n0 = 0, n1 = 0;
    wverr_get_code_array_info(&t0, &n0, &t1, &n1);
    EXPECT_EQ(t0, wverr_inf_array_0);
    EXPECT_EQ(t1, wverr_inf_array_1);
    // The two tables hold 1,308 and 2,500 entries, 3,808 in all. Until start-up, cn points at the
    // stored GB row text and tw_utf8 is null.
    EXPECT_EQ(n0, 1308u);
    EXPECT_EQ(n1, 2500u);
    EXPECT_EQ(wverr_get_code_count(), 3808);
    EXPECT_EQ(t0[0].code, -8398);
    EXPECT_STREQ(t1[0].en, wverr_rows_1[0].en);
    EXPECT_EQ(t1[0].cn, wverr_rows_1[0].zh_gb);
    EXPECT_EQ(t1[0].tw_utf8, nullptr);
}

TEST_F(Catalogue, EveryCodeIsFoundAndUnknownCodesGiveMinusTwo)
{
    start("en_US.UTF-8");
    for (const auto *rows : {wverr_rows_0, wverr_rows_1}) {
        const uint32_t n = rows == wverr_rows_0 ? 1308 : 2500;
        for (uint32_t i = 0; i < n; i++) {
            const wverr_inf *inf = wverr_lookup(rows[i].code);
            ASSERT_NE(inf, nullptr);
            EXPECT_EQ(inf->code, rows[i].code);
            EXPECT_EQ(inf->n_args, rows[i].nargs);
        }
    }
    // Every unknown code, positive ones and the int32 extremes included, resolves to the entry for
    // code -2.
    for (int32_t code : {-3, 1, 120, 99999, -30000, INT32_MIN, INT32_MAX}) {
        const wverr_inf *inf = wverr_lookup(code);
        ASSERT_NE(inf, nullptr) << code;
        EXPECT_EQ(inf->code, -2) << code;
        EXPECT_STREQ(inf->en, "Undefined exception");
    }
    EXPECT_STREQ(wverr_lookup(-560)->en, "Out of space limit of [%s]tablespace [%s]MB");
    EXPECT_EQ(wverr_lookup(-560)->n_args, 2);
}

TEST_F(Catalogue, IndexChainsHoldEveryRowOnce)
{
    start("en_US.UTF-8");
    // The index uses 1,117 buckets and the substitution map 307.
    EXPECT_EQ(wv_hash_find_prime(WVERR_INDEX_ENTRIES), 1117u);
    EXPECT_EQ(wv_hash_find_prime(WVERR_CVT_ENTRIES), 307u);
    // Each row is its own lookup result, and its chain leads only to rows of
    // its bucket (1,117 buckets).
    for (wverr_inf *t : {wverr_inf_array_0, wverr_inf_array_1}) {
        const uint32_t n = t == wverr_inf_array_0 ? 1308 : 2500;
        for (uint32_t i = 0; i < n; i++) {
            // Each entry comes back as the result for its own code, so no duplicate shadows it.
            // Every entry chained after it hashes to the same bucket.
            ASSERT_EQ(wverr_lookup(t[i].code), &t[i]);
            const uint32_t b = wv_hash_bucket(static_cast<uint32_t>(t[i].code), 1117);
            for (const wverr_inf *p = t[i].next; p != nullptr; p = p->next)
                ASSERT_EQ(wv_hash_bucket(static_cast<uint32_t>(p->code), 1117), b);
        }
    }
}

TEST_F(Catalogue, Utf8ProcessShowsUtf8Texts)
{
    start("zh_CN.UTF-8");
    // Under a UTF-8 locale the unicode flag is 1, and cn and tw hold UTF-8. The GB forms stay in
    // cn_stored and tw_stored.
    EXPECT_EQ(wverr_get_unicode_flag(), 1);
    const wverr_inf *inf = wverr_lookup(-503);
    EXPECT_STREQ(inf->cn, "服务器内存不足");
    EXPECT_STREQ(inf->tw, "服務器內存不足");
    EXPECT_STREQ(inf->en, "Server is out of memory");
    EXPECT_EQ(std::string(inf->cn_stored), gb("服务器内存不足"));
    EXPECT_EQ(std::string(inf->tw_stored), gb("服務器內存不足"));
    EXPECT_STREQ(inf->tw_utf8, "服務器內存不足");
    // The process language is Simplified Chinese.
    char text[64];
    wverr_get_err_desc(-503, nullptr, text, sizeof text);
    EXPECT_STREQ(text, "服务器内存不足");
}

TEST_F(Catalogue, OtherProcessesShowGb18030AndBig5)
{
    start("zh_TW.big5");
    // Under a Big5 locale the flag is 0, cn is GB18030 and tw is Big5, while tw_utf8 stays UTF-8.
    // A zh_TW process describes errors in Traditional Chinese.
    EXPECT_EQ(wverr_get_unicode_flag(), 0);
    const wverr_inf *inf = wverr_lookup(100);
    EXPECT_EQ(std::string(inf->cn), gb("空结果集"));
    EXPECT_EQ(std::string(inf->tw), big5("空結果集"));
    EXPECT_STREQ(inf->tw_utf8, "空結果集");
    char text[64];
    wverr_get_err_desc(100, nullptr, text, sizeof text);
    EXPECT_EQ(std::string(text), big5("空結果集"));
}

TEST_F(Catalogue, GeneratedUtf8TextsEqualTheConverterOutput)
{
    start("zh_CN.GB18030");
    ASSERT_EQ(wverr_get_unicode_flag(), 0);
    char buf[1024];
    for (wverr_inf *t : {wverr_inf_array_0, wverr_inf_array_1}) {
        const uint32_t n = t == wverr_inf_array_0 ? 1308 : 2500;
        for (uint32_t i = 0; i < n; i++) {
            // Converting each row's GB text has to give exactly its stored UTF-8 text. Converting
            // the Traditional UTF-8 text to Big5 has to give the tw text set at start-up.
            const wverr_row &r = (t == wverr_inf_array_0 ? wverr_rows_0 : wverr_rows_1)[i];
            int64_t used = 0;
            ASSERT_EQ(wv_LocalToUtf(r.zh_gb, strlen(r.zh_gb), PG_GB18030, buf, sizeof buf - 1,
                                    nullptr, nullptr, &used),
                      0);
            ASSERT_EQ(std::string(buf, used), r.zh_utf8) << r.code;
            ASSERT_EQ(wv_UtfToLocal(r.tw_utf8, strlen(r.tw_utf8), PG_BIG5, buf, 511, nullptr,
                                    nullptr, &used),
                      0);
            ASSERT_EQ(std::string(buf, used), t[i].tw) << r.code;
        }
    }
}

TEST_F(Catalogue, GivenFlagOverridesTheLocale)
{
    // When use_given is 1, the given flag decides UTF-8 against the locale, in both directions.
    start("en_US", 1, 1);
    EXPECT_EQ(wverr_get_unicode_flag(), 1);
    EXPECT_STREQ(wverr_lookup(-503)->cn, "服务器内存不足");
    start("en_US.UTF-8", 1, 0);
    EXPECT_EQ(wverr_get_unicode_flag(), 0);
    EXPECT_EQ(std::string(wverr_lookup(-503)->cn), gb("服务器内存不足"));
    // Any use_given other than 1 takes the locale.
    start("en_US.UTF-8", 2, 0);
    EXPECT_EQ(wverr_get_unicode_flag(), 1);
}

TEST_F(Catalogue, SecondStartIsANoOpAndStopRestoresTheLoadState)
{
    start("zh_CN.UTF-8");
    // A second initialisation returns 0 and leaves the unicode flag as it was.
    EXPECT_EQ(wverr_sys_init(1, 0), 0);
    EXPECT_EQ(wverr_get_unicode_flag(), 1);
    stop();
    EXPECT_EQ(wverr_sys_is_inited(), 0);
    EXPECT_EQ(wverr_lookup(-503), nullptr);
    const wverr_inf &inf = wverr_inf_array_0[0];
    // Stopping points cn and tw back at the GB row texts and clears cn_stored and the chain links.
    EXPECT_EQ(inf.cn, wverr_rows_0[0].zh_gb);
    EXPECT_EQ(inf.tw, wverr_rows_0[0].tw_gb);
    EXPECT_EQ(inf.cn_stored, nullptr);
    EXPECT_EQ(inf.next, nullptr);
    wverr_sys_deinit(); // a second stop does nothing
    start("zh_HK");
    EXPECT_EQ(std::string(wverr_lookup(-503)->tw), big5("服務器內存不足"));
}

TEST_F(Catalogue, DescriptionsInEachLanguage)
{
    start("en_US.UTF-8");
    // Language 1 is English, 0 Simplified and 2 Traditional Chinese. Other values, such as 9, fall
    // back to English. Extra arguments fill the %s slots in order.
    EXPECT_EQ(desc(-503, 1), "Server is out of memory");
    EXPECT_EQ(desc(-503, 0), "服务器内存不足");
    EXPECT_EQ(desc(-503, 2), "服務器內存不足");
    EXPECT_EQ(desc(-503, 9), "Server is out of memory");
    EXPECT_EQ(desc(-77777, 1), "Undefined exception");
    char text[512];
    uint32_t len = 0;
    wverr_get_err_desc_with_langage(-2130, 1, &len, text, sizeof text, "T", "C");
    EXPECT_STREQ(text, "Invalid column name [T].[C]");
    // The expected Simplified text is the UTF-8 row with its first %s replaced by the argument.
    std::string zh = find_row(-10000).zh_utf8;
    zh.replace(zh.find("%s"), 2, "42");
    wverr_get_err_desc_with_langage(-10000, 0, &len, text, sizeof text, "42");
    EXPECT_EQ(std::string(text), zh);
    // The process language (English here) decides for wverr_get_err_desc.
    wverr_get_err_desc(-2130, &len, text, sizeof text, "tab", "col");
    EXPECT_STREQ(text, "Invalid column name [tab].[col]");
    EXPECT_EQ(len, strlen(text));
    // A null text writes nothing.
    len = 5;
    EXPECT_EQ(wverr_get_err_desc(-503, &len, nullptr, 100), -503);
    EXPECT_EQ(len, 0u);
}

TEST_F(Catalogue, DescriptionsAreCutTo511BytesAndToTheCapacity)
{
    start("zh_CN.UTF-8");
    const std::string big(700, 'x');
    char text[1024];
    memset(text, '#', sizeof text);
    uint32_t len = 0;
    wverr_get_err_desc_with_langage(-2130, 1, &len, text, sizeof text, big.c_str(), "C");
    // Even with a 1,024-byte capacity the text stops at 511 bytes. The terminator goes at index
    // 511 and index 512 keeps its '#'.
    EXPECT_EQ(len, 511u);
    EXPECT_EQ(std::string(text), ("Invalid column name [" + big).substr(0, 511));
    EXPECT_EQ(text[512], '#');
    // A smaller capacity cuts further, on a character boundary.
    memset(text, '#', sizeof text);
    // A capacity of 8 leaves room for 7 bytes. Two three-byte UTF-8 characters take 6, and a third
    // would need 9, so the text stops at 6 bytes. A capacity of 0 writes nothing at all.
    wverr_get_err_desc_with_langage(-503, 0, &len, text, 8);
    EXPECT_STREQ(text, "服务");
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(text[8], '#');
    memset(text, '#', sizeof text);
    wverr_get_err_desc_with_langage(-503, 0, &len, text, 0);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(text[0], '#');
}

TEST_F(Catalogue, SubstitutionMapAndPredefinedExceptions)
{
    struct Case {
        int32_t code;
        int32_t want;
    };
    // Codes the map does not hold, such as -12345 and 0, come back unchanged.
    const Case cases[] = {{-6602, -1},    {-503, -25},     {-5311, -1930},   {-6149, -6502},
                          {-4504, -1001}, {-2661, -12992}, {-12345, -12345}, {0, 0}};
    // Before start-up the map answers from its rows.
    for (const Case &c : cases)
        EXPECT_EQ(wverr_cvt_lookup(c.code), c.want) << c.code;
    start("en_US.UTF-8");
    for (const Case &c : cases)
        EXPECT_EQ(wverr_cvt_lookup(c.code), c.want) << c.code;
    for (const wverr_cvt &row : wverr_cvt_array)
        EXPECT_EQ(wverr_cvt_lookup(row.code), row.cvt_code) << row.code;
    // Building the map when it already exists returns 0.
    EXPECT_EQ(wverr_cvt_sys_init(), 0); // already built

    const int32_t dft[] = {-7199, -7198, -7197, -7160, -7141, -7087, -7065, -7046,
                           -6801, -6602, -6407, -6128, -6103, -4806, -4582, -4581,
                           -4580, -4579, -4577, -4576, -4535, -4533, -503};
    // Each code in this list is a predefined exception. Neighbouring codes such as -502, -504 and
    // -4578 are not.
    for (int32_t c : dft)
        EXPECT_EQ(wverr_is_dft_ecpt(c), 1) << c;
    for (int32_t c : {0, -1, -502, -504, -7200, -4578})
        EXPECT_EQ(wverr_is_dft_ecpt(c), 0) << c;
}

class CatalogueDeath : public elogtest::ElogFixture
{
  protected:
    // Both the catalogue and the converter are shut down before the log fixture's own teardown.
    void TearDown() override
    {
        wverr_sys_deinit();
        ucvt_deinit();
        ElogFixture::TearDown();
    }
};

TEST_F(CatalogueDeath, StartWithoutConverterHalts)
{
    enable();
    wvtest::ScopedEnv lang("LANG", "en_US.UTF-8");
    // With the converter shut down, start-up has to fail. It logs the failure with code -7124 and
    // the child process dies by SIGFPE, which EXPECT_EXIT catches.
    ucvt_deinit();
    EXPECT_EXIT(wverr_sys_init(0, 0), ::testing::KilledBySignal(SIGFPE), "");
    const std::string log = read_log();
    EXPECT_NE(log.find("wverr_sys_init failed"), std::string::npos) << log;
    EXPECT_NE(log.find("code = -7124"), std::string::npos) << log;
}

} // namespace
