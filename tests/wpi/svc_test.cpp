// Lists looked up by service name: service elements and their marks, the
// server start counter, keyword tables, result-set cache settings, the TLS
// user list, and the refresh of the service-name list while threads read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/svr_choice.h"
#include "wpi/core/rs_cache.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wv/comm.h"
#include "wv/wpi.h"

namespace svc_test
{
namespace
{

using wpitest::Started;
using wpitest::SvcDir;

struct Addrs {
    std::vector<svc_addr> a;
    std::vector<uint8_t> m;
    con_svc list{};
    explicit Addrs(int n)
    {
        a.resize(static_cast<size_t>(n));
        m.assign(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i) {
            memset(&a[static_cast<size_t>(i)], 0, sizeof(svc_addr));
            snprintf(a[static_cast<size_t>(i)].host, WPI_SVC_HOST_SIZE, "host%d", i);
            a[static_cast<size_t>(i)].port = static_cast<uint16_t>(5236 + i);
        }
        list = con_svc{n, a.data(), m.data()};
    }
};

uint8_t mark_of(const char *name, int i)
{
    wpi_mdl_svc_enter();
    wpi_svc_ele *e = wpi_mdl_find_svc_ele(name);
    uint8_t m = e != nullptr ? e->marks[i] : 0xEE;
    wpi_mdl_svc_exit();
    return m;
}

TEST(WpiSvc, ElementsInlineOrInOneBlock)
{
    SvcDir dir;
    Started s;
    Addrs two(2);
    Addrs three(3);
    wpi_mdl_add_svc_ele("two", &two.list);
    wpi_mdl_add_svc_ele("three", &three.list);
    wpi_mdl_svc_enter();
    wpi_svc_ele *e2 = wpi_mdl_find_svc_ele("TWO");
    wpi_svc_ele *e3 = wpi_mdl_find_svc_ele("three");
    ASSERT_NE(e2, nullptr);
    ASSERT_NE(e3, nullptr);
    EXPECT_EQ(e2->addrs, e2->inline_addrs);
    EXPECT_EQ(e2->capacity, 2);
    EXPECT_NE(e3->addrs, e3->inline_addrs);
    EXPECT_EQ(e3->capacity, 3);
    // One block of 69 bytes per address: the entries, then the marks.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(e3->marks) - reinterpret_cast<uint8_t *>(e3->addrs),
              3 * 68);
    EXPECT_STREQ(e3->addrs[2].host, "host2");
    wpi_mdl_svc_exit();
}

TEST(WpiSvc, SameServiceFromTwoThreadsLeavesOne)
{
    SvcDir dir;
    Started s;
    Addrs three(3);
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t) {
        ts.emplace_back([&] { wpi_mdl_add_svc_ele("prod", &three.list); });
    }
    for (auto &t : ts) {
        t.join();
    }
    EXPECT_EQ(wpi_mdl_svc_ele_count(), 1);
}

TEST(WpiSvc, MarksFollowTheAddressNotTheIndex)
{
    SvcDir dir;
    Started s;
    Addrs three(3);
    wpi_mdl_add_svc_ele("prod", &three.list);
    svc_addr a1 = three.a[1];
    wpi_mdl_svc_set_stat("prod", 1, &a1, 1);
    EXPECT_EQ(mark_of("prod", 1), 1);
    svc_addr a2 = three.a[2];
    strcpy(a2.host, "HOST2");                // host equal ignoring case
    wpi_mdl_svc_set_stat("prod", 0, &a2, 2); // stale index
    EXPECT_EQ(mark_of("prod", 2), 2);
    EXPECT_EQ(mark_of("prod", 0), 0);
    svc_addr other = three.a[0];
    other.port = 1;
    wpi_mdl_svc_set_stat("prod", 0, &other, 3); // nowhere in the list
    EXPECT_EQ(mark_of("prod", 0), 0);
    wpi_mdl_svc_set_stat("none", 0, &a1, 3); // no such service: nothing
    wpi_mdl_reset_svc_ele_stat("PROD");
    EXPECT_EQ(mark_of("prod", 1), 0);
    EXPECT_EQ(mark_of("prod", 2), 0);
}

TEST(WpiSvc, FailedAllocationGivesUpSilently)
{
    SvcDir dir;
    Started s;
    Addrs three(3);
    for (int at = 0; at < 2; ++at) {
        allocfault::Scope fail(at);
        wpi_mdl_add_svc_ele("prod", &three.list);
    }
    EXPECT_EQ(wpi_mdl_svc_ele_count(), 0);
}

