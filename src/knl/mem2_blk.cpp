// The allocation front and the block layer: operating-system blocks with the
// pool blocks' header, the prefix in front of every pointer handed out, and
// the checks of a block at free time (guard words, checksum, guard pages).
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "knl/mem2_internal.h"
#include "knl/mem2_quick.h"
#include "os/os_mem_plain.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_mem.h"

using namespace wv::mem2;

mem_hook_t global_mem_hook = {nullptr, nullptr, nullptr};

uint32_t g_mem2_magic_check = 0;
uint32_t g_mem2_page_size = 0;
uint32_t g_buf_page_size = 0;
uint32_t g_mem2_pool_clear_flag = 0;

namespace wv::mem2
{

const char *g_dump_path = MEM2_DUMP_FILE;

namespace
{

struct Xcode {
    uint8_t *rec;  // the 24-byte record
    uint8_t *pad;  // pad start (record end)
    uint8_t *fill; // first multiple of 8 at or above pad
    uint8_t *end;  // block end
};

// Where the checksum area of a pool block lies; false when the slack is too
// small for it.
bool xcode_area(mem2_blk *blk, Xcode &x)
{
    uint8_t *inner = inner_of(blk);
    uint8_t *end = reinterpret_cast<uint8_t *>(blk) + blk->size;
    if (blk->len + kTrail > blk->size - kHead)
        return false;
    x.rec = inner + blk->len + kTrail;
    x.pad = x.rec + kXcodeRecord;
    x.fill = reinterpret_cast<uint8_t *>(wv::round8(reinterpret_cast<uintptr_t>(x.pad)));
    x.end = end;
    return x.fill < end;
}

uint64_t xcode_sum(const Xcode &x)
{
    uint64_t d = kXcodeSeed;
    for (const uint8_t *q = x.pad; q < x.fill; q++)
        d ^= *q;
    const uint8_t *q = x.fill;
    for (; q + 8 <= x.end; q += 8)
        d ^= wv::load_le64(q);
    for (; q < x.end; q++)
        d ^= *q;
    return d;
}

[[noreturn, gnu::cold, gnu::noinline]] void damaged(mem2_blk *blk, const char *text)
{
    mem2_blk_dump_to_tmp(blk);
    wv_sys_halt(text, -1);
}

// Guard-page arrangement inside an inner block of b + 2P bytes: the page G
// behind the caller's bytes, recorded in the pool's list and protected. The
// pointer for the caller.
void *guard_arrange(sess_ctx *ctx, mem2_pool *pool, uint8_t *inner, uint64_t b)
{
    uint64_t page = g_mem2_page_size;
    uintptr_t g_addr = (reinterpret_cast<uintptr_t>(inner) + b + page - 1) / page * page;
    uint8_t *g = reinterpret_cast<uint8_t *>(g_addr);
    wv::store_le64(g, reinterpret_cast<uintptr_t>(inner));
    wv::store_le32(g + 8, UINT32_MAX);
    bool protect = true;
    if (pool != nullptr && pool->protected_pages != nullptr) {
        if (pool->is_shared)
            pool_lock(ctx, pool);
        protect = mem2_mp_inc(pool, g) != 0;
        if (pool->is_shared)
            pool_unlock(pool);
    }
    mem2_prefix *pre = reinterpret_cast<mem2_prefix *>(g - b);
    pre->len_copy = blk_of_inner(inner)->len;
    pre->data = inner;
    if (protect)
        mem2_protect(g, static_cast<uint32_t>(page));
    return g - b + kPrefix;
}

// Undoes the arrangement before the block is checked and given back.
void guard_release(sess_ctx *ctx, mem2_blk *blk, void *p)
{
    uint64_t page = g_mem2_page_size;
    uint8_t *g = static_cast<uint8_t *>(p) + blk->len - 2 * page - kPrefix;
    mem2_unprotect(g, static_cast<uint32_t>(page));
    mem2_pool *pool = blk->pool;
    if (pool != nullptr && pool->protected_pages != nullptr) {
        if (pool->is_shared)
            pool_lock(ctx, pool);
        mem2_mp_dec(pool, g);
        if (pool->is_shared)
            pool_unlock(pool);
    }
}

} // namespace

void blk_write_checks(sess_ctx *ctx, mem2_blk *blk, uint32_t level)
{
    blk->magic = 0;
    if (level == 0)
        return;
    write_guards(blk);
    Xcode x;
    if (level < 2 || !xcode_area(blk, x))
        return;
    memset(x.pad, kXcodePad, static_cast<size_t>(x.fill - x.pad));
    memset(x.fill, kXcodeFill, static_cast<size_t>(x.end - x.fill));
    uint64_t session = reinterpret_cast<uintptr_t>(ctx);
    uint64_t header = reinterpret_cast<uintptr_t>(blk);
    wv::store_le64(x.rec, session ^ header ^ xcode_sum(x));
    wv::store_le64(x.rec + 8, session);
    wv::store_le64(x.rec + 16, header);
}

namespace
{

[[gnu::always_inline]] inline mem2_blk *prefix_checked(void *p)
{
    mem2_prefix *pre = prefix_of(p);
    // A null address is damage too; the header is not reached through it.
    if (__builtin_expect(pre->data == nullptr, 0))
        wv_sys_halt(MEM2_HALT_PREFIX, -1);
    mem2_blk *blk = blk_of_inner(pre->data);
    if (__builtin_expect(pre->len_copy != blk->len, 0))
        wv_sys_halt(MEM2_HALT_PREFIX, -1);
    return blk;
}

} // namespace

mem2_blk *blk_from_user(void *p)
{
    return prefix_checked(p);
}

namespace
{

// Large pool memory kept when its pool is destroyed, for the next pool or
// extension of the same length. The system heap maps blocks this large afresh
// and unmaps them at their free, so a new pool would otherwise fault in every
// page it touches and unmap them all again at its end: that, not the pool's
// own work, is what a young pool spends most of its time on. Blocks below
// kKeepMin stay in the system heap's own free memory and need no keeping.
constexpr uint64_t kKeepMin = uint64_t{32} << 20;
constexpr uint64_t kKeepBytes = uint64_t{256} << 20;
constexpr uint32_t kKeepSlots = 4;

struct Kept {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    mem2_blk *blks[kKeepSlots] = {};
    uint32_t count = 0;
    uint64_t bytes = 0;
};
Kept g_kept;

// The newest kept block of inner length len, taken out; null when none.
mem2_blk *kept_take(uint64_t len)
{
    mem2_blk *found = nullptr;
    pthread_mutex_lock(&g_kept.mutex);
    for (uint32_t i = g_kept.count; i > 0; i--) {
        mem2_blk *b = g_kept.blks[i - 1];
        if (b->len != len)
            continue;
        found = b;
        g_kept.blks[i - 1] = g_kept.blks[--g_kept.count];
        g_kept.bytes -= b->size;
        break;
    }
    pthread_mutex_unlock(&g_kept.mutex);
    return found;
}

bool kept_put(mem2_blk *blk)
{
    bool put = false;
    pthread_mutex_lock(&g_kept.mutex);
    if (g_kept.count < kKeepSlots && g_kept.bytes + blk->size <= kKeepBytes) {
        g_kept.blks[g_kept.count++] = blk;
        g_kept.bytes += blk->size;
        put = true;
    }
    pthread_mutex_unlock(&g_kept.mutex);
    return put;
}

// Whether large blocks are kept at all. Clearing on release zeroes a block
// before it is freed and at its allocation, and memory checking accounts
// every block at both ends: a kept block would skip both and hand one pool's
// bytes to the next, so with either on the blocks go back to the system.
bool keeping()
{
    return !guard_page_mode() && global_os_var.clear_on_release == 0 &&
           global_os_var.mem_check == 0;
}

// Header and guard words of an operating-system block of inner length len.
[[gnu::always_inline]] inline void os_blk_header(mem2_blk *blk, uint64_t len)
{
    memset(blk, 0, kHead);
    blk->size = len + kOsExtra;
    blk->len = len;
    write_guards(blk);
}

// Header, guard words and leak registration of an operating-system block at
// b; the inner start.
[[gnu::always_inline]] inline void *os_blk_setup(uint8_t *b, uint64_t len, const char *file,
                                                 uint32_t line)
{
    mem2_blk *blk = reinterpret_cast<mem2_blk *>(b);
    os_blk_header(blk, len);
    if (void *regsys = share_regsys(); regsys != nullptr)
        leak_register(regsys, nullptr, blk, file, line);
    return inner_of(blk);
}

// The lines of an operating-system block the heap refused; null.
[[gnu::cold, gnu::noinline]] void *os_blk_refused(uint64_t len, const char *file, uint32_t line)
{
    elog_report_ex(ELOG_ERROR,
                   "mem_malloc_ex2(%d) out of memory!, fail to allocate memory from OS. "
                   "file: %s line: %d \n",
                   static_cast<int>(len), file != nullptr ? file : "", static_cast<int>(line));
    aq_fprintf_inner(stderr, "out of memory, fail to allocate memory from OS\n");
    return nullptr;
}

// What the free of an operating-system block does before os_free.
[[gnu::always_inline]] inline void os_blk_unregister(mem2_blk *blk)
{
    if (blk->leak_rec != nullptr) {
        if (void *regsys = share_regsys(); regsys != nullptr)
            leak_release(regsys, blk);
    }
    if (blk->mr_key != 0 && global_mem_hook.mr_unreg != nullptr)
        global_mem_hook.mr_unreg(blk->mr_key);
}

} // namespace

void *pool_mem_alloc(sess_ctx *ctx, uint64_t len, const char *file, uint32_t line)
{
    if (len >= kKeepMin) {
        if (keeping()) {
            if (mem2_blk *blk = kept_take(len); blk != nullptr)
                return os_blk_setup(reinterpret_cast<uint8_t *>(blk), len, file, line);
        } else {
            // Blocks kept before clearing or checking was switched on go
            // back now, through the release that zeroes them.
            (void)pool_mem_drain();
        }
    }
    return os_blk_alloc(ctx, len, file, line);
}

void pool_mem_release(sess_ctx *ctx, void *inner)
{
    mem2_blk *blk = blk_of_inner(inner);
    if (blk->magic != 0)
        mem2_magic_check2(ctx, blk);
    if (blk->pool != nullptr) {
        pool_blk_release(ctx, blk);
        return;
    }
    if (blk->len >= kKeepMin && keeping()) {
        os_blk_unregister(blk);
        if (kept_put(blk))
            return;
    }
    os_blk_release(blk);
}

uint32_t pool_mem_drain()
{
    uint32_t n = 0;
    for (;;) {
        pthread_mutex_lock(&g_kept.mutex);
        mem2_blk *blk = g_kept.count > 0 ? g_kept.blks[--g_kept.count] : nullptr;
        if (blk != nullptr)
            g_kept.bytes -= blk->size;
        pthread_mutex_unlock(&g_kept.mutex);
        if (blk == nullptr)
            return n;
        os_free(blk);
        n++;
    }
}

void *os_blk_alloc(sess_ctx *, uint64_t len, const char *file, uint32_t line)
{
    uint8_t *b = nullptr;
    if (len <= UINT64_MAX - kOsExtra)
        b = static_cast<uint8_t *>(os_malloc(len + kOsExtra));
    if (b == nullptr)
        return os_blk_refused(len, file, line);
    return os_blk_setup(b, len, file, line);
}

void os_blk_release(mem2_blk *blk)
{
    os_blk_unregister(blk);
    os_free(blk);
}

void leak_register(void *regsys, mem2_pool *pool, mem2_blk *blk, const char *file, uint32_t line)
{
    mem2_hook_leak_reg_t reg = g_mem2_hook.leak_reg;
    if (reg == nullptr)
        return;
    void *rec = reg(regsys, pool, file, static_cast<uint16_t>(line), blk, blk->len, blk->size, -1);
    blk->leak_rec = rec;
    if (rec != nullptr)
        blk->leak_id = static_cast<uint32_t>(static_cast<mem2_leak_rec_head *>(rec)->generation);
}

void leak_release(void *regsys, mem2_blk *blk)
{
    if (mem2_hook_leak_unreg_t unreg = g_mem2_hook.leak_unreg; unreg != nullptr)
        unreg(regsys, blk->leak_rec, blk->len, blk->size, static_cast<int32_t>(blk->leak_id));
    blk->leak_rec = nullptr;
}

void free_inner(sess_ctx *ctx, void *inner)
{
    mem2_blk *blk = blk_of_inner(inner);
    if (blk->magic != 0)
        mem2_magic_check2(ctx, blk);
    if (blk->pool == nullptr)
        os_blk_release(blk);
    else
        pool_blk_release(ctx, blk);
}

void *share_regsys()
{
    mem2_pool *share = first_share_pool();
    if (share == nullptr || share->regsys == nullptr || g_mem2_hook.leak_reg == nullptr)
        return nullptr;
    return share->regsys;
}

namespace
{

// Whether an operating-system block of the front or the block layer may be
// made in line: no share pool (so none serves the front and no leak registry
// takes the block), no guard pages, and plain blocks beneath.
[[gnu::always_inline]] inline bool os_inline_ok()
{
    return __builtin_expect(first_share_pool() == nullptr && !guard_page_mode(), 1) &&
           __builtin_expect(wv::os::plain_only(), 1);
}

// What malloc_full does for a null pool, for a len of at most UINT32_MAX,
// with the plain block of os_malloc made here: the same bytes, one call.
[[gnu::always_inline]] inline void *os_inline_alloc(uint64_t len, const char *file, uint32_t line)
{
    uint64_t b = wv::round8(len) + kPrefix;
    auto *blk = static_cast<mem2_blk *>(wv::os::plain_alloc(b + kOsExtra));
    if (blk == nullptr)
        return os_blk_refused(b, file, line);
    // The header's figures are derived from b after the heap call: the
    // compiler would otherwise keep each of them in a register of its own
    // across the call, and save and restore those registers on every request.
    asm("" : "+r"(b));
    os_blk_header(blk, b);
    return with_prefix(inner_of(blk), b);
}

} // namespace

} // namespace wv::mem2

