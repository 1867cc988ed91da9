// Pipe messages over an anonymous pipe: header layout, the error answer and
// the reading of whole messages into fixed and grown buffers.
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "wv/cmsg.h"

namespace
{

// One pipe seen as the two halves of a pair: `rd` reads what `wr` writes.
struct PipeEnds {
    PipeEnds()
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        rd.fd0 = fds[0];
        rd.fd1 = -1;
        wr.fd0 = -1;
        wr.fd1 = fds[1];
    }
    ~PipeEnds()
    {
        close(rd.fd0);
        close(wr.fd1);
    }
    void put(const std::vector<uint8_t> &b) const
    {
        ASSERT_EQ(write(wr.fd1, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    int pending() const
    {
        int n = 0;
        EXPECT_EQ(ioctl(rd.fd0, FIONREAD, &n), 0);
        return n;
    }
    os_pipe2 rd{};
    os_pipe2 wr{};
};

std::vector<uint8_t> message(int32_t data_len, uint8_t seed)
{
    std::vector<uint8_t> m(CMSG_HEADER_SIZE + static_cast<size_t>(data_len < 0 ? 0 : data_len));
    cmsg_set_retcode(m.data(), 7);
    cmsg_set_data_len(m.data(), data_len);
    for (size_t i = CMSG_HEADER_SIZE; i < m.size(); ++i)
        m[i] = static_cast<uint8_t>(i * 31 + seed);
    return m;
}

// Writes from a thread: a message longer than the pipe's own buffer blocks
// its writer until the reader has taken enough.
void put_async(PipeEnds &p, std::vector<uint8_t> m, std::thread &t)
{
    t = std::thread([&p, m] { EXPECT_EQ(os_pipe_send(&p.wr, m.data(), m.size()), 1); });
}

TEST(CmsgHeader, FieldsSitAtTheirOffsetsLittleEndian)
{
    struct Case {
        const char *name;
        size_t off;
        size_t width;
        void (*set)(uint8_t *);
        uint32_t (*get)(const uint8_t *);
        uint32_t want;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"retcode",
         2,
         4,
         [](uint8_t *h) { cmsg_set_retcode(h, -70101); },
         [](const uint8_t *h) { return static_cast<uint32_t>(cmsg_get_retcode(h)); },
         static_cast<uint32_t>(-70101),
         {0x2B, 0xEE, 0xFE, 0xFF}},
        {"param_num keeps the low 16 bits",
         6,
         2,
         [](uint8_t *h) { cmsg_set_param_num(h, 0x12345); },
         cmsg_get_param_num,
         0x2345,
         {0x45, 0x23}},
        {"ret_type",
         8,
         2,
         [](uint8_t *h) { cmsg_set_ret_type(h, 0xFFFE); },
         cmsg_get_ret_type,
         0xFFFE,
         {0xFE, 0xFF}},
        {"ret_len",
         10,
         2,
         [](uint8_t *h) { cmsg_set_ret_len(h, 300); },
         cmsg_get_ret_len,
         300,
         {0x2C, 0x01}},
        {"ret_prec",
         12,
         2,
         [](uint8_t *h) { cmsg_set_ret_prec(h, 0x10001); },
         cmsg_get_ret_prec,
         1,
         {0x01, 0x00}},
        {"data_len",
         14,
         4,
         [](uint8_t *h) { cmsg_set_data_len(h, 0x01020304); },
         [](const uint8_t *h) { return static_cast<uint32_t>(cmsg_get_data_len(h)); },
         0x01020304,
         {0x04, 0x03, 0x02, 0x01}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t h[CMSG_HEADER_SIZE + 2];
        memset(h, 0xA5, sizeof h);
        c.set(h);
        EXPECT_EQ(c.get(h), c.want);
        for (size_t i = 0; i < sizeof h; ++i) {
            if (i >= c.off && i < c.off + c.width)
                EXPECT_EQ(h[i], c.bytes[i - c.off]) << i;
            else
                EXPECT_EQ(h[i], 0xA5) << "byte " << i << " touched";
        }
    }
}

TEST(CmsgSend, ErrorAnswerSetsCodeAndLengthOnly)
{
    PipeEnds p;
    uint8_t h[CMSG_HEADER_SIZE];
    memset(h, 0x5A, sizeof h);
    cmsg_set_param_num(h, 3);
    cmsg_set_data_len(h, 999);
    ASSERT_EQ(cmsg_send_err_msg(&p.wr, h, -6001), 1);
    uint8_t got[CMSG_HEADER_SIZE + 1];
    ASSERT_EQ(read(p.rd.fd0, got, sizeof got), CMSG_HEADER_SIZE);
    EXPECT_EQ(memcmp(got, h, CMSG_HEADER_SIZE), 0);
    EXPECT_EQ(cmsg_get_retcode(h), -6001);
    EXPECT_EQ(cmsg_get_data_len(h), 0);
    EXPECT_EQ(cmsg_get_param_num(h), 3u);
    EXPECT_EQ(h[0], 0x5A);
    EXPECT_EQ(h[1], 0x5A);
    EXPECT_EQ(cmsg_get_ret_type(h), 0x5A5Au);

    os_pipe2 closed{};
    closed.fd0 = closed.fd1 = -1;
    EXPECT_EQ(cmsg_send_err_msg(&closed, h, 1), 0);
    EXPECT_EQ(cmsg_send_err_msg(nullptr, h, 1), 0);
}

// Heap buffers of exact sizes, so that the sanitizer sees any write beyond
// them and any free of a buffer the call did not make.
TEST(CmsgRecv, WholeMessagesIntoFixedAndGrownBuffers)
{
    PipeEnds p;
    std::vector<uint8_t> own(CMSG_FIRST_READ);
    uint8_t *buf = own.data();
    uint64_t cap = own.size();

    // Header only: done after the first read.
    auto m0 = message(0, 1);
    p.put(m0);
    ASSERT_EQ(cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 1000), 1);
    EXPECT_EQ(buf, own.data());
    EXPECT_EQ(memcmp(buf, m0.data(), m0.size()), 0);

    // Exactly the caller's capacity, read in more than one piece.
    auto fit = message(CMSG_FIRST_READ - CMSG_HEADER_SIZE, 2);
    std::thread t;
    put_async(p, fit, t);
    ASSERT_EQ(cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 1000), 1);
    t.join();
    EXPECT_EQ(buf, own.data());
    EXPECT_EQ(cap, own.size());
    EXPECT_EQ(memcmp(buf, fit.data(), fit.size()), 0);

    // 10,000 bytes: a new buffer; the caller's stays the caller's.
    auto m1 = message(10000 - CMSG_HEADER_SIZE, 3);
    put_async(p, m1, t);
    ASSERT_EQ(cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 1000), 1);
    t.join();
    EXPECT_NE(buf, own.data());
    EXPECT_EQ(cap, 10000u);
    EXPECT_EQ(memcmp(buf, m1.data(), m1.size()), 0);
    EXPECT_EQ(cmsg_free_buf(nullptr, own.data()), 0);

