// The startup exchange: the first request on a new port and its reply, which
// fix compression, check trailer, message cipher and digest, the session key
// and the server's code page, version and protocol level.
#include <string.h>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/response.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/wire/xchg.h"
#include "wv/comm.h"
#include "wv/cyt.h"
#include "wv/utl_version.h"
#include "wv/wv_codepage.h"

namespace
{

// Builds the startup request and reads its reply for the primary or standby server block of one
// connection. wpi_req_startup writes the header flags, the client version, an optional
// crypto-device block, a key-exchange public part and the offered login suites. wpi_resp_startup
// then reads the reply into the same block, its port and the connection. The request must come
// first, because the reply's DH step needs the key pair and pub_len that the request left on the
// port, and the plugin step needs its plugin_key. wpi_validate_startup walks the same reply layout
// without storing anything, and the conversion helpers move text between the local and server code
// pages according to the send and recv modes.
constexpr int32_t kCpUtf8 = 1;
constexpr int32_t kCpEucKr = 6;
constexpr int32_t kCpGb18030 = 10;

void put_i32(msgbuf *buf, int off, int32_t v)
{
    wv::store_le<int32_t>(buf->send_inline + off, v);
}

// pages holds the local page first and the server page second; the same pair gives the send mode
// with 1 and the recv mode with 2. Call this again whenever svr_code changes, or conversions keep
// the old modes.
void recompute_modes(wpi_con *con)
{
    const int32_t pages[2] = {con->cnvt_info.local_code, con->cnvt_info.svr_code};
    con->cnvt_info.send_mode = wpi_need_cnvt(pages, 1);
    con->cnvt_info.recv_mode = wpi_need_cnvt(pages, 2);
}

// An empty name gives null without a lookup, so an unset plugin name reads as no plugin.
external_crypto *find_plugin(const char *name, int32_t type)
{
    return name[0] != '\0' ? cyt_find_crypto(name, type) : nullptr;
}

// Gives null when either the plugin or its entry is missing, so callers test a single pointer;
// otherwise the generic entry is cast to the signature F.
template <class F> F entry(external_crypto *c, cipher_other_fn e)
{
    return c != nullptr && e != nullptr ? reinterpret_cast<F>(e) : nullptr;
}

// The crypto-device block: 0 written, else the failure's code.
int32_t device_block(wpi_con *con, msgbuf *buf, con_svr_info *blk)
{
    // With no device name, a connection set to device login (ukey_login 1) is refused. Otherwise
    // the block is the single byte 0 and ukey_kind is cleared, so the reply parsers expect no
    // challenge.
    if (blk->key.ukey_name[0] == '\0') {
        if (con->ukey_login == 1)
            return WPI_ERR_UKEY_NOT_CONF;
        msgbuf_write_1byte(buf, 0);
        con->ukey_kind = 0;
        return 0;
    }
    external_crypto *c = find_plugin(blk->key.ukey_name, CYT_CRYPTO_TYPE_DEVICE);
    // login receives the PIN and leaves its handle in ukey_hdl[0], which the later steps use.
    auto login = entry<xchg_crypto_login_fn>(c, c != nullptr ? c->crypto_login : nullptr);
    if (login == nullptr)
        return WPI_ERR_UKEY_NAME;
    if (login(&con->ukey_hdl[0], blk->key.ukey_pin) != 0)
        return WPI_ERR_UKEY_PIN;
    auto auth = entry<xchg_get_auth_type_fn>(c, c->cipher_get_auth_type);
    // A plugin without an auth-type entry counts as kind 1; any kind other than 1 or 2 is refused.
    int32_t kind = auth != nullptr ? auth(con->ukey_hdl[0]) : 1;
    if (kind != 1 && kind != 2)
        return WPI_ERR_UKEY_NAME;
    con->ukey_kind = kind;
    uint8_t data[XCHG_DEVICE_OUT_MAX];
    uint32_t len = sizeof data;
    // Kind 1 sends the certificate read from the device. Kind 2 converts the user name toward the
    // server page (direction 1 is send) and sends the key made from it, with its own handle in
    // ukey_hdl[1]. The len checks refuse an entry that reports more bytes than data holds.
    if (kind == 1) {
        auto rd = entry<xchg_read_cert_fn>(c, c->crypto_read_cert);
        if (rd == nullptr || rd(con->ukey_hdl[0], data, &len) != 0 || len > sizeof data)
            return WPI_ERR_UKEY_CERT;
    } else {
        char user[513];
        uint32_t ulen = 0;
        if (!wpi_xchg_cnvt(con, 1, blk->key.user, static_cast<uint32_t>(strlen(blk->key.user)),
                           user, sizeof user, &ulen))
            return WPI_ERR_USER_PWD;
        auto gen = entry<xchg_user_auth_gen_key_fn>(c, c->cipher_user_auth_gen_key);
        if (gen == nullptr || gen(&con->ukey_hdl[1], user, ulen, data, &len) != 0 ||
            len > sizeof data)
            return WPI_ERR_UKEY_NAME;
    }
    // The layout is: kind byte, 4-byte name length, name, 4-byte data length, data. The name is
    // sent unconverted.
    msgbuf_write_1byte(buf, static_cast<uint8_t>(kind));
    uint32_t nlen = static_cast<uint32_t>(strlen(blk->key.ukey_name));
    msgbuf_write_4bytes(buf, nlen);
    msgbuf_write(buf, blk->key.ukey_name, nlen);
    msgbuf_write_4bytes(buf, len);
    msgbuf_write(buf, data, len);
    return 0;
}

} // namespace

