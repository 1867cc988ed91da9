// The end-to-end anchor: 100,000 rows of (INT, BIGINT, DOUBLE, VARCHAR(32)
// of 20 characters) from the test peer program (its own process, loopback
// TCP), fetched in rowsets of 1,000 into arrays bound column by column, once
// served as row blocks and once as column batches; beside libpq fetching the
// same rows from a throwaway PostgreSQL cluster over loopback TCP in binary
// form and converting them into the same arrays. The servers differ, so the
// measure is the client's: CPU time of the fetching thread per row, for a
// new statement's first query and for the steady state of one statement.
// Without Debian's postgresql and libpq-dev the libpq runs are skipped with
// a message (scripts/bench-setup installs them).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <endian.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_peer.h"
#include "bench_login.h"
#include "wv/wpi.h"

#if WV_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace
{

// Starts the test peer before Google Benchmark runs, then times four driver runs and, when built
// with libpq, two libpq runs, all filling the same Arrays layout and folding each rowset into a
// checksum. Each run takes the fetching thread's CPU time around one complete query, and report
// divides the total by the rows fetched. A run stops with an error as soon as one query yields a
// row count other than kRows. The PostgreSQL side is built lazily by pg_ready on the first libpq
// benchmark, which starts a Cluster, connects and loads the table. main closes that connection and
// removes the cluster after every benchmark has run, and stops the peer last.
constexpr int64_t kRows = 100000;
// The bound array length: 100,000 rows arrive in 100 fetches of 1,000.
constexpr int64_t kRowset = 1000;

wvbench::PeerBench g_bench;

// This thread's CPU time only, so work done by the peer or the server in their own processes is
// not counted.
double thread_cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The application's arrays, the same for every contender.
struct Arrays {
    int32_t id[kRowset];
    int64_t big[kRowset];
    double ratio[kRowset];
    // 33 bytes per name: 32 characters and a terminator.
    char name[kRowset][33];
    // One length array per bound column, indexed by column number minus one.
    int64_t len[4][kRowset];
    // Accumulated across every run and never reset; it gives the converted values an observable
    // use.
    int64_t checksum = 0;

    // name[i][19] is the last character of a 20-character name such as the ones the libpq table
    // holds.
    void sum(int64_t rows)
    {
        for (int64_t i = 0; i < rows; i++)
            checksum += id[i] + big[i] + static_cast<int64_t>(ratio[i]) + name[i][19];
    }
};

// Handed to g_bench.start; it only closes the descriptor it receives.
void no_echo(int fd)
{
    close(fd);
}

struct Session : wvbench::Login {
    Session() : Login(g_bench.peer_addr()) {}
};

// Sets the rowset size first, passed as the pointer value itself, so each fetch fills up to
// kRowset elements of every array; the && chain stops at the first failure. Only the name column
// passes a buffer length, 33 bytes.
bool bind(dhstmt st, Arrays &a)
{
    return wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<void *>(kRowset), 0) ==
               WSQL_SUCCESS &&
           wpi_bind_col(st, 1, WSQL_C_SLONG, a.id, 0, a.len[0]) == WSQL_SUCCESS &&
           wpi_bind_col(st, 2, WSQL_C_SBIGINT, a.big, 0, a.len[1]) == WSQL_SUCCESS &&
           wpi_bind_col(st, 3, WSQL_C_DOUBLE, a.ratio, 0, a.len[2]) == WSQL_SUCCESS &&
           wpi_bind_col(st, 4, WSQL_C_NCHAR, a.name, sizeof a.name[0], a.len[3]) == WSQL_SUCCESS;
}

// Runs the query and fetches every row: the rows, or -1.
int64_t wpi_run(dhstmt st, const char *sql, Arrays &a)
{
    if (wpi_exec_direct(st, sql) != WSQL_SUCCESS)
        return -1;
    int64_t total = 0;
    for (;;) {
        uint64_t got = 0;
        // got is the number of rows this fetch delivered, and only that many leading array
        // elements are summed.
        int16_t r = wpi_fetch(st, &got);
        if (r == WSQL_NO_DATA)
            break;
        if (r != WSQL_SUCCESS)
            return -1;
        a.sum(static_cast<int64_t>(got));
        total += static_cast<int64_t>(got);
    }
    // Closed inside the timed run, so its cost counts toward every query.
    wpi_close_cursor(st);
    return total;
}

