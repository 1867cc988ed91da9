// Typed sectors of the version-3 voting area: header, group regions,
// endpoint blocks, failure versions, registration and the heartbeat checks.
// On a version-1 disk each entry point is the version-1 function of the same
// role. Every field read from the copies goes through the byte reader.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base/codec.h"
#include "vtdsk3_dll/vtd3_engine.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_pipe.h"
#include "wv/vtdsk3.h"
#include "wv/wvtime.h"

using wv::ByteReader;
using wv::store_le;
using wv::wcr::sleep_ms;

namespace
{

constexpr int32_t kBadGroupNo = -14008;
constexpr int32_t kCheck = -14009;
constexpr int32_t kChecksum = -13217;
constexpr uint32_t kInconsistent = 100;

// Offsets of the endpoint block's sectors.
constexpr uint32_t kInfo = 0, kBeat = 512, kReq = 1024, kRes = 1536, kCrash = 2048,
                   kLinkLost = 2560, kMaster = 3072, kWork = 3584;

bool v1()
{
    return vtd3_sys_get_version() <= 0x3000;
}

uint64_t region(uint16_t g)
{
    return VTD3_HDR_SIZE + static_cast<uint64_t>(g) * VTD3_GROUP_SIZE;
}
uint64_t block(uint16_t g, uint16_t e)
{
    return region(g) + VTD3_HDR_SIZE + static_cast<uint64_t>(e) * VTD3_BLK_SIZE;
}

struct Sector {
    alignas(512) uint8_t b[512];
    Sector() { memset(b, 0, sizeof b); }
    ByteReader at(uint32_t off) const { return ByteReader(b + off, sizeof b - off); }
};

struct Block {
    alignas(512) uint8_t b[VTD3_BLK_SIZE];
    Block() { memset(b, 0, sizeof b); }
};

// Reads with the time-out; a read the copies do not agree on after it (no
// halt) is taken as the newest copies' data.
int32_t read_timed(uint64_t off, void *buf, uint32_t len)
{
    int32_t r = vtd3_read_buf(off, buf, len);
    return r == static_cast<int32_t>(kInconsistent) ? 0 : r;
}
// One attempt: 0, 100 (inconsistent, newest data) or the error.
int32_t read_single(uint64_t off, void *buf, uint32_t len, int32_t unchecked = 0,
                    uint64_t *versions = nullptr)
{
    return vtd3_read_buf_low(off, buf, len, unchecked, 0, versions);
}
int32_t write_sectors(uint64_t off, void *buf, uint32_t len, int32_t init,
                      uint64_t *version = nullptr)
{
    return vtd3_write_buf(off, buf, len, init, version);
}

int32_t check_group(uint16_t g)
{
    uint16_t n = 0;
    int32_t rc = vtd3_n_group_get(&n);
    if (rc != 0)
        return rc;
    return g < n ? 0 : kBadGroupNo;
}

int32_t check_ep(uint16_t g, uint16_t e)
{
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    return e < VTD_MAX_EPS ? 0 : kCheck;
}

void copy_text(char *out, const uint8_t *p, size_t room)
{
    size_t n = strnlen(reinterpret_cast<const char *>(p), room);
    memcpy(out, p, n);
    out[n] = '\0';
}

void decode_block(const uint8_t *p, vtd_blk_info *blk)
{
    memset(blk, 0, sizeof *blk);
    ByteReader info(p + kInfo + 8, 512 - 8);
    blk->ep_seqno = info.u8();
    blk->ep_seqno2 = info.u8();
    if (const uint8_t *name = info.bytes(128))
        copy_text(blk->name, name, 128);
    blk->guid = info.u64le();
    if (const uint8_t *stamp = info.bytes(13))
        memcpy(blk->create_time, stamp, 13);
    ByteReader tag(p + kInfo + 154, 8);
    blk->tag = tag.i16le();
    tag.skip(2);
    blk->pid = tag.u32le();
    ByteReader beat(p + kBeat, 512);
    blk->timestamp = beat.u64le();
    blk->ep_status = beat.u32le();
    blk->vtd_status = beat.u32le();
    if (const uint8_t *path = beat.bytes(256))
        copy_text(blk->path, path, 256);
    blk->crash_over = p[kCrash + 8] == 1 ? 1 : 0;
    for (int i = 0; i < 16; i++) {
        uint8_t v = p[kLinkLost + 8 + i];
        blk->link_lost[i] = v > 1 ? 0 : v;
    }
    blk->link_lost_mark = p[kLinkLost + 24];
    blk->master_ep = p[kMaster + 8];
    blk->work_sta = p[kWork + 8];
}

void encode_block(uint8_t *p, const vtd_blk_info *blk)
{
    memset(p, 0, VTD3_BLK_SIZE);
    uint8_t *s = p + kInfo;
    s[8] = blk->ep_seqno;
    s[9] = blk->ep_seqno2;
    memcpy(s + 10, blk->name, strnlen(blk->name, 128));
    store_le<uint64_t>(s + 138, blk->guid);
    // The creation stamp is the local time as 13 bytes; the tag and the
    // process id are then stored over its bytes 8..9 and 12.
    wvtime now = wvtime_now(0);
    memcpy(s + 146, &now, 13);
    store_le<int16_t>(s + 154, blk->tag);
    store_le<uint32_t>(s + 158, blk->pid);
    s = p + kBeat;
    store_le<uint32_t>(s + 8, blk->ep_status);
    store_le<uint32_t>(s + 12, blk->vtd_status);
    memcpy(s + 16, blk->path, strnlen(blk->path, 256));
    store_le<uint32_t>(s + 504, VTD3_KIND_HEARTBEAT);
    s = p + kReq;
    store_le<uint64_t>(s + 8, ~0ull);
    s[26] = 255;
    s[27] = 255;
    store_le<uint32_t>(s + 504, VTD3_KIND_REQUEST);
    store_le<int32_t>(p + kRes + 12, 100);
    p[kCrash + 8] = blk->crash_over;
    memcpy(p + kLinkLost + 8, blk->link_lost, 16);
    p[kLinkLost + 24] = 1;
    p[kMaster + 8] = blk->master_ep;
    p[kWork + 8] = blk->work_sta;
}

int32_t byte_read(uint16_t g, uint16_t e, uint32_t at, uint8_t *out)
{
    int32_t rc = check_ep(g, e);
    Sector s;
    if (rc == 0)
        rc = read_timed(block(g, e) + at, s.b, sizeof s.b);
    if (rc == 0 && out != nullptr)
        *out = s.b[8];
    return rc;
}

int32_t byte_flush(uint16_t g, uint16_t e, uint32_t at, uint8_t value)
{
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    Sector s;
    s.b[8] = value;
    return write_sectors(block(g, e) + at, s.b, sizeof s.b, 0);
}

uint32_t fail_ver_get(uint64_t off, uint16_t i)
{
    if (i >= VTD_MAX_GROUPS)
        return 0xFFFFFFFFu;
    Sector s;
    if (read_single(off, s.b, sizeof s.b) < 0)
        return 0xFFFFFFFFu;
    return s.at(8 + 4u * i).u32le();
}

int32_t fail_ver_set(uint64_t off, uint16_t i, uint32_t v)
{
    if (i >= VTD_MAX_GROUPS)
        return kBadGroupNo;
    Sector s;
    int32_t rc = read_single(off, s.b, sizeof s.b);
    // Writing back what a failed read left would zero every other group's
    // value on the copies.
    if (rc < 0)
        return rc;
    store_le<uint32_t>(s.b + 8 + 4u * i, v);
    return write_sectors(off, s.b, sizeof s.b, 0);
}

[[noreturn]] void halt_with(const char *text, int32_t code)
{
    aq_fprintf_inner(stderr, "%s\n", text);
    wv_sys_halt(text, code);
}

int32_t eps_flush_low(uint16_t g, uint8_t b8, uint8_t b9, const uint8_t *payload16, uint8_t b10,
                      uint64_t u11, int32_t init)
{
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    Sector s;
    s.b[8] = b8;
    s.b[9] = b9;
    s.b[10] = b10;
    store_le<uint64_t>(s.b + 11, u11);
    if (payload16 != nullptr)
        memcpy(s.b + 19, payload16, 16);
    return write_sectors(region(g), s.b, sizeof s.b, init);
}

int32_t stas_flush_low(uint16_t g, uint8_t s0, uint8_t s1, int32_t init)
{
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    Sector s;
    s.b[8] = s0;
    s.b[9] = s1;
    return write_sectors(region(g) + 512, s.b, sizeof s.b, init);
}

int32_t binfo_flush(uint16_t g, int16_t type, uint16_t count)
{
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    Sector s;
    store_le<int16_t>(s.b + 8, type);
    store_le<uint16_t>(s.b + 10, count);
    return write_sectors(region(g) + 1024, s.b, sizeof s.b, 1);
}

// The group record from the group header and count endpoint blocks.
void decode_group(uint16_t g, const uint8_t *p, uint8_t count, vtd_group_info *group)
{
    group->group_seq = g;
    group->eps_b0 = p[8];
    group->eps_b1 = p[9];
    group->eps_b2 = p[10];
    ByteReader r(p + 11, 24);
    group->eps_u3 = r.u64le();
    group->eps_u11 = r.u64le();
    group->eps_u19 = r.u64le();
    group->status0 = p[512 + 8];
    group->status1 = p[512 + 9];
    for (uint8_t e = 0; e < count; e++)
        decode_block(p + VTD3_HDR_SIZE + static_cast<size_t>(e) * VTD3_BLK_SIZE, &group->blks[e]);
}

// One read of the group header and its endpoint blocks; 100 as the engine
// answered it (the buffer then holds the newest copies' data).
int32_t group_read(uint16_t g, uint8_t count, wv::wcr::AlignedBuf &buf)
{
    if (count < 1 || count > VTD_MAX_EPS)
        return kCheck;
    uint32_t len = (static_cast<uint32_t>(count) + 1) * VTD3_BLK_SIZE;
    if (!buf.reset(len, 512))
        return -503;
    return read_single(region(g), buf.data(), len);
}

} // namespace

