/*
 * The column batch `bdta3`: a block of rows held column by column, with its
 * typed cell accessors, the string space of its string and binary columns,
 * the copy functions of its column data, and the reading of packed items.
 *
 * A batch is one block: the header, the type codes (padded to 8 bytes) and
 * one slot per column. A slot points to its column data: the accessor
 * functions of its storage class, one null-flag byte per physical row, and
 * the cells, `step` bytes each; string columns keep a 16-byte `colstr` per
 * row and 48 bytes per row of local string space behind the cells, and take
 * separate allocations from the memory object once that is used up.
 *
 * Null flags: 0 NULL, 1 a value, 2 an empty value, 5 and 6 the lowest and
 * highest markers, 8 NULL with the mark bit. Every block comes from the
 * memory object the caller passes; the same object must be passed to every
 * operation on one batch. A batch is used by one thread at a time.
 *
 * Results are 0 or a negative code of the error catalogue: -503 "Server is
 * out of memory", -6006 "Invalid message" (a packed item that breaks its
 * form), -6151 "Invalid decimal", -7150 "Class is forbidden for select
 * item", -838 "Invalid parameter value", -9505 "BDTA size is not same
 * between nodes", -9523 "bdta flds mismatch in mpp", -543 "Internal error
 * occurred during execution". Programming errors (a cell set beyond the
 * capacity, an attach of another storage class) stop the process.
 */
#ifndef WV_BDTA3_H
#define WV_BDTA3_H

#include <stdio.h>

#include "dop_data.h"
#include "nstr.h"
#include "os_mutex.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;
struct bdta3_col;
struct ntype;

/* The 16-byte string cell. */
typedef struct colstr {
    uint32_t len;     /* stored bytes */
    uint32_t n_blank; /* implied trailing blanks, not stored */
    char *data;       /* null for NULL and empty cells */
} colstr;

WV_STATIC_ASSERT(sizeof(colstr) == 16, "colstr is 16 bytes");

/* Rows are physical for set, logical (through the slot's selector) for get
   and ptr. The bt_p and mvcc members take and give the raw cell in place of
   the dop_data. */
typedef int32_t (*bdta3_get_fn)(sess_ctx *ctx, struct rt_memobj *memobj,
                                const struct bdta3_col *slot, uint32_t row, dop_data *out);
typedef int32_t (*bdta3_set_fn)(sess_ctx *ctx, struct rt_memobj *memobj, struct bdta3_col *slot,
                                uint32_t row, const dop_data *value);
typedef int32_t (*bdta3_cpy_fn)(sess_ctx *ctx, struct rt_memobj *memobj,
                                const struct bdta3_col *src, uint32_t first, struct bdta3_col *dst,
                                uint32_t dst_row, const uint32_t *rows, uint32_t n);
typedef void *(*bdta3_ptr_fn)(const struct bdta3_col *slot, uint32_t row);

typedef struct coldata {
    bdta3_get_fn get;
    bdta3_set_fn set;
    bdta3_cpy_fn cpy;
    bdta3_ptr_fn ptr;
    int16_t step;       /* bytes per cell */
    uint32_t capacity;  /* physical rows */
    uint32_t str_used;  /* next local string byte, offset from values */
    uint32_t str_end;   /* end of the local string space; 0 without one */
    uint32_t str_freed; /* local bytes released row by row since the last reset */
    uint32_t str_start; /* start of the local string space */
    uint8_t *null_flags;
    void *raw_values; /* the value allocation; null when not owned */
    uint8_t *values;  /* raw_values rounded up to 8 */
    uint8_t recreated;
    /* 1: a BOOLEAN column filled from message values, whose null flags hold
       the state (0 false, 1 true, 2 NULL); packed in the ordinary form. */
    uint8_t bool_in_flag;
} coldata;

typedef struct bdta3_col {
    uint32_t all_not_null; /* nonzero: every row holds a value */
    uint32_t attached;     /* 1: data is borrowed from another batch */
    uint16_t *row_sel;     /* logical row r is physical row row_sel[r]; may be null */
    coldata *data;
} bdta3_col;

typedef struct bdta3 {
    uint32_t rows_added;
    uint16_t n_cols;
    uint32_t n_rows;
    uint16_t *types;
    bdta3_col *cols;
} bdta3;

/* The cells of the classes without a value type of their own. */
typedef struct bdta3_bt_p {
    int32_t page;
    uint16_t slot;
} bdta3_bt_p; /* 6 bytes in a cell: memcpy only */
typedef struct bdta3_mvcc {
    int64_t first;
    int64_t second;
    int16_t third;
    int32_t fourth;
    int16_t fifth;
} bdta3_mvcc; /* 32 bytes in a cell */

#define BDTA3_MAX_ROWS 65535u
#define BDTA3_LOCAL_STR_PER_ROW 48u
#define BDTA3_FLDR_STR_SPACE 1024u
#define BDTA3_PACK_HEAD_LEN 15u
/* An uncompressed payload larger than this (the frame limit) is refused. */
#define BDTA3_PACK_MAX_ORG_LEN (512u * 1024u * 1024u)
/* A new batch whose arrays would pass this is refused with -503. */
#define BDTA3_MAX_ALLOC_BYTES (2ull * 1024u * 1024u * 1024u)
/* The longest CHAR-kind value (with its blanks) an item may carry. */
#define BDTA3_MAX_CHAR_BYTES 32767u

#define BDTA3_HALT_ROW "bdta coldata access row beyond size"
#define BDTA3_HALT_ATTACH "bdta3_col_attach: column data of another storage class"

/* ---- Creation ---- */
WV_EXPORT bdta3 *bdta3_create(sess_ctx *ctx, struct rt_memobj *memobj, uint16_t n_cols,
                              const uint16_t *types);
WV_EXPORT bdta3 *bdta3_create_without_zero_cols(sess_ctx *ctx, struct rt_memobj *memobj,
                                                uint16_t n_cols, const uint16_t *types);
/* Frees the half-built batch on a failure. */
WV_EXPORT bdta3 *bdta3_create_with_col_data(sess_ctx *ctx, struct rt_memobj *memobj,
                                            uint16_t n_cols, const uint16_t *types,
                                            uint32_t capacity);
WV_EXPORT int32_t bdta3_col_data_create_low(sess_ctx *ctx, struct rt_memobj *memobj,
                                            bdta3_col *slot, uint16_t type, uint32_t capacity);
