// Columns for the fold tests, built by hand: the folds read a slot's
// all-not-null word, its row selector and its column data's step, null
// flags and cells, nothing else. Reference folds written from the
// algorithms' definitions, byte by byte, to hold the library's loops to.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "wv/bfd.h"

namespace foldtest
{

struct Column {
    std::vector<uint8_t> cells;
    std::vector<uint8_t> flags;
    std::vector<uint16_t> sel;
    std::vector<std::string> strs; // bytes of string cells
    coldata data{};
    bdta3_col slot{};
    size_t width;

    explicit Column(size_t w) : width(w) {}
    template <class T> void add(const T &v, uint8_t flag = 1)
    {
        static_assert(sizeof(T) <= 32);
        size_t at = cells.size();
        cells.resize(at + width);
        memcpy(&cells[at], &v, sizeof(T) < width ? sizeof(T) : width);
        flags.push_back(flag);
    }
    void null() { add_raw(nullptr, 0); }
    void add_raw(const void *p, uint8_t flag)
    {
        size_t at = cells.size();
        cells.resize(at + width);
        if (p != nullptr)
            memcpy(&cells[at], p, width);
        flags.push_back(flag);
    }
    // String cells keep their bytes in strs; pointers are fixed by finish().
    void str(const std::string &s, uint32_t blanks = 0, uint8_t flag = 1)
    {
        colstr c{static_cast<uint32_t>(s.size()), blanks, nullptr};
        strs.push_back(s);
        add(c, flag);
    }
    bdta3_col *finish(bool all_not_null = false)
    {
        for (size_t i = 0; i < strs.size() && width == sizeof(colstr); ++i) {
            colstr c;
            memcpy(&c, &cells[i * width], sizeof c);
            c.data = c.len == 0 ? nullptr : strs[i].data();
            memcpy(&cells[i * width], &c, sizeof c);
        }
        data.step = static_cast<int16_t>(width);
        data.null_flags = flags.data();
        data.values = cells.data();
        data.capacity = static_cast<uint32_t>(flags.size());
        slot.data = &data;
        slot.all_not_null = all_not_null ? 1 : 0;
        slot.row_sel = sel.empty() ? nullptr : sel.data();
        return &slot;
    }
    uint32_t rows() const { return static_cast<uint32_t>(flags.size()); }
    // Members return 0; the LOB members the last read's non-negative code.
    std::vector<uint32_t> fold(bfd_fold_fn f, uint32_t n = UINT32_MAX, sess_ctx *ctx = nullptr)
    {
        bdta3_col *s = finish(slot.all_not_null != 0);
        if (n == UINT32_MAX)
            n = sel.empty() ? rows() : static_cast<uint32_t>(sel.size());
        std::vector<uint32_t> out(n + 1, 0xDEADBEEFu);
        EXPECT_LE(0, f(ctx, s, n, out.data()));
        EXPECT_EQ(0xDEADBEEFu, out[n]) << "written past the rows";
        out.pop_back();
        return out;
    }
};

inline uint32_t fold1(bfd_fold_fn f, Column &c)
{
    auto v = c.fold(f);
    return v.empty() ? 0xDEADBEEFu : v[0];
}

// A string value in a dop_data, its bytes in the cell or behind it.
struct StrValue {
    dop_data v{};
    std::string bytes;
    explicit StrValue(const std::string &s, uint32_t flag = 1) : bytes(s)
    {
        v.str.flag = flag;
        v.str.len = static_cast<uint32_t>(s.size());
        if (s.size() <= NSTR_INLINE_MAX) {
            memcpy(v.str.buf, s.data(), s.size());
            v.str.data = v.str.buf;
        } else {
            v.str.data = bytes.data();
        }
    }
    StrValue(const StrValue &) = delete;
    const dop_data *get() const { return &v; }
};

/* ---- References, byte by byte ---- */

inline uint32_t ref_fnv(const std::string &s, uint32_t h)
{
    for (unsigned char b : s)
        h = (h ^ b) * 16777619u;
    return h;
}
inline uint32_t cf(unsigned char b)
{
    return b >= 97 ? b - 32u : b;
}
inline uint32_t ref_mix(const std::string &s, bool ncs)
{
    uint32_t h = 1;
    for (uint32_t i = 0; i < s.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t v =
            ncs ? cf(b) : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b)));
        h ^= (h << 8) + v * ((h & 63) + 4 + 3 * i);
    }
    return h;
}
// The sample as its own sequence: pairs from the middle outward, then the
// ordinary mixing with consecutive multipliers.
inline uint32_t ref_sampled(const std::string &s, bool ncs)
{
    size_t n = s.size(), step = n / 64, rounds = 32 + ((n % 64) / step) / 2;
    std::string seq;
    for (size_t r = 0; r < rounds; ++r) {
        seq.push_back(s[n / 2 - 1 - r * step]);
        seq.push_back(s[n / 2 + r * step]);
    }
    return ref_mix(seq, ncs);
}
inline std::string rtrim(std::string s, bool zeros = false)
{
    while (!s.empty() && (s.back() == ' ' || (zeros && s.back() == '\0')))
        s.pop_back();
    return s;
}

} // namespace foldtest
