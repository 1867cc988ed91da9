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
/* One descriptor record; with flag 0x200 and table and column ids wanted,
   the caller appends the ids after the record (the reader's order). */
WV_EXPORT void msg_set_desinfo(uint8_t *rec, const char *name2, uint32_t val_a, uint16_t flags,
                               const char *name1, const char *text, const ntype *type_word,
                               const ntype_class_head *class_desc, const void *unused1,
                               const void *unused2, const char *name3, const char *name4,
                               uint32_t val_b, uint16_t val_c, uint16_t *length, uint32_t obj_id,
                               const char *obj_name);
WV_EXPORT const char *msg_chg_ntype_if_necessary(ntype *type, int32_t dec_mode, int32_t ts_mode,
                                                 int32_t rowid_mode);
WV_EXPORT int16_t msg_cmd_from_stmt_type(int32_t stmt_type);

WV_END_DECLS

#endif /* WV_MSG_SRV_H */
