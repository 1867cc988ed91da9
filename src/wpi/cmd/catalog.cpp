// Catalog calls: each checks its arguments, builds one query over the
// server's system tables and runs it through the catalog execute-direct.
// Nothing about the catalog is kept on the client.

#include "wpi/cmd/catalog.h"

#include <string.h>

#include "wpi/cmd/rowid_call.h"
#include "wpi/stmt/c2p.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/diag.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/wpi.h"
#include "wv/wpi_catalog.h"
#include "wv/wv_codepage.h"

namespace
{

// take_name counts this limit in whole characters as measured by char_len, not in bytes, so a name
// of 128 two-byte characters keeps all 256 bytes.
constexpr uint32_t kMaxNameChars = 128;

// Bytes of the character at i (at least 1, never past len).
uint32_t char_len(const char *p, uint32_t i, uint32_t len, int32_t code_page)
{
    // With code page 0, or a byte below 0x80, every byte is one character, and encoding_mblen is
    // not consulted.
    if (code_page == 0 || static_cast<uint8_t>(p[i]) < 0x80)
        return 1;
    // A result of zero or less is treated as one byte, so callers that advance by this value keep
    // moving forward.
    int32_t m = encoding_mblen(code_page, p, i, len);
    if (m <= 0)
        return 1;
    // The length is clamped to the bytes left. For example, with len 5, i 4 and m 2, the result is
    // 1, so a cut-off trailing character cannot move i past len.
    return i + static_cast<uint32_t>(m) > len ? len - i : static_cast<uint32_t>(m);
}

// A name as given, or nullopt-like state: null pointer.
struct Name {
    // The default stands for an absent argument. take_name clears it only when a pointer is given,
    // so an empty string is distinct from null.
    bool null = true;
    std::string text;
};

// Copies a name, cut at its first 128 whole characters.
Name take_name(const cat_arg &a, int32_t code_page)
{
    // A null text pointer returns this default Name unchanged, and callers then substitute their
    // own default such as "%" or the current schema.
    Name n;
    if (a.text == nullptr)
        return n;
    n.null = false;
    // The length is not checked for negative values here; wpi_catalog_sql rejects those before
    // calling take_name.
    const uint32_t len =
        a.len == WSQL_NTS ? static_cast<uint32_t>(strlen(a.text)) : static_cast<uint32_t>(a.len);
    uint32_t i = 0;
    // i ends at the byte just after the last whole character kept. A 200-byte single-byte name
    // stops with i = 128; a 10-byte name stops at i = 10.
    for (uint32_t chars = 0; i < len && chars < kMaxNameChars; ++chars)
        i += char_len(a.text, i, len, code_page);
    n.text.assign(a.text, i);
    return n;
}

// Holds for a null pointer, an explicit length of 0, or a NUL-terminated string whose first byte
// is NUL. wpi_catalog_sql refuses any catalog name for which this is false.
bool empty_catalog(const cat_arg &a)
{
    return a.text == nullptr || a.len == 0 || (a.len == WSQL_NTS && a.text[0] == '\0');
}

// Q turns names into SQL fragments under one cat_opts. It keeps only a reference to those options,
// so it must not outlive them; in wpi_catalog_sql both live in the same scope.
class Q
{
  public:
    explicit Q(const cat_opts &o) : o_(o) {}

    // The buffer allows twice the name's bytes plus two. The string is then cut to the length
    // wpi_sql_literal returns, so no trailing NULs reach the query.
    std::string lit(const std::string &s) const
    {
        std::string out(2 * s.size() + 2, '\0');
        out.resize(wpi_sql_literal(s.data(), static_cast<uint32_t>(s.size()), o_.escape,
                                   o_.code_page, out.data()));
        return out;
    }

    // The escape clause standing for one backslash under either reading of
    // backslashes by the server.
    std::string escape_clause() const { return " ESCAPE " + lit("\\"); }

    std::string eq(const std::string &col, const std::string &name) const
    {
        return col + " = " + lit(name);
    }

    // A name that may be a pattern: "" for "%" (no condition), LIKE with the
    // escape clause for a pattern, else equality with its escapes removed.
    // Identifier mode compares as given.
    std::string pat(const std::string &col, const std::string &name) const
    {
        // In identifier mode, "%" and "_" are ordinary characters and backslashes are kept, so the
        // comparison is an exact equality.
        if (o_.metadata_id == 1)
            return eq(col, name);
        // The empty result is meant for and_, which then adds nothing. Callers that place a
        // condition after WHERE must handle this case themselves.
        if (name == "%")
            return "";
        // For example, "EMP%" gives NAME LIKE 'EMP%' with the escape clause, so a backslash in the
        // pattern escapes the following character on the server.
        if (dcata_is_func_pv(name, o_.code_page))
            return col + " LIKE " + lit(name) + escape_clause();
        // For example, "MY\_TAB" has no unescaped wildcard, so it becomes NAME = 'MY_TAB' with the
        // backslash dropped.
        return eq(col, unescape(name));
    }

    // Drops a backslash only when it is a single-byte character followed by "_" or "%". "A\_B"
    // becomes "A_B", while "A\B" is kept as it is.
    std::string unescape(const std::string &s) const
    {
        std::string out;
        const uint32_t n = static_cast<uint32_t>(s.size());
        for (uint32_t i = 0; i < n;) {
            uint32_t l = char_len(s.data(), i, n, o_.code_page);
            // Multi-byte characters are copied whole, so a trailing byte that happens to equal a
            // backslash is never taken as an escape.
            if (l == 1 && s[i] == '\\' && i + 1 < n && (s[i + 1] == '_' || s[i + 1] == '%')) {
                ++i;
                continue;
            }
            out.append(s, i, l);
            i += l;
        }
        return out;
    }

