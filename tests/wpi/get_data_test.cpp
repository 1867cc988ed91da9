// Get data: values of the current row read piece by piece, the same pieces,
// indicators and results from a row block and from column batches, the
// cursor-state errors, and output parameters read with get output data.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fetch_support.h"
#include "wv_test.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "base/codec.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/get_data.h"
#include "wv/bdta3.h"
#include "wv_peer_stmt.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/wv_codepage.h"

namespace get_data_test
{
namespace
{

using namespace wpifetch;
using wpistmt::codes;

void *iv(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

class GetData : public wpistmt::StmtTest, public ::testing::WithParamInterface<Form>
{
  protected:
    // A statement on the query's result, fetched to its first rowset.
    dhstmt open(const std::vector<Col> &cols, const std::vector<Row> &rows,
                std::map<intptr_t, intptr_t> attrs = {}, bool fetch = true)
    {
        QueryShape shape;
        shape.form = GetParam();
        shape.first_block = 2;
        shape.ids = true;
        wvpeer::serve_sql(*peer_, {{"select", make_query(cols, rows, shape)}});
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        for (auto [k, v] : attrs) {
            EXPECT_EQ(wpi_set_stmt_attr(h, static_cast<int32_t>(k), iv(v), 0), WSQL_SUCCESS);
        }
        EXPECT_EQ(wpi_exec_direct(h, "select"), WSQL_SUCCESS);
        if (fetch) {
            EXPECT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);
        }
        return h;
    }
};

// One call and what it gives.
struct Piece {
    int16_t rc;
    int64_t ind;
    std::string text;
    int64_t ret;
};

// Reads a value with 4-byte buffers, one call a piece, and holds each call
// to its piece.
template <size_t N, typename Read> void expect_pieces(const Piece (&want)[N], Read read)
{
    for (const Piece &p : want) {
        char buf[4] = {};
        int64_t ind = 99, ret = 99;
        EXPECT_EQ(read(buf, &ind, &ret), p.rc);
        EXPECT_EQ(ind, p.ind);
        EXPECT_EQ(ret, p.ret);
        if (p.rc != WSQL_NO_DATA) {
            EXPECT_EQ(std::string(buf), p.text);
        }
    }
}

// "0123456789" read with 4-byte NCHAR buffers.
const Piece kTenDigits[] = {{WSQL_SUCCESS_WITH_INFO, 10, "012", 3},
                            {WSQL_SUCCESS_WITH_INFO, 7, "345", 3},
                            {WSQL_SUCCESS_WITH_INFO, 4, "678", 3},
                            {WSQL_SUCCESS, 1, "9", 1},
                            {WSQL_NO_DATA, 99, "", 99}};

TEST_P(GetData, TextInPiecesThenNoData)
{
    dhstmt h = open({{"V", Kind::Vch, 10}}, {{"0123456789"}});
    expect_pieces(kTenDigits, [&](char *buf, int64_t *ind, int64_t *ret) {
        return wpi_get_data2(h, 1, WSQL_C_NCHAR, buf, 4, ind, ret);
    });
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// A CHAR(10) value is its text and the blanks up to the declared length,
// whether the server sent the blanks or not: in pieces every indicator is
// what is left of those ten bytes, the blanks come after the text, and the
// value ends with 100.
TEST_P(GetData, CharInPiecesKeepsItsBlanks)
{
    // NCHAR ends each piece with a zero byte, CHAR fills the buffer.
    const struct {
        int16_t ctype;
        int64_t piece;
    } forms[] = {{WSQL_C_NCHAR, 3}, {WSQL_C_CHAR, 4}};
    for (const char *sent : {"abcdef", "abcdef    ", "ab  ef"}) {
        for (const auto &f : forms) {
            SCOPED_TRACE(std::string(sent) + (f.ctype == WSQL_C_CHAR ? " CHAR" : " NCHAR"));
            dhstmt h = open({{"C", Kind::Chr, 10}}, {{sent}});
            std::string got;
            char buf[4];
            int64_t ind = 99;
            for (int64_t left = 10; left > 0; left -= f.piece) {
                memset(buf, 'x', sizeof buf);
                int64_t ret = 99;
                const int64_t put = std::min(left, f.piece);
                EXPECT_EQ(wpi_get_data2(h, 1, f.ctype, buf, sizeof buf, &ind, &ret),
                          left > f.piece ? WSQL_SUCCESS_WITH_INFO : WSQL_SUCCESS);
                EXPECT_EQ(ind, left);
                EXPECT_EQ(ret, put);
                got += std::string(buf, static_cast<size_t>(put));
                if (f.ctype == WSQL_C_NCHAR) {
                    EXPECT_EQ(buf[put], '\0');
                }
            }
            EXPECT_EQ(got, std::string(sent) + std::string(10 - strlen(sent), ' '));
            EXPECT_EQ(wpi_get_data(h, 1, f.ctype, buf, sizeof buf, &ind), WSQL_NO_DATA);
            EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
        }
    }
}

// UTF-16 pieces (Python's utf-16-le codec gives the bytes) through the
// wide call and through the wide C type: the same pieces and indicators,
// counted in bytes, each piece ending in a 16-bit zero.
TEST_P(GetData, WideTextInPieces)
{
    wpi_cnvt_info &cv = con_->cnvt_info;
    cv.local_code = cv.svr_code = PG_UTF8;
    cv.send_mode = cv.recv_mode = 0;
    const std::string utf8 = "h\xC3\xA9llo\xE4\xB8\xAD";
    const Bytes utf16 = {0x68, 0, 0xE9, 0, 0x6C, 0, 0x6C, 0, 0x6F, 0, 0x2D, 0x4E};
    for (int wide_call = 0; wide_call < 2; ++wide_call) {
        SCOPED_TRACE(wide_call ? "wpi_get_dataW" : "WSQL_C_WCHAR");
        dhstmt h = open({{"V", Kind::Vch, 20}}, {{utf8}});
        Bytes got;
        const int64_t want_ind[] = {12, 6};
        const int16_t want_rc[] = {WSQL_SUCCESS_WITH_INFO, WSQL_SUCCESS};
        for (int k = 0; k < 2; ++k) {
            uint8_t buf[8];
            memset(buf, 0xEE, sizeof buf);
            int64_t ind = 0;
            const int16_t rc = wide_call ? wpi_get_dataW(h, 1, WSQL_C_NCHAR, buf, sizeof buf, &ind)
                                         : wpi_get_data(h, 1, WSQL_C_WCHAR, buf, sizeof buf, &ind);
            EXPECT_EQ(rc, want_rc[k]);
            EXPECT_EQ(ind, want_ind[k]);
            EXPECT_EQ(buf[6], 0);
            EXPECT_EQ(buf[7], 0);
            got.insert(got.end(), buf, buf + 6);
        }
        EXPECT_EQ(got, utf16);
        int64_t ind = 0;
        uint8_t buf[8];
        EXPECT_EQ(wpi_get_dataW(h, 1, WSQL_C_NCHAR, buf, sizeof buf, &ind), WSQL_NO_DATA);
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    }
}

TEST_P(GetData, FixedValuesNullsAndLengthsOnly)
{
    const std::vector<Col> cols = {{"I", Kind::Int}, {"N", Kind::Vch, 10}, {"D", Kind::Dbl}};
    dhstmt h = open(cols, {{"42", std::nullopt, "2.5"}, {"7", "x", "1"}});
    int32_t v = 0;
    int64_t ind = 0;
    // With no buffer the length is told and the value stays to be read.
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_SLONG, nullptr, 0, &ind), WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ind, 4);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{70004});
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_SUCCESS);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(ind, 4);
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_NO_DATA);
    // Columns in any order, each with its own progress.
    double d = 0;
    EXPECT_EQ(wpi_get_data(h, 3, WSQL_C_DOUBLE, &d, 8, &ind), WSQL_SUCCESS);
    EXPECT_EQ(d, 2.5);
    // NULL: without an indicator every call fails; with one it is -1 once.
    char buf[8];
    EXPECT_EQ(wpi_get_data(h, 2, WSQL_C_NCHAR, buf, sizeof buf, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_IND_PTR});
    EXPECT_EQ(wpi_get_data(h, 2, WSQL_C_NCHAR, buf, sizeof buf, nullptr), WSQL_ERROR);
    EXPECT_EQ(wpi_get_data(h, 2, WSQL_C_NCHAR, buf, sizeof buf, &ind), WSQL_SUCCESS);
    EXPECT_EQ(ind, -1);
    EXPECT_EQ(wpi_get_data(h, 2, WSQL_C_NCHAR, buf, sizeof buf, &ind), WSQL_NO_DATA);
    // The next row starts every column afresh.
    EXPECT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_SUCCESS);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(wpi_get_data(h, 2, WSQL_C_NCHAR, buf, sizeof buf, &ind), WSQL_SUCCESS);
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

