/*
 * Voting disk, version 1: one disk per process on which every endpoint of
 * the cluster's groups publishes a heartbeat, a status, a pending command and
 * its response, and a few flags; and the names of the codes stored there.
 *
 * Results are 0 for success or a negative code of the error catalogue. A
 * read or write that still fails after seven attempts halts the process.
 * Caller indexes are checked: a group number past the disk's group count
 * gives -14008, an endpoint number of 16 or more -14009.
 */
#ifndef WV_VTDSK_H
#define WV_VTDSK_H

#include "os_file.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define VTD_MAX_GROUPS 20
#define VTD_MAX_EPS 16
#define VTD_HDR_SIZE 1024
#define VTD_GROUP_SIZE 0x21000
#define VTD_BLK_SIZE 8192
#define VTD_STATUS_SYSHALT 172
/* Room vtd_cmd_str_get needs: the longest name and its terminator. */
#define VTD_CMD_STR_SIZE 25

typedef struct vtd_blk_info {
    uint8_t ep_seqno;
    uint8_t ep_seqno2;
    char name[129];
    uint8_t work_sta;
    uint64_t guid;
    uint8_t create_time[13];
    uint32_t pid;
    uint64_t timestamp;
    uint32_t ep_status;
    uint32_t vtd_status;
    char path[257];
    uint8_t master_ep;
    uint8_t crash_over;
    uint8_t link_lost[16];
    uint8_t link_lost_mark;
    int16_t tag;
} vtd_blk_info;

typedef struct vtd_group_info {
    int16_t group_type;
    uint16_t group_seq;
    uint8_t status0;
    uint8_t status1;
    uint8_t n_ep;
    vtd_blk_info blks[16];
    /* the endpoint-state sector */
    uint8_t eps_b0;
    uint8_t eps_b1;
    uint64_t eps_u11;
    uint64_t eps_u19;
    uint8_t eps_b2;
    uint64_t eps_u3;
} vtd_group_info;

/* Byte offset of the voting area on the disk (8 MiB unless set). */
WV_EXPORT extern uint32_t vtd_asm_head_size;

/* ---- Opening and closing ------------------------------------------------------------ */

WV_EXPORT int32_t vtd_sys_open(const char *path, int32_t check);
WV_EXPORT void vtd_sys_close(void);
WV_EXPORT int32_t vtd_close(void);
WV_EXPORT int32_t vtd_set_disk_version(int32_t ignored);
WV_EXPORT int32_t vtd_set_disk_version_ex(int32_t version);
WV_EXPORT void vtd_asm_head_size_set(uint32_t size);
WV_EXPORT int32_t vtd_file_is_wcr_vote(const char *path, uint16_t kind);
WV_EXPORT int32_t vtd_check_wcr_vtd_is_multi(const char *path, uint16_t kind);
/* out: 257 bytes. */
WV_EXPORT int32_t vtd_get_parent_dir(const char *path, char *out);

/* ---- Sector I/O ------------------------------------------------------------------ */

/* offset: disk byte (the voting area's offset not added); whole sectors. */
WV_EXPORT int32_t vtd_read_buf(uint64_t offset, void *buffer, uint32_t length);
WV_EXPORT int32_t vtd_write_buf(uint64_t offset, const void *buffer, uint32_t length);
WV_EXPORT void vtd_enter(void);
WV_EXPORT void vtd_exit(void);

/* ---- Header and group count ------------------------------------------------------ */

WV_EXPORT int32_t vtd_hdr_set_checksum(void);
WV_EXPORT int32_t vtd_hdr_check_checksum(void);
WV_EXPORT int32_t vtd_n_group_get(uint16_t *out);
WV_EXPORT int32_t vtd_n_group_set(uint16_t n);

/* ---- Groups -------------------------------------------------------------------------- */

WV_EXPORT int32_t vtd_group_binfo_read(uint16_t g, vtd_group_info *group, uint8_t *count_out);
WV_EXPORT int32_t vtd_group_binfo_flush(uint16_t g, int16_t type, uint16_t count);
WV_EXPORT int32_t vtd_group_stas_read(uint16_t g, uint8_t *s0, uint8_t *s1);
WV_EXPORT int32_t vtd_group_stas_flush(uint16_t g, uint8_t s0, uint8_t s1);
/* payload16: the 16 bytes at +11 (two u64). */
WV_EXPORT int32_t vtd_group_eps_read(uint16_t g, uint8_t *b0, uint8_t *b1, uint8_t *payload16,
                                     uint8_t *b2, uint64_t *u3);
