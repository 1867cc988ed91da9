// The call interface's allocation tracker.
//
// The tables change only under one process-wide lock, taken only while
// tracking is on: the call interface allocates from many threads at once,
// and switched off the tracker costs a flag test.
#include "pub/di/di_mem_internal.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" {
// The single tracker the call interface exports. It is zero-initialised, so its flag is 0 and
// every tracked call skips the tables until di_mem_init stores 1.
WV_EXPORT wpi_mem_mgmt_t wpi_mem_mgmt = {};
}

namespace wv::di
{

namespace
{

pthread_mutex_t g_table_lock = PTHREAD_MUTEX_INITIALIZER;

// Scoped holder of g_table_lock. Copying is deleted so that each object unlocks exactly the lock
// it took, on every return path of the four functions that use it.
class TableLock
{
  public:
    TableLock() { pthread_mutex_lock(&g_table_lock); }
    ~TableLock() { pthread_mutex_unlock(&g_table_lock); }
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;
};

// A relaxed read is enough here because it is only the cheap test taken outside the lock.
// tracked_bucket reads the flag again under the lock, so a switch-off that happens between the two
// reads is still seen.
inline bool tracking(const wpi_mem_mgmt_t *mgmt)
{
    return __atomic_load_n(&mgmt->flag, __ATOMIC_RELAXED) == 1;
}

// Capacity is zeroed along with the pointer, so a later grow allocates afresh. The record scans in
// add_to_mgmt, remove_from_mgmt and write_leaks then find nothing.
void free_tables(wpi_mem_mgmt_t *mgmt)
{
    for (di_mem_bucket_t &b : mgmt->buckets) {
        free(b.recs);
        b.recs = nullptr;
        b.capacity = 0;
    }
}

// Out of memory for a table: tracking ends, the allocations go on.
void switch_off(wpi_mem_mgmt_t *mgmt)
{
    free_tables(mgmt);
    __atomic_store_n(&mgmt->flag, 0, __ATOMIC_RELAXED);
}

// calloc leaves the new tail with null ptr fields, which add_to_mgmt takes as free records. On
// failure the bucket keeps its old records and size. Example: capacity 0 becomes DI_GROW_RECORDS
// with nothing copied.
bool grow(di_mem_bucket_t &b)
{
    uint32_t cap = b.capacity + DI_GROW_RECORDS;
    auto *recs = static_cast<di_mem_rec_t *>(calloc(cap, sizeof(di_mem_rec_t)));
    if (recs == nullptr)
        return false;
    // An empty bucket has no records to move, and its recs may be null.
    if (b.capacity > 0)
        memcpy(recs, b.recs, static_cast<size_t>(b.capacity) * sizeof(di_mem_rec_t));
    free(b.recs);
    b.recs = recs;
    b.capacity = cap;
    return true;
}

void write_leaks(const wpi_mem_mgmt_t *mgmt)
{
    // Replaced as with fopen "w", but never through a symbolic link planted
    // at the name, and readable by the owner's group only.
    int fd = open(mgmt->leak_file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd < 0)
        return;
    FILE *f = fdopen(fd, "w");
    if (f == nullptr) {
        close(fd);
        return;
    }
    // Lines come out bucket by bucket in record order, not in allocation order.
    for (const di_mem_bucket_t &b : mgmt->buckets) {
        for (uint32_t i = 0; i < b.capacity; i++) {
            const di_mem_rec_t &r = b.recs[i];
            if (r.ptr != nullptr)
                fprintf(f, "0x%p : %lld : (%s : %d)\n", r.ptr, static_cast<long long>(r.size),
                        r.src_file, r.line);
        }
    }
    fclose(f);
}

} // namespace

// The bucket of p while tracking is on (the table lock held); null for a
// null p or with tracking off.
static di_mem_bucket_t *tracked_bucket(wpi_mem_mgmt_t *mgmt, const void *p)
{
    if (p == nullptr || !tracking(mgmt))
        return nullptr;
    return &mgmt->buckets[bucket_of(p)];
}

// Only the low byte survives the mask, so the result lies in 0..255. Example: address 0x12345678
// gives 0x78 ^ 0x56 ^ 0x34 ^ 0x12 = 0x08, which is bucket 8.
uint32_t bucket_of(const void *p)
{
    auto a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    return (a ^ (a >> 8) ^ (a >> 16) ^ (a >> 24)) & 0xFF;
}

void add_to_mgmt(wpi_mem_mgmt_t *mgmt, void *p, int64_t size, const char *file, int32_t line)
{
    TableLock lock;
    di_mem_bucket_t *bp = tracked_bucket(mgmt, p);
    if (bp == nullptr)
        return;
    di_mem_bucket_t &b = *bp;
    uint32_t i = 0;
    // Records freed earlier are reused before the bucket grows.
    while (i < b.capacity && b.recs[i].ptr != nullptr)
        i++;
    // If the bucket cannot grow, every table is dropped and tracking stops. p stays allocated but
    // unrecorded.
    if (i == b.capacity && !grow(b)) {
        switch_off(mgmt);
        return;
    }
    di_mem_rec_t &r = b.recs[i];
    r.ptr = p;
    r.size = size;
    // A long source name is cut to the field, and a null one is stored as empty text.
    snprintf(r.src_file, sizeof(r.src_file), "%s", file != nullptr ? file : "");
    r.line = line;
}

void remove_from_mgmt(wpi_mem_mgmt_t *mgmt, const void *p)
{
    TableLock lock;
    di_mem_bucket_t *b = tracked_bucket(mgmt, p);
    if (b == nullptr)
        return;
    for (uint32_t i = 0; i < b->capacity; i++) {
        di_mem_rec_t &r = b->recs[i];
        if (r.ptr == p) {
            // Only the first matching record is cleared. A null ptr lets write_leaks skip the
            // record and add_to_mgmt reuse it.
            r.src_file[0] = '\0';
            r.ptr = nullptr;
            r.size = 0;
            r.line = -1;
            return;
        }
    }
}

} // namespace wv::di

