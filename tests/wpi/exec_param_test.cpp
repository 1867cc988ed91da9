// Parameters of an execute as the peer reads them: LOB locator handles as
// values, a statement prepared on the client only sent as one
// prepare-and-execute, a parameter array cut near the message limit, the
// add-batch builder, and what an execute reply below protocol level 9 and an
// error reply still carry.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/codec.h"
#include "stmt_fixture.h"
#include "wpi/core/desc.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/put_data.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_desc.h"
#include "wv/wpi_mem_track.h"
#include "wv/wpi_diag.h"
#include "wv/wvrd.h"
#include "wv_peer_dae.h"
#include "wv_peer_stmt.h"

namespace exec_param_test
{
namespace
{

using wpistmt::codes;
using wvpeer::Bytes;
using wvpeer::DescRec;
using wvpeer::ParamRows;
using wvpeer::SqlResult;

constexpr int16_t kSqlBlob = 12;
constexpr int16_t kSqlClob = 19;
constexpr int16_t kSqlInt = 7;
constexpr int16_t kSqlVarchar = 2;
constexpr int16_t kSqlVarbinary = 18;

// The row-id layout the tests give the connection: 4 bits of the first
// part, 48 of the row number.
constexpr uint16_t kEpBits = 4, kRealBits = 48, kMaxFirst = 15;
constexpr uint32_t kMaxSecond = 0xFFF;

DescRec param(uint32_t type, uint32_t prec)
{
    DescRec r;
    r.type = type;
    r.prec = prec;
    return r;
}

SqlResult dml(uint16_t kind = 158, int64_t count = 1)
{
    SqlResult d;
    d.kind = kind;
    d.exec.fields = {{24, 8, count}};
    return d;
}

Bytes le(uint64_t v, int width)
{
    Bytes b;
    for (int i = 0; i < width; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

class ExecParam : public wpistmt::StmtTest
{
  protected:
    wpi_stmt *stmt()
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(h);
    }
    std::vector<int16_t> sent_codes() const
    {
        std::vector<int16_t> out;
        for (const auto &r : peer_->requests())
            out.push_back(r.code);
        return out;
    }
    // The execute requests the peer saw, decoded at the connection's level.
    std::vector<ParamRows> sent_rows() const
    {
        std::vector<ParamRows> out;
        for (const auto &r : peer_->requests()) {
            ParamRows p;
            std::string why;
            if (r.code == CMD_EXECUTE || r.code == CMD_EXECUTE2 || r.code == CMD_PREPARE_EXEC) {
                EXPECT_TRUE(wvpeer::decode_param_rows(r, &p, &why, con_->msg_version)) << why;
                out.push_back(std::move(p));
            }
        }
        return out;
    }
    void rowid_layout()
    {
        con_->epno_bits = kEpBits;
        con_->real_bits = kRealBits;
        con_->max_hpno = static_cast<int32_t>(kMaxSecond);
        con_->max_epno = kMaxFirst;
    }
};

// ---- LOB locator handles as parameter values --------------------------------------

struct Locator {
    uint8_t kind = 2;
    uint64_t lob_id = 0x1122334455667788ull;
    int64_t lob_len = 1000;
    Bytes inrow;
    uint16_t page_file = 3, page_group = 4;
    uint32_t page_no = 0x01020304;
    uint32_t table_id = 1001;
    int16_t col_id = 2;
    wvrd rowid = {1, 0x234, 5};
};

// The 12-byte row id: the i16, i32 and 48-bit parts, big-endian.
void rowid_bin(const wvrd &rd, uint8_t *bin)
{
    const uint64_t parts[3] = {static_cast<uint16_t>(rd.first), static_cast<uint32_t>(rd.second),
                               static_cast<uint64_t>(rd.row)};
    const int widths[3] = {2, 4, 6};
    for (int k = 0, at = 0; k < 3; at += widths[k], k++)
        for (int i = 0; i < widths[k]; i++)
            bin[at + i] = static_cast<uint8_t>(parts[k] >> (8 * (widths[k] - 1 - i)));
}

// The form the peer must find, written from the layout of the parameter
// row: kind, LOB id, length, page address, table, column, row id, 64-bit
// length, in-row bytes.
Bytes expected_form(const Locator &l, uint16_t level)
{
    Bytes f{l.kind};
    auto add = [&f](const Bytes &b) { f.insert(f.end(), b.begin(), b.end()); };
    add(le(l.lob_id, 8));
    add(le(l.kind == 1 ? l.inrow.size() : 0xFFFFFFFFu, 4));
    add(le(l.page_file, 2));
    add(le(l.page_group, 2));
    add(le(l.page_no, 4));
    add(le(l.table_id, 4));
    add(le(static_cast<uint16_t>(l.col_id), 2));
    uint8_t bin[12];
    rowid_bin(l.rowid, bin);
    if (level < 9) {
        int64_t old = 0;
        EXPECT_EQ(wvrd_bin_to_old_rowid(kEpBits, kRealBits, kMaxSecond, kMaxFirst, bin, &old), 0);
        add(le(static_cast<uint64_t>(old), 8));
    } else {
        f.insert(f.end(), bin, bin + 12);
    }
    add(le(l.kind == 4 ? UINT64_MAX : 0, 8));
    add(l.inrow);
    return f;
}

// A locator of the connection holding the LOB l describes, as a fetch into
// a locator leaves it.
void fill(dhloblctr h, const Locator &l, int32_t type)
{
    auto *lob = static_cast<wpi_lob *>(h);
    lob->bound = 1;
    lob->svr_sel = 0;
    lob->dtype.type = type;
    lob->dtype.length = INT32_MAX;
    wpi_lob_info &i = lob->info;
    i.null_flag = 0;
    i.kind = l.kind;
    i.lob_id = l.lob_id;
    i.lob_len = l.kind == 1 ? static_cast<int64_t>(l.inrow.size()) : l.lob_len;
    if (!l.inrow.empty())
        memcpy(i.inrow, l.inrow.data(), l.inrow.size());
    i.inrow_len = static_cast<uint32_t>(l.inrow.size());
    i.page_file = l.page_file;
    i.page_group = l.page_group;
    i.page_no = l.page_no;
    i.table_id = l.table_id;
    i.col_id = l.col_id;
    rowid_bin(l.rowid, i.rowid);
    i.decoded = 1;
}

TEST_F(ExecParam, LobLocatorHandlesAsValues)
{
    SqlResult blob_ins = dml();
    blob_ins.params = {param(12, INT32_MAX)};
    SqlResult clob_ins = dml();
    clob_ins.params = {param(19, INT32_MAX)};
    SqlResult text_ins = dml();
    text_ins.params = {param(2, 100)};
    wvpeer::serve_sql(*peer_, {{"insert into b values (?)", blob_ins},
                               {"insert into c values (?)", clob_ins},
                               {"insert into v values (?)", text_ins}});
    rowid_layout();
    const uint32_t version = con_->svr->key.svr_version_num;
    const uint16_t level = con_->msg_version;

    enum class Want { Form, Empty, Zero, Null, Refused };
    struct Case {
        const char *name;
        const char *sql;
        int16_t sql_type; // as bound
        int32_t lob_type; // the locator's LOB
        Locator l;
        bool bound = true;
        bool null = false;
        uint16_t level = 12;
        uint32_t version = 0; // 0: the login's
        bool not_a_handle = false;
        Want want = Want::Form;
        int32_t code = 0;
    };
    Locator inrow;
    inrow.kind = 1;
    inrow.inrow = {'h', 'e', 'l', 'l', 'o'};
    Locator newer;
    newer.kind = 4;
    Locator no_old_form;
    no_old_form.rowid = {16, 1, 5}; // a first part beyond the old form's 4 bits
    const Case cases[] = {
        {"out of row", "insert into b values (?)", kSqlBlob, 12, Locator{}},
        {"in row", "insert into c values (?)", kSqlClob, 19, inrow},
        {"newer out of row", "insert into b values (?)", kSqlBlob, 12, newer},
        {"old form below level 9", "insert into b values (?)", kSqlBlob, 12, Locator{}, true, false,
         8},
        {"in row below level 9", "insert into c values (?)", kSqlClob, 19, inrow, true, false, 8},
        {"no LOB yet", "insert into b values (?)", kSqlBlob, 12, Locator{}, false, false, 12, 0,
         false, Want::Empty},
        {"no LOB yet, older server", "insert into b values (?)", kSqlBlob, 12, Locator{}, false,
         false, 12, 0x07010500u, false, Want::Zero},
        {"NULL LOB", "insert into b values (?)", kSqlBlob, 12, Locator{}, true, true, 12, 0, false,
         Want::Null},
        {"row id without an old form", "insert into b values (?)", kSqlBlob, 12, no_old_form, true,
         false, 8, 0, false, Want::Refused, WPI_ERR_ROWID_VERSION},
        {"server too old", "insert into b values (?)", kSqlBlob, 12, Locator{}, true, false, 12,
         0x0701032Bu, false, Want::Refused, WPI_ERR_NO_CONVERSION},
        {"no handle", "insert into b values (?)", kSqlBlob, 12, Locator{}, true, false, 12, 0, true,
         Want::Refused, WPI_ERR_INVALID_DATA_BUFFER},
        {"CLOB locator bound as BLOB", "insert into b values (?)", kSqlBlob, 19, Locator{}, true,
         false, 12, 0, false, Want::Refused, WPI_ERR_INVALID_DB_TYPE},
        {"BLOB locator where the server described CLOB", "insert into c values (?)", kSqlBlob, 12,
         Locator{}, true, false, 12, 0, false, Want::Refused, WPI_ERR_NO_CONVERSION},
        {"server type not a LOB", "insert into v values (?)", kSqlBlob, 12, Locator{}, true, false,
         12, 0, false, Want::Refused, WPI_ERR_NO_CONVERSION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        con_->msg_version = c.level;
        con_->svr->key.svr_version_num = c.version != 0 ? c.version : version;
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_prepare2(st, c.sql), WSQL_SUCCESS);
        dhloblctr h = nullptr;
        ASSERT_EQ(wpi_alloc_lob_locator2(con_, &h), WSQL_SUCCESS);
        if (c.bound)
            fill(h, c.l, c.lob_type);
        static_cast<wpi_lob *>(h)->info.null_flag = c.null ? 1 : 0;
        // Bytes that are no handle, behind a pointer where the handle goes.
        uint64_t junk[8] = {};
        void *not_a_handle = junk;
        void *value = c.not_a_handle ? static_cast<void *>(&not_a_handle) : &h;
        int64_t ind = sizeof h;
        ASSERT_EQ(wpi_bind_param(st, 1, WSQL_PARAM_INPUT, WSQL_C_LOB_HANDLE, c.sql_type, 0, 0,
                                 value, sizeof h, &ind),
                  WSQL_SUCCESS);
        peer_->clear_log();
        const int16_t r = wpi_exec(st);
        if (c.want == Want::Refused) {
            EXPECT_EQ(r, WSQL_ERROR);
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{c.code});
            EXPECT_TRUE(peer_->requests().empty());
        } else {
            ASSERT_EQ(r, WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st).size();
            const auto rows = sent_rows();
            ASSERT_EQ(rows.size(), 1u);
            ASSERT_EQ(rows[0].rows.size(), 1u);
            const wvpeer::ParamEntry &e = rows[0].rows[0][0];
            switch (c.want) {
            case Want::Form:
                EXPECT_EQ(e.len, -5);
                EXPECT_EQ(e.bytes, expected_form(c.l, c.level));
                break;
            case Want::Empty:
                EXPECT_EQ(e.len, -6);
                EXPECT_TRUE(e.bytes.empty());
                break;
            case Want::Zero:
                EXPECT_EQ(e.len, 0);
                EXPECT_TRUE(e.bytes.empty());
                break;
            default:
                EXPECT_EQ(e.len, -2);
                break;
            }
        }
        EXPECT_EQ(wpi_free_lob_locator(h), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
    con_->msg_version = level;
    con_->svr->key.svr_version_num = version;
}

} // namespace
} // namespace exec_param_test

namespace exec_param_test
{
namespace
{

int16_t bind(wpi_stmt *st, uint16_t no, int16_t ctype, int16_t sql_type, uint64_t size, void *data,
             int64_t buffer_len, int64_t *len, int16_t direction = WSQL_PARAM_INPUT)
{
    return wpi_bind_param(st, no, direction, ctype, sql_type, size, 0, data, buffer_len, len);
}

// A statement prepared on the client only goes with its parameter sets as
// one prepare-and-execute, typed by its binding; afterwards it is prepared
// on the server and runs as a plain execute.
TEST_F(ExecParam, ClientPreparedStatementGoesAsOnePrepareAndExecute)
{
    const char *sql = "insert into t values (?, ?)";
    wvpeer::serve_sql(*peer_, {{sql, dml(158, 3)}});
    con_->prepare_opt = 1;
    const int16_t exec_cmd =
        con_->svr->key.svr_version_num > 0x07010280u ? CMD_EXECUTE2 : CMD_EXECUTE;
    wpi_stmt *st = stmt();
    peer_->clear_log();
    ASSERT_EQ(wpi_prepare(st, sql), WSQL_SUCCESS);
    EXPECT_TRUE(peer_->requests().empty());
    ASSERT_EQ(stmt_is_prepared(st), 1);

    int32_t ints[3] = {1, -2, 300};
    int64_t int_len[3] = {4, 4, 4};
    uint8_t bins[3][4] = {{'a', 'b'}, {'c', 'd', 'e'}, {}};
    int64_t bin_len[3] = {2, 3, -1};
    ASSERT_EQ(bind(st, 1, WSQL_C_SLONG, kSqlInt, 4, ints, 4, int_len), WSQL_SUCCESS);
    ASSERT_EQ(bind(st, 2, WSQL_C_BINARY, kSqlVarbinary, 10, bins, 4, bin_len), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<void *>(3), 0),
              WSQL_SUCCESS);
    peer_->clear_log();
    ASSERT_EQ(wpi_exec(st), WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st).size();
    ASSERT_EQ(sent_codes(), std::vector<int16_t>{CMD_PREPARE_EXEC});
    const auto req = peer_->requests()[0];
    EXPECT_EQ(wv::load_le16(req.header.data() + 21), 2u);
    EXPECT_EQ(wv::load_le64(req.header.data() + 24), 3u);
    auto rows = sent_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sql, sql);
    ASSERT_EQ(rows[0].params.size(), 2u);
    EXPECT_EQ(rows[0].params[0].type, 7u);
    EXPECT_EQ(rows[0].params[0].prec, 4u);
    // The binding makes a variable-length type at least 8,188 long.
    EXPECT_EQ(rows[0].params[1].type, 18u);
    EXPECT_EQ(rows[0].params[1].prec, 8188u);
    ASSERT_EQ(rows[0].rows.size(), 3u);
    EXPECT_EQ(rows[0].rows[1][0].bytes, le(static_cast<uint32_t>(-2), 4));
    EXPECT_EQ(rows[0].rows[2][0].bytes, le(300, 4));
    EXPECT_EQ(rows[0].rows[1][1].bytes, (Bytes{'c', 'd', 'e'}));
    EXPECT_EQ(rows[0].rows[2][1].len, -2);
    EXPECT_EQ(stmt_is_prepared(st), 2);