    // 20,000 into the grown one: grown again, the first one freed.
    uint8_t *first_grown = buf;
    auto m2 = message(20000 - CMSG_HEADER_SIZE, 4);
    put_async(p, m2, t);
    ASSERT_EQ(cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 1000), 1);
    t.join();
    EXPECT_EQ(cap, 20000u);
    EXPECT_EQ(memcmp(buf, m2.data(), m2.size()), 0);
    if (buf != first_grown) {
        EXPECT_EQ(cmsg_free_buf(nullptr, first_grown), 0);
    }

    // A shorter message fits the grown buffer, which stays.
    uint8_t *kept = buf;
    auto m3 = message(5000, 5);
    put_async(p, m3, t);
    ASSERT_EQ(cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 1000), 1);
    t.join();
    EXPECT_EQ(buf, kept);
    EXPECT_EQ(memcmp(buf, m3.data(), m3.size()), 0);
    EXPECT_EQ(cmsg_free_buf(nullptr, buf), 1);
    EXPECT_EQ(cmsg_free_buf(nullptr, buf), 0);
}

// An 8 KB array on the caller's stack is above 4,096 bytes and still the
// caller's: a longer message moves to a new buffer and the array is not freed.
TEST(CmsgRecv, CallersStackBufferIsNeverFreed)
{
    PipeEnds p;
    uint8_t stack_buf[8192];
    uint8_t *buf = stack_buf;
    uint64_t cap = sizeof stack_buf;
    auto m = message(12000, 9);
    std::thread t;
    put_async(p, m, t);
    ASSERT_EQ(cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 1000), 1);
    t.join();
    EXPECT_NE(buf, stack_buf);
    EXPECT_EQ(cap, m.size());
    EXPECT_EQ(memcmp(buf, m.data(), m.size()), 0);
    EXPECT_EQ(memcmp(stack_buf, m.data(), CMSG_FIRST_READ), 0);
    EXPECT_EQ(cmsg_free_buf(nullptr, buf), 1);
}

// The first read finds only 10 bytes of the header; the length is taken only
// once the other 8 have come.
TEST(CmsgRecv, HeaderSplitOverTwoWrites)
{
    PipeEnds p;
    auto m = message(40, 6);
    p.put(std::vector<uint8_t>(m.begin(), m.begin() + 10));
    std::vector<uint8_t> own(CMSG_FIRST_READ);
    uint8_t *buf = own.data();
    uint64_t cap = own.size();
    int32_t rc = -1;
    std::thread reader([&] { rc = cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 5000); });
    // The rest goes in only after the reader has drained the first part.
    while (p.pending() != 0)
        std::this_thread::yield();
    p.put(std::vector<uint8_t>(m.begin() + 10, m.end()));
    reader.join();
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(memcmp(buf, m.data(), m.size()), 0);
}

