// Operating-system layer internals shared by the lock, event and counter
// sources and their tests.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include "base/check.h"

namespace wv::os
{

// Gives the processor up once. The thread layer's own sleep of 0 ms does the
// same; this stays the one place to switch over to it.
void yield_cpu();

// Which attribute of a robust process-shared mutex could not be set.
enum class SharedAttr { kOk, kPshared, kRobust };

// Initialises mx process-shared and robust: 0, or the failing call's code
// with *which naming a failed attribute (kOk when the initialisation itself
// failed). A failure leaves the mutex uninitialised.
WV_MUST_USE int init_robust_shared(pthread_mutex_t *mx, SharedAttr *which);

// Initialises a condition on CLOCK_MONOTONIC, process-shared when shared: 0 or
// the failing call's code; *pshared_failed (when given) tells whether it was
// the process-shared attribute that could not be set.
WV_MUST_USE int init_monotonic_cond(pthread_cond_t *cond, bool shared,
                                    bool *pshared_failed = nullptr);

// Halts with a reason formatted from fmt and code (a "%d" text), code -1.
[[noreturn]] void halt_with_code(const char *fmt, int32_t code);

} // namespace wv::os
