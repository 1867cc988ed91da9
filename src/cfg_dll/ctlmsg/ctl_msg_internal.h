// What the control-message codecs share: a writer that trusts the room the
// caller reserved (each codec states its length) but refuses a length its
// field cannot hold, and a reader bounded by the bytes the caller gave.
#pragma once

#include <stdint.h>
#include <string.h>

#include "base/codec.h"
#include "wv/ctl_msg.h"

namespace wv::ctlmsg
{

constexpr int32_t kInvalid = -6006;  // "Invalid message"
constexpr int32_t kTooLong = -6124;  // "Too long string"
constexpr int32_t kBadParam = -2206; // "Invalid parameter value"

template <typename T> inline void put(T *out, T v)
{
    if (out != nullptr)
        *out = v;
}

// The length of a terminated text, null counting as empty.
inline size_t text_len(const char *s)
{
    return s != nullptr ? strlen(s) : 0;
}

class Out
{
  public:
    // The room is the caller's promise (each codec states its length); a
    // missing buffer writes nothing and makes the result -2206.
    explicit Out(uint8_t *buf) : p_(buf), bad_(buf == nullptr) {}

    void u8(uint8_t v) { put_int(v); }
    void i16(int16_t v) { put_int(static_cast<uint16_t>(v)); }
    void u16(uint16_t v) { put_int(v); }
    void i32(int32_t v) { put_int(static_cast<uint32_t>(v)); }
    void u64(uint64_t v) { put_int(v); }
    void bytes(const void *p, size_t n)
    {
        if (bad_ || n == 0)
            return;
        memcpy(p_ + pos_, p, n);
        pos_ += n;
    }
    void zero(size_t n)
    {
        if (bad_ || n == 0)
            return;
        memset(p_ + pos_, 0, n);
        pos_ += n;
    }
    // text(n): cut to n bytes and zero-padded. The text may lack a
    // terminator when it fills its array.
    void fixed(const char *s, size_t n)
    {
        size_t l = s != nullptr ? strnlen(s, n) : 0;
        bytes(s, l);
        zero(n - l);
    }
    // A 16-bit length and the bytes; a null pointer sends length 0.
    void str16(const void *p, size_t len)
    {
        if (p == nullptr)
            len = 0;
        if (len > 0xFFFF) {
            too_long_ = true;
            return;
        }
        u16(static_cast<uint16_t>(len));
        bytes(p, len);
    }
    void str16(nmsg_text t) { str16(t.ptr, t.len); }
    // A terminated text, cut to at most cut bytes.
    void str16_cut(const char *s, size_t cut)
    {
        size_t l = s != nullptr ? strnlen(s, cut) : 0;
        str16(s, l);
    }
    void str16_text(const char *s) { str16(s, text_len(s)); }
    void refuse() { too_long_ = true; }
    void bad() { bad_ = true; }

    size_t pos() const { return pos_; }
    int32_t result() const
    {
        if (too_long_)
            return kTooLong;
        if (bad_ || pos_ > INT32_MAX)
            return kBadParam;
        return static_cast<int32_t>(pos_);
    }

  private:
    template <typename T> void put_int(T v)
    {
        if (bad_)
            return;
        store_le<T>(p_ + pos_, v);
        pos_ += sizeof(T);
    }

    uint8_t *p_;
    size_t pos_ = 0;
    bool too_long_ = false;
    bool bad_;
};

class In
{
  public:
    In(const uint8_t *m, uint32_t len) : r_(m, m != nullptr ? len : 0) {}
    // From byte `from` on (failed when the message is shorter).
    In(const uint8_t *m, uint32_t len, size_t from)
    {
        if (m == nullptr || from > len)
            r_.fail();
        else
            r_ = ByteReader(m + from, len - from);
    }

    bool ok() const { return r_.ok(); }
    void fail() { r_.fail(); }
    size_t pos() const { return r_.pos(); }
    size_t left() const { return r_.left(); }

    uint8_t u8() { return r_.u8(); }
    int16_t i16() { return r_.i16le(); }
    uint16_t u16() { return r_.u16le(); }
    int32_t i32() { return r_.i32le(); }
    uint64_t u64() { return r_.u64le(); }
    void skip(size_t n) { r_.skip(n); }
    const uint8_t *bytes(size_t n) { return r_.bytes(n); }
    void copy(void *dst, size_t n)
    {
        const uint8_t *p = r_.bytes(n);
        if (p != nullptr && dst != nullptr && n > 0)
            memcpy(dst, p, n);
    }
    // text(n) into a slot of n+1 bytes with a terminator.
    void fixed(char *slot, size_t n)
    {
        const uint8_t *p = r_.bytes(n);
        if (p == nullptr || slot == nullptr)
            return;
        memcpy(slot, p, n);
        slot[n] = '\0';
    }
    // A 16-bit length of at most limit bytes into a slot of limit+1 bytes.
    void str16_slot(char *slot, size_t limit)
    {
        uint16_t n = r_.u16le();
        if (n > limit) {
            r_.fail();
            return;
        }
        const uint8_t *p = r_.bytes(n);
        if (p == nullptr || slot == nullptr)
            return;
        memcpy(slot, p, n);
        slot[n] = '\0';
    }
    nmsg_text str16_view()
    {
        uint16_t n = r_.u16le();
        const uint8_t *p = r_.bytes(n);
        if (p == nullptr)
            return {nullptr, 0};
        return {reinterpret_cast<const char *>(p), n};
    }
    // A count of a list: negative or above cap fails.
    int32_t count16(int32_t cap)
    {
        int16_t n = r_.i16le();
        if (n < 0 || n > cap)
            r_.fail();
        return ok() ? n : 0;
    }

    // The header of a whole message: command, sender value, sender name.
    void head(uint16_t *cmd, int32_t *sender_value, char *sender_name)
    {
        r_.skip(5);
        uint16_t c = r_.u16le();
        int32_t sv = r_.i32le();
        char name[NMSG_NAME_SLOT];
        fixed(name, 16);
        r_.skip(NMSG_UDP_HDR_LEN - 27);
        if (!ok())
            return;
        put(cmd, c);
        put(sender_value, sv);
        if (sender_name != nullptr)
            memcpy(sender_name, name, sizeof name);
    }

    int32_t result() const { return ok() ? static_cast<int32_t>(r_.pos()) : kInvalid; }

  private:
    ByteReader r_;
};

// Writes the header of a whole message through the exported header builder.
inline void head(uint8_t *buf, int16_t cmd, int32_t sender_value, const char *sender_name)
{
    nmsg_udp_fill_msg_header(buf, cmd, sender_value, sender_name);
}

// The envelope's trailer, read by the codecs that carry it.
struct Trailer {
    int16_t block_len = 0;
    const uint8_t *block = nullptr;
    nmsg_text s1{nullptr, 0}, s2{nullptr, 0};
};
inline void read_trailer(In &in, Trailer &t)
{
    t.block_len = in.i16();
    if (t.block_len != 0 && t.block_len != NMSG_BLOCK_LEN) {
        in.fail();
        return;
    }
    if (t.block_len != 0)
        t.block = in.bytes(NMSG_BLOCK_LEN);
    t.s1 = in.str16_view();
    t.s2 = in.str16_view();
}

} // namespace wv::ctlmsg
