// Log subscription and remote I/O through the test peer: requests against
// hand-laid bytes, entries with and without their times (Python's datetime
// the oracle of the local times), misaligned buffers refused unsent, remote
// I/O's side data sent plain under the connection's cipher and check.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "special_fixture.h"
#include "wv/cyt.h"
#include "wv/wpi_fldr.h"
#include "wv/wpi_log_sub.h"
#include "wv/wvtime.h"
#include "wv_test.h"

namespace log_sub_peer_test
{
namespace
{

using wpitest::cat;
using wpitest::le16;
using wpitest::le32;
using wpitest::le64;
using wvpeer::Bytes;

class LogSub : public wpitest::SpecialCon
{
  protected:
    void SetUp() override
    {
        SpecialCon::SetUp();
        // If this ASSERT fails, SetUp returns early with stmt_ still null, and TearDown then skips
        // the free.
        ASSERT_EQ(wpi_alloc_stmt(con_, &stmt_), WSQL_SUCCESS);
        // Cleared after the statement exists, so the peer's log and request_count() hold only the
        // test's own requests.
        peer_->clear_log();
    }
    void TearDown() override
    {
        if (stmt_ != nullptr) {
            // The statement is freed before the base TearDown runs, while its connection still
            // exists.
            EXPECT_EQ(wpi_free_stmt(stmt_), WSQL_SUCCESS);
        }
        SpecialCon::TearDown();
    }
    // Returns the first diagnostic code on the statement, where first_code() reads the
    // connection's. The tests use the pair to tell which handle a call records its errors on.
    int32_t stmt_code() { return first_code(WSQL_HANDLE_STMT, stmt_); }

