// Instance guard across processes, and the robust-mutex variant.
#include <errno.h>
#include <pthread.h>
#include <sys/stat.h>

#include "../../pub/elog/elog_fixture.h"
#include "ipc_test_util.h"
#include "wv/os_sema2.h"

using namespace ipctest;

namespace
{

// Fixture whose IpcObjects gathers every semaphore key and POSIX name a test makes, so each can be
// removed after the test. Children forked through fork_child are passed the same objs.
class Sema2 : public ::testing::Test
{
  protected:
    // A guard name whose key is recorded for removal.
    std::string guard_name(uint32_t id)
    {
        std::string n = unique_name("g");
        // The key is derived with the same id and third argument 0 that the test later passes to
        // os_sema2_create and os_sema2_key_get. With a different id the recorded key would not
        // match the guard's set, and that set would be left behind.
        objs.sem_key(os_sema2_key_get(n.c_str(), id, 0));
        return n;
    }

    IpcObjects objs;
};

// Each row checks os_sema2_key_get with third argument 0. The null and empty names give the same
// shape: only the id in the top bits, 0x30000000 for id 3 and 0x20000000 for id 2.
TEST(Sema2Key, Table)
{
    struct Case {
        const char *name;
        uint32_t id;
        uint32_t key;
    } cases[] = {
        {"AB", 1, 0x10004241u}, // two characters: the bytes as a little-endian number
        {nullptr, 3, 0x30000000u}, {"", 2, 0x20000000u},
        {"A", 0, 0x01006653u},     // one byte: the byte times the FNV prime
        {"abc", 2, 0x26B4DA20u},   // FNV over three bytes, top bits from the id
        {"WVDB", 15, 0xFFCC1CBFu}, // id 15 fills the top four bits
    };
    for (const Case &c : cases) {
        // SCOPED_TRACE cannot take a null pointer, so the null row is labelled "(null)".
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(os_sema2_key_get(c.name, c.id, 0), c.key);
    }
}

TEST(Sema2Name, Prefix)
{
    os_sema2 rec{};
    // The key 0x10004241 is 268452417 in decimal, and the name is the prefix followed by that
    // decimal text.
    os_sema2_name_get(&rec, "WV$INNER", 0x10004241u);
    EXPECT_STREQ(rec.name, "Global\\WV$INNER268452417");
}

// One process holds the guard: another is refused without an error code and
// the value stays 1; once the holder is killed the kernel's undo frees the
// guard, which the next create takes over.
TEST_F(Sema2, SecondInstanceRefusedAndKilledHolderTakenOver)
{
    std::string name = guard_name(1);
    uint32_t key = os_sema2_key_get(name.c_str(), 1, 0);
    // held tells the parent that the child owns the guard. never is never sent, so the child
    // blocks until it is killed.
    Signal held, never;
    pid_t holder = fork_child(objs, [&] {
        os_sema2 rec{};
        int32_t code = -1;
        // On a failed create the child returns without sending held, so the parent's held.wait()
        // does not give 1 and the test stops there.
        if (os_sema2_create(&rec, name.c_str(), 1, &code) != 1 || code != 0)
            return 1;
        held.send();
        never.wait(); // until killed
        return 0;
    });
    ASSERT_GT(holder, 0);
    // Waiting here ensures the child already holds the guard before the parent probes it.
    ASSERT_EQ(held.wait(), 1);

    char text[OS_SEMA2_TEXT_SIZE];
    // os_sema2_is_exist returns 1 while some process holds the guard, and writes a readable report
    // into text of OS_SEMA2_TEXT_SIZE bytes.
    EXPECT_EQ(os_sema2_is_exist(name.c_str(), 1, 0, text), 1);
    EXPECT_NE(strstr(text, "check sema is being used"), nullptr) << text;

    os_sema2 rec{};
    int32_t code = -1;
    // A refusal is told apart from an error only by the return value 0: code stays 0. The log test
    // shows the refused create raising the value to 2 and then lowering it back to 1.
    EXPECT_EQ(os_sema2_create(&rec, name.c_str(), 1, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sem_value(key), 1);
    // The refused record holds nothing: freeing it must not release the
    // holder's guard.
    EXPECT_EQ(rec.key, 0u);
    // Freeing the refused record still returns 1.
    EXPECT_EQ(os_sema2_free(&rec), 1);
    EXPECT_EQ(sem_value(key), 1);

    // Killing the holder lets its undo take the value back from 1 to 0, and the test reads that
    // without any process calling free.
    kill_child(objs, holder);
    EXPECT_EQ(sem_value(key), 0);
    EXPECT_EQ(os_sema2_is_exist(name.c_str(), 1, 0, text), 0);
    EXPECT_NE(strstr(text, "check sema is not being used"), nullptr) << text;
    EXPECT_NE(strstr(text, "sema_value:0"), nullptr) << text;

    // The record refused earlier is reused, and the create now succeeds because the value is back
    // at 0.
    EXPECT_EQ(os_sema2_create(&rec, name.c_str(), 1, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(rec.key, key);
    // The key is printed as a signed 32-bit decimal, so a key with its top bit set gives a
    // negative number in the name.
    EXPECT_STREQ(rec.name,
                 ("Global\\WV$INNER" + std::to_string(static_cast<int32_t>(key))).c_str());
    // The create operated on the set, so the last-operation time is set and positive.
    EXPECT_GT(os_sema2_otime_get(rec.sem_id), 0);
    EXPECT_EQ(os_sema2_free(&rec), 1);
    EXPECT_EQ(rec.key, 0u);
    EXPECT_EQ(rec.name[0], '\0');
    // The last holder removes the set.
    EXPECT_EQ(semget(static_cast<key_t>(key), 1, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A second create in the same process is refused just like one from another process, so the value
// stays at 1. Only a, the record that holds the guard, is freed.
TEST_F(Sema2, SecondCreateInSameProcessLeavesOneHolder)
{
    std::string name = guard_name(2);
    uint32_t key = os_sema2_key_get(name.c_str(), 2, 0);
    os_sema2 a{}, b{};
    int32_t code = -1;
    ASSERT_EQ(os_sema2_create(&a, name.c_str(), 2, &code), 1);
    EXPECT_EQ(os_sema2_create(&b, name.c_str(), 2, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sem_value(key), 1);
    EXPECT_EQ(os_sema2_free(&a), 1);
}

TEST_F(Sema2, NothingHeld)
{
    // A zero key marks an empty record. os_sema2_free returns 1 without touching sem_id, whatever
    // that field holds.
    os_sema2 rec{};
    rec.key = 0;
    rec.sem_id = 12345;
    EXPECT_EQ(os_sema2_free(&rec), 1);
    EXPECT_EQ(rec.sem_id, 12345); // untouched

    std::string name = guard_name(3);
    char text[OS_SEMA2_TEXT_SIZE];
    // For a name whose set was never made, is_exist returns 0 and reports that semget failed.
    EXPECT_EQ(os_sema2_is_exist(name.c_str(), 3, 0, text), 0);
    EXPECT_NE(strstr(text, "semget failed"), nullptr) << text;

    int32_t err = 0;
    // os_sema2_id_get returns 0 for a missing key and passes the errno, ENOENT, back through err.
    EXPECT_EQ(os_sema2_id_get(&rec, os_sema2_key_get(name.c_str(), 3, 0), &err), 0);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(os_sema2_otime_get(-1), -1);
}

TEST_F(Sema2, ModeIsOwnerAndGroup)
{
    // umask is cleared so that the mode check sees the bits create asks for, not the bits the
    // process mask would strip. The mask is restored right after the create.
    mode_t old = umask(0);
    std::string name = guard_name(4);
    os_sema2 rec{};
    int32_t code = 0;
    ASSERT_EQ(os_sema2_create(&rec, name.c_str(), 4, &code), 1);
    umask(old);
    semid_ds ds{};
    ASSERT_EQ(semctl(rec.sem_id, 0, IPC_STAT, &ds), 0);
    // Only the permission bits are compared: read and write for owner and group.
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0660u);
    EXPECT_EQ(os_sema2_free(&rec), 1);
}

TEST_F(Sema2, OpenedSemaphoreIsALock)
{
    std::string name = guard_name(5);
    uint32_t key = os_sema2_key_get(name.c_str(), 5, 0);
    os_sema2 owner{}, user{};
    int32_t code = 0;
    ASSERT_EQ(os_sema2_create(&owner, name.c_str(), 5, &code), 1);
    // os_sema2_id_get opens the owner's set by key alone. p then takes the value from 1 to 0, and
    // v brings it back to 1.
    ASSERT_EQ(os_sema2_id_get(&user, key, &code), 1);
    EXPECT_EQ(user.sem_id, owner.sem_id);
    EXPECT_EQ(os_sema2_p(&user), 0);
    EXPECT_EQ(sem_value(key), 0);
    EXPECT_EQ(os_sema2_v(&user), 0);
    EXPECT_EQ(sem_value(key), 1);
    // Only the owner is freed, and user's record shares the same set.
    EXPECT_EQ(os_sema2_free(&owner), 1);
}

// ---- Mutex variant ----

class Sema2Ex : public Sema2
{
  protected:
    // Builds a record naming a fresh POSIX shared-memory object with a leading slash, and
    // registers the name with objs for unlinking. snprintf cuts the name to the size of shm_name.
    os_sema2 make_rec()
    {
        os_sema2 rec{};
        std::string n = "/" + unique_name("m");
        snprintf(rec.shm_name, sizeof rec.shm_name, "%s", objs.posix(n).c_str());
        return rec;
    }
};

TEST_F(Sema2Ex, CreatesOnceAndNeverReinitialises)
{
    mode_t old = umask(0);
    os_sema2 rec = make_rec();
    int32_t err = -1;
    ASSERT_EQ(os_sema2_create_low_ex(&rec, &err), 1);
    umask(old);
    EXPECT_EQ(err, 0);
    ASSERT_NE(rec.mutex, nullptr);

    struct stat st {
    };
    // POSIX shared-memory objects show up under /dev/shm on Linux. shm_name already starts with
    // the slash.
    ASSERT_EQ(stat(("/dev/shm" + std::string(rec.shm_name)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_size, OS_SEMA2_SHM_SIZE);

    auto *m = static_cast<pthread_mutex_t *>(rec.mutex);
    // The parent takes the lock before forking, so the child's trylock can show whether the second
    // create reset the mutex.
    ASSERT_EQ(pthread_mutex_lock(m), 0);
    // A second create of the same object in another process opens it as it
    // is: the lock held here stays held.
    pid_t c = fork_child(objs, [&] {
        os_sema2 other{};
        memcpy(other.shm_name, rec.shm_name, sizeof other.shm_name);
        int32_t e = 0;
        if (os_sema2_create_low_ex(&other, &e) != 1)
            return 1;
        int r = pthread_mutex_trylock(static_cast<pthread_mutex_t *>(other.mutex));
        // EBUSY means the mutex was left as it was. Any other result, including a successful lock
        // of a freshly initialised mutex, gives exit code 2.
        return r == EBUSY ? 0 : 2;
    });
    EXPECT_EQ(wait_child(objs, c), 0);
    ASSERT_EQ(pthread_mutex_unlock(m), 0);
    // os_sema2_free_ex unmaps the object, sets mutex to null and removes the object, so stat on
    // its path fails.
    EXPECT_EQ(os_sema2_free_ex(&rec), 1);
    EXPECT_EQ(rec.mutex, nullptr);
    EXPECT_EQ(stat(("/dev/shm" + std::string(rec.shm_name)).c_str(), &st), -1);
}

// What a creator that died half way through the set-up leaves (the object
// made but never sized, or sized without its mutex marked ready) is made
// again by the next creator instead of refusing every one after it.
TEST_F(Sema2Ex, ObjectOfACreatorThatDiedIsMadeAgain)
{
    // With sized 0 the object exists at size 0. With sized 1 it has the full size but its mutex
    // was never set up.
    for (int sized : {0, 1}) {
        SCOPED_TRACE(sized);
        os_sema2 rec = make_rec();
        // O_EXCL proves the test itself made the object, in the state a dead creator would leave.
        int fd = shm_open(rec.shm_name, O_CREAT | O_EXCL | O_RDWR, 0660);
        ASSERT_GE(fd, 0);
        if (sized) {
            ASSERT_EQ(ftruncate(fd, OS_SEMA2_SHM_SIZE), 0);
        }
        close(fd);
        int32_t err = -1;
        ASSERT_EQ(os_sema2_create_low_ex(&rec, &err), 1);
        EXPECT_EQ(err, 0);
        auto *m = static_cast<pthread_mutex_t *>(rec.mutex);
        // Locking and unlocking shows that the remade mutex is usable.
        ASSERT_EQ(pthread_mutex_lock(m), 0);
        ASSERT_EQ(pthread_mutex_unlock(m), 0);
        os_sema2 other{};
        memcpy(other.shm_name, rec.shm_name, sizeof other.shm_name);
        // A plain open of the remade object succeeds. Its mapping is then released with munmap,
        // because other is never passed to free.
        ASSERT_EQ(os_sema2_id_get_ex(&other, &err), 1);
        munmap(other.mutex, OS_SEMA2_SHM_SIZE);
        EXPECT_EQ(os_sema2_free_ex(&rec), 1);
    }
}

TEST_F(Sema2Ex, KilledHolderLeavesMutexToTakeOver)
{
    os_sema2 rec = make_rec();
    int32_t err = 0;
    ASSERT_EQ(os_sema2_create_low_ex(&rec, &err), 1);
    Signal held, never;
    pid_t c = fork_child(objs, [&] {
        os_sema2 other{};
        memcpy(other.shm_name, rec.shm_name, sizeof other.shm_name);
        int32_t e = 0;
        if (os_sema2_id_get_ex(&other, &e) != 1)
            return 1;
        if (pthread_mutex_lock(static_cast<pthread_mutex_t *>(other.mutex)) != 0)
            return 2;
        held.send();
        never.wait();
        return 0;
    });
    ASSERT_EQ(held.wait(), 1);
    kill_child(objs, c);
    auto *m = static_cast<pthread_mutex_t *>(rec.mutex);
    // The mutex is robust: the lock after the holder's death succeeds with EOWNERDEAD.
    // pthread_mutex_consistent must be called before the unlock, or POSIX makes the mutex
    // unrecoverable.
    EXPECT_EQ(pthread_mutex_lock(m), EOWNERDEAD);
    EXPECT_EQ(pthread_mutex_consistent(m), 0);
    EXPECT_EQ(pthread_mutex_unlock(m), 0);
    EXPECT_EQ(os_sema2_free_ex(&rec), 1);
}

TEST_F(Sema2Ex, OpenOfMissingObjectFails)
{
    os_sema2 rec = make_rec();
    int32_t err = 0;
    // Opening an object that does not exist returns 0, passes ENOENT back through err and leaves
    // mutex null.
    EXPECT_EQ(os_sema2_id_get_ex(&rec, &err), 0);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(rec.mutex, nullptr);
}

} // namespace

namespace
{

class Sema2Log : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        // The base SetUp runs first, then enable(), so the test's calls write lines that
        // log_lines() returns.
        ElogFixture::SetUp();
        enable();
    }
    IpcObjects objs;
};

// What an operator reads in the log about the guard's life.
TEST_F(Sema2Log, Lines)
{
    std::string name = unique_name("log");
    // sem_key returns the key it records, so the same value is used in the expected lines.
    uint32_t key = objs.sem_key(os_sema2_key_get(name.c_str(), 6, 0));
    os_sema2 a{}, b{};
    int32_t code = 0;
    ASSERT_EQ(os_sema2_create(&a, name.c_str(), 6, &code), 1);
    ASSERT_EQ(os_sema2_create(&b, name.c_str(), 6, &code), 0);
    // The id is saved before the free because it appears in the expected free line.
    int32_t sid = a.sem_id;
    ASSERT_EQ(os_sema2_free(&a), 1);
    int32_t err = 0;
    // Once a, the last holder, has freed, the set is gone, so opening it by key fails with errno 2
    // (ENOENT).
    ASSERT_EQ(os_sema2_id_get(&b, key, &err), 0);

    // The expected order is as follows: the create raising the value to 1, the refused create
    // seeing 2 and lowering it to 1, the free seeing 1, and the failed open.
    std::vector<std::string> want = {
        "INFO|os_sema2_create_low, create and inc sema success, key:" + std::to_string(key) +
            ", sem_id:" + std::to_string(sid) + ", sem_value:1!",
        "WARNING|os_sema2_create_low, exist other server is running, sema_value:2, after dec:1, "
        "errno:0!",
        "INFO|os_sema2_free, sema_id:" + std::to_string(sid) + ", sema_value:1!",
        "ERROR|Get semaphore failed, key:" + std::to_string(key) +
            ", errno:2, please check if the semaphore has been deleted!",
    };
    std::vector<std::string> got;
    for (const std::string &l : log_lines()) {
        // Each line is reduced to the text between its first '[' and ']' joined to body_of(l), so
        // the rest of each line's prefix is ignored.
        size_t a1 = l.find('['), b1 = l.find(']');
        got.push_back(l.substr(a1 + 1, b1 - a1 - 1) + "|" + elogtest::body_of(l));
    }
    EXPECT_EQ(got, want);
}

} // namespace
