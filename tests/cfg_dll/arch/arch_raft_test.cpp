// RAFT membership: members added, promoted, the group shrunk and cleared, the
// own settings replaced, data centres; the texts handed back read back.
#include <array>

#include "arch_fixture.h"

namespace
{

// Each test starts from the node's own RAFT and mail settings plus one LOCAL section L1, so L1 is
// record 0 and added members follow it.
class ArchRaft : public ArchTest
{
  protected:
    void SetUp() override
    {
        ArchTest::SetUp();
        ASSERT_EQ(read("XMAL_IP = 10.0.1.1\nXMAL_PORT = 4000\nXMAL_HB_INTERVAL = 9\n"
                       "RAFT_HB_INTERVAL = 10\nRAFT_VOTE_INTERVAL = 0\nRAFT_SELF_ID = 0\n"
                       "SELF_CENTER_ID = 1\n" +
                       local_section("L1", "l1")),
                  0);
    }
    int32_t add(const std::string &m, int id, uint16_t type, uint16_t center = 65535,
                const std::string &ip = "")
    {
        arch_cfg *out = nullptr;
        // Members take port 4000 and, unless ip is given, the address 10.0.0.<id>; the text built
        // for them goes into text_.
        const std::string addr = ip.empty() ? "10.0.0." + std::to_string(id) : ip;
        return arch_cfg_add_learner_or_raft(nullptr, m.c_str(), addr.c_str(), 4000, uint16_t(id),
                                            center, type, &out, text_, sizeof text_);
    }
    // The text handed back, written and read again, gives the model back.
    void reads_back()
    {
        // The text is written back with arch_cfg_sys_write_by_rec, the model is reset and the file
        // read again; the record count and the text regenerated from it must match the ones
        // before.
        const std::string before(text_);
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(arch_cfg_sys_write_by_rec(text_, 1), 0);
        const uint32_t count = g_arch.count;
        arch_cfg_sys_init_env();
        ASSERT_EQ(arch_cfg_sys_init_with_check(nullptr, path().c_str(), 1, 0, 1, 1), 0);
        EXPECT_EQ(g_arch.count, count);
        char again[8192];
        ASSERT_EQ(arch_cfg_sys_write_to_rec(again, sizeof again), 0);
        EXPECT_EQ(std::string(again), before);
    }
    static std::vector<std::array<char, 129>> names(std::initializer_list<const char *> l)
    {
        std::vector<std::array<char, 129>> v;
        for (const char *n : l) {
            // Each name goes into a zeroed 129-byte entry; snprintf cuts a longer name to 128
            // characters and keeps the closing zero.
            std::array<char, 129> a{};
            snprintf(a.data(), a.size(), "%s", n);
            v.push_back(a);
        }
        return v;
    }
    static const char (*as_list(std::vector<std::array<char, 129>> &v))[129]
    {
        // std::array entries lie contiguous in the vector, so its data can be passed as a pointer
        // to rows of 129 chars.
        return reinterpret_cast<const char(*)[129]>(v.data());
    }

    char text_[16384] = {};
};

TEST_F(ArchRaft, AddPromoteShrink)
{
    ASSERT_EQ(add("A", 1, ARCH_TYPE_RAFT), 0);
    ASSERT_EQ(add("B", 2, ARCH_TYPE_LEARNER), 0);
    ASSERT_EQ(add("C", 3, ARCH_TYPE_LEARNER), 0);
    ASSERT_EQ(add("D", 4, ARCH_TYPE_RAFT), 0);
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 0u); // adds leave the count
    // L1 is record 0, so A is record 1, stored under the name ARCHIVE_A.
    EXPECT_STREQ(nth(1)->name, "ARCHIVE_A");
    EXPECT_NE(std::string(text_).find("[ARCHIVE_D]"), std::string::npos);
    reads_back();

