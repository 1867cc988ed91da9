/*
 * Control messages between watchers, monitors, group monitors, cluster
 * services and database instances: the 64-byte header, the envelope with its
 * trailer and check byte, the command codes, and the codecs of every payload.
 *
 * A message is one little-endian byte string in a buffer the caller owns; the
 * library builds and reads it and never sends, allocates or locks. Fill
 * functions write into the caller's buffer, which must hold the length the
 * codec states (the *_calc and *_len_calc functions give the room to reserve),
 * and return the bytes written or a negative code: -6124 when a text or count
 * is longer than its field or its reader can take, -2206 for a missing buffer
 * or a negative count. Get functions take the message (or sub-record) and the
 * number of bytes they may read, and the capacity of every caller array whose
 * size the layout leaves open; a read past either, a negative count or a
 * length above its slot gives -6006 "Invalid message". Outputs given as null
 * are skipped.
 *
 * The check byte of the envelope catches accidents on the way, not forgery or
 * eavesdropping: anybody can build a message that passes it, and the
 * scrambling is no secret. Peers that need more must carry the messages over
 * an authenticated channel.
 *
 * Texts: text(n) fields are cut to n bytes and zero-padded; readers return
 * them with a terminator in a slot of n+1 bytes. Texts of a 16-bit length
 * whose layout gives them no limit travel as nmsg_text: on fill, ptr and len
 * say what to send (null ptr sends nothing); on get, ptr points into the
 * message (no terminator) and stays valid while the message does.
 */
#ifndef WV_CTL_MSG_H
#define WV_CTL_MSG_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define NMSG_UDP_HDR_LEN 64
#define NMSG_NAME_SLOT 17 /* a 16-byte name and its terminator */
#define NMSG_BLOCK_LEN 64 /* the envelope's block */
#define NMSG_ERR_TEXT_SLOT 2049
#define NMSG_SQL_TEXT_SLOT 513
#define NMSG_RECOV_TEXT_SLOT 513
#define NMSG_WSC_INFO_MAX 37 /* the largest cluster-service record */
#define NMSG_WSC_TEXT_SLOT 32
#define NMSG_PWSC_TEXT_SLOT 256
#define NMSG_ARCH_MEMBER_MAX 16
#define NMSG_ARCH_ARR_MAX 8
#define RAPPLY_STAT_LIST_MAX 320

/* Offsets of the header fields. */
#define NMSG_HDR_OFF_LEN 0
#define NMSG_HDR_OFF_CHECK 4
#define NMSG_HDR_OFF_CMD 5
#define NMSG_HDR_OFF_SENDER_VALUE 7
#define NMSG_HDR_OFF_SENDER_NAME 11
#define NMSG_HDR_OFF_ENV_VALUE 27
#define NMSG_HDR_OFF_TRAILER 31
#define NMSG_HDR_OFF_VERSION 33

/* Command codes (nmsg_udp_cmd). */
enum nmsg_udp_cmd {
    NMSG_DW_DEF = 0,
    NMSG_DW_SQL_EXEC = 1,
    NMSG_DW_SWITCHOVER = 3,
    NMSG_DW_MON_CLEAR = 4,
    NMSG_DW_TAKEOVER = 5,
    NMSG_DW_OPEN_SINGLE = 6,
    NMSG_DW_OPEN_FORCE = 8,
    NMSG_DW_INST_STARTUP = 9,
    NMSG_DW_INST_SHUTDOWN = 10,
    NMSG_DW_SHUTDOWN_SINGLE = 11,
    NMSG_DW_STARTUP_SINGLE = 12,
    NMSG_DW_LOGIN_CHECK = 13,
    NMSG_DW_CLEAR = 14,
    NMSG_DW_LOC_LAST_LOG_BUF = 40,
    NMSG_DW_CHK_OPEN_FORCE = 41,
    NMSG_DW_INST_INFO = 45,
    NMSG_DWM_RES_CONFIRM = 46,
    NMSG_DW2_SVR_BROADCAST = 47,
    NMSG_DW2_SVR_INFO = 48,
    NMSG_DWM_CRASH_RECV_RES_CONFIRM = 49,
    NMSG_DW_CHG_MPPCTL_UPDATE_STAT = 73,
    NMSG_MDW_CHG_MARCH = 100,
    NMSG_MDW_MPPCTL_UPDATE = 102,
    NMSG_MDW_LAST_LOG_BUF = 103,
    NMSG_MDW_RECOVER = 104,
    NMSG_MDW_CHECK = 105,
    NMSG_DW2_TCP_STARTUP = 200,
    NMSG_DW2_MON_STARTUP = 201,
    NMSG_DW2_STATUS_SWITCH = 202,
    NMSG_DW2_SET_PARA = 203,
    NMSG_DW2_MON_SETMID = 204,
    NMSG_DW2_SET_RECOVER_TIME = 205,
    NMSG_DW2_SET_ARCH_INVALID = 206,
    NMSG_DW2_CHANGE_ARCH_STATUS = 207,
    NMSG_DW2_DETACH_INST = 208,
    NMSG_DW2_ATTACH_INST = 209,
    NMSG_DW2_ARCH_SEND_PLL = 210,
    NMSG_DW2_TCP_STARTUP2 = 211,
    NMSG_DW2_MON_STARTUP2 = 212,
    NMSG_DW2_KILL_INSTANCE = 213,
    NMSG_DW2_FO_ARCH_INVALID = 214,
    NMSG_DW2_SEND_INFO_CLEAR = 215,
    NMSG_DW2_RAPPLY_STAT_CLEAR = 216,
    NMSG_DW2_SET_DW_STAT = 217,
    NMSG_DW2_MON_HEART_BEAT = 218,
    NMSG_CSS_MON_HEART_BEAT = 219,
    NMSG_SET_CSS_AUTO_FLAG = 220,
    NMSG_DW2_CHG_MON_EXEC_STATUS = 224,
    NMSG_DW2_CHECK_SUSPEND = 225
};

