// The test peer: a server of the wire protocol inside the test process (or
// the wvpeer program), built from the library's own server side. It listens
// on IPv4 loopback (port 0 unless asked; the bound port is read back and must
// be passed to the client explicitly, since the client maps 0 to 5236) and,
// when asked, on a unix socket of its own in a private directory. Every
// accepted connection is served by a thread of its own: the transport's frame
// receive reads a request, a reply is built with the message buffer's writers
// (the error block with msg_set_errmsg) and framed with the transport's send.
//
// Replies are scripted per command code: return code, error block, header
// fields, a body or the request's body echoed. Every request is logged; tests
// wait on the log (a condition variable), never on a clock.
//
// Adding a command: write a Handler and register it in builtin_handlers()
// (wv_peer.cpp) under its code, or per peer with Peer::handle(). A handler
// runs after the reply was reset, its reply code set and, for a negative
// return code or a scripted block, the error block written; it appends the
// command's own items with the msgbuf writers and may set header fields in
// out->send_inline. The scripted header fields are written after it and win;
// then the return code, then the body length (always the real one).
// Per-connection state a command needs goes into ConnState. A handler that
// changes the framing (a startup reply switching on a cipher or compression)
// does so in ctx.after_send, which runs once its reply went out in the old
// framing; ctx.port is the connection's port for that.
// Today: the header-only commands (2, 4, 8, 9, 17, 21, 23, 70), statement
// allocation (3) and, for every other code, the scripted body or the echo.
//
// Framing follows the client's rules except for one: a connection whose CRC
// is pending (Options::crc 2, or a reply scripted with crc_next) turns its
// trailer on right after the client's next request: that request carries
// none, the reply to it and everything later, both ways, carry one.
//
// This is test code: nothing of it is part of the library.
#pragma once

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wv/comm.h"

struct msgbuf;

