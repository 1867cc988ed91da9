// The walks over reply layouts that both the round trip's reply check and
// the readers use, so that the two can never disagree about where a field
// lies, and the checks of the statement replies built on them. Every walk
// stays inside the bytes received and answers false (a check
// WPI_ERR_INVALID_MSG) when anything the reply claims does not fit.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"

struct wpi_con;
struct wpi_stmt;
struct dtype_info;

#define WPI_DESC_REC_NAME_MAX 128

// Result codes of an execute, fetch or next-result reply that are no error.
#define WPI_RET_NO_MORE_RESULTS 111
// Rows come with per-row diagnostics.
#define WPI_RET_ROW_DIAGS 121
// The fetch passed the last row.
#define WPI_RET_NO_DATA (-7036)

// ---- Descriptor sections ---------------------------------------------------------------

// One descriptor record as it lies in a reply: the names are views into the
// reply bytes.
struct wpi_desc_rec_raw {
    uint32_t type;
    uint32_t prec;
    uint32_t scale_word;
    uint32_t attr;
    uint16_t flags;
    uint32_t value18;
    uint16_t value22;
    std::string_view names[4];
    bool has_label;
    std::string_view label;
    int32_t table_id;
    int16_t col_id;
    uint32_t fe_key;
    std::string_view fe_text;
    // An object type: the bytes of its description, which follow the
    // section's records.
    std::string_view type_form;
};

#define DESC_FLAG_COL_PROP 0x1
#define DESC_FLAG_IDS 0x2
#define DESC_FLAG_NULL_UNKNOWN 0x8
#define DESC_FLAG_FE_PARAM 0x10
#define DESC_FLAG_FE_INFO 0x200

// One record from the reader's position; false at the first field that does
// not fit or a name, label or text longer than 128 bytes.
bool wpi_walk_desc_rec(wv::ByteReader &r, bool labels, wpi_desc_rec_raw *out);
// Whether a record's server type is an object type.
bool wpi_desc_rec_is_obj(const wpi_desc_rec_raw &rec);
// One object type description, nested descriptions included; false when a
// field does not fit or the nesting passes 64.
bool wpi_walk_type_desc(wv::ByteReader &r, int32_t depth = 0);
// n records, then one type description per object record. The records go
// to out (n entries) when it is not null.
bool wpi_walk_desc_section(wv::ByteReader &r, uint32_t n, bool labels, wpi_desc_rec_raw *out);
// The type of a record as a descriptor keeps it.
void wpi_desc_rec_dtype(const wpi_desc_rec_raw &raw, dtype_info *t);

// ---- Row records -----------------------------------------------------------------------

// The row-id width of a record at a protocol level.
inline uint32_t wpi_rowid_width(uint16_t level)
{
    return level < 9 ? 8u : 12u;
}

// One record at *pos of the size bytes at base (advanced past it): its length (walking the fields
// when the length word is 0), every field inside it; the field offsets (from the block start given
// by base) and lengths go to off and len when they are not null. false when anything lies outside
// the reader's bytes.
bool wpi_walk_row_rec(const uint8_t *base, size_t size, size_t *pos, uint16_t level, uint16_t ncols,
                      uint32_t *off, int32_t *len);
// rows records one after another from *pos; false at the first that does
// not fit.
bool wpi_walk_row_block(const uint8_t *base, size_t size, size_t *pos, uint16_t level,
                        uint32_t rows, uint16_t ncols);

// ---- Execute, fetch, more-results and explain replies ----------------------------------

// Where the parts of an execute reply lie; every position is inside the
// message.
struct exec_parts {
    int32_t ret;
    uint16_t kind;
    uint16_t fcode;
    uint16_t ncols;
    int64_t affected;
    uint16_t has_out;
    uint32_t rows;
    uint8_t format;
    uint32_t data_end;
    uint8_t flags;
    size_t print_pos;
    uint32_t print_len;
    size_t cols_pos;
    size_t data_pos;
    uint32_t data_len;
    size_t rowid_pos; // kinds 2, 4 from level 9: 12 bytes
    bool has_rowid;
    size_t counts_pos; // per-row affected counts: i32 n, then n i64
    int32_t n_counts;
    size_t warn_pos; // per-row diagnostics
    size_t out_pos;  // the out-value section and its length
    uint32_t out_len;
    size_t tail_pos; // the kind's own fields
    uint32_t tail_len;
    size_t cache_pos; // the result-set cache trailer, when walked
    size_t cache_len;
};

bool exec_layout(const wpi_stmt *stmt, const msgbuf *buf, uint16_t level, exec_parts *out);
// The walk of a next-result reply: an error block, no further result (111),
// or a result set.
bool exec_more_layout(const wpi_stmt *stmt, const uint8_t *rep, uint32_t received, uint16_t level,
                      exec_parts *out);
// Packed column batches laid end to end, filling exactly len bytes.
bool wpi_walk_batches(const uint8_t *p, uint32_t len);
// Whether a fetch reply's total row count is one a server can send.
bool wpi_fetch_total_is_possible(const uint8_t *rep);

// 70000 or WPI_ERR_INVALID_MSG: the checks of execute and fetch replies.
int32_t wpi_validate_exec(const wpi_con *con, const msgbuf *buf);
int32_t wpi_validate_fetch(const wpi_con *con, const msgbuf *buf);
int32_t wpi_validate_more_result(const wpi_con *con, const msgbuf *buf);
int32_t wpi_validate_explain(const msgbuf *buf);

// ---- Prepare replies ---------------------------------------------------------------------

// 70000 or WPI_ERR_INVALID_MSG: the check of a prepare reply.
int32_t wpi_validate_prepare(const wpi_con *con, const msgbuf *buf);
