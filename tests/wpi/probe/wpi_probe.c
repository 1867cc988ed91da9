/*
 * A probe of the call interface for tests and by hand:
 *   wpi_probe login HOST:PORT USER PASSWORD
 * logs in, prints the server version and instance name, logs out;
 *   wpi_probe exec HOST:PORT USER PASSWORD SQL
 * logs in, runs the text directly and prints its kind (the dynamic function
 * code) and the rows affected, or for a query its column names and the total
 * rows of its result;
 *   wpi_probe query HOST:PORT USER PASSWORD SQL
 * runs the text and prints the description of each result column, then its
 * rows as text, fetched in rowsets of four (NULL for a NULL; a row that
 * failed prints its status instead). A BLOB or TEXT column prints its length
 * and first bytes (read through get data), a BFILE column its names and the
 * file's first bytes (read through a BFILE handle); a result with such
 * columns is fetched a row at a time.
 * A first argument "--transport KIND" logs in over another transport: tcp
 * (the default), udp (windowed), udp-sw (stop-and-wait), ipc, rdma or unix.
 * On failure each diagnostic record (code, text) is printed and the exit
 * status is 1.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_diag.h"
#include "wv/wpi_lob.h"

static void print_records(int16_t kind, void *h)
{
    for (int16_t i = 1;; i++) {
        int32_t code = 0;
        uint8_t text[1024];
        int16_t len = 0;
        int16_t r = wpi_get_diag_rec(kind, h, i, &code, text, sizeof text, &len);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return;
        printf("%d\t%s\n", code, (const char *)text);
    }
}

/* Runs sql on a logged-in connection: 0, or 1 after its records. */
static int exec_sql(dhcon con, const char *sql)
{
    dhstmt stmt = NULL;
    if (wpi_alloc_stmt(con, &stmt) != WSQL_SUCCESS) {
        print_records(WSQL_HANDLE_DBC, con);
        return 1;
    }
    int16_t r = wpi_exec_direct(stmt, sql);
    if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO) {
        print_records(WSQL_HANDLE_STMT, stmt);
        wpi_free_stmt(stmt);
        return 1;
    }
    int32_t kind = 0;
    int64_t rows = 0;
    int64_t n = 0;
    wpi_get_diag_field(WSQL_HANDLE_STMT, stmt, 0, WSQL_DIAG_DYNAMIC_FUNCTION_CODE, &kind, 0, &n);
    wpi_get_diag_field(WSQL_HANDLE_STMT, stmt, 0, WSQL_DIAG_ROW_COUNT, &rows, 0, &n);
    printf("kind %d\n", kind);
    int16_t ncols = 0;
    if (kind == 1 && wpi_number_columns(stmt, &ncols) == WSQL_SUCCESS && ncols > 0) {
        printf("columns");
        for (int16_t k = 1; k <= ncols; k++) {
            uint8_t name[129] = "";
            int16_t name_len = 0, type = 0, digits = 0, nullable = 0;
            uint64_t size = 0;
            wpi_desc_column(stmt, k, name, sizeof name, &name_len, &type, &size, &digits,
                            &nullable);
            printf("%s%s", k == 1 ? " " : "\t", (const char *)name);
        }
        printf("\n");
    }
    printf(kind == 1 ? "total rows %lld\n" : "rows affected %lld\n", (long long)rows);
    if (r == WSQL_SUCCESS_WITH_INFO)
        print_records(WSQL_HANDLE_STMT, stmt);
    wpi_free_stmt(stmt);
    return 0;
}

#define PROBE_COLS 64
#define PROBE_ROWS 4
#define PROBE_WIDTH 256
#define PROBE_HEAD 16

/* Column kinds read apart from the bound ones. */
enum { COL_PLAIN, COL_BLOB, COL_TEXT, COL_BFILE };

static void print_hex(const uint8_t *b, int64_t n)
{
    for (int64_t i = 0; i < n; i++)
        printf("%02x", b[i]);
}

