// Keys filled from tuples (by pointing), from base-table tuples of a
// secondary index and from batch rows (by copying), and inner tuples made
// from keys.
#include "dta/tuple4_internal.h"
#include "dta/tuple4_key_internal.h"
#include "wv/dta_var.h"
#include "wv/bdta3.h"
#include "wv/dop_life.h"
#include "wv/nstr.h"
#include "wv/tuple4_key.h"

using namespace wv::tuple4i;

namespace
{

constexpr int32_t kBadShape = TUPLE4_KEY_EC_TYPE;

// Counts the key's column entries: n_flds less the trailing pseudo fields, which are the ROWID
// and, when extra_int is 1, the integer before it. For example, n_flds 5 with extra_int 1 gives 3,
// and a count at or below the pseudo count gives 0 instead of wrapping round.
uint32_t key_columns(const tuple4_key *k)
{
    const uint32_t pseudo = 1u + (k->extra_int == 1 ? 1u : 0u);
    return k->n_flds > pseudo ? k->n_flds - pseudo : 0;
}

// The key was laid out for desc and the tuple holds every position read:
// the key columns' field numbers, count-3 for the extra integer and the
// ROWID at count-1.
bool fits(const tuple4 *t, const tuple4_desc *d, const tuple4_key *k, bool by_position)
{
    if (t == nullptr || d == nullptr || k == nullptr || t->values == nullptr)
        return false;
    // Pointing replaces the entries' values: a key owning its nodes would
    // lose them (and the bytes of its strings).
    if (k->own_values != 0 || key_columns(k) != d->n_key_flds || t->n_values < 3)
        return false;
    // With by_position the i-th key column is read from tuple position i; otherwise it is read
    // from that column's field number in desc. For example, key_flds {4, 1} pass with 5 values and
    // fail with 4, on position 4.
    for (uint32_t i = 0; i < d->n_key_flds; i++) {
        const uint32_t at = by_position ? i : d->key_flds[i].fld_no;
        if (at >= t->n_values)
            return false;
    }
    return true;
}

// Writes the pseudo values into the key's existing trailing nodes rather than pointing at the
// tuple's: the integer from the tuple's third-last value when extra_int is 1, and the ROWID from
// its last value.
void pseudo_from_tuple(const tuple4 *t, tuple4_key *k)
{
    if (k->extra_int == 1) {
        dop_data *e = k->flds[k->n_flds - 2].value;
        e->i4.flag = DOP_FLAG_VALUE;
        e->i4.v = t->values[t->n_values - 3]->i4.v;
    }
    const dop_rowid &src = t->values[t->n_values - 1]->rowid;
    dop_rowid &r = k->flds[k->n_flds - 1].value->rowid;
    // The flag is set to DOP_FLAG_VALUE whatever the source's flag is, and only the three ROWID
    // parts are copied.
    r.flag = DOP_FLAG_VALUE;
    r.p1 = src.p1;
    r.p2 = src.p2;
    r.rowno = src.rowno;
}

// Creates an empty key shaped by desc, checks the tuple against it, then points the key's column
// entries at the tuple's own value nodes. The key shares those nodes, so the tuple must outlive
// it. On a shape failure the new key is handed back to mo and the error is pushed under fn.
tuple4_key *point(sess_ctx *ctx, rt_memobj *mo, const tuple4 *t, const tuple4_desc *d,
                  bool by_position, const char *fn)
{
    tuple4_key *k = tuple4_key_space_without_data_create(ctx, mo, d);
    if (k == nullptr)
        return nullptr;
    if (!fits(t, d, k, by_position)) {
        push(ctx, kBadShape, fn);
        give_back(ctx, mo, k);
        return nullptr;
    }
    for (uint32_t i = 0; i < d->n_key_flds; i++)
        k->flds[i].value = t->values[by_position ? i : d->key_flds[i].fld_no];
    pseudo_from_tuple(t, k);
    return k;
}

} // namespace

