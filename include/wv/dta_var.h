/*
 * The data layer's two process-wide records: the settings `global_dta_var`
 * and the host's callback table `global_dta_hook`.
 *
 * A host program of the product family fills both once at start-up, before
 * any data-layer operation and before it starts worker threads; afterwards
 * every module reads single words and slots at the moment of use, without a
 * lock. The call interface never calls the set-up entries: inside an
 * application the settings keep their initial values and every slot stays
 * null, and the parts of the data layer that the call interface reaches
 * call no slot.
 */
#ifndef WV_DTA_VAR_H
#define WV_DTA_VAR_H

#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;
struct nstr;

/* Fourteen 32-bit words. fold_fnv1a and server_tz hold their value in the
   low part of their word (little-endian: first in memory). */
typedef struct dta_var {
    int32_t host_setting1;     /* 1000; the host's own, read by nothing here */
    int32_t host_setting2;     /* 8912; the host's own */
    int32_t blank_pad_mode;    /* 1: string compares count implied trailing blanks */
    uint32_t rec_data_len_max; /* 1024: data bytes of one stored record */
    uint32_t str_len_max;      /* rec_data_len_max capped at DTA_STR_LEN_CAP */
    int32_t case_sensitive;    /* nonzero: strings compare case-sensitively */
    uint8_t fold_fnv1a;        /* 1: the hash fold module's FNV-1a family */
    uint8_t fold_fnv1a_pad[3];
    int32_t host_setting7; /* 0; the host's own */
    int16_t server_tz;     /* the server's zone offset, minutes */
    int16_t server_tz_pad;
    int32_t compatible_mode; /* 0 none, 2 Oracle-like, 3 SQL Server-like, 7 PG ... */
    int32_t double_fold_alt; /* nonzero: the alternative DOUBLE fold */
    int32_t blank_pad_mode2; /* 1: as blank_pad_mode for value compares, not keys */
    int32_t trunc_mode;      /* 1: an over-long CHAR value is cut, not refused */
    int32_t float_no_check;  /* nonzero: REAL/DOUBLE from messages stored unchecked */
} dta_var;

WV_STATIC_ASSERT(sizeof(dta_var) == 56, "dta_var is fourteen words");
WV_STATIC_ASSERT(offsetof(dta_var, str_len_max) == 16, "dta_var.str_len_max");
WV_STATIC_ASSERT(offsetof(dta_var, fold_fnv1a) == 24, "dta_var.fold_fnv1a");
WV_STATIC_ASSERT(offsetof(dta_var, server_tz) == 32, "dta_var.server_tz");
WV_STATIC_ASSERT(offsetof(dta_var, float_no_check) == 52, "dta_var.float_no_check");

/* The largest str_len_max: longer concatenation results are not inferred. */
#define DTA_STR_LEN_CAP 8187u

WV_EXPORT extern dta_var global_dta_var;

/* ---- The callback slots --------------------------------------------------------------
 * One type per slot, with the arguments its callers pass. "len" words are
 * preset by the callers to 33023 (0x80FF) before the call. */

/* 0: a field of a stored record by number, for a layout only the host knows. */
typedef const uint8_t *(*dta_fld_get_fn)(sess_ctx *ctx, void *tab_desc, const uint8_t *rec,
                                         uint16_t fld_no, void *state, int16_t *len);
/* 1: completes a secondary-index key or tuple; the caller tests the flag of
   the description returned. */
typedef void *(*dta_key_complete_fn)(void *idx_desc, void *key_desc, const void *src, void *elem,
                                     uint32_t n_filled);
/* 2: the row id of a record that stores none. */
typedef int64_t (*dta_rowid_get_fn)(const uint8_t *rec, int64_t hint, int64_t a, int64_t b);
/* 3, 4: pseudo field 0xfff4 with and without the transaction trailer. */
typedef int64_t (*dta_trx_pseudo_fn)(const uint8_t *rec, void *tab_desc, int64_t a, int64_t b);
/* 5: a class description by class id. */
typedef void *(*dta_class_get_fn)(uint32_t class_id, void *a, void *b);
/* 6: the session record of a session id, or null. */
typedef void *(*dta_sess_get_fn)(int64_t sess_id);
/* 7: pseudo fields 0xfff6 to 0xfffc into dst; 0 or a negative code. */
typedef int32_t (*dta_pseudo_ver_fn)(sess_ctx *ctx, int32_t hint, struct rt_memobj *memobj,
                                     uint16_t code, const uint8_t *rec, void *dst);
