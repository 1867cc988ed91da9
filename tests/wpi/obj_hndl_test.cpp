// Object handles and object descriptors through their exported calls, and
// the object cells of the conversion tables through the dispatchers.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/codec.h"
#include "dtype_support.h"
#include "obj_support.h"
#include "start_util.h"
#include "wpi/conv/ctype2dtype.h"
#include "wpi/conv/ctype_map.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_diag.h"
#include "wv/wpi_obj.h"

namespace obj_hndl_test
{
namespace
{

using namespace otest;

// The codes of a handle's records, in order.
std::vector<int32_t> codes(int16_t kind, void *h)
{
    std::vector<int32_t> out;
    // Record numbers start at 1, and the loop ends at the first number the call does not answer
    // with WSQL_SUCCESS. A handle with no records therefore gives an empty vector.
    for (int16_t i = 1;; ++i) {
        int32_t code = 0;
        // Only the code is read: the state, the message buffer and the length pointer are passed
        // as null, with no room.
        if (wpi_get_diag_rec(kind, h, i, &code, nullptr, 0, nullptr) != WSQL_SUCCESS)
            return out;
        out.push_back(code);
    }
}

// The code of an object handle's last record, or 0 when it has none. The tests pass kind 6 for
// objects, 7 for descriptors and 2 for the connection.
int32_t last_code(void *obj)
{
    std::vector<int32_t> c = codes(6, obj);
    // Taking the back judges a call by the last record it left, however many it added.
    return c.empty() ? 0 : c.back();
}

// Each test gets a service directory written with one setting, an environment and a connection on
// it. desc() and bound() build on that connection, and TearDown frees the connection before the
// environment it was allocated from.
class ObjHandle : public testing::Test
{
  protected:
    void SetUp() override
    {
        // ASSERT ends SetUp at the first failure, so no handle is allocated after a failed write.
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\n"));
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &con_), WSQL_SUCCESS);
    }
    void TearDown() override
    {
        // Freeing the connection releases what the test left: objects, then
        // descriptors (a leak would show under the sanitizers).
        EXPECT_EQ(wpi_free_con(con_), WSQL_SUCCESS);
        // Freed after the connection that was allocated from it.
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
    }
    // A descriptor that owns a copy of the type read from the form.
    dhobjdesc desc(const Bytes &form)
    {
        // 70000 is the code that successful parsing and conversion calls return throughout these
        // tests.
        Type t(form);
        EXPECT_EQ(t.rc, 70000);
        wpi_objdesc *d = nullptr;
        // The internal call takes the connection's own diag area and struct, so the opaque handle
        // is cast.
        auto *con = static_cast<wpi_con *>(con_);
        // The new descriptor owns its copy of the type, so it stays usable after t is destroyed
        // when this returns. Failures are only EXPECTed, so d (perhaps still null) is returned
        // anyway.
        EXPECT_EQ(wpi_get_obj_desc_with_new_desc(&con->diag, con, t.get(), &d), 0);
        return d;
    }
    // Allocates an object on the fixture's connection and binds it to d. Failures are recorded but
    // the handle is returned regardless.
    dhobj bound(dhobjdesc d)
    {
        dhobj o = nullptr;
        EXPECT_EQ(wpi_alloc_obj(con_, &o), WSQL_SUCCESS);
        EXPECT_EQ(wpi_bind_obj_desc(o, d), WSQL_SUCCESS);
        return o;
    }

    wpitest::SvcDir dir_;
    dhenv env_ = nullptr;
    dhcon con_ = nullptr;
};

// n starts at -1 so an unwritten result shows. The length check makes sure the attribute reported
// exactly 4 bytes.
int32_t val_count(dhobj o)
{
    int32_t n = -1;
    int64_t len = 0;
    EXPECT_EQ(wpi_get_obj_attr(o, 0, WSQL_ATTR_OBJ_VAL_COUNT, &n, 4, &len), WSQL_SUCCESS);
    EXPECT_EQ(len, 4);
    return n;
}