    const cat_opts &o_;
};

// An empty condition stays empty, so an absent filter adds neither " AND " nor a dangling
// operator.
std::string and_(const std::string &c)
{
    return c.empty() ? std::string() : " AND " + c;
}

// The derived table is used as COLS or ARG. Rows with no SYSCOLINFOS match, or whose INFO1 bits
// are clear, keep their own TYPE$, LENGTH$ and SCALE; otherwise the CASE branches choose
// replacements from INFO1 and INFO2.
const char kCols[] =
    "(SELECT A.NAME, A.ID, A.COLID, "
    "CASE WHEN B.INFO1 IS NULL OR (B.INFO1 & 0x0C) = 0 THEN A.TYPE$ "
    "WHEN (B.INFO2 & 0xFF) = 0 THEN 'NUMBER' WHEN (B.INFO1 & 0x08) <> 0 THEN 'DATE' "
    "ELSE 'FLOAT' END AS TYPE$, "
    "CASE WHEN B.INFO1 IS NULL OR (B.INFO1 & 0x04) = 0 THEN A.LENGTH$ "
    "ELSE (B.INFO2 & 0xFF) END AS LENGTH$, "
    "CASE WHEN B.INFO1 IS NULL OR (B.INFO1 & 0x04) = 0 THEN A.SCALE "
    "WHEN (B.INFO2 & 0xFF) = 0 THEN 0 ELSE 129 END AS SCALE, "
    "A.NULLABLE$, A.DEFVAL, A.INFO1, A.INFO2 "
    "FROM SYS.SYSCOLUMNS A LEFT JOIN SYS.SYSCOLINFOS B ON A.ID=B.ID AND A.COLID=B.COLID "
    "ORDER BY A.ID,A.COLID)";

// Type names containing 'CLASS' are resolved by SF_GET_CLASS_NAME; all other types report TYPE$ as
// it is.
std::string type_name(const char *c)
{
    return std::string("CASE WHEN INSTR(") + c + ".TYPE$, 'CLASS') > 0 THEN SF_GET_CLASS_NAME(" +
           c + ".TYPE$) ELSE " + c + ".TYPE$ END AS TYPE_NAME";
}

// The column list shared by the columns and procedure-columns answers.
std::string column_list(const char *c, bool wpi_types, bool proc)
{
    // c is the alias of a kCols-shaped source. wpi_types selects the SF_GET_WPI_* functions used
    // by the "2" calls, and each NULLIF turns a -2 from a size function into NULL.
    const std::string C = c;
    const std::string len = "CAST (" + C + ".LENGTH$ AS INT)";
    const std::string scale = "CAST (" + C + ".SCALE AS INT)";
    std::string s;
    // Only procedure arguments get COLUMN_TYPE. INFO1 values 0 to 3 map to 1, 4, 2 and 5; any
    // other value gives NULL.
    if (proc)
        s += "CAST(CASE " + C +
             ".INFO1 WHEN 0 THEN 1 WHEN 1 THEN 4 WHEN 2 THEN 2 WHEN 3 THEN 5 END AS SMALLINT) AS "
             "COLUMN_TYPE, ";
    s += wpi_types ? "CAST(SF_GET_WPI_DATA_TYPE(" + C + ".TYPE$, " + scale + ") AS SMALLINT)"
                   : "CAST(SF_GET_DATA_TYPE(" + C + ".TYPE$, " + scale + ", 3) AS SMALLINT)";
    s += " AS DATA_TYPE, " + type_name(c) + ", ";
    s += "CAST(NULLIF(SF_GET_COLUMN_SIZE(" + C + ".TYPE$, " + len + ", " + scale +
         "), -2) AS INT) AS COLUMN_SIZE, ";
    s += "CAST(NULLIF(SF_GET_BUFFER_LEN(" + C + ".TYPE$, " + len + ", " + scale +
         "), -2) AS INT) AS BUFFER_LENGTH, ";
    s += "CAST(NULLIF(SF_GET_DECIMAL_DIGITS(" + C + ".TYPE$, " + scale +
         "), -2) AS SMALLINT) AS DECIMAL_DIGITS, ";
    s += "CAST(NULLIF(SF_GET_RADIX(" + C + ".TYPE$), -2) AS SMALLINT) AS NUM_PREC_RADIX, ";
    // The two forms differ on unknown flags: an argument counts as nullable unless marked 'N',
    // while a table column counts as nullable only when marked 'Y'.
    s +=
        proc
            ? "CAST(CASE " + C + ".NULLABLE$ WHEN 'N' THEN 0 ELSE 1 END AS SMALLINT) AS NULLABLE, "
            : "CAST(CASE " + C + ".NULLABLE$ WHEN 'Y' THEN 1 ELSE 0 END AS SMALLINT) AS NULLABLE, ";
    s += proc ? "NULL AS REMARKS, " : "'' AS REMARKS, ";
    s += C + ".DEFVAL AS COLUMN_DEF, ";
    s += wpi_types ? "CAST(SF_GET_WPI_SQL_DATA_TYPE(" + C + ".TYPE$) AS SMALLINT)"
                   : "CAST(SF_GET_SQL_DATA_TYPE(" + C + ".TYPE$) AS SMALLINT)";
    s += " AS SQL_DATA_TYPE, ";
    s += "CAST(NULLIF(SF_GET_DATE_TIME_SUB(" + C + ".TYPE$, " + scale +
         "), -2) AS SMALLINT) AS SQL_DATETIME_SUB, ";
    s += "CAST(NULLIF(SF_GET_OCT_LENGTH(" + C + ".TYPE$, " + len + ", " + scale +
         "), -2) AS INT) AS CHAR_OCTET_LENGTH, ";
    // ORDINAL_POSITION is COLID plus one, and the columns and procedure-columns answers sort by
    // it.
    s += "CAST(" + C + ".COLID + 1 AS INT) AS ORDINAL_POSITION, ";
    s += proc ? "CASE " + C + ".NULLABLE$ WHEN 'N' THEN 'NO' ELSE 'YES' END AS IS_NULLABLE"
              : "CASE " + C + ".NULLABLE$ WHEN 'Y' THEN 'YES' ELSE 'NO' END AS IS_NULLABLE";
    return s;
}

// The schemas (ID, NAME) whose name meets the condition.
std::string schemas(const std::string &cond)
{
    // With an empty condition, as from a "%" pattern, every schema is returned.
    return "(SELECT ID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH'" + and_(cond) + ") SCHEMAS";
}

// The one user table of a name in the schema of a name.
std::string user_table(const Q &q, const std::string &sch, const std::string &tab)
{
    // Both names are compared by equality and never as patterns. The schema is matched through a
    // scalar subquery on SCH objects of that name.
    return "(SELECT ID, SCHID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCHOBJ' AND SUBTYPE$ = "
           "'UTAB' AND " +
           q.eq("NAME", tab) +
           " AND SCHID = (SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND " +
           q.eq("NAME", sch) + ")) TBLS";
}

// Absent schema and table default to "%", and absent types default to all three table types. Names
// are matched as patterns unless identifier mode is on.
std::string tables_sql(const Q &q, const cat_opts &o, const Name &sch_in, const Name &tab_in,
                       const Name &typ_in)
{
    const std::string sch = sch_in.null ? "%" : sch_in.text;
    const std::string tab = tab_in.null ? "%" : tab_in.text;
    std::string types = typ_in.null ? "SYSTEM TABLE,TABLE,VIEW" : typ_in.text;
    // sch is "%" either when absent or when given as "%". Together with a table given as an empty
    // string, this returns the list of schemas instead of tables.
    if (sch == "%" && !tab_in.null && tab.empty())
        return "SELECT DISTINCT CAST (NULL AS VARCHAR(128)) AS TABLE_CAT, NAME AS TABLE_SCHEM, "
               "CAST (NULL AS VARCHAR(128)) AS TABLE_NAME, CAST (NULL AS VARCHAR(128)) AS "
               "TABLE_TYPE, CAST (NULL AS VARCHAR(128)) AS REMARKS FROM SYS.SYSOBJECTS WHERE "
               "TYPE$='SCH'";
    // Types "%" with schema and table both given as empty strings lists the three table types from
    // SYS.SYSDUAL. Any other use of "%" means all three types.
    if (types == "%") {
        if (!sch_in.null && sch.empty() && !tab_in.null && tab.empty()) {
            std::string s;
            for (const char *t : {"SYSTEM TABLE", "TABLE", "VIEW"}) {
                if (!s.empty())
                    s += " UNION ";
                s += "SELECT CAST (NULL AS VARCHAR(128)) AS TABLE_CAT, CAST (NULL AS "
                     "VARCHAR(128)) AS TABLE_SCHEM, CAST (NULL AS VARCHAR(128)) AS TABLE_NAME, '" +
                     std::string(t) +
                     "' AS TABLE_TYPE, CAST (NULL AS VARCHAR(128)) AS REMARKS FROM SYS.SYSDUAL";
            }
            return s;
        }
        types = "SYSTEM TABLE,TABLE,VIEW";
    }
    // Only ASCII letters are raised, so "table,view" matches the same words as "TABLE,VIEW".
    for (char &c : types)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // The found word is overwritten with spaces of the same length, so later searches cannot match
    // inside it.
    auto take = [&](const char *w) {
        size_t p = types.find(w);
        if (p == std::string::npos)
            return false;
        types.replace(p, strlen(w), strlen(w), ' ');
        return true;
    };
    // "SYSTEM TABLE" is taken before "TABLE" so that its second word is not counted as a user
    // table. "SYSTEM TABLE,VIEW" sets stab and view but not utab, and "SYSTEM" alone is tried only
    // when the full phrase is absent.
    const bool stab = take("SYSTEM TABLE") || take("SYSTEM");
    const bool utab = take("TABLE");
    const bool view = take("VIEW");
    std::string filter;
    // Each recognised type adds one SUBTYPE$ test, joined by OR.
    for (auto [on, sub] : {std::pair{stab, "STAB"}, {utab, "UTAB"}, {view, "VIEW"}})
        if (on)
            filter += std::string(filter.empty() ? "" : " OR ") + "SUBTYPE$ = '" + sub + "'";
    // When no word is recognised, WHERE 1 = 0 returns no rows, yet it still accepts the " AND
    // SCHID ..." appended after it.
    filter = filter.empty() ? "WHERE 1 = 0" : "WHERE TYPE$ = 'SCHOBJ' AND (" + filter + ")";

    // tc is applied unqualified, so in the dynamic-views branch below NAME refers to
    // SYS.V$DYNAMIC_TABLES.NAME.
    const std::string sc = q.pat("NAME", sch);
    const std::string tc = q.pat("NAME", tab);
    std::string s = "SELECT '' AS TABLE_CAT, SF_GET_SCHEMA_NAME_BY_ID(SCHID) AS TABLE_SCHEM, NAME "
                    "AS TABLE_NAME, SF_GET_TABLES_TYPE(SUBTYPE$) AS TABLE_TYPE, '' AS REMARKS "
                    "FROM SYS.SYSOBJECTS, (SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH'" +
                    and_(sc) + ") SCHEMAS " + filter + " AND SCHID = SCHEMAS.ID" + and_(tc);
    // The dynamic views are system tables: a types filter without them
    // leaves them out.
    if (o.dyn_views && stab) {
        s += " UNION ALL SELECT '' AS TABLE_CAT, SCHNAME AS TABLE_SCHEM, NAME AS TABLE_NAME, "
             "'SYSTEM TABLE' AS TABLE_TYPE, '' AS REMARKS FROM SYS.V$DYNAMIC_TABLES WHERE ";
        // In identifier mode tc comes from eq and is never empty, so the WHERE keeps a condition;
        // the schema name is not tested there.
        if (o.metadata_id == 1) {
            s += tc;
        } else {
            const std::string dc = q.pat("SYS.V$DYNAMIC_TABLES.SCHNAME", sch);
            // With schema and table both "%", both conditions are empty and the clause reads WHERE
            // TRUE.
            s += (dc.empty() ? "TRUE" : dc) + and_(tc);
        }
    }
    return s;
}

// Unlike tables_sql, an absent schema falls back to the connection's current schema, not "%". v2
// selects the WPI type functions in column_list.
std::string columns_sql(const Q &q, const cat_opts &o, const Name &sch_in, const Name &tab_in,
                        const Name &col_in, bool v2)
{
    const bool id = o.metadata_id == 1;
    const std::string sch = sch_in.null ? o.cur_schema : sch_in.text;
    const std::string tab = tab_in.null ? "%" : tab_in.text;
    const std::string col = col_in.null ? "%" : col_in.text;
    const std::string sc = q.pat("NAME", sch);
    const std::string tc = q.pat("NAME", tab);
    const std::string atc = q.pat("A.NAME", tab);
    const std::string cc = q.pat("COLS.NAME", col);
    // In identifier mode, schema and table are reported as the literal names passed in rather than
    // read from the joined rows.
    const std::string head =
        std::string("SELECT '' AS TABLE_CAT, ") + (id ? q.lit(sch) : std::string("SCHEMAS.NAME")) +
        " AS TABLE_SCHEM, " + (id ? q.lit(tab) : std::string("TBLS.NAME")) +
        " AS TABLE_NAME, COLS.NAME AS COLUMN_NAME, " + column_list("COLS", v2, false);
    // A UTAB whose PID is null, 0 or -1 keeps its own ID. Otherwise the ID is replaced by that of
    // a UTAB reached by following PID links upward, the one with the lowest PID, so the columns
    // are read under that ID.
    std::string tbls =
        "(SELECT ID, SCHID, NAME FROM SYS.SYSOBJECTS WHERE SUBTYPE$ IN ('STAB','VIEW')" + and_(tc) +
        " UNION ALL SELECT CASE WHEN A.PID IS NULL OR A.PID = 0 OR A.PID = -1 THEN A.ID ELSE "
        "(SELECT TOP 1 B.ID FROM SYS.SYSOBJECTS B WHERE B.SUBTYPE$ = 'UTAB' START WITH ID=A.ID "
        "CONNECT BY PRIOR B.PID=B.ID ORDER BY B.PID ASC) END AS ID, A.SCHID, A.NAME FROM "
        "SYS.SYSOBJECTS A WHERE A.SUBTYPE$ = 'UTAB'" +
        and_(atc);
    // Any object whose name ends in one of these suffixes is given the fixed ID paired with it,
    // and its columns are then the SYSCOLUMNS rows stored under that ID.
    const char *aux[][2] = {{"$AUX", "96"}, {"$DAUX", "97"}, {"$UAUX", "98"}};
    for (auto &a : aux)
        tbls += std::string(" UNION ALL SELECT ") + a[1] +
                " AS ID, SCHID, NAME FROM SYS.SYSOBJECTS WHERE NAME LIKE '%" + a[0] + "'" +
                and_(tc);
    // A $RAUX object takes the ID of the object whose name plus '$RAUX' equals its own, while
    // keeping its own name and schema.
    tbls += " UNION ALL SELECT O.ID, A.SCHID, A.NAME FROM SYS.SYSOBJECTS A, SYS.SYSOBJECTS O "
            "WHERE A.NAME LIKE '%$RAUX' AND O.NAME || '$RAUX' = A.NAME" +
            and_(atc) + ") TBLS";
    std::string s = head + " FROM " + tbls + ", " + schemas(sc) + ", " + kCols +
                    " COLS WHERE TBLS.ID = COLS.ID AND TBLS.SCHID = SCHEMAS.ID" + and_(cc);
    if (o.dyn_views) {
        s += " UNION ALL " + head +
             " FROM SYS.V$DYNAMIC_TABLES AS TBLS, (SELECT TABNAME, COLNAME AS NAME, COLID, TYPE$, "
             "LENGTH$, SCALE, NULLABLE$, DEFVAL FROM SYS.V$DYNAMIC_TABLE_COLUMNS) AS COLS, "
             "(SELECT DISTINCT SCHNAME AS NAME FROM SYS.V$DYNAMIC_TABLES) SCHEMAS WHERE "
             "TBLS.NAME = COLS.TABNAME AND TBLS.SCHNAME = SCHEMAS.NAME";
        // Outside identifier mode the dynamic tables are filtered by the schema pattern; in
        // identifier mode no schema test is applied to them.
        if (!id)
            s += and_(q.pat("SCHEMAS.NAME", sch));
        s += and_(q.pat("TBLS.NAME", tab)) + and_(cc);
    }
    // The ORDER BY sorts the whole union, so dynamic-table columns are interleaved with the others
    // by schema, table and position.
    s += " ORDER BY TABLE_CAT, TABLE_SCHEM, TABLE_NAME, ORDINAL_POSITION ";
    return s;
}

std::string statistics_sql(const Q &q, const std::string &sch, const std::string &tab,
                           uint16_t unique)
{
    // The first branch yields one row per object named tab in any schema, with NULL index fields
    // and TYPE 0. Because UNION drops duplicates, identical rows from such objects collapse into
    // one.
    std::string s =
        "SELECT '' AS TABLE_CAT, " + q.lit(sch) + " AS TABLE_SCHEM, " + q.lit(tab) +
        " AS TABLE_NAME, CAST(NULL AS SMALLINT) AS NON_UNIQUE, NULL AS INDEX_QUALIFIER, "
        "CAST(NULL AS VARCHAR(128)) AS INDEX_NAME, CAST(0 AS SMALLINT) AS \"TYPE\", CAST(NULL AS "
        "SMALLINT) AS ORDINAL_POSITION, CAST(NULL AS VARCHAR(128)) AS COLUMN_NAME, CAST(NULL AS "
        "CHAR(1)) AS ASC_OR_DESC, NULL AS CARDINALITY, NULL AS PAGES, NULL AS FILTER_CONDITION "
        "FROM SYS.SYSOBJECTS AS TBLS WHERE " +
        q.eq("TBLS.NAME", tab) + " UNION SELECT '' AS TABLE_CAT, " + q.lit(sch) +
        " AS TABLE_SCHEM, " + q.lit(tab) +
        " AS TABLE_NAME, CAST (CASE INDS.ISUNIQUE WHEN 'Y' THEN 0 ELSE 1 END AS SMALLINT) AS "
        "NON_UNIQUE, NULL AS INDEX_QUALIFIER, OBJ_INDS.NAME AS INDEX_NAME, CAST(CASE INDS.TYPE$ "
        "WHEN 'BT' THEN 1 ELSE 0 END AS SMALLINT) AS \"TYPE\", SF_GET_INDEX_KEY_SEQ(INDS.KEYNUM, "
        "INDS.KEYINFO, COLS.COLID) AS ORDINAL_POSITION, COLS.NAME AS COLUMN_NAME, "
        "SF_GET_INDEX_KEY_ORDER(INDS.KEYNUM, INDS.KEYINFO, COLS.COLID) AS ASC_OR_DESC, NULL AS "
        "CARDINALITY, NULL AS PAGES, NULL AS FILTER_CONDITION FROM (SELECT ID FROM "
        "SYS.SYSOBJECTS WHERE TYPE$ = 'SCHOBJ' AND SUBTYPE$ IN('STAB','UTAB') AND " +
        q.eq("NAME", tab) + " AND SCHID = (SELECT ID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCH' AND " +
        q.eq("NAME", sch) +
        ")) AS TBLS, (SELECT ID, PID, NAME, VALID FROM SYS.SYSOBJECTS WHERE SUBTYPE$ = 'INDEX') AS "
        "OBJ_INDS, SYS.SYSCOLUMNS AS COLS, SYS.SYSINDEXES AS INDS WHERE OBJ_INDS.VALID = 'Y' AND "
        "TBLS.ID = COLS.ID AND TBLS.ID = OBJ_INDS.PID AND INDS.ID = OBJ_INDS.ID AND "
        "SF_COL_IS_IDX_KEY(INDS.KEYNUM, INDS.KEYINFO, COLS.COLID) = 1";
    // A unique value of 0 keeps only indexes whose ISUNIQUE is 'Y'. Any other value leaves
    // non-unique indexes in the result.
    if (unique == 0)
        s += " AND INDS.ISUNIQUE = 'Y' ";
    return s;
}

// cons_type is 'P' for the primary-key query or 'U' for the unique-constraint query that cat_run
// falls back to. SCOPE is always 0 and PSEUDO_COLUMN always 1.
std::string special_sql(const Q &q, const std::string &sch, const std::string &tab, bool v2,
                        char cons_type, uint16_t scope, uint16_t nullable)
{
    std::string s =
        "SELECT CAST (0 AS SMALLINT) AS \"SCOPE\", COLS.NAME AS COLUMN_NAME, " +
        std::string(v2 ? "CAST(SF_GET_WPI_DATA_TYPE(COLS.TYPE$, COLS.SCALE) AS SMALLINT)"
                       : "CAST(SF_GET_DATA_TYPE(COLS.TYPE$, COLS.SCALE, 3) AS SMALLINT)") +
        " AS DATA_TYPE, " + type_name("COLS") +
        ", SF_GET_COLUMN_SIZE(COLS.TYPE$, COLS.LENGTH$, COLS.SCALE) AS COLUMN_SIZE, "
        "SF_GET_BUFFER_LEN(COLS.TYPE$, COLS.LENGTH$, COLS.SCALE) AS BUFFER_LENGTH, CAST "
        "(SF_GET_DECIMAL_DIGITS(COLS.TYPE$, COLS.SCALE) AS SMALLINT) AS DECIMAL_DIGITS, CAST (1 AS "
        "SMALLINT) AS PSEUDO_COLUMN FROM " +
        user_table(q, sch, tab) +
        ", (SELECT ID, PID FROM SYS.SYSOBJECTS WHERE TYPE$ = 'TABOBJ' AND SUBTYPE$ = 'CONS') AS "
        "CONS_OBJ, " +
        kCols +
        " COLS, SYS.SYSINDEXES AS INDS, SYS.SYSCONS AS CONS WHERE TBLS.ID = CONS_OBJ.PID AND "
        "TBLS.ID = COLS.ID AND CONS_OBJ.ID = CONS.ID AND INDS.ID = CONS.INDEXID AND "
        "SF_COL_IS_IDX_KEY(INDS.KEYNUM, INDS.KEYINFO, COLS.COLID) = 1 AND CONS.TYPE$ = '" +
        cons_type + "'";
    // A nullable value of 0 drops key columns whose NULLABLE$ is not 'N'.
    if (nullable == 0)
        s += " AND COLS.NULLABLE$ = 'N'";
    // For any non-zero scope, the always-false "1 > 2" leaves the result with its columns but no
    // rows.
    if (scope != 0)
        s += " AND 1 > 2";
    s += " ORDER BY COLS.COLID";
    return s;
}

std::string primarykeys_sql(const Q &q, const std::string &sch, const std::string &tab)
{
    return "SELECT '' AS TABLE_CAT, " + q.lit(sch) + " AS TABLE_SCHEM, " + q.lit(tab) +
           " AS TABLE_NAME, COLS.NAME AS COLUMN_NAME, SF_GET_INDEX_KEY_SEQ(INDS.KEYNUM, "
           "INDS.KEYINFO, COLS.COLID) AS KEY_SEQ, CONS_OBJ.NAME AS PK_NAME FROM " +
           user_table(q, sch, tab) +
           ", (SELECT ID, PID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'TABOBJ' AND SUBTYPE$ = "
           "'CONS') AS CONS_OBJ, SYS.SYSINDEXES AS INDS, SYS.SYSCOLUMNS AS COLS, SYS.SYSCONS AS "
           "CONS WHERE TBLS.ID = COLS.ID AND TBLS.ID = CONS_OBJ.PID AND INDS.ID = CONS.INDEXID AND "
           "CONS.ID = CONS_OBJ.ID AND SF_COL_IS_IDX_KEY(INDS.KEYNUM, INDS.KEYINFO, COLS.COLID) = "
           "1 AND CONS.TYPE$ = 'P' ORDER BY TABLE_CAT ASC, TABLE_SCHEM ASC, TABLE_NAME ASC, "
           "KEY_SEQ ASC";
}

// Empty or absent names add no condition, so that side covers every user table. Given names are
// compared exactly and never as patterns.
std::string fk_side(const Q &q, const char *alias, const Name &sch, const Name &tab)
{
    std::string s = "(SELECT TAB.ID, TAB.NAME AS TAB_NAME, SCH.NAME AS SCH_NAME FROM "
                    "SYS.SYSOBJECTS AS TAB, SYS.SYSOBJECTS AS SCH WHERE TAB.TYPE$ = 'SCHOBJ' AND "
                    "TAB.SUBTYPE$ = 'UTAB' AND SCH.TYPE$ = 'SCH' AND TAB.SCHID = SCH.ID";
    if (!tab.null && !tab.text.empty())
        s += " AND " + q.eq("TAB.NAME", tab.text);
    if (!sch.null && !sch.text.empty())
        s += " AND " + q.eq("SCH.NAME", sch.text);
    return s + ") AS " + alias;
}

std::string foreignkeys_sql(const Q &q, const Name &pk_sch, const Name &pk_tab, const Name &fk_sch,
                            const Name &fk_tab)
{
    // T_REF holds the key columns of each 'F' constraint and T_REFED those of each 'P' constraint.
    // Rows pair up where the foreign key's FINDEXID equals the primary key's INDEXID and their key
    // sequences match.
    return "SELECT T_REFED.REFED_CATA_NAME AS PKTABLE_CAT, T_REFED.REFED_SCH_NAME AS "
           "PKTABLE_SCHEM, T_REFED.REFED_TAB_NAME AS PKTABLE_NAME, T_REFED.REFED_COL_NAME AS "
           "PKCOLUMN_NAME, T_REF.REF_CATA_NAME AS FKTABLE_CAT, T_REF.REF_SCH_NAME AS "
           "FKTABLE_SCHEM, T_REF.REF_TAB_NAME AS FKTABLE_NAME, T_REF.REF_COL_NAME AS "
           "FKCOLUMN_NAME, T_REF.REF_KEYNO AS KEY_SEQ, SF_GET_UPD_RULE(T_REF.FACTION) AS "
           "UPDATE_RULE, SF_GET_DEL_RULE(T_REF.FACTION) AS DELETE_RULE, T_REF.REF_CONS_NAME AS "
           "FK_NAME, T_REFED.REFED_CONS_NAME AS PK_NAME, 0 AS DEFERRABILITY FROM (SELECT '' AS "
           "REF_CATA_NAME, T_REF_TAB.SCH_NAME AS REF_SCH_NAME, T_REF_TAB.TAB_NAME AS "
           "REF_TAB_NAME, CONS.FINDEXID AS REFED_IND_ID, CONS_OBJ.NAME AS REF_CONS_NAME, "
           "SF_GET_INDEX_KEY_SEQ(INDS.KEYNUM, INDS.KEYINFO, COLS.COLID) AS REF_KEYNO, COLS.NAME "
           "AS REF_COL_NAME, CONS.FACTION FROM " +
           fk_side(q, "T_REF_TAB", fk_sch, fk_tab) +
           ", SYS.SYSOBJECTS AS CONS_OBJ, SYS.SYSCONS AS CONS, SYS.SYSINDEXES AS INDS, "
           "SYS.SYSCOLUMNS AS COLS WHERE CONS_OBJ.PID = T_REF_TAB.ID AND CONS_OBJ.ID = CONS.ID AND "
           "CONS.TYPE$ = 'F' AND INDS.ID = CONS.INDEXID AND COLS.ID = T_REF_TAB.ID AND "
           "SF_COL_IS_IDX_KEY(INDS.KEYNUM, INDS.KEYINFO, COLS.COLID) = 1) AS T_REF, (SELECT '' AS "
           "REFED_CATA_NAME, T_REFED_TAB.SCH_NAME AS REFED_SCH_NAME, T_REFED_TAB.TAB_NAME AS "
           "REFED_TAB_NAME, CONS.INDEXID AS REFED_IND_ID, CONS_OBJ.NAME AS REFED_CONS_NAME, "
           "SF_GET_INDEX_KEY_SEQ(INDS.KEYNUM, INDS.KEYINFO, COLS.COLID) AS REFED_KEYNO, COLS.NAME "
           "AS REFED_COL_NAME FROM " +
           fk_side(q, "T_REFED_TAB", pk_sch, pk_tab) +
           ", SYS.SYSOBJECTS AS CONS_OBJ, SYS.SYSCONS AS CONS, SYS.SYSINDEXES AS INDS, "
           "SYS.SYSCOLUMNS AS COLS WHERE CONS_OBJ.PID = T_REFED_TAB.ID AND CONS_OBJ.ID = CONS.ID "
           "AND CONS.TYPE$ = 'P' AND INDS.ID = CONS.INDEXID AND COLS.ID = T_REFED_TAB.ID AND "
           "SF_COL_IS_IDX_KEY(INDS.KEYNUM, INDS.KEYINFO, COLS.COLID) = 1) AS T_REFED WHERE "
           "T_REF.REFED_IND_ID = T_REFED.REFED_IND_ID AND T_REF.REF_KEYNO = T_REFED.REFED_KEYNO "
           "ORDER BY FKTABLE_CAT ASC,FKTABLE_SCHEM ASC,FKTABLE_NAME ASC,KEY_SEQ ASC";
}

// GRANTABLE values other than 'Y' and 'N' give a NULL IS_GRANTABLE.
const char kGrantIs[] = " WHEN 'Y' THEN 'YES' WHEN 'N' THEN 'NO' END AS IS_GRANTABLE";

// The schema and table come from or_cur and or_any, so they are never absent here.
std::string tableprivs_sql(const Q &q, const cat_opts &o, const std::string &sch,
                           const std::string &tab)
{
    const bool id = o.metadata_id == 1;
    std::string s = std::string("SELECT '' AS TABLE_CAT, ") +
                    (id ? q.lit(sch) : std::string("SCHEMAS.NAME")) +
                    " AS TABLE_SCHEM, TBLS.NAME AS TABLE_NAME, GRANTORS.NAME AS GRANTOR, "
                    "GRANTEES.NAME AS GRANTEE, SF_GET_SYS_PRIV(TVGRANTS.PRIVID) AS PRIVILEGE, "
                    "CASE TVGRANTS.GRANTABLE" +
                    kGrantIs + " FROM ";
    // Identifier mode matches the single user table and its schema exactly. Otherwise both names
    // are patterns, and "%" drops the filter.
    if (id)
        s += user_table(q, sch, tab) + ", " + schemas(q.eq("NAME", sch));
    else
        s += "(SELECT ID, SCHID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCHOBJ' AND SUBTYPE$ = "
             "'UTAB'" +
             and_(q.pat("NAME", tab)) + ") TBLS, " + schemas(q.pat("NAME", sch));
    s += ", SYS.SYSGRANTS AS TVGRANTS, SYS.SYSOBJECTS AS GRANTORS, SYS.SYSOBJECTS AS GRANTEES "
         "WHERE GRANTORS.TYPE$ = 'UR' AND GRANTORS.SUBTYPE$ = 'USER' AND GRANTEES.TYPE$ = 'UR' "
         "AND GRANTEES.SUBTYPE$ = 'USER' AND TBLS.SCHID = SCHEMAS.ID AND TVGRANTS.OBJID = TBLS.ID "
         "AND TVGRANTS.URID = GRANTEES.ID AND TVGRANTS.GRANTOR = GRANTORS.ID AND TVGRANTS.PRIVID "
         "<> -1";
    return s;
}

std::string columnprivs_sql(const Q &q, const std::string &sch, const std::string &tab,
                            const std::string &col)
{
    const char kUsers[] =
        "(SELECT ID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'UR' AND SUBTYPE$ = 'USER')";
    return "SELECT '' AS TABLE_CAT, " + q.lit(sch) + " AS TABLE_SCHEM, " + q.lit(tab) +
           " AS TABLE_NAME, COLS.NAME AS COLUMN_NAME, GRANTORS.NAME AS GRANTOR, GRANTEES.NAME AS "
           "GRANTEE, SF_GET_SYS_PRIV(COLGRANTS.PRIVID) AS PRIVILEGE, CASE COLGRANTS.GRANTABLE" +
           kGrantIs +
           " FROM SYS.SYSGRANTS AS COLGRANTS, (SELECT ID, COLID, NAME FROM SYS.SYSCOLUMNS" +
           [&] {
               // The subquery has no other WHERE, so the condition needs its own keyword, and a
               // "%" column pattern leaves the subquery unfiltered.
               const std::string c = q.pat("NAME", col);
               return c.empty() ? std::string() : " WHERE " + c;
           }() +
           ") AS COLS, " + kUsers + " AS GRANTORS, " + kUsers + " AS GRANTEES, " +
           user_table(q, sch, tab) +
           " WHERE COLGRANTS.OBJID = TBLS.ID AND COLGRANTS.COLID = COLS.COLID AND TBLS.ID = "
           "COLS.ID AND COLGRANTS.URID = GRANTEES.ID AND COLGRANTS.GRANTOR = GRANTORS.ID";
}

std::string procedures_sql(const Q &q, const cat_opts &o, const std::string &sch,
                           const std::string &proc)
{
    const bool id = o.metadata_id == 1;
    // PROCEDURE_TYPE is taken from the lowest bit of INFO1, which is 1 for one value and 2 for the
    // other. Only PROC objects are listed here, although proccolumns_sql also reads FUNC objects.
    return std::string("SELECT '' AS PROCEDURE_CAT, ") +
           (id ? q.lit(sch) : std::string("SCHEMAS.NAME")) + " AS PROCEDURE_SCHEM, " +
           (id ? q.lit(proc) : std::string("PROCS.NAME")) +
           " AS PROCEDURE_NAME, -1 AS NUM_INPUT_PARAMS, -1 AS NUM_OUTPUT_PARAMS, -1 AS "
           "NUM_RESULT_SETS, NULL AS REMARKS, CAST (CASE (PROCS.INFO1 & 0x000001) WHEN 1 THEN 1 "
           "WHEN 0 THEN 2 END AS SMALLINT) AS PROCEDURE_TYPE FROM SYS.SYSOBJECTS AS PROCS, " +
           schemas(q.pat("NAME", sch)) +
           " WHERE PROCS.SCHID = SCHEMAS.ID AND PROCS.TYPE$ = 'SCHOBJ' AND PROCS.SUBTYPE$ ='PROC'" +
           and_(q.pat("PROCS.NAME", proc));
}

std::string proccolumns_sql(const Q &q, const cat_opts &o, const std::string &sch,
                            const std::string &proc, const std::string &col, bool v2)
{
    const bool id = o.metadata_id == 1;
    // The arguments of both PROC and FUNC objects are read through kCols, joined on the routine's
    // ID.
    return std::string("SELECT '' AS PROCEDURE_CAT, ") +
           (id ? q.lit(sch) : std::string("SCHEMAS.NAME")) + " AS PROCEDURE_SCHEM, " +
           (id ? q.lit(proc) : std::string("PROCS.NAME")) + " AS PROCEDURE_NAME, " +
           (id ? q.lit(col) : std::string("ARG.NAME")) + " AS COLUMN_NAME, " +
           column_list("ARG", v2, true) + " FROM " + schemas(q.pat("NAME", sch)) +
           ", (SELECT ID, SCHID, NAME FROM SYS.SYSOBJECTS WHERE TYPE$ = 'SCHOBJ' AND SUBTYPE$ "
           "IN('PROC','FUNC')" +
           and_(q.pat("NAME", proc)) + ") PROCS, " + kCols +
           " ARG WHERE SCHEMAS.ID = PROCS.SCHID AND PROCS.ID = ARG.ID" +
           and_(q.pat("ARG.NAME", col)) +
           " ORDER BY PROCEDURE_CAT ASC, PROCEDURE_SCHEM ASC, PROCEDURE_NAME ASC, "
           "ORDINAL_POSITION ASC";
}

// Which names a call requires, always and in identifier mode: bits of the
// names[] index.
struct Rule {
    // Bit i stands for names[i]. A set bit means wpi_catalog_sql fails with a null-pointer error
    // when that name is absent.
    uint8_t required;
    // These bits are added to required only when metadata_id is 1.
    uint8_t required_id;
    // The number of leading names[] entries that are checked and copied; later entries stay as
    // absent Names.
    uint8_t n_names;
};

Rule rule_of(cat_call c)
{
    switch (c) {
    case CAT_TABLES:
        // In identifier mode, tables needs schema and table, names 1 and 2. Types, name 3, is
        // never required.
        return {0, 0b0110, 4};
    case CAT_COLUMNS:
    case CAT_COLUMNS2:
    case CAT_PROCCOLUMNS:
    case CAT_PROCCOLUMNS2:
        // Identifier mode also requires name 3, the column name.
        return {0, 0b1110, 4};
    case CAT_STATISTICS:
    case CAT_SPECIAL:
    case CAT_SPECIAL2:
    case CAT_PRIMARYKEYS:
    case CAT_COLUMNPRIVS:
        // The table name, bit 2, is required in every mode, which lets wpi_catalog_sql pass
        // n[2].text directly. Column privileges also examine name 3, the column.
        return {0b0100, 0b0110, c == CAT_COLUMNPRIVS ? uint8_t(4) : uint8_t(3)};
    case CAT_FOREIGNKEYS:
        // Bits 1, 2, 4 and 5 are the schema and table of each side; catalogs 0 and 3 are checked
        // separately as empty.
        return {0, 0b110110, 6};
    case CAT_TABLEPRIVS:
    case CAT_PROCEDURES:
        return {0, 0b0110, 3};
    }
    // With this rule no names are required, checked or copied.
    return {0, 0, 0};
}

} // namespace

