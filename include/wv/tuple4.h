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
    void *cipher; /* the column cipher description */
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

/* A row: the n columns, then the transaction cell and the ROWID value. */
typedef struct tuple4 {
    uint32_t block_flag;
    uint16_t n_values;
    dop_data **values;
    dop_data **changed;
    dop_data **manual;
} tuple4;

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

WV_END_DECLS

#endif /* WV_TUPLE4_H */
