// Connect texts: the login grammar, option blocks, role clauses, the default
// password and the help text.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "wv/utl_userid.h"
#include "wv_test.h"

namespace
{

// result and given start at -9, so each row shows that the call wrote both. ext is built on the
// heap and reset by utl_init_uid_ext before each use.
struct Parsed {
    int32_t result = -9;
    std::string user, password, server, text_after;
    int32_t given = -9;
    std::unique_ptr<uid_ext> ext = std::make_unique<uid_ext>();
};

// The text is copied so the call may rewrite its own buffer; text_after then shows what the call
// left there. The user, password and server buffers take 129 bytes: the 128 characters the grammar
// allows plus a terminator.
Parsed parse(const std::string &text, int32_t allow_userid = 0, int32_t allow_role = 0)
{
    Parsed p;
    utl_init_uid_ext(p.ext.get());
    std::string buf = text;
    char user[129] = "x", pwd[129] = "x", server[129] = "x";
    p.result = utl_resolve_userid(buf.data(), allow_userid, allow_role, user, pwd, server,
                                  p.ext.get(), &p.given);
    p.user = user;
    p.password = pwd;
    p.server = server;
    p.text_after = buf.c_str();
    return p;
}

class Userid : public ::testing::Test
{
  protected:
    // The default password set by one test affects later parses, so it is cleared after each test
    // to keep DefaultPassword from leaking into the others.
    void TearDown() override { utl_set_default_password(nullptr); }
};

// The codes seen are 0 accepted, 1 malformed, 2 a part too long, and 3 a bare user whose password
// is still missing. Without a host the server becomes LOCALHOST:5236, or LOCALHOST with the given
// port. A quoted user or password is unquoted with "" collapsed to one quote, while a quoted host
// loses only its outer quotes. given stays 1 except where a named user has an empty or missing
// password followed by a host or an option block.
TEST_F(Userid, LoginTable)
{
    const std::string u129(129, 'u'), u128(128, 'u');
    struct Case {
        std::string text;
        int32_t result;
        const char *user, *password, *server;
        int32_t given;
    } cases[] = {
        {"user1/pw@host:5237", 0, "user1", "pw", "host:5237", 1},
        {"user1", 3, "user1", "", "LOCALHOST:5236", 1},
        {"user1@host", 0, "user1", "", "host", 0},
        {"user1/@host", 0, "user1", "", "host", 0},
        {"/@host", 0, "", "", "host", 1},
        {"/", 0, "", "", "LOCALHOST:5236", 1},
        {"/pw@host", 1, nullptr, nullptr, nullptr, 1},
        {"@host", 1, nullptr, nullptr, nullptr, 1},
        {":5237", 1, nullptr, nullptr, nullptr, 1},
        {"", 1, nullptr, nullptr, nullptr, 1},
        {"user1/pw:5237", 0, "user1", "pw", "LOCALHOST:5237", 1},
        {"user1/pw:123456", 2, nullptr, nullptr, nullptr, 1},
        {"user1/pw:", 1, nullptr, nullptr, nullptr, 1},
        {"user1/p:w@host", 2, nullptr, nullptr, nullptr, 1}, // "w@host" read as the port
        {"user1/pw/x", 1, nullptr, nullptr, nullptr, 1},
        {"user1/pw@", 1, nullptr, nullptr, nullptr, 1},
        {"user1/pw@\"\"", 1, nullptr, nullptr, nullptr, 1},
        {"user1/pw@\"my host\"", 0, "user1", "pw", "my host", 1},
        {"user1/pw@\"a\"\"b\"", 0, "user1", "pw", "a\"\"b", 1}, // kept as written
        {"user1/pw@/tmp/s.sock:1@x", 0, "user1", "pw", "/tmp/s.sock:1@x", 1},
        {"user1/pw@" + std::string(128, 'h'), 0, "user1", "pw", nullptr, 1},
        {"user1/pw@" + std::string(129, 'h'), 2, nullptr, nullptr, nullptr, 1},
        {"user1/\"p/@:#w\"@host", 0, "user1", "p/@:#w", "host", 1},
        {"user1/\"a\"\"b\"@host", 0, "user1", "a\"b", "host", 1},
        {"\"us/er\"/pw", 0, "us/er", "pw", "LOCALHOST:5236", 1},
        {"user1/\"ab\"c@host", 1, nullptr, nullptr, nullptr, 1},
        {"user1/\"abc@host", 1, nullptr, nullptr, nullptr, 1},
        {u128, 3, u128.c_str(), "", "LOCALHOST:5236", 1},
        {u129, 2, nullptr, nullptr, nullptr, 1},
        {u128 + "/" + u129, 2, nullptr, nullptr, nullptr, 1},
        // 128 doubled quotes: 256 bytes inside, 128 after unquoting.
        {"\"" + std::string(256, '"') + "\"/pw", 0, nullptr, "pw", nullptr, 1},
        // 257 bytes inside are refused before unquoting.
        {"\"" + std::string(256, '"') + "a\"/pw", 2, nullptr, nullptr, nullptr, 1},
        {"user1/pw@host#{U=a}#x", 1, nullptr, nullptr, nullptr, 1},
        {"user1#{U=a}", 0, "user1", "", "LOCALHOST:5236", 0},
        {"USERID=user1/pw", 0, "USERID=user1", "pw", "LOCALHOST:5236", 1}, // prefix not allowed
        {"us er/pw", 0, "us er", "pw", "LOCALHOST:5236", 1},               // a blank is a character
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse(c.text);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.given, c.given);
        if (c.user != nullptr)
            EXPECT_EQ(p.user, c.user);
        if (c.password != nullptr)
            EXPECT_EQ(p.password, c.password);
        if (c.server != nullptr)
            EXPECT_EQ(p.server, c.server);
        EXPECT_EQ(p.text_after, c.text); // the caller's text is left as it was
    }
    // This repeats the doubled-quote row to check the user: the 256 quote bytes inside collapse to
    // 128.
    Parsed q = parse("\"" + std::string(256, '"') + "\"/pw");
    EXPECT_EQ(q.user, std::string(128, '"'));
}

