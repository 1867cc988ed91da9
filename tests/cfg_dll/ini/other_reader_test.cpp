// The common reader of the other configuration files, with recording
// callbacks per kind, and the text helpers the owning modules use.
#include <gtest/gtest.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "cfg_dll/ini/ini_internal.h"
#include "ini_fixture.h"
#include "wv/ini_other.h"
#include "wv/mal_cfg.h"
#include "wv/wverr.h"

namespace other_reader_test
{
namespace
{

// Log of every recording callback in call order; tests compare it whole against an expected list
// and clear it before each read.
std::vector<std::string> events;
// A deque keeps the address of each element already pushed valid across later push_back calls, so
// the pointer an earlier section received stays usable while later sections are created.
std::deque<std::string> objects; // what the recording create callbacks hand out

// Keys that arrive before any section carry a null object and print as "-", as in "add -
// MAL_CHECK_INTERVAL=30".
std::string obj_name(void *o)
{
    return o == nullptr ? "-" : *static_cast<std::string *>(o);
}

// Fails with -840 for a section named REFUSE so a test can see a create failure end the read;
// otherwise it hands out the stored name as the object and a null second object.
int32_t rec_create(sess_ctx *, void *, const char *name, void **obj, void **obj2, const char *)
{
    if (strcmp(name, "REFUSE") == 0) {
        return -840;
    }
    objects.push_back(name);
    *obj = &objects.back();
    *obj2 = nullptr;
    events.push_back(std::string("create ") + name);
    return 0;
}

// Fails with -802 for the key BAD so a test can see an add failure stop the read before later
// keys.
int32_t rec_add(sess_ctx *, void *, void *obj, void *, const char *key, const char *value,
                const char *)
{
    if (strcmp(key, "BAD") == 0) {
        return -802;
    }
    events.push_back("add " + obj_name(obj) + " " + key + "=" + value);
    return 0;
}

// Second create and add pair, installed only for monitor kinds, where it records the sections that
// the events show as instances.
int32_t rec_create2(sess_ctx *, void *, const char *name, void **obj, const char *)
{
    objects.push_back(name);
    *obj = &objects.back();
    events.push_back(std::string("create2 ") + name);
    return 0;
}

int32_t rec_add2(sess_ctx *, void *, void *obj, const char *key, const char *value, const char *)
{
    events.push_back("add2 " + obj_name(obj) + " " + key + "=" + value);
    return 0;
}

// Texts handed to the reader's report hook, in order, including the line-numbered error text that
// follows a message.
std::vector<std::string> reports;

void record_report(int32_t, const char *text)
{
    reports.push_back(text);
}

// Saves all 30 callback slots and the report hook in SetUp and puts them back in TearDown, so the
// recording callbacks a test installs do not reach later tests.
class OtherReader : public IniStore
{
  protected:
    void SetUp() override
    {
        IniStore::SetUp();
        events.clear();
        objects.clear();
        reports.clear();
        // Slots 0 to 29 are the valid kinds; ini_other_callbacks(30) and (-1) return nullptr.
        for (int32_t k = 0; k < 30; ++k) {
            saved_[k] = *ini_other_callbacks(k);
        }
        saved_report_ = ini_reader_report;
        ini_reader_report = record_report;
    }
    void TearDown() override
    {
        for (int32_t k = 0; k < 30; ++k) {
            *ini_other_callbacks(k) = saved_[k];
        }
        ini_reader_report = saved_report_;
        IniStore::TearDown();
    }
    // With pairs false, create2 and add2 keep whatever the slot already held.
    static void record(int32_t kind, bool pairs = false)
    {
        other_ini_callbacks *cb = ini_other_callbacks(kind);
        cb->create = rec_create;
        cb->add = rec_add;
        if (pairs) {
            cb->create2 = rec_create2;
            cb->add2 = rec_add2;
        }
    }
    // Each call writes a new file, f0.ini, f1.ini and so on, in binary mode so "\r\n" reaches the
    // reader unchanged, then reads it with a null session.
    int32_t read(int32_t kind, const std::string &text)
    {
        std::string path = dir_.file("f" + std::to_string(serial_++) + ".ini");
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return ini_read_other_info_for_posix(nullptr, path.c_str(), kind);
    }
    using Events = std::vector<std::string>;

