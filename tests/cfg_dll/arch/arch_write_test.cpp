// Writing wvarch.ini back: the exact text, write then read giving the same
// records, a failed replacement keeping the old file, and the backups.
#include <sys/stat.h>

#include "arch_fixture.h"

namespace
{

using ArchWrite = ArchTest;

// Every field a file carries, compared; the message names the first
// difference.
::testing::AssertionResult same_records(const std::vector<arch_cfg> &a,
                                        const std::vector<arch_cfg> &b)
{
    // The records are compared pairwise, in list order, and the check stops at the first
    // difference. Fields left out of the list below, such as next, are not compared.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "count " << a.size() << " vs " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        const arch_cfg &x = a[i], &y = b[i];
// SAME compares a field with ==, and SAME_TEXT compares it with strcmp. Both stringify the field
// name with #f so that the failure message names it.
#define SAME(f)                                                                                    \
    if (!(x.f == y.f))                                                                             \
        return ::testing::AssertionFailure() << x.name << ": " #f;
#define SAME_TEXT(f)                                                                               \
    if (strcmp(x.f, y.f) != 0)                                                                     \
        return ::testing::AssertionFailure()                                                       \
               << x.name << ": " #f " '" << x.f << "' vs '" << y.f << "'";
        SAME_TEXT(name);
        SAME(arch_type);
        SAME(inst_count);
        // Every one of the ARCH_MAX_INST name slots is compared, unused ones included, so unused
        // slots must also match.
        for (int k = 0; k < ARCH_MAX_INST; ++k)
            SAME_TEXT(inst_names[k]);
        SAME_TEXT(dest);
        SAME(space_limit);
        SAME(file_size);
        SAME(hang_flag);
        SAME(flush_buf_size);
        SAME_TEXT(timer_name);
        SAME_TEXT(dest_ip);
        SAME(dest_port);
        SAME(send_delay);
        SAME(dest_id);
        SAME(center_id);
        SAME(wait_apply);
        SAME(failover);
        SAME(subscribe_mode);
        SAME(threshold_per_second);
        SAME(standby_apply);
        SAME(district_id);
        SAME(vote_priority);
        SAME(center_commit);
#undef SAME
#undef SAME_TEXT
    }
    return ::testing::AssertionSuccess();
}

std::vector<arch_cfg> records()
{
    std::vector<arch_cfg> v;
    // Each record is copied by value while walking first to next. The copies keep their next
    // pointers into the live list, so they serve only for comparing fields.
    for (arch_cfg *r = g_arch.first; r != nullptr; r = r->next)
        v.push_back(*r);
    return v;
}

TEST_F(ArchWrite, NothingSetWritesTheHeaderAlone)
{
    EXPECT_EQ(arch_cfg_sys_write_to_file(), 0);
    // With nothing loaded, only the two header lines and a blank line are written.
    EXPECT_EQ(file(), "#Wolvek Database Archive Configuration file\n#this is comments\n\n");
}