/* One LOB or BFILE value of the current row. */
static void print_apart(dhstmt stmt, uint16_t col, int kind, dhbfile bfile)
{
    uint8_t head[PROBE_HEAD + 1];
    int64_t ind = 0;
    if (kind == COL_BFILE) {
        int16_t r = wpi_get_data(stmt, col, WSQL_C_BFILE, &bfile, sizeof bfile, &ind);
        if (r == WSQL_SUCCESS && ind == -1) {
            printf("NULL");
            return;
        }
        char dir[129] = "", file[257] = "";
        uint32_t dl = 0, fl = 0;
        int64_t n = 0;
        if (r != WSQL_SUCCESS || wpi_bfile_get_name(bfile, dir, sizeof dir, &dl, file, sizeof file,
                                                    &fl) != WSQL_SUCCESS) {
            printf("(unread)");
            return;
        }
        r = wpi_bfile_read(bfile, 1, WSQL_C_BINARY, PROBE_HEAD, head, PROBE_HEAD, &n);
        printf("%s:%s ", dir, file);
        if (r == WSQL_SUCCESS || r == WSQL_SUCCESS_WITH_INFO)
            print_hex(head, n);
        else
            printf(r == WSQL_NO_DATA ? "(empty)" : "(unread)");
        return;
    }
    int16_t r = wpi_get_data(stmt, col, kind == COL_BLOB ? WSQL_C_BINARY : WSQL_C_NCHAR, head,
                             kind == COL_BLOB ? PROBE_HEAD : PROBE_HEAD + 1, &ind);
    if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO) {
        printf("(unread)");
        return;
    }
    if (ind == -1) {
        printf("NULL");
        return;
    }
    printf("%lld bytes ", (long long)ind);
    if (kind == COL_BLOB)
        print_hex(head, ind < PROBE_HEAD ? ind : PROBE_HEAD);
    else
        printf("%s", (const char *)head);
}

/* Runs a query and prints its columns and rows: 0, or 1 after the records. */
static int query_sql(dhcon con, const char *sql)
{
    static char values[PROBE_COLS][PROBE_ROWS][PROBE_WIDTH];
    static int64_t lens[PROBE_COLS][PROBE_ROWS];
    dhstmt stmt = NULL;
    if (wpi_alloc_stmt(con, &stmt) != WSQL_SUCCESS) {
        print_records(WSQL_HANDLE_DBC, con);
        return 1;
    }
    int rc = 0;
    int16_t ncols = 0;
    int16_t r = wpi_exec_direct(stmt, sql);
    if ((r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO) ||
        wpi_number_columns(stmt, &ncols) != WSQL_SUCCESS) {
        print_records(WSQL_HANDLE_STMT, stmt);
        wpi_free_stmt(stmt);
        return 1;
    }
    if (ncols > PROBE_COLS) {
        fprintf(stderr, "wpi_probe: %d columns, at most %d are shown\n", ncols, PROBE_COLS);
        ncols = PROBE_COLS;
    }
    static int kinds[PROBE_COLS];
    int apart = 0;
    for (int16_t k = 1; k <= ncols; k++) {
        uint8_t name[129] = "";
        int16_t name_len = 0, type = 0, digits = 0, nullable = 0;
        uint64_t size = 0;
        wpi_desc_column(stmt, k, name, sizeof name, &name_len, &type, &size, &digits, &nullable);
        printf("column %d\t%s\ttype %d\tsize %llu\tdigits %d\tnullable %d\n", k, (const char *)name,
               type, (unsigned long long)size, digits, nullable);
        kinds[k - 1] = type == 12     ? COL_BLOB
                       : type == 19   ? COL_TEXT
                       : type == 1000 ? COL_BFILE
                                      : COL_PLAIN;
        if (kinds[k - 1] != COL_PLAIN) {
            apart = 1;
            continue;
        }
        wpi_bind_col(stmt, (uint16_t)k, WSQL_C_NCHAR, values[k - 1], PROBE_WIDTH, lens[k - 1]);
    }
    dhbfile bfile = NULL;
    if (apart && wpi_alloc_bfile(con, &bfile) != WSQL_SUCCESS) {
        print_records(WSQL_HANDLE_DBC, con);
        wpi_free_stmt(stmt);
        return 1;
    }
    /* Get data reads the current row: a rowset of one. */
    const intptr_t per = apart ? 1 : PROBE_ROWS;
    uint16_t status[PROBE_ROWS];
    wpi_set_stmt_attr(stmt, WSQL_ATTR_ROW_ARRAY_SIZE, (void *)per, 0);
    wpi_set_stmt_attr(stmt, WSQL_ATTR_ROW_STATUS_PTR, status, 0);
    for (;;) {
        uint64_t rows = 0;
        r = wpi_fetch(stmt, &rows);
        if (r == WSQL_NO_DATA)
            break;
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO) {
            print_records(WSQL_HANDLE_STMT, stmt);
            rc = 1;
            break;
        }
        for (uint64_t i = 0; i < rows; i++) {
            if (status[i] == 5) {
                printf("row failed\n");
                continue;
            }
            for (int16_t k = 0; k < ncols; k++) {
                printf("%s", k == 0 ? "" : "\t");
                if (kinds[k] != COL_PLAIN)
                    print_apart(stmt, (uint16_t)(k + 1), kinds[k], bfile);
                else
                    printf("%s", lens[k][i] == -1 ? "NULL" : values[k][i]);
            }
            printf("\n");
        }
        if (r == WSQL_SUCCESS_WITH_INFO)
            print_records(WSQL_HANDLE_STMT, stmt);
    }
    if (bfile != NULL)
        wpi_free_bfile(bfile);
    wpi_free_stmt(stmt);
    return rc;
}