TEST_F(ObjHandle, AllocateBindAndFree)
{
    // A null out-pointer on a live connection leaves its record on the connection. A null
    // connection has nowhere to record and gives WSQL_INVALID_HANDLE.
    EXPECT_EQ(wpi_alloc_obj(con_, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(2, con_), std::vector<int32_t>{WPI_ERR_NULL_POINTER});
    EXPECT_EQ(wpi_alloc_obj(nullptr, nullptr), WSQL_INVALID_HANDLE);
    dhobjdesc d = desc(cls("C", {INT(), INT()}));
    dhobjdesc d2 = desc(record("R", {INT()}));
    dhobj o = nullptr;
    ASSERT_EQ(wpi_alloc_obj(con_, &o), WSQL_SUCCESS);
    int32_t n = 0;
    // Before any binding the object has no type, so both reading an attribute and setting a value
    // fail with WPI_ERR_OBJ_TYPE_UNKNOWN.
    EXPECT_EQ(wpi_get_obj_attr(o, 0, 1, &n, 4, nullptr), WSQL_ERROR);
    EXPECT_EQ(last_code(o), WPI_ERR_OBJ_TYPE_UNKNOWN);
    EXPECT_EQ(wpi_set_obj_val(o, 1, WSQL_C_SLONG, &n, 4), WSQL_ERROR);
    EXPECT_EQ(last_code(o), WPI_ERR_OBJ_TYPE_UNKNOWN);
    // A connection handle passed where a descriptor is expected is refused as an invalid
    // descriptor.
    EXPECT_EQ(wpi_bind_obj_desc(o, con_), WSQL_ERROR);
    EXPECT_EQ(last_code(o), WPI_ERR_INVALID_OBJ_DESC);
    ASSERT_EQ(wpi_bind_obj_desc(o, d), WSQL_SUCCESS);
    // A bound object refuses a second binding. The count stays 2 for class C's two fields, not 1
    // for record R.
    EXPECT_EQ(wpi_bind_obj_desc(o, d2), WSQL_ERROR);
    EXPECT_EQ(last_code(o), WPI_ERR_OBJ_BOUND);
    EXPECT_EQ(val_count(o), 2); // the first binding holds
    // d has o bound to it, so freeing d fails, and the record goes on the descriptor (kind 7), not
    // the object.
    EXPECT_EQ(wpi_free_obj_desc(d), WSQL_ERROR);
    EXPECT_EQ(codes(7, d), std::vector<int32_t>{WPI_ERR_DESC_IN_USE});
    EXPECT_EQ(wpi_unbind_obj_desc(o), WSQL_SUCCESS);
    // Unbinding an object that is already unbound succeeds again.
    EXPECT_EQ(wpi_unbind_obj_desc(o), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_obj_desc(d), WSQL_SUCCESS);
    // Once unbound, the same object can take a descriptor of another type.
    EXPECT_EQ(wpi_bind_obj_desc(o, d2), WSQL_SUCCESS);
    // The object goes before its descriptor, the order the in-use rule asks for.
    EXPECT_EQ(wpi_free_obj(o), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_obj_desc(d2), WSQL_SUCCESS);
    // Left for the connection to release.
    dhobj left = bound(desc(record("R", {INT()})));
    // Neither left nor its descriptor is freed here. TearDown's wpi_free_con has to release both.
    EXPECT_EQ(wpi_set_obj_val(left, 1, WSQL_C_SLONG, &n, 4), WSQL_SUCCESS);
}

// A descriptor made for a column's type outlives the type it was made from
// (the statement that described the column may be freed first): it holds
// blocks of its own.
TEST_F(ObjHandle, ColumnDescriptorOutlivesTheColumnType)
{
    auto *con = static_cast<wpi_con *>(con_);
    wpi_objdesc *d = nullptr;
    {
        Type t(cls("POINT", {INT(), INT()}));
        ASSERT_EQ(t.rc, 70000);
        // The plain call, not the _with_new_desc one, is checked here to give an owning
        // descriptor: type_not_owned is 0, and own.type_desc is a block apart from t's.
        ASSERT_EQ(wpi_get_obj_desc(&con->diag, con, t.get(), &d), 0);
        EXPECT_EQ(d->type_not_owned, 0);
        EXPECT_NE(d->own.type_desc, t->type_desc);
    } // the column's type is freed here
    char name[16] = "";
    int64_t len = 0;
    // After t's scope has ended, the name and field count still read, so the descriptor rests on
    // no memory of t.
    EXPECT_EQ(wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_NAME, name, sizeof name, &len),
              WSQL_SUCCESS);
    EXPECT_STREQ(name, "POINT");
    int32_t n = 0;
    EXPECT_EQ(wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_FIELD_COUNT, &n, 4, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(n, 2);
    // Binding, freeing the object and then freeing d show that the owned copy works end to end.
    dhobj o = bound(d);
    EXPECT_EQ(wpi_free_obj(o), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_obj_desc(d), WSQL_SUCCESS);
}

TEST_F(ObjHandle, SettingFields)
{
    dhobj a = bound(desc(array("A", INT())));
    int32_t v[5] = {1, 2, 3, 4, 5};
    // Field numbers start at 1, so 0 is refused with WPI_ERR_DESC_INDEX.
    EXPECT_EQ(wpi_set_obj_val(a, 0, WSQL_C_SLONG, &v[0], 4), WSQL_ERROR);
    EXPECT_EQ(last_code(a), WPI_ERR_DESC_INDEX);
    ASSERT_EQ(wpi_set_obj_val(a, 1, WSQL_C_SLONG, &v[0], 4), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_obj_val(a, 2, WSQL_C_SLONG, &v[1], 4), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_obj_val(a, 3, WSQL_C_SLONG, &v[2], 4), WSQL_SUCCESS);
    // After fields 1 to 3 are set in order, the array's value count is 3.
    EXPECT_EQ(val_count(a), 3);
    // With only 3 fields set, field 5 is refused the same way as field 0.
    EXPECT_EQ(wpi_set_obj_val(a, 5, WSQL_C_SLONG, &v[4], 4), WSQL_ERROR);
    EXPECT_EQ(last_code(a), WPI_ERR_DESC_INDEX);
    // A NULL over a value, and over nothing.
    EXPECT_EQ(wpi_set_obj_val(a, 2, WSQL_C_SLONG, nullptr, -1), WSQL_SUCCESS);
    int64_t len = 0;
    int32_t got = 0;
    // The NULL reads back as length -1. Without a length pointer the NULL cannot be reported, and
    // the call fails with WPI_ERR_IND_PTR.
    EXPECT_EQ(wpi_get_obj_val(a, 2, WSQL_C_SLONG, &got, 4, &len), WSQL_SUCCESS);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(wpi_get_obj_val(a, 2, WSQL_C_SLONG, &got, 4, nullptr), WSQL_ERROR);
    EXPECT_EQ(last_code(a), WPI_ERR_IND_PTR);

    dhobj r = bound(desc(record("R", {INT(), VARCHAR(5)})));
    // Field 1 of the new record has never been set, and reading it returns WSQL_INVALID_HANDLE.
    EXPECT_EQ(wpi_get_obj_val(r, 1, WSQL_C_SLONG, &got, 4, &len), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_set_obj_val(r, 2, WSQL_C_NCHAR, nullptr, -1), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_obj_val(r, 2, WSQL_C_NCHAR, &got, 4, &len), WSQL_SUCCESS); // kind 1 now
    EXPECT_EQ(len, -1);
    // The record has exactly two fields, so field 3 is out of range.
    EXPECT_EQ(wpi_set_obj_val(r, 3, WSQL_C_SLONG, &v[0], 4), WSQL_ERROR);
    EXPECT_EQ(last_code(r), WPI_ERR_DESC_INDEX);
    char text[] = "abc";
    ASSERT_EQ(wpi_set_obj_val(r, 2, WSQL_C_NCHAR, text, 3), WSQL_SUCCESS);
    // A null buffer of size 0 gets only the length, 3, plus warning 70004 as
    // WSQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(wpi_get_obj_val(r, 2, WSQL_C_NCHAR, nullptr, 0, &len), WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(last_code(r), 70004);
    char out[8] = {};
    // With 8 bytes of room the text comes back terminated, and its length of 3 does not count the
    // terminator.
    EXPECT_EQ(wpi_get_obj_val(r, 2, WSQL_C_NCHAR, out, sizeof out, &len), WSQL_SUCCESS);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(len, 3);
    // The application's own buffer as the destination is refused.
    EXPECT_EQ(wpi_get_obj_val(r, 2, WSQL_C_NCHAR, text, 4, &len), WSQL_INVALID_HANDLE);
    // The record counts 2 although field 1 was never set, unlike the array above, whose count
    // followed the fields set.
    EXPECT_EQ(val_count(r), 2);
}

TEST_F(ObjHandle, IndexTables)
{
    // An index table with INT values and VARCHAR(4) keys, as the key-length refusal below shows.
    dhobj t = bound(desc(coll("T", 3, 0, INT(), VARCHAR(4))));
    int32_t v1 = 1, v2 = 2;
    char k1[] = "key", k2[] = "KEY", k3[] = "other";
    // An index table takes values only through wpi_set_indtab_node; setting by position is
    // WPI_ERR_INVALID_OPERATION.
    EXPECT_EQ(wpi_set_obj_val(t, 1, WSQL_C_SLONG, &v1, 4), WSQL_ERROR);
    EXPECT_EQ(last_code(t), WPI_ERR_INVALID_OPERATION);
    ASSERT_EQ(wpi_set_indtab_node(t, WSQL_C_NCHAR, k1, 3, WSQL_C_SLONG, &v1, 4), WSQL_SUCCESS);
    // "KEY" after "key" still leaves one node, so the two keys match. The second call replaced the
    // node's value and kept its key.
    ASSERT_EQ(wpi_set_indtab_node(t, WSQL_C_NCHAR, k2, 3, WSQL_C_SLONG, &v2, 4), WSQL_SUCCESS);
    EXPECT_EQ(val_count(t), 1);
    auto *o = static_cast<wpi_obj *>(t);
    // Nodes hold the application's own pointers: val is &v2 itself and key is k1 itself.
    EXPECT_EQ(o->node_first->val, &v2);
    EXPECT_EQ(o->node_first->key, k1); // the key stays as it was
    // A 5-byte key is too long for the VARCHAR(4) key type.
    EXPECT_EQ(wpi_set_indtab_node(t, WSQL_C_NCHAR, k3, 5, WSQL_C_SLONG, &v1, 4), WSQL_ERROR);
    EXPECT_EQ(last_code(t), WPI_ERR_INVALID_DATA_LENGTH);
    dhobj a = bound(desc(array("A", INT())));
    // An array is no index table, so node calls are not supported on it.
    EXPECT_EQ(wpi_set_indtab_node(a, WSQL_C_NCHAR, k1, 3, WSQL_C_SLONG, &v1, 4), WSQL_ERROR);
    EXPECT_EQ(last_code(a), WPI_ERR_NOT_SUPPORTED);
    dhobj n = bound(desc(coll("T", 3, 0, INT(), INT())));
    // Integer keys are passed by value in the pointer argument, with length 0. The repeated 5
    // replaces its node, leaving two.
    for (intptr_t k : {5, 6, 5})
        ASSERT_EQ(wpi_set_indtab_node(n, WSQL_C_SLONG, reinterpret_cast<void *>(k), 0, WSQL_C_SLONG,
                                      &v1, 4),
                  WSQL_SUCCESS);
    EXPECT_EQ(val_count(n), 2);
}

TEST_F(ObjHandle, DescriptorAttributes)
{
    // Field 2 of PERSON is the ADDR record, while fields 1 and 3 are plain.
    dhobjdesc d = desc(cls("PERSON", {INT(), record("ADDR", {VARCHAR(9)}), VARCHAR(7)}));
    dhobjdesc v = desc(coll("VA", 1, 12, INT()));
    dhobjdesc ix = desc(coll("IX", 3, 13, INT(), VARCHAR(4)));
    int64_t len = 0;
    int32_t i32 = 0;
    int16_t i16 = 0;
    // One attribute read per case: the return code expected, then either the length and value
    // written or the single record of the refusal.
    struct Case {
        const char *what;
        dhobjdesc d;
        uint32_t field;
        uint16_t attr;
        int16_t rc;
        int64_t len;
        int32_t value; // as i16 when len is 2
        int32_t code;  // the record of a refusal
    } cases[] = {
        {"own type", d, 0, WSQL_ATTR_OBJ_TYPE, WSQL_SUCCESS, 2, 0, 0},
        {"field count of a class", d, 0, WSQL_ATTR_OBJ_FIELD_COUNT, WSQL_SUCCESS, 4, 3, 0},
        {"field count of a record field", d, 2, WSQL_ATTR_OBJ_FIELD_COUNT, WSQL_SUCCESS, 4, 1, 0},
        {"field count of a collection", v, 0, WSQL_ATTR_OBJ_FIELD_COUNT, WSQL_SUCCESS, 4, 1, 0},
        {"key type of a VARRAY", v, 0, WSQL_ATTR_OBJ_KEY_TYPE, WSQL_SUCCESS, 2, -1000, 0},
        {"collection kind", ix, 0, WSQL_ATTR_OBJ_CLNT_TYPE, WSQL_SUCCESS, 2, 3, 0},
        {"collection word", ix, 0, WSQL_ATTR_OBJ_COLL_WORD, WSQL_SUCCESS, 4, 13, 0},
        {"scale word of a field", d, 3, WSQL_ATTR_OBJ_SCALE_WORD, WSQL_SUCCESS, 4, 0, 0},
        {"field that is not there", d, 4, WSQL_ATTR_OBJ_TYPE, WSQL_ERROR, 0, 0, WPI_ERR_DESC_INDEX},
        {"attribute 0", d, 0, 0, WSQL_ERROR, 0, 0, WPI_ERR_INVALID_ATTR},
        {"attribute 12", d, 0, 12, WSQL_ERROR, 0, 0, WPI_ERR_INVALID_ATTR},
        {"descriptor of the type itself", d, 0, WSQL_ATTR_OBJ_DESC, WSQL_ERROR, 0, 0,
         WPI_ERR_DESC_INDEX},
        {"descriptor of a plain field", d, 1, WSQL_ATTR_OBJ_DESC, WSQL_ERROR, 0, 0,
         WPI_ERR_DESC_INDEX},
        {"name of a plain field", d, 1, WSQL_ATTR_OBJ_NAME, WSQL_ERROR, 0, 0, WPI_ERR_INVALID_ATTR},
    };
    for (const Case &c : cases) {
        uint8_t buf[16] = {};
        // len starts at -7 so a call that leaves it untouched fails the length check. buf is
        // zeroed for each case.
        len = -7;
        EXPECT_EQ(wpi_get_obj_desc_attr(c.d, c.field, c.attr, buf, sizeof buf, &len), c.rc)
            << c.what;
        if (c.rc == WSQL_SUCCESS) {
            EXPECT_EQ(len, c.len) << c.what;
            if (c.len == 2) {
                memcpy(&i16, buf, 2);
                // The type code itself is not compared, only its width of 2 bytes.
                if (c.attr != WSQL_ATTR_OBJ_TYPE) {
                    EXPECT_EQ(i16, c.value) << c.what;
                }
            } else {
                memcpy(&i32, buf, 4);
                EXPECT_EQ(i32, c.value) << c.what;
            }
        } else {
            // Exactly one record, the expected code, must remain even after earlier refusals on
            // the same descriptor. Each call therefore replaces the records of the call before it.
            EXPECT_EQ(codes(7, c.d), std::vector<int32_t>{c.code}) << c.what;
        }
    }
    // A null buffer for the name is refused outright. wpi_get_obj_val above answered a null buffer
    // with a length instead.
    EXPECT_EQ(wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_NAME, nullptr, 0, &len), WSQL_ERROR);
    EXPECT_EQ(codes(7, d), std::vector<int32_t>{WPI_ERR_INVALID_DATA_BUFFER});

    char name[16];
    // The 'x' fill makes STREQ prove that the call wrote a terminator.
    memset(name, 'x', sizeof name);
    // A 6-byte buffer holds 5 characters and the terminator: "PERSON" becomes "PERSO", len reports
    // the full 6, and warning 70004 is recorded.
    EXPECT_EQ(wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_NAME, name, 6, &len),
              WSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "PERSO");
    EXPECT_EQ(len, 6);
    EXPECT_EQ(codes(7, d), std::vector<int32_t>{70004});
    // 7 bytes fit all 6 characters plus the terminator, with no warning.
    EXPECT_EQ(wpi_get_obj_desc_attr(d, 0, WSQL_ATTR_OBJ_NAME, name, 7, &len), WSQL_SUCCESS);
    EXPECT_STREQ(name, "PERSON");
    // Field 2 names the nested record.
    EXPECT_EQ(wpi_get_obj_desc_attr(d, 2, WSQL_ATTR_OBJ_NAME, name, 7, &len), WSQL_SUCCESS);
    EXPECT_STREQ(name, "ADDR");
    // A record has no schema.
    EXPECT_EQ(wpi_get_obj_desc_attr(d, 2, WSQL_ATTR_OBJ_SCHAME, name, 7, &len), WSQL_SUCCESS);
    EXPECT_EQ(len, 0);

    // Field descriptors are shared, cannot be freed, and keep their top
    // descriptor while an object is bound to them.
    dhobjdesc s1 = nullptr, s2 = nullptr;
    // The descriptor handle comes back as 8 bytes. Two calls give the same pointer, so field
    // descriptors are made once and kept.
    ASSERT_EQ(wpi_get_obj_desc_attr(d, 2, WSQL_ATTR_OBJ_DESC, &s1, 8, &len), WSQL_SUCCESS);
    EXPECT_EQ(len, 8);
    ASSERT_EQ(wpi_get_obj_desc_attr(d, 2, WSQL_ATTR_OBJ_DESC, &s2, 8, &len), WSQL_SUCCESS);
    EXPECT_EQ(s1, s2);
    // Field 1 of ADDR is a plain VARCHAR, and a plain field has no name to give.
    EXPECT_EQ(wpi_get_obj_desc_attr(s1, 1, WSQL_ATTR_OBJ_NAME, name, 7, &len), WSQL_ERROR);
    // The application cannot free a field descriptor.
    EXPECT_EQ(wpi_free_obj_desc(s1), WSQL_ERROR);
    EXPECT_EQ(codes(7, s1), std::vector<int32_t>{WPI_ERR_INVALID_OBJ_DESC});
    // An object bound to the field descriptor puts its top descriptor d in use too.
    dhobj o = bound(s1);
    EXPECT_EQ(wpi_free_obj_desc(d), WSQL_ERROR);
    EXPECT_EQ(codes(7, d), std::vector<int32_t>{WPI_ERR_DESC_IN_USE});
    // The ADDR record has one field.
    EXPECT_EQ(val_count(o), 1);
    EXPECT_EQ(wpi_free_obj(o), WSQL_SUCCESS);
    // Once o is freed, d frees.
    EXPECT_EQ(wpi_free_obj_desc(d), WSQL_SUCCESS);
}

