// LOB columns of results: one table of bound buffers, lengths and row
// statuses over both result forms and three bindings (column-wise,
// row-wise, get data), locator handles bound with C type 999, and values
// read piece by piece from the test peer's LOB store.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fetch_support.h"
#include "lob_peer.h"
#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_lob.h"
#include "wv/wv_codepage.h"
#include "wv_peer_lob.h"
#include "wv_peer_stmt.h"

namespace fetch_lob_test
{
namespace
{

using namespace wpifetch;
using wpistmt::codes;

constexpr int16_t kCmdGetData = 15;

void *iv(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

Bytes pattern(size_t n)
{
    return lobpeer::pattern(n, 11);
}

std::string outrow(uint64_t id, uint32_t len)
{
    return lobpeer::text(lobpeer::outrow(id, len));
}

std::string inrow(const std::string &data)
{
    return lobpeer::text(lobpeer::inrow(data));
}

enum class Bind { Columns, Rows, GetData };

struct Param {
    Form form;
    Bind bind;
};

class FetchLob : public wpistmt::StmtTest, public ::testing::WithParamInterface<Param>
{
  protected:
    void SetUp() override
    {
        wpistmt::StmtTest::SetUp();
        store_ = lobpeer::serve_utf8_lobs(*peer_, con_);
    }
    dhstmt open(const std::vector<Col> &cols, const std::vector<Row> &rows, Form form)
    {
        QueryShape shape;
        shape.form = form;
        shape.first_block = rows.size();
        wvpeer::serve_sql(*peer_, {{"select", make_query(cols, rows, shape)}});
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        return h;
    }
    std::shared_ptr<wvpeer::LobStore> store_;
};

// What one row gives for one column.
struct Got {
    int64_t ind = 99;
    Bytes bytes;
};

// The table: a BLOB read whole, an in-row TEXT, a TEXT cut by its
// buffer, a NULL, and an empty out-of-row value; each bound in the three
// ways gives the same bytes, indicators, statuses and records.
TEST_P(FetchLob, OneOutcomeEveryFormAndBinding)
{
    const Bytes blob = pattern(40000);
    store_->put(1, blob, false);
    const std::string text(100, 'x');
    store_->put(2, Bytes(text.begin(), text.end()), true);
    store_->put(3, Bytes(), false);
    const std::vector<Col> cols = {{"B", Kind::Blob}, {"C", Kind::Clob}};
    const std::vector<Row> rows = {{outrow(1, 40000), inrow("hello")},
                                   {std::nullopt, outrow(2, 100)},
                                   {outrow(3, 0), std::nullopt}};
    const int64_t kB = 50000, kC = 64;
    dhstmt h = open(cols, rows, GetParam().form);
    const Bind bind = GetParam().bind;
    ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_ROW_ARRAY_SIZE, iv(bind == Bind::GetData ? 1 : 3), 0),
              WSQL_SUCCESS);
    std::vector<uint16_t> status(3, 9);
    ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_ROW_STATUS_PTR, status.data(), 0), WSQL_SUCCESS);
    // Row-wise: one record a row holding both values and lengths.
    struct RowRec {
        uint8_t b[kB];
        int64_t bi;
        char c[kC];
        int64_t ci;
    };
    auto rrows = std::make_unique<RowRec[]>(3);
    std::vector<uint8_t> bcol(static_cast<size_t>(kB) * 3);
    std::vector<char> ccol(static_cast<size_t>(kC) * 3);
    int64_t bind_[3], cind[3];
    if (bind == Bind::Rows) {
        ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_ROW_BIND_TYPE, iv(sizeof(RowRec)), 0),
                  WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_col(h, 1, WSQL_C_BINARY, rrows[0].b, kB, &rrows[0].bi), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_col(h, 2, WSQL_C_NCHAR, rrows[0].c, kC, &rrows[0].ci), WSQL_SUCCESS);
    } else if (bind == Bind::Columns) {
        ASSERT_EQ(wpi_bind_col(h, 1, WSQL_C_BINARY, bcol.data(), kB, bind_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_col(h, 2, WSQL_C_NCHAR, ccol.data(), kC, cind), WSQL_SUCCESS);
    }
    ASSERT_EQ(wpi_exec_direct(h, "select"), WSQL_SUCCESS);
    std::vector<Got> gb(3), gc(3);
    std::vector<int32_t> recs;
    std::vector<uint16_t> stats;
    if (bind == Bind::GetData) {
        for (int r = 0; r < 3; ++r) {
            ASSERT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);
            std::vector<uint8_t> b(kB);
            std::vector<char> c(kC);
            int16_t rb = wpi_get_data(h, 1, WSQL_C_BINARY, b.data(), kB, &gb[r].ind);
            int16_t rc = wpi_get_data(h, 2, WSQL_C_NCHAR, c.data(), kC, &gc[r].ind);
            for (int32_t code : codes(WSQL_HANDLE_STMT, h))
                recs.push_back(code);
            if (gb[r].ind > 0)
                gb[r].bytes.assign(b.begin(), b.begin() + std::min<int64_t>(gb[r].ind, kB));
            if (gc[r].ind > 0)
                gc[r].bytes.assign(c.begin(), c.begin() + strlen(c.data()));
            stats.push_back(rb == WSQL_SUCCESS_WITH_INFO || rc == WSQL_SUCCESS_WITH_INFO ? 6 : 0);
        }
    } else {
        EXPECT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS_WITH_INFO);
        recs = codes(WSQL_HANDLE_STMT, h);
        stats = status;
        for (int r = 0; r < 3; ++r) {
            const uint8_t *b = bind == Bind::Rows ? rrows[r].b : bcol.data() + r * kB;
            const char *c = bind == Bind::Rows ? rrows[r].c : ccol.data() + r * kC;
            gb[r].ind = bind == Bind::Rows ? rrows[r].bi : bind_[r];
            gc[r].ind = bind == Bind::Rows ? rrows[r].ci : cind[r];
            if (gb[r].ind > 0)
                gb[r].bytes.assign(b, b + std::min<int64_t>(gb[r].ind, kB));
            if (gc[r].ind > 0)
                gc[r].bytes.assign(c, c + strlen(c));
        }
    }
    EXPECT_EQ(gb[0].ind, 40000);
    EXPECT_EQ(gb[0].bytes, blob);
    EXPECT_EQ(gc[0].ind, 5);
    EXPECT_EQ(std::string(gc[0].bytes.begin(), gc[0].bytes.end()), "hello");
    EXPECT_EQ(gb[1].ind, -1);
    // The text is cut by its buffer: its whole length, 63 bytes and a zero.
    EXPECT_EQ(gc[1].ind, 100);
    EXPECT_EQ(std::string(gc[1].bytes.begin(), gc[1].bytes.end()), std::string(63, 'x'));
    EXPECT_EQ(gb[2].ind, 0);
    EXPECT_EQ(gc[2].ind, -1);
    EXPECT_EQ(stats, (std::vector<uint16_t>{0, 6, 0}));
    EXPECT_EQ(recs, std::vector<int32_t>{70004});
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

