// What a connection record holds beyond its first fields: the connection's
// own address list, the queue of statements to replay on the other server of
// a read-write pair, the compiled date formats and the conversion context.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_mdl.h"
#include "wv/wvtime_fmt.h"

struct wpi_con;
struct con_svr_info;
struct wpi_key_info;
struct comm_port;
typedef struct mem_heap mem_heap;

// ---- Address list -----------------------------------------------------------

#define WPI_CON_SVC_NAME_SIZE 132
#define WPI_CON_SVC_INLINE 2

// The service name as given to login and its addresses, one failed mark
// each. Two entries live inside the record; a longer list moves entries
// and marks into one heap block.
struct wpi_con_svc {
    char name[WPI_CON_SVC_NAME_SIZE];
    uint32_t count;
    uint32_t capacity;
    svc_addr inline_addrs[WPI_CON_SVC_INLINE];
    svc_addr *addrs;
    uint8_t inline_marks[8];
    uint8_t *marks;
};

void wpi_init_con_svc(wpi_con_svc *svc);
// Frees a heap block and empties the list.
void wpi_reset_con_svc(wpi_con_svc *svc);
// Appends an address (a port of 65535 takes default_port); 0, or WPI_ERR_OUT_OF_MEMORY
// with the list unchanged.
int32_t wpi_con_svc_add(wpi_con_svc *svc, const char *host, uint16_t port, uint16_t default_port);

// ---- Sync tasks ---------------------------------------------------------------

struct sync_tsk {
    uint8_t kind; // 1 is the only kind
    sync_tsk *prev;
    sync_tsk *next;
    uint8_t svr_sel; // 0 the primary, 1 the other server
    uint64_t generation;
    char sql[1]; // zero-terminated, allocated with the task
};

// Replays one task's SQL text on the server it names: 0 or 1 done,
// WPI_SYNC_REFUSED when the server answered and refused it again, anything
// else failed to reach it. The statement code supplies it; a connection has
// none to replay on until then.
constexpr int32_t WPI_SYNC_REFUSED = -2;
typedef int32_t (*wpi_sync_replay_fn)(wpi_con *con, uint8_t svr_sel, uint64_t generation,
                                      const char *sql);

// ---- Compiled date formats ------------------------------------------------------

#define WPI_DTFMT_KIND_DATE 0
#define WPI_DTFMT_KIND_TIME 1
#define WPI_DTFMT_KIND_TIMESTAMP 2
#define WPI_DTFMT_KIND_TIMESTAMP_TZ 3
#define WPI_DTFMT_KIND_TIME_TZ 4
// Record order of texts, holders and context slots.
#define WPI_DTFMT_SLOT_DATE 0
#define WPI_DTFMT_SLOT_TIMESTAMP 1
#define WPI_DTFMT_SLOT_TIME 2
#define WPI_DTFMT_SLOT_TIMESTAMP_TZ 3
#define WPI_DTFMT_SLOT_TIME_TZ 4

struct wpi_dtfmt {
    mem_heap *heap;
    void *mark;
    dfm *format;
};

// One slot of a conversion context: the copy of a compiled format; its nodes
// stay in the connection's heaps, which the shared hold keeps alive.
struct zone_dtfmt_slot {
    uint8_t used;
    dfm format;
};

struct wpi_cnvt_info;

// The conversion context of every value conversion.
struct zone_info {
    zone_dtfmt_slot slots[5];
    char num_chars[3];
    int32_t client_compat;
    const wpi_cnvt_info *cnvt;
    int16_t client_tz;
    int16_t server_tz;
    int32_t local_code;
    void *obj;
    int32_t stmt_id;
    uint8_t chr_trunc;
    uint8_t chr_chk;
    uint8_t nul_term;
    uint8_t space_trunc;
    uint8_t compatible_mode;
    uint8_t num2char_mode;
    uint16_t msg_version;
    int32_t svr_compat_mode;
    int32_t second_word;
    int32_t max_hpno;
    int16_t max_epno;
    int16_t epno_bits;
    int16_t real_bits;
    // The server values come from (-1 none, 0 the primary, 1 the other of
    // a pair): a BFILE, LOB or object handle filled from them reads there.
    int32_t svr_sel;
    // Whether object data held in a BLOB whose description differs may be
    // taken when it can be adjusted (statement attribute 87654).
    uint8_t adjust_obj;
};

// The own formats an application descriptor record may carry.
struct wpi_desc_rec_fmt {
    const dfm *timestamp;
    const dfm *timestamp_tz;
};

// The application's date, time and timestamp structures.
struct wpi_cdate {
    int16_t year;
    uint16_t month;
    uint16_t day;
};
struct wpi_ctime {
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
};
struct wpi_ctimestamp {
    int16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction;
};

// A server type and its scale word, as descriptions carry them.
struct wpi_dtype_info {
    int32_t type;
    int32_t scale;
};

// The longest text a format or fixed layout writes, terminator included.
#define WPI_DT_TEXT_SIZE 256
