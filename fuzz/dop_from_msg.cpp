// Fuzz target of typed values from message values. Input: the type code
// (byte 0, taken modulo 44), the declared length (u16), the precision word
// (u16), a switch byte (bit 0 empty is NULL, bit 1 the value is NULL, bit 2
// no float check), then the value's bytes. Promises: a code of 0 or below,
// the same code as the batch cell reader gives for the same bytes (REF and
// CHAR of length 0 aside), and no block left behind.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "fuzz_memobj.h"
#include "wv/bdta3.h"
#include "wv/dop_msg.h"
#include "wv/dta_var.h"
#include "wv/nstr.h"
#include "wv/ntype.h"
#include "wv/ntype_code.h"
#include "wv/rt_memobj.h"

namespace
{

using fuzz::memobj::g_live;

bool is_cell(uint16_t c)
{
    return c <= NTYPE_VARCHAR || c == NTYPE_BLOB || c == NTYPE_TEXT || c == NTYPE_BINARY ||
           c == NTYPE_VARBINARY || c == NTYPE_REF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6 || size - 6 > 0xFFFD)
        return 0;
    ntype nt{};
    nt.type = data[0] % 44;
    memcpy(&nt.len, data + 1, 2);
    memcpy(&nt.prec, data + 3, 2);
    const uint8_t sw = data[5];
    // An exact copy: a read past the value is a sanitizer report.
    std::vector<uint8_t> value(data + 6, data + size);
    const uint8_t none = 0;
    const uint8_t *src = value.empty() ? &none : value.data();
    const auto len = static_cast<uint32_t>((sw & 2) != 0 ? 0xFFFE : value.size());
    global_dta_var.float_no_check = (sw & 4) != 0 ? 1 : 0;

    rt_memobj mo = fuzz::memobj::counting();
    mo.src = &mo;
    dop_data v{};
    v.str.data = v.str.buf;
    int32_t rc = dop_from_msg(nullptr, &mo, src, len, &v, &nt, sw & 1);
    FUZZ_CHECK(rc <= 0, "code %d", rc);
    if (is_cell(nt.type))
        nstr_clear(nullptr, &mo, &v.str);

    // The batch reader refuses what the typed reader refuses; REF values
    // have no batch column, and a CHAR of declared length 0 takes any
    // length as a value, not as a batch cell.
    uint16_t type = nt.type;
    bool comparable = nt.type != NTYPE_REF && !(nt.type == NTYPE_CHAR && nt.len == 0);
    bdta3 *b = comparable ? bdta3_create_with_col_data(nullptr, &mo, 1, &type, 1) : nullptr;
    if (b != nullptr) {
        b->n_rows = 1;
        b->cols[0].data->null_flags[0] = 0;
        int32_t rb =
            bdta3_from_msg(nullptr, &mo, src, static_cast<uint16_t>(len), b, 0, 0, &nt, sw & 1);
        FUZZ_CHECK(rb == rc, "batch %d, value %d", rb, rc);
        bdta3_free2(nullptr, &mo, b);
    }
    FUZZ_CHECK(g_live == 0, "%lld blocks left", static_cast<long long>(g_live));
    return 0;
}
