// Fetching rows from the test peer: positioning in every orientation with
// the total told or withheld and blocks capped, filling bound columns from
// row blocks and column batches to one result, column binding and the fetch
// calls, column attributes and descriptions.
#include <stdint.h>
#include <string.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dtype_support.h"
#include "fetch_support.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/fetch.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/utl_misc.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_desc.h"

namespace fetch_test
{
namespace
{

using namespace wpifetch;
using wpistmt::codes;

// Turns an integer attribute value into the pointer argument that wpi_set_stmt_attr and
// wpi_set_env_attr take. For example, iv(4) passes a row array size of 4 as the pointer's own
// value, not as the address of anything.
void *iv(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// The fixture works over the statement fixture's peer and connection. serve installs canned SQL
// replies on peer_, stmt allocates a statement on con_, and of filters the peer's request log by
// command code so a test can count what a call sent.
class WpiFetch : public wpistmt::StmtTest
{
  protected:
    // The map is keyed by the exact SQL text that the test later executes, so a statement that
    // sends any other text gets no canned result.
    void serve(std::map<std::string, SqlResult> r) { wvpeer::serve_sql(*peer_, std::move(r)); }
    // A failed allocation is recorded with EXPECT rather than ASSERT, so the test goes on, and the
    // statement returned is then null.
    wpi_stmt *stmt()
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(h);
    }
    // Requests of the peer since the last clear, of one command.
    std::vector<wvpeer::Request> of(int16_t code) const
    {
        // Requests keep the order in which the peer received them, so the tests can compare the
        // start rows as a sequence.
        std::vector<wvpeer::Request> out;
        for (const auto &r : peer_->requests())
            if (r.code == code)
                out.push_back(r);
        return out;
    }
};

// Each row's single value is its 1-based row number as text. A fetched value therefore names the
// row it came from; for example, int_rows(3) gives "1", "2", "3", and n = 0 gives no rows.
std::vector<Row> int_rows(int n)
{
    std::vector<Row> rows;
    for (int i = 1; i <= n; i++)
        rows.push_back({std::to_string(i)});
    return rows;
}

// ---- Orientations ---------------------------------------------------------------------------

struct Step {
    // The orientation codes used by the table are 1 next, 2 first, 3 last, 4 prior, 5 absolute and
    // 6 relative, as the case names show; 7 and 9 are the refused ones.
    int16_t orientation;
    // Only absolute and relative steps read the offset; the others pass 0.
    int64_t offset;
    // The return code: 0 success, 1 success with info, 100 no data, -1 error.
    int16_t rc;
    uint64_t rows; // rows filled
    int32_t first; // value of the first row filled (the row number)
    // Besides a row number, the position can be -1, which the cases name "before the start", or
    // -2, which they name "after the end".
    int64_t pos;   // P after the call
    // The rowset size is 0 whenever the call fills no row.
    int64_t size;  // C after the call
    bool warn;     // 70013 recorded
};

struct OrientCase {
    // Printed through SCOPED_TRACE, so a failure names its case.
    const char *what;
    int rows; // T
    // The steps run in order on one cursor, so each step starts from the P and C that the previous
    // step left.
    std::vector<Step> steps;
};

// The positioning table with T = 10 (unless the case says otherwise) and
// R = 4, each case from a fresh execute, in both forms, the total told or
// withheld, fetch blocks whole or capped at three rows.
TEST_F(WpiFetch, OrientationTable)
{
    // A first NEXT on a fresh cursor fills rows 1-4 and leaves P = 1, C = 4. Many cases start from
    // it.
    const Step next1{1, 0, 0, 4, 1, 1, 4, false};
    // Trace of the first case with T = 10 and R = 4: NEXT fills 1-4, then 5-8, then only 9-10 (P =
    // 9, C = 2). A fourth NEXT returns 100 with P = -2. PRIOR from after the end gives the last
    // rowset, 7-10, and FIRST gives 1-4 again. A move that would start before row 1 while
    // overlapping the result, such as PRIOR from P = 3 (3 - 4 = -1), lands on row 1 with rc 1 and
    // record 70013.
    const std::vector<OrientCase> cases = {
        {"next to the end, then prior and first",
         10,
         {next1,
          {1, 0, 0, 4, 5, 5, 4, false},
          {1, 0, 0, 2, 9, 9, 2, false},
          {1, 0, 100, 0, 0, -2, 0, false},
          {4, 0, 0, 4, 7, 7, 4, false},
          {2, 0, 0, 4, 1, 1, 4, false}}},
        {"prior from P = 3 moves to row 1",
         10,
         {{5, 3, 0, 4, 3, 3, 4, false}, {4, 0, 1, 4, 1, 1, 4, true}}},
        {"prior from P = 1 and from before the start",
         10,
         {next1, {4, 0, 100, 0, 0, -1, 0, false}, {4, 0, 100, 0, 0, -1, 0, false}}},
        {"prior from P = 6", 10, {{5, 6, 0, 4, 6, 6, 4, false}, {4, 0, 0, 4, 2, 2, 4, false}}},
        {"absolute -3", 10, {{5, -3, 0, 3, 8, 8, 3, false}}},
        {"absolute -12 is before the start", 10, {{5, -12, 100, 0, 0, -1, 0, false}}},
        {"absolute -3 with two rows", 2, {{5, -3, 1, 2, 1, 1, 2, true}}},
        {"absolute 11 is after the end", 10, {{5, 11, 100, 0, 0, -2, 0, false}}},
        {"absolute 0 is before the start", 10, {{5, 0, 100, 0, 0, -1, 0, false}}},
        {"last", 10, {{3, 0, 0, 4, 7, 7, 4, false}}},
        {"last with fewer rows than a rowset", 3, {{3, 0, 0, 3, 1, 1, 3, false}}},
        {"relative from after the end",
         10,
         {{5, 11, 100, 0, 0, -2, 0, false},
          {6, 5, 100, 0, 0, -2, 0, false},
          {6, -2, 0, 2, 9, 9, 2, false}}},
        {"relative -3 from P = 2 moves to row 1",
         10,
         {{5, 2, 0, 4, 2, 2, 4, false}, {6, -3, 1, 4, 1, 1, 4, true}}},
        {"relative -5 from P = 2 is before the start",
         10,
         {{5, 2, 0, 4, 2, 2, 4, false}, {6, -5, 100, 0, 0, -1, 0, false}}},
        {"relative from before the start",
         10,
         {{6, 0, 100, 0, 0, -1, 0, false}, {6, 2, 0, 4, 2, 2, 4, false}}},
        {"relative forward and past the end",
         10,
         {next1, {6, 3, 0, 4, 4, 4, 4, false}, {6, 7, 100, 0, 0, -2, 0, false}}},
        {"relative -1 from P = 1", 10, {next1, {6, -1, 100, 0, 0, -1, 0, false}}},
        {"no rows: every orientation, the invalid one too",
         0,
         {{1, 0, 100, 0, 0, -2, 0, false},
          {3, 0, 100, 0, 0, -2, 0, false},
          {7, 0, 100, 0, 0, -2, 0, false}}},
        {"orientation 7 and 9 are refused",
         10,
         {{7, 0, -1, 0, 0, -1, 0, false}, {9, 0, -1, 0, 0, -1, 0, false}}},
    };
    // Each of the 19 cases runs eight times: two server forms, the total told or withheld, and
    // blocks whole or capped.
    for (Form form : {Form::Block, Form::Batch}) {
        for (bool withhold : {false, true}) {
            for (uint32_t cap : {0u, 3u}) {
                for (const OrientCase &c : cases) {
                    SCOPED_TRACE(
                        std::string(c.what) + (form == Form::Batch ? ", batches" : ", rows") +
                        (withhold ? ", total withheld" : ", total told") + (cap ? ", capped" : ""));
                    QueryShape shape;
                    shape.form = form;
                    // The execute reply carries two rows. Every later row has to come from a fetch
                    // request, so the rowsets cross block boundaries.
                    shape.first_block = 2;
                    shape.withhold = withhold;
                    shape.cap = cap;
                    serve({{"select n from t",
                            make_query({{"N", Kind::Int}}, int_rows(c.rows), shape)}});
                    wpi_stmt *st = stmt();
                    // Cursor type 3 makes the scrolling orientations available.
                    // FetchCallsCloseAndCount shows that a forward-only cursor refuses FIRST.
                    ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_CURSOR_TYPE, iv(3), 0), WSQL_SUCCESS);
                    // Sets R = 4, the rowset size that the positions in the table assume.
                    ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(4), 0),
                              WSQL_SUCCESS);
                    // Every buffer holds exactly R entries, so the filled rows and the statuses
                    // for rows with no data both fit.
                    int32_t vals[4];
                    int64_t ind[4];
                    uint16_t status[4];
                    ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_STATUS_PTR, status, 0),
                              WSQL_SUCCESS);
                    // The indicator array is bound as well, so a NULL could not fail the fetch;
                    // the values here are never NULL anyway.
                    ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, vals, 0, ind), WSQL_SUCCESS);
                    ASSERT_EQ(wpi_exec_direct(st, "select n from t"), WSQL_SUCCESS);
                    for (size_t k = 0; k < c.steps.size(); k++) {
                        const Step &s = c.steps[k];
                        SCOPED_TRACE("step " + std::to_string(k + 1));
                        // The buffer is cleared before every step, so a value left from an earlier
                        // step cannot pass the checks.
                        memset(vals, 0, sizeof vals);
                        // 99 is a sentinel. A call that returns without setting the count cannot
                        // match the expected rows.
                        uint64_t got = 99;
                        int16_t rc = wpi_fetch_scroll(st, s.orientation, s.offset, &got);
                        // On a mismatch, the first diagnostic code of the statement is printed, or
                        // 0 if it has none.
                        ASSERT_EQ(rc, s.rc) << (codes(WSQL_HANDLE_STMT, st).empty()
                                                    ? 0
                                                    : codes(WSQL_HANDLE_STMT, st)[0]);
                        // For refused orientations, only the single WPI_ERR_INVALID_OPERATION
                        // record is checked. Rows, position and statuses are not compared.
                        if (s.rc == -1) {
                            EXPECT_EQ(codes(WSQL_HANDLE_STMT, st),
                                      std::vector<int32_t>{WPI_ERR_INVALID_OPERATION});
                            continue;
                        }
                        EXPECT_EQ(got, s.rows);
                        if (s.rows != 0) {
                            EXPECT_EQ(vals[0], s.first);
                            // The last filled value must be first + rows - 1. For example, first 9
                            // with 2 rows needs vals[1] == 10, so the rowset is checked as
                            // consecutive.
                            EXPECT_EQ(vals[s.rows - 1], s.first + static_cast<int32_t>(s.rows) - 1);
                            // Filled rows must show status 0 and the remaining array entries
                            // status 3. Statuses are only compared when some row was filled.
                            for (uint64_t i = 0; i < 4; i++)
                                EXPECT_EQ(status[i], i < s.rows ? 0 : 3) << i;
                        }
                        // The position and size are read straight from the cursor's fields, not
                        // through any call.
                        EXPECT_EQ(st->cursor->position, s.pos);
                        EXPECT_EQ(st->cursor->rowset_size, s.size);
                        std::vector<int32_t> want;
                        // A step expects either exactly one 70013 record or none at all, so any
                        // other record fails it.
                        if (s.warn)
                            want.push_back(70013);
                        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), want);
                        // The row number is the rowset's first row.
                        int64_t rn = 0;
                        // ROW_NUMBER succeeds only while P is a real row. Before the start (-1)
                        // and after the end (-2) it must return WSQL_ERROR.
                        EXPECT_EQ(wpi_get_stmt_attr(st, WSQL_ATTR_ROW_NUMBER, &rn, 8, nullptr),
                                  s.pos > 0 ? WSQL_SUCCESS : WSQL_ERROR);
                        if (s.pos > 0) {
                            EXPECT_EQ(rn, s.pos);
                        }
                    }
                    // Each run frees its statement, and the next case executes afresh on a new
                    // one.
                    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
                }
            }
        }
    }
}

