// Value nodes of tuples and fill infos, the pseudo values, look-ups and the
// release of tuples without their descriptor.
#include <stdlib.h>

#include "dta/tuple4_internal.h"
#include "npar/ntype_fixed.h"
#include "wv/cyt.h"
#include "wv/dta_cyt.h"
#include "wv/dop_life.h"
#include "wv/mem_heap.h"
#include "wv/nstr.h"

using namespace wv::tuple4i;

namespace
{

// Node sizes of the fback pseudo fields, indexed from the last fback number downward.
const uint32_t kFbackLen[TUPLE4_FBACK_COUNT] = {20, 20, 16, 16, 16, 16, 80};

} // namespace

namespace wv::tuple4i
{

uint32_t fixed_width(const ntype *t)
{
    return ntype_get_fixed_len(t);
}

// NTYPE_VERSION gets the transaction node size, and string types get at least an nstr. Every size
// is raised to at least 8 and rounded to a multiple of 8; for example, 12 becomes 16.
uint32_t col_node_size(uint16_t code)
{
    uint32_t n = code == NTYPE_VERSION ? TUPLE4_TRX_NODE : ntype_get_dop_length_by_plsql_type(code);
    if (is_str(code) && n < sizeof(nstr))
        n = sizeof(nstr);
    return round8(n < 8 ? 8 : n);
}

// number must be within the fback range: TUPLE4_FLD_FBACK_LAST maps to entry 0, which is 20.
uint32_t fback_node_size(uint32_t number)
{
    return kFbackLen[TUPLE4_FLD_FBACK_LAST - number];
}

// For example, 10 fields give 12; an object part adds 2 with a stored oid (14), or 1 when the oid
// is not stored (13).
uint32_t value_count(const tuple4_desc *d)
{
    uint32_t o = uint32_t{d->n_flds} + 2;
    if (object_part(d))
        o += d->oid_not_stored != 0 ? 1 : 2;
    return o;
}

// Built once on the first call and shared by every later caller.
const ntype &manual_type()
{
    static const ntype t = [] {
        ntype x{};
        x.type = NTYPE_VARBINARY;
        x.len = 0x7FFF;
        return x;
    }();
    return t;
}

uint32_t cipher_size(const tuple4_fld_desc *col, const ntype *t, uint32_t plain_len,
                     const dop_data *value)
{
    return tuple4_get_fld_cipher_hash_size(static_cast<const col_cipher_desc *>(col->cipher), t,
                                           plain_len, value);
}

uint32_t cipher_width(const tuple4_fld_desc *col, uint32_t width)
{
    const auto *c = static_cast<const col_cipher_desc *>(col->cipher);
    if (c == nullptr)
        return kNullLen;
    return cyt_get_cipher_hash_col_size(c->cipher_id, c->hash_id, width,
                                        static_cast<char>(c->enc_kind));
}

// Refuses a predicted size that is unknown, 0xFFFF or more, or more than kCipherGrowth above the
// plain length. Returns NREC_EC_TOO_LONG when room is smaller, and NREC_EC_ENCRYPT unless the
// cipher writes exactly the predicted size.
int32_t encipher_field(sess_ctx *ctx, const tuple4_fld_desc *col, const ntype *t, const dop_data *v,
                       const uint8_t *plain, uint32_t len, uint8_t *dst, uint32_t room,
                       uint32_t *out)
{
    if (col->cipher == nullptr)
        return NREC_EC_ENCRYPT;
    const uint32_t size = cipher_size(col, t, len, v);
    if (size == kNullLen || size >= 0xFFFF || size > uint64_t{len} + kCipherGrowth)
        return NREC_EC_ENCRYPT;
    if (size > room)
        return NREC_EC_TOO_LONG;
    uint16_t got = 0xFFFF;
    nrec_encrypt_it(ctx, static_cast<col_cipher_desc *>(col->cipher), t, plain, len, dst, &got);
    if (got != size)
        return NREC_EC_ENCRYPT;
    *out = got;
    return 0;
}

} // namespace wv::tuple4i

