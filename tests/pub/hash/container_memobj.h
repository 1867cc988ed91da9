// A memory object for the container tests: blocks from the C heap, counted
// so that tests see every block come back, and a budget of successful
// allocations after which requests fail.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <set>

#include "wv/rt_memobj.h"

namespace ctest
{

class CountingMemobj
{
  public:
    CountingMemobj()
    {
        obj_.dual_heap = nullptr;
        obj_.dual_pool = nullptr;
        obj_.alloc = alloc_fn;
        obj_.free = free_fn;
        obj_.is_overflow = [](void *) -> int32_t { return 0; };
        obj_.src = this;
        obj_.kind = RT_MEMOBJ_POOL;
        obj_.in_src = 0;
    }
    ~CountingMemobj()
    {
        for (void *p : live_)
            free(p);
    }
    CountingMemobj(const CountingMemobj &) = delete;
    CountingMemobj &operator=(const CountingMemobj &) = delete;

    rt_memobj *get() { return &obj_; }
    size_t live() const { return live_.size(); }
    // Allocations that may still succeed; negative: no limit.
    void set_budget(long n) { budget_ = n; }
    long allocs() const { return allocs_; }

  private:
    static void *alloc_fn(sess_ctx *, void *src, uint64_t len, const char *, uint32_t)
    {
        auto *self = static_cast<CountingMemobj *>(src);
        if (self->budget_ == 0)
            return nullptr;
        if (self->budget_ > 0)
            self->budget_--;
        void *p = malloc(len == 0 ? 1 : len);
        if (p != nullptr) {
            self->live_.insert(p);
            self->allocs_++;
        }
        return p;
    }
    static int32_t free_fn(sess_ctx *, void *src, void *p)
    {
        auto *self = static_cast<CountingMemobj *>(src);
        if (self->live_.erase(p) == 1)
            free(p);
        else
            ADD_FAILURE() << "block freed twice or never allocated";
        return 0;
    }

    rt_memobj obj_;
    std::set<void *> live_;
    long budget_ = -1;
    long allocs_ = 0;
};

} // namespace ctest
