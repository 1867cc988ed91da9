// Table information rewritten for the loading tool: a reply of 1,000
// columns with three-character names from a UTF-8 server, read for a
// GB18030 client (receive mode 1: its check walk, then every name converted
// and every other field copied), against the converter alone over the same
// names into the same buffer. Steady state, and the first use in a fresh
// process; after the runs a table gives each ratio beside its target
// (within 1.5x).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <vector>

#include "base/codec.h"
#include "bench_ratio.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/special_check.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/wv_codepage.h"

namespace
{

enum class Op { rewrite, convert };

constexpr uint16_t kColumns = 1000;
// Three characters of UTF-8 and a number: 9 + 4 bytes.
constexpr const char kStem[] = "\xe5\x88\x97\xe5\x90\x8d\xe7\xa7\xb0";

struct Data {
    std::unique_ptr<msgbuf> buf{new msgbuf};
    std::vector<uint8_t> reply;
    std::vector<uint8_t> out = std::vector<uint8_t>(1 << 16);
    wpi_cnvt_info cv{PG_GB18030, PG_UTF8, 1, 1, 2, 1};
    std::vector<std::pair<uint32_t, uint16_t>> names; // offset and length in the reply
};

Data &data()
{
    static Data *d = [] {
        Data *p = new Data;
        msgbuf_init(p->buf.get(), MSGBUF_KIND_OTHER);
        std::vector<uint8_t> &r = p->reply;
        r.assign(MSG_HDR_LEN, 0);
        for (uint16_t i = 0; i < kColumns; i++) {
            char name[32];
            const int n = snprintf(name, sizeof name, "%s%04u", kStem, i);
            const size_t at = r.size();
            r.resize(at + 2 + static_cast<size_t>(n) + 8);
            wv::store_le16(r.data() + at, static_cast<uint16_t>(n));
            memcpy(r.data() + at + 2, name, static_cast<size_t>(n));
            memset(r.data() + at + 2 + n, 0x08, 8);
            p->names.push_back({static_cast<uint32_t>(at + 2), static_cast<uint16_t>(n)});
        }
        wv::store_le32(r.data() + MSG_HDR_LEN_FIELD, static_cast<uint32_t>(r.size() - MSG_HDR_LEN));
        wv::store_le16(r.data() + 20, kColumns);
        p->buf->reply = r.data();
        p->buf->reply_len = static_cast<uint32_t>(r.size());
        return p;
    }();
    return *d;
}

int64_t run_op(Op op)
{
    Data &d = data();
    if (op == Op::rewrite) {
        uint32_t outlen = 0;
        const int32_t rc = wpi_resp_fldr_tab_info_body(
            &d.cv, d.buf.get(), d.out.data(), static_cast<uint32_t>(d.out.size()), &outlen);
        return rc == 0 ? outlen : -1;
    }
    // The converter alone, each name into the place the rewrite gives it.
    int64_t w = 0;
    for (const auto &[off, n] : d.names) {
        uint64_t chars = 0;
        int64_t used = 0, written = 0;
        wv_UtfToLocal(reinterpret_cast<const char *>(d.reply.data() + off), n, PG_GB18030,
                      reinterpret_cast<char *>(d.out.data() + w + 2),
                      static_cast<int64_t>(d.out.size()) - w - 2, &chars, &used, &written);
        w += 2 + written + 8;
    }
    benchmark::ClobberMemory();
    return w;
}

void BM_Steady(benchmark::State &state, Op op)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(run_op(op));
}

// The first reply of a fresh process; the inputs are made before the fork.
void BM_First(benchmark::State &state, Op op)
{
    wvbench::first_use(state, [op] { benchmark::DoNotOptimize(run_op(op)); });
}

const std::pair<const char *, Op> kOps[] = {
    {"tab_info_rewrite", Op::rewrite},
    {"converter_alone", Op::convert},
};

void print_ratios(const wvbench::RatioReporter &rep)
{
    rep.use_table(
        {{"tab_info_rewrite", "converter_alone", "within 1.5x", 1.5}},
        {.ours = 18, .theirs = 16, .speedup = false, .ratio_head = "ours/th", .decimals = 0});
    std::printf("(%u columns, reply of %zu bytes, result of %lld bytes)\n", kColumns,
                data().reply.size(), static_cast<long long>(run_op(Op::rewrite)));
}

} // namespace

int main(int argc, char **argv)
{
    // Every page of the inputs touched before the children are forked.
    if (run_op(Op::rewrite) < 0 || run_op(Op::convert) < 0)
        return 1;
    wvbench::register_uses(kOps, BM_First, BM_Steady, 50, benchmark::kMicrosecond);
    return wvbench::run_and_report(argc, argv, print_ratios);
}
