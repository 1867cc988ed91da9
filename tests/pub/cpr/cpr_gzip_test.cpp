// The gzip-stream layer against zlib's own gzip streams: files made by one
// side are read by the other, step by step with small buffers; the state
// transitions; damaged and cut files; preparation and ending of streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cpr_test_util.h"
#include "wv/cpr.h"
#include "wv/wv_ecode.h"

static_assert(sizeof(z_stream) == sizeof(cpr_zstream_t));
static_assert(offsetof(z_stream, avail_out) == offsetof(cpr_zstream_t, avail_out));
static_assert(offsetof(z_stream, total_out) == offsetof(cpr_zstream_t, total_out));
static_assert(offsetof(z_stream, zalloc) == offsetof(cpr_zstream_t, zalloc));
static_assert(offsetof(z_stream, adler) == offsetof(cpr_zstream_t, adler));

namespace
{

using cprtest::Bytes;
using cprtest::GuardedBuf;
using cprtest::random_data;
using cprtest::RealZlib;
using cprtest::text_data;

// Steps that a correct stream needs are far fewer; more means a caller
// following the states would loop.
constexpr int kStepLimit = 1 << 20;

class CprGzip : public cprtest::CprLoaded
{
  protected:
    void SetUp() override
    {
        CprLoaded::SetUp();
        ASSERT_EQ(cpr_zlib_pkg_func_loaded(), 0);
    }

    // Deflates data in pieces of in_piece bytes into an output buffer of
    // out_cap bytes, fetching pending output while the state asks for it,
    // then finishes with the finishing step until the stream has ended.
    Bytes deflate(const Bytes &data, size_t in_piece, uint32_t out_cap, int level = 6)
    {
        cpr_zstream_t s;
        EXPECT_EQ(gzip_compress_init(&s, level), 0);
        Bytes out;
        GuardedBuf buf(out_cap);
        uint32_t state = CPR_GZ_READY;
        uint32_t produced = 0;
        int steps = 0;
        for (size_t pos = 0; pos < data.size(); pos += in_piece) {
            uint32_t len = static_cast<uint32_t>(std::min(in_piece, data.size() - pos));
            do {
                EXPECT_EQ(gzip_compress(&s, data.data() + pos, &len, buf.data(), out_cap, &produced,
                                        &state, 0),
                          0);
                out.insert(out.end(), buf.data(), buf.data() + produced);
            } while (state == CPR_GZ_OUT_PENDING && ++steps < kStepLimit);
            EXPECT_EQ(len, 0u);
            EXPECT_EQ(state, static_cast<uint32_t>(CPR_GZ_READY));
        }
        do {
            state = CPR_GZ_FINISH;
            uint32_t len = 0;
            EXPECT_EQ(gzip_compress(&s, nullptr, &len, buf.data(), out_cap, &produced, &state, 1),
                      0);
            out.insert(out.end(), buf.data(), buf.data() + produced);
        } while (state == CPR_GZ_FINISH_PENDING && ++steps < kStepLimit);
        EXPECT_LT(steps, kStepLimit);
        int32_t code = 0;
        EXPECT_EQ(gzip_compress_deinit(&s, 1, &code), 0);
        EXPECT_EQ(code, 0);
        return out;
    }

    struct Inflated {
        int32_t rc = 0;
        uint32_t state = CPR_GZ_READY;
        Bytes data;
    };

    // Inflates gz in pieces of in_piece bytes (each at the end of its own
    // guarded buffer) into an output buffer of out_cap bytes, until the
    // stream ends, a step fails or the input is used up.
    Inflated inflate(const Bytes &gz, size_t in_piece, uint32_t out_cap)
    {
        Inflated r;
        cpr_zstream_t s;
        EXPECT_EQ(gzip_compress_init(&s, 0), 0);
        GuardedBuf buf(out_cap);
        int steps = 0;
        for (size_t pos = 0; pos < gz.size() && r.state != CPR_GZ_END && r.rc == 0;) {
            uint32_t n = static_cast<uint32_t>(std::min(in_piece, gz.size() - pos));
            GuardedBuf piece(gz.data() + pos, n);
            uint32_t len = n;
            do {
                uint32_t produced = 0;
                r.rc = gzip_uncompress(&s, piece.data(), &len, buf.data(), out_cap, &produced,
                                       &r.state, 0);
                EXPECT_LE(produced, out_cap);
                r.data.insert(r.data.end(), buf.data(), buf.data() + produced);
            } while (r.rc == 0 && r.state == CPR_GZ_OUT_PENDING && ++steps < kStepLimit);
            pos += n - len;
            if (len == n && r.state != CPR_GZ_END && r.rc == 0 && ++steps > 64)
                break; // no progress: the output is full for good
        }
        int32_t code = 0;
        gzip_compress_deinit(&s, 0, &code);
        return r;
    }

