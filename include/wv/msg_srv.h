/* The server's side of a few protocol records: the error block of a reply,
   descriptor records, the type adjustments for older clients and the
   statement-kind codes of replies. The call interface itself calls none. */
#ifndef WV_MSG_SRV_H
#define WV_MSG_SRV_H

#include <stdint.h>

#include "wv/ntype.h"
#include "wv/wv_base.h"

WV_BEGIN_DECLS

/* Writes the error block at byte 64; returns the position after it. */
WV_EXPORT int32_t msg_set_errmsg(uint8_t *msg, int32_t ignored, const char *s1, const char *s2,
                                 const char *s3, const char *text);
WV_EXPORT int32_t msg_set_errmsg_with_raft_info(uint8_t *msg, int32_t ignored, const char *s1,
                                                const char *s2, const char *s3, const char *text,
                                                int32_t raft, int32_t inst);
WV_EXPORT int32_t msg_set_db_tab_col_id(uint8_t *place, int32_t table_id, int16_t column_id,
                                        uint32_t *length);
/* One descriptor record, the 0x200 part included when the flag asks for it.
   A column that also carries table and column ids needs them before that
   part (the reader's order): msg_fill_col_desc_by_pln lays it out so. */
WV_EXPORT void msg_set_desinfo(uint8_t *rec, const char *name2, uint32_t val_a, uint16_t flags,
                               const char *name1, const char *text, const ntype *type_word,
                               const ntype_class_head *class_desc, const void *unused1,
                               const void *unused2, const char *name3, const char *name4,
                               uint32_t val_b, uint16_t val_c, uint16_t *length, uint32_t obj_id,
                               const char *obj_name);
/* The object type record of a parameter or column of object type. */
typedef struct msg_obj_type {
    ntype type;            /* described in place of the plain type */
    const char *type_name; /* its SQL type name */
    uint32_t obj_id;
    const char *obj_name;
} msg_obj_type;

/* What the server's plan knows of one parameter, as far as the record
   writer needs it. */
typedef struct msg_para_desc {
    ntype type;
    const char *type_name; /* the type's own SQL name */
    const char *name;      /* null: the parameter has none */
    uint8_t flag1;         /* non-zero: record flag 0x100 */
    uint8_t flag2;         /* non-zero: record flag 0x8 (nullability unknown) */
    uint8_t flag3;         /* non-zero: record flag 0x10 (an encrypted column's) */
    uint32_t val_a;
    uint16_t val_c;
    const msg_obj_type *obj; /* null: no object type record */
} msg_para_desc;

/* What the server's plan knows of one result column. */
typedef struct msg_col_desc {
    ntype type;
    const char *type_name;
    const char *names[4]; /* name 1, the label, names 3 and 4; null: none */
    uint8_t flag1;        /* 1: record flag 0x1 */
    uint8_t flag2;        /* 0: record flag 0x4 */
    uint8_t has_ids;      /* record flag 0x2: table and column id follow */
    int32_t table_id;
    int16_t column_id;
    uint16_t val_a;
    const msg_obj_type *obj;
} msg_col_desc;

/* Writes the descriptor record of one parameter at msg + pos; answers the
   position after it. */
WV_EXPORT int32_t msg_fill_para_desc(uint8_t *msg, int32_t pos, const msg_para_desc *param,
                                     int32_t dec_mode, int32_t ts_mode, int32_t rowid_mode,
                                     int32_t obj_mode);
/* Writes the descriptor record of one result column at msg + *pos (the
   label only with with_text, then table and column id, then the object
   part) and advances *pos past it. */
WV_EXPORT void msg_fill_col_desc_by_pln(uint8_t *msg, int32_t *pos, const msg_col_desc *col,
                                        int32_t with_text, int32_t dec_mode, int32_t ts_mode,
                                        int32_t rowid_mode, int32_t obj_mode);
WV_EXPORT const char *msg_chg_ntype_if_necessary(ntype *type, int32_t dec_mode, int32_t ts_mode,
                                                 int32_t rowid_mode);
WV_EXPORT int16_t msg_cmd_from_stmt_type(int32_t stmt_type);

WV_END_DECLS

#endif /* WV_MSG_SRV_H */
