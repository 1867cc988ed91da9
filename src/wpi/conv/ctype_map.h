// The three conversion tables: C type to server form, server form to C type
// one value at a time, and server form to C type over a run of rows of one
// column batch. A table entry is a cell; the dispatchers are the only
// callers of cells.
#pragma once

#include <stdint.h>

#include <array>

#include "wpi/core/conn.h"
#include "wpi/core/wpi_pub.h"
#include "wv/wpi_ctype.h"

struct bdta3_col;
struct fill_info;
struct err_info;

// 35 C types (0 to 34) by 29 server slots.
#define WPI_MAP_CTYPES 35
#define WPI_MAP_SLOTS 29
#define WPI_MAP_SIZE (WPI_MAP_CTYPES * WPI_MAP_SLOTS)

// C to server: source, source length, destination, its capacity, the target
// type, the context; out bytes written, source characters used, source
// bytes used.
typedef int32_t (*c2d_cell)(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                            const dtype_info *type, zone_info *zone, int64_t *written,
                            int64_t *used_chars, int64_t *used_bytes);

// Server to C, one value: the value, its length, the column type, the
// destination and its capacity, the context; out source bytes consumed,
// bytes written (terminator excluded), full length of the converted value.
typedef int32_t (*d2c_cell)(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                            int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                            int64_t *full);

// Server to C, rows [first, first + n) of one batch column into the bound
// array; per-row outcomes go to err and the indicators. 70000 or a code
// that fails the whole call.
typedef int32_t (*d2c_ex_cell)(const bdta3_col *col, uint32_t first, uint32_t n,
                               const dtype_info *type, zone_info *zone, int32_t *consumed,
                               int64_t *returned, fill_info *fill, err_info *err);

// Static data, built at compile time. Entry C type x 29 + slot.
extern const std::array<c2d_cell, WPI_MAP_SIZE> c2d_map;
// Entries slot x 35 + C type.
extern const std::array<d2c_cell, WPI_MAP_SIZE> d2c_map;
extern const std::array<d2c_ex_cell, WPI_MAP_SIZE> d2c_map_ex;

// The slot of a server type code, or -1 for a code that has none. Unlike
// wpi_get_client_dtype, which passes unknown codes through, a code such as
// 24 or 29 gets no slot here, so that it never reaches the cell of the slot
// with the same number.
int32_t wpi_ctype_slot(int32_t type);

// The cell of a pair, null when the pair does not convert (C type outside 0
// to 34, a type code without a slot, an empty entry).
c2d_cell wpi_c2d_lookup(int32_t ctype, int32_t type);
d2c_cell wpi_d2c_lookup(int32_t type, int32_t ctype);
d2c_ex_cell wpi_d2c_ex_lookup(int32_t type, int32_t ctype);

// The cell of entries whose conversion is not served by this build: it
// answers WPI_ERR_NO_CONVERSION like an empty entry and writes nothing.
int32_t wpi_c2d_unserved(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                         const dtype_info *type, zone_info *zone, int64_t *written,
                         int64_t *used_chars, int64_t *used_bytes);
int32_t wpi_d2c_unserved(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                         int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                         int64_t *full);
int32_t wpi_d2c_ex_unserved(const bdta3_col *col, uint32_t first, uint32_t n,
                            const dtype_info *type, zone_info *zone, int32_t *consumed,
                            int64_t *returned, fill_info *fill, err_info *err);

// ---- Which pairs convert ----------------------------------------------------

