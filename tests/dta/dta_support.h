// What the batch tests share: a memory object that knows its blocks, records
// its largest request and can fail the N-th; a session with an error stack;
// settings put back after each test; and the packed-item writer, made from
// the format's tables (there is no packer in the library to borrow from).
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "base/codec.h"
#include "npar/dl_para.h"
#include "wv/bdta3.h"
#include "wv/calc_var.h"
#include "wv/cpr.h"
#include "wv/dta_var.h"
#include "wv/mbs.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"
#include "wv/wverr.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

namespace dtatest
{

struct Tracker {
    std::map<void *, uint64_t> live;
    uint64_t allocs = 0;
    uint64_t fail_at = 0; // the N-th request (1-based) and every later one fail
    uint64_t largest = 0;
    rt_memobj obj{};

    Tracker()
    {
        obj.alloc = &Tracker::alloc;
        obj.free = &Tracker::free;
        obj.src = this;
        obj.kind = RT_MEMOBJ_POOL;
    }
    ~Tracker()
    {
        for (auto &[p, n] : live)
            ::free(p);
    }
    Tracker(const Tracker &) = delete;
    Tracker &operator=(const Tracker &) = delete;

    rt_memobj *mo() { return &obj; }
    size_t blocks() const { return live.size(); }

    static void *alloc(sess_ctx *, void *src, uint64_t len, const char *, uint32_t)
    {
        auto *t = static_cast<Tracker *>(src);
        ++t->allocs;
        t->largest = std::max(t->largest, len);
        if (t->fail_at != 0 && t->allocs >= t->fail_at)
            return nullptr;
        // Requests no batch may make are refused here, never tried.
        if (len > (3ull << 30))
            return nullptr;
        void *p = ::malloc(len > 0 ? len : 1);
        // Fresh blocks hold garbage, so that nothing can count on zeros.
        memset(p, 0xA5, len);
        t->live[p] = len;
        return p;
    }
    static int32_t free(sess_ctx *, void *src, void *p)
    {
        auto *t = static_cast<Tracker *>(src);
        if (t->live.erase(p) == 0) {
            ADD_FAILURE() << "free of a block the memory object never gave";
            return 0;
        }
        ::free(p);
        return 0;
    }
};

struct Session {
    sess_ctx ctx{};
    wverr_stk stk{};
    Session(const Session &) = delete;
    Session()
    {
        static const bool ready = [] {
            ucvt_init();
            return wverr_sys_init(1, 0) == 0;
        }();
        EXPECT_TRUE(ready);
        wverr_stk_init_ex(&ctx, &stk, 1);
    }
    sess_ctx *get() { return &ctx; }
    int32_t top_code() const { return stk.n_items > 0 ? stk.items[stk.n_items - 1].code : 0; }
    bool has(int32_t code, const char *fn) const
    {
        for (uint32_t i = 0; i < stk.n_items; i++)
            if (stk.items[i].code == code && strcmp(stk.items[i].func_name, fn) == 0)
                return true;
        return false;
    }
    void clear() { wverr_stk_clear(&ctx); }
};

inline void set_charset(int32_t code)
{
    global_calc_var.char_code = code;
    wv_init_mb_char_fun();
    wv_init_mb_char_fun_ex();
}

// The character functions as a program finds them before any set-up: text
// compares byte by byte. Set up under the settings' own case rule (off by
// default), they would fold case for every later test of the program.
inline void reset_charset()
{
    const int32_t cs = global_calc_var.case_sensitive;
    global_calc_var.case_sensitive = 1;
    set_charset(0);
    global_calc_var.case_sensitive = cs;
}

class BatchTest : public ::testing::Test
{
  protected:
    void SetUp() override { var_ = global_dta_var; }
    void TearDown() override
    {
        global_dta_var = var_;
        wv::dl::para_set_reader(nullptr);
        reset_charset();
    }
    dta_var var_{};
};

/* ---- Packed items ---------------------------------------------------------- */

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put16(Bytes &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put64(Bytes &b, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Value encodings, one function per row of the format's table.
namespace enc
{
inline Bytes str(const std::string &s, int32_t blanks = 0)
{
    Bytes b;
    put32(b, static_cast<uint32_t>(blanks));
    put32(b, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
inline Bytes i4(int32_t v)
{
    Bytes b;
    put32(b, static_cast<uint32_t>(v));
    return b;
}
inline Bytes i8(int64_t v)
{
    Bytes b;
    put64(b, static_cast<uint64_t>(v));
    return b;
}
inline Bytes f4(float v)
{
    uint32_t u;
    memcpy(&u, &v, 4);
    return i4(static_cast<int32_t>(u));
}
inline Bytes f8(double v)
{
    uint64_t u;
    memcpy(&u, &v, 8);
    return i8(static_cast<int64_t>(u));
}
// The plain 28-byte decimal: the working value's head and 22 stored bytes.
inline Bytes dec_plain(const xdec &v)
{
    Bytes b;
    b.push_back(v.sign);
    b.push_back(v.ndigits);
    b.push_back(v.rscale);
    put16(b, static_cast<uint16_t>(v.weight));
    b.push_back(v.len);
    b.insert(b.end(), v.value, v.value + 22);
    return b;
}
inline Bytes dec_ext(const uint8_t *rec, uint32_t len)
{
    Bytes b;
    put32(b, len);
    b.insert(b.end(), rec, rec + len);
    return b;
}
inline Bytes date12(int16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s, uint32_t us,
                    int16_t zone)
{
    Bytes b;
    put16(b, static_cast<uint16_t>(y));
    b.insert(b.end(), {mo, d, h, mi, s});
    b.push_back(static_cast<uint8_t>(us));
    b.push_back(static_cast<uint8_t>(us >> 8));
    b.push_back(static_cast<uint8_t>(us >> 16));
    put16(b, static_cast<uint16_t>(zone));
    return b;
}
inline Bytes raw(const void *p, size_t n)
{
    const auto *c = static_cast<const uint8_t *>(p);
    return Bytes(c, c + n);
}
inline Bytes ivym(int32_t y, int32_t m, int32_t type)
{
    Bytes b;
    put32(b, static_cast<uint32_t>(y));
    put32(b, static_cast<uint32_t>(m));
    put32(b, static_cast<uint32_t>(type));
    return b;
}
// Plain order: days, fraction, hours, minutes, type word, seconds.
inline Bytes ivdt_plain(const interval_dt &v)
{
    Bytes b;
    for (int32_t x : {v.days, v.fraction, v.hours, v.minutes, v.type, v.seconds})
        put32(b, static_cast<uint32_t>(x));
    return b;
}
inline Bytes ivdt_ext(const interval_dt &v)
{
    uint8_t rec[24];
    wv_interval_dt_write_to_rec(&v, rec);
    return raw(rec, 24);
}
inline Bytes rowid(uint16_t first, uint32_t second, uint64_t row48)
{
    Bytes b(12);
    wv::store_be16(b.data(), first);
    wv::store_be32(b.data() + 2, second);
    wv::store_be16(b.data() + 6, static_cast<uint16_t>(row48 >> 32));
    wv::store_be32(b.data() + 8, static_cast<uint32_t>(row48));
    return b;
}
inline Bytes bt_p(int32_t page, uint16_t slot)
{
    Bytes b;
    put32(b, static_cast<uint32_t>(page));
    put16(b, slot);
    return b;
}
// Travels as first, second, third, fifth, fourth.
inline Bytes mvcc(int64_t a, int64_t b2, int16_t c, int32_t d, int16_t e)
{
    Bytes b;
    put64(b, static_cast<uint64_t>(a));
    put64(b, static_cast<uint64_t>(b2));
    put16(b, static_cast<uint16_t>(c));
    put16(b, static_cast<uint16_t>(e));
    put32(b, static_cast<uint32_t>(d));
    return b;
}
} // namespace enc

// One column of an item: its code, its all-not-null word, the null bytes
// (ignored when the word is non-zero) and the encoded values of the rows
// that carry one.
struct ItemCol {
    uint16_t type;
    int32_t word;
    Bytes flags;
    std::vector<Bytes> values;
};

struct Item {
    int32_t rows = 0;
    std::vector<ItemCol> cols;

    // The payload from the type codes on; column offsets are counted from
    // base (15 for an uncompressed item, 0 for a compressed one).
    Bytes payload(bool extended, uint32_t base) const
    {
        Bytes p;
        for (const ItemCol &c : cols)
            put16(p, c.type);
        size_t off_at = p.size();
        if (extended)
            p.resize(p.size() + 4 * cols.size());
        for (size_t i = 0; i < cols.size(); i++) {
            const ItemCol &c = cols[i];
            if (extended)
                wv::store_le32(p.data() + off_at + 4 * i, static_cast<uint32_t>(base + p.size()));
            put32(p, static_cast<uint32_t>(c.word));
            if (c.word == 0)
                p.insert(p.end(), c.flags.begin(), c.flags.end());
            for (const Bytes &v : c.values)
                p.insert(p.end(), v.begin(), v.end());
        }
        return p;
    }

    Bytes build(bool extended, bool compressed = false) const
    {
        Bytes out;
        put32(out, static_cast<uint32_t>(rows));
        put16(out, static_cast<uint16_t>(cols.size()));
        if (!compressed) {
            Bytes p = payload(extended, BDTA3_PACK_HEAD_LEN);
            auto total = static_cast<uint32_t>(BDTA3_PACK_HEAD_LEN + p.size());
            put32(out, total);
            put32(out, total);
            out.push_back(0);
            out.insert(out.end(), p.begin(), p.end());
            return out;
        }
        Bytes p = payload(extended, 0);
        Bytes z(p.size() + p.size() / 100 + 64);
        uint32_t zlen = static_cast<uint32_t>(z.size());
        EXPECT_EQ(cpr_compress(z.data(), &zlen, p.data(), static_cast<uint32_t>(p.size())), 0);
        z.resize(zlen);
        put32(out, static_cast<uint32_t>(BDTA3_PACK_HEAD_LEN + z.size()));
        put32(out, static_cast<uint32_t>(p.size()));
        out.push_back(1);
        out.insert(out.end(), z.begin(), z.end());
        return out;
    }
};

// A compressed item around any payload bytes.
inline Bytes compressed_item(int32_t rows, uint16_t cols, const Bytes &payload, int32_t org)
{
    Bytes z(payload.size() + 128);
    uint32_t zlen = static_cast<uint32_t>(z.size());
    EXPECT_EQ(cpr_compress(z.data(), &zlen, payload.data(), static_cast<uint32_t>(payload.size())),
              0);
    z.resize(zlen);
    Bytes out;
    put32(out, static_cast<uint32_t>(rows));
    put16(out, cols);
    put32(out, static_cast<uint32_t>(BDTA3_PACK_HEAD_LEN + z.size()));
    put32(out, static_cast<uint32_t>(org));
    out.push_back(1);
    out.insert(out.end(), z.begin(), z.end());
    return out;
}

// The adaptive form, from the format's description: one code byte per
// column, then per column its column byte, its null part (bit 0 clear:
// null bytes, or with bit 1 a bitmap of the rows that hold a value) and
// its value part as given.
struct AutoCol {
    uint8_t type;
    uint8_t byte;
    Bytes nulls; // the null part as it travels
    Bytes values;
};

// The bitmap of a column's null flags: bit k clear for a NULL row; the
// bits past the last row are set, as the writer leaves them.
inline Bytes null_bitmap(const Bytes &flags)
{
    Bytes b((flags.size() + 7) / 8, 0xFF);
    for (size_t k = 0; k < flags.size(); k++)
        if (flags[k] == 0)
            b[k / 8] = static_cast<uint8_t>(b[k / 8] & ~(1u << (k % 8)));
    return b;
}

struct AutoItem {
    int32_t rows = 0;
    std::vector<AutoCol> cols;

    Bytes payload() const
    {
        Bytes p;
        for (const AutoCol &c : cols)
            p.push_back(c.type);
        for (const AutoCol &c : cols) {
            p.push_back(c.byte);
            p.insert(p.end(), c.nulls.begin(), c.nulls.end());
            p.insert(p.end(), c.values.begin(), c.values.end());
        }
        return p;
    }
    Bytes build(bool compressed = false) const
    {
        Bytes p = payload();
        Bytes out;
        put32(out, static_cast<uint32_t>(rows));
        put16(out, static_cast<uint16_t>(cols.size()));
        if (!compressed) {
            auto total = static_cast<uint32_t>(BDTA3_PACK_HEAD_LEN + p.size());
            put32(out, total);
            put32(out, total);
            out.push_back(2);
            out.insert(out.end(), p.begin(), p.end());
            return out;
        }
        out = compressed_item(rows, static_cast<uint16_t>(cols.size()), p,
                              static_cast<int32_t>(p.size()));
        out[14] = 3;
        return out;
    }
};

inline void zlib_ready()
{
    static const bool loaded = [] {
        cpr_dll_init(CPR_LOAD_ZLIB);
        return cpr_zlib_loaded() != 0;
    }();
    ASSERT_TRUE(loaded) << "zlib must be installed for the compressed items";
}

} // namespace dtatest
