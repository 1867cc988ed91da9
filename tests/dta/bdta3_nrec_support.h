// Values of the record writers' tests: typed values whose string bytes the
// value owns, pointed at as the batch reads them.
#pragma once

#include <string.h>

#include <string>

#include "wv/dop_data.h"
#include "wv/nstr.h"

namespace nrecvals
{

struct Val {
    dop_data d{};
    std::string bytes; // the string cell's storage
};

inline Val str(const std::string &s, uint32_t blanks = 0)
{
    Val v;
    v.bytes = s;
    v.d.str.flag = DOP_FLAG_VALUE;
    v.d.str.len = static_cast<uint32_t>(s.size());
    v.d.str.n_blank = blanks;
    return v;
}
inline Val i4(int32_t x)
{
    Val v;
    v.d.i4.flag = DOP_FLAG_VALUE;
    v.d.i4.v = x;
    return v;
}
inline Val i8(int64_t x)
{
    Val v;
    v.d.i8.flag = DOP_FLAG_VALUE;
    v.d.i8.v = x;
    return v;
}
inline Val f4(float x)
{
    Val v;
    v.d.f4.flag = DOP_FLAG_VALUE;
    v.d.f4.v = x;
    return v;
}
inline Val f8(double x)
{
    Val v;
    v.d.f8.flag = DOP_FLAG_VALUE;
    v.d.f8.v = x;
    return v;
}
inline Val null()
{
    return Val{};
}
// Points the string cell at its own storage (after the Val has settled):
// short values live in the cell's own buffer, as the batch reads them.
inline dop_data *cell(Val &v)
{
    if (v.bytes.empty())
        return &v.d;
    if (v.bytes.size() <= NSTR_INLINE_MAX) {
        memcpy(v.d.str.buf, v.bytes.data(), v.bytes.size());
        v.d.str.data = v.d.str.buf;
    } else {
        v.d.str.data = v.bytes.data();
    }
    return &v.d;
}

} // namespace nrecvals
