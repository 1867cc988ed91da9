// Loading and unloading of zlib and snappy, and the function table.
#include <stddef.h>

#include <mutex>

#include "pub/cpr/cpr_internal.h"
#include "wv/elog.h"
#include "wv/utl_sys.h"
#include "wv/wv_ecode.h"

static_assert(sizeof(cpr_zstream_t) == 112, "zlib's stream record on 64-bit Linux");
static_assert(offsetof(cpr_zstream_t, avail_in) == 8);
static_assert(offsetof(cpr_zstream_t, total_in) == 16);
static_assert(offsetof(cpr_zstream_t, next_out) == 24);
static_assert(offsetof(cpr_zstream_t, avail_out) == 32);
static_assert(offsetof(cpr_zstream_t, total_out) == 40);
static_assert(offsetof(cpr_zstream_t, msg) == 48);
static_assert(offsetof(cpr_zstream_t, zalloc) == 64);
static_assert(offsetof(cpr_zstream_t, opaque) == 80);
static_assert(offsetof(cpr_zstream_t, data_type) == 88);
static_assert(offsetof(cpr_zstream_t, adler) == 96);
static_assert(offsetof(cpr_zstream_t, reserved) == 104);
static_assert(sizeof(cpr_func_t) == 15 * sizeof(void *));

namespace wv::cpr
{
LibNames g_zlib_names = {"libz.so", "libz.so.1"};
LibNames g_snappy_names = {"libsnappy.so", "libsnappy.so.1"};
} // namespace wv::cpr

namespace
{

using wv::cpr::LibNames;

// Start-up and shut-down of several hosts in one process may overlap; the
// counter and the table change only under this lock.
std::mutex g_load_lock;

// One entry point and the table slot it goes to. Slots are written through
// void pointers, the loader's own idiom for function addresses.
struct Entry {
    const char *name;
    void **slot;
};

template <typename Fn> Entry entry(const char *name, Fn &slot)
{
    return {name, reinterpret_cast<void **>(&slot)};
}

// Resolves the entries in order and returns how many are missing. Each
// missing one is logged under the library's word when given; stop_at_missing
// ends the walk at the first.
template <size_t N>
int resolve(void *handle, const Entry (&entries)[N], const char *warn_word, bool stop_at_missing)
{
    int missing = 0;
    for (const Entry &e : entries) {
        *e.slot = wv_dlsym(handle, e.name);
        if (*e.slot != nullptr)
            continue;
        missing++;
        if (warn_word != nullptr)
            elog_report_ex(ELOG_WARNING, "fail to load %s function %s.\n", warn_word, e.name);
        if (stop_at_missing)
            break;
    }
    return missing;
}

void *open_library(const LibNames &names, const char *log_name)
{
    void *h = wv_dlopen2(names.plain);
    if (h == nullptr)
        h = wv_dlopen2(names.versioned);
    if (h == nullptr)
        elog_report_dlerror(log_name);
    return h;
}

// Without one of the one-shot calls the library is given back; missing
// stream entry points are only logged and left empty, which the stream
// layer's users see through cpr_zlib_pkg_func_loaded.
void load_zlib(cpr_func_t &f)
{
    void *h = open_library(wv::cpr::g_zlib_names, "libz");
    if (h == nullptr)
        return;
    const Entry calls[] = {entry("compress", f.compress), entry("compress2", f.compress2),
                           entry("uncompress", f.uncompress)};
    if (resolve(h, calls, "libz", true) != 0) {
        wv_dlclose(h);
        return;
    }
    const Entry stream[] = {entry("deflateInit2_", f.deflate_init2),
                            entry("inflateInit2_", f.inflate_init2),
                            entry("deflate", f.deflate),
                            entry("inflate", f.inflate),
                            entry("deflateEnd", f.deflate_end),
                            entry("inflateEnd", f.inflate_end)};
    resolve(h, stream, "zlib", false);
    f.zlib_handle = h;
}

// All four calls or none: a snappy without one of them stays unloaded.
void load_snappy(cpr_func_t &f)
{
    void *h = open_library(wv::cpr::g_snappy_names, "libsnappy");
    if (h == nullptr)
        return;
    const Entry calls[] = {entry("snappy_compress", f.snappy_compress),
                           entry("snappy_uncompress", f.snappy_uncompress),
                           entry("snappy_max_compressed_length", f.snappy_max_compressed_length),
                           entry("snappy_uncompressed_length", f.snappy_uncompressed_length)};
    if (resolve(h, calls, nullptr, false) != 0) {
        wv_dlclose(h);
        return;
    }
    f.snappy_handle = h;
}

void publish_handle(void **slot, void *handle)
{
    __atomic_store_n(slot, handle, __ATOMIC_RELEASE);
}

// Publishes one library of a loading: its entries (copy), then its handle.
// A library that became loaded meanwhile keeps its entries and the extra
// handle is given back.
template <typename Copy> void publish(void *cpr_func_t::*handle, const cpr_func_t &f, Copy copy)
{
    void *h = f.*handle;
    if (h == nullptr)
        return;
    if (g_cpr_func.*handle != nullptr) {
        wv_dlclose(h);
        return;
    }
    copy(g_cpr_func);
    publish_handle(&(g_cpr_func.*handle), h);
}

void publish(const cpr_func_t &f)
{
    publish(&cpr_func_t::zlib_handle, f, [&f](cpr_func_t &g) {
        g.compress = f.compress;
        g.compress2 = f.compress2;
        g.uncompress = f.uncompress;
        g.deflate_init2 = f.deflate_init2;
        g.inflate_init2 = f.inflate_init2;
        g.deflate = f.deflate;
        g.inflate = f.inflate;
        g.deflate_end = f.deflate_end;
        g.inflate_end = f.inflate_end;
    });
    publish(&cpr_func_t::snappy_handle, f, [&f](cpr_func_t &g) {
        g.snappy_compress = f.snappy_compress;
        g.snappy_uncompress = f.snappy_uncompress;
        g.snappy_max_compressed_length = f.snappy_max_compressed_length;
        g.snappy_uncompressed_length = f.snappy_uncompressed_length;
    });
}

void unload(void **slot)
{
    void *h = *slot;
    if (h == nullptr)
        return;
    publish_handle(slot, nullptr);
    wv_dlclose(h);
}

} // namespace

