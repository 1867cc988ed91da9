// Fail-over: a connection that lost its server, or was told to go elsewhere,
// logs in again over its address list (or at the listed address a redirect
// names); after a redirect its statements are rebuilt (stmt_rebuild.h).
#pragma once

#include <stdint.h>

struct wpi_con;
struct wpi_stmt;
struct msgbuf;

#define WPI_CODE_SWITCHED 70015

// The move over the address list, run without the exchange mutex (or inside
// a redirect, which holds it): WPI_ERR_SWITCHED when the connection is logged in to a
// server again, WPI_ERR_SWITCH_FAILED when not (the connection then disconnected).
int32_t wpi_comm_switch(wpi_con *con);
// Runs with the exchange mutex held: 70000 when no redirect is due, 70015
// after a redirect whose statements were rebuilt, else a negative code.
int32_t wpi_redirect_con_if_necessary(wpi_con *con);

// The index of the entry of the connection's address list equal to host
// (ignoring case) and port, or -1. A server may only send the client to an
// address the application configured.
int32_t wpi_con_listed_addr(const wpi_con *con, const char *host, uint16_t port);
// A "host:port" text (split at its last ':') naming a listed address: its
// index, or -1 for anything else (no colon, a port outside 1-65,534, a host
// over 64 characters, an address not listed).
int32_t wpi_con_listed_target(const wpi_con *con, const char *text, uint32_t len);

// Test hook, not exported: called with every wait between attempts (in
// milliseconds) before the thread sleeps it; null stops recording.
typedef void (*wpi_switch_sleep_fn)(void *arg, int64_t ms);
void wpi_set_switch_sleep_recorder(wpi_switch_sleep_fn fn, void *arg);