/* ---- Front ------------------------------------------------------------------ */

void mem_dll_hook_init(mem_hook_status_get_t status_get, mem_hook_mr_reg_t mr_reg,
                       mem_hook_mr_unreg_t mr_unreg)
{
    global_mem_hook.status_get = status_get;
    global_mem_hook.mr_reg = mr_reg;
    global_mem_hook.mr_unreg = mr_unreg;
}

int32_t mem_sys_get_status_low(void *a, void *b)
{
    mem_hook_status_get_t get = global_mem_hook.status_get;
    return get == nullptr ? -1 : get(a, b);
}

void mem2_sess_max_mem_set(uint64_t, uint64_t, uint32_t level, uint32_t buf_page_size,
                           uint32_t clear_flag)
{
    long page = sysconf(_SC_PAGESIZE);
    g_mem2_magic_check = level;
    g_mem2_page_size = page > 0 ? static_cast<uint32_t>(page) : 0;
    g_buf_page_size = buf_page_size;
    g_mem2_pool_clear_flag = clear_flag;
}

namespace
{

[[gnu::noinline]] void *front_full(sess_ctx *ctx, uint32_t len, const char *file, uint32_t line)
{
    return mem2_malloc_ex(ctx, mem2_share_pool_get(), len, 0, file, line);
}

} // namespace

