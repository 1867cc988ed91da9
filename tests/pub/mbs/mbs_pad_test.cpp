// LPAD and RPAD (PostgreSQL's documented lpad and rpad on ASCII, the
// multibyte widths, byte limits and truncation), trimming, blank-padded
// values in each set and both modes, and the NLS checks.
#include <string.h>

#include <string>
#include <vector>

#include "../hash/container_memobj.h"
#include "mbs_test_util.h"
#include "wv/mbs_pad.h"
#include "wv/sess_ctx.h"
#include "wv/wverr.h"
#include "wv/wvstr.h"

using namespace mbstest;

namespace
{

struct PadResult {
    int32_t rc;
    std::string text;
};

// Runs one left or right pad through a fresh empty wvstr from a counting memobj and copies the
// stored bytes back out. By default there is no one-column flag, no truncation and no large flag,
// the byte limit is 1u << 20 (1048576), and there is no session context, so the plain cases only
// check widths.
PadResult pad(bool left, const std::string &src, uint32_t width, const std::string &fill,
              int32_t one_col = 0, int32_t truncate = 0, int32_t large = 0,
              uint32_t limit = 1u << 20, sess_ctx *ctx = nullptr)
{
    ctest::CountingMemobj mo;
    wvstr *s = wvstr_create_empty(nullptr, mo.get());
    Exact es(src), ef(fill);
    // Both routines share one signature, so one pointer picks the side and a single call serves
    // both.
    auto fn = left ? wv_get_lpad_str : wv_get_rpad_str;
    PadResult r{fn(ctx, mo.get(), es.get(), es.size(), width, one_col, truncate, ef.get(),
                   ef.size(), large, limit, s),
                {}};
    // A null first chunk means nothing was stored, as on a failing call; text then stays empty
    // instead of being read from an empty string.
    if (s->first != nullptr) {
        // The buffer holds len bytes plus one spare. pop_back drops the spare after the copy, so
        // text holds exactly len bytes.
        std::string out(s->len + 1, '\0');
        wvstr_getstr_without_memobj(nullptr, out.data(), nullptr, s);
        out.pop_back();
        r.text = out;
    }
    // The string is freed with the same memobj it was created from, on success and failure alike.
    wvstr_free(nullptr, mo.get(), s);
    return r;
}

// PostgreSQL's lpad and rpad as documented: fill up to the length with the
// fill text (repeated, the last copy cut), or cut the string on the right
// when it is longer; an empty fill returns the string as it is.
std::string pg_pad(bool left, const std::string &s, uint32_t len, const std::string &fill)
{
    // A source at least as long as the length is cut on the right for both sides, for example
    // lpad("hello", 3, ...) gives "hel".
    if (s.size() >= len)
        return s.substr(0, len);
    if (fill.empty())
        return s;
    // The fill is repeated until it covers the gap, and then the last copy is cut. For example,
    // "a" to 6 with "xy" has a gap of 5; f grows to "xyxyxy" and is resized to "xyxyx", so the
    // left pad gives "xyxyxa".
    std::string f;
    while (f.size() < len - s.size())
        f += fill;
    f.resize(len - s.size());
    return left ? f + s : s + f;
}

// Five sources, four fills, ten widths (0 through 9) and two sides make 400 calls. Each must
// return 0 and match the reference byte for byte.
TEST(MbsPad, AsciiEqualsPostgres)
{
    Charset cs(0);
    for (const char *s : {"", "a", "hi", "abc", "hello"})
        for (const char *f : {"", "x", "xy", "abc"})
            for (uint32_t w = 0; w <= 9; ++w)
                for (bool left : {true, false}) {
                    const PadResult r = pad(left, s, w, f);
                    ASSERT_EQ(r.rc, 0);
                    ASSERT_EQ(r.text, pg_pad(left, s, w, f))
                        << (left ? "lpad('" : "rpad('") << s << "', " << w << ", '" << f << "')";
                }
}

// Tracing the cases with ch two columns wide: width 3 leaves one column for "*". At width 1 the
// character cannot fit and a single blank is returned, unless one_col counts it as one column. For
// "a" to width 4, three columns remain; one ch takes two and the leftover column becomes a blank
// on the outer side. Width 5 takes two ch. In "ch ch b" to 3, the second ch would need two more
// columns, so a blank replaces it.
TEST(MbsPad, MultibyteWidths)
{
    Charset gb(0);
    const std::string ch = "\xB0\xA1"; // two columns
    struct Case {
        bool left;
        std::string src;
        uint32_t w;
        std::string fill;
        int32_t one_col;
        std::string want;
    } cases[] = {
        {true, ch, 3, "*", 0, "*" + ch},       {true, ch, 1, "*", 0, " "},
        {false, ch, 1, "*", 0, " "},           {true, ch, 1, "*", 1, ch},
        {true, "a", 4, ch, 0, " " + ch + "a"}, {false, "a", 4, ch, 0, "a" + ch + " "},
        {true, "a", 5, ch, 0, ch + ch + "a"},  {false, ch + ch + "b", 3, "*", 0, ch + " "},
        {true, "ab", 2, ch, 0, "ab"},
    };
    for (const Case &c : cases) {
        const PadResult r = pad(c.left, c.src, c.w, c.fill, c.one_col);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(hex(r.text), hex(c.want)) << hex(c.src) << " to " << c.w;
    }
    // Width counting stops at an incomplete character.
    uint32_t cols = 9, bytes = 9;
    int32_t split = 9;
    Exact cut(std::string("a\xB0"));
    // The text "a" followed by a lone lead byte: in the default mode the routine refuses with
    // -6819 and sets split to 0. In compatible_mode 2 it counts only the "a", giving one column
    // and one byte.
    EXPECT_EQ(wv_lpad_calc_str_display_len(cut.get(), 2, 0, 10, &cols, &bytes, &split), -6819);
    EXPECT_EQ(split, 0);
    // global_calc_var is process-wide, so it is restored after the change to keep later tests in
    // the default mode.
    calc_var saved = global_calc_var;
    global_calc_var.compatible_mode = 2;
    EXPECT_EQ(wv_lpad_calc_str_display_len(cut.get(), 2, 0, 10, &cols, &bytes, &split), 0);
    EXPECT_EQ(cols, 1u);
    EXPECT_EQ(bytes, 1u);
    global_calc_var = saved;
}

// Gives each test an initialised conversion layer, the error system started with LANG set, and an
// error stack bound to ctx_. A failing pad pushes its entry there, and top() reads it. TearDown
// undoes the set-up in the opposite order.
class PadStack : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ucvt_init();
        wvtest::ScopedEnv lang("LANG", "en_US.UTF-8");
        ASSERT_EQ(wverr_sys_init(0, 0), 0);
        wverr_stk_init_ex(&ctx_, &stk_, 1);
    }
    void TearDown() override
    {
        wverr_sys_deinit();
        ucvt_deinit();
    }
    // Returns the most recently pushed item, or null when the stack is empty.
    const wverr_item *top() const
    {
        return stk_.n_items == 0 ? nullptr : &stk_.items[stk_.n_items - 1];
    }
    sess_ctx ctx_{};
    wverr_stk stk_{};
};

