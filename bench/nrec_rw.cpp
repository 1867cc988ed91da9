// Writing and reading one stored record of eight columns (INT, BIGINT, DEC,
// VARCHAR(20), DATE, and NULLs in INT, VARCHAR and BIGINT) against a plain
// loop that copies the same field bytes with their prefixes, frame and
// trailer, in the same process. Reading goes through a host locator that
// scans the record once per record, as a data page's host does, and decodes
// each field into the tuple's typed values. Rows/s are printed; the target
// is 3x.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench_ratio.h"
#include "wv/dop_data.h"
#include "wv/dop_fld.h"
#include "wv/dta_var.h"
#include "wv/nrec.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"
#include "wv/tuple4.h"
#include "wv/wvtime.h"
#include "wv/xdec.h"

namespace
{

// Ignores the context, source, tag and line arguments and takes the block straight from malloc.
void *mo_alloc(sess_ctx *, void *, uint64_t len, const char *, uint32_t)
{
    return malloc(len);
}
// Hands the block back to free and always reports 0.
int32_t mo_free(sess_ctx *, void *, void *p)
{
    free(p);
    return 0;
}

// Builds the memory object once, as a function-local static. The lambda's src holds the address of
// the lambda's local m, which the copy into o carries along, so src is set to o itself on every
// call; the value is the same each time.
rt_memobj *mo()
{
    static rt_memobj o = [] {
        rt_memobj m{};
        m.alloc = mo_alloc;
        m.free = mo_free;
        m.src = &m; // any non-null source: blocks go back through mo_free
        m.kind = RT_MEMOBJ_POOL;
        return m;
    }();
    o.src = &o;
    return &o;
}

// The column count; it sizes every per-column array below and the two null-pair bytes of the
// record header.
constexpr uint16_t kCols = 8;

// One row built once: eight column types, their field descriptors, an identity position map, the
// tuple descriptor and a tuple whose first five values are set here. Values 5 to 7 are never
// assigned.
struct Row {
    ntype types[kCols];
    tuple4_fld_desc flds[kCols];
    uint16_t pos[kCols];
    tuple4_desc desc{};
    tuple4 *tuple = nullptr;
    sess_ctx ctx{};

