// Temporary blocks that fall back to a host buffer page and halt when even
// that fails (for code that cannot handle an allocation failure), and
// page-sized blocks with an optional alignment.
#include "knl/mem2_internal.h"
#include "wv/elog.h"

namespace
{

constexpr uint64_t kTag = 8;
// Bytes of a buffer page that a temporary block never uses.
constexpr int64_t kPageKeep = 16;

[[noreturn]] void out_of_memory()
{
    wv_sys_halt(MEM2_TALLOC_HALT, -1);
}

} // namespace

namespace wv::mem2
{

// A temporary block of len bytes (any length; one that no allocation can
// serve counts as exhausted memory).
void *talloc(sess_ctx *ctx, uint64_t len, uint32_t *usable, const char *file, uint32_t line)
{
    if (len <= UINT32_MAX - kTag) {
        auto *p = static_cast<uint8_t *>(
            mem_malloc_ex(ctx, static_cast<uint32_t>(len + kTag), file, line));
        if (p != nullptr) {
            wv::store_le64(p, MEM2_TBLK_MALLOC);
            if (usable != nullptr)
                *usable = static_cast<uint32_t>(len);
            return p + kTag;
        }
    }
    mem2_hook_buf_page_alloc_t page_alloc = g_mem2_hook.buf_page_alloc;
    int64_t page_size = g_buf_page_size;
    if (page_alloc == nullptr || len + kTag >= static_cast<uint64_t>(page_size - kPageKeep) ||
        page_size <= kPageKeep)
        out_of_memory();
    auto *page =
        static_cast<uint8_t *>(page_alloc(ctx, nullptr, static_cast<uint32_t>(page_size), 0, 0, 0));
    if (page == nullptr)
        out_of_memory();
    wv::store_le64(page, MEM2_TBLK_PAGE);
    if (usable != nullptr)
        *usable = static_cast<uint32_t>(page_size - static_cast<int64_t>(kTag) - kPageKeep);
    return page + kTag;
}

} // namespace wv::mem2

using namespace wv::mem2;

void *mem2_talloc_with_flinfo(sess_ctx *ctx, uint32_t len, uint32_t *usable, const char *file,
                              uint32_t line)
{
    return talloc(ctx, len, usable, file, line);
}

void mem2_tfree(sess_ctx *ctx, void *p)
{
    if (p == nullptr)
        return;
    uint8_t *tag = static_cast<uint8_t *>(p) - kTag;
    if (wv::load_le64(tag) == MEM2_TBLK_PAGE) {
        if (mem2_hook_buf_page_free_t page_free = g_mem2_hook.buf_page_free; page_free != nullptr)
            page_free(ctx, tag);
        return;
    }
    mem_free(ctx, tag);
}

void *mem2_trealloc(sess_ctx *ctx, void *p, uint32_t new_len, uint32_t old_len, uint32_t *usable)
{
    void *q = talloc(ctx, new_len, usable, __FILE__, __LINE__);
    if (p != nullptr) {
        memcpy(q, p, old_len < new_len ? old_len : new_len);
        mem2_tfree(ctx, p);
    }
    return q;
}

void *mem2_page_alloc(sess_ctx *ctx, mem2_page_handle *handle, uint32_t len, uint32_t align,
                      uint64_t x, uint64_t y)
{
    if (mem2_hook_buf_page_alloc_t page_alloc = g_mem2_hook.buf_page_alloc; page_alloc != nullptr) {
        auto *page = static_cast<uint8_t *>(page_alloc(ctx, handle, len, align, x, y));
        if (page == nullptr)
            return nullptr;
        handle->blk = reinterpret_cast<void *>(static_cast<uintptr_t>(wv::load_le64(page - 16)));
        handle->word = wv::load_le64(page - 8);
        return page - 16;
    }
    handle->blk = nullptr;
    handle->word = 0;
    if (align != 1) {
        handle->blk = mem_malloc_ex(ctx, len, __FILE__, __LINE__);
        return handle->blk;
    }
    // Aligned to its own length, which must be a power of two.
    if (len == 0 || (len & (len - 1)) != 0 || len > UINT32_MAX / 2)
        return nullptr;
    auto *blk = static_cast<uint8_t *>(mem_malloc_ex(ctx, 2 * len, __FILE__, __LINE__));
    if (blk == nullptr)
        return nullptr;
    handle->blk = blk;
    uintptr_t a = reinterpret_cast<uintptr_t>(blk);
    return reinterpret_cast<void *>((a + len - 1) & ~(uintptr_t{len} - 1));
}

void mem2_page_free(sess_ctx *ctx, mem2_page_handle *handle, void *scratch)
{
    if (mem2_hook_buf_page_free_t page_free = g_mem2_hook.buf_page_free; page_free != nullptr) {
        memcpy(scratch, handle, sizeof *handle);
        page_free(ctx, static_cast<uint8_t *>(scratch) + sizeof *handle);
        return;
    }
    mem_free(ctx, handle->blk);
}