class FetchLobTable : public FetchLob
{
};

// Get data on an out-of-row BLOB in pieces: each call continues where the
// last stopped, the indicator is what is left, and the call after the last
// piece is 100; moving to the next row starts afresh.
class FetchLobGet : public FetchLob
{
};

TEST_P(FetchLobGet, PiecesOfALob)
{
    const Bytes blob = pattern(40000);
    store_->put(1, blob, false);
    const std::string e = lobpeer::put_ten_two_byte_chars(*store_, 2);
    dhstmt h = open({{"B", Kind::Blob}, {"C", Kind::Clob}},
                    {{outrow(1, 40000), outrow(2, 10)}, {outrow(1, 40000), outrow(2, 10)}},
                    GetParam().form);
    ASSERT_EQ(wpi_exec_direct(h, "select"), WSQL_SUCCESS);
    ASSERT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);
    Bytes got;
    const int64_t want_ind[] = {40000, 23616, 7232};
    const int16_t want_rc[] = {WSQL_SUCCESS_WITH_INFO, WSQL_SUCCESS_WITH_INFO, WSQL_SUCCESS};
    for (int k = 0; k < 3; ++k) {
        uint8_t buf[16384];
        int64_t ind = 0, ret = 0;
        EXPECT_EQ(wpi_get_data2(h, 1, WSQL_C_BINARY, buf, sizeof buf, &ind, &ret), want_rc[k]);
        EXPECT_EQ(ind, want_ind[k]);
        got.insert(got.end(), buf, buf + ret);
    }
    EXPECT_EQ(got, blob);
    uint8_t buf[16];
    int64_t ind = 0;
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_BINARY, buf, sizeof buf, &ind), WSQL_NO_DATA);

    // The text in 8-byte buffers: three characters a piece. Its length
    // counts characters, yet no indicator is below the bytes a call gave.
    std::string text;
    const int64_t ind_c[] = {10, 6, 6, 2};
    const int16_t rc_c[] = {WSQL_SUCCESS_WITH_INFO, WSQL_SUCCESS_WITH_INFO, WSQL_SUCCESS_WITH_INFO,
                            WSQL_SUCCESS};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        char c[8];
        int64_t ret = 0;
        EXPECT_EQ(wpi_get_data2(h, 2, WSQL_C_NCHAR, c, sizeof c, &ind, &ret), rc_c[k]);
        EXPECT_GE(ind, ret);
        EXPECT_EQ(ind, ind_c[k]);
        text += std::string(c, static_cast<size_t>(ret));
    }
    EXPECT_EQ(text, e);
    EXPECT_EQ(wpi_get_data(h, 2, WSQL_C_NCHAR, buf, sizeof buf, &ind), WSQL_NO_DATA);

    // No buffer: the length is told, nothing is read.
    ASSERT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);
    peer_->clear_log();
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_BINARY, nullptr, 0, &ind), WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ind, 40000);
    EXPECT_EQ(sent(kCmdGetData), 0u);
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_BINARY, buf, sizeof buf, &ind), WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Bytes(buf, buf + 16), Bytes(blob.begin(), blob.begin() + 16));
    // A type past the plain ones is refused.
    EXPECT_EQ(wpi_get_data(h, 2, 31, buf, sizeof buf, &ind), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_INVALID_C_TYPE});
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// C type 999: the buffer holds a locator handle, which the fetch binds to
// the row's value (NULL included); the locator then reads through the
// store. A buffer that holds no locator fails the row.
class FetchLobHandle : public FetchLob
{
};

