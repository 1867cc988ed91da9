// Shared fixture of the server-to-C conversion tests: a conversion context,
// column types, and the server record forms of values.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "wpi/dtype_ex.h"
#include "wpi/wpi_hndl.h"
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
        // The old row id: 16-bit first part, 48-bit row number.
        zone.epno_bits = 16;
        zone.real_bits = 48;
        zone.max_hpno = 0;
        zone.max_epno = 0;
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
