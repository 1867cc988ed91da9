// Row counts over statement kinds and cursor kinds, and the three ROWID
// calls: their tables of refusals, and random ROWIDs through their text and
// back.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "fetch_support.h"
#include "wpi/stmt/cursor.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_desc.h"

namespace rowid_call_test
{
namespace
{

using namespace wpifetch;
using wpistmt::codes;

// Turns an integer into the pointer-sized value that wpi_set_stmt_attr takes for attributes passed
// by value, such as the cursor type and the row array size below.
void *iv(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

using Bin = std::vector<uint8_t>;

// Adds to the statement fixture one helper that allocates a fresh statement on the fixture's
// connection; each query case below takes its own and frees it at the end.
class WpiRowid : public wpistmt::StmtTest
{
  protected:
    wpi_stmt *stmt()
    {
        dhstmt h = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion cannot return a value from a
        // non-void function; if the allocation fails, h stays null and the caller gets nullptr.
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(h);
    }
};

// One wpi_build_rowid call and its outcome. The expected bytes show the layout: first in bytes 0-1
// and second in bytes 4-5, both big-endian with bytes 2-3 zero, and row in bytes 6-11 as six
// big-endian bytes. For example, 0x1234, 0x5678 and 0x0102030405 give 12 34 00 00 56 78 00 01 02
// 03 04 05, and -1 in either of the first two fields gives zero bytes.
struct BuildCase {
    int32_t first;
    int64_t second;
    uint64_t row;
    uint32_t buf_len;
    bool len_ptr;
    int16_t rc;
    Bin bytes;
};

TEST_F(WpiRowid, BuildTable)
{
    // The largest row that fits in six bytes, 2^48 - 1 = 281474976710655; max_row + 1 is refused,
    // and so is row 0.
    const uint64_t max_row = (uint64_t{1} << 48) - 1;
    const std::vector<BuildCase> cases = {
        {-1, -1, 1, 12, true, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0x1234,
         0x5678,
         0x0102030405,
         12,
         true,
         0,
         {0x12, 0x34, 0, 0, 0x56, 0x78, 0, 1, 2, 3, 4, 5}},
        {65535,
         65534,
         max_row,
         16,
         true,
         0,
         {0xFF, 0xFF, 0, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {-2, 1, 1, 12, true, -1, {}},
        {65536, 1, 1, 12, true, -1, {}},
        {1, 65535, 1, 12, true, -1, {}},
        // Below -1 the low 32 bits would name another object.
        {1, -2, 1, 12, true, -1, {}},
        {1, INT64_MIN, 1, 12, true, -1, {}},
        {1, 1, 0, 12, true, -1, {}},
        {1, 1, max_row + 1, 12, true, -1, {}},
        {1, 1, 1, 11, true, -1, {}},
        {1, 1, 1, 12, false, -1, {}},
    };
    for (const BuildCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second) + " " +
                     std::to_string(c.row));
        // The 16 bytes prefilled with 0xEE show that a success writes exactly 12 bytes (buf[12]
        // untouched) and a refusal writes nothing (buf[0] untouched).
        Bin buf(16, 0xEE);
        // 99 as a sentinel, so a success has to store 12 itself.
        uint32_t len = 99;
        EXPECT_EQ(wpi_build_rowid(con_, c.first, c.second, c.row, buf.data(), c.buf_len,
                                  c.len_ptr ? &len : nullptr),
                  c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(len, 12u);
            EXPECT_EQ(Bin(buf.begin(), buf.begin() + 12), c.bytes);
            EXPECT_EQ(buf[12], 0xEE);
            // A success leaves no diagnostic record on the connection; each refusal leaves exactly
            // one, WPI_ERR_INVALID_ARG.
            EXPECT_TRUE(codes(WSQL_HANDLE_DBC, con_).empty());
        } else {
            EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{WPI_ERR_INVALID_ARG});
            EXPECT_EQ(buf[0], 0xEE);
        }
    }
    uint8_t b[12];
    uint32_t len = 0;
    // A null output buffer is an error even with a valid length pointer, while a null connection
    // yields WSQL_INVALID_HANDLE and so has no connection to record a diagnostic on.
    EXPECT_EQ(wpi_build_rowid(con_, 1, 1, 1, nullptr, 12, &len), WSQL_ERROR);
    EXPECT_EQ(wpi_build_rowid(nullptr, 1, 1, 1, b, 12, &len), WSQL_INVALID_HANDLE);
}

TEST_F(WpiRowid, TextTables)
{
    // The all-zero and all-0xFF ROWIDs convert to empty text (length 0), yet still need a 19-byte
    // buffer: 18 is refused with WPI_ERR_BUFFER_LEN.
    const Bin zero(12, 0), undef(12, 0xFF);
    Bin some(12, 0);
    uint32_t len = 0;
    // An ordinary ROWID whose text is 18 characters; with the terminator that needs 19 bytes, so a
    // buffer of 18 is refused.
    ASSERT_EQ(wpi_build_rowid(con_, 7, 9, 1000, some.data(), 12, &len), WSQL_SUCCESS);
    struct Case {
        const Bin *rowid;
        uint32_t rowid_len;
        bool buf;
        uint32_t buf_len;
        bool len_ptr;
        int16_t rc;
        int32_t code;
        uint32_t len;
    };
    // Without a buffer but with a length pointer, the call only reports the length (18, or 0 for
    // the zero ROWID); without a length pointer it fails with WPI_ERR_IND_PTR.
    const std::vector<Case> cases = {
        {&zero, 12, true, 19, true, 0, 0, 0},
        {&undef, 12, true, 19, true, 0, 0, 0},
        {&zero, 12, true, 18, true, -1, WPI_ERR_BUFFER_LEN, 0},
        {&some, 12, true, 19, true, 0, 0, 18},
        {&some, 12, true, 18, true, -1, WPI_ERR_BUFFER_LEN, 0},
        {&some, 12, false, 0, true, 0, 0, 18},
        {&zero, 12, false, 0, true, 0, 0, 0},
        {&some, 12, false, 0, false, -1, WPI_ERR_IND_PTR, 0},
        {&some, 11, true, 19, true, -1, WPI_ERR_INVALID_ARG, 0},
        {nullptr, 12, true, 19, true, -1, WPI_ERR_INVALID_ARG, 0},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(i);
        // The 'x' fill and the sentinel 77 make sure that the length and the terminator checked
        // below were written by the call.
        char text[32];
        memset(text, 'x', sizeof text);
        uint32_t out = 77;
        EXPECT_EQ(
            wpi_rowid_to_char(con_, c.rowid ? const_cast<uint8_t *>(c.rowid->data()) : nullptr,
                              c.rowid_len, c.buf ? reinterpret_cast<uint8_t *>(text) : nullptr,
                              c.buf_len, c.len_ptr ? &out : nullptr),
            c.rc);
        EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_),
                  c.code == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.code});
        if (c.rc == 0) {
            EXPECT_EQ(out, c.len);
            if (c.buf) {
                EXPECT_EQ(strlen(text), c.len);
            }
        }
    }

    char text[19];
    ASSERT_EQ(wpi_rowid_to_char(con_, some.data(), 12, reinterpret_cast<uint8_t *>(text), 19, &len),
              WSQL_SUCCESS);
    // The 18 characters without the terminator, the only text length wpi_char_to_rowid accepts; 17
    // is refused.
    const std::string good(text, 18);
    // A 'B' in the first position and a '*' at position 10 are both refused with
    // WPI_ERR_INVALID_CONVERT_STRING.
    std::string bad_first = good;
    bad_first[0] = 'B';
    std::string bad_char = good;
    bad_char[10] = '*';
    struct Back {
        std::string text;
        uint32_t text_len;
        bool buf;
        uint32_t buf_len;
        bool len_ptr;
        int16_t rc;
        int32_t code;
    };
    // Back to binary, the output needs 12 bytes (11 is refused); with no buffer but a length
    // pointer, only the length 12 is reported.
    const std::vector<Back> back = {
        {good, 18, true, 12, true, 0, 0},
        {good, 17, true, 12, true, -1, WPI_ERR_INVALID_ARG},
        {good, 18, true, 11, true, -1, WPI_ERR_INVALID_ARG},
        {good, 18, false, 0, true, 0, 0},
        {good, 18, false, 0, false, -1, WPI_ERR_IND_PTR},
        {bad_first, 18, true, 12, true, -1, WPI_ERR_INVALID_CONVERT_STRING},
        {bad_char, 18, true, 12, true, -1, WPI_ERR_INVALID_CONVERT_STRING},
    };
    for (size_t i = 0; i < back.size(); i++) {
        const Back &c = back[i];
        SCOPED_TRACE("back " + std::to_string(i));
        // Prefilled so that a refused text can be shown to leave the output untouched.
        Bin out(12, 0xEE);
        uint32_t n = 0;
        EXPECT_EQ(wpi_char_to_rowid(con_,
                                    reinterpret_cast<uint8_t *>(const_cast<char *>(c.text.data())),
                                    c.text_len, c.buf ? out.data() : nullptr, c.buf_len,
                                    c.len_ptr ? &n : nullptr),
                  c.rc);
        EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_),
                  c.code == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.code});
        if (c.rc == 0) {
            EXPECT_EQ(n, 12u);
        }
        if (c.rc == 0 && c.buf) {
            EXPECT_EQ(out, some);
        }
        if (c.rc < 0 && c.buf) {
            EXPECT_EQ(out, Bin(12, 0xEE)) << "a refused text leaves the buffer";
        }
    }
}

