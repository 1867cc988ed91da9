// Environment and connection handles: refusals and their records, release
// order, out of memory, the diagnostic readers on both kinds, the connection
// forms of the text routines, and connections of one environment made and
// freed by several threads.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "start_util.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/wire/conn_int.h"
#include "wv/wpi.h"
#include "wv/wpi_dblink.h"
#include "wv/wpi_fldr.h"
#include "wv/wpi_fldr_info.h"

namespace handle_test
{
namespace
{

using wpitest::Started;
using wpitest::SvcDir;

// The codes of a handle's records, in order.
std::vector<int32_t> codes(int16_t kind, void *h)
{
    std::vector<int32_t> out;
    for (int16_t i = 1;; ++i) {
        int32_t code = 0;
        if (wpi_get_diag_rec(kind, h, i, &code, nullptr, 0, nullptr) != WSQL_SUCCESS) {
            return out;
        }
        out.push_back(code);
    }
}

std::string text_of(int16_t kind, void *h, int16_t rec)
{
    char buf[512] = "";
    int16_t len = 0;
    wpi_get_diag_rec(kind, h, rec, nullptr, reinterpret_cast<uint8_t *>(buf), sizeof buf, &len);
    return buf;
}

class WpiHandle : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\n"));
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &con_), WSQL_SUCCESS);
    }
    void TearDown() override
    {
        if (con_ != nullptr) {
            static_cast<wpi_con *>(con_)->logged_in = 0;
            EXPECT_EQ(wpi_free_con(con_), WSQL_SUCCESS);
        }
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
    }

    SvcDir dir_;
    dhenv env_ = nullptr;
    dhcon con_ = nullptr;
};

TEST_F(WpiHandle, RefusedHandlesLeaveTheirRecordsAlone)
{
    // A record on each handle first: these must survive every refusal.
    ASSERT_EQ(wpi_alloc_con(env_, nullptr), WSQL_ERROR);
    static_cast<wpi_con *>(con_)->logged_in = 1; // the logged-in seam
    ASSERT_EQ(wpi_free_con(con_), WSQL_ERROR);
    static_cast<wpi_con *>(con_)->logged_in = 0;
    dhcon out = reinterpret_cast<dhcon>(0x1);

    struct {
        const char *what;
        std::function<int16_t()> call;
    } cases[] = {
        {"free_env(null)", [] { return wpi_free_env(nullptr); }},
        {"free_env(con)", [&] { return wpi_free_env(con_); }},
        {"alloc_con(null)", [&] { return wpi_alloc_con(nullptr, &out); }},
        {"alloc_con(con)", [&] { return wpi_alloc_con(con_, &out); }},
        {"free_con(null)", [] { return wpi_free_con(nullptr); }},
        {"free_con(env)", [&] { return wpi_free_con(env_); }},
        {"get_diag_rec(env as con)",
         [&] { return wpi_get_diag_rec(WSQL_HANDLE_DBC, env_, 1, nullptr, nullptr, 0, nullptr); }},
        {"get_diag_field(con as env)",
         [&] {
             return wpi_get_diag_field(WSQL_HANDLE_ENV, con_, 0, WSQL_DIAG_NUMBER, nullptr, 0,
                                       nullptr);
         }},
        {"get_diag_rec(stmt kind)",
         [&] { return wpi_get_diag_rec(WSQL_HANDLE_STMT, con_, 1, nullptr, nullptr, 0, nullptr); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), WSQL_INVALID_HANDLE);
        EXPECT_EQ(codes(WSQL_HANDLE_ENV, env_), std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});
        EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{WPI_ERR_CONNECTION_IN_USE});
    }
    EXPECT_EQ(out, reinterpret_cast<dhcon>(0x1)); // a refused call writes no output
}

