#include "base/check.h"

#include <stdio.h>
#include <stdlib.h>

namespace wv
{

// Present in every build so that objects made with and without WV_ASSERTS link
// together; only the former ever call it.
[[noreturn]] void assert_failed(const char *expr, const char *file, int line, const char *func)
{
    fprintf(stderr, "assertion failed: %s (%s:%d, %s)\n", expr, file, line, func);
    fflush(stderr);
    abort();
}

} // namespace wv
