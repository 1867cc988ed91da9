// Index keys: layout of their one block, comparator choice by type code and
// order byte, keys built from values, release and inspection.
#include <stdarg.h>
#include <stdio.h>

#include <array>
#include <vector>

#include "dta/tuple4_internal.h"
#include "dta/tuple4_key_internal.h"
#include "wv/dop_life.h"
#include "wv/dta_cmp.h"
#include "wv/dta_var.h"
#include "wv/nstr.h"
#include "wv/tuple4_key.h"

using namespace wv::tuple4i;

namespace
{

// The function name pushed with TUPLE4_KEY_EC_TYPE by every layout builder below when key_types
// refuses a key column.
const char *kLayout = "tuple4_key_space_create";

using wv::tuple4k::key_nbin_cmp;
using wv::tuple4k::key_nstr_cmp;
using wv::tuple4k::key_nstr_cmp_with_blank;
using wv::tuple4k::wrap;

// The value shape a comparator reads: keys do not record their types, so
// a reader that decodes a column into a key's node tells the node's shape by
// the comparator the layout gave it.
enum Shape : uint8_t {
    // Stands for codes no comparator reads and for comparators not listed in kNames.
    kNoShape,
    kStr,
    kBin,
    kInt,
    kBig,
    kDec,
    kReal,
    kDouble,
    kDate,
    kTime,
    kStamp,
    kIvym,
    kIvdt,
    kTimeTz,
    kStampTz,
    kRowid,
    // Not a shape but the count of shapes; it sizes the table in smallest_node.
    kShapes
};

// Pairs a comparator with its printable name and its shape, so that shape_of_cmp and cmp_name can
// look a comparator up by pointer equality.
struct Named {
    tuple4_key_cmp_fn fn;
    const char *name;
    Shape shape;
};
// Takes the address of the wrap instantiation for f and turns f itself into the name string.
#define WV_KEY_CMP(f, sh)                                                                          \
    {                                                                                              \
        &wrap<f>, #f, sh                                                                           \
    }
// Every comparator that choose can return is listed here; one missing would make shape_of_cmp give
// kNoShape, so field_takes would refuse its column and cmp_name would print "?".
const Named kNames[] = {
    WV_KEY_CMP(dta_cmp_str, kStr),
    WV_KEY_CMP(dta_cmp_str_desc, kStr),
    WV_KEY_CMP(dta_cmp_str_with_blank, kStr),
    WV_KEY_CMP(dta_cmp_str_desc_with_blank, kStr),
    {&key_nstr_cmp, "nstr_cmp", kStr},
    {&key_nstr_cmp_with_blank, "nstr_cmp_with_blank", kStr},
    {&key_nbin_cmp, "nbin_cmp", kBin},
    WV_KEY_CMP(dta_cmp_int, kInt),
    WV_KEY_CMP(dta_cmp_int_not_null, kInt),
    WV_KEY_CMP(dta_cmp_int_desc, kInt),
    WV_KEY_CMP(dta_cmp_int64, kBig),
    WV_KEY_CMP(dta_cmp_int64_not_null, kBig),
    WV_KEY_CMP(dta_cmp_int64_desc, kBig),
    WV_KEY_CMP(dta_cmp_dec, kDec),
    WV_KEY_CMP(dta_cmp_dec_desc, kDec),
    WV_KEY_CMP(dta_cmp_float, kReal),
    WV_KEY_CMP(dta_cmp_float_desc, kReal),
    WV_KEY_CMP(dta_cmp_double, kDouble),
    WV_KEY_CMP(dta_cmp_double_desc, kDouble),
    WV_KEY_CMP(dta_cmp_date, kDate),
    WV_KEY_CMP(dta_cmp_date_desc, kDate),
    WV_KEY_CMP(dta_cmp_time, kTime),
    WV_KEY_CMP(dta_cmp_time_desc, kTime),
    WV_KEY_CMP(dta_cmp_timestamp, kStamp),
    WV_KEY_CMP(dta_cmp_timestamp_desc, kStamp),
    WV_KEY_CMP(dta_cmp_bin, kBin),
    WV_KEY_CMP(dta_cmp_bin_desc, kBin),
    WV_KEY_CMP(dta_cmp_ivym, kIvym),
    WV_KEY_CMP(dta_cmp_ivym_desc, kIvym),
    WV_KEY_CMP(dta_cmp_ivdt, kIvdt),
    WV_KEY_CMP(dta_cmp_ivdt_desc, kIvdt),
    WV_KEY_CMP(dta_cmp_time_tz, kTimeTz),
    WV_KEY_CMP(dta_cmp_time_tz_desc, kTimeTz),
    WV_KEY_CMP(dta_cmp_datetime_tz, kStampTz),
    WV_KEY_CMP(dta_cmp_datetime_tz_desc, kStampTz),
    WV_KEY_CMP(dta_cmp_real_rowid, kRowid),
    WV_KEY_CMP(dta_cmp_real_rowid_desc, kRowid),
    WV_KEY_CMP(dta_cmp_rowid, kRowid),
    WV_KEY_CMP(dta_cmp_rowid_desc, kRowid),
};
#undef WV_KEY_CMP

// asc, asc not-null, desc; known false for the codes the key cannot hold.
struct Choice {
    // False for codes choose does not handle; assign then leaves the entry's value and comparator
    // as they were.
    bool known;
    bool none; // BLOB and the version cell: no comparator
    // asc_nn is used only for an ascending not-null column; many types reuse the asc comparator
    // for it.
    tuple4_key_cmp_fn asc, asc_nn, desc;
};

// Maps a type code to its three comparators; real_rowid picks between the two ROWID families.
Choice choose(uint16_t code, int32_t real_rowid)
{
    // Read from the global on each call, so a change of blank-pad mode affects only layouts built
    // afterwards; only VARCHAR reacts to it.
    const bool blank = global_dta_var.blank_pad_mode == 1;
    switch (code) {
    case NTYPE_VARCHAR:
        if (blank)
            return {true, false, &wrap<dta_cmp_str_with_blank>, &key_nstr_cmp_with_blank,
                    &wrap<dta_cmp_str_desc_with_blank>};
        // Outside blank-pad mode VARCHAR takes the same comparators as CHAR.
        [[fallthrough]];
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
        return {true, false, &wrap<dta_cmp_str>, &key_nstr_cmp, &wrap<dta_cmp_str_desc>};
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
        return {true, false, &wrap<dta_cmp_int>, &wrap<dta_cmp_int_not_null>,
                &wrap<dta_cmp_int_desc>};
    case NTYPE_BIGINT:
        return {true, false, &wrap<dta_cmp_int64>, &wrap<dta_cmp_int64_not_null>,
                &wrap<dta_cmp_int64_desc>};
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        return {true, false, &wrap<dta_cmp_dec>, &wrap<dta_cmp_dec>, &wrap<dta_cmp_dec_desc>};
    case NTYPE_REAL:
        return {true, false, &wrap<dta_cmp_float>, &wrap<dta_cmp_float>, &wrap<dta_cmp_float_desc>};
    case NTYPE_DOUBLE:
        return {true, false, &wrap<dta_cmp_double>, &wrap<dta_cmp_double>,
                &wrap<dta_cmp_double_desc>};
    case NTYPE_DATE:
        return {true, false, &wrap<dta_cmp_date>, &wrap<dta_cmp_date>, &wrap<dta_cmp_date_desc>};
    case NTYPE_TIME:
        return {true, false, &wrap<dta_cmp_time>, &wrap<dta_cmp_time>, &wrap<dta_cmp_time_desc>};
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        return {true, false, &wrap<dta_cmp_timestamp>, &wrap<dta_cmp_timestamp>,
                &wrap<dta_cmp_timestamp_desc>};
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        return {true, false, &wrap<dta_cmp_bin>, &key_nbin_cmp, &wrap<dta_cmp_bin_desc>};
    case NTYPE_INTERVAL_YM:
        return {true, false, &wrap<dta_cmp_ivym>, &wrap<dta_cmp_ivym>, &wrap<dta_cmp_ivym_desc>};
    case NTYPE_INTERVAL_DT:
        return {true, false, &wrap<dta_cmp_ivdt>, &wrap<dta_cmp_ivdt>, &wrap<dta_cmp_ivdt_desc>};
    case NTYPE_TIME_TZ:
        return {true, false, &wrap<dta_cmp_time_tz>, &wrap<dta_cmp_time_tz>,
                &wrap<dta_cmp_time_tz_desc>};
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2_TZ:
        return {true, false, &wrap<dta_cmp_datetime_tz>, &wrap<dta_cmp_datetime_tz>,
                &wrap<dta_cmp_datetime_tz_desc>};
    // The pseudo rowid column always passes 1 here (pseudo_with_data), while key columns pass 0
    // and get the plain rowid comparators.
    case NTYPE_ROWID:
        if (real_rowid != 0)
            return {true, false, &wrap<dta_cmp_real_rowid>, &wrap<dta_cmp_real_rowid>,
                    &wrap<dta_cmp_real_rowid_desc>};
        return {true, false, &wrap<dta_cmp_rowid>, &wrap<dta_cmp_rowid>, &wrap<dta_cmp_rowid_desc>};
    case NTYPE_BTR_POINTER:
        // Known to the assignment, refused by every layout (a string compare
        // of a 6-byte node would read a whole cell).
        return {true, false, &wrap<dta_cmp_str>, &wrap<dta_cmp_str>, &wrap<dta_cmp_str_desc>};
    // Known, so assign still gives the entry its node, but its comparator is left null.
    case NTYPE_BLOB:
    case NTYPE_VERSION:
        return {true, true, nullptr, nullptr, nullptr};
    default:
        return {false, false, nullptr, nullptr, nullptr};
    }
}

// Groups codes the way choose does; BLOB, VERSION and BTR_POINTER get kNoShape, so same_shape
// accepts them only as their own code.
Shape shape_of_code(uint16_t code)
{
    switch (code) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
    case NTYPE_VARCHAR:
        return kStr;
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        return kBin;
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
        return kInt;
    case NTYPE_BIGINT:
        return kBig;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        return kDec;
    case NTYPE_REAL:
        return kReal;
    case NTYPE_DOUBLE:
        return kDouble;
    case NTYPE_DATE:
        return kDate;
    case NTYPE_TIME:
        return kTime;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        return kStamp;
    case NTYPE_INTERVAL_YM:
        return kIvym;
    case NTYPE_INTERVAL_DT:
        return kIvdt;
    case NTYPE_TIME_TZ:
        return kTimeTz;
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2_TZ:
        return kStampTz;
    case NTYPE_ROWID:
        return kRowid;
    default:
        return kNoShape;
    }
}

