// Data at execution through the test peer: the call sequences of
// wpi_param_data and wpi_put_data with what the peer received, the element
// each parameter of each row is wanted from, LOB values that go to the
// server ahead of the execute at protocol levels 9 and 10, a refused piece,
// and the hand-out of streamed output parameters.
#include <iconv.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "stmt_fixture.h"
#include "wpi/stmt/bind_param.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/put_data.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wv_codepage.h"
#include "wv_peer_dae.h"
#include "wv_peer_lob.h"
#include "wv_peer_stmt.h"

namespace put_data_test
{
namespace
{

using wpistmt::codes;
using wvpeer::Bytes;
using wvpeer::DescRec;
using wvpeer::Reply;
using wvpeer::SqlResult;

DescRec prm(uint32_t type, uint32_t prec)
{
    DescRec d;
    d.type = type;
    d.prec = prec;
    return d;
}

class WpiPutData : public wpistmt::StmtTest
{
  protected:
    void SetUp() override
    {
        StmtTest::SetUp();
        serve(*peer_);
    }

    void serve(wvpeer::Peer &peer)
    {
        store_ = std::make_shared<wvpeer::LobStore>();
        wvpeer::serve_lobs(peer, store_);
        peer.script(CMD_BUILD_PLAN, Reply{});
        peer.script(CMD_FREE_LOB_DATA, Reply{});
        SqlResult ins;
        ins.kind = 158;
        ins.params = {prm(7, 4), prm(2, 100)};
        ins.exec.fields = {{24, 8, 1}};
        SqlResult lob = ins;
        lob.params = {prm(7, 4), prm(19, 0x7FFFFFFF)};
        SqlResult call;
        call.kind = 158;
        call.params = {prm(7, 4), prm(7, 4), prm(7, 4)};
        call.exec.fields = {{32, 2, 1}};
        // One value of each output parameter, in order.
        call.exec.body = {1, 0, 0, 0, 4, 0, 1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 2, 0, 0, 0};
        wvpeer::serve_sql(peer, {{"insert into t values(?, ?)", ins},
                                 {"insert into c values(?, ?)", lob},
                                 {"call s(?, ?, ?)", call}});
    }

    // The INT of "insert into c values(?, ?)" bound to *one, its CLOB to a
    // value of C type ctype (buf and len: the binding's own buffer).
    void bind_int_and_lob(wpi_stmt *st, int16_t ctype, int32_t *one, int64_t *ind1, int64_t *ind2,
                          void *buf = nullptr, int64_t len = 0)
    {
        ASSERT_EQ(wpi_bind_param(st, 1, 1, WSQL_C_SLONG, 7, 0, 0, one, 0, ind1), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_param(st, 2, 1, ctype, 19, 0x7FFFFFFF, 0, buf, len, ind2), WSQL_SUCCESS);
    }

    // The CLOB of "insert into c values(?, ?)" executed with value: its
    // first `bound` bytes bound in the buffer, or else put at execution in
    // the given pieces; the store's and the peer's logs cleared before.
    void run_clob(wpi_stmt *st, const std::string &value, size_t bound,
                  const std::vector<size_t> &pieces)
    {
        int32_t one = 1;
        int64_t ind1 = 4, ind2 = bound != 0 ? static_cast<int64_t>(bound) : WSQL_DATA_AT_EXEC;
        ASSERT_NO_FATAL_FAILURE(bind_int_and_lob(st, WSQL_C_CHAR, &one, &ind1, &ind2,
                                                 const_cast<char *>(value.data()), 0));
        store_->params.clear();
        store_->put_log.clear();
        store_->head_log.clear();
        peer_->clear_log();
        if (bound != 0) {
            ASSERT_EQ(wpi_exec(st), WSQL_SUCCESS)
                << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
            return;
        }
        ASSERT_EQ(wpi_exec(st), 99);
        ASSERT_EQ(wpi_param_data(st, nullptr), 99);
        size_t at = 0;
        for (size_t n : pieces) {
            ASSERT_EQ(
                wpi_put_data(st, const_cast<char *>(value.data() + at), static_cast<int64_t>(n)),
                WSQL_SUCCESS)
                << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
            at += n;
        }
        ASSERT_EQ(wpi_param_data(st, nullptr), WSQL_SUCCESS)
            << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
    }

    wpi_stmt *stmt(const char *sql)
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        EXPECT_EQ(wpi_prepare2(h, sql), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(h);
    }

    std::vector<wvpeer::ParamRows> logged() const
    {
        return wvpeer::logged_param_rows(peer_->requests());
    }

