// Fuzz target of the keys read from stored records: a stored record,
// damaged as the engine likes, read into index keys and a temporary key, its
// key columns located by the tests' record parser. Byte 0 picks the
// descriptor's trailer and extra-integer flags, byte 1 the stored count,
// which column the locators send out of row and the key list; the rest is
// the record, lying in a page-sized block as records do. Whatever is read
// must be given back whole, and a key read must compare equal to itself.
#include <vector>

#include "fuzz_check.h"
#include "nrec_fuzz.h"
#include "wv/tuple4_key.h"
#include "wv/tuple4_key_cmp.h"

using namespace nrecfuzz;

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

    const std::vector<uint8_t> page = page_of(data + 2, size - 2);
    const uint8_t *rec = page.data();
    Host host(&d, pick);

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
    return 0;
}
