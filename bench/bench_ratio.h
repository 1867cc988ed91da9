// What the data-layer benchmarks share: first-use timing in a fresh child
// process, and a reporter that prints each ratio beside its target.
#pragma once

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace wvbench
{

inline double now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Each iteration forks a child in which the contender has never run and
// times its one call there; what the call reads is made before the fork.
template <typename Fn> void first_use(benchmark::State &state, Fn fn)
{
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
            fn();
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
}

struct Pair {
    std::string ours, theirs;
    double target; // 0: reported, no target
};

class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            ns_[r.run_name.str()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void ratios(const std::vector<Pair> &pairs) const
    {
        printf("\n%-52s %-44s %8s  %s\n", "ours", "competitor", "ratio", "target");
        for (const Pair &p : pairs) {
            auto a = ns_.find(p.ours), b = ns_.find(p.theirs);
            if (a == ns_.end() || b == ns_.end())
                continue;
            const double r = a->second / b->second;
            if (p.target > 0)
                printf("%-52s %-44s %7.2fx  <= %.1fx %s\n", p.ours.c_str(), p.theirs.c_str(), r,
                       p.target, r <= p.target ? "met" : "MISSED");
            else
                printf("%-52s %-44s %7.2fx  (reported)\n", p.ours.c_str(), p.theirs.c_str(), r);
        }
    }

  private:
    std::map<std::string, double> ns_;
};

} // namespace wvbench
