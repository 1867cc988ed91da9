// The comparator selector, and values it calls equal folding alike under
// both single-value selectors.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <random>

#include "../../bop/fold_support.h"
#include "../../dta/dta_support.h"
#include "wv/hc.h"

namespace
{

// Checks that hc_get_cmp_fun maps each type code to its comparator, returning null for codes it
// has none for, and that either blank-padding word switches code 2 to the blank-aware string
// compare. The second test draws a small random domain of values per type. For every pair the
// chosen comparator calls equal, it checks that both fold selectors give the same fold. This runs
// over two charsets, five case/blank/compatibility settings and both values of fold_fnv1a. The
// first test resets global_dta_var as a whole, and the second restores the calc case word it
// changes.
class CmpSelect : public dtatest::BatchTest
{
};

TEST_F(CmpSelect, ComparatorByTypeCode)
{
    // Starts from a zeroed state so that neither blank-padding word is set and the table below
    // sees the default mapping.
    global_dta_var = dta_var{};
    // Several codes share a comparator (0, 1, 2 and 52 the string compare, 9 and 25 decimal, 16
    // and 26 timestamp); the null entries, 200 among them, are codes the selector must refuse.
    const std::pair<uint16_t, hc_cmp_fn> table[] = {
        {0, dta_cmp_str},
        {1, dta_cmp_str},
        {2, dta_cmp_str},
        {17, dta_cmp_bin},
        {18, dta_cmp_bin},
        {52, dta_cmp_str},
        {3, dta_cmp_int},
        {7, dta_cmp_int},
        {8, dta_cmp_int64},
        {9, dta_cmp_dec},
        {25, dta_cmp_dec},
        {10, dta_cmp_float},
        {11, dta_cmp_double},
        {12, dta_cmp_blob},
        {14, dta_cmp_date},
        {15, dta_cmp_time},
        {16, dta_cmp_timestamp},
        {26, dta_cmp_timestamp},
        {19, dta_cmp_clob},
        {20, dta_cmp_ivym},
        {21, dta_cmp_ivdt},
        {22, dta_cmp_time_tz},
        {23, dta_cmp_datetime_tz},
        {27, dta_cmp_datetime_tz},
        {28, dta_cmp_rowid},
        {4, nullptr},
        {13, nullptr},
        {29, nullptr},
        {51, nullptr},
        {53, nullptr},
        {200, nullptr},
    };
    // The code is streamed into the failure message so that a mismatch names the type.
    for (const auto &[t, f] : table)
        EXPECT_EQ(f, hc_get_cmp_fun(t)) << t;
    // blank_pad_mode2 switches only code 2 to the blank-aware compare; code 1 keeps the plain
    // string compare.
    global_dta_var.blank_pad_mode2 = 1;
    EXPECT_EQ(&dta_cmp_str_with_blank, hc_get_cmp_fun(2));
    EXPECT_EQ(&dta_cmp_str, hc_get_cmp_fun(1));
    global_dta_var.blank_pad_mode2 = 0;
    // With blank_pad_mode2 cleared, blank_pad_mode on its own also selects the blank-aware compare
    // for code 2.
    global_dta_var.blank_pad_mode = 1;
    EXPECT_EQ(&dta_cmp_str_with_blank, hc_get_cmp_fun(2));
}

// Values of one type from a small domain, so that equal pairs are common.
struct Values {
    std::vector<std::unique_ptr<foldtest::StrValue>> strs;
    std::vector<dop_data> fixed;
    std::vector<const dop_data *> all;
};

// Draws 300 values of one type from narrow choices (strings of up to three parts, five integers, a
// few floats, two days, three hours), so equal pairs are frequent; types not handled below get a
// zeroed value with only the flag set.
Values make(uint16_t type, std::mt19937_64 &rng)
{
    Values v;
    // The parts mix case, a space, two multi-byte sequences and an embedded zero byte, so case
    // words, blank padding and byte-wise binaries all meet differing inputs.
    static const char *parts[] = {"a", "A", " ", "b", "\xC3\xA9", "\xC3\x89", "\0"};
    for (int i = 0; i < 300; ++i) {
        uint64_t r = rng();
        dop_data d{};
        d.flag = 1;
        switch (type) {
        case 0:
        case 1:
        case 2:
        case 17:
        case 18: {
            std::string s;
            for (int k = int(r % 4); k > 0; --k) {
                const char *p = parts[rng() % 7];
                // A part whose first byte is zero is the embedded NUL; read as a C string it would
                // be empty, so it is appended as one explicit zero byte.
                s += p[0] == 0 ? std::string(1, '\0') : std::string(p);
            }
            v.strs.push_back(std::make_unique<foldtest::StrValue>(s));
            // n_blank is set to 0 or 1 at random, so values differing only in it reach both the
            // comparator and the folds.
            v.strs.back()->v.str.n_blank = uint32_t(rng() % 2);
            // continue skips the push into fixed, since the string value is already owned by strs.
            continue;
        }
        case 10: {
            // Both zero signs and NaNs of both signs are included, since a compare may call +0 and
            // -0, or two NaNs, equal while their bits differ.
            const float fs[] = {0.0f, -0.0f, 1.5f, -1.5f, NAN, -NAN};
            d.f4.v = fs[r % 6];
            break;
        }
        case 11: {
            const double ds[] = {0.0, -0.0, 2.5, NAN, -NAN};
            d.f8.v = ds[r % 5];
            // About one value in seven becomes a quiet NaN whose low 24 bits come from r, so NaNs
            // with differing payloads are compared too.
            if (r % 7 == 0) { // a NaN with a payload of its own
                uint64_t bits = 0x7FF8000000000000ull | (r >> 40);
                memcpy(&d.f8.v, &bits, 8);
            }
            break;
        }
        case 7:
            // r % 5 minus 2 gives values from -2 to 2.
            d.i4.v = int32_t(r % 5) - 2;
            break;
        case 8:
            d.i8.v = int64_t(r % 5) - 2;
            break;
        case 16:
        case 23: {
            wvtime &t = d.time.v;
            t.year = 2024;
            t.month = 3;
            t.day = uint8_t(1 + r % 2);
            t.hour = uint8_t(r % 3);
            t.minute = uint8_t((r >> 8) % 2);
            // For type 23 the zone is 0, 60 or 120 and the hour is raised by zone/60 (zone 120
            // adds 2); type 16 always gets zone 1000.
            t.zone = type == 23 ? int16_t(60 * ((r >> 16) % 3)) : int16_t(1000);
            if (type == 23)
                t.hour = uint8_t(t.hour + t.zone / 60);
            break;
        }
        default:
            break;
        }
        v.fixed.push_back(d);
    }
    // all is filled only after both vectors are complete, since growing either would move the
    // elements its pointers address.
    for (auto &s : v.strs)
        v.all.push_back(s->get());
    for (auto &d : v.fixed)
        v.all.push_back(&d);
    return v;
}

TEST_F(CmpSelect, CompareEqualValuesFoldEqual)
{
    dtatest::Session sess;
    struct Setting {
        int32_t case_word, blank, mode;
    };
    // Each row is a case word, a blank-padding word and a compatibility mode; the last row tries
    // mode 3 with the case word set.
    const Setting settings[] = {{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 3}};
    // The host sets the string compare's and the string folds' case words
    // from one parameter; binaries compare and fold byte by byte whatever
    // it says.
    const int32_t calc_case = global_calc_var.case_sensitive;
    for (int charset : {0, 1}) {
        dtatest::set_charset(charset);
        for (const auto &st : settings) {
            global_dta_var.case_sensitive = st.case_word;
            global_calc_var.case_sensitive = st.case_word;
            dtatest::set_charset(charset);
            global_dta_var.blank_pad_mode = st.blank;
            global_dta_var.compatible_mode = st.mode;
            for (uint16_t type : {0, 1, 2, 17, 18, 7, 8, 10, 11, 16, 23}) {
                // Seeding by type gives each type the same values under every setting, so a
                // failure repeats with the same data.
                std::mt19937_64 rng(type * 7 + 1);
                Values vals = make(type, rng);
                hc_cmp_fn cmp = hc_get_cmp_fun(type);
                ASSERT_NE(nullptr, cmp);
                for (uint8_t fnv : {0, 1}) {
                    global_dta_var.fold_fnv1a = fnv;
                    // Both fold selectors are tried under each fold_fnv1a value, so the flag's
                    // effect on either selector is covered.
                    for (hc_fold_fn fold : {hc_get_fold_fun(type), hc_get_fold_fnv1_fun(type)}) {
                        ASSERT_NE(nullptr, fold);
                        int bad = 0;
                        // Only pairs the comparator calls equal are checked, since only equality
                        // must carry over to folds; reporting stops after three failures to keep
                        // the output short.
                        for (size_t i = 0; i < vals.all.size() && bad < 3; ++i) {
                            for (size_t j = i + 1; j < vals.all.size() && bad < 3; ++j) {
                                if (cmp(sess.get(), vals.all[i], vals.all[j], 0) != 0)
                                    continue;
                                int32_t e1, e2;
                                uint32_t f1 = fold(sess.get(), vals.all[i], &e1);
                                uint32_t f2 = fold(sess.get(), vals.all[j], &e2);
                                if (f1 != f2) {
                                    ++bad;
                                    ADD_FAILURE()
                                        << "type " << type << " charset " << charset << " case "
                                        << st.case_word << " blank " << st.blank << " mode "
                                        << st.mode << " fnv " << int(fnv) << ": values " << i
                                        << ", " << j << " compare equal, fold " << f1 << ", " << f2;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    global_calc_var.case_sensitive = calc_case;
}

} // namespace
