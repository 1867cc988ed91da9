// Fill infos: the columns a scan wants from each record with a value node
// each, their sizes, clearing, release and comparison; and the fill order
// that reads fixed-width entries first.
#include <stdlib.h>

#include "dta/tuple4_internal.h"
#include "wv/dop_life.h"
#include "wv/nstr.h"
#include "wv/sess_ctx.h"

using namespace wv::tuple4i;

namespace
{

// Byte size of the fillinfo head allocation. tuple4_fillinfo_space_calc counts the same amount, so
// the two must change together.
constexpr uint32_t kHead = 56;

// The type of an entry: ordinary columns from the descriptor, pseudo
// entries from the pseudo-field table (held here, so that a host that has
// not set up the process-wide pseudo types still compares them); null for
// the version columns, which have none (their nodes compare bytewise).
const ntype *entry_type(const tuple4_desc *d, uint16_t number)
{
    // Each pseudo type is built once, on the first call, and is shared read-only after that.
    static const ntype big = [] {
        ntype t{};
        t.type = NTYPE_BIGINT;
        return t;
    }();
    static const ntype integer = [] {
        ntype t{};
        t.type = NTYPE_INT;
        return t;
    }();
    static const ntype rowid = [] {
        ntype t{};
        t.type = NTYPE_ROWID;
        t.len = 12;
        return t;
    }();
    static const ntype oid = [] {
        ntype t{};
        t.type = NTYPE_VARBINARY;
        t.len = 16;
        return t;
    }();
    static const ntype oid_long = [] {
        ntype t{};
        t.type = NTYPE_VARBINARY;
        t.len = 1024;
        return t;
    }();
    static const ntype rowinfo = [] {
        ntype t{};
        t.type = NTYPE_BLOB;
        t.len = 0x8000;
        return t;
    }();
    if (number < d->n_flds)
        return &d->flds[number].type;
    if (number == TUPLE4_FLD_ROWID)
        return &rowid;
    // The oid type is 1024 long when the oid is not stored and 16 long when it is.
    if (number == TUPLE4_FLD_OID)
        return d->oid_not_stored != 0 ? &oid_long : &oid;
    if (number == TUPLE4_FLD_ROWINFO)
        return &rowinfo;
    if (number == TUPLE4_FLD_TRX_ID || number == TUPLE4_FLD_EXTRA || number == TUPLE4_FLD_HOST64)
        return &big;
    if (number == TUPLE4_FLD_EXTRA_INT || is_int30(number))
        return &integer;
    return nullptr;
}

bool is_pseudo(const tuple4_desc *d, uint16_t number)
{
    // Any number at or past the column count counts as pseudo, the version columns included.
    return number >= d->n_flds;
}

uint32_t pseudo_node(uint16_t number)
{
    // Node size for each pseudo entry. An unknown number gives 0, which
    // tuple4_fillinfo_space_create treats as a failed allocation.
    if (number == TUPLE4_FLD_ROWID)
        return TUPLE4_ROWID_NODE;
    if (number == TUPLE4_FLD_TRX_ID || number == TUPLE4_FLD_EXTRA || number == TUPLE4_FLD_HOST64)
        return 16;
    if (number == TUPLE4_FLD_EXTRA_INT || is_int30(number))
        return 8;
    if (number == TUPLE4_FLD_OID || number == TUPLE4_FLD_ROWINFO)
        return sizeof(nstr);
    if (is_fback(number))
        return fback_node_size(number);
    return 0;
}

dop_data *effective(const tuple4_fillinfo *fi, uint32_t i)
{
    // A manual node takes priority, then a changed node, then the plain value.
    if (fi->manual != nullptr && fi->manual[i] != nullptr)
        return fi->manual[i];
    return fi->changed != nullptr ? fi->changed[i] : fi->values[i];
}

void free_entry_node(sess_ctx *ctx, rt_memobj *mo, tuple4_fillinfo *fi, uint32_t i, uint16_t code)
{
    // The changed node is released first, and only when it is separate; then the value node itself
    // is released with the same type code.
    if (fi->changed != nullptr && fi->changed[i] != fi->values[i]) {
        dop_data_free(ctx, mo, fi->changed[i], code);
        fi->changed[i] = fi->values[i];
    }
    dop_data_free(ctx, mo, fi->values[i], code);
}

} // namespace

