// The registry image's blocks as the two registry libraries read and write
// them, and the queries both answer alike over their own group and endpoint
// reads. The old single-disk library and the library on mirrored copies
// differ in where a block comes from and what lock guards it, not in what
// the blocks hold.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wv/wcr.h"

namespace wv::wcr
{

constexpr int32_t kBadGroup = -13203;
constexpr int32_t kBadEp = -13209;
constexpr int32_t kNoGroupName = -13211;

// Copies n bytes and ends them at dst[n].
void copy_text(char *dst, const uint8_t *src, size_t n);

// Endpoint types 2 (monitor), 3 (service) and 4 (database) have an area
// each of 16 slots. ep_off gives a slot's image offset: kBadGroup for
// another type, kBadEp for a slot past the 16.
bool type_ok(uint16_t type);
int32_t ep_off(uint16_t type, uint16_t slot, uint32_t *off);
// Image offset of group index's block: block 0 is the header.
uint32_t grp_off(uint16_t index);

// A group block is good when its checksum matches (or was never set) and
// its counts and listed endpoints fit the 16-entry lists; the stored and
// computed checksums come back where asked, for the caller's log.
bool group_block_ok(const uint8_t *b, uint32_t *stored_out = nullptr,
                    uint32_t *computed_out = nullptr);
// The fields every layout's group block holds, and the endpoint map built
// from them; a block that passed group_block_ok.
void decode_group_block(uint16_t index, const uint8_t *b, wcr_grp_info *info);
// Zeroes the block and stores the fields every layout holds; the caller adds
// its own and then the checksum.
void encode_group_block(uint8_t *b, const wcr_grp_info *info);
// 0 when both lists of a caller's group fit, else kBadEp.
int32_t check_group_lists(const wcr_grp_info *info);

// Clears info and decodes the header block's own fields: not the registry's
// path or mode, which the library keeps.
void decode_hdr_block(const uint8_t *h, wcr_hdr_info *info);
// The endpoint block's fields (slot given), without clearing info first.
void decode_ep_block(uint16_t slot, const uint8_t *b, wcr_ep_info *info);
// A host written as "[address]" reads back bare when the address is IPv6.
void unbracket_host(wcr_ep_info *info);

// The voting disk's path from the header as read_hdr reads it.
int32_t query_vtd_path(int32_t (*read_hdr)(wcr_hdr_info *info), char *out);

// How a library reads its groups and endpoints. reread asks a library that
// keeps blocks in memory to fetch the group afresh; others ignore it.
struct Reads {
    uint16_t n_group;
    int32_t (*group)(uint16_t index, wcr_grp_info *info, int32_t reread);
    int32_t (*endpoint)(uint16_t type, uint16_t slot, wcr_ep_info *info);
};

int32_t query_err_eps(const Reads &r, uint16_t index, uint8_t *err_n, uint8_t *err_arr,
                      uint8_t *map);
int32_t query_ok_eps(const Reads &r, uint16_t index, uint8_t *n_ep, uint8_t *ok_n, uint8_t *ok_arr,
                     uint8_t *ep_arr, uint8_t *map, int32_t reread);
// The first group of the type listing endpoint ep_seqno, or -1.
int32_t query_group_of_ep(const Reads &r, uint16_t type, uint16_t ep_seqno);
// The endpoint of the type named name in the type's first group: 0, kBadEp
// when none, or the group read's own code.
int32_t query_ep_by_name(const Reads &r, uint16_t type, const char *name, wcr_ep_info *info);
int32_t query_group_seq_by_type(const Reads &r, uint16_t type, const char *db_name,
                                int16_t *slot_out, int16_t *ep_seqno_out, int16_t *index_out);
int32_t query_group_seq_by_name(const Reads &r, const char *name, uint8_t *index_out);
uint16_t query_n_group(const Reads &r, uint16_t type);

// The edits of a group's failed list: each says through write whether the
// group changed and must be written back.
int32_t append_err_ep(wcr_grp_info &grp, uint8_t position, bool &write);
int32_t remove_err_ep(wcr_grp_info &grp, uint8_t position, bool &write);
int32_t clear_err_eps(wcr_grp_info &grp, bool &write);

} // namespace wv::wcr
