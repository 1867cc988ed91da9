// Copies between descriptors. A target never shares a block with its
// source: LOB information, encryption blocks and compiled formats are its
// own copies and its conversion contexts come from its own connection, so
// that either descriptor may be reset or freed first.
#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/core/obj.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"

namespace
{

template <class T> bool dup_block(const T *src, T *&dst)
{
    dst = nullptr;
    if (src == nullptr)
        return true;
    dst = static_cast<T *>(di_malloc(&wpi_mem_mgmt, sizeof(T), __FILE__, __LINE__));
    if (dst == nullptr)
        return false;
    memcpy(dst, src, sizeof(T));
    return true;
}

// A record with its names inline is several hundred bytes: the compiler's
// own copy of a block that size is a string move, several times slower here
// than the library's copy. The size kept out of the compiler's sight keeps
// the call.
void copy_large(void *dst, const void *src, size_t n)
{
    asm("" : "+r"(n));
    memcpy(dst, src, n);
}

bool is_app(int32_t kind)
{
    return kind == WPI_DESC_ARD || kind == WPI_DESC_APD || kind == WPI_DESC_EXPLICIT;
}

// The column description with a tree of its own for an object type (the
// target's earlier tree released); a tree that cannot be had leaves the type
// without one, which no object conversion takes.
void copy_col(const wpi_col_desc &src, wpi_col_desc &dst)
{
    wpi_free_type_desc(&dst.dtype);
    dst = src;
    dst.dtype.type_desc = nullptr;
    wpi_copy_dtype_with_new_desc(&dst.dtype, &src.dtype);
}

// The whole application record, with compiled formats and a conversion
// context of the target's own; false when memory ran out.
bool copy_ad(wpi_desc *target, const ad_rec *s, ad_rec *t)
{
    wpi_con *con = wpi_desc_con(target);
    memcpy(t, s, sizeof *t);
    wpi_init_dtfmt(&t->fmt_c);
    wpi_init_dtfmt(&t->fmt2_c);
    wpi_init_zone_info(&t->zone, con);
    char dec = con->num_chars[0];
    if (t->fmt[0] != '\0' && s->fmt_c.format != nullptr &&
        wpi_parse_dtfmt(t->fmt, &t->fmt_c, dec) != WPI_CODE_OK)
        return false;
    if (t->fmt2[0] != '\0' && s->fmt2_c.format != nullptr &&
        wpi_parse_dtfmt(t->fmt2, &t->fmt2_c, dec) != WPI_CODE_OK)
        return false;
    return true;
}

bool copy_rec(const wpi_desc *source, wpi_desc *target, uint32_t n)
{
    int32_t sk = source->kind;
    int32_t tk = target->kind;
    wpi_con *con = wpi_desc_con(target);
    if (sk == WPI_DESC_IRD && tk == WPI_DESC_IPD) {
        const ird_rec *s = wpi_ird_rec(source, n);
        ipd_rec *t = wpi_ipd_rec(target, n);
        copy_col(s->col, t->col);
        if (t->type_follows == 1) {
            wpi_dtype_2_desc_type(&t->col.dtype, &t->dtype_fields, con->dec2doub, con->vchr_mxsz);
            t->type_follows = 0;
        }
    } else if (sk == WPI_DESC_IPD && tk == WPI_DESC_IPD) {
        const ipd_rec *s = wpi_ipd_rec(source, n);
        ipd_rec *t = wpi_ipd_rec(target, n);
        copy_col(s->col, t->col);
        t->type_follows = s->type_follows;
        t->dtype_fields = s->dtype_fields;
        t->described = s->described;
    } else if (sk == WPI_DESC_IPD && is_app(tk)) {
        const ipd_rec *s = wpi_ipd_rec(source, n);
        ad_rec *t = wpi_ad_rec(target, n);
        t->dtype = s->dtype_fields;
        int16_t c = static_cast<int16_t>(
            wpi_dtype_ctype_mapping(t->dtype.concise_type, t->dtype.precision));
        t->dtype.concise_type = c;
        if (t->dtype.type != 50 && t->dtype.type != 51)
            t->dtype.type = c;
    } else if (is_app(sk) && tk == WPI_DESC_IPD) {
        const ad_rec *s = wpi_ad_rec(source, n);
        ipd_rec *t = wpi_ipd_rec(target, n);
        t->dtype_fields = s->dtype;
        int16_t c = static_cast<int16_t>(wpi_ctype_dtype_mapping(t->dtype_fields.concise_type));
        t->dtype_fields.concise_type = c;
        if (t->dtype_fields.type != 50 && t->dtype_fields.type != 51)
            t->dtype_fields.type = c;
    } else if (is_app(sk) && is_app(tk)) {
        return copy_ad(target, wpi_ad_rec(source, n), wpi_ad_rec(target, n));
    }
    // An implementation row descriptor gives an application one nothing.
    return true;
}

} // namespace

