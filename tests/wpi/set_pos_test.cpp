// Positioned changes and bulk operations: the texts they generate (names of
// every kind quoted, cursor names bare only when plain, each text lexed to
// the shape a plain name gives), the refusals, and the rows run through the
// peer with their statuses, counts and the WPI_ERR_ROW_ERROR summary.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/codec.h"
#include "stmt_fixture.h"
#include "wpi/stmt/cursor.h"
#include "wpi/stmt/set_pos.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/clex.h"
#include "wv/wpi_desc.h"
#include "wv_peer_setpos.h"
#include "wvclientlex/clex_lex.h"

namespace set_pos_test
{
namespace
{

using wpistmt::codes;
using wvpeer::Bytes;
using wvpeer::Kind;
using wvpeer::Row;
using wvpeer::SetPosCol;
using wvpeer::SetPosExec;
using wvpeer::SetPosScript;

void *iv(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// ---- Generated texts
// ------------------------------------------------------------------------------

// The words of a text as the client lexer cuts them, with every quoted
// identifier and the cursor name after OF standing as ID: two texts of the
// same shape read the same whatever their names hold.
std::vector<std::string> shape(const std::string &sql)
{
    mem_heap *heap = clex_mem_heap_create(nullptr);
    int32_t comment = 0, failed = 0, str = 0, ident = 0;
    sqlword_lst *lst =
        clex_get_word_lst_ex(nullptr, heap, sql.c_str(), &comment, &failed, 1, &str, &ident);
    std::vector<std::string> out;
    EXPECT_NE(lst, nullptr);
    EXPECT_EQ(failed, 0) << sql;
    bool quoted = false;
    for (sqlword *w = lst != nullptr ? lst->first : nullptr; w != nullptr; w = w->next) {
        const std::string t(w->text, CLEX_WORD_LEN(w));
        if (CLEX_WORD_TYPE(w) == CLEX_WORD_QUOTE) {
            if (!quoted)
                out.push_back("ID");
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (!out.empty() && out.back() == "OF")
            out.push_back("ID");
        else
            out.push_back(t);
    }
    EXPECT_FALSE(quoted) << sql;
    clex_mem_heap_free(nullptr, heap);
    return out;
}

// A statement made on a connection without a session, with a described
// result of two columns and both bound: the texts need no server.
class WpiBulkSql : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        dhcon h = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h);
        st_ = wpi_alloc_stmt_low(con_);
        ASSERT_EQ(wpi_set_desc_count(&st_->ird, 2), 70000);
        ASSERT_EQ(wpi_bind_col(st_, 1, WSQL_C_SLONG, vals_, 0, ind_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_col(st_, 2, WSQL_C_SLONG, vals_ + 2, 0, ind_ + 2), WSQL_SUCCESS);
        names("S", "T", "A", "B", "C1");
    }
    void TearDown() override
    {
        wpi_clear_stmt_rt_info(st_);
        wpi_free_stmt_low(st_);
        EXPECT_EQ(wpi_free_con(con_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
    }
    void names(const std::string &schema, const std::string &table, const std::string &a,
               const std::string &b, const std::string &cursor)
    {
        schema_ = schema;
        table_ = table;
        strcpy(wpi_ird_rec(&st_->ird, 1)->col.name, a.c_str());
        strcpy(wpi_ird_rec(&st_->ird, 2)->col.name, b.c_str());
        strcpy(st_->cursor_name[0], cursor.c_str());
    }
    std::string sql(int32_t op, int32_t mode, std::vector<uint16_t> *cols = nullptr)
    {
        std::vector<uint16_t> c;
        return wpi_bulk_sql(st_, op, mode, schema_.c_str(), table_.c_str(), 0,
                            cols != nullptr ? cols : &c);
    }

    dhenv env_ = nullptr;
    wpi_con *con_ = nullptr;
    wpi_stmt *st_ = nullptr;
    int32_t vals_[4] = {};
    int64_t ind_[4] = {};
    std::string schema_, table_;
};

// The texts of each operation with plain names, as the server reads them.
TEST_F(WpiBulkSql, TextsOfEachOperation)
{
    struct Case {
        int32_t op, mode;
        const char *text;
    };
    const Case cases[] = {
        {WPI_BULK_INSERT, WPI_BULK_BOOKMARK, R"(INSERT INTO "S"."T" ("A" ,"B") VALUES(?, ?))"},
        {WPI_BULK_UPDATE, WPI_BULK_BOOKMARK,
         R"(UPDATE "S"."T" SET "A" = ?, "B" = ? WHERE ROWID=?)"},
        {WPI_BULK_UPDATE, WPI_BULK_POSITIONED,
         R"(UPDATE "S"."T" SET "A" = ?, "B" = ? WHERE CURRENT OF C1)"},
        {WPI_BULK_DELETE, WPI_BULK_BOOKMARK, R"(DELETE FROM "S"."T" WHERE ROWID=?)"},
        {WPI_BULK_DELETE, WPI_BULK_POSITIONED, R"(DELETE FROM "S"."T" WHERE CURRENT OF C1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sql(c.op, c.mode), c.text);
    }
    // Columns left out: ignored for the row, auto-increment, unbound; with
    // none left the lists are empty.
    ind_[0] = WSQL_COLUMN_IGNORE;
    std::vector<uint16_t> cols;
    EXPECT_EQ(sql(WPI_BULK_UPDATE, WPI_BULK_POSITIONED, &cols),
              R"(UPDATE "S"."T" SET "B" = ? WHERE CURRENT OF C1)");
    EXPECT_EQ(cols, std::vector<uint16_t>{2});
    ind_[0] = 0;
    wpi_ird_rec(&st_->ird, 2)->auto_incr = 1;
    ASSERT_EQ(wpi_bind_col(st_, 1, WSQL_C_SLONG, nullptr, 0, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(sql(WPI_BULK_INSERT, WPI_BULK_BOOKMARK, &cols), R"(INSERT INTO "S"."T" () VALUES())");
    EXPECT_TRUE(cols.empty());
}

// Names from the server and the application's cursor name never change
// what the text does: every text lexes to the words a plain name gives.
TEST_F(WpiBulkSql, NamesNeverShapeTheText)
{
    const std::string n128(128, 'x');
    const std::string mb = "\xe5\x90\x8d\xe5\xad\x97"; // two characters of three bytes
    struct Case {
        const char *what;
        std::string schema, table, a, b, cursor;
        std::string cursor_written; // as it stands after WHERE CURRENT OF
    };
    const std::vector<Case> cases = {
        {"plain", "S", "T", "A", "B", "C1", "C1"},
        {"quotes", "S\"", "T\"\"x", "\"A", "B\"; DROP TABLE X; --", "C1", "C1"},
        {"blanks and backslashes", "my schema", "t\\", "a b", "\\\"", "C1", "C1"},
        {"multibyte", mb, mb, mb, "B", mb + "_c", mb + "_c"},
        {"128 bytes", n128, n128, n128, n128, n128, n128},
        {"cursor with $ and #", "S", "T", "A", "B", "c$1#", "c$1#"},
        {"cursor spliced", "S", "T", "A", "B", "c1 OR 1=1", "\"c1 OR 1=1\""},
        {"cursor with a quote", "S", "T", "A", "B", "c\"x", "\"c\"\"x\""},
        {"cursor with a leading digit", "S", "T", "A", "B", "1c", "\"1c\""},
        {"cursor ending a comment", "S", "T", "A", "B", "c--", "\"c--\""},
    };
    std::vector<std::vector<std::string>> plain;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        names(c.schema, c.table, c.a, c.b, c.cursor);
        std::vector<std::vector<std::string>> shapes;
        for (int32_t op : {WPI_BULK_INSERT, WPI_BULK_UPDATE, WPI_BULK_DELETE})
            for (int32_t mode : {WPI_BULK_POSITIONED, WPI_BULK_BOOKMARK}) {
                if (op == WPI_BULK_INSERT && mode == WPI_BULK_POSITIONED)
                    continue;
                const std::string text = sql(op, mode);
                shapes.push_back(shape(text));
                // A text is sized from its names, however long.
                EXPECT_NE(text.find(wpi_quote_ident(c.table.c_str())), std::string::npos);
                if (mode == WPI_BULK_POSITIONED) {
                    const std::string tail = " WHERE CURRENT OF " + c.cursor_written;
                    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
                }
            }
        if (plain.empty())
            plain = shapes;
        EXPECT_EQ(shapes, plain);
    }
    EXPECT_EQ(wpi_quote_ident("a\"b"), "\"a\"\"b\"");
}

// Texts are sized from their names: many long column names make a text far
// longer than any fixed buffer would hold, every name in it whole.
TEST_F(WpiBulkSql, LongTextsHoldEveryName)
{
    constexpr uint16_t kCols = 300;
    ASSERT_EQ(wpi_set_desc_count(&st_->ird, kCols), 70000);
    std::vector<int32_t> vals(kCols);
    std::string want = "UPDATE \"S\".\"T\" SET ";
    for (uint16_t j = 1; j <= kCols; j++) {
        std::string name(127, static_cast<char>('a' + j % 26));
        name += std::to_string(j % 10);
        strcpy(wpi_ird_rec(&st_->ird, j)->col.name, name.c_str());
        ASSERT_EQ(wpi_bind_col(st_, j, WSQL_C_SLONG, &vals[j - 1], 0, nullptr), WSQL_SUCCESS);
        want += (j == 1 ? "\"" : ", \"") + name + "\" = ?";
    }
    want += " WHERE ROWID=?";
    std::vector<uint16_t> cols;
    const std::string text = sql(WPI_BULK_UPDATE, WPI_BULK_BOOKMARK, &cols);
    EXPECT_GT(text.size(), 32768u);
    EXPECT_EQ(text, want);
    EXPECT_EQ(cols.size(), kCols);
}

// ---- Through the peer
// ----------------------------------------------------------------------------

constexpr int kRows = 10;

class WpiSetPos : public wpistmt::StmtTest
{
  protected:
    // The query's statement with its first rowset fetched into arrays of
    // kRows: the bookmark, ID (auto-increment), NAME and AGE.
    wpi_stmt *open(std::deque<int32_t> answers = {}, int64_t array = kRows, int32_t cursor_type = 3)
    {
        SetPosScript s;
        s.query = "select id, name, age from emp";
        s.schema = "SCH";
        s.table = "EMP";
        s.cols = {{"ID", Kind::Int, true}, {"NAME", Kind::Vch, false}, {"AGE", Kind::Int, false}};
        for (int r = 0; r < kRows; r++)
            s.rows.push_back(
                {std::to_string(r + 1), "n" + std::to_string(r), std::to_string(20 + r)});
        s.answers = std::move(answers);
        if (edit_)
            edit_(s);
        log_ = wvpeer::serve_setpos(*peer_, s);
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        auto *st = static_cast<wpi_stmt *>(h);
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_CURSOR_TYPE, iv(cursor_type), 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_CONCURRENCY, iv(concurrency_), 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_USE_BOOKMARKS, iv(1), 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(array), 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_STATUS_PTR, status_, 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROWS_FETCHED_PTR, &processed_, 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_OPERATION_PTR, ops_, 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_bind_col(st, 0, WSQL_C_BINARY, bm_, 12, bm_ind_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, id_, 0, id_ind_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_bind_col(st, 2, WSQL_C_NCHAR, name_, 16, name_ind_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_bind_col(st, 3, WSQL_C_SLONG, age_, 0, age_ind_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_exec_direct(st, s.query.c_str()), WSQL_SUCCESS);
        EXPECT_EQ(wpi_fetch(st, nullptr), WSQL_SUCCESS);
        return st;
    }
    std::vector<uint16_t> statuses(int n) const
    {
        return std::vector<uint16_t>(status_, status_ + n);
    }
    std::string cursor_of(const wpi_stmt *st) const { return st->cursor_name[0]; }

    std::shared_ptr<wvpeer::SetPosLog> log_;
    std::function<void(SetPosScript &)> edit_; // changes the query the peer serves
    int32_t concurrency_ = 2;
    uint16_t status_[kRows] = {};
    uint16_t ops_[kRows] = {};
    int64_t processed_ = -1;
    uint8_t bm_[kRows][12] = {};
    int64_t bm_ind_[kRows] = {};
    int32_t id_[kRows] = {};
    int64_t id_ind_[kRows] = {};
    char name_[kRows][16] = {};
    int64_t name_ind_[kRows] = {};
    int32_t age_[kRows] = {};
    int64_t age_ind_[kRows] = {};
};

bool holds(const Bytes &body, const Bytes &part)
{
    return std::search(body.begin(), body.end(), part.begin(), part.end()) != body.end();
}

// Whether a result can be changed: derived from the statement's concurrency
// and the tables its columns come from, as no reply says it. Positioned
// changes then go to the server or are refused before anything is sent.
TEST_F(WpiSetPos, UpdatableFromConcurrencyAndTables)
{
    using Names = std::vector<std::optional<std::string>>; // per column, unset = EMP
    struct Case {
        const char *what;
        int32_t concurrency;
        Names tables;
        Names schemas;
        uint8_t updatable;
    };
    const std::vector<Case> cases = {
        {"one table, lock", 2, {}, {}, 1},
        {"one table, row versions", 3, {}, {}, 1},
        {"one table, values", 4, {}, {}, 1},
        {"read only", 1, {}, {}, 0},
        {"a column of another table", 2, {{}, "DEPT", {}}, {}, 0},
        {"the first column of another table", 2, {"DEPT", {}, {}}, {}, 0},
        {"a column of no table", 2, {{}, {}, ""}, {}, 0},
        {"no column names a table", 2, {"", "", ""}, {"", "", ""}, 0},
        {"the same table in another schema", 2, {}, {{}, "OTHER", {}}, 0},
        {"one column without its schema", 2, {}, {{}, {}, ""}, 0},
        {"one table, no schema given", 2, {}, {"", "", ""}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        concurrency_ = c.concurrency;
        edit_ = [&c](SetPosScript &s) {
            s.col_tables = c.tables;
            s.col_schemas = c.schemas;
        };
        wpi_stmt *st = open({}, 1);
        EXPECT_EQ(st->rs_updatable, c.updatable);
        strcpy(name_[0], "x");
        name_ind_[0] = WSQL_NTS;
        const int16_t rc = wpi_set_pos(st, 1, WSQL_UPDATE, WSQL_LOCK_NO_CHANGE);
        if (c.updatable == 1) {
            EXPECT_EQ(rc, WSQL_SUCCESS);
            EXPECT_EQ(log_->execs_copy().size(), 1u);
            EXPECT_EQ(status_[0], 2);
        } else {
            EXPECT_EQ(rc, WSQL_ERROR);
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_RESULT_READONLY});
            EXPECT_TRUE(log_->execs_copy().empty());
        }
        // Closing the cursor ends what could be changed.
        EXPECT_EQ(wpi_close_cursor(st), WSQL_SUCCESS);
        EXPECT_EQ(st->rs_updatable, 0);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// Each result of a procedure decides for itself: a first result drawn from
// two tables is not updatable, the next one (opened by the next-result
// reply) from one table is, and the end of the results ends it.
TEST_F(WpiSetPos, UpdatableFollowsEachResult)
{
    auto col = [](const char *name, const char *table) {
        wvpeer::DescRec r;
        r.type = 7;
        r.prec = 4;
        r.name = name;
        r.name3 = table;
        r.name4 = "S";
        return r;
    };
    const uint16_t level = con_->msg_version;
    auto one_row = [&](int n) {
        std::vector<std::optional<Bytes>> f;
        for (int k = 0; k < n; k++)
            f.push_back(Bytes{1, 0, 0, 0});
        return wvpeer::row_rec_bytes(f, level);
    };
    wvpeer::SqlResult call;
    call.kind = 162;
    call.cols = {col("A", "T1"), col("B", "T2")};
    call.rows = {one_row(2)};
    call.exec = wvpeer::query_reply(call.cols, call.rows, 1);
    wvpeer::serve_sql(*peer_, {{"call two()", call}});
    wvpeer::Reply second = wvpeer::query_reply({col("C", "T3"), col("D", "T3")}, {one_row(2)}, 1);
    second.fields.push_back({20, 2, 160});
    second.reply_code = CMD_MORE_RESULT;
    wvpeer::Reply none;
    none.ret_code = 111;
    peer_->script_once(CMD_MORE_RESULT, second);
    peer_->script(CMD_MORE_RESULT, none);
    dhstmt h = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
    auto *st = static_cast<wpi_stmt *>(h);
    ASSERT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_CONCURRENCY, iv(2), 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec_direct(st, "call two()"), WSQL_SUCCESS);
    EXPECT_EQ(st->cursor_open, 1);
    EXPECT_EQ(st->rs_updatable, 0);
    ASSERT_EQ(wpi_more_results(st), WSQL_SUCCESS);
    EXPECT_EQ(st->cursor_open, 1);
    EXPECT_EQ(st->rs_updatable, 1);
    EXPECT_EQ(wpi_more_results(st), WSQL_NO_DATA);
    EXPECT_EQ(st->rs_updatable, 0);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// Every row sends its own values, also those of a fixed-size type bound
// without a buffer length (AGE): its elements lie one type size apart.
TEST_F(WpiSetPos, EachRowSendsItsOwnValues)
{
    struct Case {
        const char *what;
        bool bulk;
        uint16_t op;
    };
    const Case cases[] = {
        {"positioned update", false, WSQL_UPDATE},
        {"update by bookmark", true, WSQL_UPDATE_BY_BOOKMARK},
        {"positioned insert", false, WSQL_ADD},
        {"bulk insert", true, WSQL_ADD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wpi_stmt *st = open({}, 3);
        for (int r = 0; r < 3; r++) {
            age_[r] = 701 + r;
            age_ind_[r] = 4;
        }
        const int16_t rc = c.bulk ? wpi_bulk_operation(st, c.op) : wpi_set_pos(st, 0, c.op, 0);
        ASSERT_EQ(rc, WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st).size();
        const std::vector<SetPosExec> execs = log_->execs_copy();
        ASSERT_EQ(execs.size(), 3u);
        for (int r = 0; r < 3; r++) {
            const std::string v = std::to_string(701 + r);
            EXPECT_TRUE(holds(execs[r].body, Bytes(v.begin(), v.end()))) << r;
        }
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

// Row 2 of a rowset of ten, its AGE left out: one UPDATE of NAME alone on
// the cursor's row 2.
TEST_F(WpiSetPos, UpdateOneRowLeavesOutIgnoredColumns)
{
    wpi_stmt *st = open();
    age_ind_[1] = WSQL_COLUMN_IGNORE;
    strcpy(name_[1], "renamed");
    name_ind_[1] = WSQL_NTS;
    ASSERT_EQ(wpi_set_pos(st, 2, WSQL_UPDATE, WSQL_LOCK_NO_CHANGE), WSQL_SUCCESS)
        << codes(WSQL_HANDLE_STMT, st).size();
    const std::string text =
        R"(UPDATE "SCH"."EMP" SET "NAME" = ? WHERE CURRENT OF )" + cursor_of(st);
    EXPECT_EQ(log_->prepared_copy(), std::vector<std::string>{text});
    const std::vector<SetPosExec> execs = log_->execs_copy();
    ASSERT_EQ(execs.size(), 1u);
    EXPECT_EQ(execs[0].row, 1) << "the cursor stands on row 2";
    EXPECT_TRUE(holds(execs[0].body, Bytes{'r', 'e', 'n', 'a', 'm', 'e', 'd'}));
    EXPECT_EQ(status_[1], 2);
    EXPECT_EQ(processed_, 1);
    EXPECT_EQ(st->cursor->rowset_off, 0) << "the offset comes back";
    int64_t n = 0;
    EXPECT_EQ(wpi_row_count(st, &n), WSQL_SUCCESS);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(st->diag.func_code, 44);
}

// Every row of the rowset: a text is prepared again only where it differs
// from the previous row's.
TEST_F(WpiSetPos, TextPreparedAgainOnlyWhenItDiffers)
{
    wpi_stmt *st = open({}, 4);
    age_ind_[1] = WSQL_COLUMN_IGNORE;
    ASSERT_EQ(wpi_set_pos(st, 0, WSQL_UPDATE, 0), WSQL_SUCCESS);
    const std::string both =
        R"(UPDATE "SCH"."EMP" SET "NAME" = ?, "AGE" = ? WHERE CURRENT OF )" + cursor_of(st);
    const std::string one =
        R"(UPDATE "SCH"."EMP" SET "NAME" = ? WHERE CURRENT OF )" + cursor_of(st);
    EXPECT_EQ(log_->prepared_copy(), (std::vector<std::string>{both, one, both}));
    const std::vector<SetPosExec> execs = log_->execs_copy();
    ASSERT_EQ(execs.size(), 4u);
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(execs[r].row, r) << "each row positioned on its own";
    EXPECT_EQ(statuses(4), (std::vector<uint16_t>{2, 2, 2, 2}));
    EXPECT_EQ(processed_, 4);
}

// Deletes by bookmark of three rows, the second failing; rows skipped by
// the row operation array around it.
TEST_F(WpiSetPos, BulkRowsWithFailuresAndSkips)
{
    struct Case {
        const char *what;
        uint16_t op;
        std::vector<uint16_t> ops; // row operation entries
        std::deque<int32_t> answers;
        int16_t rc;
        std::vector<uint16_t> status;
        int64_t processed;
        size_t execs;
        int64_t count; // the row count afterwards
    };
    const std::vector<Case> cases = {
        {"delete, the second failing",
         WSQL_DELETE_BY_BOOKMARK,
         {0, 0, 0},
         {0, -2106, 0},
         1,
         {1, 5, 1},
         2,
         3,
         2},
        {"update, a skip right after the failed row",
         WSQL_UPDATE_BY_BOOKMARK,
         {0, 0, 1, 0},
         {0, -2106, 0},
         1,
         {2, 5, 1, 2},
         2,
         3,
         2},
        {"delete, all failing",
         WSQL_DELETE_BY_BOOKMARK,
         {0, 0},
         {-2106, -2106},
         -1,
         {5, 5},
         0,
         2,
         0},
        {"insert, all done", WSQL_ADD, {0, 1, 0}, {}, 0, {4, 1, 4}, 2, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.ops.size());
        wpi_stmt *st = open(c.answers, n);
        std::copy(c.ops.begin(), c.ops.end(), ops_);
        EXPECT_EQ(wpi_bulk_operation(st, c.op), c.rc);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st),
                  c.rc == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{WPI_ERR_ROW_ERROR});
        EXPECT_EQ(statuses(n), c.status);
        EXPECT_EQ(processed_, c.processed);
        const std::vector<SetPosExec> execs = log_->execs_copy();
        EXPECT_EQ(execs.size(), c.execs);
        // Each row by bookmark carries its own row's 12 bytes.
        size_t k = 0;
        for (int r = 0; r < n && c.op != WSQL_ADD; r++) {
            if (c.ops[r] == 1)
                continue;
            ASSERT_LT(k, execs.size());
            EXPECT_TRUE(holds(execs[k].body, wvpeer::row_id(r))) << r;
            EXPECT_NE(execs[k].sql.find(" WHERE ROWID=?"), std::string::npos);
            k++;
        }
        // One text for all rows: it is prepared once.
        EXPECT_EQ(log_->prepared_copy().size(), 1u);
        int64_t count = 0;
        EXPECT_EQ(wpi_row_count(st, &count), WSQL_SUCCESS);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
        memset(ops_, 0, sizeof ops_);
    }
}

// A bookmark element shorter than the 12 bytes the fill writes fails its
// row instead of reading past the element.
TEST_F(WpiSetPos, ShortBookmarkElementFailsTheRow)
{
    wpi_stmt *st = open({}, 2);
    ASSERT_EQ(wpi_bind_col(st, 0, WSQL_C_BINARY, bm_, 8, bm_ind_), WSQL_SUCCESS);
    EXPECT_EQ(wpi_bulk_operation(st, WSQL_DELETE_BY_BOOKMARK), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_ROW_ERROR});
    EXPECT_EQ(statuses(2), (std::vector<uint16_t>{5, 5}));
    EXPECT_TRUE(log_->execs_copy().empty());
}

TEST_F(WpiSetPos, FetchByBookmark)
{
    wpi_stmt *st = open({}, 3);
    // Rows 7, 2 and 5 into the three rows of the arrays.
    const int want[3] = {6, 1, 4};
    for (int i = 0; i < 3; i++)
        memcpy(bm_[i], wvpeer::row_id(want[i]).data(), 12);
    memset(id_, 0, sizeof id_);
    st->rs_updatable = 0; // a read-only result fetches by bookmark too
    EXPECT_EQ(wpi_bulk_operation(st, WSQL_FETCH_BY_BOOKMARK), WSQL_SUCCESS);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(id_[i], want[i] + 1) << i;
    EXPECT_EQ(statuses(3), (std::vector<uint16_t>{1, 1, 1}));
    EXPECT_EQ(processed_, 3);
    EXPECT_EQ(wpi_bulk_operation(st, WSQL_ADD), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_RESULT_READONLY});

    // An unknown bookmark fails its row only.
    memset(bm_[1], 0x77, 12);
    EXPECT_EQ(wpi_bulk_operation(st, WSQL_FETCH_BY_BOOKMARK), WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(statuses(3), (std::vector<uint16_t>{1, 5, 1}));
    EXPECT_EQ(processed_, 2);
}

TEST_F(WpiSetPos, PositionAndRefusals)
{
    wpi_stmt *st = open();
    EXPECT_EQ(wpi_set_pos(st, 0, WSQL_POSITION, 0), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_OPERATION});
    wpi_ird_rec(&st->ird, 2)->piece_progress = 5;
    EXPECT_EQ(wpi_set_pos(st, 3, WSQL_POSITION, 0), WSQL_SUCCESS);
    EXPECT_EQ(st->cursor->rowset_off, 2);
    EXPECT_EQ(wpi_ird_rec(&st->ird, 2)->piece_progress, 0);
    EXPECT_EQ(wpi_set_pos(st, 1, WSQL_REFRESH, 0), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_NOT_SUPPORTED});

    struct Case {
        const char *what;
        uint64_t row;
        uint16_t op;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"row beyond the rowset", kRows + 1, WSQL_UPDATE, WPI_ERR_ROW_RANGE},
        {"an insert beyond the row array", kRows + 1, WSQL_ADD, WPI_ERR_ROW_RANGE},
        {"an unknown operation", 1, 5, WPI_ERR_INVALID_OPERATION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wpi_set_pos(st, c.row, c.op, 0), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{c.code});
    }
    EXPECT_EQ(wpi_bulk_operation(st, 3), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_INVALID_OPERATION});
    EXPECT_TRUE(log_->execs_copy().empty());

    st->attrs.concurrency = 1;
    EXPECT_EQ(wpi_set_pos(st, 1, WSQL_DELETE, 0), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CONCURRENCY});
    st->rs_updatable = 0;
    EXPECT_EQ(wpi_set_pos(st, 1, WSQL_ADD, 0), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_RESULT_READONLY});
    st->rs_updatable = 1;
    st->attrs.cursor_type = 0;
    EXPECT_EQ(wpi_set_pos(st, 1, WSQL_POSITION, 0), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CURSOR_TYPE});
    st->attrs.cursor_type = 3;
    ASSERT_EQ(wpi_close_cursor(st), WSQL_SUCCESS);
    EXPECT_EQ(wpi_set_pos(st, 1, WSQL_POSITION, 0), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
    EXPECT_EQ(wpi_bulk_operation(st, WSQL_ADD), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
    EXPECT_EQ(wpi_set_pos(nullptr, 1, 0, 0), WSQL_INVALID_HANDLE);
}

// An insert of every row of the array: auto-increment columns left out, and
// each row's values sent with it.
TEST_F(WpiSetPos, InsertEveryRowOfTheArray)
{
    wpi_stmt *st = open({}, 3);
    for (int r = 0; r < 3; r++) {
        snprintf(name_[r], sizeof name_[r], "new%d", r);
        name_ind_[r] = WSQL_NTS;
    }
    ASSERT_EQ(wpi_set_pos(st, 0, WSQL_ADD, 0), WSQL_SUCCESS);
    EXPECT_EQ(log_->prepared_copy(),
              std::vector<std::string>{R"(INSERT INTO "SCH"."EMP" ("NAME" ,"AGE") VALUES(?, ?))"});
    const std::vector<SetPosExec> execs = log_->execs_copy();
    ASSERT_EQ(execs.size(), 3u);
    for (int r = 0; r < 3; r++) {
        const std::string v = "new" + std::to_string(r);
        EXPECT_TRUE(holds(execs[r].body, Bytes(v.begin(), v.end()))) << r;
    }
    EXPECT_EQ(statuses(3), (std::vector<uint16_t>{4, 4, 4}));
    EXPECT_EQ(st->diag.func_code, 2);
}

// A generated statement that stops for data at execution: the operation
// pauses (99), wpi_param_data names the row's element and wpi_put_data
// hands the value over on the application's statement, and the next
// wpi_param_data sends the row and resumes the rows after it, pausing again
// at the next row that wants data.
TEST_F(WpiSetPos, PauseForDataAtExecutionAndResume)
{
    struct Case {
        const char *what;
        bool bulk;
        uint16_t op;
        std::vector<int> late; // rows whose NAME is put at execution
        int bad_put;           // row whose put fails (WPI_ERR_BUFFER_LEN), -1 none
        std::deque<int32_t> answers;
        int16_t rc;
        std::vector<uint16_t> status;
        std::vector<int32_t> codes;
        int64_t processed;
    };
    const std::vector<Case> cases = {
        {"bulk insert, the middle row paused", true, WSQL_ADD, {1}, -1, {}, 0, {4, 4, 4}, {}, 3},
        {"positioned update of every row, two pauses",
         false,
         WSQL_UPDATE,
         {0, 2},
         -1,
         {},
         0,
         {2, 2, 2},
         {},
         3},
        {"update by bookmark, the last row paused",
         true,
         WSQL_UPDATE_BY_BOOKMARK,
         {2},
         -1,
         {},
         0,
         {2, 2, 2},
         {},
         3},
        {"the paused row refused by the server",
         true,
         WSQL_ADD,
         {1},
         -1,
         {0, -2106, 0},
         1,
         {4, 5, 4},
         {-2106, WPI_ERR_ROW_ERROR},
         2},
        {"a failed put fails its row, the rest go on",
         true,
         WSQL_ADD,
         {0, 1},
         0,
         {},
         1,
         {5, 4, 4},
         {WPI_ERR_ROW_ERROR},
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wpi_stmt *st = open(c.answers, 3);
        for (int r : c.late)
            name_ind_[r] = WSQL_DATA_AT_EXEC;
        int16_t rc = c.bulk ? wpi_bulk_operation(st, c.op) : wpi_set_pos(st, 0, c.op, 0);
        std::vector<int> asked;
        std::vector<std::string> sent;
        while (rc == WSQL_NEED_DATA) {
            void *at = nullptr;
            rc = wpi_param_data(st, &at);
            if (rc != WSQL_NEED_DATA)
                break;
            // The element of the row's own NAME in the bound array.
            const auto off = static_cast<char *>(at) - &name_[0][0];
            ASSERT_TRUE(off >= 0 && off % 16 == 0 && off / 16 < 3) << off;
            const int row = static_cast<int>(off / 16);
            asked.push_back(row);
            // While paused nothing else runs on the statement.
            EXPECT_EQ(wpi_set_pos(st, 1, WSQL_UPDATE, 0), WSQL_ERROR);
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
            if (row == c.bad_put) {
                EXPECT_EQ(wpi_put_data(st, name_[row], -5), WSQL_ERROR);
                EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_BUFFER_LEN});
                continue;
            }
            const std::string v = "late" + std::to_string(row) + "!";
            EXPECT_EQ(wpi_put_data(st, const_cast<char *>(v.data()), 3), WSQL_SUCCESS);
            EXPECT_EQ(wpi_put_data(st, const_cast<char *>(v.data()) + 3,
                                   static_cast<int64_t>(v.size()) - 3),
                      WSQL_SUCCESS);
            sent.push_back(v);
        }
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(asked, c.late);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), c.codes);
        EXPECT_EQ(statuses(3), c.status);
        EXPECT_EQ(processed_, c.processed);
        EXPECT_EQ(st->bulk, nullptr);
        // Each value put went out with its own row, whole.
        const std::vector<SetPosExec> execs = log_->execs_copy();
        for (const std::string &v : sent) {
            const Bytes want(v.begin(), v.end());
            EXPECT_EQ(std::count_if(execs.begin(), execs.end(),
                                    [&](const SetPosExec &e) { return holds(e.body, want); }),
                      1)
                << v;
        }
        // The statement is free for the next operation.
        EXPECT_EQ(wpi_set_pos(st, 1, WSQL_POSITION, 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
        memset(name_ind_, 0, sizeof name_ind_);
    }
}

// Closing the cursor ends a paused operation: its internal statement goes,
// and the put-data calls are out of sequence again.
TEST_F(WpiSetPos, ClosingTheCursorEndsThePause)
{
    wpi_stmt *st = open({}, 2);
    name_ind_[0] = WSQL_DATA_AT_EXEC;
    ASSERT_EQ(wpi_bulk_operation(st, WSQL_ADD), WSQL_NEED_DATA);
    void *at = nullptr;
    ASSERT_EQ(wpi_param_data(st, &at), WSQL_NEED_DATA);
    EXPECT_EQ(at, name_[0]);
    ASSERT_NE(st->bulk, nullptr);
    EXPECT_EQ(wpi_close_cursor(st), WSQL_SUCCESS);
    EXPECT_EQ(st->bulk, nullptr);
    EXPECT_EQ(wpi_put_data(st, name_[0], 1), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
    EXPECT_EQ(wpi_param_data(st, &at), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});
    EXPECT_TRUE(log_->execs_copy().empty());
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// Freeing a statement whose operation is paused frees its internal
// statement too, also when no open cursor ends the pause first (a rollback
// closed it).
TEST_F(WpiSetPos, FreeingThePausedStatementFreesItsInternalOne)
{
    auto count = [this] {
        size_t n = 0;
        for (wpi_stmt *s = con_->stmts.first; s != nullptr; s = s->next)
            n++;
        return n;
    };
    wpi_stmt *st = open({}, 2);
    const size_t before = count();
    name_ind_[0] = WSQL_DATA_AT_EXEC;
    ASSERT_EQ(wpi_bulk_operation(st, WSQL_ADD), WSQL_NEED_DATA);
    ASSERT_NE(st->bulk, nullptr);
    EXPECT_EQ(count(), before + 1);
    con_->cursor_rollback = 1; // a rollback closes every cursor
    ASSERT_EQ(wpi_rollback(con_), WSQL_SUCCESS);
    ASSERT_EQ(st->cursor_open, 0);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    EXPECT_EQ(count(), before - 1);
}

// A result opened by an execute direct is described, and stays so after a
// positioned change on it: its row descriptor and column attributes read.
TEST_F(WpiSetPos, ResultStaysDescribedAfterAPositionedChange)
{
    wpi_stmt *st = open();
    auto name_of_ird = [st] {
        dhdesc ird = nullptr;
        EXPECT_EQ(wpi_get_stmt_attr(st, WSQL_ATTR_IMP_ROW_DESC, &ird, 8, nullptr), WSQL_SUCCESS);
        char name[32] = "";
        int32_t len = 0;
        const int16_t rc = wpi_get_desc_field(ird, 1, WSQL_DESC_NAME, name, sizeof name, &len);
        return rc == WSQL_SUCCESS ? std::string(name) : "error " + std::to_string(rc);
    };
    auto name_of_col = [st] {
        char name[32] = "";
        int16_t len = 0;
        const int16_t rc = wpi_col_attr(st, 1, WSQL_DESC_NAME, name, sizeof name, &len, nullptr);
        return rc == WSQL_SUCCESS ? std::string(name) : "error " + std::to_string(rc);
    };
    EXPECT_EQ(name_of_ird(), "ID");
    EXPECT_EQ(name_of_col(), "ID");
    ASSERT_EQ(wpi_set_pos(st, 1, WSQL_UPDATE, WSQL_LOCK_NO_CHANGE), WSQL_SUCCESS);
    EXPECT_EQ(name_of_col(), "ID");
    EXPECT_EQ(name_of_ird(), "ID");
    EXPECT_TRUE(codes(WSQL_HANDLE_STMT, st).empty());
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// The continuation of an insert that stopped for data at execution on its
// first row: the finished row's result decides its status, the rest run.
// (The paused state is made here as the pause leaves it, with a failure of
// the row the server's replies do not give.)
TEST_F(WpiSetPos, ResumeAfterDataAtExecution)
{
    for (int32_t finished : {0, -1}) {
        SCOPED_TRACE(finished);
        wpi_stmt *st = open({}, 3);
        dhstmt inner = nullptr;
        ASSERT_EQ(wpi_alloc_stmt(con_, &inner), WSQL_SUCCESS);
        auto *b = new wpi_bulk_op{};
        b->mode = WPI_BULK_BOOKMARK;
        b->op = WPI_BULK_INSERT;
        b->inner = static_cast<wpi_stmt *>(inner);
        b->schema = "SCH";
        b->table = "EMP";
        b->rows_left = 3;
        b->row = 0;
        b->saved_off = -1;
        b->not_failed = 3;
        b->last_result = WSQL_SUCCESS;
        st->bulk = b;
        const int16_t want = finished == 0 ? WSQL_SUCCESS : WSQL_SUCCESS_WITH_INFO;
        EXPECT_EQ(wpi_resume_exec_bulk_op(st, finished), want);
        EXPECT_EQ(st->bulk, nullptr);
        EXPECT_EQ(statuses(3),
                  (std::vector<uint16_t>{finished == 0 ? uint16_t{4} : uint16_t{5}, 4, 4}));
        EXPECT_EQ(log_->execs_copy().size(), 2u);
        EXPECT_EQ(processed_, finished == 0 ? 3 : 2);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st),
                  finished == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{WPI_ERR_ROW_ERROR});
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
    wpi_stmt *none = open();
    EXPECT_EQ(wpi_resume_exec_bulk_op(none, 0), WSQL_ERROR);
}

} // namespace
} // namespace set_pos_test
