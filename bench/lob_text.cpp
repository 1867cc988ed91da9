// A UTF-8 TEXT handed out in GB18030: the pieces a LOB read delivers (at
// most 31,616 bytes each) converted by the server-to-C cell into a 1 MB
// buffer, as get data and the bound-column fill convert them, beside the
// code-page converter alone over the same pieces. First use (one piece) is
// measured apart.
#include <benchmark/benchmark.h>
#include <string.h>

#include <string>
#include <vector>

#include "wpi/core/conn.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/wpi_ctype.h"
#include "wv/wv_codepage.h"

namespace
{

constexpr int64_t kText = 1 << 20;
constexpr int64_t kPiece = 31616;

// Chinese, accented and ASCII characters, cut at a whole character.
const std::string &text()
{
    static const std::string t = [] {
        const char *parts[] = {"\xE4\xB8\xAD\xE6\x96\x87", "caf\xC3\xA9 ", "plain text ",
                               "\xE6\x95\xB0\xE6\x8D\xAE"};
        std::string s;
        for (size_t i = 0; s.size() < kText; ++i)
            s += parts[i % 4];
        s.resize(kText - (kText % 6));
        while (!s.empty() && (static_cast<uint8_t>(s.back()) & 0xC0) == 0x80)
            s.pop_back();
        if (!s.empty() && static_cast<uint8_t>(s.back()) >= 0xC0)
            s.pop_back();
        return s;
    }();
    return t;
}

struct Ctx {
    wpi_cnvt_info cv{};
    zone_info zone{};
    dtype_info type{};
    Ctx()
    {
        cv.local_code = PG_GB18030;
        cv.svr_code = PG_UTF8;
        cv.recv_mode = 1;
        cv.send_mode = 1;
        memset(&zone, 0, sizeof zone);
        zone.cnvt = &cv;
        zone.local_code = PG_GB18030;
        zone.nul_term = 1;
        zone.space_trunc = 1;
        zone.svr_sel = -1;
        type.type = 19;
        type.length = INT32_MAX;
    }
};

// The cell over every piece; a piece's cut character waits for the next.
int64_t by_cell(Ctx &c, std::vector<char> &out)
{
    const std::string &t = text();
    int64_t at = 0, w = 0;
    while (at < static_cast<int64_t>(t.size())) {
        const int64_t n = std::min<int64_t>(kPiece, static_cast<int64_t>(t.size()) - at);
        int32_t used = 0;
        int64_t put = 0, full = 0;
        int32_t rc =
            wpi_dtype2ctype(&c.type, reinterpret_cast<const uint8_t *>(t.data() + at),
                            static_cast<uint32_t>(n), WSQL_C_NCHAR, out.data() + w,
                            static_cast<int64_t>(out.size()) - w, &c.zone, 0, &used, &put, &full);
        if (rc < 0 || used <= 0)
            return -1;
        at += used;
        w += put;
    }
    return w;
}

int64_t by_converter(std::vector<char> &out)
{
    const std::string &t = text();
    int64_t at = 0, w = 0;
    while (at < static_cast<int64_t>(t.size())) {
        const int64_t n = std::min<int64_t>(kPiece, static_cast<int64_t>(t.size()) - at);
        uint64_t chars = 0;
        int64_t used = 0, put = 0;
        if (wv_UtfToLocal_ex(t.data() + at, n, PG_GB18030, out.data() + w,
                             static_cast<int64_t>(out.size()) - w - 1, &chars, &used, &put) < 0 ||
            used <= 0)
            return -1;
        out[static_cast<size_t>(w + put)] = '\0';
        at += used;
        w += put;
    }
    return w;
}

void BM_CellIntoGb18030(benchmark::State &state)
{
    Ctx c;
    std::vector<char> out(2 * kText);
    int64_t w = 0;
    for (auto _ : state) {
        w = by_cell(c, out);
        benchmark::DoNotOptimize(out[0]);
    }
    if (w <= 0)
        state.SkipWithError("conversion failed");
    state.counters["out_bytes"] = static_cast<double>(w);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text().size()));
}
BENCHMARK(BM_CellIntoGb18030);

void BM_ConverterAlone(benchmark::State &state)
{
    std::vector<char> out(2 * kText);
    int64_t w = 0;
    for (auto _ : state) {
        w = by_converter(out);
        benchmark::DoNotOptimize(out[0]);
    }
    if (w <= 0)
        state.SkipWithError("conversion failed");
    state.counters["out_bytes"] = static_cast<double>(w);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text().size()));
}
BENCHMARK(BM_ConverterAlone);

// First use: one piece into a fresh context and buffer.
void BM_FirstPieceCell(benchmark::State &state)
{
    for (auto _ : state) {
        Ctx c;
        std::vector<char> out(2 * kPiece);
        int32_t used = 0;
        int64_t put = 0, full = 0;
        benchmark::DoNotOptimize(wpi_dtype2ctype(
            &c.type, reinterpret_cast<const uint8_t *>(text().data()), kPiece, WSQL_C_NCHAR,
            out.data(), static_cast<int64_t>(out.size()), &c.zone, 0, &used, &put, &full));
    }
}
BENCHMARK(BM_FirstPieceCell);

} // namespace

BENCHMARK_MAIN();
