// The registry configuration file: loads through the common reader, the
// codes of refused lines, brace lists, lookups and the deep copy.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "wv/wcr_cfg.h"
#include "wv_test.h"

namespace
{

// Two groups: a cluster group of two endpoints and a database group of one.
const std::string kBase = "WCR_VER = 260\n"
                          "WCR_SIG = 1234\n"
                          "WCR_N_GRP = 2\n"
                          "WCR_OGUID = 9000000000\n"
                          "WCR_VTD_PATH = /dev/vtd\n"
                          "[GRP]\n"
                          "WCR_GRP_TYPE = CSS\n"
                          "WCR_GRP_NAME = GRP_CSS\n"
                          "WCR_GRP_N_EP = 2\n"
                          "WCR_GRP_EP_ARR = {0,1}\n"
                          "[GRP_CSS]\n"
                          "WCR_EP_NAME = CSS0\n"
                          "WCR_EP_HOST = 10.0.0.1\n"
                          "WCR_EP_PORT = 9341\n"
                          "[grp_css]\n"
                          "WCR_EP_NAME = CSS1\n"
                          "WCR_EP_HOST = 10.0.0.2\n"
                          "WCR_EP_PORT = 9343\n"
                          "[GRP]\n"
                          "WCR_GRP_TYPE = db\n"
                          "WCR_GRP_NAME = GRP_DB\n"
                          "WCR_GRP_DSKCHK_CNT = 7\n"
                          "WCR_GRP_N_EP = 1\n"
                          "[GRP_DB]\n"
                          "WCR_EP_NAME = DB0\n"
                          "WCR_EP_SEQNO = 9\n"
                          "WCR_CHECK_PORT = 9500\n";

// Each test writes its configuration text to a file in a fresh temporary directory and loads it;
// the loaded configuration is global, so it is torn down after every test.
class WcrCfg : public ::testing::Test
{
  protected:
    // Without this destroy, groups from one test's load would still be visible to the next test's
    // lookups and counts.
    void TearDown() override { wcr_cfg_sys_destroy(); }

    // The first argument is passed as null. When `out` is given, the loader also fills it;
    // CopyIsDeepAndDropsCounters checks it as a separate copy.
    int32_t load(const std::string &text, wcr_cfg_sys_t *out = nullptr)
    {
        std::string p = dir_.file("wvwcr_cfg.ini");
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void; a failed write is recorded and the load still runs.
        EXPECT_TRUE(wvtest::write_file(p, text));
        return wcr_cfg_init_from_ctl(nullptr, p.c_str(), out);
    }

    wvtest::TempDir dir_;
};

TEST_F(WcrCfg, LoadsGroupsAndEndpoints)
{
    ASSERT_EQ(load(kBase), 0);
    wcr_cfg_sys_t *s = wcr_cfg_sys_get();
    EXPECT_EQ(s->ver, 260);
    EXPECT_EQ(s->sig, 1234u);
    EXPECT_EQ(s->n_grp, 2);
    EXPECT_EQ(s->oguid, 9000000000LL);
    EXPECT_STREQ(s->path, "/dev/vtd");
    ASSERT_EQ(s->n_grp_obj, 2u);

    wcr_cfg_grp *css = wcr_grp_find_by_name("grp_css");
    ASSERT_NE(css, nullptr);
    EXPECT_EQ(css->type, 2);
    EXPECT_EQ(css->seqno, 1);
    EXPECT_EQ(css->dskchk_cnt, 60u); // not given: the default
    ASSERT_EQ(css->ep_lst.count, 2u);
    // The section "[grp_css]" still adds to GRP_CSS, and this lowercase lookup finds "CSS1", so
    // section labels and endpoint names match regardless of case.
    wcr_cfg_ep *e1 = wcr_cfg_find_by_inst_name(css, "css1");
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1->index, 1);
    EXPECT_EQ(e1->seqno, 1);
    // The second CSS section sets port 9343, written here as 9341 + 2.
    EXPECT_EQ(e1->port, 9341 + 2);
    EXPECT_EQ(e1->grp, css);
    EXPECT_EQ(wcr_cfg_find_by_wcr_seqno(css, 0), css->ep_lst.head);

    // The file gives "db" in lower case, and it still maps to type 4.
    wcr_cfg_grp *db = wcr_grp_find_by_type(4, 0);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db, wcr_grp_find_by_seqno(2));
    EXPECT_EQ(db->dskchk_cnt, 7u);
    // WCR_EP_SEQNO = 9 sets the endpoint's seqno, while its index in the group stays 0.
    EXPECT_EQ(db->ep_lst.head->seqno, 9);
    EXPECT_EQ(db->ep_lst.head->index, 0);
    EXPECT_EQ(db->ep_lst.head->check_port, 9500);
    // Counts endpoints across groups of the given type: type 2 has the two CSS endpoints, and no
    // group has type 3.
    EXPECT_EQ(wcr_cfg_get_n_ep(2), 2u);
    EXPECT_EQ(wcr_cfg_get_n_ep(3), 0u);
    EXPECT_EQ(wcr_grp_find_by_type(3, 0), nullptr);
}

