/*
 * Registry configuration: the in-memory form of wvwcr_cfg.ini (one record
 * per process, cleared and filled anew at every load), the two callbacks
 * through which the common reader of key-value files (kind 20) fills it,
 * endpoint lists in brace notation, lookups, deep copy and release.
 *
 * Endpoint lists hold at most 16 entries: an endpoint or failed count above
 * 16 is refused (-803) rather than overrunning the 16-byte lists.
 */
#ifndef WV_WCR_CFG_H
#define WV_WCR_CFG_H

#include "os_file.h"
#include "os_mutex.h"
#include "sess_ctx.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define WCR_CFG_MAX_GRP 48
#define WCR_CFG_NAME_SIZE 130
#define WCR_CFG_PATH_SIZE 257
#define WCR_CFG_LIST_SIZE 16
/* The marker of an endpoint object made from the file. */
#define WCR_CFG_EP_MARKER 5
/* Room for wcr_cfg_decode_from_byte_array's text: 16 numbers of two digits. */
#define WCR_CFG_LIST_TEXT_SIZE 49

typedef struct wcr_cfg_ep wcr_cfg_ep;
typedef struct wcr_cfg_grp wcr_cfg_grp;

typedef struct wcr_cfg_ep_lst {
    uint32_t count;
    wcr_cfg_ep *head;
    wcr_cfg_ep *tail;
} wcr_cfg_ep_lst;

struct wcr_cfg_grp {
    uint16_t type; /* 0 until read, 2 CSS, 3 ASM, 4 DB; 0xFFFF after a refused label */
    char name[WCR_CFG_NAME_SIZE];
    uint16_t seqno;
    uint8_t n_ep;
    uint8_t ep_arr[WCR_CFG_LIST_SIZE];
    uint8_t n_err_ep;
    uint8_t err_ep_arr[WCR_CFG_LIST_SIZE];
    uint32_t dskchk_cnt;
    uint32_t chksum;
    uint64_t wr_cnt;
    wcr_cfg_ep_lst ep_lst;
    wcr_cfg_grp *prev;
    wcr_cfg_grp *next;
};

struct wcr_cfg_ep {
    uint16_t marker; /* 5 from the file, the group type from an image */
    char name[WCR_CFG_NAME_SIZE];
    uint16_t index;
    uint16_t seqno;
    char host[WCR_CFG_NAME_SIZE];
    uint16_t port;
    uint32_t shm_key;
    uint32_t shm_size;
    char asm_load_path[WCR_CFG_PATH_SIZE];
    char bak_path[WCR_CFG_PATH_SIZE];
    uint32_t chksum;
    char vip[WCR_CFG_NAME_SIZE];
    uint16_t check_port;
    uint64_t wr_cnt;
    wcr_cfg_grp *grp;
    wcr_cfg_ep *prev;
    wcr_cfg_ep *next;
};

typedef struct wcr_cfg_sys_t {
    os_mutex2 lock;
    uint16_t n_grp;
    char path[WCR_CFG_PATH_SIZE];
    uint32_t sig;
    uint16_t ver;
    uint32_t checksum;
    int64_t oguid;
    uint16_t mode;
    uint32_t n_grp_obj;
    wcr_cfg_grp *head;
    wcr_cfg_grp *tail;
} wcr_cfg_sys_t;

/* Section callback: *object set to null first; 0, -840 or -1. */
WV_EXPORT int32_t wcr_obj_create(const char *label, void **object);
WV_EXPORT int32_t wcr_obj_init(void *object, const char *label);
/* Value callback: 0 or a negative code. */
WV_EXPORT int32_t wcr_cfg_add_value(void *object, const char *key, const char *value);
WV_EXPORT int32_t wcr_cfg_type_by_label(const char *text);
WV_EXPORT const char *wcr_get_type_str_by_id(uint16_t type);
/* text (or null) is changed in place: blanks and tabs removed, cut at commas. */
WV_EXPORT int32_t wcr_cfg_encode_to_byte_array(uint16_t count, uint8_t *list, char *text);
/* text holds WCR_CFG_LIST_TEXT_SIZE bytes. */
WV_EXPORT char *wcr_cfg_decode_from_byte_array(char *text, int32_t unused, uint16_t count,
                                               const uint8_t *list);

WV_EXPORT wcr_cfg_grp *wcr_grp_find_by_name(const char *name);
WV_EXPORT wcr_cfg_grp *wcr_grp_find_by_type(uint16_t type, int32_t unused);
WV_EXPORT wcr_cfg_grp *wcr_grp_find_by_type_low(const wcr_cfg_sys_t *cfg, uint16_t type);
WV_EXPORT wcr_cfg_grp *wcr_grp_find_by_seqno(uint16_t seqno);
WV_EXPORT wcr_cfg_ep *wcr_cfg_find_by_inst_name(const wcr_cfg_grp *grp, const char *name);
WV_EXPORT wcr_cfg_ep *wcr_cfg_find_by_wcr_seqno(const wcr_cfg_grp *grp, uint16_t index);
WV_EXPORT uint32_t wcr_cfg_get_n_ep(uint16_t type);
WV_EXPORT int32_t wcr_port_is_valid(uint32_t port);
WV_EXPORT wcr_cfg_sys_t *wcr_cfg_sys_get(void);

WV_EXPORT void wcr_cfg_sys_enter(void);
WV_EXPORT void wcr_cfg_sys_exit(void);

