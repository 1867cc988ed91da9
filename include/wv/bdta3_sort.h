/*
 * Sorting of column batches: the comparators of batch cells and their
 * tables, row comparison, searches and heap sorts over plain arrays, the
 * process-wide sort budget, the single-column kernels, the multi-key sort
 * driver, grouping of sorted rows and the row-comparator family.
 *
 * Comparators take (session, cell a, cell b, flags) over cells in a batch
 * column's storage form and give -1, 0 or 1. The LOB comparators ask the
 * host (slot 15, slot 25 for JSON); when the host fails they push its code
 * and give SORT2_CMP_FAILED, which the sorts, the distinct step and the
 * grouping turn into the end of the whole operation with that code. Every
 * other caller reads results by their sign only.
 *
 * Results are 0 or a negative code of the error catalogue: -503 "Server is
 * out of memory", -543 "Internal error occurred during execution", -3528
 * "Too many nested levels", -6612 "Violate unique constraint", -2369 "The
 * cell corresponding to the dimensions is not unique in MODEL".
 */
#ifndef WV_BDTA3_SORT_H
#define WV_BDTA3_SORT_H

#include "bdta3.h"
#include "os_mutex.h"
#include "tuple4.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;

/* A LOB compare that failed; its code is on the session's error stack. */
#define SORT2_CMP_FAILED 2

/* Comparator flags. */
#define SORT2_FLAG_BYTES 0x100
#define SORT2_FLAG_NOCASE 0x200
#define SORT2_FLAG_JSON 0x400

typedef int32_t (*sort2_cmp_fn)(sess_ctx *ctx, const void *a, const void *b, uint16_t flags);
/* 1 when equal; len is the cell width for the byte-wise test. */
typedef int32_t (*sort2_equ_fn)(sess_ctx *ctx, const void *a, const void *b, uint16_t len);

#define SORT2_CMP_TABLE_LEN 30

