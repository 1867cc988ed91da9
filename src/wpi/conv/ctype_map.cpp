// The slot rule and the lookups of all three tables.
#include "wpi/conv/ctype_map.h"
#include "wv/wpi_err.h"

// c2d_map is defined with its cells, in ctype2dtype.cpp.

int32_t wpi_ctype_slot(int32_t type)
{
    // Codes 0 to 3, 5 to 23 and 28 are their own slot; 4, 24, 25 and codes from 29 up fall through
    // to the switch.
    if ((type >= 0 && type <= 3) || (type >= 5 && type <= 23) || type == 28)
        return type;
    // The remaining codes share or take a slot: 26 reads through slot 16, 27 through slot 23, and
    // 117, 119, 121 and 122 land in slots 26, 24, 25 and 27.
    switch (type) {
    case 26:
        return 16;
    case 27:
        return 23;
    case 117:
        return 26;
    case 119:
        return 24;
    case 121:
        return 25;
    case 122:
        return 27;
    default:
        return -1;
    }
}

c2d_cell wpi_c2d_lookup(int32_t ctype, int32_t type)
{
    int32_t slot = wpi_ctype_slot(type);
    // Both indices are checked before indexing, so the entry stays inside the table; C type 2 with
    // slot 16 reads entry 2 x 29 + 16 = 74.
    if (ctype < 0 || ctype >= WPI_MAP_CTYPES || slot < 0)
        return nullptr;
    return c2d_map[ctype * WPI_MAP_SLOTS + slot];
}

d2c_cell wpi_d2c_lookup(int32_t type, int32_t ctype)
{
    int32_t slot = wpi_ctype_slot(type);
    if (ctype < 0 || ctype >= WPI_MAP_CTYPES || slot < 0)
        return nullptr;
    // The server-to-C tables are slot-major: slot 16, C type 2 reads entry 16 x 35 + 2 = 562.
    return d2c_map[slot * WPI_MAP_CTYPES + ctype];
}

d2c_ex_cell wpi_d2c_ex_lookup(int32_t type, int32_t ctype)
{
    int32_t slot = wpi_ctype_slot(type);
    if (ctype < 0 || ctype >= WPI_MAP_CTYPES || slot < 0)
        return nullptr;
    // Same layout as d2c_map, so a pair has the same entry number in both tables.
    return d2c_map_ex[slot * WPI_MAP_CTYPES + ctype];
}

int32_t wpi_c2d_unserved(const void *, int64_t, void *, int64_t, const dtype_info *, zone_info *,
                         int64_t *, int64_t *, int64_t *)
{
    // None of the output pointers are written.
    return WPI_ERR_NO_CONVERSION;
}

int32_t wpi_d2c_unserved(const uint8_t *, uint32_t, const dtype_info *, void *, int64_t,
                         zone_info *, int32_t *, int64_t *, int64_t *)
{
    return WPI_ERR_NO_CONVERSION;
}

int32_t wpi_d2c_ex_unserved(const bdta3_col *, uint32_t, uint32_t, const dtype_info *, zone_info *,
                            int32_t *, int64_t *, fill_info *, err_info *)
{
    return WPI_ERR_NO_CONVERSION;
}
