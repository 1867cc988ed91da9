// Archive state: destination lists with their members and send status, the
// synchronous, subscriber and extended lists, the destination-name array,
// the last-recovery list, the archive-type change and the short commands.
#include <string.h>

#include "cfg_dll/ctlmsg/ctl_msg_internal.h"

using namespace wv::ctlmsg;

namespace
{

// Writes one destination: an optional kind byte, the member count byte, the 16-byte name, each
// member as a 16-byte name and a value byte, then a as u64 and b as u8. With a kind and two
// members this is 1 + 1 + 16 + 2 × 17 + 8 + 1 = 61 bytes.
void write_dest(Out &o, const nmsg_arch_dest &d, const uint8_t *kind)
{
    // The count is checked before any byte is written, so an over-long member list adds nothing
    // for this entry.
    if (d.n_member > NMSG_ARCH_MEMBER_MAX) {
        o.refuse();
        return;
    }
    if (kind != nullptr)
        o.u8(*kind);
    o.u8(d.n_member);
    o.fixed(d.name, 16);
    for (int i = 0; i < d.n_member; i++) {
        o.fixed(d.member_name[i], 16);
        o.u8(d.member_value[i]);
    }
    o.u64(d.a);
    o.u8(d.b);
}

// Mirrors write_dest field for field; kind must be null on exactly the same lists as on the
// writing side, or every later field shifts by one byte.
void read_dest(In &in, nmsg_arch_dest &d, uint8_t *kind)
{
    if (kind != nullptr)
        *kind = in.u8();
    d.n_member = in.u8();
    // Checked after the count is read but before any member slot is touched, so member_name and
    // member_value are never indexed past NMSG_ARCH_MEMBER_MAX; zeroing the count keeps d
    // consistent for the caller.
    if (d.n_member > NMSG_ARCH_MEMBER_MAX) {
        d.n_member = 0;
        in.fail();
        return;
    }
    in.fixed(d.name, 16);
    for (int i = 0; i < d.n_member; i++) {
        in.fixed(d.member_name[i], 16);
        d.member_value[i] = in.u8();
    }
    d.a = in.u64();
    d.b = in.u8();
}

// Writes the send status in a fixed order: u8, i32, a str16, i32, six u64, two i32, four u64, two
// i32, five u64. read_stat follows the same order, so any field added or moved must change both
// functions.
void write_stat(Out &o, const nmsg_arch_send_stat &s)
{
    o.u8(s.v1);
    o.i32(s.v2);
    o.str16(s.v3);
    o.i32(s.v4);
    for (uint64_t v : {s.v5, s.v6, s.v7, s.v8, s.v9, s.v10})
        o.u64(v);
    o.i32(s.v11);
    o.i32(s.v12);
    for (uint64_t v : {s.v13, s.v14, s.v15, s.v16})
        o.u64(v);
    o.i32(s.v17);
    o.i32(s.v18);
    for (uint64_t v : {s.v19, s.v20, s.v21, s.v22, s.v23})
        o.u64(v);
}

// Each read lines up with one write in write_stat; the width of each field must match as well as
// its place.
void read_stat(In &in, nmsg_arch_send_stat &s)
{
    s.v1 = in.u8();
    s.v2 = in.i32();
    s.v3 = in.str16_view();
    s.v4 = in.i32();
    for (uint64_t *v : {&s.v5, &s.v6, &s.v7, &s.v8, &s.v9, &s.v10})
        *v = in.u64();
    s.v11 = in.i32();
    s.v12 = in.i32();
    for (uint64_t *v : {&s.v13, &s.v14, &s.v15, &s.v16})
        *v = in.u64();
    s.v17 = in.i32();
    s.v18 = in.i32();
    for (uint64_t *v : {&s.v19, &s.v20, &s.v21, &s.v22, &s.v23})
        *v = in.u64();
}

// A list of n entries, each an entry and its send status.
bool write_list(Out &o, int16_t n, const uint8_t *kinds, const nmsg_arch_dest *dests,
                const nmsg_arch_send_stat *stats, bool typed)
{
    // An n of zero is accepted with null arrays and writes just the count. A negative n, or a
    // positive one without the arrays it needs, is refused before anything is written.
    if (n < 0 || (n > 0 && (dests == nullptr || stats == nullptr || (typed && kinds == nullptr))))
        return false;
    o.i16(n);
    for (int i = 0; i < n; i++) {
        write_dest(o, dests[i], typed ? &kinds[i] : nullptr);
        write_stat(o, stats[i]);
    }
    return true;
}

void read_list(In &in, int16_t *n, uint8_t *kinds, nmsg_arch_dest *dests,
               nmsg_arch_send_stat *stats, int32_t cap, bool typed)
{
    // When any array this list needs is null, the limit given to count16 drops to 0, so the arrays
    // are only indexed when the caller supplied them along with cap.
    const bool room = dests != nullptr && stats != nullptr && (!typed || kinds != nullptr);
    const int32_t c = in.count16(room ? cap : 0);
    put(n, static_cast<int16_t>(c));
    // The loop stops at the first failed read, leaving the remaining slots as they were.
    for (int i = 0; i < c && in.ok(); i++) {
        read_dest(in, dests[i], typed ? &kinds[i] : nullptr);
        read_stat(in, stats[i]);
    }
}

} // namespace

