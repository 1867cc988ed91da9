// The conversion tables: which pairs convert in each direction (the entries
// written out here a second time, from the lists of C types and slots), the
// slot rule, the dispatchers' refusals before any cell runs, and the layout
// of the application structures.
#include <gtest/gtest.h>
#include <stddef.h>

#include <sstream>
#include <string>

#include "wpi/conv/ctype_map.h"
#include "wpi/conv/dtype_ex.h"
#include "wv/wpi.h"

namespace ctype_map_test
{
namespace
{

// "0,1,3-5" -> bits.
uint64_t parse(const std::string &list)
{
    uint64_t m = 0;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.empty())
            continue;
        size_t dash = item.find('-');
        int lo = std::stoi(item.substr(0, dash));
        int hi = dash == std::string::npos ? lo : std::stoi(item.substr(dash + 1));
        for (int i = lo; i <= hi; ++i)
            m |= uint64_t(1) << i;
    }
    return m;
}

struct Row {
    const char *keys; // C types (C-to-server) or slots (server-to-C)
    const char *served;
};

// C type: slots with a cell.
const Row kC2d[] = {
    {"0", "0,1,2,3,5-12,14-23,28"},
    {"1,2,8,9", "0,1,2,3,5-11,13,19,20,21"},
    {"3,4,10,11", "0,1,2,3,5-11,13,19,20,21,28"},
    {"5,6,16", "0,1,2,3,5-11,19"},
    {"7", "0,1,2,3,5-11,13,19"},
    {"12", "0,1,2,3,5-12,14-19,24,26,28"},
    {"13", "0,1,2,14,16,19"},
    {"14", "0,1,2,15,16,19,22,23"},
    {"15", "0,1,2,14,15,16,19,22,23"},
    {"17,18", "0,1,2,3,5-11,19,20"},
    {"19-22", "0,1,2,3,5-11,19,21"},
    {"23", "0,1,2,19,20"},
    {"24-29", "0,1,2,19,21"},
    {"30", "0,1,2,3,5-20,22,23"},
    {"31", "12,24"},
    {"33", "12,24,26"},
    {"32", "25"},
    {"34", "27"},
};

// Slot: C types with a cell.
const Row kD2c[] = {
    {"0,1,2,19", "0-30"},
    {"3", "0-12,16,30"},
    {"5-11", "0-12,16-22,30"},
    {"12", "0,12,30,31,33"},
    {"13", "1,2,3,4,7-11,30"},
    {"14", "0,12,13,15,30"},
    {"15", "0,12,14,15,30"},
    {"16", "0,12-15,30"},
    {"17", "0,10,11,12,30"},
    {"18", "0,12,30"},
    {"20", "0-12,16,17,18,23"},
    {"21", "0-12,16,19-22,24-29"},
    {"22", "0,30"},
    {"23", "0,15,30"},
    {"24", "12,31,33"},
    {"25", "32"},
    {"26", "12,33"},
    {"27", "34"},
    {"28", "0,3,4,10,11,12"},
};

uint64_t served_by(const Row *rows, size_t n, int key)
{
    uint64_t m = 0;
    for (size_t i = 0; i < n; ++i)
        if ((parse(rows[i].keys) >> key) & 1)
            m |= parse(rows[i].served);
    return m;
}

TEST(ConversionTables, EntriesAreThoseListed)
{
    for (int c = 0; c < WPI_MAP_CTYPES; ++c) {
        uint64_t want = served_by(kC2d, std::size(kC2d), c);
        for (int s = 0; s < WPI_MAP_SLOTS; ++s)
            EXPECT_EQ(c2d_map[c * WPI_MAP_SLOTS + s] != nullptr, ((want >> s) & 1) != 0)
                << "C type " << c << " slot " << s;
    }
    for (int s = 0; s < WPI_MAP_SLOTS; ++s) {
        uint64_t want = served_by(kD2c, std::size(kD2c), s);
        bool batch_has_none = s == 12 || s == 13 || s == 19 || (s >= 24 && s <= 27);
        for (int c = 0; c < WPI_MAP_CTYPES; ++c) {
            bool listed = ((want >> c) & 1) != 0;
            EXPECT_EQ(d2c_map[s * WPI_MAP_CTYPES + c] != nullptr, listed)
                << "slot " << s << " C type " << c;
            EXPECT_EQ(d2c_map_ex[s * WPI_MAP_CTYPES + c] != nullptr, listed && !batch_has_none)
                << "batch slot " << s << " C type " << c;
        }
    }
}

