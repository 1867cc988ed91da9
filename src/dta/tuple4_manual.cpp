// Manually encrypted fields: cipher text prepared outside the data layer,
// kept beside the values of tuples and fill infos, stored and returned as
// it is.
#include "dta/tuple4_internal.h"
#include "wv/cyt.h"
#include "wv/dop_fld.h"
#include "wv/dop_life.h"
#include "wv/dta_var.h"

using namespace wv::tuple4i;

namespace
{

// A column is manually enciphered when it has a cipher descriptor whose enc_kind is 'M'.
bool is_manual_cipher(const tuple4_fld_desc *col)
{
    return col->cipher != nullptr &&
           static_cast<const col_cipher_desc *>(col->cipher)->enc_kind == 'M';
}

// Returns a zeroed array of n 8-byte pointer slots, or null when allocation fails. An n of 0 still
// allocates one slot, so success always yields a non-null array.
dop_data **new_array(sess_ctx *ctx, rt_memobj *mo, uint32_t n)
{
    auto **a = static_cast<dop_data **>(alloc(ctx, mo, uint64_t{n > 0 ? n : 1} * 8, __LINE__));
    if (a != nullptr)
        memset(a, 0, uint64_t{n > 0 ? n : 1} * 8);
    return a;
}

// Returns 1 when slot at holds manual data distinct from its value node and the column is manually
// enciphered. It returns 0 for columns at or past n_flds, including an object table's column at
// n_flds. With no descriptor, any distinct entry counts as 1.
int32_t check(const tuple4_desc *desc, dop_data *const *manual, dop_data *const *values,
              uint32_t at, uint32_t col)
{
    if (manual == nullptr || manual[at] == values[at])
        return 0;
    if (desc == nullptr)
        return 1;
    if (desc->object_table == 1 && col == desc->n_flds)
        return 0;
    if (col >= desc->n_flds)
        return 0;
    return is_manual_cipher(&desc->flds[col]) ? 1 : 0;
}

} // namespace

void tuple4_fillinfo_get_cyt_manual_ntype(ntype *t)
{
    *t = manual_type();
}

// A tuple that already has an array keeps it; a new array is sized by n_values.
int32_t tuple4_cyt_manual_create(sess_ctx *ctx, rt_memobj *memobj, tuple4 *tuple)
{
    if (tuple->manual != nullptr)
        return 0;
    tuple->manual = new_array(ctx, memobj, tuple->n_values);
    return tuple->manual != nullptr ? 0 : kNoMemory;
}

// The array is sized by the caller's count rather than fi->n.
int32_t tuple4_fillinfo_cyt_manual_create(sess_ctx *ctx, rt_memobj *memobj, uint16_t count,
                                          tuple4_fillinfo *fi)
{
    fi->manual = new_array(ctx, memobj, count);
    return fi->manual != nullptr ? 0 : kNoMemory;
}

// Each node is emptied but kept, as is the array, so tuple4_fill_from_nrec_cyt_manual can refill
// them.
void tuple4_cyt_manual_clear(sess_ctx *ctx, rt_memobj *memobj, const tuple4_desc *, tuple4 *tuple)
{
    for (uint32_t i = 0; tuple->manual != nullptr && i < tuple->n_values; i++) {
        if (tuple->manual[i] != nullptr)
            dop_data_clear(ctx, memobj, tuple->manual[i], &manual_type());
    }
}

void tuple4_fillinfo_cyt_manual_clear(sess_ctx *ctx, rt_memobj *memobj, const tuple4_desc *,
                                      tuple4_fillinfo *fi)
{
    for (uint32_t i = 0; fi->manual != nullptr && i < fi->n; i++) {
        if (fi->manual[i] != nullptr)
            dop_data_clear(ctx, memobj, fi->manual[i], &manual_type());
    }
}