extern "C" {

// buf receives the status record alone; no message header is written here.
int32_t nmsg_udp_arch_send_info_fill(uint8_t *buf, const nmsg_arch_send_stat *in)
{
    if (in == nullptr)
        return kBadParam;
    Out o(buf);
    write_stat(o, *in);
    return o.result();
}

int32_t nmsg_udp_arch_send_info_get(const uint8_t *rec, uint32_t rec_len, nmsg_arch_send_stat *out)
{
    In in(rec, rec_len);
    // Reading into a local first means out is written only when the whole record parsed.
    nmsg_arch_send_stat s;
    read_stat(in, s);
    if (!in.ok())
        return kInvalid;
    put(out, s);
    return in.result();
}

// Layout: v1 as i16, then the typed list (a kind byte per entry), then the untyped list, each list
// led by its i16 count.
int32_t nmsg_udp_fill_arch_info(uint8_t *buf, int16_t v1, int16_t n1, const uint8_t *kinds1,
                                const nmsg_arch_dest *dests1, const nmsg_arch_send_stat *stats1,
                                int16_t n2, const nmsg_arch_dest *dests2,
                                const nmsg_arch_send_stat *stats2)
{
    Out o(buf);
    o.i16(v1);
    if (!write_list(o, n1, kinds1, dests1, stats1, true) ||
        !write_list(o, n2, nullptr, dests2, stats2, false))
        return kBadParam;
    return o.result();
}

int32_t nmsg_udp_get_arch_info(const uint8_t *rec, uint32_t rec_len, int16_t *v1, int16_t *n1,
                               uint8_t *kinds1, nmsg_arch_dest *dests1, nmsg_arch_send_stat *stats1,
                               int32_t cap1, int16_t *n2, nmsg_arch_dest *dests2,
                               nmsg_arch_send_stat *stats2, int32_t cap2)
{
    In in(rec, rec_len);
    put(v1, in.i16());
    // The first list is read with kinds and the second without, in the order
    // nmsg_udp_fill_arch_info wrote them.
    read_list(in, n1, kinds1, dests1, stats1, cap1, true);
    read_list(in, n2, nullptr, dests2, stats2, cap2, false);
    return in.result();
}

int32_t nmsg_udp_fill_sync_arch_info(uint8_t *buf, int16_t n, const uint8_t *kinds,
                                     const nmsg_arch_dest *dests, const nmsg_arch_send_stat *stats)
{
    Out o(buf);
    if (!write_list(o, n, kinds, dests, stats, true))
        return kBadParam;
    return o.result();
}

int32_t nmsg_udp_get_sync_arch_info(const uint8_t *rec, uint32_t rec_len, int16_t *n,
                                    uint8_t *kinds, nmsg_arch_dest *dests,
                                    nmsg_arch_send_stat *stats, int32_t cap)
{
    In in(rec, rec_len);
    read_list(in, n, kinds, dests, stats, cap, true);
    return in.result();
}

int32_t nmsg_udp_fill_subscb_arch_info(uint8_t *buf, int16_t n, const nmsg_arch_dest *dests,
                                       const nmsg_arch_send_stat *stats, int16_t value, int16_t p,
                                       const uint64_t *pairs)
{
    // pairs is required only when both n and p are positive, since with no entries none of it is
    // written.
    if (n < 0 || p < 0 || (n > 0 && (dests == nullptr || stats == nullptr)) ||
        (n > 0 && p > 0 && pairs == nullptr))
        return kBadParam;
    Out o(buf);
    o.i16(n);
    // value, p and all 2 × p pair words are written again after every entry. For example, n = 2
    // and p = 1 writes pairs[0] and pairs[1] twice.
    for (int i = 0; i < n; i++) {
        write_dest(o, dests[i], nullptr);
        write_stat(o, stats[i]);
        o.i16(value);
        o.i16(p);
        for (int j = 0; j < 2 * p; j++)
            o.u64(pairs[j]);
    }
    return o.result();
}

int32_t nmsg_udp_get_subscb_arch_info(const uint8_t *rec, uint32_t rec_len, int16_t *n,
                                      nmsg_arch_dest *dests, nmsg_arch_send_stat *stats,
                                      int32_t cap, int16_t *value, int16_t *p, uint64_t *pairs,
                                      int32_t pair_cap)
{
    In in(rec, rec_len);
    const bool room = dests != nullptr && stats != nullptr;
    const int32_t c = in.count16(room ? cap : 0);
    put(n, static_cast<int16_t>(c));
    // value, p and pairs are overwritten on each entry, so after the loop they hold what the last
    // entry carried.
    for (int i = 0; i < c && in.ok(); i++) {
        read_dest(in, dests[i], nullptr);
        read_stat(in, stats[i]);
        put(value, in.i16());
        // The pair limit drops to 0 when pairs is null.
        const int32_t np = in.count16(pairs != nullptr ? pair_cap : 0);
        put(p, static_cast<int16_t>(np));
        for (int j = 0; j < 2 * np; j++)
            pairs[j] = in.u64();
    }
    return in.result();
}

int32_t nmsg_udp_fill_arch_info_ex(uint8_t *buf, int16_t v1, int16_t v2, int16_t v3, int32_t mode,
                                   const uint8_t *kinds, const nmsg_arch_dest *dests,
                                   const uint8_t *c, const uint8_t *d)
{
    // The entry count is v3 when v2 is 0 and mode is 1, else v2. So v2 = 0, mode = 1, v3 = 4 gives
    // four entries, while v2 = 3 gives three whatever v3 is. The reader must be given the same
    // mode to count the same entries.
    const int16_t n = v2 == 0 && mode == 1 ? v3 : v2;
    if (n < 0 || (n > 0 && (kinds == nullptr || dests == nullptr || c == nullptr || d == nullptr)))
        return kBadParam;
    Out o(buf);
    o.i16(v1);
    o.i16(v2);
    o.i16(v3);
    // Each entry is its kind byte and destination, then one byte from c and one from d.
    for (int i = 0; i < n; i++) {
        write_dest(o, dests[i], &kinds[i]);
        o.u8(c[i]);
        o.u8(d[i]);
    }
    return o.result();
}

int32_t nmsg_udp_get_arch_info_ex(const uint8_t *rec, uint32_t rec_len, int16_t *v1, int16_t *v2,
                                  int16_t *v3, int32_t mode, uint8_t *kinds, nmsg_arch_dest *dests,
                                  uint8_t *c, uint8_t *d, int32_t cap)
{
    In in(rec, rec_len);
    const int16_t a = in.i16(), b = in.i16(), e = in.i16();
    if (!in.ok())
        return kInvalid;
    put(v1, a);
    put(v2, b);
    put(v3, e);
    // The same choice of count as on the fill side, made from the decoded v2 and v3.
    const int16_t n = b == 0 && mode == 1 ? e : b;
    const bool room = kinds != nullptr && dests != nullptr && c != nullptr && d != nullptr;
    // A count above cap, or any positive count while an output array is null, rejects the record
    // before any entry is read.
    if (n < 0 || n > (room ? cap : 0))
        return kInvalid;
    for (int i = 0; i < n && in.ok(); i++) {
        read_dest(in, dests[i], &kinds[i]);
        c[i] = in.u8();
        d[i] = in.u8();
    }
    return in.result();
}

int32_t nmsg_udp_arch_info_len_calc(int32_t a, int32_t b, int32_t c, int32_t d)
{
    // Adds a fixed size per item for four item counts, plus 12; for example, a = 1 with the rest 0
    // gives 972.
    return 960 * a + 959 * b + 958 * c + 1218 * d + 12;
}

int32_t nmsg_udp_arch_info_len_calc_ex(int32_t n)
{
    // For example, n = 2 gives 301 × 2 + 6 = 608.
    return 301 * n + 6;
}

int32_t nmsg_udp_get_arch_arr_info(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd, uint8_t *n,
                                   char (*names)[17], uint8_t *e, uint8_t *f)
{
    // The length the message states may differ from msg_len, so it is read first; a negative
    // result rejects the message.
    const int32_t stated = nmsg_udp_get_len(msg, msg_len);
    if (stated < 0)
        return kInvalid;
    // Items end where the message says it ends, and never past the bytes given.
    In in(msg, static_cast<uint32_t>(stated) < msg_len ? static_cast<uint32_t>(stated) : msg_len);
    in.head(cmd, nullptr, nullptr);
    const uint8_t c = in.u8();
    // The count byte is bounded by NMSG_ARCH_ARR_MAX before any output slot is written.
    if (!in.ok() || c > NMSG_ARCH_ARR_MAX)
        return kInvalid;
    put(n, c);
    for (int i = 0; i < c; i++) {
        const uint8_t l = in.u8();
        // Names are at most 16 bytes, so the terminator at names[i][l] stays inside the 17-byte
        // slot.
        if (!in.ok() || l > 16)
            return kInvalid;
        if (e != nullptr)
            e[i] = in.u8();
        if (f != nullptr)
            f[i] = in.u8();
        const uint8_t *p = in.bytes(l);
        if (!in.ok())
            return kInvalid;
        if (names != nullptr) {
            memcpy(names[i], p, l);
            names[i][l] = '\0';
        }
    }
    // Returns 0 rather than the number of bytes read.
    return 0;
}

int32_t nmsg_udp_fill_last_recov_info(uint8_t *buf, int16_t n, const nmsg_last_recov *items)
{
    if (n < 0 || (n > 0 && items == nullptr))
        return kBadParam;
    Out o(buf);
    o.i16(n);
    for (int i = 0; i < n; i++) {
        const nmsg_last_recov &it = items[i];
        // Each item starts with an i16 0, which the reader reads and discards.
        o.i16(0);
        o.u64(it.v1);
        o.i32(it.v2);
        o.i32(it.v3);
        o.i32(it.v4);
        // The text is cut to NMSG_RECOV_TEXT_SLOT - 1, the same limit the reader passes to
        // str16_slot.
        o.str16_cut(it.text, NMSG_RECOV_TEXT_SLOT - 1);
    }
    return o.result();
}

int32_t nmsg_udp_get_last_recov_info(const uint8_t *rec, uint32_t rec_len, int16_t *n,
                                     nmsg_last_recov *items, int32_t cap)
{
    In in(rec, rec_len);
    const int32_t c = in.count16(items != nullptr ? cap : 0);
    put(n, static_cast<int16_t>(c));
    for (int i = 0; i < c && in.ok(); i++) {
        nmsg_last_recov &it = items[i];
        in.i16();
        it.v1 = in.u64();
        it.v2 = in.i32();
        it.v3 = in.i32();
        it.v4 = in.i32();
        in.str16_slot(it.text, NMSG_RECOV_TEXT_SLOT - 1);
    }
    return in.result();
}

int32_t nmsg_udp_fill_chg_march_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                    const char *sender_name, int32_t v1, uint8_t v2, int32_t v3,
                                    int16_t n, const char *const *names)
{
    if (buf == nullptr || n < 0 || (n > 0 && names == nullptr))
        return kBadParam;
    // head fills the message header and the body goes after NMSG_UDP_HDR_LEN. The header's length
    // field is set only once the body has been written without a refusal.
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.i32(v1);
    o.u8(v2);
    o.i32(v3);
    o.i16(n);
    // Names are cut to 16 bytes to match the 17-byte slots the reader fills.
    for (int i = 0; i < n; i++)
        o.str16_cut(names[i], 16);
    int32_t r = o.result();
    if (r < 0)
        return r;
    nmsg_udp_set_len(buf, NMSG_UDP_HDR_LEN + r);
    return NMSG_UDP_HDR_LEN + r;
}

