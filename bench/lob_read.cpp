// A 64 MB BLOB read in 32 KB pieces over loopback from the test peer program
// (a child process), beside a raw request/response loop of the same pieces
// with an echo server: what the LOB piece exchange (request builder, round
// trip with its reply check, reader) adds to moving the bytes. First use (a
// new connection's first piece) and the steady state are measured apart.
#include <benchmark/benchmark.h>
#include <string.h>
#include <sys/uio.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_peer.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/wire/round_trip.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/wpi.h"

namespace
{

constexpr uint64_t kLobBytes = 64ULL << 20;
constexpr uint32_t kPiece = WPI_LOB_PIECE_BLOB;
// A wide piece request with locator fields, and its reply.
constexpr uint32_t kReqLen = 64 + 1 + 4 + 2 + 8 + 8 + 6 + 8 + 8 + 4 + 12;
constexpr uint32_t kRepLen = 64 + 19 + kPiece;

wvbench::PeerBench g_bench;
using wvbench::raw_connect;
using wvbench::read_all;
using wvbench::write_all;

// A frame of a 4-byte reply length, a 4-byte request length and the
// request; answered with a frame of the reply length whose last kPiece bytes
// are the next piece of a 64 MB store, sent from the store itself as a lean
// server would: the same bytes, from memory as cold as the peer's.
void echo_conn(int fd)
{
    std::vector<uint8_t> buf(1 << 16);
    // One store for the echo process, made by its first connection (the
    // steady loop runs before the first-piece one).
    static const std::vector<uint8_t> store = [] {
        std::vector<uint8_t> s(kLobBytes);
        for (size_t i = 0; i < s.size(); i += 4096)
            s[i] = static_cast<uint8_t>(i >> 12);
        return s;
    }();
    uint64_t off = 0;
    size_t have = 0;
    // What has come, as one read while the client's whole frame is there
    // (it always is: one write a request), as a lean server reads it.
    auto fill = [&](size_t need) {
        while (have < need) {
            const ssize_t r = read(fd, buf.data() + have, buf.size() - have);
            if (r <= 0)
                return false;
            have += static_cast<size_t>(r);
        }
        return true;
    };
    for (;;) {
        uint32_t want = 0, n = 0;
        if (!fill(8))
            break;
        memcpy(&want, buf.data(), 4);
        memcpy(&n, buf.data() + 4, 4);
        if (n > buf.size() - 8 || want > buf.size() || !fill(8 + size_t{n}))
            break;
        // Nothing follows a request before its reply has gone.
        have = 0;
        const uint32_t piece = want >= kPiece ? kPiece : 0;
        iovec v[2] = {{buf.data(), want - piece},
                      {const_cast<uint8_t *>(store.data()) + off, piece}};
        size_t left = want;
        int at = 0;
        while (left > 0) {
            ssize_t w = writev(fd, v + at, 2 - at);
            if (w <= 0)
                break;
            left -= static_cast<size_t>(w);
            for (size_t k = static_cast<size_t>(w); k > 0 && at < 2;) {
                const size_t step = k < v[at].iov_len ? k : v[at].iov_len;
                v[at].iov_base = static_cast<uint8_t *>(v[at].iov_base) + step;
                v[at].iov_len -= step;
                k -= step;
                if (v[at].iov_len == 0)
                    ++at;
            }
        }
        if (left > 0)
            break;
        off = (off + piece) % kLobBytes;
    }
    close(fd);
}

bool start()
{
    std::string lob = "1:" + std::to_string(kLobBytes);
    static std::string arg;
    arg = lob;
    return g_bench.start(
        "lob",
        {"--account", "SYSDBA/Bench12345", "--plain", "--lob", arg.c_str(), "--time-limit", "900"},
        echo_conn);
}

struct Session {
    dhenv env = nullptr;
    dhcon con = nullptr;
    wpi_con *c = nullptr;
    msgbuf *buf = nullptr;
    std::unique_ptr<wpi_lob> lob;
    bool ok = false;
    Session()
    {
        wpi_alloc_env(&env);
        wpi_alloc_con(env, &con);
        std::string a = g_bench.peer_addr();
        ok = wpi_login(con, a.c_str(), "SYSDBA", "Bench12345") == WSQL_SUCCESS;
        c = static_cast<wpi_con *>(con);
        if (!ok)
            return;
        buf = wpi_alloc_con_msgbuf(c);
        lob = std::make_unique<wpi_lob>();
        wpi_init_lob(c, lob.get());
        lob->svr_sel = 0;
        lob->info.lob_id = 1;
        lob->info.table_id = 1001;
        lob->info.col_id = 1;
        memset(lob->info.rowid, 0, sizeof lob->info.rowid);
        ok = buf != nullptr;
    }
    ~Session()
    {
        if (lob)
            wpi_deinit_diag(&lob->diag);
        if (buf != nullptr)
            wpi_release_con_msgbuf(c, buf);
        wpi_logout(con);
        wpi_free_con(con);
        wpi_free_env(env);
    }
    // One piece at offset, read where it landed as the locator read does:
    // its length, or -1.
    const uint8_t *data = nullptr;
    int64_t piece(int64_t offset)
    {
        int32_t count = 0;
        uint32_t n = 0;
        if (wpi_req_read_lob(lob.get(), buf, offset, 0) != WPI_CODE_OK ||
            wpi_msg(c, buf) != WPI_CODE_OK ||
            wpi_resp_read_lob_piece(lob.get(), buf, &count, &data, &n) != 0)
            return -1;
        return n;
    }
};

void BM_LobRead64MB(benchmark::State &state)
{
    Session s;
    if (!s.ok) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) {
        int64_t off = 0;
        s.lob->resume = 0;
        while (off < static_cast<int64_t>(kLobBytes)) {
            int64_t n = s.piece(off);
            if (n <= 0) {
                state.SkipWithError("piece failed");
                return;
            }
            benchmark::DoNotOptimize(s.data[0]);
            off += n;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLobBytes));
}
BENCHMARK(BM_LobRead64MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RawPiecesSameBytes(benchmark::State &state)
{
    int fd = raw_connect(g_bench.echo_port);
    std::vector<uint8_t> req(8 + kReqLen, 0), rep(kRepLen);
    uint32_t want = kRepLen, n = kReqLen;
    memcpy(req.data(), &want, 4);
    memcpy(req.data() + 4, &n, 4);
    for (auto _ : state) {
        for (uint64_t off = 0; off < kLobBytes; off += kPiece) {
            if (fd < 0 || !write_all(fd, req.data(), req.size()) ||
                !read_all(fd, rep.data(), rep.size())) {
                state.SkipWithError("raw exchange failed");
                close(fd);
                return;
            }
            benchmark::DoNotOptimize(rep[64]);
        }
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLobBytes));
}
BENCHMARK(BM_RawPiecesSameBytes)->UseRealTime()->Unit(benchmark::kMillisecond);

