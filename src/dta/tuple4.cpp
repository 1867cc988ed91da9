// Row tuples: one block per tuple holding its head, its value-pointer arrays
// and its value nodes; copies, release, clearing and diagnosis prints.
#include <stdio.h>

#include "dta/tuple4_internal.h"
#include "wv/aq_print.h"
#include "wv/dop_life.h"
#include "wv/nstr.h"
#include "wv/ntype_alg.h"
#include "wv/wvrd.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

using namespace wv::tuple4i;

namespace
{

// Error-source name pushed with each failure that tuple4_duplicate reports.
const char *kDup = "tuple4_duplicate";

// The block is sized from the field types: the host's value space is not
// trusted to cover the nodes this library lays out.
uint64_t nodes_size(const tuple4_desc *d)
{
    // The sum must match, node for node, the order in which tuple4_space_create carves nodes with
    // take(): column nodes first, then the object part, then the transaction and rowid nodes.
    uint64_t n = 0;
    for (uint32_t i = 0; i < d->n_flds; i++)
        n += col_node_size(d->flds[i].type.type);
    // The object part takes one string cell when the oid is not stored and two when it is, so with
    // oid_not_stored equal to 0 it adds 2 * sizeof(nstr).
    if (object_part(d))
        n += d->oid_not_stored != 0 ? sizeof(nstr) : 2 * sizeof(nstr);
    return n + TUPLE4_TRX_NODE + TUPLE4_ROWID_NODE;
}

// Returns 0 for non-string types, 1 for strings whose declared length is at most
// TUPLE4_STR_SHORT_MAX, and 2 for longer strings; tuple4_fillinfo_space_create applies the same
// rule to ordinary columns.
uint8_t str_flag(const ntype *t)
{
    if (!is_str(t->type))
        return 0;
    return t->len <= TUPLE4_STR_SHORT_MAX ? 1 : 2;
}

// Releases a changed node only when it is a separate node from the value node, then points the
// changed slot back at the value. A second call on the same slot therefore does nothing, and the
// value node is never released here.
void free_changed(sess_ctx *ctx, rt_memobj *mo, tuple4 *t, uint32_t i, uint16_t code)
{
    if (t->changed != nullptr && t->changed[i] != t->values[i]) {
        dop_data_free(ctx, mo, t->changed[i], code);
        t->changed[i] = t->values[i];
    }
}

} // namespace

