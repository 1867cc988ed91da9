// The login call: credentials, resolution and server choice, the steps after
// a successful choice (password change, login mark, server parameters).
#pragma once

#include <stdint.h>

struct wpi_con;
struct msgbuf;

// 0, 99 (a RADIUS challenge: record 70016 with its text) or -1.
int32_t wpi_login_inner(wpi_con *con, const char *server, const char *user, const char *password);
int32_t wpi_get_ini_info(wpi_con *con);
int32_t wpi_chg_user_pwd(wpi_con *con);
// The password change's reply: a negative return code becomes a record with
// the converted text and -1; otherwise the crypto device checks the body.
int32_t wpi_resp_nsimple_for_qx(wpi_con *con, const msgbuf *buf);
