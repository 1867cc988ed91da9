// Packed items as a server sends them: the rows set into a column batch
// through its cell setters and packed by the library's item writer, so that
// a client is held to what the writer makes and not to the peer's own idea
// of it. The hand-written items (hand_item) stay the oracle the writer is
// checked against.
//
// This is test code: nothing of it is part of the library.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wv/bdta3.h"
#include "wv/rt_memobj.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"
#include "wv_peer_rows.h"

namespace wvpeer
{

namespace
{

void *pack_alloc(sess_ctx *, void *, uint64_t len, const char *, uint32_t)
{
    return malloc(len > 0 ? len : 1);
}

int32_t pack_free(sess_ctx *, void *, void *p)
{
    free(p);
    return 0;
}

// Plain malloc: every call builds and frees its own batch, from any of the
// peer's threads.
rt_memobj *pack_memobj()
{
    static rt_memobj obj = [] {
        rt_memobj o{};
        o.alloc = pack_alloc;
        o.free = pack_free;
        o.kind = RT_MEMOBJ_POOL;
        return o;
    }();
    return &obj;
}

[[noreturn]] void fail(const char *what, int32_t code)
{
    fprintf(stderr, "wvpeer: packing a result item: %s (%d)\n", what, code);
    abort();
}

// The value of one cell as the setters take it.
void set_cell(bdta3_col *slot, Kind k, const std::string &v, uint32_t row)
{
    dop_data d;
    memset(&d, 0, sizeof d);
    d.flag = DOP_FLAG_VALUE;
    switch (k) {
    case Kind::Int:
        d.i4.v = static_cast<int32_t>(std::stol(v));
        break;
    case Kind::Big:
        d.i8.v = std::stoll(v);
        break;
    case Kind::Dbl:
        d.f8.v = std::stod(v);
        break;
    case Kind::Dec:
        if (xdec_from_char(&d.dec.v, v.data(), static_cast<uint32_t>(v.size())) < 0)
            fail("a DEC value that does not read", 0);
        break;
    case Kind::Date: {
        int y = 0, m = 0, day = 0;
        if (sscanf(v.c_str(), "%d-%d-%d", &y, &m, &day) != 3)
            fail("a DATE value that does not read", 0);
        wvtime_encode_without_check(&d.time.v, y, m, day, 0, 0, 0, 0, 1000);
        break;
    }
    case Kind::Ivl: {
        int32_t rc = wv_interval_dt_from_char(nullptr, v.c_str(), &d.dt.v,
                                              INTERVAL_NTYPE(INTERVAL_DAY_TO_SECOND, 9, 6));
        if (rc < 0)
            fail("an interval value that does not read", rc);
        break;
    }
    case Kind::Chr: {
        // The trailing blanks as the batch's count.
        const size_t n = chr_stored(v);
        d.str.len = static_cast<uint32_t>(n);
        d.str.n_blank = static_cast<uint32_t>(v.size() - n);
        if (n <= NSTR_INLINE_MAX)
            memcpy(d.str.buf, v.data(), n);
        else
            d.str.data = const_cast<char *>(v.data());
        break;
    }
    case Kind::Vch:
    case Kind::Blob:
    case Kind::Clob:
    case Kind::Bfile:
        // As they are: a server's VARCHAR keeps its trailing blanks among
        // the bytes, and the LOB forms are bytes.
        d.str.len = static_cast<uint32_t>(v.size());
        if (v.size() <= NSTR_INLINE_MAX)
            memcpy(d.str.buf, v.data(), v.size());
        else
            d.str.data = const_cast<char *>(v.data());
        break;
    }
    int32_t rc = bdta3_col_put_fld_data(nullptr, slot, &d, pack_memobj(), row);
    if (rc < 0)
        fail("a cell the batch refused", rc);
}

// n rows from rows[0] (result rows first .. first + n - 1), packed.
Bytes pack(const std::vector<Col> &cols, const Row *rows, size_t first, size_t n, bool ids)
{
    std::vector<uint16_t> types;
    for (const Col &c : cols)
        types.push_back(static_cast<uint16_t>(type_code(c.kind)));
    if (ids)
        types.push_back(28);
    rt_memobj *mo = pack_memobj();
    bdta3 *b = bdta3_create_with_col_data(nullptr, mo, static_cast<uint16_t>(types.size()),
                                          types.data(), static_cast<uint32_t>(n));
    if (b == nullptr)
        fail("no batch", 0);
    for (size_t k = 0; k < cols.size(); k++) {
        bdta3_col *slot = &b->cols[k];
        bool all = true;
        for (size_t r = 0; r < n; r++) {
            if (rows[r][k])
                set_cell(slot, cols[k].kind, *rows[r][k], static_cast<uint32_t>(r));
            else
                slot->data->null_flags[r] = DOP_FLAG_NULL;
            all = all && rows[r][k].has_value();
        }
        slot->all_not_null = all ? 1 : 0;
    }
    if (ids) {
        bdta3_col *slot = &b->cols[cols.size()];
        for (size_t r = 0; r < n; r++) {
            dop_data d;
            memset(&d, 0, sizeof d);
            d.rowid = {DOP_FLAG_VALUE, 1, 2, static_cast<int64_t>(first + r + 100)};
            int32_t rc = bdta3_col_put_fld_data(nullptr, slot, &d, mo, static_cast<uint32_t>(r));
            if (rc < 0)
                fail("a row id the batch refused", rc);
        }
        slot->all_not_null = 1;
    }
    b->n_rows = static_cast<uint32_t>(n);
    b->rows_added = static_cast<uint32_t>(n);
    uint32_t len = bdta3_get_byte_len_with_site_ex(b, 0, static_cast<uint32_t>(n), nullptr);
    Bytes out(len);
    int32_t rc = bdta3_package_with_buf_ex(nullptr, mo, b, 0, static_cast<uint32_t>(n), out.data(),
                                           &len, 0, nullptr);
    bdta3_free2(nullptr, mo, b);
    if (rc < 0)
        fail("the writer refused the rows", rc);
    out.resize(len);
    return out;
}

} // namespace

Bytes batch_item(const std::vector<Col> &cols, const std::vector<Row> &rows, size_t first, size_t n,
                 bool ids)
{
    return pack(cols, rows.data() + first, first, n, ids);
}

Bytes batch_row(const std::vector<Col> &cols, const Row &row, size_t r, bool ids)
{
    return pack(cols, &row, r, 1, ids);
}

} // namespace wvpeer