tuple4 *tuple4_space_create(sess_ctx *ctx, rt_memobj *memobj, const tuple4_desc *desc)
{
    const uint32_t o = value_count(desc);
    // n_values is a uint16_t, so a count above 0xFFFF could not be stored and the create fails
    // with null.
    if (o > 0xFFFF)
        return nullptr;
    // A second pointer array for changed values exists only when the descriptor enables them.
    const uint32_t arrays = desc->changed_values != 0 ? 2 : 1;
    // The whole tuple is one allocation: the head, then o 8-byte pointers per array, then the
    // nodes. For example, o = 5 with changed values gives 80 bytes of pointers after the head.
    const uint64_t size = sizeof(tuple4) + uint64_t{o} * 8 * arrays + nodes_size(desc);
    auto *block = static_cast<uint8_t *>(alloc(ctx, memobj, size, __LINE__));
    if (block == nullptr)
        return nullptr;
    auto *t = reinterpret_cast<tuple4 *>(block);
    t->n_values = static_cast<uint16_t>(o);
    t->values = reinterpret_cast<dop_data **>(block + sizeof(tuple4));
    t->changed = arrays == 2 ? t->values + o : nullptr;
    t->manual = nullptr;
    uint8_t *node = block + sizeof(tuple4) + uint64_t{o} * 8 * arrays;
    // Bump allocator over the node area: each call hands out the current position and advances it
    // by n bytes, so the sequence of calls below must stay in step with nodes_size.
    auto take = [&](uint32_t n) {
        auto *v = reinterpret_cast<dop_data *>(node);
        node += n;
        return v;
    };
    for (uint32_t i = 0; i < desc->n_flds; i++) {
        const uint16_t code = desc->flds[i].type.type;
        dop_data *v = take(col_node_size(code));
        // String cells are set empty with the null flag; other nodes only get the null flag.
        if (is_str(code))
            cell_empty(&v->str, DOP_FLAG_NULL);
        else
            v->flag = DOP_FLAG_NULL;
        t->values[i] = v;
    }
    // Pseudo positions follow the columns: the oid cell when it is stored, then the rowinfo cell,
    // then the transaction node and finally the rowid node, which is always at n_values - 1.
    uint32_t p = desc->n_flds;
    if (object_part(desc)) {
        if (desc->oid_not_stored == 0) {
            t->values[p] = take(sizeof(nstr));
            cell_empty(&t->values[p++]->str, DOP_FLAG_VALUE);
        }
        t->values[p] = take(sizeof(nstr));
        cell_empty(&t->values[p++]->str, DOP_FLAG_VALUE);
    }
    dop_data *trx = take(TUPLE4_TRX_NODE);
    // Only the first 4 bytes of the transaction node are zeroed; the rest of the node is left as
    // allocated.
    memset(trx, 0, 4);
    t->values[p++] = trx;
    dop_data *rid = take(TUPLE4_ROWID_NODE);
    // The rowid node starts as the undefined row id, flagged as a value rather than as null.
    const wvrd u = wvrd_undef_create();
    rid->rowid.flag = DOP_FLAG_VALUE;
    rid->rowid.p1 = u.first;
    rid->rowid.p2 = u.second;
    rid->rowid.rowno = u.row;
    t->values[p] = rid;
    // Changed slots start equal to their values, so free_changed sees nothing to release until a
    // separate changed node is set.
    if (t->changed != nullptr)
        memcpy(t->changed, t->values, uint64_t{o} * 8);
    // tuple4_free and tuple4_clear_data choose their paths by this flag.
    t->block_flag = TUPLE4_BLOCK_OWNED;
    return t;
}

tuple4 *tuple4_space_create_with_str_flag(sess_ctx *ctx, rt_memobj *memobj, const tuple4_desc *desc,
                                          uint8_t **flags)
{
    tuple4 *t = tuple4_space_create(ctx, memobj, desc);
    // A flags array the caller already holds is left untouched and is not rebuilt; only a null
    // *flags gets a new array.
    if (t == nullptr || *flags != nullptr)
        return t;
    // One byte per value. If this allocation fails, the tuple block is given back so that the
    // caller gets null and owns nothing.
    auto *f = static_cast<uint8_t *>(alloc(ctx, memobj, t->n_values, __LINE__));
    if (f == nullptr) {
        give_back(ctx, memobj, t);
        return nullptr;
    }
    uint32_t p = 0;
    for (; p < desc->n_flds; p++)
        f[p] = str_flag(&desc->flds[p].type);
    if (object_part(desc)) {
        if (desc->oid_not_stored == 0)
            f[p++] = 1;
        f[p++] = 2;
    }
    // Here p is the transaction position and p + 1 is the rowid position, so the last two bytes
    // are 0: those nodes are not strings.
    f[p] = 0;
    f[p + 1] = 0;
    *flags = f;
    return t;
}