    BuildDir dir_;
    int serial_ = 0;
    other_ini_callbacks saved_[30];
    void (*saved_report_)(int32_t, const char *) = nullptr;
};

// In the second read the comment line and the blank line are skipped, the header with spaces and a
// trailing comment still names Site1, the quoted value keeps its '#', and names and keys keep
// their case.
TEST_F(OtherReader, GlobalKeysSectionsAndKeys)
{
    record(1);
    // An empty file is a successful read that calls nothing.
    EXPECT_EQ(read(1, ""), 0);
    EXPECT_TRUE(events.empty());

    EXPECT_EQ(read(1, "# sites\r\nMAL_CHECK_INTERVAL = 30\n\n  [Site1]  # first\n"
                      "MAL_INST_NAME = 'A#1' ; quoted\n[SITE2]\nmal_port=5000\n"),
              0);
    EXPECT_EQ(events,
              (Events{"add - MAL_CHECK_INTERVAL=30", "create Site1", "add Site1 MAL_INST_NAME=A#1",
                      "create SITE2", "add SITE2 mal_port=5000"}));
}

TEST_F(OtherReader, KindsDecideWhatHeadersAndGlobalKeysDo)
{
    const struct {
        int32_t kind;
        const char *text;
        int32_t rc;
        std::vector<std::string> want;
    } cases[] = {
        // Timer file: a key above the first section is dropped; values end at '#' only.
        {6, "TYPE = 1\n[T1]\nDESCRIBE = a;b # c\n", 0, {"create T1", "add T1 DESCRIBE=a;b"}},
        // Kinds without sections: a header fails, keys go to the callback.
        {21, "WVWCR_SEQNO = 1\n", 0, {"add - WVWCR_SEQNO=1"}},
        {21, "WVWCR_SEQNO = 1\n[X]\n", -803, {"add - WVWCR_SEQNO=1"}},
        {25, "[X]\n", -803, {}},
        // Kinds 4 and 5 ignore everything; 0 and 7 refuse headers, ignore keys.
        {4, "[X]\nA = 1\n", 0, {}},
        {7, "A = 1\n", 0, {}},
        {7, "[X]\n", -803, {}},
        {30, "A = 1\n[X]\n", -803, {}},
        // The radius file ignores headers, keeps keys.
        {27, "[X]\nRADIUS = 1\n", 0, {"add - RADIUS=1"}},
        // A header followed by other text is not a header and, not being a
        // key line, is skipped.
        {2, "[A] text\n[B]\n", 0, {"create B"}},
        // Callback failures end the read.
        {2, "[REFUSE]\nA = 1\n", -840, {}},
        {2, "[A]\nBAD = 1\nC = 2\n", -802, {"create A"}},
    };
    // Only these kinds get recording callbacks; the 4, 5 and 7 cases pass with no events, and kind
    // 30 is out of range and fails with -803.
    for (int32_t k : {2, 6, 21, 25, 27}) {
        record(k);
    }
    for (const auto &c : cases) {
        events.clear();
        // Events are cleared per case, so each want holds only that case's calls; the failing
        // cases show that nothing after the failing line reaches a callback.
        EXPECT_EQ(read(c.kind, c.text), c.rc) << c.kind << ": " << c.text;
        EXPECT_EQ(events, c.want) << c.kind << ": " << c.text;
    }
}

TEST_F(OtherReader, BuffersAreWipedBeforeTheyAreFreed)
{
    // Statics, because the lambda must have no captures to become the plain function pointer the
    // hook takes, and a captureless lambda can still use statics.
    static size_t freed, dirty;
    freed = dirty = 0;
    // Called with each buffer and its size just before it is released; any nonzero byte counts as
    // dirty.
    wv::ini::g_reader_release_hook = [](const void *p, size_t n) {
        ++freed;
        const uint8_t *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i < n; ++i) {
            dirty += b[i] != 0;
        }
    };
    record(27);
    // A read that ends well and one that a refused key ends.
    EXPECT_EQ(read(27, "RADIUS_SECRET = s3cret-and-more\n"), 0);
    EXPECT_EQ(read(27, "RADIUS_SECRET = s3cret\nBAD = 1\n"), -802);
    wv::ini::g_reader_release_hook = nullptr;
    EXPECT_EQ(freed, 4u); // the file text and the line buffers, twice
    EXPECT_EQ(dirty, 0u);
}

TEST_F(OtherReader, BadHeadersAreReportedWithTheirLine)
{
    record(1);
    // One character over the 128 that kind 1 allows for a section name.
    std::string long_name(129, 'n');
    const struct {
        int32_t kind;
        std::string text;
        int line;
        const char *message;
    } cases[] = {
        {1, "# c\n\n[]\n", 3, "Invalid [subname], empty or length more than 128!\n"},
        {1, "[A]\r\n; c\n[" + long_name + "]\n", 3,
         "Invalid [subname], empty or length more than 128!\n"},
        {19, "\n[]\n", 2, "Invalid [group_name], empty or length more than 16!\n"},
    };
    for (const auto &c : cases) {
        reports.clear();
        EXPECT_EQ(read(c.kind, c.text), -803);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0], c.message);
        EXPECT_NE(reports[1].find(" error in line " + std::to_string(c.line) + ", code(-803)"),
                  std::string::npos)
            << reports[1];
    }
    // 128 characters are a name.
    events.clear();
    // The boundary: exactly 128 characters is accepted and created.
    EXPECT_EQ(read(1, "[" + std::string(128, 'm') + "]\n"), 0);
    EXPECT_EQ(events, (Events{"create " + std::string(128, 'm')}));
}

