// Redo-apply statistics and progress: the getters over a channel's
// statistics, the apply-statistics record and its list, and the two
// progress records of log-position pairs.
#include <string.h>

#include "cfg_dll/ctlmsg/ctl_msg_internal.h"

using namespace wv::ctlmsg;

namespace
{

// These are the record bytes without the list. The i32 n is 4, ten u64s are 80, two i32s are 8,
// three u64s are 24, two i32s are 8, five u64s are 40, the name is 16, the flag is 1, four u64s
// are 32, s6 is 4, s5 is 8, k is 4, and t1 and t2 are 16, giving 245.
constexpr int32_t kApplyStatFixed = 245;

// The slot of the newest sample of the ring, or -1 when the position does
// not lie within the filled slots (the host's record is then inconsistent,
// and no slot is read rather than one past the ring).
int32_t newest_slot(const rapply_stat *st)
{
    if (st->n <= 0 || st->pos < 0 || st->pos > st->n)
        return -1;
    // pos is the slot the next sample goes to, so the newest sample sits one slot back, wrapping
    // at zero. With n=4, pos=0 gives slot 3 and pos=2 gives slot 1.
    return st->pos == 0 ? st->n - 1 : st->pos - 1;
}

template <typename T> T sample(const rapply_stat *st, const T *ring)
{
    const int32_t slot = newest_slot(st);
    // A null ring or an unusable position gives a zero value instead of a read.
    return ring != nullptr && slot >= 0 ? ring[slot] : T{};
}

void write_rec(Out &o, const nmsg_apply_stat_rec &r)
{
    // This order is the wire order, and read_rec must follow it field for field. The res, wait and
    // apply values are interleaved, not grouped.
    o.i32(r.n);
    for (uint64_t v : {r.r1, r.r2, r.a1, r.a2, r.r3, r.w1, r.a3, r.r4, r.w2, r.a4})
        o.u64(v);
    o.i32(r.a5);
    o.i32(r.new_res_i32);
    o.u64(r.new_res_u64);
    o.u64(r.new_wait);
    o.u64(r.new_apply_u64);
    o.i32(r.new_apply_i32);
    o.i32(r.a8);
    for (uint64_t v : {r.r5, r.r6, r.w3, r.a7, r.a6})
        o.u64(v);
    o.fixed(r.name, 16);
    o.u8(r.flag);
    for (uint64_t v : {r.s1, r.s2, r.s3, r.s4})
        o.u64(v);
    o.i32(r.s6);
    o.u64(r.s5);
    // An out-of-range k sets kTooLong before the count is written. The bytes already written are
    // left as they are, and the list is never overrun.
    if (r.k < 0 || r.k > RAPPLY_STAT_LIST_MAX) {
        o.refuse();
        return;
    }
    o.i32(r.k);
    for (int i = 0; i < r.k; i++)
        o.u64(r.list[i]);
    o.u64(r.t1);
    o.u64(r.t2);
}

void read_rec(In &in, nmsg_apply_stat_rec &r)
{
    r.n = in.i32();
    for (uint64_t *v : {&r.r1, &r.r2, &r.a1, &r.a2, &r.r3, &r.w1, &r.a3, &r.r4, &r.w2, &r.a4})
        *v = in.u64();
    r.a5 = in.i32();
    r.new_res_i32 = in.i32();
    r.new_res_u64 = in.u64();
    r.new_wait = in.u64();
    r.new_apply_u64 = in.u64();
    r.new_apply_i32 = in.i32();
    r.a8 = in.i32();
    for (uint64_t *v : {&r.r5, &r.r6, &r.w3, &r.a7, &r.a6})
        *v = in.u64();
    in.fixed(r.name, 16);
    r.flag = in.u8();
    for (uint64_t *v : {&r.s1, &r.s2, &r.s3, &r.s4})
        *v = in.u64();
    r.s6 = in.i32();
    r.s5 = in.u64();
    r.k = in.i32();
    // k is zeroed on failure, so a caller that copies k list entries stays within the list.
    if (r.k < 0 || r.k > RAPPLY_STAT_LIST_MAX) {
        r.k = 0;
        in.fail();
        return;
    }
    for (int i = 0; i < r.k; i++)
        r.list[i] = in.u64();
    r.t1 = in.u64();
    r.t2 = in.u64();
}

// The wire record of a channel, through the getters as the sender builds it.
void rec_of(const rapply_stat *st, nmsg_apply_stat_rec &r)
{
    r.n = st->n;
    rapply_stat_res_time_get(st, &r.r1, &r.r2, &r.r3, &r.r4, &r.new_res_i32, &r.new_res_u64, &r.r5,
                             &r.r6);
    rapply_stat_wait_time_get(st, &r.w1, &r.w2, &r.new_wait, &r.w3);
    rapply_stat_apply_time_get(st, &r.a1, &r.a2, &r.a3, &r.a5, &r.a4, &r.new_apply_i32,
                               &r.new_apply_u64, &r.a6, &r.a7, &r.a8);
    // k is preset because rapply_stat_get writes it only when st is set. The list pointer is
    // passed only for an in-range k. s6 is taken directly because no getter returns it.
    r.k = st->k;
    rapply_stat_get(st, r.name, &r.flag, &r.s1, &r.s2, &r.s3, &r.s4, &r.s5, &r.k,
                    st->k >= 0 && st->k <= RAPPLY_STAT_LIST_MAX ? r.list : nullptr, &r.t1, &r.t2);
    r.s6 = st->s6;
}

// Pairs of two arrays behind a count the reader takes the low byte of.
bool write_pairs(Out &o, int16_t m, const uint64_t *first, const uint64_t *second)
{
    // A negative count is refused. A zero count writes nothing and allows null arrays.
    if (m < 0 || (m > 0 && (first == nullptr || second == nullptr)))
        return false;
    for (int i = 0; i < m; i++) {
        o.u64(first[i]);
        o.u64(second[i]);
    }
    return true;
}

void read_pairs(In &in, int32_t m, uint64_t *first, uint64_t *second, int32_t cap)
{
    // A count above cap fails before any write. The loop stops at the first failed read.
    if (m > 0 && (first == nullptr || second == nullptr || m > cap)) {
        in.fail();
        return;
    }
    for (int i = 0; i < m && in.ok(); i++) {
        first[i] = in.u64();
        second[i] = in.u64();
    }
}

} // namespace