namespace wpi_map
{

constexpr uint64_t bit(int n)
{
    return uint64_t(1) << n;
}
constexpr uint64_t span(int lo, int hi)
{
    uint64_t m = 0;
    for (int i = lo; i <= hi; ++i)
        m |= bit(i);
    return m;
}

// C to server: per C type, the slots with a cell.
inline constexpr uint64_t kC2dSlots[WPI_MAP_CTYPES] = {
    /* 0 NCHAR */ span(0, 3) | span(5, 12) | span(14, 23) | bit(28),
    /* 1 SSHORT */ span(0, 3) | span(5, 11) | bit(13) | span(19, 21),
    /* 2 USHORT */ span(0, 3) | span(5, 11) | bit(13) | span(19, 21),
    /* 3 SLONG */ span(0, 3) | span(5, 11) | bit(13) | span(19, 21) | bit(28),
    /* 4 ULONG */ span(0, 3) | span(5, 11) | bit(13) | span(19, 21) | bit(28),
    /* 5 FLOAT */ span(0, 3) | span(5, 11) | bit(19),
    /* 6 DOUBLE */ span(0, 3) | span(5, 11) | bit(19),
    /* 7 BIT */ span(0, 3) | span(5, 11) | bit(13) | bit(19),
    /* 8 STINYINT */ span(0, 3) | span(5, 11) | bit(13) | span(19, 21),
    /* 9 UTINYINT */ span(0, 3) | span(5, 11) | bit(13) | span(19, 21),
    /* 10 SBIGINT */ span(0, 3) | span(5, 11) | bit(13) | span(19, 21) | bit(28),
    /* 11 UBIGINT */ span(0, 3) | span(5, 11) | bit(13) | span(19, 21) | bit(28),
    /* 12 BINARY */ span(0, 3) | span(5, 12) | span(14, 19) | bit(24) | bit(26) | bit(28),
    /* 13 DATE */ span(0, 2) | bit(14) | bit(16) | bit(19),
    /* 14 TIME */ span(0, 2) | span(15, 16) | bit(19) | span(22, 23),
    /* 15 TIMESTAMP */ span(0, 2) | span(14, 16) | bit(19) | span(22, 23),
    /* 16 NUMERIC */ span(0, 3) | span(5, 11) | bit(19),
    /* 17 YEAR */ span(0, 3) | span(5, 11) | bit(19) | bit(20),
    /* 18 MONTH */ span(0, 3) | span(5, 11) | bit(19) | bit(20),
    /* 19 DAY */ span(0, 3) | span(5, 11) | bit(19) | bit(21),
    /* 20 HOUR */ span(0, 3) | span(5, 11) | bit(19) | bit(21),
    /* 21 MINUTE */ span(0, 3) | span(5, 11) | bit(19) | bit(21),
    /* 22 SECOND */ span(0, 3) | span(5, 11) | bit(19) | bit(21),
    /* 23 YEAR TO MONTH */ span(0, 2) | bit(19) | bit(20),
    /* 24 DAY TO HOUR */ span(0, 2) | bit(19) | bit(21),
    /* 25 */ span(0, 2) | bit(19) | bit(21),
    /* 26 */ span(0, 2) | bit(19) | bit(21),
    /* 27 */ span(0, 2) | bit(19) | bit(21),
    /* 28 */ span(0, 2) | bit(19) | bit(21),
    /* 29 MINUTE TO SECOND */ span(0, 2) | bit(19) | bit(21),
    /* 30 DEFAULT */ span(0, 3) | span(5, 20) | span(22, 23),
    /* 31 CLASS */ bit(12) | bit(24),
    /* 32 RECORD */ bit(25),
    /* 33 ARRAY */ bit(12) | bit(24) | bit(26),
    /* 34 SARRAY */ bit(27),
};

// Server to C, one value: per slot, the C types with a cell.
inline constexpr uint64_t kD2cCtypes[WPI_MAP_SLOTS] = {
    /* 0 CHAR */ span(0, 30),
    /* 1 CHAR */ span(0, 30),
    /* 2 VARCHAR */ span(0, 30),
    /* 3 BIT */ span(0, 12) | bit(16) | bit(30),
    /* 4 */ 0,
    /* 5 TINYINT */ span(0, 12) | span(16, 22) | bit(30),
    /* 6 SMALLINT */ span(0, 12) | span(16, 22) | bit(30),
    /* 7 INT */ span(0, 12) | span(16, 22) | bit(30),
    /* 8 BIGINT */ span(0, 12) | span(16, 22) | bit(30),
    /* 9 DEC */ span(0, 12) | span(16, 22) | bit(30),
    /* 10 REAL */ span(0, 12) | span(16, 22) | bit(30),
    /* 11 DOUBLE */ span(0, 12) | span(16, 22) | bit(30),
    /* 12 BLOB */ bit(0) | bit(12) | bit(30) | bit(31) | bit(33),
    /* 13 BOOLEAN */ span(1, 4) | span(7, 11) | bit(30),
    /* 14 DATE */ bit(0) | bit(12) | bit(13) | bit(15) | bit(30),
    /* 15 TIME */ bit(0) | bit(12) | bit(14) | bit(15) | bit(30),
    /* 16 TIMESTAMP */ bit(0) | span(12, 15) | bit(30),
    /* 17 BINARY */ bit(0) | span(10, 12) | bit(30),
    /* 18 VARBINARY */ bit(0) | bit(12) | bit(30),
    /* 19 TEXT */ span(0, 30),
    /* 20 INTERVAL YEAR-MONTH */ span(0, 12) | bit(16) | span(17, 18) | bit(23),
    /* 21 INTERVAL DAY-TIME */ span(0, 12) | bit(16) | span(19, 22) | span(24, 29),
    /* 22 TIME WITH TIME ZONE */ bit(0) | bit(30),
    /* 23 TIMESTAMP WITH TIME ZONE */ bit(0) | bit(15) | bit(30),
    /* 24 CLASS */ bit(12) | bit(31) | bit(33),
    /* 25 RECORD */ bit(32),
    /* 26 ARRAY */ bit(12) | bit(33),
    /* 27 SARRAY */ bit(34),
    /* 28 ROWID */ bit(0) | bit(3) | bit(4) | span(10, 12),
};

// The batch table has the entries of the one-value table but none for BLOB,
// BOOLEAN, TEXT and the object slots: those values convert one at a time.
constexpr uint64_t d2c_ex_ctypes(int slot)
{
    return (slot == 12 || slot == 13 || slot == 19 || (slot >= 24 && slot <= 27))
               ? 0
               : kD2cCtypes[slot];
}

} // namespace wpi_map
