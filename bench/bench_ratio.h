// What the benchmarks share: the monotonic clock, first-use timing in a
// fresh child process, and a reporter that keeps every run's time and prints
// each ratio of ours to a competitor beside its target, in one of three
// layouts (run names side by side, one label a pair, or a table of the
// steady and first-use runs of each pair).
#pragma once

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wvbench
{

inline double now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Runs fn in a forked child and gives back the nanoseconds it returned, or
// -1 when the child failed or gave a negative time.
template <typename Fn> double in_child_ns(Fn fn)
{
    int fd[2];
    if (pipe(fd) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        const double ns = fn();
        const ssize_t w = write(fd[1], &ns, sizeof ns);
        _exit(w == sizeof ns && ns >= 0 ? 0 : 1);
    }
    close(fd[1]);
    double ns = -1;
    const ssize_t got = pid > 0 ? read(fd[0], &ns, sizeof ns) : -1;
    close(fd[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (got != sizeof ns || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return ns;
}

// Each iteration forks a child in which the contender has never run (its
// code pages not yet mapped, caches and predictors cold) and times its one
// call there; what the call reads is made before the fork. Register these
// before the steady-state runs, so that no contender has run in this
// process before the forks.
template <typename Fn> void first_use(benchmark::State &state, Fn fn)
{
    for (auto _ : state) {
        const double ns = in_child_ns([&fn] {
            const double t0 = now_ns();
            fn();
            return now_ns() - t0;
        });
        if (ns < 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(ns * 1e-9);
    }
}

// Ours against theirs by full run name ("BM_X/40",
// "BM_First_X/iterations:200/manual_time"): ours / theirs must stay at or
// below the target. `what`, where given, is the line's label in place of
// the two names (labelled_ratios).
struct Pair {
    std::string ours, theirs;
    double target; // 0: reported, no target
    std::string what = {};
};

// The name columns of ratios(), and what a pair without a target shows.
struct Columns {
    int ours = 52, theirs = 44;
    const char *untargeted = "(reported)";
};

// A row of use_table(): names without the "steady/" or "first/" prefix.
struct UseRow {
    const char *ours, *theirs, *target;
    double bound; // see UseTable::speedup
};

// The layout of use_table().
struct UseTable {
    int ours = 16, theirs = 20; // name column widths
    double per_iteration = 1;   // values each iteration handles: times are per value
    // true: the ratio is theirs / ours and must reach the bound; false: it is
    // ours / theirs and must stay at or below it.
    bool speedup = true;
    const char *ratio_head = "ratio";
    int decimals = 2;            // of the two times in ns
    const char *floor = nullptr; // a run shown alone after each use's rows
};

class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions the median, which comes after the single runs,
        // is the one kept.
        for (const Run &r : runs) {
            if (r.error_occurred || r.iterations <= 0)
                continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            const double s = r.real_accumulated_time / static_cast<double>(r.iterations);
            seconds_[r.run_name.str()] = s;
            by_function_[r.run_name.function_name] = s;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of the run of that full name; -1: none.
    double seconds(const std::string &run) const
    {
        const auto it = seconds_.find(run);
        return it == seconds_.end() ? -1 : it->second;
    }

    void ratios(const std::vector<Pair> &pairs, const Columns &c = {}) const
    {
        printf("\n%-*s %-*s %8s  %s\n", c.ours, "ours", c.theirs, "competitor", "ratio", "target");
        double r = 0;
        for (const Pair &p : pairs) {
            if (!ratio(p, &r))
                continue;
            if (p.target > 0)
                printf("%-*s %-*s %7.2fx  <= %.1fx %s\n", c.ours, p.ours.c_str(), c.theirs,
                       p.theirs.c_str(), r, p.target, r <= p.target ? "met" : "MISSED");
            else
                printf("%-*s %-*s %7.2fx  %s\n", c.ours, p.ours.c_str(), c.theirs, p.theirs.c_str(),
                       r, c.untargeted);
        }
    }

    void labelled_ratios(const std::vector<Pair> &pairs) const
    {
        printf("\nratio (time of ours / time of theirs), target at most:\n");
        double r = 0;
        for (const Pair &p : pairs)
            if (ratio(p, &r))
                printf("  %-42s %6.2f  (target %.1f) %s\n", p.what.c_str(), r, p.target,
                       r <= p.target ? "ok" : "MISSED");
    }

    // For benchmarks registered as "steady/<name>" and "first/<name>": each
    // row for the steady state, then for first use, with both times in ns.
    void use_table(const std::vector<UseRow> &rows, const UseTable &t) const
    {
        printf("\n%-*s %-*s %-6s %10s %10s %8s  %s\n", t.ours, "ours", t.theirs, "beside", "use",
               "ours ns", "theirs ns", t.ratio_head, "target");
        for (const char *use : {"steady", "first"}) {
            const std::string prefix = std::string(use) + "/";
            for (const UseRow &r : rows) {
                const double a = ns(prefix + r.ours, t), b = ns(prefix + r.theirs, t);
                if (a <= 0 || b <= 0)
                    continue;
                const double ratio = t.speedup ? b / a : a / b;
                const bool ok = t.speedup ? ratio >= r.bound : ratio <= r.bound;
                printf("%-*s %-*s %-6s %10.*f %10.*f %7.2fx  %s%s\n", t.ours, r.ours, t.theirs,
                       r.theirs, use, t.decimals, a, t.decimals, b, ratio, r.target,
                       ok ? "  ok" : "  MISSED");
            }
            const double floor = t.floor != nullptr ? ns(prefix + t.floor, t) : -1;
            if (floor > 0)
                printf("%-*s %-*s %-6s %10.*f\n", t.ours, t.floor, t.theirs, "", use, t.decimals,
                       floor);
        }
    }

  private:
    bool ratio(const Pair &p, double *r) const
    {
        const double a = seconds(p.ours), b = seconds(p.theirs);
        if (a < 0 || b <= 0)
            return false;
        *r = a / b;
        return true;
    }
    // By the name it was registered under, whatever the suffixes.
    double ns(const std::string &function, const UseTable &t) const
    {
        const auto it = by_function_.find(function);
        return it == by_function_.end() ? -1 : it->second * 1e9 / t.per_iteration;
    }

    std::map<std::string, double> seconds_, by_function_;
};

// Registers each contender twice: "first/<name>" (first use, one call in
// each of `first_iterations` children, timed in microseconds) ahead of
// "steady/<name>", so that no contender has run in this process before the
// forks. The names are those use_table() reads.
template <typename Op, size_t N>
void register_uses(const std::pair<const char *, Op> (&ops)[N],
                   void (*first)(benchmark::State &, Op), void (*steady)(benchmark::State &, Op),
                   int first_iterations, benchmark::TimeUnit steady_unit)
{
    for (const auto &[name, op] : ops)
        benchmark::RegisterBenchmark((std::string("first/") + name).c_str(), first, op)
            ->UseManualTime()
            ->Iterations(first_iterations)
            ->Unit(benchmark::kMicrosecond);
    for (const auto &[name, op] : ops)
        benchmark::RegisterBenchmark((std::string("steady/") + name).c_str(), steady, op)
            ->Unit(steady_unit);
}

// The body of a benchmark program's main: runs what the command line asks
// for (refusing a flag it does not know), then hands the times to `report`.
template <typename Report> int run_and_report(int argc, char **argv, Report report)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    report(rep);
    benchmark::Shutdown();
    return 0;
}

} // namespace wvbench
