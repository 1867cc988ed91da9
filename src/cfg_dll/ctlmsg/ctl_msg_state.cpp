// Server and watcher state: server information in its two forms, the server
// broadcasts, the watcher's and the primary's records, the cluster-service
// records, the detach list, the public-key and the log-text messages.
#include <string.h>

#include "cfg_dll/ctlmsg/ctl_msg_internal.h"

using namespace wv::ctlmsg;

namespace
{

// Encodes and decodes the control messages that carry server and watcher state, each as a byte
// layout behind a common header that head() writes and In::head() reads. Fixed-size server
// information comes in a 161-byte old form and a 512-byte new form, both read at fixed offsets.
// The other messages are packed in order through the Out writer and the In reader. A failed write
// reports a negative result from Out, and a failed read makes In::ok() false. Several records have
// no header and are built or parsed at the start of the caller's buffer. Each fill function is
// matched by a get function that reads the same fields in the same order.
constexpr uint32_t kSvrInfoOldLen = 161;
constexpr uint32_t kSvrInfoNewLen = 512;
// A detach count of 255 means every server is detached: no names follow the count in the record.
constexpr int16_t kDetachAll = 255;

// Reads a fixed-offset field of a message already known to hold it.
template <typename T> T at(const uint8_t *m, size_t off)
{
    // Multi-byte fields are little-endian on the wire, whatever the host order.
    return wv::load_le<T>(m + off);
}

// Copies exactly n bytes and then writes a terminator, so the slot must hold n+1 bytes; for
// example, 16 bytes of v14 need a 17-byte slot.
void fixed_at(const uint8_t *m, size_t off, char *slot, size_t n)
{
    memcpy(slot, m + off, n);
    slot[n] = '\0';
}

} // namespace

