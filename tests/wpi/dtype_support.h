// Shared fixture of the server-to-C conversion tests: a conversion context,
// column types, and the server record forms of values.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "wpi/conv/dtype_ex.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/wvdt.h"
#include "wv/wvtime.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

namespace dtest
{

using Bytes = std::vector<uint8_t>;

struct Ctx {
    wpi_cnvt_info cnvt{};
    zone_info zone{};
    Ctx()
    {
        cnvt.local_code = 1; // UTF-8 on both sides: no conversion
        cnvt.svr_code = 1;
        cnvt.lang_id = 1;
        memcpy(zone.num_chars, ".,", 3);
        zone.cnvt = &cnvt;
        zone.local_code = 1;
        zone.stmt_id = -1;
        zone.chr_trunc = 1;
        zone.nul_term = 1;
        zone.space_trunc = 1;
        zone.msg_version = 9;
        // The old row id: a 4-bit first part up to 15, a 16-bit second part
        // up to 65535, a 44-bit row number.
        zone.epno_bits = 4;
        zone.real_bits = 44;
        zone.max_hpno = 65535;
        zone.max_epno = 15;
    }
};

inline dtype_info col(int32_t type, int32_t length = 0, int32_t scale = 0)
{
    dtype_info t{};
    t.type = type;
    t.length = length;
    t.scale = scale;
    return t;
}

template <typename T> Bytes le(T v)
{
    Bytes b(sizeof v);
    memcpy(b.data(), &v, sizeof v);
    return b;
}

inline Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

inline Bytes dec(const char *s)
{
    xdec x;
    if (xdec_from_char(&x, s, static_cast<uint32_t>(strlen(s))) < 0)
        return {};
    uint8_t rec[XDEC_REC_MAX_LEN];
    uint16_t n = 0;
    xdec_write_to_rec(&x, rec, &n);
    return Bytes(rec, rec + n);
}

// Interval qualifiers in the scale word's bits 8 to 15.
enum {
    Q_YEAR = 0,
    Q_YM = 1,
    Q_MONTH = 2,
    Q_DAY = 3,
    Q_DH = 4,
    Q_HOUR = 7,
    Q_MINUTE = 10,
    Q_SECOND = 12
};

inline int32_t ivl_scale(int q)
{
    return q << 8 | 0x96;
}

inline Bytes ivdt(int32_t d, int32_t h, int32_t mi, int32_t s, int32_t frac_us, int q)
{
    interval_dt v{d, h, mi, s, frac_us, ivl_scale(q)};
    Bytes b(24);
    wv_interval_dt_write_to_rec(&v, b.data());
    return b;
}

inline Bytes ivym(int32_t y, int32_t m, int q)
{
    interval_ym v{y, m, ivl_scale(q)};
    Bytes b(12);
    wv_interval_ym_write_to_rec(&v, b.data());
    return b;
}

struct Out {
    int32_t rc = 0;
    uint8_t buf[64];
    int32_t consumed = -1;
    int64_t written = -1;
    int64_t full = -1;
};

inline Out one(Ctx &c, const dtype_info &t, const Bytes &v, int16_t ctype, int64_t cap = 64)
{
    Out o;
    memset(o.buf, 0xEE, sizeof o.buf);
    o.rc = wpi_dtype2ctype(&t, v.data(), static_cast<uint32_t>(v.size()), ctype, o.buf, cap,
                           &c.zone, 1, &o.consumed, &o.written, &o.full);
    return o;
}

} // namespace dtest

namespace dtest
{

// One batch column made by hand: flags, cells of `step` bytes, and the
// string bytes its colstr cells point into.
struct BatchCol {
    std::vector<uint8_t> flags;
    std::vector<uint8_t> cells;
    std::vector<std::string> strings;
    coldata data{};
    bdta3_col col{};
    int16_t step;

    explicit BatchCol(int16_t cell_step) : step(cell_step) {}

