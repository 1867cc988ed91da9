// Whole messages that give orders and report: the small orders, the SQL
// command, the MPP control-file messages, the last-log-buffer report, the
// suspend check, the consensus member list, the monitor's confirmation, the
// group-monitor message and the monitor's status message.
#include <string.h>
#include <unistd.h>

#include "cfg_dll/ctlmsg/ctl_msg_internal.h"
#include "wv/utl_version.h"

using namespace wv::ctlmsg;

namespace
{

// The data-length field of the group-monitor message sits at this offset, and the data follows it
// at 132.
constexpr int32_t kGmonFixed = 128;
// The length the confirmation fill returns, whatever it wrote.
constexpr int32_t kConfirmLen = 128;

// Ends a whole message whose body was written through o: msg_len and the
// length, or the fill's refusal.
int32_t finish(uint8_t *buf, const Out &o)
{
    const int32_t r = o.result();
    if (r < 0)
        return r;
    // Checked before the sum so that NMSG_UDP_HDR_LEN + r cannot overflow int32_t.
    if (r > INT32_MAX - NMSG_UDP_HDR_LEN)
        return kTooLong;
    nmsg_udp_set_len(buf, NMSG_UDP_HDR_LEN + r);
    return NMSG_UDP_HDR_LEN + r;
}

// Builds a whole message of only i32 fields: the header, each value in the order given, then the
// length through finish.
int32_t fill_ints(uint8_t *buf, int16_t cmd, int32_t sender_value, const char *sender_name,
                  std::initializer_list<int32_t> values)
{
    if (buf == nullptr)
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    for (int32_t v : values)
        o.i32(v);
    return finish(buf, o);
}

// Reads as many i32 as outs has, in order; no output is written unless all of them were read.
int32_t get_ints(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd, int32_t *sender_value,
                 char *sender_name, std::initializer_list<int32_t *> outs)
{
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    // Three slots, the most any caller in this file passes; more outs would run past v.
    int32_t v[3] = {0, 0, 0};
    size_t i = 0;
    for (size_t j = 0; j < outs.size(); j++)
        v[i++] = in.i32();
    if (!in.ok())
        return kInvalid;
    i = 0;
    for (int32_t *o : outs)
        put(o, v[i++]);
    return in.result();
}

// The version number the start-up message carries: the library's own.
uint32_t version_no()
{
    return utl_global_version_to_number();
}

} // namespace

extern "C" {

// The body is v1 alone, as one i32; the matching get reads exactly one value back.
int32_t nmsg_udp_fill_inst_shutdown_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                        const char *sender_name, int32_t v1)
{
    return fill_ints(buf, cmd, sender_value, sender_name, {v1});
}

int32_t nmsg_udp_get_inst_shutdown_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                       int32_t *sender_value, char *sender_name, int32_t *v1)
{
    return get_ints(msg, msg_len, cmd, sender_value, sender_name, {v1});
}

// The same one-i32 body as the shutdown message; only the cmd the caller passes differs.
int32_t nmsg_udp_fill_chk_login_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                    const char *sender_name, int32_t v1)
{
    return fill_ints(buf, cmd, sender_value, sender_name, {v1});
}

int32_t nmsg_udp_get_chk_login_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                   int32_t *sender_value, char *sender_name, int32_t *v1)
{
    return get_ints(msg, msg_len, cmd, sender_value, sender_name, {v1});
}

// The body is v1 then v2, both i32.
int32_t nmsg_udp_fill_clear_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                const char *sender_name, int32_t v1, int32_t v2)
{
    return fill_ints(buf, cmd, sender_value, sender_name, {v1, v2});
}

int32_t nmsg_udp_get_clear_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                               int32_t *sender_value, char *sender_name, int32_t *v1, int32_t *v2)
{
    return get_ints(msg, msg_len, cmd, sender_value, sender_name, {v1, v2});
}