// ---- Shared by the exchanges ---------------------------------------------------------

con_svr_info *wpi_xchg_block(wpi_con *con, int32_t svr_sel)
{
    // svr_sel 0 and -1 both mean the primary block; any other value means the standby block, which
    // may be null.
    return svr_sel == 0 || svr_sel == -1 ? con->svr : con->standby_svr;
}

void wpi_xchg_rec(wpi_con *con, int32_t code, const char *text)
{
    wpi_diag_add_rec(&con->diag, code, -1, -1, text, con->cnvt_info.lang_id,
                     con->cnvt_info.local_code);
}

bool wpi_xchg_cnvt(const wpi_con *con, int32_t direction, const char *src, uint32_t len, char *out,
                   uint32_t cap, uint32_t *out_len)
{
    return wpi_xchg_cnvt_by(con->cnvt_info, direction, src, len, out, cap, out_len);
}

bool wpi_xchg_cnvt_by(const wpi_cnvt_info &c, int32_t direction, const char *src, uint32_t len,
                      char *out, uint32_t cap, uint32_t *out_len)
{
    // Direction 1 uses the send mode and any other value the recv mode. Modes 1 and 2 convert
    // between UTF-8 and a local page, with the server page as target or source when sending. Modes
    // 3 and 4 convert between GBK and GB18030, and any other mode copies the bytes.
    int32_t mode = direction == 1 ? c.send_mode : c.recv_mode;
    uint64_t chars = 0;
    int64_t used = 0;
    int64_t n = 0;
    // room keeps one byte of cap for the terminator; for example, cap 513 lets at most 512 bytes
    // out.
    const int64_t room = static_cast<int64_t>(cap) - 1;
    switch (mode) {
    case 1:
        wv_UtfToLocal_ex(src, len, direction == 1 ? c.svr_code : c.local_code, out, room, &chars,
                         &used, &n);
        break;
    case 2:
        wv_LocalToUtf_ex(src, len, direction == 1 ? c.local_code : c.svr_code, out, room, &chars,
                         &used, &n);
        break;
    case 3:
        wv_GbkToGb18030_ex(src, len, out, room, &chars, &used, &n);
        break;
    case 4:
        wv_Gb18030ToGbk_ex(src, len, out, room, &chars, &used, &n);
        break;
    default:
        // A plain copy that would not fit is refused before memcpy, so out is never overrun.
        if (len > static_cast<uint64_t>(room))
            return false;
        memcpy(out, src, len);
        used = n = len;
        break;
    }
    // A text that does not convert whole is refused, never cut.
    if (used != static_cast<int64_t>(len) || n < 0 || n > room) {
        out[0] = '\0';
        return false;
    }
    out[n] = '\0';
    *out_len = static_cast<uint32_t>(n);
    return true;
}