WV_EXPORT int32_t bdta3_col_data_create_low2(sess_ctx *ctx, struct rt_memobj *memobj,
                                             bdta3_col *slot, uint16_t type, uint32_t capacity);
WV_EXPORT int32_t bdta3_col_data_create_for_fldr(sess_ctx *ctx, struct rt_memobj *memobj,
                                                 bdta3_col *slot, uint16_t type, uint32_t capacity);
WV_EXPORT bdta3_col *bdta3_col_attach(bdta3 *batch, uint16_t c, const bdta3_col *src,
                                      const uint16_t *row_sel);

/* ---- Clearing and freeing ---- */
WV_EXPORT void bdta3_free(sess_ctx *ctx, struct rt_memobj *memobj, void *block);
WV_EXPORT void bdta3_free2(sess_ctx *ctx, struct rt_memobj *memobj, bdta3 *batch);
WV_EXPORT void bdta3_coldata_free(sess_ctx *ctx, struct rt_memobj *memobj, coldata *data,
                                  uint32_t rows);
WV_EXPORT void bdta3_clear(sess_ctx *ctx, struct rt_memobj *memobj, bdta3 *batch);
WV_EXPORT void bdta3_col_clear_ex(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                  uint32_t first, uint32_t n);
WV_EXPORT void bdta3_delete_last_row(sess_ctx *ctx, struct rt_memobj *memobj, bdta3 *batch);

/* ---- String space ---- */
WV_EXPORT void bdta3_coldata_str_free(sess_ctx *ctx, struct rt_memobj *memobj, coldata *data,
                                      uint32_t rows);
WV_EXPORT int32_t bdta3_str_is_in_local(const coldata *data, const void *p);
WV_EXPORT void *bdta3_col_space_alloc(sess_ctx *ctx, struct rt_memobj *memobj, coldata *data,
                                      uint32_t n);
WV_EXPORT void bdta3_col_space_free(sess_ctx *ctx, struct rt_memobj *memobj, coldata *data,
                                    uint32_t row);
WV_EXPORT void bdta3_row_space_free(sess_ctx *ctx, struct rt_memobj *memobj, bdta3 *batch,
                                    uint32_t row);

/* ---- Copying and appending ---- */
WV_EXPORT int32_t bdta3_col_copy(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *dst,
                                 const bdta3_col *src, uint32_t rows);
WV_EXPORT int32_t bdta3_copy(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *src, bdta3 *dst);
WV_EXPORT int32_t bdta3_clone(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *src,
                              bdta3 **out, uint32_t capacity);
WV_EXPORT int32_t bdta3_col_append(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *dst,
                                   const bdta3_col *src, uint32_t n, uint32_t dst_first);
WV_EXPORT int32_t bdta3_col_append_ex(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *dst,
                                      const bdta3_col *src, uint32_t n, uint32_t src_first,
                                      uint32_t dst_first);
WV_EXPORT int32_t bdta3_col_append_from_one_row(sess_ctx *ctx, struct rt_memobj *memobj,
                                                bdta3_col *dst, const bdta3_col *src, uint32_t n,
                                                uint32_t src_row, uint32_t dst_first);
/* Takes no rows past the source's last. */
WV_EXPORT int32_t bdta3_append_low(sess_ctx *ctx, struct rt_memobj *memobj, bdta3 *dst,
                                   uint32_t capacity, const bdta3 *src, const uint16_t *map,
                                   uint32_t src_first, uint32_t max, uint32_t *taken);
WV_EXPORT int32_t bdta3_append(sess_ctx *ctx, struct rt_memobj *memobj, bdta3 *dst,
                               uint32_t capacity, const bdta3 *src, uint32_t src_first,
                               uint32_t max, uint32_t *taken);

/* ---- Predicates and estimates ---- */
WV_EXPORT int32_t bdta3_is_empty(const bdta3 *batch);
WV_EXPORT int32_t bdta3_is_full(const bdta3 *batch, uint32_t capacity);
WV_EXPORT int32_t bdta3_has_attach_col(const bdta3 *batch);
WV_EXPORT int32_t bdta3_fields_contain_blob(const bdta3 *batch, const uint16_t *cols, uint16_t n);
WV_EXPORT uint32_t bdta3_calc_avg_row_size(const bdta3 *batch);
/* 1 for a budget that holds no whole row, the fixed part included. */
WV_EXPORT uint32_t bdta3_calc_rows_by_size(const uint16_t *types, uint16_t n_cols,
                                           uint32_t row_size, uint64_t budget, int32_t kind);

/* ---- Accessor members, one get/set/ptr per storage class ---- */
#define BDTA3_DECLARE_CLASS(cls)                                                                   \
    WV_EXPORT int32_t bdta3_get_##cls(sess_ctx *ctx, struct rt_memobj *memobj,                     \
                                      const bdta3_col *slot, uint32_t row, dop_data *out);         \
    WV_EXPORT int32_t bdta3_set_##cls(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,    \
                                      uint32_t row, const dop_data *value);                        \
    WV_EXPORT void *bdta3_ptr_##cls(const bdta3_col *slot, uint32_t row);                          \
    WV_EXPORT int32_t bdta3_cpy_##cls(sess_ctx *ctx, struct rt_memobj *memobj,                     \
                                      const bdta3_col *src, uint32_t first, bdta3_col *dst,        \
                                      uint32_t dst_row, const uint32_t *rows, uint32_t n);
BDTA3_DECLARE_CLASS(str)
BDTA3_DECLARE_CLASS(int)
BDTA3_DECLARE_CLASS(int64)
BDTA3_DECLARE_CLASS(float)
BDTA3_DECLARE_CLASS(double)
BDTA3_DECLARE_CLASS(dec)
BDTA3_DECLARE_CLASS(datetime)
BDTA3_DECLARE_CLASS(ivym)
BDTA3_DECLARE_CLASS(ivdt)
BDTA3_DECLARE_CLASS(rowid)
BDTA3_DECLARE_CLASS(bt_p)
BDTA3_DECLARE_CLASS(mvcc)
#undef BDTA3_DECLARE_CLASS

/* ---- Cells by (row, column) ---- */
WV_EXPORT int32_t bdta3_put_fld_data(sess_ctx *ctx, bdta3 *batch, const dop_data *value,
                                     struct rt_memobj *memobj, uint32_t row, uint16_t c);
