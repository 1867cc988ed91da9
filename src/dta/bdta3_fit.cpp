// Fitting the values of a batch column to a table column's definition, in
// place: strings and binaries change only their byte length and implied
// blanks, decimals and date/time fractions are rounded.
#include <string.h>

#include "npar/dl_para.h"
#include "wv/bdta3_rec.h"
#include "wv/dta_var.h"
#include "wv/mbs.h"
#include "wv/utl_bfile.h"
#include "wv/wverr.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec_cast.h"

namespace
{

// Returned by the fitting steps when a value does not fit the column and the current mode allows
// neither cutting it nor trimming its implied blanks.
constexpr int32_t kTruncated = -6108;
constexpr int32_t kBadBfile = -2255;

// Maps batch row r to its cell through the slot's row selector when there is one; without a
// selector the row is the cell.
uint32_t cell_no(const bdta3_col *slot, uint32_t r)
{
    return slot->row_sel != nullptr ? slot->row_sel[r] : r;
}
// In these fitting passes a flag of 0 marks the cell NULL, and NULL cells are skipped untouched;
// any other flag value counts as a value.
bool is_null(const bdta3_col *slot, uint32_t c)
{
    return slot->data->null_flags[c] == 0;
}
// Reads the column's values as an array of colstr, so the slot must hold string cells for every
// caller of this helper.
colstr *str_cell(bdta3_col *slot, uint32_t c)
{
    return reinterpret_cast<colstr *>(slot->data->values + size_t(c) * sizeof(colstr));
}

// Over-long values are cut only when trunc_mode is 1; in any other mode the byte and
// fixed-character fits return kTruncated instead.
bool may_cut()
{
    return global_dta_var.trunc_mode == 1;
}
// When compatible_mode is 2, implied blanks that would have to shrink make the fit fail rather
// than being trimmed.
bool strict_blanks()
{
    return global_dta_var.compatible_mode == 2;
}

// A column counts as the file-identifier kind only when all three fields match these values; such
// cells go through bfile_fit instead of the length rules.
bool is_bfile(const ntype *t)
{
    return t->type == 2 && t->len == 512 && t->prec == 6;
}

// The builder's fault-tolerant mode: over-long values are cut, not refused.
bool fault_tolerant(sess_ctx *ctx)
{
    // Both settings must hold: the compatible mode must be 4 and bit 0 of the strict-tables
    // setting must be clear.
    return wv::dl::para_get(ctx, wv::dl::PARA_COMPATIBLE_MODE) == 4 &&
           (wv::dl::para_get(ctx, wv::dl::PARA_MY_STRICT_TABLES) & 1) == 0;
}

// Byte offset after the first k characters of the cell's n bytes.
uint32_t char_offset(const colstr *c, uint32_t k)
{
    // A negative result, or one past the cell's bytes, falls back to the whole cell, so the
    // returned offset never exceeds c->len.
    int32_t off = wv_mbget_byte_offset(c->data, c->len, k);
    return off < 0 || uint32_t(off) > c->len ? c->len : uint32_t(off);
}

// The first m bytes, their trailing blanks made implied.
void cut_at(colstr *c, uint32_t m)
{
    // Counts trailing blanks inside the first m bytes only, stopping at m so an all-blank prefix
    // cannot run below the start; for example "ab  cd" with m 4 gives len 2 and n_blank 2, and "
    // " with m 3 gives len 0 and n_blank 3.
    uint32_t t = 0;
    while (t < m && c->data[m - 1 - t] == ' ')
        ++t;
    c->len = m - t;
    c->n_blank = t;
}

// Fixed byte length: the value is cut if needed, then padded with implied blanks so len + n_blank
// equals l exactly; for example l 5, len 3 gives n_blank 2.
int32_t fixed_byte_fit(colstr *c, uint32_t l)
{
    if (c->len > l) {
        if (!may_cut())
            return kTruncated;
        cut_at(c, l);
    }
    // Cannot wrap: after the cut above, len is at most l.
    const uint32_t room = l - c->len;
    // Strict mode refuses a value whose existing implied blanks would have to shrink to fit.
    if (c->n_blank > room && strict_blanks())
        return kTruncated;
    c->n_blank = room;
    return 0;
}

// Variable byte length: implied blanks are only ever reduced, never added; for example l 5, len 3,
// n_blank 4 leaves n_blank 2.
int32_t var_byte_fit(colstr *c, uint32_t l)
{
    if (c->len > l) {
        if (!may_cut())
            return kTruncated;
        cut_at(c, l);
    }
    // Summed in 64 bits so a large n_blank cannot wrap past the limit check.
    if (uint64_t(c->len) + c->n_blank > l) {
        if (strict_blanks())
            return kTruncated;
        c->n_blank = l - c->len;
    }
    return 0;
}

// The identifier must fit the helper's 16-bit length; the helper rewrites that length, which
// becomes the cell's, and any implied blanks are dropped.
int32_t bfile_fit(colstr *c)
{
    if (c->len > 0xFFFF || c->data == nullptr)
        return kBadBfile;
    uint16_t len = uint16_t(c->len);
    if (utl_trunc_bfile_id_ex(c->data, &len) != 0)
        return kBadBfile;
    c->len = len;
    c->n_blank = 0;
    return 0;
}

// Applies f to each non-NULL cell of rows first .. first + count - 1 and stops at the first
// negative code, leaving cells already processed changed.
template <class F> int32_t each_str(bdta3_col *slot, uint32_t first, uint32_t count, F f)
{
    for (uint32_t r = first; r < first + count; ++r) {
        const uint32_t c = cell_no(slot, r);
        if (is_null(slot, c))
            continue;
        if (int32_t rc = f(str_cell(slot, c)); rc < 0)
            return rc;
    }
    return 0;
}

// Fixed character count for the builder: too many characters are an error unless tolerant, which
// cuts to cl characters with no blanks; otherwise the missing characters become implied blanks,
// for example 3 characters in a 5-character column give n_blank 2.
int32_t char_clen_for_bldr(colstr *c, uint32_t cl, bool tolerant)
{
    uint32_t inc = 0;
    // An empty cell counts zero characters without calling the counter.
    const uint32_t chars = c->len == 0 ? 0 : dop_data_get_clen(c->data, c->len, &inc);
    if (cl < chars) {
        if (!tolerant)
            return kTruncated;
        c->len = char_offset(c, cl);
        c->n_blank = 0;
        return 0;
    }
    c->n_blank = cl - chars;
    return 0;
}

// Steps run in this order: an identifier is shortened first, then a fixed character column takes
// the character path alone, and other columns pass the byte limit and then, for precision 7, the
// character limit.
int32_t varchar_for_bldr(sess_ctx *ctx, colstr *c, const ntype *t, bool tolerant)
{
    if (is_bfile(t)) {
        if (int32_t rc = bfile_fit(c); rc < 0) {
            wverr_stk_push(ctx, rc, "bdta3_adjust_varchar_value_for_bldr", 5);
            return rc;
        }
    }
    if (t->prec == 8)
        return char_clen_for_bldr(c, t->clen, tolerant);
    // An over-long value is refused unless tolerant; a value that fits in bytes only has its
    // implied blanks trimmed to the byte length.
    if (c->len > t->len) {
        if (!tolerant)
            return kTruncated;
        cut_at(c, t->len);
    } else if (uint64_t(c->len) + c->n_blank > t->len) {
        c->n_blank = t->len - c->len;
    }
    // The character check runs only when bytes plus blanks exceed clen; total counts each of the i
    // bytes reported by wv_mbstrlen_end as one unit after the chars characters.
    if (t->prec == 7 && uint64_t(c->len) + c->n_blank > t->clen) {
        uint32_t i = 0;
        const uint32_t chars = c->len == 0 ? 0 : wv_mbstrlen_end(c->data, c->len, &i);
        const uint64_t total = uint64_t(chars) + i;
        const uint32_t cl = t->clen;
        if (total + c->n_blank > cl) {
            // A cut leaves no implied blanks: they would pass the column's
            // characters again.
            if (cl < chars) {
                // The offset is taken over the bytes before those i tail bytes; a negative result
                // keeps the length as it is.
                int32_t off = wv_mbget_byte_offset(c->data, c->len - i, cl);
                c->len = off < 0 ? c->len : uint32_t(off);
                c->n_blank = 0;
            } else if (cl < total) {
                // Keeps cl - chars of the i tail bytes; for example chars 5, i 2, cl 6 keeps one
                // of them.
                c->len = c->len - i + (cl - chars);
                c->n_blank = 0;
            } else {
                // Only the blanks are trimmed; for example chars 3, i 0, n_blank 9, cl 10 leaves
                // n_blank 7.
                c->n_blank = uint32_t(cl - total);
            }
        }
    }
    return 0;
}

} // namespace

