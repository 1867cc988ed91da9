// Operating-system layer internals shared between its source files and tests.
#pragma once

#include "base/check.h"
#include "wv/os_hook.h"

extern "C" {
// The control-group CPU figure over three named files; the exported entry
// passes the cgroup v1 paths.
int32_t cpu_get_in_containered_low(const char *cpuset_path, const char *period_path,
                                   const char *quota_path);
}

#include <pthread.h>

#include <atomic>

#include "os/os_mem_plain.h"
#include "wv/os_mem.h"
#include "wv/os_thread.h"

namespace wv::os
{

// ---- Threads ----

// The kind of a thread by the words its name contains; null names are 'X'.
char thread_kind_of(const char *name);

// Where the creators have placed threads so far. The detached and the
// joinable creators keep one each; counters are relaxed atomics because
// concurrent creations only need to spread threads, not to agree.
struct ThreadPlacement {
    std::atomic<uint32_t> n_worker{0};
    std::atomic<uint32_t> n_io{0};
    std::atomic<uint32_t> n_other{0};
};

// The CPU a new thread of the kind is bound to (OS_THREAD_NO_CPU: none) for
// the CPU percentage pct over n_cpus CPUs and a requested CPU; advances the
// placement's counters as the creators do.
uint16_t thread_place(int32_t pct, int32_t n_cpus, ThreadPlacement &pl, char kind,
                      uint16_t requested);

// The threads-library call that starts a thread. Tests replace it to make
// the library report a busy system or a refusal.
using ThreadCreateFn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
extern ThreadCreateFn g_thread_create;

// ---- Memory blocks ----

// 1 + bit length of (n + 7) / 2: the class a request of n bytes is counted in.
uint32_t mem_size_class(uint64_t n);

// ---- System information over named files ----

uint64_t mem_info_key_kb(const char *meminfo_path, const char *key);
uint64_t mem_info_get_low(const char *meminfo_path, uint64_t *total, uint64_t *used,
                          uint64_t *free_bytes, uint64_t *swap_total, uint64_t *swap_free);
// paths: limit, usage, memsw limit, memsw usage.
uint64_t mem_info_in_containered_low(const char *const paths[4], const char *meminfo_path,
                                     uint64_t *total, uint64_t *used, uint64_t *free_bytes,
                                     uint64_t *swap_total, uint64_t *swap_free);
void disk_info_get_low(const char *mtab_path, uint64_t *total, uint64_t *free_bytes);
WV_MUST_USE int32_t load_info_get_low(const char *path, float *one, float *five, float *fifteen);

// The previous sample of os_cpu_rate_info_get.
struct CpuSample {
    uint64_t user = 0, system = 0, idle = 0, total = 0;
};
WV_MUST_USE int32_t cpu_rate_info_get_low(const char *path, CpuSample &prev, float *user,
                                          float *system, float *idle);

} // namespace wv::os
