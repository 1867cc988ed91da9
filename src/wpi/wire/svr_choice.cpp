// Service resolution and server choice (see svr_choice.h).
#include "wpi/wire/svr_choice.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include "wpi/wire/conn_int.h"
#include "wpi/wire/login.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wv/comm.h"
#include "wv/hash.h"

namespace
{

// Marks are reused only while strictly fewer than this many seconds old, so a record 20 seconds
// old is reused and one 21 seconds old is rebuilt.
constexpr int64_t kMarksLifeS = 21; // marks are reused while younger than this
// Failed indexes of one sweep fit on the stack up to this count; longer address lists get a heap
// array of 4 bytes per address.
constexpr uint32_t kFailInline = 100;

// Only the space character is trimmed; a tab stays in the text, where the digit check of a port
// refuses it.
bool is_space(char c)
{
    return c == ' ';
}

// A port text: trailing spaces removed, 1 to 5 digits, at most 65,534
// (65,535 is the "no port" value, and more does not fit 16 bits).
bool parse_port(const char *b, const char *e, int32_t *out)
{
    // Only trailing spaces are dropped, so a space after the colon fails the digit check: "5236  "
    // gives 5236, " 5236" is refused.
    while (e > b && is_space(e[-1]))
        --e;
    size_t n = static_cast<size_t>(e - b);
    // Five digits at most keep the sum below 100,000, so it cannot overflow before the range
    // check; "65535" and "70000" are refused.
    if (n == 0 || n > 5)
        return false;
    int32_t v = 0;
    for (const char *p = b; p < e; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
    }
    if (v > 65534)
        return false;
    *out = v;
    return true;
}

// The host must be 1 to WPI_SVC_HOST_MAX bytes, copied as given with no trimming; out needs one
// more byte for the terminator.
bool set_host(const char *b, const char *e, char *out)
{
    size_t n = static_cast<size_t>(e - b);
    if (n == 0 || n > WPI_SVC_HOST_MAX)
        return false;
    memcpy(out, b, n);
    out[n] = '\0';
    return true;
}

const svc_addr *addrs_of(const wpi_con_svc *l)
{
    return l->addrs;
}

} // namespace

int32_t wpi_resolve_ip_port(const char *text, size_t length, char *host_out, int32_t *port_out)
{
    // The outputs are cleared first, so a refused text leaves an empty host and port -1.
    host_out[0] = '\0';
    *port_out = -1;
    if (text == nullptr)
        return WPI_ERR_CONFIG_VALUE;
    const char *b = text;
    // The scan stops at the first NUL or after length bytes, so a piece of a comma list is read
    // without the comma that follows it.
    const char *e = text + strnlen(text, length);
    while (b < e && is_space(*b))
        ++b;
    if (b == e)
        return WPI_ERR_CONFIG_VALUE;
    // In the bracketed form the host is everything up to the first ']', so the colons of an IPv6
    // address are not read as a port separator: "[::1]:5236" gives host "::1" and port 5236.
    if (*b == '[') {
        const char *close = static_cast<const char *>(memchr(b, ']', static_cast<size_t>(e - b)));
        if (close == nullptr || !set_host(b + 1, close, host_out))
            return WPI_ERR_CONFIG_VALUE;
        const char *after = close + 1;
        // "[::1]" with nothing after it is complete, and the port stays -1.
        if (after == e)
            return WPI_CODE_OK;
        if (*after != ':' || !parse_port(after + 1, e, port_out))
            return WPI_ERR_CONFIG_VALUE;
        return WPI_CODE_OK;
    }
    // Unbracketed text splits at its first colon: "db1:5236" gives "db1" and 5236, while "fe80::1"
    // leaves ":1" as the port text, which the digit check refuses.
    const char *colon = static_cast<const char *>(memchr(b, ':', static_cast<size_t>(e - b)));
    if (colon != nullptr) {
        if (!set_host(b, colon, host_out) || !parse_port(colon + 1, e, port_out))
            return WPI_ERR_CONFIG_VALUE;
        return WPI_CODE_OK;
    }
    // With no colon the whole text is the host, trailing spaces removed, and the port stays -1.
    while (e > b && is_space(e[-1]))
        --e;
    return set_host(b, e, host_out) ? WPI_CODE_OK : WPI_ERR_CONFIG_VALUE;
}

