// Server values into C types, 1,000,000 rows: an INT batch column into
// SLONG (indicator and octet length one array) against memcpy of the same
// values, with no NULLs and with 1%; a VARCHAR of 20 characters into C char,
// UTF-8 into GB18030 against wv_UtfToLocal alone per row, and in the same
// code page against a per-row memcpy loop; the one-value path on the same
// data beside each. Each batch conversion also runs once in a fresh process
// (first use).
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/wv_codepage.h"

namespace
{

// Every op converts all rows once per iteration.
constexpr uint32_t kRows = 1000000;
constexpr int64_t kElem = 64; // the character element

// An INT column whose flags mark present rows with 1 and NULL rows with 0. data and col point into
// the vectors, so an IntData must stay where it is built; the output vectors receive the results.
struct IntData {
    std::vector<int32_t> values;
    std::vector<uint8_t> flags;
    coldata data{};
    bdta3_col col{};
    std::vector<int32_t> out;
    std::vector<int64_t> ind;
    std::vector<uint8_t> row_flags;
    explicit IntData(bool nulls)
        : values(kRows), flags(kRows, 1), out(kRows), ind(kRows), row_flags(kRows)
    {
        std::mt19937 g(7);
        for (uint32_t i = 0; i < kRows; ++i) {
            values[i] = static_cast<int32_t>(g());
            // With NULLs on, each row draws one extra number, so the two instances hold different
            // values. About 1 row in 100 is NULL.
            if (nulls && g() % 100 == 0)
                flags[i] = 0;
        }
        data.step = 4;
        data.capacity = kRows;
        data.null_flags = flags.data();
        data.values = reinterpret_cast<uint8_t *>(values.data());
        // Only the column built without NULLs is marked all-not-null.
        col.all_not_null = nulls ? 0 : 1;
        col.data = &data;
    }
};

// Both columns are built on the first call; main calls this for both before any timing.
IntData &ints(bool nulls)
{
    static IntData plain(false), with_nulls(true);
    return nulls ? with_nulls : plain;
}

// cells holds a length and a pointer into texts for each row, so texts must not change after
// construction.
struct TextData {
    std::vector<std::string> texts;
    std::vector<colstr> cells;
    std::vector<uint8_t> flags;
    coldata data{};
    bdta3_col col{};
    std::vector<char> out;
    std::vector<int64_t> ind, wr;
    std::vector<uint8_t> row_flags;
    TextData()
        : texts(kRows), cells(kRows), flags(kRows, 1), out(kRows * kElem), ind(kRows), wr(kRows),
          row_flags(kRows)
    {
        // 20 characters: letters, digits and CJK in UTF-8.
        static const char *pieces[] = {"a", "Z", "7", "\xE4\xB8\xAD", "\xE6\x96\x87", "\xC3\xA9"};
        std::mt19937 g(11);
        for (uint32_t i = 0; i < kRows; ++i) {
            for (int k = 0; k < 20; ++k)
                texts[i] += pieces[g() % 6];
            cells[i] = colstr{static_cast<uint32_t>(texts[i].size()), 0, texts[i].data()};
        }
        // The column's values are the colstr cells, so the stride is one colstr.
        data.step = sizeof(colstr);
        data.capacity = kRows;
        data.null_flags = flags.data();
        data.values = reinterpret_cast<uint8_t *>(cells.data());
        col.all_not_null = 1;
        col.data = &data;
    }
};

TextData &texts()
{
    static TextData t;
    return t;
}

// The receive direction: the server side is UTF-8 and the local side is GB18030 or UTF-8. nul_term
// asks for terminated character output, and z.cnvt points into this object as in the other
// benches.
struct Context {
    wpi_cnvt_info cv{};
    zone_info z{};
    explicit Context(bool gb)
    {
        cv.local_code = gb ? PG_GB18030 : PG_UTF8;
        cv.svr_code = PG_UTF8;
        cv.recv_mode = gb ? 1 : 0;
        memcpy(z.num_chars, ".,", 3);
        z.cnvt = &cv;
        z.local_code = cv.local_code;
        z.nul_term = 1;
        z.chr_trunc = 1;
    }
};

void int_batch(bool nulls)
{
    IntData &d = ints(nulls);
    Context c(false);
    dtype_info t{7, 4, 0, nullptr, 0};
    // The output stride is 4 bytes. The same ind array is passed for both the indicator and the
    // octet length, and no written-length array is given.
    fill_info f{d.out.data(), 4, d.ind.data(), d.ind.data(), nullptr};
    err_info e{};
    e.row_flags = d.row_flags.data();
    benchmark::DoNotOptimize(
        wpi_dtype2ctype_ex(&t, &d.col, 0, kRows, WSQL_C_SLONG, &c.z, nullptr, nullptr, &f, &e));
}

// The one-value path. NULL rows get -1 without a call, and each other row converts on its own.
void int_values(bool nulls)
{
    IntData &d = ints(nulls);
    Context c(false);
    dtype_info t{7, 4, 0, nullptr, 0};
    for (uint32_t i = 0; i < kRows; ++i) {
        if (d.flags[i] == 0) {
            d.ind[i] = -1;
            continue;
        }
        int32_t cons;
        int64_t w, full;
        wpi_dtype2ctype(&t, reinterpret_cast<const uint8_t *>(&d.values[i]), 4, WSQL_C_SLONG,
                        &d.out[i], 4, &c.z, 1, &cons, &w, &full);
        d.ind[i] = full;
    }
}

// The output stride is the 64-byte element, and wr receives each row's written length.
void text_batch(bool gb)
{
    TextData &d = texts();
    Context c(gb);
    dtype_info t{2, 80, 0, nullptr, 0};
    fill_info f{d.out.data(), kElem, d.ind.data(), d.ind.data(), d.wr.data()};
    err_info e{};
    e.row_flags = d.row_flags.data();
    benchmark::DoNotOptimize(
        wpi_dtype2ctype_ex(&t, &d.col, 0, kRows, WSQL_C_NCHAR, &c.z, nullptr, nullptr, &f, &e));
}

void text_values(bool gb)
{
    TextData &d = texts();
    Context c(gb);
    dtype_info t{2, 80, 0, nullptr, 0};
    for (uint32_t i = 0; i < kRows; ++i) {
        int32_t cons;
        int64_t w, full;
        wpi_dtype2ctype(&t, reinterpret_cast<const uint8_t *>(d.texts[i].data()),
                        static_cast<uint32_t>(d.texts[i].size()), WSQL_C_NCHAR, &d.out[i * kElem],
                        kElem, &c.z, 1, &cons, &w, &full);
        d.ind[i] = full;
    }
}

// Competitors.
void int_memcpy(bool nulls)
{
    // One copy of 4,000,000 bytes, with no indicators or NULL handling.
    IntData &d = ints(nulls);
    memcpy(d.out.data(), d.values.data(), kRows * 4);
    benchmark::ClobberMemory();
}

// The least any conversion into this layout must store: the values, and an
// eight-byte indicator-and-length element per row. It shows how much of the
// distance to memcpy the layout itself takes.
void int_memcpy_and_ind(bool nulls)
{
    IntData &d = ints(nulls);
    memcpy(d.out.data(), d.values.data(), kRows * 4);
    // Every row's element is set to 4, the byte size of an SLONG, as a conversion with no NULLs
    // would store.
    std::fill(d.ind.begin(), d.ind.end(), int64_t{4});
    benchmark::ClobberMemory();
}

// Capacity kElem - 1 leaves one byte for the terminator written at w, matching nul_term in the
// batch runs.
void text_utf_to_local()
{
    TextData &d = texts();
    for (uint32_t i = 0; i < kRows; ++i) {
        uint64_t chars;
        int64_t used, w;
        wv_UtfToLocal(d.texts[i].data(), static_cast<int64_t>(d.texts[i].size()), PG_GB18030,
                      &d.out[i * kElem], kElem - 1, &chars, &used, &w);
        d.out[i * kElem + w] = '\0';
        d.ind[i] = w;
    }
}

void text_memcpy()
{
    TextData &d = texts();
    for (uint32_t i = 0; i < kRows; ++i) {
        size_t n = d.texts[i].size();
        memcpy(&d.out[i * kElem], d.texts[i].data(), n);
        // The terminator the batch output carries, placed after the 20 to 60 copied bytes.
        d.out[i * kElem + n] = '\0';
        d.ind[i] = static_cast<int64_t>(n);
    }
    benchmark::ClobberMemory();
}

using Op = void (*)();

void steady(benchmark::State &state, Op op)
{
    for (auto _ : state)
        op();
}

void first(benchmark::State &state, Op op)
{
    wvbench::first_use(state, op);
}

// Only the no-NULL column is used by the one-value and memcpy runs.
const std::pair<const char *, Op> kOps[] = {
    {"int_batch", [] { int_batch(false); }},
    {"int_batch_nulls", [] { int_batch(true); }},
    {"int_memcpy", [] { int_memcpy(false); }},
    {"int_values", [] { int_values(false); }},
    {"int_memcpy_and_ind", [] { int_memcpy_and_ind(false); }},
    {"gb18030_batch", [] { text_batch(true); }},
    {"utf_to_local", [] { text_utf_to_local(); }},
    {"gb18030_values", [] { text_values(true); }},
    {"same_cp_batch", [] { text_batch(false); }},
    {"row_memcpy", [] { text_memcpy(); }},
    {"same_cp_values", [] { text_values(false); }},
};

} // namespace

