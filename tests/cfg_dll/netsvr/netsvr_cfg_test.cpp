// Network servers: the file, its validation, the look-ups and the
// write-back.
#include <string.h>

#include <string>

#include "netsvr_fixture.h"
#include "wv/aq_print.h"

namespace
{

using netsvr_test::kBase;
using netsvr_test::NetsvrTest;
using netsvr_test::packed;

// Before any load every look-up reports not found: null pointers and -1 ids. The user look-up
// returns EC_NETSVR_NOT_INIT after setting both outputs to -1.
TEST_F(NetsvrTest, NothingAnswersBeforeSetUp)
{
    EXPECT_EQ(netsvr_cfg_sys_inited(), 0);
    EXPECT_EQ(netsvr_cfg_find_by_id(1), nullptr);
    EXPECT_EQ(netsvr_cfg_find_by_name("SVR1"), nullptr);
    EXPECT_EQ(netsvr_cfg_find_id_by_name("SVR1"), -1);
    EXPECT_EQ(netusr_cfg_find_by_id(10), nullptr);
    EXPECT_EQ(netusr_cfg_find_id_by_name("U1", nullptr), -1);
    EXPECT_EQ(netsvr_cfg_get_netcfg_site_id(), -1);
    int32_t u = 0, s = 0;
    EXPECT_EQ(netsvr_cfg_find_usr_id_by_name("U1", &u, &s), EC_NETSVR_NOT_INIT);
    EXPECT_EQ(u, -1);
    EXPECT_EQ(s, -1);
    // The count starts at 7 so the test sees the call reset it to 0 rather than leave it alone.
    uint32_t n = 7;
    uint16_t ids[NETSVR_MAX_SERVERS];
    netsvr_cfg_get_site_id_arr(&n, ids);
    EXPECT_EQ(n, 0u);
}

TEST_F(NetsvrTest, ServerSiteLayoutAndLookups)
{
    // Loaded with the default self, which the checks below show is SVR2.
    ASSERT_EQ(load(kBase), 0);
    EXPECT_EQ(netsvr_cfg_sys_inited(), 1);
    nts_cfg_sys_t *sys = netsvr_cfg_sys_get();
    // Self left the list; the pending users all hang under their servers.
    EXPECT_EQ(sys->svr_num, 1u);
    EXPECT_EQ(sys->usr_num, 0);
    EXPECT_EQ(sys->usr_first, nullptr);
    netsvr_cfg *self = netsvr_cfg_get_self();
    ASSERT_NE(self, nullptr);
    // The file spells the name svr2; names are kept upper-cased, and name look-ups ignore case by
    // default.
    EXPECT_STREQ(self->name, "SVR2");
    EXPECT_EQ(netsvr_cfg_self_is_netcfg(), 0);
    EXPECT_EQ(netsvr_cfg_get_netcfg_site_id(), 0);
    EXPECT_EQ(netsvr_cfg_find_by_id(2), self);
    EXPECT_EQ(netsvr_cfg_find_by_name("SVR2"), self);
    EXPECT_EQ(netsvr_cfg_find_by_name("cfg"), netsvr_cfg_get_netcfg());
    EXPECT_EQ(netsvr_cfg_find_id_by_name("svr1"), 1);
    EXPECT_EQ(self->usr_num, 2);
    netusr_cfg *u1 = netusr_cfg_find_by_id(10);
    ASSERT_NE(u1, nullptr);
    EXPECT_STREQ(u1->name, "U1");
    EXPECT_STREQ(u1->host, "127.0.0.1");
    EXPECT_EQ(u1->port, 7000);
    EXPECT_EQ(u1->svr, netsvr_cfg_find_by_id(1));
    uint16_t owner = 0;
    // Lower-case u3 finds user 12 and reports its owning server, 2.
    EXPECT_EQ(netusr_cfg_find_id_by_name("u3", &owner), 12);
    EXPECT_EQ(owner, 2);
    int32_t uid = 0, sid = 0;
    EXPECT_EQ(netsvr_cfg_find_usr_id_by_name("U2", &uid, &sid), 0);
    EXPECT_EQ(uid, 11);
    EXPECT_EQ(sid, 2);
    // A failed user look-up returns EC_NETSVR_NO_USR and sets the id to -1.
    EXPECT_EQ(netsvr_cfg_find_usr_id_by_name("nobody", &uid, &sid), EC_NETSVR_NO_USR);
    EXPECT_EQ(uid, -1);
    EXPECT_STREQ(netsvr_cfg_get_name_by_id(2, 12), "U3");
    // User 12 belongs to server 2, so asking server 1 for it gives null; likewise user 10 is not
    // under self.
    EXPECT_EQ(netsvr_cfg_get_name_by_id(1, 12), nullptr);
    EXPECT_EQ(netsvr_cfg_find_usr_by_id_low_ex(self, 10), nullptr);

    struct {
        uint16_t svr, usr;
        int32_t code;
    } addrs[] = {{1, 10, 0},
                 {2, 0xFFFF, 0},
                 {2, 10, EC_NETSVR_NO_USR},
                 {2, 99, EC_NETSVR_NO_USR},
                 {9, 10, EC_NETSVR_NO_SVR},
                 {0xFFFF, 10, EC_NETSVR_NO_SVR}};
    // The server is checked first: an unknown server gives NO_SVR whatever the user. A known
    // server with 0xFFFF as user passes; otherwise the user must be under that server.
    for (const auto &a : addrs) {
        EXPECT_EQ(netsvr_cfg_check_addr(a.svr, a.usr), a.code) << a.svr << "/" << a.usr;
    }

    uint32_t n = 0;
    char hosts[NETSVR_MAX_ADDR][NETSVR_HOST_MAX + 1];
    uint16_t ports[NETSVR_MAX_ADDR];
    // Server 1 has two addresses, the second being localhost:6002; unknown server 7 yields a count
    // of 0.
    netsvr_cfg_get_site_info(1, &n, hosts, ports);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(hosts[1], "localhost");
    EXPECT_EQ(ports[1], 6002);
    netsvr_cfg_get_site_info(7, &n, hosts, ports);
    EXPECT_EQ(n, 0u);
    uint16_t ids[NETSVR_MAX_SERVERS];
    netsvr_cfg_get_site_id_arr(&n, ids);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(ids[0], 1);
    // Self's users come in id order, followed by the single user of server 1.
    netsvr_cfg_get_self_svr_uid_arr(&n, ids);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ids[0], 11);
    EXPECT_EQ(ids[1], 12);
    netsvr_cfg_get_uid_arr_by_site_id(1, &n, ids);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(ids[0], 10);
    int32_t self_id = 0;
    // Self is server 2 with one listening port, 6003.
    netsvr_cfg_get_self_info(&self_id, &n, ports);
    EXPECT_EQ(self_id, 2);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(ports[0], 6003);
    // Returns a user of the same server other than the one given: 12 for 11 on server 2. Server 1
    // has only user 10 and server 5 is unknown, so both give -1.
    EXPECT_EQ(netsvsr_cfg_get_one_local_usr(2, 11), 12);
    EXPECT_EQ(netsvsr_cfg_get_one_local_usr(1, 10), -1);
    EXPECT_EQ(netsvsr_cfg_get_one_local_usr(5, 10), -1);
    int32_t far_u = 0, far_s = 0;
    // The one user found on a server other than self: user 10 of server 1.
    netsvsr_cfg_get_one_far_usr(&far_u, &far_s);
    EXPECT_EQ(far_s, 1);
    EXPECT_EQ(far_u, 10);
    EXPECT_EQ(netsvr_cfg_chk_self_ip(), 0);
    netsvr_cfg_set_self_usr_id(11, 2);
    uint16_t su = 0;
    int16_t ss = 0;
    netsvr_cfg_get_self_usr_id(&su, &ss);
    EXPECT_EQ(su, 11);
    EXPECT_EQ(ss, 2);
}

