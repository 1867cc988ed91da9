// User-defined object types and values: the type tree that hangs from a
// dtype_info, its byte forms, the values an object handle holds and their
// byte form, and the records of object handles and object descriptors.
#pragma once

#include <stdint.h>

#include <vector>

#include "wpi/core/conn.h"
#include "wpi/core/diag.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wv/os_mutex.h"

struct msgbuf;

#define WPI_OBJ_NAME_MAX 128
#define WPI_OBJ_NAME_SIZE 129
// The tag that opens object data kept in a BLOB or handed over as bytes.
#define WPI_OBJ_MAGIC 78111999

#define WPI_HANDLE_OBJ 6
#define WPI_HANDLE_OBJDESC 7

// Type descriptions nest no deeper than this; a deeper one is refused.
#define WPI_TYPE_DESC_DEPTH_MAX 64

#define WPI_TYPE_ARRAY 117
#define WPI_TYPE_CLASS 119
#define WPI_TYPE_RECORD 121
#define WPI_TYPE_SARRAY 122
#define WPI_CLS_KIND_COLL 4
#define WPI_COLL_VARRAY 1
#define WPI_COLL_NESTED 2
#define WPI_COLL_INDEX 3

// ---- Type trees ---------------------------------------------------------------------------

struct wpi_fld_node {
    dtype_info type;
    wpi_fld_node *prev;
    wpi_fld_node *next;
};

struct wpi_fld_list {
    int32_t count;
    wpi_fld_node *first;
    wpi_fld_node *last;
    // The nodes by position once the list is whole, for the n-th field
    // lookups of every field read.
    wpi_fld_node **index;
};

struct wpi_coll_desc {
    int32_t head1;
    int32_t head2;
    uint16_t head3;
    uint16_t kind; // 1 VARRAY, 2 nested table, 3 index table
    int32_t word;
    dtype_info key; // index tables only
    dtype_info elem;
};

// Class block (CLASS, and a BLOB that holds a class). Starts with the head
// the type tables read.
struct wpi_cls_desc {
    wpi_cls_desc_head head; // name, schema id, kind
    int32_t attr;
    uint32_t decl_count;
    wpi_coll_desc *coll;
    wpi_fld_list flds;
    char schema[WPI_OBJ_NAME_SIZE]; // filled on the first ask
};

struct wpi_record_desc {
    char name[WPI_OBJ_NAME_SIZE];
    uint16_t count;
    wpi_fld_list flds;
};

// ARRAY and SARRAY.
struct wpi_array_desc {
    char name[WPI_OBJ_NAME_SIZE];
    int32_t count; // the fixed size of an SARRAY, 0 for an ARRAY
    dtype_info elem;
};

// Whether the type is a BLOB that holds a class.
inline bool wpi_is_obj_blob(const dtype_info *t)
{
    return t->type == 12 && (t->scale & 0xFFFF) == 5;
}
// CLASS or an object BLOB: both use a class block.
inline bool wpi_is_cls_type(const dtype_info *t)
{
    return t->type == WPI_TYPE_CLASS || wpi_is_obj_blob(t);
}
// The class block of a class type, null when there is none.
inline wpi_cls_desc *wpi_cls_of(const dtype_info *t)
{
    return wpi_is_cls_type(t) ? static_cast<wpi_cls_desc *>(t->type_desc) : nullptr;
}
inline bool wpi_is_coll_type(const dtype_info *t)
{
    const wpi_cls_desc *c = wpi_cls_of(t);
    return c != nullptr && c->head.kind == WPI_CLS_KIND_COLL && c->coll != nullptr;
}
// The name of an object type's block, "" when it has none.
const char *wpi_obj_type_name(const dtype_info *t);