// ---- Header and counts ------------------------------------------------------------------

int32_t vtd3_n_group_get(uint16_t *out)
{
    if (v1())
        return vtd_n_group_get(out);
    if (out == nullptr)
        return 0;
    vtd3_sys *sys = vtd3_sys_get();
    if (sys->n_group_cache > 0) {
        *out = static_cast<uint16_t>(sys->n_group_cache);
        return 0;
    }
    Block h;
    int32_t rc = read_timed(0, h.b, sizeof h.b);
    if (rc != 0)
        return rc;
    uint16_t n = ByteReader(h.b + 25, 2).u16le();
    // Group 3 would overlay the failure-version sectors: a larger count is
    // refused and not cached, so a corrected header is read again.
    if (n < 1 || n > VTD3_MAX_GROUPS)
        return kBadGroupNo;
    sys->n_group_cache = static_cast<int16_t>(n);
    *out = n;
    return 0;
}

int32_t vtd3_n_group_set(uint16_t n)
{
    if (v1())
        return vtd_n_group_set(n);
    if (n < 1 || n > VTD3_MAX_GROUPS)
        return kBadGroupNo;
    Block h;
    store_le<uint16_t>(h.b + 25, n);
    int32_t rc = write_sectors(0, h.b, sizeof h.b, 1);
    if (rc == 0)
        vtd3_sys_get()->n_group_cache = static_cast<int16_t>(n);
    return rc;
}

