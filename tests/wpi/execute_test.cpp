// Execute and fetch: row-format records, execute replies by kind, the fetch
// exchange, the road of execute and execute-direct with its retry, and
// damaged replies with the reply check on and off.
#include <string.h>

#include <algorithm>
#include <thread>

#include "base/codec.h"
#include "stmt_fixture.h"
#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/ctype2dtype.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wv_ecode.h"
#include "wv_peer_stmt.h"
#include "wv_test.h"

namespace execute_test
{
namespace
{

using wpistmt::codes;
using wvpeer::Bytes;
using wvpeer::DescRec;
using wvpeer::Reply;
using wvpeer::SqlResult;

DescRec col(const char *name, uint32_t type = 2, uint32_t prec = 20)
{
    DescRec r;
    r.type = type;
    r.prec = prec;
    r.name = name;
    return r;
}

Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes row(uint16_t level, const std::string &a, std::optional<std::string> b, bool length = true)
{
    std::vector<std::optional<Bytes>> f{text(a)};
    f.push_back(b ? std::optional<Bytes>(text(*b)) : std::nullopt);
    return wvpeer::row_rec_bytes(f, level, length);
}

TEST(WpiRowRecord, LengthsAndFieldsAtBothLevels)
{
    for (uint16_t level : {8, 9}) {
        for (bool length : {false, true}) {
            SCOPED_TRACE(std::to_string(level) + (length ? " with length" : " walked"));
            std::vector<std::optional<Bytes>> f{Bytes(5, 'a'), std::nullopt, Bytes(70000, 'z')};
            Bytes rec = wvpeer::row_rec_bytes(f, level, length);
            const uint32_t head = level < 9 ? 10 : 14;
            if (!length) {
                EXPECT_EQ(
                    wpi_get_nth_rec_len(level, rec.data(), static_cast<uint32_t>(rec.size()), 3),
                    head + 6 + 7 + 2 + 70006);
            }
            // A length word cannot carry 70,000 bytes: such a record is only
            // valid as walked; with the word its fields must lie inside it.
            int32_t len = 0;
            const uint8_t *p =
                wpi_get_nth_fld(level, rec.data(), static_cast<uint32_t>(rec.size()), 0, 3, &len);
            if (length) {
                EXPECT_EQ(p, nullptr);
                continue;
            }
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(len, 5);
            EXPECT_EQ(p, rec.data() + head + 6 + 2);
            p = wpi_get_nth_fld(level, rec.data(), static_cast<uint32_t>(rec.size()), 1, 3, &len);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(len, WPI_FLD_NULL);
            EXPECT_EQ(p, rec.data() + head + 6 + 7 + 2);
            p = wpi_get_nth_fld(level, rec.data(), static_cast<uint32_t>(rec.size()), 2, 3, &len);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(len, 70000);
            EXPECT_EQ(p[0], 'z');
            // One byte short: nothing is found.
            EXPECT_EQ(wpi_get_nth_fld(level, rec.data(), static_cast<uint32_t>(rec.size() - 1), 2,
                                      3, &len),
                      nullptr);
        }
    }
}

// Records with a length word are read through the offset table after the
// row id of the level (8 bytes below 9, 12 from 9).
TEST(WpiRowRecord, OffsetTableFollowsTheRowIdOfTheLevel)
{
    for (uint16_t level : {8, 9}) {
        SCOPED_TRACE(level);
        Bytes rec = row(level, "abc", std::string("de"));
        int32_t len = 0;
        const uint8_t *p =
            wpi_get_nth_fld(level, rec.data(), static_cast<uint32_t>(rec.size()), 1, 2, &len);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(len, 2);
        EXPECT_EQ(memcmp(p, "de", 2), 0);
        EXPECT_EQ(wpi_get_nth_rec_len(level, rec.data(), static_cast<uint32_t>(rec.size()), 2),
                  rec.size());
        // An offset that points past the record is refused.
        const uint32_t head = level < 9 ? 10 : 14;
        Bytes bad = rec;
        wv::store_le16(bad.data() + head + 2, static_cast<uint16_t>(bad.size() + 4));
        EXPECT_EQ(wpi_get_nth_fld(level, bad.data(), static_cast<uint32_t>(bad.size()), 1, 2, &len),
                  nullptr);
        // A record length shorter than its offset table is refused.
        wv::store_le16(bad.data(), 4);
        EXPECT_EQ(wpi_get_nth_rec_len(level, bad.data(), static_cast<uint32_t>(bad.size()), 2), 0u);
    }
}

TEST(WpiCursor, PositionIsZeroBased)
{
    wpi_cursor c{};
    c.position = 11;
    c.rowset_off = 3;
    EXPECT_EQ(wpi_get_cursor_pos(&c), 13);
    c.position = -2;
    EXPECT_EQ(wpi_get_cursor_pos(&c), -2);
    c.position = -1;
    EXPECT_EQ(wpi_get_cursor_pos(&c), -1);
}

class WpiExec : public wpistmt::StmtTest
{
  protected:
    uint16_t level() const { return con_->msg_version; }
    void serve(std::map<std::string, SqlResult> r) { wvpeer::serve_sql(*peer_, std::move(r)); }
    wpi_stmt *stmt(wpi_con *con = nullptr)
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con != nullptr ? con : con_, &h), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(h);
    }
    // The query "select a, b from t" over five rows, the first two in the
    // execute reply.
    SqlResult query()
    {
        SqlResult q;
        q.kind = 160;
        q.cols = {col("A"), col("B")};
        for (int i = 0; i < 5; i++)
            q.rows.push_back(row(level(), "r" + std::to_string(i),
                                 i == 1 ? std::nullopt : std::optional<std::string>("v"), i % 2));
        q.exec = wvpeer::query_reply(q.cols, {q.rows[0], q.rows[1]}, 5);
        return q;
    }
    // A new connection to the peer with message checking on (1) or off (0).
    wpi_con *checked_con(int chk)
    {
        wpi_con *c = new_con();
        if (c != nullptr)
            c->msg_chk = static_cast<uint8_t>(chk);
        return c;
    }
    static SqlResult dml(int64_t count)
    {
        SqlResult d;
        d.kind = 158;
        d.exec.fields = {{24, 8, count}};
        return d;
    }
    std::vector<int16_t> sent_codes() const
    {
        std::vector<int16_t> out;
        for (const auto &r : peer_->requests())
            out.push_back(r.code);
        return out;
    }
    // A connection logged in to a read-write pair of peers serving the two
    // result maps; null after a failure.
    wpi_con *rw_pair(wvpeer::Peer **primary_out, wvpeer::Peer **standby_out,
                     const std::map<std::string, SqlResult> &on_primary,
                     const std::map<std::string, SqlResult> &on_standby)
    {
        return login_rw_pair(primary_out, standby_out,
                             {CMD_STMT_ALLOCATE, CMD_STMT_FREE, CMD_PREPARE, CMD_EXECUTE,
                              CMD_EXECUTE2, CMD_PREPARE_EXEC, CMD_FETCH, CMD_COMMIT},
                             [&](wvpeer::Peer &peer, int mode) {
                                 wvpeer::serve_sql(peer, mode == 1 ? on_primary : on_standby);
                             });
    }
};

std::string field(const wpi_cursor *c, uint32_t r, uint32_t k)
{
    const wpi_rowbuf &b = c->rb;
    int32_t len = b.fld_len[r * b.ncols + k];
    if (len == WPI_FLD_NULL)
        return "<null>";
    return std::string(reinterpret_cast<const char *>(b.data + b.fld_off[r * b.ncols + k]),
                       static_cast<size_t>(len));
}

TEST_F(WpiExec, QueryOpensACursorAndFetchesRead)
{
    serve({{"select a, b from t", query()}});
    wpi_stmt *st = stmt();
    ASSERT_EQ(wpi_exec_direct(st, "select a, b from t"), WSQL_SUCCESS);
    EXPECT_EQ(st->cursor_open, 1);
    ASSERT_NE(st->cursor, nullptr);
    const wpi_cursor *c = st->cursor;
    EXPECT_EQ(c->valid, 1);
    EXPECT_EQ(c->total_rows, 5);
    EXPECT_EQ(c->block_first, 0);
    EXPECT_EQ(c->block_rows, 2);
    EXPECT_EQ(field(c, 0, 0), "r0");
    EXPECT_EQ(field(c, 1, 1), "<null>");
    ASSERT_EQ(st->ird.count, 2);
    EXPECT_STREQ(wpi_ird_rec(&st->ird, 2)->col.name, "B");
    EXPECT_EQ(st->diag.func_code, 1);
    // Execute-direct leaves the statement unprepared.
    EXPECT_EQ(stmt_is_prepared(st), 0);

    uint32_t got = 0;
    ASSERT_EQ(wpi_fetch_data(st, 2, 10, &got), 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(c->block_first, 2);
    EXPECT_EQ(field(c, 2, 0), "r4");
    EXPECT_EQ(wpi_fetch_data(st, 5, 10, &got), 100);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(wpi_fetch_data(st, INT64_MAX, 1, &got), 100);
    EXPECT_EQ(c->total_rows, 5);

    // The cursor is open: another execute is refused before anything goes.
    size_t before = peer_->request_count();
    EXPECT_EQ(wpi_exec_direct(st, "select a, b from t"), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
    EXPECT_EQ(peer_->request_count(), before);
}

TEST_F(WpiExec, RowChangingKindsCountRowsAndReadRowDiagnostics)
{
    SqlResult warned = dml(2);
    warned.exec.ret_code = 121;
    // i32, count 1, then row 0 with code -6602 and its text.
    Bytes w = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    uint8_t code[4];
    wv::store_le32(code, static_cast<uint32_t>(-6602));
    w.insert(w.end(), code, code + 4);
    w.insert(w.end(), {4, 0, 'd', 'u', 'p', '!'});
    warned.exec.body = w;
    SqlResult stray = warned;
    wv::store_le32(stray.exec.body.data() + 8, 5); // a row the request did not carry
    serve({{"update t set a = 1", dml(7)}, {"insert warned", warned}, {"insert stray", stray}});
    wpi_stmt *st = stmt();
    ASSERT_EQ(wpi_exec_direct(st, "update t set a = 1"), WSQL_SUCCESS);
    EXPECT_EQ(st->diag.row_count, 7);
    EXPECT_EQ(st->diag.func_code, 3);
    EXPECT_EQ(st->cursor_open, 0);

    EXPECT_EQ(wpi_exec_direct(st, "insert warned"), WSQL_SUCCESS_WITH_INFO);
    auto recs = wpistmt::recs(WSQL_HANDLE_STMT, st);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].code, -6602);
    EXPECT_EQ(recs[0].text, "dup!");

    con_->msg_chk = 0;
    EXPECT_EQ(wpi_exec_direct(st, "insert stray"), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
    EXPECT_EQ(con_->connected, 1);
}

TEST_F(WpiExec, TheRoad)
{
    SqlResult busy = dml(1);
    busy.fail_code = -3934;
    busy.fail_times = 6;
    SqlResult once = dml(1);
    once.fail_code = -3934;
    once.fail_times = 2;
    serve({{"select a, b from t", query()},
           {"update t set a = 1", dml(3)},
           {"update busy", busy},
           {"update once", once}});
    wpi_stmt *st = stmt();
    struct Case {
        const char *what;
        std::function<int16_t()> run;
        std::vector<int16_t> sent;
        int16_t result;
        std::vector<int32_t> recs;
    };
    const int16_t exec_cmd =
        con_->svr->key.svr_version_num > 0x07010280u ? CMD_EXECUTE2 : CMD_EXECUTE;
    std::vector<Case> cases = {
        {"execute after execute-direct",
         [&] {
             EXPECT_EQ(wpi_exec_direct(st, "update t set a = 1"), WSQL_SUCCESS);
             peer_->clear_log();
             return wpi_exec(st);
         },
         {},
         WSQL_ERROR,
         {WPI_ERR_FUNCTION_SEQUENCE}},
        {"deferred prepare, then one prepare-and-execute",
         [&] {
             con_->prepare_opt = 1;
             int16_t r = wpi_prepare(st, "update t set a = 1");
             con_->prepare_opt = 0;
             EXPECT_EQ(r, WSQL_SUCCESS);
             return wpi_exec(st);
         },
         {CMD_PREPARE_EXEC},
         WSQL_SUCCESS,
         {}},
        {"prepare2, then execute",
         [&] {
             EXPECT_EQ(wpi_prepare2(st, "update t set a = 1"), WSQL_SUCCESS);
             return wpi_exec(st);
         },
         {CMD_PREPARE, exec_cmd},
         WSQL_SUCCESS,
         {}},
        {"six busy answers: six sends, one record",
         [&] { return wpi_exec_direct(st, "update busy"); },
         {CMD_PREPARE, CMD_PREPARE, CMD_PREPARE, CMD_PREPARE, CMD_PREPARE, CMD_PREPARE},
         WSQL_ERROR,
         {-3934}},
        {"two busy answers, then success without their records",
         [&] { return wpi_exec_direct(st, "update once"); },
         {CMD_PREPARE, CMD_PREPARE, CMD_PREPARE},
         WSQL_SUCCESS,
         {}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        peer_->clear_log();
        int16_t r = c.run();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(sent_codes(), c.sent);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), c.recs);
    }
}

