// Fuzz target of the encoded error stack, the form in which a stack comes from
// another process: decoded onto a session's stack, which is then reported,
// dumped, described, encoded again and decoded once more.
// Input: a byte of settings (language, code page, a stack nearly full
// before), a byte of capacity for every text written out, the form.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/sess_ctx.h"
#include "wv/wv_codepage.h"
#include "wv/wv_ecode.h"
#include "wv/wverr.h"

namespace
{

struct Entry {
    int32_t code;
    std::string name; // a missing text is an empty one: the form does not tell them apart
    uint8_t type;
    std::string msg;
    bool operator==(const Entry &) const = default;
};

std::vector<Entry> entries(const wverr_stk &st)
{
    std::vector<Entry> out;
    for (uint32_t i = 0; i < st.n_items; i++) {
        const wverr_item &it = st.items[i];
        out.push_back({it.code, it.func_name ? it.func_name : "", it.type, it.msg ? it.msg : ""});
    }
    return out;
}

bool in_pool(const wverr_stk &st, const char *p)
{
    return p >= st.pool && p < st.pool + WVERR_POOL_SIZE;
}

// The stack's counts stay in range and every text it took lies whole in its
// pool, terminated there.
void check_stack(const wverr_stk &st)
{
    FUZZ_CHECK(st.n_items <= WVERR_STK_MAX, "%u entries", st.n_items);
    FUZZ_CHECK(st.pool_used <= WVERR_POOL_USE_MAX, "%u pool bytes", st.pool_used);
    for (uint32_t i = 0; i < st.n_items; i++) {
        const wverr_item &it = st.items[i];
        FUZZ_CHECK(it.msg == nullptr || in_pool(st, it.msg), "entry %u's message", i);
        for (const char *t : {static_cast<const char *>(it.msg), it.func_name}) {
            if (t == nullptr || !in_pool(st, t))
                continue;
            const size_t room = static_cast<size_t>(st.pool + st.pool_used - t);
            FUZZ_CHECK(t < st.pool + st.pool_used && memchr(t, 0, room) != nullptr,
                       "entry %u's text runs past the used pool", i);
        }
    }
}

// A text written into cap bytes stays within them, terminated.
void check_text(const char *what, const char *out, size_t cap, uint32_t n)
{
    if (cap == 0) {
        FUZZ_CHECK(n == 0, "%s wrote %u bytes into none", what, n);
        return;
    }
    FUZZ_CHECK(n < cap && out[n] == '\0', "%s: %u bytes into %zu", what, n, cap);
}

struct Session {
    sess_ctx ctx{};
    std::unique_ptr<wverr_stk> stk = std::make_unique<wverr_stk>();
    Session() { wverr_stk_init_ex(&ctx, stk.get(), 1); }
};

const int32_t kCodePages[] = {PG_UTF8,       PG_GB18030, PG_GBK, PG_BIG5,
                              PG_ISO_8859_1, PG_EUC_JP,  0,      99};

// Small capacities one by one, larger ones in steps.
size_t capacity_of(uint8_t b)
{
    return b < 128 ? b : static_cast<size_t>(b - 127) * 256;
}

// Fills most of the pool and most of the entries, so that decoding meets a
// full pool and a full stack.
void fill(wverr_stk *st)
{
    const std::string msg(160, 'm');
    for (int i = 0; i < 95; i++)
        wverr_stk_push_inner(st, -100 - i, i % 2 ? "caller" : nullptr, WVERR_TYPE_WV, msg.c_str());
}

// Encodes a copy of the stack st (its entries kept, ends[k] the bytes its
// first k entries take) into exactly cap bytes, and decodes what came out.
void check_encoding(const wverr_stk &st, const std::vector<Entry> &kept,
                    const std::vector<size_t> &ends, size_t cap, bool filled)
{
    // A copy of the record: its texts stay where the original keeps them.
    Session copy;
    *copy.stk = st;
    std::unique_ptr<uint8_t[]> enc(new uint8_t[cap > 0 ? cap : 1]);
    const uint32_t len = wverr_stk_encode(&copy.ctx, enc.get(), static_cast<uint32_t>(cap));
    FUZZ_CHECK(copy.stk->n_items == 0, "encoding left %u entries", copy.stk->n_items);
    if (cap == 0) {
        FUZZ_CHECK(len == 0, "%u bytes into none", len);
        return;
    }
    size_t fit = 0;
    while (fit + 1 < ends.size() && ends[fit + 1] <= cap)
        fit++;
    FUZZ_CHECK(enc[0] == fit && len == ends[fit], "%u entries in %u bytes into %zu; %zu in %zu fit",
               enc[0], len, cap, fit, ends[fit]);

    Session other;
    FUZZ_CHECK(wverr_stk_push_ex(&other.ctx, enc.get(), len, 1) == 0, "the encoder's own form");
    check_stack(*other.stk);
    const std::vector<Entry> back = entries(*other.stk);
    // A stack filled beforehand held names outside its pool; copied into the
    // pool they may no longer all fit.
    FUZZ_CHECK(filled ? back.size() <= fit : back.size() == fit, "%zu of %zu entries back",
               back.size(), fit);
    for (size_t i = 0; i < back.size(); i++)
        FUZZ_CHECK(back[i] == kept[i], "entry %zu changed on the way", i);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The catalogue in English, reading no service-name file of the host.
    setenv("LANG", "en_US.UTF-8", 1);
    setenv("WV_SVC_PATH", "/nonexistent", 1);
    ucvt_init();
    wverr_sys_init(0, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader in(data, size);
    const uint8_t settings = in.u8();
    const size_t cap = capacity_of(in.u8());
    const std::string_view form = in.rest();

    Session s;
    wverr_stk_set_locale(&s.ctx, settings & 3, kCodePages[(settings >> 2) & 7]);
    const bool filled = (settings & 0x20) != 0;
    if (filled)
        fill(s.stk.get());

    const int32_t rc = wverr_stk_push_ex(&s.ctx, reinterpret_cast<const uint8_t *>(form.data()),
                                         static_cast<uint32_t>(form.size()), 1);
    FUZZ_CHECK(rc == 0 || rc == EC_INVALID_MESSAGE, "result %d", rc);
    check_stack(*s.stk);

    // What came is shown in the session's code page, into exactly cap bytes.
    std::unique_ptr<char[]> out(new char[cap > 0 ? cap : 1]);
    const uint32_t cap32 = static_cast<uint32_t>(cap);
    check_text("report", out.get(), cap, wverr_stk_format(&s.ctx, out.get(), cap32));
    check_text("dump", out.get(), cap, wverr_stk_dump(&s.ctx, out.get(), cap32));
    const int32_t code = s.stk->n_items > 0 ? s.stk->items[0].code : -1;
    check_text("description", out.get(), cap,
               wverr_stk_get_err_desc(&s.ctx, code, out.get(), cap32));

    // Encoded again at the capacity the input asks for and at the edges of
    // the entry that capacity falls in: the longest run of whole entries that
    // fits, which decodes to the same entries.
    const std::vector<Entry> kept = entries(*s.stk);
    std::vector<size_t> ends = {1}; // the bytes the first k entries take
    for (const Entry &e : kept)
        ends.push_back(ends.back() + 9 + e.name.size() + e.msg.size());
    size_t at = 0;
    while (at + 1 < ends.size() && ends[at + 1] <= cap)
        at++;
    std::vector<size_t> caps = {cap, ends[at], ends[at] - 1};
    if (at + 1 < ends.size())
        caps.insert(caps.end(), {ends[at + 1] - 1, ends[at + 1]});
    for (size_t c : caps)
        check_encoding(*s.stk, kept, ends, c, filled);
    // With no buffer the stack is emptied all the same.
    wverr_stk_encode(&s.ctx, nullptr, 0);
    FUZZ_CHECK(s.stk->n_items == 0, "encoding left %u entries", s.stk->n_items);
    return 0;
}
