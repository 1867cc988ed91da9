// Data-layer settings, host callbacks and type codes.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "npar/dl_para.h"
#include "npar/ntype_fixed.h"
#include "wv/dta_var.h"
#include "wv/ntype_code.h"

namespace npar_test
{
namespace
{

// Keeps the process-wide records as they were around each test.
class DlGlobals : public ::testing::Test
{
  protected:
    // SetUp copies both process-wide records by value before each test. TearDown copies them back,
    // so a test may rewrite settings or hook slots without leaking the change into later tests.
    void SetUp() override
    {
        var_ = global_dta_var;
        hook_ = global_dta_hook;
    }
    // Restores the saved records and clears the parameter reader, so a reader that a test
    // installed, such as test_reader, is gone even if that test stopped early on a failed
    // assertion.
    void TearDown() override
    {
        global_dta_var = var_;
        global_dta_hook = hook_;
        wv::dl::para_set_reader(nullptr);
    }
    // Saved copies. They are value-initialized here and overwritten by every SetUp before use.
    dta_var var_{};
    dta_hook hook_{};
};

using SettingsTest = DlGlobals;

// These are the values before any dta_dll_var_init call. The rows hold only while every earlier
// test that changes the globals restores them, which the fixture does for its own tests.
TEST_F(SettingsTest, InitialValuesAreThoseWithoutSetUp)
{
    EXPECT_EQ(global_dta_var.host_setting1, 1000);
    EXPECT_EQ(global_dta_var.host_setting2, 8912);
    EXPECT_EQ(global_dta_var.rec_data_len_max, 1024u);
    EXPECT_EQ(global_dta_var.str_len_max, 1024u);
    EXPECT_EQ(global_dta_var.case_sensitive, 1);
    EXPECT_EQ(global_dta_var.blank_pad_mode, 0);
    EXPECT_EQ(global_dta_var.compatible_mode, 0);
    EXPECT_EQ(global_dta_var.trunc_mode, 0);
    // Reads the hook record as DTA_HOOK_SLOTS consecutive pointers. This only works while the
    // record is made of that many pointer-sized slots with nothing between them.
    const void *const *slots = reinterpret_cast<const void *const *>(&global_dta_hook);
    for (int i = 0; i < DTA_HOOK_SLOTS; ++i)
        EXPECT_EQ(slots[i], nullptr) << "slot " << i;
}

// Each row pairs a record limit with the expected string limit. Limits up to 8187 pass through
// unchanged. Anything above is capped at 8187, including 0x80000000 and 0xFFFFFFFF, which would be
// negative if compared as signed 32-bit values.
TEST_F(SettingsTest, StrLenMaxIsTheRecordLimitCappedUnsigned)
{
    struct Case {
        uint32_t rec_max;
        uint32_t str_max;
    } cases[] = {
        {0, 0},        {1024, 1024},        {8187, 8187},        {8188, 8187},
        {65535, 8187}, {0x80000000u, 8187}, {0xFFFFFFFFu, 8187},
    };
    for (const Case &c : cases) {
        // Only the fourth argument changes between rows. rec_data_len_max stores it as given,
        // while str_len_max receives the capped value.
        dta_dll_var_init(1, 2, 0, c.rec_max, 1, 0, 7, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(global_dta_var.rec_data_len_max, c.rec_max);
        EXPECT_EQ(global_dta_var.str_len_max, c.str_max) << c.rec_max;
    }
}

// Some arguments are wider than their fields. 0x1FF in the sixth argument lands in fold_fnv1a as
// 0xFF, and 0x12345 lands in server_tz as 0x2345. Only the low 8 and 16 bits are kept, and the pad
// bytes beside those fields stay zero.
TEST_F(SettingsTest, NarrowWordsTakeTheirLowPart)
{
    dta_dll_var_init(11, 12, 1, 2000, 0, 0x1FF, 17, 0x12345 /* zone */, 2, 5, 1, 1, 9);
    const dta_var &v = global_dta_var;
    EXPECT_EQ(v.host_setting1, 11);
    EXPECT_EQ(v.host_setting7, 17);
    EXPECT_EQ(v.fold_fnv1a, 0xFF);
    EXPECT_EQ(v.fold_fnv1a_pad[0], 0);
    EXPECT_EQ(v.server_tz, 0x2345);
    EXPECT_EQ(v.server_tz_pad, 0);
    EXPECT_EQ(v.compatible_mode, 2);
    EXPECT_EQ(v.double_fold_alt, 5);
    EXPECT_EQ(v.blank_pad_mode2, 1);
    EXPECT_EQ(v.trunc_mode, 1);
    EXPECT_EQ(v.float_no_check, 9);
}

// Each set-up form stores exactly its slots, in argument order, and leaves
// the others as they were.
using HookTest = DlGlobals;

// Turns an integer into a callback pointer of the same size without ever calling it, so each
// argument carries a distinct, recognisable value. The static_assert rejects any type that is not
// pointer-width.
template <typename T> T mark(uintptr_t v)
{
    T t;
    static_assert(sizeof t == sizeof v);
    memcpy(&t, &v, sizeof t);
    return t;
}

// Slot i receives base + i. Any slot that a set-up call does not write still holds this marker
// afterwards, which is how untouched slots are recognised.
void fill_slots(uintptr_t base)
{
    void **slots = reinterpret_cast<void **>(&global_dta_hook);
    for (uintptr_t i = 0; i < DTA_HOOK_SLOTS; ++i)
        slots[i] = reinterpret_cast<void *>(base + i);
}

// Entry k of set names the slot that must now hold new_base + k, that is, argument k. Every slot
// not listed must still hold old_base + i. An index in set outside 0..DTA_HOOK_SLOTS-1 would write
// past is_set.
void expect_slots(const std::vector<int> &set, uintptr_t new_base, uintptr_t old_base)
{
    const void *const *slots = reinterpret_cast<const void *const *>(&global_dta_hook);
    std::vector<bool> is_set(DTA_HOOK_SLOTS, false);
    for (size_t k = 0; k < set.size(); ++k) {
        is_set[set[k]] = true;
        EXPECT_EQ(slots[set[k]], reinterpret_cast<void *>(new_base + k)) << "slot " << set[k];
    }
    for (int i = 0; i < DTA_HOOK_SLOTS; ++i) {
        if (!is_set[i]) {
            EXPECT_EQ(slots[i], reinterpret_cast<void *>(old_base + i)) << "kept slot " << i;
        }
    }
}

// Slots start at 0x1000 + i and arguments carry 0x9000 + k, so each value shows both where it came
// from and where it went.
TEST_F(HookTest, LibraryFormFillsItsTwentyThreeSlots)
{
    fill_slots(0x1000);
    uintptr_t b = 0x9000;
    dta_dll_hook_init(
        mark<dta_fld_get_fn>(b + 0), mark<dta_key_complete_fn>(b + 1),
        mark<dta_rowid_get_fn>(b + 2), mark<dta_trx_pseudo_fn>(b + 3),
        mark<dta_trx_pseudo_fn>(b + 4), mark<dta_class_get_fn>(b + 5), mark<dta_sess_get_fn>(b + 6),
        mark<dta_pseudo_ver_fn>(b + 7), mark<void *>(b + 8), mark<dta_lob_read_note_fn>(b + 9),
        mark<dta_fld_get_fixed_fn>(b + 10), mark<dta_fld_scan_fn>(b + 11),
        mark<dta_fld_scan_pos_fn>(b + 12), mark<dta_fld_reform_fn>(b + 13),
        mark<dta_lob_cmp_fn>(b + 14), mark<dta_lob_read_fn>(b + 15), mark<dta_lob_open_fn>(b + 16),
        mark<dta_rec_extra_fn>(b + 17), mark<dta_flag_test_fn>(b + 18),
        mark<dta_lob_read_note2_fn>(b + 19), mark<dta_fld_get_var_fn>(b + 20),
        mark<dta_rec_off_fn>(b + 21), mark<dta_rec_off_fn>(b + 22));
    // Arguments 0–13 go to slots 0–13, arguments 14–17 to slots 15–18, argument 18 to slot 22, and
    // arguments 19–22 to slots 26–29. Slots 14, 19–21 and 23–25 keep their old markers.
    expect_slots({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 22, 26, 27, 28, 29},
                 b, 0x1000);
}

TEST_F(HookTest, ExecutableFormFillsAllButSlot26)
{
    fill_slots(0x1000);
    uintptr_t b = 0x9000;
    // Thirty-four arguments, numbered 0 to 33.
    dta_dll_hook_init_for_exe(mark<dta_fld_get_fn>(b + 0), mark<dta_key_complete_fn>(b + 1),
                              mark<dta_rowid_get_fn>(b + 2), mark<dta_trx_pseudo_fn>(b + 3),
                              mark<dta_trx_pseudo_fn>(b + 4), mark<dta_class_get_fn>(b + 5),
                              mark<dta_sess_get_fn>(b + 6), mark<dta_pseudo_ver_fn>(b + 7),
                              mark<void *>(b + 8), mark<dta_lob_read_note_fn>(b + 9),
                              mark<dta_fld_get_fixed_fn>(b + 10), mark<dta_fld_scan_fn>(b + 11),
                              mark<dta_fld_scan_pos_fn>(b + 12), mark<dta_fld_reform_fn>(b + 13),
                              mark<dta_class_prop_fn>(b + 14), mark<dta_lob_cmp_fn>(b + 15),
                              mark<dta_lob_read_fn>(b + 16), mark<dta_lob_open_fn>(b + 17),
                              mark<dta_rec_extra_fn>(b + 18), mark<dta_node_seq_fn>(b + 19),
                              mark<dta_rowid_full_fn>(b + 20), mark<dta_rowid_encode8_fn>(b + 21),
                              mark<dta_flag_test_fn>(b + 22), mark<dta_cast_dttz_fn>(b + 23),
                              mark<dta_lob_hook_fn>(b + 24), mark<dta_json_cmp_fn>(b + 25),
                              mark<dta_fld_get_var_fn>(b + 26), mark<dta_rec_off_fn>(b + 27),
                              mark<dta_rec_off_fn>(b + 28), mark<dta_bloom_add_fn>(b + 29),
                              mark<dta_bloom_get_fn>(b + 30), mark<dta_bloom_end_fn>(b + 31),
                              mark<dta_bloom_pass_fn>(b + 32), mark<dta_lob_read_fn>(b + 33));
    // The list holds every slot except 26, in order. So arguments 0–25 land in slots 0–25, and
    // argument k from 26 on lands in slot k + 1. Slot 26 must keep its 0x1000 + 26 marker.
    std::vector<int> set;
    for (int i = 0; i < DTA_HOOK_SLOTS; ++i)
        if (i != 26)
            set.push_back(i);
    expect_slots(set, b, 0x1000);
}

// ---- Type codes ----

TEST(TypeTables, SizesByCodeAndTheirBounds)
{
    // Each row gives the expected result of the four lookups for one code: the bdta, memory and
    // dop lengths and the slot count.
    struct Case {
        uint16_t code;
        uint8_t bdta, mem, dop, slots;
    } cases[] = {
        {0, 48, 0, 80, 10},  {3, 1, 4, 8, 1},     {6, 2, 4, 8, 1},      {8, 8, 8, 16, 2},
        {9, 30, 30, 36, 5},  {13, 4, 4, 8, 1},    {14, 13, 13, 20, 3},  {20, 12, 12, 16, 2},
        {21, 24, 24, 28, 4}, {28, 12, 16, 24, 3}, {29, 4, 4, 8, 1},     {41, 4, 0, 0, 0},
        {52, 6, 6, 6, 0},    {53, 0, 32, 32, 0},  {54, 4, 0, 0, 1},     {55, 0, 0, 0, 0},
        {101, 0, 0, 8, 1},   {119, 0, 0, 8, 1},   {120, 0, 0, 104, 13}, {121, 0, 0, 0, 0},
        {122, 0, 0, 0, 0},   {123, 0, 0, 0, 0},   {0xFFFF, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Each lookup gets the bare code, so none of these results depends on a descriptor's len
        // or prec.
        EXPECT_EQ(ntype_get_bdta_len_low(c.code), c.bdta) << c.code;
        EXPECT_EQ(ntype_get_mem_len_low(c.code), c.mem) << c.code;
        EXPECT_EQ(ntype_get_dop_length_by_plsql_type(c.code), c.dop) << c.code;
        EXPECT_EQ(ntype_get_length_low(c.code), c.slots) << c.code;
    }
    // Sweeps every code from 55 to 0xFFFF. The counter is 32-bit so the loop can end after 0xFFFF;
    // a uint16_t counter would wrap to 0. ASSERT stops at the first miss instead of printing
    // thousands of failures.
    for (uint32_t code = 55; code <= 0xFFFF; ++code)
        ASSERT_EQ(ntype_get_bdta_len_low(static_cast<uint16_t>(code)), 0) << code;
    // The slot table without NULL and UNKNOWN, over a 32-bit code: a code
    // that is 7 in its low 16 bits is still outside the table.
    EXPECT_EQ(ntype_get_pop_size_by_plsql_type(7), 1);
    EXPECT_EQ(ntype_get_pop_size_by_plsql_type(29), 0);
    EXPECT_EQ(ntype_get_pop_size_by_plsql_type(54), 0);
    EXPECT_EQ(ntype_get_pop_size_by_plsql_type(0x10007), 0);
}

// Builds a zeroed descriptor with only type, len and prec set. Its desc pointer stays null.
ntype desc(uint16_t type, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = type;
    t.len = len;
    t.prec = prec;
    return t;
}

// A plain TEST does not reset global_dta_var, so these display lengths assume the settings are at
// their initial values. BinaryDisplayLengthFollowsTheStringLimit shows that code 17 depends on
// them. Examples from the rows: DEC(10,2) has max 21 and display 12, and a 100-long code 17
// displays as 202.
TEST(TypeTables, MaxAndDisplayLengths)
{
    struct Case {
        ntype t;
        uint32_t max, disp;
    } cases[] = {
        {desc(0, 10), 10, 10},      {desc(1, 100), 100, 100}, {desc(2, 100), 100, 100},
        {desc(9, 10, 2), 21, 12},   {desc(9, 0, 0), 21, 130}, {desc(9, 53, 129), 21, 54},
        {desc(24, 9, 2), 4, 11},    {desc(12), 32635, 0},     {desc(19), 32635, 32630},
        {desc(16, 0, 6), 8, 26},    {desc(26), 9, 29},        {desc(17, 100), 100, 202},
        {desc(18, 600), 600, 1024}, {desc(28), 12, 18},       {desc(119), 32635, 32767},
        {desc(120), 0, 0},          {desc(4), 0, 32767},      {desc(500), 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ntype_get_max_len(&c.t), c.max) << c.t.type;
        // The max length and the display length come from the same descriptor, and they can differ
        // widely. For example, code 12 gives 32635 and 0, while code 4 gives 0 and 32767.
        EXPECT_EQ(ntype_get_char_len(&c.t), c.disp) << c.t.type << "/" << c.t.len;
    }
}

// The fixed record length: the widths the value readers and writers of the
// data layer, the value records and the call interface have always used.
TEST(TypeTables, FixedRecordLengths)
{
    // Each row gives the fixed record width for one code. A width of 0 means the code has no
    // fixed-size record form.
    struct Case {
        uint16_t code;
        uint32_t len;
    } cases[] = {
        {3, 1},
        {5, 1},
        {6, 2},
        {7, 4},
        {8, 8},
        {10, 4},
        {11, 8},
        {13, 4},
        {14, 3},
        {15, 5},
        {16, 8},
        {20, 12},
        {21, 24},
        {22, 7},
        {23, 10},
        {24, 4},
        {25, 8},
        {26, 9},
        {27, 11},
        {28, 12},
        {29, 4},
        {52, 6},
        // Variable width, or no record form of a fixed size.
        {1, 0},
        {2, 0},
        {4, 0},
        {9, 0},
        {12, 0},
        {18, 0},
        {19, 0},
        {31, 0},
        {33, 0},
        {41, 0},
        {53, 0},
        {54, 0},
        {117, 0},
        {119, 0},
        {121, 0},
        {122, 0},
        {123, 0},
        {500, 0},
        {0xFFFF, 0},
    };
    // Both lookups are checked. The descriptor form gets len 77 to show that, for these codes, the
    // width comes from the code and not from len.
    for (const Case &c : cases) {
        EXPECT_EQ(ntype_get_fixed_len_low(c.code), c.len) << c.code;
        ntype t = desc(c.code, 77);
        EXPECT_EQ(ntype_get_fixed_len(&t), c.len) << c.code;
    }
    // CHAR and BINARY are as wide as their descriptor says; the code alone
    // has no width.
    for (uint16_t code : {0, 17}) {
        EXPECT_EQ(ntype_get_fixed_len_low(code), 0u) << code;
        for (uint16_t len : {0, 1, 8188, 32767}) {
            ntype t = desc(code, len);
            EXPECT_EQ(ntype_get_fixed_len(&t), len) << code << "/" << len;
        }
    }
}

// A 5000-long code 17 descriptor under two record limits. A limit of 20000 caps str_len_max at
// 8187, so the display length is 8187. A limit of 100 gives 100, so the display length is bounded
// by the current string limit.
TEST_F(SettingsTest, BinaryDisplayLengthFollowsTheStringLimit)
{
    ntype t = desc(17, 5000);
    dta_dll_var_init(1000, 8912, 0, 20000, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(ntype_get_char_len(&t), 8187u);
    dta_dll_var_init(1000, 8912, 0, 100, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(ntype_get_char_len(&t), 100u);
}

// A value record as wv/dop_data.h lays it out, built by hand so that this
// module's tests need not the module above it.
struct Rec {
    // The 8-byte alignment lets the reader load 4- and 8-byte words from any offset that is a
    // multiple of those sizes. The constructor copies the flag into bytes 0–3 in host byte order,
    // and every other byte starts at zero.
    alignas(8) uint8_t b[40] = {};
    Rec(uint32_t flag) { memcpy(b, &flag, 4); }
};

// With flag 1, codes 9, 24 and 25 keep their own code and take len from byte 5 and prec from byte
// 6. So digits 12 and scale 3 give len 12 and prec 3.
TEST(TypeTables, DescriptorOfAValue)
{
    ntype t;
    Rec dec(1);
    dec.b[4 + 1] = 12; // digits
    dec.b[4 + 2] = 3;  // scale
    for (uint16_t code : {9, 24, 25}) {
        ntype_get_data_ntype(code, dec.b, &t);
        EXPECT_EQ(t.type, code);
        EXPECT_EQ(t.len, 12);
        EXPECT_EQ(t.prec, 3);
    }
    // Flags 0 and 8 both give the results this test labels NULL. Decimal codes become a bare type
    // 9 with len and prec 0, and codes 20 and 21 get the fixed precisions 294 and 1574 whatever
    // the record holds.
    for (uint32_t null_flag : {0u, 8u}) {
        Rec nul(null_flag);
        for (uint16_t code : {9, 24, 25}) {
            ntype_get_data_ntype(code, nul.b, &t);
            EXPECT_EQ(t.type, 9) << "a NULL decimal is an unconstrained NUMBER";
            EXPECT_EQ(t.len, 0);
            EXPECT_EQ(t.prec, 0);
        }
        ntype_get_data_ntype(20, nul.b, &t);
        EXPECT_EQ(t.prec, 294);
        ntype_get_data_ntype(21, nul.b, &t);
        EXPECT_EQ(t.prec, 1574);
    }
    // For code 20, prec comes from the 32-bit word at offset 12 and len is its fixed width 12. For
    // code 21, prec comes from the word at offset 24.
    Rec ym(1);
    int32_t w = 0x0123;
    memcpy(ym.b + 12, &w, 4);
    ntype_get_data_ntype(20, ym.b, &t);
    EXPECT_EQ(t.prec, 0x0123);
    EXPECT_EQ(t.len, 12);
    Rec dt(1);
    memcpy(dt.b + 24, &w, 4);
    ntype_get_data_ntype(21, dt.b, &t);
    EXPECT_EQ(t.prec, 0x0123);
    // Code 16 gets prec 6 and len 8 even though the record carries 0x0123, so its prec does not
    // come from the record words used by codes 20 and 21.
    ntype_get_data_ntype(16, dt.b, &t);
    EXPECT_EQ(t.prec, 6);
    EXPECT_EQ(t.len, 8);
    ntype_get_data_ntype(7, dt.b, &t);
    EXPECT_EQ(t.len, 4);
    ntype_get_data_ntype(40, dt.b, &t);
    EXPECT_EQ(t.len, 0) << "no default length above code 28";
    EXPECT_EQ(t.desc, nullptr);
}

// The element's len 0xFFFF and prec 0x8001 are packed into the desc pointer as the 32-bit word
// 0xFFFF8001 and sign-extended. len receives the count 3, and prec equals the element code 2 here.
TEST(TypeTables, ArrayDescriptor)
{
    ntype arr{};
    ntype elem = desc(2, 0xFFFF, 0x8001);
    ntype_set_array_ntype(&arr, &elem, 3);
    EXPECT_EQ(arr.type, NTYPE_ARR);
    EXPECT_EQ(arr.len, 3);
    EXPECT_EQ(arr.prec, 2);
    EXPECT_EQ(reinterpret_cast<intptr_t>(arr.desc), static_cast<intptr_t>(int32_t(0xFFFF8001u)))
        << "len and prec, sign-extended";
    // A class element is not packed; the array's desc takes the element's own desc pointer.
    int host_desc = 0;
    ntype cls = desc(NTYPE_CLASS, 9, 9);
    cls.desc = &host_desc;
    ntype_set_array_ntype(&arr, &cls, 1);
    EXPECT_EQ(arr.desc, &host_desc);
}

// Each row tests one boundary value: 0 means it fits and -6102 means it does not. The 0x100 and
// 0x10000 rows show the value is checked whole, not after truncation to the narrow width.
TEST(TypeChecks, IntegerOverflow)
{
    struct Case {
        int32_t (*fn)(int64_t);
        int64_t v;
        int32_t rc;
    } cases[] = {
        {ntype_is_tint_overflow, 127, 0},       {ntype_is_tint_overflow, 128, -6102},
        {ntype_is_tint_overflow, -128, 0},      {ntype_is_tint_overflow, -129, -6102},
        {ntype_is_sint_overflow, 32767, 0},     {ntype_is_sint_overflow, 32768, -6102},
        {ntype_is_sint_overflow, -32768, 0},    {ntype_is_sint_overflow, INT64_MIN, -6102},
        {ntype_is_lint_overflow, INT32_MAX, 0}, {ntype_is_lint_overflow, 1ll << 31, -6102},
        {ntype_is_lint_overflow, INT32_MIN, 0}, {ntype_is_lint_overflow, INT64_MAX, -6102},
        {ntype_is_tint_overflow, 0x100, -6102}, {ntype_is_sint_overflow, 0x10000, -6102},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.fn(c.v), c.rc) << c.v;
}

// 9.223372036854775807e18 rounds to exactly 2^63 as a double, so it overflows. 9223372036854774784
// is the largest double below 2^63, and it fits. -2^63 fits, and -9223372036854777856 is the next
// double below it. NaN and infinities count as overflow for int64, but NaN passes the double
// check.
TEST(TypeChecks, FloatingOverflowWithoutUndefinedBehaviour)
{
    const double nan = NAN;
    struct Case {
        int32_t (*fn)(double);
        double x;
        int32_t rc;
    } cases[] = {
        {ntype_is_lint64_overflow, 9.223372036854775807e18, -6102},
        {ntype_is_lint64_overflow, 9223372036854774784.0, 0},
        {ntype_is_lint64_overflow, -9223372036854775808.0, 0},
        {ntype_is_lint64_overflow, -9223372036854777856.0, -6102},
        {ntype_is_lint64_overflow, nan, -6102},
        {ntype_is_lint64_overflow, INFINITY, -6102},
        {ntype_is_double_overflow, nan, 0},
        {ntype_is_double_overflow, 1.7976931348623157e308, 0},
        {ntype_is_double_overflow, INFINITY, -6102},
        {ntype_is_double_overflow, -INFINITY, -6102},
        {ntype_is_float_overflow, 3.4028234663852886e38, 0},
        // Just below the midpoint to 2^128 it still rounds to FLT_MAX.
        {ntype_is_float_overflow, 3.4028235677973362e38, 0},
        {ntype_is_float_overflow, 3.4028235677973366e38, -6102},
        {ntype_is_float_overflow, -1e39, -6102},
        {ntype_is_float_overflow, 1e300, -6102},
        {ntype_is_float_overflow, nan, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.fn(c.x), c.rc) << c.x;
}

// These are plain globals read by test_reader and are not reset by the fixture, so each test sets
// the ones it relies on before reading.
int32_t g_char_fix = 0;
int32_t g_number_mode = 0;
int32_t g_compat = 0;
int32_t g_ora_date = 0;
// Answers four parameters from the globals above and gives 0 for any other index. The session
// pointer is ignored, which lets the calls below pass nullptr.
int32_t test_reader(sess_ctx *, int32_t index)
{
    switch (index) {
    case wv::dl::PARA_CHAR_FIX_STORAGE:
        return g_char_fix;
    case wv::dl::PARA_NUMBER_MODE:
        return g_number_mode;
    case wv::dl::PARA_COMPATIBLE_MODE:
        return g_compat;
    case wv::dl::PARA_ORA_DATE_FMT:
        return g_ora_date;
    default:
        return 0;
    }
}

using ClassTest = DlGlobals;

// compatible_mode is set directly in the global record. The fixture's TearDown puts it back.
TEST_F(ClassTest, ClassesThatReadSettingsOrParameters)
{
    // Date/time with zone counts as date/time in compatibility mode 1 only.
    for (int32_t mode : {0, 1, 2}) {
        // Codes 22 and 27 count as date/time only in mode 1; code 14 counts in every mode. A
        // zero-length VARCHAR counts as the empty string only in mode 2.
        global_dta_var.compatible_mode = mode;
        EXPECT_EQ(ntype_is_datetime(22), mode == 1 ? 1 : 0);
        EXPECT_EQ(ntype_is_datetime(27), mode == 1 ? 1 : 0);
        EXPECT_EQ(ntype_is_datetime(14), 1);
        EXPECT_EQ(ntype_is_datetime_with_prec(22), 1);
        EXPECT_EQ(ntype_is_datetime_with_prec(14), 0);
        ntype empty = desc(2, 0, 0);
        EXPECT_EQ(ntype_is_empty_str(&empty), mode == 2 ? 1 : 0);
    }
    // From here on, every predicate that reads a parameter goes through test_reader.
    wv::dl::para_set_reader(test_reader);
    // While CHAR_FIX_STORAGE is 0, only the 8-long CHAR counts as varchar2: 7 and 500 do not, and
    // neither does an 8-long VARCHAR. When it is 1, the 8-long CHAR stops counting too.
    ntype c7 = desc(0, 7), c8 = desc(0, 8), c500 = desc(0, 500), v8 = desc(2, 8);
    g_char_fix = 0;
    EXPECT_EQ(ntype_is_varchar2(nullptr, &c7), 0);
    EXPECT_EQ(ntype_is_varchar2(nullptr, &c8), 1);
    EXPECT_EQ(ntype_is_varchar2(nullptr, &c500), 0);
    EXPECT_EQ(ntype_is_varchar2(nullptr, &v8), 0);
    g_char_fix = 1;
    EXPECT_EQ(ntype_is_varchar2(nullptr, &c8), 0);

    // In NUMBER_MODE 0, only DEC(53,129) is a float decimal. In mode 1, an unconstrained NUMBER
    // also counts, while DEC(10,2) still does not.
    ntype n00 = desc(9), fl = desc(9, 53, 129), d102 = desc(9, 10, 2);
    g_number_mode = 0;
    EXPECT_EQ(ntype_is_float_dec(nullptr, &n00), 0);
    EXPECT_EQ(ntype_is_float_dec(nullptr, &fl), 1);
    g_number_mode = 1;
    EXPECT_EQ(ntype_is_float_dec(nullptr, &n00), 1);
    EXPECT_EQ(ntype_is_float_dec(nullptr, &d102), 0);

    // With compatibility 2 and ORA_DATE_FMT 1, code 14 maps to the Oracle date but code 16 does
    // not. Setting ORA_DATE_FMT to 0 turns code 14 off as well.
    g_compat = 2;
    g_ora_date = 1;
    EXPECT_EQ(ntype_check_date_to_oracle_date(nullptr, 14), 1);
    EXPECT_EQ(ntype_check_date_to_oracle_date(nullptr, 16), 0);
    g_ora_date = 0;
    EXPECT_EQ(ntype_check_date_to_oracle_date(nullptr, 14), 0);
    // With no reader installed, these three queries return 0, false and 0xFFFF.
    wv::dl::para_set_reader(nullptr);
    EXPECT_EQ(wv::dl::ini_get_wpc_mode(), 0);
    EXPECT_FALSE(wv::dl::is_wpc_sys());
    EXPECT_EQ(wv::dl::mpp_cfg_get_self_seqno(), 0xFFFF);
}

TEST(TypeClasses, CodeSets)
{
    // Collects every code from 0 to 199 that the predicate accepts. Comparing whole lists also
    // proves that no other code in that range is accepted.
    auto members = [](int32_t (*fn)(uint16_t)) {
        std::vector<int> v;
        for (int c = 0; c < 200; ++c)
            if (fn(static_cast<uint16_t>(c)))
                v.push_back(c);
        return v;
    };
    using V = std::vector<int>;
    EXPECT_EQ(members(ntype_is_integer), (V{3, 5, 6, 7, 8}));
    EXPECT_EQ(members(ntype_is_present_by_integer), (V{3, 5, 6, 7}));
    EXPECT_EQ(members(ntype_is_digit), (V{5, 6, 7, 8, 9, 10, 11, 24, 25}));
    EXPECT_EQ(members(ntype_is_pltype), (V{13, 101, 116, 117, 119, 120, 121, 122}));
    EXPECT_EQ(members(ntype_is_packable), (V{1, 2, 7, 8, 9, 11, 14, 17, 18, 24, 25}));
    EXPECT_EQ(members(ntype_can_be_json_path), (V{0, 1, 2, 29, 54}));
    // Codes 12 and 19 are excluded from vertical packing; the sum is 0 only if both return 0.
    EXPECT_EQ(ntype_is_packable_vertical(12) + ntype_is_packable_vertical(19), 0);
    EXPECT_EQ(ntype_is_dt2_low(16, 0x1007), 1);
    EXPECT_EQ(ntype_is_dt2_low(16, 0x2006), 0);
    EXPECT_EQ(ntype_is_dt2_tz_low(23, 9), 1);
    EXPECT_EQ(ntype_is_dt2_tz_low(27, 9), 0);
    // A code 12 descriptor with prec 0x2000 counts as jsonb only when the second argument is
    // nonzero; 1 and 7 both give 1.
    ntype j = desc(12, 0, 0x2000);
    EXPECT_EQ(ntype_is_jsonb(&j, 0), 0);
    EXPECT_EQ(ntype_is_jsonb(&j, 1), 1);
    EXPECT_EQ(ntype_is_jsonb(&j, 7), 1);
    ntype unsure = desc(119);
    EXPECT_EQ(ntype_is_unsure_pltype(&unsure), 1);
    EXPECT_EQ(ntype_param_can_cvt_double_to_dec(11, 0x100), 1);
    EXPECT_EQ(ntype_param_can_cvt_double_to_dec(11, 0x1), 0);
}

// The pseudo-field descriptors exist only between init and deinit. The first ASSERT requires that
// nothing earlier in the process left them initialized.
TEST(PseudoFields, DescriptorsLiveFromInitToDeinit)
{
    ASSERT_EQ(global_ntype_objtab_tp, nullptr);
    EXPECT_EQ(ntype_get_oid_or_rowinfo_tp(NTYPE_FLD_ROWINFO, 0), nullptr);
    ASSERT_EQ(ntype_oid_rowinfo_type_init(nullptr), 0);
    struct Case {
        uint16_t field;
        int32_t flag;
        uint16_t type, len;
    } cases[] = {
        {0xFFF1, 0, NTYPE_BLOB, 0x8000},
        {0xFFF2, 0, NTYPE_VARBINARY, 16},
        {0xFFF2, 1, NTYPE_VARBINARY, 1024},
        {0xFFFF, 0, NTYPE_ROWID, 12},
    };
    for (const Case &c : cases) {
        // Field 0xFFF2 gives different lengths depending on the flag: 16 for flag 0 and 1024 for
        // flag 1. The other fields are checked with flag 0 only.
        const ntype *t = ntype_get_oid_or_rowinfo_tp(c.field, c.flag);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->type, c.type) << c.field;
        EXPECT_EQ(t->len, c.len) << c.field;
        EXPECT_EQ(t->prec, 0) << c.field;
    }
    // After deinit, lookups return null again, so a caller must not keep these descriptor pointers
    // past deinit.
    nytpe_oid_rowinfo_type_deinit(nullptr);
    EXPECT_EQ(ntype_get_oid_or_rowinfo_tp(0xFFF2, 1), nullptr);
}

} // namespace
} // namespace npar_test
