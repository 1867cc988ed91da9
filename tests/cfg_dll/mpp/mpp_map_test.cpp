// Hash-map rules, the failed-site list and the site changes of a running
// cluster, with their rewrites of wvmpp.ctl.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "mpp_fixture.h"

using namespace mpptest;

namespace
{

using Map = std::vector<uint16_t>;

Map filled(uint16_t v)
{
    // Every slot starts at v, so the cases below can test whether a build rule touched a slot by
    // comparing against that start value.
    return Map(MPP_CFG_MAP_SLOTS, v);
}

// The slots holding v, in order.
std::vector<uint32_t> slots_of(const uint16_t *map, uint16_t v)
{
    std::vector<uint32_t> r;
    for (uint32_t i = 0; i < MPP_CFG_MAP_SLOTS; ++i) {
        if (map[i] == v)
            r.push_back(i);
    }
    return r;
}

using MppMap = MppTest;

// Each case starts from an all-zero map, and its expect function gives the exact value of every
// slot. A new site takes every (n+1)-th slot starting at n, where n is the count of existing
// sites. For example, site 7 over 2 sites takes slots 2, 5, 8 and so on.
TEST(MppMapRules, BuildingRules)
{
    struct Case {
        const char *what;
        void (*apply)(uint16_t *map);
        // expected value of slot i, given the slot before (all 0)
        uint16_t (*expect)(uint32_t i);
    } cases[] = {
        {"init 3,1 alternates",
         [](uint16_t *m) {
             const uint16_t s[] = {3, 1};
             uint16_t tmp[MPP_CFG_MAP_SLOTS];
             mpp_cfg_hash_map_init(2, s, MPP_CFG_MAP_SLOTS, tmp, m);
         },
         [](uint32_t i) { return uint16_t(i % 2 == 0 ? 3 : 1); }},
        {"add one site 7 over 2", [](uint16_t *m) { mpp_cfg_hashmap_add_one_site(7, 2, m); },
         [](uint32_t i) { return uint16_t(i >= 2 && (i - 2) % 3 == 0 ? 7 : 0); }},
        {"add sites 5,6 over 3",
         [](uint16_t *m) {
             const uint16_t s[] = {5, 6};
             mpp_cfg_hashmap_add_multi_sites(2, s, 3, m);
         },
         [](uint32_t i) {
             uint32_t off = i % 5;
             // With 3 existing sites and 2 new ones the period is 5. Offsets 3 and 4 of each
             // period go to sites 5 and 6, for example slots 3 and 4, then 8 and 9.
             return uint16_t(off == 3 ? 5 : off == 4 ? 6 : 0);
         }},
        {"add no site", [](uint16_t *m) { mpp_cfg_hashmap_add_multi_sites(0, nullptr, 3, m); },
         [](uint32_t) { return uint16_t(0); }},
        {"delete with no site left",
         [](uint16_t *m) { mpp_cfg_hashmap_delete_one_site_low(0, 0, nullptr, m); },
         [](uint32_t) { return uint16_t(0); }},
        {"delete 0 over 4,5",
         [](uint16_t *m) {
             const uint16_t ok[] = {4, 5};
             // Each slot holding 0 is given 4 and 5 in turn, so the all-zero map becomes 4, 5, 4,
             // 5 and so on.
             mpp_cfg_hashmap_delete_one_site_low(0, 2, ok, m);
         },
         [](uint32_t i) { return uint16_t(i % 2 == 0 ? 4 : 5); }},
    };
    for (const Case &c : cases) {
        Map m = filled(0);
        c.apply(m.data());
        for (uint32_t i = 0; i < MPP_CFG_MAP_SLOTS; ++i) {
            ASSERT_EQ(m[i], c.expect(i)) << c.what << " slot " << i;
        }
    }
}

TEST(MppMapRules, DeleteManySharesOneCounter)
{
    Map m(MPP_CFG_MAP_SLOTS);
    for (uint32_t i = 0; i < MPP_CFG_MAP_SLOTS; ++i)
        m[i] = uint16_t(i % 4);
    const uint16_t gone[] = {1, 3};
    const uint16_t ok[] = {0, 2, 9};
    // Both failed sites draw from one counter over the working list instead of each restarting at
    // its first entry. Slot 1 gets 0, slot 3 gets 2, slot 5 gets 9, and slot 7 gets 0 again.
    mpp_cfg_hashmap_delete_multi_sites_low(2, gone, 3, ok, m.data());
    // Slots 1, 3, 5, 7, ... are replaced in turn by 0, 2, 9, 0, 2, 9, ...
    for (uint32_t c = 0, i = 1; i < 40; i += 2, ++c)
        ASSERT_EQ(m[i], ok[c % 3]) << i;
    EXPECT_TRUE(slots_of(m.data(), 1).empty());
    EXPECT_TRUE(slots_of(m.data(), 3).empty());
}

TEST_F(MppMap, RebuildFailedSiteByFailedSite)
{
    configure({{"DB1", 0}, {"DB2", 1}, {"DB3", 2}, {"DB4", 3}});
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 1), 0);
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 2), 0);
    // The rebuild starts from the old map and removes the failed sites one at a time, in list
    // order.
    ASSERT_EQ(mpp_cfg_recv_fast_hashmap_ex(), 0);
    EXPECT_TRUE(slots_of(s->hash_map, 1).empty());
    EXPECT_TRUE(slots_of(s->hash_map, 2).empty());
    // Site 1's slots went to 0, 2, 3 in turn; then site 2's (its own and
    // those it received) to 0, 3.
    Map after1(s->old_hash_map, s->old_hash_map + MPP_CFG_MAP_SLOTS);
    const uint16_t ok1[] = {0, 2, 3}, ok2[] = {0, 3};
    // The expected map is reproduced by hand. Site 2 is removed after site 1, so it also gives up
    // the slots it had just received from site 1.
    mpp_cfg_hashmap_delete_one_site_low(1, 3, ok1, after1.data());
    mpp_cfg_hashmap_delete_one_site_low(2, 2, ok2, after1.data());
    EXPECT_EQ(memcmp(after1.data(), s->hash_map, sizeof s->hash_map), 0);
    EXPECT_EQ(s->sites[1].status, 1u);
    EXPECT_EQ(s->sites[2].status, 1u);
}

