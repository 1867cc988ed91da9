// Prepare: the request, the descriptor records of the reply, refusals and
// damaged replies, and the deferred prepare that sends nothing.
#include <string.h>

#include <iterator>

#include "base/codec.h"
#include "stmt_fixture.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/wpi_stmt.h"
#include "wv_peer_stmt.h"

namespace prepare_test
{
namespace
{

using wpistmt::codes;
using wvpeer::DescRec;
using wvpeer::SqlResult;

// Defaults give a plain record of type 2, precision 10, scale 0 and no flags.
DescRec rec(uint32_t type = 2, uint32_t prec = 10, uint32_t scale = 0, uint16_t flags = 0)
{
    DescRec r;
    r.type = type;
    r.prec = prec;
    r.scale = scale;
    r.flags = flags;
    return r;
}

// Kind 160 is used here for texts that return columns and 158 for those that do not.
SqlResult result(uint16_t kind, std::vector<DescRec> params = {}, std::vector<DescRec> cols = {})
{
    SqlResult r;
    r.kind = kind;
    r.params = std::move(params);
    r.cols = std::move(cols);
    return r;
}

class WpiPrepare : public wpistmt::StmtTest
{
  protected:
    // Maps each SQL text to the reply the peer sends when that text is prepared.
    void serve(std::map<std::string, SqlResult> r) { wvpeer::serve_sql(*peer_, std::move(r)); }
    // A failed allocation is reported through EXPECT, but the (possibly null) handle is still
    // returned.
    wpi_stmt *stmt()
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(h);
    }
    // Filters the peer's log by command code, keeping arrival order.
    std::vector<wvpeer::Request> of(int16_t code) const
    {
        std::vector<wvpeer::Request> out;
        for (const auto &r : peer_->requests())
            if (r.code == code)
                out.push_back(r);
        return out;
    }
};

TEST_F(WpiPrepare, RequestCarriesTheTextAndTheStatementSettings)
{
    serve({{"select 1", result(160, {}, {rec()})}});
    wpi_stmt *st = stmt();
    // Clearing the log leaves the prepare as the only CMD_PREPARE request to count.
    peer_->clear_log(); // the login's own query
    ASSERT_EQ(wpi_prepare2(st, "select 1"), WSQL_SUCCESS);
    auto reqs = of(CMD_PREPARE);
    ASSERT_EQ(reqs.size(), 1u);
    const auto &h = reqs[0].header;
    // The first four header bytes hold, little-endian, the statement id obtained from server 0.
    EXPECT_EQ(static_cast<int32_t>(wv::load_le32(h.data())), st->svr_stmt_id[0]);
    EXPECT_EQ(h[PREP_REQ_DIRECT], 0);
    EXPECT_EQ(h[PREP_REQ_AUTOCOMMIT], 0);
    EXPECT_EQ(h[PREP_REQ_FWD_ONLY], 1);
    EXPECT_EQ(wv::load_le64(h.data() + PREP_REQ_MAX_ROWS), static_cast<uint64_t>(INT64_MAX));
    EXPECT_EQ(h[PREP_REQ_STMT_FLAG], st->svr_stmt_byte);
    // The peer asked for the session id in prepares (login byte 63).
    if (con_->svr->key.prepare_sid != 0) {
        EXPECT_EQ(wv::load_le64(h.data() + PREP_REQ_SESSION_ID), 77u);
    }
    std::string body(reqs[0].body.begin(), reqs[0].body.end());
    // The body holds the text plus its terminating NUL: 9 bytes for the 8 characters.
    EXPECT_EQ(body, std::string("select 1", 9));
    EXPECT_EQ(stmt_is_prepared(st), 2);
    // func_code follows the reply kind: 1 here for kind 160, and 3 further down for kind 158.
    EXPECT_EQ(st->diag.func_code, 1);
}

// What a column record leaves in the row descriptor.
TEST_F(WpiPrepare, ColumnRecords)
{
    struct Case {
        const char *what;
        DescRec desc;
        int32_t type, length, scale, char_length;
        int16_t nullable;
        const char *name;
    };
    // Scale 0x00140000 carries the character length in its high word (0x14 = 20) and the scale in
    // its low word (0).
    DescRec chars = rec(1, 40, 0x00140000u);
    chars.name = "C1";
    // With no high word, the scale stays 8 and the character length falls back to the precision,
    // 30; the label replaces the name.
    DescRec prec_len = rec(1, 30, 8);
    prec_len.name = "C2";
    prec_len.label = "LABEL2";
    // Flag 0x200 together with a key marks an encrypted column; without field encryption it reads
    // as type 18 with length 32767 and keeps its name.
    DescRec fe = rec(2, 50, 0, 0x200);
    fe.fe_key = 7;
    fe.fe_text = "key";
    fe.name = "SECRET";
    // Type 54 with no flags reads as nullable 0, unlike the other flag-free records, which read 1;
    // flag 0x8 gives nullable 2.
    DescRec unknown_null = rec(54, 0, 0, 0);
    DescRec null_unknown = rec(7, 4, 0, 0x8);
    DescRec dec = rec(9, 12, 3);
    const Case cases[] = {
        {"char length in the high word", chars, 1, 40, 0, 20, 1, "C1"},
        {"char length from the precision", prec_len, 1, 30, 8, 30, 1, "LABEL2"},
        {"encrypted column without field encryption", fe, 18, 32767, 0, 0, 1, "SECRET"},
        {"unknown type", unknown_null, 54, 0, 0, 0, 0, ""},
        {"nullability unknown", null_unknown, 7, 4, 0, 0, 2, ""},
        {"scale of a number", dec, 9, 12, 3, 0, 1, ""},
    };
    std::map<std::string, SqlResult> results;
    // Each case's description doubles as the SQL text the peer recognises.
    for (const Case &c : cases)
        results[c.what] = result(160, {}, {c.desc});
    serve(results);
    wpi_stmt *st = stmt();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(wpi_prepare2(st, c.what), WSQL_SUCCESS);
        ASSERT_EQ(st->ird.count, 1);
        const ird_rec *r = wpi_ird_rec(&st->ird, 1);
        EXPECT_EQ(r->col.dtype.type, c.type);
        EXPECT_EQ(r->col.dtype.length, c.length);
        EXPECT_EQ(r->col.dtype.scale, c.scale);
        EXPECT_EQ(r->col.dtype.char_length, c.char_length);
        EXPECT_EQ(r->col.nullable, c.nullable);
        EXPECT_STREQ(r->col.name, c.name);
        EXPECT_EQ(r->updatable, 2);
    }
}

