/*
 * Index keys (tuple4_key, wv/tuple4.h): laying out their storage, choosing
 * each field's comparator once at layout, building keys from values,
 * clearing, releasing and inspecting them.
 *
 * Field order: the key columns in key-list order, the extra integer (INTEGER,
 * when the descriptor's per_rec_extra_int is 1), the ROWID. The comparator of
 * a field follows its type code and the key entry's order byte ('A', 'a', 'L'
 * ascending, any other byte descending); BLOB and the version cell get none
 * and are passed over by the comparisons.
 *
 * Key columns of the codes a key cannot hold (4, 13, 19, 29 to 51, 52 and
 * above 53) and key entries naming no field of the descriptor are refused at
 * layout: the layout gives null with -6119 "Invalid data type" pushed. Every
 * comparator entry starts null. A layout without memory gives null and
 * pushes nothing. The block is sized from the field types; the descriptor's
 * key_value_space is not trusted to cover the nodes.
 */
#ifndef WV_TUPLE4_KEY_H
#define WV_TUPLE4_KEY_H

#include "dop_data.h"
#include "tuple4.h"
#include "wv_base.h"
#include "wvrd.h"

WV_BEGIN_DECLS

struct rt_memobj;

#define TUPLE4_KEY_EC_TYPE (-6119)

/* ---- Comparator assignment ---- */
/* Sets entry's comparator by code and order byte and its value to null; a
   code the table does not know leaves the entry untouched. not_null nonzero
   selects the not-null members, real_rowid nonzero the row-number ROWID
   compare. */
WV_EXPORT void tuple4_key_func_asgn_low(const uint16_t *code, uint8_t order, tuple4_key_fld *entry,
                                        int32_t not_null, int32_t real_rowid);
/* The same choice (not_null counts when exactly 1, for BIGINT when
   nonzero), and the entry points at node; string-cell nodes are emptied. */
WV_EXPORT void tuple4_key_data_and_func_asgn_low(uint16_t code, uint8_t order,
                                                 tuple4_key_fld *entry, dop_data *node,
                                                 int32_t not_null, int32_t real_rowid);
WV_EXPORT void tuple4_key_data_and_func_asgn(const uint16_t *code, uint8_t order,
                                             tuple4_key_fld *entry, dop_data *node,
                                             int32_t real_rowid);
WV_EXPORT void tuple4_key_data_and_func_asgn_not_null(const uint16_t *code, uint8_t order,
                                                      tuple4_key_fld *entry, dop_data *node,
                                                      int32_t real_rowid);

/* ---- Key spaces ---- */
WV_EXPORT tuple4_key *tuple4_key_space_create_with_flinfo(sess_ctx *ctx, struct rt_memobj *memobj,
                                                          const tuple4_desc *desc, const char *file,
                                                          uint32_t line);
/* The first not_null_count key columns take the not-null members when the
   descriptor's key_not_null is nonzero; string-size bytes only with
   mark_strings. */
WV_EXPORT tuple4_key *tuple4_key_space_create_for_csek2(sess_ctx *ctx, struct rt_memobj *memobj,
                                                        const tuple4_desc *desc,
                                                        uint32_t not_null_count,
                                                        int32_t mark_strings);
/* type_list: u16 spread count, u16 leading count, then spread u16 type
   codes. blank_pad_mode not 1: tuple4_key_space_create_for_csek2 with the
   leading count. Otherwise the comparators of key column i follow entry i
   (by_list_only, or i below the leading count) or entry i + (spread -
   leading) / 2 of the list, 54 standing for the column's own code; nodes
   and string-size bytes follow the column. A listed code whose comparators
   read another value shape than the column's node (CHAR for VARCHAR is
   fine, BIGINT for INTEGER is not) or an entry past the list is refused
   with -6119. */
