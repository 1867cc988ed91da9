// Kerberos through the GSSAPI library loaded at run time: a client token for
// a server's service name and the caller's principal, and the acceptance of
// a token on a server with the initiator's principal. Failures are silent
// (null or 0); the caller reports its own error.
#include <arpa/inet.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>

#include <atomic>
#include <mutex>
#include <new>

#include "wv/comm_auth.h"
#include "wv/elog.h"
#include "wv/utl_sys.h"

namespace
{

using OM_uint32 = uint32_t;
struct gss_buffer_desc {
    size_t length;
    void *value;
};
struct gss_OID_desc {
    OM_uint32 length;
    void *elements;
};
using gss_OID = gss_OID_desc *;
using gss_name_t = void *;
using gss_cred_id_t = void *;
using gss_ctx_id_t = void *;

// Credential usage passed to acquire_cred, so the server's credential is acquired for accepting
// tokens only.
constexpr int kAccept = 2; // GSS_C_ACCEPT
// Requested credential lifetime for acquire_cred; all bits set asks for no time limit.
constexpr OM_uint32 kIndefinite = 0xFFFFFFFFu;
// Major statuses are masked so that the low supplementary bits do not count as failure. A
// continue-needed status of 1 passes, while any routine error in bits 16-23 or calling error in
// bits 24-31 fails.
constexpr OM_uint32 kErrorMask = 0xFFFF0000u; // routine and calling errors

using import_name_fn = OM_uint32 (*)(OM_uint32 *, gss_buffer_desc *, gss_OID, gss_name_t *);
using display_name_fn = OM_uint32 (*)(OM_uint32 *, gss_name_t, gss_buffer_desc *, gss_OID *);
using release_name_fn = OM_uint32 (*)(OM_uint32 *, gss_name_t *);
using acquire_cred_fn = OM_uint32 (*)(OM_uint32 *, gss_name_t, OM_uint32, void *, int,
                                      gss_cred_id_t *, void **, OM_uint32 *);
using accept_fn = OM_uint32 (*)(OM_uint32 *, gss_ctx_id_t *, gss_cred_id_t, gss_buffer_desc *,
                                void *, gss_name_t *, gss_OID *, gss_buffer_desc *, OM_uint32 *,
                                OM_uint32 *, gss_cred_id_t *);
using release_cred_fn = OM_uint32 (*)(OM_uint32 *, gss_cred_id_t *);
using delete_ctx_fn = OM_uint32 (*)(OM_uint32 *, gss_ctx_id_t *, gss_buffer_desc *);
using release_buffer_fn = OM_uint32 (*)(OM_uint32 *, gss_buffer_desc *);
using init_ctx_fn = OM_uint32 (*)(OM_uint32 *, gss_cred_id_t, gss_ctx_id_t *, gss_name_t, gss_OID,
                                  OM_uint32, OM_uint32, void *, gss_buffer_desc *, gss_OID *,
                                  gss_buffer_desc *, OM_uint32 *, OM_uint32 *);
using inquire_cred_fn = OM_uint32 (*)(OM_uint32 *, gss_cred_id_t, gss_name_t *, OM_uint32 *, int *,
                                      void **);

// Holds the library handle and every resolved entry point. wv_auth_init fills it completely before
// publishing it, so any reader that sees a non-null pointer sees every field set. nt_service_name
// points at the library's exported OID variable and is dereferenced at each import.
struct GssLib {
    void *handle;
    gss_OID *nt_service_name;
    import_name_fn import_name;
    display_name_fn display_name;
    release_name_fn release_name;
    acquire_cred_fn acquire_cred;
    accept_fn accept_sec_context;
    release_cred_fn release_cred;
    delete_ctx_fn delete_sec_context;
    release_buffer_fn release_buffer;
    init_ctx_fn init_sec_context;
    inquire_cred_fn inquire_cred;
};

// Tried in order; the first name that opens is used.
const char *const kNames[] = {"libgssapi_krb5.so", "libgssapi_krb5.so.2"};

// The mutex serializes only init and destroy; every other entry point reads g_lib without the
// lock.
std::mutex g_mutex;
std::atomic<GssLib *> g_lib{nullptr};

GssLib *lib()
{
    // The acquire load pairs with the release store in wv_auth_init, so the fields written before
    // publication are visible here.
    return g_lib.load(std::memory_order_acquire);
}

// Casts the symbol to the field's exact pointer type. The false result lets init abandon the whole
// load when any symbol is missing.
template <typename Fn> bool sym(void *h, const char *name, Fn &out)
{
    out = reinterpret_cast<Fn>(wv_dlsym(h, name));
    return out != nullptr;
}

// Imports the host's "wvserver@<canonical name>" as a host-based service name. Returns false when
// the name can't be built, the import reports an error, or it yields no name.
bool import_service(GssLib *g, const char *host, gss_name_t *name)
{
    // Room for the 9-byte prefix, up to AUTH_SERVICE_NAME_MAX name bytes and the terminator.
    char service[AUTH_SERVICE_NAME_MAX + 16];
    if (auth_get_service_name(host, service) != 1)
        return false;
    gss_buffer_desc b{strlen(service), service};
    OM_uint32 minor = 0;
    *name = nullptr;
    return (g->import_name(&minor, &b, *g->nt_service_name, name) & kErrorMask) == 0 &&
           *name != nullptr;
}

// The user part of a principal's display text.
int32_t user_of(GssLib *g, gss_name_t name, uint32_t max_len, char *out)
{
    OM_uint32 minor = 0;
    gss_buffer_desc text{0, nullptr};
    if ((g->display_name(&minor, name, &text, nullptr) & kErrorMask) != 0)
        return 0;
    const char *p = static_cast<const char *>(text.value);
    size_t n = 0;
    // Stops at the first '/' or '@', so "alice/admin@REALM" and "alice@REALM" both give "alice".
    while (n < text.length && p[n] != '/' && p[n] != '@' && p[n] != '\0')
        n++;
    int32_t ok = 0;
    // out must hold max_len + 1 bytes; a user part of exactly max_len characters still fits with
    // its terminator.
    if (p != nullptr && n <= max_len) {
        memcpy(out, p, n);
        out[n] = '\0';
        ok = 1;
    }
    // The display buffer belongs to the library and is released on success and failure alike.
    g->release_buffer(&minor, &text);
    return ok;
}

} // namespace

