/*
 * The ROWID value: in memory (wvrd), as its 12-byte binary form (first part
 * 2 bytes, second part 4, the low 48 bits of the row number 6, all
 * big-endian) and as its 18-character text (base-64 digits of the standard
 * alphabet, most significant first: 4 for the first part, 6 for the second,
 * 8 for the row number; no padding, no terminator), and the old 64-bit row
 * id whose layout the server announces at login: the first part in the top
 * f bits, the second part below it, the row number in the low R bits (48,
 * or 44 for any other R).
 *
 * A binary or text form whose three parts are all ones reads as the
 * undefined ROWID, whose row number has all 64 bits set; create it with
 * wvrd_undef_create. Pure functions; nothing is allocated or locked.
 */
#ifndef WV_WVRD_H
#define WV_WVRD_H

#include "wv_base.h"

WV_BEGIN_DECLS

typedef struct wvrd {
    int16_t first;  /* read unsigned */
    int32_t second; /* read unsigned */
    int64_t row;    /* 48 bits used */
} wvrd;

#define WVRD_BIN_LEN 12
#define WVRD_TEXT_LEN 18

WV_EXPORT extern const wvrd g_wvrd_zero;
WV_EXPORT extern const wvrd g_wvrd_undef;
/* Byte to base-64 digit value, 64 for bytes outside the alphabet. */
WV_EXPORT extern const uint8_t wvrd_base64_code[256];

WV_EXPORT wvrd wvrd_undef_create(void);
WV_EXPORT wvrd wvrd_zero_create(void);
WV_EXPORT int32_t wvrd_dop_check_valid(void);

/* Text from the 12-byte form; 18 (no NUL written). */
WV_EXPORT int32_t wvrd_base64_from_wvrd_bin(const uint8_t *bin, uint32_t ignored, char *text,
                                            uint32_t ignored2);
/* 12, or -1 when the text is shorter than 18 characters, holds a character
 * outside the alphabet, or breaks the form (first character 'A', second
 * below 'Q', fifth below 'E'); bytes before a failure may be written. */
WV_EXPORT int32_t wvrd_base64_to_wvrd_bin(const char *text, uint32_t text_len, uint8_t *bin,
                                          uint32_t ignored);
/* 18 (no NUL), or -1 with nothing written when room is below 18. */
WV_EXPORT int32_t wvrd_base64_from_wvrd(const wvrd *rd, char *text, uint32_t room);
/* 12, or -1 as wvrd_base64_to_wvrd_bin (out not written). */
WV_EXPORT int32_t wvrd_base64_to_wvrd(const char *text, uint32_t text_len, wvrd *out);
/* The 18 characters and a NUL; 0, or -1 with nothing written when room is
 * below 19. */
WV_EXPORT int32_t wvrd_base64_encode(char *text, uint32_t room, uint16_t first, uint32_t second,
                                     int64_t row);
/* 2 when pad_blanks is 0, len is 18 and every character is in the
 * alphabet; else 0. */
WV_EXPORT int32_t wvrd_base64_is_valid(const char *text, uint32_t len, uint32_t pad_blanks);

/* -1, 0 or 1 by first part, second part, then all 64 bits of the row
 * number, each unsigned. */
WV_EXPORT int32_t wvrd_cmp(const wvrd *a, const wvrd *b);
/* 1 when the parts and the low 48 bits of the row numbers are equal. */
WV_EXPORT int32_t wvrd_is_equal(wvrd a, wvrd b);

/* To the old row id: 0, or -2301 "ROWID is out of range" when the first or
 * second part passes its largest value or its bits, or the row number its R
 * bits. */
WV_EXPORT int32_t wvrd_to_old_rowid(uint16_t f, uint16_t r, uint32_t max_second, uint16_t max_first,
                                    const wvrd *rd, int64_t *out);
WV_EXPORT int32_t wvrd_bin_to_old_rowid(uint16_t f, uint16_t r, uint32_t max_second,
                                        uint16_t max_first, const uint8_t *bin, int64_t *out);
/* From the old row id; a part above its largest value gives the zero ROWID.
 * Always 0. */
WV_EXPORT int32_t wvrd_from_old_rowid(uint16_t f, uint16_t r, uint32_t max_second,
                                      uint16_t max_first, int64_t id, wvrd *out);
WV_EXPORT int32_t wvrd_bin_from_old_rowid(uint16_t f, uint16_t r, uint32_t max_second,
                                          uint16_t max_first, int64_t id, uint8_t *bin);

WV_END_DECLS

#endif /* WV_WVRD_H */
