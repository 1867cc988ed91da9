// Fuzz target of the adaptive-form readers: the new-batch reader and the
// append, with or without the stream's context (whose inflate buffer is
// kept from the first read to the second). Input: a selector byte (bit 0
// append the item to a batch read from itself, bit 1 read with a context),
// then the item; its total length is checked against the bytes held, as a
// receiver does. Promises: no read past the item, every block given back,
// no request above the frame limit, and a batch that was read packs again
// adaptively into its plain bound and reads back with its row count.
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

void give_back(rt_memobj *mo, bdta3_pack_ctx *pc)
{
    if (pc->work != nullptr)
        count_free(nullptr, mo->src, pc->work);
    if (pc->col_bitmap != nullptr)
        count_free(nullptr, mo->src, pc->col_bitmap);
    *pc = bdta3_pack_ctx{};
}

// The batch packs adaptively into its plain bound and reads back.
void repack(rt_memobj *mo, const bdta3 *b)
{
    uint32_t cap = bdta3_get_byte_len_low(b, 0, b->n_rows, nullptr);
    if (cap > (64u << 20))
        return;
    std::vector<uint8_t> out(cap);
    uint32_t len = cap;
    bdta3_pack_ctx pc{};
    int32_t rc =
        bdta3_package_with_buf_auto_mode(nullptr, mo, b, 0, b->n_rows, out.data(), &len, &pc);
    FUZZ_CHECK(rc == 0 || (rc == -838 && b->n_rows > BDTA3_PACK_MAX_ITEM_ROWS), "repack %d", rc);
    if (rc == 0) {
        FUZZ_CHECK(len <= cap, "item %u over its bound %u", len, cap);
        int32_t code = 0;
        bdta3 *again = bdta3_unpack(nullptr, mo, out.data(), 0, &code, &pc);
        FUZZ_CHECK(again != nullptr, "the writer's item refused: %d", code);
        FUZZ_CHECK(again->n_rows == b->n_rows, "rows %u of %u", again->n_rows, b->n_rows);
        bdta3_free2(nullptr, mo, again);
    }
    give_back(mo, &pc);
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
    const bool append = (data[0] & 1) != 0;
    const bool with_ctx = (data[0] & 2) != 0;
    size_t n = size - 1;
    uint32_t total;
    memcpy(&total, data + 1 + 6, 4);
    if (total > n || total < BDTA3_PACK_HEAD_LEN)
        return 0;
    std::vector<uint8_t> item(data + 1, data + 1 + total);
    // Adaptive items only: the plain ones have their own target.
    item[14] = static_cast<uint8_t>(item[14] | 2u);

    rt_memobj mo{};
    mo.alloc = count_alloc;
    mo.free = count_free;
    mo.src = &g_counter;
    mo.kind = RT_MEMOBJ_POOL;
    g_counter = Counter{};
    bdta3_pack_ctx pc{};
    bdta3_pack_ctx *ctx = with_ctx ? &pc : nullptr;

    int32_t code = 0;
    uint32_t rows = static_cast<uint32_t>(bdta3_unpack_n_rows(item.data()));
    uint32_t capacity = append && rows <= 32767 ? rows * 2 : 0;
    bdta3 *b = bdta3_unpack(nullptr, &mo, item.data(), capacity, &code, ctx);
    FUZZ_CHECK(b == nullptr || code == 0, "a batch with code %d", code);
    FUZZ_CHECK(code <= 0, "code %d", code);
    if (b != nullptr) {
        FUZZ_CHECK(b->n_rows == rows, "rows %u of %u", b->n_rows, rows);
        if (append) {
            int32_t rc =
                bdta3_unpack_with_bdta(nullptr, &mo, b, item.data(), b->n_rows, 0, capacity, ctx);
            FUZZ_CHECK(rc <= 0, "append %d", rc);
            FUZZ_CHECK(b->n_rows == (rc == 0 ? 2 * rows : rows), "rows %u after %d", b->n_rows, rc);
        }
        repack(&mo, b);
        bdta3_free2(nullptr, &mo, b);
    }
    give_back(&mo, &pc);
    FUZZ_CHECK(g_counter.live == 0, "%lld blocks left", static_cast<long long>(g_counter.live));
    FUZZ_CHECK(g_counter.largest <= BDTA3_MAX_ALLOC_BYTES, "request %llu",
               static_cast<unsigned long long>(g_counter.largest));
    return 0;
}
