// Catalog calls: argument rules, name handling in the query texts (checked
// with the client lexer under both readings of backslashes) and the calls
// against the peer, which answers the exact text the call must send.

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "stmt_fixture.h"
#include "wpi/cmd/catalog.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_catalog.h"
#include "wv/wpi_desc.h"
#include "wv/wv_codepage.h"
#include "wv_peer_catalog.h"
#include "wv_peer_stmt.h"
#include "wvclientlex/clex_lex.h"

namespace catalog_test
{
namespace
{

// Length meaning a null-terminated name, used throughout the requests.
constexpr int16_t NTS = WSQL_NTS;

// All thirteen calls; the hostile-name test builds every one of them.
const cat_call kAllCalls[] = {CAT_TABLES,      CAT_COLUMNS,     CAT_COLUMNS2,    CAT_STATISTICS,
                              CAT_SPECIAL,     CAT_SPECIAL2,    CAT_PRIMARYKEYS, CAT_FOREIGNKEYS,
                              CAT_TABLEPRIVS,  CAT_COLUMNPRIVS, CAT_PROCEDURES,  CAT_PROCCOLUMNS,
                              CAT_PROCCOLUMNS2};

// A request naming every name argument with one text (the catalogs empty).
cat_req all_names(cat_call c, const char *name, int16_t len = NTS)
{
    cat_req r{c, {}, 1, 1, 1};
    // Every name slot gets the text, then slot 0 is cleared: a named catalog is refused (see
    // "catalog X" below).
    for (int i = 0; i < 6; ++i)
        r.names[i] = {name, len};
    r.names[0] = {nullptr, 0};
    // For foreign keys, slot 3 is the second catalog, which is refused as well, so it stays null.
    r.names[3] = c == CAT_FOREIGNKEYS ? cat_arg{nullptr, 0} : cat_arg{name, len};
    // For tables, slot 3 is the type list. A fixed "TABLE" keeps the query shape the same whatever
    // name is tested.
    if (c == CAT_TABLES)
        r.names[3] = {"TABLE", NTS};
    return r;
}

// cur_schema "CUR" is the text the default-schema checks look for.
cat_opts opts(uint8_t escape, int32_t code_page = 0, uint8_t metadata_id = 1, uint8_t dyn = 1)
{
    cat_opts o;
    o.escape = escape;
    o.code_page = code_page;
    o.metadata_id = metadata_id;
    o.dyn_views = dyn;
    o.cur_schema = "CUR";
    return o;
}

// Every build is expected to succeed. The second query is only non-empty for the special-columns
// calls.
std::string build(const cat_req &r, const cat_opts &o, std::string *second = nullptr)
{
    std::string sql, sql2;
    EXPECT_EQ(wpi_catalog_sql(r, o, &sql, &sql2), 0);
    if (second != nullptr)
        *second = sql2;
    return sql;
}

struct Word {
    uint32_t type;
    std::string text;
    bool operator==(const Word &) const = default;
};

// The words of a text as the client lexer reads it; empty when it fails.
std::vector<Word> lex(const std::string &sql, uint8_t escape, int32_t code_page)
{
    // The lexer's heap lives in this 1 MiB buffer and is freed before the buffer goes out of
    // scope.
    std::vector<char> area(1 << 20);
    mem_heap *heap =
        clex_mem_heap_create_fast(nullptr, area.data(), static_cast<uint32_t>(area.size()));
    std::vector<Word> out;
    sqlword_lst *lst = nullptr;
    uint32_t n = 0;
    // A return of 1 is success. Comments are dropped so comparisons see only the words of the
    // query; any failure leaves the list empty.
    if (clex_get_word_lst_low(nullptr, heap, sql.c_str(), escape, code_page, 0, 0, &lst, &n) == 1)
        for (sqlword *w = lst->first; w != nullptr; w = w->next)
            if (CLEX_WORD_TYPE(w) != CLEX_WORD_COMMENT)
                out.push_back({CLEX_WORD_TYPE(w), std::string(w->text, CLEX_WORD_LEN(w))});
    clex_mem_heap_free(nullptr, heap);
    return out;
}

// The string literals' texts of a text, in order.
std::vector<std::string> literals(const std::vector<Word> &ws)
{
    std::vector<std::string> out;
    for (const Word &w : ws)
        if (w.type == CLEX_WORD_STRING)
            out.push_back(w.text);
    return out;
}

// Argument rules in the order the calls check them.
TEST(WpiCatalogArgs, RulesInOrder)
{
    // idx -1 leaves every name as "N". The second case shows the catalog check runs before the
    // length check.
    struct Case {
        const char *what;
        cat_call call;
        uint8_t metadata_id;
        int idx; // the name changed, -1 none
        const char *text;
        int16_t len;
        uint16_t id_type;
        int32_t want;
    };
    const Case cases[] = {
        {"catalog X", CAT_TABLES, 0, 0, "X", NTS, 1, WPI_ERR_NOT_IMPLEMENTED},
        {"catalog X before a bad length", CAT_COLUMNS, 0, 0, "X", 1, 1, WPI_ERR_NOT_IMPLEMENTED},
        {"catalog empty NTS", CAT_TABLES, 0, 0, "", NTS, 1, 0},
        {"catalog length 0", CAT_TABLES, 0, 0, "X", 0, 1, 0},
        {"fk: second catalog", CAT_FOREIGNKEYS, 0, 3, "C", NTS, 1, WPI_ERR_NOT_IMPLEMENTED},
        {"special: identifier type 3", CAT_SPECIAL, 0, -1, nullptr, 0, 3, WPI_ERR_NOT_IMPLEMENTED},
        {"special: identifier type 2", CAT_SPECIAL, 0, -1, nullptr, 0, 2, 0},
        {"statistics: null table", CAT_STATISTICS, 0, 2, nullptr, 0, 1, WPI_ERR_NULL_POINTER},
        {"special: null table", CAT_SPECIAL2, 0, 2, nullptr, 0, 1, WPI_ERR_NULL_POINTER},
        {"primary keys: null table", CAT_PRIMARYKEYS, 0, 2, nullptr, 0, 1, WPI_ERR_NULL_POINTER},
        {"column privileges: null table", CAT_COLUMNPRIVS, 0, 2, nullptr, 0, 1,
         WPI_ERR_NULL_POINTER},
        {"columns: null column, pattern mode", CAT_COLUMNS, 0, 3, nullptr, 0, 1, 0},
        {"columns: null column, identifier mode", CAT_COLUMNS, 1, 3, nullptr, 0, 1,
         WPI_ERR_NULL_POINTER},
        {"tables: null schema, identifier mode", CAT_TABLES, 1, 1, nullptr, 0, 1,
         WPI_ERR_NULL_POINTER},
        {"tables: null types, identifier mode", CAT_TABLES, 1, 3, nullptr, 0, 1, 0},
        {"procedures: null schema, pattern mode", CAT_PROCEDURES, 0, 1, nullptr, 0, 1, 0},
        {"proc columns: null column, identifier", CAT_PROCCOLUMNS, 1, 3, nullptr, 0, 1,
         WPI_ERR_NULL_POINTER},
        {"statistics: null schema, identifier", CAT_STATISTICS, 1, 1, nullptr, 0, 1,
         WPI_ERR_NULL_POINTER},
        {"fk: pk schema, identifier mode", CAT_FOREIGNKEYS, 1, 1, nullptr, 0, 1,
         WPI_ERR_NULL_POINTER},
        {"length -1", CAT_TABLES, 0, 2, "T", -1, 1, WPI_ERR_BUFFER_LEN},
        {"length -4", CAT_PROCEDURES, 0, 1, "S", -4, 1, WPI_ERR_BUFFER_LEN},
        {"fk: last length", CAT_FOREIGNKEYS, 0, 5, "T", -2, 1, WPI_ERR_BUFFER_LEN},
        {"length 0 is an empty name", CAT_TABLES, 0, 2, "T", 0, 1, 0},
    };
    // Each case starts from all names "N", sets the identifier type, and overrides at most one
    // slot.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cat_req r = all_names(c.call, "N");
        r.id_type = c.id_type;
        if (c.idx >= 0)
            r.names[c.idx] = {c.text, c.len};
        std::string sql, sql2;
        EXPECT_EQ(wpi_catalog_sql(r, opts(0, 0, c.metadata_id), &sql, &sql2), c.want);
    }
    // The foreign keys need one of the two tables.
    cat_req fk = all_names(CAT_FOREIGNKEYS, "N");
    // With both tables null the call fails; naming only the foreign-key table (slot 5) is enough.
    fk.names[2] = fk.names[5] = {nullptr, 0};
    std::string sql;
    EXPECT_EQ(wpi_catalog_sql(fk, opts(0, 0, 0), &sql, nullptr), WPI_ERR_NULL_POINTER);
    fk.names[5] = {"T", NTS};
    EXPECT_EQ(wpi_catalog_sql(fk, opts(0, 0, 0), &sql, nullptr), 0);
}

TEST(WpiCatalogNames, PatternTest)
{
    struct Case {
        const char *name;
        int32_t code_page;
        bool want;
    };
    // True only when an unescaped "_" or "%" remains. In "A\\\\_" the doubled backslash escapes
    // itself, leaving the underscore live. The empty name is no pattern.
    const Case cases[] = {
        {"ABC", 0, false},
        {"A_C", 0, true},
        {"A%", 0, true},
        {"A\\_C", 0, false},
        {"A\\%", 0, false},
        {"A\\\\_", 0, true},
        {"_A", 0, true},
        {"%", 0, true},
        {"\\_", 0, false},
        {"", 0, false},
        {"A\\_B%", 0, true},
        // GBK: 0x95 0x5C is one character; its trail byte escapes nothing.
        {"\x95\x5C_", PG_GBK, true},
        {"\x95\x5C_", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dcata_is_func_pv(c.name, c.code_page), c.want);
    }
}

// Pattern mode: "%" adds no condition, a pattern goes through LIKE with an
// escape clause that reads as one backslash under both settings, and a
// name without pattern characters is compared without its escapes.
TEST(WpiCatalogNames, PatternConditions)
{
    // Each setting is checked with the lexer reading backslashes the same way the server would.
    for (uint8_t esc : {0, 1}) {
        SCOPED_TRACE(int(esc));
        const cat_opts o = opts(esc, 0, 0);
        cat_req r = all_names(CAT_PROCEDURES, "%");
        r.names[1] = {"A\\_B", NTS};
        r.names[2] = {"P\\_Q%", NTS};
        const std::string sql = build(r, o);
        // A non-empty word list means the client lexer accepted the whole query.
        const auto ws = lex(sql, esc, 0);
        ASSERT_FALSE(ws.empty()) << sql;
        const auto lits = literals(ws);
        // Equality with the three-character name.
        EXPECT_NE(sql.find("NAME = 'A_B'"), std::string::npos) << sql;
        // LIKE keeps its backslash; the escape clause is one backslash.
        auto like = std::find(lits.begin(), lits.end(), "P\\_Q%");
        ASSERT_NE(like, lits.end()) << sql;
        ASSERT_NE(like + 1, lits.end());
        EXPECT_EQ(*(like + 1), "\\");
        // With escapes on, the clause is written as two backslashes, which read as one; with them
        // off, one backslash is written.
        EXPECT_NE(sql.find(esc ? "ESCAPE '\\\\'" : "ESCAPE '\\'"), std::string::npos);

        // A "%" name adds nothing.
        cat_req any = all_names(CAT_PROCEDURES, "%");
        EXPECT_EQ(build(any, o).find("LIKE"), std::string::npos);
    }
    // Identifier mode compares the name as it stands.
    cat_req r = all_names(CAT_PROCEDURES, "A\\_B%");
    const std::string sql = build(r, opts(0, 0, 1));
    EXPECT_EQ(sql.find("LIKE"), std::string::npos);
    EXPECT_NE(sql.find("PROCS.NAME = 'A\\_B%'"), std::string::npos) << sql;
}

// Every query of every call, with a hostile name in every name argument,
// lexes to the words the plain name gives, each literal holding the name.
TEST(WpiCatalogNames, HostileNamesStayInTheirLiterals)
{
    const std::string gbk_trail = "\x95\x5C";
    const std::string long129(129, 'n');
    struct Case {
        const char *what;
        std::string name;
        int32_t code_page;
        std::string held; // what the literal must hold
    };
    // Each name targets one way of leaving a literal. The 129-character name is expected cut to
    // its first 128.
    const std::vector<Case> cases = {
        {"quote", "O'Brien", 0, "O'Brien"},
        {"trailing backslash", "T\\", 0, "T\\"},
        {"backslash quote", "a\\'--", 0, "a\\'--"},
        {"percent", "50%", 0, "50%"},
        {"underscore", "a_b", 0, "a_b"},
        {"comment", "x--y", 0, "x--y"},
        {"semicolon", "x'; DROP TABLE t; --", 0, "x'; DROP TABLE t; --"},
        {"GBK trail 0x5C", gbk_trail + "'" + gbk_trail, PG_GBK, gbk_trail + "'" + gbk_trail},
        {"129 characters", long129, 0, long129.substr(0, 128)},
    };
    // Every name is tried under both escape settings against every call.
    for (const Case &c : cases)
        for (uint8_t esc : {0, 1})
            for (cat_call call : kAllCalls) {
                SCOPED_TRACE(c.what + std::string(" escape ") + std::to_string(esc) + " call " +
                             std::to_string(call));
                const cat_opts o = opts(esc, c.code_page, 1);
                std::string h2, p2;
                // The hostile and plain requests use the same options, so their queries must
                // differ only inside the name literals.
                const std::string hostile = build(all_names(call, c.name.c_str()), o, &h2);
                const std::string plain = build(all_names(call, "PLAIN"), o, &p2);
                // Checks the first query and then the second; the second pair is skipped when the
                // call has none.
                for (auto [h, p] : {std::pair{hostile, plain}, {h2, p2}}) {
                    if (p.empty())
                        continue; // only the special columns have a second query
                    const auto hw = lex(h, esc, c.code_page);
                    const auto pw = lex(p, esc, c.code_page);
                    ASSERT_FALSE(pw.empty());
                    // The same word count shows the name neither split a literal nor added words.
                    ASSERT_EQ(hw.size(), pw.size()) << h;
                    size_t held = 0;
                    for (size_t i = 0; i < hw.size(); ++i) {
                        // Wherever the plain query has the literal "PLAIN", the hostile one must
                        // have a string literal holding the name. Every other word must match
                        // exactly.
                        if (pw[i].type == CLEX_WORD_STRING && pw[i].text == "PLAIN") {
                            EXPECT_EQ(hw[i].type, uint32_t(CLEX_WORD_STRING));
                            EXPECT_EQ(hw[i].text, c.held);
                            ++held;
                        } else {
                            EXPECT_EQ(hw[i], pw[i]) << i;
                        }
                    }
                    // At least one literal held the name, so the loop checked something.
                    EXPECT_GT(held, 0u);
                }
            }
}

// Names are cut at 128 whole characters of the code page.
TEST(WpiCatalogNames, CutAtWholeCharacters)
{
    std::string name;
    // 129 two-byte characters make 258 bytes. Cutting at 128 characters keeps 256 bytes, ending on
    // a character boundary.
    for (int i = 0; i < 129; ++i)
        name += "\xB0\xA1"; // one GBK character
    const std::string sql = build(all_names(CAT_PRIMARYKEYS, name.c_str()), opts(0, PG_GBK));
    const auto lits = literals(lex(sql, 0, PG_GBK));
    ASSERT_FALSE(lits.empty());
    bool seen = false;
    for (const std::string &l : lits)
        if (!l.empty() && l[0] == '\xB0') {
            EXPECT_EQ(l, name.substr(0, 256));
            seen = true;
        }
    EXPECT_TRUE(seen);
    // A length counts bytes: the name ends where the length says.
    cat_req r = all_names(CAT_PRIMARYKEYS, "ABCDEF", 3);
    EXPECT_NE(build(r, opts(0)).find("NAME = 'ABC'"), std::string::npos);
}

TEST(WpiCatalogTables, SpecialFormsAndTypeFilter)
{
    // Escape 0, pattern mode, and dynamic views off.
    const cat_opts o = opts(0, 0, 0, 0);
    auto tables = [&](const char *sch, const char *tab, const char *types) {
        cat_req r{CAT_TABLES, {{nullptr, 0}, {sch, NTS}, {tab, NTS}, {types, NTS}}};
        return build(r, o);
    };
    // A "%" schema with an empty table and no types lists the schemas from SYS.SYSOBJECTS.
    EXPECT_EQ(tables("%", "", nullptr),
              "SELECT DISTINCT CAST (NULL AS VARCHAR(128)) AS TABLE_CAT, NAME AS TABLE_SCHEM, "
              "CAST (NULL AS VARCHAR(128)) AS TABLE_NAME, CAST (NULL AS VARCHAR(128)) AS "
              "TABLE_TYPE, CAST (NULL AS VARCHAR(128)) AS REMARKS FROM SYS.SYSOBJECTS WHERE "
              "TYPE$='SCH'");
    // A null schema gives the same text as "%".
    EXPECT_EQ(tables(nullptr, "", nullptr), tables("%", "", nullptr));
    // A "%" type with empty schema and table lists the table types, one row per type.
    const std::string types = tables("", "", "%");
    EXPECT_NE(types.find("SYS.SYSDUAL"), std::string::npos);
    for (const char *t : {"'SYSTEM TABLE' AS TABLE_TYPE", "'TABLE' AS", "'VIEW' AS"})
        EXPECT_NE(types.find(t), std::string::npos) << t;

    struct Case {
        const char *types;
        const char *filter;
    };
    // Types match without regard to case. Unknown or empty types give "WHERE 1 = 0", i.e. no rows.
    // "SYSTEM" alone means system tables, and a list is joined with OR.
    const Case cases[] = {
        {"view", "WHERE TYPE$ = 'SCHOBJ' AND (SUBTYPE$ = 'VIEW')"},
        {"INDEX", "WHERE 1 = 0"},
        {"", "WHERE 1 = 0"},
        {"SYSTEM TABLE", "WHERE TYPE$ = 'SCHOBJ' AND (SUBTYPE$ = 'STAB')"},
        {"SYSTEM", "WHERE TYPE$ = 'SCHOBJ' AND (SUBTYPE$ = 'STAB')"},
        {"VIEW,TABLE", "WHERE TYPE$ = 'SCHOBJ' AND (SUBTYPE$ = 'UTAB' OR SUBTYPE$ = 'VIEW')"},
        {"%", "(SUBTYPE$ = 'STAB' OR SUBTYPE$ = 'UTAB' OR SUBTYPE$ = 'VIEW')"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.types);
        EXPECT_NE(tables("S", "T", c.types).find(c.filter), std::string::npos);
    }
    // The dynamic views are system tables: only answered when those are asked for.
    cat_opts dyn = o;
    // The dynamic views appear only when no type list is given; "VIEW" and "TABLE" exclude them.
    dyn.dyn_views = 1;
    cat_req v{CAT_TABLES, {{nullptr, 0}, {"%", NTS}, {"%", NTS}, {"VIEW", NTS}}};
    EXPECT_EQ(build(v, dyn).find("V$DYNAMIC_TABLES"), std::string::npos);
    v.names[3] = {nullptr, 0};
    const std::string all = build(v, dyn);
    EXPECT_NE(all.find("FROM SYS.V$DYNAMIC_TABLES WHERE TRUE"), std::string::npos) << all;
    v.names[3] = {"TABLE", NTS};
    EXPECT_EQ(build(v, dyn).find("V$DYNAMIC_TABLES"), std::string::npos);
}

TEST(WpiCatalogSql, DefaultsAndSuffixes)
{
    const cat_opts o = opts(0, 0, 0, 0);
    // A null schema: the current one for columns and the key calls, any for
    // procedures.
    cat_req cols{CAT_COLUMNS, {{nullptr, 0}, {nullptr, 0}, {"T", NTS}, {nullptr, 0}}};
    EXPECT_NE(build(cols, o).find("NAME = 'CUR'"), std::string::npos);
    cat_req pk{CAT_PRIMARYKEYS, {{nullptr, 0}, {nullptr, 0}, {"T", NTS}}};
    EXPECT_NE(build(pk, o).find("'CUR' AS TABLE_SCHEM"), std::string::npos);
    // Procedures with a null schema get neither the current schema nor a LIKE.
    cat_req procs{CAT_PROCEDURES, {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}}};
    const std::string p = build(procs, o);
    EXPECT_EQ(p.find("CUR"), std::string::npos);
    EXPECT_EQ(p.find("LIKE"), std::string::npos);
    EXPECT_NE(p.find("SUBTYPE$ ='PROC'"), std::string::npos);

