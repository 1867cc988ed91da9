// Objects over the wire to the test peer: describing named types (their
// quoting under both escape settings, short and long answers, refusals),
// object columns fetched into handles, handles bound as parameters, and
// the release of objects and descriptors at logout.
#include <gtest/gtest.h>

#include "base/codec.h"
#include "dtype_support.h"
#include "lob_peer.h"
#include "obj_support.h"
#include "stmt_fixture.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/desc.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/wide.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_desc.h"
#include "wv/wpi_obj.h"
#include "wv/wpi_wide.h"
#include "wv/wv_codepage.h"
#include "wv_peer_lob.h"
#include "wv_peer_obj.h"
#include "wv_peer_rows.h"
#include "wv_peer_stmt.h"

namespace obj_peer_test
{
namespace
{

using namespace otest;
using wpistmt::codes;

class ObjPeer : public wpistmt::StmtTest
{
  protected:
    void serve(std::map<std::string, wvpeer::SqlResult> r)
    {
        wvpeer::serve_sql(*peer_, std::move(r));
    }
    dhstmt stmt()
    {
        dhstmt s = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &s), WSQL_SUCCESS);
        return s;
    }
    // A PERSON value (id 42, name "Bob", address "HQ" 7) in person_val_.h,
    // its address record in person_val_.a, bound to d and sub. The values
    // live in the fixture: a handle keeps the application's buffers, not
    // copies of them.
    struct PersonValue {
        int32_t id = 42, zip = 7;
        char name[4] = "Bob", city[3] = "HQ";
        dhobj h = nullptr, a = nullptr;
    };
    PersonValue person_val_;
    void fill_person(dhobjdesc d, dhobjdesc sub)
    {
        PersonValue &p = person_val_;
        ASSERT_EQ(wpi_alloc_obj(con_, &p.h), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_obj(con_, &p.a), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_obj_desc(p.h, d), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_obj_desc(p.a, sub), WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_obj_val(p.h, 1, WSQL_C_SLONG, &p.id, 4), WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_obj_val(p.h, 2, WSQL_C_NCHAR, p.name, 3), WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_obj_val(p.a, 1, WSQL_C_NCHAR, p.city, 2), WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_obj_val(p.a, 2, WSQL_C_SLONG, &p.zip, 4), WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_obj_val(p.h, 3, WSQL_C_RECORD, p.a, 8), WSQL_SUCCESS);
    }
    // A handle of a new descriptor of type t (a copy of its own: the handle
    // outlives the statement whose record holds the column's tree), bound
    // to column 1 of s as ctype.
    void bind_handle(dhstmt s, const dtype_info *t, int16_t ctype, wpi_objdesc **d, dhobj *h,
                     int64_t *ind)
    {
        ASSERT_EQ(wpi_get_obj_desc_with_new_desc(&con_->diag, con_, t, d), 0);
        ASSERT_EQ(wpi_alloc_obj(con_, h), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_obj_desc(*h, *d), WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_col(s, 1, ctype, h, 8, ind), WSQL_SUCCESS);
    }
    // "SELECT B FROM T" served as one BLOB column holding objects of the
    // class `form`, whose description follows the column record as for any
    // object column; the rows come with the fetches.
    void serve_blob(const Bytes &form, const std::vector<wvpeer::Row> &rows, wvpeer::Form how)
    {
        wvpeer::QueryShape shape;
        shape.form = how;
        wvpeer::SqlResult q = wvpeer::make_query({{"B", wvpeer::Kind::Blob, 0, 5}}, rows, shape);
        q.prepare.body = form;
        q.exec.body.insert(q.exec.body.end(), form.begin(), form.end());
        serve({{"SELECT B FROM T", q}});
    }
    // The rows after the first of a BLOB query of serve_blob's: a NULL, then
    // a value tagged with another class, which fails its row; then s, h
    // (bound with its indicator in *ind) and d are freed.
    void null_then_other_class(dhstmt s, dhobj h, wpi_objdesc *d, const int64_t *ind)
    {
        ASSERT_EQ(wpi_fetch(s, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(*ind, -1);
        EXPECT_EQ(wpi_fetch(s, nullptr), WSQL_ERROR);
        EXPECT_EQ(codes(3, s), std::vector<int32_t>{WPI_ERR_INVALID_DATA_BUFFER});
        EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_obj(h), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_obj_desc(d), WSQL_SUCCESS);
    }
    // The body of the last execute request the peer logged.
    Bytes exec_body() const
    {
        Bytes body;
        for (const auto &r : peer_->requests())
            if (r.code == CMD_EXECUTE || r.code == CMD_EXECUTE2)
                body = r.body;
        return body;
    }
};

// A parameter VARCHAR(8188) whose type the server leaves open
// (description flag bit 3).
wvpeer::DescRec open_param()
{
    wvpeer::DescRec p;
    p.type = 2;
    p.prec = 8188;
    p.flags = 0x8;
    p.name = "P1";
    return p;
}

Bytes person()
{
    return cls("PERSON", {INT(), VARCHAR(20), record("ADDR", {VARCHAR(10), INT()})});
}

wvpeer::DescRec obj_rec(uint32_t type, uint32_t scale = 0)
{
    wvpeer::DescRec r;
    r.type = type;
    r.prec = 0;
    r.scale = scale;
    r.name = "C1";
    return r;
}

TEST_F(ObjPeer, DescribeQuotesNames)
{
    struct Case {
        const char *what;
        const char *schema;
        const char *package;
        const char *name;
        uint8_t escape;
        std::string sql;
    } cases[] = {
        {"plain name", nullptr, nullptr, "PERSON", 0, "SELECT SF_DESCRIBE_TYPE('\"PERSON\"')"},
        {"schema and name", "S1", nullptr, "T", 0, "SELECT SF_DESCRIBE_TYPE('\"S1\".\"T\"')"},
        {"package and name", nullptr, "PK", "T", 0, "SELECT SF_DESCRIBE_TYPE('\"PK\".\"T\"')"},
        {"all three", "S", "P", "T", 0, "SELECT SF_DESCRIBE_TYPE('\"S\".\"P\".\"T\"')"},
        {"double quote", nullptr, nullptr, "A\"B", 0, "SELECT SF_DESCRIBE_TYPE('\"A\"\"B\"')"},
        {"apostrophe", nullptr, nullptr, "A'B", 0, "SELECT SF_DESCRIBE_TYPE('\"A''B\"')"},
        {"trailing backslash, escapes off", nullptr, nullptr, "AB\\", 0,
         "SELECT SF_DESCRIBE_TYPE('\"AB\\\"')"},
        // With backslash escapes the backslash is doubled: it cannot end the
        // literal early and let the rest of the name run as SQL.
        {"trailing backslash, escapes on", nullptr, nullptr, "AB\\", 1,
         "SELECT SF_DESCRIBE_TYPE('\"AB\\\\\"')"},
        {"apostrophe and backslash, escapes on", "x'\\", nullptr, "y", 1,
         "SELECT SF_DESCRIBE_TYPE('\"x''\\\\\".\"y\"')"},
    };
    std::map<std::string, wvpeer::SqlResult> results;
    for (const Case &c : cases)
        results[c.sql] = wvpeer::describe_answer(person());
    serve(results);
    for (const Case &c : cases) {
        con_->svr->key.c2p_value34 = c.escape;
        dhobjdesc d = nullptr;
        ASSERT_EQ(wpi_desc_obj2(con_, c.schema, c.package, c.name, &d), WSQL_SUCCESS)
            << c.what << ": " << (codes(2, con_).empty() ? 0 : codes(2, con_)[0]);
        int32_t n = 0;
        int64_t len = 0;
        EXPECT_EQ(wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_FIELD_COUNT, &n, 4, &len),
                  WSQL_SUCCESS);
        EXPECT_EQ(n, 3) << c.what;
        EXPECT_EQ(wpi_free_obj_desc(d), WSQL_SUCCESS);
    }
    con_->svr->key.c2p_value34 = 0;
}

