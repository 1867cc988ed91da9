/*
 * The service-name file "wv_svc.conf": where it is found, how it is read, and
 * the value record one reading fills.
 *
 * The file gives services (a name standing for a list of server addresses),
 * global client settings and per-service sections that override them:
 *
 *     # comment                 ; comment
 *     LANGUAGE = (EN)           global value
 *     prod = (10.0.0.1:5236,10.0.0.2:5236)     a service and its addresses
 *     [prod]                    section of the service "prod"
 *     LOGIN_MODE = (1)          value for connections to "prod" only
 *
 * A reading initialises the record, then fills every field whose key the file
 * gives with a value the key accepts; a field the file does not set keeps its
 * unset value. Malformed lines and refused values are skipped without a
 * report. Which keys a reading honours is chosen by the reader options.
 *
 * Records, texts and nodes belong to the record (or the list) they hang on and
 * are freed with it: conf_destroy_global_conf for a whole record,
 * conf_svc_node_free for one service. A caller that takes a list or an array
 * over clears it in the record before destroying the record.
 *
 * The functions take no lock; callers serialise readings that feed shared
 * state.
 */
#ifndef WV_SVC_CONF_H
#define WV_SVC_CONF_H

#include "wv_base.h"

WV_BEGIN_DECLS

/* The file's name, and the bytes of a buffer that receives its path. */
#define CONF_SVC_FILE_NAME "wv_svc.conf"
#define CONF_SVC_SYS_DIR "/etc"
#define CONF_SVC_PATH_BUF_SIZE 528

/* Reader options: each bit admits one group of keys besides LANGUAGE,
 * CHAR_CODE, IPV6_ZID_FLAG and IPV6_ZID, which every reading honours. */
#define CONF_OPT_NONE 0x000u
#define CONF_OPT_WPI 0x001u    /* the call interface's keys and the services */
#define CONF_OPT_OCI 0x002u    /* the OCI-compatible layer's keys */
#define CONF_OPT_WCI 0x004u    /* the WCI layer's keys */
#define CONF_OPT_TOOL 0x008u   /* DUMMY, DIRECT, DUMP_CONN_STR, DUMP_PASSWORD, WALLET_LOCATION */
#define CONF_OPT_WPC 0x010u    /* WPC_TRACE */
#define CONF_OPT_CIPHER 0x020u /* CIPHER_PATH */
#define CONF_OPT_AUTO_LOGIN 0x040u /* AUTO_LOGIN */
#define CONF_OPT_XA 0x080u         /* XA_TRACE */
#define CONF_OPT_LOGMNR 0x100u     /* LOGMNR_TRACE */
/* With none of these bits the reading keeps no services and ends at the first
 * section line. */
#define CONF_OPT_SERVICES 0x00Fu

/* Unset values of the record's fields. */
/* What a reading or a setter answers when memory ran short and a value, a
 * service or a section's record was lost: the record then holds only what
 * could be kept, and is not the file's whole content. */
#define CONF_E_NO_MEMORY (-1)

#define CONF_UNSET_FLAG 2          /* on/off switches */
#define CONF_UNSET_NUM (-1)        /* numbers */
#define CONF_UNSET_CODE 2147483647 /* language and code page */
#define CONF_UNSET_TZ 0x7FFF       /* time zone */

/* Limits of the file's texts, in bytes without the terminator. */
#define CONF_NAME_MAX_LEN 4096  /* a key, a service name, a section name */
#define CONF_NUMBER_MAX_LEN 64  /* a number without the blanks around it */
#define CONF_ZID_MAX_LEN 128    /* IPV6_ZID */
#define CONF_CRYPTO_MAX_LEN 128 /* SHAKE_CRYPTO */
#define CONF_PATH_MAX_LEN 256   /* certificates, directories, trace files */
#define CONF_REMAP_MAX_LEN 128  /* each text of a remap entry */
/* The reconnect-error array grows by this many entries at a time. */
#define CONF_RECONNECT_ERRORS_STEP 10

/* Per-service values: the record of one section, and the global defaults
 * inside the record of the whole file. */
