// Start commands, the completion of a group from the instance's mail-system
// sites and archive destinations, and the peers of a watcher.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "../mpp/mpp_fixture.h"
#include "cfg_dll/watcher/dw_internal.h"
#include "wv/dw_cfg.h"

using namespace mpptest;
using wv::dw::ArchDest;
using wv::dw::ArchView;
using wv::dw::DestKind;

namespace
{

std::unique_ptr<dw2_group_cfg> make_group(uint16_t type, const char *inst)
{
    // The group is value-initialised, so every field not set here starts at zero. The instance
    // name is cut to the field's size.
    std::unique_ptr<dw2_group_cfg> g(new dw2_group_cfg());
    strcpy(g->name, "G1");
    g->type = type;
    snprintf(g->inst_name, sizeof g->inst_name, "%s", inst);
    return g;
}

TEST(DwStartCommand, DirectStartAppendsTheSettingsPath)
{
    // The ini path is appended only when the program's file name is wvserver in any case;
    // "WvServerX" and a service command stay direct 0. An ini path containing a blank, ';', "$(",
    // a quote or a backquote is refused. An empty command is accepted and left empty.
    struct Case {
        const char *cmd, *ini;
        int32_t code;
        int16_t direct;
        const char *eff;
    } cases[] = {
        {"/opt/db/bin/wvserver path=/data", "/data/wv.ini", 0, 1,
         "/opt/db/bin/wvserver path=/data /data/wv.ini"},
        {"/opt/db/bin/wvserver", "/data/wv.ini", 0, 1, "/opt/db/bin/wvserver /data/wv.ini"},
        {"systemctl start WvServiceX", "/data/wv.ini", 0, 0, "systemctl start WvServiceX"},
        {"/opt/db/bin/WvServerX path=/data", "/data/wv.ini", 0, 0,
         "/opt/db/bin/WvServerX path=/data"},
        {"/opt/Db/WvServer", "/data/wv.ini", 0, 1, "/opt/Db/WvServer /data/wv.ini"}, // case kept
        {"/opt/wvserver", "/data/my wv.ini", -803, 0, ""},
        {"/opt/wvserver", "/data/wv.ini;rm -rf /", -803, 0, ""},
        {"/opt/wvserver", "/data/$(id).ini", -803, 0, ""},
        {"/opt/wvserver", "/data/'x'.ini", -803, 0, ""},
        {"/opt/wvserver", "/d/`x`", -803, 0, ""},
        {"", "/data/wv.ini", 0, 0, ""},
    };
    for (const Case &c : cases) {
        auto g = make_group(DW2_TYPE_LOCAL, "DB1");
        snprintf(g->startup_cmd, sizeof g->startup_cmd, "%s", c.cmd);
        snprintf(g->startup_cmd_eff, sizeof g->startup_cmd_eff, "%s", c.cmd);
        snprintf(g->inst_ini, sizeof g->inst_ini, "%s", c.ini);
        EXPECT_EQ(dw2_cfg_cmd_str_validate(g.get()), c.code) << c.cmd << " / " << c.ini;
        EXPECT_EQ(g->direct_start, c.direct) << c.cmd;
        if (c.code == 0) {
            EXPECT_STREQ(g->startup_cmd_eff, c.eff) << c.cmd;
        }
        // Only startup_cmd_eff is ever rewritten, so the command as written in the file can be
        // shown later.
        EXPECT_STREQ(g->startup_cmd, c.cmd); // the command as given stays
    }
    // The result may not pass 256 characters.
    auto g = make_group(DW2_TYPE_LOCAL, "DB1");
    std::string cmd = "/opt/wvserver " + std::string(200, 'a');
    strcpy(g->startup_cmd, cmd.c_str());
    strcpy(g->inst_ini, ("/" + std::string(60, 'd')).c_str());
    // "/opt/wvserver " plus 200 characters is 214. A blank and the 61-character path bring the
    // total to 276, which is over 256.
    EXPECT_EQ(dw2_cfg_cmd_str_validate(g.get()), -803);
    // The cluster service likewise, with its own program and path.
    g = make_group(DW2_TYPE_LOCAL, "DB1");
    strcpy(g->wcs_startup_cmd, "/opt/wvwcs");
    strcpy(g->wcs_ini, "/data/wcs.ini");
    // The cluster service follows the same rule with its own fields, and "/opt/wvwcs" also counts
    // as a direct start.
    EXPECT_EQ(dw2_cfg_wcs_cmd_str_validate(g.get()), 0);
    EXPECT_EQ(g->wcs_direct_start, 1);
    EXPECT_STREQ(g->wcs_startup_cmd_eff, "/opt/wvwcs /data/wcs.ini");
    // Auto restart without a command: a warning, nothing else.
    g = make_group(DW2_TYPE_LOCAL, "DB1");
    g->inst_auto_restart = 1;
    aq_enable_print(); // console messages show once a host switched them on
    testing::internal::CaptureStderr();
    // Auto restart without a start command still returns 0. Only a warning reaches stderr.
    EXPECT_EQ(dw2_cfg_cmd_str_validate(g.get()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("INST_STARTUP_CMD not configured"),
              std::string::npos);
}

class DwComplete : public MppTest
{
  protected:
    void SetUp() override
    {
        MppTest::SetUp();
        // Sites 0, 1, 2 with watcher ports; site 2 links on another network.
        load_mal(
            mal_site("M0", "DB0", "10.0.0.10", 5000,
                     "MAL_INST_HOST = 192.168.0.10\nMAL_DW_PORT = 6000\nMAL_LINK_MAGIC = 1\n") +
            mal_site("M1", "DB1", "10.0.0.11", 5001,
                     "MAL_INST_HOST = 192.168.0.11\nMAL_DW_PORT = 6001\nMAL_LINK_MAGIC = 1\n") +
            mal_site("M2", "DB2", "10.0.0.12", 5002,
                     "MAL_INST_HOST = 192.168.0.12\nMAL_DW_PORT = 6002\nMAL_LINK_MAGIC = 2\n"));
    }
    // This builds a view with a single Realtime destination whose members are listed in the given
    // order.
    static ArchView realtime(std::vector<std::string> members)
    {
        ArchView v;
        ArchDest d;
        d.kind = DestKind::Realtime;
        d.members = std::move(members);
        v.dests.push_back(d);
        return v;
    }
};

TEST_F(DwComplete, PeersAreTheMembersWithHigherSiteNumbers)
{
    const ArchView arch = realtime({"DB0", "DB1", "DB2"});
    auto g0 = make_group(DW2_TYPE_GLOBAL, "DB0");
    // The third argument 1 sets the MPP bit on this realtime group. g1 below passes 0 and keeps
    // the bit clear.
    ASSERT_EQ(wv::dw::set_tcp_conn_info(arch, g0.get(), 1), 0);
    // Peers are the members with a higher site number than the group's own instance. DB0 gets DB1
    // and DB2, DB1 gets DB2, and DB2 gets none.
    ASSERT_EQ(g0->n_peer, 2);
    EXPECT_STREQ(g0->peers[0].host, "10.0.0.11"); // same link magic: the mail host
    EXPECT_EQ(g0->peers[0].port, 6001);
    EXPECT_STREQ(g0->peers[1].host, "192.168.0.12"); // another: the instance host
    EXPECT_EQ(g0->n_dest, 1);
    // The destination keeps all three members in order, with each member's instance host and
    // watcher port.
    EXPECT_EQ(g0->dests[0].n_member, 3);
    EXPECT_STREQ(g0->dests[0].inst_hosts[2], "192.168.0.12");
    EXPECT_EQ(g0->dests[0].dw_ports[1], 6001);
    EXPECT_EQ(dw2_type_is_mpp(g0->type), 1);

    auto g1 = make_group(DW2_TYPE_GLOBAL, "DB1");
    ASSERT_EQ(wv::dw::set_tcp_conn_info(arch, g1.get(), 0), 0);
    ASSERT_EQ(g1->n_peer, 1);
    EXPECT_STREQ(g1->peers[0].host, "192.168.0.12");
    EXPECT_EQ(dw2_type_is_mpp(g1->type), 0);

    auto g2 = make_group(DW2_TYPE_GLOBAL, "DB2");
    ASSERT_EQ(wv::dw::set_tcp_conn_info(arch, g2.get(), 0), 0);
    EXPECT_EQ(g2->n_peer, 0);
}

TEST_F(DwComplete, DestinationRules)
{
    struct Case {
        const char *what;
        ArchView arch;
        const char *inst;
        int32_t code;
    };
    ArchView timely;
    // The aggregate order is kind, members and then the remote name. Other is an asynchronous kind
    // that does not count as a destination here.
    timely.dests.push_back({DestKind::Other, {"DB0", "DB1"}, ""});
    timely.dests.push_back({DestKind::Timely, {"DB1", "DB2"}, ""});
    ArchView async_only;
    async_only.dests.push_back({DestKind::Other, {"DB0", "DB1"}, ""});
    ArchView too_many;
    for (int i = 0; i < 9; ++i)
        too_many.dests.push_back({DestKind::Realtime, {"DB0"}, ""});
    Case cases[] = {
        {"timely chosen without realtime", timely, "DB1", 0},
        {"only asynchronous destinations", async_only, "DB1", -803},
        {"own instance not a site", realtime({"DB0", "DB1"}), "DB7", -803},
        {"member not a site", realtime({"DB0", "DB9"}), "DB0", -803},
        {"more destinations than the group holds", too_many, "DB0", -803},
        {"more members than a destination holds", realtime(std::vector<std::string>(17, "DB0")),
         "DB0", -803},
    };
    for (Case &c : cases) {
        auto g = make_group(DW2_TYPE_GLOBAL, c.inst);
        EXPECT_EQ(wv::dw::set_tcp_conn_info(c.arch, g.get(), 0), c.code) << c.what;
    }
    auto g = make_group(DW2_TYPE_GLOBAL, "DB1");
    // The Timely destination is used because there is no realtime one. The MPP argument of 1 still
    // sets no MPP bit, and the Other destination is not counted.
    ASSERT_EQ(wv::dw::set_tcp_conn_info(timely, g.get(), 1), 0);
    EXPECT_EQ(dw2_type_is_timely(g->type), 1);
    EXPECT_EQ(g->type & DW2_TYPE_MPP, 0); // no MPP bit for a timely group
    EXPECT_EQ(g->n_dest, 1);
}

TEST_F(DwComplete, CompletionChecksTheFilesAgree)
{
    ArchView remote;
    remote.dests.push_back({DestKind::Remote, {}, "DB2"});
    ArchView timely;
    timely.dests.push_back({DestKind::Timely, {"DB0", "DB1"}, ""});
    struct Case {
        const char *what;
        uint16_t type;
        ArchView arch;
        uint32_t mpp_ini;
        int32_t code;
    } cases[] = {
        {"remote destination without WCR_INI", DW2_TYPE_GLOBAL, remote, 0, -104},
        {"local group with a timely destination", DW2_TYPE_LOCAL, timely, 0, -803},
        {"MPP instance without a realtime destination", DW2_TYPE_GLOBAL, timely, 1, -803},
        {"global group with a timely destination", DW2_TYPE_GLOBAL, timely, 0, 0},
        {"local group", DW2_TYPE_LOCAL, ArchView{}, 0, 0},
    };
    for (Case &c : cases) {
        auto g = make_group(c.type, "DB1");
        // With the service IP check on, service_ip is filled from the own site's MAL_INST_HOST.
        g->inst_service_ip_check = 1;
        // The own watcher port and mail host come from DB1's site M1. A remote destination without
        // WCR_INI gives -104, while the other mismatches between group type and destinations give
        // -803.
        EXPECT_EQ(wv::dw::complete_from(g.get(), c.arch, c.mpp_ini), c.code) << c.what;
        if (c.code == 0) {
            EXPECT_EQ(g->own_dw_port, 6001) << c.what;
            EXPECT_STREQ(g->own_mal_host, "10.0.0.11") << c.what;
            EXPECT_STREQ(g->service_ip, "192.168.0.11") << c.what;
        }
    }
    auto g = make_group(DW2_TYPE_GLOBAL, "DB7");
    EXPECT_EQ(wv::dw::complete_from(g.get(), timely, 0), -803); // not a site
    // Reloading the mail file with a site that has no MAL_DW_PORT makes completion fail for that
    // site.
    load_mal(mal_site("M1", "DB1", "10.0.0.11", 5001));
    g = make_group(DW2_TYPE_GLOBAL, "DB1");
    EXPECT_EQ(wv::dw::complete_from(g.get(), timely, 0), -803); // no watcher port
}

TEST_F(DwComplete, HostAndPortOfAnInstance)
{
    auto g = make_group(DW2_TYPE_GLOBAL, "DB1");
    char host[DW2_HOST_LEN + 1];
    int32_t port = 0;
    // Instance names are matched without regard to case. The host returned is the site's mail
    // host, not its instance host.
    ASSERT_EQ(dw2_cfg_get_ip_port(g.get(), "db2", host, &port), 0);
    EXPECT_STREQ(host, "10.0.0.12");
    EXPECT_EQ(port, 6002);
    EXPECT_EQ(dw2_cfg_get_ip_port(g.get(), "DB9", host, &port), -803);
    load_mal(mal_site("M1", "DB1", "10.0.0.11", 5001));
    // Without a watcher port a global group is refused, while a local group still gets an answer.
    EXPECT_EQ(dw2_cfg_get_ip_port(g.get(), "DB1", host, &port), -803);
    g->type = DW2_TYPE_LOCAL;
    EXPECT_EQ(dw2_cfg_get_ip_port(g.get(), "DB1", host, &port), 0);
}

TEST_F(DwComplete, GroupWithoutReadableInstanceFile)
{
    auto g = make_group(DW2_TYPE_LOCAL, "DB1");
    testing::internal::CaptureStderr();
    // Both cases give -104: INST_INI left empty, and a path to a file that does not exist. Each
    // prints its own message, and the second names the path.
    EXPECT_EQ(dw2_cfg_set_info_by_ini(nullptr, g.get()), -104);
    strcpy(g->inst_ini, file("missing-wv.ini").c_str());
    EXPECT_EQ(dw2_cfg_set_info_by_ini(nullptr, g.get()), -104);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("INST_INI has not configured"), std::string::npos);
    EXPECT_NE(err.find("Read wv.ini(" + file("missing-wv.ini") + ") failed"), std::string::npos);
}

} // namespace