void *mem_malloc_ex(sess_ctx *ctx, uint32_t len, const char *file, uint32_t line)
{
    if (os_inline_ok())
        return os_inline_alloc(len, file, line);
    return front_full(ctx, len, file, line);
}

void *mem_realloc_ex(sess_ctx *ctx, void *old, uint32_t new_len, uint32_t old_len, const char *file,
                     uint32_t line)
{
    return mem2_realloc_ex(ctx, mem2_share_pool_get(), old, new_len, old_len, file, line);
}

char *mem_strdup(sess_ctx *ctx, const char *s, const char *file, uint32_t line)
{
    size_t n = strlen(s);
    if (n >= UINT32_MAX)
        return nullptr;
    char *d = static_cast<char *>(mem_malloc_ex(ctx, static_cast<uint32_t>(n + 1), file, line));
    if (d != nullptr)
        memcpy(d, s, n + 1);
    return d;
}

int32_t mem_pool_free(void)
{
    return 1;
}
int32_t mem_pool_mon_collect_node(void)
{
    return 100;
}
int32_t mem_pool_create(void)
{
    return 1;
}
void *mem_pools_get(void)
{
    return nullptr;
}
int32_t mem_pools_create(void)
{
    return 1;
}
int32_t mem_is_overflow(void)
{
    return 0;
}
int32_t mem_pool_enable_mem_mon(void)
{
    return 0;
}
int32_t mem_pool_in_mon(void)
{
    return 0;
}
int32_t mem_pool_exist(void)
{
    return 0;
}
void mem_pool_print_info(void) {}

