/*
 * Voting disk, version 3: the parallel I/O engine over up to five mirrored
 * copies of the voting area. One worker thread per copy index performs each
 * logical request on every live copy; writes succeed on a majority (an
 * initialisation write on every copy), reads choose per 512-byte sector the
 * majority version, or the newest one where that is the rule.
 *
 * Every sector written through vtd3_write_buf is versioned: u64 write
 * version at +0, payload, u32 sector kind at +504, u32 storage checksum of
 * bytes 0..507 at +508.
 *
 * Results: 0 or a positive count for success, a negative code of the error
 * catalogue for failure; the engine's own exec calls answer 1/0 (and 2 for
 * a read whose copies disagree or that only a minority answered).
 */
#ifndef WV_VTDSK3_H
#define WV_VTDSK3_H

#include "os_event.h"
#include "os_file.h"
#include "os_mutex.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define VTD3_MAX_COPIES 5
#define VTD3_PATH_SIZE 257
#define VTD3_SECTOR 512
#define VTD3_INLINE_BUF 65536
#define VTD3_POOL_MAX 160
/* An in-flight count at or above this marks the copy failed. */
#define VTD3_IN_FLIGHT_MAX 65534

/* I/O types. */
#define VTD3_IO_NONE 0
#define VTD3_IO_EXIT 1
#define VTD3_IO_WRITE 2
#define VTD3_IO_READ 3
#define VTD3_IO_WRITE_LOW 4
#define VTD3_IO_READ_LOW 5
#define VTD3_IO_INIT 6
#define VTD3_IO_READ_NO_CHECK 7

/* Copy slot states. */
#define VTD3_WCRV_OK 1
#define VTD3_WCRV_UNUSED 2
#define VTD3_WCRV_FAILED 3

/* Sector kinds. */
#define VTD3_KIND_ORDINARY 0
#define VTD3_KIND_HEARTBEAT 16
#define VTD3_KIND_REQUEST 17

/* One copy slot. The in-flight count is 32-bit so that the failure mark is
   reachable. */
typedef struct vtd3_io_obj {
    int32_t n_in_flight;
    int16_t copy_index;
    os_file_handle handle;
    os_file_handle wait_handle; /* replaces handle when the copy is idle */
    uint8_t state;
    char path[VTD3_PATH_SIZE];
    uint64_t base; /* voting area's byte offset on this copy */
} vtd3_io_obj;

/* One request on one copy; its layout belongs to the engine. */
typedef struct vtd3_io_tsk vtd3_io_tsk;

typedef struct vtd3_io_list {
    int32_t count;
    vtd3_io_tsk *back;  /* oldest */
    vtd3_io_tsk *front; /* newest */
} vtd3_io_list;

/* The process-wide record (vtd3_sys_get). Words marked atomic are read and
   written only through atomic operations. */
typedef struct vtd3_sys {
    uint32_t inited;
    os_mutex2 copies_lock; /* slots, copy count, copy-set counter */
    os_mutex2 pool_lock;
    os_mutex2 queue_lock[VTD3_MAX_COPIES];
    uint64_t write_version; /* atomic */
    uint16_t n_copy;
    uint32_t set_counter;
    vtd3_io_obj slots[VTD3_MAX_COPIES];
    int16_t n_group_cache; /* -1 unknown */
    os_semaphore sems[VTD3_MAX_COPIES];
    uint32_t io_start_tick[VTD3_MAX_COPIES]; /* atomic; 0 while idle */
    vtd3_io_list pool;
    vtd3_io_list queues[VTD3_MAX_COPIES];
    int16_t own_group;
    int16_t own_ep;
    uint32_t au_size;
    uint32_t version;
    os_event2 delete_event;
    int32_t n_running; /* atomic */
    uint32_t read_timeout_ms;
    uint32_t no_halt;
    uint32_t copy_counters[VTD3_MAX_COPIES];
    os_mutex2 link_lost_lock;
} vtd3_sys;

/* ---- Copy slots --------------------------------------------------------------------- */

