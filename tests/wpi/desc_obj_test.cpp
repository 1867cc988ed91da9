// The object fields of descriptor records read through the peer: an object
// descriptor for a column's or parameter's object type (its own copy of the
// type, a new one each read, the caller's to free; what the caller does not
// free goes with the statement), and the class id of a class; columns of
// other types have neither.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obj_support.h"
#include "stmt_fixture.h"
#include "wpi/core/desc.h"
#include "wpi/core/obj.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_desc.h"
#include "wv/wpi_obj.h"
#include "wv_peer_obj.h"
#include "wv_peer_stmt.h"

namespace desc_obj_test
{
namespace
{

using namespace otest;
using wpistmt::codes;

class DescObj : public wpistmt::StmtTest
{
};

wvpeer::DescRec rec(uint32_t type, uint32_t prec = 0, uint32_t scale = 0)
{
    wvpeer::DescRec r;
    r.type = type;
    r.prec = prec;
    r.scale = scale;
    r.name = "C1";
    return r;
}

Bytes person()
{
    return cls("PERSON", {INT(), VARCHAR(20), record("ADDR", {VARCHAR(10), INT()})});
}

// The descriptor's field count, or -1 when the handle answers nothing.
int32_t field_count(dhobjdesc d)
{
    int32_t n = -1;
    if (wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_FIELD_COUNT, &n, 4, nullptr) != WSQL_SUCCESS)
        return -1;
    return n;
}

TEST_F(DescObj, ObjectDescriptorAndClassIdOfEachType)
{
    struct Case {
        const char *what;
        std::string sql;
        wvpeer::SqlResult result;
        bool param;         // the parameter's record, not the column's
        int32_t fields;     // of the descriptor made, -1: refused
        int32_t desc_code;  // the refusal of 10001 and 30001
        int32_t class_id;   // of 10005
        int32_t class_code; // its refusal, 0 none
    };
    const std::vector<Case> cases = {
        {"class column", "SELECT P FROM T", wvpeer::obj_query(rec(119), person(), {}), false, 3, 0,
         0, 0},
        {"collection class column", "SELECT C FROM T",
         wvpeer::obj_query(rec(119), coll("NT", 2, 0, INT()), {}), false, 1, 0, 4, 0},
        {"array column", "SELECT A FROM T", wvpeer::obj_query(rec(117), array("IA", INT()), {}),
         false, 1, 0, 0, WPI_ERR_DESC_FIELD_ID},
        {"record column", "SELECT R FROM T",
         wvpeer::obj_query(rec(121), record("ADDR", {VARCHAR(10), INT()}), {}), false, 2, 0, 0,
         WPI_ERR_DESC_FIELD_ID},
        {"class in a BLOB", "SELECT B FROM T", wvpeer::obj_query(rec(12, 0, 5), person(), {}),
         false, 3, 0, 0, 0},
        {"INT column", "SELECT I FROM T", wvpeer::obj_query(rec(7, 4), {}, {}), false, -1,
         WPI_ERR_DESC_FIELD_ID, 0, WPI_ERR_DESC_FIELD_ID},
        {"class parameter", "INSERT INTO T VALUES(?)", wvpeer::obj_param_stmt(rec(119), person()),
         true, 3, 0, 0, WPI_ERR_DESC_FIELD_ID},
    };
    std::map<std::string, wvpeer::SqlResult> results;
    for (const Case &c : cases)
        results[c.sql] = c.result;
    wvpeer::serve_sql(*peer_, results);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dhstmt s = nullptr;
        ASSERT_EQ(wpi_alloc_stmt(con_, &s), WSQL_SUCCESS);
        ASSERT_EQ(wpi_prepare(s, c.sql.c_str()), WSQL_SUCCESS)
            << (codes(3, s).empty() ? 0 : codes(3, s)[0]);
        dhdesc d = nullptr;
        ASSERT_EQ(wpi_get_stmt_attr(s, c.param ? WSQL_ATTR_IMP_PARAM_DESC : WSQL_ATTR_IMP_ROW_DESC,
                                    &d, 8, nullptr),
                  WSQL_SUCCESS);
        std::vector<dhobjdesc> made;
        for (int16_t field : {WSQL_DESC_OBJ_DESCRIPTOR, WSQL_DESC_OBJ_DESCRIPTOR2}) {
            dhobjdesc od = nullptr;
            int32_t len = 0;
            const int16_t rc = wpi_get_desc_field(d, 1, field, &od, 8, &len);
            if (c.fields < 0) {
                EXPECT_EQ(rc, WSQL_ERROR) << field;
                EXPECT_EQ(codes(WSQL_HANDLE_DESC, d), std::vector<int32_t>{c.desc_code});
                continue;
            }
            ASSERT_EQ(rc, WSQL_SUCCESS) << field;
            EXPECT_EQ(len, 8);
            ASSERT_NE(od, nullptr);
            made.push_back(od);
        }
        // Each read hands out a descriptor of its own.
        if (made.size() == 2) {
            EXPECT_NE(made[0], made[1]);
        }
        int32_t id = -1, len = 0;
        const int16_t rc = wpi_get_desc_field(d, 1, WSQL_DESC_OBJ_CLASSID, &id, 4, &len);
        if (c.class_code != 0) {
            EXPECT_EQ(rc, WSQL_ERROR);
            EXPECT_EQ(codes(WSQL_HANDLE_DESC, d), std::vector<int32_t>{c.class_code});
        } else {
            EXPECT_EQ(rc, WSQL_SUCCESS);
            EXPECT_EQ(id, c.class_id);
            EXPECT_EQ(len, 4);
        }
        // Each holds the type; the caller frees the first, the second goes
        // with the statement.
        for (dhobjdesc od : made) {
            EXPECT_EQ(field_count(od), c.fields);
        }
        if (!made.empty()) {
            EXPECT_EQ(wpi_free_obj_desc(made[0]), WSQL_SUCCESS);
        }
        EXPECT_EQ(con_->objdescs.count, made.empty() ? 0 : 1);
        EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
        EXPECT_EQ(con_->objdescs.count, 0);
    }
}

