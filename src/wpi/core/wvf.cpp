// The product family's common file header: build, read back, check.
#include "wv/wvf.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "base/codec.h"
#include "wv/utl_crc.h"
#include "wv/utl_version.h"

namespace
{

constexpr char kTag[6] = {'W', 'V', 'F', 'I', 'L', 'E'};
constexpr uint32_t kCrcAt = 60;

} // namespace

WV_EXPORT uint32_t wvf_build_head(uint8_t *head, uint32_t type)
{
    time_t now = time(nullptr);
    // A clock before the epoch cannot be dated; the latest 32-bit second is
    // written rather than a date that would pass for a real one.
    if (now < 0)
        now = INT32_MAX;
    struct tm tm_now = {};
    localtime_r(&now, &tm_now);
    // Built in a local image and copied out whole: the caller's buffer is
    // written only once the header is complete.
    uint8_t image[WVF_HEAD_SIZE];
    wv::ByteWriter w(image, sizeof image);
    w.bytes(kTag, sizeof kTag);
    w.u32le(type);
    w.u32le(utl_global_version_to_number());
    w.u16le(static_cast<uint16_t>(tm_now.tm_year + 1900));
    w.u8(static_cast<uint8_t>(tm_now.tm_mon + 1));
    w.u8(static_cast<uint8_t>(tm_now.tm_mday));
    w.u8(static_cast<uint8_t>(tm_now.tm_hour));
    w.u8(static_cast<uint8_t>(tm_now.tm_min));
    w.u8(static_cast<uint8_t>(tm_now.tm_sec));
    w.fill(0, kCrcAt - w.pos());
    const uint32_t crc = utl_calc_crc32(image, kCrcAt);
    w.u32le(crc);
    w.fill(0, sizeof image - w.pos());
    memcpy(head, image, sizeof image);
    return crc;
}

WV_EXPORT void wvf_resolve_head_info(const uint8_t *head, uint32_t *type, uint32_t *version,
                                     char *time_text)
{
    wv::ByteReader r(head, WVF_HEAD_SIZE);
    r.skip(sizeof kTag);
    const uint32_t t = r.u32le();
    const uint32_t v = r.u32le();
    const unsigned year = r.u16le();
    const unsigned month = r.u8(), day = r.u8(), hour = r.u8(), minute = r.u8(), second = r.u8();
    if (type != nullptr)
        *type = t;
    if (version != nullptr)
        *version = v;
    if (time_text != nullptr)
        snprintf(time_text, WVF_TIME_TEXT_SIZE, "%04u-%02u-%02u %02u:%02u:%02u", year % 10000,
                 month % 100, day % 100, hour % 100, minute % 100, second % 100);
}

WV_EXPORT int32_t wvf_file_type_is_valid(uint32_t type)
{
    return type >= WVF_TYPE_MIN && type <= WVF_TYPE_MAX ? 1 : 0;
}

WV_EXPORT int32_t wvf_file_is_valid(const uint8_t *head, uint32_t type)
{
    if (head == nullptr)
        return 0;
    wv::ByteReader r(head, WVF_HEAD_SIZE);
    const uint8_t *tag = r.bytes(sizeof kTag);
    const uint32_t stored_type = r.u32le();
    r.skip(kCrcAt - r.pos());
    const uint32_t crc = r.u32le();
    if (!r.ok() || crc != utl_calc_crc32(head, kCrcAt) || memcmp(tag, kTag, sizeof kTag) != 0)
        return 0;
    return wvf_file_type_is_valid(stored_type) == 1 && stored_type == type ? 1 : 0;
}