int32_t wpi_set_ip_info(wpi_con_svc *list, const char *host, int32_t port, uint16_t default_port)
{
    // -1 becomes 0xFFFF, a value parse_port never yields, so "no port" cannot be mistaken for a
    // given port; any non-zero result of the add is reported as out of memory.
    uint16_t p = port < 0 ? 0xFFFF : static_cast<uint16_t>(port);
    return wpi_con_svc_add(list, host, p, default_port) == 0 ? WPI_CODE_OK : WPI_ERR_OUT_OF_MEMORY;
}

int32_t wpi_deal_conf_ip_strs(wpi_con_svc *list, const char *text, uint16_t default_port)
{
    // A null text becomes "", which differs from text and so ends at once with nothing added; an
    // empty but non-null text goes to the parser and is refused.
    const char *p = text != nullptr ? text : "";
    for (;;) {
        const char *comma = strchr(p, ',');
        // Each piece is measured up to its comma and handed over with that length, so the parser
        // never sees the rest of the list.
        size_t n = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
        // For "a,b," the third piece is empty and not the first, so the list is accepted; for ",a"
        // the first piece is empty and the parser refuses it.
        if (comma == nullptr && n == 0 && p != text)
            return WPI_CODE_OK; // the list ended with a comma
        // A bracketed address without a port is complete only as the last
        // piece: inside the list its "]" is followed by the comma.
        if (comma != nullptr && n > 0 && p[0] == '[' && p[n - 1] == ']')
            return WPI_ERR_CONFIG_VALUE;
        // One buffer per piece; addresses already appended stay in the list when a later piece
        // fails.
        char host[WPI_SVC_HOST_MAX + 1];
        int32_t port = -1;
        int32_t r = wpi_resolve_ip_port(p, n, host, &port);
        if (r != WPI_CODE_OK)
            return r;
        r = wpi_set_ip_info(list, host, port, default_port);
        if (r != WPI_CODE_OK)
            return r;
        if (comma == nullptr)
            return WPI_CODE_OK;
        p = comma + 1;
    }
}

// The match is a case-insensitive linear search; the first node of a duplicated name wins, unnamed
// nodes are skipped, and there is no result when no list is loaded.
const conf_svc_node *wpi_find_conf_svc_node(const char *name)
{
    const conf_svc_list *l = wpi_mdl_get_svc_name_lst();
    if (l == nullptr)
        return nullptr;
    for (const conf_svc_node *n = l->head; n != nullptr; n = n->next) {
        if (n->name != nullptr && strcasecmp(n->name, name) == 0)
            return n;
    }
    return nullptr;
}

int32_t wpi_resolve_svc_name(wpi_con_svc *list, const char *name, uint16_t default_port,
                             os_rwlock **lock_out, const conf_svc_node **node_out)
{
    *lock_out = nullptr;
    *node_out = nullptr;
    // The name is truncated to fit list->name with its terminator.
    size_t nlen = strnlen(name, sizeof list->name - 1);
    memcpy(list->name, name, nlen);
    list->name[nlen] = '\0';
    // The lookups below read the configuration list, so they run under the lock this call returns.
    os_rwlock *lock = wpi_refresh_cfg_val();
    const conf_svc_node *node = wpi_find_conf_svc_node(name);
    int32_t r;
    // A configured service name gives the addresses of its section.
    if (node != nullptr) {
        r = wpi_deal_conf_ip_strs(list, node->addr_list, default_port);
    } else {
        char host[WPI_SVC_HOST_MAX + 1];
        int32_t port = -1;
        // Otherwise the name is read as an address itself.
        r = wpi_resolve_ip_port(name, strlen(name), host, &port);
        if (r == WPI_CODE_OK) {
            // A dotted or colon-bearing host is an address; a bare word with a port that names a
            // section takes that section's addresses, and the port that was given is not used:
            // "svc1:5236" resolves as section svc1.
            bool plain = strchr(host, '.') == nullptr && strchr(host, ':') == nullptr;
            if (plain && port >= 0 && (node = wpi_find_conf_svc_node(host)) != nullptr)
                r = wpi_deal_conf_ip_strs(list, node->addr_list, default_port);
            else
                r = wpi_set_ip_info(list, host, port, default_port);
        }
    }
    // On failure the lock is released here, so the caller unlocks only after success.
    if (r != WPI_CODE_OK) {
        wpi_rw_unlock_r(lock);
        return r;
    }
    *lock_out = lock;
    *node_out = node;
    return WPI_CODE_OK;
}

