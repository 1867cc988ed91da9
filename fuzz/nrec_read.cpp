// Fuzz target of the record readers: a stored record, damaged as the engine
// likes, read into a tuple and into fill infos, its ordinary columns located
// by the tests' record parser. Byte 0 picks the descriptor's trailer and
// object flags, byte 1 the stored count and which column the locators send
// out of row; the rest is the record, lying in a page-sized block as records
// do. Whatever is read must be given back whole.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "nrec_host.h"
#include "wv/dop_life.h"
#include "wv/nrec.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"
#include "wv/tuple4.h"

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
    tuple4_desc d{};
    d.n_flds = n;
    d.n_stored = static_cast<uint16_t>(n - (pick & 3));
    d.flds = flds;
    d.pos_map = pos;
    d.trx_trailer = flags & 1;
    d.rowid_not_stored = (flags >> 1) & 1;
    d.extra_value = (flags >> 2) & 1;
    d.empty_rollback = (flags >> 3) & 1;
    d.object_table = (flags >> 4) & 1;
    d.oid_not_stored = (flags >> 5) & 1;
    d.changed_values = (flags >> 6) & 1;
    d.per_rec_extra_int = flags >> 7;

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

    int32_t st = 0;
    tuple4 *t = tuple4_from_nrec(&ctx, &mo, rec, &d, &st);
    FUZZ_CHECK((t == nullptr) == (st != 0), "status %d", st);
    if (t != nullptr) {
        // Read again into the same tuple, then a part of it.
        tuple4_from_nrec_with_space(&ctx, &mo, rec, &d, t);
        const uint16_t some[] = {4, 1};
        tuple4_part_from_nrec_with_space(&ctx, &mo, rec, &d, t, 2, some);
        tuple4_free(&ctx, &mo, t, &d);
    }
    static const uint16_t cols[] = {1,      0,      0xffff, 0xfffe, 0xfffd, 0xfff3, 0xfff2,
                                    0xfff1, 0xffe6, 4,      2,      6,      3};
    tuple4_fillinfo *fi = tuple4_fillinfo_space_create(&ctx, &mo, &d, cols, 13);
    FUZZ_CHECK(fi != nullptr, "no fill info");
    tuple4_fill_data(&ctx, nullptr, fi, rec, rec, &mo, &d);
    const int16_t skip[] = {2};
    tuple4_fill_data_by_slct(&ctx, nullptr, fi, rec, rec, &mo, &d, skip, 1);
    tuple4_fillinfo_free(&ctx, &mo, fi, &d);
    global_dta_hook = saved;
    FUZZ_CHECK(g_live == 0, "%lld blocks left", static_cast<long long>(g_live));
    return 0;
}
