// Secondary-index keys and stored records: keys read from base-table and
// index records, fill infos made from keys, and the inner record's length.
// Keys carry no types, so every decode into a key's node first checks that
// the column is of the shape the node was laid out for.
#include <algorithm>
#include <vector>

#include "base/codec.h"
#include "dta/tuple4_internal.h"
#include "dta/tuple4_key_internal.h"
#include "wv/dop_life.h"
#include "wv/dta_var.h"
#include "wv/tuple4_key.h"

using namespace wv::tuple4i;

namespace
{

// kBadShape reports a key, index or descriptor whose layout does not match the key's nodes; kBad
// reports a malformed record or a missing hook.
constexpr int32_t kBadShape = TUPLE4_KEY_EC_TYPE;
constexpr int32_t kBad = NREC_EC_BAD_RECORD;
// kNullFld is the length a locator gives for a null field. kNoPrev means no variable-width field
// has been scanned yet, so the next scan starts from the record's beginning.
constexpr uint16_t kNullFld = 0xFFFE;
constexpr uint16_t kNoPrev = 0xFFFE;

// The locators' scratch and the re-forming buffer, one each per thread.
thread_local uint8_t t_scratch[kScratch];
// Both buffers hold kScratch bytes. located_ok accepts a field placed in t_scratch, and any
// re-formed length larger than kScratch is refused.
thread_local uint8_t t_reform[kScratch];

// Key columns are the key's fields minus the trailing pseudo fields: the row id, plus the extra
// int when extra_int is 1. For example, 5 fields with extra_int 1 give 3 columns. A key with no
// more fields than pseudo ones gives 0 instead of wrapping.
uint32_t key_columns(const tuple4_key *k)
{
    const uint32_t pseudo = 1u + (k->extra_int == 1 ? 1u : 0u);
    return k->n_flds > pseudo ? k->n_flds - pseudo : 0;
}

// The record's length, holding at least its header and trailer.
int32_t rec_len(const uint8_t *rec, const tuple4_desc *d, uint32_t *len)
{
    if (rec == nullptr)
        return kBad;
    // The reader is limited to the two length bytes, read big-endian with the top bit masked off.
    // A failed read, or a length below header plus trailer size, returns kBad and leaves *len
    // untouched.
    wv::ByteReader head(rec, 2);
    const uint32_t l = head.u16be() & 0x7FFFu;
    const uint32_t min =
        nrec_header_size(d->n_stored) +
        nrec_trailer_size(d->trx_trailer, d->rowid_not_stored, d->extra_value, d->empty_rollback);
    if (head.failed() || l < min)
        return kBad;
    *len = l;
    return 0;
}

// A located field lies inside the record or the scratch block.
bool located_ok(const uint8_t *rec, uint32_t l, const uint8_t *p, uint32_t len)
{
    // A null field has no bytes, so any pointer passes. Otherwise the span from p for len bytes
    // must lie wholly inside the record's l bytes or the thread's scratch. For example, on a
    // 100-byte record, p at offset 90 passes with len 10 and fails with len 11.
    if (len == kNullFld)
        return true;
    if (p == nullptr)
        return false;
    auto inside = [&](const uint8_t *lo, uint32_t n) {
        return p >= lo && p <= lo + n && len <= static_cast<uint32_t>(lo + n - p);
    };
    return inside(rec, l) || inside(t_scratch, kScratch);
}

// The 48-bit row number back from the record's end, read inside it.
int32_t row_at(const uint8_t *rec, uint32_t l, uint32_t back, int64_t *rowno)
{
    // back counts bytes from the record's end. The row number is four little-endian low bytes
    // followed by two high bytes, giving 48 bits. The reader's bound catches any read past l. For
    // example, back 12 on a 40-byte record reads bytes 28 to 33.
    if (l < back + 2)
        return kBad;
    wv::ByteReader r(rec, l);
    r.skip(l - back);
    const uint64_t lo = r.u32le();
    const uint64_t hi = r.u16le();
    if (r.failed())
        return kBad;
    *rowno = static_cast<int64_t>(lo | hi << 32);
    return 0;
}

// The object id's field, through slot 10 under its own number, decoded as
// the VARBINARY its key node holds (re-formed first when out of row).
int32_t read_oid(sess_ctx *ctx, rt_memobj *mo, const uint8_t *rec, uint32_t l, const tuple4_desc *d,
                 dop_data *v)
{
    // l16 passes in the scratch size and gets back the field's length, 0xFFFE when null; oor
    // becomes 1 when the field is stored out of row.
    if (global_dta_hook.fld_get_fixed == nullptr)
        return kBad;
    int16_t l16 = static_cast<int16_t>(kScratch);
    int16_t oor = 0;
    const uint8_t *p = global_dta_hook.fld_get_fixed(ctx, const_cast<tuple4_desc *>(d), rec,
                                                     TUPLE4_FLD_OID, t_scratch, &l16, &oor);
    auto len = static_cast<uint16_t>(l16);
    if (!located_ok(rec, l, p, len))
        return kBad;
    // Out-of-row bytes are re-formed into t_reform with no cipher, and the result replaces p and
    // len before decoding.
    if (oor == 1 && len != kNullFld) {
        if (global_dta_hook.fld_reform == nullptr)
            return kBad;
        uint16_t out = 0;
        const int32_t rc =
            global_dta_hook.fld_reform(ctx, t_reform, kScratch, p, len, &out, nullptr);
        if (rc < 0)
            return rc;
        if (out != kNullFld && out > kScratch)
            return kBad;
        p = t_reform;
        len = out;
    }
    return dop_from_rec_fld(ctx, mo, p, len, v, wv::tuple4k::column_type(d, TUPLE4_FLD_OID));
}

// Fills a secondary key from a base-table record. The index's column list names, in order, the
// record field for each key column. The extra int, when extra_int is 1, and the row number then go
// into the last two pseudo fields. A non-null given_rowno overrides the row number found in the
// record.
int32_t sec_from_nrec(sess_ctx *ctx, rt_memobj *mo, tuple4_key *key, const uint8_t *rec,
                      const tuple4_desc *d, const tuple4_index *ix, const int64_t *given_rowno)
{
    const char *fn = "tuple4_key_sec_from_nrec";
    if (key == nullptr || d == nullptr || ix == nullptr || key->n_flds == 0)
        return push(ctx, kBadShape, fn);
    uint32_t l = 0;
    if (int32_t rc = rec_len(rec, d, &l); rc < 0)
        return push(ctx, rc, fn);
    // The first pass checks every column before any decoding, so a shape error leaves the key's
    // values untouched. A field number past n_flds is allowed only for the OID.
    const uint32_t n = key_columns(key);
    std::vector<dop_data *> vals(n), changed(n);
    uint32_t i = 0;
    for (const tuple4_index_col *c = ix->cols; c != nullptr && i < n; c = c->next, i++) {
        const ntype *t = wv::tuple4k::column_type(d, c->fld_no);
        if (t == nullptr || (c->fld_no >= d->n_flds && c->fld_no != TUPLE4_FLD_OID) ||
            !wv::tuple4k::field_takes(key, i, t->type))
            return push(ctx, kBadShape, fn);
        vals[i] = changed[i] = key->flds[i].value;
    }
    // An index list shorter than the key's column count is a shape error.
    if (i < n)
        return push(ctx, kBadShape, fn);
    // These remember the furthest variable-width field located so far, so a later field can be
    // scanned on from it rather than from the record's start.
    uint16_t prev_no = kNoPrev, prev_off = 0, prev_w2 = 0;
    i = 0;
    for (const tuple4_index_col *c = ix->cols; i < n; c = c->next, i++) {
        const uint16_t f = c->fld_no;
        const auto at = static_cast<uint16_t>(i);
        int32_t rc;
        if (f == TUPLE4_FLD_OID) {
            rc = read_oid(ctx, mo, rec, l, d, vals[i]);
        } else {
            // A column before the last scanned one starts a fresh scan.
            const uint16_t from = prev_no != kNoPrev && f > prev_no ? prev_no : kNoPrev;
            uint16_t off = 0, w2 = 0;
            char kind = 'F';
            rc = tuple4_fill_fld_data_with_prev_offset(ctx, f, at, vals.data(), changed.data(),
                                                       nullptr, f, rec, rec, mo, d, -1, 0, from,
                                                       prev_off, prev_w2, &off, &w2, &kind);
            // Only a variable-width ('V') field lying beyond the remembered one replaces it, so
            // the remembered position only moves forward.
            if (rc >= 0 && kind == 'V' && (prev_no == kNoPrev || f > prev_no)) {
                prev_no = f;
                prev_off = off;
                prev_w2 = w2;
            }
        }
        // An out-of-row field leaves its stored bytes as a changed value:
        // the key keeps only the decoded value.
        if (changed[i] != vals[i]) {
            dop_data_free(ctx, mo, changed[i], NTYPE_VARBINARY);
            changed[i] = vals[i];
        }
        if (rc < 0)
            return push(ctx, rc, fn);
    }
    // The extra int occupies the next-to-last field and takes its value from the index.
    if (key->extra_int == 1) {
        dop_data *e = key->flds[key->n_flds - 2].value;
        if (e == nullptr)
            return push(ctx, kBadShape, fn);
        e->i4 = {DOP_FLAG_VALUE, ix->extra_int};
    }
    // The row number comes from the caller first. Otherwise it comes from the hook when the
    // trailer is transactional and the row id is not stored. Otherwise it is read from the
    // trailer, 19 bytes back with a transactional trailer and 12 bytes back without one.
    int64_t rowno = 0;
    if (given_rowno != nullptr) {
        rowno = *given_rowno;
    } else if (d->trx_trailer != 0 && d->rowid_not_stored != 0) {
        if (global_dta_hook.rowid_get == nullptr)
            return push(ctx, kBad, fn);
        rowno = global_dta_hook.rowid_get(rec, -1, 0, 0);
    } else if (int32_t rc = row_at(rec, l, d->trx_trailer != 0 ? 19 : 12, &rowno); rc < 0) {
        return push(ctx, rc, fn);
    }
    dop_data *r = key->flds[key->n_flds - 1].value;
    if (r == nullptr)
        return push(ctx, kBadShape, fn);
    r->rowid = {DOP_FLAG_VALUE, 0, 0, rowno};
    return 0;
}

} // namespace

