// Keys read from stored records: each key column located by the host's
// locators and decoded into the key's own nodes, the extra integer from the
// host, the ROWID from the record's trailer.
#include <vector>

#include "base/codec.h"
#include "dta/tuple4_internal.h"
#include "wv/dop_life.h"
#include "wv/dta_var.h"
#include "wv/tuple4_key.h"

using namespace wv::tuple4i;

namespace
{

constexpr uint16_t kNoPrev = 0xFFFE;

uint32_t key_columns(const tuple4_key *k)
{
    const uint32_t pseudo = 1u + (k->extra_int == 1 ? 1u : 0u);
    return k->n_flds > pseudo ? k->n_flds - pseudo : 0;
}

// The 48-bit row number at L-6 (index records), L-19 (records with the
// transaction trailer) or L-12, read inside the record's own length.
int32_t record_rowid(const uint8_t *rec, const tuple4_desc *d, int64_t *rowno)
{
    if (rec == nullptr)
        return NREC_EC_BAD_RECORD;
    wv::ByteReader head(rec, 2);
    const uint32_t l = head.u16be() & 0x7FFFu;
    const uint32_t back = d->index_rec != 0 ? 6 : d->trx_trailer != 0 ? 19 : 12;
    if (head.failed() || l < back + 2)
        return NREC_EC_BAD_RECORD;
    wv::ByteReader r(rec, l);
    r.skip(l - back);
    const uint64_t lo = r.u32le();
    const uint64_t hi = r.u16le();
    if (r.failed())
        return NREC_EC_BAD_RECORD;
    *rowno = static_cast<int64_t>(lo | hi << 32);
    return 0;
}

// Decodes the key columns of desc into values[0..k-1], then the extra
// integer (when extra is given) and the ROWID; the first failure is pushed
// with fn and returned, earlier fields keeping their values.
int32_t fill(sess_ctx *ctx, rt_memobj *mo, const uint8_t *rec, const tuple4_desc *d,
             dop_data *const *values, dop_data *extra, dop_data *rowid, const char *fn)
{
    std::vector<dop_data *> vals(values, values + d->n_key_flds);
    std::vector<dop_data *> changed = vals;
    uint16_t prev_no = kNoPrev, prev_off = 0, prev_w2 = 0;
    for (uint32_t i = 0; i < d->n_key_flds; i++) {
        const uint16_t f = d->key_flds[i].fld_no;
        if (f >= d->n_flds || vals[i] == nullptr)
            return push(ctx, TUPLE4_KEY_EC_TYPE, fn);
        // A column before the last scanned one starts a fresh scan.
        const uint16_t from = prev_no != kNoPrev && f > prev_no ? prev_no : kNoPrev;
        uint16_t off = 0, w2 = 0;
        char kind = 'F';
        int32_t rc = tuple4_fill_fld_data_with_prev_offset(
            ctx, f, static_cast<uint16_t>(i), vals.data(), changed.data(), nullptr, f, rec, rec, mo,
            d, -1, 0, from, prev_off, prev_w2, &off, &w2, &kind);
        // An out-of-row field leaves its stored bytes as a changed value: the
        // key keeps only the decoded value.
        if (changed[i] != vals[i]) {
            dop_data_free(ctx, mo, changed[i], NTYPE_VARBINARY);
            changed[i] = vals[i];
        }
        if (rc < 0)
            return push(ctx, rc, fn);
        if (kind == 'V' && (prev_no == kNoPrev || f > prev_no)) {
            prev_no = f;
            prev_off = off;
            prev_w2 = w2;
        }
    }
    if (extra != nullptr) {
        if (global_dta_hook.rec_extra == nullptr)
            return push(ctx, NREC_EC_BAD_RECORD, fn);
        extra->i4.flag = DOP_FLAG_VALUE;
        extra->i4.v = global_dta_hook.rec_extra(const_cast<tuple4_desc *>(d), rec, 0);
    }
    int64_t rowno = 0;
    if (int32_t rc = record_rowid(rec, d, &rowno); rc < 0)
        return push(ctx, rc, fn);
    rowid->rowid = {DOP_FLAG_VALUE, 0, 0, rowno};
    return 0;
}

std::vector<dop_data *> primaries(const tuple4_key *k, uint32_t n)
{
    std::vector<dop_data *> v(n);
    for (uint32_t i = 0; i < n; i++)
        v[i] = k->flds[i].value;
    return v;
}

} // namespace

int32_t tuple4_key_from_nrec_with_space(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *rec,
                                        tuple4_key *key, const tuple4_desc *desc)
{
    const char *fn = "tuple4_key_from_nrec";
    if (key == nullptr || desc == nullptr || key_columns(key) != desc->n_key_flds ||
        key->own_values != 1)
        return push(ctx, TUPLE4_KEY_EC_TYPE, fn);
    const std::vector<dop_data *> v = primaries(key, desc->n_key_flds);
    return fill(ctx, memobj, rec, desc, v.data(),
                key->extra_int == 1 ? key->flds[key->n_flds - 2].value : nullptr,
                key->flds[key->n_flds - 1].value, fn);
}

tuple4_key *tuple4_key_from_nrec(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *rec,
                                 const tuple4_desc *desc)
{
    tuple4_key *k = tuple4_key_space_create_with_flinfo(ctx, memobj, desc, "dta/tuple4", __LINE__);
    if (k == nullptr)
        return nullptr;
    if (tuple4_key_from_nrec_with_space(ctx, memobj, rec, k, desc) < 0) {
        tuple4_key_free(ctx, memobj, k, desc);
        return nullptr;
    }
    return k;
}

int32_t tuple4_tmp_key_from_nrec(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *rec,
                                 const tuple4_desc *desc, tuple4_key_fld *entries,
                                 int32_t with_extra)
{
    if (desc == nullptr || entries == nullptr)
        return push(ctx, TUPLE4_KEY_EC_TYPE, "tuple4_tmp_key_from_nrec");
    std::vector<dop_data *> v(desc->n_key_flds);
    for (uint32_t i = 0; i < desc->n_key_flds; i++)
        v[i] = entries[i].value;
    const uint32_t next = desc->n_key_flds;
    dop_data *extra = with_extra != 0 ? entries[next].value : nullptr;
    dop_data *rowid = entries[next + (with_extra != 0 ? 1 : 0)].value;
    if (rowid == nullptr || (with_extra != 0 && extra == nullptr))
        return push(ctx, TUPLE4_KEY_EC_TYPE, "tuple4_tmp_key_from_nrec");
    return fill(ctx, memobj, rec, desc, v.data(), extra, rowid, "tuple4_tmp_key_from_nrec");
}
