// What every reply reader shares: the error block and its text, warning
// codes, the end of a transaction, the replies that carry nothing else, the
// allocation of a server statement, and the read-write balance.
#pragma once

#include <stdint.h>

#include "wpi/core/diag.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"

#define WPI_ERRMSG_TEXT_MAX 4096 // converted; the buffer holds one more
#define WPI_CODE_SUCCESS 70000

// Converts the error block's text into dst (WPI_ERRMSG_TEXT_MAX + 1 bytes,
// terminated, cut at a character boundary) by the receive conversion mode.
// Answers the offset from the start of the message of the first byte after
// the block, or WPI_ERR_INVALID_MSG with an empty text when the block does not lie
// within the reply or a length is negative.
int32_t wpi_resp_get_err_msg(const msgbuf *buf, const wpi_cnvt_info *cnvt, char *dst);
int32_t wpi_is_valid_warn_code(int32_t code);
int32_t wpi_trx_is_over(int32_t state);
// 0, or -1 with a record of the server's code and text in diag.
int32_t wpi_resp_nsimple(wpi_diag *diag, const msgbuf *buf, const wpi_cnvt_info *cnvt);
void wpi_req_alloc_stmt(msgbuf *buf);
// 70000, or the server's negative code with its text in dst (or WPI_ERR_INVALID_MSG).
int32_t wpi_resp_alloc_stmt(wpi_stmt *stmt, const msgbuf *buf, char *dst,
                            const wpi_cnvt_info *cnvt);
// The allocation on the second server of a pair: 0, or -1 with a record on
// the connection (WPI_ERR_SVR_VERSION when the two servers' statement bytes differ).
int32_t wpi_resp_alloc_stmt_for_rwseparate(wpi_con *con, wpi_stmt *stmt, const msgbuf *buf);
void wpi_resp_switch_con_svr(wpi_con *con, int32_t svr_sel, int32_t trx_state);
