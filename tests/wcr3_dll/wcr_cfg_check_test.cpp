// Validation of registry configurations: one valid file, and one mutation
// per rule with the code the load returns and the message it prints.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "wv/wcr_cfg.h"
#include "wv_test.h"

namespace
{

// Cluster-service, storage-manager and database groups of two endpoints each.
const std::string kBase = "WCR_N_GRP = 3\n"
                          "WCR_OGUID = 77\n"
                          "WCR_VTD_PATH = /dev/vtd\n"
                          "[GRP]\n"
                          "WCR_GRP_TYPE = CSS\n"
                          "WCR_GRP_NAME = GRP_CSS\n"
                          "WCR_GRP_N_EP = 2\n"
                          "WCR_GRP_EP_ARR = {1,0}\n"
                          "[GRP_CSS]\n"
                          "WCR_EP_NAME = CSS0\n"
                          "[GRP_CSS]\n"
                          "WCR_EP_NAME = CSS1\n"
                          "[GRP]\n"
                          "WCR_GRP_TYPE = ASM\n"
                          "WCR_GRP_NAME = GRP_ASM\n"
                          "WCR_GRP_N_EP = 2\n"
                          "[GRP_ASM]\n"
                          "WCR_EP_NAME = ASM0\n"
                          "WCR_EP_HOST = 10.0.1.5\n"
                          "WCR_EP_PORT = 5000\n"
                          "WCR_EP_SHM_KEY = 93360\n"
                          "WCR_EP_SHM_SIZE = 10\n"
                          "WCR_EP_ASM_LOAD_PATH = @LOAD@\n"
                          "[GRP_ASM]\n"
                          "WCR_EP_NAME = ASM1\n"
                          "WCR_EP_HOST = 10.0.1.6\n"
                          "WCR_EP_PORT = 5000\n"
                          "WCR_EP_SHM_KEY = 93360\n"
                          "WCR_EP_SHM_SIZE = 40000\n"
                          "WCR_EP_ASM_LOAD_PATH = @LOAD@\n"
                          "[GRP]\n"
                          "WCR_GRP_TYPE = DB\n"
                          "WCR_GRP_NAME = GRP_DB\n"
                          "WCR_GRP_N_EP = 2\n"
                          "[GRP_DB]\n"
                          "WCR_EP_NAME = DB0\n"
                          "WCR_EP_SEQNO = 1\n"
                          "WCR_EP_HOST = 10.0.1.5\n"
                          "WCR_VIP = 10.0.1.50\n"
                          "WCR_EP_PORT = 5236\n"
                          "WCR_CHECK_PORT = 9000\n"
                          "[GRP_DB]\n"
                          "WCR_EP_NAME = DB1\n"
                          "WCR_EP_SEQNO = 0\n"
                          "WCR_EP_HOST = 10.0.1.6\n"
                          "WCR_VIP = 10.0.1.51\n"
                          "WCR_EP_PORT = 5236\n"
                          "WCR_CHECK_PORT = 9000\n";

// Fixture that writes a registry text into a temporary directory and loads it through
// wcr_cfg_sys_init_from_ctl; tests that edit the loaded groups directly get them back with
// wcr_cfg_sys_get and wcr_grp_find_by_name.
class WcrCfgCheck : public ::testing::Test
{
  protected:
    // Runs after every test, including ones whose load failed, so each test starts with nothing
    // loaded; ValidFileStaysLoaded destroys at the end of its loop as well, so here the call can
    // meet an already destroyed configuration.
    void TearDown() override { wcr_cfg_sys_destroy(); }

    // Replaces every @LOAD@ marker with the temporary directory's path, so the ASM load paths name
    // a directory that exists; the search restarts from the front after each replacement.
    std::string fill(std::string text)
    {
        for (size_t at; (at = text.find("@LOAD@")) != std::string::npos;) {
            // 6 is the length of "@LOAD@".
            text.replace(at, 6, dir_.path());
        }
        return text;
    }