/* ---- Block layer ------------------------------------------------------------ */

namespace
{

// mem2_malloc_ex beyond the small-block lists.
[[gnu::noinline]] void *malloc_full(sess_ctx *ctx, mem2_pool *pool, uint64_t len, const char *file,
                                    uint32_t line)
{
    if (pool != nullptr && len > MEM2_POOL_MAX_LEN)
        return nullptr;
    bool guard = guard_page_mode();
    uint64_t page2 = guard ? 2 * uint64_t{g_mem2_page_size} : 0;
    // R(len) + 16 + 2P must stay representable.
    if (len > UINT64_MAX - 7 - kPrefix - page2)
        return nullptr;
    uint64_t b = wv::round8(len) + kPrefix;
    uint8_t *inner =
        static_cast<uint8_t *>(malloc_ex2(ctx, pool, b + page2, file, static_cast<int32_t>(line)));
    if (inner == nullptr)
        return nullptr;
    if (guard)
        return guard_arrange(ctx, pool, inner, b);
    return with_prefix(inner, b);
}

// A waiting block handed out for inner length len in a pool without checks.
[[gnu::always_inline]] inline void *hand_out_plain(mem2_blk *blk, uint64_t len)
{
    quick_header(blk, len);
    blk->magic = 0;
    return with_prefix(inner_of(blk));
}

// A small block through its list for a pool with checks, or a shared pool
// that this thread takes with its mutex; the full path when none waits.
[[gnu::noinline]] void *quick_alloc_out(sess_ctx *ctx, mem2_pool *pool, uint64_t len,
                                        const char *file, uint32_t line)
{
    uint64_t s = quick_size(pool, len);
    if (s > kQuickMax)
        return malloc_full(ctx, pool, len - kPrefix, file, line);
    mem2_blk *blk;
    QuickLists *q = quick_of(pool);
    if (!pool->is_shared) {
        blk = quick_take(pool, s, len);
    } else if (bias_enter(q)) {
        blk = quick_take(pool, s, len);
        bias_leave(q);
    } else {
        pool_lock(ctx, pool);
        blk = quick_take(pool, s, len);
        pool_unlock(pool);
    }
    if (blk == nullptr)
        return malloc_full(ctx, pool, len - kPrefix, file, line);
    quick_header(blk, len);
    blk_write_checks(ctx, blk, pool->magic_checked);
    return with_prefix(inner_of(blk));
}

// A small block of a shared pool without checks through its list; the full
// path when none waits.
[[gnu::noinline]] void *quick_alloc_shared(sess_ctx *ctx, mem2_pool *pool, uint64_t len,
                                           const char *file, uint32_t line)
{
    QuickLists *q = quick_of(pool);
    if (!bias_enter(q))
        return quick_alloc_out(ctx, pool, len, file, line);
    mem2_blk *blk = quick_take(pool, len + kHead, len);
    bias_leave(q);
    if (blk == nullptr)
        return malloc_full(ctx, pool, len - kPrefix, file, line);
    return hand_out_plain(blk, len);
}

// The free of a block of a shared pool after its checks: into its list when
// it fits, without the mutex for the lists' owner. Whether it fits is read
// under the mutex or by the owner, since a neighbour's free under the mutex
// changes a flag in the block's index header.
[[gnu::noinline]] int32_t free_shared(sess_ctx *ctx, mem2_blk *blk)
{
    mem2_pool *pool = blk->pool;
    QuickLists *q = quick_of(pool);
    if (q == nullptr || blk->size > kQuickMax) {
        pool_blk_release(ctx, blk);
        return 0;
    }
    bool owner = bias_enter(q);
    if (!owner)
        pool_lock(ctx, pool);
    uint64_t size;
    bool fits = quick_fits(blk, size);
    if (fits)
        quick_give(blk, size);
    if (owner)
        bias_leave(q);
    else
        pool_unlock(pool);
    if (!fits)
        pool_blk_release(ctx, blk);
    return 0;
}

[[gnu::noinline]] int32_t free_guarded(sess_ctx *ctx, mem2_blk *blk, void *p)
{
    guard_release(ctx, blk, p);
    free_inner(ctx, inner_of(blk));
    return 0;
}

// mem2_free of a block whose prefix is sound, beyond the inline path.
[[gnu::noinline]] int32_t free_full(sess_ctx *ctx, mem2_blk *blk)
{
    if (blk->magic != 0)
        mem2_magic_check2(ctx, blk);
    mem2_pool *pool = blk->pool;
    uint64_t size;
    if (pool == nullptr)
        os_blk_release(blk);
    else if (pool->is_shared)
        free_shared(ctx, blk);
    else if (quick_fits(blk, size))
        quick_give(blk, size);
    else
        pool_blk_release(ctx, blk);
    return 0;
}

// mem2_free of a pointer that is not null. An operating-system block without
// leak record or region key is checked and released in line; so is a small
// block of a private pool without checks; everything else leaves through a
// tail call.
[[gnu::always_inline]] inline int32_t free_user(sess_ctx *ctx, void *p)
{
    mem2_blk *blk = prefix_checked(p);
    if (guard_page_mode())
        return free_guarded(ctx, blk, p);
    mem2_pool *pool = blk->pool;
    if (pool == nullptr) {
        if ((reinterpret_cast<uintptr_t>(blk->leak_rec) | blk->mr_key) != 0)
            return free_full(ctx, blk);
        if (blk->magic != 0 && !guards_sound(blk))
            damaged(blk, MEM2_HALT_MAGIC);
        wv::os::plain_free(blk);
        return 0;
    }
    if (blk->magic != 0)
        return free_full(ctx, blk);
    if (pool->is_shared != 0)
        return free_shared(ctx, blk);
    uint64_t size;
    if (quick_fits(blk, size))
        quick_give(blk, size);
    else
        pool_blk_release(ctx, blk);
    return 0;
}

} // namespace

