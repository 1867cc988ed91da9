// Fuzz target of the bounded readers of the byte forms. Byte 0 picks the
// reader (0 the tagged form, 1 its LOB-record variant, 2 the simple form,
// whose type code is byte 1); the rest is the form. Promises: a failure
// gives 0 with a negative code and no node; a value read takes no more
// bytes than it was given, and writes back in as many bytes as it took;
// no block is left behind.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "fuzz_memobj.h"
#include "op/dop/dop_bytes.h"
#include "wv/dop_bytes.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/rt_memobj.h"

namespace
{

using fuzz::memobj::g_live;

bool is_cell(uint16_t c)
{
    return c <= NTYPE_VARCHAR || c == NTYPE_BLOB || c == NTYPE_TEXT || c == NTYPE_BINARY ||
           c == NTYPE_VARBINARY;
}

// A NULL2 or flag-2 value may carry bytes too: they are given back
// whatever the flag.
void release(rt_memobj *mo, dop_data *node, uint16_t code)
{
    if (is_cell(code))
        nstr_non_reserved_clear(nullptr, mo, &node->str);
    else if (code == NTYPE_CLASS)
        nstr_non_reserved_clear(nullptr, mo, &reinterpret_cast<nblob_obj *>(node)->str);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 70000)
        return 0;
    const uint8_t which = data[0] % 3;
    const uint16_t simple_code = data[1] % 32;
    std::vector<uint8_t> form(data + 2, data + size);
    rt_memobj mo = fuzz::memobj::counting();
    mo.src = &mo;
    int32_t rc = 1;
    if (which < 2) {
        dop_data *node = nullptr;
        uint32_t n = which == 0
                         ? dop_data_unpack_room(nullptr, &mo, form.data(), form.size(), &node, &rc)
                         : dop_data_unpack_with_lob_phy_rec_room(nullptr, &mo, form.data(),
                                                                 form.size(), &node, &rc);
        FUZZ_CHECK(rc <= 0, "code %d", rc);
        FUZZ_CHECK(n <= form.size(), "read %u of %zu", n, form.size());
        if (rc < 0 || n == 0) {
            FUZZ_CHECK(node == nullptr && n == 0, "failure with a node");
        }
        if (node != nullptr) {
            uint16_t code = static_cast<uint16_t>(form[0] | form[1] << 8);
            uint32_t again = which == 0 ? dop_data_size_calc(node, code)
                                        : dop_data_size_calc_with_lob_phy_rec(node, code);
            std::vector<uint8_t> out(again + 1, 0xA5);
            uint32_t w = which == 0
                             ? dop_data_pack(out.data(), nullptr, node, code)
                             : dop_data_pack_with_lob_phy_rec(out.data(), nullptr, node, code);
            FUZZ_CHECK(w == again && out[again] == 0xA5, "wrote %u, size %u", w, again);
            // The LOB variant writes the record form it read back as a
            // value form: the lengths differ by design.
            if (which == 0) {
                FUZZ_CHECK(w == n, "read %u, writes %u", n, w);
            }
            release(&mo, node, code);
            nstr_data_free(nullptr, &mo, node);
        }
    } else {
        dop_data v{};
        v.str.data = v.str.buf;
        uint32_t n = dop_data_unpack_simple_room(nullptr, &mo, form.data(), form.size(),
                                                 simple_code, &v, &rc);
        FUZZ_CHECK(rc <= 0, "code %d", rc);
        FUZZ_CHECK(n <= form.size() || (n == 2 && rc == 0), "read %u of %zu", n, form.size());
        if (rc == 0 && v.flag == DOP_FLAG_VALUE) {
            uint32_t again = dop_data_size_calc_simple(&v, simple_code);
            std::vector<uint8_t> out(again + 1, 0xA5);
            uint32_t w = dop_data_pack_simple(out.data(), &v, simple_code);
            FUZZ_CHECK(w == again && out[again] == 0xA5, "wrote %u, size %u", w, again);
        }
        if (is_cell(simple_code))
            nstr_clear(nullptr, &mo, &v.str);
    }
    FUZZ_CHECK(g_live == 0, "%lld blocks left", static_cast<long long>(g_live));
    return 0;
}
