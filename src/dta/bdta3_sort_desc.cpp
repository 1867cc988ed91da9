// Batches shaped by tuple descriptors and index descriptors, and rows
// appended to them from tuples and index keys.
#include <string.h>

#include <vector>

#include "dta/bdta3_sort_internal.h"
#include "wv/ntype_code.h"
#include "wv/tuple4.h"

using namespace wv::dta;

// Real fields (below n_flds) take their type from the descriptor. The row-info, OID and row-id
// pseudo field numbers get a type that depends on oid_not_stored. Any other number yields nullptr,
// which bdta3_create_by_desc_key reports as kInternal.
const ntype *tuple4_get_nth_fld_ntype(const tuple4_desc *desc, uint16_t fld_no)
{
    if (fld_no < desc->n_flds)
        return &desc->flds[fld_no].type;
    if (fld_no == TUPLE4_FLD_ROWINFO || fld_no == TUPLE4_FLD_OID || fld_no == TUPLE4_FLD_ROWID)
        return ntype_get_oid_or_rowinfo_tp(fld_no, desc->oid_not_stored);
    return nullptr;
}

namespace
{

// The column count is a u16: more columns than that cannot be made.
bdta3 *create(sess_ctx *ctx, rt_memobj *mo, const std::vector<uint16_t> &types)
{
    // The caller gets nullptr here without any error being pushed.
    if (types.size() > 0xFFFF)
        return nullptr;
    return bdta3_create(ctx, mo, uint16_t(types.size()), types.data());
}

std::vector<uint16_t> field_types(const tuple4_desc *desc)
{
    std::vector<uint16_t> t;
    // The two extra slots hold the trailing columns some callers append, such as BIGINT plus
    // ROWID, or VARBINARY plus BLOB.
    t.reserve(size_t(desc->n_flds) + 2);
    for (uint16_t i = 0; i < desc->n_flds; i++)
        t.push_back(desc->flds[i].type.type);
    return t;
}

// Stores values[from .. from+n-1] into columns col .. col+n-1 of the row.
int32_t store(sess_ctx *ctx, rt_memobj *mo, dop_data *const *values, uint32_t n, bdta3 *b,
              uint32_t row, uint32_t col)
{
    // The sum is widened to 64 bits so that col + n cannot wrap. For example, col 5 with n 3 needs
    // n_cols of at least 8.
    if (uint64_t(col) + n > b->n_cols)
        return kInternal;
    for (uint32_t i = 0; i < n; i++) {
        // A null value stops the loop, but the columns already written before it stay written.
        if (values[i] == nullptr)
            return kInternal;
        int32_t rc = bdta3_put_fld_data(ctx, b, values[i], mo, row, uint16_t(col + i));
        if (rc < 0)
            return rc;
    }
    return 0;
}

int32_t fail(sess_ctx *ctx, int32_t rc, const char *fn)
{
    push(ctx, rc, fn);
    return rc;
}

// Only p1, p2 and rowno are copied into a zeroed cell; every other byte of the result is zero.
dop_data rowid_of(const dop_data *v)
{
    dop_data r;
    memset(&r, 0, sizeof r);
    r.rowid.flag = 1; // the stored row id is never NULL
    r.rowid.p1 = v->rowid.p1;
    r.rowid.p2 = v->rowid.p2;
    r.rowid.rowno = v->rowid.rowno;
    return r;
}

// The last two tuple values are not stored here, so only the plain fields go into columns from 0.
// For example, 5 values fill columns 0..2. n_rows grows by one whatever row index is given.
int32_t by_tuple(sess_ctx *ctx, rt_memobj *mo, const tuple4 *t, bdta3 *b, uint32_t row,
                 const char *fn)
{
    if (t->n_values < 2)
        return fail(ctx, kInternal, fn);
    int32_t rc = store(ctx, mo, t->values, t->n_values - 2u, b, row, 0);
    if (rc < 0)
        return fail(ctx, rc, fn);
    b->n_rows++;
    return 0;
}

} // namespace

