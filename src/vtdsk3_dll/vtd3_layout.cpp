// Typed sectors of the version-3 voting area: header, group regions,
// endpoint blocks, failure versions, registration and the heartbeat checks.
// On a version-1 disk each entry point is the version-1 function of the same
// role. Every field read from the copies goes through the byte reader.
#include <stdio.h>
#include <string.h>

#include "base/codec.h"
#include "vtdsk3_dll/vtd3_engine.h"
#include "vtdsk_dll/vtd_fields.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_pipe.h"
#include "wv/vtdsk3.h"
#include "wv/wvtime.h"

using wv::ByteReader;
using wv::store_le;
using wv::vtd::Sector;
using namespace wv::vtd;
using wv::wcr::sleep_ms;

namespace
{

// Returned when a group count falls outside 1..VTD3_MAX_GROUPS or a failure-version index is at or
// past VTD_MAX_GROUPS.
constexpr int32_t kBadGroupNo = -14008;
// Returned when a sector is read but its content fails a check, such as group type, endpoint count
// or endpoint identity, or when an index is out of range.
constexpr int32_t kCheck = -14009;
// The engine's answer when the copies disagree. read_timed turns it into success. read_single
// passes it on so that each caller decides what disagreement means.
constexpr uint32_t kInconsistent = 100;
// Fields start behind the 8-byte version every copy's sector carries.
constexpr uint32_t kAt = 8;

// Offsets of the endpoint block's sectors.
constexpr uint32_t kInfo = 0, kBeat = 512, kReq = 1024, kRes = 1536, kCrash = 2048,
                   kLinkLost = 2560, kMaster = 3072, kWork = 3584;

// Every public entry point below tests this first and hands off to the version-1 function. The
// version is fetched on each call; nothing is cached here.
bool v1()
{
    return vtd3_sys_get_version() <= 0x3000;
}

// Group regions follow the disk header, so group 2 starts at VTD3_HDR_SIZE + 2 * VTD3_GROUP_SIZE.
// The 64-bit cast keeps the product from wrapping in 32 bits.
uint64_t region(uint16_t g)
{
    return VTD3_HDR_SIZE + static_cast<uint64_t>(g) * VTD3_GROUP_SIZE;
}
// Inside a region the group header comes first and endpoint e follows at e * VTD3_BLK_SIZE, so
// block(1, 0) is VTD3_HDR_SIZE + VTD3_GROUP_SIZE + VTD3_HDR_SIZE.
uint64_t block(uint16_t g, uint16_t e)
{
    return region(g) + VTD3_HDR_SIZE + static_cast<uint64_t>(e) * VTD3_BLK_SIZE;
}

// A zeroed, 512-aligned buffer of one endpoint block, matching the alignment the engine's buffers
// carry. Because it starts zeroed, every field a writer leaves unset reaches the copies as zeros.
struct Block {
    alignas(512) uint8_t b[VTD3_BLK_SIZE];
    Block() { memset(b, 0, sizeof b); }
};

// Reads with the time-out; a read the copies do not agree on after it (no
// halt) is taken as the newest copies' data.
int32_t read_timed(uint64_t off, void *buf, uint32_t len)
{
    // The engine's inconsistent answer becomes 0. Callers of read_timed therefore cannot tell
    // agreed data from the newest copies' data.
    int32_t r = vtd3_read_buf(off, buf, len);
    return r == static_cast<int32_t>(kInconsistent) ? 0 : r;
}
// One attempt: 0, 100 (inconsistent, newest data) or the error.
int32_t read_single(uint64_t off, void *buf, uint32_t len, int32_t unchecked = 0,
                    uint64_t *versions = nullptr)
{
    // Unlike read_timed, 100 is passed back unchanged. The versions array, when given, receives
    // each copy's version.
    return vtd3_read_buf_low(off, buf, len, unchecked, 0, versions);
}
int32_t write_sectors(uint64_t off, void *buf, uint32_t len, int32_t init,
                      uint64_t *version = nullptr)
{
    // version, when given, receives the version the engine assigned to the write.
    return vtd3_write_buf(off, buf, len, init, version);
}

// io_read and io_write adapt whole-sector transfers to the signatures the shared wv::vtd helpers
// expect.
int32_t io_read(uint64_t off, Sector &s)
{
    return read_timed(off, s.b, sizeof s.b);
}
int32_t io_write(uint64_t off, Sector &s, int32_t init)
{
    return write_sectors(off, s.b, sizeof s.b, init);
}
// Bundles the field offset, group counter, addressing and sector I/O. With it the shared helpers
// (write_eps, read_stas, byte_flush and others) operate on the version-3 layout.
const wv::vtd::Io kIo{kAt, vtd3_n_group_get, region, block, io_read, io_write};

// Both checks use the version-3 group counter, so they see the cached header count.
int32_t check_group(uint16_t g)
{
    return wv::vtd::check_group(vtd3_n_group_get, g);
}

int32_t check_ep(uint16_t g, uint16_t e)
{
    return wv::vtd::check_ep(vtd3_n_group_get, g, e);
}

// Copies up to room bytes, stopping at the first NUL, and always terminates. With room 128 and no
// NUL in the source, 128 bytes are copied and out[128] is set, so out needs room + 1 bytes.
void copy_text(char *out, const uint8_t *p, size_t room)
{
    size_t n = strnlen(reinterpret_cast<const char *>(p), room);
    memcpy(out, p, n);
    out[n] = '\0';
}

// Info sector after its 8-byte version: seqnos at 8 and 9, name at 10..137, guid at 138 and the
// 13-byte stamp at 146. The if guards skip a copy when the reader yields no pointer.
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
    // Reads inside the stamp's bytes, as encode_block stores them: the tag at 154, two skipped
    // bytes, then the pid at 158.
    ByteReader tag(p + kInfo + 154, 8);
    blk->tag = tag.i16le();
    tag.skip(2);
    blk->pid = tag.u32le();
    // The shared tail decodes the fields common to both versions. The path comes from the
    // heartbeat sector at offset 16.
    wv::vtd::decode_block_tail(p, kAt, blk);
    copy_text(blk->path, p + kBeat + 16, 256);
}