// With allow_userid set, a leading USERID= in any case is stripped. USERIDX= and USER= are not
// that prefix, so they stay in the user name, and USERID= with nothing after it is refused.
TEST_F(Userid, UseridPrefix)
{
    struct Case {
        const char *text;
        int32_t result;
        const char *user;
    } cases[] = {
        {"USERID=user1/pw@h", 0, "user1"},  {"userid=user1/pw@h", 0, "user1"},
        {"USERIDX=1", 3, "USERIDX=1"},      {"USERID=", 1, ""},
        {"USER=user1/pw", 0, "USER=user1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse(c.text, 1, 0);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.user, c.user);
    }
}

// With allow_role set, a trailing AS clause picks the role; the words may be in any case, with any
// number of blanks between them. The clause must end the text, be separated from AS and name a
// known role. An unquoted blank in the user is refused here, though the same text passes in
// LoginTable without roles. On refusal the user is empty and the role stays UTL_OSAUTH_NONE.
TEST_F(Userid, RoleClause)
{
    struct Case {
        const char *text;
        int32_t result;
        int16_t role;
        const char *user;
    } cases[] = {
        {"user1/pw@host AS SYSDBA", 0, UTL_OSAUTH_SYSDBA, "user1"},
        {"user1/pw@host as sysdba", 0, UTL_OSAUTH_SYSDBA, "user1"},
        {"user1/pw   As    SysAuditor", 0, UTL_OSAUTH_SYSAUDITOR, "user1"},
        {"user1/pw AS SYSSSO", 0, UTL_OSAUTH_SYSSSO, "user1"},
        {"user1/pw AS AUTO", 0, UTL_OSAUTH_AUTO, "user1"},
        {"user1/pw AS USERS", 0, UTL_OSAUTH_USERS, "user1"},
        {"user1/pw AS SYSDBA ", 1, UTL_OSAUTH_NONE, ""},
        {"user1/pw AS ROOT", 1, UTL_OSAUTH_NONE, ""},
        {"user1/pw ASSYSDBA", 1, UTL_OSAUTH_NONE, ""},
        {"user1/pw AS", 1, UTL_OSAUTH_NONE, ""},
        {"us er/pw", 1, UTL_OSAUTH_NONE, ""},
        {"\"us er\"/pw", 0, UTL_OSAUTH_NONE, "us er"},
        {"\"us\"\" er\"/pw AS AUTO", 0, UTL_OSAUTH_AUTO, "us\" er"},
        {"user1/pw@host", 0, UTL_OSAUTH_NONE, "user1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse(c.text, 0, 1);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.ext->osauth_type, c.role);
        EXPECT_EQ(p.user, c.user);
        // Only trailing blanks are removed from the caller's text, so every row here comes back
        // unchanged.
        EXPECT_EQ(p.text_after, c.text);
    }
    // Trailing blanks are cut off and stay cut.
    Parsed t = parse("user1/pw   ", 0, 1);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.password, "pw");
    EXPECT_EQ(t.text_after, "user1/pw");
}

// When the first word is not AS in some case, the result is 0 and -1 is written, meaning no
// clause. With AS, a missing or unknown role gives 2. The role is written in every row, since it
// starts at 99.
TEST_F(Userid, ResolveRoleWords)
{
    struct Case {
        const char *as, *role;
        int32_t result;
        int16_t out;
    } cases[] = {
        {nullptr, "SYSDBA", 0, -1}, {"ASX", "SYSDBA", 0, -1}, {"A", "SYSDBA", 0, -1},
        {"as", nullptr, 2, -1},     {"AS", "root", 2, -1},    {"As", "users", 0, 5},
        {"AS", "sysdba", 0, 1},     {"aS", "SYSSSO", 0, 2},   {"AS", "SYSAUDITOR", 0, 3},
        {"AS", "Auto", 0, 4},       {"AS", "SYSDBAX", 2, -1},
    };
    for (const Case &c : cases) {
        int16_t role = 99;
        EXPECT_EQ(utl_resolve_osauth_type(c.as, c.role, &role), c.result)
            << (c.as ? c.as : "null") << " " << (c.role ? c.role : "null");
        EXPECT_EQ(role, c.out);
    }
}

// Option values match in any case, and the server text ends before '#'. A block needs braces and
// items that each have a name and a value. A missing '=' or value gives 1, and an unknown name or
// value gives 2. Each row must get the same code when resolved directly and inside a full connect
// text.
TEST_F(Userid, OptionBlocks)
{
    Parsed p = parse("user1/pw@host#{INET_TYPE=tcp,MPP_TYPE=LOCAL}");
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.ext->inet_type, 0);
    EXPECT_EQ(p.ext->mpp_type, 1);
    EXPECT_EQ(p.server, "host");

    struct Case {
        const char *block;
        int32_t result;
    } cases[] = {
        {"{INET_TYPE=SCTP}", 2}, {"{X=1}", 2},          {"{INET_TYPE}", 1}, {"{}", 1},
        {"INET_TYPE=TCP", 1},    {"{INET_TYPE=TCP", 1}, {"{INET=tcp}", 2},  {"{INET_TYPE=}", 1},
        {"{,X=1}", 0}, // an empty item ends the block
        {"{FE_MODE=yes}", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block);
        auto ext = std::make_unique<uid_ext>();
        utl_init_uid_ext(ext.get());
        EXPECT_EQ(utl_resolve_uid_ext(c.block, static_cast<uint32_t>(strlen(c.block)), ext.get()),
                  c.result);
        Parsed q = parse(std::string("u/p@h#") + c.block);
        EXPECT_EQ(q.result, c.result);
    }

    // U and SCHEMA items go into the pass-through area as written, joined by a comma:
    // "U=a,SCHEMA=s" is 12 bytes.
    Parsed pt = parse("u/p@h#{U=a,SCHEMA=s}");
    EXPECT_EQ(pt.result, 0);
    EXPECT_EQ(pt.ext->passthrough_len, 12u);
    EXPECT_EQ(std::string(pt.ext->passthrough, pt.ext->passthrough_len), "U=a,SCHEMA=s");
    // A value may hold commas inside braces.
    Parsed br = parse("u/p@h#{U={a,b},gwdsn=g}");
    EXPECT_EQ(br.result, 0);
    EXPECT_EQ(std::string(br.ext->passthrough, br.ext->passthrough_len), "U={a,b},gwdsn=g");
}

