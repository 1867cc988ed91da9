// Fuzz target of batch cells from message values and of the dumps that
// read them back. Input: the type code, the declared length (u16), the
// precision word (u16), a switch byte (bit 0 empty is NULL, bit 1 the
// value is NULL, bit 2 no float check), then the value's bytes. Promises: a
// code of 0 or below, a failed value leaving its row NULL, no block lost,
// and a single-row line within the length the header gives.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "fuzz_memobj.h"
#include "wv/bdta3.h"
#include "wv/dta_var.h"
#include "wv/ntype.h"
#include "wv/rt_memobj.h"

using fuzz::memobj::g_live;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6 || size - 6 > 0xFFFD)
        return 0;
    ntype nt{};
    nt.type = data[0];
    memcpy(&nt.len, data + 1, 2);
    memcpy(&nt.prec, data + 3, 2);
    const uint8_t sw = data[5];
    // An exact copy: a read past the value is a sanitizer report.
    std::vector<uint8_t> value(data + 6, data + size);
    const auto len = static_cast<uint16_t>((sw & 2) != 0 ? 0xFFFE : value.size());
    global_dta_var.float_no_check = (sw & 4) != 0 ? 1 : 0;

    rt_memobj mo = fuzz::memobj::counting();
    uint16_t type = nt.type;
    bdta3 *b = bdta3_create_with_col_data(nullptr, &mo, 1, &type, 2);
    if (b == nullptr) {
        // A code no column can be made for.
        FUZZ_CHECK(g_live == 0, "%lld blocks left", static_cast<long long>(g_live));
        return 0;
    }
    b->n_rows = 1;
    b->cols[0].data->null_flags[0] = 0;
    b->cols[0].data->null_flags[1] = 0;
    int32_t rc = bdta3_from_msg(nullptr, &mo, value.data(), len, b, 0, 0, &nt, sw & 1);
    FUZZ_CHECK(rc <= 0, "code %d", rc);
    const uint8_t flag = b->cols[0].data->null_flags[0];
    FUZZ_CHECK(rc == 0 || flag == 0, "flag %u after %d", flag, rc);
    // The dumps read the cell back (a BOOLEAN state 0 or 2 is no value for
    // them).
    std::vector<char> line(BDTA3_PRINT_LINE_LEN(1) + 1, '#');
    int32_t n = bdta3_print_single_row(line.data(), b, 0);
    FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) + 2 <= BDTA3_PRINT_LINE_LEN(1), "line %d", n);
    FUZZ_CHECK(line[BDTA3_PRINT_LINE_LEN(1)] == '#', "line past its bound");
    FILE *f = fopen("/dev/null", "w");
    if (f != nullptr) {
        bdta3_print(f, b);
        fclose(f);
    }
    bdta3_free2(nullptr, &mo, b);
    FUZZ_CHECK(g_live == 0, "%lld blocks left", static_cast<long long>(g_live));
    return 0;
}
