/*
 * Registry library on mirrored copies: one in-memory registry image kept
 * consistent with up to five copies on shared storage (or, for one
 * old-layout disk, the single-disk library of wcr.h, to which every call
 * below is handed while the storage version is 0x3000 or less).
 *
 * Reads take the block that a majority of copies agree on; a copy whose
 * block fails its checksum counts as read but never wins. Edits write only
 * the block they changed. Losing the majority of copies halts the process.
 */
#ifndef WV_WCR3_H
#define WV_WCR3_H

#include "os_file.h"
#include "sess_ctx.h"
#include "wcr.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define WCR3_MAX_COPIES 5
/* Room of err_buf assumed when *err_len is not given; every message fits. */
#define WCR3_ERR_BUF_MAX 512

/* ---- State, open and close -------------------------------------------------------- */

/* 1 valid, 0 invalid. */
WV_EXPORT int32_t wcr3_check_multipath_validate(const char *path);
/* 1 when the two strings are byte-equal (two nulls are equal). */
WV_EXPORT int32_t wcr3_path_cmp(const char *a, const char *b);
/* type 0 none, 2 CSS, 3 ASM, 4 DB. err_buf: null or room *err_len on entry
 * (WCR3_ERR_BUF_MAX when err_len is null or holds 0). */
WV_EXPORT int32_t wcr3_sys_init(sess_ctx *ctx, const char *path, uint16_t type, uint16_t own_ep,
                                char *err_buf, uint32_t *err_len);
WV_EXPORT void wcr3_sys_destroy(sess_ctx *ctx);
WV_EXPORT void wcr3_sys_enter(void);
WV_EXPORT void wcr3_sys_exit(void);
WV_EXPORT uint32_t wcr3_sys_get_ver(void);
WV_EXPORT int64_t wcr3_sys_get_wcr_offset(void);
WV_EXPORT uint16_t wcr3_get_wcr_mode(void);
WV_EXPORT int32_t wcr3_set_wcr_mode(uint16_t mode);
WV_EXPORT void wcr3_sys_set_cmd_flag(uint32_t flag);
/* paths: WCR3_MAX_COPIES rows of WCR_PATH_SIZE bytes. */
WV_EXPORT int32_t wcr3_dll_get_disk_path(uint16_t *count, char *paths);
/* The directory scan of the open: the copies of the newest disk group found
 * in the comma list of directories. With handles (WCR3_MAX_COPIES of them)
 * the copies' handles and paths (rows as above) come back compacted over the
 * missing copies, open_count the handles among them; without, the copies
 * are closed again and only the paths of those that opened come back. 0,
 * -11002 (bad directory list), -11055 (two disks claim one copy), -4601 (no
 * copy), -11061 (too few copies for a majority), or the list split's code. */
WV_EXPORT int32_t wcr3_dll_load_disks(const char *path, os_file_handle *handles, char *paths,
                                      uint32_t *open_count, uint16_t *copy_count,
                                      uint32_t *cfg_version);
/* One candidate of that scan against the scan's state (best disk-group id and
 * copy-set version, copy count, WCR3_MAX_COPIES held handles and path rows,
 * -1 and empty to start): taken (its handle held at its copy index), skipped
 * or closed. 0, or -11055 when it conflicts with a held copy (every held
 * handle is then closed). */
WV_EXPORT int32_t wcr3_dll_load_disk(const char *path, uint32_t *best_id, uint32_t *best_version,
                                     uint16_t *copy_count, os_file_handle *handles, char *paths);

/* ---- Copy I/O and copy changes (mirrored copies only) ----------------------------- */

/* kind 0 raw, 1 group block, 2 endpoint block. 1 majority, 0 newest taken.
 * Callers hold the library lock. */
WV_EXPORT int32_t wcr3_load_from_disk(void *dst, uint32_t block_offset, uint32_t len,
                                      uint32_t kind);
/* One attempt of the above through five 512-byte-aligned buffers of the
 * caller (0x10200 bytes each): 1 majority, 0 newest taken; halts when too
 * few copies were read or an argument is unusable. */
WV_EXPORT int32_t wcr3_load_from_disk_low(void *dst, uint32_t block_offset, uint32_t len,
                                          uint32_t kind, uint8_t *bufs[5]);
/* Writes image bytes [block_offset, +len) to every copy; halts without a majority. */
WV_EXPORT void wcr3_flush_to_disk(uint32_t block_offset, uint32_t len);
/* An open handle of the copy at path, or -1. */
WV_EXPORT os_file_handle wcr3_sys_reopen_disk(const char *path);
WV_EXPORT int32_t wcr3_sys_close_handle(uint16_t copy_index);
WV_EXPORT int32_t wcr3_sys_mod_disk(int32_t remove, const char *path, uint16_t *old_count,
                                    uint16_t *new_count);

/* ---- Queries and group updates ------------------------------------------------------ */

WV_EXPORT int32_t wcr3_dll_get_hdr_info(wcr_hdr_info *info);
/* out: 257 bytes. */
WV_EXPORT int32_t wcr3_dll_get_vtd_path(char *out);
WV_EXPORT uint16_t wcr3_dll_get_version(void);
WV_EXPORT int32_t wcr3_dll_get_grp_info(uint16_t g, wcr_grp_info *info);
WV_EXPORT int32_t wcr3_dll_get_grp_info_ex(uint16_t g, wcr_grp_info *info, int32_t reread);
WV_EXPORT uint32_t wcr3_dll_get_disk_err_cnt(uint16_t g);
WV_EXPORT int32_t wcr3_dll_group_get_ok_ep_arr(uint16_t g, uint8_t *n_ok, uint8_t *ok_list,
                                               uint8_t *map);
