/*
 * Operations on string, binary and LOB cells (nstr, wv/dop_data.h): filling
 * a cell from bytes or from another cell, with the trailing blanks of
 * CHAR-like text kept as a count of implied blanks; reading the text back;
 * emptying; compares; concatenation; fitting to a column; LOB locator cells.
 *
 * Functions that take a session take it first, then the memory object that
 * owns out-of-line bytes. Results are 0 or a negative code of the error
 * catalogue: -503 "Server is out of memory", -6108 "String truncated",
 * -6124 "Too long string", -6819 "String not integrated", -9114 "Invalid lob
 * data format"; the operations push their failures on the session's error
 * stack with their own name unless stated.
 *
 * Bytes of up to 48 live in the cell; longer ones come from the memory
 * object and belong to the cell, which gives them back when it is cleared.
 * The fast assignments and nstr_assign_without_alloc instead borrow longer
 * bytes: the cell is marked (NSTR_BORROW_MARK) and clearing it never frees
 * them; every other assignment takes the mark off. A failed operation
 * leaves the target NULL (or cleared); source cells are never freed.
 */
#ifndef WV_NSTR_H
#define WV_NSTR_H

#include "dop_data.h"
#include "ntype.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;

/* The longest text a concatenation gives. */
#define NSTR_CAT_MAX 32767u

/* ---- Memory of a cell ---- */
/* len bytes from the memory object; null when out of memory or without one. */
WV_EXPORT void *nstr_data_alloc(sess_ctx *ctx, struct rt_memobj *memobj, uint32_t len);
/* Nothing for null data or a memory object without a free function. */
WV_EXPORT void nstr_data_free(sess_ctx *ctx, struct rt_memobj *memobj, void *data);

/* ---- Filling a cell from bytes ----
 * "Strip": trailing blanks (0x20) of the bytes are not stored but counted
 * into the blank count. The _no_clear forms overwrite without giving back
 * out-of-line bytes the cell held. Flag 1 on success. */
WV_EXPORT int32_t nstr_assign_const(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                    const char *text);
WV_EXPORT int32_t nstr_assign_const_ex(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                       uint32_t len, const char *bytes);
WV_EXPORT int32_t nstr_assign_const_ex_no_clear(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                                uint32_t len, const char *bytes);
/* The stripped blanks are added to start_blank. */
WV_EXPORT int32_t nstr_assign_const_ex2_no_clear(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                                 uint32_t len, uint32_t start_blank,
                                                 const char *bytes);
/* The same with clearing; the blank count is kept to 16 bits. */
WV_EXPORT int32_t nstr_assign_const_ex_no_blank(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                                uint32_t len, const char *bytes,
                                                uint32_t start_blank);
/* Binary: bytes kept as they are, blank count 0. */
WV_EXPORT int32_t binary_assign_const_ex(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                         uint32_t len, const void *bytes);
WV_EXPORT int32_t binary_assign_const_ex_no_clear(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                                  uint32_t len, const void *bytes);
/* The bytes followed by n stored blanks; blank count 0. */
WV_EXPORT int32_t nstr_assign_const_with_blank_no_clear(sess_ctx *ctx, struct rt_memobj *memobj,
                                                        nstr *c, const char *bytes, uint32_t len,
                                                        uint32_t n);
WV_EXPORT int32_t nstr_assign_with_blank_no_clear_ex(sess_ctx *ctx, struct rt_memobj *memobj,
                                                     nstr *c, const char *bytes, uint32_t len,
                                                     uint32_t n);
/* Flag 1, byte length len, space reserved and not written, blank count 0. */
WV_EXPORT int32_t nstr_skeleton_create(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                       uint32_t len);
WV_EXPORT int32_t nstr_pre_assign_space(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                        uint32_t len);

/* Fast forms: never allocate; more than 48 bytes are borrowed (the caller
   keeps them alive while the cell is used). */
WV_EXPORT void nstr_assign_fast(nstr *c, uint32_t len, const char *bytes);
WV_EXPORT void nstr_assign_fast_with_blank(nstr *c, uint32_t len, uint32_t n_blank,
                                           const char *bytes);
WV_EXPORT void nstr_assign_fast_fill_blank(nstr *c, uint32_t len, const char *bytes);

/* ---- Filling a cell from another cell (target first) ---- */
WV_EXPORT int32_t nstr_assign(sess_ctx *ctx, struct rt_memobj *memobj, nstr *dst, const nstr *src);
WV_EXPORT int32_t nstr_assign_no_clear(sess_ctx *ctx, struct rt_memobj *memobj, nstr *dst,
                                       const nstr *src);
