// Reading wvarch.ini into the model: the key rules, the refusals with their
// codes, names and look-ups.
#include <sys/stat.h>

#include "arch_fixture.h"
#include "cfg_dll/ini/ini_ext.h"
#include "wv/ini_other.h"

namespace
{

using ArchRead = ArchTest;

TEST_F(ArchRead, OneLineMutationsAreRefusedWithTheirCodes)
{
    // local is a section that loads without error on its own (ValuesAndDefaults loads it), so each
    // case built on it fails only because of the line put before or after it.
    const std::string local = local_section("A1", "a1");
    // l64 is 65 characters long, and each key it is given to here (XMAL_IP, ARCH_DEST_IP,
    // ARCH_RECV_PATH) refuses it with -803.
    const std::string l64(65, 'x');
    struct Case {
        std::string text;
        int32_t code;
    } cases[] = {
        {"ARCH_DEST = /x\n" + local, -104},
        {local + "NO_SUCH_KEY = 1\n", -802},
        {local + "MAL_HOST = 127.0.0.1\n", -802},
        {"[A1]\nARCH_TYPE = NOPE\n", -802},
        {"[A1]\nARCH_DEST = " + arch_dir("a1") + "\n", -802},
        {"[A1]\nARCH_TIMER_NAME = T1\n", -802},
        {"[A1]\nARCH_INCOMING_PATH = " + arch_dir("a1") + "\n", -802},
        {local + "ARCH_SPACE_LIMIT = 512\n", -803},
        {local + "ARCH_FILE_SIZE = 12a\n", -803},
        {local + "ARCH_FILE_SIZE = -64\n", -803},
        // Wider than 32 bits: not cut down to 64.
        {local + "ARCH_FILE_SIZE = 4294967360\n", -803},
        // Not an octal number, not read as 0.
        {local + "ARCH_FILE_SIZE = 089\n", -803},
        {local + "ARCH_HANG_FLAG = 3\n", -803},
        {"XMAL_IP = " + l64 + "\n" + local, -803},
        {local + "ARCH_DEST_IP = " + l64 + "\n", -803},
        {local + "ARCH_RECV_PATH = " + l64 + "\n", -803},
        {local + "ARCH_ASM_STRIPING = 100\n", -803},
        {local + local_section("a1", "a2"), -801},
        {"[X_STANDBY_ARCHIVE_Y]\nARCH_TYPE = LOCAL\n", -803},
        {"[R]\nARCH_TYPE = REALTIME\nARCH_DEST = " + std::string(129, 'i') + "\n", -803},
        {"[R]\nARCH_TYPE = REALTIME\nARCH_DEST = ABCDEFGHIJKLMNOPQ\n", -808},
        {"[R]\nARCH_TYPE = REALTIME\nARCH_DEST = a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q\n", -961},
        {"[R]\nARCH_TYPE = REALTIME\nARCH_DEST = self\n", -952},
        {"[R]\nARCH_TYPE = REALTIME\nARCH_DEST = a//b\n", -808},
        {"[R]\nARCH_TYPE = SYNC\nARCH_DEST = /a\n", -808},
        {"[R]\nARCH_TYPE = ASYNC\nARCH_TIMER_NAME = ''\n", -823},
        {local + "[A2]\nARCH_TYPE = LOCAL\nARCH_DEST = " + arch_dir("a1") + "\n", -806},
        {local + "[A2]\nARCH_TYPE = LOCAL\nARCH_DEST = " + arch_dir("a1") + "/\n", -806},
        {"[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/p@10.0.0.1:5\n", -838},
        {"[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/p@nosuchservice_zz\n", -808},
        // A section keeps its first type: its values mean what that type says.
        {local + "ARCH_TYPE = SUBSCRIBE\n", -802},
        // An incoming path would overwrite the instance list.
        {"[R]\nARCH_TYPE = REALTIME\nARCH_DEST = s1\nARCH_INCOMING_PATH = /w/in\n", -802},
    };
    // The model is reset before each case, so a case never sees records or a loaded flag left by
    // the one before it.
    for (const Case &c : cases) {
        arch_cfg_sys_init_env();
        // The case text is streamed after the expectation, so a failure shows which file text
        // broke.
        EXPECT_EQ(read(c.text), c.code) << c.text;
        // A failed fresh load leaves nothing behind.
        EXPECT_EQ(g_arch.count, 0u) << c.text;
        // loaded staying 0 together with count 0 shows a refused fresh load is all or nothing:
        // sections parsed before the bad line are not kept either.
        EXPECT_EQ(g_arch.loaded, 0) << c.text;
    }
}

// Besides the code, a refusal writes a message that said() finds in the captured output; it names
// the key and its value, or the order of lines that was broken.
TEST_F(ArchRead, RefusalsSayWhy)
{
    EXPECT_EQ(read(local_section("A1", "a1") + "ARCH_SPACE_LIMIT = 512\n"), -803);
    EXPECT_TRUE(said("arch_cfg ARCH_SPACE_LIMIT value 512 is invalid"));
    // Reset so the next read is again a fresh load with nothing kept from the read above.
    arch_cfg_sys_init_env();
    EXPECT_EQ(read("[A1]\nARCH_DEST = /q\n"), -802);
    EXPECT_TRUE(said("ARCH_DEST /q can not config before ARCH_TYPE"));
    arch_cfg_sys_init_env();
    // A section key outside any section gets -104 and the message about the section name. A global
    // key there is accepted, as XMAL_IP in the first test reaches its length check.
    EXPECT_EQ(read("ARCH_HANG_FLAG = 1\n"), -104);
    EXPECT_TRUE(said("Invalid [arch_name] or the file contains unrecognized characters!"));
}

// Worked values: A1's directory written with a trailing " //" reads back as arch_dir("a1"), ROOT's
// "//" as "/", 0100 as octal and 0x40 as hex are both 64, and "march" is taken as the REALTIME
// type.
TEST_F(ArchRead, ValuesAndDefaults)
{
    const std::string text =
        "XMAL_HB_INTERVAL = 0\nRAFT_VOTE_INTERVAL = 0\nARCH_LOCAL_SHARE = 0\n" +
        local_section("A1", "a1 //") +
        "ARCH_SPACE_LIMIT = 0\nARCH_FILE_SIZE = 0100\nXMAL_PORT = 700\n" +
        local_section("A2", "a2") + "ARCH_FILE_SIZE = 0x40\n" +
        "[ROOT]\nARCH_TYPE = LOCAL\nARCH_DEST = //\n" +
        "[R]\nARCH_TYPE = march\nARCH_DEST = inst1/Inst2\n" +
        "[ONE]\nARCH_TYPE = TIMELY\nARCH_DEST = solo\n";
    ASSERT_EQ(read(text), 0) << (arch_said().empty() ? "" : arch_said().back().text);
    // Five sections give five records; the three global keys at the top make none.
    EXPECT_EQ(g_arch.count, 5u);
    EXPECT_EQ(g_arch.loaded, 1);
    EXPECT_EQ(g_arch.xmal_hb_interval, 0u);
    EXPECT_EQ(g_arch.raft_vote_interval, 0u);
    EXPECT_EQ(g_arch.local_share, 0u);
    EXPECT_EQ(g_arch.xmal_port, 700); // a global key inside a section
    // reserve_time is not in the text, so it keeps its default of 0xFFFFFFFF.
    EXPECT_EQ(g_arch.reserve_time, 0xFFFFFFFFu);
    arch_cfg *a1 = nth(0);
    EXPECT_STREQ(a1->dest, arch_dir("a1").c_str());
    EXPECT_EQ(a1->space_limit, 0u);
    // 0100 is read as octal, 1 * 64 = 64, not as decimal 100.
    EXPECT_EQ(a1->file_size, 64u);
    // hang_flag, flush_buf_size, dest_id and district_id are not in the text, so these are the
    // record's defaults.
    EXPECT_EQ(a1->hang_flag, 1);
    EXPECT_EQ(a1->flush_buf_size, 2u);
    EXPECT_EQ(a1->dest_id, 65535);
    EXPECT_EQ(a1->district_id, -1);
    EXPECT_EQ(nth(1)->file_size, 64u);
    // "//" collapses to "/" rather than to an empty string.
    EXPECT_STREQ(nth(2)->dest, "/");
    arch_cfg *r = nth(3);
    EXPECT_EQ(r->arch_type, ARCH_TYPE_REALTIME);
    // "inst1/Inst2" is split at '/' into two instance names, each upper-cased. The REALTIME
    // record's dest is left empty.
    EXPECT_EQ(r->inst_count, 2);
    EXPECT_STREQ(r->inst_names[0], "INST1");
    EXPECT_STREQ(r->inst_names[1], "INST2");
    EXPECT_STREQ(r->dest, "");
    // A TIMELY destination is upper-cased too: "solo" is stored as "SOLO".
    EXPECT_STREQ(nth(4)->dest, "SOLO");
    // A1, A2 and ROOT are LOCAL, so 3; R is the one REALTIME record and ONE the one TIMELY record.
    EXPECT_EQ(arch_cfg_get_local_cnt(), 3u);
    EXPECT_EQ(arch_cfg_get_realtime_cnt(), 1u);
    EXPECT_EQ(arch_cfg_get_timely_cnt(), 1u);
    EXPECT_EQ(arch_cfg_has_local_or_sync(), 1);
}

TEST_F(ArchRead, LengthLimitsDependOnTheType)
{
    // A LOCAL directory may be 256 characters long, any other value 128.
    std::string deep = arch_dir("");
    // arch_dir("") is padded with 'd' to exactly 256 characters. The second read adds one
    // character, making 257, and is refused with -803.
    deep += std::string(256 - deep.size(), 'd');
    EXPECT_EQ(read("[A1]\nARCH_TYPE = LOCAL\nARCH_DEST = " + deep + "\n"), 0);
    EXPECT_EQ(strlen(nth(0)->dest), 256u);
    arch_cfg_sys_init_env();
    EXPECT_EQ(read("[A1]\nARCH_TYPE = LOCAL\nARCH_DEST = " + deep + "x\n"), -803);
}

TEST_F(ArchRead, RemoteInstanceStaysUpperCased)
{
    // The field of the other node's instance is the timer name's.
    ASSERT_EQ(read("[RM]\nARCH_TYPE = REMOTE\nARCH_DEST = n2\nARCH_TIMER_NAME = n3\n"), 0);
    // "n3", given in lower case, is stored as "N3".
    EXPECT_STREQ(nth(0)->timer_name, "N3");
}

TEST_F(ArchRead, RaftTypeLinesAreCounted)
{
    // Each ARCH_TYPE = RAFT line adds one to the count, even when both lines are in the same
    // section, so two lines give 2.
    ASSERT_EQ(read("[M]\nARCH_TYPE = RAFT\nARCH_TYPE = RAFT\n"), 0);
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 2u);
    // After arch_cfg_set_raft_cnt the count is 1, matching the single section M.
    arch_cfg_set_raft_cnt();
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 1u);
}