WV_EXPORT int32_t vtd_group_eps_flush(uint16_t g, uint8_t b0, uint8_t b1, const uint8_t *payload16,
                                      uint8_t b2, uint64_t u3);
WV_EXPORT int32_t vtd_group_hdr_flush(const vtd_group_info *group);
WV_EXPORT int32_t vtd_group_info_get(uint16_t g, vtd_group_info *group);
WV_EXPORT int32_t vtd_group_init(uint16_t g, vtd_group_info *group, int32_t check);

/* ---- Endpoints ------------------------------------------------------------------------ */

WV_EXPORT int32_t vtd_blk_info_get(uint16_t g, uint16_t e, vtd_blk_info *blk);
WV_EXPORT int32_t vtd_blk_info_flush(uint16_t g, uint16_t e, const vtd_blk_info *blk);
WV_EXPORT int32_t vtd_blk_info_init(uint16_t g, uint16_t e, uint64_t *guid_out, uint32_t ep_status,
                                    int16_t type, int16_t tag);
WV_EXPORT int32_t vtd_blk_timestamp_read(uint16_t g, uint16_t e, uint64_t *out);
WV_EXPORT int32_t vtd_blk_timestamp_flush(uint16_t g, uint16_t e, uint64_t value,
                                          uint32_t ep_status, uint32_t vtd_status);
WV_EXPORT int32_t vtd_blk_req_cmd_read(uint16_t g, uint16_t e, uint64_t *seq, int16_t *code,
                                       uint64_t *arg, uint8_t *b18, uint8_t *b19,
                                       uint8_t *payload16);
WV_EXPORT int32_t vtd_blk_req_cmd_flush(uint16_t g, uint64_t seq, uint16_t e, int16_t code,
                                        uint64_t arg, uint8_t b18, uint8_t b19,
                                        const uint8_t *payload16);
WV_EXPORT int32_t vtd_blk_res_cmd_read(uint16_t g, uint16_t e, int16_t *r0, int16_t *r2,
                                       int32_t *r4, uint64_t *r8);
WV_EXPORT int32_t vtd_blk_res_cmd_flush(uint16_t g, uint16_t e, int16_t r0, int16_t r2, int32_t r4,
                                        uint64_t r8);
WV_EXPORT int32_t vtd_blk_crash_over_read(uint16_t g, uint16_t e, uint8_t *out);
WV_EXPORT int32_t vtd_blk_crash_over_flush(uint16_t g, uint16_t e, uint8_t value);
WV_EXPORT int32_t vtd_blk_master_ep_read(uint16_t g, uint16_t e, uint8_t *out);
WV_EXPORT int32_t vtd_blk_master_ep_flush(uint16_t g, uint16_t e, uint8_t value);
WV_EXPORT int32_t vtd_blk_work_sta_flush(uint16_t g, uint16_t e, uint8_t ignored, uint8_t value);
/* index 0..15 sets that flag, 255 clears all; other indexes -14009. */
WV_EXPORT int32_t vtd_blk_mal_link_lost_flush(uint16_t g, uint16_t e, uint8_t index, uint8_t mark);

/* ---- Liveness and identity ------------------------------------------------------------ */

WV_EXPORT void vtd_guid_ts_gen(uint64_t old, uint64_t *out);
WV_EXPORT int32_t vtd_check_self_started(uint16_t e, uint16_t g, int32_t *err_out);
WV_EXPORT int32_t vtd_check_css_active(uint16_t g, uint16_t e, uint64_t *prev, uint64_t *cur,
                                       uint32_t counting, uint16_t *count, uint16_t limit);

/* ---- Names of the stored codes -------------------------------------------------------- */

/* buffer: VTD_CMD_STR_SIZE bytes; returns buffer. */
WV_EXPORT char *vtd_cmd_str_get(int16_t code, char *buffer);
WV_EXPORT char *vtd3_cmd_str_get(int16_t code, char *buffer);
WV_EXPORT const char *vtd_ep_status_to_str(uint32_t status);
WV_EXPORT const char *vtd3_ep_status_to_str(uint32_t status);
WV_EXPORT const char *vtd_status_str_get(uint32_t status);
WV_EXPORT const char *vtd3_status_str_get(uint32_t status);
WV_EXPORT const char *vtd_type_str_get(int16_t type);
WV_EXPORT const char *vtd3_wcrv_status_to_str(uint8_t state);
WV_EXPORT const char *vtd3_mwcrv_type_str_get(uint32_t type);

WV_END_DECLS

#endif /* WV_VTDSK_H */
