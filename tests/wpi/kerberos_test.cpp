// Kerberos "///" logins against a KDC of our own (krb5kdc on a free loopback
// port, a realm made with kdb5_util and kadmin.local in a temporary
// directory) and the test peer as the accepting server. Client and server
// must name one service, "wvserver@localhost": each case runs in a child in
// a UTS namespace whose host name is localhost (root only, else skipped).
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/login.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/wire/xchg.h"
#include "wv/comm.h"
#include "wv/comm_auth.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv_auth_services.h"
#include "wv_peer.h"
#include "wv_test.h"

namespace kerberos_test
{
namespace
{

// The realm named in both configuration files, in every kdb5_util and kadmin.local call and in the
// KDC's command line.
const char *const kRealm = "WV.TEST";
// SetUp skips the whole fixture when any of these is not executable, so a host without the
// Kerberos server tools reports skips, not failures.
const char *const kTools[] = {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local",
                              "/usr/bin/kinit"};

// Runs the command through the shell with all output discarded; the return is system()'s status,
// so only 0 means the command ran and exited with 0.
int run(const std::string &cmd)
{
    return system((cmd + " >/dev/null 2>&1").c_str());
}

// A realm with the principals scott, alice and wvserver/localhost, keytabs
// for each, and its KDC.
class Kdc
{
  public:
    // Steps run in a fixed order: the configuration files, the database, the principals, their
    // keytabs, and only then the KDC. Each failure stops at once and leaves the name of the
    // failing step in why.
    bool start(std::string *why)
    {
        // One port serves the KDC over both UDP and TCP and is the one the client configuration
        // points at.
        port_ = authtest::free_port();
        const std::string d = dir_.path();
        const std::string p = std::to_string(port_);
        // The client side: DNS lookups and host name canonicalization are off, so "localhost"
        // stays as written and maps to the realm through domain_realm; udp_preference_limit = 1
        // sends any larger request over TCP.
        const std::string krb5 = "[libdefaults]\n default_realm = " + std::string(kRealm) +
                                 "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                                 " rdns = false\n dns_canonicalize_hostname = false\n"
                                 " udp_preference_limit = 1\n"
                                 "[realms]\n " +
                                 kRealm + " = {\n  kdc = 127.0.0.1:" + p +
                                 "\n }\n[domain_realm]\n localhost = " + kRealm + "\n";
        // The KDC's profile keeps the database, the stash, the ACL and the log inside the
        // temporary directory, so each fixture gets a realm of its own.
        const std::string kdc =
            "[kdcdefaults]\n kdc_ports = " + p + "\n kdc_tcp_ports = " + p + "\n[realms]\n " +
            kRealm + " = {\n  database_name = " + d + "/principal\n  key_stash_file = " + d +
            "/stash\n  acl_file = " + d + "/kadm5.acl\n  kdc_ports = " + p +
            "\n  kdc_tcp_ports = " + p + "\n }\n[logging]\n kdc = FILE:" + d + "/kdc.log\n";
        if (!wvtest::write_file(dir_.file("krb5.conf"), krb5) ||
            !wvtest::write_file(dir_.file("kdc.conf"), kdc) ||
            !wvtest::write_file(dir_.file("kadm5.acl"), ""))
            return fail(why, "config");
        // A prefix for shell command lines; its trailing space separates it from the program name
        // that follows.
        env_ = "KRB5_CONFIG=" + dir_.file("krb5.conf") +
               " KRB5_KDC_PROFILE=" + dir_.file("kdc.conf") + " ";
        // -s writes a stash file, which lets krb5kdc open the database later without asking for
        // the master password.
        if (run(env_ + "/usr/sbin/kdb5_util create -s -r " + kRealm + " -P Master#2026") != 0)
            return fail(why, "kdb5_util");
        // Random keys only: no principal has a password, so the keytabs below are the only way to
        // get tickets.
        for (const char *q : {"addprinc -randkey scott", "addprinc -randkey alice",
                              "addprinc -randkey wvserver/localhost"})
            if (run(env_ + "/usr/sbin/kadmin.local -r " + kRealm + " -q '" + q + "'") != 0)
                return fail(why, q);
        for (const char *who : {"scott", "alice", "wvserver/localhost"}) {
            std::string file = keytab(who);
            // Each keytab file is named by keytab(), e.g. "wvserver/localhost" goes to
            // wvserver_localhost.keytab.
            if (run(env_ + "/usr/sbin/kadmin.local -r " + kRealm + " -q 'ktadd -k " + file + " " +
                    who + "'") != 0)
                return fail(why, "ktadd");
        }
        // The daemon gets its configuration through its environment rather than through env_.
        // Waiting until the port listens means tickets can be requested as soon as start returns.
        if (!kdc_.start({"/usr/sbin/krb5kdc", "-n", "-r", kRealm},
                        {"KRB5_CONFIG=" + dir_.file("krb5.conf"),
                         "KRB5_KDC_PROFILE=" + dir_.file("kdc.conf")}) ||
            !kdc_.wait_listening(port_))
            return fail(why, "krb5kdc");
        return true;
    }
    // Maps a principal to its keytab path; a slash would make a subdirectory, so it becomes '_'.
    std::string keytab(std::string who) const
    {
        for (char &c : who)
            if (c == '/')
                c = '_';
        return dir_.file(who + ".keytab");
    }
    // A ticket for `who` in a cache of its own; the cache's name.
    std::string ticket(const std::string &who) const
    {
        // The cache sits next to the keytab: the 7 characters ".keytab" become ".cc", e.g.
        // scott.keytab gives scott.cc.
        std::string cc = keytab(who);
        cc.replace(cc.size() - 7, 7, ".cc");
        // kinit's status is not checked; when it fails, the cache stays absent and the later login
        // sees no token.
        run(env_ + "KRB5CCNAME=FILE:" + cc + " /usr/bin/kinit -k -t " + keytab(who) + " " + who);
        return "FILE:" + cc;
    }
    std::string file(const std::string &n) const { return dir_.file(n); }