tuple4_fillinfo *tuple4_fillinfo_space_without_data_create(sess_ctx *ctx, rt_memobj *memobj,
                                                           uint16_t count, int32_t changed,
                                                           int32_t manual)
{
    auto *fi = static_cast<tuple4_fillinfo *>(alloc(ctx, memobj, kHead, __LINE__));
    if (fi == nullptr)
        return nullptr;
    // The head is zeroed first, so parts not yet allocated are null when the failure path gives
    // them back.
    memset(fi, 0, sizeof *fi);
    fi->n = count;
    // A count of 0 still gets one slot per array, so none of the pointers is left null on success.
    const uint64_t n = count > 0 ? count : 1;
    fi->cols = static_cast<uint16_t *>(alloc(ctx, memobj, n * 2, __LINE__));
    fi->values = static_cast<dop_data **>(alloc(ctx, memobj, n * 8, __LINE__));
    bool ok = fi->cols != nullptr && fi->values != nullptr;
    if (ok && changed == 1)
        ok = (fi->changed = static_cast<dop_data **>(alloc(ctx, memobj, n * 8, __LINE__))) !=
             nullptr;
    if (ok && manual == 1)
        ok = tuple4_fillinfo_cyt_manual_create(ctx, memobj, count, fi) == 0;
    if (!ok) {
        give_back(ctx, memobj, fi->cols);
        give_back(ctx, memobj, fi->values);
        give_back(ctx, memobj, fi->changed);
        give_back(ctx, memobj, fi->manual);
        give_back(ctx, memobj, fi);
        return nullptr;
    }
    // Only the value slots are zeroed; the changed slots are left for the caller to fill.
    memset(fi->values, 0, n * 8);
    return fi;
}

tuple4_fillinfo *tuple4_fillinfo_space_create(sess_ctx *ctx, rt_memobj *memobj,
                                              const tuple4_desc *desc, const uint16_t *numbers,
                                              uint16_t count)
{
    tuple4_fillinfo *fi = tuple4_fillinfo_space_without_data_create(
        ctx, memobj, count, desc->changed_values == 1 ? 1 : 0, 0);
    if (fi == nullptr)
        return nullptr;
    // Until every node is had the release below sees only what was made.
    fi->n = 0;
    fi->str_flags = static_cast<uint8_t *>(alloc(ctx, memobj, count > 0 ? count : 1, __LINE__));
    bool ok = fi->str_flags != nullptr;
    for (uint16_t i = 0; ok && i < count; i++) {
        const uint16_t c = numbers[i];
        fi->cols[i] = c;
        fi->str_flags[i] = 0;
        dop_data *v = nullptr;
        if (is_fback(c)) {
            // Version columns get their nodes from their own allocator, which reports success as
            // 1.
            ok = tuple4_fld_fback_data_alloc(ctx, memobj, c, &v) == 1;
        } else if (is_pseudo(desc, c)) {
            const uint32_t n = pseudo_node(c);
            v = n != 0 ? static_cast<dop_data *>(alloc(ctx, memobj, n, __LINE__)) : nullptr;
            ok = v != nullptr;
            // String-sized pseudo nodes (oid, rowinfo) start as empty null cells; the other pseudo
            // nodes keep their contents as allocated.
            if (ok && n == sizeof(nstr))
                cell_empty(&v->str, DOP_FLAG_NULL);
            // The oid is flagged 2 when it is not stored and 1 when it is; rowinfo is always
            // flagged 2.
            if (c == TUPLE4_FLD_OID)
                fi->str_flags[i] = desc->oid_not_stored != 0 ? 2 : 1;
            else if (c == TUPLE4_FLD_ROWINFO)
                fi->str_flags[i] = 2;
        } else {
            const ntype *t = &desc->flds[c].type;
            v = tuple4_fld_data_alloc(ctx, memobj, t);
            if (v == nullptr) {
                // Codes without a node (BOOLEAN) still need a flag word.
                v = static_cast<dop_data *>(alloc(ctx, memobj, col_node_size(t->type), __LINE__));
                if (v != nullptr)
                    v->flag = DOP_FLAG_NULL;
            }
            ok = v != nullptr;
            if (is_str(t->type))
                fi->str_flags[i] = t->len <= TUPLE4_STR_SHORT_MAX ? 1 : 2;
        }
        if (ok) {
            fi->values[i] = v;
            fi->n = static_cast<uint16_t>(i + 1);
        }
    }
    // Changed slots start equal to their values, so release code frees nothing twice.
    if (ok && fi->changed != nullptr)
        memcpy(fi->changed, fi->values, uint64_t{count} * 8);
    if (ok && desc->manual_cipher == 1)
        ok = tuple4_fillinfo_cyt_manual_create(ctx, memobj, count, fi) == 0;
    if (!ok) {
        // Only the first n slots hold nodes. Mirroring them into the changed array lets
        // tuple4_fillinfo_free_no_desc release each node exactly once.
        if (fi->changed != nullptr)
            memcpy(fi->changed, fi->values, uint64_t{fi->n} * 8);
        tuple4_fillinfo_free_no_desc(ctx, memobj, fi);
        return nullptr;
    }
    // remembered stays -1 until it is set. It is compared only when remember is 1.
    fi->remember = desc->per_rec_extra_int;
    fi->remembered = -1;
    return fi;
}