WV_EXPORT tuple4_key *tuple4_key_space_create_for_csek2_ex(sess_ctx *ctx, struct rt_memobj *memobj,
                                                           const tuple4_desc *desc,
                                                           const uint16_t *type_list,
                                                           int32_t by_list_only,
                                                           int32_t mark_strings);
/* Secondary nodes for the key columns, both nodes for the pseudo fields;
   the primary key-column values are left for a builder. */
WV_EXPORT tuple4_key *tuple4_key_space_without_data_create(sess_ctx *ctx, struct rt_memobj *memobj,
                                                           const tuple4_desc *desc);
/* Byte size of a space with data; *long_string_flag set to 1 (never 0)
   when some key column is a string cell declared longer than 48. 0 for a
   descriptor whose keys are refused. */
WV_EXPORT uint32_t tuple4_key_space_calc(const tuple4_desc *desc, uint8_t *long_string_flag);

/* ---- Keys from values ----
 * One dop_data pointer per key column; null without memory or when a string
 * assignment fails (its code stays on the stack; the block is given back). */
WV_EXPORT tuple4_key *tuple4_key_create(sess_ctx *ctx, struct rt_memobj *memobj,
                                        const tuple4_desc *desc, int64_t row_number,
                                        const char *file, uint32_t line, ...);
WV_EXPORT tuple4_key *tuple4_key_create_with_wvrd(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  const tuple4_desc *desc, const dop_data *rowid,
                                                  ...);
/* count at most the key field count. */
WV_EXPORT tuple4_key *tuple4_key_create2(sess_ctx *ctx, struct rt_memobj *memobj,
                                         const tuple4_desc *desc, int64_t row_number,
                                         dop_data *const *values, uint32_t count);

/* ---- Clearing and release ---- */
WV_EXPORT void tuple4_key_clear_data(sess_ctx *ctx, struct rt_memobj *memobj, tuple4_key *key,
                                     const tuple4_desc *desc);
/* A null descriptor or key releases nothing. */
WV_EXPORT void tuple4_key_free(sess_ctx *ctx, struct rt_memobj *memobj, tuple4_key *key,
                               const tuple4_desc *desc);
WV_EXPORT void tuple4_key_free_no_desc(sess_ctx *ctx, struct rt_memobj *memobj, tuple4_key *key);
/* Only the out-of-line bytes of long string columns; the block stays. */
WV_EXPORT void tuple4_key_free_ex(sess_ctx *ctx, struct rt_memobj *memobj, tuple4_key *key,
                                  const tuple4_desc *desc);
WV_EXPORT void tuple4_key_free_ex_no_desc(sess_ctx *ctx, struct rt_memobj *memobj, tuple4_key *key);
/* A key whose primary key-column nodes and primary array are blocks of
   their own (the host's statistics keys): the nodes (dop_data_free under
   each column's type), the primary array, then the head. */
WV_EXPORT void tuple4_key_free_for_stat(sess_ctx *ctx, struct rt_memobj *memobj, tuple4_key *key,
                                        const tuple4_desc *desc);

/* ---- Keys from tuples and batch rows ----
 * The tuple forms point the key's primary key-column entries at the tuple's
 * values (a key laid out without data; the tuple must outlive the key's
 * use); the extra integer (the int32 at position count-3) and the ROWID
 * (position count-1) go into the key's own nodes. A tuple too short for
 * the descriptor gives -6119. */
WV_EXPORT tuple4_key *tuple4_key_from_tuple(sess_ctx *ctx, struct rt_memobj *memobj,
                                            const tuple4 *tuple, const tuple4_desc *desc);
/* 0, or -6119 (pushed) when the tuple or the key does not fit desc. */
WV_EXPORT int32_t tuple4_key_from_tuple_fast(const tuple4 *tuple, const tuple4_desc *desc,
                                             tuple4_key *key);
WV_EXPORT tuple4_key *tuple4_key_from_inner_tuple(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  const tuple4 *inner, const tuple4_desc *desc);