// With a 3-byte limit and truncate set, "a" padded to 10 gives "xxa". Without truncate the same
// call fails with -6108, and with large set it fails with -6181. A limit of 10 lets all ten bytes
// through. With a two-byte fill and a limit of 4, "a" takes one byte and one fill character takes
// two; the third byte would split the next one, so a blank fills it. The "abcdef" rows show that a
// source already over the limit fails even with truncate set.
TEST_F(PadStack, ByteLimits)
{
    Charset gb(0);
    struct Case {
        bool left;
        std::string src;
        uint32_t w;
        std::string fill;
        int32_t truncate, large;
        uint32_t limit;
        int32_t rc;
        std::string want;
    } cases[] = {
        {true, "a", 10, "x", 1, 0, 3, 0, "xxa"},
        {false, "a", 10, "x", 1, 0, 3, 0, "axx"},
        {true, "a", 10, "x", 0, 0, 3, -6108, ""},
        {true, "a", 10, "x", 1, 1, 3, -6181, ""},
        {true, "a", 10, "x", 0, 0, 10, 0, "xxxxxxxxxa"},
        // Cut inside a pad character: a blank takes its place.
        {true, "a", 10, "\xB0\xA1", 1, 0, 4, 0,
         " \xB0\xA1"
         "a"},
        {true, "a", 10, "x\xB0\xA1", 1, 0, 5, 0,
         "x\xB0\xA1x"
         "a"},
        // The source alone over the limit: no negative copy count.
        {true, "abcdef", 10, "x", 1, 0, 3, -6108, ""},
        {false, "abcdef", 10, "x", 1, 0, 5, -6108, ""},
    };
    for (const Case &c : cases) {
        // The stack is cleared per case, so top() sees only this call's entry.
        stk_.n_items = 0;
        const PadResult r = pad(c.left, c.src, c.w, c.fill, 0, c.truncate, c.large, c.limit, &ctx_);
        EXPECT_EQ(r.rc, c.rc) << c.src << " " << c.limit;
        if (c.rc == 0) {
            EXPECT_EQ(hex(r.text), hex(c.want)) << c.src << " " << c.limit;
            EXPECT_EQ(top(), nullptr);
        } else {
            ASSERT_NE(top(), nullptr);
            EXPECT_EQ(top()->code, c.rc);
            // The rpad row that fails is reported under the same function name as the lpad rows.
            EXPECT_STREQ(top()->func_name, "wv_get_lpad_str_low");
            EXPECT_EQ(top()->type, 5);
        }
    }
}

