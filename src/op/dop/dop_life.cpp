// Life cycle of typed values, bind-data copies, scratch values, fitting to a
// column and sameness.
#include "wv/dop_life.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "npar/dl_para.h"
#include "wv/dta_var.h"
#include "wv/host_sess.h"
#include "wv/mbs.h"
#include "wv/mem_heap.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"
#include "wv/utl_bfile.h"
#include "wv/wverr.h"
#include "wv/wvrd.h"
#include "wv/wvtime_cmp.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"
#include "wv/xdec_cast.h"

namespace
{

constexpr int32_t kOutOfMemory = -503;
constexpr int32_t kUnsupported = -2004;
constexpr int32_t kOverflow = -6102;
constexpr int32_t kTruncated = -6108;
constexpr uint8_t kPushKind = 5;
// Used by dop_node_size for NTYPE_VERSION, which lies beyond the node table, and by the duplicate
// copier for code 53.
constexpr uint32_t kVersionNode = 32; // code 53

// Pushes the code under the given function name and returns it, so a failing path can end with
// return push(...).
int32_t push(sess_ctx *ctx, int32_t code, const char *fn)
{
    wverr_stk_push(ctx, code, fn, kPushKind);
    return code;
}

bool is_str(uint16_t code)
{
    // Codes past the flag table are never treated as string cells.
    return code < NTYPE_FLAG_ARR_LEN && ntype_represent_nstr_flag_arr[code] != 0;
}

void *alloc(sess_ctx *ctx, rt_memobj *m, uint64_t len, uint32_t line)
{
    // Returns null without pushing anything when there is no allocator or the length is zero. A
    // code whose node size is 0 therefore looks like an allocation failure to the creators.
    if (m == nullptr || m->alloc == nullptr || len == 0)
        return nullptr;
    return m->alloc(ctx, m->src, len, "op/dop_life", line);
}

void give_back(sess_ctx *ctx, rt_memobj *m, void *p)
{
    // A pool object without a pool allocates blocks of its own: only the
    // free function decides whether there is anything to give back.
    if (p != nullptr && m != nullptr && m->free != nullptr)
        m->free(ctx, m->src, p);
}

// Makes the cell an empty NULL that points at its own inline buffer and belongs to no memory
// object. Freshly allocated cells get this before they are assigned.
void cell_init(nstr *c)
{
    c->flag = DOP_FLAG_NULL;
    c->len = 0;
    c->n_blank = 0;
    c->borrow = 0;
    c->data = c->buf;
    c->memobj = nullptr;
}

// Whether the statement being run lets an over-long value be cut: words is
// 1 for the first no-truncation word only, 2 for both.
bool may_cut(sess_ctx *ctx, int words)
{
    // Cutting is never allowed unless the global trunc_mode is 1. When it is 1 and no statement is
    // running, cutting is always allowed.
    if (global_dta_var.trunc_mode != 1)
        return false;
    const ini_host_sess *hs = ctx != nullptr ? ctx->ini_sess : nullptr;
    const host_stmt *st = hs != nullptr ? hs->cur_stmt : nullptr;
    if (st == nullptr)
        return true;
    // Example: with no_trunc 0 and no_trunc2 1, words 1 allows the cut and words 2 refuses it.
    return st->no_trunc == 0 && (words == 1 || st->no_trunc2 == 0);
}

bool qualifies(const dop_calc_node *node, const dop_calc_item *it)
{
    const uint16_t col = static_cast<uint16_t>(it->col);
    // Only items whose column has the top bit set get a value. Of those, 0xFFF1 and 0xFFF2 are
    // skipped unless the node has flag bit 0x2.
    if ((col & 0x8000u) == 0)
        return false;
    return (node->flags & 0x2u) != 0 || (col != 0xFFF1 && col != 0xFFF2);
}

} // namespace

WV_EXPORT uint32_t dop_node_size(uint16_t code)
{
    // The node table has no BOOLEAN row; its value is the flag word and an
    // int32, as in the assignment's per-type length.
    if (code == NTYPE_BOOLEAN)
        return 8;
    // Codes in the table take its size. Past the table only VERSION has a size; every other code
    // gives 0, which callers treat as having no node.
    if (code < DOP_NODE_SIZE_ARR_LEN)
        return static_cast<uint32_t>(dop_node_size_array[code]);
    return code == NTYPE_VERSION ? kVersionNode : 0;
}

