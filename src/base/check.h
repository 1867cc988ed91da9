// Invariants and status returns.
//
// WV_ASSERT states what must hold at a point of the code. It is checked in the
// sanitizer tree (built with WV_ASSERTS) and compiles to nothing in release
// builds, so it may state expensive things but must never carry an effect.
//
// WV_MUST_USE marks an internal function whose status return must not be
// dropped: a caller that ignores it gets a warning (an error with -Werror).
#pragma once

#define WV_MUST_USE [[nodiscard]]

namespace wv
{
[[noreturn]] void assert_failed(const char *expr, const char *file, int line, const char *func);
}

#if defined(WV_ASSERTS)
#define WV_ASSERT(expr)                                                                            \
    ((expr) ? static_cast<void>(0) : ::wv::assert_failed(#expr, __FILE__, __LINE__, __func__))
#else
#define WV_ASSERT(expr) static_cast<void>(sizeof(!(expr)))
#endif