TEST_F(ArchWrite, BlocksInTheirOrder)
{
    ASSERT_EQ(read("RAFT_VOTE_INTERVAL = 0\nARCH_WAIT_APPLY = 1\n[A1]\nARCH_TYPE = LOCAL\n"
                   "ARCH_DEST = /w/a1/\nARCH_HANG_FLAG = 0\n"
                   "[S1]\nARCH_TYPE = SYNC\nARCH_DEST = a\n"
                   "[S2]\nARCH_TYPE = SYNC\nARCH_DEST = b\nARCH_STANDBY_APPLY = 1\n"
                   "[R1]\nARCH_TYPE = MARCH\nARCH_DEST = c/d\nARCH_FAILOVER = 1\n"),
              0);
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    // The globals come first, with ARCH_WAIT_APPLY ahead of RAFT_VOTE_INTERVAL even though the
    // input gave them in the other order. The records follow in file order. Traced from the input:
    // /w/a1/ loses its trailing slash, the dest names are upper-cased (a becomes A, c/d becomes
    // C/D), MARCH is written as REALTIME, LOCAL gains file size 1024, space limit 0 and flush
    // buffer 2, and SYNC gains recover time 60. The STANDBY_APPLY and FAILOVER lines follow a
    // blank line.
    const std::string want = "#Wolvek Database Archive Configuration file\n#this is comments\n\n"
                             "\tARCH_WAIT_APPLY      = 1        \n\n"
                             "\tRAFT_VOTE_INTERVAL   = 0        \n\n"
                             "[A1]\n"
                             "\tARCH_TYPE            = LOCAL        \n"
                             "\tARCH_DEST            = /w/a1        \n"
                             "\tARCH_FILE_SIZE       = 1024        \n"
                             "\tARCH_SPACE_LIMIT     = 0        \n"
                             "\tARCH_FLUSH_BUF_SIZE  = 2        \n"
                             "\tARCH_HANG_FLAG       = 0        \n\n"
                             "[S1]\n"
                             "\tARCH_TYPE            = SYNC        \n"
                             "\tARCH_DEST            = A        \n"
                             "\tARCH_RECOVER_TIME    = 60        \n\n"
                             "[S2]\n"
                             "\tARCH_TYPE            = SYNC        \n"
                             "\tARCH_DEST            = B        \n"
                             "\tARCH_RECOVER_TIME    = 60        \n\n"
                             "\tARCH_STANDBY_APPLY   = 1        \n"
                             "[R1]\n"
                             "\tARCH_TYPE            = REALTIME        \n"
                             "\tARCH_DEST            = C/D        \n\n"
                             "\tARCH_FAILOVER        = 1        \n\n";
    EXPECT_EQ(file(), want);
    // The same text is handed out for a caller's buffer, which must hold it.
    std::vector<char> text(want.size() + 1);
    // The buffer holds the text plus its terminator, so this call succeeds.
    EXPECT_EQ(arch_cfg_sys_write_to_rec(text.data(), text.size()), 0);
    EXPECT_EQ(std::string(text.data()), want);
    // A buffer one byte short, exactly want.size(), gives -6124 and leaves an empty string.
    EXPECT_EQ(arch_cfg_sys_write_to_rec(text.data(), want.size()), -6124);
    EXPECT_STREQ(text.data(), "");
}