TEST_F(WpiPrepare, ParametersColumnsAndIds)
{
    DescRec p1 = rec(7, 4, 0);
    // Flag 0x2 with table and column ids attaches lob info to the parameter record.
    DescRec p2 = rec(2, 20, 0, 0x2);
    p2.table_id = 1001;
    p2.col_id = 3;
    // Flags 0x3 set both auto_incr and lob info on the column; name3 and name4 land in the table
    // and schema names.
    DescRec c1 = rec(8, 8, 0, 0x3);
    c1.name = "ID";
    c1.type_name = "BIGINT";
    c1.name3 = "T";
    c1.name4 = "S";
    c1.table_id = 1001;
    c1.col_id = 1;
    DescRec c2 = rec(2, 30, 0);
    c2.name = "V";
    serve({{"select id, v from t where a = ? and b = ?", result(160, {p1, p2}, {c1, c2})},
           {"update t set a = 1", result(158, {}, {})}});
    wpi_stmt *st = stmt();
    ASSERT_EQ(wpi_prepare(st, "select id, v from t where a = ? and b = ?"), WSQL_SUCCESS);
    ASSERT_EQ(st->ipd.count, 2);
    EXPECT_EQ(wpi_ipd_rec(&st->ipd, 1)->col.dtype.type, 7);
    EXPECT_EQ(wpi_ipd_rec(&st->ipd, 1)->described, 1);
    const ipd_rec *q = wpi_ipd_rec(&st->ipd, 2);
    ASSERT_NE(q->lob, nullptr);
    EXPECT_EQ(q->lob->table_id, 1001u);
    EXPECT_EQ(q->lob->col_id, 3);
    ASSERT_EQ(st->ird.count, 2);
    const ird_rec *r = wpi_ird_rec(&st->ird, 1);
    EXPECT_STREQ(r->col.base_name, "ID");
    EXPECT_STREQ(r->col.type_name, "BIGINT");
    EXPECT_STREQ(r->col.table_name, "T");
    EXPECT_STREQ(r->col.schema_name, "S");
    EXPECT_EQ(r->auto_incr, 1);
    ASSERT_NE(r->lob, nullptr);
    EXPECT_EQ(r->lob->col_id, 1);
    EXPECT_STREQ(wpi_ird_rec(&st->ird, 2)->col.name, "V");

    // An update leaves both descriptors empty.
    ASSERT_EQ(wpi_prepare2(st, "update t set a = 1"), WSQL_SUCCESS);
    EXPECT_EQ(st->ipd.count, 0);
    EXPECT_EQ(st->ird.count, 0);
    EXPECT_EQ(st->diag.func_code, 3);
}