    void add_null(uint8_t flag = 0)
    {
        flags.push_back(flag);
        cells.resize(cells.size() + step);
        strings.emplace_back();
    }
    void add_raw(const void *cell)
    {
        flags.push_back(1);
        size_t at = cells.size();
        cells.resize(at + step);
        memcpy(cells.data() + at, cell, step);
        strings.emplace_back();
    }
    // A string cell: the stored bytes and the implied blanks.
    void add_str(const std::string &s, uint32_t blanks = 0)
    {
        strings_added = true;
        flags.push_back(s.empty() && blanks == 0 ? 2 : 1);
        cells.resize(cells.size() + step);
        strings.push_back(s);
        blank_counts.resize(flags.size());
        blank_counts.back() = blanks;
    }
    std::vector<uint32_t> blank_counts;
    bool strings_added = false; // a string column (ROWID cells are as large)

    // Fixes the pointers once every row is added.
    bdta3_col *done()
    {
        blank_counts.resize(flags.size());
        for (size_t r = 0; r < strings.size(); ++r) {
            if (!strings_added || flags[r] == 0)
                continue;
            colstr c{static_cast<uint32_t>(strings[r].size()), blank_counts[r],
                     strings[r].empty() ? nullptr : strings[r].data()};
            memcpy(cells.data() + r * sizeof(colstr), &c, sizeof c);
        }
        data.step = step;
        data.capacity = static_cast<uint32_t>(flags.size());
        data.null_flags = flags.data();
        data.values = cells.data();
        col.data = &data;
        return &col;
    }
};

// The bound array and the rowset's error record of one call.
struct Fill {
    std::vector<uint8_t> elems;
    std::vector<int64_t> ind, oct, wr, ret;
    std::vector<int32_t> used;
    std::vector<uint8_t> flags;
    std::vector<uint16_t> status;
    wpi_diag diag;
    fill_info fill{};
    err_info err{};

    Fill(uint32_t n, int64_t elem_len, bool shared_ind = false)
        : elems(n * elem_len + 8, 0xEE), ind(n, -7), oct(n, -7), wr(n, -7), ret(n, -7), used(n, -7),
          flags(n, 0), status(n, 0)
    {
        wpi_init_diag(&diag, 3, nullptr);
        fill.base = elem_len == 0 ? nullptr : elems.data();
        fill.elem_len = elem_len;
        fill.ind = ind.data();
        fill.oct_len = shared_ind ? ind.data() : oct.data();
        fill.written = wr.data();
        err.diag = &diag;
        err.base_row = 0;
        err.column = 1;
        err.row_flags = flags.data();
        err.row_status = status.data();
        err.lang_id = 1;
        err.local_code = 1;
    }
    ~Fill() { wpi_deinit_diag(&diag); }
    Fill(const Fill &) = delete;
    Fill &operator=(const Fill &) = delete;

    int32_t run(Ctx &c, const dtype_info &t, bdta3_col *col, int16_t ctype, uint32_t first,
                uint32_t n)
    {
        return wpi_dtype2ctype_ex(&t, col, first, n, ctype, &c.zone, used.data(), ret.data(), &fill,
                                  &err);
    }
    uint8_t *elem(uint32_t i) { return elems.data() + i * fill.elem_len; }
    // The codes recorded for position i, in order.
    std::vector<int32_t> codes(uint32_t i)
    {
        std::vector<int32_t> v;
        for (int32_t k = 1; k <= diag.rec_count; ++k) {
            wpi_diag_rec *r = wpi_get_diag_nth_rec(&diag, k);
            if (r != nullptr && r->row == err.base_row + i + 1)
                v.push_back(r->code);
        }
        return v;
    }
};

} // namespace dtest

namespace dtest
{

// A date/time value of a type code in its record form and as the batch
// keeps it.
inline Bytes dt_rec(int32_t type, int y, int mo, int d, int h, int mi, int s, int ns,
                    int zone = 1000, wvtime *unpacked = nullptr)
{
    wvtime v;
    wvtime_encode(&v, y, mo, d, h, mi, s, ns, zone);
    if (unpacked != nullptr)
        *unpacked = v;
    uint8_t rec[16];
    int32_t n = wvtime_write_to_rec4(&v, type, rec, 0, 0);
    return Bytes(rec, rec + (n > 0 ? n : 0));
}

} // namespace dtest
