// Shared-memory segments of the two families and their segment locks.
#include "wv/wvshm.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <type_traits>

#include "base/codec.h"
#include "os/ipc/ipc_internal.h"
#include "wv/elog.h"
#include "wv/os_mem.h"
#include "wv/os_sema2.h"
#include "wv/os_thread.h"

namespace
{

// Mixed into the key in wvshm3_mutex_index before the modulo, so every process that shares a
// segment must use the same value to pick the same mutex for the same key.
constexpr uint32_t kMutexIndexXor = 0x62946A4Fu;
// How long a lock's creator waits for another creator to make the lock
// free before taking the set for one whose creator died: 1,000 x 1 ms.
constexpr int kLockReadyWaits = 1000;

// What differs between the two families.
template <typename D> struct Family;

// v3 selects, at compile time, the event and mutex fields that only wvshm3 descriptors carry; name
// is the prefix of this family's log lines.
template <> struct Family<wvshm2_t> {
    static constexpr bool v3 = false;
    static constexpr const char *name = "wvshm2";
};
template <> struct Family<wvshm3_t> {
    static constexpr bool v3 = true;
    static constexpr const char *name = "wvshm3";
};

// The current descriptor of each family, named by a slot that sys_init
// allocates.
template <typename D> D **&slot()
{
    // One pointer per family, shared by every caller in this process; it is null until sys_init
    // runs and becomes null again in sys_deinit.
    static D **s = nullptr;
    return s;
}

// Yields null both before sys_init and when no create or open has succeeded yet.
template <typename D> D *current()
{
    D **s = slot<D>();
    return s != nullptr ? *s : nullptr;
}

// Does nothing before sys_init, so a descriptor created or opened earlier never becomes current
// and the group-version calls do not see it.
template <typename D> void make_current(D *d)
{
    if (D **s = slot<D>(); s != nullptr)
        *s = d;
}

// A second call returns 0 and keeps the existing slot and its current descriptor; only an
// allocation failure gives WVSHM_EC_NO_MEMORY.
template <typename D> int32_t sys_init()
{
    if (slot<D>() != nullptr)
        return 0;
    auto **s = static_cast<D **>(os_malloc(sizeof(D *)));
    if (s == nullptr)
        return WVSHM_EC_NO_MEMORY;
    *s = nullptr;
    slot<D>() = s;
    return 0;
}

using wv::ipc::ShmLayout;

// hash_size is replaced by the prime that wv_hash_find_prime returns for it; a result of 0 returns
// an empty layout without calling shm_layout.
template <typename D> ShmLayout layout_of(uint64_t size, uint32_t hash_size, bool with_mutexes)
{
    uint32_t p = wv_hash_find_prime(hash_size);
    if (p == 0)
        return {};
    return wv::ipc::shm_layout(Family<D>::v3, p, size, with_mutexes);
}

// Turns the stored offsets into pointers within this process's mapping, so it must run again after
// each attach. The first event entry follows the event head; mutex_arr stays null when the segment
// has no mutex area.
template <typename D> void point_areas(D *d)
{
    d->hash_area = d->addr + d->hash_offset;
    d->arr = d->addr + d->arr_offset;
    if constexpr (Family<D>::v3) {
        d->event_area = d->addr + d->event_offset;
        d->event_first = d->event_area + WVSHM3_EVENT_HEAD_SIZE;
        d->mutex_arr = d->mutex_offset != 0
                           ? reinterpret_cast<os_mutex2 *>(d->addr + d->mutex_offset)
                           : nullptr;
    }
}

// Keeps a private copy of the hash header, then points arr at the cells that follow it in this
// mapping, replacing whatever the copied bytes held there.
template <typename D> void copy_hash_header(D *d)
{
    memcpy(&d->hash, d->hash_area, sizeof d->hash);
    d->hash.arr = reinterpret_cast<hash_cell *>(d->hash_area + HASH_HEADER_SIZE);
}

// Fields are written little-endian at fixed offsets, so every attacher decodes them the same way;
// the event and mutex offsets are written only for wvshm3.
template <typename D> void init_hdr(D *d)
{
    uint8_t *h = d->addr;
    wv::store_le64(h + WVSHM_OFF_SIZE, d->size);
    wv::store_le64(h + WVSHM_OFF_ID, static_cast<uint64_t>(d->id));
    wv::store_le32(h + WVSHM_OFF_HASH_OFFSET, d->hash_offset);
    wv::store_le32(h + WVSHM_OFF_HASH_SIZE, d->hash_size);
    wv::store_le32(h + WVSHM_OFF_ARR_OFFSET, d->arr_offset);
    wv::store_le32(h + WVSHM_OFF_ARR_SIZE, d->arr_size);
    wv::store_le32(h + WVSHM_OFF_KEY, d->key);
    wv::store_le64(h + WVSHM_OFF_BASE, d->base);
    wv::store_le64(h + WVSHM_OFF_GROUP_VERSION, d->group_version);
    if constexpr (Family<D>::v3) {
        wv::store_le32(h + WVSHM_OFF_EVENT_OFFSET, d->event_offset);
        wv::store_le32(h + WVSHM_OFF_MUTEX_OFFSET, d->mutex_offset);
    }
}

// Reads the header (a snapshot, so that another process writing it cannot
// change a value between its check and its use) into d; false when it does
// not describe the segment of real_size bytes.
template <typename D> bool read_hdr(D *d, const uint8_t *seg, uint64_t real_size, int32_t mode)
{
    // The reads below take exactly the 64 bytes: 8+8, five 32-bit fields (20), 8+8, the event
    // offset, 4 skipped bytes and the mutex offset. For wvshm2 the last two values are read but
    // never checked or kept.
    uint8_t snap[64];
    memcpy(snap, seg, sizeof snap);
    wv::ByteReader r(snap, sizeof snap);
    uint64_t size = r.u64le();
    uint64_t id = r.u64le();
    uint32_t hash_offset = r.u32le();
    uint32_t hash_size = r.u32le();
    uint32_t arr_offset = r.u32le();
    uint32_t arr_size = r.u32le();
    uint32_t key = r.u32le();
    uint64_t base = r.u64le();
    uint64_t group_version = r.u64le();
    uint32_t event_offset = r.u32le();
    r.skip(4);
    uint32_t mutex_offset = r.u32le();
    // The recorded size must equal the size the kernel reports for the segment, and the hash table
    // must start right after the fixed header.
    if (!r.ok() || size != real_size || hash_offset != WVSHM_HDR_SIZE)
        return false;
    bool with_mutexes = Family<D>::v3 && mutex_offset != 0;
    // In mode 2 a wvshm3 attacher relies on the segment's own mutexes, so a segment made without
    // them is refused.
    if (Family<D>::v3 && mode == 2 && !with_mutexes)
        return false;
    // Recomputes the layout from the recorded size and hash size and requires the stored offsets
    // and entry count to match it exactly; a header written for another size or family fails here.
    ShmLayout l = layout_of<D>(size, hash_size, with_mutexes);
    if (!l.ok || arr_offset != l.arr_offset || arr_size != l.arr_count)
        return false;
    if constexpr (Family<D>::v3) {
        if (event_offset != l.event_offset || mutex_offset != l.mutex_offset)
            return false;
    }
    // d is written only after every check has passed, so a rejected header leaves the descriptor
    // as it was.
    d->size = size;
    d->id = static_cast<int64_t>(id);
    d->hash_offset = hash_offset;
    d->hash_size = hash_size;
    d->arr_offset = arr_offset;
    d->arr_size = arr_size;
    d->key = key;
    d->base = base;
    d->group_version = group_version;
    if constexpr (Family<D>::v3) {
        d->event_offset = event_offset;
        d->mutex_offset = mutex_offset;
    }
    return true;
}

// IPC_CREAT without IPC_EXCL also returns an existing segment with this key. Only wvshm3 maps
// ENOMEM to WVSHM_EC_NO_MEMORY. On success the descriptor becomes current but is not attached;
// attach with create_flag 1 must follow to lay out the segment.
template <typename D>
int32_t create(D *d, uint32_t key, uint64_t size, uint32_t hash_size, int32_t *err)
{
    int id = shmget(static_cast<key_t>(key), size, IPC_CREAT | wv::ipc::kIpcMode);
    if (id < 0) {
        *err = errno;
        perror("shmget");
        if (Family<D>::v3 && *err == ENOMEM)
            return WVSHM_EC_NO_MEMORY;
        return WVSHM_EC_CREATE;
    }
    d->key = key;
    d->size = size;
    d->hash_size = hash_size;
    d->id = id;
    make_current(d);
    elog_report_ex(ELOG_INFO, "%s_create: shm created success, shm id %lld\n", Family<D>::name,
                   static_cast<long long>(id));
    return 0;
}

// Uses the same shmget flags as create, so it can make the segment as well; unlike create it
// leaves hash_size alone and reports every failure as WVSHM_EC_OPEN.
template <typename D> int32_t open(D *d, uint32_t key, uint64_t size, int32_t *err)
{
    int id = shmget(static_cast<key_t>(key), size, IPC_CREAT | wv::ipc::kIpcMode);
    if (id < 0) {
        *err = errno;
        perror("shmget");
        return WVSHM_EC_OPEN;
    }
    d->key = key;
    d->size = size;
    d->id = id;
    make_current(d);
    return 0;
}

// The kernel's segment size, not d->size, drives both paths. With create_flag 1 the segment is
// laid out and its header written; otherwise the existing header is checked and read. Each failure
// after shmat detaches again and leaves addr null.
template <typename D> int32_t attach(D *d, int32_t create_flag, int32_t mode)
{
    shmid_ds ds{};
    if (shmctl(static_cast<int>(d->id), IPC_STAT, &ds) != 0) {
        d->addr = nullptr;
        return WVSHM_EC_OPEN;
    }
    void *at = shmat(static_cast<int>(d->id), nullptr, 0);
    if (at == reinterpret_cast<void *>(-1)) {
        d->addr = nullptr;
        return WVSHM_EC_OPEN;
    }
    auto *seg = static_cast<uint8_t *>(at);
    uint64_t real = ds.shm_segsz;
    elog_report_ex(ELOG_INFO, "%s_attach, success, shm id %lld, shm size %lld\n", Family<D>::name,
                   static_cast<long long>(d->id), static_cast<long long>(real));
    if (create_flag == 1) {
        // Only wvshm3 in mode 2 reserves a mutex area, and that area moves the entry array further
        // into the segment.
        bool with_mutexes = Family<D>::v3 && mode == 2;
        ShmLayout l = layout_of<D>(real, d->hash_size, with_mutexes);
        // The segment must hold the header, the hash table, any event and mutex areas, and at
        // least WVSHM_MIN_ENTRY_BYTES of entries after arr_offset.
        if (!l.ok || real < l.arr_offset + WVSHM_MIN_ENTRY_BYTES) {
            shmdt(seg);
            d->addr = nullptr;
            return WVSHM_EC_NO_MEMORY;
        }
        d->addr = seg;
        d->size = real;
        // base records where this process mapped the segment; other processes may map it
        // elsewhere.
        d->base = reinterpret_cast<uint64_t>(seg);
        d->hash_offset = WVSHM_HDR_SIZE;
        d->arr_offset = static_cast<uint32_t>(l.arr_offset);
        d->arr_size = static_cast<uint32_t>(l.arr_count);
        d->group_version = 1;
        if constexpr (Family<D>::v3) {
            d->event_offset = static_cast<uint32_t>(l.event_offset);
            d->mutex_offset = static_cast<uint32_t>(l.mutex_offset);
        }
        point_areas(d);
        if constexpr (Family<D>::v3) {
            // The mutexes must be usable before any attacher can find the
            // header, so they are made first.
            if (d->mutex_arr != nullptr) {
                for (uint32_t i = 0; i < WVSHM3_N_MUTEX; ++i) {
                    if (os_mutex2_create_share(&d->mutex_arr[i]) != 1) {
                        d->addr = nullptr;
                        shmdt(seg);
                        return WVSHM_EC_OPEN;
                    }
                }
            }
        }
        // Written last, so the header describes areas that are already set up; the hash header is
        // then copied from the segment.
        init_hdr(d);
        copy_hash_header(d);
        return 0;
    }
    // An attacher that did not create the segment takes everything from its header.
    if (!read_hdr(d, seg, real, mode)) {
        elog_report_ex(ELOG_ERROR, "%s_attach, damaged header, shm id %lld, shm size %lld\n",
                       Family<D>::name, static_cast<long long>(d->id),
                       static_cast<long long>(real));
        shmdt(seg);
        d->addr = nullptr;
        return WVSHM_EC_OPEN;
    }
    d->addr = seg;
    point_areas(d);
    copy_hash_header(d);
    return 0;
}

// Returns -1 without calling shmdt when nothing is attached; addr is cleared only when shmdt
// succeeds.
template <typename D> int32_t detach(D *d)
{
    int r = d->addr != nullptr ? shmdt(d->addr) : -1;
    if (r == 0)
        d->addr = nullptr;
    elog_report_ex(ELOG_INFO, "%s_detach, ret = %d shm id %lld\n", Family<D>::name, r,
                   static_cast<long long>(d->id));
    return r;
}

// IPC_RMID marks the segment for removal; the kernel destroys it once the last process has
// detached.
template <typename D> int32_t remove(D *d)
{
    int r = shmctl(static_cast<int>(d->id), IPC_RMID, nullptr);
    elog_report_ex(ELOG_INFO, "wvshm2_remove, ret = %d, shm id %lld\n", r,
                   static_cast<long long>(d->id));
    return r;
}

// Detaches the current descriptor, removes the segment when rm is nonzero, then frees the slot;
// the descriptor itself belongs to the caller and is not freed. Afterwards sys_init can run again.
template <typename D> void sys_deinit(int32_t rm)
{
    if (D *d = current<D>(); d != nullptr) {
        detach(d);
        if (rm)
            remove(d);
    }
    if (D **s = slot<D>(); s != nullptr) {
        slot<D>() = nullptr;
        os_free(s);
    }
}

// Reads the header into d without any of the checks in read_hdr; addr must already point at an
// attached segment.
template <typename D> void get_hdr_info(D *d)
{
    const uint8_t *h = d->addr;
    d->size = wv::load_le64(h + WVSHM_OFF_SIZE);
    d->id = static_cast<int64_t>(wv::load_le64(h + WVSHM_OFF_ID));
    d->hash_offset = wv::load_le32(h + WVSHM_OFF_HASH_OFFSET);
    d->hash_size = wv::load_le32(h + WVSHM_OFF_HASH_SIZE);
    d->arr_offset = wv::load_le32(h + WVSHM_OFF_ARR_OFFSET);
    d->arr_size = wv::load_le32(h + WVSHM_OFF_ARR_SIZE);
    d->key = wv::load_le32(h + WVSHM_OFF_KEY);
    d->base = wv::load_le64(h + WVSHM_OFF_BASE);
    d->group_version = wv::load_le64(h + WVSHM_OFF_GROUP_VERSION);
    if constexpr (Family<D>::v3) {
        d->event_offset = wv::load_le32(h + WVSHM_OFF_EVENT_OFFSET);
        d->mutex_offset = wv::load_le32(h + WVSHM_OFF_MUTEX_OFFSET);
    }
}

// Returns the descriptor's own copy, not the value now in the segment; 0 when there is no current
// descriptor.
template <typename D> uint64_t get_group_version()
{
    D *d = current<D>();
    return d != nullptr ? d->group_version : 0;
}

// Increments the local copy and writes it to the segment header; nothing happens when no
// descriptor is current or it is not attached.
template <typename D> void inc_group_version()
{
    D *d = current<D>();
    if (d == nullptr || d->addr == nullptr)
        return;
    d->group_version++;
    wv::store_le64(d->addr + WVSHM_OFF_GROUP_VERSION, d->group_version);
}

// ---- Segment locks ----

[[noreturn]] void halt_errno(const char *fmt, int e)
{
    // The message is cut to 127 characters; wv_sys_halt does not return.
    char reason[128];
    snprintf(reason, sizeof reason, fmt, e);
    wv_sys_halt(reason, -1);
}

// Whether a lock semaphore has seen no operation since it was made.
bool never_operated(int32_t id)
{
    // sem_otime stays 0 until the first semop on the set; an IPC_STAT failure counts as operated,
    // which ends the wait in create_old.
    semid_ds ds{};
    return semctl(id, 0, IPC_STAT, &ds) == 0 && ds.sem_otime == 0;
}

// The lock's semaphore is made free (1) without the creator's undo: with
// it, the creator's end would take that 1 back and leave the lock held by
// nobody, which blocks every other process for good. Holders take it with
// undo, so a holder that dies gives it back.
int32_t create_old(os_sema2 *rec, const char *name, uint32_t value, int32_t *err)
{
    *err = 0;
    uint32_t key = wvshm2_sema_key_get(name, value);
    os_sema2_name_get(rec, "WVSHM", key);
    // IPC_EXCL lets exactly one process make the set and free it; every other creator gets EEXIST
    // and joins the existing set.
    int32_t id = semget(static_cast<key_t>(key), 1, IPC_CREAT | IPC_EXCL | wv::ipc::kIpcMode);
    if (id >= 0) {
        // sem_flg is 0 on purpose (no SEM_UNDO). If this first semop fails, the set is removed so
        // nobody finds a lock stuck at 0, and errno is restored for the report below.
        sembuf free_it{0, 1, 0};
        if (semop(id, &free_it, 1) != 0) {
            int e = errno;
            semctl(id, 0, IPC_RMID);
            id = -1;
            errno = e;
        }
    } else if (errno == EEXIST) {
        // Polls for up to kLockReadyWaits sleeps of 1 ms while the set has never been operated.
        id = semget(static_cast<key_t>(key), 1, wv::ipc::kIpcMode);
        // A set that another creator is still making free sees its first
        // operation soon; one that never does lost its creator before it,
        // and is made free here, only while it is still 0.
        for (int waits = 0; id >= 0 && never_operated(id); ++waits) {
            if (waits == kLockReadyWaits) {
                // Both operations apply atomically: the first fails at once unless the value is
                // still 0, so when the creator or another waiter has already freed the lock
                // nothing is added and the value cannot reach 2. Either way the id is kept.
                sembuf first[2] = {{0, 0, IPC_NOWAIT}, {0, 1, 0}};
                semop(id, first, 2);
                break;
            }
            os_thread_sleep(1);
        }
    }
    // Returns 0 with sem_id -1 and key 0 on failure, and 1 on success; ENOSPC is told apart from
    // every other errno.
    if (id < 0) {
        int e = errno;
        *err = e == ENOSPC ? EC_SEMA_NO_SPACE : EC_SEMA_CREATE_FAILED;
        rec->key = 0;
        rec->sem_id = -1;
        elog_report_ex(ELOG_ERROR,
                       "os_sema2_create_low semget failed, key:%u, code:%d, errno:%d!\n", key, *err,
                       e);
        return 0;
    }
    rec->sem_id = id;
    rec->key = key;
    return 1;
}

// Derives the same key as create_old, so an opener finds the set its creator made.
int32_t open_old(os_sema2 *rec, const char *name, uint32_t value, int32_t *err)
{
    uint32_t key = wvshm2_sema_key_get(name, value);
    os_sema2_name_get(rec, "WVSHM", key);
    return os_sema2_id_get(rec, key, err);
}

// The name is "WVSHM" and the key as a signed decimal, so key 0x80000000 gives "WVSHM-2147483648";
// it is cut to fit shm_name.
void set_shm_name(os_sema2 *rec, const char *name, uint32_t value)
{
    uint32_t key = wvshm2_sema_key_get(name, value);
    rec->key = key;
    snprintf(rec->shm_name, sizeof rec->shm_name, "WVSHM%d", static_cast<int32_t>(key));
}

int32_t create_ex(os_sema2 *rec, const char *name, uint32_t value, int32_t *err)
{
    set_shm_name(rec, name, value);
    return os_sema2_create_low_ex(rec, err);
}

int32_t open_ex(os_sema2 *rec, const char *name, uint32_t value, int32_t *err)
{
    set_shm_name(rec, name, value);
    return os_sema2_id_get_ex(rec, err);
}

// family[5] is the digit of "wvshm2" or "wvshm3" and picks the message; any failure halts the
// process.
void enter_old(os_sema2 *rec, const char *family)
{
    int e = os_sema2_p(rec);
    if (e != 0)
        halt_errno(family[5] == '3' ? "wvshm3_mutex_enter failure, errno=%d"
                                    : "wvshm2_mutex_enter failure, errno=%d",
                   e);
}

void exit_old(os_sema2 *rec, const char *family)
{
    int e = os_sema2_v(rec);
    if (e != 0)
        halt_errno(family[5] == '3' ? "wvshm3_mutex_exit failure, errno=%d"
                                    : "wvshm2_mutex_exit failure, errno=%d",
                   e);
}

// EOWNERDEAD means the last holder died while holding the lock; the caller now holds it, and
// pthread_mutex_consistent makes it usable again, though what it guards may be half-updated. A
// null mutex counts as EINVAL and halts.
void enter_ex(os_sema2 *rec)
{
    auto *m = static_cast<pthread_mutex_t *>(rec->mutex);
    int e = m != nullptr ? pthread_mutex_lock(m) : EINVAL;
    if (e == EOWNERDEAD) {
        pthread_mutex_consistent(m);
        return;
    }
    if (e != 0)
        halt_errno("wvshm2_mutex_enter_ex failure, errno=%d", e);
}

void exit_ex(os_sema2 *rec)
{
    auto *m = static_cast<pthread_mutex_t *>(rec->mutex);
    int e = m != nullptr ? pthread_mutex_unlock(m) : EINVAL;
    if (e != 0)
        halt_errno("pthread_mutex_unlock failure, errno=%d", e);
}

// One operation table per lock kind; wvshm2_mutex_* call through whichever table g_shm2_lock
// names.
struct Shm2Lock {
    int32_t (*create)(os_sema2 *, const char *, uint32_t, int32_t *);
    int32_t (*open)(os_sema2 *, const char *, uint32_t, int32_t *);
    int32_t (*free)(os_sema2 *);
    void (*enter)(os_sema2 *);
    void (*exit)(os_sema2 *);
};

// The lambdas bind the family name that enter_old and exit_old use to choose their halt messages.
const Shm2Lock kShm2Old = {create_old, open_old, os_sema2_free,
                           [](os_sema2 *r) { enter_old(r, "wvshm2"); },
                           [](os_sema2 *r) { exit_old(r, "wvshm2"); }};
const Shm2Lock kShm2Ex = {create_ex, open_ex, os_sema2_free_ex, enter_ex, exit_ex};
// The semaphore kind is used until wvshm2_ipc_control_fun_set picks another.
const Shm2Lock *g_shm2_lock = &kShm2Old;

// type 0 uses a System V semaphore in rec, 1 a pthread mutex in rec, 2 the segment's own mutex
// array; rec and arr are borrowed from the caller.
struct Shm3Lock {
    int32_t type = 0;
    os_sema2 *rec = nullptr;
    os_mutex2 *arr = nullptr;
};
Shm3Lock g_shm3_lock;

} // namespace

