// Loading the TLS libraries by name and by a configured path, the client
// side's initialisation, the default certificate directory from the user
// name, and the entries that must do nothing without what they act on.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "wv/comm.h"
#include "wv/vio_tls.h"
#include "wv_test.h"

namespace
{

class TlsLib : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vio_ssl_client_destroy();
        vio_ssl_server_destroy();
        vio_close_ssl_lib();
    }
    void TearDown() override
    {
        vio_ssl_client_destroy();
        vio_ssl_server_destroy();
        vio_close_ssl_lib();
    }
};

// Where the system's loader finds libssl.so.3.
std::string system_libssl()
{
    void *h = dlopen("libssl.so.3", RTLD_NOW);
    if (h == nullptr)
        return "";
    link_map *m = nullptr;
    std::string path;
    if (dlinfo(h, RTLD_DI_LINKMAP, &m) == 0 && m != nullptr)
        path = m->l_name;
    dlclose(h);
    return path;
}

TEST_F(TlsLib, LoadByNameAndByConfiguredPath)
{
    struct Row {
        std::string path;
        int32_t loaded;
    } rows[] = {
        {"", 1},
        {"lib/libssl.so", 0},            // relative: refused
        {"./libssl.so", 0},              // relative: refused
        {"/nonexistent/libssl.so.3", 0}, // absolute, missing
        {system_libssl(), 1},            // absolute, the real one
    };
    ASSERT_FALSE(rows[4].path.empty());
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        vio_close_ssl_lib();
        EXPECT_EQ(vio_load_ssl_lib_low(r.path.c_str()), r.loaded);
        // Loaded once, any later call answers at once.
        if (r.loaded == 1) {
            EXPECT_EQ(vio_load_ssl_lib_low("relative/ignored"), 1);
        }
    }
}

TEST_F(TlsLib, ClientStartupNeedsTheClientSide)
{
    int32_t code = -1;
    EXPECT_EQ(vio_ssl_client_startup("scott", 0, &code, "/tmp", "", 0), nullptr);
    EXPECT_EQ(code, VIO_SSL_E_NOT_INIT);
    ASSERT_EQ(vio_ssl_client_init(nullptr), 1);
    EXPECT_EQ(vio_ssl_client_init(nullptr), 1);
    vio_ssl_client_destroy();
    code = -1;
    EXPECT_EQ(vio_ssl_client_startup("scott", 0, &code, "/tmp", "", 0), nullptr);
    EXPECT_EQ(code, VIO_SSL_E_NOT_INIT);
    // A relative library path leaves TLS unavailable.
    EXPECT_EQ(vio_ssl_client_init("libssl.so"), 0);
}

TEST_F(TlsLib, DefaultDirectoryFromTheUserName)
{
    wvtest::TempDir d;
    for (const char *sub : {"/client_ssl", "/client_ssl/alice", "/client_ssl/bob"}) {
        ASSERT_EQ(mkdir((d.path() + sub).c_str(), 0700), 0);
    }
    ASSERT_TRUE(wvtest::write_file(d.path() + "/client_ssl/alice/ca-cert.pem", "x"));
    ASSERT_TRUE(wvtest::write_file(d.path() + "/client_ssl/bob/ca-cert.pem", "x"));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(d.path().c_str()), 0);
    ASSERT_EQ(vio_ssl_client_init(nullptr), 1);
    // 2023: the CA was found in the directory (the certificate is not there);
    // 2022: no such directory.
    struct Row {
        const char *user;
        int32_t code;
    } rows[] = {
        // "///bob" keeps one slash: "./client_ssl//bob" is bob's directory.
        {"alice", 2023}, {"/alice", 2023}, {"//alice", 2023}, {"///bob", 2023},
        {"//", 2022},    {"/", 2022},      {"a", 2022},       {"", 2022},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.user);
        int32_t code = -1;
        EXPECT_EQ(vio_ssl_client_startup(r.user, 0, &code, "", "", 0), nullptr);
        EXPECT_EQ(code, r.code);
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(TlsLib, EntriesWithoutWhatTheyActOn)
{
    ASSERT_EQ(vio_ssl_client_init(nullptr), 1);
    comm_port p;
    comm_port_init(&p);
    EXPECT_EQ(vio_ssl_client_connect(nullptr, &p.vio, 200, 1), 0);
    EXPECT_EQ(p.vio.type, VIO_TYPE_TCPIP);
    for (int32_t kind : {0, 1, 2, 3, 4})
        EXPECT_EQ(vio_ssl_client_login_verify(&p.vio, kind), 0);
    // No server context: nothing to accept with.
    EXPECT_EQ(vio_ssl_server_accept(&p.vio, 200, 1), 0);
    EXPECT_EQ(vio_ssl_server_login_verify(&p.vio, 1), 0);
    wvtest::TempDir d;
    EXPECT_EQ(vio_ssl_server_init_dir(d.path().c_str(), 0, 0), -1);
    p.vio.type = VIO_TYPE_CLOSED;
    EXPECT_EQ(vio_ssl_close(&p.vio), 0);
    vio_ssl_free(&p.vio);
    vio_ssl_client_close(nullptr);
    EXPECT_EQ(vio_ssl_server_destroy(), 0);
    EXPECT_EQ(vio_ssl_server_destroy(), 0);
}

} // namespace
