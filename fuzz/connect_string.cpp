// Fuzz target of the connect-string parser: a whole connect text under the
// prefix and role switches, the same text as an option block and as a
// pass-through list, and the login help text.
// Input: a byte of switches, a byte choosing the help text's capacity, the
// text.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/utl_userid.h"

namespace
{

void check_ext(const uid_ext &e)
{
    FUZZ_CHECK(e.passthrough_len <= UTL_UID_PASSTHROUGH_MAX, "pass-through of %u bytes",
               e.passthrough_len);
    FUZZ_CHECK(strnlen(e.ssl_path, sizeof e.ssl_path) < sizeof e.ssl_path, "ssl_path unterminated");
    FUZZ_CHECK(strnlen(e.ssl_pwd, sizeof e.ssl_pwd) < sizeof e.ssl_pwd, "ssl_pwd unterminated");
    FUZZ_CHECK(strnlen(e.ukey_pin, sizeof e.ukey_pin) < sizeof e.ukey_pin, "ukey_pin unterminated");
    FUZZ_CHECK(e.osauth_type >= -1 && e.osauth_type <= 5, "role %d", e.osauth_type);
    FUZZ_CHECK(e.inet_type >= -1 && e.inet_type <= 4, "inet type %d", e.inet_type);
    FUZZ_CHECK(e.mpp_type >= -1 && e.mpp_type <= 1, "mpp type %d", e.mpp_type);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader in(data, size);
    const uint8_t flags = in.u8();
    const uint8_t cap = in.u8();
    const std::string_view raw = in.rest();
    // The parser reads a terminated text: it stops at the first NUL.
    const std::string text(raw.substr(0, raw.find('\0')));

    std::string buf = text;
    auto ext = std::make_unique<uid_ext>();
    utl_init_uid_ext(ext.get());
    char user[129], pwd[129], server[129];
    int32_t given = -1;
    int32_t r =
        utl_resolve_userid(buf.data(), flags & 1, flags & 2, user, pwd, server, ext.get(), &given);
    FUZZ_CHECK(r >= 0 && r <= 3, "result %d", r);
    FUZZ_CHECK(given == 0 || given == 1, "password given %d", given);
    FUZZ_CHECK(strlen(user) <= 128 && strlen(pwd) <= 128 && strlen(server) <= 128,
               "outputs of %zu, %zu, %zu bytes", strlen(user), strlen(pwd), strlen(server));
    // The caller's text comes back as it was, but for trailing blanks the
    // role step cut off.
    const size_t kept = strlen(buf.c_str());
    FUZZ_CHECK(text.compare(0, kept, buf.c_str()) == 0, "text changed");
    FUZZ_CHECK(text.find_first_not_of(' ', kept) == std::string::npos, "text cut short");
    check_ext(*ext);

    utl_init_uid_ext(ext.get());
    r = utl_resolve_uid_ext(raw.data(), static_cast<uint32_t>(raw.size()), ext.get());
    FUZZ_CHECK(r >= 0 && r <= 2, "option block result %d", r);
    check_ext(*ext);

    esvr_option o;
    utl_resolve_esvr_option(raw.data(), static_cast<int32_t>(raw.size()), &o);
    FUZZ_CHECK(strlen(o.u) <= UTL_ESVR_TEXT_MAX && strlen(o.schema) <= UTL_ESVR_TEXT_MAX,
               "pass-through record overrun");

    const uint32_t capacity = cap;
    std::unique_ptr<char[]> help(new char[capacity > 0 ? capacity : 1]);
    utl_get_userid_desc_new(help.get(), capacity, static_cast<uint32_t>(flags) * 3,
                            (flags >> 2) % 4);
    if (capacity > 0)
        FUZZ_CHECK(strnlen(help.get(), capacity) < capacity, "help text unterminated");
    return 0;
}