/* A text of a 16-bit length without a limit of its own (see above). */
typedef struct nmsg_text {
    const char *ptr;
    uint32_t len;
} nmsg_text;

/* ---- Header, envelope, command names, reply error text ---- */

/* Zeroes bytes 0-63, writes cmd, sender_value and up to 16 bytes of
   sender_name (null: left zero); returns 64. msg_len is not set. */
WV_EXPORT int32_t nmsg_udp_fill_msg_header(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                           const char *sender_name);
/* name: NMSG_NAME_SLOT bytes. 0, or -6006 when msg_len is below 64. */
WV_EXPORT int32_t nmsg_udp_get_msg_header(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                          int32_t *sender_value, char *name, int32_t *env_value,
                                          uint16_t *trailer_off);
WV_EXPORT void nmsg_udp_set_len(uint8_t *msg, int32_t len);
/* The stored msg_len, or -6006 when fewer than 4 bytes are given or it is
   negative. */
WV_EXPORT int32_t nmsg_udp_get_len(const uint8_t *msg, uint32_t msg_len);
/* Finishes a message whose header and body up to trailer_off are written:
   trailer, msg_len, check byte, scrambling. block: 64 bytes or null; a null
   string is sent as length 0. Returns the total length; -6124 when
   trailer_off or a length passes 65,535, -2206 when trailer_off is below 64. */
WV_EXPORT int32_t nmsg_udp_envelope(uint8_t *msg, uint32_t trailer_off, int32_t env_value,
                                    const void *str1, const void *str2, uint32_t len1,
                                    uint32_t len2, const uint8_t *block);
/* Undoes the scrambling over the received length in place and checks the
   check byte: 0 when it matches, else -1. A length below 5 or one that is not
   the stored msg_len fails with the bytes untouched. */
WV_EXPORT int32_t nmsg_udp_unenvelope(uint8_t *msg, uint32_t len);
/* The fixed name of a command code; "UNKNOWN" for any other value. */
WV_EXPORT const char *nmsg_udp_get_cmd_str(int32_t code);
/* The fourth string of the error block at body offset 64 into dst
   (NMSG_ERR_TEXT_SLOT bytes), cut to 2,048 bytes and terminated. 0, or -6006
   with dst empty when the block does not lie within reply_len. */
WV_EXPORT int32_t nmsg_resp_get_err_msg(const uint8_t *reply, uint32_t reply_len, char *dst);

/* ---- Server and watcher state ---- */

typedef struct nmsg_svr_info_old {
    uint64_t v1, v2, v3, v4, v5, v6;
    uint8_t v7, v8, v9;
    int32_t v10;
    uint8_t v11;
    int32_t v12;
    uint8_t v13;
    char v14[17];
    int32_t v15;
    char v16[17];
} nmsg_svr_info_old;
/* Old server information (read only); returns 161. */
WV_EXPORT int32_t nmsg_udp_get_svr_info(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                        int32_t *sender_value, char *sender_name,
                                        nmsg_svr_info_old *out);

