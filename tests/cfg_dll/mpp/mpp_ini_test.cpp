// wvmpp.ini through the common reader, its writer, validation, ordering and
// the look-ups and state tests.
#include <gtest/gtest.h>
#include <string.h>

#include "mpp_fixture.h"
#include "npar/dl_para.h"
#include "wv/ini_other.h"

using namespace mpptest;

namespace
{

// Fixture for the wvmpp.ini tests. It adds helpers to write and read one text, to build a section,
// and to confirm that the site lock was released.
class MppIni : public MppTest
{
  protected:
    int32_t read(const std::string &text)
    {
        write_text(file("wvmpp.ini"), text);
        // Both arguments are null, so the reader takes the file from the configured directory
        // where read just wrote it.
        return mpp_cfg_read_from_ini(nullptr, nullptr);
    }
    static std::string section(const std::string &svc, const std::string &inst, int no)
    {
        return "[" + svc + "]\nMPP_INST_NAME = " + inst + "\nMPP_SEQ_NO = " + std::to_string(no) +
               "\n";
    }
    // The lock is free: a try from this thread gets it.
    static void expect_lock_free()
    {
        // Run after every failing read, this catches an error path that returns while still
        // holding the site lock.
        mpp_cfg_sys_enter();
        mpp_cfg_sys_exit();
    }
};

TEST_F(MppIni, ReadsSitesInSectionOrder)
{
    // Sites are stored in section order, not at their numbers. S1, with number 1, lands in record
    // 0 until mpp_cfg_sys_adjust reorders them.
    ASSERT_EQ(read(section("S1", "db1", 1) + section("S2", "Db2", 0)), 0);
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    EXPECT_EQ(s->n_site, 2);
    EXPECT_STREQ(s->sites[0].service_name, "S1");
    EXPECT_STREQ(s->sites[0].inst_name, "DB1"); // stored upper-case
    EXPECT_STREQ(s->sites[1].inst_name, "DB2");
    EXPECT_EQ(s->seqno_list[0], 1);
    EXPECT_EQ(s->seqno_list[1], 0);
    EXPECT_EQ(s->self, &s->sites[0]); // INSTANCE_NAME is DB1
}

TEST_F(MppIni, OneLineMutationsGiveTheirCodes)
{
    // Each case adds one line to a valid two-site text, so the expected code comes from that line
    // alone.
    const std::string base = section("S1", "DB1", 0) + section("S2", "DB2", 1);
    struct Case {
        const char *what;
        std::string text;
        int32_t code;
    } cases[] = {
        {"duplicate section in another case", base + "[s1]\n", -801},
        {"unknown key", base + "MPP_COLOR = 1\n", -802},
        {"key of another file", base + "MAL_HOST = h\n", -802},
        {"number not an integer", base + "[S3]\nMPP_SEQ_NO = 1a\n", -803},
        {"number above the key's range", base + "[S3]\nMPP_SEQ_NO = 65535\n", -803},
        {"number not below MAX_EP_SITES", base + "[S3]\nMPP_SEQ_NO = 1024\n", -538},
        {"instance name of another site in another case", base + "[S3]\nMPP_INST_NAME = db2\n",
         -908},
        {"value of 129 characters", base + "[S3]\nMPP_INST_NAME = " + std::string(129, 'A') + "\n",
         -803},
        {"key line before the first section", "MPP_SEQ_NO = 1\n" + base, -802},
        {"section name of 129 characters", base + "[" + std::string(129, 'S') + "]\n", -803},
    };
    // The numeric cases pin the check order. 65535 is past the key's own range and gives -803
    // before the MAX_EP_SITES test, while 1024 passes the key range and then meets MAX_EP_SITES,
    // which SetUp sets to 1024, giving -538.
    for (const Case &c : cases) {
        EXPECT_EQ(read(c.text), c.code) << c.what;
        expect_lock_free();
    }
}

TEST_F(MppIni, HexadecimalSiteNumberIsTakenAsItsValue)
{
    // The 0x prefix is taken as hexadecimal, so 0x10 is stored as 16.
    ASSERT_EQ(read("[S1]\nMPP_SEQ_NO = 0x10\nMPP_INST_NAME = DB1\n"), 0);
    EXPECT_EQ(mpp_cfg_sys_get()->sites[0].seqno, 16);
}

TEST_F(MppIni, MaxEpSitesBoundsTheSections)
{
    ini_set_value(WVINI_IDX_MAX_EP_SITES, 2);
    std::string three = section("S1", "DB1", 0) + section("S2", "DB2", 1) + "[S3]\n";
    // With the store at 2, three sections still load and a fourth gives -901. These two results
    // are the bound this test pins down.
    EXPECT_EQ(read(three), 0);
    EXPECT_EQ(mpp_cfg_sys_get()->n_site, 3);
    EXPECT_EQ(read(three + "[S4]\n"), -901);
    // A store that holds no value yet bounds the sites by the table alone.
    ini_set_value(WVINI_IDX_MAX_EP_SITES, 0);
    // With the store at 0, four sections and the number 1023 are accepted, which is the last index
    // of the 1024-record table.
    EXPECT_EQ(read(three + "[S4]\nMPP_SEQ_NO = 1023\n"), 0);
}

TEST_F(MppIni, CreateRefusesMissingOrLongNames)
{
    // The output is preset to a non-null value, so the test can see that a refusal resets it to
    // null.
    mpp_cfg *out = reinterpret_cast<mpp_cfg *>(1);
    testing::internal::CaptureStderr();
    // An empty name and a 129-character name both give -840. The message names the file passed as
    // the last argument.
    EXPECT_EQ(mpp_cfg_create(nullptr, "", &out, "f.ini"), -840);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(mpp_cfg_create(nullptr, std::string(129, 'x').c_str(), &out, "f.ini"), -840);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[subname] is invalid in f.ini"),
              std::string::npos);
}

