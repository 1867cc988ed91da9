// Results written in both forms a server may choose: a row block of
// row-format records and packed column batches (one item a row), from one
// list of typed values given as text, so that a client can be held to one
// outcome whatever the form.
//
// This is test code: nothing of it is part of the library.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "wv_peer_stmt.h"

namespace wvpeer
{

// Blob, Clob and Bfile values are their bytes as the server writes them:
// a LOB locator form, a BFILE locator text. A Chr value is a CHAR column's
// text as the server sends it in a row; a batch keeps its trailing blanks
// as a count.
enum class Kind { Int, Big, Dbl, Dec, Vch, Date, Ivl, Blob, Clob, Bfile, Chr };

struct Col {
    std::string name;
    Kind kind;
    uint32_t prec = 0;
    uint32_t scale = 0;
};

using Val = std::optional<std::string>;
using Row = std::vector<Val>;

enum class Form { Block, Batch };

uint32_t type_code(Kind k);
// The value's bytes in a row-format field and in a batch cell: integers
// and doubles little-endian; DEC its record form and the 28-byte working
// form; DATE (YYYY-MM-DD) its 3-byte record and the 12-byte cell; text as
// it is (in the batch after its blank and length words).
Bytes field_bytes(Kind k, const std::string &v);
Bytes cell_bytes(Kind k, const std::string &v);
// The bytes of a Chr value a batch stores: those before its trailing blanks.
size_t chr_stored(const std::string &v);

// The 12-byte id of result row r (from 0).
Bytes row_id(size_t r);
// A row-format record without a length word; below message version 9 its
// row id is 8 bytes.
Bytes block_row(const std::vector<Col> &cols, const Row &row, size_t r, uint16_t level = 12);
// A packed item of one row; with ids, a ROWID column follows the result's.
// Both are set into a column batch and packed by the library's item writer,
// as a server sends them (wv_peer_pack.cpp).
Bytes batch_row(const std::vector<Col> &cols, const Row &row, size_t r, bool ids);
// A packed item of rows [first, first + n).
Bytes batch_item(const std::vector<Col> &cols, const std::vector<Row> &rows, size_t first, size_t n,
                 bool ids);
// The same items written by hand from the item layout: the oracle the
// library's writer is held to.
Bytes hand_row(const std::vector<Col> &cols, const Row &row, size_t r, bool ids);
Bytes hand_item(const std::vector<Col> &cols, const std::vector<Row> &rows, size_t first, size_t n,
                bool ids);

struct QueryShape {
    Form form = Form::Block;
    size_t first_block = 0; // rows the execute reply carries
    bool withhold = false;  // the total comes with the last block only
    uint32_t cap = 0;       // rows a fetch block holds at most
    bool ids = false;       // batches carry a bookmark column
    uint16_t level = 12;    // the session's message version
    uint32_t item_rows = 1; // rows of one packed item
};

// The server-parameter query a client runs after its login.
inline constexpr const char *kIniQuery =
    "SELECT PARA_NAME, PARA_VALUE FROM V$WV_INI WHERE PARA_NAME IN "
    "('MPP_INI', 'MAX_EP_SITES', 'WPC_MODE', 'COMPATIBLE_MODE')";

SqlResult make_query(const std::vector<Col> &cols, const std::vector<Row> &rows,
                     const QueryShape &s);

// The benchmark's table: n rows of INT, BIGINT, DOUBLE and VARCHAR(32) of
// 20 characters.
std::vector<Col> anchor_columns();
std::vector<Row> anchor_rows(size_t n);

// The demonstration table: INT, BIGINT, DOUBLE, DEC(12,2), VARCHAR(32) and
// DATE columns over seven rows, one of them all NULL but its id.
std::vector<Col> demo_columns();
std::vector<Row> demo_rows();

} // namespace wvpeer