    RealZlib z_;
};

struct Pieces {
    size_t in_piece;
    uint32_t out_cap;
};
const Pieces kPieces[] = {{1 << 20, 1 << 20}, {4096, 65536}, {1000, 100}, {1, 7}, {37, 1}};

TEST_F(CprGzip, OwnFilesAreReadByZlib)
{
    for (const Bytes &data : {Bytes{}, text_data(5), text_data(200000), random_data(70000)}) {
        for (const Pieces &p : kPieces) {
            if (p.in_piece == 1 && data.size() > 100000)
                continue; // a step per byte over big data proves nothing more
            SCOPED_TRACE(std::to_string(data.size()) + " bytes, pieces " +
                         std::to_string(p.in_piece) + "/" + std::to_string(p.out_cap));
            Bytes gz = deflate(data, p.in_piece, p.out_cap);
            ASSERT_GE(gz.size(), 18u);
            EXPECT_EQ(gz[0], 0x1f);
            EXPECT_EQ(gz[1], 0x8b);
            EXPECT_EQ(gz[2], 8) << "deflate method";
            int rc = 0;
            EXPECT_TRUE(z_.gunzip(gz, &rc) == data);
            EXPECT_EQ(rc, Z_STREAM_END);
        }
    }
}

// Random bytes are stored by zlib in blocks of about 16 KiB: 20,000 of them
// make two blocks, so reading them a byte at a time crosses from one block to
// the next as well as the header and the trailer. A byte at a time over more
// (each piece in its own guarded buffer) proves nothing more.
constexpr size_t kBytewiseMax = 20000;

TEST_F(CprGzip, ZlibFilesAreReadStepByStep)
{
    for (const Bytes &data : {Bytes{}, text_data(5), text_data(200000), random_data(70000),
                              random_data(kBytewiseMax)}) {
        Bytes gz = z_.gzip(data, 9);
        for (const Pieces &p : kPieces) {
            if (p.out_cap < 10 && data.size() > 100000)
                continue;
            if (p.in_piece == 1 && data.size() > kBytewiseMax)
                continue;
            SCOPED_TRACE(std::to_string(data.size()) + " bytes, pieces " +
                         std::to_string(p.in_piece) + "/" + std::to_string(p.out_cap));
            Inflated r = inflate(gz, p.in_piece, p.out_cap);
            EXPECT_EQ(r.rc, 0);
            EXPECT_EQ(r.state, static_cast<uint32_t>(CPR_GZ_END));
            EXPECT_TRUE(r.data == data);
        }
    }
}

// Levels from fastest to smallest, and zlib's default (-1), all give files
// zlib reads; higher levels do not grow text.
TEST_F(CprGzip, EveryLevelMakesReadableFiles)
{
    const Bytes data = text_data(100000);
    size_t fastest = 0;
    for (int level : {-1, 1, 5, 9}) {
        SCOPED_TRACE(level);
        Bytes gz = deflate(data, 8192, 4096, level);
        int rc = 0;
        EXPECT_TRUE(z_.gunzip(gz, &rc) == data);
        if (level == 1)
            fastest = gz.size();
        if (level == 9) {
            EXPECT_LE(gz.size(), fastest);
        }
    }
}

// Each row: the state before a step, what the step is given, and the state
// zlib's answer leads to.
TEST_F(CprGzip, InflateStateTransitions)
{
    const Bytes data = text_data(50000);
    const Bytes gz = z_.gzip(data);
    const uint32_t half = static_cast<uint32_t>(gz.size() / 2);
    struct Row {
        const char *what;
        uint32_t state;
        uint32_t in_len; // bytes of gz given
        uint32_t out_cap;
        int32_t finish;
        uint32_t expect;
    };
    const Row rows[] = {
        {"ready, whole file", CPR_GZ_READY, 0, 60000, 0, CPR_GZ_END},
        {"ready, half the file", CPR_GZ_READY, half, 60000, 0, CPR_GZ_READY},
        {"ready, output too small", CPR_GZ_READY, 0, 100, 0, CPR_GZ_OUT_PENDING},
        {"ready, no output room, header read", CPR_GZ_READY, 0, 0, 0, CPR_GZ_OUT_PENDING},
        {"full, half the file", CPR_GZ_OUT_FULL, half, 60000, 0, CPR_GZ_NEED_INPUT},
        {"full, output filled", CPR_GZ_OUT_FULL, half, 100, 0, CPR_GZ_OUT_FULL},
        {"full, half, finishing", CPR_GZ_OUT_FULL, half, 60000, 1, CPR_GZ_OUT_FULL},
        {"need input, whole file", CPR_GZ_NEED_INPUT, 0, 60000, 0, CPR_GZ_END},
        {"need input, end while finishing", CPR_GZ_NEED_INPUT, 0, 60000, 1, CPR_GZ_OUT_FULL},
        {"finish, whole file", CPR_GZ_FINISH, 0, 60000, 1, CPR_GZ_FINISH},
        {"finish, output too small", CPR_GZ_FINISH, 0, 100, 1, CPR_GZ_FINISH_PENDING},
        {"finish without the flag", CPR_GZ_FINISH, 0, 60000, 0, CPR_GZ_FINISH},
        {"finish, half the file", CPR_GZ_FINISH, half, 60000, 0, CPR_GZ_FINISH_PENDING},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        cpr_zstream_t s;
        ASSERT_EQ(gzip_compress_init(&s, 0), 0);
        GuardedBuf out(r.out_cap);
        // The state that feeds input only keeps the output of an earlier
        // step: one empty step in the ready state sets it.
        if (r.state == CPR_GZ_NEED_INPUT) {
            uint32_t none = 0, produced = 0, st = CPR_GZ_READY;
            ASSERT_EQ(
                gzip_uncompress(&s, gz.data(), &none, out.data(), out.size(), &produced, &st, 0),
                0);
        }
        uint32_t len = r.in_len != 0 ? r.in_len : static_cast<uint32_t>(gz.size());
        uint32_t given = len, produced = 0, state = r.state;
        ASSERT_EQ(gzip_uncompress(&s, gz.data(), &len, out.data(), out.size(), &produced, &state,
                                  r.finish),
                  0);
        EXPECT_EQ(state, r.expect);
        EXPECT_LE(len, given);
        EXPECT_LE(produced, r.out_cap);
        EXPECT_TRUE(out.bytes(produced) == Bytes(data.begin(), data.begin() + produced));
        int32_t code = 0;
        gzip_compress_deinit(&s, 0, &code);
    }
}

TEST_F(CprGzip, DeflateStateTransitions)
{
    const Bytes data = text_data(1 << 20);
    struct Row {
        const char *what;
        uint32_t state;
        uint32_t out_cap;
        int32_t finish;
        uint32_t expect;
    };
    const Row rows[] = {
        {"ready, room enough", CPR_GZ_READY, 1 << 21, 0, CPR_GZ_READY},
        {"ready, output too small", CPR_GZ_READY, 16, 0, CPR_GZ_OUT_PENDING},
        {"ready, no output room", CPR_GZ_READY, 0, 0, CPR_GZ_OUT_PENDING},
        {"finish, room enough", CPR_GZ_FINISH, 1 << 21, 1, CPR_GZ_FINISH},
        {"finish, output too small", CPR_GZ_FINISH, 16, 1, CPR_GZ_FINISH_PENDING},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        cpr_zstream_t s;
        ASSERT_EQ(gzip_compress_init(&s, 6), 0);
        GuardedBuf out(r.out_cap);
        uint32_t len = static_cast<uint32_t>(data.size()), produced = 0, state = r.state;
        ASSERT_EQ(gzip_compress(&s, data.data(), &len, out.data(), out.size(), &produced, &state,
                                r.finish),
                  0);
        EXPECT_EQ(state, r.expect);
        EXPECT_LE(produced, r.out_cap);
        int32_t code = 0;
        gzip_compress_deinit(&s, 1, &code);
    }

    // Output pending: the next step gives only the output buffer; the input
    // left from the step before is what the stream goes on with.
    cpr_zstream_t s;
    ASSERT_EQ(gzip_compress_init(&s, 6), 0);
    GuardedBuf out(16);
    uint32_t len = static_cast<uint32_t>(data.size()), produced = 0, state = CPR_GZ_READY;
    ASSERT_EQ(gzip_compress(&s, data.data(), &len, out.data(), 16, &produced, &state, 0), 0);
    ASSERT_EQ(state, static_cast<uint32_t>(CPR_GZ_OUT_PENDING));
    const uint32_t left = len;
    ASSERT_GT(left, 0u);
    uint32_t ignored = 5;
    ASSERT_EQ(gzip_compress(&s, nullptr, &ignored, out.data(), 16, &produced, &state, 0), 0);
    EXPECT_LE(ignored, left) << "the input left, not the length passed";
    int32_t code = 0;
    EXPECT_EQ(gzip_compress_deinit(&s, 1, &code), EC_COMPRESS_DEINIT_FAIL)
        << "ending before the stream finished discards data";
    EXPECT_EQ(code, EC_COMPRESS_DEINIT_FAIL);
}

// Data that is not gzip, and every cut and every damaged byte of a real
// file: a data error or a stream that has not ended, read only within the
// input's length and written only within the output's capacity.
TEST_F(CprGzip, DamagedAndCutFiles)
{
    const Bytes plain = text_data(300);
    Inflated r = inflate(plain, 1 << 20, 1 << 16);
    EXPECT_EQ(r.rc, EC_COMPRESS_DATA_ERROR);
    uint32_t zlib_len = 1000;
    Bytes zlib_format(zlib_len);
    ASSERT_EQ(cpr_compress(zlib_format.data(), &zlib_len, plain.data(), 300), 0);
    zlib_format.resize(zlib_len);
    EXPECT_EQ(inflate(zlib_format, 1 << 20, 1 << 16).rc, EC_COMPRESS_DATA_ERROR)
        << "a zlib stream is not a gzip file";

    const Bytes data = text_data(3000);
    const Bytes gz = z_.gzip(data);
    for (size_t cut = 0; cut < gz.size(); cut++) {
        Inflated c = inflate(Bytes(gz.begin(), gz.begin() + cut), 1 << 20, 4096);
        ASSERT_TRUE(c.rc == 0 || c.rc == EC_COMPRESS_DATA_ERROR) << c.rc;
        ASSERT_NE(c.state, static_cast<uint32_t>(CPR_GZ_END)) << "cut at " << cut;
        ASSERT_TRUE(std::equal(c.data.begin(), c.data.end(), data.begin()));
    }
    int errors = 0;
    for (size_t i = 0; i < gz.size(); i++) {
        Bytes bad = gz;
        bad[i] ^= 0x10;
        Inflated c = inflate(bad, 1 << 20, 4096);
        ASSERT_TRUE(c.rc == 0 || c.rc == EC_COMPRESS_DATA_ERROR) << c.rc;
        // The header's time stamp and flags bytes carry no check; everything
        // else is covered by the CRC or the length in the trailer.
        if (c.state == CPR_GZ_END) {
            ASSERT_TRUE(c.data == data) << "byte " << i;
        }
        errors += c.rc != 0;
    }
    EXPECT_GT(errors, static_cast<int>(gz.size() / 2));
}

// A record that is not (or no longer) a prepared stream, and missing
// arguments, are refused instead of reported as steps that did nothing.
TEST_F(CprGzip, UnpreparedStreamsAndArguments)
{
    uint8_t out[64];
    uint32_t len = 3, produced = 0, state = CPR_GZ_READY;
    cpr_zstream_t zero{};
    EXPECT_EQ(gzip_compress(&zero, "abc", &len, out, 64, &produced, &state, 0),
              EC_COMPRESS_INIT_FAIL);
    EXPECT_EQ(gzip_uncompress(&zero, "abc", &len, out, 64, &produced, &state, 0),
              EC_COMPRESS_INIT_FAIL);

    cpr_zstream_t s;
    ASSERT_EQ(gzip_compress_init(&s, 6), 0);
    int32_t code = 0;
    ASSERT_EQ(gzip_compress_deinit(&s, 1, &code), 0);
    len = 3;
    EXPECT_EQ(gzip_compress(&s, "abc", &len, out, 64, &produced, &state, 0), EC_COMPRESS_INIT_FAIL)
        << "ended";

    ASSERT_EQ(gzip_compress_init(&s, 6), 0);
    len = 3;
    EXPECT_EQ(gzip_compress(&s, nullptr, &len, out, 64, &produced, &state, 0),
              EC_COMPRESS_INIT_FAIL)
        << "null input with a length";
    len = 3;
    EXPECT_EQ(gzip_compress(&s, "abc", &len, nullptr, 64, &produced, &state, 0),
              EC_COMPRESS_INIT_FAIL)
        << "null output";
    EXPECT_EQ(gzip_compress(nullptr, "abc", &len, out, 64, &produced, &state, 0),
              EC_INVALID_PARAM_VALUE);
    EXPECT_EQ(gzip_compress(&s, "abc", nullptr, out, 64, &produced, &state, 0),
              EC_INVALID_PARAM_VALUE);
    EXPECT_EQ(gzip_uncompress(&s, "abc", &len, out, 64, nullptr, &state, 0),
              EC_INVALID_PARAM_VALUE);
    EXPECT_EQ(gzip_uncompress(&s, "abc", &len, out, 64, &produced, nullptr, 0),
              EC_INVALID_PARAM_VALUE);
    gzip_compress_deinit(&s, 1, nullptr);

    EXPECT_EQ(gzip_compress_init(nullptr, 6), EC_COMPRESS_INIT_FAIL);
    EXPECT_EQ(gzip_compress_init(&s, 10), EC_COMPRESS_INIT_FAIL) << "no such level";
    EXPECT_EQ(gzip_compress_init(&s, -2), EC_COMPRESS_INIT_FAIL) << "no such level";
}

// Ending a stream: success keeps the caller's code; a failure sets it when
// it held none and the failure is returned either way.
TEST_F(CprGzip, EndingStreams)
{
    struct Row {
        const char *what;
        bool prepared;
        int32_t deflating;
        int32_t code_before;
        int32_t expect_rc;
        int32_t expect_code;
    };
    const Row rows[] = {
        {"deflate", true, 1, 0, 0, 0},
        {"inflate", true, 0, 0, 0, 0},
        {"keeps an earlier code on success", true, 0, EC_COMPRESS_DATA_ERROR, 0,
         EC_COMPRESS_DATA_ERROR},
        {"unprepared deflate", false, 1, 0, EC_COMPRESS_DEINIT_FAIL, EC_COMPRESS_DEINIT_FAIL},
        {"unprepared inflate", false, 0, 0, EC_COMPRESS_DEINIT_FAIL, EC_COMPRESS_DEINIT_FAIL},
        {"earlier code wins", false, 0, EC_COMPRESS_DATA_ERROR, EC_COMPRESS_DATA_ERROR,
         EC_COMPRESS_DATA_ERROR},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        cpr_zstream_t s{};
        if (r.prepared) {
            ASSERT_EQ(gzip_compress_init(&s, r.deflating != 0 ? 6 : 0), 0);
        }
        int32_t code = r.code_before;
        EXPECT_EQ(gzip_compress_deinit(&s, r.deflating, &code), r.expect_rc);
        EXPECT_EQ(code, r.expect_code);
    }
    cpr_zstream_t s{};
    EXPECT_EQ(gzip_compress_deinit(&s, 1, nullptr), EC_COMPRESS_DEINIT_FAIL);
    EXPECT_EQ(gzip_compress_deinit(nullptr, 1, nullptr), EC_COMPRESS_DEINIT_FAIL);
}

TEST(CprGzipCheck, ZlibResultsToCatalogueCodes)
{
    const struct {
        int32_t zlib;
        int32_t code;
    } rows[] = {{Z_DATA_ERROR, EC_COMPRESS_DATA_ERROR},
                {Z_MEM_ERROR, EC_OUT_OF_MEMORY},
                {Z_OK, 0},
                {Z_STREAM_END, 0},
                {Z_NEED_DICT, 0},
                {Z_STREAM_ERROR, 0},
                {Z_BUF_ERROR, 0},
                {Z_VERSION_ERROR, 0}};
    for (const auto &r : rows)
        EXPECT_EQ(gzip_t_check(r.zlib), r.code) << r.zlib;
}

} // namespace
