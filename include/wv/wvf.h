/*
 * The common 64-byte file header that programs of the product family write at
 * the start of their binary files (little-endian):
 *
 *   0  6 bytes  "WVFILE"
 *   6  u32      file type, WVF_TYPE_MIN to WVF_TYPE_MAX
 *  10  u32      version number of the build that wrote the file
 *  14  u16      year of the creation time (local time)
 *  16  u8 x 5   month, day, hour, minute, second
 *  21  39 bytes zero
 *  60  u32      CRC-32 of bytes 0 to 59
 *
 * The calls keep no state and may be called from any thread.
 */
#ifndef WV_WVF_H
#define WV_WVF_H

#include <stdint.h>

#include "wv/wv_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WVF_HEAD_SIZE 64
#define WVF_TYPE_MIN 0x63000000u
#define WVF_TYPE_WALLET 0x63000006u /* the credential wallet */
#define WVF_TYPE_MAX 0x63000006u
#define WVF_TIME_TEXT_SIZE 20 /* "YYYY-MM-DD HH:MI:SS" and its terminator */

/* Writes a header of the type with the build's version number and the
   current local time; answers its CRC. A clock before 1970 is taken as the
   latest time a 32-bit clock gives. */
WV_EXPORT uint32_t wvf_build_head(uint8_t *head, uint32_t type);
/* The type, the version number and the creation time as
   "%04d-%02d-%02d %02d:%02d:%02d" (WVF_TIME_TEXT_SIZE bytes); null outputs
   are skipped. The header is not checked: see wvf_file_is_valid. */
WV_EXPORT void wvf_resolve_head_info(const uint8_t *head, uint32_t *type, uint32_t *version,
                                     char *time_text);
/* 1 for WVF_TYPE_MIN to WVF_TYPE_MAX, else 0. */
WV_EXPORT int32_t wvf_file_type_is_valid(uint32_t type);
/* 1 when the tag, the CRC and the type are right and the type equals `type`;
   else 0 (also for a null header). */
WV_EXPORT int32_t wvf_file_is_valid(const uint8_t *head, uint32_t type);

#ifdef __cplusplus
}
#endif

#endif