TEST_F(ObjPeer, DescribeAnswers)
{
    // A description of exactly 512 bytes is read into the inline buffer;
    // one of 513 into a buffer of its length once the first read told it.
    // Either way the describe query runs once.
    Bytes at512 = record("RRRRRRRR", std::vector<Bytes>(40, INT()));
    Bytes big = record("RRRRRRRRR", std::vector<Bytes>(40, INT()));
    ASSERT_EQ(at512.size(), 512u);
    ASSERT_EQ(big.size(), 513u);
    Bytes cut = person();
    cut.resize(cut.size() - 1);
    serve({
        {"SELECT SF_DESCRIBE_TYPE('\"SMALL\"')", wvpeer::describe_answer(at512)},
        {"SELECT SF_DESCRIBE_TYPE('\"BIG\"')", wvpeer::describe_answer(big)},
        {"SELECT SF_DESCRIBE_TYPE('\"BOOL\"')", wvpeer::describe_answer(plain(13, 1, 0))},
        {"SELECT SF_DESCRIBE_TYPE('\"CUT\"')", wvpeer::describe_answer(cut)},
    });
    for (const char *name : {"SMALL", "BIG"}) {
        dhobjdesc d = nullptr;
        peer_->clear_log();
        ASSERT_EQ(wpi_desc_obj(con_, nullptr, name, &d), WSQL_SUCCESS) << name;
        size_t execs = 0;
        for (const auto &r : peer_->requests())
            execs += r.code == 5 || r.code == 6 || r.code == 13 || r.code == 91 ? 1 : 0;
        EXPECT_EQ(execs, 1u) << name;
        int32_t n = 0;
        EXPECT_EQ(wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_FIELD_COUNT, &n, 4, nullptr),
                  WSQL_SUCCESS);
        EXPECT_EQ(n, 40);
        char type_name[16] = {};
        EXPECT_EQ(
            wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_NAME, type_name, sizeof type_name, nullptr),
            WSQL_SUCCESS);
        EXPECT_EQ(strlen(type_name), std::string(name) == "BIG" ? 9u : 8u);
    }
    struct Refusal {
        const char *name;
        int32_t code;
    } refusals[] = {{"BOOL", WPI_ERR_BOOLEAN_TYPE}, {"CUT", WPI_ERR_INVALID_MSG}, {"NONE", -2106}};
    for (const Refusal &r : refusals) {
        dhobjdesc d = reinterpret_cast<dhobjdesc>(1);
        EXPECT_EQ(wpi_desc_obj(con_, nullptr, r.name, &d), WSQL_ERROR) << r.name;
        EXPECT_EQ(d, nullptr);
        std::vector<int32_t> c = codes(2, con_);
        ASSERT_FALSE(c.empty()) << r.name;
        EXPECT_EQ(c[0], r.code) << r.name;
    }
    // Names are checked before anything is sent.
    dhobjdesc d = nullptr;
    EXPECT_EQ(wpi_desc_obj(con_, nullptr, "", &d), WSQL_ERROR);
    EXPECT_EQ(codes(2, con_), std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});
    EXPECT_EQ(wpi_desc_obj(con_, std::string(129, 'S').c_str(), "T", &d), WSQL_ERROR);
    EXPECT_EQ(codes(2, con_), std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});
    EXPECT_EQ(wpi_desc_obj(con_, nullptr, "T", nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(2, con_), std::vector<int32_t>{WPI_ERR_NULL_POINTER});
}

