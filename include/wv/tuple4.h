/*
 * The row tuple, its descriptor and the index key as the data layer reads
 * them. The host program builds and owns every descriptor; the library reads
 * the fields named here, which lie in this order in the host's record.
 */
#ifndef WV_TUPLE4_H
#define WV_TUPLE4_H

#include "dop_data.h"
#include "ntype.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* Pseudo field numbers. */
#define TUPLE4_FLD_ROWINFO 0xfff1u
#define TUPLE4_FLD_OID 0xfff2u
#define TUPLE4_FLD_ROWID 0xffffu

/* One column of a descriptor. */
typedef struct tuple4_fld_desc {
    uint16_t fixed_off; /* 0xffff: no fixed offset */
    uint16_t rec_pos;   /* the column's position in the record */
    uint8_t encrypted;
    uint8_t change_track;
    uint8_t compressed; /* 1: the record writer stores the field in its compressed form */
    void *cipher;       /* the column cipher description */
    ntype type;
    int16_t dflt_len; /* -2: the default is NULL */
    const uint8_t *dflt;
} tuple4_fld_desc;

/* An entry of an index's key field list. */
typedef struct tuple4_key_fld_ref {
    uint8_t order; /* 'A', 'a', 'L' ascending, any other descending */
    uint8_t reserved;
    uint16_t fld_no;
} tuple4_key_fld_ref;

/* The tuple descriptor; an index is a descriptor with a key field list. */
typedef struct tuple4_desc {
    uint16_t n_flds;
    uint16_t n_stored;
    tuple4_fld_desc *flds;
    uint16_t *pos_map;
    uint16_t n_key_flds;
    tuple4_key_fld_ref *key_flds;
    uint16_t max_rec_len;
    uint8_t trx_trailer; /* records end with rollback pointer and transaction id */
    uint8_t index_rec;
    uint8_t rowid_not_stored;
    uint8_t extra_value;
    uint8_t empty_rollback;
    uint32_t value_space;
    uint32_t key_value_space;
    uint32_t key_not_null;
    uint32_t changed_values;
    uint32_t manual_cipher;
    uint32_t ownership;
    int32_t extra_int;
    uint32_t per_rec_extra_int; /* 1: keys carry the extra integer */
    uint8_t object_table;       /* rows carry an object id (VARBINARY) and a row info (BLOB) */
    uint8_t oid_not_stored;     /* 1: only the row info */
} tuple4_desc;

/* The transaction cell (type code 53). */
typedef struct tuple4_trx_cell {
    uint64_t first; /* without the trailer: the transaction id */
    uint64_t trx_id;
    uint16_t rb_byte;
    uint32_t rb_word;
    uint16_t rb_slot;
} tuple4_trx_cell;

WV_STATIC_ASSERT(sizeof(tuple4_trx_cell) == 32, "the transaction cell is a 32-byte node");

/* The row, tuple4, is wv/dop_data.h's: the scratch values of an evaluation
   fill it. */

typedef int32_t (*tuple4_key_cmp_fn)(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                     uint32_t flags);
typedef struct tuple4_key_fld {
    dop_data *value; /* null: left for a builder */
    tuple4_key_cmp_fn cmp;
} tuple4_key_fld;

/* An index key: the key columns, the extra integer when present, the ROWID. */
typedef struct tuple4_key {
    uint8_t own_values;
    uint8_t padded_equal;
    uint8_t extra_int;
    uint16_t n_flds;
    uint8_t *str_sizes;
    tuple4_key_fld *flds;
    tuple4_key_fld *flds2;
} tuple4_key;

/* The type of a field; the pseudo types for 0xfff1, 0xfff2 and 0xffff; null
   for any other number outside the descriptor. */
WV_EXPORT const ntype *tuple4_get_nth_fld_ntype(const tuple4_desc *desc, uint16_t fld_no);

struct rt_memobj;
struct mem_heap;
struct col_cipher_desc;

/* More pseudo field numbers (read as int16: -2 down to -26). */
#define TUPLE4_FLD_TRX_ID 0xfffeu
#define TUPLE4_FLD_EXTRA 0xfffdu
#define TUPLE4_FLD_FBACK_FIRST 0xfff6u /* version columns 0xfff6 .. 0xfffc */
#define TUPLE4_FLD_FBACK_LAST 0xfffcu
#define TUPLE4_FLD_HOST64 0xfff4u
#define TUPLE4_FLD_EXTRA_INT 0xfff3u
#define TUPLE4_FLD_INT30_FIRST 0xffe6u /* eleven columns that read as INTEGER 30 */
#define TUPLE4_FLD_INT30_LAST 0xfff0u