TEST_F(MppIni, WrittenFileReadsBackTheSameRecords)
{
    // The service name "Svc A" contains a space, to show that such a name is written and read back
    // intact.
    ASSERT_EQ(read(section("Svc A", "DB1", 2) + section("S2", "DB2", 0) + section("S3", "DB3", 1)),
              0);
    mpp_cfg_sys_t before = *mpp_cfg_sys_get();
    ASSERT_EQ(mpp_cfg_write_to_file(), 0);
    std::string text = read_text(file("wvmpp.ini"));
    EXPECT_EQ(text.rfind("#Wolvek Database MPP Configuration file\n#this is comments\n", 0), 0u);
    // The writer emits lower-case keys indented by four spaces, with the equals signs aligned.
    EXPECT_NE(text.find("\n[Svc A]\n    mpp_inst_name = DB1\n    mpp_seq_no    = 2\n"),
              std::string::npos);
    ASSERT_EQ(mpp_cfg_read_from_ini(nullptr, nullptr), 0);
    const mpp_cfg_sys_t *after = mpp_cfg_sys_get();
    ASSERT_EQ(after->n_site, before.n_site);
    // Records are compared by index. This holds because the reader stores sections in file order
    // and the writer keeps that order.
    for (uint32_t i = 0; i < before.n_site; ++i) {
        EXPECT_STREQ(after->sites[i].service_name, before.sites[i].service_name);
        EXPECT_STREQ(after->sites[i].inst_name, before.sites[i].inst_name);
        EXPECT_EQ(after->sites[i].seqno, before.sites[i].seqno);
    }
}

TEST_F(MppIni, FailedWriteKeepsTheOldFile)
{
    ASSERT_EQ(read(section("S1", "DB1", 0)), 0);
    const std::string old = read_text(file("wvmpp.ini"));
    for (int step = 1; step <= 4; ++step) {
        wv::ini::g_replace_fail_step = step;
        // Here step 1 gives -140, unlike the control-file writer's -2191 for the same step. Either
        // way the old text must survive.
        EXPECT_EQ(mpp_cfg_write_to_file(), step == 1 ? -140 : -4548) << "step " << step;
        EXPECT_EQ(read_text(file("wvmpp.ini")), old) << "step " << step;
    }
}

TEST_F(MppIni, ValidationCodes)
{
    struct Case {
        const char *what;
        std::string text;
        int32_t code;
    } cases[] = {
        {"no site", "", -909},
        {"empty instance name", "[S1]\nMPP_SEQ_NO = 0\n", -904},
        {"instance without mail site", section("S1", "DB9", 0), -904},
        {"number used twice", section("S1", "DB1", 0) + section("S2", "DB2", 0), -903},
    };
    // Each text is first read successfully, so the code that follows comes from
    // mpp_cfg_sys_validate alone.
    for (const Case &c : cases) {
        if (!c.text.empty()) {
            ASSERT_EQ(read(c.text), 0) << c.what;
        } else {
            // The no-site case clears memory instead of reading, so validation sees zero sites.
            empty();
        }
        EXPECT_EQ(mpp_cfg_sys_validate(), c.code) << c.what;
    }
    // An init mode lets the reader pass numbers past MAX_EP_SITES; validation
    // still refuses what no map can hold.
    empty();
    mpp_cfg_sys_get()->init_mode = 1;
    // Init mode lets the reader accept 4000. Validation then refuses it with -902 because the
    // number is past the table.
    ASSERT_EQ(read(section("S1", "DB1", 4000)), 0);
    EXPECT_EQ(mpp_cfg_sys_validate(), -902);
}