TEST_F(OtherReader, MissingCallbacksAndFilesFail)
{
    // The slots stay empty until the owning module fills them.
    *ini_other_callbacks(3) = other_ini_callbacks{};
    EXPECT_EQ(read(3, "[A]\n"), -803);
    EXPECT_EQ(read(3, "MPP_SEQ_NO = 1\n"), -803);
    // A missing file fails with -140 and reports the path it tried.
    EXPECT_EQ(ini_read_other_info_for_posix(nullptr, dir_.file("absent.ini").c_str(), 1), -140);
    EXPECT_EQ(reports.back(), "Can not open ini file " + dir_.file("absent.ini") + "!\n");
    EXPECT_EQ(ini_other_callbacks(30), nullptr);
    EXPECT_EQ(ini_other_callbacks(-1), nullptr);
}

TEST_F(OtherReader, MonitorSectionsBecomeGroupsOrInstances)
{
    record(18, true);
    record(26, true);
    // The events show each section created just before its first key: G1, whose keys are group
    // keys, through create, and I1, whose keys are instance keys, through create2. The key above
    // all sections goes to add with no object.
    EXPECT_EQ(read(18, "MON_LOG_PATH = /l\n[G1]\nMON_INST_OGUID = 7\nMON_LOG_FLAG = 1\n"
                       "[I1]\nMON_HOST = h\nMON_PORT = 5000\n"),
              0);
    EXPECT_EQ(events, (Events{"add - MON_LOG_PATH=/l", "create G1", "add G1 MON_INST_OGUID=7",
                              "add G1 MON_LOG_FLAG=1", "create2 I1", "add2 I1 MON_HOST=h",
                              "add2 I1 MON_PORT=5000"}));

    // A group key in an instance section, with no new header, is refused by
    // the monitor file and passed over by the group-monitor file.
    events.clear();
    // rec_add fails only for BAD, so this -802 comes from the reader itself when MON_HOST follows
    // a group key in the same section.
    EXPECT_EQ(read(18, "[G]\nMON_INST_OGUID = 7\nMON_HOST = h\n"), -802);
    events.clear();
    // In kind 26, MON_DW_IP after the instance key GMON_INST_PORT yields no event and the read
    // still returns 0.
    EXPECT_EQ(read(26, "[G]\nMON_STARTUP_CMD = x\n[I]\nGMON_INST_PORT = 1\nMON_DW_IP = a\n"), 0);
    EXPECT_EQ(events, (Events{"create G", "add G MON_STARTUP_CMD=x", "create2 I",
                              "add2 I GMON_INST_PORT=1"}));
}

// A header is '[' name ']' followed by nothing, blanks, or a '#' or ';' comment; "[]" counts as a
// header with an empty name, and the reader rejects that name later.
TEST(OtherHelpers, SectionHeaders)
{
    const struct {
        const char *line;
        int32_t is_header;
        const char *name;
    } cases[] = {
        {"[abc]", 1, "abc"}, {"[A b]  \t# x", 1, "A b"}, {"[abc];", 1, "abc"}, {"[]", 1, ""},
        {"[abc] x", 0, ""},  {"[a[b]", 0, ""},           {"[abc", 0, ""},      {"abc]", 0, ""},
        {"x = [a]", 0, ""},
    };
    for (const auto &c : cases) {
        // Prefilled with junk so the checks show the name is written as "" even when the line is
        // not a header.
        char name[129] = "junk";
        EXPECT_EQ(ini_decode_subname(c.line, name), c.is_header) << c.line;
        EXPECT_STREQ(name, c.name) << c.line;
    }
}

