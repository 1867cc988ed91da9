// Address texts, the local address list and the IPv6 zone ids.
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <thread>

#include "comm_test_util.h"
#include "os/os_internal.h"

using namespace commtest;

TEST(Addr, Validators)
{
    struct Case {
        const char *text;
        // v4 is the strict dotted form, which takes no leading zeros, blanks or extra parts. v4ex
        // also allows '*' in trailing octets but refuses a last octet of 255. v6 allows brackets,
        // a zone, a prefix length, a trailing '*' and an embedded IPv4 address that does not end
        // in 255.
        int v4, v4ex, v6;
    } cases[] = {
        {"1.2.3.4", 1, 1, 0},
        {"01.2.3.4", 0, 0, 0},
        {"256.1.1.1", 0, 0, 0},
        {"1.2.3", 0, 0, 0},
        {"255.255.255.255", 1, 0, 0},
        {"10.1.1.254", 1, 1, 0},
        {"10.1.1.255", 1, 0, 0},
        {"10.1.*.*", 0, 1, 0},
        {"10.*.1.*", 0, 0, 0},
        {"*.*.*.*", 0, 1, 0},
        {"1.2.3.4.5", 0, 0, 0},
        {"1.2.3.4 ", 0, 0, 0},
        {"1..3.4", 0, 0, 0},
        {"fe80::1%eth0", 0, 0, 1},
        {"[::1]", 0, 0, 1},
        {"[::1", 0, 0, 0},
        {"1::2::3", 0, 0, 0},
        {"1:2:3:4:5:6:7:8", 0, 0, 1},
        {"1:2:3:4:5:6:7", 0, 0, 0},
        {"1:2:3:4:5:6:7:8:9", 0, 0, 0},
        {"12345::1", 0, 0, 0},
        {"::", 0, 0, 1},
        {":::1", 0, 0, 0},
        {"::ffff:10.0.0.1", 0, 0, 1},
        {"::ffff:10.0.0.255", 0, 0, 0},
        {"1:2:3:4:5:6:1.2.3.4", 0, 0, 1},
        {"fe80::*", 0, 0, 1},
        {"*", 0, 0, 0},
        {"fe80::1/64", 0, 0, 1},
        {"1.2.3.4:", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ip_validate(c.text), c.v4) << c.text;
        EXPECT_EQ(ip_validate_ex(c.text), c.v4ex) << c.text;
        EXPECT_EQ(ipv6_validate(c.text), c.v6) << c.text;
    }
    char raw[64];
    // The zone is removed, and text that is not valid IPv6 gives 0. The link-local test ignores
    // case but needs more than the bare prefix.
    EXPECT_EQ(ipv6_get_raw_ip("fe80::1%eth0", raw), 1);
    EXPECT_STREQ(raw, "fe80::1");
    EXPECT_EQ(ipv6_get_raw_ip("1::2::3", raw), 0);
    EXPECT_EQ(wv_vio_is_ipv6_link_local("FE80::1"), 1);
    EXPECT_EQ(wv_vio_is_ipv6_link_local("fe80"), 0);
}

TEST(Addr, FormsOfIpv6)
{
    char out[128];
    int32_t len = 0;
    ASSERT_EQ(simple_format_ipv6_str("fe80::1", out, &len), 1);
    // Each "::" becomes explicit zero groups, and len is the text's length: "fe80" is 4 characters
    // and seven ":x" groups add 14, giving 18.
    EXPECT_STREQ(out, "fe80:0:0:0:0:0:0:1");
    EXPECT_EQ(len, 18);
    simple_format_ipv6_str("::1", out, &len);
    EXPECT_STREQ(out, "0:0:0:0:0:0:0:1");
    simple_format_ipv6_str("1::", out, &len);
    EXPECT_STREQ(out, "1:0:0:0:0:0:0:0");
    EXPECT_EQ(simple_format_ipv6_str("1:2:3:4:5:6:7:8:9", out, &len), 0);
    // Each pair of IPv4 octets becomes one four-digit hex group, so 192.168 gives c0a8 and 1.2
    // gives 0102. Wildcard octets collapse into one "*", and plain IPv6 text is returned
    // unchanged.
    ip46_to_ip6("::ffff:192.168.1.2", out);
    EXPECT_STREQ(out, "::ffff:c0a8:0102");
    ip46_to_ip6("::ffff:10.1.*.*", out);
    EXPECT_STREQ(out, "::ffff:0a01:*");
    ip46_to_ip6("fe80::1", out);
    EXPECT_STREQ(out, "fe80::1");
}

