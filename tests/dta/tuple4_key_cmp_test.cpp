// Key comparisons: the edge cases of each form as tables, and an order
// oracle over random keys with NULLs and bounds in both directions.
#include <random>

#include "tuple4_support.h"
#include "wv/mbs.h"
#include "wv/sess_ctx.h"
#include "wv/tuple4_key.h"
#include "wv/tuple4_key_cmp.h"

namespace tuple4_key_cmp_test
{
namespace
{

using namespace tupletest;

// One key column value as a test writes it.
struct V {
    // Null, Min and Max stand for NULL and the two SQL bounds; Val uses s for string columns and n
    // otherwise, the other left empty or 0.
    enum Kind { Null, Min, Max, Val } kind = Null;
    int64_t n = 0;
    std::string s;
};
V val(int64_t n)
{
    return {V::Val, n, {}};
}
V str(std::string s)
{
    return {V::Val, 0, std::move(s)};
}
const V kNull{V::Null, 0, {}}, kMin{V::Min, 0, {}}, kMax{V::Max, 0, {}};

class Tuple4KeyCmpTest : public dtatest::BatchTest
{
  protected:
    Session s;
    Tracker m;
    // Every key made through key() is kept here so that TearDown frees it.
    std::vector<tuple4_key *> keys;

    void TearDown() override
    {
        // Freed with the form that takes no descriptor, since each Ix is a local of the test body
        // and is gone by TearDown.
        for (tuple4_key *k : keys)
            tuple4_key_free_no_desc(s.get(), m.mo(), k);
        EXPECT_EQ(m.blocks(), 0u);
        dtatest::BatchTest::TearDown();
    }

    // An index over the given column codes with the order bytes; VARCHAR
    // columns are 16 bytes.
    struct Ix {
        // The descriptor d points into flds and refs; index() hands back a unique_ptr so these
        // vectors never move after d is set.
        std::vector<tuple4_fld_desc> flds;
        std::vector<tuple4_key_fld_ref> refs;
        tuple4_desc d{};
    };
    static std::unique_ptr<Ix> index(const std::vector<std::pair<uint16_t, uint8_t>> &cols,
                                     uint32_t key_not_null = 0)
    {
        auto ix = std::make_unique<Ix>();
        for (size_t i = 0; i < cols.size(); i++) {
            tuple4_fld_desc f{};
            // VARCHAR (code 2) columns get length 16; other codes get 0.
            f.type = ty(cols[i].first, cols[i].first == 2 ? 16 : 0);
            f.dflt_len = -2;
            f.fixed_off = 0xFFFF;
            ix->flds.push_back(f);
            // Key column i reads index column i with the given order byte.
            ix->refs.push_back({cols[i].second, 0, uint16_t(i)});
        }
        ix->d.n_flds = ix->d.n_stored = uint16_t(cols.size());
        ix->d.flds = ix->flds.data();
        ix->d.n_key_flds = uint16_t(cols.size());
        ix->d.key_flds = ix->refs.data();
        ix->d.key_not_null = key_not_null;
        return ix;
    }

    // Writes a V into a key node: NULL and the bounds only set the flag; a value is written by
    // column code, 2 as string, 8 as 64-bit, any other as a truncated 32-bit integer.
    void put(dop_data *dst, uint16_t code, const V &v)
    {
        switch (v.kind) {
        case V::Null:
            dst->flag = DOP_FLAG_NULL;
            return;
        case V::Min:
            dst->flag = DOP_FLAG_SQL_MIN;
            return;
        case V::Max:
            dst->flag = DOP_FLAG_SQL_MAX;
            return;
        case V::Val:
            if (code == 2)
                set_str(s, m, dst, v.s);
            else if (code == 8)
                set_big(dst, v.n);
            else
                set_int(dst, int32_t(v.n));
        }
    }

