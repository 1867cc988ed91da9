// Column encryption of values that do not come from a bound buffer in one
// piece: data at execution of an encrypted parameter, encrypted LOB values
// longer than a parameter row takes in the clear. What the peer received is
// decrypted with `openssl enc -d` and compared with the server form.

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fenc_peer.h"
#include "wpi/stmt/bind_param.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/set_pos.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_desc.h"
#include "wv_peer_dae.h"
#include "wv_peer_setpos.h"

namespace fenc_dae_test
{
namespace
{

using fenctest::Bytes;
using wpistmt::codes;

const Bytes kKey(16, 'q');

Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// The plain bytes of what the peer received for an encrypted value.
Bytes decrypt(const Bytes &cipher)
{
    return fenctest::openssl_enc("aes-128-cbc", kKey, fenctest::kIv32.substr(0, 32), cipher, true);
}

class WpiFencDae : public fenctest::FencPeerTest
{
  protected:
    // A statement of one encrypted parameter of the given server type,
    // prepared from a constant that the rewrite takes out of the text.
    dhstmt prepared(const std::string &table, uint32_t type, uint32_t prec, uint32_t key_id = 7)
    {
        wvpeer::SqlResult ins;
        ins.kind = 158;
        wvpeer::DescRec d = fenctest::enc_col("", key_id, true);
        d.type = type;
        d.prec = prec;
        ins.params = {d};
        ins.exec.fields = {{24, 8, 1}};
        results_["INSERT INTO " + table + "(C) VALUES( :<?> )"] = ins;
        wvpeer::serve_sql(*peer_, results_);
        if (con_fe_ == nullptr)
            con_fe_ = fenctest::fe_con(env_, peer_->port(), cons_);
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_fe_, &h), WSQL_SUCCESS);
        const std::string sql = "INSERT INTO " + table + "(C) VALUES('constant')";
        EXPECT_EQ(wpi_prepare(h, sql.c_str()), WSQL_SUCCESS)
            << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
        return h;
    }
    // The entries of the one parameter of every row the peer was sent.
    std::vector<wvpeer::ParamEntry> entries() const
    {
        std::vector<wvpeer::ParamEntry> out;
        for (const wvpeer::ParamRows &p : wvpeer::logged_param_rows(peer_->requests())) {
            EXPECT_EQ(p.params.size(), 1u);
            // The server knows the parameter as the bytes it stores.
            EXPECT_EQ(p.params[0].type, 18u);
            for (const auto &row : p.rows)
                out.push_back(row.at(0));
        }
        return out;
    }
    // No request carried the plain bytes, nor sent a LOB ahead.
    void never_in_clear(const Bytes &plain) const
    {
        for (const auto &r : peer_->requests()) {
            EXPECT_NE(r.code, CMD_PUT_DATA);
            EXPECT_NE(r.code, CMD_PUT_DATA2);
            if (plain.size() >= 8) {
                EXPECT_EQ(std::search(r.body.begin(), r.body.end(), plain.begin(), plain.end()),
                          r.body.end())
                    << "command " << r.code;
            }
        }
    }

    std::map<std::string, wvpeer::SqlResult> results_;
    wpi_con *con_fe_ = nullptr;
};