int32_t vtd3_hdr_set_checksum()
{
    if (v1())
        return vtd_hdr_set_checksum();
    uint16_t n = 0;
    int32_t rc = vtd3_n_group_get(&n);
    if (rc != 0)
        return rc;
    Block h;
    memcpy(h.b + 8, "VTDSK", 5);
    store_le<uint32_t>(h.b + 13, VTD3_HDR_VERSION);
    store_le<uint16_t>(h.b + 25, n);
    return write_sectors(0, h.b, sizeof h.b, 1);
}

int32_t vtd3_hdr_check_checksum()
{
    if (v1())
        return vtd_hdr_check_checksum();
    Block h;
    int32_t rc = read_timed(0, h.b, sizeof h.b);
    if (rc != 0)
        return rc;
    ByteReader r(h.b + 8, 19);
    const uint8_t *sig = r.bytes(5);
    r.skip(12);
    uint16_t n = r.u16le();
    if (n == 0) {
        aq_fprintf_inner(stderr,
                         "Vote disk check n_group:[0] failed, please check and try again.\n");
        return kChecksum;
    }
    // The signature is required whatever the version, as on version-1
    // disks: without it any area of zeros and stamps would pass.
    if (sig == nullptr || strncasecmp(reinterpret_cast<const char *>(sig), "VTDSK", 5) != 0) {
        aq_fprintf_inner(stderr, "Vote disk check sig failed, please check and try again.\n");
        return kChecksum;
    }
    return 0;
}

int32_t vtd3_other_info_init()
{
    Block z;
    return write_sectors(VTD3_FAIL_VER_OFF, z.b, 1024, 1);
}