// The retry rule alone: only the two busy answers, at most five retries,
// and nothing with the statement's retry mark off.
TEST_F(WpiExec, RetryRule)
{
    wpi_stmt *st = stmt();
    struct Case {
        uint8_t mark;
        int32_t code;
        int32_t count;
        bool retry;
    };
    const Case cases[] = {
        {1, -3934, 0, true},  {1, -3887, 4, true},  {1, -3934, 5, false},
        {1, -2106, 0, false}, {0, -3934, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        wpi_diag_clear(&st->diag);
        wpi_diag_add_rec(&st->diag, -6602, -1, -1, "first", 1, 1);
        wpi_diag_add_rec(&st->diag, c.code, -1, -1, "busy", 1, 1);
        st->exec_retry = c.mark;
        int32_t count = c.count;
        EXPECT_EQ(wpi_can_exec_retry(st, &count), c.retry);
        EXPECT_EQ(count, c.count + (c.retry ? 1 : 0));
        EXPECT_EQ(st->diag.rec_count, c.retry ? 1 : 2);
    }
    st->exec_retry = 1;
}

// Damaged execute and fetch replies: with the check on the exchange fails
// with WPI_ERR_INVALID_MSG and the connection is dropped; with it off the reader refuses
// the reply alone: nothing stored, no cursor, the connection kept.
TEST_F(WpiExec, DamagedReplies)
{
    struct Case {
        const char *what;
        std::function<void(SqlResult &)> damage;
        bool fetch = false;
    };
    const Case cases[] = {
        {"row count one more than the rows", [](SqlResult &q) { q.exec.fields[2].value = 3; }},
        {"column name of 129 bytes",
         [](SqlResult &q) {
             q.cols[0].name = std::string(129, 'N');
             q.exec = wvpeer::query_reply(q.cols, {q.rows[0], q.rows[1]}, 5);
         }},
        {"data end past the reply",
         [](SqlResult &q) {
             q.exec.fields.push_back({55, 4, 1 << 20});
         }},
        {"batch of length 0",
         [](SqlResult &q) {
             q.exec.fields.push_back({43, 1, 2});
             q.exec.body.resize(q.exec.body.size() + 16, 0);
         }},
        {"column type nested 65 deep",
         [](SqlResult &q) {
             q.cols = {col("O", 117, 0)};
             Bytes b = wvpeer::desc_rec_bytes(q.cols[0], true);
             for (int i = 0; i < 66; i++) {
                 b.insert(b.end(), {0x75, 0, 0, 0, 0, 0});
                 b.insert(b.end(), 20, 0);
             }
             b.insert(b.end(), {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
             q.exec.body = b;
             q.exec.fields = {{22, 2, 1}, {24, 8, 0}, {35, 4, 0}};
         }},
        {"schema name over 128",
         [](SqlResult &q) {
             q.kind = 153;
             q.exec = Reply{};
             Bytes b = {129, 0, 0, 0};
             b.insert(b.end(), 129, 'S');
             q.exec.body = b;
         }},
        {"fetch row count one more", [](SqlResult &) {}, true},
    };
    for (int chk = 0; chk < 2; chk++) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (chk ? ", check on" : ", check off"));
            SqlResult q = query();
            c.damage(q);
            wvpeer::Peer &peer = add_peer();
            wvpeer::serve_sessions(peer, script_);
            wvpeer::serve_sql(peer, {{"select a, b from t", q}});
            if (c.fetch) {
                Reply more;
                more.fields = {{28, 4, 4}};
                peer.script_once(CMD_FETCH, more);
            }
            dhcon hc = nullptr;
            ASSERT_EQ(wpi_alloc_con(env_, &hc), WSQL_SUCCESS);
            cons_.push_back(static_cast<wpi_con *>(hc));
            std::string addr = "127.0.0.1:" + std::to_string(peer.port());
            ASSERT_EQ(wpi_login(hc, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
            wpi_con *con = static_cast<wpi_con *>(hc);
            con->msg_chk = static_cast<uint8_t>(chk);
            wpi_stmt *st = stmt(con);
            int16_t r = wpi_exec_direct(st, "select a, b from t");
            if (c.fetch) {
                ASSERT_EQ(r, WSQL_SUCCESS);
                uint32_t got = 0;
                EXPECT_EQ(wpi_fetch_data(st, 2, 3, &got), -1);
                EXPECT_EQ(got, 0u);
                EXPECT_EQ(st->cursor->block_first, 0); // the held block stays
            } else {
                EXPECT_EQ(r, WSQL_ERROR);
                EXPECT_EQ(st->cursor_open, 0);
                EXPECT_EQ(st->ird.count, 0);
            }
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
            EXPECT_EQ(con->connected, chk == 0 ? 1 : 0);
        }
    }
}

using wpitest::run;

TEST_F(WpiExec, ProbeRunsAText)
{
    serve({{"select a, b from t", query()}, {"update t set a = 1", dml(4)}});
    const std::string base = std::string(WPI_PROBE) +
                             " exec 127.0.0.1:" + std::to_string(peer_->port()) +
                             " scott Tiger12345 ";
    struct Case {
        const char *sql;
        int status;
        const char *out;
    };
    const Case cases[] = {
        {"select a, b from t", 0, "kind 1\ncolumns A\tB\ntotal rows 5\n"},
        {"update t set a = 1", 0, "kind 3\nrows affected 4\n"},
        {"drop nothing", 1, "-2106\tunknown text: drop nothing\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        std::string out;
        EXPECT_EQ(run(base + "'" + c.sql + "'", &out), c.status) << out;
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(WpiExec, CancelIdleClosesTheCursorAndSendsNothing)
{
    serve({{"select a, b from t", query()}});
    wpi_stmt *st = stmt();
    ASSERT_EQ(wpi_exec_direct(st, "select a, b from t"), WSQL_SUCCESS);
    ASSERT_EQ(st->cursor_open, 1);
    size_t before = peer_->request_count();
    EXPECT_EQ(wpi_cancel(st), WSQL_SUCCESS);
    EXPECT_EQ(st->cursor_open, 0);
    EXPECT_EQ(peer_->request_count(), before);
    EXPECT_EQ(peer_->connections().size(), 1u);
}

TEST_F(WpiExec, CancelOfARunningRequestGoesThroughASecondSession)
{
    SqlResult held = dml(1);
    held.hold = true;
    auto wait_held = wvpeer::serve_sql(*peer_, {{"update held", held}});
    wpi_stmt *st = stmt();
    int16_t result = 0;
    std::vector<int32_t> recs;
    std::thread runner([&] {
        result = wpi_exec_direct(st, "update held");
        recs = codes(WSQL_HANDLE_STMT, st);
    });
    ASSERT_TRUE(wait_held(1));
    EXPECT_EQ(wpi_cancel(st), WSQL_SUCCESS);
    runner.join();
    EXPECT_EQ(result, WSQL_ERROR);
    EXPECT_EQ(recs, std::vector<int32_t>{-6429});
    // The cancel went on a connection of its own, with the session id.
    bool seen = false;
    for (const auto &r : peer_->requests()) {
        std::string body(r.body.begin(), r.body.end());
        if (r.code == CMD_PREPARE && body.rfind("SP_CANCEL_SESSION_OPERATION(77)", 0) == 0) {
            seen = true;
            EXPECT_NE(r.conn, 1u);
            EXPECT_EQ(r.header[PREP_REQ_DIRECT], 1);
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(WpiExec, ExplainReadsThePlan)
{
    Reply plan;
    plan.reply_code = CMD_EXPLAIN;
    plan.fields = {{20, 2, 149}};
    plan.body = {9, 0, 0, 0, 'S', 'C', 'A', 'N', ' ', 'T', ' ', '#', '1'};
    peer_->script(CMD_EXPLAIN, plan);
    // The built-in answer to the plan request has no body: this one has.
    peer_->handle(CMD_EXPLAIN, [](wvpeer::ReplyCtx &c) {
        msgbuf_write(c.out, c.script.body.data(), static_cast<uint32_t>(c.script.body.size()));
    });
    wpi_stmt *st = stmt();
    con_->msg_chk = 1;
    ASSERT_EQ(wpi_get_explain(st), WSQL_SUCCESS);
    ASSERT_NE(st->diag.explain, nullptr);
    EXPECT_STREQ(st->diag.explain, "SCAN T #1");
    // A plan reply of another kind fails the check.
    plan.fields = {{20, 2, 160}};
    peer_->script(CMD_EXPLAIN, plan);
    EXPECT_EQ(wpi_get_explain(st), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
}

// A result whose total the server has not told holds a server cursor: the
// close sends command 17 to it; a known total closes locally only.
TEST_F(WpiExec, CloseSendsTheCloseOnlyForAnOpenServerCursor)
{
    SqlResult open = query();
    open.exec.fields[1].value = INT64_MAX;
    serve({{"select a, b from t", query()}, {"select open", open}});
    wpi_stmt *st = stmt();
    struct Case {
        const char *sql;
        size_t closes;
    };
    for (const Case &c : {Case{"select a, b from t", 0}, Case{"select open", 1}}) {
        SCOPED_TRACE(c.sql);
        ASSERT_EQ(wpi_exec_direct(st, c.sql), WSQL_SUCCESS);
        size_t before = sent(CMD_CLOSE_STMT);
        EXPECT_EQ(wpi_close_cursor_inner(st), WSQL_SUCCESS);
        EXPECT_EQ(sent(CMD_CLOSE_STMT), before + c.closes);
        EXPECT_EQ(st->cursor_open, 0);
        EXPECT_EQ(wpi_close_cursor_inner(st), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
    }
    // Freeing a statement with an open server cursor closes it first.
    ASSERT_EQ(wpi_exec_direct(st, "select open"), WSQL_SUCCESS);
    size_t before = sent(CMD_CLOSE_STMT);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    EXPECT_EQ(sent(CMD_CLOSE_STMT), before + 1);
}

// A procedure call with two output parameters: the request carries their
// descriptions and one empty row; the reply's values are kept in their
// server form by the layout of the server's level.
TEST_F(WpiExec, ProcedureOutValuesByLevel)
{
    auto u32 = [](uint32_t v) {
        Bytes b(4);
        wv::store_le32(b.data(), v);
        return b;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes v42 = {4, 0, 42, 0, 0, 0};
    const Bytes hi = {2, 0, 'h', 'i'};
    const Bytes no_value = {0xFD, 0xFF};
    struct Case {
        uint16_t level;
        Bytes section;
        int32_t len2; // of the second parameter's row 0
    };
    const Case cases[] = {
        {8, cat({v42, hi}), 2},
        // A second value of the first parameter lies past the request's one
        // row: read over, never kept.
        {12, cat({u32(2), v42, v42, u32(1), hi}), 2},
        {18, cat({u32(1), v42, u32(0x80000001u), no_value}), WPI_OUT_NO_VALUE},
        // Fewer values than rows: the row has none.
        {18, cat({u32(1), v42, u32(0)}), WPI_OUT_NO_VALUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        wvpeer::SessionScript script = script_;
        script.level = c.level;
        wvpeer::Peer &peer = add_peer();
        wvpeer::serve_sessions(peer, script);
        SqlResult call;
        call.kind = 162;
        call.params = {col("", 7, 4), col("", 2, 20)};
        call.params[0].label.reset();
        call.exec.fields = {{32, 2, 1}};
        call.exec.body = c.section;
        wvpeer::serve_sql(peer, {{"call p(?, ?)", call}});
        dhcon hc = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &hc), WSQL_SUCCESS);
        cons_.push_back(static_cast<wpi_con *>(hc));
        std::string addr = "127.0.0.1:" + std::to_string(peer.port());
        ASSERT_EQ(wpi_login(hc, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        wpi_con *con = static_cast<wpi_con *>(hc);
        ASSERT_EQ(con->msg_version, c.level);
        con->msg_chk = 1;
        wpi_stmt *st = stmt(con);
        ASSERT_EQ(wpi_prepare2(st, "call p(?, ?)"), WSQL_SUCCESS);
        ASSERT_EQ(st->ipd.count, 2);
        for (uint32_t i = 1; i <= 2; i++)
            wpi_ipd_rec(&st->ipd, i)->direction = 4;
        ASSERT_EQ(wpi_exec(st), WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st).size();
        EXPECT_EQ(st->diag.func_code, 28);

        const auto reqs = peer.requests();
        const auto &req = reqs.back();
        EXPECT_EQ(wv::load_le64(req.header.data() + 24), 1u);
        EXPECT_EQ(wv::load_le16(req.header.data() + 21), 2u);
        ASSERT_EQ(req.body.size(), 26u);
        EXPECT_EQ(req.body[0], 1); // output
        EXPECT_EQ(wv::load_le32(req.body.data() + 1), 7u);
        EXPECT_EQ(wv::load_le32(req.body.data() + 14), 2u);

        const uint8_t *data = nullptr;
        int32_t len = 0;
        ASSERT_EQ(wpi_get_out_value(st, 1, 0, &data, &len), 0);
        ASSERT_EQ(len, 4);
        EXPECT_EQ(wv::load_le32(data), 42u);
        ASSERT_EQ(wpi_get_out_value(st, 2, 0, &data, &len), 0);
        EXPECT_EQ(len, c.len2);
        if (len == 2) {
            EXPECT_EQ(memcmp(data, "hi", 2), 0);
        }
        EXPECT_EQ(wpi_get_out_value(st, 1, 1, &data, &len), -1);
        EXPECT_EQ(wpi_get_out_value(st, 3, 0, &data, &len), -1);
    }
}

// A read-write pair: a query prepared on the standby runs there; another
// statement prepared there is prepared again on the primary and runs there;
// a schema change on the primary is replayed on the standby.
TEST_F(WpiExec, ReadWritePair)
{
    SqlResult schema;
    schema.kind = 153;
    schema.exec.body = {2, 0, 0, 0, 'S', '2'};
    std::map<std::string, SqlResult> results = {
        {"select a, b from t", query()}, {"update t set a = 1", dml(2)}, {"set schema S2", schema}};
    wvpeer::Peer *p = nullptr, *s = nullptr;
    wpi_con *con = rw_pair(&p, &s, results, results);
    ASSERT_NE(con, nullptr);
    wvpeer::Peer &primary = *p;
    wvpeer::Peer &standby = *s;
    con->msg_chk = 1;
    wpi_stmt *st = stmt(con);
    auto codes_of = [](const wvpeer::Peer &p) {
        std::vector<int16_t> out;
        for (const auto &r : p.requests())
            out.push_back(r.code);
        return out;
    };
    const int16_t exec_cmd =
        con->svr->key.svr_version_num > 0x07010280u ? CMD_EXECUTE2 : CMD_EXECUTE;
    struct Case {
        const char *what;
        std::function<int16_t()> run;
        std::vector<int16_t> on_primary, on_standby;
    };
    const Case cases[] = {
        {"query prepared on the standby runs there",
         [&] {
             __atomic_store_n(&con->svr_selector, 1, __ATOMIC_RELEASE);
             EXPECT_EQ(wpi_prepare2(st, "select a, b from t"), WSQL_SUCCESS);
             int16_t r = wpi_exec(st);
             EXPECT_EQ(st->cursor_svr, 1);
             EXPECT_EQ(wpi_close_cursor_inner(st), WSQL_SUCCESS);
             return r;
         },
         {},
         {CMD_PREPARE, exec_cmd}},
        {"update prepared on the standby is prepared again on the primary",
         [&] {
             __atomic_store_n(&con->svr_selector, 1, __ATOMIC_RELEASE);
             EXPECT_EQ(wpi_prepare2(st, "update t set a = 1"), WSQL_SUCCESS);
             return wpi_exec(st);
         },
         {CMD_PREPARE, exec_cmd},
         {CMD_PREPARE}},
        {"schema change replayed on the standby",
         [&] {
             __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
             return wpi_exec_direct(st, "set schema S2");
         },
         {CMD_PREPARE},
         {CMD_PREPARE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        primary.clear_log();
        standby.clear_log();
        EXPECT_EQ(c.run(), WSQL_SUCCESS);
        EXPECT_EQ(codes_of(primary), c.on_primary);
        EXPECT_EQ(codes_of(standby), c.on_standby);
    }
    EXPECT_STREQ(con->svr->key.schema, "S2");
    ASSERT_NE(con->standby_svr, nullptr);
    EXPECT_STREQ(con->standby_svr->key.schema, "S2");
    EXPECT_EQ(con->n_sync, 0);
}

// A date/time format change names one of five formats: that one changes,
// the other four stay.
TEST_F(WpiExec, FormatChangesTouchOneFormat)
{
    struct Case {
        uint16_t kind;
        int slot;
    };
    const Case cases[] = {
        {253, WPI_DTFMT_SLOT_TIMESTAMP}, {254, WPI_DTFMT_SLOT_TIMESTAMP_TZ},
        {252, WPI_DTFMT_SLOT_TIME},      {251, WPI_DTFMT_SLOT_DATE},
        {255, WPI_DTFMT_SLOT_TIME_TZ},
    };
    std::map<std::string, SqlResult> results;
    const std::string fmt = "YYYY-MM-DD";
    for (const Case &c : cases) {
        SqlResult r;
        r.kind = c.kind;
        r.exec.body = {static_cast<uint8_t>(fmt.size())};
        r.exec.body.insert(r.exec.body.end(), fmt.begin(), fmt.end());
        results["fmt " + std::to_string(c.kind)] = r;
    }
    serve(results);
    wpi_stmt *st = stmt();
    con_->msg_chk = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        char before[5][WPI_DTFMT_SIZE];
        memcpy(before, con_->dtfmt, sizeof before);
        ASSERT_EQ(wpi_exec_direct(st, ("fmt " + std::to_string(c.kind)).c_str()), WSQL_SUCCESS);
        for (int i = 0; i < 5; i++) {
            if (i == c.slot)
                EXPECT_EQ(std::string(con_->dtfmt[i]), fmt);
            else
                EXPECT_STREQ(con_->dtfmt[i], before[i]);
        }
    }
}

// A packed item of one INT column (all values present), uncompressed.
Bytes int_item(const std::vector<int32_t> &values)
{
    auto le = [](Bytes &b, uint64_t v, int n) {
        for (int k = 0; k < n; k++)
            b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    const uint32_t total = static_cast<uint32_t>(15 + 6 + 4 * values.size());
    Bytes out;
    le(out, values.size(), 4);
    le(out, 1, 2);
    le(out, total, 4);
    le(out, total, 4);
    out.push_back(0);
    le(out, 7, 2); // INT
    le(out, 1, 4); // every value present
    for (int32_t v : values)
        le(out, static_cast<uint32_t>(v), 4);
    return out;
}

// Column batches: items laid end to end unpack into one batch holding the
// rows they carry; lengths that do not add up, a zero length, a row count
// the items do not carry, an item that does not unpack or fewer columns
// than described are refused with nothing kept. Whether the reply check or
// the reader finds the damage, checking on breaks the connection (the next
// call finds it closed); checking off fails the call alone, with the
// reader's code, and the connection serves the next query.
TEST_F(WpiExec, QueryInColumnBatches)
{
    auto batches = [&](const std::vector<Bytes> &items, uint32_t rows, int32_t delta,
                       int ncols = 1) {
        SqlResult q;
        q.kind = 160;
        for (int k = 0; k < ncols; k++)
            q.cols.push_back(col(k == 0 ? "N" : "M", 7, 4));
        std::vector<Bytes> none;
        q.exec = wvpeer::query_reply(q.cols, none, rows);
        for (const Bytes &it : items)
            q.exec.body.insert(q.exec.body.end(), it.begin(), it.end());
        if (delta > 0)
            q.exec.body.insert(q.exec.body.end(), static_cast<size_t>(delta), 0);
        if (delta < 0)
            q.exec.body.resize(q.exec.body.size() - static_cast<size_t>(-delta));
        q.exec.fields = {{22, 2, ncols}, {24, 8, rows}, {35, 4, rows}, {43, 1, 2}};
        return q;
    };
    const Bytes a = int_item({1, 2}), b = int_item({3});
    Bytes zero = int_item({4});
    wv::store_le32(zero.data() + 6, 0);
    // Flags 2 (an adaptive item) is a form the reader refuses.
    Bytes unread = int_item({3});
    unread[14] = 2;
    Bytes unread_first = int_item({1, 2});
    unread_first[14] = 2;
    struct Case {
        const char *what;
        SqlResult res;
        int32_t unchecked; // the code with checking off; 0 the result opens
    };
    const Case cases[] = {
        {"two items", batches({a, b}, 3, 0), 0},
        {"one byte more", batches({a, b}, 3, 1), WPI_ERR_INVALID_MSG},
        {"one byte less", batches({a, b}, 3, -1), WPI_ERR_INVALID_MSG},
        {"length 0", batches({a, zero}, 3, 0), WPI_ERR_INVALID_MSG},
        {"count one more than carried", batches({a, b}, 4, 0), WPI_ERR_INVALID_MSG},
        {"a first item that does not unpack", batches({unread_first, b}, 3, 0),
         WPI_ERR_INVALID_DATA_BUFFER},
        {"a later item that does not unpack", batches({a, unread}, 3, 0), EC_INVALID_MESSAGE},
        {"fewer columns than described", batches({a, b}, 3, 0, 2), WPI_ERR_INVALID_MSG},
    };
    std::map<std::string, SqlResult> served{{"select good", batches({a, b}, 3, 0)}};
    for (const Case &c : cases)
        served.emplace(c.what, c.res);
    serve(served);
    for (int chk = 0; chk < 2; chk++) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (chk ? ", check on" : ", check off"));
            wpi_con *con = checked_con(chk);
            ASSERT_NE(con, nullptr);
            wpi_stmt *st = stmt(con);
            int16_t r = wpi_exec_direct(st, c.what);
            if (c.unchecked == 0) {
                ASSERT_EQ(r, WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st)[0];
                ASSERT_NE(st->cursor->batch, nullptr);
                EXPECT_EQ(st->cursor->block_rows, 3);
                EXPECT_EQ(st->cursor->total_rows, 3);
                EXPECT_EQ(st->cursor_open, 1);
                continue;
            }
            EXPECT_EQ(r, WSQL_ERROR);
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, st),
                      std::vector<int32_t>{chk ? WPI_ERR_INVALID_MSG : c.unchecked});
            EXPECT_EQ(st->cursor_open, 0);
            EXPECT_EQ(con->connected, chk ? 0 : 1);
            if (chk) {
                EXPECT_EQ(wpi_exec_direct(st, "select good"), WSQL_ERROR);
                EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_NOT_OPENED});
            } else {
                EXPECT_EQ(wpi_exec_direct(st, "select good"), WSQL_SUCCESS);
                EXPECT_EQ(st->cursor->block_rows, 3);
            }
        }
    }
}

// Parameter rows of bytes that go as they are (binary into VARBINARY):
// three rows whose second is
// too long for a value, with failing rows ignored or not; a NULL value is
// FE FF; the server's per-row diagnostic names a request row, which maps
// back to the parameter-set row.
TEST_F(WpiExec, ParameterRows)
{
    SqlResult ins;
    ins.kind = 158;
    ins.params = {col("", 18, 50000)}; // VARBINARY: bytes go as they are
    ins.exec.ret_code = 121;
    ins.exec.fields = {{24, 8, 2}};
    Bytes w = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    uint8_t code[4];
    wv::store_le32(code, static_cast<uint32_t>(-6602));
    w.insert(w.end(), code, code + 4);
    w.insert(w.end(), {3, 0, 'd', 'u', 'p'});
    ins.exec.body = w;
    serve({{"insert into t values (?)", ins}});
    const int64_t stride = 40001;
    std::vector<char> data(3 * stride, 'x');
    memcpy(data.data(), "aa", 2);
    memcpy(data.data() + 2 * stride, "cc", 2);
    for (int ignore = 1; ignore >= 0; ignore--) {
        SCOPED_TRACE(ignore ? "failing rows ignored" : "failing rows not ignored");
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_prepare2(st, "insert into t values (?)"), WSQL_SUCCESS);
        int64_t lens[3] = {2, 40000, 2};
        uint16_t status[3] = {99, 99, 99};
        wpi_desc *apd = st->cur_apd;
        ASSERT_EQ(wpi_set_desc_count(apd, 1), 70000);
        ad_rec *a = wpi_ad_rec(apd, 1);
        a->bound = 1;
        a->data_ptr = data.data();
        a->oct_len_ptr = lens;
        a->ind_ptr = nullptr;
        a->dtype.concise_type = 12; // binary
        a->dtype.octet_length = stride;
        apd->array_size = 3;
        st->ipd.array_status = status;
        st->batch.ignore_errs = static_cast<uint8_t>(ignore);
        peer_->clear_log();
        int16_t r = wpi_exec(st);
        auto recs = wpistmt::recs(WSQL_HANDLE_STMT, st);
        EXPECT_EQ(status[0], 0);
        EXPECT_EQ(status[1], 5);
        ASSERT_GE(recs.size(), 1u);
        EXPECT_EQ(recs[0].code, WPI_ERR_STRING_TRUNCATED);
        int64_t row = 0;
        int32_t column = 0;
        int64_t n = 0;
        wpi_get_diag_field(WSQL_HANDLE_STMT, st, 1, WSQL_DIAG_ROW_NUMBER, &row, 0, &n);
        wpi_get_diag_field(WSQL_HANDLE_STMT, st, 1, WSQL_DIAG_COLUMN_NUMBER, &column, 0, &n);
        EXPECT_EQ(row, 2);
        EXPECT_EQ(column, 1);
        if (!ignore) {
            EXPECT_EQ(r, WSQL_ERROR);
            EXPECT_TRUE(peer_->requests().empty());
            continue;
        }
        EXPECT_EQ(r, WSQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(status[2], 0);
        const auto reqs = peer_->requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(wv::load_le64(reqs[0].header.data() + 24), 2u);
        Bytes expect = {0, 18, 0, 0, 0,   0x50, 0xC3, 0, 0,   0,  0,
                        0, 0,  2, 0, 'a', 'a',  2,    0, 'c', 'c'};
        EXPECT_EQ(reqs[0].body, expect);
        ASSERT_EQ(st->batch.n_rows, 2u);
        EXPECT_EQ(st->row_idx[0], 0u);
        EXPECT_EQ(st->row_idx[1], 2u);
        // The server's entry for request row 1 is parameter-set row 3.
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[1].code, -6602);
        wpi_get_diag_field(WSQL_HANDLE_STMT, st, 2, WSQL_DIAG_ROW_NUMBER, &row, 0, &n);
        EXPECT_EQ(row, 3);

        // NULL through the indicator: FE FF.
        int64_t ind[3] = {-1, -1, -1};
        a->ind_ptr = ind;
        peer_->clear_log();
        wpi_exec(st);
        const auto again = peer_->requests();
        ASSERT_EQ(again.size(), 1u);
        Bytes nulls = {0, 18, 0, 0,    0,    0x50, 0xC3, 0,    0,   0,
                       0, 0,  0, 0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF};
        EXPECT_EQ(again[0].body, nulls);
    }
}

// A statement on another statement's cursor: the server's 107 names the
// cursor statement, and the execute goes again on that cursor's row.
TEST_F(WpiExec, PositionedExecute)
{
    wpi_stmt *cur = stmt();
    wpi_stmt *upd = stmt();
    auto positioned = [&](int32_t cursor_id, bool answer) {
        SqlResult r;
        r.kind = 200;
        r.exec.ret_code = 107;
        r.exec.fields = {{0, 4, cursor_id}};
        if (answer) {
            Reply done;
            done.fields = {{24, 8, 1}};
            done.body = Bytes(12, 0x5A); // the row id of the changed row
            r.positioned = done;
        }
        return r;
    };
    serve({{"select a, b from t", query()},
           {"update current", positioned(cur->svr_stmt_id[0], true)},
           {"update unknown cursor", positioned(999, true)},
           {"update positioned twice", positioned(cur->svr_stmt_id[0], false)}});
    ASSERT_EQ(wpi_exec_direct(cur, "select a, b from t"), WSQL_SUCCESS);
    cur->cursor->position = 2; // the fetch has stood on row 2
    struct Case {
        const char *sql;
        int16_t result;
        std::vector<int32_t> recs;
        size_t positioned_sends;
    };
    const Case cases[] = {
        {"update current", WSQL_SUCCESS, {}, 1},
        {"update unknown cursor", WSQL_ERROR, {WPI_ERR_INVALID_MSG}, 0},
        {"update positioned twice", WSQL_ERROR, {WPI_ERR_INVALID_MSG}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        peer_->clear_log();
        EXPECT_EQ(wpi_exec_direct(upd, c.sql), c.result);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, upd), c.recs);
        size_t n = 0;
        for (const auto &r : peer_->requests()) {
            if (r.code != CMD_EXECUTE && r.code != CMD_EXECUTE2)
                continue;
            n++;
            EXPECT_EQ(wv::load_le64(r.header.data() + 32), 1u); // 0-based row 2
            EXPECT_EQ(static_cast<int32_t>(wv::load_le32(r.header.data())), upd->svr_stmt_id[0]);
        }
        EXPECT_EQ(n, c.positioned_sends);
        if (c.result == WSQL_SUCCESS) {
            EXPECT_EQ(upd->related, cur);
            EXPECT_EQ(upd->diag.row_count, 1);
            EXPECT_EQ(upd->diag.rowid[0], 0x5A);
        }
    }
}

// Fetches of a result in column batches read batches too.
TEST_F(WpiExec, FetchOfColumnBatches)
{
    SqlResult q;
    q.kind = 160;
    q.cols = {col("N", 7, 4)};
    for (int32_t v = 10; v < 14; v++)
        q.rows.push_back(int_item({v}));
    std::vector<Bytes> none;
    q.exec = wvpeer::query_reply(q.cols, none, 4);
    q.exec.body.insert(q.exec.body.end(), q.rows[0].begin(), q.rows[0].end());
    q.exec.body.insert(q.exec.body.end(), q.rows[1].begin(), q.rows[1].end());
    q.exec.fields = {{22, 2, 1}, {24, 8, 4}, {35, 4, 2}, {43, 1, 2}};
    serve({{"select n from t", q}});
    wpi_stmt *st = stmt();
    con_->msg_chk = 1;
    ASSERT_EQ(wpi_exec_direct(st, "select n from t"), WSQL_SUCCESS);
    EXPECT_EQ(st->cursor->kind, 2);
    EXPECT_EQ(st->cursor->block_rows, 2);
    uint32_t got = 0;
    ASSERT_EQ(wpi_fetch_data(st, 2, 10, &got), 0);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(st->cursor->block_first, 2);
    EXPECT_EQ(st->cursor->block_rows, 2);
    ASSERT_NE(st->cursor->batch, nullptr);
    EXPECT_EQ(wpi_fetch_data(st, 4, 10, &got), 100);
    EXPECT_EQ(st->cursor->total_rows, 4);
    // A fetch reply whose batches are damaged: a row more than its items
    // carry, or an item that does not unpack. Checking on breaks the
    // connection as a reply that fails validation; off, the fetch fails
    // alone and the connection carries the next one.
    SqlResult bad = q;
    bad.rows[2][14] = 2; // flags 2: a form the reader refuses
    serve({{"select n from t", q}, {"select n from bad", bad}});
    struct Damage {
        const char *what;
        const char *sql;
        std::optional<Reply> reply;
        int32_t unchecked;
    };
    Reply more;
    more.fields = {{28, 4, 3}};
    const Damage damages[] = {
        {"a row more than carried", "select n from t", more, WPI_ERR_INVALID_MSG},
        {"an item that does not unpack", "select n from bad", std::nullopt,
         WPI_ERR_INVALID_DATA_BUFFER}};
    for (int chk = 1; chk >= 0; chk--) {
        for (const Damage &d : damages) {
            SCOPED_TRACE(std::string(d.what) + (chk ? ", check on" : ", check off"));
            wpi_con *con = checked_con(chk);
            ASSERT_NE(con, nullptr);
            wpi_stmt *s2 = stmt(con);
            ASSERT_EQ(wpi_exec_direct(s2, d.sql), WSQL_SUCCESS);
            if (d.reply)
                peer_->script_once(CMD_FETCH, *d.reply);
            EXPECT_EQ(wpi_fetch_data(s2, 2, 10, &got), -1);
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, s2),
                      std::vector<int32_t>{chk ? WPI_ERR_INVALID_MSG : d.unchecked});
            EXPECT_EQ(con->connected, chk ? 0 : 1);
            EXPECT_EQ(s2->cursor->block_first, 0);
            if (chk) {
                EXPECT_EQ(wpi_fetch_data(s2, 2, 10, &got), -1);
                EXPECT_EQ(codes(WSQL_HANDLE_STMT, s2).back(), WPI_ERR_NOT_OPENED);
            } else {
                // The peer answers the same again: the connection carries it.
                EXPECT_EQ(wpi_fetch_data(s2, 2, 10, &got), d.reply ? 0 : -1);
                EXPECT_EQ(con->connected, 1);
            }
        }
    }
}

// Parameter values converted from their bound C types into the server form
// of the described types: text into INT, an integer into VARCHAR; an empty
// text into INT goes as NULL; a text that is no number fails its row with
// the conversion's code (the dispatcher's own answer for the same value);
// a null data pointer is taken with NULL and empty values and refused with
// WPI_ERR_INVALID_DATA_BUFFER for a length of 5.
TEST_F(WpiExec, ParameterValuesConverted)
{
    SqlResult ins;
    ins.kind = 158;
    ins.params = {col("", 7, 4), col("", 2, 20)}; // INT, VARCHAR(20)
    ins.exec.fields = {{24, 8, 1}};
    serve({{"insert into t values (?, ?)", ins}});

    struct Row {
        const char *text; // the INT parameter as text
        int64_t len;
        int32_t number; // the VARCHAR parameter as a C integer
    };
    struct Case {
        const char *name;
        bool null_data; // the text parameter's data pointer is null
        std::vector<Row> rows;
        std::vector<uint16_t> status;
        int32_t code; // of the failing row's record, 0 none
        Bytes rows_out;
    };
    dtype_info int_type{};
    int_type.type = 7;
    int_type.length = 4;
    zone_info zone{};
    wpi_init_zone_info(&zone, con_);
    uint8_t scratch[16];
    int64_t w = 0, uc = 0, ub = 0;
    const int32_t bad_code = wpi_ctype2dtype("x1", 2, WSQL_C_NCHAR, scratch, sizeof scratch,
                                             &int_type, &zone, &w, &uc, &ub);
    ASSERT_LT(bad_code, 0);
    const Bytes one_three = {4, 0, 1, 0, 0, 0, 1, 0, '1', 4, 0, 3, 0, 0, 0, 1, 0, '3'};
    const Case cases[] = {
        {"converted both ways",
         false,
         {{"42", WPI_NTS, 7}, {"-3", 2, -12}},
         {0, 0},
         0,
         {4, 0, 42, 0, 0, 0, 1, 0, '7', 4, 0, 0xFD, 0xFF, 0xFF, 0xFF, 3, 0, '-', '1', '2'}},
        {"empty text into INT is NULL", false, {{"", 0, 5}}, {0}, 0, {0xFE, 0xFF, 1, 0, '5'}},
        {"a text that is no number",
         false,
         {{"1", 1, 1}, {"x1", 2, 2}, {"3", 1, 3}},
         {0, 5, 0},
         bad_code,
         one_three},
        {"a null pointer with a length",
         true,
         {{"", -1, 1}, {"", 5, 2}, {"", 0, 3}},
         {0, 5, 0},
         WPI_ERR_INVALID_DATA_BUFFER,
         {0xFE, 0xFF, 1, 0, '1', 0xFE, 0xFF, 1, 0, '3'}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_prepare2(st, "insert into t values (?, ?)"), WSQL_SUCCESS);
        const size_t n = c.rows.size();
        std::vector<char> texts(n * 8, 0);
        std::vector<int64_t> lens(n);
        std::vector<int32_t> numbers(n);
        std::vector<uint16_t> status(n, 99);
        for (size_t i = 0; i < n; i++) {
            memcpy(texts.data() + i * 8, c.rows[i].text, strlen(c.rows[i].text));
            lens[i] = c.rows[i].len;
            numbers[i] = c.rows[i].number;
        }
        wpi_desc *apd = st->cur_apd;
        ASSERT_EQ(wpi_set_desc_count(apd, 2), 70000);
        ad_rec *a = wpi_ad_rec(apd, 1);
        a->bound = 1;
        a->dtype.concise_type = WSQL_C_NCHAR;
        a->data_ptr = c.null_data ? nullptr : texts.data();
        a->dtype.octet_length = 8;
        a->oct_len_ptr = lens.data();
        a->ind_ptr = lens.data();
        ad_rec *b = wpi_ad_rec(apd, 2);
        b->bound = 1;
        b->dtype.concise_type = WSQL_C_SLONG;
        b->data_ptr = numbers.data();
        b->dtype.octet_length = 4;
        apd->array_size = static_cast<int64_t>(n);
        st->ipd.array_status = status.data();
        st->batch.ignore_errs = 1;
        peer_->clear_log();
        int16_t r = wpi_exec(st);
        EXPECT_EQ(std::vector<uint16_t>(status.begin(), status.end()), c.status);
        const auto reqs = peer_->requests();
        ASSERT_EQ(reqs.size(), 1u);
        const Bytes &body = reqs[0].body;
        ASSERT_GE(body.size(), 26u);
        EXPECT_EQ(Bytes(body.begin() + 26, body.end()), c.rows_out);
        EXPECT_EQ(wv::load_le64(reqs[0].header.data() + 24),
                  static_cast<uint64_t>(std::count(c.status.begin(), c.status.end(), 0)));
        auto got = codes(WSQL_HANDLE_STMT, st);
        if (c.code == 0) {
            EXPECT_EQ(r, WSQL_SUCCESS);
            EXPECT_TRUE(got.empty());
            continue;
        }
        EXPECT_EQ(r, WSQL_SUCCESS_WITH_INFO);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.code);
        int64_t row = 0, len = 0;
        int32_t column = 0;
        wpi_get_diag_field(WSQL_HANDLE_STMT, st, 1, WSQL_DIAG_ROW_NUMBER, &row, 0, &len);
        wpi_get_diag_field(WSQL_HANDLE_STMT, st, 1, WSQL_DIAG_COLUMN_NUMBER, &column, 0, &len);
        EXPECT_EQ(row, 2);
        EXPECT_EQ(column, 1);
    }
}

Bytes le32(uint32_t v)
{
    Bytes b(4);
    wv::store_le32(b.data(), v);
    return b;
}

Bytes le64(int64_t v)
{
    Bytes b(8);
    wv::store_le64(b.data(), static_cast<uint64_t>(v));
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Out values into the application's bound buffers: an INT output bound as a
// C integer and a VARCHAR output bound as text of 8 bytes, over request
// rows of the case; by layout (per request below level 12, per parameter
// from 12, per row with affected counts), NULL with and without an
// indicator, truncation, no value, and the WPI_ERR_PARAM_BIND_TYPE refusals.
TEST_F(WpiExec, OutValuesIntoBoundBuffers)
{
    const Bytes v42 = {4, 0, 42, 0, 0, 0};
    const Bytes v7 = {4, 0, 7, 0, 0, 0};
    const Bytes hi = {2, 0, 'h', 'i'};
    const Bytes yo = {2, 0, 'y', 'o'};
    const Bytes null_word = {0xFE, 0xFF};
    const Bytes no_value = {0xFD, 0xFF};
    const Bytes longer = {11, 0, 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    struct Case {
        const char *name;
        uint16_t level;
        uint16_t kind; // 162 procedure, 158 with per-row counts
        int64_t rows;
        bool text_ind; // the text parameter has an indicator
        Bytes section;
        std::vector<int64_t> counts; // per-row affected counts (flag bit 0)
        int16_t result;
        std::vector<int32_t> codes;
        std::vector<int32_t> ints;     // row by row; -1 untouched
        std::vector<int64_t> int_ind;  // -9 untouched
        std::vector<std::string> txts; // "?" untouched
        std::vector<int64_t> txt_ind;
    };
    const Case cases[] = {
        {"per request, level 8",
         8,
         162,
         1,
         true,
         cat({v42, hi}),
         {},
         WSQL_SUCCESS,
         {},
         {42},
         {4},
         {"hi"},
         {2}},
        {"per parameter, level 12",
         12,
         162,
         2,
         true,
         cat({le32(2), v42, v7, le32(2), hi, yo}),
         {},
         WSQL_SUCCESS,
         {},
         {42, 7},
         {4, 4},
         {"hi", "yo"},
         {2, 2}},
        {"NULL without an indicator fails, the other value goes",
         12,
         162,
         1,
         false,
         cat({le32(1), v42, le32(1), null_word}),
         {},
         WSQL_ERROR,
         {WPI_ERR_IND_PTR},
         {42},
         {4},
         {"?"},
         {-9}},
        {"a value longer than the buffer is cut with a warning",
         12,
         162,
         1,
         true,
         cat({le32(1), v42, le32(1), longer}),
         {},
         WSQL_SUCCESS_WITH_INFO,
         {70004},
         {42},
         {4},
         {"hello w"},
         {11}},
        {"no values, a no-value word and fewer values than rows: NULL",
         18,
         162,
         3,
         true,
         cat({le32(0), le32(2), hi, no_value}),
         {},
         WSQL_SUCCESS,
         {},
         {-1, -1, -1},
         {-1, -1, -1},
         {"hi", "?", "?"},
         {2, -1, -1}},
        {"more values than the application's array",
         12,
         162,
         1,
         true,
         cat({le32(2), v42, v7, le32(1), hi}),
         {},
         WSQL_ERROR,
         {WPI_ERR_PARAM_BIND_TYPE},
         {-1},
         {-9},
         {"?"},
         {-9}},
        {"per row, level 8: a row that changed nothing keeps its buffers",
         8,
         158,
         2,
         true,
         cat({v42, hi, v7, yo, le32(2), le64(1), le64(0)}),
         {1, 0},
         WSQL_SUCCESS,
         {},
         {42, -1},
         {4, -9},
         {"hi", "?"},
         {2, -9}},
        {"per row, level 18: rows that changed nothing carry no value",
         18,
         158,
         2,
         true,
         cat({le32(0x80000001u), v42, le32(0x80000001u), hi, le32(2), le64(0), le64(1)}),
         {0, 1},
         WSQL_SUCCESS,
         {},
         {-1, 42},
         {-1, 4},
         {"?", "hi"},
         {-1, 2}},
        {"per row: a row that changed two rows refuses bound outputs",
         12,
         158,
         1,
         true,
         cat({le32(1), v42, le32(1), hi, le32(1), le64(2)}),
         {2},
         WSQL_ERROR,
         {WPI_ERR_PARAM_BIND_TYPE},
         {-1},
         {-9},
         {"?"},
         {-9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wvpeer::SessionScript script = script_;
        script.level = c.level;
        wvpeer::Peer &peer = add_peer();
        wvpeer::serve_sessions(peer, script);
        SqlResult call;
        call.kind = c.kind;
        call.params = {col("", 7, 4), col("", 2, 20)};
        call.exec.fields = {{32, 2, 1}};
        if (!c.counts.empty())
            call.exec.fields.push_back({59, 1, 1});
        call.exec.body = c.section;
        wvpeer::serve_sql(peer, {{"call p(?, ?)", call}});
        dhcon hc = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &hc), WSQL_SUCCESS);
        cons_.push_back(static_cast<wpi_con *>(hc));
        std::string addr = "127.0.0.1:" + std::to_string(peer.port());
        ASSERT_EQ(wpi_login(hc, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        wpi_stmt *st = stmt(static_cast<wpi_con *>(hc));
        ASSERT_EQ(wpi_prepare2(st, "call p(?, ?)"), WSQL_SUCCESS);
        for (uint32_t i = 1; i <= 2; i++)
            wpi_ipd_rec(&st->ipd, i)->direction = 4;
        const size_t n = static_cast<size_t>(c.rows);
        std::vector<int32_t> ints(n, -1);
        std::vector<int64_t> int_ind(n, -9);
        std::vector<char> txts(n * 8, '?');
        for (size_t i = 0; i < n; i++)
            txts[i * 8 + 1] = '\0';
        std::vector<int64_t> txt_ind(n, -9);
        wpi_desc *apd = st->cur_apd;
        ASSERT_EQ(wpi_set_desc_count(apd, 2), 70000);
        ad_rec *a = wpi_ad_rec(apd, 1);
        a->bound = 1;
        a->dtype.concise_type = WSQL_C_SLONG;
        a->data_ptr = ints.data();
        a->dtype.octet_length = 4;
        a->ind_ptr = int_ind.data();
        a->oct_len_ptr = int_ind.data();
        ad_rec *b = wpi_ad_rec(apd, 2);
        b->bound = 1;
        b->dtype.concise_type = WSQL_C_NCHAR;
        b->data_ptr = txts.data();
        b->dtype.octet_length = 8;
        b->ind_ptr = c.text_ind ? txt_ind.data() : nullptr;
        b->oct_len_ptr = c.text_ind ? txt_ind.data() : nullptr;
        apd->array_size = c.rows;
        EXPECT_EQ(wpi_exec(st), c.result);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), c.codes);
        // Rows without a value are marked so, per parameter.
        for (uint32_t k = 1; k <= 2 && c.level >= 12; k++) {
            const ipd_rec *ir = wpi_ipd_rec(&st->ipd, k);
            for (size_t i = 0; i < n && ir->row_nulls != nullptr; i++)
                EXPECT_EQ(ir->row_nulls[i], (k == 1 ? c.int_ind[i] : c.txt_ind[i]) == -1 ? 1 : 0)
                    << "parameter " << k << " row " << i;
        }
        for (size_t i = 0; i < n; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ints[i], c.ints[i]);
            EXPECT_EQ(int_ind[i], c.int_ind[i]);
            EXPECT_EQ(std::string(txts.data() + i * 8), c.txts[i]);
            EXPECT_EQ(txt_ind[i], c.txt_ind[i]);
        }
    }
}

// Execute replies of a plan text (kind 149) and of transaction and
// isolation fields (150, 166), an empty kind-150 body among them.
TEST_F(WpiExec, PlanTextAndSessionFields)
{
    SqlResult plan;
    plan.kind = 149;
    plan.exec.body = cat({le32(9), text("SCAN T(1)")});
    SqlResult trx;
    trx.kind = 150;
    trx.exec.body = {0, 0, 0, 1};
    SqlResult quiet;
    quiet.kind = 150;
    SqlResult iso;
    iso.kind = 166;
    iso.exec.body = {2, 0, 1};
    SqlResult short_iso = iso;
    short_iso.exec.body = {2, 0};
    serve({{"explain select 1", plan},
           {"begin", trx},
           {"noop", quiet},
           {"set isolation", iso},
           {"short isolation", short_iso}});
    con_->msg_chk = 1;
    wpi_stmt *st = stmt();
    ASSERT_EQ(wpi_exec_direct(st, "explain select 1"), WSQL_SUCCESS);
    ASSERT_NE(st->diag.explain, nullptr);
    EXPECT_STREQ(st->diag.explain, "SCAN T(1)");
    EXPECT_EQ(st->diag.func_code, 18);

    con_->trx_pending = 0;
    ASSERT_EQ(wpi_exec_direct(st, "noop"), WSQL_SUCCESS);
    EXPECT_EQ(con_->trx_pending, 0);
    ASSERT_EQ(wpi_exec_direct(st, "begin"), WSQL_SUCCESS);
    EXPECT_EQ(con_->trx_pending, 1);

    con_svr_info *blk = con_->svr;
    ASSERT_NE(blk, nullptr);
    ASSERT_EQ(wpi_exec_direct(st, "set isolation"), WSQL_SUCCESS);
    EXPECT_EQ(blk->key.isolation, 2);
    EXPECT_EQ(blk->key.access_mode, 1);
    // Two bytes where three belong: refused by the check.
    EXPECT_EQ(wpi_exec_direct(st, "short isolation"), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
}

// Next results of a procedure with two result sets: the second opens with
// its own columns, then the server's 111 answers 100 and closes it; once
// the server said so nothing more is sent. A damaged next-result reply is
// WPI_ERR_INVALID_MSG with the check on (disconnected) and off (connection kept).
TEST_F(WpiExec, MoreResults)
{
    SqlResult call = query();
    call.kind = 162;
    serve({{"call two()", call}});
    Reply second = wvpeer::query_reply({col("C", 7, 4)}, {row(level(), "x", std::nullopt)}, 1);
    second.fields.push_back({20, 2, 160});
    second.fields.push_back({34, 1, 1});
    second.reply_code = CMD_MORE_RESULT;
    Reply none;
    none.ret_code = 111;
    for (int check = 1; check >= 0; check--) {
        SCOPED_TRACE(check ? "check on" : "check off");
        con_->msg_chk = static_cast<uint8_t>(check);
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_exec_direct(st, "call two()"), WSQL_SUCCESS);
        EXPECT_EQ(st->cursor_open, 1);
        EXPECT_EQ(st->no_more_results, 0);
        peer_->script_once(CMD_MORE_RESULT, second);
        peer_->script(CMD_MORE_RESULT, none);
        peer_->clear_log();
        ASSERT_EQ(wpi_more_results(st), WSQL_SUCCESS);
        ASSERT_EQ(peer_->requests().size(), 1u);
        EXPECT_EQ(wv::load_le16(peer_->requests()[0].header.data() + 20), 0u);
        EXPECT_EQ(st->diag.cur_func_code, 1);
        EXPECT_EQ(st->cursor_open, 1);
        EXPECT_EQ(st->more_results, 1);
        ASSERT_EQ(st->ird.count, 1);
        EXPECT_STREQ(wpi_ird_rec(&st->ird, 1)->col.name, "C");
        EXPECT_EQ(st->cursor->total_rows, 1);
        EXPECT_EQ(wpi_more_results(st), WSQL_NO_DATA);
        EXPECT_EQ(st->cursor_open, 0);
        EXPECT_EQ(st->no_more_results, 1);
        EXPECT_EQ(wpi_more_results(st), WSQL_NO_DATA);
        EXPECT_EQ(peer_->requests().size(), 2u);

        // A column count one more than the records.
        ASSERT_EQ(wpi_exec_direct(st, "call two()"), WSQL_SUCCESS);
        Reply bad = second;
        bad.fields.push_back({22, 2, 2});
        peer_->script_once(CMD_MORE_RESULT, bad);
        EXPECT_EQ(wpi_more_results(st), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
        if (check) {
            EXPECT_EQ(con_->connected, 0);
            con_ = new_con();
            ASSERT_NE(con_, nullptr);
            serve({{"call two()", call}});
        } else {
            // The reader refuses it: the result before is closed all the
            // same and the connection stays.
            EXPECT_EQ(st->cursor_open, 0);
            EXPECT_EQ(st->ird.count, 0);
            EXPECT_EQ(con_->connected, 1);
        }
    }
}

// Streamed out values are kept for their hand-out: an execute that opens no
// cursor answers 101 (a procedure call 0), and each next result steps to
// the next row of values while there is one.
TEST_F(WpiExec, StreamedOutValuesWaitForTheirHandOut)
{
    for (uint16_t kind : {158, 162}) {
        SCOPED_TRACE(kind);
        SqlResult call;
        call.kind = kind;
        call.params = {col("", 7, 4)};
        call.exec.fields = {{32, 2, 1}};
        call.exec.body = cat({le32(2), {4, 0, 1, 0, 0, 0}, {4, 0, 2, 0, 0, 0}});
        serve({{"call s(?)", call}});
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_prepare2(st, "call s(?)"), WSQL_SUCCESS);
        wpi_ipd_rec(&st->ipd, 1)->direction = 16;
        EXPECT_EQ(wpi_exec(st), kind == 162 ? WSQL_SUCCESS : WSQL_PARAM_DATA_AVAILABLE);
        EXPECT_EQ(st->out_pending, 1);
        EXPECT_EQ(st->out_counter, 2);
        const uint8_t *data = nullptr;
        int32_t len = 0;
        ASSERT_EQ(wpi_get_out_value(st, 1, 0, &data, &len), 0);
        EXPECT_EQ(len, 4);
        if (kind == 162) {
            // A procedure may have result sets still: the server says.
            Reply none;
            none.ret_code = 111;
            peer_->script(CMD_MORE_RESULT, none);
        }
        EXPECT_EQ(wpi_more_results(st), WSQL_PARAM_DATA_AVAILABLE);
        EXPECT_EQ(wpi_more_results(st), kind == 162 ? WSQL_PARAM_DATA_AVAILABLE : WSQL_NO_DATA);
    }
}

// A statement prepared on the client only runs as one prepare-and-execute,
// unless its binding needs the server's description first: a bound output
// parameter, or more parameter records than application records.
TEST_F(WpiExec, RepreparedBeforeTheExecuteWhenTheBindingNeedsIt)
{
    SqlResult call;
    call.kind = 162;
    call.params = {col("", 7, 4)};
    call.exec.fields = {{32, 2, 1}};
    call.exec.body = cat({le32(1), {4, 0, 9, 0, 0, 0}});
    SqlResult plain;
    plain.kind = 162;
    serve({{"call p", call}, {"call q", plain}});
    con_->prepare_opt = 1;
    const int16_t exec_cmd =
        con_->svr->key.svr_version_num > 0x07010280u ? CMD_EXECUTE2 : CMD_EXECUTE;

    wpi_stmt *st = stmt();
    peer_->clear_log();
    ASSERT_EQ(wpi_prepare(st, "call q"), WSQL_SUCCESS);
    EXPECT_EQ(stmt_is_prepared(st), 1);
    EXPECT_TRUE(peer_->requests().empty());
    ASSERT_EQ(wpi_exec(st), WSQL_SUCCESS);
    EXPECT_EQ(sent_codes(), std::vector<int16_t>{CMD_PREPARE_EXEC});

    // The binding of an output parameter, as the application's bind makes
    // it: the direction stays with the record.
    ASSERT_EQ(wpi_prepare(st, "call p"), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_desc_count(&st->ipd, 1), 70000);
    ipd_rec *ir = wpi_ipd_rec(&st->ipd, 1);
    ir->type_follows = 0;
    ir->direction = 4;
    int32_t out = 0;
    int64_t ind = 0;
    ASSERT_EQ(wpi_set_desc_count(st->cur_apd, 1), 70000);
    ad_rec *a = wpi_ad_rec(st->cur_apd, 1);
    a->bound = 1;
    a->dtype.concise_type = WSQL_C_SLONG;
    a->data_ptr = &out;
    a->dtype.octet_length = 4;
    a->ind_ptr = a->oct_len_ptr = &ind;
    peer_->clear_log();
    ASSERT_EQ(wpi_exec(st), WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st).size();
    EXPECT_EQ(sent_codes(), (std::vector<int16_t>{CMD_PREPARE, exec_cmd}));
    EXPECT_EQ(out, 9);
    EXPECT_EQ(stmt_is_prepared(st), 2);

    // The check that parameter description makes: not prepared at all is
    // WPI_ERR_FUNCTION_SEQUENCE; prepared on the client only, prepared on the server now;
    // prepared on the server, nothing to do.
    wpi_stmt *other = stmt();
    EXPECT_EQ(wpi_check_reprepare(other), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, other), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
    ASSERT_EQ(wpi_prepare(other, "call p"), WSQL_SUCCESS);
    peer_->clear_log();
    EXPECT_EQ(wpi_check_reprepare(other), WSQL_SUCCESS);
    EXPECT_EQ(sent_codes(), std::vector<int16_t>{CMD_PREPARE});
    EXPECT_EQ(other->ipd.count, 1);
    EXPECT_EQ(stmt_is_prepared(other), 2);
    EXPECT_EQ(wpi_check_reprepare(other), WSQL_SUCCESS);
    EXPECT_EQ(sent_codes().size(), 1u);

    // A parameter record the application did not bind.
    ASSERT_EQ(wpi_prepare(st, "call q"), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_desc_count(st->cur_apd, 0), 70000);
    ASSERT_EQ(wpi_set_desc_count(&st->ipd, 1), 70000);
    peer_->clear_log();
    wpi_exec(st);
    ASSERT_FALSE(sent_codes().empty());
    EXPECT_EQ(sent_codes()[0], CMD_PREPARE);
}

// Under read-write separation: a query on the standby that the standby
// refuses is moved to the primary, prepared there first; a session change
// the standby refused waits in the queue and is replayed before the next
// request instead of failing it.
TEST_F(WpiExec, ReadWriteSwitchAndQueuedReplay)
{
    SqlResult schema;
    schema.kind = 153;
    schema.exec.body = {2, 0, 0, 0, 'S', '2'};
    std::map<std::string, SqlResult> on_primary = {
        {"select a, b from t", query()}, {"update t set a = 1", dml(2)}, {"set schema S2", schema}};
    auto on_standby = on_primary;
    on_standby["select a, b from t"].fail_code = -2106;
    on_standby["select a, b from t"].fail_times = 100;
    on_standby["set schema S2"].fail_code = -2106;
    on_standby["set schema S2"].fail_times = 1;
    wvpeer::Peer *primary = nullptr, *standby = nullptr;
    wpi_con *con = rw_pair(&primary, &standby, on_primary, on_standby);
    ASSERT_NE(con, nullptr);
    auto codes_of = [](const wvpeer::Peer &p) {
        std::vector<int16_t> out;
        for (const auto &r : p.requests())
            out.push_back(r.code);
        return out;
    };
    const int16_t exec_cmd =
        con->svr->key.svr_version_num > 0x07010280u ? CMD_EXECUTE2 : CMD_EXECUTE;
    wpi_stmt *st = stmt(con);
    __atomic_store_n(&con->svr_selector, 1, __ATOMIC_RELEASE);
    ASSERT_EQ(wpi_prepare2(st, "select a, b from t"), WSQL_SUCCESS);
    primary->clear_log();
    standby->clear_log();
    ASSERT_EQ(wpi_exec(st), WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st).size();
    EXPECT_EQ(codes_of(*standby), std::vector<int16_t>{exec_cmd});
    auto on_p = codes_of(*primary);
    ASSERT_GE(on_p.size(), 2u);
    EXPECT_EQ(on_p[on_p.size() - 2], CMD_PREPARE);
    EXPECT_EQ(on_p.back(), exec_cmd);
    EXPECT_EQ(st->cursor_open, 1);
    EXPECT_EQ(st->prepared_primary, 1);
    ASSERT_EQ(wpi_close_cursor_inner(st), WSQL_SUCCESS);

    __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
    ASSERT_EQ(wpi_exec_direct(st, "set schema S2"), WSQL_SUCCESS);
    EXPECT_EQ(con->n_sync, 1);
    EXPECT_STRNE(con->standby_svr->key.schema, "S2");
    standby->clear_log();
    ASSERT_EQ(wpi_exec_direct(st, "update t set a = 1"), WSQL_SUCCESS)
        << codes(WSQL_HANDLE_STMT, st).size();
    EXPECT_EQ(con->n_sync, 0);
    EXPECT_STREQ(con->standby_svr->key.schema, "S2");
    auto on_s = codes_of(*standby);
    EXPECT_NE(std::find(on_s.begin(), on_s.end(), CMD_PREPARE), on_s.end());
}

// A session change that the other server refuses again when it is replayed
// is not dropped in silence: the request that found it queued reports the
// pair as apart (WPI_ERR_RW_INCONSISTENT) and is not sent; the task is gone, so the next
// request goes through.
TEST_F(WpiExec, ReplayRefusedAgainIsReported)
{
    SqlResult schema;
    schema.kind = 153;
    schema.exec.body = {2, 0, 0, 0, 'S', '2'};
    std::map<std::string, SqlResult> on_primary = {{"update t set a = 1", dml(2)},
                                                   {"set schema S2", schema}};
    auto on_standby = on_primary;
    on_standby["set schema S2"].fail_code = -2106;
    on_standby["set schema S2"].fail_times = 2;
    wvpeer::Peer *primary = nullptr, *standby = nullptr;
    wpi_con *con = rw_pair(&primary, &standby, on_primary, on_standby);
    ASSERT_NE(con, nullptr);
    wpi_stmt *st = stmt(con);
    __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
    ASSERT_EQ(wpi_exec_direct(st, "set schema S2"), WSQL_SUCCESS);
    EXPECT_EQ(con->n_sync, 1);
    primary->clear_log();
    EXPECT_EQ(wpi_exec_direct(st, "update t set a = 1"), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_RW_INCONSISTENT});
    EXPECT_EQ(con->n_sync, 0);
    EXPECT_STRNE(con->standby_svr->key.schema, "S2");
    for (const auto &r : primary->requests()) // the replay's own statement only
        EXPECT_TRUE(r.code == CMD_STMT_ALLOCATE || r.code == CMD_STMT_FREE) << r.code;
    EXPECT_EQ(wpi_exec_direct(st, "update t set a = 1"), WSQL_SUCCESS)
        << codes(WSQL_HANDLE_STMT, st).size();
}

// The plan request carries the parameter count and descriptions and goes to
// the primary; the release of temporary LOB data goes under the plan's
// generation, and a request under another generation is refused unsent.
TEST_F(WpiExec, PlanRequestAndLobDataRelease)
{
    SqlResult ins;
    ins.kind = 158;
    ins.params = {col("", 12, 0x7FFFFFFF), col("", 7, 4)};
    serve({{"insert into b values (?, ?)", ins}});
    peer_->script(CMD_BUILD_PLAN, Reply{});
    peer_->script(CMD_FREE_LOB_DATA, Reply{});
    wpi_stmt *st = stmt();
    ASSERT_EQ(wpi_prepare2(st, "insert into b values (?, ?)"), WSQL_SUCCESS);
    peer_->clear_log();
    int32_t server = -1;
    uint64_t generation = 0;
    ASSERT_EQ(wpi_generate_pln(st, &server, &generation), WSQL_SUCCESS);
    EXPECT_EQ(server, 0);
    EXPECT_EQ(generation, con_->generation);
    auto reqs = peer_->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].code, CMD_BUILD_PLAN);
    EXPECT_EQ(wv::load_le16(reqs[0].header.data() + 20), 2u);
    const Bytes descs = {0, 12, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0,
                         0, 7,  0, 0, 0, 4,    0,    0,    0,    0, 0, 0, 0};
    EXPECT_EQ(reqs[0].body, descs);

    peer_->clear_log();
    EXPECT_EQ(wpi_clear_svr_blob(st, server, generation), WSQL_SUCCESS);
    reqs = peer_->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].code, CMD_FREE_LOB_DATA);
    EXPECT_TRUE(reqs[0].body.empty());
    // A stamp that is not the connection's (0 would mean "stamp it now").
    EXPECT_EQ(wpi_clear_svr_blob(st, server, generation + 1), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_SWITCHED});
    EXPECT_EQ(peer_->requests().size(), 1u);
}

