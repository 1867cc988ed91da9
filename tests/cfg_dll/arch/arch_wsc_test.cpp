// Archive destinations across cluster nodes: the archive list message and
// its check, the change marks, and the lists handed to the host.
#include "../../wcr_dll/disk_fixture.h"
#include "arch_fixture.h"
#include "wv/mout.h"
#include "wv/os_mem.h"
#include "wv/wcr3.h"
#include "wv/wverr.h"

namespace
{

class ArchWsc : public ArchTest
{
  protected:
    // Own LOCAL /w/a and, when asked, a REMOTE /w/b of node N2.
    void own(bool remote)
    {
        std::string text = "[A]\nARCH_TYPE = LOCAL\nARCH_DEST = /w/a\n";
        if (remote)
            text += "[RM]\nARCH_TYPE = REMOTE\nARCH_DEST = n2\nARCH_INCOMING_PATH = /w/b\n";
        ASSERT_EQ(read(text), 0);
    }
    // Each entry is a two-byte little-endian length followed by the bytes, with no terminator. The
    // directory comes first, then, when with_inst is set, the instance. For example, "/w/a"
    // becomes 04 00 '/' 'w' '/' 'a'. Without instances, the second string of each pair is ignored.
    static std::vector<uint8_t> body(std::initializer_list<std::pair<std::string, std::string>> es,
                                     bool with_inst)
    {
        std::vector<uint8_t> b;
        auto put = [&b](const std::string &s) {
            b.push_back(uint8_t(s.size()));
            b.push_back(uint8_t(s.size() >> 8));
            b.insert(b.end(), s.begin(), s.end());
        };
        for (const auto &e : es) {
            put(e.first);
            if (with_inst)
                put(e.second);
        }
        return b;
    }
    // The check receives the entries alone, without the four-byte prefix that encode writes, and
    // takes the peer count passed in.
    static int32_t check(const std::vector<uint8_t> &b, bool with_inst, uint32_t peers = 0)
    {
        return arch_cfg_info_decode_and_check(nullptr, b.data(), uint32_t(b.size()), peers,
                                              with_inst ? 1 : 0);
    }
};

TEST_F(ArchWsc, ElevenByteList)
{
    ASSERT_EQ(read("[A]\nARCH_TYPE = LOCAL\nARCH_DEST = /arch\n"
                   "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = s1\n"),
              0);
    // Only the LOCAL directory is listed, so the size is the 4-byte prefix plus the 2-byte length
    // plus 5 bytes of "/arch", which makes 11. The REALTIME record adds nothing.
    EXPECT_EQ(arch_cfg_info_len_calc(0), 11u);
    uint8_t buf[32];
    memset(buf, 0xEE, sizeof buf);
    ASSERT_EQ(arch_cfg_info_encode(buf, 3, sizeof buf, 0), 11);
    // The first four bytes hold 7, the count of bytes after them (11 - 4).
    const uint8_t want[] = {7, 0, 0, 0, 5, 0, '/', 'a', 'r', 'c', 'h'};
    EXPECT_EQ(memcmp(buf + 3, want, sizeof want), 0);
    // The encoding starts at offset 3. Byte 2, just before it, and byte 14 (3 + 11), just after
    // it, keep their 0xEE fill.
    EXPECT_EQ(buf[2], 0xEE);
    EXPECT_EQ(buf[14], 0xEE);
    // A buffer too small is not written past.
    EXPECT_EQ(arch_cfg_info_encode(buf, 0, 10, 0), -6124);
    // An offset of 33 lies past the 32-byte buffer, so the call gives -6124.
    EXPECT_EQ(arch_cfg_info_encode(buf, 33, sizeof buf, 0), -6124);
}

TEST_F(ArchWsc, WithInstancesEachEntryNamesItsNode)
{
    own(true);
    const uint32_t n = arch_cfg_info_len_calc(1);
    std::vector<uint8_t> buf(n);
    ASSERT_EQ(arch_cfg_info_encode(buf.data(), 0, n, 1), int32_t(n));
    // The prefix is n - 4 written little-endian, and the expected value fills only the low byte,
    // so this assumes n - 4 stays under 256.
    std::vector<uint8_t> want = {uint8_t(n - 4), 0, 0, 0};
    // The LOCAL entry is tagged SELF. The REMOTE entry lists its incoming path /w/b under N2, the
    // upper-cased form of its dest n2.
    std::vector<uint8_t> b = body({{"/w/a", "SELF"}, {"/w/b", "N2"}}, true);
    want.insert(want.end(), b.begin(), b.end());
    EXPECT_EQ(buf, want);
}

TEST_F(ArchWsc, CutOrMutatedListsAreRefusedWhole)
{
    own(true);
    set(WVINI_IDX_WSC_NODE, 2);
    const std::vector<uint8_t> good = body({{"/w/b", "N2"}, {"/w/a", "SELF"}}, true);
    ASSERT_EQ(check(good, true), 0);
    // Every cut that ends inside an entry.
    for (size_t n = 1; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        // The first entry takes 10 bytes: 2 + 4 for "/w/b" and 2 + 2 for "N2". Every other cut
        // ends inside an entry and gives -6006.
        if (n == 10)
            continue; // the first entry whole: a valid, shorter list
        EXPECT_EQ(check(cut, true), -6006) << n;
    }
    struct Case {
        std::vector<uint8_t> bytes;
        bool with_inst;
    } cases[] = {
        {{0xFF, 0xFF, 'x'}, false},                      // length past the body
        {{0x01, 0x01}, false},                           // 257-byte directory
        {{0x02, 0x00, 'a', 0x00}, false},                // a zero byte inside
        {{0x01, 0x00, 'a', 0x81, 0x00}, true},           // 129-byte instance
        {{0x01, 0x00, 'a', 0x01, 0x00, 0x00}, true},     // a zero-byte instance
        {{0x01, 0x00, 'a', 0x05, 0x00, 'N', '2'}, true}, // instance cut
    };
    for (const Case &c : cases)
        EXPECT_EQ(check(c.bytes, c.with_inst), -6006);
    // Nothing changed.
    EXPECT_EQ(g_arch.count, 2u);
    // The refusals above changed nothing, so the good list still passes.
    EXPECT_EQ(check(good, true), 0);
    std::vector<uint8_t> long_dir = body({{std::string(256, 'd'), "N2"}}, true);
    // 256 bytes is within the length limit, unlike the 257-byte case that is refused as malformed.
    // Here the list is decoded and then fails to match, giving -974.
    EXPECT_EQ(check(long_dir, true), -974); // fits, but does not match
}

TEST_F(ArchWsc, ListsAreComparedWithTheOwnConfiguration)
{
    own(true);
    set(WVINI_IDX_WSC_NODE, 2);
    // Instance names are matched without regard to case, and the order of the entries does not
    // matter.
    EXPECT_EQ(check(body({{"/w/b", "n2"}, {"/w/a", "self"}}, true), true), 0);
    EXPECT_EQ(check(body({{"/w/b", "N2"}}, true), true), -974);   // self not matched
    EXPECT_EQ(check(body({{"/w/a", "SELF"}}, true), true), -974); // N2 not matched
    // Directories must match exactly, so /w/B does not match /w/b.
    EXPECT_EQ(check(body({{"/w/B", "N2"}, {"/w/a", "SELF"}}, true), true), -974); // exact dirs
    set(WVINI_IDX_WSC_NODE, 3);
    // One REMOTE for three nodes: refused unless the peers cover the cluster.
    EXPECT_EQ(check(body({{"/w/b", "N2"}, {"/w/a", "SELF"}}, true), true, 2), -974);
    // With three nodes and one REMOTE destination, a peer count of 2 is refused and a count of 3
    // passes.
    EXPECT_EQ(check(body({{"/w/b", "N2"}, {"/w/a", "SELF"}}, true), true, 3), 0);
    // The peer count is taken as a byte.
    EXPECT_EQ(check(body({{"/w/b", "N2"}, {"/w/a", "SELF"}}, true), true, 0x102), -974);
    // Without instances: a single node refuses a list naming its own directory.
    EXPECT_EQ(check(body({{"/w/z", ""}}, false), false), -974);
    set(WVINI_IDX_WSC_NODE, 1);
    // The same one-entry list without instances passes on one node. Adding /w/a, the own LOCAL
    // directory, gives -1521.
    EXPECT_EQ(check(body({{"/w/z", ""}}, false), false), 0);
    EXPECT_EQ(check(body({{"/w/z", ""}, {"/w/a", ""}}, false), false), -1521);
    // No own REMOTE destination: nothing to compare.
    arch_cfg_sys_init_env();
    // Only the LOCAL record is loaded, with no REMOTE, so any list passes.
    own(false);
    set(WVINI_IDX_WSC_NODE, 2);
    EXPECT_EQ(check(body({{"/x", "Y"}}, true), true), 0);
}

TEST_F(ArchWsc, ChangeMarks)
{
    // Node 255 sets only bit 8 (0x100), which is why the message below reports 256. While bit 8 is
    // set, any further set gives -517.
    EXPECT_EQ(arch_set_cfg_changing(255), 0);
    EXPECT_EQ(arch_set_cfg_changing(255), -517);
    EXPECT_EQ(arch_set_cfg_changing(1), -517);
    EXPECT_TRUE(said("arch_set_cfg_changing failed, wsc_seqno:1, arch_cfg_changing:256"));
    // Resetting 255 clears the in-progress bit.
    EXPECT_EQ(arch_reset_cfg_changing(255), 0);
    EXPECT_EQ(g_arch.cfg_changing, 0);
    EXPECT_EQ(arch_set_cfg_changing(1), 0);
    EXPECT_EQ(arch_set_cfg_changing(2), 0);
    // Node n sets bit n, and bit 8 is set with it: 0x2 for node 1, 0x4 for node 2 and 0x100 for
    // bit 8 give 0x106.
    EXPECT_EQ(g_arch.cfg_changing, 0x106);
    EXPECT_EQ(arch_set_cfg_changing(255), -517);
    EXPECT_EQ(arch_reset_cfg_changing(1), 0);
    // Clearing node 1 leaves node 2's bit, so bit 8 stays as well.
    EXPECT_EQ(g_arch.cfg_changing, 0x104); // still in progress
    EXPECT_EQ(arch_reset_cfg_changing(2), 0);
    // Clearing the last node bit clears bit 8 too.
    EXPECT_EQ(g_arch.cfg_changing, 0);
    // Bit 8 is the in-progress mark: nodes 8 to 254 have no bit of their own.
    for (uint32_t node : {8u, 9u, 100u, 254u, 256u}) {
        // Both set and reset refuse these node numbers with -2206.
        EXPECT_EQ(arch_set_cfg_changing(node), -2206) << node;
        EXPECT_EQ(arch_reset_cfg_changing(node), -2206) << node;
    }
    // The refused calls left the mask untouched.
    EXPECT_EQ(g_arch.cfg_changing, 0);
}

TEST_F(ArchWsc, ListsForTheHost)
{
    ASSERT_EQ(read("[A]\nARCH_TYPE = LOCAL\nARCH_DEST = /w/a\n[A2]\nARCH_TYPE = LOCAL\n"
                   "ARCH_DEST = /w/a2\n[RM]\nARCH_TYPE = REMOTE\nARCH_DEST = n2\n"
                   "ARCH_INCOMING_PATH = /w/b\n[R]\nARCH_TYPE = REALTIME\nARCH_DEST = s1/s2\n"
                   "[T]\nARCH_TYPE = TIMELY\nARCH_DEST = s3\n"),
              0);
    uint32_t n = 0;
    char(*paths)[257] = nullptr;
    // The two paths are the first LOCAL directory and the REMOTE incoming path. /w/a2 is not among
    // them.
    ASSERT_EQ(rarch_cfg_arch_path_get(nullptr, &n, &paths), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(paths[0], "/w/a");
    EXPECT_STREQ(paths[1], "/w/b");
    // The array is allocated by the call and freed by the caller with os_free.
    os_free(paths);

    arch_dest_list list{};
    // With both flags set, each of the two entries carries its instance: SELF for the LOCAL
    // directory and N2 for the REMOTE one.
    ASSERT_EQ(arch_cfg_get_all_local_and_remote_dest(nullptr, &list, 1, 1), 0);
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(list.first->dir, "/w/a");
    EXPECT_STREQ(list.first->inst, "SELF");
    EXPECT_STREQ(list.last->inst, "N2");
    ASSERT_EQ(arch_cfg_get_all_local_and_remote_dest(nullptr, &list, 0, 0), 0);
    // With both flags 0, three entries come back and none carries an instance.
    EXPECT_EQ(list.count, 3u);
    EXPECT_EQ(list.first->inst, nullptr);
    ASSERT_EQ(arch_cfg_get_all_remote_dest(nullptr, &list), 0);
    // The remote-only call replaces the list rather than appending to it, so the count drops to 1.
    ASSERT_EQ(list.count, 1u);
    EXPECT_STREQ(list.first->dir, "/w/b");
    arch_cfg_dest_list_free(&list);
    EXPECT_EQ(list.count, 0u);

    arch_inst_names names[3] = {};
    uint32_t pos = 0;
    // Each record that has instance names fills one slot, in file order: REMOTE n2 gives N2,
    // REALTIME s1/s2 gives S1 and S2, and TIMELY s3 gives S3. The position advances by one per
    // record.
    arch_cfg_collect_inst_name(&pos, names, 3);
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(names[0].count, 1);
    EXPECT_STREQ(names[0].names[0], "N2");
    EXPECT_EQ(names[1].count, 2);
    EXPECT_STREQ(names[1].names[1], "S2");
    EXPECT_STREQ(names[2].names[0], "S3");
    pos = 2;
    arch_inst_names two[2] = {};
    arch_cfg_collect_inst_name(&pos, two, 2); // no room past the array
    // With the position already at the array size, nothing is written and the position stays 2.
    EXPECT_EQ(pos, 2u);

    EXPECT_EQ(arch_cfg_has_wsc_arch_dest(), 0); // inactive
    g_arch.active = 1;
    // The call reports 0 while g_arch.active is 0 and 1 once it is set.
    EXPECT_EQ(arch_cfg_has_wsc_arch_dest(), 1);
    EXPECT_EQ(arch_cfg_find_remote_by_mal_seqno(0), nullptr);
    // No REMOTE record is found for mal sequence number 0 or 70000.
    EXPECT_EQ(arch_cfg_find_remote_by_mal_seqno(70000), nullptr);
}

TEST_F(ArchWsc, PathArrayGrowsBySixteen)
{
    uint32_t cap = 0, n = 0;
    char(*paths)[257] = nullptr;
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(rarch_cfg_arch_path_arr_fill(nullptr, &cap, &n, &paths,
                                               ("/p" + std::to_string(i)).c_str()),
                  0);
    EXPECT_EQ(n, 40u);
    // Starting from no array, the capacity grows in steps of 16: 16, then 32, then 48, which holds
    // the 40 paths.
    EXPECT_EQ(cap, 48u);
    EXPECT_STREQ(paths[0], "/p0");
    EXPECT_STREQ(paths[39], "/p39");
    os_free(paths);
    n = 0;
    // With n reset to 0 and no configuration loaded, the call gives -715 and sets paths to null.
    EXPECT_EQ(rarch_cfg_arch_path_get(nullptr, &n, &paths), -715);
    EXPECT_EQ(paths, nullptr);
}

TEST_F(ArchWsc, RecordComparison)
{
    arch_cfg a, b;
    arch_init(&a, "A");
    arch_init(&b, "A");
    // The call returns 1 for records that match and 0 for records that differ.
    EXPECT_EQ(arch_cfg_cmp(&a, &b), 1);
    b.ep_seqno = 2;
    EXPECT_EQ(arch_cfg_cmp(&a, &b), 0);
    b.ep_seqno = 0;
    // recover_time differs here, but the records still compare equal.
    b.recover_time = 9; // not compared
    EXPECT_EQ(arch_cfg_cmp(&a, &b), 1);
    snprintf(b.name, sizeof b.name, "a");
    // Names are compared with case, so "a" and "A" differ.
    EXPECT_EQ(arch_cfg_cmp(&a, &b), 0);
}

// A three-node cluster whose database group has EP02 working and EP03
// failed; this node is EP01.
class ArchOtherNodes : public ArchWsc
{
  protected:
    void SetUp() override
    {
        // The base setup runs first, so the configuration environment exists before the registry
        // is built.
        ArchWsc::SetUp();
        ucvt_init();
        ASSERT_EQ(wverr_sys_init(1, 0), 0);
        disk::Image im = disk::usual_image();
        disk::Group &db = im.groups[2];
        db.errs = {2};
        // There are three ep blocks: EP01 at index 0, EP02 at 1 and EP03 at 2. The node numbers in
        // the messages below are these indexes.
        db.ep_blocks = {{0, 0, "EP01"}, {1, 1, "EP02"}, {2, 2, "EP03"}};
        const std::string reg = dir_.file("reg.asm");
        ASSERT_TRUE(disk::write_old_registry(reg, 4099, im));
        // The registry file is written into the test directory and loaded from there.
        ASSERT_EQ(wcr3_sys_init(nullptr, reg.c_str(), 0, 0, nullptr, nullptr), 0);
        // This node is EP01, so the check looks for REMOTE destinations naming EP02 and EP03.
        ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "EP01");
        set(WVINI_IDX_WSC_NODE, 3);
    }
    void TearDown() override
    {
        // The registry is released before the base teardown.
        wcr3_sys_destroy(nullptr);
        ArchWsc::TearDown();
    }
    // Own LOCAL destination and a REMOTE one per instance named.
    int32_t remotes(std::initializer_list<const char *> insts)
    {
        std::string text = "[A]\nARCH_TYPE = LOCAL\nARCH_DEST = /w/a\n";
        // Each named instance gets a REMOTE section R_<inst> whose dest and incoming path both use
        // that name.
        for (const char *i : insts)
            text += std::string("[R_") + i + "]\nARCH_TYPE = REMOTE\nARCH_DEST = " + i +
                    "\nARCH_INCOMING_PATH = /w/" + i + "\n";
        return read(text);
    }
    static int32_t check(std::string &text)
    {
        // The buffer and the length start with values that are not empty, so a call that reports
        // nothing must actually set the length to 0.
        char buf[WVERR_DESC_MAX] = "x";
        uint32_t len = 99;
        int32_t rc = arch_cfg_remote_all_other_ep_check(nullptr, MOUT_LANG_EN, &len, buf);
        // The text is taken from the buffer using the length the call returned, not a terminator.
        text.assign(buf, len);
        return rc;
    }
};

TEST_F(ArchOtherNodes, EveryOtherNodeNeedsARemoteDestination)
{
    struct Case {
        std::initializer_list<const char *> insts;
        int32_t code;
        const char *text;
    } cases[] = {
        {{"EP02", "EP03"}, 0, ""},
        {{"ep02", "ep03"}, 0, ""}, // instance names are upper-cased when read
        {{"EP03"}, -8219, "Node [1] has no REMOTE archive destination"}, // working one first
        {{"EP02"}, -8219, "Node [2] has no REMOTE archive destination"}, // then failed ones
        {{}, -8219, "Node [1] has no REMOTE archive destination"},
    };
    // The records are destroyed and re-read for each case, so one case's REMOTE sections do not
    // carry into the next.
    for (const Case &c : cases) {
        arch_cfg_sys_destroy();
        arch_cfg_sys_init_env();
        ASSERT_EQ(remotes(c.insts), 0);
        std::string text;
        EXPECT_EQ(check(text), c.code) << c.text;
        // With EP02 missing, node 1 is named. With EP03 missing, node 2 is named. With both
        // missing, node 1 is reported and node 2 is not.
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(ArchOtherNodes, NothingToCheckOnOneNodeOrOnDistributedStorage)
{
    ASSERT_EQ(remotes({}), 0);
    std::string text;
    set(WVINI_IDX_WSC_NODE, 1);
    // On a single node, no REMOTE destination is required.
    EXPECT_EQ(check(text), 0);
    set(WVINI_IDX_WSC_NODE, 3);
    set(WVINI_IDX_WFS_INI, 1);
    // With three nodes but WVINI_IDX_WFS_INI set, the check also passes and returns no text.
    EXPECT_EQ(check(text), 0);
    EXPECT_EQ(text, "");
}

TEST_F(ArchOtherNodes, ARegistryRefusalIsReturnedWithItsText)
{
    ASSERT_EQ(remotes({"EP02", "EP03"}), 0);
    std::string text;
    // An instance the registry does not know.
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "NOPE");
    // An instance name the registry does not know gives the registry's code together with its
    // text.
    EXPECT_EQ(check(text), -13203);
    EXPECT_EQ(text, "invalid group ID");
    // No registry at all.
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "EP01");
    wcr3_sys_destroy(nullptr);
    // Once the registry is destroyed, the check fails and still returns a message.
    EXPECT_LT(check(text), 0);
    EXPECT_FALSE(text.empty());
}

} // namespace
