// Data at execution over loopback against the test peer program (a child
// process): a 100 MB CLOB put in 1 MB pieces, beside a memcpy of the same
// bytes (server and application in one code page) and beside the code-page
// converter alone (UTF-8 into GB18030); and an INT put at execution beside
// the same INT bound. Measured is the CPU time of the client thread; the
// ratios are printed at the end. First use and the steady state are
// reported apart: the first use of the puts and of their competitors each
// in a fresh child process in which none of them has run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bench_peer.h"
#include "bench_ratio.h"
#include "wv/wpi.h"
#include "wv/wv_codepage.h"

namespace
{

const char kSql[] = "INSERT INTO DOCS VALUES(?, ?, ?)";
constexpr size_t kPiece = 1048576;
constexpr size_t kPieces = 100;
constexpr double kMB = 100.0;

wvbench::PeerBench g_utf8, g_gb;
// Per MB or per execute, ns: one figure a repetition, whose median is printed.
std::map<std::string, std::vector<double>> g_cpu;

void no_echo(int fd)
{
    close(fd);
}

double thread_cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// UTF-8 text of three-byte characters with an ASCII letter now and then.
const std::string &text()
{
    static const std::string t = [] {
        std::string s;
        s.reserve(kPiece * kPieces + 8);
        while (s.size() + 7 <= kPiece * kPieces)
            s += "\xE4\xB8\xAD\xE6\x96\x87z";
        // The value ends on a whole character.
        s.resize(kPiece * kPieces, 'z');
        return s;
    }();
    return t;
}

struct Session {
    dhenv env = nullptr;
    dhcon con = nullptr;
    dhstmt st = nullptr;
    bool ok = false;
    explicit Session(const wvbench::PeerBench &peer)
    {
        wpi_alloc_env(&env);
        wpi_set_env_attr(env, WSQL_ATTR_LOCAL_CODE,
                         reinterpret_cast<void *>(static_cast<intptr_t>(PG_UTF8)), 0);
        wpi_alloc_con(env, &con);
        std::string a = peer.peer_addr();
        ok = wpi_login(con, a.c_str(), "SYSDBA", "Bench12345") == WSQL_SUCCESS &&
             wpi_alloc_stmt(con, &st) == WSQL_SUCCESS && wpi_prepare(st, kSql) == WSQL_SUCCESS;
    }
    ~Session()
    {
        if (st != nullptr)
            wpi_free_stmt(st);
        wpi_logout(con);
        wpi_free_con(con);
        wpi_free_env(env);
    }
};

// One execute whose CLOB comes in 100 pieces of 1 MB.
bool put_clob(dhstmt st)
{
    if (wpi_exec(st) != WSQL_NEED_DATA || wpi_param_data(st, nullptr) != WSQL_NEED_DATA)
        return false;
    const std::string &t = text();
    for (size_t k = 0; k < kPieces; k++)
        if (wpi_put_data(st, const_cast<char *>(t.data()) + k * kPiece, kPiece) != WSQL_SUCCESS)
            return false;
    return wpi_param_data(st, nullptr) == WSQL_SUCCESS;
}

bool bind_clob(Session &s, int32_t *id, int64_t *ind)
{
    static char name[] = "n";
    static int64_t name_len = WSQL_NTS;
    return wpi_bind_param(s.st, 1, 1, WSQL_C_SLONG, 7, 0, 0, id, 0, &ind[0]) == WSQL_SUCCESS &&
           wpi_bind_param(s.st, 2, 1, WSQL_C_CHAR, 2, 100, 0, name, 2, &name_len) == WSQL_SUCCESS &&
           wpi_bind_param(s.st, 3, 1, WSQL_C_CHAR, 19, 0x7FFFFFFF, 0, nullptr, 0, &ind[1]) ==
               WSQL_SUCCESS;
}

void clob_run(benchmark::State &state, const wvbench::PeerBench &peer, const char *key)
{
    Session s(peer);
    int32_t id = 1;
    int64_t ind[2] = {4, WSQL_DATA_AT_EXEC};
    if (!s.ok || !bind_clob(s, &id, ind)) {
        state.SkipWithError("no session");
        return;
    }
    // The text is made before any timing: the first use times the put
    // alone, not the making of its input.
    benchmark::DoNotOptimize(text().data());
    // The connection's first exchange is left out: first use is measured
    // in a fresh process below.
    if (!put_clob(s.st)) {
        state.SkipWithError("put failed");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const double c0 = thread_cpu_ns();
        if (!put_clob(s.st)) {
            state.SkipWithError("put failed");
            break;
        }
        cpu += thread_cpu_ns() - c0;
    }
    g_cpu[key].push_back(cpu / kMB / static_cast<double>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPiece * kPieces));
}

