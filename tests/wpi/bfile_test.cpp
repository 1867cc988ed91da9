// BFILE references: names built and given back in both code pages, filled
// from a fetched value (one value and a batch column), and files read
// through the test peer's BFILE map in pieces.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wv/bdta3.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv/wpi_lob.h"
#include "wv/wv_codepage.h"
#include "wv_peer.h"
#include "wv_peer_fixture.h"
#include "wv_peer_lob.h"
#include "wv_test.h"

namespace bfile_test
{
namespace
{

using wvpeer::Bytes;

// Exercises the client's BFILE handle against a local peer that serves sessions and LOB requests
// and maps the directory name DATA_DIR to a fresh folder under the test's service directory. The
// fixture logs in, allocates one BFILE handle per test, and lets each test change the connection's
// code pages, fill the handle the way a fetched column value does, put files in the mapped folder,
// and list the piece lengths the client asked for. The tests build and return names, fill handles
// from single values and batch columns, and read files through requests with command code
// kCmdLobData.
constexpr int16_t kCmdLobData = 32;

class Bfile : public wvpeer::PeerTest
{
  protected:
    // Order matters: the settings file is written before the system context starts, and the
    // session and LOB handlers and the DATA_DIR mapping are set on the peer before the login that
    // connects to it.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        store_ = std::make_shared<wvpeer::LobStore>();
        wvpeer::SessionScript s;
        s.accounts = {{"scott", "Tiger12345"}};
        s.kx = 0;
        peer_ = &add_peer();
        wvpeer::serve_sessions(*peer_, s);
        wvpeer::serve_lobs(*peer_, store_);
        files_ = dir_.path() + "/files";
        ASSERT_EQ(mkdir(files_.c_str(), 0700), 0);
        // The LOB store resolves DATA_DIR to files_, so every file written by file() can be read
        // through a reference whose directory is DATA_DIR.
        store_->bfile_dir("DATA_DIR", files_);
        ASSERT_EQ(wpi_alloc_con(env_, &hcon_), WSQL_SUCCESS);
        const std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
        ASSERT_EQ(wpi_login(hcon_, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(hcon_);
        // Tests start with the same page on both sides, so no conversion is done until a test
        // calls pages() with two different pages.
        pages(PG_UTF8, PG_UTF8);
        ASSERT_EQ(wpi_alloc_bfile(hcon_, &bf_), WSQL_SUCCESS);
    }
    // Releases in reverse order of SetUp: the BFILE handle before the connection it was allocated
    // on, logout only if the login held, the environment after the connection, and the system
    // context last. Each step checks its pointer because a failed ASSERT in SetUp can leave later
    // members null.
    void TearDown() override
    {
        if (bf_ != nullptr) {
            EXPECT_EQ(wpi_free_bfile(bf_), WSQL_SUCCESS);
        }
        if (con_ != nullptr && con_->logged_in != 0)
            wpi_logout(hcon_);
        if (hcon_ != nullptr) {
            EXPECT_EQ(wpi_free_con(hcon_), WSQL_SUCCESS);
        }
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
        PeerTest::TearDown();
        cyt_sys_destroy(&ctx_);
    }
    // Sets the code pages both in the conversion info and on the connection, and recomputes the
    // send and receive modes from the pair, with 1 and 2 naming the two directions.
    void pages(int32_t local, int32_t svr)
    {
        wpi_cnvt_info &cv = con_->cnvt_info;
        cv.local_code = local;
        cv.svr_code = svr;
        const int32_t cps[2] = {local, svr};
        cv.send_mode = wpi_need_cnvt(cps, 1);
        cv.recv_mode = wpi_need_cnvt(cps, 2);
        con_->local_code = local;
    }
    wpi_bfile *rec() { return static_cast<wpi_bfile *>(bf_); }
    // Reads the code of the first diagnostic record on the BFILE handle, or 0 when it has none.
    // The tests use it to check why the last call on the handle failed or warned.
    int32_t code() const
    {
        auto *b = static_cast<wpi_bfile *>(bf_);
        wpi_diag_rec *r = wpi_get_diag_nth_rec(&b->diag, 1);
        return r != nullptr ? r->code : 0;
    }
    // Fills the handle as a fetched value of a BFILE column does.
    int32_t fill(const std::string &text, int32_t svr_sel = 0)
    {
        zone_info zone;
        wpi_init_zone_info(&zone, con_);
        zone.svr_sel = svr_sel;
        dtype_info t{};
        t.type = 2;
        t.length = 512;
        t.scale = 6;
        int32_t consumed = 0;
        int64_t written = 0, full = 0;
        // The output buffer is the address of bf_ with length 8, so the conversion finds the
        // handle pointer there and fills that handle rather than writing into the buffer.
        return wpi_dtype2ctype(&t, reinterpret_cast<const uint8_t *>(text.data()),
                               static_cast<uint32_t>(text.size()), WSQL_C_BFILE, &bf_, 8, &zone, 0,
                               &consumed, &written, &full);
    }
    void file(const std::string &name, const Bytes &data)
    {
        FILE *f = fopen((files_ + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
        fclose(f);
    }
    // The piece lengths the peer was asked for.
    std::vector<uint32_t> asked() const
    {
        std::vector<uint32_t> out;
        for (const wvpeer::Request &r : peer_->requests())
            if (r.code == kCmdLobData && r.body.size() >= 13) {
                uint32_t n = 0;
                memcpy(&n, r.body.data() + 9, 4);
                out.push_back(n);
            }
        return out;
    }

    wpitest::SvcDir dir_;
    std::string files_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    dhcon hcon_ = nullptr;
    wpi_con *con_ = nullptr;
    dhbfile bf_ = nullptr;
    wvpeer::Peer *peer_ = nullptr;
    std::shared_ptr<wvpeer::LobStore> store_;
};

// The fixed seed 7 makes the bytes the same on every run, so reads can be compared with memcmp
// against a second call's output.
Bytes pattern(size_t n)
{
    Bytes b(n);
    std::mt19937 rng(7);
    for (auto &c : b)
        c = static_cast<uint8_t>(rng());
    return b;
}

TEST_F(Bfile, ConstructMeasuresNamesInTheServersCodePage)
{
    // Names are limited in server bytes: a directory of 128 bytes passes and 129 fails, and a file
    // name of 256 passes and 257 fails.
    EXPECT_EQ(wpi_bfile_construct(bf_, std::string(128, 'd').c_str(), "f"), WSQL_SUCCESS);
    EXPECT_EQ(strlen(rec()->dir), 128u);
    EXPECT_EQ(wpi_bfile_construct(bf_, std::string(129, 'd').c_str(), "f"), WSQL_ERROR);
    EXPECT_EQ(code(), WPI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(wpi_bfile_construct(bf_, "d", std::string(256, 'f').c_str()), WSQL_SUCCESS);
    EXPECT_EQ(wpi_bfile_construct(bf_, "d", std::string(257, 'f').c_str()), WSQL_ERROR);
    EXPECT_EQ(code(), WPI_ERR_INVALID_PARAMETER);
    // Either name may be left out; nothing of an earlier name stays.
    EXPECT_EQ(wpi_bfile_construct(bf_, nullptr, "only"), WSQL_SUCCESS);
    EXPECT_STREQ(rec()->dir, "");
    EXPECT_STREQ(rec()->name, "only");
    EXPECT_EQ(rec()->id, 0u);

    // Local UTF-8 to a GB18030 server (Python's gb18030 codec gives the
    // bytes): 43 characters are 129 UTF-8 bytes but 86 on the server.
    pages(PG_UTF8, PG_GB18030);
    // Each of the 43 three-byte sequences takes 129 UTF-8 bytes, one over the directory limit, but
    // 2 bytes each on the server, 86 in all, so the construct succeeds only if the check is done
    // after conversion.
    std::string wen;
    for (int i = 0; i < 43; ++i)
        wen += "\xE6\x96\x87";
    EXPECT_EQ(wpi_bfile_construct(bf_, wen.c_str(), "\xE6\x95\xB0\xE6\x8D\xAE"), WSQL_SUCCESS);
    EXPECT_EQ(strlen(rec()->dir), 86u);
    EXPECT_EQ(memcmp(rec()->dir, "\xCE\xC4", 2), 0);
    EXPECT_STREQ(rec()->name, "\xCA\xFD\xBE\xDD");

    // Given back in the local code page, whole and cut at a character.
    EXPECT_EQ(wpi_bfile_construct(bf_, "\xE6\x95\xB0\xE6\x8D\xAE", "x"), WSQL_SUCCESS);
    // The directory comes back converted to the local page. With a buffer of 6, the 6-byte name
    // and its terminator don't fit, so only the first 3-byte character is copied while dl still
    // reports the full 6.
    char d[16];
    uint32_t dl = 0;
    EXPECT_EQ(wpi_bfile_get_name(bf_, d, sizeof d, &dl, nullptr, 0, nullptr),
              WSQL_SUCCESS_WITH_INFO); // the file name's buffer has length 0
    EXPECT_STREQ(d, "\xE6\x95\xB0\xE6\x8D\xAE");
    EXPECT_EQ(dl, 6u);
    EXPECT_EQ(wpi_bfile_get_name(bf_, d, 6, &dl, nullptr, 0, nullptr), WSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(d, "\xE6\x95\xB0");
    EXPECT_EQ(dl, 6u);
}

TEST_F(Bfile, GetNameCutsAndChecksItsBuffers)
{
    ASSERT_EQ(wpi_bfile_construct(bf_, "DATA_DIR", "a.bin"), WSQL_SUCCESS);
    char d[4], f[16];
    uint32_t dl = 0, fl = 0;
    // The 4-byte buffer holds "DAT" and a terminator while dl reports the full 8. The fully
    // fitting file name does not stop the call from warning with code 70004.
    EXPECT_EQ(wpi_bfile_get_name(bf_, d, sizeof d, &dl, f, sizeof f, &fl), WSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(d, "DAT");
    EXPECT_EQ(dl, 8u);
    EXPECT_STREQ(f, "a.bin");
    EXPECT_EQ(fl, 5u);
    EXPECT_EQ(code(), 70004);
    char d2[9];
    EXPECT_EQ(wpi_bfile_get_name(bf_, d2, sizeof d2, &dl, f, sizeof f, &fl), WSQL_SUCCESS);
    EXPECT_STREQ(d2, "DATA_DIR");
    // A null name buffer with a nonzero length is an error. A null handle, or a connection handle
    // given in place of a BFILE handle, is rejected as an invalid handle.
    EXPECT_EQ(wpi_bfile_get_name(bf_, nullptr, 5, &dl, f, sizeof f, &fl), WSQL_ERROR);
    EXPECT_EQ(code(), WPI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(wpi_bfile_get_name(bf_, d, sizeof d, &dl, nullptr, 1, &fl), WSQL_ERROR);
    EXPECT_EQ(wpi_bfile_get_name(nullptr, d, sizeof d, &dl, f, sizeof f, &fl), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_bfile_get_name(hcon_, d, sizeof d, &dl, f, sizeof f, &fl), WSQL_INVALID_HANDLE);
}

TEST_F(Bfile, FillFromAFetchedValue)
{
    // The id part " 000000123" is ten characters with a leading blank and gives id 123. The server
    // selector passed to fill() is kept on the handle.
    ASSERT_EQ(fill("DATA_DIR:a.bin: 000000123", 1), 70000);
    EXPECT_STREQ(rec()->dir, "DATA_DIR");
    EXPECT_STREQ(rec()->name, "a.bin");
    EXPECT_EQ(rec()->id, 123u);
    EXPECT_EQ(rec()->svr_sel, 1);
    // A filled reference is not rebuilt.
    EXPECT_EQ(wpi_bfile_construct(bf_, "D", "f"), WSQL_ERROR);
    EXPECT_EQ(code(), WPI_ERR_HANDLE_STATE);

    // An id part that is not ten characters: names taken, no id, not read.
    ASSERT_EQ(wpi_free_bfile(bf_), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_bfile(hcon_, &bf_), WSQL_SUCCESS);
    // "123" is only three characters, so the names are kept, id stays 0, and a read then fails
    // with a handle-state error.
    ASSERT_EQ(fill("DATA_DIR:a.bin:123"), 70000);
    EXPECT_STREQ(rec()->name, "a.bin");
    EXPECT_EQ(rec()->id, 0u);
    uint8_t out[8];
    EXPECT_EQ(wpi_bfile_read(bf_, 1, WSQL_C_BINARY, 0, out, sizeof out, nullptr), WSQL_ERROR);
    EXPECT_EQ(code(), WPI_ERR_HANDLE_STATE);

    // A buffer that holds no BFILE handle, and no buffer at all.
    zone_info zone;
    wpi_init_zone_info(&zone, con_);
    dtype_info t{};
    t.type = 2;
    t.length = 512;
    t.scale = 6;
    const std::string v = "D:f:0000000001";
    int32_t consumed = 0;
    int64_t written = -1, full = -1;
    void *not_bfile = hcon_;
    // A connection handle in the output buffer is not a BFILE handle, so nothing is filled.
    EXPECT_EQ(wpi_dtype2ctype(&t, reinterpret_cast<const uint8_t *>(v.data()), 14, WSQL_C_BFILE,
                              &not_bfile, 8, &zone, 0, &consumed, &written, &full),
              WPI_ERR_INVALID_DATA_BUFFER);
    // A buffer too small to hold a handle pointer is not read (the pointer
    // would come from past its end).
    auto small = std::make_unique<uint8_t[]>(4);
    EXPECT_EQ(wpi_dtype2ctype(&t, reinterpret_cast<const uint8_t *>(v.data()), 14, WSQL_C_BFILE,
                              small.get(), 4, &zone, 0, &consumed, &written, &full),
              WPI_ERR_BUFFER_SHORT);
    // With no buffer and the default C type, nothing is written but full reports 8, the size of a
    // handle pointer.
    EXPECT_EQ(wpi_dtype2ctype(&t, reinterpret_cast<const uint8_t *>(v.data()), 14, WSQL_C_DEFAULT,
                              nullptr, 0, &zone, 0, &consumed, &written, &full),
              70000);
    EXPECT_EQ(full, 8);
    EXPECT_EQ(written, 0);
}

TEST_F(Bfile, BatchCellsFillHandlesPerRow)
{
    dhbfile second = nullptr;
    ASSERT_EQ(wpi_alloc_bfile(hcon_, &second), WSQL_SUCCESS);
    // Three rows: a value, NULL, a value with implied blanks.
    const char *v0 = "DATA_DIR:a.bin:0000000007";
    const char *v2 = "DATA_DIR:b.bin:0000000009";
    colstr cells[3] = {};
    cells[0].data = const_cast<char *>(v0);
    cells[0].len = static_cast<uint32_t>(strlen(v0));
    cells[2].data = const_cast<char *>(v2);
    cells[2].len = static_cast<uint32_t>(strlen(v2));
    cells[2].n_blank = 3;
    // Flag 0 marks row 1 as NULL, which the -1 in ind[1] confirms. Rows 0 and 2 carry values.
    uint8_t nulls[3] = {1, 0, 1};
    coldata data{};
    data.step = sizeof(colstr);
    data.capacity = 3;
    data.values = reinterpret_cast<uint8_t *>(cells);
    data.null_flags = nulls;
    bdta3_col col{};
    col.data = &data;
    dtype_info t{};
    t.type = 2;
    t.length = 512;
    t.scale = 6;
    zone_info zone;
    wpi_init_zone_info(&zone, con_);
    zone.svr_sel = 0;
    void *handles[3] = {bf_, nullptr, second};
    int64_t ind[3] = {9, 9, 9}, ret[3] = {9, 9, 9};
    int32_t consumed[3] = {};
    // Handles are taken 8 bytes apart from the handles array. Row 1 has no handle because its cell
    // is NULL.
    fill_info fi{handles, 8, ind, ind, ret};
    uint8_t flags[3] = {};
    uint16_t status[3] = {};
    err_info err{nullptr, 0, 1, flags, status, 0, 0, 0, 0};
    EXPECT_EQ(wpi_dtype2ctype_ex(&t, &col, 0, 3, WSQL_C_BFILE, &zone, consumed, nullptr, &fi, &err),
              70000);
    EXPECT_EQ(ind[0], 8);
    EXPECT_EQ(ind[1], -1);
    EXPECT_EQ(ind[2], 8);
    EXPECT_EQ(ret[2], 8);
    // The cell of row 2 is 25 bytes, "DATA_DIR:b.bin:0000000009", plus its 3 implied blanks, so 28
    // are consumed.
    EXPECT_EQ(consumed[2], 25 + 3);
    EXPECT_EQ(static_cast<wpi_bfile *>(bf_)->id, 7u);
    EXPECT_EQ(static_cast<wpi_bfile *>(second)->id, 9u);
    EXPECT_STREQ(static_cast<wpi_bfile *>(second)->name, "b.bin");

    // Without a buffer base the cell still runs and reports 8 per row; a
    // row whose element holds no handle fails and keeps its lengths.
    int64_t ind2[3] = {5, 5, 5};
    fill_info none{nullptr, 0, ind2, ind2, nullptr};
    memset(flags, 0, sizeof flags);
    EXPECT_EQ(
        wpi_dtype2ctype_ex(&t, &col, 0, 3, WSQL_C_DEFAULT, &zone, nullptr, nullptr, &none, &err),
        70000);
    EXPECT_EQ(ind2[0], 8);
    EXPECT_EQ(ind2[2], 8);
    // Row 2 holds a connection handle, so only that row fails: its flag and status are set and its
    // length stays 5. Rows 0 and 1 are still handled.
    void *bad[3] = {bf_, nullptr, hcon_};
    int64_t ind3[3] = {5, 5, 5};
    fill_info badf{bad, 8, ind3, ind3, nullptr};
    memset(flags, 0, sizeof flags);
    wpi_dtype2ctype_ex(&t, &col, 0, 3, WSQL_C_BFILE, &zone, nullptr, nullptr, &badf, &err);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(status[2], WPI_ROW_ERROR);
    EXPECT_EQ(ind3[2], 5);
    EXPECT_EQ(wpi_free_bfile(second), WSQL_SUCCESS);
}

TEST_F(Bfile, ReadsInPiecesUpToTheBufferOrCount)
{
    // exact.bin is the pattern itself and longer.bin has one extra byte. The extra byte is why a
    // full 100000-byte buffer warns for longer.bin but not for exact.bin.
    const Bytes data = pattern(100000);
    file("exact.bin", data);
    Bytes longer = data;
    longer.push_back(1);
    file("longer.bin", longer);
    std::vector<uint8_t> out(100000);
    int64_t got = 0;

    // count 0 reads until the buffer is full or the file ends, and a nonzero count caps the read.
    // The pieces add up to what was read: 3 × 31616 + 5152 = 100000 and 31616 + 8384 = 40000. No
    // request asked for more than 31616.
    struct Case {
        const char *name;
        int64_t count;
        int64_t buf;
        int16_t rc;
        int64_t got;
        std::vector<uint32_t> pieces;
    } cases[] = {
        // The server marks the end with the last piece.
        {"exact.bin", 0, 100000, WSQL_SUCCESS, 100000, {31616, 31616, 31616, 5152}},
        // The file goes on past the buffer.
        {"longer.bin", 0, 100000, WSQL_SUCCESS_WITH_INFO, 100000, {31616, 31616, 31616, 5152}},
        {"longer.bin", 4, 10, WSQL_SUCCESS_WITH_INFO, 4, {4}},
        {"exact.bin", 40000, 100000, WSQL_SUCCESS_WITH_INFO, 40000, {31616, 8384}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " count " + std::to_string(c.count));
        // Each case gets a new handle filled with id 1 and a clean request log, so asked() sees
        // only this case's requests.
        ASSERT_EQ(wpi_free_bfile(bf_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_bfile(hcon_, &bf_), WSQL_SUCCESS);
        ASSERT_EQ(fill(std::string("DATA_DIR:") + c.name + ":0000000001"), 70000);
        peer_->clear_log();
        got = -5;
        EXPECT_EQ(wpi_bfile_read(bf_, 1, WSQL_C_BINARY, c.count, out.data(), c.buf, &got), c.rc);
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(memcmp(out.data(), data.data(), static_cast<size_t>(c.got)), 0);
        EXPECT_EQ(asked(), c.pieces);
        if (c.rc == WSQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(code(), 70004);
        }
    }

    // From a later place, past the end, and the argument errors (nothing sent).
    EXPECT_EQ(wpi_bfile_read(bf_, 99991, WSQL_C_BINARY, 0, out.data(), 100, &got), WSQL_SUCCESS);
    // After the loop bf_ still refers to exact.bin. Positions start at 1, so start 99991 reads the
    // last 10 bytes, data[99990] to data[99999], and 100001 lies past the 100000-byte end and
    // gives no data.
    EXPECT_EQ(got, 10);
    EXPECT_EQ(memcmp(out.data(), data.data() + 99990, 10), 0);
    EXPECT_EQ(wpi_bfile_read(bf_, 100001, WSQL_C_BINARY, 0, out.data(), 100, &got), WSQL_NO_DATA);
    peer_->clear_log();
    struct Bad {
        uint64_t start;
        int16_t ctype;
        void *buf;
        int64_t len;
        int32_t code;
    } bad[] = {
        {0, WSQL_C_BINARY, out.data(), 10, WPI_ERR_DESC_INDEX},
        {1, WSQL_C_BINARY, nullptr, 10, WPI_ERR_INVALID_DATA_BUFFER},
        {1, WSQL_C_BINARY, out.data(), 0, WPI_ERR_INVALID_DATA_BUFFER},
        {1, WSQL_C_NCHAR, out.data(), 10, WPI_ERR_INVALID_C_TYPE},
    };
    // Start 0, a null or zero-length buffer, and a character C type are each rejected before any
    // request, which the empty asked() below confirms.
    for (const Bad &b : bad) {
        EXPECT_EQ(wpi_bfile_read(bf_, b.start, b.ctype, 0, b.buf, b.len, &got), WSQL_ERROR);
        EXPECT_EQ(code(), b.code);
    }
    EXPECT_TRUE(asked().empty());
    // A reference built by the application has no id.
    ASSERT_EQ(wpi_free_bfile(bf_), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_bfile(hcon_, &bf_), WSQL_SUCCESS);
    ASSERT_EQ(wpi_bfile_construct(bf_, "DATA_DIR", "exact.bin"), WSQL_SUCCESS);
    // A reference built with construct has id 0, so reading it fails just as a filled one with a
    // malformed id does.
    EXPECT_EQ(wpi_bfile_read(bf_, 1, WSQL_C_BINARY, 0, out.data(), 10, &got), WSQL_ERROR);
    EXPECT_EQ(code(), WPI_ERR_HANDLE_STATE);
}

TEST_F(Bfile, APieceLongerThanAskedIsRefused)
{
    ASSERT_EQ(fill("DATA_DIR:x.bin:0000000001"), 70000);
    // The server answers 20 bytes to a request of 4.
    peer_->handle(kCmdLobData, [](wvpeer::ReplyCtx &c) {
        msgbuf_write_1byte(c.out, 0);
        msgbuf_write_4bytes(c.out, 20);
        uint8_t z[20] = {};
        msgbuf_write(c.out, z, 20);
    });
    uint8_t out[64];
    memset(out, 0xAA, sizeof out);
    int64_t got = -5;
    EXPECT_EQ(wpi_bfile_read(bf_, 1, WSQL_C_BINARY, 4, out, sizeof out, &got), WSQL_ERROR);
    EXPECT_EQ(code(), WPI_ERR_INVALID_MSG);
    // The refused piece is not copied: the byte after the 4 requested keeps its 0xAA fill, and got
    // is left at -5.
    EXPECT_EQ(out[4], 0xAA);
    EXPECT_EQ(got, -5);
}

} // namespace
} // namespace bfile_test