    // n starts at 9, so the checks below see it overwritten.
    uint32_t n = 9;
    uint16_t ids[16] = {};
    // With raft_learner set and "self" in the list, the promotion clears the node's learner state;
    // "b" finds B, so names match regardless of case.
    g_arch.raft_learner = 1;
    auto promote = names({"self", "b"});
    ASSERT_EQ(arch_cfg_change_learner_to_raft(2, as_list(promote), text_, sizeof text_, &n, ids),
              0);
    EXPECT_EQ(arch_cfg_check_self_is_learner(), 0u);
    // Only B is counted and returned, with its id 2.
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(nth(2)->arch_type, ARCH_TYPE_RAFT);
    reads_back();

    // Unknown name: the ones before it stay converted, no text is built.
    auto bad = names({"C", "nobody"});
    EXPECT_EQ(arch_cfg_change_learner_to_raft(2, as_list(bad), text_, sizeof text_, &n, ids), -953);
    EXPECT_EQ(nth(3)->arch_type, ARCH_TYPE_RAFT);
    EXPECT_STREQ(text_, "");
    EXPECT_TRUE(said("new node[nobody] not found"));

    // Shrink to (self, A): every other voter goes.
    ASSERT_EQ(add("E", 5, ARCH_TYPE_LEARNER), 0);
    auto keep = names({"SELF", "a"});
    ASSERT_EQ(arch_cfg_change_to_new(2, as_list(keep), text_, sizeof text_), 0);
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 1u);
    EXPECT_EQ(g_arch.count, 3u); // L1, A, E
    EXPECT_STREQ(nth(1)->dest, "A");
    EXPECT_EQ(nth(2)->arch_type, ARCH_TYPE_LEARNER);
    reads_back();
    // With no names every voter goes, leaving L1 and E.
    ASSERT_EQ(arch_cfg_change_to_new(0, nullptr, text_, sizeof text_), 0);
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 0u);
    EXPECT_EQ(g_arch.count, 2u);
}

TEST_F(ArchRaft, RefusedMembers)
{
    // Eight voters are taken; the ninth is refused with -850.
    for (int i = 1; i <= 8; ++i)
        ASSERT_EQ(add("R" + std::to_string(i), i, ARCH_TYPE_RAFT), 0);
    EXPECT_EQ(add("R9", 9, ARCH_TYPE_RAFT), -850);
    EXPECT_TRUE(said("the number of raft archive is over 9"));
    // Learners with ids 10 to 18 are taken; the next one is refused with -853.
    for (int i = 10; i <= 18; ++i)
        ASSERT_EQ(add("N" + std::to_string(i), i, ARCH_TYPE_LEARNER), 0);
    EXPECT_EQ(add("N19", 19, ARCH_TYPE_LEARNER), -853);
    const uint32_t count = g_arch.count;
    // Deleting N18 frees a learner place, so each case below is refused for its own reason and not
    // for the limit.
    arch_cfg_delete_learner("N18", 0, text_, sizeof text_);
    struct Case {
        std::string member;
        int id;
        std::string ip;
        int32_t rc;
    } cases[] = {
        {"self", 20, "", -952},
        {std::string(121, 'm'), 20, "", -951}, // its section name would not read back
        {"X", 20, "10.0.1.1", -803},           // the node's own address and port
        {"X", 0, "", -803},                    // the node's own id
        {"R1", 20, "", -801},
        {"X", 1, "", -803},
        {"X", 20, "10.0.0.1", -803},
        {"X", 20, std::string(65, '1'), -2158},
        {"X", 40, "", -803}, // the id is checked by the record check
    };
    for (const Case &c : cases)
        EXPECT_EQ(add(c.member, c.id, ARCH_TYPE_LEARNER, 65535, c.ip), c.rc) << c.member;
    // No refused add changed the count.
    EXPECT_EQ(g_arch.count, count - 1);
}

TEST_F(ArchRaft, NoMemberBesideAStandbyDestination)
{
    // A mail site S1 is set up first, so the REALTIME section below can name it.
    mal_sites({"S1"});
    arch_cfg_sys_init_env();
    ASSERT_EQ(read(local_section("L1", "l1") + "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = S1\n"), 0);
    // The lines are cleared, so the check below shows that the refusal logs nothing.
    arch_said().clear();
    EXPECT_EQ(add("A", 1, ARCH_TYPE_RAFT), -803);
    EXPECT_TRUE(arch_said().empty());
}

