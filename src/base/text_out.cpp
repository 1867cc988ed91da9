// Bounded text output shared by the message output and the error stack.
#include "base/text_out.h"

#include <stdio.h>
#include <string.h>

namespace wv
{

size_t fit_bytes(const char *, size_t len, size_t limit, int32_t)
{
    return len <= limit ? len : limit;
}

TextOut::TextOut(char *buf, size_t cap, int32_t cp, CharFit fit)
    : buf_(buf), cap_(buf ? cap : 0), cp_(cp), fit_(fit != nullptr ? fit : fit_bytes)
{
    if (cap_ > 0)
        buf_[0] = '\0';
}

void TextOut::put(const char *text, size_t len)
{
    if (cut_ || len == 0)
        return;
    size_t n = len;
    if (n > room()) {
        n = fit_(text, len, room(), cp_);
        cut_ = true;
    }
    if (n > 0)
        memcpy(buf_ + len_, text, n);
    advance(n);
}

void TextOut::put(const char *text)
{
    if (text != nullptr)
        put(text, strlen(text));
}

void TextOut::fill(char c, size_t n)
{
    if (cut_)
        return;
    if (n > room()) {
        n = room();
        cut_ = true;
    }
    memset(buf_ + len_, c, n);
    advance(n);
}

void TextOut::printf(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
}

void TextOut::vprintf(const char *fmt, va_list args)
{
    if (cut_)
        return;
    if (cap_ == 0) {
        cut_ = true;
        return;
    }
    size_t avail = room();
    int r = vsnprintf(buf_ + len_, avail + 1, fmt, args);
    if (r < 0) {
        buf_[len_] = '\0';
        return;
    }
    size_t n = static_cast<size_t>(r);
    if (n > avail) {
        // The piece was cut by bytes: step back to its last whole character
        // (the byte after the room is the terminator vsnprintf wrote).
        n = fit_(buf_ + len_, avail + 1, avail, cp_);
        cut_ = true;
    }
    advance(n);
}

void TextOut::advance(size_t n)
{
    if (cap_ == 0)
        return;
    len_ += n;
    buf_[len_] = '\0';
}

} // namespace wv
