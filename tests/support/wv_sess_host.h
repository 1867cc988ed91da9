// A stand-in host for the data layer's slot 6: the session record of a
// session id. Tests register a record per session id, or make every lookup
// fail; ThreadSession makes the calling thread belong to a session, which
// is the id the slot is asked for. Header-only, so that test programs that
// never use it need not link the data layer.
#pragma once

#include <mutex>
#include <unordered_map>

#include "wv/dta_var.h"
#include "wv/os_thread.h"
#include "wv/sess_ctx.h"

namespace wvtest
{

class SessHost
{
  public:
    static SessHost &get()
    {
        static SessHost host;
        return host;
    }
    // rec is the caller's and must outlive its registration; null removes it.
    void set(int64_t sess_id, void *rec)
    {
        std::lock_guard<std::mutex> g(m_);
        if (rec == nullptr)
            recs_.erase(sess_id);
        else
            recs_[sess_id] = rec;
    }
    // While on, every lookup answers null, as a host without the session.
    void fail(bool on)
    {
        std::lock_guard<std::mutex> g(m_);
        fail_ = on;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(m_);
        recs_.clear();
        fail_ = false;
        calls_ = 0;
    }
    int64_t calls()
    {
        std::lock_guard<std::mutex> g(m_);
        return calls_;
    }
    static void *slot6(int64_t sess_id) { return get().lookup(sess_id); }

  private:
    void *lookup(int64_t sess_id)
    {
        std::lock_guard<std::mutex> g(m_);
        ++calls_;
        if (fail_)
            return nullptr;
        auto it = recs_.find(sess_id);
        return it == recs_.end() ? nullptr : it->second;
    }
    std::mutex m_;
    std::unordered_map<int64_t, void *> recs_;
    bool fail_ = false;
    int64_t calls_ = 0;
};

// Puts SessHost into slot 6 for a scope, and empties it afterwards.
class ScopedSessHost
{
  public:
    ScopedSessHost() : saved_(global_dta_hook.sess_get)
    {
        SessHost::get().clear();
        global_dta_hook.sess_get = &SessHost::slot6;
    }
    ~ScopedSessHost()
    {
        global_dta_hook.sess_get = saved_;
        SessHost::get().clear();
    }
    ScopedSessHost(const ScopedSessHost &) = delete;
    ScopedSessHost &operator=(const ScopedSessHost &) = delete;

  private:
    dta_sess_get_fn saved_;
};

// The calling thread's information record, belonging to session sess_id
// for the object's life (thread information switched on while it lives).
class ThreadSession
{
  public:
    explicit ThreadSession(int64_t sess_id)
    {
        thrd_enable();
        thrd_info_init(nullptr, &info_);
        set(sess_id);
    }
    void set(int64_t sess_id)
    {
        sess_ctx s{};
        s.sess_id = sess_id;
        thrd_set_sessid(&s);
    }
    ~ThreadSession()
    {
        thrd_info_init(nullptr, nullptr);
        thrd_disable();
    }
    ThreadSession(const ThreadSession &) = delete;
    ThreadSession &operator=(const ThreadSession &) = delete;

  private:
    thrd_info info_{};
};

} // namespace wvtest
