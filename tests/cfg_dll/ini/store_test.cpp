// The parameter table's look-ups, getters and setters, growing texts and the
// lists kept beside the records.
#include <gtest/gtest.h>

#include <string>

#include "ini_fixture.h"
#include "wv/wverr.h"

namespace store_test
{
namespace
{

// The table has 1058 rows. Name look-up ignores case and returns 4294967295 for an unknown name.
// The counts 59, 12 and 987 add up to 1058, so each row has exactly one type.
TEST(IniTable, ShapeAndLookUps)
{
    EXPECT_EQ(ini_get_para_num(), 1058u);
    EXPECT_EQ(ini_get_wvini_count(), 1058u);
    EXPECT_EQ(ini_get_wvini_array_index("port_num"), 294u);
    EXPECT_EQ(ini_get_wvini_array_index("Port_Num"), 294u);
    EXPECT_EQ(ini_get_wvini_array_index("NO_SUCH_PARAMETER"), 4294967295u);
    EXPECT_EQ(ini_get_wvini_array_index(""), 4294967295u); // the nameless row is never found
    EXPECT_STREQ(ini_get_para_name(WVINI_IDX_NO_USE_2), "NO_USE_2");
    int text = 0, dbl = 0, integer = 0;
    for (uint32_t i = 0; i < 1058; ++i) {
        text += ini_para_is_string(i);
        dbl += ini_para_is_double(i);
        integer += ini_para_is_integer(i);
    }
    EXPECT_EQ(text, 59);
    EXPECT_EQ(dbl, 12);
    EXPECT_EQ(integer, 987);
    EXPECT_EQ(ini_para_is_integer_from_name("sort_flag"), 1);
    EXPECT_EQ(ini_para_is_double_from_name("CKPT_FLUSH_RATE"), 1);
    EXPECT_EQ(ini_para_is_integer_from_name("NO_SUCH"), 0);
    EXPECT_STREQ(ini_get_class_str(0), "files location");
    EXPECT_STREQ(ini_get_class_str(28), "mem only");
    // Only the low 8 bits select the class, so 0x100+30 reads as class 30. Class 31 has no name.
    EXPECT_STREQ(ini_get_class_str(0x100 + 30), "no use"); // low 8 bits count
    EXPECT_EQ(ini_get_class_str(31), nullptr);
    EXPECT_EQ(ini_get_option_paras_count(), 28u);
    EXPECT_EQ(ini_get_option_paras()[0].index, uint32_t(WVINI_IDX_CTL_PATH));
    EXPECT_EQ(ini_get_option_paras()[0].type, 2u);
    EXPECT_EQ(ini_get_option_paras()[27].index, uint32_t(WVINI_IDX_ENABLE_MAC));
    for (uint32_t i = 0; i < 1058; ++i) {
        // Only rows 1, 2, 6 and 8 are valid for SP.
        EXPECT_EQ(ini_index_invalid_for_sp(i), !(i == 1 || i == 2 || i == 6 || i == 8)) << i;
    }
}

// For every row, the current, file and default pointers sit at the same offset in their three
// records. Each value fits inside the record and is aligned to its width: 8 bytes for doubles, 4
// for integers, 1 for text. Aliased rows point at one slot.
TEST(IniTable, SlotsLieInsideTheRecordsAndAliasesShareOne)
{
    const char *g = reinterpret_cast<const char *>(ini_info_get());
    for (uint32_t i = 0; i < 1058; ++i) {
        const wvini_alterable &r = wvini_alter_array_1[i];
        EXPECT_EQ(static_cast<const char *>(r.cur), g + r.offset) << i;
        EXPECT_EQ(static_cast<const char *>(r.file),
                  reinterpret_cast<const char *>(ini_global_temp_ini_info_get()) + r.offset);
        EXPECT_EQ(static_cast<const char *>(r.dflt),
                  reinterpret_cast<const char *>(ini_default_ini_info_get()) + r.offset);
        size_t width = ini_para_is_double(i) ? 8 : ini_para_is_string(i) ? 1 : 4;
        EXPECT_LE(size_t(r.offset) + width, size_t(WVINI_INFO_SIZE)) << i;
        EXPECT_EQ(size_t(r.offset) % width, 0u) << i; // getters are one aligned load
    }
    EXPECT_EQ(wvini_alter_array_1[WVINI_IDX_INSTANCE_NAME].offset, 0);
    EXPECT_EQ(wvini_alter_array_1[WVINI_IDX_MPP_UPD_DEL_OPT].cur,
              wvini_alter_array_1[WVINI_IDX_UPD_DEL_OPT].cur);
    EXPECT_EQ(wvini_alter_array_1[WVINI_IDX_HA_OTHER_INST_IP].cur,
              wvini_alter_array_1[WVINI_IDX_HA_INST_CHECK_IP].cur);
    EXPECT_NE(wvini_alter_array_1[WVINI_IDX_MPP_UPD_DEL_OPT].cur,
              wvini_alter_array_1[WVINI_IDX_MPP_DML_FORCE_OPT].cur);
}

// Each key row must have kind 0, class 28 (named "mem only"), flag 1, in_file 0 and sync mask 0.
TEST(IniTable, KeyRowsAreNeverWrittenSentOrReported)
{
    for (const char *name : {"GLOBAL_SVR_KEY", "GLOBAL_DB_KEY", "DB_BLOCK_ENC_KEY", "RLOG_ENC_KEY",
                             "GLOBAL_HMAC_KEY", "GLOBAL_SVR_KEY_LEN", "GLOBAL_HMAC_KEY_LEN"}) {
        const wvini_alterable &r = wvini_alter_array_1[ini_get_wvini_array_index(name)];
        EXPECT_EQ(r.kind, 0) << name;
        EXPECT_EQ(r.cls, 28) << name;
        EXPECT_EQ(r.flag, 1) << name;
        EXPECT_EQ(r.in_file, 0) << name;
        EXPECT_EQ(r.sync_mask, 0) << name;
    }
}

// PORT_NUM and TIME_ZONE print with %d, while SORT_BUF_GLOBAL_SIZE, whose maximum is 4294967294,
// prints with %u. Doubles print with %lf.
TEST(IniTable, WriteFormatsPrintUnsignedBeyondTheSignedRange)
{
    std::string port = wvini_alter_array_1[WVINI_IDX_PORT_NUM].fmt;
    EXPECT_EQ(port.rfind("PORT_NUM ", 0), 0u);
    EXPECT_NE(port.find("= %d\t\t#"), std::string::npos) << port;
    std::string sort = wvini_alter_array_1[WVINI_IDX_SORT_BUF_GLOBAL_SIZE].fmt; // no maximum
    EXPECT_NE(sort.find("= %u"), std::string::npos) << sort;
    std::string tz = wvini_alter_array_1[WVINI_IDX_TIME_ZONE].fmt; // negative minimum
    EXPECT_NE(tz.find("= %d"), std::string::npos) << tz;
    EXPECT_NE(std::string(wvini_alter_array_1[WVINI_IDX_CKPT_FLUSH_RATE].fmt).find("%lf"),
              std::string::npos);
    EXPECT_NE(std::string(wvini_alter_array_1[WVINI_IDX_WPC_MODE].fmt)
                  .find("#wpc mode, 0: None, 1: MP, 2: BP, 3: SP, 4: BS\n"),
              std::string::npos);
}

using IniValues = IniStore;

// The last argument of ini_get_value_ex selects the slot: 0 current, 1 minimum, 2 maximum, 3
// default. For PORT_NUM these are 5236, 1024, 65534 and 4321.
TEST_F(IniValues, GettersReadTheSlotsAndTheRowBounds)
{
    set(WVINI_IDX_PORT_NUM, 5236);
    ini_set_ini_info_value(&default_ini_info, WVINI_IDX_PORT_NUM, 4321);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_PORT_NUM), 5236u);
    EXPECT_EQ(ini_get_value_ex(nullptr, WVINI_IDX_PORT_NUM, 0), 5236u);
    EXPECT_EQ(ini_get_value_ex(nullptr, WVINI_IDX_PORT_NUM, 1), 1024u);
    EXPECT_EQ(ini_get_value_ex(nullptr, WVINI_IDX_PORT_NUM, 2), 65534u);
    EXPECT_EQ(ini_get_value_ex(nullptr, WVINI_IDX_PORT_NUM, 3), 4321u);
    EXPECT_EQ(ini_get_value_ex(nullptr, WVINI_IDX_SORT_BUF_GLOBAL_SIZE, 2), 4294967294u);
    EXPECT_EQ(ini_get_instance_port(), 5236u);

