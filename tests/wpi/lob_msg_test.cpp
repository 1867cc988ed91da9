// LOB, BFILE, get-data and put-data requests against bytes laid out by hand,
// their readers over hand-made replies, and the checks of those replies.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/codec.h"
#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/wire/round_trip.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv/wpi_mem_track.h"
#include "wv/wvrd.h"

namespace lob_msg_test
{
namespace
{

using Bytes = std::vector<uint8_t>;

// Little-endian bytes appended in order.
struct Lay {
    // Bytes appended so far; each method returns the builder so layouts chain.
    Bytes b;
    Lay &u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // Wider values are laid low half first, so u32(0x01020304) gives 04 03 02 01.
    Lay &u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Lay &u32(uint32_t v)
    {
        return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16));
    }
    Lay &u64(uint64_t v)
    {
        return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
    }
    Lay &raw(const Bytes &s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Appends the characters with no terminator or length prefix; callers add any length
    // themselves.
    Lay &raw(const std::string &s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Appends n copies of v, used for an error text longer than the check accepts.
    Lay &fill(size_t n, uint8_t v)
    {
        b.insert(b.end(), n, v);
        return *this;
    }
};

// A reply: a header with the return code, then the body.
Bytes reply_of(int32_t rc, const Bytes &body, int16_t hdr20 = 0)
{
    // A zeroed header of MSG_HDR_LEN bytes carrying the return code and the 16-bit field hdr20,
    // which array replies use as their element count; the length field is set last, to the body
    // size.
    Bytes m(MSG_HDR_LEN, 0);
    wv::store_le32(m.data() + MSG_HDR_RET_CODE, static_cast<uint32_t>(rc));
    wv::store_le16(m.data() + MSG_HDR_CMD_FIELDS, static_cast<uint16_t>(hdr20));
    m.insert(m.end(), body.begin(), body.end());
    wv::store_le32(m.data() + MSG_HDR_LEN_FIELD, static_cast<uint32_t>(body.size()));
    return m;
}

Bytes err_body(const std::string &text)
{
    // Three zero words, the text length, then the text without terminator: "boom" gives 20 bytes.
    return Lay().u32(0).u32(0).u32(0).u32(static_cast<uint32_t>(text.size())).raw(text).b;
}

// The same four settings go to the connection and to wvrd_bin_from_old_rowid, so the binary row id
// in SetUp and the old form in rowid() are built alike.
constexpr uint16_t kRowF = 4, kRowR = 48;
constexpr uint32_t kRowMaxSecond = 0xFFF;
constexpr uint16_t kRowMaxFirst = 15;
// Fields placed at bit 60 and bit 48 above a 48-bit low part.
constexpr uint64_t kOldRowid = (3ULL << 60) | (0x123ULL << 48) | 0x456789ABCDEFULL;

class LobMsg : public testing::Test
{
  protected:
    // A connection with a message buffer and no login, plus a LOB, a BFILE and a statement whose
    // fields get distinct values so that each field's place shows in the expected bytes.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h_);
        con_->inet_type = 0;
        // Expected to return 1; the message buffer is taken from the connection after it.
        ASSERT_EQ(wpi_init_comm_port(con_), 1);
        buf_ = wpi_alloc_con_msgbuf(con_);
        con_->epno_bits = kRowF;
        con_->real_bits = kRowR;
        con_->max_hpno = kRowMaxSecond;
        con_->max_epno = kRowMaxFirst;
        con_->msg_version = 12;
        con_->msg_chk = 1;
        lob_ = std::make_unique<wpi_lob>();
        wpi_init_lob(con_, lob_.get());
        wpi_lob_info &i = lob_->info;
        // Each field gets its own byte pattern, e.g. page_no 0x25262728, so a field laid in the
        // wrong place breaks the byte comparison.
        i.table_id = 0x01020304;
        i.col_id = 0x0506;
        i.lob_id = 0x1112131415161718ULL;
        i.page_file = 0x2122;
        i.page_group = 0x2324;
        i.page_no = 0x25262728;
        i.cur_file = 0x3132;
        i.cur_no = 0x33343536;
        // The LOB holds the binary row id made from kOldRowid; requests below level 9 send the old
        // 8-byte form instead.
        ASSERT_EQ(wvrd_bin_from_old_rowid(kRowF, kRowR, kRowMaxSecond, kRowMaxFirst,
                                          static_cast<int64_t>(kOldRowid), i.rowid),
                  0);
        lob_->resume = 0x4142;
        bfile_ = std::make_unique<wpi_bfile>();
        wpi_init_bfile(con_, bfile_.get());
        // calloc gives a zeroed statement; only its connection and cursor server are set, and
        // TearDown frees it after its diagnostics.
        stmt_ = static_cast<wpi_stmt *>(calloc(1, sizeof(wpi_stmt)));
        stmt_->con = con_;
        stmt_->cursor_svr = 0;
        wpi_init_diag(&stmt_->diag, WSQL_HANDLE_STMT, stmt_);
    }
    void TearDown() override
    {
        // Released in reverse of SetUp, the message buffer before the connection that handed it
        // out.
        wpi_deinit_diag(&stmt_->diag);
        free(stmt_);
        wpi_deinit_diag(&bfile_->diag);
        wpi_deinit_diag(&lob_->diag);
        wpi_release_con_msgbuf(con_, buf_);
        con_->logged_in = 0;
        EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
        cyt_sys_destroy(&ctx_);
    }
    void flags(uint8_t wide, uint8_t locator)
    {
        // Flags on the primary server's key; requests take widths, locator fields and page bytes
        // from them.
        con_->svr->key.wide_lob = wide;
        con_->svr->key.lob_locator = locator;
    }
    // The request as sent, header included.
    Bytes request()
    {
        // Sized by the bytes written so far, header included.
        Bytes out(buf_->written);
        msgbuf_copy_out(buf_, out.data());
        return out;
    }
    Bytes request_body()
    {
        Bytes r = request();
        // Also checks that the header's length field equals the body that follows it.
        EXPECT_EQ(wv::load_le32(r.data() + MSG_HDR_LEN_FIELD), r.size() - MSG_HDR_LEN);
        return Bytes(r.begin() + MSG_HDR_LEN, r.end());
    }
    // The command is the 16-bit value at offset 4 of the sent header.
    int16_t request_cmd() { return static_cast<int16_t>(wv::load_le16(buf_->send_inline + 4)); }
    // A reply longer than the inline area arrives in a heap block, as the
    // transport hands it over.
    void reply(const Bytes &b)
    {
        // Small replies are copied into the inline area. Larger ones first reset the buffer to the
        // inline area with length 0, then go into a di_malloc block. In both cases
        // msgbuf_set_heap_reply records where the reply lies and its size.
        uint8_t *to = buf_->recv_inline;
        if (b.size() > sizeof buf_->recv_inline) {
            msgbuf_set_heap_reply(buf_, buf_->recv_inline, 0);
            to = static_cast<uint8_t *>(
                di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(b.size()), __FILE__, __LINE__));
            ASSERT_NE(to, nullptr);
        }
        memcpy(to, b.data(), b.size());
        msgbuf_set_heap_reply(buf_, to, static_cast<uint32_t>(b.size()));
    }
    // Reads without clearing, so records add up across calls until a wpi_diag_clear.
    static std::vector<int32_t> codes(wpi_diag *d)
    {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= d->rec_count; ++i)
            out.push_back(wpi_get_diag_nth_rec(d, i)->code);
        return out;
    }
    // The row id as requests carry it: the 8-byte old form below level 9, and the binary form of
    // WPI_ROWID_SIZE bytes from level 9 on.
    Lay rowid(uint16_t level)
    {
        Lay l;
        if (level < 9)
            l.u64(kOldRowid);
        else
            l.raw(Bytes(lob_->info.rowid, lob_->info.rowid + WPI_ROWID_SIZE));
        return l;
    }
    static Lay &lob_len(Lay &l, uint64_t v, uint8_t wide)
    {
        // 8 bytes with the wide flag, else the low 4.
        return wide != 0 ? l.u64(v) : l.u32(static_cast<uint32_t>(v));
    }
    static Lay &no_page(Lay &l, uint8_t wide)
    {
        // Without the wide flag requests end with 8 bytes of 0xFF where a page would go; with it
        // nothing is added.
        return wide != 0 ? l : l.u16(0xFFFF).u16(0xFFFF).u32(0xFFFFFFFF);
    }

    wpitest::SvcDir dir_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    dhcon h_ = nullptr;
    wpi_con *con_ = nullptr;
    msgbuf *buf_ = nullptr;
    std::unique_ptr<wpi_lob> lob_;
    std::unique_ptr<wpi_bfile> bfile_;
    wpi_stmt *stmt_ = nullptr;
};

