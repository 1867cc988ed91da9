/*
 * Start-up of the server-side configuration and the change of parameters
 * while the server runs: the load of wv.ini with the companion files its
 * parameters switch on, the read of the system information page of the
 * system data file, the re-read of wv.ini into the file image, changes and
 * reads of one parameter by name, and the writer of the whole parameter
 * file.
 *
 * wv.ini and every file written here are replaced atomically: a failed
 * write, sync or rename leaves the previous file as it was (-523), and a
 * temporary file that cannot be made gives -140.
 */
#ifndef WV_INI_LOAD_H
#define WV_INI_LOAD_H

#include "ini.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;
struct wvstr;

/* What the system-information read takes from page 0 of the system data
   file. */
typedef struct page_size_info {
    uint32_t page_size;
    uint16_t extent_size;
    uint16_t log_page_size;
} page_size_info;

/* ---- Load sequence ----------------------------------------------------------- */

/* text: a path of wv.ini, or "path=<path>" (the key compared case-insensitively
   over its own length, so a leading part of "path" or an empty key is taken);
   another key gives -103. */
WV_EXPORT int32_t wv_ini_path_process(sess_ctx *ctx, const char *text);
WV_EXPORT int32_t ini_load_all(sess_ctx *ctx, const char *path, uint32_t wpc_mode);
/* Re-reads the loaded wv.ini into the file image; the caller holds the
   parameter lock when other threads may change parameters. */
WV_EXPORT int32_t ini_read_tmp_ini_info(sess_ctx *ctx);
/* Writes the complete parameter file text to path. */
WV_EXPORT int32_t ini_gen_tmp_ini_file(const char *path);

/* ---- System information read ------------------------------------------------- */

/* record: null for a private one (wiped after use). */
WV_EXPORT int32_t ini_sysinfo_read_and_check(sess_ctx *ctx, int32_t modify,
                                             ini_sysinfo_rec *record);
/* path, mirror_path: 257 bytes at most; mirror_path empty for none. */
WV_EXPORT int32_t ini_sysinfo_read(sess_ctx *ctx, const char *path, const char *mirror_path,
                                   page_size_info *size_info, ini_sysinfo_rec *record,
                                   int32_t modify, uint32_t level, uint32_t db_version);
WV_EXPORT int32_t ini_sysinfo_ajust_global_ini(sess_ctx *ctx, const page_size_info *size_info,
                                               const ini_sysinfo_rec *record,
                                               uint32_t global_version, uint32_t db_version,
                                               uint32_t pseg_version, uint32_t wsc_nodes,
                                               uint32_t word1, uint32_t level, int32_t modify);
/* page: page_size bytes of the system information page. */
WV_EXPORT int32_t ini_sysinfo_modify_for_rpkg_upgrade(sess_ctx *ctx, int32_t handle,
                                                      int32_t mirror_handle, uint8_t *page,
                                                      uint32_t page_size, uint32_t level,
                                                      int32_t use_mirror);
WV_EXPORT int32_t ini_sysinfo_modify_for_secini(sess_ctx *ctx, int32_t handle,
                                                int32_t mirror_handle, uint8_t *page,
                                                uint32_t page_size);
WV_EXPORT int32_t ini_sysinfo_bp_size_read(sess_ctx *ctx, const char *path, const char *mirror_path,
                                           uint32_t *out_size, uint16_t *out_extent,
                                           uint16_t *out_log_page);
WV_EXPORT int32_t ini_sysinfo_bp_magic_read(sess_ctx *ctx, const char *path,
                                            const char *mirror_path, uint32_t page_size,
                                            uint32_t *out_magic1, uint32_t *out_magic2,
                                            uint32_t *out_wpc_mode, uint32_t *out_flag1,
                                            uint32_t *out_flag2, uint32_t *out_page_check);
WV_EXPORT int32_t ini_sysinfo_mp_magic_read(sess_ctx *ctx, const char *path,
                                            const char *mirror_path, uint32_t page_size,
                                            uint32_t *out_wpc_mode, uint32_t *out_wpc_magic);
WV_EXPORT int32_t ini_sysinfo_read_for_bp(sess_ctx *ctx, uint32_t page_size, uint32_t *out_magic1,
                                          uint32_t *out_magic2, uint32_t *out_wpc_mode,
                                          uint32_t *out_flag1, uint32_t *out_flag2,
                                          uint32_t *out_page_check, uint32_t *out_size,
                                          uint16_t *out_extent, uint16_t *out_log_page,
                                          int32_t from_file, int32_t skip_when_zero);
WV_EXPORT int32_t ini_sysinfo_modify_bp_from_mp(sess_ctx *ctx, uint32_t page_size,
                                                const ini_sysinfo_rec *values);

/* ---- Server key material ------------------------------------------------------ */

/* buf: *len bytes; 1 and *len set to the bytes read, or 0 when not found. */
WV_EXPORT int32_t ini_get_dbctrl_svr_key_file_cipher(sess_ctx *ctx, uint8_t *buf, uint32_t *len,
                                                     uint32_t *out_copies, uint32_t copy_no);
WV_EXPORT int32_t ini_get_dbctrl_svr_key_external_cipher(sess_ctx *ctx, uint8_t *buf,
                                                         uint32_t *len);
/* 0, or -128 when the key material cannot be read. */
WV_EXPORT int32_t ini_sysinfo_get_svrkey_file_for_sbpc(sess_ctx *ctx, uint8_t *buf, uint32_t *len);

/* ---- Change and reads by name --------------------------------------------------- */

/* scope: 0 memory, 1 memory and wv.ini, 2 wv.ini only. value: by the
   parameter's type the integer itself, a pointer to a double, or a pointer to
   a NUL-terminated text (edited in place). */
WV_EXPORT int32_t ini_set_para_value(sess_ctx *ctx, uint32_t scope, const char *name,
                                     uintptr_t value);
WV_EXPORT int32_t ini_set_para_value_check_valid(sess_ctx *ctx, uint32_t *scope, uint32_t index,
                                                 uintptr_t value, int32_t *out_not_in_file);
WV_EXPORT int32_t ini_get_para_value(sess_ctx *ctx, int32_t from_file, const char *name,
                                     uint32_t *out);
WV_EXPORT int32_t ini_get_para_double_value(sess_ctx *ctx, int32_t from_file, const char *name,
                                            double *out);
/* mode 1 the file's text, 2 the text in force; out: 32,767 bytes. */
WV_EXPORT int32_t ini_get_para_string_value(sess_ctx *ctx, int32_t mode, const char *name,
                                            char *out);
WV_EXPORT int32_t ini_gen_ini_cache_in_mem(sess_ctx *ctx, struct rt_memobj *memobj,
                                           struct wvstr *str);
WV_EXPORT int32_t ini_set_mem_leak_check(sess_ctx *ctx, uint32_t index, uint32_t value);
WV_EXPORT uint32_t ini_get_external_cipher_id_for_backup(sess_ctx *ctx);
WV_EXPORT uint32_t ini_get_external_hash_id_for_backup(sess_ctx *ctx);
WV_EXPORT int32_t ini_set_global_dbg_show_info(sess_ctx *ctx, int32_t type, uint32_t value);

WV_END_DECLS

#endif /* WV_INI_LOAD_H */
