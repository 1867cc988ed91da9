// Type names, the alias table, built-in classes, declarations and their text.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>

#include "npar/dl_para.h"
#include "wv/dta_var.h"
#include "wv/ntype_alg.h"
#include "wv/ntype_code.h"

namespace ntype_name_test
{
namespace
{

// Parameters a test sets; the rest keep the store's defaults.
std::map<int32_t, int32_t> g_paras;

// Reader installed for every test in both fixtures' manner: it answers an index from g_paras when
// a test has set it, and otherwise falls back to the store's own default for that index.
int32_t test_reader(sess_ctx *ctx, int32_t index)
{
    auto it = g_paras.find(index);
    return it != g_paras.end() ? it->second : wv::dl::para_default(ctx, index);
}

// Tests here write global_dta_var.compatible_mode and parameter overrides, so the fixture
// snapshots the one and clears the other around each test to keep cases independent.
class TypeNames : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Snapshot taken before any test body runs; TearDown writes it back, so a compat value
        // left by the last case of a table does not leak into the next test.
        var_ = global_dta_var;
        g_paras.clear();
        // Overrides are cleared before the reader is installed, so the first lookup of a test
        // never sees a value from an earlier test.
        wv::dl::para_set_reader(test_reader);
    }
    void TearDown() override
    {
        // Restores the snapshot taken in SetUp, undoing any compatible_mode writes.
        global_dta_var = var_;
        wv::dl::para_set_reader(nullptr);
        g_paras.clear();
    }
    // Later calls with the same index replace the earlier value, which is how a loop steps one
    // parameter through several settings.
    static void para(int32_t index, int32_t v) { g_paras[index] = v; }
    dta_var var_{};
};

// Builds a value-initialised descriptor, so desc is null and ext is zero unless a test sets them;
// several cases below depend on that null description.
ntype desc(uint16_t code, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    t.prec = prec;
    return t;
}

