// Plain sorts taken straight from the caller's rows: a last character key
// whose bytes give its order, and leading numeric keys whose runs of equal
// keys go on to the next key. Each result is held against the way through
// sort items (the same rows sorted with the character key leading, then a
// constant key; or the driver's own one-key sorts put together run by run)
// and against a stable reference of the keys.
#include <algorithm>
#include <random>
#include <string>

#include "npar/dl_para.h"
#include "sort_support.h"

namespace sort_text_rows_test
{
namespace
{

using sorttest::Batch;
using sorttest::Budget;
using sorttest::Params;
using sorttest::Session;
using sorttest::sort_list;
using sorttest::Sorted;
using sorttest::SortTest;
using sorttest::Tracker;
using sorttest::ts;

class SortTextRowsTest : public SortTest
{
};

// Texts by the byte order, then the longer after the shorter.
int text_cmp(const std::string &a, const std::string &b)
{
    const int r = a.compare(b);
    return (r > 0) - (r < 0);
}

std::string random_text(std::mt19937 &rng, uint32_t max_len, uint32_t letters)
{
    std::string s(rng() % (max_len + 1), 'a');
    for (char &c : s)
        c = char('a' + rng() % letters);
    return s;
}

// Lists of texts: every length class the word passes tell apart (ended,
// within a word, a whole word, past it, past the depth where the comparator
// takes over), shared prefixes, zero bytes that only the length tells from
// padding, high bytes, empty texts, ties, and one text on most rows.
struct TextShape {
    const char *name;
    std::string (*text)(uint32_t i, std::mt19937 &rng);
};

const TextShape kTextShapes[] = {
    {"distinct, every length",
     [](uint32_t i, std::mt19937 &) {
         // i spelled in base 26 behind a prefix of its own length class
         std::string s(i % 45, 'p');
         for (uint32_t v = i; v != 0; v /= 26)
             s.push_back(char('a' + v % 26));
         return s;
     }},
    {"shared prefix of 30",
     [](uint32_t, std::mt19937 &rng) { return std::string(30, 'x') + random_text(rng, 12, 3); }},
    {"shared prefix of 40",
     [](uint32_t i, std::mt19937 &) {
         return std::string(40, 'q') + std::to_string(1000000 - i * 7);
     }},
    {"zero and high bytes",
     [](uint32_t i, std::mt19937 &rng) {
         std::string s = "ab";
         s.append(i % 3, '\0');
         s.push_back(char(0x80 + rng() % 3));
         s.append(rng() % 10, char(rng() % 2 ? '\0' : '\xff'));
         return s + std::to_string(i);
     }},
    {"short with ties", [](uint32_t, std::mt19937 &rng) { return random_text(rng, 3, 3); }},
    {"words with ties",
     [](uint32_t, std::mt19937 &rng) {
         return std::string(rng() % 2 ? 8 : 16, char('a' + rng() % 4));
     }},
    {"empty and one byte", [](uint32_t, std::mt19937 &rng) { return std::string(rng() % 2, 'k'); }},
    {"95% one text, the rest distinct",
     [](uint32_t i, std::mt19937 &rng) {
         return rng() % 20 == 0 ? "m" + std::to_string(i * 13) : std::string("mmmmmmmmm");
     }},
    {"95% one text, the rest with ties",
     [](uint32_t, std::mt19937 &rng) {
         return rng() % 20 == 0 ? random_text(rng, 2, 2) : std::string("b");
     }},
    {"half one text",
     [](uint32_t i, std::mt19937 &) { return i % 2 ? std::string(12, 'z') : std::to_string(i); }},
    {"random, distinct",
     [](uint32_t i, std::mt19937 &rng) {
         return random_text(rng, 20, 26) + "#" + std::to_string(i);
     }},
};

const uint32_t kTextLengths[] = {2, 3, 63, 64, 65, 700, 1500};

// Every shape runs at every row count over the same 64-megabyte budget, whose destructor expects
// the sorts to have handed back all of it by the test's end.
TEST_F(SortTextRowsTest, LastCharacterKeyGivesTheItemsResult)
{
    // One Budget for the whole test, so any sort that keeps part of the global buffer shows up
    // once, when the budget's destructor checks the used amount against zero.
    Budget budget(64);
    for (const TextShape &sh : kTextShapes)
        for (uint32_t n : kTextLengths) {
            // The seed depends only on n, so each shape at a given length replays the same random
            // stream for its texts and for the shuffle.
            std::mt19937 rng(n * 7 + 1);
            std::vector<std::string> text(n);
            for (uint32_t r = 0; r < n; r++)
                text[r] = sh.text(r, rng);
            std::vector<uint32_t> list(n);
            for (uint32_t i = 0; i < n; i++)
                list[i] = i;
            // The shuffled list is the input row order for every sort below, and NULL positions
            // are picked by place in this list.
            std::shuffle(list.begin(), list.end(), rng);
            // NULL rows: none, or one at a position that matters.
            for (uint32_t null_at : {n, 0u, n / 2, n - 1})
                for (bool with_sel : {false, true}) {
                    Tracker tr;
                    // Column 1 holds 0 on every row, so as a second key it never breaks a tie and
                    // must leave the one-key result unchanged.
                    Batch b(tr, {NTYPE_VARCHAR, NTYPE_INT}, n);
                    std::vector<uint16_t> sel(n);
                    for (uint32_t r = 0; r < n; r++)
                        sel[r] = uint16_t(n - 1 - r);
                    std::vector<bool> null(n, false);
                    for (uint32_t r = 0; r < n; r++) {
                        const uint32_t cell = with_sel ? sel[r] : r;
                        b.str(0, cell, text[r]);
                        b.put<int32_t>(1, cell, 0);
                    }
                    if (null_at < n) {
                        const uint32_t r = list[null_at];
                        b.null(0, with_sel ? sel[r] : r);
                        null[r] = true;
                    }
                    // Both columns share one selector, which must outlive every sort in this scope
                    // because the batch only keeps its pointer.
                    if (with_sel)
                        for (uint16_t c = 0; c < 2; c++)
                            b.b->cols[c].row_sel = sel.data();
                    for (char order : {'A', 'D'})
                        for (bool null_last : {false, true})
                            for (int32_t flag : {0, 4})
                                for (int32_t case_sensitive : {1, 0}) {
                                    SCOPED_TRACE(testing::Message()
                                                 << sh.name << ", n " << n << ", NULL at "
                                                 << null_at << ", selector " << with_sel
                                                 << ", order " << order << ", NULL last "
                                                 << null_last << ", SORT_FLAG " << flag
                                                 << ", case sensitive " << case_sensitive);
                                    // Params::set also installs Params::read as the data layer's
                                    // reader, so the sorts see these values; SortTest's TearDown
                                    // clears them.
                                    Params::set(wv::dl::PARA_SORT_FLAG, flag);
                                    Params::set(wv::dl::PARA_GLOBAL_STR_CASE_SENSITIVE,
                                                case_sensitive);
                                    // One NULL placement byte for the single key used by the first
                                    // sort, then a terminator; with NULLs first the sorts get a
                                    // null pointer instead.
                                    const char nl[] = {char(null_last ? 1 : 0), 0};
                                    const std::string orders = {order, 'A'};
                                    Session s;
                                    // Tracked blocks before the sorts; both sorts must end with
                                    // the same count, so neither may keep a block.
                                    const size_t base = tr.blocks();
                                    // sort_list takes the row list by value, so both sorts start
                                    // from the same shuffled order.
                                    Sorted one = sort_list(s, tr, b, list, {0}, orders,
                                                           null_last ? nl : nullptr);
                                    Sorted two = sort_list(s, tr, b, list, {0, 1}, orders,
                                                           null_last ? nl : nullptr);
                                    ASSERT_EQ(one.rc, 0);
                                    ASSERT_EQ(two.rc, 0);
                                    EXPECT_EQ(one.count, n);
                                    EXPECT_EQ(tr.blocks(), base);
                                    EXPECT_EQ(one.rows, two.rows) << "the items' way differs";
                                    // Without case sensitivity the text order no longer follows
                                    // text_cmp, so only the agreement with the two-key sort is
                                    // checked.
                                    if (case_sensitive == 0)
                                        continue; // folded buckets: an order of their own
                                    // Stable reference; NULL rows first or last.
                                    std::vector<uint32_t> want = list;
                                    std::stable_sort(want.begin(), want.end(),
                                                     [&](uint32_t a, uint32_t c) {
                                                         // NULL rows sort apart from the order: with NULLs
                                                         // first, a goes before c only when a is NULL and c
                                                         // is not; with NULLs last, only when c is NULL and a
                                                         // is not; two NULLs are equal.
                                                         if (null[a] || null[c])
                                                             return null[a] != null_last &&
                                                                    !null[c] != null_last;
                                                         const int r = text_cmp(text[a], text[c]);
                                                         return order == 'A' ? r < 0 : r > 0;
                                                     });
                                    // Rows are checked by their keys, since equal texts may come
                                    // out in any row order; ties records whether any two
                                    // neighbours share a text.
                                    bool ties = false;
                                    for (uint32_t i = 0; i < n; i++) {
                                        const uint32_t g = one.rows[i], w = want[i];
                                        ASSERT_EQ(null[g], null[w]) << "NULL at " << i;
                                        if (!null[g]) {
                                            ASSERT_EQ(text[g], text[w]) << "key at " << i;
                                        }
                                        ties = ties || (i > 0 && !null[w] && !null[want[i - 1]] &&
                                                        text[w] == text[want[i - 1]]);
                                    }
                                    // Distinct texts have one order.
                                    if (!ties && null_at == n) {
                                        EXPECT_EQ(one.rows, want);
                                    }
                                }
                }
        }
}

// Lead keys by group: one value on most rows, groups of one, groups of a
// few; the value of a group from its number.
struct LeadShape {
    const char *name;
    uint32_t (*group)(uint32_t i, std::mt19937 &rng);
};

// Lead group numbers per row; put_lead turns each number into a value of the column's type.
const LeadShape kLeadShapes[] = {
    {"one dominant group",
     [](uint32_t, std::mt19937 &rng) { return rng() % 20 ? 5u : uint32_t(rng() % 50); }},
    {"groups of one", [](uint32_t i, std::mt19937 &) { return i * 3 + 1; }},
    {"groups of a few", [](uint32_t, std::mt19937 &rng) { return uint32_t(rng() % 40); }},
    {"in order with runs", [](uint32_t i, std::mt19937 &) { return i / 4; }},
    {"against the order", [](uint32_t i, std::mt19937 &) { return 100000 - i; }},
    {"one group", [](uint32_t, std::mt19937 &) { return 9u; }},
};

// Group 5 becomes -15 as INT, -15 shifted up 40 bits as BIGINT, 5/4-3 = -1.75 as DOUBLE, and
// 1995-01-01 as a datetime; group 35 gives 1995-02-01. The datetime zone follows the cell, not the
// group, and is 0, 60 or 120.
void put_lead(Batch &b, uint32_t cell, uint16_t type, uint32_t g)
{
    switch (type) {
    case NTYPE_INT:
        b.put<int32_t>(0, cell, int32_t(g) - 20);
        break;
    case NTYPE_BIGINT:
        b.put<int64_t>(0, cell, (int64_t(g) - 20) * (int64_t(1) << 40));
        break;
    case NTYPE_DOUBLE: // group 0 holds both zeros: one value, two chains
        // For group 0, odd cells get -0.0 and even cells +0.0, equal to the comparator but with
        // different bucket chains.
        b.put<double>(0, cell, g == 0 ? (cell % 2 ? -0.0 : 0.0) : double(g) / 4 - 3);
        break;
    default:
        b.put<wvtime>(0, cell,
                      ts(int16_t(1990 + g % 30), uint8_t(1 + g / 30 % 12), 1, 0, 0, 0, 0,
                         int16_t(cell % 3 * 60)));
        break;
    }
}

TEST_F(SortTextRowsTest, LeadingNumericKeyRunsGoOnFromTheRows)
{
    const uint16_t kLeadTypes[] = {NTYPE_INT, NTYPE_BIGINT, NTYPE_DOUBLE, NTYPE_DATETIME};
    // A zero budget as well as 64 megabytes; with zero the lead runs are taken by comparator, not
    // by bucket chain.
    for (uint32_t limit : {64u, 0u})
        for (const LeadShape &sh : kLeadShapes)
            for (uint16_t type : kLeadTypes)
                for (uint32_t n : {2u, 65u, 700u, 1500u}) {
                    Budget budget(limit);
                    std::mt19937 rng(n + type);
                    std::vector<uint32_t> group(n);
                    std::vector<std::string> text(n);
                    for (uint32_t r = 0; r < n; r++) {
                        group[r] = sh.group(r, rng);
                        // Ties in the second key too, where a third key decides.
                        text[r] = random_text(rng, 2, 3);
                    }
                    std::vector<uint32_t> list(n);
                    for (uint32_t i = 0; i < n; i++)
                        list[i] = i;
                    std::shuffle(list.begin(), list.end(), rng);
                    for (int null_in : {-1, 0, 1}) // a NULL row in no key, the lead, the second
                        for (bool with_sel : {false, true}) {
                            Tracker tr;
                            Batch b(tr, {type, NTYPE_VARCHAR, NTYPE_INT}, n);
                            std::vector<uint16_t> sel(n);
                            for (uint32_t r = 0; r < n; r++)
                                sel[r] = uint16_t(with_sel ? (r * 7 + 3) % n : r);
                            // For n 700, a multiple of 7, the cells would collide, so the selector
                            // falls back to the identity.
                            if (n % 7 == 0)
                                for (uint32_t r = 0; r < n; r++)
                                    sel[r] = uint16_t(r);
                            for (uint32_t r = 0; r < n; r++) {
                                put_lead(b, sel[r], type, group[r]);
                                b.str(1, sel[r], text[r]);
                                b.put<int32_t>(2, sel[r], int32_t(r % 5));
                            }
                            // The NULL goes into the lead or second key of the row in the middle
                            // of the input list, found through the selector.
                            if (null_in >= 0)
                                b.null(uint16_t(null_in), sel[list[n / 2]]);
                            if (with_sel)
                                for (uint16_t c = 0; c < 3; c++)
                                    b.b->cols[c].row_sel = sel.data();
                            // "DAD" sorts the lead and the third key descending and the text
                            // ascending.
                            for (const char *orders : {"AAA", "DAD"})
                                for (bool null_last : {false, true})
                                    for (int32_t flag : {0, 4}) {
                                        SCOPED_TRACE(testing::Message()
                                                     << sh.name << ", type " << type << ", n " << n
                                                     << ", budget " << limit << ", NULL in "
                                                     << null_in << ", selector " << with_sel
                                                     << ", orders " << orders << ", NULL last "
                                                     << null_last << ", SORT_FLAG " << flag);
                                        Params::set(wv::dl::PARA_SORT_FLAG, flag);
                                        const char nl[] = {char(null_last), char(null_last),
                                                           char(null_last), 0};
                                        const char *nlp = null_last ? nl : nullptr;
                                        Session s;
                                        const size_t base = tr.blocks();
                                        Sorted all =
                                            sort_list(s, tr, b, list, {0, 1, 2}, orders, nlp);
                                        ASSERT_EQ(all.rc, 0);
                                        EXPECT_EQ(all.count, n);
                                        EXPECT_EQ(tr.blocks(), base);
                                        // The driver's own one-key sorts, put together: the
                                        // lead, then each run of two or more rows on the
                                        // rest.
                                        Sorted lead = sort_list(s, tr, b, list, {0},
                                                                std::string(1, orders[0]), nlp);
                                        ASSERT_EQ(lead.rc, 0);
                                        auto cell = [&](uint16_t c, uint32_t r) {
                                            return b.cell(c, sel[r]);
                                        };
                                        auto is_null = [&](uint16_t c, uint32_t r) {
                                            return b.flag(c, sel[r]) == 0;
                                        };
                                        std::vector<uint32_t> want;
                                        // With a nonzero SORT_FLAG and a budget the lead is
                                        // treated as bucket sorted, so its runs are runs of equal
                                        // bucket chains; otherwise they are runs the type's
                                        // comparator finds equal.
                                        const bool chains = flag != 0 && limit != 0;
                                        sort2_cmp_fn cmp = sort2_simple_fun_search(type);
                                        // Two NULL leads count as one run; a NULL and a value
                                        // never do.
                                        auto same_lead = [&](uint32_t a, uint32_t c) {
                                            if (is_null(0, a) || is_null(0, c))
                                                return is_null(0, a) && is_null(0, c);
                                            if (chains)
                                                return sorttest::bucket_chain(type, cell(0, a)) ==
                                                       sorttest::bucket_chain(type, cell(0, c));
                                            return cmp(nullptr, cell(0, a), cell(0, c), 0) == 0;
                                        };
                                        // Each run of equal leads is cut from the lead sort; a run
                                        // of two or more is sorted on keys 1 and 2 with the
                                        // remaining orders, e.g. "AD" after "DAD", and the runs
                                        // are joined in lead order.
                                        for (uint32_t i = 0; i < n;) {
                                            uint32_t e = i + 1;
                                            while (e < n && same_lead(lead.rows[i], lead.rows[e]))
                                                e++;
                                            std::vector<uint32_t> run(lead.rows.begin() + i,
                                                                      lead.rows.begin() + e);
                                            if (run.size() > 1) {
                                                Sorted rest = sort_list(s, tr, b, run, {1, 2},
                                                                        orders + 1, nlp);
                                                ASSERT_EQ(rest.rc, 0);
                                                run = rest.rows;
                                            }
                                            want.insert(want.end(), run.begin(), run.end());
                                            i = e;
                                        }
                                        EXPECT_EQ(all.rows, want);
                                        // Keys against the comparators, wherever the rows went.
                                        for (uint32_t i = 1; i < n; i++) {
                                            const uint32_t a = all.rows[i - 1], c = all.rows[i];
                                            int r = 0;
                                            for (uint16_t k = 0; k < 3 && r == 0; k++) {
                                                // A NULL against a value decides the pair before the
                                                // order is applied, since continue skips the 'D'
                                                // flip: NULL placement does not turn with a
                                                // descending order. Two NULLs go on to the next key.
                                                if (is_null(k, a) || is_null(k, c)) {
                                                    if (is_null(k, a) != is_null(k, c))
                                                        r = (is_null(k, a) ? -1 : 1) *
                                                            (null_last ? -1 : 1);
                                                    continue;
                                                }
                                                if (k == 0 && chains) {
                                                    // The bucket sort's order: -0.0 before +0.0.
                                                    const auto x = sorttest::bucket_chain(
                                                                   type, cell(0, a)),
                                                               y = sorttest::bucket_chain(
                                                                   type, cell(0, c));
                                                    // Chains compare level by level, so -0.0 falls
                                                    // before +0.0 here although the comparator calls
                                                    // them equal.
                                                    r = (x > y) - (x < y);
                                                } else {
                                                    r = sort2_simple_fun_search(b.b->types[k])(
                                                        nullptr, cell(k, a), cell(k, c), 0);
                                                }
                                                if (orders[k] == 'D')
                                                    r = -r;
                                            }
                                            ASSERT_LE(r, 0) << "rows out of order at " << i;
                                        }
                                    }
                        }
                }
}

// Row numbers outside the batch are refused before any row moves, for a
// sort of several keys as for one.
TEST_F(SortTextRowsTest, BadRowNumbersAreRefused)
{
    Budget budget(64);
    const uint32_t n = 200;
    Tracker tr;
    Batch b(tr, {NTYPE_INT, NTYPE_VARCHAR}, n);
    for (uint32_t r = 0; r < n; r++) {
        b.put<int32_t>(0, r, int32_t(r % 3));
        b.str(1, r, std::to_string(r * 7919 % 1000));
    }
    // Column 0's capacity is the first number outside the batch, so cap + at is always out of
    // range.
    const uint32_t cap = b.b->cols[0].data->capacity;
    Params::set(wv::dl::PARA_SORT_FLAG, 4);
    for (std::vector<uint16_t> cols : {std::vector<uint16_t>{0, 1}, std::vector<uint16_t>{1}})
        for (uint32_t at : {0u, 64u, n - 1}) {
            SCOPED_TRACE(testing::Message() << cols.size() << " keys, bad number at " << at);
            std::vector<uint32_t> rows(n);
            for (uint32_t i = 0; i < n; i++)
                rows[i] = i;
            // One bad row number at the start, at place 64 or at the end of the list, in a sort of
            // two keys and of one.
            rows[at] = cap + at;
            Session s;
            Sorted r = sort_list(s, tr, b, rows, cols, "AA", nullptr);
            // The sort fails with -543, and the session records that code against bdta3_sort_low.
            EXPECT_EQ(r.rc, -543);
            EXPECT_TRUE(s.has(-543, "bdta3_sort_low"));
            // The row list is left as it was given, bad number included.
            EXPECT_EQ(r.rows, rows);
        }
}

} // namespace
} // namespace sort_text_rows_test