TEST_F(ArchRead, ReloadWithRaftMembersRemovesThemAndRewrites)
{
    const std::string text = "RAFT_SELF_ID = 1\nXMAL_IP = 10.0.0.1\n" + local_section("A1", "a1") +
                             "[ARCHIVE_M2]\nARCH_TYPE = RAFT\nARCH_DEST = M2\n";
    ASSERT_EQ(read(text), 0);
    // The model is reset and the same text written back, so the next call reloads a file that
    // holds a RAFT member.
    arch_cfg_sys_reset();
    write(text);
    // The reload returns -2073 and keeps only A1. It drops the RAFT member, puts raft_self_id back
    // to 65535 and rewrites the file without the ARCHIVE_M2 section or XMAL_IP.
    EXPECT_EQ(arch_cfg_sys_init_with_check(nullptr, path().c_str(), 1, 0, 1, 0), -2073);
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 0u);
    EXPECT_EQ(g_arch.count, 1u);
    EXPECT_EQ(g_arch.raft_self_id, 65535u);
    EXPECT_EQ(file().find("ARCHIVE_M2"), std::string::npos);
    EXPECT_EQ(file().find("XMAL_IP"), std::string::npos);
}

TEST_F(ArchRead, SwitchedOffOrMissingFile)
{
    set(WVINI_IDX_ARCH_INI, 0);
    EXPECT_EQ(read(local_section("A1", "a1")), 0);
    EXPECT_EQ(g_arch.loaded, 0);
    EXPECT_EQ(g_arch.count, 0u);
    // The default file is created empty when it is missing.
    set(WVINI_IDX_ARCH_INI, 1);
    // The default file is removed first so the next call finds it missing.
    unlink(path().c_str());
    // A null path means the default path(); the call returns 0, creates the file and marks the
    // model loaded.
    EXPECT_EQ(arch_cfg_sys_init(nullptr, nullptr, 1, 1), 0);
    struct stat st;
    EXPECT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_EQ(g_arch.loaded, 1);
    // A given path that does not exist is not created.
    EXPECT_EQ(arch_cfg_sys_init(nullptr, dir_.file("none.ini").c_str(), 1, 1), -140);
}