TEST_F(WpiPrepare, ReturnCodesAndRefusals)
{
    struct Case {
        const char *sql;
        SqlResult res;
        int16_t result;
        std::vector<int32_t> recs;
    };
    // Codes 121 and 102 differ as in the simple replies: 121 stays plain success with no record,
    // while 102 adds a record and returns SUCCESS_WITH_INFO.
    SqlResult warn121 = result(158);
    warn121.prepare.ret_code = 121;
    SqlResult warn102 = result(158);
    warn102.prepare.ret_code = 102;
    SqlResult refused = result(158);
    // A BLOB holding an object, with a plain type description after it.
    SqlResult object = result(160, {}, {rec(12, 1, 5)});
    object.prepare.body = {7, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    refused.prepare.ret_code = -2111;
    const Case cases[] = {
        {"warning 121", warn121, WSQL_SUCCESS, {}},
        {"warning 102", warn102, WSQL_SUCCESS_WITH_INFO, {102}},
        {"refused", refused, WSQL_ERROR, {-2111}},
        {"boolean column", result(160, {}, {rec(13, 1, 0)}), WSQL_ERROR, {WPI_ERR_BOOLEAN_TYPE}},
        {"unknown column type",
         result(160, {}, {rec(99, 1, 0)}),
         WSQL_ERROR,
         {WPI_ERR_UNKNOWN_TYPE}},
        {"unknown parameter type",
         result(158, {rec(4, 1, 0)}, {}),
         WSQL_ERROR,
         {WPI_ERR_UNKNOWN_TYPE}},
        {"object column", object, WSQL_ERROR, {WPI_ERR_UNKNOWN_TYPE}},
        {"unknown text", SqlResult{}, WSQL_ERROR, {-2106}},
    };
    std::map<std::string, SqlResult> results;
    // "unknown text" is left unserved, so the peer refuses it with -2106.
    for (const Case &c : cases)
        if (strcmp(c.sql, "unknown text") != 0)
            results[c.sql] = c.res;
    serve(results);
    wpi_stmt *st = stmt();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        // Even with the message check on, every refusal in this table leaves the connection up.
        con_->msg_chk = 1;
        EXPECT_EQ(wpi_prepare2(st, c.sql), c.result);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), c.recs);
        // A statement counts as prepared (2) only when the result is non-negative.
        EXPECT_EQ(stmt_is_prepared(st), c.result >= 0 ? 2 : 0);
        EXPECT_EQ(con_->connected, 1);
    }
}