    // Prepared there now: the next execute is a plain one.
    peer_->clear_log();
    ASSERT_EQ(wpi_exec(st), WSQL_SUCCESS);
    EXPECT_EQ(sent_codes(), std::vector<int16_t>{exec_cmd});
    rows = sent_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rows.size(), 3u);
}

// What a prepare-and-execute cannot carry is described by the server
// first: an output parameter, a LOB value too long for the row.
TEST_F(ExecParam, ClientPreparedStatementPreparedFirstWhereTheBindingNeedsIt)
{
    SqlResult one = dml();
    one.params = {param(7, 4)};
    SqlResult lob = dml();
    lob.params = {param(12, INT32_MAX)};
    wvpeer::serve_sql(*peer_, {{"call p(?)", one}, {"insert into b values (?)", lob}});
    con_->prepare_opt = 1;
    int32_t v = 5;
    int64_t v_len = 4;
    Bytes big(20000, 'x');
    int64_t big_len = static_cast<int64_t>(big.size());
    struct Case {
        const char *name;
        const char *sql;
        int16_t direction;
        int16_t ctype, sql_type;
        void *data;
        int64_t buffer_len;
        int64_t *len;
    };
    const Case cases[] = {
        {"output parameter", "call p(?)", WSQL_PARAM_OUTPUT, WSQL_C_SLONG, kSqlInt, &v, 4, &v_len},
        {"LOB value above 16 KB", "insert into b values (?)", WSQL_PARAM_INPUT, WSQL_C_BINARY,
         kSqlBlob, big.data(), big_len, &big_len},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_prepare(st, c.sql), WSQL_SUCCESS);
        ASSERT_EQ(stmt_is_prepared(st), 1);
        ASSERT_EQ(bind(st, 1, c.ctype, c.sql_type, 4, c.data, c.buffer_len, c.len, c.direction),
                  WSQL_SUCCESS);
        peer_->clear_log();
        wpi_exec(st);
        const auto sent = sent_codes();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0], CMD_PREPARE);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), CMD_PREPARE_EXEC), 0);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// Below protocol level 9 a ROWID parameter typed by its binding is
