// Type names, the alias table, interval qualifiers, the built-in spatial
// classes, declarations and their text.
#include <stdio.h>
#include <string.h>

#include <iterator>

#include "npar/dl_para.h"
#include "wv/dta_var.h"
#include "wv/ntype_alg.h"
#include "wv/ntype_code.h"
#include "wv/utl_str.h"
#include "wv/wvtime_ivl.h"

namespace
{

using wv::dl::para_get;

// Every checking or formatting function here returns 0 on success or one of these negative codes.
constexpr int32_t kUnsupported = -2004; // "Unsupported SQL type"
constexpr int32_t kInvalidType = -6119; // "Invalid data type"
constexpr int32_t kPrecRange = -6121;   // "Precision is out of range"
constexpr int32_t kPrecZero = -6143;    // "Precision should > 0"
constexpr int32_t kScaleOver = -6144;   // "Scale exceed precision"
// Largest decimal precision accepted, and the length forced onto a DEC when
// ntype_set_and_check_prec gets a nonzero max_prec.
constexpr int32_t kDecMax = 38;
// Largest length for character and binary strings, and the cap on every result of
// ntype_length_char2byte.
constexpr int32_t kStrMax = 32767;

// Flag bits in the prec word of datetime descriptors; the low 12 bits hold the fractional
// precision, which ntype_to_typedef_name reads with the mask 0xFFF.
constexpr uint16_t kTsLocalTz = 0x1000;
constexpr uint16_t kTsAsDate = 0x2000;
// A VARCHAR descriptor is treated as BFILE only by this exact len/prec pair, so any other VARCHAR
// is named and sized as a plain string.
constexpr uint16_t kBfileLen = 512;
constexpr uint16_t kBfilePrec = 6;

// Turns a bool into the 0/1 int32 returned by the exported C functions.
int32_t b(bool v)
{
    return v ? 1 : 0;
}

// Upper-cases both sides with wvupper and compares byte by byte. The mismatch test runs before the
// end test, so one string ending early is a mismatch and prefixes never match: "int" against
// "INTEGER" fails at '\0' versus 'E'.
bool ieq(const char *a, const char *b2)
{
    for (;; ++a, ++b2) {
        if (wvupper(static_cast<uint8_t>(*a)) != wvupper(static_cast<uint8_t>(*b2)))
            return false;
        if (*a == '\0')
            return true;
    }
}

bool is_bfile(const ntype *t)
{
    return t->type == NTYPE_VARCHAR && t->len == kBfileLen && t->prec == kBfilePrec;
}

// Read on every call, so varchar_name and dec_name follow the current compatible_mode, not the
// mode in force when a type was declared.
bool oracle_names()
{
    return global_dta_var.compatible_mode == 2;
}

// Indexed by interval qualifier, in the same order as the qua numbers in kQuaNames (0 YEAR up to
// 12 SECOND), so a qualifier maps back to its name without the "()" spelling.
const char *const kIntervalNames[13] = {
    "INTERVAL YEAR",           "INTERVAL YEAR TO MONTH",
    "INTERVAL MONTH",          "INTERVAL DAY",
    "INTERVAL DAY TO HOUR",    "INTERVAL DAY TO MINUTE",
    "INTERVAL DAY TO SECOND",  "INTERVAL HOUR",
    "INTERVAL HOUR TO MINUTE", "INTERVAL HOUR TO SECOND",
    "INTERVAL MINUTE",         "INTERVAL MINUTE TO SECOND",
    "INTERVAL SECOND",
};

// Names that do not depend on a setting or on the descriptor's words.
const char *fixed_name(uint16_t code)
{
    // Returns nullptr for any code not listed; callers turn that into "UNKNOWN DATATYPE". Codes 0
    // and 1 both give "CHAR", and 23 and 27 both give "DATETIME WITH TIME ZONE".
    switch (code) {
    case 0:
    case 1:
        return "CHAR";
    case 3:
        return "BIT";
    case 5:
        return "TINYINT";
    case 6:
        return "SMALLINT";
    case 7:
        return "INTEGER";
    case 8:
        return "BIGINT";
    case 10:
        return "REAL";
    case 12:
        return "BLOB";
    case 13:
        return "BOOLEAN";
    case 14:
        return "DATE";
    case 15:
        return "TIME";
    case 17:
        return "BINARY";
    case 18:
        return "VARBINARY";
    case 19:
        return "TEXT";
    case 22:
        return "TIME WITH TIME ZONE";
    case 23:
    case 27:
        return "DATETIME WITH TIME ZONE";
    case 28:
        return "ROWID";
    case 29:
        return "NULL";
    case 41:
        return "OBJTYPE";
    case 42:
        return "REF";
    case 52:
        return "BTR_POINTER";
    case 117:
        return "ARR";
    case 121:
        return "RECORD";
    case 122:
        return "SARR";
    default:
        return nullptr;
    }
}

const char *varchar_name()
{
    return oracle_names() ? "VARCHAR2" : "VARCHAR";
}

const char *dec_name()
{
    return oracle_names() ? "NUMBER" : "DEC";
}

// One spelling of a type name and the numeric type code it stands for; several spellings share one
// code.
struct Alias {
    // Must be upper case: ntype_from_name compares its raw first byte with the upper-cased first
    // letter of the input, so an entry starting in lower case could never match.
    const char *name;
    int16_t code;
};

// Grouped by first letter only for reading; every entry is compared whole.
const Alias kAliases[] = {
    {"CHAR", 0},
    {"CHARACTER", 0},
    {"NCHAR", 0},
    {"NATIONAL CHAR", 0},
    {"NATIONAL CHARACTER", 0},
    {"VARCHAR", 2},
    {"VARCHAR2", 2},
    {"CHAR VARYING", 2},
    {"CHARACTER VARYING", 2},
    {"NVARCHAR", 2},
    {"NVARCHAR2", 2},
    {"NCHAR VARYING", 2},
    {"NCHARACTER VARYING", 2},
    {"NATIONAL CHAR VARYING", 2},
    {"NATIONAL CHARACTER VARYING", 2},
    {"STRING", 2},
    {"BFILE", 2},
    {"BIT", 3},
    {"TINYINT", 5},
    {"BYTE", 5},
    {"SMALLINT", 6},
    {"SHORT", 6},
    {"INT", 7},
    {"INTEGER", 7},
    {"PLS_INTEGER", 7},
    {"BINARY_INTEGER", 7},
    {"BIGINT", 8},
    {"LONG", 8},
    {"DEC", 9},
    {"DECIMAL", 9},
    {"NUMERIC", 9},
    {"NUMBER", 9},
    {"MONEY", 9},
    {"REAL", 10},
    {"BINARY_FLOAT", 10},
    {"DOUBLE", 11},
    {"DOUBLE PRECISION", 11},
    {"FLOAT", 11},
    {"BLOB", 12},
    {"IMAGE", 12},
    {"LONGVARBINARY", 12},
    {"SOUND", 12},
    {"BOOL", 13},
    {"BOOLEAN", 13},
    {"DATE", 14},
    {"TIME", 15},
    {"TIMESTAMP", 16},
    {"DATETIME", 16},
    {"TIMESTAMP WITH LOCAL TIME ZONE", 16},
    {"BINARY", 17},
    {"VARBINARY", 18},
    {"TEXT", 19},
    {"CLOB", 19},
    {"LONGVARCHAR", 19},
    {"INTERVAL YEAR", 20},
    {"INTERVAL MONTH", 20},
    {"INTERVAL YEAR TO MONTH", 20},
    {"INTERVAL YEAR() TO MONTH", 20},
    {"INTERVAL DAY", 21},
    {"INTERVAL HOUR", 21},
    {"INTERVAL MINUTE", 21},
    {"INTERVAL SECOND", 21},
    {"INTERVAL DAY TO HOUR", 21},
    {"INTERVAL DAY TO MINUTE", 21},
    {"INTERVAL DAY TO SECOND", 21},
    {"INTERVAL HOUR TO MINUTE", 21},
    {"INTERVAL HOUR TO SECOND", 21},
    {"INTERVAL MINUTE TO SECOND", 21},
    {"INTERVAL DAY() TO HOUR", 21},
    {"INTERVAL DAY() TO MINUTE", 21},
    {"INTERVAL DAY() TO SECOND", 21},
    {"INTERVAL HOUR() TO MINUTE", 21},
    {"INTERVAL HOUR() TO SECOND", 21},
    {"INTERVAL MINUTE() TO SECOND", 21},
    {"TIME WITH TIME ZONE", 22},
    {"DATETIME WITH TIME ZONE", 23},
    {"TIMESTAMP WITH TIME ZONE", 23},
    {"ROWID", 28},
    {"NULL", 29},
    {"OBJTYPE", 41},
    {"REF", 42},
    {"UNKNOWN DATATYPE", 54},
    {"ARR", 117},
    {"RECORD", 121},
    {"SARR", 122},
};

// Maps an interval spelling to its qualifier number; the "()" forms give the same number as the
// plain ones, e.g. "INTERVAL DAY() TO SECOND" gives 6.
struct Qua {
    const char *name;
    int8_t qua;
};

// Searched whole with ieq; unlike kAliases there is no first-letter filter.
const Qua kQuaNames[] = {
    {"INTERVAL YEAR", 0},
    {"INTERVAL YEAR TO MONTH", 1},
    {"INTERVAL YEAR() TO MONTH", 1},
    {"INTERVAL MONTH", 2},
    {"INTERVAL DAY", 3},
    {"INTERVAL DAY TO HOUR", 4},
    {"INTERVAL DAY() TO HOUR", 4},
    {"INTERVAL DAY TO MINUTE", 5},
    {"INTERVAL DAY() TO MINUTE", 5},
    {"INTERVAL DAY TO SECOND", 6},
    {"INTERVAL DAY() TO SECOND", 6},
    {"INTERVAL HOUR", 7},
    {"INTERVAL HOUR TO MINUTE", 8},
    {"INTERVAL HOUR() TO MINUTE", 8},
    {"INTERVAL HOUR TO SECOND", 9},
    {"INTERVAL HOUR() TO SECOND", 9},
    {"INTERVAL MINUTE", 10},
    {"INTERVAL MINUTE TO SECOND", 11},
    {"INTERVAL MINUTE() TO SECOND", 11},
    {"INTERVAL SECOND", 12},
};

// A built-in class name and the fixed class id returned for it by the cls_lookup getters.
struct ClsName {
    const char *name;
    uint32_t id;
};

// The same name can appear in more than one table with a different id, so the getter called
// decides the id: "ST_POINT" gives 0xE000065 here and 0xE000072 from kGeo2.
const ClsName kGeo[] = {
    {"ST_GEOMETRY", 0xE000064},       {"ST_POINT", 0xE000065},
    {"ST_CURVE", 0xE000066},          {"ST_LINESTRING", 0xE000067},
    {"ST_SURFACE", 0xE000068},        {"ST_POLYGON", 0xE000069},
    {"ST_GEOMCOLLECTION", 0xE00006A}, {"ST_MULTIPOINT", 0xE00006B},
    {"ST_MULTICURVE", 0xE00006C},     {"ST_MULTILINESTRING", 0xE00006D},
    {"ST_MULTISURFACE", 0xE00006E},   {"ST_MULTIPOLYGON", 0xE00006F},
};

// ntype_belong_collection accepts exactly 0xE000072 to 0xE000078, the entries from ST_POINT to
// ST_GEOMETRYCOLLECTION of this table.
const ClsName kGeo2[] = {
    {"ST_GEOMETRY", 0xE000071},       {"ST_POINT", 0xE000072},
    {"ST_LINESTRING", 0xE000073},     {"ST_POLYGON", 0xE000074},
    {"ST_MULTIPOINT", 0xE000075},     {"ST_MULTILINESTRING", 0xE000076},
    {"ST_MULTIPOLYGON", 0xE000077},   {"ST_GEOMETRYCOLLECTION", 0xE000078},
    {"ST_CIRCULARSTRING", 0xE000079}, {"ST_COMPOUNDCURVE", 0xE00007A},
    {"ST_CURVEPOLYGON", 0xE00007B},   {"ST_MULTICURVE", 0xE00007C},
    {"ST_MULTISURFACE", 0xE00007D},   {"ST_POLYHEDRALSURFACE", 0xE00007E},
    {"ST_TRIANGLE", 0xE00007F},       {"ST_TIN", 0xE000080},
    {"ST_GEOGRAPHY", 0xE000081},      {"ST_BOX2D", 0xE000082},
    {"ST_BOX3D", 0xE000083},
};

const ClsName kPointCloud[] = {
    {"PCPOINT", 0xE000087},
    {"PCPATCH", 0xE000088},
};

// Returns the id of the first entry whose name matches, or -1 for a null or unknown name. The case
// rule comes from the global string-case parameter read with no session: at 1 "st_point" does not
// match, otherwise it does. Every id fits below 2^31, so the cast never makes a found id negative.
template <size_t N> int32_t cls_lookup(const ClsName (&tab)[N], const char *name)
{
    if (name == nullptr)
        return -1;
    const bool exact = para_get(nullptr, wv::dl::PARA_GLOBAL_STR_CASE_SENSITIVE) == 1;
    for (const ClsName &c : tab) {
        if (exact ? strcmp(c.name, name) == 0 : ieq(c.name, name))
            return static_cast<int32_t>(c.id);
    }
    return -1;
}

// Only NTYPE_CLASS descriptors are read as a class head, so callers never reinterpret another
// type's desc.
const ntype_class_head *class_of(const ntype *t)
{
    return t->type == NTYPE_CLASS ? static_cast<const ntype_class_head *>(t->desc) : nullptr;
}

// Inclusive range test on the class kind; a non-class type is never in range.
bool cls_in(const ntype *t, uint32_t lo, uint32_t hi)
{
    const ntype_class_head *c = class_of(t);
    return c != nullptr && static_cast<uint32_t>(c->kind) >= lo &&
           static_cast<uint32_t>(c->kind) <= hi;
}

// The BLOB-object form keeps the class id in ext rather than in a class head; the range is
// inclusive, as in cls_in.
bool blob_in(const ntype *t, uint32_t lo, uint32_t hi)
{
    return t->type == NTYPE_BLOB && t->prec == NTYPE_PREC_BLOB_OBJECT && t->ext >= lo &&
           t->ext <= hi;
}

// Copies a host-given name, cut to the buffer.
void put_name(char *dst, const char *name)
{
    // A null name becomes the empty string, and a longer name is cut to NTYPE_NAME_BUF - 1
    // characters plus the terminator.
    snprintf(dst, NTYPE_NAME_BUF, "%s", name != nullptr ? name : "");
}

} // namespace

