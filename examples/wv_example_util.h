/* What the call-interface examples share: a call's outcome and the
   diagnostic records of a handle, printed to standard error. */
#ifndef WV_EXAMPLE_UTIL_H
#define WV_EXAMPLE_UTIL_H

#include <stdint.h>
#include <stdio.h>

#include "wv/wpi.h"

/* Every diagnostic record of the handle, in order. */
static inline void print_records(int16_t kind, void *h)
{
    for (int16_t i = 1;; i++) {
        int32_t code = 0;
        uint8_t text[1024];
        int16_t len = 0;
        int16_t r = wpi_get_diag_rec(kind, h, i, &code, text, sizeof text, &len);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return;
        fprintf(stderr, "record %d: code %d: %s\n", i, code, (const char *)text);
    }
}

/* A call that succeeded, with or without information. */
static inline int ok(int16_t r)
{
    return r == WSQL_SUCCESS || r == WSQL_SUCCESS_WITH_INFO;
}

/* A connection logged in as argv[2] with password argv[3] at argv[1]; on a
   failure the reason goes to standard error, nothing is left allocated and
   the answer is 0. */
static inline int login(char **argv, const char *prog, dhenv *env, dhcon *con)
{
    if (wpi_alloc_env(env) != WSQL_SUCCESS || wpi_alloc_con(*env, con) != WSQL_SUCCESS) {
        fprintf(stderr, "%s: cannot set up the call interface\n", prog);
        return 0;
    }
    if (wpi_login(*con, argv[1], argv[2], argv[3]) != WSQL_SUCCESS) {
        print_records(WSQL_HANDLE_DBC, *con);
        wpi_free_con(*con);
        wpi_free_env(*env);
        return 0;
    }
    return 1;
}

/* Logs the connection out and gives it and its environment back; the answer
   is rc, or 1 when the logout failed (its records go to standard error). */
static inline int logout(dhenv env, dhcon con, int rc)
{
    if (wpi_logout(con) != WSQL_SUCCESS) {
        print_records(WSQL_HANDLE_DBC, con);
        rc = 1;
    }
    wpi_free_con(con);
    wpi_free_env(env);
    return rc;
}

#endif