// Reports whether a name holds an unescaped "%" or "_". "A_B" is a pattern, "A\_B" is not, and for
// "\\_" the second backslash is itself escaped, so "_" counts as a wildcard.
bool dcata_is_func_pv(const std::string &name, int32_t code_page)
{
    const uint32_t n = static_cast<uint32_t>(name.size());
    if (n != 0 && (name[0] == '%' || name[0] == '_'))
        return true;
    // The flag is true only right after a single-byte backslash that was not itself escaped.
    bool after_backslash = false;
    for (uint32_t i = 0; i < n;) {
        const uint32_t l = char_len(name.data(), i, n, code_page);
        if (l == 1) {
            const char c = name[i];
            if ((c == '%' || c == '_') && !after_backslash)
                return true;
            after_backslash = c == '\\' && !after_backslash;
        } else {
            // A multi-byte character ends any pending escape, so a backslash escapes only the next
            // single-byte character.
            after_backslash = false;
        }
        i += l;
    }
    return false;
}

// Returns 0 with the query in *sql, or a negative error code with *sql left alone. Checks run in a
// fixed order: catalogs, identifier type, required names, foreign-key tables, then lengths.
int32_t wpi_catalog_sql(const cat_req &req, const cat_opts &o, std::string *sql, std::string *sql2)
{
    const Rule rule = rule_of(req.call);
    const bool fk = req.call == CAT_FOREIGNKEYS;
    // Only an empty or absent catalog is accepted. For foreign keys this applies to both the
    // primary-key and foreign-key catalogs.
    if (!empty_catalog(req.names[0]) || (fk && !empty_catalog(req.names[3])))
        return WPI_ERR_NOT_IMPLEMENTED;
    // For special columns, only id_type values 1 and 2 are accepted; any other value fails before
    // names are examined.
    if (req.call == CAT_SPECIAL || req.call == CAT_SPECIAL2)
        if (req.id_type != 1 && req.id_type != 2)
            return WPI_ERR_NOT_IMPLEMENTED;
    // Example: for CAT_PRIMARYKEYS in identifier mode, 0b0100 | 0b0110 gives 0b0110, so both
    // schema and table must be given.
    const uint8_t required = rule.required | (o.metadata_id == 1 ? rule.required_id : 0);
    for (uint32_t i = 0; i < rule.n_names; ++i)
        if ((required >> i & 1) != 0 && req.names[i].text == nullptr)
            return WPI_ERR_NULL_POINTER;
    // Foreign keys require at least one of the two table names, names[2] or names[5].
    if (fk && req.names[2].text == nullptr && req.names[5].text == nullptr)
        return WPI_ERR_NULL_POINTER;
    // A name that is absent is not length-checked; a given name may have a non-negative length or
    // WSQL_NTS.
    for (uint32_t i = 0; i < rule.n_names; ++i)
        if (req.names[i].text != nullptr && req.names[i].len < 0 && req.names[i].len != WSQL_NTS)
            return WPI_ERR_BUFFER_LEN;

    // Entries at or past n_names keep the absent default and are never read by the builders below.
    Name n[6];
    for (uint32_t i = 0; i < rule.n_names; ++i)
        n[i] = take_name(req.names[i], o.code_page);
    Q q(o);
    // or_cur supplies the current schema for an absent schema, and or_any supplies "%" for an
    // absent name.
    const std::string cur = o.cur_schema;
    auto or_cur = [&](const Name &x) { return x.null ? cur : x.text; };
    auto or_any = [&](const Name &x) { return x.null ? std::string("%") : x.text; };
    switch (req.call) {
    case CAT_TABLES:
        *sql = tables_sql(q, o, n[1], n[2], n[3]);
        break;
    case CAT_COLUMNS:
    case CAT_COLUMNS2:
        *sql = columns_sql(q, o, n[1], n[2], n[3], req.call == CAT_COLUMNS2);
        break;
    case CAT_STATISTICS:
        *sql = statistics_sql(q, or_cur(n[1]), n[2].text, req.flag_a);
        break;
    case CAT_SPECIAL:
    case CAT_SPECIAL2: {
        const bool v2 = req.call == CAT_SPECIAL2;
        *sql = special_sql(q, or_cur(n[1]), n[2].text, v2, 'P', req.flag_a, req.flag_b);
        // The unique-constraint query is built only when the caller asks for it. cat_run runs it
        // only if the primary-key query returns no rows.
        if (sql2 != nullptr)
            *sql2 = special_sql(q, or_cur(n[1]), n[2].text, v2, 'U', req.flag_a, req.flag_b);
        break;
    }
    case CAT_PRIMARYKEYS:
        *sql = primarykeys_sql(q, or_cur(n[1]), n[2].text);
        break;
    case CAT_FOREIGNKEYS:
        *sql = foreignkeys_sql(q, n[1], n[2], n[4], n[5]);
        break;
    case CAT_TABLEPRIVS:
        *sql = tableprivs_sql(q, o, or_cur(n[1]), or_any(n[2]));
        break;
    case CAT_COLUMNPRIVS:
        *sql = columnprivs_sql(q, or_cur(n[1]), n[2].text, or_any(n[3]));
        break;
    case CAT_PROCEDURES:
        *sql = procedures_sql(q, o, or_any(n[1]), or_any(n[2]));
        break;
    case CAT_PROCCOLUMNS:
    case CAT_PROCCOLUMNS2:
        *sql = proccolumns_sql(q, o, or_any(n[1]), or_any(n[2]), or_any(n[3]),
                               req.call == CAT_PROCCOLUMNS2);
        break;
    }
    return 0;
}