// Every ROWID but the zero and undefined ones comes back from its text.
TEST_F(WpiRowid, RandomRowidsRoundTrip)
{
    // A fixed seed, so every run draws the same 2000 ROWIDs and a failure can be reproduced.
    std::mt19937_64 rng(20261214);
    for (int i = 0; i < 2000; i++) {
        // The draws stay inside what BuildTable accepts: first in [-1, 65535], second in [-1,
        // 65534], row in [1, 2^48 - 1]. Since row is never 0 and second never reaches 65535, no
        // draw builds the all-zero or the all-0xFF ROWID, which convert to empty text.
        const auto first = static_cast<int32_t>(rng() % 65537) - 1;
        const auto second = static_cast<int64_t>(rng() % 65536) - 1;
        const uint64_t row = 1 + rng() % ((uint64_t{1} << 48) - 1);
        Bin bin(12);
        uint32_t len = 0;
        ASSERT_EQ(wpi_build_rowid(con_, first, second, row, bin.data(), 12, &len), WSQL_SUCCESS);
        char text[19];
        ASSERT_EQ(
            wpi_rowid_to_char(con_, bin.data(), 12, reinterpret_cast<uint8_t *>(text), 19, &len),
            WSQL_SUCCESS);
        ASSERT_EQ(len, 18u);
        Bin back(12, 0);
        ASSERT_EQ(
            wpi_char_to_rowid(con_, reinterpret_cast<uint8_t *>(text), 18, back.data(), 12, &len),
            WSQL_SUCCESS)
            << text;
        ASSERT_EQ(back, bin) << text;
    }
}