TEST_F(MppIni, MapNamingNoSiteFailsValidation)
{
    ASSERT_EQ(read(section("S1", "DB1", 0) + section("S2", "DB2", 1)), 0);
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    // The slots alternate between 0 and 1, so every slot names a configured site.
    for (uint32_t i = 0; i < MPP_CFG_MAP_SLOTS; ++i)
        s->hash_map[i] = uint16_t(i % 2);
    EXPECT_EQ(mpp_cfg_sys_validate(), 0);
    // Validation also binds each site to its mail-site record.
    EXPECT_EQ(s->sites[1].mal_site, mal_cfg_get_by_inst_name("DB2"));
    // Site 2 does not exist, so one bad slot is enough to fail validation.
    s->hash_map[9999] = 2;
    EXPECT_EQ(mpp_cfg_sys_validate(), -911);
}

TEST_F(MppIni, OrderingPutsEachSiteAtItsNumber)
{
    ASSERT_EQ(read(section("S2", "DB3", 2) + section("S0", "DB1", 0) + section("S1", "DB2", 1)), 0);
    // Before the adjustment the sections sit at records 0, 1 and 2 with numbers 2, 0 and 1. After
    // it each record's index equals its number.
    mpp_cfg_sys_adjust();
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    for (uint16_t k = 0; k < 3; ++k)
        EXPECT_EQ(s->sites[k].seqno, k);
    EXPECT_STREQ(s->sites[2].inst_name, "DB3");
    // The master is 2, the number of the first section read. Moving self keeps it pointing at DB1,
    // now at record 0.
    EXPECT_EQ(mpp_cfg_get_master_seqno(), 2);
    EXPECT_EQ(s->self, &s->sites[0]);
    EXPECT_EQ(mpp_cfg_get_self_seqno(), 0);
    EXPECT_EQ(wv::dl::mpp_cfg_get_self_seqno(), 0);
    // Without this instance among the sites there is no site number.
    s->self = nullptr;
    // With no self site the data-layer accessor returns 0xFFFF, not 0.
    EXPECT_EQ(wv::dl::mpp_cfg_get_self_seqno(), 0xFFFF);
}

TEST_F(MppIni, NextWorkingSiteGoesRound)
{
    configure({{"DB1", 0}, {"DB2", 1}, {"DB3", 2}});
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    s->sites[1].status = 1;
    s->sites[2].status = 1;
    // Sites 1 and 2 are failed, so going round from 0 finds no other working site. Going round
    // from 2 wraps to 0.
    EXPECT_EQ(mpp_cfg_get_next_ok_ep(0), -1);
    EXPECT_EQ(mpp_cfg_get_next_ok_ep(2), 0);
    EXPECT_EQ(mpp_cfg_get_next_ok_ep(5), -1);     // no site 5
    EXPECT_EQ(mpp_cfg_get_next_ok_ep(70000), -1); // beyond the table
    // 1024 is one past the table, so there is no record to return.
    EXPECT_EQ(mpp_cfg_get_by_ep_seqno(1024), nullptr);
}