TEST_P(GetData, CursorStateAndColumnErrors)
{
    const std::vector<Col> cols = {{"I", Kind::Int}};
    const std::vector<Row> rows = {{"1"}, {"2"}, {"3"}};
    int32_t v = 0;
    int64_t ind = 0;
    dhstmt none = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &none), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_data(none, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, none), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
    EXPECT_EQ(wpi_free_stmt(none), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_data(nullptr, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_INVALID_HANDLE);

    dhstmt h = open(cols, rows, {}, false);
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
    EXPECT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);
    for (uint16_t col : {0, 2}) {
        EXPECT_EQ(wpi_get_data(h, col, WSQL_C_SLONG, &v, 4, &ind), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_COL_NUMBER});
    }
    for (int k = 0; k < 3; ++k)
        wpi_fetch(h, nullptr);
    EXPECT_EQ(wpi_fetch(h, nullptr), WSQL_NO_DATA);
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);

    // A forward-only cursor of ten-row rowsets cannot say which row.
    h = open(cols, rows, {{WSQL_ATTR_ROW_ARRAY_SIZE, 10}});
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_CURSOR_POSITION});
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

TEST_P(GetData, BookmarkAndScrolling)
{
    const std::vector<Col> cols = {{"I", Kind::Int}};
    const std::vector<Row> rows = {{"1"}, {"2"}, {"3"}};
    dhstmt h = open(cols, rows, {{WSQL_ATTR_USE_BOOKMARKS, 1}, {WSQL_ATTR_CURSOR_TYPE, 3}});
    uint8_t id[12] = {};
    int64_t ind = 0;
    EXPECT_EQ(wpi_get_data(h, 0, WSQL_C_BINARY, id, 11, &ind), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_INVALID_DATA_BUFFER});
    EXPECT_EQ(wpi_get_data(h, 0, WSQL_C_SLONG, id, 12, &ind), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_INVALID_C_TYPE});
    EXPECT_EQ(wpi_get_data(h, 0, WSQL_C_BINARY, id, 12, &ind), WSQL_SUCCESS);
    EXPECT_EQ(ind, 12);
    const Bytes want = row_id(0);
    EXPECT_EQ(Bytes(id, id + 12), want);
    EXPECT_EQ(wpi_get_data(h, 0, WSQL_C_BINARY, id, 12, &ind), WSQL_NO_DATA);

    int32_t v = 0;
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_NO_DATA);
    // Moving the cursor lets a column that was read whole be read again.
    EXPECT_EQ(wpi_fetch_scroll(h, WSQL_FETCH_LAST, 0, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_SUCCESS);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(wpi_get_data(h, 0, WSQL_C_BINARY, id, 12, &ind), WSQL_SUCCESS);
    EXPECT_EQ(Bytes(id, id + 12), row_id(2));
    EXPECT_EQ(wpi_fetch_scroll(h, WSQL_FETCH_FIRST, 0, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_SUCCESS);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// ---- ODBC as oracle ----------------------------------------------------------------------------

// One call of the committed table oracle/odbc_get_data.tsv, which
// oracle/odbc_get_data.py made once through the ODBC driver manager
// against a real database.
struct OdbcCall {
    std::string what;
    int64_t room;
    int call;
    int16_t rc;
    int64_t ind;
    Bytes placed;
};

std::vector<OdbcCall> odbc_table()
{
    std::ifstream in(std::string(wvtest::source_dir()) + "/tests/wpi/oracle/odbc_get_data.tsv");
    std::vector<OdbcCall> out;
    OdbcCall c;
    std::string hex;
    while (in >> c.what >> c.room >> c.call >> c.rc >> c.ind >> hex) {
        c.placed.clear();
        for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
            c.placed.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        out.push_back(c);
    }
    return out;
}

// Text into buffers of 1 to 12 bytes, bytes into binary buffers of 1 to 12,
// a NULL and an INT: the return codes, indicators and bytes of every call
// are the driver's. Where ODBC and this library part: the driver answers
// a NULL with -1 on every call, here the value is complete after the first
// and the next call is 100, as for any other value.
TEST_P(GetData, PiecesAsTheOdbcOracle)
{
    const std::vector<OdbcCall> table = odbc_table();
    ASSERT_GT(table.size(), 90u) << "the oracle's table was not read";
    const std::string text = "abcdefghij";
    std::string bytes;
    for (char c = 0; c < 10; ++c)
        bytes += c;
    std::map<std::pair<std::string, int64_t>, std::vector<OdbcCall>> seqs;
    for (const OdbcCall &c : table)
        if (c.what != "more")
            seqs[{c.what, c.room}].push_back(c);
    ASSERT_EQ(seqs.size(), 26u);
    for (const auto &[key, calls] : seqs) {
        const auto &[what, room] = key;
        SCOPED_TRACE(what + " into " + std::to_string(room));
        dhstmt h = what == "int" ? open({{"I", Kind::Int}}, {{"42"}})
                   : what == "null"
                       ? open({{"V", Kind::Vch, 10}}, {{std::nullopt}})
                       : open({{"V", Kind::Vch, 10}}, {{what == "text" ? text : bytes}});
        const int16_t ctype = what == "bytes" ? WSQL_C_BINARY
                              : what == "int" ? WSQL_C_SLONG
                                              : WSQL_C_NCHAR;
        for (const OdbcCall &c : calls) {
            SCOPED_TRACE(c.call);
            if (what == "null" && c.call > 1) {
                int64_t ind = 99;
                char buf[16];
                EXPECT_EQ(wpi_get_data(h, 1, ctype, buf, room, &ind), WSQL_NO_DATA);
                break;
            }
            std::vector<uint8_t> buf(static_cast<size_t>(room) + 1, 0xEE);
            int64_t ind = 99, ret = 0;
            const int16_t rc = wpi_get_data2(h, 1, ctype, buf.data(), room, &ind, &ret);
            EXPECT_EQ(rc, c.rc);
            if (rc != WSQL_SUCCESS && rc != WSQL_SUCCESS_WITH_INFO)
                continue;
            EXPECT_EQ(ind, c.ind);
            Bytes placed;
            if (ind == -1)
                placed.clear();
            else if (what == "text")
                placed.assign(buf.begin(), std::find(buf.begin(), buf.end(), 0));
            else
                placed.assign(buf.begin(), buf.begin() + ret);
            EXPECT_EQ(placed, c.placed);
        }
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    }
}

// Two result sets: the driver's next-result answers (0, then 100) and the
// value each set's row gives.
class OdbcMore : public wpistmt::StmtTest
{
};

TEST_F(OdbcMore, NextResultsAsTheOdbcOracle)
{
    std::vector<OdbcCall> want;
    for (const OdbcCall &c : odbc_table())
        if (c.what == "more")
            want.push_back(c);
    ASSERT_EQ(want.size(), 2u);
    QueryShape shape;
    shape.first_block = 1;
    SqlResult call = make_query({{"A", Kind::Int}}, {{"1"}}, shape);
    call.kind = 162;
    wvpeer::serve_sql(*peer_, {{"call two()", call}});
    Reply second = make_query({{"B", Kind::Int}}, {{"2"}}, shape).exec;
    second.fields.push_back({20, 2, 160});
    second.fields.push_back({34, 1, 1});
    second.reply_code = CMD_MORE_RESULT;
    Reply none;
    none.ret_code = 111;
    peer_->script_once(CMD_MORE_RESULT, second);
    peer_->script(CMD_MORE_RESULT, none);
    dhstmt h = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec_direct(h, "call two()"), WSQL_SUCCESS);
    for (const OdbcCall &c : want) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);
        int32_t v = 0;
        int64_t ind = 0;
        EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_SUCCESS);
        EXPECT_EQ(ind, c.ind);
        EXPECT_EQ(Bytes(reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 4),
                  c.placed);
        EXPECT_EQ(wpi_more_results(h), c.rc);
    }
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Forms, GetData, ::testing::Values(Form::Block, Form::Batch),
                         [](const auto &i) {
                             return std::string(i.param == Form::Block ? "Block" : "Batch");
                         });