    // Statistics: unique 0 restricts to unique indexes.
    cat_req st{CAT_STATISTICS, {{nullptr, 0}, {"S", NTS}, {"T", NTS}}, 0, 0, 0};
    EXPECT_NE(build(st, o).find("AND INDS.ISUNIQUE = 'Y'"), std::string::npos);
    st.flag_a = 1;
    EXPECT_EQ(build(st, o).find("ISUNIQUE = 'Y' "), std::string::npos);

    // Special columns: primary key first, then unique; nullable and scope.
    cat_req sp{CAT_SPECIAL, {{nullptr, 0}, {"S", NTS}, {"T", NTS}}, 1, 1, 0};
    std::string second;
    // With a second output the build returns the unique-constraint query next to the primary-key
    // one; both keep the same tail conditions.
    const std::string first = build(sp, o, &second);
    EXPECT_NE(first.find("CONS.TYPE$ = 'P' AND COLS.NULLABLE$ = 'N' AND 1 > 2 ORDER BY COLS.COLID"),
              std::string::npos)
        << first;
    EXPECT_NE(second.find("CONS.TYPE$ = 'U' AND COLS.NULLABLE$ = 'N' AND 1 > 2 ORDER BY"),
              std::string::npos);

    // The "2" variants ask for the interface's own type codes.
    cat_req c2 = cols;
    // Same request as cols, with only the call changed to the "2" variant.
    c2.call = CAT_COLUMNS2;
    EXPECT_NE(build(c2, o).find("SF_GET_WPI_DATA_TYPE"), std::string::npos);
    EXPECT_EQ(build(cols, o).find("SF_GET_WPI_DATA_TYPE"), std::string::npos);