extern "C" {

int32_t nmsg_udp_get_svr_info(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                              int32_t *sender_value, char *sender_name, nmsg_svr_info_old *out)
{
    // The fields do not lie in their order; the length is checked once for
    // the whole layout, then each is read at its place.
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    // With the header, this requires 161 bytes in all; the last field, v16 at 145 for 16 bytes,
    // ends exactly at byte 161.
    in.skip(kSvrInfoOldLen - NMSG_UDP_HDR_LEN);
    if (!in.ok())
        return kInvalid;
    // With a null out, the call only checks the length and returns 161.
    if (out != nullptr) {
        out->v1 = at<uint64_t>(msg, 64);
        out->v2 = at<uint64_t>(msg, 72);
        out->v3 = at<uint64_t>(msg, 80);
        out->v4 = at<uint64_t>(msg, 88);
        // v5 lies at 117, after the single-byte fields 104 to 116, not beside v1 to v4.
        out->v5 = at<uint64_t>(msg, 117);
        out->v6 = at<uint64_t>(msg, 96);
        out->v7 = msg[104];
        out->v8 = msg[105];
        out->v9 = msg[106];
        out->v10 = at<int32_t>(msg, 107);
        out->v11 = msg[111];
        out->v12 = at<int32_t>(msg, 112);
        out->v13 = msg[116];
        fixed_at(msg, 125, out->v14, 16);
        out->v15 = at<int32_t>(msg, 141);
        fixed_at(msg, 145, out->v16, 16);
    }
    return static_cast<int32_t>(kSvrInfoOldLen);
}

int32_t nmsg_udp_fill_svr_info_new(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                   const char *sender_name, const nmsg_svr_info_new *in)
{
    // The buffer must hold all 512 bytes; no length is checked here.
    if (buf == nullptr || in == nullptr)
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    wv::store_le64(buf + 64, in->v1);
    // v2 and v4 lie at 168 and 176, beyond the 161 bytes of the old form.
    wv::store_le64(buf + 168, in->v2);
    wv::store_le64(buf + 72, in->v3);
    wv::store_le64(buf + 176, in->v4);
    wv::store_le64(buf + 80, in->v5);
    // Bytes 88 to 95 here, and 117 to 124 below, are where the old form's reader takes v4 and v5,
    // so that reader gets zero for both.
    memset(buf + 88, 0, 8);
    buf[104] = in->v6;
    buf[105] = in->v7;
    buf[111] = in->v8;
    memset(buf + 117, 0, 8);
    wv::store_le32(buf + 161, static_cast<uint32_t>(in->v9));
    buf[165] = in->v10;
    buf[166] = in->v11;
    buf[167] = in->v12;
    wv::store_le32(buf + 184, static_cast<uint32_t>(in->v13));
    // v14 takes at most 64 bytes and the rest of its slot is zeroed; a 10-character value fills
    // bytes 188 to 197 and zeroes 198 to 251.
    const size_t l = strnlen(in->v14, 64);
    memcpy(buf + 188, in->v14, l);
    memset(buf + 188 + l, 0, 64 - l);
    buf[252] = in->v15;
    // Everything from 253 up to byte 511 is zeroed, so the unused tail of the 512-byte form has a
    // defined content.
    memset(buf + 253, 0, kSvrInfoNewLen - 253);
    nmsg_udp_set_len(buf, kSvrInfoNewLen);
    return static_cast<int32_t>(kSvrInfoNewLen);
}

int32_t nmsg_udp_get_svr_info_new(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                  int32_t *sender_value, char *sender_name, nmsg_svr_info_new *out)
{
    // The form is always 512 bytes long, whatever of it the reader uses.
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    in.skip(kSvrInfoNewLen - NMSG_UDP_HDR_LEN);
    if (!in.ok())
        return kInvalid;
    if (out != nullptr) {
        out->v1 = at<uint64_t>(msg, 64);
        out->v2 = at<uint64_t>(msg, 168);
        out->v3 = at<uint64_t>(msg, 72);
        out->v4 = at<uint64_t>(msg, 176);
        out->v5 = at<uint64_t>(msg, 80);
        out->v6 = msg[104];
        out->v7 = msg[105];
        out->v8 = msg[111];
        out->v9 = at<int32_t>(msg, 161);
        out->v10 = msg[165];
        out->v11 = msg[166];
        out->v12 = msg[167];
        out->v13 = at<int32_t>(msg, 184);
        // v14 needs a 65-byte slot: 64 copied bytes plus the terminator.
        fixed_at(msg, 188, out->v14, 64);
        out->v15 = msg[252];
    }
    return static_cast<int32_t>(kSvrInfoNewLen);
}

// The body is six bytes, an i32 then an i16, so the result is the header length plus 6.
int32_t nmsg_upd_fill_svr_bro_msg(uint8_t *buf, int32_t sender_value, int16_t cmd,
                                  const char *sender_name, int32_t v1, int16_t v2)
{
    if (buf == nullptr)
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.i32(v1);
    o.i16(v2);
    nmsg_udp_set_len(buf, NMSG_UDP_HDR_LEN + 6);
    return NMSG_UDP_HDR_LEN + 6;
}

int32_t nmsg_upd_fill_svr2_bro_msg(uint8_t *buf, int32_t sender_value, int16_t cmd,
                                   const char *sender_name, const nmsg_svr2_bro *in)
{
    // Negative counts are refused; a list pointer is required only when its count is positive, so
    // an empty list may be null.
    if (buf == nullptr || in == nullptr || in->n1 < 0 || in->n2 < 0)
        return kBadParam;
    if ((in->n1 > 0 && in->list12 == nullptr) ||
        (in->n2 > 0 && (in->items == nullptr || in->list13 == nullptr)))
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.i32(in->v1);
    o.i16(in->v2);
    o.i16(in->v3);
    o.i32(in->v4);
    o.i16(in->v5);
    o.i16(in->v6);
    o.i16(in->v7);
    o.i32(in->v8);
    o.i16(in->v9);
    o.i16(in->v10);
    o.i16(in->v11);
    // n1 comes first, then its n1 values. n2 comes next, then n2 items, and after them a second
    // run of n2 i16 values from list13, so n2 counts both runs.
    o.i16(in->n1);
    for (int i = 0; i < in->n1; i++)
        o.i32(in->list12[i]);
    o.i16(in->n2);
    for (int i = 0; i < in->n2; i++) {
        const nmsg_svr2_item &it = in->items[i];
        o.u8(static_cast<uint8_t>(it.v1));
        o.u64(it.v2);
        o.i32(it.v3);
        o.u64(it.v4);
        o.fixed(it.v5, 24);
        o.bytes(it.v6, 64);
        // Text longer than 128 bytes is cut to 128 before it is written with its 16-bit length.
        o.str16_cut(it.v7, 128);
    }
    for (int i = 0; i < in->n2; i++)
        o.i16(in->list13[i]);
    o.i32(in->v14);
    int32_t r = o.result();
    // A negative r from Out is returned as is, and no length is stored in the header.
    if (r < 0)
        return r;
    nmsg_udp_set_len(buf, NMSG_UDP_HDR_LEN + r);
    return NMSG_UDP_HDR_LEN + r;
}

int32_t nmsg_upd_get_svr2_bro_msg(const uint8_t *msg, uint32_t msg_len, int32_t *sender_value,
                                  uint16_t *cmd, char *sender_name, nmsg_svr2_bro *out)
{
    uint16_t toff = 0;
    // The header is read here only for toff, which must not exceed the received length.
    if (nmsg_udp_get_msg_header(msg, msg_len, nullptr, nullptr, nullptr, nullptr, &toff) != 0 ||
        toff > msg_len)
        return kInvalid;
    // An older sender's body ends earlier; the reader stops where it ends.
    // Values 1 to 7 are read whatever it says, as every sender wrote them.
    In in(msg, toff <= 82 ? msg_len : toff);
    in.head(cmd, sender_value, sender_name);
    // With a null out, only the header is checked.
    if (out == nullptr)
        return in.ok() ? 0 : kInvalid;
    out->v1 = in.i32();
    out->v2 = in.i16();
    out->v3 = in.i16();
    out->v4 = in.i32();
    out->v5 = in.i16();
    out->v6 = in.i16();
    out->v7 = in.i16();
    if (!in.ok())
        return kInvalid;
    // For a body from an older sender, v8 to v11 get fixed defaults (65535 and three times -1);
    // n1, n2 and the lists are left as they were.
    if (toff <= 82) {
        out->v8 = 65535;
        out->v9 = -1;
        out->v10 = -1;
        out->v11 = -1;
        return 0;
    }
    out->v8 = in.i32();
    out->v9 = in.i16();
    out->v10 = in.i16();
    out->v11 = in.i16();
    // When list12 is null, a capacity of 0 is passed to count16.
    out->n1 = static_cast<int16_t>(in.count16(out->list12 != nullptr ? out->list12_cap : 0));
    for (int i = 0; i < out->n1 && in.ok(); i++)
        out->list12[i] = in.i32();
    if (!in.ok())
        return kInvalid;
    // These defaults stay when the body ends right after list12: no items and v14 of 255.
    out->n2 = 0;
    out->v14 = 255;
    if (in.left() == 0)
        return 0;
    const bool room = out->items != nullptr && out->list13 != nullptr;
    out->n2 = static_cast<int16_t>(in.count16(room ? out->items_cap : 0));
    for (int i = 0; i < out->n2 && in.ok(); i++) {
        nmsg_svr2_item &it = out->items[i];
        it.v1 = in.u8();
        it.v2 = in.u64();
        it.v3 = in.i32();
        it.v4 = in.u64();
        in.fixed(it.v5, 24);
        in.copy(it.v6, 64);
        in.str16_slot(it.v7, 128);
    }
    if (!in.ok())
        return kInvalid;
    // When the body ends after the items, every list13 entry is set to 0 instead of being read.
    if (in.left() == 0) {
        for (int i = 0; i < out->n2; i++)
            out->list13[i] = 0;
        return 0;
    }
    for (int i = 0; i < out->n2; i++)
        out->list13[i] = in.i16();
    if (!in.ok())
        return kInvalid;
    // v14 is optional as well; when it is absent, the 255 set above stays.
    if (in.left() == 0)
        return 0;
    out->v14 = in.i32();
    return in.ok() ? 0 : kInvalid;
}

int32_t nmsg_udp_fill_watch_global_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                       const char *sender_name, const nmsg_watch_global *in)
{
    if (buf == nullptr || in == nullptr)
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.str16(in->v1);
    o.bytes(in->v2, 24);
    o.u8(in->v3);
    o.u8(in->v4);
    o.u64(in->v5);
    o.i32(in->v6);
    o.i32(in->v7);
    o.i16(in->v8);
    o.i16(in->v9);
    o.i16(in->v10);
    o.i32(in->v11);
    o.i16(in->v12);
    o.u8(in->v13);
    o.u8(in->v14);
    o.str16(in->v15);
    o.str16(in->v16);
    o.str16(in->v17);
    o.i32(in->v18);
    o.i32(in->v19);
    o.i32(in->v20);
    o.str16(in->v21);
    o.str16(in->v22);
    o.i16(in->v23);
    int32_t r = o.result();
    // Unlike the other header messages, this one returns the length without storing it in the
    // header through nmsg_udp_set_len.
    return r < 0 ? r : NMSG_UDP_HDR_LEN + r;
}