// A batch value's length: only the data layer's NULL flags (0, 8) are NULL;
// an empty value (2) is its blanks; fixed types their declared length.
TEST(BatchLen, NullOnlyForTheNullFlags)
{
    colstr cells[4] = {};
    char abc[] = "abc";
    cells[0].data = abc;
    cells[0].len = 3;
    cells[0].n_blank = 2;
    cells[1].n_blank = 4;
    uint8_t flags[4] = {1, 2, 0, 8};
    coldata data{};
    data.step = sizeof(colstr);
    data.capacity = 4;
    data.values = reinterpret_cast<uint8_t *>(cells);
    data.null_flags = flags;
    bdta3_col col{};
    col.data = &data;
    const int64_t want[4] = {5, 4, -1, -1};
    for (uint32_t r = 0; r < 4; ++r)
        for (int32_t type : {0, 1, 2, 17, 18})
            EXPECT_EQ(wpi_get_nth_len_from_bdta(type, &col, r, 10), want[r]) << r << " " << type;
    EXPECT_EQ(wpi_get_nth_len_from_bdta(7, &col, 2, 4), 4);
    EXPECT_EQ(wpi_get_nth_len_from_bdta(28, &col, 0, 0), 16);
    EXPECT_EQ(wpi_get_nth_len_from_bdta(12, &col, 0, 0), 0);
}