// A damaged prepare reply: with the check on the connection is dropped; with
// it off the reader refuses it alone, stores nothing and keeps the connection.
TEST_F(WpiPrepare, DamagedReplies)
{
    struct Case {
        const char *sql;
        SqlResult res;
    };
    DescRec long_name = rec(2, 10, 0);
    // One byte longer than the 128 a name may hold.
    long_name.name = std::string(129, 'N');
    DescRec past_end = rec(2, 10, 0);
    past_end.name = "AB";
    // The record claims a 100-byte name but writes only "AB", so the reader runs past the end.
    past_end.name_len = 100;
    DescRec good = rec(2, 10, 0);
    good.name = "OK";
    SqlResult deep = result(160, {}, {rec(117, 1, 0)});
    // After the outer type-117 column come 66 nested type-117 elements, each 6 bytes followed by
    // 20 zero bytes.
    for (int i = 0; i < 66; i++) {
        uint8_t t[] = {0x75, 0, 0, 0, 0, 0};
        deep.prepare.body.insert(deep.prepare.body.end(), t, t + 6);
        deep.prepare.body.insert(deep.prepare.body.end(), 20, 0);
    }
    // The innermost element is a plain type: only the nesting is wrong.
    deep.prepare.body.insert(deep.prepare.body.end(), {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Case cases[] = {
        {"name of 129 bytes", result(160, {}, {good, long_name})},
        {"second record past the end", result(160, {}, {good, past_end})},
        {"parameter count past the end", result(158, {good}, {})},
        {"nesting 65", deep},
    };
    std::map<std::string, SqlResult> results;
    for (const Case &c : cases)
        results[c.sql] = c.res;
    // One more parameter than the records written.
    results["parameter count past the end"].prepare.fields = {{PREP_RSP_PARAMS, 2, 2}};
    serve(results);
    // chk 0 runs with the message check off and 1 with it on.
    for (int chk = 0; chk < 2; chk++) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.sql) + (chk ? " check on" : " check off"));
            // A new connection per case, because with the check on each damaged reply drops the
            // connection.
            wpi_con *con = new_con();
            ASSERT_NE(con, nullptr);
            con->msg_chk = static_cast<uint8_t>(chk);
            dhstmt h = nullptr;
            ASSERT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
            wpi_stmt *st = static_cast<wpi_stmt *>(h);
            EXPECT_EQ(wpi_prepare2(st, c.sql), WSQL_ERROR);
            if (chk == 0) {
                EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
                EXPECT_EQ(st->ird.count, 0);
                EXPECT_EQ(st->ipd.count, 0);
                EXPECT_EQ(con->connected, 1);
            } else {
                EXPECT_EQ(con->connected, 0);
            }
            EXPECT_EQ(stmt_is_prepared(st), 0);
        }
    }
}

