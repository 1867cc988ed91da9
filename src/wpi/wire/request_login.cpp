// The login exchange: the login request in its plain and enciphered forms,
// the password change through a crypto device, and the login reply with the
// session's properties, its RADIUS challenge and its sealed form.
#include <string.h>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/response.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/wire/xchg.h"
#include "wv/comm.h"
#include "wv/cyt.h"
#include "wv/utl_misc.h"
#include "wv/utl_sys.h"
#include "wv/wpi_mem_track.h"

namespace
{

// The capacity of each converted text buffer (user, password, application name). Every conversion
// into a Secret is bounded by it.
constexpr uint32_t kTextBuf = 513;
// An enciphered login text may take at most this many bytes. This is also the size of the stack
// buffer that write_text fills and the bound enc_session checks twice.
constexpr uint32_t kCipherMax = 256;
constexpr uint32_t kAppNameMax = 128;

// The date and time formats loaded when the login reply marks its formats as defaults (defaults
// byte 1). They are indexed by the same kind numbers 0 to 4 as the reply's five format texts.
const char *const kDefaultFormats[5] = {
    "DD-MON-YY",
    "HH12.MI.SS.FF AM",
    "DD-MON-YY HH12.MI.SS.FF AM",
    "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM",
    "HH12.MI.SS.FF AM TZH:TZM",
};

// Turns one of a device's untyped entry points into the typed function F. It yields null when
// either the device or the entry is missing, so callers need only test the result.
template <class F> F entry(external_crypto *c, cipher_other_fn e)
{
    return c != nullptr && e != nullptr ? reinterpret_cast<F>(e) : nullptr;
}

// An empty device name in the key means no crypto device is configured. Otherwise the device is
// looked up by that name as a device-type crypto.
external_crypto *device_of(const con_svr_info *blk)
{
    return blk->key.ukey_name[0] != '\0'
               ? cyt_find_crypto(blk->key.ukey_name, CYT_CRYPTO_TYPE_DEVICE)
               : nullptr;
}

// Buffers of converted texts are wiped however the builder leaves.
struct Secret {
    // Each converted login text lives here. The destructor wipes the whole buffer on every path
    // out of the builder, the early error returns included.
    char text[kTextBuf];
    uint32_t len = 0;
    ~Secret() { wpi_wipe(text, sizeof text); }
};

// The login cipher under the session key: 0, or WPI_ERR_ENCRYPT.
int32_t enc_session(const comm_port *port, int32_t suite, const char *text, uint32_t len,
                    uint8_t *out, uint32_t *out_len)
{
    // The suite's cipher text size is checked against the 256-byte output before encrypting. The
    // returned length is checked again, so a cipher that writes more or fails gives
    // WPI_ERR_ENCRYPT and nothing is stored in out_len.
    uint32_t id = cyt_get_login_cipher_suite_id(static_cast<uint32_t>(suite));
    uint32_t size = cyt_get_cipher_text_size(id, len);
    if (size == CYT_FAIL || size > kCipherMax)
        return WPI_ERR_ENCRYPT;
    uint32_t n = cyt_do_encrypt(nullptr, id, port->dh.priv, CYT_DH_KEY_SIZE,
                                reinterpret_cast<const uint8_t *>(text), len, out, kCipherMax);
    if (n == CYT_FAIL || n > kCipherMax)
        return WPI_ERR_ENCRYPT;
    *out_len = n;
    return 0;
}

// One text in the form the port asks for: -1 after a record.
int32_t write_text(wpi_con *con, msgbuf *buf, const comm_port *port, const Secret &s)
{
    // A port without login encryption gets the converted text as a 4-byte length and the bytes.
    // Otherwise a configured login certificate selects RSA encryption, and if there is none the
    // session-key cipher is used. The certificate path records its own error, so only the session
    // path records one here.
    if (port->login_flag == 0) {
        msgbuf_write_4bytes(buf, s.len);
        msgbuf_write(buf, s.text, s.len);
        return 0;
    }
    uint8_t out[kCipherMax];
    uint32_t n = 0;
    if (con->login_cert[0] != '\0') {
        if (wpi_enc_with_login_cert(con, s.text, s.len, out, &n) != 0)
            return -1;
    } else if (enc_session(port, con->login_suite, s.text, s.len, out, &n) != 0) {
        wpi_xchg_rec(con, WPI_ERR_ENCRYPT, nullptr);
        return -1;
    }
    msgbuf_write_4bytes(buf, n);
    msgbuf_write(buf, out, n);
    // The cipher text is wiped from the stack once it has been copied into the request.
    wpi_wipe(out, sizeof out);
    return 0;
}

// The crypto device's answer to the startup's challenge: 0, or a code.
int32_t device_answer(wpi_con *con, const con_svr_info *blk, const Secret &pwd, uint8_t *out,
                      uint32_t *len)
{
    external_crypto *c = device_of(blk);
    *len = XCHG_DEVICE_OUT_MAX;
    // Kind 1 signs the server's challenge with device handle 0, preferring the extended signing
    // entry. Other kinds send the password and challenge to the user-auth signer on handle 1. In
    // every case an answer longer than XCHG_DEVICE_OUT_MAX is refused as a certificate error.
    if (con->ukey_kind == 1) {
        auto sign = entry<xchg_asym_sign_fn>(c, c != nullptr ? c->cipher_asym_sign_ex : nullptr);
        if (sign == nullptr)
            sign = entry<xchg_asym_sign_fn>(c, c != nullptr ? c->cipher_asym_sign : nullptr);
        if (sign == nullptr ||
            sign(con->ukey_hdl[0], blk->key.challenge, blk->key.challenge_len, out, len) != 0 ||
            *len > XCHG_DEVICE_OUT_MAX)
            return WPI_ERR_UKEY_CERT;
        return 0;
    }
    // The password handed to the device must be 12 to 48 bytes after conversion. For example, a
    // 10-byte password gives WPI_ERR_USER_PWD before the device is called.
    if (pwd.len < 12 || pwd.len > 48)
        return WPI_ERR_USER_PWD;
    auto sign = entry<xchg_user_auth_sign_fn>(c, c != nullptr ? c->cipher_user_auth_sign : nullptr);
    if (sign == nullptr ||
        sign(con->ukey_hdl[1], pwd.text, pwd.len, blk->key.challenge, blk->key.challenge_len, out,
             len) != 0 ||
        *len > XCHG_DEVICE_OUT_MAX)
        return WPI_ERR_UKEY_CERT;
    return 0;
}

} // namespace