uint64_t tuple4_fillinfo_space_calc(const tuple4_desc *desc, const uint16_t *numbers,
                                    uint16_t count, int32_t *has_long)
{
    // The string-flag bytes are counted too: the size is what a create takes.
    uint64_t n = kHead + uint64_t{count} * (8 + 2 + 1);
    if (desc->changed_values == 1)
        n += uint64_t{count} * 8;
    for (uint16_t i = 0; i < count; i++) {
        const uint16_t c = numbers[i];
        if (is_pseudo(desc, c)) {
            n += pseudo_node(c);
            continue;
        }
        const ntype &t = desc->flds[c].type;
        n += ntype_get_dop_length_by_plsql_type(t.type);
        // has_long is only ever set to 1, never cleared, so the caller must initialise it.
        if (is_str(t.type) && t.len > TUPLE4_STR_SHORT_MAX && has_long != nullptr)
            *has_long = 1;
    }
    return n;
}

void tuple4_fillinfo_clear_data(sess_ctx *ctx, rt_memobj *memobj, tuple4_fillinfo *fi,
                                const tuple4_desc *desc)
{
    if (desc->manual_cipher == 1)
        tuple4_fillinfo_cyt_manual_clear(ctx, memobj, desc, fi);
    for (uint16_t i = 0; i < fi->n; i++) {
        const uint16_t c = fi->cols[i];
        const ntype *t = entry_type(desc, c);
        // A changed node is released with its entry's type, or as VARBINARY when the entry has no
        // type, and the changed slot then points back at the value.
        if (fi->changed != nullptr && fi->changed[i] != fi->values[i]) {
            dop_data_free(ctx, memobj, fi->changed[i], t != nullptr ? t->type : NTYPE_VARBINARY);
            fi->changed[i] = fi->values[i];
        }
        // oid and rowinfo cells lose their buffers and become empty null cells. Columns and the
        // rowid are cleared by type, and all other pseudo entries are left as they are.
        if (c == TUPLE4_FLD_OID || c == TUPLE4_FLD_ROWINFO) {
            nstr_clear(ctx, memobj, &fi->values[i]->str);
            cell_empty(&fi->values[i]->str, DOP_FLAG_NULL);
        } else if (c < desc->n_flds || c == TUPLE4_FLD_ROWID) {
            dop_data_clear(ctx, memobj, fi->values[i], t);
        }
    }
}

void tuple4_fillinfo_free_ex(sess_ctx *ctx, rt_memobj *memobj, tuple4_fillinfo *fi,
                             const tuple4_desc *desc)
{
    if (desc->manual_cipher == 1)
        tuple4_fillinfo_cyt_manual_clear(ctx, memobj, desc, fi);
    // Pseudo entries are skipped. For columns, only changed nodes and long-string buffers are
    // released; the value nodes and the arrays stay in place for reuse.
    for (uint16_t i = 0; i < fi->n; i++) {
        const uint16_t c = fi->cols[i];
        if (is_pseudo(desc, c))
            continue;
        const ntype &t = desc->flds[c].type;
        if (fi->changed != nullptr && fi->changed[i] != fi->values[i]) {
            dop_data_free(ctx, memobj, fi->changed[i], t.type);
            fi->changed[i] = fi->values[i];
        }
        if (is_str(t.type) && t.len > TUPLE4_STR_SHORT_MAX)
            nstr_clear(ctx, memobj, &fi->values[i]->str);
    }
}