namespace wvpeer
{

using Bytes = std::vector<uint8_t>;

// A header field of a reply: width 1, 2, 4 or 8 bytes, little-endian.
struct HeaderField {
    uint8_t offset;
    uint8_t width;
    int64_t value;
};

struct ErrBlock {
    std::string s1, s2, s3, text;
    // Written with the raft and instance prefix (msg_set_errmsg_with_raft_info).
    bool raft = false;
    int32_t raft_no = 0;
    int32_t inst = 0;
};

// One scripted reply.
struct Reply {
    int32_t ret_code = 0;
    // Header bytes 4-5 of the reply; unset: the request's command code.
    std::optional<int16_t> reply_code;
    // Written at the start of the body; a negative return code without one
    // gets a block of four empty strings.
    std::optional<ErrBlock> err;
    std::vector<HeaderField> fields;
    bool echo = false; // the body is the request's body
    Bytes body;
    // The client turns its CRC on after this reply (its flag 2): the peer's
    // trailer starts with the reply to the client's next request.
    bool crc_next = false;
};

// Faults of a connection. Request numbers count from 1 on each connection.
struct Faults {
    uint32_t close_after = 0;  // answer this many requests, then close
    uint32_t stall_at = 0;     // no reply to this request; the connection stays open
    bool notice_first = false; // a notice (269) goes before every reply, in its own write
    uint32_t double_at = 0;    // this reply twice, in one write
    uint32_t bad_check_at = 0; // this reply with a wrong check byte (or CRC trailer)
    uint32_t oversize_at = 0;  // for this reply a header claiming 512 MB - 64 + 1 body bytes
    uint32_t cut_at = 0;       // this reply cut in the middle, then the connection closed
    // This reply's first hold_bytes bytes only (as they travel), then
    // nothing more; the connection stays open.
    uint32_t hold_at = 0;
    uint32_t hold_bytes = 0;
    // This reply with the last byte of its body flipped as it travels (after
    // compression or encipherment; with a check trailer, that check fails).
    uint32_t corrupt_body_at = 0;
};

// One request as the peer received it.
struct Request {
    uint32_t conn = 0;  // connection number, from 1 in accepting order
    uint32_t index = 0; // request number on its connection, from 1
    int16_t code = 0;
    Bytes header; // the 64 header bytes, as the transport gave them
    Bytes body;   // plain: after the transport's restore
    // With Options::record_wire only: the bytes read from the socket while
    // this request was received, and the bytes written for its reply.
    Bytes wire;
    Bytes reply_wire;
    // A reply was made and is being sent: a request is logged just before
    // its reply goes out, so a client that holds the reply finds it here.
    bool answered = false;
};

// One accepted connection.
struct ConnInfo {
    uint32_t id = 0;
    bool unix_socket = false;
    std::string peer_text;
    std::string proxy_text; // with Options::proxy, the header's source
    bool open = true;
    int32_t recv_rc = 0; // the failed receive that ended it, 0 when it did not
    uint32_t err_code = 0;
    // Why it ended: "closed by the client", "peer stopped", "message check
    // failed" (check byte or CRC), a fault, or the transport's err_text.
    std::string end;
};

struct Options {
    // false: requests are logged without their bytes (a benchmark's peer,
    // whose log would otherwise hold every body it was sent).
    bool log_bodies = true;
    // false: requests are counted (request_count, wait_requests) but not
    // kept, for a peer nobody asks for its log: a benchmark's millions of
    // requests then cost no record each.
    bool keep_log = true;
    bool tcp = true;
    uint16_t tcp_port = 0; // 0: the system's choice, read back by port()
    bool unix_socket = false;
    std::string unix_path; // empty: "s" in a private directory of its own
    bool proxy = false;    // accepted TCP ports expect a PROXY header
    bool record_wire = false;
    // Bodies longer than this are logged cut to it (handlers see them
    // whole): a benchmark that sends gigabytes keeps the log small.
    size_t log_body_max = SIZE_MAX;
    uint8_t crc = 0; // 0 none, 1 from the first message, 2 pending from the start
    Faults faults;   // for every connection without its own
    // Called on every accepted port before its first receive (compression,
    // cipher and the like, set as on the client).
    std::function<void(comm_port *)> on_accept;
    // Reliable UDP (wv_peer_udp.cpp): a listener on 127.0.0.1 answering each
    // connect request from a new socket of the connection's own, which then
    // runs the block protocol with the peer's own side record (side 0).
    bool udp = false;
    uint16_t udp_port = 0; // 0: the system's choice, read back by udp_port()
    // Local IPC (wv_peer_ipc.cpp): a listener under the token directory of
    // this process (WV_HOME, else the working directory) with key numbers
    // 1 to 4; each client gets a private segment and two semaphores.
    bool ipc = false;
    bool ipc_refuse_first = false; // the first client is answered -1
    // RDMA (wv_peer_rdma.cpp): the transport's host listener on this port,
    // one peer at a time in a process (the host callbacks are process-wide).
    bool rdma = false;
    uint16_t rdma_port = 0;
};

class Peer;
struct ConnState;

// What a handler sees of one reply under construction.
struct ReplyCtx {
    Peer &peer;
    ConnState &conn;
    const Request &req;
    const Reply &script;
    msgbuf *out;
    bool failed; // the scripted return code is negative
    comm_port *port = nullptr;
    // Runs after the reply was sent (not for a reply a fault replaced).
    std::function<void()> after_send;
    // Starts as the script's crc_next; a handler may set it.
    bool crc_next = false;
    // Bytes the reply ends with, sent from where they lie (a LOB piece from
    // the store) instead of through the message buffer; tail_keep holds
    // them until the reply went out. A reply whose framing is plain goes
    // as one gathered write; any other (a fault, a recording, a check
    // trailer, a cipher, compression) gets them appended to its body, so
    // the bytes on the wire are the same either way. Less than a frame.
    const uint8_t *tail = nullptr;
    size_t tail_len = 0;
    std::shared_ptr<const void> tail_keep;
};
using Handler = std::function<void(ReplyCtx &)>;

// The built-in handlers by command code (see the head of this file).
const std::map<int16_t, Handler> &builtin_handlers();

// Per-connection state handlers may use.
struct ConnState {
    uint32_t id = 0;
    int32_t next_stmt_id = 1;
    std::vector<int32_t> freed_stmt_ids; // given again, lowest first, as a server does
    // The server mode the login told; every later reply carries it.
    int16_t svr_mode = 0;
    // The return code of the current reply in place of the script's.
    std::optional<int32_t> ret_code;
    // Startup and login (wv_peer_session.cpp).
    uint8_t session_key[64] = {};
    bool keyed = false;
    bool login_encrypted = false; // the login must carry enciphered texts
    int32_t login_suite = 0;
    bool challenge_sent = false;
    uint8_t device_kind = 0; // of the startup request's crypto-device block
};

class Peer
{
  public:
    Peer();
    ~Peer();
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    // Listens and starts accepting; false with the reason in error().
    bool start(Options opts = {});
    // Closes the listeners and every connection and waits for their threads.
    void stop();