// ---- Output parameters -------------------------------------------------------------------------

Bytes le32(uint32_t v)
{
    Bytes b(4);
    wv::store_le32(b.data(), v);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes int_val(int32_t v)
{
    Bytes b = {4, 0, 0, 0, 0, 0};
    wv::store_le32(b.data() + 2, static_cast<uint32_t>(v));
    return b;
}

DescRec param(uint32_t type, uint32_t prec)
{
    DescRec r;
    r.type = type;
    r.prec = prec;
    return r;
}

class OutData : public wpistmt::StmtTest
{
  protected:
    // A procedure call whose execute reply carries the section; the
    // parameters' directions as given.
    wpi_stmt *call(const std::vector<DescRec> &params, const std::vector<int16_t> &dirs,
                   const Bytes &section, int16_t rc = WSQL_SUCCESS, uint16_t kind = 162)
    {
        SqlResult c;
        c.kind = kind;
        c.params = params;
        c.exec.fields = {{32, 2,
                          static_cast<int64_t>(std::count_if(dirs.begin(), dirs.end(),
                                                             [](int16_t d) { return d != 1; }))}};
        c.exec.body = section;
        wvpeer::serve_sql(*peer_, {{"call p", c}});
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        auto *st = static_cast<wpi_stmt *>(h);
        EXPECT_EQ(wpi_prepare2(h, "call p"), WSQL_SUCCESS);
        for (size_t i = 0; i < dirs.size(); ++i)
            wpi_ipd_rec(&st->ipd, static_cast<uint16_t>(i + 1))->direction = dirs[i];
        EXPECT_EQ(wpi_exec(h), rc) << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
        return st;
    }
};

TEST_F(OutData, OutputValuesInPieces)
{
    const Bytes hello = {10, 0, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    wpi_stmt *st = call({param(7, 4), param(7, 4), param(2, 20)}, {4, 4, 4},
                        cat({le32(1), int_val(7), le32(1), int_val(42), le32(1), hello}));
    int32_t v = 0;
    int64_t ind = 0, ret = 0;
    EXPECT_EQ(wpi_get_output_data(st, 2, WSQL_C_SLONG, &v, 4, &ind, &ret), WSQL_SUCCESS);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(wpi_get_output_data(st, 2, WSQL_C_SLONG, &v, 4, &ind, &ret), WSQL_NO_DATA);
    expect_pieces(kTenDigits, [&](char *buf, int64_t *i, int64_t *r) {
        return wpi_get_output_data(st, 3, WSQL_C_NCHAR, buf, 4, i, r);
    });
    // An input parameter is not read; the records of the statement stay,
    // as another call's would.
    wpi_diag_clear(&st->diag);
    wpi_ipd_rec(&st->ipd, 1)->direction = 1;
    EXPECT_EQ(wpi_get_output_data(st, 1, WSQL_C_SLONG, &v, 4, &ind, &ret), WSQL_ERROR);
    EXPECT_EQ(wpi_get_output_data(st, 9, WSQL_C_SLONG, &v, 4, &ind, &ret), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st),
              (std::vector<int32_t>{WPI_ERR_DESC_INDEX, WPI_ERR_DESC_INDEX}));
    EXPECT_EQ(wpi_get_output_data(nullptr, 2, WSQL_C_SLONG, &v, 4, &ind, &ret),
              WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_get_output_data(con_, 2, WSQL_C_SLONG, &v, 4, &ind, &ret), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// A CHAR(8) output value sent as its 5 bytes reads in pieces as a column's
// does: its blanks once, up to the declared length, then 100.
TEST_F(OutData, CharOutputInPiecesKeepsItsBlanks)
{
    const Bytes abcde = {5, 0, 'a', 'b', 'c', 'd', 'e'};
    wpi_stmt *st = call({param(0, 8)}, {4}, cat({le32(1), abcde}));
    const Piece want[] = {{WSQL_SUCCESS_WITH_INFO, 8, "abc", 3},
                          {WSQL_SUCCESS_WITH_INFO, 5, "de ", 3},
                          {WSQL_SUCCESS, 2, "  ", 2},
                          {WSQL_NO_DATA, 99, "", 99}};
    expect_pieces(want, [&](char *buf, int64_t *ind, int64_t *ret) {
        return wpi_get_output_data(st, 1, WSQL_C_NCHAR, buf, 4, ind, ret);
    });
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

TEST_F(OutData, NullAndNoValueEntries)
{
    const Bytes null_word = {0xFE, 0xFF};
    wpi_stmt *st = call({param(7, 4), param(7, 4)}, {4, 4}, cat({le32(1), null_word, le32(0)}));
    int32_t v = 0;
    int64_t ind = 0;
    EXPECT_EQ(wpi_get_output_data(st, 1, WSQL_C_SLONG, &v, 4, nullptr, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_IND_PTR});
    EXPECT_EQ(wpi_get_output_data(st, 1, WSQL_C_SLONG, &v, 4, &ind, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(ind, -1);
    EXPECT_EQ(wpi_get_output_data(st, 1, WSQL_C_SLONG, &v, 4, &ind, nullptr), WSQL_NO_DATA);
    // A group without values has nothing to give.
    EXPECT_EQ(wpi_get_output_data(st, 2, WSQL_C_SLONG, &v, 4, &ind, nullptr), WSQL_NO_DATA);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// Three rows of a streamed output: once the server said no result set is
// left, each next result steps a row (101) while there is one, then 100;
// get data reads only the parameter handed out, from its start each row.
TEST_F(OutData, StreamedRowsThroughMoreResults)
{
    wpi_stmt *st = call({param(7, 4), param(7, 4)}, {16, 16},
                        cat({le32(3), int_val(1), int_val(2), int_val(3), le32(3), int_val(10),
                             int_val(20), int_val(30)}));
    Reply none;
    none.ret_code = 111;
    peer_->script(CMD_MORE_RESULT, none);
    for (int32_t row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(wpi_more_results(st), WSQL_PARAM_DATA_AVAILABLE);
        // The parameter the put-data side would name.
        st->cur_out_param = 2;
        int32_t v = 0;
        int64_t ind = 0;
        EXPECT_EQ(wpi_get_data(st, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_DESC_INDEX});
        EXPECT_EQ(wpi_get_data(st, 2, WSQL_C_SLONG, &v, 4, &ind), WSQL_SUCCESS);
        EXPECT_EQ(v, 10 * row);
        EXPECT_EQ(wpi_get_data(st, 2, WSQL_C_SLONG, &v, 4, &ind), WSQL_NO_DATA);
    }
    EXPECT_EQ(wpi_more_results(st), WSQL_NO_DATA);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// Level 18: a group's count keeps its top bit for the server, and a
// no-value entry reads as NULL (the statement is a procedure call).
class OutData18 : public OutData
{
  protected:
    void SetUp() override
    {
        script_.level = 18;
        OutData::SetUp();
    }
};

TEST_F(OutData18, StreamedRowsWithANoValueEntry)
{
    ASSERT_EQ(con_->msg_version, 18);
    const Bytes no_value = {0xFD, 0xFF};
    wpi_stmt *st =
        call({param(7, 4)}, {16}, cat({le32(0x80000003u), int_val(10), no_value, int_val(30)}));
    Reply none;
    none.ret_code = 111;
    peer_->script(CMD_MORE_RESULT, none);
    const int64_t want_ind[] = {4, -1, 4};
    const int32_t want_v[] = {10, -7, 30};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(wpi_more_results(st), WSQL_PARAM_DATA_AVAILABLE);
        st->cur_out_param = 1;
        int32_t v = -7;
        int64_t ind = 0;
        EXPECT_EQ(wpi_get_data(st, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_SUCCESS);
        EXPECT_EQ(ind, want_ind[row]);
        EXPECT_EQ(v, want_v[row]);
    }
    EXPECT_EQ(wpi_more_results(st), WSQL_NO_DATA);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// The values an INSERT, UPDATE or DELETE returns: a no-value entry is a
// row that returned none, not a row of output, so the rows are the values
// around it and the row after the last value has nothing (100).
TEST_F(OutData18, NoValueEntriesOfReturningStatementsAreNotRows)
{
    const Bytes no_value = {0xFD, 0xFF};
    const Bytes section = cat({le32(0x80000005u), no_value, int_val(10), no_value, no_value,
                               int_val(30), le32(2), int_val(7), no_value});
    for (uint16_t kind : {157, 158, 159}) {
        SCOPED_TRACE(kind);
        // An INSERT's and a DELETE's reply put the row id first.
        const Bytes body = kind == 158 ? section : cat({Bytes(12, 0), section});
        // No result set follows: the execute hands out the first row.
        wpi_stmt *st =
            call({param(7, 4), param(7, 4)}, {16, 16}, body, WSQL_PARAM_DATA_AVAILABLE, kind);
        ASSERT_GE(st->diag.func_code, 2);
        ASSERT_LE(st->diag.func_code, 4);
        const int32_t want1[] = {10, 30};
        for (int32_t want : want1) {
            int32_t v = -7;
            int64_t ind = 0;
            st->cur_out_param = 1;
            EXPECT_EQ(wpi_get_data(st, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_SUCCESS);
            EXPECT_EQ(ind, 4);
            EXPECT_EQ(v, want);
            st->cur_out_param = 2;
            if (want == 10) {
                EXPECT_EQ(wpi_get_data(st, 2, WSQL_C_SLONG, &v, 4, &ind), WSQL_SUCCESS);
                EXPECT_EQ(v, 7);
            } else {
                EXPECT_EQ(wpi_get_data(st, 2, WSQL_C_SLONG, &v, 4, &ind), WSQL_NO_DATA);
            }
            ASSERT_EQ(wpi_more_results(st), WSQL_PARAM_DATA_AVAILABLE);
        }
        // Row 3 of five entries: past the group's last value.
        int32_t v = -7;
        int64_t ind = 0;
        st->cur_out_param = 1;
        EXPECT_EQ(wpi_get_data(st, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_NO_DATA);
        EXPECT_EQ(v, -7);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

} // namespace
} // namespace get_data_test
