// Sorting a 10,000-row batch with bdta3_sort against std::sort and pdqsort
// over the same row array with a lambda on the same cells, for INTEGER,
// BIGINT, DOUBLE, TIMESTAMP, VARCHAR(8), VARCHAR(40) and (INTEGER,
// VARCHAR) keys in five shapes (random, all equal, 95% one value, sorted,
// reversed); DEC and DATE keys, which only the heap sort takes; grouping a
// sorted batch against a loop comparing neighbours; and one sort of INTEGER
// keys of each shape in a fresh process. Settings: SORT_OPT_SIZE at its
// default (0) unless the argument --opt=N is given, a sort budget of 1024 MB.
#include <benchmark/benchmark.h>
#include <pdqsort.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_dta.h"
#include "bench_ratio.h"
#include "npar/dl_para.h"
#include "wv/bdta3_sort.h"
#include "wv/host_sess.h"
#include "wv/ntype_code.h"
#include "wv/sess_ctx.h"
#include "wv/wvtime.h"
#include "wv/xdec.h"

namespace
{

constexpr uint32_t kRows = 10000;
// Value returned for PARA_SORT_OPT_SIZE. main sets it from --opt=N before any sort runs.
int32_t g_opt = 0;
// Nonzero unless --no-bucket is given; para turns it into the SORT_FLAG value.
int32_t g_bucket = 1;

// Installed by main as the parameter reader. It answers the two settings this benchmark controls
// and passes every other index to the library's default.
int32_t para(sess_ctx *ctx, int32_t index)
{
    if (index == wv::dl::PARA_SORT_OPT_SIZE)
        return g_opt;
    if (index == wv::dl::PARA_SORT_FLAG)
        return g_bucket != 0 ? 4 : 0;
    return wv::dl::para_default(ctx, index);
}

// A session with a host record, whose SORT_FLAG copy switches the bucket
// sort on.
sess_ctx *session()
{
    // Zero-initialized once. The static lifetime keeps the pointer stored in the session valid for
    // every sort.
    static ini_host_sess host{};
    static sess_ctx ctx = [] {
        sess_ctx c{};
        c.ini_sess = &host;
        return c;
    }();
    return &ctx;
}

// kShapes and kKeys close the enums and serve as counts for the case table, the argument loops and
// the name arrays.
enum Shape { kRandom, kEqual, kSkewed, kSorted, kReversed, kShapes };
const char *const kShapeNames[] = {"random", "equal", "95pct", "sorted", "reversed"};
enum Key { kInt, kBigint, kDouble, kTimestamp, kVarchar8, kVarchar40, kIntVarchar, kKeys };
const char *const kKeyNames[] = {"INTEGER",  "BIGINT",    "DOUBLE",         "TIMESTAMP",
                                 "VARCHAR8", "VARCHAR40", "INTEGER,VARCHAR"};

// A benchmark case: the batch, the key columns in key order, and the row-number array every sort
// rearranges. rows keeps whatever the last sort left until reset refills it.
struct Case {
    bdta3 *batch = nullptr;
    std::vector<uint16_t> cols;
    std::vector<uint32_t> rows;
};

// The value of row r of a shape, as a rank: sorting by rank sorts the keys.
uint64_t rank(Shape s, uint32_t r, std::mt19937_64 &rng)
{
    // kSkewed draws a fresh value for about one row in 20 and uses 42 for the rest. kReversed
    // counts down from 10,000 to 1 as r rises. Random and skewed rows consume the shared rng, so
    // the case's seed fixes them.
    switch (s) {
    case kRandom:
        return rng();
    case kEqual:
        return 42;
    case kSkewed:
        return rng() % 20 == 0 ? rng() : 42;
    case kSorted:
        return r;
    default:
        return kRows - r;
    }
}

std::string text_of(uint64_t v, size_t len)
{
    // Writes v in base 26 with 'a' as zero, least significant letter last, padded with leading 'a'
    // to len. Only the low len digits are kept; for example, v = 27 with len 8 gives aaaaaabb.
    std::string s(len, 'a');
    for (size_t i = 0; i < len && v != 0; i++, v /= 26)
        s[len - 1 - i] = char('a' + v % 26);
    return s;
}

Case make(Key k, Shape s)
{
    // Seeded from key and shape, so every case gets its own values yet is the same on every run.
    std::mt19937_64 rng(uint64_t(k) * 31 + uint64_t(s));
    Case c;
    std::vector<uint16_t> types;
    switch (k) {
    case kInt:
        types = {NTYPE_INT};
        break;
    case kBigint:
        types = {NTYPE_BIGINT};
        break;
    case kDouble:
        types = {NTYPE_DOUBLE};
        break;
    case kTimestamp:
        types = {NTYPE_DATETIME};
        break;
    case kVarchar8:
    case kVarchar40:
        types = {NTYPE_VARCHAR};
        break;
    // kIntVarchar is the only two-column key: an INTEGER, then a VARCHAR.
    default:
        types = {NTYPE_INT, NTYPE_VARCHAR};
        break;
    }
    c.batch = bdta3_create_with_col_data(nullptr, wvbench::dta_memobj(), uint16_t(types.size()),
                                         types.data(), kRows);
    // Key columns are simply 0..n-1, so the key order is the column order.
    for (uint16_t i = 0; i < types.size(); i++)
        c.cols.push_back(i);
    for (uint32_t r = 0; r < kRows; r++) {
        uint64_t v = rank(s, r, rng);
        for (uint16_t col = 0; col < types.size(); col++) {
            bdta3_col *slot = &c.batch->cols[col];
            coldata *d = slot->data;
            // Cells are addressed by the column's step, so the same code writes cells of every
            // width.
            uint8_t *cell = d->values + size_t(d->step) * r;
            // Every row is non-null; the competitors' comparisons never look at null flags.
            d->null_flags[r] = 1;
            switch (types[col]) {
            case NTYPE_INT: {
                // For the composite key, the INTEGER takes v % 50 and the VARCHAR is built from v
                // / 50. For example, v = 123 gives INTEGER 23 and the text aaaaaaac.
                int32_t x = k == kIntVarchar ? int32_t(v % 50) : int32_t(uint32_t(v));
                memcpy(cell, &x, 4);
                break;
            }
            case NTYPE_BIGINT: {
                int64_t x = int64_t(v);
                memcpy(cell, &x, 8);
                break;
            }
            case NTYPE_DOUBLE: {
                // The rank is read as signed before the division by 7, so random ranks give both
                // negative and positive doubles.
                double x = double(int64_t(v)) / 7.0;
                memcpy(cell, &x, 8);
                break;
            }
            case NTYPE_DATETIME: {
                wvtime t{};
                // u is split into mixed-radix fields. For example, u = 2,650 gives year 1950 (2650
                // % 200 = 50), month 2, day 2 and hour 0.
                uint64_t u = v % 100000000000ull;
                t.year = int16_t(1900 + u % 200);
                t.month = uint8_t(1 + (u / 200) % 12);
                t.day = uint8_t(1 + (u / 2400) % 28);
                t.hour = uint8_t((u / 67200) % 24);
                t.zone = 1000;
                // Sorted and reversed ranks are at most 10,000, so the year comes instead from v /
                // 100 and follows the rank, while the month cycles through v % 12.
                if (s == kSorted || s == kReversed) {
                    t.year = int16_t(1900 + v / 100);
                    t.month = uint8_t(1 + v % 12);
                }
                memcpy(cell, &t, sizeof t);
                break;
            }
            default: {
                size_t len = k == kVarchar40 ? 40 : 8;
                std::string str = text_of(k == kIntVarchar ? v / 50 : v, len);
                bdta3_col_assign_str(nullptr, wvbench::dta_memobj(), slot, r, str.data(),
                                     uint32_t(str.size()), 0);
                break;
            }
            }
        }
    }
    // The row count is set after every cell is written. rows is sized here but filled only by
    // reset.
    c.batch->n_rows = kRows;
    c.rows.resize(kRows);
    return c;
}

Case &get(Key k, Shape s)
{
    // One lazily built case per key and shape, at index k * kShapes + s; for example, VARCHAR40
    // (5) reversed (4) is slot 29.
    static std::vector<Case> cases(size_t(kKeys) * size_t(kShapes));
    Case &c = cases[size_t(k) * size_t(kShapes) + size_t(s)];
    if (c.batch == nullptr)
        c = make(k, s);
    return c;
}

void reset(Case &c)
{
    // Restores the identity order, so every timed sort starts from the batch's stored order.
    for (uint32_t i = 0; i < kRows; i++)
        c.rows[i] = i;
}

// The competitors' comparisons, written out so that the sorts inline them:
// per key type the same three-way comparison the library's comparator of
// that type makes (checked against it before any run, see agree()).
template <typename T> int cmp3(T a, T b)
{
    // Gives -1, 0 or 1 without the overflow that a - b could hit for extreme integers.
    return (a > b) - (a < b);
}

template <typename T> T cell_as(const coldata *d, uint32_t row)
{
    // memcpy reads the cell whatever its alignment.
    T v;
    memcpy(&v, d->values + size_t(d->step) * row, sizeof v);
    return v;
}

struct IntCmp {
    int operator()(const coldata *d, uint32_t a, uint32_t b) const
    {
        return cmp3(cell_as<int32_t>(d, a), cell_as<int32_t>(d, b));
    }
};

struct BigintCmp {
    int operator()(const coldata *d, uint32_t a, uint32_t b) const
    {
        return cmp3(cell_as<int64_t>(d, a), cell_as<int64_t>(d, b));
    }
};

// NaN after every number, -0.0 equal to 0.0.
struct DoubleCmp {
    int operator()(const coldata *d, uint32_t a, uint32_t b) const
    {
        double x = cell_as<double>(d, a), y = cell_as<double>(d, b);
        // x != x holds only for NaN. Without this branch, cmp3 would call a NaN equal to
        // everything.
        if (x != x || y != y) [[unlikely]]
            return x != x && y != y ? 0 : (x != x ? 1 : -1);
        return cmp3(x, y);
    }
};

// Field by field; the zone takes no part.
template <bool kTime> struct WvtimeCmp {
    int operator()(const coldata *d, uint32_t a, uint32_t b) const
    {
        wvtime x = cell_as<wvtime>(d, a), y = cell_as<wvtime>(d, b);
        int r = cmp3(x.year, y.year);
        if (r == 0)
            r = cmp3(x.month, y.month);
        if (r == 0)
            r = cmp3(x.day, y.day);
        // DATE stops at the day (kTime false); TIMESTAMP goes on to hour, minute, second and
        // fraction.
        if (!kTime || r != 0)
            return r;
        if ((r = cmp3(x.hour, y.hour)) != 0 || (r = cmp3(x.minute, y.minute)) != 0 ||
            (r = cmp3(x.second, y.second)) != 0)
            return r;
        return cmp3(frac(x), frac(y));
    }
    static uint32_t frac(const wvtime &t)
    {
        // Assembles the fraction from three low bytes and one high byte; for example, frac_low {1,
        // 2, 0} with frac_high 0 gives 513.
        return uint32_t(t.frac_low[0]) | uint32_t(t.frac_low[1]) << 8 |
               uint32_t(t.frac_low[2]) << 16 | uint32_t(t.frac_high) << 24;
    }
};

// The stored bytes in byte order (the collation this benchmark runs under),
// then the longer text after the shorter.
struct VarcharCmp {
    int operator()(const coldata *d, uint32_t a, uint32_t b) const
    {
        colstr x = cell_as<colstr>(d, a), y = cell_as<colstr>(d, b);
        uint32_t n = x.len < y.len ? x.len : y.len;
        // memcmp runs only over the shorter length and is skipped when either string is empty. On
        // a tie the lengths decide, so ab comes before abc.
        int r = n != 0 ? memcmp(x.data, y.data, n) : 0;
        if (r != 0)
            return r < 0 ? -1 : 1;
        return cmp3(x.len, y.len);
    }
};

struct DecCmp {
    int operator()(const coldata *d, uint32_t a, uint32_t b) const
    {
        xdec x = cell_as<xdec>(d, a), y = cell_as<xdec>(d, b);
        int r = xdec_cmp(&x, &y);
        // Normalizes xdec_cmp's result to -1, 0 or 1, as the other comparators return.
        return (r > 0) - (r < 0);
    }
};

// The keys of a case in order: less(a, b) over row numbers.
template <typename... Cmps> struct Less {
    // One column pointer per comparator, in key order, filled by less_of.
    const coldata *data[sizeof...(Cmps)];
    bool operator()(uint32_t a, uint32_t b) const
    {
        int r = 0;
        size_t i = 0;
        ((r == 0 ? (r = Cmps{}(data[i++], a, b)) : 0), ...);
        return r < 0;
    }
};

template <typename... Cmps> Less<Cmps...> less_of(const Case &c)
{
    Less<Cmps...> l{};
    // Takes the key columns in the case's order, so the Cmps must be listed in that same order.
    for (size_t i = 0; i < sizeof...(Cmps); i++)
        l.data[i] = c.batch->cols[c.cols[i]].data;
    return l;
}

// The library's comparators over the keys, as the anchors' three-way result.
int library_cmp(const Case &c, uint32_t a, uint32_t b)
{
    // The first key that differs decides. Its raw result is returned unnormalized, and callers
    // test it only by sign.
    for (uint16_t col : c.cols) {
        const coldata *d = c.batch->cols[col].data;
        sort2_cmp_fn f = sort2_simple_fun_search(c.batch->types[col]);
        int32_t r = f(nullptr, d->values + size_t(d->step) * a, d->values + size_t(d->step) * b, 0);
        if (r != 0)
            return r;
    }
    return 0;
}

// Hands fn the inlined comparison of the case's keys, having checked that
// it answers as the library's comparators do on neighbours and on random
// pairs: an anchor that compared differently would sort something else.
template <typename Fn> void with_less(Case &c, Fn fn)
{
    // Checks the comparator on the n neighbour pairs (i, i + 1), the last wrapping to row 0, then
    // on n random pairs, testing both argument orders. A mismatch ends the process before any
    // timing.
    auto check = [&c](auto less) {
        static std::mt19937 rng(7);
        const uint32_t n = c.batch->n_rows;
        for (uint32_t i = 0; i < 2 * n; i++) {
            uint32_t a = i < n ? i : rng() % n, b = i < n ? (i + 1) % n : rng() % n;
            int want = library_cmp(c, a, b);
            if (less(a, b) != (want < 0) || less(b, a) != (want > 0)) {
                fprintf(stderr, "the anchor's compare differs from the library's\n");
                exit(1);
            }
        }
        return less;
    };
    const uint16_t t0 = c.batch->types[c.cols[0]];
    // Only the INTEGER, VARCHAR case has two key columns.
    if (c.cols.size() == 2)
        return fn(check(less_of<IntCmp, VarcharCmp>(c)));
    // The first key type picks the comparator. Any type not listed, the VARCHAR keys here, uses
    // the byte comparison.
    switch (t0) {
    case NTYPE_INT:
        return fn(check(less_of<IntCmp>(c)));
    case NTYPE_BIGINT:
        return fn(check(less_of<BigintCmp>(c)));
    case NTYPE_DOUBLE:
        return fn(check(less_of<DoubleCmp>(c)));
    case NTYPE_DATETIME:
        return fn(check(less_of<WvtimeCmp<true>>(c)));
    case NTYPE_DATE:
        return fn(check(less_of<WvtimeCmp<false>>(c)));
    case NTYPE_DEC:
        return fn(check(less_of<DecCmp>(c)));
    default:
        return fn(check(less_of<VarcharCmp>(c)));
    }
}

// An anchor's timed loop: the rows reset untimed, then sorted by the
// competitor with the inlined comparison.
template <typename Sort>
void anchor_loop(benchmark::State &st, Case &c, void (*reset_fn)(Case &), Sort sort)
{
    // with_less checks the comparator once before the loop, so the check is never timed.
    with_less(c, [&](auto less) {
        for (auto _ : st) {
            // The previous iteration left the rows sorted, so they are reset each time, untimed,
            // leaving only the sort measured.
            st.PauseTiming();
            reset_fn(c);
            st.ResumeTiming();
            sort(c.rows.begin(), c.rows.end(), less);
            benchmark::DoNotOptimize(c.rows.data());
        }
    });
}

// Generic lambdas let anchor_loop take either competitor through one Sort parameter.
const auto std_sort = [](auto first, auto last, auto less) { std::sort(first, last, less); };
const auto pdq_sort = [](auto first, auto last, auto less) { pdqsort(first, last, less); };

void BM_Ours(benchmark::State &st)
{
    Case &c = get(Key(st.range(0)), Shape(st.range(1)));
    // One ascending order letter per key column.
    std::string orders(c.cols.size(), 'A');
    for (auto _ : st) {
        st.PauseTiming();
        reset(c);
        st.ResumeTiming();
        uint32_t count = 0;
        // Sorts the case's rows array in place under the session whose parameters para answers;
        // count is passed but not read afterwards.
        int32_t rc = bdta3_sort(session(), wvbench::dta_memobj(), c.batch, kRows, c.rows.data(), 0,
                                uint16_t(c.cols.size()), c.cols.data(), orders.data(), nullptr,
                                nullptr, 0, nullptr, &count, 0);
        // A failed sort marks the run as errored instead of aborting, so the other runs still
        // report.
        if (rc != 0)
            st.SkipWithError("sort failed");
        benchmark::DoNotOptimize(c.rows.data());
    }
    // After the last iteration the rows are checked against the library comparators. An unsorted
    // result marks the run as errored rather than reporting a time for wrong output.
    if (!std::is_sorted(c.rows.begin(), c.rows.end(),
                        [&c](uint32_t a, uint32_t b) { return library_cmp(c, a, b) < 0; }))
        st.SkipWithError("rows out of order");
}

void BM_StdSort(benchmark::State &st)
{
    Case &c = get(Key(st.range(0)), Shape(st.range(1)));
    anchor_loop(st, c, reset, std_sort);
}

void BM_Pdqsort(benchmark::State &st)
{
    Case &c = get(Key(st.range(0)), Shape(st.range(1)));
    anchor_loop(st, c, reset, pdq_sort);
}

// DEC and DATE keys: the heap sort against std::sort.
Case &heap_case(uint16_t type)
{
    static Case dec, date;
    // The DEC and DATE cases are built once each and seeded by their type code. Each holds one key
    // column and sits outside the get table.
    Case &c = type == NTYPE_DEC ? dec : date;
    if (c.batch != nullptr)
        return c;
    std::mt19937_64 rng(type);
    c.batch = bdta3_create_with_col_data(nullptr, wvbench::dta_memobj(), 1, &type, kRows);
    c.cols = {0};
    coldata *d = c.batch->cols[0].data;
    for (uint32_t r = 0; r < kRows; r++) {
        uint8_t *cell = d->values + size_t(d->step) * r;
        d->null_flags[r] = 1;
        if (type == NTYPE_DEC) {
            xdec x{};
            // The integer argument is drawn from [-100,000,000, 99,999,999], each passed with 2.
            xdec_from_dec_int64(&x, int64_t(rng() % 200000000) - 100000000, 2);
            memcpy(cell, &x, sizeof x);
        } else {
            wvtime t{};
            t.year = int16_t(1900 + rng() % 200);
            t.month = uint8_t(1 + rng() % 12);
            t.day = uint8_t(1 + rng() % 28);
            t.zone = 1000;
            memcpy(cell, &t, sizeof t);
        }
    }
    c.batch->n_rows = kRows;
    c.rows.resize(kRows);
    return c;
}

void BM_Ours_Heap(benchmark::State &st)
{
    Case &c = heap_case(uint16_t(st.range(0)));
    for (auto _ : st) {
        st.PauseTiming();
        reset(c);
        st.ResumeTiming();
        uint32_t count = 0;
        bdta3_sort(session(), wvbench::dta_memobj(), c.batch, kRows, c.rows.data(), 0, 1,
                   c.cols.data(), "A", nullptr, nullptr, 0, nullptr, &count, 0);
        benchmark::DoNotOptimize(c.rows.data());
    }
}

void BM_StdSort_Heap(benchmark::State &st)
{
    Case &c = heap_case(uint16_t(st.range(0)));
    anchor_loop(st, c, reset, std_sort);
}

// Grouping a sorted INTEGER batch (runs of 1 to 20 rows).
bdta3 *group_batch()
{
    static bdta3 *b = [] {
        const uint16_t t = NTYPE_INT;
        bdta3 *x = bdta3_create_with_col_data(nullptr, wvbench::dta_memobj(), 1, &t, kRows);
        std::mt19937 rng(3);
        int32_t v = 0;
        for (uint32_t r = 0; r < kRows; r++) {
            // The value rises by one on about one row in ten, so the batch is sorted and made of
            // runs of equal values.
            if (rng() % 10 == 0)
                v++;
            memcpy(x->cols[0].data->values + 4u * r, &v, 4);
            x->cols[0].data->null_flags[r] = 1;
        }
        x->n_rows = kRows;
        return x;
    }();
    return b;
}

// One million INTEGER rows, random.
constexpr uint32_t kBig = 1000000;
Case &big_case()
{
    static Case c;
    if (c.batch != nullptr)
        return c;
    const uint16_t t = NTYPE_INT;
    // Sized for a million rows; big_reset refills rows over the same count.
    c.batch = bdta3_create_with_col_data(nullptr, wvbench::dta_memobj(), 1, &t, kBig);
    c.cols = {0};
    std::mt19937 rng(99);
    for (uint32_t r = 0; r < kBig; r++) {
        int32_t v = int32_t(rng());
        memcpy(c.batch->cols[0].data->values + 4u * r, &v, 4);
        c.batch->cols[0].data->null_flags[r] = 1;
    }
    c.batch->n_rows = kBig;
    c.rows.resize(kBig);
    return c;
}

void big_reset(Case &c)
{
    for (uint32_t i = 0; i < kBig; i++)
        c.rows[i] = i;
}

void BM_Ours_Big(benchmark::State &st)
{
    Case &c = big_case();
    for (auto _ : st) {
        st.PauseTiming();
        big_reset(c);
        st.ResumeTiming();
        uint32_t count = 0;
        bdta3_sort(session(), wvbench::dta_memobj(), c.batch, kBig, c.rows.data(), 0, 1,
                   c.cols.data(), "A", nullptr, nullptr, 0, nullptr, &count, 0);
        benchmark::DoNotOptimize(c.rows.data());
    }
}

void BM_StdSort_Big(benchmark::State &st)
{
    Case &c = big_case();
    anchor_loop(st, c, big_reset, std_sort);
}

void BM_Pdqsort_Big(benchmark::State &st)
{
    Case &c = big_case();
    anchor_loop(st, c, big_reset, pdq_sort);
}

void BM_Ours_Group(benchmark::State &st)
{
    bdta3 *b = group_batch();
    // ends has room for one entry per row, the most groups possible.
    std::vector<uint32_t> ends(kRows);
    const uint16_t key = 0;
    const sort2_equ_fn equ = sort2_equ_normal_cmp;
    for (auto _ : st) {
        // count starts at 0 on every iteration. The batch is only read, so nothing needs
        // resetting.
        uint32_t count = 0;
        bdta3_gen_group_fast(nullptr, b, &equ, &key, 1, ends.data(), &count);
        benchmark::DoNotOptimize(count);
    }
}

void BM_Loop_Group(benchmark::State &st)
{
    bdta3 *b = group_batch();
    std::vector<uint32_t> ends(kRows);
    const int32_t *v = reinterpret_cast<const int32_t *>(b->cols[0].data->values);
    for (auto _ : st) {
        uint32_t count = 0;
        // Records the last row of each run, and the final run's end, kRows - 1, is added after the
        // loop. For example, values 5, 5, 7 give ends 1 and 2.
        for (uint32_t i = 1; i < kRows; i++)
            if (v[i] != v[i - 1])
                ends[count++] = i - 1;
        ends[count++] = kRows - 1;
        benchmark::DoNotOptimize(count);
    }
}

// The first sort of a process: INTEGER keys of one shape (the argument).
void BM_First_Ours(benchmark::State &st)
{
    Case &c = get(kInt, Shape(st.range(0)));
    // The rows are put in identity order once, before first_use runs the sort.
    reset(c);
    wvbench::first_use(st, [&] {
        uint32_t count = 0;
        bdta3_sort(session(), wvbench::dta_memobj(), c.batch, kRows, c.rows.data(), 0, 1,
                   c.cols.data(), "A", nullptr, nullptr, 0, nullptr, &count, 0);
    });
}

void BM_First_StdSort(benchmark::State &st)
{
    Case &c = get(kInt, Shape(st.range(0)));
    reset(c);
    // The comparator check runs here, outside first_use, so it is not part of the first-use time.
    with_less(c, [&](auto less) {
        wvbench::first_use(st, [&] { std::sort(c.rows.begin(), c.rows.end(), less); });
    });
}

void BM_First_Pdqsort(benchmark::State &st)
{
    Case &c = get(kInt, Shape(st.range(0)));
    reset(c);
    with_less(c, [&](auto less) {
        wvbench::first_use(st, [&] { pdqsort(c.rows.begin(), c.rows.end(), less); });
    });
}

// One argument per shape for the first-use runs.
void first_args(benchmark::internal::Benchmark *b)
{
    for (int s = 0; s < kShapes; s++)
        b->Arg(s);
}

// Every key paired with every shape: 7 × 5 = 35 argument pairs.
void args(benchmark::internal::Benchmark *b)
{
    for (int k = 0; k < kKeys; k++)
        for (int s = 0; s < kShapes; s++)
            b->Args({k, s});
}

} // namespace