// Sizes the node by type code. String codes start as an empty null string, and flag0 codes start
// with a null flag; the rest are left as allocated. An unknown code returns null.
dop_data *tuple4_fld_data_alloc_low(sess_ctx *ctx, rt_memobj *memobj, uint16_t code)
{
    uint32_t n = 0;
    bool str = false, flag0 = false;
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 12:
    case 17:
    case 18:
    case 19:
        n = sizeof(nstr);
        str = true;
        break;
    case 3:
    case 5:
    case 6:
    case 7:
    case 10:
        n = 8;
        break;
    case 8:
    case 11:
        n = 16;
        break;
    case 9:
    case 24:
    case 25:
        n = 36;
        flag0 = true;
        break;
    case 20:
        n = 16;
        flag0 = true;
        break;
    case 21:
        n = 28;
        flag0 = true;
        break;
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27:
        n = 20;
        break;
    case 28:
        n = TUPLE4_ROWID_NODE;
        break;
    case 52:
        n = 6;
        break;
    case 53:
        n = TUPLE4_TRX_NODE;
        break;
    default:
        return nullptr;
    }
    auto *v = static_cast<dop_data *>(alloc(ctx, memobj, n, __LINE__));
    if (v == nullptr)
        return nullptr;
    if (str)
        cell_empty(&v->str, DOP_FLAG_NULL);
    else if (flag0)
        v->flag = DOP_FLAG_NULL;
    return v;
}

dop_data *tuple4_fld_data_alloc(sess_ctx *ctx, rt_memobj *memobj, const ntype *t)
{
    return tuple4_fld_data_alloc_low(ctx, memobj, t->type);
}

void tuple4_fld_data_free(sess_ctx *ctx, rt_memobj *memobj, dop_data *v, const ntype *t)
{
    dop_data_free(ctx, memobj, v, t->type);
}

dop_data *tuple4_fld_rowid_data_alloc(sess_ctx *ctx, rt_memobj *memobj)
{
    return static_cast<dop_data *>(alloc(ctx, memobj, TUPLE4_ROWID_NODE, __LINE__));
}

void tuple4_fld_rowid_data_free(sess_ctx *ctx, rt_memobj *memobj, dop_data *v)
{
    give_back(ctx, memobj, v);
}

// A number outside the fback range returns 0 and leaves *out alone. Otherwise it returns 1 even
// when allocation fails, with *out null in that case. The first fback node starts as the
// one-character string "N".
int32_t tuple4_fld_fback_data_alloc(sess_ctx *ctx, rt_memobj *memobj, uint16_t number,
                                    dop_data **out)
{
    if (!is_fback(number))
        return 0;
    auto *v = static_cast<dop_data *>(alloc(ctx, memobj, fback_node_size(number), __LINE__));
    *out = v;
    if (v == nullptr)
        return 0;
    if (number == TUPLE4_FLD_FBACK_FIRST) {
        cell_empty(&v->str, DOP_FLAG_VALUE);
        v->str.buf[0] = 'N';
        v->str.len = 1;
    }
    return 1;
}

int32_t tuple4_fld_fback_data_free(sess_ctx *ctx, rt_memobj *memobj, uint16_t number, dop_data *v)
{
    if (!is_fback(number))
        return 0;
    // A null node counts as handled and returns 1, so a failed allocation can still be freed.
    if (v == nullptr)
        return 1;
    if (number == TUPLE4_FLD_FBACK_FIRST)
        nstr_clear(ctx, memobj, &v->str);
    give_back(ctx, memobj, v);
    return 1;
}

const uint32_t *fback_get_pseudo_col_len_arr(void)
{
    return kFbackLen;
}

namespace
{

void set_cell(dop_data *v, const uint8_t *bytes, uint32_t len)
{
    cell_empty(&v->str, DOP_FLAG_VALUE);
    memcpy(v->str.buf, bytes, len);
    v->str.len = len;
}

} // namespace

void tuple4_set_oid_val(tuple4 *tuple, const uint8_t *oid)
{
    // The OID is the fourth value from the end, and the row info (below) the third.
    set_cell(tuple->values[tuple->n_values - 4], oid, TUPLE4_OID_LEN);
}

void tuple4_set_rowinfo_val(tuple4 *tuple, const uint8_t *info)
{
    set_cell(tuple->values[tuple->n_values - 3], info, TUPLE4_ROWINFO_LEN);
}