TEST(WpiSvc, StartCounterFromTheProcessIdThenSuccessive)
{
    SvcDir dir;
    Started s;
    uint32_t first = wpi_mdl_get_svc_ip_seed();
    EXPECT_LE(first, 1000000u);
    EXPECT_EQ(wpi_mdl_get_svc_ip_seed(), first + 1);
    EXPECT_EQ(wpi_mdl_get_svc_ip_seed(), first + 2);
}

TEST(WpiSvc, KeywordPieces)
{
    SvcDir dir;
    Started s;
    std::string forty(40, 'w');
    std::string text = "select, from ,, \t" + forty + "\r\n";
    wpi_mdl_set_key_words("svc", text.c_str(), 1);
    wpi_kw_table *t = wpi_mdl_find_key_words("SVC");
    ASSERT_NE(t, nullptr);
    int words = 0;
    for (uint32_t b = 0; b < t->n_buckets; ++b) {
        for (wpi_kw_node *n = t->buckets[b]; n != nullptr; n = n->next) {
            ++words;
            EXPECT_TRUE(strcmp(n->word, "SELECT") == 0 || strcmp(n->word, "FROM") == 0) << n->word;
        }
    }
    EXPECT_EQ(words, 2);
    EXPECT_EQ(wpi_key_word_find(t, "From", 4), 1);
    char buf[WPI_KW_MAX_LEN + 1];
    std::string w32(32, 'a');
    EXPECT_EQ(wpi_get_key_word(w32.data(), w32.data() + 32, buf), 32);
    EXPECT_EQ(wpi_get_key_word(forty.data(), forty.data() + 33, buf), 0);
}

TEST(WpiSvc, KeywordAndCacheEntriesByService)
{
    SvcDir dir;
    ASSERT_TRUE(dir.write("KEYWORDS = (glob)\n"
                          "ENABLE_RS_CACHE = (1)\n"
                          "a = (h1:1)\nb = (h2:2)\n"
                          "[a]\nKEYWORDS = (own)\nENABLE_RS_CACHE = (1)\nRS_CACHE_SIZE = (7)\n"
                          "[b]\nENABLE_RS_CACHE = (0)\n"));
    Started s;
    wpi_kw_table *ka = wpi_mdl_find_key_words("A");
    wpi_kw_table *kg = wpi_mdl_find_key_words("b");
    ASSERT_NE(ka, nullptr);
    ASSERT_NE(kg, nullptr);
    EXPECT_EQ(wpi_key_word_find(ka, "own", 3), 1);
    EXPECT_EQ(wpi_key_word_find(ka, "glob", 4), 0);
    EXPECT_EQ(wpi_key_word_find(kg, "glob", 4), 1); // no own entry: the global one
    EXPECT_EQ(wpi_mdl_find_key_words(nullptr), kg);

    wpi_rs_cache_info *ca = wpi_mdl_find_rs_cache("a");
    wpi_rs_cache_info *cg = wpi_mdl_find_rs_cache(nullptr);
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(cg, nullptr);
    EXPECT_EQ(ca->capacity, 7);
    EXPECT_EQ(ca->refresh_freq, 10);
    EXPECT_EQ(cg->capacity, 20);
    // "b" switched its cache off: it falls back to the global entry.
    EXPECT_EQ(wpi_mdl_find_rs_cache("b"), cg);
    // Kept (replace 0) or replaced (replace 1).
    wpi_mdl_set_enable_rs_cache("a", 1, 9, 1, 0);
    EXPECT_EQ(wpi_mdl_find_rs_cache("a")->capacity, 7);
    wpi_mdl_set_enable_rs_cache("a", 1, 9, 1, 1);
    EXPECT_EQ(wpi_mdl_find_rs_cache("a")->capacity, 9);
    wpi_mdl_set_enable_rs_cache("a", 0, 9, 1, 1);
    EXPECT_EQ(wpi_mdl_find_rs_cache("a"), cg);
}

