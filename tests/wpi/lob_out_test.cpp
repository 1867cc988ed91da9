// LOB output parameters of a procedure call delivered into bound buffers at
// execute: out-of-row values read from the test peer's LOB store in pieces,
// in-row values converted, lengths without a buffer, locator handles bound
// (C type 999), NULLs; and the same value read again with get output data.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/codec.h"
#include "fetch_support.h"
#include "lob_peer.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_lob.h"
#include "wv/wv_codepage.h"
#include "wv_peer_lob.h"
#include "wv_peer_stmt.h"

namespace lob_out_test
{
namespace
{

using namespace wpifetch;
using wpistmt::codes;

constexpr int16_t kCmdGetData = 15;
constexpr int16_t kBlob = 12;
constexpr int16_t kClob = 19;

using lobpeer::inrow;
using lobpeer::outrow;

Bytes pattern(size_t n)
{
    return lobpeer::pattern(n, 5);
}

class LobOut : public wpistmt::StmtTest
{
  protected:
    void SetUp() override
    {
        wpistmt::StmtTest::SetUp();
        store_ = lobpeer::serve_utf8_lobs(*peer_, con_);
    }
    // A prepared call of one output parameter of the given type whose
    // execute reply carries the value.
    dhstmt call(uint32_t type, const std::optional<Bytes> &value)
    {
        SqlResult c;
        c.kind = 162;
        c.params = {lobpeer::lob_param(type)};
        c.exec.fields = {{32, 2, 1}};
        c.exec.body = lobpeer::group(value);
        wvpeer::serve_sql(*peer_, {{"call p(?)", c}});
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        EXPECT_EQ(wpi_prepare2(h, "call p(?)"), WSQL_SUCCESS);
        return h;
    }
    std::shared_ptr<wvpeer::LobStore> store_;
};

// What one bound output LOB gives at execute, and what get output data then
// reads of it from the start.
TEST_F(LobOut, ValuesIntoBoundBuffers)
{
    const Bytes blob = pattern(40000);
    store_->put(1, blob, false);
    const std::string e = lobpeer::put_ten_two_byte_chars(*store_, 2);
    const std::string e8 = e.substr(0, 8);
    struct Case {
        const char *what;
        uint32_t type;
        std::optional<Bytes> value;
        int16_t ctype;
        int64_t room; // -1: no buffer
        int16_t rc;
        int64_t ind;
        Bytes bytes;
        std::vector<int32_t> records;
        size_t reads; // get-data requests at execute
    };
    const Case cases[] = {
        {"out-of-row BLOB whole",
         kBlob,
         outrow(1, 40000),
         WSQL_C_BINARY,
         50000,
         WSQL_SUCCESS,
         40000,
         blob,
         {},
         2},
        {"out-of-row BLOB cut: its length, 70004",
         kBlob,
         outrow(1, 40000),
         WSQL_C_BINARY,
         1000,
         WSQL_SUCCESS_WITH_INFO,
         40000,
         Bytes(blob.begin(), blob.begin() + 1000),
         {70004},
         1},
        {"no buffer: the length, nothing read",
         kBlob,
         outrow(1, 40000),
         WSQL_C_BINARY,
         -1,
         WSQL_SUCCESS_WITH_INFO,
         40000,
         {},
         {70004},
         0},
        // Ten characters counted by the server; four fit with the NUL.
        {"out-of-row TEXT cut at a whole character",
         kClob,
         outrow(2, 10),
         WSQL_C_NCHAR,
         9,
         WSQL_SUCCESS_WITH_INFO,
         10,
         Bytes(e8.begin(), e8.end()),
         {70004},
         1},
        {"out-of-row TEXT whole",
         kClob,
         outrow(2, 10),
         WSQL_C_NCHAR,
         64,
         WSQL_SUCCESS,
         20,
         Bytes(e.begin(), e.end()),
         {},
         1},
        {"in-row TEXT converted",
         kClob,
         inrow("abc"),
         WSQL_C_NCHAR,
         16,
         WSQL_SUCCESS,
         3,
         {'a', 'b', 'c'},
         {},
         0},
        {"in-row TEXT cut",
         kClob,
         inrow("abcdef"),
         WSQL_C_NCHAR,
         4,
         WSQL_SUCCESS_WITH_INFO,
         6,
         {'a', 'b', 'c'},
         {70004},
         0},
        {"in-row TEXT without a buffer: its length",
         kClob,
         inrow("abcdef"),
         WSQL_C_NCHAR,
         -1,
         WSQL_SUCCESS_WITH_INFO,
         6,
         {},
         {70004},
         0},
        {"NULL", kBlob, std::nullopt, WSQL_C_BINARY, 16, WSQL_SUCCESS, -1, {}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dhstmt h = call(c.type, c.value);
        std::vector<uint8_t> buf(c.room > 0 ? static_cast<size_t>(c.room) : 1, 0xAA);
        int64_t ind = 99;
        ASSERT_EQ(wpi_bind_param(h, 1, WSQL_PARAM_OUTPUT, c.ctype, static_cast<int16_t>(c.type),
                                 0x7FFFFFFF, 0, c.room < 0 ? nullptr : buf.data(),
                                 c.room < 0 ? 0 : c.room, &ind),
                  WSQL_SUCCESS);
        peer_->clear_log();
        EXPECT_EQ(wpi_exec(h), c.rc);
        EXPECT_EQ(ind, c.ind);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), c.records);
        EXPECT_EQ(sent(kCmdGetData), c.reads);
        if (!c.bytes.empty()) {
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(c.bytes.size())), c.bytes);
        }
        // Get output data starts again from the value's start.
        if (c.value && c.type == kBlob) {
            Bytes got;
            int16_t r = WSQL_SUCCESS_WITH_INFO;
            while (r == WSQL_SUCCESS_WITH_INFO) {
                uint8_t piece[16384];
                int64_t pind = 0, ret = 0;
                r = wpi_get_output_data(h, 1, WSQL_C_BINARY, piece, sizeof piece, &pind, &ret);
                ASSERT_GE(r, 0);
                got.insert(got.end(), piece, piece + ret);
            }
            EXPECT_EQ(got, blob);
            uint8_t piece[4];
            int64_t pind = 0;
            EXPECT_EQ(wpi_get_output_data(h, 1, WSQL_C_BINARY, piece, 4, &pind, nullptr),
                      WSQL_NO_DATA);
        }
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    }
}