// Key columns are read by the field numbers desc gives them, not by position.
tuple4_key *tuple4_key_from_tuple(sess_ctx *ctx, rt_memobj *memobj, const tuple4 *tuple,
                                  const tuple4_desc *desc)
{
    return point(ctx, memobj, tuple, desc, false, "tuple4_key_from_tuple");
}

// Does the same pointing as tuple4_key_from_tuple, but into a caller's key, with no allocation and
// no pushed error. It returns kBadShape or 0, and the key must not own its values.
int32_t tuple4_key_from_tuple_fast(const tuple4 *tuple, const tuple4_desc *desc, tuple4_key *key)
{
    if (!fits(tuple, desc, key, false))
        return kBadShape;
    for (uint32_t i = 0; i < desc->n_key_flds; i++)
        key->flds[i].value = tuple->values[desc->key_flds[i].fld_no];
    pseudo_from_tuple(tuple, key);
    return 0;
}

// Inner tuples hold the key's entries in order from position 0, as tuple4_inner_from_key lays them
// out, so columns are read by position.
tuple4_key *tuple4_key_from_inner_tuple(sess_ctx *ctx, rt_memobj *memobj, const tuple4 *inner,
                                        const tuple4_desc *desc)
{
    return point(ctx, memobj, inner, desc, true, "tuple4_key_from_inner_tuple");
}

// Fills a secondary-index key from a base-table tuple by assigning into the key's existing nodes.
// Each index column, walked in list order, is assigned with the type of the matching key field in
// desc. The extra integer comes from desc rather than the tuple, and the ROWID comes from the
// tuple's last value.
int32_t tuple4_key_sec_from_tuple(sess_ctx *ctx, rt_memobj *memobj, const tuple4 *tuple,
                                  const tuple4_desc *desc, const tuple4_index *index,
                                  tuple4_key *key)
{
    const char *fn = "tuple4_key_sec_from_tuple";
    if (tuple == nullptr || desc == nullptr || index == nullptr || key == nullptr ||
        tuple->values == nullptr || tuple->n_values < 4 || key_columns(key) != desc->n_key_flds)
        return push(ctx, kBadShape, fn);
    uint32_t k = 0;
    for (const tuple4_index_col *c = index->cols; c != nullptr; c = c->next, k++) {
        // More index columns than key columns would write past the key's entries.
        if (k >= desc->n_key_flds)
            return push(ctx, kBadShape, fn);
        // The OID column is read from the fourth-last position. For example, a tuple of 10 values
        // gives position 6.
        const uint32_t at = c->fld_no == TUPLE4_FLD_OID ? tuple->n_values - 4u : c->fld_no;
        const ntype *t = tuple4_get_nth_fld_ntype(desc, desc->key_flds[k].fld_no);
        if (at >= tuple->n_values || t == nullptr || key->flds[k].value == nullptr)
            return push(ctx, kBadShape, fn);
        // The node is assigned, not repointed, so after this the key does not refer to the tuple's
        // nodes for this column.
        const int32_t rc = dop_assign(ctx, memobj, tuple->values[at], key->flds[k].value, t);
        if (rc < 0)
            return push(ctx, rc, fn);
    }
    if (key->extra_int == 1) {
        dop_data *e = key->flds[key->n_flds - 2].value;
        e->i4.flag = DOP_FLAG_VALUE;
        e->i4.v = desc->extra_int;
    }
    const dop_rowid &src = tuple->values[tuple->n_values - 1]->rowid;
    dop_rowid &r = key->flds[key->n_flds - 1].value->rowid;
    // The flag is forced to DOP_FLAG_VALUE, and the ROWID parts are copied from the tuple's last
    // node.
    r = {DOP_FLAG_VALUE, src.p1, src.p2, src.rowno};
    return 0;
}