    std::shared_ptr<wvpeer::LobStore> store_;
};

// ---- The call sequence ----------------------------------------------------------------

// One call of a sequence: E execute, P param data, I put the SLONG 5, T put
// text, N put a null pointer, U unbind the parameters, R prepare the text
// again; with the length, the result and the records.
struct Step {
    char op;
    int64_t len;
    int16_t rc;
    std::vector<int32_t> recs;
    const char *text = "";
};

TEST_F(WpiPutData, CallSequences)
{
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<std::string> logged; // one text per execute request
    };
    const int64_t too_long = int64_t{1} << 31;
    const std::vector<Case> cases = {
        {"all values in order",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'I', 4, 0, {}},
          {'P', 0, 99, {}},
          {'T', 3, 0, {}, "abc"},
          {'P', 0, 0, {}}},
         {"row 1: type 7 [4] 05000000 | type 2 [3] 616263\n"}},
        {"put before param data is out of sequence, and harmless",
         {{'E', 0, 99, {}},
          {'I', 4, -1, {WPI_ERR_FUNCTION_SEQUENCE}},
          {'P', 0, 99, {}},
          {'I', 4, 0, {}},
          {'P', 0, 99, {}},
          {'N', -1, 0, {}},
          {'P', 0, 0, {}}},
         {"row 1: type 7 [4] 05000000 | NULL\n"}},
        {"two param data in a row end the exchange",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'P', 0, -1, {WPI_ERR_FUNCTION_SEQUENCE}},
          {'I', 4, -1, {WPI_ERR_FUNCTION_SEQUENCE}},
          {'P', 0, -1, {WPI_ERR_FUNCTION_SEQUENCE}}},
         {}},
        {"no execute",
         {{'P', 0, -1, {WPI_ERR_FUNCTION_SEQUENCE}}, {'I', 4, -1, {WPI_ERR_FUNCTION_SEQUENCE}}},
         {}},
        {"NULL then data",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'N', -1, 0, {}},
          {'I', 4, -1, {WPI_ERR_CONCAT_NULL}},
          {'P', 0, -1, {WPI_ERR_FUNCTION_SEQUENCE}}},
         {}},
        {"data then NULL",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'I', 4, 0, {}},
          {'P', 0, 99, {}},
          {'T', 2, 0, {}, "ab"},
          {'N', -1, -1, {WPI_ERR_CONCAT_NULL}}},
         {}},
        {"a second NULL",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'N', -1, 0, {}},
          {'N', -1, -1, {WPI_ERR_CONCAT_NULL}}},
         {}},
        {"a fixed-size value of length 0 is NULL",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'I', 0, 0, {}},
          {'P', 0, 99, {}},
          {'T', WSQL_NTS, 0, {}, "hello"},
          {'P', 0, 0, {}}},
         {"row 1: NULL | type 2 [5] 68656c6c6f\n"}},
        {"a piece after a fixed-size value of length 0",
         {{'E', 0, 99, {}}, {'P', 0, 99, {}}, {'I', 0, 0, {}}, {'I', 4, -1, {WPI_ERR_CONCAT_NULL}}},
         {}},
        {"a fixed-size value of length -3 is read whole",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'I', WSQL_NTS, 0, {}},
          {'P', 0, 99, {}},
          {'T', 1, 0, {}, "h"},
          {'P', 0, 0, {}}},
         {"row 1: type 7 [4] 05000000 | type 2 [1] 68\n"}},
        {"a second piece of a fixed-size value",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'I', 4, 0, {}},
          {'I', 4, -1, {WPI_ERR_PUT_DATA_ALREADY}}},
         {}},
        {"a null pointer with a length",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'N', 5, -1, {WPI_ERR_BUFFER_LEN}},
          {'P', 0, -1, {WPI_ERR_FUNCTION_SEQUENCE}}},
         {}},
        {"a negative length",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'I', 4, 0, {}},
          {'P', 0, 99, {}},
          {'T', -7, -1, {WPI_ERR_BUFFER_LEN}, "x"}},
         {}},
        {"a piece past 32 bits is refused alone",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'I', 4, 0, {}},
          {'P', 0, 99, {}},
          {'T', too_long, -1, {WPI_ERR_LOB_TOO_LONG}, "xy"},
          {'T', 2, 0, {}, "xy"},
          {'T', 0, 0, {}, "zz"},
          {'T', 1, 0, {}, "z"},
          {'P', 0, 0, {}}},
         {"row 1: type 7 [4] 05000000 | type 2 [3] 78797a\n"}},
        {"a failed exchange waits for the next execute",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'N', 5, -1, {WPI_ERR_BUFFER_LEN}},
          {'I', 4, -1, {WPI_ERR_FUNCTION_SEQUENCE}},
          {'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'I', 4, 0, {}},
          {'P', 0, 99, {}},
          {'T', 1, 0, {}, "q"},
          {'P', 0, 0, {}}},
         {"row 1: type 7 [4] 05000000 | type 2 [1] 71\n"}},
        {"unbinding in the middle",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'U', 0, 0, {}},
          {'I', 4, -1, {WPI_ERR_PARAM_COUNT}},
          {'P', 0, -1, {WPI_ERR_FUNCTION_SEQUENCE}}},
         {}},
        {"a new prepare ends the exchange",
         {{'E', 0, 99, {}},
          {'P', 0, 99, {}},
          {'R', 0, 0, {}},
          {'I', 4, -1, {WPI_ERR_FUNCTION_SEQUENCE}},
          {'P', 0, -1, {WPI_ERR_FUNCTION_SEQUENCE}},
          {'E', 0, 99, {}}},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wpi_stmt *st = stmt("insert into t values(?, ?)");
        int32_t five = 5;
        int64_t dae1 = WSQL_DATA_AT_EXEC, dae2 = WSQL_LEN_DATA_AT_EXEC(10);
        char text[8] = "";
        ASSERT_EQ(wpi_bind_param(st, 1, 1, WSQL_C_SLONG, 7, 0, 0, &five, 0, &dae1), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_param(st, 2, 1, WSQL_C_CHAR, 2, 100, 0, text, 8, &dae2), WSQL_SUCCESS);
        peer_->clear_log();
        for (size_t k = 0; k < c.steps.size(); k++) {
            const Step &s = c.steps[k];
            SCOPED_TRACE(testing::Message() << "step " << k + 1 << " " << s.op);
            void *where = nullptr;
            int16_t rc = 0;
            switch (s.op) {
            case 'E':
                rc = wpi_exec(st);
                break;
            case 'P':
                rc = wpi_param_data(st, &where);
                if (rc == 99) {
                    EXPECT_EQ(where, st->dyn->param_no == 1 ? static_cast<void *>(&five)
                                                            : static_cast<void *>(text));
                }
                break;
            case 'I':
                rc = wpi_put_data(st, &five, s.len);
                break;
            case 'T':
                rc = wpi_put_data(st, const_cast<char *>(s.text), s.len);
                break;
            case 'N':
                rc = wpi_put_data(st, nullptr, s.len);
                break;
            case 'U':
                rc = wpi_unbind_params(st);
                break;
            case 'R':
                rc = wpi_prepare2(st, "insert into t values(?, ?)");
                break;
            }
            EXPECT_EQ(rc, s.rc);
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), s.recs);
        }
        std::vector<std::string> got;
        for (const auto &rows : logged())
            got.push_back(wvpeer::param_rows_text(rows));
        EXPECT_EQ(got, c.logged);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// ---- Which element is wanted -----------------------------------------------------------