// Moves the caller's manual node into slot index and puts a fresh null node in place of the plain
// value. The caller's pointer receives the old value node. changed follows the swap only where it
// aliased the old value.
int32_t tuple4_fillinfo_set_cyt_manual(sess_ctx *ctx, rt_memobj *memobj, const tuple4_desc *desc,
                                       uint16_t index, tuple4_fillinfo *fi, dop_data **value)
{
    if (fi->manual == nullptr || index >= fi->n)
        return push(ctx, NREC_EC_BAD_RECORD, "tuple4_fillinfo_set_cyt_manual");
    const ntype *t = tuple4_get_nth_fld_ntype(desc, fi->cols[index]);
    if (t == nullptr)
        return push(ctx, NREC_EC_BAD_RECORD, "tuple4_fillinfo_set_cyt_manual");
    // The new node is had before anything moves: a failure leaves the fill
    // info and the caller's value as they were.
    dop_data *fresh = tuple4_fld_data_alloc(ctx, memobj, t);
    if (fresh == nullptr)
        return kNoMemory;
    fresh->flag = DOP_FLAG_NULL;
    // A manual node already in the slot is freed as VARBINARY before being replaced.
    if (fi->manual[index] != nullptr)
        dop_data_free(ctx, memobj, fi->manual[index], NTYPE_VARBINARY);
    fi->manual[index] = *value;
    dop_data *old = fi->values[index];
    if (fi->changed != nullptr && fi->changed[index] == old)
        fi->changed[index] = fresh;
    fi->values[index] = fresh;
    // The caller gets the node the fill info gave up, not the fill info's new
    // one: two owners of one node would free it twice.
    *value = old;
    return 0;
}

int32_t tuple4_set_cyt_manual_data_to_rec(sess_ctx *ctx, uint8_t *buf, const dop_data *value,
                                          uint16_t *len)
{
    return dop_to_rec_fld_inner(ctx, buf, value, &manual_type(), len, 0);
}

// An existing node is cleared and reused; otherwise one is allocated and stored in the slot.
// Decoding always uses the manual VARBINARY type.
int32_t tuple4_fill_from_nrec_cyt_manual(sess_ctx *ctx, rt_memobj *memobj, uint16_t index,
                                         const uint8_t *bytes, uint32_t len, dop_data **manual)
{
    dop_data *v = manual[index];
    if (v != nullptr) {
        dop_data_clear(ctx, memobj, v, &manual_type());
    } else {
        v = tuple4_fld_data_alloc(ctx, memobj, &manual_type());
        if (v == nullptr)
            return kNoMemory;
        manual[index] = v;
    }
    return dop_from_rec_fld(ctx, memobj, bytes, len, v, &manual_type());
}

// Locates a field through the scan hook. For a manually enciphered column it also reports where
// the field's bytes sit in the record. On return, manual_len 0xFFFF means no manual data and
// 0xFFFE means an empty field.
const uint8_t *tuple4_nrec_get_nth_fld_cyt_manual(sess_ctx *ctx, const tuple4_desc *desc,
                                                  const uint8_t *rec, uint16_t fld_no,
                                                  void *scratch, uint16_t *len, int16_t *out_of_row,
                                                  const uint8_t **manual, uint16_t *manual_len)
{
    *manual = nullptr;
    *manual_len = 0xFFFF;
    if (global_dta_hook.fld_scan == nullptr || fld_no >= desc->n_flds) {
        *len = 0xFFFE;
        return nullptr;
    }
    uint16_t off = 0xFFFF;
    int16_t l16 = static_cast<int16_t>(kScratch), mlen = 0;
    const uint8_t *p = global_dta_hook.fld_scan(ctx, const_cast<tuple4_desc *>(desc), rec, fld_no,
                                                scratch, &off, &l16, &mlen, out_of_row);
    *len = static_cast<uint16_t>(l16);
    const tuple4_fld_desc *col = &desc->flds[fld_no];
    if (!is_manual_cipher(col))
        return p;
    if (*len == 0) {
        *manual_len = 0xFFFE;
        return p;
    }
    // For example, a fixed type with fixed_off 8 that the scan did not place, behind a 6-byte
    // header, gets offset 14.
    if (off == 0xFFFF && is_fixed(col->type.type) && col->fixed_off != 0xFFFF)
        off = static_cast<uint16_t>(col->fixed_off + nrec_header_size(desc->n_stored));
    if (off == 0xFFFF)
        return p; // nowhere known: no manual data
    *manual = rec + off;
    *manual_len = *len;
    return p;
}

int32_t tuple4_cyt_manual_check(const tuple4_desc *desc, const tuple4 *tuple, uint16_t position)
{
    if (tuple->manual == nullptr || position >= tuple->n_values)
        return 0;
    return check(desc, tuple->manual, tuple->values, position, position);
}

// Unlike the tuple check, which uses the position as the column, this one looks up the column
// number stored at index.
int32_t tuple4_fillinfo_cyt_manual_check(const tuple4_desc *desc, const tuple4_fillinfo *fi,
                                         uint16_t index)
{
    if (fi->manual == nullptr || index >= fi->n)
        return 0;
    return check(desc, fi->manual, fi->values, index, fi->cols[index]);
}