/* The host's index object: its columns as a list of base-table field
   numbers (0xfff2 the object id), an extra integer and a flag word. */
typedef struct tuple4_index_col {
    struct tuple4_index_col *next;
    uint16_t fld_no;
} tuple4_index_col;
typedef struct tuple4_index {
    tuple4_index_col *cols;
    int32_t extra_int;
    uint32_t flags;
} tuple4_index;

/* Copies the index's columns of a base-table tuple into the key's own
   nodes (a key with data for desc), the extra integer from desc and the
   ROWID; 0 or the first negative code, pushed (earlier columns keep their
   values). */
WV_EXPORT int32_t tuple4_key_sec_from_tuple(sess_ctx *ctx, struct rt_memobj *memobj,
                                            const tuple4 *tuple, const tuple4_desc *desc,
                                            const tuple4_index *index, tuple4_key *key);

/* ---- Pointing forms of secondary indexes ----
 * The key's (or tuple's) entries point at the base-table tuple's values,
 * which must outlive their use; a key owning its nodes is refused (-6119),
 * as are positions outside either tuple. Slot 1 (the host's completion of a
 * secondary key) gives the index's tuple4_desc; an empty slot that is
 * needed gives -543. Nothing is pushed: these take no session. */
/* 0xfff2 takes the position *oid_field. With the extra integer, slot 1 is
   called and the extra entry points at extra_cell, which receives flag 1
   and the index's extra integer. */
WV_EXPORT int32_t tuple4_key_sec_from_tuple_fast(const tuple4 *tuple, const uint16_t *oid_field,
                                                 const tuple4_index *index, tuple4_key *key,
                                                 dop_data *extra_cell);
/* 0xfff2 takes position n (table_desc's field count) with the transaction
   trailer, else count-4; the extra entry points at extra_cell unwritten.
   Each column is checked against table_desc: a value whose type is not the
   key field's shape is refused (-6119). */
WV_EXPORT int32_t tuple4_key_sec_from_tuple_fast2(const tuple4 *tuple,
                                                  const tuple4_desc *table_desc,
                                                  const tuple4_index *index, tuple4_key *key,
                                                  dop_data *extra_cell);
/* dst: the index's columns, then table_desc's key columns, then extra_cell
   (flag 1, the index's extra integer) when bit 0x4 or 0x8 of the index's
   flag word is set or slot 22 passes the word, and the descriptor slot 1
   gives carries the extra integer; dst's last position (its own ROWID
   node) receives src's ROWID. */
WV_EXPORT int32_t tuple4_tuple_sec_from_tuple_fast(const tuple4 *src, const tuple4_desc *table_desc,
                                                   const tuple4_index *index, tuple4 *dst,
                                                   dop_data *extra_cell);
/* The index's columns found in the fill info (first match) are assigned
   into the key (desc: the index's descriptor); a key entry without a node
   gets one of the column's type, which the caller releases
   (tuple4_key_free_for_stat frees such nodes). *changed receives 1 when
   anything was copied. The ROWID: parts 0 and row_number. 0, -503 (not
   pushed) without memory, or the first negative code, pushed. A fill info
   entry whose string flag disagrees with the column's type is refused
   (-6119). */
WV_EXPORT int32_t tuple4_key_sec_from_fillinfo(sess_ctx *ctx, struct rt_memobj *memobj,
                                               const tuple4_index *index, const tuple4_desc *desc,
                                               tuple4_key *key, const tuple4_fillinfo *fillinfo,
                                               int64_t row_number, int32_t *changed);

/* An inner tuple: the key's values, a BTR_POINTER node at count-2, the
   ROWID; null without memory. */
WV_EXPORT tuple4 *tuple4_inner_from_key(sess_ctx *ctx, const tuple4_key *key,
                                        struct rt_memobj *memobj);
