// Fuzz target of the IPC receive: the input is what the other side left in
// the shared segment (header and body, the rest of the segment zero), read
// by a receiving port into a caller's buffer of a chosen capacity or into
// one it allocates. The port's input semaphore is a private one posted
// before each receive, so the receive never waits for it.
// Input: capacity byte, then the segment's first bytes. With the byte's top
// bit set, both sides have marked the progress page and four bytes of the
// sender's note (little-endian) come before the segment's: the receive may
// take nothing past the note, and a note short of the message ends in a
// failed wait (the sender's process is one that has exited).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/codec.h"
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
        // A sender that is gone: a wait on its note fails after one step.
        const pid_t gone = fork();
        if (gone == 0)
            _exit(0);
        waitpid(gone, nullptr, 0);
        b.peer_pid = static_cast<int32_t>(gone);
        comm_ipc_set_wait_step(1);
        b.addr = static_cast<uint8_t *>(calloc(1, IPC_SEG_SIZE + IPC_NOTE_PAGE_SIZE));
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
    const bool notes = (data[0] & 0x80) != 0;
    size_t skip = 1;
    uint32_t note = 0;
    uint8_t *page = b->addr + IPC_SEG_SIZE;
    if (notes) {
        if (size < 5)
            return 0;
        note = wv::load_le32(data + 1);
        skip = 5;
        wv::store_le32(page + IPC_NOTE_SERVER_MARK_OFF, IPC_NOTE_MARK);
        wv::store_le32(page + IPC_NOTE_CLIENT_MARK_OFF, IPC_NOTE_MARK);
        wv::store_le32(page + IPC_NOTE_PROGRESS_OFF, note);
        b->size = static_cast<int32_t>(IPC_SEG_SIZE + IPC_NOTE_PAGE_SIZE);
    } else {
        b->size = -1;
    }
    const size_t n = size - skip < IPC_SEG_SIZE ? size - skip : IPC_SEG_SIZE;
    memset(b->addr, 0, COMM_MSG_HDR_LEN);
    memcpy(b->addr, data + skip, n);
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
        FUZZ_CHECK(!notes || note >= len, "took %u bytes past a note of %u", len, note);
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
    memset(page, 0, IPC_NOTE_PAGE_SIZE);
    return 0;
}
