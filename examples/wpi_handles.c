/*
 * A small application of the call interface: the library has started itself
 * when the program runs; the program takes an environment and a connection
 * and gives them back. With a wv_svc.conf holding "WPI_TRACE = (1)" in the
 * directory that WV_SVC_PATH names, every call leaves an ENTER and an EXIT
 * entry in ./wpi_trace.log.
 *
 *   WV_SVC_PATH=$PWD build/examples/wpi_handles
 */
#include <stdio.h>

#include "wv/wpi.h"

static void report(const char *what, int16_t kind, void *handle, int16_t rc)
{
    printf("%s: %d\n", what, rc);
    int32_t code = 0;
    char text[256];
    for (int16_t i = 1; wpi_get_diag_rec(kind, handle, i, &code, (uint8_t *)text, sizeof text,
                                         NULL) == WSQL_SUCCESS;
         ++i)
        printf("  record %d: %d %s\n", i, code, text);
}

int main(void)
{
    dhenv env = NULL;
    dhcon con = NULL;
    int16_t rc = wpi_alloc_env(&env);
    printf("wpi_alloc_env: %d\n", rc);
    if (rc != WSQL_SUCCESS)
        return 1;
    report("wpi_alloc_con", WSQL_HANDLE_ENV, env, wpi_alloc_con(env, &con));
    report("wpi_free_env while a connection remains", WSQL_HANDLE_ENV, env, wpi_free_env(env));
    report("wpi_free_con", WSQL_HANDLE_DBC, con, wpi_free_con(con));
    report("wpi_free_env", WSQL_HANDLE_ENV, env, wpi_free_env(env));
    return 0;
}