// First use: each iteration a fresh child process, in which the put's or
// its competitor's code has never run, times its one run (the client
// thread's CPU per MB); what it reads is made before the fork, and the
// session is opened before the timing.
template <typename Fn> void first_run(benchmark::State &state, const char *key, Fn fn)
{
    benchmark::DoNotOptimize(text().data());
    double cpu = 0;
    for (auto _ : state) {
        const double ns = wvbench::in_child_ns(fn);
        if (ns < 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        cpu += ns;
    }
    g_cpu[std::string(key) + " first"].push_back(cpu / kMB /
                                                 static_cast<double>(state.iterations()));
}

double first_put(const wvbench::PeerBench &peer)
{
    Session s(peer);
    int32_t id = 1;
    int64_t ind[2] = {4, WSQL_DATA_AT_EXEC};
    if (!s.ok || !bind_clob(s, &id, ind))
        return -1;
    const double c0 = thread_cpu_ns();
    if (!put_clob(s.st))
        return -1;
    return thread_cpu_ns() - c0;
}

void BM_First_PutClob100MB_SameCodePage(benchmark::State &state)
{
    first_run(state, "put same code page", [] { return first_put(g_utf8); });
}

void BM_First_PutClob100MB_Utf8ToGb18030(benchmark::State &state)
{
    first_run(state, "put UTF-8 to GB18030", [] { return first_put(g_gb); });
}

void BM_PutClob100MB_SameCodePage(benchmark::State &state)
{
    clob_run(state, g_utf8, "put same code page");
}

void BM_PutClob100MB_Utf8ToGb18030(benchmark::State &state)
{
    clob_run(state, g_gb, "put UTF-8 to GB18030");
}

// The competitor of the same code page: the bytes copied once, into a
// destination whose pages are already there.
double memcpy_pass(std::vector<char> &dst)
{
    const std::string &t = text();
    const double c0 = thread_cpu_ns();
    for (size_t k = 0; k < kPieces; k++)
        memcpy(dst.data() + k * kPiece, t.data() + k * kPiece, kPiece);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    return thread_cpu_ns() - c0;
}

void BM_Memcpy100MB(benchmark::State &state)
{
    std::vector<char> dst(text().size());
    double cpu = 0;
    for (auto _ : state)
        cpu += memcpy_pass(dst);
    g_cpu["memcpy"].push_back(cpu / kMB / static_cast<double>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPiece * kPieces));
}

void BM_First_Memcpy100MB(benchmark::State &state)
{
    first_run(state, "memcpy", [] {
        std::vector<char> dst(text().size(), 1);
        return memcpy_pass(dst);
    });
}

// The competitor of the conversion: the library's converter alone over the
// same text, in pieces of whole characters. The converter's own form that
// leaves a character cut by a piece's end unconsumed finds where each piece
// ends, so the pieces need no count of their own before it.
// One pass over the text: its CPU time, or -1 when a conversion failed.
double convert_pass(std::vector<char> &dst)
{
    const std::string &t = text();
    const double c0 = thread_cpu_ns();
    size_t at = 0;
    while (at < t.size()) {
        size_t n = std::min(kPiece, t.size() - at);
        uint64_t chars = 0;
        int64_t used = 0, made = 0;
        if (wv_UtfToLocal_ex(t.data() + at, static_cast<int64_t>(n), PG_GB18030, dst.data(),
                             static_cast<int64_t>(dst.size()), &chars, &used, &made) < 0 ||
            used == 0)
            return -1;
        benchmark::DoNotOptimize(dst.data());
        at += static_cast<size_t>(used);
    }
    return thread_cpu_ns() - c0;
}

void BM_ConvertUtf8ToGb18030_100MB(benchmark::State &state)
{
    std::vector<char> dst(kPiece * 2);
    double cpu = 0;
    for (auto _ : state) {
        const double c = convert_pass(dst);
        if (c < 0) {
            state.SkipWithError("conversion failed");
            return;
        }
        cpu += c;
    }
    g_cpu["convert UTF-8 to GB18030"].push_back(cpu / kMB /
                                                static_cast<double>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPiece * kPieces));
}

void BM_First_ConvertUtf8ToGb18030_100MB(benchmark::State &state)
{
    first_run(state, "convert UTF-8 to GB18030", [] {
        std::vector<char> dst(kPiece * 2, 1);
        return convert_pass(dst);
    });
}

