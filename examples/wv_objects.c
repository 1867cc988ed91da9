/*
 * Logs in, describes the object type PERSON and prints its fields, fetches
 * the PERSON column of "SELECT P FROM PEOPLE" row by row into an object
 * handle and prints each value, then sends each value back through
 * "INSERT INTO PEOPLE VALUES(?)" in a handle of its own; logs out.
 *   wv_objects HOST:PORT USER PASSWORD
 * The test peer serves all three with its --objects option. On failure each
 * diagnostic record is printed.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "wv/wpi.h"
#include "wv_example_util.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_obj.h"

#define OBJ_HANDLE 6
#define OBJ_DESC_HANDLE 7

/* The fields of a descriptor, nested types indented. */
static void print_fields(dhobjdesc d, int depth)
{
    int32_t n = 0;
    wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_FIELD_COUNT, &n, sizeof n, NULL);
    for (int32_t f = 1; f <= n; f++) {
        int16_t type = 0, prec = 0;
        wpi_get_obj_desc_attr(d, (uint32_t)f, WSQL_ATTR_OBJ_TYPE, &type, sizeof type, NULL);
        wpi_get_obj_desc_attr(d, (uint32_t)f, WSQL_ATTR_OBJ_PREC, &prec, sizeof prec, NULL);
        char name[130] = "";
        int16_t r =
            wpi_get_obj_desc_attr(d, (uint32_t)f, WSQL_ATTR_OBJ_NAME, name, sizeof name, NULL);
        printf("%*sfield %d: SQL type %d, precision %d%s%s\n", 2 * depth + 2, "", f, type, prec,
               ok(r) ? ", type " : "", ok(r) ? name : "");
        dhobjdesc sub = NULL;
        if (ok(r) &&
            ok(wpi_get_obj_desc_attr(d, (uint32_t)f, WSQL_ATTR_OBJ_DESC, &sub, sizeof sub, NULL)))
            print_fields(sub, depth + 1);
    }
}

/* One PERSON value: ID, NAME and ADDR (CITY, ZIP), read from a fetched
 * handle. */
struct person {
    int32_t id;
    char name[21];
    char city[11];
    int32_t zip;
};

static int read_person(dhobj h, struct person *p)
{
    int64_t len = 0;
    dhobj addr = NULL;
    memset(p, 0, sizeof *p);
    if (!ok(wpi_get_obj_val(h, 1, WSQL_C_SLONG, &p->id, sizeof p->id, &len)) ||
        !ok(wpi_get_obj_val(h, 2, WSQL_C_NCHAR, p->name, sizeof p->name, &len)) ||
        !ok(wpi_get_obj_val(h, 3, WSQL_C_RECORD, &addr, sizeof addr, &len)))
        return 0;
    if (len == -1)
        return 1;
    return ok(wpi_get_obj_val(addr, 1, WSQL_C_NCHAR, p->city, sizeof p->city, &len)) &&
           ok(wpi_get_obj_val(addr, 2, WSQL_C_SLONG, &p->zip, sizeof p->zip, &len));
}

/* Sends a value back: a handle of the application filled from it. */
static int send_person(dhcon con, dhobjdesc d, const struct person *p)
{
    dhobjdesc addr_desc = NULL;
    dhobj h = NULL, addr = NULL;
    dhstmt stmt = NULL;
    int rc = 1;
    if (!ok(wpi_get_obj_desc_attr(d, 3, WSQL_ATTR_OBJ_DESC, &addr_desc, sizeof addr_desc, NULL)) ||
        !ok(wpi_alloc_obj(con, &h)) || !ok(wpi_alloc_obj(con, &addr)) ||
        !ok(wpi_bind_obj_desc(h, d)) || !ok(wpi_bind_obj_desc(addr, addr_desc))) {
        print_records(WSQL_HANDLE_DBC, con);
        goto out;
    }
    wpi_set_obj_val(addr, 1, WSQL_C_NCHAR, (void *)p->city, (int64_t)strlen(p->city));
    wpi_set_obj_val(addr, 2, WSQL_C_SLONG, (void *)&p->zip, sizeof p->zip);
    wpi_set_obj_val(h, 1, WSQL_C_SLONG, (void *)&p->id, sizeof p->id);
    wpi_set_obj_val(h, 2, WSQL_C_NCHAR, (void *)p->name, (int64_t)strlen(p->name));
    wpi_set_obj_val(h, 3, WSQL_C_RECORD, addr, sizeof addr);
    if (!ok(wpi_alloc_stmt(con, &stmt))) {
        print_records(WSQL_HANDLE_DBC, con);
        goto out;
    }
    int64_t ind = sizeof h;
    if (!ok(wpi_prepare(stmt, "INSERT INTO PEOPLE VALUES(?)")) ||
        !ok(wpi_bind_param(stmt, 1, WSQL_PARAM_INPUT, WSQL_C_CLASS, 24, 0, 0, &h, sizeof h,
                           &ind)) ||
        !ok(wpi_exec(stmt))) {
        print_records(WSQL_HANDLE_STMT, stmt);
        goto out;
    }
    printf("  sent back %d\n", p->id);
    rc = 0;
out:
    if (stmt != NULL)
        wpi_free_stmt(stmt);
    if (h != NULL)
        wpi_free_obj(h);
    if (addr != NULL)
        wpi_free_obj(addr);
    return rc;
}

static int run(dhcon con)
{
    dhobjdesc d = NULL;
    if (!ok(wpi_desc_obj(con, NULL, "PERSON", &d))) {
        print_records(WSQL_HANDLE_DBC, con);
        return 1;
    }
    printf("PERSON\n");
    print_fields(d, 0);

    dhobj h = NULL;
    dhstmt stmt = NULL;
    int64_t ind = 0;
    int rc = 1;
    if (!ok(wpi_alloc_obj(con, &h)) || !ok(wpi_bind_obj_desc(h, d)) ||
        !ok(wpi_alloc_stmt(con, &stmt))) {
        print_records(WSQL_HANDLE_DBC, con);
        goto out;
    }
    if (!ok(wpi_exec_direct(stmt, "SELECT P FROM PEOPLE")) ||
        !ok(wpi_bind_col(stmt, 1, WSQL_C_CLASS, &h, sizeof h, &ind))) {
        print_records(WSQL_HANDLE_STMT, stmt);
        goto out;
    }
    printf("SELECT P FROM PEOPLE\n");
    for (;;) {
        int16_t r = wpi_fetch(stmt, NULL);
        if (r == WSQL_NO_DATA)
            break;
        if (!ok(r)) {
            print_records(WSQL_HANDLE_STMT, stmt);
            goto out;
        }
        struct person p;
        if (ind == -1) {
            printf("  NULL\n");
            continue;
        }
        if (!read_person(h, &p)) {
            print_records(OBJ_HANDLE, h);
            goto out;
        }
        printf("  %d  %s  (%s, %d)\n", p.id, p.name, p.city, p.zip);
        if (send_person(con, d, &p) != 0)
            goto out;
    }
    rc = 0;
out:
    if (stmt != NULL)
        wpi_free_stmt(stmt);
    if (h != NULL)
        wpi_free_obj(h);
    if (wpi_free_obj_desc(d) != WSQL_SUCCESS) {
        print_records(OBJ_DESC_HANDLE, d);
        rc = 1;
    }
    return rc;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: wv_objects HOST:PORT USER PASSWORD\n");
        return 2;
    }
    dhenv env = NULL;
    dhcon con = NULL;
    if (!login(argv, "wv_objects", &env, &con))
        return 1;
    int rc = run(con);
    return logout(env, con, rc);
}