WV_EXPORT int32_t wv_auth_init(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Repeated init after a successful load returns 1 without loading again.
    if (lib() != nullptr)
        return 1;
    void *h = nullptr;
    for (const char *n : kNames)
        if ((h = wv_dlopen2(n)) != nullptr)
            break;
    if (h == nullptr) {
        elog_report_dlerror("libgssapi_krb5.so");
        return 0;
    }
    // nothrow keeps an allocation failure from throwing out of this exported function; it returns
    // 0 instead.
    auto *g = new (std::nothrow) GssLib{};
    if (g == nullptr) {
        wv_dlclose(h);
        return 0;
    }
    g->handle = h;
    // Any missing symbol undoes both the open and the allocation, leaving g_lib null.
    if (!sym(h, "gss_nt_service_name", g->nt_service_name) ||
        !sym(h, "gss_import_name", g->import_name) ||
        !sym(h, "gss_display_name", g->display_name) ||
        !sym(h, "gss_release_name", g->release_name) ||
        !sym(h, "gss_acquire_cred", g->acquire_cred) ||
        !sym(h, "gss_accept_sec_context", g->accept_sec_context) ||
        !sym(h, "gss_release_cred", g->release_cred) ||
        !sym(h, "gss_delete_sec_context", g->delete_sec_context) ||
        !sym(h, "gss_release_buffer", g->release_buffer) ||
        !sym(h, "gss_init_sec_context", g->init_sec_context) ||
        !sym(h, "gss_inquire_cred", g->inquire_cred)) {
        wv_dlclose(h);
        delete g;
        return 0;
    }
    // Published only after every field is set, paired with the acquire in lib().
    g_lib.store(g, std::memory_order_release);
    return 1;
}

