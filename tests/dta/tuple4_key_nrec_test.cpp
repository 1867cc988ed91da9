// Keys read from stored records agree with the keys of the tuples the
// records were written from; damaged records and empty slots are refused.
#include <random>

#include "nrec_host.h"
#include "tuple4_support.h"
#include "wv/tuple4_key.h"
#include "wv/tuple4_key_cmp.h"
#include "wv_dta_host.h"

namespace tuple4_key_nrec_test
{
namespace
{

using namespace tupletest;
using nrectest::RecordHost;

// Fixture for the tests below; gtest builds a fresh one for each test, so hook slots that one test
// empties are not seen by the next.
class Tuple4KeyNrecTest : public wvtest::DtaHostTest
{
  protected:
    void SetUp() override
    {
        wvtest::DtaHostTest::SetUp();
        // Runs after the base setup, so the record host's hooks are in place before each test
        // body.
        RecordHost::install();
    }
    Session s;
    Tracker m;
    RecordHost host;
};

TEST_F(Tuple4KeyNrecTest, RecordKeysAgreeWithTupleKeys)
{
    struct Case {
        uint8_t trx;
        uint32_t extra;
    } cases[] = {{0, 0}, {1, 0}, {1, 1}};
    // A fixed seed makes every run draw the same tuples, so a failing round replays.
    std::mt19937 rng(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "trx " << int(c.trx) << " extra " << c.extra);
        Table t({ty(7), ty(2, 30), ty(8), ty(2, 100)});
        // Key fields as {order, 0, column}: column 3 ascending, column 0 descending, column 2
        // ascending; column 1 is stored but not keyed.
        std::vector<tuple4_key_fld_ref> refs = {{'A', 0, 3}, {'D', 0, 0}, {'A', 0, 2}};
        t.d.n_key_flds = 3;
        t.d.key_flds = refs.data();
        t.d.trx_trailer = c.trx;
        t.d.per_rec_extra_int = c.extra;
        // The host reads records through this descriptor and answers 41 for the per-record extra
        // integer.
        host.desc = &t.d;
        host.extra_int = 41;
        for (int round = 0; round < 20; round++) {
            tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &t.d);
            ASSERT_NE(tu, nullptr);
            // Columns 0, 2 and 3 are each left NULL about one round in four; column 1 is always
            // "x".
            if (rng() % 4)
                set_int(tu->values[0], int32_t(rng() % 100));
            set_str(s, m, tu->values[1], "x");
            if (rng() % 4)
                set_big(tu->values[2], int64_t(rng()) << 12);
            if (rng() % 4)
                set_str(s, m, tu->values[3], std::string(rng() % 90, 'a' + char(rng() % 5)));
            // The last value is the ROWID; its row number must come back out of the record.
            tu->values[tu->n_values - 1]->rowid = {DOP_FLAG_VALUE, 0, 0, int64_t(rng() % 100000)};
            std::vector<uint8_t> rec(NREC_LEN_MAX);
            int32_t st = 0;
            ASSERT_NE(tuple4_convert_to_nrec(s.get(), m.mo(), tu, &t.d, rec.data(), &st), nullptr);
            // The buffer is cut to the length the record states, so reading cannot depend on bytes
            // past it.
            rec.resize(nrec_get_len(rec.data()));

            tuple4_key *from_rec = tuple4_key_from_nrec(s.get(), m.mo(), rec.data(), &t.d);
            ASSERT_NE(from_rec, nullptr);
            tuple4_key *from_tuple = tuple4_key_from_tuple(s.get(), m.mo(), tu, &t.d);
            ASSERT_NE(from_tuple, nullptr);
            if (c.extra) {
                // The tuple's extra integer stands where the record's trailer
                // is read by slot 18 (the host's 41).
                set_int(from_tuple->flds[3].value, 41);
            }
            EXPECT_EQ(tuple4_key_cmp(s.get(), from_rec, from_tuple), 0);
            // The row number is checked on its own as well as through the key compare.
            EXPECT_EQ(from_rec->flds[from_rec->n_flds - 1].value->rowid.rowno,
                      tu->values[tu->n_values - 1]->rowid.rowno);

            // The temporary key of the same record equals its key.
            ASSERT_EQ(tuple4_tmp_key_from_nrec(s.get(), m.mo(), rec.data(), &t.d, from_rec->flds2,
                                               int32_t(c.extra)),
                      0);
            // A result of 0 means the temporary fields just filled equal the key's own fields.
            EXPECT_EQ(tuple4_key_cmp_tmp_key(s.get(), from_rec), 0);
            tuple4_key_free(s.get(), m.mo(), from_rec, &t.d);
            tuple4_key_free(s.get(), m.mo(), from_tuple, &t.d);
            tuple4_free(s.get(), m.mo(), tu, &t.d);
            // Leaks are checked every round, so a leak names the round that made it.
            ASSERT_EQ(m.blocks(), 0u) << round;
        }
    }
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4KeyNrecTest, DamagedRecordsAndEmptySlots)
{
    Table t({ty(7), ty(2, 30)});
    std::vector<tuple4_key_fld_ref> refs = {{'A', 0, 1}, {'A', 0, 0}};
    t.d.n_key_flds = 2;
    t.d.key_flds = refs.data();
    t.d.per_rec_extra_int = 1;
    host.desc = &t.d;
    tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &t.d);
    set_int(tu->values[0], 5);
    set_str(s, m, tu->values[1], "abc");
    std::vector<uint8_t> rec(NREC_LEN_MAX);
    int32_t st = 0;
    ASSERT_NE(tuple4_convert_to_nrec(s.get(), m.mo(), tu, &t.d, rec.data(), &st), nullptr);
    rec.resize(nrec_get_len(rec.data()));

    // A length word shorter than the record's header.
    std::vector<uint8_t> cut = rec;
    // The first two bytes hold the length, here 0 then 3.
    cut[0] = 0;
    cut[1] = 3;
    // Clearing the session first means the error found below can only come from this call.
    s.clear();
    EXPECT_EQ(tuple4_key_from_nrec(s.get(), m.mo(), cut.data(), &t.d), nullptr);
    EXPECT_TRUE(s.has(-543, "tuple4_key_from_nrec"));
    // An empty extra-integer slot; then an empty locator slot.
    global_dta_hook.rec_extra = nullptr;
    s.clear();
    EXPECT_EQ(tuple4_key_from_nrec(s.get(), m.mo(), rec.data(), &t.d), nullptr);
    EXPECT_EQ(s.top_code(), -543);
    global_dta_hook.fld_scan = nullptr;
    // The key is made before the clear, so only the read below can leave -543.
    tuple4_key *k = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &t.d, "t", 1);
    s.clear();
    EXPECT_EQ(tuple4_key_from_nrec_with_space(s.get(), m.mo(), rec.data(), k, &t.d), -543);
    // A key without its own nodes is not written into.
    tuple4_key *w = tuple4_key_space_without_data_create(s.get(), m.mo(), &t.d);
    EXPECT_EQ(tuple4_key_from_nrec_with_space(s.get(), m.mo(), rec.data(), w, &t.d), -6119);
    tuple4_key_free(s.get(), m.mo(), w, &t.d);
    tuple4_key_free(s.get(), m.mo(), k, &t.d);
    tuple4_free(s.get(), m.mo(), tu, &t.d);
    // Each key, the tuple and the keys refused above were freed, so no blocks remain.
    EXPECT_EQ(m.blocks(), 0u);
}

} // namespace
} // namespace tuple4_key_nrec_test