tuple4 *tuple4_duplicate(sess_ctx *ctx, rt_memobj *memobj, const tuple4_desc *desc,
                         const tuple4 *src)
{
    // The copy gets a fresh block from the descriptor; only the nodes are filled from src, and its
    // pointers are never shared.
    tuple4 *t = tuple4_space_create(ctx, memobj, desc);
    if (t == nullptr) {
        push(ctx, kNoMemory, kDup);
        return nullptr;
    }
    for (uint32_t i = 0; i < desc->n_flds; i++) {
        int32_t rc =
            dop_data_duplicate(ctx, memobj, t->values[i], src->values[i], desc->flds[i].type.type);
        // A failed column copy pushes its own code and frees the partly filled tuple, including
        // any column copies already made.
        if (rc < 0) {
            push(ctx, rc, kDup);
            tuple4_free(ctx, memobj, t, desc);
            return nullptr;
        }
    }
    // The pseudo positions are taken from the source's own count; a source
    // of another shape gives nothing rather than reading past its arrays.
    const uint32_t so = src->n_values, to = t->n_values;
    if (so == to) {
        uint32_t p = desc->n_flds;
        if (object_part(desc)) {
            if (desc->oid_not_stored == 0) {
                // Pseudo cells are copied with fixed codes: VARBINARY for the oid and BLOB for
                // rowinfo, the same codes tuple4_print_simple uses.
                dop_data_duplicate(ctx, memobj, t->values[p], src->values[p], NTYPE_VARBINARY);
                p++;
            }
            dop_data_duplicate(ctx, memobj, t->values[p], src->values[p], NTYPE_BLOB);
        }
        // The transaction and rowid nodes are fixed-size and are copied bytewise from each tuple's
        // last two positions.
        memcpy(t->values[to - 2], src->values[so - 2], TUPLE4_TRX_NODE);
        memcpy(t->values[to - 1], src->values[so - 1], TUPLE4_ROWID_NODE);
    }
    return t;
}

void tuple4_free(sess_ctx *ctx, rt_memobj *memobj, tuple4 *tuple, const tuple4_desc *desc)
{
    // A null tuple or a null descriptor releases nothing, not even the block.
    if (tuple == nullptr || desc == nullptr)
        return;
    // With the marker ownership, or for a block this library did not lay out, the nodes are not
    // released and only the block is given back.
    if (desc->ownership != TUPLE4_OWNERSHIP_MARKER && tuple->block_flag == TUPLE4_BLOCK_OWNED) {
        tuple4_cyt_manual_free(ctx, memobj, nullptr, tuple, 0);
        // A changed node of any type is the tuple's: it goes back whatever
        // the column's type, not only for string cells.
        for (uint32_t i = 0; i < desc->n_flds; i++) {
            const uint16_t code = desc->flds[i].type.type;
            free_changed(ctx, memobj, tuple, i, code);
            if (is_str(code))
                nstr_clear(ctx, memobj, &tuple->values[i]->str);
        }
        if (object_part(desc)) {
            // The i + 2 bound stops before the transaction and rowid nodes. With n_flds 3 and
            // n_values 7, this clears positions 3 and 4, the oid and rowinfo cells.
            for (uint32_t i = desc->n_flds; i + 2 < tuple->n_values; i++)
                nstr_clear(ctx, memobj, &tuple->values[i]->str);
        }
    }
    give_back(ctx, memobj, tuple);
}

void tuple4_clear_cpr_fld_data(sess_ctx *ctx, rt_memobj *memobj, tuple4 *tuple,
                               const tuple4_desc *desc)
{
    // Without a changed array there is nothing to release; the value nodes are untouched either
    // way.
    if (desc->changed_values == 0 || tuple->changed == nullptr)
        return;
    for (uint32_t i = 0; i < desc->n_flds; i++)
        free_changed(ctx, memobj, tuple, i, desc->flds[i].type.type);
}