uint16_t wpi_adjust_switch_level(int32_t login_mode, int32_t svr_mode, int32_t svr_state,
                                 int32_t svr_flag)
{
    // Any state, mode or login mode outside these ranges is refused.
    if (svr_state < 3 || svr_state > 5 || svr_mode < 0 || svr_mode > 2 || login_mode < 0 ||
        login_mode > 4)
        return WPI_SWITCH_LEVEL_NONE;
    // State 4 ranks first, then 3, then 5.
    int s = svr_state == 4 ? 0 : svr_state == 3 ? 1 : 2; // open, mount, suspend
    constexpr uint16_t N = WPI_SWITCH_LEVEL_NONE;
    // Per login mode: base level of primary, normal, standby (N: refused).
    // A standby's level is doubled per state step and raised by its flag.
    static const uint16_t base[5][3] = {
        {0, 3, 6}, {0, N, N}, {N, N, 0}, {6, 9, 0}, {3, 0, 6},
    };
    // svr_mode 1 selects the first column, 0 the second and 2 the third.
    uint16_t b = base[login_mode][svr_mode == 1 ? 0 : svr_mode == 0 ? 1 : 2];
    if (b == N)
        return N;
    // A standby adds twice its state step and one for a set flag: login mode 0, standby, state 3,
    // flag set gives 6 + 2 + 1 = 9.
    if (svr_mode == 2)
        return static_cast<uint16_t>(b + 2 * s + (svr_flag != 0 ? 1 : 0));
    // Other modes add the step once: login mode 0, normal server, state 5 gives 3 + 2 = 5; a
    // primary in state 4 under login mode 0 gives 0 and is taken at once.
    return static_cast<uint16_t>(b + s);
}

void wpi_adjust_svc_conf_if_necessary(wpi_con *con)
{
    // Login mode 1 ranks only primaries, since its row refuses the other two columns.
    if (con->rw_separate != 0)
        con->login_mode = 1;
}

namespace
{

// The service of the connection's own service-name file: 1 when the file
// defines it (its addresses are in the list, its settings on the connection,
// its node and zone-id list kept by the connection), 0 when it does not (the
// global file decides), or the negative code that ends the login.
int32_t resolve_own(wpi_con *con, const char *server, uint16_t def)
{
    // sizeof of the literal counts its terminator, so the buffer holds the directory, '/', the
    // file name and the NUL.
    char path[WPI_OWN_SVC_DIR_SIZE + sizeof("/" CONF_SVC_FILE_NAME)];
    snprintf(path, sizeof path, "%s%c%s", con->own_svc_dir, '/', CONF_SVC_FILE_NAME);
    conf_global_conf conf;
    const int32_t read = conf_get_global_conf_value_with_path(CONF_OPT_WPI, path, &conf);
    // Only a read result of 1 looks for the service; any other result except out of memory leaves
    // r at 0 and hands the choice to the global file.
    conf_svc_node *node = read == 1 ? conf_get_svc_node(&conf.services, server) : nullptr;
    int32_t r = read == CONF_E_NO_MEMORY ? WPI_ERR_OUT_OF_MEMORY : 0;
    if (node != nullptr) {
        size_t nlen = strnlen(server, sizeof con->svc.name - 1);
        memcpy(con->svc.name, server, nlen);
        con->svc.name[nlen] = '\0';
        r = wpi_deal_conf_ip_strs(&con->svc, node->addr_list, def);
        // The node is unlinked from the file's record before that record is destroyed below, so it
        // outlives the record and the connection owns it.
        if (r == WPI_CODE_OK) {
            // The node's settings are pointed at by the connection: it
            // leaves the file's record and stays with the connection.
            if (node->prev != nullptr)
                node->prev->next = node->next;
            else
                conf.services.head = node->next;
            if (node->next != nullptr)
                node->next->prev = node->prev;
            else
                conf.services.tail = node->prev;
            conf.services.count--;
            node->prev = node->next = nullptr;
            con->own_svc_node = node;
            const conf_svc_conf *c = node->conf;
            if (c != nullptr && c->ipv6_zid[0] != '\0') {
                // An unset zone-id flag takes the process-wide flag.
                int32_t flag = c->ipv6_zid_flag == CONF_UNSET_FLAG ? wpi_mdl_get_ipv6_zid_flag()
                                                                   : c->ipv6_zid_flag;
                con->own_zid = comm_zid_adapt_create(wpi_mdl_get_env(), flag, c->ipv6_zid);
            }
            // The section's keywords and result-set cache are this
            // connection's own, not those the global file gives a service of
            // the same name.
            if (c != nullptr && c->key_words != nullptr &&
                (con->own_kw = wpi_mdl_new_key_words(c->key_words)) == nullptr)
                r = WPI_ERR_OUT_OF_MEMORY;
            // The result-set cache is built only when enable_rs_cache is exactly 1 and the keyword
            // step succeeded.
            if (r == WPI_CODE_OK && c != nullptr && c->enable_rs_cache == 1 &&
                (con->own_rs = wpi_new_rs_cache_info(c->rs_cache_size, c->rs_refresh_freq)) ==
                    nullptr)
                r = WPI_ERR_OUT_OF_MEMORY;
            if (r == WPI_CODE_OK) {
                wpi_set_svc_conf(node, con);
                con->zid_adapt = con->own_zid;
                // 1 tells the caller that the own file decided the service.
                r = 1;
            } else {
                // The node, zone-id list, keywords and cache taken so far are released together.
                wpi_free_own_svc(con);
            }
        }
    }
    // The record is destroyed on every path; a node kept by the connection was detached above.
    conf_destroy_global_conf(&conf);
    return r;
}

} // namespace