TEST(WpiSvc, KeyMarks)
{
    SvcDir dir;
    Started s;
    const uint8_t *m = wpi_mdl_get_key_mark_array();
    struct {
        uint8_t c;
        uint8_t want;
    } cases[] = {{'0', 1},  {'9', 1}, {'A', 1}, {'z', 1}, {'_', 1},  {0x80, 1}, {0xFF, 1},
                 {'\'', 2}, {'"', 3}, {' ', 0}, {'-', 0}, {0x7F, 0}, {0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(m[c.c], c.want) << static_cast<int>(c.c);
    }
}

TEST(WpiSvc, SslConfigEntries)
{
    SvcDir dir;
    Started s;
    struct {
        const char *text;
        int count;
    } cases[] = {
        {"(USER=(u1),SSL_PATH=(/c/1),SSL_PWD=(p1)),(USER=(u2),SSL_PATH=(/c/2),SSL_PWD=()),"
         "(USER=(u3),SSL_PATH=(/c/3))",
         2},
        {"USER=( a ), SSL_PATH=(/d), SSL_PWD=(x)", 1},
        {"", 0},
        {"=(x)", 0},
        {"USER=(u1),SSL_PATH=(/c/1),OTHER=(z),SSL_PWD=(p)", 0},
        {"USER=(u1),SSL_PATH=(/c/1),SSL_PWD=(p", 0},
        {"USER=(),SSL_PATH=(/c/1),SSL_PWD=(p)", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        wpi_mdl_set_ssl(c.text);
        EXPECT_EQ(wpi_mdl_get_ssl_count(), c.count);
    }
    wpi_mdl_set_ssl(cases[0].text);
    const char *pwd = nullptr;
    const char *cdir = nullptr;
    ASSERT_EQ(wpi_mdl_get_ssl_user("U2", &pwd, &cdir), 1);
    EXPECT_STREQ(pwd, "");
    EXPECT_STREQ(cdir, "/c/2");
    EXPECT_EQ(wpi_mdl_get_ssl_user("u3", &pwd, &cdir), 0);
    wpi_mdl_set_ssl("USER=( a ), SSL_PATH=(/d), SSL_PWD=(x)");
    ASSERT_EQ(wpi_mdl_get_ssl_user("a", &pwd, &cdir), 1);
    EXPECT_STREQ(pwd, "x");
    std::string many;
    for (int i = 0; i < 70; ++i) {
        many += "(USER=(u" + std::to_string(i) + "),SSL_PATH=(/p),SSL_PWD=(w)),";
    }
    wpi_mdl_set_ssl(many.c_str());
    EXPECT_EQ(wpi_mdl_get_ssl_count(), WPI_SSL_MAX);
}

TEST(WpiSvc, RefreshSeesNewSectionsButKeepsSettings)
{
    SvcDir dir;
    ASSERT_TRUE(dir.write("CONNECT_TIMEOUT = (1000)\na = (h1:1)\n[a]\nKEYWORDS = (one)\n"));
    Started s;
    os_rwlock *lock = wpi_refresh_cfg_val();
    EXPECT_EQ(wpi_mdl_get_svc_name_lst()->count, 1u);
    wpi_rw_unlock_r(lock);

    ASSERT_TRUE(dir.write("CONNECT_TIMEOUT = (3000)\na = (h1:1)\nb = (h2:2)\n"
                          "[a]\nKEYWORDS = (changed)\n[b]\nKEYWORDS = (two)\n"));
    dir.touch_by(10); // the time moves whatever the clock's resolution
    lock = wpi_refresh_cfg_val();
    const conf_svc_list *l = wpi_mdl_get_svc_name_lst();
    ASSERT_EQ(l->count, 2u);
    EXPECT_STREQ(l->tail->name, "b");
    wpi_rw_unlock_r(lock);
    EXPECT_EQ(wpi_mdl_get_connect_timeout(), 1000);
    // New services get their tables; known ones keep theirs.
    EXPECT_EQ(wpi_key_word_find(wpi_mdl_find_key_words("b"), "two", 3), 1);
    EXPECT_EQ(wpi_key_word_find(wpi_mdl_find_key_words("a"), "one", 3), 1);
    EXPECT_EQ(wpi_key_word_find(wpi_mdl_find_key_words("a"), "changed", 7), 0);

    // A removed file leaves the list as it was.
    dir.remove();
    lock = wpi_refresh_cfg_val();
    EXPECT_EQ(wpi_mdl_get_svc_name_lst()->count, 2u);
    wpi_rw_unlock_r(lock);
}

TEST(WpiSvc, RefreshWhileThreadsWalkTheLists)
{
    SvcDir dir;
    ASSERT_TRUE(dir.write("KEYWORDS = (g)\ns0 = (h:1)\n[s0]\nKEYWORDS = (w0)\n"));
    Started s;
    std::atomic<bool> stop{false};
    std::atomic<int> seen_last{0};
    std::vector<std::thread> readers;
    constexpr int kRounds = 40;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Keyword and cache lists without a lock, the name list under
                // the read side of the configuration lock.
                for (int i = 0; i < kRounds; ++i) {
                    std::string name = "s" + std::to_string(i);
                    wpi_kw_table *t = wpi_mdl_find_key_words(name.c_str());
                    ASSERT_NE(t, nullptr);
                    std::string w = "w" + std::to_string(i);
                    if (wpi_key_word_find(t, w.c_str(), static_cast<int32_t>(w.size())) == 1 &&
                        i == kRounds - 1) {
                        seen_last = 1;
                    }
                    (void)wpi_mdl_find_rs_cache(name.c_str());
                }
                os_rwlock *lock = wpi_refresh_cfg_val();
                uint32_t n = 0;
                for (const conf_svc_node *p = wpi_mdl_get_svc_name_lst()->head; p != nullptr;
                     p = p->next) {
                    ++n;
                }
                EXPECT_EQ(n, wpi_mdl_get_svc_name_lst()->count);
                wpi_rw_unlock_r(lock);
            }
        });
    }
    std::string text = "KEYWORDS = (g)\n";
    std::string sections;
    for (int i = 0; i < kRounds; ++i) {
        text += "s" + std::to_string(i) + " = (h:1)\n";
        sections += "[s" + std::to_string(i) + "]\nKEYWORDS = (w" + std::to_string(i) +
                    ")\nENABLE_RS_CACHE = (1)\n";
        ASSERT_TRUE(dir.write(text + sections));
        dir.touch_by(i + 1);
        wpi_rw_unlock_r(wpi_refresh_cfg_val());
    }
    // The readers go on until one of them has seen the last service.
    while (seen_last.load() == 0) {
        std::this_thread::yield();
    }
    stop = true;
    for (auto &t : readers) {
        t.join();
    }
    EXPECT_EQ(wpi_mdl_get_svc_name_lst()->count, static_cast<uint32_t>(kRounds));
}

