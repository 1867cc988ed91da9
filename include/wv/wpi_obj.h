/*
 * User-defined object types and values.
 *
 * An object descriptor (dhobjdesc) describes one object type: obtained by
 * naming the type (wpi_desc_obj, wpi_desc_obj2) or made for a column's or
 * parameter's type by the descriptor-field call. Object handles (dhobj) are
 * bound to a descriptor, filled field by field and passed as the value of a
 * parameter or column of C type WSQL_C_CLASS, WSQL_C_RECORD, WSQL_C_ARRAY or
 * WSQL_C_SARRAY; the buffer of such a parameter or column holds the dhobj.
 *
 * Field numbers count from 1; -1 as a length means NULL. The connection owns
 * its objects and descriptors: logging out releases the objects, then the
 * descriptors.
 */
#ifndef WV_WPI_OBJ_H
#define WV_WPI_OBJ_H

#include "wpi.h"

WV_BEGIN_DECLS

/* Descriptor attributes (wpi_get_obj_desc_attr). */
#define WSQL_ATTR_OBJ_TYPE 1        /* int16: SQL type code */
#define WSQL_ATTR_OBJ_PREC 2        /* int16 */
#define WSQL_ATTR_OBJ_SCALE 3       /* int16 */
#define WSQL_ATTR_OBJ_DESC 4        /* dhobjdesc of field n (n >= 1, an object field) */
#define WSQL_ATTR_OBJ_FIELD_COUNT 5 /* int32 */
#define WSQL_ATTR_OBJ_NAME 6        /* text, terminated */
#define WSQL_ATTR_OBJ_SCHAME 7      /* text, terminated: the schema of a class */
#define WSQL_ATTR_OBJ_KEY_TYPE 8    /* int16: SQL type of an index table's key, else -1000 */
#define WSQL_ATTR_OBJ_CLNT_TYPE 9   /* int16: collection kind, else 0 */
#define WSQL_ATTR_OBJ_SCALE_WORD 10 /* int32: the type's scale word */
#define WSQL_ATTR_OBJ_COLL_WORD 11  /* int32: a collection's collection word */

/* Object attributes (wpi_get_obj_attr). */
#define WSQL_ATTR_OBJ_VAL_COUNT 1 /* int32 */

/* Collection kinds. */
#define WSQL_OBJ_VARRAY 1
#define WSQL_OBJ_NESTED_TABLE 2
#define WSQL_OBJ_INDEX_TABLE 3

/* A named type: name at most 128 bytes, schema and package likewise or
 * null. The names are identifiers as written in the catalog. */
WV_EXPORT int16_t wpi_desc_obj(dhcon con, const char *schema, const char *name, dhobjdesc *objdesc);
WV_EXPORT int16_t wpi_desc_obj2(dhcon con, const char *schema, const char *package,
                                const char *name, dhobjdesc *objdesc);
/* -70075 for a descriptor handed out for a field; -70076 while objects are
 * bound to it or to one of its field descriptors. */
WV_EXPORT int16_t wpi_free_obj_desc(dhobjdesc objdesc);
/* field 0: the descriptor's own type; n >= 1: the type of field n. */
WV_EXPORT int16_t wpi_get_obj_desc_attr(dhobjdesc objdesc, uint32_t field, uint16_t attribute,
                                        void *buffer, uint32_t buffer_length, int64_t *length);

WV_EXPORT int16_t wpi_alloc_obj(dhcon con, dhobj *obj);
WV_EXPORT int16_t wpi_free_obj(dhobj obj);
/* -70077 when the object is bound already. */
WV_EXPORT int16_t wpi_bind_obj_desc(dhobj obj, dhobjdesc objdesc);
WV_EXPORT int16_t wpi_unbind_obj_desc(dhobj obj);
/* The data is referenced, not copied, until the value is sent; a composite
 * field takes the dhobj of the field's own type as data. Setting field
 * count + 1 of an ARRAY or of a VARRAY or nested table appends. */
WV_EXPORT int16_t wpi_set_obj_val(dhobj obj, uint32_t field, uint16_t c_type, void *data,
                                  int64_t length);
/* An index-table entry: a text key (c_type WSQL_C_NCHAR), or an integer key
 * carried in the key pointer itself. A key already set (text keys compare
 * ignoring case) gets the new value. */
WV_EXPORT int16_t wpi_set_indtab_node(dhobj obj, uint16_t key_c_type, void *key, int64_t key_length,
                                      uint16_t value_c_type, void *value, int64_t value_length);
/* A composite field writes its dhobj (8 bytes) into the buffer; a NULL field
 * reports -1 in *length. */
WV_EXPORT int16_t wpi_get_obj_val(dhobj obj, uint32_t field, uint16_t c_type, void *buffer,
                                  uint32_t buffer_length, int64_t *length);
WV_EXPORT int16_t wpi_get_obj_attr(dhobj obj, uint32_t field, uint16_t attribute, int32_t *buffer,
                                   uint32_t buffer_length, int64_t *length);

WV_END_DECLS

#endif
