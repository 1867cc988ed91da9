// Fail-over and statement rebuild (see failover.h).
#include "wpi/wire/failover.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/login.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/wire/svr_choice.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/wire/xchg.h"

namespace
{

constexpr size_t kTextCap = 4097;

std::atomic<wpi_switch_sleep_fn> g_sleep_fn{nullptr};
std::atomic<void *> g_sleep_arg{nullptr};

const svc_addr *addrs_of(const wpi_con *con)
{
    return con->svc.addrs != nullptr ? con->svc.addrs : con->svc.inline_addrs;
}

// The login mark. Inside a redirect the round trip already holds the
// exchange mutex that wpi_set_con_login would take.
void mark_login(wpi_con *con)
{
    if (con->redirect_busy == 1) {
        con->generation++;
        con->logged_in = 1;
        con->connected = 1;
    } else {
        wpi_set_con_login(con);
    }
}

void disconnect(wpi_con *con)
{
    wpi_disconn_low(con, con->redirect_busy == 1 ? 1 : 0);
}

// One login attempt at a list entry: the statements lose their server ids
// first, as the port they belong to is cleared.
int32_t attempt(wpi_con *con, uint32_t idx)
{
    wpi_stmt_side_of().unable(con);
    char text[kTextCap];
    return wpi_switch_server(con, text, sizeof text, idx);
}

void wait_between(int64_t ms)
{
    wpi_switch_sleep_fn fn = g_sleep_fn.load(std::memory_order_acquire);
    if (fn != nullptr)
        fn(g_sleep_arg.load(std::memory_order_acquire), ms);
    // A plain sleep with no lock held: other threads' round trips wait on
    // the switch event, not on this thread.
    if (ms > 0)
        usleep(static_cast<useconds_t>(ms > 4000000 ? 4000000 : ms) * 1000u);
}

void mark_failed(wpi_con *con, uint32_t idx)
{
    wpi_mdl_svc_set_stat(con->svc.name, static_cast<int32_t>(idx), &addrs_of(con)[idx], 1);
}

bool listed_error(const wpi_con *con, int32_t code)
{
    for (int32_t i = 0; i < con->n_reconnect_errors; ++i)
        if (con->reconnect_errors != nullptr && con->reconnect_errors[i] == code)
            return true;
    return false;
}

// After a successful login at the chosen server: the standby of a
// read-write pair, the login mark; WPI_ERR_SWITCHED.
int32_t moved(wpi_con *con)
{
    if (con->rw_active == 1)
        wpi_login_standby(con);
    mark_login(con);
    return WPI_ERR_SWITCHED;
}

} // namespace

void wpi_set_switch_sleep_recorder(wpi_switch_sleep_fn fn, void *arg)
{
    g_sleep_arg.store(arg, std::memory_order_release);
    g_sleep_fn.store(fn, std::memory_order_release);
}

