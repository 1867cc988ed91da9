// Column encryption: master keys made by the openssl command unwrap the
// column keys the command wraps; which key files count, the cache of
// master keys, and a protected key file that must fail without a prompt.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "wpi/wire/wpi_fenc.h"
#include "wv/cyt.h"
#include "fenc_keys.h"
#include "wv/wpi_err.h"
#include "wv_test.h"

namespace fenc_key_test
{
namespace
{

using namespace fenctest;

// A test that runs in a directory of its own, with "./femks" there.
class InKeyDir : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(keys().ok()) << keys().log();
        ASSERT_EQ(cyt_load_ssl_lib(), 1);
        ASSERT_NO_FATAL_FAILURE(enter_key_dir(dir_.path(), &old_cwd_));
    }
    void TearDown() override
    {
        wpi_fenc_deinit();
        EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    }
    static void place(const std::string &key, const std::string &as) { place_key(key, as); }
    static int32_t unwrap(const char *name, const Bytes &w, Bytes *plain = nullptr)
    {
        uint8_t out[WPI_FENC_KEY_MAX];
        uint32_t n = 77;
        int32_t rc = wpi_decrypt_feck(name, w.data(), static_cast<uint32_t>(w.size()), out, &n);
        if (plain != nullptr)
            *plain = Bytes(out, out + (rc == 70000 ? n : 0));
        if (rc != 70000) {
            EXPECT_EQ(n, 0u);
        }
        return rc;
    }

    wvtest::TempDir dir_;
    std::string old_cwd_;
};

class WpiFencMasterKey : public InKeyDir
{
};

