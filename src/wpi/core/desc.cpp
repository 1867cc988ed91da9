// Descriptors: initialisation, the chained record store with its index,
// record states and the resets of prepare, fetch and unbinding.
#include "wpi/core/desc.h"

#include <string.h>

#include "wpi/core/conn_nls.h"
#include "wpi/core/obj.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"

namespace
{

// The byte count is widened to the signed 64-bit size that di_malloc takes.
void *desc_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

void desc_free(void *p)
{
    if (p != nullptr)
        di_free(&wpi_mem_mgmt, p);
}

// The block header rounded up so that the records after it are 8-aligned.
constexpr size_t kBlockHead = (sizeof(desc_rec_block) + 7) & ~size_t(7);

// Nulls the pointers and clears both flags, so a later call on the same record frees nothing a
// second time.
void free_lob_fe(wpi_lob_info *&lob, uint8_t &has_lob, wpi_fe_block *&fe, uint8_t &fe_flag)
{
    desc_free(lob);
    lob = nullptr;
    has_lob = 0;
    desc_free(fe);
    fe = nullptr;
    fe_flag = 0;
}

// A record owns the tree of its object type.
void drop_type_desc(dtype_info *t)
{
    wpi_free_type_desc(t);
}

void init_col_desc_for_param(wpi_col_desc *c)
{
    c->unnamed = 1;
    c->param_mode = 0;
    c->nullable = 0;
    c->dtype.type = WPI_DTYPE_UNKNOWN;
    c->dtype.length = 32767;
    c->dtype.scale = 0;
    c->dtype.type_desc = nullptr;
    c->dtype.char_length = 0;
    c->desc_state = 0;
    c->name[0] = c->base_name[0] = c->type_name[0] = c->table_name[0] = c->schema_name[0] = '\0';
}

// Unlike the other fields, the interval precision starts at 9.
void unknown_desc_type(desc_type *d)
{
    d->type = WPI_DTYPE_UNKNOWN;
    d->concise_type = WPI_DTYPE_UNKNOWN;
    d->precision = 0;
    d->scale = 0;
    d->datetime_interval_code = 0;
    d->length = 0;
    d->octet_length = 0;
    d->datetime_interval_precision = 9;
}

// Releases what the records 1..upto of an implementation descriptor own.
void free_imp_blocks(wpi_desc *desc, uint32_t upto)
{
    // Records are numbered from 1, as the accessors expect.
    for (uint32_t n = 1; n <= upto; ++n) {
        if (desc->kind == WPI_DESC_IRD) {
            ird_rec *r = wpi_ird_rec(desc, n);
            free_lob_fe(r->lob, r->has_lob, r->fe, r->fe_flag);
            drop_type_desc(&r->col.dtype);
        } else {
            ipd_rec *r = wpi_ipd_rec(desc, n);
            free_lob_fe(r->lob, r->has_lob, r->fe, r->fe_flag);
            drop_type_desc(&r->col.dtype);
        }
    }
}

} // namespace

// ---- Life ------------------------------------------------------------------------

wpi_con *wpi_desc_con(const wpi_desc *desc)
{
    // Only explicit descriptors belong to a connection; every other kind is owned by a statement
    // and reaches the connection through it.
    if (desc->kind == WPI_DESC_EXPLICIT)
        return static_cast<wpi_con *>(desc->owner);
    return static_cast<const wpi_stmt *>(desc->owner)->con;
}

void wpi_init_bookmark(bookmark_rec *b)
{
    b->bound = 0;
    b->buffer = nullptr;
    b->buffer_len = 0;
    b->ind = nullptr;
    b->oct_len = nullptr;
    b->ret_len = nullptr;
    b->fetch_state = 0;
}

// No records are allocated here; the store stays empty until a count is set. An array size of 1
// means single-row binding.
void wpi_init_desc(wpi_desc *desc, void *owner, int32_t kind)
{
    desc->kind = kind;
    desc->owner = owner;
    desc->array_size = 1;
    desc->array_status = nullptr;
    desc->bind_offset = nullptr;
    desc->bind_type = 0;
    desc->ind_bind_type = 0;
    desc->count = 0;
    desc->rows_processed = nullptr;
    desc->affect_rows = nullptr;
    desc->capacity = 0;
    desc->first_block = desc->last_block = nullptr;
    desc->rec_index = nullptr;
    desc->index_cap = 0;
    wpi_init_bookmark(&desc->bookmark);
    wpi_init_diag(&desc->diag, WSQL_HANDLE_DESC, desc);
    desc->n_users = 0;
    desc->user_first = desc->user_last = nullptr;
    desc->prev = desc->next = nullptr;
    hhead_set_magic(desc, WSQL_HANDLE_DESC);
}