// Each encrypted parameter whose value comes by data at execution, or
// bound whole as a LOB longer than the row takes in the clear: the value
// goes in the row as cipher text of its server form, never in pieces ahead
// of the execute; what cannot be encrypted ends the execute with its code.
TEST_F(WpiFencDae, ValuesGoEncryptedInTheRow)
{
    fenctest::serve_keys(*peer_, {{7, {514, kKey}}});
    const std::string clob20k(20000, 'c'), clob40k(40000, 'd');
    int32_t slong = -123456;
    const Bytes slong_bytes = {0xC0, 0x1D, 0xFE, 0xFF};
    struct Case {
        const char *what;
        uint32_t type, prec;
        int16_t ctype;
        bool dae;                        // else bound whole
        std::vector<std::string> pieces; // a NULL piece as the one "\x01NULL"
        uint32_t key_id;
        int16_t rc;                   // of the call that ends the execute
        std::vector<int32_t> records; // of the statement after it
        std::optional<Bytes> plain;   // the server form the peer got; nullopt NULL
    };
    const std::string null_piece = "\x01NULL";
    const std::vector<Case> cases = {
        {"text in two pieces",
         2,
         50,
         WSQL_C_CHAR,
         true,
         {"kept ", "secret"},
         7,
         0,
         {},
         bytes_of("kept secret")},
        {"a fixed-size value put whole",
         7,
         4,
         WSQL_C_SLONG,
         true,
         {"slong"},
         7,
         0,
         {},
         slong_bytes},
        {"NULL", 2, 50, WSQL_C_CHAR, true, {null_piece}, 7, 0, {}, std::nullopt},
        {"a CLOB past the row's clear limit, in three pieces",
         19,
         0,
         WSQL_C_CHAR,
         true,
         {clob20k.substr(0, 7000), clob20k.substr(7000, 7000), clob20k.substr(14000)},
         7,
         0,
         {},
         bytes_of(clob20k)},
        {"a bound CLOB past the row's clear limit",
         19,
         0,
         WSQL_C_CHAR,
         false,
         {clob20k},
         7,
         0,
         {},
         bytes_of(clob20k)},
        {"a CLOB whose cipher text passes the value area",
         19,
         0,
         WSQL_C_CHAR,
         true,
         {clob40k},
         7,
         -1,
         {WPI_ERR_FE_TOO_LONG},
         std::nullopt},
        {"a bound CLOB whose cipher text passes the value area",
         19,
         0,
         WSQL_C_CHAR,
         false,
         {clob40k},
         7,
         -1,
         {WPI_ERR_FE_TOO_LONG},
         std::nullopt},
        {"text under a key the server does not have",
         2,
         50,
         WSQL_C_CHAR,
         true,
         {"x"},
         99,
         -1,
         {-7201, WPI_ERR_FECK},
         std::nullopt},
        {"a fixed-size value under a key the server does not have",
         7,
         4,
         WSQL_C_SLONG,
         true,
         {"slong"},
         99,
         -1,
         {-7201, WPI_ERR_FECK},
         std::nullopt},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string table = "T" + std::to_string(++n);
        dhstmt h = prepared(table, c.type, c.prec, c.key_id);
        auto *st = static_cast<wpi_stmt *>(h);
        ASSERT_EQ(st->fe_ipd.count, 1u);
        ASSERT_EQ(st->ipd.count, 0u);
        // The constant's record bound again as the application binds one.
        char buf[8] = {};
        std::string whole = c.pieces.front();
        int64_t ind = c.dae ? WSQL_DATA_AT_EXEC : static_cast<int64_t>(whole.size());
        void *data = c.dae ? static_cast<void *>(buf) : whole.data();
        ASSERT_EQ(wpi_bind_param_inner(st, 1, 1, c.ctype, static_cast<int16_t>(c.type), c.prec, 0,
                                       data, 0, &ind, nullptr, 1),
                  WSQL_SUCCESS);
        peer_->clear_log();
        int16_t rc = wpi_exec(h);
        if (c.dae) {
            ASSERT_EQ(rc, WSQL_NEED_DATA) << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
            void *p = nullptr;
            ASSERT_EQ(wpi_param_data(h, &p), WSQL_NEED_DATA);
            EXPECT_EQ(p, static_cast<void *>(buf)) << "the element the application bound";
            int16_t put = WSQL_SUCCESS;
            for (const std::string &piece : c.pieces) {
                if (piece == null_piece)
                    put = wpi_put_data(h, nullptr, WSQL_NULL_DATA);
                else if (piece == "slong")
                    put = wpi_put_data(h, &slong, sizeof slong);
                else
                    put = wpi_put_data(h, const_cast<char *>(piece.data()),
                                       static_cast<int64_t>(piece.size()));
                if (put != WSQL_SUCCESS)
                    break;
            }
            rc = put != WSQL_SUCCESS ? put : wpi_param_data(h, &p);
        }
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), c.records);
        const auto got = entries();
        if (c.rc == WSQL_SUCCESS) {
            ASSERT_EQ(got.size(), 1u);
            if (!c.plain) {
                EXPECT_EQ(got[0].len, -2);
            } else {
                EXPECT_EQ(static_cast<size_t>(static_cast<uint16_t>(got[0].len)),
                          got[0].bytes.size());
                EXPECT_EQ(decrypt(got[0].bytes), *c.plain);
            }
        } else {
            EXPECT_TRUE(got.empty()) << "nothing executed";
            // The exchange is over.
            EXPECT_EQ(wpi_param_data(h, nullptr), WSQL_ERROR);
        }
        never_in_clear(c.plain ? *c.plain : bytes_of(c.pieces.front()));
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    }
}