// ---- The exported calls ------------------------------------------------------------------------

cat_opts wpi_catalog_opts(const wpi_stmt *stmt)
{
    // All catalog options are read fresh for each call from the statement and its connection's
    // server key, so nothing is cached between calls.
    const wpi_key_info &k = stmt->con->svr->key;
    cat_opts o;
    o.escape = k.c2p_value34 != 0 ? 1 : 0;
    o.code_page = stmt->local_code;
    o.metadata_id = stmt->attrs.metadata_id;
    // Dynamic views are included only when the server version string begins with '8' or '9'.
    o.dyn_views = k.svr_version[0] == '8' || k.svr_version[0] == '9';
    // strnlen is bounded by the field size, so a schema that fills the whole field without a NUL
    // is still read only within it.
    o.cur_schema.assign(k.schema, strnlen(k.schema, sizeof k.schema));
    return o;
}

namespace
{

int32_t exec_text(wpi_stmt *stmt, const std::string &sql)
{
    return wpi_exec_direct_inner(stmt, sql.c_str(), 1, 0);
}

// Reports failures as WSQL_ERROR after recording the error on the statement. Otherwise it returns
// the status of the query actually run.
int32_t cat_run(wpi_stmt *stmt, const cat_req &req)
{
    const bool v2 =
        req.call == CAT_COLUMNS2 || req.call == CAT_SPECIAL2 || req.call == CAT_PROCCOLUMNS2;
    // The "2" calls need a message version of at least 13 and fail before any query is built.
    if (v2 && stmt->con->msg_version < 13) {
        wpi_stmt_add_err(stmt, WPI_ERR_SVR_VERSION);
        return WSQL_ERROR;
    }
    std::string sql, sql2;
    int32_t rc = wpi_catalog_sql(req, wpi_catalog_opts(stmt), &sql, &sql2);
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        return WSQL_ERROR;
    }
    // Every call except special columns runs exactly one query.
    if (req.call != CAT_SPECIAL && req.call != CAT_SPECIAL2)
        return exec_text(stmt, sql);
    // The cursor type is the call's own for its queries and the caller's
    // again afterwards, whatever the outcome.
    const int32_t saved = stmt->attrs.cursor_type;
    stmt->attrs.cursor_type = 2;
    int32_t r = exec_text(stmt, sql);
    // The row count is examined only after success. If it cannot be read the call fails, and a
    // count other than 0 keeps the primary-key result.
    if (r == WSQL_SUCCESS || r == WSQL_SUCCESS_WITH_INFO) {
        // The reply need not tell its total: a static cursor asks the
        // server for it, so that an empty key list is known as one.
        int64_t rows = -1;
        if (wpi_get_rows_affect(stmt, &rows) < 0)
            r = WSQL_ERROR;
        else if (rows == 0) {
            // The open primary-key result is closed first so that the unique-constraint query can
            // run on the same statement, and its status replaces r.
            wpi_close_cursor_low(stmt);
            r = exec_text(stmt, sql2);
        }
    }
    // No return lies between saving and restoring the cursor type, so every outcome passes through
    // this line.
    stmt->attrs.cursor_type = saved;
    return r;
}