void wpi_client_version_text(char *out)
{
    char v[UTL_VERSION_TEXT_LEN];
    utl_number_to_version(utl_global_version_to_number(), v);
    // A version text starting with 'V' is copied without it; out must hold the rest.
    strcpy(out, v[0] == 'V' ? v + 1 : v);
}

// ---- Request -------------------------------------------------------------------------

int32_t wpi_req_startup(wpi_con *con, msgbuf *buf, int32_t second)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_STARTUP);
    // second != 0 selects the standby block; a block with no port cannot send.
    con_svr_info *blk = second != 0 ? con->standby_svr : con->svr;
    if (blk == nullptr || blk->port == nullptr) {
        wpi_xchg_rec(con, WPI_ERR_NET, nullptr);
        return -1;
    }
    // A plugin name takes precedence: login_encrypt asks for the built-in DH exchange only when
    // shake_crypto is empty.
    const bool plugin = con->shake_crypto[0] != '\0';
    const bool dh = !plugin && con->login_encrypt != 0;
    put_i32(buf, MSG_HDR_STMT_ID, -1);
    put_i32(buf, STARTUP_REQ_VALUE20, 0);
    put_i32(buf, STARTUP_REQ_COMPRESS, blk->key.compress);
    // The two exchange bytes are 2 and 3 for a plugin, 1 and 2 for DH, and 0 and 0 for none. The
    // reply parser takes key-exchange kind 1 as DH and 2 as plugin.
    buf->send_inline[STARTUP_REQ_KX1] = plugin ? 2 : dh ? 1 : 0;
    buf->send_inline[STARTUP_REQ_KX2] = plugin ? 3 : dh ? 2 : 0;
    buf->send_inline[STARTUP_REQ_VALUE30] = 2;
    // 255 marks no compression algorithm when compress is 0.
    buf->send_inline[STARTUP_REQ_CPR_ALG] =
        blk->key.compress != 0 ? wpi_mdl_get_msgcpr_fun_id() : 255;
    buf->send_inline[STARTUP_REQ_CERT] = con->login_cert[0] != '\0' ? 1 : 0;
    buf->send_inline[STARTUP_REQ_VALUE34] = 1;
    wv::store_le<int16_t>(buf->send_inline + STARTUP_REQ_VALUE35, 20);

    // The body is written in this order: version, device block, key-exchange part, suite list.
    char version[32];
    wpi_client_version_text(version);
    uint32_t vlen = static_cast<uint32_t>(strlen(version));
    msgbuf_write_4bytes(buf, vlen);
    msgbuf_write(buf, version, vlen);

    int32_t r = device_block(con, buf, blk);
    if (r != 0) {
        wpi_xchg_rec(con, r, nullptr);
        return -1;
    }

    comm_port *port = blk->port;
    port->dh.pub_len = 0; // set again only by a key pair made now
    if (plugin) {
        external_crypto *c = find_plugin(con->shake_crypto, CYT_CRYPTO_TYPE_CIPHER);
        auto gen = entry<xchg_gen_respective_key_fn>(c, c != nullptr ? c->cipher_gen_respective_key
                                                                     : nullptr);
        if (gen == nullptr) {
            wpi_xchg_rec(con, WPI_ERR_ENGINE_NAME, nullptr);
            return -1;
        }
        uint8_t blob[XCHG_DEVICE_OUT_MAX];
        uint32_t blen = sizeof blob;
        // The blob gets the plugin's public part, and plugin_key keeps its state on the port for
        // the common-key step in the reply.
        if (gen(&port->plugin_key, blob, &blen) != 0 || blen > sizeof blob) {
            wpi_xchg_rec(con, WPI_ERR_NET, nullptr);
            return -1;
        }
        // The name goes out with a 2-byte length, reading at most 128 bytes of it.
        uint16_t nlen = static_cast<uint16_t>(strnlen(con->shake_crypto, 128));
        msgbuf_write_2bytes(buf, nlen);
        msgbuf_write(buf, con->shake_crypto, nlen);
        msgbuf_write_4bytes(buf, blen);
        msgbuf_write(buf, blob, blen);
    } else if (dh) {
        // A failed generation, or a public key of any other size, stops here. So pub_len equals
        // CYT_DH_KEY_SIZE only after a pair made by this request.
        if (wv_dh_gen_respective_key(port->dh.priv, port->dh.pub, &port->dh.pub_len) != 1 ||
            port->dh.pub_len != CYT_DH_KEY_SIZE) {
            wpi_xchg_rec(con, WPI_ERR_NET, nullptr);
            return -1;
        }
        msgbuf_write_4bytes(buf, CYT_DH_KEY_SIZE);
        msgbuf_write(buf, port->dh.pub, CYT_DH_KEY_SIZE);
    }

    // Suite 1 is offered before suite 0, each only when its cipher is found, so the list has 0 to
    // 2 entries.
    uint16_t suites[2];
    uint16_t n = 0;
    if (cyt_find_cipher_by_id(cyt_get_login_cipher_suite_id(1)) != nullptr)
        suites[n++] = 1;
    if (cyt_find_cipher_by_id(cyt_get_login_cipher_suite_id(0)) != nullptr)
        suites[n++] = 0;
    msgbuf_write_2bytes(buf, n);
    for (uint16_t i = 0; i < n; ++i)
        msgbuf_write_2bytes(buf, suites[i]);
    msgbuf_set_nlen(buf);
    // The writes above are not checked one by one; buf->fault is tested once, after the length is
    // set.
    if (buf->fault != 0) {
        wpi_xchg_rec(con, buf->fault, nullptr);
        return -1;
    }
    return 0;
}