#define TUPLE4_OWNERSHIP_MARKER 0x00899932u /* tuples do not own their values */
#define TUPLE4_BLOCK_OWNED 1u
#define TUPLE4_FBACK_COUNT 7u
#define TUPLE4_ROWID_NODE 24u
#define TUPLE4_TRX_NODE 32u
#define TUPLE4_OID_LEN 16u
#define TUPLE4_ROWINFO_LEN 47u
#define TUPLE4_STR_SHORT_MAX 48u /* string flag 1 up to this declared length, else 2 */

/* ---- Value nodes and pseudo values ---- */

/* A node for a type code: string cells empty, DEC and interval nodes flag 0,
   the others as allocated; null without memory or for a code without a node
   (4, 13, 29 to 51, above 53). */
WV_EXPORT dop_data *tuple4_fld_data_alloc_low(sess_ctx *ctx, struct rt_memobj *memobj,
                                              uint16_t code);
WV_EXPORT dop_data *tuple4_fld_data_alloc(sess_ctx *ctx, struct rt_memobj *memobj, const ntype *t);
WV_EXPORT void tuple4_fld_data_free(sess_ctx *ctx, struct rt_memobj *memobj, dop_data *v,
                                    const ntype *t);
WV_EXPORT dop_data *tuple4_fld_rowid_data_alloc(sess_ctx *ctx, struct rt_memobj *memobj);
WV_EXPORT void tuple4_fld_rowid_data_free(sess_ctx *ctx, struct rt_memobj *memobj, dop_data *v);
/* Version pseudo columns: 1 and the node in *out (null without memory: 0);
   0 for any other number. */
WV_EXPORT int32_t tuple4_fld_fback_data_alloc(sess_ctx *ctx, struct rt_memobj *memobj,
                                              uint16_t number, dop_data **out);
WV_EXPORT int32_t tuple4_fld_fback_data_free(sess_ctx *ctx, struct rt_memobj *memobj,
                                             uint16_t number, dop_data *v);
/* Node sizes of 0xfffc down to 0xfff6. */
WV_EXPORT const uint32_t *fback_get_pseudo_col_len_arr(void);

/* The object id (16 bytes) at position count-4 and the row info (47 bytes)
   at count-3 of an object table's tuple. */
WV_EXPORT void tuple4_set_oid_val(tuple4 *tuple, const uint8_t *oid);
WV_EXPORT void tuple4_set_rowinfo_val(tuple4 *tuple, const uint8_t *info);

/* One value for diagnosis, through the console printer. */
WV_EXPORT void tuple4_dop_data_print(const dop_data *v, uint16_t code);

/* 1 when number is among the first count entries of list. */
WV_EXPORT int32_t tuple4_exec_colid_exist_slct(const int16_t *list, uint32_t count,
                                               uint16_t number);
/* qsort order of two u16 column numbers. */
WV_EXPORT int tuple4_fill_sort_cmp(const void *a, const void *b);
/* end moved back over trailing NULL values whose defaults are NULL, not
   below start. */
WV_EXPORT uint32_t tuple4_get_last_nnull_app_data_pos(dop_data *const *values, uint32_t end,
                                                      uint32_t start,
                                                      const tuple4_fld_desc *fields);

/* ---- Manually encrypted values of tuples ---- */
WV_EXPORT int32_t tuple4_fld_cyt_manual_free(sess_ctx *ctx, struct rt_memobj *memobj, void *ignored,
                                             tuple4 *tuple, uint32_t index);
WV_EXPORT int32_t tuple4_cyt_manual_free(sess_ctx *ctx, struct rt_memobj *memobj, void *ignored,
                                         tuple4 *tuple, int32_t keep_array);

/* ---- Tuples ---- */

/* A new tuple, its block sized from the field types; null without memory. */
WV_EXPORT tuple4 *tuple4_space_create(sess_ctx *ctx, struct rt_memobj *memobj,
                                      const tuple4_desc *desc);
/* The same, and a string-flag array (0 no string cell, 1 up to 48 bytes, 2
   longer) through *flags when *flags is null. */