TEST(ConversionTables, SlotRule)
{
    struct {
        int32_t type;
        int32_t slot;
    } const cases[] = {
        {0, 0},    {1, 1},    {2, 2},    {3, 3},    {4, -1},   {5, 5},   {13, 13},   {19, 19},
        {23, 23},  {24, -1},  {25, -1},  {26, 16},  {27, 23},  {28, 28}, {29, -1},   {54, -1},
        {117, 26}, {119, 24}, {120, -1}, {121, 25}, {122, 27}, {-1, -1}, {1002, -1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(wpi_ctype_slot(c.type), c.slot) << c.type;
        if (c.slot < 0) {
            // Never the cell of the slot that happens to share the number.
            for (int ct = 0; ct < WPI_MAP_CTYPES; ++ct) {
                EXPECT_EQ(wpi_c2d_lookup(ct, c.type), nullptr);
                EXPECT_EQ(wpi_d2c_lookup(c.type, ct), nullptr);
                EXPECT_EQ(wpi_d2c_ex_lookup(c.type, ct), nullptr);
            }
        }
    }
    // The nanosecond timestamps share the cells of their slots.
    EXPECT_EQ(wpi_d2c_lookup(26, WSQL_C_NCHAR), wpi_d2c_lookup(16, WSQL_C_NCHAR));
    EXPECT_EQ(wpi_d2c_lookup(27, WSQL_C_TIMESTAMP), wpi_d2c_lookup(23, WSQL_C_TIMESTAMP));
    // C types outside the tables.
    for (int ct : {-1, 35, 999, 1000, 1001, 1002, 1003}) {
        EXPECT_EQ(wpi_c2d_lookup(ct, 7), nullptr);
        EXPECT_EQ(wpi_d2c_lookup(7, ct), nullptr);
        EXPECT_EQ(wpi_d2c_ex_lookup(7, ct), nullptr);
    }
    // DEFAULT into INTERVAL DAY-TIME has no C-to-server cell.
    EXPECT_EQ(wpi_c2d_lookup(WSQL_C_DEFAULT, 21), nullptr);
}

TEST(ConversionTables, UnservedEntriesRefuse)
{
    // Entries whose cells come later answer as empty ones.
    for (int c = 0; c < WPI_MAP_CTYPES; ++c)
        for (int s = 0; s < WPI_MAP_SLOTS; ++s)
            if (c2d_map[c * WPI_MAP_SLOTS + s] == &wpi_c2d_unserved) {
                int64_t w = -9, uc = -9, ub = -9;
                char dst[8] = {};
                ASSERT_EQ(
                    c2d_map[c * WPI_MAP_SLOTS + s]("1", 1, dst, 8, nullptr, nullptr, &w, &uc, &ub),
                    WPI_ERR_NO_CONVERSION);
                EXPECT_EQ(w, -9);
            }
}

TEST(ApplicationStructures, Layout)
{
    EXPECT_EQ(offsetof(wpi_interval_struct, interval_sign), 4u);
    EXPECT_EQ(offsetof(wpi_interval_struct, intval), 8u);
    EXPECT_EQ(offsetof(wpi_interval_struct, intval.day_second.fraction), 24u);
    EXPECT_EQ(offsetof(wpi_timestamp_struct, fraction), 12u);
    EXPECT_EQ(offsetof(wpi_numeric_struct, val), 3u);
    EXPECT_EQ(WSQL_C_INTERVAL_MINUTE_TO_SECOND - 16, 13);
}

} // namespace
} // namespace ctype_map_test
