// Descriptors: the records that describe a statement's columns and
// parameters (implementation side) and the application's buffers
// (application side), their chained record store, and the copies between
// descriptors.
#pragma once

#include <stdint.h>

#include "wpi/core/conn.h"
#include "wpi/core/diag.h"
#include "wpi/core/wpi_pub.h"
#include "wv/os_mutex.h"

struct wpi_con;
struct wpi_stmt;

// Descriptor kinds.
#define WPI_DESC_IRD 1
#define WPI_DESC_IPD 2
#define WPI_DESC_ARD 3
#define WPI_DESC_APD 4
#define WPI_DESC_EXPLICIT 5

#define WPI_DESC_MAX_COUNT 65535
#define WPI_DESC_NAME_SIZE 129
#define WPI_LOB_INROW_SIZE 32768
// A server type that is not known yet (a parameter before its description).
#define WPI_DTYPE_UNKNOWN 54

// The LOB part of a descriptor record or of a LOB locator.
struct wpi_lob_info {
    uint8_t null_flag;
    uint8_t kind; // 1 in row
    uint8_t inrow[WPI_LOB_INROW_SIZE];
    uint32_t inrow_len;
    uint32_t table_id;
    int16_t col_id;
    uint64_t lob_id;
    uint8_t rowid[WPI_ROWID_SIZE]; // big-endian binary form
    int64_t lob_len;
    uint16_t page_file;
    uint16_t page_group;
    uint32_t page_no;
    uint16_t cur_file;
    uint32_t cur_no;
    uint32_t get_word;
    uint8_t decoded;
    uint8_t end_of_data;
};

// The encryption block of a field-encrypted column or parameter.
struct wpi_fe_block {
    uint32_t key_id;
    char name[132];
};

// The description of a column or parameter as the server gives it: the
// part that an implementation row record and a parameter record share and
// that copies move.
struct wpi_col_desc {
    int16_t unnamed;
    int16_t param_mode; // 0 input, 1 output, 2 input-output
    int16_t nullable;
    dtype_info dtype;
    uint8_t desc_state; // 0 type not known yet, 1 described, 2 flag bit 3
    char name[WPI_DESC_NAME_SIZE];
    char base_name[WPI_DESC_NAME_SIZE];
    char type_name[WPI_DESC_NAME_SIZE];
    char table_name[WPI_DESC_NAME_SIZE];
    char schema_name[WPI_DESC_NAME_SIZE];
    // Kept from the server's record for the column attributes.
    uint16_t attr_word;
    uint16_t value18;
    uint16_t value22;
};

struct ird_rec {
    wpi_col_desc col;
    uint8_t has_lob;
    wpi_lob_info *lob;
    uint8_t fe_flag;
    wpi_fe_block *fe;
    uint8_t auto_incr;
    int16_t updatable;
    int64_t piece_progress; // -2 once everything was returned
};

struct ipd_rec {
    uint8_t described;
    uint8_t fe_param;
    int16_t direction; // 1 input, 2 input-output, 4 output
    wpi_col_desc col;
    uint8_t has_lob;
    wpi_lob_info *lob;
    uint8_t fe_flag;
    wpi_fe_block *fe;
    uint8_t type_follows; // desc_type derives from dtype until the application sets it
    desc_type dtype_fields;
    uint64_t out_progress;
    uint32_t out_rows;
    uint8_t *row_nulls; // one byte per row of the parameter set
    uint32_t row_nulls_cap;
};

// Record 0 of every descriptor.
struct bookmark_rec {
    uint8_t bound;
    void *buffer;
    int64_t buffer_len;
    int64_t *ind;
    int64_t *oct_len;
    int64_t *ret_len;
    int64_t fetch_state;
};

// One growth step of the record store: records never move once made.
struct desc_rec_block {
    uint16_t n;
    void *recs;
    desc_rec_block *next;
};

struct wpi_desc {
    uint64_t tag;
    int32_t kind;
    void *owner; // the statement (kinds 1 to 4) or the connection (kind 5)
    int64_t array_size;
    uint16_t *array_status;
    int64_t *bind_offset;
    int64_t bind_type;
    int64_t ind_bind_type;
    uint16_t count;
    int64_t *rows_processed;
    int64_t *affect_rows;
    wpi_diag diag;
    uint16_t capacity;
    desc_rec_block *first_block;
    desc_rec_block *last_block;
    // Record n's address at [n - 1], so that finding a record costs no walk
    // of the chain; it grows by doubling, apart from the blocks.
    void **rec_index;
    uint32_t index_cap;
    bookmark_rec bookmark;
    // Explicit descriptors only: the statements that use it as ARD or APD.
    os_mutex2 mutex;
    uint32_t n_users;
    wpi_stmt *user_first;
    wpi_stmt *user_last;
    wpi_desc *prev;
    wpi_desc *next;
};