namespace wv::ipc
{

// With hash prime p, the hash area ends at WVSHM_HDR_SIZE plus the family's hash header (72 or 80
// bytes) plus 16 bytes per cell: for wvshm2 and p 1009 that is WVSHM_HDR_SIZE + 80 + 16144. wvshm3
// then appends the event area and, when requested, the mutex area.
ShmLayout shm_layout(bool v3, uint32_t prime, uint64_t size, bool with_mutexes)
{
    ShmLayout l;
    uint64_t after_hash = WVSHM_HDR_SIZE + (v3 ? 72u : 80u) + uint64_t{16} * prime;
    if (v3) {
        l.event_offset = after_hash;
        uint64_t next = after_hash + WVSHM3_EVENT_AREA_SIZE;
        if (with_mutexes) {
            l.mutex_offset = next;
            next += WVSHM3_MUTEX_AREA_SIZE;
        }
        l.arr_offset = next;
    } else {
        l.arr_offset = after_hash;
    }
    // Offsets are 32-bit fields of the header.
    if (l.arr_offset > UINT32_MAX || size < l.arr_offset)
        return l;
    // Whole entries only: leftover bytes past the last full WVSHM_ENTRY_SIZE are unused. ok is set
    // only on this path.
    l.arr_count = (size - l.arr_offset) / WVSHM_ENTRY_SIZE;
    l.ok = l.arr_count <= UINT32_MAX;
    return l;
}

} // namespace wv::ipc

