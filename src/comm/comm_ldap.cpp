// LDAP bind over TLS for host programs, on the OpenLDAP client library
// loaded at run time. The session is opened in the clear and switched to TLS
// before anything else; a session whose TLS does not start is never used, so
// a name and password never travel unprotected.
#include <mutex>
#include <new>
#include <string.h>

#include "wv/aq_print.h"
#include "wv/comm_auth.h"
#include "wv/elog.h"
#include "wv/utl_sys.h"

namespace
{

// Mirrors the library's length-and-pointer credential: bv_len counts the bytes at bv_val, which
// need not end in a NUL.
struct berval_t {
    unsigned long bv_len;
    char *bv_val;
};

using init_fn = void *(*)(const char *host, int port);
using open_fn = void *(*)(const char *host, int port);
using bind_s_fn = int (*)(void *ld, const char *who, const char *cred, int method);
using simple_bind_s_fn = int (*)(void *ld, const char *who, const char *passwd);
using sasl_bind_s_fn = int (*)(void *ld, const char *dn, const char *mechanism,
                               const berval_t *cred, void *sctrls, void *cctrls,
                               berval_t **servercred);
using unbind_fn = int (*)(void *ld);
using set_option_fn = int (*)(void *ld, int option, const void *value);
using start_tls_s_fn = int (*)(void *ld, void *sctrls, void *cctrls);

// Entry points resolved from the loaded library; load_locked fills every pointer or discards the
// whole struct, so a non-null g_lib has all of them set.
struct LdapLib {
    void *handle = nullptr;
    init_fn init = nullptr;
    open_fn open = nullptr;
    bind_s_fn bind_s = nullptr;
    simple_bind_s_fn simple_bind_s = nullptr;
    sasl_bind_s_fn sasl_bind_s = nullptr;
    unbind_fn unbind = nullptr;
    set_option_fn set_option = nullptr;
    start_tls_s_fn start_tls_s = nullptr;
};

constexpr int kDefaultPort = 389;
constexpr int kOptProtocolVersion = 0x0011;
constexpr int kVersion3 = 3;
// Tried in this order; the first name that opens is kept.
const char *const kNames[] = {"libldap.so", "libldap.so.2", "libldap-2.5.so.0"};

// Guards g_lib and g_ld: every exported call takes it, and the helpers ending in _locked expect it
// already held.
std::mutex g_mutex;
LdapLib *g_lib = nullptr;
// The one session shared by all callers, set only after TLS started on it; null means no usable
// session.
void *g_ld = nullptr;

// Casts the looked-up symbol to the pointer type of out; false when the symbol is absent.
template <typename Fn> bool bind_sym(void *h, const char *name, Fn &out)
{
    out = reinterpret_cast<Fn>(wv_dlsym(h, name));
    return out != nullptr;
}

// Returns 1 at once when already loaded, so repeated calls open the library only once. Returns 0
// when no name opens, memory runs out or any symbol is missing, and then leaves g_lib null with
// the handle closed.
int32_t load_locked()
{
    if (g_lib != nullptr)
        return 1;
    void *h = nullptr;
    for (const char *name : kNames)
        if ((h = wv_dlopen2(name)) != nullptr)
            break;
    if (h == nullptr) {
        elog_report_dlerror("libldap.so");
        return 0;
    }
    auto *lib = new (std::nothrow) LdapLib;
    if (lib == nullptr) {
        wv_dlclose(h);
        return 0;
    }
    lib->handle = h;
    if (!bind_sym(h, "ldap_init", lib->init) || !bind_sym(h, "ldap_open", lib->open) ||
        !bind_sym(h, "ldap_bind_s", lib->bind_s) ||
        !bind_sym(h, "ldap_simple_bind_s", lib->simple_bind_s) ||
        !bind_sym(h, "ldap_sasl_bind_s", lib->sasl_bind_s) ||
        !bind_sym(h, "ldap_unbind", lib->unbind) ||
        !bind_sym(h, "ldap_set_option", lib->set_option) ||
        !bind_sym(h, "ldap_start_tls_s", lib->start_tls_s)) {
        wv_dlclose(h);
        delete lib;
        return 0;
    }
    g_lib = lib;
    return 1;
}

// g_ld is cleared even when no library is loaded, so later calls see no session.
void close_session_locked()
{
    if (g_ld != nullptr && g_lib != nullptr)
        g_lib->unbind(g_ld);
    g_ld = nullptr;
}

} // namespace

WV_EXPORT int32_t vio_load_ldap_lib(const char * /*path*/)
{
    // 1 when the library and all its entry points are available, 0 otherwise.
    std::lock_guard<std::mutex> lock(g_mutex);
    return load_locked();
}

WV_EXPORT int32_t vio_ldap_init(const char *host)
{
    if (host == nullptr || host[0] == '\0')
        return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (load_locked() != 1) {
        aq_printf_inner("wv ldap load library failed.\n");
        return WV_LDAP_ERR;
    }
    // A second start replaces the session rather than leaking it.
    close_session_locked();
    // Each failure below unbinds the new handle and leaves g_ld null, so a bind is refused until a
    // later start succeeds.
    void *ld = g_lib->open(host, kDefaultPort);
    if (ld == nullptr) {
        aq_printf_inner("wv ldap open failed.\n");
        return WV_LDAP_ERR;
    }
    int rc = g_lib->set_option(ld, kOptProtocolVersion, &kVersion3);
    if (rc != 0) {
        aq_printf_inner("ldap set option of protocol version3 failed with 0x%x.\n", rc);
        g_lib->unbind(ld);
        return WV_LDAP_ERR;
    }
    aq_printf_inner("Please input the password of LDAP key file.\n");
    // StartTLS runs on the connection opened in the clear; only a session for which it returned 0
    // is stored.
    rc = g_lib->start_tls_s(ld, nullptr, nullptr);
    if (rc != 0) {
        aq_printf_inner("ldap start tls failed with 0x%x.\n", rc);
        g_lib->unbind(ld);
        return WV_LDAP_ERR;
    }
    g_ld = ld;
    return 0;
}

WV_EXPORT int32_t wv_ldap_auth_ssl(const char *name, const char *password)
{
    // Binds name over the session made by vio_ldap_init; 0 on success, WV_LDAP_ERR when there is
    // no session or the bind fails.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_ld == nullptr)
        return WV_LDAP_ERR;
    // A simple bind with an empty password is an unauthenticated bind, which
    // a directory may grant to anybody: it never stands for a login.
    if (name == nullptr || password == nullptr || password[0] == '\0') {
        aq_printf_inner("ldap bind refused: empty password.\n");
        return WV_LDAP_ERR;
    }
    // The length comes from strlen, so a password ends at its first NUL byte.
    berval_t cred{strlen(password), const_cast<char *>(password)};
    // A null mechanism makes this a simple bind with the password as its credential.
    const int rc = g_lib->sasl_bind_s(g_ld, name, nullptr, &cred, nullptr, nullptr, nullptr);
    if (rc != 0) {
        aq_printf_inner("ldap bind failed with 0x%x.\n", unsigned(rc));
        return WV_LDAP_ERR;
    }
    return 0;
}

WV_EXPORT void vio_ldap_destroy(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_lib == nullptr)
        return;
    // The session is ended before the library is closed, because unbind is one of the library's
    // own functions; a later start loads the library again.
    close_session_locked();
    wv_dlclose(g_lib->handle);
    delete g_lib;
    g_lib = nullptr;
}
