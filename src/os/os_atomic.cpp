// Atomic counters and spin locks. The counter bodies are in the header; this
// source emits their exported copies.
#define WV_OS_ATOMIC_EMIT 1
#include "wv/os_atomic.h"

#include <errno.h>

#include "os/os_sync_internal.h"
#include "wv/elog.h"
#include "wv/os_hook.h"

extern "C" {

int32_t spinp_enter(pthread_spinlock_t *lock)
{
    int r = pthread_spin_trylock(lock);
    if (r == 0)
        return 0;
    // Failed tries in 16 bits: a spin count above 65,535 is never reached,
    // the counter wraps and the lock spins without yielding.
    uint16_t n_fail = 1;
    for (;;) {
        if (n_fail < global_os_var.spin_count) {
            r = pthread_spin_trylock(lock);
            if (r == 0)
                return 0;
            n_fail++;
            continue;
        }
        if (r != EBUSY)
            wv_sys_halt("spin2_enter ERROR", -1);
        wv::os::yield_cpu();
        r = pthread_spin_trylock(lock);
        if (r == 0)
            return 0;
        n_fail = 1;
    }
}

} // extern "C"