WV_EXPORT tuple4 *tuple4_space_create_with_str_flag(sess_ctx *ctx, struct rt_memobj *memobj,
                                                    const tuple4_desc *desc, uint8_t **flags);
/* Copies of the source's values; null with the copy's code pushed. */
WV_EXPORT tuple4 *tuple4_duplicate(sess_ctx *ctx, struct rt_memobj *memobj, const tuple4_desc *desc,
                                   const tuple4 *src);
/* A null descriptor releases nothing. */
WV_EXPORT void tuple4_free(sess_ctx *ctx, struct rt_memobj *memobj, tuple4 *tuple,
                           const tuple4_desc *desc);
WV_EXPORT void tuple4_clear_cpr_fld_data(sess_ctx *ctx, struct rt_memobj *memobj, tuple4 *tuple,
                                         const tuple4_desc *desc);
WV_EXPORT int32_t tuple4_clear_data(sess_ctx *ctx, struct rt_memobj *memobj, tuple4 *tuple,
                                    const tuple4_desc *desc);
WV_EXPORT void tuple4_free_no_desc(sess_ctx *ctx, struct rt_memobj *memobj, tuple4 *tuple,
                                   uint32_t marker, const uint8_t *str_flags);
WV_EXPORT void tuple4_set_nth_fld_without_check(tuple4 *tuple, const tuple4_desc *desc,
                                                uint32_t position, dop_data *value,
                                                dop_data *changed);
WV_EXPORT void tuple4_set_nth_fld(tuple4 *tuple, const tuple4_desc *desc, uint32_t position,
                                  dop_data *value, dop_data *changed);
WV_EXPORT int32_t tuple4_key_has_nstr_type(const tuple4_desc *desc);
WV_EXPORT int32_t tuple4_check_outtext(void);
WV_EXPORT void tuple4_print(const tuple4 *tuple, const tuple4_desc *desc, int32_t to_file,
                            const char *path);
WV_EXPORT void tuple4_print_simple(const tuple4 *tuple, const tuple4_desc *desc);
/* A tuple head, not initialised. */
WV_EXPORT tuple4 *tuple4_memobj_alloc(sess_ctx *ctx, struct rt_memobj *memobj);
WV_EXPORT tuple4 *tuple4_heap_alloc(sess_ctx *ctx, struct mem_heap *heap);

/* ---- Encrypted columns ----
 * The stored sizes come from the column cipher's size functions
 * (cyt_get_cipher_hash_col_size, cyt_get_lob_size) and the stored form from
 * nrec_encrypt_it. A value whose cipher gives no size or no stored form is
 * refused with -6148: it is never stored in the clear in its place. */

/* ---- Record sizes ---- */
WV_EXPORT uint32_t tuple4_get_header_size_for_nrec(uint32_t stored);
/* Main area, appended area and object part; *status 0, or -6148 when an
   encrypted column's size cannot be had. */
WV_EXPORT uint32_t tuple4_get_data_size_for_nrec(const tuple4 *tuple, const tuple4_desc *desc,
                                                 int32_t *status);
WV_EXPORT uint32_t tuple4_get_size_for_nrec(const tuple4 *tuple, const tuple4_desc *desc,
                                            int32_t *status);
/* Stored size of an encrypted value; 0xFFFFFFFF when its cipher gives none. */
WV_EXPORT uint32_t tuple4_get_fld_cipher_hash_size(const struct col_cipher_desc *cipher,
                                                   const ntype *t, uint32_t len,
                                                   const dop_data *value);
WV_EXPORT uint32_t tuple4_get_napp_unfixed_data_size_for_nrec_ex(void *ignored,
                                                                 const tuple4_fld_desc *column,
                                                                 const dop_data *value,
                                                                 const dop_data *manual);
WV_EXPORT uint32_t tuple4_get_cyt_manual_len(const dop_data *value);

/* ---- Record writers ----
 * buf holds tuple4_get_size_for_nrec bytes, or the maximum record length
 * (NREC_LEN_MAX when the descriptor gives 0), which always suffices: a field
 * that would pass the limit is refused before it is written. */
WV_EXPORT uint8_t *tuple4_convert_to_nrec(sess_ctx *ctx, struct rt_memobj *memobj,
                                          const tuple4 *tuple, const tuple4_desc *desc,
                                          uint8_t *buf, int32_t *status);
