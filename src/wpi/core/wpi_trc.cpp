// The call trace: one entry per call start and end in a text file that the
// service-name file names; the names printed for codes; raw message dumps.
#include "wpi/core/wpi_trc.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/elog.h"
#include "wv/os_thread.h"
#include "wv/wpi.h"

// Static storage starts this array all zero, so the trace is off until wpi_trace_init stores a
// path. wpi_trace reads it on every entry without a lock and opens whatever path it holds at that
// moment.
char wpi_trc_dir[WPI_TRC_DIR_SIZE];

namespace
{

// One row of a name table: a code and the literal printed for it. The names are string literals,
// so the pointers the getters return stay valid for the whole run and must not be freed.
struct CodeName {
    int32_t code;
    const char *name;
};

// A linear scan in table order: the first row whose code matches wins, and the fallback text is
// returned for any code not listed. Taking the array by reference lets N come from the table
// itself, so adding a row needs no count kept elsewhere.
template <size_t N> const char *find(const CodeName (&table)[N], int32_t code, const char *unknown)
{
    for (const CodeName &e : table) {
        if (e.code == code) {
            return e.name;
        }
    }
    return unknown;
}

// Appends only to a regular file reached without a symbolic link, so that a
// trace path cannot be turned into a way of writing over another file.
int open_append(const char *path, mode_t mode)
{
    // O_APPEND places each write at the current end, even when several processes share the file.
    // O_NOFOLLOW makes open fail when the last path component is a symbolic link. O_CLOEXEC keeps
    // the descriptor out of programs started by exec. A new file gets the given mode, reduced by
    // the umask.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    // The check runs on the opened descriptor rather than the path, so the file tested is the one
    // written. A descriptor to a device, a FIFO or another non-regular file is closed, and the
    // caller sees -1 just as for a failed open.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// One write per entry: entries of several threads never interleave inside.
bool write_all(int fd, const char *p, size_t n)
{
    // write may take fewer bytes than asked, so the loop advances past what was written and
    // retries the rest. Example: for 300 bytes, if the first write takes 200, the second is asked
    // for the remaining 100.
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            // A signal that interrupts the write before any byte is taken is retried. Any other
            // error ends the loop with false, after whatever part was already written.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The codes that only some requests use carry no name.
constexpr CodeName k_cmd[] = {
    {CMD_LOGIN, "CMD_LOGIN"},
    {CMD_LOGOUT, "CMD_LOGOUT"},
    {CMD_STMT_ALLOCATE, "CMD_STMT_ALLOCATE"},
    {CMD_STMT_FREE, "CMD_STMT_FREE"},
    {CMD_PREPARE, "CMD_PREPARE"},
    {CMD_EXECUTE, "CMD_EXECUTE"},
    {CMD_FETCH, "CMD_FETCH"},
    {CMD_COMMIT, "CMD_COMMIT"},
    {CMD_ROLLBACK, "CMD_ROLLBACK"},
    {CMD_CANCLE, "CMD_CANCLE"},
    {CMD_POSITION, "CMD_POSITION"},
    {CMD_EXECUTE2, "CMD_EXECUTE2"},
    {CMD_PUT_DATA, "CMD_PUT_DATA"},
    {CMD_GET_DATA, "CMD_GET_DATA"},
    {CMD_CLOSE_STMT, "CMD_CLOSE_STMT"},
    {CMD_CURSOR_PREPARE, "CMD_CURSOR_PREPARE"},
    {CMD_CURSOR_EXECUTE, "CMD_CURSOR_EXECUTE"},
    {CMD_EXPLAIN, "CMD_EXPLAIN"},
    {CMD_CHECK_TAB_FAST_INS, "CMD_CHECK_TAB_FAST_INS"},
    {CMD_GET_DATA_ARR, "CMD_GET_DATA_ARR"},
    {CMD_PUT_DATA2, "CMD_PUT_DATA2"},
    {CMD_CURSOR_SET_NAME, "CMD_CURSOR_SET_NAME"},
    {CMD_GET_ROW_NUM, "CMD_GET_ROW_NUM"},
    {CMD_GET_LOB_LEN, "CMD_GET_LOB_LEN"},
    {CMD_SET_LOB_DATA, "CMD_SET_LOB_DATA"},
    {CMD_LOB_TRUNCATE, "CMD_LOB_TRUNCATE"},
    {CMD_GET_LOB_DATA, "CMD_GET_LOB_DATA"},
    {CMD_MORE_RESULT, "CMD_MORE_RESULT"},
    {CMD_EXEC_RETURN_AUTO_VALUE, "CMD_EXEC_RETURN_AUTO_VALUE"},
    {CMD_BCP_SET, "CMD_BCP_SET"},
    {CMD_BCP_INSERT, "CMD_BCP_INSERT"},
    {CMD_BCP_CLR, "CMD_BCP_CLR"},
    {CMD_FLDR_GET_TABLE_INFO, "CMD_FLDR_GET_TABLE_INFO"},
    {CMD_FLDR_CLR, "CMD_FLDR_CLR"},
    {CMD_PRE_COMMIT, "CMD_PRE_COMMIT"},
    {CMD_FLDR_SET2, "CMD_FLDR_SET2"},
    {CMD_FLDR_GET_TABLE_MPP_INFO, "CMD_FLDR_GET_TABLE_MPP_INFO"},
    {CMD_MPP_EP_INFO_GET, "CMD_MPP_EP_INFO_GET"},
    {CMD_WCP_SET_CONN_ATTR, "CMD_WCP_SET_CONN_ATTR"},
    {CMD_WCP_GET_SVR_ATTR, "CMD_WCP_GET_SVR_ATTR"},
    {CMD_FLDR_SET_HUGE_SUB, "CMD_FLDR_SET_HUGE_SUB"},
    {CMD_FLDR_INS_HUGE_SUB, "CMD_FLDR_INS_HUGE_SUB"},
    {CMD_FLDR_GET_INDEX_INFO, "CMD_FLDR_GET_INDEX_INFO"},
    {CMD_FLDR_RESET_INDEX_INFO, "CMD_FLDR_RESET_INDEX_INFO"},
    {CMD_SET_SUBSCRIBE_LOG, "CMD_SET_SUBSCRIBE_LOG"},
    {CMD_CLEAR_SUBSCRIBE, "CMD_CLEAR_SUBSCRIBE"},
    {CMD_GET_SUBSCRIBE_ORDERLY, "CMD_GET_SUBSCRIBE_ORDERLY"},
    {CMD_GET_SUBSCRIBE_SINGLELY, "CMD_GET_SUBSCRIBE_SINGLELY"},
    {CMD_STARTUP, "CMD_STARTUP"},
};
// Handle kinds are 1 to 5; wpi_trc_get_hndl_type prints "UNKNOWN" for any other value, 0 included.
constexpr CodeName k_hndl_type[] = {
    {1, "WSQL_HANDLE_ENV"},  {2, "WSQL_HANDLE_DBC"},         {3, "WSQL_HANDLE_STMT"},
    {4, "WSQL_HANDLE_DESC"}, {5, "WSQL_HANDLE_LOB_LOCATOR"},
};
// Transaction end types: 0 is commit and 1 is rollback; any other value prints "UNKNOWN".
constexpr CodeName k_type[] = {
    {0, "WSQL_COMMIT"},
    {1, "WSQL_ROLLBACK"},
};
constexpr CodeName k_identifiertype_type[] = {
    {1, "WSQL_BEST_ROWID"},
    {2, "WSQL_ROWVER"},
};
// Environment attributes share codes 12345 to 12353 with the connection table, but several of them
// name other things there. The getter must therefore match the handle the attribute was set on:
// 12349 prints WSQL_ATTR_CON_CACHE_SZ here and WSQL_ATTR_SERVER_CODE through wpi_trc_get_con_attr.
constexpr CodeName k_env_attr[] = {
    {12345, "WSQL_ATTR_LOCAL_CODE"},         {12346, "WSQL_ATTR_LANG_ID"},
    {12347, "WSQL_ATTR_CONNECTION_POOLING"}, {12348, "WSQL_ATTR_TIME_ZONE"},
    {12349, "WSQL_ATTR_CON_CACHE_SZ"},       {12350, "WSQL_ATTR_DEC2DOUB_CNVT"},
    {12351, "WSQL_ATTR_CHAR_CHECK"},         {12352, "WSQL_ATTR_CHAR_TRUNC"},
    {12353, "WSQL_ATTR_FNUM2CHAR_MODE"},
};
// Codes jump from 113 to 1209 and then to 10001, and the 12400 range has gaps such as 12421. Any
// code not listed prints "NOT IMP".
constexpr CodeName k_con_attr[] = {
    {101, "WSQL_ATTR_ACCESS_MODE"},
    {102, "WSQL_ATTR_AUTOCOMMIT"},
    {103, "WSQL_ATTR_LOGIN_TIMEOUT"},
    {104, "WSQL_ATTR_TRACE"},
    {105, "WSQL_ATTR_TRACEFILE"},
    {108, "WSQL_ATTR_TXN_ISOLATION"},
    {109, "WSQL_ATTR_CURRENT_CATALOG"},
    {112, "WSQL_ATTR_PACKET_SIZE"},
    {113, "WSQL_ATTR_CONNECTION_TIMEOUT"},
    {1209, "WSQL_ATTR_CONNECTION_DEAD"},
    {10001, "WSQL_ATTR_AUTO_IPD"},
    {12345, "WSQL_ATTR_LOCAL_CODE"},
    {12346, "WSQL_ATTR_LANG_ID"},
    {12349, "WSQL_ATTR_SERVER_CODE"},
    {12350, "WSQL_ATTR_LOGIN_PORT"},
    {12351, "WSQL_ATTR_STR_CASE_SENSITIVE"},
    {12352, "WSQL_ATTR_LOGIN_USER"},
    {12353, "WSQL_ATTR_MAX_ROW_SIZE"},
    {12354, "WSQL_ATTR_CURRENT_SCHEMA"},
    {12355, "WSQL_ATTR_INSTANCE_NAME"},
    {12356, "WSQL_ATTR_LOGIN_SERVER"},
    {12357, "WSQL_ATTR_APP_NAME"},
    {12358, "WSQL_ATTR_COMPRESS_MSG"},
    {12359, "WSQL_ATTR_USE_STMT_POOL"},
    {12360, "WSQL_ATTR_SERVER_MODE"},
    {12400, "WSQL_ATTR_SERVER_VERSION"},
    {12401, "WSQL_ATTR_SSL_PATH"},
    {12402, "WSQL_ATTR_SSL_PWD"},
    {12403, "WSQL_ATTR_MPP_LOGIN"},
    {12404, "WSQL_ATTR_TRX_STATE"},
    {12405, "WSQL_ATTR_UKEY_NAME"},
    {12406, "WSQL_ATTR_UKEY_PIN"},
    {12407, "WSQL_ATTR_CLIENT_VERSION"},
    {12408, "WSQL_ATTR_RWSEPARATE"},
    {12409, "WSQL_ATTR_RWSEPARATE_PERCENT"},
    {12410, "WSQL_ATTR_CURSOR_ROLLBACK_BEHAVIOR"},
    {12411, "WSQL_ATTR_UDP_FLAG"},
    {12412, "WSQL_ATTR_OSAUTH_TYPE"},
    {12413, "WSQL_ATTR_INET_TYPE"},
    {12414, "WSQL_ATTR_DDL_AUTOCOMMIT"},
    {12415, "WSQL_ATTR_LOGIN_CERTIFICATE"},
    {12416, "WSQL_ATTR_LAST_LOGIN_IP"},
    {12417, "WSQL_ATTR_LAST_LOGIN_DT"},
    {12418, "WSQL_ATTR_FAILED_LOGIN_ATTEMPT"},
    {12419, "WSQL_ATTR_PASSWORD_GRACE_TIME"},
    {12420, "WSQL_ATTR_PASSWORD_LIFE_REMAINING"},
    {12422, "WSQL_ATTR_SPACE_TRUNC"},
    {12423, "WSQL_ATTR_ORA_DATE_FMT"},
    {12424, "WSQL_ATTR_COMPATIBLE_MODE"},
    {12425, "WSQL_ATTR_TCNAME_LOWER"},
    {12426, "WSQL_ATTR_SHAKE_CRYPTO"},
    {12427, "WSQL_ATTR_QUOTE_REPLACE"},
    {12428, "WSQL_ATTR_FE_MODE"},
    {12432, "WSQL_ATTR_COMPATIBLE_MODE_INI"},
};
// Statement attributes start at -2, so negative codes are valid rows here; 13 is not listed and
// prints "NOT IMP".
constexpr CodeName k_stmt_attr[] = {
    {-2, "WSQL_ATTR_CURSOR_SENSITIVITY"},
    {-1, "WSQL_ATTR_CURSOR_SCROLLABLE"},
    {0, "WSQL_ATTR_QUERY_TIMEOUT"},
    {1, "WSQL_ATTR_MAX_ROWS"},
    {2, "WSQL_ATTR_NOSCAN"},
    {3, "WSQL_ATTR_MAX_LENGTH"},
    {4, "WSQL_ATTR_ASYNC_ENABLE"},
    {5, "WSQL_ATTR_ROW_BIND_TYPE"},
    {6, "WSQL_ATTR_CURSOR_TYPE"},
    {7, "WSQL_ATTR_CONCURRENCY"},
    {8, "WSQL_ATTR_KEYSET_SIZE"},
    {9, "WSQL_ATTR_ROWSET_SIZE"},
    {10, "WSQL_ATTR_SIMULATE_CURSOR"},
    {11, "WSQL_ATTR_RETRIEVE_DATA"},
    {12, "WSQL_ATTR_USE_BOOKMARKS"},
    {14, "WSQL_ATTR_ROW_NUMBER"},
    {15, "WSQL_ATTR_ENABLE_AUTO_IPD"},
    {16, "WSQL_ATTR_FETCH_BOOKMARK_PTR"},
    {17, "WSQL_ATTR_PARAM_BIND_OFFSET_PTR"},
    {18, "WSQL_ATTR_PARAM_BIND_TYPE"},
    {19, "WSQL_ATTR_PARAM_OPERATION_PTR"},
    {20, "WSQL_ATTR_PARAM_STATUS_PTR"},
    {21, "WSQL_ATTR_PARAMS_PROCESSED_PTR"},
    {22, "WSQL_ATTR_PARAMSET_SIZE"},
    {23, "WSQL_ATTR_ROW_BIND_OFFSET_PTR"},
    {24, "WSQL_ATTR_ROW_OPERATION_PTR"},
    {25, "WSQL_ATTR_ROW_STATUS_PTR"},
    {26, "WSQL_ATTR_ROWS_FETCHED_PTR"},
    {27, "WSQL_ATTR_ROW_ARRAY_SIZE"},
    {10010, "WSQL_ATTR_APP_ROW_DESC"},
    {10011, "WSQL_ATTR_APP_PARAM_DESC"},
    {10012, "WSQL_ATTR_IMP_ROW_DESC"},
    {10013, "WSQL_ATTR_IMP_PARAM_DESC"},
    {10014, "WSQL_ATTR_METADATA_ID"},
    {12427, "WSQL_ATTR_QUOTE_REPLACE"},
    {20000, "WSQL_ATTR_SQL_CHARSET"},
    {20001, "WSQL_ATTR_IGN_BP_ERR"},
    {20002, "WSQL_ATTR_BP_MAX_ERRS"},
    {20003, "WSQL_ATTR_ROW_IND_BIND_TYPE"},
    {20004, "WSQL_ATTR_PARAM_IND_BIND_TYPE"},
    {20005, "WSQL_ATTR_FETCH_PACKAGE_SIZE"},
    {20006, "WSQL_ATTR_PARAM_AFFECT_ROWS_PTR"},
};
constexpr CodeName k_obj_desc_attr_id[] = {
    {1, "WSQL_ATTR_OBJ_TYPE"},   {2, "WSQL_ATTR_OBJ_PREC"},        {3, "WSQL_ATTR_OBJ_SCALE"},
    {4, "WSQL_ATTR_OBJ_DESC"},   {5, "WSQL_ATTR_OBJ_FIELD_COUNT"}, {6, "WSQL_ATTR_OBJ_NAME"},
    {7, "WSQL_ATTR_OBJ_SCHAME"}, {8, "WSQL_ATTR_OBJ_KEY_TYPE"},    {9, "WSQL_ATTR_OBJ_CLNT_TYPE"},
};
// This table has a single row, so every code other than 1 prints "NOT IMP".
constexpr CodeName k_obj_attr_id[] = {
    {1, "WSQL_ATTR_OBJ_VAL_COUNT"},
};
// Diagnostic ids run 1 to 8 for header fields and 101 to 104 for record fields; the numbers in
// between print "NOT IMP".
constexpr CodeName k_diag_id[] = {
    {1, "WSQL_DIAG_NUMBER"},          {2, "WSQL_DIAG_DYNAMIC_FUNCTION_CODE"},
    {3, "WSQL_DIAG_ROW_COUNT"},       {4, "WSQL_DIAG_PRINT_INFO"},
    {5, "WSQL_DIAG_EXPLAIN"},         {6, "WSQL_DIAG_ROWID"},
    {7, "WSQL_DIAG_EXECID"},          {8, "WSQL_DIAG_SERVER_STAT"},
    {101, "WSQL_DIAG_COLUMN_NUMBER"}, {102, "WSQL_DIAG_MESSAGE_TEXT"},
    {103, "WSQL_DIAG_ERROR_CODE"},    {104, "WSQL_DIAG_ROW_NUMBER"},
};
// The rows match k_col_attr_id, except that codes 3 to 5 appear only there.
constexpr CodeName k_desc_field_id[] = {
    {2, "WSQL_DESC_CONCISE_TYPE"},
    {6, "WSQL_DESC_DISPLAY_SIZE"},
    {8, "WSQL_DESC_UNSIGNED"},
    {9, "WSQL_DESC_FIXED_PREC_SCALE"},
    {10, "WSQL_DESC_UPDATABLE"},
    {11, "WSQL_DESC_AUTO_UNIQUE_VALUE"},
    {12, "WSQL_DESC_CASE_SENSITIVE"},
    {13, "WSQL_DESC_SEARCHABLE"},
    {14, "WSQL_DESC_TYPE_NAME"},
    {15, "WSQL_DESC_TABLE_NAME"},
    {16, "WSQL_DESC_SCHEMA_NAME"},
    {17, "WSQL_DESC_CATALOG_NAME"},
    {18, "WSQL_DESC_LABEL"},
    {20, "WSQL_DESC_ARRAY_SIZE"},
    {21, "WSQL_DESC_ARRAY_STATUS_PTR"},
    {22, "WSQL_DESC_BASE_COLUMN_NAME"},
    {23, "WSQL_DESC_BASE_TABLE_NAME"},
    {24, "WSQL_DESC_BIND_OFFSET_PTR"},
    {25, "WSQL_DESC_BIND_TYPE"},
    {26, "WSQL_DESC_DATETIME_INTERVAL_PRECISION"},
    {27, "WSQL_DESC_LITERAL_PREFIX"},
    {28, "WSQL_DESC_LITERAL_SUFFIX"},
    {29, "WSQL_DESC_LOCAL_TYPE_NAME"},
    {32, "WSQL_DESC_NUM_PREC_RADIX"},
    {33, "WSQL_DESC_PARAMETER_TYPE"},
    {34, "WSQL_DESC_ROWS_PROCESSED_PTR"},
    {35, "WSQL_DESC_ROWVER"},
    {1000, "WSQL_DESC_DATETIME_FORMAT"},
    {1001, "WSQL_DESC_COUNT"},
    {1002, "WSQL_DESC_TYPE"},
    {1003, "WSQL_DESC_LENGTH"},
    {1004, "WSQL_DESC_OCTET_LENGTH_PTR"},
    {1005, "WSQL_DESC_PRECISION"},
    {1006, "WSQL_DESC_SCALE"},
    {1007, "WSQL_DESC_DATETIME_INTERVAL_CODE"},
    {1008, "WSQL_DESC_NULLABLE"},
    {1009, "WSQL_DESC_INDICATOR_PTR"},
    {1010, "WSQL_DESC_DATA_PTR"},
    {1011, "WSQL_DESC_NAME"},
    {1012, "WSQL_DESC_UNNAMED"},
    {1013, "WSQL_DESC_OCTET_LENGTH"},
    {1099, "WSQL_DESC_ALLOC_TYPE"},
    {10001, "WSQL_DESC_OBJ_DESCRIPTOR"},
    {10002, "WSQL_DESC_CHARSET"},
    {10003, "WSQL_DESC_BIND_PARAMETER_TYPE"},
    {10004, "WSQL_DESC_IND_BIND_TYPE"},
    {10005, "WSQL_DESC_OBJ_CLASSID"},
    {10006, "WSQL_DESC_FENC"},
    {10007, "WSQL_DESC_PARAM_AFFECT_ROWS_PTR"},
    {10008, "WSQL_DESC_CHAR_FLAG"},
    {10009, "WSQL_DESC_CHAR_SIZE"},
    {10011, "WSQL_DESC_PARAM_ROWS_IS_NULL_PTR"},
    {30001, "WSQL_DESC_OBJ_DESCRIPTOR2"},
};
// Parameter kinds are single bits: 1, 2, 4, 8 and 16. A combined value such as 3 matches no row
// and prints "UNKNOWN".
constexpr CodeName k_param_type[] = {
    {1, "WSQL_PARAM_INPUT"},          {2, "WSQL_PARAM_INPUT_OUTPUT"},
    {4, "WSQL_PARAM_OUTPUT"},         {8, "WSQL_PARAM_INPUT_OUTPUT_STREAM"},
    {16, "WSQL_PARAM_OUTPUT_STREAM"},
};
// C types run from 0 to 34 without gaps, then from 999 to 1003.
constexpr CodeName k_c_type[] = {
    {0, "WSQL_C_NCHAR"},
    {1, "WSQL_C_SSHORT"},
    {2, "WSQL_C_USHORT"},
    {3, "WSQL_C_SLONG"},
    {4, "WSQL_C_ULONG"},
    {5, "WSQL_C_FLOAT"},
    {6, "WSQL_C_DOUBLE"},
    {7, "WSQL_C_BIT"},
    {8, "WSQL_C_STINYINT"},
    {9, "WSQL_C_UTINYINT"},
    {10, "WSQL_C_SBIGINT"},
    {11, "WSQL_C_UBIGINT"},
    {12, "WSQL_C_BINARY"},
    {13, "WSQL_C_DATE"},
    {14, "WSQL_C_TIME"},
    {15, "WSQL_C_TIMESTAMP"},
    {16, "WSQL_C_NUMERIC"},
    {17, "WSQL_C_INTERVAL_YEAR"},
    {18, "WSQL_C_INTERVAL_MONTH"},
    {19, "WSQL_C_INTERVAL_DAY"},
    {20, "WSQL_C_INTERVAL_HOUR"},
    {21, "WSQL_C_INTERVAL_MINUTE"},
    {22, "WSQL_C_INTERVAL_SECOND"},
    {23, "WSQL_C_INTERVAL_YEAR_TO_MONTH"},
    {24, "WSQL_C_INTERVAL_DAY_TO_HOUR"},
    {25, "WSQL_C_INTERVAL_DAY_TO_MINUTE"},
    {26, "WSQL_C_INTERVAL_DAY_TO_SECOND"},
    {27, "WSQL_C_INTERVAL_HOUR_TO_MINUTE"},
    {28, "WSQL_C_INTERVAL_HOUR_TO_SECOND"},
    {29, "WSQL_C_INTERVAL_MINUTE_TO_SECOND"},
    {30, "WSQL_C_DEFAULT"},
    {31, "WSQL_C_CLASS"},
    {32, "WSQL_C_RECORD"},
    {33, "WSQL_C_ARRAY"},
    {34, "WSQL_C_SARRAY"},
    {999, "WSQL_C_LOB_HANDLE"},
    {1000, "WSQL_C_RSET"},
    {1001, "WSQL_C_WCHAR"},
    {1002, "WSQL_C_BFILE"},
    {1003, "WSQL_C_CHAR"},
};
// SQL types have gaps, among them 4, 20, 21 and 29 to 99; codes in a gap print "NOT IMP".
constexpr CodeName k_d_type[] = {
    {1, "WSQL_CHAR"},
    {2, "WSQL_VARCHAR"},
    {3, "WSQL_BIT"},
    {5, "WSQL_TINYINT"},
    {6, "WSQL_SMALLINT"},
    {7, "WSQL_INT"},
    {8, "WSQL_BIGINT"},
    {9, "WSQL_DEC"},
    {10, "WSQL_FLOAT"},
    {11, "WSQL_DOUBLE"},
    {12, "WSQL_BLOB"},
    {13, "WSQL_BOOLEAN"},
    {14, "WSQL_DATE"},
    {15, "WSQL_TIME"},
    {16, "WSQL_TIMESTAMP"},
    {17, "WSQL_BINARY"},
    {18, "WSQL_VARBINARY"},
    {19, "WSQL_CLOB"},
    {22, "WSQL_TIME_TZ"},
    {23, "WSQL_TIMESTAMP_TZ"},
    {24, "WSQL_CLASS"},
    {25, "WSQL_RECORD"},
    {26, "WSQL_ARRAY"},
    {27, "WSQL_SARRAY"},
    {28, "WSQL_ROWID"},
    {100, "WSQL_INTERVAL_YEAR"},
    {101, "WSQL_INTERVAL_MONTH"},
    {102, "WSQL_INTERVAL_DAY"},
    {103, "WSQL_INTERVAL_HOUR"},
    {104, "WSQL_INTERVAL_MINUTE"},
    {105, "WSQL_INTERVAL_SECOND"},
    {106, "WSQL_INTERVAL_YEAR_TO_MONTH"},
    {107, "WSQL_INTERVAL_DAY_TO_HOUR"},
    {108, "WSQL_INTERVAL_DAY_TO_MINUTE"},
    {109, "WSQL_INTERVAL_DAY_TO_SECOND"},
    {110, "WSQL_INTERVAL_HOUR_TO_MINUTE"},
    {111, "WSQL_INTERVAL_HOUR_TO_SECOND"},
    {112, "WSQL_INTERVAL_MINUTE_TO_SECOND"},
    {119, "WSQL_RSET"},
    {1000, "WSQL_BFILE"},
};
// Column attributes add codes 3 to 5 to the descriptor field names and otherwise share their codes
// and names.
constexpr CodeName k_col_attr_id[] = {
    {2, "WSQL_DESC_CONCISE_TYPE"},
    {3, "WSQL_COLUMN_LENGTH"},
    {4, "WSQL_COLUMN_PRECISION"},
    {5, "WSQL_COLUMN_SCALE"},
    {6, "WSQL_DESC_DISPLAY_SIZE"},
    {8, "WSQL_DESC_UNSIGNED"},
    {9, "WSQL_DESC_FIXED_PREC_SCALE"},
    {10, "WSQL_DESC_UPDATABLE"},
    {11, "WSQL_DESC_AUTO_UNIQUE_VALUE"},
    {12, "WSQL_DESC_CASE_SENSITIVE"},
    {13, "WSQL_DESC_SEARCHABLE"},
    {14, "WSQL_DESC_TYPE_NAME"},
    {15, "WSQL_DESC_TABLE_NAME"},
    {16, "WSQL_DESC_SCHEMA_NAME"},
    {17, "WSQL_DESC_CATALOG_NAME"},
    {18, "WSQL_DESC_LABEL"},
    {20, "WSQL_DESC_ARRAY_SIZE"},
    {21, "WSQL_DESC_ARRAY_STATUS_PTR"},
    {22, "WSQL_DESC_BASE_COLUMN_NAME"},
    {23, "WSQL_DESC_BASE_TABLE_NAME"},
    {24, "WSQL_DESC_BIND_OFFSET_PTR"},
    {25, "WSQL_DESC_BIND_TYPE"},
    {26, "WSQL_DESC_DATETIME_INTERVAL_PRECISION"},
    {27, "WSQL_DESC_LITERAL_PREFIX"},
    {28, "WSQL_DESC_LITERAL_SUFFIX"},
    {29, "WSQL_DESC_LOCAL_TYPE_NAME"},
    {32, "WSQL_DESC_NUM_PREC_RADIX"},
    {33, "WSQL_DESC_PARAMETER_TYPE"},
    {34, "WSQL_DESC_ROWS_PROCESSED_PTR"},
    {35, "WSQL_DESC_ROWVER"},
    {1000, "WSQL_DESC_DATETIME_FORMAT"},
    {1001, "WSQL_DESC_COUNT"},
    {1002, "WSQL_DESC_TYPE"},
    {1003, "WSQL_DESC_LENGTH"},
    {1004, "WSQL_DESC_OCTET_LENGTH_PTR"},
    {1005, "WSQL_DESC_PRECISION"},
    {1006, "WSQL_DESC_SCALE"},
    {1007, "WSQL_DESC_DATETIME_INTERVAL_CODE"},
    {1008, "WSQL_DESC_NULLABLE"},
    {1009, "WSQL_DESC_INDICATOR_PTR"},
    {1010, "WSQL_DESC_DATA_PTR"},
    {1011, "WSQL_DESC_NAME"},
    {1012, "WSQL_DESC_UNNAMED"},
    {1013, "WSQL_DESC_OCTET_LENGTH"},
    {1099, "WSQL_DESC_ALLOC_TYPE"},
    {10001, "WSQL_DESC_OBJ_DESCRIPTOR"},
    {10002, "WSQL_DESC_CHARSET"},
    {10003, "WSQL_DESC_BIND_PARAMETER_TYPE"},
    {10004, "WSQL_DESC_IND_BIND_TYPE"},
    {10005, "WSQL_DESC_OBJ_CLASSID"},
    {10006, "WSQL_DESC_FENC"},
    {10007, "WSQL_DESC_PARAM_AFFECT_ROWS_PTR"},
    {10008, "WSQL_DESC_CHAR_FLAG"},
    {10009, "WSQL_DESC_CHAR_SIZE"},
    {10011, "WSQL_DESC_PARAM_ROWS_IS_NULL_PTR"},
    {30001, "WSQL_DESC_OBJ_DESCRIPTOR2"},
};
// Bulk operations reuse codes 4 to 7, overlapping code 4 in k_setpos_op and code 7 in k_fetch_type
// with the same names. Each getter reads only its own table.
constexpr CodeName k_bulk_op[] = {
    {4, "WSQL_ADD"},
    {5, "WSQL_UPDATE_BY_BOOKMARK"},
    {6, "WSQL_DELETE_BY_BOOKMARK"},
    {7, "WSQL_FETCH_BY_BOOKMARK"},
};
// Fetch orientations run from 1 to 8; any other value prints "UKNOWN".
constexpr CodeName k_fetch_type[] = {
    {1, "WSQL_FETCH_NEXT"},        {2, "WSQL_FETCH_FIRST"},    {3, "WSQL_FETCH_LAST"},
    {4, "WSQL_FETCH_PRIOR"},       {5, "WSQL_FETCH_ABSOLUTE"}, {6, "WSQL_FETCH_RELATIVE"},
    {7, "WSQL_FETCH_BY_BOOKMARK"}, {8, "WSQL_FETCH_BOOKMARK"},
};
// Set-position operations run from 0 to 4.
constexpr CodeName k_setpos_op[] = {
    {0, "WSQL_POSITION"}, {1, "WSQL_REFRESH"}, {2, "WSQL_UPDATE"},
    {3, "WSQL_DELETE"},   {4, "WSQL_ADD"},
};
constexpr CodeName k_setpos_locktype[] = {
    {0, "WSQL_LOCK_NO_CHANGE"},
    {1, "WSQL_LOCK_EXCLUSIVE"},
    {2, "WSQL_LOCK_UNLOCK"},
};

} // namespace

// Runs at start-up with the setting's text. The comparison with "1" is exact, so a value such as "
// 1" or "01" is taken as a path.
void wpi_trace_init(const char *value)
{
    if (value == nullptr || value[0] == '\0' || strcasecmp(value, "0") == 0) {
        wpi_trc_dir[0] = '\0';
        return;
    }
    // The default is a relative path, resolved against the working directory at each entry,
    // because every entry reopens the file.
    if (strcmp(value, "1") == 0) {
        value = WPI_TRC_DEFAULT_FILE;
    }
    size_t n = strlen(value);
    // The buffer holds 256 bytes plus the terminator: a 256-byte path is kept, and a 257-byte one
    // is refused.
    if (n >= WPI_TRC_DIR_SIZE) {
        // A cut path would name another file: the trace stays off, and the
        // event log says why.
        wpi_trc_dir[0] = '\0';
        elog_report_ex(ELOG_WARNING,
                       "WPI_TRACE path of %zu bytes is longer than %d: call trace off", n,
                       WPI_TRC_DIR_SIZE - 1);
        return;
    }
    // Copying n + 1 bytes takes the terminator too, so the array always holds a terminated string.
    memcpy(wpi_trc_dir, value, n + 1);
}

int32_t wpi_trace(const char *format, ...)
{
    struct timeval tv;
    // localtime_r is the reentrant form and fills the caller's struct, because entries may come
    // from several threads at once.
    gettimeofday(&tv, nullptr);
    struct tm tm_local;
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm_local);
    char prefix[128];
    // Prefix layout: a four-digit year, month and day, then hour:minute:second.milliseconds, the
    // process id and the thread id in brackets, and a tab. The milliseconds are truncated, not
    // rounded: a tv_usec of 123999 prints 123. Both ids are widened to long long to match %lld,
    // whatever their own types.
    int pn =
        snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d.%03d[%lld][%lld]\t",
                 tm_local.tm_year + 1900, tm_local.tm_mon + 1, tm_local.tm_mday, tm_local.tm_hour,
                 tm_local.tm_min, tm_local.tm_sec, static_cast<int>(tv.tv_usec / 1000),
                 static_cast<long long>(getpid()), static_cast<long long>(os_thread_self_id()));
    // If the prefix cannot be formatted, the entry is dropped with result 0 before the file is
    // touched.
    if (pn < 0) {
        return 0;
    }
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    va_copy(ap2, ap);
    // The first pass, with a null buffer, only measures the text. It uses up ap, which is why ap2
    // was copied beforehand for the second pass that writes.
    int tn = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    // A format error likewise drops the entry. ap2 is ended on this path too, because every
    // va_copy needs its own va_end.
    if (tn < 0) {
        va_end(ap2);
        return 0;
    }
    // The total is prefix plus text plus one byte for the trailing newline. Example: a 45-byte
    // prefix and a 30-byte text give 76 bytes written.
    size_t total = static_cast<size_t>(pn) + static_cast<size_t>(tn) + 1;
    char stack_buf[2048];
    // An entry whose total + 1 fits in 2048 bytes, so up to 2047 written bytes, uses the stack; a
    // larger one is allocated on the heap. A failed allocation drops the entry with result 0.
    char *buf = total + 1 <= sizeof stack_buf ? stack_buf : static_cast<char *>(malloc(total + 1));
    if (buf == nullptr) {
        va_end(ap2);
        return 0;
    }
    memcpy(buf, prefix, static_cast<size_t>(pn));
    // The second pass writes tn bytes and puts a terminator at buf[total - 1], which the next line
    // replaces with the newline. The entry itself is never NUL-terminated, and write_all is given
    // its exact length.
    vsnprintf(buf + pn, static_cast<size_t>(tn) + 1, format, ap2);
    va_end(ap2);
    buf[total - 1] = '\n';
    int32_t result = 0;
    // The file is opened, written and closed for each entry, so no descriptor stays open between
    // entries, and a file removed or renamed in the meantime is recreated on the next entry. When
    // the path cannot be opened, nothing is written and the result stays 0.
    int fd = open_append(wpi_trc_dir, 0640);
    if (fd >= 0) {
        (void)write_all(fd, buf, total); // a lost entry never changes a call's result
        // The result is close's own result, 0 or -1; whether write_all succeeded does not change
        // it.
        result = close(fd);
    }
    // Only a heap buffer is freed; the stack buffer needs nothing.
    if (buf != stack_buf) {
        free(buf);
    }
    return result;
}

