// The checks of the special commands' replies (the fast loader's, XA's,
// remote I/O's) that the round trip runs with message checking on, and the
// table and column information readers that keep the same bounds without.
#pragma once

#include <stdint.h>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/xchg.h"
#include "wv/wvtime.h"

struct wpi_cnvt_info;

// The longest name a table or column information reply may carry.
#define WPI_FLDR_REPLY_NAME_MAX 128u

// The reply body as the received length bounds it.
inline wv::ByteReader wpi_fldr_reply_body(const msgbuf *buf)
{
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(MSG_HDR_LEN);
    return wv::ByteReader(r.ok() ? buf->reply + MSG_HDR_LEN : nullptr, r.left());
}

// Copies the body into out of cap bytes: 0, or WPI_ERR_INVALID_ARG when it does not fit
// (nothing written).
int32_t wpi_fldr_copy_body(const msgbuf *buf, void *out, uint32_t cap, uint32_t *outlen);

// Converts by a receive-side mode (1 UTF-8 to local_cp, 2 server_cp to
// UTF-8, 3 GBK to GB18030, 4 GB18030 to GBK): the converter's result and
// its counts; any other mode answers 70000 and touches nothing.
int32_t wpi_fldr_charset_convert(int32_t mode, int32_t server_cp, int32_t local_cp, const char *src,
                                 int64_t srclen, char *dst, int64_t dstcap, uint64_t *chars,
                                 int64_t *used, int64_t *written);

// 70000, or WPI_ERR_INVALID_MSG when a length or count would lead a reader past the
// received bytes.
int32_t wpi_validate_check_tab_fast_ins(const msgbuf *buf);
int32_t wpi_validate_xa(const msgbuf *buf);
int32_t wpi_validate_fldr_lob_put(const msgbuf *buf);
int32_t wpi_validate_rio(const msgbuf *buf);
// The time stamps of command 71: the count the reply gives fits what came.
int32_t wpi_validate_table_ts(const msgbuf *buf);
// The field-encryption check key of command 80: a key text the reader
// takes (WPI_FENC_KEY_TEXT_MAX bytes at most) that lies inside the reply.
int32_t wpi_validate_fe_get_feck(const msgbuf *buf);
int32_t wpi_validate_fldr_get_tab_info(const wpi_cnvt_info *cv, const msgbuf *buf);
int32_t wpi_validate_fldr_get_col_info(const wpi_cnvt_info *cv, const msgbuf *buf);

// The body of a table (command 53) or column (command 120) information
// reply into out of cap bytes, rewritten by the connection's receive mode
// (as received under mode 0): 0 with the length in *outlen, WPI_ERR_INVALID_MSG for a
// reply the check refuses, WPI_ERR_INVALID_ARG when it does not fit (written up to the
// capacity at most).
int32_t wpi_resp_fldr_tab_info_body(const wpi_cnvt_info *cv, const msgbuf *buf, void *out,
                                    uint32_t cap, uint32_t *outlen);
int32_t wpi_resp_fldr_col_info_body(const wpi_cnvt_info *cv, const msgbuf *buf, void *out,
                                    uint32_t cap, uint32_t *outlen);

// The body of a fast-insert check (command 23): 0 with *fast 0 or 1, the
// two names (at most 128 bytes and a terminator each) and *count column
// numbers; WPI_ERR_INVALID_MSG (only *fast written, 0) for a reply the check refuses.
int32_t wpi_resp_check_tab_fast_ins(const msgbuf *buf, int32_t *fast, char *name1, char *name2,
                                    uint16_t *count, int16_t *cols);
// The XA reply (command 60) of operation op: 70000, the server's negative
// code with its text in errtext (WPI_ERRMSG_TEXT_MAX + 1 bytes), -9314 with
// "[host]:port", WPI_ERR_OUT_OF_MEMORY, or WPI_ERR_INVALID_MSG. Recovered ids go to a block of
// os_malloc the caller frees.
int32_t wpi_resp_xa(const msgbuf *buf, const wpi_cnvt_info *cnvt, char *errtext, int32_t *xa_result,
                    int32_t op, int32_t *count, uint8_t **xids);

// Where a subscription entry (commands 132, 133) goes; null outputs are
// skipped.
struct wpi_sub_entry_out {
    void *buf;
    uint32_t cap;
    uint32_t *outlen;
    int64_t *q[4];
    int32_t *i52, *i56, *i57, *has_time;
    wvtime *t1, *t2;
};
// 0; the server's negative code with its text in errtext (*outlen the
// reply's length value); WPI_ERR_INVALID_MSG for a reply too short for its header or for
// the times it flags; WPI_ERR_INVALID_ARG when the data does not fit (nothing copied).
int32_t wpi_resp_subscribe_entry(const msgbuf *buf, const wpi_cnvt_info *cv, char *errtext,
                                 const wpi_sub_entry_out &o);
