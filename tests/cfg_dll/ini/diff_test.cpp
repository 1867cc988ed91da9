// The comparison of two parameter files and the validity test of text values.
#include <gtest/gtest.h>

#include <string>

#include "../../pub/hash/container_memobj.h"
#include "ini_fixture.h"

namespace diff_test
{
namespace
{

// Each test starts from a zeroed store whose default record is then filled, so a row missing from
// one file is compared against its default. diff() writes the two files, runs the comparison into
// a text of at most n characters and keeps the return code in rc_.
class IniDiff : public IniStore
{
  protected:
    void SetUp() override
    {
        IniStore::SetUp();
        // Without this the default record stays zeroed from the reset, and OPTIMIZER_MODE would
        // default to 0 rather than the 1 the tests expect.
        ini_set_default_value_low(&default_ini_info, 0);
    }
    std::string diff(const std::string &a, const std::string &b, uint32_t n = 1000)
    {
        EXPECT_TRUE(wvtest::write_file(dir_.file("a.ini"), a));
        // The upper-case extension is accepted just like the lower-case one.
        EXPECT_TRUE(wvtest::write_file(dir_.file("b.INI"), b));
        // The buffer is one byte longer than n and pre-filled with 'Z', so any byte the call
        // leaves unwritten would show in the result; with n = 5 the output is "OPTIM", so the
        // terminator lands in the extra byte.
        std::string out(n + 1, 'Z');
        rc_ = ini_diff_ini_file(nullptr, mo_.get(), dir_.file("a.ini").c_str(),
                                dir_.file("b.INI").c_str(), out.data(), n);
        // c_str() cuts the text at the terminator the comparison wrote, dropping the unwritten 'Z'
        // tail.
        return out.c_str();
    }
    wvtest::TempDir dir_;
    // A memory object that counts its allocations; set_budget(0) makes it refuse them.
    ctest::CountingMemobj mo_;
    int32_t rc_ = 0;
};

TEST_F(IniDiff, ConcernedRowsAndTheirDefaults)
{
    // Rows 86 to 268 are compared and 85 and 269 are not; a text row is never compared.
    EXPECT_EQ(ini_diff_ini_concerned(85), 0);
    EXPECT_EQ(ini_diff_ini_concerned(WVINI_IDX_USE_PLN_POOL), 1);    // 86
    EXPECT_EQ(ini_diff_ini_concerned(WVINI_IDX_RS_CACHE_TABLES), 0); // text
    EXPECT_EQ(ini_diff_ini_concerned(268), 1);
    EXPECT_EQ(ini_diff_ini_concerned(269), 0);
    char out[16];
    EXPECT_EQ(ini_get_concerned_ini_default_value_2str(nullptr, out, WVINI_IDX_OPTIMIZER_MODE), 0);
    EXPECT_STREQ(out, "1");
    EXPECT_EQ(
        ini_get_concerned_ini_default_value_2str(nullptr, out, WVINI_IDX_INDEX_SKIP_SCAN_RATE), 0);
    EXPECT_STREQ(out, "0.002500");
    ini_set_ini_info_value_double(&default_ini_info, WVINI_IDX_INDEX_SKIP_SCAN_RATE, 123456789.25);
    ini_get_concerned_ini_default_value_2str(nullptr, out, WVINI_IDX_INDEX_SKIP_SCAN_RATE);
    // "%f" would give "123456789.250000", which is 16 characters; it is cut to 15 so the
    // terminator still fits in the 16-byte out.
    EXPECT_STREQ(out, "123456789.25000"); // six decimals cut to 15 characters
    // A row that is not compared has no default text, and the call returns -2.
    EXPECT_EQ(ini_get_concerned_ini_default_value_2str(nullptr, out, WVINI_IDX_PORT_NUM), -2);
}

// Each differing compared row is written as NAME(value) followed by a space, with the value taken
// from the first file; the first file's missing row and its empty '' value both count as the
// default 1.
TEST_F(IniDiff, ComparesTheConcernedRowsOnly)
{
    EXPECT_EQ(diff("PORT_NUM=1\nRS_CACHE_TABLES=A\n", "PORT_NUM=2\nRS_CACHE_TABLES=B\n"), "");
    EXPECT_EQ(rc_, 0);
    EXPECT_EQ(diff("OPTIMIZER_MODE = 0\n", ""), "OPTIMIZER_MODE(0) ");
    EXPECT_EQ(diff("", "OPTIMIZER_MODE = 0\n"), "OPTIMIZER_MODE(1) ");
    EXPECT_EQ(diff("OPTIMIZER_MODE = 1\n", ""), "");
    EXPECT_EQ(diff("OPTIMIZER_MODE = ''\n", "OPTIMIZER_MODE = 0\n"), "OPTIMIZER_MODE(1) ");
    std::string twenty(20, '7');
    // A value longer than 15 characters is written with empty parentheses.
    EXPECT_EQ(
        diff("MAX_OPT_N_TABLES = " + twenty + "\nOPTIMIZER_MODE=0\n", "MAX_OPT_N_TABLES = 1\n"),
        "MAX_OPT_N_TABLES() OPTIMIZER_MODE(0) ");
    // Only the first 15 characters count.
    EXPECT_EQ(diff("MAX_OPT_N_TABLES = " + twenty + "1\n", "MAX_OPT_N_TABLES = " + twenty + "2\n"),
              "");
    EXPECT_EQ(diff("OPTIMIZER_MODE = 0\n", "", 5), "OPTIM");
}

// A path with a wrong or missing extension, or one too long, is refused before any file is opened;
// a missing file and a file too large are refused with codes of their own.
TEST_F(IniDiff, RefusedFiles)
{
    char out[8];
    struct Case {
        std::string a, b;
        int32_t rc;
    } cases[] = {
        {dir_.file("a.txt"), dir_.file("b.ini"), -8078},
        {dir_.file("noext"), dir_.file("b.ini"), -8078},
        {"/" + std::string(300, 'x') + ".ini", dir_.file("b.ini"), -8078},
        {dir_.file("missing.ini"), dir_.file("b.ini"), -140},
        {dir_.file("big.ini"), dir_.file("b.ini"), -7119},
    };
    // This file is one byte over the 102400-byte limit; ok.INI, at exactly 102400 bytes, passes.
    ASSERT_TRUE(wvtest::write_file(dir_.file("big.ini"), std::string(102401, '#')));
    ASSERT_TRUE(wvtest::write_file(dir_.file("b.ini"), ""));
    for (const Case &c : cases) {
        EXPECT_EQ(ini_diff_ini_file(nullptr, mo_.get(), c.a.c_str(), c.b.c_str(), out, 7), c.rc)
            << c.a;
    }
    ASSERT_TRUE(wvtest::write_file(dir_.file("ok.INI"), std::string(102400, '#')));
    EXPECT_EQ(ini_diff_ini_file(nullptr, mo_.get(), dir_.file("ok.INI").c_str(),
                                dir_.file("b.ini").c_str(), out, 7),
              0);
    // The same pair that just passed now fails, so the comparison allocates through mo_.
    mo_.set_budget(0);
    EXPECT_EQ(ini_diff_ini_file(nullptr, mo_.get(), dir_.file("ok.INI").c_str(),
                                dir_.file("b.ini").c_str(), out, 7),
              -503);
}

// Each rule checks length, allowed characters or form: an instance name takes 1 to 16 characters,
// a newline is refused, and the slot size can be tighter than the rule. Empty text is refused for
// some rows but accepted for RANDOM_CRYPTO.
TEST_F(IniDiff, TextValueValidity)
{
    struct Case {
        uint32_t index;
        std::string text;
        int32_t rc;
    } cases[] = {
        {WVINI_IDX_INSTANCE_NAME, std::string(16, 'A'), 0},
        {WVINI_IDX_INSTANCE_NAME, std::string(17, 'A'), -838},
        {WVINI_IDX_INSTANCE_NAME, "", -838},
        {WVINI_IDX_LOG_FILE_POSTFIX_NAME, "", -838},
        {WVINI_IDX_LOG_FILE_POSTFIX_NAME, "log", 0},
        {WVINI_IDX_AP_GROUP_NAME, "any text", 0},
        {WVINI_IDX_AP_GROUP_NAME, "two\nlines", -838},
        {WVINI_IDX_PESUDO_TRXID_NAME, std::string(128, 'P'), 0},
        // Allowed 32,767 by the rule, but the slot holds 128 characters.
        {WVINI_IDX_PESUDO_TRXID_NAME, std::string(129, 'P'), -838},
        {WVINI_IDX_EXCLUDE_DB_NAME, std::string(32766, 'E'), 0},
        {WVINI_IDX_EXCLUDE_DB_NAME, std::string(32767, 'E'), -838},
        {WVINI_IDX_LOAD_TABLE, std::string(512, 'L'), 0},
        {WVINI_IDX_LOAD_TABLE, std::string(513, 'L'), -838},
        {WVINI_IDX_SQLTUNE_CATEGORY, std::string(129, 'S'), -838},
        {WVINI_IDX_NLS_NUMERIC_CHARACTERS, ".,", 0},
        {WVINI_IDX_NLS_NUMERIC_CHARACTERS, "..", -838},
        {WVINI_IDX_RANDOM_CRYPTO, "", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ini_str_para_is_valid(nullptr, c.index, c.text.c_str()), c.rc)
            << c.index << " " << c.text.size();
    }
    // A null text is accepted, just like a valid one.
    EXPECT_EQ(ini_str_para_is_valid(nullptr, WVINI_IDX_AP_GROUP_NAME, nullptr), 0);
}

} // namespace
} // namespace diff_test
