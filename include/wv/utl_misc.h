/*
 * Small computational utilities: a bounded binary heap that keeps the greatest
 * records seen and sorts them, string and integer hashes, a pseudo-random
 * generator and GUID texts, a process-wide counter, the local time-zone
 * offset, CPU time, and the bit budget of a row id in the parallel-cluster
 * modes. None of them allocates.
 */
#ifndef WV_UTL_MISC_H
#define WV_UTL_MISC_H

#include "wv_base.h"

WV_BEGIN_DECLS

/* Largest cell of a priority queue: cells are exchanged through a buffer of
 * this size. */
#define UTL_PQ_MAX_CELL_LEN 10240

/* Negative, zero or positive as the first cell ranks below, equal to or above
 * the second. */
typedef int32_t (*utl_pq_compare_t)(const void *a, const void *b);

/*
 * A heap in the caller's array of capacity cells of cell_len bytes. Cells are
 * numbered from 1 (cell i lies at (i - 1) * cell_len); cell 1 holds the
 * smallest record kept. The queue is not shared between threads.
 */
typedef struct utl_pq {
    int32_t count;
    int32_t capacity;
    int32_t cell_len;
    utl_pq_compare_t compare;
    void *cells;
} utl_pq;

/*
 * Sets up an empty queue. Returns 0, or EC_INVALID_PROC_PARAM (and an empty
 * queue of capacity 0 that drops every record) for a negative capacity, a
 * cell length outside 1..UTL_PQ_MAX_CELL_LEN, no compare function, or no
 * cells for a capacity above 0.
 */
WV_EXPORT int32_t utl_pq_init(utl_pq *q, int32_t capacity, int32_t cell_len,
                              utl_pq_compare_t compare, void *cells);
/* Keeps the record while the queue has room, afterwards only when it ranks
 * above cell 1 (which it then replaces). Returns the count. */
WV_EXPORT int32_t utl_pq_enqueue(utl_pq *q, const void *record);
/* Removes cell 1; the removed record stays just past the heap. */
WV_EXPORT void utl_pq_dequeue_min(utl_pq *q);
/* Cells 1 to the old count end up from the greatest to the smallest; the
 * count becomes 0. */
WV_EXPORT void utl_pq_sort(utl_pq *q);
/* Address of cell i (1 to capacity), or null outside that range. */
WV_EXPORT void *utl_pq_nth_cell(utl_pq *q, uint32_t i);
/* Exchanges cells i and j (each 1 to capacity; otherwise nothing happens). */
WV_EXPORT void utl_pq_swap(utl_pq *q, int32_t i, int32_t j);
/* Sift cell i (1 to count) up towards cell 1, or down. */
WV_EXPORT void utl_pq_precolate_up(utl_pq *q, uint32_t i);
WV_EXPORT void utl_pq_precolate_down(utl_pq *q, uint32_t i);

/* BKDR-style fold of at most the first 10,000 bytes; 0 for no bytes. */
WV_EXPORT uint32_t utl_hash_get_bkdr_fold(const char *text, uint32_t len);
/* MurmurHash64A; a negative length or null data reads no bytes. */
WV_EXPORT uint64_t utl_murmurhash64a(const void *data, int32_t len, uint32_t seed);
/* Writes 13 base-32 characters of h and a NUL into out (14 bytes); returns
 * out. */
WV_EXPORT char *utl_murmurhash_to_base32(uint64_t h, char *out);
WV_EXPORT uint32_t utl_calc_hash_fold(uint32_t a, uint64_t b, uint32_t c, uint64_t d);
WV_EXPORT uint32_t utl_get_int64_fold(uint64_t v);

/*
 * Process-wide pseudo-random value in [0, 1); seeds itself from the clock on
 * first use. Concurrent callers may draw the same value.
 */
WV_EXPORT double utl_rand(void);
/* Seeds the system library's generator with x truncated to an integer and
 * returns its next value divided by 2,147,483,647. */
WV_EXPORT double utl_rand_seed(double x);
/* Writes 32 upper-case hexadecimal characters and a NUL into out (33 bytes);
 * returns 32. */
WV_EXPORT int32_t utl_guid_create(char *out);
/* Process-wide counter, 1 at load: adds 1 and returns the new value. */
WV_EXPORT int32_t utl_global_ts_inc(void);
WV_EXPORT int32_t utl_get_global_ts(void);
/* Seconds since the epoch, kept to 32 bits. */
WV_EXPORT uint32_t utl_get_site_magic(void);
/* Local offset from UTC in minutes, daylight saving included. */
WV_EXPORT int32_t utl_get_local_tz(void);
/* User plus system CPU time in microseconds: of the calling thread when who
 * is 't', else of the process; 0 when it cannot be read. */
WV_EXPORT int64_t utl_cpu_time_get(char who);

/*
 * Row-id bits in the parallel-cluster modes: nodes is the node count
 * (MAX_EP_SITES), mpp and wpc the MPP_INI and WPC_MODE values; a mode is on
 * when its value is not 0.
 */
WV_EXPORT uint32_t utl_rowid_get_n_bits_for_epno_org(uint32_t nodes, int32_t mpp, int32_t wpc);
WV_EXPORT uint32_t utl_rowid_get_max_hpno_org(int32_t nodes, int32_t mpp, int32_t wpc);
/* 2^bits - 1 (all ones for 32 bits or more) when a mode is on, else 0. */
WV_EXPORT uint32_t utl_rowid_get_max_epno_org(uint32_t bits, int32_t mpp, int32_t wpc);
WV_EXPORT uint32_t utl_rowid_get_n_bits_for_real_org(uint32_t nodes, int32_t mpp, int32_t wpc);

WV_END_DECLS

#endif /* WV_UTL_MISC_H */
