// Cursor names through the peer (on both servers of a read-write pair, one
// of them refusing), the parameter count and description, the two batch
// calls, and the field-encryption bit array.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/codec.h"
#include "stmt_fixture.h"
#include "wpi/stmt/cursor_name.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_conv.h"
#include "wv/wpi_desc.h"
#include "wv/wv_codepage.h"
#include "wv_peer_stmt.h"

namespace cursor_name_test
{
namespace
{

using wpistmt::codes;
using wvpeer::Bytes;
using wvpeer::DescRec;
using wvpeer::Reply;
using wvpeer::SqlResult;

class WpiCursorName : public wpistmt::StmtTest
{
  protected:
    wpi_stmt *stmt(wpi_con *con = nullptr)
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con != nullptr ? con : con_, &h), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(h);
    }
    // The names the cursor-name requests carried, in order.
    static std::vector<std::string> names_sent(const wvpeer::Peer &p)
    {
        std::vector<std::string> out;
        for (const auto &r : p.requests())
            if (r.code == CMD_CURSOR_SET_NAME)
                out.emplace_back(reinterpret_cast<const char *>(r.body.data()));
        return out;
    }
    // A connection logged in to a read-write pair of peers.
    wpi_con *rw_pair(wvpeer::Peer **primary_out, wvpeer::Peer **standby_out)
    {
        return login_rw_pair(primary_out, standby_out,
                             {CMD_STMT_ALLOCATE, CMD_STMT_FREE, CMD_CURSOR_SET_NAME});
    }
};

struct NameCase {
    std::string name;
    int16_t length;
    int16_t rc;
    int32_t code; // the record of a refusal
};

TEST_F(WpiCursorName, SetTable)
{
    peer_->script(CMD_CURSOR_SET_NAME, Reply{});
    con_->local_code = PG_UTF8;
    wpi_stmt *st = stmt();
    const std::string n128(128, 'n');
    const std::vector<NameCase> cases = {
        {"C1", WSQL_NTS, 0, 0},
        {"C1", WSQL_NTS, -1, WPI_ERR_CURSOR_NAME_EXISTS},
        {"c1", WSQL_NTS, -1, WPI_ERR_CURSOR_NAME_EXISTS},
        {"C", WSQL_NTS, 0, 0},
        {"C12", WSQL_NTS, 0, 0},
        {"C12xyz", 2, 0, 0}, // "C1" again, which is no longer the current name
        {n128, WSQL_NTS, 0, 0},
        {n128 + "n", WSQL_NTS, -1, WPI_ERR_INVALID_PARAMETER},
        {n128 + "n", 129, -1, WPI_ERR_INVALID_PARAMETER},
        {"", WSQL_NTS, -1, WPI_ERR_CURSOR_NAME_EXISTS},
        {"x", -5, -1, WPI_ERR_INVALID_PARAMETER},
        {std::string("a\0b", 3), 3, -1, WPI_ERR_INVALID_PARAMETER}, // a NUL cannot be quoted
        {"ab\xc3", WSQL_NTS, -1, WPI_ERR_INVALID_PARAMETER},        // ends inside a character
        {"caf\xc3\xa9 cursor", WSQL_NTS, 0, 0},                     // any whole characters
        {"c1 OR 1=1", WSQL_NTS, 0, 0},                              // taken: quoted where used
    };
    std::string current;
    std::vector<std::string> sent;
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + " " + std::to_string(c.length));
        peer_->clear_log();
        EXPECT_EQ(wpi_set_cursor_name(st, c.name.data(), c.length), c.rc);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st),
                  c.code == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.code});
        if (c.rc == 0) {
            current = c.length == WSQL_NTS ? c.name : c.name.substr(0, c.length);
            // The request carries the name in the server's code page.
            const bool ascii = std::all_of(current.begin(), current.end(),
                                           [](char ch) { return (ch & 0x80) == 0; });
            EXPECT_EQ(names_sent(*peer_).size(), 1u);
            if (ascii) {
                EXPECT_EQ(names_sent(*peer_), std::vector<std::string>{current});
            }
        } else {
            EXPECT_TRUE(names_sent(*peer_).empty());
        }
        EXPECT_EQ(std::string(st->cursor_name[0]), current);
    }
    EXPECT_EQ(wpi_set_cursor_name(st, nullptr, WSQL_NTS), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});

    // The server's refusal is the call's, and the old name stays.
    Reply no;
    no.ret_code = -2106;
    peer_->script_once(CMD_CURSOR_SET_NAME, no);
    EXPECT_EQ(wpi_set_cursor_name(st, "other", WSQL_NTS), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{-2106});
    EXPECT_EQ(std::string(st->cursor_name[0]), current);
    EXPECT_EQ(wpi_set_cursor_name(nullptr, "x", WSQL_NTS), WSQL_INVALID_HANDLE);
}

