// Helpers of the start-up, handle, service-list and trace tests: a directory
// that WV_SVC_PATH points to, a started library that is fully shut down
// afterwards, the choice of which compression libraries load, and commands
// run through the shell.
#pragma once

#include <stdlib.h>

#include <string>

#include "wv/wpi.h"
#include "wv_test.h"

namespace wpitest
{

// WV_SVC_PATH names a fresh directory for the object's life; write() puts a
// wv_svc.conf there.
class SvcDir
{
  public:
    SvcDir();
    ~SvcDir();
    SvcDir(const SvcDir &) = delete;
    SvcDir &operator=(const SvcDir &) = delete;

    bool write(const std::string &text) const;
    void remove() const;
    std::string conf_path() const { return dir_.file("wv_svc.conf"); }
    const std::string &path() const { return dir_.path(); }
    // Moves the file's modification time by the given seconds.
    void touch_by(int seconds) const;

  private:
    wvtest::TempDir dir_;
    std::string old_;
    bool had_old_;
};

// Shuts the library down however often it was started.
void shut_down_fully();

// Started in the constructor (after the caller wrote its file), shut down
// fully in the destructor.
class Started
{
  public:
    Started() { wpi_init(); }
    ~Started() { shut_down_fully(); }
    Started(const Started &) = delete;
    Started &operator=(const Started &) = delete;
};

// Which libraries the run-time loader refuses (by name prefix "libz" or
// "libsnappy"); both load by default.
void refuse_libs(bool zlib, bool snappy);
// The same for the GSSAPI library (names "libgssapi_krb5.*").
void refuse_gssapi(bool refuse);

// Runs a command through the shell: its exit status (-1 when it did not
// exit) and its standard output appended to *out.
int run(const std::string &cmd, std::string *out);

} // namespace wpitest
