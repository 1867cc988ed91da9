// Fuzz target of the keys read from stored records: a stored record,
// damaged as the engine likes, read into index keys and a temporary key, its
// key columns located by the tests' record parser. Byte 0 picks the
// descriptor's trailer and extra-integer flags, byte 1 the stored count,
// which column the locators send out of row and the key list; the rest is
// the record, lying in a page-sized block as records do. Whatever is read
// must be given back whole, and a key read must compare equal to itself.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "nrec_host.h"
#include "wv/nrec.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"
#include "wv/tuple4_key.h"
#include "wv/tuple4_key_cmp.h"

namespace
{

int64_t g_live = 0;

void *alloc(sess_ctx *, void *, uint64_t len, const char *, uint32_t)
{
    void *p = malloc(len);
    if (p != nullptr)
        g_live++;
    return p;
}

int32_t release(sess_ctx *, void *, void *p)
{
    if (p != nullptr)
        g_live--;
    free(p);
    return 0;
}

ntype ty(uint16_t code, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    t.prec = prec;
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0], pick = data[1];
    static const ntype types[] = {ty(7),       ty(2, 20), ty(9, 10, 2),  ty(0, 3),
                                  ty(18, 100), ty(8),     ty(12, 0x8000)};
    constexpr uint16_t n = sizeof types / sizeof types[0];
    tuple4_fld_desc flds[n]{};
    uint16_t pos[n];
    for (uint16_t i = 0; i < n; i++) {
        flds[i].type = types[i];
        flds[i].rec_pos = i;
        flds[i].fixed_off = 0xFFFF;
        flds[i].dflt_len = -2;
        pos[i] = i;
    }
    flds[0].fixed_off = 0;
    // Key lists in and out of field order, with a BLOB column (no
    // comparator) in one of them.
    static const tuple4_key_fld_ref lists[4][4] = {
        {{'A', 0, 1}, {'D', 0, 0}, {'A', 0, 5}, {'A', 0, 4}},
        {{'A', 0, 0}, {'A', 0, 2}, {'D', 0, 3}, {'A', 0, 6}},
        {{'D', 0, 5}, {'A', 0, 4}, {'A', 0, 1}, {'A', 0, 0}},
        {{'A', 0, 3}, {'A', 0, 3}, {'A', 0, 2}, {'D', 0, 1}},
    };
    tuple4_desc d{};
    d.n_flds = n;
    d.n_stored = static_cast<uint16_t>(n - (pick & 3));
    d.flds = flds;
    d.pos_map = pos;
    d.trx_trailer = flags & 1;
    d.rowid_not_stored = (flags >> 1) & 1;
    d.extra_value = (flags >> 2) & 1;
    d.empty_rollback = (flags >> 3) & 1;
    d.index_rec = (flags >> 4) & 1;
    d.key_not_null = (flags >> 5) & 1;
    d.per_rec_extra_int = flags >> 7;
    d.n_key_flds = static_cast<uint16_t>(1 + ((flags >> 6) & 1) * 3);
    d.key_flds = const_cast<tuple4_key_fld_ref *>(lists[(pick >> 6) & 3]);

    nrectest::RecordHost host;
    host.desc = &d;
    const dta_hook saved = global_dta_hook;
    nrectest::RecordHost::install();
    if ((pick >> 2) & 1)
        host.out_of_row.insert(static_cast<uint16_t>((pick >> 3) % n));

    // The record lies at the start of a page-sized block: its length word
    // can name no byte outside the block.
    std::vector<uint8_t> page(NREC_LEN_MAX + 1, 0);
    memcpy(page.data(), data + 2, std::min(size - 2, page.size()));
    const uint8_t *rec = page.data();

    rt_memobj mo{};
    mo.alloc = &alloc;
    mo.free = &release;
    mo.src = &mo;
    mo.kind = RT_MEMOBJ_POOL;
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
    global_dta_hook = saved;
    FUZZ_CHECK(g_live == 0, "%lld blocks left", static_cast<long long>(g_live));
    return 0;
}