TEST_F(ArchWrite, WhatIsWrittenReadsBackTheSame)
{
    const std::string text =
        "ARCH_RESERVE_TIME = 100\nARCH_LOCAL_SHARE = 1\nARCH_LOCAL_SHARE_CHECK = 0\n"
        "XMAL_HB_INTERVAL = 0\nRAFT_HB_INTERVAL = 5\nRAFT_VOTE_INTERVAL = 0\nXMAL_IP = 10.1.1.1\n"
        "XMAL_PORT = 4000\nRAFT_SELF_ID = 0\nARCH_ASM_MIRROR = 2\nARCH_ASM_STRIPING = 64\n"
        "RAFT_PKG_INTERVAL = 60\nSELF_CENTER_ID = 3\nARCH_SEND_POLICY = 1\nSELF_VOTE_PRIORITY = 4\n"
        "SELF_DISTRICT_ID = 5\nSELF_CENTER_COMMIT = 1\n"
        "[A1]\nARCH_TYPE = LOCAL\nARCH_DEST = /w/a1\nARCH_FILE_SIZE = 128\n"
        "ARCH_SPACE_LIMIT = 2048\nARCH_FLUSH_BUF_SIZE = 9\nARCH_HANG_FLAG = 2\n"
        "[RT]\nARCH_TYPE = march\nARCH_DEST = i1/i2/i3\nWAIT_APPLY = 0\nARCH_FAILOVER = 1\n"
        "ARCH_STANDBY_APPLY = 1\n"
        "[TM]\nARCH_TYPE = TIMELY\nARCH_DEST = t1\n"
        "[SY]\nARCH_TYPE = SYNC\nARCH_DEST = s1\nARCH_RECOVER_TIME = 7\n"
        "[AS]\nARCH_TYPE = ASYNC\nARCH_DEST = a1\nARCH_TIMER_NAME = tm\nARCH_SEND_DELAY = 30\n"
        "[RM]\nARCH_TYPE = REMOTE\nARCH_DEST = n2\nARCH_INCOMING_PATH = /w/in\n"
        "ARCH_FILE_SIZE = 256\n"
        "[ARCHIVE_M1]\nARCH_TYPE = RAFT\nARCH_DEST = m1\nARCH_DEST_IP = 10.1.1.2\n"
        "ARCH_DEST_PORT = 4001\nARCH_DEST_ID = 1\nARCH_CENTER_ID = 2\nARCH_STANDBY_APPLY = 1\n"
        "ARCH_DISTRICT_ID = 3\nARCH_VOTE_PRIORITY = 4\nARCH_CENTER_COMMIT = 0\n"
        "[ARCHIVE_M2]\nARCH_TYPE = LEARNER\nARCH_DEST = m2\n"
        "[SB]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/secret@localhost\n"
        "ARCH_TIMER_NAME = ' t''m;#x '\n"
        "ARCH_SUBSCRIBE_MODE = 2\nARCH_THRESHOLD_PER_SECOND = 10\nARCH_SEND_DELAY = 5\n";
    // On failure, the last logged line is shown.
    ASSERT_EQ(read(text), 0) << (arch_said().empty() ? "" : arch_said().back().text);
    const std::vector<arch_cfg> before = records();
    // The globals are saved before the write so they can be compared after reading the file back.
    arch_cfg_sys_t globals = g_arch;
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    const std::string written = file();
    // The input's lowercase "march" is written as REALTIME.
    EXPECT_NE(written.find("= REALTIME "), std::string::npos);
    EXPECT_EQ(written.find("MARCH"), std::string::npos);
    // Values the reader would cut are written in quotes.
    EXPECT_NE(written.find("= u/secret@localhost"), std::string::npos);
    // The timer name is stored as " t'm;#x ". It is written inside single quotes, with its inner
    // quote doubled.
    EXPECT_NE(written.find("= ' t''m;#x '"), std::string::npos);
    // The subscriber record is the ninth, index 8, and its dest is stored with no quotes.
    EXPECT_STREQ(nth(8)->dest, "u/secret@localhost");
    EXPECT_STREQ(nth(8)->timer_name, " t'm;#x ");

    arch_cfg_sys_init_env();
    // The written file is read back with the check enabled. Every record and every global listed
    // must equal what was read before.
    ASSERT_EQ(arch_cfg_sys_init_with_check(nullptr, path().c_str(), 1, 0, 1, 1), 0) << written;
    EXPECT_TRUE(same_records(before, records())) << written;
    EXPECT_EQ(g_arch.reserve_time, globals.reserve_time);
    EXPECT_EQ(g_arch.local_share, globals.local_share);
    EXPECT_EQ(g_arch.local_share_check, globals.local_share_check);
    EXPECT_EQ(g_arch.xmal_hb_interval, globals.xmal_hb_interval);
    EXPECT_EQ(g_arch.raft_hb_interval, globals.raft_hb_interval);
    EXPECT_EQ(g_arch.raft_vote_interval, 0u); // a 0 is written, not lost
    EXPECT_STREQ(g_arch.xmal_ip, globals.xmal_ip);
    EXPECT_EQ(g_arch.xmal_port, globals.xmal_port);
    EXPECT_EQ(g_arch.raft_self_id, globals.raft_self_id);
    EXPECT_EQ(g_arch.asm_mirror, globals.asm_mirror);
    EXPECT_EQ(g_arch.asm_striping, globals.asm_striping);
    EXPECT_EQ(g_arch.raft_pkg_interval, globals.raft_pkg_interval);
    EXPECT_EQ(g_arch.self_center_id, globals.self_center_id);
    EXPECT_EQ(g_arch.send_policy, globals.send_policy);
    EXPECT_EQ(g_arch.self_vote_priority, globals.self_vote_priority);
    EXPECT_EQ(g_arch.self_district_id, globals.self_district_id);
    EXPECT_EQ(g_arch.self_center_commit, globals.self_center_commit);
    // Written twice, the text is the same.
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    // A second write of the same records must give the identical text.
    EXPECT_EQ(file(), written);
}