    uint16_t port() const { return port_; }
    uint16_t udp_port() const { return udp_port_; }
    const std::string &unix_path() const { return unix_path_; }
    const std::string &error() const { return error_; }

    // ---- Script ----
    // The reply to every request of a code (replaces an earlier one).
    void script(int16_t code, Reply r);
    // A reply for the next request of a code only; used before the standing one.
    void script_once(int16_t code, Reply r);
    // The reply to a code without a script of its own; at first an echo.
    void script_default(Reply r);
    // Faults of the n-th accepted connection (from 1), in place of Options::faults.
    void faults_for(uint32_t conn, Faults f);
    // Faults of every connection accepted from now on without its own.
    void faults_all(Faults f);
    // A handler for a code in place of the built-in one.
    void handle(int16_t code, Handler h);

    // ---- Log ----
    std::vector<Request> requests() const;
    std::vector<ConnInfo> connections() const;
    size_t request_count() const;
    // Waits until at least n requests are logged (or n connections ended);
    // false when the limit passed first, which is a test failure, not a pace.
    bool wait_requests(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool wait_closed(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));
    void clear_log();
    // Fail-over tests (wv_peer_failover.cpp): closes the listeners while the
    // sessions stay open, so that connects are refused from now on.
    void stop_listening();

    // For handlers and the serving threads.
    struct Conn;
    void serve(Conn *c);
    // A port the RDMA listener made, taken over as a connection.
    void rdma_add(comm_port *p);

  private:
    void accept_loop();
    void accept_one(int lsn, bool unix_socket);
    void add_conn(std::unique_ptr<Conn> c, bool unix_socket);
    bool start_udp();
    void accept_udp();
    void stop_udp();
    bool start_ipc();
    void ipc_listen();
    void wake_ipc(Conn *c);
    void stop_ipc();
    bool start_rdma();
    void wake_rdma(Conn *c);
    void stop_rdma();
    Reply reply_for(int16_t code);
    Faults faults_of(uint32_t conn);
    void publish(Request r);
    void conn_ended(Conn *c, const std::string &why, int32_t rc, uint32_t err);

    Options opts_;
    uint16_t port_ = 0;
    std::string unix_path_;
    std::string unix_dir_;
    std::string error_;
    int64_t tcp_lsn_ = -1;
    int unix_lsn_ = -1;
    int udp_lsn_ = -1;
    uint16_t udp_port_ = 0;
    struct vioudp_sys *udp_sys_ = nullptr;
    struct IpcListener *ipc_ = nullptr;
    struct comm_rdma_listener *rdma_ = nullptr;
    int wake_[2] = {-1, -1};
    bool started_ = false;
    std::thread acceptor_;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::map<int16_t, Reply> standing_;
    std::map<int16_t, std::deque<Reply>> once_;
    Reply default_;
    std::map<uint32_t, Faults> conn_faults_;
    std::map<int16_t, Handler> handlers_;
    std::vector<Request> log_;
    size_t logged_ = 0; // published since the last clear_log, kept or not
    std::vector<ConnInfo> conns_;
    size_t closed_ = 0;
    std::vector<std::unique_ptr<Conn>> live_;
    uint32_t next_conn_ = 1;
};

// Reads a script (the wvpeer program's --script file) into the peer's
// replies and faults; false with the line and reason in *err. One item per
// line, '#' starts a comment:
//   reply CODE|* [once] [ret=N] [code=N] [echo] [body=HEX] [crc_next]
//         [field=OFF:WIDTH:VALUE]... [s1=T] [s2=T] [s3=T] [err=T] [raft=R:I]
//   faults [conn=N] [close_after=N] [stall_at=N] [notice_first] [double_at=N]
//          [bad_check_at=N] [oversize_at=N] [cut_at=N] [corrupt_body_at=N]
//          [hold_at=N hold_bytes=N]
// A text T is one word, or double-quoted with \\ and \" inside.
bool load_script(Peer &peer, const std::string &text, std::string *err);

// ---- Startup and login ----

// An account the login is checked against.
struct Account {
    std::string user;
    std::string password;
};

// How the peer answers startup (200) and login (1). The startup reply
// mirrors what it announces on its own port once it went out: compression,
// check trailer (2: after the client's next request, the login), message
// cipher and digest, and the session key of the key exchange.
struct SessionScript {
    int32_t startup_ret = 0; // negative: refused (187) with startup_text
    std::string startup_text;
    int32_t refusal_code_page = 0; // header 20-23 of a refusal
    // 1, 2, 4: the peer runs the TLS server side (vio_ssl_server_init made
    // its context) once the startup reply went out, bounded by the time-out;
    // 3: the TLCP server side (vio_gmssl_server_init).
    int32_t tls_kind = 0;
    uint32_t tls_timeout_ms = 5000;
    int32_t code_page = 1; // 0 GB18030, 1 UTF-8, 2 EUC-KR
    int32_t cpr_mode = 0;
    uint8_t cpr_alg = 0;
    uint8_t crc = 0;
    uint8_t kx = 1;          // 1 Diffie-Hellman, 2 plug-in, other none
    uint8_t cipher_flag = 0; // 0, 1 cipher id, 2 cipher and digest ids
    int32_t cipher_id = -1;
    int32_t digest_id = -1;
    uint8_t env_flag = 0; // byte 47
    uint16_t level = 12;
    std::string version = "8.1.4.128";
    bool send_session_id = true;
    int64_t session_id = 77;
    std::optional<uint16_t> suite;
    Bytes plugin_blob;       // kx 2: the peer's blob
    Bytes device_challenge;  // written as it is right after the version text
    bool seal_login = false; // the 163 body XOR 0x5A, as the test device seals