/* 9: notice that a TEXT or BLOB field was read into a non-NULL value. */
typedef void (*dta_lob_read_note_fn)(const uint8_t *locator, uint32_t fld_idx, void *tab_desc,
                                     const uint8_t *rec, void *unused);
/* 10: a field at a fixed offset. */
typedef const uint8_t *(*dta_fld_get_fixed_fn)(sess_ctx *ctx, void *tab_desc, const uint8_t *rec,
                                               uint16_t fld_no, void *state, int16_t *len,
                                               int16_t *len2);
/* 11: the host's scanning locator (offset word preset to 0xffff); len2 is
   the second position word (the manual data's length for a manually
   encrypted column); the out-of-row flag is set to 1 for a field that must go
   through slot 13. */
typedef const uint8_t *(*dta_fld_scan_fn)(sess_ctx *ctx, void *tab_desc, const uint8_t *rec,
                                          uint16_t fld_no, void *scratch, uint16_t *off,
                                          int16_t *len, int16_t *len2, int16_t *out_of_row);
/* 12: the same continuing after the caller's last scanned column: its
   number p1, offset p2 and second word p3. */
typedef const uint8_t *(*dta_fld_scan_pos_fn)(sess_ctx *ctx, void *tab_desc, const uint8_t *rec,
                                              uint16_t fld_no, void *scratch, uint16_t *off,
                                              int16_t *len, int16_t *len2, int16_t *out_of_row,
                                              uint16_t p1, uint16_t p2, uint16_t p3);
/* 13: re-forms a field's stored bytes into dst (capacity 33023). */
typedef int32_t (*dta_fld_reform_fn)(sess_ctx *ctx, uint8_t *dst, uint32_t cap, const uint8_t *fld,
                                     uint32_t fld_len, uint16_t *out_len, void *cipher_desc);
/* 14: a property of a class description; -1 when it has none. */
typedef int64_t (*dta_class_prop_fn)(void *class_desc, int32_t code, void *a);
/* 15: compare of two LOB values into *result (-1, 0, 1). */
typedef int32_t (*dta_lob_cmp_fn)(sess_ctx *ctx, void *host_ptr, void *host_data, const void *a,
                                  const void *b, uint64_t mode, int32_t z1, int32_t z2,
                                  int32_t is_text, int32_t *result);
/* 16 (BLOB), 34 (TEXT): copies up to max bytes of the LOB whose value (an
   nstr holding the locator) is given, from its first byte, into buf of cap
   bytes; *got receives the count; a negative code on failure. z is the
   host's and passed as 0. */
typedef int32_t (*dta_lob_read_fn)(sess_ctx *ctx, const struct nstr *value, void *buf, uint32_t cap,
                                   uint32_t z, uint32_t max, uint32_t *got, void *handle);
/* 17: prepares a LOB for reading, allocating in memobj (which the caller
   destroys afterwards; no close call is made) and using the caller's work
   area of 312 bytes; the handle of slots 16 and 34, *code negative on
   failure. */
typedef void *(*dta_lob_open_fn)(sess_ctx *ctx, struct rt_memobj *memobj, const uint8_t *locator,
                                 void *work, int32_t *code);
/* 18: the per-record extra integer. */
typedef int32_t (*dta_rec_extra_fn)(void *tab_desc, const uint8_t *rec, int64_t a);
/* 19: the node sequence number blob ids carry; 0xffff for none. */
typedef uint16_t (*dta_node_seq_fn)(void);
/* 20: 1 when ROWID values are packed in their 12-byte form. */
typedef int32_t (*dta_rowid_full_fn)(void *host_sess, void *data, void *state);
/* 21: a ROWID in 8 bytes. */
typedef int32_t (*dta_rowid_encode8_fn)(sess_ctx *ctx, const void *rowid, uint8_t *dst,
                                        uint32_t len);
