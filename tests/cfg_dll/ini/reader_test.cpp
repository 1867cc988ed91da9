// The parameter file reader: line reader and decoders, the value rules in
// both reading modes, the text rules, the steps after the file and the
// validation after loading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cfg_dll/ini/ini_ext.h"
#include "wv/mal_cfg.h"
#include "ini_fixture.h"
#include "wv/elog.h"

namespace reader_test
{
namespace
{

// Every report text of a read, concatenated; read() clears it first, so searches see only the
// latest read.
std::string g_messages;

void capture(int32_t, const char *text)
{
    g_messages += text;
}

// A store with a parameter file in the build tree whose paths pass the
// checks after the file.
class IniReader : public IniStore
{
  protected:
    // global_sysinfo_load 0 lets the security lines in the file take effect, and the wv.ctl file
    // that CTL_PATH in base() names is created here.
    void SetUp() override
    {
        IniStore::SetUp();
        saved_ = ini_reader_report;
        ini_reader_report = capture;
        g_messages.clear();
        global_sysinfo_load = 0;
        ASSERT_TRUE(wvtest::write_file(dir_.file("wv.ctl"), "x"));
    }
    // Clears the in_file marks that file-mode reads set and puts the BDTA_PACKAGE_COMPRESS row's
    // max back to 2, so neither change reaches later tests.
    void TearDown() override
    {
        ini_reader_report = saved_;
        ini_set_infile_value();
        wvini_alter_array_1[WVINI_IDX_BDTA_PACKAGE_COMPRESS].max = 2;
        IniStore::TearDown();
    }
    // The lines every read needs: all the paths point into the build dir and an instance name,
    // WV01, is given.
    std::string base() const
    {
        const std::string &d = dir_.path();
        return "CTL_PATH = " + d + "/wv.ctl\nSYSTEM_PATH = " + d + "\nTEMP_PATH = " + d +
               "\nBAK_PATH = " + d + "\nCTL_BAK_PATH = " + d + "\nBCT_PATH = " + d +
               "\nINSTANCE_NAME = WV01\n";
    }
    // to_file reads into temp_ini_info in file mode 1; otherwise it reads into global_ini_info in
    // the current mode 0.
    int32_t read(const std::string &text, bool to_file = false, uint32_t wpc_mode = 0)
    {
        EXPECT_TRUE(wvtest::write_file(dir_.file("wv.ini"), text));
        g_messages.clear();
        return ini_read_info_for_posix_low(nullptr, dir_.file("wv.ini").c_str(),
                                           to_file ? &temp_ini_info : &global_ini_info,
                                           to_file ? 1 : 0, wpc_mode);
    }
    BuildDir dir_;
    void (*saved_)(int32_t, const char *) = nullptr;
};

// Leading blanks and tabs are dropped, "\r\n" is one line end, a lone '\r' ends a line too, and a
// buffer that ends without a line end still yields its last line.
TEST(IniLines, ReadLine)
{
    struct Case {
        std::string buf;
        std::vector<std::string> lines;
    } cases[] = {
        {"A=1\nB=2\n", {"A=1", "B=2"}},
        {"A=1\r\nB=2\r\n", {"A=1", "B=2"}},
        {"A=1\rB=2", {"A=1", "B=2"}}, // a lone CR ends its line, nothing is eaten
        {"  \tA=1\n\nB", {"A=1", "", "B"}},
        {"A=1", {"A=1"}},
        {"\r\n\r\n", {"", ""}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> got;
        char line[64];
        uint32_t pos = 0;
        while (pos < c.buf.size()) {
            uint32_t next = 0;
            // The 64-byte buffer with a limit of 63 leaves room for the terminator; the loop
            // asserts that next always moves forward.
            ini_read_line(c.buf.data(), pos, line, 63, &next, uint32_t(c.buf.size()));
            ASSERT_GT(next, pos);
            got.push_back(line);
            pos = next;
        }
        EXPECT_EQ(got, c.lines) << c.buf;
    }
    // An over-long line: the first n characters, the rest skipped.
    std::string buf = std::string(5000, 'x') + "\nB=2\n";
    std::vector<char> line(4096);
    uint32_t next = 0;
    EXPECT_EQ(ini_read_line(buf.data(), 0, line.data(), 4095, &next, uint32_t(buf.size())), 0);
    EXPECT_EQ(strlen(line.data()), 4095u);
    EXPECT_EQ(next, 5001u);
    EXPECT_EQ(ini_read_line(buf.data(), next, line.data(), 4095, &next, uint32_t(buf.size())), 1);
    EXPECT_STREQ(line.data(), "B=2");

    // 1 for a line feed, 2 for a carriage return, 0 for anything else.
    EXPECT_EQ(ini_is_newline("\n"), 1);
    EXPECT_EQ(ini_is_newline("\r"), 2);
    EXPECT_EQ(ini_is_newline("a"), 0);
    // Blank lines and lines whose first non-blank character is '#' or ';' count as empty.
    for (const char *l : {"", "  ", "# x", "\t; y"}) {
        EXPECT_EQ(ini_is_empty_line(l), 1) << l;
    }
    EXPECT_EQ(ini_is_empty_line(" A=1"), 0);
    char name[64];
    // The name keeps its leading '/'; a path with no '/' comes back whole.
    ini_path_get_name("/a/b/wv.ini", name);
    EXPECT_STREQ(name, "/wv.ini");
    ini_path_get_name("wv.ini", name);
    EXPECT_STREQ(name, "wv.ini");
}

// Unquoted values stop at '#' or ';' and lose outer blanks. A quoted value keeps them, '' stands
// for one quote and text after the closing quote is dropped. An unclosed quote fails, and an '='
// with nothing but blanks after it fails, but "A = #c" gives an empty value. The buffers are
// prefilled with 'Z' so a missing terminator would show.
TEST(IniLines, DecodeLine)
{
    struct Case {
        const char *line;
        int32_t ok;
        const char *name, *value;
    } cases[] = {
        {"PORT_NUM = 5236", 1, "PORT_NUM", "5236"},
        {"A\t=  x y  # comment", 1, "A", "x y"},
        {"A = x;y", 1, "A", "x"},
        {"A = #c", 1, "A", ""},
        {"A = 'it''s #1; ok' trailing", 1, "A", "it's #1; ok"},
        {"A = '", 1, "A", ""},
        {"A = 'open", 0, "", ""},
        {"A = x'y", 1, "A", "x'y"},
        {"A =", 0, "", ""},
        {"A =   ", 0, "", ""},
        {"= 1", 0, "", ""},
        {"no equals", 0, "", ""},
    };
    for (const Case &c : cases) {
        std::vector<char> name(4096, 'Z'), value(4096, 'Z');
        EXPECT_EQ(ini_decode_line(c.line, name.data(), value.data()), c.ok) << c.line;
        if (c.ok) {
            EXPECT_STREQ(name.data(), c.name) << c.line;
            EXPECT_STREQ(value.data(), c.value) << c.line;
        }
    }
    // The ex decoder ends values only at '#' and keeps ';' and quotes as text.
    struct CaseEx {
        const char *line;
        int32_t ok;
        const char *value;
    } ex[] = {
        {"T = a;b 'c' # d", 1, "a;b 'c'"},
        {"T = #x", 1, ""},
        {"T =  ", 0, ""},
        {"=x", 0, ""},
    };
    for (const CaseEx &c : ex) {
        std::vector<char> name(4096), value(4096);
        EXPECT_EQ(ini_decode_line_ex(c.line, name.data(), value.data()), c.ok) << c.line;
        if (c.ok) {
            EXPECT_STREQ(value.data(), c.value) << c.line;
        }
    }
}

// Each line is read once in current mode and once in file mode. In current mode an out-of-range
// value is replaced by min, max or default with a "use ... value!" report, while file mode stores
// the same value without reporting. "010" is octal 8, below 1024, so min; -900 is below the -780
// minimum of TIME_ZONE, and negatives are stored as uint32_t. 4294967297 counts as over max, not
// as 1. PARALLEL_POLICY 4 reads back as 5 in current mode and 4 in file mode.
TEST_F(IniReader, IntegerRulesInBothModes)
{
    struct Case {
        const char *line;
        uint32_t index;
        uint32_t current, file;
        const char *word; // printed in the current mode only; null: nothing
    } cases[] = {
        {"port_num=6000", WVINI_IDX_PORT_NUM, 6000, 6000, nullptr},
        {"PORT_NUM=0x1770", WVINI_IDX_PORT_NUM, 6000, 6000, nullptr},
        {"PORT_NUM=010", WVINI_IDX_PORT_NUM, 1024, 1024, "min"},
        {"PORT_NUM=-1", WVINI_IDX_PORT_NUM, 1024, 1024, "min"},
        {"PORT_NUM=70000", WVINI_IDX_PORT_NUM, 65534, 65534, "max"},
        {"PORT_NUM=0", WVINI_IDX_PORT_NUM, 5236, 5236, "default"},
        {"ENABLE_FLASHBACK=5", WVINI_IDX_ENABLE_FLASHBACK, 0, 0, "default"},
        {"RESULT_SET_LIMIT=0", WVINI_IDX_RESULT_SET_LIMIT, 10000, 10000, nullptr},
        {"PARALLEL_POLICY=3", WVINI_IDX_PARALLEL_POLICY, 0, 0, "default"},
        {"PARALLEL_POLICY=4", WVINI_IDX_PARALLEL_POLICY, 5, 4, nullptr},
        {"TIME_ZONE=-480", WVINI_IDX_TIME_ZONE, uint32_t(-480), uint32_t(-480), nullptr},
        {"TIME_ZONE=-900", WVINI_IDX_TIME_ZONE, uint32_t(-780), uint32_t(-780), "min"},
        {"PTX_ROLLBACK=10500", WVINI_IDX_PTX_ROLLBACK, 10500, 10500, nullptr},
        {"PORT_NUM=4294967297", WVINI_IDX_PORT_NUM, 65534, 65534, "max"}, // not wrapped to 1
        {"SORT_BUF_GLOBAL_SIZE=4294967290", WVINI_IDX_SORT_BUF_GLOBAL_SIZE, 4294967290u,
         4294967290u, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // An assert here stops the case, because the checks after it rely on a successful read.
        ASSERT_EQ(read(base() + c.line + "\n"), 0) << g_messages;
        EXPECT_EQ(ini_get_value2(nullptr, c.index), c.current);
        std::string want =
            c.word == nullptr ? std::string() : std::string("use ") + c.word + " value!";
        if (c.word != nullptr) {
            EXPECT_NE(g_messages.find(want), std::string::npos) << g_messages;
        } else {
            // An accepted value gives no parameter report at all.
            EXPECT_EQ(g_messages.find("Global parameter value"), std::string::npos) << g_messages;
        }
        ASSERT_EQ(read(base() + c.line + "\n", true), 0) << g_messages;
        EXPECT_EQ(ini_get_tmp_ini_value(nullptr, c.index), c.file);
        EXPECT_EQ(g_messages.find("Global parameter value"), std::string::npos) << g_messages;
    }
}

// An accepted zero does not stop the checks on later lines: PORT_NUM=70000 is still reported.
TEST_F(IniReader, ReportsGoOnAfterAnAcceptedZero)
{
    ASSERT_EQ(read(base() + "RESULT_SET_LIMIT=0\nPORT_NUM=70000\n"), 0);
    EXPECT_NE(g_messages.find("PORT_NUM is illegal, use max value!"), std::string::npos)
        << g_messages;
}

// The file mixes "\r\n" and lone '\r' ends, a 5000-character junk line, a repeated name, comments,
// an unknown name, a line without '=', an empty value and a last line without a line end; none of
// these fails the read.
TEST_F(IniReader, LineEndsLongLinesAndDuplicates)
{
    std::string text = base() + "MAX_SESSIONS=100\r\nPORT_NUM=6001\rBUFFER=900\n" +
                       std::string(5000, 'y') + "\nPORT_NUM = 6002\n# PORT_NUM=1\n" +
                       "  ; comment\nUNKNOWN_NAME=3\nno equals here\nKEEP=\nMEMORY_POOL=700";
    ASSERT_EQ(read(text), 0) << g_messages;
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_MAX_SESSIONS), 100u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_BUFFER), 900u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_PORT_NUM), 6002u);   // the later line wins
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_MEMORY_POOL), 700u); // no line end at the end
}