TEST_F(WpiHandle, RefusalsRecordTheirCodeInTheHandlesLanguage)
{
    EXPECT_EQ(wpi_alloc_con(env_, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_ENV, env_), std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});
    EXPECT_EQ(text_of(WSQL_HANDLE_ENV, env_, 1), "Invalid parameter value");

    EXPECT_EQ(wpi_free_env(env_), WSQL_ERROR); // a connection remains
    EXPECT_EQ(codes(WSQL_HANDLE_ENV, env_), std::vector<int32_t>{WPI_ERR_FUNCTION_SEQUENCE});

    static_cast<wpi_con *>(con_)->logged_in = 1;
    EXPECT_EQ(wpi_free_con(con_), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{WPI_ERR_CONNECTION_IN_USE});
    EXPECT_EQ(text_of(WSQL_HANDLE_DBC, con_, 1), "Connection in use");
    // Still usable: the next call on it clears its records.
    static_cast<wpi_con *>(con_)->logged_in = 0;
    EXPECT_EQ(wpi_free_con(con_), WSQL_SUCCESS);
    con_ = nullptr;
    // A successful call leaves no record behind on the environment either.
    dhcon c2 = nullptr;
    EXPECT_EQ(wpi_alloc_con(env_, &c2), WSQL_SUCCESS);
    EXPECT_TRUE(codes(WSQL_HANDLE_ENV, env_).empty());
    EXPECT_EQ(wpi_free_con(c2), WSQL_SUCCESS);
}

TEST_F(WpiHandle, OutOfMemoryFreesWhatWasMade)
{
    for (int at = 0; at < 2; ++at) {
        SCOPED_TRACE(at); // 0 the connection record, 1 its server block
        dhcon c = reinterpret_cast<dhcon>(0x1);
        {
            allocfault::Scope fail(at);
            EXPECT_EQ(wpi_alloc_con(env_, &c), WSQL_ERROR);
        }
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(codes(WSQL_HANDLE_ENV, env_), std::vector<int32_t>{WPI_ERR_OUT_OF_MEMORY});
        EXPECT_EQ(static_cast<wpi_env *>(env_)->cons.count, 1);
    }
    dhenv e = reinterpret_cast<dhenv>(0x1);
    {
        allocfault::Scope fail(0);
        EXPECT_EQ(wpi_alloc_env(&e), WSQL_ERROR);
    }
    EXPECT_EQ(e, reinterpret_cast<dhenv>(0x1));
    EXPECT_EQ(wpi_alloc_env(nullptr), WSQL_ERROR);
}

TEST_F(WpiHandle, DiagnosticFieldsOfEnvironmentAndConnection)
{
    int32_t n = -1;
    EXPECT_EQ(wpi_get_diag_field(WSQL_HANDLE_ENV, env_, 0, WSQL_DIAG_NUMBER, &n, 0, nullptr),
              WSQL_SUCCESS);
    EXPECT_EQ(n, 0);
    // Fields of statements and of connections answer -1 elsewhere.
    char text[256];
    int64_t len = 0;
    EXPECT_EQ(wpi_get_diag_field(WSQL_HANDLE_ENV, env_, 0, WSQL_DIAG_SERVER_STAT, text, sizeof text,
                                 &len),
              WSQL_ERROR);
    int64_t rows = 0;
    EXPECT_EQ(wpi_get_diag_field(WSQL_HANDLE_DBC, con_, 0, WSQL_DIAG_ROW_COUNT, &rows, 0, nullptr),
              WSQL_ERROR);

    // A connection's server status reads its record: unknown before login,
    // then the server it reached, in its language.
    EXPECT_EQ(wpi_get_diag_field(WSQL_HANDLE_DBC, con_, 0, WSQL_DIAG_SERVER_STAT, text, sizeof text,
                                 &len),
              WSQL_SUCCESS);
    EXPECT_STREQ(text, "Unknown stat");
    auto *c = static_cast<wpi_con *>(con_);
    strcpy(c->svr->key.server, "db.example");
    c->svr_mode = 1;
    c->svr_state = 4;
    EXPECT_EQ(wpi_get_diag_field(WSQL_HANDLE_DBC, con_, 0, WSQL_DIAG_SERVER_STAT, text, sizeof text,
                                 &len),
              WSQL_SUCCESS);
    EXPECT_STREQ(text, "Server[db.example:5236]:mode is primary, state is open");
    EXPECT_EQ(len, static_cast<int64_t>(strlen(text)));
}

