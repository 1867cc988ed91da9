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
#include "vtdsk.h"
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

/* ---- Layout of the voting area (offsets within it) ----------------------------------- */

#define VTD3_HDR_SIZE 4096
#define VTD3_GROUP_SIZE 0x11000
#define VTD3_BLK_SIZE 4096
#define VTD3_FAIL_VER_OFF 0x34000
#define VTD3_PRE_FAIL_VER_OFF 0x34200
/* Group 3's header would lie on the failure-version sectors. */
#define VTD3_MAX_GROUPS 3
#define VTD3_HDR_VERSION 258

/* Every operation below forwards to the version-1 function of the same role
   while the open disk's storage version is 0x3000 or below. Group numbers
   past the count give -14008, endpoint numbers of 16 or more -14009. */

WV_EXPORT int32_t vtd3_hdr_set_checksum(void);
WV_EXPORT int32_t vtd3_hdr_check_checksum(void);
WV_EXPORT int32_t vtd3_n_group_get(uint16_t *out);
/* n: 1..3 on mirrored copies (1..20 on a version-1 disk). */
WV_EXPORT int32_t vtd3_n_group_set(uint16_t n);
WV_EXPORT int32_t vtd3_other_info_init(void);
/* 0xFFFFFFFF when the sector cannot be read. */
WV_EXPORT uint32_t vtd3_grp_fail_ver_get(uint16_t i);
WV_EXPORT uint32_t vtd3_grp_pre_fail_ver_get(uint16_t i);
/* A failed read returns its code and writes nothing. */
WV_EXPORT int32_t vtd3_grp_fail_ver_set(uint16_t i, uint32_t v);
WV_EXPORT int32_t vtd3_grp_pre_fail_ver_set(uint16_t i, uint32_t v);

WV_EXPORT int32_t vtd3_group_binfo_read(uint16_t g, vtd_group_info *group, uint8_t *count_out,
                                        int32_t check);
WV_EXPORT int32_t vtd3_group_binfo_flush(uint16_t g, int16_t type, uint16_t count);
WV_EXPORT int32_t vtd3_group_eps_read(uint16_t g, uint8_t *b8, uint8_t *b9, uint8_t *payload16,
                                      uint8_t *b10, uint64_t *u11);
WV_EXPORT int32_t vtd3_group_eps_flush(uint16_t g, uint8_t b8, uint8_t b9, const uint8_t *payload16,
                                       uint8_t b10, uint64_t u11);
WV_EXPORT int32_t vtd3_group_eps_flush_low(uint16_t g, uint8_t b8, uint8_t b9,
                                           const uint8_t *payload16, uint8_t b10, uint64_t u11,
                                           int32_t init);
WV_EXPORT int32_t vtd3_group_stas_read(uint16_t g, uint8_t *s0, uint8_t *s1);
WV_EXPORT int32_t vtd3_group_stas_flush(uint16_t g, uint8_t s0, uint8_t s1);
WV_EXPORT int32_t vtd3_group_stas_flush_low(uint16_t g, uint8_t s0, uint8_t s1, int32_t init);
WV_EXPORT int32_t vtd3_group_hdr_flush(const vtd_group_info *group);
WV_EXPORT int32_t vtd3_group_info_get(uint16_t g, vtd_group_info *group);
WV_EXPORT int32_t vtd3_group_info_get_ex(uint16_t g, vtd_group_info *group, int32_t *reread);
WV_EXPORT int32_t vtd3_group_init(uint16_t g, vtd_group_info *group, int32_t check);

WV_EXPORT int32_t vtd3_blk_info_get(uint16_t g, uint16_t e, vtd_blk_info *blk);
WV_EXPORT int32_t vtd3_blk_info_flush(uint16_t g, uint16_t e, const vtd_blk_info *blk);
WV_EXPORT int32_t vtd3_blk_info_flush_low(uint16_t g, uint16_t e, const vtd_blk_info *blk,
                                          int32_t init);
/* name: at most 128 bytes are compared and stored. */
WV_EXPORT int32_t vtd3_blk_info_init(uint16_t g, uint16_t e, uint64_t *guid_out, uint32_t ep_status,
                                     int16_t type, int16_t tag, const char *name);
WV_EXPORT int32_t vtd3_blk_timestamp_read(uint16_t g, uint16_t e, uint64_t *out, int32_t unchecked);
/* path256: null or up to 256 bytes; *version_out: the heartbeat written. */
WV_EXPORT int32_t vtd3_blk_timestamp_flush(uint16_t g, uint16_t e, uint64_t value,
                                           uint32_t ep_status, uint32_t vtd_status,
                                           const char *path256, uint64_t *version_out);
/* 1 while the heartbeat is still this process's, 0 when someone else wrote it. */
WV_EXPORT int32_t vtd3_blk_timestamp_check(uint16_t g, uint16_t e, uint64_t version,
                                           uint32_t ep_status, uint32_t vtd_status);