TEST_F(MppMap, RebuildWithoutFailedSites)
{
    configure({{"DB1", 0}, {"DB2", 1}, {"DB3", 2}});
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    // These are the slots site 2 held before it failed. Their order decides which working site
    // each one receives.
    std::vector<uint32_t> twos = slots_of(s->old_hash_map, 2);
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 2), 0);
    ASSERT_EQ(mpp_cfg_hashmap_delete_err_sites(nullptr), 0);
    for (size_t c = 0; c < twos.size(); ++c)
        ASSERT_EQ(s->hash_map[twos[c]], c % 2 == 0 ? 0 : 1) << c;
    // is_same compares the current map with the old one. It reports 0 here and 1 once the list is
    // empty again.
    EXPECT_EQ(mpp_cfg_hashmap_is_same(), 0);
    mpp_cfg_remove_err_site(2);
    EXPECT_EQ(s->n_err, 0);
    EXPECT_EQ(s->sites[2].status, 0u);
    ASSERT_EQ(mpp_cfg_hashmap_delete_err_sites(nullptr), 0);
    EXPECT_EQ(mpp_cfg_hashmap_is_same(), 1);
}

TEST_F(MppMap, FailedListRules)
{
    configure({{"DB1", 0}, {"DB2", 1}});
    EXPECT_EQ(mpp_cfg_add_err_site(nullptr, 1), 0);
    // Adding a site that is already on the list gives -1. A number past the table gives -902 for
    // both adding and removing.
    EXPECT_EQ(mpp_cfg_add_err_site(nullptr, 1), -1);
    EXPECT_EQ(mpp_cfg_add_err_site(nullptr, 1024), -902);
    EXPECT_EQ(mpp_cfg_remove_err_site(1024), -902);
}

