// The argument lines of the exported calls' trace entries, and the skeleton
// of a call that writes its ENTER and EXIT entries from one list of them.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>

#include "wpi/wpi_hndl.h"
#include "wpi/wpi_trc.h"

// One entry's argument lines, in the order of the call's parameters. The
// list is built twice: for ENTER and for EXIT. An output shows the value it
// received only on the EXIT of a call that succeeded (0 or 1): after a
// failure the application's variable holds nothing the call wrote, and may
// not even be initialised.
class wpi_trc_args
{
  public:
    wpi_trc_args(bool exit, int16_t result)
        : exit_(exit), shown_(exit && (result == WSQL_SUCCESS || result == WSQL_SUCCESS_WITH_INFO))
    {
    }

    // Handles and untyped buffers: the address.
    wpi_trc_args &ptr(const char *type, const void *p) { return line(type, "%p", p); }
    wpi_trc_args &num(const char *type, long long v) { return line(type, "%lld", v); }
    wpi_trc_args &unum(const char *type, unsigned long long v) { return line(type, "%llu", v); }
    // A code with its name from one of the trace's name tables.
    wpi_trc_args &named(const char *type, long long v, const char *name)
    {
        return line(type, "%lld(%s)", v, name);
    }
    // An input text, NUL-terminated.
    wpi_trc_args &text(const char *type, const void *s)
    {
        return line(type, "%p(%s)", s, s != nullptr ? static_cast<const char *>(s) : "NULL");
    }
    // An input text of len bytes, or NUL-terminated for WSQL_NTS (-3); never
    // read beyond them, and any other negative length shows the address only.
    wpi_trc_args &text_len(const char *type, const void *s, int64_t len)
    {
        if (s == nullptr || len == -3)
            return text(type, s);
        if (len < 0)
            return ptr(type, s);
        return line(type, "%p(%.*s)", s, static_cast<int>(len > kTextMax ? kTextMax : len),
                    static_cast<const char *>(s));
    }
    // User names, passwords and PINs: never their text.
    wpi_trc_args &masked(const char *type, const void *s)
    {
        return line(type, "%p(%s)", s, wpi_trc_mask(s));
    }
    // An output number.
    template <class T> wpi_trc_args &out(const char *type, const T *p)
    {
        if (!shown_ || p == nullptr)
            return ptr(type, p);
        if constexpr (static_cast<T>(-1) < static_cast<T>(0))
            return line(type, "%p(%lld)", static_cast<const void *>(p), static_cast<long long>(*p));
        else
            return line(type, "%p(%llu)", static_cast<const void *>(p),
                        static_cast<unsigned long long>(*p));
    }
    // An output code, also by name.
    wpi_trc_args &out_named(const char *type, const int16_t *p, const char *(*name)(int32_t))
    {
        if (!shown_ || p == nullptr)
            return ptr(type, p);
        return line(type, "%p(%d(%s))", static_cast<const void *>(p), static_cast<int>(*p),
                    name(*p));
    }
    // An output pointer (a handle or a buffer address the call hands out).
    wpi_trc_args &out_ptr(const char *type, void *const *p)
    {
        if (!shown_ || p == nullptr)
            return ptr(type, p);
        return line(type, "%p(%p)", static_cast<const void *>(p), *p);
    }
    // An output text in a buffer of cap bytes, at most max characters of it
    // (0: no limit of its own).
    wpi_trc_args &out_text(const char *type, const void *buf, int64_t cap, int max = 0)
    {
        if (!shown_ || buf == nullptr || cap <= 0)
            return ptr(type, buf);
        size_t n = strnlen(static_cast<const char *>(buf), static_cast<size_t>(cap));
        if (max > 0)
            return line(type, "%p(%-*.*s)", buf, max, static_cast<int>(n < size_t(max) ? n : max),
                        static_cast<const char *>(buf));
        return line(type, "%p(%.*s)", buf, static_cast<int>(n), static_cast<const char *>(buf));
    }
    // A fact of the call that is no argument, such as the execution id.
    wpi_trc_args &fact(const char *label, long long v) { return line(label, "%lld", v); }

    bool is_exit() const { return exit_; }
    const std::string &lines() const { return lines_; }

  private:
    // Longer texts of a given length are cut in the trace.
    static constexpr int64_t kTextMax = 4096;

    wpi_trc_args &line(const char *type, const char *format, ...) WV_PRINTF(3, 4);

    bool exit_;
    bool shown_;
    std::string lines_;
};

// The column, C type, buffer, buffer length and length/indicator arguments
// of the column binding and reading calls; only the reading writes the
// length/indicator during the call.
inline void wpi_trc_col_args(wpi_trc_args &a, uint16_t column, int16_t ctype, const void *buffer,
                             int64_t buffer_length, const int64_t *len_ind, bool len_written)
{
    a.num("udint2", column)
        .named("sdint2", ctype, wpi_trc_get_c_type(ctype))
        .ptr("dpointer", buffer)
        .num("slength", buffer_length);
    if (len_written)
        a.out("slength*", len_ind);
    else
        a.ptr("slength*", len_ind);
}

// Writes "ENTER name" or "EXIT name with return code (r)" and the lines.
void wpi_trc_entry(const char *name, bool exit, int16_t result, const wpi_trc_args &args);

// The skeleton of a traced call: args(a) appends the call's argument lines
// to a, once for each entry, so that ENTER and EXIT list the same arguments.
template <class Args, class Body>
inline int16_t wpi_call_trc(const char *name, const Args &args, const Body &body)
{
    return wpi_call(
        [&] {
            wpi_trc_args a(false, 0);
            args(a);
            wpi_trc_entry(name, false, 0, a);
        },
        body,
        [&](int16_t r) {
            wpi_trc_args a(true, r);
            args(a);
            wpi_trc_entry(name, true, r, a);
        });
}

// The same for a call on one handle of the trace type handle_type: its line
// comes first, then those of args.
template <class Args, class Body>
inline int16_t wpi_call_trc_on(const char *name, const char *handle_type, const void *handle,
                               const Args &args, const Body &body)
{
    return wpi_call_trc(
        name,
        [&](wpi_trc_args &a) {
            a.ptr(handle_type, handle);
            args(a);
        },
        body);
}
