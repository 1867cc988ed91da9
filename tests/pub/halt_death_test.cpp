// The fatal halt ends the process the same way with or without a host; these
// run each halt in a child process and check how it ended and what it logged.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "elog_fixture.h"
#include "wv/wv_ecode.h"

namespace {

using elogtest::body_of;
using elogtest::ElogFixture;

constexpr char kAbortLine[] = "[for wem]SYSTEM SHUTDOWN ABORT.";

class HaltDeath : public ElogFixture {
protected:
    // The bodies of the logged lines and their levels, "LEVEL|body".
    std::vector<std::string> logged() const
    {
        std::vector<std::string> out;
        for (const std::string &l : log_lines()) {
            size_t a = l.find('['), b = l.find(']');
            out.push_back(l.substr(a + 1, b - a - 1) + "|" + body_of(l));
        }
        return out;
    }
};

using Lines = std::vector<std::string>;

// Callbacks record into a file so the parent can see what the child ran.
std::string g_mark_file;
void mark(const char *what)
{
    FILE *f = fopen(g_mark_file.c_str(), "a");
    if (f != nullptr) {
        fprintf(f, "%s\n", what);
        fclose(f);
    }
}
int32_t rfil_count() { return 7; }
void halt_first(void *ctx)
{
    auto *c = static_cast<wv_halt_ctx_t *>(ctx);
    char text[96];
    snprintf(text, sizeof(text), "first tid_ok=%d active=%llu",
             c->thread_id == static_cast<int32_t>(elog_thread_self_id()),
             static_cast<unsigned long long>(c->active));
    mark(text);
}
void halt_second(int32_t arg) { mark(arg == 0 ? "second 0" : "second ?"); }
void halt_third() { mark("third"); }
void halt_last(void *) { mark("last"); }
void shared_storage() { mark("storage"); }

void install_all_hooks()
{
    global_elog_hook.rfil_count = rfil_count;
    global_elog_hook.halt_first = halt_first;
    global_elog_hook.halt_second = halt_second;
    global_elog_hook.halt_third = halt_third;
    global_elog_hook.halt_last = halt_last;
    global_elog_hook.shared_storage = shared_storage;
}

TEST_F(HaltDeath, CodeZeroExitsAtOnceWithoutCodeLine)
{
    enable();
    EXPECT_EXIT(wv_sys_halt("disk gone", 0), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(logged(), (Lines{std::string("FATAL|") + kAbortLine, "FATAL|disk gone"}));
}

TEST_F(HaltDeath, MinusOneRunsCallbacksAndRaisesSigfpe)
{
    enable();
    g_mark_file = dir_.file("marks");
    install_all_hooks();
    EXPECT_EXIT(wv_sys_halt("os_mutex_enter failure, code = 22", -1),
                ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_EQ(logged(), (Lines{std::string("FATAL|") + kAbortLine,
                               "FATAL|os_mutex_enter failure, code = 22",
                               "FATAL|code = -1, wv_sys_halt now!!!", "INFO|total 7 rfil opened!"}));
    EXPECT_EQ(wvtest::read_file(g_mark_file), "first tid_ok=1 active=1\nsecond 0\nthird\nlast\n");
}

}  // namespace