// ---- Requests ------------------------------------------------------------------------------

struct Form {
    // One request variant: the two server flags, the message level and the type byte sent first.
    uint8_t wide, locator;
    uint16_t level;
    uint8_t clob;
};

// All sixteen combinations of the two flags, levels 8 and 9, and the type byte.
std::vector<Form> all_forms()
{
    std::vector<Form> v;
    for (uint8_t w : {0, 1})
        for (uint8_t l : {0, 1})
            for (uint16_t lv : {8, 9})
                for (uint8_t c : {0, 1})
                    v.push_back({w, l, lv, c});
    return v;
}

TEST_F(LobMsg, LocatorRequestsLaidOutByFlagsLevelAndType)
{
    const Bytes data = {'a', 'b', 'c'};
    for (const Form &f : all_forms()) {
        SCOPED_TRACE(testing::Message() << "wide " << int(f.wide) << " locator " << int(f.locator)
                                        << " level " << f.level << " clob " << int(f.clob));
        // The level picks the row id's form; the flags pick widths, locator fields and trailing
        // page bytes.
        flags(f.wide, f.locator);
        con_->msg_version = f.level;

        // Command 29.
        ASSERT_EQ(wpi_req_get_lob_len(lob_.get(), buf_, f.clob), WPI_CODE_OK);
        // Command 29 sends type, LOB id and first page; the locator flag adds table, column, row
        // id and, when narrow, the 0xFF page bytes.
        Lay e29;
        e29.u8(f.clob).u64(0x1112131415161718ULL).u16(0x2122).u16(0x2324).u32(0x25262728);
        if (f.locator != 0) {
            e29.u32(0x01020304).u16(0x0506).raw(rowid(f.level).b);
            no_page(e29, f.wide);
        }
        EXPECT_EQ(request_cmd(), CMD_GET_LOB_LEN);
        EXPECT_EQ(request_body(), e29.b);

        // Command 32 for a LOB.
        ASSERT_EQ(wpi_req_read_lob(lob_.get(), buf_, 0x5000, f.clob), WPI_CODE_OK);
        // Command 32 adds the current page, the resume position 0x4142, the 0x5000 passed in and a
        // fixed word of 8192 for type 1 or 32768 for type 0.
        Lay e32;
        e32.u8(f.clob).u32(0x01020304).u16(0x0506).u64(0x1112131415161718ULL);
        e32.u16(0x2122).u16(0x2324).u32(0x25262728).u16(0x3132).u32(0x33343536);
        lob_len(e32, 0x4142, f.wide);
        lob_len(e32, 0x5000, f.wide);
        e32.u32(f.clob != 0 ? 8192 : 32768);
        if (f.locator != 0) {
            e32.raw(rowid(f.level).b);
            no_page(e32, f.wide);
        }
        EXPECT_EQ(request_cmd(), CMD_GET_LOB_DATA);
        // The command field byte is 0 here; the BFILE read sets it to 1.
        EXPECT_EQ(buf_->send_inline[MSG_HDR_CMD_FIELDS], 0);
        EXPECT_EQ(request_body(), e32.b);

        // Command 30: first and last piece.
        ASSERT_EQ(wpi_req_lob_write(lob_.get(), buf_, 1, 1, 7, data.data(), 3, f.clob),
                  WPI_CODE_OK);
        // Command 30 carries the piece bits (3 for first and last), the row id whatever the
        // locator flag, place 7, length 3 and the data, then the page bytes.
        Lay e30;
        e30.u8(f.clob).u8(3).u64(0x1112131415161718ULL);
        e30.u16(0x2122).u16(0x2324).u32(0x25262728).u16(0x3132).u32(0x33343536);
        lob_len(e30, 0x4142, f.wide);
        e30.u32(0x01020304).u16(0x0506).raw(rowid(f.level).b);
        lob_len(e30, 7, f.wide);
        e30.u32(3).raw(data);
        no_page(e30, f.wide);
        EXPECT_EQ(request_cmd(), CMD_SET_LOB_DATA);
        EXPECT_EQ(request_body(), e30.b);

        // Command 31.
        ASSERT_EQ(wpi_req_lob_trunc(lob_.get(), buf_, 99, f.clob), WPI_CODE_OK);
        // Command 31 carries the new length 99 after the row id.
        Lay e31;
        e31.u8(f.clob).u64(0x1112131415161718ULL).u16(0x2122).u16(0x2324).u32(0x25262728);
        e31.u32(0x01020304).u16(0x0506).raw(rowid(f.level).b);
        lob_len(e31, 99, f.wide);
        no_page(e31, f.wide);
        EXPECT_EQ(request_cmd(), CMD_LOB_TRUNCATE);
        EXPECT_EQ(request_body(), e31.b);
    }
}