// ---- wvshm2 ----

int32_t wvshm2_sys_init(void)
{
    return sys_init<wvshm2_t>();
}
void wvshm2_sys_deinit(int32_t rm)
{
    sys_deinit<wvshm2_t>(rm);
}
// The fifth argument is accepted and unused.
int32_t wvshm2_create(wvshm2_t *d, uint32_t key, uint64_t size, uint32_t hash_size,
                      int32_t /*ignored*/, int32_t *err)
{
    return create(d, key, size, hash_size, err);
}
int32_t wvshm2_open(wvshm2_t *d, uint32_t key, uint64_t size, int32_t *err)
{
    return open(d, key, size, err);
}
int32_t wvshm2_attach(wvshm2_t *d, void * /*ignored*/, int32_t create_flag)
{
    // Always mode 0, so a wvshm2 segment never reserves a mutex area.
    return attach(d, create_flag, 0);
}
int32_t wvshm2_detach(wvshm2_t *d)
{
    return detach(d);
}
int32_t wvshm2_remove(wvshm2_t *d)
{
    return remove(d);
}
// For callers that filled the other fields themselves: base becomes this process's mapping address
// and the group version restarts at 1 before the header is written.
void wvshm2_init_hdr_info(wvshm2_t *d)
{
    d->base = reinterpret_cast<uint64_t>(d->addr);
    d->group_version = 1;
    init_hdr(d);
}
void wvshm2_get_hdr_info(wvshm2_t *d)
{
    get_hdr_info(d);
}
uint64_t wvshm2_get_group_version(void)
{
    return get_group_version<wvshm2_t>();
}
void wvshm2_inc_group_version(void)
{
    inc_group_version<wvshm2_t>();
}
// Different values under one name give different keys; wvshm3_sema_key_get returns the same key,
// so both families share a lock for the same name and value.
uint32_t wvshm2_sema_key_get(const char *name, uint32_t value)
{
    return value ^ os_sema2_key_get(name, 0, 0);
}