// Only whether the pointer is null decides the text. The secret's bytes are never read, so its
// length leaves no trace either.
const char *wpi_trc_mask(const void *secret)
{
    return secret != nullptr ? "****" : "NULL";
}

// The getters differ only in their table and fallback. Handle, transaction type, identifier type,
// parameter type and command codes fall back to "UNKNOWN". Attribute, diagnostic, descriptor,
// column and type codes fall back to "NOT IMP". Bulk, fetch and set-position codes fall back to
// "UKNOWN", spelled so.
const char *wpi_trc_get_hndl_type(int32_t code)
{
    return find(k_hndl_type, code, "UNKNOWN");
}

const char *wpi_trc_get_type(int32_t code)
{
    return find(k_type, code, "UNKNOWN");
}

const char *wpi_trc_get_identifiertype_type(int32_t code)
{
    return find(k_identifiertype_type, code, "UNKNOWN");
}

const char *wpi_trc_get_env_attr(int32_t code)
{
    return find(k_env_attr, code, "NOT IMP");
}

const char *wpi_trc_get_con_attr(int32_t code)
{
    return find(k_con_attr, code, "NOT IMP");
}

const char *wpi_trc_get_stmt_attr(int32_t code)
{
    return find(k_stmt_attr, code, "NOT IMP");
}