int32_t tuple4_clear_data(sess_ctx *ctx, rt_memobj *memobj, tuple4 *tuple, const tuple4_desc *desc)
{
    // Tuples under the marker ownership are left as they are, and the call still reports 0.
    if (desc->ownership == TUPLE4_OWNERSHIP_MARKER)
        return 0;
    // Manual nodes are cleared as the manual type, but are not freed; tuple4_free releases them
    // through tuple4_cyt_manual_free.
    if (desc->manual_cipher == 1 && tuple->manual != nullptr) {
        for (uint32_t i = 0; i < tuple->n_values; i++) {
            if (tuple->manual[i] != nullptr)
                dop_data_clear(ctx, memobj, tuple->manual[i], &manual_type());
        }
    }
    for (uint32_t i = 0; tuple->changed != nullptr && i < desc->n_flds; i++)
        free_changed(ctx, memobj, tuple, i, desc->flds[i].type.type);
    // An owned block clears only its column nodes by type; the pseudo cells keep their contents.
    if (tuple->block_flag == TUPLE4_BLOCK_OWNED) {
        for (uint32_t i = 0; i < desc->n_flds; i++)
            dop_data_clear(ctx, memobj, tuple->values[i], &desc->flds[i].type);
        return 0;
    }
    for (uint32_t i = 0; i < desc->n_flds; i++) {
        dop_data *v = tuple->values[i];
        if (is_str(desc->flds[i].type.type)) {
            // For a block this library did not lay out, a string cell is only marked null and
            // pointed back at its inline buffer; any buffer it held elsewhere is not released
            // here.
            v->str.flag = DOP_FLAG_NULL;
            v->str.data = v->str.buf;
        } else {
            dop_data_clear(ctx, memobj, v, &desc->flds[i].type);
        }
    }
    if (object_part(desc)) {
        // Counting from the end, n_values - 3 is the rowinfo cell and n_values - 4 is the oid
        // cell, which exists only when the oid is stored.
        cell_empty(&tuple->values[tuple->n_values - 3]->str, DOP_FLAG_NULL);
        if (desc->oid_not_stored == 0)
            cell_empty(&tuple->values[tuple->n_values - 4]->str, DOP_FLAG_NULL);
    }
    return 0;
}

void tuple4_set_nth_fld_without_check(tuple4 *tuple, const tuple4_desc *, uint32_t position,
                                      dop_data *value, dop_data *changed)
{
    // position must be below n_values, and nothing here checks it. The old node is replaced, not
    // released.
    tuple->values[position] = value;
    if (tuple->changed != nullptr)
        tuple->changed[position] = changed != nullptr ? changed : value;
}

void tuple4_set_nth_fld(tuple4 *tuple, const tuple4_desc *desc, uint32_t position, dop_data *value,
                        dop_data *changed)
{
    // The descriptor is passed through unread, so this call behaves exactly as the unchecked one.
    tuple4_set_nth_fld_without_check(tuple, desc, position, value, changed);
}

int32_t tuple4_key_has_nstr_type(const tuple4_desc *desc)
{
    // A null key-field list counts as having no string keys. Fields whose type cannot be found are
    // skipped, and the first string-typed key field returns 1.
    for (uint32_t i = 0; desc->key_flds != nullptr && i < desc->n_key_flds; i++) {
        const ntype *t = tuple4_get_nth_fld_ntype(desc, desc->key_flds[i].fld_no);
        if (t != nullptr && is_str(t->type))
            return 1;
    }
    return 0;
}

int32_t tuple4_check_outtext(void)
{
    // Always reports 1, whatever the caller's state.
    return 1;
}

/* ---- Diagnosis prints ---- */