typedef struct conf_svc_conf {
    int16_t time_zone;                             /* TIME_ZONE, minutes -779 to 840 */
    int32_t language;                              /* LANGUAGE: 0 CN, 1 EN, 2 CNT_HK */
    int32_t char_code;                             /* CHAR_CODE: a pg_encoding id */
    int32_t compress_msg;                          /* COMPRESS_MSG */
    int32_t login_encrypt;                         /* LOGIN_ENCRYPT */
    int32_t enable_rs_cache;                       /* ENABLE_RS_CACHE */
    int32_t rs_cache_size;                         /* RS_CACHE_SIZE, 1 to 65535 */
    int32_t rs_refresh_freq;                       /* RS_REFRESH_FREQ, 0 to 10000 */
    int16_t login_mode;                            /* LOGIN_MODE, LOGIN_PRIMARY: 0 to 4 */
    int32_t ep_selection;                          /* EP_SELECTION, EP_SELECTOR (u32 bits) */
    int32_t auto_reconnect;                        /* AUTO_RECONNECT */
    int64_t switch_time;                           /* SWITCH_TIME, SWITCH_TIMES */
    int64_t switch_interval;                       /* SWITCH_INTERVAL */
    int32_t dec2doub;                              /* DEC2DOUB */
    int32_t char_chk;                              /* CHAR_CHK */
    int32_t rw_separate;                           /* RW_SEPARATE: 0, 1 or 4 */
    int32_t rw_percent;                            /* RW_PERCENT, 0 to 100 */
    int32_t protocol_type;                         /* PROTOCOL_TYPE: 0 TCP, 1 UDP, 2 IPC, 3 RDMA */
    int32_t udp_mode;                              /* UDP_MODE: 1 or 2 */
    int32_t udp_trace_mode;                        /* UDP_TRACE_MODE */
    int32_t ipv6_zid_flag;                         /* IPV6_ZID_FLAG */
    char ipv6_zid[CONF_ZID_MAX_LEN + 1];           /* IPV6_ZID */
    int32_t connect_timeout;                       /* CONNECT_TIMEOUT (u32 bits) */
    char *key_words;                               /* KEYWORDS, KEY_WORDS, PRIMARY_KEY */
    char login_certificate[CONF_PATH_MAX_LEN + 1]; /* LOGIN_CERTIFICATE */
    char shake_crypto[CONF_CRYPTO_MAX_LEN + 1];    /* SHAKE_CRYPTO */
    int32_t login_wsc_ctrl;                        /* LOGIN_WSC_CTRL */
    int32_t tcp_ack_timeout;                       /* TCP_ACK_TIMEOUT, 0 to 100 */
    int32_t prepare_optimize;                      /* PREPARE_OPTIMIZE */
    int32_t *reconnect_errors;                     /* RECONNECTERRORS: distinct codes below 0 */
    uint32_t reconnect_error_count;
    int32_t varchar_maxsz_desc;    /* VARCHAR_MAXSZ_DESC, 1 to 32767 */
    int32_t c2p_rebuild_mode;      /* C2P_REBUILD_MODE */
    int32_t msg_validate;          /* MSG_VALIDATE */
    int32_t ukey_login;            /* UKEY_LOGIN */
    int32_t oci_mode;              /* OCI_MODE, WCI_MODE: 0 to 3 */
    int32_t batch_errors_adaptive; /* BATCH_ERRORS_ADAPTIVE */
} conf_svc_conf;

/* One service: its name and address list live in the node's allocation. */
typedef struct conf_svc_node {
    char *name;
    char *addr_list;     /* the defining value, trimmed */
    conf_svc_conf *conf; /* its section's values, or null */
    struct conf_svc_node *prev;
    struct conf_svc_node *next;
} conf_svc_node;

typedef struct conf_svc_list {
    uint32_t count;
    conf_svc_node *head;
    conf_svc_node *tail;
} conf_svc_list;

/* One entry of ADDRESS_REMAP or USER_REMAP; entries are told apart by their
 * first text, without regard to case. */
typedef struct conf_remap_node {
    char first[CONF_REMAP_MAX_LEN + 1];
    char second[CONF_REMAP_MAX_LEN + 1];
    struct conf_remap_node *prev;
    struct conf_remap_node *next;
} conf_remap_node;

