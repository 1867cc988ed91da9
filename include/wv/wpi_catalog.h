/*
 * Catalog calls: questions about the database's objects answered as ordinary
 * result sets on the statement, described and fetched like any other.
 *
 * Names are a text pointer and a length in bytes (WSQL_NTS for a text ending
 * at its zero byte). Each name is cut at its first 128 characters of the
 * local code page and goes into the query as a string literal, so that no
 * name changes the shape of the query. The catalog name must be null or
 * empty (-70054).
 *
 * Unless WSQL_ATTR_METADATA_ID is 1, the names marked "pattern" below match
 * with "%" and "_"; a backslash before either makes it match itself, and a
 * name without an unescaped "%" or "_" is compared for equality. Under
 * WSQL_ATTR_METADATA_ID 1 every name is compared as it stands and the names
 * the call lists as required then are required (-70035).
 *
 * Results: WSQL_SUCCESS, WSQL_SUCCESS_WITH_INFO, WSQL_ERROR (records on the
 * statement: -70035 a required name is null, -70047 a length below 0 other
 * than WSQL_NTS, -70054 a catalog name, -70030 a "2" variant on a server of
 * protocol level below 13, or the query's own errors), WSQL_INVALID_HANDLE.
 */
#ifndef WV_WPI_CATALOG_H
#define WV_WPI_CATALOG_H

#include "wpi.h"

WV_BEGIN_DECLS

/* Schema and table patterns (null "%"); types a comma list of "SYSTEM
 * TABLE", "TABLE", "VIEW" (null all three). Schema "%" with an empty table
 * lists the schemas; types "%" with empty schema and table the types. */
WV_EXPORT int16_t wpi_tables(dhstmt stmt, const char *catalog, int16_t catalog_len,
                             const char *schema, int16_t schema_len, const char *table,
                             int16_t table_len, const char *types, int16_t types_len);
/* Schema (null the current schema), table and column patterns. The "2"
 * variant answers the interface's own type codes. */
WV_EXPORT int16_t wpi_columns(dhstmt stmt, const char *catalog, int16_t catalog_len,
                              const char *schema, int16_t schema_len, const char *table,
                              int16_t table_len, const char *column, int16_t column_len);
WV_EXPORT int16_t wpi_columns2(dhstmt stmt, const char *catalog, int16_t catalog_len,
                               const char *schema, int16_t schema_len, const char *table,
                               int16_t table_len, const char *column, int16_t column_len);
/* The calls below compare schema and table for equality; table required, a
 * null schema the current one. unique 0: unique indexes only. */
WV_EXPORT int16_t wpi_statistics(dhstmt stmt, const char *catalog, int16_t catalog_len,
                                 const char *schema, int16_t schema_len, const char *table,
                                 int16_t table_len, uint16_t unique, uint16_t reserved);
/* identifier_type 1 or 2 (else -70054): the primary key's columns, or the
 * first unique constraint's when there is none; scope other than 0 gives no
 * rows, nullable 0 leaves nullable columns out. The statement's cursor type
 * is kept. */
WV_EXPORT int16_t wpi_specialcolumns(dhstmt stmt, uint16_t identifier_type, const char *catalog,
                                     int16_t catalog_len, const char *schema, int16_t schema_len,
                                     const char *table, int16_t table_len, uint16_t scope,
                                     uint16_t nullable);
WV_EXPORT int16_t wpi_specialcolumns2(dhstmt stmt, uint16_t identifier_type, const char *catalog,
                                      int16_t catalog_len, const char *schema, int16_t schema_len,
                                      const char *table, int16_t table_len, uint16_t scope,
                                      uint16_t nullable);
WV_EXPORT int16_t wpi_primarykeys(dhstmt stmt, const char *catalog, int16_t catalog_len,
                                  const char *schema, int16_t schema_len, const char *table,
                                  int16_t table_len);
/* At least one table name; null or empty names add no condition. */
WV_EXPORT int16_t wpi_foreignkeys(dhstmt stmt, const char *pk_catalog, int16_t pk_catalog_len,
                                  const char *pk_schema, int16_t pk_schema_len,
                                  const char *pk_table, int16_t pk_table_len,
                                  const char *fk_catalog, int16_t fk_catalog_len,
                                  const char *fk_schema, int16_t fk_schema_len,
                                  const char *fk_table, int16_t fk_table_len);
/* Schema (null the current schema) and table patterns. */
WV_EXPORT int16_t wpi_tableprivileges(dhstmt stmt, const char *catalog, int16_t catalog_len,
                                      const char *schema, int16_t schema_len, const char *table,
                                      int16_t table_len);
/* Schema and table by equality, table required; column a pattern. */
WV_EXPORT int16_t wpi_columnprivileges(dhstmt stmt, const char *catalog, int16_t catalog_len,
                                       const char *schema, int16_t schema_len, const char *table,
                                       int16_t table_len, const char *column, int16_t column_len);
/* Schema (null "%") and procedure patterns; procedures only. */
WV_EXPORT int16_t wpi_procedures(dhstmt stmt, const char *catalog, int16_t catalog_len,
                                 const char *schema, int16_t schema_len, const char *procedure,
                                 int16_t procedure_len);
/* Parameters of procedures and functions: schema, procedure and column
 * patterns (null "%"). */
WV_EXPORT int16_t wpi_procedurecolumns(dhstmt stmt, const char *catalog, int16_t catalog_len,
                                       const char *schema, int16_t schema_len,
                                       const char *procedure, int16_t procedure_len,
                                       const char *column, int16_t column_len);
WV_EXPORT int16_t wpi_procedurecolumns2(dhstmt stmt, const char *catalog, int16_t catalog_len,
                                        const char *schema, int16_t schema_len,
                                        const char *procedure, int16_t procedure_len,
                                        const char *column, int16_t column_len);

WV_END_DECLS

#endif /* WV_WPI_CATALOG_H */