    dhstmt stmt_ = nullptr;
};

// A 512-byte aligned area of n bytes (the single-entry call asks for it).
struct Aligned {
    // aligned_alloc needs a size that is a multiple of the alignment, so n is rounded up: 512
    // stays 512, 513 becomes 1024. On failure p is null, and free(nullptr) does nothing.
    explicit Aligned(size_t n)
        : p(static_cast<uint8_t *>(aligned_alloc(512, (n + 511) / 512 * 512)))
    {
    }
    ~Aligned() { free(p); }
    uint8_t *p;
};

TEST_F(LogSub, RequestsAsLaidOut)
{
    Aligned area(512);
    uint32_t outlen = 0;
    // code is the command the peer should see, and body is the exact byte layout expected after
    // the header.
    struct Case {
        const char *name;
        std::function<int32_t()> call;
        int16_t code;
        uint8_t mark; // header byte 21
        Bytes body;
    } cases[] = {
        {"set", [&] { return wpi_set_subscribe_log(stmt_, -2, 0x0102, 1, 2, 3, UINT64_MAX, 7, 8); },
         CMD_SET_SUBSCRIBE_LOG, 0,
         cat({le32(0xFFFFFFFEu), le16(0x0102), le64(1), le64(2), le64(3), le64(UINT64_MAX), le32(7),
              le32(8)})},
        {"clear", [&] { return wpi_clear_subscribe_log(stmt_); }, CMD_CLEAR_SUBSCRIBE, 1,
         cat({le32(0xFFFFFFFFu), le16(0xFFFF)})},
        {"in order",
         [&] {
             // All output pointers are null; this case checks only the request layout.
             return wpi_get_subscribe_log_orderly(stmt_, area.p, 512, &outlen, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr);
         },
         CMD_GET_SUBSCRIBE_ORDERLY, 1, cat({le32(512), le16(0xFFFF)})},
        {"one entry",
         [&] {
             return wpi_get_subscribe_log_singlely(stmt_, 9, area.p, 512, &outlen, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
         },
         CMD_GET_SUBSCRIBE_SINGLELY, 1, cat({le32(512), le16(9)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each call must succeed against the peer's default reply before its request is inspected.
        ASSERT_EQ(c.call(), 0);
        wvpeer::Request r = last();
        EXPECT_EQ(r.code, c.code);
        // The header's first four bytes, read little-endian, must be nonzero.
        EXPECT_NE(wv::load_le32(r.header.data()), 0u) << "the statement's id";
        // Byte 21 is 0 for the set request and 1 for the other three.
        EXPECT_EQ(r.header[21], c.mark);
        EXPECT_EQ(r.header[22], 0);
        // -2 goes out as le32(0xFFFFFFFE), its two's complement. The clear request sends all-ones
        // in both fields. The two reads send the capacity 512, then 0xFFFF for in-order or the
        // entry index, here 9.
        EXPECT_EQ(r.body, c.body);
    }
    // Errors land where each call keeps its records.
    wvpeer::Reply bad;
    bad.ret_code = -3001;
    bad.err = wvpeer::ErrBlock{"", "", "", "no subscription"};
    peer_->script_once(CMD_CLEAR_SUBSCRIBE, bad);
    // The clear call records its error on the connection and leaves the statement's code at 0. The
    // set call below records its error on the statement.
    EXPECT_EQ(wpi_clear_subscribe_log(stmt_), -1);
    EXPECT_EQ(first_code(), -3001);
    EXPECT_EQ(stmt_code(), 0);
    peer_->script_once(CMD_SET_SUBSCRIBE_LOG, bad);
    EXPECT_EQ(wpi_set_subscribe_log(stmt_, 0, 0, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(stmt_code(), -3001);
    // A null handle, or a connection passed where a statement belongs, is refused with
    // WSQL_INVALID_HANDLE.
    EXPECT_EQ(wpi_clear_subscribe_log(nullptr), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_set_subscribe_log(con_, 0, 0, 0, 0, 0, 0, 0, 0), WSQL_INVALID_HANDLE);
}

TEST_F(LogSub, MisalignedBufferRefusedUnsent)
{
    Aligned area(1024);
    uint32_t outlen = 3;
    // The area is 1024 bytes, so a 512-byte window at p + 8 still fits inside it, but it starts 8
    // bytes past a 512 boundary.
    EXPECT_EQ(wpi_get_subscribe_log_singlely(stmt_, 1, area.p + 8, 512, &outlen, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr),
              -1);
    EXPECT_EQ(first_code(), WPI_ERR_INVALID_ARG) << "on the connection";
    // outlen was preset to 3, so reading 0 shows the call reset it.
    EXPECT_EQ(outlen, 0u);
    // No request was counted, so the buffer was refused before anything was sent.
    EXPECT_EQ(peer_->request_count(), 0u);
}

bool empty_time(const wvtime &t)
{
    // A time of 1900-01-01 00:00:00 counts as unset. The tests expect the call to write this value
    // for any time it does not fill.
    return t.year == 1900 && t.month == 1 && t.day == 1 && t.hour == 0 && t.minute == 0 &&
           t.second == 0;
}

// The entry's header values, its data and its times.
TEST_F(LogSub, EntriesWithAndWithoutTimes)
{
    const int64_t t1 = 1700000000, t2 = 1700000100;
    // flags is the one-byte field at offset 61 of the reply. data is how many bytes of the body
    // are entry data rather than trailing times.
    struct Case {
        const char *name;
        uint8_t flags;
        Bytes body;
        int32_t want;
        size_t data;
        int32_t has_time;
        bool t1_set, t2_set;
    } cases[] = {
        {"116 bytes with times", 1, cat({Bytes(100, 0xD1), le64(t1), le64(t2)}), 0, 100, 1, true,
         true},
        {"first time none", 1, cat({Bytes(4, 0xD2), le64(UINT64_MAX), le64(t2)}), 0, 4, 0, false,
         true},
        {"no times", 0, Bytes(20, 0xD3), 0, 20, 0, false, false},
        {"flagged but empty", 1, {}, 0, 0, 0, false, false},
        {"flagged but too short for times", 1, Bytes(15, 0xD4), -1, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wvpeer::Reply r;
        // Each field's value is its own offset, negated where that tells it apart, so a read from
        // the wrong offset shows. The byte 0xF6 must come back as 246, not -10, so it is read
        // unsigned.
        r.fields = {{20, 8, -20}, {28, 8, 28},   {36, 8, 36}, {44, 8, INT64_MIN},
                    {52, 4, -52}, {56, 1, 0xF6}, {57, 4, 57}, {61, 1, c.flags}};
        r.body = c.body;
        peer_->script_once(CMD_GET_SUBSCRIBE_ORDERLY, r);
        // Exactly the data's size on the heap.
        std::unique_ptr<uint8_t[]> out(new uint8_t[c.data == 0 ? 1 : c.data]);
        // outlen and has start nonzero so the test can see that the call overwrites them.
        uint32_t outlen = 9;
        int64_t q[4] = {};
        int32_t i52 = 0, i56 = 0, i57 = 0, has = 7;
        wvtime w1{}, w2{};
        EXPECT_EQ(wpi_get_subscribe_log_orderly(stmt_, out.get(), static_cast<uint32_t>(c.data),
                                                &outlen, &q[0], &q[1], &q[2], &q[3], &i52, &i56,
                                                &i57, &has, &w1, &w2),
                  c.want);
        if (c.want != 0) {
            // A malformed reply is recorded on the statement, and no data length is reported.
            EXPECT_EQ(stmt_code(), WPI_ERR_INVALID_MSG);
            EXPECT_EQ(outlen, 0u);
            continue;
        }
        EXPECT_EQ(outlen, c.data);
        // Only the leading c.data bytes are copied; the trailing times never reach the buffer.
        EXPECT_EQ(Bytes(out.get(), out.get() + outlen),
                  Bytes(c.body.begin(), c.body.begin() + c.data));
        EXPECT_EQ(q[0], -20);
        EXPECT_EQ(q[1], 28);
        EXPECT_EQ(q[2], 36);
        EXPECT_EQ(q[3], INT64_MIN);
        EXPECT_EQ(i52, -52);
        EXPECT_EQ(i56, 0xF6);
        EXPECT_EQ(i57, 57);
        EXPECT_EQ(has, c.has_time);
        EXPECT_EQ(empty_time(w1), !c.t1_set);
        EXPECT_EQ(empty_time(w2), !c.t2_set);
    }
    // A server error: its length value, its code and text on the statement.
    wvpeer::Reply bad;
    bad.ret_code = -3002;
    bad.fields = {{20, 4, 4096}};
    bad.err = wvpeer::ErrBlock{"", "", "", "buffer too small"};
    peer_->script_once(CMD_GET_SUBSCRIBE_ORDERLY, bad);
    uint8_t small[4];
    uint32_t outlen = 0;
    EXPECT_EQ(wpi_get_subscribe_log_orderly(stmt_, small, 4, &outlen, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr),
              -1);
    // Even though the call fails, outlen carries the reply's 4-byte field at offset 20.
    EXPECT_EQ(outlen, 4096u);
    EXPECT_EQ(stmt_code(), -3002);
    EXPECT_NE(text_.find("buffer too small"), std::string::npos);
    // Data over the capacity: WPI_ERR_INVALID_ARG, nothing written beyond.
    wvpeer::Reply big;
    // A 5-byte body with no time flag is all data, which is one byte more than the capacity of 4.
    big.body = Bytes(5, 1);
    peer_->script_once(CMD_GET_SUBSCRIBE_ORDERLY, big);
    EXPECT_EQ(wpi_get_subscribe_log_orderly(stmt_, small, 4, &outlen, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr),
              -1);
    EXPECT_EQ(stmt_code(), WPI_ERR_INVALID_ARG);
}

// Times are the local time of a fixed zone with summer time, as Python's
// datetime reads the same system times.
TEST_F(LogSub, TimesInTheLocalZoneAsPythonSeesThem)
{
    // A POSIX TZ rule: standard time 5 hours behind UTC, with summer time from the second Sunday
    // of March to the first Sunday of November.
    const char *zone = "EST5EDT,M3.2.0,M11.1.0";
    const char *old = getenv("TZ");
    // The old value is copied because the pointer from getenv may not survive setenv.
    const std::string keep = old != nullptr ? old : "";
    setenv("TZ", zone, 1);
    // tzset makes the C library's local-time conversions read the new TZ.
    tzset();
    const std::vector<int64_t> times = {0,          951782400, 1710054000, 1710053999,
                                        1730613600, -86400,    4102444800};
    // The script takes every time on its command line. It prints one line per time: the seconds,
    // then year, month, day, hour, minute and second.
    std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/wpi/oracle/sub_times.py";
    for (int64_t t : times)
        cmd += " " + std::to_string(t);
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::map<int64_t, std::vector<int>> want;
    long long t;
    int y, mo, d, h, mi, s;
    // Reading stops at the first line that does not yield all seven numbers.
    while (fscanf(p, "%lld %d %d %d %d %d %d", &t, &y, &mo, &d, &h, &mi, &s) == 7)
        want[t] = {y, mo, d, h, mi, s};
    pclose(p);
    // If python3 or the script is missing, no lines are read and the map stays empty.
    ASSERT_EQ(want.size(), times.size()) << "python3 oracle did not run";
    for (int64_t tv : times) {
        SCOPED_TRACE(tv);
        wvpeer::Reply r;
        // Only the time flag is set. The body is the two times with no data, so a null buffer with
        // capacity 0 is enough.
        r.fields = {{61, 1, 1}};
        // The cast keeps a negative time's bit pattern, so -86400 goes out in two's complement.
        r.body = cat({le64(static_cast<uint64_t>(tv)), le64(static_cast<uint64_t>(tv))});
        peer_->script_once(CMD_GET_SUBSCRIBE_ORDERLY, r);
        uint32_t outlen = 0;
        int32_t has = 0;
        wvtime w1{}, w2{};
        ASSERT_EQ(wpi_get_subscribe_log_orderly(stmt_, nullptr, 0, &outlen, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr, &has,
                                                &w1, &w2),
                  0);
        EXPECT_EQ(has, 1);
        EXPECT_EQ(outlen, 0u);
        const std::vector<int> &v = want[tv];
        for (const wvtime &w : {w1, w2}) {
            EXPECT_EQ((std::vector<int>{w.year, w.month, w.day, w.hour, w.minute, w.second}), v);
        }
    }
    // TZ is restored, or removed if it was unset, and tzset runs again so later tests see the old
    // zone.
    if (old != nullptr)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// ---- Remote I/O -------------------------------------------------------------------------

class Rio : public wpitest::SpecialCon
{
};

TEST_F(Rio, ReadWriteAndRefusal)
{
    const Bytes data = {'f', '.', 'd', 'a', 't'};
    struct Case {
        const char *name;
        uint16_t kind;
        wvpeer::Reply reply;
        uint32_t cap;
        int32_t want;
        int32_t want_code;
        Bytes copied; // empty: the buffer untouched
    } cases[] = {
        {"read", 3, {}, 6, 0, 0, {1, 2, 3, 4, 5, 6}},
        {"read one byte short", 3, {}, 5, -1, WPI_ERR_INVALID_ARG, {}},
        {"refused", 3, {}, 6, 0, 0, {}},
        {"server error", 3, {}, 6, -1, -6107, {}},
    };
    // The read, short and refused cases all reply with the same 6 bytes; the server-error case has
    // no body.
    cases[0].reply.body = cases[1].reply.body = cases[2].reply.body = {1, 2, 3, 4, 5, 6};
    // With reply code 187 the call still returns 0 and records no code, but copies nothing, so the
    // buffer keeps its 0xEE fill.
    cases[2].reply.reply_code = 187;
    cases[3].reply.ret_code = -6107;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer_->script_once(CMD_REMOTE_IO, c.reply);
        std::unique_ptr<uint8_t[]> out(new uint8_t[c.cap]);
        // The 0xEE fill shows whether the call wrote to the buffer at all. A capacity of 5 against
        // 6 reply bytes must leave it untouched.
        memset(out.get(), 0xEE, c.cap);
        EXPECT_EQ(wpi_rio(con_, c.kind, data.data(), static_cast<uint32_t>(data.size()), out.get(),
                          c.cap),
                  c.want);
        EXPECT_EQ(first_code(), c.want_code);
        if (c.copied.empty()) {
            EXPECT_EQ(Bytes(out.get(), out.get() + c.cap), Bytes(c.cap, 0xEE));
        } else {
            EXPECT_EQ(Bytes(out.get(), out.get() + c.cap), c.copied);
        }
        wvpeer::Request r = last();
        EXPECT_EQ(r.code, CMD_REMOTE_IO);
        // The request body is the kind as le16 followed by the caller's data bytes.
        EXPECT_EQ(r.body, cat({le16(c.kind), data}));
    }
    wpi_logout(con_);
    uint8_t b[1];
    // After logout, the call fails with WPI_ERR_NOT_OPENED.
    EXPECT_EQ(wpi_rio(con_, 3, nullptr, 0, b, 1), -1);
    EXPECT_EQ(first_code(), WPI_ERR_NOT_OPENED);
}

// Writes carry the caller's buffer after the message, counted in its body
// length; the request travels plain whatever the connection's framing.
class RioFramed : public wpitest::SpecialCon
{
  protected:
    const char *svc_text() override { return "LANGUAGE = (EN)\n"; }
    void session(wvpeer::SessionScript &s) override
    {
        // The peer runs a key exchange, CRC mode 2 and message cipher flag 2, with the first login
        // cipher suite and SHA-256 as digest.
        s.kx = 1;
        s.crc = 2;
        s.cipher_flag = 2;
        s.cipher_id = static_cast<int32_t>(cyt_get_login_cipher_suite_id(0));
        s.digest_id = CYT_ID_SHA256;
    }
};

TEST_F(RioFramed, WriteSendsSideDataPlain)
{
    const Bytes data = {'w', 'r'};
    Bytes side(3000);
    // The pattern i*7 wraps modulo 256, for example side[37] = 259 - 256 = 3, so bytes that are
    // reordered or cut would show.
    for (size_t i = 0; i < side.size(); ++i)
        side[i] = static_cast<uint8_t>(i * 7);
    // Two rounds show that a plain write leaves the connection able to send the next plain write.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(wpi_rio(con_, 7, data.data(), 2, side.data(), static_cast<uint32_t>(side.size())),
                  0);
        wvpeer::Request r = last();
        EXPECT_EQ(r.code, CMD_REMOTE_IO);
        EXPECT_EQ(r.header[18], 0) << "not compressed";
        // The 3000 side bytes follow the kind and data unchanged in the body, unenciphered.
        EXPECT_EQ(r.body, cat({le16(7), data, side}));
    }
    // The framed exchanges around it go on as before.
    EXPECT_EQ(wpi_fldr_fresh_identity(con_, "S", "T", 1), 0);
    // A framed request after the writes must still succeed, so the plain writes left the cipher
    // and check state usable.
    EXPECT_EQ(last().code, CMD_FLDR_REFRESH_IDENT);
}

} // namespace
} // namespace log_sub_peer_test