TEST_F(WpiCursorName, GetTable)
{
    peer_->script(CMD_CURSOR_SET_NAME, Reply{});
    wpi_stmt *st = stmt();
    ASSERT_EQ(wpi_set_cursor_name(st, "ABCDEFGHIJ", WSQL_NTS), WSQL_SUCCESS);
    struct Case {
        int16_t buf_len;
        int16_t rc;
        std::string text;
    };
    const std::vector<Case> cases = {
        {11, 0, "ABCDEFGHIJ"}, {10, 1, "ABCDEFGHI"}, {2, 1, "A"}, {1, 1, ""},
        {0, 1, "?"}, // nothing written
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buf_len);
        char buf[16] = "?";
        int16_t len = -1;
        EXPECT_EQ(wpi_get_cursor_name(st, buf, c.buf_len, &len), c.rc);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st),
                  c.rc == 1 ? std::vector<int32_t>{70004} : std::vector<int32_t>{});
        EXPECT_STREQ(buf, c.text.c_str());
        EXPECT_EQ(len, 10);
    }
    char buf[4];
    EXPECT_EQ(wpi_get_cursor_name(st, nullptr, 4, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});
    EXPECT_EQ(wpi_get_cursor_name(st, buf, -1, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});

    // A fresh statement answers its default name.
    wpi_stmt *fresh = stmt();
    char name[32];
    ASSERT_EQ(wpi_get_cursor_name(fresh, name, sizeof name, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(std::string(name), "WV7CUR" + std::to_string(fresh->svr_stmt_id[0]));
}

// Under read-write separation both servers hear the name; the other one's
// refusal marks the statement out of step without failing the call.
TEST_F(WpiCursorName, ReadWritePair)
{
    wvpeer::Peer *primary = nullptr, *standby = nullptr;
    wpi_con *con = rw_pair(&primary, &standby);
    ASSERT_NE(con, nullptr);
    wpi_stmt *st = stmt(con);
    ASSERT_GE(st->svr_stmt_id[1], 0);
    struct Case {
        const char *name;
        bool standby_refuses;
        int16_t rc;
        uint8_t out_of_sync;
    };
    const Case cases[] = {
        {"CUR_A", true, 0, 1},
        {"CUR_B", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        primary->clear_log();
        standby->clear_log();
        if (c.standby_refuses) {
            Reply no;
            no.ret_code = -2106;
            no.fields = {{MSG_HDR_SVR_MODE, 2, 2}};
            standby->script_once(CMD_CURSOR_SET_NAME, no);
        }
        EXPECT_EQ(wpi_set_cursor_name(st, c.name, WSQL_NTS), c.rc);
        EXPECT_TRUE(codes(WSQL_HANDLE_STMT, st).empty());
        EXPECT_EQ(st->out_of_sync, c.out_of_sync);
        EXPECT_EQ(names_sent(*primary), std::vector<std::string>{c.name});
        EXPECT_EQ(names_sent(*standby), std::vector<std::string>{c.name});
        // Each server hears of the statement by its own id.
        for (auto [p, sel] : {std::pair{primary, 0}, std::pair{standby, 1}}) {
            for (const auto &r : p->requests())
                if (r.code == CMD_CURSOR_SET_NAME) {
                    EXPECT_EQ(static_cast<int32_t>(wv::load_le32(r.header.data())),
                              st->svr_stmt_id[sel]);
                }
        }
        EXPECT_STREQ(st->cursor_name[0], c.name);
        EXPECT_STREQ(st->cursor_name[1], c.name);
    }
    // The copy on the other server counts as the current name too.
    strcpy(st->cursor_name[1], "SECOND");
    EXPECT_EQ(wpi_set_cursor_name(st, "second", WSQL_NTS), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CURSOR_NAME_EXISTS});
}

// While a request's server is unchosen, the requests of a statement whose
// cursor the application named go to the primary, whatever server the
// connection's selector names; a statement of the default name follows the
// selector.
TEST_F(WpiCursorName, NamedCursorStaysOnThePrimary)
{
    wvpeer::Peer *primary = nullptr, *standby = nullptr;
    wpi_con *con =
        login_rw_pair(&primary, &standby, {CMD_STMT_ALLOCATE, CMD_STMT_FREE, CMD_CURSOR_SET_NAME},
                      [](wvpeer::Peer &p, int mode) {
                          Reply plan;
                          plan.reply_code = CMD_EXPLAIN;
                          plan.fields = {{MSG_HDR_SVR_MODE, 2, mode}, {20, 2, 149}};
                          plan.body = {4, 0, 0, 0, 'S', 'C', 'A', 'N'};
                          p.script(CMD_EXPLAIN, plan);
                          p.handle(CMD_EXPLAIN, [](wvpeer::ReplyCtx &c) {
                              msgbuf_write(c.out, c.script.body.data(),
                                           static_cast<uint32_t>(c.script.body.size()));
                          });
                      });
    ASSERT_NE(con, nullptr);
    wpi_stmt *named = stmt(con);
    wpi_stmt *plain = stmt(con);
    ASSERT_EQ(wpi_set_cursor_name(named, "MINE", WSQL_NTS), WSQL_SUCCESS);
    __atomic_store_n(&con->svr_selector, 1, __ATOMIC_RELEASE);
    auto explains = [](const wvpeer::Peer &p) {
        size_t n = 0;
        for (const auto &r : p.requests())
            n += r.code == CMD_EXPLAIN ? 1 : 0;
        return n;
    };
    struct Case {
        const char *what;
        wpi_stmt *st;
        size_t on_primary;
    };
    for (const Case &c : {Case{"named", named, 1}, Case{"default name", plain, 0}}) {
        SCOPED_TRACE(c.what);
        primary->clear_log();
        standby->clear_log();
        EXPECT_EQ(wpi_get_explain(c.st), WSQL_SUCCESS);
        EXPECT_EQ(explains(*primary), c.on_primary);
        EXPECT_EQ(explains(*standby), 1 - c.on_primary);
    }
}

TEST_F(WpiCursorName, ParameterDescription)
{
    SqlResult ins;
    ins.kind = 154;
    DescRec ts;
    ts.type = 16; // TIMESTAMP with 6 digits
    ts.prec = 26;
    ts.scale = 6;
    ts.attr = 1; // nullable
    DescRec dec;
    dec.type = 9;
    dec.prec = 10;
    dec.scale = 2;
    DescRec vc;
    vc.type = 2;
    vc.prec = 30;
    ins.params = {ts, dec, vc};
    wvpeer::serve_sql(*peer_, {{"insert into t values(?, ?, ?)", ins}});
    wpi_stmt *st = stmt();
    int16_t n = -1;
    EXPECT_EQ(wpi_number_params(st, &n), WSQL_SUCCESS);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(wpi_prepare2(st, "insert into t values(?, ?, ?)"), WSQL_SUCCESS);
    EXPECT_EQ(wpi_number_params(st, &n), WSQL_SUCCESS);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(wpi_number_params(st, nullptr), WSQL_SUCCESS);

    struct Case {
        uint16_t no;
        int16_t type;
        uint64_t size;
        int16_t digits;
    };
    const desc_type &t1 = wpi_ipd_rec(&st->ipd, 1)->dtype_fields;
    const Case cases[] = {
        {1, 16, static_cast<uint64_t>(t1.length), 6}, // fractional seconds: the precision
        {2, 9, 10, 2},                                // DEC: precision and scale
        {3, 2, 30, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.no);
        int16_t type = 0, digits = -1, nullable = -1;
        uint64_t size = 0;
        EXPECT_EQ(wpi_desc_param(st, c.no, &type, &size, &digits, &nullable), WSQL_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(nullable, wpi_ipd_rec(&st->ipd, c.no)->col.nullable);
    }
    EXPECT_EQ(wpi_desc_param(st, 1, nullptr, nullptr, nullptr, nullptr), WSQL_SUCCESS);
    for (uint16_t bad : {0, 4}) {
        EXPECT_EQ(wpi_desc_param(st, bad, nullptr, nullptr, nullptr, nullptr), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_DESC_INDEX});
    }
    // A statement not prepared at all cannot be described.
    wpi_stmt *fresh = stmt();
    EXPECT_EQ(wpi_desc_param(fresh, 1, nullptr, nullptr, nullptr, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, fresh), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
}

TEST_F(WpiCursorName, BatchCallsAreNotProvided)
{
    wpi_stmt *st = stmt();
    EXPECT_EQ(wpi_exec_add_batch(st), WSQL_ERROR);
    EXPECT_EQ(wpi_exec_batch(st), WSQL_ERROR);
    EXPECT_EQ(wpi_exec_batch(nullptr), WSQL_ERROR);
    EXPECT_TRUE(codes(WSQL_HANDLE_STMT, st).empty());
}

// The added-batch state an application hands in is set to its empty form.
TEST(WpiAddBatch, InitSetsTheEmptyState)
{
    auto s = std::make_unique<add_batch_info>();
    memset(s.get(), 0x5A, sizeof *s);
    wpi_init_add_batch_info(s.get());
    EXPECT_EQ(s->first, -1);
    EXPECT_EQ(s->value, 0u);
    EXPECT_EQ(s->counters[0] | s->counters[1] | s->counters[2], 0u);
    EXPECT_EQ(std::count(s->area, s->area + sizeof s->area, 0), static_cast<long>(sizeof s->area));
    wpi_init_add_batch_info(nullptr);
}

TEST_F(WpiCursorName, FieldEncryptionBits)
{
    wpi_stmt *st = stmt();
    // Off: nothing is kept and nothing reads as marked.
    con_->fe_mode = 0;
    EXPECT_EQ(wpi_stmt_init_fe_flag(st, 40), 70000);
    EXPECT_EQ(wpi_stmt_set_fe_flag(st, 3), 0);
    for (int32_t i : {0, 3, 40, 1000})
        EXPECT_EQ(wpi_stmt_get_fe_flag(st, i), 0) << i;
    EXPECT_EQ(st->fe_bits, nullptr);

    con_->fe_mode = 1;
    ASSERT_EQ(wpi_stmt_init_fe_flag(st, 20), 70000);
    EXPECT_EQ(st->fe_bits_len, 3);
    for (int32_t i : {0, 9, 20, 23, 24, -1})
        wpi_stmt_set_fe_flag(st, i);
    for (int32_t i = 0; i < 30; i++)
        EXPECT_EQ(wpi_stmt_get_fe_flag(st, i), i == 0 || i == 9 || i == 20 || i == 23 ? 1 : 0) << i;
    EXPECT_EQ(wpi_stmt_get_fe_flag(st, -5), 0);
    // A smaller range clears the array in place; a larger one makes a new one.
    uint8_t *was = st->fe_bits;
    ASSERT_EQ(wpi_stmt_init_fe_flag(st, 7), 70000);
    EXPECT_EQ(st->fe_bits, was);
    EXPECT_EQ(wpi_stmt_get_fe_flag(st, 9), 0);
    ASSERT_EQ(wpi_stmt_init_fe_flag(st, 100), 70000);
    EXPECT_EQ(st->fe_bits_len, 13);
    wpi_stmt_set_fe_flag(st, 100);
    EXPECT_EQ(wpi_stmt_get_fe_flag(st, 100), 1);
    EXPECT_EQ(wpi_reset_fe_flag(st), 0);
    EXPECT_EQ(wpi_stmt_get_fe_flag(st, 100), 0);
    EXPECT_EQ(wpi_stmt_get_stmtid(st, 0), st->svr_stmt_id[0]);
    EXPECT_EQ(wpi_stmt_get_stmtid(st, 1), -1);
    con_->fe_mode = 0;
}

// The same marks through the exported calls a host program makes with a
// statement handle: each checks its handle first, a null one, another
// kind's and a statement its connection's logout cleared answering -2, and
// none touches the statement's records.
TEST_F(WpiCursorName, ExportedFieldEncryptionCalls)
{
    wpi_stmt *st = stmt();
    dhstmt h = st;
    con_->fe_mode = 1;
    wpi_stmt_add_err(st, WPI_ERR_GENERAL);
    st->svr_stmt_id[0] = 17;
    struct Call {
        const char *name;
        std::function<int32_t(dhstmt)> call;
        int32_t want;
    };
    const std::vector<Call> calls = {
        {"init", [](dhstmt s) { return wpi_stmt_init_fe_flag(s, 20); }, 70000},
        {"set", [](dhstmt s) { return wpi_stmt_set_fe_flag(s, 9); }, 0},
        {"get marked", [](dhstmt s) { return wpi_stmt_get_fe_flag(s, 9); }, 1},
        {"get clear", [](dhstmt s) { return wpi_stmt_get_fe_flag(s, 8); }, 0},
        {"statement id", [](dhstmt s) { return wpi_stmt_get_stmtid(s, 0); }, 17},
        {"other server's id", [](dhstmt s) { return wpi_stmt_get_stmtid(s, 1); }, -1},
        {"reset", [](dhstmt s) { return wpi_reset_fe_flag(s); }, 0},
        {"get after reset", [](dhstmt s) { return wpi_stmt_get_fe_flag(s, 9); }, 0},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(h), c.want);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_GENERAL});
        EXPECT_EQ(c.call(nullptr), WSQL_INVALID_HANDLE);
        EXPECT_EQ(c.call(con_), WSQL_INVALID_HANDLE);
        st->usable = 0;
        EXPECT_EQ(c.call(h), WSQL_INVALID_HANDLE);
        st->usable = 1;
    }
    con_->fe_mode = 0;
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

} // namespace
} // namespace cursor_name_test
