// Helpers of the catalogue and error-stack tests: a started catalogue in a
// chosen locale, a session with a stack, and texts in other code pages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "wv/sess_ctx.h"
#include "wv/wverr.h"
#include "wv_iconv.h"
#include "wv_test.h"

namespace wverrtest
{

using wvtest::big5;
using wvtest::gb;

// The catalogue started with LANG set to lang (and no service-name file),
// stopped again at the end of the test.
class Catalogue : public ::testing::Test
{
  protected:
    void start(const char *lang, int32_t use_given = 0, int32_t unicode = 0)
    {
        stop();
        lang_.emplace("LANG", lang);
        svc_.emplace("WV_SVC_PATH", dir_.path().c_str());
        ucvt_init();
        ASSERT_EQ(wverr_sys_init(use_given, unicode), 0);
        ASSERT_EQ(wverr_sys_is_inited(), 1);
    }
    void stop()
    {
        wverr_sys_deinit();
        ucvt_deinit();
    }
    void TearDown() override { stop(); }

    wvtest::TempDir dir_;
    std::optional<wvtest::ScopedEnv> lang_;
    std::optional<wvtest::ScopedEnv> svc_;
};

// A session with an attached stack (the stack is large: kept on the heap).
struct Session {
    sess_ctx ctx{};
    std::unique_ptr<wverr_stk> stk = std::make_unique<wverr_stk>();
    Session() { wverr_stk_init_ex(&ctx, stk.get(), 1); }
    sess_ctx *operator&() { return &ctx; }
    wverr_stk &operator*() { return *stk; }
    wverr_stk *operator->() { return stk.get(); }
};

// One entry as the test sees it.
struct Entry {
    int32_t code;
    std::string name; // "(null)" for none
    int type;
    std::string msg; // "(none)" for no text
    bool operator==(const Entry &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Entry &e)
{
    return os << "{" << e.code << ", " << e.name << ", " << e.type << ", \"" << e.msg << "\"}";
}

inline std::vector<Entry> entries(const wverr_stk &st)
{
    std::vector<Entry> out;
    for (uint32_t i = 0; i < st.n_items && i < WVERR_STK_MAX; i++) {
        const wverr_item &it = st.items[i];
        out.push_back(
            {it.code, it.func_name ? it.func_name : "(null)", it.type, it.msg ? it.msg : "(none)"});
    }
    return out;
}

} // namespace wverrtest
