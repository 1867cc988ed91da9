// Reliable UDP, windowed discipline: up to the block count in flight, the
// receiver's selective acknowledgements with a loss list, and the reset of
// the sequence numbers before they come near the top of their range.
#include <errno.h>
#include <string.h>

#include "base/codec.h"
#include "comm_internal.h"
#include "vioudp_internal.h"

namespace wv::udp
{

namespace
{

constexpr int kSlots = VIOUDP_WINDOW_SLOTS;

// Tracks consecutive sequence numbers from base as slots start..last of map, a nonzero slot
// marking a block acknowledged (sender) or held (receiver); the window always spans at least one
// slot.
struct Window {
    int start = 0; // slot of block `base`
    int last = 0;  // last slot in use
    uint32_t base = 0;
    uint8_t map[kSlots] = {};

    // Counts slots start through last inclusive, so a window of one slot gives 1.
    int in_use() const { return last - start + 1; }
    void slide(uint32_t n)
    {
        base += n;
        start += static_cast<int>(n);
    }
    // Moves base past every slot and restarts at slot 0 with one unmarked slot, so base becomes
    // the number after the old last slot.
    void empty()
    {
        base += static_cast<uint32_t>(in_use());
        start = last = 0;
        map[0] = 0;
    }
    void extend()
    {
        last++;
        map[last] = 0;
    }
    // Shifts the used slots down to slot 0; base is unchanged because it names the block at start.
    // Example: start 5, last 7 becomes start 0, last 2.
    void compact()
    {
        int n = in_use();
        memmove(map, map + start, static_cast<size_t>(n));
        last -= start;
        start = 0;
    }
};

// kEmpty: every sent block was acknowledged; kNoWait: send the next block at once; kWait: send,
// then wait for an answer.
enum Mode : uint8_t { kEmpty = 0, kNoWait = 1, kWait = 2 };

struct SendState {
    Window w;
    int pos = 0;
    uint8_t mode = kNoWait;
    uint32_t tries = 0;
    bool finished = false;
    // first..end-1 are the message's numbers; comparisons subtract first so they hold across a
    // wrap of the 32-bit numbers.
    uint32_t first = 0;
    uint32_t end = kAllOnes;
    uint32_t next = 0;
    // Set to 1 when the final block is chosen, 2 once send_multi has acted on it; any nonzero
    // value keeps adjust_send_mode waiting.
    uint32_t last_flag = 0;
};

// Drops n blocks acknowledged in order from the window's start; n of 0 changes nothing, and n at
// or past the window's size empties it into kEmpty.
void adjust_send_start(Conn *c, SendState &s, uint32_t n)
{
    if (n == 0)
        return;
    if (n >= static_cast<uint32_t>(s.w.in_use())) {
        s.w.empty();
        s.pos = 0;
        s.mode = kEmpty;
        return;
    }
    s.w.slide(n);
    // pos keeps pointing at the same block, or at the new start when that block was among those
    // dropped.
    s.pos = s.pos > static_cast<int>(n) ? s.pos - static_cast<int>(n) : 0;
    // Compacting once start + block_count reaches kSlots keeps room for a full window of
    // block_count slots after start.
    if (s.w.start + c->block_count >= kSlots)
        s.w.compact();
}

// Chooses s.next and the mode to send it in from the window the last answer left.
void adjust_send_mode(Conn *c, SendState &s)
{
    // After an emptied window the next block is base; it is the final one when base + 1 == end,
    // and base at or past end means all arrived.
    if (s.mode == kEmpty) {
        s.next = s.w.base;
        if (s.w.base + 1 < s.end) {
            s.mode = kNoWait;
        } else if (s.w.base + 1 == s.end) {
            s.last_flag = 1;
            s.mode = kWait;
        } else {
            s.finished = true;
        }
        return;
    }
    if (s.w.last - s.w.start >= c->block_count - 1 || s.last_flag != 0) {
        // The window is full or holds the last block: the oldest block not
        // acknowledged goes again.
        s.mode = kWait;
        s.pos = 0;
        s.next = s.w.base;
        return;
    }
    // Room remains: one more slot opens for the next number not yet sent.
    s.w.extend();
    s.pos = s.w.last - s.w.start;
    if (s.w.base + static_cast<uint32_t>(s.pos) + 1 == s.end) {
        s.mode = kWait;
        s.last_flag = 1;
    } else {
        s.mode = kNoWait;
    }
    s.next = s.w.base + static_cast<uint32_t>(s.pos);
}

// 0 ignore, 1 progress, 2 finished.
int adjust_send(Conn *c, SendState &s, const Block &b)
{
    // An ACK's rest holds a count, the first number the receiver lacks, then count-1 one-byte
    // offsets from that number, as init_ack_multi writes them.
    ByteReader r(b.rest, b.rest_len);
    uint8_t count = r.u8();
    uint32_t f = r.u32le();
    // f must lie from first to end inclusive, measured from first; anything else, or a zero count,
    // is ignored.
    if (!r.ok() || count == 0 || f - s.first > s.end - s.first)
        return 0;
    // Every number below f has arrived, so the window's start moves up to f; f == end means the
    // whole message arrived.
    if (f - s.first > s.w.base - s.first) {
        if (f == s.end)
            return 2;
        adjust_send_start(c, s, f - s.w.base);
        if (s.mode == kEmpty)
            return 1;
    }
    uint32_t d = b.seq - s.w.base;
    if (b.seq - s.first >= s.w.base - s.first && d <= static_cast<uint32_t>(s.w.last - s.w.start))
        s.w.map[s.w.start + static_cast<int>(d)] = 1;
    // The loss list is only traced; what is sent again follows from the window alone.
    if (count >= 2) {
        trace(c, "LOST_CNT: %d, LOST_ARR: %u, ", count, f);
        for (int i = 1; i < count; i++) {
            uint8_t k = r.u8();
            if (!r.ok())
                break;
            trace(c, "%u, ", f + k);
        }
        trace(c, "\n");
    }
    // Drops the acknowledged slots contiguous with the start, e.g. map 1,1,0,1 drops two.
    uint32_t run = 0;
    for (int i = s.w.start; i <= s.w.last && s.w.map[i] != 0; i++)
        run++;
    adjust_send_start(c, s, run);
    if (s.mode == kEmpty)
        return 1;
    if (s.mode == kNoWait)
        return 0;
    // In kWait the answer counts as progress when the awaited block (next) is acknowledged or
    // already below base.
    uint32_t nd = s.next - s.w.base;
    if (s.next - s.first < s.w.base - s.first)
        return 1;
    return nd <= static_cast<uint32_t>(s.w.last - s.w.start) &&
                   s.w.map[s.w.start + static_cast<int>(nd)] != 0
               ? 1
               : 0;
}

// 0 ignore, 1 progress, 2 finished, 3 peer gone.
int ack_send(comm_port *port, Conn *c, SendState &s, const uint8_t *in, uint32_t il)
{
    Block b;
    if (!decode(in, il, &b))
        return 0;
    switch (b.type) {
    case VIOUDP_DISCONN:
        trace(c, "#DISCONN, seq: %u\n", b.seq);
        return 3;
    case VIOUDP_ACK:
        // Only ACKs for this message's numbers give an RTT sample, using the tick they echo.
        if (b.seq - s.first < s.end - s.first) {
            rtt_stop(c->rtt, b.tick);
            return adjust_send(c, s, b);
        }
        trace(c, "#ACK, seq: %u => need_seq:(%u, %u)\n", b.seq, s.first, s.end - 1);
        return 0;
    case VIOUDP_DETECT:
        // A probe for the number after the message means the peer holds everything and waits for
        // the next exchange; answering it ends this send.
        if (b.seq == s.end) {
            trace(c, "OVER=>#DETECT, seq: %u\n\n", b.seq);
            return answer_detect(port, b.seq, b.tick) ? 2 : 3;
        }
        return 0;
    case VIOUDP_RESET:
    case VIOUDP_DATA:
        if ((b.type == VIOUDP_RESET && b.seq == s.end) ||
            (b.type == VIOUDP_DATA && b.seq - s.end < VIOUDP_SEQ_AHEAD)) {
            // The peer has the whole message and began its next exchange.
            memcpy(c->saved, in, il);
            // recv_multi handles the saved datagram before it polls, so this first block of the
            // peer's next exchange is not lost.
            c->saved_len = il;
            trace(c, "OVER=>%s, seq: %u\n\n", vioudp_get_msg_type(b.type), b.seq);
            return 2;
        }
        return 0;
    default:
        return 0;
    }
}

// 1 go on, 0 failed.
int32_t send_nowait(comm_port *port, Conn *c, SendState &s)
{
    // Polls without waiting, so only answers already queued are read; a time-out means none are
    // left.
    for (;;) {
        uint8_t in[VIOUDP_BLOCK_MAX];
        uint32_t il = 0;
        int32_t r = do_poll(&port->vio, 0, in, &il);
        if (r == -2)
            return set_last_err(port, __LINE__, 0);
        if (r == 1)
            break;
        // A receive error counts toward need_retry's limit and ends the draining; any datagram
        // read resets the count.
        if (r == -1) {
            if (!need_retry(c, r, s.tries, kAllOnes))
                return set_last_err(port, __LINE__, 0);
            s.tries++;
            break;
        }
        s.tries = 0;
        int h = ack_send(port, c, s, in, il);
        if (h == 2) {
            s.finished = true;
            return 1;
        }
        if (h == 3)
            return set_last_err(port, __LINE__, CR_CONNECTION_ERROR);
        // Progress stops the draining so adjust_send_mode can choose; an ignored block lets it
        // read on.
        if (h == 1)
            break;
    }
    adjust_send_mode(c, s);
    return 1;
}

// Waits up to the RTO for an answer; returning 1 without progress leaves s.next unchanged, so
// send_multi sends the same block again.
int32_t send_wait(comm_port *port, Conn *c, SendState &s)
{
    uint32_t wait = 0;
    rtt_start(c->rtt, &wait);
    const uint32_t start = now();
    for (;;) {
        uint8_t in[VIOUDP_BLOCK_MAX];
        uint32_t il = 0;
        // Blocks that change nothing (the receiver repeating its last
        // acknowledgement) do not start the wait afresh: the receiver repeats
        // it only because it waits too, and a wait begun anew at each one
        // would never send the missing block again.
        uint32_t left = left_ms(start, wait);
        if (left == 0)
            return 1;
        int32_t r = do_poll_ms(&port->vio, left, in, &il);
        if (r == -2)
            return set_last_err(port, __LINE__, 0);
        // A time-out or receive error counts as a try and lengthens the RTO before the block goes
        // again.
        if (r != 0) {
            trace(c, "FAIL, try_cnt: %d, wait_sec: %d\n\n", static_cast<int>(s.tries),
                  static_cast<int>(wait));
            if (!need_retry(c, r, s.tries, kAllOnes))
                return set_last_err(port, __LINE__, 0);
            s.tries++;
            rtt_backoff(c->rtt);
            return 1;
        }
        s.tries = 0;
        int h = ack_send(port, c, s, in, il);
        if (h == 2) {
            s.finished = true;
            return 1;
        }
        if (h == 3)
            return set_last_err(port, __LINE__, CR_CONNECTION_ERROR);
        if (h == 1) {
            adjust_send_mode(c, s);
            return 1;
        }
    }
}

// Repeats a RESET carrying the current number until an ACK_RESET naming that number arrives; on
// success c->seq is 0.
int32_t req_reset_seq(comm_port *port, Conn *c)
{
    uint8_t b[VIOUDP_HDR_LEN];
    uint32_t tries = 0;
    for (;;) {
        vioudp_init_hdr(b, VIOUDP_RESET, c->seq, 0);
        if (!send_block(&port->vio, b, sizeof b))
            return set_last_err(port, __LINE__, 0);
        trace(c, "#RESET, seq: %u\n", c->seq);
        uint32_t wait = 0;
        rtt_start(c->rtt, &wait);
        for (;;) {
            uint8_t in[VIOUDP_BLOCK_MAX];
            uint32_t il = 0;
            // Each ignored datagram starts a full wait of wait units again.
            int32_t r = do_poll(&port->vio, wait, in, &il);
            if (r == -2)
                return set_last_err(port, __LINE__, 0);
            if (r != 0) {
                trace(c, "FAIL, try_cnt: %d, wait_sec: %d\n", static_cast<int>(tries),
                      static_cast<int>(wait));
                if (!need_retry(c, r, tries, kAllOnes))
                    return set_last_err(port, __LINE__, 0);
                tries++;
                rtt_backoff(c->rtt);
                break;
            }
            tries = 0;
            Block k;
            if (!decode(in, il, &k))
                continue;
            if (k.type == VIOUDP_DISCONN)
                return peer_gone(port);
            // An ACK_RESET for another number is ignored.
            if (k.type == VIOUDP_ACK_RESET && k.seq == c->seq) {
                c->seq = 0;
                return 1;
            }
            trace(c, "need #ACK_RESET => %s\n", vioudp_get_msg_type(k.type));
        }
    }
}

// ---- Receiving ----------------------------------------------------------------------

struct RecvState {
    Window w;
    uint32_t r = 0; // the message's first number
    bool have_len = false;
    // Set from the first accepted block; every later block must announce the same total.
    uint32_t total = 0;
    // Bytes already copied from staging into the landing; a multiple of VIOUDP_PAYLOAD_MAX until
    // the message completes.
    uint32_t moved = 0;
    Landing land;
    // The reply sent at the top of each receive round: an ACK or an ACK_RESET.
    uint8_t pending[VIOUDP_BLOCK_MAX];
    uint32_t pending_len = 0;
    bool complete = false;
    // Payloads indexed by offset from w.base, VIOUDP_PAYLOAD_MAX bytes each; with kSlots of them
    // RecvState is large, and recv_multi allocates it on the heap.
    uint8_t staging[kSlots * VIOUDP_PAYLOAD_MAX];
};

// Byte 9 counts missing blocks, bytes 10..13 hold the first missing number, and each further one
// adds its slot distance from it. Example: base 100, map 1,0,1,0 gives count 2, number 101, offset
// 2, length 15.
uint32_t init_ack_multi(const Window &w, uint8_t *out, uint32_t number, uint32_t tick)
{
    vioudp_init_hdr(out, VIOUDP_ACK, number, tick);
    uint32_t len = 14;
    int first = -1;
    uint8_t count = 0;
    for (int i = w.start; i <= w.last; i++) {
        if (w.map[i] != 0)
            continue;
        if (first < 0) {
            first = i;
            store_le32(out + 10, w.base + static_cast<uint32_t>(i - w.start));
        } else {
            out[len++] = static_cast<uint8_t>(i - first);
        }
        count++;
    }
    // Nothing missing: count 1 and the number after the window, e.g. 104 for base 100 with four
    // slots held.
    if (first < 0) {
        count = 1;
        store_le32(out + 10, w.base + static_cast<uint32_t>(w.last - w.start) + 1);
    }
    out[9] = count;
    return len;
}

// Numbering, window and message start go back to 0, and the ACK_RESET echoing the peer's old
// number becomes the pending reply.
void resp_reset_seq(Conn *c, RecvState &s, uint32_t reset_seq)
{
    c->seq = 0;
    s.w.base = 0;
    s.w.start = s.w.last = 0;
    s.w.map[0] = 0;
    s.r = 0;
    s.pending_len = vioudp_init_hdr(s.pending, VIOUDP_ACK_RESET, reset_seq, 0);
    trace(c, "#RESET, seq: %u\n", reset_seq);
}

// Moves the run of blocks held from the window's start to the message once
// it fills the window or ends the message; false when the message's block
// could not grow (error recorded).
bool flush_msg(sess_ctx *sess, rt_memobj *memobj, comm_port *port, Conn *c, RecvState &s)
{
    // Each slot of the run counts a full payload, even a short final block.
    uint32_t run = 0;
    for (int i = s.w.start; i <= s.w.last && s.w.map[i] != 0; i++)
        run++;
    uint64_t bytes = static_cast<uint64_t>(run) * VIOUDP_PAYLOAD_MAX;
    // While the run does not reach the message's end, copying waits until it spans block_count
    // slots, so data moves in batches.
    if (s.moved + bytes < s.total) {
        if (run < c->block_count)
            return true;
        if (!landing_room(sess, memobj, port, &s.land, s.moved + bytes))
            return false;
        memcpy(s.land.dst + s.moved, s.staging, bytes);
        s.moved += static_cast<uint32_t>(bytes);
        // Blocks beyond the run move to the front of staging, keeping staging indexed by offset
        // from the new base.
        if (static_cast<int>(run) == s.w.in_use()) {
            s.w.empty();
        } else {
            size_t keep =
                static_cast<size_t>(s.w.in_use() - static_cast<int>(run)) * VIOUDP_PAYLOAD_MAX;
            memmove(s.staging, s.staging + bytes, keep);
            s.w.slide(run);
        }
        trace(c, "FLUSH: %d\n", static_cast<int>(bytes));
        return true;
    }
    // The run reaches the last block: exactly total - moved bytes are copied. Example: total 2.5
    // payloads, moved 0, run 3 copies 2.5 payloads.
    if (!landing_room(sess, memobj, port, &s.land, s.total))
        return false;
    memcpy(s.land.dst + s.moved, s.staging, s.total - s.moved);
    s.moved = s.total;
    s.complete = true;
    return true;
}

// A block of this message in its window: 1 stored or a duplicate, 0 not
// for this window, -1 failed (error recorded).
int32_t take_data(sess_ctx *sess, rt_memobj *memobj, comm_port *port, Conn *c, RecvState &s,
                  const Block &b, uint8_t **buf, uint32_t capacity)
{
    // Blocks below the window, or VIOUDP_SEQ_AHEAD or more past c->seq, are not for this window.
    uint32_t d = b.seq - s.w.base;
    if (b.seq - s.r < s.w.base - s.r || b.seq - c->seq >= VIOUDP_SEQ_AHEAD)
        return 0;
    // The block's position in the message, giving its byte offset below.
    uint32_t index = b.seq - s.r;
    if (!s.have_len) {
        if (b.total > VIOUDP_MSG_MAX) {
            set_last_err(port, __LINE__, CR_MSG_TOO_LONG);
            return -1;
        }
        if (b.total == 0)
            return 0;
    }
    uint32_t total = s.have_len ? s.total : b.total;
    uint64_t off = static_cast<uint64_t>(index) * VIOUDP_PAYLOAD_MAX;
    if (b.total != total || off >= total)
        return 0;
    // Each block must be full except the last, which carries what remains: total 2.5 payloads
    // makes index 2 carry half a payload.
    uint64_t want = total - off < VIOUDP_PAYLOAD_MAX ? total - off : VIOUDP_PAYLOAD_MAX;
    if (b.payload_len != want)
        return 0;
    // A block up to kSlots past base may fit after compacting; one still past the map is refused.
    if (d > static_cast<uint32_t>(kSlots))
        return 0;
    int slot = s.w.start + static_cast<int>(d);
    if (slot >= kSlots) {
        s.w.compact();
        slot = static_cast<int>(d);
    }
    if (slot >= kSlots) {
        trace(c, "#DATA, seq: %u => need_min_seq: %u\n", b.seq, s.w.base);
        return 0;
    }
    // The landing opens only for the first block that passed every check, so a refused block
    // reserves nothing.
    if (!s.have_len) {
        if (!landing_open(sess, memobj, port, &s.land, total, *buf, capacity))
            return -1;
        s.total = total;
        s.have_len = true;
    }
    if (slot > s.w.last) {
        for (int i = s.w.last + 1; i <= slot; i++)
            s.w.map[i] = 0;
        s.w.last = slot;
    }
    // A duplicate leaves the pending ACK as it was; recv_multi sends it again.
    if (s.w.map[slot] != 0)
        return 1;
    s.w.map[slot] = 1;
    memcpy(s.staging + d * VIOUDP_PAYLOAD_MAX, b.payload, b.payload_len);
    // The ACK names this block and echoes its tick for the sender's RTT sample.
    s.pending_len = init_ack_multi(s.w, s.pending, b.seq, b.tick);
    return flush_msg(sess, memobj, port, c, s) ? 1 : -1;
}

} // namespace

// Sends len bytes as numbered DATA blocks of up to VIOUDP_PAYLOAD_MAX, each carrying the total
// len, until the peer shows it has them all.
int32_t send_multi(comm_port *port, const uint8_t *data, uint32_t len)
{
    vio *v = &port->vio;
    Conn *c = conn_of(v);
    if (!leave_list(c))
        return set_last_err(port, __LINE__, CR_CONNECTION_ERROR);
    if (c->sys->side == 1)
        trace_flush(c);
    c->saved_len = 0;
    // Rounds up: 2.5 payloads need 3 blocks; the 64-bit sum cannot overflow.
    uint32_t n = static_cast<uint32_t>((static_cast<uint64_t>(len) + VIOUDP_PAYLOAD_MAX - 1) /
                                       VIOUDP_PAYLOAD_MAX);
    if (n == 0)
        return 1;
    SendState s;
    uint32_t origin = c->seq;
    // Numbers must not pass VIOUDP_SEQ_TOP, so the peer is first asked to restart at 0.
    if (static_cast<uint64_t>(c->seq) + n > VIOUDP_SEQ_TOP) {
        if (!req_reset_seq(port, c))
            return 0;
        origin = 0;
    }
    s.w.base = s.first = s.next = origin;
    s.end = origin + n;
    trace(c, "\n%s\n##############start_seq: %u, msg_len: %d##############\n", "vioudp_send_multi",
          origin, static_cast<int>(len));
    uint8_t blk[VIOUDP_BLOCK_MAX];
    vioudp_init_hdr(blk, VIOUDP_DATA, 0, 0);
    store_le32(blk + 9, len);
    // Blocks sent without waiting carry this start tick; a block sent before a wait carries the
    // current tick so its ACK gives a fresh RTT sample.
    uint32_t msg_tick = now();
    // A one-block message has nothing to send ahead, so it waits at once.
    if (n == 1)
        s.mode = kWait;
    // Runs while next lies in first..end-1, measured from first, and the peer has not shown it has
    // everything.
    while (s.next - s.first < s.end - s.first && !s.finished) {
        uint32_t num = s.next;
        uint64_t off = static_cast<uint64_t>(num - origin) * VIOUDP_PAYLOAD_MAX;
        uint32_t plen =
            len - off < VIOUDP_PAYLOAD_MAX ? static_cast<uint32_t>(len - off) : VIOUDP_PAYLOAD_MAX;
        store_le32(blk + 1, num);
        memcpy(blk + VIOUDP_DATA_HDR_LEN, data + off, plen);
        store_le32(blk + 5, s.mode == kNoWait ? msg_tick : now());
        if (!send_block(v, blk, plen + VIOUDP_DATA_HDR_LEN))
            return set_last_err(port, __LINE__, 0);
        if (s.mode == kNoWait) {
            trace(c, "NOWAIT: seq: %u\n", num);
            if (!send_nowait(port, c, s))
                return 0;
            if (s.finished)
                break;
            // send_nowait just chose the final block: it goes out before any wait, and 2 records
            // that.
            if (s.last_flag == 1) {
                s.last_flag = 2;
                continue;
            }
            // kWait after a full window falls through to wait on answers for blocks already sent.
            if (s.mode != kWait)
                continue;
        }
        if (s.mode == kWait) {
            trace(c, "WAIT: seq: %u\n", num);
            if (!send_wait(port, c, s))
                return 0;
            if (s.finished)
                break;
            if (s.next != num && s.last_flag == 1)
                s.last_flag = 2;
            continue;
        }
        // The window was emptied: the next block is chosen afresh.
        adjust_send_mode(c, s);
    }
    // The next exchange in either direction starts after this message's numbers.
    c->seq = s.end;
    return 1;
}

// *buf receives the caller's buffer or the landing's own block, *len the total, and c->seq moves
// past the message's numbers.
int32_t recv_multi(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint32_t *len, uint8_t **buf,
                   uint32_t capacity)
{
    vio *v = &port->vio;
    Conn *c = conn_of(v);
    if (kind_now(v) == VIO_TYPE_CLOSED)
        return set_last_err(port, __LINE__, CR_CONNECTION_ERROR);
    if (c->sys->side == 0)
        trace_flush(c);
    auto s = std::make_unique<RecvState>();
    s->r = c->seq;
    s->w.base = c->seq;
    trace(c, "\n%s\n##############start_seq: %u##############\n", "vioudp_recv_multi", c->seq);
    // Every failure drops the landing; the argument only lets set_last_err record its error
    // inline.
    auto fail = [&](int32_t) {
        landing_drop(sess, memobj, &s->land);
        return 0;
    };
    // kAllOnes makes need_retry count tries; after an answered DETECT it holds that time, so the
    // idle limit applies instead.
    uint32_t probe_tick = kAllOnes;
    // A block the last send stashed (the peer's next RESET or DATA) is handled first, as if just
    // received.
    if (c->saved_len != 0) {
        uint8_t in[VIOUDP_BLOCK_MAX];
        uint32_t il = c->saved_len;
        memcpy(in, c->saved, il);
        c->saved_len = 0;
        Block b;
        if (decode(in, il, &b)) {
            if (b.type == VIOUDP_RESET && b.seq == c->seq) {
                resp_reset_seq(c, *s, b.seq);
            } else if (b.type == VIOUDP_DATA) {
                if (take_data(sess, memobj, port, c, *s, b, buf, capacity) < 0)
                    return fail(0);
            }
        }
    }
    uint32_t tries = 0;
    while (!s->complete) {
        uint32_t top_tick = now();
        bool repeated = false;
        // Sending the pending reply at every round repeats an ACK lost on the way.
        if (s->pending_len != 0 && !send_block(v, s->pending, s->pending_len))
            return fail(set_last_err(port, __LINE__, 0));
        uint32_t wait = 0;
        rtt_start(c->rtt, &wait);
        const uint32_t start = now();
        for (;;) {
            uint8_t in[VIOUDP_BLOCK_MAX];
            uint32_t il = 0;
            // Ignored blocks do not start the wait afresh (see send_wait):
            // once it is used up the pending reply goes again.
            uint32_t left = left_ms(start, wait);
            if (left == 0) {
                repeated = true;
                break;
            }
            int32_t r = do_poll_ms(v, left, in, &il);
            if (r == -2)
                return fail(set_last_err(port, __LINE__, 0));
            if (r != 0) {
                trace(c, "FAIL, try_cnt: %d, wait_sec: %d\n", static_cast<int>(tries),
                      static_cast<int>(wait));
                // need_retry bounds failures by tries, or by idle time since the last answered
                // probe.
                if (!need_retry(c, r, tries, probe_tick))
                    return fail(set_last_err(port, __LINE__, 0));
                tries++;
                rtt_backoff(c->rtt);
                repeated = true;
                break;
            }
            tries = 0;
            Block b;
            if (!decode(in, il, &b))
                continue;
            if (b.type == VIOUDP_DISCONN) {
                trace(c, "#DISCONN, seq: %u\n", b.seq);
                return fail(peer_gone(port));
            }
            // A probe at the expected number is answered only until a block fixes the length; the
            // wait goes on either way.
            if (b.type == VIOUDP_DETECT && b.seq == c->seq) {
                if (!s->have_len) {
                    if (!answer_detect(port, b.seq, b.tick))
                        return fail(0);
                    probe_tick = now();
                }
                continue;
            }
            if (b.type == VIOUDP_RESET) {
                // A RESET before any data restarts numbering and ends the round so the ACK_RESET
                // goes at once.
                if (b.seq == c->seq && !s->have_len) {
                    resp_reset_seq(c, *s, b.seq);
                    repeated = true;
                    break;
                }
                // ACKs from init_ack_multi are at least 14 bytes, so a header-length pending reply
                // is the ACK_RESET, sent again for a repeated RESET.
                if (s->pending_len == VIOUDP_HDR_LEN && !send_block(v, s->pending, s->pending_len))
                    return fail(set_last_err(port, __LINE__, 0));
                continue;
            }
            if (b.type == VIOUDP_DATA) {
                int32_t t = take_data(sess, memobj, port, c, *s, b, buf, capacity);
                if (t < 0)
                    return fail(0);
                // A stored or duplicate block ends the round: probing is forgotten and the current
                // ACK goes out.
                if (t > 0) {
                    probe_tick = kAllOnes;
                    break;
                }
            }
            trace(c, "%s, seq: %u => need_seq: %u\n", vioudp_get_msg_type(b.type), b.seq,
                  s->w.base);
        }
        // Only rounds ending on a usable block without a repeat give an RTT sample.
        if (!repeated)
            rtt_stop(c->rtt, top_tick);
    }
    // No further round would send the final ACK, so it goes once more here.
    if (s->pending_len != 0 && !send_block(v, s->pending, s->pending_len))
        return fail(set_last_err(port, __LINE__, 0));
    if (s->land.owned != nullptr)
        *buf = s->land.owned;
    *len = s->total;
    // Uses s->r, which a RESET may have set to 0. Example: r 40 and total 2.5 payloads leave
    // c->seq at 43.
    c->seq = s->r + (s->total + VIOUDP_PAYLOAD_MAX - 1) / VIOUDP_PAYLOAD_MAX;
    join_list(c);
    return 1;
}

} // namespace wv::udp
