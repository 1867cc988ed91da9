// Instance guard over a System V semaphore with undo, and the robust-mutex
// variant over a POSIX shared-memory object.
#include "wv/os_sema2.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "os/ipc/ipc_internal.h"
#include "wv/elog.h"
#include "wv/os_thread.h"

namespace
{

// Multiplier of the 32-bit string hash in os_sema2_key_get.
constexpr uint32_t kFnvPrime = 16777619u;
// Limit shared by os_sema2_create_low for semget calls, increments and value reads; between tries
// pause_ms waits 10, 20 then 30 ms.
constexpr int kAttempts = 4;
// Word of the mutex object that says its mutex is initialised; it follows the
// threads-library mutex, well inside the object.
constexpr size_t kReadyOffset = 88;
constexpr uint32_t kReadyMagic = 0x57564D58u; // "WVMX"
// How long an opener waits for another process to finish initialising the
// object it has just created: 1,000 pauses of 1 ms.
constexpr int kReadyWaits = 1000;

// Numbered messages are logged through the line writer, which takes the
// arguments as a list.
void log_numbered(int32_t number, const char *fmt, ...) WV_PRINTF(2, 3);
void log_numbered(int32_t number, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    elog_report_low(number, ELOG_INFO, 0, fmt, nullptr, ap);
    va_end(ap);
}

// SEM_UNDO makes the kernel reverse this process's steps when it exits, so a guard held by a
// process that dies is released with it. Returns 0 or the errno of the failed semop.
int sem_step(int32_t sem_id, short delta)
{
    sembuf op{};
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = SEM_UNDO;
    for (;;) {
        if (semop(sem_id, &op, 1) == 0)
            return 0;
        // Only P can wait; a V or a P that a signal cut short is repeated.
        if (errno != EINTR)
            return errno;
    }
}

// The semaphore's value, or -1 with errno set.
int cur_val(int32_t sem_id)
{
    return semctl(sem_id, 0, GETVAL);
}

void pause_ms(int attempt)
{
    os_thread_sleep(static_cast<uint32_t>(10 * attempt));
}

void drop(os_sema2 *rec)
{
    // key 0 is what os_sema2_free reads as holding nothing.
    rec->key = 0;
    rec->sem_id = -1;
}

std::atomic<uint32_t> *ready_word(void *map)
{
    return reinterpret_cast<std::atomic<uint32_t> *>(static_cast<char *>(map) + kReadyOffset);
}

static_assert(sizeof(pthread_mutex_t) <= kReadyOffset, "mutex before the ready word");
static_assert(kReadyOffset + sizeof(uint32_t) <= OS_SEMA2_SHM_SIZE, "ready word inside");

// Maps an opened object once its creator has sized and initialised it.
void *map_ready(int fd, int32_t *err)
{
    // First waits for the creator's ftruncate; access to a mapping beyond the object's end raises
    // SIGBUS.
    for (int i = 0;; ++i) {
        struct stat st;
        if (fstat(fd, &st) != 0) {
            *err = errno;
            return nullptr;
        }
        if (st.st_size >= OS_SEMA2_SHM_SIZE)
            break;
        // Each of the two waits gives up after 1,000 pauses with EAGAIN, which
        // os_sema2_create_low_ex reads as a creator that died.
        if (i == kReadyWaits) {
            *err = EAGAIN;
            return nullptr;
        }
        os_thread_sleep(1);
    }
    void *map = mmap(nullptr, OS_SEMA2_SHM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        *err = errno;
        return nullptr;
    }
    // The acquire load pairs with init_object's release store, so once the magic is seen the
    // mutex's initialised bytes are seen too.
    for (int i = 0; ready_word(map)->load(std::memory_order_acquire) != kReadyMagic; ++i) {
        if (i == kReadyWaits) {
            munmap(map, OS_SEMA2_SHM_SIZE);
            *err = EAGAIN;
            return nullptr;
        }
        os_thread_sleep(1);
    }
    return map;
}

// Where the C library keeps its shared-memory objects: shm_open(NAME)
// opens this directory's NAME.
constexpr const char *kShmDir = "/dev/shm";

// Sizes the object, maps it and initialises its robust process-shared
// mutex, then marks it ready. 0, or the error with its message format.
int init_object(int fd, void **map_out, const char **fmt)
{
    // The mode is applied explicitly, so the umask cannot widen or narrow it.
    fchmod(fd, wv::ipc::kIpcMode);
    // Sizing comes before mapping and initialising; map_ready takes the full size as the first
    // sign that the creator is under way.
    if (ftruncate(fd, OS_SEMA2_SHM_SIZE) != 0) {
        *fmt = "ftruncate failed, errno:%d";
        return errno;
    }
    void *map = mmap(nullptr, OS_SEMA2_SHM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        *fmt = "mmap failed, errno:%d";
        return errno;
    }
    // Each attribute step runs only if the ones before it succeeded, and fmt names the first that
    // failed; the attribute object is destroyed on every path after its init.
    pthread_mutexattr_t attr;
    int r = pthread_mutexattr_init(&attr);
    if (r != 0) {
        munmap(map, OS_SEMA2_SHM_SIZE);
        *fmt = "pthread_mutexattr_init failed, errno:%d";
        return r;
    }
    r = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (r != 0)
        *fmt = "pthread_mutexattr_setpshared failed, errno:%d";
    if (r == 0) {
        // Robust: if a holder dies, the next locker gets EOWNERDEAD instead of waiting forever.
        r = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        if (r != 0)
            *fmt = "pthread_mutexattr_setrobust_np failed, errno:%d";
    }
    if (r == 0) {
        r = pthread_mutex_init(static_cast<pthread_mutex_t *>(map), &attr);
        if (r != 0)
            *fmt = "pthread_mutex_init failed, errno:%d";
    }
    pthread_mutexattr_destroy(&attr);
    if (r != 0) {
        munmap(map, OS_SEMA2_SHM_SIZE);
        return r;
    }
    // Stored last with release order, so no opener takes the mutex before it is initialised.
    ready_word(map)->store(kReadyMagic, std::memory_order_release);
    *map_out = map;
    return 0;
}

// Gives a nameless object its name; EEXIST when the name is taken.
int publish(int fd, const char *name)
{
    while (*name == '/')
        ++name;
    char from[64], to[OS_SEMA2_SHM_NAME_SIZE + 16];
    snprintf(from, sizeof from, "/proc/self/fd/%d", fd);
    if (snprintf(to, sizeof to, "%s/%s", kShmDir, name) >= static_cast<int>(sizeof to))
        return ENAMETOOLONG;
    // Linking the descriptor's /proc entry with AT_SYMLINK_FOLLOW gives the O_TMPFILE file a name
    // in one step, and fails with EEXIST rather than replacing a name already there.
    return linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

} // namespace

uint32_t os_sema2_key_get(const char *name, uint32_t id, uint32_t /*ignored*/)
{
    uint32_t low = 0;
    if (name != nullptr && name[0] != '\0') {
        const auto *p = reinterpret_cast<const uint8_t *>(name);
        size_t len = strlen(name);
        if (len == 2) {
            // For a two-byte name the bytes are stored as they stand: bytes 0x41 and 0x42 give
            // 0x4241.
            low = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
        } else {
            // Longer names are hashed, starting from the first byte times the prime; each later
            // byte is XORed in and the result multiplied again, and the top four bits are then
            // cleared for the id.
            uint32_t h = p[0] * kFnvPrime;
            for (size_t i = 1; i < len; ++i)
                h = (h ^ p[i]) * kFnvPrime;
            low = h & 0x0FFFFFFFu;
        }
    }
    // The id fills the top four bits; id 1 with low 0x4241 gives key 0x10004241, and any id above
    // 15 loses its upper bits in the shift.
    return id << 28 | low;
}

void os_sema2_name_get(os_sema2 *rec, const char *prefix, uint32_t key)
{
    // The key prints as signed, so a key with its top bit set, from an id of 8 or more, shows as a
    // negative number.
    snprintf(rec->name, sizeof rec->name, "Global\\%s%d", prefix, static_cast<int32_t>(key));
}

int32_t os_sema2_create(os_sema2 *rec, const char *name, uint32_t id, int32_t *code)
{
    *code = 0;
    uint32_t key = os_sema2_key_get(name, id, 0);
    os_sema2_name_get(rec, OS_SEMA2_GUARD_PREFIX, key);
    return os_sema2_create_low(rec, key, code, 0);
}

int32_t os_sema2_create_low(os_sema2 *rec, uint32_t key, int32_t *code, int32_t /*ignored*/)
{
    *code = 0;
    // get_tries and inc_fails count across restarts of the outer loop, so a fresh semget resets
    // neither limit.
    int get_tries = 0; // semget attempts, restarts after a vanished semaphore included
    int inc_fails = 0;
    for (;;) {
        int32_t id;
        for (;;) {
            // IPC_CREAT without IPC_EXCL: the first process makes the set and later ones join it;
            // on Linux a new set starts at value 0.
            id = semget(static_cast<key_t>(key), 1, IPC_CREAT | wv::ipc::kIpcMode);
            if (id >= 0)
                break;
            int e = errno;
            // ENOSPC, a system limit on sets, gets its own code; every other errno maps to
            // EC_SEMA_CREATE_FAILED.
            int32_t c = e == ENOSPC ? EC_SEMA_NO_SPACE : EC_SEMA_CREATE_FAILED;
            if (++get_tries >= kAttempts) {
                drop(rec);
                *code = c;
                elog_report_ex(ELOG_ERROR,
                               "os_sema2_create_low semget failed, key:%u, code:%d, errno:%d!\n",
                               rec->key, c, e);
                return 0;
            }
            elog_report_ex(ELOG_INFO,
                           "os_sema2_create_low semget failed, key:%u, code:%d, errno:%d, try "
                           "again!\n",
                           key, c, e);
            pause_ms(get_tries);
        }
        rec->sem_id = id;
        rec->key = key;

        // This process's own step; the value read next tells whether anyone else holds one.
        int e = sem_step(id, 1);
        if (e != 0) {
            if (++inc_fails >= kAttempts) {
                *code = EC_SEMA_CREATE_FAILED;
                elog_report_ex(ELOG_ERROR,
                               "os_sema2_create_low os_sema2_inc failed, key:%u, sem_id:%d, "
                               "errno:%d!\n",
                               key, id, e);
                drop(rec);
                return 0;
            }
            elog_report_ex(ELOG_INFO,
                           "os_sema2_create_low os_sema2_inc failed, key:%u, sem_id:%d, errno:%d, "
                           "try again!\n",
                           key, id, e);
            pause_ms(inc_fails);
            // A failed increment restarts from semget, so a set removed meanwhile is made again.
            continue;
        }

        bool restart = false;
        for (int reads = 1; !restart; ++reads) {
            int val = cur_val(id);
            if (val < 0) {
                e = errno;
                // EINVAL or EIDRM means the set was removed after semget; the outer loop then gets
                // or makes it anew.
                if (e == EINVAL || e == EIDRM) {
                    elog_report_ex(ELOG_INFO,
                                   "os_sema2_create_low, os_sema2_curval failed, key:%u, "
                                   "sem_id:%d, errno:%d, try again!\n",
                                   key, id, e);
                    // The restart counts as a semget attempt so that a set
                    // that keeps vanishing cannot hold the caller forever.
                    if (++get_tries >= kAttempts) {
                        *code = EC_SEMA_CREATE_FAILED;
                        drop(rec);
                        return 0;
                    }
                    restart = true;
                    continue;
                }
                if (reads >= kAttempts) {
                    *code = EC_SEMA_CREATE_FAILED;
                    elog_report_ex(ELOG_ERROR,
                                   "os_sema2_create_low, os_sema2_curval failed, key:%u, "
                                   "sem_id:%d, errno:%d!\n",
                                   key, id, e);
                    sem_step(id, -1);
                    drop(rec);
                    return 0;
                }
                elog_report_ex(ELOG_INFO,
                               "os_sema2_create_low, os_sema2_curval failed, key:%u, sem_id:%d, "
                               "errno:%d, get current value again!\n",
                               key, id, e);
                pause_ms(reads);
                continue;
            }
            // 1 is this process's own step alone: the guard is held, and SEM_UNDO keeps the step
            // until exit or os_sema2_free.
            if (val == 1) {
                log_numbered(2,
                             "os_sema2_create_low, create and inc sema success, key:%u, "
                             "sem_id:%d, sem_value:%d!\n",
                             key, id, val);
                return 1;
            }
            // Above 1 another process holds a step, for example a value of 2 is the other holder
            // plus this one; this process takes its step back and fails.
            if (val > 1) {
                e = sem_step(id, -1);
                int after = cur_val(id);
                elog_report_ex(ELOG_WARNING,
                               "os_sema2_create_low, exist other server is running, "
                               "sema_value:%d, after dec:%d, errno:%d!\n",
                               val, after, e);
                drop(rec);
                return 0;
            }
            // A value of 0 right after this process's own step is read again, up to four reads in
            // all, before the call gives up.
            if (reads >= kAttempts) {
                elog_report_ex(ELOG_ERROR,
                               "os_sema2_create_low, sema value is still %d, it is being used by "
                               "other process!\n",
                               val);
                drop(rec);
                return 0;
            }
            elog_report_ex(ELOG_INFO,
                           "os_sema2_create_low, sema value is %d, get current value again!\n",
                           val);
            pause_ms(reads);
        }
    }
}

int32_t os_sema2_is_exist(const char *name, uint32_t id, uint32_t /*ignored*/, char *text)
{
    text[0] = '\0';
    uint32_t key = os_sema2_key_get(name, id, 0);
    // No IPC_CREAT, so checking never makes a set.
    int32_t sid = semget(static_cast<key_t>(key), 1, wv::ipc::kIpcMode);
    if (sid < 0) {
        int e = errno;
        // Denied access is reported as in use: the set exists, though this process may not use it.
        if (e == EACCES) {
            snprintf(text, OS_SEMA2_TEXT_SIZE,
                     "os_sema2_is_exist, semget denied, sem_key:%u, errno:%d!\n", key, e);
            return 1;
        }
        snprintf(text, OS_SEMA2_TEXT_SIZE,
                 "os_sema2_is_exist, semget failed, sem_key:%u, errno:%d!\n", key, e);
        return 0;
    }
    int val = cur_val(sid);
    int e = val < 0 ? errno : 0;
    // A set whose value is 0 exists but nobody holds it, so it counts as free.
    if (val <= 0) {
        snprintf(text, OS_SEMA2_TEXT_SIZE,
                 "os_sema2_is_exist, check sema is not being used, sema_key:%u, sema_id:%d, "
                 "sema_value:%d, errno:%d!\n",
                 key, sid, val, e);
        return 0;
    }
    snprintf(text, OS_SEMA2_TEXT_SIZE,
             "os_sema2_is_exist, check sema is being used, sema_key:%u, sema_id:%d, "
             "sema_value:%d!\n",
             key, sid, val);
    return 1;
}

int32_t os_sema2_id_get(os_sema2 *rec, uint32_t key, int32_t *err)
{
    // Attaches to an existing set without creating one and without taking a step.
    int32_t sid = semget(static_cast<key_t>(key), 1, wv::ipc::kIpcMode);
    if (sid < 0) {
        *err = errno;
        elog_report_print(ELOG_ERROR,
                          "Get semaphore failed, key:%u, errno:%d, please check if the semaphore "
                          "has been deleted!\n",
                          key, *err);
        return 0;
    }
    rec->sem_id = sid;
    rec->key = key;
    return 1;
}

int32_t os_sema2_p(os_sema2 *rec)
{
    // 0 on success, otherwise the errno, unlike the 1 or 0 most calls here return.
    return sem_step(rec->sem_id, -1);
}

int32_t os_sema2_v(os_sema2 *rec)
{
    return sem_step(rec->sem_id, 1);
}

int32_t os_sema2_free(os_sema2 *rec)
{
    if (rec->key == 0)
        return 1;
    // If the value cannot be read, the key and name are cleared and success returned, while sem_id
    // is left as it was.
    int val = cur_val(rec->sem_id);
    if (val < 0) {
        elog_report_ex(ELOG_ERROR,
                       "os_sema2_free, get sema value failed, sema_id:%d, key:%u, errno:%d!\n",
                       rec->sem_id, rec->key, errno);
        rec->key = 0;
        rec->name[0] = '\0';
        return 1;
    }
    // Own step taken back first, then the whole set removed; a failure of either leaves the record
    // as it was and returns 0.
    int e = sem_step(rec->sem_id, -1);
    if (e == 0 && semctl(rec->sem_id, 0, IPC_RMID) != 0)
        e = errno;
    if (e != 0) {
        elog_report_ex(ELOG_ERROR, "os_sema2_free failed, sema_id:%d, sema_value:%d, errno:%d!\n",
                       rec->sem_id, val, e);
        return 0;
    }
    log_numbered(115, "os_sema2_free, sema_id:%d, sema_value:%d!\n", rec->sem_id, val);
    rec->name[0] = '\0';
    rec->key = 0;
    rec->sem_id = -1;
    return 1;
}

time_t os_sema2_otime_get(int32_t sem_id)
{
    semid_ds ds{};
    // sem_otime is when the last semop on the set ran, 0 if none has.
    if (semctl(sem_id, 0, IPC_STAT, &ds) != 0)
        return -1;
    return ds.sem_otime;
}

int32_t aq_shm_open(const char *name, int32_t flags, uint32_t mode)
{
    return shm_open(name, flags, static_cast<mode_t>(mode));
}

int32_t aq_shm_unlink(const char *name)
{
    return shm_unlink(name);
}

int32_t os_sema2_create_low_ex(os_sema2 *rec, int32_t *err)
{
    *err = 0;
    // Twice at most: the second time after taking away an object whose
    // creator died before its mutex was ready.
    for (int attempt = 0;; ++attempt) {
        *err = 0;
        // Made without a name where the system allows it, and named only
        // once whole: a creator that dies half way leaves nothing behind.
        int fd = open(kShmDir, O_TMPFILE | O_RDWR, wv::ipc::kIpcMode);
        const bool nameless = fd >= 0;
        if (!nameless)
            fd = aq_shm_open(rec->shm_name, O_CREAT | O_EXCL | O_RDWR, wv::ipc::kIpcMode);
        // errno here comes from shm_open when O_TMPFILE was refused; EEXIST means another process
        // already made the named object.
        bool exists = fd < 0 && errno == EEXIST;
        if (fd < 0 && !exists) {
            *err = errno;
            elog_report_ex(ELOG_INFO, "shm_open:%s failed, errno:%d", rec->shm_name, *err);
            return 0;
        }
        if (!exists) {
            void *map = nullptr;
            const char *fmt = nullptr;
            int e = init_object(fd, &map, &fmt);
            if (e == 0 && nameless)
                e = publish(fd, rec->shm_name);
            // publish's EEXIST means another creator named its object first: this one is taken
            // apart and the other joined below.
            exists = nameless && e == EEXIST;
            if (e == 0) {
                // The mapping outlives the descriptor, so only the map is kept.
                close(fd);
                rec->mutex = map;
                elog_report_ex(ELOG_INFO, "os_sema2_create_low_ex shm_open:%s, size:%d success!",
                               rec->shm_name, OS_SEMA2_SHM_SIZE);
                return 1;
            }
            if (map != nullptr) {
                pthread_mutex_destroy(static_cast<pthread_mutex_t *>(map));
                munmap(map, OS_SEMA2_SHM_SIZE);
            }
            close(fd);
            if (!exists) {
                *err = e;
                elog_report_ex(ELOG_INFO, fmt != nullptr ? fmt : "link failed, errno:%d", e);
                // Only a named object made by this call is unlinked; a nameless one disappears
                // with its last descriptor.
                if (!nameless)
                    aq_shm_unlink(rec->shm_name);
                return 0;
            }
        }
        // Somebody made the object: use its mutex as it stands, unless it
        // never became ready, which only a creator that died leaves so.
        if (os_sema2_id_get_ex(rec, err) == 1)
            return 1;
        // EAGAIN from map_ready marks an object that never became ready; any other error, or a
        // second round, ends the call.
        if (*err != EAGAIN || attempt > 0)
            return 0;
        elog_report_ex(ELOG_INFO, "os_sema2_create_low_ex %s never became ready, made again",
                       rec->shm_name);
        // The dead creator's object is unlinked so the next round can make it again with O_EXCL.
        aq_shm_unlink(rec->shm_name);
    }
}

int32_t os_sema2_id_get_ex(os_sema2 *rec, int32_t *err)
{
    *err = 0;
    int fd = aq_shm_open(rec->shm_name, O_RDWR, wv::ipc::kIpcMode);
    if (fd < 0) {
        *err = errno;
        elog_report_ex(ELOG_INFO, "shm_open: %s failed, errno:%d", rec->shm_name, *err);
        return 0;
    }
    void *map = map_ready(fd, err);
    close(fd);
    if (map == nullptr) {
        elog_report_ex(ELOG_INFO, "mmap failed, errno:%d", *err);
        return 0;
    }
    rec->mutex = map;
    elog_report_ex(ELOG_INFO, "os_sema2_id_get_ex shm_open:%s success!", rec->shm_name);
    return 1;
}

int32_t os_sema2_free_ex(os_sema2 *rec)
{
    if (rec->mutex != nullptr) {
        // Destroys the mutex in the shared object itself, so other processes that still map it see
        // a destroyed mutex; the name is unlinked even when nothing was mapped, and the result is
        // 1 regardless.
        pthread_mutex_destroy(static_cast<pthread_mutex_t *>(rec->mutex));
        munmap(rec->mutex, OS_SEMA2_SHM_SIZE);
        rec->mutex = nullptr;
    }
    aq_shm_unlink(rec->shm_name);
    elog_report_ex(ELOG_INFO, "os_sema2_free_ex %s success!", rec->shm_name);
    return 1;
}
