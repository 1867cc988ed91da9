/*
 * Hash support for the host's hash joins and hash aggregations: key
 * batches borrowed from a join's children, hash-buffer sizing and the
 * accumulated build side, the process-wide memory budgets in megabytes,
 * the combination of key-column folds into one fold per row, the child
 * folds of a join side (with NULL-key marks, bloom filters or a selector of
 * the rows that can match), and the small operations on hash items.
 *
 * The plan node, its session block, its operator record, the bloom filter
 * and the hash item are the host's records; this header fixes the layout
 * under which this library reads them (it never writes them). A host
 * builds and probes a table with the folds of one selector and one family
 * (wv/bfd.h): the single-value combination (hc_calc_fold_value) and the
 * batch combinations are different functions of the column folds.
 *
 * Results are 0 or a negative code: -503 "Server is out of memory", -543
 * "Internal error occurred during execution" (an operator kind a function
 * does not serve, a key column outside its batch, an empty host slot),
 * -2731 for an SQL_MIN or SQL_MAX key value. Budget mutex failures other
 * than a dead owner end the process.
 */
#ifndef WV_HC_H
#define WV_HC_H

#include "bdta3.h"
#include "bfd.h"
#include "dta_cmp.h"
#include "os_mutex.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;
struct mem_heap;

/* ---- The host's records ---- */

/* The executor's per-session block of a join. */
typedef struct hc_sess_blk {
    sess_ctx *ctx;
    struct rt_memobj *memobj; /* batches and scratch arrays */
    uint32_t batch_rows;      /* rows per batch */
    uint32_t buf_mb;          /* hash buffer, megabytes */
    uint32_t blk_mb;          /* one buffer block, megabytes */
} hc_sess_blk;

/* One key of a key list. */
typedef struct hc_key_entry {
    int16_t src_flag; /* 0: a column of the side's batch; else of the computed-key batch */
    uint16_t col;
    uint8_t rest[12]; /* the host's */
} hc_key_entry;
WV_STATIC_ASSERT(sizeof(hc_key_entry) == 16, "key entry");

/* One bloom filter of a join (kinds 199 and 227). */
typedef struct hc_bf_entry {
    uint16_t host0;
    uint16_t col; /* the key column it filters */
    uint8_t host1[12];
    uint32_t id1, id2; /* passed to slot 31 */
    uint8_t host2[24];
} hc_bf_entry;
WV_STATIC_ASSERT(sizeof(hc_bf_entry) == 48 && offsetof(hc_bf_entry, id1) == 16, "bloom entry");

/* The host's bloom filter as slot 31 returns it. */
typedef struct hc_bloom {
    void *handle; /* passed to slot 30 */
    uint64_t host0;
    int32_t active; /* 0: skipped */
    uint8_t host1[44];
    os_mutex2 mutex; /* held around each insertion */
} hc_bloom;
WV_STATIC_ASSERT(offsetof(hc_bloom, active) == 16 && offsetof(hc_bloom, mutex) == 64,
                 "bloom filter");

/* The operator record of every kind that carries keys. Kinds 252: build
   list = its right list, probe list = its left list. Kinds 251, 266, 271,
   299 and 701 keep their one key list as the build list. */
typedef struct hc_op_rec {
    uint16_t n_keys;
    const uint16_t *key_types;
    const hc_key_entry *build_keys;
    const hc_key_entry *probe_keys;
    uint16_t n_out;
    const uint16_t *out_map;      /* source column of each output column */
    const char *out_side;         /* 'L' or 'R' per output column */
    uint32_t build_flag;          /* 252: the build side is the operator's build batch */
    bfd_fold_fn *fold_funs;       /* one per key */
    bfd_fold_fn *fold_funs_fnv1a; /* 199: the FNV-1a array */
    const int16_t *null_match;    /* per key, or null */
    uint32_t option;              /* 251: bit 13 spreads NULL keys */
    int32_t n_bf;
    const hc_bf_entry *bf;
    hc_key_entry opt_keys[2]; /* 199: the optimised form */
    uint16_t opt_types[2];
} hc_op_rec;