TEST_F(ArchRead, NamesAndStatus)
{
    // Type names match in any case, and "March" is another name for REALTIME.
    EXPECT_EQ(arch_cfg_get_arch_type_by_name("March"), ARCH_TYPE_REALTIME);
    EXPECT_EQ(arch_cfg_get_arch_type_by_name("subscribe"), ARCH_TYPE_SUBSCRIBE);
    // An unknown or null name gives 0. An unknown type gives "NONE" and an unknown status gives
    // "UNKNOWN".
    EXPECT_EQ(arch_cfg_get_arch_type_by_name("NONE"), 0);
    EXPECT_EQ(arch_cfg_get_arch_type_by_name(nullptr), 0);
    EXPECT_STREQ(arch_cfg_get_arch_name_by_type(ARCH_TYPE_LEARNER), "LEARNER");
    EXPECT_STREQ(arch_cfg_get_arch_name_by_type(10), "NONE");
    EXPECT_STREQ(arch_cfg_get_stat_str(258), "ASYNC_SEND");
    EXPECT_STREQ(arch_get_name_by_status(1), "INVALID");
    EXPECT_STREQ(arch_get_name_by_status(7), "UNKNOWN");
}

TEST_F(ArchRead, LookUps)
{
    const std::string text = local_section("A1", "a1") +
                             "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = inst1/inst2\n"
                             "[RM]\nARCH_TYPE = REMOTE\nARCH_DEST = node2\nARCH_INCOMING_PATH = " +
                             arch_dir("in2") +
                             "\n[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/p@localhost\n";
    ASSERT_EQ(read(text), 0) << (arch_said().empty() ? "" : arch_said().back().text);
    // A REALTIME record is found by any one of its instance names, and also by a path whose last
    // part is one of them.
    EXPECT_EQ(arch_cfg_find_by_dest("inst2", 0), nth(1));
    EXPECT_EQ(arch_cfg_find_by_dest("unknown/INST2", 0), nth(1));
    EXPECT_EQ(arch_cfg_find_by_dest(arch_dir("a1").c_str(), 0), nth(0));
    // A REMOTE record is found by its node name and a LOCAL record by its directory.
    EXPECT_EQ(arch_cfg_find_by_dest("NODE2", 0), nth(2));
    // With 1 as the second argument, an unmatched name returns the subscriber, nth(3).
    EXPECT_EQ(arch_cfg_find_by_dest("nothing", 1), nth(3));
    EXPECT_EQ(arch_cfg_find_by_dest("u/p@localhost", 0), nullptr); // subscribers are not named
    // A first part of 129 characters makes the look-up fail, even though the last part, inst1,
    // names R.
    EXPECT_EQ(arch_cfg_find_by_dest((std::string(129, 'n') + "/inst1").c_str(), 0), nullptr);
    EXPECT_EQ(arch_cfg_find_remote_by_inst_name("node2"), nth(2));
    EXPECT_EQ(arch_cfg_find_subscribe(), nth(3));

    // The slots hold 129 bytes each. n starts at 9, so the call has to overwrite it with the real
    // count.
    char names[2][129];
    uint16_t n = 9;
    EXPECT_EQ(arch_cfg_get_arch_arr_by_type(ARCH_TYPE_LOCAL, &n, names), 0);
    EXPECT_EQ(n, 1);
    EXPECT_STREQ(names[0], arch_dir("a1").c_str());
}

