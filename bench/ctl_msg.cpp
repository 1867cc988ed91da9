// Control messages: the whole road of a message through the codecs (fill,
// envelope, unenvelope, get) against the least any carrier must do with the
// same bytes, a memcpy and a byte sum over them. Two messages: the monitor's
// status message and an archive list of four destinations with 16 members
// each. Steady state, and the first use in a fresh process; after the runs
// a table gives each ratio beside its target (within 3x).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/ctl_msg.h"

namespace
{

enum class Op { monitor, monitor_copy, archive, archive_copy };

constexpr int kDests = 4;

struct Data {
    nmsg_monitor_msg mon;
    std::string status, payload, s1, s2;
    nmsg_arch_dest dests[kDests];
    nmsg_arch_send_stat stats[kDests];
    uint8_t kinds[kDests];
    std::vector<uint8_t> buf, copy;
    size_t monitor_len = 0, archive_len = 0;
};

Data &data()
{
    static Data *d = [] {
        Data *p = new Data;
        p->status = std::string(40, 's');
        p->payload = std::string(256, 'd');
        p->s1 = "first string";
        p->s2 = "second string";
        memset(&p->mon, 0, sizeof p->mon);
        nmsg_monitor_msg &m = p->mon;
        m.str1 = {p->s1.data(), static_cast<uint32_t>(p->s1.size())};
        m.str2 = {p->s2.data(), static_cast<uint32_t>(p->s2.size())};
        m.has_block = 1;
        memset(m.block, 7, sizeof m.block);
        m.v1 = 1, m.v2 = 2, m.v3 = 3, m.v4 = 4, m.v5 = 5, m.v6 = 6, m.v7 = 7, m.v8 = 8;
        m.cmd = NMSG_DW2_MON_STARTUP;
        strcpy(m.sender_name, "monitor");
        strcpy(m.name, "instance_01");
        strcpy(m.text, "the monitor's text");
        m.status = {p->status.data(), static_cast<uint32_t>(p->status.size())};
        m.data = {p->payload.data(), static_cast<uint32_t>(p->payload.size())};
        for (int i = 0; i < kDests; i++) {
            nmsg_arch_dest &dd = p->dests[i];
            memset(&dd, 0, sizeof dd);
            dd.n_member = 16;
            snprintf(dd.name, sizeof dd.name, "destination_%d", i);
            for (int j = 0; j < 16; j++)
                snprintf(dd.member_name[j], 17, "member_%d_%02d", i, j);
            dd.a = 0x123456789ull * static_cast<uint64_t>(i);
            memset(&p->stats[i], 0, sizeof p->stats[i]);
            p->stats[i].v3 = {"sending", 7};
            p->stats[i].v5 = static_cast<uint64_t>(i);
            p->kinds[i] = static_cast<uint8_t>(i);
        }
        p->buf.assign(8192, 0);
        p->copy.assign(8192, 0);
        return p;
    }();
    return *d;
}

// Everything a receiver gets out of the message lands somewhere.
int64_t monitor_road(Data &d)
{
    const int32_t n = nmsg_udp_fill_monitor_msg(d.buf.data(), &d.mon);
    if (nmsg_udp_unenvelope(d.buf.data(), static_cast<uint32_t>(n)) != 0)
        return -1;
    nmsg_monitor_msg o;
    const int32_t r = nmsg_udp_get_monitor_msg(d.buf.data(), static_cast<uint32_t>(n), &o);
    d.monitor_len = static_cast<size_t>(n);
    return r + static_cast<int64_t>(o.v8) + o.data.len;
}

int64_t archive_road(Data &d)
{
    uint8_t *b = d.buf.data();
    nmsg_udp_fill_msg_header(b, NMSG_DW2_SET_ARCH_INVALID, 1, "inst");
    const int32_t body =
        nmsg_udp_fill_sync_arch_info(b + NMSG_UDP_HDR_LEN, kDests, d.kinds, d.dests, d.stats);
    const int32_t n = nmsg_udp_envelope(b, static_cast<uint32_t>(NMSG_UDP_HDR_LEN + body), 0,
                                        nullptr, nullptr, 0, 0, nullptr);
    if (nmsg_udp_unenvelope(b, static_cast<uint32_t>(n)) != 0)
        return -1;
    int16_t cnt;
    uint8_t kinds[kDests];
    nmsg_arch_dest dests[kDests];
    nmsg_arch_send_stat stats[kDests];
    const int32_t r = nmsg_udp_get_sync_arch_info(b + NMSG_UDP_HDR_LEN, static_cast<uint32_t>(body),
                                                  &cnt, kinds, dests, stats, kDests);
    d.archive_len = static_cast<size_t>(n);
    return r + cnt + dests[kDests - 1].member_value[15];
}

// The competitor: the same number of bytes copied once and summed once.
int64_t copy_and_sum(Data &d, size_t len)
{
    memcpy(d.copy.data(), d.buf.data(), len);
    benchmark::ClobberMemory();
    uint8_t s = 0;
    for (size_t i = 0; i < len; i++)
        s = static_cast<uint8_t>(s + d.copy[i]);
    return s;
}

int64_t run_op(Op op)
{
    Data &d = data();
    switch (op) {
    case Op::monitor:
        return monitor_road(d);
    case Op::archive:
        return archive_road(d);
    case Op::monitor_copy:
        return copy_and_sum(d, d.monitor_len);
    default:
        return copy_and_sum(d, d.archive_len);
    }
}

void BM_Steady(benchmark::State &state, Op op)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(run_op(op));
}

// The first message of a fresh process; the inputs are made before the fork.
void BM_First(benchmark::State &state, Op op)
{
    wvbench::first_use(state, [op] { benchmark::DoNotOptimize(run_op(op)); });
}

const std::pair<const char *, Op> kOps[] = {
    {"monitor_codec", Op::monitor},
    {"monitor_memcpy_sum", Op::monitor_copy},
    {"archive16_codec", Op::archive},
    {"archive16_memcpy_sum", Op::archive_copy},
};

void print_ratios(const wvbench::RatioReporter &rep)
{
    rep.use_table(
        {{"monitor_codec", "monitor_memcpy_sum", "within 3x", 3.0},
         {"archive16_codec", "archive16_memcpy_sum", "within 3x", 3.0}},
        {.ours = 16, .theirs = 22, .speedup = false, .ratio_head = "ours/th", .decimals = 1});
    std::printf("(monitor message %zu bytes, archive list message %zu bytes)\n", data().monitor_len,
                data().archive_len);
}

} // namespace

int main(int argc, char **argv)
{
    // Lengths for the competitors, and every page of the inputs touched
    // before the children are forked.
    run_op(Op::monitor);
    run_op(Op::archive);
    wvbench::register_uses(kOps, BM_First, BM_Steady, 50, benchmark::kNanosecond);
    return wvbench::run_and_report(argc, argv, print_ratios);
}