    // A session copy answers only for session rows.
    static wvini_info sess_values;
    ini_set_ini_info_value(&sess_values, WVINI_IDX_SORT_FLAG, 6);
    ini_set_ini_info_value(&sess_values, WVINI_IDX_PORT_NUM, 7);
    set(WVINI_IDX_SORT_FLAG, 1);
    // The session copy answers for SORT_FLAG (6), but PORT_NUM falls back to the server's 5236.
    EXPECT_EQ(ini_get_value(nullptr, &sess_values, WVINI_IDX_SORT_FLAG), 6u);
    EXPECT_EQ(ini_get_value(nullptr, &sess_values, WVINI_IDX_PORT_NUM), 5236u);
    EXPECT_EQ(ini_get_value(nullptr, nullptr, WVINI_IDX_SORT_FLAG), 1u);

    set(WVINI_IDX_CKPT_RLOG_SIZE, 0);
    // A stored 0 reads back as 4294967294.
    EXPECT_EQ(ini_get_ckpt_rlog_size(), 4294967294u);
    set(WVINI_IDX_CKPT_RLOG_SIZE, 12);
    EXPECT_EQ(ini_get_ckpt_rlog_size(), 12u);

    set(WVINI_IDX_COMPATIBLE_MODE, 4);
    set(WVINI_IDX_MY_STRICT_TABLES, 2);
    EXPECT_EQ(ini_is_mysql_fault_tolerant(), 1);
    EXPECT_EQ(ini_is_mysql_illegal_varchar_cast_digit(), 0);
    EXPECT_EQ(ini_is_mysql_div_zero(), 1);
}

