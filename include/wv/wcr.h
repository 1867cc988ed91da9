/*
 * Cluster registry: the copy checks of mirrored registry and voting disks,
 * the block accessors of the registry image, the registry library on one
 * old-layout disk (the version-3 entry points are in wcr3.h).
 *
 * Results are 0 (or 100 where noted) for success and a negative code of the
 * error catalogue for failure. Disks are outside input: counts and indexes
 * read from them are checked before use; counts and indexes from callers
 * too (group index or type out of range -13203; endpoint slot 16 or more,
 * list position past the count, append to a full failed list -13209).
 *
 * A failed block read or write of an open registry halts the process.
 */
#ifndef WV_WCR_H
#define WV_WCR_H

#include "os_file.h"
#include "sess_ctx.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define WCR_IMAGE_SIZE 0x401000
#define WCR_HDR_SIG 0x57764852u
#define WCR_VERSION 260
#define WCR_MAX_GROUPS 256
#define WCR_MAX_EPS 16
#define WCR_GRP_BLOCK 0x1000
#define WCR_EP_BLOCK 0x10000
#define WCR_PATH_SIZE 257
/* Room assumed for a message buffer whose room is not given; every message fits. */
#define WCR_MSG_MIN 512

/* ---- Copy checks of mirrored disks and old single-disk headers ---------------------- */

/* buf holds n + 4 bytes: 1 when the u32 at byte n is the storage checksum of bytes 0..n-1. */
WV_EXPORT int32_t wcr3_check_chksum(const void *buf, uint32_t n);
WV_EXPORT int32_t vtdsk3_check_chksum(const void *buf, uint32_t n);
/* sector_buf: 512 bytes, 512-aligned; *desc points into it on success. */
WV_EXPORT int32_t wcr3_read_xdesc_on_disk(os_file_handle handle, uint32_t unit, uint8_t *sector_buf,
                                          const uint8_t **desc, uint32_t unit_bytes);
WV_EXPORT int32_t vtdsk3_read_xdesc_on_disk(os_file_handle handle, uint32_t unit,
                                            uint8_t *sector_buf, const uint8_t **desc,
                                            uint32_t unit_bytes);
WV_EXPORT uint32_t wcr3_get_old_disk_offset(uint32_t disk_version);
/* sector: 512 bytes. 100 with the image offset, else -13217 or -13218. */
WV_EXPORT int32_t wcr3_old_wcr_check_and_get(const uint8_t *sector, int64_t *image_offset,
                                             uint32_t *version_out);
/* n 1..5 (else -11061); every out-argument may be null. */
WV_EXPORT int32_t wcr3_wcrv_check_and_get(uint32_t n, const os_file_handle *handles,
                                          int64_t *offsets, uint16_t *copy_index_out,
                                          uint32_t *cfg_version_out, uint32_t *version_inout,
                                          uint32_t *unit_out, int32_t compare,
                                          uint32_t *source_pos_out);
WV_EXPORT int32_t vtdsk3_wcrv_check_and_get(uint32_t n, const os_file_handle *handles,
                                            int64_t *offsets, uint16_t *copy_indexes_out,
                                            uint32_t *cfg_version_out, uint32_t *version_out,
                                            uint32_t *unit_out);
WV_EXPORT int32_t wcr3_dll_is_wcrv_asmdisk(const char *path, uint32_t *group_id_out,
                                           uint16_t *copy_count_out);

/* ---- Block accessors of the registry image (no checks) ------------------------------ */