/* The target's own memory object, kept there. */
WV_EXPORT int32_t nstr_assign_by_self(sess_ctx *ctx, nstr *dst, const nstr *src);
/* The source's implied blanks become stored blanks. */
WV_EXPORT int32_t nstr_assign_with_blank(sess_ctx *ctx, struct rt_memobj *memobj, nstr *dst,
                                         const nstr *src);
WV_EXPORT int32_t nstr_assign_with_blank_no_clear(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  nstr *dst, const nstr *src);
WV_EXPORT int32_t nstr_assign_with_blank_by_self(sess_ctx *ctx, nstr *dst, const nstr *src);
/* The whole cell; out-of-line bytes are shared (borrowed), not copied. */
WV_EXPORT void nstr_assign_without_alloc(nstr *dst, const nstr *src);

/* The LOB object cell. */
typedef struct nblob_obj {
    uint32_t flag;
    uint32_t len;
    nstr str;
} nblob_obj;

WV_EXPORT int32_t nblob_obj_assign(sess_ctx *ctx, struct rt_memobj *memobj, nblob_obj *dst,
                                   const nblob_obj *src);

/* ---- Reading a cell's text ---- */
/* The bytes, the implied blanks and a NUL into dst of size bytes; a NULL
   cell gives "". The text's length, or -6108 (and "" when size > 0) when
   size is not above it. */
WV_EXPORT int32_t nstr_set_str_value(char *dst, uint32_t size, const nstr *c);
/* The same text into buf, or, when it does not fit buf_len, into a new
   buffer from the memory object (null and *out_len 0 when that fails). */
WV_EXPORT char *nstr_set_str_value_ex_with_retlen(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  char *buf, uint32_t buf_len, const nstr *c,
                                                  uint32_t *out_len);
WV_EXPORT char *nstr_set_str_value_ex(sess_ctx *ctx, struct rt_memobj *memobj, char *buf,
                                      uint32_t buf_len, const nstr *c);
/* dst must hold c->len + c->n_blank + 1 bytes. Flag 0 gives "" and 0. */
WV_EXPORT uint32_t nstr_get_const_value(const nstr *c, char *dst);
/* dst must hold c->len + c->n_blank bytes; no NUL; flag 0 writes nothing. */
WV_EXPORT uint32_t nstr_get_nstr_value_without_zero(const nstr *c, char *dst);
/* text must hold strlen(text) + c->len + c->n_blank + 1 bytes. */
WV_EXPORT void nstr_append_to_str(char *text, const nstr *c);

/* ---- Emptying ---- */
/* Gives back owned out-of-line bytes; flag 0, byte length 0, data at the
   inline buffer (the blank count and memory object stay). */
WV_EXPORT void nstr_clear(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c);
/* Flag 0 and data at the inline buffer; a byte length that still fits the
   inline buffer is kept. */
WV_EXPORT void nstr_non_reserved_clear(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c);
/* mode 2: the text is first checked strictly for an incomplete last
   character (-6819, pushed); the check's result. Other modes: 0. */
WV_EXPORT int32_t nstr_non_reserved_clear_check_integrated(sess_ctx *ctx, struct rt_memobj *memobj,
                                                           nstr *c, int32_t mode);

/* ---- Compares: -1, 0, 1; 2 when a NULL (flag 0) takes part ---- */
/* flags: 0x100 bytewise, 0x200 case-insensitive, else the configured
   compare. Equal but for the blank counts: 0, and the session's
   SESS_FLAG_STR_PAD_EQUAL is set. */
WV_EXPORT int32_t nstr_cmp(sess_ctx *ctx, const nstr *a, const nstr *b, uint16_t flags);
WV_EXPORT int32_t nstr_cmp_no_nullflag(const nstr *a, const nstr *b, uint16_t flags);
/* Equal but for the blank counts: fewer blanks is less. */
WV_EXPORT int32_t nstr_cmp_with_blank(sess_ctx *ctx, const nstr *a, const nstr *b, uint16_t flags);
WV_EXPORT int32_t nstr_cmp_with_blank_no_nullflag(const nstr *a, const nstr *b, uint16_t flags);
/* The second phase of every string compare: equal common prefix, different
   stored lengths. Never 0. */
WV_EXPORT int32_t dta_str_cmp_phase2(const char *a, uint32_t a_len, uint32_t a_blank, const char *b,
                                     uint32_t b_len, uint32_t b_blank);