// The body is v1, v2 and v3, which exactly fill the three-slot array in get_ints.
int32_t nmsg_udp_fill_set_dw_stat_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                      const char *sender_name, int32_t v1, int32_t v2, int32_t v3)
{
    return fill_ints(buf, cmd, sender_value, sender_name, {v1, v2, v3});
}

int32_t nmsg_udp_get_dw_stat_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                 int32_t *sender_value, char *sender_name, int32_t *v1, int32_t *v2,
                                 int32_t *v3)
{
    return get_ints(msg, msg_len, cmd, sender_value, sender_name, {v1, v2, v3});
}

// The body is v1 as an i32, then the SQL text as a str16.
int32_t nmsg_udp_fill_sql_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                              const char *sender_name, int32_t v1, const char *sql)
{
    if (buf == nullptr)
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.i32(v1);
    o.str16_text(sql);
    return finish(buf, o);
}

int32_t nmsg_udp_get_dw_sql_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                int32_t *sender_value, char *sender_name, int32_t *v1, char *sql)
{
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    put(v1, in.i32());
    in.str16_slot(sql, NMSG_SQL_TEXT_SLOT - 1);
    // Returns 0 or kInvalid, not in.result(), so callers get no byte count back.
    return in.ok() ? 0 : kInvalid;
}

// Writes only d and v after the header, yet sets the length to 70 + d. 70 is the header plus 4 + 2
// body bytes on a 64-byte header. The d bytes from offset 70 are whatever buf already holds there.
// The guard keeps 70 + d from overflowing.
int32_t nmsg_udp_fill_mpp_ctl_info(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                   const char *sender_name, int32_t d, int16_t v)
{
    if (buf == nullptr || d < 0)
        return kBadParam;
    if (d > INT32_MAX - 70)
        return kTooLong;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.i32(d);
    o.i16(v);
    nmsg_udp_set_len(buf, 70 + d);
    return 70 + d;
}

int32_t nmsg_udp_get_mpp_ctl_info_len(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                      int32_t *sender_value, char *sender_name, int32_t *d,
                                      int16_t *v)
{
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    const int32_t n = in.i32();
    const int16_t val = in.i16();
    if (n < 0)
        in.fail();
    // Skipping the n trailing bytes checks that the message really holds them; a negative n marks
    // the read failed before the skip.
    in.skip(static_cast<uint32_t>(n));
    if (!in.ok())
        return kInvalid;
    put(d, n);
    put(v, val);
    return 0;
}

// The body is v, d, then d bytes of data; d = 0 accepts a null data pointer.
int32_t nmsg_udp_fill_mppctl_update_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                        const char *sender_name, int32_t v, int32_t d,
                                        const void *data)
{
    if (buf == nullptr || d < 0 || (d > 0 && data == nullptr))
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.i32(v);
    o.i32(d);
    o.bytes(data, static_cast<size_t>(d));
    return finish(buf, o);
}

int32_t nmsg_udp_get_mppctl_update_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                       int32_t *sender_value, char *sender_name, int32_t *v,
                                       int32_t *d, int32_t *data_off)
{
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    const int32_t val = in.i32();
    const int32_t n = in.i32();
    if (n < 0)
        in.fail();
    in.skip(static_cast<uint32_t>(n));
    if (!in.ok())
        return kInvalid;
    put(v, val);
    put(d, n);
    // 72 is where the data starts: the header plus the two i32, on a 64-byte header. Callers find
    // the d bytes at msg + 72.
    put(data_off, 72);
    return 0;
}

// The body is v1 as i32, v2 as i16, name cut to 16, an i16 item count, then 17 bytes per item (u8,
// u64, u64).
int32_t nmsg_udp_mdw_fill_last_log_buf_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                           const char *sender_name, int32_t v1, int16_t v2,
                                           const char *name, int16_t n,
                                           const nmsg_log_buf_item *items)
{
    if (buf == nullptr || n < 0 || (n > 0 && items == nullptr))
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.i32(v1);
    o.i16(v2);
    o.str16_cut(name, 16);
    o.i16(n);
    for (int i = 0; i < n; i++) {
        o.u8(items[i].v1);
        o.u64(items[i].v2);
        o.u64(items[i].v3);
    }
    return finish(buf, o);
}