TEST(Addr, Inclusion)
{
    struct Case {
        const char *addr, *pattern;
        // A '*' in the pattern matches the rest of the address. An IPv4-mapped address matches its
        // IPv4 form both ways round. IPv6 text is compared after leading zeros, letter case and
        // zone are normalised away, and an invalid address never matches.
        int in;
    } cases[] = {
        {"192.168.3.4", "192.168.*", 1},
        {"192.168.3.4", "192.168.3.4", 1},
        {"192.168.3.4", "192.168.3.*", 1},
        {"192.168.3.4", "192.168.4.*", 0},
        {"192.168.3.4", "192.168.3.5", 0},
        {"192.168.3", "192.168.*", 0},
        {"::ffff:10.0.0.1", "10.0.0.1", 1},
        {"10.0.0.1", "::ffff:10.0.0.1", 1},
        {"fe80::1", "fe80:0:0:0:0:0:0:0001", 1},
        {"fe80::1", "FE80::*", 1},
        {"fe80::1", "fe81::*", 0},
        {"fe80::1", "fe80::2", 0},
        {"fe80::1", "fe80::1%eth0", 1},
        {"1::2::3", "1::*", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ip_is_included(c.addr, c.pattern), c.in) << c.addr << " in " << c.pattern;
}

TEST(Addr, BroadcastAndSplit)
{
    struct Case {
        const char *addr, *mask, *out;
    } cases[] = {
        {"192.168.1.77", "255.255.255.0", "192.168.1.255"},
        {"192.168.1.77", "255.255.254.0", "192.168.1.255"},
        {"192.168.1.77", "255.0.0.0", "192.255.255.255"},
        {"192.168.1.77", "0.0.0.0", "255.255.255.255"},
        {"192.168.1.77", "255.255.255.255", "192.168.1.77"},
    };
    for (const Case &c : cases) {
        char out[32];
        ASSERT_EQ(ipv4_get_broadcast_address(c.addr, c.mask, out), 1);
        EXPECT_STREQ(out, c.out) << c.mask;
    }
    char out[32];
    // An address of only three octets gives 0.
    EXPECT_EQ(ipv4_get_broadcast_address("192.168.1", "255.0.0.0", out), 0);
    uint8_t parts[4];
    EXPECT_EQ(ipv4_addr_split("10.20.30.40", parts), 1);
    EXPECT_EQ(parts[3], 40);
    EXPECT_EQ(ipv4_addr_split("10.20.30", parts), 0);

    struct Split {
        const char *text;
        int32_t rc;
        const char *host;
        uint16_t port;
    } splits[] = {
        {"localhost:5236", 0, "localhost", 5236},
        {"LOCALHOST:1", 0, "LOCALHOST", 1},
        {"[::1]:80", 0, "::1", 80},
        {"10.0.0.1:65535", 0, "10.0.0.1", 65535},
        {"10.0.0.1:65536", -803, "", 0},
        {":5236", -803, "", 0},
        {"10.0.0.1", -803, "", 0},
        {"10.0.0.1:", -803, "", 0},
        {"10.0.0.1:123456", -803, "", 0},
        {"10.0.0.1:12a", -803, "", 0},
        {"[::1:80", -803, "", 0},
        {"[1::2::3]:80", -803, "", 0},
        {"myhost:80", -803, "", 0},
    };
    for (const Split &s : splits) {
        char host[300] = "";
        uint16_t port = 0;
        EXPECT_EQ(utl_cfg_split_ip_port(s.text, host, &port), s.rc) << s.text;
        if (s.rc == 0) {
            EXPECT_STREQ(host, s.host);
            EXPECT_EQ(port, s.port);
        }
    }
    char items[4][COMM_IP_ITEM_SIZE];
    int32_t n = 0;
    // Items are separated by '/'. The count function returns the number of items, and an empty
    // text gives 0.
    utl_cfg_get_ip_port_str("a:1/b:2/c:3", &n, items);
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(items[2], "c:3");
    EXPECT_EQ(utl_cfg_get_ip_port_num("a/b", &n), 2);
    EXPECT_EQ(utl_cfg_get_ip_port_num("", &n), 0);
}

TEST(Addr, LocalList)
{
    ASSERT_EQ(comm_localhost_init(), 0);
    EXPECT_EQ(comm_is_local_ip("localhost"), 1);
    EXPECT_EQ(comm_is_local_ip("127.0.0.5"), 1);
    EXPECT_EQ(comm_is_local_ip("192.0.2.1"), 0); // documentation range
    EXPECT_EQ(comm_is_special_local_ip("127.1.1.1"), 1);
    EXPECT_EQ(comm_is_special_local_ip("0.0.0.0"), 1);
    EXPECT_EQ(comm_is_special_local_ip("::1"), 1);
    EXPECT_EQ(comm_is_special_local_ip(""), 0);
    EXPECT_EQ(comm_is_special_local_ip("192.0.2.1"), 0);
    // An address of one of this host's interfaces.
    ifaddrs *ifs = nullptr;
    ASSERT_EQ(getifaddrs(&ifs), 0);
    for (ifaddrs *i = ifs; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char t[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, t, sizeof t);
        EXPECT_EQ(comm_is_local_ip(t), 1) << t;
    }
    freeifaddrs(ifs);
    EXPECT_EQ(comm_check_local_ipv4("10.0.0.255"), 0);
    EXPECT_EQ(comm_check_local_ipv4("127.0.0.2"), 0);
    EXPECT_EQ(comm_check_local_ipv4("10.0.0.9"), 1);
    // Counted: a second start and one end keep the list.
    ASSERT_EQ(comm_localhost_init(), 0);
    comm_localhost_destroy();
    comm_localhost_destroy();
    EXPECT_EQ(comm_is_local_ip("192.0.2.1"), 0);
}

TEST(Zid, DecodeList)
{
    char items[COMM_ZID_COUNT][COMM_ZID_SIZE];
    // Blanks and tabs are trimmed and empty items are skipped, so the trailing comma adds nothing.
    EXPECT_EQ(comm_decode_str_by_seperator(" eth0 ,\t, lo ,", items, ","), 2);
    EXPECT_STREQ(items[0], "eth0");
    EXPECT_STREQ(items[1], "lo");
    std::string too_long(129, 'a');
    std::string text = "x," + too_long + ",y";
    // The 129-character item is dropped without taking a slot, so "y" moves up to index 1.
    EXPECT_EQ(comm_decode_str_by_seperator(text.c_str(), items, ","), 2);
    EXPECT_STREQ(items[1], "y");
    std::string many;
    for (int i = 0; i < 25; i++)
        many += "z" + std::to_string(i) + ",";
    // Items beyond COMM_ZID_COUNT are not stored, and the count stops there.
    EXPECT_EQ(comm_decode_str_by_seperator(many.c_str(), items, ","), COMM_ZID_COUNT);
    EXPECT_EQ(comm_zid_adapt_get_arr(0, "", items), 0);
    EXPECT_EQ(comm_zid_adapt_get_arr(0, "a,b", items), 2);
}

TEST(Zid, AutomaticListKeepsOnlyTheHostsInterfaces)
{
    char ifs[COMM_ZID_COUNT][COMM_ZID_SIZE];
    int n = wv_vio_get_zid(ifs);
    ASSERT_GT(n, 0);
    char out[COMM_ZID_COUNT][COMM_ZID_SIZE];
    // Naming only interfaces the host lacks yields all of the host's.
    EXPECT_EQ(comm_zid_adapt_get_arr(1, "nosuch0,nosuch1", out), n);
    std::string one = std::string("nosuch0,") + ifs[0];
    ASSERT_EQ(comm_zid_adapt_get_arr(1, one.c_str(), out), 1);
    EXPECT_STREQ(out[0], ifs[0]);
    EXPECT_EQ(comm_zid_adapt_get_arr(1, nullptr, out), n < 2 ? 0 : n);
}

TEST(Zid, RememberedOnceAndOnlyForListedZones)
{
    comm_zid_adapt *l = comm_zid_adapt_create(nullptr, 0, "za,zb");
    ASSERT_NE(l, nullptr);
    // A zone that is not in the list is never remembered. The first listed zone seen for an
    // address is kept, and later ones are ignored even when the address differs in case.
    comm_add_ipv6_zid_lst(nullptr, "fe80::1", "zc", l); // not listed
    EXPECT_EQ(l->n_known, 0u);
    comm_add_ipv6_zid_lst(nullptr, "fe80::1", "zb", l);
    comm_add_ipv6_zid_lst(nullptr, "FE80::1", "za", l); // already remembered
    EXPECT_EQ(l->n_known, 1u);
    char addr[COMM_ZID_SIZE] = "fe80::1";
    // On a match the remembered zone is appended to the caller's buffer after '%'.
    EXPECT_EQ(comm_search_zid_from_lst(l, addr, "fe80::1"), 1);
    EXPECT_STREQ(addr, "fe80::1%zb");
    // A change of zone ids forgets what was remembered, in place.
    EXPECT_EQ(comm_zid_adapt_para_change(nullptr, 0, "zz", l), l);
    EXPECT_EQ(l->count, 1);
    EXPECT_EQ(l->n_known, 0u);
    EXPECT_EQ(comm_zid_adapt_para_change(nullptr, 0, "", l), l);
    EXPECT_EQ(l->count, 0);
    comm_zid_adapt_free(nullptr, l);
    // Freeing a null list is accepted.
    comm_zid_adapt_free(nullptr, nullptr);
}

namespace
{

// This host's own link-local address and its interface, if it has one.
bool own_link_local(std::string *addr, std::string *ifname)
{
    ifaddrs *ifs = nullptr;
    if (getifaddrs(&ifs) != 0)
        return false;
    bool found = false;
    // Returns the first IPv6 address whose text starts with "fe80:", or false if getifaddrs fails
    // or no such address exists.
    for (ifaddrs *i = ifs; i != nullptr && !found; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET6)
            continue;
        char t[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(i->ifa_addr)->sin6_addr, t, sizeof t);
        if (strncmp(t, "fe80:", 5) == 0) {
            *addr = t;
            *ifname = i->ifa_name;
            found = true;
        }
    }
    freeifaddrs(ifs);
    return found;
}

} // namespace