// Replies whose body length is one more or one less than their body, over
// the reply forms (prepare, query rows, out values at level 18, a next
// result): the round trip's check refuses each, and so does the
// reader with the check off. The replies are the reply fuzz target's seeds,
// read in the context their first two bytes give.
TEST_F(WpiExec, BodyLengthOffByOne)
{
    const uint16_t levels[] = {8, 9, 12, 18};
    const int16_t cmds[] = {CMD_PREPARE, CMD_PREPARE, CMD_EXECUTE2, CMD_FETCH};
    for (const char *seed : {"prepare_cols", "direct_query", "dml_out_l18", "more_query"}) {
        std::string path =
            std::string(wvtest::source_dir()) + "/fuzz/corpus/wpi_exec_reply/" + seed;
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        Bytes in;
        int ch;
        while ((ch = fgetc(f)) != EOF)
            in.push_back(static_cast<uint8_t>(ch));
        fclose(f);
        ASSERT_GT(in.size(), 2u + MSG_HDR_LEN);
        const uint8_t ctx = in[0], outs = in[1] & 3;
        const bool more = (in[1] & 4) != 0;
        const uint32_t mode = ctx & 3;
        const int16_t cmd = more ? static_cast<int16_t>(CMD_MORE_RESULT) : cmds[mode];
        for (int delta : {0, 1, -1}) {
            for (int check = 1; check >= 0; check--) {
                SCOPED_TRACE(std::string(seed) + " length " + std::to_string(delta) +
                             (check ? " check" : " reader"));
                Bytes rep(in.begin() + 2, in.end());
                wv::store_le32(rep.data() + MSG_HDR_LEN_FIELD,
                               static_cast<uint32_t>(rep.size() - MSG_HDR_LEN + delta));
                wpi_stmt *st = stmt();
                con_->msg_version = levels[(ctx >> 3) & 3];
                st->svr_stmt_byte = (ctx >> 2) & 1;
                if (outs != 0) {
                    ASSERT_EQ(wpi_set_desc_count(&st->ipd, outs), 70000);
                    for (uint32_t i = 1; i <= outs; i++)
                        wpi_ipd_rec(&st->ipd, i)->direction = 4;
                }
                msgbuf *buf = wpi_alloc_con_msgbuf(con_);
                ASSERT_NE(buf, nullptr);
                msgbuf_set_stmt(buf, st);
                buf->svr_sel = 0;
                if (mode == 1)
                    buf->send_inline[PREP_REQ_DIRECT] = 1;
                buf->reply = rep.data();
                buf->reply_len = static_cast<uint32_t>(rep.size());
                int32_t r;
                if (check) {
                    r = wpi_msg_validate(cmd, buf, con_);
                    EXPECT_EQ(r, delta == 0 ? 70000 : WPI_ERR_INVALID_MSG);
                } else {
                    int32_t scratch = 0;
                    uint32_t rows = 0;
                    if (more)
                        r = wpi_resp_more_result(st, buf);
                    else if (mode == 0)
                        r = wpi_resp_prepare_low(st, buf, &scratch);
                    else if (mode == 3)
                        r = wpi_resp_fetch(st, 0, buf, &rows);
                    else
                        r = wpi_resp_exec_low(st, buf, &scratch);
                    if (delta != 0) {
                        EXPECT_EQ(r, -1);
                        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st),
                                  std::vector<int32_t>{WPI_ERR_INVALID_MSG});
                    }
                }
                buf->reply = nullptr;
                buf->reply_len = 0;
                wpi_release_con_msgbuf(con_, buf);
                wpi_free_stmt(st);
            }
        }
    }
}