// ---- Request -----------------------------------------------------------------------------

int32_t wpi_req_login(wpi_con *con, msgbuf *buf, const wpi_token *kerberos, int32_t second)
{
    // Builds a login request in buf. A non-zero second targets the standby server block instead of
    // the primary. It returns 0, or -1 after recording the error on con.
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_LOGIN);
    // The server block must have a port, because the port decides whether texts are enciphered and
    // which key protects them.
    con_svr_info *blk = second != 0 ? con->standby_svr : con->svr;
    if (blk == nullptr || blk->port == nullptr) {
        wpi_xchg_rec(con, WPI_ERR_NET, nullptr);
        return -1;
    }
    const comm_port *port = blk->port;
    uint8_t *h = buf->send_inline;
    // A login belongs to no statement, so the header's statement id is -1.
    wv::store_le<int32_t>(h + MSG_HDR_STMT_ID, -1);
    // The environment flag is sent only when the key asks for it in the login; otherwise 1 is
    // sent.
    wv::store_le<int32_t>(h + LOGIN_REQ_ENV_FLAG,
                          blk->key.env_in_login == 1 ? con->env->env_flag : 1);
    wv::store_le<int32_t>(h + LOGIN_REQ_ISOLATION, blk->key.isolation);
    wv::store_le<int32_t>(h + LOGIN_REQ_LANG, con->cnvt_info.lang_id);
    h[LOGIN_REQ_ACCESS_MODE] = blk->key.access_mode == 1 ? 1 : 0;
    wv::store_le<int16_t>(h + LOGIN_REQ_TIME_ZONE, con->time_zone);
    wv::store_le<int32_t>(h + LOGIN_REQ_TIMEOUT, con->con_timeout);
    h[LOGIN_REQ_MPP] = static_cast<uint8_t>(blk->key.mpp_login);
    h[LOGIN_REQ_RW_SEPARATE] = con->rw_separate;
    h[LOGIN_REQ_VALUE41] = 1;
    h[LOGIN_REQ_OSAUTH] = static_cast<uint8_t>(con->osauth_type);
    h[LOGIN_REQ_VALUE43] = 1;
    h[LOGIN_REQ_VALUE44] = 1;

    // All three Secrets are destroyed, and so wiped, on every return below, including the -1
    // paths.
    Secret user, pwd, app;
    // After a RADIUS challenge reply has set challenge_due, the configured answer is sent in place
    // of the password.
    const char *pw = con->challenge_due != 0 ? blk->key.answer : blk->key.password;
    if (!wpi_xchg_cnvt(con, 1, blk->key.user, static_cast<uint32_t>(strlen(blk->key.user)),
                       user.text, kTextBuf, &user.len) ||
        !wpi_xchg_cnvt(con, 1, pw, static_cast<uint32_t>(strlen(pw)), pwd.text, kTextBuf,
                       &pwd.len)) {
        wpi_xchg_rec(con, WPI_ERR_USER_PWD, nullptr);
        return -1;
    }
    // The application name goes out unenciphered and may take at most 128 bytes after conversion.
    if (!wpi_xchg_cnvt(con, 1, con->app_name, static_cast<uint32_t>(strlen(con->app_name)),
                       app.text, kTextBuf, &app.len) ||
        app.len > kAppNameMax) {
        wpi_xchg_rec(con, WPI_ERR_ATTR_VALUE, nullptr);
        return -1;
    }

    const bool enciphered = port->login_flag != 0;
    const bool osauth = con->osauth_type != 0;
    // OS authentication never sends a password. Otherwise a password is sent when the port
    // enciphers logins or the device kind is not 2. For example, kind 2 on a plain port sends a
    // zero-length password, and the device's sealed reply stands in for it.
    const bool send_pwd = !osauth && (enciphered || con->ukey_kind != 2);
    // A password or challenge answer never travels readable when the
    // connection asked for login encryption: without TLS, a message cipher
    // under an exchanged key or the port's own login encryption, the login
    // is not sent. (A cipher without a key exchange runs under zero bytes.)
    // Only a port that runs over TLS or TLCP protects it: a handshake-only
    // kind leaves the port in clear.
    const bool tls_port = port->vio.type == VIO_TYPE_SSL || port->vio.type == VIO_TYPE_TLCP;
    // A session key exists when the Diffie-Hellman public value has full size or a plugin supplied
    // the key.
    const bool keyed = port->dh.pub_len == CYT_DH_KEY_SIZE || port->plugin_key != nullptr;
    const bool ciphered = port->cipher_id != -1 && keyed;
    if (send_pwd && !enciphered && (con->login_encrypt != 0 || con->shake_crypto[0] != '\0') &&
        !ciphered && !tls_port) {
        wpi_xchg_rec(con, WPI_ERR_ENCRYPT, nullptr);
        return -1;
    }
    // Field order after the header: user, password (or a zero length), application, OS name, host
    // name, a token for "///" users, the device answer, the standby byte, and the server options.
    if (write_text(con, buf, port, user) != 0)
        return -1;
    if (send_pwd) {
        if (write_text(con, buf, port, pwd) != 0)
            return -1;
    } else {
        msgbuf_write_4bytes(buf, 0);
    }

    msgbuf_write_4bytes(buf, app.len);
    msgbuf_write(buf, app.text, app.len);
    uint32_t n = static_cast<uint32_t>(strlen(con->os_name));
    msgbuf_write_4bytes(buf, n);
    msgbuf_write(buf, con->os_name, n);
    n = static_cast<uint32_t>(strlen(con->host_name));
    msgbuf_write_4bytes(buf, n);
    msgbuf_write(buf, con->host_name, n);
    // A user name starting with "///" carries a token after the host name. Its length is 0 when no
    // token was given.
    if (strlen(blk->key.user) > 2 && strncmp(blk->key.user, "///", 3) == 0) {
        uint32_t tl = kerberos != nullptr ? kerberos->len : 0;
        msgbuf_write_4bytes(buf, tl);
        if (tl > 0)
            msgbuf_write(buf, kerberos->data, tl);
    }
    if (con->ukey_kind != 0) {
        uint8_t answer[XCHG_DEVICE_OUT_MAX];
        uint32_t alen = 0;
        // The device answer is computed from the converted password Secret, so the conversion
        // above must come first.
        int32_t r = device_answer(con, blk, pwd, answer, &alen);
        if (r != 0) {
            wpi_xchg_rec(con, r, nullptr);
            return -1;
        }
        msgbuf_write_4bytes(buf, alen);
        msgbuf_write(buf, answer, alen);
    }
    msgbuf_write_1byte(buf, second != 0 ? 1 : 0);
    // Server options are sent only when their length fits the 2-byte field (1 to 65535). Any other
    // length sends 0 and no bytes.
    if (con->svr_opts_len > 0 && con->svr_opts_len <= 0xFFFF) {
        msgbuf_write_2bytes(buf, static_cast<uint16_t>(con->svr_opts_len));
        msgbuf_write(buf, con->svr_opts, con->svr_opts_len);
    } else {
        msgbuf_write_2bytes(buf, 0);
    }
    msgbuf_set_nlen(buf);
    // Write failures accumulate in buf->fault and are checked once after the last write. The
    // buffer is wiped first because it may already hold the password or answer.
    if (buf->fault != 0) {
        wpi_msgbuf_wipe(buf);
        wpi_xchg_rec(con, buf->fault, nullptr);
        return -1;
    }
    return 0;
}