void encode_block(uint8_t *p, const vtd_blk_info *blk)
{
    // Clearing the whole block first lets the name and path be copied without terminators, because
    // the zero bytes after them end the text. It also leaves every sector's version slot zero.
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
    // Each sector ends with a kind word at offset 504. Only the heartbeat and request sectors get
    // one here.
    store_le<uint32_t>(s + 504, VTD3_KIND_HEARTBEAT);
    store_le<uint32_t>(p + kReq + 504, VTD3_KIND_REQUEST);
    wv::vtd::encode_block_tail(p, kAt, blk);
}

// Group i's value sits at 8 + 4 * i, so group 3 is read at offset 20. 0xFFFFFFFF comes back both
// for a bad index and for a failed read. An inconsistent read yields the newest copies' value.
uint32_t fail_ver_get(uint64_t off, uint16_t i)
{
    if (i >= VTD_MAX_GROUPS)
        return 0xFFFFFFFFu;
    Sector s;
    if (read_single(off, s.b, sizeof s.b) < 0)
        return 0xFFFFFFFFu;
    return s.at(8 + 4u * i).u32le();
}

// Read-modify-write of one 4-byte slot, so that the other groups' values survive. An inconsistent
// read (100) is not negative, so the newest data is written back with the change.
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

// Prints to stderr first, then hands the text and code to the system halt, which does not return.
[[noreturn]] void halt_with(const char *text, int32_t code)
{
    aq_fprintf_inner(stderr, "%s\n", text);
    wv_sys_halt(text, code);
}

// These three wrappers bind kIo so that both the public plain and the _low entry points reach the
// same shared writer.
int32_t eps_flush_low(uint16_t g, uint8_t b8, uint8_t b9, const uint8_t *payload16, uint8_t b10,
                      uint64_t u11, int32_t init)
{
    return write_eps(kIo, g, b8, b9, payload16, b10, u11, init);
}

int32_t stas_flush_low(uint16_t g, uint8_t s0, uint8_t s1, int32_t init)
{
    return write_stas(kIo, g, s0, s1, init);
}

int32_t binfo_flush(uint16_t g, int16_t type, uint16_t count)
{
    return write_binfo(kIo, g, type, count);
}

// The group record from the group header and count endpoint blocks.
void decode_group(uint16_t g, const uint8_t *p, uint8_t count, vtd_group_info *group)
{
    // The header is at p, and endpoint e is at p + VTD3_HDR_SIZE + e * VTD3_BLK_SIZE, which
    // mirrors block() relative to region().
    wv::vtd::decode_group_hdr(g, p, kAt, group);
    for (uint8_t e = 0; e < count; e++)
        decode_block(p + VTD3_HDR_SIZE + static_cast<size_t>(e) * VTD3_BLK_SIZE, &group->blks[e]);
}

