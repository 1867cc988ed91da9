// Binding of the crypto library: the names tried, a missing or incomplete
// library, the table's slots, the cipher objects by id and the lock
// callbacks of the oldest interface generation.
#include <dlfcn.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "../pub/elog/elog_fixture.h"
#include "crypto/cyt_internal.h"
#include "cyt_test_util.h"
#include "wv/elog.h"
#include "wv/os_thread.h"

namespace
{

namespace cyt = wv::cyt;

// The names the loader tries, put back after the test.
class ScopedNames
{
  public:
    // Copies the first four entries of the loader's name list into saved_ before overwriting
    // anything, then writes the given names in order and a null after the last, so the loader
    // tries exactly these names; with three names, entries 0 to 2 get them and entry 3 gets the
    // null.
    ScopedNames(std::initializer_list<const char *> names)
    {
        memcpy(saved_, cyt::g_lib_names, sizeof(saved_));
        size_t i = 0;
        for (const char *n : names)
            cyt::g_lib_names[i++] = n;
        cyt::g_lib_names[i] = nullptr;
    }
    // Copies all four saved entries back, so later tests see the loader's own names again however
    // many names this scope wrote.
    ~ScopedNames() { memcpy(cyt::g_lib_names, saved_, sizeof(saved_)); }

  private:
    // Both memcpy calls copy exactly these four pointers of the loader's list.
    const char *saved_[4];
};

// The table's second entry holds an error code stored as a pointer-sized integer rather than an
// address; it is narrowed back to 32 bits, and 0 means no load error.
int32_t error_word()
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(cyt_get_ssl_lib()[1]));
}

TEST(CytLib, LoadsUnderTheRunTimeName)
{
    // The first two names are expected to fail to open, so binding succeeds only if the loader
    // keeps going down the list to the third.
    ScopedNames names({"libcrypto-none-1.so", "libcrypto-none-2.so", "libcrypto.so.3"});
    // 1 means bound; entry 0 then holds the library handle.
    ASSERT_EQ(cyt_load_ssl_lib(), 1);
    void **t = cyt_get_ssl_lib();
    EXPECT_NE(t[0], nullptr);
    EXPECT_EQ(error_word(), 0);
    // Loading again while bound still reports 1.
    EXPECT_EQ(cyt_load_ssl_lib(), 1) << "already bound";
    // This generation exports only EVP_PKEY_get_id: slot 60 takes it.
    void *self = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(t[60], dlsym(self, "EVP_PKEY_get_id"));
    EXPECT_EQ(t[2], dlsym(self, "DES_set_key_unchecked"));
    EXPECT_EQ(t[196], dlsym(self, "EVP_sha512_256"));
    // Drops only the reference taken by the RTLD_NOLOAD open.
    dlclose(self);
    // These slots stay null with this library while the load still succeeds, so their absence is
    // tolerated.
    for (int s : {72, 116, 155, 174, 175, 176, 177})
        EXPECT_EQ(t[s], nullptr) << s;
    EXPECT_EQ(t[109], nullptr) << "no lock callbacks in this generation";
    // 1 selects the cipher-object path; CytChecker shows it dropping to 0 when one object entry is
    // missing.
    EXPECT_EQ(cyt_get_enc_type(), 1) << "the full object set";
    // Setup and cleanup both return 0 while the lock slot is null.
    EXPECT_EQ(cyt_multi_thread_setup(), 0);
    EXPECT_EQ(cyt_multi_thread_cleanup(nullptr), 0);
    // Destroy clears every slot, handle and error word included, so each later test can bind from
    // scratch.
    cyt_ssl_lib_destroy();
    for (int s = 0; s < CYT_LIB_SLOTS; s++)
        EXPECT_EQ(t[s], nullptr) << s;
}

