// Login: credentials, resolution and server choice, one attempt per server,
// the steps after a successful choice (password change, standby login,
// login mark, server parameters).
#pragma once

#include <stddef.h>
#include <stdint.h>

struct wpi_con;
struct msgbuf;

#define WPI_WARN_PWD_CHANGE 70014
#define WPI_LOGIN_CHALLENGE 99

// 0, 99 (a RADIUS challenge: record 70016 with its text) or -1.
int32_t wpi_login_inner(wpi_con *con, const char *server, const char *user, const char *password);
// 0 or 1 on success, 99 for a challenge, else a failure with records.
int32_t wpi_try_login(wpi_con *con, int32_t standby);
// Logs in at one entry of the address list: 70000, or the code of the first
// record with its text in text (cap bytes), the records cleared; 70016 for a
// challenge.
int32_t wpi_switch_server(wpi_con *con, char *text, size_t cap, uint32_t entry);
void wpi_login_standby(wpi_con *con);
int32_t wpi_get_ini_info(wpi_con *con);
int32_t wpi_chg_user_pwd(wpi_con *con);
int32_t wpi_add_warn_if_necessary(wpi_con *con);
// The password change's reply: a negative return code becomes a record with
// the converted text and -1; otherwise the crypto device checks the body.
int32_t wpi_resp_nsimple_for_qx(wpi_con *con, const msgbuf *buf);