typedef struct nmsg_svr_info_new {
    uint64_t v1, v2, v3, v4, v5;
    uint8_t v6, v7, v8;
    int32_t v9;
    uint8_t v10, v11, v12;
    int32_t v13;
    char v14[65]; /* text(64) */
    uint8_t v15;
} nmsg_svr_info_new;
/* Always 512 bytes. */
WV_EXPORT int32_t nmsg_udp_fill_svr_info_new(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                             const char *sender_name, const nmsg_svr_info_new *in);
WV_EXPORT int32_t nmsg_udp_get_svr_info_new(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                            int32_t *sender_value, char *sender_name,
                                            nmsg_svr_info_new *out);

/* Server broadcast, 70 bytes. */
WV_EXPORT int32_t nmsg_upd_fill_svr_bro_msg(uint8_t *buf, int32_t sender_value, int16_t cmd,
                                            const char *sender_name, int32_t v1, int16_t v2);

typedef struct nmsg_svr2_item {
    int32_t v1; /* only its low byte travels */
    uint64_t v2;
    int32_t v3;
    uint64_t v4;
    char v5[25];    /* text(24) */
    uint8_t v6[64]; /* block */
    char v7[129];   /* at most 128 bytes */
} nmsg_svr2_item;
typedef struct nmsg_svr2_bro {
    int32_t v1;
    int16_t v2, v3;
    int32_t v4;
    int16_t v5, v6, v7;
    int32_t v8;
    int16_t v9, v10, v11;
    int16_t n1;
    int32_t *list12; /* n1 values */
    int16_t n2;
    nmsg_svr2_item *items; /* n2 items */
    int16_t *list13;       /* n2 values */
    int32_t v14;
    /* Get only: the room of list12 and of items and list13. */
    int32_t list12_cap, items_cap;
} nmsg_svr2_bro;
/* Writes msg_len, not trailer_off (the envelope's business). */
WV_EXPORT int32_t nmsg_upd_fill_svr2_bro_msg(uint8_t *buf, int32_t sender_value, int16_t cmd,
                                             const char *sender_name, const nmsg_svr2_bro *in);
/* Reads the body up to the header's trailer_off, giving an older sender's
   missing tail its defaults; 0 or -6006. */
WV_EXPORT int32_t nmsg_upd_get_svr2_bro_msg(const uint8_t *msg, uint32_t msg_len,
                                            int32_t *sender_value, uint16_t *cmd, char *sender_name,
                                            nmsg_svr2_bro *out);

typedef struct nmsg_watch_global {
    nmsg_text v1;
    uint8_t v2[24];
    uint8_t v3, v4;
    uint64_t v5;
    int32_t v6, v7;
    int16_t v8, v9, v10;
    int32_t v11;
    int16_t v12;
    uint8_t v13, v14;
    nmsg_text v15, v16, v17;
    int32_t v18, v19, v20;
    nmsg_text v21, v22;
    int16_t v23;
} nmsg_watch_global;
/* Returns the total length; msg_len is left to the caller. */
WV_EXPORT int32_t nmsg_udp_fill_watch_global_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                                 const char *sender_name,
                                                 const nmsg_watch_global *in);
WV_EXPORT int32_t nmsg_udp_get_watch_global_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                                int32_t *sender_value, char *sender_name,
                                                nmsg_watch_global *out);

/* Primary global sub-record, 13+L bytes. */
WV_EXPORT int32_t nmsg_udp_fill_primary_global_msg(uint8_t *buf, int32_t v1, nmsg_text v2,
                                                   uint8_t v3, int16_t v4, int16_t v5, int16_t v6);
WV_EXPORT int32_t nmsg_udp_get_primary_global_msg(const uint8_t *rec, uint32_t rec_len, int32_t *v1,
                                                  nmsg_text *v2, uint8_t *v3, int16_t *v4,
                                                  int16_t *v5, int16_t *v6);

typedef struct nmsg_watch_ep {
    nmsg_text v1;
    uint8_t v2, v3, v4;
    int32_t v5;
    uint8_t v6, v7, v8;
    uint64_t v9, v10, v11, v12;
    int32_t v13, v14, v15;
    nmsg_text v16;
} nmsg_watch_ep;
WV_EXPORT int32_t nmsg_udp_fill_watch_ep_msg(uint8_t *buf, const nmsg_watch_ep *in);
WV_EXPORT int32_t nmsg_udp_get_watch_ep_msg(const uint8_t *rec, uint32_t rec_len,
                                            nmsg_watch_ep *out);