TEST_P(FetchLobHandle, LocatorHandlesBound)
{
    const Bytes blob = pattern(1000);
    store_->put(7, blob, false);
    dhstmt h = open({{"B", Kind::Blob}}, {{outrow(7, 1000)}, {std::nullopt}, {inrow("abc")}},
                    GetParam().form);
    dhloblctr lob = nullptr;
    ASSERT_EQ(wpi_alloc_lob_locator2(con_, &lob), WSQL_SUCCESS);
    int64_t ind = 0, len = 0;
    const bool bound = GetParam().bind == Bind::Columns;
    if (bound) {
        ASSERT_EQ(wpi_bind_col(h, 1, WSQL_C_LOB_HANDLE, &lob, 8, &ind), WSQL_SUCCESS);
    }
    ASSERT_EQ(wpi_exec_direct(h, "select"), WSQL_SUCCESS);
    auto row = [&](int16_t want) {
        ASSERT_EQ(wpi_fetch(h, nullptr), bound ? want : WSQL_SUCCESS);
        if (!bound) {
            EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_LOB_HANDLE, &lob, 8, &ind), want);
        }
    };
    row(WSQL_SUCCESS);
    EXPECT_EQ(ind, 8);
    EXPECT_EQ(wpi_lob_get_length(lob, &len), WSQL_SUCCESS);
    EXPECT_EQ(len, 1000);
    uint8_t buf[1000];
    int64_t n = 0;
    EXPECT_EQ(wpi_lob_read(lob, 1, WSQL_C_BINARY, 0, buf, sizeof buf, &n), WSQL_SUCCESS);
    EXPECT_EQ(Bytes(buf, buf + n), blob);
    row(WSQL_SUCCESS);
    EXPECT_EQ(ind, -1);
    EXPECT_EQ(wpi_lob_get_length(lob, &len), WSQL_SUCCESS);
    EXPECT_EQ(len, -1);
    row(WSQL_SUCCESS);
    EXPECT_EQ(wpi_lob_read(lob, 1, WSQL_C_BINARY, 0, buf, sizeof buf, &n), WSQL_SUCCESS);
    EXPECT_EQ(std::string(buf, buf + n), "abc");
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);

    // A buffer that holds something else than a locator.
    h = open({{"B", Kind::Blob}}, {{outrow(7, 1000)}}, GetParam().form);
    void *not_lob = con_;
    if (bound) {
        ASSERT_EQ(wpi_bind_col(h, 1, WSQL_C_LOB_HANDLE, &not_lob, 8, &ind), WSQL_SUCCESS);
    }
    ASSERT_EQ(wpi_exec_direct(h, "select"), WSQL_SUCCESS);
    if (bound) {
        EXPECT_EQ(wpi_fetch(h, nullptr), WSQL_ERROR);
    } else {
        ASSERT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_LOB_HANDLE, &not_lob, 8, &ind), WSQL_ERROR);
    }
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{WPI_ERR_INVALID_DATA_BUFFER});
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_lob_locator(lob), WSQL_SUCCESS);
}

