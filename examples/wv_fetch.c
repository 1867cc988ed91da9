/*
 * Logs in, runs each query given and fetches its rows in rowsets of four
 * into arrays bound column by column: integers, a double, the decimal and
 * the date as text, the name as text; prints the rows, logs out.
 *   wv_fetch HOST:PORT USER PASSWORD SQL...
 * The queries are expected to return (INT, BIGINT, DOUBLE, DEC, VARCHAR,
 * DATE), as the test peer's demonstration table does. On failure each
 * diagnostic record is printed.
 */
#include <stdint.h>
#include <stdio.h>

#include "wv/wpi.h"
#include "wv_example_util.h"

#define ROWSET 4

static int run_query(dhcon con, const char *sql)
{
    dhstmt stmt = NULL;
    if (wpi_alloc_stmt(con, &stmt) != WSQL_SUCCESS) {
        print_records(WSQL_HANDLE_DBC, con);
        return 1;
    }
    /* One array per column; fixed-size types need no element size. */
    int32_t id[ROWSET];
    int64_t big[ROWSET];
    double ratio[ROWSET];
    char price[ROWSET][48];
    char name[ROWSET][33];
    char day[ROWSET][16];
    int64_t len[6][ROWSET];
    uint16_t status[ROWSET];
    uint64_t rows = 0;
    int rc = 0;
    wpi_set_stmt_attr(stmt, WSQL_ATTR_ROW_ARRAY_SIZE, (void *)(intptr_t)ROWSET, 0);
    wpi_set_stmt_attr(stmt, WSQL_ATTR_ROW_STATUS_PTR, status, 0);
    wpi_bind_col(stmt, 1, WSQL_C_SLONG, id, 0, len[0]);
    wpi_bind_col(stmt, 2, WSQL_C_SBIGINT, big, 0, len[1]);
    wpi_bind_col(stmt, 3, WSQL_C_DOUBLE, ratio, 0, len[2]);
    wpi_bind_col(stmt, 4, WSQL_C_NCHAR, price, sizeof price[0], len[3]);
    wpi_bind_col(stmt, 5, WSQL_C_NCHAR, name, sizeof name[0], len[4]);
    wpi_bind_col(stmt, 6, WSQL_C_NCHAR, day, sizeof day[0], len[5]);
    int16_t r = wpi_exec_direct(stmt, sql);
    if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO) {
        print_records(WSQL_HANDLE_STMT, stmt);
        wpi_free_stmt(stmt);
        return 1;
    }
    printf("%s\n", sql);
    for (int set = 1;; set++) {
        r = wpi_fetch(stmt, &rows);
        if (r == WSQL_NO_DATA)
            break;
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO) {
            print_records(WSQL_HANDLE_STMT, stmt);
            rc = 1;
            break;
        }
        printf("  rowset %d: %llu rows\n", set, (unsigned long long)rows);
        for (uint64_t i = 0; i < rows; i++) {
            if (status[i] == 5) {
                printf("    (row failed)\n");
                continue;
            }
            printf("    %d", id[i]);
            if (len[1][i] == -1)
                printf("  NULL");
            else
                printf("  %lld", (long long)big[i]);
            if (len[2][i] == -1)
                printf("  NULL");
            else
                printf("  %g", ratio[i]);
            printf("  %s  %s  %s\n", len[3][i] == -1 ? "NULL" : price[i],
                   len[4][i] == -1 ? "NULL" : name[i], len[5][i] == -1 ? "NULL" : day[i]);
        }
    }
    wpi_free_stmt(stmt);
    return rc;
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: wv_fetch HOST:PORT USER PASSWORD SQL...\n");
        return 2;
    }
    dhenv env = NULL;
    dhcon con = NULL;
    if (!login(argv, "wv_fetch", &env, &con))
        return 1;
    int rc = 0;
    for (int i = 4; i < argc && rc == 0; i++)
        rc = run_query(con, argv[i]);
    return logout(env, con, rc);
}