// First use: a new connection's first piece (the login outside the timing).
void BM_FirstPiece(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>();
        state.ResumeTiming();
        if (!s->ok || s->piece(0) != kPiece) {
            state.SkipWithError("first piece failed");
            break;
        }
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPiece)->UseRealTime()->Iterations(100);

void BM_RawFirstPiece(benchmark::State &state)
{
    std::vector<uint8_t> req(8 + kReqLen, 0), rep(kRepLen);
    uint32_t want = kRepLen, n = kReqLen;
    memcpy(req.data(), &want, 4);
    memcpy(req.data() + 4, &n, 4);
    for (auto _ : state) {
        state.PauseTiming();
        // The server's side of the connection set up before the timing, as
        // the login is for ours: a short exchange of no piece.
        int fd = raw_connect(g_bench.echo_port);
        const uint32_t hello[2] = {16, 0};
        uint8_t hello_rep[16];
        if (fd < 0 || !write_all(fd, hello, sizeof hello) ||
            !read_all(fd, hello_rep, sizeof hello_rep)) {
            state.SkipWithError("raw connection failed");
            break;
        }
        state.ResumeTiming();
        if (fd < 0 || !write_all(fd, req.data(), req.size()) ||
            !read_all(fd, rep.data(), rep.size())) {
            state.SkipWithError("raw exchange failed");
            break;
        }
        state.PauseTiming();
        close(fd);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RawFirstPiece)->UseRealTime()->Iterations(100);

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (!start()) {
        fprintf(stderr, "bench_lob_read: the peer did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    g_bench.stop();
    benchmark::Shutdown();
    return 0;
}