uint32_t vtd3_grp_fail_ver_get(uint16_t i)
{
    return fail_ver_get(VTD3_FAIL_VER_OFF, i);
}

uint32_t vtd3_grp_pre_fail_ver_get(uint16_t i)
{
    return fail_ver_get(VTD3_PRE_FAIL_VER_OFF, i);
}

int32_t vtd3_grp_fail_ver_set(uint16_t i, uint32_t v)
{
    return fail_ver_set(VTD3_FAIL_VER_OFF, i, v);
}

int32_t vtd3_grp_pre_fail_ver_set(uint16_t i, uint32_t v)
{
    return fail_ver_set(VTD3_PRE_FAIL_VER_OFF, i, v);
}

// ---- Groups ---------------------------------------------------------------------------------

int32_t vtd3_group_binfo_read(uint16_t g, vtd_group_info *group, uint8_t *count_out, int32_t check)
{
    if (v1())
        return vtd_group_binfo_read(g, group, count_out);
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    for (int attempt = 1;; attempt++) {
        Sector s;
        rc = read_timed(region(g) + 1024, s.b, sizeof s.b);
        if (rc != 0) {
            if (check == 0)
                return rc;
            halt_with("vtd_group_init read buf failed, please check and retry", -4601);
        }
        bool good = true;
        if (group != nullptr) {
            group->group_type = s.at(8).i16le();
            if (group->group_type < 2 || group->group_type > 4) {
                elog_report_binary(s.b, sizeof s.b, nullptr);
                elog_report_ex(ELOG_FATAL, "Group %d check group_type failed", g);
                good = false;
            }
        }
        if (count_out != nullptr) {
            *count_out = s.b[10];
            if (*count_out < 1 || *count_out > VTD_MAX_EPS) {
                elog_report_ex(ELOG_FATAL, "Group %d check seqno failed", g);
                good = false;
            }
        }
        if (good)
            return 0;
        if (check == 0)
            return kCheck;
        if (attempt == 6)
            halt_with("vtd_group_init check group info failed, please check and retry", kCheck);
        sleep_ms(200);
    }
}

int32_t vtd3_group_binfo_flush(uint16_t g, int16_t type, uint16_t count)
{
    if (v1())
        return vtd_group_binfo_flush(g, type, count);
    return binfo_flush(g, type, count);
}

int32_t vtd3_group_eps_read(uint16_t g, uint8_t *b8, uint8_t *b9, uint8_t *payload16, uint8_t *b10,
                            uint64_t *u11)
{
    if (v1())
        return vtd_group_eps_read(g, b8, b9, payload16, b10, u11);
    int32_t rc = check_group(g);
    Sector s;
    if (rc == 0)
        rc = read_timed(region(g), s.b, sizeof s.b);
    if (rc != 0)
        return rc;
    if (b8 != nullptr)
        *b8 = s.b[8];
    if (b9 != nullptr)
        *b9 = s.b[9];
    if (b10 != nullptr)
        *b10 = s.b[10];
    if (u11 != nullptr)
        *u11 = s.at(11).u64le();
    if (payload16 != nullptr)
        memcpy(payload16, s.b + 19, 16);
    return 0;
}

int32_t vtd3_group_eps_flush(uint16_t g, uint8_t b8, uint8_t b9, const uint8_t *payload16,
                             uint8_t b10, uint64_t u11)
{
    if (v1())
        return vtd_group_eps_flush(g, b8, b9, payload16, b10, u11);
    return eps_flush_low(g, b8, b9, payload16, b10, u11, 0);
}

int32_t vtd3_group_eps_flush_low(uint16_t g, uint8_t b8, uint8_t b9, const uint8_t *payload16,
                                 uint8_t b10, uint64_t u11, int32_t init)
{
    if (v1())
        return vtd_group_eps_flush(g, b8, b9, payload16, b10, u11);
    return eps_flush_low(g, b8, b9, payload16, b10, u11, init);
}

int32_t vtd3_group_stas_read(uint16_t g, uint8_t *s0, uint8_t *s1)
{
    if (v1())
        return vtd_group_stas_read(g, s0, s1);
    int32_t rc = check_group(g);
    Sector s;
    if (rc == 0)
        rc = read_timed(region(g) + 512, s.b, sizeof s.b);
    if (rc != 0)
        return rc;
    if (s0 != nullptr)
        *s0 = s.b[8];
    if (s1 != nullptr)
        *s1 = s.b[9];
    return 0;
}