// Each row appends lines to, or replaces one line of, the valid base file.
struct Mutation {
    const char *name;
    // With null, `replace` is appended to the end of the base text; otherwise the first occurrence
    // of this text is replaced.
    const char *find;    // null: append
    // A null value tells the test to build a value one character over the limit for the key found
    // in `find`.
    const char *replace; // the new line(s), or the appended text
    // The exact value the load must return for the changed text.
    int32_t code;
};

// Codes by cause: -802 for a key unknown to this file (a key of another file included), -803 for
// bad numbers, counts and lists, -13215 and -13214 for group or endpoint keys outside their
// section, -2176 and -904 for repeated names, -2129 for ports outside 1024..65534, and -1 for
// endpoint sections that do not fit their group.
const Mutation kMutations[] = {
    {"unknown_key", nullptr, "WCR_NO_SUCH = 1\n", -802},
    {"other_files_key", nullptr, "WVWCR_SEQNO = 1\n", -802},
    {"non_integer", "WCR_VER = 260", "WCR_VER = 26x", -803},
    {"group_key_before_section", "WCR_VER = 260", "WCR_GRP_NAME = X", -13215},
    {"group_key_in_endpoint", "WCR_EP_HOST = 10.0.0.1", "WCR_GRP_DSKCHK_CNT = 3", -13215},
    {"endpoint_key_before_section", "WCR_VER = 260", "WCR_EP_HOST = h", -13214},
    {"endpoint_key_in_group", "WCR_GRP_N_EP = 2", "WCR_GRP_N_EP = 2\nWCR_EP_HOST = h", -13214},
    {"bad_type", "WCR_GRP_TYPE = CSS", "WCR_GRP_TYPE = VOTE", -13213},
    {"duplicate_group_name", "WCR_GRP_NAME = GRP_DB", "WCR_GRP_NAME = grp_css", -2176},
    {"group_name_twice", "WCR_GRP_NAME = GRP_DB", "WCR_GRP_NAME = GRP_DB\nWCR_GRP_NAME = GRP_DB",
     -2176},
    {"group_named_grp", "WCR_GRP_NAME = GRP_DB", "WCR_GRP_NAME = Grp", -2174},
    {"endpoint_name_twice", "WCR_EP_NAME = DB0", "WCR_EP_NAME = DB0\nWCR_EP_NAME = db0", -904},
    {"endpoint_name_taken", "WCR_EP_NAME = CSS1", "WCR_EP_NAME = CSS0", -904},
    {"seqno_outside_db", "WCR_EP_HOST = 10.0.0.1", "WCR_EP_SEQNO = 1", -902},
    {"port_high", "WCR_EP_PORT = 9341", "WCR_EP_PORT = 65535", -2129},
    {"port_low", "WCR_EP_PORT = 9341", "WCR_EP_PORT = 1023", -2129},
    {"check_port_high", "WCR_CHECK_PORT = 9500", "WCR_CHECK_PORT = 70000", -2129},
    {"fourth_endpoint", nullptr, "[GRP_DB]\nWCR_EP_NAME = DB1\n", -1},
    {"endpoint_before_count", "WCR_GRP_N_EP = 1", "[GRP_DB]", -1},
    {"endpoint_of_unknown_group", nullptr, "[NOPE]\n", -1},
    {"endpoint_count_17", "WCR_GRP_N_EP = 2", "WCR_GRP_N_EP = 17", -803},
    {"failed_count_17", "WCR_GRP_N_EP = 2", "WCR_GRP_N_EP = 2\nWCR_GRP_N_ERR_EP = 17", -803},
    {"list_short", "WCR_GRP_EP_ARR = {0,1}", "WCR_GRP_EP_ARR = {0}", -803},
    {"list_repeat", "WCR_GRP_EP_ARR = {0,1}", "WCR_GRP_EP_ARR = {1,1}", -902},
    {"list_no_braces", "WCR_GRP_EP_ARR = {0,1}", "WCR_GRP_EP_ARR = 0,1", -803},
    {"failed_list_count", "WCR_GRP_N_EP = 1",
     "WCR_GRP_N_EP = 1\nWCR_GRP_N_ERR_EP = 1\nWCR_GRP_ERR_EP_ARR = {0,1}", -803},
    {"long_text", "WCR_EP_HOST = 10.0.0.1", nullptr, -803},
    {"long_path", "WCR_VTD_PATH = /dev/vtd", nullptr, -4552},
};

