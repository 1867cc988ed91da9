// A port's send operation for the tests of sends that time out part-way.
#pragma once

#include <errno.h>
#include <stdint.h>

#include "wv/comm.h"

namespace wvtest
{

// Takes the first `take` bytes it is offered, then finds the socket full
// for ever. Offered the first byte it saw again after taking some (a whole
// repetition), it records that and reports a reset.
struct TakingSend {
    const void *first = nullptr;
    uint32_t take = 0;
    uint32_t taken = 0;
    bool repeated = false;

    static TakingSend &state()
    {
        static TakingSend s;
        return s;
    }
    static void start(uint32_t take)
    {
        state() = TakingSend{};
        state().take = take;
    }
    static int64_t send(vio *, const void *data, uint32_t len)
    {
        TakingSend &s = state();
        if (s.first == nullptr) {
            s.first = data;
        } else if (data == s.first && s.taken > 0) {
            s.repeated = true;
            errno = ECONNRESET;
            return -1;
        }
        uint32_t n = s.take - s.taken < len ? s.take - s.taken : len;
        if (n == 0) {
            errno = EAGAIN;
            return -1;
        }
        s.taken += n;
        return n;
    }
};

} // namespace wvtest
