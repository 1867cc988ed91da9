/*
 * Logs in and inserts into a table of (INT, VARCHAR, CLOB): first three
 * rows from arrays bound column by column in one execute, then one row
 * whose CLOB of 12 MB is handed over by data at execution in pieces of
 * 1 MB; prints each call's result and logs out. The test peer prints the
 * parameter rows it received when it stops.
 *   wv_put_data HOST:PORT USER PASSWORD SQL
 * SQL is the insert text with three markers, as the peer's --insert serves
 * it. On failure each diagnostic record is printed.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wv/wpi.h"
#include "wv_example_util.h"

#define ROWS 3
#define PIECE (1024 * 1024)
#define PIECES 12

/* Three rows in one execute: every value from the bound arrays. */
static int insert_rows(dhstmt stmt)
{
    int32_t id[ROWS] = {1, 2, 3};
    char name[ROWS][16] = {"first", "second", "third"};
    char note[ROWS][16] = {"short", "notes", "here"};
    int64_t id_len[ROWS] = {4, 4, 4};
    int64_t name_len[ROWS] = {WSQL_NTS, WSQL_NTS, WSQL_NTS};
    int64_t note_len[ROWS] = {WSQL_NTS, WSQL_NTS, WSQL_NULL_DATA};
    wpi_set_stmt_attr(stmt, WSQL_ATTR_PARAMSET_SIZE, (void *)(intptr_t)ROWS, 0);
    wpi_bind_param(stmt, 1, WSQL_PARAM_INPUT, WSQL_C_SLONG, 7, 0, 0, id, 0, id_len);
    wpi_bind_param(stmt, 2, WSQL_PARAM_INPUT, WSQL_C_CHAR, 2, 100, 0, name, sizeof name[0],
                   name_len);
    wpi_bind_param(stmt, 3, WSQL_PARAM_INPUT, WSQL_C_CHAR, 19, 0x7FFFFFFF, 0, note, sizeof note[0],
                   note_len);
    int16_t r = wpi_exec(stmt);
    printf("execute of %d rows: %d\n", ROWS, r);
    if (!ok(r)) {
        print_records(WSQL_HANDLE_STMT, stmt);
        return 1;
    }
    return 0;
}

/* One row whose CLOB is put at execution: the execute stops (99), the
 * parameter is named, its pieces follow, and the next wpi_param_data sends
 * the row. */
static int insert_big(dhstmt stmt, char *text)
{
    int32_t id = 4;
    int64_t id_len = 4, name_len = WSQL_NTS, doc_len = WSQL_DATA_AT_EXEC;
    char name[] = "big";
    wpi_set_stmt_attr(stmt, WSQL_ATTR_PARAMSET_SIZE, (void *)(intptr_t)1, 0);
    wpi_bind_param(stmt, 1, WSQL_PARAM_INPUT, WSQL_C_SLONG, 7, 0, 0, &id, 0, &id_len);
    wpi_bind_param(stmt, 2, WSQL_PARAM_INPUT, WSQL_C_CHAR, 2, 100, 0, name, sizeof name, &name_len);
    /* The data pointer only names the parameter when it is wanted. */
    wpi_bind_param(stmt, 3, WSQL_PARAM_INPUT, WSQL_C_CHAR, 19, 0x7FFFFFFF, 0, text, 0, &doc_len);
    int16_t r = wpi_exec(stmt);
    printf("execute with data at execution: %d\n", r);
    while (r == WSQL_NEED_DATA) {
        void *which = NULL;
        r = wpi_param_data(stmt, &which);
        if (r != WSQL_NEED_DATA)
            break;
        printf("parameter wanted at %p\n", which);
        for (int k = 0; k < PIECES; k++) {
            int16_t p = wpi_put_data(stmt, (char *)which + (size_t)k * PIECE, PIECE);
            if (!ok(p)) {
                print_records(WSQL_HANDLE_STMT, stmt);
                return 1;
            }
        }
        printf("put %d pieces of %d bytes\n", PIECES, PIECE);
    }
    printf("last wpi_param_data: %d\n", r);
    if (!ok(r)) {
        print_records(WSQL_HANDLE_STMT, stmt);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: wv_put_data HOST:PORT USER PASSWORD SQL\n");
        return 2;
    }
    char *text = malloc((size_t)PIECE * PIECES);
    if (text == NULL)
        return 1;
    for (size_t i = 0; i < (size_t)PIECE * PIECES; i++)
        text[i] = (char)('a' + i % 26);
    dhenv env = NULL;
    dhcon con = NULL;
    dhstmt stmt = NULL;
    if (wpi_alloc_env(&env) != WSQL_SUCCESS || wpi_alloc_con(env, &con) != WSQL_SUCCESS) {
        fprintf(stderr, "wv_put_data: cannot set up the call interface\n");
        free(text);
        return 1;
    }
    int rc = 1;
    if (wpi_login(con, argv[1], argv[2], argv[3]) != WSQL_SUCCESS) {
        print_records(WSQL_HANDLE_DBC, con);
    } else if (wpi_alloc_stmt(con, &stmt) != WSQL_SUCCESS) {
        print_records(WSQL_HANDLE_DBC, con);
    } else if (!ok(wpi_prepare(stmt, argv[4]))) {
        print_records(WSQL_HANDLE_STMT, stmt);
    } else {
        rc = insert_rows(stmt);
        if (rc == 0) {
            wpi_unbind_params(stmt);
            rc = insert_big(stmt, text);
        }
    }
    if (stmt != NULL)
        wpi_free_stmt(stmt);
    free(text);
    return logout(env, con, rc);
}