// Linear search by pointer equality; wrap<f> has one address per f, so each listed comparator is
// matched.
Shape shape_of_cmp(tuple4_key_cmp_fn fn)
{
    for (const Named &n : kNames)
        if (n.fn == fn)
            return n.shape;
    return kNoShape;
}

// The smallest node among the codes of a shape: a value of a code whose node
// is no larger fits every node a comparator of that shape was laid out over.
uint32_t smallest_node(Shape s)
{
    // Built once on first use: for each code up to NTYPE_ROWID it keeps the least col_node_size
    // per shape; if a shape's codes had nodes of 16 and 24 bytes the entry would be 16. The
    // kNoShape slot stays 0.
    static const auto table = [] {
        std::array<uint32_t, kShapes> t{};
        for (uint16_t c = 0; c <= NTYPE_ROWID; c++) {
            const Shape sh = shape_of_code(c);
            const uint32_t n = col_node_size(c);
            if (sh != kNoShape && (t[sh] == 0 || n < t[sh]))
                t[sh] = n;
        }
        return t;
    }();
    return table[s];
}

// Any other order byte, including 0, selects the descending comparator.
bool ascending(uint8_t order)
{
    return order == 'A' || order == 'a' || order == 'L';
}

// The entry's value is replaced by node (even when node is null) for every known code; an unknown
// code leaves the entry untouched.
void assign(uint16_t code, uint8_t order, tuple4_key_fld *e, bool not_null, int32_t real_rowid,
            dop_data *node)
{
    const Choice c = choose(code, real_rowid);
    if (!c.known)
        return;
    e->value = node;
    // No comparator when choose says none; otherwise descending ignores not_null, and only
    // ascending columns pick asc_nn when not_null holds.
    e->cmp = c.none ? nullptr : !ascending(order) ? c.desc : not_null ? c.asc_nn : c.asc;
}