WV_EXPORT int32_t wcr3_dll_group_get_ok_ep_arr_ex(uint16_t g, uint8_t *n_ep, uint8_t *n_ok,
                                                  uint8_t *ok_list, uint8_t *ep_list, uint8_t *map,
                                                  int32_t reread);
WV_EXPORT int32_t wcr3_dll_group_get_err_ep_arr(uint16_t g, uint8_t *n_err, uint8_t *err_list,
                                                uint8_t *map);
WV_EXPORT int32_t wcr3_dll_get_ep_info_by_type(uint16_t t, uint16_t e, wcr_ep_info *info);
WV_EXPORT int32_t wcr3_dll_get_ep_info_by_type_ex(uint16_t t, uint16_t e, wcr_ep_info *info,
                                                  int32_t reread);
WV_EXPORT int32_t wcr3_dll_find_group_seqno(uint16_t t, uint16_t e);
WV_EXPORT int32_t wcr3_dll_get_ep_info_by_name(uint16_t t, const char *name, wcr_ep_info *info);
WV_EXPORT int32_t wcr3_dll_get_group_seq_by_type(uint16_t t, const char *name, int16_t *ep_index,
                                                 int16_t *ep_number, int16_t *g);
WV_EXPORT int32_t wcr3_dll_get_group_seq_by_name(const char *name, uint8_t *g);
WV_EXPORT uint16_t wcr3_dll_get_n_group(uint16_t t);
WV_EXPORT uint8_t wcr3_dll_get_ep_seqno_by_wcr_seqno(uint8_t i, const uint8_t *list);
/* Version 3 only; info's write counter comes back raised by one. */
WV_EXPORT int32_t wcr3_dll_set_grp_info(uint16_t g, wcr_grp_info *info);
WV_EXPORT int32_t wcr3_dll_group_append_err_ep(uint16_t g, uint8_t pos);
WV_EXPORT int32_t wcr3_dll_group_remove_err_ep(uint16_t g, uint8_t pos);
WV_EXPORT int32_t wcr3_dll_group_err_ep_clear(uint16_t g);

/* ---- Block accessors (no checks; strings and lists copied whole: names, hosts and
 * virtual IPs 128 bytes, paths 256, lists 16) -------------------------------------- */

WV_EXPORT uint32_t wcr3_ctl_hdr_get_sig(const void *hdr);
WV_EXPORT uint16_t wcr3_ctl_hdr_get_ver(const void *hdr);
WV_EXPORT uint16_t wcr3_ctl_hdr_get_n_group(const void *hdr);
WV_EXPORT uint32_t wcr3_ctl_hdr_get_checksum(const void *hdr);
WV_EXPORT void wcr3_hdr_get_vtd_path(const void *hdr, char *out);
WV_EXPORT int64_t wcr3_ctl_hdr_get_oguid(const void *hdr);
WV_EXPORT uint16_t wcr3_ctl_hdr_get_wcr_mode(const void *hdr);
WV_EXPORT uint16_t wcr3_grp_get_group_type(const void *grp);
WV_EXPORT void wcr3_grp_set_group_type(void *grp, uint16_t type);
WV_EXPORT void wcr3_grp_get_grp_name(const void *grp, char *out);
WV_EXPORT void wcr3_grp_set_grp_name(void *grp, const char *name);
WV_EXPORT uint8_t wcr3_grp_get_n_ep(const void *grp);
WV_EXPORT void wcr3_grp_set_n_ep(void *grp, uint8_t n);
WV_EXPORT void wcr3_grp_get_ep_arr(const void *grp, uint8_t *out);
WV_EXPORT void wcr3_grp_set_ep_arr(void *grp, const uint8_t *arr);
WV_EXPORT uint8_t wcr3_grp_get_err_n_ep(const void *grp);
WV_EXPORT void wcr3_grp_set_err_n_ep(void *grp, uint8_t n);
WV_EXPORT void wcr3_grp_get_err_ep_arr(const void *grp, uint8_t *out);
WV_EXPORT void wcr3_grp_set_err_ep_arr(void *grp, const uint8_t *arr);
WV_EXPORT uint32_t wcr3_grp_get_disk_check_err_count(const void *grp);
WV_EXPORT void wcr3_grp_set_disk_check_err_count(void *grp, uint32_t count);
WV_EXPORT uint64_t wcr3_grp_get_timestamp(const void *grp);
WV_EXPORT void wcr3_grp_set_timestamp(void *grp, uint64_t value);
WV_EXPORT uint32_t wcr3_grp_get_checksum(const void *grp);
WV_EXPORT void wcr3_grp_set_checksum(void *grp, uint32_t checksum);
WV_EXPORT uint16_t wcr3_ep_get_ep_seqno(const void *ep);
WV_EXPORT void wcr3_ep_get_ep_name(const void *ep, char *out);
WV_EXPORT void wcr3_ep_get_ep_hostname(const void *ep, char *out);
WV_EXPORT uint16_t wcr3_ep_get_ep_lsnr_port(const void *ep);
WV_EXPORT void wcr3_ep_get_ep_vip(const void *ep, char *out);
WV_EXPORT uint16_t wcr3_ep_get_ep_check_port(const void *ep);
WV_EXPORT uint64_t wcr3_ep_get_timestamp(const void *ep);
WV_EXPORT uint32_t wcr3_ep_get_ep_shm_key(const void *ep);
WV_EXPORT uint32_t wcr3_ep_get_ep_shm_size(const void *ep);
WV_EXPORT void wcr3_ep_get_asm_load_path(const void *ep, char *out);
WV_EXPORT void wcr3_ep_get_wcr_bak_path(const void *ep, char *out);
WV_EXPORT uint32_t wcr3_ep_get_ep_checksum(const void *ep);

WV_END_DECLS

#endif /* WV_WCR3_H */