void wpi_free_own_svc(wpi_con *con)
{
    conf_svc_node_free(con->own_svc_node);
    con->own_svc_node = nullptr;
    // zid_adapt may instead hold the list found for a global service, which the connection does
    // not own; it is cleared only when it points at the own list.
    if (con->zid_adapt == con->own_zid)
        con->zid_adapt = nullptr;
    comm_zid_adapt_free(wpi_mdl_get_env(), con->own_zid);
    con->own_zid = nullptr;
    wpi_mdl_free_key_words_table(con->own_kw);
    con->own_kw = nullptr;
    wpi_free_rs_cache_info(con->own_rs);
    con->own_rs = nullptr;
}

int32_t wpi_svc_resolve_for_login(wpi_con *con, const char *server)
{
    // Each resolution starts from an empty list with no own-file settings, so a repeated login
    // does not inherit the previous one.
    wpi_reset_con_svc(&con->svc);
    wpi_free_own_svc(con);
    // A connection that already has a server keeps that server's port as the default.
    uint16_t def = con->svr != nullptr ? con->svr->key.port : WPI_DEFAULT_PORT;
    if (con->own_svc_dir[0] != '\0') {
        int32_t own = resolve_own(con, server, def);
        // A negative result ends the login; 1 means the own file defined the service.
        if (own != 0) {
            if (own < 0)
                return own;
            wpi_adjust_svc_conf_if_necessary(con);
            return WPI_CODE_OK;
        }
        // The own file did not define the service: the list is emptied before the global lookup.
        wpi_reset_con_svc(&con->svc);
    }
    os_rwlock *lock = nullptr;
    const conf_svc_node *node = nullptr;
    // On success the configuration read lock stays held until the node's settings are copied.
    int32_t r = wpi_resolve_svc_name(&con->svc, server, def, &lock, &node);
    if (r != WPI_CODE_OK)
        return r;
    if (node != nullptr)
        wpi_set_svc_conf(node, con);
    // The service's own zone-id list, when its section gives one; null lets
    // the transport use the process-wide list.
    con->zid_adapt = wpi_mdl_find_zid_adapt(con->svc.name);
    // The lock is released only after both calls that read the configuration.
    wpi_rw_unlock_r(lock);
    wpi_adjust_svc_conf_if_necessary(con);
    return WPI_CODE_OK;
}