/* ---- Ordering comparators ---- */
WV_EXPORT int32_t sort2_cmp_simple_int(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort_cmp_int_simple(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_ulint(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_int64(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_float(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_double(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort_cmp_double_simple(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_dec(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_str(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_str_with_blank(sess_ctx *ctx, const void *a, const void *b,
                                                  uint16_t f);
WV_EXPORT int32_t sort2_cmp_binary(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_date(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_time(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_datetime(sess_ctx *ctx, const void *a, const void *b,
                                            uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_time_tz(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_datetime_tz(sess_ctx *ctx, const void *a, const void *b,
                                               uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_ivym(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_ivdt(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_simple_rowid(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
/* Through the host; -1, 0, 1, or SORT2_CMP_FAILED. Without a session record
   or with the host's slot empty the cells are ordered by their locator
   bytes (the latter pushes -543), so that different LOBs never merge. */
WV_EXPORT int32_t sort2_cmp_blob(sess_ctx *ctx, const void *a, const void *b, uint16_t f);
WV_EXPORT int32_t sort2_cmp_clob(sess_ctx *ctx, const void *a, const void *b, uint16_t f);

/* ---- Equality tests ---- */
WV_EXPORT int32_t sort2_equ_str_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t len);
WV_EXPORT int32_t sort2_equ_str_cmp_with_blank(sess_ctx *ctx, const void *a, const void *b,
                                               uint16_t len);
WV_EXPORT int32_t sort2_equ_binary_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t len);
WV_EXPORT int32_t sort2_equ_xdec_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t len);
WV_EXPORT int32_t sort2_equ_rowid_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t len);
WV_EXPORT int32_t sort2_equ_normal_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t len);
WV_EXPORT int32_t sort2_equ_date_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t len);
WV_EXPORT int32_t sort2_equ_time_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t len);
WV_EXPORT int32_t sort2_equ_datetime_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t len);
WV_EXPORT int32_t sort2_equ_datetime_tz_cmp(sess_ctx *ctx, const void *a, const void *b,
                                            uint16_t len);
WV_EXPORT int32_t sort2_equ_time_tz_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t len);
/* A failed host compare is never equal. */
WV_EXPORT int32_t sort2_equ_blob_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t len);
WV_EXPORT int32_t sort2_equ_clob_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t len);

/* ---- Tables and lookups (codes 0 to 29; empty rows are null) ---- */
WV_EXPORT extern const sort2_cmp_fn sort2_cmp_fun_cluster[SORT2_CMP_TABLE_LEN];
WV_EXPORT extern const sort2_equ_fn sort2_equ_cmp_fun_cluster[SORT2_CMP_TABLE_LEN];
WV_EXPORT extern const sort2_equ_fn sort2_equ_cmp_fun_cluster_2[SORT2_CMP_TABLE_LEN];
/* Null for a code outside the tables. */
WV_EXPORT sort2_cmp_fn sort2_simple_fun_search(uint32_t code);
WV_EXPORT sort2_cmp_fn sort2_simple_fun_search_ex(uint32_t code);
WV_EXPORT sort2_cmp_fn sort2_simple_fun_search_2(uint32_t code);
WV_EXPORT sort2_equ_fn sort2_equ_fun_search(uint32_t code);
WV_EXPORT sort2_equ_fn sort2_equ_fun_search_ex(uint32_t code);
WV_EXPORT sort2_equ_fn sort2_equ_fun_search_2(uint32_t code);

/* ---- Row and column comparators (order word 68, 'D': descending) ---- */
WV_EXPORT int32_t sort2_row_cmp(sess_ctx *ctx, const bdta3 *a, uint32_t row_a, const bdta3 *b,
                                uint32_t row_b, const uint16_t *cols, const sort2_cmp_fn *cmps,
                                const int16_t *orders, uint16_t n_keys);
WV_EXPORT int32_t sort2_col_cmp(sess_ctx *ctx, const bdta3 *a, uint32_t row_a, const bdta3 *b,
                                uint32_t row_b, const uint16_t *cols, const sort2_cmp_fn *cmps,
                                const int16_t *orders, uint16_t n_keys);

/* ---- Binary searches ---- */
/* (session, item, key, 0): 1 item after the key, -1 before it, 0 a match. */
typedef int32_t (*search_cmp_fn)(sess_ctx *ctx, const void *item, const void *key, uint16_t flags);
typedef struct search_desc {
    search_cmp_fn cmp;
    int32_t width;   /* bytes per item */
    uint16_t offset; /* of the compared field in an item */
} search_desc;
WV_EXPORT int64_t search_binary_generic_pnt_arr(sess_ctx *ctx, void *const *items, const void *key,
                                                int64_t n, int32_t *found, search_cmp_fn cmp);
WV_EXPORT int64_t search_binary_generic(sess_ctx *ctx, const void *base, const void *key, int64_t n,
                                        int32_t *found, const search_desc *desc);

/* ---- Heap sorts over plain arrays ---- */
typedef struct sort2_pair {
    uint32_t payload;
    uint32_t key;
} sort2_pair;
WV_EXPORT void sort2_heap_adjust(sort2_pair *pairs, uint32_t start, uint32_t last);
WV_EXPORT void sort2_heap_ulint(uint32_t n, sort2_pair *pairs);
WV_EXPORT void sort2_heap_adjust_ex2(uint32_t *keys, int32_t *payload, uint32_t start,
                                     uint32_t last);
WV_EXPORT void sort2_heap_ulint_ex2(uint32_t n, uint32_t *keys, int32_t *payload);
WV_EXPORT void sort2_heap_adjust_ex3(uint32_t *keys, int32_t *payload1, int32_t *payload2,
                                     uint32_t start, uint32_t last);
WV_EXPORT void sort2_heap_ulint_ex3(uint32_t n, uint32_t *keys, int32_t *payload1,
                                    int32_t *payload2);
WV_EXPORT void sort2_heap_down_lint64(int64_t *values, uint32_t start, uint32_t last);
WV_EXPORT void sort2_build_heap(uint32_t n, int64_t *values);
/* Descending. */
WV_EXPORT void sort2_heap_lint64(uint32_t n, int64_t *values);

/* ---- Sort budget, in megabytes ---- */
typedef struct sort_global_info {
    os_mutex2 mutex;
    double used;
    double limit; /* a request is granted while used + amount stays below it */
} sort_global_info;
WV_EXPORT extern sort_global_info global_sort_info;
WV_EXPORT int32_t sort_init_global_sort_buf(uint32_t limit);
WV_EXPORT int32_t sort_update_global_sort_buf(uint32_t limit);
WV_EXPORT int32_t sort_deinit_global_sort_buf(void);
/* 1 granted, 0 refused. */
WV_EXPORT int32_t sort_alloc_global_sort_buf(double amount);
WV_EXPORT void sort_free_global_sort_buf(double amount);
WV_EXPORT double sort_get_global_sort_buf_free_size(void);
WV_EXPORT void sort_get_global_sort_buf_used_info(int32_t *limit, int32_t *used);

/* ---- Column sort kernels ---- */

/* One row of a key column: its cell (not set for a NULL row), its row number
   and, from bdta3_split_null_with_null_flag only, its null flag. */
typedef struct bdta3_sort_item {
    const void *cell;
    uint32_t row;
    uint8_t null_flag;
    uint8_t pad[3];
} bdta3_sort_item;

WV_STATIC_ASSERT(sizeof(bdta3_sort_item) == 16, "sort item is 16 bytes");

/* Sorts n value items by the kernel that suits the type and count (counting
   sort of integers, radix sort of REAL and DOUBLE, else the heap sort). 0, or
   the code of a failed compare (pushed). Order 'D', 'd', 'l': descending. */
WV_EXPORT int32_t bdta3_sort_col(sess_ctx *ctx, struct rt_memobj *memobj, uint16_t type, uint32_t n,
                                 bdta3_sort_item *items, const bdta3_col *slot, sort2_cmp_fn cmp,
                                 char order, uint16_t flags);
WV_EXPORT int32_t bdta3_heap_sort_col(sess_ctx *ctx, uint32_t n, bdta3_sort_item *items,
                                      const bdta3_col *slot, sort2_cmp_fn cmp, char order,
                                      uint16_t flags);
WV_EXPORT void bdta3_heap_adjust(sess_ctx *ctx, sort2_cmp_fn cmp, char order, uint16_t flags,
                                 bdta3_sort_item *items, uint32_t start, uint32_t last);
/* Takes the items off a heap to the end of the array until the k-th taken
   and its equals are out; *taken counts them. The compare result that ended
   the taking, else 0. k of 0 counts as 1. */
WV_EXPORT int32_t bdta3_heap_part_sort_col(sess_ctx *ctx, uint32_t n, uint32_t k,
                                           bdta3_sort_item *items, const bdta3_col *slot,
                                           sort2_cmp_fn cmp, char order, uint32_t *taken);
/* 1 sorted, 0 the caller falls back to the heap sort. Types 5 to 8. */
WV_EXPORT int32_t bdta3_count_sort_col_int(sess_ctx *ctx, struct rt_memobj *memobj, uint16_t type,
                                           uint32_t n, bdta3_sort_item *items, char order);
/* work holds n items, counts the range; min and max are int32 (int64 for
   type 8). Stable in both directions. */
WV_EXPORT int32_t bdta3_count_sort_col_int_with_space(sess_ctx *ctx, struct rt_memobj *memobj,
                                                      uint16_t type, uint32_t n,
                                                      bdta3_sort_item *items, char order,
                                                      bdta3_sort_item *work, uint32_t *counts,
                                                      const void *min, const void *max);
/* 0 also for a NaN among the values, so that NaN sorts last on every path. */
WV_EXPORT int32_t bdta3_count_sort_col_float(sess_ctx *ctx, struct rt_memobj *memobj, uint16_t type,
                                             uint32_t n, bdta3_sort_item *items, char order);
WV_EXPORT int32_t bdta3_count_sort_col_double(sess_ctx *ctx, struct rt_memobj *memobj,
                                              uint16_t type, uint32_t n, bdta3_sort_item *items,
                                              char order);
/* Per pass (left shift, last bit) of the digit (bits << s) >> (s - e + width - 1). */
typedef struct bdta3_radix_pass {
    uint16_t shift;
    uint16_t last_bit;
} bdta3_radix_pass;
/* The first `first` items by magnitude descending, the rest ascending. */
WV_EXPORT int32_t bdta3_count_sort_col_right_move_to_int_cmp(
    sess_ctx *ctx, struct rt_memobj *memobj, uint32_t n, uint32_t first, bdta3_sort_item *items,
    int32_t is_real, const bdta3_radix_pass *passes, uint32_t n_passes);

/* NULL rows first: [NULL][empty][values]; empty rows only in empty-string
   mode (a value cell whose first eight bytes are zero). */
WV_EXPORT void bdta3_split_null(bdta3_sort_item *items, const bdta3_col *slot, const uint32_t *rows,
                                uint32_t n, uint32_t *n_null, uint32_t *n_empty, int32_t empty_mode,
                                int32_t use_sel);
/* [values][empty][NULL]. */
WV_EXPORT void bdta3_split_null_null_last(bdta3_sort_item *items, const bdta3_col *slot,
                                          const uint32_t *rows, uint32_t n, uint32_t *n_null,
                                          uint32_t *n_empty, int32_t empty_mode, int32_t use_sel);
WV_EXPORT void bdta3_split_null_with_null_flag(bdta3_sort_item *items, const coldata *data,
                                               const uint32_t *rows, uint32_t n, uint32_t *n_null);
WV_EXPORT int32_t bdta3_has_special_null_flag(const bdta3 *batch);
/* Moves positions to .. from-1 behind position n-1 (items and rows alike). */
WV_EXPORT int32_t bdta3_cell_move(sess_ctx *ctx, struct rt_memobj *memobj, uint32_t n,
                                  bdta3_sort_item *items, const void *unused1, uint32_t *rows,
                                  const void *unused2, uint32_t from, uint32_t to);

/* Last-key steps over sorted value items at first .. *count - 1 (NULL rows
   last: values at first .. value_end - 1, NULL rows up to *count - 1).
   mode 1 unique check, 2 distinct, 3 dimension check; 0 nothing. Distinct
   keeps the first of every run and leaves the removed rows behind *count.
   0, -6612, -2369 or a failed compare's code. */
WV_EXPORT int32_t bdta3_last_col_distinct_process(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  bdta3_sort_item *items, uint32_t *rows,
                                                  uint32_t first, uint32_t *count, sort2_cmp_fn cmp,
                                                  uint16_t flags, int32_t mode,
                                                  int32_t within_null_run);
WV_EXPORT int32_t bdta3_last_col_distinct_process_null_last(sess_ctx *ctx, struct rt_memobj *memobj,
                                                            bdta3_sort_item *items, uint32_t *rows,
                                                            uint32_t first, uint32_t value_end,
                                                            uint32_t *count, sort2_cmp_fn cmp,
                                                            uint16_t flags, int32_t mode,
                                                            int32_t within_null_run);

/* The same steps with equality read from a same-flag bitmap: bit k set when
   position first + k repeats the key of the position before it. */
WV_EXPORT int32_t bdta3_last_col_distinct_process_with_same_flag(sess_ctx *ctx, uint32_t *rows,
                                                                 uint32_t first, uint32_t *count,
                                                                 const uint8_t *same_flags,
                                                                 int32_t mode,
                                                                 int32_t within_null_run);
WV_EXPORT int32_t bdta3_last_col_distinct_process_null_last_with_same_flag(
    sess_ctx *ctx, uint32_t *rows, uint32_t first, uint32_t value_end, uint32_t *count,
    const uint8_t *same_flags, int32_t mode, int32_t within_null_run);

/* HyperLogLog registers of one batch column (256 per array). */
WV_EXPORT int32_t bdta3_calc_stat_hll_register_low(uint8_t *regs, const bdta3_col *slot,
                                                   uint16_t type, uint32_t n_rows);
/* Through the session's host record to its statistics operator; 0 when
   there is none. */
WV_EXPORT int32_t bdta3_calc_stat_hll_register(sess_ctx *ctx, const bdta3_col *slot,
                                               const bdta3 *batch, uint16_t type);

/* ---- Multi-key sort driver ---- */

/* Sort modes. */
#define BDTA3_SORT_MODE_SORT 0
#define BDTA3_SORT_MODE_UNIQUE 1   /* check the leading keys, then sort */
#define BDTA3_SORT_MODE_DISTINCT 2 /* sort and keep the first row of each last-key run */
#define BDTA3_SORT_MODE_MODEL 3    /* sort and check all keys (MODEL dimensions) */

/* Option bits of a level. */
#define BDTA3_SORT_OPT_SELECTOR 1 /* rows go through each key column's selector */
#define BDTA3_SORT_OPT_BUCKET 2   /* the bucket sort may be used */

/* Puts rows[0 .. n-1] in key order; *out_count receives the rows kept (they
   come first; removed rows follow). null_last (may be null): per key,
   non-zero puts NULL rows last. flags, cmps (may be null): per key; a null
   list means 0 and the comparator of the key column's type. skip_two: in
   mode 1, 1 leaves the last two keys out of the check. word is handed down
   and not read. */
WV_EXPORT int32_t bdta3_sort(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch,
                             uint32_t n, uint32_t *rows, uint32_t word, uint16_t n_keys,
                             const uint16_t *cols, const char *orders, const char *null_last,
                             const uint16_t *flags, int32_t mode, const sort2_cmp_fn *cmps,
                             uint32_t *out_count, int32_t skip_two);
/* Rows are numbers before each key column's selector. */
WV_EXPORT int32_t bdta3_sort_with_selector(sess_ctx *ctx, struct rt_memobj *memobj,
                                           const bdta3 *batch, uint32_t n, uint32_t *rows,
                                           uint32_t word, uint16_t n_keys, const uint16_t *cols,
                                           const char *orders, const char *null_last, int32_t mode,
                                           const sort2_cmp_fn *cmps, uint32_t *out_count);
/* One level: NULL rows first. */
WV_EXPORT int32_t bdta3_sort_low(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch,
                                 uint32_t n, uint32_t *rows, uint32_t word,
                                 int32_t all_leading_null, int32_t within_null_run, uint16_t n_keys,
                                 const uint16_t *cols, const char *orders, const uint16_t *flags,
                                 int32_t mode, const sort2_cmp_fn *cmps, uint32_t *out_count,
                                 uint32_t opts);
/* Sorts every run of equal keys among the value items first .. n-1 of a
   level sorted on cols[0] (a run: items that cmp, with flags[0], finds equal
   to its first) on the keys after it, each run by a nested level over its
   rows; rows a run's level removes (distinct) go to the end and *count
   shrinks from n. The lists point at the level's key. all_leading_null is
   not read (a run's level starts with it 0). 0, -543 for rows outside a
   later key column, or a nested level's code pushed with
   "bdta3_sort_next_key". */
WV_EXPORT int32_t bdta3_sort_next_key(
    sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch, bdta3_sort_item *items, uint32_t n,
    sort2_cmp_fn cmp, uint32_t *count, uint32_t first, int32_t mode, const char *orders,
    const uint16_t *flags, int32_t all_leading_null, int32_t within_null_run, uint16_t n_keys,
    const uint16_t *cols, const sort2_cmp_fn *cmps, uint32_t *rows, uint32_t word, uint32_t opts);
/* One level with a NULL position per key. */
WV_EXPORT int32_t bdta3_sort_low_nullex(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch,
                                        uint32_t n, uint32_t *rows, uint32_t word,
                                        int32_t all_leading_null, int32_t within_null_run,
                                        uint16_t n_keys, const uint16_t *cols, const char *orders,
                                        const char *null_last, const uint16_t *flags, int32_t mode,
                                        const sort2_cmp_fn *cmps, uint32_t *out_count,
                                        uint32_t opts);

/* ---- Grouping of sorted rows ---- */

/* The last group's end from the whole-batch entries: "up to the last row". */
#define BDTA3_GROUP_END_LAST 0xFFFFFFFFu
/* Rows the fast form of multi-key grouping keeps on its stack. */
#define BDTA3_GROUP_FAST_ROWS 10000u

/* Group ends are row numbers of the last row of each group; ends holds one
   entry per row grouped. A failed LOB compare ends the grouping with its
   code. */
WV_EXPORT int32_t bdta3_col_gen_group(sess_ctx *ctx, const bdta3_col *slot, sort2_equ_fn equ,
                                      uint32_t first, uint32_t last, uint32_t *ends,
                                      uint32_t *count);
WV_EXPORT int32_t bdta3_gen_group_low_fast(sess_ctx *ctx, const bdta3 *batch,
                                           const sort2_equ_fn *equs, uint32_t first, uint32_t last,
                                           const uint16_t *keys, uint16_t n_keys, uint32_t *ends,
                                           uint32_t *count);
WV_EXPORT int32_t bdta3_gen_group_low_normal(sess_ctx *ctx, const bdta3 *batch,
                                             const sort2_equ_fn *equs, uint32_t first,
                                             uint32_t last, const uint16_t *keys, uint16_t n_keys,
                                             uint32_t *ends, uint32_t *count);
WV_EXPORT int32_t bdta3_gen_group_fast(sess_ctx *ctx, const bdta3 *batch, const sort2_equ_fn *equs,
                                       const uint16_t *keys, uint16_t n_keys, uint32_t *ends,
                                       uint32_t *count);
WV_EXPORT int32_t bdta3_gen_group(sess_ctx *ctx, const bdta3 *batch, const sort2_equ_fn *equs,
                                  const uint16_t *keys, uint16_t n_keys, uint32_t first,
                                  uint32_t *ends, uint32_t *count, int32_t one_per_row);

/* ---- Row comparators ----
   Negative: row a first; 0 equal on every key; positive: row a after. A
   failed LOB compare gives SORT2_CMP_FAILED (its code on the stack). */
WV_EXPORT int32_t bdta3_row_cmp_with_key_all_not_null(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                                      const uint16_t *keys_a, const bdta3 *b,
                                                      uint32_t row_b, const uint16_t *keys_b,
                                                      uint16_t n, const sort2_cmp_fn *cmps,
                                                      const void *unused, const uint16_t *flags);
WV_EXPORT int32_t bdta3_row_cmp_with_key_and_null_flag_ret(sess_ctx *ctx, const bdta3 *a,
                                                           uint32_t row_a, const uint16_t *keys_a,
                                                           const bdta3 *b, uint32_t row_b,
                                                           const uint16_t *keys_b, uint16_t n,
                                                           const sort2_cmp_fn *cmps, int32_t *out,
                                                           const uint16_t *flags);
WV_EXPORT int32_t bdta3_row_cmp_with_key(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                         const uint16_t *keys_a, const bdta3 *b, uint32_t row_b,
                                         const uint16_t *keys_b, uint16_t n,
                                         const sort2_cmp_fn *cmps, const uint16_t *flags);
WV_EXPORT int32_t bdta3_row_cmp_with_key_and_null_is_equ(sess_ctx *ctx, const bdta3 *a,
                                                         uint32_t row_a, const uint16_t *keys_a,
                                                         const bdta3 *b, uint32_t row_b,
                                                         const uint16_t *keys_b, uint16_t n,
                                                         const sort2_cmp_fn *cmps, int32_t *out);
WV_EXPORT int32_t bdta3_row_cmp_with_key_and_adflag(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                                    const uint16_t *keys_a, const bdta3 *b,
                                                    uint32_t row_b, const uint16_t *keys_b,
                                                    const int32_t *orders, uint16_t n,
                                                    const sort2_cmp_fn *cmps);
WV_EXPORT int32_t bdta3_row_cmp_with_key_and_nulls_flag(sess_ctx *ctx, const bdta3 *a,
                                                        uint32_t row_a, const uint16_t *keys_a,
                                                        const bdta3 *b, uint32_t row_b,
                                                        const uint16_t *keys_b, uint16_t n,
                                                        const char *orders, const char *nulls_last,
                                                        const sort2_cmp_fn *cmps);
WV_EXPORT int32_t bdta3_row_cmp_with_key_and_null_flag_ret_ex(
    sess_ctx *ctx, const bdta3 *a, uint32_t row_a, const uint16_t *keys_a, const bdta3 *b,
    uint32_t row_b, const uint16_t *keys_b, uint16_t n, const sort2_cmp_fn *cmps, int32_t *out);
WV_EXPORT int32_t bdta3_row_cmp_with_key_ex(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                            const uint16_t *keys_a, const bdta3 *b, uint32_t row_b,
                                            const uint16_t *keys_b, uint16_t n,
                                            const sort2_cmp_fn *cmps);
WV_EXPORT int32_t bdta3_row_cmp_for_hj_key_null_equ(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                                    const bdta3 *b, uint32_t row_b,
                                                    const sort2_cmp_fn *cmps,
                                                    const int16_t *null_equ, int32_t *out,
                                                    const uint16_t *flags);
WV_EXPORT int32_t bdta3_row_cmp_with_key_for_hj_key_null_equ(sess_ctx *ctx, const bdta3 *a,
                                                             uint32_t row_a, const uint16_t *keys_a,
                                                             const bdta3 *b, uint32_t row_b,
                                                             const uint16_t *keys_b, uint16_t n,
                                                             const sort2_cmp_fn *cmps,
                                                             const int16_t *null_equ, int32_t *out);
WV_EXPORT int32_t bdta3_row_cmp_with_null_flag_ret(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                                   const bdta3 *b, uint32_t row_b,
                                                   const sort2_cmp_fn *cmps, int32_t *out,
                                                   const uint16_t *flags);
WV_EXPORT int32_t bdta3_row_cmp(sess_ctx *ctx, const bdta3 *a, uint32_t row_a, const bdta3 *b,
                                uint32_t row_b, const sort2_cmp_fn *cmps, const uint16_t *flags);
/* cmps and flags indexed by column number. */
WV_EXPORT int32_t bdta3_row_cmp_with_null_flag_ret_extend_key(
    sess_ctx *ctx, uint16_t n, const bdta3 *a, uint32_t row_a, const bdta3 *b, uint32_t row_b,
    const uint16_t *keys, const sort2_cmp_fn *cmps, const uint16_t *flags, int32_t *out);
WV_EXPORT int32_t bdta3_row_cmp_extend_key(sess_ctx *ctx, uint16_t n, const bdta3 *a,
                                           uint32_t row_a, const bdta3 *b, uint32_t row_b,
                                           const uint16_t *keys, const sort2_cmp_fn *cmps,
                                           const uint16_t *flags);

/* 1 when the rows are in key order (equal neighbours allowed). */
WV_EXPORT int32_t bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag(
    sess_ctx *ctx, const bdta3 *batch, const uint16_t *keys, uint16_t n, const sort2_cmp_fn *cmps,
    const char *orders);
/* 1 only in strict order; 0 with *out 1 at two equal neighbours, 0 at two
   out of order. */
WV_EXPORT int32_t bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag_ex(
    sess_ctx *ctx, const bdta3 *batch, const uint16_t *keys, uint16_t n, const sort2_cmp_fn *cmps,
    const char *orders, int32_t *out);

/* (session, value a, value b, 0) with the typed-value layer's NULL rule. */
typedef int32_t (*dop_cmp_fn)(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint16_t flags);
/* The caller's values (null: missing) against a batch row; memobj is
   handed to the columns' get functions. */
WV_EXPORT int32_t bdta3_row_cmp_with_dop_data_arr_with_asc_flag(
    sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch, uint32_t row, const uint16_t *keys,
    uint16_t n, dop_data *const *values, const dop_cmp_fn *cmps, const char *orders);
WV_EXPORT int32_t bdta3_row_is_equ_with_key(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                            const bdta3 *b, uint32_t row_b, uint16_t n,
                                            const uint16_t *keys_a, const uint16_t *keys_b,
                                            int32_t null_equ);
WV_EXPORT void *bdta3_get_data_arr_by_type(const bdta3_col *slot, uint16_t type);

/* ---- Batches shaped by tuple descriptors ----
   The creating calls give the batch (no column data) or null: out of
   memory, more than 65,535 columns, or a key field outside the descriptor
   (-543 pushed). The appending calls give 0 or a negative code, pushed. */
WV_EXPORT bdta3 *bdta3_create_by_desc(sess_ctx *ctx, struct rt_memobj *memobj,
                                      const tuple4_desc *desc);
WV_EXPORT bdta3 *bdta3_create_by_desc_with_rowid(sess_ctx *ctx, struct rt_memobj *memobj,
                                                 const tuple4_desc *desc);
WV_EXPORT bdta3 *bdta3_create_by_desc_with_trxid_rowid(sess_ctx *ctx, struct rt_memobj *memobj,
                                                       const tuple4_desc *desc);
WV_EXPORT bdta3 *bdta3_create_by_desc_with_raftid(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  const tuple4_desc *desc);
/* An index: its key fields, INTEGER with the extra integer, then ROWID. */
WV_EXPORT bdta3 *bdta3_create_by_desc_key(sess_ctx *ctx, struct rt_memobj *memobj,
                                          const tuple4_desc *index);
WV_EXPORT int32_t bdta3_assign_one_row_by_tuple(sess_ctx *ctx, struct rt_memobj *memobj,
                                                const tuple4 *tuple, bdta3 *batch, uint32_t row);
WV_EXPORT int32_t bdta3_fill_from_tuple(sess_ctx *ctx, struct rt_memobj *memobj,
                                        const tuple4 *tuple, bdta3 *batch, uint32_t row);
WV_EXPORT int32_t bdta3_assign_one_row_by_tuple_with_rowid(sess_ctx *ctx, struct rt_memobj *memobj,
                                                           const tuple4 *tuple, bdta3 *batch,
                                                           uint32_t row);
WV_EXPORT int32_t bdta3_assign_one_row_by_tuple_with_trxid_rowid(sess_ctx *ctx,
                                                                 struct rt_memobj *memobj,
                                                                 const tuple4 *tuple, bdta3 *batch,
                                                                 uint32_t row);
/* Leaves the row count to the caller. */
WV_EXPORT int32_t bdta3_assign_one_row_by_tuple_ex(sess_ctx *ctx, struct rt_memobj *memobj,
                                                   const tuple4 *tuple, const tuple4_desc *desc,
                                                   bdta3 *batch, uint32_t row, uint16_t first);
WV_EXPORT int32_t bdta3_fill_from_tuple_ex(sess_ctx *ctx, struct rt_memobj *memobj,
                                           const tuple4 *tuple, const tuple4_desc *desc,
                                           bdta3 *batch, uint32_t row, uint16_t first);
WV_EXPORT int32_t bdta3_assign_one_row_by_tuple_key(sess_ctx *ctx, struct rt_memobj *memobj,
                                                    const tuple4_key *key, bdta3 *batch,
                                                    uint32_t row);

/* ---- Bucket sort and hash-partition sort ---- */

/* The argument and work record of one bucket sort (the caller's). */
/* A node of a bucket list: the list ends at the node whose next is its own
   number. */
typedef struct bdta3_bucket_node {
    uint32_t next;
    uint32_t item; /* index of a sort item */
} bdta3_bucket_node;

typedef struct bdta3_sort_args {
    const bdta3 *batch;
    const uint16_t *col; /* the key's column number */
    const void *data;    /* kept, not read */
    sort2_cmp_fn cmp;
    const char *order; /* 'D', 'd', 'l' descending */
    uint16_t flags;
    uint16_t keys;               /* keys from this one to the last */
    int32_t case_fold;           /* 'A' to 'Z' share the buckets of 'a' to 'z' */
    uint32_t scratch_cap;        /* items the scratch array holds; 0 none */
    bdta3_sort_item *scratch;    /* one bucket's items for the column sort */
    int32_t with_blank;          /* the comparator counts implied blanks */
    uint32_t counts[257];        /* per-bucket counts while a pass distributes */
    uint32_t tails[257];         /* per-bucket list tails while a pass distributes */
    bdta3_bucket_node *node_out; /* where the current pass numbers its nodes */
    bdta3_bucket_node *node_in;  /* the nodes of the list a deeper pass reads */
    uint32_t in_head;            /* that list's first node */
    uint8_t *same_flags;         /* numeric keys: bit p set when position p repeats p - 1 */
    uint32_t same_pos;           /* output position of the next row written */
    uint32_t same_flags_len;     /* bytes of same_flags */
    double same_flags_mb;        /* the budget the bitmap holds; the caller returns it */
} bdta3_sort_args;

/* 1 when the key column's type suits the bucket sort. */
WV_EXPORT int32_t bdta3_sort_need_bucket(sess_ctx *ctx, const bdta3 *batch, const uint16_t *col,
                                         uint32_t n, uint16_t flags);
WV_EXPORT int32_t bdta3_sort_args_init(bdta3_sort_args *args, const bdta3 *batch,
                                       const uint16_t *col, const void *data, sort2_cmp_fn cmp,
                                       const char *order, uint16_t flags, uint16_t keys);
/* Sorts the n value items (in place, output order) and writes their rows to
   rows_out. Numeric keys with keys > 1 or a non-zero mode leave a same-flag
   bitmap in the record for the caller to free through the memory object,
   returning same_flags_mb to the budget. 0, or -503 when the budget or the
   memory object refuses, the type does not suit, or a TIMESTAMP cell lies
   outside the walked ranges (the caller then sorts another way). */
WV_EXPORT int32_t bdta3_bucket_sort_col(sess_ctx *ctx, struct rt_memobj *memobj,
                                        bdta3_sort_args *args, uint32_t n, bdta3_sort_item *items,
                                        int32_t mode, uint32_t *rows_out, int32_t selector);
/* The passes of the bucket sort, for a host that drives them itself. One
   pass at byte level `level` (0 at the top) writes its rows at rows_out and
   moves args->same_pos past them (setting same_flags bits, when there is a
   bitmap, for rows whose key bytes equal the previous row's). Level 0
   takes the *count items in array order and numbers its nodes in
   args->node_out, which must hold 2 x *count nodes; a deeper level reads the
   list args->in_head of args->node_in and sets *count to its length. The
   record's key fields (bdta3_sort_args_init) choose the order; the string
   pass also reads case_fold and with_blank and grows the scratch array,
   which the caller gives back through the memory object with its budget of
   (scratch_cap x 16) >> 20 megabytes. 0, -503 (a refused budget or memory,
   or a TIMESTAMP field outside its walked range), or a comparator's code. */
WV_EXPORT int32_t bdta3_bucket_sort_int32(sess_ctx *ctx, struct rt_memobj *memobj,
                                          bdta3_sort_args *args, uint32_t *count,
                                          bdta3_sort_item *items, uint32_t *rows_out,
                                          uint16_t level);
WV_EXPORT int32_t bdta3_bucket_sort_int64(sess_ctx *ctx, struct rt_memobj *memobj,
                                          bdta3_sort_args *args, uint32_t *count,
                                          bdta3_sort_item *items, uint32_t *rows_out,
                                          uint16_t level);
WV_EXPORT int32_t bdta3_bucket_sort_float(sess_ctx *ctx, struct rt_memobj *memobj,
                                          bdta3_sort_args *args, uint32_t *count,
                                          bdta3_sort_item *items, uint32_t *rows_out,
                                          uint16_t level);
WV_EXPORT int32_t bdta3_bucket_sort_double(sess_ctx *ctx, struct rt_memobj *memobj,
                                           bdta3_sort_args *args, uint32_t *count,
                                           bdta3_sort_item *items, uint32_t *rows_out,
                                           uint16_t level);
WV_EXPORT int32_t bdta3_bucket_sort_datetime(sess_ctx *ctx, struct rt_memobj *memobj,
                                             bdta3_sort_args *args, uint32_t *count,
                                             bdta3_sort_item *items, uint32_t *rows_out,
                                             uint16_t level);
WV_EXPORT int32_t bdta3_bucket_sort_varchar(sess_ctx *ctx, struct rt_memobj *memobj,
                                            bdta3_sort_args *args, uint32_t *count,
                                            bdta3_sort_item *items, uint32_t *rows_out,
                                            uint16_t level);
/* The strings of a string pass that end at its level: the count nodes of
   the list from first in area, written at rows_out[*pos ...] (with
   with_blank ordered by their implied blanks). 0 or -503. */
WV_EXPORT int32_t bdta3_bucket_sort_varchar_zero(sess_ctx *ctx, struct rt_memobj *memobj,
                                                 bdta3_sort_args *args, uint32_t first,
                                                 uint32_t count, bdta3_bucket_node *area,
                                                 bdta3_sort_item *items, uint32_t *rows_out,
                                                 int32_t *pos);
/* A bucket list of count nodes from first in area, partitioned on its
   first item and written at rows_out[*pos ...]: the smaller rows sorted one
   level down, the equal run, the greater rows one level down. in_place 0:
   both sides are sorted in free_area; 1: the larger side in area itself. */
WV_EXPORT int32_t bdta3_quick_sort_col_three(sess_ctx *ctx, struct rt_memobj *memobj,
                                             bdta3_sort_args *args, uint32_t count,
                                             bdta3_sort_item *items, uint32_t *rows_out,
                                             uint32_t first, bdta3_bucket_node *area,
                                             bdta3_bucket_node *free_area, int32_t *pos,
                                             uint16_t level, int32_t in_place);
/* The partition alone: first's list becomes the equal run (first at its
   head); the rows ordered before and after it become two lists (heads
   0xFFFFFFFF when empty), in list order. 0 or a comparator's code. */
WV_EXPORT int32_t bdta3_quick_sort_col_three_low(sess_ctx *ctx, struct rt_memobj *memobj,
                                                 uint32_t count, bdta3_sort_item *items,
                                                 uint32_t first, bdta3_bucket_node *area,
                                                 sort2_cmp_fn cmp, char order, uint16_t flags,
                                                 uint32_t *before_head, uint32_t *after_head,
                                                 int32_t *before_count, uint32_t *after_count);
/* The scratch array made to hold need items: first 2000 or need, then at
   least twice as many, the old block given back first (its contents are
   not kept) with its budget; 0, or -503 with no scratch array left. */
WV_EXPORT int32_t bucket_extend_heap_size(sess_ctx *ctx, struct rt_memobj *memobj,
                                          bdta3_sort_args *args, uint32_t need);
/* Level-0 and next-level buckets of the numeric maps. */
WV_EXPORT uint32_t sort_get_bucket_seq_int32_first(int32_t v);
WV_EXPORT uint32_t sort_get_bucket_seq_int64_first(int64_t v);
WV_EXPORT uint32_t sort_get_bucket_seq_float_first(const void *cell);
WV_EXPORT uint32_t sort_get_bucket_seq_double_first(const void *cell);
WV_EXPORT uint32_t sort_get_bucket_seq_datetime_first(const void *cell);
WV_EXPORT uint32_t sort_get_bucket_seq_int32(int32_t v, uint16_t level);
WV_EXPORT uint32_t sort_get_bucket_seq_int64(int64_t v, uint16_t level);
WV_EXPORT uint32_t sort_get_bucket_seq_float(const void *cell, uint16_t level);
WV_EXPORT uint32_t sort_get_bucket_seq_double(const void *cell, uint16_t level);
WV_EXPORT uint32_t sort_get_bucket_seq_datetime(const void *cell, uint16_t level);
WV_EXPORT void sort_get_bucket_range_datetime(uint16_t level, int16_t *range);

/* NULL lowest, empty highest, values between; 0 or a failed compare's code. */
WV_EXPORT int32_t bdta3_heap_sort_col_with_null_flag(sess_ctx *ctx, uint32_t n,
                                                     bdta3_sort_item *items, sort2_cmp_fn cmp,
                                                     char order);
WV_EXPORT void bdta3_heap_adjust_with_null_flag(sess_ctx *ctx, sort2_cmp_fn cmp, char order,
                                                bdta3_sort_item *items, int32_t start,
                                                int32_t last);
/* The run scan of bdta3_sort_for_hp: rows start .. *n-1 (rows[i] the row of
   items[i], sorted on cols[0]) split into runs equal under the null-flag
   run rule and cmp; each run of two or more rows is sorted by
   bdta3_sort_for_hp on the keys after the first (the lists point at the
   sorted key). 0, or the first failure pushed with
   "bdta3_sort_next_key_for_hp"; *n stays. */
WV_EXPORT int32_t bdta3_sort_next_key_for_hp(sess_ctx *ctx, struct rt_memobj *memobj,
                                             const bdta3 *batch, const bdta3_sort_item *items,
                                             sort2_cmp_fn cmp, uint32_t *n, uint32_t start,
                                             uint32_t reserved, const char *orders, uint16_t n_keys,
                                             const uint16_t *cols, const sort2_cmp_fn *cmps,
                                             uint32_t *rows);
/* A heap sort per key, then each run of equal keys by the next keys.
   0, -503 or -543. */
WV_EXPORT int32_t bdta3_sort_for_hp(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch,
                                    uint32_t n, uint32_t *rows, uint16_t n_keys,
                                    const uint16_t *cols, const char *orders, uint32_t reserved,
                                    const sort2_cmp_fn *cmps, uint32_t *out_count);

WV_END_DECLS

#endif /* WV_BDTA3_SORT_H */