TEST_F(NetsvrTest, ConfigurationAndUserSites)
{
    // As the configuration site, self is netcfg and both servers are in the list, since neither of
    // them is self.
    ASSERT_EQ(load(kBase, "cfg"), 0);
    EXPECT_EQ(netsvr_cfg_self_is_netcfg(), 1);
    EXPECT_EQ(netsvr_cfg_sys_get()->svr_num, 2u);
    // A user site has no self.
    ASSERT_EQ(load(kBase, "u1"), 0);
    EXPECT_EQ(netsvr_cfg_get_self(), nullptr);
    EXPECT_EQ(netsvr_cfg_chk_self_ip(), EC_NETSVR_NOT_LOCAL);
    int32_t id = 0;
    uint32_t n = 5;
    uint16_t ports[NETSVR_MAX_ADDR];
    netsvr_cfg_get_self_info(&id, &n, ports);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(n, 0u);
    // A name found nowhere while servers exist.
    EXPECT_EQ(load(kBase, "ghost"), -803);
    EXPECT_EQ(netsvr_cfg_sys_inited(), 0);
}

TEST_F(NetsvrTest, ExternalAddressIsNotLocal)
{
    std::string text = kBase;
    // Each replace counts the characters it overwrites: 14 for one ip:port, 29 for the two-address
    // list.
    text.replace(text.find("127.0.0.1:6003"), 14, "192.0.2.1:6003");
    text.replace(text.find("127.0.0.1:6001/localhost:6002"), 29, "192.0.2.2:6001");
    text.replace(text.find("127.0.0.1:6000"), 14, "192.0.2.3:6000");
    // Loading does not refuse these addresses; only the later local check reports
    // EC_NETSVR_NOT_LOCAL.
    ASSERT_EQ(load(text), 0);
    EXPECT_EQ(netsvr_cfg_chk_self_ip(), EC_NETSVR_NOT_LOCAL);
}

