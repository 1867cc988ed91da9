// The LOB, BFILE, get-data and put-data exchanges: the requests that move a
// LOB's length, its pieces and truncations, the pieces of a BFILE, the data
// of LOB columns, and parameter data sent ahead of an execution; their reply
// readers and the checks the round trip runs over those replies.
//
// Builders answer 70000 (or 0 where noted) or a code and add no record: the
// callers record it. Readers answer 0, 100 (no data at that place) or -1
// after a record on the handle they were given; a reply that does not hold
// what it claims is WPI_ERR_INVALID_MSG and changes nothing.
#pragma once

#include <stdint.h>

#include <vector>

#include "wpi/core/desc.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/core/msgbuf.h"

struct wpi_con;
struct wpi_stmt;
struct wpi_diag;
struct wpi_cnvt_info;

#define WPI_LOB_BLOB 12
#define WPI_LOB_CLOB 19
// Piece sizes a LOB read asks for.
#define WPI_LOB_PIECE_BLOB 32768u
#define WPI_LOB_PIECE_CLOB 8192u
// The most a LOB piece reply may carry.
#define WPI_LOB_PIECE_MAX 32768u
// What the BFILE and get-data calls ask for per piece.
#define WPI_BFILE_PIECE_MAX 31616u
// The server-side LOB head of command 26: 29 bytes when its kind is 4.
#define WPI_LOB_HEAD_MAX 29u
#define WPI_LOB_HEAD_SHORT 21u

// ---- LOB locator exchanges (29, 30, 31, 32) -----------------------------------------

int32_t wpi_req_get_lob_len(wpi_lob *lob, msgbuf *buf, int32_t is_clob);
int32_t wpi_resp_get_lob_len(wpi_lob *lob, const msgbuf *buf);

// offset is 0-based.
int32_t wpi_req_read_lob(wpi_lob *lob, msgbuf *buf, int64_t offset, int32_t is_clob);
// count: the i32 after the data (characters of a CLOB piece), else -1.
int32_t wpi_resp_read_lob(wpi_lob *lob, const msgbuf *buf, int32_t *count);
// The same, leaving the piece in the reply: *piece points into buf (valid
// until its next reset) and the locator's in-row copy is not touched.
int32_t wpi_resp_read_lob_piece(wpi_lob *lob, const msgbuf *buf, int32_t *count,
                                const uint8_t **piece, uint32_t *piece_len);

// first and last mark the first and the last piece of a write.
int32_t wpi_req_lob_write(wpi_lob *lob, msgbuf *buf, int32_t first, int32_t last, int64_t offset,
                          const uint8_t *data, uint32_t len, int32_t is_clob);
int32_t wpi_resp_lob_write(wpi_lob *lob, const msgbuf *buf, uint32_t *written);

int32_t wpi_req_lob_trunc(wpi_lob *lob, msgbuf *buf, int64_t new_len, int32_t is_clob);
// len: the length the server reports after the cut (-1 unknown).
int32_t wpi_resp_lob_trunc(wpi_lob *lob, const msgbuf *buf, int64_t *len);

// ---- BFILE pieces (32 with the BFILE mark) ----------------------------------------

// 0; WPI_ERR_LOB_TOO_LONG for a length above the piece limit of a request.
int32_t wpi_req_read_bfile(wpi_bfile *bfile, msgbuf *buf, uint64_t offset, uint32_t length,
                           uint8_t flag);
// len: the piece's length; len2: the bytes copied to dst (both 0 at the end).
int32_t wpi_resp_read_bfile(wpi_bfile *bfile, const msgbuf *buf, uint8_t *dst, uint32_t dst_len,
                            uint32_t *len, uint32_t *len2, uint8_t *end);

// ---- LOB columns of result rows (15, 24) ---------------------------------------------

// 0.
int32_t wpi_req_get_data(msgbuf *buf, const wpi_lob_info *info, wpi_stmt *stmt, int32_t is_clob,
                         uint32_t len);
// The end mark, current page and offset go into info.
int32_t wpi_resp_get_data(wpi_diag *area, wpi_lob_info *info, const msgbuf *buf, uint8_t *dst,
                          uint32_t dst_len, uint32_t *len, const wpi_cnvt_info *cnvt);

// One LOB of a many-row request, and where its data belongs.
struct wpi_lob_get_item {
    uint8_t is_clob;
    const wpi_lob_info *info;
    int64_t row;
    int32_t col;
};

// One element of a cursor's LOB result set: a heap copy of the data.
struct wpi_lob_rs_elmt {
    int64_t row;
    int32_t col;
    uint8_t *data;
    uint32_t len;
};

struct wpi_lob_rs {
    wpi_lob_rs_elmt *elmts;
    int32_t count;
};

// Makes count empty elements in place of what rs held; WPI_ERR_OUT_OF_MEMORY when memory
// runs short (rs then holds none).
int32_t wpi_create_lob_rs_elmts(wpi_lob_rs *rs, int32_t count);
void wpi_free_lob_rs(wpi_lob_rs *rs);

