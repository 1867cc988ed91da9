// Server values into the application's date, time and timestamp structures:
// from date/time columns by taking fields of the unpacked value, and from
// text by parsing it with the context's compiled format of the target's
// kind or as a default literal. One step per source and target serves the
// one-value and the batch cell, so that a value's outcome does not depend on
// the form the server sent it in.
#pragma once

#include "calc/wvtime/wvdt_near.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/dtype_chr.h"
#include "wpi/conv/dtype_num.h"
#include "wv/wvdt.h"
#include "wv/wvtime_fmt.h"
#include "wv/wvtime_literal.h"

namespace wpi_cnv
{

// Sources: a date/time column (any of the date/time type codes), or text.
enum dt_src : int { DS_DT, DS_CHR };

// The size of the structure of C type 13, 14 or 15.
constexpr int64_t dt_size(int c)
{
    return c == WSQL_C_TIMESTAMP ? 16 : 6;
}

// The server type code a text is read as for a target, and the context's
// format slot of that kind.
constexpr int32_t dt_parse_type(int c)
{
    return c == WSQL_C_DATE ? 14 : c == WSQL_C_TIME ? 15 : 16;
}

constexpr int dt_fmt_slot(int c)
{
    return c == WSQL_C_DATE   ? WPI_DTFMT_SLOT_DATE
           : c == WSQL_C_TIME ? WPI_DTFMT_SLOT_TIME
                              : WPI_DTFMT_SLOT_TIMESTAMP;
}

inline bool is_time_type(int32_t type)
{
    return type == 15 || type == 22;
}

// A TIMESTAMP column declared WITH LOCAL TIME ZONE: moved from the
// database's zone to the session's.
inline bool is_ltz(const dtype_info *t)
{
    return (t->type == 16 || t->type == 26) && (t->scale & 0x1000) != 0;
}

// Fills the structure of C type C from a value of server type `type`. A
// TIME value has no date: the timestamp structure gets year, month and day
// 0. The fields are read from the unpacked value directly, the fraction
// through its accessor: this runs once per row of a batch.
template <int C> inline void put_dt(const wvtime &v, int32_t type, uint8_t *out)
{
    if constexpr (C == WSQL_C_DATE) {
        wpi_date_struct d{v.year, v.month, v.day};
        memcpy(out, &d, sizeof d);
    } else if constexpr (C == WSQL_C_TIME) {
        wpi_time_struct t{v.hour, v.minute, v.second};
        memcpy(out, &t, sizeof t);
    } else {
        const bool no_date = is_time_type(type);
        const uint32_t frac = static_cast<uint32_t>(wvtime_get_msec(&v));
        wpi_timestamp_struct s{no_date ? int16_t{0} : v.year,
                               no_date ? uint16_t{0} : uint16_t{v.month},
                               no_date ? uint16_t{0} : uint16_t{v.day},
                               v.hour,
                               v.minute,
                               v.second,
                               frac};
        memcpy(out, &s, sizeof s);
    }
}

// Structure C from fields of a value with a date, as put_dt writes it.
template <int C>
[[gnu::always_inline]] inline void put_fields(const wvdt_near::Fields &f, uint8_t *out)
{
    if constexpr (C == WSQL_C_DATE) {
        const uint64_t w =
            static_cast<uint16_t>(f.year) | f.month << 16 | static_cast<uint64_t>(f.day) << 32;
        memcpy(out, &w, 6);
    } else if constexpr (C == WSQL_C_TIME) {
        const uint64_t w = f.hour | f.minute << 16 | static_cast<uint64_t>(f.second) << 32;
        memcpy(out, &w, 6);
    } else {
        const uint64_t lo = static_cast<uint16_t>(f.year) | f.month << 16 |
                            static_cast<uint64_t>(f.day) << 32 |
                            static_cast<uint64_t>(f.hour) << 48;
        const uint64_t hi = f.minute | f.second << 16 | static_cast<uint64_t>(f.frac) << 32;
        memcpy(out, &lo, 8);
        memcpy(out + 8, &hi, 8);
    }
}

// A column's local-zone move, made once for its rows: the minutes as the
// record's reader takes them (16 bits), and whether the short way serves.
struct LtzMove {
    int16_t minutes;
    bool near;
    bool nano;
    wvdt_near::Shift by;
    LtzMove(int32_t total, int32_t type)
        : minutes(static_cast<int16_t>(total)), near(minutes > -1440 && minutes < 1440),
          nano(type == 26), by(minutes)
    {
    }
};

// The work area of a text: longer texts are taken only when what lies past
// it is blanks, so that a cut never makes an unreadable text readable.
constexpr uint32_t kTextWork = 32767;

inline bool fit_work_area(const char *p, uint32_t *len)
{
    if (*len <= kTextWork)
        return true;
    for (uint32_t k = kTextWork; k < *len; ++k)
        if (p[k] != ' ')
            return false;
    *len = kTextWork;
    return true;
}

// Text read as a value of the target's kind: with the context's format of
// that kind when it has one (names in the connection's language, the text
// in the server's code page, where its bytes are), else as a default
// literal. WPI_ERR_DATE_STRING when it does not read.
template <int C> inline int32_t dt_parse(const char *p, uint32_t len, zone_info *z, wvtime *v)
{
    if (!fit_work_area(p, &len))
        return WPI_ERR_DATE_STRING;
    int32_t r;
    zone_dtfmt_slot &slot = z->slots[dt_fmt_slot(C)];
    if (slot.used != 0) {
        const int32_t lang = z->cnvt != nullptr ? z->cnvt->lang_id2 : 0;
        const int32_t code = z->cnvt != nullptr ? z->cnvt->svr_code : z->local_code;
        wpi_set_dfm_info(&slot.format, lang, code, -1, z->num_chars[0]);
        r = char_to_date_simple_with_alen(p, len, &slot.format,
                                          static_cast<uint16_t>(dt_parse_type(C)), v, 0);
    } else {
        int32_t prec = 0;
        r = wvtime_from_char_ex2(p, static_cast<int32_t>(len), dt_parse_type(C), v, &prec);
    }
    return (r < 0 || r == WVTIME_EMPTY_TEXT) ? WPI_ERR_DATE_STRING : 70000;
}

// The structure a date/time column's own binary and default targets take.
constexpr int dt_own_ctype(int slot)
{
    return slot == 14 ? WSQL_C_DATE : slot == 15 ? WSQL_C_TIME : WSQL_C_TIMESTAMP;
}

// The one-value cell of source S into structure C. A null buffer takes the
// lengths only; a buffer below the structure is refused (WPI_ERR_BUFFER_SHORT).
template <int S, int C>
int32_t d2c_dt(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf, int64_t cap,
               zone_info *zone, int32_t *consumed, int64_t *written, int64_t *full)
{
    constexpr int64_t w = dt_size(C);
    if (buf != nullptr && cap < w)
        return WPI_ERR_BUFFER_SHORT;
    if (value == nullptr && len != 0)
        return WPI_ERR_INVALID_MSG;
    wvtime v;
    int32_t src_type = type->type;
    if constexpr (S == DS_DT) {
        if (len == 0 || len != datetime_rec_len(type->type))
            return WPI_ERR_INVALID_MSG;
        v = wvtime_from_rec4(value, type->type, is_ltz(type) ? 1 : 0,
                             zone->client_tz - zone->server_tz);
    } else {
        int32_t rc = dt_parse<C>(reinterpret_cast<const char *>(value), len, zone, &v);
        if (rc < 0)
            return rc;
        src_type = dt_parse_type(C);
    }
    if (buf != nullptr)
        put_dt<C>(v, src_type, static_cast<uint8_t *>(buf));
    *consumed = static_cast<int32_t>(len);
    *written = buf != nullptr ? w : 0;
    *full = w;
    return 70000;
}

// Local-zone rows from i on, as long as each has a value (not failed before)
// that the short way moves within its month: no call in the loop, so that
// the fields have the registers. Returns the first row it did not take.
template <int C, bool Nano>
uint32_t ltz_run(const uint8_t *src, const uint8_t *nf, const uint8_t *failed, uint32_t i,
                 uint32_t n, wvdt_near::Shift by, uint8_t *base, int64_t stride, int64_t *ind)
{
    constexpr int64_t w = dt_size(C);
    for (; i < n; ++i) {
        if (failed[i] != 0 || (nf != nullptr && wpi_batch_flag_class(nf[i]) != 1))
            break;
        // Bytes 0-7 and 5-12 of the cell; the fraction's bytes are 7-9
        // and 12.
        const uint8_t *cell = src + static_cast<size_t>(i) * sizeof(wvtime);
        uint64_t lo, hi;
        memcpy(&lo, cell, 8);
        memcpy(&hi, cell + 5, 8);
        uint32_t frac =
            static_cast<uint32_t>(lo >> 56 | (hi >> 24 & 0xFFFF) << 8 | (hi >> 56) << 24);
        if (!wvdt_near::ordinary_word(lo, frac)) [[unlikely]]
            break;
        uint32_t hour = lo >> 32 & 0xFF, minute = lo >> 40 & 0xFF;
        const uint32_t day = wvdt_near::shift_clock(hour, minute, lo >> 24 & 0xFF, by);
        // A move into the next or the previous month is left to the
        // caller too: rare, and a call here would cost every row.
        if (!wvdt_near::in_month(static_cast<int16_t>(lo & 0xFFFF), lo >> 16 & 0xFF, day))
            [[unlikely]]
            break;
        if constexpr (!Nano)
            frac = frac / 1000 * 1000;
        // Year and month stay where they are in the structure's first word.
        const wvdt_near::Fields f{static_cast<int16_t>(lo & 0xFFFF),
                                  static_cast<uint32_t>(lo >> 16 & 0xFF),
                                  day,
                                  hour,
                                  minute,
                                  static_cast<uint32_t>(lo >> 48 & 0xFF),
                                  frac};
        put_fields<C>(f, base + static_cast<int64_t>(i) * stride);
        if (ind != nullptr)
            ind[i] = w;
    }
    return i;
}

// The rows loop when only the elements and one array of lengths are wanted:
// stored values taken as they are, a local-zone one moved as its record
// reads back; one load, one store and the length per row, the row test
// inline. Local-zone rows go in runs of ltz_run; a row it stops at is done
// here.
template <int C, bool Ltz, bool Nano = false>
[[gnu::noinline]] void plain_rows(const bdta3_col *col, uint32_t first, uint32_t n, int32_t t,
                                  const LtzMove move, uint8_t *base, int64_t stride, int64_t *ind,
                                  err_info *err)
{
    constexpr int64_t w = dt_size(C);
    constexpr size_t step = sizeof(wvtime);
    const uint8_t *src = col->data->values + static_cast<size_t>(first) * step;
    const uint8_t *nf = col->all_not_null != 0 ? nullptr : col->data->null_flags + first;
    const uint8_t *failed = err->row_flags;
    for (uint32_t i = 0; i < n; ++i) {
        if constexpr (Ltz) {
            if (move.near) {
                i = ltz_run<C, Nano>(src, nf, failed, i, n, move.by, base, stride, ind);
                if (i == n)
                    break;
            }
        }
        if (failed[i] != 0)
            continue;
        if (nf != nullptr && wpi_batch_flag_class(nf[i]) != 1) {
            wpi_check_data_valid(col, first + i, err, ind, i);
            continue;
        }
        const uint8_t *cell = src + i * step;
        uint8_t *out = base + static_cast<int64_t>(i) * stride;
        wvtime v;
        memcpy(&v, cell, sizeof v);
        if constexpr (Ltz) {
            // Outside the short way: through the record.
            wvtime moved;
            if (wvtime_ltz_reread(&v, t, move.minutes, &moved) != 0) {
                wpi_set_err_info_code(err, WPI_ERR_INVALID_MSG, i);
                continue;
            }
            v = moved;
        }
        put_dt<C>(v, t, out);
        if (ind != nullptr)
            ind[i] = w;
    }
}

// The batch cell: the frame's loop around the same step. An element below
// the structure fails each row that has a value with WPI_ERR_BUFFER_SHORT; NULL rows still
// get their indicator.
template <int S, int C>
int32_t d2c_ex_dt(const bdta3_col *col, uint32_t first, uint32_t n, const dtype_info *type,
                  zone_info *zone, int32_t *consumed, int64_t *returned, fill_info *fill,
                  err_info *err)
{
    constexpr int64_t w = dt_size(C);
    constexpr int16_t step = S == DS_DT ? sizeof(wvtime) : sizeof(colstr);
    int32_t rc = wpi_batch_rows_ok(col, first, n);
    if (rc < 0)
        return rc;
    if (n != 0 && col->data->step != step)
        return WPI_ERR_INVALID_MSG;
    uint8_t *base = static_cast<uint8_t *>(fill->base);
    const int64_t stride = fill->elem_len;
    const bool too_small = base != nullptr && stride < w;
    const uint32_t rec_len = datetime_rec_len(type->type);
    const bool ltz = is_ltz(type);
    if constexpr (S == DS_DT) {
        // The common case: only the elements and the lengths wanted.
        if (!too_small && base != nullptr && consumed == nullptr && returned == nullptr &&
            fill->ind == fill->oct_len && fill->written == nullptr) {
            const LtzMove move(zone->client_tz - zone->server_tz, type->type);
            if (!ltz)
                plain_rows<C, false>(col, first, n, type->type, move, base, stride, fill->ind, err);
            else if (move.nano)
                plain_rows<C, true, true>(col, first, n, type->type, move, base, stride, fill->ind,
                                          err);
            else
                plain_rows<C, true>(col, first, n, type->type, move, base, stride, fill->ind, err);
            return 70000;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t row = first + i;
        if constexpr (S == DS_CHR) {
            // A column's texts lie wherever their values were read, not
            // in the order of the rows: the text some rows ahead is asked
            // for now, so that the parser's first read of it does not wait
            // on memory. A prefetch never faults, so a NULL row's stale
            // pointer is harmless.
            constexpr uint32_t kAhead = 8;
            if (i + kAhead < n) {
                colstr ahead;
                memcpy(&ahead, col->data->values + static_cast<size_t>(row + kAhead) * step,
                       sizeof ahead);
                __builtin_prefetch(ahead.data);
            }
        }
        if (!row_has_value(col, row, err, fill->ind, i))
            continue;
        if (too_small) {
            wpi_set_err_info_code(err, WPI_ERR_BUFFER_SHORT, i);
            continue;
        }
        const uint8_t *cell = col->data->values + static_cast<size_t>(row) * step;
        wvtime v;
        int32_t src_type = type->type;
        int32_t used;
        if constexpr (S == DS_DT) {
            memcpy(&v, cell, sizeof v);
            if (ltz) {
                // As the record reads back, so that the zone move is the
                // one-value path's.
                wvtime moved;
                if (wvtime_ltz_reread(&v, type->type, zone->client_tz - zone->server_tz, &moved) !=
                    0) {
                    wpi_set_err_info_code(err, WPI_ERR_INVALID_MSG, i);
                    continue;
                }
                v = moved;
            }
            used = static_cast<int32_t>(rec_len);
        } else {
            colstr c;
            memcpy(&c, cell, sizeof c);
            const uint32_t len = c.data == nullptr ? 0 : c.len;
            int32_t code = dt_parse<C>(c.data, len, zone, &v);
            if (code < 0) {
                wpi_set_err_info_code(err, code, i);
                continue;
            }
            src_type = dt_parse_type(C);
            used = static_cast<int32_t>(len + c.n_blank);
        }
        if (base != nullptr)
            put_dt<C>(v, src_type, base + static_cast<int64_t>(i) * stride);
        const int64_t placed = base != nullptr ? w : 0;
        set_lengths(fill, w, placed, i);
        if (consumed != nullptr)
            consumed[i] = used;
        if (returned != nullptr)
            returned[i] = placed;
    }
    return 70000;
}

} // namespace wpi_cnv