int32_t nmsg_udp_get_chg_march_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                   int32_t *sender_value, char *sender_name, int32_t *v1,
                                   uint8_t *v2, int32_t *v3, int16_t *n, char (*names)[17],
                                   int32_t names_cap)
{
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    put(v1, in.i32());
    put(v2, in.u8());
    put(v3, in.i32());
    // names_cap bounds the name count, and the bound drops to 0 when names is null.
    const int32_t c = in.count16(names != nullptr ? names_cap : 0);
    put(n, static_cast<int16_t>(c));
    for (int i = 0; i < c && in.ok(); i++)
        in.str16_slot(names[i], 16);
    return in.result();
}

int32_t nmsg_udp_fill_arch_send_pll_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                        const char *sender_name, int32_t v1, const char *name)
{
    if (buf == nullptr)
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.i32(v1);
    o.str16_text(name);
    int32_t r = o.result();
    if (r < 0)
        return r;
    nmsg_udp_set_len(buf, NMSG_UDP_HDR_LEN + r);
    return NMSG_UDP_HDR_LEN + r;
}

int32_t nmsg_udp_get_arch_send_pll_msg(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                       int32_t *sender_value, char *sender_name, int32_t *v1,
                                       char *name)
{
    In in(msg, msg_len);
    in.head(cmd, sender_value, sender_name);
    put(v1, in.i32());
    in.str16_slot(name, 16);
    return in.result();
}

int32_t nmsg_udp_fill_rarch_send_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                     const char *sender_name, int32_t v1, uint64_t v2)
{
    if (buf == nullptr)
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.i32(v1);
    o.u64(v2);
    // 76 is the header plus the 12 body bytes (an i32 and a u64), so this fixed total matches only
    // while NMSG_UDP_HDR_LEN is 64.
    nmsg_udp_set_len(buf, 76);
    return 76;
}

int32_t nmsg_udp_fill_hfs_data_send_msg(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                        const char *sender_name, int32_t v1)
{
    if (buf == nullptr)
        return kBadParam;
    head(buf, cmd, sender_value, sender_name);
    Out o(buf + NMSG_UDP_HDR_LEN);
    o.i32(v1);
    // 68 is the header plus one i32, on the same 64-byte header.
    nmsg_udp_set_len(buf, 68);
    return 68;
}

} // extern "C"