TEST_F(ObjPeer, ObjectColumnsIntoHandles)
{
    Type ct(person());
    Bytes v1 = {0, 0, 0, 0, 0, 0, 1, 4, 0, 42, 0,   0,   0, 0, 1, 3, 0, 'B', 'o', 'b',
                0, 1, 0, 0, 0, 0, 0, 1, 2, 0,  'H', 'Q', 0, 1, 4, 0, 7, 0,   0,   0};
    Bytes arr = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                 0, 0, 0, 0, 0, 0, 1, 4, 0, 1, 0, 0, 0, 0, 0};
    serve({
        {"SELECT P FROM T", wvpeer::obj_query(obj_rec(119), person(), {v1, std::nullopt})},
        {"SELECT A FROM T", wvpeer::obj_query(obj_rec(117), array("IA", INT()), {arr})},
        {"SELECT R FROM T", wvpeer::obj_query(obj_rec(121), record("ADDR", {VARCHAR(10), INT()}),
                                              {Bytes{0, 0, 0, 0, 0, 0, 0, 1, 4, 0, 9, 0, 0, 0}})},
    });
    // The column's descriptor, through the descriptor made for its type.
    dhstmt s = stmt();
    ASSERT_EQ(wpi_exec_direct(s, "SELECT P FROM T"), WSQL_SUCCESS)
        << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
    auto *st = static_cast<wpi_stmt *>(s);
    const dtype_info *coltype = &wpi_ird_rec(&st->ird, 1)->col.dtype;
    ASSERT_NE(coltype->type_desc, nullptr);
    EXPECT_TRUE(wpi_type_is_same(coltype, ct.get()));
    // A descriptor of its own copy of the type: the handle outlives the
    // statement whose record holds the column's tree.
    wpi_objdesc *d = nullptr;
    dhobj h = nullptr;
    int64_t ind = 0;
    ASSERT_NO_FATAL_FAILURE(bind_handle(s, coltype, WSQL_C_CLASS, &d, &h, &ind));
    ASSERT_EQ(wpi_fetch(s, nullptr), WSQL_SUCCESS) << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
    int32_t i = 0;
    int64_t len = 0;
    ASSERT_EQ(wpi_get_obj_val(h, 1, WSQL_C_SLONG, &i, 4, &len), WSQL_SUCCESS);
    EXPECT_EQ(i, 42);
    char name[8] = {};
    ASSERT_EQ(wpi_get_obj_val(h, 2, WSQL_C_NCHAR, name, sizeof name, &len), WSQL_SUCCESS);
    EXPECT_STREQ(name, "Bob");
    dhobj addr = nullptr;
    ASSERT_EQ(wpi_get_obj_val(h, 3, WSQL_C_RECORD, &addr, 8, &len), WSQL_SUCCESS);
    ASSERT_EQ(wpi_get_obj_val(addr, 2, WSQL_C_SLONG, &i, 4, &len), WSQL_SUCCESS);
    EXPECT_EQ(i, 7);
    ASSERT_EQ(wpi_fetch(s, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(ind, -1);
    EXPECT_EQ(wpi_fetch(s, nullptr), WSQL_NO_DATA);
    EXPECT_EQ(wpi_free_obj_desc(d), WSQL_ERROR); // the handle is bound to it
    EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);

    // An ARRAY column and a RECORD column; a handle of another type is
    // refused per row.
    for (const char *sql : {"SELECT A FROM T", "SELECT R FROM T"}) {
        dhstmt q = stmt();
        ASSERT_EQ(wpi_exec_direct(q, sql), WSQL_SUCCESS) << sql;
        const dtype_info *t = &wpi_ird_rec(&static_cast<wpi_stmt *>(q)->ird, 1)->col.dtype;
        const bool is_arr = t->type == 117;
        wpi_objdesc *qd = nullptr;
        dhobj qh = nullptr;
        ASSERT_NO_FATAL_FAILURE(
            bind_handle(q, t, is_arr ? WSQL_C_ARRAY : WSQL_C_RECORD, &qd, &qh, &ind));
        ASSERT_EQ(wpi_fetch(q, nullptr), WSQL_SUCCESS) << sql;
        int32_t n = 0;
        ASSERT_EQ(wpi_get_obj_attr(qh, 0, WSQL_ATTR_OBJ_VAL_COUNT, &n, 4, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(n, 2) << sql;
        ASSERT_EQ(wpi_get_obj_val(qh, is_arr ? 1 : 2, WSQL_C_SLONG, &i, 4, &len), WSQL_SUCCESS);
        EXPECT_EQ(i, is_arr ? 1 : 9) << sql;
        EXPECT_EQ(wpi_free_stmt(q), WSQL_SUCCESS);
    }
    // Logging out releases the handles, then the descriptors.
    EXPECT_EQ(wpi_logout(con_), WSQL_SUCCESS);
    EXPECT_EQ(con_->objs.count, 0);
    EXPECT_EQ(con_->objdescs.count, 0);
}

TEST_F(ObjPeer, BoundHandleReachesThePeer)
{
    wvpeer::DescRec p = obj_rec(119);
    serve({{"INSERT INTO T VALUES(?)", wvpeer::obj_param_stmt(p, person())}});
    dhstmt s = stmt();
    ASSERT_EQ(wpi_prepare(s, "INSERT INTO T VALUES(?)"), WSQL_SUCCESS)
        << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
    const dtype_info *pt = &wpi_ipd_rec(&static_cast<wpi_stmt *>(s)->ipd, 1)->col.dtype;
    ASSERT_NE(pt->type_desc, nullptr);
    wpi_objdesc *d = nullptr;
    ASSERT_EQ(wpi_get_obj_desc_with_new_desc(&con_->diag, con_, pt, &d), 0);
    dhobjdesc sub = nullptr;
    ASSERT_EQ(wpi_get_obj_desc_attr(d, 3, WSQL_ATTR_OBJ_DESC, &sub, 8, nullptr), WSQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(fill_person(d, sub));
    dhobj h = person_val_.h;
    int64_t ind = 8;
    ASSERT_EQ(wpi_bind_param(s, 1, WSQL_PARAM_INPUT, WSQL_C_CLASS, 24, 0, 0, &h, 8, &ind),
              WSQL_SUCCESS)
        << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
    peer_->clear_log();
    ASSERT_EQ(wpi_exec(s), WSQL_SUCCESS) << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
    // The request carries the type's client form after the parameter's
    // record (its length in the precision word), then the value's bytes.
    Type t(person());
    Bytes form(wpi_type_pack_to(con_->msg_version, nullptr, t.get()));
    wpi_type_pack_to(con_->msg_version, form.data(), t.get());
    const Bytes body = exec_body();
    ASSERT_FALSE(body.empty());
    auto at = std::search(body.begin(), body.end(), form.begin(), form.end());
    ASSERT_NE(at, body.end());
    size_t off = static_cast<size_t>(at - body.begin());
    ASSERT_GE(off, 8u);
    EXPECT_EQ(wv::load_le32(body.data() + off - 8), form.size());
    // The value: the reader takes it back whole.
    dtest::Ctx ctx;
    Bytes want(256);
    uint32_t pos = 0;
    ASSERT_EQ(wpi_comp_data_to_byte(want.data(), 256, &ctx.zone, static_cast<wpi_obj *>(h), &pos),
              70000);
    want.resize(pos);
    auto v = std::search(at + static_cast<long>(form.size()), body.end(), want.begin(), want.end());
    ASSERT_NE(v, body.end());
    Obj back(t.get(), 2);
    ASSERT_EQ(wpi_comp_data_from_byte(&*v, static_cast<int32_t>(want.size()), back.get()), 70000);
    EXPECT_EQ(cell_bytes(back.get()->vals[0]), (Bytes{42, 0, 0, 0}));
    EXPECT_EQ(cell_bytes(back.get()->vals[1]), (Bytes{'B', 'o', 'b'}));
    EXPECT_EQ(wv::load_le16(&*(v - 2)), want.size()); // its length word
    EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
}

// The schema name of a class is read once with its own query (an output
// parameter) and kept; a record has none; a failed query reports on the
// descriptor and leaves nothing kept.
TEST_F(ObjPeer, SchemaNameAttribute)
{
    const char *kQuery = "SELECT NAME INTO ? FROM SYSOBJECTS WHERE ID=150";
    serve({
        {"SELECT SF_DESCRIBE_TYPE('\"PERSON\"')", wvpeer::describe_answer(person())},
        {"SELECT SF_DESCRIBE_TYPE('\"OTHER\"')",
         wvpeer::describe_answer(cls("OTHER", {INT()}, 151))},
        {kQuery, wvpeer::schema_answer(std::string("SYSDBA"))},
    });
    dhobjdesc d = nullptr;
    ASSERT_EQ(wpi_desc_obj(con_, nullptr, "PERSON", &d), WSQL_SUCCESS);
    auto runs = [&] {
        size_t n = 0;
        for (const auto &r : peer_->requests())
            n += std::string(r.body.begin(), r.body.end()).find(kQuery) != std::string::npos;
        return n;
    };
    char name[16];
    int64_t len = 0;
    for (int round = 0; round < 2; ++round) {
        memset(name, 'x', sizeof name);
        ASSERT_EQ(wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_SCHAME, name, sizeof name, &len),
                  WSQL_SUCCESS)
            << (codes(7, d).empty() ? 0 : codes(7, d)[0]);
        EXPECT_STREQ(name, "SYSDBA");
        EXPECT_EQ(len, 6);
        EXPECT_EQ(runs(), 1u) << "round " << round;
    }
    // Cut to the buffer like any name.
    EXPECT_EQ(wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_SCHAME, name, 4, &len),
              WSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "SYS");
    // The record field has no schema and asks nothing.
    EXPECT_EQ(wpi_get_obj_desc_attr(d, 3, WSQL_ATTR_OBJ_SCHAME, name, sizeof name, &len),
              WSQL_SUCCESS);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(runs(), 1u);

    // A class of a schema the peer does not know: the query's error on the
    // descriptor, nothing kept, asked again the next time.
    dhobjdesc o = nullptr;
    ASSERT_EQ(wpi_desc_obj(con_, nullptr, "OTHER", &o), WSQL_SUCCESS);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(wpi_get_obj_desc_attr(o, 0, WSQL_ATTR_OBJ_SCHAME, name, sizeof name, &len),
                  WSQL_ERROR);
        std::vector<int32_t> c = codes(7, o);
        ASSERT_FALSE(c.empty());
        EXPECT_EQ(c[0], -2106);
    }
    EXPECT_EQ(wpi_free_obj_desc(d), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_obj_desc(o), WSQL_SUCCESS);
}

