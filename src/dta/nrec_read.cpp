// Values out of stored records into tuples and fill infos. Ordinary columns
// are located by the host's locators; the trailer and the pseudo columns are
// read here, each through a bound checked against the record's length word.
#include <vector>

#include "dta/tuple4_internal.h"
#include "wv/dop_fld.h"
#include "wv/dop_life.h"
#include "wv/dta_var.h"
#include "wv/host_sess.h"
#include "wv/nstr.h"
#include "wv/sess_ctx.h"

using namespace wv::tuple4i;

namespace
{

// The length a locator reports for a NULL field. check_located lets it pass whatever the pointer
// is, and oid_from_field rejects it.
constexpr uint16_t kNullFld = 0xFFFE;
// A prev_no at or above this value means no column has been scanned yet, so locate_scan starts a
// full scan through fld_scan instead of resuming with fld_scan_pos.
constexpr uint16_t kNoPrev = 0xFFFE;
// The names pushed with error codes. fill_columns also pushes with kHint, even though it is
// reached through the whole-tuple readers.
constexpr const char *kLow = "tuple4_fill_fld_data_low";
constexpr const char *kFld = "tuple4_fill_fld_data";
constexpr const char *kHint = "tuple4_fill_fld_data_with_prev_offset";

// The locators' scratch and the out-of-row re-forming buffer: one block
// each per thread (zero-filled thread storage, no set-up on use), reused,
// never on the stack.
thread_local uint8_t t_locator[kScratch];
// Only decode_low writes here. Each out-of-row read on a thread overwrites what the previous one
// re-formed, so a decoded value must not keep pointing into it.
thread_local uint8_t t_reform[kScratch];
// The block handed to every locator as its spill room. A located pointer may lie here rather than
// in the record, and check_located accepts both.
inline uint8_t *locator_scratch()
{
    return t_locator;
}
inline uint8_t *reform_scratch()
{
    return t_reform;
}

// The record's length, checked to hold its header and trailer.
int32_t rec_len(const uint8_t *rec, const tuple4_desc *d, uint32_t *len)
{
    // A null record is rejected before nrec_get_len reads its length word.
    if (rec == nullptr)
        return NREC_EC_BAD_RECORD;
    // The trailer reads in this file subtract fixed distances from l (6, 12, 13, 19, 25), so l is
    // first checked against the header for n_stored columns plus the trailer size for the
    // descriptor's flags.
    const uint32_t l = nrec_get_len(rec);
    const uint32_t min =
        nrec_header_size(d->n_stored) +
        nrec_trailer_size(d->trx_trailer, d->rowid_not_stored, d->extra_value, d->empty_rollback);
    if (l < min)
        return NREC_EC_BAD_RECORD;
    *len = l;
    return 0;
}

// A located field must lie inside the record or the scratch block.
[[gnu::always_inline]] inline int32_t check_located(const uint8_t *rec, uint32_t l,
                                                    const uint8_t *p, uint32_t len)
{
    // A NULL field carries no bytes to read, so its pointer is not checked.
    if (len == kNullFld)
        return 0;
    if (p == nullptr)
        return NREC_EC_BAD_RECORD;
    const uint8_t *s = locator_scratch();
    // Tests that p lies in [lo, lo + n] before subtracting, so lo + n - p cannot wrap. For
    // example, with l = 100 and p = rec + 90, len 10 passes and len 11 fails; p = rec + 100 passes
    // only with len 0.
    auto inside = [&](const uint8_t *lo, uint32_t n) {
        return p >= lo && p <= lo + n && len <= static_cast<uint32_t>(lo + n - p);
    };
    // Either region is enough; a pointer outside both is a bad record.
    return inside(rec, l) || inside(s, kScratch) ? 0 : NREC_EC_BAD_RECORD;
}

// With a transaction trailer and no stored rowid, the host's rowid_get computes the value.
// Otherwise it is the 48-bit little-endian value 19 bytes before the end (with the trailer) or 12
// bytes before it. The caller must test *rc before using the result, because a missing hook
// returns 0 with an error.
uint64_t trailer_rowid(const uint8_t *rec, uint32_t l, const tuple4_desc *d, int32_t *rc)
{
    *rc = 0;
    if (d->trx_trailer != 0 && d->rowid_not_stored != 0) {
        if (global_dta_hook.rowid_get == nullptr) {
            *rc = NREC_EC_BAD_RECORD;
            return 0;
        }
        return static_cast<uint64_t>(global_dta_hook.rowid_get(rec, -1, 0, 0));
    }
    return get_le48(rec + l - (d->trx_trailer != 0 ? 19 : 12));
}

// Where the extra 48-bit value lies; 0 when the record has none.
uint32_t extra_at(uint32_t l, const tuple4_desc *d)
{
    // Only a record with the transaction trailer and extra_value set carries the value. It starts
    // 19 bytes before the end when the rowid is not stored, and 25 bytes before it when it is.
    if (d->trx_trailer == 0 || d->extra_value == 0)
        return 0;
    return l - (d->rowid_not_stored != 0 ? 19 : 25);
}

// p1 and p2 are zeroed so that only the row number is meaningful. This also serves decode_low,
// which casts a bare dop_rowid to dop_data and writes only these rowid fields.
void set_rowid(dop_data *v, uint64_t rowno)
{
    v->rowid.flag = DOP_FLAG_VALUE;
    v->rowid.p1 = 0;
    v->rowid.p2 = 0;
    v->rowid.rowno = static_cast<int64_t>(rowno);
}

// Stores the 48-bit or host value as a signed 64-bit integer and marks the cell as holding a
// value.
void set_i8(dop_data *v, uint64_t x)
{
    v->i8.flag = DOP_FLAG_VALUE;
    v->i8.v = static_cast<int64_t>(x);
}

// The offset from slot 28 or 29, checked to leave n bytes in the record.
int32_t object_off(dta_rec_off_fn slot, const tuple4_desc *d, const uint8_t *rec, uint32_t l,
                   uint32_t n, uint32_t *off)
{
    // A missing host hook becomes a bad-record error rather than a call through null.
    if (slot == nullptr)
        return NREC_EC_BAD_RECORD;
    // The hook takes a non-const descriptor, hence the cast; the descriptor is only passed on.
    const uint32_t o = slot(const_cast<tuple4_desc *>(d), rec, 0);
    // o > l is tested before l - o so the unsigned subtraction cannot wrap. For example, with l =
    // 200 and n = 16, o = 184 passes and o = 185 fails; offsets below 2 are refused.
    if (o < 2 || o > l || l - o < n)
        return NREC_EC_BAD_RECORD;
    *off = o;
    return 0;
}

// The row info of an object-table record: stored in its LOB record form,
// read back as the locator that was written.
int32_t read_rowinfo(sess_ctx *ctx, rt_memobj *mo, const uint8_t *rec, uint32_t l,
                     const tuple4_desc *d, nstr *cell)
{
    // The offset must leave NREC_ROWINFO_SIZE bytes in the record. Those bytes are then assigned
    // to the cell as a LOB of that length, and the assign's result is returned.
    uint32_t off = 0;
    if (int32_t rc = object_off(global_dta_hook.rowinfo_off, d, rec, l, NREC_ROWINFO_SIZE, &off);
        rc < 0)
        return rc;
    return nstr_lob_assign_const_ex(ctx, mo, cell, NREC_ROWINFO_SIZE, rec + off);
}

// The pseudo entries, read without a locator (0xfff2 of a record without
// the transaction trailer excepted: its locator is the caller's).
int32_t read_pseudo(sess_ctx *ctx, uint16_t number, dop_data *v, const uint8_t *rec, uint32_t l,
                    rt_memobj *mo, const tuple4_desc *d, bool *done)
{
    *done = true;
    // done starts true, and each handled number returns from its case or branch. Only a number
    // none of them handles reaches the end, which sets done to false so the caller goes on to the
    // OID or ordinary-column path.
    int32_t rc = 0;
    switch (number) {
    case TUPLE4_FLD_ROWID: {
        uint64_t r = trailer_rowid(rec, l, d, &rc);
        if (rc == 0)
            set_rowid(v, r);
        return rc;
    }
    case TUPLE4_FLD_TRX_ID:
        // The 48-bit value in the record's last six bytes.
        set_i8(v, get_le48(rec + l - 6));
        return 0;
    case TUPLE4_FLD_EXTRA: {
        const uint32_t at = extra_at(l, d);
        // extra_at gives 0 when the layout has no extra value, so asking for it is a bad record.
        if (at == 0)
            return NREC_EC_BAD_RECORD;
        set_i8(v, get_le48(rec + at));
        return 0;
    }
    case TUPLE4_FLD_HOST64: {
        // Records with and without the transaction trailer each have their own host hook for this
        // value.
        dta_trx_pseudo_fn f =
            d->trx_trailer != 0 ? global_dta_hook.trx_pseudo : global_dta_hook.trx_pseudo_no_trail;
        if (f == nullptr)
            return NREC_EC_BAD_RECORD;
        set_i8(v, static_cast<uint64_t>(f(rec, const_cast<tuple4_desc *>(d), 0, 0)));
        return 0;
    }
    case TUPLE4_FLD_EXTRA_INT:
        v->i4.flag = DOP_FLAG_VALUE;
        // When per_rec_extra_int is 1, the value comes from each record through rec_extra;
        // otherwise the descriptor's extra_int is used for every record.
        if (d->per_rec_extra_int == 1) {
            if (global_dta_hook.rec_extra == nullptr)
                return NREC_EC_BAD_RECORD;
            v->i4.v = global_dta_hook.rec_extra(const_cast<tuple4_desc *>(d), rec, 0);
        } else {
            v->i4.v = d->extra_int;
        }
        return 0;
    case TUPLE4_FLD_ROWINFO:
        // The row info lands in the value's string cell through read_rowinfo.
        return read_rowinfo(ctx, mo, rec, l, d, &v->str);
    default:
        break;
    }
    // These numbers are answered by the host's pseudo_ver hook, which receives the record and
    // writes v itself.
    if (is_fback(number)) {
        if (global_dta_hook.pseudo_ver == nullptr)
            return NREC_EC_BAD_RECORD;
        return global_dta_hook.pseudo_ver(ctx, -1, mo, number, rec, v);
    }
    // These numbers always read as the integer 30, without touching the record.
    if (is_int30(number)) {
        v->i4.flag = DOP_FLAG_VALUE;
        v->i4.v = 30;
        return 0;
    }
    *done = false;
    return 0;
}

// cell_empty resets the string cell as a value before the fixed-length id is copied into its
// buffer and its length is set.
void set_oid(dop_data *v, const uint8_t *bytes)
{
    cell_empty(&v->str, DOP_FLAG_VALUE);
    memcpy(v->str.buf, bytes, TUPLE4_OID_LEN);
    v->str.len = TUPLE4_OID_LEN;
}

// The object id of a record with the transaction trailer.
int32_t read_oid_trx(const uint8_t *rec, uint32_t l, const tuple4_desc *d, dop_data *v)
{
    // The id's offset comes from the oid_off hook and must leave TUPLE4_OID_LEN bytes before the
    // record's end.
    uint32_t off = 0;
    if (int32_t rc = object_off(global_dta_hook.oid_off, d, rec, l, TUPLE4_OID_LEN, &off); rc < 0)
        return rc;
    set_oid(v, rec + off);
    return 0;
}

int32_t oid_from_field(const uint8_t *rec, uint32_t l, const uint8_t *p, uint16_t len, dop_data *v)
{
    // NULL, too short, or located outside the record and the scratch block is a bad record. A
    // longer field gives only its first TUPLE4_OID_LEN bytes.
    if (len == kNullFld || len < TUPLE4_OID_LEN || check_located(rec, l, p, len) < 0)
        return NREC_EC_BAD_RECORD;
    set_oid(v, p);
    return 0;
}

// Only ordinary columns pass; the pseudo numbers all fail, because they lie at or above n_flds.
bool known_column(const tuple4_desc *d, uint16_t number)
{
    return number < d->n_flds;
}

// Reads one ordinary column located by slot 10.
[[gnu::always_inline]] inline int32_t locate_fixed(sess_ctx *ctx, const tuple4_desc *d,
                                                   const uint8_t *rec, uint16_t fld_no,
                                                   const uint8_t **p, uint16_t *len, int16_t *oor)
{
    // The hook gets the scratch block with its size in l16, and hands back the field pointer, its
    // length (or kNullFld) and the out-of-row flag. A null pointer is left for check_located to
    // reject.
    if (global_dta_hook.fld_get_fixed == nullptr)
        return NREC_EC_BAD_RECORD;
    int16_t l16 = static_cast<int16_t>(kScratch);
    *oor = 0;
    *p = global_dta_hook.fld_get_fixed(ctx, const_cast<tuple4_desc *>(d), rec, fld_no,
                                       locator_scratch(), &l16, oor);
    *len = static_cast<uint16_t>(l16);
    return 0;
}

[[gnu::always_inline]] inline int32_t
locate_scan(sess_ctx *ctx, const tuple4_desc *d, const uint8_t *rec, uint16_t fld_no,
            uint16_t prev_no, uint16_t prev_off, uint16_t prev_w2, const uint8_t **p, uint16_t *len,
            int16_t *oor, uint16_t *off, uint16_t *w2)
{
    // l16 goes in as the scratch capacity and comes back as the field length.
    int16_t l16 = static_cast<int16_t>(kScratch);
    int16_t second = 0;
    *oor = 0;
    *off = 0xFFFF;
    // Without a usable previous column, the scan starts from the record's start. Otherwise
    // fld_scan_pos resumes from the previous column's offset and second word. Either way, *off and
    // *w2 come back as the hint for the next column.
    if (prev_no >= kNoPrev) {
        if (global_dta_hook.fld_scan == nullptr)
            return NREC_EC_BAD_RECORD;
        *p = global_dta_hook.fld_scan(ctx, const_cast<tuple4_desc *>(d), rec, fld_no,
                                      locator_scratch(), off, &l16, &second, oor);
    } else {
        if (global_dta_hook.fld_scan_pos == nullptr)
            return NREC_EC_BAD_RECORD;
        *p = global_dta_hook.fld_scan_pos(ctx, const_cast<tuple4_desc *>(d), rec, fld_no,
                                          locator_scratch(), off, &l16, &second, oor, prev_no,
                                          prev_off, prev_w2);
    }
    *len = static_cast<uint16_t>(l16);
    *w2 = static_cast<uint16_t>(second);
    return 0;
}

// The manual data of a column located by the manual reader goes to the
// manual array, then the field is decoded.
int32_t store_manual(sess_ctx *ctx, rt_memobj *mo, uint16_t index, dop_data **manual,
                     const uint8_t *rec, uint32_t l, const uint8_t *mp, uint16_t mlen)
{
    // 0xFFFF is the value fill_one preset for mlen, so it means the manual reader reported no
    // manual data and nothing is stored.
    if (mlen == 0xFFFF)
        return 0;
    // Manual data must lie wholly inside the record; unlike check_located, the scratch block is
    // not accepted here. A NULL length skips the test.
    if (mlen != kNullFld &&
        (mp == nullptr || mp < rec || mp > rec + l || mlen > static_cast<uint32_t>(rec + l - mp)))
        return NREC_EC_BAD_RECORD;
    return tuple4_fill_from_nrec_cyt_manual(ctx, mo, index, mp, mlen, manual);
}

} // namespace