// One read of the group header and its endpoint blocks; 100 as the engine
// answered it (the buffer then holds the newest copies' data).
int32_t group_read(uint16_t g, uint8_t count, wv::wcr::AlignedBuf &buf)
{
    // count must lie in 1..VTD_MAX_EPS. The read covers one block for the header plus count
    // blocks, so count 3 reads 4 * VTD3_BLK_SIZE bytes.
    if (count < 1 || count > VTD_MAX_EPS)
        return kCheck;
    uint32_t len = (static_cast<uint32_t>(count) + 1) * VTD3_BLK_SIZE;
    // -503 when the aligned buffer cannot be obtained.
    if (!buf.reset(len, 512))
        return -503;
    return read_single(region(g), buf.data(), len);
}

} // namespace

// ---- Header and counts ------------------------------------------------------------------

int32_t vtd3_n_group_get(uint16_t *out)
{
    // A null out returns 0 with nothing read. Only a positive cached count is trusted, so a zero
    // cache forces a header read.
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
    // The group count is the little-endian u16 at offset 25 of the header sector.
    uint16_t n = ByteReader(h.b + 25, 2).u16le();
    // Group 3 would overlay the failure-version sectors: a larger count is
    // refused and not cached, so a corrected header is read again.
    if (n < 1 || n > VTD3_MAX_GROUPS)
        return kBadGroupNo;
    sys->n_group_cache = static_cast<int16_t>(n);
    *out = n;
    return 0;
}

// Writes a fresh zeroed header holding only the count (init 1), so the signature and header
// version are left zero. vtd3_hdr_set_checksum restores them. The cache changes only when the
// write succeeds.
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

// Rebuilds the whole header: "VTDSK" at 8, VTD3_HDR_VERSION at 13 and the count at 25, with
// everything else zero. The count is fetched first, possibly from the cache, so that it is
// preserved.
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

// Reads 19 bytes from offset 8: the 5-byte signature, 12 skipped bytes covering the header
// version, then the count at 25. check_header decides the result from the signature and count.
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
    return check_header(sig, n);
}

