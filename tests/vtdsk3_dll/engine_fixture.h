// Copies for the engine tests: n sparse files standing for the copies'
// disks, loaded into the slots of the voting record at a base offset, and a
// clock that advances by a fixed step at each reading, shared safely by the
// workers.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "../os/file/io_fault.h"
#include "../wcr_dll/disk_fixture.h"
#include "wv_test.h"
#include "vtdsk3_dll/vtd3_engine.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/os_file.h"
#include "wv/vtdsk3.h"

namespace eng
{

constexpr uint64_t kBase = 0x10000; // voting area inside each copy file
constexpr uint64_t kFileSize = 4ull << 20;

// Ticks advance by step() ms at every reading; sleeps only count. The
// workers read the clock as well, so a large step shortens the engine's
// grace after a majority: the default of 1 ms keeps it longer than any
// local I/O.
struct StepClock {
    static std::atomic<uint32_t> &t()
    {
        static std::atomic<uint32_t> v{1000};
        return v;
    }
    static std::atomic<uint32_t> &step()
    {
        static std::atomic<uint32_t> v{1};
        return v;
    }
    static std::atomic<uint32_t> &slept()
    {
        static std::atomic<uint32_t> v{0};
        return v;
    }
    static uint32_t tick() { return t().fetch_add(step()) + step(); }
    static void sleep(uint32_t ms) { slept() += ms; }
    static void install(uint32_t step_ms = 1)
    {
        step() = step_ms;
        slept() = 0;
        wv::wcr::set_clock(sleep, tick);
    }
    static void uninstall() { wv::wcr::set_clock(nullptr, nullptr); }
};

// One versioned sector as the engine writes it.
inline std::vector<uint8_t> sector(uint64_t version, uint32_t kind, uint8_t fill,
                                   bool sealed = true)
{
    std::vector<uint8_t> s(512, fill);
    wv::store_le<uint64_t>(s.data(), version);
    wv::store_le<uint32_t>(s.data() + 504, kind);
    if (sealed)
        disk::seal(s.data(), 508);
    else
        wv::store_le<uint32_t>(s.data() + 508, 0x12345);
    return s;
}

class Copies
{
  public:
    explicit Copies(int n)
    {
        for (int i = 0; i < n; i++) {
            std::string p = dir_.file("copy" + std::to_string(i) + ".asm");
            disk::File f(p, kFileSize);
            paths_.push_back(p);
        }
    }
    ~Copies() { stop(); }

    // Loads the copies into the slots (copy index = position unless given)
    // and starts the engine.
    void start(uint32_t timeout_ms = 1000, uint32_t no_halt = 0, std::vector<int16_t> idx = {})
    {
        vtd3_sys *sys = vtd3_sys_get();
        for (vtd3_io_obj &s : sys->slots)
            vtd3_io_obj_init(&s);
        for (size_t i = 0; i < paths_.size(); i++) {
            os_file_handle h = os_file_open_real(paths_[i].c_str(), 0, 0, __FILE__, __LINE__);
            int16_t ci = i < idx.size() ? idx[i] : static_cast<int16_t>(i);
            vtd3_io_obj_info_set(&sys->slots[i], 0, ci, h, -1, VTD3_WCRV_OK, paths_[i].c_str(),
                                 kBase);
        }
        sys->n_copy = static_cast<uint16_t>(paths_.size());
        sys->version = 0x3001;
        wv::vtd3::engine_start(timeout_ms, no_halt);
        started_ = true;
    }
    void stop()
    {
        if (started_) {
            iofault::reset();
            wv::vtd3::engine_stop();
            vtd3_sys_get()->version = 0;
            started_ = false;
        }
    }

    const std::string &path(size_t i) const { return paths_[i]; }
    size_t size() const { return paths_.size(); }

    // Writes raw bytes of copy i at an offset of the voting area.
    bool put(size_t i, uint64_t off, const std::vector<uint8_t> &v) const
    {
        return disk::patch(paths_[i], kBase + off, v.data(), v.size());
    }
    std::vector<uint8_t> get(size_t i, uint64_t off, size_t n) const
    {
        return disk::read_at(paths_[i], kBase + off, n);
    }

    // A snapshot of slot i taken under the copies lock.
    static vtd3_io_obj slot(size_t i)
    {
        vtd3_sys *sys = vtd3_sys_get();
        os_mutex2_enter(&sys->copies_lock);
        vtd3_io_obj s = sys->slots[i];
        os_mutex2_exit(&sys->copies_lock);
        return s;
    }
    // Waits (by condition, yielding) until slot i has no task in flight.
    static bool wait_idle(size_t i)
    {
        for (long n = 0; n < 50000000; n++) {
            if (slot(i).n_in_flight == 0)
                return true;
            sched_yield();
        }
        return false;
    }

  private:
    wvtest::TempDir dir_;
    std::vector<std::string> paths_;
    bool started_ = false;
};

// How a halted child ends: by its own signal (not the kill of a test that
// gave up on it) or by a non-zero exit.
inline bool ended(int status)
{
    return (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) ||
           (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

} // namespace eng
