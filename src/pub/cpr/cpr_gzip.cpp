// The gzip-stream layer: deflate and inflate with a gzip header, one caller
// buffer at a time, with the catalogue's error codes.
#include <string.h>

#include "pub/cpr/cpr_internal.h"
#include "wv/wv_ecode.h"

namespace
{

constexpr int kZOk = 0;
constexpr int kZStreamEnd = 1;
constexpr int kZStreamError = -2;
constexpr int kZDataError = -3;
constexpr int kZMemError = -4;
constexpr int kZBufError = -5;
constexpr int kZNoFlush = 0;
constexpr int kZFinish = 4;

// What one step hands the stream, and how it flushes.
enum class Feed { both, output_only, input_only };

struct Plan {
    Feed feed;
    int flush;
};

struct Step {
    int rc;     // zlib's answer
    int32_t ec; // the step's result when it ends here, else 0
};

// Reads a stream entry point once zlib is known to be loaded (entries stay
// in the table after an unload): 0 with the entry, or why it may not be
// called.
template <typename Fn> int32_t entry(Fn cpr_func_t::*member, Fn &fn)
{
    if (!wv::cpr::zlib_loaded())
        return EC_COMPRESS_NOT_LOADED;
    fn = g_cpr_func.*member;
    return fn != nullptr ? 0 : EC_ZLIB_VERSION_MISMATCH;
}

// One step in either direction: checks the arguments, feeds the stream as
// planned, runs the entry point and reports what it consumed and wrote. A record zlib does not know
// as a prepared stream (never initialised, already ended, or given a null buffer that claims bytes)
// is refused rather than reported as a step that did nothing.
Step run_step(cpr_zstream_step_fn cpr_func_t::*member, cpr_zstream_t *stream, const void *in,
              uint32_t *in_length, void *out, uint32_t out_capacity, uint32_t *produced,
              const uint32_t *state, Plan p)
{
    if (stream == nullptr || in_length == nullptr || produced == nullptr || state == nullptr)
        return {0, EC_INVALID_PARAM_VALUE};
    cpr_zstream_step_fn fn = nullptr;
    if (int32_t ec = entry(member, fn); ec != 0)
        return {0, ec};
    unsigned long before = stream->total_out;
    if (p.feed != Feed::output_only) {
        stream->next_in = static_cast<const uint8_t *>(in);
        stream->avail_in = *in_length;
    }
    if (p.feed != Feed::input_only) {
        stream->next_out = static_cast<uint8_t *>(out);
        stream->avail_out = out_capacity;
    }
    int rc = fn(stream, p.flush);
    *in_length = stream->avail_in;
    *produced = static_cast<uint32_t>(stream->total_out - before);
    if (int32_t ec = gzip_t_check(rc); ec != 0)
        return {rc, ec};
    if (rc == kZStreamError)
        return {rc, EC_COMPRESS_INIT_FAIL};
    return {rc, 0};
}

} // namespace

