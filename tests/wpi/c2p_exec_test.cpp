// The rewrite of constants into parameters, the client-side marker count and
// the quote replacement as the exec road uses them, seen in the peer's log.
#include <string.h>

#include "base/codec.h"
#include "stmt_fixture.h"
#include "wpi/stmt/c2p.h"
#include "wpi/stmt/c2p_stmt.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_stmt.h"
#include "wv_peer_stmt.h"

namespace c2p_exec_test
{
namespace
{

using wpistmt::codes;
using wvpeer::SqlResult;

SqlResult dml(int64_t count)
{
    SqlResult d;
    d.kind = 158;
    d.exec.fields = {{24, 8, count}};
    return d;
}

// One value of a command-91 body: its description and its bytes.
struct Val {
    uint32_t type;
    std::vector<uint8_t> data;
};

Val int_val(int32_t v)
{
    std::vector<uint8_t> b(4);
    wv::store_le32(b.data(), static_cast<uint32_t>(v));
    return {7, b};
}

Val text_val(const std::string &s)
{
    return {2, std::vector<uint8_t>(s.begin(), s.end())};
}

class WpiC2pExec : public wpistmt::StmtTest
{
  protected:
    void serve(std::map<std::string, SqlResult> r) { wvpeer::serve_sql(*peer_, std::move(r)); }
    wpi_stmt *stmt()
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(h);
    }
    std::vector<wvpeer::Request> sent() const { return peer_->requests(); }
    std::vector<int16_t> sent_codes() const
    {
        std::vector<int16_t> out;
        for (const auto &r : peer_->requests())
            out.push_back(r.code);
        return out;
    }
};

// The text, the descriptions and the values of a command-91 body, read back
// through the bounds-checked reader.
struct C2pBody {
    std::string sql;
    std::vector<Val> vals;
};

bool read_body(const wvpeer::Request &r, uint32_t n, C2pBody *out)
{
    const uint8_t *z = static_cast<const uint8_t *>(memchr(r.body.data(), 0, r.body.size()));
    if (z == nullptr)
        return false;
    out->sql.assign(reinterpret_cast<const char *>(r.body.data()),
                    static_cast<size_t>(z - r.body.data()));
    wv::ByteReader rd(z + 1, r.body.size() - out->sql.size() - 1);
    std::vector<uint32_t> types(n);
    for (uint32_t i = 0; i < n; i++) {
        uint8_t dir = rd.u8();
        types[i] = rd.u32le();
        rd.u32le(); // length
        rd.u32le(); // scale
        if (!rd.ok() || dir != 0)
            return false;
    }
    for (uint32_t i = 0; i < n; i++) {
        uint16_t len = rd.u16le();
        const uint8_t *p = rd.bytes(len);
        if (p == nullptr)
            return false;
        out->vals.push_back({types[i], std::vector<uint8_t>(p, p + len)});
    }
    return rd.ok() && rd.at_end();
}

// The switch on: statements with constants go as command 91 with their
// values; those the rewrite leaves alone go as they stand.
TEST_F(WpiC2pExec, RewrittenStatementsCarryTheirValues)
{
    serve({{"SELECT * FROM t WHERE a = ? AND b = ?", dml(0)},
           {"UPDATE t SET a = ?", dml(1)},
           {"UPDATE t SET a = b - ?", dml(1)},
           {"SELECT * FROM t WHERE 1 = 1 AND c = ?", dml(0)},
           {"SELECT TOP 5 * FROM t", dml(0)},
           {"WITH x AS (SELECT 1) SELECT * FROM x", dml(0)},
           {"update t set a = 1", dml(1)}});
    con_->c2p_value54 = 1;
    wpi_stmt *st = stmt();
    struct Case {
        const char *sql;
        int16_t code;     // the one request sent
        std::string sent; // its text
        std::vector<Val> vals;
    };
    const Case cases[] = {
        {"SELECT * FROM t WHERE a = 10 AND b = 'x'",
         CMD_PREPARE_EXEC,
         "SELECT * FROM t WHERE a = ? AND b = ?",
         {int_val(10), text_val("x")}},
        {"UPDATE t SET a = -5", CMD_PREPARE_EXEC, "UPDATE t SET a = ?", {int_val(-5)}},
        {"UPDATE t SET a = b - 5", CMD_PREPARE_EXEC, "UPDATE t SET a = b - ?", {int_val(5)}},
        {"SELECT * FROM t WHERE 1 = 1 AND c = 2",
         CMD_PREPARE_EXEC,
         "SELECT * FROM t WHERE 1 = 1 AND c = ?",
         {int_val(2)}},
        {"SELECT TOP 5 * FROM t", CMD_PREPARE, "SELECT TOP 5 * FROM t", {}},
        {"WITH x AS (SELECT 1) SELECT * FROM x",
         CMD_PREPARE,
         "WITH x AS (SELECT 1) SELECT * FROM x",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        peer_->clear_log();
        EXPECT_EQ(wpi_exec_direct(st, c.sql), WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st).size();
        auto reqs = sent();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].code, c.code);
        C2pBody b;
        if (c.code == CMD_PREPARE_EXEC) {
            EXPECT_EQ(wv::load_le16(reqs[0].header.data() + 21), c.vals.size());
            EXPECT_EQ(wv::load_le64(reqs[0].header.data() + 24), 1u);
            ASSERT_TRUE(read_body(reqs[0], static_cast<uint32_t>(c.vals.size()), &b));
            EXPECT_EQ(b.sql, c.sent);
            ASSERT_EQ(b.vals.size(), c.vals.size());
            for (size_t i = 0; i < c.vals.size(); i++) {
                EXPECT_EQ(b.vals[i].type, c.vals[i].type) << i;
                EXPECT_EQ(b.vals[i].data, c.vals[i].data) << i;
            }
        } else {
            EXPECT_EQ(reqs[0].header[PREP_REQ_DIRECT], 1);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(reqs[0].body.data())), c.sent);
        }
    }
    // The catalog calls and a session without the switch never rewrite.
    for (bool catalog : {true, false}) {
        con_->c2p_value54 = catalog ? 1 : 0;
        peer_->clear_log();
        EXPECT_EQ(catalog ? wpi_exec_direct_catalog(st, "update t set a = 1")
                          : wpi_exec_direct(st, "update t set a = 1"),
                  WSQL_SUCCESS);
        EXPECT_EQ(sent_codes(), std::vector<int16_t>{CMD_PREPARE});
    }
}