// ---- wvshm3 ----

int32_t wvshm3_sys_init(void)
{
    // Unlike the wvshm2 call, a repeated call also clears the current descriptor.
    int32_t r = sys_init<wvshm3_t>();
    if (r == 0)
        *slot<wvshm3_t>() = nullptr;
    return r;
}
void wvshm3_sys_deinit(int32_t rm)
{
    sys_deinit<wvshm3_t>(rm);
}
int32_t wvshm3_create(wvshm3_t *d, uint32_t key, uint64_t size, uint32_t hash_size,
                      int32_t /*ignored*/, int32_t *err)
{
    return create(d, key, size, hash_size, err);
}
int32_t wvshm3_open(wvshm3_t *d, uint32_t key, uint64_t size, int32_t *err)
{
    return open(d, key, size, err);
}
int32_t wvshm3_attach(wvshm3_t *d, void * /*ignored*/, int32_t create_flag, int32_t mode)
{
    return attach(d, create_flag, mode);
}
int32_t wvshm3_detach(wvshm3_t *d)
{
    return detach(d);
}
int32_t wvshm3_remove(wvshm3_t *d)
{
    return remove(d);
}
void wvshm3_init_hdr_info(wvshm3_t *d)
{
    d->base = reinterpret_cast<uint64_t>(d->addr);
    d->group_version = 1;
    init_hdr(d);
}
void wvshm3_get_hdr_info(wvshm3_t *d)
{
    get_hdr_info(d);
}
uint64_t wvshm3_get_group_version(void)
{
    return get_group_version<wvshm3_t>();
}
void wvshm3_inc_group_version(void)
{
    inc_group_version<wvshm3_t>();
}
uint32_t wvshm3_sema_key_get(const char *name, uint32_t value)
{
    return wvshm2_sema_key_get(name, value);
}