// The small-block path of a private pool without checks is inline and calls
// nothing; everything else leaves through a tail call.
void *mem2_malloc_ex(sess_ctx *ctx, mem2_pool *pool, uint64_t len, int32_t, const char *file,
                     uint32_t line)
{
    if (pool == nullptr) {
        if (len <= UINT32_MAX && os_inline_ok())
            return os_inline_alloc(len, file, line);
        return malloc_full(ctx, pool, len, file, line);
    }
    if (len > kQuickPlainLen || guard_page_mode() || !quick_pool(pool))
        return malloc_full(ctx, pool, len, file, line);
    uint64_t b = wv::round8(len) + kPrefix;
    if (pool->magic_checked != 0)
        return quick_alloc_out(ctx, pool, b, file, line);
    if (pool->is_shared != 0)
        return quick_alloc_shared(ctx, pool, b, file, line);
    mem2_blk *blk = quick_take(pool, b + kHead, b);
    if (blk == nullptr)
        return malloc_full(ctx, pool, len, file, line);
    return hand_out_plain(blk, b);
}

int32_t mem2_free(sess_ctx *ctx, void *p)
{
    if (p == nullptr)
        return 0;
    return free_user(ctx, p);
}

void mem_free(sess_ctx *ctx, void *p)
{
    if (p != nullptr)
        free_user(ctx, p);
}