// C type 999: the locator handle the buffer holds is bound to the value
// and reads it from the server the statement ran on; a NULL binds it as
// NULL. A buffer without a locator is WPI_ERR_INVALID_DATA_BUFFER, a non-LOB parameter
// WPI_ERR_INVALID_C_TYPE.
TEST_F(LobOut, LocatorHandlesBound)
{
    const Bytes blob = pattern(3000);
    store_->put(7, blob, false);
    dhloblctr lob = nullptr;
    ASSERT_EQ(wpi_alloc_lob_locator2(con_, &lob), WSQL_SUCCESS);
    int64_t len = 0;
    uint8_t buf[4000];
    int64_t n = 0;
    struct Case {
        const char *what;
        uint32_t type;
        std::optional<Bytes> value;
        bool real_handle;
        int16_t rc;
        int64_t ind;
        std::vector<int32_t> records;
        int64_t lob_len; // what the locator then measures
    };
    const Case cases[] = {
        {"out of row", kBlob, outrow(7, 3000), true, WSQL_SUCCESS, 8, {}, 3000},
        {"in row", kBlob, inrow("xyz"), true, WSQL_SUCCESS, 8, {}, 3},
        {"NULL", kBlob, std::nullopt, true, WSQL_SUCCESS, -1, {}, -1},
        {"no locator in the buffer",
         kBlob,
         outrow(7, 3000),
         false,
         WSQL_ERROR,
         99,
         {WPI_ERR_INVALID_DATA_BUFFER},
         0},
        {"not a LOB parameter",
         7,
         Bytes{1, 0, 0, 0},
         true,
         WSQL_ERROR,
         99,
         {WPI_ERR_INVALID_C_TYPE},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dhstmt h = call(c.type, c.value);
        void *not_lob = con_;
        int64_t ind = 99;
        // Bound as a BLOB whatever the server described.
        ASSERT_EQ(wpi_bind_param(h, 1, WSQL_PARAM_OUTPUT, WSQL_C_LOB_HANDLE, kBlob, 0x7FFFFFFF, 0,
                                 c.real_handle ? static_cast<void *>(&lob) : &not_lob, 8, &ind),
                  WSQL_SUCCESS);
        EXPECT_EQ(wpi_exec(h), c.rc);
        EXPECT_EQ(ind, c.ind);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), c.records);
        if (c.rc == WSQL_SUCCESS) {
            EXPECT_EQ(wpi_lob_get_length(lob, &len), WSQL_SUCCESS);
            EXPECT_EQ(len, c.lob_len);
        }
        if (c.lob_len == 3000) {
            EXPECT_EQ(wpi_lob_read(lob, 1, WSQL_C_BINARY, 0, buf, sizeof buf, &n), WSQL_SUCCESS);
            EXPECT_EQ(Bytes(buf, buf + n), blob);
        }
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    }
    EXPECT_EQ(wpi_free_lob_locator(lob), WSQL_SUCCESS);
}

