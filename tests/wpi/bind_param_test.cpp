// Parameter binding: the accepted SQL types with their sizes and digits,
// the descriptor fields a binding writes, the server type of a bound
// parameter and the check of the bindings at execute.
#include <string.h>

#include "stmt_fixture.h"
#include "wpi/stmt/bind_param.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/wpi_stmt.h"
#include "wv_peer_stmt.h"

namespace bind_param_test
{
namespace
{

using wpistmt::codes;
using wvpeer::DescRec;
using wvpeer::SqlResult;

class WpiBindParam : public wpistmt::StmtTest
{
  protected:
    wpi_stmt *stmt()
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(h);
    }
};

TEST_F(WpiBindParam, SqlTypeSizesAndDigits)
{
    struct Case {
        uint16_t level;
        int32_t compat;
        int16_t type;
        uint64_t size;
        int16_t digits;
        int32_t rc;
        uint64_t size_out;
        int16_t digits_out;
    };
    const Case cases[] = {
        // Text and binary sizes: 0 becomes 1 (CHAR keeps 0 from level 20),
        // above 32767 is cut.
        {19, 0, 1, 0, 0, 70000, 1, 0},
        {20, 0, 1, 0, 0, 70000, 0, 0},
        {20, 0, 2, 0, 0, 70000, 1, 0},
        {20, 0, 2, 40000, 0, 70000, 32767, 0},
        {20, 0, 17, 0, 0, 70000, 1, 0},
        {20, 0, 18, 32768, 0, 70000, 32767, 0},
        // DEC: 38 digits at most, 0 <= scale <= precision; scale 129 allows
        // precision up to 126.
        {20, 0, 9, 38, 38, 70000, 38, 38},
        {20, 0, 9, 39, 0, WPI_ERR_PRECISION_SCALE, 39, 0},
        {20, 0, 9, 10, -1, WPI_ERR_PRECISION_SCALE, 10, -1},
        {20, 0, 9, 38, 39, WPI_ERR_PRECISION_SCALE, 38, 39},
        {20, 0, 9, 126, 129, 70000, 126, 129},
        {20, 0, 9, 127, 129, WPI_ERR_PRECISION_SCALE, 127, 129},
        // Fractional seconds: at most 6, negative read as unsigned.
        {20, 0, 15, 0, 6, 70000, 0, 6},
        {20, 0, 15, 0, 7, WPI_ERR_PRECISION_SCALE, 0, 7},
        {20, 0, 109, 0, -1, WPI_ERR_PRECISION_SCALE, 0, -1},
        // Timestamps: 9 digits from level 8, 6 below; compatibility codes 7
        // and 8 below level 8 force 6.
        {8, 0, 16, 0, 9, 70000, 0, 9},
        {7, 0, 16, 0, 9, WPI_ERR_PRECISION_SCALE, 0, 9},
        {7, 0, 23, 0, 6, 70000, 0, 6},
        {8, 0, 23, 0, 10, WPI_ERR_PRECISION_SCALE, 0, 10},
        {8, 0, 16, 0, -1, WPI_ERR_PRECISION_SCALE, 0, -1},
        {7, 7, 16, 0, 9, 70000, 0, 6},
        {7, 8, 23, 0, -3, 70000, 0, 6},
        {8, 7, 16, 0, 10, WPI_ERR_PRECISION_SCALE, 0, 10},
        // Taken as they are, and refused codes.
        {20, 0, 7, 99, 99, 70000, 99, 99},
        {20, 0, 19, 0, 0, 70000, 0, 0},
        {20, 0, 110, 0, 77, 70000, 0, 77},
        {20, 0, 112, 0, 77, WPI_ERR_PRECISION_SCALE, 0, 77},
        {20, 0, 1000, 0, 0, 70000, 0, 0},
        {20, 0, 119, 0, 0, 70000, 0, 0},
        {20, 0, 4, 0, 0, WPI_ERR_INVALID_DB_TYPE, 0, 0},
        {20, 0, 20, 0, 0, WPI_ERR_INVALID_DB_TYPE, 0, 0},
        {20, 0, 54, 0, 0, WPI_ERR_INVALID_DB_TYPE, 0, 0},
        {20, 0, 113, 0, 0, WPI_ERR_INVALID_DB_TYPE, 0, 0},
        {20, 0, -1, 0, 0, WPI_ERR_INVALID_DB_TYPE, 0, 0},
    };
    const uint16_t level0 = con_->msg_version;
    const int32_t compat0 = con_->env->env_flag;
    for (const Case &c : cases) {
        con_->msg_version = c.level;
        con_->env->env_flag = c.compat;
        uint64_t size = c.size;
        int16_t digits = c.digits;
        SCOPED_TRACE(testing::Message() << "type " << c.type << " level " << c.level);
        EXPECT_EQ(wpi_is_valid_d_type(con_, c.type, &size, &digits), c.rc);
        EXPECT_EQ(size, c.size_out);
        EXPECT_EQ(digits, c.digits_out);
    }
    con_->msg_version = level0;
    con_->env->env_flag = compat0;
}

TEST_F(WpiBindParam, FieldsOfABinding)
{
    wpi_stmt *st = stmt();
    char buf[16];
    int64_t ind = 0, ret = 0;
    const uint16_t level0 = con_->msg_version;

    struct Case {
        uint16_t level;
        uint8_t compat_mode;
        int16_t direction;
        int16_t ctype;
        int16_t sql_type;
        uint64_t size;
        int16_t digits;
        // What the records read back.
        int16_t apd_concise, apd_verbose, apd_sub;
        uint8_t nul_term;
        int32_t code;
        int16_t ipd_type;
        int64_t ipd_len;
        int16_t ipd_prec, ipd_scale;
        int16_t mode;
    };
    const int32_t local = con_->local_code;
    const Case cases[] = {
        {20, 0, 1, WSQL_C_CHAR, 2, 100, 0, 0, 0, 0, 0, local, 2, 8188, 8188, 0, 0},
        {20, 0, 1, WSQL_C_WCHAR, 2, 0, 0, 0, 0, 0, 1, 12, 2, 8188, 8188, 0, 0},
        {20, 0, 2, WSQL_C_SLONG, 7, 0, 0, 3, 3, 0, 1, local, 7, 0, 0, 0, 2},
        {20, 0, 4, WSQL_C_DOUBLE, 9, 20, 4, 6, 6, 0, 1, local, 9, -1, 20, 4, 1},
        {19, 0, 8, WSQL_C_CHAR, 1, 0, 0, 0, 0, 0, 0, local, 1, 1, 1, 0, 2},
        {20, 0, 16, WSQL_C_CHAR, 1, 0, 0, 0, 0, 0, 0, local, 1, 0, 0, 0, 1},
        // Compatible mode: CHAR is VARCHAR below level 20, a CHAR of length
        // 0 from there; BINARY is VARBINARY.
        {19, 1, 1, WSQL_C_CHAR, 1, 10, 0, 0, 0, 0, 0, local, 2, 8188, 8188, 0, 0},
        {20, 1, 1, WSQL_C_CHAR, 1, 10, 3, 0, 0, 0, 0, local, 1, 0, 0, 3, 0},
        {20, 1, 1, WSQL_C_BINARY, 17, 10, 0, 12, 12, 0, 1, local, 18, 8188, 8188, 0, 0},
        // Fractional seconds: precision and scale are the digits.
        {20, 0, 1, WSQL_C_TIMESTAMP, 16, 26, 6, 15, 50, 3, 1, local, 16, 26, 6, 6, 0},
        {20, 0, 1, 26, 109, 2, 6, 26, 51, 10, 1, local, 109, 2, 6, 6, 0},
        {20, 0, 1, WSQL_C_CHAR, 1000, 7, 0, 0, 0, 0, 0, local, 1000, 512, 512, 6, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "sql type " << c.sql_type << " c type " << c.ctype);
        con_->msg_version = c.level;
        ASSERT_EQ(wpi_unbind_params(st), WSQL_SUCCESS);
        // The compatible-mode copy is the record's, taken when its context
        // was made.
        ASSERT_EQ(wpi_set_desc_count(st->cur_apd, 1), 70000);
        wpi_ad_rec(st->cur_apd, 1)->zone.compatible_mode = c.compat_mode;
        ASSERT_EQ(wpi_set_desc_count(&st->ipd, 1), 70000);
        wpi_ipd_rec(&st->ipd, 1)->dtype_fields.length = -1;
        ASSERT_EQ(wpi_bind_param2(st, 1, c.direction, c.ctype, c.sql_type, c.size, c.digits, buf,
                                  sizeof buf, &ind, &ret),
                  WSQL_SUCCESS)
            << codes(WSQL_HANDLE_STMT, st)[0];
        const ad_rec *a = wpi_ad_rec(st->cur_apd, 1);
        const ipd_rec *i = wpi_ipd_rec(&st->ipd, 1);
        EXPECT_EQ(a->bound, 1);
        EXPECT_EQ(a->data_ptr, buf);
        EXPECT_EQ(a->ind_ptr, &ind);
        EXPECT_EQ(a->oct_len_ptr, &ind);
        EXPECT_EQ(a->ret_len_ptr, &ret);
        EXPECT_EQ(a->dtype.octet_length, 16);
        EXPECT_EQ(a->dtype.concise_type, c.apd_concise);
        EXPECT_EQ(a->dtype.type, c.apd_verbose);
        EXPECT_EQ(a->dtype.datetime_interval_code, c.apd_sub);
        EXPECT_EQ(a->zone.nul_term, c.nul_term);
        EXPECT_EQ(a->zone.local_code, c.code);
        EXPECT_EQ(i->direction, c.direction);
        EXPECT_EQ(i->col.param_mode, c.mode);
        EXPECT_EQ(i->type_follows, 0);
        EXPECT_EQ(i->dtype_fields.concise_type, c.ipd_type);
        EXPECT_EQ(i->dtype_fields.type, c.ipd_type);
        EXPECT_EQ(i->dtype_fields.length, c.ipd_len);
        EXPECT_EQ(i->dtype_fields.precision, c.ipd_prec);
        EXPECT_EQ(i->dtype_fields.scale, c.ipd_scale);
        EXPECT_EQ(i->dtype_fields.octet_length, 16);
    }
    con_->msg_version = level0;

    // wpi_bind_param leaves no returned-length pointer; binding a higher
    // number raises both counts and leaves the others unbound.
    ASSERT_EQ(wpi_unbind_params(st), WSQL_SUCCESS);
    EXPECT_EQ(wpi_ad_rec(st->cur_apd, 1)->bound, 0);
    EXPECT_EQ(wpi_ipd_rec(&st->ipd, 1)->direction, 1);
    EXPECT_EQ(wpi_ipd_rec(&st->ipd, 1)->type_follows, 1);
    ASSERT_EQ(wpi_bind_param(st, 5, 1, WSQL_C_SLONG, 7, 0, 0, buf, 4, &ind), WSQL_SUCCESS);
    EXPECT_EQ(st->cur_apd->count, 5);
    EXPECT_EQ(st->ipd.count, 5);
    EXPECT_EQ(wpi_ad_rec(st->cur_apd, 5)->ret_len_ptr, nullptr);
    for (uint32_t n = 1; n < 5; n++)
        EXPECT_EQ(wpi_ad_rec(st->cur_apd, n)->bound, 0);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

TEST_F(WpiBindParam, RefusedBindings)
{
    wpi_stmt *st = stmt();
    char buf[8];
    int64_t ind = 0;
    struct Case {
        uint16_t number;
        int16_t direction;
        int16_t ctype;
        int16_t sql_type;
        uint64_t size;
        int16_t digits;
        bool data, ind;
        int64_t len;
        int32_t code;
    };
    const Case cases[] = {
        {0, 1, WSQL_C_SLONG, 7, 0, 0, true, true, 4, WPI_ERR_DESC_INDEX},
        {1, 3, WSQL_C_SLONG, 7, 0, 0, true, true, 4, WPI_ERR_PARAM_BIND_TYPE},
        {1, 0, WSQL_C_SLONG, 7, 0, 0, true, true, 4, WPI_ERR_PARAM_BIND_TYPE},
        {1, 1, WSQL_C_SLONG, 7, 0, 0, false, false, 4, WPI_ERR_INVALID_ARG},
        {1, 2, WSQL_C_SLONG, 7, 0, 0, false, false, 0, WPI_ERR_INVALID_ARG},
        {1, 4, WSQL_C_CHAR, 2, 0, 0, false, false, 8, WPI_ERR_INVALID_ARG},
        {1, 1, WSQL_C_SLONG, 4, 0, 0, true, true, 4, WPI_ERR_INVALID_DB_TYPE},
        {1, 1, WSQL_C_SLONG, 9, 39, 0, true, true, 4, WPI_ERR_PRECISION_SCALE},
        {1, 1, WSQL_C_SLONG, 7, 0, 0, true, true, -1, WPI_ERR_BUFFER_LEN},
        {1, 1, WSQL_C_LOB_HANDLE, 2, 0, 0, true, true, 8, WPI_ERR_INVALID_DB_TYPE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        EXPECT_EQ(wpi_bind_param(st, c.number, c.direction, c.ctype, c.sql_type, c.size, c.digits,
                                 c.data ? buf : nullptr, c.len, c.ind ? &ind : nullptr),
                  WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{c.code});
        if (st->cur_apd->count >= 1) {
            EXPECT_EQ(wpi_ad_rec(st->cur_apd, 1)->bound, 0);
        }
    }
    // Accepted edges: an output without buffer and length 0, a fixed-size
    // output without buffer, a locator for a CLOB or BLOB.
    EXPECT_EQ(wpi_bind_param(st, 1, 4, WSQL_C_CHAR, 2, 0, 0, nullptr, 0, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(wpi_bind_param(st, 1, 4, WSQL_C_SLONG, 7, 0, 0, nullptr, 8, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(wpi_bind_param(st, 1, 1, WSQL_C_LOB_HANDLE, 19, 0, 0, buf, 8, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(wpi_bind_param(st, 1, 1, WSQL_C_LOB_HANDLE, 12, 0, 0, buf, 8, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(wpi_bind_param(nullptr, 1, 1, WSQL_C_SLONG, 7, 0, 0, buf, 4, &ind),
              WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_bind_param(con_, 1, 1, WSQL_C_SLONG, 7, 0, 0, buf, 4, &ind), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_unbind_params(nullptr), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

TEST(WpiSetDtypeInfo, EverySqlType)
{
    struct Case {
        int16_t sql_type;
        int32_t type, length, scale;
    };
    // s = 40, p = 7, c = 3, interval precision 2; the scale word of an
    // unchanged row starts at 99.
    const Case cases[] = {
        {1, 0, 40, 0},
        {2, 2, 40, 0},
        {3, 3, 1, 0},
        {5, 5, 0, 99},
        {6, 6, 2, 0},
        {7, 7, 4, 0},
        {8, 8, 0, 99},
        {9, 9, 7, 3},
        {10, 10, 4, 0},
        {11, 11, 8, 0},
        {12, 12, 2147483647, 0},
        {13, 13, 1, 0},
        {14, 14, 3, 0},
        {15, 15, 5, 7},
        {16, 26, 9, 7},
        {17, 17, 40, 0},
        {18, 18, 40, 0},
        {19, 19, 2147483647, 0},
        {22, 22, 7, 7},
        {23, 27, 11, 7},
        {28, 28, 12, 0},
        {54, 54, 32767, 0},
        {100, 20, 12, (0 << 8) | (2 << 4)},
        {101, 20, 12, (2 << 8) | (2 << 4)},
        {106, 20, 12, (1 << 8) | (2 << 4)},
        {102, 21, 24, (3 << 8) | (2 << 4)},
        {103, 21, 24, (7 << 8) | (2 << 4)},
        {104, 21, 24, (10 << 8) | (2 << 4)},
        {105, 21, 24, (12 << 8) | (2 << 4) | 7},
        {107, 21, 24, (4 << 8) | (2 << 4)},
        {108, 21, 24, (5 << 8) | (2 << 4)},
        {109, 21, 24, (6 << 8) | (2 << 4) | 7},
        {110, 21, 24, (8 << 8) | (2 << 4)},
        {111, 21, 24, (9 << 8) | (2 << 4) | 7},
        {112, 21, 24, (11 << 8) | (2 << 4) | 7},
        {119, 120, 40, 0},
        {1000, 2, 512, 6},
        // Not in the table: left as it was.
        {4, 77, 66, 99},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql_type);
        ipd_rec ipd{};
        ipd.dtype_fields.concise_type = c.sql_type;
        ipd.dtype_fields.length = 40;
        ipd.dtype_fields.precision = 7;
        ipd.dtype_fields.scale = 3;
        ipd.dtype_fields.datetime_interval_precision = 2;
        int marker = 0;
        dtype_info t{77, 66, 99, &marker, 5};
        EXPECT_EQ(wpi_set_dtype_info(&t, nullptr, &ipd), 70000);
        EXPECT_EQ(t.type, c.type);
        EXPECT_EQ(t.length, c.length);
        EXPECT_EQ(t.scale, c.scale);
        EXPECT_EQ(t.type_desc, nullptr);
        EXPECT_EQ(t.char_length, 0);
    }
    // Timestamps up to 6 digits keep their short forms.
    ipd_rec ipd{};
    ipd.dtype_fields.precision = 6;
    dtype_info t{};
    for (auto [sql, type, len] : {std::tuple{16, 16, 8}, std::tuple{23, 23, 10}}) {
        ipd.dtype_fields.concise_type = static_cast<int16_t>(sql);
        EXPECT_EQ(wpi_set_dtype_info(&t, nullptr, &ipd), 70000);
        EXPECT_EQ(t.type, type);
        EXPECT_EQ(t.length, len);
        EXPECT_EQ(t.scale, 6);
    }
    // Object types without an object descriptor in the APD record.
    ad_rec apd{};
    for (int16_t sql : {24, 25, 26, 27}) {
        ipd.dtype_fields.concise_type = sql;
        EXPECT_EQ(wpi_set_dtype_info(&t, nullptr, &ipd), WPI_ERR_OBJ_DESC_UNASSIGNED);
        EXPECT_EQ(wpi_set_dtype_info(&t, &apd, &ipd), WPI_ERR_OBJ_DESC_UNASSIGNED);
    }
}

// The check at execute: on a statement the server described, every input
// parameter must be bound and not as an output; an unprepared statement has
// no described record to check.
TEST_F(WpiBindParam, CheckAtExecute)
{
    SqlResult ins;
    ins.kind = 158;
    DescRec p;
    p.type = 7;
    p.prec = 4;
    ins.params = {p, p};
    ins.exec.fields = {{24, 8, 1}};
    wvpeer::serve_sql(*peer_, {{"insert into t values(?, ?)", ins}});

    wpi_stmt *st = stmt();
    ASSERT_EQ(wpi_prepare2(st, "insert into t values(?, ?)"), WSQL_SUCCESS);
    ASSERT_EQ(stmt_is_prepared(st), 2);
    ASSERT_EQ(wpi_get_param_count(&st->ipd), 2);
    int32_t a = 5, b = 6;
    int64_t ind = 0;
    ASSERT_EQ(wpi_bind_param(st, 2, 1, WSQL_C_SLONG, 7, 0, 0, &b, 0, &ind), WSQL_SUCCESS);
    peer_->clear_log();
    EXPECT_EQ(wpi_exec(st), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_PARAM_COUNT});
    EXPECT_TRUE(peer_->requests().empty());

    // An output binding of a parameter whose mode says input-output (as
    // the descriptor calls may set it) is refused; the binding itself
    // derives the mode from the direction.
    for (int16_t dir : {4, 16}) {
        ASSERT_EQ(wpi_bind_param(st, 1, dir, WSQL_C_SLONG, 7, 0, 0, &a, 0, &ind), WSQL_SUCCESS);
        EXPECT_EQ(wpi_ipd_rec(&st->ipd, 1)->col.param_mode, 1);
        wpi_ipd_rec(&st->ipd, 1)->col.param_mode = 2;
        EXPECT_EQ(wpi_exec(st), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_PARAM_BIND_TYPE});
    }
    EXPECT_TRUE(peer_->requests().empty());

    ASSERT_EQ(wpi_bind_param(st, 1, 1, WSQL_C_SLONG, 7, 0, 0, &a, 0, &ind), WSQL_SUCCESS);
    EXPECT_EQ(wpi_exec(st), WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, st).size();
    EXPECT_FALSE(peer_->requests().empty());

    // Unbinding drops them all: the next execute is refused again.
    ASSERT_EQ(wpi_unbind_params(st), WSQL_SUCCESS);
    EXPECT_EQ(wpi_exec(st), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, st), std::vector<int32_t>{WPI_ERR_PARAM_COUNT});
    // The described type came back from the server's description.
    EXPECT_EQ(wpi_ipd_rec(&st->ipd, 1)->dtype_fields.concise_type, 7);

    // Unprepared: nothing described, nothing to check.
    wpi_stmt *fresh = stmt();
    ASSERT_EQ(wpi_bind_param(fresh, 3, 4, WSQL_C_SLONG, 7, 0, 0, &a, 0, &ind), WSQL_SUCCESS);
    EXPECT_EQ(wpi_ipd_rec(&fresh->ipd, 3)->col.param_mode, 1);
    EXPECT_EQ(wpi_check_bind_params(fresh), 0);
    // A record whose mode is still unknown gets it from the direction.
    ipd_rec *r = wpi_ipd_rec(&fresh->ipd, 3);
    r->col.param_mode = -1;
    EXPECT_EQ(wpi_bind_params_fix(r), 0);
    EXPECT_EQ(r->col.param_mode, 1);
    EXPECT_EQ(wpi_free_stmt(fresh), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);
}

} // namespace
} // namespace bind_param_test
