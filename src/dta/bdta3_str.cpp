// String and binary cells of a batch: setters from texts, byte runs and LOB
// text, the assign operations, trimming, conversions to and from typed
// strings, and the compares of cells and rows.
#include <string.h>

#include <algorithm>

#include "dta/bdta3_internal.h"
#include "dta/bdta3_sort_internal.h"
#include "wv/dta_var.h"
#include "wv/mbs.h"
#include "wv/mbs_pad.h"
#include "wv/ntype_code.h"
#include "wv/wverr.h"
#include "wv/wvrd.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

using namespace wv::dta;

namespace
{
// The row-equality test reads any non-zero result as "different"; a failed
// compare's code is already on the stack and is not kept for a sort.
int32_t lob_equ_cmp(sess_ctx *ctx, const colstr *a, const colstr *b, uint16_t flags, bool text)
{
    // A text compare is used when text is true and a binary LOB compare otherwise; the result is
    // returned unchanged, so a failed compare also comes back non-zero.
    int32_t r = text ? sort2_cmp_clob(ctx, a, b, flags) : sort2_cmp_blob(ctx, a, b, flags);
    if (r == SORT2_CMP_FAILED)
        wv::dta::cmp_fail_take();
    return r;
}
} // namespace

// The first entry compares LOBs as text and the second as binary; bdat3_row_is_equ picks one
// through BDTA3_LOB_CMP_CLOB or BDTA3_LOB_CMP_BLOB.
bdta3_lob_cmp_fn bdta3_lob_cmp_arr[2] = {
    [](sess_ctx *ctx, const colstr *a, const colstr *b, uint16_t flags) {
        return lob_equ_cmp(ctx, a, b, flags, true);
    },
    [](sess_ctx *ctx, const colstr *a, const colstr *b, uint16_t flags) {
        return lob_equ_cmp(ctx, a, b, flags, false);
    }};

