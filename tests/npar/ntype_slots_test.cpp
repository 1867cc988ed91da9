// Measuring composite-value areas: slot counts, the object and string lists,
// and the limits.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "npar/dl_para.h"
#include "wv/mem_heap.h"
#include "wv/ntype_cast.h"
#include "wv/ntype_code.h"
#include "wv/ntype_slots.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"
#include "wv/wverr.h"

namespace ntype_slots_test
{
namespace
{

namespace P = wv::dl;

std::map<int32_t, int32_t> g_paras;

// Same override-then-default reader as the type-name tests, with its own override map.
int32_t test_reader(sess_ctx *ctx, int32_t index)
{
    auto it = g_paras.find(index);
    return it != g_paras.end() ? it->second : P::para_default(ctx, index);
}

ntype T(uint16_t code, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    t.prec = prec;
    return t;
}

// A record description over a list of field types.
struct Rec {
    std::vector<ntype_field> fields;
    ntype_field_list list{};
    ntype_record_desc desc{};
    explicit Rec(std::initializer_list<ntype> types) : fields(types.size())
    {
        size_t i = 0;
        for (const ntype &t : types)
            fields[i++].type = t;
        for (i = 0; i + 1 < fields.size(); i++)
            fields[i].next = &fields[i + 1];
        list.count = static_cast<uint32_t>(fields.size());
        list.first = fields.empty() ? nullptr : &fields[0];
        desc.fields = &list;
    }
    // A record descriptor whose desc points at this Rec's own description.
    ntype type() const
    {
        ntype t = T(NTYPE_RECORD);
        t.desc = const_cast<ntype_record_desc *>(&desc);
        return t;
    }
};

class Slots : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Library and error-system start-up run once per process, whatever the number of tests;
        // each test then gets a fresh error stack, parameters and heap.
        static const bool ready = [] {
            ucvt_init();
            return wverr_sys_init(1, 0) == 0;
        }();
        ASSERT_TRUE(ready);
        wverr_stk_init_ex(&ctx_, &stk_, 1);
        g_paras.clear();
        // 1024 slots' worth of stack and a 100-object limit keep the ordinary tests clear of both
        // limits; Limits lowers them on purpose.
        g_paras[P::PARA_VM_STACK_SIZE] = 1024;
        g_paras[P::PARA_NTYPE_MAX_OBJ_NUM] = 100;
        P::para_set_reader(test_reader);
        heap_ = mem_heap_create_low(&ctx_, nullptr, nullptr, 0, nullptr, __FILE__, __LINE__, 0);
        ASSERT_NE(heap_, nullptr);
    }
    void TearDown() override
    {
        mem_heap_free(&ctx_, heap_);
        P::para_set_reader(nullptr);
        wverr_stk_clear(&ctx_);
    }
    // Reads the list front to back, then checks the prev links and the count agree with that
    // order.
    static std::vector<uint32_t> slots(const ntype_pos_list &l)
    {
        std::vector<uint32_t> v;
        for (const ntype_pos_node *n = l.first; n != nullptr; n = n->next)
            v.push_back(n->slot);
        // The back links walk the same chain.
        size_t k = v.size();
        for (const ntype_pos_node *n = l.last; n != nullptr; n = n->prev)
            EXPECT_EQ(n->slot, v[--k]);
        EXPECT_EQ(l.count, v.size());
        return v;
    }
    // Resets the counter to the start slot and empties both lists, so each call measures from a
    // clean state.
    int32_t measure(const ntype &t, uint32_t start = 0)
    {
        next_ = start;
        objects_ = {};
        strings_ = {};
        return ntype_get_obj_off(&ctx_, &t, &next_, &objects_, &strings_, heap_);
    }
    // Code of the most recently pushed error, or 0 when nothing was pushed.
    int32_t top_code() const { return stk_.n_items > 0 ? stk_.items[stk_.n_items - 1].code : 0; }

    sess_ctx ctx_{};
    wverr_stk stk_{};
    mem_heap *heap_ = nullptr;
    uint32_t next_ = 0;
    ntype_pos_list objects_{}, strings_{};
};

TEST_F(Slots, RecordsAndStaticArrays)
{
    Rec rec{T(7, 4), T(2, 20), T(8, 8)};
    const ntype r = rec.type();
    // Thirteen slots: the INT takes one, the VARCHAR ten and the BIGINT two, matching the
    // VARCHAR(10) and BIGINT steps in Limits.
    EXPECT_EQ(ntype_get_length2(&r), 13u);
    ASSERT_EQ(measure(r), 0);
    EXPECT_EQ(next_, 13u);
    EXPECT_EQ(slots(strings_), (std::vector<uint32_t>{1}));
    EXPECT_TRUE(slots(objects_).empty());

    ntype_array_desc arr{"A", r, 0, 3};
    ntype s = T(NTYPE_SARR);
    s.desc = &arr;
    EXPECT_EQ(ntype_get_length2(&s), 39u);
    ASSERT_EQ(measure(s), 0);
    EXPECT_EQ(next_, 39u);
    // Each element repeats the record's 13 slots, so the string moves 1, 14, 27.
    EXPECT_EQ(slots(strings_), (std::vector<uint32_t>{1, 14, 27}));

    // Objects take one slot and are listed; a nested record goes on counting.
    ntype cls = T(NTYPE_CLASS), arr_t = T(NTYPE_ARR);
    Rec outer{cls, r, arr_t, T(12), T(14, 3)};
    const ntype o = outer.type();
    EXPECT_EQ(ntype_get_length2(&o), 1u + 13 + 1 + 10 + 3);
    ASSERT_EQ(measure(o, 5), 0);
    // From slot 5: class at 5, the nested record at 6..18 with its string at 7, the array at 19,
    // the BLOB at 20 listed as a string, and the DATE's three slots last, ending at 33.
    EXPECT_EQ(next_, 5u + 28);
    EXPECT_EQ(slots(objects_), (std::vector<uint32_t>{5, 19}));
    EXPECT_EQ(slots(strings_), (std::vector<uint32_t>{7, 20}));

    Rec empty{};
    // A record with no fields and one with no description both measure zero slots and succeed.
    const ntype e = empty.type(), nodesc = T(NTYPE_RECORD);
    EXPECT_EQ(ntype_get_length2(&e), 0u);
    EXPECT_EQ(ntype_get_length2(&nodesc), 0u);
    ASSERT_EQ(measure(nodesc), 0);
    EXPECT_EQ(next_, 0u);
}

