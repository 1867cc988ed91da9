// Growable arrays of fixed-size items kept in linked slices of temporary
// memory, and the locked stack of 8-byte values built on one.
#include "knl/mem2_internal.h"
#include "base/dlist.h"

using namespace wv::mem2;

namespace
{

// Items that fit after the slice head. An item size of 0 counts as 1, so the division is always
// defined; usable bytes at or below the head give 0.
uint32_t cap_of(const mem2_arr *arr, uint32_t usable)
{
    uint32_t item = arr->item_size != 0 ? arr->item_size : 1;
    return usable > MEM2_SLICE_HEAD ? (usable - MEM2_SLICE_HEAD) / item : 0;
}

uint8_t *item_at(const mem2_arr *arr, mem2_slice *s, uint32_t pos)
{
    // The offset is computed in 64 bits, so pos times item_size cannot wrap in 32 bits.
    return s->data + static_cast<uint64_t>(pos) * arr->item_size;
}

// Items in the slices older than the current one, plus the position.
uint64_t index_of_position(const mem2_arr *arr)
{
    if (arr->cur == nullptr)
        return arr->pos;
    // Older slices count at full capacity, not by fill, so the result is the number of slots
    // before the position.
    uint64_t n = arr->pos;
    for (mem2_slice *s = arr->cur->older; s != nullptr; s = s->older)
        n += s->cap;
    return n;
}

// Moves the position one item on, to the newer slice at a slice end
// (appending one when asked); false when there is no newer slice.
bool advance(sess_ctx *ctx, mem2_arr *arr, bool append)
{
    // When there is no newer slice and appending is off, pos is left equal to cap, one past the
    // end. mem2_arr_fetch and mem2_arr_cur test for that.
    if (++arr->pos < arr->cur->cap)
        return true;
    if (arr->cur->newer == nullptr) {
        if (!append)
            return false;
        mem2_arr_slice_new(ctx, arr);
    }
    arr->cur = arr->cur->newer;
    arr->pos = 0;
    return true;
}

void stack_lock(sess_ctx *ctx, mem2_stack *stack)
{
    // With a session the wait is taken through the session wait-event path under
    // MEM2_WAIT_CLASS_STACK; without one, it is a plain mutex enter.
    if (ctx != nullptr)
        os_mutex_enter_sess_wevt(ctx, &stack->mutex, nullptr, MEM2_WAIT_CLASS_STACK,
                                 static_cast<int32_t>(ctx->wevt_on));
    else
        os_mutex2_enter(&stack->mutex);
}

} // namespace

void mem2_arr_init(void *, mem2_arr *arr, uint32_t want_items, uint32_t item_size)
{
    memset(arr, 0, sizeof *arr);
    arr->item_size = item_size;
    arr->want_items = want_items != 0 ? want_items : 1;
    uint32_t item = item_size != 0 ? item_size : 1;
    arr->page_items = g_buf_page_size > MEM2_BLK_HEADER_SIZE
                          ? (g_buf_page_size - MEM2_BLK_HEADER_SIZE) / item
                          : 0;
}

mem2_slice *mem2_arr_slice_new(sess_ctx *ctx, mem2_arr *arr)
{
    // The slice size is worked out in 64 bits, and cap comes from the usable size talloc reports,
    // so a bigger block gives more slots than want_items.
    uint64_t len = uint64_t{arr->want_items} * arr->item_size + MEM2_SLICE_HEAD;
    uint32_t usable = 0;
    auto *s = static_cast<mem2_slice *>(talloc(ctx, len, &usable, __FILE__, __LINE__));
    s->fill = 0;
    s->cap = cap_of(arr, usable);
    s->data = reinterpret_cast<uint8_t *>(s) + MEM2_SLICE_HEAD;
    wv::dlist::append<&mem2_arr::first, &mem2_arr::last, &mem2_arr::n_slice, &mem2_slice::older,
                      &mem2_slice::newer>(arr, s);
    return s;
}