// The text rules: trailing comments are cut, repeated LOAD_HTABLE lines join with ',' and lose
// their quotes, and blanks around commas go. SQL_TRACE_MASK 1:3:5 becomes 0x15, and the
// 65-character LISTEN_IP is dropped to "". An empty LOG_FILE_POSTFIX_NAME becomes "log", "-600,"
// is rejected with a report, and "rowid" is replaced by TRXID.
TEST_F(IniReader, TextRules)
{
    std::string text = base() + "NLS_DATE_FORMAT = YYYY-MM-DD # the date\n" +
                       "LOAD_HTABLE = T1\nLOAD_HTABLE = 'T2'\n" +
                       "COMMIT_WRITE = batch , nowait\n" + "SQL_TRACE_MASK = 1:3:5\n" +
                       "REDO_UNTIL_LSN = 12345\nLISTEN_IP = " + std::string(65, '1') + "\n" +
                       "GLOBAL_SVR_KEY = secret\nGLOBAL_SVR_KEY_LEN = 16\n" +
                       "NLS_NUMERIC_CHARACTERS = ',.'\nLOG_FILE_POSTFIX_NAME = \n" +
                       "ELOG_ERR_ARR = -600,\nPESUDO_TRXID_NAME = rowid\n";
    ASSERT_EQ(read(text), 0) << g_messages;
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_NLS_DATE_FORMAT), "YYYY-MM-DD");
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_LOAD_HTABLE), "T1,T2");
    EXPECT_EQ(global_ini_info.d.load_htab.count, 2u);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_COMMIT_WRITE), "batch,nowait");
    EXPECT_EQ(global_ini_info.d.commit_write_mode, 0u);
    EXPECT_EQ(global_ini_info.d.sql_trace_mask, 0x15u);
    EXPECT_EQ(ini_get_redo_until_lsn(), 12345u);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_LISTEN_IP), "");
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_GLOBAL_SVR_KEY), ""); // never from the file
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_GLOBAL_SVR_KEY_LEN), 0u);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_NLS_NUMERIC_CHARACTERS), ",.");
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_LOG_FILE_POSTFIX_NAME), "log");
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_ELOG_ERR_ARR), "");
    EXPECT_NE(g_messages.find("ELOG_ERR_ARR is illegal, use default value!"), std::string::npos);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_PESUDO_TRXID_NAME), "TRXID");
    elog_wverr_clear();
}

