// Login sessions: one attempt per server, the switch to another server, the
// standby login and the warnings a login leaves.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct wpi_con;
struct msgbuf;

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