void tuple4_dop_data_print(const dop_data *v, uint16_t code)
{
    // The flag is checked before the type: the flags listed here print only their label, and every
    // other flag falls through to print the value by type code.
    switch (v->flag) {
    case 0:
    case 8:
        aq_printf_inner("NULL ");
        return;
    case 3:
        aq_printf_inner("NULL2 ");
        return;
    case 5:
        aq_printf_inner("SQL_MIN ");
        return;
    case 6:
        aq_printf_inner("SQL_MAX ");
        return;
    default:
        break;
    }
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 17:
    case 18:
        // An empty string prints as "-" so that it is not mistaken for a missing column.
        if (v->str.len == 0)
            aq_printf_inner("- ");
        else
            aq_printf_inner("%.*s  ", static_cast<int>(v->str.len), v->str.data);
        break;
    case 3:
    case 5:
    case 6:
    case 7:
        aq_printf_inner("%d  ", v->i4.v);
        break;
    case 8:
        aq_printf_inner("%lld", static_cast<long long>(v->i8.v));
        aq_printf_inner("  ");
        break;
    case 9:
    case 24:
    case 25: {
        char buf[100];
        uint32_t n = 0;
        // A failed conversion leaves n at 0, giving an empty string. The terminator index is
        // clamped, so n = 100 writes it at buf[99].
        if (xdec_to_char(&v->dec.v, buf, sizeof buf, &n) < 0)
            n = 0;
        buf[n < sizeof buf ? n : sizeof buf - 1] = '\0';
        aq_printf_inner("%s  ", buf);
        break;
    }
    case 10:
        aq_printf_inner("%f  ", static_cast<double>(v->f4.v));
        break;
    case 11:
        aq_printf_inner("%f  ", v->f8.v);
        break;
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27: {
        // The buffer is zero-filled, so a failed conversion still leaves a terminated, empty
        // string.
        char buf[WVTIME_TEXT_MAX + 1] = {};
        if (wvtime_to_char(&v->time.v, code, -1, buf) < 0)
            buf[0] = '\0';
        aq_printf_inner("%s", buf);
        break;
    }
    case 28: {
        char buf[19] = {};
        const wvrd rd{v->rowid.p1, v->rowid.p2, v->rowid.rowno};
        // The encoder gets 18 of the 19 bytes, so the last byte stays the zero terminator.
        if (wvrd_base64_from_wvrd(&rd, buf, 18) < 0)
            buf[0] = '\0';
        aq_printf_inner("%s  ", buf);
        break;
    }
    default:
        aq_printf_inner("--  ");
        break;
    }
}

namespace
{

void print_value(FILE *f, uint32_t pos, const ntype *t, const dop_data *v)
{
    // A type without a name prints as an empty name rather than passing null to the format.
    const char *name = ntype_to_name(t);
    if (name == nullptr)
        name = "";
    if (DOP_IS_NULL(v->flag)) {
        aq_fprintf_inner(f, "-----tuple %d field type is %8s, value:  null-------\n", pos, name);
        return;
    }
    const char *fmt_s = "-----tuple %d field type is %8s, value:  %s-------\n";
    switch (t->type) {
    case 0:
    case 1:
    case 2:
    case 17:
    case 18:
        aq_fprintf_inner(f, "-----tuple %d field type is %8s, value:  %.*s-------\n", pos, name,
                         static_cast<int>(v->str.len), v->str.data);
        break;
    case 3:
    case 5:
    case 6:
    case 7:
        aq_fprintf_inner(f, "-----tuple %d field type is %8s, value:  %d-------\n", pos, name,
                         v->i4.v);
        break;
    case 8:
        aq_fprintf_inner(f, "-----tuple %d field type is %8s, value:  %lld-------\n", pos, name,
                         static_cast<long long>(v->i8.v));
        break;
    case 9:
    case 24:
    case 25:
    case 10:
    case 11: {
        // Float types are read directly; the decimal codes go through xdec_get_double, whose
        // status code is ignored.
        double d = t->type == 10 ? double{v->f4.v} : t->type == 11 ? v->f8.v : 0.0;
        if (t->type != 10 && t->type != 11) {
            int32_t code = 0;
            d = xdec_get_double(&v->dec.v, &code, 0);
        }
        aq_fprintf_inner(f, "-----tuple %d field type is %8s, value:  %f-------\n", pos, name, d);
        break;
    }
    case 20:
    case 21: {
        char buf[128] = {};
        if (t->type == 20)
            wv_interval_ym_to_char(&v->ym.v, buf, 6);
        else
            wv_interval_dt_to_char(&v->dt.v, buf, 6);
        aq_fprintf_inner(f, fmt_s, pos, name, buf);
        break;
    }
    case 28: {
        char buf[19] = {};
        const wvrd rd{v->rowid.p1, v->rowid.p2, v->rowid.rowno};
        if (wvrd_base64_from_wvrd(&rd, buf, 18) < 0)
            buf[0] = '\0';
        aq_fprintf_inner(f, fmt_s, pos, name, buf);
        break;
    }
    case 12:
    case 19: {
        const auto *loc = reinterpret_cast<const uint8_t *>(v->str.data);
        // A locator shorter than TUPLE4_ROWINFO_LEN prints only its first byte as the row flag, or
        // 0 when it is empty; the fixed offsets below are never read from it.
        if (v->str.len < TUPLE4_ROWINFO_LEN) {
            aq_fprintf_inner(f, "-----tuple %d field type is %8s, row_flag: %d-------\n", pos, name,
                             v->str.len > 0 ? loc[0] : 0);
            break;
        }
        uint32_t len32, page;
        uint16_t grp, file;
        uint64_t len64;
        // memcpy reads the packed fields at their byte offsets without assuming any alignment of
        // the locator.
        memcpy(&len32, loc + 9, 4);
        memcpy(&grp, loc + 13, 2);
        memcpy(&file, loc + 15, 2);
        memcpy(&page, loc + 17, 4);
        memcpy(&len64, loc + 39, 8);
        aq_fprintf_inner(f, "-----tuple %d field type is %8s, row_flag: %d-------\n", pos, name,
                         loc[0]);
        // Row flag 1 prints as inrow with the 32-bit length. Any other flag prints as outrow,
        // using the 64-bit length only for flag 4.
        if (loc[0] == 1)
            aq_fprintf_inner(f, "-----inrow lob, len: %d-------\n", len32);
        else
            aq_fprintf_inner(
                f, "-----outrow lob, len: %lld, group_id: %d, file_id: %d, page_no: %d-------\n",
                static_cast<long long>(loc[0] == 4 ? len64 : len32), grp, file, page);
        break;
    }
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27: {
        char buf[WVTIME_TEXT_MAX + 1] = {};
        if (wvtime_to_char(&v->time.v, t->type, -1, buf) < 0)
            buf[0] = '\0';
        aq_fprintf_inner(f, fmt_s, pos, name, buf);
        break;
    }
    default:
        break;
    }
}

} // namespace

