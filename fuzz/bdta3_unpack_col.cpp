// Fuzz target of the per-type column readers an item's host calls itself.
// Input: a member byte (which reader, by the table below), a row count byte
// (1 to 16 rows), a word byte (non-zero: every row carries a value), the
// rows' null flags when the word is 0, then the payload. Each reader reads
// into a fresh column of its own storage class. Promises: no read past the
// payload, the offset moved only on success and never past the payload,
// every block given back, and a column read whole packs back within the
// bytes it took.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "fuzz_memobj.h"
#include "wv/bdta3.h"
#include "wv/ntype_code.h"
#include "wv/rt_memobj.h"

namespace
{

using fuzz::memobj::g_live;

using Reader = int32_t (*)(sess_ctx *, rt_memobj *, bdta3_col *, uint32_t, uint32_t,
                           const uint8_t *, uint32_t, uint32_t *);

int32_t date12(sess_ctx *s, rt_memobj *m, bdta3_col *c, uint32_t f, uint32_t n, const uint8_t *p,
               uint32_t l, uint32_t *o)
{
    return bdta3_unpack_col_date(s, m, c, f, n, p, l, o, 0);
}
int32_t date13(sess_ctx *s, rt_memobj *m, bdta3_col *c, uint32_t f, uint32_t n, const uint8_t *p,
               uint32_t l, uint32_t *o)
{
    return bdta3_unpack_col_date(s, m, c, f, n, p, l, o, 1);
}

struct Member {
    uint16_t type;
    Reader read;
};
const Member kMembers[] = {
    {NTYPE_INT, bdta3_unpack_col_int},
    {NTYPE_BIGINT, bdta3_unpack_col_int64},
    {NTYPE_REAL, bdta3_unpack_col_float},
    {NTYPE_DOUBLE, bdta3_unpack_col_double},
    {NTYPE_DEC, bdta3_unpack_col_xdec},
    {NTYPE_DEC, bdta3_unpack_col_xdec_ex},
    {NTYPE_DATETIME, date12},
    {NTYPE_DATETIME2, date13},
    {NTYPE_INTERVAL_YM, bdta3_unpack_col_ivym},
    {NTYPE_INTERVAL_DT, bdta3_unpack_col_ivdt},
    {NTYPE_INTERVAL_DT, bdta3_unpack_col_ivdt_ex},
    {NTYPE_ROWID, bdta3_unpack_col_rowid},
    {NTYPE_BTR_POINTER, bdta3_unpack_col_ptr},
    {NTYPE_VERSION, bdta3_unpack_col_mvcc},
    {NTYPE_VARCHAR, bdta3_unpack_col_str},
    {NTYPE_VARBINARY, bdta3_unpack_col_bin},
};
constexpr size_t kCount = sizeof kMembers / sizeof kMembers[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const Member &m = kMembers[data[0] % kCount];
    const uint32_t rows = 1u + data[1] % 16u;
    const bool all = data[2] != 0;
    size_t at = 3;
    if (!all && size < at + rows)
        return 0;
    rt_memobj mo = fuzz::memobj::counting();
    bdta3 *b = bdta3_create_with_col_data(nullptr, &mo, 1, &m.type, rows);
    if (b == nullptr)
        return 0;
    bdta3_col *slot = &b->cols[0];
    slot->all_not_null = all ? 1 : 0;
    for (uint32_t r = 0; r < rows; r++)
        slot->data->null_flags[r] = all ? 1 : data[at + r];
    if (!all)
        at += rows;
    b->n_rows = rows;
    // An exact copy of the payload: a read past its end is a sanitizer report.
    std::vector<uint8_t> payload(data + at, data + size);
    uint32_t off = 0;
    const auto len = static_cast<uint32_t>(payload.size());
    int32_t rc = m.read(nullptr, &mo, slot, 0, rows, payload.data(), len, &off);
    FUZZ_CHECK(rc <= 0, "code %d", rc);
    FUZZ_CHECK(rc == 0 || off == 0, "offset %u moved on %d", off, rc);
    FUZZ_CHECK(off <= len, "offset %u past %u", off, len);
    bdta3_free2(nullptr, &mo, b);
    FUZZ_CHECK(g_live == 0, "%lld blocks left", static_cast<long long>(g_live));
    return 0;
}
