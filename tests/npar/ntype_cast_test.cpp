// Sameness, assignment and cast rules of type descriptors.
#include <gtest/gtest.h>

#include <string.h>

#include <map>

#include "npar/dl_para.h"
#include "wv/ntype_alg.h"
#include "wv/ntype_cast.h"
#include "wv/ntype_code.h"
#include "wv_dta_host.h"

namespace ntype_cast_test
{
namespace
{

// Per-index overrides for parameters. test_reader falls back to para_default for any index not
// present, so a test only names what it changes.
std::map<int32_t, int32_t> g_paras;

// Passes the session pointer on to para_default, so a parameter without an override still gets its
// usual default.
int32_t test_reader(sess_ctx *ctx, int32_t index)
{
    auto it = g_paras.find(index);
    return it != g_paras.end() ? it->second : wv::dl::para_default(ctx, index);
}

// Installs the reader after the base SetUp and removes it before the base TearDown. The overrides
// are cleared on both sides, so no test sees another test's values.
class TypeRules : public wvtest::DtaHostTest
{
  protected:
    void SetUp() override
    {
        DtaHostTest::SetUp();
        g_paras.clear();
        wv::dl::para_set_reader(test_reader);
    }
    void TearDown() override
    {
        wv::dl::para_set_reader(nullptr);
        g_paras.clear();
        DtaHostTest::TearDown();
    }
    // Takes effect immediately for every later call, as the RECORD_COMPARE_MODE toggling below
    // relies on.
    static void para(int32_t index, int32_t v) { g_paras[index] = v; }
};

// Same as desc in the other test file: a zeroed descriptor with type, len and prec set.
ntype T(uint16_t code, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    t.prec = prec;
    return t;
}
// Stores the pointer with const removed. Most pointees here are stack objects, so the descriptor
// must not outlive them.
ntype with_desc(ntype t, const void *d)
{
    t.desc = const_cast<void *>(d);
    return t;
}
// An object is a BLOB whose prec is NTYPE_PREC_BLOB_OBJECT. ext carries the class id, and desc
// optionally points at its class description.
ntype object(uint64_t clsid, const void *cls = nullptr)
{
    ntype t = T(NTYPE_BLOB, 0, NTYPE_PREC_BLOB_OBJECT);
    t.ext = clsid;
    t.desc = const_cast<void *>(cls);
    return t;
}
// A VARCHAR of length 512 with prec 6. The rows below show it is kept apart from a plain 512-long
// VARCHAR in sameness, assignment and casts.
const ntype kBfile = T(NTYPE_VARCHAR, 512, 6);

// The class id goes into head.kind, and parent is the link that ntype_cls_is_super_cls walks.
ntype_class_desc make_cls(int32_t id, const ntype_class_desc *parent = nullptr)
{
    ntype_class_desc c{};
    c.head.kind = id;
    c.parent = parent;
    return c;
}

// Cells are indexed [target][source], printed as "t<-s". A value of 2 allows the cast only when
// strict is 0, as the 21<-7 rows in CastCheckScalars show. The final memcmp fails if any earlier
// code wrote into ntype_cast_map.
TEST(CastTable, TranscriptionSpotChecksAndWritableCopy)
{
    // Each check names one cell of the table; the writable copy starts equal.
    struct Cell {
        int t, s, v;
    } cells[] = {
        {0, 4, 2},  {0, 13, 0},  {2, 13, 1},  {3, 4, 0},   {3, 24, 1},  {4, 3, 0},
        {4, 4, 1},  {7, 28, 1},  {9, 28, 0},  {12, 0, 0},  {12, 19, 1}, {13, 26, 1},
        {14, 3, 0}, {14, 23, 1}, {17, 10, 0}, {17, 9, 1},  {19, 0, 0},  {19, 27, 1},
        {20, 3, 2}, {20, 10, 0}, {21, 25, 2}, {21, 20, 0}, {22, 14, 0}, {27, 22, 0},
        {28, 7, 1}, {28, 28, 1}, {28, 6, 0},  {26, 23, 1}, {23, 22, 1}, {16, 15, 1},
    };
    for (const Cell &c : cells) {
        EXPECT_EQ(ntype_cast_map_org[c.t][c.s], c.v) << c.t << "<-" << c.s;
    }
    EXPECT_EQ(0, memcmp(ntype_cast_map, ntype_cast_map_org, sizeof ntype_cast_map));
}

// Codes 117 and 122 are not the same even as themselves, yet 117 matches 54. Pairs such as 0/2,
// 17/18, 3/7, 9/25, 16/26 and 23/27 match, while 7/8, 10/11 and 12/19 do not.
TEST_F(TypeRules, BareCodeSameness)
{
    struct Case {
        uint16_t a, b;
        int32_t same;
    } cases[] = {
        {7, 7, 1},   {117, 117, 0}, {122, 122, 0}, {117, 54, 1}, {0, 2, 1},
        {17, 18, 1}, {3, 7, 1},     {7, 8, 0},     {9, 25, 1},   {16, 26, 1},
        {23, 27, 1}, {16, 23, 0},   {10, 11, 0},   {12, 19, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ntype_is_same_ex(c.a, c.b), c.same) << c.a << "," << c.b;
}

// blank_pad_mode is set before both calls in each row. With it at 1, CHAR(10) and VARCHAR(10)
// differ in the exact form (loose 0) but match in the loose one, while CHAR and code 1 still
// match. The complete form says same only for identical descriptors.
TEST_F(TypeRules, DescriptorSameness)
{
    struct Case {
        ntype a, b;
        int32_t pad;   // blank_pad_mode
        int32_t loose; // for ntype_is_same_low
        int32_t same, complete;
    } cases[] = {
        {T(7), T(8), 0, 1, 0, 0},
        {T(5), T(7), 0, 1, 1, 0},
        {T(9, 10, 2), T(9, 5), 0, 1, 1, 0},
        {T(9, 10, 2), T(9, 10, 2), 0, 1, 1, 1},
        {T(16, 8, 6), T(26, 9, 6), 0, 1, 1, 0},
        {T(16, 8, 6), T(26, 9, 6), 0, 0, 0, 0},
        {T(23), T(27), 0, 0, 0, 0},
        {T(0, 10), T(2, 10), 1, 0, 0, 0},
        {T(0, 10), T(2, 10), 1, 1, 1, 0},
        {T(0, 10), T(1, 10), 1, 0, 1, 0},
        {T(0, 10), T(2, 10), 0, 0, 1, 0},
        {T(2, 512), kBfile, 0, 1, 0, 0},
        {kBfile, kBfile, 0, 1, 1, 1},
        {T(0, 10), kBfile, 0, 1, 0, 0},
        {T(20, 12, 0x10), T(20, 12, 0x20), 0, 1, 0, 0},
        {T(2, 10), T(2, 20), 0, 1, 1, 0},
        {T(19, 100), T(19, 100), 0, 1, 1, 1},
        {T(54), T(117), 0, 0, 1, 0},
        {T(12), T(12, 0, 0x2000), 0, 1, 0, 0},
        {T(11), T(10), 0, 1, 0, 0},
    };
    for (const Case &c : cases) {
        // The last row leaves blank_pad_mode at 0, which is also what the check below needs.
        global_dta_var.blank_pad_mode = c.pad;
        EXPECT_EQ(ntype_is_same_low(nullptr, &c.a, &c.b, c.loose), c.same)
            << c.a.type << "," << c.b.type << " pad " << c.pad << " loose " << c.loose;
        EXPECT_EQ(ntype_is_same_complete(nullptr, &c.a, &c.b), c.complete)
            << c.a.type << "," << c.b.type;
    }
    // The value-compare padding switch works alone as well.
    global_dta_var.blank_pad_mode = 0;
    // With only blank_pad_mode2 set, codes 0 and 2 no longer compare as the same, while 2/2 and
    // 0/1 still do.
    global_dta_var.blank_pad_mode2 = 1;
    EXPECT_EQ(ntype_char_is_same(0, 2), 0);
    EXPECT_EQ(ntype_char_is_same(2, 2), 1);
    EXPECT_EQ(ntype_char_is_same(0, 1), 1);
}

// The return value is the "more" column, and same holds the quick answer. same starts at -1, so
// every row also proves the call writes it. For example, a CHAR 5/5 pair needs nothing more, a
// VARCHAR 5/5 pair does, and INT lengths 4 and 9 count as the same.
TEST_F(TypeRules, QuickTest)
{
    struct Case {
        ntype a, b;
        int32_t more, same;
    } cases[] = {
        {T(0, 5), T(0, 5), 0, 1},         {T(0, 5), T(0, 6), 0, 0},
        {T(2, 5), T(2, 5), 1, 1},         {T(2, 5), T(2, 6), 0, 0},
        {T(7, 4), T(7, 9), 0, 1},         {T(9, 5, 1), T(9, 5, 2), 0, 0},
        {T(12, 0, 5), T(12, 0, 5), 1, 1}, {T(12), T(12), 0, 1},
        {T(12, 0, 5), T(12), 0, 0},       {T(16, 8, 3), T(16, 9, 3), 0, 1},
        {T(121), T(121, 1), 1, 1},        {T(41, 1, 1), T(41, 1, 1), 1, 1},
        {T(41, 1, 1), T(41, 1, 2), 0, 0},
    };
    for (const Case &c : cases) {
        int32_t same = -1;
        EXPECT_EQ(ntype_check_if_neccessary(&c.a, &c.b, &same), c.more) << c.a.type;
        EXPECT_EQ(same, c.same) << c.a.type;
    }
}

// The target t takes the source s. Integers widen but do not narrow. DEC(10,2) refuses DEC(9,0),
// whose 9 integer digits exceed 8, and DEC(10,3), whose scale is too large. A VARCHAR of 20 takes
// 10, but one with prec 8 does not. CHAR needs an equal length. A timestamp with prec 6 takes prec
// 3 but not the reverse.
TEST_F(TypeRules, AssignmentFit)
{
    struct Case {
        ntype t, s;
        int32_t fits;
    } cases[] = {
        {T(7), T(6), 1},
        {T(6), T(7), 0},
        {T(5), T(3), 1},
        {T(3), T(5), 0},
        {T(9, 10, 2), T(9, 8, 2), 1},
        {T(9, 10, 2), T(9, 10, 3), 0},
        {T(9, 10, 2), T(9, 9, 0), 0},
        {T(9), T(9, 38, 10), 1},
        {T(9, 10, 2), T(9), 0},
        {T(9, 0, 4), T(9, 12, 2), 1},
        {T(9, 12, 2), T(9, 0, 2), 0},
        {T(9, 53, 129), T(9, 53, 129), 1},
        {T(9, 53, 129), T(9, 50, 129), 1}, // 15 decimal digits both
        {T(9, 53, 129), T(9, 40, 129), 0},
        {T(9, 53, 129), T(9, 10, 2), 0},
        {T(9), T(9, 53, 129), 0},
        {T(2, 10), T(2, 20), 0},
        {T(2, 20), T(2, 10), 1},
        {T(2, 20, 8), T(2, 10), 0},
        {T(0, 10), T(0, 10), 1},
        {T(0, 10), T(0, 8), 0},
        {T(17, 4), T(18, 4), 0},
        {T(16, 8, 6), T(16, 8, 3), 1},
        {T(16, 8, 3), T(16, 8, 6), 0},
        {T(16, 8, 0x1006), T(16, 8, 0x3), 1},
        {T(7), T(8), 0}, // not the same type at all
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ntype_is_same_for_assign(nullptr, &c.t, &c.s), c.fits)
            << c.t.type << "(" << c.t.len << "," << c.t.prec << ") <- " << c.s.type << "("
            << c.s.len << "," << c.s.prec << ")";
    }
    // For a parameter match, CHAR differs from VARCHAR and 54 differs from INT. A null first
    // descriptor gives 0, and identical descriptors give 1.
    const ntype a = T(0, 10), b = T(2, 10), u = T(54), i = T(7);
    EXPECT_EQ(ntype_is_same_for_pln_param(nullptr, &a, &b), 0);
    EXPECT_EQ(ntype_is_same_for_pln_param(nullptr, &u, &i), 0);
    EXPECT_EQ(ntype_is_same_for_pln_param(nullptr, nullptr, &i), 0);
    EXPECT_EQ(ntype_is_same_for_pln_param(nullptr, &i, &i), 1);
}

// Each row gives the strict argument, the expected answer and the compatible_mode set just before
// the call.
TEST_F(TypeRules, CastCheckScalars)
{
    struct Case {
        ntype t, s;
        int32_t strict, cast;
        int32_t compat;
    } cases[] = {
        {T(21), T(7), 1, 0, 0}, // table value 2
        {T(21), T(7), 0, 1, 0},
        {T(20), T(3), 0, 0, 0}, // BIT to an interval: refused before the table
        {T(20), T(13), 0, 0, 0},
        {T(7), T(29), 1, 1, 0}, // NULL casts to anything
        {T(117), T(54), 1, 1, 0},
        {T(116), T(7), 0, 0, 0},
        {T(7), T(4), 0, 0, 0}, // code 4 never reaches the table
        {T(4), T(0), 0, 0, 0},
        {T(121), T(7), 0, 0, 0},
        {kBfile, kBfile, 1, 1, 0},
        {kBfile, T(2, 0, 0), 1, 0, 0}, // '' only in compatibility mode 2
        {kBfile, T(2, 0, 0), 1, 1, 2},
        {kBfile, T(2, 10), 1, 0, 2},
        {T(2, 10), kBfile, 1, 0, 0},
        {T(12), T(0, 10), 1, 1, 0}, // a string casts to a BLOB
        {T(19), T(2, 10), 1, 1, 0},
        {T(2, 10), T(19), 1, 1, 0},
        {T(12), T(17, 4), 1, 1, 0},
        {T(12, 0, 5), T(18, 4), 1, 0, 0},
        {T(7), T(12, 0, 0x2000), 1, 1, 0}, // JSON to a number
        {T(17, 4), T(12, 0, 0x4000), 1, 0, 0},
        {T(12, 0, 0x4000), T(14), 1, 1, 0},
        {T(12, 0, 0x4000), T(23), 1, 0, 0},
        {T(12, 0, 0x4000), T(17), 1, 1, 0}, // a binary to a BLOB comes first
        {T(14), T(3), 1, 0, 0},
        {T(7), T(28), 1, 1, 0},
        {T(17, 8), T(9, 10), 1, 1, 0},
        {T(41), T(7), 0, 0, 0}, // beyond the table
    };
    for (const Case &c : cases) {
        global_dta_var.compatible_mode = c.compat;
        EXPECT_EQ(ntype_check_cast(nullptr, &c.t, &c.s, c.strict), c.cast)
            << c.t.type << " <- " << c.s.type << " strict " << c.strict;
    }
    // Object mode takes only BLOB and CLASS on both sides.
    const ntype i = T(7), d = T(11);
    EXPECT_EQ(ntype_check_cast_ex(nullptr, &i, &d, 0, 1), 0);
    EXPECT_EQ(ntype_check_cast_ex(nullptr, &i, &d, 0, 0), 1);
}

// ntype_cls_is_super_cls(x, y) is 1 when x is a proper ancestor of y through parent links. The
// geometry ancestor id also counts as an ancestor of 0xE000065, but not of 200.
TEST_F(TypeRules, ClassesAndObjects)
{
    ntype_class_desc root = make_cls(100), mid = make_cls(101, &root), leaf = make_cls(102, &mid);
    ntype_class_desc other = make_cls(200), geo_anc = make_cls(NTYPE_CLSID_GEO_ANCESTOR);
    ntype_class_desc point = make_cls(0xE000065), any = make_cls(NTYPE_CLSID_ANYTYPE);
    EXPECT_EQ(ntype_cls_is_super_cls(&root, &leaf), 1);
    EXPECT_EQ(ntype_cls_is_super_cls(&leaf, &root), 0);
    EXPECT_EQ(ntype_cls_is_super_cls(&leaf, &leaf), 0); // y itself not included
    EXPECT_EQ(ntype_cls_is_super_cls(&geo_anc, &point), 1);
    EXPECT_EQ(ntype_cls_is_super_cls(&geo_anc, &other), 0);
    // A cycle in the host's parent links ends the walk.
    ntype_class_desc c1 = make_cls(1), c2 = make_cls(3, &c1);
    c1.parent = &c2;
    EXPECT_EQ(ntype_cls_is_super_cls(&other, &c1), 0);

    const ntype croot = with_desc(T(119), &root), cleaf = with_desc(T(119), &leaf);
    const ntype cother = with_desc(T(119), &other);
    struct Case {
        ntype t, s;
        int32_t mode, cast;
    } cases[] = {
        {croot, cleaf, 0, 1},
        {cleaf, croot, 0, 1},
        {croot, cother, 0, 0},
        {object(100, &root), cleaf, 0, 1}, // either an ancestor
        {object(200, &other), cleaf, 0, 0},
        {object(6, &any), with_desc(T(119), &any), 0, 1},
        {object(6, &any), cother, 0, 0},
        {T(12), cleaf, 0, 0}, // a plain BLOB takes no class
        {cleaf, object(102, &leaf), 0, 1},
        {croot, object(102, &leaf), 0, 1}, // target the ancestor
        {cleaf, object(100, &root), 0, 0},
        {cleaf, object(100, &root), 1, 1}, // object mode: the other way too
        {with_desc(T(119), &point), T(12), 0, 0},
        {T(2, 10), cleaf, 0, 1}, // a class to a string
        {T(2, 10), object(102), 0, 1},
        {cleaf, T(0, 5), 0, 1},
        {cleaf, T(7), 0, 0},
        {T(7), cleaf, 0, 0},
        {object(102), object(102), 0, 1},
        {object(102), object(100), 0, 0},
        {object(102), T(12), 0, 0}, // a plain source to an object
        {T(12), object(102), 0, 0},
    };
    // Every row is strict. Two classes cast either way when one is an ancestor of the other. A
    // class target takes an object only when the target is an ancestor, except in mode 1. A plain
    // BLOB and a class, or a plain BLOB and an object, do not cast in either direction.
    for (const Case &c : cases) {
        EXPECT_EQ(ntype_check_cast_ex(nullptr, &c.t, &c.s, 1, c.mode), c.cast)
            << c.t.type << "/" << c.t.ext << " <- " << c.s.type << "/" << c.s.ext << " mode "
            << c.mode;
    }
    // The two geometry families take each other's objects.
    ntype_class_desc g2 = make_cls(NTYPE_CLSID_GEO2_FIRST),
                     gg = make_cls(NTYPE_CLSID_GEO2_GEOGRAPHY);
    const ntype tg2 = with_desc(T(119), &g2), tgg = with_desc(T(119), &gg);
    const ntype og = object(NTYPE_CLSID_GEO2_GEOGRAPHY), o2 = object(NTYPE_CLSID_GEO2_FIRST + 1);
    // The FIRST class takes a GEOGRAPHY object and the reverse also holds. The FIRST class refuses
    // a FIRST + 1 object.
    EXPECT_EQ(ntype_check_cast(nullptr, &tg2, &og, 1), 1);
    EXPECT_EQ(ntype_check_cast(nullptr, &tgg, &o2, 1), 1);
    EXPECT_EQ(ntype_check_cast(nullptr, &tgg, &og, 1), 1); // same id
    EXPECT_EQ(ntype_check_cast(nullptr, &tg2, &o2, 1), 0);

    const ntype oleaf = object(102), oroot = object(100);
    // Holds only with a class first and an object carrying that class's id second. A different id,
    // or two objects, gives 0.
    EXPECT_EQ(ntype_is_same_class_blob(&cleaf, &oleaf), 1);
    EXPECT_EQ(ntype_is_same_class_blob(&cleaf, &oroot), 0);
    EXPECT_EQ(ntype_is_same_class_blob(&oleaf, &oleaf), 0);
}

// Each array descriptor is built by the setter from an element descriptor and a level count.
TEST_F(TypeRules, ArraysMadeBySetterAndByHost)
{
    ntype_class_desc point = make_cls(300);
    const ntype cls = with_desc(T(119), &point);
    ntype of_int{}, of_cls{}, of_of_cls{}, of_of_int{}, of_dec{}, of_dec2{};
    const ntype i = T(7, 4), d1 = T(9, 10, 2), d2 = T(9, 12, 2);
    ntype_set_array_ntype(&of_int, &i, 1);
    ntype_set_array_ntype(&of_cls, &cls, 1);
    ntype_set_array_ntype(&of_of_cls, &of_cls, 2);
    ntype_set_array_ntype(&of_of_int, &of_int, 2);
    ntype_set_array_ntype(&of_dec, &d1, 1);
    ntype_set_array_ntype(&of_dec2, &d2, 1);
    // An array of a plain element is marked packed, and an array of a class element is marked
    // class-element.
    EXPECT_EQ(of_int.aux, NTYPE_ARR_AUX_PACKED);
    EXPECT_EQ(of_cls.aux, NTYPE_ARR_AUX_CLASS_ELEM);

    // A class counts as one level by itself, so an array of classes has 2 levels and an array of
    // those has 3. A scalar and a null pointer give 0.
    EXPECT_EQ(ntype_get_array_dimension(&of_int), 1);
    EXPECT_EQ(ntype_get_array_dimension(&of_cls), 2);
    EXPECT_EQ(ntype_get_array_dimension(&of_of_cls), 3);
    EXPECT_EQ(ntype_get_array_dimension(&of_of_int), 2);
    EXPECT_EQ(ntype_get_array_dimension(&cls), 1);
    EXPECT_EQ(ntype_get_array_dimension(&i), 0);
    EXPECT_EQ(ntype_get_array_dimension(nullptr), 0);

    // The packed word decodes into the element, never dereferenced.
    ntype e{};
    // The level argument selects which nesting to unwrap. Levels 1 and 2 succeed here. Level 0, or
    // a level deeper than the array, returns -2004.
    ASSERT_EQ(ntype_get_array_element_ntype(&of_dec, &e, 1), 0);
    EXPECT_EQ(e.type, NTYPE_DEC);
    EXPECT_EQ(e.len, 10);
    EXPECT_EQ(e.prec, 2);
    ASSERT_EQ(ntype_get_array_element_ntype(&of_of_cls, &e, 2), 0);
    EXPECT_EQ(e.type, NTYPE_CLASS);
    ASSERT_EQ(ntype_get_array_element_ntype(&of_cls, &e, 1), 0);
    EXPECT_EQ(e.desc, &point);
    EXPECT_EQ(ntype_get_array_element_ntype(&of_int, &e, 2), -2004);
    EXPECT_EQ(ntype_get_array_element_ntype(&of_int, &e, 0), -2004);

    // DEC(10,2) and DEC(12,2) elements match loosely but not completely. A different dimension or
    // element code breaks sameness.
    EXPECT_EQ(ntype_is_same(nullptr, &of_dec, &of_dec2), 1);             // DEC forms loosely
    EXPECT_EQ(ntype_is_same_complete_ex(nullptr, &of_dec, &of_dec2), 0); // not completely
    EXPECT_EQ(ntype_is_same(nullptr, &of_int, &of_of_int), 0);           // dimensions differ
    EXPECT_EQ(ntype_is_same(nullptr, &of_int, &of_dec), 0);
    // A setter-built array reports -1, while a host-built one reports the id stored in its
    // description, 42 here.
    EXPECT_EQ(ntype_get_pltype_schid(&of_int), -1);

    // A host-built array describes itself.
    ntype_array_desc hd{"A", T(7, 4), 42, 0}, hd2{"B", T(6, 2), 43, 0};
    ntype host = with_desc(T(117), &hd), host2 = with_desc(T(117), &hd2);
    EXPECT_EQ(ntype_get_array_dimension(&host), 1);
    EXPECT_EQ(ntype_is_same(nullptr, &host, &of_int), 1);
    EXPECT_EQ(ntype_is_same(nullptr, &host, &host2), 1); // 32-bit integers
    EXPECT_EQ(ntype_get_pltype_schid(&host), 42);
    // The code 122 descriptions differ only in their last field, 3 against 4, and that alone makes
    // them differ.
    ntype_array_desc sa{"S", T(7), 7, 3}, sb{"S", T(7), 7, 4};
    const ntype sarr_a = with_desc(T(122), &sa), sarr_b = with_desc(T(122), &sb);
    EXPECT_EQ(ntype_is_same(nullptr, &sarr_a, &sarr_b), 0); // element counts
    EXPECT_EQ(ntype_is_same(nullptr, &sarr_a, &sarr_a), 1);
}

TEST_F(TypeRules, RecordsCursorsAndFieldLists)
{
    // The a list is ID DEC(10,2) followed by NAME VARCHAR(20). The b list is "id" DEC(12,0)
    // followed by a copy of NAME. lying claims 3 fields but chains only 2.
    ntype_field fb2{}, fb1{}, fa2{}, fa1{};
    fa1.type = T(9, 10, 2);
    fa1.name = "ID";
    fa1.next = &fa2;
    fa2.type = T(2, 20);
    fa2.name = "NAME";
    fb1 = fa1;
    fb1.type = T(9, 12, 0);
    fb1.name = "id";
    fb1.next = &fb2;
    fb2 = fa2;
    ntype_field_list la{2, &fa1}, lb{2, &fb1}, shortl{1, &fa1}, lying{3, &fa1};
    ntype_record_desc ra{{"R"}, 1, &la}, rb{{"R"}, 1, &lb}, rs{{"R"}, 1, &shortl},
        rl{{"R"}, 1, &lying};
    const ntype a = with_desc(T(121), &ra), b = with_desc(T(121), &rb);
    const ntype s = with_desc(T(121), &rs), l = with_desc(T(121), &rl);

    // RECORD_COMPARE_MODE picks the field rule; switched back, the first
    // answer returns.
    EXPECT_EQ(ntype_is_same(nullptr, &a, &b), 1);
    // Mode 1 makes the two records differ, and mode 0 brings back the loose answer. A list of a
    // different length differs in either mode.
    para(wv::dl::PARA_RECORD_COMPARE_MODE, 1);
    EXPECT_EQ(ntype_is_same(nullptr, &a, &b), 0);
    para(wv::dl::PARA_RECORD_COMPARE_MODE, 0);
    EXPECT_EQ(ntype_is_same(nullptr, &a, &b), 1);
    EXPECT_EQ(ntype_is_same(nullptr, &a, &s), 0);
    // A chain shorter than its count ends the walk instead of reading past it.
    EXPECT_EQ(ntype_is_same(nullptr, &l, &l), 1);
    ntype_record_desc rl2 = rl;
    const ntype l2 = with_desc(T(121), &rl2);
    EXPECT_EQ(ntype_is_same(nullptr, &l, &l2), 1);
    // Two null lists count as the same, while one null list against a real one does not.
    EXPECT_EQ(ntype_fields_is_same(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ntype_fields_is_same(nullptr, &la, nullptr), 0);

    // The strict forms compare names (case by the parameter) and attributes.
    ntype_field x = fa1, y = fa1;
    y.name = "id";
    EXPECT_EQ(ntype_field_is_same_ex(nullptr, &x, &y), 0);
    para(wv::dl::PARA_GLOBAL_STR_CASE_SENSITIVE, 0);
    EXPECT_EQ(ntype_field_is_same_ex(nullptr, &x, &y), 1);
    y.attr7 = 1;
    EXPECT_EQ(ntype_field_is_same_ex(nullptr, &x, &y), 0);
    y.attr7 = 0;
    y.opt2 = &y;
    EXPECT_EQ(ntype_field_is_same_ex(nullptr, &x, &y), 0);
    y.opt2 = nullptr;
    y.type = T(9, 10, 3);
    EXPECT_EQ(ntype_field_is_same_ex(nullptr, &x, &y), 0);
    // Records R and R2 with equal field lists are completely the same, so the record name is not
    // compared. The b list still differs through its first field's type.
    EXPECT_EQ(ntype_is_same_complete_ex(nullptr, &a, &b), 0);
    ntype_field_list la2{2, &fa1};
    ntype_record_desc ra2{{"R2"}, 1, &la2};
    const ntype a2 = with_desc(T(121), &ra2);
    EXPECT_EQ(ntype_is_same_complete_ex(nullptr, &a, &a2), 1);

    // Cursors: a row description on each side, or the loose form says same.
    ntype_class_desc cur = make_cls(NTYPE_CLSID_CURSOR);
    ntype ca = with_desc(T(119), &cur), cb = ca;
    EXPECT_EQ(ntype_csr_is_same(nullptr, &ca, &cb), 1);
    EXPECT_EQ(ntype_csr_is_same_ex(nullptr, &ca, &cb), 0);
    ca.aux = reinterpret_cast<uintptr_t>(&ra);
    cb.aux = reinterpret_cast<uintptr_t>(&rs);
    EXPECT_EQ(ntype_csr_is_same(nullptr, &ca, &cb), 0);
    // Slot 5 decides whether two classes compare as cursors; empty, it is skipped.
    EXPECT_EQ(ntype_is_same(nullptr, &ca, &cb), 1);
    wvtest::ClassHost host;
    host.add(&cur);
    wvtest::ClassHost::install();
    EXPECT_EQ(ntype_is_same(nullptr, &ca, &cb), 0);
    EXPECT_GT(host.class_get_calls, 0);
    cb.aux = reinterpret_cast<uintptr_t>(&ra);
    EXPECT_EQ(ntype_is_same(nullptr, &ca, &cb), 1);
    EXPECT_EQ(ntype_is_same_complete_ex(nullptr, &ca, &cb), 1);
    // For a record, the schema id is the second field of its description, 1 here.
    EXPECT_EQ(ntype_get_pltype_schid(&a), 1);
}

TEST_F(TypeRules, CollectionsAndObjectRule)
{
    // Each collection part gives its kind, element type, limit and index type. An index-by
    // collection keeps its index type, here VARCHAR(10).
    ntype_cltn_part va{NTYPE_CLTN_VARRAY, T(7), 10, T(0)}, vb = va,
                                                           nt{NTYPE_CLTN_NESTED, T(7), 0, T(0)};
    ntype_cltn_part ib{NTYPE_CLTN_INDEXBY, T(7), 0, T(2, 10)}, ib2 = ib, anyc = nt;
    ib2.index = T(7);
    anyc.elem = T(54);
    ntype_class_desc cva = make_cls(4), cvb = make_cls(4), cnt = make_cls(4), cib = make_cls(4),
                     cib2 = make_cls(4), cany = make_cls(4);
    cva.cltn = &va;
    cvb.cltn = &vb;
    cnt.cltn = &nt;
    cib.cltn = &ib;
    cib2.cltn = &ib2;
    cany.cltn = &anyc;
    // Equal varrays match, but a limit of 10 against 11 differs, and so does a varray against a
    // nested table. Index-by collections also differ when their index types differ.
    EXPECT_EQ(ntype_cltn_is_same(nullptr, &cva, &cvb), 1);
    vb.limit = 11;
    EXPECT_EQ(ntype_cltn_is_same(nullptr, &cva, &cvb), 0);
    EXPECT_EQ(ntype_cltn_is_same(nullptr, &cva, &cnt), 0);
    EXPECT_EQ(ntype_cltn_is_same(nullptr, &cib, &cib2), 0);
    EXPECT_EQ(ntype_cltn_is_same(nullptr, &cib, &cib), 1);
    // An element of unknown type matches any element, but not in the strict form.
    EXPECT_EQ(ntype_cltn_is_same(nullptr, &cany, &cnt), 1);
    EXPECT_EQ(ntype_cltn_is_same_ex(nullptr, &cany, &cnt), 0);

    const ntype tva = with_desc(T(119), &cva), tnt = with_desc(T(119), &cnt);
    const ntype tib = with_desc(T(119), &cib), tany = with_desc(T(119), &cany);
    EXPECT_EQ(ntype_is_collection(&tva), 1);
    EXPECT_EQ(ntype_is_varray(&tva), 1);
    EXPECT_EQ(ntype_is_nsttab(&tnt), 1);
    EXPECT_EQ(ntype_is_indtab(&tib), 1);
    EXPECT_EQ(ntype_is_indtab(&tva), 0);
    EXPECT_EQ(ntype_is_any_cltn(&tany), 1);
    EXPECT_EQ(ntype_is_any_cltn(&tnt), 0);
    EXPECT_EQ(ntype_is_same(nullptr, &tva, &tnt), 0);

    // Collection objects: the same description, or slot 14's property 4.
    ntype oa = object(4, &cva), ob = object(4, &cnt);
    EXPECT_EQ(ntype_is_same(nullptr, &oa, &oa), 1);
    EXPECT_EQ(ntype_is_same(nullptr, &oa, &ob), 0);
    wvtest::ClassHost host;
    wvtest::ClassHost::install();
    host.prop(&cva, NTYPE_CLS_PROP_CLTN, 77);
    host.prop(&cnt, NTYPE_CLS_PROP_CLTN, 77);
    EXPECT_EQ(ntype_is_same(nullptr, &oa, &ob), 1);
    // A collection object and an object of the class its property names.
    const ntype o77 = object(77);
    EXPECT_EQ(ntype_is_same(nullptr, &oa, &o77), 1);
    EXPECT_EQ(ntype_is_same(nullptr, &o77, &oa), 1);
    const ntype o78 = object(78);
    EXPECT_EQ(ntype_is_same(nullptr, &oa, &o78), 0);
    // Casts between collection classes and their objects need the same collections.
    EXPECT_EQ(ntype_check_cast(nullptr, &oa, &tva, 1), 1);
    EXPECT_EQ(ntype_check_cast(nullptr, &oa, &tnt, 1), 0);
    EXPECT_EQ(ntype_check_cast(nullptr, &tva, &oa, 1), 1);
    const ntype onone = object(4);
    EXPECT_EQ(ntype_check_cast(nullptr, &tva, &onone, 1), 0);

    // The geometry ancestor and a collection: properties 4 and 6.
    ntype_class_desc anc = make_cls(NTYPE_CLSID_GEO_ANCESTOR);
    // With no geometry property set, cva passes. With 0x1FFFE it fails and with 0x2FFFF it passes,
    // so only the low 16 bits decide. cib has no collection property and fails.
    EXPECT_EQ(ntype_cls_is_super_cls(&anc, &cva), 1); // property 6 read in 16 bits
    host.prop(&cva, NTYPE_CLS_PROP_GEO, 0x1FFFE);
    EXPECT_EQ(ntype_cls_is_super_cls(&anc, &cva), 0);
    host.prop(&cnt, NTYPE_CLS_PROP_GEO, 0x2FFFF);
    EXPECT_EQ(ntype_cls_is_super_cls(&anc, &cnt), 1);
    EXPECT_EQ(ntype_cls_is_super_cls(&anc, &cib), 0); // no property 4
}

// The level is the number of super_type steps from the first class to the second: low→mid is 1,
// low→top is 2, and top→low is 0. An object starts from its description's class.
TEST_F(TypeRules, SuperClassLevel)
{
    ntype_class_desc top = make_cls(10), mid = make_cls(11), low = make_cls(12),
                     same = make_cls(12);
    const ntype ttop = with_desc(T(119), &top), tmid = with_desc(T(119), &mid);
    const ntype tsame = with_desc(T(119), &same);
    low.super_type = &tmid;
    mid.super_type = &ttop;
    const ntype tlow = with_desc(T(119), &low);
    EXPECT_EQ(ntype_get_super_class_level(&tlow, &tmid), 1);
    EXPECT_EQ(ntype_get_super_class_level(&tlow, &ttop), 2);
    EXPECT_EQ(ntype_get_super_class_level(&ttop, &tlow), 0);
    const ntype olow = object(12, &low);
    EXPECT_EQ(ntype_get_super_class_level(&olow, &ttop), 2);
    // A chain that repeats a class id stops with 0.
    same.super_type = &tsame;
    EXPECT_EQ(ntype_get_super_class_level(&tsame, &ttop), 0);
    // A chain that leaves the classes stops with 0.
    const ntype blob = T(12);
    // top's super type is now a plain BLOB, so a walk looking for far leaves the classes and
    // returns 0, as does a class with no description.
    top.super_type = &blob;
    ntype_class_desc far = make_cls(99);
    const ntype tfar = with_desc(T(119), &far);
    EXPECT_EQ(ntype_get_super_class_level(&tlow, &tfar), 0);
    const ntype nodesc = T(119);
    EXPECT_EQ(ntype_get_super_class_level(&nodesc, &ttop), 0);
}

TEST_F(TypeRules, JsonAndSmallPredicates)
{
    struct Case {
        ntype t;
        int32_t str, json;
    } cases[] = {
        {T(0), 1, 1},  {T(2, 10), 1, 1}, {kBfile, 0, 0},
        {T(19), 1, 1}, {T(29), 1, 1},    {T(54), 1, 1},
        {T(13), 0, 1}, {T(7), 0, 1},     {T(25), 0, 1},
        {T(16), 0, 1}, {T(23), 0, 0},    {T(12, 0, 0x2000), 0, 1},
        {T(12), 0, 0}, {T(17), 0, 0},    {T(12, 0, 0x4000), 0, 1},
    };
    // ntype_can_be_json_string takes the descriptor by value, while ntype_can_cast_json takes a
    // pointer. kBfile, code 23, plain BLOB and code 17 are refused by both.
    for (const Case &c : cases) {
        EXPECT_EQ(ntype_can_be_json_string(c.t), c.str) << c.t.type;
        EXPECT_EQ(ntype_can_cast_json(&c.t), c.json) << c.t.type;
    }
    const ntype c10 = T(0, 10), c20 = T(2, 20), dec = T(9), dbl = T(11), i4 = T(7, 4), i8 = T(8, 8);
    // DEC, DOUBLE and VARCHAR(20) count as equal cast targets for CHAR(10), but CHAR(10) does not
    // for VARCHAR(20), and DEC does not for INT.
    EXPECT_EQ(ntype_cast_is_equ(&dec, &c10), 1);
    EXPECT_EQ(ntype_cast_is_equ(&dbl, &c10), 1);
    EXPECT_EQ(ntype_cast_is_equ(&c20, &c10), 1);
    EXPECT_EQ(ntype_cast_is_equ(&c10, &c20), 0);
    EXPECT_EQ(ntype_cast_is_equ(&dec, &i4), 0);
    // Assigning VARCHAR(20) from CHAR(10) needs no char cast. Assigning CHAR(10) from INT or from
    // a 12-long code 1 does need one.
    EXPECT_EQ(ntype_need_cast_char_for_assign(&c20, &c10), 0);
    EXPECT_EQ(ntype_need_cast_char_for_assign(&c10, &i4), 1);
    EXPECT_EQ(ntype_need_cast_char_for_assign(&c10, &c10), 0);
    const ntype c12 = T(1, 12);
    EXPECT_EQ(ntype_need_cast_char_for_assign(&c10, &c12), 1);
    // BIGINT takes INT, but INT does not take BIGINT. VARCHAR(20) takes CHAR(10) but not INT.
    EXPECT_EQ(ntype_is_real_compatible(&i8, &i4), 1);
    EXPECT_EQ(ntype_is_real_compatible(&i4, &i8), 0);
    EXPECT_EQ(ntype_is_real_compatible(&c20, &c10), 1);
    EXPECT_EQ(ntype_is_real_compatible(&c20, &i4), 0);
    // The class with id 6 counts as any-type and the one with id 8 as any-data-set, and the two
    // predicates do not overlap.
    ntype_class_desc any = make_cls(6), dts = make_cls(8);
    const ntype tany = with_desc(T(119), &any), tdts = with_desc(T(119), &dts);
    EXPECT_EQ(ntype_is_anytp(&tany), 1);
    EXPECT_EQ(ntype_is_anydts(&tdts), 1);
    EXPECT_EQ(ntype_is_anytp(&tdts), 0);
    EXPECT_EQ(ntype_is_collection(&i4), 0);
}

TEST_F(TypeRules, DescriptorCompletion)
{
    struct Case {
        ntype in, out;
    } cases[] = {
        {T(5, 9, 3), T(5, 1, 0)},
        {T(6), T(6, 2)},
        {T(7, 0, 1), T(7, 4)},
        {T(10), T(10, 4)},
        {T(8), T(8, 8)},
        {T(11, 3), T(11, 8)},
        {T(14), T(14, 3)},
        {T(28), T(28, 12)},
        {T(16, 0, 6), T(16, 8, 6)},
        {T(26, 0, 3), T(26, 9, 3)},
        {T(15, 0, 2), T(15, 5, 2)},
        {T(22), T(22, 7)},
        {T(23, 0, 6), T(23, 10, 6)},
        {T(27), T(27, 11)},
        {T(20, 0, 0x21), T(20, 12, 0x21)},
        {T(21), T(21, 24)},
        {T(9, 10, 2), T(9, 10, 2)},
        {T(12, 5, 5), T(12, 5, 5)},
        {kBfile, kBfile},
        {T(2, 30, 7), T(2, 30, 7)},
        {T(2, 30, 3), T(2, 30, 0)},
        {T(13, 1, 1), T(13, 1, 0)},
        {T(121, 3, 3), T(121, 3, 3)},
    };
    // Fixed-width codes get their width, and some reset prec: code 5 ends as (1,0), and code 11
    // gets len 8 over len 3. DEC, BLOB, kBfile and code 121 keep what they had. VARCHAR keeps prec
    // 7 but clears prec 3.
    for (const Case &c : cases) {
        ntype t = c.in;
        ntype_adjust(nullptr, &t);
        EXPECT_EQ(t.type, c.out.type);
        EXPECT_EQ(t.len, c.out.len) << c.in.type;
        EXPECT_EQ(t.prec, c.out.prec) << c.in.type;
    }
    // A CHAR with prec 8 and clen set becomes a VARCHAR with prec 0 and keeps len 30, returning 1.
    // With prec 7 it returns 0 and stays a CHAR.
    ntype fix = T(0, 30, 8), var = T(0, 30, 7);
    fix.clen = 10;
    EXPECT_EQ(ntype_fix_clen_to_vchar(nullptr, &fix), 1);
    EXPECT_EQ(fix.type, NTYPE_VARCHAR);
    EXPECT_EQ(fix.prec, 0);
    EXPECT_EQ(fix.len, 30);
    EXPECT_EQ(ntype_fix_clen_to_vchar(nullptr, &var), 0);
    EXPECT_EQ(var.type, NTYPE_CHAR);
}

} // namespace
} // namespace ntype_cast_test