/* 22: a test on a tuple description's flag word. */
typedef int32_t (*dta_flag_test_fn)(uint32_t flags);
/* 23: cast of a DATETIME WITH TIME ZONE value, six arguments passed through. */
typedef int32_t (*dta_cast_dttz_fn)(sess_ctx *ctx, void *a, void *b, void *c, void *d, void *e);
/* 24: the LOB locator hook: (ctx, locator, length, direction 1 from a record
   or 0 to one, code out or null); 0 or a negative code. */
typedef int32_t (*dta_lob_hook_fn)(sess_ctx *ctx, const uint8_t *locator, uint32_t len, int32_t dir,
                                   int32_t *code);
/* 25: compare of two JSON values into *result (preset to 2). */
typedef int32_t (*dta_json_cmp_fn)(sess_ctx *ctx, const void *a, const void *b, int32_t *result);
/* 26: notice after a TEXT or BLOB field was read (LOB read mode 2). */
typedef void (*dta_lob_read_note2_fn)(sess_ctx *ctx, void *value, uint16_t type);
/* 27: a field located by its variable offset. */
typedef const uint8_t *(*dta_fld_get_var_fn)(sess_ctx *ctx, void *tab_desc, const uint8_t *rec,
                                             uint16_t fld_no, uint16_t off, int16_t *len,
                                             int16_t *len2);
/* 28, 29: byte offset of the object id or of the row information. */
typedef uint32_t (*dta_rec_off_fn)(void *tab_desc, const uint8_t *rec, int64_t a);
/* 30: adds one fold to a bloom filter, given the filter's first word. */
typedef void (*dta_bloom_add_fn)(void *bits, uint32_t fold);
/* 31: the bloom filter of a join: (session block of the join, the two
   words of its bloom-filter entry). */
typedef void *(*dta_bloom_get_fn)(void *host, uint32_t id1, uint32_t id2);
/* 32: after a filling pass, with the tick at which its insertions began. */
typedef void (*dta_bloom_end_fn)(void *filter, uint64_t start_us);
/* 33: time accounting before a filling pass: the microseconds that the
   key column's fold took. */
typedef void (*dta_bloom_pass_fn)(void *filter, uint64_t elapsed_us);

/* 35 pointer-sized slots, numbered in field order. */
typedef struct dta_hook {
    dta_fld_get_fn fld_get;                /* 0 */
    dta_key_complete_fn key_complete;      /* 1 */
    dta_rowid_get_fn rowid_get;            /* 2 */
    dta_trx_pseudo_fn trx_pseudo;          /* 3 */
    dta_trx_pseudo_fn trx_pseudo_no_trail; /* 4 */
    dta_class_get_fn class_get;            /* 5 */
    dta_sess_get_fn sess_get;              /* 6 */
    dta_pseudo_ver_fn pseudo_ver;          /* 7 */
    void *host_data;                       /* 8: the host's, read by nothing here */
    dta_lob_read_note_fn lob_read_note;    /* 9 */
    dta_fld_get_fixed_fn fld_get_fixed;    /* 10 */
    dta_fld_scan_fn fld_scan;              /* 11 */
    dta_fld_scan_pos_fn fld_scan_pos;      /* 12 */
    dta_fld_reform_fn fld_reform;          /* 13 */
    dta_class_prop_fn class_prop;          /* 14 */
    dta_lob_cmp_fn lob_cmp;                /* 15 */
    dta_lob_read_fn lob_read;              /* 16 */
    dta_lob_open_fn lob_open;              /* 17 */
    dta_rec_extra_fn rec_extra;            /* 18 */
    dta_node_seq_fn node_seq;              /* 19 */
    dta_rowid_full_fn rowid_full;          /* 20 */
    dta_rowid_encode8_fn rowid_encode8;    /* 21 */
    dta_flag_test_fn flag_test;            /* 22 */
    dta_cast_dttz_fn cast_dttz;            /* 23 */
    dta_lob_hook_fn lob_hook;              /* 24 */
    dta_json_cmp_fn json_cmp;              /* 25 */
    dta_lob_read_note2_fn lob_read_note2;  /* 26 */
    dta_fld_get_var_fn fld_get_var;        /* 27 */
    dta_rec_off_fn oid_off;                /* 28 */
    dta_rec_off_fn rowinfo_off;            /* 29 */
    dta_bloom_add_fn bloom_add;            /* 30 */
    dta_bloom_get_fn bloom_get;            /* 31 */
    dta_bloom_end_fn bloom_end;            /* 32 */
    dta_bloom_pass_fn bloom_pass;          /* 33 */
    dta_lob_read_fn lob_read_alt;          /* 34 */
} dta_hook;