// 0; WPI_ERR_INVALID_MSG for a count outside 0..32767.
int32_t wpi_req_get_data_arr(msgbuf *buf, int32_t count, const wpi_lob_get_item *list,
                             wpi_stmt *stmt, int32_t size_kb);
// One LOB of a many-row request by its ids alone, as a prefetch walk finds
// them in locator forms without keeping a read state for each.
struct wpi_lob_ref {
    uint8_t is_clob;
    uint32_t table_id;
    int16_t col_id;
    uint64_t lob_id;
    uint16_t page_file;
    uint16_t page_group;
    uint32_t page_no;
};
// As wpi_req_get_data_arr.
int32_t wpi_req_get_data_refs(msgbuf *buf, int32_t count, const wpi_lob_ref *refs, wpi_stmt *stmt,
                              int32_t size_kb);
// Fills rs with one element per LOB of the reply; -1 after a record on the
// statement (WPI_ERR_INVALID_MSG for a count above the request's or data past the reply,
// WPI_ERR_OUT_OF_MEMORY when a copy cannot be had) with rs empty.
int32_t wpi_resp_get_data_arr(const msgbuf *buf, wpi_stmt *stmt, int32_t count,
                              const wpi_lob_get_item *list, wpi_lob_rs *rs);

// ---- Data ahead of execution (14, 26) ------------------------------------------------

void wpi_put_data_set_head(msgbuf *buf, int32_t index);
// 0. chars is the length in characters (the byte length for binary data).
int32_t wpi_req_put_data(msgbuf *buf, wpi_stmt *stmt, const uint8_t *data, uint32_t len,
                         int32_t chars, int32_t index);
// head holds WPI_LOB_HEAD_MAX bytes, of which its kind byte says how many
// count.
int32_t wpi_req_put_data2(msgbuf *buf, wpi_stmt *stmt, const uint8_t *data, uint32_t len,
                          int32_t chars, int32_t index, const uint8_t *head);
// Command 26 (head given) or 14 with the value's bytes left where the
// caller holds them (the buffer's side data, read during the round trip),
// the header counting them.
int32_t wpi_req_put_data_side(msgbuf *buf, wpi_stmt *stmt, const uint8_t *data, uint32_t len,
                              int32_t chars, int32_t index, const uint8_t *head);
// The reply's head replaces head (WPI_LOB_HEAD_MAX bytes of room).
int32_t wpi_resp_put_data2(wpi_diag *area, const msgbuf *buf, const wpi_cnvt_info *cnvt,
                           uint8_t *head);

// ---- Reply checks ----------------------------------------------------------------------

// 70000 or WPI_ERR_INVALID_MSG. The LOB checks take the wide flag of the server the
// buffer selected.
int32_t wpi_validate_get_data(const msgbuf *buf);
int32_t wpi_validate_get_data_arr(const msgbuf *buf);
int32_t wpi_validate_put_data2(const msgbuf *buf);
int32_t wpi_validate_get_lob_len(const wpi_con *con, const msgbuf *buf);
int32_t wpi_validate_lob_write(const wpi_con *con, const msgbuf *buf);
int32_t wpi_validate_lob_trunc(const wpi_con *con, const msgbuf *buf);
int32_t wpi_validate_lob_read(const wpi_con *con, const msgbuf *buf);

// The smallest locator forms: in row without table information, and the
// whole form below and from protocol level 9.
#define WPI_LOB_FORM_SHORT 13u
#define WPI_LOB_FORM_OLD 43u
#define WPI_LOB_FORM_FULL 47u

// The form's size of a connection (43 or 47).
uint32_t wpi_lob_form_size(const wpi_con *con);
// Whether locator forms of the server `sel` names carry table information.
bool wpi_lob_form_has_table(const wpi_con *con, int32_t sel);
// Decode a locator form of len bytes into info. 0 with the form's size in
// *size (the in-row data starts there), or WPI_ERR_INVALID_MSG for a form shorter than
// it says; info is then unchanged.
int32_t wpi_read_inrow_lob_info(const wpi_con *con, wpi_lob_info *info, const uint8_t *bytes,
                                uint32_t len, int32_t with_table, uint32_t *size);
int32_t wpi_read_outrow_lob_info(const wpi_con *con, wpi_lob_info *info, const uint8_t *bytes,
                                 uint32_t len, int32_t with_table);

// Appends the locator form a LOB locator parameter carries in a parameter
// row: kind, LOB id, length (the in-row length for kind 1, else the unknown
// mark), page address, table and column ids, the row id in the connection's
// form (8 bytes below protocol level 9, else 12), the 64-bit length (-1 for
// kind 4, else 0); then an in-row LOB's bytes. 70000, or WPI_ERR_ROWID_VERSION for a row id
// without an old form (nothing appended).
int32_t wpi_append_lob_locator_form(const wpi_con *con, const wpi_lob_info *info,
                                    std::vector<uint8_t> &out);