/* text257: 257 bytes or null. */
WV_EXPORT int32_t vtd3_blk_req_cmd_read(uint16_t g, uint16_t e, uint64_t *seq, int16_t *code,
                                        uint64_t *arg, uint8_t *b26, uint8_t *b27,
                                        uint8_t *payload16, char *text257);
WV_EXPORT int32_t vtd3_blk_req_cmd_flush(uint16_t g, uint64_t seq, uint16_t e, int16_t code,
                                         uint64_t arg, uint8_t b26, uint8_t b27,
                                         const uint8_t *payload16, const char *text256);
WV_EXPORT int32_t vtd3_blk_res_cmd_read(uint16_t g, uint16_t e, int16_t *r8, int16_t *r10,
                                        int32_t *r12, uint64_t *r16);
WV_EXPORT int32_t vtd3_blk_res_cmd_flush(uint16_t g, uint16_t e, int16_t r8, int16_t r10,
                                         int32_t r12, uint64_t r16);
WV_EXPORT int32_t vtd3_blk_crash_over_read(uint16_t g, uint16_t e, uint8_t *out);
WV_EXPORT int32_t vtd3_blk_crash_over_flush(uint16_t g, uint16_t e, uint8_t value);
WV_EXPORT int32_t vtd3_blk_master_ep_read(uint16_t g, uint16_t e, uint8_t *out);
WV_EXPORT int32_t vtd3_blk_master_ep_flush(uint16_t g, uint16_t e, uint8_t value);
WV_EXPORT int32_t vtd3_blk_work_sta_flush(uint16_t g, uint16_t e, uint8_t ignored, uint8_t value);
/* index 0..15 sets that flag, 255 clears all; other indexes -14009. */
WV_EXPORT int32_t vtd3_blk_mal_link_lost_flush(uint16_t g, uint16_t e, uint8_t index, uint8_t mark);

WV_EXPORT void vtd3_guid_ts_gen(uint64_t old, uint64_t *out);
WV_EXPORT int32_t vtd3_check_self_started(uint16_t e, uint16_t g, int32_t *err_out);
WV_EXPORT int32_t vtd3_check_css_active(uint16_t g, uint16_t e, uint64_t *prev, uint64_t *cur,
                                        uint32_t counting, uint16_t *count, uint16_t limit);

/* ---- Opening, copies and closing ------------------------------------------------------ */

/* path: a plain path opens a version-1 disk; a directory, or directories
   separated by commas (at most 8), are searched for the copies. own_group
   -1: no endpoint of this process. timeout_s 0: 60 s. */
WV_EXPORT int32_t vtd3_sys_open(const char *path, int32_t check, int16_t own_group, int16_t own_ep,
                                uint32_t timeout_s, uint32_t no_halt);
WV_EXPORT int32_t vtd3_sys_load_disks(const char *list);
/* 0 taken, 100 skipped (not a copy, or of an older copy set), negative refused. */
WV_EXPORT int32_t vtd3_sys_load_disk(const char *path, uint32_t *best_id, uint32_t *best_version);
/* type 0 adds the copy at path, any other type removes it; the counts
   before and after (0 when refused). */
WV_EXPORT int32_t vtd3_sys_mod_disk(int32_t type, const char *path, uint16_t *n_before,
                                    uint16_t *n_after);
WV_EXPORT int32_t vtd3_wcrv_is_exist(const char *path);
/* states5: null or five bytes indexed by copy index. */
WV_EXPORT uint8_t vtd3_get_wcrv_stat(uint8_t *states5, int16_t index);
/* paths: room for five entries of VTD3_PATH_SIZE bytes; the live copy count. */
WV_EXPORT int32_t vtd3_get_wcrv_path(char *paths);
/* Marks the copy of this index failed; its handle closes once it is idle. */
WV_EXPORT int32_t vtd3_sys_close_handle(int16_t index);
WV_EXPORT void vtd3_sys_close(void);
/* Reattachment of failed copies (called from time to time by a host
   thread): marks failed a copy whose I/O has hung longer than the read
   time-out and 60 s, and gives idle failed copies a fresh handle when their
   disk is still the same copy of the current copy set. reopened_paths: null
   or five VTD3_PATH_SIZE entries; returns the number of copies reattached. */
WV_EXPORT int32_t wcr3_wcrv_disk_auto_open(char *reopened_paths);

/* ---- The record ----------------------------------------------------------------------- */

WV_EXPORT uint32_t vtd3_sys_inited(void);
WV_EXPORT vtd3_sys *vtd3_sys_get(void);
/* The open disk's storage version: 0x3001 on mirrored copies, 4100 for a
   version-1 disk, 0 before any open. */
WV_EXPORT uint32_t vtd3_sys_get_version(void);
WV_EXPORT uint32_t vtd3_sys_get_au_size(void);

WV_END_DECLS

#endif