// A value from an earlier read does not survive: the second HA read has no other IP, and the last
// read, given only base(), brings LOAD_HTABLE, LOAD_TABLE and PORT_NUM back to "", "" and 5236.
TEST_F(IniReader, EveryReadStartsFromTheDefaults)
{
    ASSERT_EQ(read(base() + "HA_INST_CHECK_IP = 10.0.0.1\nHA_OTHER_INST_IP = 10.0.0.2\n"), 0);
    char out[400];
    ini_ha_inst_check_ip_to_str(out);
    EXPECT_STREQ(out, "10.0.0.1/10.0.0.2");
    ASSERT_EQ(read(base() + "HA_INST_CHECK_IP = 10.0.0.3\n"), 0);
    ini_ha_inst_check_ip_to_str(out);
    EXPECT_STREQ(out, "10.0.0.3");
    ASSERT_EQ(read(base() + "LOAD_HTABLE = " + std::string(600, 'h') + "\nPORT_NUM=6000\n"), 0);
    ASSERT_EQ(read(base()), 0);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_LOAD_HTABLE), "");
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_LOAD_TABLE), "");
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_PORT_NUM), 5236u);
}

// 34 lines go in but only 33 are kept, T0 to T32; the last kept one, "SCH.T32", is 7 characters.
// The 600-character client list is kept whole.
TEST_F(IniReader, CacheTableListsStopAtTheirCount)
{
    std::string text = base();
    for (int i = 0; i < 34; ++i) {
        text += "RS_CACHE_TABLES = SCH.T" + std::to_string(i) + "\n";
    }
    std::string big(600, 'B');
    text += "CLT_CACHE_TABLES = " + big + "\n";
    ASSERT_EQ(read(text), 0) << g_messages;
    EXPECT_EQ(global_ini_info.d.rs_cache_cnt, 33);
    std::string list = ini_get_str_value(nullptr, WVINI_IDX_RS_CACHE_TABLES);
    EXPECT_EQ(list.rfind("SCH.T0,SCH.T1,", 0), 0u);
    EXPECT_NE(list.find(",SCH.T32"), std::string::npos);
    EXPECT_EQ(list.find("SCH.T33"), std::string::npos);
    EXPECT_EQ(global_ini_info.d.rs_cache_len[32], 7);
    EXPECT_EQ(ini_get_str_value(nullptr, WVINI_IDX_CLT_CACHE_TABLES), big);
}