WV_EXPORT int32_t bdta3_col_put_fld_data(sess_ctx *ctx, bdta3_col *slot, const dop_data *value,
                                         struct rt_memobj *memobj, uint32_t row);
WV_EXPORT int32_t bdta3_get_fld_data(sess_ctx *ctx, const bdta3 *batch, struct rt_memobj *memobj,
                                     dop_data *out, uint32_t row, uint16_t c);
WV_EXPORT dop_data *bdta3_get_fld_data2(sess_ctx *ctx, const bdta3 *batch, struct rt_memobj *memobj,
                                        dop_data *out, uint32_t row, uint16_t c);
WV_EXPORT dop_data *bdta3_col_get_fld_data2(sess_ctx *ctx, const bdta3_col *slot, dop_data *out,
                                            uint32_t row);
WV_EXPORT dop_data *bdta3_get_str2(const bdta3_col *slot, uint32_t row, dop_data *out);
WV_EXPORT int32_t bdta3_cpy_fld_data(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3_col *src,
                                     uint32_t src_row, bdta3 *dst, uint32_t dst_row, uint16_t c);
WV_EXPORT void *bdta3_get_fld_ptr(const bdta3 *batch, uint32_t row, uint16_t c);
WV_EXPORT void *bdta3_col_get_fld_ptr(const bdta3_col *slot, uint32_t row);
/* Allocates max(length, 32,767) for a long non-TEXT value. */
WV_EXPORT nstr *bdta3_get_str_data_with_max_len(sess_ctx *ctx, const bdta3 *batch,
                                                struct rt_memobj *memobj, nstr *out, uint32_t row,
                                                uint16_t c);
WV_EXPORT int32_t bdta3_set_int_with_arr(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                         uint32_t first, const uint32_t *index, uint32_t n,
                                         const int32_t *source);
WV_EXPORT int32_t bdta3_scatter_set_int_with_arr(sess_ctx *ctx, struct rt_memobj *memobj,
                                                 bdta3_col *slot, uint32_t base,
                                                 const uint32_t *index, uint32_t n,
                                                 const int32_t *source);
/* Moves str_start with the view, so that local strings stay local. */
WV_EXPORT void bdta3_col_move_n_rows(bdta3_col *slot, uint16_t n);
WV_EXPORT uint32_t bdta3_col_get_first_not_null_line(sess_ctx *ctx, const bdta3_col *slot,
                                                     uint32_t n);

/* ---- String and binary cells ---- */
WV_EXPORT int32_t bdta3_set_str_from_str(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                         uint32_t row, const char *text);
WV_EXPORT int32_t bdta3_set_str_from_str_ex(sess_ctx *ctx, struct rt_memobj *memobj,
                                            bdta3_col *slot, uint32_t row, const char *text,
                                            uint32_t max_bytes);
WV_EXPORT int32_t bdta3_set_str_from_str_with_len(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  bdta3_col *slot, uint32_t row, const char *bytes,
                                                  uint32_t len);
WV_EXPORT int32_t bdta3_set_str_from_binary(sess_ctx *ctx, struct rt_memobj *memobj,
                                            bdta3_col *slot, uint32_t row, const void *bytes,
                                            uint32_t len);
/* Halts for a row beyond the capacity, as the other setters. */
WV_EXPORT int32_t bdta3_set_clob_from_str(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                          uint32_t row, const char *text);
WV_EXPORT int32_t bdta3_col_assign_str(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                       uint32_t row, const char *bytes, uint32_t len,
                                       uint32_t n_blank);
WV_EXPORT int32_t bdta3_col_assign_str_integrated(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  int32_t mode, bdta3_col *slot, uint32_t row,
                                                  const char *bytes, uint32_t len, uint32_t pad);
WV_EXPORT int32_t bdta3_col_assign_bin(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                       uint32_t row, const void *bytes, uint32_t len);
WV_EXPORT int32_t bdta3_col_assign_text(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                        uint32_t row, const void *bytes, uint32_t len);
WV_EXPORT char *bdta3_colstr_assign_without_value(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  coldata *data, uint32_t row, uint32_t len,
                                                  uint32_t n_blank);
WV_EXPORT void bdta3_colstr_trim(colstr *cell, uint32_t n);
WV_EXPORT int32_t bdta3_colstr_trim_with_blank(bdta3_col *slot, uint32_t row, uint32_t n,
                                               uint32_t extra_blanks);
WV_EXPORT void bdta3_colstr_to_nstr_fast(const colstr *cell, nstr *out);
WV_EXPORT void bdta3_colstr_from_nstr_fast(const nstr *value, colstr *out);
WV_EXPORT void bdta3_colstr_assign_fast(colstr *cell, const char *data, uint32_t len,
                                        uint32_t n_blank);
WV_EXPORT int32_t bdta3_colstr_from_nstr(sess_ctx *ctx, struct rt_memobj *memobj, const nstr *value,
                                         colstr *out);
WV_EXPORT int32_t bdta3_colstr_to_nstr_for_trv(sess_ctx *ctx, struct rt_memobj *memobj,
                                               const colstr *cell, nstr *out);
WV_EXPORT int32_t bdta3_colstr_to_bin_for_trv(sess_ctx *ctx, struct rt_memobj *memobj,
                                              const colstr *cell, nstr *out);
WV_EXPORT int32_t bdta3_colstr_cmp(const colstr *a, const colstr *b, uint16_t flags,
                                   int32_t ignored, int32_t extra);
WV_EXPORT int32_t bdta3_colstr_cmp_with_blank(const colstr *a, const colstr *b, uint16_t flags,
                                              int32_t ignored, int32_t extra);
/* Lengths are taken in 32 bits. */
WV_EXPORT int32_t bdta3_colbin_cmp(const colstr *a, const colstr *b);
WV_EXPORT int32_t bdta3_col_bin_cmp(const colstr *a, const colstr *b);
WV_EXPORT int32_t bdta3_colstr_is_equ_cs(const colstr *a, const colstr *b);
WV_EXPORT int32_t bdta3_colstr_is_equ(const colstr *a, const colstr *b, uint16_t flags,
                                      int32_t ignored, int32_t extra);
WV_EXPORT int32_t bdta3_colstr_is_equ_cs_with_blank(const colstr *a, const colstr *b);
WV_EXPORT int32_t bdta3_colstr_is_equ_with_blank(const colstr *a, const colstr *b, uint16_t flags,
                                                 int32_t ignored, int32_t extra);
