// Service resolution and server choice: the server name of a login becomes
// the connection's address list; the addresses are tried in a fixed order
// over sweeps, network failures are remembered for later logins of the
// process, and accepting servers are ranked by mode and state against the
// login mode.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wpi/core/conn.h"
#include "wv/os_mutex.h"
#include "wv/wv_svc_conf.h"

struct wpi_con;

#define WPI_SWITCH_LEVEL_NONE 0xFFFFu
#define WPI_SVC_HOST_MAX 64
// The server's "exceed maximum session limitation": try the next address.
#define WPI_SVR_SESSION_LIMIT (-6001)

// One address of length bytes of text: host (at most 64 characters) into
// host_out of 65 bytes, port into *port_out (-1 when none was given).
// 70000 or WPI_ERR_CONFIG_VALUE.
int32_t wpi_resolve_ip_port(const char *text, size_t length, char *host_out, int32_t *port_out);
// Appends the address (port -1: default_port); 70000 or WPI_ERR_OUT_OF_MEMORY.
int32_t wpi_set_ip_info(wpi_con_svc *list, const char *host, int32_t port, uint16_t default_port);
// A comma list of addresses, appended in order; 70000 or the first error.
int32_t wpi_deal_conf_ip_strs(wpi_con_svc *list, const char *text, uint16_t default_port);
// The caller holds the configuration lock.
const conf_svc_node *wpi_find_conf_svc_node(const char *name);
// 70000 with the configuration read lock held and handed out (*lock_out),
// and the service node when the name or its word named one; an error with
// the lock released.
int32_t wpi_resolve_svc_name(wpi_con_svc *list, const char *name, uint16_t default_port,
                             os_rwlock **lock_out, const conf_svc_node **node_out);
uint16_t wpi_adjust_switch_level(int32_t login_mode, int32_t svr_mode, int32_t svr_state,
                                 int32_t svr_flag);
void wpi_adjust_svc_conf_if_necessary(wpi_con *con);

// Resolution and the service's settings for a login: 70000 or an error.
// Looks in the file of the connection's own service-name directory first
// (attribute 12431), then in the global service-name list.
int32_t wpi_svc_resolve_for_login(wpi_con *con, const char *server);
// Frees the service and zone-id list taken from the own file.
void wpi_free_own_svc(wpi_con *con);
// The marks of the last logins within 20 s and the first index to try.
uint32_t wpi_svc_start_index(wpi_con *con);

// The outcome of the sweeps.
struct wpi_choice {
    int32_t best;    // index, or -1
    int32_t cur;     // the index the connection is logged in to now, or -1
    int32_t rc;      // the last result
    int32_t best_rc; // the result of best when it was logged in (70000 or 70016)
    char text[4097]; // the text of the last failure
};

// Runs the sweeps from start; 70000, or WPI_ERR_OUT_OF_MEMORY when the failure list cannot
// be had.
int32_t wpi_choose_server(wpi_con *con, uint32_t start, wpi_choice *out);
