// Slots of composite values: measuring an area and listing its string cells
// and object slots.
#include <algorithm>

#include "npar/dl_para.h"
#include "wv/mem_heap.h"
#include "wv/ntype_cast.h"
#include "wv/ntype_code.h"
#include "wv/ntype_slots.h"
#include "wv/wverr.h"

namespace
{

// Error codes this file returns. Every return of them goes onto the session's error stack through
// push, except the two returns after a failed node allocation.
constexpr int32_t kOutOfMemory = -503;
constexpr int32_t kTooManyObjects = -3524;
constexpr int32_t kTooBig = -3530;
constexpr uint8_t kPushKind = 5;
constexpr const char *kFn = "ntype_get_obj_off";
constexpr const char *kFile = "npar/ntype";
// Host descriptions nest; one that refers to itself must not exhaust the
// stack.
constexpr uint32_t kDepthMax = 256;

// Records code on the session's error stack under the name ntype_get_obj_off and hands it back, so
// a caller can push and return in one statement. Failures inside nested arrays and records are
// pushed again by each enclosing level on the way out.
int32_t push(sess_ctx *ctx, int32_t code)
{
    wverr_stk_push(ctx, code, kFn, kPushKind);
    return code;
}

const ntype_record_desc *record_of(const ntype *t)
{
    return static_cast<const ntype_record_desc *>(t->desc);
}
const ntype_array_desc *sarr_of(const ntype *t)
{
    return static_cast<const ntype_array_desc *>(t->desc);
}

// Codes at or above NTYPE_FLAG_ARR_LEN count as non-strings; the bound is checked before the table
// is indexed.
bool is_nstr(uint16_t code)
{
    return code < NTYPE_FLAG_ARR_LEN && ntype_represent_nstr_flag_arr[code] != 0;
}

// Links n at the tail of the doubly linked list. When the list is empty, first is set as well, and
// count grows by one for each call.
void append(ntype_pos_list *l, ntype_pos_node *n)
{
    n->next = nullptr;
    n->prev = l->last;
    if (l->last != nullptr)
        l->last->next = n;
    else
        l->first = n;
    l->last = n;
    l->count++;
}

// Measures a type: a record is the sum of its fields, a static array is count times its element,
// and any other code is ntype_get_length_low of that code. Past depth 256 a subtree measures 0.
uint32_t length2(const ntype *t, uint32_t depth)
{
    if (depth > kDepthMax)
        return 0;
    if (t->type == NTYPE_RECORD) {
        const ntype_record_desc *r = record_of(t);
        // A record with no descriptor or no field list measures 0.
        if (r == nullptr || r->fields == nullptr)
            return 0;
        uint32_t sum = 0;
        const ntype_field *f = r->fields->first;
        // The walk stops at count fields or at the first null link, whichever comes first. Each
        // field's length is cut to its low 16 bits before it is added, so a field measuring 70000
        // adds 4464.
        for (uint32_t i = 0; i < r->fields->count && f != nullptr; i++, f = f->next)
            sum += static_cast<uint16_t>(length2(&f->type, depth + 1));
        return sum;
    }
    if (t->type == NTYPE_SARR) {
        const ntype_array_desc *a = sarr_of(t);
        return a == nullptr ? 0 : uint32_t{a->count} * length2(&a->elem, depth + 1);
    }
    return ntype_get_length_low(t->type);
}

// Inputs shared by every level of the walk. Nodes go into objects and strings, limit is the slot
// ceiling, and max_obj caps each of the two lists separately.
struct Walk {
    sess_ctx *ctx;
    ntype_pos_list *objects, *strings;
    mem_heap *heap;
    uint32_t limit, max_obj;
};

// Walks t depth first and advances *next by the slots each leaf takes. It records the starting
// slot of each array or class value in objects and of each string in strings, and returns 0 or a
// negative code.
int32_t obj_off(const Walk &w, const ntype *t, uint32_t *next, uint32_t depth)
{
    if (mem_heap_mem_overflow(w.heap) != 0)
        return push(w.ctx, kOutOfMemory);
    if (depth > kDepthMax)
        return push(w.ctx, kTooBig);
    // Widened to 64 bits so that *next plus a size cannot wrap before it is compared.
    const uint64_t limit = w.limit;
    switch (t->type) {
    case NTYPE_SARR: {
        const ntype_array_desc *a = sarr_of(t);
        const uint16_t n = a != nullptr ? a->count : 0;
        // A static array may never reach past slot 65534, whatever the stack limit; the bound is
        // checked after each element.
        const uint64_t bound = std::min<uint64_t>(limit, 65534);
        for (uint32_t i = 0; i < n; i++) {
            if (int32_t rc = obj_off(w, &a->elem, next, depth + 1); rc != 0)
                return push(w.ctx, rc);
            if (*next > bound)
                return push(w.ctx, kTooBig);
        }
        return 0;
    }
    case NTYPE_RECORD: {
        const ntype_record_desc *r = record_of(t);
        if (r == nullptr || r->fields == nullptr)
            return 0;
        const ntype_field *f = r->fields->first;
        for (uint32_t i = 0; i < r->fields->count && f != nullptr; i++, f = f->next) {
            if (int32_t rc = obj_off(w, &f->type, next, depth + 1); rc != 0)
                return push(w.ctx, rc);
        }
        return 0;
    }
    case NTYPE_ARR:
    case NTYPE_CLASS: {
        if (w.objects->count >= w.max_obj)
            return push(w.ctx, kTooManyObjects);
        auto *node = static_cast<ntype_pos_node *>(
            mem_heap_alloc_low(w.ctx, w.heap, sizeof(ntype_pos_node), 0, kFile, __LINE__));
        if (node == nullptr)
            return kOutOfMemory;
        // An array or class value takes exactly one slot.
        node->slot = *next;
        if (uint64_t{*next} + 1 > limit)
            return push(w.ctx, kTooBig);
        *next += 1;
        append(w.objects, node);
        return 0;
    }
    default:
        break;
    }
    if (is_nstr(t->type)) {
        if (w.strings->count >= w.max_obj)
            return push(w.ctx, kTooManyObjects);
        auto *node = static_cast<ntype_pos_node *>(
            mem_heap_alloc_low(w.ctx, w.heap, sizeof(ntype_pos_node), 0, kFile, __LINE__));
        if (node == nullptr)
            return kOutOfMemory;
        // The string node is appended before the limit is checked, so a kTooBig return leaves it
        // in the list.
        node->slot = *next;
        append(w.strings, node);
        if (uint64_t{*next} + NTYPE_NSTR_SLOTS > limit)
            return push(w.ctx, kTooBig);
        *next += NTYPE_NSTR_SLOTS;
        return 0;
    }
    // Any other leaf takes ntype_get_length slots.
    const uint32_t len = ntype_get_length(t);
    if (uint64_t{*next} + len > limit)
        return push(w.ctx, kTooBig);
    *next += len;
    return 0;
}

} // namespace

WV_EXPORT uint32_t ntype_get_length2(const ntype *t)
{
    return length2(t, 0);
}

// next_slot is in and out: the walk starts at its value and leaves it one past the last slot used.
// Each failure leaves behind the nodes already appended.
WV_EXPORT int32_t ntype_get_obj_off(sess_ctx *ctx, const ntype *t, uint32_t *next_slot,
                                    ntype_pos_list *objects, ntype_pos_list *strings,
                                    mem_heap *heap)
{
    // Unsigned on purpose: a stack size of 0 leaves no limit but the 16-bit
    // one of static arrays.
    const uint32_t limit =
        static_cast<uint32_t>(wv::dl::para_get(ctx, wv::dl::PARA_VM_STACK_SIZE)) * 1024u - 332u;
    // max_obj applies to objects and strings separately, so each list may reach it.
    const uint32_t max_obj =
        static_cast<uint32_t>(wv::dl::para_get(ctx, wv::dl::PARA_NTYPE_MAX_OBJ_NUM));
    const Walk w{ctx, objects, strings, heap, limit, max_obj};
    return obj_off(w, t, next_slot, 0);
}
