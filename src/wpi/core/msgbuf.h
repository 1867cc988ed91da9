// The message header every request and reply starts with, the command codes
// of requests, and the buffer a request is built in and its reply read from.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wv/wv_base.h"

// ---- Header -----------------------------------------------------------------

#define MSG_HDR_LEN 64
#define MSG_HDR_STMT_ID 0   // i32
#define MSG_HDR_CMD 4       // i16: command code / reply code
#define MSG_HDR_LEN_FIELD 6 // i32: body length
#define MSG_HDR_RET_CODE 10 // i32
#define MSG_HDR_SVR_MODE 14 // i16
#define MSG_HDR_NOTE_OFF 16 // u16
#define MSG_HDR_CPR_FLAG 18 // u8, the transport's
#define MSG_HDR_CHECK 19    // u8, the transport's
#define MSG_HDR_CMD_FIELDS 20

// Reply codes the client examines.
#define MSG_REPLY_STARTUP_OK 228
#define MSG_REPLY_STARTUP_REFUSED 187
#define MSG_REPLY_RADIUS 167
#define MSG_REPLY_LOGIN_OK 163
#define MSG_REPLY_NOTICE 269

// ---- Command codes ------------------------------------------------------------

enum msg_cmd : int16_t {
    CMD_LOGIN = 1,
    CMD_LOGOUT = 2,
    CMD_STMT_ALLOCATE = 3,
    CMD_STMT_FREE = 4,
    CMD_PREPARE = 5,
    CMD_EXECUTE = 6,
    CMD_FETCH = 7,
    CMD_COMMIT = 8,
    CMD_ROLLBACK = 9,
    CMD_CANCLE = 11,
    CMD_POSITION = 12,
    CMD_EXECUTE2 = 13,
    CMD_PUT_DATA = 14,
    CMD_GET_DATA = 15,
    CMD_CLOSE_STMT = 17,
    CMD_CURSOR_PREPARE = 19,
    CMD_CURSOR_EXECUTE = 20,
    CMD_EXPLAIN = 21,
    CMD_CHECK_TAB_FAST_INS = 23,
    CMD_GET_DATA_ARR = 24,
    CMD_CHANGE_PWD_CRYPTO = 25,
    CMD_PUT_DATA2 = 26,
    CMD_CURSOR_SET_NAME = 27,
    CMD_GET_ROW_NUM = 28,
    CMD_GET_LOB_LEN = 29,
    CMD_SET_LOB_DATA = 30,
    CMD_LOB_TRUNCATE = 31,
    CMD_GET_LOB_DATA = 32,
    CMD_MORE_RESULT = 44,
    CMD_EXEC_RETURN_AUTO_VALUE = 45,
    CMD_BCP_SET = 47,
    CMD_BCP_INSERT = 48,
    CMD_BCP_CLR = 49,
    CMD_SET_ISO_LEVEL = 52,
    CMD_FLDR_GET_TABLE_INFO = 53,
    CMD_FLDR_INSERT = 55,
    CMD_FLDR_CLR = 56,
    CMD_FREE_LOB_DATA = 57,
    CMD_XA = 60,
    CMD_FLDR_SEND_LOB = 62,
    CMD_FLDR_SEND_LOB2 = 63,
    CMD_FLDR_INTERVAL = 64,
    CMD_REMOTE_IO = 65,
    CMD_IS_ALIVE = 70,
    CMD_TABLE_TS = 71,
    CMD_FLD_ENC_KEY = 80,
    CMD_BUILD_PLAN = 90,
    CMD_PREPARE_EXEC = 91,
    CMD_PRE_COMMIT = 92,
    CMD_PREPARE_EXEC32 = 93,
    CMD_FLDR_SET2 = 111,
    CMD_FLDR_GET_TABLE_MPP_INFO = 112,
    CMD_FLDR_REFRESH_IDENT = 113,
    CMD_MPP_EP_INFO_GET = 114,
    CMD_WCP_SET_CONN_ATTR = 115,
    CMD_WCP_GET_SVR_ATTR = 116,
    CMD_FLDR_SET_HUGE_SUB = 118,
    CMD_FLDR_INS_HUGE_SUB = 119,
    CMD_FLDR_COL_INFO = 120,
    CMD_FLDR_COL_FUNC_INFO = 121,
    CMD_FLDR_GET_INDEX_INFO = 122,
    CMD_FLDR_RESET_INDEX_INFO = 123,
    CMD_FLDR_NULL_SET = 124,
    CMD_FLDR_NULL_SET_HUGE = 125,
    CMD_SET_SUBSCRIBE_LOG = 130,
    CMD_CLEAR_SUBSCRIBE = 131,
    CMD_GET_SUBSCRIBE_ORDERLY = 132,
    CMD_GET_SUBSCRIBE_SINGLELY = 133,
    CMD_STARTUP = 200,
    CMD_DBLINK_TAB_DESC = 462,
    CMD_DBLINK_PROC_DESC = 463,
};