// A rewritten text the server refuses: one statement goes again as it
// stands; several do not, since the first ones may have run. Busy answers
// are retried like any execute.
TEST_F(WpiC2pExec, RefusedRewriteAndRetry)
{
    SqlResult busy = dml(1);
    busy.fail_code = -3934;
    busy.fail_times = 2;
    serve({{"update t set a = 1", dml(1)}, {"UPDATE b SET a = ?", busy}});
    con_->c2p_value54 = 1;
    wpi_stmt *st = stmt();
    struct Case {
        const char *sql;
        std::vector<int16_t> sent;
        int16_t result;
        std::vector<int32_t> recs;
    };
    const Case cases[] = {
        {"update t set a = 1", {CMD_PREPARE_EXEC, CMD_PREPARE}, WSQL_SUCCESS, {}},
        {"update t set a = 1; update u set b = 2", {CMD_PREPARE_EXEC}, WSQL_ERROR, {-2106}},
        {"UPDATE b SET a = 7",
         {CMD_PREPARE_EXEC, CMD_PREPARE_EXEC, CMD_PREPARE_EXEC},
         WSQL_SUCCESS,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        peer_->clear_log();
        EXPECT_EQ(wpi_exec_direct(st, c.sql), c.result);
        EXPECT_EQ(sent_codes(), c.sent);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), c.recs);
    }
}

// 65,535 values still go as command 91; one more needs command 93, which a
// server below protocol level 14 does not take.
TEST_F(WpiC2pExec, WideValueCounts)
{
    wpi_stmt *st = stmt();
    for (uint32_t n : {65535u, 65536u}) {
        SCOPED_TRACE(n);
        std::string sql = "INSERT INTO t VALUES (";
        for (uint32_t i = 0; i < n; i++)
            sql += i == 0 ? "1" : ",1";
        sql += ")";
        ASSERT_EQ(wpi_stmt_c2p(st, true), 0);
        ASSERT_EQ(wpi_gen_c2p_sql(st->c2p, sql.c_str()), kC2pDone);
        ASSERT_EQ(st->c2p->n_vals, n);
        msgbuf *buf = wpi_alloc_con_msgbuf(con_);
        ASSERT_NE(buf, nullptr);
        const uint16_t level = con_->msg_version;
        for (uint16_t lv : {uint16_t(13), uint16_t(14)}) {
            con_->msg_version = lv;
            wpi_diag_clear(&st->diag);
            int32_t r = wpi_req_exec_c2p(st, buf);
            const uint8_t *h = buf->send_inline;
            if (n == 65535) {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(wv::load_le16(h + 4), CMD_PREPARE_EXEC);
                EXPECT_EQ(wv::load_le16(h + 21), 65535);
            } else if (lv < 14) {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_SVR_VERSION});
            } else {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(wv::load_le16(h + 4), CMD_PREPARE_EXEC32);
                EXPECT_EQ(wv::load_le32(h + 21), n);
                EXPECT_EQ(wv::load_le32(h + 25), 1u);
                EXPECT_EQ(wv::load_le64(h + 37), static_cast<uint64_t>(INT64_MAX));
            }
        }
        con_->msg_version = level;
        wpi_release_con_msgbuf(con_, buf);
    }
}