// ---- The cells ----

struct Cells {
    // One conversion context for both dispatchers. The out-fields keep the counts of the last call
    // so the test can read them afterwards.
    dtest::Ctx ctx;
    int32_t consumed = 0;
    // written is what went into the destination and full what the whole value needs; the used
    // counts come only from c2d.
    int64_t written = 0, full = 0, used_chars = 0, used_bytes = 0;
    // Server bytes of column col into C type ctype at buf, with cap bytes of room and 0 flags.
    int32_t d2c(const dtype_info *col, const Bytes &value, int16_t ctype, void *buf, int64_t cap)
    {
        return wpi_dtype2ctype(col, value.data(), static_cast<uint32_t>(value.size()), ctype, buf,
                               cap, &ctx.zone, 0, &consumed, &written, &full);
    }
    // C data of type ctype into dst, sized by dst itself, for column col.
    int32_t c2d(const void *src, int64_t len, int16_t ctype, Bytes &dst, const dtype_info *col)
    {
        return wpi_ctype2dtype(src, len, ctype, dst.data(), static_cast<int64_t>(dst.size()), col,
                               &ctx.zone, &written, &used_chars, &used_bytes);
    }
};

// A value of C {INT, VARCHAR(4)}: 7 and "ab".
Bytes hex_value()
{
    // Row bytes of a C value, as the dispatchers read them, shared by the handle and batch tests.
    return Bytes{0, 19, 0, 0, 0, 0, 1, 4, 0, 7, 0, 0, 0, 0, 1, 2, 0, 'a', 'b'};
}