// Writes 1024 zero bytes, two 512-byte sectors, starting at VTD3_FAIL_VER_OFF with init set.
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
    // The group info sector is at region + 1024: type (i16) at 8, which must be 2..4, and endpoint
    // count at byte 10, which must be 1..VTD_MAX_EPS. With check 0 every failure is returned.
    // Otherwise a read failure halts at once, and a bad value is retried up to six times, 200 ms
    // apart, before halting.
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
        // A null group skips the type check and a null count_out skips the count check. With both
        // null any successful read returns 0.
        if (group != nullptr) {
            group->group_type = s.at(8).i16le();
            if (group->group_type < 2 || group->group_type > 4) {
                // The raw sector is dumped before the fatal entry, so the bad bytes are logged.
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
        // Attempts 1 to 5 each sleep 200 ms, so about one second passes before the halt.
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
    return read_eps(kIo, g, b8, b9, payload16, b10, u11);
}

int32_t vtd3_group_eps_flush(uint16_t g, uint8_t b8, uint8_t b9, const uint8_t *payload16,
                             uint8_t b10, uint64_t u11)
{
    if (v1())
        return vtd_group_eps_flush(g, b8, b9, payload16, b10, u11);
    return eps_flush_low(g, b8, b9, payload16, b10, u11, 0);
}

// On a version-1 disk init has no effect; the plain version-1 flush is used.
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
    return read_stas(kIo, g, s0, s1);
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

// After the group header is written with init set, the five sectors from region + 1536 (2560
// bytes) are zeroed, so no earlier content survives in them.
int32_t vtd3_group_hdr_flush(const vtd_group_info *group)
{
    if (v1())
        return vtd_group_hdr_flush(group);
    int32_t rc = write_group_hdr(kIo, group, 1);
    if (rc != 0)
        return rc;
    Block z;
    return write_sectors(region(group->group_seq) + 1536, z.b, 5 * 512, 1);
}

// The endpoint count comes from group->n_ep, which the caller must have filled, for example
// through vtd3_group_init. An inconsistent read (100) is decoded as the newest data.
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

// Unlike vtd3_group_info_get, any nonzero read result, 100 included, is returned without decoding.
int32_t vtd3_group_info_get_ex(uint16_t g, vtd_group_info *group, int32_t *reread)
{
    if (v1())
        return vtd_group_info_get(g, group);
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    // A reread request of 1 refreshes type and count in check mode, which halts on failures. The
    // flag is then cleared, so later calls with the same flag read only the blocks.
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

// Clears the record and halts if the group count cannot be read or g is not below it. A bad group
// info sector halts only when check is 1; otherwise reset_group runs with whatever count was read,
// possibly 0.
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
    wv::vtd::reset_group(group, count);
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

// The whole block is re-encoded, so its creation stamp becomes the current time. On a version-1
// disk init is ignored.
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

// The plain flush always writes with init 1.
int32_t vtd3_blk_info_flush(uint16_t g, uint16_t e, const vtd_blk_info *blk)
{
    return vtd3_blk_info_flush_low(g, e, blk, 1);
}

// Registers this process on endpoint e. A stored block must name the same seqnos (both e) and
// name, or kCheck is returned. The previous guid feeds the new one. *guid_out is preset to all
// ones, so every early failure leaves it that way.
int32_t vtd3_blk_info_init(uint16_t g, uint16_t e, uint64_t *guid_out, uint32_t ep_status,
                           int16_t type, int16_t tag, const char *name)
{
    if (v1())
        return vtd_blk_info_init(g, e, guid_out, ep_status, type, tag);
    *guid_out = ~0ull;
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    // Holds up to 128 name bytes, zero padded, so that the strncmp below and the copy into
    // blk.name see the same bytes.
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
    // The heartbeat's vtd_status is at 12. When the copies disagree it is taken as
    // VTD_STATUS_SYSHALT, which triggers the wait below.
    rc = read_single(block(g, e) + kBeat, s.b, sizeof s.b);
    if (rc < 0)
        return rc;
    blk.vtd_status =
        rc == static_cast<int32_t>(kInconsistent) ? VTD_STATUS_SYSHALT : s.at(12).u32le();
    // The work byte is at 8 of the work sector. When the copies disagree it is taken as 1.
    rc = read_single(block(g, e) + kWork, s.b, sizeof s.b);
    if (rc < 0)
        return rc;
    uint8_t work = rc == static_cast<int32_t>(kInconsistent) ? 1 : s.b[8];
    // The fresh value becomes both guid and timestamp, and it is what the caller receives in
    // *guid_out.
    vtd3_guid_ts_gen(blk.guid, guid_out);
    blk.guid = *guid_out;
    blk.timestamp = *guid_out;
    blk.pid = static_cast<uint32_t>(os_prcs_get_cur_id());
    // A process that halted may still be writing: give it time to go.
    if (blk.vtd_status == VTD_STATUS_SYSHALT || (type == 2 && work == 1))
        sleep_ms(2000);
    blk.tag = tag;
    blk.ep_status = ep_status;
    // A new registration starts with master 255, work state 0 and no link-lost marks. crash_over
    // is 0 only for type 4.
    blk.master_ep = 255;
    blk.work_sta = 0;
    memset(blk.link_lost, 0, sizeof blk.link_lost);
    blk.crash_over = type == 4 ? 0 : 1;
    return vtd3_blk_info_flush_low(g, e, &blk, 0);
}

// The heartbeat is the 8-byte version at offset 0 of the heartbeat sector. An inconsistent read
// (100) still returns 0 with the newest value. unchecked is handed to the engine's low read.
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

// On version 3 the value argument is not stored. The heartbeat becomes the version the engine
// assigns to this write, and it is returned in *version_out. On version 1 the value itself is
// echoed.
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

// Returns 1 only when an agreed read shows the expected version and both statuses. Up to three
// attempts are made, 200 ms apart. A version-1 disk always returns 1.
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

// The result may be 100 when the copies disagree; the fields then hold the newest data. Any text
// (up to 256 bytes) is at offset 44, so text257 needs 257 bytes.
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
    wv::vtd::get_req(s, kAt, seq, code, arg, b26, b27, payload16);
    if (text257 != nullptr)
        copy_text(text257, s.b + 44, 256);
    return rc;
}

// The sector starts zeroed, and put_req fills the shared request fields. The text at 44 and the
// kind at 504 are added before write_ep_sector stores it in the request slot of block (g, e).
int32_t vtd3_blk_req_cmd_flush(uint16_t g, uint64_t seq, uint16_t e, int16_t code, uint64_t arg,
                               uint8_t b26, uint8_t b27, const uint8_t *payload16,
                               const char *text256)
{
    if (v1())
        return vtd_blk_req_cmd_flush(g, seq, e, code, arg, b26, b27, payload16);
    Sector s;
    wv::vtd::put_req(s, kAt, seq, code, arg, b26, b27, payload16);
    if (text256 != nullptr)
        memcpy(s.b + 44, text256, strnlen(text256, 256));
    store_le<uint32_t>(s.b + 504, VTD3_KIND_REQUEST);
    return write_ep_sector(kIo, g, e, kReq, s);
}

int32_t vtd3_blk_res_cmd_read(uint16_t g, uint16_t e, int16_t *r8, int16_t *r10, int32_t *r12,
                              uint64_t *r16)
{
    if (v1())
        return vtd_blk_res_cmd_read(g, e, r8, r10, r12, r16);
    return read_res(kIo, g, e, r8, r10, r12, r16);
}

int32_t vtd3_blk_res_cmd_flush(uint16_t g, uint16_t e, int16_t r8, int16_t r10, int32_t r12,
                               uint64_t r16)
{
    if (v1())
        return vtd_blk_res_cmd_flush(g, e, r8, r10, r12, r16);
    return write_res(kIo, g, e, r8, r10, r12, r16);
}

// The stored byte is normalised: exactly 1 reports 1, and every other value reports 0.
int32_t vtd3_blk_crash_over_read(uint16_t g, uint16_t e, uint8_t *out)
{
    if (v1())
        return vtd_blk_crash_over_read(g, e, out);
    uint8_t v = 0;
    int32_t rc = byte_read(kIo, g, e, kCrash, &v);
    if (rc == 0 && out != nullptr)
        *out = v == 1 ? 1 : 0;
    return rc;
}

int32_t vtd3_blk_crash_over_flush(uint16_t g, uint16_t e, uint8_t value)
{
    if (v1())
        return vtd_blk_crash_over_flush(g, e, value);
    return byte_flush(kIo, g, e, kCrash, value);
}

int32_t vtd3_blk_master_ep_read(uint16_t g, uint16_t e, uint8_t *out)
{
    if (v1())
        return vtd_blk_master_ep_read(g, e, out);
    return byte_read(kIo, g, e, kMaster, out);
}

int32_t vtd3_blk_master_ep_flush(uint16_t g, uint16_t e, uint8_t value)
{
    if (v1())
        return vtd_blk_master_ep_flush(g, e, value);
    return byte_flush(kIo, g, e, kMaster, value);
}

// The third argument reaches only the version-1 function; version 3 stores value alone in the work
// sector.
int32_t vtd3_blk_work_sta_flush(uint16_t g, uint16_t e, uint8_t ignored, uint8_t value)
{
    if (v1())
        return vtd_blk_work_sta_flush(g, e, ignored, value);
    return byte_flush(kIo, g, e, kWork, value);
}

// Bytes 8..23 hold per-endpoint flags and byte 24 the mark. Index 255 writes only the mark over a
// zeroed sector, clearing every flag. Any other index sets one flag, so index 2 sets byte 10.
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
    // The lock serialises this read-modify-write within the process, so two flags set at once are
    // both kept.
    os_mutex2_enter(&sys->link_lost_lock);
    Sector s;
    if (index != 255) {
        rc = read_timed(off, s.b, sizeof s.b);
        if (rc == 0) {
            // A first flag byte of 255 makes all 16 flag bytes clear before the new one is set.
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
    // Both disk versions use the version-1 generator.
    vtd_guid_ts_gen(old, out);
}

namespace
{
// The heartbeat as the liveness checks read it: whatever the copies hold,
// agreed or not.
int32_t stamp_unchecked(uint16_t g, uint16_t e, uint64_t *out)
{
    // Passes unchecked = 1, so the liveness checks read the heartbeat without the copies having to
    // agree.
    return vtd3_blk_timestamp_read(g, e, out, 1);
}
} // namespace

// Takes the endpoint before the group, unlike the other entry points, and passes them on in that
// order.
int32_t vtd3_check_self_started(uint16_t e, uint16_t g, int32_t *err_out)
{
    if (v1())
        return vtd_check_self_started(e, g, err_out);
    return wv::vtd::check_self_started(stamp_unchecked, e, g, err_out);
}

// The shared check compares successive heartbeats through stamp_unchecked, with prev, cur, count
// and limit carried between calls by the caller.
int32_t vtd3_check_css_active(uint16_t g, uint16_t e, uint64_t *prev, uint64_t *cur,
                              uint32_t counting, uint16_t *count, uint16_t limit)
{
    if (v1())
        return vtd_check_css_active(g, e, prev, cur, counting, count, limit);
    return wv::vtd::check_css_active(stamp_unchecked, g, e, prev, cur, counting, count, limit);
}