int32_t mem2_arr_push(sess_ctx *ctx, mem2_arr *arr, const void *item)
{
    if (arr->cur == nullptr) {
        // Slices with no current position (after mem2_slice_free took it) cannot be pushed to.
        if (arr->n_slice != 0 || arr->pos != 0)
            return -1;
        arr->cur = mem2_arr_slice_new(ctx, arr);
        arr->pos = 0;
    }
    memcpy(item_at(arr, arr->cur, arr->pos), item, arr->item_size);
    // After every push the position sits on a free slot: when this push filled the slice, a new
    // slice is appended, e.g. cap 4 and a 4th push leave pos 0 in a fresh slice.
    advance(ctx, arr, true);
    return 0;
}

int32_t mem2_arr_pop(sess_ctx *, mem2_arr *arr, void *item)
{
    if (arr->cur == nullptr)
        return MEM2_ARR_EMPTY;
    // A position at a slice start steps back to the end of the older slice before the decrement,
    // because a push leaves pos just past the last item.
    if (arr->pos == 0) {
        if (arr->cur->older == nullptr)
            return MEM2_ARR_EMPTY;
        arr->cur = arr->cur->older;
        arr->pos = arr->cur->cap;
    }
    arr->pos--;
    memcpy(item, item_at(arr, arr->cur, arr->pos), arr->item_size);
    return 0;
}

// Only the position moves; items stay. The size functions then read 0, because they count slots
// before the position.
void mem2_arr_rewind(mem2_arr *arr)
{
    arr->cur = arr->first;
    arr->pos = 0;
}

int32_t mem2_arr_is_rewinded(mem2_arr *arr)
{
    return arr->cur == arr->first && arr->pos == 0 ? 1 : 0;
}

// Returns the new position; at the end of the last slice it equals the slice cap and later calls
// copy nothing.
uint32_t mem2_arr_fetch(void *, mem2_arr *arr, void *item)
{
    if (arr->cur == nullptr || arr->pos >= arr->cur->cap)
        return arr->pos;
    memcpy(item, item_at(arr, arr->cur, arr->pos), arr->item_size);
    advance(nullptr, arr, false);
    return arr->pos;
}

void mem2_arr_cur(void *, mem2_arr *arr, void *item)
{
    if (arr->cur != nullptr && arr->pos < arr->cur->cap)
        memcpy(item, item_at(arr, arr->cur, arr->pos), arr->item_size);
}

int32_t mem2_arr_next(mem2_arr *arr)
{
    mem2_slice *s = arr->cur;
    if (s == nullptr || (s->newer == nullptr && arr->pos + 1 >= s->cap))
        return 0;
    advance(nullptr, arr, false);
    return 1;
}

// Indexes by slice capacity across slices oldest first; null past the total capacity.
void *mem2_arr_get(mem2_arr *arr, uint32_t index)
{
    for (mem2_slice *s = arr->first; s != nullptr; s = s->newer) {
        if (index < s->cap)
            return item_at(arr, s, index);
        index -= s->cap;
    }
    return nullptr;
}

int32_t mem2_arr_cur_check(mem2_arr *arr, uint32_t index)
{
    return arr->cur != nullptr && index_of_position(arr) == index ? 1 : 0;
}

// Frees newest slices only while n covers a whole slice and never the current one; a remainder
// smaller than a slice is ignored. Caps 4,4,4 with the first slice current and n 9 free two
// slices. Always returns 1.
int32_t mem2_arr_shrink(sess_ctx *ctx, mem2_arr *arr, uint32_t n)
{
    mem2_slice *s = arr->last;
    while (s != nullptr && s != arr->cur && n >= s->cap) {
        mem2_slice *older = s->older;
        n -= s->cap;
        mem2_slice_free(ctx, arr, s);
        s = older;
    }
    return 1;
}

mem2_slice *mem2_arr_last_slice(mem2_arr *arr)
{
    return arr->last;
}