// described as BIGINT and its value goes in the old 8-byte form.
TEST_F(ExecParam, RowIdParameterByLevel)
{
    const char *sql = "delete from t where rowid = ?";
    wvpeer::serve_sql(*peer_, {{sql, dml()}});
    con_->prepare_opt = 1;
    rowid_layout();
    const uint16_t level = con_->msg_version;
    uint8_t id[12];
    rowid_bin(wvrd{1, 0x234, 5}, id);
    int64_t id_len = sizeof id;
    int64_t old = 0;
    ASSERT_EQ(wvrd_bin_to_old_rowid(kEpBits, kRealBits, kMaxSecond, kMaxFirst, id, &old), 0);
    for (uint16_t lv : {uint16_t{8}, uint16_t{12}}) {
        SCOPED_TRACE(lv);
        con_->msg_version = lv;
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_prepare(st, sql), WSQL_SUCCESS);
        ASSERT_EQ(bind(st, 1, WSQL_C_BINARY, 28, 12, id, sizeof id, &id_len), WSQL_SUCCESS);
        peer_->clear_log();
        ASSERT_EQ(wpi_exec(st), WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st).size();
        const auto rows = sent_rows();
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].params.size(), 1u);
        ASSERT_EQ(rows[0].rows.size(), 1u);
        if (lv == 8) {
            EXPECT_EQ(rows[0].params[0].type, 8u);
            EXPECT_EQ(rows[0].params[0].prec, 8u);
            EXPECT_EQ(rows[0].rows[0][0].bytes, le(static_cast<uint64_t>(old), 8));
        } else {
            EXPECT_EQ(rows[0].params[0].type, 28u);
            EXPECT_EQ(rows[0].rows[0][0].bytes, Bytes(id, id + 12));
        }
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
    con_->msg_version = level;
}

} // namespace
} // namespace exec_param_test