namespace
{

// Returned when a hook in global_dta_hook that the work needs is absent, or when key_complete
// yields no descriptor.
constexpr int32_t kNoSlot = NREC_EC_BAD_RECORD;

// Counts index columns, stopping once past 0xFFFF so that a list looping back on itself still
// ends. The result is therefore at most 0x10000.
uint32_t list_len(const tuple4_index *ix)
{
    uint32_t n = 0;
    for (const tuple4_index_col *c = ix->cols; c != nullptr && n <= 0xFFFF; c = c->next)
        n++;
    return n;
}

// Points the key's column entries at the tuple's values; oid_at is the
// position 0xfff2 names; with table the values' types are checked.
int32_t point_sec(const tuple4 *t, uint32_t oid_at, const tuple4_index *ix, tuple4_key *k,
                  const tuple4_desc *table)
{
    if (t == nullptr || ix == nullptr || k == nullptr || t->values == nullptr || t->n_values < 1)
        return kBadShape;
    // Replacing entries would drop nodes a key owns. The index list must also match the key's
    // column count exactly.
    if (k->own_values != 0 || list_len(ix) != key_columns(k))
        return kBadShape;
    // This first pass only checks, so any failure returns with every key entry unchanged.
    uint32_t i = 0;
    for (const tuple4_index_col *c = ix->cols; c != nullptr; c = c->next, i++) {
        const uint32_t at = c->fld_no == TUPLE4_FLD_OID ? oid_at : c->fld_no;
        if (at >= t->n_values || t->values[at] == nullptr)
            return kBadShape;
        if (table != nullptr) {
            const ntype *ty = wv::tuple4k::column_type(table, c->fld_no);
            // The node a comparator was laid out for must be what it reads.
            dop_data *was = k->flds[i].value;
            // The tuple's node is swapped in only for field_takes and put back at once, keeping
            // the key untouched until every column has passed.
            k->flds[i].value = t->values[at];
            const bool ok = ty != nullptr && wv::tuple4k::field_takes(k, i, ty->type);
            k->flds[i].value = was;
            if (!ok)
                return kBadShape;
        }
    }
    // The second pass does the pointing, now that every position and type is known to be good.
    i = 0;
    for (const tuple4_index_col *c = ix->cols; c != nullptr; c = c->next, i++)
        k->flds[i].value = t->values[c->fld_no == TUPLE4_FLD_OID ? oid_at : c->fld_no];
    return 0;
}

// Writes the tuple's last value, read as a ROWID, into dst and marks it valued. The tuple must
// have at least one value.
void rowid_from(const tuple4 *t, dop_data *dst)
{
    const dop_rowid &src = t->values[t->n_values - 1]->rowid;
    dst->rowid = {DOP_FLAG_VALUE, src.p1, src.p2, src.rowno};
}

} // namespace

// Points a secondary-index key at a base-table tuple, with the OID read from position *oid_field
// and no type checks. When extra_int is 1, the key_complete hook is called and the extra entry is
// pointed at extra_cell, which is set to index->extra_int.
int32_t tuple4_key_sec_from_tuple_fast(const tuple4 *tuple, const uint16_t *oid_field,
                                       const tuple4_index *index, tuple4_key *key,
                                       dop_data *extra_cell)
{
    if (oid_field == nullptr || key == nullptr)
        return kBadShape;
    // The cell and the hook are both checked before anything is pointed. A missing cell gives
    // kBadShape; a missing hook gives kNoSlot.
    if (key->extra_int == 1 && (extra_cell == nullptr || global_dta_hook.key_complete == nullptr))
        return extra_cell == nullptr ? kBadShape : kNoSlot;
    if (int32_t rc = point_sec(tuple, *oid_field, index, key, nullptr); rc < 0)
        return rc;
    // The hook is passed no table descriptor and the key's column count, and its result is not
    // used.
    if (key->extra_int == 1) {
        (void)global_dta_hook.key_complete(const_cast<tuple4_index *>(index), nullptr, tuple, key,
                                           key_columns(key));
        extra_cell->i4 = {DOP_FLAG_VALUE, index->extra_int};
        // The extra entry is repointed, not written, so the node the key held there keeps its old
        // value.
        key->flds[key->n_flds - 2].value = extra_cell;
    }
    rowid_from(tuple, key->flds[key->n_flds - 1].value);
    return 0;
}