namespace
{

[[gnu::always_inline]] inline int32_t
decode_low(sess_ctx *ctx, uint16_t number, uint16_t index, dop_data **values, dop_data **changed,
           const uint8_t *rec, rt_memobj *memobj, const tuple4_desc *desc, int64_t hint,
           dop_data *value, const uint8_t *fld, uint32_t fld_len, int32_t out_of_row)
{
    // Ordinary columns take the descriptor's own type; pseudo numbers ask
    // tuple4_get_nth_fld_ntype, and a null answer is a bad record.
    const ntype *t =
        number < desc->n_flds ? &desc->flds[number].type : tuple4_get_nth_fld_ntype(desc, number);
    if (t == nullptr)
        return push(ctx, NREC_EC_BAD_RECORD, kLow);
    // A changed cell left by an earlier read of this index is freed, and the slot goes back to
    // aliasing values[index]. Every later failure therefore leaves changed[index] equal to
    // values[index].
    if (changed != nullptr && changed[index] != values[index]) {
        dop_data_free(ctx, memobj, changed[index], t->type);
        changed[index] = values[index];
    }
    int32_t rc = 0;
    // An out-of-row field is re-formed into the thread's reform block, and the result is decoded
    // into value. The stored bytes themselves are then kept as a varbinary cell in changed[index].
    if (out_of_row == 1 && fld_len != kNullFld) {
        // The stored bytes are kept as the changed value: without a changed
        // array there is nowhere to keep them.
        if (changed == nullptr || global_dta_hook.fld_reform == nullptr)
            return push(ctx, NREC_EC_BAD_RECORD, kLow);
        // Only ordinary columns have a cipher to pass to the re-former.
        void *cipher = number < desc->n_flds ? desc->flds[number].cipher : nullptr;
        uint16_t out_len = 0;
        rc = global_dta_hook.fld_reform(ctx, reform_scratch(), kScratch, fld, fld_len, &out_len,
                                        cipher);
        if (rc < 0)
            return push(ctx, rc, kLow);
        // A re-formed length beyond the block would make the decoder read past it, so anything
        // longer than kScratch is refused unless it is the NULL marker.
        if (out_len != kNullFld && out_len > kScratch)
            return push(ctx, NREC_EC_BAD_RECORD, kLow);
        if ((rc = dop_from_rec_fld(ctx, memobj, reform_scratch(), out_len, value, t)) < 0)
            return push(ctx, rc, kLow);
        // Until this cell is decoded and stored, changed[index] still aliases values[index]. A
        // failed decode frees the cell, so nothing leaks.
        dop_data *cell = tuple4_fld_data_alloc_low(ctx, memobj, NTYPE_VARBINARY);
        if (cell == nullptr)
            return push(ctx, kNoMemory, kLow);
        ntype bin{};
        bin.type = NTYPE_VARBINARY;
        bin.len = 0x7FFF;
        if ((rc = dop_from_outtext_fld(ctx, memobj, fld, fld_len, cell, &bin)) < 0) {
            dop_data_free(ctx, memobj, cell, NTYPE_VARBINARY);
            return push(ctx, rc, kLow);
        }
        changed[index] = cell;
    } else if ((rc = dop_from_rec_fld(ctx, memobj, fld, fld_len, value, t)) < 0) {
        return push(ctx, rc, kLow);
    }
    // A non-NULL LOB is reported to the host's lob_read_note when the hook is set. A hint of -1
    // passes no rowid; any other hint is wrapped in a rowid cell through set_rowid.
    if (is_lob(t->type) && global_dta_hook.lob_read_note != nullptr && !DOP_IS_NULL(value->flag)) {
        dop_rowid rid{};
        set_rowid(reinterpret_cast<dop_data *>(&rid), static_cast<uint64_t>(hint));
        global_dta_hook.lob_read_note(reinterpret_cast<const uint8_t *>(value->str.data), number,
                                      const_cast<tuple4_desc *>(desc), rec,
                                      hint != -1 ? &rid : nullptr);
    }
    return 0;
}

} // namespace

