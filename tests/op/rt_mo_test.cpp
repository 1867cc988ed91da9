// Memory objects over region heaps, pools and both.
#include <gtest/gtest.h>

#include "wv/rt_memobj.h"

namespace
{

TEST(MemobjBasic, HeapObject)
{
    rt_memobj *obj = rt_memobj_heap_create_ex(nullptr, nullptr, 0, __FILE__, __LINE__);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->kind, RT_MEMOBJ_HEAP);
    void *p = rt_memobj_alloc(nullptr, obj, 100, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    rt_memobj_free(nullptr, obj, p);
    rt_memobj_destroy(nullptr, obj);
}

} // namespace