// Wipes only the bytes a request could have written: each segment's used part plus the 4-byte
// trailer, capped at its capacity.
void wpi_msgbuf_wipe(msgbuf *buf)
{
    // A request's bytes lie below each segment's fill mark (a reset puts the
    // marks down only when the next request is begun), and the transport may
    // have put a 4-byte check word just behind them: wiping the rest of the
    // 32 KiB inline area and of every segment cleared nothing a request
    // wrote and cost each login three passes over it.
    constexpr uint32_t kTrailer = 4;
    // For example, a segment with 100 bytes used of 32768 is wiped over 104 bytes. A segment
    // filled to within 4 bytes of its end is wiped entirely.
    for (msgbuf_seg *s = &buf->first_seg; s != nullptr; s = s->next)
        wpi_wipe(s->data, s->used < s->capacity - kTrailer ? s->used + kTrailer : s->capacity);
}

// Encrypts text with the RSA public key in the PEM file named by con->login_cert. The SSL
// library's functions are resolved at run time. It returns 0 with exactly 256 bytes in out, or -1
// after recording WPI_ERR_ENCRYPT.
int32_t wpi_enc_with_login_cert(wpi_con *con, const char *text, uint32_t len, uint8_t *out,
                                uint32_t *out_len)
{
    using bio_s_file_fn = const void *(*)();
    using bio_new_fn = void *(*)(const void *);
    using bio_ctrl_fn = long (*)(void *, int, long, void *);
    using bio_free_fn = int (*)(void *);
    using pem_read_fn = void *(*)(void *, void **, void *, void *);
    using rsa_size_fn = int (*)(const void *);
    using rsa_enc_fn = int (*)(int, const unsigned char *, unsigned char *, void *, int);
    using rsa_free_fn = void (*)(void *);
    constexpr int kBioCtrlSetFile = 108;
    constexpr long kBioCloseRead = 0x01 | 0x02;
    constexpr int kPkcs1Padding = 1;
    // PKCS#1 v1.5 padding takes 11 bytes, so with a 256-byte key at most 245 bytes of text can be
    // encrypted.
    constexpr int kKeyBytes = 256;

    // If the library or any of the eight symbols cannot be found, nothing is attempted and the
    // result stays -1.
    void **lib = cyt_get_ssl_lib();
    void *h = lib != nullptr ? lib[0] : nullptr;
    auto sym = [&](const char *name) { return h != nullptr ? wv_dlsym(h, name) : nullptr; };
    auto s_file = reinterpret_cast<bio_s_file_fn>(sym("BIO_s_file"));
    auto bio_new = reinterpret_cast<bio_new_fn>(sym("BIO_new"));
    auto bio_ctrl = reinterpret_cast<bio_ctrl_fn>(sym("BIO_ctrl"));
    auto bio_free = reinterpret_cast<bio_free_fn>(sym("BIO_free"));
    auto pem_read = reinterpret_cast<pem_read_fn>(sym("PEM_read_bio_RSA_PUBKEY"));
    auto rsa_size = reinterpret_cast<rsa_size_fn>(sym("RSA_size"));
    auto rsa_enc = reinterpret_cast<rsa_enc_fn>(sym("RSA_public_encrypt"));
    auto rsa_free = reinterpret_cast<rsa_free_fn>(sym("RSA_free"));
    int32_t result = -1;
    if (s_file != nullptr && bio_new != nullptr && bio_ctrl != nullptr && bio_free != nullptr &&
        pem_read != nullptr && rsa_size != nullptr && rsa_enc != nullptr && rsa_free != nullptr) {
        // The file handle is released as soon as the key has been read, whether or not reading
        // succeeded.
        void *bio = bio_new(s_file());
        void *rsa = nullptr;
        if (bio != nullptr) {
            if (bio_ctrl(bio, kBioCtrlSetFile, kBioCloseRead, con->login_cert) > 0)
                rsa = pem_read(bio, nullptr, nullptr, nullptr);
            bio_free(bio);
        }
        // Only a 2048-bit key fits the 256 bytes the request carries: a larger
        // one would overrun them, a smaller one the server cannot expect.
        if (rsa != nullptr && rsa_size(rsa) == kKeyBytes && len <= kKeyBytes - 11 &&
            rsa_enc(static_cast<int>(len), reinterpret_cast<const unsigned char *>(text), out, rsa,
                    kPkcs1Padding) == kKeyBytes) {
            *out_len = kKeyBytes;
            result = 0;
        }
        if (rsa != nullptr)
            rsa_free(rsa);
    }
    // Every failure path, from a missing symbol to a short encryption, ends here and is recorded
    // exactly once.
    if (result != 0)
        wpi_xchg_rec(con, WPI_ERR_ENCRYPT, nullptr);
    return result;
}

