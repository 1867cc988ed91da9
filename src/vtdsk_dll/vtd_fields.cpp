/*
 * Checked sector I/O and field codecs for the voting disk's group and endpoint sectors, shared by
 * both layouts. A layout supplies an Io table holding its field start, group-count reader, region
 * and block offset functions, and sector read and write. The read_* and write_* helpers check the
 * group (and endpoint) number through that table, move one zeroed 512-byte Sector, and pack or
 * unpack fields with the get_* and put_* codecs at io.at. decode_group_hdr and decode_block_tail
 * fill the group and block records from a multi-sector read. check_header and the two liveness
 * checks poll through caller-supplied functions.
 */
#include "vtdsk_dll/vtd_fields.h"

#include <stdio.h>
#include <strings.h>

#include "wcr_dll/wcr_layout.h"
#include "wv/aq_print.h"
#include "wv/elog.h"

namespace wv::vtd
{

namespace
{
constexpr int32_t kBadGroupNo = -14008;
constexpr int32_t kCheck = -14009;
constexpr int32_t kChecksum = -13217;
} // namespace

// The count is fetched through n_group on every call, and its error is returned unchanged. With a
// count of 3, groups 0 to 2 return 0 and group 3 returns kBadGroupNo.
int32_t check_group(NGroupFn n_group, uint16_t g)
{
    uint16_t n = 0;
    int32_t rc = n_group(&n);
    if (rc != 0)
        return rc;
    return g < n ? 0 : kBadGroupNo;
}

// The group is checked first, so a bad group reports the group-count or kBadGroupNo error rather
// than kCheck.
int32_t check_ep(NGroupFn n_group, uint16_t g, uint16_t e)
{
    int32_t rc = check_group(n_group, g);
    if (rc != 0)
        return rc;
    return e < VTD_MAX_EPS ? 0 : kCheck;
}

int32_t read_group_sector(const Io &io, uint16_t g, uint32_t off, Sector &s)
{
    int32_t rc = check_group(io.n_group, g);
    return rc != 0 ? rc : io.read(io.region(g) + off, s);
}

// init is passed through to the layout's write unchanged; group-sector writers choose it, while
// endpoint writes below always pass 0.
int32_t write_group_sector(const Io &io, uint16_t g, uint32_t off, Sector &s, int32_t init)
{
    int32_t rc = check_group(io.n_group, g);
    return rc != 0 ? rc : io.write(io.region(g) + off, s, init);
}

int32_t read_ep_sector(const Io &io, uint16_t g, uint16_t e, uint32_t off, Sector &s)
{
    int32_t rc = check_ep(io.n_group, g, e);
    return rc != 0 ? rc : io.read(io.block(g, e) + off, s);
}

int32_t write_ep_sector(const Io &io, uint16_t g, uint16_t e, uint32_t off, Sector &s)
{
    int32_t rc = check_ep(io.n_group, g, e);
    return rc != 0 ? rc : io.write(io.block(g, e) + off, s, 0);
}

// The whole sector is read and only the byte at io.at is taken. A null out still performs the read
// and returns its code.
int32_t byte_read(const Io &io, uint16_t g, uint16_t e, uint32_t off, uint8_t *out)
{
    Sector s;
    int32_t rc = read_ep_sector(io, g, e, off, s);
    if (rc == 0 && out != nullptr)
        *out = s.b[io.at];
    return rc;
}

int32_t byte_flush(const Io &io, uint16_t g, uint16_t e, uint32_t off, uint8_t value)
{
    Sector s;
    // The Sector constructor zeroes the buffer, so this write leaves value at io.at and zeros in
    // every other byte of that sector.
    s.b[io.at] = value;
    return write_ep_sector(io, g, e, off, s);
}

// Byte layout from at: b0, b1, b2, then a little-endian u64 at at+3..at+10, then 16 payload bytes
// at at+11..at+26. The parameter order puts payload before b2. With at = 8, u3 occupies bytes
// 11..18 and the payload 19..34.
void get_eps(const Sector &s, uint32_t at, uint8_t *b0, uint8_t *b1, uint8_t *payload16,
             uint8_t *b2, uint64_t *u3)
{
    if (b0 != nullptr)
        *b0 = s.b[at];
    if (b1 != nullptr)
        *b1 = s.b[at + 1];
    if (b2 != nullptr)
        *b2 = s.b[at + 2];
    if (u3 != nullptr)
        *u3 = s.at(at + 3).u64le();
    if (payload16 != nullptr)
        memcpy(payload16, s.b + at + 11, 16);
}

// Bytes outside these fields keep what s held, which is zero for the fresh Sectors callers pass. A
// null payload leaves its 16 bytes untouched.
void put_eps(Sector &s, uint32_t at, uint8_t b0, uint8_t b1, const uint8_t *payload16, uint8_t b2,
             uint64_t u3)
{
    s.b[at] = b0;
    s.b[at + 1] = b1;
    s.b[at + 2] = b2;
    store_le<uint64_t>(s.b + at + 3, u3);
    if (payload16 != nullptr)
        memcpy(s.b + at + 11, payload16, 16);
}

void get_stas(const Sector &s, uint32_t at, uint8_t *s0, uint8_t *s1)
{
    if (s0 != nullptr)
        *s0 = s.b[at];
    if (s1 != nullptr)
        *s1 = s.b[at + 1];
}

void put_stas(Sector &s, uint32_t at, uint8_t s0, uint8_t s1)
{
    s.b[at] = s0;
    s.b[at + 1] = s1;
}

// Count is stored as a little-endian u16. The version-1 reader takes only the byte at +2, so a
// count of 16 is read back from its low byte 0x10.
void put_binfo(Sector &s, uint32_t at, int16_t type, uint16_t count)
{
    store_le<int16_t>(s.b + at, type);
    store_le<uint16_t>(s.b + at + 2, count);
}

// Request layout from at: seq at 0..7, code at 8..9, arg at 10..17, b18 and b19 at 18 and 19,
// payload at 20..35. All three numbers are read before any out is written.
void get_req(const Sector &s, uint32_t at, uint64_t *seq, int16_t *code, uint64_t *arg,
             uint8_t *b18, uint8_t *b19, uint8_t *payload16)
{
    ByteReader r = s.at(at);
    uint64_t v_seq = r.u64le();
    int16_t v_code = r.i16le();
    uint64_t v_arg = r.u64le();
    if (seq != nullptr)
        *seq = v_seq;
    if (code != nullptr)
        *code = v_code;
    if (arg != nullptr)
        *arg = v_arg;
    if (b18 != nullptr)
        *b18 = s.b[at + 18];
    if (b19 != nullptr)
        *b19 = s.b[at + 19];
    if (payload16 != nullptr)
        memcpy(payload16, s.b + at + 20, 16);
}

void put_req(Sector &s, uint32_t at, uint64_t seq, int16_t code, uint64_t arg, uint8_t b18,
             uint8_t b19, const uint8_t *payload16)
{
    store_le<uint64_t>(s.b + at, seq);
    store_le<int16_t>(s.b + at + 8, code);
    store_le<uint64_t>(s.b + at + 10, arg);
    s.b[at + 18] = b18;
    s.b[at + 19] = b19;
    if (payload16 != nullptr)
        memcpy(s.b + at + 20, payload16, 16);
}

// Response layout from at: r0 at 0..1, r2 at 2..3, r4 at 4..7, r8 at 8..15; the names give the
// byte offsets.
void get_res(const Sector &s, uint32_t at, int16_t *r0, int16_t *r2, int32_t *r4, uint64_t *r8)
{
    ByteReader r = s.at(at);
    int16_t a = r.i16le(), b = r.i16le();
    int32_t c = r.i32le();
    uint64_t d = r.u64le();
    if (r0 != nullptr)
        *r0 = a;
    if (r2 != nullptr)
        *r2 = b;
    if (r4 != nullptr)
        *r4 = c;
    if (r8 != nullptr)
        *r8 = d;
}

void put_res(Sector &s, uint32_t at, int16_t r0, int16_t r2, int32_t r4, uint64_t r8)
{
    store_le<int16_t>(s.b + at, r0);
    store_le<int16_t>(s.b + at + 2, r2);
    store_le<int32_t>(s.b + at + 4, r4);
    store_le<uint64_t>(s.b + at + 8, r8);
}

// The endpoint-state sector is the first sector of the group region.
int32_t read_eps(const Io &io, uint16_t g, uint8_t *b0, uint8_t *b1, uint8_t *payload16,
                 uint8_t *b2, uint64_t *u3)
{
    Sector s;
    int32_t rc = read_group_sector(io, g, 0, s);
    if (rc == 0)
        get_eps(s, io.at, b0, b1, payload16, b2, u3);
    return rc;
}

int32_t write_eps(const Io &io, uint16_t g, uint8_t b0, uint8_t b1, const uint8_t *payload16,
                  uint8_t b2, uint64_t u3, int32_t init)
{
    Sector s;
    put_eps(s, io.at, b0, b1, payload16, b2, u3);
    return write_group_sector(io, g, 0, s, init);
}

int32_t read_stas(const Io &io, uint16_t g, uint8_t *s0, uint8_t *s1)
{
    Sector s;
    int32_t rc = read_group_sector(io, g, 512, s);
    if (rc == 0)
        get_stas(s, io.at, s0, s1);
    return rc;
}

int32_t write_stas(const Io &io, uint16_t g, uint8_t s0, uint8_t s1, int32_t init)
{
    Sector s;
    put_stas(s, io.at, s0, s1);
    return write_group_sector(io, g, 512, s, init);
}

// Always passes 1 as the first-write flag, unlike the state and status writers, which take it from
// the caller.
int32_t write_binfo(const Io &io, uint16_t g, int16_t type, uint16_t count)
{
    Sector s;
    put_binfo(s, io.at, type, count);
    return write_group_sector(io, g, 1024, s, 1);
}

// Writes the type-and-count, then the endpoint state, then the status sector, and stops at the
// first failure, so the earlier sectors may already be on disk.
int32_t write_group_hdr(const Io &io, const vtd_group_info *group, int32_t init)
{
    uint16_t g = group->group_seq;
    int32_t rc = write_binfo(io, g, group->group_type, group->n_ep);
    if (rc != 0)
        return rc;
    uint8_t payload[16];
    // eps_u11 and eps_u19 go into the payload in this order, so decode_group_hdr reads them back
    // at at+11 and at+19.
    store_le<uint64_t>(payload, group->eps_u11);
    store_le<uint64_t>(payload + 8, group->eps_u19);
    rc =
        write_eps(io, g, group->eps_b0, group->eps_b1, payload, group->eps_b2, group->eps_u3, init);
    if (rc != 0)
        return rc;
    return write_stas(io, g, group->status0, group->status1, init);
}

int32_t read_res(const Io &io, uint16_t g, uint16_t e, int16_t *r0, int16_t *r2, int32_t *r4,
                 uint64_t *r8)
{
    Sector s;
    int32_t rc = read_ep_sector(io, g, e, 1536, s);
    if (rc == 0)
        get_res(s, io.at, r0, r2, r4, r8);
    return rc;
}

int32_t write_res(const Io &io, uint16_t g, uint16_t e, int16_t r0, int16_t r2, int32_t r4,
                  uint64_t r8)
{
    Sector s;
    put_res(s, io.at, r0, r2, r4, r8);
    return write_ep_sector(io, g, e, 1536, s);
}

// p must reach past 512+at+1. The three u64s from at+3 are u3, u11 and u19, named by their offset
// from at. Status comes from the second sector. group_type and n_ep are not set here; the caller
// fills n_ep.
void decode_group_hdr(uint16_t g, const uint8_t *p, uint32_t at, vtd_group_info *group)
{
    group->group_seq = g;
    group->eps_b0 = p[at];
    group->eps_b1 = p[at + 1];
    group->eps_b2 = p[at + 2];
    ByteReader r(p + at + 3, 24);
    group->eps_u3 = r.u64le();
    group->eps_u11 = r.u64le();
    group->eps_u19 = r.u64le();
    group->status0 = p[512 + at];
    group->status1 = p[512 + at + 1];
}

// 255 and all-ones mark fields as unset. status0 is 0 for type 2 and 1 for any other type, so
// group_type must already be filled. Every element of blks is reset, not only the first count.
void reset_group(vtd_group_info *group, uint8_t count)
{
    group->n_ep = count;
    group->eps_b0 = 255;
    group->eps_b1 = 0;
    group->eps_u11 = ~0ull;
    group->eps_u19 = ~0ull;
    group->eps_b2 = 255;
    group->eps_u3 = 0;
    group->status0 = group->group_type == 2 ? 0 : 1;
    group->status1 = 0;
    for (vtd_blk_info &b : group->blks) {
        b.ep_seqno = 255;
        b.ep_seqno2 = 255;
        b.name[0] = '\0';
        b.master_ep = 255;
        b.crash_over = 0;
        b.ep_status = 6;
    }
}

// The timestamp, ep_status and vtd_status come from block offset 512; the remaining sectors are
// read at their offset plus at.
void decode_block_tail(const uint8_t *p, uint32_t at, vtd_blk_info *blk)
{
    ByteReader beat(p + 512, 512);
    blk->timestamp = beat.u64le();
    blk->ep_status = beat.u32le();
    blk->vtd_status = beat.u32le();
    // Only a stored 1 counts as crashed; any other byte reads as 0.
    blk->crash_over = p[2048 + at] == 1 ? 1 : 0;
    ByteReader ll(p + 2560 + at, 512 - at);
    for (uint8_t &f : blk->link_lost) {
        uint8_t v = ll.u8();
        // A flag above 1 reads as 0; for example, 255 becomes 0. The mark is the byte after the
        // flags.
        f = v > 1 ? 0 : v;
    }
    blk->link_lost_mark = ll.u8();
    blk->master_ep = p[3072 + at];
    blk->work_sta = p[3584 + at];
}

// Leaves the identity and heartbeat sectors to the caller and relies on zeros elsewhere. The
// request gets an all-ones seq with b18 and b19 at 255, the response gets r4 = 100, and the
// link-lost mark is 1.
void encode_block_tail(uint8_t *p, uint32_t at, const vtd_blk_info *blk)
{
    store_le<uint64_t>(p + 1024 + at, ~0ull);
    p[1024 + at + 18] = 255;
    p[1024 + at + 19] = 255;
    store_le<int32_t>(p + 1536 + at + 4, 100);
    p[2048 + at] = blk->crash_over;
    memcpy(p + 2560 + at, blk->link_lost, 16);
    p[2560 + at + 16] = 1;
    p[3072 + at] = blk->master_ep;
    p[3584 + at] = blk->work_sta;
}

// The upper bound on n_group is not checked here. The signature is compared case-insensitively
// over its first 5 bytes.
int32_t check_header(const uint8_t *sig, uint16_t n_group)
{
    if (n_group == 0) {
        aq_fprintf_inner(stderr,
                         "Vote disk check n_group:[0] failed, please check and try again.\n");
        return kChecksum;
    }
    // The signature is required of every version: without it any file with a
    // disk header would pass and heartbeats would land in whatever it holds.
    if (sig == nullptr || strncasecmp(reinterpret_cast<const char *>(sig), "VTDSK", 5) != 0) {
        aq_fprintf_inner(stderr, "Vote disk check sig failed, please check and try again.\n");
        return kChecksum;
    }
    return 0;
}

// Reads the heartbeat at 0, 1000, 1500, 2000 and 2500 ms and returns 1 at the first change. A
// steady stamp returns 0 after about 3000 ms. A failed read also returns 0, and only that case
// sets *err_out. The parameters arrive as (e, g), but read takes (g, e).
int32_t check_self_started(StampFn read, uint16_t e, uint16_t g, int32_t *err_out)
{
    uint64_t h0 = 0, h = 0;
    int32_t rc = read(g, e, &h0);
    if (rc == 0) {
        wcr::sleep_ms(1000);
        rc = read(g, e, &h);
        if (rc == 0 && h != h0)
            return 1;
        for (int i = 0; rc == 0 && i < 3; i++) {
            wcr::sleep_ms(500);
            rc = read(g, e, &h);
            if (rc == 0 && h != h0)
                return 1;
        }
    }
    if (rc != 0) {
        if (err_out != nullptr)
            *err_out = rc;
        return 0;
    }
    wcr::sleep_ms(500);
    return 0;
}

// prev and cur are swapped so *prev holds the last reading before cur is refreshed. A change
// resets the count. With counting set and limit 30, counts 10, 20 and 30 warn with 20, 10 and 0
// left, and count 31 returns 0. A failed read is logged and the comparison still runs.
int32_t check_css_active(StampFn read, uint16_t g, uint16_t e, uint64_t *prev, uint64_t *cur,
                         uint32_t counting, uint16_t *count, uint16_t limit)
{
    uint64_t t = *prev;
    *prev = *cur;
    *cur = t;
    int32_t rc = read(g, e, cur);
    if (rc != 0)
        elog_report_ex(ELOG_WARNING, "unable to access VOTE DISK, code=%d", rc);
    if (*cur != *prev) {
        *count = 0;
        return 1;
    }
    if (counting == 0)
        return 1;
    (*count)++;
    if (*count > limit) {
        elog_report_ex(ELOG_ERROR, "check css is not active, err_cnt(%d) > timeout(%d), halt now!",
                       *count, limit);
        return 0;
    }
    if (*count % 10 == 0)
        elog_report_ex(ELOG_WARNING,
                       "Local CSS has not been detected for about %d seconds, new "
                       "timestamp:%llu, instance may halt after %d seconds",
                       *count, static_cast<unsigned long long>(*cur), limit - *count);
    return 1;
}

} // namespace wv::vtd