// The public entry to the decoder; the second record pointer is accepted but not used.
int32_t tuple4_fill_fld_data_low(sess_ctx *ctx, uint16_t number, uint16_t index, dop_data **values,
                                 dop_data **changed, const uint8_t *rec, const uint8_t *,
                                 rt_memobj *memobj, const tuple4_desc *desc, int64_t hint,
                                 dop_data *value, const uint8_t *fld, uint32_t fld_len,
                                 int32_t out_of_row)
{
    return decode_low(ctx, number, index, values, changed, rec, memobj, desc, hint, value, fld,
                      fld_len, out_of_row);
}

namespace
{

// One entry by its number; prev is null for the plain reader.
struct Hints {
    // prev_no, prev_off and prev_w2 describe the last scanned column. off, w2 and kind are
    // outputs: kind is 'F' for a fixed, pseudo or OID read, and 'V' after a scan whose off and w2
    // are the next hint.
    uint16_t prev_no, prev_off, prev_w2;
    uint16_t *off, *w2;
    char *kind;
};

// The steps run in order: the record's length (taken from the caller or checked), pseudo numbers,
// the object id, then an ordinary column located by the manual reader, a fixed locator or a scan.
// The located bytes are bounds-checked and decoded, and every failure is pushed under fn.
int32_t fill_one(sess_ctx *ctx, uint16_t number, uint16_t index, dop_data **values,
                 dop_data **changed, dop_data **manual, uint16_t fld_no, const uint8_t *rec,
                 const uint8_t *rec2, rt_memobj *mo, const tuple4_desc *d, int64_t hint,
                 int32_t manual_flag, Hints *h, const char *fn, uint32_t known_len = 0)
{
    // kind is preset so that reads which never scan leave the caller's hint as it was.
    if (h != nullptr)
        *h->kind = 'F';
    // known_len: the record's length, already checked by the caller.
    uint32_t l = known_len;
    // A known_len of 0 means the caller has not checked the length.
    if (l == 0) {
        if (int32_t rc = rec_len(rec, d, &l); rc < 0)
            return push(ctx, rc, fn);
    }
    dop_data *v = values[index];
    bool done = false;
    // Ordinary columns, the common case, pass the pseudo-number tests by.
    if (number >= d->n_flds) {
        // A pseudo number read here is finished; any other goes on to the OID test.
        if (int32_t rc = read_pseudo(ctx, number, v, rec, l, mo, d, &done); rc < 0)
            return push(ctx, rc, fn);
        if (done)
            return 0;
    }
    // With the transaction trailer, the id is read at the oid_off hook's offset. Without it, the
    // id is column 0's located field: found through fld_get by the plain reader, and through
    // locate_fixed by the hint reader.
    if (number == TUPLE4_FLD_OID) {
        int32_t rc;
        if (d->trx_trailer != 0) {
            rc = read_oid_trx(rec, l, d, v);
        } else {
            const uint8_t *p = nullptr;
            uint16_t len = 0;
            int16_t oor = 0;
            if (h == nullptr) {
                if (global_dta_hook.fld_get == nullptr)
                    return push(ctx, NREC_EC_BAD_RECORD, fn);
                int16_t l16 = static_cast<int16_t>(kScratch);
                p = global_dta_hook.fld_get(ctx, const_cast<tuple4_desc *>(d), rec, 0,
                                            locator_scratch(), &l16);
                len = static_cast<uint16_t>(l16);
            } else if ((rc = locate_fixed(ctx, d, rec, 0, &p, &len, &oor)) < 0) {
                return push(ctx, rc, fn);
            }
            rc = oid_from_field(rec, l, p, len, v);
        }
        return rc < 0 ? push(ctx, rc, fn) : 0;
    }
    // Both the entry's number and the located fld_no must be ordinary columns, because d->flds is
    // indexed with fld_no below.
    if (!known_column(d, number) || !known_column(d, fld_no))
        return push(ctx, NREC_EC_BAD_RECORD, fn);
    const uint8_t *p = nullptr;
    uint16_t len = 0;
    int16_t oor = 0;
    int32_t rc = 0;
    // The manual path is taken only when the caller asked for it and supplied a manual array; it
    // is refused when fld_scan is unset.
    if (manual_flag == 1 && manual != nullptr) {
        const uint8_t *mp = nullptr;
        uint16_t mlen = 0xFFFF;
        if (global_dta_hook.fld_scan == nullptr)
            return push(ctx, NREC_EC_BAD_RECORD, fn);
        p = tuple4_nrec_get_nth_fld_cyt_manual(ctx, d, rec, fld_no, locator_scratch(), &len, &oor,
                                               &mp, &mlen);
        if ((rc = store_manual(ctx, mo, index, manual, rec, l, mp, mlen)) < 0)
            return push(ctx, rc, fn);
    } else if (h == nullptr || d->flds[fld_no].fixed_off != 0xFFFF) {
        rc = locate_fixed(ctx, d, rec, fld_no, &p, &len, &oor);
    } else {
        rc = locate_scan(ctx, d, rec, fld_no, h->prev_no, h->prev_off, h->prev_w2, &p, &len, &oor,
                         h->off, h->w2);
        *h->kind = 'V';
    }
    // check_located runs only when locating succeeded, so rc keeps the locator's own error
    // otherwise.
    if (rc < 0 || (rc = check_located(rec, l, p, len)) < 0)
        return push(ctx, rc, fn);
    rc = tuple4_fill_fld_data_low(ctx, number, index, values, changed, rec, rec2, mo, d, hint, v, p,
                                  len, oor);
    return rc < 0 ? push(ctx, rc, fn) : 0;
}

} // namespace