TEST_F(ArchRead, ArrayOfDestinationsRefusesOneThatDoesNotFitItsSlot)
{
    std::string deep = arch_dir("");
    // A 200-character directory fits the record but not a 129-byte slot.
    deep += std::string(200 - deep.size(), 'd');
    ASSERT_EQ(read("[A1]\nARCH_TYPE = LOCAL\nARCH_DEST = " + deep + "\n"), 0);
    char names[1][129] = {{'k', 0}};
    uint16_t n = 9;
    // The call returns -6124 with n set to 0 and leaves names untouched; the 'k' left in the slot
    // shows that nothing was written.
    EXPECT_EQ(arch_cfg_get_arch_arr_by_type(ARCH_TYPE_LOCAL, &n, names), -6124);
    EXPECT_EQ(n, 0);
    EXPECT_STREQ(names[0], "k");
}

TEST_F(ArchRead, DestroyOneNodeAndInfo)
{
    ASSERT_EQ(read(local_section("A1", "a1") + local_section("A2", "a2")), 0);
    // A2 is given ep_seqno 3, so destroying by 3 removes it and keeps A1.
    nth(1)->ep_seqno = 3;
    arch_cfg_sys_destroy_one_ep(3);
    EXPECT_EQ(g_arch.count, 1u);
    EXPECT_STREQ(nth(0)->name, "A1");
    // The outputs are set to marked values first, so the test can tell which ones a call writes.
    uint8_t active = 9, raft_self = 0, mirror = 0;
    uint16_t count = 0, changing = 0, port = 0, raft_cnt = 0, striping = 0, center = 0;
    int32_t v[12] = {};
    char ip[66] = "unchanged";
    arch_cfg_sys_get_info(&active, &count, &v[0], &changing, &raft_self, ip, &port, &v[1], &v[2],
                          &v[3], &raft_cnt, &v[4], &v[5], &v[6], &v[7], &mirror, &striping, &center,
                          &v[8], &v[9], &v[10]);
    // While the model is inactive, count and ip keep what they held.
    EXPECT_EQ(active, 0);
    EXPECT_EQ(count, 0); // nothing written while inactive
    EXPECT_STREQ(ip, "unchanged");
    // The model is marked active directly, so the second call fills in every output.
    g_arch.active = 1;
    arch_cfg_sys_get_info(&active, &count, &v[0], &changing, &raft_self, ip, &port, &v[1], &v[2],
                          &v[3], &raft_cnt, &v[4], &v[5], &v[6], &v[7], &mirror, &striping, &center,
                          &v[8], &v[9], &v[10]);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(ip, "");
    // Striping has no value in the file, so it comes back as 65535.
    EXPECT_EQ(striping, 65535);
    EXPECT_EQ(v[8], -1);
}

} // namespace