WV_EXPORT int32_t bdat3_row_is_equ(sess_ctx *ctx, const bdta3 *a, uint32_t row_a, const bdta3 *b,
                                   uint32_t row_b, const uint16_t *flags);

/* The LOB comparators of the batch-sorting module, (session, cell a, cell b,
   flags) -> 0 when equal; that module fills the table. While an entry is
   empty, rows that need it are unequal and -543 is pushed. */
typedef int32_t (*bdta3_lob_cmp_fn)(sess_ctx *ctx, const colstr *a, const colstr *b,
                                    uint16_t flags);
#define BDTA3_LOB_CMP_CLOB 0
#define BDTA3_LOB_CMP_BLOB 1
WV_EXPORT extern bdta3_lob_cmp_fn bdta3_lob_cmp_arr[2];

/* ---- Packed items ---- */
/* The header's row count, the bytes the item occupies, and its uncompressed
   size with the header. The item must hold its 15 header bytes. */
WV_EXPORT int32_t bdta3_unpack_n_rows(const uint8_t *item);
WV_EXPORT uint32_t bdta3_unpack_len(const uint8_t *item);
WV_EXPORT uint32_t bdta3_unpack_org_len(const uint8_t *item);

/* The item's extent is its total length (the caller checks it against the
   bytes it holds). extended: the form with column offsets and record-form
   decimals and intervals. capacity 0: the item's row count. */
WV_EXPORT bdta3 *bdta3_unpack_low(sess_ctx *ctx, struct rt_memobj *memobj, const uint8_t *item,
                                  uint32_t capacity, int32_t extended, int32_t *code);
/* Appends the item's rows at first_row; a failure keeps the row count and
   gives back the strings stored for the item. */
WV_EXPORT int32_t bdta3_unpack_with_bdta_low(sess_ctx *ctx, struct rt_memobj *memobj, bdta3 *batch,
                                             const uint8_t *item, uint32_t first_row,
                                             uint32_t ignored, uint32_t capacity, int32_t extended);
/* Reads one column's values from payload[*offset .. payload_len). */
WV_EXPORT int32_t bdta3_unpack_col(sess_ctx *ctx, struct rt_memobj *memobj, bdta3 *batch,
                                   uint16_t c, uint32_t first_row, uint32_t n_rows,
                                   const uint8_t *payload, uint32_t payload_len, uint32_t *offset,
                                   int32_t extended);
/* The per-type readers bdta3_unpack_col dispatches to, for a host that
   reads an item's columns itself: the values of rows first_row ..
   first_row + n_rows - 1 of the slot (null flags and all-not-null flag
   already set) from payload[*offset .. payload_len); *offset moves past
   them on success. 0, -838 for a slot of another storage class, -9505 for
   rows past its capacity, -6006 for a short or malformed payload, -503 for
   string space (string and binary readers); each pushed with the reader's
   name. xdec and ivdt: the plain form; _ex: the extended form. */
WV_EXPORT int32_t bdta3_unpack_col_int(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                       uint32_t first_row, uint32_t n_rows, const uint8_t *payload,
                                       uint32_t payload_len, uint32_t *offset);
WV_EXPORT int32_t bdta3_unpack_col_int64(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                         uint32_t first_row, uint32_t n_rows,
                                         const uint8_t *payload, uint32_t payload_len,
                                         uint32_t *offset);
WV_EXPORT int32_t bdta3_unpack_col_float(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                         uint32_t first_row, uint32_t n_rows,
                                         const uint8_t *payload, uint32_t payload_len,
                                         uint32_t *offset);
WV_EXPORT int32_t bdta3_unpack_col_double(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                          uint32_t first_row, uint32_t n_rows,
                                          const uint8_t *payload, uint32_t payload_len,
                                          uint32_t *offset);
WV_EXPORT int32_t bdta3_unpack_col_xdec(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                        uint32_t first_row, uint32_t n_rows, const uint8_t *payload,
                                        uint32_t payload_len, uint32_t *offset);
WV_EXPORT int32_t bdta3_unpack_col_xdec_ex(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                           uint32_t first_row, uint32_t n_rows,
                                           const uint8_t *payload, uint32_t payload_len,
                                           uint32_t *offset);
/* is_13: the 13-byte form of codes 26 and 27, else the microsecond form. */
WV_EXPORT int32_t bdta3_unpack_col_date(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                        uint32_t first_row, uint32_t n_rows, const uint8_t *payload,
                                        uint32_t payload_len, uint32_t *offset, int32_t is_13);
WV_EXPORT int32_t bdta3_unpack_col_ivym(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                        uint32_t first_row, uint32_t n_rows, const uint8_t *payload,
                                        uint32_t payload_len, uint32_t *offset);
WV_EXPORT int32_t bdta3_unpack_col_ivdt(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                        uint32_t first_row, uint32_t n_rows, const uint8_t *payload,
                                        uint32_t payload_len, uint32_t *offset);
WV_EXPORT int32_t bdta3_unpack_col_ivdt_ex(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                           uint32_t first_row, uint32_t n_rows,
                                           const uint8_t *payload, uint32_t payload_len,
                                           uint32_t *offset);
WV_EXPORT int32_t bdta3_unpack_col_rowid(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                         uint32_t first_row, uint32_t n_rows,
                                         const uint8_t *payload, uint32_t payload_len,
                                         uint32_t *offset);
WV_EXPORT int32_t bdta3_unpack_col_ptr(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                       uint32_t first_row, uint32_t n_rows, const uint8_t *payload,
                                       uint32_t payload_len, uint32_t *offset);
WV_EXPORT int32_t bdta3_unpack_col_mvcc(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                        uint32_t first_row, uint32_t n_rows, const uint8_t *payload,
                                        uint32_t payload_len, uint32_t *offset);
WV_EXPORT int32_t bdta3_unpack_col_str(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                       uint32_t first_row, uint32_t n_rows, const uint8_t *payload,
                                       uint32_t payload_len, uint32_t *offset);
WV_EXPORT int32_t bdta3_unpack_col_bin(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                       uint32_t first_row, uint32_t n_rows, const uint8_t *payload,
                                       uint32_t payload_len, uint32_t *offset);

/* ---- Writing packed items ---- */
/* An item holds at most this many rows (its null bytes are gathered in a
   fixed area). The buffer writers measure the item first: a run over the
   limit, rows past a column's capacity, or an in/out length that cannot
   hold the item (its payload gets the length less the 15 header bytes,
   compressed or not) give -838 with nothing written. */
