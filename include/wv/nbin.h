/*
 * Binary values (BINARY, VARBINARY, BLOB data) as big-endian integers and as
 * hexadecimal text, and the base64 text of a byte string. Hexadecimal text
 * to bytes at its lowest level is in num_text.h.
 *
 * Pure functions of their arguments: nothing is allocated, locked or read
 * from the settings. Results are 0 or a negative code of the error
 * catalogue unless stated: -6102 "Data overflow", -6124 "Too long string",
 * -6147 "Invalid hexadecimal digits", -6803 "Invalid parameter value", and
 * the positive 109 "Try convert empty string".
 */
#ifndef WV_NBIN_H
#define WV_NBIN_H

#include "wv_base.h"

WV_BEGIN_DECLS

/* ---- Binary to integers ----
 * The big-endian value of the last min(n, width) bytes; -6102 when any byte
 * in front of them is not 0; -6803 for a width outside 1 .. 8. n = 0 gives
 * 0. */
WV_EXPORT int32_t nbin_to_int_by_ntype_len(const uint8_t *bytes, uint32_t n, uint32_t width,
                                           uint64_t *out);
WV_EXPORT int32_t nbin_to_lint64(const uint8_t *bytes, uint32_t n, uint64_t *out);

/* ---- Hexadecimal text ---- */
/* The byte's two upper-case digits (no NUL). */
WV_EXPORT void convert_str(uint8_t byte, char *out);
/* A digit's value 0-15 ('0'-'9', 'a'-'f', 'A'-'F'), else -1. */
WV_EXPORT int16_t convert_hex(char c);
/* "0x" when prefix is non-zero, 2n upper-case digits and a NUL; out holds
 * 2n + 3 bytes. Always 0. */
WV_EXPORT int32_t nbin_to_char_ex(const uint8_t *bytes, uint32_t n, char *out, int32_t prefix);
WV_EXPORT int32_t nbin_to_char(const uint8_t *bytes, uint32_t n, char *out);
WV_EXPORT int32_t nbin_to_char_without_ox(const uint8_t *bytes, uint32_t n, char *out);

/* Hexadecimal text to a length-prefixed record: a uint32 length in the
 * machine's byte order, then the bytes (record holds 4 + (m + 1) / 2 bytes).
 * With prefix non-zero the first two characters are skipped unread. The text
 * ends at m characters or at a NUL before them; an odd count reads the first
 * digit as a byte of its own (ABC: 0A BC). 109 (record length 0) for an
 * empty text; -6124 for 65,535 characters or more, and for a prefixed text
 * shorter than its prefix; -6147 at the first pair holding a non-digit
 * (record length not written). */
WV_EXPORT int32_t nbin_from_char_ex(const char *text, uint32_t m, uint8_t *record, int32_t prefix);
/* A NUL-terminated text with its two-character prefix. */
WV_EXPORT int32_t nbin_from_char(const char *text, uint8_t *record);
/* The same into plain bytes (out holds (m + 1) / 2), with no length limit;
 * *count is 0 first and the number of bytes on success. A prefixed text
 * shorter than its prefix counts as empty. */
WV_EXPORT int32_t nbin_from_char_ex2(const char *text, uint32_t m, int32_t prefix, uint8_t *out,
                                     uint32_t ignored, uint32_t *count);

/* ---- Base64 ----
 * Standard base64 with '=' padding and a NUL. Returns the characters
 * written, 4 for each started group of 3 bytes; 0 with nothing written when
 * room is below that number plus 1. */
WV_EXPORT extern const char base64_charset[65];
WV_EXPORT uint32_t base64_encode(const uint8_t *bytes, uint32_t n, char *out, uint32_t room);

WV_END_DECLS

#endif /* WV_NBIN_H */
