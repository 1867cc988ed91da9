#include <string.h>

#include <algorithm>

#include "pub/mbs/mbs_internal.h"
#include "wv/calc_var.h"
#include "wv/mbs.h"
#include "wv/mbs_search.h"

using namespace wv::mbs;

namespace
{
inline const uint8_t *U(const char *p)
{
    return reinterpret_cast<const uint8_t *>(p);
}
inline char *C(const uint8_t *p)
{
    return reinterpret_cast<char *>(const_cast<uint8_t *>(p));
}

// A buffer on the stack while small, else an os_malloc block; null when
// no block can be had.
template <size_t N> class Scratch
{
  public:
    Scratch() = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch()
    {
        if (heap_ != nullptr)
            block_free(heap_);
    }
    void *get(uint64_t bytes)
    {
        if (bytes <= N)
            return stack_;
        heap_ = block_alloc(bytes);
        return heap_;
    }

  private:
    alignas(8) uint8_t stack_[N];
    void *heap_ = nullptr;
};

// Character starts, asked in ascending order: a forward walk by plain
// lengths kept inside the text.
class StartWalker
{
  public:
    StartWalker(const uint8_t *t, uint32_t n) : t_(t), n_(n), s_(g_plain_set) {}
    bool is_start(uint32_t x)
    {
        if (s_ == U8 && x > pos_ + 16)
            resync(x);
        while (pos_ < x) {
            const int32_t l = blen_set(s_, t_ + pos_, n_ - pos_);
            pos_ = l < 0 ? n_ : pos_ + static_cast<uint32_t>(l);
        }
        return pos_ == x;
    }

  private:
    // In UTF-8 a place q is a character start, whatever came before, when
    // no character starting in the three bytes before it reaches it (a
    // character is at most four bytes): the walk may start again there
    // instead of covering the whole distance.
    void resync(uint32_t x)
    {
        auto reaches = [](uint8_t c, uint32_t d) {
            const uint32_t l = c < 0xC0 || c >= 0xF8 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            return l > d;
        };
        for (uint32_t q = x; q >= pos_ + 4; --q) {
            if (!reaches(t_[q - 1], 1) && !reaches(t_[q - 2], 2) && !reaches(t_[q - 3], 3)) {
                pos_ = q;
                return;
            }
        }
    }