// ---- Header accessors ----

#define WVSHM_FIELD(fam, field, off, T, bits)                                                      \
    void fam##_set_##field(void *hdr, T v)                                                         \
    {                                                                                              \
        wv::store_le##bits(static_cast<uint8_t *>(hdr) + (off), v);                                \
    }                                                                                              \
    T fam##_get_##field(const void *hdr)                                                           \
    {                                                                                              \
        return wv::load_le##bits(static_cast<const uint8_t *>(hdr) + (off));                       \
    }

// Each line defines a setter and a getter for one little-endian header field at a fixed offset
// from hdr, with no checks; hdr must point at the start of the segment. The wvshm3 au_arr fields
// use the same offsets as the wvshm2 extent_arr fields.
WVSHM_FIELD(wvshm2, hdr_size, WVSHM_OFF_SIZE, uint64_t, 64)
WVSHM_FIELD(wvshm2, hdr_id, WVSHM_OFF_ID, uint64_t, 64)
WVSHM_FIELD(wvshm2, hdr_key, WVSHM_OFF_KEY, uint32_t, 32)
WVSHM_FIELD(wvshm2, hdr_hash_tab_offset, WVSHM_OFF_HASH_OFFSET, uint32_t, 32)
WVSHM_FIELD(wvshm2, hdr_hash_tab_size, WVSHM_OFF_HASH_SIZE, uint32_t, 32)
WVSHM_FIELD(wvshm2, hdr_extent_arr_offset, WVSHM_OFF_ARR_OFFSET, uint32_t, 32)
WVSHM_FIELD(wvshm2, hdr_extent_arr_size, WVSHM_OFF_ARR_SIZE, uint32_t, 32)
WVSHM_FIELD(wvshm2, hdr_base, WVSHM_OFF_BASE, uint64_t, 64)
WVSHM_FIELD(wvshm2, hdr_group_version, WVSHM_OFF_GROUP_VERSION, uint64_t, 64)
WVSHM_FIELD(wvshm3, hdr_size, WVSHM_OFF_SIZE, uint64_t, 64)
WVSHM_FIELD(wvshm3, hdr_id, WVSHM_OFF_ID, uint64_t, 64)
WVSHM_FIELD(wvshm3, hdr_key, WVSHM_OFF_KEY, uint32_t, 32)
WVSHM_FIELD(wvshm3, hdr_hash_tab_offset, WVSHM_OFF_HASH_OFFSET, uint32_t, 32)
WVSHM_FIELD(wvshm3, hdr_hash_tab_size, WVSHM_OFF_HASH_SIZE, uint32_t, 32)
WVSHM_FIELD(wvshm3, hdr_au_arr_offset, WVSHM_OFF_ARR_OFFSET, uint32_t, 32)
WVSHM_FIELD(wvshm3, hdr_au_arr_size, WVSHM_OFF_ARR_SIZE, uint32_t, 32)
WVSHM_FIELD(wvshm3, hdr_base, WVSHM_OFF_BASE, uint64_t, 64)
WVSHM_FIELD(wvshm3, hdr_group_version, WVSHM_OFF_GROUP_VERSION, uint64_t, 64)

