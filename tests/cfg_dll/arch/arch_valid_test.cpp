// The cross-check of a loaded archive configuration: one record's rules, the
// counts and combinations of types, the RAFT group, the subscriber's target.
#include <sys/stat.h>

#include "arch_fixture.h"
#include "wv/netsvr_cfg.h"
#include "wv/wv_svc_conf.h"

namespace
{

using ArchValid = ArchTest;

std::string member(const std::string &type, int n, const std::string &more = "")
{
    // The section is named ARCHIVE_M<n> and carries dest M<n>, IP 10.0.0.<n>, port 4000 and
    // ARCH_DEST_ID n, with `more` appended last. member("RAFT", 1) therefore ends in "ARCH_DEST_ID
    // = 1\n". Cases cut the text at "ARCH_DEST_ID" to drop the id line, and they pass extra keys
    // through `more` to repeat or add keys. Because the id equals n, member("RAFT", 0) carries id
    // 0, the same value as RAFT_SELF_ID in raft_globals.
    return "[ARCHIVE_M" + std::to_string(n) + "]\nARCH_TYPE = " + type + "\nARCH_DEST = M" +
           std::to_string(n) + "\nARCH_DEST_IP = 10.0.0." + std::to_string(n) +
           "\nARCH_DEST_PORT = 4000\nARCH_DEST_ID = " + std::to_string(n) + "\n" + more;
}

// These are the globals of a RAFT group, with the vote interval at 0 and the self id at 0. One
// case cuts this text at "RAFT_VOTE". That cut drops both the vote line and the self-id line, so
// the case writes RAFT_SELF_ID again after it.
const std::string raft_globals = "XMAL_IP = 10.0.1.1\nXMAL_PORT = 4000\nXMAL_HB_INTERVAL = 9\n"
                                 "RAFT_HB_INTERVAL = 10\nRAFT_VOTE_INTERVAL = 0\n"
                                 "RAFT_SELF_ID = 0\n";

TEST_F(ArchValid, RulesOfTheWholeFile)
{
    // NOSITE is not in this list, and every case whose ARCH_DEST names it expects -808.
    mal_sites({"S1", "S2", "S3", "N2", "N3", "N4", "N5"});
    // The SUBSCRIBE and ASYNC cases below name timer T.
    timers({"T"});
    const std::string local = local_section("L1", "l1");
    // Each case combines these blocks. Nine LOCAL sections expect -812. Ten LEARNER members beside
    // one LOCAL expect -853, while NineLearnersPass accepts nine. Four REMOTE sections, RM2 to
    // RM5, each have their own incoming directory and expect -847. Cutting four_remote before
    // "[RM3]" keeps RM2 alone.
    std::string nine_local, ten_learners, four_remote;
    for (int i = 0; i < 9; ++i)
        nine_local += local_section("L" + std::to_string(i + 1), "l" + std::to_string(i + 1));
    for (int i = 1; i <= 10; ++i)
        ten_learners += member("LEARNER", i);
    for (int i = 2; i <= 5; ++i)
        four_remote += "[RM" + std::to_string(i) + "]\nARCH_TYPE = REMOTE\nARCH_DEST = N" +
                       std::to_string(i) +
                       "\nARCH_INCOMING_PATH = " + arch_dir("in" + std::to_string(i)) + "\n";
    struct Case {
        std::string text;
        int32_t code;
    } cases[] = {
        {"[R]\nARCH_TYPE = REALTIME\nARCH_DEST = S1\n", -811},
        {"[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/p@localhost\nARCH_TIMER_NAME = T\n"
         "ARCH_SUBSCRIBE_MODE = 1\n",
         -811},
        {nine_local, -812},
        {local + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = S1\n[T]\nARCH_TYPE = TIMELY\n"
                 "ARCH_DEST = S2\n",
         -846},
        {local + "[SY]\nARCH_TYPE = SYNC\nARCH_DEST = S1\n" + member("RAFT", 1), -855},
        {local + four_remote, -847},
        {"ARCH_SEND_POLICY = 1\n" + local + "[T]\nARCH_TYPE = TIMELY\nARCH_DEST = S1\n", -803},
        {"ARCH_SEND_POLICY = 1\n" + local + four_remote.substr(0, four_remote.find("[RM3]")), -803},
        {local + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = S1\n" + member("RAFT", 1), -803},
        {local + ten_learners, -853},
        {local + member("LEARNER", 1) +
             "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/p@localhost\n"
             "ARCH_TIMER_NAME = T\nARCH_SUBSCRIBE_MODE = 1\n",
         -856},
        {local + "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/p@localhost\nARCH_TIMER_NAME = T\n"
                 "ARCH_SUBSCRIBE_MODE = 1\n[S2]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = v/p@localhost\n"
                 "ARCH_TIMER_NAME = T\nARCH_SUBSCRIBE_MODE = 1\n",
         -858},
        // One record's rules.
        {local + "ARCH_SEND_DELAY = 5\n", -808},
        {local + "ARCH_FAILOVER = 1\n", -802},
        {local + "ARCH_STANDBY_APPLY = 1\n", -803},
        {local + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = S1/S2\nWAIT_APPLY = 1\n", -803},
        {local + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = NOSITE\n", -808},
        {local + "[A]\nARCH_TYPE = ASYNC\nARCH_DEST = S1\n", -803},
        {local + "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/p@localhost\nARCH_TIMER_NAME = T\n",
         -803},
        {local + "[RM]\nARCH_TYPE = REMOTE\nARCH_DEST = NOSITE\nARCH_INCOMING_PATH = " +
             arch_dir("in") + "\n",
         -808},
        {local + "[X]\nARCH_TYPE = LEARNER\n", -808},
        {local + member("LEARNER", 1).substr(0, member("LEARNER", 1).find("ARCH_DEST_ID")), -803},
        {raft_globals + local + member("RAFT", 1).substr(0, member("RAFT", 1).find("ARCH_DEST_ID")),
         -803},
        {raft_globals + local + member("RAFT", 1, "ARCH_CENTER_COMMIT = 1\n") +
             member("RAFT", 2, "ARCH_CENTER_ID = 18\n"),
         0},
        {local + member("LEARNER", 1) + member("LEARNER", 2, "ARCH_DEST_ID = 1\n"), -803},
        {local + member("LEARNER", 1, "ARCH_DEST_IP = 10.0.1.1\n") +
             "XMAL_IP = 10.0.1.1\nXMAL_PORT = 4000\n",
         -803},
        {raft_globals + local + member("RAFT", 0), -803}, // the node's own id
        {"RAFT_VOTE_INTERVAL = 15\n" + raft_globals.substr(0, raft_globals.find("RAFT_VOTE")) +
             "RAFT_SELF_ID = 0\n" + local + member("RAFT", 1),
         -803},
        {"XMAL_IP = 10.0.1.1\n" + local + member("RAFT", 1), -803},
    };
    // Each case starts from a fresh environment and an empty message log, so neither the records
    // nor the messages of one case reach the next.
    for (const Case &c : cases) {
        arch_cfg_sys_init_env();
        arch_said().clear();
        EXPECT_EQ(load(c.text), c.code) << c.text;
        // A refused file must leave no records behind. The count stays 0 even when the refusal
        // comes after several sections were read.
        if (c.code < 0) {
            EXPECT_EQ(g_arch.count, 0u) << c.text;
        }
    }
}

TEST_F(ArchValid, MessagesOfTheRaftGroup)
{
    // The vote interval is 15 and the heartbeat is 10. Twice 10 is 20, so 15 is too small and the
    // load gives -803.
    EXPECT_EQ(load("RAFT_VOTE_INTERVAL = 15\nXMAL_IP = 10.0.1.1\nXMAL_PORT = 4000\n"
                   "XMAL_HB_INTERVAL = 9\nRAFT_HB_INTERVAL = 10\nRAFT_SELF_ID = 0\n" +
                   local_section("L1", "l1") + member("RAFT", 1)),
              -803);
    EXPECT_TRUE(said("Please check RAFT_VOTE_INTERVAL[15] and RAFT_HB_INTERVAL[10] value, the "
                     "RAFT_VOTE_INTERVAL value must be at least twice as large"));
    EXPECT_TRUE(said("Validate wvarch.ini error, code=-803"));
    // The environment is reset, but the message log is not cleared, so the lines found earlier are
    // still there.
    arch_cfg_sys_init_env();
    // A LEARNER without ARCH_DEST_ID is refused, and the message names both the section and the
    // allowed range.
    EXPECT_EQ(load(local_section("L1", "l1") +
                   member("LEARNER", 1).substr(0, member("LEARNER", 1).find("ARCH_DEST_ID"))),
              -803);
    EXPECT_TRUE(said("ARCH_DEST_ID not config or value is invalid in [ARCHIVE_M1], must between 0 "
                     "and 31."));
}

TEST_F(ArchValid, TimersAndNetworkServerUsers)
{
    mal_sites({"S1"});
    timers({"T1"});
    const std::string l = local_section("L1", "l1");
    // The text stops right after "ARCH_TIMER_NAME = ", so each load below adds its own timer name.
    const std::string async = l + "[A]\nARCH_TYPE = ASYNC\nARCH_DEST = S1\nARCH_TIMER_NAME = ";
    EXPECT_EQ(load(async + "T1\n"), 0);
    arch_cfg_sys_init_env();
    // T1 is the only timer set up, so NOPE is refused with -823.
    EXPECT_EQ(load(async + "NOPE\n"), -823);
    EXPECT_TRUE(said("Archive [A] is ASYNC type, but timer NOPE not found"));
    // Timers not looked up: check_a other than 1.
    arch_cfg_sys_init_env();
    write(async + "NOPE\n");
    EXPECT_EQ(arch_cfg_sys_init(nullptr, path().c_str(), 0, 1), 0);
    arch_cfg_sys_init_env();
    // A SUBSCRIBE record that names an unknown timer gives the same -823.
    EXPECT_EQ(load(l + "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = u/p@localhost\n"
                       "ARCH_TIMER_NAME = NOPE\nARCH_SUBSCRIBE_MODE = 1\n"),
              -823);
    // Under the network server the standby instances are its users; it is
    // checked at load only when asked for (validate 2).
    set(WVINI_IDX_NETSVR_SHM_KEY, 1);
    arch_cfg_sys_init_env();
    const std::string rt = l + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = S1\n";
    // An ordinary load still gives 0 when the network server key is set.
    EXPECT_EQ(load(rt), 0);
    arch_cfg_sys_init_env();
    write(rt);
    // With validate 2 and no network server configuration initialised, the call gives -11211
    // before any instance is looked up.
    EXPECT_EQ(arch_cfg_sys_init_with_check(nullptr, path().c_str(), 1, 2, 1, 1), -11211);
    EXPECT_TRUE(said("Netsvr cfg sys not inited"));

    // Server svr1 has id 1, and its one user, s1, also has NETSVR_ID 1. There is no user for S2.
    const std::string np = dir_.file("wvnetsvr.ini");
    ASSERT_TRUE(wvtest::write_file(np, "[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = cfg\n"
                                       "NETSVR_ADDR = 127.0.0.1:6000\n[NETSVR]\nNETSVR_ID = 1\n"
                                       "NETSVR_NAME = svr1\nNETSVR_ADDR = 127.0.0.1:6001\n"
                                       "[NETUSR]\nNETSVR_ID = 1\nNETUSR_ID = 10\n"
                                       "NETUSR_NAME = s1\nNETUSR_ADDR = 127.0.0.1:7000\n"));
    // The configuration is initialised as server svr1, the server that the user s1 belongs to.
    ASSERT_EQ(netsvr_cfg_sys_init(nullptr, "svr1", np.c_str()), 0);
    for (const char *inst : {"S1", "S2"}) {
        arch_cfg_sys_init_env();
        write(l + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = " + inst + "\n");
        // S1 matches the user s1 and passes. S2 has no user and gives -808.
        EXPECT_EQ(arch_cfg_sys_init_with_check(nullptr, path().c_str(), 1, 2, 1, 1),
                  std::string(inst) == "S1" ? 0 : -808)
            << inst;
    }
    EXPECT_TRUE(said("Instance S2 cannot find on netsvr"));
    // The network server configuration is torn down so that later tests do not see it.
    netsvr_cfg_sys_destroy(nullptr);
}

TEST_F(ArchValid, NineLearnersPass)
{
    std::string text = local_section("L1", "l1");
    for (int i = 1; i <= 9; ++i)
        text += member("LEARNER", i);
    EXPECT_EQ(load(text), 0);
    // The count is 10 because the LOCAL section counts as a record beside the nine learners.
    EXPECT_EQ(g_arch.count, 10u);
}

TEST_F(ArchValid, DefaultsFilledIn)
{
    mal_sites({"S1", "S2"});
    ASSERT_EQ(load(local_section("L1", "l1") + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = S1\n"), 0);
    // This REALTIME record sets neither WAIT_APPLY nor ARCH_FAILOVER, so both read 0, and so does
    // the global wait_apply. nth is zero-based, and nth(1) is the record after L1.
    EXPECT_EQ(g_arch.wait_apply, 0u);
    EXPECT_EQ(nth(1)->wait_apply, 0u);
    EXPECT_EQ(nth(1)->failover, 0u);
    arch_cfg_sys_init_env();
    ASSERT_EQ(load(local_section("L1", "l1") + "[T]\nARCH_TYPE = TIMELY\nARCH_DEST = S1\n"
                                               "ARCH_STANDBY_APPLY = 1\n"),
              0);
    // ARCH_STANDBY_APPLY = 1 on a TIMELY record sets wait_apply to 1 both on that record and
    // globally.
    EXPECT_EQ(g_arch.wait_apply, 1u);
    EXPECT_EQ(nth(1)->wait_apply, 1u);
    EXPECT_EQ(arch_cfg_check_standby_wait(1), 1);
    EXPECT_EQ(arch_cfg_check_standby_wait(0), 0); // a TIMELY destination exists
    // With a TIMELY destination the level-2 check passes. Compare the SYNC record in the next
    // test, which is refused at level 2.
    EXPECT_EQ(arch_cfg_sys_check_low(2), 0);
}

TEST_F(ArchValid, SyncOnAStandbyAndStandbyApply)
{
    mal_sites({"S1"});
    ASSERT_EQ(load(local_section("L1", "l1") + "[SY]\nARCH_TYPE = SYNC\nARCH_DEST = S1\n"), 0);
    // A SYNC destination is refused at level 2 with -807, while the same set passes at level 1.
    EXPECT_EQ(arch_cfg_sys_check_low(2), -807);
    EXPECT_EQ(arch_cfg_sys_check_low(1), 0);
    EXPECT_EQ(arch_cfg_check_standby_wait(0), 0);
}

TEST_F(ArchValid, TimelySiteNeedsItsInstanceAddress)
{
    // The second argument leaves out the instance host and port of S1, and the message below names
    // exactly those two keys.
    mal_sites({"S1"}, false);
    EXPECT_EQ(load(local_section("L1", "l1") + "[T]\nARCH_TYPE = TIMELY\nARCH_DEST = S1\n"), -9501);
    EXPECT_TRUE(said("Timely arch S1 has not configured MAL_INST_HOST or MAL_INST_PORT"));
    arch_cfg_sys_init_env();
    set(WVINI_IDX_MAL_INI, 0);
    // With WVINI_IDX_MAL_INI set to 0 as well, the TIMELY record is still refused with -9501.
    EXPECT_EQ(load(local_section("L1", "l1") + "[T]\nARCH_TYPE = TIMELY\nARCH_DEST = S1\n"), -9501);
}

TEST_F(ArchValid, LocalDirectories)
{
    // Made when missing.
    ASSERT_EQ(load(local_section("L1", "made/deeper")), 0);
    // The nested directory made/deeper did not exist before the load and must now exist as a
    // directory.
    struct stat st;
    EXPECT_EQ(stat(arch_dir("made/deeper").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A file where the directory should be: 31 tries, then refused.
    ASSERT_TRUE(wvtest::write_file(arch_dir("plain"), "x"));
    arch_cfg_sys_init_env();
    // The directory path is taken by a regular file, so the load gives -808 and the message about
    // the directory's privilege.
    EXPECT_EQ(load(local_section("L1", "plain")), -808);
    EXPECT_TRUE(said("check dest directory privilege"));
    // The temporary directories are refused.
    EXPECT_EQ(arch_cfg_check_local_path_validate("/tmp", 1), 0);
    // The call returns 0 for /tmp and logs why.
    EXPECT_TRUE(said("arch_cfg_check_local_path_validate is tmp directory[/tmp]"));
    // An empty path returns 0. An existing directory returns 1.
    EXPECT_EQ(arch_cfg_local_dest_check(nullptr, "", 1), 0);
    EXPECT_EQ(arch_cfg_local_dest_check(nullptr, arch_dir("made").c_str(), 1), 1);
    // An archive file name past 256 characters.
    std::string deep = arch_dir("");
    // This pads the directory to exactly 240 characters. It needs arch_dir("") to be shorter than
    // 240, because the unsigned subtraction would wrap otherwise.
    deep += std::string(240 - deep.size(), 'd');
    arch_cfg_sys_init_env();
    EXPECT_EQ(load("[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = " + deep + "\n"), -808);
}

TEST_F(ArchValid, SubscriberTargets)
{
    // WV_SVC_PATH points at the test directory, where the service file is written next.
    wvtest::ScopedEnv env("WV_SVC_PATH", dir_.path().c_str());
    ASSERT_TRUE(
        wvtest::write_file(dir_.file(CONF_SVC_FILE_NAME),
                           "far=(10.9.9.9:5236,10.9.9.8)\nme=(10.9.9.9:7000,127.0.0.1:5236)\n"
                           "badport=(10.9.9.9:99999)\n"));
    struct Case {
        const char *login;
        int32_t code;
    } cases[] = {
        {"u/p@localhost", 0},
        {"u/p@LOCALHOST", 0},
        {"u/p@10.9.9.9:5236", 0},
        {"u/p@10.9.9.9:5", -838},
        {"u/p@10.9.9.9:5x6", -838},
        {"u/p@10.9.9.9:65536", -838},
        {"u/p@127.0.0.1:5236", -952},
        {"u/p@127.0.0.1:5237", 0},
        {"u/p@far", 0},
        {"u/p@me", -952},
        {"u/p@badport", -838},
        {"u/p@nowhere", -808},
        {"", -808},
        // A password holding '#' is written in double quotes, as the login
        // syntax asks; unquoted, the '#' starts the option block.
        {"u/\"p#w\"@localhost", 0},
        {"u/\"p#w\"@10.9.9.9:5236", 0},
        {"u/p#w@localhost", -803},
    };
    for (const Case &c : cases)
        EXPECT_EQ(arch_cfg_check_subscb_dest(nullptr, c.login), c.code) << c.login;
}

TEST_F(ArchValid, NoOutputHoldsASubscriberPassword)
{
    const char *const secret = "Sup3rSecretPw";
    const std::string login = std::string("subuser/") + secret + "@localhost";
    // Refusals around a subscriber: no timer, a bad mode, a bad threshold, and
    // a configuration that refuses it beside a standby destination.
    const std::string l = local_section("L1", "l1");
    // Each of these texts carries the password and must be refused. The cases are a missing timer,
    // a missing mode, threshold and delay values, a duplicated ARCH_DEST, and a type given after
    // the dest.
    const std::string cases[] = {
        l + "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = " + login + "\n",
        l + "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = " + login + "\nARCH_TIMER_NAME = T\n",
        l + "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = " + login +
            "\nARCH_TIMER_NAME = T\nARCH_SUBSCRIBE_MODE = 1\nARCH_THRESHOLD_PER_SECOND = 1000\n"
            "ARCH_SEND_DELAY = 1441\n",
        l + "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = " + login + "\nARCH_DEST = " + login + "\n",
        l + "[S]\nARCH_DEST = " + login + "\nARCH_TYPE = SUBSCRIBE\n",
    };
    for (const std::string &c : cases) {
        arch_cfg_sys_init_env();
        EXPECT_LT(load(c), 0);
    }
    arch_cfg r;
    // This is a bare record with only a name and the SUBSCRIBE type, so it has no dest, and
    // validating it gives -808.
    arch_init(&r, "S");
    r.arch_type = ARCH_TYPE_SUBSCRIBE;
    EXPECT_EQ(arch_cfg_validate(nullptr, &r, 0, 0), -808);
    char shown[300];
    // The display form drops the slash and the password that follows, so user/pw@host becomes
    // user@host.
    arch_cfg_subscribe_display(login.c_str(), shown, sizeof shown);
    EXPECT_STREQ(shown, "subuser@localhost");
    // Here the login has a second '@'. The text "b", which lies between the first slash and the
    // first '@', must not appear in the display.
    arch_cfg_subscribe_display("a/b@c/d@e", shown, sizeof shown);
    EXPECT_EQ(std::string(shown).find("b@"), std::string::npos);
    // The log must not be empty; otherwise the loop below would pass without checking anything.
    ASSERT_FALSE(arch_said().empty());
    for (const ArchLine &line : arch_said())
        EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

TEST_F(ArchValid, SitesWithoutADestinationAreOnlyWarned)
{
    mal_sites({"S1", "S2", "SELF"});
    ASSERT_EQ(load(local_section("L1", "l1") + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = S1\n"), 0);
    // S2 is a known site but no record names it, so a warning is logged and the load still gives
    // 0. S1 is a dest and is not mentioned. SELF is never warned about.
    EXPECT_TRUE(said("Instance(S2) not configured in local wvarch.ini"));
    EXPECT_FALSE(said("Instance(S1)"));
    EXPECT_FALSE(said("Instance(SELF)"));
}

} // namespace
