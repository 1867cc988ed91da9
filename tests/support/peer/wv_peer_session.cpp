// The test peer's startup and login: it decodes both requests, derives the
// session key with the library's Diffie-Hellman, checks the credentials
// against scripted accounts and answers as scripted. What it announces in
// the startup reply applies to its own port once that reply went out.
#include <string.h>

#include <map>
#include <mutex>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"
#include "wv/comm_auth.h"
#include "wv/cyt.h"
#include "wv/msg_srv.h"
#include "wv/vio_tls.h"
#include "wv_peer.h"
#include "wv_peer_rows.h"
#include "wv_peer_stmt.h"

namespace wvpeer
{

namespace
{

// Logs are kept per Peer address under one lock, since handlers and test code can reach them from
// different threads.
std::mutex g_mu;
std::map<const Peer *, std::vector<SessionLog>> g_logs;

void log_entry(const Peer *p, SessionLog e)
{
    std::lock_guard<std::mutex> g(g_mu);
    g_logs[p].push_back(std::move(e));
}

std::string str(const uint8_t *p, size_t n)
{
    // A null pointer, as from a failed read, gives an empty string whatever n is.
    return p != nullptr ? std::string(reinterpret_cast<const char *>(p), n) : std::string();
}

void put_bytes(msgbuf *m, const Bytes &b)
{
    if (!b.empty())
        msgbuf_write(m, b.data(), static_cast<uint32_t>(b.size()));
}

// A little-endian u32 length followed by the text's bytes, with no terminator.
void put_text32(Bytes &b, const std::string &s)
{
    uint8_t n[4];
    wv::store_le32(n, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), n, n + 4);
    b.insert(b.end(), s.begin(), s.end());
}

void put_i32(Bytes &b, int32_t v)
{
    uint8_t n[4];
    wv::store_le32(n, static_cast<uint32_t>(v));
    b.insert(b.end(), n, n + 4);
}

// An error block of four empty strings, or of the text.
void err_block(msgbuf *m, const std::string &text)
{
    // msg_set_errmsg writes a whole message starting at the header. The buffer leaves room for the
    // header, the four length words, the text and some slack. Only the part after the header is
    // copied into the reply.
    Bytes tmp(MSG_HDR_LEN + 16 + text.size() + 64);
    int32_t end = msg_set_errmsg(tmp.data(), 0, "", "", "", text.c_str());
    msgbuf_write(m, tmp.data() + MSG_HDR_LEN, static_cast<uint32_t>(end - MSG_HDR_LEN));
}

void startup(const SessionScript &s, ReplyCtx &c)
{
    SessionLog e;
    e.conn = c.conn.id;
    wv::ByteReader r(c.req.body.data(), c.req.body.size());
    // The body is read in a fixed order: the client version, the device kind, then the device name
    // and data only for a nonzero kind.
    auto v = r.text32le();
    e.client_version = std::string(v);
    uint8_t dev = r.u8();
    e.device_kind = dev;
    c.conn.device_kind = dev;
    if (dev != 0) {
        e.device_name = std::string(r.text32le());
        auto d = r.text32le();
        e.device_data.assign(d.begin(), d.end());
    }
    // The key-exchange kind comes from request header byte 28. Kind 1 carries a u32-length public
    // key, and kind 2 a u16-length plugin name and a u32-length blob.
    e.kx = c.req.header[28];
    if (e.kx == 1) {
        uint32_t n = r.u32le();
        const uint8_t *k = r.bytes(n);
        if (k != nullptr)
            e.client_pub.assign(k, k + n);
    } else if (e.kx == 2) {
        auto n = r.text16le();
        e.plugin_name.assign(n.begin(), n.end());
        auto b = r.text32le();
        e.plugin_blob.assign(b.begin(), b.end());
    }
    uint16_t count = r.u16le();
    // The loop stops early once the reader has run short, so a truncated body gives fewer suites
    // rather than zeros.
    for (uint16_t i = 0; i < count && r.ok(); ++i)
        e.suites.push_back(r.u16le());

    msgbuf *m = c.out;
    uint8_t *h = m->send_inline;
    // A nonzero startup_ret answers with an error block. A negative value uses the refused code
    // and a positive one the OK code. Either way the return is set and no key, suite or after_send
    // is prepared.
    if (s.startup_ret != 0) {
        msgbuf_set_ncmd(m, s.startup_ret < 0 ? MSG_REPLY_STARTUP_REFUSED : MSG_REPLY_STARTUP_OK);
        wv::store_le32(h + 20, static_cast<uint32_t>(s.refusal_code_page));
        err_block(m, s.startup_text);
        c.conn.ret_code = s.startup_ret;
        log_entry(&c.peer, std::move(e));
        return;
    }
    msgbuf_set_ncmd(m, MSG_REPLY_STARTUP_OK);
    wv::store_le32(h + 20, static_cast<uint32_t>(s.tls_kind));
    wv::store_le32(h + 28, static_cast<uint32_t>(s.code_page));
    wv::store_le32(h + 32, static_cast<uint32_t>(s.cpr_mode));
    h[40] = s.kx;
    h[41] = s.cipher_flag;
    h[43] = s.cpr_alg;
    h[45] = s.crc;
    h[47] = s.env_flag;
    wv::store_le16(h + 48, s.level);
    err_block(m, "");
    msgbuf_write_4bytes(m, static_cast<uint32_t>(s.version.size()));
    msgbuf_write(m, s.version.data(), static_cast<uint32_t>(s.version.size()));
    put_bytes(m, s.device_challenge);
    // The cipher id travels only when cipher_flag is nonzero, and the digest id only when it is 2.
    // The client has to read the same fields in the same order.
    if (s.cipher_flag != 0)
        msgbuf_write_4bytes(m, static_cast<uint32_t>(s.cipher_id));
    ConnState &st = c.conn;
    st.keyed = false;
    if (s.kx == 1) {
        uint8_t priv[64], pub[64];
        uint32_t plen = 0;
        // A session key is made only if the client sent exactly 64 bytes and both Diffie-Hellman
        // calls return 1. Otherwise keyed stays false.
        if (e.client_pub.size() == 64 && wv_dh_gen_respective_key(priv, pub, &plen) == 1 &&
            wv_dh_gen_common_key(pub, priv, e.client_pub.data(), st.session_key) == 1) {
            st.keyed = true;
            e.key.assign(st.session_key, st.session_key + 64);
        }
        msgbuf_write_4bytes(m, 64);
        msgbuf_write(m, pub, 64);
    } else if (s.kx == 2) {
        msgbuf_write_4bytes(m, static_cast<uint32_t>(s.plugin_blob.size()));
        put_bytes(m, s.plugin_blob);
    }
    if (s.cipher_flag == 2)
        msgbuf_write_4bytes(m, static_cast<uint32_t>(s.digest_id));
    if (s.send_session_id) {
        msgbuf_write_8bytes(m, static_cast<uint64_t>(s.session_id));
        if (s.suite)
            msgbuf_write_2bytes(m, *s.suite);
    }
    // An explicit suite wins. Otherwise levels 15 to 17 use suite 1, so level 16 gives 1 and level
    // 14 gives 0.
    st.login_suite = s.suite ? *s.suite : (s.level >= 15 && s.level <= 17 ? 1 : 0);
    // Login texts are expected enciphered only with key exchange 1 and either no cipher or a
    // cipher id of -1.
    st.login_encrypted = s.kx == 1 && (s.cipher_flag == 0 || s.cipher_id == -1);
    c.conn.ret_code = 0;
    log_entry(&c.peer, std::move(e));

    // The port takes what the reply announced once the reply is out.
    comm_port *port = c.port;
    // key points into the connection's state. after_send copies those 64 bytes into the port only
    // if derivation succeeded.
    const bool keyed = st.keyed;
    const uint8_t *key = st.session_key;
    // crc 2 sets crc_next on the reply context, while crc 1 turns on the port's crc_flag after
    // sending.
    c.crc_next = s.crc == 2;
    c.after_send = [=] {
        comm_port_set_msg_cpr(port, static_cast<int16_t>(s.cpr_mode),
                              s.cpr_mode == 0 ? 255 : s.cpr_alg);
        if (s.crc == 1)
            port->crc_flag = 1;
        if (keyed)
            memcpy(port->dh.priv, key, 64);
        if (s.cipher_flag != 0)
            port->cipher_id = s.cipher_id;
        if (s.cipher_flag == 2 && s.digest_id != -1) {
            cyt_cipher_info *d = cyt_find_cipher_by_id(static_cast<uint32_t>(s.digest_id));
            port->digest_id = s.digest_id;
            // The digest length is the found cipher's key size, or 0 when the id is unknown.
            port->digest_len = d != nullptr ? static_cast<uint32_t>(d->key_size) : 0;
        }
        // The server side of TLS, from the context vio_ssl_server_init made;
        // a failed handshake leaves the port closed, so the connection ends.
        if (s.tls_kind == 1 || s.tls_kind == 2 || s.tls_kind == 4) {
            if (vio_ssl_server_accept(&port->vio, s.tls_timeout_ms, s.tls_kind) != 1)
                comm_server_disconnect_port(port);
        }
        // TLCP from the context vio_gmssl_server_init made.
        if (s.tls_kind == 3 && vio_gmssl_server_accept(&port->vio, s.tls_timeout_ms) != 1)
            comm_server_disconnect_port(port);
    };
}

// One text of the login request, deciphered when the startup asked for it.
bool login_text(const ConnState &st, wv::ByteReader &r, std::string *out, bool *enc)
{
    // A u32 length followed by that many bytes. If either read runs short, the text fails.
    uint32_t n = r.u32le();
    const uint8_t *p = r.bytes(n);
    if (!r.ok())
        return false;
    // Empty texts are never deciphered, even on an enciphered login.
    if (!st.login_encrypted || n == 0) {
        *out = str(p, n);
        return true;
    }
    *enc = true;
    uint8_t plain[512];
    uint32_t id = cyt_get_login_cipher_suite_id(static_cast<uint32_t>(st.login_suite));
    // The cipher suite follows login_suite from the startup. The plain text must fit in 512 bytes,
    // or the text fails.
    uint32_t k = cyt_do_decrypt(nullptr, id, st.session_key, 64, p, n, plain, sizeof plain);
    if (k == CYT_FAIL || k > sizeof plain)
        return false;
    *out = str(plain, k);
    return true;
}

void login(const SessionScript &s, ReplyCtx &c)
{
    SessionLog e;
    e.conn = c.conn.id;
    ConnState &st = c.conn;
    wv::ByteReader r(c.req.body.data(), c.req.body.size());
    bool ok =
        login_text(st, r, &e.user, &e.enciphered) && login_text(st, r, &e.password, &e.enciphered);
    e.app = std::string(r.text32le());
    e.os = std::string(r.text32le());
    e.host = std::string(r.text32le());
    // A user starting with "///" carries a Kerberos token after the host text. The token is read
    // only in that case.
    if (e.user.size() > 2 && e.user.compare(0, 3, "///") == 0) {
        auto t = r.text32le();
        e.kerberos.assign(t.begin(), t.end());
    }
    // The device answer is present only when the startup announced a nonzero device kind.
    if (st.device_kind != 0) {
        auto a = r.text32le();
        e.device_answer.assign(a.begin(), a.end());
    }
    e.second = r.u8();
    e.options = std::string(r.text16le());
    ok = ok && r.ok();

    msgbuf *m = c.out;
    uint8_t *h = m->send_inline;
    bool account = false;
    for (const Account &a : s.accounts)
        account = account || (a.user == e.user && a.password == e.password);
    // With Kerberos on, the password match is discarded. The user after "///" must equal the name
    // from the credentials: "///svc" passes only if the token names "svc".
    if (ok && s.kerberos && e.user.size() > 2 && e.user.compare(0, 3, "///") == 0) {
        account = false;
        auth_info *info = auth_gen_server_auth_info(
            AUTH_KIND_KERBEROS, static_cast<uint32_t>(e.kerberos.size()), e.kerberos.data());
        char name[257];
        if (info != nullptr && auth_get_cred_user_name(info, 256, name) == 1) {
            e.kerberos_user = name;
            account = e.user.compare(3, std::string::npos, name) == 0;
        }
        auth_info_free(info);
    }
    // The challenge goes out once per connection, and only to a login that would otherwise have
    // been accepted.
    if (ok && !s.challenge.empty() && account && !st.challenge_sent) {
        st.challenge_sent = true;
        msgbuf_set_ncmd(m, MSG_REPLY_RADIUS);
        // A challenging server tells its mode and state too: the client
        // ranks it like one that accepted.
        wv::store_le16(h + 35, static_cast<uint16_t>(s.svr_mode));
        wv::store_le16(h + 37, static_cast<uint16_t>(s.svr_state));
        h[52] = s.svr_flag;
        msgbuf_write_4bytes(m, static_cast<uint32_t>(s.challenge.size()));
        msgbuf_write(m, s.challenge.data(), static_cast<uint32_t>(s.challenge.size()));
        c.conn.ret_code = 0;
        log_entry(&c.peer, std::move(e));
        return;
    }
    if (ok && st.challenge_sent) {
        // The answer travels in the password's place.
        account = false;
        // On the login after a challenge, only the user has to match an account. The password must
        // equal the scripted answer.
        for (const Account &a : s.accounts)
            account = account || (a.user == e.user && e.password == s.answer);
    }
    if (!ok || !account) {
        msgbuf_set_ncmd(m, MSG_REPLY_STARTUP_REFUSED);
        err_block(m, s.refuse_text);
        c.conn.ret_code = s.refuse_code;
        log_entry(&c.peer, std::move(e));
        return;
    }
    e.accepted = true;
    msgbuf_set_ncmd(m, MSG_REPLY_LOGIN_OK);
    // The value at request header 24 is copied to reply header 29.
    wv::store_le32(h + 29, static_cast<uint32_t>(wv::load_le32(c.req.header.data() + 24)));
    err_block(m, "");
    // Without scripted login items, the default is built for instance "INST" with an empty schema.
    put_bytes(m, s.login_items ? *s.login_items : login_items("INST", ""));
    if (s.seal_login) {
        // The whole body, error block included; it fits the first segment.
        for (uint32_t i = MSG_HDR_LEN; i < m->written; ++i)
            m->send_inline[i] ^= 0x5A;
    }
    wv::store_le16(h + 35, static_cast<uint16_t>(s.svr_mode));
    wv::store_le16(h + 37, static_cast<uint16_t>(s.svr_state));
    h[52] = s.svr_flag;
    c.conn.svr_mode = s.svr_mode;
    // Scripted header fields are written last and override anything set above. They are written
    // little-endian and stop at the header end. Width 2 with value 0x1234 at offset 10 gives 0x34
    // then 0x12.
    for (const HeaderField &f : s.login_fields) {
        uint64_t v = static_cast<uint64_t>(f.value);
        for (uint8_t i = 0; i < f.width && f.offset + i < MSG_HDR_LEN; ++i)
            h[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    c.conn.ret_code = 0;
    log_entry(&c.peer, std::move(e));
}

} // namespace

void serve_sessions(Peer &peer, SessionScript script)
{
    {
        std::lock_guard<std::mutex> g(g_mu);
        // Clearing first means a peer that serves sessions again starts with an empty log.
        g_logs.erase(&peer);
    }
    // The script is shared by all three handlers and read only.
    auto s = std::make_shared<SessionScript>(std::move(script));
    peer.handle(CMD_STARTUP, [s](ReplyCtx &c) { startup(*s, c); });
    peer.handle(CMD_LOGIN, [s](ReplyCtx &c) { login(*s, c); });
    // The server-parameter query after a login (its rows all in the execute
    // reply); any other text is answered as the peer answers unknown
    // requests. A later serve_sql takes the command over.
    std::vector<Row> rows;
    for (const auto &[name, value] : s->ini)
        rows.push_back({name, value});
    QueryShape shape;
    shape.first_block = rows.size();
    shape.level = s->level;
    auto ini = std::make_shared<SqlResult>(
        make_query({{"PARA_NAME", Kind::Vch, 128}, {"PARA_VALUE", Kind::Vch, 256}}, rows, shape));
    peer.handle(CMD_PREPARE, [ini](ReplyCtx &c) {
        const Bytes &body = c.req.body;
        const size_t n = strlen(kIniQuery);
        // Only a prepare-and-execute (header byte 21 set to 1) whose body starts with kIniQuery
        // gets the parameter rows. Anything else gets the echoed request or the scripted body.
        if (c.req.header[21] != 1 || body.size() < n || memcmp(body.data(), kIniQuery, n) != 0) {
            const Bytes &b = c.script.echo ? c.req.body : c.script.body;
            if (!b.empty())
                msgbuf_write(c.out, b.data(), static_cast<uint32_t>(b.size()));
            return;
        }
        wv::store_le16(c.out->send_inline + 20, ini->kind);
        msgbuf_write(c.out, ini->exec.body.data(), static_cast<uint32_t>(ini->exec.body.size()));
        // Widths 2, 4 and 8 are stored little-endian. Any other width writes a single byte.
        for (const HeaderField &f : ini->exec.fields) {
            uint8_t *p = c.out->send_inline + f.offset;
            if (f.width == 2)
                wv::store_le16(p, static_cast<uint16_t>(f.value));
            else if (f.width == 4)
                wv::store_le32(p, static_cast<uint32_t>(f.value));
            else if (f.width == 8)
                wv::store_le64(p, static_cast<uint64_t>(f.value));
            else
                *p = static_cast<uint8_t>(f.value);
        }
    });
}

std::vector<SessionLog> session_log(const Peer &peer)
{
    std::lock_guard<std::mutex> g(g_mu);
    auto it = g_logs.find(&peer);
    // A copy is returned, so the caller can read it while handlers keep logging. A peer with no
    // entries gives an empty list.
    return it != g_logs.end() ? it->second : std::vector<SessionLog>{};
}

Bytes login_items(const std::string &instance, const std::string &schema)
{
    Bytes b;
    // Instance and schema, two fixed texts, three i32 values (0, 0, 7), and two empty texts, all
    // with u32 lengths.
    put_text32(b, instance);
    put_text32(b, schema);
    put_text32(b, "10.0.0.9");
    put_text32(b, "2026-12-01 10:00:00");
    put_i32(b, 0);
    put_i32(b, 0);
    put_i32(b, 7);
    put_text32(b, "");
    put_text32(b, "");
    return b;
}

} // namespace wvpeer