// The public entry accessor: the table's entries by the public numbers,
// nothing for the handle, the error word, numbers outside the table or an
// unbound library.
TEST(CytLib, EntryAccessorByPublicSlot)
{
    // No ScopedNames here, so the binding uses the loader's own name list.
    ASSERT_EQ(cyt_load_ssl_lib(), 1);
    void *self = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(self, nullptr);
    // Pairs each public slot number with the symbol the library exports under that name.
    const struct {
        int32_t slot;
        const char *name;
    } cases[] = {{CYT_SLOT_RSA_private_decrypt, "RSA_private_decrypt"},
                 {CYT_SLOT_RSA_free, "RSA_free"},
                 {CYT_SLOT_BIO_free, "BIO_free"},
                 {CYT_SLOT_PEM_read_bio_PrivateKey, "PEM_read_bio_PrivateKey"},
                 {CYT_SLOT_EVP_PKEY_free, "EVP_PKEY_free"},
                 {CYT_SLOT_EVP_PKEY_get1_RSA, "EVP_PKEY_get1_RSA"},
                 {CYT_SLOT_BIO_new_file, "BIO_new_file"},
                 {CYT_SLOT_EVP_PKEY_CTX_new, "EVP_PKEY_CTX_new"},
                 {CYT_SLOT_EVP_PKEY_CTX_free, "EVP_PKEY_CTX_free"},
                 {CYT_SLOT_EVP_PKEY_decrypt_init, "EVP_PKEY_decrypt_init"},
                 {CYT_SLOT_EVP_PKEY_decrypt, "EVP_PKEY_decrypt"}};
    // cyt_lib_entry maps the public number to its table slot, so the address must equal a direct
    // dlsym of the same name.
    for (const auto &c : cases)
        EXPECT_EQ(cyt_lib_entry(c.slot), dlsym(self, c.name)) << c.name;
    // This generation has no alias types.
    EXPECT_EQ(cyt_lib_entry(CYT_SLOT_EVP_PKEY_set_alias_type), nullptr);
    dlclose(self);
    // -1 and CYT_LIB_SLOTS and up lie outside the table; 0 and 1 are the handle and the error
    // word, which the accessor does not hand out.
    for (int32_t s : {-1, 0, 1, CYT_LIB_SLOTS, INT32_MAX})
        EXPECT_EQ(cyt_lib_entry(s), nullptr) << s;
    // After destroy even a slot filled a moment ago reads as null through the accessor.
    cyt_ssl_lib_destroy();
    EXPECT_EQ(cyt_lib_entry(CYT_SLOT_BIO_new_file), nullptr);
}

// Turns on log capture after the base fixture is set up, so read_log() returns what the loader
// writes.
class CytLibLog : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        enable();
    }
};

TEST_F(CytLibLog, MissingLibraryGives115)
{
    // Neither name can be opened, so every attempt fails.
    ScopedNames names({"libcrypto-none-1.so", "libcrypto-none-2.so"});
    // 0 means unbound; the error word then tells why.
    EXPECT_EQ(cyt_load_ssl_lib(), 0);
    EXPECT_EQ(error_word(), CYT_E_NO_LIB);
    EXPECT_EQ(cyt_get_ssl_lib()[0], nullptr);
    // The message names libcrypto.so rather than the names tried, so only that prefix is matched.
    EXPECT_NE(read_log().find("fail to load libcrypto.so, "), std::string::npos) << read_log();
    // A zero-initialized context: system init must report the same load error and leave the inited
    // flag at 0.
    sess_ctx ctx{};
    EXPECT_EQ(cyt_sys_init(&ctx), CYT_E_NO_LIB);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 0);
    // Destroying a context whose init failed is still allowed.
    cyt_sys_destroy(&ctx);
    // Without the library every call that needs it fails cleanly.
    uint8_t priv[64], pub[64], out[64];
    // Starts at 7 so the test sees that the failed key generation writes 0 back.
    uint32_t len = 7;
    EXPECT_EQ(wv_dh_gen_respective_key(priv, pub, &len), 0);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(wv_dh_gen_common_key(pub, priv, pub, out), 0);
    // The encryption and digest front ends both return CYT_FAIL while the library is unbound.
    EXPECT_EQ(cyt_do_encrypt(&ctx, 2052, out, 32, out, 16, out, 64), CYT_FAIL);
    EXPECT_EQ(cyt_hash_gen_digest(2304, out, 3, out, 64), CYT_FAIL);
    // Destroy also resets the error word to 0, so the failed load leaves nothing for the next
    // test.
    cyt_ssl_lib_destroy();
    EXPECT_EQ(error_word(), 0);
}

TEST(CytLib, SubsetLibraryGives116)
{
    // WV_CYTFX_PARTIAL names a library that opens but lacks entry points the checker requires.
    ScopedNames names({WV_CYTFX_PARTIAL});
    EXPECT_EQ(cyt_load_ssl_lib(), 0);
    EXPECT_EQ(error_word(), CYT_E_LIB_INCOMPLETE);
    // The check failed after opening, so the handle is dropped and entries already resolved are
    // cleared with it.
    EXPECT_EQ(cyt_get_ssl_lib()[0], nullptr);
    EXPECT_EQ(cyt_get_ssl_lib()[2], nullptr) << "the entries go with the library";
    cyt_ssl_lib_destroy();
}

