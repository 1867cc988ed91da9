// Helpers of the region-heap and memory-object tests: the host's callbacks
// (statement accounting, buffer pages) saved and restored, share pools with
// guard words, a memory object that always fails, and the event log of a
// halting child.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>

#include "../../os/os_test_util.h"
#include "knl/mem2_internal.h"
#include "pub/heap/heap_internal.h"
#include "wv/mem2.h"
#include "wv/mem_heap.h"
#include "wv/rt_memobj.h"

namespace heaptest
{

using ostest::BigAllocsFail;
using ostest::ChildLog;

inline mem_heap *make_heap(uint32_t len = 0, uint32_t zero_fill = 0, void *buf = nullptr,
                           rt_memobj *memobj = nullptr, void *owner = nullptr, uint32_t reg = 0)
{
    return mem_heap_create_low2(nullptr, owner, memobj, len, buf, __FILE__, __LINE__, zero_fill,
                                reg);
}

inline void *halloc(mem_heap *heap, uint32_t n)
{
    return mem_heap_alloc_low(nullptr, heap, n, 0, __FILE__, __LINE__);
}

inline uint32_t block_count(mem_heap *heap)
{
    uint32_t n = 0;
    for (mem_heap *b = heap; b != nullptr; b = b->newer)
        n++;
    return n;
}

// The host's statement accounting: the balance of each owner.
class Ledger
{
  public:
    Ledger() : saved_(g_mem2_hook)
    {
        balances().clear();
        g_mem2_hook.stmt_mem = [](void *owner, int64_t bytes) { balances()[owner] += bytes; };
    }
    ~Ledger() { g_mem2_hook = saved_; }

    int64_t of(void *owner) const { return balances()[owner]; }

  private:
    static std::map<void *, int64_t> &balances()
    {
        static std::map<void *, int64_t> b;
        return b;
    }
    mem2_hook_t saved_;
};

// The host's buffer pages: each page a separate allocation of the page size,
// so the sanitizer sees any access beyond it.
class PageHost
{
  public:
    explicit PageHost(uint32_t page_size) : hook_(g_mem2_hook), size_(g_buf_page_size)
    {
        g_buf_page_size = page_size;
        live().clear();
        fail() = false;
        g_mem2_hook.buf_page_alloc = [](sess_ctx *, void *, uint32_t len, uint32_t, uint64_t,
                                        uint64_t) -> void * {
            if (fail())
                return nullptr;
            void *p = aligned_alloc(16, len);
            live().insert(p);
            return p;
        };
        g_mem2_hook.buf_page_free = [](sess_ctx *, void *page) {
            EXPECT_EQ(live().erase(page), 1u) << "page freed that was not given";
            free(page);
        };
    }
    ~PageHost()
    {
        EXPECT_TRUE(live().empty()) << live().size() << " buffer pages not given back";
        g_mem2_hook = hook_;
        g_buf_page_size = size_;
    }

    size_t pages() const { return live().size(); }
    static bool &fail()
    {
        static bool f = false;
        return f;
    }

  private:
    static std::set<void *> &live()
    {
        static std::set<void *> s;
        return s;
    }
    mem2_hook_t hook_;
    uint32_t size_;
};

// A share pool whose blocks are checked at the given level: from level 2
// heaps put guard words around their pieces.
class SharePool
{
  public:
    explicit SharePool(uint8_t level)
    {
        pool_ = mem2_share_pool_create_2(nullptr, 4, 0, 1, 0, 1);
        EXPECT_NE(pool_, nullptr);
        if (pool_ != nullptr)
            mem2_pool_set_check(pool_, 0, level);
    }
    ~SharePool() { mem2_share_bak_pools_destroy(nullptr); }
    mem2_pool *pool() const { return pool_; }

  private:
    mem2_pool *pool_;
};

// A memory object whose allocation always fails.
inline rt_memobj failing_memobj()
{
    rt_memobj obj;
    memset(&obj, 0, sizeof obj);
    obj.alloc = [](sess_ctx *, void *, uint64_t, const char *, uint32_t) -> void * {
        return nullptr;
    };
    obj.kind = RT_MEMOBJ_POOL;
    return obj;
}

} // namespace heaptest