WV_EXPORT dop_data *dop_null_data_create(sess_ctx *ctx, rt_memobj *memobj, uint16_t code)
{
    const uint32_t n = dop_node_size(code);
    auto *v = static_cast<dop_data *>(alloc(ctx, memobj, n, __LINE__));
    if (v == nullptr)
        return nullptr;
    // The node is zeroed whole, and for string codes the cell is then reset to point at its own
    // buffer.
    memset(v, 0, n);
    if (is_str(code))
        cell_init(&v->str);
    v->flag = DOP_FLAG_NULL;
    return v;
}

WV_EXPORT dop_data *dop_data_copy(sess_ctx *ctx, rt_memobj *memobj, uint16_t code,
                                  const dop_data *src)
{
    const uint32_t n = dop_node_size(code);
    auto *v = static_cast<dop_data *>(alloc(ctx, memobj, n, __LINE__));
    if (v == nullptr)
        return nullptr;
    // String codes get a deep copy into a fresh cell. If nstr_assign fails, the node is given back
    // and null is returned. Other codes copy the node's bytes.
    if (is_str(code)) {
        cell_init(&v->str);
        if (nstr_assign(ctx, memobj, &v->str, &src->str) != 0) {
            give_back(ctx, memobj, v);
            return nullptr;
        }
        return v;
    }
    memcpy(v, src, n);
    return v;
}

WV_EXPORT int32_t dop_assign(sess_ctx *ctx, rt_memobj *memobj, const dop_data *src, dop_data *dst,
                             const ntype *t)
{
    // String codes are assigned cell to cell, and any failure is pushed. Every other code copies
    // the flag, then the payload if the source is not null.
    if (is_str(t->type)) {
        const int32_t rc = nstr_assign(ctx, memobj, &dst->str, &src->str);
        return rc != 0 ? push(ctx, rc, "dop_assign") : 0;
    }
    dst->flag = src->flag;
    // A null source copies only the flag. Assigning a value to itself also stops here.
    if (DOP_IS_NULL(src->flag) || src == dst)
        return 0;
    // The commonest codes without the call into the type table (their sizes
    // are the table's; a test compares every byte).
    switch (t->type) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_REAL:
        memcpy(dst, src, 8);
        return 0;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        memcpy(dst, src, 16);
        return 0;
    case NTYPE_DEC:
        memcpy(dst, src, 36);
        return 0;
    default:
        break;
    }
    // Fixed sizes copy as a few moves; a copy of a size known only at run
    // time would go through the library's memcpy for eight bytes.
    switch (ntype_get_dop_length_by_plsql_type(t->type)) {
    case 8:
        memcpy(dst, src, 8);
        break;
    case 16:
        memcpy(dst, src, 16);
        break;
    case 20:
        memcpy(dst, src, 20);
        break;
    case 24:
        memcpy(dst, src, 24);
        break;
    case 28:
        memcpy(dst, src, 28);
        break;
    case 36:
        memcpy(dst, src, 36);
        break;
    default:
        // Any other size is copied at the length looked up at run time.
        memcpy(dst, src, ntype_get_dop_length_by_plsql_type(t->type));
        break;
    }
    return 0;
}