// Pairs from both lines add up to a count of 4, while the stored text is only the last line. An
// odd count fails with -915, a trailing comma with -3503.
TEST_F(IniReader, FileNamePatternsAccumulate)
{
    ASSERT_EQ(read(base() + "DB_FILE_NAME_CONVERT = /a, /b\nDB_FILE_NAME_CONVERT = /c,/d\n"), 0);
    EXPECT_EQ(global_ini_info.d.file_name_convert.count, 4u);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_DB_FILE_NAME_CONVERT), "/c,/d");
    EXPECT_EQ(read(base() + "DB_FILE_NAME_CONVERT = /a,/b,/c\n"), -915);
    EXPECT_EQ(read(base() + "DB_FILE_NAME_CONVERT = /a,/b,\n"), -3503);
}

// The read stops at the bad line: PORT_NUM before it stays 6000, BUFFER after it keeps its default
// of 8000, and stack_usable is set by the steps after the file.
TEST_F(IniReader, ErrorsThatEndTheReading)
{
    // ISOLATION_LEVEL 2: earlier lines stay, the steps after the file run.
    EXPECT_EQ(read(base() + "PORT_NUM=6000\nISOLATION_LEVEL=2\nBUFFER=900\n"), -3503);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_PORT_NUM), 6000u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_BUFFER), 8000u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_WPC_MODE), 0u);
    EXPECT_NE(g_messages.find("Read ini error: name:ISOLATION_LEVEL value:2"), std::string::npos);
    EXPECT_GT(global_ini_info.d.stack_usable, 0u);

    // A quote in the instance name fails with -9401; a 129-character INSTANCE_ADDR fails with
    // -9424.
    EXPECT_EQ(read(base() + "INSTANCE_NAME = 'it''s'\n"), -9401);
    EXPECT_EQ(read(base() + "INSTANCE_ADDR = " + std::string(129, 'a') + "\n"), -9424);

    EXPECT_EQ(ini_read_info_for_posix_low(nullptr, dir_.file("missing.ini").c_str(),
                                          &global_ini_info, 0, 0),
              -140);
    // An empty file fails with -104, as does the file of 0x80000000 bytes (2^31) below.
    ASSERT_TRUE(wvtest::write_file(dir_.file("empty.ini"), ""));
    EXPECT_EQ(ini_read_info_for_posix_low(nullptr, dir_.file("empty.ini").c_str(), &global_ini_info,
                                          0, 0),
              -104);
    // 2 GB or more is no parameter file (positions are 32-bit); sparse, so
    // nothing is written.
    FILE *huge = fopen(dir_.file("huge.ini").c_str(), "wb");
    ASSERT_NE(huge, nullptr);
    ASSERT_EQ(ftruncate(fileno(huge), 0x80000000LL), 0);
    fclose(huge);
    EXPECT_EQ(
        ini_read_info_for_posix_low(nullptr, dir_.file("huge.ini").c_str(), &global_ini_info, 0, 0),
        -104);
    // A 301-character path fails with -6108 before any file is opened.
    std::string long_path = "/" + std::string(300, 'p');
    EXPECT_EQ(ini_read_info_for_posix_low(nullptr, long_path.c_str(), &global_ini_info, 0, 0),
              -6108);
}