// An input-output cursor parameter bound to a second statement handle: the
// request carries that statement's id, and the returned cursor becomes the
// second statement's result set (opened by its next-result request). A
// cursor value for a parameter not bound as a result set is WPI_ERR_PARAM_TYPE_MISMATCH.
TEST_F(WpiExec, CursorParameterOpensTheBoundStatement)
{
    for (bool rset : {true, false}) {
        SCOPED_TRACE(rset ? "result-set parameter" : "integer parameter");
        SqlResult call;
        call.kind = 162;
        call.params = {col("", 120, 8)};
        call.exec.fields = {{32, 2, 1}};
        call.exec.body = cat({le32(1), {4, 0, 1, 2, 3, 4}});
        serve({{"call c(?)", call}});
        wpi_stmt *st = stmt();
        wpi_stmt *target = stmt();
        ASSERT_EQ(wpi_prepare2(st, "call c(?)"), WSQL_SUCCESS);
        ipd_rec *ir = wpi_ipd_rec(&st->ipd, 1);
        ASSERT_EQ(ir->dtype_fields.concise_type, 119);
        ir->direction = 2;
        if (!rset)
            ir->dtype_fields.concise_type = 7;
        void *handle = target;
        int64_t ind = 0;
        ASSERT_EQ(wpi_set_desc_count(st->cur_apd, 1), 70000);
        ad_rec *a = wpi_ad_rec(st->cur_apd, 1);
        a->bound = 1;
        a->dtype.concise_type = WSQL_C_RSET;
        a->data_ptr = &handle;
        a->dtype.octet_length = sizeof handle;
        a->ind_ptr = &ind;
        Reply rs = wvpeer::query_reply({col("R", 7, 4)}, {row(level(), "x", std::nullopt)}, 1);
        rs.fields.push_back({20, 2, 160});
        rs.reply_code = CMD_MORE_RESULT;
        peer_->script(CMD_MORE_RESULT, rs);
        peer_->clear_log();
        int16_t r = wpi_exec(st);
        const auto reqs = peer_->requests();
        ASSERT_GE(reqs.size(), 1u);
        const Bytes &body = reqs[0].body;
        ASSERT_EQ(body.size(), 13u + 6u);
        EXPECT_EQ(wv::load_le16(body.data() + 13), 4u);
        EXPECT_EQ(static_cast<int32_t>(wv::load_le32(body.data() + 15)), target->svr_stmt_id[0]);
        if (!rset) {
            EXPECT_EQ(r, WSQL_ERROR);
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, st),
                      std::vector<int32_t>{WPI_ERR_PARAM_TYPE_MISMATCH});
            EXPECT_EQ(target->cursor_open, 0);
            continue;
        }
        ASSERT_EQ(r, WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st).size();
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[1].code, CMD_MORE_RESULT);
        EXPECT_EQ(wv::load_le16(reqs[1].header.data() + 20), 1u);
        EXPECT_EQ(static_cast<int32_t>(wv::load_le32(reqs[1].header.data())),
                  target->svr_stmt_id[0]);
        EXPECT_EQ(ind, 8);
        EXPECT_EQ(target->cursor_open, 1);
        ASSERT_EQ(target->ird.count, 1);
        EXPECT_STREQ(wpi_ird_rec(&target->ird, 1)->col.name, "R");
    }
}