int32_t vtd3_group_stas_flush(uint16_t g, uint8_t s0, uint8_t s1)
{
    if (v1())
        return vtd_group_stas_flush(g, s0, s1);
    return stas_flush_low(g, s0, s1, 0);
}

int32_t vtd3_group_stas_flush_low(uint16_t g, uint8_t s0, uint8_t s1, int32_t init)
{
    if (v1())
        return vtd_group_stas_flush(g, s0, s1);
    return stas_flush_low(g, s0, s1, init);
}

int32_t vtd3_group_hdr_flush(const vtd_group_info *group)
{
    if (v1())
        return vtd_group_hdr_flush(group);
    uint16_t g = group->group_seq;
    int32_t rc = binfo_flush(g, group->group_type, group->n_ep);
    if (rc != 0)
        return rc;
    uint8_t payload[16];
    store_le<uint64_t>(payload, group->eps_u11);
    store_le<uint64_t>(payload + 8, group->eps_u19);
    rc = eps_flush_low(g, group->eps_b0, group->eps_b1, payload, group->eps_b2, group->eps_u3, 1);
    if (rc == 0)
        rc = stas_flush_low(g, group->status0, group->status1, 1);
    if (rc != 0)
        return rc;
    Block z;
    return write_sectors(region(g) + 1536, z.b, 5 * 512, 1);
}

int32_t vtd3_group_info_get(uint16_t g, vtd_group_info *group)
{
    if (v1())
        return vtd_group_info_get(g, group);
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    wv::wcr::AlignedBuf buf;
    rc = group_read(g, group->n_ep, buf);
    if (rc < 0)
        return rc;
    decode_group(g, buf.data(), group->n_ep, group);
    return 0;
}

int32_t vtd3_group_info_get_ex(uint16_t g, vtd_group_info *group, int32_t *reread)
{
    if (v1())
        return vtd_group_info_get(g, group);
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    if (reread != nullptr && *reread == 1) {
        uint8_t count = 0;
        rc = vtd3_group_binfo_read(g, group, &count, 1);
        elog_report_ex(ELOG_INFO, "vtd3_group_info_get_ex grp_seq:%d n_ep:%d code:%d", g, count,
                       rc);
        if (rc != 0)
            return rc;
        group->n_ep = count;
        *reread = 0;
    }
    wv::wcr::AlignedBuf buf;
    rc = group_read(g, group->n_ep, buf);
    if (rc != 0)
        return rc;
    decode_group(g, buf.data(), group->n_ep, group);
    return 0;
}

int32_t vtd3_group_init(uint16_t g, vtd_group_info *group, int32_t check)
{
    if (v1())
        return vtd_group_init(g, group, check);
    memset(group, 0, sizeof *group);
    uint16_t n = 0;
    if (vtd3_n_group_get(&n) != 0 || g >= n)
        halt_with("vtd3_group_init check group seq failed, please check and retry", kCheck);
    group->group_seq = g;
    uint8_t count = 0;
    if (vtd3_group_binfo_read(g, group, &count, 0) != 0 && check == 1)
        halt_with("vtd3_group_init check group info failed, please check and retry", kCheck);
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
    return 0;
}

// ---- Endpoints ------------------------------------------------------------------------------

int32_t vtd3_blk_info_get(uint16_t g, uint16_t e, vtd_blk_info *blk)
{
    if (v1())
        return vtd_blk_info_get(g, e, blk);
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    Block b;
    rc = read_timed(block(g, e), b.b, sizeof b.b);
    if (rc != 0)
        return rc;
    decode_block(b.b, blk);
    return 0;
}

int32_t vtd3_blk_info_flush_low(uint16_t g, uint16_t e, const vtd_blk_info *blk, int32_t init)
{
    if (v1())
        return vtd_blk_info_flush(g, e, blk);
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    Block b;
    encode_block(b.b, blk);
    return write_sectors(block(g, e), b.b, sizeof b.b, init);
}

int32_t vtd3_blk_info_flush(uint16_t g, uint16_t e, const vtd_blk_info *blk)
{
    return vtd3_blk_info_flush_low(g, e, blk, 1);
}