// One server-form description from the offset of `len` bytes into `out`
// (cleared first); the offset moves past it on success. 70000; WPI_ERR_BOOLEAN_TYPE or
// WPI_ERR_UNKNOWN_TYPE for a plain code the client does not take; WPI_ERR_INVALID_MSG for a form
// cut short, a name over 128 bytes or nesting past 64; WPI_ERR_OUT_OF_MEMORY. On failure nothing
// stays attached to `out`.
int32_t wpi_type_unpack(const uint8_t *bytes, uint32_t len, uint32_t *offset, dtype_info *out);
// The client form appended to the message; the bytes written.
int32_t wpi_type_pack(const wpi_con *con, msgbuf *buf, const dtype_info *type);
// The same form into a buffer (null: length only); the bytes it takes.
uint32_t wpi_type_pack_to(uint16_t msg_version, uint8_t *out, const dtype_info *type);
// The compact description: its length and writing it.
uint32_t wpi_calc_type_desc_len(const dtype_info *type);
uint32_t wpi_get_type_desc(const dtype_info *type, uint8_t *out);
// 1 valid class data, 2 header right but description different, 0 no header.
// Result 1: *desc is `data`; else *desc is a new buffer the caller frees
// with wpi_obj_free_bytes (null when it could not be had).
uint8_t wpi_is_valid_cls_data(const uint8_t *data, int32_t len, const dtype_info *type,
                              uint8_t **desc, uint32_t *desc_len);
void wpi_obj_free_bytes(void *p);
// Whether stored class data of description `stored` (its `stored_len`
// bytes) can be taken as `type`.
bool wpi_can_adjust_obj_data(const uint8_t *stored, uint32_t stored_len, const dtype_info *type,
                             int32_t code_page);
int32_t wpi_get_obj_nth_fld_type(const dtype_info *type, uint32_t n, dtype_info **field);
void wpi_free_type_desc(dtype_info *type);
int32_t wpi_copy_dtype_with_new_desc(dtype_info *dst, const dtype_info *src);
bool wpi_type_is_same(const dtype_info *a, const dtype_info *b);

// ---- Values -------------------------------------------------------------------------------

struct wpi_objdesc;

// A value the application set.
struct obj_val_rec {
    int16_t ctype;
    void *data;
    int64_t len;
};

// Values read from the server say what they are in their first word, as a
// nested handle does with its tag: a release never needs the type, whose
// tree a descriptor may only borrow.
#define WPI_OBJ_CELL_TAG 0x6c6c65632d6a626fULL
#define WPI_OBJ_ENTRY_TAG 0x7972746e652d626fULL

// A plain or LOB value read from the server: a copy of its bytes, in the
// cell chunks of the top-level handle.
struct obj_val_cell {
    uint64_t tag;
    uint8_t *data;
    int64_t len;
};

struct wpi_obj;

// An index-table element read from the server.
struct obj_indtab_entry {
    uint64_t tag;
    char *key;         // owned, NUL-terminated; null for an integer key
    int64_t key_int;   // the integer key
    int64_t key_len;   // -1 for an integer key
    uint8_t composite; // the value is a nested handle
    void *value;       // obj_val_cell, or wpi_obj; null for NULL
};

// An index-table entry the application set.
struct obj_indtab_node {
    uint16_t key_ctype;
    void *key; // or the integer key itself
    int64_t key_len;
    int16_t val_ctype;
    void *val;
    int64_t val_len; // -1 NULL
    obj_indtab_node *prev;
    obj_indtab_node *next;
};

struct wpi_obj {
    uint64_t tag;
    wpi_diag diag;
    os_mutex2 mutex; // application handles only
    uint8_t has_mutex;
    wpi_objdesc *desc;
    const dtype_info *type;
    uint8_t nested;
    int16_t val_kind; // 0 none, 1 set by the application, 2 read from the server
    void *owner;      // wpi_con, or the parent wpi_obj
    int32_t svr_sel;
    uint32_t count;
    void **vals;
    uint8_t borrowed;
    int32_t n_nodes;
    obj_indtab_node *node_first;
    obj_indtab_node *node_last;
    wpi_obj *prev;
    wpi_obj *next;
    wpi_obj *dprev;
    wpi_obj *dnext;
    // Top-level handles: the chunks that hold the cells of the values read
    // from the server, this handle's and its nested handles' alike. They are
    // released with the values; the largest is kept for the next value.
    void *cells;
};

void wpi_init_obj(void *owner, uint8_t nested, const dtype_info *type, wpi_obj *obj,
                  int16_t val_kind);
int32_t wpi_gen_obj_val_fld(wpi_obj *obj);
int32_t wpi_inc_obj_val_fld(uint32_t *count, void ***vals, uint32_t n);
void wpi_free_obj_val(wpi_obj *obj);
void wpi_clear_obj_val(wpi_obj *obj);
// The connection a handle belongs to (a nested one's outermost parent's).
wpi_con *wpi_obj_con(const wpi_obj *obj);