// Clamps m to the cell's length, then cut_at replaces any existing n_blank with the trailing
// blanks of the kept bytes; for example "ab  " with m 10 returns 2 with n_blank 2.
WV_EXPORT uint32_t bdta3_trunc_value(colstr *cell, uint16_t m)
{
    cut_at(cell, m < cell->len ? m : cell->len);
    return cell->len;
}

// Like the fixed byte fit, but the limit counts characters: a cut depends on trunc_mode, and the
// remaining room is set as implied blanks.
WV_EXPORT int32_t bdta3_adjust_fix_clen_value(colstr *cell, uint16_t cl)
{
    uint32_t inc = 0;
    const uint32_t chars = cell->len == 0 ? 0 : dop_data_get_clen(cell->data, cell->len, &inc);
    if (cl < chars) {
        if (!may_cut())
            return kTruncated;
        cut_at(cell, char_offset(cell, cl));
        return 0;
    }
    const uint32_t room = cl - chars;
    // Strict mode refuses a value whose existing blanks would have to shrink.
    if (room < cell->n_blank && strict_blanks())
        return kTruncated;
    cell->n_blank = room;
    return 0;
}

// Only checks and never changes a cell: a byte total within cl passes without counting characters,
// otherwise characters plus tail bytes plus blanks above cl give kTruncated.
WV_EXPORT int32_t bdta3_col_adjust_vclen_values(bdta3_col *slot, uint32_t first, uint32_t count,
                                                uint16_t cl)
{
    return each_str(slot, first, count, [cl](colstr *c) {
        if (uint64_t(c->len) + c->n_blank <= cl)
            return 0;
        uint32_t i = 0;
        const uint32_t chars = c->len == 0 ? 0 : wv_mbstrlen_end(c->data, c->len, &i);
        return uint64_t(chars) + i + c->n_blank > cl ? kTruncated : 0;
    });
}