// BAK_PATH and CTL_BAK_PATH are missing, so they become SYSTEM_PATH plus /bak and /ctl_bak without
// its trailing '/', and BCT_PATH "(null)" becomes the dir. The instance name is upper-cased and
// CONFIG_PATH is the file's dir. HJ_BUF_GLOBAL_SIZE 500 rises to 1200, twice HJ_BUF_SIZE 600, and
// MAX_BUFFER 100 rises to BUFFER 9000. stack_usable is (2048 - 1024) KB = 1048576 bytes.
TEST_F(IniReader, PathChecksAndAdjustments)
{
    const std::string &d = dir_.path();
    std::string text = "CTL_PATH = " + d + "/wv.ctl\nSYSTEM_PATH = " + d + "/\nTEMP_PATH = " + d +
                       "\nBCT_PATH = (null)\nINSTANCE_NAME = wv01\nHJ_BUF_SIZE = 600\n" +
                       "HJ_BUF_GLOBAL_SIZE = 500\nBUFFER = 9000\nMAX_BUFFER = 100\n" +
                       "COMPATIBLE_MODE = 1\nWORK_THRD_STACK_SIZE = 2048\n" +
                       "WORK_THRD_RESERVE_SIZE = 1024\nBDTA_PACKAGE_COMPRESS = 2\n";
    ASSERT_EQ(read(text), 0) << g_messages;
    EXPECT_EQ(std::string(ini_get_str_value(nullptr, WVINI_IDX_BAK_PATH)), d + "/bak");
    EXPECT_EQ(std::string(ini_get_str_value(nullptr, WVINI_IDX_CTL_BAK_PATH)), d + "/ctl_bak");
    EXPECT_EQ(std::string(ini_get_str_value(nullptr, WVINI_IDX_BCT_PATH)), d);
    EXPECT_NE(g_messages.find("default backup path"), std::string::npos) << g_messages;
    EXPECT_STREQ(ini_get_instance_name(), "WV01");
    EXPECT_EQ(std::string(ini_get_str_value(nullptr, WVINI_IDX_CONFIG_PATH)), d);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_HJ_BUF_GLOBAL_SIZE), 1200u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_MAX_BUFFER), 9000u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_COUNT_64BIT), 0u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_DROP_CASCADE_VIEW), 1u);
    EXPECT_EQ(global_ini_info.d.stack_usable, 1024u * 1024);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_BDTA_PACKAGE_COMPRESS), 1u);
    EXPECT_EQ(std::string(ini_get_str_value(nullptr, WVINI_IDX_TRACE_PATH)), d + "/trace");
    EXPECT_DOUBLE_EQ(ini_get_double_value(nullptr, WVINI_IDX_SEL_RATE_EQU), 0.025);
    // SMALL_TABLE_THRESHOLD from BUFFER and a page size below 1 KB.
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_SMALL_TABLE_THRESHOLD),
              uint32_t(9000 * 1024 / 8 * 0.02));

    // Both a TEMP_PATH of /tmp and a SYSTEM_PATH that does not exist fail the read with -803, and
    // the first names the line in its report.
    EXPECT_EQ(read(base() + "TEMP_PATH = /tmp\n"), -803);
    EXPECT_NE(g_messages.find("Read ini error, name:TEMP_PATH, value:/tmp"), std::string::npos);
    EXPECT_EQ(read(base() + "SYSTEM_PATH = " + d + "/none\n"), -803);
}