TEST_F(ArchRaft, DeleteAndClear)
{
    ASSERT_EQ(add("A", 1, ARCH_TYPE_RAFT), 0);
    ASSERT_EQ(add("B", 2, ARCH_TYPE_LEARNER), 0);
    // A is a voter, so deleting it as a learner returns 0 and removes nothing.
    EXPECT_EQ(arch_cfg_delete_learner("a", 0, text_, sizeof text_), 0); // not a learner
    EXPECT_EQ(g_arch.count, 3u);
    EXPECT_EQ(arch_cfg_delete_learner("b", 0, text_, sizeof text_), 0);
    EXPECT_EQ(g_arch.count, 2u);
    EXPECT_EQ(std::string(text_).find("ARCHIVE_B"), std::string::npos);
    // Names match regardless of case; an unknown name gives 0xFFFFFFFF and self gives the node's
    // own id 0.
    EXPECT_EQ(arch_cfg_find_dest_id_by_name("a"), 1u);
    EXPECT_EQ(arch_cfg_find_dest_id_by_name("zz"), 0xFFFFFFFFu);
    EXPECT_EQ(arch_cfg_find_dest_id_by_name("self"), 0u);
    ASSERT_EQ(add("B", 2, ARCH_TYPE_LEARNER), 0);
    // The members go and L1 stays; the vote interval and self id are set to all ones, so self now
    // maps to 65535.
    EXPECT_EQ(arch_delete_raft_info(), 0);
    EXPECT_EQ(g_arch.count, 1u);
    EXPECT_EQ(g_arch.raft_vote_interval, 0xFFFFFFFFu);
    EXPECT_EQ(g_arch.raft_self_id, 65535u);
    EXPECT_EQ(arch_cfg_find_dest_id_by_name("self"), 65535u);
    // The file written reads back with no RAFT setting.
    const std::string written = file();
    EXPECT_EQ(written.find("RAFT_"), std::string::npos);
    EXPECT_EQ(written.find("XMAL_"), std::string::npos);
    arch_cfg_sys_init_env();
    // The rewritten file also passes the cross-check.
    EXPECT_EQ(arch_cfg_sys_init(nullptr, path().c_str(), 1, 1), 0);
}

TEST_F(ArchRaft, ChecksOfAMemberName)
{
    ASSERT_EQ(add("A", 1, ARCH_TYPE_RAFT), 0);
    ASSERT_EQ(add("B", 2, ARCH_TYPE_LEARNER), 0);
    struct Case {
        std::string member;
        uint16_t type;
        int32_t rc;
    } cases[] = {
        {"a", ARCH_TYPE_RAFT, 0},
        {"b", ARCH_TYPE_LEARNER, 0},
        {"b", 0, 0},
        {"self", ARCH_TYPE_RAFT, 0},
        {"self", ARCH_TYPE_LEARNER, -3874},
        {"a", ARCH_TYPE_LEARNER, -3873},
        {"b", ARCH_TYPE_RAFT, -3874},
        {"zz", 0, -953},
        {std::string(129, 'm'), 0, -3872},
        {arch_dir("l1"), 0, -3875},
    };
    // Type 0 accepts a voter or a learner by name; a 129-character name and the path of the local
    // destination are refused, each with its own code.
    for (const Case &c : cases)
        EXPECT_EQ(arch_cfg_check_raft_dest_validate(c.member.c_str(), c.type), c.rc) << c.member;
}

