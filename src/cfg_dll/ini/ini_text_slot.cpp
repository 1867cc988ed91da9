// Fixed-size text slots of the values in force, read whole without a lock.
//
// These slots keep the place and size the record's layout gives them, so a
// new text is copied over the old one in place. A getter that takes no lock
// must never hand out the slot itself while that happens: every write of a
// slot is bracketed by the slot's sequence word (odd while it is written,
// writers exclude each other through it), and a reader copies the slot
// between two equal even readings into a snapshot block of its own, which
// it publishes for the next readers. A snapshot is never written once
// published: the one a newer text replaces waits in the trash, as a
// replaced growing text does, so what a reader holds stays one whole text
// until the trash is cleared. A reader keeps using the published snapshot
// while the slot still holds the same bytes, so a text that does not change
// costs one compare and no allocation.
#include <sched.h>
#include <string.h>

#include <atomic>

#include "cfg_dll/ini/ini_internal.h"
#include "wv/os_mem.h"

namespace
{

std::atomic<uint32_t> text_seq[WVINI_ROW_COUNT];
std::atomic<char *> text_snap[WVINI_ROW_COUNT];

inline char *live_slot(uint32_t index)
{
    return static_cast<char *>(ini_slot(&global_ini_info, index));
}

// The bytes themselves carry the ordering (acquire on read, release on
// write) instead of fences around them: a byte seen from a write makes the
// write's odd sequence word visible too, so the re-check after the copy
// cannot pass; on this processor both are plain moves, and the thread
// checker understands them where it does not understand fences.
inline char load_byte(const char *p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

inline void store_byte(char *p, char c)
{
    __atomic_store_n(p, c, __ATOMIC_RELEASE);
}

// An even sequence word to start a read from.
uint32_t stable_seq(uint32_t index)
{
    for (;;) {
        uint32_t s = text_seq[index].load(std::memory_order_acquire);
        if ((s & 1u) == 0) {
            return s;
        }
        sched_yield();
    }
}

// True when no write began or ended since s was read.
bool unchanged_since(uint32_t index, uint32_t s)
{
    return text_seq[index].load(std::memory_order_relaxed) == s;
}

// The slot's bytes equal the snapshot's, terminator included.
bool slot_equals(const char *slot, const char *snap, size_t cap)
{
    for (size_t i = 0; i < cap; ++i) {
        char c = load_byte(slot + i);
        if (c != snap[i]) {
            return false;
        }
        if (c == '\0') {
            return true;
        }
    }
    return false;
}

} // namespace

char *ini_text_slot_read(uint32_t index)
{
    const size_t cap = ini_text_cap[index];
    const char *slot = live_slot(index);
    char *fresh = nullptr;
    for (;;) {
        uint32_t s = stable_seq(index);
        char *snap = text_snap[index].load(std::memory_order_acquire);
        if (snap != nullptr) {
            bool same = slot_equals(slot, snap, cap);
            if (!unchanged_since(index, s)) {
                continue;
            }
            if (same) {
                if (fresh != nullptr) {
                    os_free(fresh);
                }
                return snap;
            }
        }
        if (fresh == nullptr) {
            fresh = static_cast<char *>(os_malloc(cap));
            if (fresh == nullptr) {
                // No room for a snapshot: the slot as it is, as before.
                return live_slot(index);
            }
        }
        size_t n = 0;
        for (; n + 1 < cap; ++n) {
            fresh[n] = load_byte(slot + n);
            if (fresh[n] == '\0') {
                break;
            }
        }
        fresh[n] = '\0';
        if (!unchanged_since(index, s)) {
            continue;
        }
        if (text_snap[index].compare_exchange_strong(snap, fresh, std::memory_order_acq_rel)) {
            if (snap != nullptr) {
                ini_discard_buffer(snap);
            }
        } else {
            // Another reader published first; this copy is as whole and
            // stays readable until the trash is cleared.
            ini_discard_buffer(fresh);
        }
        return fresh;
    }
}

void ini_text_slot_write(uint32_t index, const char *text, size_t len, ini_text_tail tail)
{
    const size_t cap = ini_text_cap[index];
    if (len >= cap) {
        return;
    }
    char *slot = live_slot(index);
    std::atomic<uint32_t> &seq = text_seq[index];
    uint32_t s = seq.load(std::memory_order_relaxed);
    for (;;) {
        if ((s & 1u) == 0 && seq.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                                       std::memory_order_relaxed)) {
            break;
        }
        sched_yield();
        s = seq.load(std::memory_order_relaxed);
    }
    for (size_t i = 0; i < len; ++i) {
        store_byte(slot + i, text[i]);
    }
    const size_t end = tail == ini_text_tail::zeros        ? cap
                       : tail == ini_text_tail::terminator ? len + 1
                                                           : len;
    for (size_t i = len; i < end; ++i) {
        store_byte(slot + i, '\0');
    }
    seq.store(s + 2, std::memory_order_release);
}
