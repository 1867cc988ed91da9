// Services and their sections: definitions, replacement, the rules of
// sections, the reader options that keep or drop them, and the list
// functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svc_conf_util.h"
#include "wv/wv_svc_conf.h"

namespace
{

using svcconf::Conf;
using svcconf::dump;
using svcconf::dump_svc;
using svcconf::read_text;

// Collects the service names from head to tail while checking the list's shape. Each node's prev
// must be the node visited before it, the tail must be the last node, and count must equal the
// number walked, so every test that compares names also checks the links.
std::vector<std::string> names(const conf_svc_list &l)
{
    std::vector<std::string> out;
    const conf_svc_node *prev = nullptr;
    for (const conf_svc_node *n = l.head; n != nullptr; n = n->next) {
        EXPECT_EQ(n->prev, prev);
        prev = n;
        out.emplace_back(n->name);
    }
    EXPECT_EQ(l.tail, prev);
    EXPECT_EQ(l.count, out.size());
    return out;
}

using Names = std::vector<std::string>;

TEST(SvcConfSections, ServicesAreDefinedAndReplaced)
{
    Conf conf;
    read_text(conf, "prod = ( 192.168.0.1:5236,192.168.0.2:5236 )\n"
                    "test=(t)\n"
                    "PROD=(10.0.0.9)\n");
    // Redefining a service under any case drops the old node and appends the new one at the tail
    // with the new spelling, so "prod" leaves the front and "PROD" follows "test".
    EXPECT_EQ(names(conf->services), Names({"test", "PROD"}));
    EXPECT_STREQ(conf.svc("prod")->addr_list, "10.0.0.9");
    // Lookup ignores case, so both spellings reach the one node.
    EXPECT_EQ(conf.svc("Prod"), conf.svc("PROD"));
    EXPECT_EQ(conf.svc("none"), nullptr);
    read_text(conf, "prod=(192.168.0.1:5236,192.168.0.2:5236)\n");
    EXPECT_STREQ(conf.svc("prod")->addr_list, "192.168.0.1:5236,192.168.0.2:5236");
}

TEST(SvcConfSections, GlobalAndPerServiceValues)
{
    Conf conf;
    read_text(conf, "LOGIN_MODE=(4)\nKEYWORDS=(g)\n"
                    "a=(h1)\nb=(h2)\n"
                    "[a]\nLOGIN_MODE=(1)\nKEYWORDS=(ka)\nLANGUAGE=(CN)\n"
                    "[b]\nRW_PERCENT=(30)\n");
    // Keys before the first section fill the global record conf->svc; LANGUAGE is never given
    // there, so it keeps CONF_UNSET_CODE.
    EXPECT_EQ(conf->svc.login_mode, 4);
    EXPECT_STREQ(conf->svc.key_words, "g");
    EXPECT_EQ(conf->svc.language, CONF_UNSET_CODE);
    const conf_svc_conf *a = conf.svc("a")->conf;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->login_mode, 1);
    EXPECT_STREQ(a->key_words, "ka");
    // LANGUAGE=(CN) is stored as code 0 in the section's record.
    EXPECT_EQ(a->language, 0);
    EXPECT_EQ(a->rw_percent, CONF_UNSET_NUM); // a section holds only what it sets
    const conf_svc_conf *b = conf.svc("b")->conf;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->rw_percent, 30);
    // Fields a section does not set keep their unset markers instead of taking the global
    // LOGIN_MODE 4 or KEYWORDS g.
    EXPECT_EQ(b->login_mode, CONF_UNSET_NUM);
    EXPECT_EQ(b->key_words, nullptr);
}

