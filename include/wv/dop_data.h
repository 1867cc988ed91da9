/*
 * The data layer's typed value `dop_data` and its string, binary and LOB
 * cell `nstr`.
 *
 * A value is a u32 flag, then the payload of its type at the payload's
 * natural alignment; the value never carries its type: every operation takes
 * the descriptor (wv/ntype.h) or a type code beside it. String, binary and
 * LOB values are an nstr cell whose first word is the flag; their bytes live
 * in the cell up to 48 and come from the value's memory object beyond.
 *
 * Flags: 0 NULL, 1 a value, 2 a value of the empty kind (BOOLEAN in its flag
 * form: NULL), 3 NULL2, 5 SQL_MIN, 6 SQL_MAX, 8 NULL with the mark bit 3. A
 * value is NULL when its flag without bit 3 is 0.
 *
 * LOB locators: a 47-byte head in the value form (kind at byte 0: 1 data in
 * the row, 2 and 4 elsewhere; blob id at 1-8, in-row data length at 9-12;
 * the extension 21-46) and a shorter record form (kind 1: 13 + data length
 * bytes, kind 2: 21, kind 4: 29). Record forms come from stored rows and
 * are checked before use: a form too short for its kind, of no known kind,
 * or of kind 1 whose length field is not the record length - 13 gives -9114
 * "Invalid lob data format".
 */
#ifndef WV_DOP_DATA_H
#define WV_DOP_DATA_H

#include "ntype.h"
#include "wv_base.h"
#include "wvtime.h"
#include "wvtime_ivl.h"
#include "xdec.h"

WV_BEGIN_DECLS

struct rt_memobj;

#define DOP_FLAG_NULL 0u
#define DOP_FLAG_VALUE 1u
#define DOP_FLAG_EMPTY 2u
#define DOP_FLAG_NULL2 3u
#define DOP_FLAG_SQL_MIN 5u
#define DOP_FLAG_SQL_MAX 6u
#define DOP_FLAG_MARK 8u
#define DOP_IS_NULL(flag) ((((uint32_t)(flag)) & ~DOP_FLAG_MARK) == 0)

#define NSTR_INLINE_MAX 48

/* The string, binary and LOB cell. */
typedef struct nstr {
    uint32_t flag;
    uint32_t len;     /* bytes held */
    uint32_t n_blank; /* trailing blanks that belong to the value, not stored */
    char buf[NSTR_INLINE_MAX];
    /* Padding; holds NSTR_BORROW_MARK while the cell borrows bytes it must
       never free (the fast assignments and nstr_assign_without_alloc). */
    uint32_t borrow;
    char *data;               /* the bytes: buf, owned memory or borrowed bytes */
    struct rt_memobj *memobj; /* the by-self assignments' memory object */
} nstr;

#define NSTR_BORROW_MARK 0x574F5242u /* "BROW" */

WV_STATIC_ASSERT(sizeof(nstr) == 80, "nstr is 80 bytes");
WV_STATIC_ASSERT(offsetof(nstr, buf) == 12, "nstr.buf");
WV_STATIC_ASSERT(offsetof(nstr, borrow) == 60, "nstr padding");
WV_STATIC_ASSERT(offsetof(nstr, data) == 64, "nstr.data");
WV_STATIC_ASSERT(offsetof(nstr, memobj) == 72, "nstr.memobj");

/* The node of each payload kind; their sizes are dop_node_size_array. */
typedef struct dop_i4 {
    uint32_t flag;
    int32_t v; /* BIT, TINYINT, SMALLINT, INT widened; BOOLEAN in its value form */
} dop_i4;
typedef struct dop_f4 {
    uint32_t flag;
    float v;
} dop_f4;
typedef struct dop_i8 {
    uint32_t flag;
    int64_t v;
} dop_i8;
typedef struct dop_f8 {
    uint32_t flag;
    double v;
} dop_f8;
typedef struct dop_dec {
    uint32_t flag;
    xdec v; /* DEC and the scaled-integer forms 24, 25 */
} dop_dec;
typedef struct dop_time {
    uint32_t flag;
    wvtime v; /* every date/time code */
} dop_time;
typedef struct dop_ivl_ym {
    uint32_t flag;
    interval_ym v;
} dop_ivl_ym;
typedef struct dop_ivl_dt {
    uint32_t flag;
    interval_dt v;
} dop_ivl_dt;
typedef struct dop_rowid {
    uint32_t flag;
    int16_t p1;
    int32_t p2;
    int64_t rowno; /* 48 bits are stored */
} dop_rowid;

typedef union dop_data {
    uint32_t flag;
    dop_i4 i4;
    dop_f4 f4;
    dop_i8 i8;
    dop_f8 f8;
    dop_dec dec;
    dop_time time;
    dop_ivl_ym ym;
    dop_ivl_dt dt;
    dop_rowid rowid;
    nstr str;
} dop_data;