TEST_F(MppMap, MarkingFailedTwiceChangesTheMapOnce)
{
    configure({{"DB1", 0}, {"DB2", 1}, {"DB3", 2}});
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    testing::internal::CaptureStdout();
    ASSERT_EQ(mpp_cfg_del_err_site(2), 0);
    // The site deletion is reported on stdout, and the test checks for that report.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("delete inst :2"), std::string::npos);
    Map once(s->hash_map, s->hash_map + MPP_CFG_MAP_SLOTS);
    EXPECT_TRUE(slots_of(s->hash_map, 2).empty());
    ASSERT_EQ(mpp_cfg_del_err_site(2), 0);
    // The second call leaves the map unchanged and does not add a second list entry.
    EXPECT_EQ(memcmp(once.data(), s->hash_map, sizeof s->hash_map), 0);
    EXPECT_EQ(s->n_err, 1);
    // Written back: the file loads with the site failed.
    ASSERT_EQ(mpp_cfg_sys_init(nullptr, 1, 0), 0);
    EXPECT_EQ(mpp_cfg_sys_get()->sites[2].status, 1u);
}

TEST_F(MppMap, ChangeWhoseRewriteFailsIsTakenBack)
{
    configure({{"DB1", 0}, {"DB2", 1}, {"DB3", 2}});
    // This is a raw byte copy of the whole state, pointers included. The comparison below proves
    // that each refused change was undone completely.
    std::vector<uint8_t> before(sizeof(mpp_cfg_sys_t));
    memcpy(before.data(), mpp_cfg_sys_get(), before.size());
    // Step 2 fails after the temporary file is begun but before it replaces the old one.
    wv::ini::g_replace_fail_step = 2;
    EXPECT_EQ(mpp_cfg_del_err_site(2), -4548);
    int32_t no = 0;
    EXPECT_EQ(mpp_cfg_sys_add("S4", "DB4", nullptr, &no), -4548);
    EXPECT_EQ(no, -1);
    EXPECT_EQ(mpp_cfg_remove_site("DB3"), -4548);
    wv::ini::g_replace_fail_step = 0;
    EXPECT_EQ(memcmp(before.data(), mpp_cfg_sys_get(), before.size()), 0);
}

TEST_F(MppMap, ChangeWhoseFileIsInPlaceIsKept)
{
    // The directory sync fails after the rename: the file holds the change,
    // so memory keeps it too, and the result says the change is made.
    configure({{"DB1", 0}, {"DB2", 1}, {"DB3", 2}});
    // Step 5 is the directory sync after the rename. Here the call returns 0 and the change stays
    // in memory.
    wv::ini::g_replace_fail_step = 5;
    EXPECT_EQ(mpp_cfg_del_err_site(2), 0);
    wv::ini::g_replace_fail_step = 0;
    EXPECT_EQ(mpp_cfg_sys_get()->n_err, 1);
    ASSERT_EQ(mpp_cfg_sys_init(nullptr, 1, 0), 0);
    EXPECT_EQ(mpp_cfg_sys_get()->sites[2].status, 1u);
}

