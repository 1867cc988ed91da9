/*
 * Supports the start-up tests. A link-time wrapper lets a test make the loader refuse chosen
 * libraries by name prefix. SvcDir points WV_SVC_PATH at a temporary directory and puts back the
 * earlier value, or its absence, when destroyed. Other helpers shut the library down until its
 * initialised flag clears and run shell commands. The refuse flags are file-level state that the
 * wrapper reads on every load, so they hold across tests until reset.
 */
#include "start_util.h"

#include <string.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/time.h>
#include <unistd.h>

#include "wpi/core/wpi_mdl.h"

namespace
{

bool g_refuse_zlib = false;
bool g_refuse_snappy = false;
bool g_refuse_gssapi = false;

} // namespace

// The compression wrapper's loads pass here first.
extern "C" void *__real_wv_dlopen2(const char *name);
extern "C" void *__wrap_wv_dlopen2(const char *name)
{
    // Each prefix length counts its trailing dot, so "libz.so.1" is refused but "libzstd.so" is
    // not. A null name is never refused.
    if (name != nullptr && ((g_refuse_zlib && strncmp(name, "libz.", 5) == 0) ||
                            (g_refuse_snappy && strncmp(name, "libsnappy.", 10) == 0) ||
                            (g_refuse_gssapi && strncmp(name, "libgssapi_krb5.", 15) == 0))) {
        return nullptr;
    }
    return __real_wv_dlopen2(name);
}

namespace wpitest
{

SvcDir::SvcDir()
{
    const char *old = getenv("WV_SVC_PATH");
    had_old_ = old != nullptr;
    if (had_old_) {
        old_ = old;
    }
    setenv("WV_SVC_PATH", dir_.path().c_str(), 1);
}

SvcDir::~SvcDir()
{
    if (had_old_) {
        setenv("WV_SVC_PATH", old_.c_str(), 1);
    } else {
        unsetenv("WV_SVC_PATH");
    }
}

bool SvcDir::write(const std::string &text) const
{
    return wvtest::write_file(conf_path(), text);
}

void SvcDir::remove() const
{
    unlink(conf_path().c_str());
}

void SvcDir::touch_by(int seconds) const
{
    struct stat st;
    // A missing file is left alone.
    if (stat(conf_path().c_str(), &st) != 0) {
        return;
    }
    struct timeval tv[2];
    tv[0].tv_sec = st.st_atime;
    tv[0].tv_usec = 0;
    // Only the modification time moves, and a negative count moves it back. The access time is
    // kept, and both lose their sub-second parts.
    tv[1].tv_sec = st.st_mtime + seconds;
    tv[1].tv_usec = 0;
    utimes(conf_path().c_str(), tv);
}

void shut_down_fully()
{
    // Calls wpi_deinit until the initialised flag is no longer 1.
    while (wpi_mdl_get_initialized() == 1) {
        wpi_deinit();
    }
}

void refuse_libs(bool zlib, bool snappy)
{
    g_refuse_zlib = zlib;
    g_refuse_snappy = snappy;
}

void refuse_gssapi(bool refuse)
{
    g_refuse_gssapi = refuse;
}

int run(const std::string &cmd, std::string *out)
{
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return -1;
    char buf[512];
    // A line longer than the buffer arrives in pieces that are appended in order, so the output
    // stays whole.
    while (fgets(buf, sizeof buf, p) != nullptr)
        *out += buf;
    int st = pclose(p);
    // A command ended by a signal gives -1, not an exit status.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace wpitest
