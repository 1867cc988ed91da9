// Reply basics. The reply is the server's bytes: every length in it is
// checked against reply_len before it moves a read.
#include "wpi/wire/response.h"

#include <string.h>

#include "base/codec.h"
#include "wv/wv_codepage.h"

namespace
{

constexpr int32_t kCpUtf8 = 1;
constexpr int32_t kCpGbk = 2;
constexpr int32_t kCpBig5 = 3;
constexpr int32_t kCpGb18030 = 10;

// A reply too short to hold the return code yields WPI_ERR_INVALID_MSG, which the callers below
// compare against to skip reading the text.
int32_t ret_code(const msgbuf *buf)
{
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(MSG_HDR_RET_CODE);
    int32_t v = r.i32le();
    return r.ok() ? v : WPI_ERR_INVALID_MSG;
}

// The code-page routine counts a UTF-8 lead byte cut at the end as one
// byte; the width by the lead byte alone shows the cut.
int32_t utf8_width(uint8_t lead)
{
    // Bytes below 0xC0 count as one. For example, lead 0xE4 gives 3, so a cut that leaves fewer
    // than 3 bytes shows.
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

// Copies at most max bytes, backing off to the start of a character of the
// code page when the cut falls inside one.
int64_t copy_cut(const char *src, int64_t len, int32_t cp, char *dst, int64_t max)
{
    // Steps by whole characters, and a width of 0 or less counts as 1 so the loop always moves.
    // For example, UTF-8 'a' then a 3-byte character with len 4 and max 3: after n is 1 the next
    // width would reach 4, so 1 byte is kept.
    int64_t n = 0;
    while (n < len) {
        int32_t w = cp == kCpUtf8 ? utf8_width(static_cast<uint8_t>(src[n]))
                                  : encoding_mblen(cp, src, n, len);
        if (w <= 0)
            w = 1;
        if (n + w > len || n + w > max)
            break;
        n += w;
    }
    // memmove is used because convert passes the same buffer as source and destination.
    memmove(dst, src, static_cast<size_t>(n));
    return n;
}

void convert(const char *src, int64_t len, const wpi_cnvt_info *cnvt, char *dst)
{
    // dst must hold cap bytes plus the terminator.
    const int64_t cap = WPI_ERRMSG_TEXT_MAX;
    uint64_t chars = 0;
    int64_t used = 0;
    int64_t out = 0;
    int32_t out_cp = cnvt->local_code;
    switch (cnvt->recv_mode) {
    case 1:
        wv_UtfToLocal_ex(src, len, cnvt->local_code, dst, cap, &chars, &used, &out);
        break;
    case 2: {
        // Recv mode 2 takes the source page from lang_id: 1 uses the server page, 2 Big5 and any
        // other value GB18030. The output is then UTF-8, which copy_cut cuts by.
        int32_t from = cnvt->lang_id == 1   ? cnvt->svr_code
                       : cnvt->lang_id == 2 ? kCpBig5
                                            : kCpGb18030;
        wv_LocalToUtf_ex(src, len, from, dst, cap, &chars, &used, &out);
        out_cp = kCpUtf8;
        break;
    }
    case 4:
        wv_Gb18030ToGbk_ex(src, len, dst, cap, &chars, &used, &out);
        out_cp = kCpGbk;
        break;
    default:
        break;
    }
    if (cnvt->recv_mode == 1 || cnvt->recv_mode == 2 || cnvt->recv_mode == 4) {
        // A count out of range is treated as nothing converted.
        if (out < 0 || out > cap)
            out = 0;
        // A converter that filled the output may have ended inside a
        // character: the text ends at the last whole one.
        out = copy_cut(dst, out, out_cp, dst, cap);
    } else {
        // Other modes copy the raw text, cut by the local page.
        out = copy_cut(src, len, cnvt->local_code, dst, cap);
    }
    dst[out] = '\0';
}

} // namespace

int32_t wpi_resp_get_err_msg(const msgbuf *buf, const wpi_cnvt_info *cnvt, char *dst)
{
    // Skips three fields by their 4-byte lengths, refusing a negative length. The fourth field is
    // converted as the text, and the offset after it is returned.
    dst[0] = '\0';
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(MSG_HDR_LEN);
    for (int i = 0; i < 3; i++) {
        int32_t n = r.i32le();
        if (n < 0)
            return WPI_ERR_INVALID_MSG;
        r.skip(static_cast<size_t>(n));
    }
    int32_t n = r.i32le();
    if (n < 0)
        return WPI_ERR_INVALID_MSG;
    const uint8_t *text = r.bytes(static_cast<size_t>(n));
    if (!r.ok())
        return WPI_ERR_INVALID_MSG;
    convert(reinterpret_cast<const char *>(text), n, cnvt, dst);
    return static_cast<int32_t>(r.pos());
}

int32_t wpi_is_valid_warn_code(int32_t code)
{
    switch (code) {
    case 102:
    case 117:
    case 119:
    case 125:
    case 126:
        return 1;
    default:
        return 0;
    }
}

int32_t wpi_trx_is_over(int32_t state)
{
    return state == 0 || state == 32 ? 1 : 0;
}

int32_t wpi_resp_nsimple(wpi_diag *diag, const msgbuf *buf, const wpi_cnvt_info *cnvt)
{
    // A non-negative return code records nothing.
    int32_t rc = ret_code(buf);
    if (rc >= 0)
        return 0;
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    if (rc != WPI_ERR_INVALID_MSG && wpi_resp_get_err_msg(buf, cnvt, text) < 0)
        rc = WPI_ERR_INVALID_MSG;
    wpi_diag_add_rec(diag, rc, -1, -1, rc == WPI_ERR_INVALID_MSG ? nullptr : text, cnvt->lang_id,
                     cnvt->local_code);
    return -1;
}

void wpi_req_alloc_stmt(msgbuf *buf)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_STMT_ALLOCATE);
    buf->send_inline[MSG_HDR_CMD_FIELDS] = 1;
    msgbuf_set_nlen(buf);
}

