// Local IPC: the System V objects both sides use, the client's handshake
// with a listener, and one message at a time through the private segment.
#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "base/codec.h"
#include "comm_internal.h"
#include "wv/comm_ipc.h"
#include "wv/elog.h"
#include "wv/mem.h"
#include "wv/rt_memobj.h"
#include "wv/utl_sys.h"

namespace
{

// Owner and group only: a message segment carries logins and results.
constexpr int kMode = 0660;
constexpr uint32_t kServerGone = CR_MIN_ERROR + 6;

std::atomic<uint32_t> g_step_ms{1000};

// The progress page after a message segment (wv/comm_ipc.h): the two
// copies of a long message run side by side on two cores instead of one
// after the other.
constexpr uint32_t kSegWithTrailer = IPC_SEG_SIZE + IPC_NOTE_PAGE_SIZE;
constexpr uint32_t kMark = IPC_NOTE_MARK;
constexpr size_t kServerMarkOff = IPC_NOTE_SERVER_MARK_OFF;
constexpr size_t kClientMarkOff = IPC_NOTE_CLIENT_MARK_OFF;
constexpr size_t kProgressOff = IPC_NOTE_PROGRESS_OFF;
constexpr size_t kSleepingOff = IPC_NOTE_SLEEPING_OFF;
// Copied in before the receiver is woken, and then between two progress
// notes: small enough that the receiver starts early, large enough that the
// notes cost nothing beside the copy.
constexpr uint32_t kChunk = 64 * 1024;
// How long a receiver that caught up with its sender spins before it sleeps:
// the sender's next chunk is a few microseconds away unless it lost its core.
constexpr int64_t kSpinNs = 50000;

uint32_t *trailer_word(const ipc_info *b, size_t off)
{
    return reinterpret_cast<uint32_t *>(b->addr + IPC_SEG_SIZE + off);
}

// The page is there (this side mapped a segment that has it).
bool has_trailer(const ipc_info *b)
{
    return b->addr != nullptr && b->size == static_cast<int32_t>(kSegWithTrailer);
}

// Both sides know the scheme.
bool overlapped(const ipc_info *b)
{
    return has_trailer(b) &&
           __atomic_load_n(trailer_word(b, kServerMarkOff), __ATOMIC_RELAXED) == kMark &&
           __atomic_load_n(trailer_word(b, kClientMarkOff), __ATOMIC_RELAXED) == kMark;
}

long futex(uint32_t *word, int op, uint32_t val, const timespec *ts)
{
    // Not private: the word is shared with another process.
    return syscall(SYS_futex, word, op, val, ts, nullptr, 0);
}

int64_t mono_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

int32_t make_key(int32_t key_number, key_t *key)
{
    char dir[IPC_TOK_DIR_SIZE];
    if (!ipc_get_tok_dir(dir))
        return 0;
    key_t k = ftok(dir, key_number);
    if (k == static_cast<key_t>(-1))
        return 0;
    *key = k;
    return 1;
}

int sem_op(int id, short delta, short flags)
{
    sembuf op = {0, delta, flags};
    for (;;) {
        int r = semop(id, &op, 1);
        if (r == 0 || errno != EINTR)
            return r;
    }
}

bool process_gone(int32_t pid)
{
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// The semaphore's value creates it with; a create that found an old object
// removes it first when force is set.
int32_t sem_create(ipc_sema *h, int32_t key_number, int32_t force)
{
    key_t key;
    if (!make_key(key_number, &key))
        return 0;
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | kMode);
    if (id < 0 && errno == EEXIST && force) {
        int old = semget(key, 1, 0);
        if (old >= 0 && semctl(old, 0, IPC_RMID) != 0)
            return 0;
        id = semget(key, 1, IPC_CREAT | IPC_EXCL | kMode);
    }
    if (id < 0)
        return 0;
    h->key = static_cast<int32_t>(key);
    h->id = id;
    return 1;
}

} // namespace

int32_t ipc_get_tok_dir(char *buf)
{
    const char *home = getenv("WV_HOME");
    if (home != nullptr && home[0] != '\0') {
        size_t n = strlen(home);
        if (n >= IPC_TOK_DIR_SIZE)
            return 0;
        memcpy(buf, home, n + 1);
        return 1;
    }
    if (getcwd(buf, IPC_TOK_DIR_SIZE - 1) == nullptr)
        return 0;
    return 1;
}

