// The event log of a halting child, for the death tests of every module
// that may halt: header-only, so it adds the event log only to the test
// programs that include it (their modules stand on it already).
#pragma once

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "wv/elog.h"
#include "wv_test.h"

namespace wvtest
{

// The event log of a child that halts: the child enables the log through the
// host set-up calls with the log path in a temporary directory; the parent
// reads the lines afterwards.
class ChildLog
{
  public:
    ChildLog()
    {
        mkdir(dir_.file("bin").c_str(), 0755);
        mkdir(dir_.file("log").c_str(), 0755);
    }

    // Runs in the child, before the statement that halts.
    void enable() const { enable_at(dir_.path()); }

    // The folder the log lines go to, for a child that is a fresh process
    // (a "threadsafe" death test runs the test anew, with a ChildLog of its
    // own): it enables the log in the parent's folder instead.
    const std::string &folder() const { return dir_.path(); }
    static void enable_at(const std::string &folder)
    {
        exe_path() = folder + "/bin/prog";
        elog_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &ChildLog::exe_hook, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr);
        elog_dll_var_init(1, 0, "prog", "INST", 42, 0);
    }

    // Every line of the log files the child wrote.
    std::string text() const
    {
        std::string all;
        DIR *d = opendir(dir_.file("log").c_str());
        if (d == nullptr)
            return all;
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
                all += wvtest::read_file(dir_.file("log/" + name));
        }
        closedir(d);
        return all;
    }

    // Whether a line of the level ends with the message after the header.
    bool has(const char *level, const std::string &message) const
    {
        std::string want_level = std::string("[") + level + "]";
        std::string t = text();
        size_t start = 0;
        while (start < t.size()) {
            size_t nl = t.find('\n', start);
            std::string line = t.substr(start, nl == std::string::npos ? nl : nl - start);
            size_t body = line.find("  ");
            if (line.find(want_level) != std::string::npos && body != std::string::npos &&
                line.substr(body + 2) == message)
                return true;
            if (nl == std::string::npos)
                break;
            start = nl + 1;
        }
        return false;
    }

  private:
    static std::string &exe_path()
    {
        static std::string path;
        return path;
    }
    static int32_t exe_hook(char *path)
    {
        const std::string &p = exe_path();
        if (p.size() >= ELOG_EXE_PATH_SIZE)
            return 0;
        memcpy(path, p.c_str(), p.size() + 1);
        return 1;
    }

    wvtest::TempDir dir_;
};

} // namespace wvtest