// Precision 8 sets each cell to the fixed character count; any other precision only checks the
// variable limit.
WV_EXPORT int32_t bdta3_col_adjust_clen_values(sess_ctx *, bdta3_col *slot, uint32_t first,
                                               uint32_t count, const ntype *t)
{
    if (t->prec == 8) {
        return each_str(slot, first, count,
                        [t](colstr *c) { return bdta3_adjust_fix_clen_value(c, t->clen); });
    }
    return bdta3_col_adjust_vclen_values(slot, first, count, t->clen);
}

WV_EXPORT int32_t bdta3_col_adjust_bfile_values(bdta3_col *slot, uint32_t first, uint32_t count)
{
    return each_str(slot, first, count, bfile_fit);
}

// Rewrites each non-NULL four-byte cell of rows 0 .. count - 1 as 1 when nonzero and 0 otherwise;
// memcpy keeps the access free of alignment requirements.
WV_EXPORT int32_t bdta3_col_adjust_bit_values(bdta3_col *slot, uint32_t count)
{
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t c = cell_no(slot, r);
        if (is_null(slot, c))
            continue;
        uint8_t *p = slot->data->values + size_t(c) * 4;
        int32_t v;
        memcpy(&v, p, 4);
        v = v != 0 ? 1 : 0;
        memcpy(p, &v, 4);
    }
    return 0;
}

