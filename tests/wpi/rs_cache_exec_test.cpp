// The result-set cache on the statement road, seen in the peer's log: query
// replies with the table trailer make entries, a repeated query is answered
// without a request, prepare and execute by their parameter values, the
// table check (command 71) and its damaged answers, identities, threads.
#include <string.h>

#include <atomic>
#include <functional>
#include <thread>

#include "base/codec.h"
#include "stmt_fixture.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/rs_cache.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/os_mutex.h"
#include "wv/wpi_ctype.h"
#include "wv_peer_rscache.h"
#include "wv_peer_stmt.h"

namespace rs_cache_exec_test
{
namespace
{

using wpistmt::codes;
using wvpeer::Bytes;
using wvpeer::SqlResult;
using wvpeer::TableStamp;

Bytes le32(int32_t v)
{
    Bytes b(4);
    wv::store_le32(b.data(), static_cast<uint32_t>(v));
    return b;
}

wvpeer::DescRec int_col(const char *name)
{
    wvpeer::DescRec c;
    c.type = 7;
    c.prec = 4;
    c.name = name;
    return c;
}

class WpiRsCache : public wpistmt::StmtTest
{
  protected:
    void SetUp() override
    {
        extra_conf_ = "ENABLE_RS_CACHE = (1)\nRS_REFRESH_FREQ = (0)\n";
        StmtTest::SetUp();
        stamps_ = wvpeer::serve_table_ts(*peer_);
        stamps_->set(1001, 5);
        stamps_->set(1002, 9);
    }

    wpi_rs_cache_info *cache() const { return wpi_mdl_find_rs_cache(nullptr); }

    // A query of one INT column over the values; with tables its reply
    // carries the trailer. total < 0: the number of values.
    SqlResult query(const std::vector<int32_t> &values,
                    std::optional<std::vector<TableStamp>> tables, int64_t total = -1) const
    {
        SqlResult q;
        q.kind = 160;
        q.cols = {int_col("A")};
        std::vector<Bytes> rows;
        for (int32_t v : values)
            rows.push_back(wvpeer::row_rec_bytes({std::optional<Bytes>(le32(v))}, level()));
        q.exec = wvpeer::query_reply(q.cols, rows,
                                     total < 0 ? static_cast<int64_t>(values.size()) : total);
        if (tables)
            q.exec = wvpeer::with_trailer(q.exec, *tables);
        q.rows = rows;
        return q;
    }

    uint16_t level() const { return con_ != nullptr ? con_->msg_version : 12; }

    dhstmt stmt(wpi_con *con = nullptr)
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con != nullptr ? con : con_, &h), WSQL_SUCCESS);
        return h;
    }

    // Every row of the open result, then the cursor closed.
    static std::vector<int32_t> fetch_all(dhstmt h)
    {
        std::vector<int32_t> out;
        int32_t v = 0;
        int64_t ind = 0;
        EXPECT_EQ(wpi_bind_col(h, 1, WSQL_C_SLONG, &v, 4, &ind), WSQL_SUCCESS);
        for (;;) {
            uint64_t n = 0;
            const int16_t rc = wpi_fetch(h, &n);
            if (rc == WSQL_NO_DATA)
                break;
            EXPECT_EQ(rc, WSQL_SUCCESS) << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
            if (rc != WSQL_SUCCESS || out.size() > 100)
                break;
            out.push_back(v);
        }
        EXPECT_EQ(wpi_close_cursor(h), WSQL_SUCCESS);
        return out;
    }

    // Runs a text to its end: its rows, or {-1} when the execute failed.
    std::vector<int32_t> run(dhstmt h, const char *sql)
    {
        const int16_t rc = wpi_exec_direct(h, sql);
        if (rc != WSQL_SUCCESS && rc != WSQL_SUCCESS_WITH_INFO)
            return {-1};
        return fetch_all(h);
    }

    std::vector<int16_t> sent_codes() const
    {
        std::vector<int16_t> out;
        for (const auto &r : peer_->requests())
            out.push_back(r.code);
        return out;
    }

    // Every entry due for its check now.
    void make_due()
    {
        wpi_rs_cache_info *c = cache();
        os_mutex2_enter(&c->mutex);
        for (wpi_cr_node *n = c->first; n != nullptr; n = n->lru_next)
            n->last_check = 0;
        os_mutex2_exit(&c->mutex);
    }

    std::shared_ptr<wvpeer::TableStamps> stamps_;
};