// The limits are 256 bytes for SSL_PATH, 512 for SSL_PWD and UKEY_PIN, and 128 for SHAKE_CRYPTO;
// one byte more gives 2, as does a 129-byte UKEY_NAME. Quoted values are unquoted with ""
// collapsed, but length is checked first, so 512 doubled quotes pass as 256 while 513 bytes inside
// fail. An open quote, an empty value or a missing '=' gives 1; an empty name gives 2.
TEST_F(Userid, SingleOptions)
{
    const std::string s256(256, 's'), s257(257, 's'), s512(512, 'p'), s513(513, 'p');
    struct Case {
        std::string item;
        int32_t result;
        size_t field; // offsetof the text field, or 0
        std::string stored;
    } cases[] = {
        {"SSL_PATH=/a/b", 0, offsetof(uid_ext, ssl_path), "/a/b"},
        {"ssl_path=\"/x y\"", 0, offsetof(uid_ext, ssl_path), "/x y"},
        {"SSL_PATH=\"a\"\"b\"", 0, offsetof(uid_ext, ssl_path), "a\"b"},
        {"SSL_PATH=\"abc", 1, 0, ""},
        {"SSL_PATH=\"", 1, 0, ""},
        {"SSL_PATH=" + s256, 0, offsetof(uid_ext, ssl_path), s256},
        {"SSL_PATH=" + s257, 2, 0, ""},
        {"SSL_PATH=\"" + std::string(512, '"') + "\"", 0, offsetof(uid_ext, ssl_path),
         std::string(256, '"')},
        {"SSL_PATH=\"" + std::string(512, '"') + "a\"", 2, 0, ""},
        {"SSL_PWD=" + s512, 0, offsetof(uid_ext, ssl_pwd), s512},
        {"SSL_PWD=" + s513, 2, 0, ""},
        {"UKEY_PIN=\"" + s512 + "\"", 0, offsetof(uid_ext, ukey_pin), s512},
        {"UKEY_PIN=\"" + s513 + "\"", 2, 0, ""},
        {"UKEY_NAME=\"k\"", 0, offsetof(uid_ext, ukey_name), "\"k\""}, // taken as written
        {"UKEY_NAME=" + std::string(129, 'k'), 2, 0, ""},
        {"USER_NEW_PWD=np", 0, offsetof(uid_ext, user_new_pwd), "np"},
        {"SHAKE_CRYPTO=" + std::string(128, 'c'), 0, offsetof(uid_ext, shake_crypto),
         std::string(128, 'c')},
        {"SHAKE_CRYPTO=" + std::string(129, 'c'), 2, 0, ""},
        {"SSL_PATH=", 1, 0, ""},
        {"NOEQUALS", 1, 0, ""},
        {"=x", 2, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item.substr(0, 40));
        auto ext = std::make_unique<uid_ext>();
        utl_init_uid_ext(ext.get());
        EXPECT_EQ(
            utl_resolve_single_ext(c.item.data(), static_cast<uint32_t>(c.item.size()), ext.get()),
            c.result);
        if (c.field != 0)
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(ext.get()) + c.field), c.stored);
    }

    // A value of -1 for mpp or inet means the field kept what utl_init_uid_ext set, so each item
    // changes only its own field.
    struct Kw {
        const char *item;
        int16_t mpp, inet;
        uint8_t fe;
    } kws[] = {
        {"MPP_TYPE=GLOBAL", 0, -1, 0}, {"mpp_type=local", 1, -1, 0},
        {"INET_TYPE=UDP", -1, 1, 0},   {"INET_TYPE=ipc", -1, 2, 0},
        {"INET_TYPE=RDMA", -1, 3, 0},  {"INET_TYPE=UnixSocket", -1, 4, 0},
        {"FE_MODE=true", -1, -1, 1},   {"FE_MODE=FALSE", -1, -1, 0},
    };
    // GLOBAL maps to 0 and LOCAL to 1; UDP to 1, IPC to 2, RDMA to 3 and UnixSocket to 4, with TCP
    // at 0 as seen in OptionBlocks; FE_MODE true gives 1.
    for (const Kw &k : kws) {
        auto ext = std::make_unique<uid_ext>();
        utl_init_uid_ext(ext.get());
        ASSERT_EQ(utl_resolve_single_ext(k.item, static_cast<uint32_t>(strlen(k.item)), ext.get()),
                  0)
            << k.item;
        EXPECT_EQ(ext->mpp_type, k.mpp) << k.item;
        EXPECT_EQ(ext->inet_type, k.inet) << k.item;
        EXPECT_EQ(ext->fe_mode, k.fe) << k.item;
    }

    // Given twice, an option keeps its last value.
    auto ext = std::make_unique<uid_ext>();
    utl_init_uid_ext(ext.get());
    const char *twice = "{SSL_PATH=/a,SSL_PATH=/b}";
    // The later SSL_PATH replaces the earlier one.
    EXPECT_EQ(utl_resolve_uid_ext(twice, static_cast<uint32_t>(strlen(twice)), ext.get()), 0);
    EXPECT_STREQ(ext->ssl_path, "/b");
}