// Two data-at-execution parameters in each of three rows: six stops, each
// naming the element of that row, and one request holding the three rows.
// Column-wise, a fixed-size type steps by its size although its buffer
// length is 0; a bind offset moves every element.
TEST_F(WpiPutData, EveryRowAndParameterIsWantedFromItsElement)
{
    struct RowWise {
        int32_t a;
        int64_t ind_a;
        char b[6];
        int64_t ind_b;
    };
    for (int layout = 0; layout < 4; layout++) {
        const bool row_wise = layout % 2 == 1;
        const bool offset = layout >= 2;
        SCOPED_TRACE(testing::Message() << (row_wise ? "row-wise" : "column-wise")
                                        << (offset ? " with an offset" : ""));
        wpi_stmt *st = stmt("insert into t values(?, ?)");
        RowWise rw[4] = {};
        int32_t a[4] = {};
        char b[4][6] = {};
        int64_t ind_a[4], ind_b[4];
        for (int i = 0; i < 4; i++) {
            ind_a[i] = rw[i].ind_a = WSQL_DATA_AT_EXEC;
            ind_b[i] = rw[i].ind_b = WSQL_LEN_DATA_AT_EXEC(3);
        }
        int64_t off = 0;
        if (row_wise) {
            ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_PARAM_BIND_TYPE,
                                        reinterpret_cast<void *>(sizeof(RowWise)), 0),
                      WSQL_SUCCESS);
            off = offset ? static_cast<int64_t>(sizeof(RowWise)) : 0;
            ASSERT_EQ(wpi_bind_param(st, 1, 1, WSQL_C_SLONG, 7, 0, 0, &rw[0].a, 0, &rw[0].ind_a),
                      WSQL_SUCCESS);
            ASSERT_EQ(wpi_bind_param(st, 2, 1, WSQL_C_CHAR, 2, 100, 0, rw[0].b, 6, &rw[0].ind_b),
                      WSQL_SUCCESS);
        } else {
            ASSERT_EQ(wpi_bind_param(st, 1, 1, WSQL_C_SLONG, 7, 0, 0, a, 0, ind_a), WSQL_SUCCESS);
            ASSERT_EQ(wpi_bind_param(st, 2, 1, WSQL_C_CHAR, 2, 100, 0, b, 6, ind_b), WSQL_SUCCESS);
        }
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<void *>(3), 0),
                  WSQL_SUCCESS);
        if (offset) {
            if (!row_wise)
                off = 0;
            ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_PARAM_BIND_OFFSET_PTR, &off, 0),
                      WSQL_SUCCESS);
        }
        peer_->clear_log();
        ASSERT_EQ(wpi_exec(st), 99);
        std::vector<void *> want, got;
        const int first = offset && row_wise ? 1 : 0;
        for (int r = 0; r < 3; r++) {
            want.push_back(row_wise ? static_cast<void *>(&rw[r + first].a) : &a[r]);
            want.push_back(row_wise ? static_cast<void *>(rw[r + first].b) : b[r]);
        }
        int stops = 0;
        for (;;) {
            void *p = nullptr;
            int16_t rc = wpi_param_data(st, &p);
            if (rc != 99) {
                EXPECT_EQ(rc, WSQL_SUCCESS) << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
                break;
            }
            got.push_back(p);
            const int row = stops / 2;
            if (stops % 2 == 0) {
                int32_t v = 10 + row;
                EXPECT_EQ(wpi_put_data(st, &v, sizeof v), WSQL_SUCCESS);
            } else {
                char t[3] = {'r', static_cast<char>('1' + row), 0};
                EXPECT_EQ(wpi_put_data(st, t, WSQL_NTS), WSQL_SUCCESS);
            }
            ASSERT_LT(++stops, 7);
        }
        EXPECT_EQ(got, want);
        const auto rows = logged();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(wvpeer::param_rows_text(rows[0]),
                  "row 1: type 7 [4] 0a000000 | type 2 [2] 7231\n"
                  "row 2: type 7 [4] 0b000000 | type 2 [2] 7232\n"
                  "row 3: type 7 [4] 0c000000 | type 2 [2] 7233\n");
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// Parameter rows without data at execution step the same way: a
// column-wise SLONG array bound with buffer length 0 sends each element,
// not element 0 three times.
TEST_F(WpiPutData, ColumnWiseFixedArraysStepByTheTypeSize)
{
    wpi_stmt *st = stmt("insert into t values(?, ?)");
    int32_t a[3] = {7, 8, 9};
    char b[3][4] = {"x", "y", "z"};
    int64_t ind_a[3] = {4, 4, 4}, ind_b[3] = {1, 1, 1};
    ASSERT_EQ(wpi_bind_param(st, 1, 1, WSQL_C_SLONG, 7, 0, 0, a, 0, ind_a), WSQL_SUCCESS);
    ASSERT_EQ(wpi_bind_param(st, 2, 1, WSQL_C_CHAR, 2, 100, 0, b, 4, ind_b), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<void *>(3), 0),
              WSQL_SUCCESS);
    peer_->clear_log();
    ASSERT_EQ(wpi_exec(st), WSQL_SUCCESS);
    const auto rows = logged();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(wvpeer::param_rows_text(rows[0]), "row 1: type 7 [4] 07000000 | type 2 [1] 78\n"
                                                "row 2: type 7 [4] 08000000 | type 2 [1] 79\n"
                                                "row 3: type 7 [4] 09000000 | type 2 [1] 7a\n");
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// ---- LOB values ahead of the execute ----------------------------------------------------------