namespace exec_param_test
{
namespace
{

// The mark a parameter-array request is cut at, lowered for one test.
struct MarkFor {
    uint32_t saved;
    explicit MarkFor(uint32_t mark) : saved(wpi_set_msg_len_mark(mark)) {}
    ~MarkFor() { wpi_set_msg_len_mark(saved); }
};

// A parameter array whose request passes the mark goes in parts: the rows
// up to the one that crossed it, then the rest; each part its own request,
// the first a prepare-and-execute when the statement was prepared on the
// client only.
TEST_F(ExecParam, ParameterArraySentInPartsPastTheMark)
{
    const char *sql = "insert into t values (?)";
    SqlResult ins = dml(158, 1);
    ins.params = {param(18, 200)};
    wvpeer::serve_sql(*peer_, {{sql, ins}});
    EXPECT_EQ(wpi_set_msg_len_mark(WPI_MSG_LEN_NEARLY_MAX), WPI_MSG_LEN_NEARLY_MAX);
    const int16_t exec_cmd =
        con_->svr->key.svr_version_num > 0x07010280u ? CMD_EXECUTE2 : CMD_EXECUTE;
    constexpr int kRows = 5;
    constexpr int kLen = 100;
    uint8_t values[kRows][kLen];
    int64_t lens[kRows];
    for (int r = 0; r < kRows; r++) {
        memset(values[r], 'a' + r, kLen);
        lens[r] = kLen;
    }
    // Header and description take 77 bytes, a row 102: past 250 after the
    // second row of each request.
    MarkFor mark(250);
    for (bool client_only : {false, true}) {
        SCOPED_TRACE(client_only ? "prepared on the client" : "prepared on the server");
        con_->prepare_opt = client_only ? 1 : 0;
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_prepare(st, sql), WSQL_SUCCESS);
        ASSERT_EQ(stmt_is_prepared(st), client_only ? 1 : 2);
        uint16_t status[kRows] = {9, 9, 9, 9, 9};
        ASSERT_EQ(bind(st, 1, WSQL_C_BINARY, kSqlVarbinary, 200, values, kLen, lens), WSQL_SUCCESS);
        ASSERT_EQ(
            wpi_set_stmt_attr(st, WSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<void *>(kRows), 0),
            WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_PARAM_STATUS_PTR, status, 0), WSQL_SUCCESS);
        peer_->clear_log();
        ASSERT_EQ(wpi_exec(st), WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st).size();
        const std::vector<int16_t> want = {client_only ? int16_t{CMD_PREPARE_EXEC} : exec_cmd,
                                           exec_cmd, exec_cmd};
        EXPECT_EQ(sent_codes(), want);
        const auto parts = sent_rows();
        ASSERT_EQ(parts.size(), 3u);
        const size_t counts[3] = {2, 2, 1};
        int next = 0;
        for (size_t k = 0; k < parts.size(); k++) {
            EXPECT_EQ(wv::load_le64(peer_->requests()[k].header.data() + 24), counts[k]);
            ASSERT_EQ(parts[k].rows.size(), counts[k]);
            for (const auto &row : parts[k].rows) {
                ASSERT_EQ(row[0].bytes.size(), static_cast<size_t>(kLen));
                EXPECT_EQ(row[0].bytes[0], 'a' + next++);
            }
        }
        EXPECT_EQ(next, kRows);
        for (uint16_t s : status)
            EXPECT_EQ(s, 0);
        // Every part's changed rows count.
        int64_t count = 0;
        ASSERT_EQ(wpi_row_count(st, &count), WSQL_SUCCESS);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(stmt_is_prepared(st), 2);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

} // namespace
} // namespace exec_param_test