int32_t tuple4_fill_fld_data(sess_ctx *ctx, uint16_t number, uint16_t index, dop_data **values,
                             dop_data **changed, dop_data **manual, uint16_t fld_no,
                             const uint8_t *rec, const uint8_t *rec2, rt_memobj *memobj,
                             const tuple4_desc *desc, int64_t hint, int32_t manual_flag)
{
    return fill_one(ctx, number, index, values, changed, manual, fld_no, rec, rec2, memobj, desc,
                    hint, manual_flag, nullptr, kFld);
}

int32_t tuple4_fill_fld_data_with_prev_offset(
    sess_ctx *ctx, uint16_t number, uint16_t index, dop_data **values, dop_data **changed,
    dop_data **manual, uint16_t fld_no, const uint8_t *rec, const uint8_t *rec2, rt_memobj *memobj,
    const tuple4_desc *desc, int64_t hint, int32_t manual_flag, uint16_t prev_no, uint16_t prev_off,
    uint16_t prev_w2, uint16_t *off, uint16_t *w2, char *kind)
{
    // The hint fields are copied into a Hints, whose output pointers let fill_one write back the
    // scan position and kind.
    Hints h{prev_no, prev_off, prev_w2, off, w2, kind};
    return fill_one(ctx, number, index, values, changed, manual, fld_no, rec, rec2, memobj, desc,
                    hint, manual_flag, &h, kHint);
}

