// Internals of the inter-process services shared between their sources and
// tests.
#pragma once

#include <stdint.h>
#include <sys/types.h>

namespace wv::ipc
{

// Semaphores, segments and shared-memory objects: owner and group only.
constexpr mode_t kIpcMode = 0660;
// FIFOs: both sides open them read-write, which only the owner may.
constexpr mode_t kFifoMode = 0600;

// Where the areas of a new segment of size bytes lie for a hash area of
// prime buckets; ok is false when the offsets do not fit the header's fields
// or the segment.
struct ShmLayout {
    uint64_t event_offset = 0; // wvshm3
    uint64_t mutex_offset = 0; // wvshm3 with the in-segment mutexes, else 0
    uint64_t arr_offset = 0;
    uint64_t arr_count = 0;
    bool ok = false;
};
ShmLayout shm_layout(bool v3, uint32_t prime, uint64_t size, bool with_mutexes);

} // namespace wv::ipc
