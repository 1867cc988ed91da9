// A number format compiled on a heap of the test's own, as the entry
// points compile one: the format, its context and its groups live until the
// object goes.
#pragma once

#include <stdint.h>

#include <string>

#include "wv/mem_heap.h"
#include "wv/xdec_fmt.h"

namespace xdtest
{

struct Compiled {
    alignas(16) uint8_t buf[8096];
    mem_heap *heap;
    num_to_char_fmt *fmt = nullptr;
    num_to_char_fmt_ctx *ctx = nullptr;
    int32_t rc;
    explicit Compiled(const std::string &format, const char *chars = nullptr)
        : heap(mem_heap_create_low2(nullptr, nullptr, nullptr, sizeof buf, buf, __FILE__, __LINE__,
                                    0, 0)),
          rc(xdec_to_char_fmt_parse(nullptr, format.data(), static_cast<uint32_t>(format.size()),
                                    &fmt, &ctx, heap, chars))
    {
    }
    ~Compiled() { mem_heap_free(nullptr, heap); }
    Compiled(const Compiled &) = delete;
    Compiled &operator=(const Compiled &) = delete;
};

} // namespace xdtest