// Codes a key can hold: everything with a node and a place in the table.
bool key_code_ok(uint16_t code)
{
    // Up to NTYPE_ROWID every code but 4, BOOLEAN and TEXT is accepted, BLOB included; above it
    // only VERSION.
    return code <= NTYPE_ROWID ? code != 4 && code != NTYPE_BOOLEAN && code != NTYPE_TEXT
                               : code == NTYPE_VERSION;
}

// A 64-bit overload beside the 32-bit one of tuple4i, so sizes summed in uint64_t do not narrow;
// 13 becomes 16 and 16 stays 16.
uint64_t round8(uint64_t n)
{
    return (n + 7) & ~uint64_t{7};
}

// Rounding keeps every node placed after another in the area on an 8-byte boundary.
uint64_t node_size(uint16_t code)
{
    return round8(col_node_size(code));
}

// 0 for non-string types, 1 for short strings (len at most TUPLE4_STR_SHORT_MAX), 2 for long ones;
// the free_ex variants clear only columns marked 2, free_no_desc any nonzero mark.
uint8_t str_size(const ntype *t)
{
    if (!is_str(t->type))
        return 0;
    return t->len <= TUPLE4_STR_SHORT_MAX ? 1 : 2;
}

// The types of the key columns, or false when one is refused.
bool key_types(const tuple4_desc *d, const ntype **out)
{
    // A descriptor claiming key columns without a list is refused; one with no key columns passes
    // with nothing written.
    if (d->n_key_flds != 0 && d->key_flds == nullptr)
        return false;
    for (uint32_t i = 0; i < d->n_key_flds; i++) {
        const uint16_t no = d->key_flds[i].fld_no;
        // Field numbers at or past n_flds, pseudo numbers included, are refused here; column_type
        // is not consulted.
        const ntype *t = no < d->n_flds ? &d->flds[no].type : nullptr;
        if (t == nullptr || !key_code_ok(t->type))
            return false;
        out[i] = t;
    }
    return true;
}

// Only the exact value 1 adds the extra int field.
bool has_extra(const tuple4_desc *d)
{
    return d->per_rec_extra_int == 1;
}

// Key columns, then the optional extra int, then the rowid; 3 key columns with the extra give 5
// fields.
uint32_t field_count(const tuple4_desc *d)
{
    return d->n_key_flds + 1u + (has_extra(d) ? 1u : 0u);
}

// The header, then two arrays of n entries (flds and flds2), then n string-size bytes rounded up
// to 8; for n = 5 that is sizeof(tuple4_key) plus 10 entries plus 8 bytes.
uint64_t head_size(uint32_t n)
{
    return sizeof(tuple4_key) + 2ull * n * sizeof(tuple4_key_fld) + round8(n);
}

uint64_t pseudo_nodes(const tuple4_desc *d)
{
    return node_size(NTYPE_ROWID) + (has_extra(d) ? node_size(NTYPE_INT) : 0);
}