typedef struct conf_remap_list {
    uint32_t count;
    conf_remap_node *head;
    conf_remap_node *tail;
} conf_remap_list;

/* The record of one reading of the whole file. */
typedef struct conf_global_conf {
    conf_svc_conf svc;                            /* per-service keys at the top of the file */
    char *trace_path;                             /* WPI_TRACE */
    int32_t use_con_pool;                         /* USE_CON_POOL */
    int32_t con_cache_size;                       /* CON_CACHE_SIZE (u32 bits) */
    int32_t udp_max_idle;                         /* UDP_MAX_IDLE, 5 to 60 */
    int32_t udp_btu_count;                        /* UDP_BTU_COUNT, 4 to 32 */
    char *ssl_config;                             /* SSL_CONFIG */
    char wallet_location[CONF_PATH_MAX_LEN + 1];  /* WALLET_LOCATION */
    conf_remap_list address_remap;                /* ADDRESS_REMAP */
    conf_remap_list user_remap;                   /* USER_REMAP */
    int32_t wpi_tcp_detect;                       /* WPI_TCP_DETECT */
    int32_t fnum2char_mode;                       /* FNUM2CHAR_MODE: 0, 1 or 2 */
    int32_t detect_timeout;                       /* DETECT_TIMEOUT (u32 bits) */
    char libssl_load_path[CONF_PATH_MAX_LEN + 1]; /* LIBSSL_LOAD_PATH */
    char *layer_trace;                            /* OCI_TRACE, WCI_TRACE */
    char *layer_err_map;                          /* OCI_ERR_MAP, WCI_ERR_MAP */
    int32_t layer_errcode_mode;                   /* OCI_ERRCODE_MODE, WCI_ERRCODE_MODE */
    int32_t layer_errmsg_mode;                    /* OCI_ERRMSG_MODE, WCI_ERRMSG_MODE */
    int32_t layer_version;                        /* OCI_VERSION, WCI_VERSION */
    int32_t dummy;                                /* DUMMY: Y 1, N 0 */
    int32_t direct;                               /* DIRECT: Y 1, N 0 */
    char *dump_conn_str;                          /* DUMP_CONN_STR */
    char *dump_password;                          /* DUMP_PASSWORD */
    char *wpc_trace;                              /* WPC_TRACE */
    char *cipher_path;                            /* CIPHER_PATH */
    char *auto_login;                             /* AUTO_LOGIN */
    int32_t xa_trace;                             /* XA_TRACE */
    char *logmnr_trace;                           /* LOGMNR_TRACE */
    conf_svc_list services;                       /* every key that is not a known key */
} conf_global_conf;

/* ---- Finding and reading the file -------------------------------------- */

/* The file's path in buf (CONF_SVC_PATH_BUF_SIZE bytes): in the directory of
 * WV_SVC_PATH when that holds the file, else in /etc; null when neither. */
WV_EXPORT char *conf_get_wvsvc_path(char *buf);
/* Modification time in seconds, 0 when the file cannot be examined. */
WV_EXPORT int64_t conf_get_wvsvc_mtime(const char *path);
/* 1 and the new time stored in *mtime when the file's time differs from it. */
WV_EXPORT int32_t conf_svc_node_need_refresh(const char *path, int64_t *mtime);

/* Readings. Each initialises conf first and answers 1 when a file was read,
 * 0 when none could be (conf then stays initialised), CONF_E_NO_MEMORY when
 * memory ran short during the reading (conf holds what could be kept, and
 * must not be taken for the file's content). */
WV_EXPORT int32_t conf_get_global_conf_value(uint32_t options, conf_global_conf *conf);
/* Also gives the path (empty when none; CONF_SVC_PATH_BUF_SIZE bytes) and the
 * modification time (0 when none). */
WV_EXPORT int32_t conf_get_global_conf_value2(uint32_t options, conf_global_conf *conf, char *path,
                                              int64_t *mtime);
WV_EXPORT int32_t conf_get_global_conf_value_with_path(uint32_t options, const char *path,
                                                       conf_global_conf *conf);

/* ---- Records ------------------------------------------------------------ */

WV_EXPORT void conf_init_global_conf(conf_global_conf *conf);
WV_EXPORT void conf_init_svc_conf(conf_svc_conf *svc);
WV_EXPORT void conf_destroy_global_conf(conf_global_conf *conf);
/* Frees the keyword text and the reconnect-error array, and the record itself
 * when free_record is not 0. */
