// Fuzz target of the IPC receive: the input is what the other side left in
// the shared segment (header and body, the rest of the segment zero), read
// by a receiving port into a caller's buffer of a chosen capacity or into
// one it allocates. The port's input semaphore is a private one posted
// before each receive, so the receive never waits.
// Input: capacity byte, then the segment's first bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include "fuzz_check.h"
#include "wv/comm_ipc.h"
#include "wv/mem.h"

namespace
{

const uint32_t kCapacities[] = {32768, 64, 65, IPC_SEG_SIZE};

int g_sem = -1;

void remove_sem()
{
    if (g_sem >= 0)
        semctl(g_sem, 0, IPC_RMID);
}

ipc_info *segment()
{
    static ipc_info info = [] {
        ipc_info b;
        ipc_info_init(&b);
        g_sem = semget(IPC_PRIVATE, 1, 0600);
        atexit(remove_sem);
        b.read.id = g_sem;
        b.write.id = g_sem;
        b.peer_pid = static_cast<int32_t>(getpid());
        b.addr = static_cast<uint8_t *>(calloc(1, IPC_SEG_SIZE));
        return b;
    }();
    return g_sem >= 0 && info.addr != nullptr ? &info : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ipc_info *b = segment();
    if (b == nullptr || size < 1)
        return 0;
    const uint32_t cap = kCapacities[data[0] % 4];
    const size_t n = size - 1 < IPC_SEG_SIZE ? size - 1 : IPC_SEG_SIZE;
    memset(b->addr, 0, COMM_MSG_HDR_LEN);
    memcpy(b->addr, data + 1, n);
    if (ipc_sema_v(&b->read) == 0)
        return 0;

    comm_port port;
    comm_port_init_low(&port, VIO_TYPE_IPC);
    port.ipc.state = b;
    uint8_t *own = static_cast<uint8_t *>(mem_malloc_ex(nullptr, cap, __FILE__, __LINE__));
    uint8_t *p = own;
    uint32_t len = 0;
    if (own != nullptr && comm_ipc_msg_recv(nullptr, nullptr, &port, &len, &p, cap) == 1) {
        FUZZ_CHECK(len >= COMM_MSG_HDR_LEN && len <= IPC_SEG_SIZE, "length %u", len);
        FUZZ_CHECK(len <= cap || p != own, "length %u over capacity %u", len, cap);
        FUZZ_CHECK(memcmp(p, b->addr, len) == 0, "%s", "bytes differ from the segment");
    } else if (own != nullptr) {
        // A refused receive leaves the caller's buffer in place.
        FUZZ_CHECK(p == own, "%s", "buffer replaced by a failed receive");
    }
    if (p != own)
        mem_free(nullptr, p);
    mem_free(nullptr, own);
    port.ipc.state = nullptr;
    comm_port_deinit(nullptr, &port);
    // Clear what this input wrote so the next one starts from zeros.
    memset(b->addr, 0, n);
    return 0;
}