#define BDTA3_PACK_MAX_ITEM_ROWS 10000u

/* Plain form; DEC codes 24 and 25 written as 9. Null for a run it cannot
   pack or an item it cannot allocate. */
WV_EXPORT uint8_t *bdta3_package(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch,
                                 uint32_t *out_len, uint32_t first_row, uint32_t n_rows,
                                 int32_t compress);
/* Plain form through a row-index list (null: none); mode 1 compresses.
   0, -503 or -838. */
WV_EXPORT int32_t bdta3_package_with_buf_ex(sess_ctx *ctx, struct rt_memobj *memobj,
                                            const bdta3 *batch, uint32_t first_row, uint32_t n_rows,
                                            uint8_t *item, uint32_t *inout_len, int32_t mode,
                                            const uint32_t *rows);
/* Plain or extended form; bit 0 of mode compresses (no work buffer: an
   uncompressed item). With extended, ROWIDs travel as slot 20 answers
   (empty slot: the 12-byte form). code (may be null) receives 0, -838 or a
   failed column's code; returns the item buffer. */
WV_EXPORT uint8_t *bdta3_package_with_space_low(sess_ctx *ctx, struct rt_memobj *memobj,
                                                const bdta3 *batch, uint32_t first_row,
                                                uint32_t n_rows, uint8_t *item, uint32_t *inout_len,
                                                int32_t mode, const uint32_t *rows,
                                                int32_t extended, int32_t *code);
WV_EXPORT uint8_t *bdta3_package_with_space(sess_ctx *ctx, struct rt_memobj *memobj,
                                            const bdta3 *batch, uint32_t first_row, uint32_t n_rows,
                                            uint8_t *item, uint32_t *inout_len, int32_t mode,
                                            const uint32_t *rows);
/* One column's values at buf + *offset, bounded by buf_size (-838). */
WV_EXPORT int32_t bdta3_pack_coldata(sess_ctx *ctx, uint8_t *buf, uint32_t buf_size,
                                     uint32_t *offset, const bdta3 *batch, const uint32_t *rows,
                                     uint16_t c, uint32_t first_row, uint32_t n_rows,
                                     int32_t extended);
/* One ROWID cell: mode 1 the 12 big-endian bytes, else 8 bytes from the
   host's encoder (slot 21; empty: -543). The caller sizes the buffer. */
WV_EXPORT int32_t bdta3_pack_coldata_rowid_single(sess_ctx *ctx, const void *cell, uint8_t *buf,
                                                  uint32_t *offset, int32_t mode);
WV_EXPORT uint32_t bdta3_pack_coldata_get_is_all_not_null(sess_ctx *ctx, const bdta3_col *slot,
                                                          uint32_t first_row, uint32_t n_rows,
                                                          int32_t keep);
WV_EXPORT int32_t bdta3_col_has_minmax(const bdta3_col *slot, uint32_t first_row, uint32_t n_rows);
/* The per-type value writers bdta3_pack_coldata dispatches to: the values
   of the item's rows k = 0 .. n_rows - 1 (row rows[first_row + k] with a
   row-index list, else first_row + k, then through the slot's selector) at
   buf + *offset, bounded by buf_size. 0, or -838 with nothing written for a
   slot of another storage class, rows past its capacity or a buffer too
   short; the ROWID writer also the host encoder's code. xdec and ivdt: the
   plain form; _ex: the extended form. */
WV_EXPORT int32_t bdat3_pack_coldata_int(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                         const bdta3_col *slot, const uint32_t *rows,
                                         uint32_t first_row, uint32_t n_rows);
WV_EXPORT int32_t bdat3_pack_coldata_int64(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                           const bdta3_col *slot, const uint32_t *rows,
                                           uint32_t first_row, uint32_t n_rows);
WV_EXPORT int32_t bdat3_pack_coldata_float(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                           const bdta3_col *slot, const uint32_t *rows,
                                           uint32_t first_row, uint32_t n_rows);
WV_EXPORT int32_t bdat3_pack_coldata_double(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                            const bdta3_col *slot, const uint32_t *rows,
                                            uint32_t first_row, uint32_t n_rows);
WV_EXPORT int32_t bdat3_pack_coldata_xdec(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                          const bdta3_col *slot, const uint32_t *rows,
                                          uint32_t first_row, uint32_t n_rows);
WV_EXPORT int32_t bdat3_pack_coldata_xdec_ex(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                             const bdta3_col *slot, const uint32_t *rows,
                                             uint32_t first_row, uint32_t n_rows);
WV_EXPORT int32_t bdat3_pack_coldata_ivym(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                          const bdta3_col *slot, const uint32_t *rows,
                                          uint32_t first_row, uint32_t n_rows);
WV_EXPORT int32_t bdat3_pack_coldata_ivdt(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                          const bdta3_col *slot, const uint32_t *rows,
                                          uint32_t first_row, uint32_t n_rows);
WV_EXPORT int32_t bdat3_pack_coldata_ivdt_ex(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                             const bdta3_col *slot, const uint32_t *rows,
                                             uint32_t first_row, uint32_t n_rows);
WV_EXPORT int32_t bdat3_pack_coldata_ptr(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                         const bdta3_col *slot, const uint32_t *rows,
                                         uint32_t first_row, uint32_t n_rows);
WV_EXPORT int32_t bdat3_pack_coldata_mvcc(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                          const bdta3_col *slot, const uint32_t *rows,
                                          uint32_t first_row, uint32_t n_rows);
/* Character and binary cells alike; is_char is not read. */
WV_EXPORT int32_t bdat3_pack_coldata_str(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                         const bdta3_col *slot, const uint32_t *rows,
                                         uint32_t first_row, uint32_t n_rows, int32_t is_char);
/* is_13: the 13-byte cells as they are, else the microsecond form. */
WV_EXPORT int32_t bdat3_pack_coldata_time(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                          const bdta3_col *slot, const uint32_t *rows,
                                          uint32_t first_row, uint32_t n_rows, int32_t is_13);
/* With extended, ROWIDs travel as slot 20 answers; else the 12-byte form. */
WV_EXPORT int32_t bdat3_pack_coldata_rowid(sess_ctx *ctx, uint8_t *buf, uint32_t buf_size,
                                           uint32_t *offset, const bdta3_col *slot,
                                           const uint32_t *rows, uint32_t first_row,
                                           uint32_t n_rows, int32_t extended);