TEST(SvcConfSections, SectionRules)
{
    // Each case reads its own text into a fresh Conf, looks the service up, and states whether the
    // node ends with a section record and, if so, one line its dump must contain.
    struct Case {
        const char *what;
        std::string text;
        std::string service;
        bool has_record;
        std::string check; // "field=value" read from the record, or empty
    };
    // A record is made only by a section whose name matches, case aside, a service already defined
    // when the section line is read, and which gives at least one per-service key, even a refused
    // one. Blanks, comments, ignored keys or global keys alone leave conf null. A later section of
    // the same name replaces the record, and redefining the service in another section drops it.
    const Case cases[] = {
        {"section before its service", "[late]\nLOGIN_MODE=(1)\nlate=(h)\n", "late", false, ""},
        {"service defined inside an earlier section",
         "a=(h)\n[a]\nlate=(h)\n[late]\nLOGIN_MODE=(2)\n", "late", true, "login_mode 2"},
        {"empty section", "s=(h)\n[s]\n", "s", false, ""},
        {"only comments", "s=(h)\n[s]\n; x\n# y\n", "s", false, ""},
        {"only ignored keys", "s=(h)\n[s]\nPASSWORD=(p)\nPORT=(1)\n", "s", false, ""},
        {"only global keys", "s=(h)\n[s]\nUSE_CON_POOL=(1)\nADDRESS_REMAP=(a,b)\n", "s", false, ""},
        {"refused value still makes the record", "s=(h)\n[s]\nLOGIN_MODE=(9)\n", "s", true,
         "login_mode -1"},
        {"name in other case", "prod=(h)\n[PROD]\nLOGIN_MODE=(3)\n", "prod", true, "login_mode 3"},
        {"name with blanks inside the brackets", "prod=(h)\n[ prod ]\nLOGIN_MODE=(3)\n", "prod",
         false, ""},
        {"second section replaces the first",
         "s=(h)\n[s]\nLOGIN_MODE=(1)\nKEYWORDS=(k)\nRECONNECTERRORS=(-1)\n[s]\nRW_PERCENT=(5)\n",
         "s", true, "rw_percent 5"},
        {"empty second section leaves none", "s=(h)\n[s]\nLOGIN_MODE=(1)\n[s]\n", "s", false, ""},
        {"redefined in another section", "s=(h)\nt=(h)\n[s]\nLOGIN_MODE=(1)\n[t]\ns=(h2)\n", "s",
         false, ""},
        {"redefined in its own section keeps the section's values",
         "s=(h)\n[s]\nLOGIN_MODE=(1)\ns=(h2)\nRW_PERCENT=(7)\n", "s", true, "rw_percent 7"},
        {"section of an empty name", "s=(h)\n[]\nLOGIN_MODE=(1)\n", "s", false, ""},
        {"section name too long", "s=(h)\n[" + std::string(5000, 's') + "]\nLOGIN_MODE=(1)\n", "s",
         false, ""},
    };
    for (const Case &c : cases) {
        Conf conf;
        read_text(conf, c.text);
        const conf_svc_node *node = conf.svc(c.service.c_str());
        ASSERT_NE(node, nullptr) << c.what;
        EXPECT_EQ(node->conf != nullptr, c.has_record) << c.what;
        if (node->conf != nullptr && !c.check.empty()) {
            // The check is matched together with its newline, so "login_mode 2" cannot be met by a
            // line such as "login_mode 20"; on failure the whole record is printed.
            EXPECT_NE(dump_svc(*node->conf).find(c.check + "\n"), std::string::npos)
                << c.what << "\n"
                << dump_svc(*node->conf);
        }
        // Keys inside sections never reach the global part.
        EXPECT_EQ(conf->svc.login_mode, CONF_UNSET_NUM) << c.what;
        EXPECT_EQ(conf->use_con_pool, CONF_UNSET_FLAG) << c.what;
    }
}

TEST(SvcConfSections, SecondSectionReplacesEverything)
{
    Conf conf;
    read_text(conf, "s=(h)\n[s]\nLOGIN_MODE=(1)\nKEYWORDS=(k)\nRECONNECTERRORS=(-1)\n"
                    "[s]\nRW_PERCENT=(5)\n");
    const conf_svc_conf *r = conf.svc("s")->conf;
    ASSERT_NE(r, nullptr);
    conf_svc_conf fresh;
    conf_init_svc_conf(&fresh);
    fresh.rw_percent = 5;
    // The record is compared with a freshly initialised one that sets only rw_percent, so any
    // LOGIN_MODE, KEYWORDS or RECONNECTERRORS left over from the first [s] section would change
    // the dump.
    EXPECT_EQ(dump_svc(*r), dump_svc(fresh));
}