WV_EXPORT int32_t dop_data_duplicate_ex(sess_ctx *ctx, rt_memobj *memobj, void *dst,
                                        const void *src, uint16_t code, uint32_t count)
{
    // n is the number of bytes copied for a non-string code; the cases are grouped by that size.
    uint64_t n = 0;
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 12:
    case 17:
    case 18:
    // These codes are string cells and get a deep assignment. A failure is pushed under
    // dop_data_duplicate_low.
    case 19: {
        const int32_t rc =
            nstr_assign(ctx, memobj, static_cast<nstr *>(dst), static_cast<const nstr *>(src));
        return rc != 0 ? push(ctx, rc, "dop_data_duplicate_low") : 0;
    }
    case 3:
    case 5:
    case 6:
    case 7:
    case 10:
    case 13:
    case 29:
        n = 8;
        break;
    case 8:
    case 11:
    case 20:
        n = 16;
        break;
    case 9:
    case 24:
    case 25:
        n = 36;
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
    case 21:
        n = 28;
        break;
    case 28:
        n = 24;
        break;
    case 53:
        n = 32;
        break;
    case NTYPE_ARR:
    case NTYPE_CLASS:
    case NTYPE_RECORD:
    case NTYPE_SARR:
        // RECORD and SARR copy count slots of 8 bytes each, so count 3 copies 24 bytes; ARR and
        // CLASS copy one slot. A null source zeroes the slots instead.
        n = code == NTYPE_RECORD || code == NTYPE_SARR ? uint64_t{count} * 8 : 8;
        if (src == nullptr) {
            memset(dst, 0, n);
            return 0;
        }
        break;
    // Any unlisted code leaves dst as it is and succeeds.
    default:
        return 0;
    }
    if (dst != src)
        memcpy(dst, src, n);
    return 0;
}

WV_EXPORT int32_t dop_data_duplicate(sess_ctx *ctx, rt_memobj *memobj, void *dst, const void *src,
                                     uint16_t code)
{
    return dop_data_duplicate_ex(ctx, memobj, dst, src, code, 0);
}

WV_EXPORT void dop_data_clear(sess_ctx *ctx, rt_memobj *memobj, dop_data *v, const ntype *t)
{
    const uint16_t c = t->type;
    // Values already null need no clearing.
    if (DOP_IS_NULL(v->flag) || v->flag == DOP_FLAG_NULL2)
        return;
    // String cells release their bytes through nstr_clear. Fixed codes in the listed ranges only
    // have their flag set to NULL, with the payload left in place. Other codes are left untouched.
    if (is_str(c)) {
        nstr_clear(ctx, memobj, &v->str);
        return;
    }
    if (c == 3 || (c >= 5 && c <= 11) || (c >= 14 && c <= 16) || (c >= 20 && c <= 28))
        v->flag = DOP_FLAG_NULL;
}

WV_EXPORT void dop_data_clear_ex(sess_ctx *ctx, rt_memobj *memobj, dop_data *v, uint16_t code)
{
    // A CLASS value is marked NULL and its cell cleared. Every other code goes through
    // dop_data_clear with a type that carries only the code.
    if (code == NTYPE_CLASS) {
        if (DOP_IS_NULL(v->flag) || v->flag == DOP_FLAG_NULL2)
            return;
        v->flag = DOP_FLAG_NULL;
        nstr_clear(ctx, memobj, &v->str);
        return;
    }
    ntype t{};
    t.type = code;
    dop_data_clear(ctx, memobj, v, &t);
}

WV_EXPORT void dop_data_free(sess_ctx *ctx, rt_memobj *memobj, dop_data *v, uint16_t code)
{
    if (v == nullptr)
        return;
    // The cell's bytes are released before the node itself is given back.
    if (is_str(code))
        nstr_clear(ctx, memobj, &v->str);
    give_back(ctx, memobj, v);
}

