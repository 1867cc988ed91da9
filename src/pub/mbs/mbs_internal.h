// Character rules shared by the text, search and padding routines: the
// lengths of each set as inline templates (so a walk picks its set once per
// call, not per character), the set each slot was last filled for, the case
// pairs, and the reader that folds a text character by character.
#ifndef WV_PUB_MBS_INTERNAL_H
#define WV_PUB_MBS_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "wv/calc_var.h"

namespace wv::mbs
{

enum Set : int32_t { GB = 0, U8 = 1, KR = 2 };

inline Set set_of(int32_t char_code)
{
    return char_code == 0 ? GB : char_code == 1 ? U8 : KR;
}

// Set of the plain-length slots (wv_init_mb_char_fun) and of the bounded
// one (wv_init_mb_char_fun_ex); GB18030 until start-up.
extern Set g_plain_set;
extern Set g_bounded_set;
// Whether each start-up step ran: three routines answer differently before.
extern bool g_init_ran;
extern bool g_init_ex_ran;
// Tests set this to see the routines that work without os_malloc.
extern bool g_refuse_alloc;

void *block_alloc(uint64_t n);
void block_free(void *p);

// Plain length from the lead byte (GB18030: and the second byte).
template <Set S> inline int32_t plen(const uint8_t *p)
{
    const uint8_t c = p[0];
    if constexpr (S == GB) {
        if (c <= 0x80 || c == 0xFF)
            return 1;
        const uint8_t d = p[1];
        return (d >= 0x40 && d <= 0xFE && d != 0x7F) ? 2 : 4;
    } else if constexpr (S == U8) {
        if (c < 0xC0 || c >= 0xF8)
            return 1;
        return c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    } else {
        return c <= 0x80 ? 1 : 2;
    }
}

// Bounded length: -1 when nothing is left or the character needs more; the
// GB18030 second byte is read only when it lies inside the bound.
template <Set S> inline int32_t blen(const uint8_t *p, uint64_t left)
{
    if (left == 0)
        return -1;
    if constexpr (S == GB) {
        const uint8_t c = p[0];
        if (c <= 0x80 || c == 0xFF)
            return 1;
        if (left < 2)
            return -1;
    }
    const int32_t l = plen<S>(p);
    return static_cast<uint64_t>(l) <= left ? l : -1;
}

inline int32_t blen_set(Set s, const uint8_t *p, uint64_t left)
{
    switch (s) {
    case GB:
        return blen<GB>(p, left);
    case U8:
        return blen<U8>(p, left);
    default:
        return blen<KR>(p, left);
    }
}

inline int32_t plen_set(Set s, const uint8_t *p)
{
    switch (s) {
    case GB:
        return plen<GB>(p);
    case U8:
        return plen<U8>(p);
    default:
        return plen<KR>(p);
    }
}

// Plain length of a NUL-terminated text's character, or -1 when the NUL
// comes before its end (the bytes are read in order, none past the NUL).
inline int32_t nul_len(Set s, const uint8_t *p)
{
    if (p[0] == 0)
        return -1;
    if (s == GB && p[0] > 0x80 && p[0] != 0xFF && p[1] == 0)
        return -1;
    const int32_t l = plen_set(s, p);
    for (int32_t i = 1; i < l; ++i)
        if (p[i] == 0)
            return -1;
    return l;
}

// Maps one whole character of l bytes in place (to upper case when up, else
// to lower case) by the pairs of the set; ASCII letters always, the set's
// multibyte letters only when ext is set.
void fold_char(Set s, bool ext, bool up, uint8_t *c, int32_t l);

// Yields a text's bytes as case mapping of its own characters would leave
// them (upper-casing, or lower-casing of the upper-cased character): whole
// characters are mapped, an incomplete last one is kept.
class FoldReader
{
  public:
    // Lengths by the set ls, case pairs of the set ps.
    FoldReader(Set ls, Set ps, bool ext, bool up, const uint8_t *p, uint64_t n)
        : set_(ls), pset_(ps), ext_(ext), up_(up), p_(p), n_(n)
    {
    }
    // No byte of a character is pending.
    bool at_boundary() const { return bi_ == bl_; }
    // An incomplete character was met: its bytes and the rest stay as they are.
    bool in_tail() const { return tail_; }
    // The next byte; the caller stops at n.
    uint8_t next()
    {
        if (bi_ == bl_)
            load();
        return buf_[bi_++];
    }
    uint64_t pos() const { return pos_ - (bl_ - bi_); }

  private:
    void load()
    {
        int32_t l = tail_ ? -1 : blen_set(set_, p_ + pos_, n_ - pos_);
        if (l < 0) {
            // The incomplete tail goes out as it is, a byte at a time.
            tail_ = true;
            buf_[0] = p_[pos_];
            l = 1;
        } else {
            memcpy(buf_, p_ + pos_, static_cast<size_t>(l));
            // The lower-case fold goes through the capital: final and other
            // small sigma meet there, as every other pair does.
            fold_char(pset_, ext_, true, buf_, l);
            if (!up_)
                fold_char(pset_, ext_, false, buf_, l);
        }
        bl_ = static_cast<uint32_t>(l);
        bi_ = 0;
        pos_ += static_cast<uint64_t>(l);
    }

    Set set_;
    Set pset_;
    bool ext_;
    bool up_;
    bool tail_ = false;
    const uint8_t *p_;
    uint64_t n_;
    uint64_t pos_ = 0;
    uint8_t buf_[4] = {0, 0, 0, 0};
    uint32_t bl_ = 0;
    uint32_t bi_ = 0;
};

inline bool ext_letters()
{
    return global_calc_var.ext_case_letters == 1;
}

inline Set case_set()
{
    return set_of(global_calc_var.char_code);
}

} // namespace wv::mbs

#endif