// An object BLOB column (its values the tagged form: header, the class's
// description, the value) fetched into a class handle from row blocks and
// from batches alike; a value tagged with another class fails its row.
TEST_F(ObjPeer, ObjectBlobColumnIntoHandle)
{
    Type ct(person());
    Type other(cls("OTHER", {INT()}));
    const Bytes v1 = {0, 0, 0, 0, 0, 0, 1, 4, 0, 42, 0,   0,   0, 0, 1, 3, 0, 'B', 'o', 'b',
                      0, 1, 0, 0, 0, 0, 0, 1, 2, 0,  'H', 'Q', 0, 1, 4, 0, 7, 0,   0,   0};
    // The in-row LOB form: kind 1, an id, the length, the data.
    auto inrow = [](const Bytes &data) {
        Bytes b{1};
        b.resize(9, 0);
        put32(b, static_cast<uint32_t>(data.size()));
        return std::string(b.begin(), b.end()) + std::string(data.begin(), data.end());
    };
    const std::vector<wvpeer::Row> rows = {
        {inrow(tagged(ct.get(), v1))},
        {std::nullopt},
        {inrow(tagged(other.get(), Bytes{0, 0, 0, 0, 0, 0, 1, 4, 0, 1, 0, 0, 0}))},
    };
    for (wvpeer::Form form : {wvpeer::Form::Block, wvpeer::Form::Batch}) {
        SCOPED_TRACE(form == wvpeer::Form::Batch ? "batches" : "rows");
        serve_blob(person(), rows, form);
        dhstmt s = stmt();
        ASSERT_EQ(wpi_exec_direct(s, "SELECT B FROM T"), WSQL_SUCCESS)
            << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
        ASSERT_TRUE(wpi_is_obj_blob(&wpi_ird_rec(&static_cast<wpi_stmt *>(s)->ird, 1)->col.dtype));
        wpi_objdesc *d = nullptr;
        dhobj h = nullptr;
        int64_t ind = 0;
        ASSERT_NO_FATAL_FAILURE(bind_handle(s, ct.get(), WSQL_C_CLASS, &d, &h, &ind));
        ASSERT_EQ(wpi_fetch(s, nullptr), WSQL_SUCCESS)
            << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
        EXPECT_EQ(ind, 8);
        int32_t i = 0;
        int64_t len = 0;
        ASSERT_EQ(wpi_get_obj_val(h, 1, WSQL_C_SLONG, &i, 4, &len), WSQL_SUCCESS);
        EXPECT_EQ(i, 42);
        char name[8] = {};
        ASSERT_EQ(wpi_get_obj_val(h, 2, WSQL_C_NCHAR, name, sizeof name, &len), WSQL_SUCCESS);
        EXPECT_STREQ(name, "Bob");
        ASSERT_NO_FATAL_FAILURE(null_then_other_class(s, h, d, &ind));
    }
}

