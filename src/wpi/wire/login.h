// Login sessions: one attempt per server, the switch to another server, the
// standby login and the warnings a login leaves.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct wpi_con;
struct msgbuf;
struct comm_port;

#define WPI_WARN_PWD_CHANGE 70014
#define WPI_LOGIN_CHALLENGE 99

// 0 or 1 on success, 99 for a challenge, else a failure with records.
int32_t wpi_try_login(wpi_con *con, int32_t standby);
// Logs in at one entry of the address list: 70000, or the code of the first
// record with its text in text (cap bytes), the records cleared; 70016 for a
// challenge.
int32_t wpi_switch_server(wpi_con *con, char *text, size_t cap, uint32_t entry);
void wpi_login_standby(wpi_con *con);
int32_t wpi_add_warn_if_necessary(wpi_con *con);

// The login call's bounds. Begin and end enclose one wpi_login: its end is
// LOGIN_TIMEOUT from the start (none for 0), and while it runs a kill cuts
// it (wpi_login_cut: false when no login runs, the kill's other paths
// apply).
void wpi_login_begin(wpi_con *con);
void wpi_login_end(wpi_con *con);
bool wpi_login_cut(wpi_con *con);
// Whether the login in progress must stop: cut, or past its end; false
// outside a login.
bool wpi_login_over(const wpi_con *con);
// A pause of the login (between sweeps, after a failed choice): never past
// its end, over at once when the login is cut.
void wpi_login_pause(wpi_con *con, uint32_t ms);
// Adds the record of a login that stopped (cut, or at its end): -1.
int32_t wpi_login_stopped(wpi_con *con);
// The login's end on a port the login goes on using after the attempts
// (the settings query): its waits end by it; unbound gives the port the
// waits of a logged-in connection again. Nothing outside a login.
void wpi_login_bound_port(wpi_con *con, comm_port *port);
void wpi_login_unbound_port(wpi_con *con, comm_port *port);