WV_EXPORT void vtd3_io_obj_init(vtd3_io_obj *slot);
/* Closes both handles when open, then as vtd3_io_obj_init. */
WV_EXPORT void vtd3_io_obj_deinit(vtd3_io_obj *slot);
/* path: at most 256 characters are kept. */
WV_EXPORT void vtd3_io_obj_info_set(vtd3_io_obj *slot, int32_t n_in_flight, int16_t copy_index,
                                    os_file_handle handle, os_file_handle wait_handle,
                                    uint8_t state, const char *path, uint64_t base);
WV_EXPORT void vtd3_io_obj_copy(const vtd3_io_obj *from, vtd3_io_obj *to);

/* ---- Tasks and queues --------------------------------------------------------------- */

WV_EXPORT const char *vtd3_io_type_str_get(uint8_t type);
/* Halts with "vtd create io tsk out of memory." when no memory is left. */
WV_EXPORT vtd3_io_tsk *vtd3_io_tsk_create(void);
/* Drops one reference (null ignored); the last returns the task to the pool. */
WV_EXPORT void vtd3_io_tsk_free(vtd3_io_tsk *task);
WV_EXPORT void vtd3_sys_io_tsk_enqueue(vtd3_io_tsk *task);
/* Waits for and removes the oldest task of the worker's queue. */
WV_EXPORT vtd3_io_tsk *vtd3_sys_io_tsk_check(uint16_t worker);
/* 1 ok, 0 failed; length 0 gives 1. */
WV_EXPORT int32_t vtd3_file_write_by_offset(os_file_handle handle, uint64_t offset,
                                            const void *buffer, uint32_t length);

/* ---- Engine ------------------------------------------------------------------------- */

/* tasks_out: five entries; *n_out receives the copy count (5 for EXIT). */
WV_EXPORT void vtd3_pll_io_prepare(uint8_t type, uint32_t length, uint16_t *n_out,
                                   vtd3_io_tsk **tasks_out);
WV_EXPORT void *vtd3_pll_io_thread(void *worker);
WV_EXPORT void vtd3_pll_io_finish(uint16_t worker, int32_t ok);
WV_EXPORT void vtd3_pll_io_exit(void);
WV_EXPORT int32_t vtd3_pll_write_exec(uint8_t type, uint64_t offset, const void *buffer,
                                      uint32_t length);
/* versions_out: five entries or null. */
WV_EXPORT int32_t vtd3_pll_read_exec(uint8_t type, uint64_t offset, void *buffer, uint32_t length,
                                     int32_t dump, uint64_t *versions_out);
/* buffers: five buffers of length bytes; ok_out five flags. */
WV_EXPORT int32_t vtd3_pll_read_exec_ex(uint64_t offset, void **buffers, uint32_t length,
                                        int32_t *ok_out, uint16_t *n_out);
WV_EXPORT int32_t vtd3_pll_recover_exec(uint64_t offset, uint32_t length, void *buffer);
/* results: 1 for a copy read successfully; s: byte offset of the sector. */
WV_EXPORT int32_t vtd3_pll_read_get_most_ver_idx(uint16_t n, vtd3_io_tsk *const *tasks, uint32_t s,
                                                 const int32_t *results);
WV_EXPORT int32_t vtd3_pll_read_get_max_ver_idx(uint16_t n, vtd3_io_tsk *const *tasks, uint32_t s,
                                                const int32_t *results);

/* ---- Stamped sectors ---------------------------------------------------------------- */

/* offset: within the voting area; length: whole sectors. */
WV_EXPORT int32_t vtd3_read_buf_low(uint64_t offset, void *buffer, uint32_t length,
                                    int32_t unchecked, int32_t dump, uint64_t *versions_out);
WV_EXPORT int32_t vtd3_read_buf(uint64_t offset, void *buffer, uint32_t length);
WV_EXPORT int32_t vtd3_write_buf(uint64_t offset, void *buffer, uint32_t length, int32_t init,
                                 uint64_t *version_out);

/* ---- The record ----------------------------------------------------------------------- */

WV_EXPORT uint32_t vtd3_sys_inited(void);
WV_EXPORT vtd3_sys *vtd3_sys_get(void);

WV_END_DECLS

#endif