    // Foreign keys: an empty name adds no condition.
    cat_req fk{CAT_FOREIGNKEYS,
               {{nullptr, 0}, {"", NTS}, {"P", NTS}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}}};
    const std::string f = build(fk, o);
    EXPECT_NE(f.find("TAB.NAME = 'P'"), std::string::npos);
    EXPECT_EQ(f.find("SCH.NAME ="), std::string::npos);
}

// ---- Against the peer -------------------------------------------------------------------------

using wvpeer::SqlResult;

// Runs catalog calls on a statement against the peer, which answers only the texts it was given.
class WpiCatalogPeer : public wpistmt::StmtTest
{
  protected:
    // The "2" variants need protocol level 13.
    void SetUp() override
    {
        // Set before the base SetUp runs, so the connection it opens uses this level.
        script_.level = 13;
        StmtTest::SetUp();
    }
    // Reads the column count through WSQL_DESC_COUNT into n, then each name from column 1 to n.
    std::vector<std::string> col_names(dhstmt h)
    {
        std::vector<std::string> out;
        int64_t n = 0;
        char buf[256];
        int16_t len = 0;
        EXPECT_EQ(wpi_col_attr(h, 1, WSQL_DESC_COUNT, buf, sizeof buf, &len, &n), WSQL_SUCCESS);
        for (uint16_t i = 1; i <= n; ++i) {
            EXPECT_EQ(wpi_col_attr(h, i, WSQL_DESC_NAME, buf, sizeof buf, &len, nullptr),
                      WSQL_SUCCESS);
            out.emplace_back(buf);
        }
        return out;
    }
    dhstmt stmt()
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        return h;
    }
    // Builds the query from the statement's own catalog options, so the text equals what the call
    // on that statement sends.
    std::string text(dhstmt h, const cat_req &r, std::string *second = nullptr)
    {
        std::string sql, sql2;
        EXPECT_EQ(wpi_catalog_sql(r, wpi_catalog_opts(static_cast<wpi_stmt *>(h)), &sql, &sql2), 0);
        if (second != nullptr)
            *second = sql2;
        return sql;
    }
};