// Combines the file-writing fixture with a parameter, so each row runs as its own named test with
// the same teardown.
class WcrCfgMutation : public WcrCfg, public ::testing::WithParamInterface<Mutation>
{
};

TEST_P(WcrCfgMutation, RefusedWithItsCode)
{
    const Mutation &m = GetParam();
    std::string text = kBase;
    std::string repl = m.replace != nullptr ? m.replace : "";
    if (m.replace == nullptr) {
        // Texts are bounded at 128 characters, paths at 256.
        bool path = strstr(m.find, "PATH") != nullptr;
        std::string key = std::string(m.find).substr(0, strchr(m.find, '=') - m.find);
        repl = key + "= " + std::string(path ? 257 : 129, 'a');
    }
    if (m.find == nullptr) {
        text += repl;
    } else {
        size_t at = text.find(m.find);
        // Stops the row if its `find` text has gone missing from kBase, rather than loading an
        // unchanged file.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, strlen(m.find), repl);
    }
    EXPECT_EQ(load(text), m.code);
    // A failed load keeps no group.
    EXPECT_EQ(wcr_cfg_sys_get()->head, nullptr);
    // The group count is also reset, so groups parsed before the failing line are dropped rather
    // than kept half-loaded.
    EXPECT_EQ(wcr_cfg_sys_get()->n_grp_obj, 0u);
}

// The row name becomes the test name, so names may contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, WcrCfgMutation, ::testing::ValuesIn(kMutations),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(WcrCfg, AcceptedVariants)
{
    std::string text = kBase;
    text.replace(text.find("{0,1}"), 5, "{ 1 ,\t0}");
    // The longest texts allowed, and the second path key replacing the first.
    text += "WCR_DISK_LOAD_PATH = " + std::string(256, 'p') + "\n";
    text += "WCR_VIP = " + std::string(128, 'v') + "\n";
    ASSERT_EQ(load(text), 0);
    wcr_cfg_grp *css = wcr_grp_find_by_name("GRP_CSS");
    EXPECT_EQ(css->ep_arr[0], 1);
    EXPECT_EQ(css->ep_arr[1], 0);
    EXPECT_EQ(std::string(wcr_cfg_sys_get()->path), std::string(256, 'p'));
    EXPECT_EQ(strlen(wcr_grp_find_by_name("GRP_DB")->ep_lst.head->vip), 128u);
}

