// Fuzz target of the keys read from stored records: a stored record,
// damaged as the engine likes, read into index keys and a temporary key, its
// key columns located by the tests' record parser. Byte 0 picks the
// descriptor's trailer and extra-integer flags, byte 1 the stored count,
// which column the locators send out of row and the key list; the rest is
// the record, lying in a page-sized block as records do. The same record is
// also read as a base-table record into a secondary-index key (its list from
// the key list, the object id among it, and now and then a column of
// another shape than the key's, which must be refused), as an index record
// into a key of the columns after its own, and sized as an inner record.
// Whatever is read must be given back whole, and a key read must compare
// equal to itself.
#include <algorithm>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_mem.h"
#include "nrec_fuzz.h"
#include "wv/tuple4_key.h"
#include "wv/tuple4_key_cmp.h"

using namespace nrecfuzz;

// The test parser's tables of a long record grow past 128 KiB: fresh
// mappings under ASan for each input, faulted in page by page.
FUZZ_MEM_BIG_NEW()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0], pick = data[1];
    Fields f;
    // Key lists in and out of field order, with a BLOB column (no
    // comparator) in one of them.
    static const tuple4_key_fld_ref lists[4][4] = {
        {{'A', 0, 1}, {'D', 0, 0}, {'A', 0, 5}, {'A', 0, 4}},
        {{'A', 0, 0}, {'A', 0, 2}, {'D', 0, 3}, {'A', 0, 6}},
        {{'D', 0, 5}, {'A', 0, 4}, {'A', 0, 1}, {'A', 0, 0}},
        {{'A', 0, 3}, {'A', 0, 3}, {'A', 0, 2}, {'D', 0, 1}},
    };
    tuple4_desc d{};
    common_desc(&d, &f, flags, pick);
    d.index_rec = (flags >> 4) & 1;
    d.key_not_null = (flags >> 5) & 1;
    d.n_key_flds = static_cast<uint16_t>(1 + ((flags >> 6) & 1) * 3);
    d.key_flds = const_cast<tuple4_key_fld_ref *>(lists[(pick >> 6) & 3]);

    const std::vector<uint8_t> &page = page_of(data + 2, size - 2);
    const uint8_t *rec = page.data();
    Host host(&d, pick, rec);

    rt_memobj mo;
    counting_memobj(&mo);
    sess_ctx ctx{};

    tuple4_key *k = tuple4_key_from_nrec(&ctx, &mo, rec, &d);
    if (k != nullptr) {
        FUZZ_CHECK(tuple4_key_cmp(&ctx, k, k) == 0 || tuple4_key_has_null_or_maxmin(k) == 1,
                   "a key read differs from itself");
        // Read again into the same key, and as its temporary key.
        tuple4_key_from_nrec_with_space(&ctx, &mo, rec, k, &d);
        if (tuple4_tmp_key_from_nrec(&ctx, &mo, rec, &d, k->flds2, k->extra_int) == 0)
            FUZZ_CHECK(tuple4_key_cmp_tmp_key(&ctx, k) == 0 ||
                           tuple4_key_has_null_or_maxmin(k) == 1,
                       "a temporary key differs from its key");
        tuple4_key_free(&ctx, &mo, k, &d);
    }
    FUZZ_CHECK(g_live == 0, "%lld blocks left", static_cast<long long>(g_live));

    // A secondary index over the base columns the key list names, the
    // first one (bit 5 of pick) replaced by the object id; bit 4 lays its
    // first column out as INTEGER whatever the base column is.
    const uint32_t n = d.n_key_flds;
    tuple4_fld_desc ix_flds[4]{};
    tuple4_key_fld_ref ix_refs[4]{};
    tuple4_index_col cols[4]{};
    for (uint32_t i = 0; i < n; i++) {
        uint16_t no = d.key_flds[i].fld_no;
        if (i == 0 && ((pick >> 5) & 1))
            no = TUPLE4_FLD_OID;
        ix_flds[i].type = no == TUPLE4_FLD_OID ? ty(18, 16) : f.flds[no].type;
        if (i == 0 && ((pick >> 4) & 1))
            ix_flds[i].type = ty(7);
        ix_flds[i].fixed_off = 0xFFFF;
        ix_refs[i] = {d.key_flds[i].order, 0, static_cast<uint16_t>(i)};
        cols[i] = {i + 1 < n ? &cols[i + 1] : nullptr, no};
    }
    tuple4_desc ixd{};
    ixd.n_flds = ixd.n_stored = static_cast<uint16_t>(n);
    ixd.flds = ix_flds;
    ixd.n_key_flds = static_cast<uint16_t>(n);
    ixd.key_flds = ix_refs;
    ixd.per_rec_extra_int = d.per_rec_extra_int;
    const tuple4_index index{&cols[0], 5, 0};
    tuple4_key *sk = tuple4_key_space_create_with_flinfo(&ctx, &mo, &ixd, "fuzz", 1);
    if (sk != nullptr) {
        if (tuple4_key_sec_from_nrec(&ctx, &mo, sk, rec, &d, &index) == 0)
            FUZZ_CHECK(tuple4_key_cmp(&ctx, sk, sk) == 0 || tuple4_key_has_null_or_maxmin(sk) == 1,
                       "a secondary key differs from itself");
        tuple4_key_free(&ctx, &mo, sk, &ixd);
    }
    FUZZ_CHECK(g_live == 0, "%lld blocks left after the secondary key",
               static_cast<long long>(g_live));

    // The record as an index record: its first own key columns, then the
    // base key's columns (the fields after them) read into a key of these.
    tuple4_desc sec = d;
    sec.n_key_flds = static_cast<uint16_t>(1 + (pick & 1));
    tuple4_key_fld_ref pk_refs[4]{};
    const uint32_t pk_n = std::min<uint32_t>(n, Fields::n - sec.n_key_flds);
    for (uint32_t i = 0; i < pk_n; i++)
        pk_refs[i] = {'A', 0, static_cast<uint16_t>(sec.n_key_flds + i)};
    tuple4_desc pk = d;
    pk.n_key_flds = static_cast<uint16_t>(pk_n);
    pk.key_flds = pk_refs;
    pk.per_rec_extra_int = 0;
    tuple4_key *pkk = tuple4_key_space_create_with_flinfo(&ctx, &mo, &pk, "fuzz", 1);
    if (pkk != nullptr) {
        tuple4_key_from_sec_nrec(&ctx, &mo, pkk, rec, &sec, &pk);
        tuple4_key_free(&ctx, &mo, pkk, &pk);
    }
    FUZZ_CHECK(g_live == 0, "%lld blocks left after the index record",
               static_cast<long long>(g_live));

    const int32_t inner = tuple4_inner_rec_len_by_nrec(&ctx, rec, &d);
    FUZZ_CHECK(inner < 0 || inner >= 24, "an inner record of %d bytes", inner);
    return 0;
}
