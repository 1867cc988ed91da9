// Fuzz target of the packed-item readers: the new-batch reader and the
// append, each in the plain and the extended form. Input: a selector byte
// (bit 0 extended, bit 1 append the item to a batch read from itself), then
// the item. As the call interface does, the item's total length is checked
// against the bytes held before a reader sees it. Promises: no read past the
// item, every block given back, no request above the frame limit, and a
// batch's rows read back through its accessors.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "wv/bdta3.h"
#include "wv/cpr.h"
#include "wv/rt_memobj.h"

namespace
{

struct Counter {
    int64_t live = 0;
    uint64_t largest = 0;
};
Counter g_counter;

void *count_alloc(sess_ctx *, void *src, uint64_t len, const char *, uint32_t)
{
    auto *c = static_cast<Counter *>(src);
    if (len > c->largest)
        c->largest = len;
    if (len > (1ull << 30))
        return nullptr;
    void *p = malloc(len > 0 ? len : 1);
    if (p != nullptr)
        c->live++;
    return p;
}

int32_t count_free(sess_ctx *, void *src, void *p)
{
    static_cast<Counter *>(src)->live--;
    free(p);
    return 0;
}

void read_back(bdta3 *b, rt_memobj *mo)
{
    for (uint16_t c = 0; c < b->n_cols; c++) {
        const bdta3_col *s = &b->cols[c];
        if (s->data == nullptr || s->data->get == nullptr)
            continue;
        for (uint32_t r = 0; r < b->n_rows; r++) {
            dop_data v;
            memset(&v, 0, sizeof v);
            if (s->data->get == bdta3_get_str) {
                bdta3_get_str2(s, r, &v);
                volatile uint32_t sum = 0;
                if (!DOP_IS_NULL(v.str.flag))
                    for (uint32_t i = 0; i < v.str.len; i++)
                        sum = sum + static_cast<uint8_t>(v.str.data[i]);
            } else if (s->data->get != bdta3_get_dec) {
                s->data->get(nullptr, mo, s, r, &v);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        cpr_dll_init(CPR_LOAD_ZLIB);
        return true;
    }();
    (void)ready;
    if (size < 1 + BDTA3_PACK_HEAD_LEN)
        return 0;
    const int32_t extended = data[0] & 1;
    const bool append = (data[0] & 2) != 0;
    size_t n = size - 1;
    uint32_t total;
    memcpy(&total, data + 1 + 6, 4);
    if (total > n || total < BDTA3_PACK_HEAD_LEN)
        return 0;
    // An exact copy of the item: a read past its end is a sanitizer report.
    std::vector<uint8_t> item(data + 1, data + 1 + total);

    rt_memobj mo{};
    mo.alloc = count_alloc;
    mo.free = count_free;
    mo.src = &g_counter;
    mo.kind = RT_MEMOBJ_POOL;
    g_counter = Counter{};

    int32_t code = 0;
    uint32_t rows = static_cast<uint32_t>(bdta3_unpack_n_rows(item.data()));
    uint32_t capacity = append && rows <= 32767 ? rows * 2 : 0;
    bdta3 *b = bdta3_unpack_low(nullptr, &mo, item.data(), capacity, extended, &code);
    FUZZ_CHECK(b == nullptr || code == 0, "a batch with code %d", code);
    FUZZ_CHECK(code <= 0, "code %d", code);
    if (b != nullptr) {
        FUZZ_CHECK(b->n_rows == rows, "rows %u of %u", b->n_rows, rows);
        if (append) {
            int32_t rc = bdta3_unpack_with_bdta_low(nullptr, &mo, b, item.data(), b->n_rows, 0,
                                                    capacity, extended);
            FUZZ_CHECK(rc <= 0, "append %d", rc);
            FUZZ_CHECK(b->n_rows == (rc == 0 ? 2 * rows : rows), "rows %u after %d", b->n_rows, rc);
        }
        read_back(b, &mo);
        bdta3_free2(nullptr, &mo, b);
    }
    FUZZ_CHECK(g_counter.live == 0, "%lld blocks left", static_cast<long long>(g_counter.live));
    FUZZ_CHECK(g_counter.largest <= BDTA3_MAX_ALLOC_BYTES, "request %llu",
               static_cast<unsigned long long>(g_counter.largest));
    return 0;
}
