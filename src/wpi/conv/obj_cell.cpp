// The object cells of the conversion tables: object values from the server
// into the application's handles or as tagged bytes, and handles or tagged
// bytes to the server.
#include <string.h>

#include "base/codec.h"
#include "wpi/core/desc.h"
#include "wpi/core/obj.h"

namespace
{

// The handle whose pointer the buffer holds: a live handle of the
// application (a nested one belongs to another value), or null.
wpi_obj *handle_in(const void *buf)
{
    if (buf == nullptr)
        return nullptr;
    void *h;
    memcpy(&h, buf, sizeof h);
    if (h == nullptr || hhead_magic_valid(h, WPI_HANDLE_OBJ) == 0)
        return nullptr;
    auto *obj = static_cast<wpi_obj *>(h);
    return obj->nested || obj->type == nullptr ? nullptr : obj;
}

int32_t fill_handle(wpi_obj *obj, const uint8_t *value, uint32_t len, zone_info *zone)
{
    wpi_clear_obj_val(obj);
    obj->val_kind = 2;
    obj->svr_sel = zone != nullptr ? zone->svr_sel : -1;
    int32_t rc = wpi_comp_data_from_byte(value, static_cast<int32_t>(len), obj);
    if (rc < 0) {
        wpi_clear_obj_val(obj);
        return rc;
    }
    return 70000;
}

void put_header(uint8_t *out, const dtype_info *type, uint32_t d)
{
    wv::store_le32(out, WPI_OBJ_MAGIC);
    wv::store_le32(out + 4, d);
    wpi_get_type_desc(type, out + 8);
}

// Tagged bytes checked against the column's type: the length of their
// description, or WPI_ERR_CONVERT when they are not the column's (nor adjustable to
// it under the context's flag).
int64_t checked_desc(const uint8_t *src, int64_t len, const dtype_info *type, const zone_info *zone,
                     bool *adjusted)
{
    *adjusted = false;
    if (src == nullptr || len < 0 || len > INT32_MAX)
        return WPI_ERR_CONVERT;
    uint8_t *desc = nullptr;
    uint32_t d = 0;
    uint8_t v = wpi_is_valid_cls_data(src, static_cast<int32_t>(len), type, &desc, &d);
    if (v != 1)
        wpi_obj_free_bytes(desc);
    if (v == 1)
        return d;
    // Result 2: the stored description has the column's length (the header
    // says so) but other bytes.
    if (v == 2 && zone != nullptr && zone->adjust_obj == 1 &&
        wpi_can_adjust_obj_data(src + 8, d, type, zone->local_code)) {
        *adjusted = true;
        return d;
    }
    return WPI_ERR_CONVERT;
}

} // namespace

int32_t wpi_dobj2cobj(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                      int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                      int64_t *full)
{
    // The buffer holds the application's handle pointer.
    if (buf != nullptr && cap < static_cast<int64_t>(sizeof(void *)))
        return WPI_ERR_BUFFER_SHORT;
    wpi_obj *obj = handle_in(buf);
    if (obj == nullptr || !wpi_type_is_same(obj->type, type))
        return WPI_ERR_INVALID_DATA_BUFFER;
    int32_t rc = fill_handle(obj, value, len, zone);
    if (rc < 0)
        return rc;
    *consumed = static_cast<int32_t>(len);
    *written = *full = 8;
    return 70000;
}

int32_t wpi_dblob2ccls(const uint8_t *value, uint32_t len, const dtype_info *, void *buf,
                       int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                       int64_t *full)
{
    // The buffer holds the application's handle pointer.
    if (buf != nullptr && cap < static_cast<int64_t>(sizeof(void *)))
        return WPI_ERR_BUFFER_SHORT;
    wpi_obj *obj = handle_in(buf);
    if (obj == nullptr || len > INT32_MAX)
        return WPI_ERR_INVALID_DATA_BUFFER;
    uint8_t *desc = nullptr;
    uint32_t d = 0;
    if (wpi_is_valid_cls_data(value, static_cast<int32_t>(len), obj->type, &desc, &d) != 1) {
        wpi_obj_free_bytes(desc);
        return WPI_ERR_INVALID_DATA_BUFFER;
    }
    int32_t rc = fill_handle(obj, value + 8 + d, len - 8 - d, zone);
    if (rc < 0)
        return rc;
    *consumed = static_cast<int32_t>(len);
    *written = *full = 8;
    return 70000;
}

int32_t wpi_dcls2cbin(const uint8_t *value, uint32_t len, const dtype_info *type, void *buf,
                      int64_t cap, zone_info *, int32_t *consumed, int64_t *written, int64_t *full)
{
    uint32_t d = wpi_calc_type_desc_len(type);
    int64_t total = 8 + int64_t(d) + len;
    *full = total;
    if (buf == nullptr)
        return 70004;
    if (cap < total)
        return WPI_ERR_BUFFER_SHORT;
    auto *out = static_cast<uint8_t *>(buf);
    put_header(out, type, d);
    if (len > 0)
        memcpy(out + 8 + d, value, len);
    *consumed = static_cast<int32_t>(len);
    *written = total;
    return 70000;
}