// The catalog calls' execute-direct goes to the primary whatever server the
// connection would choose; the plain one follows the connection's choice.
TEST_F(WpiExec, CatalogExecuteDirectGoesToThePrimary)
{
    std::map<std::string, SqlResult> results = {{"select a, b from t", query()}};
    wvpeer::Peer *primary = nullptr, *standby = nullptr;
    wpi_con *con = rw_pair(&primary, &standby, results, results);
    ASSERT_NE(con, nullptr);
    wpi_stmt *st = stmt(con);
    for (bool catalog : {true, false}) {
        SCOPED_TRACE(catalog ? "catalog" : "plain");
        __atomic_store_n(&con->svr_selector, 1, __ATOMIC_RELEASE);
        primary->clear_log();
        standby->clear_log();
        ASSERT_EQ(catalog ? wpi_exec_direct_catalog(st, "select a, b from t")
                          : wpi_exec_direct(st, "select a, b from t"),
                  WSQL_SUCCESS);
        EXPECT_EQ(primary->requests().size(), catalog ? 1u : 0u);
        EXPECT_EQ(standby->requests().size(), catalog ? 0u : 1u);
        EXPECT_EQ(st->catalog_call, 0);
        EXPECT_EQ(wpi_close_cursor_inner(st), WSQL_SUCCESS);
    }
    EXPECT_EQ(wpi_exec_direct_catalog(st, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});
}

} // namespace
} // namespace execute_test
