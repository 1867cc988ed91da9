// The request buffer: an inline first segment and a chain of 64 KB segments
// that only grows while the buffer lives, so a connection's large requests
// stop allocating after the first.
#include "wpi/core/msgbuf.h"

#include <string.h>

#include "base/codec.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_err.h"
#include "wv/wpi_mem_track.h"

namespace
{

// Only a reply that is neither the inline buffer nor the kept area belongs to the heap and is
// freed; reply then falls back to the inline buffer. reply_len is left to the caller.
void free_heap_reply(msgbuf *buf)
{
    if (buf->reply != buf->recv_inline && buf->reply != buf->recv_area) {
        di_free(&wpi_mem_mgmt, buf->reply);
        buf->reply = buf->recv_inline;
    }
}

// A reply held in the kept area goes with it.
void drop_recv_area(msgbuf *buf)
{
    if (buf->recv_area != nullptr && buf->reply == buf->recv_area) {
        buf->reply = buf->recv_inline;
        buf->reply_len = 0;
    }
    di_free(&wpi_mem_mgmt, buf->recv_area);
    buf->recv_area = nullptr;
    buf->recv_cap = 0;
}

// Room for `width` more bytes: in the current segment, else in the next.
// False leaves the buffer marked and the write undone.
bool make_room(msgbuf *buf, uint32_t width)
{
    if (buf->fault != 0) {
        return false;
    }
    // Subtracting from the limit, rather than adding to written, cannot overflow. With written at
    // the limit less 2, a 4-byte write marks the buffer as too long.
    if (buf->written > MSGBUF_MAX_WRITTEN - width) {
        buf->fault = WPI_ERR_MSG_TOO_LONG;
        return false;
    }
    msgbuf_seg *seg = buf->cur_seg;
    // A fixed-width value is never split across segments. If it does not fit, the remaining bytes
    // of this segment stay unused and uncounted, and the value starts the next segment, whose 64
    // KB always suffices.
    if (seg->capacity - seg->used >= width) {
        return true;
    }
    return msgbuf_get_new(buf);
}

template <typename T> void write_fixed(msgbuf *buf, T value)
{
    if (!make_room(buf, sizeof(T))) {
        return;
    }
    msgbuf_seg *seg = buf->cur_seg;
    wv::store_le<T>(seg->data + seg->used, value);
    seg->used += sizeof(T);
    buf->written += sizeof(T);
}

} // namespace

// The first segment is the inline send buffer, with the 64 header bytes already counted as used
// and written, so body writes start behind the header.
void msgbuf_init(msgbuf *buf, uint16_t kind)
{
    buf->kind = kind;
    buf->svr_sel = -1;
    buf->generation = 0;
    buf->stmt = nullptr;
    buf->fault = 0;
    buf->first_seg.data = buf->send_inline;
    buf->first_seg.capacity = MSGBUF_INLINE_SIZE;
    buf->first_seg.used = MSG_HDR_LEN;
    buf->first_seg.next = nullptr;
    buf->cur_seg = &buf->first_seg;
    buf->written = MSG_HDR_LEN;
    buf->capacity = MSGBUF_INLINE_SIZE;
    buf->reply = buf->recv_inline;
    buf->reply_len = 0;
    buf->recv_area = nullptr;
    buf->recv_cap = 0;
    buf->side_data = nullptr;
    buf->side_len = 0;
    memset(buf->send_inline, 0, MSG_HDR_LEN);
}

void msgbuf_reset(msgbuf *buf)
{
    memset(buf->send_inline, 0, MSG_HDR_LEN);
    // Chained segments are kept and only emptied, so a later large request refills them through
    // msgbuf_get_new without allocating. The kept receive area stays too.
    for (msgbuf_seg *s = &buf->first_seg; s != nullptr; s = s->next) {
        s->used = 0;
    }
    buf->first_seg.used = MSG_HDR_LEN;
    buf->cur_seg = &buf->first_seg;
    buf->written = MSG_HDR_LEN;
    buf->svr_sel = -1;
    buf->generation = 0;
    buf->stmt = nullptr;
    buf->side_data = nullptr;
    buf->side_len = 0;
    buf->fault = 0;
    buf->reply_len = 0;
    free_heap_reply(buf);
}

void msgbuf_free_tail(msgbuf *buf)
{
    // Frees every chained segment, then any heap reply and the kept receive area.
    msgbuf_seg *s = buf->first_seg.next;
    while (s != nullptr) {
        msgbuf_seg *next = s->next;
        di_free(&wpi_mem_mgmt, s);
        s = next;
    }
    free_heap_reply(buf);
    drop_recv_area(buf);
}

void msgbuf_set_stmt(msgbuf *buf, wpi_stmt *stmt)
{
    buf->stmt = stmt;
}

void msgbuf_set_ncmd(msgbuf *buf, int16_t code)
{
    wv::store_le<int16_t>(buf->send_inline + MSG_HDR_CMD, code);
}

void msgbuf_set_nlen(msgbuf *buf)
{
    // The length field counts only the body, so it is set after the last write; 64 written bytes
    // give 0.
    wv::store_le<uint32_t>(buf->send_inline + MSG_HDR_LEN_FIELD, buf->written - MSG_HDR_LEN);
}