// Each key column and each pseudo field gets two nodes, one behind flds2 and one behind flds,
// hence the factor 2 on the node sum.
uint64_t data_size(const tuple4_desc *d, const ntype *const *types)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < d->n_key_flds; i++)
        v += node_size(types[i]->type);
    return head_size(field_count(d)) + 2 * (v + pseudo_nodes(d));
}

// Zeroes only the header part; the nodes after it are laid down by node_assign. n is narrowed to
// uint16_t in n_flds.
tuple4_key *head_init(void *block, uint32_t n, uint8_t own, uint8_t extra)
{
    memset(block, 0, head_size(n));
    auto *k = static_cast<tuple4_key *>(block);
    auto *p = static_cast<uint8_t *>(block) + sizeof(tuple4_key);
    k->own_values = own;
    k->extra_int = extra;
    k->n_flds = static_cast<uint16_t>(n);
    k->flds = reinterpret_cast<tuple4_key_fld *>(p);
    k->flds2 = k->flds + n;
    k->str_sizes = reinterpret_cast<uint8_t *>(k->flds2 + n);
    return k;
}

// area is advanced through the reference, so successive calls place nodes back to back; the flag
// is set to NULL after the assignment so a fresh node reads as null.
void node_assign(uint16_t code, uint8_t order, tuple4_key_fld *e, uint8_t *&area, bool not_null,
                 int32_t real_rowid)
{
    auto *node = reinterpret_cast<dop_data *>(area);
    tuple4_key_data_and_func_asgn_low(code, order, e, node, not_null ? 1 : 0, real_rowid);
    node->flag = DOP_FLAG_NULL;
    area += node_size(code);
}

// The extra int comes before the rowid, which makes the rowid always the last field; create relies
// on that when it writes at n_flds - 1.
void pseudo_with_data(const tuple4_desc *d, tuple4_key *k, uint8_t *&area, bool not_null)
{
    uint32_t f = d->n_key_flds;
    if (has_extra(d)) {
        node_assign(NTYPE_INT, 'A', &k->flds2[f], area, not_null, 0);
        node_assign(NTYPE_INT, 'A', &k->flds[f], area, not_null, 0);
        f++;
    }
    node_assign(NTYPE_ROWID, 'A', &k->flds2[f], area, not_null, 1);
    node_assign(NTYPE_ROWID, 'A', &k->flds[f], area, not_null, 1);
}

// not_null_count bounds which leading key columns get not-null comparators; mark_strings decides
// whether str_sizes is filled; file and line go to the allocator.
struct Layout {
    uint32_t not_null_count;
    bool mark_strings;
    const char *file;
    uint32_t line;
    const uint16_t *cmp_codes = nullptr; // per key column, the code its comparators follow
};

// A comparison code may stand for a column's own only where its comparators
// read the node the column's code lays out.
bool same_shape(uint16_t a, uint16_t b)
{
    const Shape s = shape_of_code(a);
    return a == b ||
           (s != kNoShape && s == shape_of_code(b) && col_node_size(a) == col_node_size(b));
}

// Builds a key that owns its values: each key column gets a node in flds2 and another in flds,
// laid in that order.
tuple4_key *with_data(sess_ctx *ctx, rt_memobj *mo, const tuple4_desc *d, const Layout &l)
{
    if (d == nullptr)
        return nullptr;
    std::vector<const ntype *> types(d->n_key_flds);
    if (!key_types(d, types.data())) {
        push(ctx, TUPLE4_KEY_EC_TYPE, kLayout);
        return nullptr;
    }
    const uint32_t n = field_count(d);
    const uint64_t size = data_size(d, types.data());
    // Without an allocator the result is null with nothing pushed, unlike a refused type.
    if (mo == nullptr || mo->alloc == nullptr)
        return nullptr;
    void *block = mo->alloc(ctx, mo->src, size, l.file, l.line);
    if (block == nullptr)
        return nullptr;
    tuple4_key *k = head_init(block, n, 1, has_extra(d) ? 1 : 0);
    auto *area = static_cast<uint8_t *>(block) + head_size(n);
    for (uint32_t i = 0; i < d->n_key_flds; i++) {
        // Not-null comparators need both the descriptor's flag and a place among the first
        // not_null_count columns; create passes 0, so its keys never get them.
        const bool nn = d->key_not_null != 0 && i < l.not_null_count;
        if (l.mark_strings)
            k->str_sizes[i] = str_size(types[i]);
        const uint8_t order = d->key_flds[i].order;
        node_assign(types[i]->type, order, &k->flds2[i], area, nn, 0);
        node_assign(types[i]->type, order, &k->flds[i], area, nn, 0);
        // tuple4_key_func_asgn_low hands assign a null node, which would wipe the entry's value,
        // so the node is saved and put back after the comparator is replaced.
        if (l.cmp_codes != nullptr && l.cmp_codes[i] != types[i]->type) {
            for (tuple4_key_fld *e : {&k->flds2[i], &k->flds[i]}) {
                dop_data *node = e->value;
                tuple4_key_func_asgn_low(&l.cmp_codes[i], order, e, nn ? 1 : 0, 0);
                e->value = node;
            }
        }
    }
    // Pseudo fields here always take the nullable comparators.
    pseudo_with_data(d, k, area, false);
    return k;
}