// Fits rows 0 .. count - 1 by the column's type code; a code not listed leaves the cells as they
// are and returns 0.
WV_EXPORT int32_t bdta3_col_adjust_values(sess_ctx *, bdta3_col *slot, uint32_t count,
                                          const ntype *t)
{
    switch (t->type) {
    case 0:
    case 1:
        return each_str(slot, 0, count, [t](colstr *c) { return fixed_byte_fit(c, t->len); });
    case 2:
        if (is_bfile(t))
            return bdta3_col_adjust_bfile_values(slot, 0, count);
        if (t->prec == 7 || t->prec == 8)
            return bdta3_col_adjust_clen_values(nullptr, slot, 0, count, t);
        return each_str(slot, 0, count, [t](colstr *c) { return var_byte_fit(c, t->len); });
    case 3:
        return bdta3_col_adjust_bit_values(slot, count);
    case 9:
    case 24:
    case 25:
        for (uint32_t r = 0; r < count; ++r) {
            const uint32_t c = cell_no(slot, r);
            if (is_null(slot, c))
                continue;
            auto *x = reinterpret_cast<xdec *>(slot->data->values + size_t(c) * sizeof(xdec));
            // Each decimal is reformatted to the column's len and prec in place, stopping at the
            // first failure.
            if (int32_t rc = xdec_format(x, t->len, t->prec); rc < 0)
                return rc;
        }
        return 0;
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27:
        // Only precisions whose low 12 bits are at most 8 are rounded; any other leaves every cell
        // unchanged.
        if ((t->prec & 0xFFF) > 8)
            return 0;
        for (uint32_t r = 0; r < count; ++r) {
            const uint32_t c = cell_no(slot, r);
            if (is_null(slot, c))
                continue;
            auto *v = reinterpret_cast<wvtime *>(slot->data->values + size_t(c) * sizeof(wvtime));
            wvtime out;
            // Rounding goes into a separate value, so a failing row keeps its old contents.
            if (int32_t rc = wvtime_round_by_prec(v, t->prec, &out); rc < 0)
                return rc;
            *v = out;
        }
        return 0;
    default:
        return 0;
    }
}

WV_EXPORT int32_t bdta3_col_adjust_values_for_bldr(sess_ctx *ctx, bdta3_col *slot, uint32_t count,
                                                   const ntype *t)
{
    // The tolerant mode is read once and holds for every row of the call.
    const bool f = fault_tolerant(ctx);
    // Runs one per-cell step over rows 0 .. count - 1 and, on failure, pushes the code under the
    // given name before returning it.
    auto run = [&](const char *name, auto step) {
        int32_t rc = each_str(slot, 0, count, step);
        if (rc < 0)
            wverr_stk_push(ctx, rc, name, 5);
        return rc;
    };
    switch (t->type) {
    case 0:
    case 1:
        return run("bdta3_col_adjust_fix_char_values_for_bldr", [&](colstr *c) {
            if (t->prec == 8)
                return char_clen_for_bldr(c, t->clen, f);
            if (c->len > t->len) {
                if (!f)
                    return kTruncated;
                cut_at(c, t->len);
            }
            // After the optional cut, the blanks always pad the value to exactly t->len bytes.
            c->n_blank = t->len - c->len;
            return 0;
        });
    case 2:
        return run("bdta3_col_adjust_varchar_values_for_bldr",
                   [&](colstr *c) { return varchar_for_bldr(ctx, c, t, f); });
    case 17:
        // Binary values get no implied blanks: an over-long value is cut to t->len bytes, and a
        // shorter one is left as it is.
        return run("bdta3_col_adjust_fix_bin_values_for_bldr", [&](colstr *c) {
            if (c->len > t->len) {
                if (!f)
                    return kTruncated;
                c->len = t->len;
                c->n_blank = 0;
            }
            return 0;
        });
    case 18:
        // The host's per-connection refusal of binary cuts is not reachable
        // from here: the flag counts as clear.
        return run("bdta3_col_adjust_varbin_values_for_bldr", [&](colstr *c) {
            if (c->len > t->len) {
                if (!f)
                    return kTruncated;
                c->len = t->len;
                c->n_blank = 0;
            }
            return 0;
        });
    default:
        return 0;
    }
}

// Returns 1 for equal codes or codes in the same nonzero group, else 0; for example 0 and 2 give
// 1, 3 and 9 give 0, and a code outside every group matches only itself.
WV_EXPORT int32_t bdta3_plsql_type_is_same(uint16_t a, uint16_t b)
{
    if (a == b)
        return 1;
    auto cls = [](uint16_t t) {
        switch (t) {
        case 0:
        case 1:
        case 2:
            return 1;
        case 17:
        case 18:
            return 2;
        case 3:
        case 5:
        case 6:
        case 7:
            return 3;
        case 9:
        case 24:
        case 25:
            return 4;
        case 16:
        case 26:
            return 5;
        case 23:
        case 27:
            return 6;
        default:
            return 0;
        }
    };
    return cls(a) != 0 && cls(a) == cls(b) ? 1 : 0;
}