void tuple4_print(const tuple4 *tuple, const tuple4_desc *desc, int32_t to_file, const char *path)
{
    // With to_file at 0 the output goes to stdout and path is ignored.
    FILE *f = stdout;
    if (to_file != 0) {
        // The file is opened for appending first, with a fallback to "w". A null path, or a file
        // that cannot be opened, prints nothing.
        f = path != nullptr ? fopen(path, "a+") : nullptr;
        if (f == nullptr && path != nullptr)
            f = fopen(path, "w");
        if (f == nullptr)
            return;
    }
    aq_fprintf_inner(f, "=============================\n");
    aq_fprintf_inner(f, "----tuple has %d fields-----\n", tuple->n_values);
    // The walk stops before the transaction and rowid nodes. Position n_flds is the oid when it is
    // stored; any other pseudo position is typed as rowinfo.
    for (uint32_t i = 0; i + 2 < tuple->n_values; i++) {
        const ntype *t;
        if (i < desc->n_flds)
            t = &desc->flds[i].type;
        else if (i == desc->n_flds && desc->oid_not_stored == 0)
            t = tuple4_get_nth_fld_ntype(desc, TUPLE4_FLD_OID);
        else
            t = tuple4_get_nth_fld_ntype(desc, TUPLE4_FLD_ROWINFO);
        if (t != nullptr)
            print_value(f, i, t, tuple->values[i]);
    }
    aq_fprintf_inner(f, "=============================\n");
    // Only a file opened here is closed; stdout stays open.
    if (f != stdout)
        fclose(f);
}

void tuple4_print_simple(const tuple4 *tuple, const tuple4_desc *desc)
{
    // Same walk as tuple4_print, but on one line through tuple4_dop_data_print, with fixed codes
    // for the oid and rowinfo cells.
    for (uint32_t i = 0; i + 2 < tuple->n_values; i++) {
        uint16_t code;
        if (i < desc->n_flds)
            code = desc->flds[i].type.type;
        else
            code = (i == desc->n_flds && desc->oid_not_stored == 0) ? NTYPE_VARBINARY : NTYPE_BLOB;
        tuple4_dop_data_print(tuple->values[i], code);
    }
}