TEST_F(Userid, PassThroughListIsBounded)
{
    auto ext = std::make_unique<uid_ext>();
    utl_init_uid_ext(ext.get());
    // An empty pass-through value is accepted as written.
    EXPECT_EQ(utl_resolve_single_ext("U=", 2, ext.get()), 0);
    EXPECT_EQ(ext->passthrough_len, 2u);
    // Fill up to the limit: the current length, the item and one byte more
    // must stay within 32,767.
    std::string item = "SCHEMA=" + std::string(32767 - 2 - 1 - 1 - 7, 's');
    // The item is "SCHEMA=" plus 32 756 bytes, 32 763 in all. 2 + 32 763 + 1 = 32 766 fits, and
    // the stored list is "U=", a comma and the item, 32 766 bytes.
    ASSERT_EQ(utl_resolve_single_ext(item.data(), static_cast<uint32_t>(item.size()), ext.get()),
              0);
    EXPECT_EQ(ext->passthrough_len, 32766u);
    // Another "U=" would need 32 766 + 2 + 1 = 32 769, over the limit, so it gives 1 and the list
    // is left as it was.
    EXPECT_EQ(utl_resolve_single_ext("U=", 2, ext.get()), 1);
    EXPECT_EQ(ext->passthrough_len, 32766u);
}

