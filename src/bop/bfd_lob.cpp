// LOB folds: the first bytes of each LOB, read through the host's open and
// read slots into a buffer of the call, folded as a string.
#include <string.h>

#include "base/codec.h"
#include "bop/bfd_internal.h"
#include "wv/dta_var.h"
#include "wv/elog.h"
#include "wv/mem_heap.h"
#include "wv/os_mem.h"
#include "wv/rt_memobj.h"
#include "wv/wverr.h"

using namespace wv::bfd;

namespace
{

// Each check in this file treats a return below zero as failure, so these codes must stay
// negative.
constexpr int32_t kOutOfMemory = -503;
constexpr int32_t kInternal = -543;
constexpr int32_t kBadLob = -9114;
// A 32-bit length field holding this value becomes UINT64_MAX, which lob_single then caps at
// HC_LOB_READ_MAX.
constexpr uint32_t kUnknownLen = 0xFFFFFFFFu;

// Logs the calling function and line, then returns kInternal, so a caller can report and store the
// code in one statement.
int32_t internal_error(const char *fn, int line)
{
    elog_report_ex(ELOG_ERROR, "EC_INTERNAL_ERR_DURING_EXEC raise at %s:%d", fn, line);
    return kInternal;
}

// The buffer, heap and memory object of one fold, released on every path.
struct LobWork {
    // The session the heap and memory object are made in and destroyed through.
    sess_ctx *ctx;
    uint8_t *buf = nullptr;
    rt_memobj *memobj = nullptr;
    explicit LobWork(sess_ctx *c) : ctx(c) {}
    // Allocates buf_len bytes, then a heap wrapped in a memory object; callers pass one byte more
    // than they will read. If the heap fails, buf is already set and the destructor frees it. If
    // the memory object fails, the heap is freed here, because the destructor only destroys
    // memobj.
    int32_t open(uint64_t buf_len)
    {
        buf = static_cast<uint8_t *>(os_malloc(buf_len));
        if (buf == nullptr)
            return kOutOfMemory;
        mem_heap *heap =
            mem_heap_create_low(ctx, nullptr, nullptr, 0, nullptr, __FILE__, __LINE__, 1);
        if (heap == nullptr)
            return kOutOfMemory;
        memobj = rt_memobj_create_ex(ctx, RT_MEMOBJ_HEAP, heap, __FILE__, __LINE__);
        if (memobj == nullptr) {
            mem_heap_free(ctx, heap);
            return kOutOfMemory;
        }
        return 0;
    }
    // Runs on every return of lob_single and lob_batch once the LobWork exists, including a
    // failure part way through open.
    ~LobWork()
    {
        os_free(buf);
        if (memobj != nullptr)
            rt_memobj_destroy(ctx, memobj);
    }
    // A copy would free the buffer and destroy the memory object twice.
    LobWork(const LobWork &) = delete;
    LobWork &operator=(const LobWork &) = delete;
};

// The CLOB entries pass 1 and get lob_read_alt; the BLOB entries pass 0 and get lob_read. Either
// slot may be null, so callers check before use.
dta_lob_read_fn read_slot(uint8_t is_text)
{
    return is_text != 0 ? global_dta_hook.lob_read_alt : global_dta_hook.lob_read;
}

// The four folds: plain or FNV-1a, each case-sensitive or case-insensitive.
enum class Form { PlainCs, PlainNcs, FnvCs, FnvNcs };

// Read bytes of a single value, folded untrimmed.
uint32_t fold_read_single(Form f, const uint8_t *p, uint32_t r)
{
    // No blank strip here, so trailing blanks count toward the fold. The empty reads differ:
    // PlainCs and PlainNcs give 1 through mix, while FnvCs and FnvNcs give 0. For FnvCs, "AB"
    // gives 0x41 + 256 * 0x42 = 16961.
    switch (f) {
    case Form::PlainCs:
        return r == 1 ? p[0] : mix<false>(Bytes{p}, r);
    case Form::PlainNcs:
        return mix<true>(Bytes{p}, r);
    case Form::FnvCs:
        if (r == 0)
            return 0;
        if (r == 1)
            return p[0];
        return r == 2 ? uint32_t(p[0]) + 256u * p[1] : fnv_bytes<false>(p, r);
    case Form::FnvNcs:
        if (r == 0)
            return 0;
        if (r == 1)
            return cf(p[0]);
        return r == 2 ? cf(p[0]) + 256u * cf(p[1]) : fnv_bytes<true>(p, r);
    }
    // Reached only if f holds none of the four enumerators.
    return 0;
}

// Read bytes of a batch row, folded by the string rules (trimmed).
uint32_t fold_read_batch(Form f, const uint8_t *p, uint32_t r)
{
    // Unlike fold_read_single, trailing blanks are stripped first. For FnvCs, "ab " becomes "ab"
    // and takes the two-byte rule, not three FNV rounds.
    switch (f) {
    case Form::PlainCs:
        return plain_cs_str<0xFF>(p, r);
    case Form::PlainNcs:
        return plain_ncs_str(p, r);
    case Form::FnvCs:
        return fnv_str<false>(p, r);
    case Form::FnvNcs:
        return fnv_str<true>(p, r);
    }
    return 0;
}

// The LOB length of a locator; false when the locator ends before its
// length field.
bool locator_len(const uint8_t *loc, uint32_t len, uint64_t *out)
{
    // Kind 4 keeps a 64-bit little-endian length after 1 + 38 bytes. Any other kind keeps a 32-bit
    // one after 1 + 8 bytes. On false, *out may hold a short read, and lob_single ignores it.
    wv::ByteReader r(loc, len);
    uint8_t kind = r.u8();
    if (kind == 4) {
        r.skip(38);
        *out = r.u64le();
    } else {
        r.skip(8);
        uint32_t l = r.u32le();
        *out = l == kUnknownLen ? UINT64_MAX : l;
    }
    return r.ok();
}

// A null value folds to 0 with no error. A locator too short for its length gives kBadLob. A
// zero-length LOB folds to 0 without opening it. Otherwise, at most HC_LOB_READ_MAX leading bytes
// are read and folded untrimmed.
uint32_t lob_single(sess_ctx *ctx, const dop_data *v, uint8_t is_text, int32_t *error, Form f)
{
    *error = 0;
    if (DOP_IS_NULL(v->flag))
        return 0;
    const uint8_t *loc = nstr_bytes(v->str);
    uint64_t len = 0;
    if (loc == nullptr || !locator_len(loc, v->str.len, &len)) {
        *error = kBadLob;
        return 0;
    }
    if (len == 0)
        return 0;
    // Example: an unknown length (UINT64_MAX) or any length over the cap reads exactly
    // HC_LOB_READ_MAX bytes.
    const uint32_t n = len > HC_LOB_READ_MAX ? HC_LOB_READ_MAX : uint32_t(len);
    dta_lob_open_fn open = global_dta_hook.lob_open;
    dta_lob_read_fn read = read_slot(is_text);
    if (open == nullptr || read == nullptr) {
        *error = internal_error(__func__, __LINE__);
        return 0;
    }
    LobWork w(ctx);
    if (int32_t rc = w.open(uint64_t(n) + 1); rc < 0) {
        *error = rc;
        return 0;
    }
    // Zeroed scratch space handed to open; it lives on this frame for as long as the handle is
    // used.
    alignas(8) uint8_t area[HC_LOB_OPEN_AREA] = {};
    // open reports failure only through *error, so *error is tested instead of the handle.
    void *handle = open(ctx, w.memobj, loc, area, error);
    if (*error < 0)
        return 0;
    uint32_t got = 0;
    *error = read(ctx, &v->str, w.buf, n, 0, n, &got, handle);
    if (*error < 0)
        return 0;
    if (got > n) {
        // A host that claims more than the buffer holds would have us read
        // past it.
        *error = internal_error(__func__, __LINE__);
        return 0;
    }
    // got may be smaller than n; only the bytes actually delivered are folded.
    return fold_read_single(f, w.buf, got);
}

bool row_has_value(const bdta3_col *slot, uint32_t r)
{
    // When all_not_null is set, the flags are not read. Otherwise a row has a value only when its
    // flag is exactly 1.
    return slot->all_not_null != 0 || slot->data->null_flags[r] == 1;
}

// Fills out[i] for each entry i. The row is sel[i] when a selection exists, otherwise i. On
// failure it pushes the code with name onto the error stack and returns it negative. On success it
// returns 0, or the last read's nonnegative code.
int32_t lob_batch(const char *name, sess_ctx *ctx, uint8_t is_text, const bdta3_col *slot,
                  uint32_t n, uint32_t *out, Form f)
{
    if (n == 0)
        return 0;
    auto fail = [&](int32_t code) {
        wverr_stk_push(ctx, code, name, 5);
        return code;
    };
    dta_lob_open_fn open = global_dta_hook.lob_open;
    dta_lob_read_fn read = read_slot(is_text);
    if (open == nullptr || read == nullptr)
        return fail(internal_error(name, __LINE__));
    LobWork w(ctx);
    // One buffer of HC_LOB_READ_MAX + 1 bytes serves every row in turn.
    if (int32_t rc = w.open(HC_LOB_READ_MAX + 1); rc < 0)
        return fail(rc);
    const uint16_t *sel = slot->row_sel;
    const auto *cells = reinterpret_cast<const colstr *>(slot->data->values);
    // The case-sensitive forms read a LOB once when every entry names it.
    uint32_t todo = n;
    bool same = false;
    if ((f == Form::PlainCs || f == Form::FnvCs) && sel != nullptr && n >= 2) {
        same = true;
        for (uint32_t i = 1; i < n && same; ++i)
            same = sel[i] == sel[0];
        if (same)
            todo = 1;
    }
    alignas(8) uint8_t area[HC_LOB_OPEN_AREA] = {};
    void *handle = nullptr;
    bool opened = false;
    int32_t rc = 0;
    for (uint32_t i = 0; i < todo; ++i) {
        const uint32_t r = sel != nullptr ? sel[i] : i;
        if (!row_has_value(slot, r)) {
            out[i] = 0;
            continue;
        }
        nstr value;
        bdta3_colstr_to_nstr_fast(&cells[r], &value);
        // Only the first row with a value opens; that handle serves each later read, which gets
        // its own row's nstr.
        if (!opened) {
            int32_t code = 0;
            handle =
                open(ctx, w.memobj, reinterpret_cast<const uint8_t *>(cells[r].data), area, &code);
            if (code < 0) {
                // Entries before i keep their folds, and entries after i are left unwritten.
                out[i] = 0;
                return fail(code);
            }
            opened = true;
        }
        uint32_t got = 0;
        // rc keeps the last read's code, which becomes the return value.
        rc = read(ctx, &value, w.buf, HC_LOB_READ_MAX, 0, HC_LOB_READ_MAX, &got, handle);
        if (rc < 0) {
            out[i] = 0;
            return fail(rc);
        }
        if (got > HC_LOB_READ_MAX) {
            out[i] = 0;
            return fail(internal_error(name, __LINE__));
        }
        out[i] = fold_read_batch(f, w.buf, got);
    }
    if (same) {
        for (uint32_t i = 1; i < n; ++i)
            out[i] = out[0];
    }
    return rc;
}

} // namespace

