// Commit, rollback, kill, liveness and logout of a connection.
#pragma once

#include <stdint.h>

struct wpi_con;
struct msgbuf;

// The reply readers of commit and rollback: 0, or -1 with the server's
// error on the connection.
int32_t wpi_resp_commit(wpi_con *con, const msgbuf *buf);
int32_t wpi_resp_rollback(wpi_con *con, const msgbuf *buf);
// The body of commit (command 8) or rollback (9) after the handle check:
// the reply's result (0 or 1), or -1 with a record on the connection.
int32_t wpi_commit_inner(wpi_con *con, int16_t command);
// 1 when a liveness request to the primary got a reply that passed its
// checks.
int32_t wpi_con_is_active_inner(wpi_con *con);
// 0, or -1 with WPI_ERR_NOT_OPENED when the connection is not logged in.
int32_t wpi_logout_inner(wpi_con *con);
int32_t wpi_kill_con_inner(wpi_con *con);