// The flds2 node is always cleared; the flds node only when the key owns its values, as keys
// without data give flds no node of their own.
void clear_str(sess_ctx *ctx, rt_memobj *mo, tuple4_key *k, uint32_t i)
{
    if (k->flds2[i].value != nullptr)
        nstr_clear(ctx, mo, &k->flds2[i].value->str);
    if (k->own_values == 1 && k->flds[i].value != nullptr)
        nstr_clear(ctx, mo, &k->flds[i].value->str);
}

// Fills the primary key-column values; false when a string assignment
// fails.
bool fill(sess_ctx *ctx, rt_memobj *mo, const tuple4_desc *d, tuple4_key *k, uint32_t i,
          const dop_data *v)
{
    // Key column i reads the descriptor column named by key_flds[i].fld_no.
    dop_data *dst = k->flds[i].value;
    const uint16_t t = d->flds[d->key_flds[i].fld_no].type.type;
    // A missing value or node leaves the node NULL as node_assign set it and is not a failure.
    if (v == nullptr || dst == nullptr)
        return true;
    // SQL min and max markers are carried as a flag alone; the node's value bytes stay as they
    // were.
    if (v->flag == DOP_FLAG_SQL_MIN || v->flag == DOP_FLAG_SQL_MAX) {
        dst->flag = v->flag;
        return true;
    }
    // Codes without a comparable node are left NULL rather than refused.
    if (t > NTYPE_ROWID || t == 4 || t == NTYPE_BLOB || t == NTYPE_BOOLEAN || t == NTYPE_TEXT)
        return true;
    // Strings go through nstr_assign with the caller's memory object; a negative result is the
    // only failure this function reports.
    if (is_str(t))
        return nstr_assign(ctx, mo, &dst->str, &v->str) >= 0;
    if (DOP_IS_NULL(v->flag)) {
        dst->flag = DOP_FLAG_NULL;
        return true;
    }
    // Copies the node's size in bytes, then forces the VALUE flag, so any non-null flag of the
    // source is stored as a plain value.
    memcpy(dst, v, col_node_size(t));
    dst->flag = DOP_FLAG_VALUE;
    return true;
}

// The rowid node comes from rowid when one is given; otherwise p1 and p2 are 0 and rowno is
// row_number.
tuple4_key *create(sess_ctx *ctx, rt_memobj *mo, const tuple4_desc *d, const dop_data *rowid,
                   int64_t row_number, dop_data *const *values, uint32_t count, const char *file,
                   uint32_t line)
{
    tuple4_key *k = with_data(ctx, mo, d, {0, true, file, line});
    if (k == nullptr)
        return nullptr;
    dop_rowid &r = k->flds[k->n_flds - 1].value->rowid;
    r.flag = DOP_FLAG_VALUE;
    r.p1 = rowid != nullptr ? rowid->rowid.p1 : 0;
    r.p2 = rowid != nullptr ? rowid->rowid.p2 : 0;
    r.rowno = rowid != nullptr ? rowid->rowid.rowno : row_number;
    // Columns past count stay NULL; values beyond the key columns are ignored.
    for (uint32_t i = 0; i < count && i < d->n_key_flds; i++) {
        if (!fill(ctx, mo, d, k, i, values[i])) {
            // The block and what the earlier columns own go back: the caller
            // only sees null.
            tuple4_key_free(ctx, mo, k, d);
            return nullptr;
        }
    }
    return k;
}

} // namespace

namespace wv::tuple4k
{
// The pseudo types are built once; numbers past n_flds map to them, and anything else gives null.
const ntype *column_type(const tuple4_desc *d, uint16_t no)
{
    auto make = [](uint16_t code, uint16_t len) {
        ntype t{};
        t.type = code;
        t.len = len;
        return t;
    };
    static const ntype oid = make(NTYPE_VARBINARY, TUPLE4_OID_LEN);
    static const ntype oid_long = make(NTYPE_VARBINARY, 1024);
    static const ntype rowid = make(NTYPE_ROWID, 12);
    static const ntype integer = make(NTYPE_INT, 0);
    if (no < d->n_flds)
        return &d->flds[no].type;
    if (no == TUPLE4_FLD_OID)
        return d->oid_not_stored != 0 ? &oid_long : &oid;
    if (no == TUPLE4_FLD_ROWID)
        return &rowid;
    if (no == TUPLE4_FLD_EXTRA_INT)
        return &integer;
    return nullptr;
}

// A code fits field i when its shape matches the comparator's and its node is no larger than the
// smallest node of that shape.
bool field_takes(const tuple4_key *k, uint32_t i, uint16_t code)
{
    if (i >= k->n_flds || k->flds[i].value == nullptr)
        return false;
    const tuple4_key_cmp_fn fn = k->flds[i].cmp;
    if (fn == nullptr) // a BLOB column, told from the version cell by its string byte
        return code == NTYPE_BLOB && k->str_sizes[i] != 0;
    const Shape s = shape_of_cmp(fn);
    // For example, a comparator of shape kInt takes a code of shape kInt whose node is no larger
    // than smallest_node(kInt), whichever kInt code laid out the field.
    return s != kNoShape && s == shape_of_code(code) && col_node_size(code) <= smallest_node(s);
}

// Gives "" for no comparator and "?" for one not in kNames.
const char *cmp_name(tuple4_key_cmp_fn fn)
{
    if (fn == nullptr)
        return "";
    for (const Named &n : kNames)
        if (n.fn == fn)
            return n.name;
    return "?";
}
} // namespace wv::tuple4k