TEST_F(IniValues, SettersStoreUnderTheLockAndKeepTheFileSlotApart)
{
    // The second store of 300 is the same value. The file slot keeps its own 400 while the current
    // value stays 300.
    ini_set_value(WVINI_IDX_MAX_SESSIONS, 300);
    ini_set_value(WVINI_IDX_MAX_SESSIONS, 300); // same value: nothing to report
    ini_set_file_value(WVINI_IDX_MAX_SESSIONS, 400);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_MAX_SESSIONS), 300u);
    EXPECT_EQ(ini_get_tmp_ini_value(nullptr, WVINI_IDX_MAX_SESSIONS), 400u);
    ini_set_double_value_low(WVINI_IDX_CKPT_FLUSH_RATE, 1, 7.5);
    EXPECT_DOUBLE_EQ(ini_get_double_value(nullptr, WVINI_IDX_CKPT_FLUSH_RATE), 7.5);
    // The setter returns the previous rate. 0.0 and 100.5 are refused, while 100.0 is accepted.
    EXPECT_DOUBLE_EQ(ini_ckpt_flush_rate_set(0.0), 7.5); // refused
    EXPECT_DOUBLE_EQ(ini_ckpt_flush_rate_set(100.0), 7.5);
    EXPECT_DOUBLE_EQ(ini_ckpt_flush_rate(), 100.0);
    EXPECT_DOUBLE_EQ(ini_ckpt_flush_rate_set(100.5), 100.0);
    EXPECT_DOUBLE_EQ(ini_ckpt_flush_rate(), 100.0);
}

