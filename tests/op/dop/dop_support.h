// What the value and cell tests share: a memory object that knows every
// block it gave out and can be told to fail, and a session with an error
// stack.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <set>

#include "npar/dl_para.h"
#include "wv/dta_var.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"
#include "wv/wverr.h"

namespace doptest
{

// Counts blocks; the N-th allocation (1-based) and every later one fails
// when fail_at is set. A free of a block it never gave is a test failure.
struct Tracker {
    std::set<void *> live;
    uint64_t allocs = 0;
    uint64_t fail_at = 0;
    uint64_t bad_frees = 0;
    rt_memobj obj{};

    Tracker()
    {
        obj.alloc = &Tracker::alloc;
        obj.free = &Tracker::free;
        obj.src = this;
        obj.kind = RT_MEMOBJ_POOL;
    }
    ~Tracker()
    {
        for (void *p : live)
            ::free(p);
    }
    Tracker(const Tracker &) = delete;
    Tracker &operator=(const Tracker &) = delete;

    rt_memobj *mo() { return &obj; }

    static void *alloc(sess_ctx *, void *src, uint64_t len, const char *, uint32_t)
    {
        auto *t = static_cast<Tracker *>(src);
        ++t->allocs;
        if (t->fail_at != 0 && t->allocs >= t->fail_at)
            return nullptr;
        void *p = ::malloc(len);
        t->live.insert(p);
        return p;
    }
    static int32_t free(sess_ctx *, void *src, void *p)
    {
        auto *t = static_cast<Tracker *>(src);
        if (t->live.erase(p) == 0) {
            ++t->bad_frees;
            ADD_FAILURE() << "free of a block the memory object never gave";
            return 0;
        }
        ::free(p);
        return 0;
    }
};

// A session whose error stack keeps what the cells push.
struct Session {
    sess_ctx ctx{};
    wverr_stk stk{};
    Session(const Session &) = delete;
    Session()
    {
        // The catalogue, once per test program: pushes are no-ops before it.
        static const bool ready = [] {
            ucvt_init();
            return wverr_sys_init(1, 0) == 0;
        }();
        EXPECT_TRUE(ready);
        wverr_stk_init_ex(&ctx, &stk, 1);
    }
    sess_ctx *get() { return &ctx; }
    int32_t top_code() const { return stk.n_items > 0 ? stk.items[stk.n_items - 1].code : 0; }
    const char *top_func() const
    {
        return stk.n_items > 0 ? stk.items[stk.n_items - 1].func_name : "";
    }
    void clear() { wverr_stk_clear(&ctx); }
};

// Switches the process's character set (0 GB18030, 1 UTF-8) for a test.
void set_charset(int32_t code);

// Puts the settings and the parameter reader back after each test.
class DlTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        var_ = global_dta_var;
        hook_ = global_dta_hook;
    }
    void TearDown() override
    {
        global_dta_var = var_;
        global_dta_hook = hook_;
        wv::dl::para_set_reader(nullptr);
        wv::dl::site_set_reader(nullptr);
        set_charset(0);
    }
    dta_var var_{};
    dta_hook hook_{};
};

} // namespace doptest
