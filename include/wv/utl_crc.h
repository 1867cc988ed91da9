/*
 * CRC-32 (reflected polynomial 0xEDB88320, the zlib CRC) and CRC-32C
 * (Castagnoli, reflected polynomial 0x82F63B78) over byte buffers.
 *
 * Every function starts its register at 0xFFFFFFFF and returns the register
 * with all bits inverted, so an empty buffer gives 0. The functions keep no
 * state and may be called from any thread.
 *
 * Big-endian forms (_bEndian) read the buffer as units whose bytes are taken
 * in reverse order: two 4-byte units per whole 8-byte block from the start of
 * the buffer, then for the last 0 to 7 bytes a 4-byte unit, a 2-byte unit and
 * a single byte as they remain. They give for 32-bit values stored big-endian
 * what the plain forms give for the same values stored little-endian.
 *
 * Checksum field (_ex): the four bytes at offset off (a multiple of 8 with at
 * least 12 bytes from it to the end of the buffer, as page checksums use it)
 * are either taken as zero bytes whatever they hold, or left out so that the
 * bytes before the field are followed directly by the bytes after it. The bytes
 * after the field form their own blocks and units, counted from off + 4. A
 * field that reaches past the end of the buffer covers only the bytes that lie
 * inside it, and an offset at or past the end means no field.
 *
 * The fast CRC-32C functions use the processor's CRC-32C instruction when it
 * has one and the table computation otherwise; both give the same results.
 * Likewise utl_calc_crc32, utl_calc_crc32_with_crc and utl_calc_crc32_ex fold
 * with the carry-less multiply when the processor has it, while the _soft and
 * _general forms always take the tables.
 * A null buffer counts as an empty one.
 */
#ifndef WV_UTL_CRC_H
#define WV_UTL_CRC_H

#include "wv_base.h"

WV_BEGIN_DECLS

/*
 * Slicing-by-8 tables, row after row: row 0 is the byte table of the
 * reflected polynomial, row k the CRC of a byte followed by k zero bytes.
 */
WV_EXPORT extern const uint32_t crc32_arr[8][256];
WV_EXPORT extern const uint32_t crc32c_arr[8][256];

/* CRC-32 */
WV_EXPORT uint32_t utl_calc_crc32(const void *bytes, uint32_t len);
WV_EXPORT uint32_t utl_calc_crc32_soft(const void *bytes, uint32_t len);
WV_EXPORT uint32_t utl_calc_crc32_general(const void *bytes, uint32_t len);
/*
 * Continues a CRC-32 from a running register (the value before inversion):
 * to append a second buffer, pass the bitwise inverse of the first result.
 * With 0xFFFFFFFF it equals utl_calc_crc32; with no bytes it returns the
 * inverse of the register.
 */
WV_EXPORT uint32_t utl_calc_crc32_with_crc(const void *bytes, uint32_t len, uint32_t reg);
WV_EXPORT uint32_t utl_calc_crc32_ex(const void *bytes, uint32_t len, uint32_t off);
WV_EXPORT uint32_t utl_calc_crc32_soft_ex(const void *bytes, uint32_t len, uint32_t off);
WV_EXPORT uint32_t utl_calc_crc32_bEndian(const void *bytes, uint32_t len);
WV_EXPORT uint32_t utl_calc_crc32_soft_bEndian(const void *bytes, uint32_t len);
WV_EXPORT uint32_t utl_calc_crc32_ex_bEndian(const void *bytes, uint32_t len, uint32_t off);
WV_EXPORT uint32_t utl_calc_crc32_soft_ex_bEndian(const void *bytes, uint32_t len, uint32_t off);

/* CRC-32C; leave_out 0 takes the field as zero, any other value leaves it out. */
WV_EXPORT uint32_t utl_calc_crc32c_soft(const void *bytes, uint32_t len);
WV_EXPORT uint32_t utl_calc_crc32c_fast(const void *bytes, uint32_t len);
WV_EXPORT uint32_t utl_calc_crc32c_soft_ex(const void *bytes, uint32_t len, uint32_t off,
                                           int32_t leave_out);
WV_EXPORT uint32_t utl_calc_crc32c_fast_ex(const void *bytes, uint32_t len, uint32_t off,
                                           int32_t leave_out);
WV_EXPORT uint32_t utl_calc_crc32c_soft_bEndian(const void *bytes, uint32_t len);
WV_EXPORT uint32_t utl_calc_crc32c_fast_bEndian(const void *bytes, uint32_t len);
WV_EXPORT uint32_t utl_calc_crc32c_soft_ex_bEndian(const void *bytes, uint32_t len, uint32_t off,
                                                   int32_t leave_out);
WV_EXPORT uint32_t utl_calc_crc32c_fast_ex_bEndian(const void *bytes, uint32_t len, uint32_t off,
                                                   int32_t leave_out);

WV_END_DECLS

#endif /* WV_UTL_CRC_H */