#define HC_OPT_NULL_SPREAD (1u << 13)

/* A join operator (plan node). */
typedef struct hc_join_op {
    uint16_t kind;
    hc_sess_blk *sess;
    hc_op_rec *rec;
    bdta3 *out;      /* the operator's output batch */
    bdta3 *key_bdta; /* computed keys, one column per such key */
    struct hc_join_op *left, *right;
    bdta3 *lkey_bdta;  /* 252 */
    bdta3 *build_bdta; /* 252 */
} hc_join_op;

/* A hash item: a probed mark in bits 4-7 of its first word, and its key
   values (a dop_data per key at the offsets the caller gives). */
typedef struct hc_item {
    uint32_t word;
    uint32_t host0;
    void *host1;
    uint8_t *keys;
} hc_item;
WV_STATIC_ASSERT(offsetof(hc_item, keys) == 16, "hash item keys");

typedef struct hc_hash_buf_info {
    uint32_t blk_rows;
    uint32_t row_size;
    uint64_t rows_used;
    uint64_t max_rows;
    double blk_mb;
} hc_hash_buf_info;

/* The typed comparators of wv/dta_cmp.h, called with flags 0. */
typedef dta_cmp_fn hc_cmp_fn;

/* The comparator of a hash key column's type code; null for a type
   without one (4, 13, 29 to 51, 53 and above). */
WV_EXPORT hc_cmp_fn hc_get_cmp_fun(uint16_t type);

/* ---- Key batches and the build side ---- */
WV_EXPORT bdta3 *hc_create_key(hc_join_op *op, char side, int32_t unused, const uint16_t *types);
WV_EXPORT bdta3 *hc_create_key_with_dhhj(hc_join_op *op, char side, const bdta3 *src, void *unused);
WV_EXPORT void hc_right_key_reattach_right_child(hc_join_op *op, bdta3 *key, void *unused);
WV_EXPORT void hc_right_key_reattach_right_child_with_bdta(hc_join_op *op, char side, bdta3 *key,
                                                           const bdta3 *src);
WV_EXPORT void hc_bdta_reattach_right_child(hc_join_op *op, uint16_t *sel_base);
WV_EXPORT void hc_bdta_reattach_right_child_with_rbdta(hc_join_op *op, uint16_t *sel_base,
                                                       const bdta3 *src);
WV_EXPORT void hc_bdta_reattach_left_child(hc_join_op *op, uint16_t *sel_base, const bdta3 *src);
WV_EXPORT void hc_get_key_info(const hc_join_op *op, uint16_t *n, const hc_key_entry **keys,
                               const uint16_t **types);
WV_EXPORT void hc_get_r_key_info(const hc_join_op *op, uint16_t *n, const hc_key_entry **keys,
                                 const uint16_t **types);
WV_EXPORT void hc_get_key_info_for_opt(int32_t col, uint16_t *n, hc_key_entry *keys,
                                       uint16_t *types);
WV_EXPORT int32_t hc_create_blk_key(struct rt_memobj *memobj, hc_join_op *op, uint32_t capacity,
                                    const bdta3 *child, bdta3 **key);
WV_EXPORT int32_t hc_create_blk_key_for_opt(struct rt_memobj *memobj, hc_join_op *op,
                                            const uint16_t *unused, const bdta3 *child,
                                            bdta3 **key);
WV_EXPORT void hc_hash_buf_info_init(const hc_join_op *op, const bdta3 *build,
                                     hc_hash_buf_info *info, int32_t cap);
WV_EXPORT bdta3 *hc_left_bdta_get(sess_ctx *ctx, struct rt_memobj *memobj, uint32_t capacity,
                                  const bdta3 *src, bdta3 *acc);
