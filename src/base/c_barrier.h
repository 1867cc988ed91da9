// The barrier between C++ bodies and the C callers of exported calls.
#pragma once

// Runs body; an exception it lets out (std::bad_alloc from a container, for
// one) answers fail instead of unwinding into a C caller, where it would end
// the process.
template <class R, class Body> inline R wv_c_barrier(R fail, const Body &body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fail;
    }
}
