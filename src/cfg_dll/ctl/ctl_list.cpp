// The lists of a ctl_info: tablespaces with their data files and huge-data
// paths, and the huge tablespaces with their path blocks.
#include <stdlib.h>
#include <string.h>

#include "cfg_dll/ctl/ctl_internal.h"

namespace
{

// Shared by all four list kinds: any node type with prev and next fields is linked after the
// current tail, and on an empty list (null tail) it also becomes the head. No count is touched
// here, so each caller raises its own count after the link.
template <typename T> void link_tail(T *&head, T *&tail, T *node)
{
    node->prev = tail;
    node->next = nullptr;
    if (tail != nullptr)
        tail->next = node;
    else
        head = node;
    tail = node;
}

} // namespace

void ctl_internal_append_ts(ctl_info *info, ctl_ts *ts)
{
    link_tail(info->ts_head, info->ts_tail, ts);
    info->ts_count++;
}

void ctl_internal_append_file(ctl_ts *ts, ctl_fil *f)
{
    link_tail(ts->file_head, ts->file_tail, f);
    ts->file_count++;
}

void ctl_internal_append_huge_path(ctl_ts *ts, ctl_huge_path *hp)
{
    link_tail(ts->huge_path_head, ts->huge_path_tail, hp);
    ts->huge_path_count++;
}

void ctl_internal_insert_hts_tail(ctl_info *info, ctl_hts *hts)
{
    link_tail(info->hts_head, info->hts_tail, hts);
    info->hts_count++;
}

// One allocation holds `cap` pointers followed by `cap` string slots of 257 bytes, each pointer
// aimed at its own slot. For cap 2 on a 64-bit build that is 2 * (8 + 257) = 530 bytes, with the
// slots at offsets 16 and 273. A single free of paths therefore releases pointers and strings
// together. With cap 0 no block is allocated at all.
ctl_hts *ctl_internal_hts_alloc(uint16_t cap)
{
    auto *hts = static_cast<ctl_hts *>(ctl_mem_alloc(sizeof(ctl_hts)));
    if (hts == nullptr)
        return nullptr;
    if (cap > 0) {
        auto *block =
            static_cast<char **>(ctl_mem_alloc(static_cast<size_t>(cap) * (sizeof(char *) + 257)));
        if (block == nullptr) {
            ctl_mem_free(hts);
            return nullptr;
        }
        char *strings = reinterpret_cast<char *>(block + cap);
        for (uint32_t i = 0; i < cap; i++)
            block[i] = strings + static_cast<size_t>(i) * 257;
        hts->paths = block;
    }
    hts->path_cap = cap;
    return hts;
}

void ctl_internal_hts_free(ctl_hts *hts)
{
    ctl_mem_free(hts->paths);
    ctl_mem_free(hts);
}

// Frees every node reachable from info, reading each next link before its node is freed. Only
// memory is released: data files and huge-data directories on disk are never deleted here, unlike
// ctl_ts_destory with its delete flags.
extern "C" void ctl_info_destory_low(ctl_info *info)
{
    if (info == nullptr)
        return;
    for (ctl_ts *ts = info->ts_head; ts != nullptr;) {
        ctl_ts *next_ts = ts->next;
        for (ctl_fil *f = ts->file_head; f != nullptr;) {
            ctl_fil *n = f->next;
            ctl_mem_free(f);
            f = n;
        }
        for (ctl_huge_path *h = ts->huge_path_head; h != nullptr;) {
            ctl_huge_path *n = h->next;
            ctl_mem_free(h);
            h = n;
        }
        ctl_mem_free(ts);
        ts = next_ts;
    }
    for (ctl_hts *h = info->hts_head; h != nullptr;) {
        ctl_hts *n = h->next;
        ctl_internal_hts_free(h);
        h = n;
    }
    ctl_mem_free(info);
}
