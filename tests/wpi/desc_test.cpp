// Descriptor records: the record store (growth, limits, records that never
// move), record states and resets, and the copies between descriptors of
// every pair of kinds, the source then released (the sanitizer tree proves
// that nothing of it is still used).
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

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

namespace desc_test
{
namespace
{

// A connection without a session and statements made directly on it: the
// descriptor code needs no server.
class WpiDesc : public ::testing::Test
{
  protected:
    // Each test gets its own environment and a connection that never logs in; the low-level
    // statements and descriptors below are made directly on that connection.
    void SetUp() override
    {
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        dhcon h = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h);
    }
    void TearDown() override
    {
        // Statements and descriptors made by the helpers are released here, before the connection
        // they were made on is freed.
        for (wpi_stmt *s : stmts_) {
            wpi_clear_stmt_rt_info(s);
            wpi_free_stmt_low(s);
        }
        for (wpi_desc *d : descs_) {
            wpi_deinit_desc_u(d);
            delete d;
        }
        EXPECT_EQ(wpi_free_con(con_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
    }
    // Records the statement so TearDown releases it; tests never free statements themselves.
    wpi_stmt *stmt()
    {
        wpi_stmt *s = wpi_alloc_stmt_low(con_);
        stmts_.push_back(s);
        return s;
    }
    // Heap descriptor initialised as an application-made one on the connection, recorded for
    // TearDown.
    wpi_desc *explicit_desc()
    {
        auto *d = new wpi_desc;
        wpi_init_desc_u(d, con_);
        descs_.push_back(d);
        return d;
    }
    // Drops the descriptor from the list before releasing it, so TearDown does not deinit and
    // delete it a second time.
    void release(wpi_desc *d)
    {
        for (auto it = descs_.begin(); it != descs_.end(); ++it) {
            if (*it == d) {
                descs_.erase(it);
                break;
            }
        }
        wpi_deinit_desc_u(d);
        delete d;
    }

    // The environment keeps the opaque handle type; the connection is held as its concrete struct
    // so tests can read and set its fields.
    dhenv env_ = nullptr;
    wpi_con *con_ = nullptr;
    std::vector<wpi_stmt *> stmts_;
    std::vector<wpi_desc *> descs_;
};

TEST_F(WpiDesc, StoreGrowsInBlocksAndRecordsNeverMove)
{
    // Holding five records yields a capacity of 8; holding nine then yields 12.
    wpi_desc *d = explicit_desc();
    ASSERT_EQ(wpi_set_desc_count(d, 5), 70000);
    EXPECT_EQ(d->capacity, 8);
    // Addresses of records 1..8, compared after growth to show the store adds room without moving
    // existing records.
    std::vector<void *> at;
    for (uint32_t n = 1; n <= 8; ++n)
        at.push_back(wpi_get_desc_rec(d, n));
    ASSERT_EQ(wpi_set_desc_count(d, 9), 70000);
    EXPECT_EQ(d->capacity, 12);
    for (uint32_t n = 1; n <= 8; ++n)
        EXPECT_EQ(wpi_get_desc_rec(d, n), at[n - 1]) << n;
    // Record numbers start at 1, so 0 is refused as well as 13, which lies past the capacity of
    // 12.
    EXPECT_EQ(wpi_get_desc_rec(d, 13), nullptr);
    EXPECT_EQ(wpi_get_desc_rec(d, 0), nullptr);

    // A smaller count keeps the records; an emptied descriptor grows back
    // without memory.
    ASSERT_EQ(wpi_set_desc_count(d, 2), 70000);
    // Shrinking the count releases nothing: the capacity of 12 stays.
    EXPECT_EQ(d->capacity, 12);
    wpi_reset_desc(d);
    EXPECT_EQ(d->count, 0);
    {
        // Under this allocation-fault scope, success shows that raising the count within the kept
        // capacity allocates nothing.
        allocfault::Scope none(0, true);
        EXPECT_EQ(wpi_set_desc_count(d, 3), 70000);
    }

    // Limits: 65,535 records, then WPI_ERR_PARAM_LIMIT with nothing changed.
    EXPECT_EQ(wpi_set_desc_count(d, 65536), WPI_ERR_PARAM_LIMIT);
    // The refused count leaves the previous count of 3 as it was.
    EXPECT_EQ(d->count, 3);
    ASSERT_EQ(wpi_set_desc_count(d, 65535), 70000);
    // At the limit the capacity is exactly 65535 rather than a further step of the 8, 12 pattern.
    EXPECT_EQ(d->capacity, 65535);
    EXPECT_EQ(wpi_get_desc_rec(d, 1), at[0]);
    EXPECT_NE(wpi_get_desc_rec(d, 65535), nullptr);
}

TEST_F(WpiDesc, GrowthFailureChangesNothing)
{
    // Fault index 0 hits the first allocation of the growth and 1 the second; both must leave
    // count 2, capacity 5 and record 1's address unchanged.
    for (int fail : {0, 1}) { // the index, then the block
        SCOPED_TRACE(fail);
        wpi_desc *d = explicit_desc();
        ASSERT_EQ(wpi_set_desc_count(d, 2), 70000);
        void *first = wpi_get_desc_rec(d, 1);
        allocfault::Scope once(fail);
        EXPECT_EQ(wpi_set_desc_count(d, 40), WPI_ERR_OUT_OF_MEMORY);
        EXPECT_EQ(d->count, 2);
        EXPECT_EQ(d->capacity, 5);
        EXPECT_EQ(wpi_get_desc_rec(d, 1), first);
    }
}

TEST_F(WpiDesc, RecordStatesAndResets)
{
    wpi_stmt *s = stmt();
    // A fresh application record: the default C type, length 1.
    ASSERT_EQ(wpi_set_desc_count(&s->ard, 1), 70000);
    const ad_rec *a = wpi_ad_rec(&s->ard, 1);
    EXPECT_EQ(a->dtype.concise_type, WSQL_C_DEFAULT);
    EXPECT_EQ(a->dtype.length, 1);
    EXPECT_EQ(a->bound, 0);

    // A parameter record whose type the application set keeps it; one that
    // followed the server goes back to the unknown type.
    ASSERT_EQ(wpi_set_desc_count(&s->ipd, 2), 70000);
    // Both records get the same contents, including an allocated LOB block and a name; only
    // type_follows differs, so the reset's treatment of each field can be compared.
    ipd_rec *set = wpi_ipd_rec(&s->ipd, 1);
    ipd_rec *follows = wpi_ipd_rec(&s->ipd, 2);
    for (ipd_rec *r : {set, follows}) {
        r->described = 1;
        r->dtype_fields.concise_type = 16;
        r->dtype_fields.type = 50;
        r->direction = 4;
        r->lob = static_cast<wpi_lob_info *>(
            di_malloc(&wpi_mem_mgmt, sizeof(wpi_lob_info), __FILE__, __LINE__));
        r->has_lob = 1;
        strcpy(r->col.name, "C1");
    }
    set->type_follows = 0;
    // The count is of described records; both are marked described here.
    EXPECT_EQ(wpi_get_param_count(&s->ipd), 2);
    wpi_reset_desc(&s->ipd);
    EXPECT_EQ(s->ipd.count, 0);
    // The record whose type the application set keeps concise type 16 and direction 4; the other
    // drops to the unknown type and direction 1.
    EXPECT_EQ(set->dtype_fields.concise_type, 16);
    EXPECT_EQ(set->direction, 4);
    EXPECT_EQ(follows->dtype_fields.concise_type, WPI_DTYPE_UNKNOWN);
    EXPECT_EQ(follows->direction, 1);
    // Whatever type_follows says, the reset clears the described mark, the LOB block pointer, the
    // name and the column type, whose length becomes 32767.
    for (ipd_rec *r : {set, follows}) {
        EXPECT_EQ(r->described, 0);
        EXPECT_EQ(r->lob, nullptr);
        EXPECT_EQ(r->col.name[0], '\0');
        EXPECT_EQ(r->col.dtype.type, WPI_DTYPE_UNKNOWN);
        EXPECT_EQ(r->col.dtype.length, 32767);
    }

    wpi_lob_info lob;
    wpi_init_lob_info(&lob);
    // Initialisation sets cur_no to all ones and rowid's first byte to 0xFF; the reset then sets
    // cur_no to 65535.
    EXPECT_EQ(lob.cur_no, 4294967295u);
    EXPECT_EQ(lob.null_flag, 1);
    EXPECT_EQ(lob.rowid[0], 0xFF);
    wpi_reset_lob_info(&lob);
    EXPECT_EQ(lob.cur_no, 65535u);
}

TEST_F(WpiDesc, ParameterCounts)
{
    wpi_stmt *s = stmt();
    ASSERT_EQ(wpi_set_desc_count(&s->ipd, 4), 70000);
    ASSERT_EQ(wpi_set_desc_count(&s->fe_ipd, 2), 70000);
    // Only records 1 and 3 of four are described, so the plain count is 2, not 4.
    wpi_ipd_rec(&s->ipd, 1)->described = 1;
    wpi_ipd_rec(&s->ipd, 3)->described = 1;
    wpi_ipd_rec(&s->fe_ipd, 2)->described = 1;
    EXPECT_EQ(wpi_get_param_count(&s->ipd), 2);
    EXPECT_EQ(wpi_get_all_param_count(s), 2) << "field encryption is off";
    con_->fe_mode = 1;
    // With field encryption on, the described record of fe_ipd is added: 2 + 1 = 3.
    EXPECT_EQ(wpi_get_all_param_count(s), 3);
    // Restored so the connection is as it was before the test.
    con_->fe_mode = 0;
}

TEST_F(WpiDesc, ApplicationTypeFieldsByCType)
{
    struct Case {
        int16_t c;
        int16_t verbose;
        int16_t precision;
        int16_t scale;
        int16_t code;
        int64_t length;
        int32_t iv_prec;
    };
    // Columns: C type, verbose type, precision, scale, interval code, length (-1 means the fixed
    // length from wpi_get_fix_ctype_len), interval precision. For C type 15 the record gets
    // verbose type 50, precision and scale 6, code 3 and length 16.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 1, 0},     {12, 12, 0, 0, 0, 1, 0},       {3, 3, 0, 0, 0, 4, 0},
        {6, 6, 0, 0, 0, 8, 0},     {13, 50, 0, 0, 1, 6, 0},       {15, 50, 6, 6, 3, 16, 0},
        {16, 16, 38, 0, 0, 38, 0}, {17, 51, 0, 0, 1, -1, 2},      {22, 51, 6, 6, 6, -1, 2},
        {29, 51, 6, 6, 13, -1, 2}, {-1000, -1000, 0, 0, 0, 0, 0}, {99, 99, 0, 0, 0, 8, 0},
    };
    // One record serves every case, so each call must set every checked field, whatever the
    // previous case left.
    ad_rec r{};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.c);
        wpi_set_ad_rec_type_info(&r, c.c);
        EXPECT_EQ(r.dtype.type, c.verbose);
        EXPECT_EQ(r.dtype.concise_type, c.c);
        EXPECT_EQ(r.dtype.precision, c.precision);
        EXPECT_EQ(r.dtype.scale, c.scale);
        EXPECT_EQ(r.dtype.datetime_interval_code, c.code);
        EXPECT_EQ(r.dtype.length, c.length == -1 ? wpi_get_fix_ctype_len(c.c) : c.length);
        EXPECT_EQ(r.dtype.datetime_interval_precision, c.iv_prec);
    }
}

