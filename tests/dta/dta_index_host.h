// The index host of the data-layer tests. It stands apart from
// wv_dta_host.h, which the programs of modules below the data layer include
// too: that header cannot use the index key header, nor depend on whether a
// file included it first (in a test program compiled as one unit, the first
// inclusion is the only one).
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "wv/dta_var.h"
#include "wv/tuple4_key.h"

namespace wvtest
{

// A secondary index as the host keeps it: the index object (its columns as
// base-table field numbers, an extra integer, a flag word) and slots 1 and
// 22. Slot 1 completes a secondary key or tuple and gives the index's
// tuple4_desc; slot 22 tests the index's flag word. Each call is counted
// with what it was given.
struct IndexHost {
    std::vector<tuple4_index_col> nodes;
    tuple4_index index{};
    const tuple4_desc *index_desc = nullptr; // what slot 1 gives
    int32_t flag_answer = 0;                 // what slot 22 gives
    int complete_calls = 0, flag_calls = 0;
    const void *last_index = nullptr, *last_src = nullptr;
    uint32_t last_filled = 0, last_flags = 0;

    static IndexHost *&current()
    {
        static IndexHost *h = nullptr;
        return h;
    }
    explicit IndexHost(std::vector<uint16_t> cols = {}, int32_t extra = 0, uint32_t flags = 0)
    {
        current() = this;
        set(std::move(cols), extra, flags);
    }
    ~IndexHost() { current() = nullptr; }
    IndexHost(const IndexHost &) = delete;
    IndexHost &operator=(const IndexHost &) = delete;

    void set(std::vector<uint16_t> cols, int32_t extra, uint32_t flags)
    {
        nodes.assign(cols.size(), tuple4_index_col{});
        for (size_t i = 0; i < cols.size(); i++) {
            nodes[i].fld_no = cols[i];
            nodes[i].next = i + 1 < cols.size() ? &nodes[i + 1] : nullptr;
        }
        index.cols = nodes.empty() ? nullptr : &nodes[0];
        index.extra_int = extra;
        index.flags = flags;
    }
    // Fills slots 1 and 22; the test fixture puts the table back.
    static void install()
    {
        global_dta_hook.key_complete = &complete;
        global_dta_hook.flag_test = &flag_test;
    }

  private:
    static void *complete(void *idx, void *, const void *src, void *, uint32_t filled)
    {
        IndexHost *h = current();
        h->complete_calls++;
        h->last_index = idx;
        h->last_src = src;
        h->last_filled = filled;
        return const_cast<tuple4_desc *>(h->index_desc);
    }
    static int32_t flag_test(uint32_t flags)
    {
        IndexHost *h = current();
        h->flag_calls++;
        h->last_flags = flags;
        return h->flag_answer;
    }
};

} // namespace wvtest