// assign receives a null node, so for a known code the entry's value becomes null as well.
void tuple4_key_func_asgn_low(const uint16_t *code, uint8_t order, tuple4_key_fld *entry,
                              int32_t not_null, int32_t real_rowid)
{
    if (code == nullptr || entry == nullptr)
        return;
    assign(*code, order, entry, not_null != 0, real_rowid, nullptr);
}

void tuple4_key_data_and_func_asgn_low(uint16_t code, uint8_t order, tuple4_key_fld *entry,
                                       dop_data *node, int32_t not_null, int32_t real_rowid)
{
    if (entry == nullptr)
        return;
    // BIGINT treats any nonzero not_null as not-null; every other code needs exactly 1.
    const bool nn = code == NTYPE_BIGINT ? not_null != 0 : not_null == 1;
    // String, binary and BLOB nodes get an empty cell with flag 0 before assignment, so later
    // clears find no stale data pointer.
    if (node != nullptr && (code == NTYPE_CHAR || code == NTYPE_CHAR_VAR || code == NTYPE_VARCHAR ||
                            code == NTYPE_BLOB || code == NTYPE_BINARY || code == NTYPE_VARBINARY))
        cell_empty(&node->str, 0);
    assign(code, order, entry, nn, real_rowid, node);
}

// not_null 0: ascending columns get the nullable comparator.
void tuple4_key_data_and_func_asgn(const uint16_t *code, uint8_t order, tuple4_key_fld *entry,
                                   dop_data *node, int32_t real_rowid)
{
    if (code != nullptr)
        tuple4_key_data_and_func_asgn_low(*code, order, entry, node, 0, real_rowid);
}

// not_null 1: ascending columns get the not-null comparator where the type has one.
void tuple4_key_data_and_func_asgn_not_null(const uint16_t *code, uint8_t order,
                                            tuple4_key_fld *entry, dop_data *node,
                                            int32_t real_rowid)
{
    if (code != nullptr)
        tuple4_key_data_and_func_asgn_low(*code, order, entry, node, 1, real_rowid);
}

// Like create's layout, but with the caller's file and line for the allocation.
tuple4_key *tuple4_key_space_create_with_flinfo(sess_ctx *ctx, rt_memobj *memobj,
                                                const tuple4_desc *desc, const char *file,
                                                uint32_t line)
{
    return with_data(ctx, memobj, desc, {0, true, file, line});
}

// The first not_null_count key columns may take not-null comparators; mark_strings chooses whether
// string sizes are recorded.
tuple4_key *tuple4_key_space_create_for_csek2(sess_ctx *ctx, rt_memobj *memobj,
                                              const tuple4_desc *desc, uint32_t not_null_count,
                                              int32_t mark_strings)
{
    return with_data(ctx, memobj, desc,
                     {not_null_count, mark_strings != 0, "dta/tuple4", __LINE__});
}

// type_list[0] is the number of code entries, type_list[1] the count of leading columns, and the
// codes follow from type_list[2].
tuple4_key *tuple4_key_space_create_for_csek2_ex(sess_ctx *ctx, rt_memobj *memobj,
                                                 const tuple4_desc *desc, const uint16_t *type_list,
                                                 int32_t by_list_only, int32_t mark_strings)
{
    if (desc == nullptr || type_list == nullptr)
        return nullptr;
    const uint16_t spread = type_list[0], leading = type_list[1];
    const uint16_t *codes = type_list + 2;
    // Outside blank-pad mode the code list is ignored and only the leading count is used.
    if (global_dta_var.blank_pad_mode != 1)
        return tuple4_key_space_create_for_csek2(ctx, memobj, desc, leading, mark_strings);
    std::vector<const ntype *> types(desc->n_key_flds);
    std::vector<uint16_t> cmp(desc->n_key_flds);
    if (!key_types(desc, types.data())) {
        push(ctx, TUPLE4_KEY_EC_TYPE, kLayout);
        return nullptr;
    }
    // Columns past the leading ones skip half the spread: the list is
    // spread entries long, and an entry past it is not the host's.
    const auto skip = static_cast<uint16_t>((int32_t{spread} - int32_t{leading}) / 2);
    for (uint32_t i = 0; i < desc->n_key_flds; i++) {
        const uint32_t at = by_list_only != 0 || i < leading ? i : i + skip;
        const uint16_t own = types[i]->type;
        // An entry of 54 keeps the column's own code; an entry past the list becomes 0xFFFF, which
        // is refused below.
        const uint16_t t = at < spread ? (codes[at] == 54 ? own : codes[at]) : 0xFFFF;
        if (t == 0xFFFF || !key_code_ok(t) || !same_shape(t, own)) {
            push(ctx, TUPLE4_KEY_EC_TYPE, kLayout);
            return nullptr;
        }
        cmp[i] = t;
    }
    // leading also serves as the not-null count.
    Layout l{leading, true, "dta/tuple4", __LINE__};
    l.cmp_codes = cmp.data();
    return with_data(ctx, memobj, desc, l);
}