// The budget drops to zero only after the empty string exists, so creating it succeeds and the
// pad's own allocation is the one that fails with -503. The failure is also pushed onto the stack.
TEST_F(PadStack, RopeWithoutMemory)
{
    Charset gb(0);
    ctest::CountingMemobj mo;
    wvstr *s = wvstr_create_empty(nullptr, mo.get());
    mo.set_budget(0);
    EXPECT_EQ(wv_get_lpad_str(&ctx_, mo.get(), "a", 1, 5, 0, 0, "x", 1, 0, 100, s), -503);
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top()->code, -503);
    wvstr_free(nullptr, mo.get(), s);
}

TEST(MbsTrim, SpacesAndSets)
{
    const char *t = "  ab  ";
    uint32_t n = 6;
    // trim_left_space moves t past the two leading blanks and lowers n from 6 to 4.
    // trim_right_space then returns the new length, 2.
    trim_left_space(&t, &n);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(trim_right_space(t, &n), 2u);
    EXPECT_EQ(std::string(t, n), "ab");

    // global_cs feeds the process-wide case flag through Charset, and session_word sets the
    // session's flag. In the rows, session word 0 leaves the global flag in charge, 1 makes the
    // comparison case-sensitive and 2 makes it fold case, whatever the global flag says.
    struct Case {
        int32_t global_cs;
        int16_t session_word;
        std::string set, text, left;
    } cases[] = {
        {1, 0, "ab", "abbaxa", "xa"},
        {0, 0, "ab", "ABbaxa", "xa"},
        {1, 0, "ab", "ABbaxa", "ABbaxa"},
        {1, 2, "ab", "ABbaxa", "xa"}, // the session's word wins
        {0, 1, "ab", "ABbaxa", "ABbaxa"},
        {1, 0, "", "abc", "abc"},
        {1, 0, "ab", "abab", ""},
        {1, 0,
         "\xB0\xA1"
         "a",
         "a\xB0\xA1\xB0\xA2", "\xB0\xA2"},
        {1, 0, "\xA1", "\xA1\xB0", "\xA1\xB0"}, // a lead byte is no character of its own
    };
    // Leading characters found in the set are removed. With folding, "ABbaxa" loses "ABba" and
    // keeps "xa". An empty set removes nothing, and a text made only of set characters ends empty.
    for (const Case &c : cases) {
        Charset gb(0, 1, c.global_cs);
        sess_mem_acct acct{};
        acct.case_sensitive = c.session_word;
        sess_ctx ctx{};
        ctx.mem_sess = &acct;
        Exact e(c.text);
        const char *p = e.get();
        uint32_t len = e.size();
        Exact set(c.set);
        trim_left(&ctx, set.get(), set.size(), &p, &len);
        EXPECT_EQ(std::string(p, len), c.left) << c.set << " on " << c.text;
    }
    // A set above 512 bytes takes its list from a temporary block.
    Charset gb(0, 1, 1);
    std::string big(600, 'q');
    big += "ab";
    const char *p = "abbaz";
    uint32_t len = 5;
    trim_left(nullptr, big.data(), static_cast<uint32_t>(big.size()), &p, &len);
    EXPECT_EQ(std::string(p, len), "z");
}