extern "C" {

void rapply_stat_res_time_get(const rapply_stat *st, uint64_t *r1, uint64_t *r2, uint64_t *r3,
                              uint64_t *r4, int32_t *newest_i32, uint64_t *newest_u64, uint64_t *r5,
                              uint64_t *r6)
{
    // Every output is zero when there is no channel or n is zero. The newest values come from the
    // sample rings.
    const bool some = st != nullptr && st->n != 0;
    put(r1, some ? st->r1 : 0);
    put(r2, some ? st->r2 : 0);
    put(r3, some ? st->r3 : 0);
    put(r4, some ? st->r4 : 0);
    put(newest_i32, some ? sample(st, st->res_i32) : 0);
    put(newest_u64, some ? sample(st, st->res_u64) : 0);
    put(r5, some ? st->r5 : 0);
    put(r6, some ? st->r6 : 0);
}

void rapply_stat_wait_time_get(const rapply_stat *st, uint64_t *w1, uint64_t *w2, uint64_t *newest,
                               uint64_t *w3)
{
    const bool some = st != nullptr && st->n != 0;
    put(w1, some ? st->w1 : 0);
    put(w2, some ? st->w2 : 0);
    put(newest, some ? sample(st, st->wait_u64) : 0);
    put(w3, some ? st->w3 : 0);
}

void rapply_stat_apply_time_get(const rapply_stat *st, uint64_t *a1, uint64_t *a2, uint64_t *a3,
                                int32_t *a5, uint64_t *a4, int32_t *newest_i32,
                                uint64_t *newest_u64, uint64_t *a6, uint64_t *a7, int32_t *a8)
{
    const bool some = st != nullptr && st->n != 0;
    put(a1, some ? st->a1 : 0);
    put(a2, some ? st->a2 : 0);
    put(a3, some ? st->a3 : 0);
    put(a5, some ? st->a5 : 0);
    put(a4, some ? st->a4 : 0);
    put(newest_i32, some ? sample(st, st->apply_i32) : 0);
    put(newest_u64, some ? sample(st, st->apply_u64) : 0);
    put(a6, some ? st->a6 : 0);
    put(a7, some ? st->a7 : 0);
    put(a8, some ? st->a8 : 0);
}

void rapply_stat_get(const rapply_stat *st, char *name, uint8_t *flag, uint64_t *s1, uint64_t *s2,
                     uint64_t *s3, uint64_t *s4, uint64_t *s5, int32_t *k, uint64_t *list,
                     uint64_t *t1, uint64_t *t2)
{
    // With no channel, the outputs are left untouched. This differs from the time getters, which
    // write zeros.
    if (st == nullptr)
        return;
    if (name != nullptr) {
        // The name is cut to 16 bytes and terminated, so the name buffer needs 17.
        const size_t l = strnlen(st->name, 16);
        memcpy(name, st->name, l);
        name[l] = '\0';
    }
    put(flag, st->flag);
    put(s1, st->s1);
    put(s2, st->s2);
    put(s3, st->s3);
    put(s4, st->s4);
    put(s5, st->s5);
    put(k, st->k);
    // The list is copied only for k from 1 to RAPPLY_STAT_LIST_MAX, but k itself is written as it
    // stands.
    if (list != nullptr && st->k > 0 && st->k <= RAPPLY_STAT_LIST_MAX)
        memcpy(list, st->list, sizeof(uint64_t) * static_cast<size_t>(st->k));
    put(t1, st->t1);
    put(t2, st->t2);
}

int32_t nmsg_udp_apply_stat_fill(uint8_t *buf, const nmsg_apply_stat_rec *in)
{
    if (in == nullptr)
        return kBadParam;
    // buf must hold nmsg_udp_apply_stat_calc(in->k) bytes. A null buf gives kBadParam through Out.
    Out o(buf);
    write_rec(o, *in);
    return o.result();
}

int32_t nmsg_udp_apply_stat_get(const uint8_t *rec, uint32_t rec_len, nmsg_apply_stat_rec *out)
{
    In in(rec, rec_len);
    // The record is decoded into a local, so out is untouched on failure. On success the result is
    // the number of bytes read.
    nmsg_apply_stat_rec r;
    read_rec(in, r);
    if (!in.ok())
        return kInvalid;
    if (out != nullptr)
        memcpy(out, &r, sizeof r);
    return in.result();
}

int32_t nmsg_udp_apply_stat_calc(int32_t k)
{
    // For example, k=3 gives 245 + 24 = 269 bytes.
    return kApplyStatFixed + 8 * k;
}

int32_t nmsg_apply_stat_fill(uint8_t *buf, const rapply_stat *st)
{
    if (st == nullptr)
        return kBadParam;
    if (st->k < 0 || st->k > RAPPLY_STAT_LIST_MAX)
        return kTooLong;
    nmsg_apply_stat_rec r;
    rec_of(st, r);
    Out o(buf);
    write_rec(o, r);
    return o.result();
}

int32_t nmsg_rapply_stat_parse(const uint8_t *rec, uint32_t rec_len, int16_t *count,
                               rapply_stat *out, int32_t cap)
{
    In in(rec, rec_len);
    // With no output array the cap is 0, so any nonzero count fails. A failed count is reported as
    // 0.
    const int32_t c = in.count16(out != nullptr ? cap : 0);
    put(count, static_cast<int16_t>(c));
    for (int i = 0; i < c && in.ok(); i++) {
        nmsg_apply_stat_rec r;
        read_rec(in, r);
        // Each record is spread into a zeroed channel struct. The sample rings and their position
        // stay zero, and only the newest values are kept.
        rapply_stat &s = out[i];
        memset(&s, 0, sizeof s);
        s.n = r.n;
        memcpy(s.name, r.name, sizeof s.name);
        s.flag = r.flag;
        s.s1 = r.s1;
        s.s2 = r.s2;
        s.s3 = r.s3;
        s.s4 = r.s4;
        s.s5 = r.s5;
        s.s6 = r.s6;
        s.r1 = r.r1;
        s.r2 = r.r2;
        s.r3 = r.r3;
        s.r4 = r.r4;
        s.r5 = r.r5;
        s.r6 = r.r6;
        s.a1 = r.a1;
        s.a2 = r.a2;
        s.a3 = r.a3;
        s.a4 = r.a4;
        s.a5 = r.a5;
        s.a6 = r.a6;
        s.a7 = r.a7;
        s.a8 = r.a8;
        s.w1 = r.w1;
        s.w2 = r.w2;
        s.w3 = r.w3;
        s.new_res_i32 = r.new_res_i32;
        s.new_res_u64 = r.new_res_u64;
        s.new_wait = r.new_wait;
        s.new_apply_i32 = r.new_apply_i32;
        s.new_apply_u64 = r.new_apply_u64;
        s.k = r.k;
        memcpy(s.list, r.list, sizeof(uint64_t) * static_cast<size_t>(r.k));
        s.t1 = r.t1;
        s.t2 = r.t2;
    }
    return in.result();
}

int32_t nmsg_rlog_apply_info_fill(uint8_t *buf, int32_t v1, int32_t v2, int16_t m, int32_t v3,
                                  int16_t v4, const uint64_t *first, const uint64_t *second)
{
    // The reader takes the count's low byte only.
    if (m > 255)
        return kTooLong;
    Out o(buf);
    // The layout is v1, v2 and the count, then v3 and v4 only when the count is positive, then the
    // count's pairs of 16 bytes each.
    o.i32(v1);
    o.i32(v2);
    o.i16(m);
    if (m > 0) {
        o.i32(v3);
        o.i16(v4);
    }
    if (!write_pairs(o, m, first, second))
        return kBadParam;
    return o.result();
}

int32_t nmsg_rlog_apply_info_parse(const uint8_t *rec, uint32_t rec_len, int32_t *v1, int32_t *v2,
                                   int16_t *m, int32_t *v3, int16_t *v4, uint64_t *first,
                                   uint64_t *second, int32_t cap)
{
    In in(rec, rec_len);
    put(v1, in.i32());
    put(v2, in.i32());
    // Only the low byte of the count is used, so a wire value of 0x0102 reads as 2. v4 is cut the
    // same way.
    const int32_t c = in.i16() & 0xFF;
    if (!in.ok())
        return kInvalid;
    put(m, static_cast<int16_t>(c));
    if (c > 0) {
        put(v3, in.i32());
        put(v4, static_cast<int16_t>(in.i16() & 0xFF));
    }
    read_pairs(in, c, first, second, cap);
    return in.result();
}

int32_t nmsg_rlog_apply_info_calc(int16_t m)
{
    // With no pairs the record is 4 + 4 + 2 = 10 bytes. Otherwise v3 and v4 add 6, so m=2 gives 16
    // + 32 = 48.
    return m == 0 ? 10 : 16 + 16 * m;
}

int32_t nmsg_primary_rlog_apply_info_fill(uint8_t *buf, int16_t m, int32_t v1, int16_t v2,
                                          const uint64_t *first, const uint64_t *second)
{
    if (m > 255)
        return kTooLong;
    Out o(buf);
    // This layout is the one above without v1 and v2: the count first, then v1 and v2 only for a
    // positive count, then the pairs.
    o.i16(m);
    if (m > 0) {
        o.i32(v1);
        o.i16(v2);
    }
    if (!write_pairs(o, m, first, second))
        return kBadParam;
    return o.result();
}

int32_t nmsg_primary_rlog_apply_info_parse(const uint8_t *rec, uint32_t rec_len, int16_t *m,
                                           int32_t *v1, int16_t *v2, uint64_t *first,
                                           uint64_t *second, int32_t cap)
{
    In in(rec, rec_len);
    // As in nmsg_rlog_apply_info_parse, only the count's low byte is used, and v2 is masked the
    // same way.
    const int32_t c = in.i16() & 0xFF;
    if (!in.ok())
        return kInvalid;
    put(m, static_cast<int16_t>(c));
    if (c > 0) {
        put(v1, in.i32());
        put(v2, static_cast<int16_t>(in.i16() & 0xFF));
    }
    read_pairs(in, c, first, second, cap);
    return in.result();
}

int32_t nmsg_primary_rlog_apply_info_calc(int16_t m)
{
    // The count alone is 2 bytes, and v1 and v2 add 6. For example, m=1 gives 8 + 16 = 24.
    return m == 0 ? 2 : 8 + 16 * m;
}

} // extern "C"