// Always uses the scanning locator, with no pseudo, OID or manual handling, so number and fld_no
// must be ordinary columns. The new offset and second word go straight to *off and *w2.
int32_t tuple4_fill_app_fld_data(sess_ctx *ctx, uint16_t number, uint16_t index, dop_data **values,
                                 dop_data **changed, uint16_t fld_no, const uint8_t *rec,
                                 const uint8_t *rec2, rt_memobj *memobj, const tuple4_desc *desc,
                                 int64_t hint, uint16_t prev_no, uint16_t prev_off,
                                 uint16_t prev_w2, uint16_t *off, uint16_t *w2)
{
    constexpr const char *fn = "tuple4_fill_app_fld_data";
    uint32_t l = 0;
    if (int32_t rc = rec_len(rec, desc, &l); rc < 0)
        return push(ctx, rc, fn);
    if (!known_column(desc, number) || !known_column(desc, fld_no))
        return push(ctx, NREC_EC_BAD_RECORD, fn);
    const uint8_t *p = nullptr;
    uint16_t len = 0;
    int16_t oor = 0;
    int32_t rc =
        locate_scan(ctx, desc, rec, fld_no, prev_no, prev_off, prev_w2, &p, &len, &oor, off, w2);
    if (rc < 0 || (rc = check_located(rec, l, p, len)) < 0)
        return push(ctx, rc, fn);
    rc = tuple4_fill_fld_data_low(ctx, number, index, values, changed, rec, rec2, memobj, desc,
                                  hint, values[index], p, len, oor);
    return rc < 0 ? push(ctx, rc, fn) : 0;
}

