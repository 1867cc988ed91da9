/*
 * Sameness, assignment and cast rules of the SQL type descriptor
 * (wv/ntype.h), the predicates over classes, collections and cursors, and
 * the completion of declared descriptors.
 *
 * For the composite codes the descriptor's desc points to a description the
 * host program owns; the records below fix the parts the rules read. The
 * rules read global_dta_var, the server parameters RECORD_COMPARE_MODE and
 * GLOBAL_STR_CASE_SENSITIVE, and slots 5 (class by id) and 14 (class
 * property) of global_dta_hook. Nothing here pushes on the error stack.
 */
#ifndef WV_NTYPE_CAST_H
#define WV_NTYPE_CAST_H

#include <stdint.h>

#include "ntype.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* Class ids the rules know. */
#define NTYPE_CLSID_CURSOR 2
#define NTYPE_CLSID_COLLECTION 4
#define NTYPE_CLSID_GEO_ANCESTOR 5 /* an ancestor of every built-in spatial class */
#define NTYPE_CLSID_ANYTYPE 6
#define NTYPE_CLSID_ANYDATASET 8

/* Collection kinds. */
#define NTYPE_CLTN_VARRAY 1
#define NTYPE_CLTN_NESTED 2
#define NTYPE_CLTN_INDEXBY 3

/* Class properties slot 14 is asked for. */
#define NTYPE_CLS_PROP_CLTN 4
#define NTYPE_CLS_PROP_GEO 6

/* The collection part of a collection class (id 4). */
typedef struct ntype_cltn_part {
    int32_t kind;  /* NTYPE_CLTN_* */
    ntype elem;    /* the element's descriptor */
    int64_t limit; /* VARRAY: the largest element count */
    ntype index;   /* index-by table: the index's descriptor */
} ntype_cltn_part;

/* A class description (CLASS, and an object stored in a BLOB). It starts
   with the head the type names read. */
typedef struct ntype_class_desc {
    ntype_class_head head;                 /* head.kind is the class id */
    const struct ntype_class_desc *parent; /* null at the root */
    const ntype *super_type;               /* the super type's descriptor, or null */
    int32_t schema_id;
    const ntype_cltn_part *cltn; /* a collection class's part, else null */
} ntype_class_desc;

/* One field of a record description. */
typedef struct ntype_field {
    int32_t attr1, attr2;
    ntype type;
    const char *name;
    const void *opt1, *opt2; /* optional parts: only their presence is compared */
    int32_t attr3, attr4, attr5, attr6;
    int16_t attr7;
    const struct ntype_field *next;
} ntype_field;

typedef struct ntype_field_list {
    uint32_t count;
    const ntype_field *first;
} ntype_field_list;

/* A record description (RECORD, and the row of a cursor, which a cursor
   class descriptor's aux points to). It starts with the head the type names
   read. */
typedef struct ntype_record_desc {
    ntype_record_head head;
    int32_t schema_id;
    const ntype_field_list *fields; /* null: no field list */
} ntype_record_desc;

/* An array description (ARR, SARR) that the host builds. */
typedef struct ntype_array_desc {
    const char *name;
    ntype elem;
    int32_t schema_id;
    uint16_t count; /* SARR: its element count */
} ntype_array_desc;

/* The aux word of an array made by ntype_set_array_ntype: its desc is not an
   array description but the packed element word (len << 16 | prec of an
   element of code prec) or, for a CLASS element, the element's class
   description. A host-built array leaves aux 0. */
#define NTYPE_ARR_AUX_PACKED 0x7061636B00000001ull
#define NTYPE_ARR_AUX_CLASS_ELEM 0x7061636B00000002ull

/* The writable cast table [target][source], codes 0 to 28: 0 no cast, 1 a
   cast, 2 a cast only when not strict. ntype_priority_adjust rewrites it. */
#define NTYPE_CAST_CODES 29
WV_EXPORT extern int32_t ntype_cast_map[NTYPE_CAST_CODES][NTYPE_CAST_CODES];
/* The table as transcribed, before any setting. */
WV_EXPORT extern const int32_t ntype_cast_map_org[NTYPE_CAST_CODES][NTYPE_CAST_CODES];