// The checker over a table filled from the real library, with holes made.
class CytChecker : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Binds the real library and snapshots the whole table, so each test can make holes in it
        // freely.
        ASSERT_EQ(cyt_load_ssl_lib(), 1);
        memcpy(saved_, cyt_get_ssl_lib(), sizeof(saved_));
    }
    void TearDown() override
    {
        // The snapshot goes back before destroy, so destroy sees the entries load produced,
        // whatever the test changed.
        memcpy(cyt_get_ssl_lib(), saved_, sizeof(saved_));
        cyt_ssl_lib_destroy();
    }
    // One saved pointer per table slot, so both memcpy calls cover the whole table.
    void *saved_[CYT_LIB_SLOTS];
};

TEST_F(CytChecker, RequiredAndGroupedEntryPoints)
{
    void **t = cyt_get_ssl_lib();
    // The untouched table passes, which is the baseline for each hole below.
    EXPECT_EQ(cyt_load_ssl_lib_check_funaddr(), 1);
    struct {
        int slot;
        const char *what;
    } holes[] = {{cyt::kDES_ecb_encrypt, "single-block DES"},
                 {cyt::kRAND_bytes, "random bytes"},
                 {cyt::kX509_LOOKUP_file, "certificate lookup"},
                 {cyt::kSHA256_Final, "a half SHA-256 group"},
                 {cyt::kRSA_get0_key, "RSA accessors"},
                 {cyt::kRSA_set0_crt_params, "RSA accessors"},
                 {cyt::kDH_set0_pqg, "DH accessors"},
                 {cyt::kDH_get0_key, "DH accessors"}};
    // Each hole is made alone and put back before the next, so each failure comes from that one
    // slot: single required entries and any one slot of a group all fail the check.
    for (auto &h : holes) {
        void *keep = t[h.slot];
        t[h.slot] = nullptr;
        EXPECT_EQ(cyt_load_ssl_lib_check_funaddr(), 0) << h.what;
        t[h.slot] = keep;
    }
    // A whole group may be missing.
    t[cyt::kSHA224_Init] = t[cyt::kSHA224_Update] = t[cyt::kSHA224_Final] = nullptr;
    EXPECT_EQ(cyt_load_ssl_lib_check_funaddr(), 1);
    // One missing SM3 or SM4 object keeps the library, off the object path.
    t[cyt::kEVP_sm4_ofb] = nullptr;
    EXPECT_EQ(cyt_load_ssl_lib_check_funaddr(), 1);
    // The check still returns 1 but sets the object-path flag to 0.
    EXPECT_EQ(cyt_get_enc_type(), 0);
    t[cyt::kEVP_sm4_ofb] = saved_[cyt::kEVP_sm4_ofb];
    // The next check run sees the restored slot and the flag reads 1 again.
    EXPECT_EQ(cyt_load_ssl_lib_check_funaddr(), 1);
    EXPECT_EQ(cyt_get_enc_type(), 1);
    // The alias generation requires the EC and key-context entry points.
    t[cyt::kEVP_PKEY_set_alias_type] = t[cyt::kEVP_PKEY_is_a];
    t[cyt::kEC_KEY_set_group] = nullptr;
    EXPECT_EQ(cyt_load_ssl_lib_check_funaddr(), 0);
    // With the alias slot null again, the same EC_KEY_set_group hole passes.
    t[cyt::kEVP_PKEY_set_alias_type] = nullptr;
    EXPECT_EQ(cyt_load_ssl_lib_check_funaddr(), 1);
}

TEST_F(CytChecker, CipherObjectsById)
{
    struct {
        uint32_t id;
        uint32_t same_as;
    } twins[] = {{544, 513}, {528, 514},   {96, 65},     {80, 66},     {288, 257},
                 {272, 258}, {4896, 4865}, {4880, 4866}, {1056, 1025}, {2064, 2050}};
    for (auto &w : twins) {
        EXPECT_NE(cyt_evp_get_cipher(w.id), nullptr) << w.id;
        EXPECT_EQ(cyt_evp_get_cipher(w.id), cyt_evp_get_cipher(w.same_as)) << w.id;
    }
    // None of these ids gets an object: the DES ids the mode tests drive through the own block
    // modes, the RC4 id 4096, the digest id 2304, 0 and 5001.
    for (uint32_t id : {129u, 130u, 132u, 136u, 144u, 160u, 4096u, 4352u, 2304u, 0u, 5001u})
        EXPECT_EQ(cyt_evp_get_cipher(id), nullptr) << id;
    // Scans 50 entries from the start of the list cyt_get_syscips returns; every supported block
    // cipher among them must have an object.
    for (const cyt_cipher_info *c = cyt_get_syscips(nullptr); c < cyt_get_syscips(nullptr) + 50;
         c++)
        if (c->kind == CYT_KIND_BLOCK && cyt_cipher_is_supported(static_cast<uint32_t>(c->id))) {
            EXPECT_NE(cyt_evp_get_cipher(static_cast<uint32_t>(c->id)), nullptr) << c->name;
        }
    // cyt_set_enc_type returns a pointer to the flag it set, so the value can be read back; the
    // flag is then set back to 1 for later tests.
    EXPECT_EQ(*cyt_set_enc_type(0), 0);
    cyt_set_enc_type(1);
}