// Trailing spaces are cut off in place ("42   " becomes "42"), but a trailing tab is not, and
// signs are refused; "   " is cut to "" and then fails as empty.
TEST(OtherHelpers, IntegerTest)
{
    const struct {
        const char *text;
        int32_t ok;
        const char *after;
    } cases[] = {
        {"42", 1, "42"},     {"42   ", 1, "42"}, {"0x10", 1, "0x10"}, {"0X10", 1, "0X10"},
        {"0x", 0, "0x"},     {"-1", 0, "-1"},    {"+5", 0, "+5"},     {"1 2", 0, "1 2"},
        {"0x1F", 0, "0x1F"}, {"", 0, ""},        {"   ", 0, ""},      {"42\t", 0, "42\t"},
    };
    for (const auto &c : cases) {
        // The helper edits its argument, so each case works on a writable copy.
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.text);
        EXPECT_EQ(ini_is_integer(buf), c.ok) << '"' << c.text << '"';
        EXPECT_STREQ(buf, c.after);
    }
}

// A 32-bit value is the whole text within 32 bits: wider numbers are refused,
// never cut to their low bits.
TEST(OtherHelpers, IntegerOf32Bits)
{
    // Text with a leading 0 is octal ("010" is 8, "089" fails). 4294967295 is the largest accepted
    // value, and one more is refused rather than wrapped to 0.
    const struct {
        const char *text;
        int32_t ok;
        uint32_t value;
    } cases[] = {
        {"42", 1, 42},
        {"42  ", 1, 42},
        {"0x10", 1, 16},
        {"010", 1, 8},
        {"4294967295", 1, 4294967295u},
        {"4294967296", 0, 7},
        {"18446744073709551616", 0, 7},
        {"0x100000000", 0, 7},
        {"", 0, 7},
        {"-1", 0, 7},
        {"12a", 0, 7},
        {"089", 0, 7},
    };
    for (const auto &c : cases) {
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.text);
        // Sentinel: every failing case expects 7, so a refused text leaves the output untouched.
        uint32_t v = 7;
        EXPECT_EQ(ini_integer_u32(buf, &v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
}

// The 128-byte buffer takes at most 127 characters plus the terminator, so 128 w's fail with -803;
// a value of two words also fails.
TEST(OtherHelpers, WordDecoders)
{
    char word[128];
    EXPECT_EQ(ini_decode_line_to_str(nullptr, "  abc  # x", word), 0);
    EXPECT_STREQ(word, "abc");
    EXPECT_EQ(ini_decode_line_to_str(nullptr, "   ", word), 0);
    EXPECT_STREQ(word, "");
    EXPECT_EQ(ini_decode_line_to_str(nullptr, "abc def", word), -803);
    EXPECT_EQ(ini_decode_line_to_str(nullptr, std::string(127, 'w').c_str(), word), 0);
    EXPECT_EQ(ini_decode_line_to_str(nullptr, std::string(128, 'w').c_str(), word), -803);

    char words[5][128];
    // With five slots, three to five words pass. Setting WVINI_IDX_LLOG_INI to 2 lets two words
    // pass as well; the resets around it keep that setting from reaching other tests.
    EXPECT_EQ(ini_decode_line_to_str_array(nullptr, "a b c d e", 5, words), 0);
    EXPECT_STREQ(words[4], "e");
    EXPECT_EQ(ini_decode_line_to_str_array(nullptr, "a b c", 5, words), 0); // three is enough
    EXPECT_EQ(ini_decode_line_to_str_array(nullptr, "a b", 5, words), -803);
    EXPECT_EQ(ini_decode_line_to_str_array(nullptr, "a b c d e f", 5, words), -803);
    IniStore::reset();
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_LLOG_INI, 2);
    EXPECT_EQ(ini_decode_line_to_str_array(nullptr, "a b", 5, words), 0);
    IniStore::reset();
}

// The lookup ignores case ("mal_port" finds row 2), and null, empty or unknown names give -1. A
// row gives the kind, the allowed range and the format used to print the key.
TEST(OtherHelpers, KeyTable)
{
    EXPECT_EQ(ini_get_other_ini_array_index("mal_port"), 2);
    EXPECT_EQ(ini_get_other_ini_array_index("NETUSR_ADDR"), 299);
    EXPECT_EQ(ini_get_other_ini_array_index("ARCH_ASM_MIRROR"), 282);
    EXPECT_EQ(ini_get_other_ini_array_index("MON_STARTUP_CMD"), 177);
    EXPECT_EQ(ini_get_other_ini_array_index(""), -1);
    EXPECT_EQ(ini_get_other_ini_array_index(nullptr), -1);
    EXPECT_EQ(ini_get_other_ini_array_index("NO_SUCH_KEY"), -1);
    const other_ini_info *port = ini_get_other_ini_info_by_index(2);
    EXPECT_EQ(port->kind, 0);
    EXPECT_EQ(port->min, 1024);
    EXPECT_EQ(port->max, 65534);
    EXPECT_STREQ(port->fmt, "\tMAL_PORT             = %d        \n");
    const other_ini_info *oguid =
        ini_get_other_ini_info_by_index(ini_get_other_ini_array_index("WCR_OGUID"));
    // Wide keys use a 64-bit range and a %lld format.
    EXPECT_EQ(oguid->max, INT64_MAX);
    EXPECT_NE(strstr(oguid->fmt, "%lld"), nullptr);
    EXPECT_STREQ(ini_get_other_ini_info_by_index(87)->fmt,
                 "\tWVWCR_PATH                   = %s    \n");
}

// In mode 1 a mask is a list of distinct numbers from 1 to 31 joined by ':'; in mode 0 the top
// number is 13, and "0" is allowed there but not in mode 1. ini_get_mask_num reports the two
// limits.
TEST(OtherHelpers, SqlLogMasks)
{
    const struct {
        const char *text;
        int32_t mode, ok;
    } cases[] = {
        {"1:3:5", 1, 1}, {"1:3:1", 1, 0}, {"0:3", 1, 0}, {"100:3", 1, 0}, {"32", 1, 0},
        {"31", 1, 1},    {"0", 0, 1},     {"0", 1, 0},   {"14", 0, 0},    {"", 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ini_check_sql_log_mask(c.text, c.mode), c.ok) << c.text << " " << c.mode;
    }
    // Each number n sets bit n-1: 1, 3 and 5 give 0x1 + 0x4 + 0x10 = 0x15; "99" is refused and
    // converts to 1.
    EXPECT_EQ(ini_convert_sql_log_mask("1:3:5", 1), 0x15u);
    EXPECT_EQ(ini_convert_sql_log_mask("0", 0), 0u);
    EXPECT_EQ(ini_convert_sql_log_mask("99", 0), 1u); // a number it cannot accept
    EXPECT_EQ(ini_get_mask_num(1), 31);
    EXPECT_EQ(ini_get_mask_num(0), 13);
}

TEST(OtherHelpers, TeardownAndLogSettings)
{
    IniStore::reset();
    // The stored mask is returned only while WVINI_IDX_SVR_LOG is 1.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_SVR_LOG, 0);
    global_ini_info.d.sql_trace_mask = 0x15;
    EXPECT_EQ(ini_get_sql_log_mask(), 0u);
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_SVR_LOG, 1);
    EXPECT_EQ(ini_get_sql_log_mask(), 0x15u);
    ini_set_str_value(WVINI_IDX_SVR_LOG_NAME, "SLOG_ALL");
    EXPECT_STREQ(ini_get_svr_log_name(), "SLOG_ALL");

    // A grown text and the sites go with the store.
    std::string big(5000, 'x');
    // 5000 bytes of grown text, plus one mail site below, both released by ini_destroy, after
    // which values and the site count read 0.
    ini_set_long_str_value(WVINI_IDX_RS_CACHE_TABLES, 0, big.c_str(), uint32_t(big.size()));
    mal_cfg_sys_init_ex(nullptr);
    ASSERT_EQ(mal_cfg_sys_add_ex("A", "I1", "10.0.0.1", 5000), 0);
    ini_destroy();
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_SVR_LOG), 0u);
    EXPECT_EQ(mal_cfg_get_n_site(), 0u);
    ini_mutex_create();
    ini_destroy_only_ini();
    IniStore::reset();
}

} // namespace
} // namespace other_reader_test