typedef struct nmsg_primary_ep {
    nmsg_text v1;
    uint8_t v2, v3, v4, v5;
    uint64_t v6, v7, v8, v9;
} nmsg_primary_ep;
WV_EXPORT int32_t nmsg_udp_fill_primary_ep_msg(uint8_t *buf, const nmsg_primary_ep *in);
WV_EXPORT int32_t nmsg_udp_get_primary_ep_msg(const uint8_t *rec, uint32_t rec_len,
                                              nmsg_primary_ep *out);

/* Cluster-service record, L1+L2+6 bytes, at most 37 (-6124 beyond). The
   get's text slots hold NMSG_WSC_TEXT_SLOT bytes. */
WV_EXPORT int32_t nmsg_udp_fill_wsc_info(uint8_t *buf, uint8_t v1, uint8_t v2, uint8_t v3,
                                         const char *v4, const char *v5, uint8_t v6);
WV_EXPORT int32_t nmsg_udp_get_wsc_info(const uint8_t *rec, uint32_t rec_len, uint8_t *v1,
                                        uint8_t *v2, uint8_t *v3, char *v4, char *v5, uint8_t *v6);
WV_EXPORT int32_t nmsg_udp_wsc_info_len_calc(void);
/* Primary cluster-service record, L+4 bytes; the text at most 255 bytes, its
   slot NMSG_PWSC_TEXT_SLOT bytes. */
WV_EXPORT int32_t nmsg_udp_fill_primary_wsc_info(uint8_t *buf, uint8_t v1, uint8_t v2, uint8_t v3,
                                                 const char *v4);
WV_EXPORT int32_t nmsg_udp_get_primary_wsc_info(const uint8_t *rec, uint32_t rec_len, uint8_t *v1,
                                                uint8_t *v2, uint8_t *v3, char *v4);

/* Detach list: count 255 stands alone; else n names of 16 bytes. */
WV_EXPORT int32_t nmsg_udp_fill_detach_info(uint8_t *buf, int16_t n, const char (*names)[17]);
WV_EXPORT int32_t nmsg_udp_get_detach_info(const uint8_t *rec, uint32_t rec_len, int16_t *n,
                                           char (*names)[17], int32_t names_cap);
WV_EXPORT int32_t nmsg_udp_detach_info_len_calc(int16_t n);

/* Public-key message, 130+L bytes (the name cut to 16). */
WV_EXPORT int32_t nmsg_udp_fill_pub_key_info(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                             const char *sender_name, const char *name,
                                             const uint8_t *key64);
WV_EXPORT int32_t nmsg_udp_get_pub_key_info(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                            int32_t *sender_value, char *sender_name, char *name,
                                            uint8_t *key64);

/* Log-text message, 68+L1+L2 bytes (the name cut to 16). */
WV_EXPORT int32_t nmsg_udp_fill_log_info(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                         const char *sender_name, const char *name, nmsg_text text);
WV_EXPORT int32_t nmsg_udp_get_log_info(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                        int32_t *sender_value, char *sender_name, char *name,
                                        nmsg_text *text);

/* ---- Archive state ---- */

typedef struct nmsg_arch_send_stat {
    uint8_t v1;
    int32_t v2;
    nmsg_text v3;
    int32_t v4;
    uint64_t v5, v6, v7, v8, v9, v10;
    int32_t v11, v12;
    uint64_t v13, v14, v15, v16;
    int32_t v17, v18;
    uint64_t v19, v20, v21, v22, v23;
} nmsg_arch_send_stat;
/* 147+L bytes. */
WV_EXPORT int32_t nmsg_udp_arch_send_info_fill(uint8_t *buf, const nmsg_arch_send_stat *in);
WV_EXPORT int32_t nmsg_udp_arch_send_info_get(const uint8_t *rec, uint32_t rec_len,
                                              nmsg_arch_send_stat *out);

/* A destination as the lists carry it. */
typedef struct nmsg_arch_dest {
    uint8_t n_member; /* at most 16 */
    char member_name[NMSG_ARCH_MEMBER_MAX][17];
    uint8_t member_value[NMSG_ARCH_MEMBER_MAX];
    char name[17];
    uint64_t a;
    uint8_t b;
} nmsg_arch_dest;

/* kinds: one byte a destination of the typed list. */
WV_EXPORT int32_t nmsg_udp_fill_arch_info(uint8_t *buf, int16_t v1, int16_t n1,
                                          const uint8_t *kinds1, const nmsg_arch_dest *dests1,
                                          const nmsg_arch_send_stat *stats1, int16_t n2,
                                          const nmsg_arch_dest *dests2,
                                          const nmsg_arch_send_stat *stats2);
