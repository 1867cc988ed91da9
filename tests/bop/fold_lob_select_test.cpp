// LOB folds over the test host's LOB store, the fold selectors, and the
// pairing of each selected fold with the compare it serves.
#include <gtest/gtest.h>

#include <string.h>

#include <random>

#include "../dta/dta_support.h"
#include "fold_support.h"
#include "wv/bdta3_sort.h"
#include "wv_dta_host.h"

using namespace foldtest;

namespace
{

// Tests the LOB folds against a LobHost that serves locator contents and counts opens, reads and
// bytes asked. It also tests the batch and single-value fold selectors under the global_dta_var
// settings, and checks that values a sort2 compare calls equal also fold equal under the folds
// selected for that setting. LobFold runs the base SetUp before wvtest::LobHost::install and keeps
// a Session whose stack receives the batch members' errors. The LOB tests build locators with
// host.locator, then check the fold, the error word or the session stack, and the host counters.
class LobFold : public wvtest::DtaHostTest
{
  protected:
    void SetUp() override
    {
        DtaHostTest::SetUp();
        wvtest::LobHost::install();
    }
    wvtest::LobHost host;
    dtatest::Session sess;
};

TEST_F(LobFold, SingleValueFoldsReadUpToTheLimitUntrimmed)
{
    struct Case {
        std::string bytes;
        uint8_t kind;
        // UINT64_MAX means the locator's length field is set to the bytes' length.
        uint64_t len_field; // UINT64_MAX: the bytes' length
        uint32_t plain_cs, plain_ncs, fnv_cs, fnv_ncs;
        uint32_t want_max; // bytes asked
    };
    const std::string big(40000, 'q');
    // Reads stop at 32767 bytes: a 40000-byte LOB folds as its first 32767, and the ncs FNV-1a one
    // as 32767 'Q's. A length field of 0xFFFFFFFF still asks for 32767. "a " keeps its blank
    // (8289, not 97). The empty case is checked against 0 by the branch below, not by its listed
    // folds.
    const Case cases[] = {
        {"abc", 2, UINT64_MAX, 49572422u, 38198726u, 2796870176u, 3908013440u, 3},
        {"a", 2, UINT64_MAX, 97u, 65u, 97u, 65u, 1},
        {"a ", 2, UINT64_MAX, 8289u, 8257u, 8289u, 8257u, 2}, // not trimmed
        {"   ", 4, UINT64_MAX, ref_mix("   ", false), ref_mix("   ", true), ref_fnv("   ", 0),
         ref_fnv("   ", 0), 3},
        {big, 2, UINT64_MAX, ref_sampled(big.substr(0, 32767), false),
         ref_sampled(big.substr(0, 32767), true), ref_fnv(big.substr(0, 32767), 0),
         ref_fnv(std::string(32767, 'Q'), 0), 32767},
        {"xyz", 2, 0xFFFFFFFFu, ref_mix("xyz", false), ref_mix("xyz", true), ref_fnv("xyz", 0),
         ref_fnv("XYZ", 0), 32767}, // unknown length
        {"", 2, UINT64_MAX, 1u, 1u, 0u, 0u, 0},
    };
    uint64_t id = 1;
    for (const auto &c : cases) {
        // Each locator gets a fresh id.
        StrValue v(host.locator(id++, c.bytes, c.kind, c.len_field));
        const hc_fold_fn fns[] = {hc_get_blob_cs_fold, hc_get_clob_ncs_fold,
                                  hc_get_blob_cs_fold_fnv1a, hc_get_clob_ncs_fold_fnv1a};
        const uint32_t want[] = {c.plain_cs, c.plain_ncs, c.fnv_cs, c.fnv_ncs};
        for (int k = 0; k < 4; ++k) {
            int32_t err = 99;
            // Reset per call so the open count below belongs to this fold alone.
            host.opens = 0;
            uint32_t f = fns[k](sess.get(), v.get(), &err);
            if (c.bytes.empty()) {
                // Length 0 folds to 0 without a host call.
                EXPECT_EQ(0u, f);
                EXPECT_EQ(0, host.opens);
                continue;
            }
            EXPECT_EQ(want[k], f) << k << " " << c.bytes.substr(0, 8);
            EXPECT_GE(err, 0);
            // Exactly one open per fold, asking the host for want_max bytes.
            EXPECT_EQ(1, host.opens);
            EXPECT_EQ(c.want_max, host.last_max);
        }
    }
    // Across the cases the host saw both text reads and blob reads.
    EXPECT_GT(host.text_reads, 0);
    EXPECT_GT(host.blob_reads, 0);
    dop_data null{};
    // err starts at 5, so the check below shows that a NULL value folds to 0 and sets the error
    // word to 0.
    int32_t err = 5;
    EXPECT_EQ(0u, hc_get_blob_cs_fold(sess.get(), &null, &err));
    EXPECT_EQ(0, err);
}

TEST_F(LobFold, SingleValueFailuresComeBackThroughTheErrorWord)
{
    StrValue v(host.locator(1, "hello"));
    int32_t err = 0;
    // An open failure returns fold 0 and passes the host's code through err.
    host.open_fail = -7001;
    EXPECT_EQ(0u, hc_get_blob_cs_fold(sess.get(), v.get(), &err));
    EXPECT_EQ(-7001, err);
    host.open_fail = 0;
    host.read_fail = -7002;
    // The read counters together count every read so far, so +1 makes the very next read fail.
    host.read_fail_at = host.blob_reads + host.text_reads + 1;
    EXPECT_EQ(0u, hc_get_clob_cs_fold(sess.get(), v.get(), &err));
    EXPECT_EQ(-7002, err);
    host.read_fail = 0;
    // A host claiming more bytes than the buffer holds is not believed.
    host.overclaim = true;
    EXPECT_EQ(0u, hc_get_blob_ncs_fold(sess.get(), v.get(), &err));
    EXPECT_EQ(-543, err);
    host.overclaim = false;
    // A locator that ends before its length field.
    StrValue shortloc(std::string("\x02\1\0\0\0\0\0\0\0\5", 10));
    EXPECT_EQ(0u, hc_get_blob_cs_fold_fnv1a(sess.get(), shortloc.get(), &err));
    EXPECT_EQ(-9114, err);
    std::string loc4 = host.locator(2, "abc", 4);
    // A kind-4 locator cut to 46 bytes is also rejected with -9114.
    StrValue short4(loc4.substr(0, 46));
    EXPECT_EQ(0u, hc_get_blob_cs_fold(sess.get(), short4.get(), &err));
    EXPECT_EQ(-9114, err);
    // An empty slot is an internal error, not a fold of nothing.
    global_dta_hook.lob_read_alt = nullptr;
    EXPECT_EQ(0u, hc_get_clob_cs_fold(sess.get(), v.get(), &err));
    EXPECT_EQ(-543, err);
}

TEST_F(LobFold, BatchFoldsTrimOpenOnceAndStopAtAFailingRow)
{
    Column col(sizeof(colstr));
    const std::string big(40000, 'z');
    // Row 1 holds blanks only, row 2 is empty, row 3 is over the 32767 limit and row 5 ends in
    // blanks.
    std::vector<std::string> contents = {"abc", "  ", "", big, "a", "abc  ", "q", "r", "s", "t"};
    for (size_t i = 0; i < contents.size(); ++i)
        col.str(host.locator(i + 1, contents[i]));
    col.flags[6] = 0; // NULL row
    struct Member {
        bfd_fold_fn f;
        bool fnv, ncs;
    };
    const Member members[] = {{bfd_blob_cs, false, false},
                              {bfd_clob_ncs, false, true},
                              {bfd_blob_cs_fnv1a, true, false},
                              {bfd_clob_ncs_fnv1a, true, true}};
    for (const auto &m : members) {
        host.opens = 0;
        auto out = col.fold(m.f);
        // One open for the whole batch of ten rows.
        EXPECT_EQ(1, host.opens);
        for (size_t i = 0; i < contents.size(); ++i) {
            // Each row must match the single-value varlen fold of its first 32767 bytes, in the
            // member's case and family.
            std::string b = contents[i].substr(0, 32767);
            StrValue v(b);
            int32_t err;
            uint32_t want = m.fnv ? (m.ncs ? hc_get_varlen_ncs_fold_fnv1a
                                           : hc_get_varlen_cs_fold_fnv1a)(nullptr, v.get(), &err)
                                  : (m.ncs ? hc_get_varlen_ncs_fold
                                           : hc_get_varlen_cs_fold)(nullptr, v.get(), &err);
            EXPECT_EQ(i == 6 ? 0u : want, out[i]) << i;
        }
        // A blanks-only row folds 1 in the plain members and 0 in the FNV-1a ones.
        EXPECT_EQ(m.fnv ? 0u : 1u, out[1]); // blanks only
        EXPECT_EQ(0u, out[2]);              // empty
        EXPECT_EQ(32767u, host.last_max);
    }
    // A read failing at row 3 of 10: out[3] is 0, the rest untouched.
    host.read_fail = -7100;
    host.read_fail_at = host.blob_reads + host.text_reads + 4;
    bdta3_col *slot = col.finish();
    // 0xABCD marks rows the member never wrote.
    std::vector<uint32_t> out(10, 0xABCDu);
    // Cleared so that has() sees only this call's entry.
    sess.clear();
    // The member returns the read's code. Rows before the failing one are folded, out[3] is
    // written 0, and rows 4..9 keep the fill, so the loop stops at the failing row.
    EXPECT_EQ(-7100, bfd_blob_ncs(sess.get(), slot, 10, out.data()));
    EXPECT_EQ(0u, out[3]);
    for (int i = 4; i < 10; ++i)
        EXPECT_EQ(0xABCDu, out[i]);
    EXPECT_TRUE(sess.has(-7100, "bfd_lob_ncs"));
    host.read_fail = 0;
    // One row named throughout is read once by the case-sensitive forms.
    col.sel = {4, 4, 4, 4};
    int before = host.blob_reads;
    auto same = col.fold(bfd_blob_cs);
    EXPECT_EQ(before + 1, host.blob_reads);
    EXPECT_EQ(std::vector<uint32_t>(4, 97u), same);
    // n = 0: no host call.
    host.opens = 0;
    // n = 0 with a null output pointer returns 0 and opens nothing.
    EXPECT_EQ(0, bfd_clob_cs(sess.get(), slot, 0, nullptr));
    EXPECT_EQ(0, host.opens);
    // Empty slots: -543 on the stack.
    global_dta_hook.lob_open = nullptr;
    sess.clear();
    EXPECT_EQ(-543, bfd_blob_cs_fnv1a(sess.get(), slot, 2, out.data()));
    EXPECT_TRUE(sess.has(-543, "bfd_lob_cs_fnv1a"));
}

/* ---- Selectors ---- */

class Select : public wvtest::DtaHostTest
{
};

TEST_F(Select, BatchSelectorsByTypeFlagsAndSettings)
{
    auto &v = global_dta_var;
    // Starts each test from default settings.
    v = dta_var{};
    // By default type 2 selects the ncs member. Flag 0x100 selects cs, and with 0x300 (both bits)
    // the 0x100 bit wins.
    EXPECT_EQ(&bfd_varlen_ncs, bfd_get_fold_fun(2, 0));
    EXPECT_EQ(&bfd_varlen_cs, bfd_get_fold_fun(2, 0x100));
    EXPECT_EQ(&bfd_varlen_cs, bfd_get_fold_fun(2, 0x300));
    v.case_sensitive = 1;
    EXPECT_EQ(&bfd_varlen_cs, bfd_get_fold_fun(2, 0));
    // With case_sensitive set, flag 0x200 selects ncs. The next two checks show that types 12 and
    // 17 ignore the flag.
    EXPECT_EQ(&bfd_varlen_ncs, bfd_get_fold_fun(2, 0x200));
    EXPECT_EQ(&bfd_blob_cs, bfd_get_fold_fun(12, 0x200));   // flags leave LOBs alone
    EXPECT_EQ(&bfd_varlen_cs, bfd_get_fold_fun(17, 0x200)); // and binaries
    v.fold_fnv1a = 1;
    // With fold_fnv1a set, the first selector picks the FNV-1a string member but plain int64. The
    // second selector gives the reverse: plain strings and FNV-1a int64.
    EXPECT_EQ(&bfd_varlen_cs_fnv1a, bfd_get_fold_fun(2, 0));
    EXPECT_EQ(&bfd_int64, bfd_get_fold_fun(8, 0));
    EXPECT_EQ(&bfd_varlen_cs, bfd_get_fold_fun2(2, 0));
    EXPECT_EQ(&bfd_int64_fnv1a, bfd_get_fold_fun2(8, 0));
    EXPECT_EQ(&bfd_clob_cs, bfd_get_fold_fun2(19, 0));
    EXPECT_EQ(&bfd_varlen_with_blank_cs, bfd_get_fold_fun3(1, 0));
    v.blank_pad_mode = 1;
    // In blank-pad mode the second selector gives type 2 the with-blank member and type 0 the
    // plain one.
    EXPECT_EQ(&bfd_varlen_with_blank_cs, bfd_get_fold_fun2(2, 0));
    EXPECT_EQ(&bfd_varlen_cs, bfd_get_fold_fun2(0, 0));
    v.fold_fnv1a = 0;
    // With fold_fnv1a off, the second and third selectors give the blank-padding FNV-1a members.
    EXPECT_EQ(&bfd_varlen_cs_with_blank_fnv1a, bfd_get_fold_fun2(2, 0));
    EXPECT_EQ(&bfd_varlen_ncs_with_blank_fnv1a, bfd_get_fold_fun3(0, 0x200));
    EXPECT_EQ(&bfd_varlen_cs_with_blank_fnv1a, bfd_get_fold_fun3(18, 0));
    // BOOLEAN only through the first selector.
    EXPECT_EQ(&bfd_ge4, bfd_get_fold_fun(13, 0));
    EXPECT_EQ(nullptr, bfd_get_fold_fun2(13, 0));
    EXPECT_EQ(nullptr, bfd_get_fold_fun3(13, 0));
    ntype t{};
    t.type = 13;
    EXPECT_EQ(nullptr, bfd_get_fold_fun_with_len(&t, 0));
    EXPECT_EQ(nullptr, hc_get_fold_fun(13));
    EXPECT_EQ(nullptr, hc_get_fold_fnv1_fun(13));
    // Type codes with no member give nullptr from both batch selectors and the single-value
    // selector.
    for (uint16_t none : {4, 30, 52, 53, 200}) {
        EXPECT_EQ(nullptr, bfd_get_fold_fun(none, 0)) << none;
        EXPECT_EQ(nullptr, bfd_get_fold_fun2(none, 0)) << none;
        EXPECT_EQ(nullptr, hc_get_fold_fun(none)) << none;
    }
    // The alternative DOUBLE fold is the first selector's alone.
    v.double_fold_alt = 1;
    // double_fold_alt changes only bfd_get_fold_fun. The descriptor, second and single-value
    // selectors keep their usual double members.
    EXPECT_EQ(&bfd_double_lpq, bfd_get_fold_fun(11, 0));
    t.type = 11;
    EXPECT_EQ(&bfd_double, bfd_get_fold_fun_with_len(&t, 0));
    EXPECT_EQ(&bfd_double_fnv1a, bfd_get_fold_fun2(11, 0));
    EXPECT_EQ(&hc_get_double_fold, hc_get_fold_fun(11));
    // Mode 3 binaries, also in the FNV-1a single-value selector.
    v.compatible_mode = 3;
    EXPECT_EQ(&bfd_get_binary_fold_in_sqlserver_mode, bfd_get_fold_fun(17, 0));
    EXPECT_EQ(&bfd_get_binary_fold_in_sqlserver_mode, bfd_get_fold_fun3(18, 0));
    EXPECT_EQ(&hc_get_binary_fold_in_sqlserver_mode, hc_get_fold_fnv1_fun(17));
}

TEST_F(Select, DescriptorSelector)
{
    auto &v = global_dta_var;
    v = dta_var{};
    ntype t{};
    t.type = 14;
    // Types 14, 22 and 27 select by type alone, with len still 0.
    EXPECT_EQ(&bfd_ge4, bfd_get_fold_fun_with_len(&t, 0));
    t.type = 22;
    EXPECT_EQ(&bfd_time, bfd_get_fold_fun_with_len(&t, 0));
    t.type = 27;
    EXPECT_EQ(&bfd_datetime, bfd_get_fold_fun_with_len(&t, 0));
    t.type = 0;
    t.len = 2;
    // A string descriptor of length 2 follows the usual case choice, ncs by default.
    EXPECT_EQ(&bfd_varlen_ncs, bfd_get_fold_fun_with_len(&t, 0));
    // CHAR(1) folds by its byte only when the column compares case by case:
    // otherwise 'a' and 'A' (equal) would fold 97 and 65.
    t.len = 1;
    EXPECT_EQ(&bfd_varlen_ncs, bfd_get_fold_fun_with_len(&t, 0));
    EXPECT_EQ(&bfd_char1, bfd_get_fold_fun_with_len(&t, 0x100));
    v.case_sensitive = 1;
    v.fold_fnv1a = 1;
    // With case_sensitive set, CHAR(1) takes bfd_char1 without a flag. Flag 0x200 then gives the
    // ncs FNV-1a member.
    EXPECT_EQ(&bfd_char1, bfd_get_fold_fun_with_len(&t, 0));
    EXPECT_EQ(&bfd_varlen_ncs_fnv1a, bfd_get_fold_fun_with_len(&t, 0x200));
}

TEST_F(Select, SingleValueSelectors)
{
    auto &v = global_dta_var;
    v = dta_var{};
    // The single-value selectors follow the same defaults: ncs for strings and LOBs.
    EXPECT_EQ(&hc_get_varlen_ncs_fold, hc_get_fold_fun(0));
    EXPECT_EQ(&hc_get_varlen_ncs_fold_fnv1a, hc_get_fold_fnv1_fun(2));
    EXPECT_EQ(&hc_get_l4_fold, hc_get_fold_fun(29));
    EXPECT_EQ(&hc_get_int_fnv1_fold, hc_get_fold_fnv1_fun(7));
    EXPECT_EQ(&hc_get_datetime_fold, hc_get_fold_fun(14));
    EXPECT_EQ(&hc_get_blob_ncs_fold, hc_get_fold_fun(12));
    v.case_sensitive = 1;
    v.fold_fnv1a = 1;
    // With fold_fnv1a set, hc_get_fold_fun returns FNV-1a members for types 1 and 19 but keeps the
    // plain rowid fold for type 28.
    EXPECT_EQ(&hc_get_varlen_cs_fold_fnv1a, hc_get_fold_fun(1));
    EXPECT_EQ(&hc_get_clob_cs_fold_fnv1a, hc_get_fold_fun(19));
    EXPECT_EQ(&hc_get_rowid_fnv1_fold, hc_get_fold_fnv1_fun(28));
    EXPECT_EQ(&hc_get_rowid_fold, hc_get_fold_fun(28));
}

/* ---- Compare-equal values fold equal ---- */

// Cells from a small alphabet of ASCII and UTF-8 pieces with trailing
// blanks and implied blanks, so that equal pairs are common.
std::string piece(std::mt19937 &rng)
{
    static const char *parts[] = {"a", "A", " ", "b", "\xC3\xA9", "\xC3\x89", "{", "[", "\0"};
    std::string s;
    // Zero to three pieces, so empty cells and many equal cells occur.
    int n = int(rng() % 4);
    for (int i = 0; i < n; ++i) {
        const char *p = parts[rng() % 9];
        // The NUL piece is appended as one byte, because std::string(p) would stop at it and add
        // nothing.
        s += p[0] == 0 ? std::string(1, '\0') : std::string(p);
    }
    return s;
}

class Pairing : public dtatest::BatchTest
{
};

TEST_F(Pairing, CompareEqualImpliesFoldEqual)
{
    struct Setup {
        const char *what;
        // Settings written into global_dta_var, the column type for the selectors, and the compare
        // with its flags that the folds must agree with.
        int32_t case_word, blank_mode, mode;
        uint8_t fnv;
        uint16_t type;
        sort2_cmp_fn cmp;
        uint16_t cmp_flags;
    };
    const Setup setups[] = {
        {"VARCHAR cs", 1, 0, 0, 0, 2, sort2_cmp_simple_str, 0x100},
        {"VARCHAR cs fnv", 1, 0, 0, 1, 2, sort2_cmp_simple_str, 0x100},
        {"VARCHAR ncs", 0, 0, 0, 0, 2, sort2_cmp_simple_str, 0x200},
        {"VARCHAR ncs fnv", 0, 0, 0, 1, 2, sort2_cmp_simple_str, 0x200},
        {"VARCHAR blanks", 1, 1, 0, 0, 2, sort2_cmp_simple_str_with_blank, 0x100},
        {"VARCHAR blanks fnv", 1, 1, 0, 1, 2, sort2_cmp_simple_str_with_blank, 0x100},
        {"VARCHAR blanks ncs", 0, 1, 0, 0, 2, sort2_cmp_simple_str_with_blank, 0x200},
        {"BINARY mode 3", 1, 0, 3, 0, 17, sort2_cmp_binary, 0},
        {"BINARY", 1, 0, 0, 1, 18, sort2_cmp_binary, 0},
    };
    for (int charset : {0, 1}) {
        // Each setup is run under both charsets.
        dtatest::set_charset(charset);
        for (const auto &s : setups) {
            global_dta_var.case_sensitive = s.case_word;
            global_dta_var.blank_pad_mode = s.blank_mode;
            global_dta_var.compatible_mode = s.mode;
            global_dta_var.fold_fnv1a = s.fnv;
            // Batch selectors read flags 0, so the settings words alone pick the folds; the third
            // selector is tried only in blank-pad mode.
            std::vector<bfd_fold_fn> folds = {bfd_get_fold_fun(s.type, 0),
                                              bfd_get_fold_fun2(s.type, 0)};
            if (s.blank_mode == 1)
                folds.push_back(bfd_get_fold_fun3(s.type, 0));
            // The same seed for every setup and charset gives the same 400 cells.
            std::mt19937 rng(23);
            Column col(sizeof(colstr));
            for (int i = 0; i < 400; ++i)
                col.str(piece(rng), s.blank_mode == 1 ? uint32_t(rng() % 3) : 0);
            bdta3_col *slot = col.finish(true);
            // The compare reads the finished slot's colstr cells directly.
            const auto *cells = reinterpret_cast<const colstr *>(slot->data->values);
            for (bfd_fold_fn f : folds) {
                ASSERT_NE(nullptr, f) << s.what;
                auto out = col.fold(f);
                int equal_pairs = 0;
                for (uint32_t i = 0; i < col.rows(); ++i) {
                    for (uint32_t j = i + 1; j < col.rows(); ++j) {
                        // Only pairs the compare calls equal are checked. Unequal cells may still
                        // share a fold.
                        if (s.cmp(nullptr, &cells[i], &cells[j], s.cmp_flags) != 0)
                            continue;
                        ++equal_pairs;
                        EXPECT_EQ(out[i], out[j])
                            << s.what << " charset " << charset << ": \"" << col.strs[i] << "\"+"
                            << cells[i].n_blank << " vs \"" << col.strs[j] << "\"+"
                            << cells[j].n_blank;
                    }
                }
                // Guards against a vacuous pass: the alphabet is small enough that equal pairs
                // must occur.
                EXPECT_GT(equal_pairs, 0) << s.what;
            }
        }
    }
}

} // namespace
