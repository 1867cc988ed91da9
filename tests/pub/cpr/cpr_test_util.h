// Helpers of the compression wrapper's tests: buffers that fault on the
// first byte past their end, test data, the wrapper loaded for a test, and
// zlib's own stream calls for checking the gzip layer against the library.
#pragma once

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "wv/cpr.h"

namespace cprtest
{

using Bytes = std::vector<uint8_t>;

// n bytes that end right before an inaccessible page, so a read or a write
// past the end faults at once whoever makes it (zlib and snappy included).
class GuardedBuf
{
  public:
    explicit GuardedBuf(size_t n) : n_(n)
    {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_t body = (n + page - 1) / page * page;
        len_ = body + page;
        void *p = mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        base_ = static_cast<uint8_t *>(p);
        if (mprotect(base_ + body, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect");
        data_ = base_ + body - n;
    }
    GuardedBuf(const uint8_t *bytes, size_t n) : GuardedBuf(n)
    {
        if (n != 0)
            memcpy(data_, bytes, n);
    }
    explicit GuardedBuf(const Bytes &bytes) : GuardedBuf(bytes.data(), bytes.size()) {}
    ~GuardedBuf() { munmap(base_, len_); }
    GuardedBuf(const GuardedBuf &) = delete;
    GuardedBuf &operator=(const GuardedBuf &) = delete;

    uint8_t *data() const { return data_; }
    uint32_t size() const { return static_cast<uint32_t>(n_); }
    Bytes bytes(size_t n) const { return Bytes(data_, data_ + n); }

  private:
    uint8_t *base_;
    uint8_t *data_;
    size_t n_;
    size_t len_;
};

// Deterministic text that compresses the way rows and messages do: words of
// a small vocabulary with numbers, blanks and line ends.
inline Bytes text_data(size_t n, uint32_t seed = 1)
{
    static const char *const words[] = {"select", "from",    "where", "order", "customer",
                                        "amount", "2024-01", "name",  "total", "NULL",
                                        "region", "shipped", "and",   "or",    "status"};
    Bytes out;
    out.reserve(n);
    uint32_t x = seed;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        const char *w = words[(x >> 16) % (sizeof(words) / sizeof(words[0]))];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back((x >> 8) % 11 == 0 ? '\n' : ' ');
        if ((x >> 4) % 5 == 0)
            for (uint32_t d = x % 1000; d != 0; d /= 10)
                out.push_back(static_cast<uint8_t>('0' + d % 10));
    }
    out.resize(n);
    return out;
}

// Bytes no compressor can shrink.
inline Bytes random_data(size_t n, uint64_t seed = 7)
{
    Bytes out(n);
    uint64_t x = seed;
    for (uint8_t &b : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// Both libraries loaded for the test and released after it.
class CprLoaded : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
        ASSERT_EQ(cpr_zlib_loaded(), 1);
        ASSERT_EQ(cpr_snap_loaded(), 1);
    }
    void TearDown() override { cpr_dll_deinit(); }
};

// zlib's own stream calls, opened apart from the wrapper's table.
struct RealZlib {
    RealZlib()
    {
        h = dlopen("libz.so.1", RTLD_NOW);
        if (h == nullptr)
            throw std::runtime_error(dlerror());
        deflate_init2 = reinterpret_cast<decltype(deflate_init2)>(dlsym(h, "deflateInit2_"));
        inflate_init2 = reinterpret_cast<decltype(inflate_init2)>(dlsym(h, "inflateInit2_"));
        deflate = reinterpret_cast<decltype(deflate)>(dlsym(h, "deflate"));
        inflate = reinterpret_cast<decltype(inflate)>(dlsym(h, "inflate"));
        deflate_end = reinterpret_cast<decltype(deflate_end)>(dlsym(h, "deflateEnd"));
        inflate_end = reinterpret_cast<decltype(inflate_end)>(dlsym(h, "inflateEnd"));
        compress_bound = reinterpret_cast<decltype(compress_bound)>(dlsym(h, "compressBound"));
    }
    ~RealZlib() { dlclose(h); }
    RealZlib(const RealZlib &) = delete;
    RealZlib &operator=(const RealZlib &) = delete;

    // A gzip file of data at the level (window bits 31).
    Bytes gzip(const Bytes &data, int level = Z_DEFAULT_COMPRESSION) const
    {
        z_stream s{};
        if (deflate_init2(&s, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                          sizeof(s)) != Z_OK)
            throw std::runtime_error("deflateInit2_");
        Bytes out(compress_bound(data.size()) + 32);
        s.next_in = const_cast<Bytef *>(data.data());
        s.avail_in = static_cast<uInt>(data.size());
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        int rc = deflate(&s, Z_FINISH);
        out.resize(s.total_out);
        deflate_end(&s);
        if (rc != Z_STREAM_END)
            throw std::runtime_error("deflate");
        return out;
    }

    // The content of a whole gzip file; Z_DATA_ERROR or Z_BUF_ERROR as rc
    // when it is damaged or cut.
    Bytes gunzip(const Bytes &gz, int *rc) const
    {
        z_stream s{};
        if (inflate_init2(&s, 31, ZLIB_VERSION, sizeof(s)) != Z_OK)
            throw std::runtime_error("inflateInit2_");
        Bytes out;
        Bytes buf(65536);
        s.next_in = const_cast<Bytef *>(gz.data());
        s.avail_in = static_cast<uInt>(gz.size());
        do {
            s.next_out = buf.data();
            s.avail_out = static_cast<uInt>(buf.size());
            *rc = inflate(&s, Z_NO_FLUSH);
            out.insert(out.end(), buf.data(), buf.data() + (buf.size() - s.avail_out));
        } while (*rc == Z_OK);
        inflate_end(&s);
        return out;
    }

    void *h;
    int (*deflate_init2)(z_streamp, int, int, int, int, int, const char *, int);
    int (*inflate_init2)(z_streamp, int, const char *, int);
    int (*deflate)(z_streamp, int);
    int (*inflate)(z_streamp, int);
    int (*deflate_end)(z_streamp);
    int (*inflate_end)(z_streamp);
    uLong (*compress_bound)(uLong);
};

} // namespace cprtest