int32_t tuple4_key_sec_from_nrec(sess_ctx *ctx, rt_memobj *memobj, tuple4_key *key,
                                 const uint8_t *rec, const tuple4_desc *desc,
                                 const tuple4_index *index)
{
    return sec_from_nrec(ctx, memobj, key, rec, desc, index, nullptr);
}

// Same as tuple4_key_sec_from_nrec, but the caller's row number replaces the record's.
int32_t tuple4_key_sec_from_nrec_with_rowid(sess_ctx *ctx, rt_memobj *memobj, tuple4_key *key,
                                            const uint8_t *rec, const tuple4_desc *desc,
                                            const tuple4_index *index, int64_t rowno)
{
    return sec_from_nrec(ctx, memobj, key, rec, desc, index, &rowno);
}

// Builds a fill info holding copies of a secondary key's values, each with the field number it
// belongs to. Returns null on any failure, pushing kBadShape for mismatches.
tuple4_fillinfo *tuple4_fillinfo_from_sec_key(sess_ctx *ctx, rt_memobj *memobj,
                                              const tuple4_key *key, const tuple4_index *index,
                                              const tuple4_desc *desc, void *)
{
    const char *fn = "tuple4_fillinfo_from_sec_key";
    if (key == nullptr || index == nullptr || desc == nullptr || key->n_flds == 0) {
        push(ctx, kBadShape, fn);
        return nullptr;
    }
    // The list names every field, or the key columns only and the pseudo
    // fields take their own numbers.
    std::vector<uint16_t> cols;
    // Collection stops once it holds more than n_flds entries, so an overlong list ends in the
    // count check below.
    for (const tuple4_index_col *c = index->cols; c != nullptr && cols.size() <= key->n_flds;
         c = c->next)
        cols.push_back(c->fld_no);
    const uint32_t n = key_columns(key);
    // For example, a 4-field key with extra_int 1 and a 2-column list becomes 2 columns, then
    // EXTRA_INT, then ROWID, for 4 in all.
    if (cols.size() == n) {
        if (key->extra_int == 1)
            cols.push_back(TUPLE4_FLD_EXTRA_INT);
        cols.push_back(TUPLE4_FLD_ROWID);
    }
    if (cols.size() != key->n_flds) {
        push(ctx, kBadShape, fn);
        return nullptr;
    }
    // All types are checked before the allocation, so a shape error leaves nothing to undo.
    std::vector<const ntype *> types(cols.size());
    for (uint32_t i = 0; i < cols.size(); i++) {
        const ntype *t = wv::tuple4k::column_type(desc, cols[i]);
        // The copy reads the key's node as the column's type.
        if (t == nullptr || !wv::tuple4k::field_takes(key, i, t->type)) {
            push(ctx, kBadShape, fn);
            return nullptr;
        }
        types[i] = t;
    }
    tuple4_fillinfo *fi = tuple4_fillinfo_space_without_data_create(
        ctx, memobj, static_cast<uint16_t>(cols.size()), 0, 0);
    if (fi == nullptr)
        return nullptr;
    fi->remember = 0;
    fi->remembered = -1;
    for (uint32_t i = 0; i < cols.size(); i++) {
        fi->cols[i] = cols[i];
        // 0xfff2 is copied as the VARBINARY its node holds.
        const uint16_t code = cols[i] == TUPLE4_FLD_OID ? NTYPE_VARBINARY : types[i]->type;
        fi->values[i] = dop_data_copy(ctx, memobj, code, key->flds[i].value);
        // n is set to the number of values already copied, so the free releases only those.
        if (fi->values[i] == nullptr) {
            fi->n = static_cast<uint16_t>(i);
            tuple4_fillinfo_free(ctx, memobj, fi, desc);
            return nullptr;
        }
    }
    return fi;
}