extern "C" {

// Returns a string literal, or for classes the name held by the class head, which lasts only as
// long as that head.
WV_EXPORT const char *ntype_to_name(const ntype *t)
{
    switch (t->type) {
    case NTYPE_VARCHAR:
        return is_bfile(t) ? "BFILE" : varchar_name();
    case NTYPE_DEC:
        // NTYPE_PREC_FLOAT in prec marks a DEC declared as FLOAT; ntype_set_and_check_prec sets
        // it.
        return t->prec == NTYPE_PREC_FLOAT ? "FLOAT" : dec_name();
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        return dec_name();
    case NTYPE_DOUBLE:
        return "DOUBLE";
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        return (t->prec & kTsLocalTz) != 0 ? "TIMESTAMP WITH LOCAL TIME ZONE" : "TIMESTAMP";
    case NTYPE_INTERVAL_YM:
    case NTYPE_INTERVAL_DT: {
        // The qualifier sits in the high byte of prec: prec 0x0605 gives qualifier 6, "INTERVAL
        // DAY TO SECOND", while 13 or more gives "UNKNOWN DATATYPE".
        const uint32_t qua = t->prec >> 8;
        return qua < std::size(kIntervalNames) ? kIntervalNames[qua] : "UNKNOWN DATATYPE";
    }
    case NTYPE_CLASS: {
        const ntype_class_head *c = class_of(t);
        return c != nullptr && c->name != nullptr ? c->name : "UNKNOWN DATATYPE";
    }
    default: {
        const char *n = fixed_name(t->type);
        return n != nullptr ? n : "UNKNOWN DATATYPE";
    }
    }
}

// Works from the code alone, so names are coarser than ntype_to_name's: every interval is
// "INTERVAL", DOUBLE is "FLOAT", timestamps never show a time zone and BFILE cannot be told from
// VARCHAR.
WV_EXPORT const char *sqltype_to_name(uint16_t code)
{
    switch (code) {
    case NTYPE_VARCHAR:
        return varchar_name();
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        return dec_name();
    case NTYPE_DOUBLE:
        return "FLOAT";
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        return "TIMESTAMP";
    case NTYPE_INTERVAL_YM:
    case NTYPE_INTERVAL_DT:
        return "INTERVAL";
    case NTYPE_CLASS:
        return "CLASS";
    default: {
        const char *n = fixed_name(code);
        return n != nullptr ? n : "UNKNOWN DATATYPE";
    }
    }
}

// Returns -1 for null, empty or unknown names. The first-letter test skips most entries before the
// full ieq: "numeric" reaches "NUMERIC" and returns 9. "TIMESTAMP WITH LOCAL TIME ZONE" returns 16
// like "TIMESTAMP", so the returned code does not carry the local-zone difference.
WV_EXPORT int32_t ntype_from_name(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return -1;
    const uint8_t first = wvupper(static_cast<uint8_t>(name[0]));
    for (const Alias &a : kAliases) {
        if (static_cast<uint8_t>(a.name[0]) == first && ieq(a.name, name))
            return a.code;
    }
    return -1;
}

// Null or unmatched names give NTYPE_INTERVAL_QUA_NONE rather than a negative code.
WV_EXPORT int32_t ntype_interval_qua_from_name(const char *name)
{
    if (name == nullptr)
        return NTYPE_INTERVAL_QUA_NONE;
    for (const Qua &q : kQuaNames) {
        if (ieq(q.name, name))
            return q.qua;
    }
    return NTYPE_INTERVAL_QUA_NONE;
}

// Only the three float spellings count: "double precision" gives 1, but "DOUBLE" and "FLOAT(10)"
// give 0.
WV_EXPORT int32_t ntype_name_is_ora_float(const char *name)
{
    return b(name != nullptr &&
             (ieq(name, "FLOAT") || ieq(name, "DOUBLE PRECISION") || ieq(name, "REAL")));
}

// With number mode 1, FLOAT, DOUBLE PRECISION and REAL become NTYPE_DEC instead of their alias
// codes 11 and 10; every other name goes through the alias table.
WV_EXPORT int32_t ntype_from_name_for_sys(sess_ctx *ctx, const char *name)
{
    if (ntype_name_is_ora_float(name) != 0 && para_get(ctx, wv::dl::PARA_NUMBER_MODE) == 1)
        return NTYPE_DEC;
    return ntype_from_name(name);
}

// Returns 0 when type and name disagree with the number mode: a float-like DEC matches only when
// the mode is nonzero, and a float spelling on any other type only when the mode is not 1;
// everything else matches.
WV_EXPORT int32_t ntype_number_mode_match(sess_ctx *ctx, const ntype *t, const char *name)
{
    if (ntype_is_float_dec(ctx, t) != 0)
        return b(para_get(ctx, wv::dl::PARA_NUMBER_MODE) != 0);
    if (ntype_name_is_ora_float(name) != 0)
        return b(para_get(ctx, wv::dl::PARA_NUMBER_MODE) != 1);
    return 1;
}

// Only DATE and the TIME codes get their own prefix; every other code, temporal or not, gets
// "TIMESTAMP".
WV_EXPORT const char *ntype_get_lt_timestamp_prefix(uint16_t code)
{
    switch (code) {
    case NTYPE_DATE:
        return "DATE";
    case NTYPE_TIME:
    case NTYPE_TIME_TZ:
        return "TIME";
    default:
        return "TIMESTAMP";
    }
}

// All three getters share cls_lookup and so the same -1 and case rules; they differ only in the
// table searched.
WV_EXPORT int32_t ntype_get_geo_clsid_by_name(const char *name)
{
    return cls_lookup(kGeo, name);
}

WV_EXPORT int32_t ntype_get_geo2_clsid_by_name(const char *name)
{
    return cls_lookup(kGeo2, name);
}

WV_EXPORT int32_t ntype_get_pointcloud_clsid_by_name(const char *name)
{
    return cls_lookup(kPointCloud, name);
}

// The _cls predicates test class descriptors and the _blob predicates test BLOB objects carrying
// the id in ext; both return 0 for any other type.
WV_EXPORT int32_t ntype_is_geo_cls(const ntype *t)
{
    return b(cls_in(t, NTYPE_CLSID_GEO_FIRST, NTYPE_CLSID_GEO_LAST));
}

WV_EXPORT int32_t ntype_is_geo2_cls(const ntype *t)
{
    // The range runs up to the geography id, so geometry and geography classes both count here.
    return b(cls_in(t, NTYPE_CLSID_GEO2_FIRST, NTYPE_CLSID_GEO2_GEOGRAPHY));
}

WV_EXPORT int32_t ntype_is_geo2_geometry_cls(const ntype *t)
{
    return b(cls_in(t, NTYPE_CLSID_GEO2_FIRST, NTYPE_CLSID_GEO2_GEOMETRY_LAST));
}

WV_EXPORT int32_t ntype_is_geo2_geography_cls(const ntype *t)
{
    return b(cls_in(t, NTYPE_CLSID_GEO2_GEOGRAPHY, NTYPE_CLSID_GEO2_GEOGRAPHY));
}

WV_EXPORT int32_t ntype_is_pointcloud_pcpoint_cls(const ntype *t)
{
    return b(cls_in(t, NTYPE_CLSID_PCPOINT, NTYPE_CLSID_PCPOINT));
}

WV_EXPORT int32_t ntype_is_pointcloud_pcpatch_cls(const ntype *t)
{
    return b(cls_in(t, NTYPE_CLSID_PCPATCH, NTYPE_CLSID_PCPATCH));
}

WV_EXPORT int32_t ntype_is_geo_blob(const ntype *t)
{
    return b(blob_in(t, NTYPE_CLSID_GEO_FIRST, NTYPE_CLSID_GEO_LAST));
}

WV_EXPORT int32_t ntype_is_geo2_geometry_blob(const ntype *t)
{
    return b(blob_in(t, NTYPE_CLSID_GEO2_FIRST, NTYPE_CLSID_GEO2_GEOMETRY_LAST));
}

WV_EXPORT int32_t ntype_is_geo2_geography_blob(const ntype *t)
{
    return b(blob_in(t, NTYPE_CLSID_GEO2_GEOGRAPHY, NTYPE_CLSID_GEO2_GEOGRAPHY));
}

WV_EXPORT int32_t ntype_is_pointcloud_pcpoint_blob(const ntype *t)
{
    return b(blob_in(t, NTYPE_CLSID_PCPOINT, NTYPE_CLSID_PCPOINT));
}

WV_EXPORT int32_t ntype_is_pointcloud_pcpatch_blob(const ntype *t)
{
    return b(blob_in(t, NTYPE_CLSID_PCPATCH, NTYPE_CLSID_PCPATCH));
}

WV_EXPORT int32_t ntype_belong_collection(uint32_t clsid)
{
    return b(clsid >= 0xE000072u && clsid <= 0xE000078u);
}

WV_EXPORT int32_t ntype_is_cursor(const ntype *t)
{
    const ntype_class_head *c = class_of(t);
    // Class kind 2 is the only kind counted as a cursor; ntype_get_para_type_str uses this to mark
    // cursors as not user types.
    return b(c != nullptr && c->kind == 2);
}

// Applies the count numbers (p1, then p2) declared after a type name to t. The descriptor can
// already be written when a range code is returned, e.g. DEC(40, 2) stores len 40 and prec 2, then
// returns kPrecRange.
WV_EXPORT int32_t ntype_set_and_check_prec(sess_ctx *ctx, ntype *t, const char *name,
                                           int32_t allow_lob_len, int32_t p1, int32_t p2,
                                           int32_t count, int32_t max_prec)
{
    // With no numbers the descriptor keeps its defaults and the call succeeds.
    if (count == 0)
        return 0;
    const bool float_name = ntype_name_is_ora_float(name) != 0;
    // Only a DEC not spelled as a float takes max_prec; its length becomes kDecMax and p2 is the
    // scale: p2 10 gives len 38, prec 10; p2 40 stores prec 40 and returns kScaleOver.
    if (max_prec != 0) {
        if (t->type != NTYPE_DEC || float_name)
            return kInvalidType;
        if (count == 1) {
            t->len = kDecMax;
            t->prec = 0;
            return 0;
        }
        if (p2 < 0)
            return kPrecZero;
        t->len = kDecMax;
        t->prec = static_cast<uint16_t>(p2 > 0xFFFF ? 0xFFFF : p2);
        return p2 > kDecMax ? kScaleOver : 0;
    }
    // A pair is a precision and scale for DEC: (10, 2) gives len 10, prec 2 and success, (5, 7)
    // gives kScaleOver. Interval types accept any valid pair without changing the descriptor.
    if (count >= 2) {
        if (p1 <= 0 || p2 < 0)
            return kPrecZero;
        if (t->type == NTYPE_DEC) {
            if (float_name)
                return kInvalidType;
            // The numbers are 16-bit words of the descriptor; larger ones
            // are out of range anyway and must not wrap into a valid one.
            t->len = static_cast<uint16_t>(p1 > 0xFFFF ? 0xFFFF : p1);
            t->prec = static_cast<uint16_t>(p2 > 0xFFFF ? 0xFFFF : p2);
            if (p1 > kDecMax)
                return kPrecRange;
            return p2 > p1 ? kScaleOver : 0;
        }
        if (ntype_is_interval(t->type) != 0)
            return 0;
        return kInvalidType;
    }
    // count 1
    if (p1 < 0)
        return kPrecZero;
    // Zero is accepted only for datetime and date-with-zone types, e.g. TIMESTAMP(0); CHAR(0)
    // gives kPrecZero.
    if (p1 == 0 && ntype_is_datetime(t->type) == 0 && ntype_is_date_tz(t->type) == 0)
        return kPrecZero;
    // Saturating at 0xFFFF keeps oversized numbers out of range instead of wrapping; clearing prec
    // first drops any scale or flag from the defaults.
    const uint16_t w1 = static_cast<uint16_t>(p1 > 0xFFFF ? 0xFFFF : p1);
    t->prec = 0;
    switch (t->type) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
    case NTYPE_VARCHAR:
        if (p1 > kStrMax)
            return kPrecRange;
        t->len = w1;
        // The switch to CHAR_VAR happens after the length is stored, so it keeps the declared
        // length.
        if (t->type == NTYPE_CHAR && ntype_is_varchar2(ctx, t) != 0)
            t->type = NTYPE_CHAR_VAR;
        return 0;
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        if (p1 > kStrMax)
            return kPrecRange;
        t->len = w1;
        return 0;
    case NTYPE_TEXT:
    case NTYPE_BLOB:
        // When LOB lengths are not allowed the number is accepted and ignored, still returning
        // success.
        if (allow_lob_len != 0)
            t->len = w1;
        return 0;
    case NTYPE_DATETIME:
        if (p1 > 9)
            return kPrecRange;
        t->prec = w1;
        // Up to 6 digits fit the 8-byte DATETIME; 7 to 9 switch to DATETIME2 with 9 bytes, so
        // TIMESTAMP(9) ends as DATETIME2, len 9, prec 9.
        if (p1 <= 6) {
            t->len = 8;
        } else {
            t->type = NTYPE_DATETIME2;
            t->len = 9;
        }
        return 0;
    case NTYPE_TIME:
        if (p1 > 6)
            return kPrecRange;
        t->prec = w1;
        t->len = 5;
        return 0;
    case NTYPE_DOUBLE: {
        if (p1 > 126)
            return kPrecRange;
        // p1 is a binary precision; values of 54 or more are clamped to 53 before the REAL test.
        // FLOAT(20) becomes 4-byte REAL, FLOAT(30) stays an 8-byte DOUBLE, and any other spelling
        // stays 8 bytes at any precision.
        const int32_t bits = p1 >= 54 ? 53 : p1;
        if (name != nullptr && ieq(name, "FLOAT") && bits <= 24) {
            // The caller's name may be a literal: the descriptor alone
            // tells that the type became REAL.
            t->type = NTYPE_REAL;
            t->len = 4;
        } else {
            t->len = 8;
        }
        return 0;
    }
    case NTYPE_DEC:
        // FLOAT on a DEC keeps its binary precision in len and marks prec with NTYPE_PREC_FLOAT,
        // which both name functions read back as FLOAT.
        if (name != nullptr && ieq(name, "FLOAT")) {
            if (p1 < 1 || p1 > 126)
                return kPrecRange;
            t->len = w1;
            t->prec = NTYPE_PREC_FLOAT;
            return 0;
        }
        // REAL or DOUBLE PRECISION with one number on a DEC is rejected; plain DEC(n) allows n up
        // to 38.
        if (float_name)
            return kInvalidType;
        t->len = w1;
        return p1 > kDecMax ? kPrecRange : 0;
    default:
        return kInvalidType;
    }
}

