// Shared between the number format compiler, TO_CHAR and TO_NUMBER.
#pragma once

#include <stdint.h>

#include "base/check.h"
#include "wv/mem_heap.h"
#include "wv/xdec_fmt.h"

namespace wv::nfmt
{

enum class Table { Prefix, PostfixPrefix, PostfixPostfix };

// -6129 when the table forbids elem with the elements of set, else 0.
int32_t restrict_check(Table table, uint32_t elem, uint32_t set);

// A compiled format as the writers and the scan read it: the integer
// part's elements (digits and separators) in format order in one array,
// the fraction's digits in another, the X kind's counts. Built once per
// call from the group lists.
struct Flat {
    uint32_t prefix_set;
    uint32_t postfix_set;
    int32_t kind;
    int32_t sep_kind;
    int32_t dec_kind;
    char group_char;
    char dec_char;
    bool x_upper;
    uint8_t n_int;
    uint8_t n_frac;
    uint8_t n_x_zero;
    uint8_t n_x;
    const char *local_currency;
    const char *iso_currency;
    uint32_t int_elems[NFMT_GRP_MAX];
    uint32_t frac_elems[NFMT_GRP_MAX];
};

// The flat form of fmt; -6129 for a format whose groups hold more than a
// format can (a damaged or hand-made record).
WV_MUST_USE int32_t flatten(const num_to_char_fmt *fmt, Flat *out);

// Copies the format text into the context and compiles it, with the
// completion check; failures pushed on ctx's stack, the completion's under
// name. 0, -6129 or -503.
WV_MUST_USE int32_t compile(sess_ctx *ctx, num_to_char_fmt_ctx *pctx, num_to_char_fmt *fmt,
                            const char *format, uint32_t len, const char *name);

// The format and its context on heap, chars applied: the start of every
// entry point. 0 or -503.
WV_MUST_USE int32_t create(sess_ctx *ctx, mem_heap *heap, const char *chars, num_to_char_fmt **fmt,
                           num_to_char_fmt_ctx **pctx);

// A heap over a buffer of the caller's frame for one call, freed on every
// path; null heap when none could be made.
struct FrameHeap {
    static constexpr uint32_t kBuffer = 8096;
    alignas(16) uint8_t buf[kBuffer];
    sess_ctx *ctx;
    mem_heap *heap;
    explicit FrameHeap(sess_ctx *c)
        : ctx(c),
          heap(mem_heap_create_low2(c, nullptr, nullptr, sizeof buf, buf, __FILE__, __LINE__, 0, 0))
    {
    }
    ~FrameHeap() { mem_heap_free(ctx, heap); }
    FrameHeap(const FrameHeap &) = delete;
    FrameHeap &operator=(const FrameHeap &) = delete;
};

} // namespace wv::nfmt
