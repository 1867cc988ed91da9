// What the fuzz targets of the record readers share: a memory object that
// counts its live blocks, the seven columns their descriptor holds, the
// descriptor flags both take from the input, the host's locators and the
// page-sized block the record lies in.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "nrec_host.h"
#include "wv/nrec.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"
#include "wv/tuple4.h"

namespace nrecfuzz
{

inline int64_t g_live = 0;

inline void *alloc(sess_ctx *, void *, uint64_t len, const char *, uint32_t)
{
    void *p = malloc(len);
    if (p != nullptr)
        g_live++;
    return p;
}

inline int32_t release(sess_ctx *, void *, void *p)
{
    if (p != nullptr)
        g_live--;
    free(p);
    return 0;
}

// A pool-kind memory object over malloc whose blocks g_live counts.
inline void counting_memobj(rt_memobj *mo)
{
    *mo = rt_memobj{};
    mo->alloc = &alloc;
    mo->free = &release;
    mo->src = mo;
    mo->kind = RT_MEMOBJ_POOL;
}

inline ntype ty(uint16_t code, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    t.prec = prec;
    return t;
}

// INT, VARCHAR(20), DEC(10,2), CHAR(3), VARBINARY(100), BIGINT and a BLOB,
// stored in field order, the first at a fixed offset.
struct Fields {
    static constexpr uint16_t n = 7;
    tuple4_fld_desc flds[n]{};
    uint16_t pos[n];
    Fields()
    {
        static const ntype types[n] = {ty(7),       ty(2, 20), ty(9, 10, 2),  ty(0, 3),
                                       ty(18, 100), ty(8),     ty(12, 0x8000)};
        for (uint16_t i = 0; i < n; i++) {
            flds[i].type = types[i];
            flds[i].rec_pos = i;
            flds[i].fixed_off = 0xFFFF;
            flds[i].dflt_len = -2;
            pos[i] = i;
        }
        flds[0].fixed_off = 0;
    }
};

// The descriptor flags both targets read from input bytes 0 and 1.
inline void common_desc(tuple4_desc *d, Fields *f, uint8_t flags, uint8_t pick)
{
    d->n_flds = Fields::n;
    d->n_stored = static_cast<uint16_t>(Fields::n - (pick & 3));
    d->flds = f->flds;
    d->pos_map = f->pos;
    d->trx_trailer = flags & 1;
    d->rowid_not_stored = (flags >> 1) & 1;
    d->extra_value = (flags >> 2) & 1;
    d->empty_rollback = (flags >> 3) & 1;
    d->per_rec_extra_int = flags >> 7;
}

// The test host's locators over d, with the column bits 3.. of pick name sent
// out of row when bit 2 is set, keeping their parse of rec (the record in
// page_of's block); the former hook comes back with the object.
class Host
{
  public:
    Host(const tuple4_desc *d, uint8_t pick, const uint8_t *rec) : saved_(global_dta_hook)
    {
        host_.desc = d;
        // The record lies in page_of's block: its length word stays inside.
        host_.keep_parse_of = rec;
        nrectest::RecordHost::install();
        if ((pick >> 2) & 1)
            host_.out_of_row.insert(static_cast<uint16_t>((pick >> 3) % Fields::n));
    }
    ~Host() { global_dta_hook = saved_; }

  private:
    const dta_hook saved_;
    nrectest::RecordHost host_;
};

// The record at the start of a page-sized block: its length word can name no
// byte outside the block. One block, made once, holds each input's record
// and zeros after it.
inline const std::vector<uint8_t> &page_of(const uint8_t *data, size_t size)
{
    static std::vector<uint8_t> page(NREC_LEN_MAX + 1, 0);
    const size_t n = std::min(size, page.size());
    memcpy(page.data(), data, n);
    memset(page.data() + n, 0, page.size() - n);
    return page;
}

} // namespace nrecfuzz
