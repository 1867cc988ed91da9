// Result columns of the catalog calls for the test peer.

#include "wv_peer_catalog.h"

#include <map>

namespace wvpeer
{

// Finds the list by exact name, so "wpi_Tables" or any other spelling gets the empty list. The
// reference points at a function-local static, so callers may keep it for the rest of the program
// without copying.
const std::vector<std::string> &catalog_columns(const std::string &call)
{
    // Kept apart because two call names, wpi_columns and wpi_columns2, map to the same 18 names;
    // the same holds for special and procedure_columns below.
    static const std::vector<std::string> columns = {
        "TABLE_CAT",        "TABLE_SCHEM",    "TABLE_NAME",       "COLUMN_NAME",
        "DATA_TYPE",        "TYPE_NAME",      "COLUMN_SIZE",      "BUFFER_LENGTH",
        "DECIMAL_DIGITS",   "NUM_PREC_RADIX", "NULLABLE",         "REMARKS",
        "COLUMN_DEF",       "SQL_DATA_TYPE",  "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH",
        "ORDINAL_POSITION", "IS_NULLABLE"};
    static const std::vector<std::string> special = {
        "SCOPE",       "COLUMN_NAME",   "DATA_TYPE",      "TYPE_NAME",
        "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "PSEUDO_COLUMN"};
    static const std::vector<std::string> procedure_columns = {
        "PROCEDURE_CAT",     "PROCEDURE_SCHEM",  "PROCEDURE_NAME", "COLUMN_NAME",
        "COLUMN_TYPE",       "DATA_TYPE",        "TYPE_NAME",      "COLUMN_SIZE",
        "BUFFER_LENGTH",     "DECIMAL_DIGITS",   "NUM_PREC_RADIX", "NULLABLE",
        "REMARKS",           "COLUMN_DEF",       "SQL_DATA_TYPE",  "SQL_DATETIME_SUB",
        "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"};
    // Function-local statics are built once, on the first call, and the language makes that first
    // build thread-safe. Later calls only look names up in the map.
    static const std::map<std::string, std::vector<std::string>> by_call = {
        {"wpi_tables", {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}},
        {"wpi_columns", columns},
        {"wpi_columns2", columns},
        {"wpi_statistics",
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME",
          "TYPE", "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES",
          "FILTER_CONDITION"}},
        {"wpi_specialcolumns", special},
        {"wpi_specialcolumns2", special},
        {"wpi_primarykeys",
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}},
        {"wpi_foreignkeys",
         {"PKTABLE_CAT", "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_CAT",
          "FKTABLE_SCHEM", "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE",
          "FK_NAME", "PK_NAME", "DEFERRABILITY"}},
        {"wpi_tableprivileges",
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
          "IS_GRANTABLE"}},
        {"wpi_columnprivileges",
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "GRANTOR", "GRANTEE",
          "PRIVILEGE", "IS_GRANTABLE"}},
        {"wpi_procedures",
         {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "NUM_INPUT_PARAMS",
          "NUM_OUTPUT_PARAMS", "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"}},
        {"wpi_procedurecolumns", procedure_columns},
        {"wpi_procedurecolumns2", procedure_columns},
    };
    // An empty static vector so that an unknown name can still be answered with a reference rather
    // than a temporary.
    static const std::vector<std::string> none;
    auto it = by_call.find(call);
    return it == by_call.end() ? none : it->second;
}

// An unknown call gets no columns, but still gets an answer of the same kind with the given row
// count.
SqlResult catalog_answer(const std::string &call, int64_t rows)
{
    SqlResult q;
    q.kind = 160;
    for (const std::string &n : catalog_columns(call)) {
        // Every column gets the same description: type 2 and precision 128, so only the name
        // differs. For example, wpi_tables yields five such columns, from TABLE_CAT to REMARKS.
        DescRec d;
        d.type = 2;
        d.prec = 128;
        d.name = n;
        q.cols.push_back(d);
    }
    // The column descriptions go in first and the row count last; the middle argument is left
    // empty.
    q.exec = query_reply(q.cols, {}, rows);
    return q;
}

} // namespace wvpeer