/* Bytewise, then the shorter is less; compatible_mode 3 leaves trailing
   zero bytes out. 2 when either cell is NULL-like. */
WV_EXPORT int32_t nbin_cmp(sess_ctx *ctx, const nstr *a, const nstr *b);

/* ---- Concatenation (target, left, right) ----
 * The target may be one of the operands. Results over NSTR_CAT_MAX bytes
 * give -6108. A NULL operand's byte length and blank count are set to 0. */
WV_EXPORT int32_t nstr_add(sess_ctx *ctx, struct rt_memobj *memobj, nstr *t, nstr *l, nstr *r,
                           int32_t null_flag);
WV_EXPORT int32_t nstr_add_wv(sess_ctx *ctx, struct rt_memobj *memobj, nstr *t, nstr *l, nstr *r);
WV_EXPORT int32_t nstr_add_oracle(sess_ctx *ctx, struct rt_memobj *memobj, nstr *t, nstr *l,
                                  nstr *r);
WV_EXPORT int32_t nstr_add_ex(sess_ctx *ctx, struct rt_memobj *memobj, nstr *t, nstr *l, nstr *r,
                              int32_t oracle);
/* The binary family returns its codes without pushing them. */
WV_EXPORT int32_t nbin_add(sess_ctx *ctx, struct rt_memobj *memobj, nstr *t, nstr *l, nstr *r,
                           int32_t null_flag);
WV_EXPORT int32_t nbin_add_wv(sess_ctx *ctx, struct rt_memobj *memobj, nstr *t, nstr *l, nstr *r);
WV_EXPORT int32_t nbin_add_oracle(sess_ctx *ctx, struct rt_memobj *memobj, nstr *t, nstr *l,
                                  nstr *r);
WV_EXPORT int32_t nbin_add_ex(sess_ctx *ctx, struct rt_memobj *memobj, nstr *t, nstr *l, nstr *r,
                              int32_t oracle);

/* ---- Fitting to a column ---- */
/* Cuts the stored bytes to new_len (callers keep it on a character
   boundary) and counts the remaining trailing blanks anew. */
WV_EXPORT int32_t nstr_trunc_value(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                   uint32_t new_len);
WV_EXPORT int32_t nstr_trunc_value_for_binary(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                              uint32_t new_len);
/* By characters; -6108 returned, not pushed. */
WV_EXPORT int32_t nstr_adjust_char_clen(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                        const ntype *t);
/* By bytes (fixed character lengths by characters); -6108 pushed. */
WV_EXPORT int32_t nstr_adjust_n_blanks(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                       const ntype *t);

/* ---- LOB cells ---- */
/* A kind-1 locator of 47 + len + n bytes: the head, the bytes, n blanks. */
WV_EXPORT int32_t nblob_assign_const_with_blank(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                                const char *bytes, uint32_t len, uint32_t n);
WV_EXPORT int32_t nblob_assign_const(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                     const char *bytes, uint32_t len);
/* Bytes 21 to 38 all 0xFF; 39 to 46 zero unless the kind is 4. */
WV_EXPORT void nstr_lob_fill_extend_data_invalid(uint8_t *head);
/* This node's sequence number into / out of the top 16 bits of the blob id. */
WV_EXPORT void nblob_blobid_append_ep_seq(uint8_t *head);
WV_EXPORT void nblob_blobid_remove_ep_seq(uint8_t *rec_head);
/* A cell from a record-form locator (outside input: checked, -9114). */
WV_EXPORT int32_t nstr_lob_assign_const_ex(sess_ctx *ctx, struct rt_memobj *memobj, nstr *c,
                                           uint32_t rec_len, const uint8_t *rec);
/* Writes the record form of a value-form locator of len bytes into dst
   (room for DOP_LOB_REC_MAX bytes); the length written, -1 (the hook's
   code or -9114 for a damaged locator in *code) or -2 (-6124 in *code:
   longer than DOP_LOB_REC_MAX, nothing written). */
WV_EXPORT int32_t nstr_lob_to_rec_fld(sess_ctx *ctx, const uint8_t *locator, uint32_t len,
                                      uint8_t *dst, int32_t *code);
WV_EXPORT uint32_t nstr_lob_hdr_to_rec_fld(const uint8_t *locator, uint8_t *dst);
WV_EXPORT uint32_t nstr_lob_calc_rec_len(const uint8_t *locator);

WV_END_DECLS

#endif /* WV_NSTR_H */