// Only explicit descriptors get the mutex that wpi_desc_grow_to takes, and wpi_deinit_desc_u frees
// it after the records.
void wpi_init_desc_u(wpi_desc *desc, wpi_con *con)
{
    wpi_init_desc(desc, con, WPI_DESC_EXPLICIT);
    di_create_mutex(&wpi_mem_mgmt, &desc->mutex, __FILE__, __LINE__);
}

void wpi_deinit_desc(wpi_desc *desc)
{
    wpi_free_desc_recs_ary(desc);
    wpi_deinit_diag(&desc->diag);
    hhead_bzero(desc);
}

void wpi_deinit_desc_u(wpi_desc *desc)
{
    wpi_deinit_desc(desc);
    di_free_mutex(&wpi_mem_mgmt, &desc->mutex);
}

// ---- Record store ------------------------------------------------------------------

size_t wpi_desc_rec_size(int32_t kind)
{
    // Every kind other than the two implementation descriptors, explicit descriptors included,
    // stores application records.
    switch (kind) {
    case WPI_DESC_IRD:
        return sizeof(ird_rec);
    case WPI_DESC_IPD:
        return sizeof(ipd_rec);
    default:
        return sizeof(ad_rec);
    }
}

// Only grows; a capacity at or below the current one returns WPI_CODE_OK. New records go into one
// new block appended to the chain, so existing records never move and pointers to them stay valid.
// The index doubles from 8: growing an empty store to 20 gives 8, 16, then 32 slots.
int32_t wpi_realloc_desc_recs(wpi_desc *desc, uint32_t new_capacity)
{
    if (new_capacity <= desc->capacity)
        return WPI_CODE_OK;
    if (new_capacity > WPI_DESC_MAX_COUNT)
        return WPI_ERR_PARAM_LIMIT;
    uint32_t add = new_capacity - desc->capacity;
    size_t rec_size = wpi_desc_rec_size(desc->kind);
    if (new_capacity > desc->index_cap) {
        uint32_t cap = desc->index_cap == 0 ? 8 : desc->index_cap;
        while (cap < new_capacity)
            cap *= 2;
        auto **index = static_cast<void **>(desc_alloc(cap * sizeof(void *)));
        // Failing here leaves the descriptor as it was; a failure at the block allocation below
        // keeps the larger index but the old capacity.
        if (index == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
        if (desc->capacity != 0)
            memcpy(index, desc->rec_index, desc->capacity * sizeof(void *));
        desc_free(desc->rec_index);
        desc->rec_index = index;
        desc->index_cap = cap;
    }
    auto *raw = static_cast<uint8_t *>(desc_alloc(kBlockHead + add * rec_size));
    if (raw == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    // Zeroing first means holder heaps and pointers are null before the per-kind initialisation
    // runs.
    memset(raw, 0, kBlockHead + add * rec_size);
    auto *block = reinterpret_cast<desc_rec_block *>(raw);
    block->n = static_cast<uint16_t>(add);
    block->recs = raw + kBlockHead;
    block->next = nullptr;
    for (uint32_t i = 0; i < add; ++i)
        desc->rec_index[desc->capacity + i] = static_cast<uint8_t *>(block->recs) + i * rec_size;
    wpi_init_desc_recs(desc, block->recs, add);
    (desc->last_block != nullptr ? desc->last_block->next : desc->first_block) = block;
    desc->last_block = block;
    desc->capacity = static_cast<uint16_t>(new_capacity);
    return WPI_CODE_OK;
}

// Only raises the count; a count at or below the current one returns WPI_CODE_OK unchanged.
// Explicit descriptors are locked because their records may be grown through more than one handle.
int32_t wpi_desc_grow_to(wpi_desc *desc, uint32_t count)
{
    const bool shared = desc->kind == WPI_DESC_EXPLICIT;
    if (shared)
        os_mutex2_enter(&desc->mutex);
    const int32_t rc = desc->count < count ? wpi_set_desc_count(desc, count) : WPI_CODE_OK;
    if (shared)
        os_mutex2_exit(&desc->mutex);
    return rc;
}

// Capacity grows with three spare records, capped at the maximum: a count of 10 on a capacity of 4
// reallocates to 13. Lowering the count keeps the records past it and what they own.
int32_t wpi_set_desc_count(wpi_desc *desc, uint32_t count)
{
    if (count > WPI_DESC_MAX_COUNT)
        return WPI_ERR_PARAM_LIMIT;
    if (count > desc->capacity) {
        uint32_t cap = count + 3 > WPI_DESC_MAX_COUNT ? WPI_DESC_MAX_COUNT : count + 3;
        int32_t r = wpi_realloc_desc_recs(desc, cap);
        if (r != WPI_CODE_OK)
            return r;
    }
    desc->count = static_cast<uint16_t>(count);
    return WPI_CODE_OK;
}

uint16_t wpi_get_desc_count(const wpi_desc *desc)
{
    return desc->count;
}

// Counts only the records among 1..count that are marked described.
uint16_t wpi_get_param_count(const wpi_desc *desc)
{
    uint16_t n = 0;
    for (uint32_t i = 1; i <= desc->count; ++i)
        n += wpi_ipd_rec(desc, i)->described == 1 ? 1 : 0;
    return n;
}

uint16_t wpi_get_fe_param_count(const wpi_desc *desc)
{
    return wpi_get_param_count(desc);
}

uint16_t wpi_get_all_param_count(const wpi_stmt *stmt)
{
    uint32_t n = wpi_get_param_count(&stmt->ipd);
    if (stmt->con->fe_mode == 1)
        n += wpi_get_fe_param_count(&stmt->fe_ipd);
    // Each descriptor holds at most 65,535 records; the sum is capped, and a
    // builder that sees the cap refuses the statement by its own limit.
    return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}

// Frees up to the capacity rather than the count. Afterwards the store is empty, at zero capacity,
// and can be grown again.
void wpi_free_desc_recs_ary(wpi_desc *desc)
{
    if (desc->kind == WPI_DESC_IRD || desc->kind == WPI_DESC_IPD) {
        // Records past a lowered count may still own blocks.
        free_imp_blocks(desc, desc->capacity);
        if (desc->kind == WPI_DESC_IPD) {
            for (uint32_t n = 1; n <= desc->capacity; ++n) {
                ipd_rec *r = wpi_ipd_rec(desc, n);
                desc_free(r->row_nulls);
                r->row_nulls = nullptr;
                r->row_nulls_cap = 0;
            }
        }
    } else {
        // Formats may be compiled in records past the count, which a smaller
        // count keeps for reuse.
        for (uint32_t n = 1; n <= desc->capacity; ++n) {
            ad_rec *r = wpi_ad_rec(desc, n);
            r->fmt[0] = r->fmt2[0] = '\0';
            wpi_deinit_dtfmt(&r->fmt_c);
            wpi_deinit_dtfmt(&r->fmt2_c);
            r->obj_desc = nullptr;
        }
    }
    for (desc_rec_block *b = desc->first_block; b != nullptr;) {
        desc_rec_block *next = b->next;
        desc_free(b);
        b = next;
    }
    desc_free(desc->rec_index);
    desc->rec_index = nullptr;
    desc->index_cap = 0;
    desc->first_block = desc->last_block = nullptr;
    desc->capacity = 0;
    desc->count = 0;
}

// ---- Records -------------------------------------------------------------------------

void wpi_set_ad_rec_type_info(ad_rec *rec, int16_t c)
{
    desc_type &d = rec->dtype;
    d.type = c;
    d.concise_type = c;
    d.precision = 0;
    d.scale = 0;
    d.datetime_interval_code = 0;
    d.datetime_interval_precision = 0;
    if (c == 0 || c == 12 || c == WSQL_C_DEFAULT) {
        d.length = 1;
    } else if (c >= 1 && c <= 11) {
        d.length = wpi_get_fix_ctype_len(c);
    } else if (c == 13 || c == 14 || c == 15) {
        d.type = 50;
        d.datetime_interval_code = static_cast<int16_t>(wpi_get_interval_code_from_ctype(c));
        d.length = wpi_get_fix_ctype_len(c);
        if (c == 15)
            d.precision = d.scale = 6;
    } else if (c == 16) {
        d.precision = 38;
        d.length = 38;
    } else if (c >= 17 && c <= 29) {
        d.type = 51;
        d.datetime_interval_code = static_cast<int16_t>(wpi_get_interval_code_from_ctype(c));
        d.length = wpi_get_fix_ctype_len(c);
        d.datetime_interval_precision = 2;
        if (c == 22 || c == 26 || c == 28 || c == 29)
            d.precision = d.scale = 6;
    } else if (c == -1000) {
        d.length = 0;
        d.octet_length = 0;
    } else {
        d.length = 8;
    }
}

// The holders are deinitialised rather than just cleared, so reinitialising a used record frees
// its format heaps. The zone starts from the owning connection's settings.
void wpi_init_ad_rec(wpi_desc *desc, ad_rec *rec)
{
    wpi_set_ad_rec_type_info(rec, WSQL_C_DEFAULT);
    rec->data_ptr = nullptr;
    rec->ind_ptr = nullptr;
    rec->oct_len_ptr = nullptr;
    rec->ret_len_ptr = nullptr;
    rec->spare = 0;
    rec->bound = 0;
    rec->fmt[0] = '\0';
    wpi_deinit_dtfmt(&rec->fmt_c);
    rec->fmt2[0] = '\0';
    wpi_deinit_dtfmt(&rec->fmt2_c);
    wpi_init_zone_info(&rec->zone, wpi_desc_con(desc));
}

// The n records lie side by side in one block, each the size of its kind.
void wpi_init_desc_recs(wpi_desc *desc, void *first, uint32_t n)
{
    auto *base = static_cast<uint8_t *>(first);
    size_t size = wpi_desc_rec_size(desc->kind);
    for (uint32_t i = 0; i < n; ++i) {
        void *p = base + i * size;
        switch (desc->kind) {
        case WPI_DESC_IRD: {
            auto *r = static_cast<ird_rec *>(p);
            r->has_lob = 0;
            r->lob = nullptr;
            r->fe_flag = 0;
            r->fe = nullptr;
            r->col.desc_state = 0;
            r->col.dtype.type_desc = nullptr;
            r->piece_progress = 0;
            break;
        }
        case WPI_DESC_IPD: {
            auto *r = static_cast<ipd_rec *>(p);
            r->described = 0;
            // A new parameter starts as direction 1 with its type fields pending (type_follows 1).
            r->direction = 1;
            init_col_desc_for_param(&r->col);
            r->has_lob = 0;
            r->lob = nullptr;
            r->fe_flag = 0;
            r->fe = nullptr;
            r->type_follows = 1;
            unknown_desc_type(&r->dtype_fields);
            r->out_progress = 0;
            r->out_rows = 0;
            r->row_nulls = nullptr;
            r->row_nulls_cap = 0;
            break;
        }
        default:
            wpi_init_ad_rec(desc, static_cast<ad_rec *>(p));
            break;
        }
    }
}

// The application's type fields and direction survive the reset unless type_follows is 1. The
// object type tree is not dropped here; wpi_reset_desc frees it first.
void wpi_reset_ipd_rec(ipd_rec *r)
{
    r->described = 0;
    init_col_desc_for_param(&r->col);
    free_lob_fe(r->lob, r->has_lob, r->fe, r->fe_flag);
    r->out_progress = 0;
    r->out_rows = 0;
    desc_free(r->row_nulls);
    r->row_nulls = nullptr;
    r->row_nulls_cap = 0;
    if (r->type_follows == 1) {
        r->direction = 1;
        unknown_desc_type(&r->dtype_fields);
    }
}

// Other kinds are fully reinitialised, while implementation parameter records only reset, so type
// fields set by the application can survive.
void wpi_reset_desc_recs(wpi_desc *desc, void *first, uint32_t n)
{
    if (desc->kind != WPI_DESC_IPD) {
        wpi_init_desc_recs(desc, first, n);
        return;
    }
    auto *r = static_cast<ipd_rec *>(first);
    for (uint32_t i = 0; i < n; ++i)
        wpi_reset_ipd_rec(r + i);
}

void wpi_reset_desc(wpi_desc *desc)
{
    // The frees must come first: reinitialising an implementation row record nulls its LOB and fe
    // pointers without freeing them. Capacity and blocks are kept, and only the count returns to
    // 0.
    if (desc->kind == WPI_DESC_IRD || desc->kind == WPI_DESC_IPD)
        free_imp_blocks(desc, desc->count);
    else
        wpi_init_bookmark(&desc->bookmark);
    // Block by block: the records of one block lie side by side.
    uint32_t done = 0;
    for (desc_rec_block *b = desc->first_block; b != nullptr && done < desc->count; b = b->next) {
        // For example, with a count of 10 and blocks of 8 and 5 records, 8 are reset from the
        // first block and 2 from the second.
        uint32_t n = desc->count - done < b->n ? desc->count - done : b->n;
        wpi_reset_desc_recs(desc, b->recs, n);
        done += n;
    }
    desc->count = 0;
}

namespace
{

// A new value starts: nothing read, nothing kept; the table and column ids
// the description gave stay, as requests for the value need them.
void restart_lob(wpi_lob_info *l)
{
    const uint32_t table = l->table_id;
    const int16_t col = l->col_id;
    wpi_reset_lob_info(l);
    l->table_id = table;
    l->col_id = col;
}

} // namespace

// Touches only records 1..count; other descriptor kinds only have their bookmark fetch state
// reset.
void wpi_reset_desc_ids_for_fetch(wpi_desc *desc)
{
    desc->bookmark.fetch_state = 0;
    for (uint32_t n = 1; n <= desc->count; ++n) {
        if (desc->kind == WPI_DESC_IRD) {
            ird_rec *r = wpi_ird_rec(desc, n);
            r->piece_progress = 0;
            if (r->has_lob == 1 && r->lob != nullptr)
                restart_lob(r->lob);
        } else if (desc->kind == WPI_DESC_IPD) {
            ipd_rec *r = wpi_ipd_rec(desc, n);
            r->out_progress = 0;
            r->out_rows = 0;
            desc_free(r->row_nulls);
            r->row_nulls = nullptr;
            r->row_nulls_cap = 0;
            if (r->has_lob == 1 && r->lob != nullptr)
                restart_lob(r->lob);
        }
    }
}

// Described records have their type fields rebuilt from the column description, under the given
// conversion flag and character length cap. Every record, described or not, returns to
// type_follows 1 and direction 1.
void wpi_reset_ipd_for_unbind(wpi_desc *desc, int32_t conversion_flag, int32_t char_length_cap)
{
    desc->bookmark.fetch_state = 0;
    for (uint32_t n = 1; n <= desc->count; ++n) {
        ipd_rec *r = wpi_ipd_rec(desc, n);
        if (r->described == 1) {
            r->out_progress = 0;
            r->out_rows = 0;
            desc_free(r->row_nulls);
            r->row_nulls = nullptr;
            r->row_nulls_cap = 0;
            wpi_dtype_2_desc_type(&r->col.dtype, &r->dtype_fields, conversion_flag,
                                  char_length_cap);
        }
        r->type_follows = 1;
        r->direction = 1;
    }
}

// All-ones values mark the ids and page positions as unset, and null_flag 1 marks the value as
// null.
void wpi_init_lob_info(wpi_lob_info *l)
{
    l->null_flag = 1;
    l->kind = 1;
    l->inrow[0] = 0;
    l->inrow_len = 0;
    l->table_id = 0xFFFFFFFFu;
    l->col_id = -1;
    l->lob_id = UINT64_MAX;
    memset(l->rowid, 0xFF, sizeof l->rowid); // the undefined row id
    l->lob_len = 0;
    l->page_file = 0xFFFF;
    l->page_group = 0xFFFF;
    l->page_no = 0xFFFFFFFFu;
    l->cur_file = 0xFFFF;
    l->cur_no = 0xFFFFFFFFu;
    l->get_word = 0;
    l->decoded = 0;
    l->end_of_data = 0;
}

// Same as a fresh init, except that cur_no becomes 0xFFFF instead of all ones.
void wpi_reset_lob_info(wpi_lob_info *l)
{
    wpi_init_lob_info(l);
    l->cur_no = 0xFFFF;
}