int32_t nmsg_udp_mdw_get_last_log_buf_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                          int32_t *sender_value, char *sender_name, int32_t *v1,
                                          int16_t *v2, char *name, int16_t *n,
                                          nmsg_log_buf_item *items, int32_t cap)
{
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    put(v1, in.i32());
    put(v2, in.i16());
    in.str16_slot(name, 16);
    // The item count is bounded by cap, or by 0 when items is null.
    const int32_t c = in.count16(items != nullptr ? cap : 0);
    put(n, static_cast<int16_t>(c));
    for (int i = 0; i < c && in.ok(); i++) {
        items[i].v1 = in.u8();
        items[i].v2 = in.u64();
        items[i].v3 = in.u64();
    }
    return in.ok() ? 0 : kInvalid;
}

int32_t nmsg_udp_fill_check_suspend_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                        const char *sender_name, int32_t v1, const char *name,
                                        int32_t v2, int16_t m, const uint64_t *pairs)
{
    if (buf == nullptr || m < 0 || (m > 0 && pairs == nullptr))
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.i32(v1);
    o.str16_text(name);
    o.i32(v2);
    o.i16(m);
    for (int i = 0; i < 2 * m; i++)
        o.u64(pairs[i]);
    return finish(buf, o);
}

int32_t nmsg_udp_parse_check_suspend_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                         int32_t *sender_value, char *sender_name, int32_t *v1,
                                         char *name, int32_t *v2, int16_t *m, uint64_t *pairs,
                                         int32_t pair_cap, int32_t *status)
{
    // status stays kInvalid on every early return and becomes 0 only once everything has been
    // read.
    put(status, kInvalid);
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    put(v1, in.i32());
    // The name is read here as a u16 length and that many raw bytes. A length over 16 returns 70
    // rather than kInvalid, with nothing after v1 written. For example, "abc" arrives as length 3
    // and three bytes, and name gets 'a', 'b', 'c', '\0'.
    const uint16_t l = in.u16();
    if (!in.ok())
        return kInvalid;
    if (l > 16)
        return 70;
    const uint8_t *p = in.bytes(l);
    // name must have room for l + 1 bytes, which is at most 17.
    if (p != nullptr && name != nullptr) {
        memcpy(name, p, l);
        name[l] = '\0';
    }
    put(v2, in.i32());
    const int32_t c = in.count16(pairs != nullptr ? pair_cap : 0);
    put(m, static_cast<int16_t>(c));
    // 2 × c words are read, since m counts pairs and not words.
    for (int i = 0; i < 2 * c && in.ok(); i++)
        pairs[i] = in.u64();
    if (!in.ok())
        return kInvalid;
    put(status, 0);
    return in.result();
}

// The count here is an i32, not an i16. Each member is its name cut to 16, three i32, its text cut
// to 64 and one more i32; t1, t2 and t3 follow all members.
int32_t nmsg_udp_fill_mraft_info(uint8_t *buf, int32_t n, const nmsg_mraft_member *members,
                                 int32_t t1, int32_t t2, uint8_t t3)
{
    if (n < 0 || (n > 0 && members == nullptr))
        return kBadParam;
    Out o(buf);
    o.i32(n);
    for (int i = 0; i < n; i++) {
        const nmsg_mraft_member &mb = members[i];
        o.str16_cut(mb.name, 16);
        o.i32(mb.v1);
        o.i32(mb.v2);
        o.i32(mb.v3);
        o.str16_cut(mb.text, 64);
        o.i32(mb.v4);
    }
    o.i32(t1);
    o.i32(t2);
    o.u8(t3);
    return o.result();
}