// What positioning asks of the server: LAST on a withheld total first asks
// for the total with a fetch at the last possible row; told totals and held
// rows cost nothing; a rowset crossing blocks fetches each once.
TEST_F(WpiFetch, RequestsOfPositioning)
{
    // calls holds the (orientation, offset) pairs to make in order. starts holds the zero-based
    // start rows of the fetch requests they should send.
    struct Case {
        const char *what;
        bool withhold;
        uint32_t cap;
        std::vector<std::pair<int16_t, int64_t>> calls;
        std::vector<int64_t> starts; // start rows of the fetches sent
    };
    // With T = 10, R = 4 and two rows held from the execute: LAST with the total told needs rows
    // 7-10 and so fetches from zero-based 6. With the total withheld, it first fetches at
    // INT64_MAX to learn the total. With blocks capped at 3 rows, the first NEXT fetches from 2
    // and gets zero-based 2-4; the second needs zero-based 4-7 and so fetches from 5. An uncapped
    // withheld NEXT reads the rest in one fetch.
    const Case cases[] = {
        {"last, total told", false, 0, {{3, 0}}, {6}},
        {"last, total withheld", true, 0, {{3, 0}}, {INT64_MAX, 6}},
        {"first rowset partly held", false, 0, {{1, 0}}, {2}},
        {"capped blocks", false, 3, {{1, 0}, {1, 0}}, {2, 5}},
        {"absolute on a withheld total", true, 0, {{5, 3}}, {INT64_MAX, 2}},
        {"next on a withheld total reads on to the end",
         true,
         0,
         {{1, 0}, {1, 0}, {1, 0}, {1, 0}},
         {2}},
    };
    for (Form form : {Form::Block, Form::Batch}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (form == Form::Batch ? ", batches" : ", rows"));
            QueryShape shape;
            shape.form = form;
            shape.first_block = 2;
            shape.withhold = c.withhold;
            shape.cap = c.cap;
            serve({{"select n from t", make_query({{"N", Kind::Int}}, int_rows(10), shape)}});
            wpi_stmt *st = stmt();
            ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_CURSOR_TYPE, iv(3), 0), WSQL_SUCCESS);
            ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(4), 0), WSQL_SUCCESS);
            int32_t vals[4];
            ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, vals, 0, nullptr), WSQL_SUCCESS);
            ASSERT_EQ(wpi_exec_direct(st, "select n from t"), WSQL_SUCCESS);
            // The log is cleared after the execute, so only the fetches sent by the positioning
            // calls are counted.
            peer_->clear_log();
            for (auto [o, off] : c.calls)
                EXPECT_GE(wpi_fetch_scroll(st, o, off, nullptr), 0);
            std::vector<int64_t> starts;
            for (const auto &r : of(CMD_FETCH))
                starts.push_back(static_cast<int64_t>(wv::load_le64(r.header.data() + 20)));
            EXPECT_EQ(starts, c.starts);
            EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
        }
    }
}

// A rowset that starts where a withheld total turns out to end finds no
// row: the cursor is after the end, not on four rows that are not there.
TEST_F(WpiFetch, RowsetPastAWithheldEnd)
{
    for (Form form : {Form::Block, Form::Batch}) {
        SCOPED_TRACE(form == Form::Batch ? "batches" : "rows");
        QueryShape shape;
        shape.form = form;
        // All four rows come with the execute reply, so the first fetch needs no request.
        shape.first_block = 4;
        SqlResult q = make_query({{"N", Kind::Int}}, int_rows(4), shape);
        // The execute field at byte offset 24 is the total row count. Overwriting it with
        // INT64_MAX stands for a withheld total, while the reply still carries every row.
        for (auto &f : q.exec.fields)
            if (f.offset == 24)
                f.value = INT64_MAX;
        serve({{"select n from t", q}});
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(4), 0), WSQL_SUCCESS);
        int32_t vals[4];
        ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, vals, 0, nullptr), WSQL_SUCCESS);
        ASSERT_EQ(wpi_exec_direct(st, "select n from t"), WSQL_SUCCESS);
        // The first fetch fills rows 1-4 from the rows held after the execute.
        ASSERT_EQ(wpi_fetch(st, nullptr), WSQL_SUCCESS);
        uint64_t got = 9;
        // The next rowset would start at row 5. The server has nothing there, so the call returns
        // no data and sets the count to 0.
        EXPECT_EQ(wpi_fetch(st, &got), WSQL_NO_DATA);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(st->cursor->position, -2);
        EXPECT_EQ(st->cursor->rowset_size, 0);
        // The total is now known to be 4, learned from the empty reply rather than from the
        // execute.
        EXPECT_EQ(st->cursor->total_rows, 4);
        // A second fetch after the end stays at no data.
        EXPECT_EQ(wpi_fetch(st, &got), WSQL_NO_DATA);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// Row counts no result can have are a damaged reply: an execute whose