WV_EXPORT dop_data *dop_data_copy_for_bp(sess_ctx *ctx, mem_heap *heap, uint16_t code,
                                         const dop_data *src, int32_t *rc)
{
    *rc = 0;
    // budget is PARA_BP_ITEM_MAXSIZE in KB, and used is what the heap already holds. Example: a
    // budget of 64 (65536 bytes) with 65000 used refuses a 1024-byte node.
    const uint64_t budget =
        uint64_t(uint32_t(wv::dl::para_get(ctx, wv::dl::PARA_BP_ITEM_MAXSIZE))) * 1024;
    const uint64_t used = mem_heap_get_size2(heap);
    const uint64_t n = dop_node_size(code);
    auto fail = [&](int32_t code_) {
        *rc = push(ctx, code_, "dop_data_copy_for_bp");
        return nullptr;
    };
    if (n == 0)
        return fail(kUnsupported); // a code without a node
    if (budget < used + n)
        return fail(kOutOfMemory);
    rt_memobj mo{};
    if (rt_memobj_init(&mo, RT_MEMOBJ_HEAP, heap) != 0)
        return fail(kOutOfMemory);
    auto *v = static_cast<dop_data *>(alloc(ctx, &mo, n, __LINE__));
    if (v == nullptr)
        return fail(kOutOfMemory);
    if (!is_str(code)) {
        memcpy(v, src, n);
        return v;
    }
    cell_init(&v->str);
    const uint64_t left = budget - used;
    const uint32_t len = src->str.len;
    uint32_t keep = len, blanks = 0;
    // Codes up to VARCHAR are trimmed to the bytes left, first the value's bytes and then its
    // blanks. Example: left 10, len 6 and n_blank 8 keep 6 bytes and 4 blanks.
    if (code <= NTYPE_VARCHAR) {
        if (left < len) {
            keep = static_cast<uint32_t>(left);
        } else {
            blanks = src->str.n_blank;
            if (left < uint64_t{len} + blanks)
                blanks = static_cast<uint32_t>(left - len);
        }
    } else if (left < len) {
        // Binaries, and the LOB and TEXT cells, which are kept as their bytes
        // here: a copy must not point into the source's cell.
        keep = static_cast<uint32_t>(left);
    }
    // The cell is filled without being cleared first. Its flag is copied only if the fill
    // succeeds.
    int32_t st = nstr_assign_const_ex2_no_clear(ctx, &mo, &v->str, keep, blanks, src->str.data);
    if (st == 0)
        v->str.flag = src->str.flag;
    if (st != 0) {
        give_back(ctx, &mo, v);
        *rc = push(ctx, st, "dop_data_copy_for_bp");
        return nullptr;
    }
    return v;
}

WV_EXPORT int32_t dop_data_space_create_for_calc_with_free_flag(sess_ctx *ctx, rt_memobj *memobj,
                                                                tuple4 *tuple,
                                                                const dop_calc_node *node,
                                                                uint32_t *count,
                                                                uint8_t *free_flags)
{
    uint32_t i = 0;
    // i counts every item, qualifying or not, so item i always maps to tuple slot i, and
    // free_flags gets an entry for each item visited.
    for (const dop_calc_item *it = node->items; it != nullptr; it = it->next, i++) {
        if (free_flags != nullptr)
            free_flags[i] = 0;
        if (!qualifies(node, it))
            continue;
        // The walk stops at the first qualifying item that has no slot in the tuple.
        if (i >= tuple->n_values)
            break; // the tuple has no slot for it
        dop_data *v = dop_null_data_create(ctx, memobj, it->type);
        if (v == nullptr) {
            // On allocation failure, count is i + 1. Its flag is already 0, and the values created
            // before stay in the tuple for the flagged free to release.
            if (count != nullptr)
                *count = i + 1;
            return kOutOfMemory;
        }
        tuple->values[i] = v;
        if (free_flags != nullptr)
            free_flags[i] = is_str(it->type) ? 1 : 0;
    }
    if (count != nullptr)
        *count = i;
    return 0;
}

WV_EXPORT int32_t dop_data_space_create_for_calc(sess_ctx *ctx, rt_memobj *memobj, tuple4 *tuple,
                                                 const dop_calc_node *node)
{
    return dop_data_space_create_for_calc_with_free_flag(ctx, memobj, tuple, node, nullptr,
                                                         nullptr);
}

WV_EXPORT void dop_data_space_free_for_calc_with_free_flag(sess_ctx *ctx, rt_memobj *memobj,
                                                           tuple4 *tuple, uint32_t count,
                                                           const uint8_t *free_flags)
{
    // The loop is bounded by both count and the tuple's slots. Each freed slot is set to null so
    // that a second pass skips it.
    for (uint32_t i = 0; i < count && i < tuple->n_values; i++) {
        if (free_flags[i] == 0 || tuple->values[i] == nullptr)
            continue;
        nstr_clear(ctx, memobj, &tuple->values[i]->str);
        give_back(ctx, memobj, tuple->values[i]);
        tuple->values[i] = nullptr;
    }
}

