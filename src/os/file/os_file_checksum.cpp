// Checksums stored in data pages and the two buffer checksums of the page
// I/O.
#include "os/file/os_file_internal.h"
#include "wv/utl_crc.h"

namespace
{

// The fields a page checksum reads must lie inside the page: the header
// with the checksum field, and the 8 trailing bytes it leaves out.
constexpr uint32_t kMinPage = 36;
constexpr uint32_t kMinWfsPage = 44;
constexpr uint32_t kTrailer = 8;

// Lookup table of a right-shifting 16-bit CRC, filled at compile time: entry i is i shifted out
// bit by bit, XOR-ing the constant below whenever a 1 leaves the low bit.
struct Crc16Table {
    uint16_t t[256];
    constexpr Crc16Table() : t()
    {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
            t[i] = static_cast<uint16_t>(c);
        }
    }
};
constexpr Crc16Table kCrc16;

} // namespace

extern "C" {

// Gives 0 for a null page or one shorter than kMinPage. Otherwise it covers the first length - 8
// bytes without the checksum field, e.g. 8184 bytes of an 8192-byte page. Kind 1 uses CRC-32 and
// any other kind CRC-32C, whose flag is set only for kind 255.
uint32_t os_file_gen_page_checksum(const void *page, uint16_t kind, uint32_t length)
{
    if (page == nullptr || length < kMinPage)
        return 0;
    uint32_t n = length - kTrailer;
    if (kind == 1)
        return utl_calc_crc32_ex(page, n, OS_PAGE_CHECKSUM_OFF);
    return utl_calc_crc32c_fast_ex(page, n, OS_PAGE_CHECKSUM_OFF, kind == 255 ? 1 : 0);
}

// Same ranges and kind rule as above, through the big-endian CRC calls.
uint32_t os_file_gen_page_checksum_bEndian(const void *page, uint16_t kind, uint32_t length)
{
    if (page == nullptr || length < kMinPage)
        return 0;
    uint32_t n = length - kTrailer;
    if (kind == 1)
        return utl_calc_crc32_ex_bEndian(page, n, OS_PAGE_CHECKSUM_OFF);
    return utl_calc_crc32c_fast_ex_bEndian(page, n, OS_PAGE_CHECKSUM_OFF, kind == 255 ? 1 : 0);
}

// Byte 21 and the checksum field are zeroed in a copy of the 36-byte header, so the page stays
// untouched. The inverted CRC-32 of that copy seeds the CRC of bytes 36 up to length - 8, which is
// 8148 bytes for an 8192-byte page.
uint32_t os_file_gen_page_checksum_for_wfs(const void *page, uint16_t, uint32_t length)
{
    if (page == nullptr || length < kMinWfsPage)
        return 0;
    unsigned char head[kMinPage];
    memcpy(head, page, sizeof head);
    head[21] = 0;
    memset(head + OS_PAGE_CHECKSUM_OFF, 0, 4);
    uint32_t first = utl_calc_crc32(head, sizeof head);
    return utl_calc_crc32_with_crc(static_cast<const unsigned char *>(page) + kMinPage,
                                   length - kMinWfsPage, ~first);
}

// Adds every eighth byte from byte 0 to start, so length 20 adds bytes 0, 8 and 16, and keeps the
// low 31 bits. A null buffer yields start, masked.
uint32_t os_file_calc_checksum_simple(const void *buffer, uint32_t length, uint32_t start)
{
    const auto *b = static_cast<const unsigned char *>(buffer);
    uint32_t sum = start;
    if (b != nullptr)
        for (uint32_t i = 0; i < length; i += 8)
            sum += b[i];
    return sum & 0x7FFFFFFFu;
}

// Runs from the last byte back to the first. Bit 31 is always set here and always clear in the
// simple sum, and a null buffer gives 0x80000000.
uint32_t os_file_calc_checksum_strict(const void *buffer, uint32_t length)
{
    const auto *b = static_cast<const unsigned char *>(buffer);
    uint32_t crc = 0;
    if (b != nullptr)
        for (uint32_t i = length; i-- > 0;)
            crc = (crc >> 8) ^ kCrc16.t[(crc ^ b[i]) & 0xFF];
    return crc | 0x80000000u;
}

} // extern "C"
