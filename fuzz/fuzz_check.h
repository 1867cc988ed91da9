// What the fuzz targets share: a broken promise ends the run as a crash
// does, with the reason on stderr, so that the engine keeps the input.
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#define FUZZ_CHECK(cond, ...)                                                                      \
    do {                                                                                           \
        if (!(cond))                                                                               \
            fuzz_fail(__FILE__, __LINE__, #cond, __VA_ARGS__);                                     \
    } while (0)

[[noreturn]] inline void fuzz_fail(const char *file, int line, const char *cond, const char *fmt,
                                   ...)
{
    fprintf(stderr, "%s:%d: %s failed: ", file, line, cond);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    abort();
}