// Quote replacement on the statement: the text sent has double-quoted text
// as string literals, in prepare and execute-direct alike.
TEST_F(WpiC2pExec, QuoteReplacementChangesTheTextSent)
{
    serve({{"SELECT 'it''s', 'a''b' FROM t", dml(0)}, {"SELECT 'x\"y' FROM t", dml(0)}});
    wpi_stmt *st = stmt();
    st->quote_replace = 1;
    struct Case {
        const char *sql, *sent;
    };
    const Case cases[] = {
        {"SELECT \"it's\", 'a''b' FROM t", "SELECT 'it''s', 'a''b' FROM t"},
        {"SELECT \"x\"\"y\" FROM t", "SELECT 'x\"y' FROM t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        for (bool direct : {true, false}) {
            peer_->clear_log();
            EXPECT_EQ(direct ? wpi_exec_direct(st, c.sql) : wpi_prepare2(st, c.sql), WSQL_SUCCESS);
            auto reqs = sent();
            ASSERT_EQ(reqs.size(), 1u);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(reqs[0].body.data())), c.sent);
        }
    }
    // A text the lexer refuses is refused before anything is sent.
    peer_->clear_log();
    EXPECT_EQ(wpi_exec_direct(st, "SELECT \"open FROM t"), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_LEXICAL});
    EXPECT_TRUE(sent().empty());
}

// The deferred prepare's count: markers, names and the statement kind with
// nothing sent; a statement with counted parameters asks the server for
// their types before its execute.
TEST_F(WpiC2pExec, DeferredPrepareCountsMarkers)
{
    serve({{"select ? from dual", dml(0)}});
    con_->prepare_opt = 1;
    wpi_stmt *st = stmt();
    struct Case {
        const char *sql;
        uint16_t count;
        std::vector<std::string> names;
        uint16_t kind;
    };
    const Case cases[] = {
        {"select ? from dual", 1, {""}, 1},
        {"begin insert into t values (:a, :b, :a); end;", 2, {"a", "b"}, 0},
        {"insert into t values (:a, :b, :a)", 3, {"a", "b", "a"}, 2},
        {"update t set a = ? where b = :x", 2, {"", "x"}, 4},
        {"delete from t", 0, {}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        peer_->clear_log();
        ASSERT_EQ(wpi_prepare(st, c.sql), WSQL_SUCCESS);
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(stmt_is_prepared(st), 1);
        ASSERT_EQ(st->ipd.count, c.count);
        for (uint16_t i = 1; i <= c.count; i++) {
            ipd_rec *r = wpi_ipd_rec(&st->ipd, i);
            EXPECT_EQ(r->described, 1);
            EXPECT_EQ(std::string(r->col.name), c.names[i - 1]);
        }
        if (c.count != 0) {
            EXPECT_EQ(st->diag.func_code, c.kind);
        }
    }
    // A counted marker goes in the type its binding gives: the execute is
    // one prepare-and-execute.
    ASSERT_EQ(wpi_prepare(st, "select ? from dual"), WSQL_SUCCESS);
    int32_t v = 7;
    int64_t ind = 4;
    ASSERT_EQ(wpi_bind_param(st, 1, WSQL_PARAM_INPUT, WSQL_C_SLONG, 7, 4, 0, &v, 4, &ind),
              WSQL_SUCCESS);
    peer_->clear_log();
    wpi_exec(st);
    EXPECT_EQ(sent_codes(), std::vector<int16_t>{CMD_PREPARE_EXEC});
}

} // namespace
} // namespace c2p_exec_test