WV_EXPORT uint32_t wcr_ctl_hdr_get_sig(const void *hdr);
WV_EXPORT uint16_t wcr_ctl_hdr_get_ver(const void *hdr);
WV_EXPORT uint16_t wcr_ctl_hdr_get_n_group(const void *hdr);
WV_EXPORT uint32_t wcr_ctl_hdr_get_checksum(const void *hdr);
WV_EXPORT int64_t wcr_ctl_hdr_get_oguid(const void *hdr);
/* 0 for header versions below 260. */
WV_EXPORT uint16_t wcr_ctl_hdr_get_wcr_mode(const void *hdr);
/* out: 256 bytes. */
WV_EXPORT void wcr_hdr_get_vtd_path(const void *hdr, char *out);
WV_EXPORT uint16_t wcr_grp_get_group_type(const void *grp);
WV_EXPORT void wcr_grp_set_group_type(void *grp, uint16_t type);
/* out: 128 bytes. The setter copies at most 128 bytes and zeros the rest. */
WV_EXPORT void wcr_grp_get_grp_name(const void *grp, char *out);
WV_EXPORT void wcr_grp_set_grp_name(void *grp, const char *name);
WV_EXPORT uint8_t wcr_grp_get_n_ep(const void *grp);
WV_EXPORT void wcr_grp_set_n_ep(void *grp, uint8_t n);
/* 16 bytes each way. */
WV_EXPORT void wcr_grp_get_ep_arr(const void *grp, uint8_t *out);
WV_EXPORT void wcr_grp_set_ep_arr(void *grp, const uint8_t *arr);
WV_EXPORT uint8_t wcr_grp_get_err_n_ep(const void *grp);
WV_EXPORT void wcr_grp_set_err_n_ep(void *grp, uint8_t n);
WV_EXPORT void wcr_grp_get_err_ep_arr(const void *grp, uint8_t *out);
WV_EXPORT void wcr_grp_set_err_ep_arr(void *grp, const uint8_t *arr);
WV_EXPORT uint32_t wcr_grp_get_disk_check_err_count(const void *grp);
WV_EXPORT void wcr_grp_set_disk_check_err_count(void *grp, uint32_t count);
WV_EXPORT uint32_t wcr_grp_get_checksum(const void *grp);
WV_EXPORT void wcr_grp_set_checksum(void *grp, uint32_t checksum);
WV_EXPORT uint16_t wcr_ep_get_ep_seqno(const void *ep);
/* out: 128 bytes (name, host, virtual IP) or 256 bytes (paths). */
WV_EXPORT void wcr_ep_get_ep_name(const void *ep, char *out);
WV_EXPORT void wcr_ep_get_ep_hostname(const void *ep, char *out);
WV_EXPORT uint16_t wcr_ep_get_ep_lsnr_port(const void *ep);
WV_EXPORT void wcr_ep_get_ep_vip(const void *ep, char *out);
WV_EXPORT uint16_t wcr_ep_get_ep_check_port(const void *ep);
WV_EXPORT uint32_t wcr_ep_get_ep_shm_key(const void *ep);
WV_EXPORT uint32_t wcr_ep_get_ep_shm_size(const void *ep);
WV_EXPORT void wcr_ep_get_asm_load_path(const void *ep, char *out);
WV_EXPORT void wcr_ep_get_wcr_bak_path(const void *ep, char *out);
WV_EXPORT uint32_t wcr_ep_get_ep_checksum(const void *ep);

/* ---- Registry library on one old-layout disk ---------------------------------------- */

typedef struct wcr_hdr_info {
    uint32_t sig;
    uint16_t ver;
    uint32_t checksum;
    uint16_t n_group;
    char vtd_path[WCR_PATH_SIZE];
    char wcr_path[WCR_PATH_SIZE];
    int64_t oguid;
    uint16_t wcr_mode;
    uint8_t enc_passwd[48];
} wcr_hdr_info;

typedef struct wcr_grp_info {
    int16_t group_type;
    char group_name[130];
    uint16_t group_index;
    uint8_t n_ep;
    uint8_t ep_arr[16];
    uint8_t ep_map[16]; /* endpoint number -> position in ep_arr, 0xFF none */
    uint8_t err_n_ep;
    uint8_t err_ep_arr[16];
    uint32_t disk_check_err_count;
    uint64_t write_counter;
} wcr_grp_info;

typedef struct wcr_ep_info {
    uint16_t slot;
    uint16_t ep_seqno;
    char name[129];
    char host[129];
    uint16_t lsnr_port;
    uint32_t shm_key;
    uint32_t shm_size;
    char asm_load_path[257];
    char bak_path[257];
    uint8_t reserved[258];
    char vip[130];
    uint16_t check_port;
} wcr_ep_info;

/*
 * msg: null or a buffer whose room is *msg_len on entry (WCR_MSG_MIN when
 * msg_len is null or holds 0); on failure it receives the message, cut to
 * the room, and *msg_len its length.
 */