TEST_F(ObjHandle, ServerValuesIntoHandles)
{
    Type ct(cls("C", {INT(), VARCHAR(4)}));
    Type ot(cls("D", {INT()}));
    dhobjdesc d = desc(cls("C", {INT(), VARCHAR(4)}));
    dhobj h = bound(d);
    Cells c;
    // The zone's svr_sel is copied onto the handle, as the check of o->svr_sel shows.
    c.ctx.zone.svr_sel = 1;
    Bytes v1 = hex_value();
    // For WSQL_C_CLASS the buffer is the handle itself, 8 bytes. written and full are both 8, and
    // all 19 value bytes are consumed.
    ASSERT_EQ(c.d2c(ct.get(), v1, WSQL_C_CLASS, &h, 8), 70000);
    EXPECT_EQ(c.written, 8);
    EXPECT_EQ(c.full, 8);
    EXPECT_EQ(c.consumed, static_cast<int32_t>(v1.size()));
    auto *o = static_cast<wpi_obj *>(h);
    // A handle filled from the server has val_kind 2.
    EXPECT_EQ(o->val_kind, 2);
    EXPECT_EQ(o->svr_sel, 1);
    int32_t i = 0;
    int64_t len = 0;
    ASSERT_EQ(wpi_get_obj_val(h, 1, WSQL_C_SLONG, &i, 4, &len), WSQL_SUCCESS);
    EXPECT_EQ(i, 7);
    char s[8] = {};
    ASSERT_EQ(wpi_get_obj_val(h, 2, WSQL_C_NCHAR, s, sizeof s, &len), WSQL_SUCCESS);
    EXPECT_STREQ(s, "ab");
    // A column of another class leaves the handle as it was.
    EXPECT_EQ(c.d2c(ot.get(), v1, WSQL_C_CLASS, &h, 8), WPI_ERR_INVALID_DATA_BUFFER);
    // Field 1 still reads after the refused conversion.
    EXPECT_EQ(wpi_get_obj_val(h, 1, WSQL_C_SLONG, &i, 4, &len), WSQL_SUCCESS);
    // A second value replaces the first; a value that does not read leaves
    // none.
    Bytes v2 = v1;
    // This byte is the low byte of field 1's value, as the read of 9 below confirms.
    v2[1 + 4 + 4] = 9;
    ASSERT_EQ(c.d2c(ct.get(), v2, WSQL_C_CLASS, &h, 8), 70000);
    EXPECT_EQ(wpi_get_obj_val(h, 1, WSQL_C_SLONG, &i, 4, &len), WSQL_SUCCESS);
    EXPECT_EQ(i, 9);
    // One byte short is a malformed message, and the handle's first value is cleared: vals[0] is
    // null afterwards.
    EXPECT_EQ(c.d2c(ct.get(), Bytes(v1.begin(), v1.end() - 1), WSQL_C_CLASS, &h, 8),
              WPI_ERR_INVALID_MSG);
    EXPECT_EQ(o->vals[0], nullptr);
    // Values read from the server are not sent back.
    ASSERT_EQ(c.d2c(ct.get(), v1, WSQL_C_CLASS, &h, 8), 70000);
    Bytes dst(64);
    // A handle filled from the server cannot be converted back into server bytes.
    EXPECT_EQ(c.c2d(&h, 8, WSQL_C_CLASS, dst, ct.get()), WPI_ERR_INVALID_DATA_BUFFER);
    // Not a handle.
    int64_t junk = 0;
    // An 8-byte integer that is no object handle is refused with the same code.
    EXPECT_EQ(c.d2c(ct.get(), v1, WSQL_C_CLASS, &junk, 8), WPI_ERR_INVALID_DATA_BUFFER);

    // An object BLOB: the tagged form of the handle's type only.
    dtype_info blob{12, 0, 5, nullptr, 0};
    // blob has no type tree (the null member), and the tagged bytes of the handle's own type read
    // into h.
    Bytes good = tagged(ct.get(), v1);
    ASSERT_EQ(c.d2c(&blob, good, WSQL_C_CLASS, &h, 8), 70000);
    EXPECT_EQ(wpi_get_obj_val(h, 1, WSQL_C_SLONG, &i, 4, &len), WSQL_SUCCESS);
    Bytes bad = good;
    // Offset 8 passes the two header words, magic and description length, as
    // AdjustedObjectBlobHeader builds them. Changing one description byte makes the tag no longer
    // match the handle's type.
    bad[8 + 6] ^= 1; // one byte of the description
    EXPECT_EQ(c.d2c(&blob, bad, WSQL_C_CLASS, &h, 8), WPI_ERR_INVALID_DATA_BUFFER);

    // Composite fields: the nested handle is handed out, is refused by the
    // calls that change values, and reads.
    dhobj r = bound(desc(record("R", {cls("C", {INT(), VARCHAR(4)})})));
    // The record's own descriptor supplies the type tree for the dispatcher.
    dhobjdesc rd = static_cast<wpi_obj *>(r)->desc;
    // Six leading bytes, then the whole class value v1 as the record's one field.
    Bytes rv = cat({Bytes{0, 0, 0, 0, 0, 1}, v1});
    ASSERT_EQ(c.d2c(static_cast<wpi_objdesc *>(rd)->type, rv, WSQL_C_RECORD, &r, 8), 70000);
    dhobj nested = nullptr;
    // The nested class field is read as WSQL_C_CLASS. Asking for WSQL_C_RECORD, the outer kind, is
    // refused.
    EXPECT_EQ(wpi_get_obj_val(r, 1, WSQL_C_RECORD, &nested, 8, &len), WSQL_ERROR);
    EXPECT_EQ(last_code(r), WPI_ERR_INVALID_C_TYPE);
    ASSERT_EQ(wpi_get_obj_val(r, 1, WSQL_C_CLASS, &nested, 8, &len), WSQL_SUCCESS);
    EXPECT_EQ(len, 8);
    ASSERT_NE(nested, nullptr);
    // The nested handle belongs to r: setting values on it and freeing it both return
    // WSQL_INVALID_HANDLE, while reads and attributes work.
    EXPECT_EQ(wpi_set_obj_val(nested, 1, WSQL_C_SLONG, &i, 4), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_free_obj(nested), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_get_obj_val(nested, 1, WSQL_C_SLONG, &i, 4, &len), WSQL_SUCCESS);
    EXPECT_EQ(i, 7);
    int32_t n = 0;
    EXPECT_EQ(wpi_get_obj_attr(nested, 0, 1, &n, 4, &len), WSQL_SUCCESS);
    EXPECT_EQ(n, 2);
}