int32_t nmsg_udp_get_watch_global_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                      int32_t *sender_value, char *sender_name,
                                      nmsg_watch_global *out)
{
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    // The fields are parsed into a local, so *out is written only after the whole message has
    // parsed.
    nmsg_watch_global v;
    v.v1 = in.str16_view();
    in.copy(v.v2, 24);
    v.v3 = in.u8();
    v.v4 = in.u8();
    v.v5 = in.u64();
    v.v6 = in.i32();
    v.v7 = in.i32();
    v.v8 = in.i16();
    v.v9 = in.i16();
    v.v10 = in.i16();
    v.v11 = in.i32();
    v.v12 = in.i16();
    v.v13 = in.u8();
    v.v14 = in.u8();
    v.v15 = in.str16_view();
    v.v16 = in.str16_view();
    v.v17 = in.str16_view();
    v.v18 = in.i32();
    v.v19 = in.i32();
    v.v20 = in.i32();
    v.v21 = in.str16_view();
    v.v22 = in.str16_view();
    v.v23 = in.i16();
    if (!in.ok())
        return kInvalid;
    put(out, v);
    return in.result();
}

// The record has no header: an i32, a 16-bit-length text, a byte and three i16 values, written
// from buf itself.
int32_t nmsg_udp_fill_primary_global_msg(uint8_t *buf, int32_t v1, nmsg_text v2, uint8_t v3,
                                         int16_t v4, int16_t v5, int16_t v6)
{
    Out o(buf);
    o.i32(v1);
    o.str16(v2);
    o.u8(v3);
    o.i16(v4);
    o.i16(v5);
    o.i16(v6);
    return o.result();
}