TEST_F(IniValues, TextSettersNeverPassTheSlot)
{
    // A trailing slash is dropped, except when the path is only "/".
    ini_set_str_value(WVINI_IDX_SVR_LOG_FILE_PATH, "/var/log/wv/");
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_SVR_LOG_FILE_PATH), "/var/log/wv");
    ini_set_str_value(WVINI_IDX_SVR_LOG_FILE_PATH, "/");
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_SVR_LOG_FILE_PATH), "/");
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "WV01");
    // INSTANCE_NAME takes up to 128 characters plus the terminator. 129 are refused and the old
    // value stays; a null text stores an empty one.
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, std::string(129, 'X').c_str()); // 129 > 128 + 1
    EXPECT_STREQ(ini_get_instance_name(), "WV01");
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, std::string(128, 'Y').c_str());
    EXPECT_EQ(strlen(ini_get_instance_name()), 128u);
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, nullptr);
    EXPECT_STREQ(ini_get_instance_name(), "");
    // Thirty-two thousand characters do not fit 129 bytes.
    std::string huge(32767, 'P');
    ini_set_str_value(WVINI_IDX_PESUDO_TRXID_NAME, "TRXID");
    ini_set_str_value(WVINI_IDX_PESUDO_TRXID_NAME, huge.c_str());
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_PESUDO_TRXID_NAME), "TRXID");
    ini_set_str_value_with_len(WVINI_IDX_PESUDO_TRXID_NAME, huge.data(), 32767);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_PESUDO_TRXID_NAME), "TRXID");
    // Exactly len bytes are copied with no terminator, so "AB" over "TRXID" reads "ABXID".
    ini_set_str_value_with_len(WVINI_IDX_PESUDO_TRXID_NAME, "ABC", 2); // no terminator written
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_PESUDO_TRXID_NAME), "ABXID");
    // A non-text row is left alone.
    set(WVINI_IDX_PORT_NUM, 5236);
    ini_set_str_value(WVINI_IDX_PORT_NUM, "x");
    EXPECT_EQ(ini_get_instance_port(), 5236u);
}

TEST_F(IniValues, RecordStringSetterClearsTheWholeSlotAndParsesCommitWrite)
{
    static wvini_info rec;
    // Filling the record with 'Z' makes any byte the setter did not write visible. A zero at byte
    // 128 shows the whole slot was cleared.
    memset(&rec, 'Z', sizeof rec);
    ini_set_ini_info_value_string(nullptr, &rec, WVINI_IDX_COMMIT_WRITE, "batch,nowait");
    EXPECT_STREQ(static_cast<char *>(ini_slot(&rec, WVINI_IDX_COMMIT_WRITE)), "batch,nowait");
    EXPECT_EQ(static_cast<char *>(ini_slot(&rec, WVINI_IDX_COMMIT_WRITE))[128], '\0');
    EXPECT_EQ(rec.d.commit_write_mode, 0u);
    ini_set_ini_info_value_string(nullptr, &rec, WVINI_IDX_HA_INST_CHECK_IP, "10.0.0.1");
    // The HA_INST_CHECK_IP row writes the ha_other_inst_ip slot, and the end of that slot at byte
    // 324 is zero.
    EXPECT_EQ(rec.p.ha_other_inst_ip[324], '\0');
    ini_set_ini_info_value_string(nullptr, &rec, WVINI_IDX_LOAD_TABLE, "T1");
    EXPECT_STREQ(rec.p.load_table_buf, "T1");
}