TEST_F(ArchWrite, NotSetValuesAreLeftOutSoTheFileReadsBack)
{
    // Read without the cross-check that fills them in.
    ASSERT_EQ(read("[RT]\nARCH_TYPE = REALTIME\nARCH_DEST = i1\n"
                   "[M]\nARCH_TYPE = LEARNER\nARCH_DEST = m\n[S]\nARCH_TYPE = SUBSCRIBE\n"),
              0);
    // The records were read without the cross-check, so failover, dest id and subscribe mode are
    // unset and must not appear in the file.
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    const std::string written = file();
    EXPECT_EQ(written.find("ARCH_FAILOVER"), std::string::npos);
    EXPECT_EQ(written.find("ARCH_DEST_ID"), std::string::npos);
    EXPECT_EQ(written.find("ARCH_SUBSCRIBE_MODE"), std::string::npos);
    const std::vector<arch_cfg> before = records();
    arch_cfg_sys_init_env();
    // Because those keys are absent, the reading back leaves the same unset values.
    ASSERT_EQ(arch_cfg_sys_init_with_check(nullptr, path().c_str(), 1, 0, 1, 1), 0) << written;
    EXPECT_TRUE(same_records(before, records()));
}

TEST_F(ArchWrite, ASubscriberPasswordWithACommentSignReadsBack)
{
    // The login keeps the password's '#' inside its double quotes; the file
    // keeps the whole text in single quotes, since '#' starts a comment.
    const std::string login = "u/\"p#w\"@localhost";
    ASSERT_EQ(read("[SB]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = 'u/\"p#w\"@localhost'\n"
                   "ARCH_TIMER_NAME = T\n"),
              0)
        << (arch_said().empty() ? "" : arch_said().back().text);
    // The surrounding single quotes are removed when read, and the double quotes around the
    // password are kept.
    EXPECT_STREQ(nth(0)->dest, login.c_str());
    const std::vector<arch_cfg> before = records();
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    const std::string written = file();
    // The file wraps the whole login in single quotes again.
    EXPECT_NE(written.find("= '" + login + "'"), std::string::npos) << written;
    arch_cfg_sys_init_env();
    ASSERT_EQ(arch_cfg_sys_init_with_check(nullptr, path().c_str(), 1, 0, 1, 1), 0) << written;
    EXPECT_TRUE(same_records(before, records())) << written;
    EXPECT_STREQ(nth(0)->dest, login.c_str());
}

TEST_F(ArchWrite, AFailedReplacementKeepsTheOldFile)
{
    // This text is placed in the file before each step, so the test can tell whether the
    // replacement took effect.
    const std::string old = "# the old file\n";
    ASSERT_EQ(read(local_section("A1", "a1")), 0);
    struct Step {
        int step;
        int32_t code;
        bool kept;
    } steps[] = {{1, -140, true},
                 {2, -4548, true},
                 {3, -4548, true},
                 {4, -4548, true},
                 // The directory sync fails after the rename: the new file
                 // is in place, and the result says so.
                 {5, 0, false}};
    for (const Step &s : steps) {
        write(old);
        // g_replace_fail_step selects which step of the replacement fails. Steps 1 to 4 return
        // errors and leave the old text in place.
        wv::ini::g_replace_fail_step = s.step;
        EXPECT_EQ(arch_cfg_sys_write_to_file(), s.code) << s.step;
        // write_by_rec replaces the file through the same steps and gives the same codes.
        EXPECT_EQ(arch_cfg_sys_write_by_rec("[X]\n", 1), s.code) << s.step;
        EXPECT_EQ(file() == old, s.kept) << s.step;
    }
    // Setting the step back to 0 lets writes succeed for the rest of the test.
    wv::ini::g_replace_fail_step = 0;
    EXPECT_EQ(arch_cfg_sys_write_by_rec("[X]\n", 0), 0);
    // The text handed to write_by_rec becomes the whole file, exactly as given.
    EXPECT_EQ(file(), "[X]\n");
}