// Every call sends its query (the peer knows only the exact text) and
// leaves the peer's result set, with the call's columns, on the statement.
TEST_F(WpiCatalogPeer, EveryCallAnswersItsColumns)
{
    struct Case {
        const char *call;
        cat_req req;
        std::function<int16_t(dhstmt)> run;
    };
    // Names with an underscore, a quote, and a percent, so that patterns and quoting both show in
    // the texts.
    const char *s = "S_1";
    const char *t = "T'1";
    const char *c = "C%";
    const std::vector<Case> cases = {
        {"wpi_tables",
         {CAT_TABLES, {{nullptr, 0}, {s, NTS}, {t, NTS}, {nullptr, 0}}},
         [&](dhstmt h) { return wpi_tables(h, nullptr, 0, s, NTS, t, NTS, nullptr, 0); }},
        {"wpi_columns",
         {CAT_COLUMNS, {{"", 0}, {nullptr, 0}, {t, NTS}, {c, NTS}}},
         [&](dhstmt h) { return wpi_columns(h, "", 0, nullptr, 0, t, NTS, c, NTS); }},
        {"wpi_columns2",
         {CAT_COLUMNS2, {{nullptr, 0}, {s, NTS}, {t, NTS}, {c, NTS}}},
         [&](dhstmt h) { return wpi_columns2(h, nullptr, 0, s, NTS, t, NTS, c, NTS); }},
        {"wpi_statistics",
         {CAT_STATISTICS, {{nullptr, 0}, {s, NTS}, {t, NTS}}, 0, 0, 0},
         [&](dhstmt h) { return wpi_statistics(h, nullptr, 0, s, NTS, t, NTS, 0, 0); }},
        {"wpi_specialcolumns",
         {CAT_SPECIAL, {{nullptr, 0}, {s, NTS}, {t, NTS}}, 2, 0, 1},
         [&](dhstmt h) { return wpi_specialcolumns(h, 2, nullptr, 0, s, NTS, t, NTS, 0, 1); }},
        {"wpi_specialcolumns2",
         {CAT_SPECIAL2, {{nullptr, 0}, {s, NTS}, {t, NTS}}, 1, 0, 0},
         [&](dhstmt h) { return wpi_specialcolumns2(h, 1, nullptr, 0, s, NTS, t, NTS, 0, 0); }},
        {"wpi_primarykeys",
         {CAT_PRIMARYKEYS, {{nullptr, 0}, {nullptr, 0}, {t, NTS}}},
         [&](dhstmt h) { return wpi_primarykeys(h, nullptr, 0, nullptr, 0, t, NTS); }},
        {"wpi_foreignkeys",
         {CAT_FOREIGNKEYS,
          {{nullptr, 0}, {s, NTS}, {t, NTS}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}}},
         [&](dhstmt h) {
             return wpi_foreignkeys(h, nullptr, 0, s, NTS, t, NTS, nullptr, 0, nullptr, 0, nullptr,
                                    0);
         }},
        {"wpi_tableprivileges",
         {CAT_TABLEPRIVS, {{nullptr, 0}, {s, NTS}, {nullptr, 0}}},
         [&](dhstmt h) { return wpi_tableprivileges(h, nullptr, 0, s, NTS, nullptr, 0); }},
        {"wpi_columnprivileges",
         {CAT_COLUMNPRIVS, {{nullptr, 0}, {s, NTS}, {t, NTS}, {nullptr, 0}}},
         [&](dhstmt h) { return wpi_columnprivileges(h, nullptr, 0, s, NTS, t, NTS, nullptr, 0); }},
        {"wpi_procedures",
         {CAT_PROCEDURES, {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}}},
         [&](dhstmt h) { return wpi_procedures(h, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"wpi_procedurecolumns",
         {CAT_PROCCOLUMNS, {{nullptr, 0}, {s, NTS}, {t, NTS}, {c, NTS}}},
         [&](dhstmt h) { return wpi_procedurecolumns(h, nullptr, 0, s, NTS, t, NTS, c, NTS); }},
        {"wpi_procedurecolumns2",
         {CAT_PROCCOLUMNS2, {{nullptr, 0}, {s, NTS}, {t, NTS}, {c, NTS}}},
         [&](dhstmt h) { return wpi_procedurecolumns2(h, nullptr, 0, s, NTS, t, NTS, c, NTS); }},
    };
    // One statement serves every call. Each exact text is mapped to that call's canned answer
    // before any call runs.
    dhstmt h = stmt();
    std::map<std::string, SqlResult> results;
    for (const Case &k : cases)
        results[text(h, k.req)] = wvpeer::catalog_answer(k.call, 1);
    wvpeer::serve_sql(*peer_, results);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.call);
        // On failure, the message shows how many diagnostic records the statement holds.
        EXPECT_EQ(k.run(h), WSQL_SUCCESS) << wpistmt::recs(WSQL_HANDLE_STMT, h).size();
        EXPECT_EQ(col_names(h), wvpeer::catalog_columns(k.call));
        // Closing the cursor lets the next call run on the same statement.
        EXPECT_EQ(wpi_close_cursor(h), WSQL_SUCCESS);
    }
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