// Locator forms without table information are read with the ids the
// column's description gave: every row's requests carry them, not only the
// first row's (each fetch starts the values afresh and keeps the ids).
TEST_F(FetchLobTable, DescriptionIdsInEveryRowsRequests)
{
    store_->put(1, pattern(100), false);
    store_->put(2, pattern(200), false);
    const std::vector<Row> rows = {{outrow(1, 100)}, {outrow(2, 200)}};
    QueryShape shape;
    shape.first_block = rows.size();
    SqlResult q = make_query({{"B", Kind::Blob}}, rows, shape);
    q.cols[0].flags |= 2;
    q.cols[0].table_id = 4242;
    q.cols[0].col_id = 3;
    q.exec = wvpeer::query_reply(q.cols, q.rows, static_cast<int64_t>(rows.size()));
    wvpeer::serve_sql(*peer_, {{"select", q}});
    dhstmt h = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec_direct(h, "select"), WSQL_SUCCESS);
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);
        peer_->clear_log();
        uint8_t buf[256];
        int64_t ind = 0;
        EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_BINARY, buf, sizeof buf, &ind), WSQL_SUCCESS);
        EXPECT_EQ(ind, 100 * (r + 1));
        std::vector<wvpeer::Request> got;
        for (const auto &q2 : peer_->requests())
            if (q2.code == kCmdGetData)
                got.push_back(q2);
        ASSERT_EQ(got.size(), 1u);
        // After the CLOB byte: the table id and the column id.
        EXPECT_EQ(wv::load_le32(got[0].body.data() + 1), 4242u);
        EXPECT_EQ(wv::load_le16(got[0].body.data() + 5), 3u);
    }
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// ---- Fetching ahead ---------------------------------------------------------------------------

constexpr int16_t kCmdGetDataArr = 24;

class LobPrefetch : public FetchLob
{
  protected:
    void SetUp() override
    {
        // The login announces a fetch package of 32 KB.
        script_.login_fields = {{44, 4, 32}};
        FetchLob::SetUp();
    }
    // The element counts of the many-row requests since the last clear.
    std::vector<uint16_t> batches() const
    {
        std::vector<uint16_t> out;
        for (const auto &r : peer_->requests())
            if (r.code == kCmdGetDataArr)
                out.push_back(wv::load_le16(r.header.data() + 24));
        return out;
    }
};