void mem2_slice_free(sess_ctx *ctx, mem2_arr *arr, mem2_slice *slice)
{
    wv::dlist::unlink<&mem2_arr::first, &mem2_arr::last, &mem2_arr::n_slice, &mem2_slice::older,
                      &mem2_slice::newer>(arr, slice);
    if (arr->cur == slice) {
        // The position went with its slice.
        arr->cur = nullptr;
        arr->pos = 0;
    }
    mem2_tfree(ctx, slice);
}

// Keeps the first slice for reuse and frees the rest.
void mem2_arr_clear(sess_ctx *ctx, mem2_arr *arr)
{
    mem2_slice *first = arr->first;
    if (first == nullptr)
        return;
    while (arr->last != first)
        mem2_slice_free(ctx, arr, arr->last);
    first->fill = 0;
    arr->cur = first;
    arr->pos = 0;
}

void mem2_arr_destroy(sess_ctx *ctx, mem2_arr *arr)
{
    while (arr->last != nullptr)
        mem2_slice_free(ctx, arr, arr->last);
    arr->cur = nullptr;
    arr->pos = 0;
}

// Counts slots before the position, clamped to UINT32_MAX.
uint32_t mem2_arr_get_size(mem2_arr *arr)
{
    uint64_t n = index_of_position(arr);
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

int32_t mem2_arr_is_empty(mem2_arr *arr)
{
    return index_of_position(arr) == 0 ? 1 : 0;
}

int32_t mem2_arr_is_full(mem2_arr *arr)
{
    mem2_slice *s = arr->cur;
    return s != nullptr && s->newer == nullptr && arr->pos + 1 >= s->cap ? 1 : 0;
}

/* ---- Locked stacks ----------------------------------------------------------- */

void mem2_stack_init(void *, mem2_stack *stack, uint32_t want_items)
{
    stack->count = 0;
    mem2_arr_init(nullptr, &stack->arr, want_items, sizeof(uint64_t));
    os_mutex2_create(&stack->mutex);
    stack->inited = 1;
}

// Pushes to a stack never initialised, or already destroyed, are dropped and still return 0.
int32_t mem2_stack_push(sess_ctx *ctx, mem2_stack *stack, void *ignored, uint64_t value)
{
    if (!stack->inited)
        return 0;
    stack_lock(ctx, stack);
    mem2_stack_push_low(ctx, stack, ignored, value);
    os_mutex2_exit(&stack->mutex);
    return 0;
}

// Takes no lock; the caller must hold the stack mutex. count grows only when the array push
// succeeded.
int32_t mem2_stack_push_low(sess_ctx *ctx, mem2_stack *stack, void *, uint64_t value)
{
    if (mem2_arr_push(ctx, &stack->arr, &value) == 0)
        stack->count++;
    return 0;
}

int32_t mem2_stack_pop(sess_ctx *ctx, mem2_stack *stack, uint64_t *value)
{
    *value = UINT64_MAX;
    // value is set to UINT64_MAX before this, so an empty stack leaves that in it.
    stack_lock(ctx, stack);
    int32_t r = MEM2_ARR_EMPTY;
    // count, not the array, decides emptiness, so an empty stack never touches the array.
    if (stack->count != 0) {
        stack->count--;
        r = mem2_arr_pop(ctx, &stack->arr, value);
    }
    os_mutex2_exit(&stack->mutex);
    return r;
}

uint32_t mem2_stack_get_size(mem2_stack *stack)
{
    os_mutex2_enter(&stack->mutex);
    uint32_t n = stack->count;
    os_mutex2_exit(&stack->mutex);
    return n;
}

void mem2_stack_clear(sess_ctx *ctx, mem2_stack *stack)
{
    // Takes no lock, so the caller must keep pushes and pops out while it runs.
    mem2_arr_clear(ctx, &stack->arr);
    stack->count = 0;
}

void mem2_stack_destroy(sess_ctx *ctx, mem2_stack *stack)
{
    // inited is cleared first so pushes that come later are dropped rather than touching the freed
    // array.
    stack->inited = 0;
    mem2_arr_destroy(ctx, &stack->arr);
    os_mutex2_free(&stack->mutex);
}
