// What the sort tests share: batches filled cell by cell, a budget set up
// and checked back at zero, and a session with a host session record.
#pragma once

#include <math.h>

#include <map>
#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/bdta3_sort.h"
#include "wv/ntype_code.h"
#include "wv/wvtime.h"
#include "wv_dta_host.h"

namespace sorttest
{

using dtatest::Session;
using dtatest::Tracker;

// A batch of fixed capacity; every cell starts NULL.
struct Batch {
    Tracker &t;
    bdta3 *b;
    Batch(Tracker &tr, std::vector<uint16_t> types, uint32_t rows) : t(tr)
    {
        b = bdta3_create_with_col_data(nullptr, t.mo(), uint16_t(types.size()), types.data(),
                                       rows > 0 ? rows : 1);
        EXPECT_NE(b, nullptr);
        for (uint16_t c = 0; c < b->n_cols; c++)
            memset(b->cols[c].data->null_flags, 0, rows > 0 ? rows : 1);
        b->n_rows = rows;
    }
    ~Batch() { bdta3_free2(nullptr, t.mo(), b); }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    uint8_t *cell(uint16_t c, uint32_t r)
    {
        coldata *d = b->cols[c].data;
        return d->values + size_t(d->step) * r;
    }
    template <typename T> void put(uint16_t c, uint32_t r, T v)
    {
        memcpy(cell(c, r), &v, sizeof v);
        b->cols[c].data->null_flags[r] = 1;
    }
    void str(uint16_t c, uint32_t r, const std::string &s, uint32_t blanks = 0)
    {
        ASSERT_EQ(bdta3_col_assign_str(nullptr, t.mo(), &b->cols[c], r, s.data(),
                                       uint32_t(s.size()), blanks),
                  0);
        b->cols[c].data->null_flags[r] = 1;
    }
    void null(uint16_t c, uint32_t r) { b->cols[c].data->null_flags[r] = 0; }
    // An empty cell: flag 2, a zero string cell where the column holds strings.
    void empty(uint16_t c, uint32_t r)
    {
        memset(cell(c, r), 0, size_t(b->cols[c].data->step));
        b->cols[c].data->null_flags[r] = 2;
    }
    uint8_t flag(uint16_t c, uint32_t r) const { return b->cols[c].data->null_flags[r]; }
    operator bdta3 *() { return b; }
};

inline wvtime ts(int16_t year, uint8_t month, uint8_t day, uint8_t h = 0, uint8_t mi = 0,
                 uint8_t s = 0, uint32_t nanos = 0, int16_t zone = 1000)
{
    wvtime t{};
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.frac_low[0] = uint8_t(nanos);
    t.frac_low[1] = uint8_t(nanos >> 8);
    t.frac_low[2] = uint8_t(nanos >> 16);
    t.frac_high = uint8_t(nanos >> 24);
    t.zone = zone;
    return t;
}

// A numeric cell's bucket chain, level by level, as the bucket maps give it:
// the bucket sort's order and the runs it tells apart (-0.0 and +0.0 apart).
inline std::vector<uint32_t> bucket_chain(uint16_t type, const void *cell)
{
    std::vector<uint32_t> c;
    switch (type) {
    case NTYPE_INT: {
        int32_t v;
        memcpy(&v, cell, 4);
        c.push_back(sort_get_bucket_seq_int32_first(v));
        for (uint16_t l = 1; l < 4; l++)
            c.push_back(sort_get_bucket_seq_int32(v, l));
        break;
    }
    case NTYPE_BIGINT: {
        int64_t v;
        memcpy(&v, cell, 8);
        c.push_back(sort_get_bucket_seq_int64_first(v));
        for (uint16_t l = 1; l < 8; l++)
            c.push_back(sort_get_bucket_seq_int64(v, l));
        break;
    }
    case NTYPE_REAL:
        c.push_back(sort_get_bucket_seq_float_first(cell));
        for (uint16_t l = 1; l < 4; l++)
            c.push_back(sort_get_bucket_seq_float(cell, l));
        break;
    case NTYPE_DOUBLE:
        c.push_back(sort_get_bucket_seq_double_first(cell));
        for (uint16_t l = 1; l < 8; l++)
            c.push_back(sort_get_bucket_seq_double(cell, l));
        break;
    default:
        c.push_back(sort_get_bucket_seq_datetime_first(cell));
        for (uint16_t l = 1; l < 11; l++)
            c.push_back(sort_get_bucket_seq_datetime(cell, l));
        break;
    }
    return c;
}

// Parameters a test sets, read through the data layer's seam.
struct Params {
    static std::map<int32_t, int32_t> &values()
    {
        static std::map<int32_t, int32_t> v;
        return v;
    }
    static int32_t read(sess_ctx *ctx, int32_t index)
    {
        auto it = values().find(index);
        return it != values().end() ? it->second : wv::dl::para_default(ctx, index);
    }
    static void set(int32_t index, int32_t value)
    {
        values()[index] = value;
        wv::dl::para_set_reader(&Params::read);
    }
};

// Settings, callbacks and parameters put back after each test.
class SortTest : public wvtest::DtaHostTest
{
  protected:
    void TearDown() override
    {
        Params::values().clear();
        wv::dl::para_set_reader(nullptr);
        wv::dl::host_seam_set(nullptr);
        wvtest::DtaHostTest::TearDown();
    }
};

// A budget of limit megabytes for one test, checked back at zero use.
struct Budget {
    explicit Budget(uint32_t limit) { sort_init_global_sort_buf(limit); }
    ~Budget()
    {
        EXPECT_EQ(global_sort_info.used, 0.0) << "a sort kept megabytes of the budget";
        sort_deinit_global_sort_buf();
    }
    Budget(const Budget &) = delete;
    Budget &operator=(const Budget &) = delete;
};

// A sort over a row list: its result, count and the rows as it left them.
struct Sorted {
    int32_t rc = 0;
    uint32_t count = 0;
    std::vector<uint32_t> rows;
};

// rows sorted on the columns cols with the orders and NULL placements given
// (null_last may be null), as a plain sort with a selector.
inline Sorted sort_list(Session &s, Tracker &tr, Batch &b, std::vector<uint32_t> rows,
                        const std::vector<uint16_t> &cols, const std::string &orders,
                        const char *null_last)
{
    Sorted r;
    r.rows = std::move(rows);
    r.rc = bdta3_sort_with_selector(s.get(), tr.mo(), b, uint32_t(r.rows.size()), r.rows.data(), 0,
                                    uint16_t(cols.size()), cols.data(), orders.data(), null_last, 0,
                                    nullptr, &r.count);
    return r;
}

} // namespace sorttest
