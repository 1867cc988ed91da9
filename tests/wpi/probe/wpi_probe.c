/*
 * A probe of the call interface for tests and by hand:
 *   wpi_probe login HOST:PORT USER PASSWORD
 * logs in, prints the server version and instance name, logs out; on failure
 * prints each diagnostic record (code, text) and exits 1.
 */
#include <stdio.h>
#include <string.h>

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
        printf("%d\t%s\n", code, (const char *)text);
    }
}

int main(int argc, char **argv)
{
    if (argc != 5 || strcmp(argv[1], "login") != 0) {
        fprintf(stderr, "usage: wpi_probe login HOST:PORT USER PASSWORD\n");
        return 2;
    }
    dhenv env = NULL;
    dhcon con = NULL;
    if (wpi_alloc_env(&env) != WSQL_SUCCESS || wpi_alloc_con(env, &con) != WSQL_SUCCESS) {
        fprintf(stderr, "wpi_probe: cannot set up the call interface\n");
        return 1;
    }
    int rc = 1;
    int16_t r = wpi_login(con, argv[2], argv[3], argv[4]);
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
        print_records(con);
    wpi_free_con(con);
    wpi_free_env(env);
    return rc;
}