// The caller supplies the variable offset, and fld_get_var locates the field from it without any
// scan. number must be an ordinary column.
int32_t tuple4_fill_fld_data_by_rec_var_offset(sess_ctx *ctx, uint16_t number, uint16_t index,
                                               dop_data **values, dop_data **changed,
                                               uint16_t fld_no, const uint8_t *rec,
                                               const uint8_t *rec2, rt_memobj *memobj,
                                               const tuple4_desc *desc, int64_t hint,
                                               uint16_t var_off)
{
    constexpr const char *fn = "tuple4_fill_fld_data_by_rec_var_offset";
    uint32_t l = 0;
    if (int32_t rc = rec_len(rec, desc, &l); rc < 0)
        return push(ctx, rc, fn);
    if (!known_column(desc, number) || global_dta_hook.fld_get_var == nullptr)
        return push(ctx, NREC_EC_BAD_RECORD, fn);
    int16_t l16 = static_cast<int16_t>(kScratch), oor = 0;
    const uint8_t *p = global_dta_hook.fld_get_var(ctx, const_cast<tuple4_desc *>(desc), rec,
                                                   fld_no, var_off, &l16, &oor);
    const uint16_t len = static_cast<uint16_t>(l16);
    if (int32_t rc = check_located(rec, l, p, len); rc < 0)
        return push(ctx, rc, fn);
    int32_t rc = tuple4_fill_fld_data_low(ctx, number, index, values, changed, rec, rec2, memobj,
                                          desc, hint, values[index], p, len, oor);
    return rc < 0 ? push(ctx, rc, fn) : 0;
}

/* ---- Whole tuples ---- */

namespace
{

// The object part and the trailer values of a tuple.
int32_t fill_rest(sess_ctx *ctx, rt_memobj *mo, const uint8_t *rec, uint32_t l,
                  const tuple4_desc *d, tuple4 *tu, const int64_t *rowno)
{
    // For object tables, the OID is set when it is stored, and the row info fills the
    // third-from-last value. The second-from-last value takes the trailer fields, and the last
    // takes the rowid.
    if (object_part(d)) {
        uint32_t off = 0;
        if (d->oid_not_stored == 0) {
            if (int32_t rc = object_off(global_dta_hook.oid_off, d, rec, l, TUPLE4_OID_LEN, &off);
                rc < 0)
                return rc;
            tuple4_set_oid_val(tu, rec + off);
        }
        if (int32_t rc = read_rowinfo(ctx, mo, rec, l, d, &tu->values[tu->n_values - 3]->str);
            rc < 0)
            return rc;
    }
    // The second-from-last value cell is read as a tuple4_trx_cell.
    auto *cell = reinterpret_cast<tuple4_trx_cell *>(tu->values[tu->n_values - 2]);
    if (d->trx_trailer != 0) {
        cell->trx_id = get_le48(rec + l - 6);
        // The rollback fields start 13 bytes before the end: one byte, a word with its top bit
        // cleared, and a 16-bit slot. memcpy reads them in machine order without aligned loads.
        const uint8_t *rb = rec + l - 13;
        cell->rb_byte = rb[0];
        uint32_t w;
        memcpy(&w, rb + 1, 4);
        cell->rb_word = w & 0x7FFFFFFFu;
        memcpy(&cell->rb_slot, rb + 5, 2);
    } else {
        // Without the trailer, the last six bytes go to first.
        cell->first = get_le48(rec + l - 6);
    }
    // When present, the extra value replaces first, whichever branch set it.
    if (const uint32_t at = extra_at(l, d); at != 0)
        cell->first = get_le48(rec + at);
    int32_t rc = 0;
    // A row number from the caller takes precedence over the trailer, and the trailer is then not
    // read. rc changes only when trailer_rowid runs.
    uint64_t r = rowno != nullptr ? static_cast<uint64_t>(*rowno) : trailer_rowid(rec, l, d, &rc);
    if (rc < 0)
        return rc;
    set_rowid(tu->values[tu->n_values - 1], r);
    return 0;
}

// numbers == nullptr reads columns 0 to count - 1; otherwise the listed ones. The hint from each
// scanned column is carried to the next, so ascending scans resume rather than restart.
int32_t fill_columns(sess_ctx *ctx, rt_memobj *mo, const uint8_t *rec, const tuple4_desc *d,
                     tuple4 *tu, int32_t manual, int64_t hint, const uint16_t *numbers,
                     uint32_t count)
{
    uint32_t l = 0;
    if (int32_t rc = rec_len(rec, d, &l); rc < 0)
        return rc;
    uint16_t prev_no = kNoPrev, prev_off = 0, prev_w2 = 0;
    dop_data **man = manual == 1 ? tu->manual : nullptr;
    for (uint32_t i = 0; i < count; i++) {
        const uint16_t f = numbers != nullptr ? numbers[i] : static_cast<uint16_t>(i);
        // Pseudo numbers are not accepted in this loop.
        if (f >= d->n_flds)
            return NREC_EC_BAD_RECORD;
        // A value read before into this tuple gives back its bytes first:
        // the decoder takes new ones for every long string.
        if (tu->block_flag == TUPLE4_BLOCK_OWNED && d->ownership != TUPLE4_OWNERSHIP_MARKER &&
            is_str(d->flds[f].type.type) && tu->values[f]->str.len > NSTR_INLINE_MAX)
            nstr_clear(ctx, mo, &tu->values[f]->str);
        uint16_t off = 0, w2 = 0;
        char kind = 'F';
        // A column before the last scanned one starts a fresh scan.
        const uint16_t from = prev_no != kNoPrev && f > prev_no ? prev_no : kNoPrev;
        int32_t rc;
        if (man == nullptr) {
            // The common case, an ordinary column without manual data,
            // straight to its locator and the decoder.
            const uint8_t *p = nullptr;
            uint16_t len = 0;
            int16_t oor = 0;
            if (d->flds[f].fixed_off != 0xFFFF) {
                rc = locate_fixed(ctx, d, rec, f, &p, &len, &oor);
            } else {
                rc =
                    locate_scan(ctx, d, rec, f, from, prev_off, prev_w2, &p, &len, &oor, &off, &w2);
                kind = 'V';
            }
            if (rc >= 0)
                rc = check_located(rec, l, p, len);
            // Errors from this fast path are pushed under the hint reader's name.
            if (rc < 0)
                return push(ctx, rc, kHint);
            // Tuple cells are indexed by column number, so index and number are both f.
            rc = decode_low(ctx, f, f, tu->values, tu->changed, rec, mo, d, hint, tu->values[f], p,
                            len, oor);
            if (rc < 0)
                return push(ctx, rc, kHint);
        } else {
            // Passing l lets fill_one skip checking the length again.
            Hints h{from, prev_off, prev_w2, &off, &w2, &kind};
            rc = fill_one(ctx, f, f, tu->values, tu->changed, man, f, rec, rec, mo, d, hint, manual,
                          &h, kHint, l);
            if (rc < 0)
                return rc;
        }
        // Only scanned columns move the hint; a fixed column leaves the last scan's position for
        // the next one.
        if (kind == 'V') {
            prev_no = f;
            prev_off = off;
            prev_w2 = w2;
        }
        // Only whole-tuple reads (numbers null) make this extra LOB call, and only when the
        // session's lob_read_mode is 2 and the hook is set.
        if (numbers == nullptr && is_lob(d->flds[f].type.type) && ctx != nullptr &&
            ctx->ini_sess != nullptr && ctx->ini_sess->lob_read_mode == 2 &&
            global_dta_hook.lob_read_note2 != nullptr)
            global_dta_hook.lob_read_note2(ctx, tu->values[f], d->flds[f].type.type);
    }
    return 0;
}

} // namespace