  private:
    // Returns false so a caller can write return fail(why, ...).
    static bool fail(std::string *why, const std::string &what)
    {
        *why = what;
        return false;
    }
    // Members are destroyed in reverse order, so kdc_ goes before the directory that holds its
    // files.
    wvtest::TempDir dir_;
    authtest::Daemon kdc_;
    int port_ = 0;
    std::string env_;
};

std::string addr(const wvpeer::Peer &p)
{
    return "127.0.0.1:" + std::to_string(p.port());
}

// The code of the connection's first diagnostic record, or 0 when there is none or it cannot be
// read.
int32_t first_code(void *con)
{
    int32_t code = 0;
    char text[512];
    int16_t len = 0;
    if (wpi_get_diag_rec(WSQL_HANDLE_DBC, con, 1, &code, reinterpret_cast<uint8_t *>(text),
                         sizeof text, &len) != WSQL_SUCCESS)
        return 0;
    return code;
}

class Kerberos : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // unshare(CLONE_NEWUTS) in enter() needs root; without it each case would fail rather than
        // be skipped.
        if (geteuid() != 0)
            GTEST_SKIP() << "a UTS namespace needs root";
        for (const char *t : kTools)
            if (access(t, X_OK) != 0)
                GTEST_SKIP() << "no " << t;
        std::string why;
        // A new KDC and realm for every test, so tickets and logs never carry over between tests.
        ASSERT_TRUE(kdc_.start(&why)) << why;
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h_);
        // The cases below need the Kerberos service loaded; without it, each login would end as
        // kNoToken.
        ASSERT_EQ(wv_auth_available(), 1);
    }
    void TearDown() override
    {
        // h_ stays null when SetUp skipped or stopped before allocating, and then nothing is freed
        // or shut down.
        if (h_ != nullptr) {
            EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
            EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
            wpitest::shut_down_fully();
            cyt_sys_destroy(&ctx_);
        }
    }
    // The child's side: localhost as host name, the realm's settings, the
    // client's ticket cache and the server's key table.
    static bool enter(const Kdc &kdc, const std::string &cache)
    {
        // A UTS namespace gives this child its own host name, so sethostname leaves the machine's
        // name alone; 9 is the length of "localhost".
        if (unshare(CLONE_NEWUTS) != 0 || sethostname("localhost", 9) != 0)
            return false;
        // Set in the child only, so the parent's environment and other cases stay untouched.
        setenv("KRB5_CONFIG", kdc.file("krb5.conf").c_str(), 1);
        setenv("KRB5CCNAME", cache.c_str(), 1);
        // The peer, running in the same child, finds the service key here to accept the token.
        setenv("KRB5_KTNAME", kdc.keytab("wvserver/localhost").c_str(), 1);
        return true;
    }

    Kdc kdc_;
    wpitest::SvcDir dir_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    dhcon h_ = nullptr;
    wpi_con *con_ = nullptr;
};

// Exit codes of the login children.
enum : int {
    kLoggedIn = 0, // as the peer's accepted user
    kNoToken = 1,  // WPI_ERR_KERBEROS, and no login request reached the peer
    kRefused = 2,  // the peer refused the login (-2501)
    // Set-up failures and unexpected results get codes apart from the expected outcomes, so
    // EXPECT_EQ shows which way a case went.
    kBadSetup = 90,
    kOther = 91,
};