// For example, 250 ms of thread CPU over 5 runs of 100,000 rows gives 250e6 / 500,000 = 500 ns per
// row. rows_per_s is a rate counter that the library divides by its own measured time, not by
// cpu_ns.
void report(benchmark::State &state, double cpu_ns, int64_t rows)
{
    state.counters["cpu_ns_per_row"] = cpu_ns / static_cast<double>(rows);
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void wpi_steady(benchmark::State &state, const char *sql)
{
    Session s;
    dhstmt st = nullptr;
    // Static, so the roughly 85 KB of arrays (4 + 8 + 8 + 33 + 32 KB) stay off the stack; each
    // benchmark function has its own copy.
    static Arrays a;
    // Allocation and binding happen once before the loop and are not timed, so each iteration
    // covers only execute, fetch and close.
    if (!s.ok || wpi_alloc_stmt(s.con, &st) != WSQL_SUCCESS || !bind(st, a)) {
        state.SkipWithError("no statement");
        return;
    }
    double cpu = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        double t0 = thread_cpu_ns();
        int64_t n = wpi_run(st, sql, a);
        cpu += thread_cpu_ns() - t0;
        if (n != kRows) {
            state.SkipWithError("fetch failed");
            break;
        }
        rows += n;
    }
    // Reported even after an error stop, covering the runs up to that point.
    report(state, cpu, rows);
    wpi_free_stmt(st);
}

// A new statement's first query: allocation, binding, execute and fetch.
void wpi_first(benchmark::State &state, const char *sql)
{
    Session s;
    static Arrays a;
    double cpu = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        // The timed span starts before allocation and ends after wpi_free_stmt, so allocation,
        // binding, execute, fetch and free all count.
        double t0 = thread_cpu_ns();
        dhstmt st = nullptr;
        int64_t n = -1;
        if (wpi_alloc_stmt(s.con, &st) == WSQL_SUCCESS && bind(st, a))
            n = wpi_run(st, sql, a);
        wpi_free_stmt(st);
        cpu += thread_cpu_ns() - t0;
        if (n != kRows) {
            state.SkipWithError("fetch failed");
            break;
        }
        rows += n;
    }
    report(state, cpu, rows);
}

// Each of the four wrappers passes one of the two query texts, anchor or anchor_batches, to the
// first-query or the steady driver.
void BM_WpiRowBlocksFirst(benchmark::State &state)
{
    wpi_first(state, "anchor");
}
void BM_WpiBatchesFirst(benchmark::State &state)
{
    wpi_first(state, "anchor_batches");
}
void BM_WpiRowBlocks(benchmark::State &state)
{
    wpi_steady(state, "anchor");
}
void BM_WpiBatches(benchmark::State &state)
{
    wpi_steady(state, "anchor_batches");
}
// Five iterations for the first-query runs; the steady runs let the library choose their count.
BENCHMARK(BM_WpiRowBlocksFirst)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpiBatchesFirst)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpiRowBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpiBatches)->Unit(benchmark::kMillisecond);

#if WV_HAVE_LIBPQ

// A throwaway cluster: initdb into a temporary directory as the postgres
// user, a free port on the loopback address only, stopped at the end.
struct Cluster {
    std::string dir, bin;
    int port = 0;
    bool up = false;
    std::string why;