int32_t mem2_free_without_protect(sess_ctx *ctx, void *inner)
{
    free_inner(ctx, inner);
    return 0;
}

void *mem2_realloc_ex(sess_ctx *ctx, mem2_pool *pool, void *old, uint32_t new_len, uint32_t old_len,
                      const char *file, uint32_t line)
{
    void *p = mem2_malloc_ex(ctx, pool, new_len, 0, file, line);
    if (p == nullptr || old == nullptr)
        return p;
    memcpy(p, old, old_len < new_len ? old_len : new_len);
    mem2_free(ctx, old);
    return p;
}

uint64_t mem2_avaiable_size(void *p)
{
    if (p == nullptr)
        return 0;
    mem2_blk *blk = mem2_blk_get(p);
    if (guard_page_mode())
        return blk->len;
    if (blk->magic == 0)
        return blk->size - kHead;
    blk->magic = 0;
    return blk->size - kHead - kTrail;
}

uint64_t mem2_size_adjusted(uint64_t n)
{
    if (n < 65536 || n > (uint64_t{1} << 63))
        return n;
    uint64_t p = uint64_t{1} << (64 - __builtin_clzll(n - 1));
    return p - MEM2_OS_BLOCK_EXTRA;
}

void mem2_pool_set_check(mem2_pool *pool, uint8_t leak_checked, uint8_t magic_checked)
{
    pool->leak_checked = leak_checked;
    pool->magic_checked = magic_checked;
}