TEST_F(ObjHandle, HandlesToTheServer)
{
    dhobjdesc d = desc(cls("C", {INT(), cls("D", {INT()})}));
    dhobj h = bound(d);
    dhobjdesc sub = nullptr;
    int64_t len = 0;
    // sub is the field descriptor of D, and f bound to it can fill field 2 of h.
    ASSERT_EQ(wpi_get_obj_desc_attr(d, 2, WSQL_ATTR_OBJ_DESC, &sub, 8, &len), WSQL_SUCCESS);
    dhobj f = bound(sub);
    int32_t a = 5, b = 6;
    ASSERT_EQ(wpi_set_obj_val(f, 1, WSQL_C_SLONG, &b, 4), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_obj_val(h, 1, WSQL_C_SLONG, &a, 4), WSQL_SUCCESS);
    // A handle set as its own field is refused: no stack runs out.
    ASSERT_EQ(wpi_set_obj_val(h, 2, WSQL_C_CLASS, h, 8), WSQL_SUCCESS);
    const dtype_info *t = static_cast<wpi_objdesc *>(d)->type;
    Cells c;
    Bytes dst(256);
    // The self-reference was accepted by the set but is refused by the conversion, with
    // WPI_ERR_INVALID_DATA_BUFFER.
    EXPECT_EQ(c.c2d(&h, 8, WSQL_C_CLASS, dst, t), WPI_ERR_INVALID_DATA_BUFFER);
    // Its composite field reads back as the handle the application set.
    dhobj got = nullptr;
    ASSERT_EQ(wpi_get_obj_val(h, 2, WSQL_C_CLASS, &got, 8, &len), WSQL_SUCCESS);
    // The field holds the handle pointer itself, not a copy.
    EXPECT_EQ(got, h);
    // With f, a real D value, as field 2, the conversion succeeds.
    ASSERT_EQ(wpi_set_obj_val(h, 2, WSQL_C_CLASS, f, 8), WSQL_SUCCESS);
    ASSERT_EQ(c.c2d(&h, 8, WSQL_C_CLASS, dst, t), 70000);
    Bytes form(dst.begin(), dst.begin() + c.written);
    // The second to fifth bytes hold the total length, 28, as the check after the comparison
    // reads.
    const Bytes want = {0, 28, 0,  0, 0, 0, 1, 4, 0, 5, 0, 0, 0, 0,
                        1, 0,  13, 0, 0, 0, 0, 1, 4, 0, 6, 0, 0, 0};
    EXPECT_EQ(form, want);
    EXPECT_EQ(wv::load_le32(form.data() + 1), form.size());
    // Too small a destination: 70002.
    Bytes small(10);
    // 10 bytes cannot take the 28-byte form.
    EXPECT_EQ(c.c2d(&h, 8, WSQL_C_CLASS, small, t), 70002);

    // Into an object BLOB: the tagged form, which reads back.
    dtype_info blob = *t;
    // Type 12 with scale 5 turns the copy into an object BLOB column that still carries the class
    // tree.
    blob.type = 12;
    blob.scale = 5;
    ASSERT_EQ(c.c2d(&h, 8, WSQL_C_CLASS, dst, &blob), 70000);
    Bytes whole(dst.begin(), dst.begin() + c.written);
    // The BLOB receives the CLASS column's bytes wrapped by tagged().
    EXPECT_EQ(whole, tagged(t, form));
    // A BLOB with scale 0 is a plain BLOB and has no conversion from a handle.
    dtype_info plain_blob{12, 0, 0, nullptr, 0};
    EXPECT_EQ(c.c2d(&h, 8, WSQL_C_CLASS, dst, &plain_blob), WPI_ERR_NO_CONVERSION);
    dhobj empty = nullptr;
    ASSERT_EQ(wpi_alloc_obj(con_, &empty), WSQL_SUCCESS);
    ASSERT_EQ(wpi_bind_obj_desc(empty, d), WSQL_SUCCESS);
    // A bound handle with no values set is refused.
    EXPECT_EQ(c.c2d(&empty, 8, WSQL_C_CLASS, dst, &blob), WPI_ERR_INVALID_DATA_BUFFER);

    // Tagged bytes into the columns.
    struct Case {
        const char *what;
        Bytes src;
        const dtype_info *col;
        uint8_t adjust;
        int32_t rc;
        int64_t written;
    } cases[] = {
        {"into CLASS", whole, t, 0, 70000, static_cast<int64_t>(form.size())},
        {"header without value", tagged(t, {}), t, 0, WPI_ERR_CONVERT, 0},
        {"into the object BLOB", whole, &blob, 0, 70000, static_cast<int64_t>(whole.size())},
        {"not tagged", form, &blob, 0, WPI_ERR_CONVERT, 0},
    };
    // Into a CLASS column only the value part is written, while into the BLOB the tagged bytes go
    // whole. A header with no value, or bytes with no tag, fail to convert.
    for (const Case &k : cases) {
        c.ctx.zone.adjust_obj = k.adjust;
        // written starts at -1, so a success must set it.
        c.written = -1;
        EXPECT_EQ(
            c.c2d(k.src.data(), static_cast<int64_t>(k.src.size()), WSQL_C_BINARY, dst, k.col),
            k.rc)
            << k.what;
        if (k.rc == 70000) {
            EXPECT_EQ(c.written, k.written) << k.what;
        }
    }
}