// Defines one exported single-value entry per Form; is_text still comes from the caller.
#define WV_LOB_SINGLE(name, form)                                                                  \
    WV_EXPORT uint32_t name(sess_ctx *ctx, const dop_data *v, uint8_t is_text, int32_t *error)     \
    {                                                                                              \
        return lob_single(ctx, v, is_text, error, form);                                           \
    }
// The BLOB and CLOB entries below fix is_text at 0 and 1 and forward to these four.
WV_LOB_SINGLE(hc_get_lob_cs_fold, Form::PlainCs)
WV_LOB_SINGLE(hc_get_lob_ncs_fold, Form::PlainNcs)
WV_LOB_SINGLE(hc_get_lob_cs_fold_fnv1a, Form::FnvCs)
WV_LOB_SINGLE(hc_get_lob_ncs_fold_fnv1a, Form::FnvNcs)

#define WV_LOB_KIND(name, worker, text)                                                            \
    WV_EXPORT uint32_t name(sess_ctx *ctx, const dop_data *v, int32_t *error)                      \
    {                                                                                              \
        return worker(ctx, v, text, error);                                                        \
    }
WV_LOB_KIND(hc_get_blob_cs_fold, hc_get_lob_cs_fold, 0)
WV_LOB_KIND(hc_get_blob_ncs_fold, hc_get_lob_ncs_fold, 0)
WV_LOB_KIND(hc_get_clob_cs_fold, hc_get_lob_cs_fold, 1)
WV_LOB_KIND(hc_get_clob_ncs_fold, hc_get_lob_ncs_fold, 1)
WV_LOB_KIND(hc_get_blob_cs_fold_fnv1a, hc_get_lob_cs_fold_fnv1a, 0)
WV_LOB_KIND(hc_get_blob_ncs_fold_fnv1a, hc_get_lob_ncs_fold_fnv1a, 0)
WV_LOB_KIND(hc_get_clob_cs_fold_fnv1a, hc_get_lob_cs_fold_fnv1a, 1)
WV_LOB_KIND(hc_get_clob_ncs_fold_fnv1a, hc_get_lob_ncs_fold_fnv1a, 1)