// total (bytes 24-31) is negative or below the rows it carries, a fetch
// whose total (bytes 20-27) is. Checked or not, they fail with WPI_ERR_INVALID_MSG, and
// the next query, on a new statement, reads its rows as if nothing had
// happened.
TEST_F(WpiFetch, ImpossibleRowCountsFailTheirReply)
{
    QueryShape shape;
    shape.first_block = 1;
    // This result carries row 1 with the execute; rows 2 and 3 come from the fetch handler
    // installed below.
    const SqlResult good = make_query({{"N", Kind::Int}}, int_rows(3), shape);
    // Builds a three-row query whose execute reply carries the given number of rows and reports
    // the given total at bytes 24-31.
    auto with_total = [](int64_t total, int carried) {
        QueryShape sh;
        sh.first_block = static_cast<size_t>(carried);
        SqlResult q = make_query({{"N", Kind::Int}}, int_rows(3), sh);
        for (auto &f : q.exec.fields)
            if (f.offset == 24)
                f.value = total;
        return q;
    };
    serve({{"select n from t", good},
           {"select n from huge", with_total(static_cast<int64_t>(0xFFFFFFFF00000002ull), 2)},
           {"select n from short", with_total(1, 2)}});
    // Fetches of rows 1 and 2 of any statement answer; the first one of a
    // statement asked to misreport tells a negative total.
    std::atomic<int> lie{0};
    // This handler answers every fetch for a result of three rows, whatever the statement.
    peer_->handle(CMD_FETCH, [&lie](wvpeer::ReplyCtx &c) {
        const uint64_t start = wv::load_le64(c.req.header.data() + 20);
        uint8_t *h = c.out->send_inline;
        // exchange(0) clears the flag as it reads it, so only the first fetch after lie is set
        // reports -5; later fetches report 3.
        wv::store_le64(h + 20, lie.exchange(0) != 0 ? static_cast<uint64_t>(-5) : 3);
        Bytes rows;
        // Sends the zero-based rows from start to 2 with values r + 1. For example, start 1 sends
        // the rows with values 2 and 3.
        for (uint64_t r = start; r < 3; r++) {
            Bytes b = block_row({{"N", Kind::Int}}, {std::to_string(r + 1)}, r);
            rows.insert(rows.end(), b.begin(), b.end());
        }
        msgbuf_write(c.out, rows.data(), static_cast<uint32_t>(rows.size()));
        // The row count at header bytes 28-31 must match the rows written, so it is 3 - start.
        wv::store_le32(h + 28, static_cast<uint32_t>(3 - start));
    });
    // Binds one int column, executes, and fetches one row at a time until a call does not succeed,
    // collecting each value. It returns the last return code, which is WSQL_NO_DATA at a normal
    // end.
    auto all_rows = [this](wpi_stmt *st, const char *sql, std::vector<int32_t> *got) {
        int32_t v = 0;
        EXPECT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, &v, 0, nullptr), WSQL_SUCCESS);
        int16_t rc = wpi_exec_direct(st, sql);
        while (rc == WSQL_SUCCESS) {
            rc = wpi_fetch(st, nullptr);
            if (rc == WSQL_SUCCESS)
                got->push_back(v);
        }
        return rc;
    };
    // Runs with message checking on (1) and then off (0). A checked failure drops the connection,
    // so only the unchecked pass reuses the connection afterwards.
    for (int check = 1; check >= 0; check--) {
        for (const char *bad : {"select n from huge", "select n from short", "fetch"}) {
            SCOPED_TRACE(std::string(bad) + (check ? ", checked" : ", unchecked"));
            // A new connection for each case, because a checked failure leaves the connection
            // disconnected.
            wpi_con *con = new_con();
            ASSERT_NE(con, nullptr);
            con->msg_chk = static_cast<uint8_t>(check);
            dhstmt h = nullptr;
            ASSERT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
            auto *st = static_cast<wpi_stmt *>(h);
            std::vector<int32_t> got;
            const bool fetch = strcmp(bad, "fetch") == 0;
            // Only the "fetch" case lies. Its good query executes normally, and the first fetch
            // request, for rows 2-3, reports a negative total.
            lie = fetch ? 1 : 0;
            EXPECT_EQ(all_rows(st, fetch ? "select n from t" : bad, &got), WSQL_ERROR);
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
            // In the fetch case, row 1 arrived with the execute and is delivered before the lying
            // fetch fails the next call.
            EXPECT_EQ(got, fetch ? std::vector<int32_t>{1} : std::vector<int32_t>{});
            EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
            // With checking on, the damaged reply disconnects the connection; with it off, the
            // connection stays up.
            EXPECT_EQ(con->connected, check ? 0 : 1);
            if (check)
                continue;
            ASSERT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
            got.clear();
            peer_->clear_log();
            // The new statement on the same connection reads all three rows with exactly one fetch
            // request. Row 1 comes with the execute, and rows 2-3 come from the handler, which no
            // longer lies.
            EXPECT_EQ(all_rows(static_cast<wpi_stmt *>(h), "select n from t", &got), WSQL_NO_DATA);
            EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 3}));
            EXPECT_EQ(of(CMD_FETCH).size(), 1u);
            EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
        }
    }
}

// The formats a fill attaches are released before it fetches the next
// block: a writer (a re-login recompiling them) can take the lock while the
// request is out.
TEST_F(WpiFetch, FormatsAreReleasedAcrossRoundTrips)
{
    QueryShape shape;
    shape.first_block = 1;
    serve({{"select n from t", make_query({{"N", Kind::Int}}, int_rows(3), shape)}});
    wpi_stmt *st = stmt();
    // A rowset of 3 while the execute carries only row 1, so the first fill has to send a fetch
    // for rows 2-3 partway through.
    ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(3), 0), WSQL_SUCCESS);
    int32_t vals[3];
    ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, vals, 0, nullptr), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec_direct(st, "select n from t"), WSQL_SUCCESS);
    // -1 stays if the handler never ran, so a missing round trip fails the check as well as a held
    // lock.
    std::atomic<int> free_during_fetch{-1};
    wpi_con *con = con_;
    peer_->handle(CMD_FETCH, [&, con](wvpeer::ReplyCtx &c) {
        // trywrlock succeeds only when no reader holds the connection's format lock. It is
        // released at once so that the client, which takes it afterwards, is not blocked.
        int r = pthread_rwlock_trywrlock(&con->dtfmt_lock.lock);
        if (r == 0)
            pthread_rwlock_unlock(&con->dtfmt_lock.lock);
        free_during_fetch = r == 0 ? 1 : 0;
        const uint64_t start = wv::load_le64(c.req.header.data() + 20);
        uint8_t *h = c.out->send_inline;
        // Reports a total of 3 rows at bytes 20-27, the same total the execute told.
        wv::store_le64(h + 20, 3);
        Bytes rows;
        for (uint64_t r2 = start; r2 < 3; r2++) {
            Bytes b = block_row({{"N", Kind::Int}}, {std::to_string(r2 + 1)}, r2);
            rows.insert(rows.end(), b.begin(), b.end());
        }
        msgbuf_write(c.out, rows.data(), static_cast<uint32_t>(rows.size()));
        wv::store_le32(h + 28, static_cast<uint32_t>(3 - start));
    });
    ASSERT_EQ(wpi_fetch(st, nullptr), WSQL_SUCCESS);
    // 1 means the fill had let go of the formats before the round trip.
    EXPECT_EQ(free_during_fetch, 1);
    // Row 3 was filled from the reply that arrived while the lock was free.
    EXPECT_EQ(vals[2], 3);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// Below message version 16 a login reads the server's parameters with a
// query: the ROWID layout (up to version 8) and the compatible mode come
// from it; a failed or unknown query leaves the defaults and the login
// stands.
TEST_F(WpiFetch, LoginReadsTheServerParameters)
{
    struct Case {
        // The session's message version. Versions 16 and above send no parameter query.
        uint16_t level;
        // The name and value pairs the peer returns for the parameter query.
        std::vector<std::pair<std::string, std::string>> ini;
        bool known; // the peer knows the query
        int32_t compat;
        // The expected layout inputs. When nothing is returned, they are the defaults 1024, 0 and
        // 0.
        int32_t ep, mpp, wpc; // the layout's inputs, when version 8
        // How many prepare requests the login should send: 1 below version 16, 0 at 16.
        size_t queries;
    };
    // The two cases at version 8 with an empty list, one answered and one unknown, both expect
    // compat 0 and the layout from 1024, 0, 0. The login succeeds either way. At version 16,
    // COMPATIBLE_MODE 3 is offered but never asked for, so compat stays 0.
    const Case cases[] = {
        {8,
         {{"MAX_EP_SITES", "64"}, {"mpp_ini", "1"}, {"COMPATIBLE_MODE", "2"}},
         true,
         2,
         64,
         1,
         0,
         1},
        {12, {{"COMPATIBLE_MODE", "3"}, {"WPC_MODE", "1"}}, true, 3, 0, 0, 0, 1},
        {8, {}, true, 0, 1024, 0, 0, 1},
        {8, {}, false, 0, 1024, 0, 0, 1},
        {16, {{"COMPATIBLE_MODE", "3"}}, true, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + (c.known ? "" : ", unknown query"));
        // Copied so that the per-case version and parameters do not change the fixture's script.
        wvpeer::SessionScript script = script_;
        script.level = c.level;
        script.ini = c.ini;
        // A peer of its own for each case, so the request counts do not mix.
        wvpeer::Peer &peer = add_peer();
        wvpeer::serve_sessions(peer, script);
        // Installs an empty SQL map, so the peer does not know the parameter query.
        if (!c.known)
            wvpeer::serve_sql(peer, {});
        dhcon hc = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &hc), WSQL_SUCCESS);
        // Kept with the fixture's other connections.
        cons_.push_back(static_cast<wpi_con *>(hc));
        std::string addr = "127.0.0.1:" + std::to_string(peer.port());
        ASSERT_EQ(wpi_login(hc, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        wpi_con *con = static_cast<wpi_con *>(hc);
        EXPECT_EQ(con->logged_in, 1);
        EXPECT_EQ(con->svr_compat_mode, c.compat);
        if (c.level <= 8) {
            // The expected layout comes from the same utl_rowid functions, fed with the case's
            // inputs. This checks which inputs reached the connection, not the formulas
            // themselves.
            const uint32_t bits = utl_rowid_get_n_bits_for_epno_org(c.ep, c.mpp, c.wpc);
            EXPECT_EQ(con->max_hpno,
                      static_cast<int32_t>(utl_rowid_get_max_hpno_org(c.ep, c.mpp, c.wpc)));
            EXPECT_EQ(con->epno_bits, static_cast<int16_t>(bits));
            EXPECT_EQ(con->max_epno,
                      static_cast<int16_t>(utl_rowid_get_max_epno_org(bits, c.mpp, c.wpc)));
        }
        size_t queries = 0;
        for (const auto &r : peer.requests())
            queries += r.code == CMD_PREPARE ? 1 : 0;
        EXPECT_EQ(queries, c.queries);
        // The login leaves autocommit on in every case, including when the query fails.
        EXPECT_EQ(con->autocommit, 1);
        EXPECT_EQ(wpi_logout(hc), WSQL_SUCCESS);
    }
}