// 30 iterations with manual time. The library appends /iterations:30/manual_time to these names,
// and main's pairs repeat that suffix.
BENCHMARK(BM_First_Ours)->Apply(first_args)->Iterations(30)->UseManualTime();
BENCHMARK(BM_First_StdSort)->Apply(first_args)->Iterations(30)->UseManualTime();
BENCHMARK(BM_First_Pdqsort)->Apply(first_args)->Iterations(30)->UseManualTime();
BENCHMARK(BM_Ours)->Apply(args);
BENCHMARK(BM_StdSort)->Apply(args);
BENCHMARK(BM_Pdqsort)->Apply(args);
BENCHMARK(BM_Ours_Big)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort_Big)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdqsort_Big)->Unit(benchmark::kMillisecond);
// The argument is the type code itself, which heap_case reads as the column type and main uses in
// the run names.
BENCHMARK(BM_Ours_Heap)->Arg(NTYPE_DEC)->Arg(NTYPE_DATE);
BENCHMARK(BM_StdSort_Heap)->Arg(NTYPE_DEC)->Arg(NTYPE_DATE);
BENCHMARK(BM_Ours_Group);
BENCHMARK(BM_Loop_Group);

int main(int argc, char **argv)
{
    // Both flags are read before para is installed and before any sort. Initialize is handed the
    // full argv afterwards.
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], "--opt=", 6) == 0)
            g_opt = atoi(argv[i] + 6);
        else if (strcmp(argv[i], "--no-bucket") == 0)
            g_bucket = 0;
    // Installs para as the parameter reader, so g_opt and g_bucket take effect in the sorts.
    wv::dl::para_set_reader(para);
    sort_init_global_sort_buf(1024);
    printf("settings: %u rows (one case of %u), SORT_OPT_SIZE %d, sort budget 1024 MB, bucket "
           "sort %s\n",
           kRows, kBig, g_opt, g_bucket != 0 ? "on (--no-bucket: off)" : "off");
    benchmark::Initialize(&argc, argv);
    wvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<wvbench::Pair> pairs;
    for (int k = 0; k < kKeys; k++)
        for (int s = 0; s < kShapes; s++) {
            // Run names take the form BM_Ours/k/s, matching the Args pairs from args().
            std::string a = "/" + std::to_string(k) + "/" + std::to_string(s);
            std::string what = std::string(kKeyNames[k]) + " " + kShapeNames[s];
            // Each key and shape is compared with both competitors at a target of 1.0, under a
            // label naming the case.
            pairs.push_back({"BM_Ours" + a, "BM_StdSort" + a, 1.0, what + " vs std::sort"});
            pairs.push_back({"BM_Ours" + a, "BM_Pdqsort" + a, 1.0, what + " vs pdqsort"});
        }
    for (int s = 0; s < kShapes; s++) {
        const std::string a = "/" + std::to_string(s) + "/iterations:30/manual_time";
        const std::string what = std::string("first sort, INTEGER ") + kShapeNames[s];
        pairs.push_back({"BM_First_Ours" + a, "BM_First_StdSort" + a, 1.0, what + " vs std::sort"});
        pairs.push_back({"BM_First_Ours" + a, "BM_First_Pdqsort" + a, 1.0, what + " vs pdqsort"});
    }
    pairs.push_back({"BM_Ours_Big", "BM_StdSort_Big", 1.0, "1M INTEGER random vs std::sort"});
    pairs.push_back({"BM_Ours_Big", "BM_Pdqsort_Big", 1.0, "1M INTEGER random vs pdqsort"});
    // Grouping gets a looser target of 1.5 against the neighbour loop.
    pairs.push_back({"BM_Ours_Group", "BM_Loop_Group", 1.5, "grouping vs neighbour loop"});
    reporter.labelled_ratios(pairs);
    // Reported without a target.
    reporter.ratios({{"BM_Ours_Heap/" + std::to_string(NTYPE_DEC),
                      "BM_StdSort_Heap/" + std::to_string(NTYPE_DEC), 0},
                     {"BM_Ours_Heap/" + std::to_string(NTYPE_DATE),
                      "BM_StdSort_Heap/" + std::to_string(NTYPE_DATE), 0}});
    benchmark::Shutdown();
    return 0;
}