WV_EXPORT void tuple4_free_inner_from_key(sess_ctx *ctx, struct rt_memobj *memobj, tuple4 *inner);
/* n + 2 positions: n left for the caller, a transaction cell, a ROWID. */
WV_EXPORT tuple4 *tuple4_space_without_data_create(sess_ctx *ctx, struct rt_memobj *memobj,
                                                   uint32_t n);

struct bdta3;
/* Row row of a batch holding the key columns in key order, then the extra
   integer (with per_rec_extra_int 1) and the ROWID last. 0, or -6119
   (pushed) when the batch's columns are not of those types or the row is
   outside it. */
WV_EXPORT int32_t tuple4_key_from_bdta(sess_ctx *ctx, struct rt_memobj *memobj, tuple4_key *key,
                                       const tuple4_desc *desc, const struct bdta3 *batch,
                                       uint32_t row);
/* Fits every primary key-column value to its column; 0 or the first
   negative code, pushed. */
WV_EXPORT int32_t tuple4_key_adjust_fbi(sess_ctx *ctx, struct rt_memobj *memobj, tuple4_key *key,
                                        const tuple4_desc *desc);

/* ---- Keys from stored records ----
 * Each key column located by the host's locators (slots 10 to 13) and
 * decoded into the key's own nodes; the extra integer from slot 18; the
 * ROWID's row number from the record (L-6 for index records, L-19 with the
 * transaction trailer, else L-12). A field that does not decode, an empty
 * slot (-543) or a record too short for its ROWID gives the first negative
 * code, pushed; earlier fields keep their values. */
WV_EXPORT tuple4_key *tuple4_key_from_nrec(sess_ctx *ctx, struct rt_memobj *memobj,
                                           const uint8_t *rec, const tuple4_desc *desc);
WV_EXPORT int32_t tuple4_key_from_nrec_with_space(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  const uint8_t *rec, tuple4_key *key,
                                                  const tuple4_desc *desc);
/* Into the values of entries (a key's secondary fields): the key columns,
   the extra integer when with_extra is nonzero, the ROWID. */
WV_EXPORT int32_t tuple4_tmp_key_from_nrec(sess_ctx *ctx, struct rt_memobj *memobj,
                                           const uint8_t *rec, const tuple4_desc *desc,
                                           tuple4_key_fld *entries, int32_t with_extra);

/* Secondary-index keys from base-table records (desc: the table's). The
   index's i-th column is located (0xfff2 through slot 10 under that
   number, fixed offsets through slot 10, the others by scanning) and
   decoded into the key's primary field i, which must be of the column's
   shape (the key records no types: a column of another shape is refused
   with -6119 before decoding). Then the extra integer (the index's) and
   the ROWID (slot 2 when the record stores none, else L-19 with the
   transaction trailer, else L-12; _with_rowid: the caller's row number).
   0 or the first negative code, pushed; earlier fields keep their values. */
WV_EXPORT int32_t tuple4_key_sec_from_nrec(sess_ctx *ctx, struct rt_memobj *memobj, tuple4_key *key,
                                           const uint8_t *rec, const tuple4_desc *desc,
                                           const tuple4_index *index);
WV_EXPORT int32_t tuple4_key_sec_from_nrec_with_rowid(sess_ctx *ctx, struct rt_memobj *memobj,
                                                      tuple4_key *key, const uint8_t *rec,
                                                      const tuple4_desc *desc,
                                                      const tuple4_index *index, int64_t rowno);
/* A fill info of one entry per key field: the index's column numbers (the
   extra integer and the ROWID take 0xfff3 and 0xffff when the list names
   only the key columns), values copied under each column's type
   (VARBINARY for 0xfff2). Null on failure: no memory, or -6119 pushed for
   a list that does not fit the key or a field not of its column's shape. */
WV_EXPORT tuple4_fillinfo *tuple4_fillinfo_from_sec_key(sess_ctx *ctx, struct rt_memobj *memobj,
                                                        const tuple4_key *key,
                                                        const tuple4_index *index,
                                                        const tuple4_desc *desc, void *ignored);