// The names and their lengths in the order of the call's parameters; a name
// of a given length is shown to that length only, as it need not end in a
// NUL.
void name_args(wpi_trc_args &a, std::initializer_list<std::pair<const char *, int16_t>> names)
{
    // Each name is followed by its length, matching the order of the exported function's
    // parameters.
    for (auto &[t, l] : names) {
        wpi_trc_put(a, wpi_arg::text{t, l});
        wpi_trc_put(a, l);
    }
}

// Traces the names and then nums, for example unique and reserved for statistics, and runs cat_run
// with the given request on the statement passed to the body.
int16_t cat_call_of(const char *name, dhstmt h, const cat_req &req,
                    std::initializer_list<std::pair<const char *, int16_t>> names,
                    std::initializer_list<uint16_t> nums = {})
{
    auto args = [&](wpi_trc_args &a) {
        name_args(a, names);
        for (uint16_t v : nums)
            wpi_trc_put(a, v);
    };
    // The int32 status from cat_run is narrowed to the int16 the exported calls return.
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(name, h, wpi_args(args), [&](wpi_stmt *stmt) {
        return static_cast<int16_t>(cat_run(stmt, req));
    });
}

// The trace follows the exported parameter order: id_type, then the three names, then scope and
// nullable.
int16_t special_call(const char *name, cat_call call, dhstmt h, uint16_t id_type, const char *cat,
                     int16_t cat_len, const char *sch, int16_t sch_len, const char *tab,
                     int16_t tab_len, uint16_t scope, uint16_t nullable)
{
    // scope and nullable travel as flag_a and flag_b, which wpi_catalog_sql hands to special_sql.
    cat_req req{call, {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}}, id_type, scope, nullable};
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        name, h,
        wpi_args(
            wpi_arg::named(id_type, wpi_trc_get_identifiertype_type),
            [&](wpi_trc_args &a) {
                name_args(a, {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}});
            },
            scope, nullable),
        [&](wpi_stmt *stmt) { return static_cast<int16_t>(cat_run(stmt, req)); });
}

} // namespace