/* Bounds, header included, never below what a writer produces for the same
   rows (saturated at 4 GB). rowid_mode 1: 12 bytes per ROWID, else 8. */
WV_EXPORT uint32_t bdta3_get_byte_len_low_ex(const bdta3 *batch, uint32_t first_row,
                                             uint32_t n_rows, const uint32_t *rows,
                                             int32_t extended, int32_t rowid_mode);
WV_EXPORT uint32_t bdta3_get_byte_len_low(const bdta3 *batch, uint32_t first_row, uint32_t n_rows,
                                          const uint32_t *rows);
WV_EXPORT uint32_t bdta3_get_byte_len(const bdta3 *batch);
/* The plain form's bound; 0 for no rows. */
WV_EXPORT uint32_t bdta3_get_byte_len_with_site_ex(const bdta3 *batch, uint32_t first_row,
                                                   uint32_t n_rows, const uint32_t *rows);
WV_EXPORT uint32_t bdta3_get_byte_len_with_site(const bdta3 *batch, uint32_t first_row,
                                                uint32_t n_rows, uint32_t *out_rows);

/* ---- Adaptive packing between servers ---- */
/* The context of one stream of adaptive items; a new one is all zeros. Its
   buffers come from the memory object passed to the calls; the host gives
   them back through it when the stream ends. bitmap_cols is the number of
   columns the bitmap covers (a later batch with more columns widens it). */
typedef struct bdta3_pack_ctx {
    uint16_t n_packages; /* wraps from 65,535 to 0 */
    uint8_t avg_ratio;   /* percent, 0 before the first compressed package */
    uint8_t flags;       /* bit 0: keep compressing after the learning packages */
    uint32_t work_size;
    uint8_t *work;
    uint8_t *col_bitmap; /* bit j: column j took a special form since the reset */
    uint32_t bitmap_cols;
} bdta3_pack_ctx;

/* Column byte: bit 0 every row has a value, bit 1 a null bitmap, bits 2-4
   the value form. */
#define BDTA3_COL_NOT_NULL 0x01u
#define BDTA3_COL_BITMAP 0x02u
#define BDTA3_FORM_PLAIN 0u
#define BDTA3_FORM_CONST 1u
#define BDTA3_FORM_SEQ 2u
#define BDTA3_FORM_BASE 3u
#define BDTA3_COL_FORM(b) (((b) >> 2) & 7u)

/* Plain form; mode 2 with a context writes the adaptive form, otherwise
   bit 0 compresses (the context's work buffer kept, when given). The
   header's row count is header_rows. 0, -503 or -838 (as the other buffer
   writers). */
WV_EXPORT int32_t bdta3_package_with_buf(sess_ctx *ctx, struct rt_memobj *memobj,
                                         const bdta3 *batch, uint32_t first_row, uint32_t n_rows,
                                         uint8_t *item, uint32_t *inout_len, uint32_t header_rows,
                                         int32_t mode, bdta3_pack_ctx *pctx);
/* The adaptive writer. 0, -503 (no bitmap or work buffer; nothing written)
   or -838 (a run over the item limit or past a column, or an in/out length
   that cannot hold the item; nothing written, the context untouched). */
WV_EXPORT int32_t bdta3_package_with_buf_auto_mode(sess_ctx *ctx, struct rt_memobj *memobj,
                                                   const bdta3 *batch, uint32_t first_row,
                                                   uint32_t n_rows, uint8_t *item,
                                                   uint32_t *inout_len, bdta3_pack_ctx *pctx);
/* Readers of both forms: an adaptive item (flag bit 1) is read with the
   context's inflate buffer (null: one for the call), any other as the
   plain form. */
WV_EXPORT bdta3 *bdta3_unpack(sess_ctx *ctx, struct rt_memobj *memobj, const uint8_t *item,
                              uint32_t capacity, int32_t *code, bdta3_pack_ctx *pctx);
WV_EXPORT int32_t bdta3_unpack_with_bdta(sess_ctx *ctx, struct rt_memobj *memobj, bdta3 *batch,
                                         const uint8_t *item, uint32_t first_row, uint32_t ignored,
                                         uint32_t capacity, bdta3_pack_ctx *pctx);
WV_EXPORT bdta3 *bdta3_unpack_auto_mode(sess_ctx *ctx, struct rt_memobj *memobj,
                                        const uint8_t *item, uint32_t capacity, int32_t *code,
                                        bdta3_pack_ctx *pctx);
/* A failure keeps the row count and gives back the strings stored for the
   item. */
WV_EXPORT int32_t bdta3_unpack_with_bdta_auto_mode(sess_ctx *ctx, struct rt_memobj *memobj,
                                                   bdta3 *batch, const uint8_t *item,
                                                   uint32_t first_row, uint32_t ignored,
                                                   uint32_t capacity, bdta3_pack_ctx *pctx);

/* Column parts of the adaptive form. The writers write at buf + *offset
   within buf_size (-838 when short, nothing written); the readers read
   payload[*offset .. payload_len) (-6006 when short or malformed). */
WV_EXPORT int32_t bdta3_pack_colnull(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                     const uint16_t *row_sel, const coldata *data,
                                     uint32_t first_row, uint32_t n_rows, uint8_t col_byte);
WV_EXPORT int32_t bdta3_unpack_colnull(const uint8_t *payload, uint32_t payload_len,
                                       uint32_t *offset, uint8_t *null_flags, uint32_t n_rows,
                                       uint8_t col_byte);
/* Writes the constant, sequence or base-and-offsets part (base: the form-3
   base); codes without such a form write nothing. */
WV_EXPORT int32_t bdta3_pack_coldata_optimize(uint8_t *buf, uint32_t buf_size, uint16_t type,
                                              uint32_t *offset, const bdta3_col *slot,
                                              uint32_t first_row, uint32_t n_rows, int64_t base,
                                              uint8_t col_byte);
WV_EXPORT int32_t bdat3_pack_coldata_int_optimize(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                                  const bdta3_col *slot, uint32_t first_row,
                                                  uint32_t n_rows, int64_t base, uint8_t col_byte);
WV_EXPORT int32_t bdat3_pack_coldata_int64_optimize(uint8_t *buf, uint32_t buf_size,
                                                    uint32_t *offset, const bdta3_col *slot,
                                                    uint32_t first_row, uint32_t n_rows,
                                                    int64_t base, uint8_t col_byte);