// Fills a base-table key from a secondary-index record. The base key's columns follow the
// secondary's own key fields, so base column i is read from field sec_desc->n_key_flds + i. The
// row number is then read 12 bytes back from the record's end.
int32_t tuple4_key_from_sec_nrec(sess_ctx *ctx, rt_memobj *memobj, tuple4_key *key,
                                 const uint8_t *rec, const tuple4_desc *sec_desc,
                                 const tuple4_desc *desc)
{
    const char *fn = "tuple4_key_from_sec_nrec";
    if (key == nullptr || sec_desc == nullptr || desc == nullptr ||
        key_columns(key) != desc->n_key_flds)
        return push(ctx, kBadShape, fn);
    uint32_t l = 0;
    if (int32_t rc = rec_len(rec, sec_desc, &l); rc < 0)
        return push(ctx, rc, fn);
    std::vector<const ntype *> types(desc->n_key_flds);
    for (uint32_t i = 0; i < desc->n_key_flds; i++) {
        const ntype *t = wv::tuple4k::column_type(desc, desc->key_flds[i].fld_no);
        if (t == nullptr || !wv::tuple4k::field_takes(key, i, t->type))
            return push(ctx, kBadShape, fn);
        types[i] = t;
    }
    // The hook is needed only when there is at least one column to read.
    if (desc->n_key_flds != 0 && global_dta_hook.fld_get == nullptr)
        return push(ctx, kBad, fn);
    for (uint32_t i = 0; i < desc->n_key_flds; i++) {
        const uint32_t f = uint32_t{sec_desc->n_key_flds} + i;
        if (f > 0xFFFF)
            return push(ctx, kBadShape, fn);
        int16_t l16 = static_cast<int16_t>(kScratch);
        const uint8_t *p = global_dta_hook.fld_get(ctx, const_cast<tuple4_desc *>(sec_desc), rec,
                                                   static_cast<uint16_t>(f), t_scratch, &l16);
        const auto len = static_cast<uint16_t>(l16);
        if (!located_ok(rec, l, p, len))
            return push(ctx, kBad, fn);
        const int32_t rc = dop_from_rec_fld(ctx, memobj, p, len, key->flds[i].value, types[i]);
        if (rc < 0)
            return push(ctx, rc, fn);
    }
    int64_t rowno = 0;
    if (int32_t rc = row_at(rec, l, 12, &rowno); rc < 0)
        return push(ctx, rc, fn);
    dop_data *r = key->flds[key->n_flds - 1].value;
    if (r == nullptr)
        return push(ctx, kBadShape, fn);
    r->rowid = {DOP_FLAG_VALUE, 0, 0, rowno};
    return 0;
}