int32_t vtd3_blk_info_init(uint16_t g, uint16_t e, uint64_t *guid_out, uint32_t ep_status,
                           int16_t type, int16_t tag, const char *name)
{
    if (v1())
        return vtd_blk_info_init(g, e, guid_out, ep_status, type, tag);
    *guid_out = ~0ull;
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    char want[129] = {};
    if (name != nullptr)
        memcpy(want, name, strnlen(name, 128));
    Sector s;
    rc = read_single(block(g, e) + kInfo, s.b, sizeof s.b);
    if (rc < 0)
        return rc;
    vtd_blk_info blk{};
    if (rc == static_cast<int32_t>(kInconsistent)) {
        // Nothing the copies agree on: a block never registered.
        blk.ep_seqno = static_cast<uint8_t>(e);
        blk.ep_seqno2 = static_cast<uint8_t>(e);
        memcpy(blk.name, want, sizeof want);
    } else {
        ByteReader r = s.at(8);
        blk.ep_seqno = r.u8();
        blk.ep_seqno2 = r.u8();
        if (const uint8_t *p = r.bytes(128))
            copy_text(blk.name, p, 128);
        blk.guid = r.u64le();
        if (blk.ep_seqno != e || blk.ep_seqno2 != e || strncmp(blk.name, want, 128) != 0)
            return kCheck;
    }
    rc = read_single(block(g, e) + kBeat, s.b, sizeof s.b);
    if (rc < 0)
        return rc;
    blk.vtd_status =
        rc == static_cast<int32_t>(kInconsistent) ? VTD_STATUS_SYSHALT : s.at(12).u32le();
    rc = read_single(block(g, e) + kWork, s.b, sizeof s.b);
    if (rc < 0)
        return rc;
    uint8_t work = rc == static_cast<int32_t>(kInconsistent) ? 1 : s.b[8];
    vtd3_guid_ts_gen(blk.guid, guid_out);
    blk.guid = *guid_out;
    blk.timestamp = *guid_out;
    blk.pid = static_cast<uint32_t>(os_prcs_get_cur_id());
    // A process that halted may still be writing: give it time to go.
    if (blk.vtd_status == VTD_STATUS_SYSHALT || (type == 2 && work == 1))
        sleep_ms(2000);
    blk.tag = tag;
    blk.ep_status = ep_status;
    blk.master_ep = 255;
    blk.work_sta = 0;
    memset(blk.link_lost, 0, sizeof blk.link_lost);
    blk.crash_over = type == 4 ? 0 : 1;
    return vtd3_blk_info_flush_low(g, e, &blk, 0);
}

int32_t vtd3_blk_timestamp_read(uint16_t g, uint16_t e, uint64_t *out, int32_t unchecked)
{
    if (v1())
        return vtd_blk_timestamp_read(g, e, out);
    int32_t rc = check_ep(g, e);
    Sector s;
    if (rc == 0)
        rc = read_single(block(g, e) + kBeat, s.b, sizeof s.b, unchecked);
    if (rc < 0)
        return rc;
    if (out != nullptr)
        *out = s.at(0).u64le();
    return 0;
}

int32_t vtd3_blk_timestamp_flush(uint16_t g, uint16_t e, uint64_t value, uint32_t ep_status,
                                 uint32_t vtd_status, const char *path256, uint64_t *version_out)
{
    if (v1()) {
        int32_t rc = vtd_blk_timestamp_flush(g, e, value, ep_status, vtd_status);
        if (rc == 0 && version_out != nullptr)
            *version_out = value;
        return rc;
    }
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    Sector s;
    store_le<uint32_t>(s.b + 8, ep_status);
    store_le<uint32_t>(s.b + 12, vtd_status);
    if (path256 != nullptr)
        memcpy(s.b + 16, path256, strnlen(path256, 256));
    store_le<uint32_t>(s.b + 504, VTD3_KIND_HEARTBEAT);
    uint64_t v = 0;
    rc = write_sectors(block(g, e) + kBeat, s.b, sizeof s.b, 0, &v);
    if (rc == 0 && version_out != nullptr)
        *version_out = v;
    return rc;
}