int32_t nmsg_udp_get_primary_global_msg(const uint8_t *rec, uint32_t rec_len, int32_t *v1,
                                        nmsg_text *v2, uint8_t *v3, int16_t *v4, int16_t *v5,
                                        int16_t *v6)
{
    // The values are written out only after all six have been read, so a short record leaves every
    // output untouched.
    In in(rec, rec_len);
    int32_t a = in.i32();
    nmsg_text b = in.str16_view();
    uint8_t c = in.u8();
    int16_t d = in.i16();
    int16_t e = in.i16();
    int16_t f = in.i16();
    if (!in.ok())
        return kInvalid;
    put(v1, a);
    put(v2, b);
    put(v3, c);
    put(v4, d);
    put(v5, e);
    put(v6, f);
    return in.result();
}

int32_t nmsg_udp_fill_watch_ep_msg(uint8_t *buf, const nmsg_watch_ep *in)
{
    if (in == nullptr)
        return kBadParam;
    // The layout is a text, three bytes, an i32, three bytes, four u64 values, three i32 values
    // and a closing text; the reader takes them in the same order.
    Out o(buf);
    o.str16(in->v1);
    o.u8(in->v2);
    o.u8(in->v3);
    o.u8(in->v4);
    o.i32(in->v5);
    o.u8(in->v6);
    o.u8(in->v7);
    o.u8(in->v8);
    o.u64(in->v9);
    o.u64(in->v10);
    o.u64(in->v11);
    o.u64(in->v12);
    o.i32(in->v13);
    o.i32(in->v14);
    o.i32(in->v15);
    o.str16(in->v16);
    return o.result();
}