// ---- Bulk operations ---------------------------------------------------------------------------

constexpr int kRows = 3;

// A rowset of three rows whose NAME column is encrypted (AGE is not): the
// query's rows hold NAME's cipher text.
class WpiFencBulk : public fenctest::FencPeerTest
{
  protected:
    wpi_stmt *open()
    {
        fenctest::serve_keys(*peer_, {{7, {514, kKey}}});
        wvpeer::SetPosScript s;
        s.query = "select id, name, age from emp";
        s.schema = "SCH";
        s.table = "EMP";
        s.cols = {{"ID", wvpeer::Kind::Int, true},
                  {"NAME", wvpeer::Kind::Vch, false, 7, "MK1"},
                  {"AGE", wvpeer::Kind::Int, false}};
        for (int r = 0; r < 10; r++) {
            const Bytes c = cipher("name" + std::to_string(r));
            s.rows.push_back(
                {std::to_string(r + 1), std::string(c.begin(), c.end()), std::to_string(20 + r)});
        }
        log_ = wvpeer::serve_setpos(*peer_, s);
        con_fe_ = fenctest::fe_con(env_, peer_->port(), cons_);
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_fe_, &h), WSQL_SUCCESS);
        auto *st = static_cast<wpi_stmt *>(h);
        auto iv = [](intptr_t v) { return reinterpret_cast<void *>(v); };
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_CURSOR_TYPE, iv(3), 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_CONCURRENCY, iv(2), 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_USE_BOOKMARKS, iv(1), 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(kRows), 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_set_stmt_attr(st, WSQL_ATTR_ROW_STATUS_PTR, status_, 0), WSQL_SUCCESS);
        EXPECT_EQ(wpi_bind_col(st, 0, WSQL_C_BINARY, bm_, 12, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(wpi_bind_col(st, 1, WSQL_C_SLONG, id_, 0, id_ind_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_bind_col(st, 2, WSQL_C_NCHAR, name_, 16, name_ind_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_bind_col(st, 3, WSQL_C_SLONG, age_, 0, age_ind_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_exec_direct(st, s.query.c_str()), WSQL_SUCCESS)
            << wpistmt::recs(WSQL_HANDLE_STMT, st).front().text;
        EXPECT_EQ(wpi_fetch(st, nullptr), WSQL_SUCCESS)
            << wpistmt::recs(WSQL_HANDLE_STMT, st).front().text;
        st->rs_updatable = 1;
        return st;
    }
    static Bytes cipher(const std::string &plain)
    {
        return fenctest::openssl_enc("aes-128-cbc", kKey, fenctest::kIv32.substr(0, 32),
                                     bytes_of(plain));
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (int r = 0; r < kRows; r++)
            out.push_back(name_[r]);
        return out;
    }

    std::shared_ptr<wvpeer::SetPosLog> log_;
    wpi_con *con_fe_ = nullptr;
    uint16_t status_[kRows] = {};
    uint8_t bm_[kRows][12] = {};
    int32_t id_[kRows] = {};
    int64_t id_ind_[kRows] = {};
    char name_[kRows][16] = {};
    int64_t name_ind_[kRows] = {};
    int32_t age_[kRows] = {};
    int64_t age_ind_[kRows] = {};
};

// Rows fetched by bookmark come back with the encrypted column decrypted.
TEST_F(WpiFencBulk, FetchByBookmarkDecrypts)
{
    wpi_stmt *st = open();
    EXPECT_EQ(names(), (std::vector<std::string>{"name0", "name1", "name2"}));
    const int want[kRows] = {6, 1, 4};
    for (int i = 0; i < kRows; i++)
        memcpy(bm_[i], wvpeer::row_id(want[i]).data(), 12);
    memset(name_, 0, sizeof name_);
    ASSERT_EQ(wpi_bulk_operation(st, WSQL_FETCH_BY_BOOKMARK), WSQL_SUCCESS)
        << wpistmt::recs(WSQL_HANDLE_STMT, st).front().text;
    EXPECT_EQ(names(), (std::vector<std::string>{"name6", "name1", "name4"}));
    for (int i = 0; i < kRows; i++)
        EXPECT_EQ(age_[i], 20 + want[i]);
}

// Rows added, updated by bookmark or at the cursor's position send the
// encrypted column's values as cipher text of the new values, the other
// columns and the ROWID as they are.
TEST_F(WpiFencBulk, AddedAndUpdatedRowsGoEncrypted)
{
    struct Case {
        const char *what;
        bool set_pos; // wpi_set_pos on every row, else wpi_bulk_operation
        uint16_t op;
        uint16_t status;
        bool rowid; // a last ordinary parameter, the row's bookmark
    };
    const Case cases[] = {
        {"add", false, WSQL_ADD, 4, false},
        {"update by bookmark", false, WSQL_UPDATE_BY_BOOKMARK, 2, true},
        {"update at the cursor", true, WSQL_UPDATE, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wpi_stmt *st = open();
        for (int r = 0; r < kRows; r++) {
            snprintf(name_[r], sizeof name_[r], "new name %c", static_cast<char>('0' + r));
            name_ind_[r] = WSQL_NTS;
            age_[r] = 50 + r;
        }
        peer_->clear_log();
        const int16_t rc = c.set_pos ? wpi_set_pos(st, 0, c.op, 0) : wpi_bulk_operation(st, c.op);
        ASSERT_EQ(rc, WSQL_SUCCESS) << wpistmt::recs(WSQL_HANDLE_STMT, st).front().text;
        EXPECT_EQ(std::vector<uint16_t>(status_, status_ + kRows),
                  std::vector<uint16_t>(kRows, c.status));
        // The generated changes; the login's query of the server's
        // parameters ran before them.
        std::vector<wvpeer::SetPosExec> execs;
        for (const wvpeer::SetPosExec &e : log_->execs_copy())
            if (e.sql.rfind("SELECT", 0) != 0)
                execs.push_back(e);
        ASSERT_EQ(execs.size(), size_t{kRows});
        for (int r = 0; r < kRows; r++) {
            SCOPED_TRACE(r);
            // NAME then AGE, each a description of 13 bytes, then the row.
            const size_t n = c.rowid ? 3 : 2;
            wv::ByteReader rd(execs[r].body.data(), execs[r].body.size());
            rd.skip(13 * n);
            const uint16_t name_len = rd.u16le();
            const uint8_t *name = rd.bytes(name_len);
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(decrypt(Bytes(name, name + name_len)),
                      bytes_of("new name " + std::to_string(r)));
            EXPECT_EQ(rd.u16le(), 2u);
            const uint8_t *age = rd.bytes(2);
            ASSERT_NE(age, nullptr);
            EXPECT_EQ(std::string(age, age + 2), std::to_string(50 + r));
            if (c.rowid) {
                EXPECT_EQ(rd.u16le(), 12u);
                const uint8_t *id = rd.bytes(12);
                ASSERT_NE(id, nullptr);
                EXPECT_EQ(Bytes(id, id + 12), wvpeer::row_id(static_cast<size_t>(r)));
            }
            EXPECT_TRUE(rd.ok());
        }
        for (const auto &req : peer_->requests()) {
            const std::string body(req.body.begin(), req.body.end());
            EXPECT_EQ(body.find("new name"), std::string::npos) << "command " << req.code;
        }
        EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
    }
}

} // namespace
} // namespace fenc_dae_test