const char *wpi_trc_get_obj_desc_attr_id(int32_t code)
{
    return find(k_obj_desc_attr_id, code, "NOT IMP");
}

const char *wpi_trc_get_obj_attr_id(int32_t code)
{
    return find(k_obj_attr_id, code, "NOT IMP");
}

const char *wpi_trc_get_diag_id(int32_t code)
{
    return find(k_diag_id, code, "NOT IMP");
}

const char *wpi_trc_get_desc_field_id(int32_t code)
{
    return find(k_desc_field_id, code, "NOT IMP");
}

const char *wpi_trc_get_param_type(int32_t code)
{
    return find(k_param_type, code, "UNKNOWN");
}

const char *wpi_trc_get_c_type(int32_t code)
{
    return find(k_c_type, code, "NOT IMP");
}

const char *wpi_trc_get_d_type(int32_t code)
{
    return find(k_d_type, code, "NOT IMP");
}

const char *wpi_trc_get_col_attr_id(int32_t code)
{
    return find(k_col_attr_id, code, "NOT IMP");
}

const char *wpi_trc_get_bulk_op(int32_t code)
{
    return find(k_bulk_op, code, "UKNOWN");
}

const char *wpi_trc_get_fetch_type(int32_t code)
{
    return find(k_fetch_type, code, "UKNOWN");
}