TEST_F(IniValues, GrowingTextsMoveToTheHeapAndLeaveReplacedBuffersToTheTrash)
{
    // LOAD_TABLE: every value, short or long, longer or shorter than the
    // one before, goes into a buffer of its own; a buffer once published is
    // never written again, and the one replaced stays readable until the
    // trash is cleared, as a reader may hold it.
    ini_set_long_str_value(WVINI_IDX_LOAD_TABLE, 0, "T", 1);
    // Even a one-character value lies outside the record.
    char *t = long_buf(&global_ini_info, WVINI_IDX_LOAD_TABLE);
    EXPECT_FALSE(inside(&global_ini_info, t));
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_LOAD_TABLE), "T");
    std::string a(600, 'a'), b(550, 'b'), c(700, 'c');
    ini_set_long_str_value(WVINI_IDX_LOAD_TABLE, 0, a.c_str(), 600);
    char *first = long_buf(&global_ini_info, WVINI_IDX_LOAD_TABLE);
    EXPECT_FALSE(inside(&global_ini_info, first));
    EXPECT_NE(first, t);
    EXPECT_STREQ(t, "T");
    EXPECT_EQ(ini_get_str_value(nullptr, WVINI_IDX_LOAD_TABLE), a);
    ini_set_long_str_value(WVINI_IDX_LOAD_TABLE, 0, b.c_str(), 550);
    EXPECT_NE(long_buf(&global_ini_info, WVINI_IDX_LOAD_TABLE), first);
    EXPECT_EQ(std::string(first), a);
    EXPECT_EQ(ini_get_str_value(nullptr, WVINI_IDX_LOAD_TABLE), b);
    const char *held = ini_get_str_value(nullptr, WVINI_IDX_LOAD_TABLE);
    ini_set_long_str_value(WVINI_IDX_LOAD_TABLE, 0, c.c_str(), 700);
    EXPECT_EQ(std::string(held), b);
    EXPECT_EQ(ini_get_str_value(nullptr, WVINI_IDX_LOAD_TABLE), c);
    ini_clear_trash();

    // RS_CACHE_TABLES: longer than 32,767 is ignored.
    ini_set_long_str_value(WVINI_IDX_RS_CACHE_TABLES, 0, "S.T", 3);
    std::string big(40000, 'r');
    // 40000 characters exceed the 32767 limit, so "S.T" stays. Exactly 32767 characters are
    // accepted below.
    ini_set_long_str_value(WVINI_IDX_RS_CACHE_TABLES, 0, big.c_str(), 40000);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_RS_CACHE_TABLES), "S.T");
    std::string mid(600, 'm');
    ini_set_long_str_value(WVINI_IDX_RS_CACHE_TABLES, 0, mid.c_str(), 600);
    EXPECT_FALSE(inside(&global_ini_info, long_buf(&global_ini_info, WVINI_IDX_RS_CACHE_TABLES)));
    std::string full(32767, 'f');
    ini_set_long_str_value(WVINI_IDX_RS_CACHE_TABLES, 0, full.c_str(), 32767);
    EXPECT_EQ(ini_get_str_value(nullptr, WVINI_IDX_RS_CACHE_TABLES), full);

    // The file record grows its own buffer, also from no buffer at all.
    ini_set_long_str_value(WVINI_IDX_DB_FILE_NAME_CONVERT, 1, a.c_str(), 600);
    EXPECT_EQ(ini_get_tmp_ini_str_value(nullptr, WVINI_IDX_DB_FILE_NAME_CONVERT), a);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_DB_FILE_NAME_CONVERT), "");
    ini_set_long_str_value(WVINI_IDX_PORT_NUM, 0, "x", 1); // not a growing text: ignored
}

TEST_F(IniValues, ExcludedDatabaseNames)
{
    struct Case {
        const char *text;
        std::vector<std::string> names;
    } cases[] = {
        {"A,,B", {"A", "", "B"}},  {"A,", {"A"}}, {"", {}}, {"ONE", {"ONE"}},
        {" x , y", {" x ", " y"}}, // no blanks trimmed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ini_exclude_db_name_calc(c.text);
        std::vector<std::string> got;
        for (ini_name_node *n = ini_get_exclude_db_name()->first; n != nullptr; n = n->next) {
            got.push_back(n->name);
        }
        EXPECT_EQ(got, c.names);
        EXPECT_EQ(ini_get_exclude_db_name()->count, c.names.size());
    }
    // Both 129-character pieces are dropped, which leaves only "OK".
    std::string long_piece = std::string(129, 'L') + ",OK," + std::string(129, 'M');
    ini_exclude_db_name_calc(long_piece.c_str());
    ASSERT_EQ(ini_get_exclude_db_name()->count, 1u);
    ini_exclude_db_name_calc("Sales,hr");
    set(WVINI_IDX_GLOBAL_STR_CASE_SENSITIVE, 1);
    // With case sensitivity on, "SALES" does not match "Sales"; with it off, it does.
    EXPECT_EQ(is_exclude_db_name("Sales"), 1);
    EXPECT_EQ(is_exclude_db_name("SALES"), 0);
    set(WVINI_IDX_GLOBAL_STR_CASE_SENSITIVE, 0);
    EXPECT_EQ(is_exclude_db_name("SALES"), 1);
    EXPECT_EQ(is_exclude_db_name("other"), 0);
    ini_get_exclude_db_name_deinit();
    ini_get_exclude_db_name_deinit(); // a second time does nothing
}