// ---- Life ------------------------------------------------------------------------

void wpi_init_desc(wpi_desc *desc, void *owner, int32_t kind);
void wpi_init_desc_u(wpi_desc *desc, wpi_con *con);
void wpi_deinit_desc(wpi_desc *desc);
void wpi_deinit_desc_u(wpi_desc *desc);
// The connection whose settings the descriptor follows.
wpi_con *wpi_desc_con(const wpi_desc *desc);

// ---- Record store ------------------------------------------------------------------

// 70000; WPI_ERR_PARAM_LIMIT above 65,535; WPI_ERR_OUT_OF_MEMORY when the store cannot grow (count
// and capacity unchanged).
int32_t wpi_set_desc_count(wpi_desc *desc, uint32_t count);
// Raises the record count to at least count, under the descriptor's mutex
// when it is an explicit one that several statements may share; 70000 or a
// failure code.
int32_t wpi_desc_grow_to(wpi_desc *desc, uint32_t count);
int32_t wpi_realloc_desc_recs(wpi_desc *desc, uint32_t new_capacity);
uint16_t wpi_get_desc_count(const wpi_desc *desc);
uint16_t wpi_get_param_count(const wpi_desc *desc);
uint16_t wpi_get_fe_param_count(const wpi_desc *desc);
// The parameters the request builders size their sections with: those of
// the statement's parameter descriptor, and of its field-encryption one
// when the connection is in field-encryption mode.
uint16_t wpi_get_all_param_count(const wpi_stmt *stmt);
size_t wpi_desc_rec_size(int32_t kind);
// Record n (from 1) of the store, or null above the capacity. Inline: the
// bind, fetch and execute loops reach every record through it.
inline void *wpi_get_desc_rec(const wpi_desc *desc, uint32_t n)
{
    if (n == 0 || n > desc->capacity)
        return nullptr;
    return desc->rec_index[n - 1];
}

inline ird_rec *wpi_ird_rec(const wpi_desc *d, uint32_t n)
{
    return static_cast<ird_rec *>(wpi_get_desc_rec(d, n));
}
inline ipd_rec *wpi_ipd_rec(const wpi_desc *d, uint32_t n)
{
    return static_cast<ipd_rec *>(wpi_get_desc_rec(d, n));
}
inline ad_rec *wpi_ad_rec(const wpi_desc *d, uint32_t n)
{
    return static_cast<ad_rec *>(wpi_get_desc_rec(d, n));
}

// ---- Records -------------------------------------------------------------------------

void wpi_init_desc_recs(wpi_desc *desc, void *first, uint32_t n);
void wpi_init_ad_rec(wpi_desc *desc, ad_rec *rec);
void wpi_set_ad_rec_type_info(ad_rec *rec, int16_t c_type);
void wpi_reset_ipd_rec(ipd_rec *rec);
void wpi_reset_desc_recs(wpi_desc *desc, void *first, uint32_t n);
void wpi_reset_desc(wpi_desc *desc);
void wpi_free_desc_recs_ary(wpi_desc *desc);
void wpi_reset_desc_ids_for_fetch(wpi_desc *desc);
void wpi_reset_ipd_for_unbind(wpi_desc *desc, int32_t conversion_flag, int32_t char_length_cap);
void wpi_init_bookmark(bookmark_rec *bookmark);
void wpi_init_lob_info(wpi_lob_info *lob);
void wpi_reset_lob_info(wpi_lob_info *lob);

// ---- Copies ----------------------------------------------------------------------------

// 70000, or WPI_ERR_OUT_OF_MEMORY with the target left empty (count 0).
int32_t wpi_copy_desc_low(const wpi_desc *source, wpi_desc *target);
int32_t wpi_copy_ird(const wpi_desc *source, wpi_desc *target);
// Checks and copy on checked handles: 0, or -1 with a record on the target.
int16_t wpi_copy_desc_inner(void *source, void *target);
