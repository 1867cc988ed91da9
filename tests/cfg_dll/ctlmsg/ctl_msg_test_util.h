// Hand-laying of expected byte forms, independent of the codecs under test.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace ctltest
{

struct Bytes {
    std::vector<uint8_t> b;
    Bytes &u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Bytes &le(uint64_t v, int n)
    {
        for (int i = 0; i < n; i++)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes &i16(int64_t v) { return le(static_cast<uint64_t>(v), 2); }
    Bytes &i32(int64_t v) { return le(static_cast<uint64_t>(v), 4); }
    Bytes &u64(uint64_t v) { return le(v, 8); }
    Bytes &raw(const std::string &s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes &fixed(const std::string &s, size_t n)
    {
        std::string t = s.substr(0, n);
        t.resize(n, '\0');
        return raw(t);
    }
    Bytes &str16(const std::string &s) { return i16(static_cast<int64_t>(s.size())).raw(s); }
    Bytes &zeros(size_t n) { return raw(std::string(n, '\0')); }
    // A header as the builder writes it (msg_len patched by set_len).
    Bytes &head(int16_t cmd, int32_t sender_value, const std::string &name)
    {
        zeros(5);
        i16(cmd);
        i32(sender_value);
        fixed(name, 16);
        return zeros(37);
    }
    Bytes &set_len()
    {
        const uint32_t n = static_cast<uint32_t>(b.size());
        memcpy(b.data(), &n, 4);
        return *this;
    }
    size_t size() const { return b.size(); }
};

// The bytes in a heap block of exactly their size, so that a read one past
// the end is seen by the address sanitizer.
struct Exact {
    explicit Exact(const uint8_t *p, size_t n) : data(new uint8_t[n > 0 ? n : 1]), len(n)
    {
        if (n > 0)
            memcpy(data, p, n);
    }
    ~Exact() { delete[] data; }
    Exact(const Exact &) = delete;
    Exact &operator=(const Exact &) = delete;
    uint8_t *data;
    size_t len;
};

inline std::string view(const char *p, uint32_t n)
{
    return p != nullptr ? std::string(p, n) : std::string();
}

} // namespace ctltest