int32_t nmsg_udp_get_mraft_info(const uint8_t *rec, uint32_t rec_len, int32_t *n,
                                nmsg_mraft_member *members, int32_t cap, int32_t *t1, int32_t *t2,
                                uint8_t *t3)
{
    In in(rec, rec_len);
    const int32_t c = in.i32();
    // The count is checked against cap, or against 0 when members is null, before any member slot
    // is written.
    if (!in.ok() || c < 0 || c > (members != nullptr ? cap : 0))
        return kInvalid;
    put(n, c);
    for (int i = 0; i < c && in.ok(); i++) {
        nmsg_mraft_member &mb = members[i];
        in.str16_slot(mb.name, 16);
        mb.v1 = in.i32();
        mb.v2 = in.i32();
        mb.v3 = in.i32();
        in.str16_slot(mb.text, 64);
        mb.v4 = in.i32();
    }
    // The three trailing values are written out only when they and all members were read.
    const int32_t a = in.i32(), b = in.i32();
    const uint8_t c3 = in.u8();
    if (!in.ok())
        return kInvalid;
    put(t1, a);
    put(t2, b);
    put(t3, c3);
    return in.result();
}

// sender_value comes before cmd in this signature, unlike the other fills. The body is text as a
// fixed 16 bytes, then v. The function returns kConfirmLen without setting the header's length
// field here.
int32_t nmsg_udp_fill_monitor_confirm_msg(uint8_t *buf, int32_t sender_value, int16_t cmd,
                                          const char *sender_name, const char *text, int32_t v)
{
    if (buf == nullptr)
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.fixed(text, 16);
    o.i32(v);
    return kConfirmLen;
}

// The third argument is ignored. env_value comes from the header, and the text slot is copied
// whole, NMSG_NAME_SLOT bytes, so text must hold that many.
int32_t nmsg_udp_get_monitor_confirm_msg(const uint8_t *msg, uint32_t msg_len,
                                         const void * /*ignored*/, int32_t *sender_value,
                                         uint16_t *cmd, char *sender_name, int32_t *env_value,
                                         char *text, int32_t *v)
{
    int32_t env = 0;
    if (nmsg_udp_get_msg_header(msg, msg_len, cmd, sender_value, sender_name, &env, nullptr) != 0)
        return kInvalid;
    In in(msg, msg_len, NMSG_UDP_HDR_LEN);
    char t[NMSG_NAME_SLOT];
    in.fixed(t, 16);
    const int32_t val = in.i32();
    if (!in.ok())
        return kInvalid;
    put(env_value, env);
    if (text != nullptr)
        memcpy(text, t, sizeof t);
    put(v, val);
    return 0;
}

// The first 128 bytes are zeroed, then come the header, v1, f1 and f2 as 0 or 1, and the 16-byte
// block if given. The data length goes at 128 and the data at 132, and the trailer offset passed
// to nmsg_udp_envelope follows the data. For example, d = 10 with data gives length 10 at 128,
// data at 132 to 141 and trailer offset 142. A null or empty data gives length 0 and offset 132.
int32_t nmsg_udp_fill_gmon_msg(uint8_t *buf, int16_t cmd, int32_t sender_value, int32_t v1,
                               int32_t f1, int32_t f2, const uint8_t *block16, int32_t d,
                               const char *data)
{
    if (buf == nullptr || d < 0)
        return kBadParam;
    // data counts as absent when it is null or starts with '\0', whatever d is.
    const bool copy = d != 0 && data != nullptr && data[0] != '\0';
    // The cap keeps 132 + d within 0xFFFF, so d may be at most 65403.
    if (copy && d > 0xFFFF - kGmonFixed - 4)
        return kTooLong;
    // Zeroing leaves the gap up to 128, and the block when none is given, as zeros.
    memset(buf, 0, kGmonFixed);
    head(buf, cmd, sender_value, nullptr);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.i32(v1);
    o.u8(f1 != 0 ? 1 : 0);
    o.u8(f2 != 0 ? 1 : 0);
    if (block16 != nullptr)
        o.bytes(block16, 16);
    // Receivers read D bytes behind 132: a D with no data behind it would
    // make them read the trailer as data.
    wv::store_le32(buf + kGmonFixed, static_cast<uint32_t>(copy ? d : 0));
    if (copy)
        memcpy(buf + kGmonFixed + 4, data, static_cast<size_t>(d));
    const uint32_t toff = kGmonFixed + 4 + static_cast<uint32_t>(copy ? d : 0);
    return nmsg_udp_envelope(buf, toff, -1, nullptr, nullptr, 0, 0, nullptr);
}

