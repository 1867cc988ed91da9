/*
 * Cluster manager settings: the record read from wvwcr.ini (flat WVWCR_*
 * keys, common reader kind 21), its defaults and key rules, the restart
 * kinds of the two start commands, and the text the record is written back
 * as. The record has no lock: it is loaded once by the start-up thread.
 */
#ifndef WV_WVWCR_CFG_H
#define WV_WVWCR_CFG_H

#include "sess_ctx.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* The trace level the storage manager takes as a switch of its tracing,
   accepted beside 0..5 and passed on unchanged. */
#define WVWCR_TRACE_LEVEL_EXTRA 99
#define WVWCR_CMD_SIZE 513
/* Room the write-back text never exceeds (terminator included). */
#define WVWCR_REC_TEXT_MAX 4096

typedef struct wvwcr_cfg_sys_t {
    char wcr_path[257];
    char mal_path[257];
    char ini_path[257];
    char link_check_ip[65];
    uint8_t seqno;
    uint32_t auto_open_check;
    uint32_t asm_restart_type;
    uint32_t asm_restart_itvl;
    char asm_startup_cmd[WVWCR_CMD_SIZE];
    uint32_t asm_max_file_open;
    uint32_t db_restart_type;
    uint32_t db_restart_itvl;
    char db_startup_cmd[WVWCR_CMD_SIZE];
    uint32_t message_check;
    uint32_t ipc_control;
    uint32_t asm_trace_level;
    uint32_t db_nread_check;
    uint32_t need_pre_load;
    uint16_t au_pre_load_num;
    uint32_t wvstub_key;
    uint32_t auto_rbl_time;
    uint16_t css_port;
    uint16_t asm_port;
    uint32_t asm_trim;
    uint32_t check_css_active;
    uint32_t crash_check_opt_count;
    uint32_t wsc_relocate_maxtime;
    uint32_t wsc_restart_maxtime;
} wvwcr_cfg_sys_t;

WV_EXPORT int32_t wvwcr_cfg_sys_init(sess_ctx *sess, const char *path);
WV_EXPORT int32_t wvwcr_cfg_add_value(const char *key, const char *value);
WV_EXPORT void wvwcr_cfg_sys_destroy(void);
WV_EXPORT int32_t wvwcr_check_startup_arg(void);
/* 0 names both server programs, 1 runs one server program, 2 anything else. */
WV_EXPORT int32_t wvwcr_get_restart_type(const char *command);
WV_EXPORT void wvwcr_db_restart_itvl_set(uint32_t request);
WV_EXPORT wvwcr_cfg_sys_t *wvwcr_cfg_sys_get(void);
WV_EXPORT char *wvwcr_cfg_get_wcr_path(void);
WV_EXPORT uint32_t wvwcr_cfg_get_wcr_seqno(void);
WV_EXPORT uint32_t wvwcr_cfg_get_message_check(void);
/* text holds WVWCR_REC_TEXT_MAX bytes; the length of the text. Besides the
   usual lines, every value a reload would not restore from its default is
   written, so a reload gives the same record. */
WV_EXPORT int32_t wvwcr_cfg_sys_write_to_rec(char *text);

WV_END_DECLS

#endif /* WV_WVWCR_CFG_H */
