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
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "start_util.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/handles.h"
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

// Runs body in n threads at once and waits for all of them.
template <class Body> void in_threads(int n, const Body &body)
{
    std::vector<std::thread> ts;
    for (int t = 0; t < n; ++t)
        ts.emplace_back(body);
    for (auto &t : ts)
        t.join();
}

// Connections of one environment are made and freed by several threads while
// another walks the environment's list (a transaction end over the
// environment touches every connection in it): a connection is released
// without its own mutex only once it is off the list, which the thread
// sanitizer tree checks.
TEST_F(WpiHandle, ThreadsMakeAndFreeConnectionsOfOneEnvironment)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> working{kThreads};
    std::atomic<int> walks{0};
    std::thread walker([&] {
        // Until every worker is done, and once more after.
        bool last = false;
        while (!last) {
            last = working.load() == 0;
            const int16_t r = wpi_end_tran(WSQL_HANDLE_ENV, env_, WSQL_COMMIT);
            EXPECT_TRUE(r == WSQL_ERROR || r == WSQL_SUCCESS) << r;
            walks.fetch_add(1);
        }
    });
    in_threads(kThreads, [&] {
        for (int i = 0; i < kRounds; ++i) {
            dhcon c = nullptr;
            EXPECT_EQ(wpi_alloc_con(env_, &c), WSQL_SUCCESS);
            if (c == nullptr)
                break;
            EXPECT_EQ(static_cast<wpi_con *>(c)->svr->key.port, WPI_DEFAULT_PORT);
            EXPECT_EQ(wpi_free_con(c), WSQL_SUCCESS);
        }
        working.fetch_sub(1);
    });
    walker.join();
    EXPECT_GT(walks.load(), 0);
    auto *e = static_cast<wpi_env *>(env_);
    EXPECT_EQ(e->cons.count, 1);
    EXPECT_EQ(e->cons.first, con_);
    EXPECT_EQ(e->cons.last, con_);
}

// Connections freed with children still attached go through the locked
// release of those children, from several threads at once.
TEST_F(WpiHandle, ThreadsFreeConnectionsThatStillHaveChildren)
{
    in_threads(4, [this] {
        for (int i = 0; i < 100; ++i) {
            dhcon c = nullptr;
            ASSERT_EQ(wpi_alloc_con(env_, &c), WSQL_SUCCESS);
            auto *rec = static_cast<wpi_con *>(c);
            rec->logged_in = 1; // the logged-in seam: children need a login
            dhdesc d = nullptr;
            ASSERT_EQ(wpi_alloc_desc(c, &d), WSQL_SUCCESS);
            msgbuf *b = wpi_alloc_con_msgbuf(rec);
            msgbuf *b2 = wpi_alloc_con_msgbuf(rec); // a heap buffer
            ASSERT_NE(b2, nullptr);
            wpi_release_con_msgbuf(rec, b2);
            wpi_release_con_msgbuf(rec, b);
            wpi_add_one_sync_tsk(rec, 1, 1, 0, "queued");
            rec->logged_in = 0;
            ASSERT_EQ(wpi_free_con(c), WSQL_SUCCESS); // leaks show in the sanitizer tree
        }
    });
    EXPECT_EQ(static_cast<wpi_env *>(env_)->cons.count, 1);
}

// The first byte at which two records differ, or -1.
ptrdiff_t first_difference(const void *a, const void *b, size_t n)
{
    const auto *x = static_cast<const uint8_t *>(a);
    const auto *y = static_cast<const uint8_t *>(b);
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
            return static_cast<ptrdiff_t>(i);
    return -1;
}

// Every byte of a new connection's login key is set, however dirty the memory
// it was given; so are the module's settings the connection copies.
TEST_F(WpiHandle, NewConnectionIsSetWhateverItsMemoryHeld)
{
    for (int byte : {0xA5, 0xFF}) {
        SCOPED_TRACE(byte);
        dhcon h = nullptr;
        allocfault::fill(byte);
        const int16_t r = wpi_alloc_con(env_, &h);
        allocfault::fill(-1);
        ASSERT_EQ(r, WSQL_SUCCESS);
        const auto *c = static_cast<const wpi_con *>(h);
        ASSERT_NE(c->svr, nullptr);
        EXPECT_EQ(c->svr->port, nullptr);
        wpi_key_info want;
        memset(&want, 0, sizeof want);
        want.port = WPI_DEFAULT_PORT;
        want.isolation = 1;
        want.pwd_life = 0xFFFF;
        want.svr_mode = -1;
        want.svr_state = -1;
        want.compress = wpi_mdl_get_compress_msg() != 0 ? 2 : 0;
        EXPECT_EQ(first_difference(&c->svr->key, &want, sizeof want), -1);

        EXPECT_EQ(c->inet_type, wpi_mdl_get_inet_type());
        EXPECT_EQ(c->time_zone, wpi_mdl_get_tz());
        EXPECT_EQ(c->login_timeout, wpi_mdl_get_connect_timeout());
        EXPECT_EQ(c->zid_adapt, nullptr);
        int32_t *codes = nullptr;
        int32_t n = -1;
        wpi_mdl_get_reconnect_errors(&codes, &n);
        EXPECT_EQ(c->reconnect_errors, codes);
        EXPECT_EQ(c->n_reconnect_errors, n);
        EXPECT_EQ(c->n_sync, 0);
        EXPECT_EQ(c->sync_first, nullptr);
        EXPECT_EQ(c->standby_svr, nullptr);
        EXPECT_FALSE(wpi_con_has_children(c));
        EXPECT_EQ(wpi_free_con(h), WSQL_SUCCESS);
    }
}