void wvshm3_set_event_arr_offset(void *hdr, uint32_t v)
{
    // The event and mutex offsets exist only in the wvshm3 header.
    wv::store_le32(static_cast<uint8_t *>(hdr) + WVSHM_OFF_EVENT_OFFSET, v);
}
uint32_t wvshm3_get_hdr_event_arr_offset(const void *hdr)
{
    return wv::load_le32(static_cast<const uint8_t *>(hdr) + WVSHM_OFF_EVENT_OFFSET);
}
void wvshm3_set_mutex_arr_offset(void *hdr, uint32_t v)
{
    wv::store_le32(static_cast<uint8_t *>(hdr) + WVSHM_OFF_MUTEX_OFFSET, v);
}
uint32_t wvshm3_get_hdr_mutex_arr_offset(const void *hdr)
{
    return wv::load_le32(static_cast<const uint8_t *>(hdr) + WVSHM_OFF_MUTEX_OFFSET);
}

// ---- Locks ----

void wvshm2_ipc_control_fun_set(int32_t flag)
{
    // 0 selects the semaphore kind and any other value the pthread mutex kind; a lock must be
    // exited through the same kind it was entered with.
    g_shm2_lock = flag == 0 ? &kShm2Old : &kShm2Ex;
}
int32_t wvshm2_mutex_create(os_sema2 *rec, const char *name, uint32_t value, int32_t *err)
{
    return g_shm2_lock->create(rec, name, value, err);
}
int32_t wvshm2_mutex_open(os_sema2 *rec, const char *name, uint32_t value, int32_t *err)
{
    return g_shm2_lock->open(rec, name, value, err);
}
int32_t wvshm2_mutex_free(os_sema2 *rec)
{
    return g_shm2_lock->free(rec);
}
void wvshm2_mutex_enter(os_sema2 *rec)
{
    g_shm2_lock->enter(rec);
}
void wvshm2_mutex_exit(os_sema2 *rec)
{
    g_shm2_lock->exit(rec);
}

