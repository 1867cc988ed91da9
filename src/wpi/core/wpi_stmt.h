// The statement record, its buffers and its life: initialisation, the resets
// of close, prepare, rollback and the pool, the run-time release, and the
// SQL text buffer with keyword quoting.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wpi/core/desc.h"
#include "wpi/core/diag.h"

struct wpi_con;
struct msgbuf;
struct wpi_kw_table;

#define WPI_STMT_SQL_INLINE 256
#define WPI_CURSOR_NAME_SIZE 129

// The conversion row buffer: parameter rows are converted here before they
// are written into a request, in whole rows up to the row mark.
struct cnvt_rowbuf {
    uint8_t *data;
    uint32_t capacity;
    uint32_t used;
    uint32_t row_off;
};

#define WPI_ROWBUF_SIZE0 49152u
#define WPI_ROWBUF_SIZE1 98304u
#define WPI_ROWBUF_SIZE2 4227072u
#define WPI_ROWBUF_SIZE3 67141632u
#define WPI_ROWBUF_NEARLY_FULL_ROOM 32770u

// The data-at-execution record: the exchange's state, where the execute
// stopped, and the value gathered so far. The value buffer starts in the
// record and grows on the heap up to WPI_DYN_BUF_SIZE bytes when a value
// needs it.
#define WPI_DYN_BUF_SIZE 10485888u
#define WPI_DYN_INLINE 4096u
#define WPI_BLOB_HEAD_SIZE 21
#define WPI_BLOB_HEAD_ROOM 29
struct dyn_info {
    uint8_t active;   // an exchange is in progress
    uint8_t awaiting; // the next call is wpi_param_data
    uint8_t data_put; // a piece (or NULL) came for the current parameter
    uint8_t is_null;
    uint8_t streamed; // the current LOB value went to the server; blob_head is valid
    uint8_t error;    // the exchange failed: every call is out of sequence
    uint64_t row_no;  // of the parameter set, from 0
    uint64_t base_row;
    uint16_t param_no; // among all parameters, from 1
    uint16_t ord_no;
    uint16_t fe_no;
    msgbuf *pending; // the execute request being built, the connection's
    struct wpi_exec_build *build;
    uint8_t warned; // a conversion warning of a piece
    uint8_t blob_head[WPI_BLOB_HEAD_ROOM];
    uint8_t *value_buf;
    uint32_t value_len;
    uint32_t value_cap;
    uint8_t value_inline[WPI_DYN_INLINE];
};

// The state of added batches the batch execute reads: first -1 while no
// row was collected (its empty form), else 0; value the rows collected;
// counters[0] the bytes they take at the start of area, each row in the
// parameter-row form of the execute request; counters[1] and [2] unused.
#define WPI_ADD_BATCH_AREA 1064960u
struct add_batch_info {
    int32_t first;
    uint64_t value;
    uint32_t counters[3];
    uint8_t area[WPI_ADD_BATCH_AREA];
};

// The statement's parameter-set execution counters.
struct batch_info {
    uint32_t n_rows;     // rows of the parameter set sent so far
    uint32_t n_sent;     // requests sent for the current execution
    int64_t n_errs;      // rows the server refused
    int64_t max_errs;    // WSQL_ATTR_BP_MAX_ERRS
    uint8_t ignore_errs; // WSQL_ATTR_IGN_BP_ERR
};

// The statement attributes that are kept in the statement itself.
struct stmt_attrs {
    int64_t query_timeout;
    uint64_t max_rows; // no limit is the largest value
    uint8_t noscan;
    uint64_t max_length;
    int32_t cursor_type;
    int32_t concurrency;
    uint8_t scrollable;
    int32_t sensitivity;
    uint8_t enable_auto_ipd;
    void *fetch_bookmark;
    uint8_t retrieve_data;
    uint64_t use_bookmarks;
    uint8_t metadata_id;
    uint8_t flag_87654;
};

