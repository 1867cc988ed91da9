// Helpers shared by the locks, semaphores and events of the layer.
#include <stdio.h>

#include "os/os_sync_internal.h"
#include "wv/elog.h"
#include "wv/os_thread.h"

namespace wv::os
{

namespace
{

// A condition of one process gets the same attribute every time; events are
// made with every connection, so it is made once, and a failure to make it
// is given to every creation that would have used it.
struct LocalCondAttr {
    pthread_condattr_t attr;
    int code;
    LocalCondAttr()
    {
        code = pthread_condattr_init(&attr);
        if (code == 0)
            code = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    }
};

} // namespace

// A spin lock that keeps failing gives up the processor the way every
// thread of the layer does.
void yield_cpu()
{
    os_thread_sleep(0);
}

int init_robust_shared(pthread_mutex_t *mx, SharedAttr *which)
{
    *which = SharedAttr::kOk;
    pthread_mutexattr_t attr;
    int r = pthread_mutexattr_init(&attr);
    if (r != 0)
        return r;
    r = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (r != 0) {
        *which = SharedAttr::kPshared;
    } else {
        r = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        if (r != 0)
            *which = SharedAttr::kRobust;
        else
            r = pthread_mutex_init(mx, &attr);
    }
    pthread_mutexattr_destroy(&attr);
    return r;
}

int init_monotonic_cond(pthread_cond_t *cond, bool shared, bool *pshared_failed)
{
    if (pshared_failed != nullptr)
        *pshared_failed = false;
    if (!shared) {
        static const LocalCondAttr local;
        return local.code != 0 ? local.code : pthread_cond_init(cond, &local.attr);
    }
    pthread_condattr_t attr;
    int r = pthread_condattr_init(&attr);
    if (r != 0)
        return r;
    r = pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (r != 0 && pshared_failed != nullptr)
        *pshared_failed = true;
    if (r == 0)
        r = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (r == 0)
        r = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    return r;
}

void halt_with_code(const char *fmt, int32_t code)
{
    char reason[128];
    snprintf(reason, sizeof(reason), fmt, code);
    wv_sys_halt(reason, -1);
}

} // namespace wv::os