/* Reads path into the process record (not validated); on success copies it
   into out when out is not null. On failure the record holds no group. */
WV_EXPORT int32_t wcr_cfg_init_from_ctl(sess_ctx *sess, const char *path, wcr_cfg_sys_t *out);
/* Deep copy; block checksums and write counters are 0, the lock is not made. */
WV_EXPORT int32_t wcr_cfg_copy(wcr_cfg_sys_t *target, const wcr_cfg_sys_t *source);
WV_EXPORT int32_t wcr_cfg_sys_destroy(void);
WV_EXPORT int32_t wcr_cfg_sys_destroy_low(wcr_cfg_sys_t *cfg);
WV_EXPORT void wcr_cfg_lst_free(wcr_cfg_ep_lst *lst);
/* Fills the common reader's kind 20 slots (done by every load as well). */
WV_EXPORT void wcr_cfg_register_reader(void);

/* ---- Validation (in the mirrored-registry library: paths go through its
   multipath check). Storage version 0x3001 for mirrored copies, at most
   0x3000 for one disk. Messages go to standard error (the group checks'
   first four to standard output); checking stops at the first failure. */
/* 1 valid, 0 invalid; *flag written only when a group fails: 1 for the
   endpoint-count rule, else 0. */
WV_EXPORT int32_t wcr_cfg_sys_validate(int32_t unused, uint32_t storage_version, int32_t *flag);
WV_EXPORT int32_t wcr_cfg_sys_validate_low(wcr_cfg_sys_t *cfg, int32_t unused,
                                           uint32_t storage_version, int32_t *flag);
WV_EXPORT int32_t wcr_grp_validate(wcr_cfg_sys_t *cfg, wcr_cfg_grp *grp, uint32_t storage_version);
WV_EXPORT int32_t wcr_css_grp_validate(wcr_cfg_grp *grp);
WV_EXPORT int32_t wcr_asm_grp_validate(wcr_cfg_sys_t *cfg, wcr_cfg_grp *grp,
                                       uint32_t storage_version);
WV_EXPORT int32_t wcr_db_grp_validate(wcr_cfg_sys_t *cfg, wcr_cfg_grp *grp);
/* Loads and validates; 0 leaves the configuration loaded. -1502 for a
   group's endpoint count, -802 for any other rule or a mode other than 0. */
WV_EXPORT int32_t wcr_cfg_sys_init_from_ctl(sess_ctx *sess, const char *path,
                                            uint32_t storage_version);

/* Clears the process record and creates its lock, whatever it held. */
WV_EXPORT void wcr_cfg_sys_reset(void);

/* ---- Image writer and readers (mirrored-registry library). A whole image is
   built once (write counters raised once) and written copy after copy.
   Handles and image offsets are parallel arrays of 1 to 5 copies. */
WV_EXPORT int32_t wcr_ctl_write(uint32_t n, const os_file_handle *handles, const int64_t *offsets,
                                int64_t block_offset, const void *buf, uint32_t len);
WV_EXPORT int32_t wcr_ctl_write_grp_infos(wcr_cfg_sys_t *cfg, uint32_t n,
                                          const os_file_handle *handles, const int64_t *offsets,
                                          int64_t first, uint8_t *buf, int32_t unused);
WV_EXPORT int32_t wcr_ctl_write_ep_infos(uint32_t n, const os_file_handle *handles,
                                         const int64_t *offsets, int64_t area, wcr_cfg_ep_lst *lst,
                                         uint8_t *buf, uint32_t storage_version);
WV_EXPORT int32_t wcr_ctl_write_to_file(uint32_t n, const char *const *paths,
                                        const wcr_cfg_sys_t *cfg);
WV_EXPORT int32_t wcr_ctl_write_to_file_low(os_file_handle handle, int64_t offset,
                                            wcr_cfg_sys_t *cfg);
/* blob: 48 bytes; msg holds WCR_MSG_MIN bytes or is null. */
WV_EXPORT int32_t wcr_ctl_write_enc_passwd(const char *path, int64_t hdr_offset,
                                           const uint8_t *blob, char *msg, uint32_t *msg_len);
WV_EXPORT int32_t wcr_ctl_read_enc_passwd(const char *path, int64_t hdr_offset, uint8_t *blob,
                                          char *msg, uint32_t *msg_len);
WV_EXPORT int32_t wcr_cfg_sys_init_from_wcr(const char *path, uint32_t version);
WV_EXPORT int32_t wcr_cfg_init_from_wcrv(os_file_handle handle, uint32_t unit_bytes,
                                         wcr_cfg_sys_t *cfg, uint64_t *image_offset);
WV_EXPORT int32_t wcr_cfg_get_grp_info(os_file_handle handle);
WV_EXPORT int32_t wcr_cfg_get_ep_info(os_file_handle handle, uint16_t group_no);
WV_EXPORT int32_t wcr_cfg_get_grp_info_low(os_file_handle handle, int64_t offset,
                                           wcr_cfg_sys_t *cfg, uint8_t *buf);
WV_EXPORT int32_t wcr_cfg_get_ep_info_low(os_file_handle handle, int64_t offset,
                                          uint32_t storage_version, wcr_cfg_sys_t *cfg,
                                          uint16_t group_no, uint8_t *buf);

WV_END_DECLS

#endif /* WV_WCR_CFG_H */