TEST_F(LobMsg, WritePieceFlagsAndUnknownPosition)
{
    flags(0, 0);
    lob_->resume = -1;
    const struct {
        int first, last;
        uint8_t bits;
    } cases[] = {{1, 0, 1}, {0, 1, 2}, {0, 0, 0}, {1, 1, 3}};
    for (const auto &c : cases) {
        ASSERT_EQ(wpi_req_lob_write(lob_.get(), buf_, c.first, c.last, 0, nullptr, 0, 0),
                  WPI_CODE_OK);
        // The resume of -1 sits at offset 24: two bytes of type and bits, 8 of LOB id, 8 of first
        // page and 6 of current page.
        Bytes b = request_body();
        EXPECT_EQ(b[1], c.bits);
        // The unknown position travels as 0xFFFFFFFF in 4 bytes.
        EXPECT_EQ(wv::load_le32(b.data() + 2 + 8 + 8 + 6), 0xFFFFFFFFu);
    }
}

// A position, offset or length of 0xFFFFFFFF or more cut to 4 bytes would
// name another place of the LOB: without the wide flag it is refused before
// anything is built; with it, it travels whole.
TEST_F(LobMsg, PlacesBeyondFourBytesNeedTheWideFlag)
{
    // 0xFFFFFFFF already matches the narrow unknown-position mark, and 0x100000005 would shrink to
    // 5 in four bytes, so both need the wide flag.
    const int64_t big = 0xFFFFFFFFLL, bigger = 0x100000005LL;
    for (uint8_t wide : {0, 1}) {
        flags(wide, 1);
        const int32_t want = wide != 0 ? WPI_CODE_OK : WPI_ERR_LOB_TOO_LONG;
        for (int64_t v : {big, bigger}) {
            SCOPED_TRACE(testing::Message() << "wide " << int(wide) << " value " << v);
            lob_->resume = 0;
            EXPECT_EQ(wpi_req_read_lob(lob_.get(), buf_, v, 0), want);
            EXPECT_EQ(wpi_req_lob_write(lob_.get(), buf_, 1, 1, v, nullptr, 0, 0), want);
            EXPECT_EQ(wpi_req_lob_trunc(lob_.get(), buf_, v, 0), want);
            if (wide == 0) {
                // A refusal leaves only the header in the buffer.
                EXPECT_EQ(buf_->written, static_cast<uint32_t>(MSG_HDR_LEN));
            }
            // The resume position goes through the same check as the values passed in.
            lob_->resume = v;
            EXPECT_EQ(wpi_req_read_lob(lob_.get(), buf_, 0, 0), want);
            EXPECT_EQ(wpi_req_lob_write(lob_.get(), buf_, 1, 1, 0, nullptr, 0, 0), want);
        }
        lob_->resume = 0;
        // A negative value is refused with or without the wide flag, while 0xFFFFFFFE, one below
        // the unknown mark, still goes narrow.
        EXPECT_EQ(wpi_req_read_lob(lob_.get(), buf_, -1, 0), WPI_ERR_LOB_TOO_LONG);
        EXPECT_EQ(wpi_req_lob_trunc(lob_.get(), buf_, -1, 0), WPI_ERR_LOB_TOO_LONG);
        EXPECT_EQ(wpi_req_read_lob(lob_.get(), buf_, 0xFFFFFFFELL, 0), WPI_CODE_OK);
    }
}

TEST_F(LobMsg, RowidWithoutOldFormIsRefusedBelowLevelNine)
{
    // An all-0xFF row id, which every request at level 8 must refuse before writing past the
    // header.
    memset(lob_->info.rowid, 0xFF, WPI_ROWID_SIZE);
    flags(1, 1);
    con_->msg_version = 8;
    EXPECT_EQ(wpi_req_get_lob_len(lob_.get(), buf_, 0), WPI_ERR_ROWID_VERSION);
    EXPECT_EQ(wpi_req_read_lob(lob_.get(), buf_, 0, 0), WPI_ERR_ROWID_VERSION);
    EXPECT_EQ(wpi_req_lob_write(lob_.get(), buf_, 1, 1, 0, nullptr, 0, 0), WPI_ERR_ROWID_VERSION);
    EXPECT_EQ(wpi_req_lob_trunc(lob_.get(), buf_, 0, 0), WPI_ERR_ROWID_VERSION);
    EXPECT_EQ(buf_->written, static_cast<uint32_t>(MSG_HDR_LEN));
    // Without the locator flag commands 29 and 32 carry no row id.
    flags(1, 0);
    EXPECT_EQ(wpi_req_get_lob_len(lob_.get(), buf_, 0), WPI_CODE_OK);
    // No row id and no page bytes: type byte, LOB id and first page make 17 bytes.
    EXPECT_EQ(request_body().size(), 1u + 8 + 8);
    con_->msg_version = 9;
    flags(1, 1);
    // From level 9 on, the binary row id is sent as it is.
    EXPECT_EQ(wpi_req_get_lob_len(lob_.get(), buf_, 0), WPI_CODE_OK);
}

