// Helpers of the container tests: a memory object over a counting source
// that hands out blocks filled with a marker byte (so that clearing shows),
// can be told to fail, and takes every block back at the end (so that a
// block not given back shows as a live one).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include "wv/mem_heap.h"
#include "wv/rt_memobj.h"

namespace ctest
{

constexpr uint8_t kDirt = 0xAB;

class FakeSource
{
  public:
    // zero_heap: the object is of a heap kind whose heap says it hands out
    // zeroed memory (its blocks are still dirty, so a clear that should not
    // happen shows as missing dirt). Otherwise a pool kind with a free
    // function.
    explicit FakeSource(bool zero_heap = false)
    {
        memset(&holder_.heap, 0, sizeof holder_.heap);
        holder_.heap.zero_fill = 1;
        holder_.self = this;
        memset(&obj_, 0, sizeof obj_);
        obj_.alloc = &FakeSource::alloc_fn;
        obj_.is_overflow = nullptr;
        // Both kinds point at the holder: a heap record with the source
        // behind it.
        obj_.src = &holder_;
        if (zero_heap) {
            obj_.kind = RT_MEMOBJ_HEAP;
        } else {
            obj_.kind = RT_MEMOBJ_POOL;
            obj_.free = &FakeSource::free_fn;
        }
    }
    ~FakeSource()
    {
        for (auto &b : live_)
            free(b.first);
    }
    FakeSource(const FakeSource &) = delete;
    FakeSource &operator=(const FakeSource &) = delete;

    rt_memobj *obj() { return &obj_; }
    // The k-th allocation from now (1 = the next) and every later one fail.
    void fail_from(int k) { fail_at_ = allocs_ + k; }
    // Requests above this many bytes fail.
    void limit(uint64_t bytes) { limit_ = bytes; }
    int allocs() const { return allocs_; }
    int frees() const { return frees_; }
    size_t live() const { return live_.size(); }
    bool is_live(const void *p) const { return live_.count(const_cast<void *>(p)) != 0; }
    uint64_t size_of(const void *p) const
    {
        auto it = live_.find(const_cast<void *>(p));
        return it == live_.end() ? 0 : it->second;
    }
    uint64_t last_len() const { return last_len_; }

  private:
    // The heap record a heap-kind object points at, and its source.
    struct Holder {
        mem_heap heap;
        FakeSource *self;
    };

    static FakeSource *of(void *src) { return static_cast<Holder *>(src)->self; }

    static void *alloc_fn(sess_ctx *, void *src, uint64_t len, const char *, uint32_t)
    {
        FakeSource *s = of(src);
        ++s->allocs_;
        s->last_len_ = len;
        if ((s->fail_at_ != 0 && s->allocs_ >= s->fail_at_) || len > s->limit_)
            return nullptr;
        void *p = malloc(len == 0 ? 1 : len);
        if (p == nullptr)
            return nullptr;
        memset(p, kDirt, len);
        s->live_[p] = len;
        return p;
    }
    static int32_t free_fn(sess_ctx *, void *src, void *p)
    {
        FakeSource *s = of(src);
        ++s->frees_;
        auto it = s->live_.find(p);
        EXPECT_NE(it, s->live_.end()) << "freed a block it did not hand out";
        if (it != s->live_.end()) {
            s->live_.erase(it);
            free(p);
        }
        return 0;
    }

    Holder holder_;
    rt_memobj obj_;
    std::map<void *, uint64_t> live_;
    int allocs_ = 0;
    int frees_ = 0;
    int fail_at_ = 0;
    uint64_t limit_ = 1ull << 30;
    uint64_t last_len_ = 0;
};

// Whether n bytes at p all equal b.
inline bool all_bytes(const void *p, size_t n, uint8_t b)
{
    const auto *q = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        if (q[i] != b)
            return false;
    return true;
}

} // namespace ctest
