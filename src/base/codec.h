// Reading and writing byte forms: the one place where integers meet bytes.
// Every form that comes from outside the process (replies, files, encoded
// stacks, packed batches) is read through ByteReader, so that no length taken
// from the data can move a read past the bytes that are really there.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <bit>
#include <string_view>

namespace wv
{

// Plain loads and stores at any alignment, in either byte order.
template <typename T> inline T load_ne(const void *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> inline void store_ne(void *p, T v)
{
    memcpy(p, &v, sizeof v);
}

template <typename T> inline T byte_swap(T v)
{
    if constexpr (sizeof(T) == 1)
        return v;
    else if constexpr (sizeof(T) == 2)
        return static_cast<T>(__builtin_bswap16(static_cast<uint16_t>(v)));
    else if constexpr (sizeof(T) == 4)
        return static_cast<T>(__builtin_bswap32(static_cast<uint32_t>(v)));
    else
        return static_cast<T>(__builtin_bswap64(static_cast<uint64_t>(v)));
}

template <typename T> inline T load_le(const void *p)
{
    T v = load_ne<T>(p);
    if constexpr (std::endian::native == std::endian::big)
        v = byte_swap(v);
    return v;
}
template <typename T> inline T load_be(const void *p)
{
    T v = load_ne<T>(p);
    if constexpr (std::endian::native == std::endian::little)
        v = byte_swap(v);
    return v;
}
template <typename T> inline void store_le(void *p, T v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = byte_swap(v);
    store_ne(p, v);
}
template <typename T> inline void store_be(void *p, T v)
{
    if constexpr (std::endian::native == std::endian::little)
        v = byte_swap(v);
    store_ne(p, v);
}

inline uint16_t load_le16(const void *p)
{
    return load_le<uint16_t>(p);
}
inline uint32_t load_le32(const void *p)
{
    return load_le<uint32_t>(p);
}
inline uint64_t load_le64(const void *p)
{
    return load_le<uint64_t>(p);
}
inline uint16_t load_be16(const void *p)
{
    return load_be<uint16_t>(p);
}
inline uint32_t load_be32(const void *p)
{
    return load_be<uint32_t>(p);
}
inline uint64_t load_be64(const void *p)
{
    return load_be<uint64_t>(p);
}
inline void store_le16(void *p, uint16_t v)
{
    store_le(p, v);
}
inline void store_le32(void *p, uint32_t v)
{
    store_le(p, v);
}
inline void store_le64(void *p, uint64_t v)
{
    store_le(p, v);
}
inline void store_be16(void *p, uint16_t v)
{
    store_be(p, v);
}
inline void store_be32(void *p, uint32_t v)
{
    store_be(p, v);
}
inline void store_be64(void *p, uint64_t v)
{
    store_be(p, v);
}

// Reads a byte form front to back. A read that would pass the end reads
// nothing, yields zeros and sets the failure flag, which stays set: a decoder
// reads all its fields and checks ok() once, where it decides.
class ByteReader
{
  public:
    ByteReader() = default;
    // A missing buffer reads as an empty one.
    ByteReader(const void *data, size_t len)
        : p_(data != nullptr ? static_cast<const uint8_t *>(data) : kNothing),
          len_(data != nullptr ? len : 0)
    {
    }

    bool ok() const { return !failed_; }
    bool failed() const { return failed_; }
    size_t pos() const { return pos_; }
    size_t size() const { return len_; }
    // The start of the bytes read: with pos(), the span a walk went over.
    const uint8_t *data() const { return p_; }
    size_t left() const { return failed_ ? 0 : len_ - pos_; }
    bool at_end() const { return left() == 0; }
    // Marks the form as bad for a reason of the decoder's own (a value out of
    // range, say), so that the single check at the end sees it.
    void fail() { failed_ = true; }

    uint8_t u8() { return take_int<uint8_t>(false); }
    uint16_t u16le() { return take_int<uint16_t>(false); }
    uint32_t u32le() { return take_int<uint32_t>(false); }
    uint64_t u64le() { return take_int<uint64_t>(false); }
    uint16_t u16be() { return take_int<uint16_t>(true); }
    uint32_t u32be() { return take_int<uint32_t>(true); }
    uint64_t u64be() { return take_int<uint64_t>(true); }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16le() { return static_cast<int16_t>(u16le()); }
    int32_t i32le() { return static_cast<int32_t>(u32le()); }
    int64_t i64le() { return static_cast<int64_t>(u64le()); }
    int16_t i16be() { return static_cast<int16_t>(u16be()); }
    int32_t i32be() { return static_cast<int32_t>(u32be()); }
    int64_t i64be() { return static_cast<int64_t>(u64be()); }

    // The next n bytes in place, or null (and failed) when fewer are left.
    const uint8_t *bytes(size_t n)
    {
        if (failed_ || n > len_ - pos_) {
            failed_ = true;
            return nullptr;
        }
        const uint8_t *at = p_ + pos_;
        pos_ += n;
        return at;
    }
    // Copies n bytes out; on failure the destination is left untouched.
    bool copy(void *dst, size_t n)
    {
        const uint8_t *at = bytes(n);
        if (at == nullptr)
            return false;
        if (n > 0)
            memcpy(dst, at, n);
        return true;
    }
    void skip(size_t n) { (void)bytes(n); }

    // A text led by its length (1, 2 or 4 bytes, little-endian): the length is
    // checked against what is left before any byte of the text is touched.
    std::string_view text8() { return text_of(u8()); }
    std::string_view text16le() { return text_of(u16le()); }
    std::string_view text32le() { return text_of(u32le()); }
    // The bytes up to (not including) the next byte c, which is consumed;
    // failed when no c is left.
    std::string_view until(uint8_t c)
    {
        if (failed_)
            return {};
        const void *hit = memchr(p_ + pos_, c, len_ - pos_);
        if (hit == nullptr) {
            failed_ = true;
            return {};
        }
        size_t n = static_cast<size_t>(static_cast<const uint8_t *>(hit) - (p_ + pos_));
        std::string_view v(reinterpret_cast<const char *>(p_ + pos_), n);
        pos_ += n + 1;
        return v;
    }

    // Every byte left, all taken (none when failed).
    std::string_view rest() { return text_of(left()); }
    // The next byte without taking it, or -1 when none is left.
    int peek() const { return at_end() ? -1 : p_[pos_]; }
    // The bytes as long as keep(byte as char) holds, up to the end at most;
    // the first byte that stops the run stays. Never fails by itself.
    template <typename Keep> std::string_view take_while(Keep keep)
    {
        const size_t from = pos_;
        size_t to = from;
        const size_t end = failed_ ? from : len_;
        while (to < end && keep(static_cast<char>(p_[to])))
            to++;
        pos_ = to;
        return {reinterpret_cast<const char *>(p_ + from), to - from};
    }

  private:
    template <typename T> T take_int(bool big)
    {
        const uint8_t *at = bytes(sizeof(T));
        if (at == nullptr)
            return 0;
        return big ? load_be<T>(at) : load_le<T>(at);
    }
    std::string_view text_of(uint64_t n)
    {
        const uint8_t *at = bytes(static_cast<size_t>(n));
        if (at == nullptr)
            return {};
        return {reinterpret_cast<const char *>(at), static_cast<size_t>(n)};
    }

    // Never null, so that an empty read of a missing buffer yields a pointer
    // (null means failure) and no library call is handed a null buffer.
    static constexpr uint8_t kNothing[1] = {0};

    const uint8_t *p_ = kNothing;
    size_t len_ = 0;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Writes a byte form into a caller's buffer of fixed capacity. A write that
// does not fit writes nothing and sets the failure flag, which stays set.
class ByteWriter
{
  public:
    // A missing buffer is one of no room.
    ByteWriter(void *buf, size_t cap)
        : p_(static_cast<uint8_t *>(buf)), cap_(buf != nullptr ? cap : 0)
    {
    }

    bool ok() const { return !failed_; }
    bool failed() const { return failed_; }
    size_t pos() const { return pos_; }
    size_t left() const { return failed_ ? 0 : cap_ - pos_; }
    uint8_t *data() const { return p_; }

    void u8(uint8_t v) { put_int(v, false); }
    void u16le(uint16_t v) { put_int(v, false); }
    void u32le(uint32_t v) { put_int(v, false); }
    void u64le(uint64_t v) { put_int(v, false); }
    void u16be(uint16_t v) { put_int(v, true); }
    void u32be(uint32_t v) { put_int(v, true); }
    void u64be(uint64_t v) { put_int(v, true); }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void i16le(int16_t v) { u16le(static_cast<uint16_t>(v)); }
    void i32le(int32_t v) { u32le(static_cast<uint32_t>(v)); }
    void i64le(int64_t v) { u64le(static_cast<uint64_t>(v)); }
    void i16be(int16_t v) { u16be(static_cast<uint16_t>(v)); }
    void i32be(int32_t v) { u32be(static_cast<uint32_t>(v)); }
    void i64be(int64_t v) { u64be(static_cast<uint64_t>(v)); }

    // Room for n bytes at the current end, or null (and failed).
    uint8_t *reserve(size_t n)
    {
        if (failed_ || n > cap_ - pos_) {
            failed_ = true;
            return nullptr;
        }
        // Room for nothing in a missing buffer is still room (null means failure).
        uint8_t *at = p_ != nullptr ? p_ + pos_ : no_room_;
        pos_ += n;
        return at;
    }
    void bytes(const void *src, size_t n)
    {
        uint8_t *at = reserve(n);
        if (at != nullptr && n > 0)
            memcpy(at, src, n);
    }
    void fill(uint8_t c, size_t n)
    {
        uint8_t *at = reserve(n);
        if (at != nullptr && n > 0)
            memset(at, c, n);
    }
    // A text led by its length; a text longer than the length field can say
    // fails rather than being cut.
    void text8(std::string_view s) { text_of(s, 1); }
    void text16le(std::string_view s) { text_of(s, 2); }
    void text32le(std::string_view s) { text_of(s, 4); }

  private:
    template <typename T> void put_int(T v, bool big)
    {
        uint8_t *at = reserve(sizeof(T));
        if (at == nullptr)
            return;
        if (big)
            store_be<T>(at, v);
        else
            store_le<T>(at, v);
    }
    void text_of(std::string_view s, int width)
    {
        const uint64_t max = width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        if (failed_ || s.size() > max || static_cast<uint64_t>(width) + s.size() > cap_ - pos_) {
            failed_ = true;
            return;
        }
        if (width == 1)
            u8(static_cast<uint8_t>(s.size()));
        else if (width == 2)
            u16le(static_cast<uint16_t>(s.size()));
        else
            u32le(static_cast<uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }

    // Never written: it only stands for zero bytes of room.
    static inline uint8_t no_room_[1];

    uint8_t *p_;
    size_t cap_;
    size_t pos_ = 0;
    bool failed_ = false;
};

} // namespace wv