// What the release of a connection gives back, and what each server block's
// secrets and the new password held at that moment.
struct Released {
    std::vector<const void *> blocks; // server blocks to look at
    const void *con = nullptr;
    std::vector<const void *> freed;
    int dirty_blocks = 0;
    int clean_blocks = 0;
    int con_password_dirty = -1; // 0 or 1 once the record went
};

bool all_zero(const char *p, size_t n)
{
    return std::all_of(p, p + n, [](char ch) { return ch == 0; });
}

void note_free(void *p, void *arg)
{
    auto *r = static_cast<Released *>(arg);
    r->freed.push_back(p);
    if (std::find(r->blocks.begin(), r->blocks.end(), p) != r->blocks.end()) {
        const wpi_key_info &k = static_cast<const con_svr_info *>(p)->key;
        const bool clean =
            all_zero(k.password, sizeof k.password) && all_zero(k.answer, sizeof k.answer) &&
            all_zero(k.ssl_pwd, sizeof k.ssl_pwd) && all_zero(k.ukey_pin, sizeof k.ukey_pin);
        (clean ? r->clean_blocks : r->dirty_blocks)++;
    }
    if (p == r->con) {
        const auto *c = static_cast<const wpi_con *>(p);
        r->con_password_dirty = all_zero(c->new_password, sizeof c->new_password) ? 0 : 1;
    }
}

void fill_secrets(con_svr_info *b)
{
    strcpy(b->key.password, "pass-word");
    strcpy(b->key.answer, "the answer");
    memset(b->key.ssl_pwd, 'k', sizeof b->key.ssl_pwd - 1);
    memset(b->key.ukey_pin, 'p', sizeof b->key.ukey_pin - 1);
}

// The release wipes every server block's secrets and the new password before
// the memory goes back, and frees the queue, the heap buffers and the ports,
// whether the blocks have ports (the detect thread may hold those) or not.
TEST_F(WpiHandle, ReleaseWipesSecretsAndFreesWhatTheConnectionHeld)
{
    enum Setup { kPlain, kQueuedAndBuffers, kPrimaryPort, kStandbyBlock };
    for (Setup setup : {kPlain, kQueuedAndBuffers, kPrimaryPort, kStandbyBlock}) {
        SCOPED_TRACE(setup);
        dhcon h = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
        auto *c = static_cast<wpi_con *>(h);
        Released r;
        std::vector<const void *> must_go;
        if (setup == kQueuedAndBuffers) {
            wpi_add_one_sync_tsk(c, 1, 1, 0, "first");
            wpi_add_one_sync_tsk(c, 1, 0, 0, "second");
            must_go = {c->sync_first, c->sync_last};
            msgbuf *own = wpi_alloc_con_msgbuf(c);
            msgbuf *heap = wpi_alloc_con_msgbuf(c);
            ASSERT_NE(heap, nullptr);
            wpi_release_con_msgbuf(c, own);
            must_go.push_back(heap); // still handed out: freed all the same
        }
        if (setup == kPrimaryPort) {
            ASSERT_EQ(wpi_init_comm_port(c), 1);
            must_go = {c->svr->port};
        }
        if (setup == kStandbyBlock) {
            __atomic_store_n(&c->svr_selector, 1, __ATOMIC_RELEASE);
            ASSERT_EQ(wpi_init_comm_port(c), 1);
            ASSERT_NE(c->standby_svr, nullptr);
            fill_secrets(c->standby_svr);
            r.blocks.push_back(c->standby_svr);
            must_go = {c->standby_svr, c->standby_svr->port};
        }
        fill_secrets(c->svr);
        strcpy(c->new_password, "next-one");
        r.blocks.push_back(c->svr);
        must_go.push_back(c->svr);
        r.con = c;
        allocfault::on_free(note_free, &r);
        const int16_t rc = wpi_free_con(h);
        allocfault::on_free(nullptr, nullptr);
        EXPECT_EQ(rc, WSQL_SUCCESS);
        EXPECT_EQ(r.dirty_blocks, 0);
        EXPECT_EQ(r.clean_blocks, static_cast<int>(r.blocks.size()));
        EXPECT_EQ(r.con_password_dirty, 0);
        for (const void *p : must_go)
            EXPECT_NE(std::find(r.freed.begin(), r.freed.end(), p), r.freed.end()) << p;
    }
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