// An object BLOB stored out of row and longer than one piece: the handle is
// filled once from the whole value (each piece handed over on its own is no
// value of the class), from row blocks and batches alike; a long value
// tagged with another class still fails its row.
TEST_F(ObjPeer, LongOutOfRowObjectBlobIntoHandle)
{
    auto store = std::make_shared<wvpeer::LobStore>();
    store->wide = false;
    store->locator = false;
    wvpeer::serve_lobs(*peer_, store);
    // Five long text fields: the value takes more than one piece.
    const Bytes wide_cls = cls("NOTES", std::vector<Bytes>(5, VARCHAR(8188)));
    Type ct(wide_cls);
    std::vector<Bytes> other_fields(4, VARCHAR(8188));
    other_fields.push_back(INT());
    Type other(cls("OTHER", other_fields));
    auto value = [](char fill) {
        Bytes v{0, 0, 0, 0, 0};
        for (int f = 0; f < 5; ++f) {
            v.push_back(0);
            v.push_back(1);
            put16(v, 8000);
            v.insert(v.end(), 8000, static_cast<uint8_t>(fill + f));
        }
        return v;
    };
    // The out-of-row form without table information.
    auto outrow = [](uint64_t id, size_t n) {
        return lobpeer::text(lobpeer::outrow(id, static_cast<uint32_t>(n)));
    };
    const Bytes good = tagged(ct.get(), value('a'));
    const Bytes bad = tagged(other.get(), value('A'));
    ASSERT_GT(good.size(), WPI_BFILE_PIECE_MAX);
    store->put(1, good, false);
    store->put(2, bad, false);
    const std::vector<wvpeer::Row> rows = {
        {outrow(1, good.size())}, {std::nullopt}, {outrow(2, bad.size())}};
    for (wvpeer::Form form : {wvpeer::Form::Block, wvpeer::Form::Batch}) {
        SCOPED_TRACE(form == wvpeer::Form::Batch ? "batches" : "rows");
        serve_blob(wide_cls, rows, form);
        dhstmt s = stmt();
        ASSERT_EQ(wpi_exec_direct(s, "SELECT B FROM T"), WSQL_SUCCESS)
            << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
        wpi_objdesc *d = nullptr;
        dhobj h = nullptr;
        int64_t ind = 0;
        ASSERT_NO_FATAL_FAILURE(bind_handle(s, ct.get(), WSQL_C_CLASS, &d, &h, &ind));
        peer_->clear_log();
        ASSERT_EQ(wpi_fetch(s, nullptr), WSQL_SUCCESS)
            << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
        EXPECT_EQ(ind, 8);
        size_t pieces = 0;
        for (const auto &r : peer_->requests())
            pieces += r.code == 15 ? 1 : 0;
        EXPECT_GE(pieces, 2u);
        std::vector<char> text(8001);
        for (uint32_t f = 1; f <= 5; ++f) {
            int64_t len = 0;
            ASSERT_EQ(wpi_get_obj_val(h, f, WSQL_C_NCHAR, text.data(),
                                      static_cast<uint32_t>(text.size()), &len),
                      WSQL_SUCCESS)
                << f;
            EXPECT_EQ(len, 8000);
            EXPECT_EQ(std::string(text.data()), std::string(8000, static_cast<char>('a' + f - 1)));
        }
        ASSERT_NO_FATAL_FAILURE(null_then_other_class(s, h, d, &ind));
    }
}

// Statement attribute 87654 reaches the conversion of a value bound to a
// BLOB that holds objects, whether the row takes it from the bound buffer
// or it is put at execution: tagged bytes whose stored description has the
// column's length but other bytes (the text counted at its widest) go with the
// column's own header only when the statement allows the adjustment;
// otherwise the value is refused.
TEST_F(ObjPeer, AdjustedObjectBlobParameter)
{
    const Bytes form = cls("C", {VARCHAR(10)});
    serve({{"INSERT INTO T VALUES(?)", wvpeer::obj_param_stmt(obj_rec(12, 5), form)}});
    Type col(form);
    // The widest form of the text in the connection's code page: four bytes
    // a character in UTF-8, two in the others.
    const uint8_t widest = con_->local_code == 1 ? 40 : 20;
    const Bytes stored_desc = {119, 0, 0, 1, 0, 2, 0, widest, 0, 0, 0};
    const Bytes value = {0, 9, 0, 0, 0, 0, 1, 2, 0, 'h', 'i'};
    Bytes src;
    put32(src, WPI_OBJ_MAGIC);
    put32(src, static_cast<uint32_t>(stored_desc.size()));
    src = cat({src, stored_desc, value});
    const Bytes want = tagged(col.get(), value);
    ASSERT_NE(want, src);
    for (bool at_exec : {false, true}) {
        for (intptr_t adjust : {0, 1}) {
            SCOPED_TRACE(testing::Message() << (at_exec ? "put at execution" : "bound buffer")
                                            << ", adjust " << adjust);
            dhstmt s = stmt();
            ASSERT_EQ(wpi_set_stmt_attr(s, 87654, reinterpret_cast<void *>(adjust), 0),
                      WSQL_SUCCESS);
            ASSERT_EQ(wpi_prepare(s, "INSERT INTO T VALUES(?)"), WSQL_SUCCESS)
                << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
            int64_t ind = at_exec ? WSQL_DATA_AT_EXEC : static_cast<int64_t>(src.size());
            ASSERT_EQ(wpi_bind_param(s, 1, WSQL_PARAM_INPUT, WSQL_C_BINARY, 12, 0, 0, src.data(),
                                     static_cast<int64_t>(src.size()), &ind),
                      WSQL_SUCCESS);
            peer_->clear_log();
            int16_t done = wpi_exec(s);
            if (at_exec) {
                ASSERT_EQ(done, 99) << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
                void *p = nullptr;
                ASSERT_EQ(wpi_param_data(s, &p), 99);
                EXPECT_EQ(p, src.data());
                done = wpi_put_data(s, src.data(), static_cast<int64_t>(src.size()));
                if (done == WSQL_SUCCESS)
                    done = wpi_param_data(s, &p);
            }
            if (adjust == 0) {
                EXPECT_EQ(done, WSQL_ERROR);
                const std::vector<int32_t> got = codes(3, s);
                EXPECT_NE(std::find(got.begin(), got.end(), WPI_ERR_CONVERT), got.end());
                EXPECT_TRUE(exec_body().empty()) << "nothing went";
            } else {
                ASSERT_EQ(done, WSQL_SUCCESS) << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
                const Bytes body = exec_body();
                EXPECT_NE(std::search(body.begin(), body.end(), want.begin(), want.end()),
                          body.end());
            }
            EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
        }
    }
}

