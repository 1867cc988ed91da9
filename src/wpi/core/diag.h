// The diagnostic area that every handle of the call interface embeds, its
// records, and the reading of both on behalf of the exported calls.
#pragma once

#include <stdint.h>

#include "wv/os_mutex.h"
#include "wv/wv_base.h"

WV_BEGIN_DECLS

#define WPI_DIAG_TEXT_INLINE 256
#define WPI_DIAG_BLOCK_RECS 3
#define WPI_ROWID_SIZE 12
// The status text of a connection's server is at most this long.
#define WPI_SVR_STAT_TEXT_SIZE 1024

// One record. An empty record has code 70000, an empty text_buf, text at
// text_buf, column -1 and row -1. A text elsewhere is a heap copy the record
// owns. code_page is the code page the text is in: a reader that cuts it
// cuts between characters.
typedef struct wpi_diag_rec {
    int32_t code;
    char text_buf[WPI_DIAG_TEXT_INLINE + 1];
    char *text;
    int32_t column;
    int64_t row;
    int32_t code_page;
} wpi_diag_rec;

// Three further records and the link to the next block.
typedef struct wpi_diag_block {
    wpi_diag_rec recs[WPI_DIAG_BLOCK_RECS];
    struct wpi_diag_block *next;
} wpi_diag_block;

typedef struct wpi_diag {
    void *owner;          // the handle that embeds the area
    uint16_t handle_kind; // 1 environment ... 8 BFILE
    int32_t capacity;     // 1, 4, 7, ...
    int32_t rec_count;
    int64_t row_count;      // -99 before any execution
    uint16_t func_code;     // dynamic function code of the last statement
    uint16_t cur_func_code; // of the current result of a multi-result statement
    char *print_info;       // heap text or null
    char *explain;          // heap text or null
    uint8_t rowid[WPI_ROWID_SIZE];
    int32_t exec_id; // -1 when none
    wpi_diag_rec first_rec;
    wpi_diag_block *blocks;
    // The owning connection's or environment's mutex (its creator sets it with
    // wpi_diag_set_lock); appending and clearing run under it. Null for the
    // areas of handles that one thread uses at a time.
    os_mutex2 *lock;
} wpi_diag;

void wpi_init_diag(wpi_diag *area, uint16_t handle_kind, void *owner);
void wpi_diag_set_lock(wpi_diag *area, os_mutex2 *lock);
void wpi_deinit_diag(wpi_diag *area);
void wpi_diag_clear(wpi_diag *area);
// Appends a record; a null text takes the code's message in the language and
// local code page (an empty text for a code without a row). A failed
// allocation drops the record; callers never learn of it.
void wpi_diag_add_rec(wpi_diag *area, int32_t code, int32_t column, int64_t row, const char *text,
                      int32_t language, int32_t local_code);
void wpi_init_diag_rec(wpi_diag_rec *rec);
void wpi_deinit_diag_rec(wpi_diag_rec *rec);
// Appends a block of three empty records; WPI_ERR_OUT_OF_MEMORY when memory runs out, else
// 70000.
int32_t wpi_inc_diag_arr(int32_t *capacity, wpi_diag_block **blocks);
// Record n (from 1), or null when the chain ends before it; rec_count is not
// looked at.
wpi_diag_rec *wpi_get_diag_nth_rec(wpi_diag *area, int32_t n);
void wpi_copy_diag_info(wpi_diag *source, wpi_diag *target);
uint16_t wpi_sqlret2fcode(uint16_t kind);

// What the readers need of the handle besides its area: a statement's
// affected-row count as computed now, and a connection's server and language.
typedef struct wpi_diag_owner_facts {
    int32_t filled; // 0: the handle's kind gave nothing (ids 3 and 8 answer -1)
    int64_t rows_affected;
    int32_t language;
    int32_t local_code;
    const char *host;
    int32_t port;
    int32_t unix_socket; // 1: the port reads 0
    int32_t svr_mode;    // 1 primary, 2 standby, else normal
    int32_t svr_state;   // 3 mount, 4 open, 5 suspend, else unknown
} wpi_diag_owner_facts;

// The code page of the message tables' texts for a language and a local
// code page: UTF-8 when the local code page is, else the column's own
// (GB18030 for Simplified Chinese, Big5 for Traditional, ASCII for English).
int32_t wpi_diag_text_code_page(int32_t language, int32_t local_code);

// The text of a connection's server status, at most 1,023 bytes and a
// terminator; returns its length.
int64_t wpi_svr_stat_text(const wpi_diag_owner_facts *facts, char *out);

// The readers' logic on an area whose handle has been checked.
int16_t wpi_diag_read_rec(wpi_diag *area, int16_t rec_number, int32_t *native_error,
                          uint8_t *message, int16_t buffer_length, int16_t *text_length);
int16_t wpi_diag_read_field(wpi_diag *area, int16_t handle_type, const wpi_diag_owner_facts *facts,
                            int16_t rec_number, int16_t diag_id, void *value, int64_t buffer_length,
                            int64_t *text_length);

// The handle header: the first 8 bytes of every handle hold the tag of its
// kind (1 to 8).
void hhead_set_magic(void *handle, int32_t kind);
uint8_t hhead_magic_valid(const void *handle, int32_t kind);
void hhead_bzero(void *handle);

// The area of a handle of a kind, with the facts the readers need; null when
// the handle is null, the kind outside 1 to 8, the tag not of that kind, or
// the kind's record not yet reachable here. Each handle kind's record adds
// its case. facts (may be null) is zeroed, then filled where the kind has any.
wpi_diag *wpi_handle_diag(int16_t kind, void *handle, wpi_diag_owner_facts *facts);

WV_END_DECLS