// Any type outside 0..2 is ignored and the previous setting stays; the pointers are kept and must
// stay valid while locks are used.
void wvshm3_ipc_control_fun_set(int32_t type, os_sema2 *rec, os_mutex2 *mutex_arr)
{
    if (type < 0 || type > 2)
        return;
    g_shm3_lock.type = type;
    g_shm3_lock.rec = rec;
    g_shm3_lock.arr = mutex_arr;
}

int32_t wvshm3_mutex_create(const char *name, uint32_t value, int32_t *err)
{
    switch (g_shm3_lock.type) {
    case 0:
        return create_old(g_shm3_lock.rec, name, value, err);
    case 1:
        return create_ex(g_shm3_lock.rec, name, value, err);
    default:
        // With type 2 the mutexes live in the segment and are made by attach, so create, open and
        // free do nothing and report 1.
        return 1;
    }
}

int32_t wvshm3_mutex_open(const char *name, uint32_t value, int32_t *err)
{
    switch (g_shm3_lock.type) {
    case 0:
        return open_old(g_shm3_lock.rec, name, value, err);
    case 1:
        return open_ex(g_shm3_lock.rec, name, value, err);
    default:
        return 1;
    }
}

int32_t wvshm3_mutex_free(void)
{
    switch (g_shm3_lock.type) {
    case 0:
        return os_sema2_free(g_shm3_lock.rec);
    case 1:
        return os_sema2_free_ex(g_shm3_lock.rec);
    default:
        return 1;
    }
}