const std::vector<int32_t> kRows = {1, 2, 3};

// A query whose reply brings its tables is answered from the cache the
// second time: no request at all, the same rows, the column described.
// Replies that do not hold what an entry needs are not kept.
TEST_F(WpiRsCache, RepeatedQueriesAndWhatIsKept)
{
    std::vector<TableStamp> many;
    for (int32_t i = 0; i < 101; i++)
        many.push_back({2000 + i, i});
    std::vector<TableStamp> hundred(many.begin(), many.begin() + 100);
    SqlResult damaged = query(kRows, std::vector<TableStamp>{{1001, 5}});
    // The trailer announces three tables and holds one.
    wv::store_le16(damaged.exec.body.data() + damaged.exec.body.size() - 14, 3);
    wvpeer::serve_sql(*peer_,
                      {{"SELECT A FROM T", query(kRows, std::vector<TableStamp>{{1001, 5}})},
                       {"SELECT A FROM E", query({}, std::vector<TableStamp>{{1001, 5}})},
                       {"SELECT A FROM N", query(kRows, std::nullopt)},
                       {"SELECT A FROM P", query(kRows, std::vector<TableStamp>{{1001, 5}}, 10)},
                       {"SELECT A FROM H", query(kRows, hundred)},
                       {"SELECT A FROM M", query(kRows, many)},
                       {"SELECT A FROM D", damaged}});
    struct Case {
        const char *sql;
        std::vector<int32_t> rows; // of both runs
        bool kept;
        std::vector<int16_t> sent; // by a run on the server
    };
    const std::vector<int16_t> once = {CMD_PREPARE};
    const std::vector<int16_t> fetched = {CMD_PREPARE, CMD_FETCH};
    const Case cases[] = {
        {"SELECT A FROM T", kRows, true, once},
        {"SELECT A FROM E", {}, true, once},        // an empty result is a result
        {"SELECT A FROM N", kRows, false, once},    // no trailer
        {"SELECT A FROM P", kRows, false, fetched}, // the total says more rows than came
        {"SELECT A FROM H", kRows, true, once},     // 100 tables fit an entry
        {"SELECT A FROM M", kRows, false, once},    // 101 do not
        {"SELECT A FROM D", {-1}, false, once},     // refused as damaged (the session ends)
    };
    dhstmt h = stmt();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        peer_->clear_log();
        EXPECT_EQ(run(h, c.sql), c.rows);
        EXPECT_EQ(sent_codes(), c.sent);
        if (c.rows == std::vector<int32_t>{-1}) {
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
            continue;
        }
        // Another statement of the connection reads the same rows.
        dhstmt h2 = stmt();
        peer_->clear_log();
        EXPECT_EQ(run(h2, c.sql), c.rows);
        EXPECT_EQ(sent_codes(), c.kept ? std::vector<int16_t>{} : c.sent);
        char name[16] = {};
        int16_t len = 0, type = 0, scale = 0, nullable = 0;
        uint64_t size = 0;
        ASSERT_EQ(wpi_exec_direct(h2, c.sql), WSQL_SUCCESS);
        ASSERT_EQ(wpi_desc_column(h2, 1, reinterpret_cast<uint8_t *>(name), sizeof name, &len,
                                  &type, &size, &scale, &nullable),
                  WSQL_SUCCESS);
        EXPECT_STREQ(name, "A");
        EXPECT_EQ(wpi_close_cursor(h2), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_stmt(h2), WSQL_SUCCESS);
    }
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// What the application hung on the statement's row descriptor (the row
// status array, the rows-fetched count) stays through a hit, which copies
// the entry's column records into that descriptor: a rowset from the cache
// reports into them as one from the server does.
TEST_F(WpiRsCache, RowsetReportsStayThroughAHit)
{
    wvpeer::serve_sql(*peer_,
                      {{"SELECT A FROM T", query(kRows, std::vector<TableStamp>{{1001, 5}})}});
    dhstmt h = stmt();
    uint16_t status[2] = {};
    uint64_t fetched = 0;
    int32_t v[2] = {};
    int64_t ind[2] = {};
    ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<void *>(2), 0),
              WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_ROW_STATUS_PTR, status, 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_bind_col(h, 1, WSQL_C_SLONG, v, 4, ind), WSQL_SUCCESS);
    for (const bool from_cache : {false, true}) {
        SCOPED_TRACE(from_cache ? "from the cache" : "from the server");
        peer_->clear_log();
        ASSERT_EQ(wpi_exec_direct(h, "SELECT A FROM T"), WSQL_SUCCESS);
        EXPECT_EQ(sent_codes().empty(), from_cache);
        uint64_t n = 0;
        ASSERT_EQ(wpi_fetch(h, &n), WSQL_SUCCESS);
        EXPECT_EQ(fetched, 2u);
        EXPECT_EQ((std::vector<uint16_t>{status[0], status[1]}), (std::vector<uint16_t>{0, 0}));
        EXPECT_EQ((std::vector<int32_t>{v[0], v[1]}), (std::vector<int32_t>{1, 2}));
        status[1] = 99;
        ASSERT_EQ(wpi_fetch(h, &n), WSQL_SUCCESS);
        EXPECT_EQ(fetched, 1u);
        EXPECT_EQ((std::vector<uint16_t>{status[0], status[1]}), (std::vector<uint16_t>{0, 3}));
        EXPECT_EQ(v[0], 3);
        EXPECT_EQ(wpi_fetch(h, &n), WSQL_NO_DATA);
        EXPECT_EQ(wpi_close_cursor(h), WSQL_SUCCESS);
    }
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// Prepare finds the text and sends nothing; execute then looks for the
// bound values: the same values (NULL among them) are answered from the
// cache, other values or the same value in another C type go to the
// server and make their own entries, an output parameter is never served.
TEST_F(WpiRsCache, PreparedStatementsByTheirValues)
{
    SqlResult q = query(kRows, std::vector<TableStamp>{{1001, 5}, {1002, 9}});
    wvpeer::DescRec p;
    p.type = 7;
    p.prec = 4;
    q.params = {p};
    const char *sql = "SELECT A FROM T WHERE B = ?";
    wvpeer::serve_sql(*peer_, {{sql, q}});
    struct Step {
        int16_t ctype;
        int64_t value; // -1: NULL
        int16_t direction;
        std::vector<int16_t> sent; // prepare and execute
    };
    const int16_t exec = con_->svr->key.svr_version_num > 0x07010280u ? CMD_EXECUTE2 : CMD_EXECUTE;
    const Step steps[] = {
        {WSQL_C_SLONG, 7, WSQL_PARAM_INPUT, {CMD_PREPARE, exec}},
        {WSQL_C_SLONG, 7, WSQL_PARAM_INPUT, {}},
        {WSQL_C_SLONG, 8, WSQL_PARAM_INPUT, {CMD_PREPARE, exec}},
        {WSQL_C_SLONG, 8, WSQL_PARAM_INPUT, {}},
        {WSQL_C_SLONG, 7, WSQL_PARAM_INPUT, {}},
        {WSQL_C_SBIGINT, 7, WSQL_PARAM_INPUT, {CMD_PREPARE, exec}},
        {WSQL_C_SBIGINT, 7, WSQL_PARAM_INPUT, {}},
        {WSQL_C_SLONG, -1, WSQL_PARAM_INPUT, {CMD_PREPARE, exec}},
        {WSQL_C_SLONG, -1, WSQL_PARAM_INPUT, {}},
        {WSQL_C_SLONG, 7, WSQL_PARAM_OUTPUT, {CMD_PREPARE, exec}},
        {WSQL_C_SLONG, 7, WSQL_PARAM_OUTPUT, {CMD_PREPARE, exec}},
    };
    int n = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << ++n);
        dhstmt h = stmt();
        peer_->clear_log();
        ASSERT_EQ(wpi_prepare2(h, sql), WSQL_SUCCESS);
        int64_t value = s.value;
        int64_t ind = s.value == -1 ? -1 : (s.ctype == WSQL_C_SLONG ? 4 : 8);
        ASSERT_EQ(wpi_bind_param(h, 1, s.direction, s.ctype, 7, 0, 0, &value, 8, &ind),
                  WSQL_SUCCESS);
        ASSERT_EQ(wpi_exec(h), WSQL_SUCCESS) << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
        EXPECT_EQ(fetch_all(h), kRows);
        EXPECT_EQ(sent_codes(), s.sent);
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    }
    EXPECT_EQ(cache()->n_cached, 4); // 7, 8, 7 as BIGINT, NULL
}