namespace exec_param_test
{
namespace
{

// The exported builder of the added-batch request: the same request the
// execute of those rows sends, taken from the statement's added-batch state.
TEST_F(ExecParam, AddBatchRequestFromTheCollectedRows)
{
    const char *sql = "insert into t values (?)";
    SqlResult ins = dml(158, 3);
    ins.params = {param(7, 4)};
    wvpeer::serve_sql(*peer_, {{sql, ins}});
    wpi_stmt *st = stmt();
    uint8_t request[4096];
    uint32_t length = 0;
    // Not prepared, then prepared without an added-batch state.
    EXPECT_EQ(wpi_req_add_batch_exec(st, request, sizeof request, &length), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
    ASSERT_EQ(wpi_prepare2(st, sql), WSQL_SUCCESS);
    EXPECT_EQ(wpi_req_add_batch_exec(st, request, sizeof request, &length), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
    EXPECT_EQ(wpi_req_add_batch_exec(nullptr, request, sizeof request, &length),
              WSQL_INVALID_HANDLE);

    // The rows an execute of three values sends.
    int32_t v[3] = {7, -1, 65536};
    int64_t lens[3] = {4, -1, 4};
    ASSERT_EQ(bind(st, 1, WSQL_C_SLONG, kSqlInt, 4, v, 4, lens), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<void *>(3), 0),
              WSQL_SUCCESS);
    peer_->clear_log();
    ASSERT_EQ(wpi_exec(st), WSQL_SUCCESS);
    ASSERT_EQ(peer_->requests().size(), 1u);
    const wvpeer::Request sent = peer_->requests()[0];
    constexpr size_t kDesc = 13;
    ASSERT_GT(sent.body.size(), kDesc);

    auto *state = static_cast<add_batch_info *>(
        di_malloc(&wpi_mem_mgmt, sizeof(add_batch_info), __FILE__, __LINE__));
    ASSERT_NE(state, nullptr);
    wpi_init_add_batch_info(state);
    st->add_batch = state;
    // An empty state: the descriptions and no row.
    ASSERT_EQ(wpi_req_add_batch_exec(st, request, sizeof request, &length), WSQL_SUCCESS);
    ASSERT_EQ(length, 64 + kDesc);
    EXPECT_EQ(wv::load_le64(request + 24), 0u);
    EXPECT_EQ(Bytes(request + 64, request + length),
              Bytes(sent.body.begin(), sent.body.begin() + kDesc));

    // The collected rows go as they stand, counted at 24.
    state->first = 0;
    state->value = 3;
    state->counters[0] = static_cast<uint32_t>(sent.body.size() - kDesc);
    memcpy(state->area, sent.body.data() + kDesc, state->counters[0]);
    ASSERT_EQ(wpi_req_add_batch_exec(st, request, sizeof request, &length), WSQL_SUCCESS);
    ASSERT_EQ(length, 64 + sent.body.size());
    EXPECT_EQ(Bytes(request + 64, request + length), sent.body);
    // The header as sent, but for the transport's check byte.
    Bytes head(request, request + 64);
    head[MSG_HDR_CHECK] = sent.header[MSG_HDR_CHECK];
    EXPECT_EQ(head, sent.header);
    wvpeer::Request built;
    built.code = static_cast<int16_t>(wv::load_le16(request + 4));
    built.header.assign(request, request + 64);
    built.body.assign(request + 64, request + length);
    ParamRows decoded;
    std::string why;
    ASSERT_TRUE(wvpeer::decode_param_rows(built, &decoded, &why)) << why;
    ASSERT_EQ(decoded.rows.size(), 3u);
    EXPECT_EQ(decoded.rows[1][0].len, -2);

    // Too little room: the size is told.
    length = 0;
    EXPECT_EQ(wpi_req_add_batch_exec(st, request, 70, &length), WSQL_ERROR);
    EXPECT_EQ(length, 64 + sent.body.size());
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_BUFFER_SHORT});
    EXPECT_EQ(wpi_req_add_batch_exec(st, request, sizeof request, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_NULL_POINTER});
    // Counts that do not hold together.
    state->counters[0] = WPI_ADD_BATCH_AREA + 1;
    EXPECT_EQ(wpi_req_add_batch_exec(st, request, sizeof request, &length), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_DATA_BUFFER});
    state->value = 0;
    state->counters[0] = 4;
    EXPECT_EQ(wpi_req_add_batch_exec(st, request, sizeof request, &length), WSQL_ERROR);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

} // namespace
} // namespace exec_param_test

