// Batch rows written as stored records against a memcpy of the same field
// bytes, in the same process: 1,000 rows of (INTEGER, VARCHAR of 16 bytes,
// CHAR(8), BIGINT) with the transaction id and ROWID columns behind them.
// Target printed as 0: the record writer does work memcpy does not (flag map,
// prefixes, padding, trailer); the ratio is reported, not held to a bound.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_dta.h"
#include "bench_ratio.h"
#include "wv/bdta3_rec.h"
#include "wv/nrec.h"
#include "wv/ntype_code.h"
#include "wv/sess_ctx.h"

namespace
{

constexpr uint32_t kRows = 1000;
// Size of each output buffer and the limit passed to the record writer.
constexpr uint32_t kLimit = 4096;

// Holds everything the record writer reads. desc points into flds and pos, so those vectors must
// not grow or be reassigned once desc is filled.
struct Setup {
    bdta3 *batch = nullptr;
    std::vector<tuple4_fld_desc> flds;
    std::vector<uint16_t> pos;
    tuple4_desc desc{};
    std::vector<uint8_t> payload; // the rows' field bytes, back to back
    uint32_t row_bytes = 0;
};

ntype make_type(uint16_t code, uint16_t len)
{
    ntype t{};
    t.type = code;
    t.len = len;
    return t;
}

const Setup &setup()
{
    static Setup s;
    if (s.batch != nullptr)
        return s;
    // Six batch columns: the four fields of the record, then a BIGINT and a ROWID column behind
    // them.
    static const uint16_t types[] = {NTYPE_INT,    NTYPE_VARCHAR, NTYPE_CHAR,
                                     NTYPE_BIGINT, NTYPE_BIGINT,  NTYPE_ROWID};
    s.batch = bdta3_create_with_col_data(nullptr, wvbench::dta_memobj(), 6, types, kRows);
    if (s.batch == nullptr)
        abort();
    const std::string text(16, 'v');
    for (uint32_t r = 0; r < kRows; r++) {
        dop_data v{};
        v.i4.flag = DOP_FLAG_VALUE;
        v.i4.v = static_cast<int32_t>(r);
        bdta3_put_fld_data(nullptr, s.batch, &v, wvbench::dta_memobj(), r, 0);
        dop_data str{};
        str.str.flag = DOP_FLAG_VALUE;
        str.str.len = 16;
        memcpy(str.str.buf, text.data(), 16);
        str.str.data = str.str.buf;
        bdta3_put_fld_data(nullptr, s.batch, &str, wvbench::dta_memobj(), r, 1);
        // The CHAR column reuses the same 16-byte buffer with only its first 5 bytes counted.
        str.str.len = 5;
        bdta3_put_fld_data(nullptr, s.batch, &str, wvbench::dta_memobj(), r, 2);
        dop_data big{};
        big.i8.flag = DOP_FLAG_VALUE;
        // Shifting by 33 puts every nonzero value above 32 bits; for example, r = 1 gives
        // 8,589,934,592. The same value also fills column 4.
        big.i8.v = int64_t{r} << 33;
        bdta3_put_fld_data(nullptr, s.batch, &big, wvbench::dta_memobj(), r, 3);
        bdta3_put_fld_data(nullptr, s.batch, &big, wvbench::dta_memobj(), r, 4);
        dop_data rid{};
        rid.rowid.flag = DOP_FLAG_VALUE;
        rid.rowid.rowno = r;
        bdta3_put_fld_data(nullptr, s.batch, &rid, wvbench::dta_memobj(), r, 5);
    }
    // The row count is set only after all cells are written.
    s.batch->n_rows = kRows;
    // Descriptors cover the four stored fields only. The VARCHAR field is declared with length 32,
    // though each value holds 16 bytes.
    for (ntype t : {make_type(NTYPE_INT, 0), make_type(NTYPE_VARCHAR, 32), make_type(NTYPE_CHAR, 8),
                    make_type(NTYPE_BIGINT, 0)}) {
        tuple4_fld_desc f{};
        f.type = t;
        s.flds.push_back(f);
    }
    s.pos = {0, 2, 3, 1};
    s.desc.n_flds = 4;
    s.desc.n_stored = 4;
    // These take pointers into flds and pos, which are complete at this point.
    s.desc.flds = s.flds.data();
    s.desc.pos_map = s.pos.data();
    // INTEGER 4 + VARCHAR 16 + CHAR 8 + BIGINT 8 = 36 bytes per row, so the payload is 36,000
    // bytes of one filler byte.
    s.row_bytes = 4 + 16 + 8 + 8;
    s.payload.assign(size_t{kRows} * s.row_bytes, 0x5A);
    // A refused row would time an early return.
    std::vector<uint8_t> buf(kLimit);
    int32_t err = 0;
    if (bdta3_convert_to_nrec(nullptr, wvbench::dta_memobj(), s.batch, 0, 0, &s.desc, buf.data(),
                              kLimit, nullptr, 0, &err, 0, 0, 1, 0, 0, nullptr) == nullptr)
        abort();
    return s;
}

void BM_Write_Records(benchmark::State &state)
{
    const Setup &s = setup();
    // The timed writer gets a zeroed session, whereas setup's probe passed none.
    sess_ctx ctx{};
    std::vector<uint8_t> buf(kLimit);
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRows; r++) {
            int32_t err = 0;
            // The result is not checked per row; only setup's probe of row 0 would catch a refused
            // record.
            uint8_t *p =
                bdta3_convert_to_nrec(&ctx, wvbench::dta_memobj(), s.batch, r, 0, &s.desc,
                                      buf.data(), kLimit, nullptr, 0, &err, 0, 0, 1, 0, 0, nullptr);
            benchmark::DoNotOptimize(p);
        }
        // Forces the writes to buf to count once per pass of 1,000 rows.
        benchmark::ClobberMemory();
    }
}

void BM_Memcpy_Payload(benchmark::State &state)
{
    const Setup &s = setup();
    std::vector<uint8_t> buf(kLimit);
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRows; r++) {
            // Every row's 36 bytes are copied to the start of a buffer of the same size the writer
            // uses.
            memcpy(buf.data(), s.payload.data() + size_t{r} * s.row_bytes, s.row_bytes);
            benchmark::DoNotOptimize(buf.data());
        }
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Write_Records);
BENCHMARK(BM_Memcpy_Payload);

} // namespace

int main(int argc, char **argv)
{
    // Building the batch before Initialize keeps it out of the timed runs.
    setup();
    benchmark::Initialize(&argc, argv);
    wvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratios({{"BM_Write_Records", "BM_Memcpy_Payload", 0}});
    benchmark::Shutdown();
    return 0;
}