TEST_F(Kerberos, LoginAsTheTicketsPrincipal)
{
    struct Case {
        const char *what;
        std::string cache;
        const char *user;
        int result;
    };
    // The third case logs in with alice's ticket while naming scott: the accepted user follows the
    // ticket, not the name after the slashes.
    const Case cases[] = {
        {"ticket of scott", kdc_.ticket("scott"), "///", kLoggedIn},
        {"any name after the slashes", kdc_.ticket("scott"), "///whoever", kLoggedIn},
        {"ticket of alice", kdc_.ticket("alice"), "///scott", kLoggedIn},
        {"no ticket", "FILE:" + kdc_.file("cc_none"), "///", kNoToken},
    };
    for (const Case &c : cases) {
        // Only alice's cache has "alice" in its path; every other cache is scott's.
        const std::string expect_user =
            c.cache.find("alice") != std::string::npos ? "alice" : "scott";
        const int rc = authtest::in_child([&] {
            if (!enter(kdc_, c.cache))
                return int(kBadSetup);
            // The peer starts inside the child, so its service name also resolves against the host
            // name localhost.
            wvpeer::Peer peer;
            if (!peer.start({}))
                return int(kBadSetup);
            wvpeer::SessionScript s;
            s.kx = 0;
            s.kerberos = true;
            wvpeer::serve_sessions(peer, s);
            // The password is never checked on this path; the token alone proves who logs in.
            const int16_t r = wpi_login(h_, addr(peer).c_str(), c.user, "x");
            const auto log = wvpeer::session_log(peer);
            int out = kOther;
            // Success needs the peer's last session to be accepted under "///" plus the ticket's
            // principal, with the same principal as its Kerberos user.
            if (r == WSQL_SUCCESS && !log.empty() && log.back().accepted &&
                log.back().user == "///" + expect_user && log.back().kerberos_user == expect_user)
                out = kLoggedIn;
            else if (r == WSQL_ERROR && first_code(h_) == WPI_ERR_KERBEROS && log.size() == 1 &&
                     log[0].user.empty())
                out = kNoToken;
            // Log out only after a successful login, so the peer can be stopped cleanly.
            if (r == WSQL_SUCCESS)
                wpi_logout(h_);
            peer.stop();
            return out;
        });
        EXPECT_EQ(rc, c.result) << c.what;
    }
}

// The peer's side: a token proves only its own principal; a login that names
// another user with it is refused.
TEST_F(Kerberos, TokenOfOneUserDoesNotLogInAnother)
{
    // The ticket is fetched in the parent; the child only points KRB5CCNAME at it.
    const std::string cache = kdc_.ticket("scott");
    const int rc = authtest::in_child([&] {
        if (!enter(kdc_, cache))
            return int(kBadSetup);
        wvpeer::Peer peer;
        if (!peer.start({}))
            return int(kBadSetup);
        wvpeer::SessionScript s;
        s.kx = 0;
        s.kerberos = true;
        wvpeer::serve_sessions(peer, s);
        // The first claim names another user, the second names the ticket's own principal, so one
        // refusal and one acceptance are expected.
        for (const char *claim : {"///alice", "///scott"}) {
            // A token of its own for each login: a token is accepted once.
            auth_info *info = auth_gen_client_auth_info(AUTH_KIND_KERBEROS, "127.0.0.1");
            // Each token must come from a fresh client context with data to send.
            if (info == nullptr || info->ctx_set != 0 || info->token_len == 0)
                return int(kOther);
            // The startup and login are built by hand, so the login request can carry a user name
            // other than the ticket's.
            con_->inet_type = 0;
            if (wpi_init_comm_port(con_) != 1 ||
                comm_server_connect_port(nullptr, con_->svr->port, "127.0.0.1", peer.port()) != 1)
                return int(kBadSetup);
            msgbuf *buf = wpi_alloc_con_msgbuf(con_);
            wpi_req_startup(con_, buf, 0);
            buf->svr_sel = 0;
            if (wvpeer::exchange(con_->svr->port, buf) != 0 || wpi_resp_startup(con_, buf) != 0)
                return int(kBadSetup);
            // The claimed user goes into the connection's key with an empty password.
            strcpy(con_->svr->key.user, claim);
            strcpy(con_->svr->key.password, "");
            wpi_token t{info->token_len, info->token};
            wpi_req_login(con_, buf, &t, 0);
            buf->svr_sel = 0;
            // The reply is not checked here; the outcome is read from the peer's session log.
            wvpeer::exchange(con_->svr->port, buf);
            // Every per-login resource is released, so the next claim starts on a fresh port and
            // buffer.
            wpi_release_con_msgbuf(con_, buf);
            comm_server_disconnect_port(con_->svr->port);
            wpi_deinit_comm_port(con_, con_->svr);
            auth_info_free(info);
        }
        const auto log = wvpeer::session_log(peer);
        int out = kOther;
        // Four records for the two logins: the second must be the refused alice claim carrying
        // scott as its Kerberos user, the fourth the accepted scott login.
        if (log.size() == 4 && log[1].user == "///alice" && !log[1].accepted &&
            log[1].kerberos_user == "scott" && log[3].user == "///scott" && log[3].accepted)
            out = kRefused;
        peer.stop();
        return out;
    });
    EXPECT_EQ(rc, kRefused);
}