    const uint8_t *t_;
    uint32_t n_;
    Set s_;
    uint32_t pos_ = 0;
};

// An upper-cased copy in the scratch buffer, or null without memory.
template <size_t N> const uint8_t *upper_copy(Scratch<N> &s, const uint8_t *src, uint32_t n)
{
    auto *d = static_cast<char *>(s.get(static_cast<uint64_t>(n) + 1));
    if (d == nullptr)
        return nullptr;
    memcpy(d, src, n);
    d[n] = 0;
    wv_mbsupper_ex(d, n);
    return reinterpret_cast<const uint8_t *>(d);
}

template <class V>
void bm_scan(const uint8_t *t, int64_t n, const uint8_t *p, int64_t m, const int32_t *bc,
             const int32_t *gs, V &&visit)
{
    const int64_t last = m - 1;
    const uint8_t p_last = p[last];
    const int64_t gs_last = std::max<int64_t>(gs[last], 1);
    // A mismatch at the window's last byte, the common case, shifts by the
    // larger of the two shifts there. When the good-suffix one is 1 the
    // bad-character table alone gives it, with 0 for the pattern's last byte
    // so that a run of shifts stops by itself on a candidate window.
    int32_t skip[256];
    const bool fast = gs_last == 1;
    if (fast) {
        // Kept within 0..m: a caller's table made for another pattern must
        // not carry the unchecked steps below out of the text.
        for (int c = 0; c < 256; ++c)
            skip[c] = static_cast<int32_t>(std::clamp<int64_t>(bc[c], 0, m));
        skip[p_last] = 0;
    }
    int64_t j = 0;
    while (j <= n - m) {
        if (fast) {
            // Each step moves at most m: four stay inside the text.
            while (j <= n - 5 * m) {
                int64_t k = skip[t[j + last]];
                j += k;
                k = skip[t[j + last]];
                j += k;
                k = skip[t[j + last]];
                j += k;
                k = skip[t[j + last]];
                j += k;
                if (k == 0)
                    break;
            }
        }
        uint8_t c;
        while ((c = t[j + last]) != p_last) {
            j += std::max<int64_t>(bc[c], gs_last);
            if (j > n - m)
                return;
        }
        int64_t i = last - 1;
        while (i >= 0 && p[i] == t[j + i])
            --i;
        if (i < 0) {
            if (!visit(j))
                return;
            j += std::max<int64_t>(gs[0], 1);
        } else {
            const int64_t shift =
                std::max<int64_t>(gs[i], static_cast<int64_t>(bc[t[j + i]]) - m + 1 + i);
            j += std::max<int64_t>(shift, 1);
        }
    }
}

template <class V>
void so_scan(const uint8_t *t, int64_t n, const uint32_t *masks, uint32_t limit, int64_t m,
             V &&visit)
{
    uint32_t state = ~0u;
    for (int64_t j = 0; j < n; ++j) {
        state = (state << 1) | masks[t[j]];
        if (state < limit && !visit(j - m + 1))
            return;
    }
}

// Shift-Or four bytes a step: the state after the fourth byte comes from
// the state before the first in one shift and one or, the three states
// between are only looked at when one of the four may end a match.
// The place of the pattern byte likely to be rarest in text: UTF-8
// continuation bytes and capitals before lead bytes, small letters and blanks.
int64_t rare_place(const uint8_t *p, int64_t m)
{
    auto score = [](uint8_t c) {
        if (c == ' ' || (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xEF))
            return 0;
        if (c < 0x80 || (c >= 0xC0 && c <= 0xDF))
            return 1;
        return 2;
    };
    int64_t best = 0;
    for (int64_t i = 1; i < m; ++i)
        if (score(p[i]) > score(p[best]))
            best = i;
    return best;
}

template <class V>
void so_scan_fast(const uint8_t *t, int64_t n, const uint32_t *masks, int64_t m, const uint8_t *p,
                  V &&visit)
{
    const int64_t r = rare_place(p, m);
    const uint8_t rare = p[r];
    const uint32_t hi = 1u << (m - 1);
    const uint32_t low = m == 32 ? ~0u : (1u << m) - 1;
    uint32_t state = ~0u;
    int64_t j = 0, next_try = 0;
    while (j + 4 <= n) {
        // No partial match under way: a match starting at j or later has
        // the pattern's rare byte r places in, so the scan may jump to the
        // next such byte, the state staying as it is. Where that byte is
        // frequent the jumps are short and stop for a while.
        if ((state & low) == low && j >= next_try) {
            if (j + r >= n)
                return;
            const void *q = memchr(t + j + r, rare, static_cast<size_t>(n - j - r));
            if (q == nullptr)
                return;
            const int64_t at = static_cast<const uint8_t *>(q) - t - r;
            next_try = at - j < 16 ? at + 64 : 0;
            j = at;
            if (j + 4 > n)
                break;
        }
        const uint32_t m0 = masks[t[j]], m1 = masks[t[j + 1]], m2 = masks[t[j + 2]],
                       m3 = masks[t[j + 3]];
        const uint32_t s0 = (state << 1) | m0;
        const uint32_t s1 = (state << 2) | (m0 << 1) | m1;
        const uint32_t s2 = (state << 3) | (m0 << 2) | (m1 << 1) | m2;
        const uint32_t s3 = (state << 4) | (m0 << 3) | (m1 << 2) | (m2 << 1) | m3;
        state = s3;
        if ((s0 & s1 & s2 & s3 & hi) == 0) {
            const uint32_t st[4] = {s0, s1, s2, s3};
            for (int64_t q = 0; q < 4; ++q)
                if ((st[q] & hi) == 0 && !visit(j + q - m + 1))
                    return;
        }
        j += 4;
    }
    for (; j < n; ++j) {
        state = (state << 1) | masks[t[j]];
        if ((state & hi) == 0 && !visit(j - m + 1))
            return;
    }
}

// The search without tables or copies: every start tried, the text folded
// from the character that holds the start.
template <class V>
void naive_scan(const uint8_t *t, uint32_t n, const uint8_t *p, uint32_t m, bool fold, V &&visit)
{
    const Set ls = g_bounded_set, ps = case_set();
    const bool ext = ext_letters();
    uint32_t cs = 0, ce = 0; // the character holding the start
    for (uint32_t s = 0; s + m <= n; ++s) {
        bool eq;
        if (!fold) {
            eq = memcmp(t + s, p, m) == 0;
        } else {
            while (ce <= s) {
                cs = ce;
                const int32_t l = blen_set(ls, t + cs, n - cs);
                ce = l < 0 ? n : cs + static_cast<uint32_t>(l);
            }
            FoldReader rt(ls, ps, ext, true, t + cs, n - cs);
            FoldReader rp(ls, ps, ext, true, p, m);
            for (uint32_t i = cs; i < s; ++i)
                rt.next();
            eq = true;
            for (uint32_t i = 0; i < m && eq; ++i)
                eq = rt.next() == rp.next();
        }
        if (eq && !visit(static_cast<int64_t>(s)))
            return;
    }
}

bool suffixes(const uint8_t *p, int64_t m, int32_t *suff)
{
    if (m <= 0)
        return true;
    suff[m - 1] = static_cast<int32_t>(m);
    int64_t g = m - 1, f = m - 1;
    for (int64_t i = m - 2; i >= 0; --i) {
        if (i > g && suff[i + m - 1 - f] < i - g) {
            suff[i] = suff[i + m - 1 - f];
        } else {
            if (i < g)
                g = i;
            f = i;
            while (g >= 0 && p[g] == p[g + m - 1 - f])
                --g;
            suff[i] = static_cast<int32_t>(f - g);
        }
    }
    return true;
}

// Good-suffix table; false when the suffix table has no memory.
bool good_suffix(const uint8_t *p, int64_t m, int32_t *gs)
{
    if (m <= 0)
        return true;
    Scratch<256 * 4> ss;
    auto *suff = static_cast<int32_t *>(ss.get(static_cast<uint64_t>(m) * 4));
    if (suff == nullptr)
        return false;
    suffixes(p, m, suff);
    for (int64_t i = 0; i < m; ++i)
        gs[i] = static_cast<int32_t>(m);
    int64_t j = 0;
    for (int64_t i = m - 1; i >= 0; --i)
        if (suff[i] == i + 1)
            for (; j < m - 1 - i; ++j)
                if (gs[j] == m)
                    gs[j] = static_cast<int32_t>(m - 1 - i);
    for (int64_t i = 0; i <= m - 2; ++i)
        gs[m - 1 - suff[i]] = static_cast<int32_t>(m - 1 - i);
    return true;
}

uint32_t shiftor_masks(const uint8_t *p, int64_t m, uint32_t *masks)
{
    for (int i = 0; i < 256; ++i)
        masks[i] = ~0u;
    if (m <= 0)
        return ~0u;
    const int64_t bits = std::min<int64_t>(m, 32);
    for (int64_t i = 0; i < bits; ++i)
        masks[p[i]] &= ~(1u << i);
    if (m == 1)
        return ~0u;
    const uint32_t l = bits == 32 ? ~0u : ((1u << bits) - 1);
    return ~(l >> 1);
}

enum class Alg { BM, SO };

// Visits the start (0-based) of every match of the pattern in ascending
// order until visit returns false; fold compares upper-cased forms.
template <class V>
void search(Alg alg, const uint8_t *t, int32_t n, const uint8_t *p, int32_t m, bool fold, V &&visit)
{
    if (t == nullptr || p == nullptr || n <= 0 || m <= 0 || n < m)
        return;
    const uint32_t un = static_cast<uint32_t>(n), um = static_cast<uint32_t>(m);
    Scratch<256> st, sp;
    const uint8_t *ft = t, *fp = p;
    if (fold) {
        ft = upper_copy(st, t, un);
        fp = upper_copy(sp, p, um);
        if (ft == nullptr || fp == nullptr) {
            naive_scan(t, un, p, um, true, visit);
            return;
        }
    }
    if (alg == Alg::SO && m <= 32) {
        uint32_t masks[256];
        shiftor_masks(fp, m, masks);
        so_scan_fast(ft, n, masks, m, fp, visit);
        return;
    }
    // Boyer-Moore, also for Shift-Or patterns longer than its word.
    int32_t bc[256];
    preprocess_bmbc(C(fp), m, bc);
    Scratch<256 * 4> sg;
    auto *gs = static_cast<int32_t *>(sg.get(static_cast<uint64_t>(um) * 4));
    if (gs == nullptr || !good_suffix(fp, m, gs)) {
        naive_scan(ft, un, fp, um, false, visit);
        return;
    }
    bm_scan(ft, n, fp, m, bc, gs, visit);
}

// The k-th match that accept() takes: 1 and its 1-based position, else 0.
template <class A>
int32_t kth(Alg alg, const char *text, int32_t n, const char *pat, int32_t m, int32_t k, bool fold,
            int32_t *pos, A &&accept)
{
    if (k < 1)
        return 0;
    int32_t seen = 0;
    int64_t found = -1;
    search(alg, U(text), n, U(pat), m, fold, [&](int64_t j) {
        if (accept(j) && ++seen == k) {
            found = j;
            return false;
        }
        return true;
    });
    if (found < 0)
        return 0;
    *pos = static_cast<int32_t>(found + 1);
    return 1;
}
} // namespace