// Builds the crypto-device password change request: no statement (id -1) and one length-prefixed
// block of device bytes.
void wpi_req_passwd_chg(msgbuf *buf, const uint8_t *data, uint32_t len)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_CHANGE_PWD_CRYPTO);
    wv::store_le<int32_t>(buf->send_inline + MSG_HDR_STMT_ID, -1);
    msgbuf_write_4bytes(buf, len);
    msgbuf_write(buf, data, len);
    msgbuf_set_nlen(buf);
}

// Closes the device sessions behind both handles. The user-auth key on handle 1 is destroyed
// first, then handle 0 is logged out. Both handles are cleared even when the device cannot be
// found, so a later call returns at once.
void wpi_logout_ukey(wpi_con *con, int32_t standby)
{
    if (con->ukey_hdl[0] == nullptr && con->ukey_hdl[1] == nullptr)
        return;
    const con_svr_info *blk = standby != 0 ? con->standby_svr : con->svr;
    external_crypto *c = blk != nullptr ? device_of(blk) : nullptr;
    if (c != nullptr) {
        if (con->ukey_hdl[1] != nullptr && c->cipher_user_auth_destroy_key != nullptr)
            c->cipher_user_auth_destroy_key(0, con->ukey_hdl[1]);
        auto out = entry<xchg_crypto_logout_fn>(c, c->crypto_logout);
        if (con->ukey_hdl[0] != nullptr && out != nullptr)
            out(con->ukey_hdl[0]);
    }
    con->ukey_hdl[0] = con->ukey_hdl[1] = nullptr;
}