// The database's time zone comes with the login reply (header bytes 40-41)
// and reaches every conversion context: a TIMESTAMP WITH LOCAL TIME ZONE
// value is stored in it and fetched moved into the session's zone, and a
// bound parameter's context carries it too.
TEST_F(WpiFetch, LocalTimeZoneValuesMoveFromTheDatabaseZone)
{
    struct Case {
        // The database zone in minutes east. For example, -840 is -14:00.
        int16_t db_tz;
        uint16_t day, hour; // the stored 2024-01-02 10:00 in the session's +08:00
    } cases[] = {{0, 2, 18}, {60, 2, 17}, {-120, 2, 20}, {-840, 3, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.db_tz);
        wvpeer::SessionScript script = script_;
        // Header bytes 40-41 of the login reply carry the database zone as a two-byte field.
        script.login_fields = {{40, 2, c.db_tz}};
        wvpeer::Peer &peer = add_peer();
        wvpeer::serve_sessions(peer, script);
        // The result is described by hand: one column of type 16 and one row built by dt_rec for
        // 2024-01-02 10:00.
        wvpeer::SqlResult q;
        q.kind = 160;
        wvpeer::DescRec col;
        col.type = 16;
        col.prec = 8;
        col.scale = 0x1000;
        col.name = "T";
        q.cols = {col};
        // The row bytes and the execute reply are encoded for the session's message version.
        const uint16_t level = script.level;
        q.rows = {wvpeer::row_rec_bytes(
            {std::optional<Bytes>(dtest::dt_rec(16, 2024, 1, 2, 10, 0, 0, 0))}, level)};
        // The execute reply carries the single row and a total of 1.
        q.exec = wvpeer::query_reply(q.cols, q.rows, 1, level);
        wvpeer::serve_sql(peer, {{"SELECT T FROM X", q}});
        dhcon hc = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &hc), WSQL_SUCCESS);
        auto *con = static_cast<wpi_con *>(hc);
        cons_.push_back(con);
        const std::string addr = "127.0.0.1:" + std::to_string(peer.port());
        ASSERT_EQ(wpi_login(hc, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        // The session zone is +08:00, 480 minutes. It is set after the login so the fetch converts
        // into it.
        con->time_zone = 480;
        EXPECT_EQ(con->svr_time_zone, c.db_tz);

        dhstmt h = nullptr;
        ASSERT_EQ(wpi_alloc_stmt(hc, &h), WSQL_SUCCESS);
        ASSERT_EQ(wpi_exec_direct(h, "SELECT T FROM X"), WSQL_SUCCESS);
        wpi_timestamp_struct ts{};
        int64_t ind = 0;
        // The column is bound after the execute; the binding still applies to the fetch that
        // follows.
        ASSERT_EQ(wpi_bind_col(h, 1, WSQL_C_TIMESTAMP, &ts, sizeof ts, &ind), WSQL_SUCCESS);
        ASSERT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS)
            << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
        EXPECT_EQ(ts.year, 2024);
        EXPECT_EQ(ts.day, c.day);
        EXPECT_EQ(ts.hour, c.hour);
        EXPECT_EQ(ts.minute, 0);
        // A parameter's context takes the same zones.
        int32_t v = 0;
        // The indicator holds 4, the byte length of v.
        int64_t vind = 4;
        ASSERT_EQ(wpi_bind_param(h, 1, WSQL_PARAM_INPUT, WSQL_C_SLONG, 7, 0, 0, &v, 4, &vind),
                  WSQL_SUCCESS);
        // The bound parameter's record carries the same pair of zones: the server's from the login
        // and the client's 480.
        const ad_rec *ar = wpi_ad_rec(static_cast<wpi_stmt *>(h)->cur_apd, 1);
        EXPECT_EQ(ar->zone.server_tz, c.db_tz);
        EXPECT_EQ(ar->zone.client_tz, 480);
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
        EXPECT_EQ(wpi_logout(hc), WSQL_SUCCESS);
    }
}

// Batches the cursor kept packed as the server sent them (format 1) are
// unpacked before the first fill reads them: the rows, not garbage.
TEST_F(WpiFetch, PackedBatchesAreUnpackedForTheFill)
{
    QueryShape shape;
    shape.form = Form::Batch;
    // The execute reply carries three rows. Row 4 of the first rowset, and row 5 after it, come
    // from fetches.
    shape.first_block = 3;
    SqlResult q = make_query({{"N", Kind::Int}}, int_rows(5), shape);
    // The execute field at byte 43 set to 1 asks for format 1, which the cursor records as kind 1.
    for (auto &f : q.exec.fields)
        if (f.offset == 43)
            f.value = 1;
    // This form carries the items alone, the description came with the
    // prepare.
    q.exec.body.clear();
    // The body holds just the items of rows 1-3, with no description.
    for (int r = 0; r < 3; r++)
        q.exec.body.insert(q.exec.body.end(), q.rows[r].begin(), q.rows[r].end());
    serve({{"select n from t", q}});
    wpi_stmt *st = stmt();
    // Prepare and execute are separate calls, so the column description comes from the prepare
    // reply.
    ASSERT_EQ(wpi_prepare2(st, "select n from t"), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec(st), WSQL_SUCCESS);
    ASSERT_EQ(st->cursor->kind, 1);
    // The rowset size is set after the execute. The first fill needs the three packed rows plus
    // one fetched row.
    ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(4), 0), WSQL_SUCCESS);
    int32_t vals[4] = {};
    ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, vals, 0, nullptr), WSQL_SUCCESS);
    uint64_t got = 0;
    ASSERT_EQ(wpi_fetch(st, &got), WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st)[0];
    // Rows 1-3 come from the packed batch and row 4 from a fetch. Values 1 and 4 show that the
    // batch was read unpacked.
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(vals[0], 1);
    EXPECT_EQ(vals[3], 4);
    ASSERT_EQ(wpi_fetch(st, &got), WSQL_SUCCESS);
    // Only row 5 remains, so the next rowset has one row.
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(vals[0], 5);
    EXPECT_EQ(wpi_fetch(st, &got), WSQL_NO_DATA);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// ---- Filling -----------------------------------------------------------------------------------

// Everything a fetch leaves for the application to read.
struct Outcome {
    // The return code of the fetch.
    int16_t rc = 0;
    uint64_t rows = 0;
    // The statuses of the rowset, without the guard entry.
    std::vector<uint16_t> status;
    std::vector<std::tuple<int32_t, int32_t, int64_t>> recs; // code, column, row
    // A copy of the whole bound area, the 0xEE filler included, so bytes written in the wrong
    // place also differ.
    std::vector<uint8_t> bytes;                              // every bound buffer

    bool operator==(const Outcome &o) const
    {
        // Every field takes part, so two forms agree only when their buffers are identical byte
        // for byte.
        return rc == o.rc && rows == o.rows && status == o.status && recs == o.recs &&
               bytes == o.bytes;
    }
};

// Prints everything but the bytes, which are too many to read.
std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
    os << "rc " << o.rc << " rows " << o.rows << " status";
    for (uint16_t s : o.status)
        os << ' ' << s;
    os << " recs";
    for (const auto &[c, col, row] : o.recs)
        os << " (" << c << ',' << col << ',' << row << ')';
    return os;
}

std::vector<std::tuple<int32_t, int32_t, int64_t>> rec_list(wpi_stmt *st)
{
    // Records in diagnostic order, so a comparison also checks the order they were posted in.
    std::vector<std::tuple<int32_t, int32_t, int64_t>> out;
    // Diagnostic record numbers count from 1.
    for (int32_t n = 1; n <= st->diag.rec_count; n++) {
        wpi_diag_rec *r = wpi_get_diag_nth_rec(&st->diag, n);
        out.emplace_back(r->code, r->column, r->row);
    }
    return out;
}

// A binding of one column, column-wise (arrays) or row-wise (inside rows).
struct Bind {
    // Column 0 would be the bookmark; the cases bind it apart from this list.
    uint16_t col;
    int16_t ctype;
    // For fixed-size C types, the fetch steps by the type's size, not by this length, as the later
    // tests show.
    int64_t len;      // buffer length
    // False binds the column and then clears the record's data pointer, leaving only the length
    // and the buffer length.
    bool data = true; // a data address
    // False binds no length or indicator array, so a NULL in this column cannot be reported.
    bool ind = true;  // a length/indicator
};

struct FillCase {
    const char *what;
    std::vector<Col> cols;
    std::vector<Row> rows;
    std::vector<Bind> binds;
    // The rowset size, R.
    int64_t array = 3;
    // Set on the environment before the statement is allocated and reset to 0 afterwards. Kind 7
    // makes a row's conversion error end the fetch.
    int32_t client = 0; // environment attribute 88888
    bool bookmarks = false;
    // The bookmark buffer length. 8 is too short for the 12-byte ids.
    int64_t bookmark_len = 12;
    // The expected outcome in the row-block form, column-wise.
    int16_t rc;
    // Rows reported as filled, counting rows that ended with an error status.
    uint64_t filled;
    std::vector<uint16_t> status;
    std::vector<std::tuple<int32_t, int32_t, int64_t>> recs;
    // Where a column batch answers otherwise: bound column-wise, and bound
    // row-wise (the buffers are not compared then).
    struct Expect {
        int16_t rc;
        uint64_t filled;
        std::vector<uint16_t> status;
        std::vector<std::tuple<int32_t, int32_t, int64_t>> recs;
    };
    // Left empty, the batch form must match the row form exactly, buffers included.
    std::optional<Expect> batch_by_column = std::nullopt;
    std::optional<Expect> batch_by_row = std::nullopt;
};

// 24 bytes holds the widest value in the cases, the 24-byte NCHAR binding.
constexpr int64_t kSlot = 24; // bytes of one bound value in the tests' buffers