int32_t nmsg_udp_get_watch_ep_msg(const uint8_t *rec, uint32_t rec_len, nmsg_watch_ep *out)
{
    In in(rec, rec_len);
    nmsg_watch_ep v;
    v.v1 = in.str16_view();
    v.v2 = in.u8();
    v.v3 = in.u8();
    v.v4 = in.u8();
    v.v5 = in.i32();
    v.v6 = in.u8();
    v.v7 = in.u8();
    v.v8 = in.u8();
    v.v9 = in.u64();
    v.v10 = in.u64();
    v.v11 = in.u64();
    v.v12 = in.u64();
    v.v13 = in.i32();
    v.v14 = in.i32();
    v.v15 = in.i32();
    v.v16 = in.str16_view();
    if (!in.ok())
        return kInvalid;
    put(out, v);
    return in.result();
}

int32_t nmsg_udp_fill_primary_ep_msg(uint8_t *buf, const nmsg_primary_ep *in)
{
    if (in == nullptr)
        return kBadParam;
    // The layout is a text, four bytes and four u64 values.
    Out o(buf);
    o.str16(in->v1);
    o.u8(in->v2);
    o.u8(in->v3);
    o.u8(in->v4);
    o.u8(in->v5);
    o.u64(in->v6);
    o.u64(in->v7);
    o.u64(in->v8);
    o.u64(in->v9);
    return o.result();
}

int32_t nmsg_udp_get_primary_ep_msg(const uint8_t *rec, uint32_t rec_len, nmsg_primary_ep *out)
{
    In in(rec, rec_len);
    nmsg_primary_ep v;
    v.v1 = in.str16_view();
    v.v2 = in.u8();
    v.v3 = in.u8();
    v.v4 = in.u8();
    v.v5 = in.u8();
    v.v6 = in.u64();
    v.v7 = in.u64();
    v.v8 = in.u64();
    v.v9 = in.u64();
    if (!in.ok())
        return kInvalid;
    put(out, v);
    return in.result();
}

int32_t nmsg_udp_fill_wsc_info(uint8_t *buf, uint8_t v1, uint8_t v2, uint8_t v3, const char *v4,
                               const char *v5, uint8_t v6)
{
    // The six fixed bytes are the three flags, two length bytes and the last flag; texts of 10 and
    // 20 bytes give a 36-byte record.
    const size_t l1 = text_len(v4), l2 = text_len(v5);
    // Callers reserve 37 bytes for this record.
    if (l1 + l2 + 6 > NMSG_WSC_INFO_MAX)
        return kTooLong;
    Out o(buf);
    o.u8(v1);
    o.u8(v2);
    o.u8(v3);
    o.u8(static_cast<uint8_t>(l1));
    o.bytes(v4, l1);
    o.u8(static_cast<uint8_t>(l2));
    o.bytes(v5, l2);
    o.u8(v6);
    return o.result();
}

int32_t nmsg_udp_get_wsc_info(const uint8_t *rec, uint32_t rec_len, uint8_t *v1, uint8_t *v2,
                              uint8_t *v3, char *v4, char *v5, uint8_t *v6)
{
    In in(rec, rec_len);
    uint8_t a = in.u8(), b = in.u8(), c = in.u8();
    uint8_t l1 = in.u8();
    const uint8_t *t1 = in.bytes(l1);
    uint8_t l2 = in.u8();
    const uint8_t *t2 = in.bytes(l2);
    uint8_t f = in.u8();
    // The bound on the total is checked again when reading, so a record whose own lengths exceed
    // it is refused even when it is long enough.
    if (!in.ok() || l1 + l2 + 6 > NMSG_WSC_INFO_MAX)
        return kInvalid;
    put(v1, a);
    put(v2, b);
    put(v3, c);
    // v4 and v5 must hold their text length plus a terminator, up to 256 bytes each.
    if (v4 != nullptr) {
        memcpy(v4, t1, l1);
        v4[l1] = '\0';
    }
    if (v5 != nullptr) {
        memcpy(v5, t2, l2);
        v5[l2] = '\0';
    }
    put(v6, f);
    return in.result();
}

// The maximum is reported whatever the texts hold, so a caller can reserve it before filling.
int32_t nmsg_udp_wsc_info_len_calc(void)
{
    return NMSG_WSC_INFO_MAX;
}