// A listener on [::1] that accepts one connection and closes it.
struct Listener6 {
    int fd = -1;
    uint16_t port = 0;
    Listener6()
    {
        fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_loopback;
        socklen_t len = sizeof sa;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), len) != 0 || listen(fd, 4) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
            return;
        port = ntohs(sa.sin6_port);
    }
    ~Listener6()
    {
        if (fd >= 0)
            close(fd);
    }
};

// The zone ids of the service-name file reach the transport: the global ones
// become the process-wide list at start-up, a section's become its
// service's list, and a login to that service connects with that list.
TEST(WpiSvc, ZoneIdsAreHandedToTheTransport)
{
    Listener6 lsn;
    ASSERT_NE(lsn.port, 0) << "no IPv6 loopback";
    SvcDir dir;
    const std::string addr = "[::1]:" + std::to_string(lsn.port);
    ASSERT_TRUE(dir.write("IPV6_ZID_FLAG=(0)\nIPV6_ZID=(lo,eth9)\nsix=(" + addr + ")\nplain=(" +
                          addr + ")\n[six]\nIPV6_ZID=(lo)\n"));
    Started s;
    comm_zid_adapt *global = comm_get_zid_adapt();
    ASSERT_NE(global, nullptr);
    ASSERT_EQ(global->count, 2);
    EXPECT_STREQ(global->zids[0], "lo");
    EXPECT_STREQ(global->zids[1], "eth9");
    comm_zid_adapt *six = wpi_mdl_find_zid_adapt("SIX");
    ASSERT_NE(six, nullptr);
    ASSERT_EQ(six->count, 1);
    EXPECT_STREQ(six->zids[0], "lo");
    EXPECT_EQ(wpi_mdl_find_zid_adapt("plain"), nullptr);

    dhenv env = nullptr;
    dhcon h = nullptr;
    ASSERT_EQ(wpi_alloc_env(&env), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_con(env, &h), WSQL_SUCCESS);
    auto *con = static_cast<wpi_con *>(h);
    ASSERT_EQ(wpi_svc_resolve_for_login(con, "six"), WPI_CODE_OK);
    EXPECT_EQ(con->zid_adapt, six);
    ASSERT_EQ(wpi_svc_resolve_for_login(con, "plain"), WPI_CODE_OK);
    EXPECT_EQ(con->zid_adapt, nullptr);
    // The login reaches the server over ::1 through the service's list (the
    // listener speaks no protocol, so the login itself fails).
    int32_t timeout = 2000;
    ASSERT_EQ(wpi_set_con_attr(h, 103, reinterpret_cast<void *>(static_cast<intptr_t>(timeout)), 0),
              WSQL_SUCCESS);
    std::atomic<int> accepted{0};
    std::thread accept_one([&] {
        pollfd p{lsn.fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return;
        int c = accept(lsn.fd, nullptr, nullptr);
        if (c >= 0) {
            accepted = 1;
            close(c);
        }
    });
    EXPECT_EQ(wpi_login(h, "six", "scott", "Tiger12345"), WSQL_ERROR);
    accept_one.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(con->logged_in, 0);
    EXPECT_EQ(con->zid_adapt, nullptr); // the logout mark drops it
    EXPECT_EQ(wpi_free_con(h), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_env(env), WSQL_SUCCESS);
}

// A connection of a new environment whose own service-name directory is
// `dir`; both are freed at the end of the scope.
struct OwnDirCon {
    dhenv env = nullptr;
    dhcon h = nullptr;
    wpi_con *con = nullptr;
    explicit OwnDirCon(const std::string &dir)
    {
        EXPECT_EQ(wpi_alloc_env(&env), WSQL_SUCCESS);
        EXPECT_EQ(wpi_alloc_con(env, &h), WSQL_SUCCESS);
        con = static_cast<wpi_con *>(h);
        EXPECT_EQ(wpi_set_con_attr(h, 12431, const_cast<char *>(dir.c_str()), WSQL_NTS),
                  WSQL_SUCCESS);
    }
    ~OwnDirCon()
    {
        EXPECT_EQ(wpi_free_con(h), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env), WSQL_SUCCESS);
    }
    OwnDirCon(const OwnDirCon &) = delete;
    OwnDirCon &operator=(const OwnDirCon &) = delete;
};