// The manual array is created before fill_columns, which takes tu->manual when manual is 1.
// Trailer values follow the columns, and -1 means no hint is passed to LOB notes.
int32_t tuple4_from_nrec_with_space_low(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *rec,
                                        const tuple4_desc *desc, tuple4 *tuple, int32_t manual)
{
    constexpr const char *fn = "tuple4_from_nrec_with_space_low";
    uint32_t l = 0;
    if (int32_t rc = rec_len(rec, desc, &l); rc < 0)
        return push(ctx, rc, fn);
    if (manual == 1) {
        if (int32_t rc = tuple4_cyt_manual_create(ctx, memobj, tuple); rc < 0)
            return push(ctx, rc, fn);
    }
    int32_t rc = fill_columns(ctx, memobj, rec, desc, tuple, manual, -1, nullptr, desc->n_flds);
    if (rc >= 0)
        rc = fill_rest(ctx, memobj, rec, l, desc, tuple, nullptr);
    return rc < 0 ? push(ctx, rc, fn) : 0;
}

// The same read without manual data.
int32_t tuple4_from_nrec_with_space(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *rec,
                                    const tuple4_desc *desc, tuple4 *tuple)
{
    return tuple4_from_nrec_with_space_low(ctx, memobj, rec, desc, tuple, 0);
}

// status may be null; the local dummy then absorbs the writes. Any failure after creation frees
// the tuple, so the caller gets either a whole tuple or null.
tuple4 *tuple4_from_nrec(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *rec,
                         const tuple4_desc *desc, int32_t *status)
{
    int32_t dummy = 0;
    int32_t &st = status != nullptr ? *status : dummy;
    st = 0;
    uint32_t l = 0;
    if (int32_t rc = rec_len(rec, desc, &l); rc < 0) {
        st = push(ctx, rc, "tuple4_from_nrec");
        return nullptr;
    }
    tuple4 *tu = tuple4_space_create(ctx, memobj, desc);
    if (tu == nullptr) {
        // An allocation failure is reported in status without being pushed.
        st = kNoMemory;
        return nullptr;
    }
    int32_t rc = fill_columns(ctx, memobj, rec, desc, tu, 0, -1, nullptr, desc->n_flds);
    if (rc >= 0)
        rc = fill_rest(ctx, memobj, rec, l, desc, tu, nullptr);
    if (rc < 0) {
        st = push(ctx, rc, "tuple4_from_nrec");
        tuple4_free(ctx, memobj, tu, desc);
        return nullptr;
    }
    return tu;
}

// rowno serves as the LOB-note hint and as the tuple's rowid, replacing the trailer's. Manual data
// is read when the descriptor's manual_cipher is 1. A failed allocation returns null without a
// push.
tuple4 *tuple4_from_nrec_with_rowid(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *rec,
                                    const tuple4_desc *desc, int64_t rowno)
{
    constexpr const char *fn = "tuple4_from_nrec_with_rowid";
    uint32_t l = 0;
    if (int32_t rc = rec_len(rec, desc, &l); rc < 0) {
        push(ctx, rc, fn);
        return nullptr;
    }
    tuple4 *tu = tuple4_space_create(ctx, memobj, desc);
    if (tu == nullptr)
        return nullptr;
    const int32_t manual = desc->manual_cipher == 1 ? 1 : 0;
    int32_t rc = manual == 1 ? tuple4_cyt_manual_create(ctx, memobj, tu) : 0;
    if (rc >= 0)
        rc = fill_columns(ctx, memobj, rec, desc, tu, manual, rowno, nullptr, desc->n_flds);
    if (rc >= 0)
        rc = fill_rest(ctx, memobj, rec, l, desc, tu, &rowno);
    if (rc < 0) {
        push(ctx, rc, fn);
        tuple4_free(ctx, memobj, tu, desc);
        return nullptr;
    }
    return tu;
}