int32_t nmsg_udp_get_gmon_msg(const uint8_t *msg, uint32_t msg_len, int32_t *sender_value,
                              int32_t *v1, uint8_t *f1, uint8_t *f2, char *block, int32_t *d,
                              char *data, int32_t data_cap)
{
    int32_t sv = 0;
    if (nmsg_udp_get_msg_header(msg, msg_len, nullptr, &sv, nullptr, nullptr, nullptr) != 0)
        return kInvalid;
    In in(msg, msg_len, NMSG_UDP_HDR_LEN);
    const int32_t a = in.i32();
    const uint8_t b = in.u8(), c = in.u8();
    char blk[NMSG_NAME_SLOT];
    in.fixed(blk, 16);
    // 86 is the offset reached after v1, the two flags and the block on a 64-byte header, so this
    // skip lands on the length field at 128.
    in.skip(kGmonFixed - 86);
    const int32_t n = in.i32();
    if (!in.ok() || n < 0)
        return kInvalid;
    const uint8_t *p = nullptr;
    // Data bytes are taken only when a data buffer is given; a length above data_cap is rejected
    // after the bytes were found present.
    if (data != nullptr) {
        p = in.bytes(static_cast<uint32_t>(n));
        if (!in.ok() || n > data_cap)
            return kInvalid;
    }
    put(sender_value, sv);
    put(v1, a);
    put(f1, static_cast<uint8_t>(b != 0));
    put(f2, static_cast<uint8_t>(c != 0));
    if (block != nullptr)
        memcpy(block, blk, sizeof blk);
    put(d, n);
    // With no data buffer the fixed 128 is returned; otherwise 132 + n, the offset just after the
    // data.
    if (data == nullptr)
        return kGmonFixed;
    if (n > 0)
        memcpy(data, p, static_cast<size_t>(n));
    return kGmonFixed + 4 + n;
}

int32_t nmsg_udp_fill_monitor_msg(uint8_t *buf, const nmsg_monitor_msg *in)
{
    if (buf == nullptr || in == nullptr || (in->data.len > 0 && in->data.ptr == nullptr))
        return kBadParam;
    // For NMSG_DW2_MON_STARTUP2, the header's version field is overwritten with version_no() and
    // v5 is replaced by the process id.
    const bool startup2 = in->cmd == NMSG_DW2_MON_STARTUP2;
    head(buf, in->cmd, in->sender_value, in->sender_name);
    if (startup2)
        wv::store_le32(buf + NMSG_HDR_OFF_VERSION, version_no());
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.u64(in->v1);
    o.i32(in->v2);
    o.i32(in->v3);
    o.i16(in->v4);
    o.u64(startup2 ? static_cast<uint64_t>(getpid()) : in->v5);
    o.fixed(in->name, 16);
    o.i16(in->v6);
    o.fixed(in->text, 64);
    o.i32(in->v7);
    o.u64(in->v8);
    // A null status pointer sends a zero status length whatever status.len is. A null data pointer
    // with a positive length was already refused above.
    const uint32_t t = in->status.ptr != nullptr ? in->status.len : 0;
    const uint32_t b = in->data.len;
    // Both lengths are capped at 0xFFFF before either is written.
    if (t > 0xFFFF || b > 0xFFFF)
        return kTooLong;
    o.i32(static_cast<int32_t>(t));
    o.bytes(in->status.ptr, t);
    o.i32(static_cast<int32_t>(b));
    o.bytes(in->data.ptr, b);
    // finish sets the body length. nmsg_udp_envelope then appends the trailer at that offset with
    // env_value, the two strings, and the block when has_block is set.
    const int32_t r = finish(buf, o);
    if (r < 0)
        return r;
    return nmsg_udp_envelope(buf, static_cast<uint32_t>(r), in->env_value, in->str1.ptr,
                             in->str2.ptr, in->str1.len, in->str2.len,
                             in->has_block ? in->block : nullptr);
}