// A key that owns no values: each key column has one node, behind flds2, while its flds entry gets
// a comparator and a null value.
tuple4_key *tuple4_key_space_without_data_create(sess_ctx *ctx, rt_memobj *memobj,
                                                 const tuple4_desc *desc)
{
    if (desc == nullptr)
        return nullptr;
    std::vector<const ntype *> types(desc->n_key_flds);
    if (!key_types(desc, types.data())) {
        push(ctx, TUPLE4_KEY_EC_TYPE, kLayout);
        return nullptr;
    }
    const uint32_t n = field_count(desc);
    uint64_t v = 0;
    for (uint32_t i = 0; i < desc->n_key_flds; i++)
        v += node_size(types[i]->type);
    // Key nodes are counted once here, pseudo nodes twice, matching the single-node loop and
    // pseudo_with_data.
    const uint64_t size = head_size(n) + v + 2 * pseudo_nodes(desc);
    void *block = alloc(ctx, memobj, size, __LINE__);
    if (block == nullptr)
        return nullptr;
    tuple4_key *k = head_init(block, n, 0, has_extra(desc) ? 1 : 0);
    auto *area = static_cast<uint8_t *>(block) + head_size(n);
    // The descriptor's flag is passed as it stands, so BIGINT columns take not-null comparators
    // for any nonzero flag and others only for 1.
    const int32_t nn = static_cast<int32_t>(desc->key_not_null);
    for (uint32_t i = 0; i < desc->n_key_flds; i++) {
        const uint16_t code = types[i]->type;
        const uint8_t order = desc->key_flds[i].order;
        k->str_sizes[i] = str_size(types[i]);
        auto *node = reinterpret_cast<dop_data *>(area);
        tuple4_key_data_and_func_asgn_low(code, order, &k->flds2[i], node, nn, 0);
        node->flag = DOP_FLAG_NULL;
        area += node_size(code);
        tuple4_key_func_asgn_low(&code, order, &k->flds[i], nn, 0);
    }
    // Unlike with_data, pseudo fields here get not-null comparators.
    pseudo_with_data(desc, k, area, true);
    return k;
}

// Returns the size with_data would allocate, or 0 for a null or refused descriptor; the
// long-string flag is set to 1 when a column needs it and is never cleared.
uint32_t tuple4_key_space_calc(const tuple4_desc *desc, uint8_t *long_string_flag)
{
    if (desc == nullptr)
        return 0;
    std::vector<const ntype *> types(desc->n_key_flds);
    if (!key_types(desc, types.data()))
        return 0;
    for (uint32_t i = 0; i < desc->n_key_flds; i++)
        if (long_string_flag != nullptr && str_size(types[i]) == 2)
            *long_string_flag = 1;
    return static_cast<uint32_t>(data_size(desc, types.data()));
}

// Reads exactly n_key_flds dop_data pointers after line, so the caller must pass that many.
tuple4_key *tuple4_key_create(sess_ctx *ctx, rt_memobj *memobj, const tuple4_desc *desc,
                              int64_t row_number, const char *file, uint32_t line, ...)
{
    if (desc == nullptr)
        return nullptr;
    std::vector<dop_data *> values(desc->n_key_flds);
    va_list ap;
    va_start(ap, line);
    for (auto &v : values)
        v = va_arg(ap, dop_data *);
    va_end(ap);
    return create(ctx, memobj, desc, nullptr, row_number, values.data(),
                  static_cast<uint32_t>(values.size()), file, line);
}

// A rowid is required; its rowno takes the place of a row number.
tuple4_key *tuple4_key_create_with_wvrd(sess_ctx *ctx, rt_memobj *memobj, const tuple4_desc *desc,
                                        const dop_data *rowid, ...)
{
    if (desc == nullptr || rowid == nullptr)
        return nullptr;
    std::vector<dop_data *> values(desc->n_key_flds);
    va_list ap;
    va_start(ap, rowid);
    for (auto &v : values)
        v = va_arg(ap, dop_data *);
    va_end(ap);
    return create(ctx, memobj, desc, rowid, 0, values.data(), static_cast<uint32_t>(values.size()),
                  "dta/tuple4", __LINE__);
}

// count may be below the number of key columns; values may be null only when count is 0.
tuple4_key *tuple4_key_create2(sess_ctx *ctx, rt_memobj *memobj, const tuple4_desc *desc,
                               int64_t row_number, dop_data *const *values, uint32_t count)
{
    if (desc == nullptr || (values == nullptr && count != 0))
        return nullptr;
    return create(ctx, memobj, desc, nullptr, row_number, values, count, "dta/tuple4", __LINE__);
}

