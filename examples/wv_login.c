/*
 * Logs in to a server, prints its version and instance name, logs out.
 *   wv_login HOST:PORT USER PASSWORD
 * On failure each diagnostic record of the connection is printed.
 */
#include <stdio.h>

#include "wv_example_util.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: wv_login HOST:PORT USER PASSWORD\n");
        return 2;
    }
    dhenv env = NULL;
    dhcon con = NULL;
    if (!login(argv, "wv_login", &env, &con))
        return 1;
    char version[129] = "";
    char instance[129] = "";
    int32_t len = 0;
    wpi_get_con_attr(con, WSQL_ATTR_SERVER_VERSION, version, sizeof version, &len);
    wpi_get_con_attr(con, WSQL_ATTR_INSTANCE_NAME, instance, sizeof instance, &len);
    printf("Logged in to %s: server version %s, instance %s\n", argv[1], version, instance);
    return logout(env, con, 0);
}