using namespace wv::di;

extern "C" {

void di_mem_init(int32_t flag, wpi_mem_mgmt_t *mgmt, const char *leak_file)
{
    TableLock lock;
    // The flag is stored before the name is checked. Each failure path below stores 0 again, so
    // the flag stays 1 only once every bucket has its first records.
    __atomic_store_n(&mgmt->flag, flag, __ATOMIC_RELAXED);
    if (flag == 0)
        return;
    // A name that does not fit would send the report to another file.
    if (leak_file == nullptr || strlen(leak_file) >= sizeof(mgmt->leak_file)) {
        __atomic_store_n(&mgmt->flag, 0, __ATOMIC_RELAXED);
        return;
    }
    strcpy(mgmt->leak_file, leak_file);
    for (di_mem_bucket_t &b : mgmt->buckets) {
        b.capacity = 0;
        b.recs = nullptr;
    }
    // If any bucket fails to get its first records, switch_off frees those already built and
    // tracking is off.
    for (di_mem_bucket_t &b : mgmt->buckets) {
        if (!grow(b)) {
            switch_off(mgmt);
            return;
        }
    }
}

void di_mem_deinit(wpi_mem_mgmt_t *mgmt)
{
    TableLock lock;
    if (__atomic_load_n(&mgmt->flag, __ATOMIC_RELAXED) == 0)
        return;
    // The report must come first, because switch_off discards the records it reads.
    write_leaks(mgmt);
    switch_off(mgmt);
}

void *di_malloc(wpi_mem_mgmt_t *mgmt, int64_t size, const char *file, int32_t line)
{
    // A negative size is refused here, before the cast to size_t could turn it into a huge
    // request.
    if (size < 0)
        return nullptr;
    void *p = malloc(static_cast<size_t>(size));
    if (p != nullptr && tracking(mgmt))
        add_to_mgmt(mgmt, p, size, file, line);
    return p;
}

void di_free(wpi_mem_mgmt_t *mgmt, void *p)
{
    if (p != nullptr && tracking(mgmt))
        remove_from_mgmt(mgmt, p);
    free(p);
}

// A size of -1 marks a mutex record, so in the leak report it stands apart from memory blocks.
void di_create_mutex(wpi_mem_mgmt_t *mgmt, os_mutex2 *m, const char *file, int32_t line)
{
    os_mutex2_create(m);
    if (tracking(mgmt))
        add_to_mgmt(mgmt, m, -1, file, line);
}

int32_t di_create_shared_mutex(wpi_mem_mgmt_t *mgmt, os_shared_mutex *m, char *errbuf,
                               const char *file, int32_t line)
{
    // A zero result from os_shared_mutex_create returns 0 with nothing recorded; otherwise the
    // mutex is recorded and 1 is returned.
    if (os_shared_mutex_create(m, errbuf) == 0)
        return 0;
    if (tracking(mgmt))
        add_to_mgmt(mgmt, m, -1, file, line);
    return 1;
}

void di_free_mutex(wpi_mem_mgmt_t *mgmt, os_mutex2 *m)
{
    // The mutex is freed first. Its record is keyed only by address, so the order does not affect
    // the removal.
    os_mutex2_free(m);
    if (tracking(mgmt))
        remove_from_mgmt(mgmt, m);
}

void di_free_shared_mutex(wpi_mem_mgmt_t *mgmt, os_shared_mutex *m)
{
    os_shared_mutex_free(m);
    if (tracking(mgmt))
        remove_from_mgmt(mgmt, m);
}

// Sequentially consistent add that returns the value after the increment. di_interlock_dec does
// the same for the decrement.
uint32_t di_interlock_inc(uint32_t *counter)
{
    return __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

uint32_t di_interlock_dec(uint32_t *counter)
{
    return __atomic_sub_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

} // extern "C"