bdta3 *bdta3_create_by_desc(sess_ctx *ctx, struct rt_memobj *memobj, const tuple4_desc *desc)
{
    auto t = field_types(desc);
    // Only an object table with a transaction trailer gets extra columns. VARBINARY is added
    // first, and only when the OID is stored; BLOB always follows it.
    if (desc->object_table == 1 && desc->trx_trailer != 0) {
        if (desc->oid_not_stored == 0)
            t.push_back(NTYPE_VARBINARY);
        t.push_back(NTYPE_BLOB);
    }
    return create(ctx, memobj, t);
}

bdta3 *bdta3_create_by_desc_with_rowid(sess_ctx *ctx, struct rt_memobj *memobj,
                                       const tuple4_desc *desc)
{
    auto t = field_types(desc);
    t.push_back(NTYPE_ROWID);
    return create(ctx, memobj, t);
}

bdta3 *bdta3_create_by_desc_with_trxid_rowid(sess_ctx *ctx, struct rt_memobj *memobj,
                                             const tuple4_desc *desc)
{
    auto t = field_types(desc);
    t.push_back(NTYPE_BIGINT);
    t.push_back(NTYPE_ROWID);
    return create(ctx, memobj, t);
}

bdta3 *bdta3_create_by_desc_with_raftid(sess_ctx *ctx, struct rt_memobj *memobj,
                                        const tuple4_desc *desc)
{
    auto t = field_types(desc);
    t.push_back(NTYPE_INT);
    return create(ctx, memobj, t);
}

bdta3 *bdta3_create_by_desc_key(sess_ctx *ctx, struct rt_memobj *memobj, const tuple4_desc *index)
{
    std::vector<uint16_t> t;
    for (uint16_t i = 0; i < index->n_key_flds; i++) {
        // A key field may name a pseudo field, which resolves through the descriptor's
        // oid_not_stored. An unknown number aborts the whole create.
        const ntype *nt = tuple4_get_nth_fld_ntype(index, index->key_flds[i].fld_no);
        if (nt == nullptr) {
            push(ctx, kInternal, "bdta3_create_by_desc_key");
            return nullptr;
        }
        t.push_back(nt->type);
    }
    // The layout is the key columns, then an optional INT, then the ROWID, which is always added.
    if (index->per_rec_extra_int == 1)
        t.push_back(NTYPE_INT);
    t.push_back(NTYPE_ROWID);
    return create(ctx, memobj, t);
}

int32_t bdta3_assign_one_row_by_tuple(sess_ctx *ctx, struct rt_memobj *memobj, const tuple4 *tuple,
                                      bdta3 *batch, uint32_t row)
{
    return by_tuple(ctx, memobj, tuple, batch, row, "bdta3_assign_one_row_by_tuple");
}

int32_t bdta3_fill_from_tuple(sess_ctx *ctx, struct rt_memobj *memobj, const tuple4 *tuple,
                              bdta3 *batch, uint32_t row)
{
    return by_tuple(ctx, memobj, tuple, batch, row, "bdta3_assign_one_row_by_tuple");
}

int32_t bdta3_assign_one_row_by_tuple_with_rowid(sess_ctx *ctx, struct rt_memobj *memobj,
                                                 const tuple4 *tuple, bdta3 *batch, uint32_t row)
{
    static const char fn[] = "bdta3_assign_one_row_by_tuple_with_rowid";
    // The row id is checked before the fields are stored. by_tuple has already counted the row in
    // n_rows when the row id is written.
    if (tuple->n_values < 2 || tuple->values[tuple->n_values - 1] == nullptr)
        return fail(ctx, kInternal, fn);
    int32_t rc = bdta3_assign_one_row_by_tuple(ctx, memobj, tuple, batch, row);
    if (rc < 0)
        return fail(ctx, rc, fn);
    dop_data rid = rowid_of(tuple->values[tuple->n_values - 1]);
    dop_data *v = &rid;
    // The row id lands right after the stored fields. For example, with 5 values the fields go in
    // columns 0..2 and the row id in column 3.
    rc = store(ctx, memobj, &v, 1, batch, row, tuple->n_values - 2u);
    return rc < 0 ? fail(ctx, rc, fn) : 0;
}