TEST_F(WpiPrepare, DeferredPrepareSendsNothing)
{
    serve({{"select 1 from dual", result(160, {}, {rec()})},
           {"select ? from dual", result(160, {rec()}, {rec()})}});
    wpi_stmt *st = stmt();
    // With prepare_opt set, a text the client can lex is prepared locally and no request is sent;
    // stmt_is_prepared then reads 1 instead of 2.
    con_->prepare_opt = 1;
    size_t before = sent(CMD_PREPARE);
    ASSERT_EQ(wpi_prepare(st, "select 1 from dual"), WSQL_SUCCESS);
    EXPECT_EQ(sent(CMD_PREPARE), before);
    EXPECT_EQ(stmt_is_prepared(st), 1);
    // Markers the client counts defer as well; a text it cannot lex goes to
    // the server, as does every prepare2.
    ASSERT_EQ(wpi_prepare(st, "select ? from dual"), WSQL_SUCCESS);
    EXPECT_EQ(sent(CMD_PREPARE), before);
    EXPECT_EQ(stmt_is_prepared(st), 1);
    EXPECT_EQ(st->ipd.count, 1);
    // The text cannot be lexed, so it is sent; the peer does not know it and refuses it with
    // -2106.
    EXPECT_EQ(wpi_prepare(st, "select :? from dual"), WSQL_ERROR); // the server's -2106
    EXPECT_EQ(sent(CMD_PREPARE), before + 1);
    ASSERT_EQ(wpi_prepare2(st, "select 1 from dual"), WSQL_SUCCESS);
    EXPECT_EQ(sent(CMD_PREPARE), before + 2);
    con_->prepare_opt = 0;
    ASSERT_EQ(wpi_prepare(st, "select 1 from dual"), WSQL_SUCCESS);
    EXPECT_EQ(sent(CMD_PREPARE), before + 3);

    // Argument checks: a null text adds WPI_ERR_INVALID_PARAMETER, a null statement returns
    // WSQL_INVALID_HANDLE, and an open cursor adds WPI_ERR_CURSOR_STATE.
    EXPECT_EQ(wpi_prepare(st, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});
    EXPECT_EQ(wpi_prepare(nullptr, "x"), WSQL_INVALID_HANDLE);
    st->cursor_open = 1;
    EXPECT_EQ(wpi_prepare(st, "select 1 from dual"), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
    // Closing the cursor again keeps teardown from meeting an open cursor.
    st->cursor_open = 0;
}

// A statement that ran and whose change the standby refused (-710) is
// prepared again on the primary of a read-write pair; that reply names only
// a statement kind without descriptors. In every other state the
// descriptor walk decides.
TEST_F(WpiPrepare, RerunAfterTheStandbyRefusedOnlyTakesKindsWithoutDescriptors)
{
    struct Reply {
        const char *name;
        uint16_t kind;
        // The header claims this many parameter records, but the body writes none, so any
        // descriptor walk runs out of data.
        uint16_t params; // records claimed, none written
        std::vector<uint8_t> body;
    };
    // A little-endian 4-byte length followed by that many 'x' bytes; text(10, 5) claims 10 but
    // holds only 5.
    auto text = [](uint32_t len, size_t bytes) {
        std::vector<uint8_t> b(4 + bytes, 'x');
        wv::store_le32(b.data(), len);
        return b;
    };
    const Reply replies[] = {
        {"commit kind, no records", 147, 0, {}},
        {"commit kind claiming records", 147, 3, {}},
        {"set-format kind", 254, 0, {}},
        {"schema text of 5", 153, 0, text(5, 5)},
        {"schema text of 129", 153, 0, text(129, 129)},
        {"schema text past the end", 153, 0, text(10, 5)},
        {"schema kind without text", 153, 0, {}},
        {"query without columns", 160, 0, {}},
    };
    struct State {
        const char *name;
        uint8_t rw_active;
        uint8_t executed;
        int32_t first;             // code of the first record, 0: none
        std::vector<int32_t> want; // per reply
    };
    const int32_t ok = WPI_CODE_OK, bad = WPI_ERR_INVALID_MSG;
    // Only "refused rerun" (pair active, statement executed, first record -710) takes the
    // kind-only path: claimed records are ignored, a schema text of 5 passes, and 129 bytes, a
    // missing or short text and a query kind are all refused. Every other state walks the
    // descriptors, so only the commit kind claiming records fails.
    const State states[] = {
        {"refused rerun", 1, 1, -710, {ok, ok, ok, ok, bad, bad, bad, bad}},
        {"no pair", 0, 1, -710, {ok, bad, ok, ok, ok, ok, ok, ok}},
        {"never ran", 1, 0, -710, {ok, bad, ok, ok, ok, ok, ok, ok}},
        {"other first record", 1, 1, -711, {ok, bad, ok, ok, ok, ok, ok, ok}},
        {"no record", 1, 1, 0, {ok, bad, ok, ok, ok, ok, ok, ok}},
    };
    wpi_stmt *st = stmt();
    msgbuf *buf = wpi_alloc_con_msgbuf(con_);
    ASSERT_NE(buf, nullptr);
    // Binding the buffer to the statement lets the validator see its executed flag and its diag
    // records.
    msgbuf_set_stmt(buf, st);
    const uint8_t rw = con_->rw_active;
    for (const State &s : states) {
        con_->rw_active = s.rw_active;
        st->executed = s.executed;
        wpi_diag_clear(&st->diag);
        if (s.first != 0)
            wpi_diag_add_rec(&st->diag, s.first, 0, 0, nullptr, 1, 1);
        for (size_t i = 0; i < std::size(replies); i++) {
            const Reply &r = replies[i];
            SCOPED_TRACE(std::string(s.name) + ": " + r.name);
            // A zeroed header with the body length, kind and parameter count stored at their
            // offsets, followed by the body.
            std::vector<uint8_t> rep(MSG_HDR_LEN, 0);
            rep.insert(rep.end(), r.body.begin(), r.body.end());
            wv::store_le32(rep.data() + MSG_HDR_LEN_FIELD, static_cast<uint32_t>(r.body.size()));
            wv::store_le16(rep.data() + PREP_RSP_KIND, r.kind);
            wv::store_le16(rep.data() + PREP_RSP_PARAMS, r.params);
            // The buffer borrows this local vector, so it must be detached before release, as done
            // at the end.
            buf->reply = rep.data();
            buf->reply_len = static_cast<uint32_t>(rep.size());
            EXPECT_EQ(wpi_msg_validate(CMD_PREPARE, buf, con_), s.want[i]);
        }
    }
    // Restores the connection, statement and buffer so the fixture's teardown sees them as they
    // were.
    con_->rw_active = rw;
    st->executed = 0;
    wpi_diag_clear(&st->diag);
    buf->reply = nullptr;
    buf->reply_len = 0;
    wpi_release_con_msgbuf(con_, buf);
}

} // namespace
} // namespace prepare_test