WV_EXPORT int32_t nmsg_udp_get_arch_info(const uint8_t *rec, uint32_t rec_len, int16_t *v1,
                                         int16_t *n1, uint8_t *kinds1, nmsg_arch_dest *dests1,
                                         nmsg_arch_send_stat *stats1, int32_t cap1, int16_t *n2,
                                         nmsg_arch_dest *dests2, nmsg_arch_send_stat *stats2,
                                         int32_t cap2);
WV_EXPORT int32_t nmsg_udp_fill_sync_arch_info(uint8_t *buf, int16_t n, const uint8_t *kinds,
                                               const nmsg_arch_dest *dests,
                                               const nmsg_arch_send_stat *stats);
WV_EXPORT int32_t nmsg_udp_get_sync_arch_info(const uint8_t *rec, uint32_t rec_len, int16_t *n,
                                              uint8_t *kinds, nmsg_arch_dest *dests,
                                              nmsg_arch_send_stat *stats, int32_t cap);
/* pairs: 2*p values, (first, second) after each other; the value and pairs
   are repeated in every entry, and the get keeps the last entry's. */
WV_EXPORT int32_t nmsg_udp_fill_subscb_arch_info(uint8_t *buf, int16_t n,
                                                 const nmsg_arch_dest *dests,
                                                 const nmsg_arch_send_stat *stats, int16_t value,
                                                 int16_t p, const uint64_t *pairs);
WV_EXPORT int32_t nmsg_udp_get_subscb_arch_info(const uint8_t *rec, uint32_t rec_len, int16_t *n,
                                                nmsg_arch_dest *dests, nmsg_arch_send_stat *stats,
                                                int32_t cap, int16_t *value, int16_t *p,
                                                uint64_t *pairs, int32_t pair_cap);
/* Entries: v2, or v3 when v2 is 0 and mode is 1; c and d one byte each. */
WV_EXPORT int32_t nmsg_udp_fill_arch_info_ex(uint8_t *buf, int16_t v1, int16_t v2, int16_t v3,
                                             int32_t mode, const uint8_t *kinds,
                                             const nmsg_arch_dest *dests, const uint8_t *c,
                                             const uint8_t *d);
WV_EXPORT int32_t nmsg_udp_get_arch_info_ex(const uint8_t *rec, uint32_t rec_len, int16_t *v1,
                                            int16_t *v2, int16_t *v3, int32_t mode, uint8_t *kinds,
                                            nmsg_arch_dest *dests, uint8_t *c, uint8_t *d,
                                            int32_t cap);
WV_EXPORT int32_t nmsg_udp_arch_info_len_calc(int32_t a, int32_t b, int32_t c, int32_t d);
WV_EXPORT int32_t nmsg_udp_arch_info_len_calc_ex(int32_t n);

/* Destination-name array (read only): E is read when e is given, F when f
   is; names, e and f: NMSG_ARCH_ARR_MAX slots each. 0 or -6006. */
WV_EXPORT int32_t nmsg_udp_get_arch_arr_info(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                             uint8_t *n, char (*names)[17], uint8_t *e, uint8_t *f);

typedef struct nmsg_last_recov {
    uint64_t v1;
    int32_t v2, v3, v4;
    char text[NMSG_RECOV_TEXT_SLOT];
} nmsg_last_recov;
WV_EXPORT int32_t nmsg_udp_fill_last_recov_info(uint8_t *buf, int16_t n,
                                                const nmsg_last_recov *items);
WV_EXPORT int32_t nmsg_udp_get_last_recov_info(const uint8_t *rec, uint32_t rec_len, int16_t *n,
                                               nmsg_last_recov *items, int32_t cap);

/* Archive-type change; names cut to 16. */
WV_EXPORT int32_t nmsg_udp_fill_chg_march_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                              const char *sender_name, int32_t v1, uint8_t v2,
                                              int32_t v3, int16_t n, const char *const *names);
WV_EXPORT int32_t nmsg_udp_get_chg_march_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                             int32_t *sender_value, char *sender_name, int32_t *v1,
                                             uint8_t *v2, int32_t *v3, int16_t *n,
                                             char (*names)[17], int32_t names_cap);

/* Short archive commands. The send message's name is not cut; its get
   refuses one above 16 bytes. */
WV_EXPORT int32_t nmsg_udp_fill_arch_send_pll_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                                  const char *sender_name, int32_t v1,
                                                  const char *name);
WV_EXPORT int32_t nmsg_udp_get_arch_send_pll_msg(const uint8_t *msg, uint32_t msg_len,
                                                 uint16_t *cmd, int32_t *sender_value,
                                                 char *sender_name, int32_t *v1, char *name);