// Each exported call places its names in cat_req in parameter order, so names[i] lines up with the
// bit positions in rule_of.
WV_EXPORT int16_t wpi_tables(dhstmt h, const char *cat, int16_t cat_len, const char *sch,
                             int16_t sch_len, const char *tab, int16_t tab_len, const char *types,
                             int16_t types_len)
{
    // The types string is names[3] and is passed on only as a filter, never as a required name.
    cat_req req{CAT_TABLES, {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}, {types, types_len}}};
    return cat_call_of("wpi_tables", h, req,
                       {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}, {types, types_len}});
}

WV_EXPORT int16_t wpi_columns(dhstmt h, const char *cat, int16_t cat_len, const char *sch,
                              int16_t sch_len, const char *tab, int16_t tab_len, const char *col,
                              int16_t col_len)
{
    cat_req req{CAT_COLUMNS, {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}, {col, col_len}}};
    return cat_call_of("wpi_columns", h, req,
                       {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}, {col, col_len}});
}

WV_EXPORT int16_t wpi_columns2(dhstmt h, const char *cat, int16_t cat_len, const char *sch,
                               int16_t sch_len, const char *tab, int16_t tab_len, const char *col,
                               int16_t col_len)
{
    cat_req req{CAT_COLUMNS2, {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}, {col, col_len}}};
    return cat_call_of("wpi_columns2", h, req,
                       {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}, {col, col_len}});
}

