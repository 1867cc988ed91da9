// Process-shared mutexes for records made and freed often: each lies in a
// slot of a shared page that many of them share, so that a mutex costs no
// mapping of its own. Like a mutex of os_shared_mutex_create it is robust
// and shared with the child processes forked after its creation; it is
// entered, tried and left through the same calls, and given back with
// shared_slot_free alone.
#pragma once

#include <stdint.h>

#include "wv/os_mutex.h"

namespace wv::os
{

// 1, or 0 with the reason in errbuf (OS_SHARED_MUTEX_ERR_SIZE bytes, emptied
// first; null: not written) as os_shared_mutex_create words it.
int32_t shared_slot_create(os_shared_mutex *sm, char *errbuf);
// Destroys the mutex and gives its slot back; a record without a mutex is
// left alone. 1.
int32_t shared_slot_free(os_shared_mutex *sm);

// Pages of slots mapped in this process, and those without a mutex in use.
// The slot the calling thread keeps for its next mutex goes back to its page
// first; other threads give theirs back when they end.
struct SharedSlotPages {
    uint32_t mapped;
    uint32_t empty;
};
SharedSlotPages shared_slot_pages();

} // namespace wv::os