// b is divided by 4, so b values 0 to 3 under the same a share a mutex; a << 16 drops the upper 16
// bits of a, and the sum wraps modulo 2^32 before the XOR and the modulo.
uint32_t wvshm3_mutex_index(uint32_t a, uint32_t b)
{
    return (((a << 16) + b / 4) ^ kMutexIndexXor) % WVSHM3_N_MUTEX;
}

void wvshm3_mutex_enter(uint32_t a, uint32_t b)
{
    switch (g_shm3_lock.type) {
    case 0:
        enter_old(g_shm3_lock.rec, "wvshm3");
        return;
    case 1:
        enter_ex(g_shm3_lock.rec);
        return;
    default:
        break;
    }
    os_mutex2 *arr = g_shm3_lock.arr;
    // a == UINT32_MAX asks for every mutex in the array, which locks the whole segment.
    if (a == UINT32_MAX) {
        // Ascending order, so that two whole-segment lockers cannot deadlock.
        for (uint32_t i = 0; i < WVSHM3_N_MUTEX; ++i)
            os_mutex2_enter(&arr[i]);
        return;
    }
    os_mutex2_enter(&arr[wvshm3_mutex_index(a, b)]);
}

void wvshm3_mutex_exit(uint32_t a, uint32_t b)
{
    switch (g_shm3_lock.type) {
    case 0:
        exit_old(g_shm3_lock.rec, "wvshm3");
        return;
    case 1:
        exit_ex(g_shm3_lock.rec);
        return;
    default:
        break;
    }
    os_mutex2 *arr = g_shm3_lock.arr;
    if (a == UINT32_MAX) {
        // Releases every mutex that the matching whole-segment enter took.
        for (uint32_t i = 0; i < WVSHM3_N_MUTEX; ++i)
            os_mutex2_exit(&arr[i]);
        return;
    }
    os_mutex2_exit(&arr[wvshm3_mutex_index(a, b)]);
}

// Each output is 0 or 1 from bits 0, 1 and 2; higher bits are ignored, so flags 6 gives 0, 1 and
// 1.
void shm3_au_flag_decode(uint32_t flags, uint8_t *bit0, uint8_t *bit1, uint8_t *bit2)
{
    *bit0 = flags & 1u;
    *bit1 = (flags >> 1) & 1u;
    *bit2 = (flags >> 2) & 1u;
}
