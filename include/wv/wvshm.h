/*
 * Shared-memory segments: one System V segment per process that several
 * processes of a host program attach to. A 4,096-byte header that every
 * attacher reads, a hash area at 4,096, and an array of 64-byte entries to the
 * end of the segment (extents in wvshm2, allocation units in wvshm3); wvshm3
 * adds an event area and, in one locking scheme, 101 robust mutexes inside the
 * segment.
 *
 * Header (little-endian, offsets in bytes): 0 u64 size, 8 u64 segment id,
 * 16 u32 hash offset (4096), 20 u32 hash size (buckets asked for), 24 u32
 * entry offset, 28 u32 entry count, 32 u32 key, 36 u64 base (the creator's
 * attach address, unaligned), 44 u64 group version (1 at creation); wvshm3
 * only: 52 u32 event area offset, 60 u32 mutex array offset (0: none).
 *
 * An attacher checks every offset and count of the header against the size
 * the kernel reports for the segment and refuses a damaged header with
 * WVSHM_EC_OPEN (-4546).
 *
 * The segment lock is one of: a System V semaphore (scheme 0), a robust mutex
 * in a POSIX shared-memory object "WVSHM<key>" (scheme 1), or (wvshm3 type 2)
 * the in-segment mutexes picked by hashing the protected item. All processes
 * of one segment must use the same scheme, name and value. Lock failures other
 * than a dead owner halt the process.
 *
 * Segments are made with mode 0660.
 */
#ifndef WV_WVSHM_H
#define WV_WVSHM_H

#include <stddef.h>

#include "hash.h"
#include "os_mutex.h"
#include "os_sema2.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define WVSHM_HDR_SIZE 4096
#define WVSHM_ENTRY_SIZE 64
/* Bytes the entries must have at least in a new segment. */
#define WVSHM_MIN_ENTRY_BYTES 640000u
#define WVSHM3_EVENT_AREA_SIZE 99336u
#define WVSHM3_EVENT_HEAD_SIZE 1024u
#define WVSHM3_N_MUTEX 101u
#define WVSHM3_MUTEX_AREA_SIZE 4856u

#define WVSHM_EC_CREATE (-9728)
#define WVSHM_EC_OPEN (-4546)
#define WVSHM_EC_NO_MEMORY (-503)

/* Header field offsets. */
#define WVSHM_OFF_SIZE 0
#define WVSHM_OFF_ID 8
#define WVSHM_OFF_HASH_OFFSET 16
#define WVSHM_OFF_HASH_SIZE 20
#define WVSHM_OFF_ARR_OFFSET 24
#define WVSHM_OFF_ARR_SIZE 28
#define WVSHM_OFF_KEY 32
#define WVSHM_OFF_BASE 36
#define WVSHM_OFF_GROUP_VERSION 44
#define WVSHM_OFF_EVENT_OFFSET 52
#define WVSHM_OFF_MUTEX_OFFSET 60

typedef struct wvshm2_t {
    uint8_t *addr; /* attach address; null when not attached */
    uint64_t base;
    uint64_t size;
    uint32_t hash_offset;
    uint32_t hash_size;
    uint32_t arr_offset; /* extents */
    uint32_t arr_size;
    uint32_t key;
    uint32_t pad0;
    int64_t id;
    uint64_t group_version;
    uint8_t *hash_area;
    uint8_t *arr;    /* first extent */
    hash_table hash; /* copy of the area's table header; arr = hash_area + 72 */
} wvshm2_t;

typedef struct wvshm3_t {
    uint8_t *addr;
    uint64_t base;
    uint64_t size;
    uint32_t hash_offset;
    uint32_t hash_size;
    uint32_t arr_offset; /* allocation units */
    uint32_t arr_size;
    uint32_t event_offset;
    uint32_t mutex_offset; /* 0: no in-segment mutexes */
    uint32_t key;
    uint32_t pad0;
    int64_t id;
    uint64_t group_version;
    uint8_t *hash_area;
    uint8_t *arr;
    uint8_t *event_area;
    uint8_t *event_first; /* event area + 1,024 */
    os_mutex2 *mutex_arr; /* WVSHM3_N_MUTEX records, or null */
    hash_table hash;
} wvshm3_t;

/* ---- wvshm2 --------------------------------------------------------------- */

