// The catalog calls' query texts, built apart from the statement so that the
// texts can be checked without a server. Names reach the text only through
// the SQL-literal writer.
#pragma once

#include <stdint.h>

#include <string>

// What a query text depends on besides its names.
struct cat_opts {
    uint8_t escape;         // the server takes backslash escapes in string literals
    int32_t code_page;      // the statement's local code page (0 single-byte)
    uint8_t metadata_id;    // 1: names are identifiers, compared as they are
    uint8_t dyn_views;      // the server's version text begins with "8" or "9"
    std::string cur_schema; // a null schema where the call reads it so
};

// One name argument as the application passed it.
struct cat_arg {
    const char *text;
    int16_t len;
};

// The calls whose texts this builds.
enum cat_call : int32_t {
    CAT_TABLES,
    CAT_COLUMNS,
    CAT_COLUMNS2,
    CAT_STATISTICS,
    CAT_SPECIAL,
    CAT_SPECIAL2,
    CAT_PRIMARYKEYS,
    CAT_FOREIGNKEYS,
    CAT_TABLEPRIVS,
    CAT_COLUMNPRIVS,
    CAT_PROCEDURES,
    CAT_PROCCOLUMNS,
    CAT_PROCCOLUMNS2,
};

// The arguments of one call: names[0] catalog, [1] schema, [2] table or
// procedure, [3] column or types; for the foreign keys [0..2] the
// primary-key side and [3..5] the foreign-key side. flag_a/flag_b: unique
// and reserved (statistics), scope and nullable (special columns);
// id_type the special columns' identifier type.
struct cat_req {
    cat_call call;
    cat_arg names[6];
    uint16_t id_type = 0;
    uint16_t flag_a = 0;
    uint16_t flag_b = 0;
};

// True when the name holds a "%" or "_" not preceded by a backslash (a
// first "%" or "_" at once); multibyte characters are stepped over whole,
// so a trail byte equal to a backslash escapes nothing.
bool dcata_is_func_pv(const std::string &name, int32_t code_page);

struct wpi_stmt;
// The options a statement's catalog queries are built with.
cat_opts wpi_catalog_opts(const wpi_stmt *stmt);

// Checks the arguments in the order the calls share and builds the text(s):
// 0 and *sql (special columns also *sql2, the unique-constraint query), or
// WPI_ERR_NOT_IMPLEMENTED, WPI_ERR_NULL_POINTER, WPI_ERR_BUFFER_LEN. The protocol-level check is
// the caller's.
int32_t wpi_catalog_sql(const cat_req &req, const cat_opts &opts, std::string *sql,
                        std::string *sql2);