void tuple4_fillinfo_free(sess_ctx *ctx, rt_memobj *memobj, tuple4_fillinfo *fi,
                          const tuple4_desc *desc)
{
    if (fi == nullptr)
        return;
    // Manual nodes go first, then each entry's node by its kind, and last the arrays and the head.
    tuple4_fillinfo_cyt_manual_free(ctx, memobj, nullptr, fi);
    for (uint16_t i = 0; i < fi->n; i++) {
        const uint16_t c = fi->cols[i];
        // Plain pseudo nodes are raw allocations and are given back without any type.
        if (is_plain_pseudo(c)) {
            give_back(ctx, memobj, fi->values[i]);
        } else if (is_fback(c)) {
            tuple4_fld_fback_data_free(ctx, memobj, c, fi->values[i]);
        } else {
            const ntype *t = entry_type(desc, c);
            free_entry_node(ctx, memobj, fi, i, t != nullptr ? t->type : NTYPE_VARBINARY);
        }
    }
    give_back(ctx, memobj, fi->values);
    give_back(ctx, memobj, fi->changed);
    give_back(ctx, memobj, fi->cols);
    give_back(ctx, memobj, fi->str_flags);
    give_back(ctx, memobj, fi);
}

int32_t tuple4_fillinfo_is_same_for_assert(sess_ctx *ctx, const tuple4_desc *desc,
                                           const tuple4_fillinfo *a, const tuple4_fillinfo *b)
{
    // The caller's pad-equal bit is saved and cleared so that it can be watched during the
    // comparison; it is put back before returning.
    const uint64_t saved = ctx->flags & SESS_FLAG_STR_PAD_EQUAL;
    ctx->flags &= ~SESS_FLAG_STR_PAD_EQUAL;
    // b is read at a's indexes, so both must list the same columns in the same order; differing
    // counts fail at once.
    int32_t same = a->n == b->n ? 1 : 0;
    for (uint16_t i = 0; same == 1 && i < a->n; i++) {
        const uint16_t c = a->cols[i];
        const dop_data *x = effective(a, i), *y = effective(b, i);
        if (is_fback(c)) {
            // The version columns have no type: their nodes compare bytewise.
            if (c == TUPLE4_FLD_FBACK_FIRST)
                same = nstr_cmp(ctx, &x->str, &y->str, 0x100) == 0 ? 1 : 0;
            else
                same = memcmp(x, y, fback_node_size(c)) == 0 ? 1 : 0;
            continue;
        }
        const ntype *t = entry_type(desc, c);
        if (t == nullptr) {
            same = 0;
            break;
        }
        // LOB entries are skipped and never make the two differ.
        if (is_lob(t->type))
            continue;
        // A comparison that leaves SESS_FLAG_STR_PAD_EQUAL set also counts as a difference, not as
        // a match.
        if (dop_is_same(ctx, t->type, x, y) != 1 || (ctx->flags & SESS_FLAG_STR_PAD_EQUAL) != 0)
            same = 0;
    }
    if (same == 1 && a->remember == 1 && a->remembered != b->remembered)
        same = 0;
    ctx->flags = (ctx->flags & ~SESS_FLAG_STR_PAD_EQUAL) | saved;
    return same;
}

tuple4_fill_sort *tuple4_fill_sort_create(sess_ctx *ctx, rt_memobj *memobj, const tuple4_desc *desc,
                                          const tuple4_fillinfo *fi)
{
    // One block holds the sort head and 4 bytes per entry, with the entry array starting 16 bytes
    // in.
    const uint64_t size = 24 + uint64_t{fi->n} * 4;
    auto *block = static_cast<uint8_t *>(alloc(ctx, memobj, size, __LINE__));
    if (block == nullptr) {
        push(ctx, kNoMemory, "tuple4_fill_sort_create");
        return nullptr;
    }
    auto *fs = reinterpret_cast<tuple4_fill_sort *>(block);
    fs->n = fi->n;
    fs->ents = reinterpret_cast<tuple4_fill_ent *>(block + 16);
    // Fixed entries fill from the front in fillinfo order, and the others fill from the back. For
    // example, [A fixed, B var, C fixed, D var] becomes [A, C, B, D] with n_fixed 2, and only B
    // and D are then sorted.
    uint32_t front = 0, back = fi->n;
    for (uint16_t i = 0; i < fi->n; i++) {
        const uint16_t c = fi->cols[i];
        // Pseudo entries are read from the trailer or by the host: they go
        // with the fixed-width entries.
        const bool fixed = is_pseudo(desc, c) || is_fixed(desc->flds[c].type.type);
        tuple4_fill_ent e{c, i};
        if (fixed)
            fs->ents[front++] = e;
        else
            fs->ents[--back] = e;
    }
    fs->n_fixed = static_cast<uint16_t>(front);
    if (fi->n - front > 1)
        qsort(fs->ents + front, fi->n - front, sizeof(tuple4_fill_ent), &tuple4_fill_sort_cmp);
    return fs;
}