TEST_F(MppIni, SiteNumberLists)
{
    configure({{"DB1", 0}, {"DB2", 1}, {"DB3", 2}});
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 1), 0);
    uint16_t out[8];
    uint32_t n = 0;
    // The last argument 1 asks for working sites only, and site 1 is left out. With 0 and room for
    // only two entries the same call gives -523.
    EXPECT_EQ(mpp_cfg_get_eq_seqno_arr(8, &n, out, 1), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(mpp_cfg_get_eq_seqno_arr(2, &n, out, 0), -523);
    EXPECT_EQ(mpp_cfg_get_mal_site_arr(8, &n, out, -1, 0), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(out[0], mal_cfg_get_by_inst_name("DB1")->seqno);
    s->sites[1].mal_site = nullptr;
    // A missing mail site stops the copy with -9501. n still reports the entries copied up to that
    // point.
    EXPECT_EQ(mpp_cfg_get_mal_site_arr(8, &n, out, -1, 0), -9501);
    EXPECT_EQ(n, 1u); // the count copied so far
    s->self->status = 1;
    // A failed own site makes both list calls refuse with -900.
    EXPECT_EQ(mpp_cfg_get_eq_seqno_arr(8, &n, out, 0), -900);
    EXPECT_EQ(mpp_cfg_get_mal_site_arr(8, &n, out, -1, 0), -900);
    // 3 sites with 1 on the failed list gives 2.
    EXPECT_EQ(mpp_cfg_get_n_site(), 2u);
}

TEST_F(MppIni, LookupsByNameAndMailSite)
{
    configure({{"DB2", 1}, {"DB1", 0}});
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    // A record outside the configured sites: only the searches over all
    // records find it.
    mpp_cfg_init(&s->sites[5], "S9");
    strcpy(s->sites[5].inst_name, "DB9");
    EXPECT_EQ(mpp_cfg_find_by_service("s9"), &s->sites[5]);
    EXPECT_EQ(mpp_cfg_find_by_service_new("s9"), nullptr);
    EXPECT_EQ(mpp_cfg_find_by_service_new("s2"), &s->sites[1]);
    EXPECT_EQ(mpp_cfg_find_by_inst_name_ex2("db9"), &s->sites[5]);
    EXPECT_EQ(mpp_cfg_find_by_inst_name("db9"), nullptr);
    EXPECT_EQ(mpp_cfg_find_by_inst_name("db2"), &s->sites[1]);
    const int32_t m2 = mal_cfg_get_seqno_by_inst_name("DB2");
    EXPECT_EQ(mpp_cfg_get_mal_seqno(1), m2);
    // Record 5 has no mail site and 4096 is past the table, so both return -1.
    EXPECT_EQ(mpp_cfg_get_mal_seqno(5), -1);
    EXPECT_EQ(mpp_cfg_get_mal_seqno(4096), -1);
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_mal_site(uint32_t(m2)), 1);
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_mal_site(uint32_t(mal_cfg_get_seqno_by_inst_name("DB4"))),
              -1); // a mail site that is no MPP site
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_mal_site(3000), -1);
    // A negative argument such as -2 stands for this process's own mail site. Any other value is
    // returned unchanged.
    EXPECT_EQ(mpp_cfg_get_phy_mal_site(-2), mal_cfg_get_self_seqno());
    EXPECT_EQ(mpp_cfg_get_phy_mal_site(3), 3);
}

TEST_F(MppIni, ServerMatchAndSameHost)
{
    configure({{"DB1", 0}, {"DB2", 1}});
    // A server matches by instance name or service name ignoring case, or by a host-and-port pair
    // taken from a site's mail entry. The port must match as well.
    EXPECT_EQ(mpp_cfg_chk_svr("db2", 0), 1);
    EXPECT_EQ(mpp_cfg_chk_svr("s1", 0), 1);
    EXPECT_EQ(mpp_cfg_chk_svr("10.0.0.2", 5002), 1);
    EXPECT_EQ(mpp_cfg_chk_svr("10.0.0.2", 5001), 0);
    EXPECT_EQ(mpp_cfg_have_in_one_site(), 0);
    // Both mail sites now have the same host in different case. That makes have_in_one_site report
    // 1, so the host comparison ignores case.
    load_mal(mal_site("M1", "DB1", "hostA", 5001) + mal_site("M2", "DB2", "HOSTA", 5002));
    configure({{"DB1", 0}, {"DB2", 1}});
    EXPECT_EQ(mpp_cfg_have_in_one_site(), 1);
}

TEST_F(MppIni, StateTests)
{
    struct Case {
        uint16_t state;
        uint32_t loaded;
        int32_t login, ddl, hash;
    } cases[] = {
        {0, 1, 0, 0, 1},        {0, 0, -607, 0, 1}, {1, 1, -607, 0, 0},
        {4, 1, -607, -5009, 0}, {6, 1, -607, 0, 0},
    };
    // The expectations reduce to these rules. Login needs state 0 and a loaded configuration. DDL
    // is refused with -5009 only in state 4. Hash operations are allowed only in state 0, whether
    // or not a configuration is loaded.
    for (const Case &c : cases) {
        mpp_cfg_sys_set_state(c.state);
        mpp_cfg_sys_get()->loaded = c.loaded;
        EXPECT_EQ(mpp_cfg_check_can_login(), c.login) << c.state;
        EXPECT_EQ(mpp_cfg_check_can_ddl(), c.ddl) << c.state;
        EXPECT_EQ(mpp_cfg_check_can_hash_opt(), c.hash) << c.state;
    }
    EXPECT_STREQ(mpp_cfg_get_status_name(2), "RECOVERY");
    EXPECT_STREQ(mpp_cfg_get_status_name(3), "UNKNOWN");
}

TEST_F(MppIni, PathsFollowTheirDirectories)
{
    char buf[MPP_CFG_PATH_LEN];
    // The control file goes in the configured directory. Once CONFIG_PATH is empty, the ini path
    // is the bare file name.
    ASSERT_EQ(mpp_cfg_get_ctl_path(buf), 0);
    EXPECT_EQ(std::string(buf), file("wvmpp.ctl"));
    ini_set_str_value(WVINI_IDX_CONFIG_PATH, "");
    ASSERT_EQ(mpp_cfg_get_ini_path(buf), 0);
    EXPECT_STREQ(buf, "wvmpp.ini");
}

} // namespace