int32_t vtd3_blk_timestamp_check(uint16_t g, uint16_t e, uint64_t version, uint32_t ep_status,
                                 uint32_t vtd_status)
{
    if (v1())
        return 1;
    if (check_ep(g, e) != 0)
        return 0;
    for (int attempt = 1;; attempt++) {
        Sector s;
        uint64_t vers[VTD3_MAX_COPIES] = {};
        int32_t rc = read_single(block(g, e) + kBeat, s.b, sizeof s.b, 0, vers);
        uint64_t got = s.at(0).u64le();
        uint32_t got_ep = s.at(8).u32le();
        uint32_t got_vtd = s.at(12).u32le();
        // A read the copies do not agree on cannot tell whose heartbeat it
        // is: it counts as a failed try, never as "still mine".
        if (rc == 0 && got == version && got_ep == ep_status && got_vtd == vtd_status)
            return 1;
        elog_report_ex(
            ELOG_WARNING,
            "vtd3_blk_timestamp_check ts(%llu, %llu)/sys_status(%d, %d)/vtd_status(%d, "
            "%d) check failed, ver_arr[%llu, %llu, %llu, %llu, %llu], retry again",
            static_cast<unsigned long long>(version), static_cast<unsigned long long>(got),
            static_cast<int>(ep_status), static_cast<int>(got_ep), static_cast<int>(vtd_status),
            static_cast<int>(got_vtd), static_cast<unsigned long long>(vers[0]),
            static_cast<unsigned long long>(vers[1]), static_cast<unsigned long long>(vers[2]),
            static_cast<unsigned long long>(vers[3]), static_cast<unsigned long long>(vers[4]));
        if (attempt == 3)
            return 0;
        sleep_ms(200);
    }
}

int32_t vtd3_blk_req_cmd_read(uint16_t g, uint16_t e, uint64_t *seq, int16_t *code, uint64_t *arg,
                              uint8_t *b26, uint8_t *b27, uint8_t *payload16, char *text257)
{
    if (v1()) {
        if (text257 != nullptr)
            text257[0] = '\0';
        return vtd_blk_req_cmd_read(g, e, seq, code, arg, b26, b27, payload16);
    }
    int32_t rc = check_ep(g, e);
    Sector s;
    if (rc == 0)
        rc = read_single(block(g, e) + kReq, s.b, sizeof s.b);
    if (rc < 0)
        return rc;
    ByteReader r = s.at(8);
    uint64_t v_seq = r.u64le();
    int16_t v_code = r.i16le();
    uint64_t v_arg = r.u64le();
    if (seq != nullptr)
        *seq = v_seq;
    if (code != nullptr)
        *code = v_code;
    if (arg != nullptr)
        *arg = v_arg;
    if (b26 != nullptr)
        *b26 = s.b[26];
    if (b27 != nullptr)
        *b27 = s.b[27];
    if (payload16 != nullptr)
        memcpy(payload16, s.b + 28, 16);
    if (text257 != nullptr)
        copy_text(text257, s.b + 44, 256);
    return rc;
}

int32_t vtd3_blk_req_cmd_flush(uint16_t g, uint64_t seq, uint16_t e, int16_t code, uint64_t arg,
                               uint8_t b26, uint8_t b27, const uint8_t *payload16,
                               const char *text256)
{
    if (v1())
        return vtd_blk_req_cmd_flush(g, seq, e, code, arg, b26, b27, payload16);
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    Sector s;
    store_le<uint64_t>(s.b + 8, seq);
    store_le<int16_t>(s.b + 16, code);
    store_le<uint64_t>(s.b + 18, arg);
    s.b[26] = b26;
    s.b[27] = b27;
    if (payload16 != nullptr)
        memcpy(s.b + 28, payload16, 16);
    if (text256 != nullptr)
        memcpy(s.b + 44, text256, strnlen(text256, 256));
    store_le<uint32_t>(s.b + 504, VTD3_KIND_REQUEST);
    return write_sectors(block(g, e) + kReq, s.b, sizeof s.b, 0);
}

int32_t vtd3_blk_res_cmd_read(uint16_t g, uint16_t e, int16_t *r8, int16_t *r10, int32_t *r12,
                              uint64_t *r16)
{
    if (v1())
        return vtd_blk_res_cmd_read(g, e, r8, r10, r12, r16);
    int32_t rc = check_ep(g, e);
    Sector s;
    if (rc == 0)
        rc = read_timed(block(g, e) + kRes, s.b, sizeof s.b);
    if (rc != 0)
        return rc;
    ByteReader r = s.at(8);
    int16_t a = r.i16le(), b = r.i16le();
    int32_t c = r.i32le();
    uint64_t d = r.u64le();
    if (r8 != nullptr)
        *r8 = a;
    if (r10 != nullptr)
        *r10 = b;
    if (r12 != nullptr)
        *r12 = c;
    if (r16 != nullptr)
        *r16 = d;
    return 0;
}