// A statement prepared from the cache holds a result made under its cursor
// type: the type cannot change until the statement is prepared anew.
TEST_F(WpiRsCache, CursorTypeStaysWhileACachedResultIsHeld)
{
    const char *sql = "SELECT A FROM T";
    wvpeer::serve_sql(*peer_, {{sql, query(kRows, std::vector<TableStamp>{{1001, 5}})},
                               {"SELECT A FROM N", query(kRows, std::nullopt)}});
    dhstmt first = stmt();
    EXPECT_EQ(run(first, sql), kRows);
    EXPECT_EQ(wpi_free_stmt(first), WSQL_SUCCESS);
    auto cursor_type = [](dhstmt h) {
        int64_t v = -1;
        EXPECT_EQ(wpi_get_stmt_attr(h, 6, &v, 8, nullptr), WSQL_SUCCESS);
        return v;
    };
    auto set_type = [](dhstmt h, int64_t v) {
        return wpi_set_stmt_attr(h, 6, reinterpret_cast<void *>(static_cast<intptr_t>(v)), 0);
    };
    dhstmt h = stmt();
    peer_->clear_log();
    ASSERT_EQ(wpi_prepare2(h, sql), WSQL_SUCCESS);
    ASSERT_TRUE(sent_codes().empty()) << "prepared from the cache";
    EXPECT_EQ(set_type(h, 1), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
    EXPECT_EQ(cursor_type(h), 0);
    ASSERT_EQ(wpi_exec(h), WSQL_SUCCESS);
    EXPECT_EQ(fetch_all(h), kRows);
    EXPECT_EQ(set_type(h, 1), WSQL_ERROR);
    EXPECT_EQ(cursor_type(h), 0);
    // Another text, prepared on the server: the type is free again.
    ASSERT_EQ(wpi_prepare2(h, "SELECT A FROM N"), WSQL_SUCCESS);
    EXPECT_EQ(set_type(h, 1), WSQL_SUCCESS);
    EXPECT_EQ(cursor_type(h), 1);
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// An entry due for its check asks the server for its tables' stamps once:
// unchanged stamps serve it, changed ones or any damaged answer drop it and
// the query runs on the server. With a refresh frequency of 0 it is never
// checked.
TEST_F(WpiRsCache, TableCheckAndItsAnswers)
{
    const char *sql = "SELECT A FROM T";
    wvpeer::serve_sql(*peer_, {{sql, query(kRows, std::vector<TableStamp>{{1001, 5}, {1002, 9}})}});
    struct Case {
        const char *what;
        int32_t refresh; // milliseconds
        std::function<void(wvpeer::TableStamps &)> mutate;
        uint8_t msg_chk;
        std::vector<int16_t> sent;
    };
    using TS = wvpeer::TableStamps;
    // The longest interval the settings allow: make_due() makes an entry
    // due at once, and the run that follows it must not find it due again
    // however slowly a loaded machine gets there.
    constexpr int32_t kDue = 10000;
    const std::vector<int16_t> checked = {CMD_TABLE_TS};
    const std::vector<int16_t> rerun = {CMD_TABLE_TS, CMD_PREPARE};
    const Case cases[] = {
        {"never checked", 0, [](TS &) {}, 1, {}},
        {"unchanged", kDue, [](TS &) {}, 1, checked},
        {"a table changed", kDue, [](TS &t) { t.stamps[1002] = 10; }, 1, rerun},
        {"server error", kDue, [](TS &t) { t.ret_code = -2106; }, 1, rerun},
        {"count of another size", kDue, [](TS &t) { t.count = 1; }, 1, rerun},
        {"count past the stamps", kDue, [](TS &t) { t.count = 3; }, 0, rerun},
        {"stamps cut, read", kDue, [](TS &t) { t.cut = 12; }, 0, rerun},
    };
    dhstmt h = stmt();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wpi_rs_cache_clear(cache());
        cache()->refresh_freq = c.refresh;
        EXPECT_EQ(run(h, sql), kRows); // makes the entry
        make_due();
        {
            std::lock_guard<std::mutex> g(stamps_->mu);
            stamps_->asked.clear();
            c.mutate(*stamps_);
        }
        con_->msg_chk = c.msg_chk;
        peer_->clear_log();
        EXPECT_EQ(run(h, sql), kRows);
        EXPECT_EQ(sent_codes(), c.sent);
        EXPECT_TRUE(codes(WSQL_HANDLE_STMT, h).empty());
        {
            std::lock_guard<std::mutex> g(stamps_->mu);
            if (!c.sent.empty()) {
                EXPECT_EQ(stamps_->asked, (std::vector<std::vector<int32_t>>{{1001, 1002}}));
            }
            stamps_->ret_code = 0;
            stamps_->count.reset();
            stamps_->cut.reset();
            stamps_->stamps = {{1001, 5}, {1002, 9}};
        }
        con_->msg_chk = 1;
        // Checked or made again just now: served without a request.
        peer_->clear_log();
        EXPECT_EQ(run(h, sql), kRows);
        EXPECT_EQ(peer_->request_count(), 0u);
        EXPECT_EQ(cache()->n_cached, 1);
    }
    // With the round trip's check on, a cut answer ends the session as any
    // damaged reply does: the entry goes, the execute finds no connection.
    make_due();
    cache()->refresh_freq = kDue;
    stamps_->cut = 12;
    peer_->clear_log();
    EXPECT_EQ(run(h, sql), std::vector<int32_t>{-1});
    EXPECT_EQ(sent_codes(), checked);
    EXPECT_EQ(cache()->n_cached, 0);
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// Entries belong to who asked: another user's connection misses, another
// connection of the same user hits.
TEST_F(WpiRsCache, AnotherUserMisses)
{
    script_.accounts.push_back({"alice", "Tiger12345"});
    wvpeer::serve_sessions(*peer_, script_);
    const char *sql = "SELECT A FROM T";
    wvpeer::serve_sql(*peer_, {{sql, query(kRows, std::vector<TableStamp>{{1001, 5}})}});
    dhstmt h = stmt();
    EXPECT_EQ(run(h, sql), kRows);
    auto login = [&](const char *user) {
        dhcon c = nullptr;
        EXPECT_EQ(wpi_alloc_con(env_, &c), WSQL_SUCCESS);
        cons_.push_back(static_cast<wpi_con *>(c));
        const std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
        EXPECT_EQ(wpi_login(c, addr.c_str(), user, "Tiger12345"), WSQL_SUCCESS);
        return static_cast<wpi_con *>(c);
    };
    for (const auto &[user, requests] : {std::pair<const char *, size_t>{"alice", 1},
                                         std::pair<const char *, size_t>{"scott", 0}}) {
        SCOPED_TRACE(user);
        wpi_con *other = login(user);
        dhstmt h2 = stmt(other);
        peer_->clear_log();
        EXPECT_EQ(run(h2, sql), kRows);
        EXPECT_EQ(peer_->request_count(), requests);
        EXPECT_EQ(wpi_free_stmt(h2), WSQL_SUCCESS);
    }
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// A text whose constants went as parameters (command 91) is kept under the
// text the application gave, with no parameters of its own; another
// constant is another text, and each is served without a request.
TEST_F(WpiRsCache, RewrittenConstantsKeyByTheirText)
{
    SqlResult q = query(kRows, std::vector<TableStamp>{{1001, 5}});
    wvpeer::DescRec p;
    p.type = 7;
    p.prec = 4;
    q.params = {p};
    wvpeer::serve_sql(*peer_, {{"SELECT A FROM T WHERE B = ?", q}});
    con_->c2p_value54 = 1;
    struct Step {
        const char *sql;
        std::vector<int16_t> sent;
    };
    const Step steps[] = {
        {"SELECT A FROM T WHERE B = 5", {CMD_PREPARE_EXEC}},
        {"SELECT A FROM T WHERE B = 5", {}},
        {"SELECT A FROM T WHERE B = 6", {CMD_PREPARE_EXEC}},
        {"SELECT A FROM T WHERE B = 6", {}},
        {"SELECT A FROM T WHERE B = 5", {}},
    };
    dhstmt h = stmt();
    for (const Step &st : steps) {
        SCOPED_TRACE(st.sql);
        peer_->clear_log();
        EXPECT_EQ(run(h, st.sql), kRows);
        EXPECT_EQ(sent_codes(), st.sent);
    }
    EXPECT_EQ(cache()->n_cached, 2);
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// A connection that encrypts fields neither reads the cache nor adds to it:
// its query goes to the server, whose trailer it leaves alone.
TEST_F(WpiRsCache, FieldEncryptionLeavesTheCacheAlone)
{
    const char *sql = "SELECT A FROM T";
    wvpeer::serve_sql(*peer_, {{sql, query(kRows, std::vector<TableStamp>{{1001, 5}})}});
    dhstmt h = stmt();
    EXPECT_EQ(run(h, sql), kRows);
    ASSERT_EQ(cache()->n_cached, 1);
    con_->fe_mode = 1;
    wpi_rs_cache_clear(cache());
    for (int i = 0; i < 2; i++) {
        peer_->clear_log();
        EXPECT_EQ(run(h, sql), kRows);
        EXPECT_FALSE(sent_codes().empty());
        EXPECT_EQ(cache()->n_cached, 0);
    }
    con_->fe_mode = 0;
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// Connections of one service in several threads hit one entry while its
// table changes all the time: whoever finds it due invalidates it and runs
// the query, the others keep reading their copies. Every run reads the
// whole result.
TEST_F(WpiRsCache, ThreadsHitAndInvalidateOneEntry)
{
    const char *sql = "SELECT A FROM T";
    wvpeer::serve_sql(*peer_, {{sql, query(kRows, std::vector<TableStamp>{{1001, 5}})}});
    stamps_->churn = true;
    cache()->refresh_freq = 1;
    constexpr int kThreads = 4;
    constexpr int kRuns = 40;
    std::vector<wpi_con *> cons;
    for (int t = 0; t < kThreads; t++)
        cons.push_back(t == 0 ? con_ : new_con());
    std::atomic<int> wrong{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++)
        ts.emplace_back([&, t] {
            dhstmt h = nullptr;
            if (wpi_alloc_stmt(cons[t], &h) != WSQL_SUCCESS) {
                wrong++;
                return;
            }
            for (int i = 0; i < kRuns; i++) {
                if (t == 0 && i % 8 == 0)
                    make_due();
                if (run(h, sql) != kRows)
                    wrong++;
            }
            wpi_free_stmt(h);
        });
    for (auto &th : ts)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache()->n_cached, 1);
}

} // namespace
} // namespace rs_cache_exec_test