// Writes declaration text into buf, which must hold NTYPE_NAME_BUF bytes; returns kUnsupported for
// any type not listed and leaves buf untouched then.
WV_EXPORT int32_t ntype_to_typedef_name(sess_ctx *ctx, const ntype *t, char *buf)
{
    const int n = NTYPE_NAME_BUF;
    switch (t->type) {
    case NTYPE_CHAR:
        // CHAR with length 0 prints without parentheses; CHAR_VAR always prints its length.
        if (t->len == 0)
            snprintf(buf, n, "CHAR");
        else
            snprintf(buf, n, "CHAR(%d)", t->len);
        return 0;
    case NTYPE_CHAR_VAR:
        snprintf(buf, n, "CHAR(%d)", t->len);
        return 0;
    case NTYPE_VARCHAR:
        if (is_bfile(t))
            snprintf(buf, n, "BFILE");
        else
            snprintf(buf, n, "VARCHAR(%d)", t->len);
        return 0;
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_BIGINT:
    case NTYPE_BOOLEAN:
    case NTYPE_DATE:
    case NTYPE_TEXT:
    case NTYPE_ROWID:
        snprintf(buf, n, "%s", fixed_name(t->type));
        return 0;
    case NTYPE_DOUBLE:
        snprintf(buf, n, "DOUBLE");
        return 0;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        // Length 0 prints "NUMBER"; otherwise len 10, prec 2 prints "DEC(10, 2)" and len 53 with
        // NTYPE_PREC_FLOAT prints "FLOAT(53)". The DEC spelling here does not follow the
        // compatibility mode as dec_name does.
        if (t->len == 0)
            snprintf(buf, n, "NUMBER");
        else if (t->prec == 0)
            snprintf(buf, n, "DEC(%d)", t->len);
        else if (t->prec == NTYPE_PREC_FLOAT)
            snprintf(buf, n, "FLOAT(%d)", t->len);
        else
            snprintf(buf, n, "DEC(%d, %d)", t->len, t->prec);
        return 0;
    case NTYPE_REAL:
        snprintf(buf, n, "%s",
                 para_get(ctx, wv::dl::PARA_NUMBER_MODE) == 1 ? "BINARY_FLOAT" : "REAL");
        return 0;
    case NTYPE_BLOB:
        // Two specific prec values select the JSONB and JSON spellings; any other prec prints
        // BLOB.
        snprintf(buf, n, "%s", t->prec == 0x4000 ? "JSONB" : (t->prec == 0x2000 ? "JSON" : "BLOB"));
        return 0;
    case NTYPE_TIME:
        snprintf(buf, n, "TIME(%d)", t->prec);
        return 0;
    case NTYPE_TIME_TZ:
        snprintf(buf, n, "TIME(%d) WITH TIME ZONE", t->prec);
        return 0;
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2_TZ:
        snprintf(buf, n, "DATETIME(%d) WITH TIME ZONE", t->prec);
        return 0;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        // The local-zone flag wins over the as-date flag: prec 0x1006 prints "TIMESTAMP(6) WITH
        // LOCAL TIME ZONE", prec 0x2000 prints "DATE".
        if ((t->prec & kTsLocalTz) != 0)
            snprintf(buf, n, "TIMESTAMP(%d) WITH LOCAL TIME ZONE", t->prec & 0xFFF);
        else if ((t->prec & kTsAsDate) != 0)
            snprintf(buf, n, "DATE");
        else
            snprintf(buf, n, "DATETIME(%d)", t->prec & 0xFFF);
        return 0;
    case NTYPE_BINARY:
        snprintf(buf, n, "BINARY(%d)", t->len);
        return 0;
    case NTYPE_VARBINARY:
        snprintf(buf, n, "VARBINARY(%d)", t->len);
        return 0;
    case NTYPE_INTERVAL_YM:
    case NTYPE_INTERVAL_DT: {
        // The interval writer fills its own fixed buffer size, which this
        // header's buffer holds; an unknown qualifier writes nothing.
        char tmp[NTYPE_NAME_BUF] = {};
        // Writing into tmp first leaves buf untouched when kUnsupported is returned.
        if (interval_ntype_to_name(t->prec, tmp) <= 0)
            return kUnsupported;
        memcpy(buf, tmp, sizeof tmp);
        return 0;
    }
    default:
        return kUnsupported;
    }
}