// The byte form of a handle's value at *pos of a buffer of `cap` bytes (null
// buffer: measure only). 70000, 70002 when it does not fit (*pos then is
// the length it needs), or a negative code.
int32_t wpi_comp_data_to_byte(uint8_t *buf, int32_t cap, zone_info *zone, const wpi_obj *obj,
                              uint32_t *pos);
// Reads a byte form into a handle whose values array matches its type.
// 70000 or a negative code; WPI_ERR_INVALID_MSG for a form that runs past its length,
// too many SARRAY elements or a reference that is not there.
int32_t wpi_comp_data_from_byte(const uint8_t *bytes, int32_t len, wpi_obj *obj);

// ---- Descriptors --------------------------------------------------------------------------

struct wpi_objdesc {
    uint64_t tag;
    wpi_diag diag;
    os_mutex2 mutex;
    uint8_t sub;
    void *owner; // wpi_con, or the top-level wpi_objdesc
    dtype_info *type;
    uint8_t type_not_owned;
    wpi_objdesc *prev;
    wpi_objdesc *next;
    wpi_list<wpi_objdesc> subs;
    int32_t n_objs;
    wpi_obj *obj_first;
    wpi_obj *obj_last;
    dtype_info own; // top level only
    // The statement whose descriptor field handed it out, null for any
    // other: it goes when that statement is freed.
    const void *stmt;
};

wpi_con *wpi_objdesc_con(const wpi_objdesc *d);
int32_t wpi_get_obj_desc(wpi_diag *diag, wpi_con *con, const dtype_info *type, wpi_objdesc **out);
int32_t wpi_get_obj_desc_with_new_desc(wpi_diag *diag, wpi_con *con, const dtype_info *type,
                                       wpi_objdesc **out);
// The descriptor an object field of a descriptor record of `stmt` answers:
// a new one each read, the caller's to free, as
// wpi_get_obj_desc_with_new_desc makes it, that goes with the statement
// unless freed before. 0, or -1 with the record in diag.
int32_t wpi_get_field_obj_desc(wpi_diag *diag, wpi_con *con, const void *stmt,
                               const dtype_info *type, wpi_objdesc **out);
void wpi_deinit_obj_desc(wpi_objdesc *d);
// Whether an object is bound to the descriptor or to one of its fields'.
bool wpi_obj_desc_in_use(wpi_objdesc *d);
// Frees the descriptors the statement's descriptor fields handed out and
// the application did not free; one still in use stays the connection's.
void wpi_free_stmt_objdescs(wpi_con *con, const void *stmt);
void wpi_deinit_obj(wpi_obj *obj);
// Leaves the object's descriptor: unlinked, values released, type gone.
void wpi_unbind_obj(wpi_obj *obj);
// Logout: the connection's objects, then its object descriptors.
void wpi_con_free_objs(wpi_con *con);

// ---- Conversion cells -------------------------------------------------------------------------

// Server to C: object columns (and a BLOB holding a class) into the handle
// whose pointer the buffer holds; CLASS and ARRAY columns as tagged bytes.
int32_t wpi_dobj2cobj(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                      int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                      int64_t *full);
int32_t wpi_dblob2ccls(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                       int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                       int64_t *full);
int32_t wpi_dcls2cbin(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                      int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                      int64_t *full);
// C to server: tagged bytes into an object BLOB, a CLASS or an ARRAY column;
// a handle (the source holds its pointer) into its own kind or an object
// BLOB.
int32_t wpi_cbin2dblob_obj(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                           const dtype_info *type, zone_info *zone, int64_t *written,
                           int64_t *used_chars, int64_t *used_bytes);
int32_t wpi_cbin2dcls(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                      const dtype_info *type, zone_info *zone, int64_t *written,
                      int64_t *used_chars, int64_t *used_bytes);
int32_t wpi_cobj2dobj(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                      const dtype_info *type, zone_info *zone, int64_t *written,
                      int64_t *used_chars, int64_t *used_bytes);
int32_t wpi_cobj2dblob(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                       const dtype_info *type, zone_info *zone, int64_t *written,
                       int64_t *used_chars, int64_t *used_bytes);

struct wpi_desc;
// Column batches of a result with object columns: a copy of the items in
// which such a column's type word is the data layer's VARBINARY; false
// (nothing copied) when the result has no object column.
bool wpi_obj_batch_items(const wpi_desc *ird, const uint8_t *data, uint32_t len,
                         std::vector<uint8_t> &copy);