uint8_t mem2_pool_leak_checked(mem2_pool *pool)
{
    return pool->leak_checked;
}

uint8_t mem2_pool_magic_checked(mem2_pool *pool)
{
    return pool->magic_checked;
}

uint8_t mem2_share_pool_magic(void)
{
    mem2_pool *share = first_share_pool();
    return share == nullptr ? 0 : share->magic_checked;
}

void *mem2_magic_check_ex(sess_ctx *ctx, void *p)
{
    if (p == nullptr || guard_page_mode())
        return nullptr;
    return mem2_blk_xcode_check(ctx, p);
}

void *mem2_blk_xcode_check(sess_ctx *ctx, void *p)
{
    if (p == nullptr)
        return nullptr;
    mem2_magic_check2(ctx, blk_from_user(p));
    return nullptr;
}

void *mem2_xcode_read(void *inner)
{
    if (inner == nullptr)
        return nullptr;
    mem2_blk *blk = blk_of_inner(inner);
    if (blk->magic == 0 || blk->pool == nullptr || blk->pool->magic_checked < 2)
        return nullptr;
    Xcode x;
    if (!xcode_area(blk, x))
        return nullptr;
    return reinterpret_cast<void *>(static_cast<uintptr_t>(wv::load_le64(x.rec + 16)));
}

mem2_blk *mem2_blk_get(void *p)
{
    return blk_of_inner(prefix_of(p)->data);
}

mem2_blk *mem2_blk_get_ex(void *inner)
{
    return blk_of_inner(inner);
}

int32_t mem2_magic_check(void)
{
    return 0;
}
int32_t mem2_protect_chk(void *)
{
    return 1;
}
int32_t mem2_pool_protect_chk(mem2_pool *)
{
    return 1;
}
int32_t mem_blk_validate(void *)
{
    return 1;
}
int32_t mem2_pool_validate(sess_ctx *, mem2_pool *)
{
    return 1;
}
int32_t mem2_pool_validate_low(sess_ctx *, mem2_pool *)
{
    return 1;
}