// utl_get_one_ext_item returns the length of the first item, stopping at a comma only outside
// braces at any depth, so "a={{,}},b" gives 7 and "," gives 0.
TEST_F(Userid, Helpers)
{
    struct Item {
        const char *text;
        uint32_t len;
    } items[] = {{"a={x,y},b", 7}, {"a,b", 1}, {"abc", 3}, {",", 0}, {"a={{,}},b", 7}};
    for (const Item &i : items)
        EXPECT_EQ(utl_get_one_ext_item(i.text, static_cast<uint32_t>(strlen(i.text))), i.len)
            << i.text;

    // Names match in any case and only over the given length, so "INET_TYPEX" with length 9 finds
    // INET_TYPE at index 1, while "INET" finds nothing.
    EXPECT_EQ(utl_find_uid_ext_item("inet_type", 9), &utl_uid_ext_item_arr[1]);
    EXPECT_EQ(utl_find_uid_ext_item("INET_TYPEX", 9), &utl_uid_ext_item_arr[1]); // by length
    EXPECT_EQ(utl_find_uid_ext_item("INET", 4), nullptr);
    EXPECT_EQ(utl_find_uid_ext_item("u", 1)->id, 10);

    char out[16];
    uint32_t n = 0;
    // Each doubled quote becomes one quote and a single quote stays, so six bytes in give five
    // out.
    utl_userid_remove_filter("a\"\"b\"c", 6, out, &n);
    EXPECT_EQ(std::string(out, n), "a\"b\"c");

    struct Sep {
        char c;
        int32_t user, server;
    } seps[] = {{'\0', 1, 1}, {'#', 1, 1}, {'/', 1, 0}, {':', 1, 0}, {'@', 1, 0}, {'a', 0, 0}};
    // NUL and '#' end a word in both modes. '/', ':' and '@' end it only in user mode (second
    // argument 0), which is why a server such as "/tmp/s.sock:1@x" is read whole.
    for (const Sep &s : seps) {
        EXPECT_EQ(utl_is_uid_sep(s.c, 0), s.user) << s.c;
        EXPECT_EQ(utl_is_uid_sep(s.c, 1), s.server) << s.c;
    }

    const char *end = nullptr;
    // A quoted word returns 1, with end pointing past the closing quote. A quote followed by a
    // letter, or a missing closing quote, returns 0. In server mode the word runs up to '#'.
    EXPECT_EQ(utl_get_userid_word("\"a\"\"b\"/x", 0, &end), 1);
    EXPECT_STREQ(end, "/x");
    EXPECT_EQ(utl_get_userid_word("\"a\"b", 0, &end), 0);
    EXPECT_EQ(utl_get_userid_word("\"ab", 0, &end), 0);
    EXPECT_EQ(utl_get_userid_word("h:1@x#o", 1, &end), 1);
    EXPECT_STREQ(end, "#o");
}

