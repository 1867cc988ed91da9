// A reader of stored row records written from the record format alone
// (length word, flag map, main area, appended area, object part, trailer),
// independent of the library's writers: the tests check the writers' bytes
// with it, and the host fixture's field locators serve records through it.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "base/codec.h"

namespace nrectest
{

// What the parser must know of a table to cut a record: the width of each stored column in
// position order, since fixed-width columns carry no length byte, and which trailer and object
// parts follow the fields.
struct Shape {
    std::vector<int> widths; // per stored position: fixed width, or -1 variable
    bool trx = false, rowid_not_stored = false, extra = false, empty_rb = false;
    bool object = false, oid_not_stored = false;
    uint32_t rowinfo_len = 0; // record-form bytes of the row info
};

struct Field {
    // The two flag-map bits for a main field, or bits 5-6 of the length byte for an appended one;
    // parse refuses 2.
    uint32_t state = 0; // 0 value, 1 changed value, 3 NULL
    uint32_t off = 0;   // offset of the bytes in the record
    std::vector<uint8_t> bytes;
};

struct Parsed {
    std::string err; // empty when the record parsed
    uint32_t len = 0;
    std::vector<Field> main, app;
    std::vector<uint8_t> oid, rowinfo;
    uint64_t extra = 0, rowid = 0, trx_id = 0;
    uint8_t rb_byte = 0;
    uint32_t rb_word = 0;
    uint16_t rb_slot = 0;
    // Set only when the trailer holds a rollback part; rb_byte, rb_word and rb_slot are its pieces
    // at offsets 0, 1 and 5, copied in host byte order.
    std::vector<uint8_t> rollback; // the 7 bytes
    uint32_t rowinfo_off = 0, oid_off = 0;
};

// Six bytes little-endian, low word first: 01 00 00 00 02 00 gives 0x200000001.
inline uint64_t le48(wv::ByteReader &r)
{
    uint64_t lo = r.u32le();
    uint64_t hi = r.u16le();
    return lo | (hi << 32);
}

inline uint32_t trailer_len(const Shape &s)
{
    // Built from six-byte ids and a 7-byte rollback: a trx trailer is rowid 6 + rollback 7 + trx
    // id 6 = 19, or 13 without the rowid; otherwise rowid + trx id = 12, or 19 with the empty
    // rollback; the extra value adds 6 on trx records.
    uint32_t n = s.trx ? (s.rowid_not_stored ? 13 : 19) : (s.empty_rb ? 19 : 12);
    return n + (s.trx && s.extra ? 6 : 0);
}

inline Parsed parse(const uint8_t *rec, size_t avail, const Shape &s)
{
    Parsed p;
    wv::ByteReader r(rec, avail);
    uint32_t len = r.u16be();
    if (r.failed() || (len & 0x8000) != 0) {
        p.err = "length word";
        return p;
    }
    p.len = len;
    const uint32_t n = static_cast<uint32_t>(s.widths.size());
    // Two flag bits per stored field, four to a byte, after the length word: five fields give 2 +
    // 2 = 4.
    const uint32_t head = 2 + (n + 3) / 4;
    const uint32_t tail = trailer_len(s);
    const uint32_t object = s.object ? (s.oid_not_stored ? 0 : 16) + s.rowinfo_len : 0;
    // After this check, rr reads within len alone; the minimum is every fixed part with no field
    // bytes.
    if (len > avail || len < head + tail + object) {
        p.err = "length outside the record";
        return p;
    }
    wv::ByteReader rr(rec, len);
    rr.skip(2);
    const uint8_t *map = rr.bytes(head - 2);
    // The field area ends where the object part and trailer, counted back from len, begin.
    const uint32_t area_end = len - tail - object;
    for (uint32_t i = 0; i < n; i++) {
        Field f;
        f.state = (map[i / 4] >> (2 * (i % 4))) & 3;
        if (f.state == 2) {
            p.err = "pair 2";
            return p;
        }
        uint32_t w = 0;
        // A fixed width is taken even for NULL; a variable field has a length only when not NULL:
        // one byte with bit 7 set (0x85 gives 5), else two bytes big-endian (0x01 0x2C gives 300).
        if (s.widths[i] >= 0) {
            w = static_cast<uint32_t>(s.widths[i]);
        } else if (f.state != 3) {
            uint8_t b = rr.u8();
            w = (b & 0x80) ? (b & 0x7F) : ((uint32_t{b} << 8) | rr.u8());
        }
        f.off = static_cast<uint32_t>(rr.pos());
        const uint8_t *d = rr.bytes(w);
        if (rr.failed() || rr.pos() > area_end) {
            p.err = "main field past the area";
            return p;
        }
        if (w != 0)
            f.bytes.assign(d, d + w);
        p.main.push_back(std::move(f));
    }
    // Each appended field takes a byte at least.
    if (rr.ok() && rr.pos() < area_end)
        p.app.reserve(area_end - rr.pos());
    // Appended fields fill the rest of the area: bit 7 set gives a 5-bit length, clear gives 13
    // bits with the next byte; 0xE0 is a NULL with no bytes.
    while (rr.ok() && rr.pos() < area_end) {
        Field f;
        uint8_t b = rr.u8();
        f.state = (b >> 5) & 3;
        uint32_t w = 0;
        if (b == 0xE0) {
            f.state = 3;
        } else if (b & 0x80) {
            w = b & 0x1F;
        } else {
            w = (uint32_t(b & 0x1F) << 8) | rr.u8();
        }
        f.off = static_cast<uint32_t>(rr.pos());
        const uint8_t *d = rr.bytes(w);
        if (rr.failed() || rr.pos() > area_end) {
            p.err = "appended field past the area";
            return p;
        }
        if (w != 0)
            f.bytes.assign(d, d + w);
        p.app.push_back(std::move(f));
    }
    // A 16-byte oid unless not stored, then the row info; both offsets are kept so callers can
    // point into the record.
    if (s.object) {
        if (!s.oid_not_stored) {
            p.oid_off = static_cast<uint32_t>(rr.pos());
            const uint8_t *d = rr.bytes(16);
            p.oid.assign(d, d + 16);
        }
        p.rowinfo_off = static_cast<uint32_t>(rr.pos());
        const uint8_t *d = rr.bytes(s.rowinfo_len);
        p.rowinfo.assign(d, d + s.rowinfo_len);
    }
    if (s.trx) {
        if (s.extra)
            p.extra = le48(rr);
        if (!s.rowid_not_stored)
            p.rowid = le48(rr);
        const uint8_t *rb = rr.bytes(7);
        if (rb != nullptr) {
            p.rollback.assign(rb, rb + 7);
            p.rb_byte = rb[0];
            memcpy(&p.rb_word, rb + 1, 4);
            memcpy(&p.rb_slot, rb + 5, 2);
        }
        p.trx_id = le48(rr);
    } else {
        // Without trx: the rollback when the shape says so, then rowid and trx id.
        if (s.empty_rb) {
            const uint8_t *rb = rr.bytes(7);
            if (rb != nullptr)
                p.rollback.assign(rb, rb + 7);
        }
        p.rowid = le48(rr);
        p.trx_id = le48(rr);
    }
    // Every byte up to len must be read; a failed read or leftover bytes give "trailer", with the
    // fields already parsed left in p.
    if (rr.failed() || !rr.at_end())
        p.err = "trailer";
    return p;
}

} // namespace nrectest