uint32_t wpi_svc_start_index(wpi_con *con)
{
    wpi_con_svc *l = &con->svc;
    uint32_t n = l->count;
    // A single address needs no marks: index 0, with neither the marks nor the process record
    // touched.
    if (n < 2)
        return 0;
    bool reused = false;
    // The process-wide record is shared by logins, so lookup, compare, copy and destroy happen in
    // one guarded span.
    wpi_mdl_svc_enter();
    wpi_svc_ele *e = wpi_mdl_find_svc_ele(l->name);
    if (e != nullptr) {
        // Marks are reused only when the record has the same count, the same addresses in the same
        // order (host compared without case, port exactly) and is young enough.
        bool same = static_cast<uint32_t>(e->n_addrs) == n &&
                    static_cast<int64_t>(time(nullptr)) - e->created < kMarksLifeS;
        for (uint32_t i = 0; same && i < n; ++i)
            same = strcasecmp(e->addrs[i].host, addrs_of(l)[i].host) == 0 &&
                   e->addrs[i].port == addrs_of(l)[i].port;
        if (same) {
            memcpy(l->marks, e->marks, n);
            reused = true;
        } else {
            // A stale or changed record is destroyed, so the next login builds a fresh one.
            wpi_mdl_destory_svc_ele(e, wv_hash_get_fold(e->name));
        }
    }
    wpi_mdl_svc_exit();
    if (!reused)
        memset(l->marks, 0, n);
    uint32_t start;
    if (con->ep_selector != 0) {
        // ep_selector counts from 1: selector 5 with 3 addresses gives 4 % 3 = 1.
        start = static_cast<uint32_t>(con->ep_selector - 1);
        if (start >= n)
            start %= n;
    } else {
        // A new record is added only on this path; with a selector no record is created.
        if (!reused) {
            con_svc view{static_cast<int32_t>(n), l->addrs, l->marks};
            wpi_mdl_add_svc_ele(l->name, &view);
        }
        start = wpi_mdl_get_svc_ip_seed() % n;
    }
    // A marked start moves forward to the next unmarked address: with 3 addresses, start 1 and
    // marks {0,1,1} it becomes 0; when every address is marked the record and the marks are
    // cleared and the start is kept.
    if (reused && l->marks[start] == 1) {
        uint32_t i = 0;
        while (i < n && l->marks[(start + i) % n] == 1)
            ++i;
        if (i < n) {
            start = (start + i) % n;
        } else {
            wpi_mdl_reset_svc_ele_stat(l->name);
            memset(l->marks, 0, n);
        }
    }
    return start;
}

namespace
{

struct Ranker {
    wpi_con *con;
    wpi_choice *out;
    // NONE until a server ranks; lower levels are better.
    uint16_t best_level = WPI_SWITCH_LEVEL_NONE;

    // A server accepted (70000) or challenged (70016): true when the choice
    // ends with it at once.
    bool rank(int32_t idx, int32_t r, bool last)
    {
        // cur names the server just logged in to, whether or not it ranks.
        out->cur = idx;
        const wpi_key_info &k = con->svr->key;
        uint16_t lv = wpi_adjust_switch_level(con->login_mode, k.svr_mode, k.svr_state, k.svr_flag);
        // Level 0 is the best possible, so the choice ends on it.
        if (lv == 0) {
            out->best = idx;
            out->best_rc = r;
            best_level = 0;
            return true;
        }
        bool became_best = false;
        // "<=" lets a later server of equal level replace the earlier best.
        if (lv != WPI_SWITCH_LEVEL_NONE &&
            (best_level == WPI_SWITCH_LEVEL_NONE || lv <= best_level)) {
            out->best = idx;
            out->best_rc = r;
            best_level = lv;
            became_best = true;
        }
        if (r == WPI_WARN_CHALLENGE) {
            // The challenge stays due only when this server became best and was the last tried in
            // its pass; rc keeps the challenge code in either case.
            if (!(became_best && last))
                con->challenge_due = 0;
            out->rc = WPI_WARN_CHALLENGE;
        }
        return false;
    }
};

// An empty list (n 0) never matches.
bool in_list(const int32_t *list, int32_t n, int32_t code)
{
    for (int32_t i = 0; i < n; ++i)
        if (list[i] == code)
            return true;
    return false;
}

} // namespace

