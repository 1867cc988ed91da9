// Column attributes and descriptions of a described result: literal
// prefixes and suffixes of every interval qualifier, the bookmark column's
// fixed answers, names cut at whole characters and lower-cased on request,
// and the refusals.
#include <string.h>

#include <string>
#include <vector>

#include "fetch_support.h"
#include "wpi/core/desc.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wv_codepage.h"

namespace col_attr_test
{
namespace
{

using namespace wpifetch;
using wpistmt::codes;

// Builds one described column from a name, type, precision and scale; only type 2 gets the type
// name "VARCHAR", every other type gets "SOMETYPE", and every column reports table "Tab" and
// schema "Sch", which NamesCutAndLowered checks in both cases.
DescRec rec(const char *name, uint32_t type, uint32_t prec, uint32_t scale = 0)
{
    DescRec d;
    d.name = name;
    d.type = type;
    d.prec = prec;
    d.scale = scale;
    d.type_name = type == 2 ? "VARCHAR" : "SOMETYPE";
    d.name3 = "Tab";
    d.name4 = "Sch";
    return d;
}

// Each test gets one statement from described() and must free it itself with wpi_free_stmt.
class WpiColAttr : public wpistmt::StmtTest
{
  protected:
    // Executes a query over the columns and returns its statement.
    wpi_stmt *described(const std::vector<DescRec> &cols, bool bookmarks = false)
    {
        // The peer answers the text "select" with a result whose description is cols and which has
        // no rows, and the text "insert" with a reply carrying no columns; later tests run
        // "insert" on the same statement to reach the no-cursor refusals.
        SqlResult q;
        q.kind = 160;
        q.cols = cols;
        q.exec = wvpeer::query_reply(q.cols, {}, 0);
        SqlResult ins;
        ins.kind = 158;
        ins.exec.fields = {{24, 8, 1}};
        wvpeer::serve_sql(*peer_, {{"select", q}, {"insert", ins}});
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        if (bookmarks) {
            // The EXPECTs do not stop the helper, so a failed allocation still goes on and returns
            // whatever handle came back.
            EXPECT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_USE_BOOKMARKS, reinterpret_cast<void *>(1), 0),
                      WSQL_SUCCESS);
        }
        EXPECT_EQ(wpi_exec_direct(h, "select"), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(h);
    }
};

struct TextAnswer {
    int16_t rc;
    std::string text;
    int16_t len;
};

// The buffer is filled with '#' and both outputs with -7 so an untouched answer can be seen: if no
// NUL was written, only the first 8 bytes are kept, and "########" means nothing was stored;
// buf_len may be smaller than the 64-byte buffer to force cutting.
TextAnswer text_attr(wpi_stmt *st, uint16_t col, uint16_t field, int16_t buf_len = 64)
{
    char buf[64];
    memset(buf, '#', sizeof buf);
    int16_t len = -7;
    int64_t num = -7;
    int16_t rc = wpi_col_attr(st, col, field, buf, buf_len, &len, &num);
    const void *z = memchr(buf, 0, sizeof buf);
    std::string t = z != nullptr ? std::string(buf) : std::string(buf, 8);
    return {rc, t, len};
}

// Literal prefix and suffix: every interval qualifier, the character and
// binary types, and buffers too short for them.
TEST_F(WpiColAttr, LiteralPrefixAndSuffix)
{
    const char *suffix[13] = {
        "' year",           "' year to month",  "' month",         "' day",
        "' day to hour",    "' day to minute",  "' day to second", "' hour",
        "' hour to minute", "' hour to second", "' minute",        "' minute to second",
        "' second"};
    std::vector<DescRec> cols;
    for (uint32_t q = 0; q < 13; q++)
        cols.push_back(rec("I", q <= 2 ? 20 : 21, 2, q << 8));
    cols.push_back(rec("V", 2, 10));
    cols.push_back(rec("B", 18, 10));
    cols.push_back(rec("N", 7, 4));
    // Column 17 carries qualifier 13, one past the 13 suffixes in the table, to check that an
    // unknown qualifier writes nothing.
    cols.push_back(rec("Q", 21, 2, 13u << 8));
    wpi_stmt *st = described(cols);
    for (uint16_t q = 0; q < 13; q++) {
        SCOPED_TRACE(q);
        TextAnswer p = text_attr(st, q + 1, WSQL_DESC_LITERAL_PREFIX);
        EXPECT_EQ(p.rc, 0);
        EXPECT_EQ(p.text, "interval '");
        EXPECT_EQ(p.len, 10);
        TextAnswer s = text_attr(st, q + 1, WSQL_DESC_LITERAL_SUFFIX);
        EXPECT_EQ(s.rc, 0);
        EXPECT_EQ(s.text, suffix[q]);
        EXPECT_EQ(s.len, static_cast<int16_t>(strlen(suffix[q])));
    }
    struct Case {
        const char *what;
        uint16_t col;
        uint16_t field;
        int16_t buf_len;
        int16_t rc;
        std::string text;
        int16_t len;
    };
    // Field 27 is the prefix and 28 the suffix, as the case names show; the length is always the
    // full text's length, so "interval '" into 10 bytes keeps 9 characters plus the NUL, answers
    // 10 and returns 1.
    const Case cases[] = {
        {"interval prefix into 10 bytes", 7, 27, 10, 1, "interval ", 10},
        {"character prefix", 14, 27, 64, 0, "'", 1},
        {"character suffix", 14, 28, 64, 0, "'", 1},
        {"binary prefix", 15, 27, 64, 0, "0x", 2},
        {"binary prefix into 2 bytes", 15, 27, 2, 1, "0", 2},
        {"binary prefix into 1 byte", 15, 27, 1, 1, "", 2},
        {"binary suffix is empty", 15, 28, 64, 0, "", 0},
        {"integer prefix is empty, even into 1 byte", 16, 27, 1, 0, "", 0},
        {"a negative buffer length answers nothing", 15, 27, -1, 0, "########", 0},
        {"qualifier 13 answers nothing", 17, 28, 64, 0, "########", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TextAnswer a = text_attr(st, c.col, c.field, c.buf_len);
        EXPECT_EQ(a.rc, c.rc);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.len, c.len);
        // A cut answer, rc 1, must post exactly one diagnostic, 70004; every other case must post
        // none.
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st),
                  c.rc == 1 ? std::vector<int32_t>{70004} : std::vector<int32_t>{});
    }
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// Numbers of a column and of the bookmark column, and the refusals.
TEST_F(WpiColAttr, NumbersAndRefusals)
{
    wpi_stmt *st = described({rec("A", 7, 4), rec("D", 9, 10, 2), rec("R", 11, 8)}, true);
    struct Case {
        uint16_t col;
        uint16_t field;
        int16_t rc;
        int64_t num;
        int32_t code;
    };
    // The count answers 3 for any column number, even 0 and 9, so it is not checked against the
    // described columns. A refused call leaves num at -7. Column 3, type 11, is the only one whose
    // radix is 2.
    const Case cases[] = {
        {1, WSQL_DESC_COUNT, 0, 3, 0},
        {0, WSQL_DESC_COUNT, 0, 3, 0},
        {9, WSQL_DESC_COUNT, 0, 3, 0},
        {1, WSQL_DESC_NUM_PREC_RADIX, 0, 10, 0},
        {2, WSQL_DESC_NUM_PREC_RADIX, 0, 10, 0},
        {3, WSQL_DESC_NUM_PREC_RADIX, 0, 2, 0},
        {2, WSQL_DESC_SCALE, 0, 2, 0},
        {1, WSQL_DESC_UNSIGNED, 0, 0, 0},
        {1, WSQL_DESC_FIXED_PREC_SCALE, 0, 0, 0},
        {1, WSQL_DESC_NULLABLE, 0, 1, 0},
        {1, WSQL_DESC_UNNAMED, 0, 0, 0},
        {1, WSQL_DESC_CASE_SENSITIVE, 0, 0, 0},
        {0, WSQL_DESC_TYPE, 0, 8, 0},
        {0, WSQL_DESC_CONCISE_TYPE, 0, 8, 0},
        {0, WSQL_COLUMN_PRECISION, 0, 19, 0},
        {0, WSQL_DESC_DISPLAY_SIZE, 0, 20, 0},
        {0, WSQL_DESC_SEARCHABLE, 0, 2, 0},
        {0, WSQL_DESC_NUM_PREC_RADIX, 0, 10, 0},
        {0, WSQL_DESC_UNNAMED, 0, 1, 0},
        {0, WSQL_DESC_NULLABLE, 0, 0, 0},
        {4, WSQL_DESC_TYPE, -1, -7, WPI_ERR_DESC_INDEX},
        {1, 27000, -1, -7, WPI_ERR_FIELD_ID},
        {1, 20, -1, -7, WPI_ERR_FIELD_ID},     // the array size is not a column's
        {0, 20, -1, -7, WPI_ERR_INVALID_ATTR}, // nor the bookmark's
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.col) + "/" + std::to_string(c.field));
        int64_t num = -7;
        EXPECT_EQ(wpi_col_attr(st, c.col, c.field, nullptr, 0, nullptr, &num), c.rc);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st),
                  c.code != 0 ? std::vector<int32_t>{c.code} : std::vector<int32_t>{});
    }
    // The bookmark column's type name is "bigint", matching its type 8 and precision 19 above.
    EXPECT_EQ(text_attr(st, 0, WSQL_DESC_TYPE_NAME).text, "bigint");
    // With a zero-length buffer even the bookmark's empty label cannot get its NUL, so the call
    // reports a cut, rc 1, while the length stays 0.
    TextAnswer empty = text_attr(st, 0, WSQL_DESC_LABEL, 0);
    EXPECT_EQ(empty.rc, 1);
    EXPECT_EQ(empty.len, 0);
    // Bookmarks off: column 0 is no column.
    st->attrs.use_bookmarks = 0;
    EXPECT_EQ(wpi_col_attr(st, 0, WSQL_DESC_TYPE, nullptr, 0, nullptr, nullptr), -1);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_DESC_INDEX});
    // An INSERT: the count is 0, any other field is refused.
    ASSERT_EQ(wpi_close_cursor(st), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec_direct(st, "insert"), WSQL_SUCCESS);
    int64_t n = -1;
    EXPECT_EQ(wpi_col_attr(st, 0, WSQL_DESC_COUNT, nullptr, 0, nullptr, &n), WSQL_SUCCESS);
    EXPECT_EQ(n, 0);
    // After the insert, column attributes refuse with WPI_ERR_CURSOR_TYPE, while wpi_desc_column
    // refuses the same state with WPI_ERR_NOT_A_CURSOR.
    EXPECT_EQ(wpi_col_attr(st, 1, WSQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &n), -1);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_CURSOR_TYPE});
    EXPECT_EQ(wpi_col_attr(nullptr, 1, WSQL_DESC_COUNT, nullptr, 0, nullptr, &n),
              WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

// Names: type names always lower case, the others on request; a short
// buffer gets whole characters of the local code page and a NUL.
TEST_F(WpiColAttr, NamesCutAndLowered)
{
    wpi_stmt *st = described({rec("ABCDE", 2, 10)});
    for (uint8_t lower : {0, 1}) {
        SCOPED_TRACE(lower);
        // The connection's flag lowers the table, schema, column and label names, but the type
        // names are lowered even when it is 0.
        con_->tcname_lower = lower;
        EXPECT_EQ(text_attr(st, 1, WSQL_DESC_TYPE_NAME).text, "varchar");
        EXPECT_EQ(text_attr(st, 1, WSQL_DESC_LOCAL_TYPE_NAME).text, "varchar");
        EXPECT_EQ(text_attr(st, 1, WSQL_DESC_TABLE_NAME).text, lower ? "tab" : "Tab");
        EXPECT_EQ(text_attr(st, 1, WSQL_DESC_SCHEMA_NAME).text, lower ? "sch" : "Sch");
        EXPECT_EQ(text_attr(st, 1, WSQL_DESC_NAME).text, lower ? "abcde" : "ABCDE");
        // Three bytes hold "AB" and the NUL; the length is still the full 5 and the return is 1.
        TextAnswer cut = text_attr(st, 1, WSQL_DESC_LABEL, 3);
        EXPECT_EQ(cut.rc, 1);
        EXPECT_EQ(cut.text, lower ? "ab" : "AB");
        EXPECT_EQ(cut.len, 5);
    }
    con_->tcname_lower = 0;
    struct Case {
        const char *what;
        int32_t code_page;
        std::string name;
        int16_t buf_len;
        std::string want;
    };
    // Each buffer is one byte short of the next whole character plus its NUL, so the cut falls
    // back to the last complete character: 6 bytes keep the first three-byte character, 3 bytes
    // keep none, and "a" followed by a four-byte character keeps only "a" in 5 bytes.
    const Case cases[] = {
        {"UTF-8 three-byte characters", PG_UTF8, "\xE6\x97\xA5\xE6\x9C\xAC", 6, "\xE6\x97\xA5"},
        {"UTF-8 cut inside the first", PG_UTF8, "\xE6\x97\xA5\xE6\x9C\xAC", 3, ""},
        {"GB18030 two-byte characters", PG_GB18030, "\xC4\xE3\xBA\xC3", 4, "\xC4\xE3"},
        {"GB18030 four-byte character", PG_GB18030, "a\x81\x30\x81\x30", 5, "a"},
    };
    // The column name is overwritten in the implementation row descriptor so each case needs no
    // new query; the code page is saved first and restored afterwards for later tests.
    ird_rec *r = wpi_ird_rec(&st->ird, 1);
    const int32_t keep = con_->local_code;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        con_->local_code = c.code_page;
        strcpy(r->col.name, c.name.c_str());
        TextAnswer a = text_attr(st, 1, WSQL_DESC_NAME, c.buf_len);
        EXPECT_EQ(a.rc, 1);
        EXPECT_EQ(a.text, c.want);
        EXPECT_EQ(a.len, static_cast<int16_t>(c.name.size()));
        uint8_t name[16];
        int16_t nl = 0;
        // wpi_desc_column cuts the name at the same whole character and returns 1 as well.
        EXPECT_EQ(wpi_desc_column(st, 1, name, c.buf_len, &nl, nullptr, nullptr, nullptr, nullptr),
                  1);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(name)), c.want);
    }
    con_->local_code = keep;
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