/* 0, or -503 when the process-wide slot cannot be had. */
WV_EXPORT int32_t wvshm2_sys_init(void);
/* Detaches the current segment, removes it when remove is set, frees the
   slot. */
WV_EXPORT void wvshm2_sys_deinit(int32_t remove);
WV_EXPORT int32_t wvshm2_create(wvshm2_t *d, uint32_t key, uint64_t size, uint32_t hash_size,
                                int32_t ignored, int32_t *err);
WV_EXPORT int32_t wvshm2_open(wvshm2_t *d, uint32_t key, uint64_t size, int32_t *err);
/* create 1 lays a new segment out; otherwise its header is read and checked. */
WV_EXPORT int32_t wvshm2_attach(wvshm2_t *d, void *ignored, int32_t create);
WV_EXPORT int32_t wvshm2_detach(wvshm2_t *d);
WV_EXPORT int32_t wvshm2_remove(wvshm2_t *d);
WV_EXPORT void wvshm2_init_hdr_info(wvshm2_t *d);
WV_EXPORT void wvshm2_get_hdr_info(wvshm2_t *d);
WV_EXPORT uint64_t wvshm2_get_group_version(void);
WV_EXPORT void wvshm2_inc_group_version(void);
WV_EXPORT uint32_t wvshm2_sema_key_get(const char *name, uint32_t value);

/* Header accessors over the start of a segment. */
WV_EXPORT void wvshm2_set_hdr_size(void *hdr, uint64_t v);
WV_EXPORT uint64_t wvshm2_get_hdr_size(const void *hdr);
WV_EXPORT void wvshm2_set_hdr_id(void *hdr, uint64_t v);
WV_EXPORT uint64_t wvshm2_get_hdr_id(const void *hdr);
WV_EXPORT void wvshm2_set_hdr_key(void *hdr, uint32_t v);
WV_EXPORT uint32_t wvshm2_get_hdr_key(const void *hdr);
WV_EXPORT void wvshm2_set_hdr_hash_tab_offset(void *hdr, uint32_t v);
WV_EXPORT uint32_t wvshm2_get_hdr_hash_tab_offset(const void *hdr);
WV_EXPORT void wvshm2_set_hdr_hash_tab_size(void *hdr, uint32_t v);
WV_EXPORT uint32_t wvshm2_get_hdr_hash_tab_size(const void *hdr);
WV_EXPORT void wvshm2_set_hdr_extent_arr_offset(void *hdr, uint32_t v);
WV_EXPORT uint32_t wvshm2_get_hdr_extent_arr_offset(const void *hdr);
WV_EXPORT void wvshm2_set_hdr_extent_arr_size(void *hdr, uint32_t v);
WV_EXPORT uint32_t wvshm2_get_hdr_extent_arr_size(const void *hdr);
WV_EXPORT void wvshm2_set_hdr_base(void *hdr, uint64_t v);
WV_EXPORT uint64_t wvshm2_get_hdr_base(const void *hdr);
WV_EXPORT void wvshm2_set_hdr_group_version(void *hdr, uint64_t v);
WV_EXPORT uint64_t wvshm2_get_hdr_group_version(const void *hdr);

/* Segment lock: flag 0 semaphore scheme, otherwise robust-mutex scheme.
   create and open give 1 or 0 (code or errno in *err). */
WV_EXPORT void wvshm2_ipc_control_fun_set(int32_t flag);
WV_EXPORT int32_t wvshm2_mutex_create(os_sema2 *rec, const char *name, uint32_t value,
                                      int32_t *err);
WV_EXPORT int32_t wvshm2_mutex_open(os_sema2 *rec, const char *name, uint32_t value, int32_t *err);
WV_EXPORT int32_t wvshm2_mutex_free(os_sema2 *rec);
WV_EXPORT void wvshm2_mutex_enter(os_sema2 *rec);
WV_EXPORT void wvshm2_mutex_exit(os_sema2 *rec);

/* ---- wvshm3 --------------------------------------------------------------- */

WV_EXPORT int32_t wvshm3_sys_init(void);
WV_EXPORT void wvshm3_sys_deinit(int32_t remove);
/* -503 when the kernel has no memory for the segment, else -9728. */
WV_EXPORT int32_t wvshm3_create(wvshm3_t *d, uint32_t key, uint64_t size, uint32_t hash_size,
                                int32_t ignored, int32_t *err);