// Object values convert one at a time: a column batch has no cell for an
// object column, whatever the C type, and refuses the call before any row
// is touched, while the same value of a row block still converts.
TEST_F(ObjHandle, BatchHasNoObjectCells)
{
    struct Case {
        const char *what;
        Bytes form;
        int16_t ctype;
    };
    // Each form is tried with several C types, so no pairing of an object column with a C type may
    // have a batch cell.
    const Case cases[] = {
        {"class into a handle", cls("C", {INT(), VARCHAR(4)}), WSQL_C_CLASS},
        {"class as tagged bytes", cls("C", {INT(), VARCHAR(4)}), WSQL_C_BINARY},
        {"class by default", cls("C", {INT(), VARCHAR(4)}), WSQL_C_DEFAULT},
        {"class as text", cls("C", {INT(), VARCHAR(4)}), WSQL_C_NCHAR},
        {"array into a handle", array("IA", INT()), WSQL_C_ARRAY},
        {"array as tagged bytes", array("IA", INT()), WSQL_C_BINARY},
        {"record into a handle", record("ADDR", {VARCHAR(10), INT()}), WSQL_C_RECORD},
        {"record by default", record("ADDR", {VARCHAR(10), INT()}), WSQL_C_DEFAULT},
    };
    Bytes v = hex_value();
    colstr cells[2] = {};
    // Both cells point at the same value bytes, and all_not_null says that no row is NULL.
    for (colstr &cell : cells) {
        cell.data = reinterpret_cast<char *>(v.data());
        cell.len = static_cast<uint32_t>(v.size());
    }
    coldata data{};
    // step is the distance between cells, and capacity the number of cells.
    data.step = sizeof(colstr);
    data.capacity = 2;
    data.values = reinterpret_cast<uint8_t *>(cells);
    bdta3_col col{};
    col.data = &data;
    col.all_not_null = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Type t(c.form);
        ASSERT_EQ(t.rc, 70000);
        // out, the indicators, flags and status are prefilled so the checks below show that the
        // refused call touched none of them.
        Bytes out(512, 0xEE);
        int64_t ind[2] = {5, 5};
        uint8_t flags[2] = {};
        uint16_t status[2] = {};
        // Only 256 of out's 512 bytes are offered, so a write anywhere in out would also show.
        fill_info fi{out.data(), 256, ind, ind, nullptr};
        err_info err{nullptr, 0, 1, flags, status, 0, 0, 0, 0};
        Cells one;
        EXPECT_EQ(wpi_dtype2ctype_ex(t.get(), &col, 0, 2, c.ctype, &one.ctx.zone, nullptr, nullptr,
                                     &fi, &err),
                  WPI_ERR_NO_CONVERSION);
        EXPECT_EQ(ind[0], 5);
        EXPECT_EQ(ind[1], 5);
        EXPECT_EQ(flags[0] + flags[1], 0);
        EXPECT_EQ(status[0] + status[1], 0);
        EXPECT_EQ(out, Bytes(512, 0xEE));
        // The batch table itself has no entry for any of these column type and C type pairs.
        EXPECT_EQ(wpi_d2c_ex_lookup(t.get()->type, c.ctype), nullptr);
    }
    // The row form of the tagged bytes still converts.
    Type ct(cls("C", {INT(), VARCHAR(4)}));
    // The same value through the row dispatcher gives the tagged form, byte for byte.
    Bytes want = tagged(ct.get(), v);
    Bytes out(want.size(), 0);
    Cells one;
    ASSERT_EQ(one.d2c(ct.get(), v, WSQL_C_BINARY, out.data(), static_cast<int64_t>(out.size())),
              70000);
    EXPECT_EQ(out, want);
}