// ---- Reply ---------------------------------------------------------------------------------

namespace
{

// A view into the reply bytes. It is not NUL-terminated, and p stays null when the length was
// refused.
struct Text {
    const uint8_t *p = nullptr;
    uint32_t len = 0;
};

// The login reply's body items, read and bounded before any is stored.
struct LoginBody {
    Text instance, schema, last_ip, last_dt, text40, text128;
    int32_t failed = 0, value2 = 0, grace = 0;
    bool has_standby = false;
    Text standby_host;
    int32_t standby_port = 0;
    uint16_t standby_value = 0;
    bool has_formats = false;
    uint8_t defaults = 0;
    Text formats[5];
    bool has_user = false;
    Text user;
    bool has_level = false;
    uint8_t ora_date = 0;
    bool has_rowid = false;
    int32_t rowid[3] = {0, 0, 0};
    bool has_num = false;
    char num[2] = {'.', ','};
    bool has_compat = false;
    int32_t compat = 0;
};

// The 4-byte length is checked against max before any bytes are taken. A longer length fails the
// reader, and read_body then reports false through r.ok().
Text text32(wv::ByteReader &r, uint32_t max)
{
    Text t;
    t.len = r.u32le();
    if (t.len > max) {
        r.fail();
        return t;
    }
    t.p = r.bytes(t.len);
    return t;
}

// Same as text32 but with a 1-byte length, so max only matters below 255.
Text text8(wv::ByteReader &r, uint32_t max)
{
    Text t;
    t.len = r.u8();
    if (t.len > max) {
        r.fail();
        return t;
    }
    t.p = r.bytes(t.len);
    return t;
}

// Reads the login body with the same rules wherever it is used, so the reply check and the reply
// reader accept the same bytes. The fixed part must be complete. Each later section is read only
// while bytes remain, so older servers may stop after any section.
bool read_body(const wpi_con *con, const uint8_t *m, wv::ByteReader &r, LoginBody &b)
{
    b.instance = text32(r, 128);
    b.schema = text32(r, 128);
    b.last_ip = text32(r, 64);
    b.last_dt = text32(r, 32);
    b.failed = r.i32le();
    b.value2 = r.i32le();
    b.grace = r.i32le();
    b.text40 = text32(r, 40);
    b.text128 = text32(r, 128);
    // The standby host block is present exactly when the header's read-write active byte is set.
    if (m[LOGIN_RSP_RW_ACTIVE] != 0) {
        b.has_standby = true;
        b.standby_host = text32(r, 65);
        b.standby_port = r.i32le();
        b.standby_value = r.u16le();
    }
    if (!r.ok())
        return false;
    if (!r.at_end()) {
        // Eight bytes that precede the defaults byte are passed over unread.
        r.skip(8);
        if (r.ok() && !r.at_end()) {
            b.defaults = r.u8();
            if (r.ok() && !r.at_end()) {
                b.has_formats = true;
                for (auto &f : b.formats)
                    f = text8(r, DFM_MAX_TEXT);
                if (r.ok() && !r.at_end()) {
                    b.has_user = true;
                    b.user = text8(r, 128);
                }
            }
        }
    }
    // The date-format level needs message version above 3. The three row-id words need version 9
    // or later.
    if (r.ok() && !r.at_end() && con->msg_version > 3) {
        b.has_level = true;
        b.ora_date = r.u8();
        if (con->msg_version >= 9) {
            b.has_rowid = true;
            for (auto &v : b.rowid)
                v = r.i32le();
        }
    }
    if (r.ok() && !r.at_end()) {
        b.has_num = true;
        b.num[0] = static_cast<char>(r.u8());
        b.num[1] = static_cast<char>(r.u8());
        if (r.ok() && !r.at_end()) {
            // n counts 4-byte words: the first is the compatibility mode and the rest are passed
            // over. For example, n = 3 reads one word and skips 8 bytes, while n = 0 reads nothing
            // and leaves has_compat false.
            uint16_t n = r.u16le();
            if (n != 0)
                b.compat = r.i32le();
            r.skip(n != 0 ? static_cast<size_t>(n - 1) * 4 : 0);
            b.has_compat = n != 0;
        }
    }
    return r.ok();
}

// Copies a bounded text and terminates it. dst must hold the text's maximum from read_body plus
// one, such as 65 bytes for a last-login address.
void copy_plain(char *dst, const Text &t)
{
    if (t.len > 0)
        memcpy(dst, t.p, t.len);
    dst[t.len] = '\0';
}

// Converts a received text from the server's character set into dst, which must hold 129 bytes. It
// fails when the converted text does not fit.
bool copy_recv(const wpi_con *con, char *dst, const Text &t)
{
    uint32_t n = 0;
    return wpi_xchg_cnvt(con, 2, reinterpret_cast<const char *>(t.p), t.len, dst, 129, &n);
}

void upper_ascii(char *s)
{
    for (; *s != '\0'; ++s)
        if (*s >= 'a' && *s <= 'z')
            *s = static_cast<char>(*s - 'a' + 'A');
}

int32_t fail(wpi_con *con, int32_t code)
{
    wpi_xchg_rec(con, code, nullptr);
    return -1;
}

} // namespace

