// Server values into the date/time and numeric structures, 1,000,000 rows:
// a TIMESTAMP batch column (and one WITH LOCAL TIME ZONE) into the timestamp
// structure against memcpy of the 16-byte output; VARCHAR
// '2024-01-02 03:04:05.123456' into it without a format against
// std::from_chars over the seven fields with their range checks; DEC(12,2)
// into NUMERIC against xdec_to_char2 alone. The one-value path on the same
// data beside each; each batch conversion also runs once in a fresh process
// (first use).
#include <benchmark/benchmark.h>
#include <string.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/wvdt.h"
#include "wv/xdec.h"
#include "wv/xdec_cast.h"

namespace
{

// Row count shared by every column, output buffer and loop, and the capacity that Column::done
// records; each benchmark case converts all of these rows.
constexpr uint32_t kRows = 1000000;

// One batch column: cells holds the values back to back, flags holds one byte per row, and recs
// holds each value's record bytes for the one-value path. data and col point into cells and flags,
// so done must run only after both have their final size; a later resize would leave those
// pointers dangling.
struct Column {
    using Bytes = std::vector<uint8_t>;
    std::vector<uint8_t> cells, flags;
    std::vector<Bytes> recs;
    coldata data{};
    bdta3_col col{};
    // step is the byte distance between cells. all_not_null is set to 1 to match the flags, which
    // Data fills with 1.
    void done(int16_t step)
    {
        data.step = step;
        data.capacity = kRows;
        data.null_flags = flags.data();
        data.values = cells.data();
        col.all_not_null = 1;
        col.data = &data;
    }
};

// Output for one conversion: size bytes per row in elems, one int64 per row in ind, and one row
// flag per row for err_info. For example, Out{16} gives 16,000,000 bytes of elements.
struct Out {
    std::vector<uint8_t> elems;
    std::vector<int64_t> ind;
    std::vector<uint8_t> row_flags;
    explicit Out(int64_t size) : elems(kRows * size), ind(kRows), row_flags(kRows) {}
};

struct Data {
    Column ts, txt, dec;
    std::vector<std::string> texts;
    std::vector<colstr> strs;
    // ts_out takes the timestamp and the text cases, 16 bytes per row; num_out takes the NUMERIC
    // cases, 19 bytes per row.
    Out ts_out{16}, num_out{19};
    // Scratch for dec_to_char: one 64-byte slot per row.
    std::vector<char> work;
    Data()
    {
        // The fixed seed gives every run, and every fresh first-use process, the same values.
        std::mt19937 g(5);
        ts.cells.resize(kRows * sizeof(wvtime));
        ts.flags.assign(kRows, 1);
        ts.recs.resize(kRows);
        texts.resize(kRows);
        strs.resize(kRows);
        dec.cells.resize(kRows * sizeof(xdec));
        dec.flags.assign(kRows, 1);
        dec.recs.resize(kRows);
        for (uint32_t i = 0; i < kRows; ++i) {
            wvtime v;
            // Year 1990..2029, month 1..12, day 1..28, so every combination is a real date. The
            // fraction is drawn in microseconds and multiplied by 1000.
            wvtime_encode(&v, 1990 + static_cast<int>(g() % 40), 1 + static_cast<int>(g() % 12),
                          1 + static_cast<int>(g() % 28), static_cast<int>(g() % 24),
                          static_cast<int>(g() % 60), static_cast<int>(g() % 60),
                          static_cast<int>(g() % 1000000) * 1000, 1000);
            memcpy(&ts.cells[i * sizeof(wvtime)], &v, sizeof v);
            uint8_t rec[16];
            // n is the number of record bytes written; recs keeps only those.
            int32_t n = wvtime_write_to_rec4(&v, 16, rec, 0, 0);
            ts.recs[i].assign(rec, rec + n);
            // Every text row is the same string. strs[i] points into texts[i], so texts must not
            // change after this loop.
            texts[i] = "2024-01-02 03:04:05.123456";
            strs[i] = colstr{static_cast<uint32_t>(texts[i].size()), 0, texts[i].data()};
            char d[32];
            // %02u always gives two fraction digits, matching DEC(12,2): 5 prints as "1234.05",
            // not "1234.5".
            int len = snprintf(d, sizeof d, "%u.%02u", static_cast<unsigned>(g() % 10000000000ull),
                               static_cast<unsigned>(g() % 100));
            xdec x;
            xdec_from_char(&x, d, static_cast<uint32_t>(len));
            memcpy(&dec.cells[i * sizeof(xdec)], &x, sizeof x);
            uint8_t drec[XDEC_REC_MAX_LEN];
            uint16_t dn = 0;
            xdec_write_to_rec(&x, drec, &dn);
            dec.recs[i].assign(drec, drec + dn);
        }
        // Called only after cells and flags are sized, so the pointers stay valid.
        ts.done(sizeof(wvtime));
        dec.done(sizeof(xdec));
        txt.cells.resize(kRows * sizeof(colstr));
        // The text column's cells are copies of the colstr entries, which still point into texts.
        memcpy(txt.cells.data(), strs.data(), kRows * sizeof(colstr));
        txt.flags.assign(kRows, 1);
        txt.done(sizeof(colstr));
        work.resize(kRows * 64);
    }
};

Data &data()
{
    // Built once, on first call. main calls this before anything else, so construction is never
    // timed and the data exists before any first-use process starts.
    static Data d;
    return d;
}

// z.cnvt points at cv inside the same object. A copy of a Context would still point at the
// original's cv.
struct Context {
    wpi_cnvt_info cv{};
    zone_info z{};
    Context()
    {
        cv.local_code = 1;
        cv.svr_code = 1;
        // Three bytes: the two characters and the terminator.
        memcpy(z.num_chars, ".,", 3);
        z.cnvt = &cv;
        z.local_code = 1;
        z.nul_term = 1;
        z.client_tz = 480;
        z.server_tz = -60;
    }
};

// Converts all rows in one call. The same ind array serves as both the indicator and the length
// target. row_flags is cleared on every call so that flags from an earlier iteration do not carry
// over.
void batch(const dtype_info &t, Column &c, Out &o, int16_t ctype, int64_t size)
{
    Context ctx;
    fill_info f{o.elems.data(), size, o.ind.data(), o.ind.data(), nullptr};
    err_info e{};
    memset(o.row_flags.data(), 0, kRows);
    e.row_flags = o.row_flags.data();
    benchmark::DoNotOptimize(
        wpi_dtype2ctype_ex(&t, &c.col, 0, kRows, ctype, &ctx.z, nullptr, nullptr, &f, &e));
}

// The one-value path: one call per row, reading that row's record bytes. Only full is kept, in
// ind; cons and w are discarded.
void values(const dtype_info &t, Column &c, Out &o, int16_t ctype, int64_t size)
{
    Context ctx;
    for (uint32_t i = 0; i < kRows; ++i) {
        int32_t cons;
        int64_t w, full;
        wpi_dtype2ctype(&t, c.recs[i].data(), static_cast<uint32_t>(c.recs[i].size()), ctype,
                        &o.elems[i * size], size, &ctx.z, 1, &cons, &w, &full);
        o.ind[i] = full;
    }
}

// kLtz differs from kTs only by the 0x1000 bit in the third field.
const dtype_info kTs{16, 8, 6, nullptr, 0}, kLtz{16, 8, 0x1000 | 6, nullptr, 0},
    kVarchar{2, 40, 0, nullptr, 0}, kDec{9, 12, 2, nullptr, 0};

void ts_batch()
{
    batch(kTs, data().ts, data().ts_out, WSQL_C_TIMESTAMP, 16);
}
void ltz_batch()
{
    batch(kLtz, data().ts, data().ts_out, WSQL_C_TIMESTAMP, 16);
}
void ts_values()
{
    values(kTs, data().ts, data().ts_out, WSQL_C_TIMESTAMP, 16);
}
void ts_memcpy()
{
    // ClobberMemory keeps the 16-byte stores from being dropped as unused.
    Data &d = data();
    // The output a copy of 16-byte elements writes.
    for (uint32_t i = 0; i < kRows; ++i)
        memcpy(&d.ts_out.elems[i * 16], &d.ts.cells[i * sizeof(wvtime)], 16);
    benchmark::ClobberMemory();
}

void text_batch()
{
    batch(kVarchar, data().txt, data().ts_out, WSQL_C_TIMESTAMP, 16);
}
void text_values()
{
    Data &d = data();
    Context ctx;
    for (uint32_t i = 0; i < kRows; ++i) {
        int32_t cons;
        int64_t w, full;
        // Reads the text straight from texts; txt.recs is never filled.
        wpi_dtype2ctype(&kVarchar, reinterpret_cast<const uint8_t *>(d.texts[i].data()),
                        static_cast<uint32_t>(d.texts[i].size()), WSQL_C_TIMESTAMP,
                        &d.ts_out.elems[i * 16], 16, &ctx.z, 1, &cons, &w, &full);
    }
}
// Seven fields read with from_chars at their fixed places, each checked
// against its range.
void text_from_chars()
{
    Data &d = data();
    for (uint32_t i = 0; i < kRows; ++i) {
        const char *p = d.texts[i].data();
        // Half-open [start, end) offsets into "2024-01-02 03:04:05.123456": year [0,4) is "2024",
        // month [5,7) is "01", fraction [20,26) is "123456".
        static const int at[7][2] = {{0, 4},   {5, 7},   {8, 10}, {11, 13},
                                     {14, 16}, {17, 19}, {20, 26}};
        static const int lo[7] = {1, 1, 1, 0, 0, 0, 0};
        static const int hi[7] = {9999, 12, 31, 23, 59, 59, 999999};
        int f[7];
        bool ok = true;
        for (int k = 0; k < 7; ++k) {
            auto r = std::from_chars(p + at[k][0], p + at[k][1], f[k]);
            // All seven parses run even after a failure; ok only records whether every field
            // parsed and stayed in range.
            ok = ok && r.ec == std::errc() && f[k] >= lo[k] && f[k] <= hi[k];
        }
        // The fraction is scaled from microseconds by 1000: 123456 becomes 123456000.
        wpi_timestamp_struct s{static_cast<int16_t>(f[0]),         static_cast<uint16_t>(f[1]),
                               static_cast<uint16_t>(f[2]),        static_cast<uint16_t>(f[3]),
                               static_cast<uint16_t>(f[4]),        static_cast<uint16_t>(f[5]),
                               static_cast<uint32_t>(f[6]) * 1000u};
        // A row is written only when all seven fields pass.
        if (ok)
            memcpy(&d.ts_out.elems[i * 16], &s, 16);
    }
    benchmark::ClobberMemory();
}

void dec_batch()
{
    batch(kDec, data().dec, data().num_out, WSQL_C_NUMERIC, 19);
}
void dec_values()
{
    values(kDec, data().dec, data().num_out, WSQL_C_NUMERIC, 19);
}
void dec_to_char()
{
    Data &d = data();
    for (uint32_t i = 0; i < kRows; ++i) {
        // len is discarded; each row writes into its own 64-byte slot of work.
        uint32_t len;
        xdec_to_char2(reinterpret_cast<const xdec *>(&d.dec.cells[i * sizeof(xdec)]),
                      &d.work[i * 64], 64, &len);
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
    // Runs op once in a fresh process through wvbench::first_use.
    wvbench::first_use(state, op);
}

// The names here are the ones the ratio table uses as steady/<name> and first/<name>.
const std::pair<const char *, Op> kOps[] = {
    {"ts_batch", ts_batch},       {"ltz_batch", ltz_batch},   {"ts_memcpy", ts_memcpy},
    {"ts_values", ts_values},     {"text_batch", text_batch}, {"from_chars", text_from_chars},
    {"text_values", text_values}, {"dec_batch", dec_batch},   {"xdec_to_char2", dec_to_char},
    {"dec_values", dec_values},
};

} // namespace

int main(int argc, char **argv)
{
    // The data exists before any fork or timing.
    data();
    wvbench::register_uses(kOps, &first, &steady, 5, benchmark::kMillisecond);
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &r) {
        // Suffix that completes a first-use case's name, matching its 5 manual-time iterations.
        const std::string f = "/iterations:5/manual_time";
        r.ratios({
            // memcpy / ours >= 0.3, i.e. ours at most 3.33 times memcpy's time.
            {"steady/ts_batch", "steady/ts_memcpy", 3.33},
            {"steady/ltz_batch", "steady/ts_memcpy", 6.67},
            {"steady/ts_values", "steady/ts_memcpy", 0},
            {"steady/text_batch", "steady/from_chars", 2.0},
            {"steady/text_values", "steady/from_chars", 0},
            {"steady/dec_batch", "steady/xdec_to_char2", 1.5},
            {"steady/dec_values", "steady/xdec_to_char2", 0},
            {"first/ts_batch" + f, "first/ts_memcpy" + f, 0},
            {"first/text_batch" + f, "first/from_chars" + f, 0},
            {"first/dec_batch" + f, "first/xdec_to_char2" + f, 0},
        });
    });
}