WV_EXPORT void dop_data_space_free_for_calc(sess_ctx *ctx, rt_memobj *memobj, tuple4 *tuple,
                                            const dop_calc_node *node)
{
    uint32_t i = 0;
    // The items are walked with the same qualifying test used at creation. Each value is freed
    // with its own code, and its slot is set to null.
    for (const dop_calc_item *it = node->items; it != nullptr && i < tuple->n_values;
         it = it->next, i++) {
        if (qualifies(node, it) && tuple->values[i] != nullptr) {
            dop_data_free(ctx, memobj, tuple->values[i], it->type);
            tuple->values[i] = nullptr;
        }
    }
}

WV_EXPORT void dop_data_space_clear_for_calc(sess_ctx *ctx, rt_memobj *memobj, tuple4 *tuple,
                                             const dop_calc_node *node)
{
    uint32_t i = 0;
    // The nodes stay in place; only their payloads are cleared.
    for (const dop_calc_item *it = node->items; it != nullptr && i < tuple->n_values;
         it = it->next, i++) {
        if (qualifies(node, it) && tuple->values[i] != nullptr)
            dop_data_clear_ex(ctx, memobj, tuple->values[i], it->type);
    }
}

WV_EXPORT int32_t dop_adjust_clen_value(sess_ctx *ctx, rt_memobj *memobj, dop_data *v, uint32_t n,
                                        uint32_t i, uint32_t c)
{
    nstr *s = &v->str;
    const uint32_t len = s->len;
    // The value is over the limit when n alone, or n plus i, exceeds c. Cutting then needs both
    // no-truncation words to be clear.
    if (n > c || n + i > c) {
        if (!may_cut(ctx, 2))
            return push(ctx, kTruncated, "dop_adjust_clen_value");
        uint32_t cut;
        // If n exceeds c, the cut falls at the byte offset of character c within the first len - i
        // bytes; a negative offset cuts to 0. Otherwise the cut keeps len - i bytes plus c - n
        // more. Example: len 10, i 2, n 7, c 8 cuts at 9.
        if (n > c) {
            const int32_t off = wv_mbget_byte_offset(s->data, len - i, c);
            cut = off < 0 ? 0 : static_cast<uint32_t>(off);
        } else {
            cut = len - i + (c - n);
        }
        const int32_t rc = nstr_trunc_value(ctx, memobj, s, cut);
        return rc != 0 ? push(ctx, rc, "dop_adjust_clen_value") : 0;
    }
    // Within the limit, compatible_mode 2 refuses the value. Otherwise the blanks become c - n -
    // i; for example c 8, n 5 and i 1 leave 2.
    if (global_dta_var.compatible_mode == 2)
        return push(ctx, kTruncated, "dop_adjust_clen_value");
    s->n_blank = c - n - i;
    return 0;
}