// Handles a RADIUS challenge. It marks the connection so the next login sends the answer, keeps
// the server mode and state fields, and adds the converted challenge text to the diagnostics as a
// warning. It returns 99 on success.
int32_t wpi_resp_radius_challenge(wpi_con *con, msgbuf *buf)
{
    con_svr_info *blk = wpi_xchg_block(con, buf->svr_sel);
    const uint8_t *m = buf->reply;
    if (blk == nullptr || buf->reply_len < MSG_HDR_LEN)
        return fail(con, WPI_ERR_INVALID_MSG);
    con->challenge_due = 1;
    blk->key.svr_mode = wv::load_le<int16_t>(m + LOGIN_RSP_SVR_MODE);
    blk->key.svr_state = wv::load_le<int16_t>(m + LOGIN_RSP_SVR_STATE);
    blk->key.ctl_node = m[LOGIN_RSP_CTL_NODE];
    blk->key.svr_flag = m[LOGIN_RSP_SVR_FLAG];
    wv::ByteReader r(m + MSG_HDR_LEN, buf->reply_len - MSG_HDR_LEN);
    uint32_t n = r.u32le();
    // The challenge length is bounded before the bytes are taken, and r.ok() then confirms they
    // lie inside the reply.
    if (n > XCHG_RADIUS_MAX)
        return fail(con, WPI_ERR_INVALID_MSG);
    const uint8_t *t = r.bytes(n);
    if (!r.ok())
        return fail(con, WPI_ERR_INVALID_MSG);
    char text[512];
    uint32_t out = 0;
    if (!wpi_xchg_cnvt(con, 2, reinterpret_cast<const char *>(t), n, text, sizeof text, &out))
        return fail(con, WPI_ERR_INVALID_MSG);
    wpi_diag_add_rec(&con->diag, WPI_WARN_CHALLENGE, WPI_WARN_CHALLENGE, -1, text,
                     con->cnvt_info.lang_id, con->cnvt_info.local_code);
    return 99;
}