WV_EXPORT int16_t wpi_statistics(dhstmt h, const char *cat, int16_t cat_len, const char *sch,
                                 int16_t sch_len, const char *tab, int16_t tab_len, uint16_t unique,
                                 uint16_t reserved)
{
    // id_type is 0 here because it is read only for special columns; unique becomes flag_a, which
    // statistics_sql tests against 0.
    cat_req req{
        CAT_STATISTICS, {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}}, 0, unique, reserved};
    return cat_call_of("wpi_statistics", h, req, {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}},
                       {unique, reserved});
}

// The primary-key query is tried first and the unique-constraint query second, under the cursor
// type set in cat_run.
WV_EXPORT int16_t wpi_specialcolumns(dhstmt h, uint16_t id_type, const char *cat, int16_t cat_len,
                                     const char *sch, int16_t sch_len, const char *tab,
                                     int16_t tab_len, uint16_t scope, uint16_t nullable)
{
    return special_call("wpi_specialcolumns", CAT_SPECIAL, h, id_type, cat, cat_len, sch, sch_len,
                        tab, tab_len, scope, nullable);
}

WV_EXPORT int16_t wpi_specialcolumns2(dhstmt h, uint16_t id_type, const char *cat, int16_t cat_len,
                                      const char *sch, int16_t sch_len, const char *tab,
                                      int16_t tab_len, uint16_t scope, uint16_t nullable)
{
    return special_call("wpi_specialcolumns2", CAT_SPECIAL2, h, id_type, cat, cat_len, sch, sch_len,
                        tab, tab_len, scope, nullable);
}