    std::vector<Account> accounts;
    // A "///" login is accepted when its token is accepted as a server's
    // (the GSSAPI acceptor, wv_auth_init called) and the token's initiator is
    // the user the login names, whatever the accounts say.
    bool kerberos = false;
    int32_t refuse_code = -2501; // a wrong user or password
    std::string refuse_text = "Invalid username or password";
    std::string challenge; // not empty: the first login gets 167 with it
    std::string answer;    // the answer the next login must carry
    // The server's mode (0 normal, 1 primary, 2 standby), state (3 mount,
    // 4 open, 5 suspend) and standby flag in the 163 reply.
    int16_t svr_mode = 0;
    int16_t svr_state = 4;
    uint8_t svr_flag = 0;
    std::vector<HeaderField> login_fields; // of the 163 reply, written last
    std::optional<Bytes> login_items;      // the 163 body after the error block
    // Rows (name, value text) of the server-parameter query a client runs
    // after its login below message version 16.
    std::vector<std::pair<std::string, std::string>> ini;
};

// What the peer decoded from the startup and login requests.
struct SessionLog {
    uint32_t conn = 0;
    std::string client_version;
    uint8_t kx = 0;
    Bytes client_pub;
    Bytes key; // the session key the peer derived
    std::vector<uint16_t> suites;
    uint8_t device_kind = 0;
    std::string device_name;
    Bytes device_data;
    Bytes plugin_name;
    Bytes plugin_blob;
    Bytes device_answer;
    std::string user;
    std::string password; // as deciphered
    bool enciphered = false;
    std::string app, os, host;
    Bytes kerberos;
    std::string kerberos_user; // the accepted token's initiator
    uint8_t second = 0;
    std::string options;
    bool accepted = false;
};

// Installs the startup and login handlers of the script on the peer.
void serve_sessions(Peer &peer, SessionScript script);
// The decoded requests, in the order they came.
std::vector<SessionLog> session_log(const Peer &peer);
// Items of a 163 body: instance, schema, last address and time, three i32,
// the two server texts; the rest optional in the caller's hands.
Bytes login_items(const std::string &instance, const std::string &schema);

// ---- Client side helpers for tests ----

// A client port connected to the peer through the transport (TCP to
// 127.0.0.1 and the peer's port, or its unix socket); false on failure.
bool connect_client(comm_port *port, const Peer &peer, bool unix_socket = false);
// Sends the request built in buf and receives the reply into buf->reply and
// buf->reply_len as the round trip does (a longer reply in a heap buffer the
// msgbuf owns). Answers the framing code: 0, or negative.
int32_t exchange(comm_port *port, msgbuf *buf);

} // namespace wvpeer