TEST_F(LobMsg, LocatorRequestsTakeTheirServersFlags)
{
    // Only the standby gets the wide and locator flags, so which server's flags a request used
    // shows in its size and its refusals.
    con_->standby_svr = wpi_alloc_con_svr_info();
    ASSERT_NE(con_->standby_svr, nullptr);
    flags(0, 0);
    con_->standby_svr->key.wide_lob = 1;
    con_->standby_svr->key.lob_locator = 1;
    lob_->svr_sel = 1;
    // 29 and 32 go to the locator's server and take its flags ...
    ASSERT_EQ(wpi_req_get_lob_len(lob_.get(), buf_, 0), WPI_CODE_OK);
    EXPECT_EQ(buf_->svr_sel, 1);
    // 35 bytes: the 17 above plus table 4, column 2 and the 12-byte row id, and no page bytes
    // since the standby is wide.
    EXPECT_EQ(request_body().size(), 1u + 8 + 8 + 4 + 2 + 12);
    // Accepted only because of the standby's wide flag.
    ASSERT_EQ(wpi_req_read_lob(lob_.get(), buf_, 0x100000000LL, 0), WPI_CODE_OK);
    // ... writes and truncations to the primary, with the primary's.
    EXPECT_EQ(wpi_req_lob_trunc(lob_.get(), buf_, 0x100000000LL, 0), WPI_ERR_LOB_TOO_LONG);
    ASSERT_EQ(wpi_req_lob_trunc(lob_.get(), buf_, 5, 0), WPI_CODE_OK);
    EXPECT_EQ(buf_->svr_sel, 0);
    // Frees the standby info allocated above.
    wpi_free_con_svr(con_, 1);
}

TEST_F(LobMsg, BfileAndColumnRequests)
{
    // Directory and name go with 16-bit lengths and no terminator.
    snprintf(bfile_->dir, sizeof bfile_->dir, "%s", "DIRA");
    snprintf(bfile_->name, sizeof bfile_->name, "%s", "f.bin");
    bfile_->id = 0xA1A2A3A4;
    ASSERT_EQ(wpi_req_read_bfile(bfile_.get(), buf_, 0x0102030405060708ULL, 31616, 0), 0);
    EXPECT_EQ(request_cmd(), CMD_GET_LOB_DATA);
    // Command field byte 1 marks a BFILE read on the command the LOB read also uses.
    EXPECT_EQ(buf_->send_inline[MSG_HDR_CMD_FIELDS], 1);
    EXPECT_EQ(request_body(), Lay()
                                  .u8(0)
                                  .u64(0x0102030405060708ULL)
                                  .u32(31616)
                                  .u16(4)
                                  .raw(std::string("DIRA"))
                                  .u16(5)
                                  .raw(std::string("f.bin"))
                                  .u32(0xA1A2A3A4)
                                  .b);

    // Sent as 16 bits after the current page.
    lob_->info.get_word = 0x99;
    for (uint8_t clob : {0, 1}) {
        ASSERT_EQ(wpi_req_get_data(buf_, &lob_->info, stmt_, clob, 31616), 0);
        EXPECT_EQ(request_cmd(), CMD_GET_DATA);
        // The request also ties the buffer to the statement.
        EXPECT_EQ(buf_->stmt, stmt_);
        EXPECT_EQ(request_body(), Lay()
                                      .u8(clob)
                                      .u32(0x01020304)
                                      .u16(0x0506)
                                      .u64(0x1112131415161718ULL)
                                      .u16(0x2122)
                                      .u16(0x2324)
                                      .u32(0x25262728)
                                      .u16(0x3132)
                                      .u32(0x33343536)
                                      .u16(0x99)
                                      .u32(31616)
                                      .b);
    }

    // A second item that differs only in LOB id; each item takes 23 bytes: type, table, column,
    // LOB id and first page.
    wpi_lob_info other = lob_->info;
    other.lob_id = 7;
    const wpi_lob_get_item list[] = {{1, &lob_->info, 0, 1}, {0, &other, 1, 2}};
    ASSERT_EQ(wpi_req_get_data_arr(buf_, 2, list, stmt_, 40), 0);
    EXPECT_EQ(request_cmd(), CMD_GET_DATA_ARR);
    // The header word at offset 20 holds 41 for the 40 passed, and offset 24 holds the item count.
    EXPECT_EQ(wv::load_le32(buf_->send_inline + 20), 41u);
    EXPECT_EQ(wv::load_le16(buf_->send_inline + 24), 2u);
    Lay e24;
    for (const auto &it : list)
        e24.u8(it.is_clob)
            .u32(0x01020304)
            .u16(0x0506)
            .u64(it.info->lob_id)
            .u16(0x2122)
            .u16(0x2324)
            .u32(0x25262728);
    EXPECT_EQ(request_body(), e24.b);
    EXPECT_EQ(e24.b.size(), 2u * 23);
}

TEST_F(LobMsg, PutDataRequestsCarryIndexAndHead)
{
    const Bytes data = {1, 2, 3, 4, 5};
    // The header word at offset 20 takes the last argument, 3; the body is two 32-bit words, then
    // the data.
    ASSERT_EQ(wpi_req_put_data(buf_, stmt_, data.data(), 5, 5, 3), 0);
    EXPECT_EQ(request_cmd(), CMD_PUT_DATA);
    EXPECT_EQ(wv::load_le32(buf_->send_inline + 20), 3u);
    EXPECT_EQ(request_body(), Lay().u32(5).u32(5).raw(data).b);
    // The head goes first: 29 bytes when its first byte is 4, else 21; filling it with 0x80 + k
    // shows which bytes were sent.
    for (uint8_t kind : {1, 4}) {
        uint8_t head[WPI_LOB_HEAD_MAX];
        for (size_t k = 0; k < sizeof head; ++k)
            head[k] = static_cast<uint8_t>(0x80 + k);
        head[0] = kind;
        const size_t n = kind == 4 ? 29 : 21;
        ASSERT_EQ(wpi_req_put_data2(buf_, stmt_, data.data(), 5, 2, 0, head), 0);
        EXPECT_EQ(request_cmd(), CMD_PUT_DATA2);
        EXPECT_EQ(request_body(), Lay().raw(Bytes(head, head + n)).u32(5).u32(2).raw(data).b);
    }
    // Rewrites only that header word.
    wpi_put_data_set_head(buf_, 9);
    EXPECT_EQ(wv::load_le32(buf_->send_inline + 20), 9u);
}

// ---- Replies -----------------------------------------------------------------------------------