TEST_F(WpiColAttr, DescribeColumn)
{
    wpi_stmt *st = described({rec("A", 7, 4), rec("D", 9, 10, 2)}, true);
    uint8_t name[16];
    int16_t nl = 0, type = 0, digits = -1, nullable = -1;
    uint64_t size = 0;
    EXPECT_EQ(wpi_desc_column(st, 2, name, sizeof name, &nl, &type, &size, &digits, &nullable),
              WSQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "D");
    EXPECT_EQ(nl, 1);
    // The size comes from the precision, 10, and the digits from the scale, 2.
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(digits, 2);
    EXPECT_EQ(nullable, 1);
    // The bookmark: BINARY of 12 bytes here, a 64-bit integer to the
    // attributes.
    type = 0;
    digits = -5;
    EXPECT_EQ(wpi_desc_column(st, 0, nullptr, 0, nullptr, &type, &size, &digits, nullptr),
              WSQL_SUCCESS);
    EXPECT_EQ(type, 17);
    EXPECT_EQ(size, 12u);
    // The bookmark reports no digits, so digits keeps its -5.
    EXPECT_EQ(digits, -5);
    struct Case {
        int16_t col;
        int32_t code;
    };
    // Column 3 is past the two described columns, giving WPI_ERR_DESC_INDEX; 2049 and -1 are
    // refused with WPI_ERR_COL_NUMBER instead, before the description is looked at.
    for (Case c : {Case{3, WPI_ERR_DESC_INDEX}, Case{2049, WPI_ERR_COL_NUMBER},
                   Case{-1, WPI_ERR_COL_NUMBER}}) {
        EXPECT_EQ(
            wpi_desc_column(st, c.col, name, sizeof name, &nl, &type, &size, &digits, &nullable),
            -1);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{c.code});
    }
    ASSERT_EQ(wpi_close_cursor(st), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec_direct(st, "insert"), WSQL_SUCCESS);
    EXPECT_EQ(wpi_desc_column(st, 1, name, sizeof name, &nl, &type, &size, &digits, &nullable), -1);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_NOT_A_CURSOR});
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

} // namespace
} // namespace col_attr_test
