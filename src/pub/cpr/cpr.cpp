// One-shot compression calls over the loaded zlib and snappy.
#include <limits.h>

#include "pub/cpr/cpr_internal.h"

namespace
{

constexpr int kZOk = 0;
constexpr int kZBufError = -5;
constexpr int kSnappyOk = 0;

// A buffer the libraries may point at when the caller's is empty and null:
// both libraries refuse or misread a null pointer even with length 0.
unsigned char g_empty[1];

// The caller's buffer with its length; false for a null buffer that claims
// bytes.
template <typename T> bool buffer(T *&p, uint32_t length)
{
    if (p != nullptr)
        return true;
    if (length != 0)
        return false;
    p = g_empty;
    return true;
}

bool arguments_ok(const void *&in, uint32_t in_length, void *&out, const uint32_t *out_length)
{
    return out_length != nullptr && buffer(in, in_length) && buffer(out, *out_length);
}

// The zlib calls share everything but the entry point; the length is
// written back in every case, as zlib reports how far it got. Only compress
// tells a full output apart from other failures.
template <typename Call>
int zlib_call(void *out, uint32_t *out_length, const void *in, uint32_t in_length, Call call,
              bool tell_full = false)
{
    if (!wv::cpr::zlib_loaded())
        return CPR_NOT_LOADED;
    if (!arguments_ok(in, in_length, out, out_length))
        return CPR_FAIL;
    unsigned long len = *out_length;
    int rc = call(static_cast<uint8_t *>(out), &len, static_cast<const uint8_t *>(in),
                  static_cast<unsigned long>(in_length));
    // zlib never reports more than the capacity it was given.
    *out_length = len <= *out_length ? static_cast<uint32_t>(len) : *out_length;
    if (rc == kZOk)
        return CPR_OK;
    return tell_full && rc == kZBufError ? CPR_BUF_TOO_SMALL : CPR_FAIL;
}

// The entry is read only once the library is known to be loaded.
int snappy_call(cpr_snappy_code_fn cpr_func_t::*entry, const void *in, uint32_t in_length,
                void *out, uint32_t *out_length)
{
    if (!wv::cpr::snappy_loaded())
        return CPR_NOT_LOADED;
    if (!arguments_ok(in, in_length, out, out_length))
        return CPR_FAIL;
    size_t len = *out_length;
    if ((g_cpr_func.*entry)(static_cast<const char *>(in), in_length, static_cast<char *>(out),
                            &len) != kSnappyOk ||
        len > *out_length)
        return CPR_FAIL;
    *out_length = static_cast<uint32_t>(len);
    return CPR_OK;
}

} // namespace

extern "C" {

int32_t cpr_compress(void *out, uint32_t *out_length, const void *in, uint32_t in_length)
{
    return zlib_call(
        out, out_length, in, in_length,
        [](uint8_t *o, unsigned long *ol, const uint8_t *i, unsigned long il) {
            return g_cpr_func.compress(o, ol, i, il);
        },
        true);
}

int32_t cpr_compress2(void *out, uint32_t *out_length, const void *in, uint32_t in_length,
                      int32_t level)
{
    return zlib_call(out, out_length, in, in_length,
                     [level](uint8_t *o, unsigned long *ol, const uint8_t *i, unsigned long il) {
                         return g_cpr_func.compress2(o, ol, i, il, level);
                     });
}

int32_t cpr_uncompress(void *out, uint32_t *out_length, const void *in, uint32_t in_length)
{
    return zlib_call(out, out_length, in, in_length,
                     [](uint8_t *o, unsigned long *ol, const uint8_t *i, unsigned long il) {
                         return g_cpr_func.uncompress(o, ol, i, il);
                     });
}

int32_t cpr_snpy_compress(const void *in, uint32_t in_length, void *out, uint32_t *out_length)
{
    return snappy_call(&cpr_func_t::snappy_compress, in, in_length, out, out_length);
}

int32_t cpr_snpy_uncompress(const void *in, uint32_t in_length, void *out, uint32_t *out_length)
{
    return snappy_call(&cpr_func_t::snappy_uncompress, in, in_length, out, out_length);
}

int64_t cpr_snpy_max_compressed_length(uint32_t length)
{
    if (!wv::cpr::snappy_loaded())
        return CPR_NOT_LOADED;
    return static_cast<int64_t>(g_cpr_func.snappy_max_compressed_length(length));
}

int32_t cpr_snpy_uncompressed_length(const void *in, uint32_t in_length, uint32_t *length)
{
    if (!wv::cpr::snappy_loaded())
        return CPR_NOT_LOADED;
    if (length == nullptr || !buffer(in, in_length))
        return CPR_FAIL;
    size_t len = 0;
    if (g_cpr_func.snappy_uncompressed_length(static_cast<const char *>(in), in_length, &len) !=
            kSnappyOk ||
        len > UINT32_MAX)
        return CPR_FAIL;
    *length = static_cast<uint32_t>(len);
    return CPR_OK;
}

} // extern "C"
