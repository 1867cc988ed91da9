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

#endif
