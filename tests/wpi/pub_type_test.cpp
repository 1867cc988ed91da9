// Type tables and bound buffers: the tables as data over every code, the
// descriptor type fields, sizes, row addressing, length writes and folds.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "wpi/core/wpi_pub.h"
#include "wv/hash.h"
#include "wv/wv_codepage.h"

namespace pub_type_test
{
namespace
{

// Every code the tables may meet, and a margin around them.
std::vector<int32_t> all_codes()
{
    // Builds the probe list: every code from -3 to 130 (134 values), 995 to 1005 (11 values), then
    // -100 and both ends of the signed 32-bit range, 148 codes in all. Each table test below
    // checks every one of them, so a code missing from a table must still give that table's
    // default.
    std::vector<int32_t> v;
    for (int32_t c = -3; c <= 130; ++c) {
        v.push_back(c);
    }
    for (int32_t c = 995; c <= 1005; ++c) {
        v.push_back(c);
    }
    v.push_back(-100);
    v.push_back(INT32_MAX);
    v.push_back(INT32_MIN);
    return v;
}

// Both ends are inclusive, so range(3, 11) yields nine codes; a lo above hi yields an empty set.
std::set<int32_t> range(int32_t lo, int32_t hi)
{
    std::set<int32_t> s;
    for (int32_t c = lo; c <= hi; ++c) {
        s.insert(c);
    }
    return s;
}

// Unions the parts; a code listed in two parts appears once because the result is a set.
std::set<int32_t> join(std::initializer_list<std::set<int32_t>> parts)
{
    std::set<int32_t> s;
    for (const auto &p : parts) {
        s.insert(p.begin(), p.end());
    }
    return s;
}

TEST(TypeTables, PredicatesOverEveryCode)
{
    // One row per predicate: the function under test, the codes it singles out, and whether those
    // codes are the ones that give 1 or the ones that give 0.
    struct Pred {
        const char *name;
        std::function<int32_t(int32_t)> fn;
        std::set<int32_t> yes;
        bool inverted; // yes lists the codes that give 0
    } preds[] = {
        {"dtype_is_fix_len", wpi_dtype_is_fix_len,
         join({range(3, 11), range(14, 16), range(20, 23), range(26, 28), {54, 120}}), false},
        {"ctype_is_fix_len", wpi_ctype_is_fix_len,
         join({range(1, 11), range(13, 29), range(31, 34), {999, 1000, 1002}}), false},
        {"dtype_is_lob", wpi_dtype_is_lob, {12, 19}, false},
        {"is_sensitive_dtype", wpi_is_sensitive_dtype, {0, 1, 2}, false},
        {"is_type_unsigned", wpi_is_type_unsigned, range(5, 11), true},
        {"is_valid_c_type", wpi_is_valid_c_type, {999, 1000, 1001, 1003}, true},
        {"dtype_is_obj_low", wpi_dtype_is_obj_low, {117, 119, 121, 122}, false},
        {"ctype_is_obj", wpi_ctype_is_obj, range(31, 34), false},
        {"is_support_dtype(0)", [](int32_t t) { return wpi_is_support_dtype(t, 0); },
         join(
             {range(0, 3), range(5, 12), range(14, 23), range(26, 28), {54, 117}, range(119, 122)}),
         false},
        {"is_support_dtype(1)", [](int32_t t) { return wpi_is_support_dtype(t, 1); },
         join({range(0, 3), range(5, 23), range(26, 28), {54, 117}, range(119, 122)}), false},
    };
    for (const Pred &p : preds) {
        for (int32_t c : all_codes()) {
            bool listed = p.yes.count(c) != 0;
            // Listed XOR inverted picks the expected answer: for is_type_unsigned (inverted) code
            // 7 is listed and wants 0, while code 3 is unlisted and wants 1; for dtype_is_lob code
            // 12 wants 1 and every other code 0.
            int32_t want = (listed != p.inverted) ? 1 : 0;
            EXPECT_EQ(p.fn(c), want) << p.name << "(" << c << ")";
        }
    }
    // Pins wpi_is_need_data_len on sampled lengths: -2 and the values at or below -100 give 1,
    // while -1, -3, -99, zero and a positive length give 0.
    for (int64_t len : {-2LL, -100LL, -101LL, -5000LL}) {
        EXPECT_EQ(wpi_is_need_data_len(len), 1) << len;
    }
    for (int64_t len : {-1LL, -3LL, -99LL, 0LL, 5LL}) {
        EXPECT_EQ(wpi_is_need_data_len(len), 0) << len;
    }
    // Only sub-type 50 with codes 1 to 3 and sub-type 51 with codes 1 to 13 are valid; 49 and 52
    // accept no code, and code 0, -1 and 14 are rejected for all four.
    for (int32_t v : {49, 50, 51, 52}) {
        for (int32_t code = -1; code <= 14; ++code) {
            bool want = (v == 50 && code >= 1 && code <= 3) || (v == 51 && code >= 1 && code <= 13);
            EXPECT_EQ(wpi_is_valid_datetime_interval_sub_type(v, code), want ? 1 : 0)
                << v << " " << code;
        }
    }
    // The initializer order is type, length, scale, then the pointer and a last zero. Type 12
    // counts as an object only with scale 5 here, while 121 counts with scale 0.
    dtype_info blob_obj{12, 0, 5, nullptr, 0};
    dtype_info blob{12, 0, 0, nullptr, 0};
    dtype_info rec{121, 0, 0, nullptr, 0};
    EXPECT_EQ(wpi_dtype_is_obj(&blob_obj), 1);
    EXPECT_EQ(wpi_dtype_is_obj(&blob), 0);
    EXPECT_EQ(wpi_dtype_is_obj(&rec), 1);
}

TEST(TypeTables, MappingsOverEveryCode)
{
    for (int32_t c : all_codes()) {
        // C type to SQL type.
        static const std::pair<int32_t, int32_t> c2s[] = {
            {0, 2},  {1, 6},   {2, 6},   {3, 7},   {4, 7},   {5, 10},     {6, 11},  {7, 3},
            {8, 5},  {9, 5},   {10, 8},  {11, 8},  {12, 17}, {13, 14},    {14, 15}, {15, 16},
            {16, 9}, {31, 24}, {32, 25}, {33, 26}, {34, 27}, {1002, 1000}};
        // Default for C types with no table entry: codes 17 to 29 map to 100 plus their offset
        // from 17 (20 gives 103), and every other unlisted code gives 54. The scan below overrides
        // the default when the code is a key.
        int32_t want = c >= 17 && c <= 29 ? 100 + c - 17 : 54;
        for (auto [k, v] : c2s) {
            if (k == c) {
                want = v;
            }
        }
        EXPECT_EQ(wpi_ctype_dtype_mapping(c), want) << "ctype " << c;

        // Server type to C type (intervals below).
        static const std::pair<int32_t, int32_t> s2c[] = {
            {3, 7},   {5, 8},   {6, 1},   {7, 3},   {8, 10},     {9, 16},  {10, 5},
            {11, 6},  {12, 12}, {17, 12}, {18, 12}, {14, 13},    {15, 14}, {16, 15},
            {24, 31}, {25, 32}, {26, 33}, {27, 34}, {1000, 1002}};
        // Default for server types: 100 to 112 map to 17 plus the offset from 100 (105 gives 22),
        // everything else unlisted gives 0.
        want = c >= 100 && c <= 112 ? 17 + c - 100 : 0;
        for (auto [k, v] : s2c) {
            if (k == c) {
                want = v;
            }
        }
        // Types 20 and 21 are skipped here because their C type depends on the qualifier in the
        // scale word, which the loop after this one covers.
        if (c != 20 && c != 21) {
            EXPECT_EQ(wpi_dtype_ctype_mapping(c, 0), want) << "type " << c;
        }

        // Client slots.
        static const std::pair<int32_t, int32_t> slots[] = {{26, 16},  {27, 23},  {117, 26},
                                                            {119, 24}, {121, 25}, {122, 27}};
        // Client slots are the identity except for the six remapped codes, so out-of-range codes
        // such as INT32_MIN come back unchanged.
        want = c;
        for (auto [k, v] : slots) {
            if (k == c) {
                want = v;
            }
        }
        EXPECT_EQ(wpi_get_client_dtype(c), want) << "slot " << c;

        // Interval sub-codes.
        want = c >= 14 && c <= 16 ? c - 13 : c >= 100 && c <= 112 ? c - 99 : 0;
        // Server interval codes: 14 to 16 give 1 to 3, and 100 to 112 give 1 to 13 (109 gives 10);
        // all other codes give 0.
        EXPECT_EQ(wpi_get_interval_code_from_dtype(c), want) << c;
        // C-type interval codes: 13 to 15 give 1 to 3 and 17 to 29 give 1 to 13, one below the
        // server side's 14 and 100 starts.
        want = c >= 13 && c <= 15 ? c - 12 : c >= 17 && c <= 29 ? c - 16 : 0;
        EXPECT_EQ(wpi_get_interval_code_from_ctype(c), want) << c;

        // Searchability.
        std::set<int32_t> two =
            join({{3}, range(5, 11), range(14, 18), range(20, 23), range(26, 28)});
        // Four search classes: 12 alone gives 0, 19 alone gives 1, the listed set gives 2, and
        // every other code, including the out-of-range probes, gives 3.
        want = c == 12 ? 0 : c == 19 ? 1 : two.count(c) ? 2 : 3;
        EXPECT_EQ(wpi_dtype_search_type(c), want) << c;
    }
    // The interval C type by qualifier, in the scale word's bits 8 to 15.
    const int32_t by_qualifier[] = {17, 23, 18, 19, 24, 25, 26, 20, 27, 28, 21, 29, 22};
    // Qualifiers 0 to 12 index by_qualifier and 13 and 14 give 0. For q = 6 the scale word is 6 <<
    // 8 | 0x26 = 0x626, giving 26; type 20 carries 0x26 in the low byte and type 21 carries none,
    // so the low byte does not change the result.
    for (int32_t q = 0; q <= 14; ++q) {
        int32_t want = q <= 12 ? by_qualifier[q] : 0;
        EXPECT_EQ(wpi_dtype_ctype_mapping(20, q << 8 | 0x26), want) << q;
        EXPECT_EQ(wpi_dtype_ctype_mapping(21, q << 8), want) << q;
    }
    EXPECT_EQ(wpi_get_client_dtype(26), 16);
    EXPECT_EQ(wpi_get_client_dtype(4), 4);
}

TEST(TypeTables, ConciseTypeOfDatetimeAndIntervalCodes)
{
    // Kinds 3 to 5 yield C-type codes (sub-type 50 code 1 gives 13, sub-type 51 code 1 gives 17),
    // matching the C-side interval ranges above; kinds 1, 2 and 6 yield server codes (14 and 100).
    // Codes outside 1 to 3 for 50, or 1 to 13 for 51, and any code for 52, give 0.
    for (int32_t kind = 1; kind <= 6; ++kind) {
        bool app = kind >= 3 && kind <= 5;
        for (int32_t code = 0; code <= 14; ++code) {
            int32_t want50 = code >= 1 && code <= 3 ? (app ? 12 + code : 13 + code) : 0;
            int32_t want51 = code >= 1 && code <= 13 ? (app ? 16 + code : 99 + code) : 0;
            EXPECT_EQ(wpi_datetime_interval_2_concise_type(kind, 50, code), want50);
            EXPECT_EQ(wpi_datetime_interval_2_concise_type(kind, 51, code), want51);
            EXPECT_EQ(wpi_datetime_interval_2_concise_type(kind, 52, code), 0);
        }
    }
}

TEST(TypeSizes, CTypesAndConvertedValues)
{
    // Fixed C-type sizes; every C interval code 17 to 29 takes 28 bytes, the same length the
    // interval fold tests pass below.
    for (int32_t c : all_codes()) {
        int32_t want = 0;
        if (c == 1 || c == 2) {
            want = 2;
        } else if (c == 3 || c == 4 || c == 5) {
            want = 4;
        } else if (c == 6 || c == 10 || c == 11) {
            want = 8;
        } else if (c >= 7 && c <= 9) {
            want = 1;
        } else if (c == 13 || c == 14) {
            want = 6;
        } else if (c == 15) {
            want = 16;
        } else if (c == 16) {
            want = 19;
        } else if (c >= 17 && c <= 29) {
            want = 28;
        } else if ((c >= 31 && c <= 34) || c == 999 || c == 1000 || c == 1002) {
            want = 8;
        }
        EXPECT_EQ(wpi_get_fix_ctype_len(c), want) << c;
        // A fixed-size C type takes its size whatever the server type.
        if (wpi_ctype_is_fix_len(c)) {
            // Server type 19 and length 77 are arbitrary here: a fixed C type must return its own
            // size regardless.
            EXPECT_EQ(wpi_get_d2c_val_len(c, 19, 77), want) << c;
        }
    }
    // Sizes under C type 30 by server type: fixed types have a set size, while 12, 17 and 18 take
    // the length passed in (500 here); anything unlisted gives -1.
    const std::pair<int32_t, int64_t> by_server[] = {
        {3, 1},  {5, 1},   {6, 2},   {7, 4},   {10, 4},  {8, 8},   {11, 8},   {9, 19},   {14, 6},
        {15, 6}, {16, 16}, {26, 16}, {20, 28}, {21, 28}, {28, 12}, {12, 500}, {17, 500}, {18, 500}};
    for (int32_t t : all_codes()) {
        int64_t want = -1;
        for (auto [k, v] : by_server) {
            if (k == t) {
                want = v;
            }
        }
        EXPECT_EQ(wpi_get_d2c_val_len(30, t, 500), want) << "default " << t;
        // C type 12 also takes the passed length for server types 0, 1, 2 and 19, which give -1
        // under type 30.
        bool binary_extra = t == 0 || t == 1 || t == 2 || t == 19;
        EXPECT_EQ(wpi_get_d2c_val_len(12, t, 500), binary_extra ? 500 : want) << "binary " << t;
        // C type 0 yields -1 for every probed server type.
        EXPECT_EQ(wpi_get_d2c_val_len(0, t, 500), -1) << "char " << t;
    }
    // With length 3, server type 9 still reports its fixed 19, type 19 under C type 30 stays -1,
    // and under C type 12 it takes the 3.
    EXPECT_EQ(wpi_get_d2c_val_len(30, 9, 3), 19);
    EXPECT_EQ(wpi_get_d2c_val_len(30, 19, 3), -1);
    EXPECT_EQ(wpi_get_d2c_val_len(12, 19, 3), 3);
}

int32_t iv_scale(int32_t qualifier, int32_t lead, int32_t frac)
{
    // Packs an interval scale word: qualifier from bit 8 up, leading precision in bits 4 to 7,
    // fraction in bits 0 to 3; iv_scale(6, 2, 6) is 0x626.
    return qualifier << 8 | lead << 4 | frac;
}

TEST(TypeSizes, ColumnAndDisplaySizes)
{
    // Each case gives the descriptor fields and the expected column and display sizes. Worked
    // rows: type 16 with scale 6 grows from 19 to 26, and type 15 with scale 3 grows from 8 to 12
    // (size plus one plus scale). Type 9 with length 10 and scale 2 displays 12. A free type 9
    // displays 54 when dec2doub is set, the same as type 11, and 42 when it is not.
    struct Case {
        int32_t type, length, scale, dec2doub;
        int64_t column, display;
    } cases[] = {
        {3, 1, 0, 0, 1, 1},          {5, 1, 0, 0, 3, 4},
        {6, 2, 0, 0, 5, 6},          {7, 4, 0, 0, 10, 11},
        {8, 8, 0, 0, 19, 20},        {10, 4, 0, 0, 14, 54},
        {11, 8, 0, 0, 53, 54},       {14, 3, 0, 0, 10, 10},
        {15, 5, 0, 0, 8, 8},         {15, 5, 3, 0, 12, 12},
        {16, 8, 0, 0, 19, 19},       {16, 8, 6, 0, 26, 26},
        {26, 13, 9, 0, 29, 29},      {16, 8, 0x1006, 0, 26, 26},
        {22, 7, 3, 0, 27, 27},       {23, 10, 3, 0, 36, 36},
        {27, 13, 9, 0, 36, 36},      {28, 12, 0, 0, 12, 18},
        {9, 10, 2, 0, 10, 12},       {9, 38, 129, 0, 38, 42},
        {9, 0, 0, 1, 0, 54},         {9, 0, 0, 0, 0, 42},
        {17, 30, 0, 0, 30, 60},      {18, 30, 0, 0, 30, 60},
        {2, 8188, 0, 0, 8188, 8188}, {19, 2147483647, 0, 0, 2147483647, 2147483647},
        {117, 40, 0, 0, 40, 40},     {13, 1, 0, 0, 1, 1},
    };
    // Type 16 with scale 0x1006 matches scale 6, showing that bits above the low byte do not
    // change its sizes; types 17 and 18 display twice their length.
    for (const Case &c : cases) {
        dtype_info t{c.type, c.length, c.scale, nullptr, 0};
        EXPECT_EQ(wpi_get_column_size_by_dtype(&t), c.column) << c.type << "/" << c.scale;
        EXPECT_EQ(wpi_get_column_display_size_by_dtype(&t, c.dec2doub), c.display)
            << c.type << "/" << c.scale;
    }
    // Intervals by qualifier, leading precision 2, fraction 0 and 6.
    struct Iv {
        // For each qualifier: column size at fraction 0 and at fraction 6, both with leading
        // precision 2, and display size at fraction 6. Qualifiers 6, 9, 11 and 12 grow by seven
        // with the fraction (6: 11 to 18); the others do not. Qualifiers 13 and 40, past the
        // table, give 27 throughout.
        int32_t q;
        int64_t col0, col6, display;
    } ivs[] = {
        {0, 2, 2, 28},  {1, 5, 5, 40},   {2, 2, 2, 29},  {3, 2, 2, 27},    {4, 5, 5, 30},
        {5, 8, 8, 43},  {6, 11, 18, 56}, {7, 2, 2, 28},  {8, 5, 5, 41},    {9, 8, 15, 54},
        {10, 2, 2, 30}, {11, 5, 12, 53}, {12, 2, 9, 33}, {13, 27, 27, 27}, {40, 27, 27, 27},
    };
    // Types 20 and 21 must agree for every qualifier.
    for (const Iv &v : ivs) {
        for (int32_t type : {20, 21}) {
            dtype_info t0{type, 0, iv_scale(v.q, 2, 0), nullptr, 0};
            dtype_info t6{type, 0, iv_scale(v.q, 2, 6), nullptr, 0};
            EXPECT_EQ(wpi_get_column_size_by_dtype(&t0), v.col0) << v.q;
            EXPECT_EQ(wpi_get_column_size_by_dtype(&t6), v.col6) << v.q;
            EXPECT_EQ(wpi_get_column_display_size_by_dtype(&t6, 0), v.display) << v.q;
        }
    }
}

// dec2doub and limit are passed straight to wpi_dtype_2_desc_type; a limit of -1 leaves lengths
// uncapped in the cases below.
struct DescCase {
    const char *what;
    dtype_info type;
    int32_t dec2doub, limit;
    desc_type want;
};

// Compares the eight fields the cases spell out, in the order of the comment above the table.
bool same(const desc_type &a, const desc_type &b)
{
    return a.type == b.type && a.concise_type == b.concise_type && a.precision == b.precision &&
           a.scale == b.scale && a.datetime_interval_code == b.datetime_interval_code &&
           a.length == b.length && a.octet_length == b.octet_length &&
           a.datetime_interval_precision == b.datetime_interval_precision;
}

// Renders the same eight fields so a failure prints both descriptors side by side.
std::string show(const desc_type &d)
{
    return "type " + std::to_string(d.type) + " concise " + std::to_string(d.concise_type) +
           " prec " + std::to_string(d.precision) + " scale " + std::to_string(d.scale) + " code " +
           std::to_string(d.datetime_interval_code) + " len " + std::to_string(d.length) +
           " octet " + std::to_string(d.octet_length) + " ivprec " +
           std::to_string(d.datetime_interval_precision);
}

TEST(DescType, FromServerTypes)
{
    // Only the kind field of the class head is set: kind 4 turns type 119 into 26, kind 1 gives
    // 24, and a null head also gives 24.
    wpi_cls_desc_head collection{};
    collection.kind = 4;
    wpi_cls_desc_head plain_class{};
    plain_class.kind = 1;
    // {verbose, concise, precision, scale, code, length, octet, interval precision}
    const DescCase cases[] = {
        {"char", {0, 20, 0, nullptr, 0}, 0, -1, {1, 1, 20, 0, 0, 20, 20, 0}},
        {"char 1", {1, 20, 0, nullptr, 0}, 0, -1, {1, 1, 20, 0, 0, 20, 20, 0}},
        {"varchar", {2, 8188, 0, nullptr, 0}, 0, -1, {2, 2, 8188, 0, 0, 8188, 8188, 0}},
        {"varchar capped", {2, 8188, 0, nullptr, 0}, 0, 100, {2, 2, 100, 0, 0, 100, 100, 0}},
        {"varchar cap 9", {2, 8188, 9, nullptr, 0}, 0, 100, {2, 2, 100, 0, 0, 100, 100, 0}},
        {"varchar cap above", {2, 50, 0, nullptr, 0}, 0, 100, {2, 2, 50, 0, 0, 50, 50, 0}},
        {"varchar other scale",
         {2, 8188, 3, nullptr, 0},
         0,
         100,
         {2, 2, 8188, 0, 0, 8188, 8188, 0}},
        {"varchar as char", {2, 30, 8, nullptr, 0}, 0, 10, {1, 1, 30, 0, 0, 30, 30, 0}},
        {"bfile", {2, 512, 6, nullptr, 0}, 0, 100, {1000, 1000, 512, 0, 0, 512, 512, 0}},
        {"bit", {3, 1, 0, nullptr, 0}, 0, -1, {3, 3, 1, 0, 0, 1, 1, 0}},
        {"tinyint", {5, 1, 0, nullptr, 0}, 0, -1, {5, 5, 3, 0, 0, 3, 1, 0}},
        {"smallint", {6, 2, 0, nullptr, 0}, 0, -1, {6, 6, 5, 0, 0, 5, 2, 0}},
        {"int", {7, 4, 0, nullptr, 0}, 0, -1, {7, 7, 10, 0, 0, 10, 4, 0}},
        {"bigint", {8, 8, 0, nullptr, 0}, 0, -1, {8, 8, 19, 0, 0, 19, 8, 0}},
        {"dec", {9, 10, 2, nullptr, 0}, 0, -1, {9, 9, 10, 2, 0, 10, 12, 0}},
        {"dec float", {9, 38, 129, nullptr, 0}, 0, -1, {9, 9, 38, 129, 0, 38, 42, 0}},
        {"dec free as double", {9, 0, 0, nullptr, 0}, 1, -1, {11, 11, 53, 0, 0, 53, 8, 0}},
        {"dec free", {9, 0, 0, nullptr, 0}, 0, -1, {9, 9, 0, 0, 0, 0, 42, 0}},
        {"real", {10, 4, 0, nullptr, 0}, 0, -1, {10, 10, 24, 0, 0, 24, 4, 0}},
        {"double", {11, 8, 0, nullptr, 0}, 0, -1, {11, 11, 53, 0, 0, 53, 8, 0}},
        {"blob",
         {12, 2147483647, 0, nullptr, 0},
         0,
         -1,
         {12, 12, 32767, 0, 0, 2147483647, 2147483647, 0}},
        {"varbinary past the precision field",
         {18, 40000, 0, nullptr, 0},
         0,
         -1,
         {18, 18, 32767, 0, 0, 40000, 40000, 0}},
        {"blob object", {12, 100, 5, &plain_class, 0}, 0, -1, {24, 24, 100, 0, 0, 100, 100, 0}},
        {"boolean", {13, 1, 0, nullptr, 0}, 0, -1, {13, 13, 10, 0, 0, 10, 1, 0}},
        {"date", {14, 3, 0, nullptr, 0}, 0, -1, {50, 14, 0, 0, 1, 10, 3, 0}},
        {"time", {15, 5, 3, nullptr, 0}, 0, -1, {50, 15, 3, 3, 2, 12, 5, 0}},
        {"timestamp", {16, 8, 6, nullptr, 0}, 0, -1, {50, 16, 6, 6, 3, 26, 8, 0}},
        {"timestamp 9", {26, 13, 9, nullptr, 0}, 0, -1, {50, 16, 9, 9, 3, 29, 13, 0}},
        {"binary", {17, 30, 0, nullptr, 0}, 0, -1, {17, 17, 30, 0, 0, 30, 30, 0}},
        {"varbinary", {18, 30, 0, nullptr, 0}, 0, -1, {18, 18, 30, 0, 0, 30, 30, 0}},
        {"text", {19, 100, 0, nullptr, 0}, 0, -1, {19, 19, 100, 0, 0, 100, 100, 0}},
        {"rowid", {28, 12, 0, nullptr, 0}, 0, -1, {28, 28, 12, 0, 0, 12, 12, 0}},
        {"day to second",
         {21, 24, iv_scale(6, 2, 6), nullptr, 0},
         0,
         -1,
         {51, 109, 6, 6, 10, 18, 24, 2}},
        {"year to month",
         {20, 12, iv_scale(1, 4, 0), nullptr, 0},
         0,
         -1,
         {51, 106, 0, 0, 7, 7, 12, 4}},
        {"second", {21, 24, iv_scale(12, 3, 5), nullptr, 0}, 0, -1, {51, 105, 5, 5, 6, 9, 24, 3}},
        {"hour", {21, 24, iv_scale(7, 2, 5), nullptr, 0}, 0, -1, {51, 103, 0, 0, 4, 2, 24, 2}},
        {"minute to second",
         {21, 24, iv_scale(11, 2, 4), nullptr, 0},
         0,
         -1,
         {51, 112, 4, 4, 13, 10, 24, 2}},
        {"time tz", {22, 7, 3, nullptr, 0}, 0, -1, {22, 22, 3, 3, 0, 27, 7, 0}},
        {"timestamp tz", {23, 10, 6, nullptr, 0}, 0, -1, {23, 23, 6, 6, 0, 36, 10, 0}},
        {"timestamp 9 tz", {27, 15, 9, nullptr, 0}, 0, -1, {23, 23, 9, 9, 0, 36, 15, 0}},
        {"class", {119, 50, 0, &plain_class, 0}, 0, -1, {24, 24, 50, 0, 0, 50, 50, 0}},
        {"collection class", {119, 50, 0, &collection, 0}, 0, -1, {26, 26, 50, 0, 0, 50, 50, 0}},
        {"class without description",
         {119, 50, 0, nullptr, 0},
         0,
         -1,
         {24, 24, 50, 0, 0, 50, 50, 0}},
        {"array", {117, 40, 0, nullptr, 0}, 0, -1, {26, 26, 40, 0, 0, 40, 40, 0}},
        {"cursor", {120, 8, 0, nullptr, 0}, 0, -1, {119, 119, 8, 0, 0, 8, 8, 0}},
        {"record", {121, 40, 0, nullptr, 0}, 0, -1, {25, 25, 40, 0, 0, 40, 40, 0}},
        {"sarray", {122, 40, 0, nullptr, 0}, 0, -1, {27, 27, 40, 0, 0, 40, 40, 0}},
        {"unknown", {54, 3, 0, nullptr, 0}, 0, -1, {2, 2, 8188, 0, 0, 8188, 8188, 0}},
        {"bad qualifier",
         {21, 24, iv_scale(13, 2, 6), nullptr, 0},
         0,
         -1,
         {2, 2, 8188, 0, 0, 8188, 8188, 0}},
    };
    // Worked rows: "day to second" has qualifier 6, so interval code 10 and concise 99 + 10 = 109,
    // with length 2 + 1 + 6 = 18 and interval precision 2 from the lead. "hour" (qualifier 7)
    // keeps scale 0 and length 2 despite fraction 5. The limit caps varchar 8188 to 100 with scale
    // 0 or 9 but not 3; scale 8 turns it to type 1 and scale 6 to 1000. Precision reads 32767 at
    // lengths 40000 and 2147483647. Unknown type 54 and qualifier 13 fall back to varchar 8188.
    for (const DescCase &c : cases) {
        desc_type got;
        // Filling the output with 0x5A first makes a field the call leaves unwritten fail the
        // comparison instead of matching a zero by chance.
        memset(&got, 0x5A, sizeof got);
        wpi_dtype_2_desc_type(&c.type, &got, c.dec2doub, c.limit);
        EXPECT_TRUE(same(got, c.want))
            << c.what << ": " << show(got) << "\n  want " << show(c.want);
    }
}

// ---- Bound buffers -----------------------------------------------------------

TEST(BoundRows, ColumnWise)
{
    // Stride 0 lays rows out column-wise: each array advances by its own element size, 4 bytes for
    // the data (from octet_length) and 8 for the length arrays.
    int32_t data[5] = {10, 11, 12, 13, 14};
    int64_t ind[5] = {0, -1, 0, 0, 0};
    int64_t oct[5] = {4, 4, 4, 4, 4};
    int64_t ret[5] = {};
    ad_rec rec{};
    rec.data_ptr = data;
    rec.ind_ptr = ind;
    rec.oct_len_ptr = oct;
    rec.ret_len_ptr = ret;
    rec.dtype.concise_type = 3;
    rec.dtype.octet_length = sizeof(int32_t);
    void *d = nullptr;
    int64_t len = 0;
    // Row 2 sits 2 × 4 bytes past the data pointer, and its indicator 0 lets the octet length 4
    // through as the result.
    EXPECT_EQ(wpi_get_nth_row_ad_data(&rec, 0, 0, 2, 0, &d, &len), 4);
    EXPECT_EQ(d, &data[2]); // 2 x element length after the data pointer
    // Row 1's indicator of -1 is returned as the result and written to the length.
    EXPECT_EQ(wpi_get_nth_row_ad_data(&rec, 0, 0, 1, 0, &d, &len), -1);
    EXPECT_EQ(len, -1);
    int64_t *i = nullptr, *o = nullptr, *s = nullptr;
    int64_t el = 0;
    wpi_get_nth_row_ad_data_ptr(&rec, 0, 0, 2, 0, &d, &el, &i, &o, &s);
    EXPECT_EQ(d, &data[2]);
    EXPECT_EQ(el, 4);
    // The indicator advances by its own 8-byte elements: row 2 is 16 bytes in.
    EXPECT_EQ(reinterpret_cast<char *>(i) - reinterpret_cast<char *>(ind), 16);
    EXPECT_EQ(o, &oct[2]);
    EXPECT_EQ(s, &ret[2]);
    // A bind offset moves every address by the same bytes.
    wpi_get_nth_row_ad_data_ptr(&rec, 0, 0, 1, 8, &d, &el, &i, &o, &s);
    EXPECT_EQ(d, &data[3]);
    EXPECT_EQ(i, &ind[2]);
    EXPECT_EQ(s, &ret[2]);
}

TEST(BoundRows, RowWiseWithOffset)
{
    // Each row is 32 bytes (two 8-byte integers and 16 characters); that size is passed as the row
    // stride.
    struct Row {
        int64_t ind;
        int64_t len;
        char text[16];
    };
    Row rows[4] = {{0, 3, "abc"}, {0, 5, "hello"}, {-1, 9, "x"}, {0, 2, "zz"}};
    ad_rec rec{};
    rec.dtype.concise_type = 0;
    rec.dtype.octet_length = 16;
    // Pointers of row 0 as a template; the offset moves them to another array.
    Row shadow[4];
    rec.data_ptr = shadow[0].text;
    rec.ind_ptr = &shadow[0].ind;
    rec.oct_len_ptr = &shadow[0].len;
    // The byte distance from shadow to rows, added to each shadow-based pointer, lands on the same
    // field in rows; for row r the stride adds r × 32 on top.
    int64_t offset = reinterpret_cast<char *>(rows) - reinterpret_cast<char *>(shadow);
    for (int r = 0; r < 4; ++r) {
        void *d = nullptr;
        int64_t len = 0;
        // Row 2's indicator -1 is the result; the other rows return their stored length field, not
        // the text's measured length.
        int64_t got = wpi_get_nth_row_ad_data(&rec, sizeof(Row), 0, r, offset, &d, &len);
        EXPECT_EQ(d, rows[r].text) << r;
        EXPECT_EQ(got, rows[r].ind == -1 ? -1 : rows[r].len) << r;
    }
    // An indicator array of its own stride beside row-wise data: a null row
    // reads -1, the others measure their text (no length element).
    int64_t inds[4] = {0, 0, -1, 0};
    rec.data_ptr = rows[0].text;
    rec.ind_ptr = inds;
    rec.oct_len_ptr = nullptr;
    for (int r = 0; r < 4; ++r) {
        int64_t len = 0;
        // With no length pointer, rows 0, 1 and 3 measure 3, 5 and 2 from the text; a null data
        // out pointer is accepted.
        wpi_get_nth_row_ad_data(&rec, sizeof(Row), 8, r, 0, nullptr, &len);
        EXPECT_EQ(len, r == 2 ? -1 : int64_t(strlen(rows[r].text))) << r;
    }
}

TEST(BoundRows, LengthFromTheData)
{
    // No indicator or length pointers here, so the length is taken from the data itself: text to
    // its terminator, binary up to its first zero byte (2 here), and UTF-16 "abcd" as 4 units × 2
    // = 8 bytes. A fixed C type (3) and a null data pointer both give 0.
    char text[] = "hello";
    uint8_t binary[] = {1, 2, 0, 4};
    char16_t wide[] = u"abcd";
    struct Case {
        int32_t ctype;
        int32_t code_page;
        void *data;
        int64_t want;
    } cases[] = {
        {0, PG_UTF8, text, 5}, {12, PG_UTF8, binary, 2}, {0, PG_UTF16, wide, 8},
        {3, PG_UTF8, text, 0}, {0, PG_UTF8, nullptr, 0},
    };
    for (const Case &c : cases) {
        ad_rec rec{};
        rec.data_ptr = c.data;
        rec.dtype.concise_type = int16_t(c.ctype);
        rec.dtype.octet_length = 16;
        rec.text_code = c.code_page;
        // Starting at -5 proves the call writes the length even when it is 0.
        int64_t len = -5;
        EXPECT_EQ(wpi_get_nth_row_ad_data(&rec, 0, 0, 0, 0, nullptr, &len), c.want) << c.ctype;
        EXPECT_EQ(len, c.want);
    }
    // The same pointer for indicator and length: that element is the length.
    int64_t both[2] = {7, -1};
    // Indicator and length share one array: row 0 returns its element 7 as the length, row 1
    // returns its -1 as null, and a null length out pointer is accepted.
    ad_rec rec{};
    rec.data_ptr = text;
    rec.ind_ptr = both;
    rec.oct_len_ptr = both;
    rec.dtype.octet_length = 16;
    EXPECT_EQ(wpi_get_nth_row_ad_data(&rec, 0, 0, 0, 0, nullptr, nullptr), 7);
    EXPECT_EQ(wpi_get_nth_row_ad_data(&rec, 0, 0, 1, 0, nullptr, nullptr), -1);
    // Only an octet-length pointer.
    int64_t oct[1] = {3};
    // With only an octet-length pointer, its element is the result.
    rec.ind_ptr = nullptr;
    rec.oct_len_ptr = oct;
    EXPECT_EQ(wpi_get_nth_row_ad_data(&rec, 0, 0, 0, 0, nullptr, nullptr), 3);
}

TEST(BoundRows, LengthWrites)
{
    // Each case picks which of the three arrays exist and whether indicator and length share one
    // array. The expected values show the rules: a length writes 0 to a separate indicator and
    // itself to the length, -1 writes only the indicator, the shared array gets the raw length,
    // and the third array gets 77 whenever present.
    struct Case {
        bool same;
        bool with_ind, with_oct, with_second;
        int64_t len;
        int64_t ind, oct, second; // element 2 afterwards (-9: untouched)
    } cases[] = {
        {false, true, true, true, 25, 0, 25, 77},    {false, true, true, true, -1, -1, -9, 77},
        {false, false, true, false, 25, -9, 25, -9}, {false, true, false, false, 25, 0, -9, -9},
        {false, false, true, false, -1, -9, -9, -9}, {true, true, true, false, 25, 25, 25, -9},
        {true, true, true, true, -1, -1, -1, 77},
    };
    for (const Case &c : cases) {
        int64_t ind[3] = {-9, -9, -9}, oct[3] = {-9, -9, -9}, second[3] = {-9, -9, -9};
        int64_t *ip = c.with_ind ? ind : nullptr;
        int64_t *op = c.same ? ip : (c.with_oct ? oct : nullptr);
        int64_t *sp = c.with_second ? second : nullptr;
        // Writes element 2 of each array given, so elements 0 and 1 must keep their -9.
        wpi_set_ind_oct_len_ex(c.len, 77, ip, op, sp, 2);
        EXPECT_EQ(ind[2], c.ind) << c.len << " same " << c.same;
        if (!c.same) {
            EXPECT_EQ(oct[2], c.oct) << c.len;
        }
        EXPECT_EQ(second[2], c.second) << c.len;
        // Other elements stay.
        EXPECT_EQ(ind[0], -9);
        EXPECT_EQ(oct[1], -9);
    }
    // The plain form writes single values: indicator 0 and length 12.
    int64_t i = -9, o = -9;
    wpi_set_ind_oct_len(12, 0, &i, &o, nullptr);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(o, 12);
}

TEST(ParamFolds, ByCType)
{
    // Each case feeds one C type and its value to the fold. Text hashes its bytes (WPI_NTS
    // measures 5), binary hashes only the bytes given, and length -1 folds to 0. Signed integers
    // are sign-extended into 32 bits, a float folds to its raw bits, and ctype 10 adds its two
    // 32-bit halves (5 + 7 = 12), as ctype 6 does for a double.
    const char text[] = "Hello";
    int16_t s16 = -2;
    uint16_t u16 = 65535;
    int32_t s32 = -5;
    float f = 1.5f;
    int64_t s64 = 0x0000000500000007LL;
    double dbl = 2.0;
    uint8_t bit = 7;
    int8_t tiny = -3;
    uint8_t utiny = 200;
    wpi_date_struct date{2026, 12, 14};
    wpi_time_struct time{13, 5, 9};
    wpi_timestamp_struct ts{2026, 12, 14, 13, 5, 9, 999};
    wpi_numeric_struct num{};
    num.val[0] = 1;
    num.val[1] = 2;
    num.val[4] = 9;
    // The raw bit patterns of the double and the float are copied out to build their expected
    // folds.
    uint64_t dbits;
    memcpy(&dbits, &dbl, 8);
    uint32_t fbits;
    memcpy(&fbits, &f, 4);
    struct Case {
        int32_t ctype;
        const void *value;
        int64_t len;
        uint32_t want;
    } cases[] = {
        {0, text, 5, hash_get_fold_ex(text, 5)},
        {0, text, WPI_NTS, hash_get_fold_ex(text, 5)},
        {12, text, 3, hash_get_fold_ex(text, 3)},
        {0, text, -1, 0},
        {1, &s16, 2, uint32_t(-2)},
        {2, &u16, 2, 65535},
        {3, &s32, 4, uint32_t(-5)},
        {5, &f, 4, fbits},
        {10, &s64, 8, 12},
        {6, &dbl, 8, uint32_t(dbits) + uint32_t(dbits >> 32)},
        {7, &bit, 1, 1},
        {8, &tiny, 1, uint32_t(-3)},
        {9, &utiny, 1, 200},
        {13, &date, 6, uint32_t(2026 | 12 | 14)},
        {14, &time, 6, uint32_t(13 | 5 | 9)},
        {15, &ts, 16, uint32_t(2026 | 12 | 14 | 13 | 5 | 9)},
        {16, &num, 19, 0x00000201u},
        {30, &s32, 4, 0},
        {1002, &s32, 4, 0},
        {3, nullptr, 4, 0},
    };
    // Further expected values: the bit byte folds to 1, and date, time and timestamp fold to the
    // OR of their fields, with the timestamp's fraction left out. The numeric folds to 0x201,
    // val[0] in the low byte and val[1] in the next, with val[4] not counted. C types 30 and 1002
    // and a null value give 0.
    for (const Case &c : cases) {
        EXPECT_EQ(wpi_get_param_val_fold(c.ctype, c.value, c.len), c.want) << c.ctype;
    }
    // Intervals: sign plus the OR of the kind's fields.
    wpi_interval_struct iv{};
    // Sign 1 is added to every interval fold. The day-second fields are distinct powers of two, so
    // the OR shows exactly which fields count, and the fraction 999 never does.
    iv.interval_sign = 1;
    iv.intval.day_second = {3, 4, 8, 16, 999};
    const uint32_t d = 3, h = 4, m = 8, s = 16;
    const std::pair<int32_t, uint32_t> ds_folds[] = {{19, 1 + d},
                                                     {20, 1 + h},
                                                     {21, 1 + m},
                                                     {22, 1 + s},
                                                     {24, 1 + (d | h)},
                                                     {25, 1 + (d | h | m)},
                                                     {26, 1 + (d | h | m | s)},
                                                     {27, 1 + (h | m)},
                                                     {28, 1 + (h | m | s)},
                                                     {29, 1 + (m | s)}};
    // interval_type is set to the C type minus 16 before each call; C type 26 folds to 1 + (3 | 4
    // | 8 | 16) = 32.
    for (auto [ctype, want] : ds_folds) {
        iv.interval_type = ctype - 16;
        EXPECT_EQ(wpi_get_param_val_fold(ctype, &iv, 28), want) << ctype;
    }
    // Year-month: C type 17 folds the year (6), 18 the month (3), and 23 both, giving 1 + (5 | 2)
    // = 8.
    iv.intval.year_month = {5, 2};
    EXPECT_EQ(wpi_get_param_val_fold(17, &iv, 28), 1u + 5);
    EXPECT_EQ(wpi_get_param_val_fold(18, &iv, 28), 1u + 2);
    EXPECT_EQ(wpi_get_param_val_fold(23, &iv, 28), 1u + (5 | 2));
}

} // namespace
} // namespace pub_type_test