// Shows the declared length unless it equals the stored one. If they are equal and lengths count
// in characters, the byte length is divided by 4 for charset 1, else by 2: len 400, declared 400,
// charset 1 gives "VARCHAR(100)".
WV_EXPORT void ntype_get_char_org_len(sess_ctx *ctx, int32_t /*ignored*/, uint16_t len,
                                      uint16_t declared_len, char *buf)
{
    int32_t shown = declared_len;
    if (declared_len == len) {
        shown = len;
        if (para_get(ctx, wv::dl::PARA_LENGTH_IN_CHAR) != 0)
            shown = len / (para_get(ctx, wv::dl::PARA_GLOBAL_CHARSET) == 1 ? 4 : 2);
    }
    snprintf(buf, NTYPE_NAME_BUF, "VARCHAR(%d)", shown);
}

// Sets *is_user_type to 1 for arrays, records and classes other than cursors and class kind 5, and
// to 0 for built-in types. Returns 0, or kUnsupported from ntype_to_typedef_name.
WV_EXPORT int32_t ntype_get_para_type_str(sess_ctx *ctx, const ntype *t, char *dst,
                                          int32_t *is_user_type, int32_t simple,
                                          uint16_t declared_len)
{
    *is_user_type = 1;
    switch (t->type) {
    case NTYPE_ARR:
    case NTYPE_SARR:
        // The array descriptor's desc is its element's (a class description
        // or the packed element word), not a description of the array: the
        // array has no name of its own to show.
        put_name(dst, ntype_to_name(t));
        return 0;
    case NTYPE_RECORD: {
        const ntype_record_head *r = static_cast<const ntype_record_head *>(t->desc);
        // A null record head or name falls back to "RECORD".
        put_name(dst, r != nullptr && r->name != nullptr ? r->name : "RECORD");
        return 0;
    }
    case NTYPE_CLASS: {
        const ntype_class_head *c = class_of(t);
        if (ntype_is_cursor(t) != 0 || (c != nullptr && c->kind == 5))
            *is_user_type = 0;
        put_name(dst, ntype_to_name(t));
        return 0;
    }
    default:
        break;
    }
    *is_user_type = 0;
    if (simple != 0) {
        put_name(dst, ntype_to_name(t));
        return 0;
    }
    if (t->type == NTYPE_VARCHAR && !is_bfile(t)) {
        // The 2 fills the argument ntype_get_char_org_len ignores.
        ntype_get_char_org_len(ctx, 2, t->len, declared_len, dst);
        return 0;
    }
    return ntype_to_typedef_name(ctx, t, dst);
}