// First use before any steady run, so that no contender has run in this
// process before the forks.
BENCHMARK(BM_First_PutClob100MB_SameCodePage)->Iterations(3);
BENCHMARK(BM_First_Memcpy100MB)->Iterations(3);
BENCHMARK(BM_First_PutClob100MB_Utf8ToGb18030)->Iterations(3);
BENCHMARK(BM_First_ConvertUtf8ToGb18030_100MB)->Iterations(3);
BENCHMARK(BM_PutClob100MB_SameCodePage)->Iterations(6);
BENCHMARK(BM_PutClob100MB_Utf8ToGb18030)->Iterations(6);
BENCHMARK(BM_Memcpy100MB)->Iterations(6);
BENCHMARK(BM_ConvertUtf8ToGb18030_100MB)->Iterations(6);

// An INT by data at execution against the same INT bound: CPU per execute.
void int_run(benchmark::State &state, bool dae, const char *key)
{
    Session s(g_utf8);
    int32_t id = 7;
    static char note[] = "n";
    int64_t ind[2] = {dae ? WSQL_DATA_AT_EXEC : 4, 1};
    if (!s.ok || wpi_bind_param(s.st, 1, 1, WSQL_C_SLONG, 7, 0, 0, &id, 0, &ind[0]) != 0 ||
        wpi_bind_param(s.st, 2, 1, WSQL_C_CHAR, 2, 100, 0, note, 2, &ind[1]) != 0 ||
        wpi_bind_param(s.st, 3, 1, WSQL_C_CHAR, 19, 0x7FFFFFFF, 0, note, 2, &ind[1]) != 0) {
        state.SkipWithError("no session");
        return;
    }
    double cpu = 0;
    bool first = true;
    for (auto _ : state) {
        const double c0 = thread_cpu_ns();
        bool ok;
        if (dae) {
            ok = wpi_exec(s.st) == WSQL_NEED_DATA && wpi_param_data(s.st, nullptr) == 99 &&
                 wpi_put_data(s.st, &id, 0) == 0 && wpi_param_data(s.st, nullptr) == 0;
        } else {
            ok = wpi_exec(s.st) == WSQL_SUCCESS;
        }
        if (!ok) {
            state.SkipWithError("execute failed");
            break;
        }
        const double c = thread_cpu_ns() - c0;
        if (first)
            g_cpu[std::string(key) + " first"].push_back(c);
        else
            cpu += c;
        first = false;
    }
    if (state.iterations() > 1)
        g_cpu[key].push_back(cpu / static_cast<double>(state.iterations() - 1));
}

void BM_IntByDataAtExecution(benchmark::State &state)
{
    int_run(state, true, "INT at execution");
}
BENCHMARK(BM_IntByDataAtExecution)->Iterations(20000)->UseRealTime();

void BM_IntBound(benchmark::State &state)
{
    int_run(state, false, "INT bound");
}
BENCHMARK(BM_IntBound)->Iterations(20000)->UseRealTime();

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void ratio(const char *ours, const char *theirs, const char *target)
{
    auto a = g_cpu.find(ours), b = g_cpu.find(theirs);
    if (a == g_cpu.end() || b == g_cpu.end())
        return;
    const double x = median(a->second), y = median(b->second);
    if (y <= 0)
        return;
    printf("  %-34s %10.0f ns vs %-30s %10.0f ns: %5.2fx (%s)\n", ours, x, theirs, y, x / y,
           target);
}

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    const std::vector<const char *> common = {
        "--account", "SYSDBA/Bench12345", "--plain", "--insert", kSql, "--log-body-max",
        "4096",      "--time-limit",      "900"};
    std::vector<const char *> gb = common;
    gb.push_back("--code-page");
    gb.push_back("0");
    if (!g_utf8.start("put_utf8", common, no_echo) || !g_gb.start("put_gb", gb, no_echo)) {
        fprintf(stderr, "bench_put_data: cannot start the peers\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_utf8.stop();
    g_gb.stop();
    printf("Client thread CPU, per MB of the CLOB or per execute (medians of the repetitions):\n");
    ratio("put same code page", "memcpy", "target within 3x");
    ratio("put same code page first", "memcpy first", "first use");
    ratio("put UTF-8 to GB18030", "convert UTF-8 to GB18030", "target within 1.3x");
    ratio("put UTF-8 to GB18030 first", "convert UTF-8 to GB18030 first", "first use");
    ratio("INT at execution", "INT bound", "printed");
    ratio("INT at execution first", "INT bound first", "first use");
    return 0;
}
