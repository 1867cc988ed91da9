// The argument lines of the exported calls' trace entries, written from the
// arguments' types.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <tuple>
#include <type_traits>

#include "wpi/core/wpi_trc.h"
#include "wv/wpi.h"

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
    // An address the call hands out whatever its result (such as the
    // parameter wanting data): on every EXIT, also for a null p.
    wpi_trc_args &out_addr(const char *type, void *const *p)
    {
        if (!exit_)
            return ptr(type, p);
        return line(type, "%p(%p)", static_cast<const void *>(p), p != nullptr ? *p : nullptr);
    }
    // The diagnostic reads show their outputs on every EXIT: the value
    // after a success, 0 or "NULL" otherwise.
    template <class T> wpi_trc_args &out_always(const char *type, const T *p)
    {
        if (!exit_)
            return ptr(type, p);
        return line(type, "%p(%lld)", static_cast<const void *>(p),
                    shown_ && p != nullptr ? static_cast<long long>(*p) : 0LL);
    }
    wpi_trc_args &out_text_always(const char *type, const void *buf, int64_t cap)
    {
        if (!exit_)
            return ptr(type, buf);
        if (!shown_ || buf == nullptr || cap <= 0)
            return line(type, "%p(NULL)", buf);
        return out_text(type, buf, cap);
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

// Writes "ENTER name" or "EXIT name with return code (r)" and the lines.
void wpi_trc_entry(const char *name, bool exit, int16_t result, const wpi_trc_args &args);

// ---- Typed arguments ------------------------------------------------------
// An exported call lists its arguments as they are; each one's line follows
// from its type. Where the C type says too little (an 8-byte count beside a
// length, a text beside a buffer, a secret, a code with a name), a small
// wrapper of wpi_arg says it.

// The trace's type names, each for a value and for a pointer to one.
enum wpi_trc_ty : uint8_t {
    WPI_TY_SDINT2,
    WPI_TY_UDINT2,
    WPI_TY_SDINT4,
    WPI_TY_UDINT4,
    WPI_TY_SLENGTH,
    WPI_TY_ULENGTH,
    WPI_TY_SDINT8,
    WPI_TY_UDINT8,
    WPI_TY_SDBYTE,
    WPI_TY_UDBYTE,
};

inline constexpr const char *wpi_trc_ty_names[][2] = {
    {"sdint2", "sdint2*"},   {"udint2", "udint2*"},   {"sdint4", "sdint4*"}, {"udint4", "udint4*"},
    {"slength", "slength*"}, {"ulength", "ulength*"}, {"sdint8", "sdint8*"}, {"udint8", "udint8*"},
    {"sdbyte", "sdbyte*"},   {"udbyte", "udbyte*"},
};

inline const char *wpi_trc_ty_name(wpi_trc_ty ty, bool pointer)
{
    return wpi_trc_ty_names[ty][pointer ? 1 : 0];
}

// The type of a plain C argument.
template <class T> constexpr wpi_trc_ty wpi_trc_ty_of()
{
    if constexpr (std::is_same_v<T, int16_t>)
        return WPI_TY_SDINT2;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return WPI_TY_UDINT2;
    else if constexpr (std::is_same_v<T, int32_t>)
        return WPI_TY_SDINT4;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return WPI_TY_UDINT4;
    else if constexpr (std::is_same_v<T, int64_t>)
        return WPI_TY_SLENGTH;
    else {
        static_assert(std::is_same_v<T, uint64_t>, "no trace type for this C type");
        return WPI_TY_ULENGTH;
    }
}

// The handles' trace names by handle kind, for the handle and for a pointer
// to one; kind 0 is a handle of any kind.
inline const char *wpi_trc_hdl_name(int32_t kind, bool pointer)
{
    static constexpr const char *names[][2] = {
        {"dhandle", "dhandle*"}, {"dhenv", "dhenv*"},         {"dhcon", "dhcon*"},
        {"dhstmt", "dhstmt*"},   {"dhdesc", "dhdesc*"},       {"dhloblctr", "dhloblctr*"},
        {"dhobj", "dhobj*"},     {"dhobjdesc", "dhobjdesc*"}, {"dhbfile", "dhbfile*"},
    };
    if (kind < 0 || kind >= static_cast<int32_t>(sizeof names / sizeof names[0]))
        kind = 0;
    return names[kind][pointer ? 1 : 0];
}

namespace wpi_arg
{

// A value under a type its C type does not tell (the 8-byte counts).
template <wpi_trc_ty Ty, class T> struct val {
    T v;
};
inline val<WPI_TY_SDINT8, int64_t> i8(int64_t v)
{
    return {v};
}
inline val<WPI_TY_UDINT8, uint64_t> u8(uint64_t v)
{
    return {v};
}

// An output the call writes, under a type its C type does not tell.
template <wpi_trc_ty Ty, class T> struct out {
    const T *p;
};
inline out<WPI_TY_SDINT8, int64_t> out_i8(const int64_t *p)
{
    return {p};
}
inline out<WPI_TY_UDINT8, uint64_t> out_u8(const uint64_t *p)
{
    return {p};
}

// A pointer shown by its address only: a variable the call does not write
// while it runs, or a binary buffer (bin).
struct addr {
    const char *type;
    const void *p;
};
template <class T> addr at(const T *p)
{
    return {wpi_trc_ty_name(wpi_trc_ty_of<T>(), true), p};
}
inline addr bin(const void *p)
{
    return {wpi_trc_ty_name(WPI_TY_SDBYTE, true), p};
}

// A code shown with its name.
template <class T> struct named_val {
    T v;
    const char *(*name)(int32_t);
};
template <class T> named_val<T> named(T v, const char *(*name)(int32_t))
{
    return {v, name};
}

// An output code shown with its name.
struct out_named {
    const int16_t *p;
    const char *(*name)(int32_t);
};

// An input text: NUL-terminated, or of len bytes (WSQL_NTS for the former).
struct text {
    const void *p;
    int64_t len = -3;
    wpi_trc_ty ty = WPI_TY_SDBYTE;
};
inline text utext(const void *p, int64_t len = -3)
{
    return {p, len, WPI_TY_UDBYTE};
}

// A user name, password or PIN: never its text.
struct masked {
    const void *p;
};

// An output text in a buffer of cap bytes, at most max characters of it.
struct out_text {
    const void *buf;
    int64_t cap;
    int max = 0;
    wpi_trc_ty ty = WPI_TY_SDBYTE;
};
inline out_text out_utext(const void *buf, int64_t cap)
{
    return {buf, cap, 0, WPI_TY_UDBYTE};
}

// Another handle of the call, of the kind.
struct hdl {
    int32_t kind;
    const void *p;
};

// A handle or buffer address the call hands out through p.
struct out_hdl {
    int32_t kind;
    void *const *p;
};

// An output shown on every EXIT, as the diagnostic reads show theirs.
template <class T> struct out_always {
    const T *p;
};
struct out_text_always {
    const void *buf;
    int64_t cap;
};

// An address the call hands out through p whatever its result, under the
// handle kind's name (-1: an untyped pointer).
struct out_addr {
    int32_t kind;
    void *const *p;
};

// A fact of the call that is no argument, such as the execution id.
struct fact {
    const char *label;
    long long v;
};

} // namespace wpi_arg

// The line of one argument.
template <class T> void wpi_trc_put(wpi_trc_args &a, const T &v)
{
    if constexpr (std::is_invocable_v<const T &, wpi_trc_args &>) {
        v(a); // lines the call builds itself, such as a list of names
    } else if constexpr (std::is_integral_v<T>) {
        const char *type = wpi_trc_ty_name(wpi_trc_ty_of<T>(), false);
        if constexpr (std::is_signed_v<T>)
            a.num(type, v);
        else
            a.unum(type, v);
    } else if constexpr (std::is_same_v<T, const char *>) {
        a.text(wpi_trc_ty_name(WPI_TY_SDBYTE, true), v);
    } else if constexpr (std::is_same_v<T, void *> || std::is_same_v<T, const void *>) {
        a.ptr("dpointer", v);
    } else if constexpr (std::is_pointer_v<T>) {
        // A plain pointer to a number is an output of the call.
        using P = std::remove_pointer_t<T>;
        static_assert(!std::is_const_v<P>, "an input pointer needs a wrapper");
        a.out(wpi_trc_ty_name(wpi_trc_ty_of<P>(), true), v);
    } else {
        static_assert(sizeof(T) == 0, "no trace line for this argument type");
    }
}

template <wpi_trc_ty Ty, class T> void wpi_trc_put(wpi_trc_args &a, const wpi_arg::val<Ty, T> &v)
{
    if constexpr (std::is_signed_v<T>)
        a.num(wpi_trc_ty_name(Ty, false), v.v);
    else
        a.unum(wpi_trc_ty_name(Ty, false), v.v);
}

template <wpi_trc_ty Ty, class T> void wpi_trc_put(wpi_trc_args &a, const wpi_arg::out<Ty, T> &v)
{
    a.out(wpi_trc_ty_name(Ty, true), v.p);
}

inline void wpi_trc_put(wpi_trc_args &a, const wpi_arg::addr &v)
{
    a.ptr(v.type, v.p);
}

template <class T> void wpi_trc_put(wpi_trc_args &a, const wpi_arg::named_val<T> &v)
{
    a.named(wpi_trc_ty_name(wpi_trc_ty_of<T>(), false), v.v, v.name(v.v));
}

inline void wpi_trc_put(wpi_trc_args &a, const wpi_arg::out_named &v)
{
    a.out_named(wpi_trc_ty_name(WPI_TY_SDINT2, true), v.p, v.name);
}

inline void wpi_trc_put(wpi_trc_args &a, const wpi_arg::text &v)
{
    a.text_len(wpi_trc_ty_name(v.ty, true), v.p, v.len);
}

inline void wpi_trc_put(wpi_trc_args &a, const wpi_arg::masked &v)
{
    a.masked(wpi_trc_ty_name(WPI_TY_SDBYTE, true), v.p);
}

inline void wpi_trc_put(wpi_trc_args &a, const wpi_arg::out_text &v)
{
    a.out_text(wpi_trc_ty_name(v.ty, true), v.buf, v.cap, v.max);
}

inline void wpi_trc_put(wpi_trc_args &a, const wpi_arg::hdl &v)
{
    a.ptr(wpi_trc_hdl_name(v.kind, false), v.p);
}

inline void wpi_trc_put(wpi_trc_args &a, const wpi_arg::out_hdl &v)
{
    a.out_ptr(wpi_trc_hdl_name(v.kind, true), v.p);
}

template <class T> void wpi_trc_put(wpi_trc_args &a, const wpi_arg::out_always<T> &v)
{
    a.out_always(wpi_trc_ty_name(wpi_trc_ty_of<T>(), true), v.p);
}

inline void wpi_trc_put(wpi_trc_args &a, const wpi_arg::out_text_always &v)
{
    a.out_text_always(wpi_trc_ty_name(WPI_TY_SDBYTE, true), v.buf, v.cap);
}

inline void wpi_trc_put(wpi_trc_args &a, const wpi_arg::out_addr &v)
{
    a.out_addr(v.kind < 0 ? "dpointer*" : wpi_trc_hdl_name(v.kind, true), v.p);
}

inline void wpi_trc_put(wpi_trc_args &a, const wpi_arg::fact &v)
{
    a.fact(v.label, v.v);
}

// The arguments of one call: copies of scalars, pointers and small
// wrappers, so that a list may be kept in a variable.
template <class... A> struct wpi_trc_list {
    std::tuple<A...> args;

    void put(wpi_trc_args &a) const
    {
        std::apply([&](const A &...v) { (wpi_trc_put(a, v), ...); }, args);
    }
};

template <class... A> wpi_trc_list<std::decay_t<A>...> wpi_args(const A &...a)
{
    return {std::tuple<std::decay_t<A>...>(a...)};
}