// Counts of the requests of some codes in a log.
size_t count_of(const std::vector<wvpeer::Request> &log, int16_t code)
{
    size_t n = 0;
    for (const auto &r : log)
        n += r.code == code ? 1 : 0;
    return n;
}

std::string ascii(size_t n)
{
    std::string s(n, ' ');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// A CLOB parameter at protocol levels 9 and 10: bound with its buffer or put
// in pieces. Up to 16,384 bytes the value stands in the row; longer, it goes
// first (plan once, then command 26 in pieces of at most 10 MB, the server's
// head in the row; below level 10 command 14 in pieces of at most 2 MB and
// the entry 0). The store holds the whole value either way.
TEST_F(WpiPutData, ClobValuesGoAheadOfTheExecute)
{
    struct Case {
        const char *name;
        size_t bound;               // bytes bound in the buffer, or 0
        std::vector<size_t> pieces; // data at execution
        uint16_t level;
        std::string entry;
        size_t plans, put14, put26;
        std::vector<uint32_t> piece_sizes;
    };
    const size_t MB = 1048576;
    const std::vector<Case> cases = {
        {"16,384 bound", 16384, {}, 10, "type 19 [16384] 6162636465666768...", 0, 0, 0, {}},
        {"16,384 bound", 16384, {}, 9, "type 19 [16384] 6162636465666768...", 0, 0, 0, {}},
        {"16,385 bound", 16385, {}, 10, "LOB head kind 2 (21 bytes)", 1, 0, 1, {16385}},
        {"16,385 bound", 16385, {}, 9, "type 19 [0]", 1, 1, 0, {16385}},
        {"20,000 in one piece", 0, {20000}, 10, "LOB head kind 2 (21 bytes)", 1, 0, 1, {20000}},
        {"20,000 in one piece", 0, {20000}, 9, "type 19 [0]", 1, 1, 0, {20000}},
        {"16,384 in pieces",
         0,
         {10000, 6384},
         10,
         "type 19 [16384] 6162636465666768...",
         0,
         0,
         0,
         {}},
        {"12 MB in three pieces",
         0,
         {4 * MB, 4 * MB, 4 * MB},
         10,
         "LOB head kind 2 (21 bytes)",
         1,
         0,
         2,
         {10 * MB, 2 * MB}},
        {"12 MB in three pieces",
         0,
         {4 * MB, 4 * MB, 4 * MB},
         9,
         "type 19 [0]",
         1,
         6,
         0,
         {2 * MB, 2 * MB, 2 * MB, 2 * MB, 2 * MB, 2 * MB}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " level " << c.level);
        con_->msg_version = c.level;
        wpi_stmt *st = stmt("insert into c values(?, ?)");
        size_t total = c.bound;
        for (size_t n : c.pieces)
            total += n;
        const std::string value = ascii(total);
        ASSERT_NO_FATAL_FAILURE(run_clob(st, value, c.bound, c.pieces));
        const auto log = peer_->requests();
        EXPECT_EQ(count_of(log, CMD_BUILD_PLAN), c.plans);
        EXPECT_EQ(count_of(log, CMD_PUT_DATA), c.put14);
        EXPECT_EQ(count_of(log, CMD_PUT_DATA2), c.put26);
        EXPECT_EQ(count_of(log, CMD_FREE_LOB_DATA), 0u);
        std::vector<uint32_t> sizes;
        for (const auto &p : store_->put_log) {
            sizes.push_back(static_cast<uint32_t>(p.second.size()));
            EXPECT_EQ(static_cast<size_t>(p.first), p.second.size()) << "one byte a character";
        }
        EXPECT_EQ(sizes, c.piece_sizes);
        if (!c.piece_sizes.empty()) {
            const Bytes got = store_->put_data(1);
            EXPECT_TRUE(got.size() == value.size() &&
                        memcmp(got.data(), value.data(), got.size()) == 0)
                << "the value joined on the server";
        }
        // Each piece of command 26 carries the head the one before brought
        // back: the first a new object's.
        for (size_t k = 0; k < store_->head_log.size(); k++) {
            const Bytes &h = store_->head_log[k];
            ASSERT_EQ(h.size(), 21u);
            EXPECT_EQ(wv::load_le64(h.data() + 1), k == 0 ? UINT64_MAX : 10 * MB);
        }
        const auto rows = logged();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(wvpeer::param_rows_text(rows[0]),
                  "row 1: type 7 [4] 01000000 | " + c.entry + "\n");
        // The value buffer grew with the value; past 64 KB it went back
        // after it.
        if (st->dyn != nullptr) {
            EXPECT_LE(st->dyn->value_cap, WPI_DAE_KEEP);
            EXPECT_EQ(st->dyn->value_len, 0u);
        }
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// A server that answers command 26 with the long head (kind 4, 29 bytes):
// the statement keeps it whole, the next piece carries it back, and the row
// entry holds all 29 bytes, for a bound value and for one put in pieces.
TEST_F(WpiPutData, LongLobHeadsTravelWhole)
{
    const size_t MB = 1048576;
    struct Case {
        const char *name;
        size_t bound;
        std::vector<size_t> pieces;
        size_t heads; // command 26 requests
    } cases[] = {{"16,385 bound", 16385, {}, 1},
                 {"12 MB in three pieces", 0, {4 * MB, 4 * MB, 4 * MB}, 2}};
    con_->msg_version = 10;
    store_->long_heads = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wpi_stmt *st = stmt("insert into c values(?, ?)");
        size_t total = c.bound;
        for (size_t n : c.pieces)
            total += n;
        const std::string value = ascii(total);
        ASSERT_NO_FATAL_FAILURE(run_clob(st, value, c.bound, c.pieces));
        const std::vector<Bytes> heads = store_->heads();
        ASSERT_EQ(heads.size(), c.heads);
        EXPECT_EQ(heads[0].size(), 21u) << "a new object's head first";
        for (size_t k = 1; k < heads.size(); k++) {
            ASSERT_EQ(heads[k].size(), 29u) << k;
            EXPECT_EQ(heads[k][0], 4);
            EXPECT_EQ(heads[k][28], 0xA8) << "the last byte came back";
        }
        const Bytes got = store_->put_data(1);
        EXPECT_TRUE(got.size() == value.size() &&
                    memcmp(got.data(), value.data(), got.size()) == 0);
        const auto rows = logged();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(wvpeer::param_rows_text(rows[0]),
                  "row 1: type 7 [4] 01000000 | LOB head kind 4 (29 bytes)\n");
        ASSERT_EQ(rows[0].rows.size(), 1u);
        ASSERT_EQ(rows[0].rows[0].size(), 2u);
        const Bytes &entry = rows[0].rows[0][1].bytes;
        ASSERT_EQ(entry.size(), 29u);
        EXPECT_EQ(wv::load_le64(entry.data() + 1), total);
        EXPECT_EQ(Bytes(entry.begin() + 21, entry.end()),
                  (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}));
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// A failed allocation while a LOB value goes out, for the join of the
// buffered bytes with the next piece or for the conversion's output, ends
// the exchange with WPI_ERR_OUT_OF_MEMORY; below level 10 the server object made for the
// execute is removed.
TEST_F(WpiPutData, AFailedJoinOrConversionAllocationIsOutOfMemory)
{
    struct Case {
        const char *name;
        int nth; // among the allocations of the put-data code in the call
        uint16_t level;
        size_t freed;
    };
    const Case cases[] = {
        {"join", 0, 10, 0},
        {"join", 0, 9, 1},
        {"conversion output", 1, 10, 0},
    };
    const size_t MB = 1048576;
    // Bytes into a CLOB: converted (to hexadecimal), so joined first.
    const std::string value = ascii(11 * MB);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " level " << c.level);
        con_->msg_version = c.level;
        wpi_stmt *st = stmt("insert into c values(?, ?)");
        int32_t one = 1;
        int64_t ind1 = 4, ind2 = WSQL_DATA_AT_EXEC;
        ASSERT_NO_FATAL_FAILURE(bind_int_and_lob(st, WSQL_C_BINARY, &one, &ind1, &ind2));
        ASSERT_EQ(wpi_exec(st), 99);
        ASSERT_EQ(wpi_param_data(st, nullptr), 99);
        ASSERT_EQ(wpi_put_data(st, const_cast<char *>(value.data()), 10 * MB), WSQL_SUCCESS);
        peer_->clear_log();
        allocfault::fail_from("put_data.cpp", c.nth);
        const int16_t rc = wpi_put_data(st, const_cast<char *>(value.data() + 10 * MB), MB);
        allocfault::disarm();
        EXPECT_EQ(rc, WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_OUT_OF_MEMORY});
        EXPECT_EQ(count_of(peer_->requests(), CMD_PUT_DATA) +
                      count_of(peer_->requests(), CMD_PUT_DATA2),
                  0u);
        EXPECT_EQ(count_of(peer_->requests(), CMD_FREE_LOB_DATA), c.freed);
        // The exchange is over.
        EXPECT_EQ(wpi_param_data(st, nullptr), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// The pieces leave from the application's memory on a plain stream; a
// connection whose messages carry a check trailer or are compressed gets
// each piece copied whole into its message. Either way the server holds
// the value as it was put.
TEST_F(WpiPutData, PiecesArriveWholeOverEveryFraming)
{
    struct Case {
        const char *name;
        uint8_t crc;
        int32_t cpr_mode;
    };
    const Case cases[] = {{"plain", 0, 0}, {"check trailer", 2, 0}, {"compressed", 0, 1}};
    const size_t MB = 1048576;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script_.crc = c.crc;
        script_.cpr_mode = c.cpr_mode;
        wvpeer::serve_sessions(*peer_, script_);
        serve(*peer_);
        con_ = new_con();
        ASSERT_NE(con_, nullptr);
        ASSERT_NE(con_->svr->port, nullptr);
        EXPECT_EQ(con_->svr->port->cpr_mode, c.cpr_mode);
        wpi_stmt *st = stmt("insert into c values(?, ?)");
        const std::string value = ascii(12 * MB + 5);
        int32_t one = 1;
        int64_t ind1 = 4, ind2 = WSQL_DATA_AT_EXEC;
        ASSERT_NO_FATAL_FAILURE(bind_int_and_lob(st, WSQL_C_CHAR, &one, &ind1, &ind2));
        ASSERT_EQ(wpi_exec(st), 99);
        ASSERT_EQ(wpi_param_data(st, nullptr), 99);
        for (size_t at = 0; at < value.size(); at += 4 * MB) {
            const size_t n = std::min(4 * MB, value.size() - at);
            ASSERT_EQ(
                wpi_put_data(st, const_cast<char *>(value.data() + at), static_cast<int64_t>(n)),
                WSQL_SUCCESS)
                << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
        }
        ASSERT_EQ(wpi_param_data(st, nullptr), WSQL_SUCCESS)
            << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
        if (c.crc != 0) {
            EXPECT_EQ(con_->svr->port->crc_flag, 1);
        }
        std::vector<uint32_t> sizes;
        for (const auto &p : store_->put_log)
            sizes.push_back(static_cast<uint32_t>(p.second.size()));
        EXPECT_EQ(sizes, (std::vector<uint32_t>{10 * MB, 2 * MB, 5}));
        const Bytes got = store_->put_data(1);
        EXPECT_TRUE(got.size() == value.size() &&
                    memcmp(got.data(), value.data(), got.size()) == 0);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// Below level 10 the data of command 14 belongs to the execute after it: the
// rows built before go first, and the plan is not sent again. From level 10
// the head stands in the row and the rows go together.
TEST_F(WpiPutData, EarlierRowsGoBeforeCommand14)
{
    for (uint16_t level : {9, 10}) {
        SCOPED_TRACE(level);
        con_->msg_version = level;
        wpi_stmt *st = stmt("insert into c values(?, ?)");
        int32_t ones[2] = {1, 2};
        int64_t ind1[2] = {4, 4}, ind2[2] = {WSQL_DATA_AT_EXEC, WSQL_DATA_AT_EXEC};
        char dummy[2][4] = {};
        ASSERT_EQ(wpi_bind_param(st, 1, 1, WSQL_C_SLONG, 7, 0, 0, ones, 0, ind1), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_param(st, 2, 1, WSQL_C_CHAR, 19, 0x7FFFFFFF, 0, dummy, 4, ind2),
                  WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<void *>(2), 0),
                  WSQL_SUCCESS);
        const std::string big = ascii(20000);
        peer_->clear_log();
        ASSERT_EQ(wpi_exec(st), 99);
        ASSERT_EQ(wpi_param_data(st, nullptr), 99);
        ASSERT_EQ(wpi_put_data(st, const_cast<char *>("a"), 1), WSQL_SUCCESS);
        ASSERT_EQ(wpi_param_data(st, nullptr), 99);
        ASSERT_EQ(wpi_put_data(st, const_cast<char *>(big.data()), 20000), WSQL_SUCCESS);
        ASSERT_EQ(wpi_param_data(st, nullptr), WSQL_SUCCESS)
            << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
        std::vector<int16_t> order;
        for (const auto &r : peer_->requests())
            order.push_back(r.code);
        std::vector<std::string> rows;
        for (const auto &r : logged())
            rows.push_back(wvpeer::param_rows_text(r));
        const int16_t exec = order.empty() ? 0 : order.back();
        if (level == 9) {
            EXPECT_EQ(order, (std::vector<int16_t>{exec, CMD_PUT_DATA, exec}));
            EXPECT_EQ(rows,
                      (std::vector<std::string>{"row 1: type 7 [4] 01000000 | type 19 [1] 61\n",
                                                "row 1: type 7 [4] 02000000 | type 19 [0]\n"}));
        } else {
            EXPECT_EQ(order, (std::vector<int16_t>{CMD_BUILD_PLAN, CMD_PUT_DATA2, exec}));
            EXPECT_EQ(rows, (std::vector<std::string>{
                                "row 1: type 7 [4] 01000000 | type 19 [1] 61\n"
                                "row 2: type 7 [4] 02000000 | LOB head kind 2 (21 bytes)\n"}));
        }
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// A LOB value whose upload the server refuses fails its row, bound or put
// at execution: the execute never reports it as done, no row goes with a
// missing value, and below level 10 the data put for it is removed.
TEST_F(WpiPutData, ARefusedUploadOfABoundValueFailsTheRow)
{
    for (uint16_t level : {9, 10}) {
        SCOPED_TRACE(level);
        con_->msg_version = level;
        wpi_stmt *st = stmt("insert into c values(?, ?)");
        const std::string value = ascii(20000);
        int32_t one = 1;
        int64_t ind1 = 4, ind2 = 20000;
        ASSERT_EQ(wpi_bind_param(st, 1, 1, WSQL_C_SLONG, 7, 0, 0, &one, 0, &ind1), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_param(st, 2, 1, WSQL_C_CHAR, 19, 0x7FFFFFFF, 0,
                                 const_cast<char *>(value.data()), 0, &ind2),
                  WSQL_SUCCESS);
        store_->puts = 0;
        store_->fail_put_at = 1;
        peer_->clear_log();
        EXPECT_EQ(wpi_exec(st), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{-2108});
        EXPECT_TRUE(logged().empty());
        EXPECT_EQ(count_of(peer_->requests(), CMD_FREE_LOB_DATA), level < 10 ? 1u : 0u);

        // The same value put at execution: the wpi_param_data that sends it
        // fails, and the exchange is over.
        ind2 = WSQL_DATA_AT_EXEC;
        store_->puts = 0;
        peer_->clear_log();
        ASSERT_EQ(wpi_exec(st), 99);
        ASSERT_EQ(wpi_param_data(st, nullptr), 99);
        ASSERT_EQ(wpi_put_data(st, const_cast<char *>(value.data()), 20000), WSQL_SUCCESS);
        EXPECT_EQ(wpi_param_data(st, nullptr), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{-2108});
        EXPECT_TRUE(logged().empty());
        EXPECT_EQ(count_of(peer_->requests(), CMD_FREE_LOB_DATA), level < 10 ? 1u : 0u);
        EXPECT_EQ(wpi_param_data(st, nullptr), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
        store_->fail_put_at = 0;
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// A piece the server refuses ends the exchange: below level 10 the data put
// for the execute is removed (57), the call fails with the server's record,
// and both calls are out of sequence until the next execute.
TEST_F(WpiPutData, ARefusedPieceEndsTheExchange)
{
    for (uint16_t level : {9, 10}) {
        SCOPED_TRACE(level);
        con_->msg_version = level;
        wpi_stmt *st = stmt("insert into c values(?, ?)");
        int32_t one = 1;
        int64_t ind1 = 4, ind2 = WSQL_DATA_AT_EXEC;
        char dummy[4] = {};
        ASSERT_NO_FATAL_FAILURE(bind_int_and_lob(st, WSQL_C_CHAR, &one, &ind1, &ind2, dummy, 4));
        const std::string value = ascii(12 * 1048576);
        store_->puts = 0;
        store_->fail_put_at = 2;
        peer_->clear_log();
        ASSERT_EQ(wpi_exec(st), 99);
        ASSERT_EQ(wpi_param_data(st, nullptr), 99);
        const int64_t piece = 4 * 1048576;
        EXPECT_EQ(wpi_put_data(st, const_cast<char *>(value.data()), piece), WSQL_SUCCESS);
        EXPECT_EQ(wpi_put_data(st, const_cast<char *>(value.data()) + piece, piece), WSQL_SUCCESS);
        EXPECT_EQ(wpi_put_data(st, const_cast<char *>(value.data()) + 2 * piece, piece),
                  WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{-2108});
        const auto log = peer_->requests();
        EXPECT_EQ(count_of(log, CMD_FREE_LOB_DATA), level < 10 ? 1u : 0u);
        EXPECT_EQ(count_of(log, CMD_EXECUTE) + count_of(log, CMD_EXECUTE2), 0u);
        EXPECT_EQ(wpi_put_data(st, const_cast<char *>("x"), 1), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
        EXPECT_EQ(wpi_param_data(st, nullptr), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
        store_->fail_put_at = 0;
        ASSERT_EQ(wpi_exec(st), 99) << "a new execute starts over";
        ASSERT_EQ(wpi_param_data(st, nullptr), 99);
        ASSERT_EQ(wpi_put_data(st, const_cast<char *>("x"), 1), WSQL_SUCCESS);
        EXPECT_EQ(wpi_param_data(st, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// Multibyte text: no piece splits a character, whether the application's
// pieces do or not. The application writes GB18030; the server reads UTF-8
// (converted) or GB18030 (sent as it is). Every logged piece converts alone
// with iconv, carries its character count, and the pieces join to the
// whole value in the server's code page.
TEST_F(WpiPutData, NoPieceSplitsACharacter)
{
    auto iconv_all = [](const char *from, const char *to, const Bytes &in, Bytes *out) {
        iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false;
        out->assign(in.size() * 2 + 16, 0);
        char *ip = reinterpret_cast<char *>(const_cast<uint8_t *>(in.data()));
        char *op = reinterpret_cast<char *>(out->data());
        size_t il = in.size(), ol = out->size();
        const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
        out->resize(out->size() - ol);
        iconv_close(cd);
        return ok;
    };
    // "中文", an ASCII letter and a letter GB18030 writes in four bytes:
    // 4 MB pieces end inside characters.
    const std::string sample = "\xE4\xB8\xAD\xE6\x96\x87z\xC3\x80";
    Bytes unit;
    ASSERT_TRUE(iconv_all("UTF-8", "GB18030", Bytes(sample.begin(), sample.end()), &unit));
    ASSERT_EQ(unit.size(), 9u);
    std::string value;
    while (value.size() < 12 * 1048576)
        value.append(unit.begin(), unit.end());
    for (int32_t server : {PG_UTF8, PG_GB18030}) {
        if (server == PG_GB18030) {
            auto &gb = add_peer();
            script_.code_page = 0;
            wvpeer::serve_sessions(gb, script_);
            serve(gb);
            peer_ = &gb;
            con_ = new_con();
            ASSERT_NE(con_, nullptr);
        }
        const char *name = server == PG_UTF8 ? "UTF-8" : "GB18030";
        ASSERT_EQ(con_->cnvt_info.svr_code, server);
        ASSERT_EQ(con_->local_code, PG_GB18030);
        Bytes whole;
        ASSERT_TRUE(iconv_all("GB18030", name, Bytes(value.begin(), value.end()), &whole));
        for (uint16_t level : {9, 10}) {
            SCOPED_TRACE(testing::Message() << name << " level " << level);
            con_->msg_version = level;
            wpi_stmt *st = stmt("insert into c values(?, ?)");
            int32_t one = 1;
            int64_t ind1 = 4, ind2 = WSQL_DATA_AT_EXEC;
            char dummy[4] = {};
            ASSERT_NO_FATAL_FAILURE(
                bind_int_and_lob(st, WSQL_C_CHAR, &one, &ind1, &ind2, dummy, 4));
            store_->params.clear();
            store_->put_log.clear();
            ASSERT_EQ(wpi_exec(st), 99);
            ASSERT_EQ(wpi_param_data(st, nullptr), 99);
            const size_t piece = 4 * 1048576;
            for (size_t at = 0; at < value.size(); at += piece) {
                const size_t n = std::min(piece, value.size() - at);
                ASSERT_EQ(wpi_put_data(st, const_cast<char *>(value.data() + at),
                                       static_cast<int64_t>(n)),
                          WSQL_SUCCESS)
                    << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
            }
            ASSERT_EQ(wpi_param_data(st, nullptr), WSQL_SUCCESS)
                << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
            ASSERT_GT(store_->put_log.size(), 1u);
            Bytes joined;
            for (const auto &p : store_->put_log) {
                Bytes decoded;
                EXPECT_TRUE(iconv_all(name, "UTF-16LE", p.second, &decoded)) << "a piece alone";
                EXPECT_EQ(static_cast<size_t>(p.first), decoded.size() / 2)
                    << "its character count";
                EXPECT_LE(p.second.size(), level < 10 ? 2097152u : 10485760u);
                joined.insert(joined.end(), p.second.begin(), p.second.end());
            }
            EXPECT_TRUE(joined == whole) << joined.size() << " of " << whole.size();
            EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
        }
    }
}

// ---- Read-write pair ---------------------------------------------------------------------

// A connection to a read-write pair of peers, each with a LOB store of its
// own.
class WpiPutDataPair : public WpiPutData
{
  protected:
    wpi_con *pair()
    {
        return login_rw_pair(&primary_, &standby_,
                             {CMD_STMT_ALLOCATE, CMD_STMT_FREE, CMD_PREPARE, CMD_EXECUTE,
                              CMD_EXECUTE2, CMD_COMMIT, CMD_BUILD_PLAN, CMD_PUT_DATA2},
                             [&](wvpeer::Peer &peer, int mode) {
                                 serve(peer);
                                 (mode == 1 ? primary_store_ : standby_store_) = store_;
                             });
    }

    wvpeer::Peer *primary_ = nullptr;
    wvpeer::Peer *standby_ = nullptr;
    std::shared_ptr<wvpeer::LobStore> primary_store_, standby_store_;
};

// Every piece of a value goes to the server the first went to; a commit is
// repeated on the other server, and a refusal there sends reads to the
// primary without failing the commit the primary made.
TEST_F(WpiPutDataPair, PiecesStayOnOneServerAndCommitsReachBoth)
{
    con_ = pair();
    ASSERT_NE(con_, nullptr);
    wpi_stmt *st = stmt("insert into c values(?, ?)");
    int32_t one = 1;
    int64_t ind1 = 4, ind2 = WSQL_DATA_AT_EXEC;
    char dummy[4] = {};
    ASSERT_NO_FATAL_FAILURE(bind_int_and_lob(st, WSQL_C_CHAR, &one, &ind1, &ind2, dummy, 4));
    const std::string value = ascii(12 * 1048576);
    ASSERT_EQ(wpi_exec(st), 99);
    ASSERT_EQ(wpi_param_data(st, nullptr), 99);
    for (int k = 0; k < 3; k++)
        ASSERT_EQ(wpi_put_data(st, const_cast<char *>(value.data()) + k * 4194304, 4194304),
                  WSQL_SUCCESS)
            << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
    ASSERT_EQ(wpi_param_data(st, nullptr), WSQL_SUCCESS)
        << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
    EXPECT_EQ(primary_store_->put_log.size(), 2u);
    EXPECT_TRUE(standby_store_->put_log.empty());

    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the other server refuses" : "both take it");
        if (refuse) {
            Reply no;
            no.ret_code = -6001;
            no.fields = {{MSG_HDR_SVR_MODE, 2, 2}};
            standby_->script_once(CMD_COMMIT, no);
        }
        primary_->clear_log();
        standby_->clear_log();
        con_->trx_pending = 1;
        con_->force_primary = 0;
        EXPECT_EQ(wpi_commit(con_), WSQL_SUCCESS);
        EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{});
        EXPECT_EQ(count_of(primary_->requests(), CMD_COMMIT), 1u);
        EXPECT_EQ(count_of(standby_->requests(), CMD_COMMIT), 1u);
        EXPECT_EQ(con_->force_primary, refuse ? 1 : 0);
    }
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// ---- Streamed output parameters -----------------------------------------------------------

TEST_F(WpiPutData, StreamedOutputsAreHandedOutOneByOne)
{
    wpi_stmt *st = stmt("call s(?, ?, ?)");
    int32_t in = 1, out1 = 0, out2 = 0;
    int64_t ind = 4, ind1 = 0, ind2 = 0;
    ASSERT_EQ(wpi_bind_param(st, 1, 1, WSQL_C_SLONG, 7, 0, 0, &in, 0, &ind), WSQL_SUCCESS);
    ASSERT_EQ(wpi_bind_param(st, 2, 16, WSQL_C_SLONG, 7, 0, 0, &out1, 0, &ind1), WSQL_SUCCESS);
    ASSERT_EQ(wpi_bind_param(st, 3, 8, WSQL_C_SLONG, 7, 0, 0, &out2, 0, &ind2), WSQL_SUCCESS);
    void *p = nullptr;
    EXPECT_EQ(wpi_param_data(st, &p), WSQL_ERROR) << "nothing to hand out yet";
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
    ASSERT_EQ(wpi_exec(st), WSQL_PARAM_DATA_AVAILABLE)
        << testing::PrintToString(codes(WSQL_HANDLE_STMT, st));
    EXPECT_EQ(wpi_param_data(st, &p), WSQL_PARAM_DATA_AVAILABLE);
    EXPECT_EQ(p, &out1);
    EXPECT_EQ(wpi_param_data(st, &p), WSQL_PARAM_DATA_AVAILABLE);
    EXPECT_EQ(p, &out2);
    EXPECT_EQ(wpi_param_data(st, &p), WSQL_SUCCESS);
    EXPECT_EQ(wpi_param_data(st, &p), WSQL_ERROR) << "the hand-out is over";
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

} // namespace
} // namespace put_data_test