namespace
{

// The stored length once the trailing blanks are counted off.
inline uint32_t strip_blanks(const char *bytes, uint32_t len, uint32_t *n_blank)
{
    // The blanks are added to *n_blank, not stored, so callers start it at zero or carry a count
    // in. Example: "ab  " with len 4 returns 2 and adds 2; an all-blank run returns 0.
    uint32_t n = len;
    while (n > 0 && bytes[n - 1] == ' ')
        n--;
    *n_blank += len - n;
    return n;
}

inline bool mode2()
{
    // Under compatible mode 2 an empty text counts as null in the setters, and an empty assign or
    // trim turns an occupied row into null.
    return global_dta_var.compatible_mode == 2;
}

// Stores len bytes (already blank-split) in the row's cell. A zero length
// takes no space.
int32_t store_bytes(sess_ctx *ctx, rt_memobj *mo, coldata *d, uint32_t row, const void *bytes,
                    uint32_t len, uint32_t n_blank)
{
    colstr *c = str_cell(d, row);
    if (len == 0) {
        // An empty or all-blank value keeps its blank count with no bytes, e.g. "   " becomes len
        // 0, n_blank 3.
        store_str_cell(c, 0, n_blank, nullptr);
        return 0;
    }
    // The bytes go into the column's string space.
    auto *p = static_cast<char *>(bdta3_col_space_alloc(ctx, mo, d, len));
    store_str_cell(c, len, n_blank, p);
    if (p == nullptr)
        return kOutOfMemory;
    // The source may lie in the same space (memmove).
    memmove(p, bytes, len);
    return 0;
}

// The bytes a row held outside the string space before a setter gave it a
// new value: given back when the setter returns.
struct Replaced {
    sess_ctx *ctx;
    rt_memobj *mo;
    // Taken in the constructor, before the setter rewrites the cell.
    char *old;
    Replaced(sess_ctx *c, rt_memobj *m, const coldata *d, uint32_t row)
        : ctx(c), mo(m), old(row_owned_bytes(d, row))
    {
    }
    Replaced(const Replaced &) = delete;
    Replaced &operator=(const Replaced &) = delete;
    // Freeing only on scope exit keeps the old block readable while the new value is copied, even
    // when the source lies inside it.
    ~Replaced() { mo_free(ctx, mo, old); }
};

int32_t bin_cmp(const colstr *a, const colstr *b)
{
    // An empty value sorts before any non-empty one; two empties are equal.
    if (a->len == 0)
        return b->len == 0 ? 0 : -1;
    if (b->len == 0)
        return 1;
    uint32_t la = a->len, lb = b->len;
    // Mode 3 ignores trailing zero bytes: {1,0,0} against {1} trims to lengths 1 and 1, the byte
    // compares equal, and the result is 0; in other modes {1} sorts first because it is shorter.
    if (global_dta_var.compatible_mode == 3) {
        while (la > 0 && a->data[la - 1] == 0)
            la--;
        while (lb > 0 && b->data[lb - 1] == 0)
            lb--;
    }
    uint32_t n = std::min(la, lb);
    int r = n > 0 ? memcmp(a->data, b->data, n) : 0;
    if (r != 0)
        return r < 0 ? -1 : 1;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

int32_t str_cmp(const colstr *a, const colstr *b, uint16_t flags, bool with_blank)
{
    uint32_t n = std::min(a->len, b->len);
    if (n > 0) {
        // The shared prefix is compared under the flags; any difference decides, normalised to -1
        // or 1.
        int32_t r = wv_mbsncmp_with_flag_f(a->data, b->data, n, flags);
        if (r != 0)
            return r < 0 ? -1 : 1;
    }
    // Equal stored lengths tie unless blank counts are asked for, in which case the value with
    // fewer trailing blanks sorts first.
    if (a->len == b->len) {
        if (!with_blank || a->n_blank == b->n_blank)
            return 0;
        return a->n_blank < b->n_blank ? -1 : 1;
    }
    // Unequal lengths with an equal prefix are settled by dta_str_cmp_phase2 from both lengths and
    // blank counts; its sign is normalised to -1, 0 or 1.
    int32_t r = dta_str_cmp_phase2(a->data, a->len, a->n_blank, b->data, b->len, b->n_blank);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // namespace

/* ---- Setters that take the flag ---------------------------------------- */

WV_EXPORT int32_t bdta3_set_str_from_str(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                         uint32_t row, const char *text)
{
    coldata *d = slot->data;
    // A null pointer is always null; an empty text is null only in mode 2 and is otherwise stored
    // as a non-null empty value.
    uint8_t flag = text == nullptr || (text[0] == 0 && mode2()) ? 0 : 1;
    row_check(d, row);
    // Declared before the flag is written, so the old bytes are given back on every return, the
    // null one included.
    Replaced replaced(ctx, memobj, d, row);
    d->null_flags[row] = flag;
    if (flag == 0)
        return 0;
    uint32_t n_blank = 0;
    // Example: "ab  " stores the 2 bytes "ab" with n_blank 2.
    uint32_t len = strip_blanks(text, static_cast<uint32_t>(strlen(text)), &n_blank);
    int32_t rc = store_bytes(ctx, memobj, d, row, text, len, n_blank);
    if (rc < 0)
        push(ctx, rc, "bdta3_set_str_from_str");
    return rc;
}

WV_EXPORT int32_t bdta3_set_str_from_str_ex(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                            uint32_t row, const char *text, uint32_t max_bytes)
{
    coldata *d = slot->data;
    uint8_t flag = text == nullptr || (text[0] == 0 && mode2()) ? 0 : 1;
    row_check(d, row);
    Replaced replaced(ctx, memobj, d, row);
    d->null_flags[row] = flag;
    if (flag == 0)
        return 0;
    uint32_t n_blank = 0;
    uint32_t len = strip_blanks(text, static_cast<uint32_t>(strlen(text)), &n_blank);
    int32_t rc = 0;
    // Trailing blanks are stripped before the limit is checked, so "ab   " fits a max_bytes of 2.
    if (len <= max_bytes) {
        rc = store_bytes(ctx, memobj, d, row, text, len, n_blank);
    } else {
        uint32_t taken = 0;
        // Only taken is used: the byte count of the text kept within max_bytes. The blank count of
        // the full text is dropped.
        wv_mbcpy_chars(text, len, UINT32_MAX, nullptr, max_bytes, &taken, nullptr);
        uint32_t cut_blank = 0;
        // Blanks exposed at the cut end are stripped again and become the cell's only blank count.
        uint32_t keep = strip_blanks(text, taken, &cut_blank);
        rc = store_bytes(ctx, memobj, d, row, text, keep, cut_blank);
    }
    if (rc < 0) {
        // Unlike bdta3_set_str_from_str, a failed store leaves this row null.
        d->null_flags[row] = 0;
        push(ctx, rc, "bdta3_set_str_from_str_ex");
    }
    return rc;
}

WV_EXPORT int32_t bdta3_set_str_from_str_with_len(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                                  uint32_t row, const char *bytes, uint32_t len)
{
    coldata *d = slot->data;
    row_check(d, row);
    Replaced replaced(ctx, memobj, d, row);
    // No mode 2 check and no strlen here: non-null bytes of length 0 give a non-null empty value,
    // and zero bytes inside the run are kept. Failures are returned without a push.
    d->null_flags[row] = bytes != nullptr ? 1 : 0;
    if (bytes == nullptr)
        return 0;
    uint32_t n_blank = 0;
    uint32_t keep = strip_blanks(bytes, len, &n_blank);
    return store_bytes(ctx, memobj, d, row, bytes, keep, n_blank);
}

WV_EXPORT int32_t bdta3_set_str_from_binary(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                            uint32_t row, const void *bytes, uint32_t len)
{
    coldata *d = slot->data;
    row_check(d, row);
    Replaced replaced(ctx, memobj, d, row);
    d->null_flags[row] = bytes != nullptr ? 1 : 0;
    if (bytes == nullptr)
        return 0;
    // Binary bytes keep trailing spaces and store no blank count.
    return store_bytes(ctx, memobj, d, row, bytes, len, 0);
}

WV_EXPORT int32_t bdta3_set_clob_from_str(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                          uint32_t row, const char *text)
{
    coldata *d = slot->data;
    // A row past the capacity would be written like any other setter's.
    row_check(d, row);
    Replaced replaced(ctx, memobj, d, row);
    if (text == nullptr || (text[0] == 0 && mode2())) {
        d->null_flags[row] = 0;
        return 0;
    }
    d->null_flags[row] = 1;
    nstr v;
    // The nstr starts zeroed with its data aimed at its own inline buffer before
    // nblob_assign_const fills it.
    memset(&v, 0, sizeof v);
    v.data = v.buf;
    int32_t rc = nblob_assign_const(ctx, memobj, &v, text, static_cast<uint32_t>(strlen(text)));
    if (rc < 0) {
        push(ctx, rc, "bdta3_set_clob_from_str");
        return rc;
    }
    // The locator goes through the string space like every other string:
    // a block the space does not know of would never be given back.
    rc = store_bytes(ctx, memobj, d, row, v.data, v.len, 0);
    // The temporary value is cleared only after its bytes were copied into the string space.
    nstr_clear(ctx, memobj, &v);
    if (rc < 0)
        push(ctx, rc, "bdta3_set_clob_from_str");
    return rc;
}

/* ---- Assign operations --------------------------------------------------- */

// The assign operations overwrite the cell whatever the caller has put in
// the flag: bytes an occupied row held outside the string space are given
// back as the setters do, or every second value of a row would leak them.

WV_EXPORT int32_t bdta3_col_assign_str(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                       uint32_t row, const char *bytes, uint32_t len,
                                       uint32_t n_blank)
{
    coldata *d = slot->data;
    Replaced replaced(ctx, memobj, d, row);
    // A value with neither bytes nor blanks is empty; in mode 2 an occupied row becomes null and
    // all_not_null is cleared, since the column now holds a null row.
    if (len == 0 && n_blank == 0) {
        if (mode2() && d->null_flags[row] == 1) {
            d->null_flags[row] = 0;
            slot->all_not_null = 0;
        }
        store_str_cell(str_cell(d, row), 0, 0, nullptr);
        return 0;
    }
    // The bytes' trailing blanks join the caller's count: "ab " with len 3 and n_blank 2 stores
    // "ab" with n_blank 3. A blanks-only value skips the strip and stores only its count.
    uint32_t keep = len != 0 ? strip_blanks(bytes, len, &n_blank) : 0;
    return store_bytes(ctx, memobj, d, row, bytes, keep, n_blank);
}

WV_EXPORT int32_t bdta3_col_assign_str_integrated(sess_ctx *ctx, rt_memobj *memobj, int32_t mode,
                                                  bdta3_col *slot, uint32_t row, const char *bytes,
                                                  uint32_t len, uint32_t pad)
{
    uint32_t usable = len, blanks = pad;
    // usable and blanks start at len and pad; the call sets how many of the bytes and pad blanks
    // are kept under mode.
    int32_t rc = wv_mbstr_get_valid_bytes_with_blank(bytes, len, pad, &usable, &blanks, mode);
    if (rc < 0) {
        push(ctx, rc, "bdta3_col_assign_str_integrated");
        return rc;
    }
    return bdta3_col_assign_str(ctx, memobj, slot, row, bytes, usable, blanks);
}

WV_EXPORT int32_t bdta3_col_assign_bin(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                       uint32_t row, const void *bytes, uint32_t len)
{
    coldata *d = slot->data;
    Replaced replaced(ctx, memobj, d, row);
    // The same empty rule as bdta3_col_assign_str, with no blank count for binary bytes.
    if (len == 0) {
        if (mode2() && d->null_flags[row] == 1) {
            d->null_flags[row] = 0;
            slot->all_not_null = 0;
        }
        store_str_cell(str_cell(d, row), 0, 0, nullptr);
        return 0;
    }
    return store_bytes(ctx, memobj, d, row, bytes, len, 0);
}

WV_EXPORT int32_t bdta3_col_assign_text(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                        uint32_t row, const void *bytes, uint32_t len)
{
    coldata *d = slot->data;
    Replaced replaced(ctx, memobj, d, row);
    // The cell holds a LOB head of DOP_LOB_HEAD_LEN bytes followed by the text; its stored length
    // counts both.
    uint32_t total = len + DOP_LOB_HEAD_LEN;
    colstr *c = str_cell(d, row);
    auto *p = static_cast<uint8_t *>(bdta3_col_space_alloc(ctx, memobj, d, total));
    store_str_cell(c, total, 0, reinterpret_cast<char *>(p));
    if (p == nullptr)
        return kOutOfMemory;
    // The head is zeroed first, so fields not set below read as zero; bytes 9 to 12 take len in
    // host byte order.
    memset(p, 0, DOP_LOB_HEAD_LEN);
    p[0] = 1;
    memset(p + 1, 0xFF, 8);
    memcpy(p + 9, &len, 4);
    nstr_lob_fill_extend_data_invalid(p);
    if (len > 0)
        memcpy(p + DOP_LOB_HEAD_LEN, bytes, len);
    return 0;
}

// Space for len bytes is reserved and recorded in the cell for the caller to fill; null comes back
// when the string space cannot give it.
WV_EXPORT char *bdta3_colstr_assign_without_value(sess_ctx *ctx, rt_memobj *memobj, coldata *data,
                                                  uint32_t row, uint32_t len, uint32_t n_blank)
{
    Replaced replaced(ctx, memobj, data, row);
    colstr *c = str_cell(data, row);
    auto *p = static_cast<char *>(bdta3_col_space_alloc(ctx, memobj, data, len));
    store_str_cell(c, len, n_blank, p);
    return p;
}

WV_EXPORT void bdta3_colstr_trim(colstr *cell, uint32_t n)
{
    uint32_t blanks = 0;
    // The blank count is replaced, not added to; n is how many of the cell's bytes to keep before
    // stripping, and n of 0 empties the cell.
    cell->len = n > 0 ? strip_blanks(cell->data, n, &blanks) : 0;
    cell->n_blank = blanks;
}

WV_EXPORT int32_t bdta3_colstr_trim_with_blank(bdta3_col *slot, uint32_t row, uint32_t n,
                                               uint32_t extra_blanks)
{
    coldata *d = slot->data;
    colstr *c = str_cell(d, row);
    bdta3_colstr_trim(c, n);
    // Extra blanks are added after the trim; an empty result then follows the mode 2 null rule.
    // The result is always 0.
    c->n_blank += extra_blanks;
    if (c->len == 0 && c->n_blank == 0 && mode2() && d->null_flags[row] == 1) {
        d->null_flags[row] = 0;
        slot->all_not_null = 0;
    }
    return 0;
}

/* ---- Conversions ---------------------------------------------------------- */

WV_EXPORT void bdta3_colstr_to_nstr_fast(const colstr *cell, nstr *out)
{
    out->flag = 1;
    out->len = cell->len;
    out->n_blank = cell->n_blank;
    out->data = cell->data;
    // The nstr borrows the cell's bytes; a value short enough for the inline buffer is also copied
    // there, and an empty one copies nothing.
    out->borrow = NSTR_BORROW_MARK;
    if (cell->len <= NSTR_INLINE_MAX && cell->len > 0)
        memcpy(out->buf, cell->data, cell->len);
}

WV_EXPORT void bdta3_colstr_from_nstr_fast(const nstr *value, colstr *out)
{
    out->len = value->len;
    out->n_blank = value->n_blank;
    // No bytes are copied: a short value points at the nstr's inline buffer, so the cell stays
    // valid only while that nstr lives unchanged.
    out->data = value->len <= NSTR_INLINE_MAX ? const_cast<char *>(value->buf) : value->data;
}

WV_EXPORT void bdta3_colstr_assign_fast(colstr *cell, const char *data, uint32_t len,
                                        uint32_t n_blank)
{
    store_str_cell(cell, len, n_blank, const_cast<char *>(data));
}

WV_EXPORT int32_t bdta3_colstr_from_nstr(sess_ctx *ctx, rt_memobj *memobj, const nstr *value,
                                         colstr *out)
{
    out->len = value->len;
    out->n_blank = value->n_blank;
    out->data = nullptr;
    if (value->len == 0)
        return 0;
    // Unlike the fast form, the bytes are copied into a block from memobj; a zero length leaves
    // data null.
    auto *p = static_cast<char *>(WV_DTA_ALLOC(ctx, memobj, value->len));
    if (p == nullptr)
        return kOutOfMemory;
    memcpy(p, value->len <= NSTR_INLINE_MAX ? value->buf : value->data, value->len);
    out->data = p;
    return 0;
}

namespace
{

bool shows_cell(const colstr *cell, const nstr *out)
{
    // A cell with no bytes never counts as shown, so an empty cell is always assigned again.
    if (cell->data == nullptr || out->len != cell->len)
        return false;
    // Either the cell points at the nstr's inline buffer or both point at the same bytes; the
    // to_*_for_trv calls then skip the copy.
    if (out->len <= NSTR_INLINE_MAX && out->buf == cell->data)
        return true;
    return out->data == cell->data;
}

} // namespace

WV_EXPORT int32_t bdta3_colstr_to_nstr_for_trv(sess_ctx *ctx, rt_memobj *memobj, const colstr *cell,
                                               nstr *out)
{
    if (shows_cell(cell, out))
        return 0;
    // The text form and the binary form below differ only in the assign routine and its argument
    // order.
    nstr_clear(ctx, memobj, out);
    return nstr_assign_const_ex2_no_clear(ctx, memobj, out, cell->len, cell->n_blank, cell->data);
}

WV_EXPORT int32_t bdta3_colstr_to_bin_for_trv(sess_ctx *ctx, rt_memobj *memobj, const colstr *cell,
                                              nstr *out)
{
    if (shows_cell(cell, out))
        return 0;
    nstr_clear(ctx, memobj, out);
    return nstr_assign_const_with_blank_no_clear(ctx, memobj, out, cell->data, cell->len,
                                                 cell->n_blank);
}

/* ---- Compares ---------------------------------------------------------------- */

WV_EXPORT int32_t bdta3_colstr_cmp(const colstr *a, const colstr *b, uint16_t flags, int32_t,
                                   int32_t)
{
    // The two int arguments are ignored; blank counts play no part unless the lengths differ.
    return str_cmp(a, b, flags, false);
}

WV_EXPORT int32_t bdta3_colstr_cmp_with_blank(const colstr *a, const colstr *b, uint16_t flags,
                                              int32_t, int32_t)
{
    return str_cmp(a, b, flags, true);
}

WV_EXPORT int32_t bdta3_colbin_cmp(const colstr *a, const colstr *b)
{
    return bin_cmp(a, b);
}

// The same compare as bdta3_colbin_cmp.
WV_EXPORT int32_t bdta3_col_bin_cmp(const colstr *a, const colstr *b)
{
    return bin_cmp(a, b);
}

WV_EXPORT int32_t bdta3_colstr_is_equ_cs(const colstr *a, const colstr *b)
{
    // Byte equality that ignores blank counts: "ab" with 1 blank equals "ab" with 3.
    return a->len == b->len && (a->len == 0 || memcmp(a->data, b->data, a->len) == 0) ? 1 : 0;
}

WV_EXPORT int32_t bdta3_colstr_is_equ(const colstr *a, const colstr *b, uint16_t flags, int32_t,
                                      int32_t)
{
    return a->len == b->len &&
                   (a->len == 0 || wv_mbsncmp_with_flag_f(a->data, b->data, a->len, flags) == 0)
               ? 1
               : 0;
}

WV_EXPORT int32_t bdta3_colstr_is_equ_cs_with_blank(const colstr *a, const colstr *b)
{
    // Blank counts must match before the bytes are compared.
    return a->n_blank == b->n_blank ? bdta3_colstr_is_equ_cs(a, b) : 0;
}

WV_EXPORT int32_t bdta3_colstr_is_equ_with_blank(const colstr *a, const colstr *b, uint16_t flags,
                                                 int32_t ignored, int32_t extra)
{
    return a->n_blank == b->n_blank ? bdta3_colstr_is_equ(a, b, flags, ignored, extra) : 0;
}

WV_EXPORT int32_t bdat3_row_is_equ(sess_ctx *ctx, const bdta3 *a, uint32_t row_a, const bdta3 *b,
                                   uint32_t row_b, const uint16_t *flags)
{
    // Only the columns both batches have are compared, and the first difference returns 0.
    for (uint16_t c = 0; c < a->n_cols && c < b->n_cols; c++) {
        const bdta3_col *sa = &a->cols[c];
        const bdta3_col *sb = &b->cols[c];
        uint32_t pa = map_row(sa, row_a);
        uint32_t pb = map_row(sb, row_b);
        const coldata *da = sa->data;
        const coldata *db = sb->data;
        // A null on either side, both null included, makes the rows unequal.
        if (da->null_flags[pa] != 1 || db->null_flags[pb] != 1)
            return 0;
        // The step of a's column sizes both cells; the class comes from b's column.
        auto w = static_cast<uint32_t>(da->step);
        const uint8_t *ca = da->values + static_cast<size_t>(pa) * w;
        const uint8_t *cb = db->values + static_cast<size_t>(pb) * w;
        uint16_t ta = a->types[c], tb = b->types[c];
        switch (class_of_data(db)) {
        case Cls::str: {
            colstr xa, xb;
            // Cells are copied out of the packed values array, so no alignment is assumed.
            memcpy(&xa, ca, sizeof xa);
            memcpy(&xb, cb, sizeof xb);
            uint16_t f = flags != nullptr ? flags[c] : 0;
            int32_t r;
            // A text type on either side selects the text LOB compare; otherwise a binary LOB on
            // either side selects the binary one.
            if (ta == NTYPE_TEXT || tb == NTYPE_TEXT || ta == NTYPE_BLOB || tb == NTYPE_BLOB) {
                bdta3_lob_cmp_fn fn =
                    bdta3_lob_cmp_arr[ta == NTYPE_TEXT || tb == NTYPE_TEXT ? BDTA3_LOB_CMP_CLOB
                                                                           : BDTA3_LOB_CMP_BLOB];
                if (fn == nullptr) {
                    // Calling two LOBs equal would merge rows that differ.
                    push(ctx, kInternal, "bdat3_row_is_equ");
                    return 0;
                }
                r = fn(ctx, &xa, &xb, f);
            } else if ((global_dta_var.blank_pad_mode == 1 ||
                        global_dta_var.blank_pad_mode2 == 1) &&
                       (ta == NTYPE_VARCHAR || tb == NTYPE_VARCHAR)) {
                r = bdta3_colstr_cmp_with_blank(&xa, &xb, f, 0, 0);
            } else if (ta == NTYPE_BINARY || ta == NTYPE_VARBINARY) {
                r = bdta3_colbin_cmp(&xa, &xb);
            } else {
                r = bdta3_colstr_cmp(&xa, &xb, f, 0, 0);
            }
            // Any non-zero result, a failed LOB compare included, counts as different.
            if (r != 0)
                return 0;
            break;
        }
        case Cls::dec: {
            xdec xa, xb;
            memcpy(&xa, ca, sizeof xa);
            memcpy(&xb, cb, sizeof xb);
            if (xdec_cmp(&xa, &xb) != 0)
                return 0;
            break;
        }
        case Cls::datetime: {
            wvtime xa, xb;
            memcpy(&xa, ca, sizeof xa);
            memcpy(&xb, cb, sizeof xb);
            // The time compare is told b's type.
            if (!wvtime_is_equ_low(&xa, &xb, tb))
                return 0;
            break;
        }
        case Cls::rowid: {
            wvrd xa, xb;
            memcpy(&xa, ca, sizeof xa);
            memcpy(&xb, cb, sizeof xb);
            if (!wvrd_is_equal(xa, xb))
                return 0;
            break;
        }
        default:
            // Other classes are equal only when their raw bytes match over the full step width.
            if (memcmp(ca, cb, w) != 0)
                return 0;
            break;
        }
    }
    return 1;
}