// A connection whose own service-name directory is set (attribute 12431)
// takes a service from the file there first: its addresses, its section's
// settings, zone ids, keywords and result-set cache (the connection's own,
// never the global file's of the same name); a name the file does not
// define is looked up in the global file; the logout mark lets go of what
// the own file gave.
TEST(WpiSvc, OwnServiceDirectoryComesFirst)
{
    SvcDir dir;
    ASSERT_TRUE(dir.write("KEYWORDS = (glob)\nENABLE_RS_CACHE = (1)\n"
                          "mine=(127.0.0.9:7000)\nother=(127.0.0.9:7001)\n"
                          "[mine]\nKEYWORDS = (theirs)\nENABLE_RS_CACHE = (1)\n"
                          "RS_CACHE_SIZE = (5)\n"
                          "[other]\nKEYWORDS = (other)\n"));
    wvtest::TempDir own;
    ASSERT_TRUE(wvtest::write_file(own.file("wv_svc.conf"),
                                   "MINE=(127.0.0.1:5999,127.0.0.2)\n[MINE]\nLOGIN_MODE=(2)\n"
                                   "RECONNECTERRORS=(-6001)\nIPV6_ZID_FLAG=(0)\nIPV6_ZID=(lo)\n"
                                   "KEYWORDS=(level, mine)\nENABLE_RS_CACHE=(1)\n"
                                   "RS_CACHE_SIZE=(7)\nRS_REFRESH_FREQ=(3)\n"
                                   "OTHER=(127.0.0.1:6000)\n"));
    Started s;
    OwnDirCon c(own.path() + "/");
    wpi_con *con = c.con;
    dhcon h = c.h;
    ASSERT_EQ(wpi_svc_resolve_for_login(con, "mine"), WPI_CODE_OK);
    ASSERT_EQ(con->svc.count, 2u);
    EXPECT_STREQ(con->svc.addrs[0].host, "127.0.0.1");
    EXPECT_EQ(con->svc.addrs[0].port, 5999);
    EXPECT_EQ(con->svc.addrs[1].port, WPI_DEFAULT_PORT);
    EXPECT_EQ(con->login_mode, 2);
    ASSERT_EQ(con->n_reconnect_errors, 1);
    EXPECT_EQ(con->reconnect_errors[0], -6001);
    ASSERT_NE(con->zid_adapt, nullptr);
    ASSERT_EQ(con->zid_adapt->count, 1);
    EXPECT_STREQ(con->zid_adapt->zids[0], "lo");
    const wpi_kw_table *kw = wpi_mdl_get_enable_keyword_replace(con);
    ASSERT_NE(kw, nullptr);
    EXPECT_EQ(kw, con->own_kw);
    EXPECT_EQ(wpi_key_word_find(kw, "LEVEL", 5), 1);
    EXPECT_EQ(wpi_key_word_find(kw, "mine", 4), 1);
    EXPECT_EQ(wpi_key_word_find(kw, "theirs", 6), 0);
    EXPECT_EQ(wpi_key_word_find(kw, "glob", 4), 0);
    wpi_rs_cache_info *rs = wpi_mdl_get_enable_rs_cache(con);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs, con->own_rs);
    EXPECT_EQ(rs->capacity, 7);
    EXPECT_EQ(rs->refresh_freq, 3);
    EXPECT_NE(rs, wpi_mdl_find_rs_cache("mine"));
    // A section of the own file without keywords or cache takes only the
    // process-wide ones, never the global file's entries of its name.
    ASSERT_EQ(wpi_svc_resolve_for_login(con, "other"), WPI_CODE_OK);
    EXPECT_NE(con->own_svc_node, nullptr);
    EXPECT_EQ(con->own_kw, nullptr);
    EXPECT_EQ(con->own_rs, nullptr);
    EXPECT_EQ(wpi_mdl_get_enable_keyword_replace(con), wpi_mdl_find_key_words(nullptr));
    EXPECT_EQ(wpi_mdl_get_enable_rs_cache(con), wpi_mdl_find_rs_cache(nullptr));
    // Not in the own file: the global one, with its entries by name.
    wvtest::TempDir empty;
    ASSERT_EQ(wpi_set_con_attr(h, 12431, const_cast<char *>(empty.path().c_str()), WSQL_NTS),
              WSQL_SUCCESS);
    ASSERT_EQ(wpi_svc_resolve_for_login(con, "other"), WPI_CODE_OK);
    ASSERT_EQ(con->svc.count, 1u);
    EXPECT_EQ(con->svc.addrs[0].port, 7001);
    EXPECT_EQ(con->own_svc_node, nullptr);
    EXPECT_EQ(con->zid_adapt, nullptr);
    EXPECT_EQ(wpi_mdl_get_enable_keyword_replace(con), wpi_mdl_find_key_words("other"));
    EXPECT_EQ(wpi_key_word_find(wpi_mdl_get_enable_keyword_replace(con), "other", 5), 1);
    ASSERT_EQ(wpi_set_con_attr(h, 12431, const_cast<char *>(own.path().c_str()), WSQL_NTS),
              WSQL_SUCCESS);
    ASSERT_EQ(wpi_svc_resolve_for_login(con, "mine"), WPI_CODE_OK);
    EXPECT_NE(con->own_svc_node, nullptr);
    EXPECT_NE(con->own_kw, nullptr);
    EXPECT_NE(con->own_rs, nullptr);
    wpi_set_con_logout(con);
    EXPECT_EQ(con->own_svc_node, nullptr);
    EXPECT_EQ(con->own_zid, nullptr);
    EXPECT_EQ(con->own_kw, nullptr);
    EXPECT_EQ(con->own_rs, nullptr);
}

