// The contract every converter keeps, as checks that say what broke (an
// empty text when all held): results within their range, a smaller capacity
// giving a prefix of the full output that resumes exactly, each estimator
// agreeing with its converter. The code-page tests run them over chosen texts
// and every capacity; the code-page fuzz target over the texts it makes up.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "codepage_util.h"

namespace cptest
{

using Counter = int32_t (*)(const char *, int64_t, int32_t, int64_t *);

inline int32_t u16_count(const char *s, int64_t n, int32_t id, int64_t *b)
{
    return wv_get_utf16_to_local_byte_num(s, n, id, b);
}

#define CPTEST_NOID_COUNTER(name, fn)                                                              \
    inline int32_t name(const char *s, int64_t n, int32_t, int64_t *b)                             \
    {                                                                                              \
        return fn(s, n, b);                                                                        \
    }
CPTEST_NOID_COUNTER(gbk_count, wv_get_gbk_to_gb18030_byte_num)
CPTEST_NOID_COUNTER(gbk_count_ex, wv_get_gbk_to_gb18030_byte_num_ex)
CPTEST_NOID_COUNTER(gb_count, wv_get_gb18030_to_gbk_byte_num)
CPTEST_NOID_COUNTER(gb_count_ex, wv_get_gb18030_to_gbk_byte_num_ex)
#undef CPTEST_NOID_COUNTER

// What a converter reads and writes: the output of one is the input of those
// that read its form (a local form by the same code-page id).
enum class Form { kLocal, kUtf8, kUtf16, kGbk, kGb18030, kIso1, kTis620 };

struct Conv {
    const char *name;
    Fn fn;
    Counter counter; // the matching estimator, or null
    bool counter_rc; // the estimator reports the converter's result
    std::vector<int32_t> ids;
    bool ex; // a character cut by the end stops the conversion with 0
    Form from, to;
};

inline const std::vector<int32_t> kAllIds = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
inline const std::vector<int32_t> kTableIds = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11};
inline const std::vector<int32_t> kNoId = {0};

// Every converter, with the ids each serves in one way; an id-less converter
// is listed with id 0.
inline const std::vector<Conv> &conversions()
{
    using F = Form;
    static const std::vector<Conv> all = {
        {"LocalToUtf", wv_LocalToUtf, wv_get_local_to_utf8_byte_num, true, kTableIds, false,
         F::kLocal, F::kUtf8},
        {"LocalToUtf_ex", wv_LocalToUtf_ex, wv_get_local_to_utf8_byte_num_ex2, true, kTableIds,
         true, F::kLocal, F::kUtf8},
        {"LocalToUtf rule",
         wv_LocalToUtf,
         wv_get_local_to_utf8_byte_num,
         true,
         {8},
         false,
         F::kLocal,
         F::kUtf8},
        {"LocalToUtf other",
         wv_LocalToUtf,
         nullptr,
         false,
         {0, 12, 13},
         false,
         F::kLocal,
         F::kUtf8},
        {"UtfToLocal", wv_UtfToLocal, wv_get_utf8_to_local_byte_num, true,
         std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false, F::kUtf8, F::kLocal},
        {"UtfToLocal_ex", wv_UtfToLocal_ex, wv_get_utf8_to_local_byte_num_ex2, true,
         std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true, F::kUtf8, F::kLocal},
        {"UtfToLocal other",
         wv_UtfToLocal,
         nullptr,
         false,
         {0, 1, 12, 13},
         false,
         F::kUtf8,
         F::kLocal},
        {"LocalToUtf16", l2u16, wv_get_local_to_utf16_byte_num, true, kAllIds, false, F::kLocal,
         F::kUtf16},
        {"Utf16ToLocal", u162l, u16_count, true, kAllIds, false, F::kUtf16, F::kLocal},
        {"GbkToGb18030", gbk2gb, gbk_count, false, kNoId, false, F::kGbk, F::kGb18030},
        {"GbkToGb18030_ex", gbk2gb_ex, gbk_count_ex, false, kNoId, true, F::kGbk, F::kGb18030},
        {"Gb18030ToGbk", gb2gbk, gb_count, false, kNoId, false, F::kGb18030, F::kGbk},
        {"Gb18030ToGbk_ex", gb2gbk_ex, gb_count_ex, false, kNoId, true, F::kGb18030, F::kGbk},
        {"utf8_to_utf16", u8u16, nullptr, false, kNoId, false, F::kUtf8, F::kUtf16},
        {"utf16_to_utf8", u16u8, nullptr, false, kNoId, false, F::kUtf16, F::kUtf8},
        {"iso8859_1_to_utf16", l1u16, nullptr, false, kNoId, false, F::kIso1, F::kUtf16},
        {"utf16_to_iso8859_1", u16l1, nullptr, false, kNoId, false, F::kUtf16, F::kIso1},
        {"tis620_to_utf16", tisu16, nullptr, false, kNoId, false, F::kTis620, F::kUtf16},
        {"utf16_to_tis620", u16tis, nullptr, false, kNoId, false, F::kUtf16, F::kTis620},
    };
    return all;
}

