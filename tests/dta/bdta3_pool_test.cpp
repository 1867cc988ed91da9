// The column-data pool: creation by size (halving while the system refuses
// it), registration past the 512 slots, replacement in both places and
// when creation fails, giving back with and without room, the release of a
// registration record, and shell column data.
#include <stdlib.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/ntype_code.h"
#include "wv/rt_memobj.h"
#include "wv_child_log.h"
#include "wv_dta_host.h"

namespace bdta3_pool_test
{
namespace
{

using dtatest::Session;
using dtatest::Tracker;

class PoolTest : public wvtest::DtaHostTest
{
};

// The sizes the pool layer asked the system for and was refused, from the
// event log's lines.
std::vector<uint64_t> refused_sizes(const std::string &log)
{
    std::vector<uint64_t> out;
    const std::string key = "mem_malloc_ex2(";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
        out.push_back(strtoull(log.c_str() + at + key.size(), nullptr, 10));
    return out;
}

uint64_t address_space_now()
{
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f != nullptr) {
        if (fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        fclose(f);
    }
    return static_cast<uint64_t>(pages) * 4096u;
}

// Creation by size: with the address space capped, the pool is tried at
// the size asked and at its halves down to 1 MB.
struct CappedCase {
    const char *name;
    uint32_t size_mb;
    uint64_t headroom; // address space left to the child
    bool made;
    std::vector<uint64_t> tried_mb; // refused attempts, in MB
};

class PoolCapped : public PoolTest, public ::testing::WithParamInterface<CappedCase>
{
};

TEST_P(PoolCapped, CreationHalvesTheSizeTheSystemRefuses)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stops the process on a refused request "
                    "rather than give null back";
#endif
    const CappedCase &k = GetParam();
    // The child is a fresh process: a forked one would inherit the
    // allocator's arenas of threads that earlier tests ran, and the
    // allocator, refused in its main arena, serves the request from the
    // heap such an arena has already reserved, asking the system for nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    wvtest::ChildLog log;
    // The fresh child runs this test anew with logs of its own: it finds
    // its parent's log folder here, left as it was, and writes there.
    setenv("WV_POOL_TEST_LOG", log.folder().c_str(), 0);
    const std::string folder = getenv("WV_POOL_TEST_LOG");
    EXPECT_EXIT(
        {
            wvtest::ChildLog::enable_at(folder);
            Session s;
            rlimit lim{};
            lim.rlim_cur = lim.rlim_max = address_space_now() + k.headroom;
            setrlimit(RLIMIT_AS, &lim);
            bdta3_coldata_pool *p = bdta3_coldata_pool_create(s.get(), 0, k.size_mb);
            bool ok = (p != nullptr) == k.made && (p == nullptr || p->sized == 1);
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("WV_POOL_TEST_LOG");
    std::vector<uint64_t> tried = refused_sizes(log.text());
    ASSERT_EQ(tried.size(), k.tried_mb.size()) << log.text();
    for (size_t i = 0; i < tried.size(); i++) {
        // The pool's own record comes on top of the size asked.
        EXPECT_GE(tried[i], k.tried_mb[i] << 20);
        EXPECT_LT(tried[i], (k.tried_mb[i] << 20) + 65536);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PoolCapped,
    ::testing::Values(CappedCase{"RoomForHalf", 4, 3ull << 20, true, {4}},
                      CappedCase{"NoRoomForOneMB", 4, 640ull << 10, false, {4, 2, 1}},
                      CappedCase{"OneMBIsTriedOnce", 1, 640ull << 10, false, {1}}),
    [](const ::testing::TestParamInfo<CappedCase> &i) { return std::string(i.param.name); });

// Without a size, and with a size in a process that capped nothing.
TEST_F(PoolTest, CreationWithAndWithoutASize)
{
    Session s;
    bdta3_coldata_pool *p = bdta3_coldata_pool_create(s.get(), 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sized, 0u);
    EXPECT_EQ(p->has_mutex, 1u);
    EXPECT_EQ(p->n_spare, 0u);
    EXPECT_EQ(p->kept[BDTA3_POOL_ROWID].count, 0u);
    bdta3_coldata_pool_free(s.get(), p);
    p = bdta3_coldata_pool_create(s.get(), 1, 4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sized, 1u);
    EXPECT_EQ(p->has_mutex, 0u);
    bdta3_coldata_pool_free(s.get(), p);
    bdta3_coldata_pool_free(s.get(), nullptr);
}

struct Reg {
    Session s;
    Tracker t;
    bdta3_owner owner{};
    bdta3_reginfo *reg = nullptr;
    Reg()
    {
        owner.ctx = s.get();
        owner.memobj = t.mo();
        reg = static_cast<bdta3_reginfo *>(t.alloc(nullptr, &t, sizeof(bdta3_reginfo), "", 0));
        memset(reg, 0, sizeof *reg);
    }
};

// Registration: the 513th goes to the extra list; replacement finds column
// data in both places, reports one it does not know, and a replacement
// that cannot be made leaves the slot and the record as they were; the
// release gives back every registered column data and the record.
TEST_F(PoolTest, RegistrationAndReplacement)
{
    Reg r;
    std::vector<bdta3_col> slots(515);
    for (uint32_t i = 0; i < 513; i++)
        ASSERT_EQ(bdta3_col_data_create(r.s.get(), r.t.mo(), r.reg, &slots[i],
                                        i % 2 == 0 ? NTYPE_VARCHAR : NTYPE_INT, 4),
                  0);
    EXPECT_EQ(r.reg->count, 512u);
    EXPECT_EQ(r.reg->n_extra, 1u);
    ASSERT_NE(r.reg->extra_head, nullptr);
    EXPECT_EQ(r.reg->extra_head, r.reg->extra_tail);
    EXPECT_EQ(r.reg->extra_head->data, slots[512].data);
    EXPECT_EQ(r.reg->slots[7], slots[7].data);

    struct Case {
        const char *name;
        uint32_t slot;
        int32_t want;
    };
    const Case cases[] = {{"in the slots", 3, 0}, {"on the extra list", 512, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        coldata *old = slots[k.slot].data;
        ASSERT_EQ(
            bdta3_col_data_recreate(r.s.get(), r.t.mo(), r.reg, &slots[k.slot], NTYPE_BIGINT, 6),
            k.want);
        EXPECT_NE(slots[k.slot].data, old);
        EXPECT_EQ(slots[k.slot].data->recreated, 1);
        EXPECT_EQ(slots[k.slot].data->capacity, 6u);
        bool found = false;
        for (uint16_t i = 0; i < r.reg->count; i++)
            found |= r.reg->slots[i] == slots[k.slot].data;
        found |= r.reg->extra_head->data == slots[k.slot].data;
        EXPECT_TRUE(found);
        // The old one is not freed by the replacement.
        bdta3_coldata_dealloc(&r.owner, old);
    }
    // Unknown to the record: -1, the new one in the slot all the same.
    ASSERT_EQ(bdta3_col_data_create_low(r.s.get(), r.t.mo(), &slots[513], NTYPE_INT, 2), 0);
    coldata *unknown = slots[513].data;
    EXPECT_EQ(bdta3_col_data_recreate(r.s.get(), r.t.mo(), r.reg, &slots[513], NTYPE_INT, 2), -1);
    EXPECT_NE(slots[513].data, unknown);
    bdta3_coldata_dealloc(&r.owner, unknown);
    bdta3_coldata_dealloc(&r.owner, slots[513].data);

    // A replacement whose creation fails at each of its allocations.
    for (uint64_t at : {1u, 2u, 3u}) {
        SCOPED_TRACE(at);
        bdta3_col before = slots[5];
        before.all_not_null = 1;
        slots[5].all_not_null = 1;
        size_t blocks = r.t.blocks();
        r.t.fail_at = r.t.allocs + at;
        EXPECT_EQ(bdta3_col_data_recreate(r.s.get(), r.t.mo(), r.reg, &slots[5], NTYPE_VARCHAR, 9),
                  -503);
        r.t.fail_at = 0;
        EXPECT_EQ(slots[5].data, before.data);
        EXPECT_EQ(slots[5].all_not_null, 1u);
        EXPECT_EQ(r.t.blocks(), blocks);
        EXPECT_EQ(r.reg->slots[5], before.data);
    }
    // A creation that fails is pushed and leaves nothing behind.
    size_t blocks = r.t.blocks();
    r.t.fail_at = r.t.allocs + 2;
    EXPECT_EQ(bdta3_col_data_create(r.s.get(), r.t.mo(), r.reg, &slots[514], NTYPE_INT, 4), -503);
    r.t.fail_at = 0;
    EXPECT_TRUE(r.s.has(-503, "bdta3_col_data_create"));
    EXPECT_EQ(r.t.blocks(), blocks);
    EXPECT_EQ(r.reg->n_extra, 1u);
    // A registration without a node is dropped; the column data is made.
    r.t.fail_at = r.t.allocs + 4; // record, flags, values, then the node
    EXPECT_EQ(bdta3_col_data_create(r.s.get(), r.t.mo(), r.reg, &slots[514], NTYPE_INT, 4), 0);
    r.t.fail_at = 0;
    EXPECT_EQ(r.reg->n_extra, 1u);
    EXPECT_NE(slots[514].data, nullptr);
    bdta3_coldata_dealloc(&r.owner, slots[514].data);
    // Strings past the local space of registered columns go with them.
    ASSERT_EQ(bdta3_set_str_from_str_with_len(r.s.get(), r.t.mo(), &slots[0], 0,
                                              std::string(300, 'x').c_str(), 300),
              0);
    bdta3_reginfo_free(&r.owner, r.reg);
    EXPECT_EQ(r.t.blocks(), 0u);
}

// Giving back: kept on its class's list while the given memory object has
// room (a spare node taken first), freed through the pool's memory object
// once it is full; a column data of no class is freed.
TEST_F(PoolTest, GivingBackWithAndWithoutRoom)
{
    Session s;
    bdta3_coldata_pool *pool = bdta3_coldata_pool_create_low(s.get(), nullptr, 0, 1u << 20);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->sized, 0u);
    // A pool with a small target: full once far past it.
    rt_memobj *room = rt_memobj_mem2_pool_create_low(s.get(), nullptr, "room", 65536, 65536, 65536,
                                                     0, 0, nullptr, __FILE__, __LINE__);
    ASSERT_NE(room, nullptr);
    ASSERT_NE(rt_memobj_has_enough_space(s.get(), room, 1024, nullptr), 0);

    bdta3_col a{}, b{}, c{}, d{};
    ASSERT_EQ(bdta3_coldata_alloc(s.get(), pool->memobj, &a, NTYPE_INT, 100), 0);
    ASSERT_EQ(bdta3_coldata_alloc(s.get(), pool->memobj, &b, NTYPE_ROWID, 100), 0);
    ASSERT_EQ(bdta3_coldata_alloc(s.get(), pool->memobj, &c, NTYPE_VARCHAR, 100), 0);
    ASSERT_EQ(bdta3_col_data_shell_create(s.get(), pool->memobj, &d, 60, 10), 0);
    // A spare node is taken before a new one.
    auto *spare = static_cast<coldata_node *>(
        pool->memobj->alloc(s.get(), pool->memobj->src, sizeof(coldata_node), __FILE__, __LINE__));
    memset(spare, 0, sizeof *spare);
    pool->spare_head = pool->spare_tail = spare;
    pool->n_spare = 1;
    EXPECT_EQ(bdta3_coldata_dealloc_low(s.get(), pool, room, a.data, 0), 0);
    EXPECT_EQ(pool->n_spare, 0u);
    EXPECT_EQ(pool->spare_head, nullptr);
    EXPECT_EQ(pool->kept[BDTA3_POOL_INT].count, 1u);
    EXPECT_EQ(pool->kept[BDTA3_POOL_INT].head, spare);
    EXPECT_EQ(spare->data, a.data);
    EXPECT_EQ(bdta3_coldata_dealloc_low(s.get(), pool, room, b.data, 0), 0);
    EXPECT_EQ(pool->kept[BDTA3_POOL_ROWID].count, 1u);
    EXPECT_EQ(pool->kept[BDTA3_POOL_ROWID].head->data, b.data);
    EXPECT_EQ(bdta3_coldata_dealloc_low(s.get(), pool, room, d.data, 0), 0);
    for (const bdta3_coldata_list &l : pool->kept)
        EXPECT_NE(l.head != nullptr ? l.head->data : nullptr, d.data);

    // Full: freed at once, the lists as they were.
    std::vector<void *> filler;
    for (int i = 0; i < 8; i++)
        filler.push_back(room->alloc(s.get(), room->src, 65536, __FILE__, __LINE__));
    ASSERT_EQ(rt_memobj_has_enough_space(s.get(), room, 1024, nullptr), 0);
    uint64_t used = rt_memobj_current_size_used(pool->memobj);
    EXPECT_EQ(bdta3_coldata_dealloc_low(s.get(), pool, room, c.data, 0), 0);
    EXPECT_EQ(pool->kept[BDTA3_POOL_STR].count, 0u);
    EXPECT_LE(rt_memobj_current_size_used(pool->memobj), used);
    rt_memobj_destroy(s.get(), room);
    bdta3_coldata_pool_free(s.get(), pool);
}

// Shell column data: the class's accessors and cleared flags; a value
// array only for strings (without local space), DEC 24 and 25 and ROWID.
TEST_F(PoolTest, ShellColumnData)
{
    struct Case {
        uint16_t type;
        bdta3_get_fn get;
        uint64_t values; // bytes of the value array, 0 for none
    };
    const Case cases[] = {
        {NTYPE_DEC, bdta3_get_dec, 0},
        {NTYPE_DEC4, bdta3_get_dec, 30 * 7 + 8},
        {NTYPE_DEC8, bdta3_get_dec, 30 * 7 + 8},
        {NTYPE_ROWID, bdta3_get_rowid, 16 * 7 + 8},
        {NTYPE_VARCHAR, bdta3_get_str, 16 * 7 + 8},
        {NTYPE_INT, bdta3_get_int, 0},
        {NTYPE_DATE, bdta3_get_datetime, 0},
        {4, nullptr, 0},
        {60, nullptr, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.type);
        Session s;
        Tracker t;
        bdta3_col slot{};
        slot.all_not_null = 1;
        ASSERT_EQ(bdta3_col_data_shell_create(s.get(), t.mo(), &slot, k.type, 7), 0);
        coldata *d = slot.data;
        EXPECT_EQ(slot.all_not_null, 0u);
        EXPECT_EQ(d->get, k.get);
        EXPECT_EQ(d->capacity, 7u);
        EXPECT_EQ(d->recreated, 0);
        EXPECT_EQ(std::vector<uint8_t>(d->null_flags, d->null_flags + 7),
                  std::vector<uint8_t>(7, 0));
        if (k.values == 0) {
            EXPECT_EQ(d->raw_values, nullptr);
        } else {
            ASSERT_NE(d->raw_values, nullptr);
            EXPECT_EQ(t.live[d->raw_values], k.values);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(d->values) % 8, 0u);
        }
        if (k.type == NTYPE_VARCHAR) {
            EXPECT_EQ(d->str_start, 16u * 7);
            EXPECT_EQ(d->str_end, 16u * 7);
            // Every string its own block.
            ASSERT_EQ(bdta3_set_str_from_str_with_len(s.get(), t.mo(), &slot, 2, "ab", 2), 0);
            EXPECT_EQ(bdta3_str_is_in_local(d, reinterpret_cast<colstr *>(d->values)[2].data), 0);
            t.free(nullptr, &t, reinterpret_cast<colstr *>(d->values)[2].data);
        }
        bdta3_owner owner{s.get(), t.mo()};
        bdta3_coldata_dealloc(&owner, d);
        EXPECT_EQ(t.blocks(), 0u);
        // Each allocation failing: -503, nothing left.
        for (uint64_t at : {1u, 2u, 3u}) {
            t.fail_at = t.allocs + at;
            int32_t rc = bdta3_col_data_shell_create(s.get(), t.mo(), &slot, k.type, 7);
            t.fail_at = 0;
            if (rc == 0) {
                EXPECT_EQ(at, k.values == 0 ? 3u : 4u);
                bdta3_coldata_dealloc(&owner, slot.data);
                continue;
            }
            EXPECT_EQ(rc, -503);
            EXPECT_EQ(slot.data, nullptr);
            EXPECT_TRUE(s.has(-503, "bdta3_col_data_shell_create"));
            EXPECT_EQ(t.blocks(), 0u);
        }
    }
}

} // namespace
} // namespace bdta3_pool_test