WV_EXPORT int32_t wcr_sys_init(sess_ctx *ctx, const char *path, uint32_t *disk_version, char *msg,
                               uint32_t *msg_len);
WV_EXPORT int32_t wcr_sys_destroy(sess_ctx *ctx);
WV_EXPORT os_file_handle wcr_open_wcr_file(const char *path);
WV_EXPORT void wcr_close_wcr_file(void);
WV_EXPORT void wcr_sys_enter(void);
WV_EXPORT void wcr_sys_exit(void);
/* dest must be the matching place of the in-memory image; failures halt. */
WV_EXPORT void wcr_load_from_disk(void *dest, uint32_t image_offset, uint32_t length);
/* Writes the image range [image_offset, +length) and syncs it; failures halt. */
WV_EXPORT void wcr_flush_to_disk(uint32_t image_offset, uint32_t length);

WV_EXPORT int32_t wcr_dll_get_hdr_info(wcr_hdr_info *info);
/* out: 257 bytes. */
WV_EXPORT int32_t wcr_dll_get_vtd_path(char *out);
WV_EXPORT int32_t wcr_dll_get_grp_info(uint16_t index, wcr_grp_info *info);
WV_EXPORT int32_t wcr_dll_set_grp_info(uint16_t index, const wcr_grp_info *info);
WV_EXPORT int32_t wcr_dll_group_get_err_ep_arr(uint16_t index, uint8_t *err_n, uint8_t *err_arr,
                                               uint8_t *map);
WV_EXPORT int32_t wcr_dll_group_get_ok_ep_arr_ex(uint16_t index, uint8_t *n_ep, uint8_t *ok_n,
                                                 uint8_t *ok_arr, uint8_t *ep_arr, uint8_t *map);
WV_EXPORT int32_t wcr_dll_group_get_ok_ep_arr(uint16_t index, uint8_t *ok_n, uint8_t *ok_arr,
                                              uint8_t *map);
WV_EXPORT int32_t wcr_dll_get_ep_info_by_type(uint16_t type, uint16_t slot, wcr_ep_info *info);
WV_EXPORT int32_t wcr_dll_get_ep_info_by_name(uint16_t type, const char *name, wcr_ep_info *info);
WV_EXPORT int32_t wcr_dll_find_group_seqno(uint16_t type, uint16_t ep_seqno);
WV_EXPORT int32_t wcr_dll_get_group_seq_by_type(uint16_t type, const char *db_name,
                                                int16_t *slot_out, int16_t *ep_seqno_out,
                                                int16_t *index_out);
WV_EXPORT int32_t wcr_dll_get_group_seq_by_name(const char *name, uint8_t *index_out);
WV_EXPORT int32_t wcr_dll_group_append_err_ep(uint16_t index, uint8_t position);
WV_EXPORT int32_t wcr_dll_group_remove_err_ep(uint16_t index, uint8_t position);
WV_EXPORT int32_t wcr_dll_group_err_ep_clear(uint16_t index);
WV_EXPORT uint16_t wcr_dll_get_n_group(uint16_t type);
WV_EXPORT uint16_t wcr_dll_get_version(void);
/* 0 for an index outside the groups. */
WV_EXPORT uint32_t wcr_dll_get_disk_err_cnt(uint16_t index);
/* table[value] of a 16-entry table; 0xFF for a value of 16 or more. */
WV_EXPORT uint8_t wcr_dll_get_wcr_seqno_by_ep_seqno(uint8_t value, const uint8_t *table);
WV_EXPORT uint8_t wcr_dll_get_ep_seqno_by_wcr_seqno(uint8_t value, const uint8_t *table);
WV_EXPORT uint16_t wcr_get_wcr_mode(void);
WV_EXPORT int32_t wcr_set_wcr_mode(uint16_t mode);
WV_EXPORT uint32_t wcr_get_disk_offset(void);

/* kind 1 registry disk, 2 voting disk, other: either. */
WV_EXPORT int32_t wcr_file_is_wcr_vote(const char *path, uint16_t kind);
/* out: 257 bytes. */
WV_EXPORT int32_t wcr_get_parent_dir(const char *path, char *out);
WV_EXPORT int32_t wcr_check_wcr_vtd_is_multi(sess_ctx *ctx, const char *path, uint16_t kind);

WV_END_DECLS

#endif /* WV_WCR_H */
