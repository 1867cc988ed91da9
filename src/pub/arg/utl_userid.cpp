// Connect texts: user, password, server or port, option block and role.
#include "wv/utl_userid.h"

#include <string.h>
#include <strings.h>

#include <mutex>
#include <string_view>

#include "base/codec.h"
#include "base/text_out.h"
#include "wv/mout.h"
#include "wv/wv_codepage.h"

namespace
{

using std::string_view;

// Parse states of a connect text, in the order its parts may appear: user, '/' password, '@'
// server or ':' port, '#' options, then end.
enum : uint8_t { kUser = 0, kPassword = 1, kServer = 2, kPort = 3, kOptions = 4, kDone = 5 };

// Ids of the option rows, on which utl_resolve_single_ext and utl_resolve_single_esvr switch.
enum OptId : int32_t {
    kMppType = 0,
    kInetType = 1,
    kSslPath = 2,
    kSslPwd = 3,
    kProxyClient = 4,
    kGwdsn = 5,
    kUkeyName = 6,
    kUkeyPin = 7,
    kUserNewPwd = 8,
    kShakeCrypto = 9,
    kU = 10,
    kFeMode = 11,
    kParseType = 12,
    kSchema = 13,
};

// Exact-length match without case: 'as' matches "AS", but 'ASX' does not.
bool same_word(string_view a, const char *b)
{
    size_t n = strlen(b);
    return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

// dst must hold s.size() + 1 bytes.
void put(char *dst, string_view s)
{
    if (!s.empty())
        memcpy(dst, s.data(), s.size());
    dst[s.size()] = '\0';
}

// Index of a word in a list compared without case and by exact length; -1.
template <size_t N> int word_index(string_view w, const char *const (&list)[N])
{
    // The result is the position in the list, which callers store as the option's value or as the
    // role.
    for (size_t i = 0; i < N; ++i)
        if (same_word(w, list[i]))
            return static_cast<int>(i);
    return -1;
}

// A user or password part: unquoted as it is, quoted with its inside
// unquoted. 0, or 2 when too long.
int32_t store_name(string_view part, char *out)
{
    // Doubled quotes inside are collapsed to one before the final length check: '"a""b"' stores
    // 'a"b', 3 bytes. The inside may be up to twice UTL_UID_NAME_MAX before collapsing, which is
    // the size of tmp.
    if (!part.empty() && part[0] == '"') {
        string_view inside = part.substr(1, part.size() - 2);
        if (inside.size() > 2 * UTL_UID_NAME_MAX)
            return 2;
        char tmp[2 * UTL_UID_NAME_MAX];
        uint32_t n = 0;
        utl_userid_remove_filter(inside.data(), static_cast<uint32_t>(inside.size()), tmp, &n);
        if (n > UTL_UID_NAME_MAX)
            return 2;
        put(out, string_view(tmp, n));
        return 0;
    }
    if (part.size() > UTL_UID_NAME_MAX)
        return 2;
    put(out, part);
    return 0;
}

// A field value that may be written in double quotes: its inside at most
// quoted_max bytes, the stored value at most field_max.
int32_t store_quotable(string_view value, size_t quoted_max, size_t field_max, char *out)
{
    // Callers give a non-empty value. An opening quote without a closing one returns 1, a
    // malformed value, rather than 2.
    if (value[0] == '"') {
        if (value.size() < 2 || value.back() != '"')
            return 1;
        string_view inside = value.substr(1, value.size() - 2);
        if (inside.size() > quoted_max)
            return 2;
        // Callers pass a quoted_max of at most 1024, which tmp holds, since collapsing never makes
        // a text longer.
        char tmp[1024];
        uint32_t n = 0;
        utl_userid_remove_filter(inside.data(), static_cast<uint32_t>(inside.size()), tmp, &n);
        if (n > field_max)
            return 2;
        put(out, string_view(tmp, n));
        return 0;
    }
    if (value.size() > field_max)
        return 2;
    put(out, value);
    return 0;
}

int32_t store_plain(string_view value, size_t max, char *out)
{
    if (value.size() > max)
        return 2;
    put(out, value);
    return 0;
}

// The program's default password.
struct DefaultPassword {
    // Shared by utl_set_default_password, which writes it, and utl_resolve_userid, which copies
    // it, and both take mu first.
    std::mutex mu;
    char text[UTL_UID_NAME_MAX + 1] = {};
};

DefaultPassword &default_password()
{
    // A function-local static, built on first use. C++ makes its construction thread-safe.
    static DefaultPassword d;
    return d;
}

void wipe(void *p, size_t n)
{
    // Volatile stores must each be performed, so the zeroing is not dropped as a dead store.
    auto *v = static_cast<volatile char *>(p);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0;
}

// A role clause after the blank: "AS", blanks, one role word to the end.
bool parse_role(string_view rest, int16_t *role)
{
    // 'AS  SYSDBA' gives role 1, and roles count from 1 in kRoles order. Blanks after the role
    // word stay in word, so 'AS SYSDBA ' matches no role.
    size_t blank = rest.find(' ');
    if (blank == string_view::npos)
        return false;
    string_view as = rest.substr(0, blank);
    string_view word = rest.substr(blank);
    while (!word.empty() && word[0] == ' ')
        word.remove_prefix(1);
    if (!same_word(as, "AS"))
        return false;
    static const char *const kRoles[] = {"SYSDBA", "SYSSSO", "SYSAUDITOR", "AUTO", "USERS"};
    int i = word_index(word, kRoles);
    if (i < 0)
        return false;
    *role = static_cast<int16_t>(i + 1);
    return true;
}

} // namespace

extern "C" {

// The columns are the name, its length, the option id, and a flag that sends the item to the
// passthrough text instead of parsing its value. The length must equal strlen(name), because
// lookups compare it first.
const utl_uid_ext_item utl_uid_ext_item_arr[UTL_UID_EXT_ITEM_COUNT] = {
    {"MPP_TYPE", 8, kMppType, 0},
    {"INET_TYPE", 9, kInetType, 0},
    {"SSL_PATH", 8, kSslPath, 0},
    {"SSL_PWD", 7, kSslPwd, 0},
    {"PROXY_CLIENT", 12, kProxyClient, 1},
    {"UKEY_NAME", 9, kUkeyName, 0},
    {"UKEY_PIN", 8, kUkeyPin, 0},
    {"USER_NEW_PWD", 12, kUserNewPwd, 0},
    {"SHAKE_CRYPTO", 12, kShakeCrypto, 0},
    {"GWDSN", 5, kGwdsn, 1},
    {"U", 1, kU, 1},
    {"FE_MODE", 7, kFeMode, 0},
    {"PARSE_TYPE", 10, kParseType, 1},
    {"SCHEMA", 6, kSchema, 1},
};

// In server, port and option parts only NUL and '#' end a word, so '/', ':' and '@' can be part of
// a host or an option value there.
int32_t utl_is_uid_sep(char c, int32_t in_server)
{
    if (c == '\0' || c == '#')
        return 1;
    if (in_server == 0 && (c == '/' || c == ':' || c == '@'))
        return 1;
    return 0;
}

int32_t utl_get_userid_word(const char *text, int32_t in_server, const char **end)
{
    const char *p = text;
    // In a quoted word a doubled quote is an escaped quote. The word must close and be followed
    // right away by a separator, or 0 is returned. *end points at the separator, which the caller
    // then reads.
    if (*p == '"') {
        ++p;
        for (;;) {
            if (*p == '\0')
                return 0;
            if (*p == '"') {
                if (p[1] == '"') {
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            ++p;
        }
        if (!utl_is_uid_sep(*p, in_server))
            return 0;
        *end = p;
        return 1;
    }
    while (!utl_is_uid_sep(*p, in_server))
        ++p;
    *end = p;
    return 1;
}

int32_t utl_get_uid_cmd(uint8_t *state, char c)
{
    uint8_t next;
    // Moves the state by the separator that ended a word. From user, '/' leads to password, '@' to
    // server, ':' to port, '#' to options and NUL to done. Password cannot return to password, and
    // server and port lead only to options or done. Any other pair returns 1 and leaves *state
    // unchanged.
    switch (*state) {
    case kUser:
        next = c == '/'    ? kPassword
               : c == '@'  ? kServer
               : c == ':'  ? kPort
               : c == '#'  ? kOptions
               : c == '\0' ? kDone
                           : 0xFF;
        break;
    case kPassword:
        next = c == '@'    ? kServer
               : c == ':'  ? kPort
               : c == '#'  ? kOptions
               : c == '\0' ? kDone
                           : 0xFF;
        break;
    case kServer:
    case kPort:
        next = c == '#' ? kOptions : c == '\0' ? kDone : 0xFF;
        break;
    case kOptions:
        next = c == '\0' ? kDone : 0xFF;
        break;
    default:
        next = 0xFF;
    }
    if (next == 0xFF)
        return 1;
    *state = next;
    return 0;
}

void utl_userid_remove_filter(const char *src, uint32_t len, char *dst, uint32_t *len_out)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < len; ++i) {
        // Copies each byte and skips the second of a pair of quotes, so four quotes give two. dst
        // needs at most len bytes.
        dst[n++] = src[i];
        if (src[i] == '"' && i + 1 < len && src[i + 1] == '"')
            ++i;
    }
    *len_out = n;
}

void utl_init_uid_ext(uid_ext *ext)
{
    // -1 marks a type not given, and the string fields start empty.
    ext->mpp_type = -1;
    ext->inet_type = -1;
    ext->osauth_type = UTL_OSAUTH_NONE;
    ext->ssl_path[0] = ext->ssl_pwd[0] = ext->ukey_name[0] = ext->ukey_pin[0] = '\0';
    ext->shake_crypto[0] = ext->user_new_pwd[0] = '\0';
    ext->fe_mode = 0;
    ext->passthrough_len = 0;
}

uint32_t utl_get_one_ext_item(const char *text, uint32_t len)
{
    // Braces nest, so 'A=1,B={x,y}' splits after 'A=1' (3) and the comma inside the braces stays
    // in the item.
    int depth = 0;
    for (uint32_t i = 0; i < len; ++i) {
        if (text[i] == '{')
            ++depth;
        else if (text[i] == '}')
            --depth;
        else if (text[i] == ',' && depth == 0)
            return i;
    }
    return len;
}

const utl_uid_ext_item *utl_find_uid_ext_item(const char *name, uint32_t len)
{
    // The name must match a row's length exactly and its letters without case.
    for (const utl_uid_ext_item &row : utl_uid_ext_item_arr)
        if (row.name_len == len && strncasecmp(row.name, name, len) == 0)
            return &row;
    return nullptr;
}

int32_t utl_resolve_single_ext(const char *item, uint32_t len, uid_ext *ext)
{
    wv::ByteReader r(item, len);
    string_view name = r.until('=');
    if (r.failed())
        return 1;
    const utl_uid_ext_item *row =
        utl_find_uid_ext_item(name.data(), static_cast<uint32_t>(name.size()));
    if (row == nullptr)
        return 2;
    // Passthrough items are kept whole as 'NAME=value' and joined by ','. 'U=x' then 'SCHEMA=s'
    // gives 'U=x,SCHEMA=s', length 12. The +1 counts the comma, no NUL is written, and the value
    // is not looked at.
    if (row->passthrough) {
        uint32_t cur = ext->passthrough_len;
        if (uint64_t{cur} + len + 1 > UTL_UID_PASSTHROUGH_MAX)
            return 1;
        if (cur > 0)
            ext->passthrough[cur++] = ',';
        memcpy(ext->passthrough + cur, item, len);
        ext->passthrough_len = cur + len;
        return 0;
    }
    string_view value = r.rest();
    // Returns 1 for a malformed item (no '=', an empty value or a full passthrough text), and 2
    // for an unknown name or word or a too long value.
    if (value.empty())
        return 1;
    switch (row->id) {
    case kMppType: {
        // The index in the word list is the stored type: GLOBAL is 0 and LOCAL is 1.
        static const char *const kWords[] = {"GLOBAL", "LOCAL"};
        int i = word_index(value, kWords);
        if (i < 0)
            return 2;
        ext->mpp_type = static_cast<int16_t>(i);
        return 0;
    }
    case kInetType: {
        static const char *const kWords[] = {"TCP", "UDP", "IPC", "RDMA", "UNIXSOCKET"};
        int i = word_index(value, kWords);
        if (i < 0)
            return 2;
        ext->inet_type = static_cast<int16_t>(i);
        return 0;
    }
    case kFeMode: {
        static const char *const kWords[] = {"FALSE", "TRUE"};
        int i = word_index(value, kWords);
        if (i < 0)
            return 2;
        ext->fe_mode = static_cast<uint8_t>(i);
        return 0;
    }
    // A quoted value may be twice the stored limit before its doubled quotes collapse.
    case kSslPath:
        return store_quotable(value, 512, 256, ext->ssl_path);
    case kSslPwd:
        return store_quotable(value, 1024, 512, ext->ssl_pwd);
    case kUkeyPin:
        return store_quotable(value, 1024, 512, ext->ukey_pin);
    case kUkeyName:
        return store_plain(value, 128, ext->ukey_name);
    case kUserNewPwd:
        return store_plain(value, 128, ext->user_new_pwd);
    case kShakeCrypto:
        return store_plain(value, 128, ext->shake_crypto);
    default:
        return 2;
    }
}

int32_t utl_resolve_uid_ext(const char *text, uint32_t len, uid_ext *ext)
{
    // The list must be wrapped in braces with something inside, so '{}' is refused with 1.
    if (len <= 2 || text[0] != '{' || text[len - 1] != '}')
        return 1;
    const char *p = text + 1;
    uint32_t left = len - 2;
    while (left > 0) {
        uint32_t n = utl_get_one_ext_item(p, left);
        // An empty item, as in '{,A=1}', ends parsing with 0, and the items after it are not read.
        if (n == 0)
            return 0;
        int32_t r = utl_resolve_single_ext(p, n, ext);
        if (r != 0)
            return r;
        // The last item has no comma after it, so stepping over n + 1 would pass the end.
        if (n == left)
            break;
        p += n + 1;
        left -= n + 1;
    }
    return 0;
}

int32_t utl_resolve_osauth_type(const char *as_word, const char *role_word, int16_t *role)
{
    *role = UTL_OSAUTH_NONE;
    // Without an 'AS' word no role is asked for, and 0 is returned with the role left at none.
    if (as_word == nullptr || !same_word(as_word, "AS"))
        return 0;
    static const char *const kRoles[] = {"SYSDBA", "SYSSSO", "SYSAUDITOR", "AUTO", "USERS"};
    // 'AS' with a missing or unknown role word returns 2.
    int i = role_word != nullptr ? word_index(string_view(role_word), kRoles) : -1;
    if (i < 0)
        return 2;
    *role = static_cast<int16_t>(i + 1);
    return 0;
}

int32_t utl_resolve_userid_osauth_type(char *text, char **cut, int16_t *role)
{
    *cut = nullptr;
    char *blank = nullptr;
    bool quoted = false;
    // Finds the first blank outside double quotes. A doubled quote inside quotes does not end
    // them, so '"a b" AS SYSDBA' splits after the quoted user.
    for (char *p = text; *p != '\0'; ++p) {
        if (*p == '"') {
            if (quoted && p[1] == '"') {
                ++p;
                continue;
            }
            quoted = !quoted;
        } else if (*p == ' ' && !quoted) {
            blank = p;
            break;
        }
    }
    if (blank == nullptr)
        return 0;
    *blank = '\0';
    const char *rest = blank + 1;
    while (*rest == ' ')
        ++rest;
    if (*rest == '\0')
        return 0; // trailing blanks stay cut off
    int16_t r = UTL_OSAUTH_NONE;
    if (parse_role(rest, &r)) {
        *role = r;
        *cut = blank;
        return 0;
    }
    *blank = ' ';
    return 1;
}

int32_t utl_resolve_userid_low(const char *text, char *user_out, char *password_out,
                               char *server_out, uid_ext *ext, uint8_t *last_state)
{
    // Outputs start empty, so parts that are not given stay empty.
    user_out[0] = password_out[0] = server_out[0] = '\0';
    uint8_t state = kUser;
    const char *pos = text;
    for (;;) {
        const char *end = nullptr;
        // User and password words end at '/', ':', '@', '#' or NUL, and from the server on only
        // '#' and NUL end a word. 'SYSDBA/pwd@host:5236#{...}' gives the user, the password,
        // server 'host:5236' and the options.
        if (!utl_get_userid_word(pos, state >= kServer ? 1 : 0, &end))
            return 1;
        uint8_t next = state;
        if (utl_get_uid_cmd(&next, *end) != 0)
            return 1;
        string_view part(pos, static_cast<size_t>(end - pos));
        // An empty user is allowed only when a '/' follows, as in '/pwd'.
        if (state == kUser && part.empty() && next != kPassword)
            return 1;
        int32_t r = 0;
        switch (state) {
        case kUser:
            r = store_name(part, user_out);
            break;
        case kPassword:
            r = store_name(part, password_out);
            break;
        case kServer:
            // Server quotes are stripped without collapsing doubled quotes.
            if (!part.empty() && part[0] == '"')
                part = part.substr(1, part.size() - 2);
            if (part.empty())
                return 1;
            r = store_plain(part, UTL_UID_NAME_MAX, server_out);
            break;
        case kPort:
            if (part.empty())
                return 1;
            if (part.size() > UTL_UID_PORT_MAX)
                return 2;
            // A port alone means a local server: ':5236' stores 'LOCALHOST:5236'. server_out needs
            // 10 + UTL_UID_PORT_MAX + 1 bytes.
            memcpy(server_out, "LOCALHOST:", 10);
            put(server_out + 10, part);
            break;
        default:
            // Options go to utl_resolve_uid_ext with their braces still on.
            r = utl_resolve_uid_ext(part.data(), static_cast<uint32_t>(part.size()), ext);
            break;
        }
        if (r != 0)
            return r;
        *last_state = state;
        if (next == kDone)
            return 0;
        state = next;
        pos = end + 1;
    }
}

int32_t utl_resolve_userid(char *text, int32_t allow_userid, int32_t allow_os_auth, char *user_out,
                           char *password_out, char *server_out, uid_ext *ext,
                           int32_t *password_given)
{
    if (password_given != nullptr)
        *password_given = 1;
    user_out[0] = password_out[0] = server_out[0] = '\0';
    if (allow_userid != 0) {
        // A leading 'USERID=' in any case is skipped only when its '=' is the first '=' in the
        // text.
        const char *eq = strchr(text, '=');
        if (eq == text + 6 && strncasecmp(text, "USERID", 6) == 0)
            text += 7;
    }
    if (text[0] == '\0')
        return 1;
    char *cut = nullptr;
    // The role clause is cut off before the parse, and the blank is put back after it whatever the
    // parse returns.
    if (allow_os_auth != 0 && utl_resolve_userid_osauth_type(text, &cut, &ext->osauth_type) != 0)
        return 1;
    uint8_t last = kUser;
    int32_t r = utl_resolve_userid_low(text, user_out, password_out, server_out, ext, &last);
    if (cut != nullptr)
        *cut = ' ';
    if (r != 0)
        return r;
    // A text without a server or port gets UTL_UID_DEFAULT_SERVER.
    if (server_out[0] == '\0')
        strcpy(server_out, UTL_UID_DEFAULT_SERVER);
    // After a good parse, a password without a user gives 1 and '/' alone gives 0. A user alone
    // gives 3, and a user followed by other parts but no password takes the default password and
    // sets *password_given to 0.
    if (user_out[0] == '\0')
        return password_out[0] != '\0' ? 1 : 0;
    if (password_out[0] != '\0')
        return 0;
    if (last == kUser)
        return 3;
    DefaultPassword &d = default_password();
    {
        // Copied under the lock, so a concurrent utl_set_default_password is never seen half
        // written.
        std::lock_guard<std::mutex> g(d.mu);
        strcpy(password_out, d.text);
    }
    if (password_given != nullptr)
        *password_given = 0;
    return 0;
}

int32_t utl_set_default_password(const char *password)
{
    // A null or empty password clears the default. One longer than UTL_UID_NAME_MAX returns 2 and
    // keeps the old one.
    size_t n = password != nullptr ? strlen(password) : 0;
    if (n > UTL_UID_NAME_MAX)
        return 2;
    DefaultPassword &d = default_password();
    std::lock_guard<std::mutex> g(d.mu);
    // The whole buffer is zeroed first, so no bytes of a longer old password remain and the copy
    // stays NUL-terminated.
    wipe(d.text, sizeof d.text);
    if (n > 0)
        memcpy(d.text, password, n);
    return 0;
}

void utl_init_esvr(esvr_option *out)
{
    // Empties the four fields that utl_resolve_single_esvr fills.
    out->proxy_client[0] = out->u[0] = out->parse_type[0] = out->schema[0] = '\0';
}

int32_t utl_resolve_single_esvr(const char *item, uint32_t len, esvr_option *out)
{
    wv::ByteReader r(item, len);
    string_view name = r.until('=');
    // A missing '=', an empty name or value, or a value over UTL_ESVR_TEXT_MAX is refused. Unknown
    // names, and known names outside these four, are ignored with 0.
    if (r.failed() || name.empty())
        return EC_UTL_INVALID_PARAM_VALUE;
    string_view value = r.rest();
    if (value.empty() || value.size() > UTL_ESVR_TEXT_MAX)
        return EC_UTL_INVALID_PARAM_VALUE;
    const utl_uid_ext_item *row =
        utl_find_uid_ext_item(name.data(), static_cast<uint32_t>(name.size()));
    if (row == nullptr)
        return 0;
    switch (row->id) {
    case kProxyClient:
        put(out->proxy_client, value);
        break;
    case kU:
        put(out->u, value);
        break;
    case kParseType:
        put(out->parse_type, value);
        break;
    case kSchema:
        put(out->schema, value);
        break;
    default:
        break;
    }
    return 0;
}

int32_t utl_resolve_esvr_option(const char *list, int32_t len, esvr_option *out)
{
    utl_init_esvr(out);
    // Unlike utl_resolve_uid_ext, the list has no braces and each item's result is dropped, so a
    // bad item is skipped and 0 is always returned.
    if (list == nullptr || len <= 0)
        return 0;
    const char *p = list;
    uint32_t left = static_cast<uint32_t>(len);
    while (left > 0) {
        uint32_t n = utl_get_one_ext_item(p, left);
        (void)utl_resolve_single_esvr(p, n, out);
        if (n == left)
            break;
        p += n + 1;
        left -= n + 1;
    }
    return 0;
}

} // extern "C"