bool msgbuf_get_new(msgbuf *buf)
{
    if (buf->fault != 0) {
        return false;
    }
    msgbuf_seg *cur = buf->cur_seg;
    // A segment left over from an earlier request is reused; reset has already emptied it.
    if (cur->next != nullptr) {
        buf->cur_seg = cur->next;
        return true;
    }
    // Descriptor and data in one block, the data behind the descriptor.
    void *block =
        di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(sizeof(msgbuf_seg) + MSGBUF_SEG_SIZE),
                  __FILE__, __LINE__);
    if (block == nullptr) {
        buf->fault = WPI_ERR_OUT_OF_MEMORY;
        return false;
    }
    msgbuf_seg *seg = static_cast<msgbuf_seg *>(block);
    // The data starts right behind the descriptor in the same block, so one free releases both.
    seg->data = reinterpret_cast<uint8_t *>(seg + 1);
    seg->capacity = MSGBUF_SEG_SIZE;
    seg->used = 0;
    seg->next = nullptr;
    cur->next = seg;
    // capacity counts the inline segment plus every chained segment.
    buf->capacity += MSGBUF_SEG_SIZE;
    buf->cur_seg = seg;
    return true;
}

void msgbuf_write_1byte(msgbuf *buf, uint8_t value)
{
    write_fixed<uint8_t>(buf, value);
}

void msgbuf_write_2bytes(msgbuf *buf, uint16_t value)
{
    write_fixed<uint16_t>(buf, value);
}

void msgbuf_write_4bytes(msgbuf *buf, uint32_t value)
{
    write_fixed<uint32_t>(buf, value);
}

void msgbuf_write_8bytes(msgbuf *buf, uint64_t value)
{
    write_fixed<uint64_t>(buf, value);
}

void msgbuf_write(msgbuf *buf, const void *bytes, uint32_t n)
{
    if (n == 0 || buf->fault != 0) {
        return;
    }
    // Checking written first keeps the subtraction below from wrapping.
    if (buf->written > MSGBUF_MAX_WRITTEN || n > MSGBUF_MAX_WRITTEN - buf->written) {
        buf->fault = WPI_ERR_MSG_TOO_LONG;
        return;
    }
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    uint32_t left = n;
    for (;;) {
        msgbuf_seg *seg = buf->cur_seg;
        // Unlike the fixed-width writes, a byte run is split across segments, filling each one to
        // its end.
        uint32_t room = seg->capacity - seg->used;
        uint32_t take = left < room ? left : room;
        memcpy(seg->data + seg->used, p, take);
        seg->used += take;
        buf->written += take;
        p += take;
        left -= take;
        if (left == 0) {
            return;
        }
        // The bytes already copied stay counted: a marked buffer is never
        // sent, so nothing half-written reaches the server.
        if (!msgbuf_get_new(buf)) {
            return;
        }
    }
}

void msgbuf_write_lob_len(msgbuf *buf, uint64_t length, uint8_t wide)
{
    // Wide lengths take 8 bytes; narrow ones keep only the low 32 bits.
    if (wide != 0) {
        msgbuf_write_8bytes(buf, length);
    } else {
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(length));
    }
}

int32_t msgbuf_switch_comm_svr(msgbuf *buf)
{
    int32_t prev = buf->svr_sel;
    // Any value but 0 selects 0, so the first switch from -1 picks the primary and later switches
    // alternate.
    buf->svr_sel = prev == 0 ? 1 : 0;
    if (buf->stmt != nullptr) {
        // The header's statement id is rewritten to the id the chosen server knows the statement
        // by.
        wv::store_le<int32_t>(buf->send_inline + MSG_HDR_STMT_ID,
                              buf->stmt->svr_stmt_id[buf->svr_sel]);
    }
    return prev;
}

bool msgbuf_has_chained_data(const msgbuf *buf)
{
    // The first segment is skipped because it always holds the header.
    for (const msgbuf_seg *s = buf->first_seg.next; s != nullptr; s = s->next) {
        if (s->used != 0) {
            return true;
        }
    }
    return false;
}

void msgbuf_copy_out(const msgbuf *buf, uint8_t *out)
{
    for (const msgbuf_seg *s = &buf->first_seg; s != nullptr; s = s->next) {
        memcpy(out, s->data, s->used);
        out += s->used;
    }
}

void msgbuf_set_heap_reply(msgbuf *buf, uint8_t *reply, uint32_t len)
{
    // A previous heap reply is freed before the new one is adopted.
    free_heap_reply(buf);
    buf->reply = reply;
    buf->reply_len = len;
}

bool msgbuf_reserve_reply(msgbuf *buf, uint32_t len)
{
    if (len > MSGBUF_RECV_KEEP)
        return false;
    // The transport leaves a header's room behind what one read fills.
    const uint32_t cap = (len + MSG_HDR_LEN + 4095u) & ~4095u;
    if (cap <= buf->recv_cap)
        return true;
    // An area that is too small is freed before the new one is asked for, so a failed allocation
    // leaves no kept area at all.
    drop_recv_area(buf);
    buf->recv_area = static_cast<uint8_t *>(
        di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(cap), __FILE__, __LINE__));
    buf->recv_cap = buf->recv_area != nullptr ? cap : 0;
    return buf->recv_area != nullptr;
}

uint8_t *msgbuf_recv_room(msgbuf *buf, uint32_t *cap)
{
    // A kept area no larger than the 32 KB inline buffer, such as the 4096 bytes for a 1000-byte
    // reply, is passed over for the inline one.
    if (buf->recv_area != nullptr && buf->recv_cap > MSGBUF_INLINE_SIZE) {
        *cap = buf->recv_cap;
        return buf->recv_area;
    }
    *cap = MSGBUF_INLINE_SIZE;
    return buf->recv_inline;
}

// The reset leaves written at 64, so the body length set last is 0.
void wpi_req_nsimple(msgbuf *buf, int16_t code, wpi_stmt *stmt)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, code);
    msgbuf_set_nlen(buf);
}
