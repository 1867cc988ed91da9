// Operations on the contents: tablespaces, data files, huge-data paths and
// huge tablespaces on a held record, identifier hand-out through the file,
// and the refusals that keep a written file readable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "ctl_test_util.h"

namespace ctl_ops_test
{
namespace
{

using namespace ctltest;

// Tablespace identifiers in list order, which shows the sorted insertion.
std::vector<uint16_t> ids(const ctl_info *info)
{
    std::vector<uint16_t> v;
    for (const ctl_ts *ts = info->ts_head; ts != nullptr; ts = ts->next)
        v.push_back(ts->id);
    return v;
}

// Adds a tablespace with no extension and a fixed time at(3), returning the add call's code so
// cases can combine or test it.
int32_t add(ctl_info *info, uint16_t id, int16_t key = 0, const char *name = "T")
{
    const wvtime t = at(3);
    return ctl_add_table_space_low(info, id, key, 0, 0, name, "", "", nullptr, 0, &t, &t, 0);
}

TEST(CtlOps, TablespaceCases)
{
    const std::string n129(129, 'n'), p257(257, 'p');
    struct Case {
        const char *what;
        std::function<int32_t(ctl_info *)> act;
        int32_t want;
        std::vector<uint16_t> order;
    };
    const wvtime t = at(4);
    const Case cases[] = {
        {"ascending order",
         [](ctl_info *i) { return add(i, 7) | add(i, 5) | add(i, 9); },
         0,
         {0, 5, 7, 9}},
        {"temporary tablespaces per node",
         [](ctl_info *i) { return add(i, 2, 0) | add(i, 2, 1); },
         0,
         {0, 2, 2}},
        {"duplicate temporary of a node",
         [](ctl_info *i) { return add(i, 2, 1) ? -1 : add(i, 2, 1); },
         -3401,
         {0, 2}},
        {"duplicate identifier ignores the key",
         [](ctl_info *i) { return add(i, 6, 0) ? -1 : add(i, 6, 3); },
         -3401,
         {0, 6}},
        {"name too long", [&](ctl_info *i) { return add(i, 6, 0, n129.c_str()); }, -6124, {0}},
        {"extension without a name",
         [](ctl_info *i) {
             // A four-byte extension with an empty name must be refused with -6124.
             uint8_t e[4] = {1, 2, 3, 4};
             return ctl_add_table_space(i, 6, 0, "T", "", "", e, 4, 0);
         },
         -6124,
         {0}},
        {"extension above 148",
         [](ctl_info *i) {
             // One byte over the 148-byte limit.
             uint8_t e[149] = {};
             return ctl_add_table_space(i, 6, 0, "T", "", "E", e, 149, 0);
         },
         -6124,
         {0}},
        {"data file of a missing tablespace",
         [](ctl_info *i) {
             // Tablespace 8 does not exist in small_info, which holds only tablespace 0.
             return ctl_add_file_low(i, 8, 0, 0, "/x", nullptr, 0, 0, 0, nullptr, nullptr, 0);
         },
         -4564,
         {0}},
        {"data file path too long",
         [&](ctl_info *i) {
             return ctl_add_file_low(i, 0, 0, 1, p257.c_str(), nullptr, 0, 0, 0, nullptr, nullptr,
                                     0);
         },
         -6124,
         {0}},
        {"mirror path too long",
         [&](ctl_info *i) {
             return ctl_add_file_low(i, 0, 0, 1, "/x", p257.c_str(), 0, 0, 0, nullptr, nullptr, 0);
         },
         -6124,
         {0}},
        {"huge path of a missing tablespace",
         [](ctl_info *i) { return ctl_ts_add_huge_path_low(i, 4, 0, "/h", 1, nullptr, nullptr); },
         -4564,
         {0}},
        {"256 huge paths",
         [](ctl_info *i) {
             // 255 paths on tablespace 0 succeed; the 256th is refused with -2206.
             for (int k = 0; k < 255; k++)
                 if (ctl_ts_add_huge_path_low(i, 0, 0, "/h", 1, nullptr, nullptr) != 0)
                     return -1;
             return ctl_ts_add_huge_path_low(i, 0, 0, "/h", 1, nullptr, nullptr);
         },
         -2206,
         {0}},
        {"rename of a missing tablespace",
         [&](ctl_info *i) { return ctl_rename_ts_name(i, 8, "X", &t); },
         -105,
         {0}},
        {"delete maps node identifiers",
         [](ctl_info *i) {
             add(i, 2, 1);
             add(i, 2, 0);
             // 65533 stands for identifier 2 with key 1, so only the node-1 temporary tablespace
             // goes and the key-0 one stays.
             return ctl_del_table_space(i, 65533);
         },
         0,
         {0, 2}},
        {"delete of a missing tablespace is ignored",
         [](ctl_info *i) { return ctl_del_table_space(i, 44); },
         0,
         {0}},
    };
    // A fresh small_info per case, so list order and ts_count reflect only that case's actions.
    for (const Case &c : cases) {
        InfoPtr info(small_info());
        EXPECT_EQ(c.act(info.get()), c.want) << c.what;
        EXPECT_EQ(ids(info.get()), c.order) << c.what;
        EXPECT_EQ(info->ts_count, c.order.size()) << c.what;
    }
}

TEST(CtlOps, FindingAndMapping)
{
    InfoPtr info(small_info());
    add(info.get(), 2, 0, "TEMP0");
    add(info.get(), 2, 1, "TEMP1");
    // Node identifiers count down from 65534 for key 0, so 65533 is key 1, and 65535 would be key
    // -1, which no tablespace has.
    EXPECT_STREQ(ctl_find_ts_by_id(info.get(), 65533)->name, "TEMP1");
    EXPECT_STREQ(ctl_find_ts_by_id(info.get(), 65534)->name, "TEMP0");
    EXPECT_EQ(ctl_find_ts_by_id(info.get(), 65535), nullptr); // key -1
    // Name lookups ignore case: "/D/system.dbf" finds "/d/SYSTEM.DBF".
    EXPECT_NE(ctl_find_file_by_name(info.get(), 0, 0, "/D/system.dbf"), nullptr);
    EXPECT_EQ(temp_ctl_file_exist("/D/SYSTEM.DBF", info.get()), 1);
    EXPECT_EQ(temp_ctl_file_exist("/d/other", info.get()), 0);
    EXPECT_EQ(ctl_calc_ts_with_huge_path(nullptr), 0u);
    ctl_ts_add_huge_path_low(info.get(), 2, 1, "/h", 3, nullptr, nullptr);
    EXPECT_EQ(ctl_calc_ts_with_huge_path(info.get()), 1u);
}

TEST(CtlOps, FileChangesSetTheTablespaceTime)
{
    InfoPtr info(small_info());
    const wvtime t9 = at(9), t10 = at(10);
    // Deleting a data file that is absent still returns 0 and sets the tablespace's change time.
    EXPECT_EQ(ctl_del_file(info.get(), 0, 77, &t9), 0);
    EXPECT_TRUE(same_time(info->ts_head->mod_time, t9));
    // The reset replaces path, mirror and attributes in place; an empty mirror path is kept as
    // empty.
    EXPECT_EQ(ctl_reset_file(info.get(), 0, 0, "/n", "", 4, 5, 6, &t10), 0);
    const ctl_fil *f = info->ts_head->file_head;
    EXPECT_STREQ(f->path, "/n");
    EXPECT_STREQ(f->mirror_path, "");
    EXPECT_EQ(f->fil_attr_c, 6u);
    EXPECT_TRUE(same_time(info->ts_head->mod_time, t10));
    EXPECT_EQ(ctl_del_file(info.get(), 0, 0, &t9), 0);
    EXPECT_EQ(info->ts_head->file_count, 0u);
}

TEST(CtlOps, HugeTablespacesAndTheirPaths)
{
    InfoPtr info(small_info());
    ASSERT_EQ(ctl_add_huge_table_space_low(info.get(), 5, "B", nullptr, 0, nullptr, nullptr, 0, 0),
              0);
    ASSERT_EQ(ctl_add_huge_table_space_low(info.get(), 2, "A", "/a0", 0, nullptr, nullptr, 0, 0),
              0);
    // Huge tablespaces stay sorted by identifier, so 2 goes ahead of 5, and next_hts_id becomes
    // the largest identifier plus one, 6.
    EXPECT_EQ(info->hts_head->id, 2);
    EXPECT_EQ(info->next_hts_id, 6);
    // Without grow: the block of the path-less one has 127 slots, the other 1.
    for (int k = 0; k < 127; k++)
        ASSERT_EQ(ctl_add_hts_path(info.get(), 5, ("/b" + std::to_string(k)).c_str(), 0, nullptr),
                  0);
    // The 128th distinct path is refused, but adding a path already there returns 0 without
    // adding, so the count stays 127.
    EXPECT_EQ(ctl_add_hts_path(info.get(), 5, "/b-more", 0, nullptr), -2206);
    EXPECT_EQ(ctl_add_hts_path(info.get(), 5, "/b3", 0, nullptr), 0); // already there
    EXPECT_EQ(info->hts_tail->path_count, 127);
    EXPECT_EQ(ctl_add_hts_path(info.get(), 2, "/a1", 0, nullptr), -2206);
    const wvtime t = at(11);
    // With grow set, the second path fits and the change time is set.
    EXPECT_EQ(ctl_add_hts_path(info.get(), 2, "/a1", 1, &t), 0);
    EXPECT_STREQ(info->hts_head->paths[0], "/a0");
    EXPECT_STREQ(info->hts_head->paths[1], "/a1");
    EXPECT_TRUE(same_time(info->hts_head->mod_time, t));
    EXPECT_EQ(ctl_add_hts_path(info.get(), 9, "/x", 1, nullptr), -4564);

    InfoPtr back;
    ASSERT_EQ(parse(image_of(info.get()), &back), 0);
    EXPECT_TRUE(same_info(info.get(), back.get()));
}

TEST(CtlOps, HugeDataPathsAndTheFlag)
{
    InfoPtr info(small_info());
    int32_t flag = -1;
    // With no huge-data paths the check returns 1 and reports flag 0.
    EXPECT_EQ(ctl_check_huge_size_flag(nullptr, info.get(), 0, 0, &flag), 1);
    EXPECT_EQ(flag, 0); // no WFS_INI
    const char *paths[] = {"/h1", "/h2"};
    EXPECT_EQ(ctl_ts_reset_huge_path(info->ts_head, paths, 2, 7, nullptr), 0);
    flag = -1;
    EXPECT_EQ(ctl_check_huge_size_flag(nullptr, info.get(), 0, 0, &flag), 1);
    EXPECT_EQ(flag, 7);
    flag = 6;
    // A flag that differs from the stored 7 returns 0; an identifier with no tablespace returns
    // -4564.
    EXPECT_EQ(ctl_check_huge_size_flag(nullptr, info.get(), 0, 0, &flag), 0);
    EXPECT_EQ(ctl_check_huge_size_flag(nullptr, info.get(), 3, 0, &flag), -4564);
    const wvtime before = info->ts_head->mod_time;
    // Dropping the paths returns 1, clears count and flag, and leaves the change time as it was.
    EXPECT_EQ(ctl_drop_ts_huge_path(nullptr, info.get(), 0), 1);
    EXPECT_EQ(info->ts_head->huge_path_count, 0u);
    EXPECT_EQ(info->ts_head->huge_size_flag, 0u);
    EXPECT_TRUE(same_time(info->ts_head->mod_time, before));
}

TEST(CtlOps, StorageDeletionsAndHugeTablespaceDirectories)
{
    wvtest::TempDir dir;
    const std::string data = dir.file("a.dbf"), mirror = dir.file("m.dbf"), hdir = dir.file("h");
    const std::string outside = dir.file("outside");
    wvtest::write_file(data, "x");
    wvtest::write_file(mirror, "x");
    mkdir(hdir.c_str(), 0755);
    mkdir(outside.c_str(), 0755);
    wvtest::write_file(outside + "/keep", "k");
    wvtest::write_file(hdir + "/f", "x");
    // A link inside the huge-data directory points outside, to check that deletion removes the
    // link and not what it points to.
    ASSERT_EQ(symlink(outside.c_str(), (hdir + "/link").c_str()), 0);

    InfoPtr info(small_info());
    add(info.get(), 6);
    ctl_add_file_low(info.get(), 6, 0, 0, data.c_str(), mirror.c_str(), 0, 0, 0, nullptr, nullptr,
                     0);
    ctl_ts_add_huge_path_low(info.get(), 6, 0, hdir.c_str(), 1, nullptr, nullptr);
    // "/" as a huge-data path must survive the deletion untouched.
    ctl_ts_add_huge_path_low(info.get(), 6, 0, "/", 1, nullptr, nullptr);
    EXPECT_EQ(ctl_del_table_space_low(info.get(), 6, 0, 1, 1), 0);
    EXPECT_NE(access(data.c_str(), F_OK), 0);
    EXPECT_NE(access(mirror.c_str(), F_OK), 0);
    EXPECT_NE(access(hdir.c_str(), F_OK), 0);
    EXPECT_EQ(wvtest::read_file(outside + "/keep"), "k"); // the link was not followed

    // A huge tablespace's directory: created when missing, refused when not empty.
    const std::string base = dir.file("base");
    mkdir(base.c_str(), 0755);
    wvtest::write_file(base + "/wvhfsdw.tmp", "t");
    // A missing directory is created and gives 1; the temporary file in the base directory is
    // removed on the way.
    EXPECT_EQ(ctl_path_create_for_hts(dir.file("new").c_str(), base.c_str()), 1);
    EXPECT_NE(access((base + "/wvhfsdw.tmp").c_str(), F_OK), 0);
    EXPECT_EQ(ctl_path_create_for_hts(dir.file("new").c_str(), base.c_str()), 1); // empty
    // A directory with contents is refused with 0 and its contents stay; "/" is refused as well.
    EXPECT_EQ(ctl_path_create_for_hts(outside.c_str(), base.c_str()), 0);
    EXPECT_EQ(wvtest::read_file(outside + "/keep"), "k");
    EXPECT_EQ(ctl_path_create_for_hts("/", base.c_str()), 0);
}

class CtlIds : public CtlFiles
{
};

// Each case starts a fresh control system, writes a file holding the given identifiers and stored
// next identifier, sets the hint and node, runs one call, then reads the stored next identifier
// back.
TEST_F(CtlIds, IdentifierHandOutCases)
{
    struct Case {
        const char *what;
        std::vector<uint16_t> present;
        uint16_t stored_next;
        uint16_t hint;
        uint32_t wsc_node;
        std::function<int32_t(uint16_t *)> act;
        int32_t want;
        uint16_t want_out;
        int32_t want_next;
    };
    auto hand_out = [](uint16_t *out) { return ctl_get_next_tsid(nullptr, out); };
    auto adjust = [](uint16_t id) {
        return [id](uint16_t *) { return ctl_adjust_next_tsid(nullptr, id); };
    };
    const Case cases[] = {
        {"next in range", {0, 1}, 7, 5, 0, hand_out, 0, 7, 8},
        {"next below 5", {0, 1}, 3, 5, 0, hand_out, -4564, 3, 4},
        {"free search from the hint", {0, 1, 2, 3, 4, 5, 6, 8}, 101, 5, 0, hand_out, 0, 7, 101},
        {"search from a high hint", {0, 5}, 101, 99, 0, hand_out, 0, 99, 101},
        {"search past the top starts again at 5", {0, 5}, 101, 101, 0, hand_out, 0, 6, 101},
        {"cluster gets none", {0}, 101, 5, 2, hand_out, -4564, 101, 101},
        {"adjust raises", {0}, 7, 5, 0, adjust(30), 0, 0, 31},
        {"adjust of a used identifier", {0, 6}, 9, 5, 0, adjust(6), -3401, 0, 9},
        {"adjust below, unused", {0}, 9, 5, 0, adjust(6), 0, 0, 9},
        {"adjust to the top of 16 bits", {0}, 9, 5, 0, adjust(65535), -2206, 0, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Destroy before init, so no file or hint from the previous case is left behind.
        ctl_sys_destory();
        ctl_sys_init();
        InfoPtr info(ctl_info_create());
        strcpy(info->name, "DB");
        info->global_version = 1;
        info->db_version = 1;
        for (uint16_t id : c.present)
            add(info.get(), id);
        info->next_ts_id = c.stored_next;
        std::string path = write_ctl("wv.ctl", info.get());
        ctl_sys_add_file(path.c_str(), 0);
        ctl_sys_get()->ts_id_hint = c.hint;
        set_num(WVINI_IDX_WSC_NODE, c.wsc_node);
        uint16_t out = 0;
        EXPECT_EQ(c.act(&out), c.want);
        EXPECT_EQ(out, c.want_out);
        EXPECT_EQ(ctl_read_next_tsid(), c.want_next);
    }
    // Node back to 0, so later tests do not run as a cluster node.
    set_num(WVINI_IDX_WSC_NODE, 0);
}

TEST_F(CtlIds, WholeSequences)
{
    InfoPtr info(small_info());
    add(info.get(), 3, 0, "USERS");
    ctl_add_file_low(info.get(), 3, 0, 4, "/d/u.dbf", "/m/u.dbf", 0, 0, 0, nullptr, nullptr, 0);
    std::string path = write_ctl("wv.ctl", info.get());
    ctl_sys_add_file(path.c_str(), 0);

    // Each setter rewrites the file through the system's registered copy; mode 3 is refused as the
    // parser refuses it.
    EXPECT_EQ(ctl_set_svr_mode(nullptr, 2), 0);
    EXPECT_EQ(ctl_set_svr_mode(nullptr, 3), -2206);
    EXPECT_EQ(ctl_get_svr_mode(), 2);
    EXPECT_EQ(ctl_set_hpc_node(nullptr, 12), 0);
    EXPECT_EQ(ctl_get_hpc_node(), 12);
    EXPECT_EQ(ctl_set_oguid(nullptr, 0xFFFFFFF0u), 0);
    // The 32-bit oguid comes back as a positive 64-bit value, not sign-extended.
    EXPECT_EQ(ctl_get_oguid(), 0xFFFFFFF0ll);
    EXPECT_EQ(ctl_get_n_copy(), 1);
    EXPECT_EQ(ctl_file_exist("/D/U.DBF"), 1);
    const wvtime t = at(12);
    EXPECT_EQ(ctl_update_ts_state(nullptr, 3, 5, &t), 0);
    // An unknown tablespace here gives -8250, not -4564.
    EXPECT_EQ(ctl_update_ts_state(nullptr, 44, 5, &t), -8250);
    // Disabling the mirror clears the mirror path, as checked after the reload below.
    EXPECT_EQ(ctl_info_disable_mirror_file(nullptr, 3, 4, &t), 0);
    // File identifier -1 finds the file by its old name, case ignored; with identifier 9 and no
    // old name nothing matches, so -105.
    EXPECT_EQ(ctl_rename_file_name(nullptr, 3, -1, "/D/U.DBF", "/d/v.dbf", &t), 0);
    EXPECT_EQ(ctl_rename_file_name(nullptr, 3, 9, nullptr, "/d/w.dbf", &t), -105);

    ctl_info *got = nullptr;
    // ctl_info_get hands back a copy, which is freed here with ctl_info_destory.
    ASSERT_EQ(ctl_info_get(&got), 0);
    const ctl_ts *ts = ctl_find_ts_by_id(got, 3);
    EXPECT_EQ(ts->state, 5);
    EXPECT_STREQ(ts->file_head->path, "/d/v.dbf");
    EXPECT_STREQ(ts->file_head->mirror_path, "");
    EXPECT_TRUE(same_time(ts->mod_time, t));
    ctl_info_destory(got);

    // The parameter store reaches the control file through its entries.
    char sys[257], mir[257];
    // The system path comes from the first data file of tablespace 0.
    EXPECT_EQ(ini_sysinfo_get_system_path(nullptr, nullptr, sys, mir), 0);
    EXPECT_STREQ(sys, "/d/SYSTEM.DBF");
    ini_ctl_update_db_version(nullptr, 0x7001);
    ASSERT_EQ(ctl_info_get(&got), 0);
    EXPECT_EQ(got->db_version, 0x7001u);
    ctl_info_destory(got);
}

} // namespace
} // namespace ctl_ops_test