WV_EXPORT uint8_t *tuple4_convert_to_inner_nrec(sess_ctx *ctx, struct rt_memobj *memobj,
                                                const tuple4 *tuple, const tuple4_desc *desc,
                                                uint8_t *buf, int32_t *status);
WV_EXPORT int32_t tuple4_write_data_to_nrec(sess_ctx *ctx, struct rt_memobj *memobj,
                                            const tuple4 *tuple, const tuple4_desc *desc,
                                            uint8_t *buf, uint8_t **cursor, uint16_t position);
WV_EXPORT int32_t tuple4_convert_app_data_to_nrec(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  const tuple4 *tuple, const tuple4_desc *desc,
                                                  uint8_t *buf, uint8_t *start, uint8_t **cursor,
                                                  uint32_t first, uint32_t end);
WV_EXPORT int32_t tuple4_write_app_data_to_nrec(sess_ctx *ctx, struct rt_memobj *memobj,
                                                const tuple4 *tuple, const tuple4_desc *desc,
                                                uint8_t *buf, uint8_t **cursor, uint16_t position);
WV_EXPORT int32_t tuple4_adjust_last_nnull_app_data_pos(sess_ctx *ctx, const tuple4 *tuple,
                                                        const tuple4_desc *desc, uint32_t *end);

/* ---- Fill infos and fill orders ---- */

/* The columns a scan wants from each record, one value node per entry. */
typedef struct tuple4_fillinfo {
    uint16_t n;         /* entries */
    uint16_t *cols;     /* field or pseudo field number per entry */
    uint8_t *str_flags; /* 0, 1 (string cell up to 48), 2 (longer); null without data */
    dop_data **values;
    dop_data **changed; /* with the descriptor's changed-values flag, else null */
    dop_data **manual;  /* with the descriptor's manual-cipher flag, else null */
    uint32_t remember;  /* the descriptor's per-record extra-integer flag */
    int32_t remembered; /* slot 18's value for the last record; -1 at creation */
} tuple4_fillinfo;

typedef struct tuple4_fill_ent {
    uint16_t col;
    uint16_t idx; /* the entry's index in the fill info */
} tuple4_fill_ent;

/* Fixed-width entries first in fill-info order, then the others by column. */
typedef struct tuple4_fill_sort {
    uint16_t n;
    uint16_t n_fixed;
    tuple4_fill_ent *ents;
} tuple4_fill_sort;

WV_EXPORT tuple4_fillinfo *tuple4_fillinfo_space_create(sess_ctx *ctx, struct rt_memobj *memobj,
                                                        const tuple4_desc *desc,
                                                        const uint16_t *numbers, uint16_t count);
WV_EXPORT tuple4_fillinfo *
tuple4_fillinfo_space_without_data_create(sess_ctx *ctx, struct rt_memobj *memobj, uint16_t count,
                                          int32_t changed, int32_t manual);
/* The bytes a fill info for these columns takes; *has_long set to 1 when a
   listed string column is declared longer than 48 (never cleared). */
WV_EXPORT uint64_t tuple4_fillinfo_space_calc(const tuple4_desc *desc, const uint16_t *numbers,
                                              uint16_t count, int32_t *has_long);
WV_EXPORT void tuple4_fillinfo_clear_data(sess_ctx *ctx, struct rt_memobj *memobj,
                                          tuple4_fillinfo *fi, const tuple4_desc *desc);
WV_EXPORT void tuple4_fillinfo_free_ex(sess_ctx *ctx, struct rt_memobj *memobj, tuple4_fillinfo *fi,
                                       const tuple4_desc *desc);
WV_EXPORT void tuple4_fillinfo_free(sess_ctx *ctx, struct rt_memobj *memobj, tuple4_fillinfo *fi,
                                    const tuple4_desc *desc);
WV_EXPORT int32_t tuple4_fillinfo_is_same_for_assert(sess_ctx *ctx, const tuple4_desc *desc,
                                                     const tuple4_fillinfo *a,
                                                     const tuple4_fillinfo *b);
WV_EXPORT tuple4_fill_sort *tuple4_fill_sort_create(sess_ctx *ctx, struct rt_memobj *memobj,
                                                    const tuple4_desc *desc,
                                                    const tuple4_fillinfo *fi);
WV_EXPORT uint32_t tuple4_fillinfo_get_unfixed_size_for_nrec(const tuple4_fillinfo *fi,
                                                             const tuple4_fill_sort *order,
                                                             const tuple4_desc *desc);