WV_EXPORT int16_t wpi_primarykeys(dhstmt h, const char *cat, int16_t cat_len, const char *sch,
                                  int16_t sch_len, const char *tab, int16_t tab_len)
{
    cat_req req{CAT_PRIMARYKEYS, {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}}};
    return cat_call_of("wpi_primarykeys", h, req, {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}});
}

WV_EXPORT int16_t wpi_foreignkeys(dhstmt h, const char *pk_cat, int16_t pk_cat_len,
                                  const char *pk_sch, int16_t pk_sch_len, const char *pk_tab,
                                  int16_t pk_tab_len, const char *fk_cat, int16_t fk_cat_len,
                                  const char *fk_sch, int16_t fk_sch_len, const char *fk_tab,
                                  int16_t fk_tab_len)
{
    // The indices are primary-key catalog, schema and table at 0 to 2, then the same for the
    // foreign key at 3 to 5, matching 0b110110 in rule_of.
    cat_req req{CAT_FOREIGNKEYS,
                {{pk_cat, pk_cat_len},
                 {pk_sch, pk_sch_len},
                 {pk_tab, pk_tab_len},
                 {fk_cat, fk_cat_len},
                 {fk_sch, fk_sch_len},
                 {fk_tab, fk_tab_len}}};
    return cat_call_of("wpi_foreignkeys", h, req,
                       {{pk_cat, pk_cat_len},
                        {pk_sch, pk_sch_len},
                        {pk_tab, pk_tab_len},
                        {fk_cat, fk_cat_len},
                        {fk_sch, fk_sch_len},
                        {fk_tab, fk_tab_len}});
}

WV_EXPORT int16_t wpi_tableprivileges(dhstmt h, const char *cat, int16_t cat_len, const char *sch,
                                      int16_t sch_len, const char *tab, int16_t tab_len)
{
    cat_req req{CAT_TABLEPRIVS, {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}}};
    return cat_call_of("wpi_tableprivileges", h, req,
                       {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}});
}

WV_EXPORT int16_t wpi_columnprivileges(dhstmt h, const char *cat, int16_t cat_len, const char *sch,
                                       int16_t sch_len, const char *tab, int16_t tab_len,
                                       const char *col, int16_t col_len)
{
    cat_req req{CAT_COLUMNPRIVS, {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}, {col, col_len}}};
    return cat_call_of("wpi_columnprivileges", h, req,
                       {{cat, cat_len}, {sch, sch_len}, {tab, tab_len}, {col, col_len}});
}

WV_EXPORT int16_t wpi_procedures(dhstmt h, const char *cat, int16_t cat_len, const char *sch,
                                 int16_t sch_len, const char *proc, int16_t proc_len)
{
    cat_req req{CAT_PROCEDURES, {{cat, cat_len}, {sch, sch_len}, {proc, proc_len}}};
    return cat_call_of("wpi_procedures", h, req,
                       {{cat, cat_len}, {sch, sch_len}, {proc, proc_len}});
}

WV_EXPORT int16_t wpi_procedurecolumns(dhstmt h, const char *cat, int16_t cat_len, const char *sch,
                                       int16_t sch_len, const char *proc, int16_t proc_len,
                                       const char *col, int16_t col_len)
{
    cat_req req{CAT_PROCCOLUMNS,
                {{cat, cat_len}, {sch, sch_len}, {proc, proc_len}, {col, col_len}}};
    return cat_call_of("wpi_procedurecolumns", h, req,
                       {{cat, cat_len}, {sch, sch_len}, {proc, proc_len}, {col, col_len}});
}

WV_EXPORT int16_t wpi_procedurecolumns2(dhstmt h, const char *cat, int16_t cat_len, const char *sch,
                                        int16_t sch_len, const char *proc, int16_t proc_len,
                                        const char *col, int16_t col_len)
{
    cat_req req{CAT_PROCCOLUMNS2,
                {{cat, cat_len}, {sch, sch_len}, {proc, proc_len}, {col, col_len}}};
    return cat_call_of("wpi_procedurecolumns2", h, req,
                       {{cat, cat_len}, {sch, sch_len}, {proc, proc_len}, {col, col_len}});
}