namespace
{

// Header bytes 0-3 and 20 of a reply long enough to hold them.
bool read_alloc(const msgbuf *buf, int32_t *id, uint8_t *byte)
{
    wv::ByteReader r(buf->reply, buf->reply_len);
    *id = r.i32le();
    r.skip(MSG_HDR_CMD_FIELDS - 4);
    *byte = r.u8();
    return r.ok() && buf->reply_len >= MSG_HDR_LEN;
}

} // namespace

int32_t wpi_resp_alloc_stmt(wpi_stmt *stmt, const msgbuf *buf, char *dst, const wpi_cnvt_info *cnvt)
{
    dst[0] = '\0';
    int32_t rc = ret_code(buf);
    if (rc < 0) {
        if (rc != WPI_ERR_INVALID_MSG && wpi_resp_get_err_msg(buf, cnvt, dst) < 0)
            return WPI_ERR_INVALID_MSG;
        return rc;
    }
    int32_t id;
    uint8_t b;
    if (!read_alloc(buf, &id, &b))
        return WPI_ERR_INVALID_MSG;
    // svr_sel 0 stores into slot 0 and any other selector into slot 1.
    stmt->svr_stmt_id[buf->svr_sel == 0 ? 0 : 1] = id;
    stmt->svr_stmt_byte = b;
    return WPI_CODE_SUCCESS;
}

int32_t wpi_resp_alloc_stmt_for_rwseparate(wpi_con *con, wpi_stmt *stmt, const msgbuf *buf)
{
    int32_t rc = ret_code(buf);
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    if (rc < 0) {
        if (rc != WPI_ERR_INVALID_MSG && wpi_resp_get_err_msg(buf, &con->cnvt_info, text) < 0)
            rc = WPI_ERR_INVALID_MSG;
        wpi_diag_add_rec(&con->diag, rc, -1, -1, rc == WPI_ERR_INVALID_MSG ? nullptr : text,
                         con->cnvt_info.lang_id, con->cnvt_info.local_code);
        return -1;
    }
    int32_t id;
    uint8_t b;
    if (!read_alloc(buf, &id, &b)) {
        wpi_con_add_err(con, WPI_ERR_INVALID_MSG);
        return -1;
    }
    stmt->svr_stmt_id[buf->svr_sel == 0 ? 0 : 1] = id;
    // The byte must match the one stored by an earlier wpi_resp_alloc_stmt. A mismatch is reported
    // as WPI_ERR_SVR_VERSION after the slot id has already been stored.
    if (b != stmt->svr_stmt_byte) {
        wpi_con_add_err(con, WPI_ERR_SVR_VERSION);
        return -1;
    }
    return 0;
}

void wpi_resp_switch_con_svr(wpi_con *con, int32_t svr_sel, int32_t trx_state)
{
    if (con->rw_active != 1 || !wpi_trx_is_over(trx_state))
        return;
    int32_t next;
    int32_t p = con->primary_share;
    // Isolation 3 on the primary block, or a p of 100 or more, chooses 0; a p of 0 or less chooses
    // 1.
    if (con->svr != nullptr && con->svr->key.isolation == 3) {
        next = 0;
    } else if (p >= 100) {
        next = 0;
    } else if (p <= 0) {
        next = 1;
    } else {
        int64_t prim, stby;
        // The counter of the server just used is incremented first, then the other counter is
        // read.
        if (svr_sel == 0) {
            prim = __atomic_add_fetch(&con->primary_trx, 1, __ATOMIC_ACQ_REL);
            stby = __atomic_load_n(&con->standby_trx, __ATOMIC_ACQUIRE);
        } else {
            stby = __atomic_add_fetch(&con->standby_trx, 1, __ATOMIC_ACQ_REL);
            prim = __atomic_load_n(&con->primary_trx, __ATOMIC_ACQUIRE);
        }
        // p acts as a percentage: 0 is chosen while the primary count is below p percent of both
        // counts. For example, p 30, primary 2, standby 6: 2*70=140 < 6*30=180 gives 0; with
        // primary 3, 210 is not below 180, which gives 1.
        next = prim * (100 - p) < stby * p ? 0 : 1;
    }
    __atomic_store_n(&con->svr_selector, next, __ATOMIC_RELEASE);
}