// Works like tuple4_key_sec_from_tuple_fast, but the OID position comes from the table descriptor
// and each value's type is checked against its table column. For example, with trx_trailer set and
// n_flds 7 the OID is at 7; otherwise a 12-value tuple puts it at 8.
int32_t tuple4_key_sec_from_tuple_fast2(const tuple4 *tuple, const tuple4_desc *table_desc,
                                        const tuple4_index *index, tuple4_key *key,
                                        dop_data *extra_cell)
{
    if (table_desc == nullptr || tuple == nullptr || key == nullptr ||
        (key->extra_int == 1 && extra_cell == nullptr))
        return kBadShape;
    const uint32_t oid_at =
        table_desc->trx_trailer != 0 ? table_desc->n_flds : tuple->n_values - 4u;
    if (int32_t rc = point_sec(tuple, oid_at, index, key, table_desc); rc < 0)
        return rc;
    // extra_cell is pointed at as given; this function does not set its value.
    if (key->extra_int == 1)
        key->flds[key->n_flds - 2].value = extra_cell;
    rowid_from(tuple, key->flds[key->n_flds - 1].value);
    return 0;
}

// Builds an index tuple in dst by pointing: index columns first, then the table's key columns,
// then the extra cell when wanted. The key_complete hook gets dst and the count filled so far, and
// returns the index descriptor that decides on the extra cell. The ROWID is written into dst's own
// last node.
int32_t tuple4_tuple_sec_from_tuple_fast(const tuple4 *src, const tuple4_desc *table_desc,
                                         const tuple4_index *index, tuple4 *dst,
                                         dop_data *extra_cell)
{
    if (src == nullptr || table_desc == nullptr || index == nullptr || dst == nullptr ||
        src->values == nullptr || dst->values == nullptr || src->n_values < 1 ||
        dst->n_values < 1 || (table_desc->n_key_flds != 0 && table_desc->key_flds == nullptr))
        return kBadShape;
    // Every source position read and every destination position written
    // before the ROWID, which is dst's own last node.
    const uint32_t m = list_len(index);
    // For example, 2 index columns and 1 table key column fill positions 0 to 2, so dst needs at
    // least 4 values.
    const uint32_t filled = m + table_desc->n_key_flds;
    const uint32_t last = dst->n_values - 1u;
    if (filled > last)
        return kBadShape;
    // The OID column is read just past the table's own fields, at position n_flds.
    auto from = [&](uint16_t no) -> uint32_t {
        return no == TUPLE4_FLD_OID ? table_desc->n_flds : no;
    };
    // Every source position, and both hooks the path may need, are checked before any entry of dst
    // is written.
    uint32_t p = 0;
    for (const tuple4_index_col *c = index->cols; c != nullptr; c = c->next)
        if (from(c->fld_no) >= src->n_values)
            return kBadShape;
    for (uint32_t i = 0; i < table_desc->n_key_flds; i++)
        if (table_desc->key_flds[i].fld_no >= src->n_values)
            return kBadShape;
    if (global_dta_hook.key_complete == nullptr)
        return kNoSlot;
    // Slot 22 is asked only when the index's own bits leave it open.
    const bool bits = (index->flags & 0xCu) != 0;
    // When both bits are clear, flag_test decides, so it must exist before anything is written.
    if (!bits && global_dta_hook.flag_test == nullptr)
        return kNoSlot;
    for (const tuple4_index_col *c = index->cols; c != nullptr; c = c->next)
        dst->values[p++] = src->values[from(c->fld_no)];
    for (uint32_t i = 0; i < table_desc->n_key_flds; i++)
        dst->values[p++] = src->values[table_desc->key_flds[i].fld_no];
    const auto *ixd = static_cast<const tuple4_desc *>(global_dta_hook.key_complete(
        const_cast<tuple4_index *>(index), const_cast<tuple4_desc *>(table_desc), src, dst, p));
    if (ixd == nullptr)
        return kNoSlot;
    // flag_test is called only when the index's bits are clear.
    const bool wants = bits || global_dta_hook.flag_test(index->flags) != 0;
    if (wants && ixd->per_rec_extra_int == 1) {
        // With p equal to last, the cell would take the ROWID's node.
        if (extra_cell == nullptr || p >= last)
            return kBadShape;
        extra_cell->i4 = {DOP_FLAG_VALUE, index->extra_int};
        dst->values[p++] = extra_cell;
    }
    if (dst->values[last] == nullptr)
        return kBadShape;
    rowid_from(src, dst->values[last]);
    return 0;
}

