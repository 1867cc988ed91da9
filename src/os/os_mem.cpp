// Memory blocks of the operating-system layer: plain, checked and huge-page
// blocks behind one os_malloc / os_free, with reservation accounting, size
// class counters and the huge-page probe.
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "base/codec.h"
#include "os/os_internal.h"
#include "wv/elog.h"
#include "wv/wv_ecode.h"

namespace wv::os
{

namespace
{

// MAP_POPULATE backs the whole mapping at mmap time.
constexpr int kHugeFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE | MAP_HUGETLB;
constexpr uint64_t kMb = 1024 * 1024;
// Checked blocks need 24 bytes beyond the inner length; every size stays a
// signed 64-bit count.
constexpr uint64_t kMaxSize = static_cast<uint64_t>(INT64_MAX);
// 8 bytes of the base address and 8 of the inner length come before the inner bytes, and the base
// address again comes after them.
constexpr uint64_t kGuardBytes = 24;
// Huge pages are at most 16 GB on the platforms the probe meets.
constexpr uint32_t kMaxHugePageMb = 16 * 1024;
constexpr char kGuardHalt[] = "mem2 magic check failed in os_free_with_check, system halt!";

void *sys_map_huge(size_t len)
{
    return mmap(nullptr, len, PROT_READ | PROT_WRITE, kHugeFlags, -1, 0);
}

os_mem_info_t &info()
{
    return global_os_mem_info;
}

void reserved_add(int64_t n)
{
    __atomic_fetch_add(&info().reserved, n, __ATOMIC_RELAXED);
}

void count(uint64_t *counters, uint32_t cls)
{
    __atomic_fetch_add(&counters[cls], 1, __ATOMIC_RELAXED);
}

bool mem_stat_on()
{
    return global_os_var.mem_stat != 0;
}
bool clear_on_release()
{
    return global_os_var.clear_on_release != 0;
}

// The class of a checked block by its inner length: that of its request.
uint32_t class_of_inner(uint64_t inner_len)
{
    // A block from os_malloc_ex holds its header plus the request, so taking away the header gives
    // the request's class. Shorter inner lengths count as size 0.
    return inner_len < OS_MEM_HEADER_SIZE ? mem_size_class(0)
                                          : mem_size_class(inner_len - OS_MEM_HEADER_SIZE);
}

// Checks both guards of a checked block; damage halts. Gives the inner length.
uint64_t check_guards(uint8_t *inner)
{
    uint8_t *base = inner - 16;
    if (wv::load_le64(base) != reinterpret_cast<uintptr_t>(base))
        wv_sys_halt(kGuardHalt, EC_FAIL);
    uint64_t len = wv::load_le64(base + 8);
    // A damaged length must not send the check of the trailing guard outside
    // the allocation.
    if (len > kMaxSize - kGuardBytes || malloc_usable_size(base) < len + kGuardBytes)
        wv_sys_halt(kGuardHalt, EC_FAIL);
    if (wv::load_le64(inner + len) != reinterpret_cast<uintptr_t>(base))
        wv_sys_halt(kGuardHalt, EC_FAIL);
    return len;
}

// A huge-page mapping for n bytes and the header, or null.
void *huge_alloc(uint64_t n)
{
    // os_mem_hugepage_size is in MB, so a value of 2 means pages of 2 MB.
    uint64_t page =
        static_cast<uint64_t>(__atomic_load_n(&os_mem_hugepage_size, __ATOMIC_RELAXED)) * kMb;
    if (page == 0 || n > kMaxSize - OS_MEM_HEADER_SIZE - (page - 1))
        return nullptr;
    // Rounds the request plus its header up to whole pages, so with 2 MB pages a 3 MB request maps
    // 4 MB. The whole mapped length is reserved here and returned by os_free.
    uint64_t len = (n + OS_MEM_HEADER_SIZE + page - 1) / page * page;
    if ((len >> 56) != 0)
        return nullptr; // the header keeps 7 bytes of length
    void *m = g_mem_sys.map_huge(len);
    if (m == MAP_FAILED || m == nullptr)
        return nullptr;
    uint8_t *h = static_cast<uint8_t *>(m);
    // The tag byte comes first, then the length with its low byte first; os_free reads it back in
    // a reverse loop.
    h[0] = OS_MEM_TAG_HUGE;
    for (int i = 1; i < OS_MEM_HEADER_SIZE; i++)
        h[i] = static_cast<uint8_t>(len >> (8 * (i - 1)));
    reserved_add(static_cast<int64_t>(len));
    return h + OS_MEM_HEADER_SIZE;
}

bool wants_huge(uint64_t n)
{
    // The acquire pairs with the release stores of os_mem_set_hugeage_threshold. A null pointer or
    // a zero value turns huge pages off; otherwise requests of at least that many units go to huge
    // pages.
    const uint32_t *thr = __atomic_load_n(&info().threshold, __ATOMIC_ACQUIRE);
    if (thr == nullptr)
        return false;
    uint32_t units = __atomic_load_n(thr, __ATOMIC_RELAXED);
    return units != 0 && n >= static_cast<uint64_t>(units) * OS_MEM_THRESHOLD_UNIT;
}

} // namespace

// huge_alloc, the checked paths and os_free allocate and release through this table.
MemSys g_mem_sys = {malloc, free, sys_map_huge, munmap};

uint32_t mem_size_class(uint64_t n)
{
    // (n + 7) / 2 without overflow: n = 2q + r gives q + (r + 7) / 2.
    uint64_t half = n / 2 + (n % 2 + 7) / 2;
    // half is always at least 3, so the bit length is defined and the smallest class is 3. For
    // example, n = 0 gives half 3 and class 3, and n = 9 gives half 8 and class 5. Large sizes all
    // fall into the last class.
    uint32_t cls = 1 + static_cast<uint32_t>(64 - __builtin_clzll(half));
    return cls < OS_MEM_N_CLASS ? cls : OS_MEM_N_CLASS - 1;
}

} // namespace wv::os