// Out-of-row values of a row block are fetched many at a time, within the
// package; the buffers, statuses and records are those of reading each
// value on its own (the statement without a package).
TEST_F(LobPrefetch, ValuesOfABlockComeInPackages)
{
    ASSERT_EQ(con_->fetch_pkg_size, 32);
    struct Case {
        const char *what;
        std::vector<std::vector<uint32_t>> sizes; // per row, per LOB column; 0 NULL
        std::vector<uint16_t> batches;
        size_t single; // values read on their own (command 15)
    } cases[] = {
        {"20,000 bytes: one a request", {{20000}, {20000}, {20000}}, {1, 1, 1}, 0},
        {"10,000 bytes: three, then the fourth", {{10000}, {10000}, {10000}, {10000}}, {3, 1}, 0},
        // Read on its own in two pieces.
        {"40,000 bytes: never fetched ahead", {{40000}, {1000}}, {1}, 2},
        // 5,000 and 30,000 pass the package: the window ends before the
        // second, which starts the next.
        {"two columns, NULLs passed over", {{5000, 0}, {0, 30000}, {5000, 5000}}, {1, 1, 2}, 0},
    };
    uint64_t id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t ncols = c.sizes[0].size();
        std::vector<Col> cols;
        for (size_t k = 0; k < ncols; ++k)
            cols.push_back({"B" + std::to_string(k), Kind::Blob});
        std::vector<Row> rows;
        std::vector<std::vector<Bytes>> want;
        for (const auto &r : c.sizes) {
            Row row;
            std::vector<Bytes> wr;
            for (uint32_t n : r) {
                if (n == 0) {
                    row.push_back(std::nullopt);
                    wr.emplace_back();
                    continue;
                }
                Bytes b = pattern(n);
                b[0] = static_cast<uint8_t>(id);
                store_->put(id, b, false);
                row.push_back(outrow(id++, n));
                wr.push_back(b);
            }
            rows.push_back(row);
            want.push_back(wr);
        }
        const int64_t nrows = static_cast<int64_t>(rows.size());
        auto run = [&](int32_t pkg) {
            dhstmt h = open(cols, rows, Form::Block);
            static_cast<wpi_stmt *>(h)->fetch_pkg_size = pkg;
            EXPECT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_ROW_ARRAY_SIZE, iv(nrows), 0), WSQL_SUCCESS);
            std::vector<uint8_t> area(static_cast<size_t>(nrows) * ncols * 50000, 0);
            std::vector<int64_t> ind(static_cast<size_t>(nrows) * ncols, 9);
            for (size_t k = 0; k < ncols; ++k) {
                EXPECT_EQ(wpi_bind_col(h, static_cast<uint16_t>(k + 1), WSQL_C_BINARY,
                                       area.data() + k * nrows * 50000, 50000,
                                       ind.data() + k * nrows),
                          WSQL_SUCCESS);
            }
            EXPECT_EQ(wpi_exec_direct(h, "select"), WSQL_SUCCESS);
            peer_->clear_log();
            EXPECT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);
            for (size_t k = 0; k < ncols; ++k)
                for (int64_t r = 0; r < nrows; ++r) {
                    const Bytes &w = want[static_cast<size_t>(r)][k];
                    const int64_t got = ind[k * nrows + r];
                    EXPECT_EQ(got, w.empty() ? -1 : static_cast<int64_t>(w.size()));
                    if (!w.empty()) {
                        const uint8_t *at = area.data() + (k * nrows + r) * 50000;
                        EXPECT_EQ(Bytes(at, at + w.size()), w);
                    }
                }
            EXPECT_TRUE(codes(WSQL_HANDLE_STMT, h).empty());
            EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
        };
        run(32);
        EXPECT_EQ(batches(), c.batches);
        EXPECT_EQ(sent(kCmdGetData), c.single);
        run(0);
        EXPECT_TRUE(batches().empty());
    }
}