// A parameter whose type the server leaves open (description flag bit 3)
// goes in the type the binding gives: an object SQL type takes its tree from
// the object descriptor set in the APD record, and the request carries that
// type's client form and the handle's bytes. Without a descriptor, or with
// one of another kind than the SQL type, the execute fails with WPI_ERR_OBJ_DESC_UNASSIGNED
// before anything is sent.
TEST_F(ObjPeer, OpenParameterTypeFromTheBinding)
{
    const wvpeer::DescRec p = open_param();
    serve({{"SELECT SF_DESCRIBE_TYPE('\"PERSON\"')", wvpeer::describe_answer(person())},
           {"INSERT INTO T VALUES(?)", wvpeer::obj_param_stmt(p, {})}});
    dhobjdesc d = nullptr;
    ASSERT_EQ(wpi_desc_obj(con_, nullptr, "PERSON", &d), WSQL_SUCCESS);
    dhobjdesc sub = nullptr;
    ASSERT_EQ(wpi_get_obj_desc_attr(d, 3, WSQL_ATTR_OBJ_DESC, &sub, 8, nullptr), WSQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(fill_person(d, sub));
    dhobj h = person_val_.h, a = person_val_.a;

    struct Case {
        const char *what;
        int16_t sql_type; // CLASS 24, RECORD 25
        bool with_desc;
        int32_t code; // 0: sent
    } cases[] = {
        {"class descriptor", 24, true, 0},
        {"no descriptor", 24, false, WPI_ERR_OBJ_DESC_UNASSIGNED},
        {"a class descriptor for a RECORD", 25, true, WPI_ERR_OBJ_DESC_UNASSIGNED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dhstmt s = stmt();
        ASSERT_EQ(wpi_prepare(s, "INSERT INTO T VALUES(?)"), WSQL_SUCCESS)
            << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
        ASSERT_EQ(wpi_ipd_rec(&static_cast<wpi_stmt *>(s)->ipd, 1)->col.desc_state, 2);
        int64_t ind = 8;
        ASSERT_EQ(
            wpi_bind_param(s, 1, WSQL_PARAM_INPUT, WSQL_C_CLASS, c.sql_type, 0, 0, &h, 8, &ind),
            WSQL_SUCCESS);
        if (c.with_desc) {
            dhdesc apd = nullptr;
            ASSERT_EQ(wpi_get_stmt_attr(s, WSQL_ATTR_APP_PARAM_DESC, &apd, 8, nullptr),
                      WSQL_SUCCESS);
            ASSERT_EQ(wpi_set_desc_field(apd, 1, WSQL_DESC_OBJ_DESCRIPTOR, d, 0), WSQL_SUCCESS);
        }
        peer_->clear_log();
        if (c.code != 0) {
            EXPECT_EQ(wpi_exec(s), WSQL_ERROR);
            EXPECT_EQ(codes(3, s), std::vector<int32_t>{c.code});
            for (const auto &r : peer_->requests())
                EXPECT_NE(r.code, CMD_EXECUTE2);
            EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
            continue;
        }
        ASSERT_EQ(wpi_exec(s), WSQL_SUCCESS) << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
        const Bytes body = exec_body();
        ASSERT_FALSE(body.empty());
        // Direction, then type 119 and the client form's length, scale 0,
        // then the form.
        Type t(person());
        Bytes form(wpi_type_pack_to(con_->msg_version, nullptr, t.get()));
        wpi_type_pack_to(con_->msg_version, form.data(), t.get());
        ASSERT_GE(body.size(), 13 + form.size());
        EXPECT_EQ(wv::load_le32(body.data() + 1), 119u);
        EXPECT_EQ(wv::load_le32(body.data() + 5), form.size());
        EXPECT_EQ(wv::load_le32(body.data() + 9), 0u);
        EXPECT_TRUE(std::equal(form.begin(), form.end(), body.begin() + 13));
        // The value the handle holds, as the reader takes it back.
        dtest::Ctx ctx;
        Bytes want(256);
        uint32_t pos = 0;
        ASSERT_EQ(
            wpi_comp_data_to_byte(want.data(), 256, &ctx.zone, static_cast<wpi_obj *>(h), &pos),
            70000);
        want.resize(pos);
        EXPECT_NE(std::search(body.begin() + 13 + static_cast<long>(form.size()), body.end(),
                              want.begin(), want.end()),
                  body.end());
        EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
    }
    EXPECT_EQ(wpi_free_obj(h), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_obj(a), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_obj_desc(d), WSQL_SUCCESS);
}

// The UTF-16 twin of the descriptor attributes: the type's name and a
// class's schema come out in UTF-16 from the connection's code page, cut at
// whole characters (a surrogate pair is never split, odd lengths included)
// with warning 70004; a NULL buffer or a length of 0 is the narrow call's
// answer, and other attributes pass through.
TEST_F(ObjPeer, DescriptorAttributesInUtf16)
{
    wpi_cnvt_info &cv = con_->cnvt_info;
    cv.local_code = cv.svr_code = PG_UTF8;
    cv.send_mode = cv.recv_mode = 0;
    con_->local_code = PG_UTF8;
    const std::string name8 = "P\xe4\xb8\xad\xf0\x9f\x98\x80N"; // P, U+4E2D, U+1F600, N
    const std::u16string name16 = u"P\u4e2d\U0001F600N";
    const std::string schema8 = "S\xe4\xb8\xad";
    const std::u16string schema16 = u"S\u4e2d";
    serve({
        {"SELECT SF_DESCRIBE_TYPE('\"PERSON\"')", wvpeer::describe_answer(cls(name8, {INT()}))},
        {"SELECT NAME INTO ? FROM SYSOBJECTS WHERE ID=150", wvpeer::schema_answer(schema8)},
    });
    dhobjdesc d = nullptr;
    ASSERT_EQ(wpi_desc_obj(con_, nullptr, "PERSON", &d), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_local_coding(WPI_HANDLE_OBJDESC, d), PG_UTF8);
    auto held = [](const std::vector<uint8_t> &b, size_t cap) {
        std::u16string s;
        for (size_t i = 0; i + 1 < cap; i += 2) {
            const char16_t c = static_cast<char16_t>(b[i] | b[i + 1] << 8);
            if (c == 0)
                break;
            s.push_back(c);
        }
        return s;
    };
    struct Attr {
        uint16_t attr;
        std::u16string text;
    } attrs[] = {{WSQL_ATTR_OBJ_NAME, name16}, {WSQL_ATTR_OBJ_SCHAME, schema16}};
    for (const Attr &a : attrs) {
        SCOPED_TRACE(a.attr == WSQL_ATTR_OBJ_NAME ? "name" : "schema");
        const int64_t full = static_cast<int64_t>(2 * a.text.size());
        // Capacities, and the UTF-16 units that come back: room for a half
        // pair leaves the pair out.
        const size_t pair_at = a.text.find(char16_t(0xD83D));
        struct Cap {
            uint32_t cap;
            size_t units;
        };
        std::vector<Cap> caps = {{2, 0}, {3, 0}, {4, 1}, {5, 1}};
        if (pair_at != std::u16string::npos) {
            caps.push_back({static_cast<uint32_t>(2 * pair_at + 4), pair_at});
            caps.push_back({static_cast<uint32_t>(2 * pair_at + 5), pair_at});
            caps.push_back({static_cast<uint32_t>(2 * pair_at + 6), pair_at + 2});
        }
        caps.push_back({static_cast<uint32_t>(full + 1), a.text.size() - 1});
        caps.push_back({static_cast<uint32_t>(full + 2), a.text.size()});
        caps.push_back({256, a.text.size()});
        for (const Cap &c : caps) {
            SCOPED_TRACE("buffer " + std::to_string(c.cap));
            std::vector<uint8_t> buf(c.cap + 8, 0xA5);
            int64_t len = -1;
            const int16_t want = c.units == a.text.size() ? WSQL_SUCCESS : WSQL_SUCCESS_WITH_INFO;
            EXPECT_EQ(wpi_get_obj_desc_attrW(d, 0, a.attr, buf.data(), c.cap, &len), want);
            EXPECT_EQ(len, full);
            EXPECT_EQ(held(buf, c.cap), a.text.substr(0, c.units));
            for (size_t i = c.cap; i < buf.size(); ++i)
                ASSERT_EQ(buf[i], 0xA5) << "written past the buffer at " << i;
            EXPECT_EQ(codes(7, d),
                      want == WSQL_SUCCESS ? std::vector<int32_t>{} : std::vector<int32_t>{70004});
        }
        // No buffer, or none to fill: the narrow answer.
        for (uint32_t cap : {0u, 64u}) {
            int64_t wide_len = -1, narrow_len = -1;
            uint8_t one[1] = {0xA5};
            void *buf = cap == 0 ? one : nullptr;
            const int16_t w = wpi_get_obj_desc_attrW(d, 0, a.attr, buf, cap, &wide_len);
            const int16_t n = wpi_get_obj_desc_attr(d, 0, a.attr, buf, cap, &narrow_len);
            EXPECT_EQ(w, n) << cap;
            EXPECT_EQ(wide_len, narrow_len) << cap;
        }
    }
    // Other attributes pass through; so do the narrow call's refusals.
    int32_t nw = -1, nn = -2;
    EXPECT_EQ(wpi_get_obj_desc_attrW(d, 0, WSQL_ATTR_OBJ_FIELD_COUNT, &nw, 4, nullptr),
              WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_FIELD_COUNT, &nn, 4, nullptr),
              WSQL_SUCCESS);
    EXPECT_EQ(nw, nn);
    std::vector<uint8_t> buf(64);
    EXPECT_EQ(wpi_get_obj_desc_attrW(d, 9, WSQL_ATTR_OBJ_NAME, buf.data(), 64, nullptr),
              wpi_get_obj_desc_attr(d, 9, WSQL_ATTR_OBJ_NAME, buf.data(), 64, nullptr));
    EXPECT_EQ(wpi_get_obj_desc_attrW(nullptr, 0, WSQL_ATTR_OBJ_NAME, buf.data(), 64, nullptr),
              WSQL_INVALID_HANDLE);
    dhstmt s = stmt();
    EXPECT_EQ(wpi_get_obj_desc_attrW(s, 0, WSQL_ATTR_OBJ_NAME, buf.data(), 64, nullptr),
              WSQL_INVALID_HANDLE);
    // The shared routines know the kind, and still check the tag.
    wpi_add_diag_info(WPI_HANDLE_OBJDESC, s, 70004);
    EXPECT_TRUE(codes(3, s).empty());
    EXPECT_EQ(wpi_clear_diag_info(WPI_HANDLE_OBJDESC, s), -2);
    EXPECT_EQ(wpi_clear_diag_info(WPI_HANDLE_OBJDESC, d), 0);
    wpi_add_diag_info(WPI_HANDLE_OBJDESC, d, 70004);
    EXPECT_EQ(codes(7, d), std::vector<int32_t>{70004});
    EXPECT_EQ(wpi_clear_diag_info(WPI_HANDLE_OBJDESC, d), 0);
    EXPECT_TRUE(codes(7, d).empty());
    EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_obj_desc(d), WSQL_SUCCESS);
}