int32_t mem2_pool_validate_low2(void *, mem2_pool *pool, int32_t flag)
{
    // The walk only touches every extension record; blocks are checked at
    // their free.
    if (flag != 0 && pool != nullptr) {
        for (volatile mem2_ext *e = pool->ext_head; e != nullptr; e = e->next) {
        }
    }
    return 1;
}

/* ---- Checks ------------------------------------------------------------------ */

void mem2_protect(void *page, uint32_t page_size)
{
    if (mprotect(page, page_size, PROT_NONE) != 0)
        elog_report_ex(ELOG_INFO, "mem2_heap_protect mprotect failed, errno: %d", errno);
}

void mem2_unprotect(void *page, uint32_t page_size)
{
    if (mprotect(page, page_size, PROT_READ | PROT_WRITE) != 0)
        elog_report_ex(ELOG_INFO, "mem2_heap_unprotect mprotect failed, errno: %d", errno);
}

int32_t mem2_mp_inc(mem2_pool *pool, void *page)
{
    void **slots = static_cast<void **>(pool->protected_pages);
    uint32_t n = pool->n_protected;
    uint32_t i = 0;
    while (i < n && slots[i] != nullptr)
        i++;
    if (i == n) {
        if (n >= MEM2_PROTECT_MAX) {
            wv::store_le32(static_cast<uint8_t *>(page) + 8, n);
            return 0;
        }
        pool->n_protected = n + 1;
    }
    slots[i] = page;
    wv::store_le32(static_cast<uint8_t *>(page) + 8, i);
    return 1;
}

void mem2_mp_dec(mem2_pool *pool, void *page)
{
    void **slots = static_cast<void **>(pool->protected_pages);
    uint32_t i = wv::load_le32(static_cast<uint8_t *>(page) + 8);
    if (i >= pool->n_protected || slots[i] != page)
        return;
    slots[i] = nullptr;
    if (i + 1 == pool->n_protected) {
        uint32_t n = i;
        while (n > 0 && slots[n - 1] == nullptr)
            n--;
        pool->n_protected = n;
    }
}

void mem2_pool_mp_clear(mem2_pool *pool)
{
    void **slots = static_cast<void **>(pool->protected_pages);
    if (slots == nullptr)
        return;
    for (uint32_t i = 0; i < pool->n_protected; i++) {
        if (slots[i] != nullptr)
            mem2_unprotect(slots[i], g_mem2_page_size);
        slots[i] = nullptr;
    }
    pool->n_protected = 0;
}

void mem2_magic_check2(sess_ctx *, mem2_blk *blk)
{
    if (blk->magic == 0)
        return;
    if (!guards_sound(blk))
        damaged(blk, MEM2_HALT_MAGIC);
    if (blk->pool == nullptr || blk->pool->magic_checked < 2)
        return;
    Xcode x;
    if (!xcode_area(blk, x))
        return;
    uint64_t header = wv::load_le64(x.rec + 16);
    uint64_t want = wv::load_le64(x.rec + 8) ^ header ^ xcode_sum(x);
    if (wv::load_le64(x.rec) != want || (header != reinterpret_cast<uintptr_t>(blk) && header != 0))
        damaged(blk, MEM2_HALT_XCODE);
}

int32_t mem2_blk_dump_to_tmp(mem2_blk *blk)
{
    // The dump holds raw heap memory (passwords, keys): it is made afresh,
    // only for this user, and never through a link someone placed there.
    const char *path = g_dump_path;
    struct stat st;
    if (lstat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid())
            return 0;
        if (unlink(path) != 0)
            return 0;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    fchmod(fd, 0600);
    // write() reports unreadable memory instead of faulting, which matters
    // when the damage reached the header's size.
    const uint8_t *p = reinterpret_cast<const uint8_t *>(blk);
    uint64_t left = blk->size;
    while (left > 0) {
        ssize_t n = write(fd, p, left > (1u << 20) ? (1u << 20) : left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<uint64_t>(n);
    }
    close(fd);
    return left == 0 ? 1 : 0;
}