// Applies a login reply to the server block and connection. It returns 0, returns 1 when the
// server changed the isolation level, or returns -1 after recording an error. A RADIUS reply is
// handed to the challenge handler instead.
int32_t wpi_resp_login(wpi_con *con, msgbuf *buf)
{
    con_svr_info *blk = wpi_xchg_block(con, buf->svr_sel);
    if (blk == nullptr || blk->port == nullptr || buf->reply_len < MSG_HDR_LEN)
        return fail(con, WPI_ERR_INVALID_MSG);
    const int16_t code = wv::load_le<int16_t>(buf->reply + MSG_HDR_CMD);
    if (code == MSG_REPLY_RADIUS)
        return wpi_resp_radius_challenge(con, buf);
    con->challenge_due = 0;
    int32_t rc = wv::load_le<int32_t>(buf->reply + MSG_HDR_RET_CODE);

    // With device kind 2, a successful reply's body is sealed. The device opens it into a new
    // buffer behind a copy of the header, the header's length field is set to the opened size, and
    // the reply is checked again when checking is on. From then on the reply reads from this
    // buffer, and it is freed here only on failure.
    if (con->ukey_kind == 2 && rc >= 0) {
        // The device sealed the body: the rest reads the unsealed reply.
        external_crypto *c = device_of(blk);
        auto open = entry<xchg_user_auth_check_digest_fn>(
            c, c != nullptr ? c->cipher_user_auth_check_digest : nullptr);
        if (open == nullptr)
            return fail(con, WPI_ERR_DEVICE);
        // Room for what a device may answer; more than the bound is refused
        // after the device has written it, never past this room.
        constexpr uint32_t kRoom = XCHG_UNSEALED_MAX + XCHG_DEVICE_OUT_MAX;
        auto *plain = static_cast<uint8_t *>(
            di_malloc(&wpi_mem_mgmt, MSG_HDR_LEN + kRoom, __FILE__, __LINE__));
        if (plain == nullptr)
            return fail(con, WPI_ERR_OUT_OF_MEMORY);
        // n passes the room in and receives the opened length back. An opened body over
        // XCHG_UNSEALED_MAX is refused even though the room held it.
        uint32_t n = kRoom;
        int32_t bad = 0;
        if (open(con->ukey_hdl[1], buf->reply + MSG_HDR_LEN, buf->reply_len - MSG_HDR_LEN,
                 plain + MSG_HDR_LEN, &n) != 0)
            bad = WPI_ERR_DEVICE;
        else if (n > XCHG_UNSEALED_MAX)
            bad = WPI_ERR_INVALID_MSG;
        if (bad == 0) {
            memcpy(plain, buf->reply, MSG_HDR_LEN);
            wv::store_le<uint32_t>(plain + MSG_HDR_LEN_FIELD, n);
            if (con->msg_chk != 0 && wpi_validate_login(con, plain, MSG_HDR_LEN + n) != WPI_CODE_OK)
                bad = WPI_ERR_INVALID_MSG;
        }
        if (bad != 0) {
            di_free(&wpi_mem_mgmt, plain);
            return fail(con, bad);
        }
        msgbuf_set_heap_reply(buf, plain, MSG_HDR_LEN + n);
    }

    const uint8_t *m = buf->reply;
    const uint32_t body = wv::load_le<uint32_t>(m + MSG_HDR_LEN_FIELD);
    // The header's body length must not exceed what was received after the header.
    if (body > buf->reply_len - MSG_HDR_LEN)
        return fail(con, WPI_ERR_INVALID_MSG);
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    // The position after the error message must lie inside the body. It is where the body items
    // begin.
    int32_t pos = wpi_resp_get_err_msg(buf, &con->cnvt_info, text);
    if (pos < 0 || static_cast<uint32_t>(pos) > MSG_HDR_LEN + body)
        return fail(con, WPI_ERR_INVALID_MSG);
    // A negative return code is recorded with the server's message text, and nothing is stored.
    if (rc < 0) {
        wpi_xchg_rec(con, rc, text);
        return -1;
    }

    // The whole body is read and bounded, and the three converted texts are produced, before any
    // field of the key or connection is changed. A bad reply therefore leaves them as they were.
    LoginBody b;
    wv::ByteReader r(m + pos, MSG_HDR_LEN + body - static_cast<uint32_t>(pos));
    if (!read_body(con, m, r, b))
        return fail(con, WPI_ERR_INVALID_MSG);
    char instance[129], schema[129], text128[129];
    if (!copy_recv(con, instance, b.instance) || !copy_recv(con, schema, b.schema) ||
        !copy_recv(con, text128, b.text128))
        return fail(con, WPI_ERR_INVALID_MSG);

    // Header fields.
    wpi_key_info &k = blk->key;
    k.max_row_size = wv::load_le<int32_t>(m + LOGIN_RSP_MAX_ROW);
    k.login_value24 = wv::load_le<int32_t>(m + LOGIN_RSP_VALUE24);
    k.ddl_autocommit = m[LOGIN_RSP_DDL_COMMIT];
    const int32_t iso = wv::load_le<int32_t>(m + LOGIN_RSP_ISOLATION);
    int32_t result = 0;
    // A different isolation level from the server replaces the requested one, records a warning,
    // and makes the result 1.
    if (iso != k.isolation) {
        wpi_xchg_rec(con, WPI_WARN_ATTR_CHANGED, nullptr);
        k.isolation = iso;
        result = 1;
    }
    k.str_case = m[LOGIN_RSP_CASE];
    k.c2p_value34 = m[LOGIN_RSP_VALUE34];
    k.svr_mode = wv::load_le<int16_t>(m + LOGIN_RSP_SVR_MODE);
    k.svr_state = wv::load_le<int16_t>(m + LOGIN_RSP_SVR_STATE);
    con->exec_value39 = m[LOGIN_RSP_VALUE39];
    // The database's time zone (minutes), which values WITH LOCAL TIME ZONE
    // are stored in.
    con->svr_time_zone = wv::load_le<int16_t>(m + LOGIN_RSP_TIME_ZONE);
    con->rw_active = m[LOGIN_RSP_RW_ACTIVE];
    k.lob_locator = m[LOGIN_RSP_LOB_LOCATOR];
    con->fetch_pkg_size = wv::load_le<int32_t>(m + LOGIN_RSP_PKG_SIZE);
    k.pwd_life = wv::load_le<uint16_t>(m + LOGIN_RSP_PWD_LIFE);
    k.ctl_node = m[LOGIN_RSP_CTL_NODE];
    k.wide_lob = m[LOGIN_RSP_WIDE_LOB];
    k.svr_flag = m[LOGIN_RSP_SVR_FLAG];
    con->c2p_value54 = m[LOGIN_RSP_VALUE54];
    // Only a login to the primary server updates the connection's own mode and state.
    if (blk == con->svr) {
        con->svr_mode = k.svr_mode;
        con->svr_state = k.svr_state;
    }
    comm_port *port = blk->port;
    // A non-zero notice time is in seconds and becomes the read timeout in milliseconds. For
    // example, 5 gives 5000.
    if (m[LOGIN_RSP_NOTICE_SECS] != 0) {
        if (port->vio.ops.settimeout != nullptr)
            port->vio.ops.settimeout(&port->vio, 0,
                                     static_cast<uint32_t>(m[LOGIN_RSP_NOTICE_SECS]) * 1000u);
        port->notices = 1;
    }
    if (wpi_mdl_get_tcp_detect() != 0 && port->vio.ops.settimeout != nullptr)
        port->vio.ops.settimeout(&port->vio, 1, 0);
    k.prepare_sid = m[LOGIN_RSP_PREPARE_SID];

    // Body.
    strcpy(k.instance_name, instance);
    copy_plain(k.last_login_ip, b.last_ip);
    copy_plain(k.last_login_dt, b.last_dt);
    k.failed_attempts = b.failed;
    k.login_value2 = b.value2;
    k.pwd_grace = b.grace;
    copy_plain(k.svr_text40, b.text40);
    strcpy(k.svr_text128, text128);
    if (b.has_standby) {
        copy_plain(con->standby_host, b.standby_host);
        con->standby_port = static_cast<int16_t>(b.standby_port);
        con->standby_value = static_cast<int16_t>(b.standby_value);
    }
    // An empty schema falls back to the user name from the reply, or else the configured user, in
    // ASCII upper case.
    if (schema[0] == '\0') {
        if (b.has_user && b.user.len > 0)
            copy_plain(schema, b.user);
        else
            strcpy(schema, k.user);
        upper_ascii(schema);
    }
    strcpy(k.schema, schema);
    if (b.has_formats) {
        // Defaults byte 1 loads the built-in formats first and marks them as defaults (1).
        // Otherwise the mark is 2. Non-empty server formats then replace their kind, using the
        // decimal character held before this reply's number characters are applied below.
        if (b.defaults == 1) {
            for (int kind = 0; kind < 5; ++kind)
                wpi_set_dtfmt_str(kind, con, kDefaultFormats[kind],
                                  static_cast<uint32_t>(strlen(kDefaultFormats[kind])), '.');
            con->dtfmt_default = 1;
        } else {
            con->dtfmt_default = 2;
        }
        for (int kind = 0; kind < 5; ++kind)
            if (b.formats[kind].len > 0)
                wpi_set_dtfmt_str(kind, con, reinterpret_cast<const char *>(b.formats[kind].p),
                                  b.formats[kind].len, con->num_chars[0]);
    }
    if (b.has_level) {
        con->ora_date_fmt = b.ora_date;
        k.dtfmt_switch = b.ora_date;
    }
    if (b.has_rowid) {
        // The three row-id words are the node count and two further parameters. The bit count for
        // the node part feeds the maximum node value.
        const uint32_t nodes = static_cast<uint32_t>(b.rowid[0]);
        const int32_t mpp = b.rowid[1];
        const int32_t wpc = b.rowid[2];
        con->max_hpno = static_cast<int32_t>(utl_rowid_get_max_hpno_org(b.rowid[0], mpp, wpc));
        const uint32_t bits = utl_rowid_get_n_bits_for_epno_org(nodes, mpp, wpc);
        con->epno_bits = static_cast<int16_t>(bits);
        con->real_bits = static_cast<int16_t>(utl_rowid_get_n_bits_for_real_org(nodes, mpp, wpc));
        con->max_epno = static_cast<int16_t>(utl_rowid_get_max_epno_org(bits, mpp, wpc));
    }
    if (b.has_num) {
        con->num_chars[0] = b.num[0];
        con->num_chars[1] = b.num[1];
        con->num_chars[2] = '\0';
        // A decimal character other than '.' re-applies the date formats with the new characters.
        if (b.num[0] != '.')
            wpi_set_dtfmt(con);
    }
    if (b.has_compat)
        con->svr_compat_mode = b.compat;
    return result;
}

