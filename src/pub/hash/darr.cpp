// Block arrays: items in a chain of equal blocks that never move; a cut
// keeps the blocks, so refilling after it allocates nothing.
#include "wv/darr.h"

#include <string.h>

#include "pub/hash/hash_internal.h"
#include "base/dlist.h"

using namespace wv::hash;

namespace
{

// The chain of blocks.
constexpr auto kFirst = &darr2::first;
constexpr auto kLast = &darr2::last;
constexpr auto kCount = &darr2::n_blk;
constexpr auto kPrev = &darr2_blk::prev;
constexpr auto kNext = &darr2_blk::next;

uint8_t *items_of(darr2_blk *b)
{
    return reinterpret_cast<uint8_t *>(b) + DARR2_BLK_HEAD;
}

uint64_t items_bytes(const darr2 *a)
{
    return static_cast<uint64_t>(a->per_blk) * a->item_size;
}

// Makes b the block new items come from, with skip items already taken;
// with the clear flag the rest of its items are zeroed.
void start_block(darr2 *a, darr2_blk *b, uint32_t skip)
{
    uint64_t at = static_cast<uint64_t>(skip) * a->item_size;
    a->cur = b;
    a->taken = skip;
    a->free_item = items_of(b) + at;
    if (a->clear != 0)
        memset(a->free_item, 0, items_bytes(a) - at);
}

// A block to start after the current one: the next one kept by a cut, or a
// new one linked at the end of the chain. Null when none can be had.
darr2_blk *next_block(sess_ctx *ctx, darr2 *a, const char *file, uint32_t line)
{
    if (a->cur != nullptr && a->cur->next != nullptr)
        return a->cur->next;
    if (a->cur == nullptr && a->first != nullptr)
        return a->first;
    auto *b = static_cast<darr2_blk *>(
        src_alloc(ctx, a->memobj, DARR2_BLK_HEAD + items_bytes(a), file, line));
    if (b != nullptr)
        wv::dlist::append<kFirst, kLast, kCount, kPrev, kNext>(a, b);
    return b;
}

} // namespace

extern "C" {

/* ---- Block array ------------------------------------------------------------ */

darr2 *darr2_create_ex(sess_ctx *ctx, rt_memobj *memobj, uint32_t per_blk, uint32_t item_size,
                       uint32_t clear, const char *file, uint32_t line)
{
    // Every later block has the same size: one that no source could serve
    // is refused now rather than at the first append.
    uint64_t blk_bytes = mul_add(per_blk, item_size, DARR2_BLK_HEAD);
    if (per_blk == 0 || (memobj == nullptr && blk_bytes > kMaxGeneral))
        return nullptr;
    auto *a = static_cast<darr2 *>(src_alloc(ctx, memobj, sizeof(darr2), file, line));
    if (a == nullptr)
        return nullptr;
    memset(a, 0, sizeof *a);
    a->memobj = memobj;
    a->per_blk = per_blk;
    a->item_size = item_size;
    a->clear = clear;
    return a;
}

void *darr2_extend_ex(sess_ctx *ctx, darr2 *arr, const char *file, uint32_t line)
{
    if (arr == nullptr || arr->total == UINT32_MAX)
        return nullptr;
    if (arr->cur == nullptr || arr->taken >= arr->per_blk) {
        darr2_blk *b = next_block(ctx, arr, file, line);
        if (b == nullptr)
            return nullptr;
        start_block(arr, b, 0);
    }
    uint8_t *item = arr->free_item;
    ++arr->taken;
    ++arr->total;
    arr->free_item += arr->item_size;
    if (arr->item_fun != nullptr)
        arr->item_fun(item);
    return item;
}

void *darr2_push_ex(sess_ctx *ctx, darr2 *arr, const void *item, const char *file, uint32_t line)
{
    void *p = darr2_extend_ex(ctx, arr, file, line);
    if (p != nullptr && item != nullptr)
        memcpy(p, item, arr->item_size);
    return p;
}

void darr2_trim(sess_ctx *, darr2 *arr, uint32_t n)
{
    if (arr == nullptr || n >= arr->total)
        return;
    darr2_blk *b = arr->first;
    for (uint32_t i = n / arr->per_blk; i > 0; --i)
        b = b->next;
    start_block(arr, b, n % arr->per_blk);
    arr->total = n;
}

void darr2_clear(sess_ctx *ctx, darr2 *arr)
{
    if (arr == nullptr)
        return;
    arr->cur = nullptr;
    arr->free_item = nullptr;
    arr->taken = 0;
    arr->total = 0;
    while (darr2_blk *b = arr->first) {
        wv::dlist::unlink<kFirst, kLast, kCount, kPrev, kNext>(arr, b);
        src_release(ctx, arr->memobj, b);
    }
}

void darr2_free(sess_ctx *ctx, darr2 *arr)
{
    if (arr == nullptr)
        return;
    darr2_clear(ctx, arr);
    src_release(ctx, arr->memobj, arr);
}

void darr2_init_fun(darr2 *arr, darr2_item_fun_t fun, void *val)
{
    arr->item_fun = fun;
    arr->item_val = val;
}

void darr2_itr_init(sess_ctx *, darr2_itr *itr, darr2 *arr)
{
    memset(itr, 0, sizeof *itr);
    itr->arr = arr;
    itr->total = arr->total;
    itr->blk = arr->first;
    itr->item = arr->first != nullptr ? items_of(arr->first) : nullptr;
}

void darr2_itr_init_fun(darr2_itr *itr, darr2_skip_fun_t skip)
{
    itr->skip = skip;
}

void *darr2_next(darr2_itr *itr)
{
    const darr2 *a = itr->arr;
    for (;;) {
        if (itr->blk == nullptr)
            return nullptr;
        if (itr->idx >= a->per_blk) {
            itr->blk = itr->blk->next;
            if (itr->blk == nullptr)
                return nullptr;
            itr->idx = 0;
            itr->item = items_of(itr->blk);
        }
        if (itr->count >= itr->total)
            return nullptr;
        uint8_t *item = itr->item;
        ++itr->idx;
        ++itr->count;
        itr->item += a->item_size;
        if (itr->skip == nullptr || itr->skip(item) == 0)
            return item;
    }
}

void darr2_forward(darr2_itr *itr, uint32_t n)
{
    const darr2 *a = itr->arr;
    for (uint32_t i = n / a->per_blk; i > 0 && itr->blk != nullptr; --i)
        itr->blk = itr->blk->next;
    itr->idx = n % a->per_blk;
    itr->item =
        itr->blk != nullptr ? items_of(itr->blk) + uint64_t{itr->idx} * a->item_size : nullptr;
    uint64_t count = uint64_t{itr->count} + n;
    itr->count = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
}

int32_t darr_validate(void)
{
    return 1;
}

} // extern "C"