// A LOB piece reply: end mark, data length, current page, new position,
// data, and the count when there is one.
Bytes piece(uint8_t wide, uint8_t end, uint32_t len_field, uint64_t pos, const Bytes &data,
            int64_t count = -2)
{
    // Body: end mark, data length, current page 0x0A0B and 0x0C0D0E0F, position in 4 or 8 bytes,
    // data, then an optional 32-bit count, with -2 meaning none; data starts 15 body bytes in when
    // narrow and 19 when wide.
    Lay l;
    l.u8(end).u32(len_field).u16(0x0A0B).u32(0x0C0D0E0F);
    if (wide != 0)
        l.u64(pos);
    else
        l.u32(static_cast<uint32_t>(pos));
    l.raw(data);
    if (count != -2)
        l.u32(static_cast<uint32_t>(count));
    return reply_of(0, l.b);
}

// A reply with bytes added to its body.
Bytes with_tail(Bytes reply, const Bytes &tail)
{
    reply.insert(reply.end(), tail.begin(), tail.end());
    // The length field is rewritten to the new body size, so the header alone does not give the
    // extra bytes away.
    wv::store_le32(reply.data() + MSG_HDR_LEN_FIELD,
                   static_cast<uint32_t>(reply.size() - MSG_HDR_LEN));
    return reply;
}