// A file-mode read marks the row as found in the file and fills only the temp store;
// ini_set_infile_value clears the mark again.
TEST_F(IniReader, FileModeMarksRowsFoundInTheFile)
{
    ASSERT_EQ(wvini_alter_array_1[WVINI_IDX_CLOB_LIKE_MAX_LEN].in_file, 0);
    ASSERT_EQ(read(base() + "CLOB_LIKE_MAX_LEN = 20000\n", true), 0);
    EXPECT_EQ(wvini_alter_array_1[WVINI_IDX_CLOB_LIKE_MAX_LEN].in_file, 1);
    EXPECT_EQ(ini_get_tmp_ini_value(nullptr, WVINI_IDX_CLOB_LIKE_MAX_LEN), 20000u);
    // CLOB_MAX_CALC_LEN follows the LIKE length when not given.
    EXPECT_EQ(ini_get_tmp_ini_value(nullptr, WVINI_IDX_CLOB_MAX_CALC_LEN), 20000u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_CLOB_LIKE_MAX_LEN), 0u); // current untouched
    ini_set_infile_value();
    EXPECT_EQ(wvini_alter_array_1[WVINI_IDX_CLOB_LIKE_MAX_LEN].in_file, 0);
}

// With global_sysinfo_load 1, PWD_MIN_LEN in the file is skipped and the 12 set before the read
// survives.
TEST_F(IniReader, SecurityLinesAreIgnoredOnceThePageIsApplied)
{
    global_sysinfo_load = 1;
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_PWD_MIN_LEN, 12);
    ASSERT_EQ(read(base() + "PWD_MIN_LEN = 20\n"), 0);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_PWD_MIN_LEN), 12u); // default kept it, file ignored
    global_sysinfo_load = 0;
}