TEST_F(ObjHandle, TaggedBytesFromTheServer)
{
    // A description of 40 bytes and a value of 100.
    Type t(cls("C", {INT(), cls("D", {INT(), INT(), INT(), INT()})}));
    // Tagged output is 8 header bytes, the 40-byte description and the 100-byte value: 148 in all.
    ASSERT_EQ(wpi_calc_type_desc_len(t.get()), 40u);
    Bytes value(100, 0x5A);
    Cells c;
    Bytes buf(148);
    // One byte short gives WPI_ERR_BUFFER_SHORT, not a partial write with a warning.
    EXPECT_EQ(c.d2c(t.get(), value, WSQL_C_BINARY, buf.data(), 147), WPI_ERR_BUFFER_SHORT);
    ASSERT_EQ(c.d2c(t.get(), value, WSQL_C_BINARY, buf.data(), 148), 70000);
    EXPECT_EQ(buf, tagged(t.get(), value));
    EXPECT_EQ(c.written, 148);
    EXPECT_EQ(c.consumed, 100);
    // A null buffer of size 0 returns 70004 and still reports the full 148 needed.
    EXPECT_EQ(c.d2c(t.get(), value, WSQL_C_BINARY, nullptr, 0), 70004);
    EXPECT_EQ(c.full, 148);
}