// Sections of a bare name and nothing else load as groups. 49 of them are refused with -1 and 48
// are accepted.
TEST_F(WcrCfg, FortyNineGroupsRefused)
{
    std::string text;
    for (int i = 0; i < 49; ++i) {
        text += "[GRP]\nWCR_GRP_NAME = G" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(load(text), -1);
    // Cuts the text at the last "[GRP]", which removes only the 49th section.
    text.resize(text.rfind("[GRP]"));
    ASSERT_EQ(load(text), 0);
    EXPECT_EQ(wcr_cfg_sys_get()->n_grp_obj, 48u);
    EXPECT_EQ(wcr_grp_find_by_name("G47")->seqno, 48);
}

TEST_F(WcrCfg, CopyIsDeepAndDropsCounters)
{
    wcr_cfg_sys_t copy;
    ASSERT_EQ(load(kBase, &copy), 0);
    // The counters are set on the live configuration after `copy` was taken, so `again` shows that
    // wcr_cfg_copy zeroes them rather than carrying them over.
    wcr_cfg_sys_get()->head->chksum = 5;
    wcr_cfg_sys_get()->head->wr_cnt = 6;
    wcr_cfg_sys_t again;
    ASSERT_EQ(wcr_cfg_copy(&again, wcr_cfg_sys_get()), 0);
    for (wcr_cfg_sys_t *c : {&copy, &again}) {
        EXPECT_EQ(c->oguid, 9000000000LL);
        EXPECT_STREQ(c->path, "/dev/vtd");
        ASSERT_EQ(c->n_grp_obj, 2u);
        EXPECT_NE(c->head, wcr_cfg_sys_get()->head);
        EXPECT_EQ(c->head->chksum, 0u);
        EXPECT_EQ(c->head->wr_cnt, 0u);
        EXPECT_STREQ(c->head->name, "GRP_CSS");
        EXPECT_EQ(c->head->n_ep, 2);
        // The copied endpoint points back at the copied group, not at the global one.
        EXPECT_EQ(c->head->ep_lst.tail->grp, c->head);
        EXPECT_STREQ(c->head->ep_lst.tail->host, "10.0.0.2");
        EXPECT_EQ(wcr_grp_find_by_type_low(c, 4)->ep_lst.head->seqno, 9);
        // The copies live on the stack; this frees their group lists and zeroes their count, while
        // the global configuration is left to TearDown.
        wcr_cfg_sys_destroy_low(c);
        EXPECT_EQ(c->n_grp_obj, 0u);
    }
}

TEST(WcrCfgList, Encode)
{
    struct Row {
        uint16_t count;
        // Null passes a null text, which makes the encoder fill positions 0..count-1, as the first
        // row shows for count 3.
        const char *text; // null: the default list
        int32_t code;
        std::vector<uint8_t> want;
    };
    const Row rows[] = {
        {3, nullptr, 0, {0, 1, 2}},
        {3, "{ 2 , 0,1 }", 0, {2, 0, 1}},
        {1, "{07}", 0, {7}},
        {1, "{15}", 0, {15}},
        {3, "{0,1}", -803, {}},
        {3, "{0,1,1}", -902, {}},
        {1, "{16}", -902, {}},
        {1, "{015}", -902, {}},
        {1, "{}", -803, {}},
        {1, "0", -803, {}},
        {1, "{0", -803, {}},
        {1, "{x}", 0, {0}}, // not a number reads as 0
        {2, "{,1}", 0, {0, 1}},
        {16,
         "{0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15}",
         0,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {16, "{0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,0}", -902, {}},
        {17, nullptr, -803, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text != nullptr ? r.text : "(default)");
        uint8_t list[16 + 4];
        memset(list, 0xEE, sizeof list);
        // Each text is passed through this local writable buffer; rows with a null text pass null.
        char buf[200] = "";
        if (r.text != nullptr) {
            strcpy(buf, r.text);
        }
        EXPECT_EQ(wcr_cfg_encode_to_byte_array(r.count, list, r.text != nullptr ? buf : nullptr),
                  r.code);
        for (size_t i = 0; i < r.want.size(); ++i) {
            EXPECT_EQ(list[i], r.want[i]) << i;
        }
        EXPECT_EQ(list[16], 0xEE); // nothing past the list
    }
    uint8_t list[16];
    memset(list, 9, sizeof list);
    // With count 0 and the default list, all sixteen entries are cleared to 0.
    EXPECT_EQ(wcr_cfg_encode_to_byte_array(0, list, nullptr), 0);
    EXPECT_EQ(std::vector<uint8_t>(list, list + 16), std::vector<uint8_t>(16, 0));
}

TEST(WcrCfgList, DecodeAndNames)
{
    char text[WCR_CFG_LIST_TEXT_SIZE];
    const uint8_t l[16] = {0, 1, 2, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3};
    // Entries are joined by commas with no trailing comma; a count of 0 gives the empty string.
    EXPECT_STREQ(wcr_cfg_decode_from_byte_array(text, 0, 3, l), "0,1,2");
    EXPECT_STREQ(wcr_cfg_decode_from_byte_array(text, 0, 0, l), "");
    EXPECT_STREQ(wcr_cfg_decode_from_byte_array(text, 0, 16, l),
                 "0,1,2,15,14,13,12,11,10,9,8,7,6,5,4,3");
    EXPECT_STREQ(wcr_get_type_str_by_id(2), "CSS");
    EXPECT_STREQ(wcr_get_type_str_by_id(3), "ASM");
    EXPECT_STREQ(wcr_get_type_str_by_id(4), "DB");
    EXPECT_STREQ(wcr_get_type_str_by_id(5), "UNKNOWN");
    // Type labels match regardless of case; a longer label such as "ASMX" is not matched and gives
    // -1.
    EXPECT_EQ(wcr_cfg_type_by_label("asm"), 3);
    EXPECT_EQ(wcr_cfg_type_by_label("ASMX"), -1);
    EXPECT_EQ(wcr_port_is_valid(1023), 0);
    EXPECT_EQ(wcr_port_is_valid(1024), 1);
    EXPECT_EQ(wcr_port_is_valid(65534), 1);
    EXPECT_EQ(wcr_port_is_valid(65535), 0);
}

TEST(WcrCfgObj, SectionLabels)
{
    // `o` starts non-null so the first call shows that a refused label clears the output to null.
    void *o = reinterpret_cast<void *>(1);
    EXPECT_EQ(wcr_obj_create("", &o), -840);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(wcr_obj_create(nullptr, &o), -840);
    // 129 characters is over the label limit and is refused with the same -840 as empty and null
    // labels.
    EXPECT_EQ(wcr_obj_create(std::string(129, 'g').c_str(), &o), -840);
}

} // namespace