    // A key over a laid-out space (csek2 with every column not-null when
    // nn), its primary values from vs and its secondary values from tmp.
    tuple4_key *key(const Ix &ix, const std::vector<V> &vs, int64_t rowno, bool nn = false,
                    const std::vector<V> &tmp = {})
    {
        // With nn, every key column is passed as not-null; otherwise none is.
        tuple4_key *k =
            tuple4_key_space_create_for_csek2(s.get(), m.mo(), &ix.d, nn ? ix.d.n_key_flds : 0, 1);
        EXPECT_NE(k, nullptr);
        for (size_t i = 0; i < vs.size(); i++)
            put(k->flds[i].value, ix.flds[i].type.type, vs[i]);
        for (size_t i = 0; i < tmp.size(); i++)
            put(k->flds2[i].value, ix.flds[i].type.type, tmp[i]);
        // The ROWID is the last field; both the key and its temporary second set get the same row
        // number, so rows never break ties in tmp comparisons.
        k->flds[k->n_flds - 1].value->rowid = {DOP_FLAG_VALUE, 0, 0, rowno};
        k->flds2[k->n_flds - 1].value->rowid = {DOP_FLAG_VALUE, 0, 0, rowno};
        keys.push_back(k);
        return k;
    }
};

TEST_F(Tuple4KeyCmpTest, FullComparisonNullsAndBounds)
{
    // Reading the table: NULLs come first in either direction, Min before and Max after everything
    // even descending, two equal bounds never compare equal (Min:Min is -1, Max:Max is 1), and
    // NULL sorts above Min.
    struct Case {
        uint8_t order;
        V a, b;
        int32_t want;
    } cases[] = {
        {'A', kNull, kNull, 0},  {'A', kNull, val(1), -1},  {'D', kNull, val(1), -1},
        {'A', kMin, kMin, -1},   {'D', kMin, val(5), -1},   {'D', val(5), kMin, 1},
        {'A', val(5), kMax, -1}, {'D', val(5), kMax, -1},   {'A', kMax, kMax, 1},
        {'A', kMax, val(5), 1},  {'A', val(3), val(4), -1}, {'D', val(3), val(4), 1},
        {'A', kNull, kMin, 1},   {'A', val(7), val(7), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.order << " " << c.a.kind << ":" << c.a.n << " "
                                        << c.b.kind << ":" << c.b.n);
        // One INT column per case; both keys use row 1 so the ROWID never decides.
        auto ix = index({{7, c.order}});
        tuple4_key *k1 = key(*ix, {c.a}, 1);
        tuple4_key *k2 = key(*ix, {c.b}, 1);
        EXPECT_EQ(tuple4_key_cmp(s.get(), k1, k2), c.want);
        EXPECT_EQ(tuple4_key_cmp_without_rowid(s.get(), k1, k2), c.want);
        // full_same is 1 exactly when the comparison gives 0.
        EXPECT_EQ(tuple4_key_full_same(s.get(), k1, k2), c.want == 0 ? 1 : 0);
        // The same pair as a key and its temporary key.
        tuple4_key *t = key(*ix, {c.a}, 1, false, {c.b});
        EXPECT_EQ(tuple4_key_cmp_tmp_key(s.get(), t), c.want);
        EXPECT_EQ(tuple4_key_cmp_tmp_key_without_rowid(s.get(), t), c.want);
    }
}

TEST_F(Tuple4KeyCmpTest, PaddedEqualStrings)
{
    auto ix = index({{2, 'A'}}, 1);
    tuple4_key *k1 = key(*ix, {str("ab  ")}, 1, true);
    tuple4_key *k2 = key(*ix, {str("ab")}, 1, true);
    ASSERT_EQ(k1->flds[0].value->str.n_blank, 2u);
    // The session flag is raised before comparing; the checks below show that the comparison moves
    // it onto both keys' padded_equal and clears it on the session.
    s.ctx.flags |= SESS_FLAG_STR_PAD_EQUAL;
    EXPECT_EQ(tuple4_key_cmp(s.get(), k1, k2), 0);
    EXPECT_EQ(k1->padded_equal, 1);
    EXPECT_EQ(k2->padded_equal, 1);
    EXPECT_EQ(s.ctx.flags & SESS_FLAG_STR_PAD_EQUAL, 0u);
    // Equal only through padding does not count as the same key.
    EXPECT_EQ(tuple4_key_full_same(s.get(), k1, k2), 0);
    // Restored by the assertion form, whatever it found.
    s.ctx.flags |= SESS_FLAG_STR_PAD_EQUAL;
    k1->padded_equal = 0;
    // For this pair the assertion form gives 1, leaves k1's padded_equal at 0 and the session flag
    // raised as it was.
    EXPECT_EQ(tuple4_key_cmp_for_assert(s.get(), k1, k2), 1);
    EXPECT_EQ(k1->padded_equal, 0);
    EXPECT_EQ(k2->padded_equal, 1);
    EXPECT_NE(s.ctx.flags & SESS_FLAG_STR_PAD_EQUAL, 0u);
    // A later comparison that differs clears the flags.
    tuple4_key *k3 = key(*ix, {str("ac")}, 1, true);
    EXPECT_EQ(tuple4_key_cmp(s.get(), k1, k3), -1);
    EXPECT_EQ(k1->padded_equal, 0);
    // A key against itself is the same even though its padded_equal is set.
    EXPECT_EQ(tuple4_key_full_same(s.get(), k2, k2), 1);
}

TEST_F(Tuple4KeyCmpTest, RowidPrefixAndExForms)
{
    auto ix = index({{7, 'A'}, {8, 'D'}, {7, 'A'}});
    tuple4_key *k1 = key(*ix, {val(1), val(2), val(3)}, 10);
    tuple4_key *k2 = key(*ix, {val(1), val(2), val(3)}, 20);
    EXPECT_EQ(tuple4_key_cmp_without_rowid(s.get(), k1, k2), 0);
    EXPECT_EQ(tuple4_key_cmp(s.get(), k1, k2), -1);
    // With k2 first, row 20 against row 10 gives 1.
    EXPECT_EQ(tuple4_key_cmp_fast(s.get(), k2, k1), 1);
    tuple4_key *k3 = key(*ix, {val(1), val(5), val(0)}, 10);
    struct Prefix {
        uint16_t count;
        int32_t want;
    } prefixes[] = {{0, 0}, {1, 0}, {2, 1}, {4, 1}, {200, 1}};
    for (const Prefix &p : prefixes)
        EXPECT_EQ(tuple4_prefix_key_cmp(s.get(), k1, k3, p.count), p.want) << p.count;
    // The _ex forms take the right key's comparators in blank_pad_mode 1.
    auto desc_ix = index({{7, 'D'}, {8, 'D'}, {7, 'D'}});
    // k1 (1,2,3) against d (1,2,0) first differs in column 2: by k1's ascending comparator 3 > 0
    // gives 1, by d's descending one -1, so mode 1 must give -1 and mode 0 gives 1.
    tuple4_key *d = key(*desc_ix, {val(1), val(2), val(0)}, 10);
    for (int32_t mode : {0, 1}) {
        global_dta_var.blank_pad_mode = mode;
        EXPECT_EQ(tuple4_key_cmp_ex(s.get(), k1, d), mode == 1 ? -1 : 1) << mode;
        EXPECT_EQ(tuple4_key_cmp_without_rowid_ex(s.get(), k1, d), mode == 1 ? -1 : 1) << mode;
    }
    // With the extra integer, the key columns stop before it.
    ix->d.per_rec_extra_int = 1;
    tuple4_key *e1 = key(*ix, {val(1), val(2), val(3)}, 1);
    tuple4_key *e2 = key(*ix, {val(1), val(2), val(3)}, 1);
    set_int(e1->flds[3].value, 4);
    set_int(e2->flds[3].value, 9);
    EXPECT_EQ(tuple4_key_cmp_without_rowid(s.get(), e1, e2), 0);
    // The extras 4 and 9 are ignored without the ROWID but decide the full comparison, rows being
    // equal.
    EXPECT_EQ(tuple4_key_cmp(s.get(), e1, e2), -1);
}

TEST_F(Tuple4KeyCmpTest, RangeStatAndDiffPositionForms)
{
    auto ix = index({{7, 'A'}, {7, 'A'}, {7, 'A'}, {7, 'D'}});
    struct NCase {
        V a, b;
        const uint8_t *bytes;
        int32_t want;
    };
    const uint8_t one[] = {1, 1, 1, 1, 1}, two[] = {2, 2, 2, 2, 2};
    // Only field 1 is compared: NULL against 3 without bytes gives 0, 3 against NULL gives 1 with
    // the all-ones bytes and 0 with the all-twos bytes, and 3 against 4 gives -1.
    const NCase ncases[] = {{kNull, val(3), nullptr, 0},
                            {val(3), kNull, one, 1},
                            {val(3), kNull, two, 0},
                            {val(3), val(4), nullptr, -1}};
    for (const NCase &c : ncases) {
        tuple4_key *k1 = key(*ix, {val(0), c.a, val(0), val(0)}, 1);
        tuple4_key *k2 = key(*ix, {val(0), c.b, val(0), val(0)}, 1);
        EXPECT_EQ(tuple4_n_key_cmp(s.get(), k1, k2, 1, 2, c.bytes), c.want);
        EXPECT_EQ(tuple4_n_key_cmp(s.get(), k1, k2, 2, 1, c.bytes), 0); // no fields
    }
    // diff_pos: an earlier NULL hides the direction and the position.
    struct ExCase {
        std::vector<V> a, b;
        uint16_t skip;
        int32_t want;
        uint16_t pos; // 99: untouched
    } excases[] = {
        {{kNull, val(1), val(5), val(0)}, {val(1), val(1), val(2), val(0)}, 99, -1, 99},
        {{kNull, val(1), val(1), val(0)}, {val(1), val(1), val(2), val(0)}, 99, -1, 99},
        {{val(1), val(1), val(5), val(0)}, {val(1), val(1), val(2), val(0)}, 99, 1, 2},
        {{val(1), val(1), val(5), val(7)}, {val(1), val(1), val(2), val(0)}, 2, -1, 3},
        {{val(1), val(1), val(5), val(0)}, {val(1), val(1), val(5), val(0)}, 99, 0, 99},
    };
    for (const ExCase &c : excases) {
        tuple4_key *k1 = key(*ix, c.a, 1);
        tuple4_key *k2 = key(*ix, c.b, 1);
        uint16_t pos = 99;
        EXPECT_EQ(tuple4_n_key_cmp_ex(s.get(), k1, k2, 4, c.skip, &pos), c.want);
        EXPECT_EQ(pos, c.pos);
    }
    // last_equal: the last leading field found equal; the ROWID is left out.
    struct StatCase {
        std::vector<V> a, b;
        int32_t want, last;
    } stats[] = {
        {{val(1), val(1), val(2), val(0)}, {val(1), val(1), val(3), val(0)}, -1, 1},
        {{val(9), val(1), val(2), val(0)}, {val(1), val(1), val(3), val(0)}, 1, -1},
        {{kNull, val(1), val(2), val(0)}, {kNull, val(1), val(2), val(0)}, 0, 3},
    };
    for (const StatCase &c : stats) {
        tuple4_key *k1 = key(*ix, c.a, 1);
        tuple4_key *k2 = key(*ix, c.b, 2);
        int32_t last = 42;
        EXPECT_EQ(tuple4_key_cmp_for_stat(s.get(), k1, k2, &last), c.want);
        EXPECT_EQ(last, c.last);
    }
}

TEST_F(Tuple4KeyCmpTest, FieldsWithoutComparatorArePassedOver)
{
    // A BLOB key column: every form, the temporary fast one included, passes
    // over it rather than calling a comparator it does not have.
    auto ix = index({{12, 'A'}, {7, 'A'}});
    // Column 0 is a BLOB without comparator; the test puts "x" and "y" in it, yet the result -1
    // comes from column 1, 1 against 2.
    tuple4_key *k = key(*ix, {kNull, val(1)}, 1, false, {kNull, val(2)});
    set_str(s, m, k->flds[0].value, "x");
    set_str(s, m, k->flds2[0].value, "y");
    EXPECT_EQ(k->flds[0].cmp, nullptr);
    EXPECT_EQ(tuple4_key_cmp_tmp_key_fast(s.get(), k), -1);
    EXPECT_EQ(tuple4_key_cmp_tmp_key(s.get(), k), -1);
}

// Every comparison form gives, field by field, what the field's comparator
// gives for the two values: the common comparators' in-place compares, the
// configured byte compare of strings and the padded-equal bit included.
TEST_F(Tuple4KeyCmpTest, InPlaceComparesGiveTheComparatorsResults)
{
    // The global byte compare is swapped below and restored at the end; the checks use EXPECT so
    // the restore is always reached.
    const wv_mbsncmp_fn saved = wv_mbsncmp_fun;
    // A configured compare that orders bytes backwards.
    const wv_mbsncmp_fn backwards = [](const char *a, const char *b, uint32_t n) {
        return -memcmp(a, b, n);
    };
    std::mt19937 rng(59);
    for (int32_t blank : {0, 1}) {
        for (wv_mbsncmp_fn f : {saved, backwards}) {
            global_dta_var.blank_pad_mode = blank;
            wv_mbsncmp_fun = f;
            for (uint16_t code : {7, 8, 2, 1}) {
                for (uint8_t order : {'A', 'D'}) {
                    for (bool nn : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "code " << code << " order " << order
                                                        << " nn " << nn << " blank " << blank);
                        auto ix = index({{code, order}}, nn ? 1 : 0);
                        for (int round = 0; round < 200; round++) {
                            std::vector<V> v(2);
                            std::vector<uint32_t> blanks(2);
                            for (int i = 0; i < 2; i++) {
                                // Values 0, 1 and 2 of twelve give NULL, Min and Max, a quarter of
                                // the draws; the rest draw a string of up to four a/b letters or
                                // an integer from -2 to 2.
                                const int r = int(rng() % 12);
                                v[i] = r == 0 ? kNull : r == 1 ? kMin : r == 2 ? kMax : V{};
                                if (r > 2) {
                                    std::string t(rng() % 5, 'a');
                                    for (char &ch : t)
                                        ch = char('a' + rng() % 2);
                                    v[i] = code <= 2 ? str(t) : val(int64_t(rng() % 5) - 2);
                                    // A random trailing-blank count of 0 to 2, written onto string
                                    // nodes after the keys are built.
                                    blanks[i] = rng() % 3;
                                }
                            }
                            tuple4_key *a = key(*ix, {v[0]}, 7, nn);
                            tuple4_key *b = key(*ix, {v[1]}, 7, nn);
                            if (code <= 2) {
                                a->flds[0].value->str.n_blank = blanks[0];
                                b->flds[0].value->str.n_blank = blanks[1];
                            }
                            // The flag is cleared so that pad reflects only the direct comparator
                            // call below.
                            s.get()->flags &= ~SESS_FLAG_STR_PAD_EQUAL;
                            const int32_t want =
                                a->flds[0].cmp(s.get(), a->flds[0].value, b->flds[0].value, 0);
                            const bool pad = (s.get()->flags & SESS_FLAG_STR_PAD_EQUAL) != 0;
                            EXPECT_EQ(tuple4_key_cmp_fast(s.get(), a, b), want);
                            // padded_equal is set only when the values compare equal and the
                            // comparator raised the padding flag.
                            EXPECT_EQ(a->padded_equal, want == 0 && pad ? 1 : 0);
                            // The full and no-ROWID forms are checked only for two ordinary
                            // values.
                            if (v[0].kind == V::Val && v[1].kind == V::Val) {
                                EXPECT_EQ(tuple4_key_cmp(s.get(), a, b), want);
                                EXPECT_EQ(tuple4_key_cmp_without_rowid(s.get(), a, b), want);
                            }
                            // Every form leaves the session flag cleared afterwards.
                            EXPECT_EQ(s.get()->flags & SESS_FLAG_STR_PAD_EQUAL, 0u);
                        }
                    }
                }
            }
        }
    }
    wv_mbsncmp_fun = saved;
}

// Strings of every length up to past the word reads, differing at each
// position by bytes on both sides of 0x80, and prefixes of each other: the
// key comparisons give what the field's comparator gives.
TEST_F(Tuple4KeyCmpTest, StringFieldsOfEveryLengthAndByte)
{
    auto ix = index({{2, 'A'}});
    const char bytes[] = {'\x00', 'A', '\x7f', '\x80', '\xff'};
    for (uint32_t n = 1; n <= 40; n++) {
        const std::string base(n, 'k');
        std::vector<std::pair<std::string, std::string>> pairs;
        // At each position a byte from bytes against one from the inner list, fifteen pairs; then
        // an equal pair, a proper prefix, and a longer left string ending in 0x81.
        for (uint32_t at = 0; at < n; at++)
            for (char x : bytes)
                for (char y : {'\x01', '\x80', '\xfe'}) {
                    std::string a = base, b = base;
                    a[at] = x;
                    b[at] = y;
                    pairs.push_back({a, b});
                }
        pairs.push_back({base, base});
        pairs.push_back({base, base + "j"});
        pairs.push_back({base + "\x81", base});
        for (const auto &[x, y] : pairs) {
            tuple4_key *a = key(*ix, {str(x)}, 7);
            tuple4_key *b = key(*ix, {str(y)}, 7);
            const int32_t want = a->flds[0].cmp(s.get(), a->flds[0].value, b->flds[0].value, 0);
            ASSERT_EQ(tuple4_key_cmp_without_rowid(s.get(), a, b), want) << n;
            // Swapping the keys must negate the result.
            ASSERT_EQ(tuple4_key_cmp_without_rowid(s.get(), b, a), -want) << n;
            ASSERT_EQ(tuple4_key_cmp_fast(s.get(), a, b), want) << n;
        }
        // Freed per length to keep memory bounded; keys is cleared so TearDown does not free them
        // again.
        for (tuple4_key *k : keys)
            tuple4_key_free_no_desc(s.get(), m.mo(), k);
        keys.clear();
    }
}

// The order of the rules written out: NULLs equal and first, then bounds
// whatever the direction, then the values by direction, then row numbers.
int ref_field(const V &a, const V &b, bool asc)
{
    // Checked in this order: two NULLs tie; a Min on the left is below anything, Min against Min
    // included; Max on either side is above; a lone NULL is below a value; direction is applied
    // only to values.
    if (a.kind == V::Null && b.kind == V::Null)
        return 0;
    if (a.kind == V::Min)
        return -1;
    if (b.kind == V::Min)
        return 1;
    if (a.kind == V::Max)
        return 1;
    if (b.kind == V::Max)
        return -1;
    if (a.kind == V::Null)
        return -1;
    if (b.kind == V::Null)
        return 1;
    // Strings compare first, then numbers; each column uses only one of the two, the other being
    // empty or 0.
    int c = a.s != b.s ? (a.s < b.s ? -1 : 1) : a.n < b.n ? -1 : a.n > b.n ? 1 : 0;
    return asc ? c : -c;
}

TEST_F(Tuple4KeyCmpTest, OrderAgreesWithTheRulesOnRandomKeys)
{
    std::mt19937 rng(20261214);
    // The reference takes 'A', 'a' and 'L' as ascending and any other order byte as descending.
    for (const char *orders : {"AAA", "DDD", "ADa", "DLD"}) {
        SCOPED_TRACE(orders);
        auto ix =
            index({{7, uint8_t(orders[0])}, {8, uint8_t(orders[1])}, {2, uint8_t(orders[2])}});
        struct Row {
            std::vector<V> v;
            int64_t rowno;
            tuple4_key *k;
        };
        std::vector<Row> rows;
        auto pick = [&](int col) {
            // Three draws of twenty give NULL, Min or Max; the rest give values.
            const int r = int(rng() % 20);
            if (r == 0)
                return kNull;
            if (r == 1)
                return kMin;
            if (r == 2)
                return kMax;
            if (col == 2) {
                std::string t(rng() % 4, 'a');
                for (char &ch : t)
                    ch = char('a' + rng() % 3);
                return str(t);
            }
            const int64_t n = int64_t(rng() % 7) - 3;
            // BIGINT values are -3 to 3 times 2^40, so they differ only above 32 bits.
            return val(col == 1 ? n * (int64_t(1) << 40) : n);
        };
        for (int i = 0; i < 60; i++) {
            Row r;
            r.v = {pick(0), pick(1), pick(2)};
            // Row numbers 0 to 4 repeat, so full ties are broken by row and some pairs still
            // compare 0.
            r.rowno = int64_t(rng() % 5);
            r.k = key(*ix, r.v, r.rowno);
            rows.push_back(r);
        }
        for (const Row &a : rows) {
            for (const Row &b : rows) {
                int want = 0;
                for (int c = 0; c < 3 && want == 0; c++) {
                    const char o = orders[c];
                    want = ref_field(a.v[c], b.v[c], o == 'A' || o == 'a' || o == 'L');
                }
                // Columns tied: the row numbers decide, as they do in the full comparison.
                if (want == 0)
                    want = a.rowno < b.rowno ? -1 : a.rowno > b.rowno ? 1 : 0;
                const int32_t got = tuple4_key_cmp(s.get(), a.k, b.k);
                ASSERT_EQ(got, want);
            }
        }
        // Without bounds (SQL_MIN sorts before SQL_MIN, so bounds make no
        // strict order) sorting by the comparison gives the reference order.
        auto ref_key = [&](const Row &x, const Row &y) {
            for (int c = 0; c < 3; c++) {
                const char o = orders[c];
                if (int r = ref_field(x.v[c], y.v[c], o == 'A' || o == 'a' || o == 'L'))
                    return r < 0;
            }
            return x.rowno < y.rowno;
        };
        std::vector<Row> by_key;
        // Rows with any bound are dropped, since Min:Min and Max:Max give no strict order to sort
        // with.
        for (const Row &r : rows)
            if (std::none_of(r.v.begin(), r.v.end(),
                             [](const V &v) { return v.kind == V::Min || v.kind == V::Max; }))
                by_key.push_back(r);
        std::vector<Row> by_ref = by_key;
        std::sort(by_key.begin(), by_key.end(), [&](const Row &x, const Row &y) {
            return tuple4_key_cmp(s.get(), x.k, y.k) < 0;
        });
        std::sort(by_ref.begin(), by_ref.end(), ref_key);
        ASSERT_EQ(by_key.size(), by_ref.size());
        for (size_t i = 0; i < by_key.size(); i++) {
            // Equal keys may land in any order after std::sort, so each position is checked for
            // equivalence, not identity.
            EXPECT_FALSE(ref_key(by_key[i], by_ref[i]) || ref_key(by_ref[i], by_key[i])) << i;
        }
    }
}

} // namespace
} // namespace tuple4_key_cmp_test