TEST_F(WpiCatalogPeer, ErrorsGoOnTheStatement)
{
    dhstmt h = stmt();
    // A named catalog together with a bad length reports only NOT_IMPLEMENTED: the catalog check
    // comes first. The one-element lists also show each call replaces the earlier diagnostics.
    EXPECT_EQ(wpi_tables(h, "X", NTS, nullptr, 0, "T", -5, nullptr, 0), WSQL_ERROR);
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_NOT_IMPLEMENTED});
    EXPECT_EQ(wpi_columnprivileges(h, nullptr, 0, "S", NTS, nullptr, 0, nullptr, 0), WSQL_ERROR);
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_NULL_POINTER});
    EXPECT_EQ(wpi_specialcolumns(h, 3, nullptr, 0, nullptr, 0, "T", NTS, 0, 1), WSQL_ERROR);
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_NOT_IMPLEMENTED});
    EXPECT_EQ(wpi_procedures(h, nullptr, 0, "S", -7, nullptr, 0), WSQL_ERROR);
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_BUFFER_LEN});
    // A null handle and a connection handle passed as a statement are both refused as invalid
    // handles.
    EXPECT_EQ(wpi_tables(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
              WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_primarykeys(con_, nullptr, 0, nullptr, 0, "T", NTS), WSQL_INVALID_HANDLE);

    // Below protocol level 13 the "2" variants are refused.
    const uint16_t level = con_->msg_version;
    // The level is lowered only for these calls and restored afterwards, so the statement can
    // still be freed normally.
    con_->msg_version = 12;
    EXPECT_EQ(wpi_columns2(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), WSQL_ERROR);
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_SVR_VERSION});
    EXPECT_EQ(wpi_specialcolumns2(h, 1, nullptr, 0, nullptr, 0, "T", NTS, 0, 1), WSQL_ERROR);
    EXPECT_EQ(wpi_procedurecolumns2(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), WSQL_ERROR);
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_SVR_VERSION});
    con_->msg_version = level;
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// No primary key: the unique constraint's query runs; the cursor type is
// the caller's again afterwards, also when a query fails.
TEST_F(WpiCatalogPeer, SpecialColumnsFallBackAndKeepTheCursorType)
{
    dhstmt h = stmt();
    // A cursor type that is not the default, so any change made during the call would show in the
    // value read back.
    ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_CURSOR_TYPE, reinterpret_cast<void *>(1), 0),
              WSQL_SUCCESS);
    int64_t before = 0;
    ASSERT_EQ(wpi_get_stmt_attr(h, WSQL_ATTR_CURSOR_TYPE, &before, sizeof before, nullptr),
              WSQL_SUCCESS);
    std::string uq;
    const std::string pk =
        text(h, {CAT_SPECIAL, {{nullptr, 0}, {"S", NTS}, {"T", NTS}}, 1, 0, 1}, &uq);
    // The primary-key query answers with no rows, which makes the call run the unique-constraint
    // query as well.
    wvpeer::serve_sql(*peer_, {{pk, wvpeer::catalog_answer("wpi_specialcolumns", 0)},
                               {uq, wvpeer::catalog_answer("wpi_specialcolumns", 2)}});
    // The log is cleared so only this call's requests are counted. Requests with codes 5, 6 or 13
    // count as queries sent.
    peer_->clear_log();
    EXPECT_EQ(wpi_specialcolumns(h, 1, nullptr, 0, "S", NTS, "T", NTS, 0, 1), WSQL_SUCCESS);
    size_t execs = 0;
    for (const auto &r : peer_->requests())
        execs += r.code == 5 || r.code == 6 || r.code == 13 ? 1 : 0;
    // Two queries: the primary-key one, then the fallback.
    EXPECT_EQ(execs, 2u);
    EXPECT_EQ(col_names(h), wvpeer::catalog_columns("wpi_specialcolumns"));
    int64_t after = -1;
    ASSERT_EQ(wpi_get_stmt_attr(h, WSQL_ATTR_CURSOR_TYPE, &after, sizeof after, nullptr),
              WSQL_SUCCESS);
    EXPECT_EQ(after, before);

    // A failing query (the peer does not know it) leaves it as well.
    EXPECT_EQ(wpi_specialcolumns(h, 2, nullptr, 0, "OTHER", NTS, "T", NTS, 0, 1), WSQL_ERROR);
    after = -1;
    ASSERT_EQ(wpi_get_stmt_attr(h, WSQL_ATTR_CURSOR_TYPE, &after, sizeof after, nullptr),
              WSQL_SUCCESS);
    EXPECT_EQ(after, before);
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// The primary-key query's reply need not tell its total: the call asks the
// server for it before it decides, and only an empty result falls back to
// the unique constraints.
TEST_F(WpiCatalogPeer, SpecialColumnsAskForATotalTheReplyDidNotTell)
{
    struct Case {
        const char *what;
        size_t key_rows;
        size_t execs; // the queries sent
        int64_t rows; // of the result left on the statement
    };
    const Case cases[] = {
        {"no primary key", 0, 2, 3},
        {"a primary key of two columns", 2, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dhstmt h = stmt();
        // A static cursor reads the total of the result left behind.
        ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_CURSOR_TYPE, reinterpret_cast<void *>(3), 0),
                  WSQL_SUCCESS);
        std::string uq;
        const std::string pk =
            text(h, {CAT_SPECIAL, {{nullptr, 0}, {"S", NTS}, {"T", NTS}}, 1, 0, 1}, &uq);
        // The primary-key answer gets key_rows rows of "X" fields. Its reply gives INT64_MAX as
        // the total and withholds the real one, so the call must ask the server.
        wvpeer::SqlResult keys = wvpeer::catalog_answer("wpi_specialcolumns", 0);
        const std::vector<std::optional<wvpeer::Bytes>> fields(
            keys.cols.size(), std::optional<wvpeer::Bytes>(wvpeer::Bytes{'X'}));
        for (size_t i = 0; i < c.key_rows; ++i)
            keys.rows.push_back(wvpeer::row_rec_bytes(fields, 13));
        keys.exec = wvpeer::query_reply(keys.cols, {}, INT64_MAX);
        keys.withhold_total = true;
        wvpeer::serve_sql(*peer_,
                          {{pk, keys}, {uq, wvpeer::catalog_answer("wpi_specialcolumns", 3)}});
        peer_->clear_log();
        EXPECT_EQ(wpi_specialcolumns(h, 1, nullptr, 0, "S", NTS, "T", NTS, 0, 1), WSQL_SUCCESS);
        size_t execs = 0;
        for (const auto &r : peer_->requests())
            execs += r.code == 5 || r.code == 6 || r.code == 13 ? 1 : 0;
        // No key rows gives two queries and the three fallback rows. Two key rows give one query,
        // and those two rows stay on the statement.
        EXPECT_EQ(execs, c.execs);
        int64_t rows = -1;
        EXPECT_EQ(wpi_row_count(h, &rows), WSQL_SUCCESS);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    }
}

} // namespace
} // namespace catalog_test
