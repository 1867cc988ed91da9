// Statement results of the test peer scripted by SQL text: the prepare reply
// (descriptor records in the reader's order), and the execute reply of the
// same text, answered to command 5 with its execute flag, 6, 13 and 91.
//
// This is test code: nothing of it is part of the library.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wv_peer.h"

namespace wvpeer
{

// One descriptor record as the server writes it.
struct DescRec {
    uint32_t type = 2;
    uint32_t prec = 10;
    uint32_t scale = 0;
    uint32_t attr = 0;
    uint16_t flags = 0;
    std::string name, type_name, name3, name4;
    std::optional<std::string> label; // written when the statement byte asks for labels
    int32_t table_id = 0;             // flag bit 1
    int16_t col_id = 0;
    uint32_t fe_key = 0; // flag bit 9
    std::string fe_text;
    // Lengths written in place of the real ones (a broken record).
    std::optional<uint16_t> name_len;
};

Bytes desc_rec_bytes(const DescRec &r, bool labels);

// One row-format record: each field a value or null (std::nullopt); a
// field of 65,534 bytes or more goes in the long form. With length the
// record carries its length word and offset table, else 0 and zeros.
Bytes row_rec_bytes(const std::vector<std::optional<Bytes>> &fields, uint16_t level,
                    bool length = true);

// The execute reply of a query in row-block form: column count (22), total
// (24), rows (35) and the body of column records (with labels) and rows.
Reply query_reply(const std::vector<DescRec> &cols, const std::vector<Bytes> &rows, int64_t total,
                  uint16_t level = 12);

// The result of one SQL text.
struct SqlResult {
    uint16_t kind = 0; // statement kind, header 20 of both replies
    std::vector<DescRec> params;
    std::vector<DescRec> cols;
    Reply prepare; // return code, fields and body after the records (appended)
    Reply exec;    // the execute reply: its fields and body as they stand
    // The rows fetches (command 7) read, by result row from 0, and the total
    // a fetch past them reports with -7036.
    std::vector<Bytes> rows;
    // Fetch replies: the total told only with the block that holds the last
    // row (INT64_MAX before it), and at most this many rows a block (0: all
    // asked for).
    bool withhold_total = false;
    uint32_t block_cap = 0;
    // Each entry of rows holds this many rows (packed items of several
    // rows; the last may hold fewer), row_count of them in all.
    uint32_t item_rows = 1;
    uint64_t row_count = 0;
    // The execute answer of the first n executions replaced by this code.
    int32_t fail_code = 0;
    uint32_t fail_times = 0;
    // The execute answer waits until a second session runs
    // SP_CANCEL_SESSION_OPERATION, then is -6429.
    bool hold = false;
    // The answer to an execute positioned on a cursor row (header 32 not 0).
    std::optional<Reply> positioned;
};

// Installs the handlers of commands 5, 6, 7, 13 and 91 on the peer; an unknown
// text gets -2106 with a text naming it. SP_CANCEL_SESSION_OPERATION(n) is
// answered at once and releases one held execute.
// The function returned waits until n executes are held (false when the
// limit passed first, a test failure).
std::function<bool(size_t)> serve_sql(Peer &peer, std::map<std::string, SqlResult> results);

} // namespace wvpeer