TEST(Zid, LinkLocalConnectTriesZonesAndRemembersTheOneThatAnswered)
{
    std::string addr, ifname;
    if (!own_link_local(&addr, &ifname))
        GTEST_SKIP() << "no IPv6 link-local address on this host";
    int lfd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    inet_pton(AF_INET6, addr.c_str(), &sa.sin6_addr);
    // A link-local address can only be bound with its interface's scope id. Port 0 lets the kernel
    // choose a port, which getsockname then reads back.
    sa.sin6_scope_id = if_nametoindex(ifname.c_str());
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(lfd, 4), 0);
    socklen_t sl = sizeof sa;
    getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &sl);
    uint16_t port = ntohs(sa.sin6_port);

    // A wrong zone first (loopback has no such address), then the right one.
    std::string list = "lo," + ifname;
    // The zones are tried in list order. "lo" fails and the real interface answers, so host_text
    // records that zone and one zone is remembered.
    comm_zid_adapt *z = comm_zid_adapt_create(nullptr, 0, list.c_str());
    ASSERT_NE(z, nullptr);
    comm_port p;
    comm_port_init(&p);
    ASSERT_EQ(comm_server_connect_port_inner(nullptr, &p, addr.c_str(), port, z), 1) << p.err_text;
    EXPECT_EQ(std::string(p.host_text), addr + "%" + ifname);
    EXPECT_EQ(z->n_known, 1u);
    comm_server_disconnect_port(&p);
    comm_port_deinit(nullptr, &p);
    // Takes the connection left pending on the listener from the first connect.
    int a = accept(lfd, nullptr, nullptr);
    close(a);
    // The next connect tries the remembered zone alone.
    comm_port_init(&p);
    ASSERT_EQ(comm_server_connect_port_inner(nullptr, &p, addr.c_str(), port, z), 1);
    EXPECT_EQ(std::string(p.host_text), addr + "%" + ifname);
    comm_server_disconnect_port(&p);
    comm_port_deinit(nullptr, &p);
    comm_zid_adapt_free(nullptr, z);

    // Without a zone list the address is tried as given and fails.
    comm_port_init(&p);
    // Without a zone the connect to a link-local address fails, and the 500 ms limit bounds the
    // wait.
    p.connect_timeout_ms = 500;
    EXPECT_EQ(comm_server_connect_port_low(nullptr, &p, addr.c_str(), port, 0, nullptr, 0, nullptr),
              0);
    EXPECT_EQ(std::string(p.host_text), addr);
    comm_port_deinit(nullptr, &p);
    close(lfd);
}