// Get data reads a row block's values through the same window: the pieces,
// indicators and results of reading each value through command 15, with
// the values the window holds asked for many at a time and never alone.
TEST_F(LobPrefetch, GetDataThroughTheWindow)
{
    std::string e;
    for (int i = 0; i < 3000; ++i)
        e += "\xC3\xA9";
    const Bytes text(e.begin(), e.end());
    const std::vector<Bytes> blobs = {pattern(12000), pattern(9000), pattern(40000)};
    store_->put(1, blobs[0], false);
    store_->put(2, blobs[1], false);
    store_->put(3, blobs[2], false);
    store_->put(4, text, true);
    const std::vector<Row> rows = {{outrow(1, 12000), outrow(4, 3000)},
                                   {outrow(2, 9000), std::nullopt},
                                   {outrow(3, 40000), inrow("short")}};
    struct Call {
        int16_t rc;
        int64_t ind;
        Bytes bytes;
        bool operator==(const Call &o) const
        {
            return rc == o.rc && ind == o.ind && bytes == o.bytes;
        }
    };
    // Every value of every row in 5,000-byte pieces, to the 100.
    auto run = [&](int32_t pkg) {
        dhstmt h = open({{"B", Kind::Blob}, {"C", Kind::Clob}}, rows, Form::Block);
        static_cast<wpi_stmt *>(h)->fetch_pkg_size = pkg;
        EXPECT_EQ(wpi_exec_direct(h, "select"), WSQL_SUCCESS);
        peer_->clear_log();
        std::vector<Call> calls;
        for (size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);
            for (uint16_t col : {1, 2}) {
                int16_t rc = WSQL_SUCCESS_WITH_INFO;
                while (rc != WSQL_NO_DATA && rc != WSQL_ERROR) {
                    std::vector<uint8_t> buf(5000);
                    int64_t ind = 99, ret = 0;
                    rc = wpi_get_data2(h, col, col == 1 ? WSQL_C_BINARY : WSQL_C_NCHAR, buf.data(),
                                       5000, &ind, &ret);
                    calls.push_back({rc, ind, Bytes(buf.begin(), buf.begin() + ret)});
                }
            }
        }
        EXPECT_TRUE(codes(WSQL_HANDLE_STMT, h).empty());
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
        return calls;
    };
    const std::vector<Call> windowed = run(32);
    // The first window holds the 12,000 bytes, the 3,000 characters (their
    // length is counted in characters) and the 9,000 bytes; the 40,000
    // bytes pass the package and are read on their own, in two pieces.
    EXPECT_EQ(batches(), std::vector<uint16_t>{3});
    EXPECT_EQ(sent(kCmdGetData), 2u);
    const std::vector<Call> alone = run(0);
    EXPECT_TRUE(batches().empty());
    EXPECT_EQ(windowed.size(), alone.size());
    EXPECT_TRUE(windowed == alone);
    // Put together, the pieces are the values.
    Bytes b0;
    for (size_t k = 0; k < 3; ++k)
        b0.insert(b0.end(), windowed[k].bytes.begin(), windowed[k].bytes.end());
    EXPECT_EQ(b0, blobs[0]);
}

std::string param_name(const ::testing::TestParamInfo<Param> &i)
{
    const char *b = i.param.bind == Bind::Columns ? "Columns"
                    : i.param.bind == Bind::Rows  ? "Rows"
                                                  : "GetData";
    return std::string(i.param.form == Form::Block ? "Block" : "Batch") + b;
}

// Lengths only: LOB columns bound with length arrays and no buffer. An
// out-of-row value read into no buffer is cut before its first byte: its
// length (a TEXT's doubled in UTF-16), nothing placed, 70004, status 6.
// An in-row value's length is simply told. A column batch bound
// column-wise answers a whole column with lengths alone.
class FetchLobLengths : public FetchLob
{
};

