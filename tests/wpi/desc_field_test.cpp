// Descriptor fields and records through the four exported calls: which
// kinds take which field, the type rules a set applies, the widths and texts
// a get writes, the bookmark record, and refusals that leave the record and
// the count as they were.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi.h"
#include "wv/wpi_desc.h"
#include "wv/wv_codepage.h"

namespace desc_field_test
{
namespace
{

// Turns an integer into the pointer-sized value argument that the set calls take for integer
// fields. For example, iv(105) passes the number 105 itself, not the address of a variable that
// holds 105.
void *iv(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// Collects the native code of each diagnostic record on the descriptor, in order from record 1.
// Each check compares the result with an empty list or a one-entry list. So the tests expect every
// call to leave only its own records: a success right after a refusal must leave none.
std::vector<int32_t> codes(wpi_desc *d)
{
    std::vector<int32_t> out;
    // The loop has no upper bound. It stops only when the record call returns something other than
    // success or success with info, which happens at the first missing record.
    for (int16_t i = 1;; ++i) {
        int32_t code = 0;
        // A message longer than 512 bytes is cut. The call then returns with info, which still
        // counts as a record here, so only the code matters.
        char text[512];
        int16_t len = 0;
        const int16_t r = wpi_get_diag_rec(WSQL_HANDLE_DESC, d, i, &code,
                                           reinterpret_cast<uint8_t *>(text), sizeof text, &len);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return out;
        out.push_back(code);
    }
}

// Picks which descriptor a table row acts on: one of the statement's four, or the explicit one.
// desc() maps Exp through its default branch.
enum K { Ird, Ipd, Ard, Apd, Exp };

// Statements and an explicit descriptor made directly on a connection
// without a session: these calls never reach a server.
class WpiDescField : public ::testing::Test
{
  protected:
    // Builds an environment, a connection, a low-level statement and an explicit descriptor.
    // SetFieldTable calls this again after TearDown for every case, so each step of this method
    // must work on members that already hold freed pointers.
    void SetUp() override
    {
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        dhcon h = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h);
        // The name tests count "\xc3\xa9" as one character and cut names at whole characters,
        // which relies on this setting of the connection's local code.
        con_->local_code = PG_UTF8;
        stmt_ = wpi_alloc_stmt_low(con_);
        ASSERT_NE(stmt_, nullptr);
        // GetFieldTable later clears this flag and expects WPI_ERR_ASSOC_NOT_PREPARED from the row
        // descriptor. Until then, the flag lets reads of the row descriptor through.
        stmt_->prepared_primary = 1;
        exp_ = new wpi_desc;
        // The explicit descriptor is made with new but tied to the connection. It must therefore
        // be deinitialised before the connection is freed, which is the order TearDown keeps.
        wpi_init_desc_u(exp_, con_);
    }
    // Frees the objects in reverse order of creation: the statement's run-time info before the
    // statement, and the explicit descriptor before the connection and the environment.
    void TearDown() override
    {
        wpi_clear_stmt_rt_info(stmt_);
        wpi_free_stmt_low(stmt_);
        wpi_deinit_desc_u(exp_);
        delete exp_;
        EXPECT_EQ(wpi_free_con(con_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
    }
    wpi_desc *desc(K k)
    {
        switch (k) {
        case Ird:
            return &stmt_->ird;
        case Ipd:
            return &stmt_->ipd;
        case Ard:
            return &stmt_->ard;
        case Apd:
            return &stmt_->apd;
        default:
            return exp_;
        }
    }
    // An integer field read back at whatever width it is written.
    int64_t get_int(wpi_desc *d, uint16_t rec, int16_t field, int32_t *width = nullptr)
    {
        // The buffer is zeroed so that a failed call, which leaves len at -1 and falls through to
        // the 8-byte branch, decodes to 0 rather than to stack bytes.
        uint8_t buf[8] = {};
        int32_t len = -1;
        // On failure the message names the field and the first diagnostic code, or 0 when there is
        // none.
        EXPECT_EQ(wpi_get_desc_field(d, rec, field, buf, sizeof buf, &len), WSQL_SUCCESS)
            << field << " " << (codes(d).empty() ? 0 : codes(d)[0]);
        if (width != nullptr)
            *width = len;
        if (len == 2) {
            int16_t v;
            memcpy(&v, buf, 2);
            return v;
        }
        if (len == 4) {
            int32_t v;
            memcpy(&v, buf, 4);
            return v;
        }
        int64_t v;
        memcpy(&v, buf, 8);
        return v;
    }

    dhenv env_ = nullptr;
    wpi_con *con_ = nullptr;
    wpi_stmt *stmt_ = nullptr;
    wpi_desc *exp_ = nullptr;
};

// One set call. rec and field are passed through, and value goes through iv with length 0. rc is
// the expected return, where the default 0 means success and -1 means a refusal.
struct Set {
    uint16_t rec;
    int16_t field;
    intptr_t value;
    int16_t rc = 0;
    int32_t code = 0; // the record a refusal or warning leaves
};

// An integer that get_int must return afterwards for this record and field.
struct Read {
    uint16_t rec;
    int16_t field;
    int64_t value;
};

// A named sequence of set calls on one descriptor kind, the reads that must follow, and the count
// that must remain.
struct SetCase {
    const char *what;
    K kind;
    std::vector<Set> steps;
    std::vector<Read> reads;
    int count; // the count afterwards
};

// One row per rule of the set table: the kinds that take a field, the
// type rules, and refusals that do not raise the count.
TEST_F(WpiDescField, SetFieldTable)
{
    // Worked rows: in "a record above the count", field 20 is set on record 2 and reads back as 5
    // through record 0. The value 0x10 set on record 7 reads back through record 3, and the count
    // reaches 7 from the record-7 set alone. In "refusals", the first step raises the count to 1,
    // and the eleven refusals on record 9 leave it at 1. "the count set directly" puts 5 through
    // record 2 and reads 5 through record 0.
    const std::vector<SetCase> cases = {
        {"concise INTERVAL SECOND on a parameter",
         Ipd,
         {{1, 2, 105}},
         {{1, 2, 105}, {1, 1002, 51}, {1, 1007, 6}, {1, 1005, 6}, {1, 26, 2}},
         1},
        {"concise CHAR on a parameter", Ipd, {{1, 2, 1}}, {{1, 1003, 1}, {1, 1005, 0}}, 1},
        {"concise FLOAT on a parameter",
         Ipd,
         {{1, 1006, 3}, {1, 2, 10}},
         {{1, 1005, 24}, {1, 1006, 0}, {1, 1002, 10}},
         1},
        {"concise DEC clears precision and scale",
         Ipd,
         {{1, 1005, 9}, {1, 1006, 3}, {1, 2, 9}},
         {{1, 1005, 0}, {1, 1006, 0}},
         1},
        {"concise TIMESTAMP and DATE on a parameter",
         Ipd,
         {{1, 2, 16}, {2, 2, 14}},
         {{1, 1002, 50}, {1, 1005, 6}, {1, 1007, 3}, {2, 1002, 50}, {2, 1005, 0}, {2, 1007, 1}},
         2},
        {"concise INTERVAL MONTH and DAY TO SECOND",
         Ipd,
         {{1, 2, 101}, {2, 2, 109}},
         {{1, 1002, 51}, {1, 1005, 0}, {1, 26, 2}, {1, 1007, 2}, {2, 1005, 6}, {2, 1007, 10}},
         2},
        {"concise C TIMESTAMP on an application record",
         Ard,
         {{1, 2, WSQL_C_TIMESTAMP}},
         {{1, 1002, 50}, {1, 1007, 3}, {1, 1005, 6}},
         1},
        {"sub-code 3 under verbose 50 on an application record",
         Apd,
         {{1, 1002, 50}, {1, 1007, 3}},
         {{1, 2, WSQL_C_TIMESTAMP}, {1, 1005, 6}},
         1},
        {"sub-code 10 under verbose 51 on a parameter",
         Ipd,
         {{1, 1002, 51}, {1, 1007, 10}},
         {{1, 2, 109}, {1, 1005, 6}, {1, 26, 2}},
         1},
        {"sub-code 14 under verbose 51 stores only the code",
         Exp,
         {{1, 2, WSQL_C_SLONG}, {1, 1002, 51}, {1, 1005, 4}, {1, 1007, 14}},
         {{1, 1007, 14}, {1, 2, WSQL_C_SLONG}, {1, 1005, 4}},
         1},
        {"verbose 51 leaves the concise type",
         Ard,
         {{1, 2, WSQL_C_DOUBLE}, {1, 1002, 51}},
         {{1, 2, WSQL_C_DOUBLE}, {1, 1002, 51}},
         1},
        {"verbose 7 sets the concise type too", Ipd, {{1, 1002, 7}}, {{1, 2, 7}}, 1},
        {"lengths, precision and scale",
         Ard,
         {{2, 1003, 40}, {2, 1013, 41}, {2, 1005, 9}, {2, 1006, 2}, {2, 26, 5}},
         {{2, 1003, 40}, {2, 1013, 41}, {2, 1005, 9}, {2, 1006, 2}, {2, 26, 5}},
         2},
        {"the row descriptor takes the status and processed pointers only",
         Ird,
         {{3, 21, 0x1000},
          {3, 34, 0x2000},
          {1, 1002, 4, -1, WPI_ERR_DESC_FIELD_ID},
          {5, 20, 4, -1, WPI_ERR_DESC_FIELD_ID}},
         {},
         3},
        {"a record above the count is raised by an accepted field",
         Ard,
         {{2, 20, 5}, {7, 21, 0x10}},
         {{0, 20, 5}, {3, 21, 0x10}},
         7},
        {"refusals do not raise the count",
         Ard,
         {{1, 20, 3},
          {9, 33, 1, -1, WPI_ERR_DESC_FIELD_ID},
          {9, 7, 1, -1, WPI_ERR_INVALID_ATTR},
          {9, 10005, 1, -1, WPI_ERR_INVALID_ATTR},
          {9, 20001, 1, -1, WPI_ERR_INVALID_ATTR},
          {9, 6, 1, -1, WPI_ERR_DESC_FIELD_ID},
          {9, 1099, 1, -1, WPI_ERR_DESC_FIELD_ID},
          {9, 1011, 1, -1, WPI_ERR_DESC_FIELD_ID},
          {9, 34, 1, -1, WPI_ERR_DESC_FIELD_ID},
          {9, 10003, 1, -1, WPI_ERR_DESC_FIELD_ID},
          {9, 10002, 999, -1, WPI_ERR_INVALID_PARAMETER},
          {9, 1001, 65536, -1, WPI_ERR_PARAM_LIMIT}},
         {},
         1},
        {"record 0 takes only the header",
         Ard,
         {{0, 1002, 4, -1, WPI_ERR_DESC_FIELD_ID},
          {0, 25, 16},
          {0, 10004, 8, -1, WPI_ERR_DESC_FIELD_ID}},
         {{0, 25, 16}},
         0},
        {"record 0 of a parameter descriptor",
         Ipd,
         {{0, 1002, 4, -1, WPI_ERR_DESC_INDEX}, {0, 34, 0x20}},
         {{0, 34, 0x20}},
         0},
        {"parameter-only fields",
         Ipd,
         {{1, 33, 1, -1, WPI_ERR_ATTR_READONLY},
          {1, 10003, 3, -1, WPI_ERR_PARAM_BIND_TYPE},
          {1, 10003, 4},
          {1, 1012, 0, -1, WPI_ERR_DESC_FIELD_ID},
          {1, 1012, 1},
          {1, 20, 2, -1, WPI_ERR_DESC_FIELD_ID},
          {1, 24, 2, -1, WPI_ERR_DESC_FIELD_ID},
          {1, 25, 2, -1, WPI_ERR_DESC_FIELD_ID},
          {1, 1004, 2, -1, WPI_ERR_DESC_FIELD_ID},
          {1, 1009, 2, -1, WPI_ERR_DESC_FIELD_ID},
          {1, 1000, 0, -1, WPI_ERR_DESC_FIELD_ID},
          {1, 10001, 0, -1, WPI_ERR_DESC_FIELD_ID},
          {1, 1010, 0x30}},
         {{1, 10003, 4}, {1, 1012, 1}},
         1},
        {"the affected-rows pointer only on a parameter buffer descriptor",
         Apd,
         {{1, 10007, 0x40}},
         {{0, 10007, 0x40}},
         1},
        {"the affected-rows pointer elsewhere",
         Ard,
         {{1, 10007, 0x40, -1, WPI_ERR_DESC_FIELD_ID}},
         {},
         0},
        {"the affected-rows pointer on an explicit one",
         Exp,
         {{1, 10007, 0x40, -1, WPI_ERR_DESC_FIELD_ID}},
         {},
         0},
        {"application pointers and the character set",
         Exp,
         {{1, 1004, 0x50},
          {1, 1009, 0x60},
          {1, 1010, 0x70},
          {1, 10002, PG_GBK},
          {1, 10004, 4},
          {1, 32, 7}},
         {{1, 1004, 0x50}, {1, 1009, 0x60}, {1, 1010, 0x70}, {1, 10004, 4}},
         1},
        {"the count set directly", Apd, {{2, 1001, 5}}, {{0, 1001, 5}}, 5},
    };
    // Each case rebuilds all objects, so counts, records and diagnostics from one case cannot
    // reach the next. The fixture's own SetUp and TearDown still bracket the whole test.
    for (const SetCase &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        wpi_desc *d = desc(c.kind);
        for (const Set &s : c.steps) {
            SCOPED_TRACE("field " + std::to_string(s.field));
            // The count before the call is kept so that a refused step can be shown to leave it
            // unchanged.
            const uint16_t before = d->count;
            EXPECT_EQ(wpi_set_desc_field(d, s.rec, s.field, iv(s.value), 0), s.rc);
            // After every step the descriptor must hold exactly the expected code, or no record
            // when code is 0.
            EXPECT_EQ(codes(d),
                      s.code == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{s.code});
            // Only refusals are held to the old count. Successes and warnings may raise it.
            if (s.rc < 0) {
                EXPECT_EQ(d->count, before);
            }
        }
        EXPECT_EQ(d->count, c.count);
        for (const Read &r : c.reads) {
            SCOPED_TRACE("read " + std::to_string(r.field));
            EXPECT_EQ(get_int(d, r.rec, r.field), r.value);
        }
    }
}

// Binding state: a field on an application record binds it; a null data
// pointer on a row buffer descriptor unbinds instead; a parameter record set
// by the application no longer follows the server.
TEST_F(WpiDescField, BindingStateOfRecords)
{
    // v exists only to give the data-pointer field a non-null address.
    int32_t v = 0;
    ASSERT_EQ(wpi_set_desc_field(&stmt_->ard, 1, 1010, &v, 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_desc_field(&stmt_->ard, 1, 2, iv(WSQL_C_SLONG), 0), WSQL_SUCCESS);
    // Once the record has a data pointer and a type, it counts as bound.
    EXPECT_EQ(wpi_ad_rec(&stmt_->ard, 1)->bound, 1);
    // On the row buffer descriptor, clearing the data pointer unbinds the record and resets its
    // concise type to WSQL_C_DEFAULT, even though WSQL_C_SLONG was set just before.
    ASSERT_EQ(wpi_set_desc_field(&stmt_->ard, 1, 1010, nullptr, 0), WSQL_SUCCESS);
    EXPECT_EQ(wpi_ad_rec(&stmt_->ard, 1)->bound, 0);
    EXPECT_EQ(wpi_ad_rec(&stmt_->ard, 1)->dtype.concise_type, WSQL_C_DEFAULT);
    // On a parameter buffer descriptor a null pointer is just stored.
    ASSERT_EQ(wpi_set_desc_field(&stmt_->apd, 1, 2, iv(WSQL_C_SLONG), 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_desc_field(&stmt_->apd, 1, 1010, nullptr, 0), WSQL_SUCCESS);
    EXPECT_EQ(wpi_ad_rec(&stmt_->apd, 1)->bound, 1);
    EXPECT_EQ(wpi_ad_rec(&stmt_->apd, 1)->dtype.concise_type, WSQL_C_SLONG);

    // A length set by the application on parameter record 1 clears type_follows.
    ASSERT_EQ(wpi_set_desc_field(&stmt_->ipd, 1, 1003, iv(20), 0), WSQL_SUCCESS);
    EXPECT_EQ(wpi_ipd_rec(&stmt_->ipd, 1)->type_follows, 0);
    // Not every field detaches a record. Record 2, created only through field 10003, still has
    // type_follows at 1.
    ASSERT_EQ(wpi_set_desc_field(&stmt_->ipd, 2, 10003, iv(2), 0), WSQL_SUCCESS);
    EXPECT_EQ(wpi_ipd_rec(&stmt_->ipd, 2)->type_follows, 1);
}

// The count is raised only when the store can grow: a failed growth is the
// call's error and leaves the count.
TEST_F(WpiDescField, GrowthFailureIsTheCallsError)
{
    // Inside this scope the growth needed for record 40 fails, as the out-of-memory record below
    // shows.
    allocfault::Scope fail(0, true);
    // Record 40 lies far above the count of 0, so the store must grow before the field can be
    // kept.
    EXPECT_EQ(wpi_set_desc_field(exp_, 40, 1003, iv(4), 0), WSQL_ERROR);
    EXPECT_EQ(codes(exp_), std::vector<int32_t>{WPI_ERR_OUT_OF_MEMORY});
    // The failed growth leaves the count at 0, so no record 40 exists afterwards.
    EXPECT_EQ(exp_->count, 0);
}

// Datetime formats: up to 75 characters, compiled at once; a text that does
// not compile leaves no format and no raised count.
TEST_F(WpiDescField, DatetimeFormats)
{
    // The string is 10 + 65 = 75 characters, exactly the limit. The trailing spaces count toward
    // the length and must still compile.
    const std::string f75 = "YYYY-MM-DD" + std::string(65, ' ');
    EXPECT_EQ(wpi_set_desc_field(exp_, 1, 1000, const_cast<char *>(f75.c_str()), WSQL_NTS),
              WSQL_SUCCESS);
    // The format is kept whole, trailing spaces included.
    EXPECT_EQ(std::string(wpi_ad_rec(exp_, 1)->fmt), f75);
    // At 76 characters the format is refused with an invalid-length code, and record 2 is not
    // created.
    const std::string f76 = f75 + " ";
    EXPECT_EQ(wpi_set_desc_field(exp_, 2, 1000, const_cast<char *>(f76.c_str()), WSQL_NTS),
              WSQL_ERROR);
    EXPECT_EQ(codes(exp_), std::vector<int32_t>{WPI_ERR_INVALID_DATA_LENGTH});
    // A negative length other than WSQL_NTS is refused with the same code as an overlong text,
    // here on the second format field.
    EXPECT_EQ(wpi_set_desc_field(exp_, 2, 10010, const_cast<char *>("HH24:MI"), -7), WSQL_ERROR);
    EXPECT_EQ(codes(exp_), std::vector<int32_t>{WPI_ERR_INVALID_DATA_LENGTH});
    // Both refusals on record 2 leave the count at the single record made by the first set.
    EXPECT_EQ(exp_->count, 1);

    // A given length takes only those bytes.
    EXPECT_EQ(wpi_set_desc_field(exp_, 1, 10010, const_cast<char *>("HH24:MI:SSxyz"), 10),
              WSQL_SUCCESS);
    // With length 10, "HH24:MI:SSxyz" is stored as its first ten bytes, and "xyz" is dropped.
    EXPECT_EQ(std::string(wpi_ad_rec(exp_, 1)->fmt2), "HH24:MI:SS");

    // A text that does not compile is refused with WPI_ERR_DATE_STRING. Record 3 is not created,
    // so the count stays 1.
    EXPECT_EQ(wpi_set_desc_field(exp_, 3, 1000, const_cast<char *>("YYYY-QQQQ-ZZ"), WSQL_NTS),
              WSQL_ERROR);
    EXPECT_EQ(codes(exp_), std::vector<int32_t>{WPI_ERR_DATE_STRING});
    EXPECT_EQ(exp_->count, 1);

    // Read back byte for byte; a short buffer cuts with the full length told.
    char buf[8];
    int32_t len = 0;
    // An 8-byte buffer holds 7 characters plus the terminator. The call still reports the full 10
    // bytes and leaves a 70004 record with the warning.
    EXPECT_EQ(wpi_get_desc_field(exp_, 1, 10010, buf, sizeof buf, &len), WSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "HH24:MI");
    EXPECT_EQ(len, 10);
    EXPECT_EQ(codes(exp_), std::vector<int32_t>{70004});
    // The format field is refused outright on a parameter descriptor, whatever the text.
    EXPECT_EQ(wpi_set_desc_field(&stmt_->ipd, 1, 1000, const_cast<char *>("YYYY"), WSQL_NTS),
              WSQL_ERROR);
    EXPECT_EQ(codes(&stmt_->ipd), std::vector<int32_t>{WPI_ERR_DESC_FIELD_ID});
}

// Parameter names: at most 128 characters, cut at a whole character.
TEST_F(WpiDescField, ParameterNames)
{
    // length is passed as given, rc is the expected return with 1 meaning cut with a warning, and
    // stored is what the record must then hold.
    struct Case {
        std::string name;
        int32_t length;
        int16_t rc;
        std::string stored;
    };
    // Exactly 128 one-byte characters fit. One more is cut back to 128 with a warning.
    const std::string a128(128, 'a');
    const std::string two = "\xc3\xa9"; // one character of two bytes
    const std::vector<Case> cases = {
        {"P1", WSQL_NTS, 0, "P1"},
        {"P1xyz", 2, 0, "P1"},
        {a128, WSQL_NTS, 0, a128},
        {a128 + "b", WSQL_NTS, 1, a128},
        // 127 bytes then a two-byte character: 128 characters that do not
        // fit the 128 bytes; the character is left out whole.
        {std::string(127, 'a') + two, WSQL_NTS, 1, std::string(127, 'a')},
        {"", WSQL_NTS, 0, ""},
    };
    // All cases write record 1 in turn, so each stored name replaces the last.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.size());
        EXPECT_EQ(
            wpi_set_desc_field(&stmt_->ipd, 1, 1011, const_cast<char *>(c.name.c_str()), c.length),
            c.rc);
        // A cut (rc 1) must leave exactly one 70004 record, and a clean store must leave none.
        EXPECT_EQ(codes(&stmt_->ipd),
                  c.rc == 1 ? std::vector<int32_t>{70004} : std::vector<int32_t>{});
        EXPECT_EQ(std::string(wpi_ipd_rec(&stmt_->ipd, 1)->col.name), c.stored);
    }
    // A negative length other than WSQL_NTS is refused.
    EXPECT_EQ(wpi_set_desc_field(&stmt_->ipd, 1, 1011, const_cast<char *>("x"), -5), WSQL_ERROR);
    EXPECT_EQ(codes(&stmt_->ipd), std::vector<int32_t>{WPI_ERR_INVALID_DATA_LENGTH});
    // A null text with a positive length is refused with the same invalid-length code.
    EXPECT_EQ(wpi_set_desc_field(&stmt_->ipd, 1, 1011, nullptr, 4), WSQL_ERROR);
    EXPECT_EQ(codes(&stmt_->ipd), std::vector<int32_t>{WPI_ERR_INVALID_DATA_LENGTH});

    // Read back into a buffer that ends inside the last character: the
    // character is left out and the full length told.
    const std::string name = "ab" + two;
    ASSERT_EQ(wpi_set_desc_field(&stmt_->ipd, 1, 1011, const_cast<char *>(name.c_str()), WSQL_NTS),
              WSQL_SUCCESS);
    char buf[4];
    int32_t len = 0;
    EXPECT_EQ(wpi_get_desc_field(&stmt_->ipd, 1, 1011, buf, sizeof buf, &len),
              WSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(len, 4);
    // The record call applies the same cut to its 3-byte buffer: "ab", with the full length of 4
    // reported in a 16-bit length.
    int16_t nlen = 0;
    uint8_t nbuf[3];
    EXPECT_EQ(wpi_get_desc_rec(&stmt_->ipd, 1, nbuf, sizeof nbuf, &nlen, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              WSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char *>(nbuf), "ab");
    EXPECT_EQ(nlen, 4);
}

// ---- Reading ------------------------------------------------------------------------------------

void describe(wpi_desc *ird, uint16_t n, int32_t type, int32_t len, int32_t scale, const char *name)
{
    // Fills a row-descriptor record as a server description would. Every column gets nullable 1,
    // table "Tab", schema "Sch", a base name equal to its name, and type name "VARCHAR", whatever
    // the type number given.
    ird_rec *r = wpi_ird_rec(ird, n);
    r->col.dtype.type = type;
    r->col.dtype.length = len;
    r->col.dtype.scale = scale;
    r->col.nullable = 1;
    strcpy(r->col.name, name);
    strcpy(r->col.table_name, "Tab");
    strcpy(r->col.schema_name, "Sch");
    strcpy(r->col.base_name, name);
    strcpy(r->col.type_name, "VARCHAR");
}

// value is checked only when rc is 0. width is both the length the call must report and the number
// of buffer bytes it may touch.
struct GetCase {
    K kind;
    uint16_t rec;
    int16_t field;
    int16_t rc;
    int32_t code;
    int64_t value; // integers
    int32_t width;
};

// Widths and values of integer fields per kind, and the refusals.
TEST_F(WpiDescField, GetFieldTable)
{
    // The count call answers 70000 here, as every test in this file expects. Records 1 and 2 now
    // exist, so record 3 reads as no data (100).
    ASSERT_EQ(wpi_set_desc_count(&stmt_->ird, 2), 70000);
    describe(&stmt_->ird, 1, 2, 10, 0, "Name");
    describe(&stmt_->ird, 2, 7, 4, 0, "Id");
    // Read through field 11 as 1, with a width of 4.
    wpi_ird_rec(&stmt_->ird, 2)->auto_incr = 1;
    ASSERT_EQ(wpi_set_desc_field(&stmt_->ipd, 1, 2, iv(7), 0), WSQL_SUCCESS);
    // Stored as mode 1 but read through field 33 as 4, so the get maps the stored mode rather than
    // copying it.
    wpi_ipd_rec(&stmt_->ipd, 1)->col.param_mode = 1;
    ASSERT_EQ(wpi_set_desc_field(&stmt_->ard, 1, 2, iv(WSQL_C_DOUBLE), 0), WSQL_SUCCESS);
    // A field set through record 0 of the application row descriptor, later read back as 6 with a
    // width of 8.
    ASSERT_EQ(wpi_set_desc_field(&stmt_->ard, 0, 20, iv(6), 0), WSQL_SUCCESS);

    // Rows with rc 0 and width 0 are successes that write nothing; the call must still set len to
    // 0. For example, Ird record 1 field 1013 gives 10 in 8 bytes, and Ird record 1 field 1001
    // gives the count 2 even though it is asked on a record. Exp record 1 field 1001 gives 100
    // because the explicit descriptor has no records, while record 0 answers 0.
    const std::vector<GetCase> cases = {
        {Ird, 1, 2, 0, 0, 2, 2},      // VARCHAR
        {Ird, 2, 2, 0, 0, 7, 2},      // INT
        {Ird, 2, 11, 0, 0, 1, 4},     // auto-increment
        {Ird, 2, 35, 0, 0, 1, 2},     // row version
        {Ird, 1, 12, 0, 0, 1, 4},     // case sensitive
        {Ird, 2, 32, 0, 0, 10, 4},    // radix
        {Ird, 1, 1008, 0, 0, 1, 2},   // nullable
        {Ird, 1, 20000, 0, 0, 2, 4},  // server type
        {Ird, 1, 20001, 0, 0, 10, 4}, // server length
        {Ird, 1, 1013, 0, 0, 10, 8},  // octet length
        {Ird, 1, 9, 0, 0, 0, 2},      //
        {Ird, 1, 1001, 0, 0, 2, 2},   // count on a record
        {Ird, 0, 1099, 0, 0, 1, 2},   // implicit
        {Ird, 1, 1004, -1, WPI_ERR_DESC_FIELD_ID, 0, 0},
        {Ird, 1, 33, -1, WPI_ERR_DESC_FIELD_ID, 0, 0},
        {Ird, 1, 20, -1, WPI_ERR_DESC_FIELD_ID, 0, 0},
        {Ird, 1, 10001, -1, WPI_ERR_DESC_FIELD_ID, 0, 0}, // no object type
        {Ird, 3, 2, 100, 0, 0, 0},
        {Ird, 3, 1001, 100, 0, 0, 0},
        {Ird, 0, 1002, -1, WPI_ERR_DESC_INDEX, 0, 0}, // no bookmarks
        {Ipd, 1, 33, 0, 0, 4, 2},                     // output
        {Ipd, 1, 10003, 0, 0, 1, 2},
        {Ipd, 1, 35, 0, 0, 0, 2},
        {Ipd, 1, 20001, 0, 0, 0, 0}, // nothing written
        {Ipd, 1, 6, -1, WPI_ERR_DESC_FIELD_ID, 0, 0},
        {Ipd, 0, 2, -1, WPI_ERR_DESC_INDEX, 0, 0},
        {Ipd, 0, 20, -1, WPI_ERR_DESC_FIELD_ID, 0, 0},
        {Ard, 1, 32, 0, 0, 2, 4}, // DOUBLE
        {Ard, 0, 20, 0, 0, 6, 8},
        {Ard, 0, 1099, 0, 0, 1, 2},
        {Ard, 1, 8, -1, WPI_ERR_DESC_FIELD_ID, 0, 0},
        {Ard, 1, 34, -1, WPI_ERR_DESC_FIELD_ID, 0, 0},
        {Ard, 1, 10007, -1, WPI_ERR_DESC_FIELD_ID, 0, 0},
        {Ard, 1, 20000, 0, 0, 0, 0},
        {Ard, 1, 4444, -1, WPI_ERR_DESC_FIELD_ID, 0, 0},
        {Exp, 0, 1099, 0, 0, 2, 2},
        {Exp, 0, 1001, 0, 0, 0, 2},
        {Exp, 1, 1001, 100, 0, 0, 0},
    };
    for (const GetCase &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " record " + std::to_string(c.rec) +
                     " field " + std::to_string(c.field));
        wpi_desc *d = desc(c.kind);
        uint8_t buf[8];
        // The 0xAB fill shows any byte written past the reported width.
        memset(buf, 0xAB, sizeof buf);
        // -9 is a sentinel. Every success must overwrite it, even when the width is 0.
        int32_t len = -9;
        EXPECT_EQ(wpi_get_desc_field(d, c.rec, c.field, buf, sizeof buf, &len), c.rc);
        EXPECT_EQ(codes(d), c.code == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.code});
        // Refusals and no-data rows are checked only for their return and diagnostic.
        if (c.rc != 0)
            continue;
        EXPECT_EQ(len, c.width);
        int64_t v = 0;
        // A width of 0 leaves v at 0, which matches the 0 value in those rows.
        if (c.width == 2) {
            int16_t x;
            memcpy(&x, buf, 2);
            v = x;
        } else if (c.width == 4) {
            int32_t x;
            memcpy(&x, buf, 4);
            v = x;
        } else if (c.width == 8) {
            memcpy(&v, buf, 8);
        }
        EXPECT_EQ(v, c.value);
        // Nothing past the width is written.
        for (int32_t i = c.width; i < 8; i++)
            EXPECT_EQ(buf[i], 0xAB) << i;
    }

    // A row descriptor of a statement without a description.
    stmt_->prepared_primary = 0;
    int32_t len = 0;
    int16_t v = 0;
    EXPECT_EQ(wpi_get_desc_field(&stmt_->ird, 1, 2, &v, 2, &len), WSQL_ERROR);
    EXPECT_EQ(codes(&stmt_->ird), std::vector<int32_t>{WPI_ERR_ASSOC_NOT_PREPARED});
    // A parameter descriptor of a statement prepared on the client only
    // answers no record past the bound parameters.
    stmt_->prepared_client = 1;
    EXPECT_EQ(wpi_get_desc_field(&stmt_->ipd, 1, 2, &v, 2, &len), WSQL_NO_DATA);
    ASSERT_EQ(wpi_set_desc_field(&stmt_->apd, 1, 2, iv(WSQL_C_SLONG), 0), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_desc_field(&stmt_->ipd, 1, 2, &v, 2, &len), WSQL_SUCCESS);
    EXPECT_EQ(v, 7);
}

struct TextCase {
    K kind;
    uint16_t rec;
    int16_t field;
    // Passed to the call as the buffer length. The real buffer is always 64 bytes.
    int32_t buf_len;
    int16_t rc;
    std::string text; // what the buffer holds
    int32_t len;      // the length reported
};

// Texts: names, literals and type names, cut and lower-cased.
TEST_F(WpiDescField, GetTextTable)
{
    // Four described columns. Record 4 carries a scale whose qualifier the literal lookup does not
    // know.
    ASSERT_EQ(wpi_set_desc_count(&stmt_->ird, 4), 70000);
    describe(&stmt_->ird, 1, 2, 10, 0, "Name");
    describe(&stmt_->ird, 2, 21, 0, 6 << 8, "Span"); // DAY TO SECOND
    describe(&stmt_->ird, 3, 17, 8, 0, "Raw");
    describe(&stmt_->ird, 4, 21, 0, 40 << 8, "Odd"); // no such qualifier
    // Parameter record 2 gets type 77, which has no type name. enable_auto_ipd lets field 29 be
    // read.
    ASSERT_EQ(wpi_set_desc_field(&stmt_->ipd, 1, 2, iv(109), 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_desc_field(&stmt_->ipd, 2, 2, iv(77), 0), WSQL_SUCCESS);
    stmt_->attrs.enable_auto_ipd = 1;

    // Cut examples: Ird record 1 field 1011 with a 3-byte buffer gives "Na" and reports 4. Ird
    // record 2 field 28 with a 10-byte buffer gives the 9 characters "' day to " and reports 15.
    // Record 4 field 28 writes nothing at all and reports 0.
    const std::vector<TextCase> cases = {
        {Ird, 1, 18, 32, 0, "Name", 4},
        {Ird, 1, 15, 32, 0, "Tab", 3},
        {Ird, 1, 16, 32, 0, "Sch", 3},
        {Ird, 1, 17, 32, 0, "", 0},
        {Ird, 1, 22, 32, 0, "Name", 4},
        {Ird, 1, 1011, 3, 1, "Na", 4},
        {Ird, 1, 27, 32, 0, "'", 1},
        {Ird, 1, 28, 32, 0, "'", 1},
        {Ird, 2, 27, 32, 0, "interval '", 10},
        {Ird, 2, 28, 32, 0, "' day to second", 15},
        {Ird, 2, 28, 10, 1, "' day to ", 15},
        {Ird, 3, 27, 32, 0, "0x", 2},
        {Ird, 3, 28, 32, 0, "", 0},
        {Ird, 4, 28, 32, 0, "\x01", 0}, // nothing written
        {Ipd, 1, 14, 64, 0, "INTERVAL DAY TO SECOND", 22},
        {Ipd, 1, 29, 64, 0, "INTERVAL DAY TO SECOND", 22},
        {Ipd, 2, 14, 64, 0, "", 0}, // no name for the type
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE("record " + std::to_string(c.rec) + " field " + std::to_string(c.field) +
                     " buffer " + std::to_string(c.buf_len));
        wpi_desc *d = desc(c.kind);
        char buf[64];
        // Filling with 1 and terminating the last byte keeps the string compare bounded when the
        // call writes nothing. The "\x01" marker rows check only that the first byte is unchanged.
        memset(buf, 1, sizeof buf);
        buf[sizeof buf - 1] = '\0';
        int32_t len = -9;
        EXPECT_EQ(wpi_get_desc_field(d, c.rec, c.field, buf, c.buf_len, &len), c.rc);
        // Only a cut (rc 1) may leave a record, and it must be 70004.
        EXPECT_EQ(codes(d), c.rc == 1 ? std::vector<int32_t>{70004} : std::vector<int32_t>{});
        EXPECT_EQ(len, c.len);
        if (c.text == "\x01") {
            EXPECT_EQ(buf[0], 1);
        } else {
            EXPECT_STREQ(buf, c.text.c_str());
        }
    }
    // The type-name lookup tells whether the type has a name.
    EXPECT_EQ(wpi_ipd_rec(&stmt_->ipd, 1)->col.unnamed, 0);
    // Type 77 has no name, so its record is marked unnamed after the field-14 read above.
    EXPECT_EQ(wpi_ipd_rec(&stmt_->ipd, 2)->col.unnamed, 1);
    // The local type name only while the automatic description is on.
    stmt_->attrs.enable_auto_ipd = 0;
    char buf[8];
    int32_t len = 0;
    // With the automatic description off, field 29 is refused rather than read.
    EXPECT_EQ(wpi_get_desc_field(&stmt_->ipd, 1, 29, buf, sizeof buf, &len), WSQL_ERROR);
    EXPECT_EQ(codes(&stmt_->ipd), std::vector<int32_t>{WPI_ERR_DESC_FIELD_ID});

    // Names are lower-cased when the connection asks, types names are not.
    con_->tcname_lower = 1;
    // With tcname_lower set, the table name "Tab" comes back as "tab".
    EXPECT_EQ(wpi_get_desc_field(&stmt_->ird, 1, 15, buf, sizeof buf, &len), WSQL_SUCCESS);
    EXPECT_STREQ(buf, "tab");
    // The type name stays "VARCHAR" under the same setting.
    EXPECT_EQ(wpi_get_desc_field(&stmt_->ird, 1, 14, buf, sizeof buf, &len), WSQL_SUCCESS);
    EXPECT_STREQ(buf, "VARCHAR");
    // A zero-length buffer takes nothing and tells the length.
    EXPECT_EQ(wpi_get_desc_field(&stmt_->ird, 1, 18, buf, 0, &len), WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 4);
}

// The bookmark reads as the 12 bytes the fill writes, through both calls.
TEST_F(WpiDescField, BookmarkRecordReadsAlikeThroughBothCalls)
{
    // With bookmarks on, record 0 reads on the row descriptor, the application row descriptor and
    // the explicit one.
    stmt_->attrs.use_bookmarks = 1;
    for (K k : {Ird, Ard, Exp}) {
        SCOPED_TRACE(k);
        wpi_desc *d = desc(k);
        // The row descriptor reports type 17 for the bookmark; the application-side descriptors
        // report 12.
        const int16_t type = k == Ird ? 17 : 12;
        int32_t w = 0;
        EXPECT_EQ(get_int(d, 0, 1002, &w), type);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(get_int(d, 0, 1005), 12);
        EXPECT_EQ(get_int(d, 0, 1003), 12);
        // The octet length is the only one of these fields read at a width of 8. The type field
        // reads at a width of 2.
        EXPECT_EQ(get_int(d, 0, 1013, &w), 12);
        EXPECT_EQ(w, 8);
        EXPECT_EQ(get_int(d, 0, 1006), 0);
        EXPECT_EQ(get_int(d, 0, 1008), 0);
        char name[8] = "x";
        int32_t len = -1;
        // The bookmark has an empty name: success, a length of 0, and the "x" overwritten by a
        // terminator.
        EXPECT_EQ(wpi_get_desc_field(d, 0, 1011, name, sizeof name, &len), WSQL_SUCCESS);
        EXPECT_EQ(len, 0);
        EXPECT_STREQ(name, "");
        // Field 14 is refused on record 0 of each of the three kinds.
        EXPECT_EQ(wpi_get_desc_field(d, 0, 14, name, sizeof name, &len), WSQL_ERROR);
        EXPECT_EQ(codes(d), std::vector<int32_t>{WPI_ERR_DESC_FIELD_ID});

        // Sentinels that differ from the expected values show that the record call wrote each
        // output.
        int16_t t = 0, sub = -1, prec = 0, scale = -1, nullable = -1, nlen = -1;
        int64_t length = 0;
        // nbuf starts with 'x' so that the empty name is seen to write its terminator.
        uint8_t nbuf[4] = {'x'};
        EXPECT_EQ(wpi_get_desc_rec(d, 0, nbuf, sizeof nbuf, &nlen, &t, &sub, &length, &prec, &scale,
                                   &nullable),
                  WSQL_SUCCESS);
        EXPECT_EQ(t, type);
        EXPECT_EQ(sub, 0);
        EXPECT_EQ(length, 12);
        EXPECT_EQ(prec, 12);
        EXPECT_EQ(scale, 0);
        EXPECT_EQ(nullable, 0);
        EXPECT_EQ(nlen, 0);
        EXPECT_EQ(nbuf[0], 0);
    }
    // With bookmarks off, record 0 of the row descriptor is refused with WPI_ERR_DESC_INDEX. The
    // parameter descriptor refuses record 0 with the same code.
    stmt_->attrs.use_bookmarks = 0;
    EXPECT_EQ(wpi_get_desc_rec(&stmt_->ird, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              WSQL_ERROR);
    EXPECT_EQ(codes(&stmt_->ird), std::vector<int32_t>{WPI_ERR_DESC_INDEX});
    EXPECT_EQ(wpi_get_desc_rec(&stmt_->ipd, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              WSQL_ERROR);
    EXPECT_EQ(codes(&stmt_->ipd), std::vector<int32_t>{WPI_ERR_DESC_INDEX});
}

// One set-record call: type, sub-code, precision and scale to try, with the expected return and
// sole diagnostic code.
struct RecCase {
    const char *what;
    K kind;
    uint16_t rec;
    int16_t type, sub;
    int16_t prec, scale;
    int16_t rc;
    int32_t code;
};

TEST_F(WpiDescField, SetRecTable)
{
    // Rows are not isolated: they share one fixture, and several write the same record. Precision
    // 38 is accepted and 39 refused. Scale 129 passes with precision 10 on a parameter and 126 on
    // an application record, but not with precision 127 or 0.
    const std::vector<RecCase> cases = {
        {"DEC 10,2", Ard, 1, 9, 0, 10, 2, 0, 0},
        {"scale above precision", Ard, 1, 9, 0, 10, 12, -1, WPI_ERR_DESC_INCONSISTENT},
        {"precision 39", Ipd, 1, 9, 0, 39, 2, -1, WPI_ERR_DESC_INCONSISTENT},
        {"precision 38", Ipd, 1, 16, 0, 38, 0, 0, 0},
        {"scale 129, precision 10", Ipd, 1, 9, 0, 10, 129, 0, 0},
        {"scale 129, precision 126", Ard, 1, 9, 0, 126, 129, 0, 0},
        {"scale 129, precision 127", Ard, 1, 9, 0, 127, 129, -1, WPI_ERR_DESC_INCONSISTENT},
        {"scale 129, precision 0", Ard, 1, 9, 0, 0, 129, -1, WPI_ERR_DESC_INCONSISTENT},
        {"datetime sub-code 4", Ipd, 1, 50, 4, 0, 0, -1, WPI_ERR_DESC_INCONSISTENT},
        {"datetime precision 7", Ipd, 1, 50, 3, 7, 0, -1, WPI_ERR_DESC_INCONSISTENT},
        {"interval sub-code 13", Ard, 2, 51, 13, 6, 0, 0, 0},
        {"interval sub-code 14", Ard, 2, 51, 14, 0, 0, -1, WPI_ERR_DESC_INCONSISTENT},
        {"a row descriptor", Ird, 1, 4, 0, 0, 0, -1, WPI_ERR_DESC_READONLY},
        {"a parameter's record 0", Ipd, 0, 12, 0, 0, 0, -1, WPI_ERR_DESC_INDEX},
        {"the bookmark takes only binary", Exp, 0, 4, 0, 0, 0, -1, WPI_ERR_DESC_INCONSISTENT},
    };
    for (const RecCase &c : cases) {
        SCOPED_TRACE(c.what);
        wpi_desc *d = desc(c.kind);
        const uint16_t before = d->count;
        int64_t ind = 0, oct = 0;
        // The length is always 40. The data pointer is &ind, which is non-null, so application row
        // records bind rather than take the null-pointer unbind path shown later.
        EXPECT_EQ(wpi_set_desc_rec(d, c.rec, c.type, c.sub, 40, c.prec, c.scale, &ind, &oct, &ind),
                  c.rc);
        EXPECT_EQ(codes(d), c.code == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.code});
        // A refused call leaves the count as it was, and there is nothing to read back.
        if (c.rc < 0) {
            EXPECT_EQ(d->count, before);
            continue;
        }
        int16_t type = 0, sub = 0, prec = 0, scale = 0;
        int64_t len = 0;
        EXPECT_EQ(wpi_get_desc_rec(d, c.rec, nullptr, 0, nullptr, &type, &sub, &len, &prec, &scale,
                                   nullptr),
                  WSQL_SUCCESS);
        EXPECT_EQ(type, c.type);
        // A sub-code comes back only for types 50 and 51. For every other type it reads 0.
        EXPECT_EQ(sub, c.type == 50 || c.type == 51 ? c.sub : 0);
        EXPECT_EQ(len, 40);
        EXPECT_EQ(prec, c.prec);
        EXPECT_EQ(scale, c.scale);
    }
    // The interval's concise type follows from the sub-code.
    EXPECT_EQ(wpi_ad_rec(&stmt_->ard, 2)->dtype.concise_type, WSQL_C_INTERVAL_MINUTE_TO_SECOND);
    // Parameter record 1, written by the set-record calls above, no longer follows the server
    // type.
    EXPECT_EQ(wpi_ipd_rec(&stmt_->ipd, 1)->type_follows, 0);

    // Record 0 binds and unbinds the bookmark.
    uint8_t bm[12];
    int64_t ind = 0;
    ASSERT_EQ(wpi_set_desc_rec(&stmt_->ard, 0, WSQL_C_BINARY, 0, 12, 0, 0, bm, nullptr, &ind),
              WSQL_SUCCESS);
    // The bookmark binding lives in the descriptor's bookmark member. The buffer is the caller's
    // own address, and its length is the 12 given.
    EXPECT_EQ(stmt_->ard.bookmark.bound, 1);
    EXPECT_EQ(stmt_->ard.bookmark.buffer, bm);
    EXPECT_EQ(stmt_->ard.bookmark.buffer_len, 12);
    // With every pointer null, record 0 unbinds the bookmark.
    ASSERT_EQ(
        wpi_set_desc_rec(&stmt_->ard, 0, WSQL_C_BINARY, 0, 12, 0, 0, nullptr, nullptr, nullptr),
        WSQL_SUCCESS);
    EXPECT_EQ(stmt_->ard.bookmark.bound, 0);
    // A null data pointer unbinds a row buffer record and stores nothing.
    ASSERT_EQ(wpi_set_desc_rec(&stmt_->ard, 1, 9, 0, 40, 10, 2, nullptr, nullptr, nullptr),
              WSQL_SUCCESS);
    // The record ends unbound with the default concise type, even though type 9 was given.
    EXPECT_EQ(wpi_ad_rec(&stmt_->ard, 1)->bound, 0);
    EXPECT_EQ(wpi_ad_rec(&stmt_->ard, 1)->dtype.concise_type, WSQL_C_DEFAULT);
}

TEST_F(WpiDescField, GetRecByKind)
{
    // One described column, so record 2 reads as no data.
    ASSERT_EQ(wpi_set_desc_count(&stmt_->ird, 1), 70000);
    describe(&stmt_->ird, 1, 2, 10, 0, "Name");
    char name[16];
    int16_t nlen = 0, type = 0, nullable = -1;
    int64_t len = 0;
    EXPECT_EQ(wpi_get_desc_rec(&stmt_->ird, 1, reinterpret_cast<uint8_t *>(name), sizeof name,
                               &nlen, &type, nullptr, &len, nullptr, nullptr, &nullable),
              WSQL_SUCCESS);
    EXPECT_STREQ(name, "Name");
    EXPECT_EQ(nlen, 4);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(nullable, 1);
    // Without a length pointer the name is still placed.
    memset(name, 'x', sizeof name);
    EXPECT_EQ(wpi_get_desc_rec(&stmt_->ird, 1, reinterpret_cast<uint8_t *>(name), sizeof name,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              WSQL_SUCCESS);
    EXPECT_STREQ(name, "Name");
    // Without a buffer the full length is told.
    EXPECT_EQ(wpi_get_desc_rec(&stmt_->ird, 1, nullptr, 0, &nlen, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              WSQL_SUCCESS);
    EXPECT_EQ(nlen, 4);
    // Record 2 lies above the count of 1.
    EXPECT_EQ(wpi_get_desc_rec(&stmt_->ird, 2, nullptr, 0, &nlen, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              WSQL_NO_DATA);

    ASSERT_EQ(wpi_set_desc_field(&stmt_->ipd, 1, 2, iv(7), 0), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_desc_rec(&stmt_->ipd, 1, nullptr, 0, nullptr, &type, nullptr, nullptr,
                               nullptr, nullptr, &nullable),
              WSQL_SUCCESS);
    EXPECT_EQ(type, 7);
    // Only the type was set on this parameter record, yet it reports nullable 1.
    EXPECT_EQ(nullable, 1);

    ASSERT_EQ(wpi_set_desc_field(exp_, 1, 2, iv(WSQL_C_SLONG), 0), WSQL_SUCCESS);
    nullable = -7;
    name[0] = 'x';
    // The explicit record was given only a type: its name comes back empty with length 0.
    EXPECT_EQ(wpi_get_desc_rec(exp_, 1, reinterpret_cast<uint8_t *>(name), sizeof name, &nlen,
                               &type, nullptr, nullptr, nullptr, nullptr, &nullable),
              WSQL_SUCCESS);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(nlen, 0);
    EXPECT_EQ(type, WSQL_C_SLONG);
    // -7 is a sentinel that must survive, since the nullable output is left untouched for
    // application records.
    EXPECT_EQ(nullable, -7) << "not written for an application record";
}

TEST_F(WpiDescField, HandleChecks)
{
    // A null handle, a statement, a connection and a null again: each set and get call is given
    // the wrong handle and answers WSQL_INVALID_HANDLE.
    EXPECT_EQ(wpi_set_desc_field(nullptr, 1, 2, nullptr, 0), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_get_desc_field(stmt_, 1, 2, nullptr, 0, nullptr), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_set_desc_rec(con_, 1, 2, 0, 0, 0, 0, nullptr, nullptr, nullptr),
              WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_get_desc_rec(nullptr, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              WSQL_INVALID_HANDLE);
}

// Any field, record, value and buffer length on every kind: each call ends
// in one of its results and writes nothing past the buffer it was given
// (the sanitizer tree proves the second).
TEST_F(WpiDescField, AnyArgumentsEndInAResult)
{
    // The fixed seed makes every run draw the same sequence of calls.
    std::mt19937 rng(5);
    // Ids that no call accepts, including 0 and -1, are mixed with every id used in the tests
    // above.
    std::vector<int16_t> fields = {0, 1, 7, 19, 36, 999, 1014, 1100, 10012, 20003, 30002, -1};
    for (int16_t f :
         {2,     6,     8,     9,     10,    11,    12,    13,    14,    15,    16,    17,
          18,    20,    21,    22,    23,    24,    25,    26,    27,    28,    29,    32,
          33,    34,    35,    1000,  1001,  1002,  1003,  1004,  1005,  1006,  1007,  1008,
          1009,  1010,  1011,  1012,  1013,  1099,  10001, 10002, 10003, 10004, 10005, 10006,
          10007, 10008, 10009, 10010, 10011, 20000, 20001, 20002, 30001})
        fields.push_back(f);
    // The last text is the first byte of the two-byte character used above, standing alone without
    // its second byte.
    const char *texts[] = {"", "YYYY-MM-DD", "name", "\xc3"};
    // Bookmarks are on so that record 0 of the row descriptors is also in play.
    stmt_->attrs.use_bookmarks = 1;
    ASSERT_EQ(wpi_set_desc_count(&stmt_->ird, 3), 70000);
    for (uint16_t n = 1; n <= 3; n++)
        describe(&stmt_->ird, n, static_cast<int32_t>(n * 7 % 22), 10, 0x0600, "C");
    for (K k : {Ird, Ipd, Ard, Apd, Exp}) {
        wpi_desc *d = desc(k);
        // Records 0 to 5 are drawn, so calls go past the three described columns and to record 0.
        for (int i = 0; i < 3000; i++) {
            const int16_t field = fields[rng() % fields.size()];
            const auto rec = static_cast<uint16_t>(rng() % 6);
            // Only these three fields take text. All others get an integer from -20 to 179.
            const bool text = field == 1000 || field == 1011 || field == 10010;
            void *value = text ? const_cast<char *>(texts[rng() % 4])
                               : iv(static_cast<intptr_t>(rng() % 200) - 20);
            // A given length never claims more bytes than the text has.
            const auto own = static_cast<int32_t>(text ? strlen(static_cast<char *>(value)) : 0);
            // The lengths are WSQL_NTS, 0, the full text, half the text, and -1, which is a
            // refused length.
            const int32_t lengths[] = {WSQL_NTS, 0, own, own / 2, -1};
            const int32_t length = text ? lengths[rng() % 5] : 0;
            const int16_t s = wpi_set_desc_field(d, rec, field, value, length);
            // A set may only succeed, warn or be refused.
            EXPECT_TRUE(s == 0 || s == 1 || s == -1) << s;
            uint8_t buf[24];
            memset(buf, 0xCD, sizeof buf);
            // The buffer length runs from -1 to 10, so negative and zero lengths are tried.
            const int32_t buf_len = static_cast<int32_t>(rng() % 12) - 1;
            int32_t len = 0;
            const int16_t g =
                wpi_get_desc_field(d, static_cast<uint16_t>(rng() % 6), field, buf, buf_len, &len);
            // A get may also return no data (100) for a record past the count.
            EXPECT_TRUE(g == 0 || g == 1 || g == -1 || g == 100) << g;
            // Texts stay inside the length given; integers are at most 8.
            const int32_t room = buf_len > 8 ? buf_len : 8;
            for (int32_t b = room; b < static_cast<int32_t>(sizeof buf); b++)
                ASSERT_EQ(buf[b], 0xCD) << "field " << field << " buffer " << buf_len;
        }
        // Leave the statement's descriptors usable for the next kind.
        stmt_->ird.count = 3;
    }
}

} // namespace
} // namespace desc_field_test