// Assigns into a secondary-index key the columns that a fill info supplies. Each index column, in
// list order, takes the first fill entry with the same field number into key entry k; columns
// without one are skipped and keep their value. The ROWID becomes (0, 0, row_number), and changed
// is set to 1 once any column is assigned.
int32_t tuple4_key_sec_from_fillinfo(sess_ctx *ctx, rt_memobj *memobj, const tuple4_index *index,
                                     const tuple4_desc *desc, tuple4_key *key,
                                     const tuple4_fillinfo *fillinfo, int64_t row_number,
                                     int32_t *changed)
{
    const char *fn = "tuple4_key_sec_from_fillinfo";
    if (index == nullptr || desc == nullptr || key == nullptr || fillinfo == nullptr ||
        key_columns(key) != desc->n_key_flds || key->n_flds == 0 ||
        key->flds[key->n_flds - 1].value == nullptr ||
        (fillinfo->n != 0 && (fillinfo->cols == nullptr || fillinfo->values == nullptr)))
        return push(ctx, kBadShape, fn);
    uint32_t k = 0;
    // The walk ends one node past the key's columns (a list that loops back
    // on itself would never end); a match there names no key column.
    for (const tuple4_index_col *c = index->cols; c != nullptr && k <= desc->n_key_flds;
         c = c->next, k++) {
        // An empty fill info assigns no column, but the ROWID is still set below.
        if (fillinfo->n == 0)
            break;
        int32_t f = -1;
        // Only the first matching entry counts; later duplicates in cols are ignored.
        for (uint32_t e = 0; e < fillinfo->n && f < 0; e++)
            if (fillinfo->cols[e] == c->fld_no)
                f = static_cast<int32_t>(e);
        if (f < 0)
            continue;
        if (k >= desc->n_key_flds)
            return push(ctx, kBadShape, fn);
        const ntype *t = tuple4_get_nth_fld_ntype(desc, desc->key_flds[k].fld_no);
        const dop_data *src = fillinfo->values[f];
        // The fill info records only whether an entry is a string cell: an
        // entry that disagrees with the column would be read as another
        // node.
        if (t == nullptr || src == nullptr ||
            (fillinfo->str_flags != nullptr && (fillinfo->str_flags[f] != 0) != is_str(t->type)))
            return push(ctx, kBadShape, fn);
        // An existing node must accept the column's type. A missing node is allocated from memobj
        // with that type.
        if (key->flds[k].value != nullptr && !wv::tuple4k::field_takes(key, k, t->type))
            return push(ctx, kBadShape, fn);
        if (key->flds[k].value == nullptr) {
            key->flds[k].value = tuple4_fld_data_alloc(ctx, memobj, t);
            if (key->flds[k].value == nullptr)
                return kNoMemory;
        }
        const int32_t rc = dop_assign(ctx, memobj, src, key->flds[k].value, t);
        if (rc < 0)
            return push(ctx, rc, fn);
        if (changed != nullptr)
            *changed = 1;
    }
    key->flds[key->n_flds - 1].value->rowid = {DOP_FLAG_VALUE, 0, 0, row_number};
    return 0;
}