// Every read hands out a descriptor the caller owns: freeing one never
// frees another reader's. What the caller leaves goes with the statement,
// so reading the field in a loop of statements holds none at the end; one
// an object is still bound to stays until the caller frees it.
TEST_F(DescObj, ReadDescriptorsGoWithTheirStatement)
{
    wvpeer::serve_sql(*peer_,
                      {{"SELECT P FROM T", wvpeer::obj_query(rec(119), person(), {})},
                       {"SELECT B FROM T", wvpeer::obj_query(rec(12, 0, 5), person(), {})}});
    auto open = [&](const char *sql, dhdesc *ird) {
        dhstmt s = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &s), WSQL_SUCCESS);
        EXPECT_EQ(wpi_prepare(s, sql), WSQL_SUCCESS);
        EXPECT_EQ(wpi_get_stmt_attr(s, WSQL_ATTR_IMP_ROW_DESC, ird, 8, nullptr), WSQL_SUCCESS);
        return s;
    };
    auto read = [](dhdesc ird, int16_t field) {
        dhobjdesc od = nullptr;
        EXPECT_EQ(wpi_get_desc_field(ird, 1, field, &od, 8, nullptr), WSQL_SUCCESS);
        return od;
    };
    for (int i = 0; i < 200; i++) {
        dhdesc ird = nullptr;
        dhstmt s = open(i % 3 == 2 ? "SELECT B FROM T" : "SELECT P FROM T", &ird);
        EXPECT_NE(read(ird, i % 2 == 0 ? WSQL_DESC_OBJ_DESCRIPTOR : WSQL_DESC_OBJ_DESCRIPTOR2),
                  nullptr);
        EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
        ASSERT_EQ(con_->objdescs.count, 0) << "read " << i;
    }

    // Two readers of one field: freeing one leaves the other whole.
    dhdesc ird = nullptr;
    dhstmt s = open("SELECT P FROM T", &ird);
    const dhobjdesc mine = read(ird, WSQL_DESC_OBJ_DESCRIPTOR);
    const dhobjdesc theirs = read(ird, WSQL_DESC_OBJ_DESCRIPTOR);
    const dhobjdesc bound = read(ird, WSQL_DESC_OBJ_DESCRIPTOR2);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(con_->objdescs.count, 3);
    EXPECT_EQ(wpi_free_obj_desc(mine), WSQL_SUCCESS);
    EXPECT_EQ(field_count(theirs), 3);
    EXPECT_EQ(con_->objdescs.count, 2);
    // A descriptor an object is bound to outlives the statement.
    dhobj obj = nullptr;
    ASSERT_EQ(wpi_alloc_obj(con_, &obj), WSQL_SUCCESS);
    ASSERT_EQ(wpi_bind_obj_desc(obj, bound), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
    EXPECT_EQ(con_->objdescs.count, 1);
    EXPECT_EQ(field_count(bound), 3);
    EXPECT_EQ(wpi_free_obj_desc(bound), WSQL_ERROR);
    EXPECT_EQ(wpi_free_obj(obj), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_obj_desc(bound), WSQL_SUCCESS);
    EXPECT_EQ(con_->objdescs.count, 0);

    // A descriptor the application made is its own: no statement takes it.
    s = open("SELECT P FROM T", &ird);
    dhobjdesc own = nullptr;
    const dtype_info *t = static_cast<wpi_objdesc *>(read(ird, WSQL_DESC_OBJ_DESCRIPTOR))->type;
    ASSERT_EQ(wpi_get_obj_desc_with_new_desc(&con_->diag, con_, t,
                                             reinterpret_cast<wpi_objdesc **>(&own)),
              0);
    EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
    EXPECT_EQ(con_->objdescs.count, 1);
    EXPECT_EQ(field_count(own), 3);
    EXPECT_EQ(wpi_free_obj_desc(own), WSQL_SUCCESS);
}

// A descriptor read and never freed goes with the connection's logout.
TEST_F(DescObj, UnfreedDescriptorGoesAtLogout)
{
    wvpeer::serve_sql(*peer_, {{"SELECT P FROM T", wvpeer::obj_query(rec(119), person(), {})}});
    dhstmt s = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &s), WSQL_SUCCESS);
    ASSERT_EQ(wpi_prepare(s, "SELECT P FROM T"), WSQL_SUCCESS);
    dhdesc d = nullptr;
    ASSERT_EQ(wpi_get_stmt_attr(s, WSQL_ATTR_IMP_ROW_DESC, &d, 8, nullptr), WSQL_SUCCESS);
    dhobjdesc od = nullptr;
    ASSERT_EQ(wpi_get_desc_field(d, 1, WSQL_DESC_OBJ_DESCRIPTOR, &od, 8, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(con_->objdescs.count, 1);
    EXPECT_EQ(wpi_logout(con_), WSQL_SUCCESS);
    EXPECT_EQ(con_->objdescs.count, 0);
}

} // namespace
} // namespace desc_obj_test
