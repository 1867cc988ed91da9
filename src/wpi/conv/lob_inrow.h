// Reads, writes and cuts of a LOB held whole inside its locator (the in-row
// copy). Positions and lengths count characters of the server's code page
// for a character LOB (server type 19) and bytes for a binary LOB (12).
//
// Each answers 0, 1 when the result was cut (a 70004 record on the
// locator), 100 when the position lies beyond the data, or -1 after a
// record on the locator. A failure leaves the in-row copy as it was.
#pragma once

#include <stdint.h>

#include "wpi/core/lob_hndl.h"

struct zone_info;

// The conversion work area: no in-row value and no converted piece is
// longer.
#define WPI_LOB_WORK_SIZE 32768

// Characters from position (from 1) into buffer (size bytes, terminated; a
// UTF-16 buffer when the context's output code page is 12), at most
// max_chars of them (0: no limit). consumed and full_length: the source
// bytes the conversion took and the bytes the whole converted tail needs;
// length and chars: the bytes and characters placed.
int32_t wpi_copy_chars_from_pos(wpi_lob *lob, int64_t position, int16_t ctype, int64_t max_chars,
                                zone_info *zone, void *buffer, int64_t size, int32_t *consumed,
                                int64_t *length, int64_t *full_length, int64_t *chars);
// Bytes from position (from 1) into buffer, at most limit of them (0: no
// limit), without a terminator.
int32_t wpi_copy_bytes_from_pos(wpi_lob *lob, int64_t position, int16_t ctype, int64_t limit,
                                zone_info *zone, void *buffer, int64_t size, int32_t *consumed,
                                int64_t *length, int64_t *full_length, int64_t *copied);
// The same two over piece_len bytes at piece (a LOB piece as the server
// sent it) in place of the in-row copy.
int32_t wpi_copy_chars_from_piece(wpi_lob *lob, const uint8_t *piece, uint32_t piece_len,
                                  int64_t position, int16_t ctype, int64_t max_chars,
                                  zone_info *zone, void *buffer, int64_t size, int32_t *consumed,
                                  int64_t *length, int64_t *full_length, int64_t *chars);
int32_t wpi_copy_bytes_from_piece(wpi_lob *lob, const uint8_t *piece, uint32_t piece_len,
                                  int64_t position, int16_t ctype, int64_t limit, zone_info *zone,
                                  void *buffer, int64_t size, int32_t *consumed, int64_t *length,
                                  int64_t *full_length, int64_t *copied);
// The application's data written as characters at position: characters
// after the overwritten ones stay. full_length: the in-row bytes after it.
int32_t wpi_set_chars_from_pos(wpi_lob *lob, int64_t position, int16_t ctype, zone_info *zone,
                               const void *data, int64_t data_length, int64_t *full_length);
// The application's data written as bytes at position (length + 1 appends).
int32_t wpi_set_bytes_from_pos(wpi_lob *lob, int64_t position, int16_t ctype, zone_info *zone,
                               const void *data, int64_t data_length, int64_t *full_length);
// Cuts the copy to length characters or bytes.
int32_t wpi_trunc_lob_to_pos(wpi_lob *lob, int64_t length);
