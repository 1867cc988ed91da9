// The bounded readers of the byte forms: each is told the bytes left at
// src and refuses a form that runs past them with -6006. The exported
// readers keep their hosts' signatures and call these with no bound.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wv/dop_bytes.h"

uint32_t dop_data_unpack_room(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *src, size_t room,
                              dop_data **node, int32_t *rc);
uint32_t dop_data_unpack_with_lob_phy_rec_room(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *src,
                                               size_t room, dop_data **node, int32_t *rc);
uint32_t dop_data_unpack_simple_room(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *src,
                                     size_t room, uint16_t type, dop_data *value, int32_t *rc);

// The ROWID's 12-byte big-endian form, shared with the message reader.
void dop_rowid_to_be12(const dop_rowid *r, uint8_t *dst);
void dop_rowid_from_be12(const uint8_t *src, dop_rowid *r);