TEST_F(ArchRaft, OwnSettingsReplaced)
{
    ASSERT_EQ(add("A", 1, ARCH_TYPE_RAFT), 0);
    // The raft count is set from the members before the own settings are replaced.
    arch_cfg_set_raft_cnt();
    // A vote interval of 40, exactly twice the heartbeat of 20, is accepted.
    EXPECT_EQ(arch_cfg_sys_update_raft_info(nullptr, 20, 40, 3, "10.0.1.9", 4001, 5, 2), 0);
    EXPECT_EQ(arch_cfg_sys_get_raft_hb_interval(), 20u);
    EXPECT_STREQ(g_arch.xmal_ip, "10.0.1.9");
    // A vote interval below twice the heartbeat: the own settings are cleared.
    EXPECT_EQ(arch_cfg_sys_update_raft_info(nullptr, 20, 30, 3, "10.0.1.9", 4001, 5, 2), -803);
    EXPECT_EQ(g_arch.raft_hb_interval, 0u);
    EXPECT_STREQ(g_arch.xmal_ip, "");
    // A 65-character address gives -2158.
    EXPECT_EQ(
        arch_cfg_sys_update_raft_info(nullptr, 20, 40, 3, std::string(65, '1').c_str(), 1, 5, 2),
        -2158);
    EXPECT_EQ(arch_cfg_update_raft_info("a", "10.0.0.99", 4999), 0);
    EXPECT_STREQ(nth(1)->dest_ip, "10.0.0.99");
    // A null address empties xmal_ip, while the port is still taken.
    EXPECT_EQ(arch_cfg_update_raft_info("self", nullptr, 7), 0);
    EXPECT_STREQ(g_arch.xmal_ip, "");
    EXPECT_EQ(g_arch.xmal_port, 7);
    EXPECT_EQ(arch_cfg_update_raft_info("a", std::string(65, '1').c_str(), 1), -2158);
    arch_cfg_sys_set_raft_vote_interval(77);
    EXPECT_EQ(g_arch.raft_vote_interval, 77u);
}

TEST_F(ArchRaft, DataCentres)
{
    ASSERT_EQ(add("A", 1, ARCH_TYPE_RAFT, 4), 0);
    ASSERT_EQ(add("B", 2, ARCH_TYPE_LEARNER, 4), 0);
    ASSERT_EQ(add("C", 3, ARCH_TYPE_RAFT, 5), 0);
    // The file is overwritten with a marker line, so the test can tell whether the next call
    // rewrites it.
    write("# old\n");
    // Centre 9 holds no member: the call gives -3936 and leaves the file alone.
    EXPECT_EQ(arch_cfg_update_raft_center_commit(nullptr, 9, 1), -3936);
    EXPECT_EQ(file(), "# old\n");
    // Both members in centre 4, voter and learner alike, get commit 1; C in centre 5 keeps -1, and
    // the file is rewritten.
    EXPECT_EQ(arch_cfg_update_raft_center_commit(nullptr, 4, 1), 0);
    EXPECT_EQ(nth(1)->center_commit, 1);
    EXPECT_EQ(nth(2)->center_commit, 1);
    EXPECT_EQ(nth(3)->center_commit, -1);
    EXPECT_NE(file(), "# old\n");
    EXPECT_EQ(arch_cfg_update_raft_center_commit(nullptr, 1, 1), 0); // the node's own centre
    int16_t ids[32];
    // Every slot starts at -7, so the slots the call leaves untouched stay visible.
    for (int16_t &v : ids)
        v = -7;
    arch_cfg_get_raft_center_arr(ids);
    EXPECT_EQ(ids[0], 1);  // the node
    EXPECT_EQ(ids[1], 4);  // A
    EXPECT_EQ(ids[2], -7); // a learner
    EXPECT_EQ(ids[3], -7); // not committed
    EXPECT_EQ(arch_cfg_update_raft_center_info(nullptr, "zz", 3, -1, -1, -1), -968);
    // Passing 65535 leaves C's centre at 5, while district and vote priority are set.
    EXPECT_EQ(arch_cfg_update_raft_center_info(nullptr, "c", 65535, 6, 1, 2), 0);
    EXPECT_EQ(nth(3)->center_id, 5);
    EXPECT_EQ(nth(3)->district_id, 6);
    EXPECT_EQ(nth(3)->vote_priority, 2);
    // SELF changes the node's own centre.
    EXPECT_EQ(arch_cfg_update_raft_center_info(nullptr, "SELF", 7, -1, -1, -1), 0);
    EXPECT_EQ(arch_cfg_get_self_center_id(), 7);
    // With g_replace_fail_step at 3 the update returns -4548; TearDown puts the step back to 0.
    wv::ini::g_replace_fail_step = 3;
    EXPECT_EQ(arch_cfg_update_raft_center_info(nullptr, "c", 6, -1, -1, -1), -4548);
}

} // namespace