    // Takes the last entry not starting with a dot that readdir returns; readdir's order is
    // unspecified, so with several installed versions any one may be chosen. Returns an empty
    // string when the directory is missing or empty.
    static std::string find_bin()
    {
        DIR *d = opendir("/usr/lib/postgresql");
        if (d == nullptr)
            return "";
        std::string best;
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                best = std::string("/usr/lib/postgresql/") + e->d_name + "/bin";
        closedir(d);
        return best;
    }
    int run(const std::string &cmd) const
    {
        // As root the command runs as postgres through runuser, since the PostgreSQL server
        // programs refuse to run as root. Each command's output overwrites dir.log, and system's
        // raw status is returned.
        std::string full = getuid() == 0 ? "runuser -u postgres -- " + cmd : cmd;
        return system((full + " >" + dir + ".log 2>&1").c_str());
    }
    bool start()
    {
        bin = find_bin();
        if (bin.empty() || access((bin + "/initdb").c_str(), X_OK) != 0) {
            why = "no PostgreSQL server (scripts/bench-setup installs postgresql)";
            return false;
        }
        char tmpl[] = "/tmp/wvbench_pg.XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return false;
        dir = tmpl;
        // Under root the temporary directory is handed to postgres so that initdb, run as that
        // user, can write into it.
        if (getuid() == 0) {
            passwd *pw = getpwnam("postgres");
            if (pw == nullptr || chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                why = "no postgres user";
                return false;
            }
        }
        // Derived from the pid: pid 123456 gives 20000 + 123456 % 20000 = 23456, always within
        // 20000 to 39999.
        port = 20000 + static_cast<int>(getpid() % 20000);
        // Trust authentication lets pg_ready connect as postgres with no password.
        if (run(bin + "/initdb -A trust -U postgres -D " + dir + "/data") != 0) {
            why = "initdb failed (" + dir + ".log)";
            return false;
        }
        std::string opts =
            "-c listen_addresses=127.0.0.1 -k " + dir + " -p " + std::to_string(port);
        if (run(bin + "/pg_ctl -w -D " + dir + "/data -o '" + opts + "' start") != 0) {
            why = "the cluster did not start (" + dir + ".log)";
            return false;
        }
        // Set only after a successful start, so stop runs pg_ctl only for a cluster that came up.
        up = true;
        return true;
    }
    void stop()
    {
        if (up)
            run(bin + "/pg_ctl -w -m fast -D " + dir + "/data stop");
        if (!dir.empty())
            system(("rm -rf " + dir + " " + dir + ".log").c_str());
    }
};

Cluster g_pg;
PGconn *g_pq = nullptr;

bool pg_ready()
{
    // Once g_pq is set, later calls return at once.
    if (g_pq != nullptr)
        return true;
    if (!g_pg.start())
        return false;
    std::string conninfo =
        "host=127.0.0.1 port=" + std::to_string(g_pg.port) + " dbname=postgres user=postgres";
    g_pq = PQconnectdb(conninfo.c_str());
    if (PQstatus(g_pq) != CONNECTION_OK) {
        g_pg.why = PQerrorMessage(g_pq);
        return false;
    }
    // One PQexec runs both statements. The ids run from 0 to 99,999, matching kRows; for i = 9,
    // big is 9,000,027, ratio 1.125, and name is "name-" plus 15 zero-padded digits, 20 characters
    // in all.
    PGresult *r =
        PQexec(g_pq, "CREATE TABLE anchor(id int, big bigint, ratio double precision, "
                     "name varchar(32));"
                     "INSERT INTO anchor SELECT i, i::bigint * 1000003, i / 8.0, "
                     "'name-' || lpad(i::text, 15, '0') FROM generate_series(0, 99999) i;");
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (ok) {
        PQclear(r);
        // Runs only after a successful load; its status then decides ok.
        r = PQexec(g_pq, "VACUUM ANALYZE anchor");
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    }
    if (!ok)
        g_pg.why = PQerrorMessage(g_pq);
    // Clears whichever result r holds last: the load's on failure, otherwise VACUUM's.
    PQclear(r);
    return ok;
}