struct wpi_stmt {
    uint64_t tag;
    wpi_diag diag;
    wpi_con *con;
    uint8_t usable;   // 0 once the run-time state was released or a fail-over disabled it
    uint8_t released; // the run-time state was released
    // The statement's id on each server of a read-write pair: [0] the
    // primary, [1] the other; -1 while the server has not allocated it.
    int32_t svr_stmt_id[2];
    // Header byte 20 of the allocate reply; both servers of a pair must agree.
    uint8_t svr_stmt_byte;
    uint8_t out_of_sync;

    // SQL text: the inline area or a heap buffer of capacity + 1 bytes.
    char sql_inline[WPI_STMT_SQL_INLINE + 1];
    char *sql;
    uint32_t sql_cap;

    uint8_t from_cache;
    uint16_t cached_params;
    stmt_attrs attrs;
    int32_t fetch_pkg_size;
    batch_info batch;
    cnvt_rowbuf *rowbuf;

    uint8_t cursor_open;
    int32_t cursor_svr;
    uint8_t prepared_primary;
    uint8_t prepared_other;
    uint8_t prepared_client;
    uint8_t no_more_results;
    uint8_t rs_updatable;

    // The six implicit descriptors and the two current application ones.
    wpi_desc ipd;
    wpi_desc ird;
    wpi_desc apd;
    wpi_desc ard;
    wpi_desc fe_ipd;
    wpi_desc fe_apd;
    wpi_desc *cur_apd;
    wpi_desc *cur_ard;

    uint8_t plan_sent;
    uint8_t svr_obj_to_clear;
    dyn_info *dyn;

    // Cursor names: [0] the primary's, [1] the other server's.
    char cursor_name[2][WPI_CURSOR_NAME_SIZE];
    // 1 once the application named the cursor: the statement's requests
    // then go to the primary while their server is unchosen.
    uint8_t cursor_named;

    uint8_t out_streamed;
    uint8_t out_pending;
    int16_t cur_out_param;
    int32_t result_no;
    int32_t out_counter;
    add_batch_info *add_batch;
    uint8_t cursor_kind;
    uint16_t fldr_value;
    // The fast loader's mark that travels in the prepare and execute
    // requests; kept over prepares, set by wpi_fldr_stmt_set_inner.
    uint8_t fldr_inner;
    int32_t local_code;
    void *exec_ptr_attr; // the pointer attribute the execute builder reads
    uint8_t catalog_call;
    uint8_t exec_retry;
    uint8_t quote_replace;
    // The rewrite's, count's and quote replacement's record, made on first
    // use and kept until the statement is freed.
    struct c2p_info *c2p;
    uint8_t executed;
    // The statement a positioned update or delete refers to (kinds 43, 44).
    wpi_stmt *related;
    // The open result (null until the first one) and the affected rows
    // summed over the requests of one execution.
    struct wpi_cursor *cursor;
    int64_t affected_total;
    // Out values of the last execute, in the server's form.
    struct wpi_out_vals *out_vals;
    // The parameter-set rows that went into the request, in request order.
    uint64_t *row_idx;
    uint64_t row_idx_cap;
    uint8_t positioning;  // reading the reply of a positioned execute
    uint8_t more_results; // the server's mark of a further result (reply byte 34)
    // Field encryption: bit i marks parameter or column i as encrypted, only
    // in field-encryption mode (wpi/stmt/cursor_name.h); the prepare marks the
    // parameters by number, the constants it bound among them.
    uint8_t *fe_bits;
    int16_t fe_bits_len;
    // The lengths of the constants bound as field-encrypted parameters.
    int64_t *fe_lens;
    // The server knows the statement by its rewritten text (constants out).
    uint8_t fe_rewritten;
    // A generated insert or update waiting for data at execution (wpi/stmt/set_pos.h).
    struct wpi_bulk_op *bulk;

    // Links of the connection's statement list and of its pool.
    wpi_stmt *prev;
    wpi_stmt *next;
    // Links of an explicit descriptor's list of users.
    wpi_stmt *user_prev;
    wpi_stmt *user_next;
};

// ---- Life ---------------------------------------------------------------------------