// ---- Copies --------------------------------------------------------------------------

// Fills records 1..2 of a descriptor of any kind with values that show
// where they went, blocks of their own included.
void fill(wpi_desc *d)
{
    // array_size 7 and bind_type 24 are header values each copy must carry to the target.
    ASSERT_EQ(wpi_set_desc_count(d, 2), 70000);
    d->array_size = 7;
    d->bind_type = 24;
    for (uint32_t n = 1; n <= 2; ++n) {
        if (d->kind == WPI_DESC_IRD) {
            ird_rec *r = wpi_ird_rec(d, n);
            r->col.dtype = {16, 26, 6, nullptr, 0};
            snprintf(r->col.name, sizeof r->col.name, "COL%u", n);
            r->col.desc_state = 1;
            // Each LOB block gets lob_id 100 + n, so a target record shows which source block its
            // copy came from (record 2 holds 102).
            r->lob = static_cast<wpi_lob_info *>(
                di_malloc(&wpi_mem_mgmt, sizeof(wpi_lob_info), __FILE__, __LINE__));
            wpi_init_lob_info(r->lob);
            r->lob->lob_id = 100 + n;
            r->has_lob = 1;
        } else if (d->kind == WPI_DESC_IPD) {
            ipd_rec *r = wpi_ipd_rec(d, n);
            r->described = 1;
            r->col.dtype = {16, 26, 6, nullptr, 0};
            snprintf(r->col.name, sizeof r->col.name, "PAR%u", n);
            r->dtype_fields = {50, 16, 6, 6, 3, 26, 26, 0};
            // type_follows 0 marks the type as set by the application, which copies must keep.
            r->type_follows = 0;
        } else {
            ad_rec *r = wpi_ad_rec(d, n);
            wpi_set_ad_rec_type_info(r, 15);
            r->bound = 1;
            // Record n gets n times the base address, so the check on record 2 expects 0x2000.
            r->data_ptr = reinterpret_cast<void *>(0x1000 * n);
            strcpy(r->fmt, "YYYY-MM-DD HH24:MI:SS");
            // The format is also parsed into fmt_c, a block of the record's own that an
            // application-to-application copy must duplicate.
            ASSERT_EQ(wpi_parse_dtfmt(r->fmt, &r->fmt_c, '.'), 70000);
        }
    }
}