WV_EXPORT void wv_auth_destroy(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The pointer is cleared before the library is closed, so later readers get null instead of
    // dangling entry points. An auth_info freed after this skips the library release calls and
    // frees only its token and itself.
    GssLib *g = g_lib.exchange(nullptr, std::memory_order_acq_rel);
    if (g == nullptr)
        return;
    wv_dlclose(g->handle);
    delete g;
}

WV_EXPORT int32_t wv_auth_available(void)
{
    return lib() != nullptr ? 1 : 0;
}

// Writes "wvserver@" plus the host's canonical name into out, which needs 9 +
// AUTH_SERVICE_NAME_MAX + 1 bytes. Returns 0 for an empty host, a failed lookup or an over-long
// name.
WV_EXPORT int32_t auth_get_service_name(const char *host, char *out)
{
    if (host == nullptr || host[0] == '\0')
        return 0;
    char name[NI_MAXHOST];
    snprintf(name, sizeof name, "%s", host);
    in_addr v4{};
    // An IPv4 literal is first reverse-resolved. NI_NAMEREQD makes a missing PTR record fail, so
    // the literal stays in name instead of being replaced by numeric text.
    if (inet_pton(AF_INET, host, &v4) == 1) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr = v4;
        char found[NI_MAXHOST];
        if (getnameinfo(reinterpret_cast<sockaddr *>(&a), sizeof a, found, sizeof found, nullptr, 0,
                        NI_NAMEREQD) == 0)
            snprintf(name, sizeof name, "%s", found);
    }
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    addrinfo *res = nullptr;
    // AI_CANONNAME puts the canonical name in the first result; only that result is used.
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || res == nullptr)
        return 0;
    const char *canon = res->ai_canonname != nullptr ? res->ai_canonname : name;
    const size_t n = strlen(canon);
    int32_t ok = 0;
    if (n <= AUTH_SERVICE_NAME_MAX) {
        memcpy(out, "wvserver@", 9);
        // n + 1 copies the terminator too.
        memcpy(out + 9, canon, n + 1);
        ok = 1;
    }
    freeaddrinfo(res);
    return ok;
}

WV_EXPORT auth_info *auth_gen_client_auth_info(int32_t kind, const char *host)
{
    GssLib *g = lib();
    if (kind != AUTH_KIND_KERBEROS || g == nullptr)
        return nullptr;
    auto *info = static_cast<auth_info *>(calloc(1, sizeof(auth_info)));
    if (info == nullptr)
        return nullptr;
    gss_name_t target = nullptr;
    if (!import_service(g, host, &target)) {
        free(info);
        return nullptr;
    }
    OM_uint32 minor = 0;
    gss_buffer_desc token{0, nullptr};
    // Uses the default credential, default mechanism, no flags and no input token, so this is the
    // opening step of an exchange. The context is stored in info so that auth_info_free deletes
    // it.
    const OM_uint32 major =
        g->init_sec_context(&minor, nullptr, &info->ctx, target, nullptr, 0, 0, nullptr, nullptr,
                            nullptr, &token, nullptr, nullptr);
    g->release_name(&minor, &target);
    // A continue-needed status passes the mask. The size check keeps the length representable in
    // the 32-bit token_len field.
    if ((major & kErrorMask) != 0 || token.length == 0 || token.length > UINT32_MAX ||
        (info->token = static_cast<uint8_t *>(malloc(token.length))) == nullptr) {
        g->release_buffer(&minor, &token);
        auth_info_free(info);
        return nullptr;
    }
    memcpy(info->token, token.value, token.length);
    info->token_len = static_cast<uint32_t>(token.length);
    g->release_buffer(&minor, &token);
    return info;
}