// Stored bytes ending with an incomplete character, the pad blanks that
// complete it or not, in each set and both modes.
TEST(MbsBlank, CompletionCases)
{
    // stored is the bytes kept, and b is the pad blanks after them. len and pad come from the
    // valid-bytes call, and vbytes, vpad and vchars from the character count. For example, in set
    // 1 "a\xE4" needs two blanks to complete its last character: with b = 2 all 2 bytes stay, pad
    // is 2, and the count sees 4 bytes in 2 characters. With b = 1 only "a" stays in mode 0, while
    // mode 2 refuses with -6819.
    struct Case {
        int32_t code;
        std::string stored;
        uint32_t b;
        int32_t mode;
        int32_t rc;
        uint32_t len, pad;
        uint32_t vbytes, vpad, vchars; // of the character count
    } cases[] = {
        {1, "a\xE4", 1, 0, 0, 1, 0, 1, 0, 1},     {1, "a\xE4", 1, 2, -6819, 0, 0, 0, 0, 0},
        {1, "a\xE4", 2, 0, 0, 2, 2, 4, 0, 2},     {1, "a\xE4", 2, 2, 0, 2, 2, 4, 0, 2},
        {1, "a\xE4\xB8", 1, 2, 0, 3, 1, 4, 0, 2}, {1, "a\xE4", 0, 0, 0, 1, 0, 1, 0, 1},
        {1, "ab", 3, 2, 0, 2, 3, 2, 3, 2},        {0, "a\xB0", 3, 0, 0, 2, 3, 5, 0, 2},
        {0, "a\xB0", 2, 0, 0, 1, 0, 1, 0, 1},     {0, "a\xB0", 2, 2, -6819, 0, 0, 0, 0, 0},
        {2, "a\xB0", 1, 2, 0, 2, 1, 3, 0, 2},     {2, "a\xB0", 0, 2, -6819, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        Charset cs(c.code);
        SCOPED_TRACE(std::to_string(c.code) + " " + hex(c.stored) + " b " + std::to_string(c.b) +
                     " mode " + std::to_string(c.mode));
        Exact e(c.stored);
        // The outputs start at 99 so that a value the call never wrote cannot pass by chance.
        uint32_t len = 99, pad = 99;
        EXPECT_EQ(wv_mbstr_get_valid_bytes_with_blank(e.get(), e.size(), c.b, &len, &pad, c.mode),
                  c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(len, c.len);
            EXPECT_EQ(pad, c.pad);
        }
        uint32_t vb = 99, vp = 99, vc = 99;
        EXPECT_EQ(
            wv_mbstr_get_valid_chars_with_blank(e.get(), e.size(), c.b, &vb, &vp, &vc, c.mode),
            c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(vb, c.vbytes);
            EXPECT_EQ(vp, c.vpad);
            EXPECT_EQ(vc, c.vchars);
        }
        // Case mapping in place gives the same usable length.
        Exact m(c.stored);
        EXPECT_EQ(wv_mbsupper_with_blank(c.mode, m.get(), m.size(), c.b, &len, &pad), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(len, c.len);
            EXPECT_EQ(pad, c.pad);
        }
        uint32_t mapped = 0;
        EXPECT_EQ(wv_mbslower_with_blank_ex(c.mode, m.get(), m.size(), c.b, &mapped, &len, &pad),
                  c.rc);
        // The copies.
        std::vector<char> dst(e.size() + c.b);
        uint32_t cb = 0, cp = 0, cc = 0;
        int32_t code = 1;
        const char *r = wv_mbstr_get_valid_chars_with_blank_copy(
            e.get(), e.size(), c.b, &cb, &cp, &cc, dst.data(), static_cast<uint32_t>(dst.size()),
            c.mode, &code);
        EXPECT_EQ(code, c.rc);
        // When the usable bytes exceed what is stored, the copy returns dst with the stored bytes
        // followed by blanks. Otherwise it returns the source pointer itself.
        if (cb > e.size()) {
            EXPECT_EQ(r, dst.data());
            EXPECT_EQ(std::string(r, cb), c.stored + std::string(cb - e.size(), ' '));
        } else {
            EXPECT_EQ(r, e.get());
        }
        const char *all = wv_mbstr_get_valid_chars_with_blank_copy_all(
            e.get(), e.size(), c.b, &cb, &cc, dst.data(), static_cast<uint32_t>(dst.size()), c.mode,
            &code);
        EXPECT_EQ(code, c.rc);
        // When the whole stored text is usable and blanks exist, the all-variant appends every one
        // of the b blanks into dst.
        if (c.rc == 0 && c.len == e.size() && c.b > 0) {
            EXPECT_EQ(all, dst.data());
            EXPECT_EQ(cb, e.size() + c.b);
            EXPECT_EQ(std::string(all, cb), c.stored + std::string(c.b, ' '));
        }
        // A destination without the room is refused, not overrun.
        if (cb > e.size()) {
            std::vector<char> small(e.size());
            EXPECT_EQ(wv_mbstr_get_valid_chars_with_blank_copy_all(
                          e.get(), e.size(), c.b, &cb, &cc, small.data(),
                          static_cast<uint32_t>(small.size()), c.mode, &code),
                      nullptr);
            EXPECT_EQ(code, -6108);
        }
    }
    // These are the blanks needed to complete a cut character. In set 1, a lone lead and a
    // two-byte partial both need 2. A lead needs 3 in set 0 and 1 in set 2.
    Charset u(1);
    EXPECT_EQ(wv_mbstr_get_pad_blank("\xE4", 1), 2);
    EXPECT_EQ(wv_mbstr_get_pad_blank("\xF0\x9F", 2), 2);
    Charset g(0);
    EXPECT_EQ(wv_mbstr_get_pad_blank("\xB0", 1), 3);
    Charset k(2);
    EXPECT_EQ(wv_mbstr_get_pad_blank("\xB0", 1), 1);
    uint32_t len = 0, pad = 0;
    // (3, 5, 2) gives len 3 and pad 0, while (5, 5, 2) gives len 5 and pad 2.
    EXPECT_EQ(wv_mbstr_calc_integrated_alen_blank(3, 5, 2, &len, &pad), 0);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(pad, 0u);
    wv_mbstr_calc_integrated_alen_blank(5, 5, 2, &len, &pad);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(pad, 2u);
}

// The numeric pair must be two different one-byte characters with no digit. "E" is refused unless
// allow is 1, and a multibyte character is refused even then.
TEST(MbsNls, Checks)
{
    Charset gb(0);
    struct Case {
        const char *v;
        uint32_t len;
        int32_t allow, valid;
    } numeric[] = {
        {".,", 2, 0, 1}, {"..", 2, 0, 0}, {".", 1, 0, 0},        {",E", 2, 0, 0},
        {".5", 2, 0, 0}, {",E", 2, 1, 1}, {"\xB0\xA1", 2, 1, 0},
    };
    for (const Case &c : numeric)
        EXPECT_EQ(nls_numeric_character_is_valid(c.v, c.len, c.allow), c.valid) << c.v;
    // Exactly these byte values are refused: '+', '-', the digits, '<' and '>'. The other 243
    // pass.
    for (int c = 0; c < 256; ++c) {
        const bool bad = c == '+' || c == '-' || (c >= '0' && c <= '9') || c == '<' || c == '>';
        ASSERT_EQ(nls_str_char_is_valid(static_cast<uint8_t>(c)), bad ? 0 : 1) << c;
    }
    uint32_t len = 12;
    // A 12-byte currency is accepted and its length is cut to 10.
    EXPECT_EQ(nls_get_l_currency_with_check("abcdefghijkl", &len, 0), 1);
    EXPECT_EQ(len, 10u);
    len = 1;
    // A lone "E" is refused unless the last argument is 1, and so is a lone "e". A digit makes
    // "$1x" invalid. A whole multibyte character is kept, while a cut lead is dropped, so len
    // falls from 2 to 1. A lone lead and a zero length are refused.
    EXPECT_EQ(nls_get_l_currency_with_check("E", &len, 0), 0);
    EXPECT_EQ(nls_get_l_currency_with_check("E", &len, 1), 1);
    EXPECT_EQ(nls_get_l_currency_with_check("e", &len, 0), 0);
    len = 2;
    EXPECT_EQ(nls_get_l_currency_with_check("Eu", &len, 0), 1); // only E alone is refused
    EXPECT_EQ(len, 2u);
    len = 3;
    EXPECT_EQ(nls_get_l_currency_with_check("$1x", &len, 0), 0);
    len = 3;
    EXPECT_EQ(nls_get_l_currency_with_check("$\xB0\xA1", &len, 0), 1);
    EXPECT_EQ(len, 3u);
    len = 2;
    EXPECT_EQ(nls_get_l_currency_with_check("$\xB0", &len, 0), 1); // cut before the lead
    EXPECT_EQ(len, 1u);
    len = 1;
    EXPECT_EQ(nls_get_l_currency_with_check("\xB0", &len, 0), 0);
    len = 0;
    EXPECT_EQ(nls_get_l_currency_with_check("x", &len, 1), 0);

    // Before start-up the set of char_code decides the one-byte test.
    const bool ran = wv::mbs::g_init_ex_ran;
    wv::mbs::g_init_ex_ran = false;
    calc_var saved = global_calc_var;
    global_calc_var.char_code = 1;
    EXPECT_EQ(nls_numeric_character_is_valid_low(0x80, 1), 1);
    global_calc_var.char_code = 0;
    EXPECT_EQ(nls_numeric_character_is_valid_low(0x81, 1), 0);
    global_calc_var = saved;
    wv::mbs::g_init_ex_ran = ran;
}

} // namespace