/* A key of desc from a secondary-index record of sec_desc: key column i is
   sec_desc's field (its key field count + i), located by slot 0 and
   decoded under desc's type; the ROWID's row number at L-12. 0 or the
   first negative code, pushed. */
WV_EXPORT int32_t tuple4_key_from_sec_nrec(sess_ctx *ctx, struct rt_memobj *memobj, tuple4_key *key,
                                           const uint8_t *rec, const tuple4_desc *sec_desc,
                                           const tuple4_desc *desc);
/* The inner record's length for the key columns of a record: 24 + ceil(k /
   4) + per column the fixed width, or, for a variable-width column (at a
   variable position or at a fixed offset alike), 2 plus the larger of its
   located length and second word (nothing for NULL). A negative code,
   pushed, when a slot is empty or a field lies outside the record. */
WV_EXPORT int32_t tuple4_inner_rec_len_by_nrec(sess_ctx *ctx, const uint8_t *rec,
                                               const tuple4_desc *desc);

/* ---- Partition lookup over a batch of boundary rows ----
 * Columns 0 to c-3 the partitioning columns (rows ascending), c-2 the
 * partition's node sequence number and c-1 the row's bound word, both
 * INTEGER. A boundary cell of flag 2 is above every value (a last row of
 * flag 2 in column 0 takes every unmatched value in list mode), a NULL cell
 * below. kind: 1, 7, 8, 9 or 10. -2731 "NOT find partition to operate" when
 * no partition takes the values, and also when a row test makes no progress
 * (a comparator result other than -1, 0 and 1, a bound word other than 0
 * and 1, another kind, fewer than three columns), where the search would
 * otherwise repeat one test forever. Partitioning columns without a cell
 * form (3, 4, 12, 13, 17 to 21, above 29) or bound and sequence columns
 * that are not INTEGER give -6119 before searching. */
#define TUPLE4_PART_EC_NOT_FOUND (-2731)
/* The equal-row rule: hit and row advanced by kind and code. */
WV_EXPORT int32_t tuple4_cmp_with_bdta_low(int16_t *hit, int32_t *row, int32_t code, uint16_t kind);
/* Tests the values against boundary row *row; null_kind 5: a NULL value is
   below, 6 above. */
WV_EXPORT int32_t tuple4_cmp_with_bdta(sess_ctx *ctx, dop_data *const *values,
                                       const struct bdta3 *batch, int32_t *row, int32_t *cmp,
                                       int16_t *hit, uint16_t kind, int32_t list_mode,
                                       int32_t null_kind);
/* The sequence number of the partition found (-1 for none); failures are
   pushed. */
WV_EXPORT int32_t tuple4_calc_list_and_range_ep_seqno(sess_ctx *ctx, void *ignored,
                                                      dop_data *const *values,
                                                      const struct bdta3 *batch, int16_t *seqno,
                                                      int32_t list_mode, uint16_t kind);
/* The row of the sub-partition found (0xffff for none); kind 0xffff is 1. */
WV_EXPORT int32_t tuple4_calc_sub_r_l_tab(sess_ctx *ctx, dop_data *const *values,
                                          const struct bdta3 *batch, int32_t list_mode,
                                          uint32_t *pos, uint16_t kind, int32_t null_kind);

/* ---- Inspection ---- */
/* 1 when every primary field is NULL or NULL2 (a key of no fields too). */
WV_EXPORT int32_t tuple4_key_is_null(const tuple4_key *key);
/* 1 when some primary field is NULL, NULL2, SQL_MIN or SQL_MAX. */
WV_EXPORT int32_t tuple4_key_has_null_or_maxmin(const tuple4_key *key);
/* The key columns' primary values in key order, through the console. */
WV_EXPORT void tuple4_key_print_simple(const tuple4_key *key, const tuple4_desc *desc);

WV_END_DECLS

#endif /* WV_TUPLE4_KEY_H */