class WpiFill : public WpiFetch
{
  protected:
    // One fetch of the case's first rowset: row-wise binding puts each row's
    // values, lengths and bookmark in one record of the rows' area.
    Outcome run(const FillCase &c, Form form, bool row_wise, int64_t offset)
    {
        QueryShape shape;
        shape.form = form;
        shape.first_block = 1;
        shape.ids = c.bookmarks;
        serve({{"select", make_query(c.cols, c.rows, shape)}});
        EXPECT_EQ(wpi_set_env_attr(env_, 88888, iv(c.client), 0), WSQL_SUCCESS);
        wpi_stmt *st = stmt();
        const size_t nb = c.binds.size();
        // Each binding, plus one spare for the bookmark, takes a 24-byte slot and an 8-byte
        // length. For example, three bindings give 4 * 32 = 128 bytes per row.
        const int64_t row_size = static_cast<int64_t>((nb + 1) * (kSlot + 8));
        // Column-wise, binding k uses 32 * (array + 1) bytes, so the nb + 1 bindings need row_size
        // * (array + 1) bytes. The extra row and the offset leave room for both layouts. With
        // array 3, three bindings and offset 16, that is 128 * 5 + 16 = 656 bytes.
        const size_t area = static_cast<size_t>(row_size * (c.array + 2) + offset);
        // 0xEE marks untouched bytes, so a write in the wrong place shows up in the comparison
        // between forms.
        std::vector<uint8_t> bytes(area, 0xEE);
        uint8_t *base = bytes.data();
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(c.array), 0), WSQL_SUCCESS);
        // One more entry than the rowset. The last one is a guard that must stay 0.
        std::vector<uint16_t> status(static_cast<size_t>(c.array) + 1, 0);
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_STATUS_PTR, status.data(), 0), WSQL_SUCCESS);
        // off outlives the fetch below, which reads the offset through this pointer. With 16,
        // every buffer and length address moves 16 bytes into the area.
        int64_t off = offset;
        if (offset != 0) {
            EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_BIND_OFFSET_PTR, &off, 0), WSQL_SUCCESS);
        }
        if (row_wise) {
            // A nonzero bind type is the row stride. Here it is row_size, so row i of every
            // binding lies i * row_size bytes on.
            EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_BIND_TYPE, iv(row_size), 0),
                      WSQL_SUCCESS);
        }
        if (c.bookmarks) {
            EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_USE_BOOKMARKS, iv(1), 0), WSQL_SUCCESS);
        }
        // Column-wise: each binding owns a stretch of the area (values, then
        // lengths); row-wise: a slot and a length in every row.
        auto data_at = [&](size_t k) -> uint8_t * {
            return row_wise ? base + k * (kSlot + 8)
                            : base + k * static_cast<size_t>((kSlot + 8) * (c.array + 1));
        };
        // Row-wise, the length follows the 24-byte slot. Column-wise, it follows array + 1 slots
        // of values; for example, k = 0 with array 3 puts the lengths at byte 96.
        auto len_at = [&](size_t k) -> int64_t * {
            return reinterpret_cast<int64_t *>(
                row_wise ? base + k * (kSlot + 8) + kSlot
                         : data_at(k) + static_cast<size_t>(kSlot * (c.array + 1)));
        };
        for (size_t k = 0; k < nb; k++) {
            const Bind &b = c.binds[k];
            EXPECT_EQ(
                wpi_bind_col(st, b.col, b.ctype, data_at(k), b.len, b.ind ? len_at(k) : nullptr),
                WSQL_SUCCESS);
            if (!b.data) {
                // Only a descriptor field can leave a bound record without
                // data: the binding keeps its lengths and buffer length.
                ad_rec *ad = wpi_ad_rec(st->cur_ard, b.col);
                // The record's data pointer is cleared after wpi_bind_col, because binding a null
                // pointer would unbind the column, as BindingTable shows.
                ad->data_ptr = nullptr;
            }
        }
        if (c.bookmarks) {
            // The bookmark takes the spare slot after the last binding.
            EXPECT_EQ(wpi_bind_col(st, 0, WSQL_C_BINARY, data_at(nb), c.bookmark_len, len_at(nb)),
                      WSQL_SUCCESS);
        }
        Outcome o;
        // Executed only after every binding and attribute is in place.
        EXPECT_EQ(wpi_exec_direct(st, "select"), WSQL_SUCCESS);
        o.rc = wpi_fetch(st, &o.rows);
        // Drops the guard entry, which is checked on its own below.
        o.status.assign(status.begin(), status.end() - 1);
        o.recs = rec_list(st);
        o.bytes = bytes;
        // Column-wise results are compared as rows, whatever the layout.
        EXPECT_EQ(status.back(), 0) << "a status past the array";
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
        // Restores the client kind, so the next case starts from 0.
        EXPECT_EQ(wpi_set_env_attr(env_, 88888, iv(0), 0), WSQL_SUCCESS);
        return o;
    }
};

// One INT column followed by two VARCHAR columns.
const std::vector<Col> kAB = {{"A", Kind::Int}, {"B", Kind::Vch}, {"C", Kind::Vch}};

std::vector<FillCase> fill_cases()
{
    const std::vector<Row> plain = {{"1", "one", "11"}, {"2", "two", "22"}, {"3", "three", "33"}};
    const std::vector<Row> with_null = {
        {"1", "one", "11"}, {"2", std::nullopt, "22"}, {"3", "three", "33"}};
    // In row 2, "longtext" does not fit a 4-byte NCHAR and "x" is not a number for C.
    const std::vector<Row> bad_c = {{"1", "one", "11"}, {"2", "longtext", "x"}, {"3", "two", "33"}};
    // In row 2, "x" is not a number for B bound as an integer.
    const std::vector<Row> bad_b = {{"1", "5", "11"}, {"2", "x", "a-long-text"}, {"3", "7", "33"}};
    const std::vector<Row> bad_first = {
        {"1", "one", "x"}, {"2", "two", "22"}, {"3", "three", "33"}};
    const std::vector<Row> bad_third = {
        {"1", "one", "11"}, {"2", "two", "22"}, {"3", "three", "x"}};
    // a is INT as SLONG, b is B as NCHAR with a full slot, and cl is C as SLONG.
    const Bind a{1, WSQL_C_SLONG, 0}, b{2, WSQL_C_NCHAR, kSlot}, cl{3, WSQL_C_SLONG, 4};
    const int32_t bad = WPI_ERR_INVALID_CONVERT_STRING; // a text that is no number
    // Fields in order: what, columns, rows, bindings, array size, client kind, bookmarks, bookmark
    // length, then rc, rows filled, statuses and records. Statuses are 0 success, 6 success with
    // info, 5 error and 3 no row. In "truncation", NCHAR with 4 bytes holds "one" or "two" plus
    // NUL, but "three" needs 6. Row 3 gets status 6 and record 70004 on column 2, and the call
    // returns 1.
    return {
        {"plain values", kAB, plain, {a, b, cl}, 3, 0, false, 12, 0, 3, {0, 0, 0}, {}},
        {"NULL without indicator, array of 3",
         kAB,
         with_null,
         {a, {2, WSQL_C_NCHAR, kSlot, true, false}},
         3,
         0,
         false,
         12,
         1,
         3,
         {0, 5, 0},
         {{WPI_ERR_IND_PTR, 2, 2}}},
        {"NULL without indicator, array of 1",
         kAB,
         {with_null[1]},
         {a, {2, WSQL_C_NCHAR, kSlot, true, false}},
         1,
         0,
         false,
         12,
         -1,
         1,
         {5},
         {{WPI_ERR_IND_PTR, 2, 1}}},
        {"NULL with an indicator", kAB, with_null, {a, b}, 3, 0, false, 12, 0, 3, {0, 0, 0}, {}},
        {"truncation",
         kAB,
         plain,
         {a, {2, WSQL_C_NCHAR, 4}},
         3,
         0,
         false,
         12,
         1,
         3,
         {0, 0, 6},
         {{70004, 2, 3}}},
        {"conversion error passes over the row's later columns",
         kAB,
         bad_b,
         {a, {2, WSQL_C_SLONG, 4}, {3, WSQL_C_NCHAR, 4}},
         3,
         0,
         false,
         12,
         1,
         3,
         {0, 5, 0},
         {{bad, 2, 2}}},
        {"warning then error in one row",
         kAB,
         bad_c,
         {a, {2, WSQL_C_NCHAR, 4}, cl},
         3,
         0,
         false,
         12,
         1,
         3,
         {0, 5, 0},
         {{70004, 2, 2}, {bad, 3, 2}}},
        {"records by row, then column",
         kAB,
         {{"1", "longone", "11"}, {"2", "two", "x"}, {"3", "longthree", "33"}},
         {a, {2, WSQL_C_NCHAR, 4}, cl},
         3,
         0,
         false,
         12,
         1,
         3,
         {6, 5, 6},
         {{70004, 2, 1}, {bad, 3, 2}, {70004, 2, 3}}},
        {"client kind 7: error in row 1 ends the fetch",
         kAB,
         bad_first,
         {a, b, cl},
         3,
         7,
         false,
         12,
         -1,
         0,
         {5, 3, 3},
         {{bad, 3, 1}}},
        {"client kind 7: error in row 3 leaves two rows",
         kAB,
         bad_third,
         {a, b, cl},
         3,
         7,
         false,
         12,
         0,
         2,
         {0, 0, 5},
         {{bad, 3, 3}}},
        {"lengths only",
         kAB,
         with_null,
         {{1, WSQL_C_SLONG, 0, false}, {2, WSQL_C_NCHAR, 0, false}},
         3,
         0,
         false,
         12,
         0,
         3,
         {0, 0, 0},
         {}},
        {"LOB handle on a VARCHAR column fails each row, a whole column the call",
         kAB,
         plain,
         {a, {2, 999, 8}, cl},
         3,
         0,
         false,
         12,
         1,
         3,
         {5, 5, 5},
         {{WPI_ERR_INVALID_C_TYPE, 2, 1},
          {WPI_ERR_INVALID_C_TYPE, 2, 2},
          {WPI_ERR_INVALID_C_TYPE, 2, 3}},
         FillCase::Expect{-1, 0, {3, 3, 3}, {{WPI_ERR_INVALID_C_TYPE, 2, -1}}}},
        {"buffer length without data fails each row, a whole column the call",
         kAB,
         plain,
         {a, {2, WSQL_C_NCHAR, 10, false}, cl},
         3,
         0,
         false,
         12,
         1,
         3,
         {5, 5, 5},
         {{WPI_ERR_INVALID_DATA_BUFFER, 2, 1},
          {WPI_ERR_INVALID_DATA_BUFFER, 2, 2},
          {WPI_ERR_INVALID_DATA_BUFFER, 2, 3}},
         FillCase::Expect{-1, 0, {3, 3, 3}, {{WPI_ERR_INVALID_DATA_BUFFER, 2, -1}}}},
        {"one row of one: a binding fault fails the fetch",
         kAB,
         {plain[0]},
         {a, {2, 999, 8}},
         1,
         0,
         false,
         12,
         -1,
         1,
         {5},
         {{WPI_ERR_INVALID_C_TYPE, 2, 1}},
         FillCase::Expect{-1, 0, {3}, {{WPI_ERR_INVALID_C_TYPE, 2, -1}}}},
        {"a pair that does not convert fails each row, a batch the call",
         kAB,
         plain,
         {a, {1, WSQL_C_DATE, 0}},
         3,
         0,
         false,
         12,
         1,
         3,
         {5, 5, 5},
         {{WPI_ERR_NO_CONVERSION, 1, 1},
          {WPI_ERR_NO_CONVERSION, 1, 2},
          {WPI_ERR_NO_CONVERSION, 1, 3}},
         FillCase::Expect{-1, 0, {3, 3, 3}, {{WPI_ERR_NO_CONVERSION, 1, -1}}},
         FillCase::Expect{-1, 0, {3, 3, 3}, {{WPI_ERR_NO_CONVERSION, 1, -1}}}},
        {"rows past the result read as no rows",
         kAB,
         {plain[0], plain[1]},
         {a, b},
         4,
         0,
         false,
         12,
         0,
         2,
         {0, 0, 3, 3},
         {}},
        {"bookmarks", kAB, plain, {a}, 3, 0, true, 12, 0, 3, {0, 0, 0}, {}},
        {"bookmark buffer of 8 bytes",
         kAB,
         plain,
         {a},
         3,
         0,
         true,
         8,
         1,
         3,
         {5, 5, 5},
         {{WPI_ERR_INVALID_DATA_BUFFER, 0, 1},
          {WPI_ERR_INVALID_DATA_BUFFER, 0, 2},
          {WPI_ERR_INVALID_DATA_BUFFER, 0, 3}}},
    };
}