int main(int argc, char **argv)
{
    // The data exists before any fork or timing.
    ints(false);
    ints(true);
    texts();
    // As in the other benches, the first-use runs do 5 iterations and report in milliseconds.
    wvbench::register_uses(kOps, &first, &steady, 5, benchmark::kMillisecond);
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &r) {
        const std::string f = "/iterations:5/manual_time";
        // The entries against int_memcpy_and_ind separate the cost of the output layout from the
        // cost of the conversion itself.
        r.ratios({
            {"steady/int_batch", "steady/int_memcpy", 2.0},
            {"steady/int_batch_nulls", "steady/int_memcpy", 2.0},
            {"steady/int_values", "steady/int_memcpy", 0},
            {"steady/int_memcpy_and_ind", "steady/int_memcpy", 0},
            {"steady/int_batch", "steady/int_memcpy_and_ind", 0},
            {"steady/int_batch_nulls", "steady/int_memcpy_and_ind", 0},
            {"steady/gb18030_batch", "steady/utf_to_local", 1.3},
            {"steady/gb18030_values", "steady/utf_to_local", 0},
            {"steady/same_cp_batch", "steady/row_memcpy", 1.5},
            {"steady/same_cp_values", "steady/row_memcpy", 0},
            {"first/int_batch" + f, "first/int_memcpy" + f, 0},
            {"first/gb18030_batch" + f, "first/utf_to_local" + f, 0},
            {"first/same_cp_batch" + f, "first/row_memcpy" + f, 0},
        });
    });
}