/* The transport's connection attributes: 1, or 0 for an unknown name. */
static int set_transport(dhcon con, const char *name)
{
    static const struct {
        const char *name;
        intptr_t kind;
        intptr_t udp_mode;
    } kinds[] = {{"tcp", 0, 0}, {"udp", 1, 2},  {"udp-sw", 1, 1},
                 {"ipc", 2, 0}, {"rdma", 3, 0}, {"unix", 4, 0}};
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; i++) {
        if (strcmp(name, kinds[i].name) != 0)
            continue;
        if (wpi_set_con_attr(con, 12413, (void *)kinds[i].kind, 0) != WSQL_SUCCESS)
            return 0;
        if (kinds[i].udp_mode != 0 &&
            wpi_set_con_attr(con, 12411, (void *)kinds[i].udp_mode, 0) != WSQL_SUCCESS)
            return 0;
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    const char *transport = NULL;
    if (argc >= 3 && strcmp(argv[1], "--transport") == 0) {
        transport = argv[2];
        argv += 2;
        argc -= 2;
    }
    int login = argc == 5 && strcmp(argv[1], "login") == 0;
    int exec = argc == 6 && strcmp(argv[1], "exec") == 0;
    int query = argc == 6 && strcmp(argv[1], "query") == 0;
    if (!login && !exec && !query) {
        fprintf(stderr, "usage: wpi_probe [--transport KIND] login HOST:PORT USER PASSWORD\n"
                        "       wpi_probe [--transport KIND] exec HOST:PORT USER PASSWORD SQL\n"
                        "       wpi_probe [--transport KIND] query HOST:PORT USER PASSWORD SQL\n"
                        "KIND: tcp, udp, udp-sw, ipc, rdma or unix\n");
        return 2;
    }
    dhenv env = NULL;
    dhcon con = NULL;
    if (wpi_alloc_env(&env) != WSQL_SUCCESS || wpi_alloc_con(env, &con) != WSQL_SUCCESS) {
        fprintf(stderr, "wpi_probe: cannot set up the call interface\n");
        return 1;
    }
    if (transport != NULL && !set_transport(con, transport)) {
        fprintf(stderr, "wpi_probe: unknown transport %s\n", transport);
        return 2;
    }
    int rc = 1;
    int16_t r = wpi_login(con, argv[2], argv[3], argv[4]);
    if (r == WSQL_SUCCESS && (exec || query)) {
        rc = exec ? exec_sql(con, argv[5]) : query_sql(con, argv[5]);
        if (wpi_logout(con) != WSQL_SUCCESS && rc == 0)
            rc = 1;
        wpi_free_con(con);
        wpi_free_env(env);
        return rc;
    }
    if (r == WSQL_SUCCESS) {
        char version[129] = "";
        char instance[129] = "";
        int32_t len = 0;
        wpi_get_con_attr(con, WSQL_ATTR_SERVER_VERSION, version, sizeof version, &len);
        wpi_get_con_attr(con, WSQL_ATTR_INSTANCE_NAME, instance, sizeof instance, &len);
        printf("server version %s\ninstance %s\n", version, instance);
        rc = wpi_logout(con) == WSQL_SUCCESS ? 0 : 1;
    }
    if (rc != 0)
        print_records(WSQL_HANDLE_DBC, con);
    wpi_free_con(con);
    wpi_free_env(env);
    return rc;
}
