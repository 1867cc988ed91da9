/*
 * Logs in, fetches the first rowset of four rows of a query into arrays
 * bound column by column (with the bookmark as column 0), then changes the
 * rows through the result: row 2's NAME through wpi_set_pos, row 3 deleted
 * through wpi_set_pos, the AGE of rows 1 and 4 by bookmark and row 4 deleted
 * by bookmark. Prints each call's result with the row statuses and logs
 * out. The test peer prints the statements the library generated for these
 * calls as it stops.
 *   wv_set_pos HOST:PORT USER PASSWORD SQL
 * SQL is the query the peer's --setpos serves. On failure each diagnostic
 * record is printed.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "wv/wpi.h"
#include "wv_example_util.h"
#include "wv/wpi_desc.h"

#define ROWS 4

/* The rowset and what the calls report on it. */
struct rowset {
    uint8_t bookmark[ROWS][12];
    int64_t bookmark_len[ROWS];
    int32_t id[ROWS];
    int64_t id_len[ROWS];
    char name[ROWS][32];
    int64_t name_len[ROWS];
    int32_t age[ROWS];
    int64_t age_len[ROWS];
    uint16_t status[ROWS];
    uint16_t operation[ROWS];
    int64_t rows;
};

static void *iv(intptr_t v)
{
    return (void *)v;
}

static void print_rows(const struct rowset *s)
{
    for (int64_t i = 0; i < s->rows; i++) {
        printf("  %d  %-8s %3d  bookmark ", s->id[i], s->name[i], s->age[i]);
        for (int k = 0; k < 12; k++)
            printf("%02x", s->bookmark[i][k]);
        printf("\n");
    }
}

/* The result of a changing call, the row statuses (1 deleted or skipped,
 * 2 updated, 5 failed) and the rows it changed. */
static int report(const char *what, dhstmt stmt, int16_t r, const struct rowset *s)
{
    int64_t count = 0;
    wpi_row_count(stmt, &count);
    printf("%s: %d, rows %lld, statuses", what, r, (long long)count);
    for (int i = 0; i < ROWS; i++)
        printf(" %u", s->status[i]);
    printf("\n");
    if (!ok(r)) {
        print_records(WSQL_HANDLE_STMT, stmt);
        return 1;
    }
    return 0;
}

static int run(dhstmt stmt, const char *sql, struct rowset *s)
{
    /* A scrollable cursor that may change rows, with bookmarks: the
     * result is updatable as its columns come from one table. */
    wpi_set_stmt_attr(stmt, WSQL_ATTR_CURSOR_TYPE, iv(3), 0);
    wpi_set_stmt_attr(stmt, WSQL_ATTR_CONCURRENCY, iv(2), 0);
    wpi_set_stmt_attr(stmt, WSQL_ATTR_USE_BOOKMARKS, iv(1), 0);
    wpi_set_stmt_attr(stmt, WSQL_ATTR_ROW_ARRAY_SIZE, iv(ROWS), 0);
    wpi_set_stmt_attr(stmt, WSQL_ATTR_ROW_STATUS_PTR, s->status, 0);
    wpi_set_stmt_attr(stmt, WSQL_ATTR_ROWS_FETCHED_PTR, &s->rows, 0);
    wpi_set_stmt_attr(stmt, WSQL_ATTR_ROW_OPERATION_PTR, s->operation, 0);
    wpi_bind_col(stmt, 0, WSQL_C_BINARY, s->bookmark, sizeof s->bookmark[0], s->bookmark_len);
    wpi_bind_col(stmt, 1, WSQL_C_SLONG, s->id, 0, s->id_len);
    wpi_bind_col(stmt, 2, WSQL_C_CHAR, s->name, sizeof s->name[0], s->name_len);
    wpi_bind_col(stmt, 3, WSQL_C_SLONG, s->age, 0, s->age_len);
    if (!ok(wpi_exec_direct(stmt, sql)) || !ok(wpi_fetch(stmt, NULL))) {
        print_records(WSQL_HANDLE_STMT, stmt);
        return 1;
    }
    printf("%s\n", sql);
    print_rows(s);

    /* Row 2: a new NAME, its AGE left as it is. */
    snprintf(s->name[1], sizeof s->name[1], "Alan M.");
    s->name_len[1] = WSQL_NTS;
    s->age_len[1] = WSQL_COLUMN_IGNORE;
    if (report("update row 2", stmt, wpi_set_pos(stmt, 2, WSQL_UPDATE, WSQL_LOCK_NO_CHANGE), s))
        return 1;
    if (report("delete row 3", stmt, wpi_set_pos(stmt, 3, WSQL_DELETE, WSQL_LOCK_NO_CHANGE), s))
        return 1;

    /* By bookmark over the row array: rows 2 and 3 skipped, the AGE of
     * rows 1 and 4 changed, their NAME left out. */
    s->operation[1] = s->operation[2] = WSQL_ROW_IGNORE;
    s->age[0] += 1;
    s->age[3] += 1;
    s->name_len[0] = s->name_len[3] = WSQL_COLUMN_IGNORE;
    if (report("update rows 1 and 4 by bookmark", stmt,
               wpi_bulk_operation(stmt, WSQL_UPDATE_BY_BOOKMARK), s))
        return 1;
    s->operation[0] = WSQL_ROW_IGNORE;
    return report("delete row 4 by bookmark", stmt,
                  wpi_bulk_operation(stmt, WSQL_DELETE_BY_BOOKMARK), s);
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: wv_set_pos HOST:PORT USER PASSWORD SQL\n");
        return 2;
    }
    dhenv env = NULL;
    dhcon con = NULL;
    dhstmt stmt = NULL;
    if (!login(argv, "wv_set_pos", &env, &con))
        return 1;
    static struct rowset s;
    int rc = 1;
    if (wpi_alloc_stmt(con, &stmt) != WSQL_SUCCESS)
        print_records(WSQL_HANDLE_DBC, con);
    else
        rc = run(stmt, argv[4], &s);
    if (stmt != NULL)
        wpi_free_stmt(stmt);
    return logout(env, con, rc);
}