// ---- Message buffer -------------------------------------------------------------

#define MSGBUF_INLINE_SIZE 32768
#define MSGBUF_SEG_SIZE 65536
// The most a request may hold, header included.
#define MSGBUF_MAX_WRITTEN 536870784u
// The most a kept receive area may hold (see msgbuf_reserve_reply).
#define MSGBUF_RECV_KEEP 262144u
#define MSGBUF_KIND_CON 1
#define MSGBUF_KIND_OTHER 2

struct wpi_stmt;

struct msgbuf_seg {
    uint8_t *data;
    uint32_t capacity;
    uint32_t used;
    msgbuf_seg *next;
};

struct msgbuf {
    uint16_t kind;
    int32_t svr_sel; // -1 not chosen yet, 0 primary, 1 the other server of a pair
    uint64_t generation;
    wpi_stmt *stmt;
    uint32_t written;
    uint32_t capacity;
    msgbuf_seg *cur_seg;
    // Sticky: 0, or the code the round trip refuses the request with
    // (WPI_ERR_OUT_OF_MEMORY a segment could not be had, WPI_ERR_MSG_TOO_LONG the request grew too
    // long). Once set, writes do nothing until the next reset.
    int32_t fault;
    uint8_t send_inline[MSGBUF_INLINE_SIZE];
    uint8_t recv_inline[MSGBUF_INLINE_SIZE];
    msgbuf_seg first_seg;
    uint8_t *reply; // recv_inline, recv_area or a heap buffer of the module's memory
    uint32_t reply_len;
    // A receive area larger than the inline one, asked for by requests whose
    // replies are known to be large; kept until the tail is freed, so that
    // such replies land in it directly, piece after piece.
    uint8_t *recv_area;
    uint32_t recv_cap;
    const uint8_t *side_data;
    uint32_t side_len;
    msgbuf *next;
    msgbuf *prev;
};

void msgbuf_init(msgbuf *buf, uint16_t kind);
void msgbuf_reset(msgbuf *buf);
void msgbuf_free_tail(msgbuf *buf);
void msgbuf_set_stmt(msgbuf *buf, wpi_stmt *stmt);
void msgbuf_set_ncmd(msgbuf *buf, int16_t code);
void msgbuf_set_nlen(msgbuf *buf);
void msgbuf_write_1byte(msgbuf *buf, uint8_t value);
void msgbuf_write_2bytes(msgbuf *buf, uint16_t value);
void msgbuf_write_4bytes(msgbuf *buf, uint32_t value);
void msgbuf_write_8bytes(msgbuf *buf, uint64_t value);
void msgbuf_write(msgbuf *buf, const void *bytes, uint32_t n);
void msgbuf_write_lob_len(msgbuf *buf, uint64_t length, uint8_t wide);
int32_t msgbuf_switch_comm_svr(msgbuf *buf);
// Moves to the next segment of the chain, growing it when there is none;
// false (and the sticky mark) when a segment cannot be had.
bool msgbuf_get_new(msgbuf *buf);

// Whether a chained segment holds request bytes (the send must join them).
bool msgbuf_has_chained_data(const msgbuf *buf);
// Copies the request as sent (the used bytes of every segment in order) to
// out, which holds at least `written` bytes.
void msgbuf_copy_out(const msgbuf *buf, uint8_t *out);
// Adopts a heap reply of the module's memory; the buffer frees it.
void msgbuf_set_heap_reply(msgbuf *buf, uint8_t *reply, uint32_t len);
// Makes the receive area hold a reply of up to len bytes (at most
// MSGBUF_RECV_KEEP), so that the transport reads it in place instead of into
// a block of its own that is then copied. false when memory fails or len is
// above the limit: such a reply is received as before.
bool msgbuf_reserve_reply(msgbuf *buf, uint32_t len);
// Where the next reply is received: the kept area when there is one, else
// the inline one.
uint8_t *msgbuf_recv_room(msgbuf *buf, uint32_t *cap);

// A request that is only a header: commands 2, 4, 8, 9, 17, 21, 23, 70.
void wpi_req_nsimple(msgbuf *buf, int16_t code, wpi_stmt *stmt);