// Memory that runs out while the own service's records are made ends the
// resolution with -70017 and leaves nothing of them behind.
TEST(WpiSvc, OwnServiceRecordsWithoutMemory)
{
    SvcDir dir;
    wvtest::TempDir own;
    ASSERT_TRUE(wvtest::write_file(own.file("wv_svc.conf"),
                                   "MINE=(127.0.0.1:5999)\n[MINE]\nKEYWORDS=(level)\n"
                                   "ENABLE_RS_CACHE=(1)\n"));
    Started s;
    OwnDirCon c(own.path());
    wpi_con *con = c.con;
    // The module's allocations of the resolution: the keyword table (0),
    // its word (1, a word without room is only left out), the cache record
    // and its two tables (2 to 4).
    for (int at : {0, 2, 3, 4}) {
        SCOPED_TRACE(at);
        allocfault::fail_from("wpi_svc.cpp", at);
        EXPECT_EQ(wpi_svc_resolve_for_login(con, "mine"), WPI_ERR_OUT_OF_MEMORY);
        allocfault::disarm();
        EXPECT_EQ(con->own_svc_node, nullptr);
        EXPECT_EQ(con->own_kw, nullptr);
        EXPECT_EQ(con->own_rs, nullptr);
    }
    ASSERT_EQ(wpi_svc_resolve_for_login(con, "mine"), WPI_CODE_OK);
    EXPECT_NE(con->own_kw, nullptr);
    EXPECT_NE(con->own_rs, nullptr);
    wpi_set_con_logout(con);
}

} // namespace
} // namespace svc_test