// The checks after loading pull MAX_SEND_WR 600 down to 256 and CQ_MOD 300 down to 255, and empty
// a time format with TZH, still returning 0. A 17-character instance name and MPP_INI=1 each fail
// with -803.
TEST_F(IniReader, ValidationAfterLoading)
{
    ASSERT_EQ(read(base() + "MAX_SEND_WR = 600\nMAX_RECV_WR = 512\nCQ_MOD = 300\n"), 0);
    EXPECT_EQ(ini_info_valid(nullptr), 0);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_MAX_SEND_WR), 256u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_CQ_MOD), 255u);

    ASSERT_EQ(read(base() + "NLS_TIME_FORMAT = HH24:MI TZH\n"), 0);
    EXPECT_EQ(ini_info_valid(nullptr), 0);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_NLS_TIME_FORMAT), "");

    ASSERT_EQ(read(base() + "INSTANCE_NAME = ABCDEFGHIJKLMNOPQ\n"), 0);
    EXPECT_EQ(ini_info_valid(nullptr), -803);
    ASSERT_EQ(read(base() + "MPP_INI = 1\n"), 0);
    EXPECT_EQ(ini_info_valid(nullptr), -803);
}

// Global because the hooks are captureless lambdas turned into function pointers.
std::string g_calls;