WV_EXPORT int32_t dop_adjust_value(sess_ctx *ctx, rt_memobj *memobj, const ntype *t, dop_data *v,
                                   int32_t *hook_arg)
{
    constexpr const char *kFn = "dop_adjust_value";
    // Null forms and codes above 27 are left as they are.
    if (DOP_IS_NULL(v->flag) || v->flag == DOP_FLAG_NULL2 || t->type > 27)
        return 0;
    const uint32_t D = t->len, P = t->prec;
    nstr *s = &v->str;
    auto fail = [&](int32_t rc) { return rc != 0 ? push(ctx, rc, kFn) : 0; };
    switch (t->type) {
    case 0:
    case 1:
        return fail(nstr_adjust_n_blanks(ctx, memobj, s, t));
    case 2: {
        // With D 512 and P 6, the cell's length must fit in 16 bits. The trimmed id then sets the
        // length, and the blanks are dropped.
        if (D == 512 && P == 6) {
            if (s->len > 0xFFFF)
                return fail(kTruncated);
            uint16_t l = static_cast<uint16_t>(s->len);
            const int32_t rc = utl_trunc_bfile_id_ex(s->data, &l);
            s->len = l;
            s->n_blank = 0;
            return fail(rc);
        }
        if (ntype_is_fix_clen(ctx, t) != 0)
            return fail(nstr_adjust_char_clen(ctx, memobj, s, t));
        // A value over D bytes is cut only if the first no-truncation word allows it. A value
        // within D whose blanks run past D has its blanks trimmed to D - len, unless
        // compatible_mode is 2.
        if (s->len > D) {
            if (!may_cut(ctx, 1))
                return fail(kTruncated);
            if (int32_t rc = nstr_trunc_value(ctx, memobj, s, D); rc != 0)
                return fail(rc);
        } else if (uint64_t{s->len} + s->n_blank > D) {
            if (global_dta_var.compatible_mode == 2)
                return fail(kTruncated);
            s->n_blank = D - s->len;
        }
        // For character-length columns, the character count plus tail plus blanks is then checked
        // against clen. If it is over, dop_adjust_clen_value fits the value.
        if (ntype_is_clen(ctx, t) != 0 && uint64_t{s->len} + s->n_blank > t->clen) {
            uint32_t tail = 0;
            const uint32_t n = wv_mbstrlen_end(s->data, s->len, &tail);
            if (t->clen < uint64_t{s->n_blank} + tail + n)
                return dop_adjust_clen_value(ctx, memobj, v, n, tail, t->clen);
        }
        return 0;
    }
    case 3:
        if (v->i4.v != 0)
            v->i4.v = 1;
        return 0;
    case 5:
        // These codes are only checked for overflow; the value itself is not changed.
        return fail(ntype_is_tint_overflow(v->i4.v));
    case 6:
        return fail(ntype_is_sint_overflow(v->i4.v));
    case 9:
    case 24:
    case 25:
        return fail(xdec_format(&v->dec.v, D, P));
    case 12:
    case 19: {
        dta_lob_hook_fn hook = global_dta_hook.lob_hook;
        if (hook == nullptr)
            return fail(-543); // the host must fill the slot before LOBs are fitted
        const int32_t rc =
            hook(ctx, reinterpret_cast<const uint8_t *>(s->data), s->len, 0, hook_arg);
        return rc < 0 ? fail(rc) : 0;
    }
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27: {
        // Codes 26 and 27 skip rounding when the low 12 bits of P exceed 8. Otherwise the time is
        // rounded using the full P.
        if ((t->type == 26 || t->type == 27) && (P & 0xFFF) > 8)
            return 0;
        wvtime out{};
        if (int32_t rc = wvtime_round_by_prec(&v->time.v, static_cast<int32_t>(P), &out); rc != 0)
            return fail(rc);
        v->time.v = out;
        return 0;
    }
    case 17:
        // An over-long value is cut only when trunc_mode is 1; the statement's no-truncation words
        // are not consulted here.
        if (s->len > D) {
            if (global_dta_var.trunc_mode != 1)
                return fail(kTruncated);
            return fail(nstr_trunc_value_for_binary(ctx, memobj, s, D));
        }
        // Shorter values are zero-padded to D. The pad goes into the inline buffer when D fits
        // there and the buffer is in use; otherwise a zeroed copy is made and assigned back into
        // the cell.
        if (s->len < D) {
            if (D <= NSTR_INLINE_MAX && s->data == s->buf) {
                memset(s->buf + s->len, 0, D - s->len);
                s->len = D;
                return 0;
            }
            char *padded = static_cast<char *>(calloc(D, 1));
            if (padded == nullptr)
                return fail(kOutOfMemory);
            memcpy(padded, s->data, s->len);
            const int32_t rc = binary_assign_const_ex(ctx, memobj, s, D, padded);
            free(padded);
            return fail(rc);
        }
        return 0;
    case 18:
        // An over-long value is cut only when both no-truncation words allow it. Shorter values
        // stay as they are.
        if (s->len > D) {
            if (!may_cut(ctx, 2))
                return fail(kTruncated);
            return fail(nstr_trunc_value_for_binary(ctx, memobj, s, D));
        }
        return 0;
    default:
        return 0;
    }
}