int32_t wpi_cbin2dblob_obj(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                           const dtype_info *type, zone_info *zone, int64_t *written,
                           int64_t *used_chars, int64_t *used_bytes)
{
    const auto *s = static_cast<const uint8_t *>(src);
    bool adjusted = false;
    int64_t d = checked_desc(s, src_len, type, zone, &adjusted);
    if (d < 0)
        return static_cast<int32_t>(d);
    if (src_len > dst_cap)
        return WPI_ERR_STRING_TRUNCATED;
    auto *out = static_cast<uint8_t *>(dst);
    if (adjusted) {
        put_header(out, type, static_cast<uint32_t>(d));
        memcpy(out + 8 + d, s + 8 + d, static_cast<size_t>(src_len - 8 - d));
    } else {
        memcpy(out, s, static_cast<size_t>(src_len));
    }
    *written = *used_chars = *used_bytes = src_len;
    return 70000;
}

int32_t wpi_cbin2dcls(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                      const dtype_info *type, zone_info *zone, int64_t *written,
                      int64_t *used_chars, int64_t *used_bytes)
{
    const auto *s = static_cast<const uint8_t *>(src);
    bool adjusted = false;
    int64_t d = checked_desc(s, src_len, type, zone, &adjusted);
    if (d < 0)
        return static_cast<int32_t>(d);
    int64_t part = src_len - 8 - d;
    if (part <= 0)
        return WPI_ERR_CONVERT;
    *used_chars = *used_bytes = src_len;
    if (part > dst_cap)
        return 70002;
    memcpy(dst, s + 8 + d, static_cast<size_t>(part));
    *written = part;
    return 70000;
}

int32_t wpi_cobj2dobj(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                      const dtype_info *type, zone_info *zone, int64_t *written,
                      int64_t *used_chars, int64_t *used_bytes)
{
    wpi_obj *obj = handle_in(src);
    if (obj == nullptr || obj->val_kind == 2 || !wpi_type_is_same(obj->type, type))
        return WPI_ERR_INVALID_DATA_BUFFER;
    uint32_t pos = 0;
    int32_t rc = wpi_comp_data_to_byte(
        static_cast<uint8_t *>(dst),
        dst_cap > INT32_MAX ? INT32_MAX : static_cast<int32_t>(dst_cap), zone, obj, &pos);
    if (rc < 0)
        return rc;
    *used_chars = *used_bytes = src_len;
    if (rc == 70002)
        return 70002;
    *written = pos;
    return 70000;
}

int32_t wpi_cobj2dblob(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                       const dtype_info *type, zone_info *zone, int64_t *written,
                       int64_t *used_chars, int64_t *used_bytes)
{
    if (!wpi_is_obj_blob(type))
        return WPI_ERR_NO_CONVERSION;
    wpi_obj *obj = handle_in(src);
    if (obj != nullptr && !wpi_type_is_same(obj->type, type))
        return WPI_ERR_NO_CONVERSION;
    if (obj == nullptr || obj->val_kind != 1)
        return WPI_ERR_INVALID_DATA_BUFFER;
    uint32_t d = wpi_calc_type_desc_len(obj->type);
    *used_chars = *used_bytes = src_len;
    if (dst_cap < 8 + int64_t(d))
        return 70002;
    auto *out = static_cast<uint8_t *>(dst);
    // The handle's own type describes the value: the column's may be an
    // object BLOB of any class.
    put_header(out, obj->type, d);
    uint32_t pos = 8 + d;
    int64_t cap = dst_cap > INT32_MAX ? INT32_MAX : dst_cap;
    int32_t rc = wpi_comp_data_to_byte(out, static_cast<int32_t>(cap), zone, obj, &pos);
    if (rc < 0)
        return rc;
    if (rc == 70002)
        return 70002;
    *written = pos;
    return 70000;
}

bool wpi_obj_batch_items(const wpi_desc *ird, const uint8_t *data, uint32_t len,
                         std::vector<uint8_t> &copy)
{
    // Which code a server writes in a batch item for an object column is
    // not fixed anywhere; this client takes it to be the column's own
    // described code (CLASS, ARRAY, RECORD or SARRAY, as its record says),
    // each value the object's byte form in a variable-length cell. The data
    // layer builds no batch column of those codes, so such a column is
    // handed over as the VARBINARY column it is laid out as; the fill picks
    // its cells by the record's type all the same.
    constexpr uint32_t kHead = 15;
    constexpr uint16_t kVarbinary = 18;
    bool any = false;
    for (uint16_t c = 1; c <= ird->count && !any; ++c) {
        const ird_rec *r = wpi_ird_rec(ird, c);
        any = r != nullptr && wpi_dtype_is_obj_low(r->col.dtype.type) != 0;
    }
    if (!any)
        return false;
    copy.assign(data, data + len);
    // The items were walked before; a length out of bounds ends the walk
    // all the same, and the unpack refuses what follows.
    for (uint32_t at = 0; len - at >= kHead;) {
        wv::ByteReader head(copy.data() + at, len - at);
        head.skip(4);
        const uint16_t ncols = head.u16le();
        const uint32_t item_len = head.u32le();
        if (!head.ok() || item_len < kHead || item_len > len - at)
            break;
        uint8_t *types = copy.data() + at + kHead;
        for (uint32_t c = 0; c < ncols && c < ird->count && kHead + 2 * (c + 1) <= item_len; ++c) {
            const ird_rec *r = wpi_ird_rec(ird, c + 1);
            if (r != nullptr && wpi_dtype_is_obj_low(r->col.dtype.type) != 0 &&
                wv::load_le16(types + 2 * c) == static_cast<uint16_t>(r->col.dtype.type))
                wv::store_le16(types + 2 * c, kVarbinary);
        }
        at += item_len;
    }
    return true;
}