// Every load first adds wv.ctl with temp 0 and then wvtemp.ctl with temp 1, and always calls the
// mail pre-step and arch with 3. The timer, mail and MPP steps run only when their INI switch is
// on; MPP_INI alone fails with -9501 before mpp_init is called.
TEST_F(IniReader, LoadingReadsTheCompanionFilesTheParametersSwitchOn)
{
    ini_ext_table saved = ini_ext;
    ini_ext.ctl_add_file = [](const char *path, int32_t temp) -> int32_t {
        g_calls += std::string("ctl(") + path + "," + std::to_string(temp) + ") ";
        return 0;
    };
    ini_ext.timer_init = [](sess_ctx *, int32_t) -> int32_t {
        g_calls += "timer ";
        return 0;
    };
    ini_ext.mal_pre_init = [] { g_calls += "malpre "; };
    ini_ext.mal_init = [](sess_ctx *) -> int32_t {
        g_calls += "mal ";
        return 0;
    };
    ini_ext.arch_init = [](sess_ctx *, int32_t flag) -> int32_t {
        g_calls += "arch" + std::to_string(flag) + " ";
        return 0;
    };
    ini_ext.mpp_init = []() -> int32_t {
        g_calls += "mpp ";
        return 0;
    };
    const std::string ini = dir_.file("wv.ini");
    struct Case {
        std::string lines;
        int32_t rc;
        std::string calls;
    } cases[] = {
        {"", 0, "malpre arch3 "},
        {"TIMER_INI = 1\nMAL_INI = 1\nMPP_INI = 1\n", 0, "timer malpre mal arch3 mpp "},
        {"MPP_INI = 1\n", -9501, "malpre arch3 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        ASSERT_TRUE(wvtest::write_file(ini, base() + c.lines));
        g_calls.clear();
        EXPECT_EQ(ini_read_info(nullptr, ini.c_str(), 3), c.rc);
        std::string ctl =
            "ctl(" + dir_.file("wv.ctl") + ",0) ctl(" + dir_.file("wvtemp.ctl") + ",1) ";
        EXPECT_EQ(g_calls, ctl + c.calls);
    }
    // A failing mail init is returned as the load's result.
    ini_ext.mal_init = [](sess_ctx *) -> int32_t { return -9502; };
    ASSERT_TRUE(wvtest::write_file(ini, base() + "MAL_INI = 1\n"));
    EXPECT_EQ(ini_read_info(nullptr, ini.c_str(), 0), -9502);
    ini_ext = saved;
    ini_set_default_value_low(&global_ini_info, 0);
}

TEST_F(IniReader, LoadingReadsTheMailSystemSites)
{
    // The load sequence's own mail step: wvmal.ini beside wv.ini, read and
    // checked for this server when the mail system is on.
    const std::string ini = dir_.file("wv.ini");
    const std::string mal = dir_.file("wvmal.ini");
    // MAL_INST_NAME wv1 in the first site matches INSTANCE_NAME WV1 despite the case, so this
    // server's seqno is 0.
    ASSERT_TRUE(wvtest::write_file(ini, base() + "MAL_INI = 1\nINSTANCE_NAME = WV1\n"));
    ASSERT_TRUE(wvtest::write_file(mal, "[S1]\nMAL_INST_NAME = wv1\nMAL_HOST = 10.0.0.1\n"
                                        "MAL_PORT = 5000\n[S2]\nMAL_INST_NAME = WV2\n"
                                        "MAL_HOST = 10.0.0.2\nMAL_PORT = 5000\n"));
    ASSERT_EQ(ini_read_info(nullptr, ini.c_str(), 0), 0);
    EXPECT_EQ(mal_cfg_get_n_site(), 2u);
    EXPECT_EQ(mal_cfg_get_self_seqno(), 0);

    // This server missing from the list fails the load.
    ASSERT_TRUE(wvtest::write_file(mal, "[S2]\nMAL_INST_NAME = WV2\nMAL_HOST = 10.0.0.2\n"
                                        "MAL_PORT = 5000\n"));
    // Without this server in the list the load fails with -994 and the site list is left empty.
    EXPECT_EQ(ini_read_info(nullptr, ini.c_str(), 0), -994);
    EXPECT_EQ(mal_cfg_get_n_site(), 0u);
    mal_cfg_sys_destroy();
    ini_set_default_value_low(&global_ini_info, 0);
}

// A refused text converts to 1, except "1:3:1", whose repeat is refused by the check but still
// converts to 0x5. 31 maps to bit 30, 0x40000000, and in mode 0 a 0 adds no bit, so "1:2:0" is
// 0x3. A 129-character text is refused.
TEST(IniSqlLogMask, CheckAndConvert)
{
    struct Case {
        const char *text;
        int32_t mode;
        int32_t ok;
        uint32_t mask;
    } cases[] = {
        {"1:3:5", 1, 1, 0x15}, {"1:3:1", 1, 0, 0x5},     {"0:3", 1, 0, 1}, {"100:3", 1, 0, 1},
        {"32", 1, 0, 1},       {"31", 1, 1, 0x40000000}, {"0", 0, 1, 0},   {"0", 1, 0, 1},
        {"1:2:0", 0, 1, 0x3},  {"14", 0, 0, 1},          {"", 1, 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ini_check_sql_log_mask(c.text, c.mode), c.ok) << c.text << " " << c.mode;
        EXPECT_EQ(ini_convert_sql_log_mask(c.text, c.mode), c.mask) << c.text << " " << c.mode;
    }
    EXPECT_EQ(ini_check_sql_log_mask(std::string(129, '1').c_str(), 1), 0);
}

// rowid, PHYROWID and empty all give TRXID. A phyrowid name equal to the current TRXID name, even
// in another case, falls back to PHYROWID.
TEST_F(IniReader, PseudoColumnNames)
{
    ini_set_default_value_low(&global_ini_info, 0);
    const std::pair<const char *, const char *> trx[] = {
        {"rowid", "TRXID"}, {"PHYROWID", "TRXID"}, {"", "TRXID"}, {"MYTRX", "MYTRX"}};
    for (auto &t : trx) {
        ini_set_pseudo_trxid_name(nullptr, &global_ini_info, t.first);
        EXPECT_STREQ(global_ini_info.p.pesudo_trxid_name, t.second) << t.first;
    }
    ini_set_pseudo_phyrowid_name(nullptr, &global_ini_info, "mytrx");
    EXPECT_STREQ(global_ini_info.p.pesudo_phyrowid_name, "PHYROWID");
    ini_set_pseudo_phyrowid_name(nullptr, &global_ini_info, "MYPHY");
    EXPECT_STREQ(global_ini_info.p.pesudo_phyrowid_name, "MYPHY");
}

} // namespace
} // namespace reader_test