WV_EXPORT int32_t nmsg_udp_fill_rarch_send_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                               const char *sender_name, int32_t v1, uint64_t v2);
WV_EXPORT int32_t nmsg_udp_fill_hfs_data_send_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                                  const char *sender_name, int32_t v1);

/* ---- Redo-apply progress and statistics ---- */

/* One redo-apply channel, owned by the host. The sample arrays (any may be
   null) are a ring of n filled slots written at pos. */
typedef struct rapply_stat {
    int32_t n;
    char name[17];
    uint8_t flag;
    uint64_t s1, s2, s3, s4, s5;
    int32_t s6;
    uint64_t r1, r2, r3, r4;
    const int32_t *res_i32;
    const uint64_t *res_u64;
    uint64_t r5, r6;
    uint64_t a1, a2, a3, a4;
    int32_t a5;
    const int32_t *apply_i32;
    const uint64_t *apply_u64;
    uint64_t a6, a7;
    int32_t a8;
    uint64_t w1, w2;
    const uint64_t *wait_u64;
    uint64_t w3;
    int32_t pos;
    /* Newest samples, filled only by parsing. */
    int32_t new_res_i32;
    uint64_t new_res_u64;
    uint64_t new_wait;
    int32_t new_apply_i32;
    uint64_t new_apply_u64;
    int32_t k;
    uint64_t list[RAPPLY_STAT_LIST_MAX];
    uint64_t t1, t2;
} rapply_stat;

/* The groups' values with the newest samples, all zero when n is 0. */
WV_EXPORT void rapply_stat_res_time_get(const rapply_stat *st, uint64_t *r1, uint64_t *r2,
                                        uint64_t *r3, uint64_t *r4, int32_t *newest_i32,
                                        uint64_t *newest_u64, uint64_t *r5, uint64_t *r6);
WV_EXPORT void rapply_stat_wait_time_get(const rapply_stat *st, uint64_t *w1, uint64_t *w2,
                                         uint64_t *newest, uint64_t *w3);
WV_EXPORT void rapply_stat_apply_time_get(const rapply_stat *st, uint64_t *a1, uint64_t *a2,
                                          uint64_t *a3, int32_t *a5, uint64_t *a4,
                                          int32_t *newest_i32, uint64_t *newest_u64, uint64_t *a6,
                                          uint64_t *a7, int32_t *a8);
/* list: room for k values (RAPPLY_STAT_LIST_MAX at most). */
WV_EXPORT void rapply_stat_get(const rapply_stat *st, char *name, uint8_t *flag, uint64_t *s1,
                               uint64_t *s2, uint64_t *s3, uint64_t *s4, uint64_t *s5, int32_t *k,
                               uint64_t *list, uint64_t *t1, uint64_t *t2);

/* The apply-statistics record on the wire, in wire order (values 1-35). */
typedef struct nmsg_apply_stat_rec {
    int32_t n;
    uint64_t r1, r2, a1, a2, r3, w1, a3, r4, w2, a4;
    int32_t a5;
    int32_t new_res_i32;
    uint64_t new_res_u64, new_wait, new_apply_u64;
    int32_t new_apply_i32;
    int32_t a8;
    uint64_t r5, r6, w3, a7, a6;
    char name[17];
    uint8_t flag;
    uint64_t s1, s2, s3, s4;
    int32_t s6;
    uint64_t s5;
    int32_t k;
    uint64_t list[RAPPLY_STAT_LIST_MAX];
    uint64_t t1, t2;
} nmsg_apply_stat_rec;
/* Both return 245+8K; the fill refuses K outside 0-320. */
WV_EXPORT int32_t nmsg_udp_apply_stat_fill(uint8_t *buf, const nmsg_apply_stat_rec *in);
WV_EXPORT int32_t nmsg_udp_apply_stat_get(const uint8_t *rec, uint32_t rec_len,
                                          nmsg_apply_stat_rec *out);
WV_EXPORT int32_t nmsg_udp_apply_stat_calc(int32_t k);
WV_EXPORT int32_t nmsg_apply_stat_fill(uint8_t *buf, const rapply_stat *st);
/* i16 count C and C records into out (cap records); the arrays of each are
   null and its newest samples are set. Returns the bytes read. */
WV_EXPORT int32_t nmsg_rapply_stat_parse(const uint8_t *rec, uint32_t rec_len, int16_t *count,
                                         rapply_stat *out, int32_t cap);

/* Redo-apply progress: 10 bytes when m is 0, else 16+16m; m at most 255. */
WV_EXPORT int32_t nmsg_rlog_apply_info_fill(uint8_t *buf, int32_t v1, int32_t v2, int16_t m,
                                            int32_t v3, int16_t v4, const uint64_t *first,
                                            const uint64_t *second);
