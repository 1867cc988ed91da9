// Bitmap runs: n consecutive equal bits found (and claimed) forward or with
// wrap-around, whole bytes of one value passed over at once.
#include <string.h>

#include "wv/darr.h"

namespace
{

// Sets or clears n bits from absolute bit position pos.
void set_bits(uint8_t *bitmap, bool value, uint64_t pos, uint64_t n)
{
    // Bits are numbered from the low end of each byte, so bit pos lives in byte pos >> 3 under
    // mask 1 << (pos & 7); this loop handles bits up to the next byte boundary. Example: pos 5, n
    // 10 sets bits 5 to 7 of byte 0, leaving pos 8 and n 7.
    while (n > 0 && (pos & 7) != 0) {
        uint8_t mask = static_cast<uint8_t>(1u << (pos & 7));
        bitmap[pos >> 3] = value ? (bitmap[pos >> 3] | mask) : (bitmap[pos >> 3] & ~mask);
        ++pos;
        --n;
    }
    // Now byte-aligned, so whole bytes are written at once and pos jumps past them.
    if (n >= 8) {
        memset(bitmap + (pos >> 3), value ? 0xFF : 0, n >> 3);
        pos += n & ~uint64_t{7};
        n &= 7;
    }
    // The fewer than 8 bits left are the low bits of the byte at pos. In the example above, n 7
    // gives mask 0x7F on byte 1.
    if (n > 0) {
        uint8_t mask = static_cast<uint8_t>((1u << n) - 1);
        bitmap[pos >> 3] = value ? (bitmap[pos >> 3] | mask) : (bitmap[pos >> 3] & ~mask);
    }
}

} // namespace

extern "C" {

void bitmap_set_val(uint8_t *bitmap, int32_t value, uint32_t byte, uint16_t bit, uint32_t n)
{
    // The bit offset is added without limit, so a bit of 9 lands in the following byte.
    set_bits(bitmap, value != 0, uint64_t{byte} * 8 + bit, n);
}

uint32_t bitmap_get_next_val_forward(uint8_t *bitmap, uint32_t from, uint32_t n, uint32_t to,
                                     int32_t value, int32_t take, uint32_t base)
{
    // Positions are absolute, but the bitmap holds only bits from base on: bit p is read at p -
    // base.
    if (from < base)
        from = base;
    // The run must end by to; the sum is taken in 64 bits so that from + n cannot wrap.
    if (n == 0 || uint64_t{from} + n > to)
        return BITMAP_NOT_FOUND;
    const bool want = value != 0;
    const uint8_t same = want ? 0xFF : 0x00;
    uint64_t start = 0, count = 0;
    uint64_t p = from;
    while (p < to) {
        uint64_t rel = p - base;
        uint8_t b = bitmap[rel >> 3];
        // An aligned byte that lies wholly below to and is all one value is taken in one step. A
        // byte of the wanted value adds 8 to the run, and count may pass n. A byte of the other
        // value ends the run. Mixed bytes are checked bit by bit.
        if ((rel & 7) == 0 && p + 8 <= to && (b == same || b == static_cast<uint8_t>(~same))) {
            if (b != same) {
                count = 0;
            } else {
                if (count == 0)
                    start = p;
                count += 8;
                if (count >= n)
                    break;
            }
            p += 8;
            continue;
        }
        if ((((b >> (rel & 7)) & 1) != 0) == want) {
            if (count == 0)
                start = p;
            if (++count >= n)
                break;
        } else {
            count = 0;
        }
        ++p;
    }
    if (count < n)
        return BITMAP_NOT_FOUND;
    // With take set, the n found bits are flipped to the other value so that a later search skips
    // them.
    if (take != 0)
        set_bits(bitmap, !want, start - base, n);
    return static_cast<uint32_t>(start);
}

uint32_t bitmap_get_next_val_cycle(uint8_t *bitmap, uint32_t lo, uint32_t hi, uint32_t from,
                                   uint32_t n, int32_t value, int32_t take, uint32_t base)
{
    if (n == 0 || uint64_t{lo} + n > hi)
        return BITMAP_NOT_FOUND;
    // The start is clamped into [lo, hi - 1]. Example: lo 0, hi 100, from 150 gives s 99.
    uint32_t s = from < lo ? lo : (from >= hi ? hi - 1 : from);
    // The pass from s to hi is tried only if a run of n fits there. With s 99 and n 4 it is
    // skipped.
    if (uint64_t{s} + n <= hi) {
        uint32_t r = bitmap_get_next_val_forward(bitmap, s, n, hi, value, take, base);
        if (r != BITMAP_NOT_FOUND)
            return r;
    }
    // The second pass searches lo up to s, so its runs end at or before s.
    if (uint64_t{lo} + n > s)
        return BITMAP_NOT_FOUND;
    return bitmap_get_next_val_forward(bitmap, lo, n, s, value, take, base);
}

} // extern "C"