TEST_F(Slots, Limits)
{
    // VM_STACK_SIZE 1: 1024 - 332 = 692 slots.
    g_paras[P::PARA_VM_STACK_SIZE] = 1;
    const ntype v = T(2, 10);
    // 682 + 10 reaches exactly 692, the limit, and still fits.
    EXPECT_EQ(measure(v, 682), 0);
    EXPECT_EQ(next_, 692u);
    EXPECT_EQ(measure(v, 683), -3530);
    EXPECT_EQ(next_, 683u);
    EXPECT_EQ(slots(strings_), (std::vector<uint32_t>{683})); // listed before the check
    EXPECT_EQ(top_code(), -3530);
    const ntype c = T(NTYPE_CLASS);
    EXPECT_EQ(measure(c, 692), -3530);
    EXPECT_TRUE(slots(objects_).empty()); // an object is listed only when it fits
    // A BIGINT takes two slots, so starting at 690 ends on the limit and 691 passes it.
    const ntype big = T(8, 8);
    EXPECT_EQ(measure(big, 690), 0);
    EXPECT_EQ(measure(big, 691), -3530);

    // NTYPE_MAX_OBJ_NUM 2: the third object fails; each enclosing level
    // pushes the code again.
    g_paras[P::PARA_VM_STACK_SIZE] = 1024;
    g_paras[P::PARA_NTYPE_MAX_OBJ_NUM] = 2;
    wverr_stk_clear(&ctx_);
    Rec three{c, c, c};
    Rec holder{three.type()};
    EXPECT_EQ(measure(holder.type()), -3524);
    EXPECT_EQ(slots(objects_), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(top_code(), -3524);
    EXPECT_STREQ(stk_.items[stk_.n_items - 1].func_name, "ntype_get_obj_off");

    // A static array stops at 65534 slots whatever the stack allows.
    g_paras[P::PARA_VM_STACK_SIZE] = 1 << 20;
    g_paras[P::PARA_NTYPE_MAX_OBJ_NUM] = 100000;
    // 40000 elements of a two-slot double would need far more than 65534 slots, so measuring stops
    // with -3530 and the counter at 65536.
    ntype_array_desc many{"M", T(11, 8), 0, 40000};
    ntype s = T(NTYPE_SARR);
    s.desc = &many;
    EXPECT_EQ(measure(s), -3530);
    EXPECT_EQ(next_, 65536u);
}

TEST_F(Slots, SelfReferringRecordEnds)
{
    ntype_field f{};
    ntype_field_list list{1, &f};
    ntype_record_desc desc{};
    desc.fields = &list;
    f.type = T(NTYPE_RECORD);
    f.type.desc = &desc;
    EXPECT_EQ(ntype_get_length2(&f.type), 0u);
    // The record contains itself, so measuring keeps descending until the slot limit stops it with
    // -3530 rather than running without end.
    EXPECT_EQ(measure(f.type), -3530);
}

// Allocator that always fails, so the heap can only use the buffer it is given.
void *no_alloc(sess_ctx *, void *, uint64_t, const char *, uint32_t)
{
    return nullptr;
}
int32_t no_free(sess_ctx *, void *, void *)
{
    return 0;
}

TEST_F(Slots, NodeAllocationFailureIsPushedByTheEnclosingLevel)
{
    rt_memobj failing{};
    failing.alloc = no_alloc;
    failing.free = no_free;
    // The heap has only this 512-byte buffer and the failing allocator, so list nodes run out
    // after a few objects.
    alignas(8) char buf[512];
    mem_heap *small =
        mem_heap_create_low(&ctx_, nullptr, &failing, sizeof buf, buf, __FILE__, __LINE__, 0);
    ASSERT_NE(small, nullptr);
    const ntype c = T(NTYPE_CLASS);
    Rec many{c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c,
             c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c};
    const ntype r = many.type();
    ntype_pos_list objects{}, strings{};
    uint32_t next = 0;
    // A lone member's failed allocation is returned without a push.
    EXPECT_EQ(ntype_get_obj_off(&ctx_, &c, &next, &objects, &strings, small), 0);
    EXPECT_EQ(stk_.n_items, 0u);
    // Forty classes outrun the buffer: some objects are listed, then the failed allocation returns
    // -503, which the record level pushes; the counter stops at the number listed.
    EXPECT_EQ(ntype_get_obj_off(&ctx_, &r, &next, &objects, &strings, small), -503);
    EXPECT_EQ(top_code(), -503);
    EXPECT_GT(objects.count, 1u);
    EXPECT_LT(objects.count, 41u);
    EXPECT_EQ(next, objects.count);
    mem_heap_free(&ctx_, small);
}

} // namespace
} // namespace ntype_slots_test
