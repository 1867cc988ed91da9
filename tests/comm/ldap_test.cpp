// LDAP bind over TLS against a slapd of our own (mdb, TLS from the test CA,
// unauthenticated binds allowed, a name with an empty password included, so
// that the refusal of an empty password is the library's): right, wrong and
// empty passwords, a server certificate from a CA the client does not trust,
// no server at all.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "wv_auth_certs.h"
#include "wv_auth_services.h"
#include "wv/comm_auth.h"
#include "wv_test.h"

namespace
{

const char *const kSlapd = "/usr/sbin/slapd";
const char *const kAdmin = "cn=admin,dc=wv,dc=test";
const char *const kPassword = "Secret#2026";

class Ldap : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (access(kSlapd, X_OK) != 0)
            GTEST_SKIP() << "no slapd";
        ASSERT_TRUE(authtest::write_test_pki(dir_.path()));
        ASSERT_EQ(mkdir(dir_.file("db").c_str(), 0700), 0);
        const std::string conf = "include /etc/ldap/schema/core.schema\n"
                                 "modulepath /usr/lib/ldap\n"
                                 "moduleload back_mdb\n"
                                 "pidfile " +
                                 dir_.file("slapd.pid") +
                                 "\n"
                                 "allow bind_anon_cred bind_anon_dn\n"
                                 "TLSCACertificateFile " +
                                 dir_.file("ca.pem") +
                                 "\n"
                                 "TLSCertificateFile " +
                                 dir_.file("server.pem") +
                                 "\n"
                                 "TLSCertificateKeyFile " +
                                 dir_.file("server.key") +
                                 "\n"
                                 "database mdb\n"
                                 "maxsize 10485760\n"
                                 "suffix \"dc=wv,dc=test\"\n"
                                 "rootdn \"" +
                                 std::string(kAdmin) +
                                 "\"\n"
                                 "rootpw " +
                                 kPassword +
                                 "\n"
                                 "directory " +
                                 dir_.file("db") + "\n";
        ASSERT_TRUE(wvtest::write_file(dir_.file("slapd.conf"), conf));
        ASSERT_TRUE(wvtest::write_file(dir_.file("ldap.conf"), ""));
        port_ = authtest::free_port();
        const std::string url = "ldap://127.0.0.1:" + std::to_string(port_) + "/";
        ASSERT_TRUE(slapd_.start({kSlapd, "-d", "0", "-f", dir_.file("slapd.conf"), "-h", url}));
        ASSERT_TRUE(slapd_.wait_listening(port_)) << "slapd did not start";
    }

    // init and bind in a child with the CA file trusted: the two results as
    // 0 (success), 1 (-2513) or 2 (anything else), init * 10 + bind.
    int run(const std::string &ca, const std::string &host, const char *name, const char *pwd)
    {
        return authtest::in_child([&] {
            setenv("HOME", dir_.path().c_str(), 1);
            setenv("LDAPCONF", dir_.file("ldap.conf").c_str(), 1);
            setenv("LDAPTLS_CACERT", ca.c_str(), 1);
            auto code = [](int32_t rc) { return rc == 0 ? 0 : rc == WV_LDAP_ERR ? 1 : 2; };
            const int init = code(vio_ldap_init(host.c_str()));
            const int bind = code(wv_ldap_auth_ssl(name, pwd));
            vio_ldap_destroy();
            return init * 10 + bind;
        });
    }

    wvtest::TempDir dir_;
    authtest::Daemon slapd_;
    int port_ = 0;
};

TEST_F(Ldap, BindOverVerifiedTls)
{
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    const std::string ca = dir_.file("ca.pem");
    struct Case {
        const char *what;
        std::string ca;
        std::string host;
        const char *name;
        const char *password;
        int result;
    };
    const Case cases[] = {
        {"right password", ca, host, kAdmin, kPassword, 0},
        {"wrong password", ca, host, kAdmin, "Secret#2025", 1},
        {"empty password", ca, host, kAdmin, "", 1},
        {"unknown name", ca, host, "cn=nobody,dc=wv,dc=test", kPassword, 1},
        {"untrusted CA", dir_.file("other-ca.pem"), host, kAdmin, kPassword, 11},
        {"no server", ca, "127.0.0.1:" + std::to_string(authtest::free_port()), kAdmin, kPassword,
         11},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.ca, c.host, c.name, c.password), c.result) << c.what;
    // The directory itself grants the empty password (an unauthenticated
    // bind): the refusal above is the library's own.
    if (access("/usr/bin/ldapwhoami", X_OK) == 0) {
        const std::string cmd = "HOME=" + dir_.path() + " LDAPCONF=" + dir_.file("ldap.conf") +
                                " LDAPTLS_CACERT=" + ca + " /usr/bin/ldapwhoami -x -ZZ -H ldap://" +
                                host + " -D " + kAdmin + " -w '' >/dev/null 2>&1";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
}

TEST(LdapSession, NothingHappensWithoutAHostOrASession)
{
    EXPECT_EQ(vio_ldap_init(""), 0);
    EXPECT_EQ(vio_ldap_init(nullptr), 0);
    EXPECT_EQ(wv_ldap_auth_ssl(kAdmin, kPassword), WV_LDAP_ERR);
    vio_ldap_destroy();
    EXPECT_EQ(wv_ldap_auth_ssl(kAdmin, kPassword), WV_LDAP_ERR);
}

} // namespace
