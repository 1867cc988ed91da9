// What the memory objects may use of the region heaps beyond their exported
// calls.
#pragma once

#include "base/check.h"
#include "wv/mem_heap.h"

namespace wv::heap
{

// The allocation with a choice about the recovery jump: the memory objects'
// dual allocation tries the heap part without it, so that a failing heap part
// falls through to the pool part.
WV_MUST_USE void *alloc(sess_ctx *ctx, mem_heap *heap, uint32_t len, const char *file,
                        uint32_t line, bool may_jump);

} // namespace wv::heap