    // The load's code; out gets both output streams.
    int32_t load(const std::string &text, uint32_t version, std::string *out)
    {
        // Every load writes the same file name, overwriting the text of the previous load.
        std::string p = dir_.file("wvwcr_cfg.ini");
        EXPECT_TRUE(wvtest::write_file(p, fill(text)));
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Both streams are captured around this call only; out is stdout followed by stderr, so an
        // expected message does not show which stream printed it.
        int32_t rc = wcr_cfg_sys_init_from_ctl(nullptr, p.c_str(), version);
        *out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        return rc;
    }

    // Temporary directory owned by the fixture: it holds the registry file and is what @LOAD@
    // becomes.
    wvtest::TempDir dir_;
};

TEST_F(WcrCfgCheck, ValidFileStaysLoaded)
{
    std::string out;
    // Both versions must accept kBase; kBase carries the ASM load paths that
    // asm_load_path_single_disk shows version 0x3000 requires.
    for (uint32_t version : {0x3000u, 0x3001u}) {
        ASSERT_EQ(load(kBase, version, &out), 0) << out;
        // A valid file prints nothing on either stream.
        EXPECT_EQ(out, "");
        wcr_cfg_grp *css = wcr_grp_find_by_name("GRP_CSS");
        // The list follows the endpoint objects, whatever the file said.
        EXPECT_EQ(css->ep_arr[0], 0);
        // kBase gives GRP_CSS the list {1,0}, yet the loaded list reads 0, 1: the load rebuilds it
        // from endpoint order.
        EXPECT_EQ(css->ep_arr[1], 1);
        // Database list: entry (endpoint number) = index.
        wcr_cfg_grp *db = wcr_grp_find_by_name("GRP_DB");
        // DB0 comes first with WCR_EP_SEQNO = 1 and DB1 second with 0, so ep_arr[seqno] holds the
        // endpoint's position: ep_arr[1] = 0 and ep_arr[0] = 1.
        EXPECT_EQ(db->ep_arr[1], 0);
        EXPECT_EQ(db->ep_arr[0], 1);
        // Unloads before the next version's load; TearDown destroys once more after the loop.
        wcr_cfg_sys_destroy();
    }
}

// One mutation of kBase and the outcome the load must produce.
struct Rule {
    const char *name;
    // find is replaced once, at its first occurrence, by replace; with find null, replace is
    // appended after kBase's last line.
    const char *find; // null: append
    const char *replace;
    // Return code of the load and the exact text expected on stdout and stderr together.
    int32_t code;
    const char *message;
    // Only asm_load_path_single_disk overrides this default.
    uint32_t version = 0x3001;
};

const Rule kRules[] = {
    {"no_groups", "WCR_N_GRP = 3", "WCR_N_GRP = 0", -802, ""},
    {"short_path", "WCR_VTD_PATH = /dev/vtd", "WCR_VTD_PATH = /", -802,
     "WCR_VTD_PATH [/] is invalid\n"},
    {"no_oguid", "WCR_OGUID = 77", "WCR_OGUID = 0", -802, "WCR_OGUID [0] is invalid\n"},
    {"mode_2", nullptr, "WCR_MODE = 2\n", -802, "WCR_MODE [2] is invalid\n"},
    {"mode_1", nullptr, "WCR_MODE = 1\n", -802, "asmdisk init, WCR_MODE [1] is invalid\n"},
    {"group_count", "WCR_N_GRP = 3", "WCR_N_GRP = 2", -802, "WCR_N_GRP is invalid!\n"},
    {"second_css", "WCR_GRP_TYPE = ASM", "WCR_GRP_TYPE = CSS", -802,
     "Only one CSS grp can be configured\n"},
    {"long_group_name", "WCR_N_GRP = 3",
     "WCR_N_GRP = 4\n[GRP]\nWCR_GRP_NAME = G23456789012345678901234567890123", -802,
     "WCR_GRP_NAME length invalid(type: UNKNOWN), must between (0, 32]\n"},
    {"dskchk_low", "WCR_GRP_NAME = GRP_DB", "WCR_GRP_NAME = GRP_DB\nWCR_GRP_DSKCHK_CNT = 4", -802,
     "WCR_GRP_DSKCHK_CNT invalid(type: DB), must between [5, 600]\n"},
    {"dskchk_high", "WCR_GRP_NAME = GRP_DB", "WCR_GRP_NAME = GRP_DB\nWCR_GRP_DSKCHK_CNT = 601",
     -802, "WCR_GRP_DSKCHK_CNT invalid(type: DB), must between [5, 600]\n"},
    {"long_ep_name", "WCR_EP_NAME = CSS1", "WCR_EP_NAME = E23456789012345678901234567890123", -802,
     "WCR_EP_NAME length invalid(group: GRP_CSS, type: CSS), must between (0, 32]\n"},
    {"css_missing_ep", "[GRP_CSS]\nWCR_EP_NAME = CSS1\n", "", -802,
     "EP count in grp:[GRP_CSS] is error\n"},
    {"asm_short_host", "WCR_EP_HOST = 10.0.1.6\nWCR_EP_PORT = 5000", "WCR_EP_PORT = 5000", -802,
     "EP:[ASM1] WCR_EP_HOST configure error!\n"},
    {"asm_no_port", "WCR_EP_PORT = 5000\nWCR_EP_SHM_KEY = 93360\nWCR_EP_SHM_SIZE = 40000",
     "WCR_EP_SHM_KEY = 93360\nWCR_EP_SHM_SIZE = 40000", -802,
     "EP:[ASM1] WCR_EP_PORT configure error!\n"},
    {"asm_load_path_single_disk", "WCR_EP_ASM_LOAD_PATH = @LOAD@\n[GRP_ASM]", "[GRP_ASM]", -802,
     "EP:[ASM0] WCR_EP_ASM_LOAD_PATH configure error!\n", 0x3000},
    {"asm_no_shm_key", "WCR_EP_SHM_KEY = 93360\nWCR_EP_SHM_SIZE = 10", "WCR_EP_SHM_SIZE = 10", -802,
     "EP:[ASM0] WCR_EP_SHM_KEY configure error!\n"},
    {"asm_shm_9", "WCR_EP_SHM_SIZE = 10", "WCR_EP_SHM_SIZE = 9", -802,
     "EP:[ASM0] WCR_EP_SHM_SIZE configure error!\n"},
    {"asm_shm_40001", "WCR_EP_SHM_SIZE = 40000", "WCR_EP_SHM_SIZE = 40001", -802,
     "EP:[ASM1] WCR_EP_SHM_SIZE configure error!\n"},
    {"asm_same_key_same_host", "WCR_EP_HOST = 10.0.1.6\nWCR_EP_PORT = 5000",
     "WCR_EP_HOST = 10.0.1.5\nWCR_EP_PORT = 5000", -802,
     "SHM_KEY should not be same when multi asm instances on same machine!\n"},
    {"asm_same_port_same_host",
     "WCR_EP_HOST = 10.0.1.6\nWCR_EP_PORT = 5000\nWCR_EP_SHM_KEY = 93360",
     "WCR_EP_HOST = 10.0.1.5\nWCR_EP_PORT = 5000\nWCR_EP_SHM_KEY = 93361", -802,
     "both WCR_EP_PORT and WCR_EP_HOST of EP:[ASM0] and EP:[ASM1] are same.\n"},
    // A group of no type escapes the cross-group counts and reaches its own.
    {"ep_count_5", "WCR_N_GRP = 3", "WCR_N_GRP = 4\n[GRP]\nWCR_GRP_NAME = G4\nWCR_GRP_N_EP = 5",
     -1502, "Check grp:[G4] failed, WCR_GRP_N_EP=5\n"},
    {"db_seqno_past_count", "WCR_EP_SEQNO = 1", "WCR_EP_SEQNO = 15", -802,
     "EP_SEQNO:[15] should be smaller than n_ep:[2] in grp:[GRP_DB]\n"},
    {"db_seqno_twice", "WCR_EP_SEQNO = 0", "WCR_EP_SEQNO = 1", -802,
     "EP:[DB1] has duplicate EP_SEQNO[1] in grp[GRP_DB]\n"},
    {"db_no_port", "WCR_EP_PORT = 5236\nWCR_CHECK_PORT = 9000\n[GRP_DB]",
     "WCR_CHECK_PORT = 9000\n[GRP_DB]", -802, "EP:[DB0] WCR_EP_PORT:[0] is invalid.\n"},
    {"db_vip_without_host", "WCR_EP_HOST = 10.0.1.5\nWCR_VIP", "WCR_VIP", -802,
     "EP:[DB0] WCR_VIP:[10.0.1.50] configured but WCR_EP_HOST not configured.\n"},
    {"db_host_without_vip", "WCR_VIP = 10.0.1.50\n", "", -802,
     "EP:[DB0] WCR_EP_HOST:[10.0.1.5] configured but WCR_VIP not configured.\n"},
    {"db_vip_is_host", "WCR_VIP = 10.0.1.50", "WCR_VIP = 10.0.1.5", -802,
     "EP:[DB0] WCR_EP_HOST:[10.0.1.5] and WCR_VIP are same.\n"},
    {"db_vip_not_ip", "WCR_VIP = 10.0.1.50", "WCR_VIP = vip.example", -802,
     "EP:[DB0] WCR_VIP:[vip.example] is invalid.\n"},
    {"db_host_not_ip", "WCR_EP_HOST = 10.0.1.6\nWCR_VIP", "WCR_EP_HOST = node2\nWCR_VIP", -802,
     "EP:[DB1] WCR_EP_HOST:[node2] is invalid.\n"},
    {"db_other_network", "WCR_VIP = 10.0.1.50", "WCR_VIP = 10.0.2.50", -802,
     "EP:[DB0] WCR_EP_HOST:[10.0.1.5] and WCR_VIP:[10.0.2.50] are not in same network.\n"},
    {"db_same_port_same_host", "WCR_EP_HOST = 10.0.1.6\nWCR_VIP = 10.0.1.51",
     "WCR_EP_HOST = 10.0.1.5\nWCR_VIP = 10.0.1.51", -802,
     "WCR_EP_PORT of EP:[DB0] and EP:[DB1] are same.\n"},
    {"db_same_vip", "WCR_VIP = 10.0.1.51", "WCR_VIP = 10.0.1.50", -802,
     "WCR_VIP of EP:[DB0] and EP:[DB1] are same.\n"},
    {"db_larger_than_css", "WCR_GRP_N_EP = 2\n[GRP_DB]", "WCR_GRP_N_EP = 3\n[GRP_DB]", -802,
     "GRP num is not same between db && css\n"},
};

// Each rule runs with its own fixture, so it gets a fresh directory and the TearDown destroy.
class WcrCfgRule : public WcrCfgCheck, public ::testing::WithParamInterface<Rule>
{
};

TEST_P(WcrCfgRule, RefusedWithItsMessage)
{
    const Rule &r = GetParam();
    std::string text = kBase;
    // kBase ends in a newline, so the appended setting becomes a line of its own after the last
    // endpoint.
    if (r.find == nullptr) {
        text += r.replace;
    } else {
        size_t at = text.find(r.find);
        // Stops the row at once if kBase no longer contains its find text, instead of loading an
        // unchanged file.
        ASSERT_NE(at, std::string::npos);
        // Only the first occurrence changes; WCR_EP_PORT = 5000 appears in both ASM endpoints, so
        // the row's extra context decides which one is hit.
        text.replace(at, strlen(r.find), r.replace);
    }
    std::string out;
    EXPECT_EQ(load(text, r.version, &out), r.code);
    EXPECT_EQ(out, r.message);
    // A refused load leaves no group list behind.
    EXPECT_EQ(wcr_cfg_sys_get()->head, nullptr);
}

// Test names come from Rule::name, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rules, WcrCfgRule, ::testing::ValuesIn(kRules),
                         [](const auto &i) { return std::string(i.param.name); });