// ---- Reply -----------------------------------------------------------------------------

namespace
{

// Reply values 0, 1 and 2 pick GB18030, UTF-8 and EUC-KR. Any other value keeps previous, so an
// unknown value leaves the page unchanged.
int32_t map_accepted_cp(int32_t v, int32_t previous)
{
    switch (v) {
    case 0:
        return kCpGb18030;
    case 1:
        return kCpUtf8;
    case 2:
        return kCpEucKr;
    default:
        return previous;
    }
}

int32_t fail(wpi_con *con, int32_t code)
{
    wpi_xchg_rec(con, code, nullptr);
    return -1;
}

} // namespace

int32_t wpi_resp_startup(wpi_con *con, msgbuf *buf)
{
    // buf->svr_sel picks the block by wpi_xchg_block's rule, so 0 and -1 read into the primary
    // block.
    con_svr_info *blk = wpi_xchg_block(con, buf->svr_sel);
    if (blk == nullptr || blk->port == nullptr)
        return fail(con, WPI_ERR_NET);
    comm_port *port = blk->port;
    const uint8_t *m = buf->reply;
    wv::ByteReader hdr(m, buf->reply_len);
    // The header gives the reply code, the body length and the return code. The body must fit in
    // reply_len past the header, and end marks where it closes.
    hdr.skip(MSG_HDR_CMD);
    const int16_t code = hdr.i16le();
    const uint32_t body = hdr.u32le();
    const int32_t rc = hdr.i32le();
    if (!hdr.ok() || buf->reply_len < MSG_HDR_LEN || body > buf->reply_len - MSG_HDR_LEN)
        return fail(con, WPI_ERR_INVALID_MSG);
    const uint32_t end = MSG_HDR_LEN + body;

    // A reply code that does not match the sign of rc is reported as WPI_ERR_SOCKET_CREATE.
    if ((rc >= 0 && code != MSG_REPLY_STARTUP_OK) || (rc < 0 && code != MSG_REPLY_STARTUP_REFUSED))
        return fail(con, WPI_ERR_SOCKET_CREATE);

    // Any non-zero rc ends here, positive values included: rc is recorded with the server's text
    // and -1 is returned.
    if (rc != 0) {
        // The server's text is in its code page: learn it before converting.
        int32_t v = wv::load_le<int32_t>(m + STARTUP_RSP_TLS_KIND);
        // Here 1, 2 and 3 map to GB18030, UTF-8 and EUC-KR, one step off from map_accepted_cp's 0
        // to 2. Other values keep the block's page.
        if (v >= 1 && v <= 3) {
            const int32_t pages[4] = {0, kCpGb18030, kCpUtf8, kCpEucKr};
            blk->key.svr_code = pages[v];
        }
        con->cnvt_info.svr_code = blk->key.svr_code;
        recompute_modes(con);
        char text[WPI_ERRMSG_TEXT_MAX + 1];
        if (wpi_resp_get_err_msg(buf, &con->cnvt_info, text) < 0)
            return fail(con, WPI_ERR_INVALID_MSG);
        wpi_xchg_rec(con, rc, text);
        return -1;
    }

    char text[WPI_ERRMSG_TEXT_MAX + 1];
    // The message fields are read on success too, because pos is where the startup body begins,
    // and it must not pass end.
    int32_t pos = wpi_resp_get_err_msg(buf, &con->cnvt_info, text);
    if (pos < 0 || static_cast<uint32_t>(pos) > end)
        return fail(con, WPI_ERR_INVALID_MSG);

    // The body is read whole before anything is stored: a bad length leaves
    // the block and the port as they were.
    const uint8_t kx = m[STARTUP_RSP_KX_KIND];
    const uint8_t cflag = m[STARTUP_RSP_CIPHER_FLAG];
    // Reads stop at end. A read past it leaves r not ok, which is tested once after the last read,
    // and the saved pointers are used only after that test.
    wv::ByteReader r(m + pos, end - static_cast<uint32_t>(pos));
    uint32_t vlen = r.u32le();
    if (vlen > XCHG_VERSION_MAX)
        return fail(con, WPI_ERR_INVALID_MSG);
    const uint8_t *vtext = r.bytes(vlen);
    uint16_t chlen = 0;
    const uint8_t *chal = nullptr;
    // A challenge comes only when bytes remain and a device kind was sent. Kind 2 reads a 2-byte
    // length; kind 1 takes XCHG_CHALLENGE1_LEN bytes.
    if (r.ok() && !r.at_end() && con->ukey_kind != 0) {
        chlen = con->ukey_kind == 2 ? r.u16le() : XCHG_CHALLENGE1_LEN;
        if (chlen > XCHG_CHALLENGE2_MAX)
            return fail(con, WPI_ERR_INVALID_MSG);
        chal = r.bytes(chlen);
    }
    // The cipher and digest default to the port's current ids. The cipher is read only when the
    // cipher flag is non-zero, and the digest only when the flag is 2.
    int32_t cipher = port->cipher_id;
    if (cflag != 0)
        cipher = r.i32le();
    uint32_t klen = 0;
    const uint8_t *kbytes = nullptr;
    if (kx == 1 || kx == 2) {
        klen = r.u32le();
        // A DH key must be exactly CYT_DH_KEY_SIZE; a plugin blob may be any size up to
        // XCHG_KEY_BLOB_MAX.
        if ((kx == 1 && klen != CYT_DH_KEY_SIZE) || klen > XCHG_KEY_BLOB_MAX)
            return fail(con, WPI_ERR_INVALID_MSG);
        kbytes = r.bytes(klen);
    }
    int32_t digest = port->digest_id;
    if (cflag == 2)
        digest = r.i32le();
    bool has_sid = false, has_suite = false;
    int64_t sid = 0;
    uint16_t suite = 0;
    // The trailing session id and suite are each optional, in that order; the suite is read only
    // after an id.
    if (r.ok() && !r.at_end()) {
        sid = r.i64le();
        has_sid = true;
        if (r.ok() && !r.at_end()) {
            suite = r.u16le();
            has_suite = true;
        }
    }
    if (!r.ok())
        return fail(con, WPI_ERR_INVALID_MSG);

    // Header fields.
    blk->key.tls_kind = wv::load_le<int32_t>(m + STARTUP_RSP_TLS_KIND);
    blk->key.startup_value24 = wv::load_le<int32_t>(m + STARTUP_RSP_VALUE24);
    const int32_t cpr = wv::load_le<int32_t>(m + STARTUP_RSP_CPR_MODE);
    blk->key.cpr_mode = cpr;
    blk->key.case_sensitive = wv::load_le<int32_t>(m + STARTUP_RSP_CASE);
    blk->key.stmt_flag = m[STARTUP_RSP_STMT_FLAG];
    blk->key.env_in_login = m[STARTUP_RSP_ENV_FLAG];
    blk->key.tls_flag = m[STARTUP_RSP_TLS_FLAG];
    con->msg_version = wv::load_le<uint16_t>(m + STARTUP_RSP_LEVEL);
    // With cpr 0 the algorithm is passed as 255, as in the request; mode 2 also sets the port's
    // local flag.
    comm_port_set_msg_cpr(port, static_cast<int16_t>(cpr), cpr == 0 ? 255 : m[STARTUP_RSP_CPR_ALG]);
    if (cpr == 2)
        comm_port_set_local_flag(port);
    // The server page is updated and the modes recomputed before any later text conversion on this
    // connection.
    blk->key.svr_code =
        map_accepted_cp(wv::load_le<int32_t>(m + STARTUP_RSP_CODE_PAGE), blk->key.svr_code);
    con->cnvt_info.svr_code = blk->key.svr_code;
    recompute_modes(con);
    port->crc_flag = m[STARTUP_RSP_CRC];

    memcpy(blk->key.svr_version, vtext, vlen);
    blk->key.svr_version[vlen] = '\0';
    // The version number is taken from the text with a '-' appended. A number under 0x07000000 is
    // refused, but only after the header fields, code page and crc flag have already been stored.
    char with_dash[XCHG_VERSION_MAX + 2];
    memcpy(with_dash, vtext, vlen);
    with_dash[vlen] = '-';
    with_dash[vlen + 1] = '\0';
    blk->key.svr_version_num = utl_version_to_number(with_dash);
    if (blk->key.svr_version_num < 0x07000000u)
        return fail(con, WPI_ERR_SVR_VERSION);

    blk->key.challenge_len = chlen;
    if (chlen > 0)
        memcpy(blk->key.challenge, chal, chlen);

    if (cflag != 0) {
        // A cipher of -1 is taken without a lookup; any other id must be a known cipher.
        if (cipher != -1 && cyt_find_cipher_by_id(static_cast<uint32_t>(cipher)) == nullptr)
            return fail(con, WPI_ERR_DECRYPT);
        port->cipher_id = cipher;
    }

    if (kx == 1) {
        // A key exchange the request did not offer has no own key pair: a
        // secret from zero keys would be one everybody knows.
        if (port->dh.pub_len != CYT_DH_KEY_SIZE)
            return fail(con, WPI_ERR_NET);
        if (port->cipher_id == -1)
            port->login_flag = XCHG_LOGIN_ENCRYPT_FLAG;
        // wv_dh_gen_common_key writes the common key into port->dh.priv, so the private key is
        // first copied to priv, which is wiped whatever the result.
        uint8_t priv[CYT_DH_KEY_SIZE];
        memcpy(priv, port->dh.priv, sizeof priv);
        int32_t ok = wv_dh_gen_common_key(port->dh.pub, priv, kbytes, port->dh.priv);
        wpi_wipe(priv, sizeof priv);
        if (ok != 1)
            return fail(con, WPI_ERR_NET);
    } else if (kx == 2) {
        external_crypto *c = find_plugin(con->shake_crypto, CYT_CRYPTO_TYPE_CIPHER);
        auto common =
            entry<xchg_gen_common_key_fn>(c, c != nullptr ? c->cipher_gen_common_key : nullptr);
        if (common == nullptr)
            return fail(con, WPI_ERR_ENGINE_NAME);
        if (common(port->plugin_key, kbytes, klen) != 0)
            return fail(con, WPI_ERR_NET);
    } else {
        // With no exchange, any key material left on this port by an earlier startup is wiped and
        // pub_len is cleared.
        wpi_wipe(port->dh.priv, CYT_DH_KEY_SIZE);
        wpi_wipe(port->dh.pub, CYT_DH_KEY_SIZE);
        port->dh.pub_len = 0;
    }

    if (cflag == 2) {
        if (digest != -1) {
            // A digest of -1 is taken as is. Any other id must name a plain hash rather than an
            // HMAC, and digest_len takes its key_size.
            cyt_cipher_info *d = cyt_find_cipher_by_id(static_cast<uint32_t>(digest));
            if (d == nullptr || cyt_cipher_is_hash(d) == 0 || cyt_cipher_is_hmac(d) != 0)
                return fail(con, WPI_ERR_DECRYPT);
            port->digest_len = static_cast<uint32_t>(d->key_size);
        }
        port->digest_id = digest;
    }

    if (has_sid)
        blk->key.session_id = sid;
    // With no suite in the reply, message levels 15 to 17 give suite 1 and all other levels give
    // 0.
    if (has_suite)
        con->login_suite = suite;
    else
        con->login_suite = con->msg_version >= 15 && con->msg_version <= 17 ? 1 : 0;
    return 0;
}