// The user part of the credential's principal, within the caller's maximum.
TEST_F(Kerberos, CredentialUserName)
{
    struct Case {
        const char *principal;
        uint32_t max_len;
        int32_t rc;
        const char *user;
    };
    // max_len 5 fits "scott" exactly and gives 1; 4 is one short and gives 0 with the name left
    // empty; a service principal yields only the part before the slash.
    const Case cases[] = {
        {"scott", 125, 1, "scott"},
        {"scott", 5, 1, "scott"},
        {"scott", 4, 0, ""},
        {"wvserver/localhost", 125, 1, "wvserver"},
    };
    for (const Case &c : cases) {
        const std::string cache = kdc_.ticket(c.principal);
        const int rc = authtest::in_child([&] {
            if (!enter(kdc_, cache))
                return int(kBadSetup);
            auth_info *info = auth_gen_client_auth_info(AUTH_KIND_KERBEROS, "127.0.0.1");
            // No client context at all counts as kNoToken, apart from a wrong name or code.
            if (info == nullptr)
                return int(kNoToken);
            // The buffer is larger than every max_len in the cases, so only max_len limits the
            // copy.
            char name[130] = "";
            const int32_t r = auth_get_cred_user_name(info, c.max_len, name);
            auth_info_free(info);
            return r == c.rc && strcmp(name, c.user) == 0 ? int(kLoggedIn) : int(kOther);
        });
        EXPECT_EQ(rc, kLoggedIn) << c.principal << " " << c.max_len;
    }
}

// Without the library the service is unavailable: no token, and a "///"
// login ends with WPI_ERR_KERBEROS before its login request.
TEST(KerberosNames, NoLibraryNoToken)
{
    // The starting state is saved so the test can put it back at the end.
    const int32_t was = wv_auth_available();
    wv_auth_destroy();
    // While refusal is on, loading the library fails, so wv_auth_init reports 0.
    wpitest::refuse_gssapi(true);
    EXPECT_EQ(wv_auth_init(), 0);
    wpitest::refuse_gssapi(false);
    EXPECT_EQ(wv_auth_available(), 0);
    EXPECT_EQ(auth_gen_client_auth_info(AUTH_KIND_KERBEROS, "localhost"), nullptr);
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_EQ(auth_gen_server_auth_info(AUTH_KIND_KERBEROS, sizeof junk, junk), nullptr);
    // A zeroed auth_info, which holds no credential, yields 0 and no name.
    auth_info *bare = static_cast<auth_info *>(calloc(1, sizeof(auth_info)));
    char name[8];
    EXPECT_EQ(auth_get_cred_user_name(bare, 7, name), 0);
    auth_info_free(bare);
    // With refusal lifted, init succeeds and the service is back for later tests.
    EXPECT_EQ(wv_auth_init(), 1);
    EXPECT_EQ(wv_auth_available(), 1);
    // Leaves the service unloaded again if it was unloaded when the test began.
    if (was == 0)
        wv_auth_destroy();
}

// Service names and the records without the service.
TEST(KerberosNames, ServiceNameAndUnavailableService)
{
    // Room beyond the maximum, so an over-long result could not write past the buffer.
    char out[AUTH_SERVICE_NAME_MAX + 16];
    EXPECT_EQ(auth_get_service_name("localhost", out), 1);
    EXPECT_STREQ(out, "wvserver@localhost");
    // An empty host name and one that does not resolve both give 0.
    EXPECT_EQ(auth_get_service_name("", out), 0);
    EXPECT_EQ(auth_get_service_name("no-such-host.invalid", out), 0);
    // One character over AUTH_SERVICE_NAME_MAX is refused.
    const std::string longest(AUTH_SERVICE_NAME_MAX + 1, 'a');
    EXPECT_EQ(auth_get_service_name(longest.c_str(), out), 0);
    // Only kind 2 is served.
    EXPECT_EQ(auth_gen_client_auth_info(1, "localhost"), nullptr);
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_EQ(auth_gen_server_auth_info(1, sizeof junk, junk), nullptr);
    // A null auth_info is accepted by both calls: free does nothing and the name lookup gives 0.
    auth_info_free(nullptr);
    char name[8];
    EXPECT_EQ(auth_get_cred_user_name(nullptr, 7, name), 0);
}

} // namespace
} // namespace kerberos_test