/* -543 for a code without the column byte's form; rows first_row ..
   first_row + n_rows - 1 must lie within the column (-9505). */
WV_EXPORT int32_t bdta3_unpack_col_optimize(sess_ctx *ctx, struct rt_memobj *memobj, uint16_t type,
                                            bdta3_col *slot, uint32_t first_row, uint32_t n_rows,
                                            const uint8_t *payload, uint32_t payload_len,
                                            uint32_t *offset, uint8_t col_byte);
WV_EXPORT int32_t bdta3_unpack_col_int_optimize(sess_ctx *ctx, struct rt_memobj *memobj,
                                                bdta3_col *slot, uint32_t first_row,
                                                uint32_t n_rows, const uint8_t *payload,
                                                uint32_t payload_len, uint32_t *offset,
                                                uint8_t col_byte);
WV_EXPORT int32_t bdta3_unpack_col_int64_optimize(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  bdta3_col *slot, uint32_t first_row,
                                                  uint32_t n_rows, const uint8_t *payload,
                                                  uint32_t payload_len, uint32_t *offset,
                                                  uint8_t col_byte);
WV_EXPORT int32_t bdta3_unpack_col_str_optimize(sess_ctx *ctx, struct rt_memobj *memobj,
                                                bdta3_col *slot, uint32_t first_row,
                                                uint32_t n_rows, const uint8_t *payload,
                                                uint32_t payload_len, uint32_t *offset);
/* Every row of the run gets its own copy of the value (trailing blanks
   counted off); 0 or -503 (rows from the failing one on left NULL). */
WV_EXPORT int32_t bdta3_col_duplicate_str(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                          uint32_t first_row, uint32_t n_rows, const char *bytes,
                                          uint32_t len, uint32_t n_blank);

/* ---- Gathers by row-index list ---- */
/* The rows rows[0 .. n-1] names (rebased by base, then through the source's
   selector) copied into the destination from row 0 (copy), or from start
   (append), by the storage class of the type code; 4 and codes above 29
   copy nothing. Cells travel as opaque bytes. The list entries and the
   destination rows are the caller's to keep within the columns. String
   members: 0 or -503, the rows from the failing one on left NULL. */
#define BDTA3_DECLARE_GATHER(cls, ret)                                                             \
    WV_EXPORT ret bdta3_col_scatter_copy_##cls(sess_ctx *ctx, struct rt_memobj *memobj,            \
                                               bdta3_col *dst, const bdta3_col *src,               \
                                               const uint32_t *rows, uint32_t n);                  \
    WV_EXPORT ret bdta3_col_scatter_append_##cls(                                                  \
        sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *dst, uint32_t start,                   \
        const bdta3_col *src, const uint32_t *rows, uint32_t n);                                   \
    WV_EXPORT ret bdta3_col_scatter_append_##cls##_ex3(                                            \
        sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *dst, uint32_t start,                   \
        const bdta3_col *src, const uint32_t *rows, uint32_t base, uint32_t n);
BDTA3_DECLARE_GATHER(int, void)
BDTA3_DECLARE_GATHER(int64, void)
BDTA3_DECLARE_GATHER(float, void)
BDTA3_DECLARE_GATHER(double, void)
BDTA3_DECLARE_GATHER(dec, void)
BDTA3_DECLARE_GATHER(datetime, void)
BDTA3_DECLARE_GATHER(iv_ym, void)
BDTA3_DECLARE_GATHER(iv_dt, void)
BDTA3_DECLARE_GATHER(rowid, void)
BDTA3_DECLARE_GATHER(str, int32_t)
#undef BDTA3_DECLARE_GATHER

/* copy sets the destination's all-not-null word to the source's; the
   appends AND it in. */
WV_EXPORT int32_t bdta3_col_scatter_copy(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *dst,
                                         const bdta3_col *src, const uint32_t *rows, uint32_t n,
                                         uint16_t type);
WV_EXPORT int32_t bdta3_col_scatter_append(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *dst,
                                           uint32_t start, const bdta3_col *src,
                                           const uint32_t *rows, uint32_t n, uint16_t type);
WV_EXPORT int32_t bdta3_col_scatter_append_ex3(sess_ctx *ctx, struct rt_memobj *memobj,
                                               bdta3_col *dst, uint32_t start, const bdta3_col *src,
                                               const uint32_t *rows, uint32_t base, uint32_t n,
                                               uint16_t type);
/* One string cell into the destination column's string space; an empty
   cell takes none. 0 or -503. */
WV_EXPORT int32_t bdta3_colstr_copy(sess_ctx *ctx, struct rt_memobj *memobj, coldata *dst_data,
                                    colstr *dst, const colstr *src);
/* Up to count rows named by rows[first ..] after the destination's rows,
   never past capacity; *next the list position after the last row taken.
   A destination already past the capacity (or past a column's) is refused
   with a log line and -543, nothing written. */
WV_EXPORT int32_t bdta3_append_with_site_ex(sess_ctx *ctx, struct rt_memobj *memobj,
                                            const bdta3 *src, uint32_t capacity, uint32_t first,
                                            uint32_t count, const uint32_t *rows, bdta3 *dst,
                                            uint32_t *next);
/* Rows rows[first .. rows_len-1] at row start, as many as the capacity
   leaves room for (*taken; a first at or past rows_len takes none). A
   first at or past the source's rows does nothing. Refused as
   bdta3_append_with_site_ex: a destination past the capacity, or start +
   the rows past a column's capacity. */
WV_EXPORT int32_t bdta3_scatter_append(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *src,
                                       uint32_t first, bdta3 *dst, uint32_t start,
                                       uint32_t capacity, const uint32_t *rows, uint32_t rows_len,
                                       uint32_t *taken);
/* The same for the columns cols[0 .. ncols-1] of both batches. */
WV_EXPORT int32_t bdta3_scatter_append_for_model(sess_ctx *ctx, struct rt_memobj *memobj,
                                                 const bdta3 *src, uint32_t first, bdta3 *dst,
                                                 uint32_t start, uint32_t capacity,
                                                 const uint32_t *rows, uint32_t rows_len,
                                                 uint32_t *taken, uint16_t ncols,
                                                 const uint16_t *cols);

/* ---- Column-data pool and registration ---- */
/* A node of the pool's kept and spare lists and of a registration record's
   extra list. */
typedef struct coldata_node {
    coldata *data;
    uint64_t zero;
    struct coldata_node *prev;
    struct coldata_node *next;
} coldata_node;

