// What the control-message fuzz targets share: the input after its selector
// byte in a heap block of exactly its size, and the promise every get keeps.
#pragma once

#include <stdint.h>
#include <string.h>

#include <memory>

#include "fuzz_check.h"

struct FuzzMsg {
    FuzzMsg(const uint8_t *data, size_t size)
        : len(static_cast<uint32_t>(size)), buf(new uint8_t[size > 0 ? size : 1])
    {
        if (size > 0)
            memcpy(buf.get(), data, size);
    }
    uint32_t len;
    std::unique_ptr<uint8_t[]> buf;
    const uint8_t *p() const { return buf.get(); }
};

// A get gives -6006, or a result within the bytes it was given.
#define FUZZ_GET(r, len)                                                                           \
    FUZZ_CHECK((r) == -6006 || ((r) >= 0 && static_cast<uint32_t>(r) <= (len)), "result %d of %u", \
               static_cast<int>(r), static_cast<unsigned>(len))

inline bool terminated(const char *slot, size_t n)
{
    return memchr(slot, '\0', n) != nullptr;
}