// Object columns in column batches: the item carries the column's own type
// code and each value's bytes as a variable-length cell. Row blocks fill the
// handles; a batch has no conversion for an object column, so its fetch
// fails with WPI_ERR_NO_CONVERSION.
TEST_F(ObjPeer, ObjectColumnsFromBatches)
{
    const Bytes v1 = {0, 0, 0, 0, 0, 0, 1, 4, 0, 42, 0,   0,   0, 0, 1, 3, 0, 'B', 'o', 'b',
                      0, 1, 0, 0, 0, 0, 0, 1, 2, 0,  'H', 'Q', 0, 1, 4, 0, 7, 0,   0,   0};
    const Bytes arr = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0, 0, 0, 0, 0, 0, 1, 4, 0, 1, 0, 0, 0, 0, 0};
    const Bytes rec = {0, 0, 0, 0, 0, 0, 0, 1, 4, 0, 9, 0, 0, 0};
    struct Case {
        const char *what;
        uint32_t code;
        Bytes form;
        Bytes value;
        int16_t ctype;
        uint32_t field; // read as an INT
        int32_t want;
        int32_t count;
    } cases[] = {
        {"CLASS", 119, person(), v1, WSQL_C_CLASS, 1, 42, 3},
        {"ARRAY", 117, array("IA", INT()), arr, WSQL_C_ARRAY, 1, 1, 2},
        {"RECORD", 121, record("ADDR", {VARCHAR(10), INT()}), rec, WSQL_C_RECORD, 2, 9, 2},
    };
    for (const Case &c : cases) {
        for (bool batch : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (batch ? " in batches" : " in rows"));
            const std::vector<std::optional<Bytes>> values = {c.value, std::nullopt, c.value};
            serve({{"SELECT O FROM T",
                    batch ? wvpeer::obj_batch_query(obj_rec(c.code), c.form, values)
                          : wvpeer::obj_query(obj_rec(c.code), c.form, values)}});
            dhstmt s = stmt();
            ASSERT_EQ(wpi_exec_direct(s, "SELECT O FROM T"), WSQL_SUCCESS)
                << testing::PrintToString(codes(3, s));
            ASSERT_EQ(static_cast<wpi_stmt *>(s)->cursor->kind, batch ? 2 : 0);
            const dtype_info *t = &wpi_ird_rec(&static_cast<wpi_stmt *>(s)->ird, 1)->col.dtype;
            wpi_objdesc *d = nullptr;
            dhobj h = nullptr;
            int64_t ind = 0;
            ASSERT_NO_FATAL_FAILURE(bind_handle(s, t, c.ctype, &d, &h, &ind));
            for (size_t r = 0; batch && r < 1; ++r) {
                EXPECT_EQ(wpi_fetch(s, nullptr), WSQL_ERROR);
                EXPECT_EQ(codes(3, s), std::vector<int32_t>{WPI_ERR_NO_CONVERSION});
            }
            for (size_t r = 0; !batch && r < values.size(); ++r) {
                ASSERT_EQ(wpi_fetch(s, nullptr), WSQL_SUCCESS)
                    << r << ": " << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
                if (!values[r]) {
                    EXPECT_EQ(ind, -1) << r;
                    continue;
                }
                EXPECT_EQ(ind, 8) << r;
                int32_t n = 0, i = 0;
                int64_t len = 0;
                ASSERT_EQ(wpi_get_obj_attr(h, 0, WSQL_ATTR_OBJ_VAL_COUNT, &n, 4, nullptr),
                          WSQL_SUCCESS);
                EXPECT_EQ(n, c.count) << r;
                ASSERT_EQ(wpi_get_obj_val(h, c.field, WSQL_C_SLONG, &i, 4, &len), WSQL_SUCCESS);
                EXPECT_EQ(i, c.want) << r;
            }
            if (!batch) {
                EXPECT_EQ(wpi_fetch(s, nullptr), WSQL_NO_DATA);
            }
            EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
            EXPECT_EQ(wpi_free_obj(h), WSQL_SUCCESS);
            EXPECT_EQ(wpi_free_obj_desc(d), WSQL_SUCCESS);
        }
    }
}