extern "C" {

int32_t gzip_t_check(int32_t zlib_result)
{
    if (zlib_result == kZDataError)
        return EC_COMPRESS_DATA_ERROR;
    if (zlib_result == kZMemError)
        return EC_OUT_OF_MEMORY;
    return 0;
}

int32_t gzip_compress_init(cpr_zstream_t *stream, int32_t level)
{
    if (stream == nullptr)
        return EC_COMPRESS_INIT_FAIL;
    cpr_deflate_init2_fn deflate_init = nullptr;
    cpr_inflate_init2_fn inflate_init = nullptr;
    if (int32_t ec = level != 0 ? entry(&cpr_func_t::deflate_init2, deflate_init)
                                : entry(&cpr_func_t::inflate_init2, inflate_init);
        ec != 0)
        return ec;
    memset(stream, 0, sizeof(*stream));
    int rc = level != 0 ? deflate_init(stream, level, CPR_GZ_METHOD, CPR_GZ_WINDOW_BITS,
                                       CPR_GZ_MEM_LEVEL, CPR_GZ_STRATEGY, CPR_ZLIB_VERSION,
                                       static_cast<int>(sizeof(cpr_zstream_t)))
                        : inflate_init(stream, CPR_GZ_WINDOW_BITS, CPR_ZLIB_VERSION,
                                       static_cast<int>(sizeof(cpr_zstream_t)));
    return rc == kZOk ? 0 : EC_COMPRESS_INIT_FAIL;
}

int32_t gzip_compress(cpr_zstream_t *stream, const void *in, uint32_t *in_length, void *out,
                      uint32_t out_capacity, uint32_t *produced, uint32_t *state, int32_t finish)
{
    const uint32_t st = state != nullptr ? *state : 0;
    Plan plan{st == CPR_GZ_OUT_PENDING ? Feed::output_only : Feed::both,
              finish != 0 ? kZFinish : kZNoFlush};
    Step s = run_step(&cpr_func_t::deflate, stream, in, in_length, out, out_capacity, produced,
                      state, plan);
    if (s.ec != 0)
        return s.ec;
    if (st == CPR_GZ_READY || st == CPR_GZ_OUT_PENDING) {
        bool pending = s.rc == kZBufError || (s.rc == kZOk && *in_length != 0);
        *state = pending ? CPR_GZ_OUT_PENDING : CPR_GZ_READY;
    } else if (st == CPR_GZ_FINISH && s.rc != kZStreamEnd) {
        *state = CPR_GZ_FINISH_PENDING;
    }
    return 0;
}

int32_t gzip_uncompress(cpr_zstream_t *stream, const void *in, uint32_t *in_length, void *out,
                        uint32_t out_capacity, uint32_t *produced, uint32_t *state, int32_t finish)
{
    const uint32_t st = state != nullptr ? *state : 0;
    Feed feed = st == CPR_GZ_OUT_PENDING  ? Feed::output_only
                : st == CPR_GZ_NEED_INPUT ? Feed::input_only
                                          : Feed::both;
    Plan plan{feed, st == CPR_GZ_FINISH && finish == 1 ? kZFinish : kZNoFlush};
    Step s = run_step(&cpr_func_t::inflate, stream, in, in_length, out, out_capacity, produced,
                      state, plan);
    if (s.ec != 0)
        return s.ec;
    if (st == CPR_GZ_READY || st == CPR_GZ_OUT_PENDING) {
        if (s.rc == kZOk && *in_length != 0)
            *state = CPR_GZ_OUT_PENDING;
        else if (s.rc == kZStreamEnd)
            *state = CPR_GZ_END;
        else
            *state = CPR_GZ_READY;
    } else if (st == CPR_GZ_OUT_FULL || st == CPR_GZ_NEED_INPUT) {
        if (s.rc == kZOk)
            *state = *produced == out_capacity || finish != 0 ? CPR_GZ_OUT_FULL : CPR_GZ_NEED_INPUT;
        else if (finish != 0)
            *state = CPR_GZ_OUT_FULL;
        else
            *state = s.rc == kZStreamEnd ? CPR_GZ_END : CPR_GZ_NEED_INPUT;
    } else if (st == CPR_GZ_FINISH && s.rc != kZStreamEnd) {
        *state = CPR_GZ_FINISH_PENDING;
    }
    return 0;
}

int32_t gzip_compress_deinit(cpr_zstream_t *stream, int32_t deflating, int32_t *code)
{
    cpr_zstream_end_fn end = nullptr;
    bool callable =
        stream != nullptr &&
        entry(deflating != 0 ? &cpr_func_t::deflate_end : &cpr_func_t::inflate_end, end) == 0;
    int rc = callable ? end(stream) : kZStreamError;
    if (rc == kZOk)
        return 0;
    if (code == nullptr)
        return EC_COMPRESS_DEINIT_FAIL;
    if (*code == 0)
        *code = EC_COMPRESS_DEINIT_FAIL;
    return *code;
}

} // extern "C"