/* ---- Sameness (1 or 0) ---- */
WV_EXPORT int32_t ntype_is_same_ex(uint16_t code_a, uint16_t code_b);
WV_EXPORT int32_t ntype_char_is_same(uint16_t code_a, uint16_t code_b);
WV_EXPORT int32_t ntype_is_same(sess_ctx *ctx, const ntype *a, const ntype *b);
WV_EXPORT int32_t ntype_is_same_low(sess_ctx *ctx, const ntype *a, const ntype *b, int32_t loose);
/* 1 when a deeper test is needed; *same gets the quick verdict. */
WV_EXPORT int32_t ntype_check_if_neccessary(const ntype *a, const ntype *b, int32_t *same);
WV_EXPORT int32_t ntype_is_same_complete(sess_ctx *ctx, const ntype *a, const ntype *b);
WV_EXPORT int32_t ntype_is_same_complete_ex(sess_ctx *ctx, const ntype *a, const ntype *b);
WV_EXPORT int32_t ntype_is_same_complete_ex_comp(sess_ctx *ctx, const ntype *a, const ntype *b);
WV_EXPORT int32_t ntype_fields_is_same(sess_ctx *ctx, const ntype_field_list *fa,
                                       const ntype_field_list *fb);
WV_EXPORT int32_t ntype_fields_is_same_ex(sess_ctx *ctx, const ntype_field_list *fa,
                                          const ntype_field_list *fb);
WV_EXPORT int32_t ntype_field_is_same_ex(sess_ctx *ctx, const ntype_field *fa,
                                         const ntype_field *fb);
/* Two cursor-class descriptors. */
WV_EXPORT int32_t ntype_csr_is_same(sess_ctx *ctx, const ntype *a, const ntype *b);
WV_EXPORT int32_t ntype_csr_is_same_ex(sess_ctx *ctx, const ntype *a, const ntype *b);
/* Two collection class descriptions. */
WV_EXPORT int32_t ntype_cltn_is_same(sess_ctx *ctx, const ntype_class_desc *ca,
                                     const ntype_class_desc *cb);
WV_EXPORT int32_t ntype_cltn_is_same_ex(sess_ctx *ctx, const ntype_class_desc *ca,
                                        const ntype_class_desc *cb);
WV_EXPORT int32_t ntype_is_same_class_blob(const ntype *class_type, const ntype *blob_type);

/* ---- Assignment and casts (1 or 0) ---- */
WV_EXPORT int32_t ntype_is_same_for_assign(sess_ctx *ctx, const ntype *target, const ntype *source);
WV_EXPORT int32_t ntype_is_same_for_pln_param(sess_ctx *ctx, const ntype *target,
                                              const ntype *source);
WV_EXPORT int32_t ntype_check_cast(sess_ctx *ctx, const ntype *target, const ntype *source,
                                   int32_t strict);
WV_EXPORT int32_t ntype_check_cast_ex(sess_ctx *ctx, const ntype *target, const ntype *source,
                                      int32_t strict, int32_t object_mode);
WV_EXPORT int32_t ntype_cast_is_equ(const ntype *a, const ntype *b);
WV_EXPORT int32_t ntype_need_cast_char_for_assign(const ntype *target, const ntype *source);
WV_EXPORT int32_t ntype_is_real_compatible(const ntype *a, const ntype *b);

/* ---- Classes and composites ---- */
WV_EXPORT int32_t ntype_is_collection(const ntype *t);
WV_EXPORT int32_t ntype_is_anytp(const ntype *t);
WV_EXPORT int32_t ntype_is_anydts(const ntype *t);
WV_EXPORT int32_t ntype_is_varray(const ntype *t);
WV_EXPORT int32_t ntype_is_nsttab(const ntype *t);
WV_EXPORT int32_t ntype_is_indtab(const ntype *t);
WV_EXPORT int32_t ntype_is_any_cltn(const ntype *t);
/* Whether x is an ancestor of y. */
WV_EXPORT int32_t ntype_cls_is_super_cls(const ntype_class_desc *x, const ntype_class_desc *y);
WV_EXPORT int32_t ntype_get_super_class_level(const ntype *a, const ntype *b);
WV_EXPORT int32_t ntype_get_array_dimension(const ntype *t);
/* The element descriptor n levels down (1: the array's own element) into
   out: 0, or -2004 when t has fewer levels (out untouched). */
WV_EXPORT int32_t ntype_get_array_element_ntype(const ntype *arr, ntype *out, uint32_t n);
WV_EXPORT int32_t ntype_get_pltype_schid(const ntype *t);

/* ---- JSON ---- */
WV_EXPORT int32_t ntype_can_be_json_string(ntype t);
WV_EXPORT int32_t ntype_can_cast_json(const ntype *t);

/* ---- Adjustments ---- */
WV_EXPORT void ntype_adjust(sess_ctx *ctx, ntype *t);
WV_EXPORT int32_t ntype_fix_clen_to_vchar(sess_ctx *ctx, ntype *t);

WV_END_DECLS

#endif /* WV_NTYPE_CAST_H */
