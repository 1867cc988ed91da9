// Fuzz target of the record readers: a stored record, damaged as the engine
// likes, read into a tuple and into fill infos, its ordinary columns located
// by the tests' record parser. Byte 0 picks the descriptor's trailer and
// object flags, byte 1 the stored count and which column the locators send
// out of row; the rest is the record, lying in a page-sized block as records
// do. Whatever is read must be given back whole.
#include <vector>

#include "fuzz_check.h"
#include "fuzz_mem.h"
#include "nrec_fuzz.h"
#include "wv/dop_life.h"
#include "wv/tuple4.h"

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
    tuple4_desc d{};
    common_desc(&d, &f, flags, pick);
    d.object_table = (flags >> 4) & 1;
    d.oid_not_stored = (flags >> 5) & 1;
    d.changed_values = (flags >> 6) & 1;

    const std::vector<uint8_t> &page = page_of(data + 2, size - 2);
    const uint8_t *rec = page.data();
    Host host(&d, pick, rec);

    rt_memobj mo;
    counting_memobj(&mo);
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
    FUZZ_CHECK(g_live == 0, "%lld blocks left", static_cast<long long>(g_live));
    return 0;
}