int32_t wpi_choose_server(wpi_con *con, uint32_t start, wpi_choice *out)
{
    // The outputs start empty, so an early return reports no best server.
    out->best = -1;
    out->cur = -1;
    out->rc = 0;
    out->best_rc = 0;
    out->text[0] = '\0';
    wpi_con_svc *l = &con->svc;
    uint32_t n = l->count;
    // With switch_time below 1 or no addresses nothing is tried and the result is 70000 with best
    // -1.
    if (con->switch_time < 1 || n == 0)
        return WPI_CODE_OK;
    int32_t inline_fail[kFailInline];
    int32_t *fails = inline_fail;
    if (n > kFailInline) {
        fails = static_cast<int32_t *>(
            di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n) * 4, __FILE__, __LINE__));
        if (fails == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
    }
    Ranker rk{con, out};
    bool done = false;
    for (int64_t sweep = 0; !done;) {
        // Failed indexes are marked only after both passes, so the second pass does not retry an
        // address that failed earlier in the same sweep.
        uint32_t n_fail = 0;
        // The first pass tries unmarked addresses from start onward, wrapping around.
        for (uint32_t k = 0; k < n && !done; ++k) {
            uint32_t idx = (start + k) % n;
            if (l->marks[idx] == 1)
                continue;
            // The connection logs in to idx; the text receives the server's failure text.
            int32_t r = wpi_switch_server(con, out->text, sizeof out->text, idx);
            out->rc = r;
            // A login cut by a kill, or at its end, tries nothing more; the
            // address is not to blame.
            if (wpi_login_over(con)) {
                done = true;
                out->cur =
                    r == WPI_CODE_OK || r == WPI_WARN_CHALLENGE ? static_cast<int32_t>(idx) : -1;
                break;
            }
            if (r == WPI_CODE_OK || r == WPI_WARN_CHALLENGE) {
                done = rk.rank(static_cast<int32_t>(idx), r, k == n - 1);
            } else if (r == WPI_ERR_NET || r == WPI_ERR_SOCKET_CREATE) {
                // A network or socket failure is recorded in the process-wide record and queued
                // for marking.
                wpi_mdl_svc_set_stat(l->name, static_cast<int32_t>(idx), &l->addrs[idx], 1);
                fails[n_fail++] = static_cast<int32_t>(idx);
                out->cur = -1;
            } else if (r == WPI_SVR_SESSION_LIMIT) {
                // A full server is passed over without a mark, so it is tried again on the next
                // sweep.
                out->cur = -1;
            } else if (in_list(con->reconnect_errors, con->n_reconnect_errors, r)) {
                out->cur = -1;
            } else {
                done = true; // a failure the list does not name ends the choice
                out->cur = -1;
            }
        }
        // The second pass retries the addresses marked before this sweep, in index order rather
        // than from start.
        for (uint32_t idx = 0; idx < n && !done; ++idx) {
            if (l->marks[idx] != 1)
                continue;
            int32_t r = wpi_switch_server(con, out->text, sizeof out->text, idx);
            out->rc = r;
            if (wpi_login_over(con)) {
                done = true;
                out->cur = -1;
                break;
            }
            if (r == WPI_CODE_OK || r == WPI_WARN_CHALLENGE) {
                // A marked address that answers loses its mark here and in the process record.
                l->marks[idx] = 0;
                wpi_mdl_svc_set_stat(l->name, static_cast<int32_t>(idx), &l->addrs[idx], 0);
                done = rk.rank(static_cast<int32_t>(idx), r, idx == n - 1);
            } else {
                out->cur = -1;
            }
        }
        for (uint32_t i = 0; i < n_fail; ++i)
            l->marks[fails[i]] = 1;
        // A best level of 1 or 2, for example a primary in state 3 under login mode 0, ends the
        // sweeps without another round.
        if (done || (rk.best_level != WPI_SWITCH_LEVEL_NONE && rk.best_level <= 2))
            break;
        // sweep counts from 0, so switch_time 3 allows at most 3 sweeps.
        if (++sweep >= con->switch_time)
            break;
        const int64_t pause = con->switch_interval;
        // The interval is clamped: a negative or zero interval means no pause, one past INT32_MAX
        // pauses INT32_MAX.
        wpi_login_pause(con, pause <= 0          ? 0
                             : pause > INT32_MAX ? INT32_MAX
                                                 : static_cast<uint32_t>(pause));
        if (wpi_login_over(con))
            break;
    }
    if (fails != inline_fail)
        di_free(&wpi_mem_mgmt, fails);
    // Always 70000 once the sweeps run; the outcome is in out.
    return WPI_CODE_OK;
}
