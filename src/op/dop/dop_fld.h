// The record writers' form of the field writer: it is told the room left
// in the record and refuses a field that would not fit.
#pragma once

#include <stdint.h>

#include "wv/dop_fld.h"

// dop_to_rec_fld_inner with dst holding room bytes; a field longer than
// room gives -6108 with nothing written.
int32_t dop_to_rec_fld_room(sess_ctx *ctx, uint8_t *dst, uint32_t room, const dop_data *value,
                            const ntype *t, uint16_t *len, int32_t rowid_mode);