WV_EXPORT dop_data *tuple4_fillinfo_get_nth_fld(const tuple4_fillinfo *fi, uint16_t number);
WV_EXPORT int32_t tuple4_colid_is_in_fillinfo(const tuple4_fillinfo *fi, uint16_t number,
                                              int16_t *position);
WV_EXPORT int32_t tuple4_fillinfo_cyt_manual_free(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  void *ignored, tuple4_fillinfo *fi);
WV_EXPORT void tuple4_fillinfo_free_no_desc(sess_ctx *ctx, struct rt_memobj *memobj,
                                            tuple4_fillinfo *fi);
WV_EXPORT void tuple4_fillinfo_free_ex_no_desc(sess_ctx *ctx, struct rt_memobj *memobj,
                                               tuple4_fillinfo *fi);
/* Writes fill-info entry index (an ordinary column) as a main-area field at
 *cursor of the record at buf; its pair becomes 0 or 3. */
WV_EXPORT int32_t tuple4_fillinfo_write_data_to_nrec(sess_ctx *ctx, struct rt_memobj *memobj,
                                                     const tuple4_fillinfo *fi, uint16_t index,
                                                     const tuple4_desc *desc, uint8_t *buf,
                                                     uint8_t **cursor);

/* ---- Manually encrypted fields ---- */
WV_EXPORT void tuple4_fillinfo_get_cyt_manual_ntype(ntype *t);
WV_EXPORT int32_t tuple4_cyt_manual_create(sess_ctx *ctx, struct rt_memobj *memobj, tuple4 *tuple);
WV_EXPORT int32_t tuple4_fillinfo_cyt_manual_create(sess_ctx *ctx, struct rt_memobj *memobj,
                                                    uint16_t count, tuple4_fillinfo *fi);
WV_EXPORT void tuple4_cyt_manual_clear(sess_ctx *ctx, struct rt_memobj *memobj,
                                       const tuple4_desc *desc, tuple4 *tuple);
WV_EXPORT void tuple4_fillinfo_cyt_manual_clear(sess_ctx *ctx, struct rt_memobj *memobj,
                                                const tuple4_desc *desc, tuple4_fillinfo *fi);
WV_EXPORT int32_t tuple4_fillinfo_set_cyt_manual(sess_ctx *ctx, struct rt_memobj *memobj,
                                                 const tuple4_desc *desc, uint16_t index,
                                                 tuple4_fillinfo *fi, dop_data **value);
WV_EXPORT int32_t tuple4_set_cyt_manual_data_to_rec(sess_ctx *ctx, uint8_t *buf,
                                                    const dop_data *value, uint16_t *len);
WV_EXPORT int32_t tuple4_fill_from_nrec_cyt_manual(sess_ctx *ctx, struct rt_memobj *memobj,
                                                   uint16_t index, const uint8_t *bytes,
                                                   uint32_t len, dop_data **manual);
WV_EXPORT const uint8_t *tuple4_nrec_get_nth_fld_cyt_manual(
    sess_ctx *ctx, const tuple4_desc *desc, const uint8_t *rec, uint16_t fld_no, void *scratch,
    uint16_t *len, int16_t *out_of_row, const uint8_t **manual, uint16_t *manual_len);
WV_EXPORT int32_t tuple4_cyt_manual_check(const tuple4_desc *desc, const tuple4 *tuple,
                                          uint16_t position);
WV_EXPORT int32_t tuple4_fillinfo_cyt_manual_check(const tuple4_desc *desc,
                                                   const tuple4_fillinfo *fi, uint16_t index);

/* ---- Record readers ----
 * Ordinary columns are located by the host (slots 0, 10 to 13, 27 of
 * global_dta_hook); the trailer and pseudo columns are read here. A record
 * whose length word is below its header and trailer, an empty slot that is
 * needed, and a located field outside the record and the scratch block give
 * -543. "hint" is a row number or -1. */
WV_EXPORT tuple4 *tuple4_from_nrec(sess_ctx *ctx, struct rt_memobj *memobj, const uint8_t *rec,
                                   const tuple4_desc *desc, int32_t *status);
WV_EXPORT tuple4 *tuple4_from_nrec_with_rowid(sess_ctx *ctx, struct rt_memobj *memobj,
                                              const uint8_t *rec, const tuple4_desc *desc,
                                              int64_t rowno);