// ---- Row counts ---------------------------------------------------------------------------------

std::vector<Row> int_rows(int n)
{
    // Row k holds the value k, which the fetch check in RowCountsOfQueries relies on.
    std::vector<Row> rows;
    for (int i = 1; i <= n; i++)
        rows.push_back({std::to_string(i)});
    return rows;
}

TEST_F(WpiRowid, RowCountsOfStatementKinds)
{
    SqlResult upd;
    upd.kind = 158; // an update
    // The execute reply carries 5 in its field at offset 24, and wpi_row_count reports that number
    // for the update.
    upd.exec.fields = {{24, 8, 5}};
    SqlResult ddl;
    ddl.kind = 135; // a table made
    serve_sql(*peer_, {{"update t set a = 1", upd}, {"create table t (a int)", ddl}});
    wpi_stmt *st = stmt();
    int64_t n = 0;
    // Before any execute, the count is refused as out of sequence.
    EXPECT_EQ(wpi_row_count(st, &n), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
    ASSERT_EQ(wpi_exec_direct(st, "update t set a = 1"), WSQL_SUCCESS);
    EXPECT_EQ(wpi_row_count(st, &n), WSQL_SUCCESS);
    EXPECT_EQ(n, 5);
    // A null output pointer is accepted and simply not written.
    EXPECT_EQ(wpi_row_count(st, nullptr), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec_direct(st, "create table t (a int)"), WSQL_SUCCESS);
    EXPECT_EQ(wpi_row_count(st, &n), WSQL_SUCCESS);
    // A statement that makes a table reports -1.
    EXPECT_EQ(n, -1);
    EXPECT_EQ(wpi_row_count(nullptr, &n), WSQL_INVALID_HANDLE);
}

// cursor_type 3 is the scrollable kind and 0 the forward-only kind in these cases; asked counts
// the CMD_FETCH requests sent by wpi_row_count alone.
struct CountCase {
    const char *what;
    int32_t cursor_type;
    bool withhold; // the total comes with the last block only
    size_t first;  // rows of the execute reply's block
    int fetches;   // rowsets fetched before the count
    int64_t count;
    size_t asked; // fetch requests the count made
};

// A query's count by cursor kind: scrollable cursors ask the server for an
// unknown total; a forward-only one fetches ahead only where the held block
// ends with its rowset, and answers -1 where it cannot know.
TEST_F(WpiRowid, RowCountsOfQueries)
{
    // With a rowset of 10: a first block of 10 is used up by one fetch, so the count fetches ahead
    // once; a block of 20 still holds 10 rows, so nothing is asked and the answer is -1.
    const std::vector<CountCase> cases = {
        {"scrollable, total told", 3, false, 20, 1, 1000, 0},
        {"scrollable, total withheld", 3, true, 20, 1, 1000, 1},
        {"forward-only before the first row", 0, true, 20, 0, -1, 0},
        {"forward-only, total told", 0, false, 20, 1, 1000, 0},
        {"forward-only, the block ends with the rowset", 0, true, 10, 1, 1000, 1},
        {"forward-only, the block goes on", 0, true, 20, 1, -1, 0},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.what);
        QueryShape shape;
        shape.first_block = c.first;
        shape.withhold = c.withhold;
        serve_sql(*peer_,
                  {{"select n from t", make_query({{"N", Kind::Int}}, int_rows(1000), shape)}});
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_CURSOR_TYPE, iv(c.cursor_type), 0), WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(10), 0), WSQL_SUCCESS);
        int32_t vals[10];
        ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, vals, 0, nullptr), WSQL_SUCCESS);
        ASSERT_EQ(wpi_exec_direct(st, "select n from t"), WSQL_SUCCESS);
        for (int f = 0; f < c.fetches; f++)
            ASSERT_EQ(wpi_fetch(st, nullptr), WSQL_SUCCESS);
        // Clears the peer's log so that sent(CMD_FETCH) counts only the requests made by the
        // count.
        peer_->clear_log();
        int64_t n = 0;
        EXPECT_EQ(wpi_row_count(st, &n), WSQL_SUCCESS);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(sent(CMD_FETCH), c.asked);
        // After one fetch of 10 rows, the next fetch must start at row 11 (10 * 1 + 1), which
        // shows that rows fetched ahead by the count are not skipped.
        if (c.cursor_type == 0 && c.count > 0) {
            // The rows fetched ahead are the ones the next fetch reads.
            ASSERT_EQ(wpi_fetch(st, nullptr), WSQL_SUCCESS);
            EXPECT_EQ(vals[0], 10 * c.fetches + 1);
        }
        // Each case allocates its own statement, so each one is freed here.
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

} // namespace
} // namespace rowid_call_test