int32_t tuple4_exec_colid_exist_slct(const int16_t *list, uint32_t count, uint16_t number)
{
    for (uint32_t i = 0; i < count; i++) {
        if (static_cast<uint16_t>(list[i]) == number)
            return 1;
    }
    return 0;
}

// Comparator for 16-bit numbers, read through memcpy so no alignment is needed; the difference of
// two uint16 values always fits in an int.
int tuple4_fill_sort_cmp(const void *a, const void *b)
{
    uint16_t x, y;
    memcpy(&x, a, 2);
    memcpy(&y, b, 2);
    return int{x} - int{y};
}

// Walks back from end over values that are null and whose field has dflt_len -2. It never goes
// below start and returns the count that remains.
uint32_t tuple4_get_last_nnull_app_data_pos(dop_data *const *values, uint32_t end, uint32_t start,
                                            const tuple4_fld_desc *fields)
{
    uint32_t p = end;
    while (p > start && DOP_IS_NULL(values[p - 1]->flag) && fields[p - 1].dflt_len == -2)
        p--;
    return p;
}

int32_t tuple4_fld_cyt_manual_free(sess_ctx *ctx, rt_memobj *memobj, void *, tuple4 *tuple,
                                   uint32_t index)
{
    if (tuple->manual != nullptr && index < tuple->n_values && tuple->manual[index] != nullptr) {
        dop_data_free(ctx, memobj, tuple->manual[index], NTYPE_VARBINARY);
        tuple->manual[index] = nullptr;
    }
    return 0;
}

// A nonzero keep_array leaves the emptied array attached for reuse.
int32_t tuple4_cyt_manual_free(sess_ctx *ctx, rt_memobj *memobj, void *, tuple4 *tuple,
                               int32_t keep_array)
{
    if (tuple->manual == nullptr)
        return 0;
    for (uint32_t i = 0; i < tuple->n_values; i++) {
        if (tuple->manual[i] != nullptr) {
            dop_data_free(ctx, memobj, tuple->manual[i], NTYPE_VARBINARY);
            tuple->manual[i] = nullptr;
        }
    }
    if (keep_array == 0) {
        give_back(ctx, memobj, tuple->manual);
        tuple->manual = nullptr;
    }
    return 0;
}

// The tuple block is always returned. Manual data and string buffers are released only when marker
// differs from the ownership marker and the block is owned. A nonzero str_flags entry marks a
// string value, whose separate changed node is freed and reset to alias the value.
void tuple4_free_no_desc(sess_ctx *ctx, rt_memobj *memobj, tuple4 *tuple, uint32_t marker,
                         const uint8_t *str_flags)
{
    if (tuple == nullptr)
        return;
    if (marker != TUPLE4_OWNERSHIP_MARKER && tuple->block_flag == TUPLE4_BLOCK_OWNED) {
        tuple4_cyt_manual_free(ctx, memobj, nullptr, tuple, 0);
        for (uint32_t i = 0; str_flags != nullptr && i < tuple->n_values; i++) {
            if (str_flags[i] == 0)
                continue;
            if (tuple->changed != nullptr && tuple->changed[i] != tuple->values[i]) {
                dop_data_free(ctx, memobj, tuple->changed[i], NTYPE_VARCHAR);
                tuple->changed[i] = tuple->values[i];
            }
            nstr_clear(ctx, memobj, &tuple->values[i]->str);
        }
    }
    give_back(ctx, memobj, tuple);
}

tuple4 *tuple4_memobj_alloc(sess_ctx *ctx, rt_memobj *memobj)
{
    return static_cast<tuple4 *>(alloc(ctx, memobj, sizeof(tuple4), __LINE__));
}

tuple4 *tuple4_heap_alloc(sess_ctx *ctx, mem_heap *heap)
{
    auto *t = static_cast<tuple4 *>(
        mem_heap_alloc_low(ctx, heap, sizeof(tuple4), 0, "dta/tuple4", __LINE__));
    // Only manual is reset, so later manual calls on this tuple see no array.
    if (t != nullptr)
        t->manual = nullptr;
    return t;
}