// Each row checks two lookups: the full descriptor can refine the name while the code alone
// cannot, e.g. code 2 with len 512 and prec 6 reads BFILE but the bare code gives VARCHAR, or
// VARCHAR2 when compat is 2; code 9 with prec 129 reads FLOAT; intervals keep their qualifier in
// the high byte of prec, so 1<<8 is YEAR TO MONTH, 12<<8 is SECOND and 13<<8 falls back to UNKNOWN
// DATATYPE.
TEST_F(TypeNames, DescriptorAndCodeNames)
{
    struct Case {
        ntype t;
        int32_t compat;
        const char *name;     // ntype_to_name
        const char *sql_name; // sqltype_to_name of the code alone
    } cases[] = {
        {desc(0), 0, "CHAR", "CHAR"},
        {desc(1, 20), 0, "CHAR", "CHAR"},
        {desc(2, 512, 6), 0, "BFILE", "VARCHAR"},
        {desc(2, 512, 6), 2, "BFILE", "VARCHAR2"},
        {desc(2, 512, 5), 0, "VARCHAR", "VARCHAR"},
        {desc(2, 10), 2, "VARCHAR2", "VARCHAR2"},
        {desc(9, 10, 129), 0, "FLOAT", "DEC"},
        {desc(9, 10, 2), 0, "DEC", "DEC"},
        {desc(9, 10, 2), 2, "NUMBER", "NUMBER"},
        {desc(24), 2, "NUMBER", "NUMBER"},
        {desc(25), 0, "DEC", "DEC"},
        {desc(10), 0, "REAL", "REAL"},
        {desc(11), 0, "DOUBLE", "FLOAT"},
        {desc(16, 8, 6), 0, "TIMESTAMP", "TIMESTAMP"},
        {desc(26, 9, 0x1009), 0, "TIMESTAMP WITH LOCAL TIME ZONE", "TIMESTAMP"},
        {desc(20, 0, 1 << 8), 0, "INTERVAL YEAR TO MONTH", "INTERVAL"},
        {desc(21, 0, 12 << 8), 0, "INTERVAL SECOND", "INTERVAL"},
        {desc(21, 0, 13 << 8), 0, "UNKNOWN DATATYPE", "INTERVAL"},
        {desc(22), 0, "TIME WITH TIME ZONE", "TIME WITH TIME ZONE"},
        {desc(27), 0, "DATETIME WITH TIME ZONE", "DATETIME WITH TIME ZONE"},
        {desc(29), 0, "NULL", "NULL"},
        {desc(52), 0, "BTR_POINTER", "BTR_POINTER"},
        {desc(4), 0, "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
        {desc(53), 0, "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
        {desc(122), 0, "SARR", "SARR"},
        {desc(0xFFFF), 0, "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
    };
    for (const Case &c : cases) {
        // Set per row because the same descriptor names differently by mode, e.g. desc(9, 10, 2)
        // is DEC at 0 but NUMBER at 2.
        global_dta_var.compatible_mode = c.compat;
        EXPECT_STREQ(ntype_to_name(&c.t), c.name) << "code " << c.t.type;
        EXPECT_STREQ(sqltype_to_name(c.t.type), c.sql_name) << "code " << c.t.type;
    }
}

TEST_F(TypeNames, ClassNameComesFromItsDescription)
{
    // The class name is read from the head that desc points to, not from the type code, which
    // alone only gives CLASS.
    ntype_class_head cls{0xE000065, "ST_POINT"};
    ntype t = desc(119);
    t.desc = &cls;
    EXPECT_STREQ(ntype_to_name(&t), "ST_POINT");
    EXPECT_STREQ(sqltype_to_name(119), "CLASS");
    t.desc = nullptr; // no description: no name to read
    EXPECT_STREQ(ntype_to_name(&t), "UNKNOWN DATATYPE");
}

// Matching ignores case but needs the whole string: a trailing space, a length in parentheses or a
// prefix such as CHA all give -1. Several aliases share a code, e.g. BFILE and National Character
// Varying both give 2, and names such as CLASS that the descriptor tables print are not accepted
// here.
TEST_F(TypeNames, FromNameIsWholeAndCaseBlind)
{
    struct Case {
        const char *name;
        int32_t code;
    } cases[] = {
        {"varchar2", 2},
        {"National Character Varying", 2},
        {"BFILE", 2},
        {"nchar", 0},
        {"short", 6},
        {"pls_integer", 7},
        {"money", 9},
        {"binary_float", 10},
        {"Float", 11},
        {"double precision", 11},
        {"sound", 12},
        {"timestamp with local time zone", 16},
        {"datetime", 16},
        {"clob", 19},
        {"interval year() to month", 20},
        {"interval minute() to second", 21},
        {"timestamp with time zone", 23},
        {"unknown datatype", 54},
        {"sarr", 122},
        {"NUMBER(10)", -1},
        {"VARCHAR ", -1},
        {"CHA", -1},
        {"CLASS", -1},
        {"XMLTYPE", -1},
        {"", -1},
        {"\xff", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ntype_from_name(c.name), c.code) << c.name;
    // A null name is answered like an unknown one, with -1.
    EXPECT_EQ(ntype_from_name(nullptr), -1);
}

// Qualifier indexes match the high byte of an interval's prec seen above (1 is YEAR TO MONTH, 12
// is SECOND). 13 is the fallback for reversed ends, an empty or null name, and also INTERVAL
// SECOND(), although empty parentheses are accepted in YEAR() TO MONTH and DAY() TO SECOND.
TEST_F(TypeNames, IntervalQualifiers)
{
    struct Case {
        const char *name;
        int32_t qua;
    } cases[] = {
        {"INTERVAL YEAR", 0},
        {"interval year() to month", 1},
        {"INTERVAL MONTH", 2},
        {"INTERVAL DAY() TO SECOND", 6},
        {"interval hour to second", 9},
        {"INTERVAL SECOND", 12},
        {"INTERVAL SECOND()", 13},
        {"INTERVAL MONTH() TO YEAR", 13},
        {"", 13},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ntype_interval_qua_from_name(c.name), c.qua) << c.name;
    EXPECT_EQ(ntype_interval_qua_from_name(nullptr), 13);
}

TEST_F(TypeNames, NumberModeAndFloatNames)
{
    // REAL counts as an ora-style float name while DOUBLE does not; null gives 0.
    EXPECT_EQ(ntype_name_is_ora_float("real"), 1);
    EXPECT_EQ(ntype_name_is_ora_float("DOUBLE"), 0);
    EXPECT_EQ(ntype_name_is_ora_float(nullptr), 0);

    // prec 129 marks the FLOAT form of code 9, as in the first test; prec 2 is an ordinary scale.
    const ntype flt = desc(9, 10, 129);
    const ntype num = desc(9, 10, 2);
    struct Case {
        int32_t mode;
        int32_t sys_float; // ntype_from_name_for_sys("FLOAT")
        int32_t float_dec_match;
        int32_t float_name_match;
    } cases[] = {{0, 11, 0, 1}, {1, 9, 1, 0}, {2, 11, 1, 1}};
    for (const Case &c : cases) {
        para(wv::dl::PARA_NUMBER_MODE, c.mode);
        EXPECT_EQ(ntype_from_name_for_sys(nullptr, "FLOAT"), c.sys_float) << c.mode;
        EXPECT_EQ(ntype_from_name_for_sys(nullptr, "bigint"), 8);
        EXPECT_EQ(ntype_number_mode_match(nullptr, &flt, "NUMBER"), c.float_dec_match);
        EXPECT_EQ(ntype_number_mode_match(nullptr, &num, "real"), c.float_name_match);
        EXPECT_EQ(ntype_number_mode_match(nullptr, &num, "DEC"), 1);
    }
    // Codes 14, 22 and 23 give the prefixes DATE, TIME and TIMESTAMP.
    EXPECT_STREQ(ntype_get_lt_timestamp_prefix(14), "DATE");
    EXPECT_STREQ(ntype_get_lt_timestamp_prefix(22), "TIME");
    EXPECT_STREQ(ntype_get_lt_timestamp_prefix(23), "TIMESTAMP");
}

TEST_F(TypeNames, SpatialClassLookupsFollowCaseSetting)
{
    // Each family has its own lookup; the second family's table does not contain ST_CURVE, so a
    // name valid elsewhere still gives -1 there.
    EXPECT_EQ(ntype_get_geo_clsid_by_name("ST_MULTIPOLYGON"), 0xE00006F);
    EXPECT_EQ(ntype_get_geo2_clsid_by_name("ST_POINT"), 0xE000072);
    EXPECT_EQ(ntype_get_geo2_clsid_by_name("ST_BOX3D"), 0xE000083);
    EXPECT_EQ(ntype_get_geo2_clsid_by_name("ST_CURVE"), -1); // first family only
    EXPECT_EQ(ntype_get_pointcloud_clsid_by_name("PCPATCH"), 0xE000088);
    // The store's default compares case-sensitively.
    EXPECT_EQ(ntype_get_geo_clsid_by_name("st_point"), -1);
    // With the global case-sensitivity parameter at 0 the same lower-case names resolve in both
    // the geometry and point-cloud lookups.
    para(wv::dl::PARA_GLOBAL_STR_CASE_SENSITIVE, 0);
    EXPECT_EQ(ntype_get_geo_clsid_by_name("st_point"), 0xE000065);
    EXPECT_EQ(ntype_get_pointcloud_clsid_by_name("pcpoint"), 0xE000087);
    EXPECT_EQ(ntype_get_pointcloud_clsid_by_name(nullptr), -1);
}

// Each predicate is probed one below, at, and one above both ends of its id range, so an
// off-by-one at either edge shows. CLASS predicates read the id from the class head behind desc;
// BLOB predicates read it from ext of a code 12 descriptor whose prec is 5.
TEST_F(TypeNames, SpatialPredicatesAtTheRangeEdges)
{
    using Pred = int32_t (*)(const ntype *);
    struct Case {
        Pred pred;
        bool blob; // the id rides in a BLOB object, else in a CLASS
        uint32_t lo, hi;
    } cases[] = {
        {ntype_is_geo_cls, false, 0xE000064, 0xE00006F},
        {ntype_is_geo2_cls, false, 0xE000071, 0xE000081},
        {ntype_is_geo2_geometry_cls, false, 0xE000071, 0xE000080},
        {ntype_is_geo2_geography_cls, false, 0xE000081, 0xE000081},
        {ntype_is_pointcloud_pcpoint_cls, false, 0xE000087, 0xE000087},
        {ntype_is_pointcloud_pcpatch_cls, false, 0xE000088, 0xE000088},
        {ntype_is_geo_blob, true, 0xE000064, 0xE00006F},
        {ntype_is_geo2_geometry_blob, true, 0xE000071, 0xE000080},
        {ntype_is_geo2_geography_blob, true, 0xE000081, 0xE000081},
        {ntype_is_pointcloud_pcpoint_blob, true, 0xE000087, 0xE000087},
        {ntype_is_pointcloud_pcpatch_blob, true, 0xE000088, 0xE000088},
    };
    for (const Case &c : cases) {
        // lo is never 0 in these rows, so lo - 1 cannot wrap.
        for (uint32_t id : {c.lo - 1, c.lo, c.hi, c.hi + 1}) {
            const int32_t want = id >= c.lo && id <= c.hi;
            ntype_class_head cls{static_cast<int32_t>(id), "X"};
            ntype t = c.blob ? desc(12, 0, 5) : desc(119);
            if (c.blob)
                t.ext = id;
            else
                t.desc = &cls;
            EXPECT_EQ(c.pred(&t), want) << std::hex << id;
            // The other kind of descriptor never answers, whatever its id.
            ntype other = c.blob ? desc(119) : desc(12, 0, 5);
            other.desc = c.blob ? &cls : nullptr;
            other.ext = id;
            EXPECT_EQ(c.pred(&other), 0) << std::hex << id;
        }
    }
    // Same id in ext, but prec 0 instead of 5, so the BLOB predicate answers 0.
    ntype blob_plain = desc(12, 0, 0);
    blob_plain.ext = 0xE000064;
    EXPECT_EQ(ntype_is_geo_blob(&blob_plain), 0); // not an object BLOB
    // A CLASS descriptor without a class head has no id to test and answers 0.
    ntype no_desc = desc(119);
    EXPECT_EQ(ntype_is_geo_cls(&no_desc), 0);
    // The edges show the collection ids run from 0xE000072 to 0xE000078 inclusive.
    EXPECT_EQ(ntype_belong_collection(0xE000071), 0);
    EXPECT_EQ(ntype_belong_collection(0xE000072), 1);
    EXPECT_EQ(ntype_belong_collection(0xE000078), 1);
    EXPECT_EQ(ntype_belong_collection(0xE000079), 0);
}

// Rows give the declared numbers, their count, the max-precision and LOB flags, then the expected
// return and the descriptor afterwards. Examples traced: FLOAT on code 11 with 1..24 becomes code
// 10 len 4, with 25..126 code 11 len 8, and 127 returns -6121; on code 9 FLOAT keeps code 9 with
// len p1 and prec 129. CHAR 100 turns code 0 into 1, TIMESTAMP 7 turns code 16 into 26 with len 9,
// and a zero number returns -6143 leaving the descriptor as it was.
TEST_F(TypeNames, DeclarationsApplyTheirNumbers)
{
    struct Case {
        uint16_t code;
        const char *name;
        int32_t p1, p2, count, max_prec, allow_lob;
        int32_t rc;
        uint16_t type, len, prec; // the descriptor afterwards
    } cases[] = {
        // count 0 changes nothing
        {11, "FLOAT", 0, 0, 0, 0, 0, 0, 11, 3, 3},
        // binary floats
        {11, "FLOAT", 24, 0, 1, 0, 0, 0, 10, 4, 0},
        {11, "FLOAT", 1, 0, 1, 0, 0, 0, 10, 4, 0},
        {11, "FLOAT", 25, 0, 1, 0, 0, 0, 11, 8, 0},
        {11, "FLOAT", 60, 0, 1, 0, 0, 0, 11, 8, 0},
        {11, "FLOAT", 126, 0, 1, 0, 0, 0, 11, 8, 0},
        {11, "FLOAT", 127, 0, 1, 0, 0, -6121, 11, 3, 0},
        {11, "DOUBLE", 10, 0, 1, 0, 0, 0, 11, 8, 0},
        {11, "FLOAT", 0, 0, 1, 0, 0, -6143, 11, 3, 3},
        // DEC
        {9, "FLOAT", 10, 0, 1, 0, 0, 0, 9, 10, 129},
        {9, "float", 126, 0, 1, 0, 0, 0, 9, 126, 129},
        {9, "FLOAT", 127, 0, 1, 0, 0, -6121, 9, 3, 0},
        {9, "FLOAT", 0, 0, 1, 0, 0, -6143, 9, 3, 3},
        {9, "REAL", 10, 0, 1, 0, 0, -6119, 9, 3, 0},
        {9, "DEC", 38, 0, 1, 0, 0, 0, 9, 38, 0},
        {9, "DEC", 40, 0, 1, 0, 0, -6121, 9, 40, 0},
        {9, "DEC", -1, 0, 1, 0, 0, -6143, 9, 3, 3},
        {9, "DEC", 5, 6, 2, 0, 0, -6144, 9, 5, 6},
        {9, "DEC", 10, 2, 2, 0, 0, 0, 9, 10, 2},
        {9, "DEC", 39, 2, 2, 0, 0, -6121, 9, 39, 2},
        {9, "DEC", 0, 2, 2, 0, 0, -6143, 9, 3, 3},
        {9, "DEC", 5, -1, 2, 0, 0, -6143, 9, 3, 3},
        {9, "DOUBLE PRECISION", 5, 1, 2, 0, 0, -6119, 9, 3, 3},
        {9, "DEC", 70000, 2, 2, 0, 0, -6121, 9, 0xFFFF, 2},
        // max precision
        {9, "DEC", 5, 0, 1, 1, 0, 0, 9, 38, 0},
        {9, "DEC", 5, 7, 2, 1, 0, 0, 9, 38, 7},
        {9, "DEC", 5, 39, 2, 1, 0, -6144, 9, 38, 39},
        {9, "DEC", 5, -1, 2, 1, 0, -6143, 9, 3, 3},
        {9, "REAL", 5, 0, 1, 1, 0, -6119, 9, 3, 3},
        {7, "INT", 5, 0, 1, 1, 0, -6119, 7, 3, 3},
        // two numbers on other codes
        {21, "INTERVAL DAY", 2, 3, 2, 0, 0, 0, 21, 3, 3},
        {2, "VARCHAR", 2, 3, 2, 0, 0, -6119, 2, 3, 3},
        // strings and binaries
        {2, "VARCHAR", 32767, 0, 1, 0, 0, 0, 2, 32767, 0},
        {2, "VARCHAR", 32768, 0, 1, 0, 0, -6121, 2, 3, 0},
        {0, "CHAR", 0, 0, 1, 0, 0, -6143, 0, 3, 3},
        {0, "CHAR", 5, 0, 1, 0, 0, 0, 0, 5, 0},
        {0, "CHAR", 100, 0, 1, 0, 0, 0, 1, 100, 0},
        {17, "BINARY", 32768, 0, 1, 0, 0, -6121, 17, 3, 0},
        {18, "VARBINARY", 100, 0, 1, 0, 0, 0, 18, 100, 0},
        {19, "TEXT", 100, 0, 1, 0, 0, 0, 19, 3, 0},
        {12, "BLOB", 100, 0, 1, 0, 1, 0, 12, 100, 0},
        // date and time
        {16, "TIMESTAMP", 6, 0, 1, 0, 0, 0, 16, 8, 6},
        {16, "TIMESTAMP", 7, 0, 1, 0, 0, 0, 26, 9, 7},
        {16, "TIMESTAMP", 0, 0, 1, 0, 0, 0, 16, 8, 0},
        {16, "TIMESTAMP", 10, 0, 1, 0, 0, -6121, 16, 3, 0},
        {15, "TIME", 6, 0, 1, 0, 0, 0, 15, 5, 6},
        {15, "TIME", 7, 0, 1, 0, 0, -6121, 15, 3, 0},
        {14, "DATE", 3, 0, 1, 0, 0, -6119, 14, 3, 0},
        {23, "DATETIME WITH TIME ZONE", 3, 0, 1, 0, 0, -6119, 23, 3, 0},
        {7, "INT", 3, 0, 1, 0, 0, -6119, 7, 3, 0},
        {7, "INT", 0, 0, 1, 0, 0, -6143, 7, 3, 3},
    };
    for (const Case &c : cases) {
        // Starting from len 3 and prec 3 makes any field the call does not write show up as 3 in
        // the expected row.
        ntype t = desc(c.code, 3, 3);
        char name[32];
        snprintf(name, sizeof name, "%s", c.name);
        EXPECT_EQ(ntype_set_and_check_prec(nullptr, &t, name, c.allow_lob, c.p1, c.p2, c.count,
                                           c.max_prec),
                  c.rc)
            << c.name << " " << c.p1 << "," << c.p2;
        EXPECT_EQ(t.type, c.type) << c.name << " " << c.p1;
        EXPECT_EQ(t.len, c.len) << c.name << " " << c.p1;
        EXPECT_EQ(t.prec, c.prec) << c.name << " " << c.p1;
        EXPECT_STREQ(name, c.name); // the caller's name is never written
    }
}

TEST_F(TypeNames, LiteralNameOfFloatDeclarationIsReadOnly)
{
    // A literal lives in read-only memory: writing to it would crash.
    ntype t = desc(11);
    // Precision 20 lies in the 1..24 band, so the descriptor becomes code 10 len 4 just as with a
    // writable name.
    EXPECT_EQ(ntype_set_and_check_prec(nullptr, &t, "FLOAT", 0, 20, 0, 1, 0), 0);
    EXPECT_EQ(t.type, 10);
    EXPECT_EQ(t.len, 4);
}

TEST_F(TypeNames, CharStaysFixedUnderFixStorage)
{
    // Here CHAR 100 stays code 0, whereas in DeclarationsApplyTheirNumbers, without this
    // parameter, the same declaration moved to code 1.
    para(wv::dl::PARA_CHAR_FIX_STORAGE, 1);
    ntype t = desc(0);
    EXPECT_EQ(ntype_set_and_check_prec(nullptr, &t, "CHAR", 0, 100, 0, 1, 0), 0);
    EXPECT_EQ(t.type, 0);
}

// Text follows the prec layout: for code 16, 0x1000 adds WITH LOCAL TIME ZONE and the low 12 bits
// give the fraction, so 0xFFFF prints 4095, while code 23 prints all 16 bits as 65535; 0x2000 on
// code 16 prints DATE. Intervals pack (qualifier << 8) | (leading << 4) | fraction, so
// (6<<8)|(9<<4)|6 reads DAY(9) TO SECOND(6). Codes with no text return -2004.
TEST_F(TypeNames, DeclarationText)
{
    struct Case {
        ntype t;
        int32_t number_mode;
        int32_t rc;
        const char *text;
    } cases[] = {
        {desc(0), 0, 0, "CHAR"},
        {desc(0, 10), 0, 0, "CHAR(10)"},
        {desc(1, 100), 0, 0, "CHAR(100)"},
        {desc(2, 512, 6), 0, 0, "BFILE"},
        {desc(2, 512), 0, 0, "VARCHAR(512)"},
        {desc(8), 0, 0, "BIGINT"},
        {desc(9, 0, 0), 0, 0, "NUMBER"},
        {desc(9, 10, 0), 0, 0, "DEC(10)"},
        {desc(24, 10, 129), 0, 0, "FLOAT(10)"},
        {desc(25, 10, 2), 0, 0, "DEC(10, 2)"},
        {desc(10), 0, 0, "REAL"},
        {desc(10), 1, 0, "BINARY_FLOAT"},
        {desc(11), 1, 0, "DOUBLE"},
        {desc(12, 0, 0x4000), 0, 0, "JSONB"},
        {desc(12, 0, 0x2000), 0, 0, "JSON"},
        {desc(12, 0, 5), 0, 0, "BLOB"},
        {desc(15, 5, 3), 0, 0, "TIME(3)"},
        {desc(22, 0, 6), 0, 0, "TIME(6) WITH TIME ZONE"},
        {desc(27, 0, 9), 0, 0, "DATETIME(9) WITH TIME ZONE"},
        {desc(16, 8, 0x1006), 0, 0, "TIMESTAMP(6) WITH LOCAL TIME ZONE"},
        {desc(16, 8, 0x2000), 0, 0, "DATE"},
        {desc(26, 9, 9), 0, 0, "DATETIME(9)"},
        {desc(16, 8, 0xFFFF), 0, 0, "TIMESTAMP(4095) WITH LOCAL TIME ZONE"},
        {desc(23, 0, 0xFFFF), 0, 0, "DATETIME(65535) WITH TIME ZONE"},
        {desc(17, 8), 0, 0, "BINARY(8)"},
        {desc(18, 65535), 0, 0, "VARBINARY(65535)"},
        {desc(20, 0, (1 << 8) | (2 << 4)), 0, 0, "INTERVAL YEAR(2) TO MONTH"},
        {desc(21, 0, (6 << 8) | (9 << 4) | 6), 0, 0, "INTERVAL DAY(9) TO SECOND(6)"},
        {desc(21, 0, 13 << 8), 0, -2004, ""},
        {desc(4), 0, -2004, ""},
        {desc(29), 0, -2004, ""},
        {desc(117), 0, -2004, ""},
    };
    for (const Case &c : cases) {
        // Number mode 1 changes how code 10 prints, REAL becoming BINARY_FLOAT.
        para(wv::dl::PARA_NUMBER_MODE, c.number_mode);
        char buf[NTYPE_NAME_BUF];
        // Zeroed first so the failing rows can be checked as leaving an empty string.
        memset(buf, 0, sizeof buf);
        EXPECT_EQ(ntype_to_typedef_name(nullptr, &c.t, buf), c.rc) << c.text;
        EXPECT_STREQ(buf, c.text);
    }
}

// Class ids 2 and 5 are reported with user_type 0 and user class 77 and records with 1; the long
// class name is cut to the 47 characters shown. A nonzero declared length is printed in place of
// the stored len, and the simple flag drops the numbers altogether.
TEST_F(TypeNames, ParameterTypeText)
{
    ntype_class_head cursor{2, "SYS_REFCURSOR"};
    ntype_class_head five{5, "FIVE"};
    ntype_class_head user{77, "MY_CLASS_WITH_A_NAME_LONGER_THAN_THE_TEXT_BUFFER_HOLDS"};
    ntype_record_head rec{"EMP_REC"};
    struct Case {
        ntype t;
        const void *d;
        int32_t simple;
        uint16_t declared;
        int32_t user_type;
        const char *text;
    } cases[] = {
        {desc(119), &cursor, 0, 0, 0, "SYS_REFCURSOR"},
        {desc(119), &five, 0, 0, 0, "FIVE"},
        {desc(119), &user, 0, 0, 1, "MY_CLASS_WITH_A_NAME_LONGER_THAN_THE_TEXT_BUFFE"},
        {desc(121), &rec, 0, 0, 1, "EMP_REC"},
        {desc(2, 40), nullptr, 0, 10, 0, "VARCHAR(10)"},
        {desc(2, 40), nullptr, 0, 40, 0, "VARCHAR(40)"},
        {desc(2, 40), nullptr, 1, 10, 0, "VARCHAR"},
        {desc(2, 512, 6), nullptr, 0, 0, 0, "BFILE"},
        {desc(9, 10, 2), nullptr, 0, 0, 0, "DEC(10, 2)"},
        {desc(9, 10, 2), nullptr, 1, 0, 0, "DEC"},
    };
    for (const Case &c : cases) {
        ntype t = c.t;
        t.desc = const_cast<void *>(c.d);
        char dst[NTYPE_NAME_BUF];
        int32_t user_type = -1;
        EXPECT_EQ(ntype_get_para_type_str(nullptr, &t, dst, &user_type, c.simple, c.declared), 0);
        EXPECT_EQ(user_type, c.user_type) << c.text;
        EXPECT_STREQ(dst, c.text);
    }
    char dst[NTYPE_NAME_BUF];
    int32_t user_type = -1;
    ntype bad = desc(4);
    EXPECT_EQ(ntype_get_para_type_str(nullptr, &bad, dst, &user_type, 0, 0), -2004);
    EXPECT_EQ(user_type, 0);
}

// Byte length per charset and length-in-char setting: charset 1 multiplies by 4 either way;
// charset 0 multiplies by 4, or by 2 under length-in-char; charset 2 multiplies by 2, or by 1
// under length-in-char. Results are capped at 32767, e.g. 8191 * 4 = 32764 comes out as 32767.
TEST_F(TypeNames, CharacterLengths)
{
    using wv::dl::PARA_GLOBAL_CHARSET;
    using wv::dl::PARA_LENGTH_IN_CHAR;
    struct Case {
        int32_t charset, in_char, chars, bytes;
    } cases[] = {
        {1, 0, 8190, 32760},  {1, 0, 8191, 32767},  {1, 1, 100, 400},     {1, 0, 0x18000, 32767},
        {0, 0, 8190, 32760},  {0, 0, 8191, 32767},  {0, 1, 16382, 32764}, {0, 1, 16383, 32767},
        {2, 0, 16382, 32764}, {2, 0, 16383, 32767}, {2, 1, 32767, 32767}, {2, 0, 0x10005, 10},
    };
    for (const Case &c : cases) {
        para(PARA_GLOBAL_CHARSET, c.charset);
        para(PARA_LENGTH_IN_CHAR, c.in_char);
        EXPECT_EQ(ntype_length_char2byte(nullptr, c.chars), c.bytes)
            << c.charset << "/" << c.in_char << " " << c.chars;
    }

    char buf[NTYPE_NAME_BUF];
    struct Org {
        int32_t charset, in_char;
        uint16_t len, declared;
        const char *text;
    } orgs[] = {
        {1, 1, 40, 40, "VARCHAR(10)"},
        {0, 1, 40, 40, "VARCHAR(20)"},
        {1, 0, 40, 40, "VARCHAR(40)"},
        {1, 1, 40, 7, "VARCHAR(7)"},
    };
    // Turns stored bytes back into the declared length: 40 bytes read 10 under charset 1 and 20
    // under charset 0 when length-in-char is set, stay 40 when it is not, and a declared 7 prints
    // as 7.
    for (const Org &o : orgs) {
        para(PARA_GLOBAL_CHARSET, o.charset);
        para(PARA_LENGTH_IN_CHAR, o.in_char);
        ntype_get_char_org_len(nullptr, 2, o.len, o.declared, buf);
        EXPECT_STREQ(buf, o.text);
    }

    // Only the plain VARCHAR under length-in-char needs adjusting; BFILE, which shares code 2, and
    // CHAR never do.
    const ntype vc = desc(2, 10), bfile = desc(2, 512, 6), ch = desc(0, 10);
    para(PARA_LENGTH_IN_CHAR, 0);
    EXPECT_EQ(ntype_varchar_need_adjust_len(nullptr, &vc), 0);
    para(PARA_LENGTH_IN_CHAR, 1);
    EXPECT_EQ(ntype_varchar_need_adjust_len(nullptr, &vc), 1);
    EXPECT_EQ(ntype_varchar_need_adjust_len(nullptr, &bfile), 0);
    EXPECT_EQ(ntype_varchar_need_adjust_len(nullptr, &ch), 0);
}

// Codes 1, 2, 12 and 18 go out of line from length 48, with 47 staying inline, but the BFILE form
// of code 2 does not even at 512; codes 0, 9, 17 and 19 stay inline in every row here.
TEST_F(TypeNames, OutOfLineText)
{
    struct Case {
        ntype t;
        int32_t out;
    } cases[] = {
        {desc(1, 48), 1},     {desc(1, 47), 0},   {desc(2, 48), 1},  {desc(2, 512), 1},
        {desc(2, 512, 6), 0}, {desc(18, 48), 1},  {desc(12, 48), 1}, {desc(19, 47), 0},
        {desc(0, 100), 0},    {desc(17, 100), 0}, {desc(9, 100), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ntype_can_using_outtext(&c.t), c.out) << c.t.type << "/" << c.t.len;
}

} // namespace
} // namespace ntype_name_test