// ---- Check ------------------------------------------------------------------------------------

int32_t wpi_validate_login(const wpi_con *con, const uint8_t *reply, uint32_t len)
{
    // Checks a login reply's layout. A negative return code is accepted only as a startup refusal
    // with a readable message. A RADIUS reply is accepted without its body. A login-OK reply's
    // body must be read to exactly its last byte, which is stricter than the reader's own
    // tolerance of trailing bytes.
    if (len < MSG_HDR_LEN)
        return WPI_ERR_INVALID_MSG;
    const int16_t code = wv::load_le<int16_t>(reply + MSG_HDR_CMD);
    const int32_t rc = wv::load_le<int32_t>(reply + MSG_HDR_RET_CODE);
    const int64_t pos = wpi_validate_err_msg(reply, len);
    if (rc < 0)
        return code == MSG_REPLY_STARTUP_REFUSED && pos >= 0 ? WPI_CODE_OK : WPI_ERR_INVALID_MSG;
    if (code == MSG_REPLY_RADIUS)
        return WPI_CODE_OK;
    if (code != MSG_REPLY_LOGIN_OK || pos < 0)
        return WPI_ERR_INVALID_MSG;
    wv::ByteReader r(reply + pos, len - static_cast<uint32_t>(pos));
    LoginBody b;
    return read_body(con, reply, r, b) && r.at_end() ? WPI_CODE_OK : WPI_ERR_INVALID_MSG;
}
