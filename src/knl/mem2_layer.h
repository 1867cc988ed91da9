// What the region heaps and the memory objects above them may know of the
// pool layer beyond its exported calls.
#pragma once

#include "wv/mem2.h"

namespace wv::mem2
{

// Guard pages are on: level 3 or more and a known page size.
inline bool guard_page_mode()
{
    return g_mem2_magic_check >= 3 && g_mem2_page_size != 0;
}

// The backup pool (null without a host).
mem2_pool *bak_pool();

} // namespace wv::mem2