TEST(SvcConfSections, RedefinitionInOwnSectionMovesToTheNewNode)
{
    Conf conf;
    read_text(conf, "s=(h)\nt=(x)\n[s]\nLOGIN_MODE=(1)\nS=(h2)\nRW_PERCENT=(7)\n[t]\n");
    // S=(h2) inside [s] replaces the node, which moves behind t and takes the new spelling.
    EXPECT_EQ(names(conf->services), Names({"t", "S"}));
    const conf_svc_node *s = conf.svc("s");
    EXPECT_STREQ(s->addr_list, "h2");
    // Unlike a redefinition in another section, the record built so far moves to the new node, and
    // keys after the redefinition keep landing in it: login_mode 1 from before, rw_percent 7 from
    // after.
    ASSERT_NE(s->conf, nullptr);
    EXPECT_EQ(s->conf->login_mode, 1);
    EXPECT_EQ(s->conf->rw_percent, 7);
}

TEST(SvcConfSections, RecordsAreNotSharedBetweenSections)
{
    Conf conf;
    read_text(conf,
              "a=(h)\nb=(h)\nc=(h)\n[a]\nLOGIN_MODE=(1)\n[b]\nPORT=(1)\n[zz]\nLOGIN_MODE=(4)\n"
              "[c]\nLOGIN_MODE=(2)\n");
    ASSERT_NE(conf.svc("a")->conf, nullptr);
    // [b] holds only PORT, an ignored key, so b gets no record; [zz] names no service.
    EXPECT_EQ(conf.svc("b")->conf, nullptr);
    ASSERT_NE(conf.svc("c")->conf, nullptr);
    // c gets a record of its own, and the LOGIN_MODE=(4) under the unmatched [zz] does not carry
    // into it.
    EXPECT_NE(conf.svc("a")->conf, conf.svc("c")->conf);
    EXPECT_EQ(conf.svc("a")->conf->login_mode, 1);
    EXPECT_EQ(conf.svc("c")->conf->login_mode, 2);
}

TEST(SvcConfSections, OptionsWithoutServiceBitsStopAtTheFirstSection)
{
    const std::string text =
        "LANGUAGE=(EN)\nCOMPRESS_MSG=(1)\nCIPHER_PATH=(/c)\nIPV6_ZID_FLAG=(0)\nIPV6_ZID=(eth0)\n"
        "s=(h)\n[s]\nLOGIN_MODE=(1)\n"
        "CHAR_CODE=(PG_UTF8)\n";
    // These option sets keep no services, and reading stops at the first section line. So
    // CHAR_CODE after [s] stays unset and s is not in the list.
    for (uint32_t options : {CONF_OPT_NONE, CONF_OPT_CIPHER, CONF_OPT_WPC | CONF_OPT_XA}) {
        Conf conf;
        ASSERT_EQ(read_text(conf, text, options), 1);
        // LANGUAGE=(EN) is code 1, while COMPRESS_MSG, though it comes before the section, is
        // still not applied under these options.
        EXPECT_EQ(conf->svc.language, 1);
        EXPECT_EQ(conf->svc.ipv6_zid_flag, 0);
        EXPECT_STREQ(conf->svc.ipv6_zid, "eth0");
        EXPECT_EQ(conf->svc.char_code, CONF_UNSET_CODE); // after the section line
        EXPECT_EQ(conf->svc.compress_msg, CONF_UNSET_FLAG);
        EXPECT_EQ(conf->services.count, 0u);
        // CIPHER_PATH is taken only when CONF_OPT_CIPHER is among the options.
        if (options == CONF_OPT_CIPHER)
            EXPECT_STREQ(conf->cipher_path, "/c");
        else
            EXPECT_EQ(conf->cipher_path, nullptr);
    }
    // Each of bits 0 to 3 keeps the services and reads the sections.
    for (uint32_t options : {CONF_OPT_WPI, CONF_OPT_OCI, CONF_OPT_WCI, CONF_OPT_TOOL}) {
        Conf conf;
        // The appended [s] section replaces the first one's record, so language 2 comes from
        // LANGUAGE=(CNT_HK) in the second.
        read_text(conf, text + "[s]\nLANGUAGE=(CNT_HK)\n", options);
        ASSERT_NE(conf.svc("s"), nullptr) << options;
        ASSERT_NE(conf.svc("s")->conf, nullptr) << options;
        EXPECT_EQ(conf.svc("s")->conf->language, 2) << options;
    }
}

