// Big blocks of the library's operating-system heap (os_malloc) for the fuzz
// targets whose every input makes the library ask for megabytes: under ASan
// each such block is a fresh mapping whose pages fault in one by one as the
// library clears or fills it, and whose shadow is poisoned whole when it is
// made and freed; a few such blocks per input cost a target all but a few
// inputs a second. Through the operating-system layer's test seam
// (wv::os::g_mem_sys), blocks of at least kBig bytes come from mappings of
// the target's own instead:
//  - each block ends where an inaccessible page begins, so a read or write
//    past its end faults at once (rounded up to 16 bytes, as malloc aligns);
//  - a freed block of at most kKeep bytes stays mapped and serves the next
//    request of the same length: its pages stay in memory. The pages it had
//    touched are cleared, so it holds zeros as a fresh mapping does (the
//    machines have no swap: a page not in memory was never touched). A use
//    of a kept block after its free is not caught: closing its pages would
//    cost as much as fresh ones (on these virtual machines a page whose
//    protection changed faults again, as slowly as a new one);
//  - a larger one is unmapped; the pages of a block never touched cost
//    nothing (a length field that asks for half a gigabyte).
// Smaller blocks stay with malloc, under ASan. FUZZ_MEM_BIG_NEW() does the
// same for the C++ blocks (operator new and delete) of a target whose library
// makes such blocks with new.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <new>

#include "os/os_internal.h"

// The leak checker's roots, where it runs: a block in use may hold the only
// pointer to another block, and the checker looks only where it knows.
extern "C" __attribute__((weak)) void __lsan_register_root_region(const void *p, size_t size);
extern "C" __attribute__((weak)) void __lsan_unregister_root_region(const void *p, size_t size);

namespace fuzz::mem
{

constexpr size_t kBig = size_t(256) << 10; // ASan maps every block past 128 KiB afresh
constexpr size_t kKeep = size_t(64) << 20;
constexpr size_t kLiveMax = 64; // big blocks in use at once; more go to malloc
constexpr size_t kKeptMax = 8;  // freed big blocks kept for reuse

struct Mapping {
    uint8_t *base = nullptr; // the mapping: the block's pages, then the closed page
    size_t body = 0;         // bytes of the block's pages
    size_t len = 0;          // the request
    void *block = nullptr;   // its start, while in use
};

// Fixed tables, no allocation: operator new and delete may come through here.
struct State {
    std::mutex mu;
    Mapping live[kLiveMax];
    Mapping kept[kKeptMax]; // oldest first
    size_t n_kept = 0;
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    unsigned char in_core[kKeep / 4096];
};

// Never freed: blocks may be released from exit handlers.
inline State &state()
{
    static State *s = new (malloc(sizeof(State))) State;
    return *s;
}

inline size_t rounded(size_t n)
{
    return (n + 15) & ~size_t(15);
}

// Zeros in the pages in memory; the others are zero when first touched.
inline void clear_touched(State &s, const Mapping &m)
{
    const size_t pages = m.body / s.page;
    if (pages > sizeof s.in_core || mincore(m.base, m.body, s.in_core) != 0) {
        memset(m.base, 0, m.body);
        return;
    }
    for (size_t i = 0; i < pages; i++) {
        if ((s.in_core[i] & 1) != 0) {
            memset(m.base + i * s.page, 0, s.page);
        }
    }
}

inline void unmap(State &s, const Mapping &m)
{
    munmap(m.base, m.body + s.page);
}

inline void *alloc(size_t n)
{
    if (n < kBig) {
        return malloc(n);
    }
    State &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    Mapping *slot = nullptr;
    for (Mapping &l : s.live) {
        if (l.block == nullptr) {
            slot = &l;
            break;
        }
    }
    if (slot == nullptr) {
        return malloc(n);
    }
    Mapping m;
    for (size_t i = 0; i < s.n_kept; i++) {
        if (s.kept[i].len == n) {
            m = s.kept[i];
            for (size_t k = i + 1; k < s.n_kept; k++) {
                s.kept[k - 1] = s.kept[k];
            }
            s.n_kept--;
            clear_touched(s, m);
            break;
        }
    }
    if (m.base == nullptr) {
        m.len = n;
        m.body = (rounded(n) + s.page - 1) & ~(s.page - 1);
        void *base = mmap(nullptr, m.body + s.page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) {
            return nullptr;
        }
        m.base = static_cast<uint8_t *>(base);
        if (mprotect(m.base + m.body, s.page, PROT_NONE) != 0) {
            unmap(s, m);
            return nullptr;
        }
    }
    m.block = m.base + m.body - rounded(n);
    *slot = m;
    if (__lsan_register_root_region != nullptr) {
        __lsan_register_root_region(m.block, n);
    }
    return m.block;
}

inline void release(void *p)
{
    if (p == nullptr) {
        return;
    }
    State &s = state();
    std::unique_lock<std::mutex> g(s.mu);
    Mapping *slot = nullptr;
    for (Mapping &l : s.live) {
        if (l.block == p) {
            slot = &l;
            break;
        }
    }
    if (slot == nullptr) {
        g.unlock();
        free(p);
        return;
    }
    Mapping m = *slot;
    *slot = Mapping{};
    if (__lsan_unregister_root_region != nullptr) {
        __lsan_unregister_root_region(m.block, m.len);
    }
    m.block = nullptr;
    if (m.body > kKeep) {
        unmap(s, m);
        return;
    }
    // The oldest kept block goes when there are too many.
    if (s.n_kept == kKeptMax) {
        unmap(s, s.kept[0]);
        for (size_t k = 1; k < s.n_kept; k++) {
            s.kept[k - 1] = s.kept[k];
        }
        s.n_kept--;
    }
    s.kept[s.n_kept++] = m;
}

// Once, before the library's first big block.
inline void install()
{
    wv::os::g_mem_sys.alloc = alloc;
    wv::os::g_mem_sys.release = release;
}

} // namespace fuzz::mem

// In one target's file, at file scope: the scalar forms of operator new and
// delete (the array and aligned forms stay ASan's, each pair with its own).
#define FUZZ_MEM_BIG_NEW()                                                                         \
    void *operator new(size_t n)                                                                   \
    {                                                                                              \
        void *p = fuzz::mem::alloc(n != 0 ? n : 1);                                                \
        if (p == nullptr)                                                                          \
            throw std::bad_alloc();                                                                \
        return p;                                                                                  \
    }                                                                                              \
    void *operator new(size_t n, const std::nothrow_t &) noexcept                                  \
    {                                                                                              \
        return fuzz::mem::alloc(n != 0 ? n : 1);                                                   \
    }                                                                                              \
    void operator delete(void *p) noexcept                                                         \
    {                                                                                              \
        fuzz::mem::release(p);                                                                     \
    }                                                                                              \
    void operator delete(void *p, size_t) noexcept                                                 \
    {                                                                                              \
        fuzz::mem::release(p);                                                                     \
    }                                                                                              \
    void operator delete(void *p, const std::nothrow_t &) noexcept                                 \
    {                                                                                              \
        fuzz::mem::release(p);                                                                     \
    }