WV_EXPORT int32_t dop_should_adjust_value_for_fbtr(const ntype *t)
{
    switch (t->type) {
    case 0:
    case 1:
    case 2:
    case 3:
        return 1;
    case 9:
    case 24:
    case 25:
        // Decimal codes need fitting only when the column declares a len or a prec.
        return t->len != 0 || t->prec != 0 ? 1 : 0;
    case 15:
    case 16:
    case 22:
    case 23:
        // These time codes need fitting unless the low 12 bits of prec are 6, and codes 26 and 27
        // unless they are 9.
        return (t->prec & 0xFFF) != 6 ? 1 : 0;
    case 26:
    case 27:
        return (t->prec & 0xFFF) != 9 ? 1 : 0;
    default:
        return 0;
    }
}

WV_EXPORT int32_t dop_is_same(sess_ctx *ctx, uint16_t code, const dop_data *a, const dop_data *b)
{
    // The case flag comes from the global setting: 0x100 when case-sensitive, 0x200 otherwise. It
    // is passed to the string compares.
    const uint16_t cf = global_dta_var.case_sensitive != 0 ? 0x100 : 0x200;
    // Two nulls are the same; a null and a non-null are not.
    if (DOP_IS_NULL(a->flag))
        return DOP_IS_NULL(b->flag) ? 1 : 0;
    if (DOP_IS_NULL(b->flag))
        return 0;
    // The marks without payload are told by their flags alone.
    for (uint32_t f : {DOP_FLAG_NULL2, DOP_FLAG_SQL_MIN, DOP_FLAG_SQL_MAX}) {
        // If either side is one of these marks, the two are the same only when their flags are
        // equal. Example: SQL_MIN against a value gives 0.
        if (a->flag == f || b->flag == f)
            return a->flag == b->flag ? 1 : 0;
    }
    switch (code) {
    case 0:
    case 1:
        // Codes 0 and 1 use the blank-aware compare that ignores null flags, and code 2 uses
        // nstr_cmp.
        return nstr_cmp_with_blank_no_nullflag(&a->str, &b->str, cf) == 0 ? 1 : 0;
    case 2:
        return nstr_cmp(ctx, &a->str, &b->str, cf) == 0 ? 1 : 0;
    case 3:
    case 5:
    case 6:
    case 7:
    case 13:
        return a->i4.v == b->i4.v ? 1 : 0;
    case 8:
        return a->i8.v == b->i8.v ? 1 : 0;
    case 9:
    case 24:
    case 25:
        return xdec_cmp(&a->dec.v, &b->dec.v) == 0 ? 1 : 0;
    case 10:
        // NaN counts as the same as NaN, which == alone would not give. +0 and -0 are the same
        // through ==.
        return a->f4.v == b->f4.v || (isnan(a->f4.v) && isnan(b->f4.v)) ? 1 : 0;
    case 11:
        return a->f8.v == b->f8.v || (isnan(a->f8.v) && isnan(b->f8.v)) ? 1 : 0;
    case 14:
        return wvtime_date_cmp(&a->time.v, &b->time.v) == 0 ? 1 : 0;
    case 15:
        return wvtime_time_cmp(&a->time.v, &b->time.v) == 0 ? 1 : 0;
    case 16:
    case 26:
        return wvtime_cmp(&a->time.v, &b->time.v) == 0 ? 1 : 0;
    case 17:
    case 18:
        return nbin_cmp(ctx, &a->str, &b->str) == 0 ? 1 : 0;
    case 20:
        return interval_ym_cmp(&a->ym.v, &b->ym.v) == 0 ? 1 : 0;
    case 21:
        return interval_dt_cmp(&a->dt.v, &b->dt.v) == 0 ? 1 : 0;
    case 22:
        // Times with a zone are compared with the server zone as the reference.
        return wvtime_time_tz_cmp(&a->time.v, &b->time.v, global_dta_var.server_tz) == 0 ? 1 : 0;
    case 23:
    case 27:
        return wvtime_datetime_tz_cmp(&a->time.v, &b->time.v) == 0 ? 1 : 0;
    case 28: {
        const wvrd x{a->rowid.p1, a->rowid.p2, a->rowid.rowno};
        const wvrd y{b->rowid.p1, b->rowid.p2, b->rowid.rowno};
        return wvrd_is_equal(x, y) != 0 ? 1 : 0;
    }
    default:
        // Unlisted codes are never the same, even when their bytes are identical.
        return 0;
    }
}