TEST(Zid, ProcessWideList)
{
    // The global list is freed first so the test starts with none, whatever earlier tests left.
    comm_global_zid_adapt_free(nullptr);
    EXPECT_EQ(comm_get_zid_adapt(), nullptr);
    comm_global_zid_adapt_init(nullptr, 0, "a,b");
    comm_zid_adapt *g = comm_get_zid_adapt();
    ASSERT_NE(g, nullptr);
    comm_global_zid_adapt_init(nullptr, 0, "c"); // created only once
    EXPECT_EQ(comm_get_zid_adapt()->count, 2);
    // A change rebuilds the existing global list in place, so the pointer stays the same and only
    // count changes.
    comm_global_zid_adapt_para_change(nullptr, 0, "c");
    EXPECT_EQ(comm_get_zid_adapt(), g);
    EXPECT_EQ(g->count, 1);
    comm_global_zid_adapt_free(nullptr);
    EXPECT_EQ(comm_get_zid_adapt(), nullptr);
}

TEST(Addr, LocalListFromTheHostsName)
{
    ASSERT_EQ(comm_localhost_init(), 0);
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0) {
        comm_localhost_destroy();
        GTEST_SKIP() << "the host's name does not resolve";
    }
    std::vector<std::string> want;
    for (addrinfo *a = res; a != nullptr; a = a->ai_next) {
        char t[INET6_ADDRSTRLEN + 1];
        if (a->ai_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr, t, sizeof t);
            // IPv4 results are expected only when check_local_ipv4 accepts their form. IPv6
            // results are all expected.
            if (comm_check_local_ipv4(t))
                want.push_back(t);
        } else if (a->ai_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr, t,
                      sizeof t);
            want.push_back(t);
        }
    }
    freeaddrinfo(res);
    EXPECT_EQ(comm_get_local_ip_by_getaddrinfo(), 0);
    // The list built from the host's name is published before it is checked.
    comm_set_localhost();
    for (const std::string &t : want)
        EXPECT_EQ(comm_is_local_ip(t.c_str()), 1) << t;
    EXPECT_EQ(comm_is_local_ip("192.0.2.1"), 0);
    // The interfaces' list comes back for the tests after this one.
    EXPECT_EQ(comm_get_local_ip_list(), 0);
    comm_localhost_destroy();
}