// ---- Checks ------------------------------------------------------------------------------

int64_t wpi_validate_err_msg(const uint8_t *reply, uint32_t len)
{
    // Walks three message fields of at most 128 bytes and a fourth of at most 2048, each after a
    // 4-byte length. Returns the offset just past them, counted from the reply start, or -1.
    if (len < 68)
        return -1;
    wv::ByteReader r(reply + MSG_HDR_LEN, len - MSG_HDR_LEN);
    for (int i = 0; i < 3; ++i) {
        uint32_t n = r.u32le();
        if (n > 128)
            return -1;
        r.skip(n);
    }
    uint32_t n = r.u32le();
    if (n > 2048)
        return -1;
    r.skip(n);
    return r.ok() ? static_cast<int64_t>(MSG_HDR_LEN + r.pos()) : -1;
}

int32_t wpi_validate_startup(const wpi_con *con, const uint8_t *reply, uint32_t len)
{
    if (len < MSG_HDR_LEN)
        return WPI_ERR_INVALID_MSG;
    const int16_t code = wv::load_le<int16_t>(reply + MSG_HDR_CMD);
    const int32_t rc = wv::load_le<int32_t>(reply + MSG_HDR_RET_CODE);
    const int64_t pos = wpi_validate_err_msg(reply, len);
    // A refusal needs only valid message fields, and a positive rc is accepted with no body check.
    if (rc < 0)
        return code == MSG_REPLY_STARTUP_REFUSED && pos >= 0 ? WPI_CODE_OK : WPI_ERR_INVALID_MSG;
    if (code != MSG_REPLY_STARTUP_OK || pos < 0)
        return WPI_ERR_INVALID_MSG;
    if (rc > 0)
        return WPI_CODE_OK;
    // From here the walk follows wpi_resp_startup's body order without storing anything.
    wv::ByteReader r(reply + pos, len - static_cast<uint32_t>(pos));
    uint32_t n = r.u32le();
    if (n > XCHG_VERSION_MAX)
        return WPI_ERR_INVALID_MSG;
    r.skip(n);
    if (r.ok() && !r.at_end()) {
        // With ukey_kind 0, nothing is skipped even when bytes remain; those bytes then count in
        // the trailing check.
        if (con->ukey_kind == 2) {
            uint16_t c = r.u16le();
            if (c > XCHG_CHALLENGE2_MAX)
                return WPI_ERR_INVALID_MSG;
            r.skip(c);
        } else if (con->ukey_kind == 1) {
            r.skip(XCHG_CHALLENGE1_LEN);
        }
    }
    if (reply[STARTUP_RSP_CIPHER_FLAG] != 0)
        r.skip(4);
    if (reply[STARTUP_RSP_KX_KIND] == 1) {
        if (r.u32le() != CYT_DH_KEY_SIZE)
            return WPI_ERR_INVALID_MSG;
        r.skip(CYT_DH_KEY_SIZE);
    } else if (reply[STARTUP_RSP_KX_KIND] == 2) {
        uint32_t k = r.u32le();
        if (k > XCHG_KEY_BLOB_MAX)
            return WPI_ERR_INVALID_MSG;
        r.skip(k);
    }
    if (reply[STARTUP_RSP_CIPHER_FLAG] == 2)
        r.skip(4);
    if (!r.ok())
        return WPI_ERR_INVALID_MSG;
    // Trailing bytes: 0 means none, 8 the session id, and 10 or more the id and suite. For
    // example, 5 or 9 bytes left is refused.
    size_t left = r.left();
    return left == 0 || left == 8 || left >= 10 ? WPI_CODE_OK : WPI_ERR_INVALID_MSG;
}