const char *wpi_trc_get_setpos_op(int32_t code)
{
    return find(k_setpos_op, code, "UKNOWN");
}

const char *wpi_trc_get_setpos_locktype(int32_t code)
{
    return find(k_setpos_locktype, code, "UKNOWN");
}

const char *wpi_trc_get_cmd(int32_t code)
{
    return find(k_cmd, code, "UNKNOWN");
}
// Appends one raw dump of an outgoing message to WPI_TRC_MSG_FILE, relative to the working
// directory, without consulting wpi_trc_dir. The bytes are copied as they are, not escaped, and
// the record ends in "\r\n". A zero length with null data is accepted and writes the heading
// alone.
WV_EXPORT void wpi_trc_smsg(int32_t connection_number, const void *data, int32_t length)
{
    // A negative length, or a positive length with no data, returns before the file is opened, so
    // the file is not even created.
    if (length < 0 || (data == nullptr && length > 0)) {
        return;
    }
    int fd = open_append(WPI_TRC_MSG_FILE, 0600);
    if (fd < 0) {
        return;
    }
    char head[96];
    int hn =
        snprintf(head, sizeof head, "Connection %d sending %d bytes: ", connection_number, length);
    // The record is the heading, the payload and the two line-end bytes. Example: a 35-byte
    // heading and 10 bytes of data give a 47-byte record.
    size_t total = static_cast<size_t>(hn) + static_cast<size_t>(length) + 2;
    char *buf = static_cast<char *>(malloc(total));
    // If the allocation fails, the file has still been opened, and possibly created, but nothing
    // is written to it.
    if (buf != nullptr) {
        memcpy(buf, head, static_cast<size_t>(hn));
        if (length > 0) {
            memcpy(buf + hn, data, static_cast<size_t>(length));
        }
        buf[total - 2] = '\r';
        buf[total - 1] = '\n';
        (void)write_all(fd, buf, total); // a dump is best effort
        free(buf);
    }
    close(fd);
}