namespace
{

// os_malloc fails from the n-th request on while this is alive.
struct FailAllocFrom {
    // The whole allocator table is saved and restored by the destructor. left and real are static
    // because the captureless lambda must convert to the plain function pointer in alloc. With n =
    // 2, the first two requests succeed and the third and later ones get nullptr.
    const wv::os::MemSys saved = wv::os::g_mem_sys;
    static inline int left;
    static inline void *(*real)(size_t);
    explicit FailAllocFrom(int n)
    {
        left = n;
        real = saved.alloc;
        wv::os::g_mem_sys.alloc = [](size_t len) -> void * {
            return left-- > 0 ? real(len) : nullptr;
        };
    }
    ~FailAllocFrom() { wv::os::g_mem_sys = saved; }
};

} // namespace

TEST(Addr, LocalListOutOfMemory)
{
    // Creating the list: any of its three blocks missing gives -503 and no
    // list, and a later creation works.
    for (int n = 0; n < 3; n++) {
        {
            FailAllocFrom f(n);
            // With n = 0, 1 and 2 the first, second and third block fail. Each failure leaves no
            // list, so a later add stores nothing and returns 0.
            EXPECT_EQ(comm_localhost_init(), COMM_E_NO_MEMORY) << n;
        }
        EXPECT_EQ(comm_is_local_ip("192.0.2.1"), 0);
        EXPECT_EQ(comm_localhost_add_ip(0, "2001:db8::1"), 0); // no list: nothing added
    }
    ASSERT_EQ(comm_localhost_init(), 0);
    ASSERT_EQ(comm_localhost_add_ip(0, "2001:db8::1"), 0);
    comm_set_localhost();
    ASSERT_EQ(comm_is_local_ip("2001:db8::1"), 1);
    // A full building array that cannot grow: -503 from the add and from the
    // rebuild, and the published list stays as it was.
    // Publishing left the building array empty.
    char t[64];
    // 1024 adds fill the building array. 0x400 is the last of them, 1024.
    for (int i = 1; i <= 1024; i++) {
        snprintf(t, sizeof t, "2001:db8::%x", i);
        ASSERT_EQ(comm_localhost_add_ip(0, t), 0) << t;
    }
    {
        FailAllocFrom f(0);
        // With allocation failing, both the add and an explicit grow report out of memory. The
        // published list keeps 2001:db8::1.
        EXPECT_EQ(comm_localhost_add_ip(0, "2001:db8:1::1"), COMM_E_NO_MEMORY);
        EXPECT_EQ(comm_localhost_extend_buf(), COMM_E_NO_MEMORY);
    }
    EXPECT_EQ(comm_is_local_ip("2001:db8::1"), 1);
    // Growing keeps what was built: all 1,025 reach the published list.
    EXPECT_EQ(comm_localhost_add_ip(0, "2001:db8:1::1"), 0);
    comm_set_localhost();
    EXPECT_EQ(comm_is_local_ip("2001:db8::400"), 1);
    EXPECT_EQ(comm_is_local_ip("2001:db8:1::1"), 1);
    // A rebuild from the interfaces into a full array that cannot grow.
    for (int i = 1; i <= 1024; i++) {
        snprintf(t, sizeof t, "2001:db8:2::%x", i);
        ASSERT_EQ(comm_localhost_add_ip(0, t), 0) << t;
    }
    {
        FailAllocFrom f(0);
        // The rebuild fails and the published list is untouched. The 2001:db8:2:: entries were
        // only built, never published, so they are not local.
        EXPECT_EQ(comm_get_local_ip_list(), COMM_E_NO_MEMORY);
    }
    EXPECT_EQ(comm_is_local_ip("2001:db8:1::1"), 1);
    EXPECT_EQ(comm_is_local_ip("2001:db8:2::1"), 0);
    // A successful rebuild publishes only the interface addresses, so 2001:db8:1::1 stops being
    // local.
    EXPECT_EQ(comm_get_local_ip_list(), 0);
    EXPECT_EQ(comm_is_local_ip("2001:db8:1::1"), 0);
    comm_localhost_destroy();
}