WV_EXPORT bdta3 *hc_left_bdta_get_for_opt(sess_ctx *ctx, struct rt_memobj *memobj,
                                          uint32_t capacity, const bdta3 *src, bdta3 *acc,
                                          const int32_t *a, const int32_t *b, const uint32_t *rows,
                                          uint32_t n);
/* Null above HC_ENVELOP_MAX_COLS child columns. */
#define HC_ENVELOP_MAX_COLS 4094u
WV_EXPORT bdta3 *hc_envelop_child_bdta_for_opt(sess_ctx *ctx, struct rt_memobj *memobj,
                                               const bdta3 *child, uint32_t capacity);
WV_EXPORT int32_t hc_left_buf_is_full(const hc_hash_buf_info *info, const bdta3 *batch);
WV_EXPORT int32_t hc_blk_is_not_full(const uint32_t *capacity, const bdta3 *blk,
                                     const bdta3 *incoming);
WV_EXPORT int32_t hc_cmp_is_opt_for_grp_disintct(uint32_t option);
WV_EXPORT int32_t hc_cmp_is_opt_for_grp(uint32_t option);
WV_EXPORT int32_t hc_cmp_is_opt_for_disintct(uint32_t option);
WV_EXPORT int32_t hc_set_key_null_equ_flag(sess_ctx *ctx, struct mem_heap *heap,
                                           const int16_t *flags, uint16_t n, int16_t **copy,
                                           int16_t *any);
WV_EXPORT int32_t hc_free_null_coldata_if_necessary(sess_ctx *ctx, struct rt_memobj *memobj,
                                                    hc_hash_buf_info *info, bdta3 *batch);

/* ---- Budgets, megabytes ---- */
WV_EXPORT int32_t hc_init_hj_buf(uint32_t limit_mb);
WV_EXPORT int32_t hc_update_hj_buf(uint32_t limit_mb);
WV_EXPORT int32_t hc_destroy_hj_buf(void);
/* kind 0: hash tables; any other: the other buffers. 1 granted, 0 refused. */
WV_EXPORT int32_t hc_alloc_global_hj_buf(int32_t kind, double mb);
WV_EXPORT void hc_free_global_hj_buf(int32_t kind, double mb);
WV_EXPORT int32_t hc_alloc_global_hj_buf_for_hash_table(uint32_t buckets);
WV_EXPORT int32_t hc_alloc_global_hj_buf_for_hash_table5(uint32_t buckets);
WV_EXPORT void hc_free_global_hj_buf_for_hash_table(uint32_t buckets);
WV_EXPORT void hc_free_global_hj_buf_for_hash_table5(uint32_t buckets);
WV_EXPORT int32_t hc_get_global_hj_used_size(double *used0, double *used1);
WV_EXPORT int32_t hc_init_hagr_buf(uint32_t limit_mb);
WV_EXPORT int32_t hc_update_hagr_buf(uint32_t limit_mb);
WV_EXPORT int32_t hc_destroy_hagr_buf(void);
WV_EXPORT int32_t hc_alloc_global_hagr_buf(double mb);
WV_EXPORT void hc_free_global_hagr_buf(double mb);
WV_EXPORT int32_t hc_alloc_global_hagr_buf_for_hash_table6(uint32_t buckets);
WV_EXPORT void hc_free_global_hagr_buf_for_hash_table6(uint32_t buckets);
WV_EXPORT double hc_get_global_hagr_used_size(void);
/* Unlocked: each value is one load, the two may be of different moments. */
WV_EXPORT void hc_get_global_hj_info(int32_t *limit, int32_t *used);
WV_EXPORT void hc_get_global_hagr_info(int32_t *limit, int32_t *used);

/* ---- Combining key-column folds ---- */
/* f = f * 4 + g over the columns. */
WV_EXPORT uint32_t hc_calc_fold_value(sess_ctx *ctx, uint16_t n, dop_data *const *values,
                                      const hc_fold_fn *funs, int32_t *error);
/* Without a key list every column of the batch is a key, in order, and n
   must be the batch's column count (else -543). */
