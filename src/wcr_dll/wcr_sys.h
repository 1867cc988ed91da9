// What the version-3 entry points ask of the single-disk library.
#pragma once

#include <stdint.h>

#include "wv/wv_base.h"

namespace wv::wcr
{
// Formats a message into a caller's buffer of room *len (WCR_MSG_MIN when
// len is null or holds 0) and stores its length in *len; a null buffer
// stores 0.
void put_msg(char *buf, uint32_t *len, const char *fmt, ...) WV_PRINTF(3, 4);
} // namespace wv::wcr