// Only the count listed columns are read, but all trailer values are still filled. Manual data is
// never read here.
int32_t tuple4_part_from_nrec_with_space(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *rec,
                                         const tuple4_desc *desc, tuple4 *tuple, uint16_t count,
                                         const uint16_t *numbers)
{
    constexpr const char *fn = "tuple4_part_from_nrec_with_space";
    uint32_t l = 0;
    if (int32_t rc = rec_len(rec, desc, &l); rc < 0)
        return push(ctx, rc, fn);
    int32_t rc = fill_columns(ctx, memobj, rec, desc, tuple, 0, -1, numbers, count);
    if (rc >= 0)
        rc = fill_rest(ctx, memobj, rec, l, desc, tuple, nullptr);
    return rc < 0 ? push(ctx, rc, fn) : 0;
}

/* ---- Fill infos ---- */

namespace
{

// The fill info's previous contents are freed first, then each of its fi->n columns is read into
// slot i.
int32_t fill_info(sess_ctx *ctx, tuple4_fillinfo *fi, const uint8_t *rec, const uint8_t *rec2,
                  rt_memobj *mo, const tuple4_desc *d, int32_t manual, const int16_t *list,
                  uint32_t count, const char *fn)
{
    uint32_t l = 0;
    if (int32_t rc = rec_len(rec, d, &l); rc < 0)
        return push(ctx, rc, fn);
    tuple4_fillinfo_free_ex_no_desc(ctx, mo, fi);
    dop_data **man = manual == 1 ? fi->manual : nullptr;
    uint16_t prev_no = kNoPrev, prev_off = 0, prev_w2 = 0;
    for (uint16_t i = 0; i < fi->n; i++) {
        const uint16_t c = fi->cols[i];
        int32_t rc;
        // In list mode, every column goes through the plain reader, and those for which
        // tuple4_exec_colid_exist_slct gives non-zero are skipped.
        if (list != nullptr) {
            if (tuple4_exec_colid_exist_slct(list, count, c) != 0)
                continue;
            rc = tuple4_fill_fld_data(ctx, c, i, fi->values, fi->changed, man, c, rec, rec2, mo, d,
                                      -1, manual);
        } else {
            // A record without a stored OID has none to read, so that entry is left empty.
            if (c == TUPLE4_FLD_OID && d->oid_not_stored != 0)
                continue;
            // A column after the last scanned one goes through the hint reader. An earlier or
            // repeated column goes through the plain reader, which never scans.
            if (prev_no == kNoPrev || c > prev_no) {
                uint16_t off = 0, w2 = 0;
                char kind = 'F';
                rc = tuple4_fill_fld_data_with_prev_offset(ctx, c, i, fi->values, fi->changed, man,
                                                           c, rec, rec2, mo, d, -1, manual, prev_no,
                                                           prev_off, prev_w2, &off, &w2, &kind);
                if (rc >= 0 && kind == 'V') {
                    prev_no = c;
                    prev_off = off;
                    prev_w2 = w2;
                }
            } else {
                rc = tuple4_fill_fld_data(ctx, c, i, fi->values, fi->changed, man, c, rec, rec2, mo,
                                          d, -1, manual);
            }
        }
        if (rc < 0)
            return push(ctx, rc, fn);
    }
    // When fi->remember is 1, the record's rec_extra value is kept in fi->remembered, and a
    // missing hook is an error.
    if (fi->remember == 1) {
        if (global_dta_hook.rec_extra == nullptr)
            return push(ctx, NREC_EC_BAD_RECORD, fn);
        fi->remembered = global_dta_hook.rec_extra(const_cast<tuple4_desc *>(d), rec, 0);
    }
    return 0;
}

} // namespace

int32_t tuple4_fill_data_low(sess_ctx *ctx, void *, tuple4_fillinfo *fi, const uint8_t *rec,
                             const uint8_t *rec2, rt_memobj *memobj, const tuple4_desc *desc,
                             int32_t manual)
{
    return fill_info(ctx, fi, rec, rec2, memobj, desc, manual, nullptr, 0, "tuple4_fill_data_low");
}

int32_t tuple4_fill_data(sess_ctx *ctx, void *ignored, tuple4_fillinfo *fi, const uint8_t *rec,
                         const uint8_t *rec2, rt_memobj *memobj, const tuple4_desc *desc)
{
    // Manual data is read only when the descriptor's manual_cipher is 1 and the fill info has a
    // manual array.
    return tuple4_fill_data_low(ctx, ignored, fi, rec, rec2, memobj, desc,
                                desc->manual_cipher == 1 && fi->manual != nullptr ? 1 : 0);
}

int32_t tuple4_fill_data_low_by_slct(sess_ctx *ctx, void *, tuple4_fillinfo *fi, const uint8_t *rec,
                                     const uint8_t *rec2, rt_memobj *memobj,
                                     const tuple4_desc *desc, const int16_t *list, uint32_t count,
                                     int32_t manual)
{
    // A null list is replaced with an empty one (count 0). fill_info therefore still takes the
    // list path, reading every column through the plain reader with nothing skipped by the list
    // test.
    static const int16_t kNone[1] = {0};
    return fill_info(ctx, fi, rec, rec2, memobj, desc, manual, list != nullptr ? list : kNone,
                     list != nullptr ? count : 0, "tuple4_fill_data_low_by_slct");
}

int32_t tuple4_fill_data_by_slct(sess_ctx *ctx, void *ignored, tuple4_fillinfo *fi,
                                 const uint8_t *rec, const uint8_t *rec2, rt_memobj *memobj,
                                 const tuple4_desc *desc, const int16_t *list, uint32_t count)
{
    // Manual data is chosen by the same rule as in tuple4_fill_data.
    return tuple4_fill_data_low_by_slct(ctx, ignored, fi, rec, rec2, memobj, desc, list, count,
                                        desc->manual_cipher == 1 && fi->manual != nullptr ? 1 : 0);
}