WV_EXPORT int32_t tuple4_from_nrec_with_space(sess_ctx *ctx, struct rt_memobj *memobj,
                                              const uint8_t *rec, const tuple4_desc *desc,
                                              tuple4 *tuple);
WV_EXPORT int32_t tuple4_from_nrec_with_space_low(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  const uint8_t *rec, const tuple4_desc *desc,
                                                  tuple4 *tuple, int32_t manual);
WV_EXPORT int32_t tuple4_part_from_nrec_with_space(sess_ctx *ctx, struct rt_memobj *memobj,
                                                   const uint8_t *rec, const tuple4_desc *desc,
                                                   tuple4 *tuple, uint16_t count,
                                                   const uint16_t *numbers);
WV_EXPORT int32_t tuple4_fill_data(sess_ctx *ctx, void *ignored, tuple4_fillinfo *fi,
                                   const uint8_t *rec, const uint8_t *rec2,
                                   struct rt_memobj *memobj, const tuple4_desc *desc);
WV_EXPORT int32_t tuple4_fill_data_low(sess_ctx *ctx, void *ignored, tuple4_fillinfo *fi,
                                       const uint8_t *rec, const uint8_t *rec2,
                                       struct rt_memobj *memobj, const tuple4_desc *desc,
                                       int32_t manual);
WV_EXPORT int32_t tuple4_fill_data_by_slct(sess_ctx *ctx, void *ignored, tuple4_fillinfo *fi,
                                           const uint8_t *rec, const uint8_t *rec2,
                                           struct rt_memobj *memobj, const tuple4_desc *desc,
                                           const int16_t *list, uint32_t count);
WV_EXPORT int32_t tuple4_fill_data_low_by_slct(sess_ctx *ctx, void *ignored, tuple4_fillinfo *fi,
                                               const uint8_t *rec, const uint8_t *rec2,
                                               struct rt_memobj *memobj, const tuple4_desc *desc,
                                               const int16_t *list, uint32_t count, int32_t manual);
WV_EXPORT int32_t tuple4_fill_fld_data(sess_ctx *ctx, uint16_t number, uint16_t index,
                                       dop_data **values, dop_data **changed, dop_data **manual,
                                       uint16_t fld_no, const uint8_t *rec, const uint8_t *rec2,
                                       struct rt_memobj *memobj, const tuple4_desc *desc,
                                       int64_t hint, int32_t manual_flag);
WV_EXPORT int32_t tuple4_fill_fld_data_with_prev_offset(
    sess_ctx *ctx, uint16_t number, uint16_t index, dop_data **values, dop_data **changed,
    dop_data **manual, uint16_t fld_no, const uint8_t *rec, const uint8_t *rec2,
    struct rt_memobj *memobj, const tuple4_desc *desc, int64_t hint, int32_t manual_flag,
    uint16_t prev_no, uint16_t prev_off, uint16_t prev_w2, uint16_t *off, uint16_t *w2, char *kind);
WV_EXPORT int32_t tuple4_fill_app_fld_data(sess_ctx *ctx, uint16_t number, uint16_t index,
                                           dop_data **values, dop_data **changed, uint16_t fld_no,
                                           const uint8_t *rec, const uint8_t *rec2,
                                           struct rt_memobj *memobj, const tuple4_desc *desc,
                                           int64_t hint, uint16_t prev_no, uint16_t prev_off,
                                           uint16_t prev_w2, uint16_t *off, uint16_t *w2);
WV_EXPORT int32_t tuple4_fill_fld_data_by_rec_var_offset(
    sess_ctx *ctx, uint16_t number, uint16_t index, dop_data **values, dop_data **changed,
    uint16_t fld_no, const uint8_t *rec, const uint8_t *rec2, struct rt_memobj *memobj,
    const tuple4_desc *desc, int64_t hint, uint16_t var_off);
WV_EXPORT int32_t tuple4_fill_fld_data_low(sess_ctx *ctx, uint16_t number, uint16_t index,
                                           dop_data **values, dop_data **changed,
                                           const uint8_t *rec, const uint8_t *rec2,
                                           struct rt_memobj *memobj, const tuple4_desc *desc,
                                           int64_t hint, dop_data *value, const uint8_t *fld,
                                           uint32_t fld_len, int32_t out_of_row);

WV_END_DECLS

#endif /* WV_TUPLE4_H */