// Groups checked alone, for the rules the whole-file table cannot reach.
TEST_F(WcrCfgCheck, DatabaseGroupAgainstItsReference)
{
    // One database endpoint with neither host nor virtual IP passes; with a
    // virtual IP it fails.
    const std::string one_db = "WCR_N_GRP = 2\nWCR_OGUID = 1\nWCR_VTD_PATH = /dev/v\n"
                               "[GRP]\nWCR_GRP_TYPE = ASM\nWCR_GRP_NAME = A\nWCR_GRP_N_EP = 1\n"
                               "[A]\nWCR_EP_NAME = A0\nWCR_EP_HOST = h1\nWCR_EP_PORT = 5000\n"
                               "WCR_EP_SHM_KEY = 1\nWCR_EP_SHM_SIZE = 100\n"
                               "[GRP]\nWCR_GRP_TYPE = DB\nWCR_GRP_NAME = D\nWCR_GRP_N_EP = 1\n"
                               "[D]\nWCR_EP_NAME = D0\nWCR_EP_PORT = 5236\n";
    std::string out;
    // A lone database endpoint with neither host nor virtual IP, beside a one-endpoint ASM group,
    // is accepted.
    EXPECT_EQ(load(one_db, 0x3001, &out), 0) << out;
    wcr_cfg_sys_destroy();
    // The appended lines fall into D0's section, giving it a host and a virtual IP; no destroy is
    // needed before the next load because a refused load leaves nothing loaded.
    EXPECT_EQ(load(one_db + "WCR_EP_HOST = 10.0.0.1\nWCR_VIP = 10.0.0.2\n", 0x3001, &out), -802);
    EXPECT_EQ(out, "One node WSC don't support configure WCR_VIP:[10.0.0.2].\n");

    // Without a cluster-service group the storage-manager group is the
    // reference; without either the database group fails.
    std::string big = one_db;
    // rfind picks the last "WCR_GRP_N_EP = 1", the database group's, and 16 is that text's length;
    // D now claims two endpoints while ASM group A keeps one.
    big.replace(big.rfind("WCR_GRP_N_EP = 1"), 16, "WCR_GRP_N_EP = 2");
    // D1 gets its own sequence number and port, so only the count against A can fail.
    big += "[D]\nWCR_EP_NAME = D1\nWCR_EP_SEQNO = 1\nWCR_EP_PORT = 5237\n";
    EXPECT_EQ(load(big, 0x3001, &out), -802);
    EXPECT_EQ(out, "EP count in grp:[D] exceed count in ASM: [A]\n");
    // Keeps a one-group header and only the database group's text, from its [GRP] line to the end.
    std::string alone = "WCR_N_GRP = 1\nWCR_OGUID = 1\nWCR_VTD_PATH = /dev/v\n" +
                        one_db.substr(one_db.find("[GRP]\nWCR_GRP_TYPE = DB"));
    EXPECT_EQ(load(alone, 0x3001, &out), -802);
    EXPECT_EQ(out, "grp ASM is not configured.\n");
}