// Clears the node contents by type; the block itself stays with the caller.
void tuple4_key_clear_data(sess_ctx *ctx, rt_memobj *memobj, tuple4_key *key,
                           const tuple4_desc *desc)
{
    if (key == nullptr || desc == nullptr)
        return;
    for (uint32_t i = 0; i < desc->n_key_flds && i < key->n_flds; i++) {
        const ntype *t = tuple4_get_nth_fld_ntype(desc, desc->key_flds[i].fld_no);
        if (t == nullptr)
            continue;
        if (key->flds2[i].value != nullptr)
            dop_data_clear(ctx, memobj, key->flds2[i].value, t);
        if (key->own_values == 1 && key->flds[i].value != nullptr)
            dop_data_clear(ctx, memobj, key->flds[i].value, t);
    }
}

// Only string columns hold memory outside the block, so they are cleared before the block goes
// back.
void tuple4_key_free(sess_ctx *ctx, rt_memobj *memobj, tuple4_key *key, const tuple4_desc *desc)
{
    if (key == nullptr || desc == nullptr)
        return;
    for (uint32_t i = 0; i < desc->n_key_flds && i < key->n_flds; i++) {
        const ntype *t = tuple4_get_nth_fld_ntype(desc, desc->key_flds[i].fld_no);
        if (t != nullptr && is_str(t->type))
            clear_str(ctx, memobj, key, i);
    }
    give_back(ctx, memobj, key);
}

// Every flds value is freed on its own by type, then the flds array and the key each go back to
// the memory object separately.
void tuple4_key_free_for_stat(sess_ctx *ctx, rt_memobj *memobj, tuple4_key *key,
                              const tuple4_desc *desc)
{
    if (key == nullptr || desc == nullptr)
        return;
    for (uint32_t i = 0; key->flds != nullptr && i < desc->n_key_flds && i < key->n_flds; i++) {
        const ntype *t = tuple4_get_nth_fld_ntype(desc, desc->key_flds[i].fld_no);
        if (t != nullptr && key->flds[i].value != nullptr) {
            dop_data_free(ctx, memobj, key->flds[i].value, t->type);
            key->flds[i].value = nullptr;
        }
    }
    give_back(ctx, memobj, key->flds);
    give_back(ctx, memobj, key);
}

// Which columns hold strings is read from str_sizes, so keys built without marks get no string
// cleared.
void tuple4_key_free_no_desc(sess_ctx *ctx, rt_memobj *memobj, tuple4_key *key)
{
    if (key == nullptr)
        return;
    for (uint32_t i = 0; i < key->n_flds; i++)
        if (key->str_sizes[i] != 0)
            clear_str(ctx, memobj, key, i);
    give_back(ctx, memobj, key);
}

// Clears only long-string columns and keeps the block.
void tuple4_key_free_ex(sess_ctx *ctx, rt_memobj *memobj, tuple4_key *key, const tuple4_desc *desc)
{
    if (key == nullptr || desc == nullptr)
        return;
    for (uint32_t i = 0; i < desc->n_key_flds && i < key->n_flds; i++) {
        const ntype *t = tuple4_get_nth_fld_ntype(desc, desc->key_flds[i].fld_no);
        if (t != nullptr && str_size(t) == 2)
            clear_str(ctx, memobj, key, i);
    }
}

// Same as tuple4_key_free_ex, with the long-string marks taken from the key itself.
void tuple4_key_free_ex_no_desc(sess_ctx *ctx, rt_memobj *memobj, tuple4_key *key)
{
    if (key == nullptr)
        return;
    for (uint32_t i = 0; i < key->n_flds; i++)
        if (key->str_sizes[i] == 2)
            clear_str(ctx, memobj, key, i);
}

// 1 when every field, pseudo ones included, is missing, NULL or NULL2; a null key also gives 1,
// and a key from create never does, since its rowid node is set to VALUE.
int32_t tuple4_key_is_null(const tuple4_key *key)
{
    for (uint32_t i = 0; key != nullptr && i < key->n_flds; i++) {
        const dop_data *v = key->flds[i].value;
        if (v != nullptr && !DOP_IS_NULL(v->flag) && v->flag != DOP_FLAG_NULL2)
            return 0;
    }
    return 1;
}

// Min and max markers count here as well as either kind of NULL; missing nodes are skipped.
int32_t tuple4_key_has_null_or_maxmin(const tuple4_key *key)
{
    for (uint32_t i = 0; key != nullptr && i < key->n_flds; i++) {
        const dop_data *v = key->flds[i].value;
        if (v == nullptr)
            continue;
        if (DOP_IS_NULL(v->flag) || v->flag == DOP_FLAG_NULL2 || v->flag == DOP_FLAG_SQL_MIN ||
            v->flag == DOP_FLAG_SQL_MAX)
            return 1;
    }
    return 0;
}

// Prints only the key columns, not the pseudo fields, in key order.
void tuple4_key_print_simple(const tuple4_key *key, const tuple4_desc *desc)
{
    if (key == nullptr || desc == nullptr)
        return;
    for (uint32_t i = 0; i < desc->n_key_flds && i < key->n_flds; i++) {
        const ntype *t = tuple4_get_nth_fld_ntype(desc, desc->key_flds[i].fld_no);
        if (t != nullptr && key->flds[i].value != nullptr)
            tuple4_dop_data_print(key->flds[i].value, t->type);
    }
}