// Returns the inner record's length: 24, plus one byte per four key fields rounded up, plus each
// fixed-width key field's width. Every other key field adds 2, plus the larger of its held length
// and w2 unless it is null.
int32_t tuple4_inner_rec_len_by_nrec(sess_ctx *ctx, const uint8_t *rec, const tuple4_desc *desc)
{
    const char *fn = "tuple4_inner_rec_len_by_nrec";
    if (desc == nullptr || (desc->n_key_flds != 0 && desc->key_flds == nullptr))
        return push(ctx, kBadShape, fn);
    const uint32_t k = desc->n_key_flds;
    // With no key fields the record is not read at all.
    if (k == 0)
        return 24;
    uint32_t l = 0;
    if (int32_t rc = rec_len(rec, desc, &l); rc < 0)
        return push(ctx, rc, fn);
    // For example, 5 key fields add (5+3)/4 = 2 bytes.
    uint32_t sum = 24 + (k + 3) / 4;
    uint16_t prev_no = kNoPrev, prev_off = 0, prev_w2 = 0;
    for (uint32_t i = 0; i < k; i++) {
        const uint16_t f = desc->key_flds[i].fld_no;
        if (f >= desc->n_flds)
            return push(ctx, kBadShape, fn);
        const tuple4_fld_desc &c = desc->flds[f];
        const bool fixed_off = c.fixed_off != 0xFFFF;
        // A fixed-width type at a fixed offset counts its type's width without touching the
        // record.
        if (fixed_off && is_fixed(c.type.type)) {
            sum += fixed_width(&c.type);
            continue;
        }
        // A variable-width column counts what it holds, whether it sits at
        // a fixed offset or not: counting nothing would undersize the inner
        // record.
        int16_t l16 = static_cast<int16_t>(kScratch), w2 = 0, oor = 0;
        uint16_t off = 0xFFFF;
        const uint8_t *p;
        if (fixed_off) {
            if (global_dta_hook.fld_get_fixed == nullptr)
                return push(ctx, kBad, fn);
            p = global_dta_hook.fld_get_fixed(ctx, const_cast<tuple4_desc *>(desc), rec, f,
                                              t_scratch, &l16, &oor);
        } else if (prev_no == kNoPrev || f < prev_no) {
            if (global_dta_hook.fld_scan == nullptr)
                return push(ctx, kBad, fn);
            p = global_dta_hook.fld_scan(ctx, const_cast<tuple4_desc *>(desc), rec, f, t_scratch,
                                         &off, &l16, &w2, &oor);
        } else {
            if (global_dta_hook.fld_scan_pos == nullptr)
                return push(ctx, kBad, fn);
            p = global_dta_hook.fld_scan_pos(ctx, const_cast<tuple4_desc *>(desc), rec, f,
                                             t_scratch, &off, &l16, &w2, &oor, prev_no, prev_off,
                                             prev_w2);
        }
        auto len = static_cast<uint16_t>(l16);
        if (!located_ok(rec, l, p, len))
            return push(ctx, kBad, fn);
        // Fields read through the fixed locator never move the remembered position.
        if (!fixed_off && (prev_no == kNoPrev || f > prev_no)) {
            prev_no = f;
            prev_off = off;
            prev_w2 = static_cast<uint16_t>(w2);
        }
        // Out-of-row bytes are re-formed with the column's cipher, and the re-formed length is the
        // one counted.
        if (oor == 1 && len != kNullFld) {
            if (global_dta_hook.fld_reform == nullptr)
                return push(ctx, kBad, fn);
            uint16_t out = 0;
            const int32_t rc =
                global_dta_hook.fld_reform(ctx, t_reform, kScratch, p, len, &out, c.cipher);
            if (rc < 0)
                return push(ctx, rc, fn);
            if (out != kNullFld && out > kScratch)
                return push(ctx, kBad, fn);
            len = out;
        }
        // For example, a 10-byte value with w2 of 16 adds 2 + 16 = 18; a null field adds only 2.
        sum += 2;
        if (len != kNullFld)
            sum += std::max<uint32_t>(len, static_cast<uint16_t>(w2));
    }
    return static_cast<int32_t>(sum);
}