// A read finding the pipe empty waits for the rest: the data comes only once
// the reader has taken all that was there, into the caller's buffer and into
// one grown for it.
TEST(CmsgRecv, RestArrivingAfterTheReaderEmptiedThePipe)
{
    struct Case {
        const char *name;
        int32_t data_len;
        size_t first_part;
        size_t cap;
    };
    const Case cases[] = {
        {"header only, then the data", 3000, CMSG_HEADER_SIZE, CMSG_FIRST_READ},
        {"part of the data, then the rest", 3000, 1000, CMSG_FIRST_READ},
        {"first read's worth, the rest into a grown buffer", 20000, CMSG_FIRST_READ,
         CMSG_FIRST_READ},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeEnds p;
        auto m = message(c.data_len, 9);
        p.put(std::vector<uint8_t>(m.begin(), m.begin() + static_cast<ptrdiff_t>(c.first_part)));
        std::vector<uint8_t> own(c.cap);
        uint8_t *buf = own.data();
        uint64_t cap = own.size();
        int32_t rc = -1;
        std::thread reader([&] { rc = cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 5000); });
        while (p.pending() != 0)
            std::this_thread::yield();
        std::thread writer;
        put_async(p,
                  std::vector<uint8_t>(m.begin() + static_cast<ptrdiff_t>(c.first_part), m.end()),
                  writer);
        reader.join();
        writer.join();
        ASSERT_EQ(rc, 1);
        EXPECT_GE(cap, m.size());
        EXPECT_EQ(memcmp(buf, m.data(), m.size()), 0);
        EXPECT_EQ(p.pending(), 0);
        if (buf != own.data()) {
            EXPECT_EQ(cmsg_free_buf(nullptr, buf), 1);
        }
    }
}

// A length with little behind it: what the receiver takes grows with the
// bytes that came, not with what the length claims (2 GiB here).
TEST(CmsgRecv, LengthWithoutItsBytesAllocatesByWhatCame)
{
    struct Case {
        const char *name;
        size_t sent;
        uint64_t cap;
    };
    const Case cases[] = {
        {"header alone into the caller's buffer", 0, CMSG_FIRST_READ},
        {"a few bytes into a header-sized buffer", 40, CMSG_HEADER_SIZE},
        {"100,000 bytes", 100000, CMSG_FIRST_READ},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeEnds p;
        auto m = message(static_cast<int32_t>(c.sent), 3);
        cmsg_set_data_len(m.data(), INT32_MAX);
        std::thread writer;
        put_async(p, m, writer);
        std::vector<uint8_t> own(c.cap);
        uint8_t *buf = own.data();
        uint64_t cap = own.size();
        EXPECT_EQ(cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 100), 0);
        writer.join();
        const uint64_t came = CMSG_HEADER_SIZE + c.sent;
        EXPECT_LE(cap, came * 2 > 65536 ? came * 2 : 65536);
        EXPECT_EQ(memcmp(buf, m.data(), m.size()), 0);
        if (buf != own.data()) {
            EXPECT_EQ(cmsg_free_buf(nullptr, buf), 1);
        }
    }
}

// A message far beyond the first growth comes whole into a buffer of
// exactly its size, however the buffer grew on the way.
TEST(CmsgRecv, LargeMessageEndsInABufferOfItsSize)
{
    PipeEnds p;
    auto m = message(1000000, 8);
    std::thread writer;
    put_async(p, m, writer);
    std::vector<uint8_t> own(CMSG_FIRST_READ);
    uint8_t *buf = own.data();
    uint64_t cap = own.size();
    ASSERT_EQ(cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 5000), 1);
    writer.join();
    EXPECT_EQ(cap, m.size());
    EXPECT_EQ(memcmp(buf, m.data(), m.size()), 0);
    EXPECT_EQ(cmsg_free_buf(nullptr, buf), 1);
}

TEST(CmsgRecv, RefusedMessages)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    auto neg = message(0, 0);
    cmsg_set_data_len(neg.data(), -5);
    auto two = message(8, 1);
    auto second = message(4, 2);
    two.insert(two.end(), second.begin(), second.end());
    auto half = message(0, 0);
    half.resize(11);
    const Case cases[] = {
        {"negative data length", neg},
        {"two messages in one read", two},
        {"header cut short, then silence", half},
        {"nothing at all", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeEnds p;
        if (!c.bytes.empty())
            p.put(c.bytes);
        std::vector<uint8_t> own(CMSG_FIRST_READ, 0xEE);
        uint8_t *buf = own.data();
        uint64_t cap = own.size();
        EXPECT_EQ(cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 100), 0);
        EXPECT_EQ(buf, own.data());
        EXPECT_EQ(cap, own.size());
    }
    // Arguments that leave no room for a header.
    PipeEnds p;
    uint8_t small[CMSG_HEADER_SIZE - 1];
    uint8_t *buf = small;
    uint64_t cap = sizeof small;
    EXPECT_EQ(cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 0), 0);
    buf = nullptr;
    EXPECT_EQ(cmsg_recv_buf(nullptr, &p.rd, &buf, &cap, 0), 0);
    EXPECT_EQ(cmsg_recv_buf(nullptr, nullptr, &buf, &cap, 0), 0);
}

} // namespace