int32_t bdta3_assign_one_row_by_tuple_with_trxid_rowid(sess_ctx *ctx, struct rt_memobj *memobj,
                                                       const tuple4 *tuple, bdta3 *batch,
                                                       uint32_t row)
{
    // Every value, the trailing two included, is stored unchanged into columns 0..n_values-1. This
    // matches a batch from bdta3_create_by_desc_with_trxid_rowid, whose last columns are BIGINT
    // and ROWID.
    int32_t rc = store(ctx, memobj, tuple->values, tuple->n_values, batch, row, 0);
    if (rc < 0)
        return fail(ctx, rc, "bdta3_assign_one_row_by_tuple_with_trxid_rowid");
    batch->n_rows++;
    return 0;
}

int32_t bdta3_assign_one_row_by_tuple_ex(sess_ctx *ctx, struct rt_memobj *memobj,
                                         const tuple4 *tuple, const tuple4_desc *desc, bdta3 *batch,
                                         uint32_t row, uint16_t first)
{
    static const char fn[] = "bdta3_assign_one_row_by_tuple_ex";
    uint32_t n = tuple->n_values;
    // One bound covers both the n-2 fields and the two pseudo columns. For example, first 1 with n
    // 5 writes fields to columns 1..3, the transaction id to 4 and the row id to 5, so n_cols must
    // be at least 6. Unlike the other row writers, this one leaves n_rows unchanged.
    if (n < 2 || tuple->values[n - 2] == nullptr || tuple->values[n - 1] == nullptr ||
        uint64_t(first) + n > batch->n_cols)
        return fail(ctx, kInternal, fn);
    int32_t rc = store(ctx, memobj, tuple->values, n - 2, batch, row, first);
    if (rc < 0)
        return fail(ctx, rc, fn);
    tuple4_trx_cell cell;
    // The transaction cell is the node itself, without a flag word.
    memcpy(&cell, tuple->values[n - 2], sizeof cell);
    dop_data trx;
    memset(&trx, 0, sizeof trx);
    trx.i8.flag = 1;
    // With a transaction trailer the cell's trx_id is stored; otherwise its first word is stored.
    // Flag 1 marks the value as non-NULL.
    trx.i8.v = int64_t(desc->trx_trailer != 0 ? cell.trx_id : cell.first);
    dop_data rid = rowid_of(tuple->values[n - 1]);
    dop_data *pseudo[] = {&trx, &rid};
    rc = store(ctx, memobj, pseudo, 2, batch, row, first + n - 2);
    return rc < 0 ? fail(ctx, rc, fn) : 0;
}

int32_t bdta3_fill_from_tuple_ex(sess_ctx *ctx, struct rt_memobj *memobj, const tuple4 *tuple,
                                 const tuple4_desc *desc, bdta3 *batch, uint32_t row,
                                 uint16_t first)
{
    return bdta3_assign_one_row_by_tuple_ex(ctx, memobj, tuple, desc, batch, row, first);
}

int32_t bdta3_assign_one_row_by_tuple_key(sess_ctx *ctx, struct rt_memobj *memobj,
                                          const tuple4_key *key, bdta3 *batch, uint32_t row)
{
    static const char fn[] = "bdta3_assign_one_row_by_tuple_key";
    // Key fields go one at a time into columns 0..n_flds-1, and store rejects a null value. n_rows
    // grows only after all fields are written.
    if (key->n_flds > batch->n_cols)
        return fail(ctx, kInternal, fn);
    for (uint16_t i = 0; i < key->n_flds; i++) {
        dop_data *v = key->flds[i].value;
        int32_t rc = store(ctx, memobj, &v, 1, batch, row, i);
        if (rc < 0)
            return fail(ctx, rc, fn);
    }
    batch->n_rows++;
    return 0;
}