TEST_F(ObjHandle, AdjustedObjectBlobHeader)
{
    // The column holds a VARCHAR(10) counted in bytes; the stored data was
    // written for the widest form of that text in UTF-8 (40 bytes): the same
    // description length, other bytes.
    Type col(cls("C", {VARCHAR(10)}));
    // A copy of the class column turned into an object BLOB that keeps the class tree.
    dtype_info blob = col.t;
    blob.type = 12;
    blob.scale = 5;
    const Bytes stored_desc = {119, 0, 0, 1, 0, 2, 0, 40, 0, 0, 0};
    const Bytes value = {0, 9, 0, 0, 0, 0, 1, 2, 0, 'h', 'i'};
    Bytes src;
    // Built the way tagged() lays it out: magic, the description's length, then description and
    // value.
    put32(src, WPI_OBJ_MAGIC);
    put32(src, static_cast<uint32_t>(stored_desc.size()));
    src = cat({src, stored_desc, value});
    Cells c;
    Bytes dst(64);
    // Without the adjustment, the description that differs from the column's is refused.
    c.ctx.zone.adjust_obj = 0;
    EXPECT_EQ(c.c2d(src.data(), static_cast<int64_t>(src.size()), WSQL_C_BINARY, dst, &blob),
              WPI_ERR_CONVERT);
    c.ctx.zone.adjust_obj = 1;
    ASSERT_EQ(c.c2d(src.data(), static_cast<int64_t>(src.size()), WSQL_C_BINARY, dst, &blob),
              70000);
    // The adjusted bytes have the same length as the source.
    ASSERT_EQ(c.written, static_cast<int64_t>(src.size()));
    // The column's own header, the value bytes unchanged: the form reads
    // back into a handle of the column's type.
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + c.written), tagged(col.get(), value));
    // A description that cannot be adjusted (a text length that is no form
    // of the column's) is refused either way.
    Bytes other = src;
    // Offset 8 passes the header words, and this byte of the stored description is the one holding
    // 40.
    other[8 + 7] = 41;
    EXPECT_EQ(c.c2d(other.data(), static_cast<int64_t>(other.size()), WSQL_C_BINARY, dst, &blob),
              WPI_ERR_CONVERT);
    // Into a CLASS column the value part goes alone.
    ASSERT_EQ(c.c2d(src.data(), static_cast<int64_t>(src.size()), WSQL_C_BINARY, dst, col.get()),
              70000);
    // Into CLASS only the value bytes are written, with the header and description dropped.
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + c.written), value);
}

} // namespace
} // namespace obj_hndl_test