TEST_F(WpiDesc, CopiesByKindPair)
{
    // Which descriptor of the source statement is filled; EXPLICIT uses an application-made
    // descriptor.
    enum Src { IRD, IPD, ARD, EXPLICIT };
    struct Case {
        const char *name;
        Src src;
        int32_t target_kind;
        // Runs on the target after the source's records have been released.
        std::function<void(const wpi_desc *)> check;
    };
    const Case cases[] = {
        {"ird to ipd", IRD, WPI_DESC_IPD,
         [](const wpi_desc *t) {
             const ipd_rec *r = wpi_ipd_rec(t, 2);
             EXPECT_STREQ(r->col.name, "COL2");
             EXPECT_EQ(r->col.dtype.type, 16);
             EXPECT_EQ(r->lob, nullptr) << "LOB information is not copied";
             EXPECT_EQ(r->type_follows, 0);
             // The IRD source set no dtype_fields, so these values are derived from its column
             // type 16.
             EXPECT_EQ(r->dtype_fields.type, 50);
             EXPECT_EQ(r->dtype_fields.datetime_interval_code, 3);
         }},
        {"ird to application", IRD, WPI_DESC_EXPLICIT,
         [](const wpi_desc *t) {
             const ad_rec *r = wpi_ad_rec(t, 1);
             // Copied from an IRD, application records come out as fresh ones: default C type and
             // unbound.
             EXPECT_EQ(r->dtype.concise_type, WSQL_C_DEFAULT);
             EXPECT_EQ(r->bound, 0);
         }},
        {"ipd to ipd", IPD, WPI_DESC_IPD,
         [](const wpi_desc *t) {
             const ipd_rec *r = wpi_ipd_rec(t, 1);
             EXPECT_STREQ(r->col.name, "PAR1");
             EXPECT_EQ(r->described, 1);
             EXPECT_EQ(r->type_follows, 0);
             EXPECT_EQ(r->dtype_fields.concise_type, 16);
         }},
        {"ipd to application", IPD, WPI_DESC_ARD,
         [](const wpi_desc *t) {
             const ad_rec *r = wpi_ad_rec(t, 1);
             EXPECT_EQ(r->dtype.type, 50);
             // The concise type is mapped from the server type 16 with scale 6; verbose type,
             // interval code, precision and scale pass through.
             EXPECT_EQ(r->dtype.concise_type, wpi_dtype_ctype_mapping(16, 6));
             EXPECT_EQ(r->dtype.datetime_interval_code, 3);
             EXPECT_EQ(r->dtype.precision, 6);
             EXPECT_EQ(r->dtype.scale, 6);
         }},
        {"application to ipd", ARD, WPI_DESC_IPD,
         [](const wpi_desc *t) {
             const ipd_rec *r = wpi_ipd_rec(t, 1);
             EXPECT_EQ(r->dtype_fields.type, 50);
             // The application's C type 15 is mapped back to a server type; the record is not
             // described.
             EXPECT_EQ(r->dtype_fields.concise_type, wpi_ctype_dtype_mapping(15));
             EXPECT_EQ(r->described, 0);
         }},
        {"application to application", EXPLICIT, WPI_DESC_APD,
         [](const wpi_desc *t) {
             const ad_rec *r = wpi_ad_rec(t, 2);
             EXPECT_EQ(r->bound, 1);
             EXPECT_EQ(r->data_ptr, reinterpret_cast<void *>(0x2000));
             EXPECT_STREQ(r->fmt, "YYYY-MM-DD HH24:MI:SS");
             // A non-empty parsed format on the target survives the source's release, so the
             // target holds its own parsed copy.
             ASSERT_NE(r->fmt_c.format, nullptr);
             EXPECT_GT(r->fmt_c.format->node_count, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wpi_stmt *src_stmt = stmt();
        wpi_stmt *dst_stmt = stmt();
        wpi_desc *src = c.src == IRD   ? &src_stmt->ird
                        : c.src == IPD ? &src_stmt->ipd
                        : c.src == ARD ? &src_stmt->ard
                                       : explicit_desc();
        wpi_desc *dst = c.target_kind == WPI_DESC_IPD   ? &dst_stmt->ipd
                        : c.target_kind == WPI_DESC_ARD ? &dst_stmt->ard
                        : c.target_kind == WPI_DESC_APD ? &dst_stmt->apd
                                                        : explicit_desc();
        fill(src);
        // Marks the source statement as described; without it an IRD source is refused, as
        // CopyRefusals shows.
        src_stmt->prepared_primary = 1;
        ASSERT_EQ(wpi_copy_desc(src, dst), WSQL_SUCCESS);
        EXPECT_EQ(dst->count, 2);
        EXPECT_EQ(dst->array_size, 7);
        EXPECT_EQ(dst->bind_type, 24);
        // The source goes first; the target lives on with its own blocks.
        if (src->kind == WPI_DESC_EXPLICIT) {
            release(src);
        } else {
            wpi_free_desc_recs_ary(src);
        }
        c.check(dst);
        // Empties the target so the next case starts from a clean descriptor.
        wpi_reset_desc(dst);
    }
}

TEST_F(WpiDesc, WholeIrdCopyOwnsItsLobBlocks)
{
    wpi_stmt *a = stmt();
    wpi_stmt *b = stmt();
    fill(&a->ird);
    // Unlike wpi_copy_desc into an IPD, the whole-IRD copy duplicates the LOB blocks, so they
    // outlive the source's records.
    ASSERT_EQ(wpi_copy_ird(&a->ird, &b->ird), 70000);
    wpi_free_desc_recs_ary(&a->ird);
    const ird_rec *r = wpi_ird_rec(&b->ird, 2);
    ASSERT_NE(r->lob, nullptr);
    EXPECT_EQ(r->lob->lob_id, 102u);
    EXPECT_STREQ(r->col.name, "COL2");
}

TEST_F(WpiDesc, FailedCopiesLeaveTheTargetEmpty)
{
    wpi_stmt *a = stmt();
    wpi_stmt *b = stmt();
    fill(&a->ird);
    // The second record's LOB block cannot be had.
    {
        // Allocation 3 is the second record's LOB block; the copy then fails and must release what
        // it had made.
        allocfault::Scope at(3); // index, block, first LOB, second LOB
        EXPECT_EQ(wpi_copy_ird(&a->ird, &b->ird), WPI_ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(b->ird.count, 0);
    EXPECT_EQ(wpi_ird_rec(&b->ird, 1)->lob, nullptr);
    EXPECT_NE(wpi_ird_rec(&a->ird, 1)->lob, nullptr) << "the source keeps its blocks";

    // The target's store cannot grow: the exported call reports it.
    wpi_desc *x = explicit_desc();
    fill(x);
    wpi_desc *y = explicit_desc();
    {
        // Allocation 0 is the target's record index, so growth fails before any record is copied.
        allocfault::Scope at(0);
        EXPECT_EQ(wpi_copy_desc(x, y), WSQL_ERROR);
    }
    EXPECT_EQ(y->count, 0);
    // The exported call reports the failure as WSQL_ERROR and posts exactly one diagnostic on the
    // target.
    ASSERT_EQ(y->diag.rec_count, 1);
    EXPECT_EQ(y->diag.first_rec.code, WPI_ERR_OUT_OF_MEMORY);
}

TEST_F(WpiDesc, CopyRefusals)
{
    wpi_stmt *s = stmt();
    wpi_desc *e = explicit_desc();
    // A null source, or a statement handle passed as the target, is not a descriptor handle.
    EXPECT_EQ(wpi_copy_desc(nullptr, e), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_copy_desc(e, s), WSQL_INVALID_HANDLE);
    // An IRD cannot be a copy target; the refusal is posted on that IRD's diagnostics.
    EXPECT_EQ(wpi_copy_desc(e, &s->ird), WSQL_ERROR);
    EXPECT_EQ(s->ird.diag.first_rec.code, WPI_ERR_DESC_READONLY);
    // An implementation row descriptor of a statement with no description.
    EXPECT_EQ(wpi_copy_desc(&s->ird, e), WSQL_ERROR);
    EXPECT_EQ(e->diag.first_rec.code, WPI_ERR_ASSOC_NOT_PREPARED);
    // Setting prepared_client alone is enough for the IRD to count as described.
    s->prepared_client = 1;
    EXPECT_EQ(wpi_copy_desc(&s->ird, e), WSQL_SUCCESS);
    // Onto itself: nothing changes.
    fill(e);
    // Copying a descriptor onto itself succeeds and keeps its two records and their bindings.
    EXPECT_EQ(wpi_copy_desc(e, e), WSQL_SUCCESS);
    EXPECT_EQ(e->count, 2);
    EXPECT_EQ(wpi_ad_rec(e, 1)->bound, 1);
}

} // namespace
} // namespace desc_test