TEST_F(IniValues, FileNamePatterns)
{
    struct Case {
        const char *text;
        int32_t rc;
        std::vector<std::string> names;
    } cases[] = {
        {"/a/old, /b/new", 0, {"/a/old", "/b/new"}},
        {"  /a/old  ,/b/new  ", 0, {"/a/old", "/b/new  "}}, // the last piece keeps its end
        {"/a,/b,/c", -915, {}},
        {"/a,/b,", -3503, {}},
        {"/a", -915, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ini_name_list list = {};
        EXPECT_EQ(ini_file_name_convert_insert(nullptr, c.text, &list), c.rc);
        std::vector<std::string> got;
        for (ini_name_node *n = list.first; n != nullptr; n = n->next) {
            got.push_back(n->name);
        }
        if (c.rc == 0) {
            EXPECT_EQ(got, c.names);
        }
        ini_file_name_convert_lst_destroy(&list);
    }
    ini_name_list list = {};
    std::string too_long = std::string(257, 'p') + ",/b";
    // A 257-character piece gives -3503 and leaves the list empty.
    EXPECT_EQ(ini_file_name_convert_insert(nullptr, too_long.c_str(), &list), -3503);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(IniValues, SmallHelpers)
{
    // Each input maps to the smallest prime not below it, for example 9 to 11 and 4 to 5, while 0
    // gives 0.
    const std::pair<uint32_t, uint32_t> primes[] = {{9, 11}, {2, 2},   {3, 3},
                                                    {4, 5},  {13, 13}, {0, 0}};
    for (auto &p : primes) {
        EXPECT_EQ(ini_find_prime(p.first), p.second) << p.first;
    }
    global_ini_info.d.global_version = 0x01020304;
    char buf[32];
    // The four bytes are printed from the high byte down. With a length of 3, the text is cut to
    // "V1.".
    ini_get_global_version_str(buf, 20);
    EXPECT_STREQ(buf, "V1.2.3.4");
    ini_get_global_version_str(buf, 3);
    EXPECT_STREQ(buf, "V1.");

    // A null address or one of 65 characters is refused with 100. Five addresses fit, and a sixth
    // is refused; slot 5 reads empty.
    EXPECT_EQ(ini_ha_inst_check_ip_set(&global_ini_info, nullptr), 100);
    EXPECT_EQ(ini_ha_inst_check_ip_set(&global_ini_info, std::string(65, '1').c_str()), 100);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(
            ini_ha_inst_check_ip_set(&global_ini_info, ("10.0.0." + std::to_string(i)).c_str()), 0);
    }
    EXPECT_EQ(ini_ha_inst_check_ip_set(&global_ini_info, "10.0.0.9"), 100);
    char ip[65];
    ini_ha_inst_check_ip_get(4, ip);
    EXPECT_STREQ(ip, "10.0.0.4");
    ini_ha_inst_check_ip_get(5, ip);
    EXPECT_STREQ(ip, "");
}

TEST_F(IniValues, DerivedPageValues)
{
    set(WVINI_IDX_GLOBAL_PAGE_SIZE, 8192);
    set(WVINI_IDX_PAGE_TAIL_SIZE, 8);
    set(WVINI_IDX_GLOBAL_EXTENT_SIZE, 16);
    // This recomputes the derived rows from page size 8192, tail 8 and extent 16, and marks
    // sysinfo_applied. The tail position is 8192-8=8184 and the mask is -8192.
    ini_other_init_after_sysinfo_read();
    EXPECT_EQ(ini_get_page_free_size(), 8082u);
    EXPECT_EQ(global_ini_info.d.sysinfo_applied, 1);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_GLOBAL_PAGE_TAIL_POS), 8184u);
    EXPECT_EQ(int32_t(ini_get_value2(nullptr, WVINI_IDX_GLOBAL_PAGE_SIZE_MASK)), -8192);
    EXPECT_EQ(ini_get_max_data_len(), 3900u);
    EXPECT_EQ(ini_get_max_innr_data_len(), 1560u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_GLOBAL_INODE_N), 56u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_GLOBAL_EXTENT_N), 128u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_GLOBAL_PAGE_N), 2048u);
    EXPECT_EQ(ini_get_max_rec_len(), 4041u);
}

} // namespace
} // namespace store_test
