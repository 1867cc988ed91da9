/*
 * Allocation tracker of the call interface.
 *
 * The call interface allocates its handles and buffers with the system
 * library's malloc and free through these calls. With tracking on (flag 1)
 * every live allocation and mutex is recorded with the caller's source file
 * and line, and the survivors are written to a leak file when tracking ends.
 * The call interface starts it switched off: the calls are then plain malloc,
 * free and mutex creation, no table is built and no leak file is written.
 *
 * Records are kept in 256 buckets chosen by the XOR of the four low bytes of
 * the address; each bucket's array grows by 256 records. When memory for a
 * table runs out, tracking switches itself off and frees its tables; the
 * allocations themselves go on.
 */
#ifndef WV_WPI_MEM_TRACK_H
#define WV_WPI_MEM_TRACK_H

#include "os_mutex.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define DI_BUCKET_COUNT 256
#define DI_GROW_RECORDS 256
/* Leak-file and source-file names, terminator included. */
#define DI_NAME_SIZE 260

/* One tracked allocation or mutex; a free record has a null pointer. */
typedef struct di_mem_rec_t {
    void *ptr;
    int64_t size; /* bytes requested; -1 for a mutex */
    char src_file[DI_NAME_SIZE];
    int32_t line; /* -1 once freed */
} di_mem_rec_t;

WV_STATIC_ASSERT(offsetof(di_mem_rec_t, size) == 8, "di_mem_rec_t.size");
WV_STATIC_ASSERT(offsetof(di_mem_rec_t, src_file) == 16, "di_mem_rec_t.src_file");
WV_STATIC_ASSERT(offsetof(di_mem_rec_t, line) == 276, "di_mem_rec_t.line");
WV_STATIC_ASSERT(sizeof(di_mem_rec_t) == 280, "di_mem_rec_t size");

typedef struct di_mem_bucket_t {
    uint32_t capacity; /* records in recs */
    di_mem_rec_t *recs;
} di_mem_bucket_t;

WV_STATIC_ASSERT(sizeof(di_mem_bucket_t) == 16, "di_mem_bucket_t size");

typedef struct wpi_mem_mgmt_t {
    int32_t flag; /* 1: tracking on */
    char leak_file[DI_NAME_SIZE];
    di_mem_bucket_t buckets[DI_BUCKET_COUNT];
} wpi_mem_mgmt_t;

WV_STATIC_ASSERT(offsetof(wpi_mem_mgmt_t, leak_file) == 4, "wpi_mem_mgmt_t.leak_file");
WV_STATIC_ASSERT(offsetof(wpi_mem_mgmt_t, buckets) == 264, "wpi_mem_mgmt_t.buckets");
WV_STATIC_ASSERT(sizeof(wpi_mem_mgmt_t) == 4360, "wpi_mem_mgmt_t size");

/* The call interface's tracker. */
WV_EXPORT extern wpi_mem_mgmt_t wpi_mem_mgmt;

/* Stores flag; a nonzero flag also stores the leak-file name (a name that is
   null or longer than 259 characters switches tracking off) and builds the
   tables. */
WV_EXPORT void di_mem_init(int32_t flag, wpi_mem_mgmt_t *mgmt, const char *leak_file);
/* With tracking on: writes every live record to the leak file (replaced,
   mode 0640, never through a symbolic link), frees the tables and switches
   tracking off. */
WV_EXPORT void di_mem_deinit(wpi_mem_mgmt_t *mgmt);

/* malloc(size), recorded with file and line; a negative size gives null. */
WV_EXPORT void *di_malloc(wpi_mem_mgmt_t *mgmt, int64_t size, const char *file, int32_t line);
/* Drops the record of p and frees it; null is harmless. */
WV_EXPORT void di_free(wpi_mem_mgmt_t *mgmt, void *p);

WV_EXPORT void di_create_mutex(wpi_mem_mgmt_t *mgmt, os_mutex2 *m, const char *file, int32_t line);
/* 1, or 0 with the reason in errbuf (see os_shared_mutex_create). */
WV_EXPORT int32_t di_create_shared_mutex(wpi_mem_mgmt_t *mgmt, os_shared_mutex *m, char *errbuf,
                                         const char *file, int32_t line);
WV_EXPORT void di_free_mutex(wpi_mem_mgmt_t *mgmt, os_mutex2 *m);
WV_EXPORT void di_free_shared_mutex(wpi_mem_mgmt_t *mgmt, os_shared_mutex *m);

/* Atomic increment and decrement; the new value. */
WV_EXPORT uint32_t di_interlock_inc(uint32_t *counter);
WV_EXPORT uint32_t di_interlock_dec(uint32_t *counter);

WV_END_DECLS

#endif /* WV_WPI_MEM_TRACK_H */