std::string replace_line(std::string text, const std::string &from, const std::string &to)
{
    // A missing pattern fails the test and returns the text unchanged, so a stale case is reported
    // rather than quietly loading the base file.
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One-line changes of the base file, with the code of the read or of the
// validation. A read failure leaves the module set up; a validation
// failure tears it down.
TEST_F(NetsvrTest, MutationsAndCodes)
{
    // Each case replaces the first occurrence of from with to. Read errors include NETSVR_ID 895,
    // past the range 0 to 894, and 4294967298, refused rather than wrapped. Duplicate or repeated
    // ip:port pairs, five addresses, port 66000 and a host name are refused too, and keys the
    // reader does not accept there give -802. Validation refuses users under server 0 or a missing
    // server 7, a name starting with a digit, a user or server lacking a name or address, and an
    // IPv6 configuration site.
    struct Case {
        const char *from;
        const char *to;
        int32_t code;
        // True when a read failure leaves the module set up; false when validation tears it down.
        bool set_up_after;
    } cases[] = {
        {"[NETSVR]\nNETSVR_ID = 2", "[NETCFG]\nNETSVR_ID = 2", -803, true},
        {"[NETSVR]\nNETSVR_ID = 2", "[NETSVRX]\nNETSVR_ID = 2", -803, true},
        {"NETSVR_ID = 2\n", "NETSVR_ID = 1\n", EC_NETSVR_DUP, true},
        {"NETSVR_ID = 2\n", "NETSVR_ID = 895\n", -803, true},
        {"NETSVR_ID = 2\n", "NETSVR_ID = 4294967298\n", -803, true},
        {"NETSVR_NAME = svr2", "NETSVR_NAME = SVR1", EC_NETSVR_DUP, true},
        {"127.0.0.1:6001/localhost:6002", "127.0.0.1:6001/127.0.0.2:6001", -803, true},
        {"127.0.0.1:6001/localhost:6002", "127.0.0.1:6001/127.0.0.1:6002", -803, true},
        {"127.0.0.1:6001/localhost:6002",
         "127.0.0.1:1/127.0.0.2:2/127.0.0.3:3/127.0.0.4:4/"
         "127.0.0.5:5",
         -803, true},
        {"127.0.0.1:6001/localhost:6002", "127.0.0.1:66000", -803, true},
        {"127.0.0.1:6001/localhost:6002", "host.example:6001", -803, true},
        {"NETUSR_ID = 12", "NETUSR_ID = 11", EC_NETSVR_DUP_USR, true},
        {"NETUSR_ID = 12", "NETUSR_ID = 16255", -803, true},
        {"NETUSR_NAME = u3", "NETUSR_NAME = U2", EC_NETSVR_DUP_USR, true},
        {"NETUSR_ADDR = 127.0.0.1:7000", "NETUSR_ADDR = 127.0.0.1:7000/127.0.0.1:7001", -803, true},
        {"NETUSR_ADDR = 127.0.0.1:7000", "NETUSR_ADDR = 127.0.0.1", -803, true},
        {"NETUSR_ADDR = 127.0.0.1:7000",
         "NETUSR_ADDR = 127.0.0.1:7000\nNETUSR_ADDR = "
         "127.0.0.1:7000",
         -803, true},
        {"NETUSR_ADDR = 127.0.0.1:7000", "NETSVR_ADDR = 127.0.0.1:7000", -803, true},
        {"NETUSR_NAME = u3", "NO_SUCH_KEY = 1", -802, true},
        {"NETUSR_NAME = u3", "TYPE = 1", -802, true},
        {"NETUSR_NAME = u3", "SVR_CELL_NUM = 0", -803, true},
        {"NETUSR_NAME = u3", "RESVD_LET_PER_CELL = 127", -803, true},
        // Validation refusals.
        {"NETSVR_ID = 2\nNETUSR_ID = 12", "NETSVR_ID = 0\nNETUSR_ID = 12", -803, false},
        {"NETSVR_ID = 2\nNETUSR_ID = 12", "NETSVR_ID = 7\nNETUSR_ID = 12", -803, false},
        {"NETUSR_NAME = u3", "NETUSR_NAME = 3u", -803, false},
        {"NETUSR_NAME = u3", "", -803, false},
        {"NETSVR_ADDR = 127.0.0.1:6003", "", -803, false},
        {"NETSVR_ADDR = 127.0.0.1:6000", "NETSVR_ADDR = [::1]:6000", -803, false},
        {"NETSVR_NAME = cfg", "", -803, false},
    };
    for (const Case &c : cases) {
        // Every case starts from the base text, so exactly one mutation applies.
        EXPECT_EQ(load(replace_line(kBase, c.from, c.to)), c.code) << c.to;
        EXPECT_EQ(netsvr_cfg_sys_inited(), c.set_up_after ? 1 : 0) << c.to;
    }
}

TEST_F(NetsvrTest, ConfigurationSiteMayShareAServersIdWhenItComesLater)
{
    // Drops the base text's leading NETCFG section and appends one after the servers with id 1,
    // the same id as SVR1. User 10 moves to server 2, so no user stays under id 1.
    std::string text = std::string(kBase).substr(strlen("[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = "
                                                        "cfg\nNETSVR_ADDR = 127.0.0.1:6000\n")) +
                       "[NETCFG]\nNETSVR_ID = 1\nNETSVR_NAME = cfg\nNETSVR_ADDR = "
                       "127.0.0.1:6000\n";
    // The users of server 1 then count as users of the configuration site.
    EXPECT_EQ(
        load(replace_line(text, "NETSVR_ID = 1\nNETUSR_ID = 10", "NETSVR_ID = 2\nNETUSR_ID = 10")),
        0);
    // The configuration site keeps id 1.
    EXPECT_EQ(netsvr_cfg_sys_get()->netcfg->id, 1);
}

TEST_F(NetsvrTest, SeventeenthUserIsRefused)
{
    std::string text = kBase;
    // Fourteen added users join U2 and U3 on server 2. One more user is refused by validation,
    // which tears the module down.
    for (int i = 0; i < 14; ++i) {
        text += "[NETUSR]\nNETSVR_ID = 2\nNETUSR_ID = " + std::to_string(100 + i) +
                "\nNETUSR_NAME = x" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(load(text), 0); // sixteen on server 2
    text += "[NETUSR]\nNETSVR_ID = 2\nNETUSR_ID = 200\nNETUSR_NAME = last\n";
    EXPECT_EQ(load(text), -803);
    EXPECT_EQ(netsvr_cfg_sys_inited(), 0);
}

TEST_F(NetsvrTest, ConfigurationSiteNeedsServersAndUsers)
{
    // A configuration site alone is refused, and so is one with a server but no users.
    EXPECT_EQ(
        load("[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = cfg\nNETSVR_ADDR = 127.0.0.1:6000\n", "cfg"),
        -803);
    EXPECT_EQ(load("[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = cfg\nNETSVR_ADDR = 127.0.0.1:6000\n"
                   "[NETSVR]\nNETSVR_ID = 1\nNETSVR_NAME = s\nNETSVR_ADDR = 127.0.0.1:6001\n",
                   "cfg"),
              -803);
}

TEST_F(NetsvrTest, TransportSettingsStandAnywhere)
{
    // Transport keys are accepted before the first section and after the last. 0x10 is read as
    // hexadecimal 16, and RECV_THREADS, left out, stays 0.
    ASSERT_EQ(load(std::string("SVR_CELL_NUM = 128\n") + kBase +
                   "TASK_THREADS = 0x10\nMLNK_PER_ECARD = 64\n"),
              0);
    EXPECT_EQ(netsvr_cfg_sys_get()->svr_cell_num, 128);
    EXPECT_EQ(netsvr_cfg_sys_get()->task_threads, 16);
    EXPECT_EQ(netsvr_cfg_sys_get()->mlnk_per_ecard, 64);
    EXPECT_EQ(netsvr_cfg_sys_get()->recv_threads, 0);
}

TEST_F(NetsvrTest, NameRuleFollowsTheCaseSetting)
{
    ASSERT_EQ(load(kBase), 0);
    EXPECT_NE(netsvr_cfg_find_usr_by_name("u1"), nullptr);
    EXPECT_NE(netsvr_cfg_find_by_name("svr1"), nullptr);
    // With the global case setting on, look-ups match only the stored upper-case names. The
    // setting is reset afterwards so later tests see the default.
    ini_set_value(WVINI_IDX_GLOBAL_STR_CASE_SENSITIVE, 1);
    EXPECT_EQ(netsvr_cfg_find_usr_by_name("u1"), nullptr);
    EXPECT_NE(netsvr_cfg_find_usr_by_name("U1"), nullptr);
    EXPECT_EQ(netsvr_cfg_find_by_name("svr1"), nullptr);
    ini_set_value(WVINI_IDX_GLOBAL_STR_CASE_SENSITIVE, 0);
}

TEST_F(NetsvrTest, SecondInitMeetsTheConfigurationSite)
{
    ASSERT_EQ(load(kBase), 0);
    // A second init over a module that is already set up is refused with -803.
    EXPECT_EQ(netsvr_cfg_sys_init(nullptr, "svr2", file().c_str()), -803);
}

TEST_F(NetsvrTest, MissingFile)
{
    // A missing file gives -140 yet leaves the module set up, like the other read failures.
    EXPECT_EQ(netsvr_cfg_sys_init(nullptr, "svr2", (dir_ + "/none.ini").c_str()), -140);
    EXPECT_EQ(netsvr_cfg_sys_inited(), 1);
    // A path longer than the record holds is refused, not cut to a shorter
    // one that may name another file.
    netsvr_cfg_sys_destroy(nullptr);
    // The directory is followed by a 300-character name.
    std::string longer = dir_ + "/" + std::string(300, 'p');
    EXPECT_EQ(netsvr_cfg_sys_init(nullptr, "svr2", longer.c_str()), -140);
    // ini_path stays empty after the refusal.
    EXPECT_STREQ(netsvr_cfg_sys_get()->ini_path, "");
}

TEST_F(NetsvrTest, WriteThenReadGivesTheSameConfiguration)
{
    // Adds a transport key before the sections and a user with a bracketed IPv6 address.
    const std::string text = std::string("RECV_THREADS = 8\n") + kBase +
                             "[NETUSR]\nNETSVR_ID = 1\nNETUSR_ID = 13\nNETUSR_NAME = u4\n"
                             "NETUSR_ADDR = [fe80::1]:7001\n";
    // For each self the test loads, packs, writes, tears down and reads the written file back, and
    // the packed records must match. The IPv6 host comes back without brackets, and user 10 keeps
    // port 7000.
    for (const char *self : {"svr2", "cfg", "u1"}) {
        ASSERT_EQ(load(text, self), 0) << self;
        std::vector<uint8_t> before = packed();
        ASSERT_EQ(netsvr_cfg_sys_write_to_file(nullptr, nullptr), 0);
        netsvr_cfg_sys_destroy(nullptr);
        ASSERT_EQ(netsvr_cfg_sys_init(nullptr, self, file().c_str()), 0)
            << wvtest::read_file(file());
        EXPECT_EQ(packed(), before) << self;
        EXPECT_EQ(netsvr_cfg_sys_get()->recv_threads, 8);
        EXPECT_STREQ(netusr_cfg_find_by_id(13)->host, "fe80::1");
        EXPECT_EQ(netusr_cfg_find_by_id(10)->port, 7000);
    }
}

TEST_F(NetsvrTest, WriteBackText)
{
    // The expected text has a blank line before each NETCFG and NETSVR section but none before
    // NETUSR. Keys are padded to one column, names are upper case, and each server's users follow
    // it directly.
    ASSERT_EQ(load(kBase, "cfg"), 0);
    ASSERT_EQ(netsvr_cfg_sys_write_to_file(nullptr, nullptr), 0);
    EXPECT_EQ(wvtest::read_file(file()), "\n[NETCFG]\n"
                                         "NETSVR_ID               = 0\n"
                                         "NETSVR_NAME             = CFG\n"
                                         "NETSVR_ADDR             = 127.0.0.1:6000\n"
                                         "\n[NETSVR]\n"
                                         "NETSVR_ID               = 1\n"
                                         "NETSVR_NAME             = SVR1\n"
                                         "NETSVR_ADDR             = 127.0.0.1:6001/localhost:6002\n"
                                         "[NETUSR]\n"
                                         "NETSVR_ID               = 1\n"
                                         "NETUSR_ID               = 10\n"
                                         "NETUSR_NAME             = U1\n"
                                         "NETUSR_ADDR             = 127.0.0.1:7000\n"
                                         "\n[NETSVR]\n"
                                         "NETSVR_ID               = 2\n"
                                         "NETSVR_NAME             = SVR2\n"
                                         "NETSVR_ADDR             = 127.0.0.1:6003\n"
                                         "[NETUSR]\n"
                                         "NETSVR_ID               = 2\n"
                                         "NETUSR_ID               = 11\n"
                                         "NETUSR_NAME             = U2\n"
                                         "[NETUSR]\n"
                                         "NETSVR_ID               = 2\n"
                                         "NETUSR_ID               = 12\n"
                                         "NETUSR_NAME             = U3\n");
}

TEST_F(NetsvrTest, FailedWriteKeepsTheOldFile)
{
    ASSERT_EQ(load(kBase), 0);
    const std::string old = wvtest::read_file(file());
    struct {
        int step;
        int32_t code;
    } steps[] = {{1, EC_NETSVR_WRITE_OPEN}, {2, -4548}, {3, -4548}, {4, -4548}};
    for (const auto &s : steps) {
        wv::ini::g_replace_fail_step = s.step;
        EXPECT_EQ(netsvr_cfg_sys_write_to_file(nullptr, nullptr), s.code) << s.step;
        EXPECT_EQ(wvtest::read_file(file()), old) << s.step;
    }
    // Reset so later writes run normally.
    wv::ini::g_replace_fail_step = 0;
    // Read from the default place: no write-back target.
    netsvr_cfg_sys_destroy(nullptr);
    ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir_.c_str());
    // With a null path the file is read from the configured directory, which leaves no write-back
    // target, so the write fails to open.
    ASSERT_EQ(netsvr_cfg_sys_init(nullptr, "svr2", nullptr), 0);
    EXPECT_EQ(netsvr_cfg_sys_write_to_file(nullptr, nullptr), EC_NETSVR_WRITE_OPEN);
    // Cleared so later tests do not read from this directory.
    ini_set_str_value(WVINI_IDX_CONFIG_PATH, "");
}

TEST_F(NetsvrTest, PartialTeardownKeepsConfigurationSiteAndSelf)
{
    ASSERT_EQ(load(kBase), 0);
    // The partial teardown empties the server list and the users. The module stays set up, with
    // self, server 2, and the configuration site kept.
    netsvr_cfg_sys_destroy_ex(nullptr);
    EXPECT_EQ(netsvr_cfg_sys_inited(), 1);
    EXPECT_EQ(netsvr_cfg_sys_get()->svr_num, 0u);
    EXPECT_EQ(netsvr_cfg_find_by_id(1), nullptr);
    EXPECT_EQ(netusr_cfg_find_by_id(10), nullptr);
    EXPECT_NE(netsvr_cfg_find_by_id(2), nullptr);
    EXPECT_NE(netsvr_cfg_get_netcfg(), nullptr);
}

} // namespace

