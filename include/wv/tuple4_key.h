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

/* ---- Inspection ---- */
/* 1 when every primary field is NULL or NULL2 (a key of no fields too). */
WV_EXPORT int32_t tuple4_key_is_null(const tuple4_key *key);
/* 1 when some primary field is NULL, NULL2, SQL_MIN or SQL_MAX. */
WV_EXPORT int32_t tuple4_key_has_null_or_maxmin(const tuple4_key *key);
/* The key columns' primary values in key order, through the console. */
WV_EXPORT void tuple4_key_print_simple(const tuple4_key *key, const tuple4_desc *desc);

WV_END_DECLS

#endif /* WV_TUPLE4_KEY_H */
