// Data at execution: the execute that stops at a parameter whose value the
// application hands over piece by piece, the LOB values that go to the
// server ahead of the execute (commands 14 and 26), the hand-out of
// streamed output parameters, and the repeat of a simple command on the
// other server of a read-write pair.
#pragma once

#include <stdint.h>

#include <vector>

#include "wpi/conv/ctype_map.h"
#include "wv/wpi.h"

struct wpi_con;
struct wpi_stmt;
struct wpi_diag;
struct wpi_desc;
struct ad_rec;
struct msgbuf;

// Values that are not LOBs are gathered up to this many bytes.
#define WPI_DAE_VALUE_MAX 10485760u
// The pieces a LOB value is sent in.
#define WPI_PUT_PIECE14 2097152u
#define WPI_PUT_PIECE26 10485760u
// A LOB value longer than this leaves the parameter row.
#define WPI_LOB_INROW_MAX 16384
// A value buffer that grew past this is given back when its exchange ends.
#define WPI_DAE_KEEP 65536u

// Bytes of the library's allocator (whose failures the module reports as
// WPI_ERR_OUT_OF_MEMORY), given back with their holder; moved, never copied.
struct wpi_lib_bytes {
    uint8_t *p = nullptr;
    size_t cap = 0;
    wpi_lib_bytes() = default;
    wpi_lib_bytes(wpi_lib_bytes &&o) noexcept : p(o.p), cap(o.cap)
    {
        o.p = nullptr;
        o.cap = 0;
    }
    wpi_lib_bytes &operator=(wpi_lib_bytes &&o) noexcept;
    wpi_lib_bytes(const wpi_lib_bytes &) = delete;
    wpi_lib_bytes &operator=(const wpi_lib_bytes &) = delete;
    ~wpi_lib_bytes() { release(); }
    void release();
    // Room for n bytes, the content not kept: false when memory fails.
    bool room(size_t n);
};

// Where the parameter-row builder of an execute stands: the row being
// built, the next parameter of it, and the bytes of that row so far. It
// outlives the execute call when the builder stops for data at execution.
struct wpi_exec_build {
    int64_t rows = 1;
    int64_t row = 0;
    uint32_t param = 1;
    int64_t failed = 0;
    int32_t result = 0;
    int32_t server = 0;
    uint8_t client_only = 0;
    std::vector<uint8_t> row_bytes;
    std::vector<uint8_t> scratch;
    std::vector<uint8_t> enc; // an encrypted value, up to 32,767 bytes
    // The converted pieces of a LOB value put at execution: one area for
    // all of them, as large as the largest.
    wpi_lib_bytes lob_out;
};
void wpi_free_exec_build(wpi_exec_build *b);

// The element of row (from 0) of a bound parameter, as the parameter rows
// address it: a row-wise binding steps by the bind type; a column-wise one
// by the C type's size for fixed-size types, else by the octet length.
// Returns the length/indicator value; data gets the element's address.
int64_t wpi_param_elem(const wpi_desc *apd, const ad_rec *ar, int16_t ctype, int64_t row,
                       void **data);

// ---- Execute road (execute.cpp) ----

// Builds command 6 or 13 for the parameter sets from where b stands: 0, 1
// when rows failed and were left out, -1 after a record, 99 when a
// parameter wants its data (the statement's data-at-execution record then
// says which).
int32_t wpi_req_exec_from(wpi_stmt *stmt, msgbuf *buf, wpi_exec_build *b);
// A parameter-array request is cut once it holds more than this many bytes,
// about 10 MB below the request limit: the rows so far are sent after the
// row that crossed it.
#define WPI_MSG_LEN_NEARLY_MAX 526385151u
bool wpi_msg_len_nearly_max(const msgbuf *buf);
// Puts another mark in its place for every statement (the tests' stand-in
// for a request of half a gigabyte); answers the one it replaced.
uint32_t wpi_set_msg_len_mark(uint32_t mark);
// Sends the request built so far (the rows counted in the batch row count)
// and starts a new one in the same buffer for the rows that follow: the
// reply's result, or -1 after a record.
int32_t wpi_exec_for_put_data(wpi_stmt *stmt, msgbuf *buf);
// The end of an execute whose request is built (r its builder's result):
// the request is sent unless every row went already; the execute's result
// with the warnings and the streamed-output hand-out applied.
int32_t wpi_exec_finish(wpi_stmt *stmt, msgbuf *buf, int32_t r, const wpi_exec_build *b);

// ---- Data at execution (put_data.cpp) ----

// 99, 101, 0, 1 or -1.
int32_t wpi_param_data_low(wpi_stmt *stmt, void **value);
// 0, 1 or -1.
int32_t wpi_put_data_low(wpi_stmt *stmt, const void *data, int64_t len);

// A LOB value too long for the row goes to the server first. entry gets
// what stands in the row (2 + up to 29 bytes) and entry_len its length: 0
// done, 1 the row failed (a record added), negative a hard failure. row
// is 1-based, param the parameter number, for the records.
int32_t wpi_bind_lob_inrow_to_out(wpi_stmt *stmt, msgbuf *buf, int16_t ctype,
                                  const dtype_info *type, const void *data, int64_t len,
                                  int32_t param, int64_t row, const zone_info *zone, uint8_t *entry,
                                  uint32_t *entry_len);
// The pieces of one converted LOB value (command 14 below protocol level
// 10, else command 26 carrying head): 0, or -1 after a record.
int32_t wpi_put_lob_data(wpi_stmt *stmt, msgbuf *exec_buf, const uint8_t *data, uint64_t len,
                         int32_t index, int32_t type, int32_t param, int64_t row, uint8_t *head);

// Repeats a built simple request on the other server of the pair: 0 (success
// says whether the other server took it), or -1 after a record.
int32_t wpi_rw_syn_simple_op(wpi_con *con, wpi_diag *area, msgbuf *buf, int32_t *success);