TEST_P(FetchLobLengths, LengthsWithoutABuffer)
{
    store_->put(1, pattern(40000), false);
    const std::string text(100, 'x');
    store_->put(2, Bytes(text.begin(), text.end()), true);
    const std::vector<Col> cols = {{"B", Kind::Blob}, {"C", Kind::Clob}, {"D", Kind::Clob}};
    const std::vector<Row> rows = {{outrow(1, 40000), inrow("hello"), outrow(2, 100)},
                                   {std::nullopt, outrow(2, 100), inrow("hi")}};
    const bool by_rows = GetParam().bind == Bind::Rows;
    const bool whole = GetParam().form == Form::Batch && !by_rows;
    for (int16_t wide : {WSQL_C_NCHAR, WSQL_C_WCHAR}) {
        SCOPED_TRACE(wide);
        dhstmt h = open(cols, rows, GetParam().form);
        auto *st = static_cast<wpi_stmt *>(h);
        ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_ROW_ARRAY_SIZE, iv(2), 0), WSQL_SUCCESS);
        std::vector<uint16_t> status(2, 9);
        ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_ROW_STATUS_PTR, status.data(), 0), WSQL_SUCCESS);
        // Three lengths a row, side by side in rows or in arrays.
        int64_t len[3][2], ret[3][2];
        memset(len, 0x55, sizeof len);
        memset(ret, 0x55, sizeof ret);
        int64_t rowlen[2][6];
        memset(rowlen, 0x55, sizeof rowlen);
        if (by_rows) {
            ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_ROW_BIND_TYPE, iv(sizeof rowlen[0]), 0),
                      WSQL_SUCCESS);
        }
        char dummy[8];
        for (uint16_t c = 1; c <= 3; ++c) {
            const int16_t ct = c == 1 ? WSQL_C_BINARY : wide;
            int64_t *l = by_rows ? &rowlen[0][c - 1] : len[c - 1];
            int64_t *r = by_rows ? &rowlen[0][c + 2] : ret[c - 1];
            ASSERT_EQ(wpi_bind_col2(h, c, ct, dummy, 0, l, r), WSQL_SUCCESS);
            wpi_ad_rec(st->cur_ard, c)->data_ptr = nullptr;
        }
        ASSERT_EQ(wpi_exec_direct(h, "select"), WSQL_SUCCESS);
        uint64_t got = 0;
        EXPECT_EQ(wpi_fetch(h, &got), whole ? WSQL_SUCCESS : WSQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(got, 2u);
        auto at = [&](int c, int r) { return by_rows ? rowlen[r][c] : len[c][r]; };
        auto ret_at = [&](int c, int r) { return by_rows ? rowlen[r][c + 3] : ret[c][r]; };
        const int64_t x = !whole && wide == WSQL_C_WCHAR ? 2 : 1;
        EXPECT_EQ(at(0, 0), 40000);
        EXPECT_EQ(at(1, 0), 5);
        EXPECT_EQ(at(2, 0), whole ? 100 : 100 * x);
        EXPECT_EQ(at(0, 1), -1);
        EXPECT_EQ(at(1, 1), whole ? 100 : 100 * x);
        EXPECT_EQ(at(2, 1), 2);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 2; ++r)
                EXPECT_EQ(ret_at(c, r), 0) << c << " " << r;
        if (whole) {
            EXPECT_EQ(status, (std::vector<uint16_t>{0, 0}));
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{});
        } else {
            EXPECT_EQ(status, (std::vector<uint16_t>{6, 6}));
            EXPECT_EQ(codes(WSQL_HANDLE_STMT, h), (std::vector<int32_t>{70004, 70004, 70004}));
            std::vector<std::pair<int32_t, int64_t>> where;
            for (int32_t n = 1; n <= st->diag.rec_count; ++n) {
                const wpi_diag_rec *rec = wpi_get_diag_nth_rec(&st->diag, n);
                where.emplace_back(rec->column, rec->row);
            }
            EXPECT_EQ(where, (std::vector<std::pair<int32_t, int64_t>>{{1, 1}, {3, 1}, {2, 2}}));
        }
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, FetchLob,
    ::testing::Values(Param{Form::Block, Bind::Columns}, Param{Form::Block, Bind::Rows},
                      Param{Form::Block, Bind::GetData}, Param{Form::Batch, Bind::Columns},
                      Param{Form::Batch, Bind::Rows}, Param{Form::Batch, Bind::GetData}),
    param_name);
INSTANTIATE_TEST_SUITE_P(Forms, FetchLobLengths,
                         ::testing::Values(Param{Form::Block, Bind::Columns},
                                           Param{Form::Block, Bind::Rows},
                                           Param{Form::Batch, Bind::Columns},
                                           Param{Form::Batch, Bind::Rows}),
                         param_name);
INSTANTIATE_TEST_SUITE_P(Forms, FetchLobGet,
                         ::testing::Values(Param{Form::Block, Bind::GetData},
                                           Param{Form::Batch, Bind::GetData}),
                         param_name);
INSTANTIATE_TEST_SUITE_P(Forms, FetchLobHandle,
                         ::testing::Values(Param{Form::Block, Bind::Columns},
                                           Param{Form::Block, Bind::GetData},
                                           Param{Form::Batch, Bind::Columns},
                                           Param{Form::Batch, Bind::GetData}),
                         param_name);

} // namespace
} // namespace fetch_lob_test