TEST(SvcConfSections, SectionsAlone)
{
    // The section reader on its own text, as the file reader hands it over.
    Conf conf;
    // A section gets a record only for an existing service, so s is added directly, with the
    // one-byte address "h".
    conf_add_svc_node(&conf->services, "s", "h", 1);
    std::string text = "[s]\nLOGIN_MODE=(2)\nnew=(n)\n[new]\nRW_PERCENT=(1)\n";
    // The section reader takes the text and its byte length rather than a terminated string. A
    // service defined inside [s] can still get its own section later in the same text.
    conf_get_svc_conf_value(CONF_OPT_WPI, &conf.c, text.data(), static_cast<uint32_t>(text.size()));
    ASSERT_NE(conf.svc("s")->conf, nullptr);
    EXPECT_EQ(conf.svc("s")->conf->login_mode, 2);
    ASSERT_NE(conf.svc("new"), nullptr);
    EXPECT_EQ(conf.svc("new")->conf->rw_percent, 1);
    // With a null configuration the call must return without touching the text.
    conf_get_svc_conf_value(CONF_OPT_WPI, nullptr, text.data(), 3);
}

TEST(SvcConfSections, ListFunctions)
{
    conf_svc_list list = {0, nullptr, nullptr};
    conf_svc_node *a = conf_add_svc_node(&list, "a", "h1,h2 and more", 5);
    ASSERT_NE(a, nullptr);
    // The address copies exactly length bytes: 5 bytes of "h1,h2 and more" give "h1,h2".
    EXPECT_STREQ(a->addr_list, "h1,h2"); // exactly length bytes
    EXPECT_STREQ(a->name, "a");
    EXPECT_EQ(a->conf, nullptr);
    conf_add_svc_node(&list, "b", "", 0);
    conf_add_svc_node(&list, "c", "x", 1);
    EXPECT_EQ(names(list), Names({"a", "b", "c"}));
    // Replacing the middle, the head and the tail.
    conf_add_svc_node(&list, "B", "y", 1);
    // Each replacement matches the name without case, unlinks the old node wherever it sits and
    // appends the new one at the tail. Here B replaces b in the middle, then A replaces the head
    // and a replaces the tail.
    EXPECT_EQ(names(list), Names({"a", "c", "B"}));
    conf_add_svc_node(&list, "A", "y", 1);
    EXPECT_EQ(names(list), Names({"c", "B", "A"}));
    conf_svc_node *tail = conf_add_svc_node(&list, "a", "z", 1);
    EXPECT_EQ(names(list), Names({"c", "B", "a"}));
    // The returned node is the new tail, and lookup by the old spelling A still finds it.
    EXPECT_EQ(conf_get_svc_node(&list, "A"), tail);
    // A node with a record is freed with it.
    Conf conf;
    read_text(conf, "a=(h)\n[a]\nKEYWORDS=(k)\nRECONNECTERRORS=(-1)\n");
    ASSERT_NE(conf.svc("a")->conf, nullptr);
    conf_add_svc_node(&conf->services, "A", "again", 5);
    // Replacing a node that holds a section record frees the record with it; the new node starts
    // without one.
    EXPECT_EQ(conf.svc("a")->conf, nullptr);
    EXPECT_STREQ(conf.svc("a")->addr_list, "again");
    conf_svc_list_free(&list);
    // Freeing also resets count, head and tail, leaving the list empty as when it was declared.
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);

    // A null list, name or address gives nullptr, except that a null address with length 0 gives
    // an empty string; the free and destroy calls must accept null.
    EXPECT_EQ(conf_add_svc_node(nullptr, "a", "h", 1), nullptr);
    EXPECT_EQ(conf_svc_node_create(nullptr, "h", 1), nullptr);
    EXPECT_EQ(conf_svc_node_create("a", nullptr, 1), nullptr);
    EXPECT_EQ(conf_get_svc_node(nullptr, "a"), nullptr);
    conf_svc_node *lone = conf_svc_node_create("lone", nullptr, 0);
    ASSERT_NE(lone, nullptr);
    EXPECT_STREQ(lone->addr_list, "");
    conf_svc_node_free(lone);
    conf_svc_node_free(nullptr);
    conf_destory_svc_conf(nullptr, 1);
}

} // namespace