using namespace wv::os;

extern "C" {

WV_EXPORT os_mem_info_t global_os_mem_info = {};
WV_EXPORT uint32_t os_mem_hugepage_size = 1;

os_mem_info_t *global_os_mem_info_get(void)
{
    return &global_os_mem_info;
}

/* ---- Blocks ---- */

void *os_malloc_with_chk(uint64_t inner_len, int32_t *out)
{
    if (out != nullptr)
        *out = 0;
    if (inner_len > kMaxSize - kGuardBytes)
        return nullptr;
    if (mem_stat_on())
        count(info().n_alloc, class_of_inner(inner_len));
    // The size is reserved before the allocation and taken back if the allocation fails.
    reserved_add(static_cast<int64_t>(inner_len));
    uint8_t *base = static_cast<uint8_t *>(g_mem_sys.alloc(inner_len + kGuardBytes));
    if (base == nullptr) {
        reserved_add(-static_cast<int64_t>(inner_len));
        return nullptr;
    }
    uint8_t *inner = base + 16;
    wv::store_le64(base, reinterpret_cast<uintptr_t>(base));
    wv::store_le64(base + 8, inner_len);
    wv::store_le64(inner + inner_len, reinterpret_cast<uintptr_t>(base));
    if (clear_on_release())
        memset(inner, 0, inner_len);
    return inner;
}

void os_free_with_chk(void *inner)
{
    uint8_t *p = static_cast<uint8_t *>(inner);
    // A damaged guard halts before anything is cleared, counted or released.
    uint64_t len = check_guards(p);
    if (clear_on_release())
        memset(p, 0, len);
    if (mem_stat_on())
        count(info().n_free, class_of_inner(len));
    g_mem_sys.release(p - 16);
    // Gives back the inner length, the same amount os_malloc_with_chk reserved.
    reserved_add(-static_cast<int64_t>(len));
}

void *os_malloc_ex(uint64_t n, int32_t *out)
{
    if (out != nullptr)
        *out = 0;
    // Huge pages are tried first; if the mapping fails, the paths below are used.
    if (wants_huge(n)) {
        if (void *b = huge_alloc(n); b != nullptr)
            return b;
    }
    // Either setting routes the block through the guarded path. The request plus a header is
    // allocated as a checked block, and the header is tagged so that os_free sends it to
    // os_free_with_chk.
    if (global_os_var.mem_check != 0 || clear_on_release()) {
        if (n > kMaxSize - kGuardBytes - OS_MEM_HEADER_SIZE)
            return nullptr;
        uint8_t *inner =
            static_cast<uint8_t *>(os_malloc_with_chk(n + OS_MEM_HEADER_SIZE, nullptr));
        if (inner == nullptr)
            return nullptr;
        wv::store_le64(inner, OS_MEM_TAG_CHECKED);
        return inner + OS_MEM_HEADER_SIZE;
    }
    if (n > kMaxSize - OS_MEM_HEADER_SIZE)
        return nullptr;
    if (mem_stat_on())
        count(info().n_alloc, mem_size_class(n));
    return plain_alloc(n);
}

void *os_malloc(uint64_t n)
{
    return os_malloc_ex(n, nullptr);
}

void *os_malloc_ex2(uint64_t n)
{
    int32_t out = 0;
    void *b = os_malloc_ex(n, &out);
    // A nonzero code from os_malloc_ex frees the block and returns null.
    if (b != nullptr && out != 0) {
        os_free(b);
        return nullptr;
    }
    return b;
}

void os_free(void *block)
{
    if (block == nullptr)
        return;
    uint8_t *h = static_cast<uint8_t *>(block) - OS_MEM_HEADER_SIZE;
    // The tag byte just before the block decides how it is released; any other value is treated as
    // a plain block.
    switch (h[0]) {
    case OS_MEM_TAG_HUGE: {
        uint64_t len = 0;
        for (int i = OS_MEM_HEADER_SIZE - 1; i >= 1; i--)
            len = (len << 8) | h[i];
        if (clear_on_release())
            memset(h, 0, len);
        g_mem_sys.unmap(h, len);
        reserved_add(-static_cast<int64_t>(len));
        return;
    }
    case OS_MEM_TAG_CHECKED:
        // A checked block's header sits at the inner pointer of os_malloc_with_chk, so h is passed
        // as that inner pointer.
        os_free_with_chk(h);
        return;
    default:
        g_mem_sys.release(h);
    }
}

// Checks a checked block's guards without freeing it and halts on damage. Other blocks and null
// are not examined, and the result is always 1.
int32_t os_chk_without_free(void *block)
{
    if (block == nullptr)
        return 1;
    uint8_t *h = static_cast<uint8_t *>(block) - OS_MEM_HEADER_SIZE;
    if (h[0] == OS_MEM_TAG_CHECKED)
        check_guards(h);
    return 1;
}

/* ---- Accounting and limit ---- */

void os_mem_set_hugeage_threshold(uint32_t *threshold)
{
    __atomic_store_n(&info().threshold, threshold, __ATOMIC_RELEASE);
    // A 10-byte huge-page mapping takes one whole page, which the loop below uses to measure the
    // page size.
    void *m = mmap(nullptr, 10, PROT_READ | PROT_WRITE, kHugeFlags, -1, 0);
    if (m == MAP_FAILED) {
        __atomic_store_n(&info().threshold, nullptr, __ATOMIC_RELEASE);
        return;
    }
    // A huge-page mapping unmaps only in whole pages: the first length that
    // unmaps is the page size.
    for (uint32_t mb = __atomic_load_n(&os_mem_hugepage_size, __ATOMIC_RELAXED);
         mb >= 1 && mb <= kMaxHugePageMb; mb++) {
        // With 2 MB pages the try at 1 MB fails and the try at 2 MB succeeds, so the stored size
        // becomes 2. The search starts at the stored size and stops after 16384 MB.
        if (munmap(m, mb * kMb) == 0) {
            __atomic_store_n(&os_mem_hugepage_size, mb, __ATOMIC_RELAXED);
            return;
        }
    }
    __atomic_store_n(&info().threshold, nullptr, __ATOMIC_RELEASE);
}

void os_mem_info_ini(void)
{
    for (uint32_t i = 0; i < OS_MEM_N_CLASS; i++) {
        __atomic_store_n(&info().n_alloc[i], 0, __ATOMIC_RELAXED);
        __atomic_store_n(&info().n_free[i], 0, __ATOMIC_RELAXED);
    }
}

void os_mem_init(int32_t percent)
{
    info().limit = 0;
    // 100 percent means no limit; the checks and counters are left as they are.
    if (percent == 100)
        return;
    // Turns mem_check on unless clear_on_release is already on, so blocks from os_malloc_ex take
    // the guarded path.
    if (global_os_var.mem_check == 0 && global_os_var.clear_on_release == 0)
        global_os_var.mem_check = 1;
    uint64_t total = 0, used = 0, free_bytes = 0, swap_total = 0, swap_free = 0;
    os_mem_info_get(&total, &used, &free_bytes, &swap_total, &swap_free);
    // The limit is percent of memory plus swap, in the units os_mem_info_get reports: 16 GB with
    // no swap at 50 percent gives 8 GB. Zero or negative results mean no limit, and results past
    // the uint64_t range are capped.
    double limit = (static_cast<double>(total) + static_cast<double>(swap_total)) / 100.0 * percent;
    if (limit <= 0)
        info().limit = 0;
    else if (limit >= 18446744073709551615.0)
        info().limit = UINT64_MAX;
    else
        info().limit = static_cast<uint64_t>(limit);
    os_mem_info_ini();
}

void os_mem_deinit(void)
{
    // Zeroing the whole record drops the limit, the reservation and the threshold pointer, which
    // also turns huge allocation off.
    memset(&global_os_mem_info, 0, sizeof global_os_mem_info);
    global_os_var.mem_check = 0;
    global_os_var.clear_on_release = 0;
}

// Only counts the amount: it checks no limit and always returns 1, leaving the test to
// os_mem_reserve_check.
int32_t os_mem_reserve(uint64_t n)
{
    reserved_add(static_cast<int64_t>(n));
    return 1;
}

void os_mem_release(uint64_t n)
{
    reserved_add(-static_cast<int64_t>(n));
}

int64_t os_mem_reserved_size(void)
{
    return __atomic_load_n(&info().reserved, __ATOMIC_RELAXED);
}

int64_t os_mem_alloced(void)
{
    return os_mem_reserved_size();
}

int32_t os_mem_reserve_check(uint64_t n)
{
    uint64_t limit = info().limit;
    if (limit == 0)
        return 1;
    int64_t r = os_mem_reserved_size();
    uint64_t held = r < 0 ? 0 : static_cast<uint64_t>(r);
    uint64_t want;
    // A sum that overflows is refused. With a limit of 100 and 60 reserved, n = 40 passes and n =
    // 41 fails.
    if (__builtin_add_overflow(held, n, &want))
        return 0;
    return want <= limit ? 1 : 0;
}

int32_t os_mem_is_overflow(void)
{
    uint64_t limit = info().limit;
    int64_t r = os_mem_reserved_size();
    // Only a total strictly above a set limit counts; reaching the limit exactly does not.
    return limit != 0 && r > 0 && static_cast<uint64_t>(r) > limit ? 1 : 0;
}

} // extern "C"