TEST_F(WpiFencMasterKey, UnwrapsWhatTheCommandWrapped)
{
    place("rsa.pem", "MK1_rsa_private.pem");
    struct Case {
        const char *what;
        Bytes plain;
        std::string opts;
        int32_t want;
    };
    const std::vector<Case> cases = {
        {"a 16-byte key", Bytes(16, 'k'), "", 70000},
        {"binary bytes", {0x01, 0xff, 0x00, 0x7f}, "", 70000},
        {"the largest key", Bytes(128, 0x5a), "", 70000},
        {"one byte over the key area", Bytes(129, 0x5a), "", WPI_ERR_FECK},
        {"PKCS#1 v1.5 padding", Bytes(16, 'k'), "-pkeyopt rsa_padding_mode:pkcs1", WPI_ERR_FECK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes plain;
        EXPECT_EQ(unwrap("MK1", keys().wrap("rsa.pem", c.plain, c.opts), &plain), c.want);
        if (c.want == 70000) {
            EXPECT_EQ(plain, c.plain);
        }
    }
    Bytes w = keys().wrap("rsa.pem", Bytes(16, 'k'));
    w[10] ^= 1;
    EXPECT_EQ(unwrap("MK1", w), WPI_ERR_FECK) << "a damaged wrapped key";
    EXPECT_EQ(unwrap("MK1", Bytes{1, 2, 3}), WPI_ERR_FECK) << "shorter than the modulus";
    EXPECT_EQ(unwrap("MK1", Bytes{}), WPI_ERR_FECK) << "empty";
}

// Exactly one key file per name counts; a file must hold a private key that
// opens without a pass phrase; names that leave the key directory never
// reach the file system.
TEST_F(WpiFencMasterKey, WhichFilesCount)
{
    place("rsa.pem", "BOTH_rsa_private.pem");
    place("sm2.pem", "BOTH_sm2_private.pem");
    place("locked.pem", "LOCKED_rsa_private.pem");
    place("junk.pem", "JUNK_rsa_private.pem");
    place("sm2.pem", "SM_sm2_private.pem");
    place("rsa.pem", "UP_rsa_private.pem");
    ASSERT_TRUE(
        wvtest::write_file("MK_rsa_private.pem", wvtest::read_file(keys().file("rsa.pem"))));
    const Bytes w = keys().wrap("rsa.pem", Bytes(16, 'k'));
    const struct {
        const char *name;
        int32_t want;
    } cases[] = {
        {"BOTH", WPI_ERR_FEMK},
        {"NONE", WPI_ERR_FEMK},
        {"LOCKED", WPI_ERR_FEMK},
        {"JUNK", WPI_ERR_FEMK},
        {"../MK", WPI_ERR_FEMK},
        {"..", WPI_ERR_FEMK},
        {"", WPI_ERR_FEMK},
        {"up", WPI_ERR_FEMK}, // file names keep their case
        {"UP", 70000},
        // This library cannot mark a key as SM2.
        {"SM", WPI_ERR_FECK},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unwrap(c.name, w), c.want) << c.name;
    EXPECT_EQ(wpi_fenc_mk_count(), 1u) << "only the key that loaded is cached";
}

// Each key file is read once while its key stays cached; past 100 keys the
// least recently used leaves.
TEST_F(WpiFencMasterKey, CachedPerNameAndEvicted)
{
    const Bytes w = keys().wrap("rsa.pem", Bytes(16, 'k'));
    for (int i = 0; i <= WPI_FENC_MAX_MKEYS; ++i)
        place("rsa.pem", "K" + std::to_string(i) + "_rsa_private.pem");
    ASSERT_EQ(unwrap("K0", w), 70000);
    ASSERT_EQ(unlink("femks/K0_rsa_private.pem"), 0);
    EXPECT_EQ(unwrap("K0", w), 70000) << "served from the cache";
    for (int i = 1; i < WPI_FENC_MAX_MKEYS; ++i)
        ASSERT_EQ(unwrap(("K" + std::to_string(i)).c_str(), w), 70000);
    EXPECT_EQ(wpi_fenc_mk_count(), uint32_t(WPI_FENC_MAX_MKEYS));
    ASSERT_EQ(unwrap("K0", w), 70000) << "K0 the newest, K1 the oldest";
    ASSERT_EQ(unwrap(("K" + std::to_string(WPI_FENC_MAX_MKEYS)).c_str(), w), 70000);
    EXPECT_EQ(wpi_fenc_mk_count(), uint32_t(WPI_FENC_MAX_MKEYS));
    EXPECT_EQ(unwrap("K0", w), 70000) << "K0 stayed";
    ASSERT_EQ(unlink("femks/K1_rsa_private.pem"), 0);
    EXPECT_EQ(unwrap("K1", w), WPI_ERR_FEMK) << "K1 left and its file is gone";
    wpi_fenc_deinit();
    EXPECT_EQ(wpi_fenc_mk_count(), 0u);
    EXPECT_EQ(unwrap("K0", w), WPI_ERR_FEMK) << "shut-down freed the cache";
}

// Without the crypto library the feature is off.
TEST_F(WpiFencMasterKey, NoCryptoLibrary)
{
    place("rsa.pem", "MK1_rsa_private.pem");
    const Bytes w = keys().wrap("rsa.pem", Bytes(16, 'k'));
    wpi_fenc_deinit();
    cyt_ssl_lib_destroy();
    EXPECT_EQ(unwrap("MK1", w), WPI_ERR_FECK);
    ASSERT_EQ(cyt_load_ssl_lib(), 1);
    EXPECT_EQ(unwrap("MK1", w), 70000);
}

// A protected key file on a process with a terminal: the load fails and
// nothing is asked on the terminal (a prompt would stop the process there).
TEST_F(WpiFencMasterKey, ProtectedKeyFileNeverPrompts)
{
    place("locked.pem", "LOCKED_rsa_private.pem");
    const Bytes w = keys().wrap("locked.pem", Bytes(16, 'k'),
                                "-passin pass:secret -pkeyopt rsa_padding_mode:oaep");
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        uint8_t out[WPI_FENC_KEY_MAX];
        uint32_t n = 0;
        int32_t rc = wpi_decrypt_feck("LOCKED", w.data(), static_cast<uint32_t>(w.size()), out, &n);
        dprintf(1, "result %d\n", rc);
        _exit(0);
    }
    std::string seen;
    char buf[256];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<size_t>(n));
        // A prompt would wait for an answer: give one so the child ends and
        // the test fails on what it saw.
        if (seen.find("pass phrase") != std::string::npos && write(master, "\n", 1) != 1)
            break;
    }
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(seen.find("pass phrase"), std::string::npos) << seen;
    EXPECT_NE(seen.find("result -70108"), std::string::npos) << seen;
}

} // namespace
} // namespace fenc_key_test