WV_EXPORT int32_t nmsg_rlog_apply_info_parse(const uint8_t *rec, uint32_t rec_len, int32_t *v1,
                                             int32_t *v2, int16_t *m, int32_t *v3, int16_t *v4,
                                             uint64_t *first, uint64_t *second, int32_t cap);
WV_EXPORT int32_t nmsg_rlog_apply_info_calc(int16_t m);
/* Primary redo-apply progress: 2 bytes when m is 0, else 8+16m. */
WV_EXPORT int32_t nmsg_primary_rlog_apply_info_fill(uint8_t *buf, int16_t m, int32_t v1, int16_t v2,
                                                    const uint64_t *first, const uint64_t *second);
WV_EXPORT int32_t nmsg_primary_rlog_apply_info_parse(const uint8_t *rec, uint32_t rec_len,
                                                     int16_t *m, int32_t *v1, int16_t *v2,
                                                     uint64_t *first, uint64_t *second,
                                                     int32_t cap);
WV_EXPORT int32_t nmsg_primary_rlog_apply_info_calc(int16_t m);

/* ---- Command and monitor messages ---- */

WV_EXPORT int32_t nmsg_udp_fill_inst_shutdown_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                                  const char *sender_name, int32_t v1);
WV_EXPORT int32_t nmsg_udp_get_inst_shutdown_msg(const uint8_t *msg, uint32_t msg_len,
                                                 uint16_t *cmd, int32_t *sender_value,
                                                 char *sender_name, int32_t *v1);
WV_EXPORT int32_t nmsg_udp_fill_chk_login_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                              const char *sender_name, int32_t v1);
WV_EXPORT int32_t nmsg_udp_get_chk_login_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                             int32_t *sender_value, char *sender_name, int32_t *v1);
WV_EXPORT int32_t nmsg_udp_fill_clear_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                          const char *sender_name, int32_t v1, int32_t v2);
WV_EXPORT int32_t nmsg_udp_get_clear_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                         int32_t *sender_value, char *sender_name, int32_t *v1,
                                         int32_t *v2);
WV_EXPORT int32_t nmsg_udp_fill_set_dw_stat_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                                const char *sender_name, int32_t v1, int32_t v2,
                                                int32_t v3);
WV_EXPORT int32_t nmsg_udp_get_dw_stat_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                           int32_t *sender_value, char *sender_name, int32_t *v1,
                                           int32_t *v2, int32_t *v3);
/* The SQL text is sent whole; the get refuses one above 512 bytes (sql:
   NMSG_SQL_TEXT_SLOT bytes) and returns 0. */
WV_EXPORT int32_t nmsg_udp_fill_sql_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                        const char *sender_name, int32_t v1, const char *sql);
WV_EXPORT int32_t nmsg_udp_get_dw_sql_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                          int32_t *sender_value, char *sender_name, int32_t *v1,
                                          char *sql);
/* The caller places d bytes at 70; the get checks that they are there. */
WV_EXPORT int32_t nmsg_udp_fill_mpp_ctl_info(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                             const char *sender_name, int32_t d, int16_t v);
WV_EXPORT int32_t nmsg_udp_get_mpp_ctl_info_len(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                                int32_t *sender_value, char *sender_name,
                                                int32_t *d, int16_t *v);
WV_EXPORT int32_t nmsg_udp_fill_mppctl_update_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                                  const char *sender_name, int32_t v, int32_t d,
                                                  const void *data);
/* data_off: 72, where the d bytes begin. */
WV_EXPORT int32_t nmsg_udp_get_mppctl_update_msg(const uint8_t *msg, uint32_t msg_len,
                                                 uint16_t *cmd, int32_t *sender_value,
                                                 char *sender_name, int32_t *v, int32_t *d,
                                                 int32_t *data_off);

typedef struct nmsg_log_buf_item {
    uint8_t v1;
    uint64_t v2, v3;
} nmsg_log_buf_item;
/* 74+L+17N bytes; the name cut to 16. */
WV_EXPORT int32_t nmsg_udp_mdw_fill_last_log_buf_msg(uint8_t *buf, int16_t cmd,
                                                     int32_t sender_value, const char *sender_name,
                                                     int32_t v1, int16_t v2, const char *name,
                                                     int16_t n, const nmsg_log_buf_item *items);
WV_EXPORT int32_t nmsg_udp_mdw_get_last_log_buf_msg(const uint8_t *msg, uint32_t msg_len,
                                                    uint16_t *cmd, int32_t *sender_value,
                                                    char *sender_name, int32_t *v1, int16_t *v2,
                                                    char *name, int16_t *n,
                                                    nmsg_log_buf_item *items, int32_t cap);