int32_t wpi_copy_desc_low(const wpi_desc *source, wpi_desc *target)
{
    wpi_reset_desc(target);
    int32_t r = wpi_set_desc_count(target, source->count);
    if (r != WPI_CODE_OK)
        return r;
    target->array_size = source->array_size;
    target->array_status = source->array_status;
    target->bind_offset = source->bind_offset;
    target->bind_type = source->bind_type;
    target->ind_bind_type = source->ind_bind_type;
    target->rows_processed = source->rows_processed;
    target->affect_rows = source->affect_rows;
    target->bookmark = source->bookmark;
    for (uint32_t n = 1; n <= source->count; ++n) {
        if (!copy_rec(source, target, n)) {
            wpi_reset_desc(target);
            return WPI_ERR_OUT_OF_MEMORY;
        }
    }
    return WPI_CODE_OK;
}

int32_t wpi_copy_ird(const wpi_desc *source, wpi_desc *target)
{
    wpi_reset_desc(target);
    int32_t r = wpi_set_desc_count(target, source->count);
    if (r != WPI_CODE_OK)
        return r;
    for (uint32_t n = 1; n <= source->count; ++n) {
        const ird_rec *s = wpi_ird_rec(source, n);
        ird_rec *t = wpi_ird_rec(target, n);
        copy_large(t, s, sizeof *t);
        // The copy owns a tree of its own; one that cannot be had leaves the
        // type without its description, which no object conversion takes.
        t->col.dtype.type_desc = nullptr;
        wpi_copy_dtype_with_new_desc(&t->col.dtype, &s->col.dtype);
        bool ok = dup_block(s->lob, t->lob);
        if (!ok)
            t->fe = nullptr; // not yet copied: the reset below must not free the source's
        ok = ok && dup_block(s->fe, t->fe);
        if (!ok) {
            // Only records 1..n hold copies of their own; the reset frees them.
            target->count = static_cast<uint16_t>(n);
            wpi_reset_desc(target);
            return WPI_ERR_OUT_OF_MEMORY;
        }
    }
    return WPI_CODE_OK;
}

int16_t wpi_copy_desc_inner(void *hsource, void *htarget)
{
    if (hsource == nullptr || htarget == nullptr ||
        hhead_magic_valid(hsource, WSQL_HANDLE_DESC) == 0 ||
        hhead_magic_valid(htarget, WSQL_HANDLE_DESC) == 0)
        return WSQL_INVALID_HANDLE;
    auto *source = static_cast<wpi_desc *>(hsource);
    auto *target = static_cast<wpi_desc *>(htarget);
    wpi_diag_clear(&target->diag);
    wpi_con *con = wpi_desc_con(target);
    int32_t code = 0;
    if (target->kind == WPI_DESC_IRD) {
        code = WPI_ERR_DESC_READONLY;
    } else if (source->kind == WPI_DESC_IRD) {
        const auto *stmt = static_cast<const wpi_stmt *>(source->owner);
        if (!wpi_stmt_is_described(stmt))
            code = WPI_ERR_ASSOC_NOT_PREPARED;
    }
    if (code == 0 && source != target)
        code = wpi_copy_desc_low(source, target);
    if (code < 0) {
        wpi_diag_add_rec(&target->diag, code, -1, -1, nullptr, con->language, con->local_code);
        return WSQL_ERROR;
    }
    return WSQL_SUCCESS;
}

WV_EXPORT int16_t wpi_copy_desc(dhdesc source, dhdesc target)
{
    return wpi_entry<void, WPI_TRACED>(
        "wpi_copy_desc", nullptr,
        wpi_args(wpi_arg::hdl{WSQL_HANDLE_DESC, source}, wpi_arg::hdl{WSQL_HANDLE_DESC, target}),
        [&] { return wpi_copy_desc_inner(source, target); });
}
