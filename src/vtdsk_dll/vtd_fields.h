// The voting disk's sectors as both layouts lay out their fields. A
// version-3 sector keeps its first 8 bytes for the version the copies are
// written with, so every field there stands 8 bytes further in than on a
// version-1 disk: the codecs here take that start (0 or 8) and are
// otherwise the same for both.
#pragma once

#include <stdint.h>
#include <string.h>

#include "base/codec.h"
#include "wv/vtdsk.h"

namespace wv::vtd
{

// One 512-byte aligned sector on the stack.
struct Sector {
    alignas(512) uint8_t b[512];
    Sector() { memset(b, 0, sizeof b); }
    ByteReader at(uint32_t off) const { return ByteReader(b + off, sizeof b - off); }
};

using NGroupFn = int32_t (*)(uint16_t *out);
// 0 when group g is below the disk's group count as n_group reads it.
int32_t check_group(NGroupFn n_group, uint16_t g);
// check_group, and endpoint e below the 16 of a group.
int32_t check_ep(NGroupFn n_group, uint16_t g, uint16_t e);

// How a layout reaches its sectors: at is where a sector's fields start,
// read gives 0 or the error, write takes the layout's first-write flag
// (which a layout without one ignores).
struct Io {
    uint32_t at;
    NGroupFn n_group;
    uint64_t (*region)(uint16_t g);
    uint64_t (*block)(uint16_t g, uint16_t e);
    int32_t (*read)(uint64_t off, Sector &s);
    int32_t (*write)(uint64_t off, Sector &s, int32_t init);
};
// A sector at off within group g's region, or endpoint e's block, after
// the group (and endpoint) number is checked.
int32_t read_group_sector(const Io &io, uint16_t g, uint32_t off, Sector &s);
int32_t write_group_sector(const Io &io, uint16_t g, uint32_t off, Sector &s, int32_t init);
int32_t read_ep_sector(const Io &io, uint16_t g, uint16_t e, uint32_t off, Sector &s);
int32_t write_ep_sector(const Io &io, uint16_t g, uint16_t e, uint32_t off, Sector &s);
// The group's endpoint-state, status and type-and-count sectors, and an
// endpoint's response sector, through the layout's I/O; null outs are
// skipped.
int32_t read_eps(const Io &io, uint16_t g, uint8_t *b0, uint8_t *b1, uint8_t *payload16,
                 uint8_t *b2, uint64_t *u3);
int32_t write_eps(const Io &io, uint16_t g, uint8_t b0, uint8_t b1, const uint8_t *payload16,
                  uint8_t b2, uint64_t u3, int32_t init);
int32_t read_stas(const Io &io, uint16_t g, uint8_t *s0, uint8_t *s1);
int32_t write_stas(const Io &io, uint16_t g, uint8_t s0, uint8_t s1, int32_t init);
int32_t write_binfo(const Io &io, uint16_t g, int16_t type, uint16_t count);
int32_t read_res(const Io &io, uint16_t g, uint16_t e, int16_t *r0, int16_t *r2, int32_t *r4,
                 uint64_t *r8);
int32_t write_res(const Io &io, uint16_t g, uint16_t e, int16_t r0, int16_t r2, int32_t r4,
                  uint64_t r8);
// The group's type and count, endpoint state and status from its record;
// init is the layout's first-write flag for the last two.
int32_t write_group_hdr(const Io &io, const vtd_group_info *group, int32_t init);
// The one-byte sectors of an endpoint block (crash mark, master, work state).
int32_t byte_read(const Io &io, uint16_t g, uint16_t e, uint32_t off, uint8_t *out);
int32_t byte_flush(const Io &io, uint16_t g, uint16_t e, uint32_t off, uint8_t value);

// The group's endpoint-state sector (group region + 0); null outs are skipped.
void get_eps(const Sector &s, uint32_t at, uint8_t *b0, uint8_t *b1, uint8_t *payload16,
             uint8_t *b2, uint64_t *u3);
void put_eps(Sector &s, uint32_t at, uint8_t b0, uint8_t b1, const uint8_t *payload16, uint8_t b2,
             uint64_t u3);
// The group's status sector (group region + 512).
void get_stas(const Sector &s, uint32_t at, uint8_t *s0, uint8_t *s1);
void put_stas(Sector &s, uint32_t at, uint8_t s0, uint8_t s1);
// The group's type and count sector (group region + 1024).
void put_binfo(Sector &s, uint32_t at, int16_t type, uint16_t count);
// An endpoint's request sector (block + 1024).
void get_req(const Sector &s, uint32_t at, uint64_t *seq, int16_t *code, uint64_t *arg,
             uint8_t *b18, uint8_t *b19, uint8_t *payload16);
void put_req(Sector &s, uint32_t at, uint64_t seq, int16_t code, uint64_t arg, uint8_t b18,
             uint8_t b19, const uint8_t *payload16);
// An endpoint's response sector (block + 1536).
void get_res(const Sector &s, uint32_t at, int16_t *r0, int16_t *r2, int32_t *r4, uint64_t *r8);
void put_res(Sector &s, uint32_t at, int16_t r0, int16_t r2, int32_t r4, uint64_t r8);

// The group record's header fields from a read of the group region (at
// least two sectors).
void decode_group_hdr(uint16_t g, const uint8_t *p, uint32_t at, vtd_group_info *group);
// A group as a fresh start leaves it: count endpoints, none registered.
void reset_group(vtd_group_info *group, uint8_t count);

// An endpoint block's heartbeat and its sectors from the crash mark on (a
// whole block); the identity sector is each layout's own.
void decode_block_tail(const uint8_t *p, uint32_t at, vtd_blk_info *blk);
// The request, response, crash, link-lost, master and work sectors of a
// freshly written block; the block is zero there on entry.
void encode_block_tail(uint8_t *p, uint32_t at, const vtd_blk_info *blk);

// The voting header's group count and signature as both layouts require
// them: 0, or -13217 with the reason on standard error.
int32_t check_header(const uint8_t *sig, uint16_t n_group);

// The liveness checks over a layout's heartbeat read.
using StampFn = int32_t (*)(uint16_t g, uint16_t e, uint64_t *out);
int32_t check_self_started(StampFn read, uint16_t e, uint16_t g, int32_t *err_out);
int32_t check_css_active(StampFn read, uint16_t g, uint16_t e, uint64_t *prev, uint64_t *cur,
                         uint32_t counting, uint16_t *count, uint16_t limit);

} // namespace wv::vtd