TEST_F(WcrCfgCheck, DatabaseGroupsAgainstEachOther)
{
    // A database endpoint number of 15 with a count of 2 is reported, never
    // used as an index.
    std::string out;
    // kBase loads, then the loaded groups are edited in place and wcr_db_grp_validate is called
    // directly, without the file parser.
    ASSERT_EQ(load(kBase, 0x3001, &out), 0) << out;
    wcr_cfg_sys_t *s = wcr_cfg_sys_get();
    wcr_cfg_grp *db = wcr_grp_find_by_name("GRP_DB");
    // 200 is past n_ep 2; the check must report it and return -1.
    db->ep_lst.head->seqno = 200;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(wcr_db_grp_validate(s, db), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "EP_SEQNO:[200] should be smaller than n_ep:[2] in grp:[GRP_DB]\n");
    // Restores the first endpoint's kBase value so the cases below fail only on their own field.
    db->ep_lst.head->seqno = 1;

    // A second database group is compared endpoint by endpoint.
    wcr_cfg_sys_t copy;
    // The copy supplies a second database group; it is renamed so the messages tell the two apart.
    ASSERT_EQ(wcr_cfg_copy(&copy, s), 0);
    wcr_cfg_grp *db2 = wcr_grp_find_by_type_low(&copy, 4);
    strcpy(db2->name, "GRP_DB2");
    copy.tail->next = nullptr;
    // Move the copy's database group into the loaded configuration.
    copy.tail = db2->prev;
    copy.tail->next = nullptr;
    --copy.n_grp_obj;
    // db2 joins the loaded configuration's list and count, so validating GRP_DB finds it as a
    // second database group, and it is reached by the TearDown destroy rather than by the copy's.
    db2->prev = s->tail;
    s->tail->next = db2;
    s->tail = db2;
    ++s->n_grp_obj;
    struct Case {
        const char *ep_name;
        uint16_t port, check_port;
        const char *message;
    };
    // Each case sets one of name, listener port or check port equal to GRP_DB's values (DB0, 5236,
    // 9000); the last matches none and must pass silently.
    const Case cases[] = {
        {"DB0", 6000, 9100, "Duplicate ep_name[DB0] in grp[GRP_DB] && grp[GRP_DB2]\n"},
        {"X0", 5236, 9100, "Duplicate lsnr_port[5236] in grp[GRP_DB] && grp[GRP_DB2]\n"},
        {"X0", 6000, 9000, "Duplicate check_port[9000] in grp[GRP_DB] && grp[GRP_DB2]\n"},
        {"X0", 6000, 9100, ""},
    };
    for (const Case &c : cases) {
        // The first endpoint is rewritten on every pass, so a value set by one case never carries
        // into the next.
        wcr_cfg_ep *f = db2->ep_lst.head;
        strcpy(f->name, c.ep_name);
        f->port = c.port;
        f->check_port = c.check_port;
        // X1, 6001 and 9101 are used nowhere in GRP_DB, so only the first endpoint can clash.
        strcpy(f->next->name, "X1");
        f->next->port = 6001;
        f->next->check_port = 9101;
        ::testing::internal::CaptureStderr();
        // A case with a message expects -1; the empty-message case expects 0.
        EXPECT_EQ(wcr_db_grp_validate(s, db), c.message[0] != '\0' ? -1 : 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    }
    // Destroys what remains of the copy after db2 was moved out.
    wcr_cfg_sys_destroy_low(&copy);
}

TEST_F(WcrCfgCheck, FlagOnlyOnGroupFailure)
{
    std::string out;
    ASSERT_EQ(load(kBase, 0x3001, &out), 0);
    wcr_cfg_sys_t *s = wcr_cfg_sys_get();
    // 7 is a marker that must survive a failure outside the group checks.
    int32_t flag = 7;
    // A full load refuses a zero OGUID (see no_oguid), yet this validate call still returns 0.
    s->oguid = 0;
    ::testing::internal::CaptureStderr();
    // stderr is captured only to keep the message out of the test output.
    EXPECT_EQ(wcr_cfg_sys_validate(1, 0x3001, &flag), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(flag, 7);
    s->oguid = 1;
    // All three groups get a zero endpoint count (head, its next and tail are GRP_CSS, GRP_ASM and
    // GRP_DB in kBase order), but stdout holds only GRP_CSS's line, the same line ep_count_5 gets
    // through a full load.
    s->head->n_ep = 0;
    s->head->next->n_ep = 0;
    s->tail->n_ep = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(wcr_cfg_sys_validate(1, 0x3001, &flag), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Check grp:[GRP_CSS] failed, WCR_GRP_N_EP=0\n");
    // The group failure sets flag to 1 while the return stays 0.
    EXPECT_EQ(flag, 1);
}

} // namespace
