// The statement record without a server: prepared flags, the conversion row
// buffer's growth steps, fullness and whole-row flushes, the data-at-
// execution block and its LOB head, and the release of run-time state.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "alloc_fault.h"
#include "start_util.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi.h"
#include "wv_peer_fixture.h"

namespace stmt_rec_test
{
namespace
{

class WpiStmtRec : public ::testing::Test
{
  protected:
    // Each test gets an environment, a connection made on it and a low-level statement on that
    // connection; TearDown frees them in the reverse order.
    void SetUp() override
    {
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        dhcon h = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h);
        stmt_ = wpi_alloc_stmt_low(con_);
        ASSERT_NE(stmt_, nullptr);
    }
    void TearDown() override
    {
        // Run-time state is released before the statement is freed, so a test may leave a row
        // buffer, a data-at-execution block or descriptor records behind.
        wpi_clear_stmt_rt_info(stmt_);
        wpi_free_stmt_low(stmt_);
        EXPECT_EQ(wpi_free_con(con_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
    }
    dhenv env_ = nullptr;
    wpi_con *con_ = nullptr;
    wpi_stmt *stmt_ = nullptr;
};

TEST_F(WpiStmtRec, PreparedFlags)
{
    struct Case {
        uint8_t primary, other, client;
        int32_t prepared;
    };
    // A server-prepared mark on either index 0 or index 1 gives 2, even when the client flag is
    // also set; the client flag alone gives 1; nothing set gives 0.
    for (const Case &c : {Case{0, 0, 0, 0}, Case{0, 1, 0, 2}, Case{1, 0, 1, 2}, Case{0, 0, 1, 1}}) {
        stmt_init_prepared_flag(stmt_);
        if (c.primary)
            stmt_set_cur_svr_prepared(stmt_, 0);
        if (c.other)
            stmt_set_cur_svr_prepared(stmt_, 1);
        stmt_->prepared_client = c.client;
        EXPECT_EQ(stmt_is_prepared(stmt_), c.prepared);
    }
    // Clearing for a new prepare removes both the server marks and the client flag.
    stmt_reset_for_prepare(stmt_);
    EXPECT_EQ(stmt_is_prepared(stmt_), 0);
}

TEST_F(WpiStmtRec, ConversionRowBufferSteps)
{
    ASSERT_EQ(wpi_alloc_cnvt_rowbuf(stmt_), 70000);
    cnvt_rowbuf *b = stmt_->rowbuf;
    ASSERT_EQ(b->capacity, 49152u);
    // The first 100 bytes get a fixed pattern, so each growth can check that the used bytes are
    // carried into the new area.
    memset(b->data, 0x5A, 100);
    b->used = 100;
    for (uint32_t next : {98304u, 4227072u, 67141632u}) {
        ASSERT_EQ(wpi_inc_cnvt_rowbuf(b), 70000);
        EXPECT_EQ(b->capacity, next);
        EXPECT_EQ(b->data[99], 0x5A) << "the used bytes move along";
    }
    uint8_t *data = b->data;
    // After the three growths, a fourth is refused with row-too-long; the capacity stays 67141632
    // and the data pointer does not move.
    EXPECT_EQ(wpi_inc_cnvt_rowbuf(b), WPI_ERR_ROW_TOO_LONG);
    EXPECT_EQ(b->capacity, 67141632u);
    EXPECT_EQ(b->data, data);
    wpi_destroy_cnvt_rowbuf(stmt_);

    // A failed growth keeps pointer and capacity.
    ASSERT_EQ(wpi_alloc_cnvt_rowbuf(stmt_), 70000);
    b = stmt_->rowbuf;
    data = b->data;
    {
        // Scope(0) fails the first allocation made inside it, so the growth reports out-of-memory
        // and leaves the old area in place.
        allocfault::Scope once(0);
        EXPECT_EQ(wpi_inc_cnvt_rowbuf(b), WPI_ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(b->data, data);
    EXPECT_EQ(b->capacity, 49152u);
    wpi_destroy_cnvt_rowbuf(stmt_);
    {
        // Scope(1) lets the record's allocation succeed and fails the second one, and the record
        // is not kept: rowbuf stays null.
        allocfault::Scope second(1); // the data area after the record
        EXPECT_EQ(wpi_alloc_cnvt_rowbuf(stmt_), WPI_ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(stmt_->rowbuf, nullptr);
}

TEST_F(WpiStmtRec, NearlyFullAndWholeRowFlushes)
{
    ASSERT_EQ(wpi_alloc_cnvt_rowbuf(stmt_), 70000);
    cnvt_rowbuf *b = stmt_->rowbuf;
    // One growth takes the capacity to 98304, so the threshold is checked at that size: 65534 used
    // bytes is not nearly full, 65535 is.
    ASSERT_EQ(wpi_inc_cnvt_rowbuf(b), 70000);
    b->used = 65534;
    EXPECT_FALSE(wpi_cnvt_rowbuf_nearly_full(b));
    b->used = 65535;
    EXPECT_TRUE(wpi_cnvt_rowbuf_nearly_full(b));

    b->used = 0;
    b->row_off = 0;
    uint32_t free_bytes = 0;
    // With used at 0, the free space reported is the whole capacity of 98304.
    uint8_t *at = wpi_get_cnvt_rowbuf(b, &free_bytes);
    EXPECT_EQ(free_bytes, 98304u);
    memcpy(at, "ROW1..PART", 10);
    // Six bytes make one complete row, row_off marks where that row ends, and the four bytes after
    // it are an unfinished row.
    wpi_add_cnvt_rowbuf(b, 6);
    wpi_set_cnvt_rowbuf_row_off(b);
    wpi_add_cnvt_rowbuf(b, 4);

    wvpeer::Msg m;
    msgbuf_reset(m.get());
    uint32_t before = m->written;
    // With row_off at 0 there is no complete row, so the flush writes nothing.
    stmt_->rowbuf->row_off = 0;
    wpi_flush_rowbuf(stmt_, m.get());
    EXPECT_EQ(m->written, before) << "no complete row, nothing written";
    // With row_off at 6 the flush sends bytes 0 to 5 and moves the four leftover bytes to the
    // front, leaving used at 4 and row_off at 0.
    b->row_off = 6;
    wpi_flush_rowbuf(stmt_, m.get());
    EXPECT_EQ(m->written, before + 6);
    EXPECT_EQ(memcmp(m->send_inline + before, "ROW1..", 6), 0);
    EXPECT_EQ(b->used, 4u);
    EXPECT_EQ(b->row_off, 0u);
    EXPECT_EQ(memcmp(b->data, "PART", 4), 0);
    // A partial row is dropped back to the mark.
    wpi_add_cnvt_rowbuf(b, 3);
    // The reset sets used back to row_off, which is 0 here, so the three added bytes and "PART"
    // are all dropped.
    wpi_reset_cnvt_buf_used_bytes(b);
    EXPECT_EQ(b->used, 0u);
}

TEST_F(WpiStmtRec, DataAtExecutionBlock)
{
    ASSERT_EQ(wpi_create_stmt_dyn_info(stmt_), 0);
    dyn_info *d = stmt_->dyn;
    const uint8_t head[WPI_BLOB_HEAD_SIZE] = {2,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0,    0,    0,    0,    0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(d->blob_head, head, sizeof head), 0);
    // A new block's value buffer points at its inline area.
    EXPECT_EQ(d->value_buf, d->value_inline);
    d->value_len = 77;
    d->blob_head[0] = 9;
    // A second create on the same statement keeps the block but sets value_len back to 0 and
    // restores the LOB head.
    ASSERT_EQ(wpi_create_stmt_dyn_info(stmt_), 0);
    EXPECT_EQ(stmt_->dyn, d) << "the block is reused";
    EXPECT_EQ(d->value_len, 0u);
    EXPECT_EQ(d->blob_head[0], 2);
    wpi_destroy_stmt_dyn_info(stmt_);
    EXPECT_EQ(stmt_->dyn, nullptr);

    // When the first allocation fails, create returns -1 and records exactly one diagnostic with
    // the out-of-memory code.
    allocfault::Scope once(0);
    EXPECT_EQ(wpi_create_stmt_dyn_info(stmt_), -1);
    ASSERT_EQ(stmt_->diag.rec_count, 1);
    EXPECT_EQ(stmt_->diag.first_rec.code, WPI_ERR_OUT_OF_MEMORY);
}

TEST_F(WpiStmtRec, BaseTableOfTheFirstColumn)
{
    char schema[129], table[8];
    EXPECT_EQ(wpi_get_table_info(stmt_, schema, sizeof schema, table, sizeof table),
              WPI_ERR_GENERAL);
    // Two result records are made, and record 1 gets names, but its desc_state is still 0, so the
    // lookup keeps failing.
    ASSERT_EQ(wpi_set_desc_count(&stmt_->ird, 2), 70000);
    ird_rec *r = wpi_ird_rec(&stmt_->ird, 1);
    strcpy(r->col.schema_name, "SALES");
    strcpy(r->col.table_name, "ORDERS_2026");
    EXPECT_EQ(wpi_get_table_info(stmt_, schema, sizeof schema, table, sizeof table),
              WPI_ERR_GENERAL)
        << "no column information yet";
    // Once desc_state is 1 the lookup succeeds; the 8-byte table buffer receives "ORDERS_", seven
    // characters plus the terminator.
    r->col.desc_state = 1;
    EXPECT_EQ(wpi_get_table_info(stmt_, schema, sizeof schema, table, sizeof table), 70000);
    EXPECT_STREQ(schema, "SALES");
    EXPECT_STREQ(table, "ORDERS_") << "cut to the buffer, terminated";
}

TEST_F(WpiStmtRec, ReleaseTwiceHoldsNothing)
{
    ASSERT_EQ(wpi_alloc_cnvt_rowbuf(stmt_), 70000);
    ASSERT_EQ(wpi_create_stmt_dyn_info(stmt_), 0);
    ASSERT_EQ(wpi_set_desc_count(&stmt_->ipd, 4), 70000);
    // The release frees the row buffer and the data-at-execution block, sets the parameter
    // descriptor's capacity to 0 and clears usable; calling it again on released state has nothing
    // left to free.
    wpi_clear_stmt_rt_info(stmt_);
    EXPECT_EQ(stmt_->usable, 0);
    EXPECT_EQ(stmt_->rowbuf, nullptr);
    EXPECT_EQ(stmt_->dyn, nullptr);
    EXPECT_EQ(stmt_->ipd.capacity, 0);
    wpi_clear_stmt_rt_info(stmt_); // TearDown releases once more
}

} // namespace
} // namespace stmt_rec_test