// The room that never runs out for a text of n bytes.
inline int64_t ample_room(size_t n)
{
    return int64_t(n) * 8 + 16;
}

// Whether a result is of a conversion that ran: not refused, and with the
// out-parameters set (an id a converter has nothing to do with leaves them).
inline bool ran(const Res &r)
{
    return r.rc != EC_CODEPAGE_NOT_SUPPORTED && r.used != 12345;
}

inline std::string broke(const Conv &c, int32_t id, const std::string &in, const std::string &what)
{
    return std::string(c.name) + " id " + std::to_string(id) + " on " + hex(in) + ": " + what;
}

// Converts in with ample room into full and checks the result and the
// estimator; "" when all held.
inline std::string check_full(const Conv &c, int32_t id, const std::string &in, Res &full)
{
    full = call(c.fn, id, in, ample_room(in.size()));
    if (!ran(full))
        return "";
    const int64_t n = int64_t(in.size());
    if (full.rc != 0 && full.rc != EC_CHAR_CUT_OR_MALFORMED)
        return broke(c, id, in, "result " + std::to_string(full.rc) + " with ample room");
    if (full.used < 0 || full.used > n || full.nch > uint64_t(full.used))
        return broke(c, id, in,
                     "used " + std::to_string(full.used) + ", characters " +
                         std::to_string(full.nch));
    if (full.written < 0 || full.written > ample_room(in.size()))
        return broke(c, id, in, "written " + std::to_string(full.written));
    if (full.rc == 0 && !c.ex && full.used != n)
        return broke(c, id, in, "done after " + std::to_string(full.used) + " bytes");
    if (c.counter != nullptr) {
        int64_t bytes = -1;
        const int32_t rc = c.counter(in.data(), n, id, &bytes);
        if (c.counter_rc && rc != full.rc)
            return broke(c, id, in,
                         "estimator result " + std::to_string(rc) + ", converter " +
                             std::to_string(full.rc));
        if (full.rc == 0 && bytes != full.written)
            return broke(c, id, in,
                         "estimator " + std::to_string(bytes) + " bytes, converter " +
                             std::to_string(full.written));
    }
    return "";
}

// Converts in into cap bytes and checks it against the full conversion:
// a prefix of its output, and a stop for room that resumes exactly.
inline std::string check_capped(const Conv &c, int32_t id, const std::string &in, const Res &full,
                                int64_t cap)
{
    const std::string at = " at capacity " + std::to_string(cap);
    const Res r = call(c.fn, id, in, cap);
    if (r.written < 0 || r.written > cap || r.used < 0 || r.used > int64_t(in.size()))
        return broke(c, id, in,
                     "written " + std::to_string(r.written) + ", used " + std::to_string(r.used) +
                         at);
    if (r.out != full.out.substr(0, size_t(r.written)))
        return broke(c, id, in, "output " + hex(r.out) + " is no prefix of " + hex(full.out) + at);
    if (cap >= full.written && full.rc == 0 && full.used == int64_t(in.size())) {
        if (r.rc != 0)
            return broke(c, id, in, "result " + std::to_string(r.rc) + at);
        return "";
    }
    if (r.rc != WV_CP_OUT_FULL)
        return ""; // the same error as with room, met before the end of the room
    if (r.used >= int64_t(in.size()))
        return broke(c, id, in, "out of room with every byte used" + at);
    const Res rest = call(c.fn, id, in.substr(size_t(r.used)), ample_room(in.size()));
    if (rest.rc != full.rc)
        return broke(c, id, in, "resumed with result " + std::to_string(rest.rc) + at);
    if (r.out + rest.out != full.out)
        return broke(c, id, in, "resumed to " + hex(r.out + rest.out) + at);
    return "";
}

} // namespace cptest