int32_t nmsg_udp_fill_primary_wsc_info(uint8_t *buf, uint8_t v1, uint8_t v2, uint8_t v3,
                                       const char *v4)
{
    const size_t l = text_len(v4);
    // The text length must fit in the single length byte.
    if (l > 255)
        return kTooLong;
    Out o(buf);
    o.u8(v1);
    o.u8(v2);
    o.u8(v3);
    o.u8(static_cast<uint8_t>(l));
    o.bytes(v4, l);
    return o.result();
}

int32_t nmsg_udp_get_primary_wsc_info(const uint8_t *rec, uint32_t rec_len, uint8_t *v1,
                                      uint8_t *v2, uint8_t *v3, char *v4)
{
    In in(rec, rec_len);
    uint8_t a = in.u8(), b = in.u8(), c = in.u8();
    uint8_t l = in.u8();
    const uint8_t *t = in.bytes(l);
    if (!in.ok())
        return kInvalid;
    put(v1, a);
    put(v2, b);
    put(v3, c);
    if (v4 != nullptr) {
        memcpy(v4, t, l);
        v4[l] = '\0';
    }
    return in.result();
}

int32_t nmsg_udp_fill_detach_info(uint8_t *buf, int16_t n, const char (*names)[17])
{
    // Names are required only for a positive count other than 255.
    if (n < 0 || (n > 0 && n != kDetachAll && names == nullptr))
        return kBadParam;
    Out o(buf);
    o.i16(n);
    // For 255, only the two-byte count is written; for 0, the loop writes nothing.
    if (n != kDetachAll)
        for (int i = 0; i < n; i++)
            o.fixed(names[i], 16);
    return o.result();
}

int32_t nmsg_udp_get_detach_info(const uint8_t *rec, uint32_t rec_len, int16_t *n,
                                 char (*names)[17], int32_t names_cap)
{
    In in(rec, rec_len);
    int16_t c = in.i16();
    if (!in.ok() || c < 0)
        return kInvalid;
    put(n, c);
    // All-servers and zero both end after the two-byte count, and no names are read.
    if (c == kDetachAll || c == 0)
        return 2;
    // More names than the caller's array holds are refused before any is copied; each slot takes
    // 16 bytes plus a terminator.
    if (names == nullptr || c > names_cap)
        return kInvalid;
    for (int i = 0; i < c; i++)
        in.fixed(names[i], 16);
    return in.result();
}

int32_t nmsg_udp_detach_info_len_calc(int16_t n)
{
    // For example, 3 names give 2 + 48 = 50 bytes, and 255 gives 2.
    return n == kDetachAll ? 2 : 2 + 16 * n;
}

int32_t nmsg_udp_fill_pub_key_info(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                   const char *sender_name, const char *name, const uint8_t *key64)
{
    if (buf == nullptr || key64 == nullptr)
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    // The name is cut to 16 bytes; the key is always 64 raw bytes.
    o.str16_cut(name, 16);
    o.bytes(key64, 64);
    int32_t r = o.result();
    if (r < 0)
        return r;
    nmsg_udp_set_len(buf, NMSG_UDP_HDR_LEN + r);
    return NMSG_UDP_HDR_LEN + r;
}

int32_t nmsg_udp_get_pub_key_info(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                  int32_t *sender_value, char *sender_name, char *name,
                                  uint8_t *key64)
{
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    // The name needs a 17-byte slot, and key64 needs 64 bytes.
    in.str16_slot(name, 16);
    in.copy(key64, 64);
    return in.result();
}

int32_t nmsg_udp_fill_log_info(uint8_t *buf, int16_t cmd, int32_t sender_value,
                               const char *sender_name, const char *name, nmsg_text text)
{
    if (buf == nullptr)
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.str16_cut(name, 16);
    o.str16(text);
    int32_t r = o.result();
    if (r < 0)
        return r;
    nmsg_udp_set_len(buf, NMSG_UDP_HDR_LEN + r);
    return NMSG_UDP_HDR_LEN + r;
}

int32_t nmsg_udp_get_log_info(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                              int32_t *sender_value, char *sender_name, char *name, nmsg_text *text)
{
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    // The name slot takes up to 16 bytes plus a terminator; the text after it is read with its
    // 16-bit length.
    in.str16_slot(name, 16);
    nmsg_text t = in.str16_view();
    if (!in.ok())
        return kInvalid;
    put(text, t);
    return in.result();
}

} // extern "C"