#define WV_LOB_BATCH(name, form)                                                                   \
    WV_EXPORT int32_t name(sess_ctx *ctx, uint8_t is_text, const bdta3_col *slot, uint32_t n,      \
                           uint32_t *out)                                                          \
    {                                                                                              \
        return lob_batch(#name, ctx, is_text, slot, n, out, form);                                 \
    }
WV_LOB_BATCH(bfd_lob_cs, Form::PlainCs)
WV_LOB_BATCH(bfd_lob_ncs, Form::PlainNcs)
WV_LOB_BATCH(bfd_lob_cs_fnv1a, Form::FnvCs)
WV_LOB_BATCH(bfd_lob_ncs_fnv1a, Form::FnvNcs)

#define WV_LOB_BATCH_KIND(name, worker, text)                                                      \
    WV_EXPORT int32_t name(sess_ctx *ctx, const bdta3_col *slot, uint32_t n, uint32_t *out)        \
    {                                                                                              \
        return worker(ctx, text, slot, n, out);                                                    \
    }
WV_LOB_BATCH_KIND(bfd_blob_cs, bfd_lob_cs, 0)
WV_LOB_BATCH_KIND(bfd_clob_cs, bfd_lob_cs, 1)
WV_LOB_BATCH_KIND(bfd_blob_ncs, bfd_lob_ncs, 0)
WV_LOB_BATCH_KIND(bfd_clob_ncs, bfd_lob_ncs, 1)
WV_LOB_BATCH_KIND(bfd_blob_cs_fnv1a, bfd_lob_cs_fnv1a, 0)
WV_LOB_BATCH_KIND(bfd_clob_cs_fnv1a, bfd_lob_cs_fnv1a, 1)
WV_LOB_BATCH_KIND(bfd_blob_ncs_fnv1a, bfd_lob_ncs_fnv1a, 0)
WV_LOB_BATCH_KIND(bfd_clob_ncs_fnv1a, bfd_lob_ncs_fnv1a, 1)