// Stand-ins for the oldest generation's lock entry points, put into the
// table's slots.
struct FakeLocks {
    // Each setter stores what the library code hands it, so the test can call the real lock and id
    // callbacks directly.
    static inline void (*locking)(int, int, const char *, int) = nullptr;
    static inline unsigned long (*id_cb)(void) = nullptr;
    static inline void (*threadid_cb)(void *) = nullptr;
    static inline unsigned long numeric = 0;
    // Three locks, so lock numbers 0 to 2 are in range and 99 is not.
    static int num_locks() { return 3; }
    static void set_locking(void (*f)(int, int, const char *, int)) { locking = f; }
    static void set_id(unsigned long (*f)(void)) { id_cb = f; }
    static int set_threadid(void (*f)(void *))
    {
        threadid_cb = f;
        return 1;
    }
    // Records the id the thread-id callback reports; the first argument is not used.
    static void set_numeric(void *, unsigned long v) { numeric = v; }
};

TEST_F(CytChecker, LockCallbacksOfTheOldestGeneration)
{
    void **t = cyt_get_ssl_lib();
    // The lock count and the two old setters in their slots make setup take the oldest
    // generation's branch; TearDown restores the slots.
    t[cyt::kCRYPTO_num_locks] = reinterpret_cast<void *>(&FakeLocks::num_locks);
    t[cyt::kCRYPTO_set_locking_callback] = reinterpret_cast<void *>(&FakeLocks::set_locking);
    t[cyt::kCRYPTO_set_id_callback] = reinterpret_cast<void *>(&FakeLocks::set_id);
    ASSERT_EQ(cyt_multi_thread_setup(), 0);
    ASSERT_NE(FakeLocks::locking, nullptr);
    ASSERT_NE(FakeLocks::id_cb, nullptr);
    // The id callback reports the calling thread's id.
    EXPECT_EQ(FakeLocks::id_cb(), static_cast<unsigned long>(os_thread_self_id()));
    // Lock 2 is held: another thread cannot take it until it is released.
    FakeLocks::locking(1, 2, __FILE__, __LINE__);
    std::atomic<int> state{0};
    // The second thread blocks in its first locking call while the main thread holds lock 2, so
    // state can reach 2 only after the release below.
    std::thread other([&] {
        state = 1;
        FakeLocks::locking(1, 2, __FILE__, __LINE__);
        state = 2;
        FakeLocks::locking(0, 2, __FILE__, __LINE__);
    });
    // Waits only until the thread has started; it may already be blocked inside locking.
    while (state.load() == 0)
        std::this_thread::yield();
    // State 2 here would mean the thread took lock 2 while it was still held.
    EXPECT_NE(state.load(), 2);
    // Releasing lets the thread take and drop the lock, after which join returns.
    FakeLocks::locking(0, 2, __FILE__, __LINE__);
    other.join();
    EXPECT_EQ(state.load(), 2);
    FakeLocks::locking(1, 99, __FILE__, __LINE__); // out of range: ignored
    EXPECT_EQ(cyt_multi_thread_cleanup(nullptr), 0);
    // Cleanup passes null to both setters.
    EXPECT_EQ(FakeLocks::locking, nullptr);
    EXPECT_EQ(FakeLocks::id_cb, nullptr);
    EXPECT_EQ(cyt_multi_thread_cleanup(nullptr), 0) << "nothing left to remove";

    // With the thread-id setter present it is used instead.
    t[cyt::kCRYPTO_THREADID_set_callback] = reinterpret_cast<void *>(&FakeLocks::set_threadid);
    t[cyt::kCRYPTO_THREADID_set_numeric] = reinterpret_cast<void *>(&FakeLocks::set_numeric);
    ASSERT_EQ(cyt_multi_thread_setup(), 0);
    ASSERT_NE(FakeLocks::threadid_cb, nullptr);
    // The registered callback stores the current thread id through the numeric setter; set_numeric
    // ignores its first argument, so null is passed.
    FakeLocks::threadid_cb(nullptr);
    EXPECT_EQ(FakeLocks::numeric, static_cast<unsigned long>(os_thread_self_id()));
    EXPECT_EQ(cyt_multi_thread_cleanup(nullptr), 0);
    // Cleanup unregisters the thread-id callback as well.
    EXPECT_EQ(FakeLocks::threadid_cb, nullptr);
}

} // namespace
