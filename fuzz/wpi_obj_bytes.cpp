// Fuzz target of object values in their byte form (a fetched object column,
// or the value part of an object held in a BLOB written by any client):
// whatever the bytes, the reader stays within them, refuses forms that lie
// about their counts or references, and leaves a handle that clears and
// releases cleanly.
// Input: u16 length of a type description in the server's form, the
// description, then the value's bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wpi/core/obj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    uint32_t dlen = wv::load_le16(data);
    if (dlen > size - 2)
        return 0;
    dtype_info t{};
    uint32_t off = 0;
    if (wpi_type_unpack(data + 2, dlen, &off, &t) != 70000)
        return 0;
    // The kind of handle a fetch fills: top-level SARRAY types claim their
    // size, so one that claims more than the input could hold is passed over.
    if (t.type == WPI_TYPE_SARRAY &&
        static_cast<const wpi_array_desc *>(t.type_desc)->count > 1 << 16) {
        wpi_free_type_desc(&t);
        return 0;
    }
    const uint8_t *val = data + 2 + dlen;
    int32_t vlen = static_cast<int32_t>(size - 2 - dlen);
    wpi_obj obj;
    wpi_init_obj(nullptr, 0, &t, &obj, 2);
    if (wpi_gen_obj_val_fld(&obj) == 0) {
        int32_t rc = wpi_comp_data_from_byte(val, vlen, &obj);
        // 0: a plain type reads nothing.
        FUZZ_CHECK(rc == 70000 || rc < 0 || (rc == 0 && !wpi_dtype_is_obj(&t)),
                   "unexpected result %d", rc);
        if (rc < 0)
            wpi_clear_obj_val(&obj);
    }
    wpi_deinit_obj(&obj);
    wpi_free_type_desc(&t);
    return 0;
}