// A bound LOB value is read as a locator form: a form shorter than the
// reader needs fails the reply's check, before anything is delivered, and
// the connection is dropped as for any damaged reply. An in-row value is
// short only while the server sends no table information.
TEST_F(LobOut, ShortFormsFailTheReplyCheck)
{
    ASSERT_GE(con_->msg_version, 9);
    const Bytes whole = outrow(7, 3000);
    const Bytes cut(whole.begin(), whole.end() - 1);
    struct Case {
        const char *what;
        Bytes value;
        int16_t ctype;
        bool table_info; // the server's LOB-locator flag
        int16_t rc;
    };
    const Case cases[] = {
        {"out of row, one byte short", cut, WSQL_C_BINARY, false, WSQL_ERROR},
        {"out of row, one byte short, locator handle", cut, WSQL_C_LOB_HANDLE, false, WSQL_ERROR},
        {"in row with table information, short", inrow("abcdefgh"), WSQL_C_BINARY, true,
         WSQL_ERROR},
        {"in row without table information", inrow("abcdefgh"), WSQL_C_BINARY, false, WSQL_SUCCESS},
    };
    dhloblctr lob = nullptr;
    ASSERT_EQ(wpi_alloc_lob_locator2(con_, &lob), WSQL_SUCCESS);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wpi_con *con = new_con();
        ASSERT_NE(con, nullptr);
        con->svr->key.lob_locator = c.table_info ? 1 : 0;
        SqlResult call;
        call.kind = 162;
        call.params = {lobpeer::lob_param(kBlob)};
        call.exec.fields = {{32, 2, 1}};
        call.exec.body = lobpeer::group(c.value);
        wvpeer::serve_sql(*peer_, {{"call p(?)", call}});
        dhstmt h = nullptr;
        ASSERT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
        ASSERT_EQ(wpi_prepare2(h, "call p(?)"), WSQL_SUCCESS);
        uint8_t buf[64];
        memset(buf, 0xAA, sizeof buf);
        if (c.ctype == WSQL_C_LOB_HANDLE)
            memcpy(buf, &lob, sizeof lob);
        int64_t ind = 99;
        ASSERT_EQ(wpi_bind_param(h, 1, WSQL_PARAM_OUTPUT, c.ctype, kBlob, 0x7FFFFFFF, 0, buf,
                                 sizeof buf, &ind),
                  WSQL_SUCCESS);
        peer_->clear_log();
        EXPECT_EQ(wpi_exec(h), c.rc);
        if (c.rc == WSQL_ERROR) {
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
            EXPECT_EQ(con->connected, 0);
            EXPECT_EQ(ind, 99) << "nothing delivered";
        } else {
            EXPECT_EQ(ind, 8);
            EXPECT_EQ(con->connected, 1);
        }
        EXPECT_EQ(sent(kCmdGetData), 0u);
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    }
    EXPECT_EQ(wpi_free_lob_locator(lob), WSQL_SUCCESS);
}

} // namespace
} // namespace lob_out_test