extern "C" {

cpr_func_t g_cpr_func;
int32_t cpr_dll_init_cnt;

void cpr_dll_init(uint32_t flags)
{
    std::lock_guard<std::mutex> guard(g_load_lock);
    cpr_func_t loaded{};
    if ((flags & CPR_LOAD_ZLIB) != 0 && g_cpr_func.zlib_handle == nullptr)
        load_zlib(loaded);
    if ((flags & CPR_LOAD_SNAPPY) != 0 && g_cpr_func.snappy_handle == nullptr)
        load_snappy(loaded);
    publish(loaded);
    cpr_dll_init_cnt++;
}

void cpr_dll_deinit(void)
{
    std::lock_guard<std::mutex> guard(g_load_lock);
    // A deinit without its init would otherwise unload under a later host.
    if (cpr_dll_init_cnt <= 0)
        return;
    if (--cpr_dll_init_cnt > 0)
        return;
    unload(&g_cpr_func.zlib_handle);
    unload(&g_cpr_func.snappy_handle);
}

int32_t cpr_zlib_loaded(void)
{
    return wv::cpr::zlib_loaded() ? 1 : 0;
}

int32_t cpr_snap_loaded(void)
{
    return wv::cpr::snappy_loaded() ? 1 : 0;
}

int32_t cpr_zlib_pkg_func_loaded(void)
{
    if (!wv::cpr::zlib_loaded())
        return EC_COMPRESS_NOT_LOADED;
    const cpr_func_t &f = g_cpr_func;
    if (f.deflate_init2 == nullptr || f.inflate_init2 == nullptr || f.deflate == nullptr ||
        f.inflate == nullptr || f.deflate_end == nullptr || f.inflate_end == nullptr)
        return EC_ZLIB_VERSION_MISMATCH;
    return 0;
}

cpr_func_t *g_cpr_func_get(void)
{
    return &g_cpr_func;
}

} // extern "C"