TEST_F(ArchWrite, AFileNamingASubscriberIsClosedToOthers)
{
    write("");
    // The file is created first and given mode 0644, so the write below has a known mode to keep.
    chmod(path().c_str(), 0644);
    ASSERT_EQ(read("[A1]\nARCH_TYPE = LOCAL\nARCH_DEST = /w/a\n"), 0);
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    struct stat st;
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u); // the mode of the old file kept
    ASSERT_EQ(read("[A1]\nARCH_TYPE = LOCAL\nARCH_DEST = /w/a\n"
                   "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/pw@localhost\n"),
              0);
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    // Once a subscriber record is written, the file has no permission bits for others.
    EXPECT_EQ(st.st_mode & 0007, 0u);
    // Its numbered copies as well.
    ASSERT_EQ(arch_file_gen_bak(1), 0);
    // A backup made from that file also has no permission bits for others.
    ASSERT_EQ(stat(dir_.file("wvarch_bak_1.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u);
}

TEST_F(ArchWrite, Backups)
{
    write("[A]\n");
    const std::string bak = dir_.file("wvarch_bak_7.log");
    // Backup 7 copies the current file into wvarch_bak_7.log.
    EXPECT_EQ(arch_file_gen_bak(7), 0);
    EXPECT_EQ(wvtest::read_file(bak), "[A]\n");
    // A second backup under the same number, while the first still exists, gives -1 with the copy
    // failure message.
    EXPECT_EQ(arch_file_gen_bak(7), -1);
    EXPECT_TRUE(said("arch_file_gen_bak, os_file_copy failed!"));
    EXPECT_EQ(arch_file_delete_bak(7), 0);
    // A backup name taken by a directory cannot be removed.
    ASSERT_EQ(mkdir(dir_.file("wvarch_bak_8.log").c_str(), 0755), 0);
    // A directory with the backup's name cannot be deleted, so the call gives -1.
    EXPECT_EQ(arch_file_delete_bak(8), -1);
    EXPECT_TRUE(said("arch_file_delete_bak, os_file_delete failed!"));
    // After the delete of backup 7, the number can be used again.
    EXPECT_EQ(arch_file_gen_bak(7), 0);
    // A negative number is used in the file name as it is.
    EXPECT_EQ(arch_file_gen_bak(-3), 0);
    EXPECT_EQ(wvtest::read_file(dir_.file("wvarch_bak_-3.log")), "[A]\n");
}

TEST_F(ArchWrite, BlockWritersAppend)
{
    ASSERT_EQ(read("ARCH_SEND_POLICY = 1\n[A1]\nARCH_TYPE = LOCAL\nARCH_DEST = /w/a\n"
                   "[M]\nARCH_TYPE = RAFT\nARCH_DEST = m\nARCH_DEST_ID = 3\n"),
              0);
    // The block writers append after the text already in the buffer.
    char text[400] = "#top\n";
    EXPECT_EQ(arch_cfg_write_global_ini(text, sizeof text), 0);
    EXPECT_EQ(arch_cfg_write_raft_ini(text, sizeof text, nth(1)), 0);
    // Only ARCH_SEND_POLICY, which the file set, is written among the globals. The RAFT block has
    // no IP or port lines because the file gave none, and its dest m is upper-cased.
    EXPECT_STREQ(text, "#top\n\tARCH_SEND_POLICY     = 1        \n\n[M]\n"
                       "\tARCH_TYPE            = RAFT        \n"
                       "\tARCH_DEST            = M        \n"
                       "\tARCH_DEST_ID         = 3        \n\n");
    char small[40] = "";
    // The LOCAL block does not fit in 40 bytes, so the call gives -6124 and leaves the buffer
    // empty.
    EXPECT_EQ(arch_cfg_write_all_local_ini(small, sizeof small), -6124);
    EXPECT_STREQ(small, "");
}

} // namespace