namespace exec_param_test
{
namespace
{

Bytes err_block(const std::string &text)
{
    Bytes b(12, 0);
    Bytes n = le(text.size(), 4);
    b.insert(b.end(), n.begin(), n.end());
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// The row id of a changed row by level: below 9 the old 8-byte form in the
// header, converted with the login's row-id layout; from 9 the 12 bytes of
// the body. An error reply's print text is kept with its error.
TEST_F(ExecParam, RowIdBelowLevel9AndThePrintTextOfAnError)
{
    const int64_t old = static_cast<int64_t>(0x1234ULL << 48 | 5);
    uint8_t want[12];
    rowid_bin(wvrd{1, 0x234, 5}, want);
    SqlResult upd = dml(159);
    upd.exec.fields.push_back({43, 8, old});
    upd.exec.body.assign(want, want + 12);
    SqlResult fails;
    fails.kind = 162;
    fails.exec.ret_code = -6602;
    fails.exec.body = err_block("unique constraint violated");
    const std::string printed = "row 1 written";
    fails.exec.body.insert(fails.exec.body.end(), printed.begin(), printed.end());
    fails.exec.fields = {{39, 4, static_cast<int64_t>(printed.size())}};
    SqlResult damaged = fails;
    damaged.exec.fields = {{39, 4, static_cast<int64_t>(printed.size() + 1)}};
    // Below level 9 the body holds nothing for the kind.
    SqlResult upd_old = upd;
    upd_old.exec.body.clear();
    wvpeer::serve_sql(*peer_, {{"update t set a = 1", upd},
                               {"update t set a = 2", upd_old},
                               {"call p", fails},
                               {"call q", damaged}});
    rowid_layout();
    const uint16_t level = con_->msg_version;
    for (uint16_t lv : {uint16_t{8}, uint16_t{12}}) {
        SCOPED_TRACE(lv);
        con_->msg_version = lv;
        wpi_stmt *st = stmt();
        ASSERT_EQ(wpi_exec_direct(st, lv == 8 ? "update t set a = 2" : "update t set a = 1"),
                  WSQL_SUCCESS)
            << codes(WSQL_HANDLE_STMT, st).size();
        uint8_t got[12] = {};
        int64_t n = 0;
        ASSERT_EQ(wpi_get_diag_field(WSQL_HANDLE_STMT, st, 0, WSQL_DIAG_ROWID, got, sizeof got, &n),
                  WSQL_SUCCESS);
        EXPECT_EQ(Bytes(got, got + 12), Bytes(want, want + 12));
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
    con_->msg_version = level;

    wpi_stmt *st = stmt();
    ASSERT_EQ(wpi_exec_direct(st, "call p"), WSQL_ERROR);
    const auto recs = wpistmt::recs(WSQL_HANDLE_STMT, st);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].code, -6602);
    EXPECT_NE(recs[0].text.find("unique constraint violated"), std::string::npos);
    char text[64] = {};
    int64_t n = 0;
    ASSERT_EQ(
        wpi_get_diag_field(WSQL_HANDLE_STMT, st, 0, WSQL_DIAG_PRINT_INFO, text, sizeof text, &n),
        WSQL_SUCCESS);
    EXPECT_EQ(std::string(text), printed);
    // A print text longer than the reply holds: the reply is damaged.
    ASSERT_EQ(wpi_exec_direct(st, "call q"), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
}

} // namespace
} // namespace exec_param_test
