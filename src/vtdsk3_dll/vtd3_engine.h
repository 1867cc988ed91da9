// The engine's task record and the start and stop of the five workers, for
// the opening of the voting disk and for tests that fill the slots
// themselves.
#pragma once

#include <stdint.h>

#include "wv/vtdsk3.h"

struct vtd3_io_tsk {
    uint8_t type;
    uint16_t copy_index;
    os_file_handle handle;
    uint64_t offset;
    uint8_t *buf;   // current data buffer, 512-aligned
    void *heap_raw; // a request over the inline size
    uint32_t length;
    int32_t result; // atomic: 2 pending, 1 done, 0 failed
    int32_t refs;   // atomic
    os_event2 done;
    vtd3_io_tsk *next;
    vtd3_io_tsk *prev;
    alignas(512) uint8_t inline_buf[VTD3_INLINE_BUF];
};

namespace wv::vtd3
{

constexpr int32_t kNotOpen = -14001;
constexpr int32_t kReadFail = -14000;
constexpr int32_t kInitFail = -14003;
constexpr int32_t kReadError = -4601;
constexpr int32_t kWriteError = -4602;
constexpr uint32_t kDefaultTimeoutMs = 60000;
constexpr uint32_t kGraceMs = 500;
constexpr uint32_t kPollMs = 10;
constexpr uint32_t kPoolTasks = 160;

// With the slots and the copy count in place: creates the locks, the pool,
// the queues and the five workers, and marks the record inited.
// timeout_ms 0 takes the 60 s default.
void engine_start(uint32_t timeout_ms, uint32_t no_halt);
// Stops the workers and frees everything the start made; the slots are
// de-initialised (their handles closed). Does nothing when not inited.
void engine_stop();
// The seam's clock, wrapped for intervals across its 32-bit wrap.
uint32_t elapsed_since(uint32_t start);

} // namespace wv::vtd3