TEST_F(WpiHandle, ConnectionRecordAtCreation)
{
    auto *c = static_cast<wpi_con *>(con_);
    EXPECT_EQ(c->language, 1);
    EXPECT_EQ(c->svr->port, nullptr);
    EXPECT_EQ(c->svr->key.port, WPI_DEFAULT_PORT);
    EXPECT_EQ(c->svr_selector, 0);
    EXPECT_EQ(c->diag.lock, &c->mutex); // records appended under its own mutex
    EXPECT_EQ(wpi_con_dtfmt_modified(c), 0);
    strcpy(c->dtfmt[0], "dd-mon-yy"); // case does not count
    EXPECT_EQ(wpi_con_dtfmt_modified(c), 0);
    strcpy(c->dtfmt[2], "HH24:MI:SS");
    EXPECT_EQ(wpi_con_dtfmt_modified(c), 1);
    auto *e = static_cast<wpi_env *>(env_);
    EXPECT_EQ(e->env_flag, 1);
    EXPECT_EQ(wpi_con_pool_is_empty(e), 1);
    EXPECT_EQ(wpi_con_pool_is_full(e), 0);
}

TEST_F(WpiHandle, ConnectionFormsOfTheTextRoutines)
{
    auto *c = static_cast<wpi_con *>(con_);
    char out[64];
    EXPECT_EQ(
        wpi_error_msg_build(c, "\xC4\xDA\xB4\xE6", "\xC4\xDA\xB4\xE6", "memory", out, sizeof out),
        0);
    EXPECT_STREQ(out, "memory"); // English from the file's LANGUAGE
    c->language = 0;
    c->local_code = 1; // UTF-8
    EXPECT_EQ(
        wpi_error_msg_build(c, "\xC4\xDA\xB4\xE6", "\xC4\xDA\xB4\xE6", "memory", out, sizeof out),
        0);
    EXPECT_STREQ(out, "\xE5\x86\x85\xE5\xAD\x98"); // the GB18030 text as UTF-8
    char word[] = "ABC\xC4\xDA";
    c->local_code = 10; // GB18030: the second byte of a character stays
    wpi_lower_case(c, word);
    EXPECT_STREQ(word, "abc\xC4\xDA");
}

TEST_F(WpiHandle, ThreadsMakeAndFreeConnectionsOfOneEnvironment)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([this] {
            for (int i = 0; i < kRounds; ++i) {
                dhcon c = nullptr;
                ASSERT_EQ(wpi_alloc_con(env_, &c), WSQL_SUCCESS);
                ASSERT_EQ(wpi_free_con(c), WSQL_SUCCESS);
            }
        });
    }
    for (auto &t : ts) {
        t.join();
    }
    auto *e = static_cast<wpi_env *>(env_);
    EXPECT_EQ(e->cons.count, 1);
    EXPECT_EQ(e->cons.first, con_);
    EXPECT_EQ(e->cons.last, con_);
}

// Connections are made and freed often: their exchange mutexes share pages
// rather than mapping one each, and a freed connection's slot serves the
// next. Each still works across a fork, and the host name is the system's.
TEST_F(WpiHandle, ExchangeMutexesShareTheirPages)
{
    constexpr uintptr_t kPage = 4096;
    std::vector<dhcon> cons(40);
    std::vector<uintptr_t> pages;
    for (dhcon &c : cons) {
        ASSERT_EQ(wpi_alloc_con(env_, &c), WSQL_SUCCESS);
        auto at = reinterpret_cast<uintptr_t>(static_cast<wpi_con *>(c)->exchange_mutex.mutex);
        if (std::find(pages.begin(), pages.end(), at & ~(kPage - 1)) == pages.end())
            pages.push_back(at & ~(kPage - 1));
    }
    EXPECT_LE(pages.size(), 2u);
    auto *last = static_cast<wpi_con *>(cons.back());
    EXPECT_EQ(last->switch_event.state, 0); // both events made reset
    EXPECT_EQ(last->sync_event.state, 0);
    pthread_mutex_t *slot = last->exchange_mutex.mutex;
    EXPECT_EQ(os_shared_mutex_try_enter(&last->exchange_mutex), 1);
    int st = 0;
    pid_t pid = fork();
    if (pid == 0)
        _exit(os_shared_mutex_try_enter(&last->exchange_mutex) == 0 ? 0 : 1);
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the child sees the parent hold it";
    os_shared_mutex_exit(&last->exchange_mutex);
    ASSERT_EQ(wpi_free_con(cons.back()), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_con(env_, &cons.back()), WSQL_SUCCESS);
    EXPECT_EQ(static_cast<wpi_con *>(cons.back())->exchange_mutex.mutex, slot);
    char host[HOST_NAME_MAX + 1] = "";
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    EXPECT_STREQ(static_cast<wpi_con *>(cons.back())->host_name, host);
    for (dhcon c : cons)
        EXPECT_EQ(wpi_free_con(c), WSQL_SUCCESS);
}