// Each row gives a reply and what resume, inline length, end mark and count must be after reading;
// refused rows must leave the preset 0x4142, 7 and 0 untouched.
TEST_F(LobMsg, LobPieceReplies)
{
    const Bytes d100(100, 0x5A), d32k(32768, 0x33), d32k1(32769, 0x44);
    const struct {
        const char *name;
        uint8_t wide;
        Bytes reply;
        int32_t result;
        int64_t resume;
        uint32_t len;
        int32_t count;
        uint8_t end;
    } cases[] = {
        {"no data", 0, reply_of(100, {}), 100, 0x4142, 7, -1, 0},
        {"100 bytes, end", 0, piece(0, 1, 100, 200, d100), 0, 200, 100, -1, 1},
        {"unknown position", 0, piece(0, 0, 100, 0xFFFFFFFF, d100, 77), 0, -1, 100, 77, 0},
        {"wide position", 1, piece(1, 0, 100, 0x100000000ULL, d100), 0, 0x100000000LL, 100, -1, 0},
        {"32768 bytes", 1, piece(1, 0, 32768, 32768, d32k, 32768), 0, 32768, 32768, 32768, 0},
        {"32769 bytes", 1, piece(1, 0, 32769, 32769, d32k1), -1, 0x4142, 7, -1, 0},
        {"length past data", 0, piece(0, 0, 101, 1, d100), -1, 0x4142, 7, -1, 0},
        {"count cut", 0, with_tail(piece(0, 0, 1, 1, {9}), {5, 0}), -1, 0x4142, 7, -1, 0},
        {"header only", 0, reply_of(0, {}), -1, 0x4142, 7, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        flags(c.wide, 0);
        wpi_diag_clear(&lob_->diag);
        lob_->resume = 0x4142;
        lob_->info.inrow_len = 7;
        lob_->info.end_of_data = 0;
        // Validation is off: the reader alone keeps within the reply.
        con_->msg_chk = 0;
        buf_->svr_sel = 0;
        reply(c.reply);
        // 5 on entry; the reader leaves -1 when the reply has no count, while 77 and 32768 come
        // from the replies.
        int32_t count = 5;
        // Narrow position 0xFFFFFFFF becomes resume -1, 32768 data bytes are taken and 32769
        // refused, and a count cut to 2 bytes or a body with no piece is a bad message.
        EXPECT_EQ(wpi_resp_read_lob(lob_.get(), buf_, &count), c.result);
        EXPECT_EQ(lob_->resume, c.resume);
        EXPECT_EQ(lob_->info.inrow_len, c.len);
        EXPECT_EQ(lob_->info.end_of_data, c.end);
        EXPECT_EQ(count, c.count);
        if (c.result < 0) {
            EXPECT_EQ(codes(&lob_->diag), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
        } else if (c.result == 0) {
            EXPECT_EQ(lob_->info.cur_file, 0x0A0B);
            EXPECT_EQ(lob_->info.cur_no, 0x0C0D0E0Fu);
            // The data is copied into the inline copy from 15 or 19 body bytes past the header.
            EXPECT_EQ(memcmp(lob_->info.inrow, c.reply.data() + (c.wide ? 83 : 79), c.len), 0);
        }
    }
}

TEST_F(LobMsg, LengthWriteAndTruncateReplies)
{
    // Length: 0xFFFFFFFF without the wide flag is unknown.
    const struct {
        // A 4-byte length of 0xFFFFFFFF without the wide flag reads as unknown: lob_len -1 and
        // len_known 0.
        uint8_t wide;
        Bytes body;
        int64_t len;
        uint8_t known;
    } lens[] = {{0, Lay().u32(1234).b, 1234, 1},
                {0, Lay().u32(0xFFFFFFFF).b, -1, 0},
                {1, Lay().u64(0x123456789ULL).b, 0x123456789LL, 1}};
    for (const auto &c : lens) {
        flags(c.wide, 0);
        reply(reply_of(0, c.body));
        ASSERT_EQ(wpi_resp_get_lob_len(lob_.get(), buf_), 0);
        EXPECT_EQ(lob_->info.lob_len, c.len);
        EXPECT_EQ(lob_->len_known, c.known);
    }
    flags(1, 0);
    lob_->info.lob_len = 3;
    reply(reply_of(0, Lay().u32(1).b));
    // Wide needs 8 bytes; a 4-byte body is refused and lob_len keeps 3.
    EXPECT_EQ(wpi_resp_get_lob_len(lob_.get(), buf_), -1);
    EXPECT_EQ(lob_->info.lob_len, 3);

    // Write: a first page word of 0xFFFF leaves the LOB in row.
    for (uint16_t first : {0xFFFF, 0x0001}) {
        for (uint8_t wide : {0, 1}) {
            flags(wide, 0);
            Lay l;
            // Written count, LOB id, first page word, page group, page number, current page and
            // length: 30 bytes narrow, 34 wide.
            l.u32(15360).u64(0xABCDEF).u16(first).u16(2).u32(3).u16(4).u32(5);
            lob_len(l, wide != 0 ? 0x100000000ULL : 0xFFFFFFFFULL, wide);
            reply(reply_of(0, l.b));
            lob_->info.get_word = 9;
            uint32_t written = 0;
            ASSERT_EQ(wpi_resp_lob_write(lob_.get(), buf_, &written), 0);
            EXPECT_EQ(written, 15360u);
            EXPECT_EQ(lob_->info.lob_id, 0xABCDEFu);
            // A first page word of 0xFFFF gives kind 1; any other word gives kind 2.
            EXPECT_EQ(lob_->info.kind, first == 0xFFFF ? 1 : 2);
            EXPECT_EQ(lob_->info.page_group, 2);
            EXPECT_EQ(lob_->info.page_no, 3u);
            EXPECT_EQ(lob_->info.cur_file, 4);
            EXPECT_EQ(lob_->info.cur_no, 5u);
            EXPECT_EQ(lob_->info.get_word, 0u);
            // The length becomes the resume position; narrow 0xFFFFFFFF becomes -1.
            EXPECT_EQ(lob_->resume, wide != 0 ? 0x100000000LL : -1);
            // One byte short: nothing taken.
            l.b.pop_back();
            // The last byte is dropped, so this reply is one byte short.
            reply(reply_of(0, l.b));
            lob_->info.lob_id = 1;
            EXPECT_EQ(wpi_resp_lob_write(lob_.get(), buf_, &written), -1);
            EXPECT_EQ(lob_->info.lob_id, 1u);
        }
    }

    // Truncate: the new length and the LOB id; the current page restarts.
    for (uint8_t wide : {0, 1}) {
        flags(wide, 0);
        Lay l;
        // New length, then LOB id; narrow 0xFFFFFFFF comes back as -1.
        lob_len(l, wide != 0 ? 0x1FFFFFFFFULL : 0xFFFFFFFFULL, wide).u64(0x77);
        reply(reply_of(0, l.b));
        lob_->resume = 55;
        lob_->len_known = 0;
        int64_t len = 0;
        ASSERT_EQ(wpi_resp_lob_trunc(lob_.get(), buf_, &len), 0);
        EXPECT_EQ(len, wide != 0 ? 0x1FFFFFFFFLL : -1);
        EXPECT_EQ(lob_->info.lob_id, 0x77u);
        // The resume restarts at 0, the length is marked known, and the current page returns to
        // the first page.
        EXPECT_EQ(lob_->resume, 0);
        EXPECT_EQ(lob_->len_known, 1);
        EXPECT_EQ(lob_->info.cur_file, lob_->info.page_group);
        EXPECT_EQ(lob_->info.cur_no, lob_->info.page_no);
    }
}

TEST_F(LobMsg, ServerErrorsGoToTheHandle)
{
    // The same error reply is read three times, and each reader puts the server's code and text
    // into its own handle's diagnostics.
    reply(reply_of(-2106, err_body("no such LOB")));
    int32_t count = 0;
    EXPECT_EQ(wpi_resp_read_lob(lob_.get(), buf_, &count), -1);
    ASSERT_EQ(lob_->diag.rec_count, 1);
    EXPECT_EQ(wpi_get_diag_nth_rec(&lob_->diag, 1)->code, -2106);
    EXPECT_STREQ(wpi_get_diag_nth_rec(&lob_->diag, 1)->text, "no such LOB");
    uint8_t out[4];
    uint32_t a = 0, b = 0;
    uint8_t end = 0;
    EXPECT_EQ(wpi_resp_read_bfile(bfile_.get(), buf_, out, 4, &a, &b, &end), -1);
    EXPECT_EQ(codes(&bfile_->diag), std::vector<int32_t>{-2106});
    uint8_t head[WPI_LOB_HEAD_MAX] = {};
    EXPECT_EQ(wpi_resp_put_data2(&stmt_->diag, buf_, &con_->cnvt_info, head), -1);
    EXPECT_EQ(codes(&stmt_->diag), std::vector<int32_t>{-2106});
    // An error block that does not fit is a bad message.
    reply(reply_of(-2106, Lay().u32(0).u32(0).u32(0).u32(50).raw(std::string("x")).b));
    // The block claims 50 text bytes but carries one, so it is a bad message instead of a server
    // error.
    wpi_diag_clear(&lob_->diag);
    EXPECT_EQ(wpi_resp_get_lob_len(lob_.get(), buf_), -1);
    EXPECT_EQ(codes(&lob_->diag), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
}

TEST_F(LobMsg, BfileAndGetDataReplies)
{
    uint8_t out[8];
    uint32_t len = 9, len2 = 9;
    uint8_t end = 9;
    // With no data the end mark is set and both lengths are 0.
    reply(reply_of(100, {}));
    EXPECT_EQ(wpi_resp_read_bfile(bfile_.get(), buf_, out, 8, &len, &len2, &end), 100);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(len2, 0u);
    // End mark, length, then data.
    reply(reply_of(0, Lay().u8(0).u32(5).raw(std::string("hello")).b));
    EXPECT_EQ(wpi_resp_read_bfile(bfile_.get(), buf_, out, 8, &len, &len2, &end), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 5), "hello");
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(end, 0);
    // Longer than the caller's buffer, or than the reply.
    EXPECT_EQ(wpi_resp_read_bfile(bfile_.get(), buf_, out, 4, &len, &len2, &end), -1);
    // The reply claims 6 bytes but carries 5; its end mark of 1 is not applied.
    reply(reply_of(0, Lay().u8(1).u32(6).raw(std::string("hello")).b));
    EXPECT_EQ(wpi_resp_read_bfile(bfile_.get(), buf_, out, 8, &len, &len2, &end), -1);
    EXPECT_EQ(end, 0);
    // The room of 4 and the length of 6 each left a record, since nothing cleared in between.
    EXPECT_EQ(codes(&bfile_->diag),
              (std::vector<int32_t>{WPI_ERR_INVALID_MSG, WPI_ERR_INVALID_MSG}));

    wpi_lob_info info = lob_->info;
    // End mark, length, current page and get word come before the data: 13 bytes.
    reply(reply_of(0, Lay().u8(1).u32(3).u16(7).u32(8).u16(9).raw(std::string("abc")).b));
    ASSERT_EQ(wpi_resp_get_data(&stmt_->diag, &info, buf_, out, 8, &len, &con_->cnvt_info), 0);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(info.end_of_data, 1);
    EXPECT_EQ(info.cur_file, 7);
    EXPECT_EQ(info.cur_no, 8u);
    EXPECT_EQ(info.get_word, 9u);
    // A room of 2 for 3 bytes is refused.
    EXPECT_EQ(wpi_resp_get_data(&stmt_->diag, &info, buf_, out, 2, &len, &con_->cnvt_info), -1);
    reply(reply_of(0, Lay().u8(0).u32(4).u16(1).u32(1).u16(1).raw(std::string("abc")).b));
    // A length of 4 for 3 bytes is refused, and the values taken earlier stay.
    EXPECT_EQ(wpi_resp_get_data(&stmt_->diag, &info, buf_, out, 8, &len, &con_->cnvt_info), -1);
    EXPECT_EQ(info.end_of_data, 1);
    EXPECT_EQ(info.cur_file, 7);
}

TEST_F(LobMsg, ManyRowReplyMakesElementsOnlyWhenAllFits)
{
    wpi_lob_info a = lob_->info, b = lob_->info, c = lob_->info;
    const wpi_lob_get_item list[] = {{0, &a, 0, 1}, {1, &b, 1, 1}, {0, &c, 2, 1}};
    wpi_lob_rs rs{};
    // Per element a 32-bit length and its bytes, "ab", empty and "xyz", under a header count of 3.
    const Bytes three = Lay().u32(2).raw(std::string("ab")).u32(0).u32(3).raw(std::string("xyz")).b;
    reply(reply_of(0, three, 3));
    // The elements come back in list order.
    ASSERT_EQ(wpi_resp_get_data_arr(buf_, stmt_, 3, list, &rs), 0);
    ASSERT_EQ(rs.count, 3);
    EXPECT_EQ(rs.elmts[0].row, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rs.elmts[0].data), rs.elmts[0].len), "ab");
    EXPECT_EQ(rs.elmts[1].len, 0u);
    EXPECT_EQ(rs.elmts[2].row, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rs.elmts[2].data), rs.elmts[2].len), "xyz");

    // A count above the request's would index past the list; a length past
    // the reply would read past it: neither makes any element.
    const struct {
        // Each bad reply must fail with one WPI_ERR_INVALID_MSG and leave rs with no elements.
        const char *name;
        Bytes reply;
        int32_t asked;
    } bad[] = {
        {"count above request", reply_of(0, three, 3), 2},
        {"negative count", reply_of(0, three, -1), 3},
        {"length past reply", reply_of(0, Lay().u32(2).raw(std::string("ab")).u32(9).b, 2), 3},
        {"length wraps", reply_of(0, Lay().u32(0xFFFFFFFC).u32(0).b, 2), 3}};
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        // Validation is off, so the reader alone must catch these.
        con_->msg_chk = 0;
        reply(c.reply);
        wpi_diag_clear(&stmt_->diag);
        EXPECT_EQ(wpi_resp_get_data_arr(buf_, stmt_, c.asked, list, &rs), -1);
        EXPECT_EQ(rs.count, 0);
        EXPECT_EQ(rs.elmts, nullptr);
        EXPECT_EQ(codes(&stmt_->diag), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
    }
    // Frees rs after the last call, which made no elements.
    wpi_free_lob_rs(&rs);
}