namespace
{

// What a refusal prints on standard error.
TEST_F(NetsvrTest, RefusalTexts)
{
    // Printing is turned on so refusal messages reach standard error for capture.
    aq_enable_print();
    struct Case {
        const char *from;
        const char *to;
        const char *self;
        const char *text;
    } cases[] = {
        {"NETSVR_ID = 2\n", "NETSVR_ID = 1\n", "svr2", "Same NETSVR_ID value: 1!\n"},
        {"localhost:6002", "127.0.0.2:6001", "svr2", "Configured same ip:port[127.0.0.2:6001]!\n"},
        {"localhost:6002", "1.1.1.1:1/1.1.1.2:2/1.1.1.3:3/1.1.1.4:4", "svr2",
         "The number of ip:port reach the limit!\n"},
        {"NETSVR_ID = 2\n", "NETSVR_ID = 895\n", "svr2", "NETSVR_ID must between 0 and 894!\n"},
        {"NETUSR_ID = 12", "NETUSR_ID = 11", "svr2", "Configured same NETUSR_ID[11]!\n"},
        {"NETUSR_NAME = u3", "SVR_CELL_NUM = 129", "svr2",
         "SVR_CELL_NUM must between 1 and 128!\n"},
        {"NETUSR_NAME = u3", "RECV_THREADS = 0", "svr2", "RECV_THREADS must between 1 and 512!\n"},
        {"[NETSVR]\nNETSVR_ID = 2", "[NETSVRX]\nNETSVR_ID = 2", "svr2",
         "subname [NETSVRX] is invalid, the string must begin with NETSVR or NETUSR\n"},
        {"NETSVR_ID = 2\nNETUSR_ID = 12", "NETSVR_ID = 0\nNETUSR_ID = 12", "svr2",
         "Netusr[U3:12] cannot belongs to netcfg[id:0]\n"},
        {"NETSVR_ID = 2\nNETUSR_ID = 12", "NETSVR_ID = 7\nNETUSR_ID = 12", "svr2",
         "Netusr[U3:12] cannot find netsvr[id:7]\n"},
        {"NETSVR_ADDR = 127.0.0.1:6000", "NETSVR_ADDR = [::1]:6000", "svr2",
         "Netcfg must be localhost when netsvr use localhost\n"},
        {"NETSVR_ID = 2\n", "NETSVR_ID = 2\n", "ghost", "Cannot find self[ghost] in ini file.\n"},
    };
    // Each case loads a one-line change of the base text and expects a negative code and the
    // message in the captured output. The last case changes nothing but the self name.
    for (const Case &c : cases) {
        std::string text = kBase;
        text.replace(text.find(c.from), strlen(c.from), c.to);
        testing::internal::CaptureStderr();
        EXPECT_LT(load(text, c.self), 0) << c.to;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
    }
}

} // namespace