TEST_F(MppMap, AddingASite)
{
    configure({{"DB1", 0}, {"DB2", 1}});
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    Map old(s->old_hash_map, s->old_hash_map + MPP_CFG_MAP_SLOTS);
    static const std::string long_name(129, 'S');
    struct Case {
        const char *svc, *inst;
        int32_t code;
    } refused[] = {
        {"", "DB3", -803},     {"S3", "", -803},
        {"S[3]", "DB3", -803}, {"S3", "DB3#x", -803},
        {"S3", "DB9", -866},   {"s1", "DB3", -907},
        {"S3", "db2", -908},   {long_name.c_str(), "DB3", -803},
    };
    for (const Case &c : refused) {
        // The preset 5 shows that every refusal resets the output to -1.
        int32_t no = 5;
        EXPECT_EQ(mpp_cfg_sys_add(c.svc, c.inst, nullptr, &no), c.code) << c.svc << "/" << c.inst;
        EXPECT_EQ(no, -1);
    }
    int32_t no = -1;
    // The lower-case instance is stored as DB3. The new site takes the next number, 2.
    ASSERT_EQ(mpp_cfg_sys_add("S3", "db3", dir_.c_str(), &no), 0);
    EXPECT_EQ(no, 2);
    EXPECT_EQ(s->n_site, 3);
    EXPECT_EQ(s->seqno_list[2], 2);
    EXPECT_STREQ(s->sites[2].inst_name, "DB3");
    EXPECT_EQ(s->sites[2].mal_site, mal_cfg_get_by_inst_name("DB3"));
    // Slots 2, 5, 8, ... go to the new site; the old map stays.
    for (uint32_t i = 0; i < MPP_CFG_MAP_SLOTS; ++i)
        ASSERT_EQ(s->hash_map[i] == 2, i >= 2 && (i - 2) % 3 == 0) << i;
    EXPECT_EQ(memcmp(old.data(), s->old_hash_map, sizeof s->old_hash_map), 0);
    ASSERT_EQ(mpp_cfg_sys_init(nullptr, 1, 0), 0);
    EXPECT_EQ(mpp_cfg_sys_get()->n_site, 3);
}

TEST_F(MppMap, RemovingTheMasterMakesTheLastSiteMaster)
{
    configure({{"DB2", 1}, {"DB1", 0}, {"DB3", 2}});
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    // The own site DB1 and the unknown DB9 both give -904.
    EXPECT_EQ(mpp_cfg_remove_site("DB1"), -904); // the own site
    EXPECT_EQ(mpp_cfg_remove_site("DB9"), -904);
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 1), 0);
    // The removed site DB2 was both failed and first in configuration order. Removing it also
    // takes it off the failed list and frees its record and map slots.
    ASSERT_EQ(mpp_cfg_remove_site("db2"), 0);
    // The master passes to site 2, the last remaining site.
    EXPECT_EQ(mpp_cfg_get_master_seqno(), 2);
    EXPECT_EQ(s->n_site, 2);
    EXPECT_EQ(s->n_err, 0);
    EXPECT_EQ(s->sites[1].seqno, MPP_CFG_FREE_SEQNO);
    EXPECT_TRUE(slots_of(s->hash_map, 1).empty());
    ASSERT_EQ(mpp_cfg_sys_init(nullptr, 1, 0), 0);
    EXPECT_EQ(mpp_cfg_sys_get()->n_site, 2);
}

TEST_F(MppMap, LookupsThroughTheMap)
{
    configure({{"DB1", 0}, {"DB2", 1}});
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    // Hash 10001 falls on slot 1, which names site 1 in the round-robin map.
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_hash_fold(10001, 0), 1);
    s->old_hash_map[1] = 0;
    // The second argument 1 reads the old map, so the change just made to its slot 1 decides the
    // result.
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_hash_fold(10001, 1), 0);
    s->hash_map[3] = 1500; // a damaged map entry names no record
    // 1500 is past the table, so no record matches and the free number comes back.
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_hash_fold(3, 0), MPP_CFG_FREE_SEQNO);
    const uint32_t hashes[] = {0, 1, 10001};
    uint16_t out[3];
    EXPECT_EQ(mpp_cfg_get_mal_site_arr_by_hash_map(0, 3, hashes, out, 0), 0);
    EXPECT_EQ(out[0], mal_cfg_get_by_inst_name("DB1")->seqno);
    EXPECT_EQ(out[2], mal_cfg_get_by_inst_name("DB2")->seqno);
    // With the old map the third hash lands on the changed slot 1.
    EXPECT_EQ(mpp_cfg_get_mal_site_arr_by_hash_map(1, 3, hashes, out, 0), 0);
    EXPECT_EQ(out[2], 0);
    const uint32_t bad[] = {3};
    // Slot 3 still holds the damaged 1500, so the mail-site lookup fails with -9501.
    EXPECT_EQ(mpp_cfg_get_mal_site_arr_by_hash_map(0, 1, bad, out, 0), -9501);
}

} // namespace