int32_t ipc_sema_create(ipc_sema *h, int32_t key_number, int32_t force)
{
    return sem_create(h, key_number, force);
}

int32_t ipc_sema_open(ipc_sema *h, int32_t key_number)
{
    key_t key;
    if (!make_key(key_number, &key))
        return 0;
    // The client checks no modes: a server may have made them 0666.
    int id = semget(key, 1, 0);
    if (id < 0)
        return 0;
    h->key = static_cast<int32_t>(key);
    h->id = id;
    return 1;
}

int32_t ipc_sema_free(ipc_sema *h)
{
    if (semctl(h->id, 0, IPC_RMID) != 0)
        wv_sys_halt("ipc_sema_free failure", -1);
    h->key = -1;
    h->id = -1;
    return 1;
}

int32_t ipc_sema_p(ipc_sema *h)
{
    return sem_op(h->id, -1, 0) == 0 ? 1 : 0;
}

int32_t ipc_sema_v(ipc_sema *h)
{
    return sem_op(h->id, 1, 0) == 0 ? 1 : 0;
}

int32_t ipc_sema_p_timed(ipc_sema *h, uint32_t ms)
{
    sembuf op = {0, -1, 0};
    timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    for (;;) {
        if (semtimedop(h->id, &op, 1, &ts) == 0)
            return 1;
        if (errno == EAGAIN)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

int32_t ipc_mutex_create(ipc_sema *h, int32_t key_number, int32_t force)
{
    if (!sem_create(h, key_number, force))
        return 0;
    if (!ipc_mutex_exit(h)) {
        ipc_mutex_free(h);
        return 0;
    }
    return 1;
}

int32_t ipc_mutex_open(ipc_sema *h, int32_t key_number)
{
    return ipc_sema_open(h, key_number);
}

// Only the mutex uses SEM_UNDO: a client that dies holding it gives it back.
// Undone posts on the other semaphores would leave answers nobody sent.
int32_t ipc_mutex_enter(ipc_sema *h)
{
    return sem_op(h->id, -1, SEM_UNDO) == 0 ? 1 : 0;
}

int32_t ipc_mutex_exit(ipc_sema *h)
{
    return sem_op(h->id, 1, SEM_UNDO) == 0 ? 1 : 0;
}

int32_t ipc_mutex_close(ipc_sema *)
{
    return 1;
}

int32_t ipc_mutex_free(ipc_sema *h)
{
    int r = semctl(h->id, 0, IPC_RMID);
    h->key = -1;
    h->id = -1;
    return r == 0 ? 1 : 0;
}

void ipc_info_init(ipc_info *b)
{
    b->side = 'S';
    b->shm_id = -1;
    b->key = -1;
    b->size = -1;
    b->peer_pid = -1;
    b->addr = nullptr;
    b->read = {-1, -1};
    b->write = {-1, -1};
}

int32_t ipc_info_create(ipc_info *b, int32_t key_number, int32_t size, int32_t force)
{
    key_t key;
    if (!make_key(key_number, &key))
        return IPC_CREATE_FAILED;
    // A message segment gets the progress page after its 2 MiB.
    if (size == static_cast<int32_t>(IPC_SEG_SIZE))
        size = static_cast<int32_t>(kSegWithTrailer);
    int id = shmget(key, static_cast<size_t>(size), IPC_CREAT | IPC_EXCL | kMode);
    if (id < 0 && errno == EEXIST && force) {
        int old = shmget(key, 0, 0);
        if (old >= 0 && shmctl(old, IPC_RMID, nullptr) != 0)
            return IPC_CREATE_FAILED;
        id = shmget(key, static_cast<size_t>(size), IPC_CREAT | IPC_EXCL | kMode);
    }
    if (id < 0)
        return IPC_CREATE_FAILED;
    b->key = static_cast<int32_t>(key);
    b->shm_id = id;
    b->size = size;
    return 0;
}

int32_t ipc_info_open(ipc_info *b, int32_t key_number, int32_t size)
{
    key_t key;
    if (!make_key(key_number, &key))
        return IPC_OPEN_FAILED;
    int id = shmget(key, static_cast<size_t>(size), 0);
    if (id < 0)
        return IPC_OPEN_FAILED;
    b->key = static_cast<int32_t>(key);
    b->shm_id = id;
    b->size = size;
    return 0;
}

int32_t ipc_info_attach(ipc_info *b)
{
    void *p = shmat(b->shm_id, nullptr, 0);
    if (p == reinterpret_cast<void *>(-1))
        return IPC_OPEN_FAILED;
    b->addr = static_cast<uint8_t *>(p);
    if (has_trailer(b)) {
        // The side that made the page says it reads and writes progress notes.
        __atomic_store_n(trailer_word(b, kServerMarkOff), kMark, __ATOMIC_RELEASE);
    } else if (b->size == static_cast<int32_t>(IPC_SEG_SIZE)) {
        // Opened by its size alone: a segment with the page gets notes from
        // every handle that sends into it, whichever process made it.
        shmid_ds ds{};
        if (shmctl(b->shm_id, IPC_STAT, &ds) == 0 && ds.shm_segsz >= kSegWithTrailer)
            b->size = static_cast<int32_t>(kSegWithTrailer);
    }
    return 0;
}

int32_t ipc_info_detach(ipc_info *b)
{
    int r = shmdt(b->addr);
    b->addr = nullptr;
    return r;
}

int32_t ipc_info_remove(ipc_info *b)
{
    int r = shmctl(b->shm_id, IPC_RMID, nullptr);
    b->key = -1;
    return r;
}

void ipc_info_close_handle(ipc_info *b)
{
    if (b->addr != nullptr)
        ipc_info_detach(b);
}

void ipc_info_deinit(ipc_info *b)
{
    ipc_info_close_handle(b);
    if (b->shm_id != -1)
        ipc_info_remove(b);
    if (b->read.id != -1)
        ipc_sema_free(&b->read);
    if (b->write.id != -1)
        ipc_sema_free(&b->write);
    int32_t side = b->side;
    ipc_info_init(b);
    b->side = side;
}

ipc_info *comm_ipc_info(comm_port *port)
{
    // Made on first use: a port only initialised for kind 2 holds nothing
    // that its release would have to give back.
    if (port->ipc.state == nullptr) {
        auto *b = new (std::nothrow) ipc_info;
        if (b == nullptr)
            return nullptr;
        ipc_info_init(b);
        port->ipc.state = b;
    }
    return static_cast<ipc_info *>(port->ipc.state);
}

void comm_ipc_set_wait_step(uint32_t ms)
{
    g_step_ms.store(ms == 0 ? 1000 : ms, std::memory_order_relaxed);
}

namespace
{

using wv::comm::set_error;

int32_t connect_fail(comm_port *port, const char *why)
{
    set_error(port, CR_CONNECTION_ERROR, "IPC connect failed: %s", why);
    return 0;
}

} // namespace

int32_t comm_ipc_server_connect(comm_port *port)
{
    // A block this connect makes goes again when it fails: a port that is
    // never released then holds nothing.
    const bool made = port->ipc.state == nullptr;
    ipc_info *blk = comm_ipc_info(port);
    if (blk == nullptr)
        return connect_fail(port, "no IPC block");
    auto drop = [&] {
        if (made) {
            delete blk;
            port->ipc.state = nullptr;
        }
    };
    ipc_sema mutex{-1, -1}, lw{-1, -1}, lr{-1, -1};
    ipc_info lsnr;
    ipc_info_init(&lsnr);
    if (!ipc_mutex_open(&mutex, IPC_LSNR_MUTEX_KEY) ||
        ipc_info_open(&lsnr, IPC_LSNR_INFO_KEY, IPC_LSNR_INFO_SIZE) != 0 ||
        ipc_info_attach(&lsnr) != 0) {
        ipc_info_close_handle(&lsnr);
        drop();
        return connect_fail(port, "no listener");
    }
    auto give_up = [&](const char *why) {
        ipc_info_close_handle(&lsnr);
        ipc_info_close_handle(blk);
        drop();
        return connect_fail(port, why);
    };
    if (!ipc_sema_open(&lw, IPC_LSNR_WRITE_KEY) || !ipc_sema_open(&lr, IPC_LSNR_READ_KEY))
        return give_up("listener semaphores missing");
    const uint32_t step = g_step_ms.load(std::memory_order_relaxed);
    const uint64_t limit =
        port->connect_timeout_ms != 0 ? port->connect_timeout_ms : COMM_CONNECT_TIMEOUT_DEFAULT;
    const uint64_t start = wv_get_tick_count();
    // The mutex is held by at most one client, and for at most its own
    // connect time: two of those are long enough to wait for it.
    for (;;) {
        sembuf op = {0, -1, SEM_UNDO};
        timespec ts = {static_cast<time_t>(step / 1000), static_cast<long>(step % 1000) * 1000000L};
        if (semtimedop(mutex.id, &op, 1, &ts) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || wv_get_tick_count() - start > 2 * limit)
            return give_up("listener busy");
    }
    const int32_t own = static_cast<int32_t>(getpid());
    wv::store_le32(lsnr.addr, static_cast<uint32_t>(own));
    int32_t answer = -1;
    bool answered = false;
    const char *why = nullptr;
    if (!ipc_sema_v(&lw)) {
        why = "listener semaphore failed";
    } else {
        const uint64_t posted = wv_get_tick_count();
        for (;;) {
            int32_t r = ipc_sema_p_timed(&lr, step);
            if (r < 0) {
                why = "listener semaphore failed";
                break;
            }
            if (r == 1) {
                answer = static_cast<int32_t>(wv::load_le32(lsnr.addr));
                // A post left by an earlier client is no answer to this one.
                if (answer != own) {
                    answered = true;
                    break;
                }
                continue;
            }
            uint64_t waited = wv_get_tick_count() - posted;
            if (waited >= limit) {
                // Still untaken: the request is withdrawn and nobody answers it.
                if (sem_op(lw.id, -1, IPC_NOWAIT) == 0) {
                    why = "listener did not answer";
                    break;
                }
                // Taken but never answered: a listener that is alive yet
                // stuck must not hold this client, and the mutex, for ever.
                if (waited >= 2 * limit) {
                    why = "listener did not answer";
                    break;
                }
            }
            int pid = semctl(lw.id, 0, GETPID);
            if (pid < 0 || process_gone(pid)) {
                why = "listener is gone";
                break;
            }
        }
    }
    ipc_mutex_exit(&mutex);
    if (!answered)
        return give_up(why);
    blk->peer_pid = answer;
    if (answer == -1)
        return give_up("refused by the listener");
    wv::ByteReader rd(lsnr.addr + 4, 12);
    int32_t seg_key = rd.i32le();
    int32_t w_key = rd.i32le();
    int32_t r_key = rd.i32le();
    if (ipc_info_open(blk, seg_key, static_cast<int32_t>(IPC_SEG_SIZE)) != 0 ||
        !ipc_sema_open(&blk->write, w_key) || !ipc_sema_open(&blk->read, r_key) ||
        ipc_info_attach(blk) != 0)
        return give_up("private objects missing");
    // A server of this library made and marked the progress page: this
    // client marks it before its first message, so both sides copy long
    // messages side by side from then on.
    if (has_trailer(blk) &&
        __atomic_load_n(trailer_word(blk, kServerMarkOff), __ATOMIC_ACQUIRE) == kMark)
        __atomic_store_n(trailer_word(blk, kClientMarkOff), kMark, __ATOMIC_RELEASE);
    ipc_info_close_handle(&lsnr);
    port->err_code = 0;
    port->err_text[0] = '\0';
    return 1;
}

namespace
{

// The progress note of the message now in the segment.
void note_progress(const ipc_info *b, uint32_t done)
{
    __atomic_store_n(trailer_word(b, kProgressOff), done, __ATOMIC_SEQ_CST);
}

// The rest of a long message after its first chunk, a progress note after
// each chunk; a receiver that caught up and went to sleep is woken.
void send_rest(const ipc_info *b, const uint8_t *msg, uint32_t from, uint32_t len)
{
    uint32_t *progress = trailer_word(b, kProgressOff);
    for (uint32_t done = from; done < len;) {
        const uint32_t n = len - done < kChunk ? len - done : kChunk;
        memcpy(b->addr + done, msg + done, n);
        done += n;
        note_progress(b, done);
        if (__atomic_load_n(trailer_word(b, kSleepingOff), __ATOMIC_SEQ_CST) != 0)
            futex(progress, FUTEX_WAKE, INT_MAX, nullptr);
    }
}

} // namespace

int32_t comm_ipc_msg_send(comm_port *port, const void *msg, uint32_t len)
{
    auto *b = static_cast<ipc_info *>(port->ipc.state);
    if (b == nullptr || b->addr == nullptr || len < COMM_MSG_HDR_LEN) {
        set_error(port, CR_CONNECTION_ERROR, "%s", "IPC port not connected");
        return 0;
    }
    const auto *m = static_cast<const uint8_t *>(msg);
    // Every message in a segment with the page carries its note, written
    // before the post: a receiver never reads an earlier message's.
    const bool notes = has_trailer(b);
    if (len <= IPC_SEG_SIZE) {
        const uint32_t first = len > kChunk && overlapped(b) ? kChunk : len;
        memcpy(b->addr, m, first);
        if (notes)
            note_progress(b, first);
        if (!ipc_sema_v(&b->write)) {
            set_error(port, CR_CONNECTION_ERROR, "IPC post failed: %d", errno);
            return 0;
        }
        if (first < len)
            send_rest(b, m, first, len);
        return 1;
    }
    // The peer learns that a message did not fit from its header alone.
    memcpy(b->addr, m, COMM_MSG_HDR_LEN);
    wv::store_le32(b->addr + COMM_MSG_LEN_OFF, 0xFFFFFFFFu);
    if (notes)
        note_progress(b, COMM_MSG_HDR_LEN);
    ipc_sema_v(&b->write);
    set_error(port, CR_MSG_TOO_LONG, "IPC message of %u bytes exceeds the segment", len);
    return 0;
}

namespace
{

// Waits until the sender's note reaches need bytes: the note, or 0 when the
// sender is gone or the port was closed meanwhile (the error is set).
uint32_t await_progress(comm_port *port, const ipc_info *b, uint32_t need)
{
    uint32_t *progress = trailer_word(b, kProgressOff);
    uint32_t *sleeping = trailer_word(b, kSleepingOff);
    uint32_t p = __atomic_load_n(progress, __ATOMIC_ACQUIRE);
    if (p >= need)
        return p;
    const int64_t spin_end = mono_ns() + kSpinNs;
    for (int i = 0;; i++) {
        cpu_relax();
        p = __atomic_load_n(progress, __ATOMIC_ACQUIRE);
        if (p >= need)
            return p;
        if ((i & 63) == 63 && mono_ns() > spin_end)
            break;
    }
    const uint32_t step = g_step_ms.load(std::memory_order_relaxed);
    for (;;) {
        // The sender reads the flag after each note: either it sees the flag
        // and wakes this side, or this side sees its note before sleeping.
        __atomic_store_n(sleeping, 1u, __ATOMIC_SEQ_CST);
        p = __atomic_load_n(progress, __ATOMIC_SEQ_CST);
        if (p < need) {
            timespec ts = {static_cast<time_t>(step / 1000),
                           static_cast<long>(step % 1000) * 1000000L};
            futex(progress, FUTEX_WAIT, p, &ts);
            p = __atomic_load_n(progress, __ATOMIC_ACQUIRE);
        }
        __atomic_store_n(sleeping, 0u, __ATOMIC_RELAXED);
        if (p >= need)
            return p;
        if (__atomic_load_n(&port->vio.type, __ATOMIC_ACQUIRE) == VIO_TYPE_CLOSED) {
            __atomic_store_n(&port->vio.type, VIO_TYPE_IPC, __ATOMIC_RELEASE);
            set_error(port, kServerGone, "%s", "IPC port closed during a message");
            return 0;
        }
        if (process_gone(b->peer_pid)) {
            set_error(port, kServerGone, "%s", wv_client_errors[6]);
            return 0;
        }
    }
}

// The n bytes of the message into dst, as fast as its sender copies them in.
bool copy_out(comm_port *port, const ipc_info *b, uint8_t *dst, uint32_t n)
{
    for (uint32_t done = 0; done < n;) {
        uint32_t p = await_progress(port, b, done + 1);
        if (p == 0)
            return false;
        if (p > n)
            p = n;
        memcpy(dst + done, b->addr + done, p - done);
        done = p;
    }
    return true;
}

} // namespace

int32_t comm_ipc_msg_recv(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint32_t *len,
                          uint8_t **buf, uint32_t capacity)
{
    auto *b = static_cast<ipc_info *>(port->ipc.state);
    if (b == nullptr || b->addr == nullptr) {
        set_error(port, CR_CONNECTION_ERROR, "%s", "IPC port not connected");
        return 0;
    }
    const uint32_t step = g_step_ms.load(std::memory_order_relaxed);
    for (;;) {
        int32_t r = ipc_sema_p_timed(&b->read, step);
        if (r == 1)
            break;
        if (r < 0) {
            set_error(port, kServerGone, "IPC wait failed: %d", errno);
            return 0;
        }
        if (process_gone(b->peer_pid)) {
            set_error(port, kServerGone, "%s", wv_client_errors[6]);
            return 0;
        }
    }
    if (__atomic_load_n(&port->vio.type, __ATOMIC_ACQUIRE) == VIO_TYPE_CLOSED) {
        __atomic_store_n(&port->vio.type, VIO_TYPE_IPC, __ATOMIC_RELEASE);
        return 0;
    }
    // The sender may still be copying the message in: its header first.
    const bool follow = overlapped(b);
    if (follow && await_progress(port, b, COMM_MSG_HDR_LEN) == 0)
        return 0;
    auto body = static_cast<int32_t>(wv::load_le32(b->addr + COMM_MSG_LEN_OFF));
    if (body == -1) {
        *len = 0xFFFFFFFFu;
        set_error(port, CR_MSG_TOO_LONG, "%s", "IPC peer's message did not fit");
        return 0;
    }
    if (body < 0 || static_cast<uint32_t>(body) > IPC_MSG_BODY_MAX) {
        set_error(port, CR_MSG_TOO_LONG, "IPC message body length %d out of range", body);
        return 0;
    }
    uint32_t n = static_cast<uint32_t>(body) + COMM_MSG_HDR_LEN;
    uint8_t *dst = *buf;
    const bool own = capacity >= n && dst != nullptr;
    if (!own) {
        void *p = memobj != nullptr ? memobj->alloc(sess, memobj->src, n, __FILE__, __LINE__)
                                    : mem_malloc_ex(sess, n, __FILE__, __LINE__);
        if (p == nullptr) {
            set_error(port, CR_OUT_OF_MEMORY, "comm_inet_msg_recv_more msg mem alloc failed to %d",
                      static_cast<int>(n));
            return 0;
        }
        dst = static_cast<uint8_t *>(p);
    }
    if (!follow) {
        memcpy(dst, b->addr, n);
    } else if (!copy_out(port, b, dst, n)) {
        // A heap kind's block stays with its heap.
        if (!own && memobj == nullptr)
            mem_free(sess, dst);
        else if (!own && memobj->free != nullptr)
            memobj->free(sess, memobj->src, dst);
        return 0;
    }
    if (!own)
        *buf = dst;
    *len = n;
    return 1;
}

namespace wv::ipc
{

namespace
{

void ipc_init(comm_port *port)
{
    port->ipc.state = nullptr;
    port->ipc.side = 'S';
}

void ipc_end(comm_port *port, int32_t destroy)
{
    auto *b = static_cast<ipc_info *>(port->ipc.state);
    if (b == nullptr)
        return;
    if (destroy)
        ipc_info_deinit(b);
    else
        ipc_info_close_handle(b);
    delete b;
    port->ipc.state = nullptr;
}

int32_t connect(sess_ctx *, comm_port *port, const char *, uint16_t, int32_t, void *,
                comm_zid_adapt *)
{
    return comm_ipc_server_connect(port);
}

int32_t send(sess_ctx *, comm_port *port, const void *msg, uint32_t len)
{
    return comm_ipc_msg_send(port, msg, len);
}

int32_t recv(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint32_t *len, uint8_t **msg,
             uint32_t capacity, uint32_t *)
{
    return comm_ipc_msg_recv(sess, memobj, port, len, msg, capacity);
}

const comm_kind_tab kIpcKind = {
    nullptr, connect, send, recv, ipc_init, ipc_end, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

const comm_kind_tab *kind()
{
    return &kIpcKind;
}

} // namespace wv::ipc