    Row()
    {
        const uint16_t codes[kCols] = {NTYPE_INT,  NTYPE_BIGINT, NTYPE_DEC,     NTYPE_VARCHAR,
                                       NTYPE_DATE, NTYPE_INT,    NTYPE_VARCHAR, NTYPE_BIGINT};
        for (uint16_t i = 0; i < kCols; i++) {
            types[i] = ntype{};
            types[i].type = codes[i];
            // VARCHAR gets length 20 and DEC length 12 with precision 2; the other types keep 0.
            types[i].len = codes[i] == NTYPE_VARCHAR ? 20 : codes[i] == NTYPE_DEC ? 12 : 0;
            types[i].prec = codes[i] == NTYPE_DEC ? 2 : 0;
            flds[i] = tuple4_fld_desc{};
            flds[i].type = types[i];
            flds[i].rec_pos = i;
            // Every field starts with fixed_off 0xFFFF; only the first two get offsets below.
            flds[i].dflt_len = -2;
            flds[i].fixed_off = 0xFFFF;
            pos[i] = i;
        }
        // INT at 0 with width 4 puts the BIGINT at 4, matching the first two entries of widths.
        flds[0].fixed_off = 0;
        flds[1].fixed_off = 4;
        desc.n_flds = desc.n_stored = kCols;
        desc.flds = flds;
        desc.pos_map = pos;
        // The trailer flag is set on the descriptor; plain_write adds 19 zero bytes after the
        // fields.
        desc.trx_trailer = 1;
        // Without the tuple nothing can be written or read, so a failure stops the process.
        tuple = tuple4_space_create(&ctx, mo(), &desc);
        if (tuple == nullptr)
            abort();
        dop_data **v = tuple->values;
        v[0]->i4.flag = 1;
        v[0]->i4.v = 123456;
        v[1]->i8.flag = 1;
        v[1]->i8.v = 9876543210LL;
        v[2]->dec.flag = 1;
        // The length 8 is the character count of "12345.67".
        if (xdec_from_char(&v[2]->dec.v, "12345.67", 8) != 0)
            abort();
        const char *name = "a row of the bench";
        // The name is 18 characters, under the declared 20 and under 128, so plain_write's
        // one-byte length prefix can hold it.
        if (nstr_assign_const_ex(&ctx, mo(), &v[3]->str, uint32_t(strlen(name)), name) != 0)
            abort();
        v[4]->time.flag = 1;
        // Zeroes the whole time value first so only year, month and day carry data.
        memset(&v[4]->time.v, 0, sizeof v[4]->time.v);
        wvtime_set_year(&v[4]->time.v, 2026);
        wvtime_set_month(&v[4]->time.v, 12);
        wvtime_set_day(&v[4]->time.v, 14);
    }
};

// Built on first call; main calls it before any benchmark so construction is never timed.
Row &row()
{
    static Row r;
    return r;
}

// The host's scanning locator: one walk over the record gives every
// field's place; each call then answers from it.
struct Scan {
    // The record last scanned; scan compares this pointer alone, not the bytes behind it.
    const uint8_t *rec = nullptr;
    uint16_t off[kCols];
    int16_t len[kCols];
} g_scan;

// Stored width per column; 0 marks a variable field that carries a length prefix instead.
const uint8_t widths[kCols] = {4, 8, 0, 0, 3, 4, 0, 8};

// Walks the record once and caches every field's offset and length for the locator hooks.
void scan(const uint8_t *rec)
{
    // A repeat call on the same address answers from the cache, so a caller that rewrites bytes at
    // one address must clear g_scan.rec first, as BM_ReadTuple does.
    if (g_scan.rec == rec)
        return;
    g_scan.rec = rec;
    uint32_t p = nrec_header_size(kCols);
    for (uint16_t i = 0; i < kCols; i++) {
        // Two bits per column, four columns per byte, from byte 2: column 5 reads byte 3, bits 2
        // and 3.
        const uint32_t pair = (rec[2 + i / 4] >> (2 * (i % 4))) & 3;
        uint32_t w = widths[i];
        // A null variable field takes no bytes at all, while a null fixed field still takes its
        // full width.
        if (w == 0 && pair != NREC_PAIR_NULL) {
            const uint8_t b = rec[p++];
            // A prefix byte with the high bit set holds the length in its low seven bits (0x92
            // gives 18); otherwise it is the high byte of a two-byte length.
            w = (b & 0x80) ? (b & 0x7F) : ((uint32_t(b) << 8) | rec[p++]);
        }
        g_scan.off[i] = uint16_t(p);
        // A null field reports length 0xFFFE, which is -2 as int16.
        g_scan.len[i] = pair == NREC_PAIR_NULL ? int16_t(0xFFFE) : int16_t(w);
        p += w;
    }
}

// Installed as the fixed-field hook in main; every call answers from the cached scan, and the
// descriptor and extra arguments are unused.
const uint8_t *loc_fixed(sess_ctx *, void *, const uint8_t *rec, uint16_t f, void *, int16_t *len,
                         int16_t *oor)
{
    scan(rec);
    *oor = 0;
    *len = g_scan.len[f];
    return rec + g_scan.off[f];
}
// Like loc_fixed but also returns the offset; the second length is always 0.
const uint8_t *loc_scan(sess_ctx *, void *, const uint8_t *rec, uint16_t f, void *, uint16_t *off,
                        int16_t *len, int16_t *len2, int16_t *oor)
{
    scan(rec);
    *oor = 0;
    *off = g_scan.off[f];
    *len = g_scan.len[f];
    *len2 = 0;
    return rec + g_scan.off[f];
}
// Ignores the three trailing position arguments and answers as loc_scan does.
const uint8_t *loc_scan_pos(sess_ctx *ctx, void *d, const uint8_t *rec, uint16_t f, void *s,
                            uint16_t *off, int16_t *len, int16_t *len2, int16_t *oor, uint16_t,
                            uint16_t, uint16_t)
{
    return loc_scan(ctx, d, rec, f, s, off, len, len2, oor);
}

// One NREC_LEN_MAX buffer shared by both write benchmarks and their first-use forms.
std::vector<uint8_t> &buffer()
{
    static std::vector<uint8_t> b(NREC_LEN_MAX);
    return b;
}

// The plain loop's row: the same field bytes, already in their stored forms.
struct PlainRow {
    // Each field's stored bytes, up to 32 per column, produced once by make_plain.
    uint8_t fields[kCols][32];
    uint8_t lens[kCols];
    bool null[kCols];
} g_plain;

// Converts each non-null tuple value to its stored bytes once, so the plain loop only copies; it
// needs row() built first.
void make_plain()
{
    Row &r = row();
    for (uint16_t i = 0; i < kCols; i++) {
        g_plain.null[i] = DOP_IS_NULL(r.tuple->values[i]->flag);
        uint16_t l = 0;
        if (!g_plain.null[i] && dop_to_rec_fld_inner(&r.ctx, g_plain.fields[i], r.tuple->values[i],
                                                     &r.types[i], &l, 0) != 0)
            abort();
        g_plain.lens[i] = uint8_t(l);
    }
}

uint32_t plain_write(uint8_t *out)
{
    uint8_t *p = out + nrec_header_size(kCols);
    // Clears both null-pair bytes (8 columns × 2 bits) before the loop ORs pairs into them.
    out[2] = out[3] = 0;
    for (uint16_t i = 0; i < kCols; i++) {
        if (g_plain.null[i]) {
            out[2 + i / 4] |= uint8_t(3u << (2 * (i % 4)));
            // Mirrors scan's layout: a null fixed column keeps zeroed bytes of its width, a null
            // variable one takes none.
            if (widths[i] != 0) {
                memset(p, 0, widths[i]);
                p += widths[i];
            }
            continue;
        }
        if (widths[i] == 0)
            *p++ = uint8_t(0x80 | g_plain.lens[i]);
        memcpy(p, g_plain.fields[i], g_plain.lens[i]);
        p += g_plain.lens[i];
    }
    memset(p, 0, 19);
    p += 19;
    const uint32_t n = uint32_t(p - out);
    // Total length, high byte first: 300 bytes gives out[0] = 1, out[1] = 44.
    out[0] = uint8_t(n >> 8);
    out[1] = uint8_t(n);
    return n;
}

// Walks the record as scan does but copies the bytes out; a null column leaves its earlier bytes
// and length in the target.
void plain_read(const uint8_t *rec, PlainRow *to)
{
    uint32_t p = nrec_header_size(kCols);
    for (uint16_t i = 0; i < kCols; i++) {
        const uint32_t pair = (rec[2 + i / 4] >> (2 * (i % 4))) & 3;
        to->null[i] = pair == NREC_PAIR_NULL;
        uint32_t w = widths[i];
        if (w == 0 && !to->null[i])
            w = rec[p++] & 0x7F;
        if (!to->null[i]) {
            memcpy(to->fields[i], rec + p, w);
            to->lens[i] = uint8_t(w);
        }
        p += w;
    }
}

void BM_WriteTuple(benchmark::State &state)
{
    Row &r = row();
    uint8_t *buf = buffer().data();
    int32_t st = 0;
    for (auto _ : state) {
        // A null result means the conversion failed, so the process stops.
        if (tuple4_convert_to_nrec(&r.ctx, mo(), r.tuple, &r.desc, buf, &st) == nullptr)
            abort();
        benchmark::DoNotOptimize(buf);
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WritePlain(benchmark::State &state)
{
    uint8_t *buf = buffer().data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(plain_write(buf));
        // Keeps the stores into the buffer from being dropped as unused.
        benchmark::ClobberMemory();
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReadTuple(benchmark::State &state)
{
    Row &r = row();
    // The record is written once before timing; each iteration only reads it back.
    static std::vector<uint8_t> rec(NREC_LEN_MAX);
    int32_t st = 0;
    if (tuple4_convert_to_nrec(&r.ctx, mo(), r.tuple, &r.desc, rec.data(), &st) == nullptr)
        abort();
    // A separate target tuple so the source row is never overwritten; it is freed after the loop.
    tuple4 *t = tuple4_space_create(&r.ctx, mo(), &r.desc);
    for (auto _ : state) {
        // The record stays at one address, so without this reset scan would answer from the cache
        // and the timing would skip the walk.
        g_scan.rec = nullptr; // a new record each time: the host scans it again
        if (tuple4_from_nrec_with_space(&r.ctx, mo(), rec.data(), &r.desc, t) != 0)
            abort();
        benchmark::DoNotOptimize(t->values[3]->str.len);
    }
    tuple4_free(&r.ctx, mo(), t, &r.desc);
    state.counters["rows/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReadPlain(benchmark::State &state)
{
    static std::vector<uint8_t> rec(NREC_LEN_MAX);
    // The plain read gets a record from plain_write, in the layout plain_read expects.
    plain_write(rec.data());
    PlainRow to{};
    for (auto _ : state) {
        plain_read(rec.data(), &to);
        benchmark::DoNotOptimize(to.lens[3]);
        benchmark::ClobberMemory();
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WriteTupleFirstUse(benchmark::State &state)
{
    wvbench::first_use(state, [] {
        int32_t st = 0;
        tuple4_convert_to_nrec(&row().ctx, mo(), row().tuple, &row().desc, buffer().data(), &st);
    });
}
void BM_WritePlainFirstUse(benchmark::State &state)
{
    wvbench::first_use(state, [] { plain_write(buffer().data()); });
}

// The record for both first-use reads, built once and kept for the process.
std::vector<uint8_t> &stored()
{
    static std::vector<uint8_t> rec = [] {
        std::vector<uint8_t> r(NREC_LEN_MAX);
        int32_t st = 0;
        if (tuple4_convert_to_nrec(&row().ctx, mo(), row().tuple, &row().desc, r.data(), &st) ==
            nullptr)
            abort();
        return r;
    }();
    return rec;
}
tuple4 *read_target()
{
    // The target tuple for the first-use read, created once and never freed.
    static tuple4 *t = tuple4_space_create(&row().ctx, mo(), &row().desc);
    return t;
}
void BM_ReadTupleFirstUse(benchmark::State &state)
{
    wvbench::first_use(state, [] {
        tuple4_from_nrec_with_space(&row().ctx, mo(), stored().data(), &row().desc, read_target());
    });
}
void BM_ReadPlainFirstUse(benchmark::State &state)
{
    wvbench::first_use(state, [] {
        static PlainRow to;
        plain_read(stored().data(), &to);
    });
}

// The first-use benchmarks are registered before the steady ones, and run 20 iterations each.
BENCHMARK(BM_WriteTupleFirstUse)->Iterations(20);
BENCHMARK(BM_ReadTupleFirstUse)->Iterations(20);
BENCHMARK(BM_ReadPlainFirstUse)->Iterations(20);
BENCHMARK(BM_WritePlainFirstUse)->Iterations(20);
BENCHMARK(BM_WriteTuple);
BENCHMARK(BM_WritePlain);
BENCHMARK(BM_ReadTuple);
BENCHMARK(BM_ReadPlain);

} // namespace

int main(int argc, char **argv)
{
    // Builds every static before timing so construction lands in no benchmark.
    row();
    make_plain();
    buffer();
    stored();
    read_target();
    // The locator hooks must be in place before the first tuple read, which finds its fields
    // through them.
    global_dta_hook.fld_get_fixed = &loc_fixed;
    global_dta_hook.fld_scan = &loc_scan;
    global_dta_hook.fld_scan_pos = &loc_scan_pos;
    benchmark::Initialize(&argc, argv);
    wvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each pair compares tuple code with the plain loop against a target of 3.
    reporter.ratios({
        {"BM_WriteTupleFirstUse/iterations:20", "BM_WritePlainFirstUse/iterations:20", 3.0},
        {"BM_ReadTupleFirstUse/iterations:20", "BM_ReadPlainFirstUse/iterations:20", 3.0},
        {"BM_WriteTuple", "BM_WritePlain", 3.0},
        {"BM_ReadTuple", "BM_ReadPlain", 3.0},
    });
    benchmark::Shutdown();
    return 0;
}