// The count is taken as its low 16 bits, so -1 becomes 65535 and is capped at kStrMax. Charset 1
// uses 4 bytes per character; charset 0 uses 2 when lengths count in characters, else 4.
WV_EXPORT int32_t ntype_length_char2byte(sess_ctx *ctx, int32_t chars)
{
    const int32_t n = static_cast<uint16_t>(chars);
    const int32_t cs = para_get(ctx, wv::dl::PARA_GLOBAL_CHARSET);
    int32_t factor = 2;
    bool own_rule = true;
    if (cs == 1) {
        factor = 4;
    } else if (cs == 0) {
        factor = para_get(ctx, wv::dl::PARA_LENGTH_IN_CHAR) != 0 ? 2 : 4;
    } else {
        own_rule = false;
    }
    if (own_rule)
        return n >= 32768 || n >= kStrMax / factor ? kStrMax : n * factor;
    // Other charsets always double, and anything above 16382 (which gives 32764) is capped.
    return n >= 32768 || n > 16382 ? kStrMax : n * 2;
}

WV_EXPORT int32_t ntype_varchar_need_adjust_len(sess_ctx *ctx, const ntype *t)
{
    // BFILE is excluded, as its length is not a character count.
    return b(t->type == NTYPE_VARCHAR && !is_bfile(t) &&
             para_get(ctx, wv::dl::PARA_LENGTH_IN_CHAR) != 0);
}

WV_EXPORT int32_t ntype_can_using_outtext(const ntype *t)
{
    // Only these string and LOB types can qualify, and only at 48 bytes or more; BFILE and every
    // other type give 0.
    switch (t->type) {
    case NTYPE_CHAR_VAR:
    case NTYPE_VARBINARY:
    case NTYPE_BLOB:
    case NTYPE_TEXT:
        return b(t->len >= 48);
    case NTYPE_VARCHAR:
        return b(!is_bfile(t) && t->len >= 48);
    default:
        return 0;
    }
}

} // extern "C"
