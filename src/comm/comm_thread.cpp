// The transport's own threads: joinable threads of the OS layer, each
// registered with the thread registry under its name and description for
// as long as its body runs, so that a host program lists and accounts them
// like its own.
#include <new>

#include "comm_internal.h"
#include "wv/os_thread.h"

namespace
{

struct Start {
    void (*body)(void *);
    void *arg;
    const char *reg_name;
    const char *desc;
};

void *run(void *p)
{
    Start s = *static_cast<Start *>(p);
    delete static_cast<Start *>(p);
    os_thread_vtab_reg_ex(nullptr, nullptr, OS_THRD_KIND_OTHER, s.reg_name, s.desc, -1, __FILE__,
                          __LINE__);
    s.body(s.arg);
    os_thread_exit_ex(nullptr);
    return nullptr;
}

} // namespace

namespace wv::comm
{

bool thread_start(CommThread *t, const char *name, const char *reg_name, const char *desc,
                  void (*body)(void *), void *arg)
{
    auto *s = new (std::nothrow) Start{body, arg, reg_name, desc};
    if (s == nullptr)
        return false;
    os_thread_id id = os_thread_create_2_ex(run, s, nullptr, name);
    if (id == OS_THREAD_ID_INVALID) {
        delete s;
        return false;
    }
    t->id = id;
    t->started = true;
    return true;
}

void thread_wait(CommThread *t)
{
    if (!t->started)
        return;
    os_thread_join(t->id, nullptr);
    t->started = false;
}

} // namespace wv::comm