namespace
{

TEST_F(ArchTest, TheParameterStoreLoadsAndFreesTheArchive)
{
    // The parameter store's arch_init reads the default file. This file has a RAFT member without
    // the group settings and is refused with -803.
    write(local_section("A1", "a1") + "[M]\nARCH_TYPE = RAFT\nARCH_DEST = m\n");
    // The store reads the default file at its load and counts through the table.
    EXPECT_EQ(ini_ext.arch_init(nullptr, 0), -803); // a RAFT member without the group settings
    write(local_section("A1", "a1") + "[RM]\nARCH_TYPE = REMOTE\nARCH_DEST = n2\n"
                                      "ARCH_INCOMING_PATH = /w/in\n");
    set(WVINI_IDX_MAL_INI, 0);
    EXPECT_EQ(ini_ext.arch_init(nullptr, 0), -9501);
    write(local_section("A1", "a1"));
    ASSERT_EQ(ini_ext.arch_init(nullptr, 0), 0);
    EXPECT_EQ(g_arch.count, 1u);
    EXPECT_EQ(ini_ext.arch_remote_cnt(), 0u);
    // ini_destroy also frees the archive model: loaded and count both go back to 0.
    ini_destroy();
    EXPECT_EQ(g_arch.loaded, 0);
    EXPECT_EQ(g_arch.count, 0u);
    // The ini mutex is created again after ini_destroy for the rest of the test and the fixture's
    // teardown.
    ini_mutex_create();
    arch_cfg_sys_init_env(); // the fixture's teardown destroys it once more
}

} // namespace