// One table over both server forms, bound column-wise and row-wise, with and
// without a bind offset: the row-block form column-wise gives the expected
// outcome; every other way gives the same buffers, statuses, rows and
// records.
TEST_F(WpiFill, OneResultWhateverTheForm)
{
    // Each case runs in both layouts, with and without the offset. Each of those runs once per
    // server form.
    for (const FillCase &c : fill_cases()) {
        for (bool row_wise : {false, true}) {
            for (int64_t offset : {0, 16}) {
                SCOPED_TRACE(std::string(c.what) + (row_wise ? ", row-wise" : ", column-wise") +
                             (offset ? ", offset" : ""));
                // The row-block form is held to the table.
                Outcome rows = run(c, Form::Block, row_wise, offset);
                EXPECT_EQ(rows.rc, c.rc) << rows;
                EXPECT_EQ(rows.rows, c.filled);
                EXPECT_EQ(rows.status, c.status);
                EXPECT_EQ(rows.recs, c.recs);
                Outcome batches = run(c, Form::Batch, row_wise, offset);
                // Picks the batch expectation for this layout. Without one, the batch outcome must
                // equal the row-block outcome.
                const auto &other = row_wise ? c.batch_by_row : c.batch_by_column;
                if (other) {
                    EXPECT_EQ(batches.rc, other->rc) << batches;
                    EXPECT_EQ(batches.rows, other->filled);
                    EXPECT_EQ(batches.status, other->status);
                    EXPECT_EQ(batches.recs, other->recs);
                } else {
                    EXPECT_EQ(batches, rows) << "batches: " << batches << "\nrows: " << rows;
                }
            }
        }
    }
}

// The values themselves, column-wise: integers step by their size, texts
// by the buffer length, NULLs write -1, lengths-only bindings write the
// declared length of INT and the value's length of VARCHAR.
TEST_F(WpiFill, ValuesAndLengths)
{
    const std::vector<Col> cols = {
        {"A", Kind::Int}, {"B", Kind::Vch}, {"D", Kind::Dbl}, {"E", Kind::Big}};
    // Row 2 is NULL in every column. Row 3's text ends in blanks, which the VARCHAR value keeps.
    const std::vector<Row> rows = {{"7", "seven", "2.5", "-9000000000"},
                                   {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                   {"-1", "x  ", "-0.25", "1"}};
    for (Form form : {Form::Block, Form::Batch}) {
        SCOPED_TRACE(form == Form::Batch ? "batches" : "rows");
        QueryShape shape;
        shape.form = form;
        shape.first_block = 1;
        serve({{"select", make_query(cols, rows, shape)}});
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(3), 0), WSQL_SUCCESS);
        int32_t a[3] = {};
        char b[3][8] = {};
        double d[3] = {};
        int64_t e[3] = {};
        // ret is the second length array that wpi_bind_col2 takes for column 2.
        int64_t la[3], lb[3], ld[3], le[3], lx[3], ret[3];
        ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, a, 0, la), WSQL_SUCCESS);
        // For the NULL row, lb gets -1 while ret gets 0. For "seven", both get 5.
        ASSERT_EQ(wpi_bind_col2(st, 2, WSQL_C_NCHAR, b, 8, lb, ret), WSQL_SUCCESS);
        // Buffer lengths 2 and 4000 on fixed-size types are ignored; the lengths come out as the
        // types' sizes.
        ASSERT_EQ(wpi_bind_col(st, 3, WSQL_C_DOUBLE, d, 2, ld), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_col(st, 4, WSQL_C_SBIGINT, e, 4000, le), WSQL_SUCCESS);
        ASSERT_EQ(wpi_exec_direct(st, "select"), WSQL_SUCCESS);
        uint64_t got = 0;
        ASSERT_EQ(wpi_fetch(st, &got), WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st)[0];
        EXPECT_EQ(got, 3u);
        EXPECT_EQ(a[0], 7);
        EXPECT_EQ(a[2], -1);
        EXPECT_STREQ(b[0], "seven");
        EXPECT_STREQ(b[2], "x  ");
        EXPECT_EQ(d[0], 2.5);
        EXPECT_EQ(d[2], -0.25);
        EXPECT_EQ(e[0], -9000000000);
        EXPECT_EQ(e[2], 1);
        for (int64_t *l : {la, lb, ld, le})
            EXPECT_EQ(l[1], -1);
        // An INT's length is its size, 4. A DOUBLE's is 8, as ld[2] shows.
        EXPECT_EQ(la[0], 4);
        EXPECT_EQ(lb[0], 5);
        EXPECT_EQ(ret[0], 5);
        EXPECT_EQ(ret[1], 0);
        EXPECT_EQ(ld[2], 8);
        // Lengths only, from the start again.
        ASSERT_EQ(wpi_close_cursor(st), WSQL_SUCCESS);
        // Column 1 gets a fresh length array, lx, so its lengths-only results are not mixed with
        // la.
        ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, a, 0, lx), WSQL_SUCCESS);
        // Without data pointers, both columns write lengths only. Column 2 keeps lb, now with a
        // buffer length of 0.
        wpi_ad_rec(st->cur_ard, 1)->data_ptr = nullptr;
        wpi_ad_rec(st->cur_ard, 2)->data_ptr = nullptr;
        wpi_ad_rec(st->cur_ard, 2)->dtype.octet_length = 0;
        // 0x55 filler shows which lengths the second fetch wrote.
        memset(lb, 0x55, sizeof lb);
        ASSERT_EQ(wpi_exec_direct(st, "select"), WSQL_SUCCESS);
        ASSERT_EQ(wpi_fetch(st, &got), WSQL_SUCCESS);
        EXPECT_EQ(lx[0], 4);
        EXPECT_EQ(lx[1], -1);
        // A VARCHAR length without data is the value's own length: "seven" gives 5.
        EXPECT_EQ(lb[0], 5);
        EXPECT_EQ(lb[2], 3); // the blanks are the value's
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// Fixed-size arrays bound column-wise step by the type's size: buffer
// lengths 0 and 2 would stack every row into element 0, 4,000 would write
// far past the array (the sanitizer tree catches that).
TEST_F(WpiFill, FixedSizeArraysStepByTheirType)
{
    const std::vector<Col> cols = {{"A", Kind::Int}, {"D", Kind::Dbl}};
    std::vector<Row> rows;
    for (int i = 0; i < 5; i++)
        rows.push_back({std::to_string(i + 10), std::to_string(i) + ".5"});
    for (Form form : {Form::Block, Form::Batch}) {
        // 0 and 2 are below the types' sizes, and 4000 is far above them.
        for (int64_t len : {0, 2, 4000}) {
            SCOPED_TRACE(std::to_string(len) + (form == Form::Batch ? ", batches" : ", rows"));
            QueryShape shape;
            shape.form = form;
            // The rowset crosses blocks: two rows come from the execute, three from a fetch.
            shape.first_block = 2;
            serve({{"select", make_query(cols, rows, shape)}});
            wpi_stmt *st = stmt();
            ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(5), 0), WSQL_SUCCESS);
            // Heap arrays of exactly five elements, so any write past them is seen by a sanitizer.
            auto a = std::make_unique<int32_t[]>(5);
            auto d = std::make_unique<double[]>(5);
            ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, a.get(), len, nullptr), WSQL_SUCCESS);
            ASSERT_EQ(wpi_bind_col(st, 2, WSQL_C_DOUBLE, d.get(), len, nullptr), WSQL_SUCCESS);
            ASSERT_EQ(wpi_exec_direct(st, "select"), WSQL_SUCCESS);
            ASSERT_EQ(wpi_fetch(st, nullptr), WSQL_SUCCESS);
            for (int i = 0; i < 5; i++) {
                // Each value in its own element shows that the fetch stepped by 4 and 8 bytes,
                // whatever length was bound.
                EXPECT_EQ(a[i], i + 10);
                EXPECT_EQ(d[i], i + 0.5);
            }
            EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
        }
    }
}