// Builds an inner tuple: the key's entries before the ROWID, a newly allocated B-tree pointer
// node, then the ROWID entry. The key's nodes are shared; the tuple owns only the value array and
// the pointer node. For example, a 4-entry key gives 5 values: entries 0 to 2, the pointer, then
// the ROWID.
tuple4 *tuple4_inner_from_key(sess_ctx *ctx, const tuple4_key *key, rt_memobj *memobj)
{
    if (key == nullptr || key->n_flds == 0)
        return nullptr;
    tuple4 *t = tuple4_memobj_alloc(ctx, memobj);
    if (t == nullptr)
        return nullptr;
    const uint32_t n = key->n_flds + 1u;
    auto **vals = static_cast<dop_data **>(alloc(ctx, memobj, n * sizeof(dop_data *), __LINE__));
    dop_data *ptr =
        vals != nullptr ? tuple4_fld_data_alloc_low(ctx, memobj, NTYPE_BTR_POINTER) : nullptr;
    // If either allocation fails, the blocks obtained before it are handed back.
    if (ptr == nullptr) {
        give_back(ctx, memobj, vals);
        give_back(ctx, memobj, t);
        return nullptr;
    }
    for (uint32_t i = 0; i + 1 < key->n_flds; i++)
        vals[i] = key->flds[i].value;
    vals[n - 2] = ptr;
    vals[n - 1] = key->flds[key->n_flds - 1].value;
    t->block_flag = 0;
    t->n_values = static_cast<uint16_t>(n);
    t->values = vals;
    t->changed = nullptr;
    t->manual = nullptr;
    return t;
}

// Releases what tuple4_inner_from_key allocated: the pointer node at the second-last position, the
// value array and the tuple. The key's nodes are left alone, and nothing is freed when memobj has
// no free function.
void tuple4_free_inner_from_key(sess_ctx *ctx, rt_memobj *memobj, tuple4 *inner)
{
    if (inner == nullptr || memobj == nullptr || memobj->free == nullptr)
        return;
    if (inner->values != nullptr && inner->n_values >= 2)
        give_back(ctx, memobj, inner->values[inner->n_values - 2]);
    give_back(ctx, memobj, inner->values);
    give_back(ctx, memobj, inner);
}

// Allocates one block holding the tuple header, n+2 value pointers and two nodes after them, which
// the last two pointers address. The code sets only those two pointers. n is capped so that n+2
// fits the 16-bit count. For example, n 3 gives 5 pointers, with values[3] on the TRX-sized node
// and values[4] on the ROWID-sized node.
tuple4 *tuple4_space_without_data_create(sess_ctx *ctx, rt_memobj *memobj, uint32_t n)
{
    if (n > 0xFFFDu)
        return nullptr;
    const uint64_t ptrs = (n + 2ull) * sizeof(dop_data *);
    const uint64_t size = sizeof(tuple4) + ptrs + TUPLE4_TRX_NODE + TUPLE4_ROWID_NODE;
    auto *b = static_cast<uint8_t *>(alloc(ctx, memobj, size, __LINE__));
    if (b == nullptr)
        return nullptr;
    auto *t = reinterpret_cast<tuple4 *>(b);
    t->block_flag = 0;
    t->n_values = static_cast<uint16_t>(n + 2);
    t->values = reinterpret_cast<dop_data **>(b + sizeof(tuple4));
    t->changed = nullptr;
    t->manual = nullptr;
    t->values[n] = reinterpret_cast<dop_data *>(b + sizeof(tuple4) + ptrs);
    t->values[n + 1] = reinterpret_cast<dop_data *>(b + sizeof(tuple4) + ptrs + TUPLE4_TRX_NODE);
    return t;
}

