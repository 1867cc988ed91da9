// Fuzz target of the PROXY header parser of accepted connections.
// Input: two bytes choosing the receive buffer's capacity (little-endian,
// at least 1), then the bytes held at the front of the connection.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/comm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader in(data, size);
    uint32_t capacity = in.u16le() + 1u;
    if (!in.ok())
        return 0;
    // The held bytes in a buffer of their own size, so that any read past
    // them is seen by the sanitizer.
    std::vector<uint8_t> held(data + 2, data + size);
    const uint32_t count = static_cast<uint32_t>(held.size());
    // The held bytes lie in the receive buffer: it holds at least them.
    if (capacity < count)
        capacity = count;
    char text[COMM_PROXY_TEXT_SIZE];
    uint32_t hdr = 0;
    int32_t r = comm_proxy_parse(held.data(), count, capacity, text, &hdr);
    FUZZ_CHECK(r >= -1 && r <= 2, "result %d", r);
    if (r != 0) {
        FUZZ_CHECK(hdr == 0, "header length %u with result %d", hdr, r);
        return 0;
    }
    FUZZ_CHECK(hdr > 0 && hdr <= count && hdr <= capacity, "header of %u in %u held, cap %u", hdr,
               count, capacity);
    FUZZ_CHECK(memchr(text, '\0', sizeof text) != nullptr, "text without terminator");
    FUZZ_CHECK(text[0] != '\0', "empty text");
    // A header is recognised the same however the bytes were cut: with one
    // byte less it is "read more" (once enough is held to tell).
    if (hdr - 1 >= COMM_PROXY_MIN_HELD) {
        std::vector<uint8_t> part(held.begin(), held.begin() + (hdr - 1));
        char t2[COMM_PROXY_TEXT_SIZE];
        uint32_t h2 = 0;
        int32_t r2 = comm_proxy_parse(part.data(), hdr - 1, capacity, t2, &h2);
        FUZZ_CHECK(r2 == 1, "prefix of %u answers %d", hdr - 1, r2);
    }
    return 0;
}