// Plain bindings to parameters whose type the server leaves open: the
// request describes the binding's type, and an input-output parameter keeps
// it in its record, where its returned value is read by it.
TEST_F(ObjPeer, OpenParameterTypesOfPlainBindings)
{
    const wvpeer::DescRec p = open_param();
    serve({{"CALL P(?)", wvpeer::obj_param_stmt(p, {})}});
    struct Case {
        const char *what;
        int16_t direction;
        int16_t sql_type;
        uint64_t size;
        uint32_t type, prec; // sent, and kept for input-output
    } cases[] = {
        {"INT input", WSQL_PARAM_INPUT, 7, 0, 7, 4},
        {"BIGINT input-output", WSQL_PARAM_INPUT_OUTPUT, 8, 0, 8, 0},
        // A binding takes VARCHAR at 8,188 at least.
        {"VARCHAR(30) input-output", WSQL_PARAM_INPUT_OUTPUT, 2, 30, 2, 8188},
        {"VARCHAR(9000) input-output", WSQL_PARAM_INPUT_OUTPUT, 2, 9000, 2, 9000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dhstmt s = stmt();
        ASSERT_EQ(wpi_prepare(s, "CALL P(?)"), WSQL_SUCCESS);
        int64_t v = 5, ind = 0;
        ASSERT_EQ(
            wpi_bind_param(s, 1, c.direction, WSQL_C_SBIGINT, c.sql_type, c.size, 0, &v, 8, &ind),
            WSQL_SUCCESS)
            << testing::PrintToString(codes(3, s));
        peer_->clear_log();
        wpi_exec(s);
        const Bytes body = exec_body();
        ASSERT_GE(body.size(), 13u);
        EXPECT_EQ(body[0], c.direction == WSQL_PARAM_INPUT ? 0 : 2);
        EXPECT_EQ(wv::load_le32(body.data() + 1), c.type);
        EXPECT_EQ(wv::load_le32(body.data() + 5), c.prec);
        const dtype_info &kept = wpi_ipd_rec(&static_cast<wpi_stmt *>(s)->ipd, 1)->col.dtype;
        EXPECT_EQ(static_cast<uint32_t>(kept.type), c.direction == WSQL_PARAM_INPUT ? 2 : c.type);
        EXPECT_EQ(static_cast<uint32_t>(kept.length),
                  c.direction == WSQL_PARAM_INPUT ? 8188 : c.prec);
        EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
    }
    // A value given at execution converts to the type the description
    // named: INT's four bytes, not the record's VARCHAR text "5".
    dhstmt s = stmt();
    ASSERT_EQ(wpi_prepare(s, "CALL P(?)"), WSQL_SUCCESS);
    int64_t v = 5, ind = WSQL_DATA_AT_EXEC;
    ASSERT_EQ(wpi_bind_param(s, 1, WSQL_PARAM_INPUT, WSQL_C_SBIGINT, 7, 0, 0, &v, 8, &ind),
              WSQL_SUCCESS);
    peer_->clear_log();
    ASSERT_EQ(wpi_exec(s), WSQL_NEED_DATA) << testing::PrintToString(codes(3, s));
    void *token = nullptr;
    ASSERT_EQ(wpi_param_data(s, &token), WSQL_NEED_DATA);
    ASSERT_EQ(wpi_put_data(s, &v, 8), WSQL_SUCCESS);
    wpi_param_data(s, &token);
    const Bytes body = exec_body();
    ASSERT_GE(body.size(), 13u);
    EXPECT_EQ(wv::load_le32(body.data() + 1), 7u);
    const Bytes value = {4, 0, 5, 0, 0, 0};
    EXPECT_NE(std::search(body.begin() + 13, body.end(), value.begin(), value.end()), body.end())
        << testing::PrintToString(body);
    EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
}

} // namespace
} // namespace obj_peer_test