// Logs the outcome of a receive, not its bytes: a result of 0 or more prints "Succeeded.", a
// negative one "Failed.". This record ends in "\n" only, unlike the "\r\n" of wpi_trc_smsg. The
// 64-bit number is cast to long to match %ld.
WV_EXPORT void wpi_trc_rmsg(int64_t connection_number, int32_t result)
{
    int fd = open_append(WPI_TRC_MSG_FILE, 0600);
    if (fd < 0) {
        return;
    }
    char buf[128];
    int n = snprintf(buf, sizeof buf, "Connection %ld recving : %s\n",
                     static_cast<long>(connection_number), result >= 0 ? "Succeeded." : "Failed.");
    (void)write_all(fd, buf, static_cast<size_t>(n)); // a dump is best effort
    close(fd);
}

// Builds one argument line: the WPI_TRC_ARG indent, the type name, a tab, the formatted value and
// a newline. Each line is appended to lines_, so the lines keep the order in which the call adds
// its parameters.
wpi_trc_args &wpi_trc_args::line(const char *type, const char *format, ...)
{
    lines_ += WPI_TRC_ARG;
    lines_ += type;
    lines_ += '\t';
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    va_copy(ap2, ap);
    // Measuring first lets the text be formatted straight into lines_, with no scratch buffer.
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    // A value that formats to nothing, or a formatting error, leaves the line with only its
    // indent, type, tab and newline.
    if (n > 0) {
        size_t at = lines_.size();
        // The extra byte gives vsnprintf room for its terminator, and the second resize drops it
        // again, so lines_ never holds a NUL inside. Example: "%lld" of 42 measures 2, lines_
        // grows by 3, "42\0" is written, and lines_ then shrinks back by one.
        lines_.resize(at + static_cast<size_t>(n) + 1);
        vsnprintf(&lines_[at], static_cast<size_t>(n) + 1, format, ap2);
        lines_.resize(at + static_cast<size_t>(n));
    }
    va_end(ap2);
    lines_ += '\n';
    return *this;
}

// The exit flag here chooses only the heading; which outputs show their values was decided when
// args was built, from its own flag and result. An entry is the heading line, the argument lines,
// then the newline that wpi_trace adds, so an entry with arguments ends in an empty line.
void wpi_trc_entry(const char *name, bool exit, int16_t result, const wpi_trc_args &args)
{
    // The result is widened to int so that it matches %d.
    if (exit)
        wpi_trace("EXIT %s with return code (%d)\n%s", name, static_cast<int>(result),
                  args.lines().c_str());
    else
        wpi_trace("ENTER %s\n%s", name, args.lines().c_str());
}
