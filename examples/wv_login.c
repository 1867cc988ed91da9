/*
 * Logs in to a server, prints its version and instance name, logs out.
 *   wv_login HOST:PORT USER PASSWORD
 * On failure each diagnostic record of the connection is printed.
 */
#include <stdio.h>

#include "wv/wpi.h"

static void print_records(dhcon con)
{
    for (int16_t i = 1;; i++) {
        int32_t code = 0;
        uint8_t text[1024];
        int16_t len = 0;
        int16_t r = wpi_get_diag_rec(WSQL_HANDLE_DBC, con, i, &code, text, sizeof text, &len);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return;
        fprintf(stderr, "record %d: code %d: %s\n", i, code, (const char *)text);
    }
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: wv_login HOST:PORT USER PASSWORD\n");
        return 2;
    }
    dhenv env = NULL;
    dhcon con = NULL;
    if (wpi_alloc_env(&env) != WSQL_SUCCESS || wpi_alloc_con(env, &con) != WSQL_SUCCESS) {
        fprintf(stderr, "cannot set up the call interface\n");
        return 1;
    }
    int rc = 1;
    if (wpi_login(con, argv[1], argv[2], argv[3]) != WSQL_SUCCESS) {
        print_records(con);
    } else {
        char version[129] = "";
        char instance[129] = "";
        int32_t len = 0;
        wpi_get_con_attr(con, WSQL_ATTR_SERVER_VERSION, version, sizeof version, &len);
        wpi_get_con_attr(con, WSQL_ATTR_INSTANCE_NAME, instance, sizeof instance, &len);
        printf("Logged in to %s: server version %s, instance %s\n", argv[1], version, instance);
        if (wpi_logout(con) == WSQL_SUCCESS)
            rc = 0;
        else
            print_records(con);
    }
    wpi_free_con(con);
    wpi_free_env(env);
    return rc;
}