void wpi_init_stmt(wpi_con *con, wpi_stmt *stmt);
void wpi_reset_stmt_for_pool(wpi_stmt *stmt);
void wpi_free_stmt_low(wpi_stmt *stmt);
void wpi_clear_stmt_rt_info(wpi_stmt *stmt);
void stmt_reset_for_close_cursor(wpi_stmt *stmt);
void stmt_reset_for_prepare_low(wpi_stmt *stmt);
void stmt_reset_for_prepare(wpi_stmt *stmt);
void stmt_reset_for_rollback(wpi_stmt *stmt);
void wpi_create_default_cursorname(wpi_stmt *stmt);
// The schema and table of the first result column (each cut to its buffer):
// 70000, or WPI_ERR_GENERAL when the statement has no described column.
int32_t wpi_get_table_info(const wpi_stmt *stmt, char *schema, size_t schema_size, char *table,
                           size_t table_size);
// The result-set-updatable flag of a result just opened: 1 when the
// statement's concurrency is not read only and every IRD record names the
// same non-empty table (and the same schema), else 0.
uint8_t wpi_derive_rs_updatable(const wpi_stmt *stmt);

void stmt_init_prepared_flag(wpi_stmt *stmt);
void stmt_set_cur_svr_prepared(wpi_stmt *stmt, int32_t server);
int32_t stmt_is_prepared(const wpi_stmt *stmt);
// Whether the statement's row descriptor describes something: prepared,
// prepared from the result-set cache, or with a result open (an execute
// direct leaves the statement unprepared and its result described).
bool wpi_stmt_is_described(const wpi_stmt *stmt);

// Removes the statement from an explicit descriptor's user list, under its
// mutex; appends it.
void wpi_desc_unlink_user(wpi_desc *desc, wpi_stmt *stmt);
void wpi_desc_link_user(wpi_desc *desc, wpi_stmt *stmt);

// ---- Conversion row buffer ---------------------------------------------------------------

int32_t wpi_alloc_cnvt_rowbuf(wpi_stmt *stmt);
int32_t wpi_inc_cnvt_rowbuf(cnvt_rowbuf *buf);
bool wpi_cnvt_rowbuf_nearly_full(const cnvt_rowbuf *buf);
uint8_t *wpi_get_cnvt_rowbuf(cnvt_rowbuf *buf, uint32_t *free_bytes);
void wpi_add_cnvt_rowbuf(cnvt_rowbuf *buf, uint32_t n);
void wpi_set_cnvt_rowbuf_row_off(cnvt_rowbuf *buf);
void wpi_reset_cnvt_buf_used_bytes(cnvt_rowbuf *buf);
void wpi_reset_cnvt_rowbuf(cnvt_rowbuf *buf);
void wpi_flush_rowbuf(wpi_stmt *stmt, msgbuf *buf);
void wpi_destroy_cnvt_rowbuf(wpi_stmt *stmt);

// ---- Data at execution and added batches ---------------------------------------------------

int32_t wpi_create_stmt_dyn_info(wpi_stmt *stmt);
void wpi_init_dyn_info(dyn_info *dyn);
void wpi_reset_dyn_info(wpi_stmt *stmt);
void wpi_reset_dyn_data_buf(dyn_info *dyn);
void wpi_mk_blob_head(uint8_t *head);
void wpi_destroy_stmt_dyn_info(wpi_stmt *stmt);
void wpi_clear_add_batch_info(add_batch_info *state);

// ---- SQL text buffer ---------------------------------------------------------------------

// 70000, or WPI_ERR_OUT_OF_MEMORY when the buffer cannot grow (also for a text whose
// quoted copy would pass the 32-bit capacity).
int32_t wpi_stmt_cache_sql(wpi_stmt *stmt, const char *sql);
int32_t wpi_stmt_cache_sql_kw(wpi_stmt *stmt, const char *sql, uint64_t n,
                              const wpi_kw_table *table);
int32_t wpi_extend_stmt_sql_buf(wpi_stmt *stmt, uint32_t capacity, bool keep);
bool wpi_key_word_get(const wpi_kw_table *table, char *word);
void wpi_stmt_sql_to_inline(wpi_stmt *stmt);