// Accepts a client token with this host's own service credential. Only a fully completed context
// (major exactly 0) succeeds, so a continue-needed result is treated as failure. The caller frees
// the result with auth_info_free.
WV_EXPORT auth_info *auth_gen_server_auth_info(int32_t kind, uint32_t token_len,
                                               const uint8_t *token)
{
    GssLib *g = lib();
    if (kind != AUTH_KIND_KERBEROS || g == nullptr || token == nullptr || token_len == 0)
        return nullptr;
    // The node name from uname selects which service principal's credential is acquired.
    utsname u{};
    if (uname(&u) != 0)
        return nullptr;
    gss_name_t own = nullptr;
    if (!import_service(g, u.nodename, &own))
        return nullptr;
    auto *info = static_cast<auth_info *>(calloc(1, sizeof(auth_info)));
    OM_uint32 minor = 0;
    // Allocation failure and credential failure share one cleanup path; auth_info_free returns at
    // once on null.
    if (info == nullptr || (g->acquire_cred(&minor, own, kIndefinite, nullptr, kAccept, &info->cred,
                                            nullptr, nullptr) &
                            kErrorMask) != 0) {
        g->release_name(&minor, &own);
        auth_info_free(info);
        return nullptr;
    }
    g->release_name(&minor, &own);
    // cred_set, not the handle value, is what tells auth_info_free to release the credential.
    info->cred_set = 1;
    gss_buffer_desc in{token_len, const_cast<uint8_t *>(token)};
    gss_buffer_desc out{0, nullptr};
    const OM_uint32 major =
        g->accept_sec_context(&minor, &info->ctx, info->cred, &in, nullptr, &info->peer, nullptr,
                              &out, nullptr, nullptr, nullptr);
    // Any reply token for the client is discarded, empty or not.
    g->release_buffer(&minor, &out);
    if (major != 0) {
        auth_info_free(info);
        return nullptr;
    }
    // ctx_set makes auth_get_cred_user_name read the initiator in peer rather than inquire the
    // credential.
    info->ctx_set = 1;
    return info;
}

WV_EXPORT int32_t auth_get_cred_user_name(auth_info *info, uint32_t max_len, char *out)
{
    GssLib *g = lib();
    if (g == nullptr || info == nullptr || out == nullptr)
        return 0;
    // An accepted token names its initiator; the acceptor's own principal
    // would name the server, never the user who logs in.
    if (info->ctx_set == 1)
        return info->peer != nullptr ? user_of(g, info->peer, max_len, out) : 0;
    // A client-side info never sets cred, so the inquiry names the caller's default credential
    // principal.
    OM_uint32 minor = 0;
    gss_name_t name = nullptr;
    if ((g->inquire_cred(&minor, info->cred, &name, nullptr, nullptr, nullptr) & kErrorMask) != 0 ||
        name == nullptr)
        return 0;
    const int32_t ok = user_of(g, name, max_len, out);
    g->release_name(&minor, &name);
    return ok;
}

WV_EXPORT void auth_info_free(auth_info *info)
{
    if (info == nullptr)
        return;
    // Null after wv_auth_destroy; then only the token and the struct are freed.
    GssLib *g = lib();
    OM_uint32 minor = 0;
    if (g != nullptr) {
        // A client's half-made context is deleted as well: it holds the
        // ticket's session key.
        if (info->ctx != nullptr)
            g->delete_sec_context(&minor, &info->ctx, nullptr);
        if (info->cred_set == 1)
            g->release_cred(&minor, &info->cred);
        if (info->peer != nullptr)
            g->release_name(&minor, &info->peer);
    }
    if (info->token != nullptr) {
        // The token is zeroed before it is freed so its bytes are not left in released heap
        // memory.
        explicit_bzero(info->token, info->token_len);
        free(info->token);
    }
    free(info);
}