// Filling o with 'z' shows that utl_resolve_esvr_option clears the fields no item names, here
// proxy_client and schema.
TEST_F(Userid, EsvrOptions)
{
    esvr_option o;
    memset(&o, 'z', sizeof o);
    const char *list = "U=a,PARSE_TYPE=1,GWDSN=x";
    EXPECT_EQ(utl_resolve_esvr_option(list, static_cast<int32_t>(strlen(list)), &o), 0);
    EXPECT_STREQ(o.u, "a");
    EXPECT_STREQ(o.parse_type, "1");
    EXPECT_STREQ(o.proxy_client, "");
    EXPECT_STREQ(o.schema, "");

    const std::string v129 = "SCHEMA=" + std::string(129, 'v'),
                      v128 = "SCHEMA=" + std::string(128, 'v');
    struct Case {
        std::string item;
        int32_t result;
        const char *schema;
        const char *proxy;
    } cases[] = {
        {"=x", EC_UTL_INVALID_PARAM_VALUE, "", ""},
        {"U", EC_UTL_INVALID_PARAM_VALUE, "", ""},
        {"U=", EC_UTL_INVALID_PARAM_VALUE, "", ""},
        {v129, EC_UTL_INVALID_PARAM_VALUE, "", ""},
        {"X=1", 0, "", ""},
        {"GWDSN=x", 0, "", ""},
        {"SSL_PATH=/p", 0, "", ""},
        {"schema=s", 0, "s", ""},
        {"PROXY_CLIENT=p", 0, "", "p"},
        {v128, 0, nullptr, ""},
    };
    // Each item needs a name, '=' and a value of at most 128 bytes, and names match in any case.
    // Other names, such as GWDSN or X, are accepted without touching schema or proxy_client.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item.substr(0, 20));
        // The option is reset for each row so one row's schema cannot carry into the next.
        utl_init_esvr(&o);
        EXPECT_EQ(utl_resolve_single_esvr(c.item.data(), static_cast<uint32_t>(c.item.size()), &o),
                  c.result);
        if (c.schema != nullptr)
            EXPECT_STREQ(o.schema, c.schema);
        EXPECT_STREQ(o.proxy_client, c.proxy);
    }
    // The last row stored the full 128-byte schema.
    EXPECT_EQ(std::string(o.schema), std::string(128, 'v'));
}

// The default password fills in only when no password is written, and given stays 0. A written
// password wins, and a bare user still returns 3. A 129-byte default is refused with 2 and the
// earlier default is kept; "" clears it.
TEST_F(Userid, DefaultPassword)
{
    Parsed none = parse("user1@host");
    EXPECT_EQ(none.password, "");
    EXPECT_EQ(none.given, 0);
    ASSERT_EQ(utl_set_default_password("Dflt_pw1"), 0);
    Parsed set = parse("user1@host");
    EXPECT_EQ(set.result, 0);
    EXPECT_EQ(set.password, "Dflt_pw1");
    EXPECT_EQ(set.given, 0);
    // A given password wins; a bare user still asks for one.
    EXPECT_EQ(parse("user1/pw@host").password, "pw");
    EXPECT_EQ(parse("user1").result, 3);
    EXPECT_EQ(parse("user1").password, "");
    EXPECT_EQ(utl_set_default_password(std::string(129, 'x').c_str()), 2);
    EXPECT_EQ(parse("user1@host").password, "Dflt_pw1");
    ASSERT_EQ(utl_set_default_password(""), 0);
    EXPECT_EQ(parse("user1@host").password, "");
}

// ---- Help text ----

const char kEnglishNew[] =
    "username/password\n"
    "    Format: {<username>[/<password>] | /}[@<connect_identifier>][<option>] [<os_auth>]\n"
    "    Parameters:\n"
    "      <connect_identifier> ::= [<svc_name> | host[:port] | <unixsocket_file>]\n"
    "      <option> ::= #{<extend_option>=<value>[,<extend_option>=<value>]...}\n"
    "      <os_auth> ::= AS { SYSDBA | SYSSSO | SYSAUDITOR | USERS | AUTO }\n"
    "    Example: SYSDBA/Vrkot_468@192.168.1.64:5236\n"
    "    ps. The outer layer {} is used to encapsulate parameters and should be retained when "
    "writing\n";

