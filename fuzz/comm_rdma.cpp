// Fuzz target of the RDMA receive: chunks with any immediate value and any
// length reach a receiving port through the stand-in libraries (this
// machine has no RDMA device), one at a time, and are read back in pieces
// of a chosen size. A chunk whose immediate length is not its size, is 0 or
// exceeds a block must fail the receive; every other chunk must come back
// whole and in order. After a failure the pair is connected anew.
// Input: piece-size byte, then chunks as u32 immediate value (host order),
// u16 length and that many bytes.
#include <arpa/inet.h>
#include <rdma/rdma_cma.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <dlfcn.h>
#include <vector>

#include "base/codec.h"
#include "comm/comm_internal.h"
#include "fuzz_check.h"
#include "wv/comm_rdma.h"
#include "wv/os_mem.h"

namespace
{

using RawSend = int (*)(ibv_qp *, uint32_t, const void *, size_t);

const uint32_t kPieces[] = {COMM_RDMA_BLOCK_SIZE, 1024, 1, 100};

std::atomic<comm_port *> g_server{nullptr};
RawSend g_raw = nullptr;
comm_rdma_listener *g_lsnr = nullptr;
uint16_t g_port_no = 0;
comm_port g_client;
bool g_connected = false;

void new_port(comm_port *p, int32_t, int32_t)
{
    g_server.store(p);
}

bool set_up()
{
    static bool done = false;
    if (done)
        return g_raw != nullptr;
    done = true;
    // The transport notes every connection, listener and failure on the
    // standard streams: thousands of lines in a run. Its event log stays.
    wv::rdma::set_console(false);
    setenv("WV_HOME", WV_RDMA_HOME, 1);
    comm_dll_hook_init(nullptr, nullptr,
                       reinterpret_cast<comm_hook_fn>(reinterpret_cast<void (*)(void)>(new_port)),
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (comm_rdma_init(nullptr, 0, 0, 0) != 1 || comm_rdma_load_libs() != 1)
        return false;
    void *h = dlopen(WV_RDMA_HOME "/bin/libibverbs.so", RTLD_NOW | RTLD_NOLOAD);
    g_raw = h != nullptr ? reinterpret_cast<RawSend>(dlsym(h, "wvsi_raw_send")) : nullptr;
    g_port_no = static_cast<uint16_t>(30000 + getpid() % 20000);
    if (g_raw == nullptr || comm_rdma_create_listener(nullptr, g_port_no, 0, &g_lsnr) != 1 ||
        comm_rdma_create_listener_thread(g_lsnr) != 1)
        g_raw = nullptr;
    return g_raw != nullptr;
}

void drop_pair()
{
    if (!g_connected)
        return;
    comm_server_disconnect_port(&g_client);
    comm_port_deinit(nullptr, &g_client);
    comm_port *s = g_server.exchange(nullptr);
    if (s != nullptr) {
        comm_server_disconnect_port(s);
        comm_port_deinit(nullptr, s);
        os_free(s);
    }
    g_connected = false;
}

bool connect_pair()
{
    if (g_connected)
        return true;
    comm_port_init_low(&g_client, VIO_TYPE_RDMA);
    g_client.connect_timeout_ms = 2000;
    if (comm_rdma_server_connect_port(nullptr, &g_client, "127.0.0.1", g_port_no, 0, 0) != 1) {
        comm_port_deinit(nullptr, &g_client);
        return false;
    }
    // The listener hands its port over right after accepting.
    while (g_server.load() == nullptr)
        usleep(100);
    g_connected = true;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!set_up() || !connect_pair())
        return 0;
    wv::ByteReader in(data, size);
    const uint32_t piece = kPieces[in.u8() % 4];
    if (!in.ok())
        return 0;
    auto *id = reinterpret_cast<rdma_cm_id *>(static_cast<uintptr_t>(g_client.vio.sd));
    comm_port *s = g_server.load();
    std::vector<uint8_t> buf(piece);
    while (in.left() >= 6) {
        uint32_t imm = in.u32le();
        uint16_t n = in.u16le();
        size_t take = n < in.left() ? n : in.left();
        const uint8_t *d = in.bytes(take);
        if (d == nullptr || g_raw(id->qp, htonl(imm), d, take) != 0)
            break;
        const bool valid = imm == take && take >= 1 && take <= COMM_RDMA_BLOCK_SIZE;
        size_t got = 0;
        while (got < take || !valid) {
            int64_t r = viordma_recv(&s->vio, buf.data(), piece);
            if (r < 0) {
                FUZZ_CHECK(!valid, "valid chunk of %zu bytes refused after %zu", take, got);
                drop_pair();
                return 0;
            }
            FUZZ_CHECK(valid, "chunk with length %u of %zu bytes delivered", imm, take);
            FUZZ_CHECK(r >= 1 && static_cast<uint32_t>(r) <= piece && got + r <= take,
                       "piece of %lld bytes", static_cast<long long>(r));
            FUZZ_CHECK(memcmp(buf.data(), d + got, static_cast<size_t>(r)) == 0, "%s",
                       "bytes differ from the chunk");
            got += static_cast<size_t>(r);
        }
    }
    return 0;
}
