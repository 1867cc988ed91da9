// String cells of composite-value areas, set up and cleared in place.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <vector>

#include "dop_support.h"
#include "wv/nstr.h"
#include "wv/ntype_cast.h"
#include "wv/ntype_code.h"
#include "wv/ntype_slots.h"

namespace ntype_comp_test
{
namespace
{

namespace P = wv::dl;

int32_t limits(sess_ctx *ctx, int32_t index)
{
    if (index == P::PARA_VM_STACK_SIZE)
        return 1024;
    if (index == P::PARA_NTYPE_MAX_OBJ_NUM)
        return 100;
    return P::para_default(ctx, index);
}

class CompCells : public doptest::DlTest
{
  protected:
    void SetUp() override
    {
        DlTest::SetUp();
        P::para_set_reader(limits);
    }
};

ntype T(uint16_t code, uint16_t len = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    return t;
}

TEST_F(CompCells, InitThenFillThenClear)
{
    doptest::Tracker mo;
    doptest::Session s;
    // RECORD (INTEGER, VARCHAR, BIGINT, VARCHAR): cells at slots 1 and 13.
    ntype_field f[4]{};
    f[0].type = T(7, 4);
    f[1].type = T(2, 100);
    f[2].type = T(8, 8);
    f[3].type = T(2, 100);
    for (int i = 0; i < 3; i++)
        f[i].next = &f[i + 1];
    ntype_field_list list{4, &f[0]};
    ntype_record_desc desc{};
    desc.fields = &list;
    ntype rec = T(NTYPE_RECORD);
    rec.desc = &desc;
    ASSERT_EQ(ntype_get_length2(&rec), 23u);

    std::vector<uint64_t> area(23, 0xA5A5A5A5A5A5A5A5ull);
    const uint32_t cells[] = {1, 13};
    ntype_static_comp_init_data(nullptr, mo.mo(), 2, cells, area.data(), 1);
    for (uint32_t slot : cells) {
        auto *c = reinterpret_cast<nstr *>(&area[slot]);
        EXPECT_EQ(c->flag, 0u);
        EXPECT_EQ(c->len, 0u);
        EXPECT_EQ(c->data, c->buf);
        EXPECT_EQ(c->memobj, mo.mo());
    }
    ntype_static_comp_init_data(nullptr, mo.mo(), 2, cells, area.data(), 0);
    EXPECT_EQ(reinterpret_cast<nstr *>(&area[1])->memobj, nullptr);
    ntype_static_comp_init_data(nullptr, mo.mo(), 2, cells, nullptr, 1); // no area: nothing

    // All NULL: nothing to clear, nothing freed.
    ntype_static_comp_clear_data(s.get(), mo.mo(), &rec, area.data());
    EXPECT_TRUE(mo.live.empty());

    // Long values own memory; clearing by type gives every block back.
    std::string longer(200, 'x');
    for (uint32_t slot : cells) {
        auto *c = reinterpret_cast<nstr *>(&area[slot]);
        ASSERT_EQ(nstr_assign_const(s.get(), mo.mo(), c, longer.c_str()), 0);
    }
    EXPECT_EQ(mo.live.size(), 2u);
    ntype_static_comp_clear_data(s.get(), mo.mo(), &rec, area.data());
    EXPECT_TRUE(mo.live.empty());
    for (uint32_t slot : cells)
        EXPECT_EQ(reinterpret_cast<nstr *>(&area[slot])->len, 0u);
    // The members between the cells are untouched.
    EXPECT_EQ(area[0], 0xA5A5A5A5A5A5A5A5ull);
    EXPECT_EQ(area[11], 0xA5A5A5A5A5A5A5A5ull);

    // By slot list, with the cell's own memory object first.
    doptest::Tracker own;
    auto *c = reinterpret_cast<nstr *>(&area[13]);
    ASSERT_EQ(nstr_assign_const(s.get(), own.mo(), c, longer.c_str()), 0);
    c->memobj = own.mo();
    ntype_static_comp_clear_data_2(s.get(), mo.mo(), 1, &cells[1], area.data());
    EXPECT_TRUE(own.live.empty());
    EXPECT_EQ(mo.bad_frees, 0u);
}

} // namespace
} // namespace ntype_comp_test
