// The fixed widths the tuple records and the message values are read and
// written with, for every type code: the answers they have always given.
#include <gtest/gtest.h>

#include <map>

#include "dta/bdta3_internal.h"
#include "dta/tuple4_internal.h"
#include "wv/ntype.h"

namespace type_width_test
{
namespace
{

uint32_t width_of(const std::map<uint16_t, uint32_t> &widths, uint32_t code)
{
    auto it = widths.find(static_cast<uint16_t>(code));
    return it == widths.end() ? 0 : it->second;
}

TEST(TypeWidth, TupleRecordWidths)
{
    const std::map<uint16_t, uint32_t> widths = {
        {3, 1},   {5, 1},  {6, 2},   {7, 4},  {10, 4},  {13, 4}, {24, 4},  {29, 4},
        {8, 8},   {11, 8}, {16, 8},  {25, 8}, {14, 3},  {15, 5}, {20, 12}, {28, 12},
        {21, 24}, {22, 7}, {23, 10}, {26, 9}, {27, 11}, {52, 6},
    };
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        ntype t{};
        t.type = static_cast<uint16_t>(code);
        t.len = 40;
        // CHAR and BINARY take their declared length.
        uint32_t want = code == 0 || code == 17 ? 40 : width_of(widths, code);
        ASSERT_EQ(wv::tuple4i::fixed_width(&t), want) << code;
    }
}

TEST(TypeWidth, MessageValueWidths)
{
    // A BOOLEAN is one byte in a message; the DEC record forms, NULL and
    // B-tree pointers have no width there.
    const std::map<uint16_t, uint32_t> widths = {
        {3, 1},  {5, 1},  {13, 1}, {6, 2},   {7, 4},  {10, 4},  {8, 8},   {11, 8},  {16, 8},
        {14, 3}, {15, 5}, {22, 7}, {23, 10}, {26, 9}, {27, 11}, {20, 12}, {28, 12}, {21, 24},
    };
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        ASSERT_EQ(wv::dta::msg_width(static_cast<uint16_t>(code)), width_of(widths, code)) << code;
    }
}

} // namespace
} // namespace type_width_test