WV_EXPORT int32_t wvshm3_open(wvshm3_t *d, uint32_t key, uint64_t size, int32_t *err);
/* mode 2: the segment has the in-segment mutexes (laid out and initialised by
   the creator; an attacher refuses a segment without them). */
WV_EXPORT int32_t wvshm3_attach(wvshm3_t *d, void *ignored, int32_t create, int32_t mode);
WV_EXPORT int32_t wvshm3_detach(wvshm3_t *d);
WV_EXPORT int32_t wvshm3_remove(wvshm3_t *d);
WV_EXPORT void wvshm3_init_hdr_info(wvshm3_t *d);
WV_EXPORT void wvshm3_get_hdr_info(wvshm3_t *d);
WV_EXPORT uint64_t wvshm3_get_group_version(void);
WV_EXPORT void wvshm3_inc_group_version(void);
WV_EXPORT uint32_t wvshm3_sema_key_get(const char *name, uint32_t value);

WV_EXPORT void wvshm3_set_hdr_size(void *hdr, uint64_t v);
WV_EXPORT uint64_t wvshm3_get_hdr_size(const void *hdr);
WV_EXPORT void wvshm3_set_hdr_id(void *hdr, uint64_t v);
WV_EXPORT uint64_t wvshm3_get_hdr_id(const void *hdr);
WV_EXPORT void wvshm3_set_hdr_key(void *hdr, uint32_t v);
WV_EXPORT uint32_t wvshm3_get_hdr_key(const void *hdr);
WV_EXPORT void wvshm3_set_hdr_hash_tab_offset(void *hdr, uint32_t v);
WV_EXPORT uint32_t wvshm3_get_hdr_hash_tab_offset(const void *hdr);
WV_EXPORT void wvshm3_set_hdr_hash_tab_size(void *hdr, uint32_t v);
WV_EXPORT uint32_t wvshm3_get_hdr_hash_tab_size(const void *hdr);
WV_EXPORT void wvshm3_set_hdr_au_arr_offset(void *hdr, uint32_t v);
WV_EXPORT uint32_t wvshm3_get_hdr_au_arr_offset(const void *hdr);
WV_EXPORT void wvshm3_set_hdr_au_arr_size(void *hdr, uint32_t v);
WV_EXPORT uint32_t wvshm3_get_hdr_au_arr_size(const void *hdr);
WV_EXPORT void wvshm3_set_hdr_base(void *hdr, uint64_t v);
WV_EXPORT uint64_t wvshm3_get_hdr_base(const void *hdr);
WV_EXPORT void wvshm3_set_hdr_group_version(void *hdr, uint64_t v);
WV_EXPORT uint64_t wvshm3_get_hdr_group_version(const void *hdr);
WV_EXPORT void wvshm3_set_event_arr_offset(void *hdr, uint32_t v);
WV_EXPORT uint32_t wvshm3_get_hdr_event_arr_offset(const void *hdr);
WV_EXPORT void wvshm3_set_mutex_arr_offset(void *hdr, uint32_t v);
WV_EXPORT uint32_t wvshm3_get_hdr_mutex_arr_offset(const void *hdr);

/* type 0 semaphore scheme, 1 robust-mutex scheme (both over rec), 2 the
   in-segment mutexes of mutex_arr; other types change nothing. */
WV_EXPORT void wvshm3_ipc_control_fun_set(int32_t type, os_sema2 *rec, os_mutex2 *mutex_arr);
WV_EXPORT int32_t wvshm3_mutex_create(const char *name, uint32_t value, int32_t *err);
WV_EXPORT int32_t wvshm3_mutex_open(const char *name, uint32_t value, int32_t *err);
WV_EXPORT int32_t wvshm3_mutex_free(void);
/* (a, b) names the protected item for type 2; a = -1 takes every mutex. */
WV_EXPORT void wvshm3_mutex_enter(uint32_t a, uint32_t b);
WV_EXPORT void wvshm3_mutex_exit(uint32_t a, uint32_t b);
/* The in-segment mutex index of item (a, b). */
WV_EXPORT uint32_t wvshm3_mutex_index(uint32_t a, uint32_t b);
WV_EXPORT void shm3_au_flag_decode(uint32_t flags, uint8_t *bit0, uint8_t *bit1, uint8_t *bit2);

WV_END_DECLS

#endif /* WV_WVSHM_H */