// The whole result in binary form, converted into the arrays a rowset at a
// time: what libpq leaves for its application to do.
int64_t pq_run(PGconn *pq, Arrays &a)
{
    // The last argument asks for every column in binary form, so values arrive as big-endian bytes
    // rather than text.
    PGresult *r = PQexecParams(pq, "SELECT id, big, ratio, name FROM anchor ORDER BY id", 0,
                               nullptr, nullptr, nullptr, nullptr, 1);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        PQclear(r);
        return -1;
    }
    const int64_t n = PQntuples(r);
    // Converts in slices of kRowset to match the driver's rowsets: 100,000 rows give 100 slices,
    // and for other counts the last slice is shorter.
    for (int64_t base = 0; base < n; base += kRowset) {
        const int64_t rows = std::min(kRowset, n - base);
        for (int64_t i = 0; i < rows; i++) {
            const int row = static_cast<int>(base + i);
            uint32_t u4;
            uint64_t u8;
            // memcpy avoids unaligned reads from the result buffer; ntohl then puts the 4 bytes in
            // host order.
            memcpy(&u4, PQgetvalue(r, row, 0), 4);
            a.id[i] = static_cast<int32_t>(ntohl(u4));
            memcpy(&u8, PQgetvalue(r, row, 1), 8);
            a.big[i] = static_cast<int64_t>(be64toh(u8));
            // A float8 arrives as big-endian IEEE bits: swapped as an integer, then copied bit for
            // bit into the double.
            memcpy(&u8, PQgetvalue(r, row, 2), 8);
            u8 = be64toh(u8);
            memcpy(&a.ratio[i], &u8, 8);
            const int len = PQgetlength(r, row, 3);
            // Names longer than 32 bytes are cut to fit the 33-byte slot, but len[3] keeps the
            // full length, not the cut one.
            const int cut = len < 32 ? len : 32;
            memcpy(a.name[i], PQgetvalue(r, row, 3), static_cast<size_t>(cut));
            a.name[i][cut] = '\0';
            a.len[0][i] = 4;
            a.len[1][i] = 8;
            a.len[2][i] = 8;
            a.len[3][i] = len;
        }
        a.sum(rows);
    }
    PQclear(r);
    return n;
}

void BM_LibpqBinary(benchmark::State &state)
{
    // pg_ready runs before the loop, so starting and loading the cluster falls outside every timed
    // span.
    if (!pg_ready()) {
        state.SkipWithError(("libpq skipped: " + g_pg.why).c_str());
        return;
    }
    static Arrays a;
    double cpu = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        double t0 = thread_cpu_ns();
        int64_t n = pq_run(g_pq, a);
        cpu += thread_cpu_ns() - t0;
        if (n != kRows) {
            state.SkipWithError("libpq fetch failed");
            break;
        }
        rows += n;
    }
    report(state, cpu, rows);
}
BENCHMARK(BM_LibpqBinary)->Unit(benchmark::kMillisecond);

// The first query of a new connection (its connect not counted).
void BM_LibpqBinaryFirst(benchmark::State &state)
{
    if (!pg_ready()) {
        state.SkipWithError(("libpq skipped: " + g_pg.why).c_str());
        return;
    }
    static Arrays a;
    const std::string conninfo =
        "host=127.0.0.1 port=" + std::to_string(g_pg.port) + " dbname=postgres user=postgres";
    double cpu = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        // The connect runs with timing paused and outside the CPU span, so only the query and its
        // conversion count, on a connection that has run no earlier query.
        state.PauseTiming();
        PGconn *pq = PQconnectdb(conninfo.c_str());
        state.ResumeTiming();
        double t0 = thread_cpu_ns();
        // A failed connection counts as -1, which stops the benchmark below.
        int64_t n = PQstatus(pq) == CONNECTION_OK ? pq_run(pq, a) : -1;
        cpu += thread_cpu_ns() - t0;
        PQfinish(pq);
        if (n != kRows) {
            state.SkipWithError("libpq fetch failed");
            break;
        }
        rows += n;
    }
    report(state, cpu, rows);
}
BENCHMARK(BM_LibpqBinaryFirst)->Iterations(5)->Unit(benchmark::kMillisecond);

#else

void BM_LibpqBinary(benchmark::State &state)
{
    // Keeps the libpq benchmark name in the output, as an error, when libpq is not built in.
    state.SkipWithError("libpq skipped: built without libpq-dev (scripts/bench-setup installs it)");
}
BENCHMARK(BM_LibpqBinary);

#endif

} // namespace

int main(int argc, char **argv)
{
    // A write to a closed socket then returns an error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    if (!g_bench.start("fetch_anchor",
                       {"--account", "SYSDBA/Bench12345", "--plain", "--anchor", "100000",
                        "--time-limit", "600"},
                       no_echo)) {
        fprintf(stderr, "bench_fetch_anchor: cannot start the peer\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#if WV_HAVE_LIBPQ
    // Cleanup order: the libpq connection before the cluster it talks to, and the peer last.
    if (g_pq != nullptr)
        PQfinish(g_pq);
    g_pg.stop();
#endif
    g_bench.stop();
    return 0;
}
