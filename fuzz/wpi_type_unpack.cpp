// Fuzz target of object type descriptions in the server's form: whatever
// the bytes, the reader stays within them and releases what it built on
// refusal; a tree it accepts is one the reply check walks to the same end,
// writes the compact and client forms at the lengths it measures, copies
// into a tree of the same shape, and frees.
// Input: the description bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/obj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    dtype_info t{};
    uint32_t off = 0;
    int32_t rc = wpi_type_unpack(data, static_cast<uint32_t>(size), &off, &t);
    if (rc != 70000) {
        FUZZ_CHECK(t.type_desc == nullptr, "a refused description left a tree (%d)", rc);
        FUZZ_CHECK(off == 0, "a refused description moved the offset");
        return 0;
    }
    FUZZ_CHECK(off <= size, "read past the end: %u of %zu", off, size);
    wv::ByteReader walk(data, size);
    FUZZ_CHECK(wpi_walk_type_desc(walk) && walk.pos() == off,
               "the reply check disagrees: ends at %zu, the reader at %u", walk.pos(), off);

    uint32_t n = wpi_calc_type_desc_len(&t);
    std::vector<uint8_t> compact(n);
    FUZZ_CHECK(wpi_get_type_desc(&t, compact.data()) == n, "compact length differs");
    uint32_t p = wpi_type_pack_to(9, nullptr, &t);
    std::vector<uint8_t> client(p);
    FUZZ_CHECK(wpi_type_pack_to(9, client.data(), &t) == p, "client length differs");
    FUZZ_CHECK(wpi_can_adjust_obj_data(compact.data(), n, &t, 1) ||
                   !wpi_can_adjust_obj_data(compact.data(), 0, &t, 1),
               "an empty description adjusts");

    dtype_info copy{};
    if (wpi_copy_dtype_with_new_desc(&copy, &t) == 0) {
        FUZZ_CHECK(wpi_type_is_same(&copy, &t), "a copy differs from its source");
        std::vector<uint8_t> again(wpi_calc_type_desc_len(&copy));
        wpi_get_type_desc(&copy, again.data());
        FUZZ_CHECK(again == compact, "a copy's compact form differs");
        wpi_free_type_desc(&copy);
    }
    wpi_free_type_desc(&t);
    return 0;
}