int32_t vtd3_blk_res_cmd_flush(uint16_t g, uint16_t e, int16_t r8, int16_t r10, int32_t r12,
                               uint64_t r16)
{
    if (v1())
        return vtd_blk_res_cmd_flush(g, e, r8, r10, r12, r16);
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    Sector s;
    store_le<int16_t>(s.b + 8, r8);
    store_le<int16_t>(s.b + 10, r10);
    store_le<int32_t>(s.b + 12, r12);
    store_le<uint64_t>(s.b + 16, r16);
    return write_sectors(block(g, e) + kRes, s.b, sizeof s.b, 0);
}

int32_t vtd3_blk_crash_over_read(uint16_t g, uint16_t e, uint8_t *out)
{
    if (v1())
        return vtd_blk_crash_over_read(g, e, out);
    uint8_t v = 0;
    int32_t rc = byte_read(g, e, kCrash, &v);
    if (rc == 0 && out != nullptr)
        *out = v == 1 ? 1 : 0;
    return rc;
}

int32_t vtd3_blk_crash_over_flush(uint16_t g, uint16_t e, uint8_t value)
{
    if (v1())
        return vtd_blk_crash_over_flush(g, e, value);
    return byte_flush(g, e, kCrash, value);
}

int32_t vtd3_blk_master_ep_read(uint16_t g, uint16_t e, uint8_t *out)
{
    if (v1())
        return vtd_blk_master_ep_read(g, e, out);
    return byte_read(g, e, kMaster, out);
}

int32_t vtd3_blk_master_ep_flush(uint16_t g, uint16_t e, uint8_t value)
{
    if (v1())
        return vtd_blk_master_ep_flush(g, e, value);
    return byte_flush(g, e, kMaster, value);
}

int32_t vtd3_blk_work_sta_flush(uint16_t g, uint16_t e, uint8_t ignored, uint8_t value)
{
    if (v1())
        return vtd_blk_work_sta_flush(g, e, ignored, value);
    return byte_flush(g, e, kWork, value);
}

int32_t vtd3_blk_mal_link_lost_flush(uint16_t g, uint16_t e, uint8_t index, uint8_t mark)
{
    if (v1())
        return vtd_blk_mal_link_lost_flush(g, e, index, mark);
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    if (index >= VTD_MAX_EPS && index != 255)
        return kCheck;
    vtd3_sys *sys = vtd3_sys_get();
    uint64_t off = block(g, e) + kLinkLost;
    os_mutex2_enter(&sys->link_lost_lock);
    Sector s;
    if (index != 255) {
        rc = read_timed(off, s.b, sizeof s.b);
        if (rc == 0) {
            if (s.b[8] == 255)
                memset(s.b + 8, 0, 16);
            s.b[8 + index] = 1;
        }
    }
    if (rc == 0) {
        s.b[24] = mark;
        store_le<uint32_t>(s.b + 504, 0);
        rc = write_sectors(off, s.b, sizeof s.b, 0);
    }
    os_mutex2_exit(&sys->link_lost_lock);
    return rc;
}

// ---- Liveness and identity -----------------------------------------------------------------

void vtd3_guid_ts_gen(uint64_t old, uint64_t *out)
{
    vtd_guid_ts_gen(old, out);
}

int32_t vtd3_check_self_started(uint16_t e, uint16_t g, int32_t *err_out)
{
    if (v1())
        return vtd_check_self_started(e, g, err_out);
    uint64_t h0 = 0, h = 0;
    int32_t rc = vtd3_blk_timestamp_read(g, e, &h0, 1);
    if (rc == 0) {
        sleep_ms(1000);
        rc = vtd3_blk_timestamp_read(g, e, &h, 1);
        if (rc == 0 && h != h0)
            return 1;
        for (int i = 0; rc == 0 && i < 3; i++) {
            sleep_ms(500);
            rc = vtd3_blk_timestamp_read(g, e, &h, 1);
            if (rc == 0 && h != h0)
                return 1;
        }
    }
    if (rc != 0) {
        if (err_out != nullptr)
            *err_out = rc;
        return 0;
    }
    sleep_ms(500);
    return 0;
}

int32_t vtd3_check_css_active(uint16_t g, uint16_t e, uint64_t *prev, uint64_t *cur,
                              uint32_t counting, uint16_t *count, uint16_t limit)
{
    if (v1())
        return vtd_check_css_active(g, e, prev, cur, counting, count, limit);
    uint64_t t = *prev;
    *prev = *cur;
    *cur = t;
    int32_t rc = vtd3_blk_timestamp_read(g, e, cur, 1);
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