namespace
{
// Bytes of the first k characters of a NUL-terminated text (fewer when it
// ends first).
uint32_t nul_bytes_of(const uint8_t *p, uint32_t k)
{
    const Set s = g_plain_set;
    uint32_t pos = 0;
    for (uint32_t i = 0; i < k; ++i) {
        const int32_t l = nul_len(s, p + pos);
        if (l < 0)
            break;
        pos += static_cast<uint32_t>(l);
    }
    return pos;
}

// Calls at(pos) for each of the first count character starts of T whose
// following pb bytes lie inside T; stops when at() returns false.
template <class F>
void each_char_pos(const uint8_t *t, uint32_t tl, uint32_t count, uint32_t pb, F &&at)
{
    const Set s = g_plain_set;
    uint32_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (static_cast<uint64_t>(pos) + pb > tl || !at(pos))
            return;
        const int32_t l = nul_len(s, t + pos);
        if (l < 0)
            return;
        pos += static_cast<uint32_t>(l);
    }
}
} // namespace

extern "C" {

WV_EXPORT void preprocess_bmbc(const char *pat, int32_t m, int32_t *bc)
{
    for (int i = 0; i < 256; ++i)
        bc[i] = m;
    for (int32_t i = 0; i < m - 1; ++i)
        bc[U(pat)[i]] = m - 1 - i;
}

WV_EXPORT void preprocess_bm_suffix(const char *pat, int32_t m, int32_t *suff)
{
    suffixes(U(pat), m, suff);
}

WV_EXPORT void preprocess_bmgs(const char *pat, int32_t m, int32_t *gs)
{
    if (good_suffix(U(pat), m, gs))
        return;
    // No memory for the suffix table: each shift found by trying it.
    const uint8_t *p = U(pat);
    for (int32_t i = 0; i < m; ++i) {
        // Mismatch at i: the smallest shift s that agrees with the matched
        // suffix p[i+1..m-1] and does not put p[i] under itself again.
        int32_t s = 1;
        for (; s < m; ++s) {
            bool ok = true;
            for (int32_t q = i + 1; q < m && ok; ++q)
                ok = q - s < 0 || p[q - s] == p[q];
            if (ok && i - s >= 0 && p[i - s] == p[i])
                ok = false;
            if (ok)
                break;
        }
        gs[i] = s;
    }
}

WV_EXPORT uint32_t preshiftorprocess(const char *pat, int32_t m, uint32_t *masks)
{
    return shiftor_masks(U(pat), m, masks);
}

WV_EXPORT int32_t wv_findnumber(int32_t v, const int32_t *list)
{
    if (list == nullptr || list[0] == 0 || list[0] > v)
        return 0;
    for (const int32_t *e = list; *e != 0; ++e)
        if (*e == v)
            return 1;
    return 0;
}

WV_EXPORT int32_t wv_char_start(const char *text, int32_t n, int32_t p, int32_t *advance)
{
    const Set s = g_plain_set;
    int32_t pos = 0;
    while (pos < p && pos < n) {
        const int32_t l = blen_set(s, U(text) + pos, static_cast<uint32_t>(n - pos));
        pos = l < 0 ? n : pos + l;
    }
    if (pos == p)
        return 1;
    *advance += std::min(pos, n);
    return 0;
}

WV_EXPORT int32_t wv_next_char_start_ex(const char *text, int32_t n, int32_t p, int32_t *boundary)
{
    const Set s = g_bounded_set;
    int32_t pos = 0;
    while (pos < n) {
        const int32_t l = blen_set(s, U(text) + pos, static_cast<uint32_t>(n - pos));
        if (l < 0)
            break;
        pos += l;
        if (pos == p) {
            *boundary = p;
            return 1;
        }
        if (pos > p) {
            *boundary = pos;
            return 0;
        }
    }
    *boundary = n;
    return 0;
}

WV_EXPORT int32_t wv_mbstrlen_cflag_arr(const char *text, int32_t n, uint8_t *flags)
{
    if (n <= 0)
        return 0;
    if (!g_init_ran) {
        memset(flags, 1, static_cast<size_t>(n));
        return n;
    }
    memset(flags, 0, static_cast<size_t>(n));
    const Set s = g_plain_set;
    uint32_t pos = 0, count = 0;
    const uint32_t un = static_cast<uint32_t>(n);
    while (pos < un) {
        flags[pos] = 1;
        ++count;
        const int32_t l = blen_set(s, U(text) + pos, un - pos);
        if (l < 0)
            break;
        pos += static_cast<uint32_t>(l);
    }
    return static_cast<int32_t>(count);
}

WV_EXPORT int32_t wv_strbmncmp(const char *text, int32_t n, const char *pat, int32_t m,
                               int32_t *pos, int32_t k, int32_t case_flag)
{
    if (n <= 0)
        return 0;
    StartWalker w(U(text), static_cast<uint32_t>(n));
    return kth(Alg::BM, text, n, pat, m, k, case_flag == 0, pos,
               [&](int64_t j) { return w.is_start(static_cast<uint32_t>(j)); });
}

WV_EXPORT int32_t wv_mbshiftor_ncmp(const char *text, int32_t n, const char *pat, int32_t m,
                                    int32_t *pos, int32_t k, int32_t case_flag)
{
    return kth(Alg::SO, text, n, pat, m, k, case_flag == 0, pos, [](int64_t) { return true; });
}

WV_EXPORT int32_t wv_get_occur_num(const char *text, int32_t n, const char *pat, int32_t m)
{
    if (text == nullptr || pat == nullptr || n <= 0 || m <= 0 || n < m)
        return 0;
    // Only matches at character starts count, whichever algorithm runs: a
    // count that took the bytes inside a multibyte character would tell
    // occurrences of characters that the text does not hold.
    StartWalker w(U(text), static_cast<uint32_t>(n));
    int32_t count = 0;
    search(m < 32 ? Alg::SO : Alg::BM, U(text), n, U(pat), m, global_calc_var.case_sensitive == 0,
           [&](int64_t j) {
               if (w.is_start(static_cast<uint32_t>(j)))
                   ++count;
               return true;
           });
    return count;
}

WV_EXPORT int32_t wv_strbmncmp_arr(const char *text, int32_t n, const char *pat, int32_t m,
                                   const int32_t *list, int32_t k, int32_t *pos, int32_t offset,
                                   int32_t case_flag)
{
    return kth(Alg::BM, text, n, pat, m, k, case_flag == 0, pos, [&](int64_t j) {
        return wv_findnumber(static_cast<int32_t>(j + 1 + offset), list) == 1;
    });
}

WV_EXPORT int32_t wv_mbshiftor_ncmp_arr(const char *text, int32_t n, const char *pat, int32_t m,
                                        const int32_t *list, int32_t k, int32_t *pos,
                                        int32_t offset, int32_t case_flag)
{
    return kth(Alg::SO, text, n, pat, m, k, case_flag == 0, pos, [&](int64_t j) {
        return wv_findnumber(static_cast<int32_t>(j + 1 + offset), list) == 1;
    });
}

WV_EXPORT void wv_mbshiftor_ncmp_arr_ex(const char *text, int32_t n, const char *pat, int32_t m,
                                        const int32_t *list, int32_t k, int32_t *pos,
                                        const uint32_t *masks, uint32_t limit, int32_t offset)
{
    if (text == nullptr || n < 1 || m <= 0 || n < m || k < 1)
        return;
    auto accept = [&](int64_t j) {
        return wv_findnumber(static_cast<int32_t>(j + 1 + offset), list) == 1;
    };
    if (m > 32) {
        // The caller's masks hold only the first 32 bytes of the pattern.
        if (pat != nullptr)
            kth(Alg::BM, text, n, pat, m, k, false, pos, accept);
        return;
    }
    int32_t seen = 0;
    so_scan(U(text), n, masks, limit, m, [&](int64_t j) {
        if (accept(j) && ++seen == k) {
            *pos = static_cast<int32_t>(j + 1);
            return false;
        }
        return true;
    });
}

WV_EXPORT int32_t wv_strbmncmp_arrex(const char *text, int32_t n, const char *pat, int32_t m,
                                     int32_t *out, int32_t cap, int32_t case_flag)
{
    if (out == nullptr || cap <= 0)
        return 0;
    int32_t count = 0;
    if (n > 0) {
        StartWalker w(U(text), static_cast<uint32_t>(n));
        search(Alg::BM, U(text), n, U(pat), m, case_flag == 0, [&](int64_t j) {
            if (!w.is_start(static_cast<uint32_t>(j)))
                return true;
            out[count++] = static_cast<int32_t>(j + 1);
            return count < cap;
        });
    }
    if (count < cap)
        out[count] = 0;
    return count;
}

WV_EXPORT int32_t wv_strbmncmp_arrex2(const char *text, int32_t n, const char *pat, int32_t m,
                                      int32_t *out, int32_t cap, int32_t *count, const int32_t *bc,
                                      const int32_t *gs)
{
    int32_t c = 0;
    if (text != nullptr && pat != nullptr && m > 0 && n >= m && cap > 0) {
        StartWalker w(U(text), static_cast<uint32_t>(n));
        bm_scan(U(text), n, U(pat), m, bc, gs, [&](int64_t j) {
            if (!w.is_start(static_cast<uint32_t>(j)))
                return true;
            out[c++] = static_cast<int32_t>(j + 1);
            return c < cap;
        });
    }
    *count = c;
    return c;
}

WV_EXPORT int32_t wv_strbmncmp_arr_ex(const char *text, int32_t n, const char *pat, int32_t m,
                                      int32_t k, int32_t *pos, const int32_t *bc, const int32_t *gs)
{
    if (text == nullptr || pat == nullptr || m <= 0 || n < m || k < 1)
        return 0;
    StartWalker w(U(text), static_cast<uint32_t>(n));
    int32_t seen = 0;
    int64_t found = -1;
    bm_scan(U(text), n, U(pat), m, bc, gs, [&](int64_t j) {
        if (w.is_start(static_cast<uint32_t>(j)) && ++seen == k) {
            found = j;
            return false;
        }
        return true;
    });
    if (found < 0)
        return 0;
    *pos = static_cast<int32_t>(found + 1);
    return 1;
}

WV_EXPORT char *wv_mbsstr(const char *text, const char *pat)
{
    return wv_mbsstr_low(text, wv_mbstrlen(text), pat, wv_mbstrlen(pat));
}

WV_EXPORT char *wv_mbsstr_low(const char *text, uint32_t n_chars, const char *pat, uint32_t m_chars)
{
    if (n_chars < m_chars)
        return nullptr;
    if (m_chars == 0)
        return C(U(text));
    const uint8_t *t = U(text), *p = U(pat);
    const uint32_t tl = static_cast<uint32_t>(strlen(text));
    const uint32_t pl = static_cast<uint32_t>(strlen(pat));
    const uint32_t pb = nul_bytes_of(p, m_chars);
    const bool fold = global_calc_var.case_sensitive == 0;
    Scratch<4096> st, sp;
    const uint8_t *ft = t, *fp = p;
    bool streamed = false;
    if (fold) {
        ft = upper_copy(st, t, tl);
        fp = upper_copy(sp, p, pl);
        streamed = ft == nullptr || fp == nullptr;
    }
    const uint8_t *found = nullptr;
    const Set ls = g_bounded_set, ps = case_set();
    const bool ext = ext_letters();
    each_char_pos(t, tl, n_chars - m_chars + 1, pb, [&](uint32_t pos) {
        bool eq;
        if (streamed) {
            FoldReader rt(ls, ps, ext, true, t + pos, tl - pos);
            FoldReader rp(ls, ps, ext, true, p, pl);
            eq = true;
            for (uint32_t i = 0; i < pb && eq; ++i)
                eq = rt.next() == rp.next();
        } else {
            eq = memcmp(ft + pos, fp, pb) == 0;
        }
        if (eq)
            found = t + pos;
        return !eq;
    });
    return C(found);
}

WV_EXPORT char *wv_mbsrstr_low(const char *text, uint32_t n_chars, const char *pat,
                               uint32_t m_chars)
{
    if (n_chars < m_chars)
        return nullptr;
    const uint8_t *t = U(text), *p = U(pat);
    if (m_chars == 0)
        return C(t + nul_bytes_of(t, n_chars));
    const uint32_t tl = static_cast<uint32_t>(strlen(text));
    const uint32_t pb = nul_bytes_of(p, m_chars);
    const uint8_t *last = nullptr;
    each_char_pos(t, tl, n_chars - m_chars + 1, pb, [&](uint32_t pos) {
        if (memcmp(t + pos, p, pb) == 0)
            last = t + pos;
        return true;
    });
    return C(last);
}

WV_EXPORT int32_t label_check_compose_name_valid(const char *name)
{
    // A separator counts only where a character starts (the starts that
    // wv_char_start finds, in one walk): a ',' or ':' that a lead byte claims
    // as its trailing byte belongs to that character, as the splitter of
    // composed names reads it.
    const Set s = g_plain_set;
    const uint8_t *t = U(name);
    const uint32_t n = static_cast<uint32_t>(strlen(name));
    uint32_t pos = 0;
    while (pos < n) {
        if (t[pos] == ',' || t[pos] == ':')
            return 0;
        const int32_t l = blen_set(s, t + pos, n - pos);
        pos = l < 0 ? n : pos + static_cast<uint32_t>(l);
    }
    return 1;
}

} // extern "C"
