// Failure injection for the lock tests. The test program defines a few
// threads-library and system calls itself; each forwards to the real call
// unless a failure was armed for it. The library is not changed: its calls
// simply bind to these definitions when it is linked into the test program.
//
// Used only where no real fault produces the failure (an initialisation that
// cannot fail on this system, an unlock of a mutex just locked, a mapping
// refused), and to skip the library's own pauses. Not available under
// ThreadSanitizer, whose own interceptors the definitions would replace.
#pragma once

#include <stdint.h>

#include <vector>

#if defined(__SANITIZE_THREAD__)
#define WV_SYNC_FAULTS 0
#else
#define WV_SYNC_FAULTS 1
#endif

namespace syncfault
{

enum Call {
    kMutexInit,
    kMutexDestroy,
    kMutexUnlock,
    kMutexattrSetpshared,
    kMutexattrSetrobust,
    kRwlockInit,
    kRwlockDestroy,
    kRwlockUnlock,
    kSpinTrylock,
    kCondInit,
    kCondDestroy,
    kCondSignal,
    kCondBroadcast,
    kCondWait,
    kCondattrSetpshared,
    kMmap40,       // an anonymous mapping of 40 bytes
    kMmapSlotPage, // an anonymous shared mapping of one 4096-byte page
    kCallCount
};

// The next call of c (on target when not null: the object the call's first
// argument points at) returns code instead of running.
void fail_next(Call c, int code, const void *target = nullptr);
// Every call of c returns code until disarm().
void fail_always(Call c, int code);
void disarm();

// Counters of calls made while counting is on: spin-lock tries and yields.
void count_spin(bool on);
uint64_t spin_tries();
uint64_t yields();

// While on, nanosleep returns at once and keeps the times asked, in
// nanoseconds (the first kKeptSleeps of them): a test of a pause sees what
// was asked without waiting for it.
constexpr int kKeptSleeps = 256;
void skip_sleeps(bool on);
std::vector<int64_t> skipped_sleeps();

} // namespace syncfault