// The host name is asked of the system once; each copy is as the system's
// own call gives it, a buffer too short for it included.
TEST(WpiHostName, CopiesAsTheSystemGivesThem)
{
    char host[HOST_NAME_MAX + 1] = "";
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    const size_t n = strlen(host);
    for (size_t size : {size_t{1}, n, n + 1, size_t{127}}) {
        std::vector<char> want(size + 1, 'x'), got(size + 1, 'x');
        memset(want.data(), 0, size + 1);
        if (gethostname(want.data(), size) != 0)
            want[0] = '\0';
        want[size] = '\0';
        EXPECT_EQ(wpi_get_host_name(got.data(), size), 1);
        EXPECT_EQ(0, memcmp(want.data(), got.data(), size + 1)) << "size " << size;
    }
}

TEST(WpiHandleOrder, EnvironmentFreedOnlyAfterItsConnections)
{
    SvcDir dir;
    dhenv env = nullptr;
    ASSERT_EQ(wpi_alloc_env(&env), WSQL_SUCCESS);
    dhcon a = nullptr;
    dhcon b = nullptr;
    ASSERT_EQ(wpi_alloc_con(env, &a), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_con(env, &b), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_env(env), WSQL_ERROR);
    EXPECT_EQ(wpi_free_con(a), WSQL_SUCCESS); // the first of the list
    EXPECT_EQ(wpi_free_env(env), WSQL_ERROR);
    EXPECT_EQ(wpi_free_con(b), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_env(env), WSQL_SUCCESS);
    wpitest::shut_down_fully();
}

} // namespace
// The loader and link calls zero their outputs before the handle is
// checked: a caller reading them after a bad handle finds 0, not what the
// variable held before.
TEST(OutputsFirst, ZeroedOnBadHandle)
{
    struct Case {
        const char *call;
        std::function<int32_t(uint32_t *)> run;
    };
    int32_t flag = 5;
    uint8_t buf[8];
    const std::vector<Case> cases = {
        {"wpi_fldr_clear",
         [&](uint32_t *o) { return wpi_fldr_clear(nullptr, 0, &flag, buf, sizeof buf, o); }},
        {"wpi_fldr_interval",
         [&](uint32_t *o) {
             return wpi_fldr_interval(nullptr, 1, 1, 0, nullptr, 0, buf, sizeof buf, o);
         }},
        {"wpi_fldr_get_index_info",
         [&](uint32_t *o) {
             int32_t r = 9;
             return wpi_fldr_get_index_info(nullptr, "S", "T", 0, 0, 0, &r, buf, sizeof buf, o);
         }},
        {"wpi_fldr_get_col_info",
         [&](uint32_t *o) {
             int16_t n = 9;
             int32_t p = 9;
             return wpi_fldr_get_col_info(nullptr, "S", "T", buf, sizeof buf, o, &n, &p);
         }},
        {"wpi_fldr_col_fun_info",
         [&](uint32_t *o) { return wpi_fldr_col_fun_info(nullptr, buf, buf, sizeof buf, o); }},
        {"wpi_fldr_get_mpp_info",
         [&](uint32_t *o) {
             return wpi_fldr_get_mpp_info(nullptr, 0, "S", "T", 0, 0, buf, sizeof buf, o);
         }},
        {"wpi_fldr_get_bdta",
         [&](uint32_t *o) {
             uint8_t *p = nullptr;
             uint32_t cap = 0;
             return wpi_fldr_get_bdta(nullptr, &p, &cap, o);
         }},
        {"wpi_link_get_tv",
         [&](uint32_t *o) { return wpi_link_get_tv(nullptr, "O", "N", 0, buf, sizeof buf, o); }},
        {"wpi_link_get_proc",
         [&](uint32_t *o) {
             return wpi_link_get_proc(nullptr, "A", "B", "C", 1, 0, buf, sizeof buf, o);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        uint32_t outlen = 77;
        EXPECT_EQ(c.run(&outlen), WSQL_INVALID_HANDLE);
        EXPECT_EQ(outlen, 0u);
    }
    EXPECT_EQ(flag, 0) << "the clear's flag too";
}

} // namespace handle_test
