// The default text of DATETIME(6) values beside the C library's strftime of
// the same fields plus snprintf of the six fraction digits (the usual way to
// print such a value without this library). Steady state over 4096 values
// per iteration, and the first call in a fresh process. After the runs a
// table gives the ratio beside its target.
#include <benchmark/benchmark.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "wv/wvtime_ivl.h"

namespace
{

constexpr size_t kN = 4096;

struct Data {
    std::vector<wvtime> values;
    std::vector<struct tm> tms;
    std::vector<int32_t> micros;
};

const Data &data()
{
    static const Data dd = [] {
        Data x;
        std::mt19937_64 rng(15);
        for (size_t i = 0; i < kN; ++i) {
            const time_t t = static_cast<time_t>(rng() % INT64_C(6311390400)) - INT64_C(2208988800);
            struct tm tm {
            };
            gmtime_r(&t, &tm);
            const int32_t us = static_cast<int32_t>(rng() % 1000000);
            wvtime v;
            wvtime_encode(&v, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec, us * 1000, WVTIME_NO_ZONE);
            x.values.push_back(v);
            x.tms.push_back(tm);
            x.micros.push_back(us);
        }
        return x;
    }();
    return dd;
}

enum class Op { wvtime_to_char, strftime_snprintf };

size_t run_op(Op op)
{
    const Data &x = data();
    size_t sink = 0;
    char buf[64];
    switch (op) {
    case Op::wvtime_to_char:
        for (size_t i = 0; i < kN; ++i) {
            wvtime_to_char(&x.values[i], WVTIME_TYPE_DATETIME, 6, buf);
            benchmark::DoNotOptimize(buf);
            sink += static_cast<uint8_t>(buf[20]);
        }
        break;
    case Op::strftime_snprintf:
        for (size_t i = 0; i < kN; ++i) {
            const size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &x.tms[i]);
            snprintf(buf + n, sizeof buf - n, ".%06d", x.micros[i]);
            benchmark::DoNotOptimize(buf);
            sink += static_cast<uint8_t>(buf[20]);
        }
        break;
    }
    return sink;
}

void BM_Steady(benchmark::State &state, Op op)
{
    data();
    for (auto _ : state)
        benchmark::DoNotOptimize(run_op(op));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kN));
}

double now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The first use in a fresh process: the child has never run the contender.
// The inputs are made before the fork.
void BM_First(benchmark::State &state, Op op)
{
    data();
    for (auto _ : state) {
        int fd[2];
        if (pipe(fd) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fd[0]);
            const double t0 = now_ns();
            benchmark::DoNotOptimize(run_op(op));
            const double ns = now_ns() - t0;
            const ssize_t w = write(fd[1], &ns, sizeof ns);
            _exit(w == sizeof ns ? 0 : 1);
        }
        close(fd[1]);
        double ns = -1;
        const ssize_t got = pid > 0 ? read(fd[0], &ns, sizeof ns) : -1;
        close(fd[0]);
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
        if (got != sizeof ns || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(ns * 1e-9);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kN));
}

const std::pair<const char *, Op> kOps[] = {
    {"wvtime_to_char", Op::wvtime_to_char},
    {"strftime_snprintf", Op::strftime_snprintf},
};

class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.iterations > 0 && r.run_type == Run::RT_Iteration)
                ns_[r.run_name.function_name] =
                    r.real_accumulated_time / static_cast<double>(r.iterations) * 1e9 / kN;
        ConsoleReporter::ReportRuns(runs);
    }
    double ns(const std::string &name) const
    {
        const auto it = ns_.find(name);
        return it == ns_.end() ? -1 : it->second;
    }

  private:
    std::map<std::string, double> ns_;
};

void print_ratios(const RatioReporter &rep)
{
    std::printf("\n%-16s %-20s %-6s %10s %10s %8s  %s\n", "ours", "beside", "use", "ours ns",
                "theirs ns", "ratio", "target");
    for (const char *use : {"steady", "first"}) {
        const std::string prefix = std::string(use) + "/";
        const double a = rep.ns(prefix + "wvtime_to_char"),
                     b = rep.ns(prefix + "strftime_snprintf");
        if (a <= 0 || b <= 0)
            continue;
        const double ratio = b / a;
        std::printf("%-16s %-20s %-6s %10.2f %10.2f %7.2fx  %s%s\n", "wvtime_to_char",
                    "strftime_snprintf", use, a, b, ratio, "at least 2x faster",
                    ratio >= 2 ? "  ok" : "  MISSED");
    }
}

} // namespace

int main(int argc, char **argv)
{
    for (const auto &[name, op] : kOps)
        benchmark::RegisterBenchmark((std::string("first/") + name).c_str(), BM_First, op)
            ->UseManualTime()
            ->Iterations(100)
            ->Unit(benchmark::kMicrosecond);
    for (const auto &[name, op] : kOps)
        benchmark::RegisterBenchmark((std::string("steady/") + name).c_str(), BM_Steady, op)
            ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    print_ratios(rep);
    benchmark::Shutdown();
    return 0;
}