TEST_F(LobMsg, PutDataReplyReplacesTheHead)
{
    uint8_t head[WPI_LOB_HEAD_MAX];
    for (uint8_t kind : {2, 4}) {
        memset(head, 0, sizeof head);
        // The reply body is the new head, 29 bytes for kind 4 and 21 otherwise; one byte short is
        // refused.
        const size_t n = kind == 4 ? 29 : 21;
        Bytes h(n, 0x66);
        h[0] = kind;
        reply(reply_of(0, h));
        ASSERT_EQ(wpi_resp_put_data2(&stmt_->diag, buf_, &con_->cnvt_info, head), 0);
        EXPECT_EQ(Bytes(head, head + n), h);
        h.pop_back();
        reply(reply_of(0, h));
        EXPECT_EQ(wpi_resp_put_data2(&stmt_->diag, buf_, &con_->cnvt_info, head), -1);
    }
}

// ---- Checks
// --------------------------------------------------------------------------------------

TEST_F(LobMsg, ReplyChecks)
{
    const Bytes err = err_body("boom");
    // An error block with 2049 text bytes, which the check must refuse.
    const Bytes bad_err = Lay().u32(0).u32(0).u32(0).u32(2049).fill(2049, 'x').b;
    // A reply of a piece with data length d and total bytes n.
    auto lob_piece = [](uint32_t d, size_t body) {
        // The data length sits at body offset 1, after the end mark; the rest stays zero.
        Bytes b(body, 0);
        wv::store_le32(b.data() + 1, d);
        return reply_of(0, b);
    };
    auto bfile_piece = [](uint32_t d, size_t body) {
        Bytes b(body, 0);
        wv::store_le32(b.data() + 1, d);
        return reply_of(0, b);
    };
    auto arr = [](int16_t n, const Bytes &body) { return reply_of(0, body, n); };
    // Accepted sizes follow the readers: length 4 or 8, write 30 or 34, truncation 12 or 16, LOB
    // piece d+15 or d+19 narrow and d+19 or d+23 wide up to 32768 data bytes, BFILE piece d+5, get
    // data 13 with no data, head 21 or 29 by its first byte; "arr two" is 4+1+4 bytes.
    const struct {
        const char *name;
        int16_t cmd;
        uint8_t wide;
        uint8_t bfile;
        Bytes reply;
        int32_t want;
    } cases[] = {
        {"len narrow 4", CMD_GET_LOB_LEN, 0, 0, reply_of(0, Bytes(4)), WPI_CODE_OK},
        {"len narrow 3", CMD_GET_LOB_LEN, 0, 0, reply_of(0, Bytes(3)), WPI_ERR_INVALID_MSG},
        {"len wide 7", CMD_GET_LOB_LEN, 1, 0, reply_of(0, Bytes(7)), WPI_ERR_INVALID_MSG},
        {"len wide 8", CMD_GET_LOB_LEN, 1, 0, reply_of(0, Bytes(8)), WPI_CODE_OK},
        {"len error", CMD_GET_LOB_LEN, 1, 0, reply_of(-1, err), WPI_CODE_OK},
        {"len bad error", CMD_GET_LOB_LEN, 1, 0, reply_of(-1, bad_err), WPI_ERR_INVALID_MSG},
        {"write 30", CMD_SET_LOB_DATA, 0, 0, reply_of(0, Bytes(30)), WPI_CODE_OK},
        {"write 29", CMD_SET_LOB_DATA, 0, 0, reply_of(0, Bytes(29)), WPI_ERR_INVALID_MSG},
        {"write wide 33", CMD_SET_LOB_DATA, 1, 0, reply_of(0, Bytes(33)), WPI_ERR_INVALID_MSG},
        {"write wide 34", CMD_SET_LOB_DATA, 1, 0, reply_of(0, Bytes(34)), WPI_CODE_OK},
        {"trunc 12", CMD_LOB_TRUNCATE, 0, 0, reply_of(0, Bytes(12)), WPI_CODE_OK},
        {"trunc 11", CMD_LOB_TRUNCATE, 0, 0, reply_of(0, Bytes(11)), WPI_ERR_INVALID_MSG},
        {"trunc wide 15", CMD_LOB_TRUNCATE, 1, 0, reply_of(0, Bytes(15)), WPI_ERR_INVALID_MSG},
        {"trunc wide 16", CMD_LOB_TRUNCATE, 1, 0, reply_of(0, Bytes(16)), WPI_CODE_OK},
        {"read no data", CMD_GET_LOB_DATA, 1, 0, reply_of(100, {}), WPI_CODE_OK},
        {"read wide d+19", CMD_GET_LOB_DATA, 1, 0, lob_piece(10, 29), WPI_CODE_OK},
        {"read wide d+23", CMD_GET_LOB_DATA, 1, 0, lob_piece(10, 33), WPI_CODE_OK},
        {"read wide d+21", CMD_GET_LOB_DATA, 1, 0, lob_piece(10, 31), WPI_ERR_INVALID_MSG},
        {"read wide short", CMD_GET_LOB_DATA, 1, 0, lob_piece(10, 28), WPI_ERR_INVALID_MSG},
        {"read narrow d+15", CMD_GET_LOB_DATA, 0, 0, lob_piece(10, 25), WPI_CODE_OK},
        {"read narrow d+19", CMD_GET_LOB_DATA, 0, 0, lob_piece(10, 29), WPI_CODE_OK},
        {"read narrow d+16", CMD_GET_LOB_DATA, 0, 0, lob_piece(10, 26), WPI_ERR_INVALID_MSG},
        {"read 32768", CMD_GET_LOB_DATA, 0, 0, lob_piece(32768, 32768 + 15), WPI_CODE_OK},
        {"read 32769", CMD_GET_LOB_DATA, 0, 0, lob_piece(32769, 32769 + 15), WPI_ERR_INVALID_MSG},
        {"read tiny", CMD_GET_LOB_DATA, 0, 0, reply_of(0, Bytes(10)), WPI_ERR_INVALID_MSG},
        {"bfile fits", CMD_GET_LOB_DATA, 0, 1, bfile_piece(10, 15), WPI_CODE_OK},
        {"bfile past", CMD_GET_LOB_DATA, 0, 1, bfile_piece(11, 15), WPI_ERR_INVALID_MSG},
        {"bfile empty", CMD_GET_LOB_DATA, 0, 1, reply_of(0, Bytes(4)), WPI_ERR_INVALID_MSG},
        // 0xFFFFFFF0 + 69 wraps to 53 in 32 bits, under the total.
        {"bfile wraps", CMD_GET_LOB_DATA, 0, 1, bfile_piece(0xFFFFFFF0u, 40), WPI_ERR_INVALID_MSG},
        {"get data 13", CMD_GET_DATA, 0, 0, reply_of(0, Bytes(13)), WPI_CODE_OK},
        {"get data 12", CMD_GET_DATA, 0, 0, reply_of(0, Bytes(12)), WPI_ERR_INVALID_MSG},
        {"get data error", CMD_GET_DATA, 0, 0, reply_of(-5, err), WPI_CODE_OK},
        {"arr none", CMD_GET_DATA_ARR, 0, 0, arr(0, {}), WPI_CODE_OK},
        {"arr negative", CMD_GET_DATA_ARR, 0, 0, arr(-1, {}), WPI_ERR_INVALID_MSG},
        {"arr two", CMD_GET_DATA_ARR, 0, 0, arr(2, Lay().u32(1).u8(7).u32(0).b), WPI_CODE_OK},
        {"arr past", CMD_GET_DATA_ARR, 0, 0, arr(2, Lay().u32(1).u8(7).u32(1).b),
         WPI_ERR_INVALID_MSG},
        {"arr missing", CMD_GET_DATA_ARR, 0, 0, arr(3, Lay().u32(1).u8(7).u32(0).b),
         WPI_ERR_INVALID_MSG},
        {"arr wraps", CMD_GET_DATA_ARR, 0, 0, arr(2, Lay().u32(0xFFFFFFFC).u32(0).b),
         WPI_ERR_INVALID_MSG},
        {"head 21", CMD_PUT_DATA2, 0, 0, reply_of(0, Bytes(21, 1)), WPI_CODE_OK},
        {"head 20", CMD_PUT_DATA2, 0, 0, reply_of(0, Bytes(20, 1)), WPI_ERR_INVALID_MSG},
        {"head kind 4 of 21", CMD_PUT_DATA2, 0, 0, reply_of(0, Bytes(21, 4)), WPI_ERR_INVALID_MSG},
        {"head kind 4 of 29", CMD_PUT_DATA2, 0, 0, reply_of(0, Bytes(29, 4)), WPI_CODE_OK},
        {"head empty", CMD_PUT_DATA2, 0, 0, reply_of(0, {}), WPI_ERR_INVALID_MSG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        flags(c.wide, 0);
        con_->msg_chk = 1;
        // The validator reads the command field byte of the sent request to tell a BFILE read from
        // a LOB read.
        buf_->send_inline[MSG_HDR_CMD_FIELDS] = c.bfile;
        reply(c.reply);
        buf_->svr_sel = 0;
        // An error reply passes when its block fits, whatever the command.
        EXPECT_EQ(wpi_msg_validate(c.cmd, buf_, con_), c.want);
        // A total that differs from what was received fails for all.
        Bytes longer = c.reply;
        longer.push_back(0);
        reply(longer);
        // The header still gives the old length, one byte short of what arrived.
        EXPECT_EQ(wpi_msg_validate(c.cmd, buf_, con_), WPI_ERR_INVALID_MSG);
        // With checking off nothing is looked at.
        con_->msg_chk = 0;
        EXPECT_EQ(wpi_msg_validate(c.cmd, buf_, con_), WPI_CODE_OK);
    }
}

} // namespace
} // namespace lob_msg_test
