/*
 * Memory blocks and system information of the operating-system layer.
 *
 * os_malloc and os_free are the lowest allocator of the system. Every block
 * carries an 8-byte hidden header in front of the caller's bytes whose first
 * byte says how it was obtained, so that one os_free releases any kind:
 *   'H'  a huge-page mapping (requests at or above the host's threshold);
 *        header bytes 1-7 hold the mapping's length, little-endian;
 *   'E'  a checked block with guard words and byte accounting (memory
 *        checking or clear_on_release on): one heap allocation of n + 32
 *        bytes: own address, inner length L = n + 8, header, the n bytes,
 *        own address again;
 *   0    a plain heap block of n + 8 bytes.
 * A request whose size cannot be represented gives null, like an exhausted
 * heap. Damaged guards of a checked block halt the process.
 *
 * The system-information readers take their figures from /proc, /etc/mtab
 * and the control-group (version 1) files; a missing or malformed file gives
 * zero figures, or -1 where noted.
 */
#ifndef WV_OS_MEM_H
#define WV_OS_MEM_H

#include <sys/time.h>

#include "wv_base.h"

WV_BEGIN_DECLS

#define OS_MEM_TAG_HUGE 'H'
#define OS_MEM_TAG_CHECKED 'E'
#define OS_MEM_TAG_PLAIN 0
#define OS_MEM_HEADER_SIZE 8
#define OS_MEM_N_CLASS 64
/* The unit of the huge-page threshold: 2 MB. */
#define OS_MEM_THRESHOLD_UNIT (2u * 1024 * 1024)
/* A cgroup memory limit of this value means no limit. */
#define OS_MEM_CGROUP_NO_LIMIT 0x7FFFFFFFFFFFF000ULL

typedef struct os_mem_info_t {
    uint64_t limit;                   /* byte limit of reserved memory; 0: none */
    int64_t reserved;                 /* bytes held by checked and huge-page blocks */
    uint32_t *threshold;              /* host's count of 2 MB units; null or 0: no huge pages */
    uint64_t n_alloc[OS_MEM_N_CLASS]; /* allocations by size class (0 unused) */
    uint64_t n_free[OS_MEM_N_CLASS];  /* frees of checked blocks by size class */
} os_mem_info_t;

WV_STATIC_ASSERT(sizeof(os_mem_info_t) == 131 * 8, "os_mem_info_t is 131 words");
WV_STATIC_ASSERT(offsetof(os_mem_info_t, n_alloc) == 24, "os_mem_info_t.n_alloc");

WV_EXPORT extern os_mem_info_t global_os_mem_info;
/* Megabytes per huge page; 1 until the probe of os_mem_set_hugeage_threshold. */
WV_EXPORT extern uint32_t os_mem_hugepage_size;

WV_EXPORT os_mem_info_t *global_os_mem_info_get(void);

/* ---- Blocks ------------------------------------------------------------- */

WV_EXPORT void *os_malloc(uint64_t n);
/* out (may be null) receives 0. */
WV_EXPORT void *os_malloc_ex(uint64_t n, int32_t *out);
WV_EXPORT void *os_malloc_ex2(uint64_t n);
WV_EXPORT void os_free(void *block);
/* The checked allocator beneath os_malloc: L is the inner length including
   the header; the result is the inner block (its first 8 bytes the header). */
WV_EXPORT void *os_malloc_with_chk(uint64_t inner_len, int32_t *out);
WV_EXPORT void os_free_with_chk(void *inner);
/* 1 after checking a checked block's guards (other kinds and null pass); damage halts. */
WV_EXPORT int32_t os_chk_without_free(void *block);

/* ---- Accounting and limit ------------------------------------------------ */

/* Probes for huge pages and installs the threshold; no huge pages clear it. */
WV_EXPORT void os_mem_set_hugeage_threshold(uint32_t *threshold);
WV_EXPORT void os_mem_init(int32_t percent);
WV_EXPORT void os_mem_deinit(void);
WV_EXPORT void os_mem_info_ini(void);
WV_EXPORT int32_t os_mem_reserve(uint64_t n);
WV_EXPORT void os_mem_release(uint64_t n);
WV_EXPORT int64_t os_mem_reserved_size(void);
WV_EXPORT int64_t os_mem_alloced(void);
WV_EXPORT int32_t os_mem_reserve_check(uint64_t n);
WV_EXPORT int32_t os_mem_is_overflow(void);

/* ---- System information --------------------------------------------------- */

/* Bytes; the result is the bytes in buffers and page cache. */
WV_EXPORT uint64_t os_mem_info_get(uint64_t *total, uint64_t *used, uint64_t *free_bytes,
                                   uint64_t *swap_total, uint64_t *swap_free);
/* The control group's figures, or the host-wide ones when it sets no limit;
   the result is the memory-and-swap usage (or as os_mem_info_get). */
WV_EXPORT uint64_t os_mem_info_get_in_containered(uint64_t *total, uint64_t *used,
                                                  uint64_t *free_bytes, uint64_t *swap_total,
                                                  uint64_t *swap_free);
/* Kilobytes from /proc/meminfo; 0 when missing. */
WV_EXPORT uint64_t os_mem_get_free_space(void);
WV_EXPORT uint64_t os_mem_installed(void);
WV_EXPORT uint64_t os_mem_get_mem_info(const char *key);
WV_EXPORT void os_disk_info_get(uint64_t *total, uint64_t *free_bytes);
/* 0, or -1 with zero outs. */
WV_EXPORT int32_t os_load_info_get(float *one, float *five, float *fifteen);
/* Percentages since the previous call (since boot on the first); 0, or -1 with zero outs. */
WV_EXPORT int32_t os_cpu_rate_info_get(float *user, float *system, float *idle);
WV_EXPORT uint64_t os_total_jiffies(const char *line, int32_t n_fields);
/*
 * Reads a whole file as text. With *buf set, at most size - 1 bytes are kept
 * in it; with *buf null, a block of os_malloc is allocated (growing by size
 * bytes) and stored in *buf for the caller to os_free. The text is
 * terminated; the result is its length, or -1 when the file cannot be opened
 * or size is 0.
 */
WV_EXPORT int64_t os_open_and_read_file(const char *path, char **buf, uint32_t size);
WV_EXPORT const char *os_mem_skip_space(const char *text);
WV_EXPORT const char *os_mem_skip_token(const char *text);
WV_EXPORT int32_t os_char_blank(int32_t c);
/* (a - b) in seconds. */
WV_EXPORT float os_time_dif(const struct timeval *a, const struct timeval *b);
/* No network statistics on this platform: all six become 0. */
WV_EXPORT void os_net_info_get(uint64_t *a, uint64_t *b, uint64_t *c, uint64_t *d, uint64_t *e,
                               uint64_t *f);

WV_END_DECLS

#endif /* WV_OS_MEM_H */