WV_STATIC_ASSERT(sizeof(dop_i4) == 8 && sizeof(dop_f4) == 8, "4-byte nodes");
WV_STATIC_ASSERT(sizeof(dop_i8) == 16 && sizeof(dop_f8) == 16, "8-byte nodes");
WV_STATIC_ASSERT(offsetof(dop_i8, v) == 8, "8-byte payload alignment");
WV_STATIC_ASSERT(sizeof(dop_dec) == 36 && offsetof(dop_dec, v) == 4, "decimal node");
WV_STATIC_ASSERT(sizeof(dop_time) == 20 && offsetof(dop_time, v) == 4, "date/time node");
WV_STATIC_ASSERT(sizeof(dop_ivl_ym) == 16 && offsetof(dop_ivl_ym, v.type) == 12, "ym node");
WV_STATIC_ASSERT(sizeof(dop_ivl_dt) == 28 && offsetof(dop_ivl_dt, v.type) == 24, "dt node");
WV_STATIC_ASSERT(sizeof(dop_rowid) == 24 && offsetof(dop_rowid, p2) == 8 &&
                     offsetof(dop_rowid, rowno) == 16,
                 "ROWID node");
WV_STATIC_ASSERT(offsetof(dop_dec, v) + offsetof(xdec, ndigits) == 5,
                 "read by ntype_get_data_ntype");

#define DOP_NODE_SIZE_ARR_LEN 30
/* Node size by type code 0 to 29 (code 53 takes 32). */
WV_EXPORT extern const int32_t dop_node_size_array[DOP_NODE_SIZE_ARR_LEN];

/* ---- Lengths and sizes ---- */
/* The node size of the descriptor's code; 0 outside the table. */
WV_EXPORT uint32_t dop_calc_node_size(const ntype *t);
/* Node sizes plus the declared length of string types, over count descriptors. */
WV_EXPORT uint64_t dop_estimate_row_max_size(const ntype *types, uint32_t count);
/* The length of the value's stored record form; 0xFFFFFFFF for NULL (and a
   BOOLEAN of flag 2). DEC: the stored-length byte, at most 21. */
WV_EXPORT uint32_t dop_data_get_len(const dop_data *v, const ntype *t);
/* The byte length of a non-NULL BLOB, VARBINARY or TEXT value; else 0. */
WV_EXPORT uint32_t dop_data_get_blob_len(const dop_data *v, const ntype *t);
/* 1 when the value is NULL or its locator holds its data in the row. */
WV_EXPORT int32_t dop_lob_is_in_row(const dop_data *v);
/* Characters in the database set, each byte of an incomplete last character
   counted as one; *incomplete (optional) receives those bytes. */
WV_EXPORT uint32_t dop_data_get_clen(const char *bytes, uint32_t len, uint32_t *incomplete);

/* ---- LOB locator forms ---- */
#define DOP_LOB_HEAD_LEN 47
#define DOP_LOB_REC_HEAD_LEN 13
#define DOP_LOB_REC_MAX 65534u
#define DOP_EC_INVALID_LOB (-9114)

/* The record length of a value-form locator: kind 1 13 + the data length,
   kind 2 21, kind 4 29, else 0. */
WV_EXPORT uint32_t dop_lob_size_calc_to_rec(const uint8_t *locator);
/* The value-form length of a record form (kind 1 rec_len + 34, else 47), or
   -9114 for a damaged record form. */
WV_EXPORT int32_t dop_lob_size_calc_from_rec(const uint8_t *rec, uint32_t rec_len);
/* Writes the record form; kind 1 with head_only writes the 13 head bytes.
   The length written (0 for an unknown kind). */
WV_EXPORT uint32_t dop_lob_data_to_rec(uint8_t *dst, const uint8_t *locator, int32_t head_only);
/* Writes the value form (dst holds dop_lob_size_calc_from_rec bytes); its
   length, or -9114 for a damaged record form (nothing written). */
WV_EXPORT int32_t dop_lob_data_from_rec(uint8_t *dst, const uint8_t *rec, uint32_t rec_len);
/* 0 when a value-form locator of len bytes is whole (its head, and for kind
   1 its in-row data), else -9114. */
WV_EXPORT int32_t dop_lob_check_value_form(const uint8_t *locator, uint32_t len);

/* ---- Record fields ---- */

#define DOP_EC_INVALID_TYPE (-6119) /* "Invalid data type" */
#define DOP_EC_INTERVAL (-6117)     /* "Interval data overflow" */
#define DOP_EC_INVALID_DEC (-6151)  /* "Invalid decimal" */
#define DOP_EC_STR_TRUNC (-6108)    /* "String truncated" */
#define DOP_EC_OVERFLOW (-6102)     /* "Data overflow" */

/* Reads one stored field into value. len 0xFFFE reads as NULL for every
   code (a string cell is cleared). Codes 4, 29 to 41 and above 42 have no
   record form: nothing is read, result 0. Stored fields are outside input:
   each fixed-width code needs its record width (-543), DEC a length of 1 to
   21 (-6151; with SESS_FLAG_DATA_VALIDATE the whole form is checked), a LOB
   a sound record-form locator (-9114); dates and times of the wrong width
   give -6118 and intervals -6117. Codes 16 and 26 of a local-time-zone
   column (bit 0x1000 of the precision word) are moved from the server's zone
   into the zone of the context's host session. Failures are pushed with
   "dop_from_rec_fld". The memory object holds string bytes beyond the cell. */
WV_EXPORT int32_t dop_from_rec_fld(sess_ctx *ctx, struct rt_memobj *memobj, const uint8_t *bytes,
                                   uint32_t len, dop_data *value, const ntype *t);

/* A row: the n columns, then the transaction cell and the ROWID value. */
typedef struct tuple4 {
    uint32_t block_flag;
    uint16_t n_values;
    dop_data **values;
    dop_data **changed;
    dop_data **manual;
} tuple4;

WV_END_DECLS

#endif /* WV_DOP_DATA_H */