WV_EXPORT void conf_destory_svc_conf(conf_svc_conf *svc, int32_t free_record);

/* ---- Services ----------------------------------------------------------- */

WV_EXPORT conf_svc_node *conf_get_svc_node(const conf_svc_list *list, const char *name);
/* Defines a service at the list's tail, replacing one of the same name; the
 * new node, or null when memory is short (the list is then unchanged). */
WV_EXPORT conf_svc_node *conf_add_svc_node(conf_svc_list *list, const char *name,
                                           const char *addr_list, uint32_t length);
/* A node without a value record; addr_list is length bytes. */
WV_EXPORT conf_svc_node *conf_svc_node_create(const char *name, const char *addr_list,
                                              uint32_t length);
WV_EXPORT void conf_svc_node_free(conf_svc_node *node);
/* Frees every node of the list and empties it. */
WV_EXPORT void conf_svc_list_free(conf_svc_list *list);
/* Frees every entry of the list and empties it. */
WV_EXPORT void conf_remap_list_free(conf_remap_list *list);
WV_EXPORT conf_remap_node *conf_get_remap_node(const conf_remap_list *list, const char *first);

/* ---- Keys --------------------------------------------------------------- */

/* 1 a key of the key table, 0 a key of other clients that is ignored, 2 any
 * other text (a service name); an empty or null key gives 2. */
WV_EXPORT int32_t conf_is_preset_item_name(const char *key);
/* 1 for a key other clients of the product use and this reader ignores. */
WV_EXPORT int32_t conf_is_unsupport_preset_item_name(const char *key);
/* Offer a key and its value to the per-service record; 1 when the key is a
 * per-service key honoured under the options (whether or not the value was
 * accepted), else 0; CONF_E_NO_MEMORY when the value was lost for want of
 * memory. */
WV_EXPORT int32_t conf_set_svc_value(conf_svc_conf *svc, uint32_t options, const char *key,
                                     const char *value);
/* The same for the top of the file: per-service keys into conf->svc, then the
 * global-only keys. */
WV_EXPORT int32_t conf_set_global_value(conf_global_conf *conf, uint32_t options, const char *key,
                                        const char *value);

/* ---- Grammar ------------------------------------------------------------ */

/* Copies first..last (inclusive) without surrounding blanks and tabs into dst
 * (max + 1 bytes): 1 done, 2 nothing left (dst empty), 0 longer than max (dst
 * untouched). */
WV_EXPORT int32_t conf_trim_str(const char *first, const char *last, uint32_t max, char *dst);
/* A decimal integer within blanks and tabs: 1 and *out, or 0. */
WV_EXPORT int32_t conf_str2int64(const char *text, uint32_t length, int64_t *out);
/* The next line of text[0..size) from *pos: 1 with its start and length (line
 * end excluded) and *pos behind it, 0 at the end. */
WV_EXPORT int32_t conf_read_line(const char *text, uint32_t size, uint32_t *pos,
                                 uint32_t *line_start, uint32_t *line_len);
/* 1 for a comment or a line of blanks and tabs only. */
WV_EXPORT int32_t conf_is_empty_line(const char *line, uint32_t len);
/* 1 for a section line "[name]"; the name as it stands (length 0 when it is
 * too long or holds a zero byte). */
WV_EXPORT int32_t conf_is_svc_name(const char *line, uint32_t len, const char **name,
                                   uint32_t *name_len);
/* 1 for a line KEY=(VALUE): the key and the value are terminated inside the
 * line, which is changed. 0 for a line to skip. */
WV_EXPORT int32_t conf_decode_line(char *line, uint32_t len, char **key, char **value);
/* Reads the sections of text[0..size), which begins at a section line, into
 * conf's services (the text is changed): 1, or CONF_E_NO_MEMORY when a
 * service, a section's record or one of its values was lost. */
WV_EXPORT int32_t conf_get_svc_conf_value(uint32_t options, conf_global_conf *conf, char *text,
                                          uint32_t size);

WV_END_DECLS

#endif /* WV_SVC_CONF_H */