int32_t wpi_con_listed_addr(const wpi_con *con, const char *host, uint16_t port)
{
    const svc_addr *list = addrs_of(con);
    for (uint32_t i = 0; i < con->svc.count; ++i)
        if (list[i].port == port && strcasecmp(list[i].host, host) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t wpi_con_listed_target(const wpi_con *con, const char *text, uint32_t len)
{
    const char *colon = nullptr;
    for (uint32_t i = 0; i < len; ++i) {
        if (text[i] == '\0')
            return -1;
        if (text[i] == ':')
            colon = text + i;
    }
    if (colon == nullptr)
        return -1;
    size_t hlen = static_cast<size_t>(colon - text);
    size_t plen = len - hlen - 1;
    if (hlen == 0 || hlen > WPI_SVC_HOST_MAX || plen == 0 || plen > 5)
        return -1;
    char host[WPI_SVC_HOST_MAX + 1];
    memcpy(host, text, hlen);
    host[hlen] = '\0';
    uint32_t port = 0;
    for (size_t i = 0; i < plen; ++i) {
        char c = colon[1 + i];
        if (c < '0' || c > '9')
            return -1;
        port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (port < 1 || port > 65534)
        return -1;
    return wpi_con_listed_addr(con, host, static_cast<uint16_t>(port));
}

// ---- The move over the address list -------------------------------------------------

int32_t wpi_comm_switch(wpi_con *con)
{
    uint32_t n = con->svc.count;
    int64_t budget = 0;
    if (n > 0 && __builtin_mul_overflow(con->switch_time, static_cast<int64_t>(n), &budget))
        budget = INT64_MAX;
    // A redirect to a node the server named goes to that listed entry only.
    int32_t by_addr = -1;
    if (con->redirect_by_addr == 1) {
        by_addr = wpi_con_listed_addr(con, con->redirect_addr.host, con->redirect_addr.port);
        if (by_addr < 0)
            budget = 0;
    }
    if (budget >= 1) {
        uint32_t idx;
        if (n == 1)
            idx = 0;
        else if (con->ep_selector != 0)
            idx = static_cast<uint32_t>(con->ep_selector - 1) % n;
        else
            idx = wpi_mdl_get_svc_ip_seed() % n;
        int32_t best = -1;
        int32_t cur = -1; // the entry the connection is logged in to now
        uint16_t best_level = WPI_SWITCH_LEVEL_NONE;
        for (int64_t count = 0;;) {
            uint32_t at = by_addr >= 0 ? static_cast<uint32_t>(by_addr) : idx;
            int32_t r = attempt(con, at);
            cur = -1;
            if (r == WPI_CODE_OK) {
                const wpi_key_info &k = con->svr->key;
                uint16_t lv =
                    wpi_adjust_switch_level(con->login_mode, k.svr_mode, k.svr_state, k.svr_flag);
                if (lv == 0)
                    return moved(con);
                cur = static_cast<int32_t>(at);
                if (lv != WPI_SWITCH_LEVEL_NONE &&
                    (best_level == WPI_SWITCH_LEVEL_NONE || lv <= best_level)) {
                    best = static_cast<int32_t>(at);
                    best_level = lv;
                }
                if (best_level <= 2 || by_addr >= 0)
                    break;
            } else if (r == WPI_ERR_NET || r == WPI_ERR_SOCKET_CREATE) {
                mark_failed(con, at);
            } else if (r == WPI_SVR_SESSION_LIMIT) {
                // the next address
            } else if (!listed_error(con, r)) {
                break;
            }
            ++count;
            idx = (idx + 1) % n;
            if (count >= budget)
                break;
            if (count % n == 0)
                wait_between(con->switch_interval);
        }
        if (best >= 0) {
            // The server that ranked best, unless the connection is still
            // logged in to it from the last attempt.
            if (cur == best)
                return moved(con);
            int32_t r = attempt(con, static_cast<uint32_t>(best));
            if (r == WPI_CODE_OK)
                return moved(con);
            if (r == WPI_ERR_NET || r == WPI_ERR_SOCKET_CREATE)
                mark_failed(con, static_cast<uint32_t>(best));
        }
    }
    con->connected = 0;
    wpi_stmt_side_of().unable(con);
    disconnect(con);
    return WPI_ERR_SWITCH_FAILED;
}

// ---- Redirect ---------------------------------------------------------------------------

int32_t wpi_redirect_con_if_necessary(wpi_con *con)
{
    if (con->redirect_due == 0)
        return WPI_CODE_OK;
    con->redirect_busy = 1;
    con->connected = 0;
    int32_t target = -1;
    if (con->redirect_target[0] != '\0')
        target = wpi_con_listed_target(con, con->redirect_target,
                                       static_cast<uint32_t>(strlen(con->redirect_target)));
    int32_t r;
    if (target >= 0) {
        int32_t s = attempt(con, static_cast<uint32_t>(target));
        if (s == WPI_CODE_OK) {
            mark_login(con);
            int32_t b = wpi_stmt_side_of().rebuild(con);
            r = b < 0 ? b : WPI_CODE_SWITCHED;
        } else {
            // A challenge is no way to continue a running session.
            r = s < 0 ? s : WPI_ERR_SWITCH_FAILED;
            con->connected = 0;
            disconnect(con);
        }
    } else if (con->svc.count < 2) {
        wpi_stmt_side_of().unable(con);
        disconnect(con);
        r = WPI_ERR_NET;
    } else {
        r = wpi_comm_switch(con);
        if (r == WPI_ERR_SWITCHED) {
            int32_t b = wpi_stmt_side_of().rebuild(con);
            r = b < 0 ? b : WPI_CODE_SWITCHED;
        }
    }
    con->redirect_busy = 0;
    con->redirect_due = 0;
    con->redirect_target[0] = '\0';
    return r;
}