// Bookmarks: the bound bookmark reads each row's id; a bookmark fetch finds
// the row again; one that is not in the result, or no pointer, gives WPI_ERR_BOOKMARK.
TEST_F(WpiFill, BookmarksFindTheirRows)
{
    for (Form form : {Form::Block, Form::Batch}) {
        SCOPED_TRACE(form == Form::Batch ? "batches" : "rows");
        QueryShape shape;
        shape.form = form;
        // Three rows come with the execute and the rest arrive by fetches.
        shape.first_block = 3;
        // Each row carries a 12-byte id, which the bookmark column reads.
        shape.ids = true;
        serve({{"select n from t", make_query({{"N", Kind::Int}}, int_rows(10), shape)}});
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_CURSOR_TYPE, iv(3), 0), WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_USE_BOOKMARKS, iv(1), 0), WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(2), 0), WSQL_SUCCESS);
        int32_t vals[2];
        uint8_t marks[2][12];
        int64_t ml[2];
        ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, vals, 0, nullptr), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_col(st, 0, WSQL_C_BINARY, marks, 12, ml), WSQL_SUCCESS);
        ASSERT_EQ(wpi_exec_direct(st, "select n from t"), WSQL_SUCCESS);
        // Absolute 7 with R = 2 fills rows 7 and 8.
        ASSERT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_ABSOLUTE, 7, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(ml[0], 12);
        // row_id counts rows from 0, so row 8's id, the second bookmark, is row_id(7).
        EXPECT_EQ(Bytes(marks[1], marks[1] + 12), row_id(7));
        uint8_t keep[12];
        memcpy(keep, marks[1], 12);
        // No bookmark pointer is set yet, so a bookmark fetch fails with WPI_ERR_BOOKMARK.
        EXPECT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_BOOKMARK, 0, nullptr), -1);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_BOOKMARK});
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_FETCH_BOOKMARK_PTR, keep, 0), WSQL_SUCCESS);
        // Moves the cursor elsewhere first, so the bookmark fetch has to find row 8 again.
        ASSERT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_FIRST, 0, nullptr), WSQL_SUCCESS);
        // The offset counts from the bookmarked row, so 8 - 1 gives a rowset of rows 7 and 8.
        ASSERT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_BOOKMARK, -1, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(vals[0], 7);
        EXPECT_EQ(vals[1], 8);
        // 8 - 9 is before row 1, so there is no data and the position is -1.
        EXPECT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_BOOKMARK, -9, nullptr), WSQL_NO_DATA);
        EXPECT_EQ(st->cursor->position, -1);
        // Flipping the last byte leaves an id that no row of the result has.
        keep[11] ^= 0xFF;
        EXPECT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_BOOKMARK, 0, nullptr), -1);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_BOOKMARK});
        // A bulk fetch by a bookmark that is not there.
        EXPECT_EQ(wpi_fetch_bookmark(st, keep, 0, 2), -1);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st).back(), WPI_ERR_DATA_NOT_IN_BUF);
        // Bookmarks off: the orientation is refused.
        ASSERT_EQ(wpi_close_cursor(st), WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_USE_BOOKMARKS, iv(0), 0), WSQL_SUCCESS);
        // A null data pointer on column 0 unbinds the bookmark.
        ASSERT_EQ(wpi_bind_col(st, 0, WSQL_C_BINARY, nullptr, 0, nullptr), WSQL_SUCCESS);
        ASSERT_EQ(wpi_exec_direct(st, "select n from t"), WSQL_SUCCESS);
        // With bookmarks off, the orientation itself is refused, with WPI_ERR_INVALID_FETCH_TYPE
        // rather than WPI_ERR_BOOKMARK.
        EXPECT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_BOOKMARK, 0, nullptr), -1);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_FETCH_TYPE});
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// A bulk fetch by bookmark into application row 1 puts its statuses and
// records on that row, not on row 0.
TEST_F(WpiFill, BulkBookmarkFetchKeepsTheApplicationRow)
{
    QueryShape shape;
    // All three rows come with the execute, so the bookmark fetch sends no request.
    shape.first_block = 10;
    serve({{"select n, s from t", make_query({{"N", Kind::Int}, {"S", Kind::Vch}},
                                             {{"1", "a"}, {"2", "bbbbbbbb"}, {"3", "c"}}, shape)}});
    wpi_stmt *st = stmt();
    ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_USE_BOOKMARKS, iv(1), 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(3), 0), WSQL_SUCCESS);
    // 9 marks entries the fetch must not touch.
    uint16_t status[3] = {9, 9, 9};
    ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_STATUS_PTR, status, 0), WSQL_SUCCESS);
    int32_t vals[3] = {};
    // Four bytes hold "a" plus NUL, but "bbbbbbbb" is truncated. That gives status 6 and the
    // call's WSQL_SUCCESS_WITH_INFO.
    char s[3][4];
    int64_t ls[3];
    ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, vals, 0, nullptr), WSQL_SUCCESS);
    ASSERT_EQ(wpi_bind_col(st, 2, WSQL_C_NCHAR, s, 4, ls), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec_direct(st, "select n, s from t"), WSQL_SUCCESS);
    // row_id counts from 0, so this is the id of row 2, whose values are 2 and "bbbbbbbb".
    Bytes mark = row_id(1);
    // One row into application row 1, so the values land in vals[1]; vals[0] and status[0] stay as
    // set.
    EXPECT_EQ(wpi_fetch_bookmark(st, mark.data(), 1, 1), WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(vals[1], 2);
    EXPECT_EQ(vals[0], 0);
    EXPECT_EQ(status[0], 9);
    EXPECT_EQ(status[1], 6);
    ASSERT_EQ(rec_list(st).size(), 1u);
    // The record's row is 2, the application row counted from 1, not 1 for the first row fetched.
    EXPECT_EQ(std::get<2>(rec_list(st)[0]), 2);
    // The bulk call leaves the ARD's array size at 3 afterwards.
    EXPECT_EQ(st->cur_ard->array_size, 3);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// ---- Binding and the fetch calls -------------------------------------------------------

TEST_F(WpiFetch, BindingTable)
{
    wpi_stmt *st = stmt();
    int32_t v = 0;
    int64_t l = 0;
    struct Case {
        const char *what;
        uint16_t col;
        int16_t ctype;
        bool data;
        int64_t len;
        int16_t rc;
        int32_t code;
        // The ARD's count after the step. The steps run in order on one statement, so the counts
        // build on each other.
        uint16_t count; // ARD count after
    };
    // Column 2049 and a negative length are refused without binding anything. Binding 5 raises the
    // count to 5, and unbinding 5 with a null pointer keeps it. Column 2048, the largest accepted,
    // raises the count to 2048. The bookmark takes only the binary type.
    const Case cases[] = {
        {"column 2049", 2049, WSQL_C_SLONG, true, 4, -1, WPI_ERR_COL_NUMBER, 0},
        {"negative length", 1, WSQL_C_SLONG, true, -1, -1, WPI_ERR_BUFFER_LEN, 0},
        {"column 2", 2, WSQL_C_SLONG, true, 4, 0, 0, 2},
        {"column 5 grows the count", 5, WSQL_C_SLONG, true, 4, 0, 0, 5},
        {"unbinding one column keeps the count", 5, WSQL_C_SLONG, false, 0, 0, 0, 5},
        {"column 2048", 2048, WSQL_C_NCHAR, true, 4, 0, 0, 2048},
        {"bookmark as text", 0, WSQL_C_NCHAR, true, 12, -1, WPI_ERR_INVALID_C_TYPE, 2048},
        {"bookmark", 0, WSQL_C_BINARY, true, 12, 0, 0, 2048},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A null data pointer unbinds the column rather than binding lengths only.
        EXPECT_EQ(wpi_bind_col(st, c.col, c.ctype, c.data ? &v : nullptr, c.len, &l), c.rc);
        std::vector<int32_t> want;
        if (c.code != 0)
            want.push_back(c.code);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), want);
        EXPECT_EQ(st->cur_ard->count, c.count);
    }
    // Column 3 was never bound, and column 5 was unbound by the null-pointer step.
    EXPECT_EQ(wpi_ad_rec(st->cur_ard, 3)->bound, 0);
    EXPECT_EQ(wpi_ad_rec(st->cur_ard, 5)->bound, 0);
    EXPECT_EQ(st->cur_ard->bookmark.bound, 1);
    // A null data pointer on column 0 unbinds the bookmark.
    ASSERT_EQ(wpi_bind_col(st, 0, WSQL_C_BINARY, nullptr, 0, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(st->cur_ard->bookmark.bound, 0);
    // The three text types: local text without a NUL, with one, UTF-16.
    struct Text {
        int16_t ctype;
        int32_t code;
        uint8_t nul;
    };
    // All three text types record NCHAR as the concise type; they differ in the code and the NUL
    // flag. WCHAR records code 12 instead of the connection's local code.
    for (Text t : {Text{WSQL_C_CHAR, con_->local_code, 0}, Text{WSQL_C_NCHAR, con_->local_code, 1},
                   Text{WSQL_C_WCHAR, 12, 1}}) {
        ASSERT_EQ(wpi_bind_col(st, 1, t.ctype, &v, 4, nullptr), WSQL_SUCCESS);
        const ad_rec *r = wpi_ad_rec(st->cur_ard, 1);
        EXPECT_EQ(r->dtype.concise_type, WSQL_C_NCHAR);
        EXPECT_EQ(r->zone.local_code, t.code);
        EXPECT_EQ(r->zone.nul_term, t.nul);
    }
    // Unbinding every column brings the count back to 0.
    ASSERT_EQ(wpi_unbind_columns(st), WSQL_SUCCESS);
    EXPECT_EQ(st->cur_ard->count, 0);
    // A null statement handle is refused before any argument is looked at.
    EXPECT_EQ(wpi_bind_col(nullptr, 1, WSQL_C_SLONG, &v, 4, nullptr), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// Text bound as CHAR has no NUL, as NCHAR one, as WCHAR it is UTF-16.
TEST_F(WpiFetch, TextTargets)
{
    QueryShape shape;
    shape.first_block = 1;
    serve({{"select", make_query({{"S", Kind::Vch}}, {{"abc"}}, shape)}});
    struct Case {
        int16_t ctype;
        std::vector<uint8_t> want;
        int64_t len;
    };
    // CHAR writes "abc" and leaves the next byte as 0xEE. NCHAR ends with a NUL. WCHAR writes
    // 2-byte units, low byte first, plus a 2-byte NUL. Each length leaves the terminator out: 3, 3
    // and 6 bytes.
    const Case cases[] = {{WSQL_C_CHAR, {'a', 'b', 'c', 0xEE}, 3},
                          {WSQL_C_NCHAR, {'a', 'b', 'c', 0}, 3},
                          {WSQL_C_WCHAR, {'a', 0, 'b', 0, 'c', 0, 0, 0}, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ctype);
        wpi_stmt *st = stmt();
        uint8_t buf[16];
        // The 0xEE filler shows where the fetch stopped writing.
        memset(buf, 0xEE, sizeof buf);
        int64_t l = 0;
        ASSERT_EQ(wpi_bind_col(st, 1, c.ctype, buf, 16, &l), WSQL_SUCCESS);
        ASSERT_EQ(wpi_exec_direct(st, "select"), WSQL_SUCCESS);
        ASSERT_EQ(wpi_fetch(st, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + c.want.size()), c.want);
        EXPECT_EQ(l, c.len);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// Covers fetch and close with no cursor, forward-only limits, when a close reaches the server, and
// how the column count is found for an INSERT and for a deferred prepare.
TEST_F(WpiFetch, FetchCallsCloseAndCount)
{
    QueryShape told, withheld;
    told.first_block = 2;
    withheld.first_block = 2;
    withheld.withhold = true;
    SqlResult ins;
    ins.kind = 158;
    // The execute field at bytes 24-31 carries 1, the count for the INSERT.
    ins.exec.fields = {{24, 8, 1}};
    // A described result with two columns and no rows.
    SqlResult described = make_query({{"A", Kind::Int}, {"B", Kind::Vch}}, int_rows(0), told);
    described.rows.clear();
    serve({{"select n from t", make_query({{"N", Kind::Int}}, int_rows(5), told)},
           {"select n from w", make_query({{"N", Kind::Int}}, int_rows(5), withheld)},
           {"select a, b from t", described},
           {"insert", ins}});
    wpi_stmt *st = stmt();
    // No cursor.
    EXPECT_EQ(wpi_fetch(st, nullptr), -1);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
    EXPECT_EQ(wpi_fetch_scroll(st, 1, 0, nullptr), -1);
    EXPECT_EQ(wpi_close_cursor(st), -1);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
    // Forward only: NEXT with any offset, nothing else.
    int32_t v = 0;
    ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, &v, 0, nullptr), WSQL_SUCCESS);
    // The cursor type is not set here, so the cursor is forward only.
    ASSERT_EQ(wpi_exec_direct(st, "select n from t"), WSQL_SUCCESS);
    EXPECT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_FIRST, 0, nullptr), -1);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_FETCH_TYPE});
    // NEXT ignores the offset, so 5 still fills row 1.
    EXPECT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_NEXT, 5, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(v, 1);
    // Static but not scrollable is forward only too.
    st->attrs.cursor_type = 3;
    st->attrs.scrollable = 0;
    EXPECT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_LAST, 0, nullptr), -1);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_FETCH_TYPE});
    // Every row received: close sends nothing.
    peer_->clear_log();
    EXPECT_EQ(wpi_close_cursor(st), WSQL_SUCCESS);
    // A second close finds no cursor.
    EXPECT_EQ(wpi_close_cursor(st), -1);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
    EXPECT_EQ(of(CMD_CLOSE_STMT).size(), 0u);
    // The total withheld: the server holds a cursor until it is told.
    ASSERT_EQ(wpi_exec_direct(st, "select n from w"), WSQL_SUCCESS);
    // Closed straight after the execute, so the close sends one request to the server.
    EXPECT_EQ(wpi_close_cursor(st), WSQL_SUCCESS);
    EXPECT_EQ(of(CMD_CLOSE_STMT).size(), 1u);
    ASSERT_EQ(wpi_exec_direct(st, "select n from w"), WSQL_SUCCESS);
    // Reads to the end, so the last reply tells the total.
    while (wpi_fetch(st, nullptr) == WSQL_SUCCESS) {
    }
    EXPECT_EQ(wpi_close_cursor(st), WSQL_SUCCESS);
    // This close sends nothing more, so the count stays at 1.
    EXPECT_EQ(of(CMD_CLOSE_STMT).size(), 1u);
    // The column count: 0 for an INSERT; after a deferred prepare one
    // prepare request describes the result.
    int16_t n = -1;
    ASSERT_EQ(wpi_exec_direct(st, "insert"), WSQL_SUCCESS);
    EXPECT_EQ(wpi_number_columns(st, &n), WSQL_SUCCESS);
    EXPECT_EQ(n, 0);
    // With prepare_opt 1, wpi_prepare returns without describing the result; the first column
    // count asks for it.
    con_->prepare_opt = 1;
    ASSERT_EQ(wpi_prepare(st, "select a, b from t"), WSQL_SUCCESS);
    EXPECT_EQ(stmt_is_prepared(st), 1);
    peer_->clear_log();
    // The first count sends the prepare and gets 2 columns. The second uses what was stored, so
    // there is one prepare request in all.
    EXPECT_EQ(wpi_number_columns(st, &n), WSQL_SUCCESS);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(wpi_number_columns(st, &n), WSQL_SUCCESS);
    EXPECT_EQ(of(CMD_PREPARE).size(), 1u);
    // A deferred prepare the server refuses leaves the count alone.
    ASSERT_EQ(wpi_prepare(st, "select nothing"), WSQL_SUCCESS);
    n = 77;
    EXPECT_EQ(wpi_number_columns(st, &n), -1);
    EXPECT_EQ(n, 77);
    // The count call fails with the single record -2106 and leaves n at 77.
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{-2106});
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// The row number is the current row of an open result counted from 1: the
// first row of the rowset, or the row set in it; there is none before the
// first row, after the last or once the cursor is closed.
TEST_F(WpiFetch, RowNumberOfTheCurrentRow)
{
    for (Form form : {Form::Block, Form::Batch}) {
        SCOPED_TRACE(form == Form::Batch ? "batches" : "rows");
        QueryShape shape;
        shape.form = form;
        // Three rows come with the execute. Absolute 6 and LAST need fetches.
        shape.first_block = 3;
        serve({{"select n from t", make_query({{"N", Kind::Int}}, int_rows(10), shape)}});
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_CURSOR_TYPE, iv(3), 0), WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(4), 0), WSQL_SUCCESS);
        int32_t vals[4];
        ASSERT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, vals, 0, nullptr), WSQL_SUCCESS);
        // Returns -1 when the attribute call fails, after checking that the only record is
        // WPI_ERR_CURSOR_STATE. Otherwise it checks that the call reported an 8-byte length.
        auto row_number = [&]() -> int64_t {
            int64_t v = -99;
            int32_t len = 0;
            if (wpi_get_stmt_attr(st, WSQL_ATTR_ROW_NUMBER, &v, 8, &len) != WSQL_SUCCESS) {
                EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
                return -1;
            }
            EXPECT_EQ(len, 8);
            return v;
        };
        // Asked before any execute, so there is no cursor yet.
        EXPECT_EQ(row_number(), -1);
        ASSERT_EQ(wpi_exec_direct(st, "select n from t"), WSQL_SUCCESS);
        EXPECT_EQ(row_number(), -1); // before the first row
        ASSERT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_NEXT, 0, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(row_number(), 1);
        ASSERT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_ABSOLUTE, 6, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(row_number(), 6);
        // Row 3 of the rowset that starts at 6 is row 8.
        ASSERT_EQ(wpi_set_pos(st, 3, WSQL_POSITION, WSQL_LOCK_NO_CHANGE), WSQL_SUCCESS)
            << codes(WSQL_HANDLE_STMT, st)[0];
        EXPECT_EQ(row_number(), 8);
        EXPECT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_ABSOLUTE, 11, nullptr), WSQL_NO_DATA);
        EXPECT_EQ(row_number(), -1); // after the last row
        // LAST with T = 10 and R = 4 starts at 10 - 4 + 1 = 7.
        ASSERT_EQ(wpi_fetch_scroll(st, WSQL_FETCH_LAST, 0, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(row_number(), 7);
        ASSERT_EQ(wpi_close_cursor(st), WSQL_SUCCESS);
        // After the close there is no current row.
        EXPECT_EQ(row_number(), -1);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

} // namespace
} // namespace fetch_test