uint32_t tuple4_fillinfo_get_unfixed_size_for_nrec(const tuple4_fillinfo *fi,
                                                   const tuple4_fill_sort *order,
                                                   const tuple4_desc *desc)
{
    uint64_t n = 0;
    // Only entries past n_fixed are summed, and pseudo entries among them are skipped.
    for (uint32_t k = order->n_fixed; k < order->n; k++) {
        const tuple4_fill_ent &e = order->ents[k];
        if (e.col >= desc->n_flds)
            continue;
        const dop_data *m = fi->manual != nullptr ? fi->manual[e.idx] : nullptr;
        const dop_data *v = fi->changed != nullptr ? fi->changed[e.idx] : fi->values[e.idx];
        const uint32_t s =
            tuple4_get_napp_unfixed_data_size_for_nrec_ex(nullptr, &desc->flds[e.col], v, m);
        // As soon as any entry reports kNullLen, that value is returned for the whole record and
        // the partial sum is dropped.
        if (s == kNullLen)
            return kNullLen;
        n += s;
    }
    // A sum too large for 32 bits is clamped to 0xFFFFFFFE.
    return n > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(n);
}

dop_data *tuple4_fillinfo_get_nth_fld(const tuple4_fillinfo *fi, uint16_t number)
{
    // Linear search: the first entry with that column wins, and a column that is absent gives
    // null.
    for (uint16_t i = 0; i < fi->n; i++) {
        if (fi->cols[i] == number)
            return fi->values[i];
    }
    return nullptr;
}

int32_t tuple4_colid_is_in_fillinfo(const tuple4_fillinfo *fi, uint16_t number, int16_t *position)
{
    // position is written only when the column is found; on a miss it keeps its old value.
    for (uint16_t i = 0; i < fi->n; i++) {
        if (fi->cols[i] == number) {
            *position = static_cast<int16_t>(i);
            return 1;
        }
    }
    return 0;
}

int32_t tuple4_fillinfo_cyt_manual_free(sess_ctx *ctx, rt_memobj *memobj, void *,
                                        tuple4_fillinfo *fi)
{
    // Setting manual to null afterwards makes a repeated call return at once. Every manual node is
    // released as VARBINARY.
    if (fi->manual == nullptr)
        return 0;
    for (uint16_t i = 0; i < fi->n; i++)
        dop_data_free(ctx, memobj, fi->manual[i], NTYPE_VARBINARY);
    give_back(ctx, memobj, fi->manual);
    fi->manual = nullptr;
    return 0;
}

void tuple4_fillinfo_free_no_desc(sess_ctx *ctx, rt_memobj *memobj, tuple4_fillinfo *fi)
{
    if (fi == nullptr)
        return;
    tuple4_fillinfo_cyt_manual_free(ctx, memobj, nullptr, fi);
    // Without a descriptor, an entry's type comes from its string flag: string-flagged entries are
    // released as VARCHAR and all others as INT.
    for (uint16_t i = 0; fi->values != nullptr && i < fi->n; i++) {
        const uint16_t c = fi->cols[i];
        if (is_plain_pseudo(c)) {
            tuple4_fld_rowid_data_free(ctx, memobj, fi->values[i]);
        } else if (is_fback(c)) {
            tuple4_fld_fback_data_free(ctx, memobj, c, fi->values[i]);
        } else {
            const bool str = fi->str_flags != nullptr && fi->str_flags[i] != 0;
            free_entry_node(ctx, memobj, fi, i, str ? NTYPE_VARCHAR : NTYPE_INT);
        }
    }
    give_back(ctx, memobj, fi->values);
    give_back(ctx, memobj, fi->changed);
    give_back(ctx, memobj, fi->cols);
    give_back(ctx, memobj, fi->str_flags);
    give_back(ctx, memobj, fi);
}

void tuple4_fillinfo_free_ex_no_desc(sess_ctx *ctx, rt_memobj *memobj, tuple4_fillinfo *fi)
{
    tuple4_fillinfo_cyt_manual_clear(ctx, memobj, nullptr, fi);
    // Without string flags nothing is released per entry. Otherwise only string-flagged entries
    // lose their changed nodes and string buffers, and the value nodes themselves stay.
    for (uint16_t i = 0; fi->str_flags != nullptr && i < fi->n; i++) {
        const uint16_t c = fi->cols[i];
        if (is_plain_pseudo(c) || fi->str_flags[i] == 0)
            continue;
        if (fi->changed != nullptr && fi->changed[i] != fi->values[i]) {
            dop_data_free(ctx, memobj, fi->changed[i], NTYPE_VARCHAR);
            fi->changed[i] = fi->values[i];
        }
        nstr_clear(ctx, memobj, &fi->values[i]->str);
    }
}
