// Typed comparators: the place of NULL, NULL2, SQL_MIN and SQL_MAX in
// every member of the tables, the comparator laws and agreement with a
// native order on random samples per class, the floating NaN and zero
// rules, raw-key members against the value members, the LOB members with
// and without a host, the lookups by blank-padding mode, and the
// interpolation members' examples.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/dta_cmp.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/wvrd.h"
#include "wv_dta_host.h"

namespace dta_cmp_test
{
namespace
{

using dtatest::Session;
using dtatest::Tracker;

// owned holds heap values built by str(); the destructor frees each one's string bytes and then
// the value itself.
class DtaCmp : public wvtest::DtaHostTest
{
  protected:
    Session s;
    Tracker tr;
    std::vector<dop_data *> owned;

    ~DtaCmp() override
    {
        for (dop_data *v : owned) {
            nstr_clear(s.get(), tr.mo(), &v->str);
            delete v;
        }
    }
    // The returned copy shares str.data with the kept value, so it stays readable until the
    // fixture is destroyed. blanks sets n_blank, the count of trailing blanks that are not stored
    // in the bytes.
    dop_data str(const std::string &bytes, uint32_t blanks = 0)
    {
        // Filled in place and kept alive by the fixture: copies of the value
        // point at bytes that stay put.
        auto *keep = new dop_data{};
        owned.push_back(keep);
        EXPECT_EQ(binary_assign_const_ex(s.get(), tr.mo(), &keep->str,
                                         static_cast<uint32_t>(bytes.size()), bytes.data()),
                  0);
        keep->str.n_blank = blanks;
        return *keep;
    }
};

// The flag parameter lets a test build an SQL_MIN or SQL_MAX int whose payload must not decide the
// order.
dop_data i4(int32_t n, uint32_t flag = DOP_FLAG_VALUE)
{
    dop_data v{};
    v.i4 = {flag, n};
    return v;
}
dop_data i8(int64_t n)
{
    dop_data v{};
    v.i8 = {DOP_FLAG_VALUE, n};
    return v;
}
dop_data f4(float x)
{
    dop_data v{};
    v.f4 = {DOP_FLAG_VALUE, x};
    return v;
}
dop_data f8(double x)
{
    dop_data v{};
    v.f8 = {DOP_FLAG_VALUE, x};
    return v;
}
// n is scaled by 10 to the power of scale, so dec(-125, 2) is -1.25 and dec(150, 2) is 1.50.
dop_data dec(int64_t n, uint16_t scale)
{
    dop_data v{};
    v.dec.flag = DOP_FLAG_VALUE;
    EXPECT_EQ(xdec_from_dec_int64(&v.dec.v, n, scale), 0);
    return v;
}
// Minutes, seconds and zone have defaults, so tm(2020, 1, 6) is midnight of that day.
dop_data tm(int y, int mo, int d, int h = 0, int mi = 0, int sec = 0, int16_t zone = 1000)
{
    dop_data v{};
    v.time.flag = DOP_FLAG_VALUE;
    v.time.v.year = static_cast<int16_t>(y);
    v.time.v.month = static_cast<uint8_t>(mo);
    v.time.v.day = static_cast<uint8_t>(d);
    v.time.v.hour = static_cast<uint8_t>(h);
    v.time.v.minute = static_cast<uint8_t>(mi);
    v.time.v.second = static_cast<uint8_t>(sec);
    v.time.v.zone = zone;
    return v;
}
dop_data ym(int32_t years, int32_t months)
{
    dop_data v{};
    v.ym = {DOP_FLAG_VALUE, {years, months, 0x0190}};
    return v;
}
dop_data rowid(int16_t a, int32_t b, int64_t r)
{
    dop_data v{};
    v.rowid = {DOP_FLAG_VALUE, a, b, r};
    return v;
}

TEST_F(DtaCmp, FlagsTakeTheirPlacesInEveryMember)
{
    // Ranks: NULL (0 or 8) < NULL2 < SQL_MIN < values < SQL_MAX, in both
    // directions; descending reverses the two values only.
    dop_data lo = str("a"), hi = str("b");
    // Gives, for each table row, two values in ascending order of the class its comparator reads:
    // strings for codes 0, 1, 2, 17, 18 and 30; int64, decimal, float, double, year-month, the
    // code-21 form, rowid and time classes for their codes; and i4 for any other code.
    auto value_pair = [&](uint16_t code) -> std::pair<dop_data, dop_data> {
        switch (code) {
        case 0:
        case 1:
        case 2:
        case 17:
        case 18:
        case 30:
            return {lo, hi};
        case 8:
            return {i8(1), i8(2)};
        case 9:
        case 24:
        case 25:
            return {dec(1, 0), dec(2, 0)};
        case 10:
            return {f4(1), f4(2)};
        case 11:
            return {f8(1), f8(2)};
        case 20:
            return {ym(0, 1), ym(0, 2)};
        case 21: {
            dop_data a{}, b{};
            a.dt = {DOP_FLAG_VALUE, {0, 1, 0, 0, 0, 0x0396}};
            b.dt = {DOP_FLAG_VALUE, {0, 2, 0, 0, 0, 0x0396}};
            return {a, b};
        }
        case 28:
            return {rowid(1, 1, 1), rowid(1, 1, 2)};
        case 14:
        case 15:
        case 16:
        case 22:
        case 23:
        case 26:
        case 27:
            return {tm(1900, 1, 1, 1), tm(2000, 2, 2, 2)};
        default:
            return {i4(1), i4(2)};
        }
    };
    struct Member {
        const char *name;
        dta_cmp_fn fn;
        bool desc;
    };
    // Every row of the tables is tried. BLOB and TEXT are skipped, as are rows with no plain or
    // blank-aware member.
    for (uint16_t code = 0; code < DTA_CMP_TABLE_LEN; ++code) {
        if (code == NTYPE_BLOB || code == NTYPE_TEXT)
            continue; // need a host; see the LOB test
        std::vector<Member> members;
        if (dta_cmp_fun_cluster[code] != nullptr)
            members.push_back({"plain", dta_cmp_fun_cluster[code], false});
        if (dta_cmp_with_blank_fun_cluster[code] != nullptr)
            members.push_back({"with blank", dta_cmp_with_blank_fun_cluster[code], false});
        if (members.empty())
            continue;
        auto [a, b] = value_pair(code);
        std::vector<dop_data> ranked;
        // The five flag variants all copy a, so only the flag differs and the flag alone must
        // decide their order.
        dop_data n0 = a, n8 = a, n2 = a, mn = a, mx = a;
        n0.flag = DOP_FLAG_NULL;
        n8.flag = DOP_FLAG_MARK;
        n2.flag = DOP_FLAG_NULL2;
        mn.flag = DOP_FLAG_SQL_MIN;
        mx.flag = DOP_FLAG_SQL_MAX;
        for (auto &m : members) {
            SCOPED_TRACE(code);
            SCOPED_TRACE(m.name);
            auto f = m.fn;
            sess_ctx *c = s.get();
            // NULL and MARK compare equal (both rank as NULL); NULL2 sits above NULL but below
            // SQL_MIN, SQL_MIN is below any value, and any value is below SQL_MAX.
            EXPECT_EQ(f(c, &n0, &n8, 0), 0);
            EXPECT_EQ(f(c, &n0, &n2, 0), -1);
            EXPECT_EQ(f(c, &n2, &n0, 0), 1);
            EXPECT_EQ(f(c, &n2, &n2, 0), 0);
            EXPECT_EQ(f(c, &n2, &mn, 0), -1);
            EXPECT_EQ(f(c, &mn, &a, 0), -1);
            EXPECT_EQ(f(c, &b, &mx, 0), -1);
            EXPECT_EQ(f(c, &mx, &mx, 0), 0);
            EXPECT_EQ(f(c, &a, &n0, 0), 1);
            EXPECT_EQ(f(c, &a, &b, 0), -1);
            EXPECT_EQ(f(c, &b, &a, 0), 1);
            EXPECT_EQ(f(c, &a, &a, 0), 0);
        }
        // Members that take values known not to be NULL still place
        // SQL_MIN and SQL_MAX.
        if (dta_cmp_fun_without_nullflag_cluster[code] != nullptr) {
            // A member without the null flag is only given SQL_MIN, SQL_MAX and plain values,
            // never NULL.
            auto f = dta_cmp_fun_without_nullflag_cluster[code];
            EXPECT_EQ(f(s.get(), &mn, &a, 0), -1) << code;
            EXPECT_EQ(f(s.get(), &mx, &b, 0), 1) << code;
            EXPECT_EQ(f(s.get(), &a, &b, 0), -1) << code;
        }
    }
    // Descending members: NULL, NULL2, SQL_MIN, SQL_MAX keep their places.
    dta_cmp_fn descs[] = {dta_cmp_int_desc, dta_cmp_str_desc, dta_cmp_str_desc_with_blank,
                          dta_cmp_bin_desc};
    // In the descending members, a = 1 and b = 2 compare as 1 and their reverse as -1, while every
    // flag comparison keeps its ascending sign.
    dop_data x = i4(1), y = i4(2);
    dop_data sx = lo, sy = hi;
    for (auto f : descs) {
        bool is_int = f == dta_cmp_int_desc;
        dop_data &a = is_int ? x : sx, &b = is_int ? y : sy;
        dop_data n0 = a, n2 = a, mn = a, mx = a;
        n0.flag = DOP_FLAG_NULL;
        n2.flag = DOP_FLAG_NULL2;
        mn.flag = DOP_FLAG_SQL_MIN;
        mx.flag = DOP_FLAG_SQL_MAX;
        EXPECT_EQ(f(s.get(), &n0, &n2, 0), -1);
        EXPECT_EQ(f(s.get(), &n2, &a, 0), -1);
        EXPECT_EQ(f(s.get(), &a, &n0, 0), 1);
        EXPECT_EQ(f(s.get(), &mn, &b, 0), -1);
        EXPECT_EQ(f(s.get(), &a, &mx, 0), -1);
        EXPECT_EQ(f(s.get(), &a, &b, 0), 1);
        EXPECT_EQ(f(s.get(), &b, &a, 0), -1);
    }
}

// Antisymmetry, transitivity over triples, reflexivity, and the sorted
// order against a native one, on random values of one class.
template <typename Gen, typename Less>
void check_laws(sess_ctx *ctx, dta_cmp_fn f, dta_cmp_fn desc, Gen gen, Less native_less)
{
    // A fixed seed makes any failing index reproducible.
    std::mt19937_64 rng(42);
    std::vector<dop_data> vals;
    for (int i = 0; i < 300; ++i)
        vals.push_back(gen(rng));
    for (size_t i = 0; i < vals.size(); ++i) {
        // b and c are drawn at strides 7 and 13 with offsets, so each a meets varied partners
        // without testing all triples.
        const dop_data &a = vals[i], &b = vals[(i * 7 + 3) % vals.size()],
                       &c = vals[(i * 13 + 5) % vals.size()];
        int ab = f(ctx, &a, &b, 0), ba = f(ctx, &b, &a, 0);
        ASSERT_EQ(ab, -ba) << i;
        ASSERT_EQ(f(ctx, &a, &a, 0), 0) << i;
        int bc = f(ctx, &b, &c, 0), ac = f(ctx, &a, &c, 0);
        // The two transitivity checks: if a <= b and b <= c then a <= c, and the same with >=.
        if (ab <= 0 && bc <= 0) {
            ASSERT_LE(ac, 0) << i;
        }
        if (ab >= 0 && bc >= 0) {
            ASSERT_GE(ac, 0) << i;
        }
        if (desc != nullptr) {
            // Where a descending member is given, it must return exactly the negated ascending
            // result for every pair.
            ASSERT_EQ(desc(ctx, &a, &b, 0), -ab) << i;
        }
    }
    std::vector<dop_data> mine = vals, theirs = vals;
    std::stable_sort(mine.begin(), mine.end(),
                     [&](const dop_data &a, const dop_data &b) { return f(ctx, &a, &b, 0) < 0; });
    std::stable_sort(theirs.begin(), theirs.end(), native_less);
    // The two sorted lists are matched with f returning 0, not with byte equality, so ties (such
    // as -0.0 and 0.0) may sit in either order.
    for (size_t i = 0; i < mine.size(); ++i)
        ASSERT_EQ(f(ctx, &mine[i], &theirs[i], 0), 0) << i;
}

TEST_F(DtaCmp, LawsPerClass)
{
    sess_ctx *c = s.get();
    check_laws(
        c, dta_cmp_int, dta_cmp_int_desc,
        [](std::mt19937_64 &r) { return i4(static_cast<int32_t>(r())); },
        [](const dop_data &a, const dop_data &b) { return a.i4.v < b.i4.v; });
    check_laws(
        c, dta_cmp_int64, dta_cmp_int64_desc,
        [](std::mt19937_64 &r) { return i8(static_cast<int64_t>(r())); },
        [](const dop_data &a, const dop_data &b) { return a.i8.v < b.i8.v; });
    // Doubles with NaNs and both zeros: NaN last.
    auto dbl = [](std::mt19937_64 &r) {
        switch (r() % 8) {
        case 0:
            return f8(NAN);
        case 1:
            return f8(-0.0);
        case 2:
            return f8(0.0);
        default:
            return f8(static_cast<double>(static_cast<int64_t>(r())) / 1e9);
        }
    };
    check_laws(c, dta_cmp_double, dta_cmp_double_desc, dbl,
               [](const dop_data &a, const dop_data &b) {
                   if (isnan(a.f8.v) || isnan(b.f8.v))
                       return !isnan(a.f8.v) && isnan(b.f8.v);
                   return a.f8.v < b.f8.v;
               });
    check_laws(
        c, dta_cmp_dec, dta_cmp_dec_desc,
        [](std::mt19937_64 &r) { return dec(static_cast<int32_t>(r()), r() % 5); },
        [](const dop_data &a, const dop_data &b) {
            int32_t code = 0;
            return xdec_get_double(&a.dec.v, &code, 0) < xdec_get_double(&b.dec.v, &code, 0);
        });
    check_laws(
        c, dta_cmp_rowid, dta_cmp_rowid_desc,
        [](std::mt19937_64 &r) {
            // Small ranges force many ties in the first two parts. The native key reads p1 as
            // unsigned 16-bit and p2 as unsigned 32-bit but keeps rowno signed, and dta_cmp_rowid
            // must agree.
            return rowid(static_cast<int16_t>(r() % 3), static_cast<int32_t>(r() % 3),
                         static_cast<int64_t>(r() % 1000));
        },
        [](const dop_data &a, const dop_data &b) {
            auto k = [](const dop_data &v) {
                return std::make_tuple(static_cast<uint16_t>(v.rowid.p1),
                                       static_cast<uint32_t>(v.rowid.p2), v.rowid.rowno);
            };
            return k(a) < k(b);
        });
    check_laws(
        c, dta_cmp_timestamp, dta_cmp_timestamp_desc,
        [](std::mt19937_64 &r) {
            // Days stop at 28 so every date is valid; minutes and seconds are always zero, so a
            // key of four fields is enough.
            return tm(1900 + static_cast<int>(r() % 200), 1 + static_cast<int>(r() % 12),
                      1 + static_cast<int>(r() % 28), static_cast<int>(r() % 24));
        },
        [](const dop_data &a, const dop_data &b) {
            auto k = [](const dop_data &v) {
                return std::make_tuple(v.time.v.year, v.time.v.month, v.time.v.day, v.time.v.hour);
            };
            return k(a) < k(b);
        });
    // Byte strings under the bytewise flag against memcmp order.
    std::vector<std::string> pool;
    std::mt19937_64 r(7);
    for (int i = 0; i < 300; ++i) {
        // Lengths 0 to 5 over the letters a to c give many duplicates, empty strings and prefixes,
        // all ordered as by memcmp with shorter first.
        std::string t(r() % 6, '\0');
        for (char &ch : t)
            ch = static_cast<char>('a' + r() % 3);
        pool.push_back(t);
    }
    size_t next = 0;
    std::vector<dop_data> strs;
    for (auto &t : pool)
        strs.push_back(str(t));
    // The generator ignores the random source and walks strs in order; no descending member is
    // checked for bytes.
    check_laws(
        c, dta_cmp_bin, nullptr, [&](std::mt19937_64 &) { return strs[next++ % strs.size()]; },
        [](const dop_data &a, const dop_data &b) {
            return std::string(a.str.data, a.str.len) < std::string(b.str.data, b.str.len);
        });
}

TEST_F(DtaCmp, FloatingRules)
{
    sess_ctx *c = s.get();
    // NaN ranks above every number and equal to NaN, -0 equals 0, and -infinity is below -1e30.
    // The _ex members take a raw float or double key in place of a second value.
    struct {
        float a, b;
        int32_t asc, desc;
    } fcases[] = {
        {NAN, 1.0f, 1, -1}, {NAN, NAN, 0, 0},           {-0.0f, 0.0f, 0, 0},
        {1.0f, NAN, -1, 1}, {-INFINITY, -1e30f, -1, 1},
    };
    for (auto &k : fcases) {
        dop_data a = f4(k.a), b = f4(k.b);
        EXPECT_EQ(dta_cmp_float(c, &a, &b, 0), k.asc) << k.a << " " << k.b;
        EXPECT_EQ(dta_cmp_float_desc(c, &a, &b, 0), k.desc);
        EXPECT_EQ(dta_cmp_float_ex(c, &a, &k.b, 0), k.asc);
        dop_data da = f8(k.a), db = f8(k.b);
        EXPECT_EQ(dta_cmp_double(c, &da, &db, 0), k.asc);
        EXPECT_EQ(dta_cmp_double_desc_without_nullflag(c, &da, &db, 0), k.desc);
        double kb = k.b;
        EXPECT_EQ(dta_cmp_double_ex(c, &da, &kb, 0), k.asc);
    }
}

TEST_F(DtaCmp, RawKeysOrderAsValues)
{
    sess_ctx *c = s.get();
    // Each _ex member against its value member over pairs of one class.
    int32_t ka = 5;
    dop_data a = i4(5), b = i4(9);
    // The raw key 5 must give the same result as the value 5: 9 compared with 5 gives 1 either
    // way.
    EXPECT_EQ(dta_cmp_int_ex(c, &b, &ka, 0), dta_cmp_int(c, &b, &a, 0));
    int64_t k8 = INT64_MIN;
    dop_data v8 = i8(INT64_MIN + 1);
    // INT64_MIN + 1 against INT64_MIN must still give 1; the difference of the two is not what
    // decides here.
    EXPECT_EQ(dta_cmp_int64_ex(c, &v8, &k8, 0), 1);
    dop_data d1 = dec(-125, 2), d2 = dec(-12, 1);
    // -1.25 against -1.2 held as a raw decimal key must match the value-to-value comparison.
    EXPECT_EQ(dta_cmp_dec_ex(c, &d1, &d2.dec.v, 0), dta_cmp_dec(c, &d1, &d2, 0));
    dop_data t1 = tm(2020, 1, 1), t2 = tm(2020, 1, 2);
    EXPECT_EQ(dta_cmp_date_ex(c, &t2, &t1.time.v, 0), 1);
    wvrd rk{1, 2, 3};
    dop_data rv = rowid(1, 2, 4);
    // Row number 4 above key {1, 2, 3}, with the first two parts equal, gives 1.
    EXPECT_EQ(dta_cmp_rowid_ex(c, &rv, &rk, 0), 1);
    // Strings: a value against a batch cell, with and without the blanks.
    dop_data sv = str("ab", 1);
    colstr cell{2, 0, const_cast<char *>("ab")};
    // sv is "ab" with one counted blank. The plain member ignores the blank and finds it equal to
    // the cell; the blank-aware member ranks sv above the cell "ab".
    EXPECT_EQ(dta_cmp_str_ex(c, &sv, &cell, 0), 0);
    EXPECT_EQ(dta_cmp_str_ex_with_blank(c, &sv, &cell, 0), 1);
    colstr longer{3, 0, const_cast<char *>("abc")};
    EXPECT_EQ(dta_cmp_str_ex(c, &sv, &longer, 0), -1);
    EXPECT_EQ(dta_cmp_bin_ex(c, &sv, &longer, 0), -1);
    // SQL_MIN and SQL_MAX values sit outside every key.
    dop_data mn = i4(100, DOP_FLAG_SQL_MIN), mx = i4(-100, DOP_FLAG_SQL_MAX);
    EXPECT_EQ(dta_cmp_int_ex(c, &mn, &ka, 0), -1);
    EXPECT_EQ(dta_cmp_int_ex(c, &mx, &ka, 0), 1);
    // The ex table row of every code names a member that takes a key.
    EXPECT_EQ(dta_cmp_fun_ex_cluster[NTYPE_INT], dta_cmp_int_ex);
    EXPECT_EQ(dta_cmp_fun_ex_cluster[NTYPE_DEC8], dta_cmp_dec_ex);
    // Real row numbers only, signed.
    dop_data r1 = rowid(5, 5, -1), r2 = rowid(0, 0, 1);
    EXPECT_EQ(dta_cmp_real_rowid(c, &r1, &r2, 0), -1);
    EXPECT_EQ(dta_cmp_rowid(c, &r1, &r2, 0), 1);
    EXPECT_EQ(dta_cmp_real_rowid_desc(c, &r1, &r2, 0), 1);
}

TEST_F(DtaCmp, StringsSetThePaddedEqualBit)
{
    sess_ctx *c = s.get();
    dop_data a = str("ab", 0), b = str("ab", 2);
    // The bit is cleared first so that the check below shows this comparison set it: "ab" with 0
    // blanks and "ab" with 2 compare equal only by ignoring the padding.
    c->flags &= ~SESS_FLAG_STR_PAD_EQUAL;
    EXPECT_EQ(dta_cmp_str(c, &a, &b, 0), 0);
    EXPECT_NE(c->flags & SESS_FLAG_STR_PAD_EQUAL, 0u);
    // Counting the blanks, the unpadded "ab" sorts below the padded one; the descending and
    // null-free members agree with that.
    EXPECT_EQ(dta_cmp_str_with_blank(c, &a, &b, 0), -1);
    EXPECT_EQ(dta_cmp_str_desc_with_blank(c, &a, &b, 0), 1);
    EXPECT_EQ(dta_cmp_str_with_blank_without_nullflag(c, &b, &a, 0), 1);
    dop_data up = str("AB");
    // 0x100 selects bytewise order, where 'a' (97) is above 'A' (65), so the result is 1.
    EXPECT_EQ(dta_cmp_str(c, &a, &up, 0x200), 0) << "case-insensitive";
    EXPECT_EQ(dta_cmp_str(c, &a, &up, 0x100), 1) << "bytewise";
}

TEST_F(DtaCmp, LobsNeedTheHost)
{
    sess_ctx *c = s.get();
    dop_data a = str("locator-a"), b = str("locator-b");
    // No host record: never "equal"; -543 on the stack.
    s.clear();
    // Without a host, each LOB member returns DTA_CMP_FAILED, even for a value compared with
    // itself, and pushes -543 under its own name.
    EXPECT_EQ(dta_cmp_blob(c, &a, &b, 0), DTA_CMP_FAILED);
    EXPECT_TRUE(s.has(-543, "dta_cmp_blob"));
    EXPECT_EQ(dta_cmp_clob_without_nullflag(c, &a, &a, 0), DTA_CMP_FAILED);
    // NULLs are ordered without the host.
    dop_data n = a;
    n.flag = DOP_FLAG_NULL;
    // NULL is ordered by its flag before any host is needed.
    EXPECT_EQ(dta_cmp_blob(c, &n, &b, 0), -1);
    // attach gives the session a host record, but no slot is filled until install(), so
    // comparisons still fail.
    wvtest::SortHost host;
    host.attach(c);
    // A host record but no slot: the same.
    s.clear();
    EXPECT_EQ(dta_cmp_clob(c, &a, &b, 0), DTA_CMP_FAILED);
    EXPECT_TRUE(s.has(-543, "dta_cmp_clob"));
    wvtest::SortHost::install();
    EXPECT_EQ(dta_cmp_blob(c, &a, &b, 0), -1);
    // last_kind records 0 for the BLOB member and 1 for CLOB; last_mode is the mode word the
    // member passed to the host.
    EXPECT_EQ(wvtest::SortHost::lob().last_kind, 0);
    EXPECT_EQ(wvtest::SortHost::lob().last_mode, 0x18FFFFFFFFull);
    EXPECT_EQ(dta_cmp_clob(c, &b, &a, 0), 1);
    EXPECT_EQ(wvtest::SortHost::lob().last_kind, 1);
    colstr key{b.str.len, 0, b.str.data};
    EXPECT_EQ(dta_cmp_blob_ex(c, &b, &key, 0), 0);
    // JSON through slot 25 with the flag.
    int before = wvtest::SortHost::json().calls;
    EXPECT_EQ(dta_cmp_blob(c, &a, &b, DTA_CMP_FLAG_JSON), -1);
    EXPECT_EQ(wvtest::SortHost::json().calls, before + 1);
    EXPECT_EQ(dta_cmp_jsonb(c, &b, &a, 0), 1);
    // The host fails: its code on the stack, never "equal".
    wvtest::SortHost::lob().fail_code = -7001;
    wvtest::SortHost::json().fail_code = -7002;
    s.clear();
    EXPECT_EQ(dta_cmp_blob(c, &a, &a, 0), DTA_CMP_FAILED);
    EXPECT_TRUE(s.has(-7001, "dta_cmp_blob"));
    EXPECT_EQ(dta_cmp_jsonb(c, &a, &a, 0), DTA_CMP_FAILED);
    EXPECT_TRUE(s.has(-7002, "dta_cmp_jsonb"));
    // The session's host pointer is cleared before host leaves scope at the end of the test.
    c->ini_sess = nullptr;
}

TEST_F(DtaCmp, LookupsByBlankPaddingMode)
{
    // Each row gives the two blank-padding modes and what each lookup must return for VARCHAR.
    // mode2 alone switches search and without_nullflag to the blank-aware members, while search_ex
    // stays plain; mode 1 switches them all.
    struct {
        int32_t mode, mode2;
        dta_cmp_fn search, search_ex, without;
        dta_cmp_ex_fn ex_search;
    } rows[] = {
        {0, 0, dta_cmp_str, dta_cmp_str, dta_cmp_str_without_nullflag, dta_cmp_str_ex},
        {0, 1, dta_cmp_str_with_blank, dta_cmp_str, dta_cmp_str_with_blank_without_nullflag,
         dta_cmp_str_ex_with_blank},
        {1, 0, dta_cmp_str_with_blank, dta_cmp_str_with_blank,
         dta_cmp_str_with_blank_without_nullflag, dta_cmp_str_ex_with_blank},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.mode * 10 + r.mode2);
        global_dta_var.blank_pad_mode = r.mode;
        global_dta_var.blank_pad_mode2 = r.mode2;
        EXPECT_EQ(dta_cmp_fun_search(NTYPE_VARCHAR), r.search);
        EXPECT_EQ(dta_cmp_fun_search_ex(NTYPE_VARCHAR), r.search_ex);
        EXPECT_EQ(dta_cmp_fun_without_nullflag_search(NTYPE_VARCHAR), r.without);
        EXPECT_EQ(dta_cmp_fun_ex_search(NTYPE_VARCHAR), r.ex_search);
        // ex_search2 returns the blank-aware member in every mode.
        EXPECT_EQ(dta_cmp_fun_ex_search2(NTYPE_VARCHAR), dta_cmp_str_ex_with_blank);
        // CHAR is never switched.
        EXPECT_EQ(dta_cmp_fun_search(NTYPE_CHAR), dta_cmp_str);
        EXPECT_EQ(dta_cmp_with_blank_fun_search(NTYPE_CHAR), dta_cmp_str_with_blank);
    }
    // Codes 4, 13 and 29 have no member in any of these lookups.
    for (uint16_t code : {4, 13, 29}) {
        EXPECT_EQ(dta_cmp_fun_search(code), nullptr) << code;
        EXPECT_EQ(dta_cmp_fun_ex_search(code), nullptr) << code;
        EXPECT_EQ(dta_cmp_fun_without_nullflag_search(code), nullptr) << code;
        EXPECT_EQ(dta_cmp_with_blank_fun_search(code), nullptr) << code;
        EXPECT_EQ(dta_cmp_percent_fun_search(code), nullptr) << code;
    }
    // 31 is past the tables and gives null. Code 30 compares as a string but has no interpolation
    // member.
    EXPECT_EQ(dta_cmp_fun_search(31), nullptr);
    EXPECT_EQ(dta_cmp_fun_ex_search2(31), nullptr);
    EXPECT_EQ(dta_cmp_fun_search(30), dta_cmp_str);
    EXPECT_EQ(dta_cmp_percent_fun_search(30), nullptr);
    EXPECT_EQ(dta_cmp_percent_fun_search(29), nullptr);
    EXPECT_EQ(dta_cmp_percent_fun_search(NTYPE_TIME_TZ), dta_cmp_percent_time);
    EXPECT_EQ(dta_cmp_percent_fun_search(NTYPE_DATETIME2_TZ), dta_cmp_percent_timestamp);
    EXPECT_EQ(dta_cmp_fun_search(NTYPE_DEC4), dta_cmp_dec);
}

TEST_F(DtaCmp, Interpolation)
{
    sess_ctx *c = s.get();
    // percent_int returns (v - l) / (h - l) without clamping: 15 gives 5/10 = 0.5, 30 gives 2.0
    // and 0 gives -1.0.
    dop_data l = i4(10), h = i4(20);
    struct {
        int32_t v;
        double want;
    } ints[] = {{15, 0.5}, {30, 2.0}, {10, 0.0}, {0, -1.0}};
    for (auto &k : ints) {
        dop_data v = i4(k.v);
        EXPECT_DOUBLE_EQ(dta_cmp_percent_int(c, &l, &v, &h), k.want) << k.v;
    }
    // With equal bounds the width is zero, and the result is 1.0 in place of a division by zero.
    EXPECT_DOUBLE_EQ(dta_cmp_percent_int(c, &l, &l, &l), 1.0);
    // int64 bounds whose difference overflows int64.
    dop_data lo8 = i8(INT64_MIN), hi8 = i8(INT64_MAX), mid8 = i8(0);
    // The bounds are 2^64 - 1 apart, so the result is only required within 1e-12 of 0.5 for 0.
    EXPECT_NEAR(dta_cmp_percent_int64(c, &lo8, &mid8, &hi8), 0.5, 1e-12);
    dop_data fl = f8(0), fh = f8(4), fv = f8(1);
    EXPECT_DOUBLE_EQ(dta_cmp_percent_double(c, &fl, &fv, &fh), 0.25);
    dop_data fnan = f8(NAN);
    // A NaN value gives 1.0.
    EXPECT_DOUBLE_EQ(dta_cmp_percent_double(c, &fl, &fnan, &fh), 1.0);
    dop_data dl = dec(100, 2), dh = dec(300, 2), dv = dec(150, 2);
    // 1.50 lies within 1.00 to 3.00 at 0.50 / 2.00 = 0.25; equal bounds give 1.0, as for ints.
    EXPECT_DOUBLE_EQ(dta_cmp_percent_dec(c, &dl, &dv, &dh), 0.25);
    EXPECT_DOUBLE_EQ(dta_cmp_percent_dec(c, &dl, &dv, &dl), 1.0);
    // Strings, folded when case-insensitive.
    dop_data sa = str("a"), sc = str("c"), sb = str("b"), sB = str("B");
    // With case sensitivity off, "B" folds to "b" and sits halfway between "a" and "c".
    global_dta_var.case_sensitive = 0;
    EXPECT_DOUBLE_EQ(dta_cmp_percent_str(c, &sa, &sb, &sc), 0.5);
    EXPECT_DOUBLE_EQ(dta_cmp_percent_str(c, &sa, &sB, &sc), 0.5);
    dop_data long_lo = str(std::string(20, 'a') + "a"), long_hi = str(std::string(20, 'a') + "z");
    // The same 20 bytes: the rest decides, from byte 20 on, when the value
    // and the high bound differ in length (the same length gives 1.0).
    dop_data same_len = str(std::string(20, 'a') + "m");
    EXPECT_DOUBLE_EQ(dta_cmp_percent_str(c, &long_lo, &same_len, &long_hi), 1.0);
    dop_data long_v = str(std::string(20, 'a') + "mm");
    double p = dta_cmp_percent_str(c, &long_lo, &long_v, &long_hi);
    // The 20 equal leading bytes are skipped and byte 20 decides: 'm' over 'z' is 109 / 122.
    EXPECT_DOUBLE_EQ(p, static_cast<double>('m') / 'z');
    // Beyond the high bound: strings are capped at 1.0, binaries are not.
    dop_data sd = str("d");
    // Strings stop at 1.0, but the binary member gives ('d' - 'a') / ('b' - 'a') = 3 / 1 = 3.0.
    EXPECT_DOUBLE_EQ(dta_cmp_percent_str(c, &sa, &sd, &sb), 1.0);
    EXPECT_DOUBLE_EQ(dta_cmp_percent_bin(c, &sa, &sd, &sb), 3.0);
    dop_data ya = ym(0, 0), yb = ym(1, 0), yv = ym(0, 6);
    // 6 months within a range of 12 months gives 0.5; 5 days within 10 days gives 0.5.
    EXPECT_DOUBLE_EQ(dta_cmp_percent_ivym(c, &ya, &yv, &yb), 0.5);
    dop_data da = tm(2020, 1, 1), db = tm(2020, 1, 11), dv2 = tm(2020, 1, 6);
    EXPECT_DOUBLE_EQ(dta_cmp_percent_date(c, &da, &dv2, &db), 0.5);
    dop_data ta = tm(2020, 1, 1, 0), tb = tm(2020, 1, 1, 10), tv = tm(2020, 1, 1, 4);
    // 4 hours within 10 on the same day gives 0.4, and the time member agrees because only the
    // hour differs.
    EXPECT_DOUBLE_EQ(dta_cmp_percent_timestamp(c, &ta, &tv, &tb), 0.4);
    EXPECT_DOUBLE_EQ(dta_cmp_percent_time(c, &ta, &tv, &tb), 0.4);
}

} // namespace
} // namespace dta_cmp_test