#define DTA_HOOK_SLOTS 35
WV_STATIC_ASSERT(sizeof(dta_hook) == DTA_HOOK_SLOTS * sizeof(void *), "dta_hook slots");
WV_STATIC_ASSERT(offsetof(dta_hook, host_data) == 8 * sizeof(void *), "dta_hook slot 8");
WV_STATIC_ASSERT(offsetof(dta_hook, lob_hook) == 24 * sizeof(void *), "dta_hook slot 24");
WV_STATIC_ASSERT(offsetof(dta_hook, lob_read_alt) == 34 * sizeof(void *), "dta_hook slot 34");

WV_EXPORT extern dta_hook global_dta_hook;

/* ---- Set-up entries ---- */

/* Stores each argument in its word (fold_fnv1a as one byte, server_tz as 16
   bits) and str_len_max as rec_data_len_max capped, unsigned, at
   DTA_STR_LEN_CAP. */
WV_EXPORT void dta_dll_var_init(int32_t host_setting1, int32_t host_setting2,
                                int32_t blank_pad_mode, uint32_t rec_data_len_max,
                                int32_t case_sensitive, int32_t fold_fnv1a, int32_t host_setting7,
                                int32_t server_tz, int32_t compatible_mode, int32_t double_fold_alt,
                                int32_t blank_pad_mode2, int32_t trunc_mode,
                                int32_t float_no_check);

/* The library form: slots 0 to 13, 15 to 18, 22, 26 to 29 in this order; the
   other slots keep what they held. */
WV_EXPORT void dta_dll_hook_init(dta_fld_get_fn s0, dta_key_complete_fn s1, dta_rowid_get_fn s2,
                                 dta_trx_pseudo_fn s3, dta_trx_pseudo_fn s4, dta_class_get_fn s5,
                                 dta_sess_get_fn s6, dta_pseudo_ver_fn s7, void *s8,
                                 dta_lob_read_note_fn s9, dta_fld_get_fixed_fn s10,
                                 dta_fld_scan_fn s11, dta_fld_scan_pos_fn s12,
                                 dta_fld_reform_fn s13, dta_lob_cmp_fn s15, dta_lob_read_fn s16,
                                 dta_lob_open_fn s17, dta_rec_extra_fn s18, dta_flag_test_fn s22,
                                 dta_lob_read_note2_fn s26, dta_fld_get_var_fn s27,
                                 dta_rec_off_fn s28, dta_rec_off_fn s29);

/* The executable form: slots 0 to 25 and 27 to 34 in this order; slot 26
   keeps what it held. */
WV_EXPORT void dta_dll_hook_init_for_exe(
    dta_fld_get_fn s0, dta_key_complete_fn s1, dta_rowid_get_fn s2, dta_trx_pseudo_fn s3,
    dta_trx_pseudo_fn s4, dta_class_get_fn s5, dta_sess_get_fn s6, dta_pseudo_ver_fn s7, void *s8,
    dta_lob_read_note_fn s9, dta_fld_get_fixed_fn s10, dta_fld_scan_fn s11, dta_fld_scan_pos_fn s12,
    dta_fld_reform_fn s13, dta_class_prop_fn s14, dta_lob_cmp_fn s15, dta_lob_read_fn s16,
    dta_lob_open_fn s17, dta_rec_extra_fn s18, dta_node_seq_fn s19, dta_rowid_full_fn s20,
    dta_rowid_encode8_fn s21, dta_flag_test_fn s22, dta_cast_dttz_fn s23, dta_lob_hook_fn s24,
    dta_json_cmp_fn s25, dta_fld_get_var_fn s27, dta_rec_off_fn s28, dta_rec_off_fn s29,
    dta_bloom_add_fn s30, dta_bloom_get_fn s31, dta_bloom_end_fn s32, dta_bloom_pass_fn s33,
    dta_lob_read_fn s34);

WV_END_DECLS

#endif /* WV_DTA_VAR_H */