WV_EXPORT uint32_t *hc_batch_calc_fold(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch,
                                       uint16_t n, const uint16_t *key_cols,
                                       const bfd_fold_fn *funs, uint32_t *folds, int32_t *error);
WV_EXPORT uint32_t *hc_batch_calc_fold_xor(sess_ctx *ctx, struct rt_memobj *memobj,
                                           const bdta3 *batch, uint16_t n, const uint16_t *key_cols,
                                           const bfd_fold_fn *funs, uint32_t *folds,
                                           int32_t *error);
WV_EXPORT int32_t hc_batch_calc_child_fold(hc_join_op *op, uint32_t *folds, char side);
/* marks: at least max(rows, 10,000) bytes, cleared over that length. */
WV_EXPORT int32_t hc_batch_calc_child_fold_and_mark_key_null_flag(hc_join_op *op, uint32_t *folds,
                                                                  char side, int32_t *has_null,
                                                                  uint8_t *marks);
WV_EXPORT int32_t hc_batch_calc_child_fold_and_bf(hc_join_op *op, uint32_t *folds, char side);
WV_EXPORT int32_t hc_batch_calc_child_fnv1a_fold(hc_join_op *op, uint32_t *folds, char side,
                                                 uint32_t *sel, uint32_t *n_sel);
WV_EXPORT void hc_batch_calc_child_fold_for_null_random_opt(const bdta3_col *slot, uint32_t *folds,
                                                            uint32_t rows);
WV_EXPORT void hc_set_all_selector(uint32_t rows, uint32_t *sel, uint32_t *n);
WV_EXPORT void hc_set_all_not_null_selector(uint32_t rows, const uint8_t *flags,
                                            const uint16_t *map, uint32_t *sel, uint32_t *n);

/* ---- Hash items ---- */
WV_EXPORT void hc_put_int(sess_ctx *ctx, void *dst, const dop_data *v);
WV_EXPORT void hc_put_float(sess_ctx *ctx, void *dst, const dop_data *v);
WV_EXPORT void hc_put_int64(sess_ctx *ctx, void *dst, const dop_data *v);
WV_EXPORT void hc_put_double(sess_ctx *ctx, void *dst, const dop_data *v);
WV_EXPORT void hc_put_rowid(sess_ctx *ctx, void *dst, const dop_data *v);
WV_EXPORT void hc_put_dec(sess_ctx *ctx, void *dst, const dop_data *v);
WV_EXPORT void hc_int_put_int64(sess_ctx *ctx, void *dst, const dop_data *v);
WV_EXPORT int32_t hc_item_is_probed(const hc_item *item);
/* -1, 0, 1, or 2 when a NULL is met. */
WV_EXPORT int32_t hc_mini_item_cmp_for_key(sess_ctx *ctx, const hc_item *mini, uint16_t s,
                                           uint16_t n, const uint16_t *offsets,
                                           dop_data *const *keys, const hc_cmp_fn *cmps);
WV_EXPORT int32_t hc_item_item_cmp_for_key(sess_ctx *ctx, const hc_item *a, const hc_item *b,
                                           uint16_t n, uint16_t s, const uint16_t *offsets,
                                           const hc_cmp_fn *cmps);
WV_EXPORT int32_t hc_item_mini_cmp_mini(sess_ctx *ctx, const hc_item *a, const hc_item *b,
                                        uint16_t n, const uint16_t *offsets, const hc_cmp_fn *cmps);
WV_EXPORT int32_t hc_data_cmp(sess_ctx *ctx, uint16_t n, dop_data *const *a, dop_data *const *b,
                              const hc_cmp_fn *cmps);
/* Two NULLs are equal; one NULL gives 2. */
WV_EXPORT int32_t hc_data_cmp_null_equ(sess_ctx *ctx, uint16_t n, dop_data *const *a,
                                       dop_data *const *b, const hc_cmp_fn *cmps);

WV_END_DECLS

#endif /* WV_HC_H */
