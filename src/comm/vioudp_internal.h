// Shared by the two sending disciplines of reliable UDP.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <mutex>

#include "comm_internal.h"
#include "wv/comm_udp.h"

namespace wv::udp
{

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

struct Rtt {
    double rtt = 0;
    double srtt = 0;
    double rttvar = 0.75;
    double rto = 3.0;
};

struct Conn;

struct Sys {
    uint8_t side = 1;
    uint8_t state = VIOUDP_THREAD_NONE; // written under mu, read atomically
    std::mutex mu;
    std::condition_variable cv;
    bool event = false;
    uint32_t count = 0;
    Conn *head = nullptr;
    Conn *tail = nullptr;
    wv::comm::CommThread th;
};

struct Conn {
    Sys *sys = nullptr;
    char trace_name[133] = {};
    int trace_fd = -1;
    int32_t trace_mode = 0;
    vio *v = nullptr;
    bool in_list = false;
    bool destroyed = false; // DISCONN sent and out of the list for good
    uint32_t probe_tc = kAllOnes;
    uint32_t ack_tc = kAllOnes;
    uint8_t udp_mode = 1;
    uint8_t max_idle = 15;
    uint8_t block_count = 8;
    uint32_t seq = 0;
    Rtt rtt;
    uint32_t saved_len = 0;
    uint8_t saved[VIOUDP_BLOCK_MAX] = {};
    Conn *prev = nullptr;
    Conn *next = nullptr;
};

// One decoded block; fields past the length are zero.
struct Block {
    uint8_t type = 0xFF;
    uint32_t seq = 0;
    uint32_t tick = 0;
    uint32_t total = 0;               // DATA only
    const uint8_t *payload = nullptr; // DATA only
    uint32_t payload_len = 0;
    const uint8_t *rest = nullptr; // after the 9 bytes (the loss list of an ACK)
    uint32_t rest_len = 0;
};

// False for a datagram shorter than its type needs.
bool decode(const uint8_t *p, uint32_t len, Block *b);

uint32_t unit_ms();
uint32_t now();
void rtt_start(Rtt &t, uint32_t *wait_units);
void rtt_stop(Rtt &t, uint32_t tick_sent);
void rtt_backoff(Rtt &t);

// Waits up to units for one block: 1 time-out, 0 a block (its length out),
// -1 receive error, -2 poll error or an empty datagram.
int32_t do_poll(vio *v, uint32_t units, uint8_t *buf, uint32_t *len);
int32_t do_poll_ms(vio *v, uint32_t ms, uint8_t *buf, uint32_t *len);
// What is left of a wait of units begun at start, in ms (0: used up).
uint32_t left_ms(uint32_t start, uint32_t units);
// Whether a wait that ended without a usable block may go on. res is
// do_poll's answer; tick all ones counts tries, else the idle limit.
bool need_retry(Conn *c, int32_t res, uint32_t tries, uint32_t tick);
int32_t set_last_err(comm_port *port, int line, uint32_t code);
// The peer said DISCONN: recorded as an end of the connection (code 0).
int32_t peer_gone(comm_port *port);
bool send_block(vio *v, const uint8_t *b, uint32_t len);
bool answer_detect(comm_port *port, uint32_t seq, uint32_t tick);
void trace(Conn *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void trace_flush(Conn *c);
// Leaves the keep-alive list; false when the port is closed meanwhile.
bool leave_list(Conn *c);
void join_list(Conn *c);
// Where a message being received lands: the caller's buffer when it holds
// the whole message, else a block of this module's that grows with what
// arrived. The total a first block announces is only a claim: reserving it
// at once would let every peer hold half a gigabyte of address space with
// one datagram.
struct Landing {
    uint32_t total = 0;
    uint8_t *dst = nullptr;   // the caller's buffer or owned
    uint8_t *owned = nullptr; // the block of this module's, if any
    uint32_t room = 0;        // bytes dst holds
};
// Opens for a message of total bytes; 0 with the error recorded.
int32_t landing_open(sess_ctx *sess, rt_memobj *memobj, comm_port *port, Landing *l, uint32_t total,
                     uint8_t *buf, uint32_t capacity);
// Makes dst hold the message's bytes up to end; 0 with the error recorded.
int32_t landing_room(sess_ctx *sess, rt_memobj *memobj, comm_port *port, Landing *l, uint64_t end);
void landing_drop(sess_ctx *sess, rt_memobj *memobj, Landing *l);

int32_t send_multi(comm_port *port, const uint8_t *data, uint32_t len);
int32_t recv_multi(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint32_t *len, uint8_t **buf,
                   uint32_t capacity);

// The kind's table, which the port dispatch uses unless a host registered one.
const comm_kind_tab *kind();

inline Conn *conn_of(vio *v)
{
    return static_cast<Conn *>(v->udp);
}

// The port's kind, which the keep-alive thread may be closing meanwhile.
inline uint32_t kind_now(const vio *v)
{
    return __atomic_load_n(&v->type, __ATOMIC_ACQUIRE);
}

} // namespace wv::udp