typedef struct bdta3_coldata_list {
    uint32_t count;
    coldata_node *head; /* nodes are pushed here */
    coldata_node *tail;
} bdta3_coldata_list;

/* The kept lists, one per storage class, in this order. */
#define BDTA3_POOL_INT 0
#define BDTA3_POOL_INT64 1
#define BDTA3_POOL_STR 2
#define BDTA3_POOL_DEC 3
#define BDTA3_POOL_FLOAT 4
#define BDTA3_POOL_DOUBLE 5
#define BDTA3_POOL_DATETIME 6
#define BDTA3_POOL_IVYM 7
#define BDTA3_POOL_IVDT 8
#define BDTA3_POOL_BT_P 9
#define BDTA3_POOL_MVCC 10
#define BDTA3_POOL_ROWID 11
#define BDTA3_POOL_CLASSES 12

#define BDTA3_COLDATA_POOL_NAME "BDTA COLDATA POOL"

/* The pool of an operator's column data, in a memory object of its own
   (the record lies in it). The mutex is for callers that share the pool;
   no operation here takes it. */
typedef struct bdta3_coldata_pool {
    struct rt_memobj *memobj;
    os_mutex2 mutex;
    uint32_t has_mutex;
    uint32_t sized; /* 1: created with a size in megabytes */
    uint32_t n_spare;
    coldata_node *spare_head;
    coldata_node *spare_tail;
    bdta3_coldata_list kept[BDTA3_POOL_CLASSES];
} bdta3_coldata_pool;

#define BDTA3_REG_SLOTS 512

/* Every column data created for an operator: the first 512 in slots, the
   rest on the extra list. The caller allocates and clears it. */
typedef struct bdta3_reginfo {
    uint16_t count;
    coldata *slots[BDTA3_REG_SLOTS];
    uint32_t n_extra;
    coldata_node *extra_head;
    coldata_node *extra_tail;
} bdta3_reginfo;

/* What the release functions need of the caller's owner record, which
   begins with these two fields. */
typedef struct bdta3_owner {
    sess_ctx *ctx;
    struct rt_memobj *memobj;
} bdta3_owner;

/* size_mb 0: 8,192 bytes (sized 0). A pool that cannot be had is tried at
   half the size down to 1 MB; null when none can. */
WV_EXPORT bdta3_coldata_pool *bdta3_coldata_pool_create(sess_ctx *ctx, int32_t no_mutex,
                                                        uint32_t size_mb);
WV_EXPORT bdta3_coldata_pool *bdta3_coldata_pool_create_low(sess_ctx *ctx, void *owner,
                                                            int32_t no_mutex, uint32_t size_bytes);
WV_EXPORT void bdta3_coldata_pool_free(sess_ctx *ctx, bdta3_coldata_pool *pool);
WV_EXPORT int32_t bdta3_coldata_alloc(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_col *slot,
                                      uint16_t type, uint32_t capacity);
/* 0 or the creation's code (pushed); a registration without a node is
   dropped (the column data stays in the slot). */
WV_EXPORT int32_t bdta3_col_data_create(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_reginfo *reg,
                                        bdta3_col *slot, uint16_t type, uint32_t capacity);
/* A new column data in the slot in place of the registered old one: 0, or
   -1 when the old one was not registered (the new one stays in the slot).
   A failed creation frees what it built, puts the old one back and
   returns its code. */
WV_EXPORT int32_t bdta3_col_data_recreate(sess_ctx *ctx, struct rt_memobj *memobj,
                                          bdta3_reginfo *reg, bdta3_col *slot, uint16_t type,
                                          uint32_t capacity);
/* Kept on its class's list while the memory object has room for 1,024
   more bytes, else freed through the pool's memory object. */
WV_EXPORT int32_t bdta3_coldata_dealloc_low(sess_ctx *ctx, bdta3_coldata_pool *pool,
                                            struct rt_memobj *memobj, coldata *data, uint32_t rows);
WV_EXPORT int32_t bdta3_coldata_dealloc(void *owner, coldata *data);
WV_EXPORT void bdta3_reginfo_free(void *owner, bdta3_reginfo *reg);
/* Accessors, step, capacity and cleared null flags; a value array only for
   strings (no local string space), DEC codes 24 and 25 and ROWID; other
   classes take the caller's cells. 0 or -503. */
WV_EXPORT int32_t bdta3_col_data_shell_create(sess_ctx *ctx, struct rt_memobj *memobj,
                                              bdta3_col *slot, uint16_t type, uint32_t capacity);

/* ---- Cells from message values; dumps ---- */
/* One value of the message encoding (len 0xFFFE: NULL) into physical row
   row of column c: 0, or -6119 (type without the form), -6108 (longer than
   declared), -6102 (NaN or out of range REAL/DOUBLE), -6006 (a fixed-width
   value not of its width, a BOOLEAN byte other than 0 and 1), a date's or
   zone's range error, a decimal's error, -503; a failure leaves the row
   NULL. A row beyond the capacity stops the process. */
WV_EXPORT int32_t bdta3_from_msg(sess_ctx *ctx, struct rt_memobj *memobj, const uint8_t *bytes,
                                 uint16_t len, bdta3 *batch, uint32_t row, uint16_t c,
                                 const struct ntype *type, int32_t empty_is_null);
/* The most a column's text takes in a single-row line (a DOUBLE "%f" of
   the largest magnitude takes 317), and the line for n columns: texts,
   bars, the newline and a NUL. */
#define BDTA3_PRINT_COL_MAX 320u
#define BDTA3_PRINT_LINE_LEN(n_cols) ((size_t)(n_cols) * (BDTA3_PRINT_COL_MAX + 1u) + 2u)
/* Row row (through the selectors) as one line ending in a newline; the
   line's length without it. line holds BDTA3_PRINT_LINE_LEN(n_cols). */
WV_EXPORT int32_t bdta3_print_single_row(char *line, const bdta3 *batch, uint32_t row);
/* Through the console switch for the standard streams; other streams are
   always written. The result of the last write. */
WV_EXPORT int32_t bdta3_print_ex(FILE *stream, const bdta3 *batch, uint32_t first_number);
WV_EXPORT int32_t bdta3_print(FILE *stream, const bdta3 *batch);
WV_EXPORT int32_t dop_data_print(FILE *stream, uint16_t type, const dop_data *value);

WV_END_DECLS

#endif /* WV_BDTA3_H */