// The third argument is the indent and the fourth picks the text. 1 gives English, 0 and 2 give
// Chinese texts in different character forms, and 3 and -1 give an empty string. With indent 2 the
// first level gets four blanks and the next level six.
TEST(UseridDesc, English)
{
    char buf[1024];
    EXPECT_EQ(utl_get_userid_desc_new(buf, sizeof buf, 2, 1), 0);
    EXPECT_STREQ(buf, kEnglishNew);
    // The older text differs in its example and is 473 bytes against 476.
    EXPECT_EQ(utl_get_userid_desc(buf, sizeof buf, 0, 1), 0);
    EXPECT_NE(strstr(buf, "\n  Example: SYSDBA/TORVEX@192.168.1.64:5236\n"), nullptr) << buf;
    EXPECT_EQ(strlen(buf), 473u);
    EXPECT_EQ(utl_get_userid_desc_new(buf, sizeof buf, 0, 1), 0);
    EXPECT_EQ(strlen(buf), 476u);
    // The whole text fits a buffer of its length plus one, and is cut to the
    // capacity otherwise.
    EXPECT_EQ(utl_get_userid_desc_new(buf, 477, 0, 1), 0);
    EXPECT_EQ(strlen(buf), 476u);
    EXPECT_EQ(utl_get_userid_desc(buf, 10, 0, 1), 0);
    EXPECT_STREQ(buf, "username/");
    strcpy(buf, "junk");
    EXPECT_EQ(utl_get_userid_desc(buf, sizeof buf, 0, 3), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(utl_get_userid_desc(buf, sizeof buf, 0, -1), 0);
    EXPECT_STREQ(buf, "");
    // Indents beyond 255 blanks are held to 255.
    static char big[8192];
    EXPECT_EQ(utl_get_userid_desc_new(big, sizeof big, 1000, 1), 0);
    // Each of the seven lines below the heading gains the capped indent of 255 blanks.
    EXPECT_EQ(strlen(big), 476u + 7 * 255);
}

// The Chinese texts come out in the code page named by LANG, so the same call yields different
// bytes under zh_CN.UTF-8 and under zh_CN.GB18030.
TEST(UseridDesc, ChineseInTheProcessCodePage)
{
    char buf[1024];
    {
        wvtest::ScopedEnv lang("LANG", "zh_CN.UTF-8");
        ASSERT_EQ(utl_get_userid_desc_new(buf, sizeof buf, 0, 0), 0);
        EXPECT_EQ(std::string(buf).rfind("用户名/口令\n  格式: {<username>", 0), 0u) << buf;
        EXPECT_NE(strstr(buf, "\n  参数:\n"), nullptr);
        EXPECT_NE(strstr(buf, "\n  示例: SYSDBA/Vrkot_468@"), nullptr);
        EXPECT_NE(strstr(buf, "\n  ps. 外层的{}用于封装参数，书写时应保留\n"), nullptr);
        ASSERT_EQ(utl_get_userid_desc(buf, sizeof buf, 0, 2), 0);
        EXPECT_EQ(std::string(buf).rfind("用戶名/口令\n", 0), 0u) << buf;
        EXPECT_NE(strstr(buf, "\n  參數:\n"), nullptr);
        // Cut at a character boundary: "用" takes three bytes.
        ASSERT_EQ(utl_get_userid_desc(buf, 6, 0, 0), 0);
        // Six bytes leave room for five. One three-byte character fits, but a second would need
        // six, so two bytes stay unused.
        EXPECT_STREQ(buf, "用");
    }
    {
        wvtest::ScopedEnv lang("LANG", "zh_CN.GB18030");
        ASSERT_EQ(utl_get_userid_desc(buf, sizeof buf, 0, 0), 0);
        EXPECT_EQ(std::string(buf).rfind("\xd3\xc3\xbb\xa7\xc3\xfb/\xbf\xda\xc1\xee\n", 0), 0u);
        ASSERT_EQ(utl_get_userid_desc(buf, 4, 0, 0), 0);
        // Four bytes of room keep only two text bytes, so the cut again falls short of the
        // capacity.
        EXPECT_STREQ(buf, "\xd3\xc3");
    }
}

} // namespace