// Copies one batch row into a key whose column nodes already exist. Key columns come from batch
// columns 0 onward, the extra integer from the second-last batch column and the ROWID from the
// last. String cells are copied into the key's own string storage; other cells are read straight
// into the key's nodes.
int32_t tuple4_key_from_bdta(sess_ctx *ctx, rt_memobj *memobj, tuple4_key *key,
                             const tuple4_desc *desc, const bdta3 *batch, uint32_t row)
{
    const char *fn = "tuple4_key_from_bdta";
    if (key == nullptr || desc == nullptr || batch == nullptr || batch->types == nullptr ||
        key_columns(key) != desc->n_key_flds || row >= batch->n_rows)
        return push(ctx, kBadShape, fn);
    const bool extra = desc->per_rec_extra_int == 1;
    // For example, 3 key columns with an extra integer need at least 5 batch columns.
    const uint32_t need = desc->n_key_flds + 1u + (extra ? 1u : 0u);
    // A cell read writes a node of the column's type: the batch's columns
    // must be of the key's types, or a wider cell would run past the node.
    if (batch->n_cols < need || batch->types[batch->n_cols - 1] != NTYPE_ROWID ||
        (extra && batch->types[batch->n_cols - 2] != NTYPE_INT))
        return push(ctx, kBadShape, fn);
    for (uint32_t i = 0; i < desc->n_key_flds; i++) {
        const ntype *t = tuple4_get_nth_fld_ntype(desc, desc->key_flds[i].fld_no);
        if (t == nullptr || batch->types[i] != t->type || key->flds[i].value == nullptr)
            return push(ctx, kBadShape, fn);
    }
    for (uint32_t i = 0; i < desc->n_key_flds; i++) {
        dop_data *v = key->flds[i].value;
        if (is_str(batch->types[i])) {
            // The cell is read as borrowed bytes: the key keeps its own copy.
            dop_data cell{};
            bdta3_get_fld_data2(ctx, batch, memobj, &cell, row, static_cast<uint16_t>(i));
            const int32_t rc = nstr_assign(ctx, memobj, &v->str, &cell.str);
            if (rc < 0)
                return push(ctx, rc, fn);
        } else {
            bdta3_get_fld_data2(ctx, batch, memobj, v, row, static_cast<uint16_t>(i));
        }
    }
    // One scratch node serves both pseudo cells; only its integer or ROWID part is read back.
    dop_data scratch{};
    // The extra cell is read only when both desc and the key carry an extra integer.
    if (extra && key->extra_int == 1) {
        bdta3_get_fld_data2(ctx, batch, memobj, &scratch, row,
                            static_cast<uint16_t>(batch->n_cols - 2));
        dop_data *e = key->flds[key->n_flds - 2].value;
        e->i4 = {DOP_FLAG_VALUE, scratch.i4.v};
    }
    bdta3_get_fld_data2(ctx, batch, memobj, &scratch, row,
                        static_cast<uint16_t>(batch->n_cols - 1));
    key->flds[key->n_flds - 1].value->rowid = {DOP_FLAG_VALUE, scratch.rowid.p1, scratch.rowid.p2,
                                               scratch.rowid.rowno};
    return 0;
}

// Runs dop_adjust_value on each key column with its type from desc, up to the smaller of desc's
// and the key's column counts. Columns without a type or node are skipped, and a null key or desc
// returns 0.
int32_t tuple4_key_adjust_fbi(sess_ctx *ctx, rt_memobj *memobj, tuple4_key *key,
                              const tuple4_desc *desc)
{
    if (key == nullptr || desc == nullptr)
        return 0;
    for (uint32_t i = 0; i < desc->n_key_flds && i < key_columns(key); i++) {
        const ntype *t = tuple4_get_nth_fld_ntype(desc, desc->key_flds[i].fld_no);
        if (t == nullptr || key->flds[i].value == nullptr)
            continue;
        const int32_t rc = dop_adjust_value(ctx, memobj, t, key->flds[i].value, nullptr);
        if (rc < 0)
            return push(ctx, rc, "tuple4_key_adjust_fbi");
    }
    return 0;
}