/* Suspend check, 76+L+16M bytes; the name is not cut. pairs: 2*m values.
   The parse sets *status to 0 or -6006; a name above 16 bytes returns 70,
   a message that ends early -6006; else the bytes read. */
WV_EXPORT int32_t nmsg_udp_fill_check_suspend_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                                  const char *sender_name, int32_t v1,
                                                  const char *name, int32_t v2, int16_t m,
                                                  const uint64_t *pairs);
WV_EXPORT int32_t nmsg_udp_parse_check_suspend_msg(const uint8_t *msg, uint32_t msg_len,
                                                   uint16_t *cmd, int32_t *sender_value,
                                                   char *sender_name, int32_t *v1, char *name,
                                                   int32_t *v2, int16_t *m, uint64_t *pairs,
                                                   int32_t pair_cap, int32_t *status);

typedef struct nmsg_mraft_member {
    char name[17];
    int32_t v1, v2, v3;
    char text[65];
    int32_t v4;
} nmsg_mraft_member;
/* Cluster-consensus member list, a sub-record of 13 plus 20+L1+L2 a member. */
WV_EXPORT int32_t nmsg_udp_fill_mraft_info(uint8_t *buf, int32_t n,
                                           const nmsg_mraft_member *members, int32_t t1, int32_t t2,
                                           uint8_t t3);
WV_EXPORT int32_t nmsg_udp_get_mraft_info(const uint8_t *rec, uint32_t rec_len, int32_t *n,
                                          nmsg_mraft_member *members, int32_t cap, int32_t *t1,
                                          int32_t *t2, uint8_t *t3);

/* Monitor confirmation: 128 bytes, msg_len not written, bytes 84-127 left as
   they were. text: NMSG_NAME_SLOT bytes on get. */
WV_EXPORT int32_t nmsg_udp_fill_monitor_confirm_msg(uint8_t *buf, int32_t sender_value, int16_t cmd,
                                                    const char *sender_name, const char *text,
                                                    int32_t v);
WV_EXPORT int32_t nmsg_udp_get_monitor_confirm_msg(const uint8_t *msg, uint32_t msg_len,
                                                   const void *ignored, int32_t *sender_value,
                                                   uint16_t *cmd, char *sender_name,
                                                   int32_t *env_value, char *text, int32_t *v);

/* Group-monitor message, enveloped; block16: 16 bytes or null. The data (d
   bytes) are copied when d is non-zero and data is a non-empty text;
   otherwise 0 is written as their length. */
WV_EXPORT int32_t nmsg_udp_fill_gmon_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                         int32_t v1, int32_t f1, int32_t f2, const uint8_t *block16,
                                         int32_t d, const char *data);
/* Read after the unenvelope. block: NMSG_NAME_SLOT bytes; data copied into
   data (data_cap bytes) when given. 132+D, or 128 without a data output. */
WV_EXPORT int32_t nmsg_udp_get_gmon_msg(const uint8_t *msg, uint32_t msg_len, int32_t *sender_value,
                                        int32_t *v1, uint8_t *f1, uint8_t *f2, char *block,
                                        int32_t *d, char *data, int32_t data_cap);

/* Monitor message, always enveloped. Command 212 sends the version number at
   header offset 33 and the sender's process id in place of v5. */
typedef struct nmsg_monitor_msg {
    /* the trailer */
    nmsg_text str1, str2;
    int16_t block_len; /* 64, or 0 for none (get only; fill: has_block) */
    int32_t has_block;
    uint8_t block[64];
    uint64_t v1;
    int32_t v7;
    uint64_t v8;
    int32_t env_value;
    int32_t sender_value;
    int32_t v2;
    int16_t cmd;
    char sender_name[17];
    char name[17];
    int32_t v3;
    int16_t v4;
    uint64_t v5;
    int16_t v6;
    char text[65];
    nmsg_text status;
    nmsg_text data; /* len is B */
    /* get only */
    uint32_t version_no;
    int32_t data_off;
} nmsg_monitor_msg;
WV_EXPORT int32_t nmsg_udp_fill_monitor_msg(uint8_t *buf, const nmsg_monitor_msg *in);
/* Read after the unenvelope; returns msg_len, or -6006. */
WV_EXPORT int32_t nmsg_udp_get_monitor_msg(const uint8_t *msg, uint32_t msg_len,
                                           nmsg_monitor_msg *out);

WV_END_DECLS

#endif /* WV_CTL_MSG_H */