int32_t nmsg_udp_get_monitor_msg(const uint8_t *msg, uint32_t msg_len, nmsg_monitor_msg *out)
{
    uint16_t cmd = 0, toff = 0;
    int32_t sv = 0, env = 0;
    char sname[NMSG_NAME_SLOT];
    // The trailer offset from the header must lie between the end of the header and msg_len.
    if (nmsg_udp_get_msg_header(msg, msg_len, &cmd, &sv, sname, &env, &toff) != 0 ||
        toff < NMSG_UDP_HDR_LEN || toff > msg_len)
        return kInvalid;
    // The body ends where the trailer begins.
    In in(msg, toff, NMSG_UDP_HDR_LEN);
    nmsg_monitor_msg v;
    memset(&v, 0, sizeof v);
    v.v1 = in.u64();
    v.v2 = in.i32();
    v.v3 = in.i32();
    v.v4 = in.i16();
    v.v5 = in.u64();
    in.fixed(v.name, 16);
    v.v6 = in.i16();
    in.fixed(v.text, 64);
    v.v7 = in.i32();
    v.v8 = in.u64();
    const int32_t t = in.i32();
    if (t < 0)
        in.fail();
    v.status.ptr = reinterpret_cast<const char *>(in.bytes(static_cast<uint32_t>(t)));
    v.status.len = static_cast<uint32_t>(t);
    const int32_t b = in.i32();
    if (b < 0)
        in.fail();
    // data_off is taken before the data bytes are read, so it gives their offset from the start of
    // msg.
    v.data_off = NMSG_UDP_HDR_LEN + static_cast<int32_t>(in.pos());
    v.data.ptr = reinterpret_cast<const char *>(in.bytes(static_cast<uint32_t>(b)));
    v.data.len = static_cast<uint32_t>(b);
    // The body must end exactly at the trailer offset; any bytes left over reject the message.
    if (!in.ok() || in.left() != 0)
        return kInvalid;
    // The trailer is parsed from toff to the end of msg.
    In tr(msg, msg_len, toff);
    Trailer trailer;
    read_trailer(tr, trailer);
    if (!tr.ok())
        return kInvalid;
    // With out null, the call only checks the message and returns its length.
    if (out == nullptr)
        return static_cast<int32_t>(msg_len);
    v.block_len = trailer.block_len;
    v.has_block = trailer.block != nullptr;
    if (trailer.block != nullptr)
        memcpy(v.block, trailer.block, NMSG_BLOCK_LEN);
    v.str1 = trailer.s1;
    v.str2 = trailer.s2;
    v.env_value = env;
    v.sender_value = sv;
    v.cmd = static_cast<int16_t>(cmd);
    memcpy(v.sender_name, sname, sizeof sname);
    // Read straight from the header field that the fill side overwrites for STARTUP2 messages.
    v.version_no = wv::load_le32(msg + NMSG_HDR_OFF_VERSION);
    *out = v;
    return static_cast<int32_t>(msg_len);
}

} // extern "C"
